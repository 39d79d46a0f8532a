// 16-bit targets (dsPIC30F/33F, PIC24): 24-bit instruction words two addresses apart, three bytes
// per word on the wire. Configuration words from 0xF80000 (PIC24FJ: the last words of program
// memory), DEVID at 0xFF0000 and DEVREV at 0xFF0002. Data EEPROM ends at the top of the 16-bit
// address range of the EEPROM commands.
// A part with in-circuit debugging runs its program on the 16-bit core (dspiccore.h) once the
// executive is in program memory at its address and the configuration's DEBUG bits are on (the
// 16-bit parts have no debug vector).
#include "sim/core/dspiccore.h"
#include "sim/core/simtarget.h"

namespace tethra::sim {

namespace {

constexpr uint32_t kConfigAddress = 0xF80000;
constexpr uint32_t kDeviceIdAddress = 0xFF0000;
constexpr uint32_t kEepromEnd = 0x10000;
// SFRs and RAM up to the end of the largest RAM of the parts (the PIC24FJ64GA002's 8 KiB).
constexpr size_t kDataBytes = 0x2800;
constexpr uint32_t kErasedWord = 0xFFFFFF;

class TDspicTarget : public TSimTarget {
 public:
  explicit TDspicTarget(const TChipDefinition& chip) : TSimTarget(chip, 3, 2, 0xFFFFFF) {
    const size_t inProgram = chip.configInProgram ? chip.configBlank.size() : 0;
    const size_t programCells = size_t(chip.programWords) - inProgram;
    configAddress_ = chip.configInProgram ? uint32_t(2 * programCells) : kConfigAddress;
    Layout(programCells, 0, {chip.deviceId & 0xFFFFFF, chip.deviceRevision & 0xFFFFFF});
    if (chip.executive)
      Debug().AttachCpu(std::make_unique<TDspicCore>(
                            kDataBytes, [this](uint32_t address) { return Fetch(address); }),
                        chip.executive->address);
  }

  bool DebugEntryInPlace() const override {
    if (!chip_.executive)
      return true;
    const TDebugExecutive& executive = *chip_.executive;
    for (size_t i = 0; i < executive.code.size(); ++i)
      if (Fetch(executive.address + 2 * uint32_t(i)) != (executive.code[i] & 0xFFFFFF))
        return false;
    return executive.debugCell < CellCount(TMemory::kConfig) &&
           (Cell(TMemory::kConfig, executive.debugCell) & executive.debugMask) !=
               executive.debugOff;
  }

 protected:
  std::optional<TLocation> Locate(uint32_t address) const override {
    if (address % 2 != 0)
      return std::nullopt;
    const uint32_t word = address / 2;
    if (address >= configAddress_ && (address - configAddress_) / 2 < CellCount(TMemory::kConfig))
      return TLocation{TMemory::kConfig, (address - configAddress_) / 2};
    if (word < CellCount(TMemory::kProgram))
      return TLocation{TMemory::kProgram, word};
    if (address >= kDeviceIdAddress && (address - kDeviceIdAddress) / 2 < 2)
      return TLocation{TMemory::kDeviceId, (address - kDeviceIdAddress) / 2};
    return std::nullopt;
  }

  uint32_t CellAddress(TMemory memory, size_t index) const override {
    switch (memory) {
      case TMemory::kProgram:
        return 2 * uint32_t(index);
      case TMemory::kUserId:
      case TMemory::kCalibrationBackup:
      case TMemory::kDebugVector:
        return 0;
      case TMemory::kConfig:
        return configAddress_ + 2 * uint32_t(index);
      case TMemory::kDeviceId:
        return kDeviceIdAddress + 2 * uint32_t(index);
      case TMemory::kEeprom:
        return kEepromEnd - uint32_t(CellCount(TMemory::kEeprom)) + uint32_t(index);
    }
    return 0;
  }

  std::optional<size_t> EepromIndex(uint32_t address) const override {
    const uint32_t base = kEepromEnd - uint32_t(CellCount(TMemory::kEeprom));
    if (address >= base && address < kEepromEnd)
      return address - base;
    return std::nullopt;
  }

  void WriteConfigCell(size_t index, uint32_t value, bool eraseFirst) override {
    if (chip_.configInProgram)
      TSimTarget::WriteConfigCell(index, value, eraseFirst);
    else
      WriteConfigKeepingProtection(index, value);
  }

 private:
  // The instruction word at a program-counter address as the core fetches it.
  uint32_t Fetch(uint32_t address) const {
    const std::vector<uint32_t>& program = Cells(TMemory::kProgram);
    const size_t word = address / 2;
    return word < program.size() ? program[word] & 0xFFFFFF : kErasedWord;
  }

  uint32_t configAddress_ = kConfigAddress;
};

}  // namespace

std::unique_ptr<TSimTarget> MakeDspicTarget(const TChipDefinition& chip) {
  return std::make_unique<TDspicTarget>(chip);
}

}  // namespace tethra::sim
