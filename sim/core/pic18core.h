// An instruction-level PIC18 core: the 16-bit instruction set (the 75 standard instructions; no
// extended set) over a 4096-byte register file reached directly through the access bank or BSR,
// and indirectly through the three FSRs (INDF, POSTINC, POSTDEC, PREINC, PLUSW), with WREG,
// STATUS (C, DC, Z, OV, N), the 31-level return stack with STKPTR and TOS, the fast-return
// shadow registers, table reads, PRODH:PRODL and TMR0 in 8- and 16-bit mode. The program
// counter counts bytes. Each Step executes one instruction and reports its instruction cycles
// (2 for jumps, calls, returns, taken branches, MOVFF, LFSR and table accesses; 2 or 3 for a
// taken skip over a one- or two-word instruction), which TMR0 counts. Each Step notes the
// file-register operands it read and wrote (not WREG as an implied operand, nor the FSRs an
// indirect access moves), which the debug logic's data breakpoints watch.
// Interrupts, sleep, the watchdog and table writes to flash are not modelled: SLEEP and CLRWDT
// do nothing, TBLWT only moves the table pointer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/core/executingcore.h"

namespace tethra::sim {

namespace pic18reg {
inline constexpr uint16_t kTosu = 0xFFF;
inline constexpr uint16_t kTosh = 0xFFE;
inline constexpr uint16_t kTosl = 0xFFD;
inline constexpr uint16_t kStkptr = 0xFFC;
inline constexpr uint16_t kPclatu = 0xFFB;
inline constexpr uint16_t kPclath = 0xFFA;
inline constexpr uint16_t kPcl = 0xFF9;
inline constexpr uint16_t kTblptru = 0xFF8;
inline constexpr uint16_t kTblptrh = 0xFF7;
inline constexpr uint16_t kTblptrl = 0xFF6;
inline constexpr uint16_t kTablat = 0xFF5;
inline constexpr uint16_t kProdh = 0xFF4;
inline constexpr uint16_t kProdl = 0xFF3;
inline constexpr uint16_t kIntcon = 0xFF2;
inline constexpr uint16_t kIndf0 = 0xFEF;
inline constexpr uint16_t kFsr0h = 0xFEA;
inline constexpr uint16_t kFsr0l = 0xFE9;
inline constexpr uint16_t kWreg = 0xFE8;
inline constexpr uint16_t kIndf1 = 0xFE7;
inline constexpr uint16_t kFsr1h = 0xFE2;
inline constexpr uint16_t kFsr1l = 0xFE1;
inline constexpr uint16_t kBsr = 0xFE0;
inline constexpr uint16_t kIndf2 = 0xFDF;
inline constexpr uint16_t kFsr2h = 0xFDA;
inline constexpr uint16_t kFsr2l = 0xFD9;
inline constexpr uint16_t kStatus = 0xFD8;
inline constexpr uint16_t kTmr0h = 0xFD7;
inline constexpr uint16_t kTmr0l = 0xFD6;
inline constexpr uint16_t kT0con = 0xFD5;
inline constexpr uint8_t kC = 0x01;
inline constexpr uint8_t kDc = 0x02;
inline constexpr uint8_t kZ = 0x04;
inline constexpr uint8_t kOv = 0x08;
inline constexpr uint8_t kN = 0x10;
inline constexpr uint8_t kTmr0if = 0x04;  // INTCON
}  // namespace pic18reg

// Program memory as the core fetches it: the instruction word at an even byte address (0xFFFF,
// a NOP, beyond the part's memory).
using TPic18Fetch = std::function<uint16_t(uint32_t byteAddress)>;

struct TPic18CoreShape {
  uint32_t programBytes = 0;
  // Access-bank addresses from here up are the special function registers at 0xF00 + f (0x80
  // on the PIC18FXX2 and most parts, 0x60 on the newer ones).
  uint8_t accessSplit = 0x80;
};

class TPic18Core : public TExecutingCore {
 public:
  TPic18Core(const TPic18CoreShape& shape, TPic18Fetch fetch);

