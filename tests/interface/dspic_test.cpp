// Programming 16-bit targets (dsPIC30F, dsPIC33F, PIC24FJ) through the built libraries against
// simulated units, as a host does. There is no assembler for these parts here, so the programs are
// HEX files written by the test support's writer of the 16-bit layout (four file bytes per
// instruction word at twice its address), whose records are checked by hand first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;

constexpr uint32_t kConfigChipAddress = 0xF80000;
constexpr uint32_t kConfigFileAddress = 0x1F00000;
// The dsPIC30F4011's 1 KiB of data EEPROM ends at 0x7FFFFE.
constexpr uint32_t kEepromChipAddress = 0x7FFC00;

uint32_t TestWord(uint32_t i) {
  return (0x780000 + i * 0x010203) & 0xFFFFFF;
}

// Code at 0 and 0x100, the configuration words given and data EEPROM words.
WordMap Program(const WordMap& config, const WordMap& eeprom = {}) {
  WordMap words = {{0x000, 0x040100}, {0x002, 0x000000}};
  for (uint32_t i = 0; i < 48; ++i)
    words[0x100 + 2 * i] = TestWord(i);
  words.insert(config.begin(), config.end());
  words.insert(eeprom.begin(), eeprom.end());
  return words;
}

// FOSC, FWDT and FBORPOR, and FICD with the debugger on (which a download switches off).
const WordMap kDspic30Config = {{kConfigChipAddress, 0xC100},
                                {kConfigChipAddress + 2, 0x003F},
                                {kConfigChipAddress + 4, 0x87B3},
                                {kConfigChipAddress + 12, 0x0003}};
const WordMap kDspic30Eeprom = {{kEepromChipAddress, 0x2211}, {kEepromChipAddress + 2, 0x4433}};

std::string WriteProgram(const TTempDir& dir, const std::string& name, const WordMap& words) {
  const std::string file = dir.File(name + ".hex");
  WriteTextFile(file, WideHexText(words));
  return file;
}

