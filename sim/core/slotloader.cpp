#include "sim/core/slotloader.h"

#include <algorithm>

#include "sim/core/commandparts.h"
#include "sim/core/unitlink.h"

namespace tethra::sim {

namespace {

constexpr uint8_t kSelectSlots = 0x10;
constexpr uint8_t kHoldSlaves = 0x20;
constexpr uint8_t kSlaveLoaderOn = 0x30;
constexpr uint8_t kPrepareSlaves = 0x40;
constexpr uint8_t kWriteSlaves = 0x50;
constexpr uint8_t kVerifySlaves = 0x51;
constexpr uint8_t kEraseSlaves = 0x52;
constexpr uint8_t kEndSlotAccess = 0x60;
constexpr uint8_t kCompatibility = 0x70;

TLoaderOutput Byte(uint8_t value) {
  return {.packet = false, .code = value, .payload = {}};
}
TLoaderOutput Result(std::string payload) {
  return {.packet = true, .code = kLoaderResult, .payload = std::move(payload)};
}

std::vector<uint8_t> SlaveFlashWith(const TSlotOptions& options) {
  std::vector<uint8_t> flash(kSlaveFlashBytes, 0xFF);
  if (options.firmwareInvalid)
    return flash;
  // A small firmware: a jump at the reset vector and the version where the loader reads it.
  flash[0] = 0xEF;
  flash[1] = 0xF0;
  flash[kSlaveVersionAddress] = options.firmwareMajor;
  flash[kSlaveVersionAddress + 1] = options.firmwareMinor;
  return flash;
}

std::string Hex2(uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

TSimSlotLoader::TSimSlotLoader(const std::vector<TSlotOptions>& slots, uint8_t major, uint8_t minor,
                               uint8_t hardwareRevision)
    : major_(major), minor_(minor), hardwareRevision_(hardwareRevision) {
  for (const TSlotOptions& options : slots) {
    TSimSlot slot;
    if (options.chip)
      slot.target = TSimTarget::Create(*options.chip);
    slot.slaveFlash = SlaveFlashWith(options);
    slot.options = options;
    slots_.push_back(std::move(slot));
  }
}

void TSimSlotLoader::Reset() {
  started_ = false;
  selected_.reset();
  mask_ = 0;
  slavesHeld_ = 0;
  awaitingGo_ = false;
  vppOn_ = false;
  compatibility_ = false;
  for (TSimSlot& slot : slots_)
    slot.written = false;
}

std::string TSimSlotLoader::Greeting() const {
  return {char(major_), char(minor_), char(hardwareRevision_)};
}

std::string TSimSlotLoader::SlotEntry(const TSimSlot& slot) const {
  const bool blank = std::all_of(slot.slaveFlash.begin(), slot.slaveFlash.end(),
                                 [](uint8_t b) { return b == 0xFF; });
  if (blank)
    return {char(0xFF), char(0xFF), char(kSlaveHardwareRevision), char(0xFF), char(0xFF)};
  uint32_t sum = 0;
  for (uint8_t b : slot.slaveFlash)
    sum += b;
  return {char(slot.slaveFlash[kSlaveVersionAddress]),
          char(slot.slaveFlash[kSlaveVersionAddress + 1]), char(kSlaveHardwareRevision),
          char(sum & 0xFF), char((sum >> 8) & 0xFF)};
}

std::string TSimSlotLoader::Status() const {
  std::string status = Greeting();
  status += char(slots_.size());
  for (const TSimSlot& slot : slots_)
    status += SlotEntry(slot);
  return status;
}

std::vector<TLoaderOutput> TSimSlotLoader::Error(const std::string& error) {
  errors_.push_back(error);
  return {Byte(kBadCommand)};
}

TSimSlot* TSimSlotLoader::Selected() {
  return selected_ ? &slots_[*selected_] : nullptr;
}

bool TSimSlotLoader::SelectedFails() const {
  return selected_ && slots_[*selected_].options.failsToProgram;
}

void TSimSlotLoader::MarkWritten() {
  if (!selected_)
    return;
  slots_[*selected_].written = true;
  // The fault the host checks for: the write reached the neighbouring slot as well.
  if (slots_[*selected_].options.carriesIntoNext && *selected_ + 1u < slots_.size())
    slots_[*selected_ + 1].written = true;
}

std::vector<TLoaderOutput> TSimSlotLoader::SelectSlots(uint8_t mode, uint8_t value) {
  switch (mode) {
    case 0:
      selected_.reset();
      mask_ = value;
      break;
    case 1:
      selected_.reset();
      mask_ = 0;
      break;
    case 2:
      if (value >= slots_.size())
        return Error("select slot: no slot " + std::to_string(value + 1));
      selected_ = value;
      mask_ = 0;
      break;
    default:
      return Error("select slot: unknown mode " + std::to_string(mode));
  }
  return {Byte(kBareAck)};
}

std::vector<TLoaderOutput> TSimSlotLoader::WriteSlaves(uint32_t address, std::string_view data) {
  if (mask_ == 0 || address + data.size() > kSlaveFlashBytes || data.empty())
    return {Byte(kAck), Result(std::string(1, '\0'))};
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!(mask_ & (1u << i)))
      continue;
    for (size_t k = 0; k < data.size(); ++k)
      slots_[i].slaveFlash[address + k] &= uint8_t(data[k]);  // flash only loses bits
  }
  return {Byte(kAck), Result(std::string(1, '\1'))};
}

std::vector<TLoaderOutput> TSimSlotLoader::VerifySlaves(uint32_t address, std::string_view data) {
  uint8_t matching = 0;
  if (address + data.size() <= kSlaveFlashBytes) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!(mask_ & (1u << i)))
        continue;
      if (std::equal(data.begin(), data.end(), slots_[i].slaveFlash.begin() + address,
                     [](char a, uint8_t b) { return uint8_t(a) == b; }))
        matching |= uint8_t(1u << i);
    }
  }
  return {Byte(kAck), Result(std::string(1, char(matching)))};
}

