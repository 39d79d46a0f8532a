#include "sim/core/chipsource.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "common/chipmemory.h"
#include "common/pc_chipr.h"

namespace tethra::sim {

namespace {

constexpr uint32_t kUserIdWords = 4;
constexpr uint32_t kMcpProgramAddress = 0x10;

// The firmware algorithms (access modes) a chip's algorithm number stands for, per family:
// the program-only mode first, then the erase-then-program variant where there is one.
struct TAlgorithmModes {
  uint8_t algorithm;
  uint8_t programOnly;
  int eraseThenProgram;  // -1: none
};

constexpr TAlgorithmModes kPic16Algorithms[] = {
    {1, 17, 16},  {2, 19, 18}, {8, 22, 21},  {9, 27, 4},   {11, 26, 25}, {28, 8, 15},
    {29, 9, 30},  {6, 20, -1}, {7, 23, -1},  {10, 24, -1}, {12, 28, -1}, {13, 31, -1},
    {16, 29, -1}, {18, 0, -1}, {19, 1, -1},  {21, 2, -1},  {24, 3, -1},  {25, 7, -1},
    {26, 5, -1},  {27, 6, -1}, {32, 10, -1}, {34, 11, -1}, {35, 12, -1}, {37, 13, -1},
    {38, 14, -1}, {43, 9, -1},
};
constexpr TAlgorithmModes kPic18Algorithms[] = {
    {3, 40, 43},  {4, 41, 44},  {5, 42, 45},  {14, 32, 46}, {15, 33, 47},
    {17, 34, 48}, {22, 36, -1}, {23, 35, -1}, {30, 37, 49}, {31, 38, 50},
    {33, 39, -1}, {36, 52, -1}, {42, 55, 54}, {44, 57, 56}, {45, 59, 58},
};
constexpr TAlgorithmModes kDspicAlgorithms[] = {
    {20, 64, -1},
    {39, 65, -1},
    {40, 66, -1},
    {41, 67, -1},
};

template <size_t N>
std::vector<uint8_t> ModesOf(const TAlgorithmModes (&table)[N], uint8_t algorithm,
                             bool eraseThenProgram) {
  for (const TAlgorithmModes& entry : table) {
    if (entry.algorithm != algorithm)
      continue;
    std::vector<uint8_t> modes = {entry.programOnly};
    if (eraseThenProgram && entry.eraseThenProgram >= 0)
      modes.push_back(uint8_t(entry.eraseThenProgram));
    return modes;
  }
  return {};
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The configuration cell and bits of an option of word `word` (numbered from 1).
std::pair<int, uint32_t> CellOf(TFamily family, uint8_t word, uint16_t mask) {
  if (family != TFamily::kPic18)
    return {word - 1, mask};
  const int cell = 2 * (word - 1);
  return (mask & 0xFF) != 0 ? std::pair{cell, uint32_t(mask & 0xFF)}
                            : std::pair{cell + 1, uint32_t(mask >> 8)};
}

void AddBits(TProtectionBits& bits, std::pair<int, uint32_t> cell) {
  if (bits.cell < 0 || bits.cell == cell.first) {
    bits.cell = cell.first;
    bits.mask |= cell.second;
  }
}

// Configuration cells, their implemented bits and the protection groups from the options.
void ConfigFromOptions(const TChipRecord& record, const TStringTable& strings, uint8_t words,
                       TChipDefinition& chip) {
  const bool pic18 = chip.family == TFamily::kPic18;
  const size_t cells = pic18 ? 2 * size_t(words) : words;
  if (chip.family == TFamily::kPic16) {
    chip.configBlank.assign(cells, chip.twelveBitCore ? 0x0FFF : 0x3FFF);
  } else if (chip.configInProgram) {
    chip.configBlank.assign(cells, pic18 ? 0xFF : 0xFFFFFF);
  } else {
    chip.configBlank.assign(cells, 0);
    for (const NamedFuse& fuse : NamedFuses(record, strings)) {
      if (fuse.Option.Word == 0 || fuse.Option.Word > words)
        continue;
      const uint16_t mask = fuse.Option.Mask;
      if (pic18) {
        chip.configBlank[2 * (fuse.Option.Word - 1)] |= mask & 0xFF;
        chip.configBlank[2 * (fuse.Option.Word - 1) + 1] |= mask >> 8;
      } else {
        chip.configBlank[fuse.Option.Word - 1] |= mask;
      }
    }
    chip.configImplemented = chip.configBlank;  // erased configuration bits read 1
  }
  for (const NamedFuse& fuse : NamedFuses(record, strings)) {
    const std::string& name = fuse.Name;
    if (!EndsWith(name, "_OFF") || fuse.Option.Word == 0 || fuse.Option.Word > words)
      continue;
    const std::string field = name.substr(0, name.size() - 4);
    const auto cell = CellOf(chip.family, fuse.Option.Word, fuse.Option.Mask);
    if (field == "CPD")
      AddBits(chip.eepromProtection, cell);
    else if (field == "CP" || field == "GCP" ||
             (field.size() == 3 && field[0] == 'C' && field[1] == 'P' && std::isdigit(field[2])))
      AddBits(chip.programProtection, cell);
  }
}

TFamily FamilyOf(uint8_t family) {
  switch (family) {
    case kFamilyPic18:
      return TFamily::kPic18;
    case kFamily16Bit:
      return TFamily::kDspic;
    default:
      return TFamily::kPic16;
  }
}

// The chip's debug-information record (its executive); none for a part without one.
std::optional<TChipRecord> DebugInfoOf(TChipDatabase& database, const TChipRecord& chip) {
  TChipRecord debug;
  if (chip.DebugInfoKey() == 0 || !database.FindDebugInfoRecord(chip.DebugInfoKey(), debug))
    return std::nullopt;
  return debug;
}

// The executive of a 14-bit part's debug-information record and its DEBUG configuration bits;
// none for a part without either.
std::optional<TDebugExecutive> ExecutiveOf(TChipDatabase& database, const TChipRecord& chip,
                                           const TStringTable& strings) {
  const std::optional<TChipRecord> debug = DebugInfoOf(database, chip);
  if (!debug)
    return std::nullopt;
  TDebugExecutive executive;
  executive.address = debug->ExecutiveAddress();
  for (size_t i = 0; i < debug->ExecutiveLength(); ++i) {
    const size_t at = kDebugCodeOffset + 2 * i;
    if (at + 1 >= debug->Bytes.size())
      return std::nullopt;
    executive.code.push_back(uint32_t(debug->Bytes[at]) | uint32_t(debug->Bytes[at + 1]) << 8);
  }
  for (const NamedFuse& fuse : NamedFuses(chip, strings)) {
    if (fuse.Name == "NODEBUG" && fuse.Option.Word == 1) {
      executive.debugMask = fuse.Option.Mask;
      executive.debugOff = fuse.Option.Value & fuse.Option.Mask;
    }
  }
  if (executive.debugMask == 0)
    return std::nullopt;
  return executive;
}

// The PIC18 executive of the chip's debug-information record, in bytes. Every PIC18 part keeps
// its DEBUG bit in bit 7 of configuration byte 6 (the J-series parts in byte 0: their
// configuration is reached through the last bytes of program memory), active low.
std::optional<TDebugExecutive> Pic18ExecutiveOf(TChipDatabase& database, const TChipRecord& chip,
                                                bool jSeries) {
  const std::optional<TChipRecord> debug = DebugInfoOf(database, chip);
  if (!debug)
    return std::nullopt;
  TDebugExecutive executive;
  executive.address = debug->ExecutiveAddress();
  const std::span<const uint8_t> code = debug->ExecutiveCode(debug->ExecutiveLength());
  executive.code.assign(code.begin(), code.end());
  executive.debugCell = jSeries ? 0 : 6;
  executive.debugMask = 0x80;
  executive.debugOff = 0x80;
  return executive;
}

// The 16-bit executive of the chip's debug-information record: its program-counter address and
// its instruction words (three bytes each in the record, four file bytes each in its length).
// The DEBUG bits are the DEBUG option's where the part has one (dsPIC30F FICD bit 15, PIC24FJ
// CONFIG1 bit 11); the dsPIC33F and PIC24H parts keep theirs in bit 7 of FICD, the eighth word.
constexpr uint8_t kFicdWord = 8;
constexpr uint32_t kFicdDebugBit = 0x80;

std::optional<TDebugExecutive> DspicExecutiveOf(TChipDatabase& database, const TChipRecord& chip,
                                                const TStringTable& strings) {
  const std::optional<TChipRecord> debug = DebugInfoOf(database, chip);
  if (!debug)
    return std::nullopt;
  TDebugExecutive executive;
  executive.address = debug->ExecutiveAddress();
  const std::span<const uint8_t> code = debug->ExecutiveCode(debug->ExecutiveLength() / 4 * 3);
  for (size_t at = 0; at + 2 < code.size(); at += 3)
    executive.code.push_back(uint32_t(code[at]) | uint32_t(code[at + 1]) << 8 |
                             uint32_t(code[at + 2]) << 16);
  auto [cell, mask] = CellOf(TFamily::kDspic, kFicdWord, kFicdDebugBit);
  uint32_t off = kFicdDebugBit;
  for (const NamedFuse& fuse : NamedFuses(chip, strings)) {
    if (fuse.Name == "DEBUG_OFF") {
      std::tie(cell, mask) = CellOf(TFamily::kDspic, fuse.Option.Word, fuse.Option.Mask);
      off = fuse.Option.Value & fuse.Option.Mask;
    }
  }
  executive.debugCell = size_t(cell);
  executive.debugMask = mask;
  executive.debugOff = off;
  return executive;
}

// The older PIC18 parts (PIC18FXX2 and the 6X20/8X20 ones) split the access bank at 0x80, the
// later ones at 0x60.
uint8_t AccessSplitOf(const std::string& name) {
  const std::string digits = name.substr(std::min<size_t>(name.size(), 6));
  const bool older =
      digits.size() == 3 || (digits.size() == 4 && digits[2] == '2' && digits[3] == '0' &&
                             (digits[0] == '6' || digits[0] == '8'));
  return older ? 0x80 : 0x60;
}

}  // namespace

std::string DefaultChipDatabase() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return {};
  std::filesystem::path install = exe.parent_path();
  if (!std::filesystem::exists(install / "lib"))
    install = install.parent_path();
  return (install / "share" / "tethra" / "devices4.dat").string();
}

std::optional<TChipDefinition> ChipFromDatabase(const std::string& path, const std::string& name) {
  if (path.empty())
    return std::nullopt;
  TChipDatabase database(path);
  TChipRecord record;
  try {
    if (!database.FindChipRecord(name, record) || !record.IsKind(RecordKind::Chip))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const TStringTable& strings = database.Strings();
  const ChipMemoryMap map = MemoryMapOf(record, strings);

  TChipDefinition chip;
  chip.name = map.Name;
  chip.family = FamilyOf(map.Family);
  chip.twelveBitCore = map.Family == kFamily12Bit;
  chip.deviceId = map.DeviceIdAddress ? map.DeviceId : 0;
  chip.programWords = map.ProgramWords;
  chip.eepromBytes = map.EepromBytes;
  chip.configInProgram = map.ConfigInProgramMemory;
  if (chip.twelveBitCore)
    chip.configAddress = map.ConfigAddress;
  // The J-series parts enter programming mode with the low-voltage key sequence and run at 3.3 V.
  chip.keyEntry = map.ConfigInProgramMemory;
  chip.vdd = chip.keyEntry ? 3.3 : 5.0;
  ConfigFromOptions(record, strings, map.ConfigWords, chip);
  chip.processorModes = chip.family == TFamily::kPic18 && record.Pic18ConfigFlag();
  // The bandgap parts leave the factory with calibration bits 12-13 of the configuration word
  // set to a part-specific value; an erase sets them to 1 like every other bit.
  if (record.KeepsBandgapBits() && chip.configBlank.size() == 1)
    chip.configFactory = {chip.configBlank[0] & ~0x1000u};
  if (map.CalibrationWordAddress)
    chip.calibration =
        TCalibrationWord{*map.CalibrationWordAddress, chip.twelveBitCore ? 0x0C70u : 0x3480u};
  if (record.HasCalibrationWord())
    chip.calibrationRegister = record.CalibrationRegister();
  if (chip.family == TFamily::kPic16 && !chip.twelveBitCore)
    chip.executive = ExecutiveOf(database, record, strings);
  if (chip.family == TFamily::kPic18) {
    chip.executive = Pic18ExecutiveOf(database, record, chip.configInProgram);
    chip.accessSplit = AccessSplitOf(chip.name);
  }
  if (chip.family == TFamily::kDspic)
    chip.executive = DspicExecutiveOf(database, record, strings);
  // The baseline parts keep a backup of the calibration word right after their four user ID
  // words (PIC10F200: 0x104; PIC12F508: 0x204; PIC12F509: 0x404).
  if (chip.calibration && chip.twelveBitCore && map.UserIdAddress)
    chip.calibrationBackup = *map.UserIdAddress + kUserIdWords;
  // The MCP250XX devices (the MCP algorithm) have their configuration memory from word 0x10.
  if (record.Algorithm() == ChipAlgorithm::Mcp250xx)
    chip.programAddress = kMcpProgramAddress;
  const bool eraseThenProgram = record.ThreeVoltProgramming();
  // The tables above are kept apart from the driver's chip algorithm table, so that a wrong
  // entry in either shows as a refused write in the tests.
  const uint8_t algorithm = static_cast<uint8_t>(record.Algorithm());
  switch (chip.family) {
    case TFamily::kPic16:
      chip.accessModes = ModesOf(kPic16Algorithms, algorithm, eraseThenProgram);
      break;
    case TFamily::kPic18:
      chip.accessModes = ModesOf(kPic18Algorithms, algorithm, eraseThenProgram);
      break;
    case TFamily::kDspic:
      chip.accessModes = ModesOf(kDspicAlgorithms, algorithm, eraseThenProgram);
      break;
  }
  // Family flash timings of the built-in parts.
  for (const TChipDefinition& known : BuiltInChips())
    if (known.family == chip.family && known.keyEntry == chip.keyEntry) {
      chip.times = known.times;
      break;
    }
  return chip;
}

std::optional<TChipDefinition> FindChip(const std::string& name, const std::string& databasePath) {
  if (std::optional<TChipDefinition> chip = ChipFromDatabase(databasePath, name))
    return chip;
  return FindBuiltInChip(name);
}

void SetChipRevision(TChipDefinition& chip, uint32_t revision) {
  if (chip.family == TFamily::kDspic)
    chip.deviceRevision = revision & 0xFFFFFF;
  else
    chip.deviceId = (chip.deviceId & ~0x1Fu) | (revision & 0x1F);
}

}  // namespace tethra::sim
