#include "sim/core/simtarget.h"

#include <cmath>

namespace tethra::sim {

std::unique_ptr<TSimTarget> TSimTarget::Create(const TChipDefinition& chip) {
  switch (chip.family) {
    case TFamily::kPic16:
      return MakePic16Target(chip);
    case TFamily::kPic18:
      return MakePic18Target(chip);
    case TFamily::kDspic:
      return MakeDspicTarget(chip);
  }
  return nullptr;
}

TSimTarget::TSimTarget(const TChipDefinition& chip, int bytesPerCell, int addressStep,
                       uint32_t cellMask)
    : chip_(chip),
      cellMask_(cellMask),
      bytesPerCell_(bytesPerCell),
      addressStep_(addressStep),
      debug_(chip.family, chip.programWords * (chip.family == TFamily::kPic16 ? 1 : 2)) {}

void TSimTarget::Layout(size_t programCells, size_t userIdCells, std::vector<uint32_t> deviceId) {
  Cells(TMemory::kProgram).assign(programCells, cellMask_);
  Cells(TMemory::kUserId).assign(userIdCells, cellMask_);
  Cells(TMemory::kConfig) = chip_.configBlank;
  if (chip_.configFactory.size() == chip_.configBlank.size())
    Cells(TMemory::kConfig) = chip_.configFactory;
  Cells(TMemory::kDeviceId) = std::move(deviceId);
  Cells(TMemory::kEeprom).assign(chip_.eepromBytes, 0xFF);
  if (chip_.calibration) {
    const std::optional<TLocation> at = Locate(chip_.calibration->address);
    if (at && at->memory == TMemory::kProgram)
      Cells(TMemory::kProgram)[at->index] = chip_.calibration->value & cellMask_;
    // The factory writes the same value into the backup location, where there is one.
    if (chip_.calibrationBackup)
      Cells(TMemory::kCalibrationBackup).assign(1, chip_.calibration->value & cellMask_);
  }
}

bool TSimTarget::Responds(const TAccessMode& mode, bool vppOn) const {
  if (mode.family != chip_.family)
    return false;
  return chip_.keyEntry ? mode.keyEntry : vppOn;
}

bool TSimTarget::RunsAlgorithm(const TAccessMode& mode) const {
  if (mode.family != chip_.family)
    return false;
  if (chip_.accessModes.empty())
    return true;
  for (uint8_t accepted : chip_.accessModes)
    if (accepted == mode.mode)
      return true;
  return false;
}

uint32_t TSimTarget::ConfigMask(size_t index) const {
  if (index < chip_.configImplemented.size())
    return chip_.configImplemented[index];
  if (chip_.family == TFamily::kPic16 || chip_.configInProgram)
    return cellMask_;
  return index < chip_.configBlank.size() ? chip_.configBlank[index] : 0;
}

uint32_t TSimTarget::Blank(TMemory memory, size_t index) const {
  switch (memory) {
    case TMemory::kProgram:
    case TMemory::kUserId:
    case TMemory::kCalibrationBackup:
    case TMemory::kDebugVector:
      return cellMask_;
    case TMemory::kConfig:
      return chip_.configBlank.at(index);
    case TMemory::kDeviceId:
      return Cell(memory, index);
    case TMemory::kEeprom:
      return 0xFF;
  }
  return 0;
}

void TSimTarget::SetCell(TMemory memory, size_t index, uint32_t value) {
  uint32_t mask = 0xFFFFFFFF;
  if (memory == TMemory::kProgram || memory == TMemory::kUserId ||
      memory == TMemory::kCalibrationBackup || memory == TMemory::kDebugVector)
    mask = cellMask_;
  else if (memory == TMemory::kEeprom)
    mask = 0xFF;
  Cells(memory).at(index) = value & mask;
}

uint32_t TSimTarget::AddressOf(TMemory memory, size_t index) const {
  return CellAddress(memory, index);
}

bool TSimTarget::GroupSet(const TProtectionBits& bits) const {
  if (bits.cell < 0 || size_t(bits.cell) >= Cells(TMemory::kConfig).size())
    return true;
  return (Cells(TMemory::kConfig)[size_t(bits.cell)] & bits.mask) == bits.mask;
}

bool TSimTarget::ProtectedCell(TMemory memory, size_t /*index*/) const {
  if (memory == TMemory::kProgram)
    return !GroupSet(chip_.programProtection);
  if (memory == TMemory::kEeprom)
    return !GroupSet(chip_.eepromProtection);
  return false;
}

uint32_t TSimTarget::ProtectionBits(size_t index) const {
  uint32_t bits = 0;
  for (const TProtectionBits& group : {chip_.programProtection, chip_.eepromProtection})
    if (group.cell >= 0 && size_t(group.cell) == index)
      bits |= group.mask;
  return bits;
}

void TSimTarget::ReleaseProtection(const TProtectionBits& bits) {
  std::vector<uint32_t>& config = Cells(TMemory::kConfig);
  if (bits.cell >= 0 && size_t(bits.cell) < config.size())
    config[size_t(bits.cell)] |= bits.mask & ConfigMask(size_t(bits.cell));
}

void TSimTarget::ReleaseProgramProtection() {
  ReleaseProtection(chip_.programProtection);
}

void TSimTarget::WriteConfigCell(size_t index, uint32_t value, bool eraseFirst) {
  uint32_t& cell = Cells(TMemory::kConfig)[index];
  const uint32_t mask = ConfigMask(index);
  if (chip_.configInProgram && eraseFirst)
    cell = (value & mask) | (cell & ~mask);
  else
    cell &= value | ~mask;
}

void TSimTarget::WriteConfigKeepingProtection(size_t index, uint32_t value) {
  uint32_t& cell = Cells(TMemory::kConfig)[index];
  const uint32_t mask = ConfigMask(index);
  const uint32_t protection = ProtectionBits(index) & mask;
  const uint32_t wanted = value & mask;
  // Protection can be switched on by a write but only an erase switches it off again.
  cell = (wanted & ~protection) | (cell & wanted & protection) | (cell & ~mask);
}

std::optional<size_t> TSimTarget::EepromIndex(uint32_t address) const {
  if (address < Cells(TMemory::kEeprom).size())
    return address;
  return std::nullopt;
}

uint32_t TSimTarget::ReadCell(uint32_t address) const {
  const std::optional<TLocation> at = Locate(address);
  if (!at || ProtectedCell(at->memory, at->index))
    return 0;
  return Cells(at->memory)[at->index];
}

void TSimTarget::WriteCell(uint32_t address, uint32_t value, bool eraseFirst) {
  const std::optional<TLocation> at = Locate(address);
  if (!at || ProtectedCell(at->memory, at->index))
    return;
  switch (at->memory) {
    case TMemory::kProgram:
    case TMemory::kUserId:
    case TMemory::kCalibrationBackup:
    case TMemory::kDebugVector: {
      uint32_t& cell = Cells(at->memory)[at->index];
      cell = eraseFirst ? (value & cellMask_) : (cell & value & cellMask_);
      break;
    }
    case TMemory::kConfig:
      WriteConfigCell(at->index, value, eraseFirst);
      break;
    case TMemory::kDeviceId:
    case TMemory::kEeprom:
      break;
  }
}

bool TSimTarget::ReadRom(uint32_t address, size_t count, std::string& out) const {
  if (address % uint32_t(addressStep_) != 0)
    return false;
  out.clear();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t cellAddress = address + uint32_t(addressStep_ * (i / size_t(bytesPerCell_)));
    const unsigned shift = 8 * unsigned(i % size_t(bytesPerCell_));
    out.push_back(char((ReadCell(cellAddress) >> shift) & 0xFF));
  }
  return true;
}

