// Programming the smaller PIC10/12/16 parts and the MCP250XX through the built libraries against
// simulated units: the MCP250XX's shifted configuration memory, COFF files of the baseline and
// 14-bit parts compared cell by cell, and the baseline parts' backup calibration word.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;
using sim::TTranscriptEntry;

constexpr uint8_t kEraseCommand = 67;

std::string Hex4(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

class SmallPartsTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

// ---- MCP250XX -----------------------------------------------------------------------------------

// The MCP250XX's configuration memory: 128 RETLW words and the configuration word (reset pin
// off, XT oscillator). gputils' own processor for these parts (eeprom16, which mcp250xx.inc
// selects) writes each word high byte first and cannot place the configuration word, so the
// table is assembled for gputils' generic 14-bit processor, which writes the words as the
// parts' programmers read them.
std::string McpSource() {
  return "  processor 16cxx\n"
         "i = 0\n"
         "  while i < 0x80\n"
         "  retlw ((i * 7) ^ 0x5A) & 0xFF\n"
         "i = i + 1\n"
         "  endw\n"
         "  org 0x2007\n"
         "  dw 0x3FF9\n"
         "  end\n";
}

size_t FramesTo(const sim::TSimUnit& unit, uint8_t code) {
  size_t count = 0;
  for (const TTranscriptEntry& entry : unit.Transcript())
    if (entry.kind == TTranscriptEntry::kFrame && entry.direction == sim::TDirection::kToUnit &&
        entry.code == code)
      ++count;
  return count;
}

TEST_P(SmallPartsTest, Mcp250xxIsProgrammedAtItsShiftedAddressesAndReadBackUnshifted) {
  TProgrammingRig rig(GetParam(), "MCP250XX");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_EQ(rig.TargetName(), "") << "the part has no device ID";
  ASSERT_TRUE(rig.ForceChip("MCP250XX")) << rig.message;
  const std::string file = AssembleHex(dir.Path(), "mcp", McpSource());
  const ByteMap image = ReadHexFile(file);
  ASSERT_EQ(image.size(), 256u + 2u);

  ASSERT_TRUE(rig.BlankCheck(1)) << rig.message;
  EXPECT_EQ(rig.Results(), "") << "the blank image lies over the shifted memory";

  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.Download(file)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  EXPECT_EQ(FramesTo(rig.unit, kEraseCommand), 0u) << "the EPROM part is never erased";
  EXPECT_FALSE(rig.unit.State().vppOn);
  // File word k sits at chip word 0x10 + k, the configuration word where the file says.
  for (uint32_t k = 0; k < 128; ++k)
    EXPECT_EQ(rig.Cell(TMemory::kProgram, k), WordAt(image, 2 * k)) << "word " << k;
  EXPECT_EQ(rig.unit.PeekRom(0x10, 2), std::string("\x5A\x34", 2));
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), 0x3FF9u);

  ASSERT_TRUE(rig.BlankCheck(2)) << rig.message;
  EXPECT_NE(rig.Results().find("0010\t345A\t3FFF\t"), std::string::npos);
  ASSERT_TRUE(rig.Verify(file)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  rig.unit.WriteCells(TMemory::kProgram, 5, {0x0000});
  ASSERT_TRUE(rig.Verify(file)) << rig.message;
  const std::string report = rig.Results();
  EXPECT_NE(report.find("0015\t0000\t" + Hex4(WordAt(image, 10)) + "\t"), std::string::npos)
      << report;
  rig.unit.WriteCells(TMemory::kProgram, 5, {WordAt(image, 10)});

  // Read back: the file's own addresses again, and nothing else.
  const std::string uploaded = dir.File("upload.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  EXPECT_EQ(ReadHexFile(uploaded), image);
  EXPECT_FALSE(rig.Locked());
}

// ---- data where a 14-bit part has no memory
// ------------------------------------------------------

std::vector<std::string> gWarnings;

uint8_t StopAtWarning(const uint8_t* message, const uint8_t* caption) {
  gWarnings.push_back(Text(caption) + ": " + Text(message));
  return 1;
}

// The PIC16F84A's program memory ends at word 0x3FF; a word at 0x800 lies in the gap below the ID
// locations (gputils' generic 14-bit processor places it without complaint).
TEST_P(SmallPartsTest, DataBetweenProgramMemoryAndTheIdLocationsIsNotHeldAndNothingIsWritten) {
  TProgrammingRig rig(GetParam(), "PIC16F84A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = AssembleHex(dir.Path(), "gap",
                                       "  processor 16cxx\n  org 0\n  movlw 0x12\n  goto 0\n"
                                       "  org 0x3FF\n  dw 0x2A55\n  org 0x800\n  dw 0x1234\n"
                                       "  end\n");
  const std::string warning =
      "ICD Warning: The file holds data the chip has no memory for, first at file address "
      "0x00001000";
  struct Case {
    bool stops;
    bool succeeds;
    uint32_t firstWord;  // afterwards: untouched (blank) or programmed
  };
  for (const Case c : {Case{true, false, 0x3FFF}, Case{false, true, 0x3012}}) {
    gWarnings.clear();
    ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_WARNING_CALLBACK>(
        "DBG_SET_WARNING_CALLBACK", c.stops ? &StopAtWarning : TethraWarningCallback(nullptr)));
    EXPECT_EQ(rig.Download(file), c.succeeds) << rig.message;
    EXPECT_EQ(gWarnings, c.stops ? std::vector<std::string>{warning} : std::vector<std::string>{});
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0), c.firstWord) << c.stops;
    if (c.succeeds) {
      // The last word of program memory is written, and the data the chip holds verifies.
      EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x3FF), 0x2A55u);
      EXPECT_EQ(rig.Results(), "");
    }
  }
}

