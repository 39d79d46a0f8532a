// Real HEX and COFF files made by gputils at test time, for a PIC16F877A, a PIC10F200 and a
// PIC18F452 program with configuration, ID locations and (where the chip has it) EEPROM data,
// compared with what gpdasm and gpvo report.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "common/pc_dirs.h"
#include "driver/targets/coff_dump.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/hexloader.h"
#include "tests/targets/targettestsupport.h"

namespace tethra {
namespace {

using testing::ByteMap;
using testing::RunTool;
using testing::TempDir;
using testing::ToByteMap;
using testing::TRecordingTarget;

// One parameter set per chip: the assembler source and the addresses and IDs the tests check the
// tools' output against.
struct Program {
  const char* processor;  // as gputils names it
  const char* chipName;   // as the chip database names it
  uint8_t family;
  // The processor ID expected in the COFF optional header; it selects the chip record in the
  // database.
  uint16_t coffId;
  // COFF addresses and gpdasm dumps of the 14-bit family count words.
  unsigned addressScale;
  // Byte address in the loaded HEX image that must hold configuration data.
  uint32_t configFileAddress;
  uint32_t eepromFileAddress;  // 0: the chip has no data EEPROM
  const char* source;
};

// The EEPROM byte addresses are the EED origins scaled: 0x2100 × 2 = 0x4200 for the 16F877A,
// 0xF00000 × 1 for the 18F452.
const Program kPrograms[] = {
    {"16f877a", "PIC16F877A", kFamily14Bit, 0x877A, 2, 0x400E, 0x4200,
     R"(        processor 16f877a
        include "p16f877a.inc"
        __config _HS_OSC & _WDT_OFF & _LVP_OFF & _CP_OFF
        __idlocs 0x1234
RST     code 0
        goto start
PROG    code
start:  movlw 0x55
        movwf PORTB
        call sub
        goto start
sub:    retlw 0x3A
TBL     code 0x0800
        dt "table", 0
EED     code 0x2100
        de 1,2,3,0xAA,"EE"
        end
)"},
    // The baseline core: COFF addresses count words here too; no data EEPROM.
    {"10f200", "PIC10F200", kFamily12Bit, 0xF200, 2, 0x1FFE, 0,
     R"(        processor 10f200
        include "p10f200.inc"
        __config _WDT_OFF & _CP_OFF & _MCLRE_OFF
        __idlocs 0x1234
RST     code 0
        goto start
PROG    code
start:  movlw 0x55
        movwf GPIO
        call sub
        goto start
sub:    retlw 0x3A
TBL     code 0x0080
        dt "table", 0
        end
)"},
    {"18f452", "PIC18F452", kFamilyPic18, 0x452F, 1, 0x300001, 0xF00000,
     R"(        processor 18f452
        include "p18f452.inc"
        config OSC = HS, WDT = OFF, LVP = OFF, CP0 = OFF
RST     code 0
        goto start
PROG    code
start:  movlw 0x55
        movwf PORTB, A
        rcall sub
        bra start
sub:    retlw 0x3A
TBL     code 0x1000
        db "table", 0, 0x42
FARCODE code 0x12000
        db 0x11, 0x22, 0x33, 0x44
EED     code 0xF00000
        de 1,2,3,0xAA,"EE"
        end
)"},
};

// gtest calls this to print a parameter by its chip name rather than as raw bytes.
void PrintTo(const Program& program, std::ostream* out) {
  *out << program.chipName;
}

std::string RunOk(const std::vector<std::string>& arguments, const std::string& folder) {
  // A nonzero exit only records a non-fatal failure with the tool's output; the output is returned
  // either way.
  testing::ToolResult result = RunTool(arguments, folder);
  EXPECT_EQ(result.exitCode, 0) << arguments[0] << ": " << result.output;
  return result.output;
}

// Bytes of a memory dump of gpdasm -m: an address, then 16 bytes as words ("----" absent) or as
// bytes ("--" absent), then the text column.
ByteMap ParseGpdasmDump(const std::string& dump, unsigned addressScale) {
  ByteMap bytes;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address;
    // Header and blank lines are skipped because their first field is not an eight-character
    // address.
    if (!(fields >> address) || address.size() != 8) {
      continue;
    }
    // For a 14-bit dump, word address 0x10 gives byte address 0x20.
    uint32_t at = static_cast<uint32_t>(std::stoul(address, nullptr, 16)) * addressScale;
    std::string token;
    // done counts bytes: a four-digit word token advances it by 2, a two-digit byte token by 1.
    // Absent tokens advance it too, so later bytes keep their offsets, and parsing stops at 16
    // bytes, before the text column.
    for (unsigned done = 0; done < 16 && fields >> token; done += token.size() / 2) {
      if (token.find('-') == std::string::npos) {
        uint32_t value = static_cast<uint32_t>(std::stoul(token, nullptr, 16));
        bytes[at + done] = static_cast<uint8_t>(value);
        // Words are stored low byte first, so "3FFA" gives 0xFA and then 0x3F.
        if (token.size() == 4) {
          bytes[at + done + 1] = static_cast<uint8_t>(value >> 8);
        }
      }
    }
  }
  return bytes;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) {
    words.push_back(word);
  }
  return words;
}