std::string Hex2(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

TEST(WideHexWriter, PlacesWordsAtTwiceTheirAddressWithAPhantomByte) {
  // Checksums computed by hand: the negated sum of count, address, type and data bytes.
  EXPECT_EQ(WideHexText({{0x000, 0x040200}}), ":0400000000020400F6\r\n:00000001FF\r\n");
  EXPECT_EQ(WideHexText({{0x100, 0x123456}, {0x102, 0xABCDEF}}),
            ":0802000056341200EFCDAB00F3\r\n:00000001FF\r\n");
}

TEST(WideHexWriter, StartsAnUpperAddressForConfigurationAndEeprom) {
  EXPECT_EQ(WideHexText({{kConfigChipAddress, 0x00C100}}),
            ":0200000401F009\r\n:0400000000C100003B\r\n:00000001FF\r\n");
  EXPECT_EQ(WideHexText({{kEepromChipAddress, 0x2211}}),
            ":0200000400FFFB\r\n:04F8000011220000D1\r\n:00000001FF\r\n");
}

class DspicTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

void ExpectProgramHeld(const TProgrammingRig& rig, const WordMap& words) {
  for (const auto& [address, word] : words) {
    if (address < 0x7F0000) {
      EXPECT_EQ(rig.Cell(TMemory::kProgram, address / 2), word) << "chip address " << address;
    }
  }
}

TEST_P(DspicTest, DownloadVerifyAndReadBack) {
  TProgrammingRig rig(GetParam(), "DSPIC30F4011");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const WordMap words = Program(kDspic30Config, kDspic30Eeprom);
  const std::string hex = WriteProgram(dir, "prog", words);

  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  EXPECT_EQ(rig.TargetName(), "DSPIC30F4011");
  EXPECT_EQ(rig.Results(), "");
  ExpectProgramHeld(rig, words);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), 0xC100u);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 2), 0x87B3u);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 5), 0x0003u) << "a word the file leaves out keeps its value";
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 6), 0x8003u) << "the download switches the debugger off";
  // Two data bytes per EEPROM word, from EEPROM address 0xFC00 on.
  const std::vector<uint32_t> eeprom = rig.unit.ReadCells(TMemory::kEeprom, 0, 4);
  EXPECT_EQ(eeprom, (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_FALSE(rig.unit.State().vppOn) << "the download ends the programming session";

  ASSERT_TRUE(rig.Verify(hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");

  // A corrupted word is reported at the file address of its differing byte.
  const uint32_t good = TestWord(1);
  rig.unit.WriteCells(TMemory::kProgram, 0x81, {good ^ 0xFF});
  ASSERT_TRUE(rig.Verify(hex)) << rig.message;
  const std::string report = rig.Results();
  EXPECT_NE(report.find("00000204\t" + Hex2(good ^ 0xFF) + "\t" + Hex2(good) + "\t"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("00000205"), std::string::npos) << "only the differing byte: " << report;
  rig.unit.WriteCells(TMemory::kProgram, 0x81, {good});

  // Read back: four file bytes per word with a zero phantom byte, the rest blank, and the
  // configuration at 0x1F00000 as the chip holds it.
  const std::string uploaded = dir.File("upload.hex");
  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  // Whole instruction words in blocks as large as a verify reads (240 bytes), each read twice:
  // about 430 requests for the 48 KiB and the configuration range; 12-byte reads took over 4,000.
  size_t requests = 0;
  for (const sim::TTranscriptEntry& entry : rig.unit.Transcript())
    requests +=
        entry.kind == sim::TTranscriptEntry::kFrame && entry.direction == sim::TDirection::kToUnit;
  EXPECT_LT(requests, 600u);
  const ByteMap back = ReadHexFile(uploaded);
  for (const auto& [address, word] : words) {
    if (address >= 0x7F0000)
      continue;
    for (uint32_t b = 0; b < 4; ++b)
      EXPECT_EQ(back.at(2 * address + b), (word >> (8 * b)) & 0xFF) << "file " << 2 * address + b;
  }
  EXPECT_EQ(back.at(4 * 16384 - 4), 0xFF);
  EXPECT_EQ(back.at(4 * 16384 - 1), 0x00);
  EXPECT_EQ(back.at(kConfigFileAddress + 24), 0x03);
  EXPECT_EQ(back.at(kConfigFileAddress + 25), 0x80);
  EXPECT_EQ(back.count(kConfigFileAddress + 28), 0u) << "seven configuration words";

  EXPECT_FALSE(rig.Locked());
}

// The PIC24FJ parts answer only to the low-voltage entry (the library's J-series switch) and keep
// their two configuration words in the last two program words.
TEST_P(DspicTest, Pic24FJKeepsItsConfigurationInTheLastProgramWords) {
  TProgrammingRig rig(GetParam(), "PIC24FJ64GA002");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const uint32_t config2 = 2 * 22016 - 4;
  // CONFIG1 with DEBUG (bit 11) on: the download switches it off.
  const WordMap words = Program({{config2, 0x00F9FE}, {config2 + 2, 0x00377F}});
  const std::string hex = WriteProgram(dir, "fj", words);
  EXPECT_FALSE(rig.Download(hex)) << "outside J-series mode the part does not answer";
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET18FJCHIP>("DBG_SET18FJCHIP", uint8_t(1)));
  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  EXPECT_EQ(rig.TargetName(), "PIC24FJ64GA002");
  EXPECT_EQ(rig.Results(), "");
  WordMap program = words;
  program.erase(config2);
  program.erase(config2 + 2);
  ExpectProgramHeld(rig, program);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), 0x00F9FEu);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 1), 0x003F7Fu);
  ASSERT_TRUE(rig.Verify(hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
}

// The 16-bit download has no place for queued program bytes (a serial number, say): the patch is
// refused when it is queued, never dropped while the download reports success.
TEST_P(DspicTest, AProgramPatchIsRefusedRatherThanDropped) {
  TProgrammingRig rig(GetParam(), "DSPIC30F4011");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_EQ(rig.TargetName(), "DSPIC30F4011");
  const uint8_t word[] = {0x34, 0x12, 0x00};
  EXPECT_FALSE(
      rig.Call<TethraFn_DBG_MODIFY_ROM>("DBG_MODIFY_ROM", uint32_t(0x100), uint32_t(3), word));
  EXPECT_EQ(rig.message,
            "Could not modify target's ROM: The target chip's family cannot take program-memory "
            "patches into a download; the bytes were not queued");
  EXPECT_FALSE(rig.Locked());
}

INSTANTIATE_TEST_SUITE_P(Builds, DspicTest, ::testing::ValuesIn(AllBuilds()));

// ---- sub-families and modes (serial build) ------------------------------------------------------

class DspicModesTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

// The checksum covers what a read gives: program memory, the range read after it and the
// configuration, as little-endian words of the file layout.
TEST_F(DspicModesTest, ChecksumEraseAndBlankCheck) {
  TProgrammingRig rig(kSerialBuild, "DSPIC30F4011");
  ASSERT_TRUE(rig.connected);
  const std::string hex = WriteProgram(dir, "prog", Program(kDspic30Config, kDspic30Eeprom));
  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  const std::string uploaded = dir.File("upload.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  const ByteMap back = ReadHexFile(uploaded);

  uint16_t checksum = 0;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_CALC_CHECKSUM>("DBG_CALC_CHECKSUM", &checksum,
                                                   TethraProgressCallback(nullptr)))
      << rig.message;
  uint16_t expected = 0;
  for (const auto& [address, value] : back)
    if (address % 2 == 0)
      expected = static_cast<uint16_t>(expected + WordAt(back, address));
  EXPECT_EQ(checksum, expected);

  EXPECT_TRUE(rig.BlankCheck(1));
  EXPECT_NE(rig.Results(), "") << "a programmed chip is not blank";
  ASSERT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x80), 0xFFFFFFu);
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0), 0xFFu);
  EXPECT_TRUE(rig.BlankCheck(1)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  EXPECT_FALSE(rig.Locked());
}