bool TSimTarget::WriteRom(uint32_t address, std::string_view data, bool eraseFirst,
                          double& busyMs) {
  if (address % uint32_t(addressStep_) != 0 || data.size() % size_t(bytesPerCell_) != 0)
    return false;
  const size_t cells = data.size() / size_t(bytesPerCell_);
  for (size_t c = 0; c < cells; ++c) {
    uint32_t value = 0;
    for (int b = 0; b < bytesPerCell_; ++b)
      value |= uint32_t(uint8_t(data[c * size_t(bytesPerCell_) + size_t(b)])) << (8 * b);
    WriteCell(address + uint32_t(addressStep_) * uint32_t(c), value, eraseFirst);
  }
  const double rows =
      std::ceil(double(cells) / double(std::max<uint32_t>(1, chip_.times.rowCells)));
  busyMs = rows * chip_.times.rowWriteMs;
  return true;
}

bool TSimTarget::ReadEeprom(uint32_t address, size_t count, std::string& out) const {
  out.clear();
  for (size_t i = 0; i < count; ++i) {
    const std::optional<size_t> index = EepromIndex(address + uint32_t(i));
    const bool readable = index && !ProtectedCell(TMemory::kEeprom, *index);
    out.push_back(char(readable ? Cells(TMemory::kEeprom)[*index] : 0));
  }
  return true;
}