// An empty string is not hex.
bool IsHex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// data is sized from "Size of Section" and zero-filled, so bytes not on a data line stay zero.
struct GpvoSection {
  std::string name;
  uint32_t paddr = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> data;
};

// Section headers and data of gpvo -s. Data lines give an address (words for the 14-bit
// family) and a word.
std::vector<GpvoSection> ParseGpvoSections(const std::string& text, unsigned addressScale) {
  std::vector<GpvoSection> sections;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) {
      continue;
    }
    // Base 0 lets "0x20" parse as hex and "32" as decimal.
    auto number = [&words] { return static_cast<uint32_t>(std::stoul(words.back(), nullptr, 0)); };
    // A two-word "Name" line starts a section; lines before the first section are ignored.
    if (line.starts_with("Name ") && words.size() == 2) {
      sections.push_back(GpvoSection{words[1]});
    } else if (sections.empty()) {
      continue;
    } else if (line.starts_with("Physical address ")) {
      sections.back().paddr = number();
    } else if (line.starts_with("Size of Section ")) {
      sections.back().size = number();
      // Data lines are read into this buffer, so each must come after its section's size line;
      // bytes past the size are dropped by the bound check below.
      sections.back().data.assign(sections.back().size, 0);
    } else if (line.starts_with("Flags ")) {
      sections.back().flags = number();
    } else if (words.size() >= 2 && words[0].size() == 7 && words[0].back() == ':' &&
               IsHex(words[0].substr(0, 6)) && words[1].size() == 4 && IsHex(words[1])) {
      GpvoSection& section = sections.back();
      uint32_t address = static_cast<uint32_t>(std::stoul(words[0].substr(0, 6), nullptr, 16));
      uint32_t word = static_cast<uint32_t>(std::stoul(words[1], nullptr, 16));
      // Offset is (address − paddr) × scale: a 14-bit section at 0x800 puts line "000801:" at
      // offset 2.
      size_t offset = (address - section.paddr) * addressScale;
      for (size_t i = 0; i < 2 && offset + i < section.data.size(); ++i) {
        section.data[offset + i] = static_cast<uint8_t>(word >> (8 * i));
      }
    }
  }
  return sections;
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    // The cast to unsigned char keeps toupper's argument in range for chars above 0x7F.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

class GputilsFiles : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    const Program& program = GetParam();
    dir_.Write("prog.asm", std::string(program.source));
    // -C: the old COFF layout (magic 0x1234) that the reader accepts; gplink keeps it.
    RunOk({"gpasm", "-c", "-C", "-q", "prog.asm", "-o", "prog.o"}, dir_.Path());
    // gplink -c also writes the COFF file that coffPath_ names next to the HEX file.
    RunOk({"gplink", "-q", "-c", "-o", "prog.hex", "prog.o"}, dir_.Path());
    hexPath_ = dir_.File("prog.hex");
    coffPath_ = dir_.File("prog.cof");
  }

  // Word addresses in the dump are turned into byte addresses with the chip's scale, so the map is
  // comparable with the loader's.
  ByteMap GpdasmBytes(const std::string& hexFile) {
    return ParseGpdasmDump(
        RunOk({"gpdasm", std::string("-p") + GetParam().processor, "-m", hexFile}, dir_.Path()),
        GetParam().addressScale);
  }

  ByteMap LoadHex(const std::string& path) {
    TRecordingTarget target;
    std::string error;
    THexFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "");
    // Blocks are flattened to an address-to-byte map, so tests compare contents regardless of how
    // records were split.
    return ToByteMap(target.Accepted);
  }

  TempDir dir_;
  std::string hexPath_;
  std::string coffPath_;
};

