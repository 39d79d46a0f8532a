// What the PIC18 debug executive does to the chip it holds, as the unit's firmware relies on it
// (its code is data/chips/exec/pic18_exec.asm): on a halt it saves WREG, STATUS and BSR into its
// reserved data memory (0x2F4-0x2F6) and reports "halted" in 0x2FF; when the unit lets the
// program go on it puts them back. The debugger reads and writes the program's WREG, STATUS and
// BSR through those saved copies (the chip's alias map says so).
//
// The program's mailbox to the host works as the 14-bit executive's (pic14executive.h), with
// its two registers in the same reserved memory: the program puts a byte in kStreamData, then
// an operation in kStreamOperation, and waits until the executive sets the operation back to 0.
#pragma once

#include <cstdint>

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

// The executive takes over the halted program.
void Enter(TPic18Core& core);
// The executive lets the program go on.
void Leave(TPic18Core& core);

}  // namespace tethra::sim::pic18exec
