// The debug executive's view of a target chip: its register file, hardware return stack, program
// counter and run state, and the character channel a running program uses to talk to the host.
//
// On the PIC10/12/16 parts the chip runs its program: an instruction-level core (piccore.h)
// executes program memory as simulated time passes (four clocks of the target's oscillator per
// instruction cycle), halts at the hardware breakpoint the unit set (before executing the
// instruction there), on the break opcode planted in program memory, or on the unit's halt
// command, and steps one instruction at a time. Its clock follows OSCCAL on the parts with a
// calibrated internal oscillator. A chip whose reset into the debugger was refused runs its
// program without any of that.
//
// The PIC18 parts run their program on the PIC18 core (pic18core.h) in the same way once their
// executive is in place, with the hardware breakpoints of their debug logic: code breakpoints
// and data breakpoints on a file register, each with a pass count (pic18executive.h). The 16-bit
// parts with a debug executive run on the 16-bit core (dspiccore.h); a core that meets an
// instruction it cannot execute halts on it. A chip without a core does not execute instructions:
// a running target stops when the bench says so (at the stop address the host set, or anywhere
// else), and a single step moves the PC on by one instruction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/core/accessmodes.h"
#include "sim/core/executingcore.h"

namespace tethra::sim {

enum class TRunState : uint8_t {
  kNotDebugging,  // the chip is held, or runs without the executive in charge
  kHalted,
  kRunning,
};

// Stop value the executive reports for a target that is still running.
inline constexpr uint32_t kStillRunning = 0xFFFFFF;
// Longest stretch of target time one catch-up executes: when the unit falls behind (a slow host
// machine, a sanitizer build) the target loses the rest rather than the unit its answers.
inline constexpr int64_t kLongestCatchUpMs = 50;

// The internal RC oscillator of the parts with OSCCAL: 4 MHz at the factory calibration value,
// each step of the register's calibration bits a fixed fraction faster or slower, times the
// drift a bench sets (a part whose oscillator is off by more than the register can correct).
struct TCalibratedOscillator {
  uint16_t reg = 0;        // OSCCAL's address
  uint8_t factory = 0;     // the calibration value the part left the factory with
  uint8_t resetValue = 0;  // OSCCAL after a reset
  unsigned shift = 0;      // the calibration bits start here (bit 0 is unused on some parts)
};

class TDebugCore {
 public:
  // programSpan: the end of program memory in the family's program addresses.
  TDebugCore(TFamily family, uint32_t programSpan);

  // The chip runs its program on this core; executive: where its debug executive lives (none:
  // the part has no in-circuit debugging).
  void AttachCpu(std::unique_ptr<TExecutingCore> cpu, std::optional<uint32_t> executive);
  void SetOscillator(const TCalibratedOscillator& oscillator) { oscillator_ = oscillator; }
  bool Executes() const { return cpu_ != nullptr; }
  const TExecutingCore* Cpu() const { return cpu_.get(); }

  TRunState State() const { return state_; }
  bool Halted() const { return state_ == TRunState::kHalted; }
  bool Running() const { return state_ == TRunState::kRunning; }
  // The chip runs its program with no executive in charge (a refused reset into the debugger).
  bool RunningFree() const { return free_; }
  uint32_t Pc() const { return cpu_ ? cpu_->ProgramCounter() : pc_; }
  // PC as the status reply carries it: kStillRunning while the target runs.
  uint32_t ReportedPc() const { return Running() ? kStillRunning : Pc(); }
  std::optional<uint32_t> StopAddress() const { return stopAddress_; }
  bool Streaming() const { return streaming_; }

  // Reset with the executive in charge: halted at the reset vector.
  void ResetIntoDebugger();
  // Reset without the executive: the program runs and nothing halts it.
  void ResetAndRunFree();
  // The executive lets go (the programmer takes the chip, or holds it in reset).
  void Leave();
  // Runs from the current PC; stopAddress is the hardware breakpoint. With the stream on, the
  // program's characters go to the host.
  void Continue(uint32_t stopAddress, bool stream);
  // Halts a running target where it is.
  void Halt();
  // The bench, for the parts that do not execute: the running program stops at pc, or at the
  // stop address when none is given. False when the target was not running or executes its
  // program (it stops by itself).
  bool StopAt(std::optional<uint32_t> pc);
  // The program stops talking to the host (a break byte from the host); it keeps running.
  void EndStream() { streaming_ = false; }
  uint32_t Step();

  // Simulated time: the running program executes up to nowMs. The first call only sets the
  // clock's start.
  void AdvanceTo(int64_t nowMs);
  // While the program runs it is looked at every few milliseconds.
  std::optional<int64_t> NextWakeMs() const;
  // User-stream bytes the program produced since the last call (the 0x08-prefixed records).
  std::string TakeStreamOutput();
  // True once after the program stopped by itself (a breakpoint) while streaming.
  bool TakeStopNotice();

  // The register file and the hardware stack, byte addressed. False: outside them.
  bool ReadRam(uint32_t address, size_t count, std::string& out) const;
  bool WriteRam(uint32_t address, std::string_view data);
  size_t RamBytes() const;
  bool ReadStack(uint32_t address, size_t count, std::string& out) const;
  bool WriteStack(uint32_t address, std::string_view data);
  size_t StackBytes() const;
  // Registers are 16 bits wide on 16-bit targets: accesses of whole words only.
  bool WordRegisters() const { return family_ == TFamily::kDspic; }

  // The target's instruction clock source, as measured by the executive.
  double ClockMHz() const;
  void SetClockMHz(double mhz) { clockMHz_ = mhz; }
  // The internal oscillator runs this fraction off its factory frequency (0.1: 10 % fast).
  void SetOscillatorDrift(double fraction) { drift_ = fraction; }

  // Bytes the host sent to the running program (answers to its input requests), oldest first.
  const std::string& Input() const { return input_; }
  void TakeInput(uint8_t byte) { input_.push_back(char(byte)); }

 private:
  void PowerOnCpu();
  // The program stops before the instruction at the PC (a planted break opcode or a hardware
  // breakpoint whose passes are used up).
  bool AtBreak();
  bool AtPic18CodeBreak();
  // The program stops after the instruction just executed (a PIC18 data breakpoint).
  bool AtDataBreak();
  // Executes the running program for up to cycles instruction cycles; false when it stopped.
  bool Execute(int64_t cycles);
  void StopHere();
  void ServeMailbox();
  void Stream(const std::string& record);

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

  std::unique_ptr<TExecutingCore> cpu_;
  std::optional<uint32_t> executive_;
  std::optional<TCalibratedOscillator> oscillator_;
  double drift_ = 0;
  bool free_ = false;
  bool resuming_ = false;  // the next instruction is the first after a continue
  std::optional<int64_t> lastMs_;
  double spareCycles_ = 0;
  size_t inputTaken_ = 0;
  bool inputAsked_ = false;
  std::string streamOutput_;
  bool stopNotice_ = false;
};

}  // namespace tethra::sim