TEST_P(GputilsFiles, HexImageHoldsTheBytesGpdasmReports) {
  ByteMap loaded = LoadHex(hexPath_);
  EXPECT_EQ(loaded, GpdasmBytes("prog.hex"));
  EXPECT_TRUE(loaded.contains(GetParam().configFileAddress));
  if (GetParam().eepromFileAddress != 0) {
    // The first EEPROM byte is the 1 of the source's de line.
    EXPECT_EQ(loaded.at(GetParam().eepromFileAddress), 1);
  }
}

// Round trip: the loader's blocks, written back with the chip name as trailer, must load to the
// same bytes, give the same gpdasm dump, and return the name without ';' from ReadHexTrailer.
TEST_P(GputilsFiles, WrittenHexReadsBackAndGpdasmAgrees) {
  TRecordingTarget target;
  std::string error;
  THexFileLoader(hexPath_).LoadInto(target, error);
  THEXWriter writer;
  for (const memdata& block : target.Accepted) {
    writer.AddBlock(block);
  }
  std::string copy = dir_.File("copy.hex");
  ASSERT_TRUE(writer.WriteFile(copy, std::string(";") + GetParam().chipName, true));
  EXPECT_EQ(LoadHex(copy), ToByteMap(target.Accepted));
  EXPECT_EQ(GpdasmBytes("copy.hex"), GpdasmBytes("prog.hex"));
  EXPECT_EQ(ReadHexTrailer(copy), GetParam().chipName);
}

TEST_P(GputilsFiles, CoffSectionsMatchGpvo) {
  TCoff2 coff;
  coff.Load(coffPath_);
  // The -C option gives the old magic; SetUp depends on it for every COFF test.
  EXPECT_EQ(coff.FileHeader().f_magic, kCoffMagic);
  std::vector<GpvoSection> expected =
      ParseGpvoSections(RunOk({"gpvo", "-s", "prog.cof"}, dir_.Path()), GetParam().addressScale);
  // Sections are compared in file order, so the counts must match first.
  ASSERT_EQ(coff.SectionCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TCoffSection& section = coff.Section(static_cast<int64_t>(i));
    EXPECT_EQ(coff.SectionName(section.Header), expected[i].name);
    EXPECT_EQ(section.Header.s_paddr, expected[i].paddr) << expected[i].name;
    EXPECT_EQ(section.Header.s_flags, expected[i].flags) << expected[i].name;
    EXPECT_EQ(section.Data, expected[i].data) << expected[i].name;
  }
}

TEST_P(GputilsFiles, CoffSymbolsMatchGpvo) {
  TCoff2 coff;
  coff.Load(coffPath_);
  // gpvo -t: "<index> <name> <section> <value> <type> <dt> <class> <aux count>", with the
  // auxiliary entries' contents on indented lines between.
  std::string listing = RunOk({"gpvo", "-t", "prog.cof"}, dir_.Path());
  std::vector<std::pair<std::string, unsigned>> expected;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> words = Words(line);
    // A symbol line has eight fields and a four-digit numeric index; other lines, aux contents
    // included, are skipped.
    if (words.size() == 8 && words[0].size() == 4 &&
        words[0].find_first_not_of("0123456789") == std::string::npos) {
      expected.emplace_back(words[1], std::stoul(words[7]));
    }
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(coff.Symbols().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(coff.SymbolName(coff.Symbols()[i].Entry), expected[i].first);
    EXPECT_EQ(coff.Symbols()[i].Aux.size(), expected[i].second) << expected[i].first;
  }
}

