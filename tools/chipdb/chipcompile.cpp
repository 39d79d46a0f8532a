#include "tools/chipdb/chipcompile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/hextext.h"
#include "tools/chipdb/hexread.h"

namespace fs = std::filesystem;

namespace tethra::chipdb {

namespace {

constexpr int kMaxStringNumber = 0x3FF;

// The widest configuration word of a family and the highest word number its fuses may use.
uint16_t WordMask(int family) {
  switch (family) {
    case kFamily12Bit:
      return 0x0FFF;
    case kFamily14Bit:
    case kFamily14BitOther:
      return 0x3FFF;
    default:
      return 0xFFFF;
  }
}

int MaxWordNumber(const ChipDefinition& chip) {
  switch (chip.Family.value_or(-1)) {
    case kFamily12Bit:
      return 1;
    case kFamily14Bit:
    case kFamily14BitOther:
      return 2;
    case kFamilyPic18:
      return 7;
    case kFamily16Bit: {
      TChipRecord record;
      record.SetName(chip.Name.substr(0, kMaxRecordNameLength));
      record.SetU8(chipfield::kFamily, kFamily16Bit);
      record.SetU8(chipfield::kAlgorithm, static_cast<uint8_t>(chip.Algorithm.value_or(0)));
      return ConfigWordCount(record, TStringTable());
    }
    default:
      return 63;
  }
}

std::string Hex(uint32_t value) {
  return "0x" + UpperHex(value, 1);
}

// Option names in the order they first appear: string number = position + 1.
std::vector<std::string> CollectStrings(const DefinitionSet& set) {
  std::vector<std::string> strings;
  std::set<std::string> seen;
  for (const ChipDefinition& chip : set.Chips) {
    for (const FuseDefinition& fuse : chip.Fuses) {
      if (seen.insert(fuse.Name).second)
        strings.push_back(fuse.Name);
    }
  }
  return strings;
}

const DebugDefinition* FindDebug(const DefinitionSet& set, const std::string& label) {
  for (const DebugDefinition& debug : set.Debugs) {
    if (debug.Label == label)
      return &debug;
  }
  return nullptr;
}

class Checker {
 public:
  Checker(const DefinitionSet& set, const CompileOptions& options) : set_(set), options_(options) {}

  std::vector<Diagnostic> Run() {
    diagnostics_ = set_.Errors;
    CheckNames();
    for (const ChipDefinition& chip : set_.Chips)
      CheckChip(chip);
    CheckDeviceIds();
    CheckStringCount();
    for (const DebugDefinition& debug : set_.Debugs)
      CheckDebug(debug);
    return diagnostics_;
  }

 private:
  void Report(const SourcePlace& place, const std::string& message) {
    diagnostics_.push_back({place, message});
  }

  void CheckNames() {
    std::map<std::string, SourcePlace> seen;
    const auto note = [&](const std::string& name, const SourcePlace& place) {
      const auto [it, inserted] = seen.emplace(name, place);
      if (!inserted)
        Report(place,
               "duplicate name " + name + " (first defined at " + it->second.Describe() + ")");
    };
    for (const ChipDefinition& chip : set_.Chips)
      note(chip.Name, chip.Place);
    for (const DebugDefinition& debug : set_.Debugs)
      note(debug.Label, debug.Place);
  }

