// PIC10/12/16 targets: word addresses, 14-bit words (12-bit on the baseline parts) sent low byte
// first. User ID locations at 0x2000-0x2003, device ID at 0x2006, configuration from 0x2007; the
// baseline parts keep the IDs right after program memory (with the backup calibration word after
// them), the configuration word at its own address and have no device ID. The MCP250XX's
// configuration memory (its "program memory") starts at word 0x10. The 14-bit parts with
// in-circuit debugging have the debug vector at 0x2004.
//
// The chip runs what its program memory holds on the core of its family (see debugcore.h).
#include <array>

#include "sim/core/picshapes.h"
#include "sim/core/simtarget.h"

namespace tethra::sim {

namespace {

constexpr uint32_t kUserIdAddress = 0x2000;
constexpr uint32_t kDeviceIdAddress = 0x2006;
constexpr uint32_t kDebugVectorAddress = 0x2004;
constexpr uint32_t kGotoOpcode = 0x2800;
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
    Cells(TMemory::kDebugVector).assign(chip.executive ? 1 : 0, cellMask_);
    AttachCore();
  }

  // The executive's code at its address, the debug vector jumping to it (the jump as the
  // debugger writes it, bits 8-11 of the address with GOTO's opcode) and the DEBUG bits on.
  bool DebugEntryInPlace() const override {
    if (!chip_.executive)
      return CalibrationMonitorInPlace();
    if (Cells(TMemory::kConfig).empty())
      return false;
    const TDebugExecutive& executive = *chip_.executive;
    for (size_t i = 0; i < executive.code.size(); ++i)
      if (FetchProgram(executive.address + uint32_t(i)) != (executive.code[i] & cellMask_))
        return false;
    const uint32_t jump = kGotoOpcode | (executive.address & 0xFFF);
    if (Cell(TMemory::kDebugVector, 0) != jump)
      return false;
    return (Cell(TMemory::kConfig, 0) & executive.debugMask) != executive.debugOff;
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
    if (address == kDebugVectorAddress && CellCount(TMemory::kDebugVector) == 1)
      return TLocation{TMemory::kDebugVector, 0};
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
      case TMemory::kDebugVector:
        return kDebugVectorAddress;
    }
    return 0;
  }

 private:
  // A part without on-chip debugging but with a calibrated oscillator answers the ICD's clock
  // measurement and OSCCAL accesses while it holds the ICD's calibration program, which tags
  // itself in the user ID locations ("CAL", version 1).
  //
  // Why a tag and not the program's own behaviour: the calibration leans on the unit commands
  // that a debuggable part's executive serves (reset into the debugger and the halted state they
  // all require, the clock count, the data-memory read and write of OSCCAL). The executive is
  // modelled by what it does to the chip (pic14executive.h), not by running its code, and these
  // parts have no debug logic that could stop the core and hand its register file to the unit.
  // For the program to earn those answers by running, it would have to carry a monitor that
  // speaks the unit's side of those commands over the programming pins, and this model would
  // need pin-level I/O between the unit and the executed core (the core has none towards the
  // unit: its ports are registers only). The program in the util folder holds no such monitor
  // (it only sets the pins up and toggles GP2), so the tag is its declaration that it is the
  // unit's calibration program, and the answers are modelled here as the executive's are.
  // What does follow from the chip: the core is reset when the unit resets it (OSCCAL at its
  // reset value, not the factory RETLW), the OSCCAL the unit reads and writes is the executed
  // core's register, and the clock the unit counts is the oscillator that register sets.
  bool CalibrationMonitorInPlace() const {
    static constexpr std::array<uint32_t, kUserIdWords> kTag = {0x43, 0x41, 0x4C, 0x01};
    if (!chip_.calibrationRegister || CellCount(TMemory::kUserId) != kTag.size())
      return false;
    for (size_t i = 0; i < kTag.size(); ++i)
      if (Cell(TMemory::kUserId, i) != kTag[i])
        return false;
    return true;
  }

  uint16_t FetchProgram(uint32_t address) const {
    const std::vector<uint32_t>& program = Cells(TMemory::kProgram);
    if (address < programAddress_ || address - programAddress_ >= program.size())
      return uint16_t(cellMask_);
    return uint16_t(program[address - programAddress_]);
  }

  void AttachCore() {
    const TPicCoreShape shape = PicCoreShape(chip_.name, chip_.twelveBitCore, chip_.programWords);
    if (chip_.calibrationRegister && chip_.calibration) {
      // The 12-bit parts calibrate with OSCCAL's bits 7-1, the 14-bit ones with bits 7-2.
      Debug().SetOscillator({.reg = *chip_.calibrationRegister,
                             .factory = uint8_t(chip_.calibration->value & 0xFF),
                             .resetValue = uint8_t(chip_.twelveBitCore ? 0xFE : 0x80),
                             .shift = chip_.twelveBitCore ? 1u : 2u});
    }
    std::optional<uint32_t> executive;
    if (chip_.executive)
      executive = chip_.executive->address;
    Debug().AttachCpu(
        TPicCore::Create(shape, [this](uint32_t address) { return FetchProgram(address); }),
        executive);
  }

  uint32_t userIdAddress_;
  uint32_t configAddress_;
  uint32_t programAddress_;
};

}  // namespace

std::unique_ptr<TSimTarget> MakePic16Target(const TChipDefinition& chip) {
  return std::make_unique<TPic16Target>(chip);
}

}  // namespace tethra::sim