TEST_P(GputilsFiles, CoffChipIsFoundAndItsImageMatchesTheHexFile) {
  const Program& program = GetParam();
  TempDir install;
  // Several chips, so that the processor ID really selects one.
  testing::InstallChipDatabase(install,
                               {{.name = "PIC10F200", .family = kFamily12Bit, .coffId = 0xF200},
                                {.name = "PIC16F84A", .family = kFamily14Bit, .coffId = 0x684A},
                                {.name = "PIC16F877A", .family = kFamily14Bit, .coffId = 0x877A},
                                {.name = "PIC18F452", .family = kFamilyPic18, .coffId = 0x452F},
                                {.name = "PIC18F4520", .family = kFamilyPic18, .coffId = 0x4520}});
  TCoff2 coff;
  coff.Load(coffPath_);
  ASSERT_TRUE(coff.ChipFound());
  std::string header = RunOk({"gpvo", "-f", "prog.cof"}, dir_.Path());
  size_t at = header.find("Processor Type");
  ASSERT_NE(at, std::string::npos);
  // The "Processor Type" line splits into three words; the third is the processor name, which is
  // upper-cased and prefixed with "PIC" to match the database name.
  std::vector<std::string> words = Words(header.substr(at, header.find('\n', at) - at));
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(coff.ChipRecord().Name(), "PIC" + UpperCase(words[2]));
  EXPECT_EQ(coff.ChipRecord().Name(), program.chipName);
  EXPECT_EQ(coff.OptHeader().proc_type, program.coffId);

  TRecordingTarget target;
  std::string error;
  TCoffFileLoader(coffPath_).LoadInto(target, error);
  ASSERT_EQ(error, "");
  // Exactly the sections with contents flagged for loading, at file addresses...
  std::vector<memdata> flagged;
  for (const GpvoSection& section :
       ParseGpvoSections(RunOk({"gpvo", "-s", "prog.cof"}, dir_.Path()), program.addressScale)) {
    // Same rule the loader applies: the 0x20 flag and a nonzero size.
    if ((section.flags & 0x20) && section.size > 0) {
      // The word paddr is scaled to the file address the loader should file the section at.
      flagged.push_back(memdata{static_cast<int32_t>(section.paddr * program.addressScale),
                                std::string(section.data.begin(), section.data.end()), 0});
    }
  }
  ByteMap image = ToByteMap(target.Accepted);
  EXPECT_EQ(image, ToByteMap(flagged));
  // ...where the HEX file of the same link holds the same bytes.
  ByteMap hex = LoadHex(hexPath_);
  // The check goes one way only: every COFF byte must be in the HEX image, which may hold more.
  for (const auto& [address, byte] : image) {
    ASSERT_TRUE(hex.contains(address)) << std::hex << address;
    EXPECT_EQ(hex.at(address), byte) << std::hex << address;
  }
  if (program.eepromFileAddress != 0) {
    EXPECT_TRUE(image.contains(program.eepromFileAddress));
  }
}

TEST_P(GputilsFiles, CoffChipIsFoundInTheProjectsChipDatabase) {
  // The build tree is laid out like an installation, with the database compiled from data/.
  InitInstallDirs(std::string(TETHRA_BIN_DIR) + "/");
  TCoff2 coff;
  coff.Load(coffPath_);
  ASSERT_TRUE(coff.ChipFound()) << GetChipDatabasePath();
  EXPECT_EQ(coff.ChipRecord().Name(), GetParam().chipName);
  EXPECT_EQ(coff.ChipFamily(), GetParam().family);
}

TEST_P(GputilsFiles, NewCoffLayoutIsRefused) {
  // Without -C, gpasm writes the new layout, which Load must reject with TCoffError; returning
  // normally fails the test.
  RunOk({"gpasm", "-c", "-q", "prog.asm", "-o", "new.o"}, dir_.Path());
  TCoff2 coff;
  try {
    coff.Load(dir_.File("new.o"));
    ADD_FAILURE() << "new COFF layout accepted";
  } catch (const TCoffError& error) {
    EXPECT_EQ(error.Message(),
              "Coff file '" + dir_.File("new.o") + "' does not appear to be a valid COFF file.");
  }
}

// Each instance is named "PIC" plus the gputils processor name, e.g. "PIC16f877a".
INSTANTIATE_TEST_SUITE_P(Chips, GputilsFiles, ::testing::ValuesIn(kPrograms), [](const auto& info) {
  return std::string("PIC") + info.param.processor;
});

}  // namespace
}  // namespace tethra
