// What the PIC18 debug executive does to the chip it holds, as the unit's firmware relies on it
// (its code is data/chips/exec/pic18_exec.asm): on a halt it saves WREG, STATUS and BSR into its
// reserved data memory (0x2F4-0x2F6) and reports "halted" in 0x2FF; when the unit lets the
// program go on it puts them back. The debugger reads and writes the program's WREG, STATUS and
// BSR through those saved copies (the chip's alias map says so).
//
// The program's mailbox to the host works as the 14-bit executive's (pic14executive.h), with
// its two registers in the same reserved memory: the program puts a byte in kStreamData, then
// an operation in kStreamOperation, and waits until the executive sets the operation back to 0.
//
// The chip's debug logic has up to three hardware breakpoints, each a set of registers that the
// unit writes through the executive: a pass count, and a 3-byte breakpoint register, low byte
// first, read as one 24-bit value:
//   bit 23 clear  a code breakpoint: bits 0-19 the instruction-word address; breakpoints 2 and 3
//                 stop the program only while bit 20 (armed) is set; breakpoint 1 is the stop
//                 address the continue command carries instead
//   bit 23 set    a data breakpoint: bits 8-19 the file address; bit 22 watches reads (clear:
//                 writes); bit 21 compares the byte read or written with bits 0-7; breakpoints 2
//                 and 3 need bit 20 set as well
// A code breakpoint stops the program before the instruction at its address, a data breakpoint
// right after the instruction that made the access. The pass count is how many matches a
// breakpoint lets pass: a match while it is not 0 counts it down by one and the program goes
// on; the match that finds it 0 stops the program. It stays 0 after that (the breakpoint then
// stops at every match) until the host writes a new count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/core/executingcore.h"

namespace tethra::sim {
class TPic18Core;
}

namespace tethra::sim::pic18exec {

inline constexpr uint16_t kSavedW = 0x2F4;
inline constexpr uint16_t kSavedStatus = 0x2F5;
inline constexpr uint16_t kSavedBsr = 0x2F6;
inline constexpr uint16_t kStreamData = 0x2F8;
inline constexpr uint16_t kStreamOperation = 0x2F9;
inline constexpr uint16_t kResume = 0x2FE;
inline constexpr uint16_t kHaltState = 0x2FF;

inline constexpr size_t kHardwareBreaks = 3;

enum class TBreakKind : uint8_t { kNone, kCode, kData };

// One hardware breakpoint as its registers stand.
struct THardwareBreak {
  TBreakKind kind = TBreakKind::kNone;
  uint32_t pc = 0;    // a code breakpoint's program (byte) address
  uint16_t file = 0;  // a data breakpoint's file register
  TDataAccessKind access = TDataAccessKind::kWrite;
  std::optional<uint8_t> value;  // the byte a data breakpoint compares, when it compares one
};

// Breakpoint index (0-2) from its registers. Breakpoint 1 (index 0) is a code breakpoint only
// through the continue command's stop address: read from its registers it is a data breakpoint
// or none.
THardwareBreak HardwareBreak(const TExecutingCore& core, size_t index);
// A data breakpoint watches this access.
bool Watches(const THardwareBreak& point, const TDataAccess& access);
// A match of breakpoint index: true when it stops the program, else its pass count goes down.
bool StopsAtMatch(TExecutingCore& core, size_t index);

// The executive takes over the halted program.
void Enter(TPic18Core& core);
// The executive lets the program go on.
void Leave(TPic18Core& core);

}  // namespace tethra::sim::pic18exec