// ---- COFF files ---------------------------------------------------------------------------------

struct CoffCase {
  const char* chip;
  const char* processor;  // as gputils names it
  std::string source;
  bool twelveBit;
  uint32_t configAddress;  // chip address of the configuration word
  uint32_t factoryBits;    // configuration bits the target keeps (bandgap calibration)
  friend void PrintTo(const CoffCase& c, std::ostream* out) { *out << c.chip; }
};

std::string BaselineSource() {
  return "  processor 10f200\n  __config 0x0FEB\n  __idlocs 0x1234\n"
         "  org 0\n  movlw 0x12\n  goto 0\n  org 0x80\n  fill 0x0A5A, 0x20\n"
         "  org 0xC0\n  dw 0x0C01, 0x0C02\n  end\n";
}

const CoffCase kCoffCases[] = {
    {"PIC10F200", "10f200", BaselineSource(), true, 0x1FF, 0},
    {"PIC16F628A", "16f628a", ProgramSource("16f628a", "0x3F10", true), false, 0x2007, 0},
    {"PIC12F675", "12f675", ProgramSource("12f675", "0x31C4", true, 0x40), false, 0x2007, 0x3000},
};

class CoffDownloadTest : public ::testing::TestWithParam<std::tuple<TBuild, CoffCase>> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

// The chip's cell for the word at a file address, by the file layout of the part's core.
uint32_t ChipWord(const TProgrammingRig& rig, const CoffCase& c, uint32_t fileAddress) {
  const uint32_t chipAddress =
      c.twelveBit && fileAddress == 0x1FFE ? c.configAddress : fileAddress / 2;
  const std::string bytes = rig.unit.PeekRom(chipAddress, 2);
  return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8;
}

TEST_P(CoffDownloadTest, CoffFileFillsTheSameCellsAsItsHexFile) {
  const auto& [build, c] = GetParam();
  TProgrammingRig rig(build, c.chip);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  if (c.twelveBit) {
    ASSERT_TRUE(rig.ForceChip(c.chip)) << rig.message;
  }
  const uint32_t factory = rig.Cell(TMemory::kConfig, 0) & c.factoryBits;
  const TBuiltFile file = Build(dir.Path(), "prog", c.source);
  const ByteMap hex = ReadHexFile(file.hex);

  ASSERT_TRUE(rig.Download(file.coff)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  size_t compared = 0;
  for (const auto& [address, value] : hex) {
    if (address % 2 != 0)
      continue;
    if (!c.twelveBit && address >= 0x4200) {
      EXPECT_EQ(rig.Cell(TMemory::kEeprom, (address - 0x4200) / 2), value) << address;
      continue;
    }
    uint32_t want = WordAt(hex, address);
    if (!c.twelveBit && address == 0x400E)
      want = (want & ~c.factoryBits) | factory;
    EXPECT_EQ(ChipWord(rig, c, address), want) << c.chip << " file address " << address;
    ++compared;
  }
  EXPECT_GT(compared, 40u);
  ASSERT_TRUE(rig.Verify(file.coff)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
}

INSTANTIATE_TEST_SUITE_P(Chips, CoffDownloadTest,
                         ::testing::Combine(::testing::ValuesIn(AllBuilds()),
                                            ::testing::ValuesIn(kCoffCases)));

// ---- the baseline parts' backup calibration word ------------------------------------------------

TEST_P(SmallPartsTest, BackupCalibrationWordSurvivesEraseAndDownloadAndIsRewrittenWhenLost) {
  TProgrammingRig rig(GetParam(), "PIC10F200");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.ForceChip("PIC10F200")) << rig.message;
  const uint32_t calibration = rig.Cell(TMemory::kProgram, 0xFF);
  ASSERT_NE(calibration, 0x0FFFu);
  ASSERT_EQ(rig.unit.PeekRom(0x104, 2), rig.unit.PeekRom(0xFF, 2)) << "the factory backup";

  ASSERT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0), 0x0FFFu);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0xFF), calibration);
  EXPECT_EQ(rig.Cell(TMemory::kCalibrationBackup, 0), calibration);
  const TBuiltFile file = Build(dir.Path(), "base", BaselineSource());
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0), 0x0C12u);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0xFF), calibration);
  EXPECT_EQ(rig.Cell(TMemory::kCalibrationBackup, 0), calibration);

  // A blank backup is written from the calibration word; any other value is left alone.
  struct Case {
    uint32_t backup;
    uint32_t after;
  };
  for (const Case k : {Case{0x0FFF, calibration}, Case{0x0C12, 0x0C12}}) {
    rig.unit.WriteCells(TMemory::kCalibrationBackup, 0, {k.backup});
    ASSERT_TRUE(rig.Erase(2)) << rig.message;
    EXPECT_EQ(rig.Cell(TMemory::kCalibrationBackup, 0), k.after) << k.backup;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0xFF), calibration);
  }
  EXPECT_FALSE(rig.Locked());
}

INSTANTIATE_TEST_SUITE_P(Builds, SmallPartsTest, ::testing::ValuesIn(AllBuilds()));

}  // namespace
}  // namespace tethra::test
