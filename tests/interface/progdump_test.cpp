// The program-memory dump through the built libraries against a simulated unit and chip: one line
// per 32 bytes with the address and the bytes in upper-case hexadecimal, lines ending in CR LF,
// and no file at all when there is no linked ICD or no target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;

void Dump(const THostLibrary& library, uint32_t start, uint32_t count, const std::string& file) {
  const std::vector<uint8_t> name = ShortText(file);
  library.Bind<TethraFn_dbg_test_read_prog_data>("dbg_test_read_prog_data")(start, count,
                                                                            name.data());
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  std::string all = text.str();
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(all.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(all.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class ProgDumpTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_P(ProgDumpTest, SixtyFourBytesAreTwoRowsOfThirtyTwo) {
  TProgrammingRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 16; ++i)
    words.push_back(0x0A00 + i * 0x11);
  rig.unit.WriteCells(TMemory::kProgram, 0, words);
  const std::string file = dir.File("dump.txt");
  Dump(rig.library, 0, 64, file);
  const std::vector<std::string> lines = LinesOf(file);
  ASSERT_EQ(lines.size(), 2u);
  std::string first = "00000000:\t";
  for (uint32_t word : words) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02X %02X ", word & 0xFFu, (word >> 8) & 0xFFu);
    first += bytes;
  }
  EXPECT_EQ(lines[0], first);
  EXPECT_TRUE(lines[1].starts_with("00000020:\t")) << lines[1];
  EXPECT_EQ(lines[1].size(), first.size());
  EXPECT_FALSE(rig.Locked());
}

// With program memory left out of the burn mode every read of it comes back empty: each row is
// marked and the dump goes on, so every address of the range has its line.
TEST_P(ProgDumpTest, RowsThatReadNothingAreMarkedAndTheDumpGoesOn) {
  TProgrammingRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  constexpr uint8_t kBurnEepromOnly = 2;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_BURN_MODE>("DBG_SET_BURN_MODE", kBurnEepromOnly))
      << rig.message;
  const std::string file = dir.File("dump.txt");
  Dump(rig.library, 0x100, 96, file);
  const std::vector<std::string> expected = {"00000100:\t******* Read Failed",
                                             "00000120:\t******* Read Failed",
                                             "00000140:\t******* Read Failed"};
  EXPECT_EQ(LinesOf(file), expected);
  EXPECT_FALSE(rig.Locked());
}

TEST_P(ProgDumpTest, NoFileWithoutALinkOrWithoutATarget) {
  {
    THostLibrary library(GetParam());
    ASSERT_TRUE(library.Loaded());
    Dump(library, 0, 64, dir.File("unlinked.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("unlinked.txt")));
  }
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  Dump(rig.library, 0, 64, dir.File("notarget.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("notarget.txt")));
  EXPECT_FALSE(rig.Locked());
}

INSTANTIATE_TEST_SUITE_P(Builds, ProgDumpTest, ::testing::ValuesIn(AllBuilds()));

}  // namespace
}  // namespace tethra::test
