// The verification results and the layout of their report.
#include <gtest/gtest.h>

#include <string>

#include "common/pc_chipr.h"
#include "driver/targets/verificationresults.h"
#include "tests/targets/targettestsupport.h"

namespace tethra {
namespace {

class VerificationReport : public ::testing::Test {
 protected:
  void SetUp() override { results_.Clear(); }
  void TearDown() override { results_.Clear(); }
  TVerificationResults& results_ = TVerificationResults::Instance();
};

TEST_F(VerificationReport, NothingRecordedGivesAnEmptyReport) {
  EXPECT_EQ(results_.Report(), "");
  EXPECT_FALSE(results_.HasEepromProblems());
  EXPECT_FALSE(results_.HasProgramProblems());
}

TEST_F(VerificationReport, ProblemLinesOfEachKind) {
  results_.AddProblem(0x0000ABCD, 0x0A, kProgramByteProblem, 0xFF);
  results_.AddProblem(0x1A, 0x3FFF, kProgramWordProblem, 0x12c4);
  results_.AddProblem(0x12345, 0x2801, kProgramWordProblem, 0x0);
  results_.AddProblem(0x7F, 0x34, kEepromByteProblem, 0x12);
  // Kinds past the configuration are not recorded.
  results_.AddProblem(0x1, 0x2, 4, 0x3);
  EXPECT_TRUE(results_.HasProgramProblems());
  EXPECT_TRUE(results_.HasEepromProblems());
  // Address, read value, expected value, each followed by a TAB; the program problems of both
  // kinds come first, then an empty line, the EEPROM, and another empty line.
  EXPECT_EQ(results_.Report(),
            "0000ABCD\tFF\t0A\t\r\n"
            "001A\t12C4\t3FFF\t\r\n"
            "12345\t0000\t2801\t\r\n"
            "\r\n"
            "007F\t12\t34\t\r\n"
            "\r\n");
}

TEST_F(VerificationReport, OnlyEepromProblemsStillStartWithAnEmptyLine) {
  results_.AddProblem(0x10, 0xFF, kEepromByteProblem, 0x00);
  EXPECT_FALSE(results_.HasProgramProblems());
  EXPECT_EQ(results_.Report(), "\r\n0010\t00\tFF\t\r\n\r\n");
}

TEST_F(VerificationReport, ClearEmptiesEveryList) {
  for (uint8_t kind = 0; kind < 4; ++kind) {
    results_.AddProblem(kind, 1, kind, 2);
  }
  results_.Clear();
  EXPECT_EQ(results_.Report(), "");
  for (uint8_t kind = 0; kind < 4; ++kind) {
    EXPECT_TRUE(results_.Problems(kind).empty());
  }
}

TEST_F(VerificationReport, ConfigurationPairsAreDescribedByFuseNames) {
  testing::TempDir dir;
  FuseOption hs{0x0003, 0x0002, 0, 1}, xt{0x0003, 0x0001, 0, 1}, lp{0x0003, 0x0000, 0, 1};
  FuseOption wdtOn{0x0004, 0x0004, 0, 1}, wdtOff{0x0004, 0x0000, 0, 1};
  FuseOption borOn{0x0001, 0x0001, 0, 2}, borOff{0x0001, 0x0000, 0, 2};
  testing::InstallChipDatabase(dir, {{.name = "PIC16F88",
                                      .fuses = {{hs, "HS"},
                                                {xt, "XT"},
                                                {lp, "LP"},
                                                {wdtOn, "WDT_ON"},
                                                {wdtOff, "WDT_OFF"},
                                                {borOn, "BOR_ON"},
                                                {borOff, "BOR_OFF"}}}});
  TChipRecord chip;
  // The lookup also reads the string table the descriptions use.
  ASSERT_TRUE(FindChipRecord("PIC16F88", chip));
  results_.SetChip(chip);

  // Every configuration byte is recorded, equal or not; a fifth byte has no partner.
  results_.AddProblem(0x400E, 0x79, kConfigByteProblem, 0x7A);
  results_.AddProblem(0x400F, 0x3F, kConfigByteProblem, 0x3F);
  results_.AddProblem(0x4010, 0xFE, kConfigByteProblem, 0xFF);
  results_.AddProblem(0x4011, 0x3F, kConfigByteProblem, 0x3F);
  results_.AddProblem(0x4012, 0x00, kConfigByteProblem, 0x01);
  EXPECT_EQ(results_.Report(),
            "\r\n"
            "\r\n"
            "0000400E\t7A\t79\t\r\n"
            "0000400F\t3F\t3F\t\r\n"
            "HS\tWDT_OFF\r\n"
            "XT\tWDT_OFF\r\n"
            "00004010\tFF\tFE\t\r\n"
            "00004011\t3F\t3F\t\r\n"
            "BOR_ON\r\n"
            "BOR_OFF\r\n");
}

TEST_F(VerificationReport, ThreeConfigurationBytesGiveOneDescribedPair) {
  results_.SetChip(TChipRecord{});
  results_.AddProblem(0x300000, 0x22, kConfigByteProblem, 0x22);
  results_.AddProblem(0x300001, 0x0E, kConfigByteProblem, 0x0F);
  results_.AddProblem(0x300002, 0x01, kConfigByteProblem, 0x00);
  // A chip without fuse names describes nothing: the two description lines are empty.
  EXPECT_EQ(results_.Report(),
            "\r\n\r\n"
            "00300000\t22\t22\t\r\n"
            "00300001\t0F\t0E\t\r\n"
            "\r\n"
            "\r\n");
}

}  // namespace
}  // namespace tethra
