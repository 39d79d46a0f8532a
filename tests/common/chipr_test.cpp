// The chip database reader on database files the tests write record by record into a temporary
// folder: lookups by name and record number, enumeration rules, the string table, the fuse
// accessors and the damaged files that must raise an error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/pc_chipr.h"

namespace tethra {
namespace {

TChipRecord Chip(const std::string& name, uint8_t family, uint16_t coffId = 0) {
  TChipRecord record;
  record.SetName(name);
  record.SetKind(RecordKind::Chip);
  record.SetU8(chipfield::kFamily, family);
  record.SetU16(chipfield::kCoffProcessorId, coffId);
  return record;
}

TChipRecord Debug(const std::string& name, uint8_t key) {
  TChipRecord record;
  record.SetName(name);
  record.SetKind(RecordKind::DebugInfo);
  record.SetU8(debugfield::kKey, key);
  return record;
}

// One 'F' record carrying the given payload bytes from offset 60.
TChipRecord Strings(const std::string& payload) {
  TChipRecord record;
  record.SetName("@STRINGS");
  record.SetKind(RecordKind::Strings);
  std::copy(payload.begin(), payload.end(), record.Bytes.begin() + 60);
  return record;
}

class ChipDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/chipr_test.XXXXXX";
    folder = mkdtemp(pattern);
    path = (folder / "devices4.dat").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void Write(const std::vector<TChipRecord>& records, size_t extraBytes = 0) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const TChipRecord& record : records)
      out.write(reinterpret_cast<const char*>(record.Bytes.data()), kChipRecordSize);
    out << std::string(extraBytes, '\x01');
  }

  std::vector<std::string> Visible(FamilySet families) {
    TChipDatabase database(path);
    std::vector<std::string> names;
    database.ForEachChip(
        [&](const TChipRecord& record, void*) {
          names.push_back(record.Name());
          return true;
        },
        families, nullptr);
    return names;
  }

  std::filesystem::path folder;
  std::string path;
};

// Twenty records: chips, a debug-information record at 4 and a string table record at 5.
std::vector<TChipRecord> TwentyRecords() {
  std::vector<TChipRecord> records;
  for (int n = 0; n < 20; ++n)
    records.push_back(Chip("CHIP" + std::to_string(n), kFamily14Bit));
  records[4] = Debug("@DEBUG", 7);
  records[5] = Strings("FOSC_HS");
  return records;
}

TEST_F(ChipDatabaseTest, RecordNumberNamesSelectRecordsByPositionAndKind) {
  Write(TwentyRecords());
  TChipDatabase database(path);
  struct Case {
    std::string name;
    bool found;
    std::string recordName;
  } cases[] = {
      {"@#3", true, "CHIP3"},       {"##3", true, "CHIP3"},     {"@#4", true, "@DEBUG"},
      {"@#5", false, "@STRINGS"},   {"##5", true, "@STRINGS"},  {"@#00019", true, "CHIP19"},
      {"@#000191", true, "CHIP19"},  // only characters 3-7 are the number
      {"@#20", false, "@EOF"},      {"##99999", false, "@EOF"},
  };
  for (const Case& c : cases) {
    TChipRecord record = Chip("UNTOUCHED", 1);
    EXPECT_EQ(database.FindChipRecord(c.name, record), c.found) << c.name;
    EXPECT_EQ(record.Name(), c.recordName) << c.name;
  }
}

TEST_F(ChipDatabaseTest, EndMarkerWritesOnlyTheNameField) {
  Write(TwentyRecords());
  TChipDatabase database(path);
  TChipRecord record = Chip("A-LONGER-NAME", 1, 0x1234);
  EXPECT_FALSE(database.FindChipRecord("@#20", record));
  EXPECT_EQ(record.Name(), "@EOF");
  EXPECT_EQ(record.CoffProcessorId(), 0x1234);
  EXPECT_TRUE(record.IsKind(RecordKind::Chip));
}

TEST_F(ChipDatabaseTest, RecordNumberThatIsNotANumberRaises) {
  Write(TwentyRecords());
  TChipDatabase database(path);
  TChipRecord record;
  for (const char* name : {"@#", "##x1", "@#1x"})
    EXPECT_THROW(database.FindChipRecord(name, record), EChipDatabaseError) << name;
  record = Chip("KEPT", 1);
  EXPECT_FALSE(database.FindChipRecord("@#-1", record));
  EXPECT_EQ(record.Name(), "KEPT");
}

