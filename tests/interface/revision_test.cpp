// The ICD's revision record through the built libraries: written into the unit's data EEPROM, kept
// there across a reset and a power cycle, read back; a unit that no longer answers at the
// session's rate is reset and asked again; a unit that greeted through its bootloader tells its
// revision in the greeting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

namespace tethra::test {
namespace {

using sim::TDirection;
using sim::TTranscriptEntry;
using sim::TUnitKind;

struct TRevisionRig {
  TRevisionRig(const TBuild& build, TUnitKind kind, const std::string& model = "")
      : unit(bench.AddUnit({.model = !model.empty() ? model
                                     : build.usb    ? "Wren-40"
                                                    : "Rook40",
                            .kind = kind})),
        library(build) {
    connected = library.Loaded() && library.Establish(bench.SettingsFor(build, unit));
    unit.ClearTranscript();
  }

  bool Read(uint8_t& revision) {
    TethraShortText msg{};
    const bool result =
        library.Bind<TethraFn_DBG_READ_REVISION>("DBG_READ_REVISION")(&revision, msg, 255) != 0;
    message = Text(msg);
    return result;
  }
  bool Write(uint8_t revision) {
    TethraShortText msg{};
    const bool result =
        library.Bind<TethraFn_DBG_WRITE_REVISION>("DBG_WRITE_REVISION")(revision, msg, 255) != 0;
    message = Text(msg);
    return result;
  }
  size_t FramesToUnit() const {
    size_t frames = 0;
    for (const TTranscriptEntry& entry : unit.Transcript())
      frames += entry.direction == TDirection::kToUnit && entry.kind == TTranscriptEntry::kFrame;
    return frames;
  }

  TUnitBench bench;
  sim::TSimUnit& unit;
  THostLibrary library;
  bool connected = false;
  std::string message;
};

class RevisionTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(RevisionTest, WrittenRevisionSurvivesAResetAndAPowerCycle) {
  TRevisionRig rig(GetParam(), TUnitKind::kFirmware);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.Write(0x65)) << rig.message;
  EXPECT_EQ(rig.unit.IcdEeprom()[0], 0x65);
  uint8_t revision = 0;
  ASSERT_TRUE(rig.Read(revision)) << rig.message;
  EXPECT_EQ(revision, 0x65);

  ASSERT_TRUE(rig.library.IcdReset()) << rig.library.Msg();
  revision = 0;
  ASSERT_TRUE(rig.Read(revision)) << rig.message;
  EXPECT_EQ(revision, 0x65);

  // The unit comes back at its reset rate; the link check brings it back to the session's.
  rig.unit.PowerCycle();
  revision = 0;
  ASSERT_TRUE(rig.Read(revision)) << rig.message;
  EXPECT_EQ(revision, 0x65);
  EXPECT_FALSE(rig.library.Locked());
}

// The link check's probe goes unanswered and its recovery cannot restore the line rate: the read
// resets the unit itself and asks again.
TEST_P(RevisionTest, ReadResetsAUnitWhoseLinkCheckFailsAndAsksAgain) {
  TRevisionRig rig(GetParam(), TUnitKind::kFirmware);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  rig.unit.WriteIcdEeprom(0, "\x42");
  rig.unit.ScriptReplies({"", "\xFF"});
  uint8_t revision = 0;
  ASSERT_TRUE(rig.Read(revision)) << rig.message;
  EXPECT_EQ(revision, 0x42);
  EXPECT_EQ(rig.unit.State().unitBaud, GetParam().usb ? 250000u : 115200u)
      << "the unit is back at the session's rate";
  EXPECT_FALSE(rig.library.Locked());
}

TEST_P(RevisionTest, WriteThatFailsResetsTheUnitAndWritesAgain) {
  TRevisionRig rig(GetParam(), TUnitKind::kFirmware);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  rig.unit.ScriptReplies({"\xFF"});  // the first write is refused
  ASSERT_TRUE(rig.Write(0x64)) << rig.message;
  EXPECT_EQ(rig.unit.IcdEeprom()[0], 0x64);
  EXPECT_EQ(rig.unit.State().unitBaud, GetParam().usb ? 250000u : 115200u);
  rig.unit.PowerCycle();
  EXPECT_EQ(rig.unit.IcdEeprom()[0], 0x64);
}

// The unit refuses the command again after the reset: the failure names what could not be done.
TEST_P(RevisionTest, UnitThatRefusesAgainAfterTheResetFailsWithTheCause) {
  TRevisionRig rig(GetParam(), TUnitKind::kFirmware);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // The probe goes unanswered; then every command is refused, also when it is sent again: the
  // recovery's rate change, and the read after the reset.
  std::vector<std::string> refusals(24, "\xFF");
  refusals.insert(refusals.begin(), "");
  rig.unit.ScriptReplies(refusals);
  uint8_t revision = 0x5A;
  EXPECT_FALSE(rig.Read(revision));
  EXPECT_EQ(revision, 0x5A);
  const std::string readPrefix = "Could not read the revision number: ";
  EXPECT_TRUE(rig.message.starts_with(readPrefix)) << rig.message;
  EXPECT_GT(rig.message.size(), readPrefix.size());

  rig.unit.ScriptReplies(std::vector<std::string>(24, "\xFF"));  // before and after the reset
  EXPECT_FALSE(rig.Write(0x60));
  EXPECT_TRUE(rig.message.starts_with("Could not write the revision number: ")) << rig.message;
  EXPECT_NE(rig.unit.IcdEeprom()[0], 0x60);
  EXPECT_FALSE(rig.library.Locked());
}

TEST_P(RevisionTest, UnitThatGreetedThroughItsBootloaderTellsItsRevisionInTheGreeting) {
  TRevisionRig rig(GetParam(), TUnitKind::kIcdBootloader);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  rig.unit.WriteIcdEeprom(0, "\x11");
  uint8_t revision = 0;
  ASSERT_TRUE(rig.Read(revision)) << rig.message;
  EXPECT_EQ(revision, GetParam().usb ? 0x63 : 0xA3);  // the model's, from the greeting
  ASSERT_TRUE(rig.Write(0x60)) << rig.message;
  EXPECT_EQ(rig.unit.IcdEeprom()[0], 0x11) << "a bootloader's unit keeps its record";
  EXPECT_EQ(rig.FramesToUnit(), 0u);
}

TEST_P(RevisionTest, UnitThatNeedsItsFirmwareIsReadButNotWritten) {
  TRevisionRig rig(GetParam(), TUnitKind::kNeedsReload);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_FALSE(rig.Write(0x60));
  EXPECT_EQ(rig.message, "Current ICD type does not support this operation");
  EXPECT_EQ(rig.FramesToUnit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, RevisionTest, ::testing::ValuesIn(AllBuilds()));

TEST(HawkRevisionTest, HawkIdentifiedThroughItsBootloaderAnswersWithoutTraffic) {
  UseSimulatedD2XX();
  TRevisionRig rig(kUsbBuild, TUnitKind::kHawkBootloader, "Hawk");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  uint8_t revision = 0;
  ASSERT_TRUE(rig.Read(revision)) << rig.message;
  EXPECT_EQ(revision, 0x03);
  EXPECT_EQ(rig.FramesToUnit(), 0u);
}

}  // namespace
}  // namespace tethra::test