bool TSimTarget::WriteEeprom(uint32_t address, std::string_view data, double& busyMs) {
  for (size_t i = 0; i < data.size(); ++i) {
    const std::optional<size_t> index = EepromIndex(address + uint32_t(i));
    if (index && !ProtectedCell(TMemory::kEeprom, *index))
      Cells(TMemory::kEeprom)[*index] = uint8_t(data[i]);  // EEPROM erases the byte it writes
  }
  busyMs = double(data.size()) * chip_.times.eepromByteMs;
  return true;
}

void TSimTarget::EraseMemory(TMemory memory) {
  std::vector<uint32_t>& cells = Cells(memory);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = Blank(memory, i);
}

// No erase reaches the baseline parts' backup calibration word: the firmware erases with the
// chip's address pointer at the configuration word, which leaves the test area alone.
void TSimTarget::Erase(TEraseType type, double& busyMs) {
  switch (type) {
    case TEraseType::kProgram:
      EraseMemory(TMemory::kProgram);
      EraseMemory(TMemory::kUserId);
      EraseMemory(TMemory::kDebugVector);
      if (chip_.configInProgram)
        EraseMemory(TMemory::kConfig);
      else
        ReleaseProgramProtection();
      break;
    case TEraseType::kEeprom:
      EraseMemory(TMemory::kEeprom);
      ReleaseProtection(chip_.eepromProtection);
      break;
    case TEraseType::kBulk:
      for (TMemory memory : {TMemory::kProgram, TMemory::kUserId, TMemory::kDebugVector,
                             TMemory::kConfig, TMemory::kEeprom})
        EraseMemory(memory);
      break;
  }
  busyMs = chip_.times.bulkEraseMs;
}

std::string TSimTarget::PeekRom(uint32_t address, size_t count) const {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t cellAddress = address + uint32_t(addressStep_ * (i / size_t(bytesPerCell_)));
    const unsigned shift = 8 * unsigned(i % size_t(bytesPerCell_));
    const std::optional<TLocation> at = Locate(cellAddress);
    const uint32_t value = at ? Cells(at->memory)[at->index] : 0;
    out.push_back(char((value >> shift) & 0xFF));
  }
  return out;
}

bool TSimTarget::PokeRom(uint32_t address, std::string_view data) {
  if (address % uint32_t(addressStep_) != 0 || data.size() % size_t(bytesPerCell_) != 0)
    return false;
  for (size_t c = 0; c < data.size() / size_t(bytesPerCell_); ++c) {
    const std::optional<TLocation> at = Locate(address + uint32_t(addressStep_) * uint32_t(c));
    if (!at)
      return false;
    uint32_t value = 0;
    for (int b = 0; b < bytesPerCell_; ++b)
      value |= uint32_t(uint8_t(data[c * size_t(bytesPerCell_) + size_t(b)])) << (8 * b);
    SetCell(at->memory, at->index, value);
  }
  return true;
}

}  // namespace tethra::sim