TEST_F(ChipDatabaseTest, NameLookupIsExactAndTheFirstRecordWins) {
  TChipRecord second = Chip("PIC16F877A", kFamily14Bit, 0x2222);
  Write({Chip("PIC16F877A", kFamily14Bit, 0x1111), second, Chip("PIC16F628A", 1)});
  TChipDatabase database(path);
  TChipRecord record;
  ASSERT_TRUE(database.FindChipRecord("PIC16F877A", record));
  EXPECT_EQ(record.CoffProcessorId(), 0x1111);
  EXPECT_FALSE(database.FindChipRecord("pic16f877a", record));
  EXPECT_FALSE(database.FindChipRecord("PIC16F877", record));
}

TEST_F(ChipDatabaseTest, DebugInformationIsFoundByItsKeyByte) {
  TChipRecord chipWithKeyByte = Chip("NOT-DEBUG", 1);
  chipWithKeyByte.SetU8(debugfield::kKey, 5);
  Write({chipWithKeyByte, Debug("@FIRST", 4), Debug("@SECOND", 5), Debug("@THIRD", 5)});
  TChipDatabase database(path);
  TChipRecord record;
  ASSERT_TRUE(database.FindDebugInfoRecord(5, record));
  EXPECT_EQ(record.Name(), "@SECOND");
  EXPECT_FALSE(database.FindDebugInfoRecord(6, record));
}

TEST_F(ChipDatabaseTest, EnumerationSkipsOtherFamiliesHiddenNamesAndOtherKinds) {
  Write({Chip("PIC16F84A", kFamily14Bit), Chip("PIC18F452", kFamilyPic18),
         Chip("@HIDDEN", kFamily14Bit), Chip("TEST14", kFamily14Bit), Chip("tiny", kFamily14Bit),
         Chip("FAMILY9", 9), Chip("FAMILY255", 255), Debug("DEBUG14", 1),
         Chip("DSPIC30F4011", kFamily16Bit)});
  EXPECT_EQ(Visible({kFamily14Bit}), (std::vector<std::string>{"PIC16F84A"}));
  EXPECT_EQ(Visible(kAllFamilies),
            (std::vector<std::string>{"PIC16F84A", "PIC18F452", "DSPIC30F4011"}));
  EXPECT_EQ(Visible(kCoffReaderFamilies),
            (std::vector<std::string>{"PIC16F84A", "PIC18F452", "DSPIC30F4011"}));
  EXPECT_TRUE(Visible(FamilySet::FromBits(1 << 5)).empty());
}

TEST_F(ChipDatabaseTest, TestPartsAppearOnlyBesideADirectoriesIni) {
  Write({Chip("TEST14", kFamily14Bit), Chip("tiny", kFamily14Bit), Chip("@X", kFamily14Bit)});
  EXPECT_TRUE(Visible(kAllFamilies).empty());
  std::ofstream(folder / "directories.ini") << "[dir]\n";
  EXPECT_EQ(Visible(kAllFamilies), (std::vector<std::string>{"TEST14", "tiny"}));
}

TEST_F(ChipDatabaseTest, EnumerationReportsWhetherACallbackStoppedIt) {
  Write({Chip("A", 1), Chip("B", 1), Chip("C", 1)});
  TChipDatabase database(path);
  int calls = 0;
  int context = 42;
  const bool result = database.ForEachChip(
      [&](const TChipRecord& record, void* given) {
        EXPECT_EQ(given, &context);
        ++calls;
        return record.Name() != "B";
      },
      kAllFamilies, &context);
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(
      database.ForEachChip([](const TChipRecord&, void*) { return true; }, kAllFamilies, nullptr));
}

TEST_F(ChipDatabaseTest, MissingDatabaseFindsNothingAndStopsNothing) {
  TChipDatabase database((folder / "absent.dat").string());
  TChipRecord record;
  EXPECT_FALSE(database.FindChipRecord("PIC16F84A", record));
  EXPECT_FALSE(database.FindChipRecord("@#0", record));
  EXPECT_FALSE(database.FindDebugInfoRecord(1, record));
  EXPECT_TRUE(
      database.ForEachChip([](const TChipRecord&, void*) { return false; }, kAllFamilies, nullptr));
  std::vector<std::string> names{"stale"};
  EXPECT_THROW(database.ListChipNames(names, kAllFamilies, 0), EChipDatabaseError);
}

