// PIC18 targets: byte addresses. User IDs at 0x200000-0x200007, configuration bytes from
// 0x300000 (J-series: the last bytes of program memory), device ID bytes at 0x3FFFFE/0x3FFFFF.
// Program memory is protected block by block: each bit of the chip's program-protection group
// guards an equal share of the memory, and bit 6 of configuration byte 9 the 512-byte boot block.
// Bit 5 of configuration byte 11 write-protects the configuration itself.
// Parts with an external memory bus take their processor mode from the two low bits of
// configuration byte 4: in microprocessor mode (2) the on-chip program memory is switched off, in
// microprocessor mode with boot block (1) all of it but the boot block; what is switched off reads
// as zeros and ignores writes, so such a chip must be put into microcontroller mode (3) or extended
// microcontroller mode (0) before its program memory can be programmed.
// A part with in-circuit debugging runs its program on the PIC18 core (pic18core.h) once the
// executive is in program memory, the debug vector at 0x200028 (4 bytes: a GOTO to it; the
// J-series parts have none) and the DEBUG bit of the configuration on.
#include "sim/core/simtarget.h"

#include <bit>

#include "sim/core/pic18core.h"

namespace tethra::sim {

namespace {

constexpr uint32_t kUserIdAddress = 0x200000;
constexpr uint32_t kConfigAddress = 0x300000;
constexpr uint32_t kDeviceIdAddress = 0x3FFFFE;
constexpr size_t kUserIdBytes = 8;
constexpr uint32_t kJSeriesConfigBytes = 8;
constexpr size_t kBootProtectionCell = 9;
constexpr uint32_t kBootProtectionBit = 0x40;
constexpr uint32_t kBootBlockBytes = 0x200;
constexpr size_t kConfigProtectionCell = 11;
constexpr uint32_t kConfigProtectionBit = 0x20;
constexpr size_t kProcessorModeCell = 4;
constexpr uint32_t kProcessorModeBits = 0x03;
constexpr uint32_t kMicroprocessorBootBlock = 1;
constexpr uint32_t kMicroprocessor = 2;
constexpr uint32_t kDebugVectorAddress = 0x200028;
constexpr size_t kDebugVectorBytes = 4;

class TPic18Target : public TSimTarget {
 public:
  explicit TPic18Target(const TChipDefinition& chip) : TSimTarget(chip, 1, 1, 0xFF) {
    // J-series configuration words start 8 bytes before the end of program memory and shadow
    // the program cells there.
    const size_t programBytes = 2 * size_t(chip.programWords);
    configAddress_ =
        chip.configInProgram ? uint32_t(programBytes - kJSeriesConfigBytes) : kConfigAddress;
    Layout(programBytes, kUserIdBytes, {chip.deviceId & 0xFF, (chip.deviceId >> 8) & 0xFF});
    if (chip.executive) {
      if (!chip.configInProgram)
        Cells(TMemory::kDebugVector).assign(kDebugVectorBytes, 0xFF);
      AttachCore();
    }
  }

  bool DebugEntryInPlace() const override {
    if (!chip_.executive)
      return true;
    const TDebugExecutive& executive = *chip_.executive;
    const std::vector<uint32_t>& program = Cells(TMemory::kProgram);
    for (size_t i = 0; i < executive.code.size(); ++i) {
      const size_t at = executive.address + i;
      if (at >= program.size() || program[at] != (executive.code[i] & 0xFF))
        return false;
    }
    if (!chip_.configInProgram) {
      const uint32_t high = ((executive.address >> 9) & 0xFFF) | 0xF000;
      const uint32_t jump[kDebugVectorBytes] = {(executive.address / 2) & 0xFF, 0xEF, high & 0xFF,
                                                high >> 8};
      for (size_t i = 0; i < kDebugVectorBytes; ++i)
        if (Cell(TMemory::kDebugVector, i) != jump[i])
          return false;
    }
    return executive.debugCell < CellCount(TMemory::kConfig) &&
           (Config(executive.debugCell) & executive.debugMask) != executive.debugOff;
  }

 protected:
  std::optional<TLocation> Locate(uint32_t address) const override {
    if (address >= configAddress_ && address - configAddress_ < CellCount(TMemory::kConfig))
      return TLocation{TMemory::kConfig, address - configAddress_};
    if (address < CellCount(TMemory::kProgram))
      return TLocation{TMemory::kProgram, address};
    if (address >= kUserIdAddress && address - kUserIdAddress < kUserIdBytes)
      return TLocation{TMemory::kUserId, address - kUserIdAddress};
    if (address >= kDeviceIdAddress && address - kDeviceIdAddress < 2)
      return TLocation{TMemory::kDeviceId, address - kDeviceIdAddress};
    if (address >= kDebugVectorAddress &&
        address - kDebugVectorAddress < CellCount(TMemory::kDebugVector))
      return TLocation{TMemory::kDebugVector, address - kDebugVectorAddress};
    return std::nullopt;
  }