  void CheckChip(const ChipDefinition& chip) {
    const std::string who = chip.Name + ": ";
    if (chip.Name.size() > kMaxRecordNameLength)
      Report(chip.Place, who + "name longer than 58 characters");
    if (!chip.Name.empty() && chip.Name[0] == '@')
      Report(chip.Place, who + "chip names must not start with '@'");
    if (chip.Source.empty())
      Report(chip.Place, who + "no \"source\" document given");
    if (!chip.Family || *chip.Family > 7)
      Report(chip.Place, who + "\"family\" missing or above 7");
    if (!chip.ProgramWords)
      Report(chip.Place, who + "\"program\" size missing");
    if (chip.EepromBytes % 16 != 0)
      Report(chip.Place, who + "EEPROM size is not a multiple of 16 bytes");
    if (!chip.Algorithm)
      Report(chip.Place, who + "\"algorithm\" missing");
    else if (chip.Family && !AlgorithmFitsFamily(static_cast<ChipAlgorithm>(*chip.Algorithm),
                                                 static_cast<uint8_t>(*chip.Family)))
      Report(chip.Place, who + "algorithm " + std::to_string(*chip.Algorithm) +
                             " has no ICD algorithm code in family " +
                             std::to_string(*chip.Family));
    if (chip.KeepsBandgapBits && chip.Family != kFamily14Bit && chip.Family != kFamily14BitOther)
      Report(chip.Place, who + "\"bandgap\" is for 14-bit-core chips (family 1 or 7)");
    if (chip.Family == kFamily12Bit && chip.ConfigWordAddress == 0)
      Report(chip.Place, who + "a 12-bit-core chip needs its \"configaddr\"");
    if (chip.DeviceIdMask != 0 && (chip.DeviceId & chip.DeviceIdMask) == 0)
      Report(chip.IdPlace, who + "device ID AND mask is 0, so the ID never matches");
    if ((chip.DeviceId & ~chip.DeviceIdMask) != 0)
      Report(chip.IdPlace, who + "device ID has bits outside its mask");
    if (chip.Fuses.size() > static_cast<size_t>(kMaxFuseOptions))
      Report(chip.Place, who + "more than 150 fuse options");
    if (!chip.DebugLabel.empty())
      CheckDebugReference(chip);
    if (chip.Family)
      CheckFuses(chip);
  }

  void CheckFuses(const ChipDefinition& chip) {
    const uint16_t width = WordMask(*chip.Family);
    const int maxWord = MaxWordNumber(chip);
    for (const FuseDefinition& fuse : chip.Fuses) {
      const std::string who = chip.Name + " option " + fuse.Name + ": ";
      if (fuse.Mask == 0)
        Report(fuse.Place, who + "mask is 0");
      if ((fuse.Value & ~fuse.Mask) != 0)
        Report(fuse.Place,
               who + "value " + Hex(fuse.Value) + " has bits outside mask " + Hex(fuse.Mask));
      if ((fuse.Mask & ~width) != 0)
        Report(fuse.Place, who + "mask " + Hex(fuse.Mask) + " reaches past the " + Hex(width) +
                               " of a configuration word");
      if (fuse.Word < 1 || fuse.Word > maxWord)
        Report(fuse.Place, who + "configuration word " + std::to_string(fuse.Word) + " outside 1-" +
                               std::to_string(maxWord));
    }
  }

  void CheckDebugReference(const ChipDefinition& chip) {
    const DebugDefinition* debug = FindDebug(set_, chip.DebugLabel);
    if (debug == nullptr) {
      Report(chip.DebugPlace, chip.Name + ": no debug definition " + chip.DebugLabel);
      return;
    }
    const auto [it, inserted] = debugFamilies_.emplace(debug->Label, chip.Family.value_or(-1));
    if (!inserted && it->second != chip.Family.value_or(-1))
      Report(chip.DebugPlace, chip.Name + ": debug definition " + debug->Label +
                                  " is shared by chips of different families");
  }

  // Detection searches one family at a time and takes the first match, so two chips of a
  // family that some ID would both match make the second unreachable for that ID.
  void CheckDeviceIds() {
    const std::vector<ChipDefinition>& chips = set_.Chips;
    for (size_t i = 0; i < chips.size(); ++i) {
      for (size_t j = i + 1; j < chips.size(); ++j) {
        const ChipDefinition& a = chips[i];
        const ChipDefinition& b = chips[j];
        if (a.Family != b.Family || a.DeviceIdMask == 0 || b.DeviceIdMask == 0)
          continue;
        if ((a.DeviceId & a.DeviceIdMask) == 0 || (b.DeviceId & b.DeviceIdMask) == 0)
          continue;
        if (((a.DeviceId ^ b.DeviceId) & a.DeviceIdMask & b.DeviceIdMask) == 0) {
          Report(b.IdPlace, b.Name + ": device ID " + Hex(b.DeviceId) + " mask " +
                                Hex(b.DeviceIdMask) + " and " + a.Name + " (" +
                                a.IdPlace.Describe() + ") would both match the same ID");
        }
      }
    }
  }

