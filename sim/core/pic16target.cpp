// PIC10/12/16 targets: word addresses, 14-bit words (12-bit on the baseline parts) sent low byte
// first. User ID locations at 0x2000-0x2003, device ID at 0x2006, configuration from 0x2007; the
// baseline parts keep the IDs right after program memory (with the backup calibration word after
// them), the configuration word at its own address and have no device ID. The MCP250XX's
// configuration memory (its "program memory") starts at word 0x10.
#include "sim/core/simtarget.h"

namespace tethra::sim {

namespace {

constexpr uint32_t kUserIdAddress = 0x2000;
constexpr uint32_t kDeviceIdAddress = 0x2006;
constexpr uint32_t kConfigAddress = 0x2007;
constexpr uint32_t kBaselineConfigAddress = 0x0FFF;
constexpr size_t kUserIdWords = 4;

class TPic16Target : public TSimTarget {
 public:
  explicit TPic16Target(const TChipDefinition& chip)
      : TSimTarget(chip, 2, 1, chip.twelveBitCore ? 0x0FFF : 0x3FFF),
        userIdAddress_(chip.twelveBitCore ? chip.programWords : kUserIdAddress),
        configAddress_(chip.configAddress != 0 ? chip.configAddress
                       : chip.twelveBitCore    ? kBaselineConfigAddress
                                               : kConfigAddress),
        programAddress_(chip.programAddress) {
    std::vector<uint32_t> deviceId;
    if (!chip.twelveBitCore)
      deviceId.push_back(chip.deviceId & 0x3FFF);
    Layout(chip.programWords, kUserIdWords, std::move(deviceId));
  }

 protected:
  std::optional<TLocation> Locate(uint32_t address) const override {
    if (address >= configAddress_ && address - configAddress_ < CellCount(TMemory::kConfig))
      return TLocation{TMemory::kConfig, address - configAddress_};
    if (address >= programAddress_ && address - programAddress_ < CellCount(TMemory::kProgram))
      return TLocation{TMemory::kProgram, address - programAddress_};
    if (address >= userIdAddress_ && address - userIdAddress_ < kUserIdWords)
      return TLocation{TMemory::kUserId, address - userIdAddress_};
    if (chip_.calibrationBackup && address == *chip_.calibrationBackup &&
        CellCount(TMemory::kCalibrationBackup) == 1)
      return TLocation{TMemory::kCalibrationBackup, 0};
    if (address == kDeviceIdAddress && CellCount(TMemory::kDeviceId) == 1)
      return TLocation{TMemory::kDeviceId, 0};
    return std::nullopt;
  }

  uint32_t CellAddress(TMemory memory, size_t index) const override {
    switch (memory) {
      case TMemory::kProgram:
        return programAddress_ + uint32_t(index);
      case TMemory::kEeprom:
        return uint32_t(index);
      case TMemory::kUserId:
        return userIdAddress_ + uint32_t(index);
      case TMemory::kCalibrationBackup:
        return chip_.calibrationBackup.value_or(0);
      case TMemory::kConfig:
        return configAddress_ + uint32_t(index);
      case TMemory::kDeviceId:
        return kDeviceIdAddress;
    }
    return 0;
  }

 private:
  uint32_t userIdAddress_;
  uint32_t configAddress_;
  uint32_t programAddress_;
};

}  // namespace

std::unique_ptr<TSimTarget> MakePic16Target(const TChipDefinition& chip) {
  return std::make_unique<TPic16Target>(chip);
}

}  // namespace tethra::sim
