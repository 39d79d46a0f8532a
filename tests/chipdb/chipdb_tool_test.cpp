// The chipdb program as the build and a maintainer run it: checking definition files in a
// temporary folder, building a database from them and dumping the build's database.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/pc_chipr.h"

namespace fs = std::filesystem;

namespace tethra {
namespace {

struct Result {
  int Status = -1;
  std::string Output;
};

// Runs chipdb with arguments that contain no quote characters (temporary paths and names).
Result Chipdb(const std::string& arguments) {
  Result result;
  const std::string command = std::string("'") + TETHRA_BIN_DIR + "/chipdb' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.Output.append(buffer, got);
  const int status = pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const char* const kGoodChip = R"(# a valid part
chip PIC16F877A
  source     DS39582
  family     1
  coff       0x877A
  program    8192
  eeprom     256
  userid     0x2000
  id         0x0E20 mask 0x3FE0
  algorithm  2
  debug      @EXEC
  setting 1 FOSC 0x0003 LP=0x0000 HS=0x0002
  option  1 NODEBUG 0x0800 0x0800
end

debug @EXEC
  key        1
  executive  0x1F00 2
  code       0x2800 0x0008
  status     0x1EF
  moved      0x003 1 0x1EB
  same       0x000 600
end
)";

class ChipdbToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/chipdb_tool.XXXXXX";
    folder = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Source(const std::string& file, const std::string& text) {
    const fs::path path = folder / file;
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path folder;
};

TEST_F(ChipdbToolTest, BuiltDatabaseReadsBackThroughTheChipDatabaseReader) {
  Source("a.chip", kGoodChip);
  const std::string output = (folder / "devices4.dat").string();
  const Result result = Chipdb("build -o '" + output + "' '" + folder.string() + "'");
  ASSERT_EQ(result.Status, 0) << result.Output;

  TChipDatabase database(output);
  TChipRecord chip;
  ASSERT_TRUE(database.FindChipRecord("PIC16F877A", chip));
  EXPECT_EQ(chip.DeviceId(), 0x0E20);
  EXPECT_EQ(chip.DebugInfoKey(), 1);
  EXPECT_EQ(DescribeConfigWord(chip, database.Strings(), 1, 0x3FFE), " FOSC_HS NODEBUG");
  TChipRecord debug;
  ASSERT_TRUE(database.FindDebugInfoRecord(1, debug));
  EXPECT_EQ(debug.Name(), "@EXEC");
  EXPECT_EQ(debug.ExecutiveAddress(), 0x1F00u);
  EXPECT_EQ(std::vector<uint8_t>(debug.ExecutiveCode(4).begin(), debug.ExecutiveCode(4).end()),
            (std::vector<uint8_t>{0x00, 0x28, 0x08, 0x00}));
  // The moved entry takes its partner; 600 bytes become entries of 255, 255 and 90.
  EXPECT_EQ(debug.Alias(1).Kind, 6);
  EXPECT_EQ(debug.Alias(2).Address, 0x1EB);
  EXPECT_EQ(debug.Alias(3).Address, 0x000);
  EXPECT_EQ(debug.Alias(3).Parameter, 255);
  EXPECT_EQ(debug.Alias(4).Address, 255);
  EXPECT_EQ(debug.Alias(5).Address, 510);
  EXPECT_EQ(debug.Alias(5).Parameter, 90);
  EXPECT_EQ(debug.Alias(6).Address, 0xFFFF);
  EXPECT_EQ(debug.Alias(6).Kind, 0);

  const Result again = Chipdb("build -o '" + output + ".2' '" + folder.string() + "'");
  ASSERT_EQ(again.Status, 0) << again.Output;
  EXPECT_EQ(ReadChipDatabaseFile(output), ReadChipDatabaseFile(output + ".2"))
      << "the same sources give the same bytes";
}

TEST_F(ChipdbToolTest, CheckRefusesADuplicateNameAndNamesBothPlaces) {
  const std::string file =
      Source("a.chip", std::string(kGoodChip) +
                           "\nchip PIC16F877A like PIC16F877A\n  id 0x0E40 mask 0x3FE0\nend\n");
  const Result result = Chipdb("check '" + folder.string() + "'");
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(
      result.Output.find(file + ":25: duplicate name PIC16F877A (first defined at " + file + ":2)"),
      std::string::npos)
      << result.Output;
}

TEST_F(ChipdbToolTest, CheckRefusesIdsThatTwoPartsWouldBothMatch) {
  Source("a.chip", kGoodChip);
  const std::string second = Source("b.chip", R"(chip PIC16F877X
  source  test
  family  1
  program 8192
  id      0x0E00 mask 0x3FC0
  algorithm 2
end

chip PIC18F452
  source  an ID of another family does not clash
  family  3
  program 16384
  id      0x0E20 mask 0xFFE0
  algorithm 3
end
)");
  const Result result = Chipdb("check '" + folder.string() + "'");
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(result.Output.find(second + ":5: PIC16F877X: device ID 0xE00 mask 0x3FC0 and "
                                        "PIC16F877A"),
            std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find("would both match the same ID"), std::string::npos);
  EXPECT_EQ(result.Output.find("PIC18F452"), std::string::npos) << result.Output;
}

TEST_F(ChipdbToolTest, CheckRefusesOptionsOutsideTheirWordBadReferencesAndForeignFields) {
  const std::string file = Source("a.chip", R"(chip PIC16F84A
  source  DS35007
  family  1
  program 1024
  algorithm 3
  debug   @NONE
  setting 1 FOSC 0x0003 LP=0x0000 XX=0x0004
  option  3 LATE 0x0001 0x0001
  option  1 WIDE 0xC000 0x0000
end

chip PIC18F452
  source  bandgap bits are a 14-bit-core matter
  family  3
  program 16384
  algorithm 3
  bandgap yes
end
)");
  const Result result = Chipdb("check '" + file + "'");
  EXPECT_EQ(result.Status, 1);
  for (const std::string& expected :
       {file + ":1: PIC16F84A: algorithm 3 has no ICD algorithm code in family 1",
        file + ":6: PIC16F84A: no debug definition @NONE",
        file + ":7: PIC16F84A option FOSC_XX: value 0x4 has bits outside mask 0x3",
        file + ":8: PIC16F84A option LATE: configuration word 3 outside 1-2",
        file + ":9: PIC16F84A option WIDE: mask 0xC000 reaches past the 0x3FFF",
        file + ":12: PIC18F452: \"bandgap\" is for 14-bit-core chips (family 1 or 7)"}) {
    EXPECT_NE(result.Output.find(expected), std::string::npos) << expected << "\n" << result.Output;
  }
}

TEST_F(ChipdbToolTest, CheckRefusesMoreOptionNamesThanTheStringTableCanNumber) {
  std::string text;
  for (int chip = 0; chip < 8; ++chip) {
    text += "chip PART" + std::to_string(chip) +
            "\n  source test\n  family 3\n  program 1024\n  algorithm 3\n";
    for (int option = 0; option < 128; ++option)
      text += "  option 1 N" + std::to_string(chip * 128 + option) + " 0x0001 0x0001\n";
    text += "end\n";
  }
  const std::string file = Source("many.chip", text);
  const Result result = Chipdb("check '" + file + "'");
  EXPECT_EQ(result.Status, 1);
  // Name 1024 is the last option of PART7 (N1023): blocks of 134 lines, so line 7 * 134 + 6 + 127.
  EXPECT_NE(result.Output.find(file + ":1071: option name N1023 would get string number 1024"),
            std::string::npos)
      << result.Output;
}

TEST_F(ChipdbToolTest, SyntaxErrorsNameTheirLineAndAFailedBuildWritesNothing) {
  const std::string file = Source("a.chip", "chip PIC16F84A\n  family one\n  colour red\n");
  const std::string output = (folder / "out.dat").string();
  const Result result = Chipdb("build -o '" + output + "' '" + file + "'");
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(result.Output.find(file + ":2: \"one\" is not a number"), std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find(file + ":3: unknown chip field \"colour\""), std::string::npos);
  EXPECT_NE(result.Output.find("the last definition has no \"end\""), std::string::npos);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(output + ".tmp"));
}

// Shell completion reads the part names this way: chips only, never the debug-information records.
TEST_F(ChipdbToolTest, NamesListsTheChipsOfADatabaseOneALine) {
  Source("a.chip", kGoodChip);
  const std::string output = (folder / "devices4.dat").string();
  ASSERT_EQ(Chipdb("build -o '" + output + "' '" + folder.string() + "'").Status, 0);
  const Result names = Chipdb("names '" + output + "'");
  EXPECT_EQ(names.Status, 0);
  EXPECT_EQ(names.Output, "PIC16F877A\n");

  struct Case {
    std::string arguments;
    int status;
    std::string saying;
  };
  const Case cases[] = {
      {"names", 2, "usage: chipdb"},
      {"names '" + output + "' extra", 2, "usage: chipdb"},
      {"names '" + (folder / "absent.dat").string() + "'", 1, "cannot open"},
      {"--help", 0, "chipdb names FILE"},
      {"-h", 0, "chipdb names FILE"},
  };
  for (const Case& c : cases) {
    const Result result = Chipdb(c.arguments);
    EXPECT_EQ(result.Status, c.status) << c.arguments;
    EXPECT_NE(result.Output.find(c.saying), std::string::npos) << c.arguments << result.Output;
  }
}

TEST_F(ChipdbToolTest, DumpOfTheBuildDatabaseShowsAPartsIdAndFuses) {
  const std::string database = std::string(TETHRA_BUILD_DIR) + "/share/tethra/devices4.dat";
  const Result result = Chipdb("dump '" + database + "' PIC16F877A");
  ASSERT_EQ(result.Status, 0) << result.Output;
  const size_t id = result.Output.find("device ID");
  ASSERT_NE(id, std::string::npos) << result.Output;
  EXPECT_EQ(result.Output.find("0x0E20 mask 0x3FE0\n"), result.Output.find_first_of('0', id));
  EXPECT_NE(result.Output.find("mask 0x0800  value 0x0800  NODEBUG"), std::string::npos);
  EXPECT_NE(result.Output.find("mask 0x0003  value 0x0002  FOSC_HS"), std::string::npos);

  const Result byNumber = Chipdb("dump '" + database + "' '@#0'");
  EXPECT_EQ(byNumber.Status, 0) << byNumber.Output;
  EXPECT_NE(byNumber.Output.find("record 0  kind C"), std::string::npos) << byNumber.Output;
  EXPECT_EQ(Chipdb("dump '" + database + "' NO-SUCH-PART").Status, 1);
  EXPECT_EQ(Chipdb("dump '" + (folder / "absent.dat").string() + "'").Status, 1);
}

TEST_F(ChipdbToolTest, TheDefinitionsInTheTreePassTheCheck) {
  const Result result = Chipdb(std::string("check -I '") + TETHRA_BUILD_DIR + "/chips' '" +
                               TETHRA_SOURCE_DIR + "/data/chips'");
  EXPECT_EQ(result.Status, 0) << result.Output;
}

}  // namespace
}  // namespace tethra