  void CheckStringCount() {
    const std::vector<std::string> strings = CollectStrings(set_);
    if (strings.size() <= static_cast<size_t>(kMaxStringNumber))
      return;
    const std::string& first = strings[kMaxStringNumber];
    for (const ChipDefinition& chip : set_.Chips) {
      for (const FuseDefinition& fuse : chip.Fuses) {
        if (fuse.Name == first) {
          Report(fuse.Place, "option name " + first + " would get string number " +
                                 std::to_string(kMaxStringNumber + 1) +
                                 ", past the 1023 the table can number");
          return;
        }
      }
    }
  }

  void CheckDebug(const DebugDefinition& debug) {
    const std::string who = debug.Label + ": ";
    if (debug.Label.size() < 2 || debug.Label[0] != '@' ||
        debug.Label.size() > kMaxRecordNameLength)
      Report(debug.Place, who + "debug labels start with '@' and have at most 58 characters");
    if (debug.Key < 1 || debug.Key > 255)
      Report(debug.Place, who + "\"key\" must be 1-255");
    else if (!keys_.emplace(debug.Key, debug.Label).second)
      Report(debug.Place,
             who + "key " + std::to_string(debug.Key) + " already used by " + keys_[debug.Key]);
    size_t entries = 0;
    for (const AliasDefinition& alias : debug.Aliases) {
      if (alias.Kind == 6 && alias.Length > 255)
        Report(alias.Place, who + "a moved range is at most 255 bytes long");
      entries += alias.Kind == 6 ? 2 : (alias.Length + 254) / 255;
    }
    if (entries > static_cast<size_t>(kMaxAliasEntries))
      Report(debug.Place, who + std::to_string(entries) + " alias entries, at most 47 fit");
    const auto family = debugFamilies_.find(debug.Label);
    if (family == debugFamilies_.end())
      return;  // no chip uses it; nothing to size the code by
    const ExecutiveCode code = LoadExecutiveCode(debug, family->second, options_);
    if (!code.Error.empty())
      Report(debug.CodePlace.Line != 0 ? debug.CodePlace : debug.Place, who + code.Error);
  }