TEST_F(ChipDatabaseTest, TruncatedDatabaseRaisesOnEveryAccess) {
  Write({Chip("A", 1), Chip("B", 1)}, 100);
  TChipDatabase database(path);
  TChipRecord record;
  EXPECT_THROW(database.FindChipRecord("A", record), EChipDatabaseError);
  EXPECT_THROW(database.FindChipRecord("@#1", record), EChipDatabaseError);
  EXPECT_THROW(database.FindDebugInfoRecord(1, record), EChipDatabaseError);
  EXPECT_THROW(
      database.ForEachChip([](const TChipRecord&, void*) { return true; }, kAllFamilies, nullptr),
      EChipDatabaseError);
  std::vector<std::string> names;
  EXPECT_THROW(database.ListChipNames(names, kAllFamilies, 0), EChipDatabaseError);
}

TEST_F(ChipDatabaseTest, ChipNameListKeepsChipsOfTheSetAndPointsAtTheLastCoffMatch) {
  Write({Chip("PIC16F84A", kFamily14Bit, 0x6F84), Chip("@HIDDEN", kFamily14Bit, 0x877A),
         Chip("PIC18F452", kFamilyPic18, 0x452F), Chip("PIC16F877A", kFamily14Bit, 0x877A),
         Debug("ZDEBUG", 1), Chip("TEST14", kFamily14Bit, 0x7E57)});
  TChipDatabase database(path);
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(database.ListChipNames(names, {kFamily14Bit}, 0x877A), 1);
  EXPECT_EQ(names, (std::vector<std::string>{"PIC16F84A", "PIC16F877A", "TEST14"}));
  // The hidden record matched first (index 1 then), the visible one later: the last one wins.
  EXPECT_EQ(database.ListChipNames(names, {kFamily14Bit}, 0x6F84), 0);
  EXPECT_EQ(database.ListChipNames(names, {kFamily14Bit}, 0xBEEF), 0);
  EXPECT_EQ(database.ListChipNames(names, kAllFamilies, 0x7E57), 3);
}

TEST_F(ChipDatabaseTest, StringTableJoinsStringRecordsInFileOrder) {
  // The first record's payload fills it to the end, so its last string runs on into the next
  // string record; the second record's payload ends at its padding.
  std::string first(kStringRecordPayload - 4, 'A');
  first += std::string("\0BCD", 4);
  Write({Strings(first), Chip("PIC16F84A", 1), Strings(std::string("E\0FG", 4))});
  TChipDatabase database(path);
  EXPECT_EQ(database.GetTableString(1), "") << "no table before the first open";
  TChipRecord record;
  ASSERT_TRUE(database.FindChipRecord("PIC16F84A", record));
  EXPECT_EQ(database.GetTableString(1), std::string(kStringRecordPayload - 4, 'A'));
  EXPECT_EQ(database.GetTableString(2), "BCDE");
  EXPECT_EQ(database.GetTableString(3), "FG");
  EXPECT_EQ(database.GetTableString(4), "");
  EXPECT_EQ(database.GetTableString(0), "");
}

TEST_F(ChipDatabaseTest, ProcessWideDatabaseFollowsSetChipDatabase) {
  TChipRecord chip = Chip("PIC16F877A", kFamily14Bit, 0x877A);
  chip.SetFuse(1, FuseOption{.Mask = 0x0800, .Value = 0x0800, .NameNumber = 1, .Word = 1});
  Write({chip, Strings("NODEBUG")});
  SetChipDatabase(path);
  TChipRecord record;
  ASSERT_TRUE(FindChipRecord("PIC16F877A", record));
  EXPECT_EQ(GetTableString(1), "NODEBUG");
  uint16_t bits = 0;
  EXPECT_TRUE(GetNoDebugBits(record, bits));
  EXPECT_EQ(bits, 0x0800);
  EXPECT_EQ(DescribeConfigWord(record, 1, 0x3FFF), " NODEBUG");
  const std::optional<TChipRecord> byCoff = FindChipByCoffId(TheChipDatabase(), 0x877A);
  ASSERT_TRUE(byCoff.has_value());
  EXPECT_EQ(byCoff->Name(), "PIC16F877A");
  SetChipDatabase((folder / "other.dat").string());
  EXPECT_FALSE(FindChipRecord("PIC16F877A", record));
}

}  // namespace
}  // namespace tethra

