// How the programming flows leave programming mode, watched from a simulated unit: each ends with
// one programming-voltage-off, whether its work was done or refused; a cancel leaves the voltage
// off too; and only download and erase report a voltage-off the unit did not answer. (The guard's
// exception path is pinned in programmingflow_test.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TTranscriptEntry;

constexpr uint8_t kVoltageOffCommand = 71;

// The codes of the packets the unit received since its transcript was cleared.
std::vector<uint8_t> CommandsReceived(const sim::TSimUnit& unit) {
  std::vector<uint8_t> codes;
  for (const TTranscriptEntry& entry : unit.Transcript())
    if (entry.kind == TTranscriptEntry::kFrame && entry.direction == sim::TDirection::kToUnit)
      codes.push_back(entry.code);
  return codes;
}

size_t TrailingVoltageOffs(const std::vector<uint8_t>& codes) {
  size_t count = 0;
  for (auto code = codes.rbegin(); code != codes.rend() && *code == kVoltageOffCommand; ++code)
    ++count;
  return count;
}

// One export run on the rig; the folder holds prog.hex, prog.cof and prog.txt.
using Flow = std::function<bool(TProgrammingRig& rig, const TTempDir& dir)>;

struct FlowCase {
  const char* name;
  Flow run;
  bool result;
};

bool ReadConfiguration(TProgrammingRig& rig, const TTempDir&) {
  TethraShortText raw{}, fuses{};
  return rig.Call<TethraFn_DBG_READ_CONFIGURATION>("DBG_READ_CONFIGURATION", raw, int32_t(255),
                                                   fuses, int32_t(255));
}

bool Checksum(TProgrammingRig& rig, const TTempDir&) {
  uint16_t checksum = 0;
  return rig.Call<TethraFn_DBG_CALC_CHECKSUM>("DBG_CALC_CHECKSUM", &checksum,
                                              TethraProgressCallback(nullptr));
}

const std::vector<FlowCase>& Flows() {
  static const std::vector<FlowCase> flows = {
      {"download",
       [](TProgrammingRig& rig, const TTempDir& dir) { return rig.Download(dir.File("prog.hex")); },
       true},
      {"download of a file no loader takes",
       [](TProgrammingRig& rig, const TTempDir& dir) { return rig.Download(dir.File("prog.txt")); },
       false},
      {"verify",
       [](TProgrammingRig& rig, const TTempDir& dir) { return rig.Verify(dir.File("prog.cof")); },
       true},
      {"verify of a file no loader takes",
       [](TProgrammingRig& rig, const TTempDir& dir) { return rig.Verify(dir.File("prog.txt")); },
       false},
      {"blank check", [](TProgrammingRig& rig, const TTempDir&) { return rig.BlankCheck(2); },
       true},
      {"configuration read", ReadConfiguration, true},
      {"upload",
       [](TProgrammingRig& rig, const TTempDir& dir) { return rig.Upload(dir.File("back.hex")); },
       true},
      {"checksum", Checksum, true},
      {"erase", [](TProgrammingRig& rig, const TTempDir&) { return rig.Erase(0); }, true},
  };
  return flows;
}

class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSimulatedD2XX();
    Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", true));
    WriteTextFile(dir.File("prog.txt"), "not a program\n");
  }
  TTempDir dir;
};

TEST_F(SessionEndTest, EveryFlowEndsWithOneVoltageOffWhetherItsWorkWasDoneOrRefused) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  for (const FlowCase& flow : Flows()) {
    rig.unit.ClearTranscript();
    EXPECT_EQ(flow.run(rig, dir), flow.result) << flow.name << ": " << rig.message;
    EXPECT_EQ(TrailingVoltageOffs(CommandsReceived(rig.unit)), 1u) << flow.name;
    EXPECT_FALSE(rig.unit.State().vppOn) << flow.name;
    EXPECT_FALSE(rig.Locked()) << flow.name;
  }
}

uint8_t StopAtOnce(int32_t, uint8_t, const uint8_t*) {
  return 0;
}

TEST_F(SessionEndTest, CancelledReadsLeaveTheVoltageOff) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::vector<uint8_t> name = ShortText(dir.File("back.hex"));
  EXPECT_FALSE(
      rig.Call<TethraFn_DBG_UPLOAD_FROM_TARGET>("DBG_UPLOAD_FROM_TARGET", name.data(), StopAtOnce));
  EXPECT_EQ(rig.message, "Canceled by the user");
  EXPECT_FALSE(rig.unit.State().vppOn);
  uint16_t checksum = 0;
  EXPECT_FALSE(rig.Call<TethraFn_DBG_CALC_CHECKSUM>("DBG_CALC_CHECKSUM", &checksum, StopAtOnce));
  EXPECT_EQ(rig.message, "Canceled by the user");
  EXPECT_FALSE(rig.unit.State().vppOn);
  // A cancelled verify simply ends: it ran, with what it compared so far.
  EXPECT_TRUE(
      rig.Call<TethraFn_DBG_VERIFY_BLANK>("DBG_VERIFY_BLANK", int32_t(1), uint8_t(1), StopAtOnce))
      << rig.message;
  EXPECT_FALSE(rig.unit.State().vppOn);
  EXPECT_FALSE(rig.Locked());
}

// The unit answers everything a flow sends but its closing voltage-off. The flow runs twice
// first, to learn how many packets that is and that the count does not change between runs.
TEST_F(SessionEndTest, OnlyDownloadAndEraseFailWhenTheClosingVoltageOffIsNotAnswered) {
  struct Case {
    const char* name;
    Flow run;
    bool result;
  };
  const std::vector<Case> cases = {
      {"download", Flows()[0].run, false},
      {"erase", [](TProgrammingRig& rig, const TTempDir&) { return rig.Erase(0); }, false},
      {"verify", Flows()[2].run, true},
      {"configuration read", ReadConfiguration, true},
  };
  for (const Case& c : cases) {
    TProgrammingRig rig(kSerialBuild, "PIC16F877A");
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    std::vector<size_t> counts;
    for (int run = 0; run < 2; ++run) {
      rig.unit.ClearTranscript();
      ASSERT_TRUE(c.run(rig, dir)) << c.name << ": " << rig.message;
      const std::vector<uint8_t> codes = CommandsReceived(rig.unit);
      ASSERT_FALSE(codes.empty());
      ASSERT_EQ(codes.back(), kVoltageOffCommand) << c.name;
      counts.push_back(codes.size());
    }
    ASSERT_EQ(counts[0], counts[1]) << c.name << " sends the same packets each time";
    rig.unit.StopAnsweringAfter(static_cast<uint32_t>(counts[1] - 1));
    EXPECT_EQ(c.run(rig, dir), c.result) << c.name << ": " << rig.message;
    EXPECT_EQ(rig.message.empty(), c.result) << c.name << ": " << rig.message;
    EXPECT_FALSE(rig.Locked()) << c.name;
  }
}

}  // namespace
}  // namespace tethra::test
