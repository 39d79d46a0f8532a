// The chip definitions the build compiled, cross-checked against gputils' own processor data
// (`gpasm -s -p PART`) and against the COFF files gpasm writes: family class, program memory,
// data EEPROM, ID locations, configuration addresses and word counts, option bits and COFF
// processor IDs. Every disagreement names the part and the field.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/pc_chipr.h"

namespace fs = std::filesystem;

namespace tethra {
namespace {

const std::string kDatabase = std::string(TETHRA_BUILD_DIR) + "/share/tethra/devices4.dat";

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, got);
  pclose(pipe);
  return output;
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What gputils knows about one processor.
struct GputilsPart {
  std::string Class;
  uint32_t ProgramSize = 0;  // words, or bytes for PIC16E
  std::optional<std::pair<uint32_t, uint32_t>> Idlocs, ConfigRange, Eeprom;
  std::optional<uint32_t> Config;
  std::map<uint32_t, uint32_t> ConfigMasks;  // configuration word address -> implemented bits
};

// The value after "Label :" on the line that starts with the label (after blanks).
std::optional<std::string> Field(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, label.size(), label) != 0)
      continue;
    const size_t colon = line.find(':', start + label.size());
    if (colon == std::string::npos || line.find_first_not_of(' ', start + label.size()) != colon) {
      continue;
    }
    return line.substr(colon + 1);
  }
  return std::nullopt;
}

// "0x2000 - 0x2003" and the like.
std::optional<std::pair<uint32_t, uint32_t>> Range(const std::string& text,
                                                   const std::string& label) {
  const std::optional<std::string> value = Field(text, label);
  unsigned first = 0;
  unsigned last = 0;
  if (!value || std::sscanf(value->c_str(), " 0x%x - 0x%x", &first, &last) != 2)
    return std::nullopt;
  return std::make_pair(first, last);
}

// Nothing when gputils does not know the part (it then lists every processor instead).
std::optional<GputilsPart> QueryGputils(const std::string& part) {
  const std::string text = Run("gpasm -s -p " + part);
  const std::optional<std::string> names = Field(text, "Names");
  if (!names || names->find(part) == std::string::npos)
    return std::nullopt;
  GputilsPart info;
  std::istringstream(Field(text, "Class").value_or("")) >> info.Class;
  std::istringstream(Field(text, "Program Size").value_or("0")) >> info.ProgramSize;
  info.Idlocs = Range(text, "Idlocs Range");
  info.ConfigRange = Range(text, "Config Range");
  info.Eeprom = Range(text, "EEPROM Range");
  unsigned config = 0;
  if (const std::optional<std::string> value = Field(text, "Config");
      value && std::sscanf(value->c_str(), " 0x%x", &config) == 1) {
    info.Config = config;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned address = 0;
    unsigned mask = 0;
    const size_t at = line.find("Config Word");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "Config Word : address = 0x%x, mask = 0x%x", &address,
                    &mask) == 2) {
      info.ConfigMasks[address] = mask;
    }
  }
  return info;
}

// The processor ID gpasm writes into an old-format COFF object for the processor.
std::optional<uint16_t> CoffIdFromGpasm(const fs::path& folder, const std::string& processor,
                                        const std::string& instruction) {
  const fs::path source = folder / "part.asm";
  const fs::path object = folder / "part.o";
  fs::remove(object);
  std::ofstream(source) << "\tprocessor " << processor << "\n\tcode\n\t" << instruction
                        << "\n\tend\n";
  Run("gpasm -C -c -q -o '" + object.string() + "' '" + source.string() + "'");
  std::ifstream in(object, std::ios::binary);
  uint8_t header[28] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header))
    return std::nullopt;
  if ((header[16] | header[17] << 8) != 16)  // no optional header
    return std::nullopt;
  return static_cast<uint16_t>(header[24] | header[25] << 8);
}

class GputilsCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gputils_check.XXXXXX";
    folder = mkdtemp(pattern);
    database.SetPath(kDatabase);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::vector<TChipRecord> Chips() {
    std::vector<TChipRecord> chips;
    const std::optional<std::vector<uint8_t>> bytes = ReadChipDatabaseFile(kDatabase);
    if (!bytes)
      return chips;
    const TChipDatabaseImage image = DecodeChipDatabase(*bytes, kDatabase);
    strings = image.Strings;
    for (const TChipRecord& record : image.Records) {
      if (record.IsKind(RecordKind::Chip))
        chips.push_back(record);
    }
    return chips;
  }

  void Disagree(const std::string& part, const std::string& field, uint64_t ours, uint64_t theirs) {
    char text[200];
    std::snprintf(text, sizeof text, "%s: %s: database 0x%llX, gputils 0x%llX", part.c_str(),
                  field.c_str(), static_cast<unsigned long long>(ours),
                  static_cast<unsigned long long>(theirs));
    problems.push_back(text);
  }
  void Check(const std::string& part, const std::string& field, uint64_t ours, uint64_t theirs) {
    if (ours != theirs)
      Disagree(part, field, ours, theirs);
  }

  void CheckPart(const TChipRecord& chip, const GputilsPart& info);
  void CheckOptions(const TChipRecord& chip, const GputilsPart& info, uint32_t firstWordAddress,
                    bool byteWords);

  fs::path folder;
  TChipDatabase database;
  TStringTable strings;
  std::vector<std::string> problems;
};

void GputilsCrossCheck::CheckOptions(const TChipRecord& chip, const GputilsPart& info,
                                     uint32_t firstWordAddress, bool byteWords) {
  const std::string name = chip.Name();
  for (const NamedFuse& fuse : NamedFuses(chip, strings)) {
    if (fuse.Name == "RESERVED")
      continue;  // the whole word by design
    uint32_t implemented = 0;
    if (byteWords) {  // PIC18: word n is the byte pair at first + 2 (n - 1)
      const uint32_t low = firstWordAddress + 2u * (fuse.Option.Word - 1);
      implemented = (info.ConfigMasks.contains(low) ? info.ConfigMasks.at(low) : 0) |
                    (info.ConfigMasks.contains(low + 1) ? info.ConfigMasks.at(low + 1) << 8 : 0);
    } else {
      const uint32_t address = firstWordAddress + fuse.Option.Word - 1;
      implemented = info.ConfigMasks.contains(address) ? info.ConfigMasks.at(address) : 0;
    }
    if ((fuse.Option.Mask & ~implemented) != 0)
      Disagree(name, "option " + fuse.Name + " mask outside the implemented bits", fuse.Option.Mask,
               implemented);
  }
}

void GputilsCrossCheck::CheckPart(const TChipRecord& chip, const GputilsPart& info) {
  const std::string name = chip.Name();
  const uint8_t words = ConfigWordCount(chip, strings);
  const std::map<std::string, uint8_t> families = {{"PIC12", 0}, {"PIC14", 1}, {"PIC16E", 3}};
  if (!families.contains(info.Class)) {
    problems.push_back(name + ": family: gputils class " + info.Class + " is not checked");
    return;
  }
  Check(name, "family", chip.Family(), families.at(info.Class));
  if (chip.Family() == kFamilyPic18) {
    const bool jSeries = info.ConfigRange && info.ConfigRange->first < 0x300000;
    // gputils leaves the configuration bytes of J-series parts out of their program size.
    Check(name, "program memory (bytes)", 2ull * chip.ProgramWords() - (jSeries ? 8 : 0),
          info.ProgramSize);
    Check(name, "data EEPROM (bytes)", chip.EepromBytes(),
          info.Eeprom ? info.Eeprom->second - info.Eeprom->first + 1 : 0);
    if (!info.ConfigRange) {
      problems.push_back(name + ": configuration: gputils gives no range");
      return;
    }
    const uint32_t configStart = jSeries ? 2 * chip.ProgramWords() - 8 : 0x300000;
    Check(name, "configuration address", configStart, info.ConfigRange->first);
    Check(name, "configuration words", words,
          (info.ConfigRange->second - info.ConfigRange->first + 2) / 2);
    if (!jSeries)
      Check(name, "ID locations", 0x200000, info.Idlocs ? info.Idlocs->first : 0);
    CheckOptions(chip, info, configStart, true);
    return;
  }
  Check(name, "program memory (words)", chip.ProgramWords(), info.ProgramSize);
  Check(name, "ID locations", chip.UserIdAddress(), info.Idlocs ? info.Idlocs->first : 0);
  if (chip.Family() == kFamily12Bit) {
    Check(name, "configuration word in HEX files (0x1FFE / 2)", 0xFFF, info.Config.value_or(0));
    Check(name, "configuration word after the ID locations",
          chip.ConfigWordAddress() > chip.UserIdAddress(), 1);
    CheckOptions(chip, info, 0xFFF, false);
    return;
  }
  Check(name, "data EEPROM (bytes)", chip.EepromBytes(),
        info.Eeprom ? info.Eeprom->second - info.Eeprom->first + 1 : 0);
  const uint32_t first = info.ConfigRange ? info.ConfigRange->first : info.Config.value_or(0);
  const uint32_t last = info.ConfigRange ? info.ConfigRange->second : info.Config.value_or(0);
  Check(name, "configuration address", 0x2007, first);
  Check(name, "configuration words", words, last - first + 1);
  CheckOptions(chip, info, 0x2007, false);
}

