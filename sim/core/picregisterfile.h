// The register file of a PIC10/12/16 core as its instructions see it: banked direct addresses,
// indirect access through INDF/FSR, the registers every bank mirrors (INDF, PCL, STATUS, FSR,
// PCLATH, INTCON on the 14-bit core; the first 16 addresses on the 12-bit core), the general
// purpose registers that some parts share between banks, and TMR0 with its prescaler counting
// instruction cycles. The debugger reaches the same storage by full (bank-included) address.
#pragma once

#include <cstdint>
#include <vector>

namespace tethra::sim {

// The register file's shape, from the part's data sheet.
struct TRegisterShape {
  bool baseline = false;   // 12-bit core: 32-byte banks chosen by FSR<6:5>, OPTION by instruction
  int banks = 4;           // 1, 2 or 4
  uint8_t sharedFrom = 0;  // 14-bit core: in-bank offsets from here up are bank 0's (0: none)
};

// STATUS bits and the addresses both cores share.
namespace picreg {
inline constexpr uint16_t kIndf = 0x00;
inline constexpr uint16_t kTmr0 = 0x01;
inline constexpr uint16_t kPcl = 0x02;
inline constexpr uint16_t kStatus = 0x03;
inline constexpr uint16_t kFsr = 0x04;
inline constexpr uint16_t kPclath = 0x0A;
inline constexpr uint16_t kIntcon = 0x0B;
inline constexpr uint16_t kOption = 0x81;  // 14-bit core; the 12-bit core's is not addressable
inline constexpr uint8_t kC = 0x01;
inline constexpr uint8_t kDc = 0x02;
inline constexpr uint8_t kZ = 0x04;
inline constexpr uint8_t kPowerFlags = 0x18;  // TO and PD: read only
inline constexpr uint8_t kRp0 = 0x20;
inline constexpr uint8_t kRp1 = 0x40;
inline constexpr uint8_t kIrp = 0x80;
inline constexpr uint8_t kT0if = 0x04;  // INTCON
}  // namespace picreg

class TPicRegisterFile {
 public:
  explicit TPicRegisterFile(const TRegisterShape& shape);

  // Power-on values: registers cleared, STATUS with TO and PD set, OPTION all ones.
  void PowerOn();
  // The full address an instruction's file field f means under the current bank selection
  // (INDF resolved through FSR).
  uint16_t Resolve(uint8_t f) const;
  // Reads and writes as an instruction does: through Resolve, with the read-only and
  // unimplemented bits of the special registers.
  uint8_t Read(uint8_t f) const { return Peek(Resolve(f)); }
  void Write(uint8_t f, uint8_t value) { Poke(Resolve(f), value); }

  // By full address, as the debugger sees the file (mirrors applied).
  uint8_t Peek(uint16_t address) const;
  void Poke(uint16_t address, uint8_t value);
  // The storage an address lands on: the same index for every mirror of one register.
  uint16_t Physical(uint16_t address) const;
  uint16_t Size() const { return uint16_t(bytes_.size()); }

  uint8_t Status() const { return bytes_[picreg::kStatus]; }
  void SetFlag(uint8_t flag, bool on);
  bool Flag(uint8_t flag) const { return (Status() & flag) != 0; }
  uint8_t Option() const { return option_; }
  void SetOption(uint8_t value) { option_ = value; }

  // TMR0 counts instruction cycles while OPTION's T0CS is clear, through the prescaler when PSA
  // assigns it there; a write to TMR0 clears the prescaler and holds the count for 2 cycles.
  void CountCycles(int cycles);

 private:
  TRegisterShape shape_;
  std::vector<uint8_t> bytes_;
  uint8_t option_ = 0xFF;  // 14-bit core: stored at 0x81 too, kept here for both cores
  uint8_t prescaler_ = 0;
  int tmr0Hold_ = 0;
};

}  // namespace tethra::sim