  void PowerOn() override;
  int Step() override;
  uint32_t ProgramCounter() const override { return pc_; }
  bool AtBreakInstruction() const override;
  std::span<const TDataAccess> LastAccesses() const override {
    return std::span(accesses_).first(accessCount_);
  }
  uint8_t Peek(uint16_t address) const override;
  void Poke(uint16_t address, uint8_t value) override;
  size_t RegisterBytes() const override { return file_.size(); }
  size_t StackBytes() const override { return 3 * kStackLevels; }
  uint8_t StackByte(size_t index) const override;
  void SetStackByte(size_t index, uint8_t value) override;
  void EnterExecutive(uint32_t executiveAddress) override;
  void LeaveExecutive() override;
  uint16_t StreamDataRegister() const override;
  uint16_t StreamOperationRegister() const override;

  void SetPc(uint32_t pc) { pc_ = pc & kPcMask; }
  uint8_t W() const { return file_[pic18reg::kWreg]; }
  size_t StackPointer() const { return stackPointer_; }
  uint64_t Cycles() const { return cycles_; }
  static constexpr size_t kStackLevels = 31;

 private:
  static constexpr uint32_t kPcMask = 0x1FFFFE;

  uint16_t Fetch(uint32_t address) const;
  int Execute(uint16_t word);
  int Control(uint16_t word);
  int Literal(uint8_t op, uint8_t k);
  int FileOperation(uint8_t op, uint16_t address, bool toFile);
  int CompareOrClear(uint8_t op, uint16_t address);
  int BitOperation(uint8_t op, uint16_t address, uint8_t bit);
  int Branch(uint16_t word);
  int TwoWord(uint16_t word);
  int TableAccess(uint8_t op);

  // The full address of an instruction's file field under its access bit.
  uint16_t Direct(uint8_t f, bool banked) const;
  // An indirect register becomes the address its FSR points at (moving the FSR as the register
  // says); any other address stays.
  uint16_t Indirect(uint16_t address);
  // An instruction's file-register operand, noted for the data breakpoints.
  uint8_t Read(uint16_t address);
  void Write(uint16_t address, uint8_t value);
  uint8_t ReadRegister(uint16_t address);
  void WriteRegister(uint16_t address, uint8_t value);
  void NoteAccess(uint16_t address, uint8_t value, TDataAccessKind kind);
  // Writes an operation's result to WREG or the file register; the flags the operation set keep
  // their values when the result goes to STATUS.
  int Store(uint16_t address, bool toFile, uint8_t value, uint8_t affected);
  uint8_t Add(uint8_t a, uint8_t b, bool carry);
  void SetNz(uint8_t value, uint8_t& flags) const;
  void SetFlags(uint8_t affected, uint8_t values);
  bool Flag(uint8_t flag) const { return (file_[pic18reg::kStatus] & flag) != 0; }
  int Skip();

  void Push(uint32_t address);
  uint32_t Pop();
  void ShowStack();
  void CountCycles(int cycles);
  void JumpTo(uint32_t address) { pc_ = address & kPcMask; }

  TPic18CoreShape shape_;
  TPic18Fetch fetch_;
  std::vector<uint8_t> file_;
  uint32_t pc_ = 0;
  std::array<uint32_t, kStackLevels + 1> stack_{};  // level 0 unused: STKPTR counts from 1
  size_t stackPointer_ = 0;
  uint8_t shadowW_ = 0, shadowStatus_ = 0, shadowBsr_ = 0;
  uint16_t tmr0_ = 0;
  uint32_t prescaler_ = 0;
  int tmr0Hold_ = 0;
  uint64_t cycles_ = 0;
  // The accesses of the instruction last executed (MOVFF and the read-modify-write operations
  // make two).
  std::array<TDataAccess, 4> accesses_{};
  size_t accessCount_ = 0;
};

}  // namespace tethra::sim