TEST_F(GputilsCrossCheck, DefinitionsAgreeWithGputilsProcessorData) {
  const std::vector<TChipRecord> chips = Chips();
  ASSERT_GE(chips.size(), 40u) << kDatabase;
  int checked = 0;
  std::vector<std::string> unknown;
  for (const TChipRecord& chip : chips) {
    const std::string name = chip.Name();
    if (name.rfind("PIC", 0) != 0) {
      unknown.push_back(name);
      continue;
    }
    const std::string part = Lower(name.substr(3));
    const std::optional<GputilsPart> info = QueryGputils(part);
    if (!info) {
      unknown.push_back(name);
      continue;
    }
    CheckPart(chip, *info);
    const std::optional<uint16_t> coffId = CoffIdFromGpasm(folder, part, "nop");
    if (!coffId)
      problems.push_back(name + ": COFF processor ID: gpasm wrote no optional header");
    else
      Check(name, "COFF processor ID", chip.CoffProcessorId(), *coffId);
    ++checked;
  }
  for (const std::string& problem : problems)
    ADD_FAILURE() << problem;
  EXPECT_GE(checked, 38) << "parts gputils knows";
  std::string skipped;
  for (const std::string& name : unknown)
    skipped += " " + name;
  std::printf("parts gputils does not know, not cross-checked:%s\n", skipped.c_str());
}

TEST_F(GputilsCrossCheck, ConfigurationExpanderCarriesTheIdGputilsWritesForItsHeader) {
  // mcp250xx.inc selects gputils' "eeprom16" processor for the MCP250XX configuration files.
  TChipRecord record;
  ASSERT_TRUE(database.FindChipRecord("MCP250XX", record));
  const std::optional<uint16_t> coffId = CoffIdFromGpasm(folder, "eeprom16", "dw 0x3FFF");
  ASSERT_TRUE(coffId.has_value());
  EXPECT_EQ(record.CoffProcessorId(), *coffId);
  EXPECT_EQ(record.Algorithm(), ChipAlgorithm::Mcp250xx);
}

TEST_F(GputilsCrossCheck, EveryChipOfTheBuildIsFoundByNameAndDebugKey) {
  for (const TChipRecord& chip : Chips()) {
    TChipRecord found;
    ASSERT_TRUE(database.FindChipRecord(chip.Name(), found)) << chip.Name();
    EXPECT_EQ(found.Bytes, chip.Bytes) << chip.Name();
    if (chip.DebugInfoKey() != 0) {
      TChipRecord debug;
      ASSERT_TRUE(database.FindDebugInfoRecord(chip.DebugInfoKey(), debug)) << chip.Name();
      EXPECT_GT(debug.ExecutiveLength(), 0) << chip.Name();
      EXPECT_NE(debug.Alias(1).Kind, 0) << chip.Name();
    }
  }
}

}  // namespace
}  // namespace tethra
