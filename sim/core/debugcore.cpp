#include "sim/core/debugcore.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "sim/core/pic14executive.h"
#include "sim/core/pic18executive.h"
#include "sim/core/piccore.h"
#include "sim/core/unitlink.h"

namespace tethra::sim {

namespace {

// Register file and hardware return stack of each family that does not execute (the stack as
// the executive stores it: 3 bytes per level on the PIC18 parts; the 16-bit parts keep their
// stack in RAM).
struct TCoreShape {
  size_t ramBytes;
  size_t stackBytes;
  uint32_t instructionStep;  // program addresses per single-word instruction
};

TCoreShape ShapeOf(TFamily family) {
  switch (family) {
    case TFamily::kPic16:
      return {0x200, 8 * 2, 1};
    case TFamily::kPic18:
      return {0x1000, 31 * 3, 2};
    case TFamily::kDspic:
      return {0x2800, 0, 2};
  }
  return {0x200, 0, 1};
}

constexpr double kRcMHz = 4.0;
// The calibration bits reach 12.5 % either side of the factory frequency.
constexpr double kCalibrationReach = 0.125;
constexpr double kClocksPerCycle = 4.0;
constexpr int64_t kStreamPollMs = 2;
constexpr int64_t kRunPollMs = 5;

}  // namespace

TDebugCore::TDebugCore(TFamily family, uint32_t programSpan)
    : family_(family),
      programSpan_(programSpan),
      ram_(ShapeOf(family).ramBytes, 0),
      stack_(ShapeOf(family).stackBytes, 0) {}

void TDebugCore::AttachCpu(std::unique_ptr<TExecutingCore> cpu, std::optional<uint32_t> executive) {
  cpu_ = std::move(cpu);
  executive_ = executive;
  PowerOnCpu();
}

void TDebugCore::PowerOnCpu() {
  cpu_->PowerOn();
  if (oscillator_)
    cpu_->Poke(oscillator_->reg, oscillator_->resetValue);
  spareCycles_ = 0;
  inputAsked_ = false;
}

void TDebugCore::ResetIntoDebugger() {
  state_ = TRunState::kHalted;
  free_ = false;
  pc_ = 0;
  stopAddress_.reset();
  streaming_ = false;
  if (cpu_) {
    PowerOnCpu();
    if (executive_)
      cpu_->EnterExecutive(*executive_);
  }
}

void TDebugCore::ResetAndRunFree() {
  Leave();
  if (cpu_) {
    PowerOnCpu();
    free_ = true;
  }
}

void TDebugCore::Leave() {
  state_ = TRunState::kNotDebugging;
  free_ = false;
  stopAddress_.reset();
  streaming_ = false;
}

void TDebugCore::Continue(uint32_t stopAddress, bool stream) {
  state_ = TRunState::kRunning;
  stopAddress_ = stopAddress;
  streaming_ = stream;
  if (cpu_ && executive_)
    cpu_->LeaveExecutive();
  resuming_ = true;
}

void TDebugCore::Halt() {
  if (Running()) {
    state_ = TRunState::kHalted;
    if (cpu_ && executive_)
      cpu_->EnterExecutive(*executive_);
  }
  streaming_ = false;
}

bool TDebugCore::StopAt(std::optional<uint32_t> pc) {
  if (!Running() || cpu_)
    return false;
  pc_ = pc.value_or(stopAddress_.value_or(pc_)) & kStillRunning;
  state_ = TRunState::kHalted;
  streaming_ = false;
  return true;
}

uint32_t TDebugCore::Step() {
  if (cpu_) {
    if (executive_)
      cpu_->LeaveExecutive();
    // A planted break opcode stops the step where it stands: the instruction it replaced is
    // not in the chip to be executed.
    if (!cpu_->AtBreakInstruction() || !executive_) {
      cpu_->Step();
      ServeMailbox();
    }
    if (executive_)
      cpu_->EnterExecutive(*executive_);
    return cpu_->ProgramCounter();
  }
  pc_ += ShapeOf(family_).instructionStep;
  if (programSpan_ != 0 && pc_ >= programSpan_)
    pc_ = 0;  // execution wraps round the end of program memory
  return pc_;
}

void TDebugCore::AdvanceTo(int64_t nowMs) {
  if (!lastMs_ || nowMs < *lastMs_) {
    lastMs_ = nowMs;
    return;
  }
  const int64_t elapsed = std::min(nowMs - *lastMs_, kLongestCatchUpMs);
  lastMs_ = nowMs;
  if (!cpu_ || !(Running() || free_))
    return;
  const double cycles = double(elapsed) * ClockMHz() * 1000.0 / kClocksPerCycle + spareCycles_;
  const double whole = std::floor(cycles);
  spareCycles_ = cycles - whole;
  if (!Execute(int64_t(whole)))
    spareCycles_ = 0;
}

bool TDebugCore::AtBreak() {
  if (!Running() || !executive_)
    return false;
  if (cpu_->AtBreakInstruction())
    return true;
  // The hardware breakpoint stops the program before the instruction at its address; a program
  // resumed there executes that instruction first.
  if (resuming_)
    return false;
  if (family_ == TFamily::kPic18)
    return AtPic18CodeBreak();
  return stopAddress_ && cpu_->ProgramCounter() == *stopAddress_;
}

// Every PIC18 breakpoint that matches counts a pass, whether or not another one stops the
// program there.
bool TDebugCore::AtPic18CodeBreak() {
  using namespace pic18exec;
  const uint32_t pc = cpu_->ProgramCounter();
  bool stop = false;
  bool named = false;
  for (size_t index = 1; index < kHardwareBreaks; ++index) {
    const THardwareBreak point = HardwareBreak(*cpu_, index);
    if (point.kind == TBreakKind::kCode && point.pc == pc) {
      named = true;
      stop = StopsAtMatch(*cpu_, index) || stop;
    }
  }
  // The first breakpoint is the continue command's stop address, unless a register of the other
  // two names the same place (the host armed that one and passed its address with the continue).
  if (!named && stopAddress_ && pc == *stopAddress_)
    stop = StopsAtMatch(*cpu_, 0) || stop;
  return stop;
}

bool TDebugCore::AtDataBreak() {
  using namespace pic18exec;
  if (family_ != TFamily::kPic18 || !Running() || !executive_)
    return false;
  const std::span<const TDataAccess> accesses = cpu_->LastAccesses();
  if (accesses.empty())
    return false;
  bool stop = false;
  for (size_t index = 0; index < kHardwareBreaks; ++index) {
    const THardwareBreak point = HardwareBreak(*cpu_, index);
    if (point.kind != TBreakKind::kData)
      continue;
    // One instruction is one match, however many of its accesses the breakpoint watches.
    if (std::any_of(accesses.begin(), accesses.end(),
                    [&](const TDataAccess& access) { return Watches(point, access); }))
      stop = StopsAtMatch(*cpu_, index) || stop;
  }
  return stop;
}

bool TDebugCore::Execute(int64_t cycles) {
  while (cycles > 0) {
    if (AtBreak()) {
      StopHere();
      return false;
    }
    cycles -= cpu_->Step();
    resuming_ = false;
    if (cpu_->Trapped() && Running()) {
      StopHere();
      return false;
    }
    if (Running())
      ServeMailbox();
    if (AtDataBreak()) {
      StopHere();
      return false;
    }
  }
  return true;
}

void TDebugCore::StopHere() {
  state_ = TRunState::kHalted;
  cpu_->EnterExecutive(*executive_);
  if (streaming_)
    stopNotice_ = true;
  streaming_ = false;
}

// A running program moves on with time even when nobody asks: it reaches its breakpoint and
// halts, and a streaming one talks to the host.
std::optional<int64_t> TDebugCore::NextWakeMs() const {
  if (!cpu_ || !(Running() || free_) || !lastMs_)
    return std::nullopt;
  return *lastMs_ + (streaming_ ? kStreamPollMs : kRunPollMs);
}

std::string TDebugCore::TakeStreamOutput() {
  return std::exchange(streamOutput_, std::string());
}

bool TDebugCore::TakeStopNotice() {
  return std::exchange(stopNotice_, false);
}

void TDebugCore::Stream(const std::string& record) {
  if (streaming_)
    streamOutput_ += record;
}

void TDebugCore::ServeMailbox() {
  if (!executive_)
    return;
  using namespace pic14exec;
  TExecutingCore& file = *cpu_;
  const uint16_t dataRegister = file.StreamDataRegister();
  const uint16_t operationRegister = file.StreamOperationRegister();
  const uint8_t operation = file.Peek(operationRegister);
  if (operation == kNone)
    return;
  const uint8_t data = file.Peek(dataRegister);
  const char prefix = char(kUserStreamPrefix);
  switch (operation) {
    case kInput:
      if (inputTaken_ < input_.size()) {
        file.Poke(dataRegister, uint8_t(input_[inputTaken_++]));
        inputAsked_ = false;
        break;
      }
      if (streaming_ && !inputAsked_) {
        Stream(std::string{prefix, char(kInput)});
        inputAsked_ = true;
      }
      return;  // the program waits
    case kPush:
      Stream(std::string{prefix, char(kPush), prefix, char(data)});
      break;
    case kPop:
      Stream(std::string{prefix, char(kPop)});
      break;
    case kOutput:
      if (data < kInput || data > kPop)
        Stream(std::string{prefix, char(data)});
      break;
    default:
      break;
  }
  file.Poke(operationRegister, kNone);
}

double TDebugCore::ClockMHz() const {
  if (!cpu_ || !oscillator_)
    return clockMHz_;
  const unsigned shift = oscillator_->shift;
  const int steps = 256 >> shift;
  const int set = cpu_->Peek(oscillator_->reg) >> shift;
  const int factory = oscillator_->factory >> shift;
  const double fraction = 2 * kCalibrationReach * double(set - factory) / double(steps);
  return kRcMHz * (1.0 + fraction) * (1.0 + drift_);
}

size_t TDebugCore::RamBytes() const {
  return cpu_ ? cpu_->RegisterBytes() : ram_.size();
}

size_t TDebugCore::StackBytes() const {
  return cpu_ ? cpu_->StackBytes() : stack_.size();
}

bool TDebugCore::ReadRam(uint32_t address, size_t count, std::string& out) const {
  if (address > RamBytes() || count > RamBytes() - address)
    return false;
  if (!cpu_) {
    out.assign(ram_.begin() + long(address), ram_.begin() + long(address + count));
    return true;
  }
  out.clear();
  for (size_t i = 0; i < count; ++i)
    out.push_back(char(cpu_->Peek(uint16_t(address + i))));
  return true;
}

bool TDebugCore::WriteRam(uint32_t address, std::string_view data) {
  if (address > RamBytes() || data.size() > RamBytes() - address)
    return false;
  if (!cpu_) {
    std::copy(data.begin(), data.end(), ram_.begin() + long(address));
    return true;
  }
  for (size_t i = 0; i < data.size(); ++i)
    cpu_->Poke(uint16_t(address + i), uint8_t(data[i]));
  return true;
}

// The executing cores' stack as the executive stores it.
bool TDebugCore::ReadStack(uint32_t address, size_t count, std::string& out) const {
  if (address > StackBytes() || count > StackBytes() - address)
    return false;
  if (!cpu_) {
    out.assign(stack_.begin() + long(address), stack_.begin() + long(address + count));
    return true;
  }
  out.clear();
  for (size_t i = address; i < address + count; ++i)
    out.push_back(char(cpu_->StackByte(i)));
  return true;
}

bool TDebugCore::WriteStack(uint32_t address, std::string_view data) {
  if (address > StackBytes() || data.size() > StackBytes() - address)
    return false;
  if (!cpu_) {
    std::copy(data.begin(), data.end(), stack_.begin() + long(address));
    return true;
  }
  for (size_t i = 0; i < data.size(); ++i)
    cpu_->SetStackByte(address + i, uint8_t(data[i]));
  return true;
}

}  // namespace tethra::sim
