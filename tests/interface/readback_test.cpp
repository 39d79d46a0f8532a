// Reading a whole chip back through the built libraries: every program word and data EEPROM byte
// the chip holds comes back at its file address, in blocks as large as a verify reads, each read
// twice so that a damaged reply never reaches the file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;
using sim::TTranscriptEntry;

constexpr uint8_t kReadRomCommand = 0x44;
constexpr uint8_t kReadEepromCommand = 0x46;
// Where a 14-bit part's data EEPROM lies in a HEX file: one byte per word.
constexpr uint32_t kEepromFileAddress = 0x4200;
// The simulated units serve packets of 250 bytes: a verify reads 246 bytes at a time.
constexpr size_t kVerifyBlockBytes = 246;
// The noise of the noisy read-back: one byte in this many corrupted, both ways.
constexpr int kNoisyReadLevel = 300;
const uint64_t kNoisyReadSeeds[] = {26, 38};

struct ReadCase {
  const char* chip;
  size_t programWords;
  uint32_t wordMask;
  bool hasDeviceId;  // else the part is chosen by name
  friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.chip; }
};

const ReadCase kReadCases[] = {
    {"PIC10F200", 256, 0xFFF, false},
    {"PIC12F675", 1024, 0x3FFF, true},
    {"PIC16F877A", 8192, 0x3FFF, true},
};

size_t RequestsOf(const sim::TSimUnit& unit, uint8_t command) {
  size_t count = 0;
  for (const TTranscriptEntry& entry : unit.Transcript())
    if (entry.kind == TTranscriptEntry::kFrame && entry.direction == sim::TDirection::kToUnit &&
        entry.code == command)
      ++count;
  return count;
}

size_t ReadsOfRom(const sim::TSimUnit& unit) {
  return RequestsOf(unit, kReadRomCommand);
}

class ReadBackTest : public ::testing::TestWithParam<std::tuple<TBuild, ReadCase>> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_P(ReadBackTest, FullReadGivesEveryWordInVerifySizedReads) {
  const auto& [build, c] = GetParam();
  TProgrammingRig rig(build, c.chip);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  if (!c.hasDeviceId) {
    ASSERT_TRUE(rig.ForceChip(c.chip)) << rig.message;
  }
  std::mt19937 random(c.programWords);
  std::vector<uint32_t> words(c.programWords);
  for (uint32_t& word : words)
    word = random() & c.wordMask;
  rig.unit.WriteCells(TMemory::kProgram, 0, words);

  rig.unit.ClearTranscript();
  const std::string uploaded = dir.File("read.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  const ByteMap back = ReadHexFile(uploaded);
  for (size_t k = 0; k < words.size(); ++k)
    ASSERT_EQ(WordAt(back, uint32_t(2 * k)), rig.Cell(TMemory::kProgram, k)) << "word " << k;

  const size_t programBytes = 2 * c.programWords;
  // Each block is read twice, and kept when both reads agree.
  const size_t blockReads = 2 * ((programBytes + kVerifyBlockBytes - 1) / kVerifyBlockBytes);
  // Besides the blocks: detection's device ID, the ID locations and the configuration word
  // (twice each) and the calibration words a part keeps; 16-byte reads would take eight times the
  // blocks.
  EXPECT_LE(ReadsOfRom(rig.unit), blockReads + 8);
  EXPECT_GE(ReadsOfRom(rig.unit), blockReads);
}

INSTANTIATE_TEST_SUITE_P(Chips, ReadBackTest,
                         ::testing::Combine(::testing::ValuesIn(AllBuilds()),
                                            ::testing::ValuesIn(kReadCases)));

struct EepromCase {
  const char* chip;
  size_t eepromBytes;
  friend void PrintTo(const EepromCase& c, std::ostream* out) { *out << c.chip; }
};

const EepromCase kEepromCases[] = {
    {"PIC12F675", 128},
    {"PIC16F877A", 256},
};

class EepromReadBackTest : public ::testing::TestWithParam<std::tuple<TBuild, EepromCase>> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_P(EepromReadBackTest, FullReadGivesEveryEepromByteInVerifySizedReads) {
  const auto& [build, c] = GetParam();
  TProgrammingRig rig(build, c.chip);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  std::mt19937 random(c.eepromBytes);
  std::vector<uint32_t> bytes(c.eepromBytes);
  for (uint32_t& byte : bytes)
    byte = random() & 0xFF;
  rig.unit.WriteCells(TMemory::kEeprom, 0, bytes);

