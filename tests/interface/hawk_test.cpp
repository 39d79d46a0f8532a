// The Hawk's own exports through the USB library against a simulated Hawk: the socket's pinout,
// supply and VPP setting, deactivation, the status lamp, the button, the production step, and the
// test on the Hawk's fixture, whose pins are checked group by group.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/core/simfixture.h"
#include "tests/interface/hostrig.h"

namespace tethra::test {
namespace {

using sim::TFixtureKind;
using sim::TFixtureOptions;
using sim::TUnitKind;

// The exact message each Hawk export leaves when the connected unit is not a Hawk;
// IcdThatIsNoHawkIsRefused compares against it word for word.
const std::string kUnsupportedKind = "Current ICD type does not support this operation";

struct THawkRig {
  // The model decides the unit's kind: "Hawk" makes a Hawk bootloader unit, and any other model
  // makes a firmware unit, which the Hawk exports refuse. The revision defaults to 3, which
  // decides how many fixture groups are checked. Members are built in declaration order, so bench
  // exists before unit and unit exists before the fixture that wraps it.
  explicit THawkRig(const TFixtureOptions& fixtureOptions = {.kind = TFixtureKind::kHawk},
                    uint8_t revision = 3, const std::string& model = "Hawk")
      : unit(bench.AddUnit(
            {.model = model,
             .icdRevision = revision,
             .kind = model == "Hawk" ? TUnitKind::kHawkBootloader : TUnitKind::kFirmware})),
        fixture(std::make_unique<sim::TSimFixture>(fixtureOptions, unit)),
        library(kUsbBuild) {
    // FixtureTestFailures overwrites this entry with a dead port after connecting, so that the
    // fixture test cannot open COM 1.
    bench.MapComPort(1, fixture->Url());  // the Hawk fixture's port when the settings name none
    // False when the library did not load or when establishing failed; every test asserts on it
    // and prints library.Msg().
    connected = library.Loaded() && library.Establish(bench.SettingsFor(kUsbBuild, unit));
  }

  // Binds the export by name and passes it the given arguments, followed by the message buffer and
  // its capacity of 255. A nonzero byte counts as success, and the message is kept even on
  // failure.
  template <typename Fn, typename... Args>
  bool Call(const char* name, Args... args) {
    // Zeroed so that an export which writes no message leaves a length byte of 0, which reads as
    // an empty text.
    TethraShortText msg{};
    const bool result = library.Bind<Fn>(name)(args..., msg, 255) != 0;
    message = Text(msg);
    return result;
  }

  TUnitBench bench;
  // A reference into the bench's own units, valid while bench lives.
  sim::TSimUnit& unit;
  std::unique_ptr<sim::TSimFixture> fixture;
  THostLibrary library;
  bool connected = false;
  std::string message;
};

class HawkTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_F(HawkTest, PinoutLetterChoosesThePinAndTheVppSetting) {
  THawkRig rig;
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const struct {
    uint8_t pinout;
    uint8_t pin;
    uint8_t vpp;
  } cases[] = {{'c', 2, 3}, {'A', 0, 4}, {'Z', 25, 4}, {'a', 0, 3}, {7, 7, 4}};
  for (const auto& c : cases) {
    ASSERT_TRUE(
        rig.Call<TethraFn_DBG_HAWK_SET_TARGET>("DBG_HAWK_SET_TARGET", c.pinout, uint16_t(3300)))
        << rig.message;
    const sim::THawkState hawk = rig.unit.Hawk();
    EXPECT_EQ(hawk.pinout, c.pin) << int(c.pinout);
    EXPECT_EQ(hawk.vppSelection, c.vpp) << int(c.pinout);
    EXPECT_EQ(hawk.vddMillivolts, 3300);
  }
}

TEST_F(HawkTest, SocketLampAndButtonFollowTheHost) {
  THawkRig rig;
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(
      rig.Call<TethraFn_DBG_HAWK_SET_TARGET>("DBG_HAWK_SET_TARGET", uint8_t('B'), uint16_t(5000)));
  ASSERT_TRUE(rig.Call<TethraFn_DBG_HAWK_SET_STATUS>("DBG_HAWK_SET_STATUS", uint8_t(2)));
  EXPECT_EQ(rig.unit.Hawk().leds, 2);
  // Deactivating sets the lamp to the value passed, clears the pinout and cuts the supply to 0.
  ASSERT_TRUE(rig.Call<TethraFn_DBG_HAWK_DEACTIVATE>("DBG_HAWK_DEACTIVATE", uint8_t(5)));
  EXPECT_EQ(rig.unit.Hawk().leds, 5);
  EXPECT_FALSE(rig.unit.Hawk().pinout.has_value());
  EXPECT_EQ(rig.unit.Hawk().vddMillivolts, 0);

  // The preset shows whether the export overwrote the value.
  uint8_t pressed = 0x5A;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_HAWK_BUTTON_PRESSED>("DBG_HAWK_BUTTON_PRESSED", &pressed));
  EXPECT_EQ(pressed, 0);
  ASSERT_TRUE(rig.Call<TethraFn_DBG_HAWK_BUTTON_CONTROL>("DBG_HAWK_BUTTON_CONTROL", uint8_t(1)));
  EXPECT_TRUE(rig.unit.Hawk().buttonReports);
  // The press is made only after button reports were turned on.
  ASSERT_TRUE(rig.unit.PressHawkButton());
  ASSERT_TRUE(rig.Call<TethraFn_DBG_HAWK_BUTTON_PRESSED>("DBG_HAWK_BUTTON_PRESSED", &pressed));
  EXPECT_EQ(pressed, 1);
  ASSERT_TRUE(rig.Call<TethraFn_DBG_HAWK_BUTTON_CONTROL>("DBG_HAWK_BUTTON_CONTROL", uint8_t(0)));
  EXPECT_FALSE(rig.unit.Hawk().buttonReports);
  // Even after the button calls, the library must not stay locked.
  EXPECT_FALSE(rig.library.Locked());
}

TEST_F(HawkTest, ProductionStepTogglesClockAndData) {
  THawkRig rig;
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.Call<TethraFn_DBG_HAWK_PRODUCTION>("DBG_HAWK_PRODUCTION")) << rig.message;
  EXPECT_EQ(rig.unit.Hawk().clockDataToggles, 1u);
  EXPECT_TRUE(rig.unit.State().accessMode.has_value());
}

