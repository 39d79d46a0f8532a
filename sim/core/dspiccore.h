// An instruction-level model of the 16-bit core of the dsPIC30F, dsPIC33F and PIC24 parts, enough
// for the programs the debugger runs on them. It executes these instructions (word mode, register
// direct addressing; encodings of the 16-bit MCU and DSC Programmer's Reference Manual, DS70157):
//   NOP and NOPR (and so erased flash and the second word of a two-word instruction),
//   MOV #lit16,Wnd   MOV Wns,f   MOV f,Wnd
//   INC f{,WREG}   DEC f{,WREG}   ADD Wb,Ws,Wd
//   BRA slit16   GOTO lit23   CALL lit23   RETURN   BTSS f,#bit4   BTSC f,#bit4
// Anything else stops the core with an illegal-instruction state (IllegalInstruction()): the PC
// stays on the instruction, and the debug executive reports the core halted there.
//
// The data space is byte addressed: W0-W15 at 0x0000-0x001F, SR at 0x0042 (C, Z, OV, N and DC),
// RAM from 0x0800. W15 is the stack pointer (0x0800 after a reset): CALL pushes the return address
// (low word, then the high bits) and RETURN pops it. The program counter counts program-memory
// addresses, two per instruction word.
//
// The debug executive (its code is in data/chips/60_16bit.chip) keeps W0 in 0x0BFA while it holds
// the chip, reports "halted" in 0x0BFE and waits for the unit to set bit 0 of 0x0BFC: entering it
// saves W0 and marks the halt, leaving it puts W0 back. The chip enters it through its debug trap,
// whose return address and SR stay in the debug logic, not on the program's stack. The program's
// mailbox to the host (see pic14executive.h for the operations) is the word at 0x0BF6 (the byte)
// and the word at 0x0BF8 (the operation).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/executingcore.h"

namespace tethra::sim {

namespace dspicreg {
inline constexpr uint16_t kW0 = 0x0000;
inline constexpr uint16_t kW15 = 0x001E;
inline constexpr uint16_t kSr = 0x0042;
inline constexpr uint16_t kRamStart = 0x0800;
inline constexpr uint16_t kC = 0x0001;
inline constexpr uint16_t kZ = 0x0002;
inline constexpr uint16_t kOv = 0x0004;
inline constexpr uint16_t kN = 0x0008;
inline constexpr uint16_t kDc = 0x0100;
}  // namespace dspicreg

namespace dspicexec {
inline constexpr uint16_t kSavedW0 = 0x0BFA;
inline constexpr uint16_t kResume = 0x0BFC;
inline constexpr uint16_t kHaltState = 0x0BFE;
inline constexpr uint16_t kStreamData = 0x0BF6;
inline constexpr uint16_t kStreamOperation = 0x0BF8;
}  // namespace dspicexec

// Program memory as the core fetches it: the 24-bit instruction word at an even program-counter
// address (0xFFFFFF, erased flash, beyond the part's memory).
using TDspicFetch = std::function<uint32_t(uint32_t pcAddress)>;

class TDspicCore : public TExecutingCore {
 public:
  // dataBytes: the data space the core reaches (SFRs and RAM).
  TDspicCore(size_t dataBytes, TDspicFetch fetch);

  void PowerOn() override;
  int Step() override;
  uint32_t ProgramCounter() const override { return pc_; }
  // The core's BREAK instruction (0xDA4000, what a debugger plants to halt the program).
  bool AtBreakInstruction() const override;
  bool Trapped() const override { return illegal_; }
  uint8_t Peek(uint16_t address) const override;
  void Poke(uint16_t address, uint8_t value) override;
  size_t RegisterBytes() const override { return data_.size(); }
  // The stack lies in RAM (W15): the executive has no stack of its own to show.
  size_t StackBytes() const override { return 0; }
  uint8_t StackByte(size_t) const override { return 0; }
  void SetStackByte(size_t, uint8_t) override {}
  void EnterExecutive(uint32_t executiveAddress) override;
  void LeaveExecutive() override;
  uint16_t StreamDataRegister() const override { return dspicexec::kStreamData; }
  uint16_t StreamOperationRegister() const override { return dspicexec::kStreamOperation; }

  void SetPc(uint32_t pc) { pc_ = pc & kPcMask; }
  uint16_t W(unsigned n) const { return Word(uint16_t(2 * n)); }
  void SetW(unsigned n, uint16_t value) { SetWord(uint16_t(2 * n), value); }
  uint16_t Sr() const { return Word(dspicreg::kSr); }
  uint16_t Word(uint16_t address) const;
  void SetWord(uint16_t address, uint16_t value);
  bool IllegalInstruction() const { return illegal_; }

  static constexpr uint32_t kBreakInstruction = 0xDA4000;

 private:
  static constexpr uint32_t kPcMask = 0x7FFFFE;

  int Execute(uint32_t word);
  int Illegal();
  // Runs a word-mode add of a and b (b already complemented for a subtract, carry in) and sets
  // DC, N, OV, Z and C from it.
  uint16_t Add(uint16_t a, uint16_t b, bool carry);
  void SetFlag(uint16_t flag, bool on);
  int Skip();
  void Push(uint16_t value);
  uint16_t Pop();
  bool TwoWord(uint32_t word) const;

  size_t dataBytes_;
  TDspicFetch fetch_;
  std::vector<uint8_t> data_;
  uint32_t pc_ = 0;
  bool illegal_ = false;
};

}  // namespace tethra::sim
