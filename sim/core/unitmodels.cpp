#include "sim/core/unitmodels.h"

#include <array>
#include <utility>

namespace tethra::sim {

namespace {

std::vector<TIcdModel> MakeModels() {
  using K = TUnitKind;
  return {
      {.name = "Rook",
       .revision = 0x05,
       .firmwareMajor = 2,
       .firmwareMinor = 0x05,
       .families = 0x03,
       .maxPacket = 0,
       .pic16Processor = true,
       .defaultKind = K::kFirmware},
      {.name = "Rook20",
       .revision = 0x23,
       .firmwareMajor = 3,
       .firmwareMinor = 0x10,
       .bootloaderMajor = 1,
       .bootloaderMinor = 0x02,
       .families = 0x03,
       .maxPacket = 100,
       .defaultKind = K::kIcdBootloader},
      {.name = "Rook40",
       .revision = 0xA3,
       .firmwareMajor = 3,
       .firmwareMinor = 0x21,
       .bootloaderMajor = 1,
       .bootloaderMinor = 0x04,
       .families = 0x07,
       .maxPacket = 250,
       .defaultKind = K::kIcdBootloader},
      {.name = "Wren",
       .revision = 0x42,
       .firmwareMajor = 3,
       .firmwareMinor = 0x10,
       .bootloaderMajor = 1,
       .bootloaderMinor = 0x02,
       .families = 0x03,
       .maxPacket = 100,
       .usb = true,
       .defaultKind = K::kIcdBootloader},
      {.name = "Wren-40",
       .revision = 0x63,
       .firmwareMajor = 3,
       .firmwareMinor = 0x21,
       .bootloaderMajor = 1,
       .bootloaderMinor = 0x04,
       .families = 0x07,
       .maxPacket = 250,
       .usb = true,
       .defaultKind = K::kIcdBootloader},
      {.name = "Hawk",
       .revision = 0x03,
       .firmwareMajor = 1,
       .firmwareMinor = 0x04,
       .bootloaderMajor = 1,
       .bootloaderMinor = 0x01,
       .families = 0x03,
       .maxPacket = 100,
       .usb = true,
       .hawk = true,
       .defaultKind = K::kHawkBootloader},
      {.name = "Ferry",
       .revision = 0x81,
       .firmwareMajor = 2,
       .firmwareMinor = 3,
       .bootloaderMajor = 1,
       .bootloaderMinor = 0x01,
       .families = 0x07,
       .maxPacket = 250,
       .usb = true,
       .defaultKind = K::kSlotLoader},
  };
}

constexpr std::array<std::pair<TUnitKind, const char*>, 9> kKindNames = {{
    {TUnitKind::kFirmware, "firmware"},
    {TUnitKind::kIcdBootloader, "bootloader"},
    {TUnitKind::kHawkBootloader, "hawk-bootloader"},
    {TUnitKind::kNeedsReload, "needs-reload"},
    {TUnitKind::kStuckInBootloader, "stuck-bootloader"},
    {TUnitKind::kSilent, "silent"},
    {TUnitKind::kGarbage, "garbage"},
    {TUnitKind::kMicrochipFirmware, "microchip"},
    {TUnitKind::kSlotLoader, "slot-loader"},
}};

}  // namespace

const std::vector<TIcdModel>& IcdModels() {
  static const std::vector<TIcdModel> models = MakeModels();
  return models;
}

std::optional<TIcdModel> FindIcdModel(const std::string& name) {
  for (const TIcdModel& model : IcdModels())
    if (model.name == name)
      return model;
  return std::nullopt;
}

const char* UnitKindName(TUnitKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind)
      return name;
  return "?";
}

std::optional<TUnitKind> ParseUnitKind(const std::string& name) {
  for (const auto& [k, text] : kKindNames)
    if (name == text)
      return k;
  return std::nullopt;
}

}  // namespace tethra::sim