  const DefinitionSet& set_;
  const CompileOptions& options_;
  std::vector<Diagnostic> diagnostics_;
  std::map<std::string, int> debugFamilies_;
  std::map<int, std::string> keys_;
};

std::string ResolveCodeFile(const DebugDefinition& debug, const CompileOptions& options) {
  std::vector<fs::path> folders = {fs::path(debug.CodePlace.File).parent_path()};
  for (const std::string& folder : options.IncludeDirs)
    folders.emplace_back(folder);
  for (const fs::path& folder : folders) {
    std::error_code error;
    const fs::path candidate = folder / debug.CodeFile;
    if (fs::is_regular_file(candidate, error))
      return candidate.string();
  }
  return {};
}

// Program-memory bytes of a HEX file in the executive's range, packed as the record keeps them.
ExecutiveCode CodeFromHex(const DebugDefinition& debug, int family, const std::string& path,
                          size_t count) {
  ExecutiveCode code;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const std::map<uint32_t, uint8_t> memory = ReadIntelHex(text.str(), error);
  if (!error.empty()) {
    code.Error = debug.CodeFile + ": " + error;
    return code;
  }
  const bool wide = family == kFamily16Bit;
  const uint32_t executive = debug.CodeOrigin.value_or(debug.ExecutiveAddress);
  const uint32_t start = family == kFamilyPic18 ? executive : 2 * executive;
  for (uint32_t address = start; code.Bytes.size() < count; ++address) {
    if (wide && address % 4 == 3)
      continue;  // the phantom byte of a 24-bit word
    const auto found = memory.find(address);
    code.Bytes.push_back(found == memory.end() ? 0xFF : found->second);
  }
  return code;
}

}  // namespace

size_t ExecutiveByteCount(uint16_t length, int family) {
  if (family == kFamilyPic18)
    return length;
  if (family == kFamily16Bit)
    return length / 4 * 3;
  return 2u * length;
}

ExecutiveCode LoadExecutiveCode(const DebugDefinition& debug, int family,
                                const CompileOptions& options) {
  const size_t count = ExecutiveByteCount(debug.ExecutiveLength, family);
  ExecutiveCode code;
  if (count > kDebugCodeCapacity) {
    code.Error = "executive of " + std::to_string(count) + " bytes does not fit the record's " +
                 std::to_string(kDebugCodeCapacity);
    return code;
  }
  if (!debug.CodeFile.empty()) {
    const std::string path = ResolveCodeFile(debug, options);
    if (path.empty()) {
      code.Error = "executive file " + debug.CodeFile + " not found";
      return code;
    }
    return CodeFromHex(debug, family, path, count);
  }
  const size_t perWord = family == kFamily16Bit ? 3 : 2;
  for (const uint32_t word : debug.CodeWords) {
    for (size_t i = 0; i < perWord; ++i)
      code.Bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  if (code.Bytes.size() != count) {
    code.Error = "executive code has " + std::to_string(code.Bytes.size()) +
                 " bytes, its length stands for " + std::to_string(count);
  }
  return code;
}

std::vector<Diagnostic> CheckDefinitions(const DefinitionSet& set, const CompileOptions& options) {
  return Checker(set, options).Run();
}

std::vector<TChipRecord> StringTableRecords(const std::vector<std::string>& strings) {
  std::string blob;
  for (const std::string& text : strings) {
    if (!blob.empty())
      blob += '\0';
    blob += text;
  }
  // Every record but the last is filled to its end, so no record's payload stops early at a
  // pair of NULs; the last record's padding ends the table.
  std::vector<TChipRecord> records;
  size_t at = 0;
  do {
    TChipRecord record;
    record.SetName("@STRINGS");
    record.SetKind(RecordKind::Strings);
    const size_t take = std::min(kStringRecordPayload, blob.size() - at);
    std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(at), take, record.Bytes.begin() + 60);
    at += take;
    records.push_back(record);
  } while (at < blob.size());
  return records;
}

CompiledDatabase CompileDefinitions(const DefinitionSet& set, const CompileOptions& options) {
  CompiledDatabase database;
  const std::vector<std::string> strings = CollectStrings(set);
  std::map<std::string, uint16_t> numbers;
  for (size_t i = 0; i < strings.size(); ++i)
    numbers[strings[i]] = static_cast<uint16_t>(i + 1);
  std::map<std::string, int> debugFamilies;

  for (const ChipDefinition& chip : set.Chips) {
    TChipRecord record;
    record.SetName(chip.Name);
    record.SetKind(RecordKind::Chip);
    record.SetU8(chipfield::kFamily, static_cast<uint8_t>(chip.Family.value_or(0)));
    record.SetU16(chipfield::kCoffProcessorId, chip.CoffId);
    record.SetU32(chipfield::kProgramWords, chip.ProgramWords.value_or(0));
    record.SetU16(chipfield::kEepromUnits, static_cast<uint16_t>(chip.EepromBytes / 16));
    record.SetU16(chipfield::kConfigWordAddress, chip.ConfigWordAddress);
    record.SetU8(chipfield::kPic18ConfigFlag, chip.Pic18ProcessorModeFlag ? 1 : 0);
    record.SetU16(chipfield::kDeviceId, chip.DeviceId);
    record.SetU16(chipfield::kDeviceIdMask, chip.DeviceIdMask);
    record.SetU8(chipfield::kAlgorithm, static_cast<uint8_t>(chip.Algorithm.value_or(0)));
    if (const DebugDefinition* debug = FindDebug(set, chip.DebugLabel)) {
      record.SetU8(chipfield::kDebugInfoKey, static_cast<uint8_t>(debug->Key));
      debugFamilies.emplace(debug->Label, chip.Family.value_or(0));
    }
    record.SetU8(chipfield::kIcdReleased, chip.Released ? 1 : 0);
    record.SetU8(chipfield::kNeedsHeaderBoard, chip.NeedsHeaderBoard ? 1 : 0);
    record.SetU8(chipfield::kThreeVoltProgramming, chip.ThreeVolt ? 1 : 0);
    record.SetU8(chipfield::kKeepsBandgapBits, chip.KeepsBandgapBits ? 1 : 0);
    record.SetU8(chipfield::kCalibrationRegister, chip.CalibrationRegister);
    record.SetU8(chipfield::kCompilerBeta, chip.CompilerBeta ? 1 : 0);
    record.SetU32(chipfield::kUserIdAddress, chip.UserIdAddress);
    record.SetU8(chipfield::kPic18BreakpointKind, chip.Pic18BreakpointKind);
    int number = 0;
    for (const FuseDefinition& fuse : chip.Fuses) {
      record.SetFuse(++number, FuseOption{.Mask = fuse.Mask,
                                          .Value = fuse.Value,
                                          .NameNumber = numbers.at(fuse.Name),
                                          .Word = fuse.Word});
    }
    database.Records.push_back(record);
  }

  for (const DebugDefinition& debug : set.Debugs) {
    TChipRecord record;
    record.SetName(debug.Label);
    record.SetKind(RecordKind::DebugInfo);
    record.SetU32(debugfield::kExecutiveAddress, debug.ExecutiveAddress);
    record.SetU16(debugfield::kExecutiveLength, debug.ExecutiveLength);
    record.SetU16(debugfield::kStatusRegister, debug.StatusRegister);
    for (int i = 1; i <= kMaxAliasEntries; ++i)
      record.SetAlias(i, AliasEntry{});
    int entry = 0;
    for (const AliasDefinition& alias : debug.Aliases) {
      if (alias.Kind == 6) {
        record.SetAlias(++entry, AliasEntry{alias.Address, static_cast<uint8_t>(alias.Length), 6});
        record.SetAlias(++entry, AliasEntry{alias.Target, 0, 0});
        continue;
      }
      // Entries hold at most 255 bytes; a longer range continues in the next entries.
      for (uint32_t done = 0; done < alias.Length; done += 255) {
        const uint32_t piece = std::min<uint32_t>(255, alias.Length - done);
        record.SetAlias(++entry, AliasEntry{static_cast<uint16_t>(alias.Address + done),
                                            static_cast<uint8_t>(piece), alias.Kind});
      }
    }
    const auto family = debugFamilies.find(debug.Label);
    if (family != debugFamilies.end()) {
      const ExecutiveCode code = LoadExecutiveCode(debug, family->second, options);
      std::copy(code.Bytes.begin(), code.Bytes.end(), record.Bytes.begin() + debugfield::kCode);
    }
    record.SetU8(debugfield::kKey, static_cast<uint8_t>(debug.Key));
    database.Records.push_back(record);
  }

  for (const TChipRecord& record : StringTableRecords(strings))
    database.Records.push_back(record);
  return database;
}

std::vector<uint8_t> CompiledDatabase::Bytes() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(Records.size() * kChipRecordSize);
  for (const TChipRecord& record : Records)
    bytes.insert(bytes.end(), record.Bytes.begin(), record.Bytes.end());
  return bytes;
}

}  // namespace tethra::chipdb