TEST_F(HawkTest, IcdThatIsNoHawkIsRefused) {
  // Revision 0x63 with model Wren-40 makes a firmware unit rather than a Hawk bootloader.
  THawkRig rig({.kind = TFixtureKind::kHawk}, 0x63, "Wren-40");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // After clearing, only traffic caused by the Hawk calls below can show up in the transcript.
  rig.unit.ClearTranscript();
  uint8_t pressed = 0x5A;
  EXPECT_FALSE(rig.Call<TethraFn_DBG_HAWK_BUTTON_PRESSED>("DBG_HAWK_BUTTON_PRESSED", &pressed));
  EXPECT_EQ(rig.message, kUnsupportedKind);
  EXPECT_EQ(pressed, 0x5A);
  EXPECT_FALSE(rig.Call<TethraFn_DBG_HAWK_SET_STATUS>("DBG_HAWK_SET_STATUS", uint8_t(1)));
  EXPECT_EQ(rig.message, kUnsupportedKind);
  EXPECT_FALSE(rig.Call<TethraFn_DBG_HAWK_PRODUCTION_TEST>("DBG_HAWK_PRODUCTION_TEST"));
  EXPECT_EQ(rig.message, kUnsupportedKind);
  // An empty transcript and an empty fixture input mean each refusal happened before anything
  // reached the unit or the fixture.
  EXPECT_TRUE(rig.unit.Transcript().empty());
  EXPECT_EQ(rig.fixture->Received(), "");
}

// The groups the fixture was asked to check, after its echo.
std::string GroupsUpTo(char last) {
  // The fixture is first asked for its echo "E", and then each group adds "T" plus its letter. For
  // example, GroupsUpTo('B') returns "ETATB".
  std::string sent = "E";
  for (char group = 'A'; group <= last; ++group)
    sent += std::string("T") + group;
  return sent;
}

TEST_F(HawkTest, FixtureTestChecksSeventeenGroupsUpToRevisionThreeAndEighteenFromFour) {
  const struct {
    uint8_t revision;
    char lastGroup;
  } cases[] = {{3, 'Q'}, {4, 'R'}};
  for (const auto& c : cases) {
    THawkRig rig({.kind = TFixtureKind::kHawk}, c.revision);
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    EXPECT_TRUE(rig.Call<TethraFn_DBG_HAWK_PRODUCTION_TEST>("DBG_HAWK_PRODUCTION_TEST"))
        << rig.message;
    EXPECT_EQ(rig.fixture->Received(), GroupsUpTo(c.lastGroup));
  }
}

TEST_F(HawkTest, FixtureTestFailures) {
  const struct {
    const char* name;
    TFixtureOptions fixture;
    bool mapped;
    // A broken group of 2 is group C (A counts as 0), so the fixture answers TC07 where TC00 was
    // expected. A silent fixture fails the echo check. An unmapped port fails when COM 1 is
    // opened.
    std::string message;
  } cases[] = {
      {"broken pin",
       {.kind = TFixtureKind::kHawk, .brokenGroup = 2, .brokenPin = 7},
       true,
       "expected TC00 received TC07\n\rpin 07 in group C failed \n\rthe pin response is PIN 07 "
       "OPEN   "},
      {"silent fixture",
       {.kind = TFixtureKind::kHawk, .silent = true},
       true,
       "Hawk Test Fixture didnot echo properly, expected an E got"},
      {"no fixture port",
       {.kind = TFixtureKind::kHawk},
       false,
       "Could not set up COMM port: Invalid com port number: 1. Try modifying QUILL.INI."},
  };
  for (const auto& c : cases) {
    THawkRig rig(c.fixture);
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    if (!c.mapped)
      rig.bench.MapDeadComPort(1);
    EXPECT_FALSE(rig.Call<TethraFn_DBG_HAWK_PRODUCTION_TEST>("DBG_HAWK_PRODUCTION_TEST")) << c.name;
    EXPECT_EQ(rig.message, c.message) << c.name;
    // The library must release its lock on every failure path as well.
    EXPECT_FALSE(rig.library.Locked()) << c.name;
  }
}

}  // namespace
}  // namespace tethra::test
