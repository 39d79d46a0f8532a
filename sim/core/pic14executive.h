// What the 14-bit debug executive does to the chip it holds, as the unit's firmware relies on
// it: on a halt it saves W, STATUS, PCLATH and FSR into its reserved data memory, reports
// "halted", and selects bank 3 and its own page; when the unit lets the program go on it puts
// them back. The debugger reads the program's registers from the saved copies (the chip's alias
// map says so), and what it writes there is what the program gets back.
//
// It is also the target program's way to the host while it is debugged: a mailbox of two
// registers in the executive's reserved memory (bank 3). The program puts a byte in
// kStreamData, then an operation in kStreamOperation, and waits until the executive sets the
// operation back to 0:
//   1  wait for a byte from the host (it arrives in kStreamData)
//   2  push kStreamData on the host's byte stack
//   3  pop the host's byte stack
//   4  send kStreamData to the host as a character (the bytes 1-3 are the stream's own
//      messages and are dropped)
// Without the user stream on, the characters, pushes and pops are dropped and an input request
// waits.
#pragma once

#include <cstdint>

#include "sim/core/piccore.h"

namespace tethra::sim::pic14exec {

inline constexpr uint16_t kSavedW = 0x70;
inline constexpr uint16_t kStreamData = 0x1E9;
inline constexpr uint16_t kStreamOperation = 0x1EA;
inline constexpr uint16_t kSavedStatus = 0x1EB;
inline constexpr uint16_t kSavedPclath = 0x1EC;
inline constexpr uint16_t kSavedFsr = 0x1ED;
inline constexpr uint16_t kResume = 0x1EE;
inline constexpr uint16_t kHaltState = 0x1EF;

enum TStreamOperation : uint8_t { kNone = 0, kInput = 1, kPush = 2, kPop = 3, kOutput = 4 };

// The executive takes over the halted program (its entry code, ending in its wait loop).
void Enter(TPicCore& core, uint32_t executiveAddress);
// The executive lets the program go on (its exit code).
void Leave(TPicCore& core);

}  // namespace tethra::sim::pic14exec
