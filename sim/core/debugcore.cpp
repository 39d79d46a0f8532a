#include "sim/core/debugcore.h"

#include <algorithm>

namespace tethra::sim {

namespace {

// Register file and hardware return stack of each family (the stack as the executive stores it:
// 2 bytes per level on the PIC16 parts, 3 on the PIC18 parts; the 16-bit parts keep their stack
// in RAM).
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

}  // namespace

TDebugCore::TDebugCore(TFamily family, uint32_t programSpan)
    : family_(family),
      programSpan_(programSpan),
      ram_(ShapeOf(family).ramBytes, 0),
      stack_(ShapeOf(family).stackBytes, 0) {}

void TDebugCore::ResetIntoDebugger() {
  state_ = TRunState::kHalted;
  pc_ = 0;
  stopAddress_.reset();
  streaming_ = false;
}

void TDebugCore::Leave() {
  state_ = TRunState::kNotDebugging;
  stopAddress_.reset();
  streaming_ = false;
}

void TDebugCore::Continue(uint32_t stopAddress, bool stream) {
  state_ = TRunState::kRunning;
  stopAddress_ = stopAddress;
  streaming_ = stream;
}

void TDebugCore::Halt() {
  if (Running())
    state_ = TRunState::kHalted;
  streaming_ = false;
}

bool TDebugCore::StopAt(std::optional<uint32_t> pc) {
  if (!Running())
    return false;
  pc_ = pc.value_or(stopAddress_.value_or(pc_)) & kStillRunning;
  state_ = TRunState::kHalted;
  streaming_ = false;
  return true;
}

uint32_t TDebugCore::Step() {
  pc_ += ShapeOf(family_).instructionStep;
  if (programSpan_ != 0 && pc_ >= programSpan_)
    pc_ = 0;  // execution wraps round the end of program memory
  return pc_;
}

bool TDebugCore::ReadRam(uint32_t address, size_t count, std::string& out) const {
  if (address > ram_.size() || count > ram_.size() - address)
    return false;
  out.assign(ram_.begin() + long(address), ram_.begin() + long(address + count));
  return true;
}

bool TDebugCore::WriteRam(uint32_t address, std::string_view data) {
  if (address > ram_.size() || data.size() > ram_.size() - address)
    return false;
  std::copy(data.begin(), data.end(), ram_.begin() + long(address));
  return true;
}

bool TDebugCore::ReadStack(uint32_t address, size_t count, std::string& out) const {
  if (address > stack_.size() || count > stack_.size() - address)
    return false;
  out.assign(stack_.begin() + long(address), stack_.begin() + long(address + count));
  return true;
}

bool TDebugCore::WriteStack(uint32_t address, std::string_view data) {
  if (address > stack_.size() || data.size() > stack_.size() - address)
    return false;
  std::copy(data.begin(), data.end(), stack_.begin() + long(address));
  return true;
}

}  // namespace tethra::sim
