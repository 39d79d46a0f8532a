// Taking new firmware. A unit with a bootloader jumps to it on "start firmware reload"; the
// bootloader erases the ICD ROM in 64-byte blocks, programs it (flash that is not erased only
// loses bits), reads it back, and starts the firmware on 0xB0. A unit without one reloads through
// its running firmware's own loader, which takes 2-byte addresses and erases each word it writes.
// Either restarts on "firmware reload is finished". A bootloader whose firmware did not start
// starts the image written since its reset. Loaders talk at 19200 baud. A PIC16 unit's
// ROM is word addressed: each address holds two bytes.
#include <algorithm>

#include "sim/core/commandparts.h"

namespace tethra::sim {

namespace {

constexpr uint32_t kLoaderBaud = 19200;
constexpr uint8_t kReloadReady = 0xB1;

bool InBootloader(const TUnitContext& unit) {
  return unit.mode == TUnitMode::kBootloader || unit.mode == TUnitMode::kStuckBootloader;
}

size_t BytesPerAddress(const TUnitContext& unit) {
  return unit.model.pic16Processor ? 2 : 1;
}

// The ROM byte offset of address, when count bytes from there lie inside the ROM.
std::optional<size_t> RomOffset(const TUnitContext& unit, uint32_t address, size_t count) {
  const size_t offset = size_t(address) * BytesPerAddress(unit);
  if (offset > unit.icdRom.size() || count > unit.icdRom.size() - offset)
    return std::nullopt;
  return offset;
}

// Worn bits stay 0 in the cells from offset on.
void ApplyWear(TUnitContext& unit, size_t offset, size_t count) {
  for (auto it = unit.wornIcdRom.lower_bound(offset);
       it != unit.wornIcdRom.end() && it->first < offset + count; ++it)
    unit.icdRom[it->first] &= uint8_t(~it->second);
}

}  // namespace

TCommandResult StartReload(TUnitContext& unit, std::string_view) {
  if (unit.mode == TUnitMode::kFirmware) {
    unit.mode = unit.hasBootloader ? TUnitMode::kBootloader : TUnitMode::kNeedsReload;
    unit.pendingBaud = kLoaderBaud;
  }
  return Reply(kReloadReady);
}

TCommandResult WriteIcdRom(TUnitContext& unit, std::string_view p) {
  const bool bootloader = InBootloader(unit);
  const size_t addressBytes = bootloader ? 3 : 2;
  if (p.size() < addressBytes + 2 || (p.size() - addressBytes) % 2 != 0)
    return Bad();
  const uint32_t address = bootloader ? Address24(p) : Address16(p);
  const std::string_view data = p.substr(addressBytes);
  const std::optional<size_t> offset = RomOffset(unit, address, data.size());
  if (!offset)
    return Bad();
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t& cell = unit.icdRom[*offset + i];
    cell = bootloader ? uint8_t(cell & uint8_t(data[i])) : uint8_t(data[i]);
  }
  ApplyWear(unit, *offset, data.size());
  unit.icdRomWritten = unit.icdRomWritten || bootloader;
  return Done();
}

TCommandResult FinishReload(TUnitContext&, std::string_view) {
  return TCommandResult{.reply = false, .restart = true};
}

TCommandResult ReadIcdRom(TUnitContext& unit, std::string_view p) {
  const uint32_t address = Address24(p);
  const size_t count = uint8_t(p[3]);
  if (count + 3 > kMaxReplyPayload || count % BytesPerAddress(unit) != 0)
    return Bad();
  const std::optional<size_t> offset = RomOffset(unit, address, count);
  if (!offset)
    return Bad();
  const auto from = unit.icdRom.begin() + long(*offset);
  return Reply(0x38, std::string(p.substr(0, 3)) + std::string(from, from + long(count)));
}

TCommandResult EraseIcdRom(TUnitContext& unit, std::string_view p) {
  const uint32_t address = Address24(p);
  const size_t blocks = uint8_t(p[3]);
  const size_t blockAddresses = kIcdRomEraseBlock / BytesPerAddress(unit);
  if (blocks == 0 || address % blockAddresses != 0)
    return Bad();
  const std::optional<size_t> offset = RomOffset(unit, address, blocks * kIcdRomEraseBlock);
  if (!offset)
    return Bad();
  std::fill_n(unit.icdRom.begin() + long(*offset), blocks* kIcdRomEraseBlock, uint8_t(0xFF));
  ApplyWear(unit, *offset, blocks * kIcdRomEraseBlock);
  return Done();
}

TCommandResult StartFirmwareFromLoader(TUnitContext& unit, std::string_view) {
  if (unit.mode == TUnitMode::kStuckBootloader && !unit.icdRomWritten)
    return Silent();
  unit.mode = TUnitMode::kFirmware;
  const TIcdModel& model = unit.model;
  return Reply(unit.hawk ? 0xA1 : 0x90,
               {char(model.firmwareMajor), char(model.firmwareMinor), char(model.firmwareBuild)});
}

}  // namespace tethra::sim