std::vector<TLoaderOutput> TSimSlotLoader::EraseSlaves(uint32_t address, uint8_t blocks) {
  const size_t end = std::min(kSlaveFlashBytes, size_t(address) + blocks * kSlaveFlashBlock);
  if (address % kSlaveFlashBlock != 0 || address >= kSlaveFlashBytes)
    return Error("slave erase at " + std::to_string(address));
  for (size_t i = 0; i < slots_.size(); ++i)
    if (mask_ & (1u << i))
      std::fill(slots_[i].slaveFlash.begin() + address, slots_[i].slaveFlash.begin() + long(end),
                uint8_t(0xFF));
  return {Byte(kAck), Result(std::string(1, '\1'))};
}

std::vector<TLoaderOutput> TSimSlotLoader::Forward(std::string_view payload) {
  if (payload.empty())
    return Error("forwarding command without a sub-command");
  const uint8_t sub = uint8_t(payload[0]);
  const std::string_view args = payload.substr(1);
  auto needs = [&](size_t n) { return args.size() == n; };
  switch (sub) {
    case kSelectSlots:
      if (!needs(2))
        break;
      return SelectSlots(uint8_t(args[0]), uint8_t(args[1]));
    case kHoldSlaves:
      if (!needs(1))
        break;
      slavesHeld_ = uint8_t(args[0]);
      return {Byte(kBareAck)};
    case kSlaveLoaderOn:
      if (!needs(1))
        break;
      return {Byte(kAck), Result(std::string(1, '\1'))};
    case kPrepareSlaves:
      if (!needs(1))
        break;
      awaitingGo_ = true;  // the result follows the host's go-ahead
      return {Byte(kAck)};
    case kWriteSlaves:
      if (args.size() < 4)
        break;
      return WriteSlaves(Address24(args), args.substr(3));
    case kVerifySlaves:
      if (args.size() < 4)
        break;
      return VerifySlaves(Address24(args), args.substr(3));
    case kEraseSlaves:
      if (!needs(4))
        break;
      return EraseSlaves(Address24(args), uint8_t(args[3]));
    case kEndSlotAccess:
      if (!needs(0))
        break;
      vppOn_ = false;
      return {Byte(kBareAck)};
    case kCompatibility:
      if (!needs(1))
        break;
      compatibility_ = args[0] != 0;
      return {Byte(kAck)};
    default:
      return Error("unknown sub-command " + Hex2(sub));
  }
  return Error("sub-command " + Hex2(sub) + " with " + std::to_string(args.size()) +
               " argument bytes");
}

std::vector<TLoaderOutput> TSimSlotLoader::HostAck() {
  if (!awaitingGo_)
    return {};
  awaitingGo_ = false;
  return {Result(std::string(1, '\1'))};
}

std::vector<TLoaderOutput> TSimSlotLoader::VppOn() {
  vppOn_ = true;
  return {Byte(kBareAck)};
}

std::vector<TLoaderOutput> TSimSlotLoader::VppOffReport() {
  vppOn_ = false;
  uint8_t written = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].written)
      written |= uint8_t(1u << i);
    slots_[i].written = false;
  }
  // A slot that was only read reports itself, as the master always names the selected slot.
  if (written == 0 && selected_)
    written = uint8_t(1u << *selected_);
  return {Byte(kAck), Result(std::string(1, char(written)))};
}

}  // namespace tethra::sim
