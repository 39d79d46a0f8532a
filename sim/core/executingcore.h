// What the debug executive and the unit need of a core that runs a target's program: power-on,
// one instruction at a time, the program counter as the unit reports it, the register file and
// the hardware return stack as the debugger reads and writes them, and the executive's effect on
// the chip when it takes the halted program over and lets it go again. The PIC10/12/16 cores
// (piccore.h), the PIC18 core (pic18core.h) and the 16-bit core (dspiccore.h) each give these
// their family's way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tethra::sim {

enum class TDataAccessKind : uint8_t { kRead, kWrite };

// One access of an instruction to a file register: the full address and the byte read or
// written.
struct TDataAccess {
  uint16_t address = 0;
  uint8_t value = 0;
  TDataAccessKind kind = TDataAccessKind::kRead;
};

class TExecutingCore {
 public:
  virtual ~TExecutingCore() = default;

  // Power-on reset: registers at their reset values, the stack empty, PC at the reset vector.
  virtual void PowerOn() = 0;
  // Executes one instruction; the instruction cycles it took.
  virtual int Step() = 0;
  // The program address as the unit reports it (words on the 12- and 14-bit cores, bytes on the
  // PIC18).
  virtual uint32_t ProgramCounter() const = 0;
  // The instruction at the PC is the break opcode a software breakpoint plants.
  virtual bool AtBreakInstruction() const = 0;
  // The core met an instruction it cannot execute and stands on it: the executive halts there.
  virtual bool Trapped() const { return false; }
  // The file-register operands the last Step read and wrote, in order (what the debug logic's
  // data breakpoints watch). A core without data breakpoints reports none.
  virtual std::span<const TDataAccess> LastAccesses() const { return {}; }

  // The register file by full address, as the debugger sees it.
  virtual uint8_t Peek(uint16_t address) const = 0;
  virtual void Poke(uint16_t address, uint8_t value) = 0;
  virtual size_t RegisterBytes() const = 0;
  // The hardware stack as the executive stores it: each level's return address, low byte first.
  virtual size_t StackBytes() const = 0;
  virtual uint8_t StackByte(size_t index) const = 0;
  virtual void SetStackByte(size_t index, uint8_t value) = 0;

  // The executive takes the halted program over (saving what it uses) and lets it go again.
  virtual void EnterExecutive(uint32_t executiveAddress) = 0;
  virtual void LeaveExecutive() = 0;
  // The registers of the executive's mailbox between the program and the host (see
  // pic14executive.h for the operations).
  virtual uint16_t StreamDataRegister() const = 0;
  virtual uint16_t StreamOperationRegister() const = 0;
};

}  // namespace tethra::sim