namespace tethra {
namespace {

TChipRecord WithDeviceId(TChipRecord record, uint16_t id, uint16_t mask) {
  record.SetU16(chipfield::kDeviceId, id);
  record.SetU16(chipfield::kDeviceIdMask, mask);
  return record;
}

TEST_F(ChipDatabaseTest, DeviceIdLookupMasksEachRecordAndTheFirstVisibleChipWins) {
  Write({WithDeviceId(Chip("@HIDDEN", kFamily14Bit), 0x0E20, 0x3FE0),
         WithDeviceId(Chip("PIC16F877A", kFamily14Bit), 0x0E20, 0x3FE0),
         WithDeviceId(Chip("PIC16F877", kFamily14Bit), 0x0E20, 0x3FE0),
         WithDeviceId(Chip("NOID", kFamily14Bit), 0x0000, 0x3FE0),
         WithDeviceId(Chip("PIC18F452", kFamilyPic18), 0x0420, 0xFFE0),
         WithDeviceId(Chip("EXACT", kFamily14Bit), 0x1234, 0xFFFF),
         WithDeviceId(Debug("ZDEBUG", 0x12), 0x1234, 0xFFFF)});
  TChipDatabase database(path);
  struct Case {
    uint16_t id;
    FamilySet families;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {0x0E2A, kAllFamilies, "PIC16F877A"},  // revision bits masked off, hidden record skipped
      {0x0E2A, {kFamilyPic18}, nullptr},
      {0x0435, kAllFamilies, "PIC18F452"},
      {0x0435, {kFamily14Bit}, nullptr},
      {0x0000, kAllFamilies, nullptr},  // a masked ID of zero never matches
      {0x1234, kAllFamilies, "EXACT"},
      {0x1235, kAllFamilies, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<TChipRecord> found = FindChipByDeviceId(database, c.id, c.families);
    if (c.found == nullptr)
      EXPECT_FALSE(found.has_value()) << found->Name();
    else
      EXPECT_EQ(found ? found->Name() : "(none)", c.found);
  }
}

// The file is read once and indexed; each lookup compares the file's stamp and reads it again
// only when the file changed, however it changed.
TEST_F(ChipDatabaseTest, DatabaseIsReadAgainOnlyWhenItsFileChanges) {
  struct Case {
    const char* how;
    std::function<void(const std::string& path, const std::vector<TChipRecord>& records)> change;
  };
  const auto writeTo = [](const std::string& file, const std::vector<TChipRecord>& records) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const TChipRecord& record : records)
      out.write(reinterpret_cast<const char*>(record.Bytes.data()), kChipRecordSize);
  };
  const Case cases[] = {
      // File times tick coarsely: a rewrite of the same size shows by a later time.
      {"rewritten in place, same size",
       [&](const std::string& file, const std::vector<TChipRecord>& records) {
         const auto modified = std::filesystem::last_write_time(file);
         writeTo(file, records);
         std::filesystem::last_write_time(file, modified + std::chrono::seconds(1));
       }},
      {"replaced by another file",
       [&](const std::string& file, const std::vector<TChipRecord>& records) {
         writeTo(file + ".new", records);
         std::filesystem::rename(file + ".new", file);
       }},
      {"grown", [&](const std::string& file, const std::vector<TChipRecord>& records) {
         std::vector<TChipRecord> more = records;
         more.push_back(Chip("EXTRA", kFamily14Bit));
         writeTo(file, more);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Write({Chip("OLD", kFamily14Bit), Strings("FIRST")});
    TChipDatabase database(path);
    TChipRecord record;
    ASSERT_TRUE(database.FindChipRecord("OLD", record));
    const TStringTable* read = &database.Strings();
    ASSERT_TRUE(database.FindChipRecord("OLD", record));
    EXPECT_EQ(&database.Strings(), read) << "unchanged file: the same reading";
    EXPECT_EQ(database.GetTableString(1), "FIRST");

    c.change(path, {Chip("NEW", kFamily14Bit), Strings("AGAIN")});
    EXPECT_FALSE(database.FindChipRecord("OLD", record));
    EXPECT_TRUE(database.FindChipRecord("NEW", record));
    EXPECT_EQ(database.GetTableString(1), "AGAIN");
  }
}

}  // namespace
}  // namespace tethra
