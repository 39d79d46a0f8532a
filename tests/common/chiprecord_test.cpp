// Decoding of single chip records and of the string table: pure byte layouts, table-tested.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/chiprecord.h"

namespace tethra {
namespace {

TChipRecord ChipOfFamily(uint8_t family, const std::string& name = "CHIP") {
  TChipRecord record;
  record.SetName(name);
  record.SetKind(RecordKind::Chip);
  record.SetU8(chipfield::kFamily, family);
  return record;
}

TEST(ChipRecordLayout, FuseOptionsDecodeTheirSixBytes) {
  TChipRecord record;
  // Option 3 at offset 180 + 18: mask 0x1234, value 0x0204, name 0x2AB (0xAB + 256 * 2), word 5.
  const uint8_t raw[] = {0x34, 0x12, 0x04, 0x02, 0xAB, (2 << 6) | 5};
  std::copy(std::begin(raw), std::end(raw), record.Bytes.begin() + 198);
  const FuseOption option = record.Fuse(3);
  EXPECT_EQ(option.Mask, 0x1234);
  EXPECT_EQ(option.Value, 0x0204);
  EXPECT_EQ(option.NameNumber, 0x2AB);
  EXPECT_EQ(option.Word, 5);
  EXPECT_EQ(record.FuseWord(3), 5);

  // The last option, 150, ends at offset 1085; numbers outside 1-150 read as nothing.
  record.SetFuse(150, FuseOption{.Mask = 0xFFFF, .Value = 1, .NameNumber = 0x3FF, .Word = 63});
  EXPECT_EQ(record.Bytes[1085], 0xFF);
  EXPECT_EQ(record.Fuse(150).NameNumber, 0x3FF);
  for (const int outside : {0, 151, -1, 1000}) {
    EXPECT_EQ(record.FuseMask(outside), 0) << outside;
    EXPECT_EQ(record.FuseValue(outside), 0) << outside;
    EXPECT_EQ(record.FuseNameNumber(outside), 0) << outside;
    EXPECT_EQ(record.FuseWord(outside), 0) << outside;
  }
}

TEST(ChipRecordLayout, ChipFieldsSitAtTheirOffsets) {
  TChipRecord record;
  record.SetU8(60, 3);
  record.SetU16(98, 0x452F);
  record.SetU32(109, 16384);
  record.SetU16(115, 16);
  record.SetU16(117, 0x3FF);
  record.SetU8(127, 1);
  record.SetU16(130, 0x0420);
  record.SetU16(132, 0xFFE0);
  record.SetU8(134, 3);
  record.SetU8(135, 4);
  record.SetU8(136, 0);
  record.SetU8(137, 1);
  record.SetU8(139, 1);
  record.SetU8(1172, 0x90);
  record.SetU8(1217, 1);
  record.SetU32(1218, 0x2000);
  record.SetU8(1226, 3);
  EXPECT_EQ(record.Family(), 3);
  EXPECT_EQ(record.CoffProcessorId(), 0x452F);
  EXPECT_EQ(record.ProgramWords(), 16384u);
  EXPECT_EQ(record.EepromBytes(), 256u);
  EXPECT_EQ(record.ConfigWordAddress(), 0x3FF);
  EXPECT_TRUE(record.Pic18ConfigFlag());
  EXPECT_EQ(record.DeviceId(), 0x0420);
  EXPECT_EQ(record.DeviceIdMask(), 0xFFE0);
  EXPECT_EQ(record.Algorithm(), ChipAlgorithm::Pic18Fxx2xx8);
  EXPECT_EQ(record.DebugInfoKey(), 4);
  EXPECT_FALSE(record.IcdReleased());
  EXPECT_TRUE(record.NeedsHeaderBoard());
  EXPECT_TRUE(record.ThreeVoltProgramming());
  EXPECT_TRUE(record.HasCalibrationWord());
  EXPECT_EQ(record.CalibrationRegister(), 0x90);
  EXPECT_TRUE(record.CompilerBeta());
  EXPECT_EQ(record.UserIdAddress(), 0x2000u);
  EXPECT_EQ(record.Pic18BreakpointKind(), 3);
}

TEST(ChipRecordLayout, DebugInformationFieldsAndAliases) {
  TChipRecord record;
  record.SetU32(60, 0xAB1F00);  // only the low 24 bits count
  record.Bytes[63] = 0x7F;
  record.SetU16(64, 27);
  record.SetU16(274, 0x1EF);
  record.SetAlias(1, AliasEntry{0x003, 1, 6});
  record.SetAlias(47, AliasEntry{0x1EB, 0, 0});
  record.Bytes[766] = 0xF0;
  record.SetU8(3834, 9);
  EXPECT_EQ(record.ExecutiveAddress(), 0xAB1F00u);
  EXPECT_EQ(record.ExecutiveLength(), 27);
  EXPECT_EQ(record.DebugStatusRegister(), 0x1EF);
  EXPECT_EQ(record.Alias(1).Address, 0x003);
  EXPECT_EQ(record.Alias(1).Kind, 6);
  EXPECT_EQ(record.U16(276 + 4 * 46), 0x1EB);
  EXPECT_EQ(record.Alias(47).Address, 0x1EB);
  EXPECT_EQ(record.Alias(48).Address, 0xFFFF);
  EXPECT_EQ(record.Alias(0).Kind, 0);
  EXPECT_EQ(record.ExecutiveCode(1)[0], 0xF0);
  EXPECT_EQ(record.ExecutiveCode(100000).size(), kDebugCodeCapacity);
  EXPECT_EQ(record.DebugKey(), 9);
}

TEST(ChipRecordLayout, NameIsLengthPrefixedAndNeverReadPastItsField) {
  TChipRecord record;
  record.SetName("PIC16F877A");
  EXPECT_EQ(record.Bytes[0], 10);
  EXPECT_EQ(record.Name(), "PIC16F877A");
  record.Bytes[0] = 0xFF;  // a damaged length reads the 58 characters the field holds
  EXPECT_EQ(record.Name().size(), kMaxRecordNameLength);
  EXPECT_THROW(record.SetName(std::string(59, 'X')), std::length_error);
}

TEST(ChipRecordLayout, DeviceIdMatchesOnTheMaskedBitsOnly) {
  TChipRecord record;
  record.SetU16(chipfield::kDeviceId, 0x0E20);
  record.SetU16(chipfield::kDeviceIdMask, 0x3FE0);
  EXPECT_TRUE(record.MatchesDeviceId(0x0E20));
  EXPECT_TRUE(record.MatchesDeviceId(0x0E27)) << "revision bits are not part of the ID";
  EXPECT_TRUE(record.MatchesDeviceId(0xCE20)) << "bits above the mask do not count";
  EXPECT_FALSE(record.MatchesDeviceId(0x0E40));
  record.SetU16(chipfield::kDeviceIdMask, 0);
  EXPECT_FALSE(record.MatchesDeviceId(0x0E20)) << "a mask of 0 marks a chip without an ID";
  record.SetU16(chipfield::kDeviceId, 0x001F);
  record.SetU16(chipfield::kDeviceIdMask, 0x3FE0);
  EXPECT_FALSE(record.MatchesDeviceId(0x0000)) << "an ID that masks to 0 never matches";
}

TEST(StringTable, NumbersCountFromOneAfterEachNul) {
  const TStringTable table(std::string("FOSC_HS\0WDTE_OFF\0\0NODEBUG", 26));
  const struct {
    int number;
    std::string text;
  } cases[] = {{0, ""},        {1, "FOSC_HS"}, {2, "WDTE_OFF"}, {3, ""},
               {4, "NODEBUG"}, {5, ""},        {-1, ""},        {1024, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(table.Get(c.number), c.text) << c.number;
  EXPECT_EQ(TStringTable().Get(1), "");
  EXPECT_EQ(TStringTable("ONLY").Get(1), "ONLY");
}

TEST(StringTable, RecordPayloadEndsAtTheFirstPairOfNuls) {
  TChipRecord record;
  const std::string payload("AB\0CD\0", 6);
  std::copy(payload.begin(), payload.end(), record.Bytes.begin() + 60);
  EXPECT_EQ(StringRecordPayload(record.Bytes), std::string("AB\0CD", 5));

  std::fill(record.Bytes.begin() + 60, record.Bytes.end(), 'X');
  record.Bytes[kChipRecordSize - 1] = 0;  // a lone NUL at the very end stays in the payload
  EXPECT_EQ(StringRecordPayload(record.Bytes).size(), kStringRecordPayload);
}

class FuseListTest : public ::testing::Test {
 protected:
  // Names: 1 FOSC_HS, 2 NODEBUG, 3 RESERVED, 4 LATE; the table has 4 strings.
  const TStringTable strings{std::string("FOSC_HS\0NODEBUG\0RESERVED\0LATE", 29)};

  static void Add(TChipRecord& record, int i, uint16_t mask, uint16_t value, uint16_t name,
                  uint8_t word) {
    record.SetFuse(i, FuseOption{.Mask = mask, .Value = value, .NameNumber = name, .Word = word});
  }
};

TEST_F(FuseListTest, TheOptionListEndsAtTheFirstEmptyName) {
  for (const uint16_t terminator : {0, 5, 0x3FF}) {
    TChipRecord record = ChipOfFamily(kFamily14Bit);
    Add(record, 1, 0x0003, 0x0002, 1, 1);
    Add(record, 2, 0x0800, 0x0800, 2, 2);
    Add(record, 3, 0x0001, 0x0001, terminator, 1);
    Add(record, 4, 0x0100, 0x0000, 4, 9);  // past the end of the list: never counted
    const std::vector<NamedFuse> fuses = NamedFuses(record, strings);
    ASSERT_EQ(fuses.size(), 2u) << terminator;
    EXPECT_EQ(fuses[1].Name, "NODEBUG");
    EXPECT_EQ(ConfigWordCount(record, strings), 2) << terminator;
  }
  EXPECT_EQ(ConfigWordCount(ChipOfFamily(kFamilyPic18), strings), 1) << "at least one word";
}

TEST_F(FuseListTest, SixteenBitWordCountsComeFromTheName) {
  const struct {
    std::string name;
    uint8_t algorithm;
    uint8_t words;
  } cases[] = {{"DSPIC30F4011", 20, 7},    {"PIC24FJ64GA002", 39, 2}, {"DSPIC33FJ128GP802", 40, 8},
               {"PIC24HJ128GP502", 40, 8}, {"PIC24FJ64GA002", 41, 8}, {"DSPIC30F2010", 41, 8}};
  for (const auto& c : cases) {
    TChipRecord record = ChipOfFamily(kFamily16Bit, c.name);
    record.SetU8(chipfield::kAlgorithm, c.algorithm);
    Add(record, 1, 0x0001, 0x0001, 1, 30);  // option words do not count for family 6
    EXPECT_EQ(ConfigWordCount(record, strings), c.words) << c.name << " " << int(c.algorithm);
  }
}

TEST_F(FuseListTest, DescriptionNamesEveryMatchingOptionOfTheWord) {
  TChipRecord record = ChipOfFamily(kFamily14Bit);
  Add(record, 1, 0x0003, 0x0002, 1, 1);  // FOSC_HS
  Add(record, 2, 0x0800, 0x0800, 2, 1);  // NODEBUG
  Add(record, 3, 0x0000, 0x0000, 3, 1);  // a mask of 0 never matches
  Add(record, 4, 0x0100, 0x0000, 4, 2);  // word 2
  EXPECT_EQ(DescribeConfigWord(record, strings, 1, 0x3FFE), " FOSC_HS NODEBUG");
  EXPECT_EQ(DescribeConfigWord(record, strings, 1, 0x0002), " FOSC_HS");
  EXPECT_EQ(DescribeConfigWord(record, strings, 1, 0x0001), "");
  EXPECT_EQ(DescribeConfigWord(record, strings, 2, 0x0000), " LATE");
  EXPECT_EQ(DescribeConfigWord(record, strings, 3, 0x0000), "");
}

TEST_F(FuseListTest, ReservedAndNoDebugBitsExistOnlyForThe14BitFamily) {
  for (const uint8_t family :
       {kFamily12Bit, kFamily14Bit, kFamilyPic18, kFamily16Bit, kFamily14BitOther}) {
    TChipRecord record = ChipOfFamily(family);
    Add(record, 1, 0x0003, 0x0002, 1, 1);
    Add(record, 2, 0x0800, 0x0C00, 2, 1);  // NODEBUG: value AND mask
    Add(record, 3, 0x3FFF, 0x3DFF, 3, 1);  // RESERVED
    Add(record, 4, 0x0FFF, 0x0000, 3, 1);  // a second RESERVED is never used
    uint16_t reserved = 0;
    uint16_t noDebug = 0;
    const bool expected = family == kFamily14Bit;
    EXPECT_EQ(GetReservedBits(record, strings, reserved), expected) << int(family);
    EXPECT_EQ(GetNoDebugBits(record, strings, noDebug), expected) << int(family);
    if (expected) {
      EXPECT_EQ(reserved, 0x3DFF);
      EXPECT_EQ(noDebug, 0x0800);
    }
  }
  TChipRecord withoutNames = ChipOfFamily(kFamily14Bit);
  uint16_t bits = 0xAAAA;
  EXPECT_FALSE(GetNoDebugBits(withoutNames, strings, bits));
  EXPECT_EQ(bits, 0xAAAA);
}

}  // namespace
}  // namespace tethra
