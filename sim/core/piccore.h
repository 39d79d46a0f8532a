// An instruction-level PIC10/12/16 core: the 12-bit (baseline) and 14-bit (midrange) instruction
// sets over a register file, with the hardware return stack, the W register and the program
// counter. Each Step executes one instruction from program memory and reports the instruction
// cycles it took (2 for jumps, calls, returns, taken skips and writes to PCL), which TMR0 counts.
// Interrupts, sleep and the watchdog are not modelled: SLEEP and CLRWDT only set their flags.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "sim/core/executingcore.h"
#include "sim/core/picregisterfile.h"

namespace tethra::sim {

// Program memory as the core fetches it (word address, already within the part's memory).
using TProgramFetch = std::function<uint16_t(uint32_t address)>;

struct TPicCoreShape {
  bool baseline = false;      // 12-bit core
  uint32_t programWords = 0;  // a power of two: the program counter wraps at the end
  TRegisterShape registers;
};

class TPicCore : public TExecutingCore {
 public:
  static std::unique_ptr<TPicCore> Create(const TPicCoreShape& shape, TProgramFetch fetch);
  ~TPicCore() override = default;

  // Power-on reset: registers at their reset values, the stack empty, PC at the reset vector.
  void PowerOn() override;
  // Executes one instruction; the cycles it took.
  int Step() override;

  uint32_t Pc() const { return pc_; }
  void SetPc(uint32_t pc) { pc_ = pc & pcMask_; }
  uint16_t Instruction() const { return fetch_(pc_ % shape_.programWords); }
  uint8_t W() const { return w_; }
  void SetW(uint8_t w) { w_ = w; }
  TPicRegisterFile& Registers() { return registers_; }
  const TPicRegisterFile& Registers() const { return registers_; }
  uint64_t Cycles() const { return cycles_; }

  // The hardware stack: the 14-bit core's 8 levels are a ring (a ninth call overwrites the
  // first); the 12-bit core's 2 levels shift (a third call loses the oldest).
  size_t StackLevels() const { return shape_.baseline ? 2 : 8; }
  uint16_t StackLevel(size_t index) const { return stack_.at(index); }
  void SetStackLevel(size_t index, uint16_t value) { stack_.at(index) = value; }
  size_t StackPointer() const { return stackPointer_; }

  // ---- the executing core as the debug executive sees it ----
  uint32_t ProgramCounter() const override { return pc_; }
  bool AtBreakInstruction() const override;
  uint8_t Peek(uint16_t address) const override { return registers_.Peek(address); }
  void Poke(uint16_t address, uint8_t value) override { registers_.Poke(address, value); }
  size_t RegisterBytes() const override { return registers_.Size(); }
  size_t StackBytes() const override { return 2 * StackLevels(); }
  uint8_t StackByte(size_t index) const override;
  void SetStackByte(size_t index, uint8_t value) override;
  void EnterExecutive(uint32_t executiveAddress) override;
  void LeaveExecutive() override;
  uint16_t StreamDataRegister() const override;
  uint16_t StreamOperationRegister() const override;

 protected:
  TPicCore(const TPicCoreShape& shape, TProgramFetch fetch);
  // Executes word with the PC already past it; the cycles taken.
  virtual int Execute(uint16_t word) = 0;
  virtual uint32_t ResetVector() const = 0;

  // The byte-wide operations shared by both instruction sets; each sets the flags it affects.
  uint8_t Add(uint8_t a, uint8_t b);
  uint8_t Subtract(uint8_t a, uint8_t b);  // a - b
  uint8_t Logic(uint8_t result);           // Z only
  // Stores an operation's result in W (d = 0) or the register f (d = 1); the cycles (2 when
  // the register was PCL, which jumps). Written to STATUS, the flags the operation affects
  // keep the values it gave them.
  int Store(uint8_t f, bool toRegister, uint8_t value, uint8_t affected = 0);
  // A write to PCL jumps: the core decides the upper bits.
  virtual void JumpByPcl(uint8_t low) = 0;
  // Byte-oriented file operations (the same encoding on both cores from the opcode up).
  int FileOperation(uint8_t op, uint8_t f, bool toRegister);
  int BitOperation(uint8_t op, uint8_t f, uint8_t bit);
  void Push(uint16_t address);
  uint16_t Pop();
  void Skip() { pc_ = (pc_ + 1) & pcMask_; }

  TPicCoreShape shape_;
  TProgramFetch fetch_;
  TPicRegisterFile registers_;
  uint32_t pcMask_;
  uint32_t pc_ = 0;
  uint8_t w_ = 0;
  std::array<uint16_t, 8> stack_{};
  size_t stackPointer_ = 0;
  uint64_t cycles_ = 0;
};

}  // namespace tethra::sim
