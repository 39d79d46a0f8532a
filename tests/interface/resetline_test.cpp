// The target's reset line through the built libraries against simulated units: holding the
// target in reset, releasing a detected target, and releasing it with the supply on MCLR without
// detecting it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

namespace tethra::test {
namespace {

using sim::TDirection;
using sim::TTranscriptEntry;
using sim::TUnitKind;

const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

constexpr uint8_t kReadTargetRom = 0x44;
constexpr uint8_t kHoldReset = 0x50;
constexpr uint8_t kReleaseReset = 0x51;

// Members are initialized in declaration order, so bench exists before the unit initializer calls
// bench.AddUnit, and the unit exists before its settings are read in the body.
struct TResetRig {
  TResetRig(const TBuild& build, const std::string& chip, TUnitKind kind = TUnitKind::kFirmware)
      : unit(bench.AddUnit({.model = build.usb ? "Wren-40" : "Rook40",
                            .kind = kind,
                            .chipName = chip,
                            .chipDatabase = kDatabase})),
        library(build) {
    const std::string settings = bench.SettingsFor(build, unit);
    // Establish runs only if the library loaded; otherwise connected stays false and the test's
    // ASSERT reports library.Msg().
    connected = library.Loaded() && library.Establish(settings);
  }

  bool Call(const char* name) {
    TethraShortText msg{};
    // DBG_HALT, DBG_RUN and DBG_MCLR_VDD are all bound through the DBG_HALT function type, so they
    // must share one signature; a nonzero return counts as success.
    const bool result = library.Bind<TethraFn_DBG_HALT>(name)(msg, 255) != 0;
    message = Text(msg);
    return result;
  }
  bool HeldInReset() const { return unit.State().targetHeldInReset; }
  // The commands the unit received since the last call of this.
  std::vector<uint8_t> Commands() {
    std::vector<uint8_t> codes;
    for (const TTranscriptEntry& entry : unit.Transcript())
      if (entry.direction == TDirection::kToUnit && entry.kind == TTranscriptEntry::kFrame)
        codes.push_back(entry.code);
    unit.ClearTranscript();
    return codes;
  }

  TUnitBench bench;
  sim::TSimUnit& unit;
  THostLibrary library;
  bool connected = false;
  std::string message;
};

// A linear search, so the check passes however many other codes were sent and in whatever order.
bool Sent(const std::vector<uint8_t>& codes, uint8_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

class ResetLineTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(ResetLineTest, HoldThenReleaseTheDetectedTarget) {
  TResetRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // Discards the connection's own frames so the halt check counts only what DBG_HALT sends.
  rig.Commands();

  ASSERT_TRUE(rig.Call("DBG_HALT")) << rig.message;
  EXPECT_TRUE(rig.HeldInReset());
  EXPECT_TRUE(Sent(rig.Commands(), kHoldReset));

  ASSERT_TRUE(rig.Call("DBG_RUN")) << rig.message;
  EXPECT_FALSE(rig.HeldInReset());
  const std::vector<uint8_t> run = rig.Commands();
  // The release must be preceded by a target ROM read, which is how the target is detected.
  EXPECT_TRUE(Sent(run, kReadTargetRom)) << "the target is detected before it is released";
  EXPECT_TRUE(Sent(run, kReleaseReset));
  EXPECT_FALSE(rig.library.Locked());
}

TEST_P(ResetLineTest, SupplyOnMclrReleasesWithoutDetection) {
  TResetRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.Call("DBG_HALT")) << rig.message;
  // Cleared after the halt, so kReadTargetRom would show up only if DBG_MCLR_VDD itself tried to
  // detect the target.
  rig.Commands();

  ASSERT_TRUE(rig.Call("DBG_MCLR_VDD")) << rig.message;
  EXPECT_FALSE(rig.HeldInReset());
  const std::vector<uint8_t> codes = rig.Commands();
  EXPECT_FALSE(Sent(codes, kReadTargetRom));
  EXPECT_TRUE(Sent(codes, kReleaseReset));
}

INSTANTIATE_TEST_SUITE_P(Builds, ResetLineTest, ::testing::ValuesIn(AllBuilds()));

TEST(ResetLineFailures, RunWithoutTargetKeepsTheTargetInResetAndSaysWhy) {
  UseSimulatedD2XX();
  // An empty chip name gives the unit no target, so detection during DBG_RUN fails.
  TResetRig rig(kSerialBuild, "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.Call("DBG_HALT")) << rig.message;

  EXPECT_FALSE(rig.Call("DBG_RUN"));
  EXPECT_EQ(rig.message, "Could not release the target from reset: Could not detect target chip");
  EXPECT_TRUE(rig.HeldInReset());
  // The failed run sends no release, so the target stays in reset.
  EXPECT_FALSE(Sent(rig.Commands(), kReleaseReset));
  EXPECT_FALSE(rig.library.Locked());
}

TEST(ResetLineFailures, UnpluggedUnitAndUnsupportedKindAreReportedWithTheirTexts) {
  UseSimulatedD2XX();
  {
    TResetRig rig(kSerialBuild, "PIC16F877A");
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    rig.unit.Unplug();
    EXPECT_FALSE(rig.Call("DBG_HALT"));
    // rfind from position 0 returns 0 only when the message starts with the prefix; the size check
    // below requires a cause after it.
    EXPECT_EQ(rig.message.rfind("Could not hold the target in reset : ", 0), 0u) << rig.message;
    EXPECT_GT(rig.message.size(), std::string("Could not hold the target in reset : ").size());
    EXPECT_FALSE(rig.library.Locked());
  }
  {
    // A unit of this kind refuses each of the three calls with the same text.
    TResetRig rig(kSerialBuild, "PIC16F877A", TUnitKind::kNeedsReload);
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    for (const char* name : {"DBG_HALT", "DBG_RUN", "DBG_MCLR_VDD"}) {
      EXPECT_FALSE(rig.Call(name)) << name;
      EXPECT_EQ(rig.message, "Current ICD type does not support this operation") << name;
    }
  }
}

}  // namespace
}  // namespace tethra::test