  uint32_t CellAddress(TMemory memory, size_t index) const override {
    switch (memory) {
      case TMemory::kProgram:
      case TMemory::kEeprom:
        return uint32_t(index);
      case TMemory::kUserId:
        return kUserIdAddress + uint32_t(index);
      case TMemory::kConfig:
        return configAddress_ + uint32_t(index);
      case TMemory::kDeviceId:
        return kDeviceIdAddress + uint32_t(index);
      case TMemory::kDebugVector:
        return kDebugVectorAddress + uint32_t(index);
      case TMemory::kCalibrationBackup:
        return 0;
    }
    return 0;
  }

  bool ProtectedCell(TMemory memory, size_t index) const override {
    if (memory != TMemory::kProgram)
      return TSimTarget::ProtectedCell(memory, index);
    if (ProgramMemorySwitchedOff(index))
      return true;
    if (HasBootProtection() && index < kBootBlockBytes &&
        (Config(kBootProtectionCell) & kBootProtectionBit) == 0)
      return true;
    const TProtectionBits& group = chip_.programProtection;
    const int blocks = std::popcount(group.mask);
    if (group.cell < 0 || size_t(group.cell) >= CellCount(TMemory::kConfig) || blocks == 0)
      return false;
    const size_t programBytes = 2 * size_t(chip_.programWords);
    const int block = int(index * size_t(blocks) / programBytes);
    uint32_t bit = group.mask;
    for (int i = 0; i < block; ++i)
      bit &= bit - 1;  // drop the lowest set bits of the blocks before this one
    bit &= ~(bit - 1);
    return (Config(size_t(group.cell)) & bit) == 0;
  }

  uint32_t ProtectionBits(size_t index) const override {
    uint32_t bits = TSimTarget::ProtectionBits(index);
    if (index == kBootProtectionCell && HasBootProtection())
      bits |= kBootProtectionBit;
    return bits;
  }

  void ReleaseProgramProtection() override {
    TSimTarget::ReleaseProgramProtection();
    if (HasBootProtection())
      ReleaseProtection({int(kBootProtectionCell), kBootProtectionBit});
  }

  void WriteConfigCell(size_t index, uint32_t value, bool eraseFirst) override {
    if (chip_.configInProgram)
      return TSimTarget::WriteConfigCell(index, value, eraseFirst);
    const bool guarded = CellCount(TMemory::kConfig) > kConfigProtectionCell &&
                         (ConfigMask(kConfigProtectionCell) & kConfigProtectionBit) != 0 &&
                         (Config(kConfigProtectionCell) & kConfigProtectionBit) == 0;
    if (!guarded)
      WriteConfigKeepingProtection(index, value);
  }

 private:
  uint32_t Config(size_t index) const { return Cell(TMemory::kConfig, index); }
  uint16_t FetchProgram(uint32_t address) const {
    const std::vector<uint32_t>& program = Cells(TMemory::kProgram);
    if (address + 1 >= program.size() || ProgramMemorySwitchedOff(address))
      return 0xFFFF;
    return uint16_t(program[address] | program[address + 1] << 8);
  }
  void AttachCore() {
    const TPic18CoreShape shape{.programBytes = uint32_t(CellCount(TMemory::kProgram)),
                                .accessSplit = chip_.accessSplit};
    Debug().AttachCpu(std::make_unique<TPic18Core>(
                          shape, [this](uint32_t address) { return FetchProgram(address); }),
                      chip_.executive->address);
  }
  bool ProgramMemorySwitchedOff(size_t index) const {
    if (!chip_.processorModes || CellCount(TMemory::kConfig) <= kProcessorModeCell)
      return false;
    const uint32_t mode = Config(kProcessorModeCell) & kProcessorModeBits;
    return mode == kMicroprocessor ||
           (mode == kMicroprocessorBootBlock && index >= kBootBlockBytes);
  }
  bool HasBootProtection() const {
    return !chip_.configInProgram && CellCount(TMemory::kConfig) > kBootProtectionCell &&
           (ConfigMask(kBootProtectionCell) & kBootProtectionBit) != 0;
  }

  uint32_t configAddress_ = kConfigAddress;
};

}  // namespace

std::unique_ptr<TSimTarget> MakePic18Target(const TChipDefinition& chip) {
  return std::make_unique<TPic18Target>(chip);
}

}  // namespace tethra::sim
