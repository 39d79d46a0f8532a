// What a slot loader's master does with a frame from the host: its own requests (status,
// firmware start, the raw voltage requests, the forwarding command), the ICD ROM commands of its
// own loader, which takes new master firmware between a reset and the firmware start, and the
// ordinary target commands, which it hands to the selected slot's chip once its firmware runs.
#include <algorithm>
#include <set>

#include "sim/core/commandparts.h"
#include "sim/core/unitcore.h"

namespace tethra::sim {

namespace {

constexpr uint8_t kStatusRequest = 0x10;
constexpr uint8_t kStatusReply = 0xA3;
constexpr uint8_t kStartFirmware = 0xB0;
constexpr uint8_t kVppOn = 0x40;
constexpr uint8_t kVppOff = 0x47;
constexpr uint8_t kWriteRom = 0x42;
constexpr uint8_t kEraseTarget = 0x43;
constexpr uint8_t kWriteEeprom = 0x45;
constexpr uint8_t kWriteIcdRom = 0x32;
constexpr uint8_t kFinishReload = 0x33;
constexpr uint8_t kReadIcdRom = 0x34;
constexpr uint8_t kEraseIcdRom = 0x3A;

// The ordinary commands the master takes once its firmware runs: the line rate and its test,
// the signal states (measured on the selected slot's lines), the reading of its own data
// EEPROM, the supported families, the largest frame it takes, the target's memory access, and
// the debugger's commands that the selected slot's slave runs on a halted target (a slot's
// target does not run its program here: "continue" is not taken).
const std::set<uint8_t> kForwarded = {0x11, 0x12, 0x15, 0x18, 0x1A, 0x1B, 0x41, 0x42, 0x43, 0x44,
                                      0x45, 0x46, 0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x60, 0x61,
                                      0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};

std::string Hex2(uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

TLoaderOutput Packet(uint8_t code, std::string payload = {}) {
  return {.packet = true, .code = code, .payload = std::move(payload)};
}
TLoaderOutput Single(uint8_t value) {
  return {.packet = false, .code = value, .payload = {}};
}

// A write of the master's loader: a 3-byte ROM address and whole ROM words. The loader erases
// the cells it writes, so what it is sent takes the place of what the ROM held.
TCommandResult WriteMasterRom(TUnitContext& unit, std::string_view p) {
  const size_t bytesPerAddress = unit.model.pic16Processor ? 2 : 1;
  if (p.size() < 3 + 2 || (p.size() - 3) % 2 != 0)
    return Bad();
  const size_t offset = size_t(Address24(p)) * bytesPerAddress;
  const std::string_view data = p.substr(3);
  if (offset > unit.icdRom.size() || data.size() > unit.icdRom.size() - offset)
    return Bad();
  std::copy(data.begin(), data.end(), unit.icdRom.begin() + long(offset));
  return Done();
}

}  // namespace

std::vector<TLoaderOutput> TUnitCore::MasterLoaderCommand(const TLinkEvent& event) {
  TSimSlotLoader& loader = *loader_;
  if (loader.Started()) {
    loader.AddError("command " + Hex2(event.code) + " while the master's firmware runs");
    return {Single(kBadCommand)};
  }
  const std::string_view payload = event.payload;
  TCommandResult result = Bad();
  switch (event.code) {
    case kWriteIcdRom:
      result = WriteMasterRom(context_, payload);
      break;
    case kFinishReload:  // the image is complete; the master starts it on 0xB0
      if (payload.empty())
        result = Done();
      break;
    case kReadIcdRom:
      if (payload.size() == 4)
        result = ReadIcdRom(context_, payload);
      break;
    case kEraseIcdRom:
      if (payload.size() == 4)
        result = EraseIcdRom(context_, payload);
      break;
    default:
      break;
  }
  if (result.code == kBadCommand)
    loader.AddError("master loader: command " + Hex2(event.code) + " with " +
                    std::to_string(payload.size()) + " payload bytes refused");
  return {Single(kAck), Packet(result.code, result.payload)};
}

void TUnitCore::EmitLoader(const std::vector<TLoaderOutput>& outputs, int64_t nowMs) {
  for (const TLoaderOutput& output : outputs) {
    if (output.packet) {
      SendPacket(output.code, output.payload, 0, nowMs);
      continue;
    }
    const std::string byte(1, char(output.code));
    Record(TDirection::kToHost, TTranscriptEntry::kAck, 0, byte, nowMs);
    Emit(byte, 0, nowMs);
  }
}

void TUnitCore::HandleLoaderFrame(const TLinkEvent& event, int64_t nowMs) {
  TSimSlotLoader& loader = *loader_;
  const std::string& payload = event.payload;
  std::vector<TLoaderOutput> out;
  switch (event.code) {
    case kForwardCommand: {
      const std::optional<uint8_t> before = loader.SelectedIndex();
      out = loader.Forward(payload);
      if (loader.SelectedIndex() != before) {  // another slave answers from now on
        context_.access.reset();
        context_.vppOn = false;
      }
      break;
    }
    case kStatusRequest:
      out = {Single(kAck), Packet(kStatusReply, loader.Status())};
      break;
    case kStartFirmware:
      loader.Start();
      out = {Single(kAck), Packet(kStatusReply, loader.Status())};
      break;
    case kVppOn:
      if (payload.size() != 1 || payload[0] != 0) {
        loader.AddError("programming voltage on with a payload other than 00");
        out = {Single(kBadCommand)};
      } else {
        out = loader.VppOn();
        context_.vppOn = true;
      }
      break;
    case kVppOff:
      context_.vppOn = false;
      context_.access.reset();
      out = loader.SelectedIndex() ? loader.VppOffReport()
                                   : std::vector<TLoaderOutput>{Single(kAck), Packet(kDone)};
      break;
    case kWriteIcdRom:
    case kFinishReload:
    case kReadIcdRom:
    case kEraseIcdRom:
      out = MasterLoaderCommand(event);
      break;
    default:
      out = ForwardToSlot(event, nowMs);
      break;
  }
  EmitLoader(out, nowMs);
  if (context_.pendingBaud != 0) {  // the reply went out at the old rate
    unitBaud_ = context_.pendingBaud;
    context_.pendingBaud = 0;
  }
}

std::vector<TLoaderOutput> TUnitCore::ForwardToSlot(const TLinkEvent& event, int64_t /*nowMs*/) {
  TSimSlotLoader& loader = *loader_;
  if (!loader.Started() || !kForwarded.contains(event.code)) {
    loader.AddError("command " + Hex2(event.code) +
                    (loader.Started() ? " is not one the loader takes"
                                      : " before the loader's firmware was started"));
    return {Single(kBadCommand)};
  }
  const bool writes =
      event.code == kWriteRom || event.code == kEraseTarget || event.code == kWriteEeprom;
  // A failing slot's slave reports its writes done, but its target keeps what it had.
  if (writes && loader.SelectedFails())
    return {Single(kAck), Packet(kDone)};
  // The selected slot's chip is the one on the cable; without a selection none is.
  TSimSlot* slot = loader.Selected();
  TSimTarget* const own = context_.target;
  context_.target = slot ? slot->target.get() : nullptr;
  context_.throughSlave = true;
  const TCommandResult result = ExecuteCommand(context_, event.code, event.payload);
  context_.throughSlave = false;
  context_.target = own;
  if (writes && result.code == kDone)
    loader.MarkWritten();
  if (!result.reply)
    return {Single(kAck)};
  return {Single(kAck), Packet(result.code, result.payload)};
}

}  // namespace tethra::sim