  rig.unit.ClearTranscript();
  const std::string uploaded = dir.File("read.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  const ByteMap back = ReadHexFile(uploaded);
  for (size_t k = 0; k < bytes.size(); ++k) {
    const uint32_t fileAddress = kEepromFileAddress + uint32_t(2 * k);
    ASSERT_EQ(WordAt(back, fileAddress), rig.Cell(TMemory::kEeprom, k)) << "EEPROM byte " << k;
  }
  EXPECT_EQ(back.count(kEepromFileAddress + uint32_t(2 * c.eepromBytes)), 0u);
  // Each block is read twice and kept when both reads agree; 8-byte reads would take 16 or 32
  // requests.
  const size_t blockReads = 2 * ((c.eepromBytes + kVerifyBlockBytes - 1) / kVerifyBlockBytes);
  EXPECT_EQ(RequestsOf(rig.unit, kReadEepromCommand), blockReads);
}

INSTANTIATE_TEST_SUITE_P(Chips, EepromReadBackTest,
                         ::testing::Combine(::testing::ValuesIn(AllBuilds()),
                                            ::testing::ValuesIn(kEepromCases)));

// On a noisy line a reply can be damaged in a way its 8-bit checksum does not see. A read-back
// reads each block until two reads agree, so that whatever the noise does, a read reported as
// done wrote a file that holds what the chip holds. The seeds are ones where a read that trusted
// each reply wrote a file with wrong data and reported success.
TEST(NoisyReadBack, ReadIsRightOrFailsCleanly) {
  UseSimulatedD2XX();
  TTempDir dir;
  constexpr size_t kWords = 1024, kEepromBytes = 128;
  std::mt19937 random(31);
  std::vector<uint32_t> words(kWords), eeprom(kEepromBytes);
  for (uint32_t& word : words)
    word = random() & 0x3FFF;
  for (uint32_t& byte : eeprom)
    byte = random() & 0xFF;
  for (const uint64_t seed : kNoisyReadSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TProgrammingRig rig(kSerialBuild, "PIC12F675", {.seed = seed});
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    rig.unit.WriteCells(TMemory::kProgram, 0, words);
    rig.unit.WriteCells(TMemory::kEeprom, 0, eeprom);
    const sim::TLineFaultRates noise{.corrupt = 1.0 / kNoisyReadLevel};
    rig.unit.SetFaultRates(sim::TDirection::kToUnit, noise);
    rig.unit.SetFaultRates(sim::TDirection::kToHost, noise);
    const std::string file = dir.File("noisy" + std::to_string(seed) + ".hex");
    const bool done = rig.Upload(file);
    rig.unit.SetFaultRates(sim::TDirection::kToUnit, {});
    rig.unit.SetFaultRates(sim::TDirection::kToHost, {});
    EXPECT_GT(rig.unit.State().corruptedToHost, 0u) << "the line was not noisy";
    if (!done) {
      EXPECT_FALSE(rig.message.empty()) << "a failure without a message";
      continue;
    }
    const ByteMap back = ReadHexFile(file);
    std::string wrong;  // the first place where the file differs from the chip
    for (size_t k = 0; k < kWords && wrong.empty(); ++k) {
      if (!back.count(uint32_t(2 * k)) || WordAt(back, uint32_t(2 * k)) != words[k])
        wrong = "program word " + std::to_string(k);
    }
    for (size_t k = 0; k < kEepromBytes && wrong.empty(); ++k) {
      const uint32_t address = kEepromFileAddress + uint32_t(2 * k);
      if (!back.count(address) || WordAt(back, address) != eeprom[k])
        wrong = "EEPROM byte " + std::to_string(k);
    }
    EXPECT_EQ(wrong, "") << "the read reported success with data that differs from the chip";
  }
}

}  // namespace
}  // namespace tethra::test
