// The debug executive's view of a target chip: its register file, hardware return stack, program
// counter and run state, and the character channel a running program uses to talk to the host.
// The core does not execute instructions: a running target stops when the bench says so (at the
// stop address the host set, or anywhere else), and a single step moves the PC on by one
// instruction. What the unit's commands need of it is here; the link framing is the unit's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/accessmodes.h"

namespace tethra::sim {

enum class TRunState : uint8_t {
  kNotDebugging,  // the chip runs (or is held) without the executive in charge
  kHalted,
  kRunning,
};

// Stop value the executive reports for a target that is still running.
inline constexpr uint32_t kStillRunning = 0xFFFFFF;

class TDebugCore {
 public:
  // programSpan: the end of program memory in the family's program addresses.
  TDebugCore(TFamily family, uint32_t programSpan);

  TRunState State() const { return state_; }
  bool Halted() const { return state_ == TRunState::kHalted; }
  bool Running() const { return state_ == TRunState::kRunning; }
  uint32_t Pc() const { return pc_; }
  // PC as the status reply carries it: kStillRunning while the target runs.
  uint32_t ReportedPc() const { return Running() ? kStillRunning : pc_; }
  std::optional<uint32_t> StopAddress() const { return stopAddress_; }
  bool Streaming() const { return streaming_; }

  // Reset with the executive in charge: halted at the reset vector.
  void ResetIntoDebugger();
  // The executive lets go (the programmer takes the chip, or holds it in reset).
  void Leave();
  // Runs from the current PC until the bench stops it; stopAddress is where a stop "at the
  // breakpoint" lands. With the stream on, the program's characters go to the host.
  void Continue(uint32_t stopAddress, bool stream);
  // Halts a running target where it is.
  void Halt();
  // The bench: the running program stops at pc, or at the stop address when none is given.
  // False when the target was not running.
  bool StopAt(std::optional<uint32_t> pc);
  // The program stops talking to the host (a break byte from the host); it keeps running.
  void EndStream() { streaming_ = false; }
  uint32_t Step();

  // The register file and the hardware stack, byte addressed. False: outside them.
  bool ReadRam(uint32_t address, size_t count, std::string& out) const;
  bool WriteRam(uint32_t address, std::string_view data);
  size_t RamBytes() const { return ram_.size(); }
  bool ReadStack(uint32_t address, size_t count, std::string& out) const;
  bool WriteStack(uint32_t address, std::string_view data);
  size_t StackBytes() const { return stack_.size(); }
  // Registers are 16 bits wide on 16-bit targets: accesses of whole words only.
  bool WordRegisters() const { return family_ == TFamily::kDspic; }

  // The target's instruction clock source, as measured by the executive.
  double ClockMHz() const { return clockMHz_; }
  void SetClockMHz(double mhz) { clockMHz_ = mhz; }

  // Bytes the host sent to the running program (answers to its input requests), oldest first.
  const std::string& Input() const { return input_; }
  void TakeInput(uint8_t byte) { input_.push_back(char(byte)); }

 private:
  TFamily family_;
  uint32_t programSpan_;
  TRunState state_ = TRunState::kNotDebugging;
  uint32_t pc_ = 0;
  std::optional<uint32_t> stopAddress_;
  bool streaming_ = false;
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> stack_;
  double clockMHz_ = 20.0;
  std::string input_;
};

}  // namespace tethra::sim