// A dsPIC33F is found by the device ID read it shares with the dsPIC30F parts, then written with
// its own algorithm (the simulated chip ignores writes under another). It has eight
// configuration words, all of which a read saves.
TEST_F(DspicModesTest, Dspic33FIsProgrammedWithItsOwnAlgorithm) {
  TProgrammingRig rig(kSerialBuild, "DSPIC33FJ128GP802");
  ASSERT_TRUE(rig.connected);
  // FOSCSEL and FICD.
  const WordMap words =
      Program({{kConfigChipAddress + 6, 0x0082}, {kConfigChipAddress + 14, 0x00A3}});
  const std::string hex = WriteProgram(dir, "fj128", words);
  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  EXPECT_EQ(rig.TargetName(), "DSPIC33FJ128GP802");
  EXPECT_EQ(rig.Results(), "");
  ExpectProgramHeld(rig, words);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 3), 0x0082u);
  const std::string uploaded = dir.File("upload.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  const ByteMap back = ReadHexFile(uploaded);
  EXPECT_EQ(back.at(kConfigFileAddress + 12), 0x82);
  EXPECT_EQ(back.at(kConfigFileAddress + 28), rig.Cell(TMemory::kConfig, 7) & 0xFF)
      << "the eighth configuration word is saved";
}

// With the limited erase nothing is erased (these parts only erase as a whole): the flash keeps
// the bits an earlier program cleared, and the verify finds them.
TEST_F(DspicModesTest, LimitedEraseLeavesTheOldProgramUnderTheNewOne) {
  TProgrammingRig rig(kSerialBuild, "DSPIC30F4011");
  ASSERT_TRUE(rig.connected);
  const std::string first = WriteProgram(dir, "first", Program(kDspic30Config));
  WordMap secondWords = Program(kDspic30Config);
  secondWords[0x100] = 0xFFFFFF;
  const std::string second = WriteProgram(dir, "second", secondWords);
  ASSERT_TRUE(rig.Download(first)) << rig.message;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(1), uint8_t(0)))
      << rig.message;
  ASSERT_TRUE(rig.Download(second)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x80), TestWord(0));
  EXPECT_NE(rig.Results().find("00000200\t"), std::string::npos);

  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(0), uint8_t(0)))
      << rig.message;
  ASSERT_TRUE(rig.Download(second)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x80), 0xFFFFFFu);
  EXPECT_EQ(rig.Results(), "");
}

}  // namespace
}  // namespace tethra::test
