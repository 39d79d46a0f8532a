// The production tests of an ICD on its test fixture, through the built libraries: a simulated unit
// whose board may carry a fault, and a simulated fixture on a COM port of its own that probes the
// unit's pins and measures its supply current. Every test passes on a good board and fails with
// its own message on the board that has the fault it is there to find.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/inifile.h"
#include "sim/core/simfixture.h"
#include "tests/interface/hostrig.h"

namespace tethra::test {
namespace {

using sim::TBoard;
using sim::TFixtureOptions;
using sim::TUnitKind;

constexpr uint8_t kProgrammingVoltageOff = 0x41;

// A unit of the build's usual model running its firmware, a fixture carrying it on the COM port
// the fixture settings name by default (COM2 on a serial bench, COM1 on a USB one), and a library
// connected to the unit.
struct TProductionRig {
  // The unit is taken from the bench and the fixture is built on that unit, so the member order
  // matters: bench must stay declared before unit, and unit before fixture.
  TProductionRig(const TBuild& build, const TBoard& board, const TFixtureOptions& fixtureOptions,
                 TUnitKind kind = TUnitKind::kFirmware)
      : usb(build.usb),
        unit(bench.AddUnit(
            {.model = build.usb ? "Wren-40" : "Rook40", .kind = kind, .board = board})),
        fixture(std::make_unique<sim::TSimFixture>(fixtureOptions, unit)),
        library(build) {
    // The fixture's COM port is mapped to the fixture before the library connects, so it is in
    // place for every later Test call.
    bench.MapComPort(FixturePort(), fixture->Url());
    // Establish is reached only if the library loaded, and connected stays false when either step
    // fails.
    connected = library.Loaded() && library.Establish(bench.SettingsFor(build, unit));
  }

  // The port number the fixture settings name by default: COM1 for a USB build, COM2 for a serial
  // one.
  int FixturePort() const { return usb ? 1 : 2; }

  // Runs one production test by number for a board revision and returns whether the export
  // answered nonzero. Firmware text has a capacity of 255. The reading fields are passed by
  // pointer: test 5 fills vdd and vpp, and tests 6 and 7 judge whatever those fields already hold.
  // The message is copied whether the test passed or failed.
  bool Test(uint8_t number, uint8_t revision) {
    TethraShortText msg{};
    const bool result = library.Bind<TethraFn_DBG_TEST_PRODUCTION>("DBG_TEST_PRODUCTION")(
                            number, revision, firmware, 255, &current, &vdd, &vpp, msg, 255) != 0;
    message = Text(msg);
    return result;
  }

  bool usb;
  TUnitBench bench;
  // A reference into bench, valid for as long as the rig lives.
  sim::TSimUnit& unit;
  std::unique_ptr<sim::TSimFixture> fixture;
  THostLibrary library;
  bool connected = false;
  TethraShortText firmware{};
  uint8_t current = 0;
  uint8_t vdd = 0;
  // The readings stay here between calls, so a later test sees the values an earlier one left.
  uint8_t vpp = 0;
  std::string message;
};

// The expected message of the build; a case whose text is the same in both gives one.
struct TExpected {
  bool passes;
  std::string serial;
  std::string usb;
  // Returns the USB text only for a USB build whose usb string is set; otherwise it returns the
  // serial text.
  const std::string& For(bool usbBuild) const { return usbBuild && !usb.empty() ? usb : serial; }
};

struct TProductionCase {
  const char* name;
  TBoard board;
  TFixtureOptions fixture;
  uint8_t revision;
  // When the list has one entry, that entry is the test being judged.
  std::vector<uint8_t> tests;  // run in order: all but the last must pass
  TExpected serial;
  TExpected usb;
  bool slowOnUsb = false;  // waits out the USB build's ten-second fixture time-out
  // A board the fixture answered wrongly keeps the programming supply on, to be probed there.
  bool supplyStaysOn = false;
  // Lets gtest print a case by its name alone.
  friend void PrintTo(const TProductionCase& c, std::ostream* out) { *out << c.name; }
};

// Prefix of every message about a fixture port that could not be opened.
const std::string kComm = "Could not set up COMM port: ";

const std::vector<TProductionCase>& Cases() {
  // A stuck pin is numbered port times eight plus bit: B4 is 8+4 and C1 is 2*8+1. The USB texts
  // end in the revision in decimal, so 0x60 gives rev96 and 0x65 gives rev101.
  static const std::vector<TProductionCase> cases = {
      {"ResetOfAGoodUnit", {}, {}, 0x60, {1}, {true, ""}, {true, ""}},
      {"RtsReachesB4", {}, {}, 0x60, {3}, {true, ""}, {true, ""}},
      {"BrokenRtsWire",
       {.rtsWireBroken = true},
       {},
       0x60,
       {3},
       {false, "B4 did not reflect RTS when set low"},
       {false, "B4 did not reflect RTS when set low"}},
      {"B4ShortedToGround",
       {.stuckPin = 8 + 4},
       {},
       0x60,
       {3},
       {false, "B4 did not reflect RTS when set high"},
       {false, "B4 did not reflect RTS when set high"}},
      {"B5ReachesCts", {}, {}, 0x60, {4}, {true, ""}, {true, ""}},
      {"BrokenCtsWire",
       {.ctsWireBroken = true},
       {},
       0x60,
       {4},
       {false, "CTS did not reflect B5 when set to high"},
       {false, "CTS did not reflect B5 when set to high"}},
      {"B5ShortedToGround",
       {.stuckPin = 8 + 5},
       {},
       0x60,
       {4},
       {false, "CTS did not reflect B5 when set to low"},
       {false, "CTS did not reflect B5 when set to low"}},
      {"FixtureSeesEveryPinOfTheFirstType", {}, {}, 0x60, {5, 6, 7}, {true, ""}, {true, ""}},
      {"FixtureSeesEveryPinOfTheSecondType", {}, {}, 0x64, {5}, {true, ""}, {true, ""}},
      {"PortPinStuckLow",
       {.stuckPin = 2 * 8 + 1},
       {},
       0x60,
       {5},
       {false,
        "The test fixture provided an incorrect response: *XXXX for test #0 the response should "
        "have been *UUUP"},
       {false,
        "The test fixture provided an incorrect response: *XXXX for test #0 the response should "
        "have been *UUUP rev96"},
       false,
       true},
      // With C1 low the second setting looks to the fixture like the fourth.
      {"PinStuckLowFoundOnALaterRecord",
       {.stuckPin = 2 * 8 + 1},
       {},
       0x65,
       {5},
       {false,
        "The test fixture provided an incorrect response: *LHLH for test #1 the response should "
        "have been *LHLP"},
       {false,
        "The test fixture provided an incorrect response: *LHLH for test #1 the response should "
        "have been *LHLP rev101"},
       false,
       true},
      {"SilentFixture",
       {},
       {.silent = true},
       0x60,
       {5},
       {false,
        "The test fixture did not provide enough data for test #0 the response should have been "
        "*UUUP"},
       {false,
        "The test fixture did not provide enough data for test #0 the response should have been "
        "*UUUP rev96"},
       true,
       true},
      {"DeadVddSense",
       {.vddSenseBroken = true},
       {},
       0x20,
       {5, 6},
       {false, "Analog input 0 (0) was not in range"},
       {false, "Analog input 0 (0) was not in range"}},
      {"DeadVppPump",
       {.vppPumpDead = true},
       {},
       0x20,
       {5, 7},
       {false, "Analog input 1 (0) was not in range"},
       {false, "Analog input 1 (0) was not in range"}},
      {"CurrentInRange", {}, {.currentMa = 58}, 0x60, {8}, {true, ""}, {true, ""}},
      {"CurrentFarTooHigh",
       {},
       {.currentMa = 1238},
       0x60,
       {8},
       {false, "The current(C=128 1238 ma) is not in range"},
       {false, "The current(C=128 1238 ma) is not in range"}},
      // The serial build's limit is the lower one.
      {"CurrentBetweenTheLimits",
       {},
       {.currentMa = 126},
       0x60,
       {8},
       {false, "The current(C=243 126 ma) is not in range"},
       {true, ""}},
      {"FixtureSilentOnCurrent",
       {},
       {.silent = true},
       0x60,
       {8},
       {false, "The test fixture did not respond to command \"C\""},
       {false, "The test fixture did not respond to command \"C\""}},
      {"NoSuchTest",
       {},
       {},
       0x60,
       {9},
       {false, "This test is not supported in this DLL"},
       {false, "This test is not supported in this DLL"}},
  };
  // The vector is built once, on the first call, and every caller gets the same one by reference.
  return cases;
}

class ProductionTest : public ::testing::TestWithParam<std::tuple<TBuild, TProductionCase>> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(ProductionTest, PassesOnAGoodBoardAndNamesTheFault) {
  const auto& [build, c] = GetParam();
  // Silent-fixture cases are skipped only on USB, where the fixture time-out is long.
  if (build.usb && c.slowOnUsb)
    GTEST_SKIP() << "the USB build waits ten seconds for a silent fixture";
  TProductionRig rig(build, c.board, c.fixture);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // The earlier tests prepare the state the last one judges, so any failure among them stops the
  // case.
  for (size_t i = 0; i + 1 < c.tests.size(); ++i)
    ASSERT_TRUE(rig.Test(c.tests[i], c.revision))
        << "test " << int(c.tests[i]) << ": " << rig.message;
  const TExpected& expected = build.usb ? c.usb : c.serial;
  // The result is read before the message because Test overwrites rig.message.
  EXPECT_EQ(rig.Test(c.tests.back(), c.revision), expected.passes);
  EXPECT_EQ(rig.message, expected.For(build.usb));
  EXPECT_FALSE(rig.library.Locked());
  // The supply stays on only in the cases that expect it, where the fixture answered wrongly.
  EXPECT_EQ(rig.unit.State().vppOn, c.supplyStaysOn) << "the programming supply";
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<TBuild, TProductionCase>>& info) {
  // Joins the build name and the case name, for example a build name followed by BrokenRtsWire, so
  // each combination gets a distinct test name.
  return std::string(std::get<0>(info.param).Name()) + std::get<1>(info.param).name;
}

// Runs every case on every build.
INSTANTIATE_TEST_SUITE_P(Boards, ProductionTest,
                         ::testing::Combine(::testing::ValuesIn(AllBuilds()),
                                            ::testing::ValuesIn(Cases())),
                         CaseName);

class ProductionDetailTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(ProductionDetailTest, FirmwareVersionIsCutToTheCallersCapacity) {
  TProductionRig rig(GetParam(), {}, {});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.Test(2, 0x60)) << rig.message;
  EXPECT_EQ(Text(rig.firmware), "3.21");
  TethraShortText msg{};
  TethraShortText cut{};
  // Capacity 2 keeps exactly the first two characters of "3.21". The call also passes null reading
  // pointers and still returns 1.
  EXPECT_EQ(rig.library.Bind<TethraFn_DBG_TEST_PRODUCTION>("DBG_TEST_PRODUCTION")(
                2, 0x60, cut, 2, nullptr, nullptr, nullptr, msg, 255),
            1);
  EXPECT_EQ(Text(cut), "3.");
}

TEST_P(ProductionDetailTest, SupplyTestMeasuresBothInputsAndSwitchesTheSupplyOff) {
  TProductionRig rig(GetParam(), {}, {.vdd = 5.0});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // The transcript is cleared so the checks below start clean.
  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.Test(5, 0x60)) << rig.message;
  // 5 V divided by 26.195 mV is about 190.9, which rounds to 191. Likewise 13 V divided by 70 mV
  // is about 185.7, which rounds to 186.
  EXPECT_EQ(rig.vdd, 191);  // 5 V in steps of 26.195 mV
  EXPECT_EQ(rig.vpp, 186);  // 13 V in steps of 70 mV
  EXPECT_FALSE(rig.unit.State().vppOn);
  // The supply test sends the revision byte 0x60 to the fixture four times.
  EXPECT_EQ(rig.fixture->Received(), std::string(4, char(0x60)));
}

TEST_P(ProductionDetailTest, RevisionWithoutAnEntryOfItsOwnUsesItsType) {
  TProductionRig rig(GetParam(), {}, {});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // 0x7F has no entry of its own, yet the fixture receives exactly what revision 0x60 sends.
  ASSERT_TRUE(rig.Test(5, 0x7F)) << rig.message;
  EXPECT_EQ(rig.fixture->Received(), std::string(4, char(0x60)));
}

TEST_P(ProductionDetailTest, RevisionOfAnUnknownTypeSkipsTheFixture) {
  TProductionRig rig(GetParam(), {}, {});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // Revision 0x20 never reaches the fixture, which is why the DeadVddSense and DeadVppPump cases
  // use it.
  ASSERT_TRUE(rig.Test(5, 0x20)) << rig.message;
  EXPECT_EQ(rig.fixture->Received(), "");
  EXPECT_FALSE(rig.unit.State().vppOn);
}

TEST_P(ProductionDetailTest, AnalogLimitsAreInclusive) {
  TProductionRig rig(GetParam(), {}, {});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // Each analog limit is inclusive: 163 fails and 164 passes on input 0, while 89 fails and 90
  // passes on input 1.
  const struct {
    uint8_t test;
    uint8_t reading;
    bool passes;
    const char* message;
  } cases[] = {
      {6, 163, false, "Analog input 0 (163) was not in range"},
      {6, 164, true, ""},
      {7, 89, false, "Analog input 1 (89) was not in range"},
      {7, 90, true, ""},
  };
  for (const auto& c : cases) {
    // The readings are set directly; tests 6 and 7 judge the field values and do not measure.
    rig.vdd = rig.vpp = c.reading;
    EXPECT_EQ(rig.Test(c.test, 0x60), c.passes) << int(c.test) << " " << int(c.reading);
    EXPECT_EQ(rig.message, c.message);
  }
}

TEST_P(ProductionDetailTest, CurrentIsReportedAsItsLowByte) {
  TProductionRig rig(GetParam(), {}, {.currentMa = 58});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.Test(8, 0x60)) << rig.message;
  EXPECT_EQ(rig.current, 58);
  rig.fixture->SetCurrent(1238);
  EXPECT_FALSE(rig.Test(8, 0x60));
  // 1238 and 0xFF gives 214, so the reported byte is not the true current.
  EXPECT_EQ(rig.current, 1238 & 0xFF);
  // Each call of test 8 sends one "C" command, so two calls give two.
  EXPECT_EQ(rig.fixture->Received(), "CC");
}

TEST_P(ProductionDetailTest, UsbBuildRemembersTheFixturePort) {
  TProductionRig rig(GetParam(), {}, {});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(rig.Test(8, 0x60)) << rig.message;
  const TIniFile settings(rig.bench.Folder() + "/quill.ini");
  // Only the USB build writes the port it used into the settings file after a test.
  EXPECT_EQ(settings.ValueExists("Production Tests", "Port"), GetParam().usb);
  if (GetParam().usb) {
    EXPECT_EQ(settings.ReadInteger("Production Tests", "Port", 0), 1);
  }
}

TEST_P(ProductionDetailTest, FixturePortComesFromTheSettingsFile) {
  TProductionRig rig(GetParam(), {}, {.currentMa = 58});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // The default port is moved away from the fixture, so the test passes only if the library uses
  // port 5 from the settings file.
  rig.bench.MapComPort(rig.FixturePort(), "rfc2217://127.0.0.1:1");
  rig.bench.MapComPort(5, rig.fixture->Url());
  TIniFile settings(rig.bench.Folder() + "/quill.ini");
  settings.WriteInteger("Production Tests", "Port", 5);
  settings.UpdateFile();
  EXPECT_TRUE(rig.Test(8, 0x60)) << rig.message;
  // Once port 5 is dead, the failure text names the port taken from the file.
  rig.bench.MapDeadComPort(5);
  EXPECT_FALSE(rig.Test(8, 0x60));
  EXPECT_EQ(rig.message, kComm + "Invalid com port number: 5. Try modifying QUILL.INI.");
}

TEST_P(ProductionDetailTest, UnitThatDoesNotGreetAfterResetFailsTheResetTest) {
  TProductionRig rig(GetParam(), {}, {});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // The unit falls silent after the connection is made, so the reset test itself sees no greeting.
  rig.unit.SetKind(TUnitKind::kSilent);
  EXPECT_FALSE(rig.Test(1, 0x60));
  EXPECT_EQ(rig.message, "The device did not reset correctly");
  EXPECT_FALSE(rig.library.Locked());
}

TEST_P(ProductionDetailTest, UnitThatNeedsItsFirmwareIsNotTested) {
  // The unit connects, but its kind blocks production tests.
  TProductionRig rig(GetParam(), {}, {}, TUnitKind::kNeedsReload);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_FALSE(rig.Test(1, 0x60));
  EXPECT_EQ(rig.message, "Current ICD type does not support this operation");
}

TEST_P(ProductionDetailTest, BeforeAnyConnectionThereIsNoLink) {
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Loaded());
  TethraShortText msg{};
  // Without Establish the call returns 0 even with null outputs and zero capacity, and only the
  // message buffer is written.
  EXPECT_EQ(library.Bind<TethraFn_DBG_TEST_PRODUCTION>("DBG_TEST_PRODUCTION")(
                1, 0x60, nullptr, 0, nullptr, nullptr, nullptr, msg, 255),
            0);
  EXPECT_EQ(Text(msg), "No communication has been established");
}

// Each detail test runs once per build.
INSTANTIATE_TEST_SUITE_P(Builds, ProductionDetailTest, ::testing::ValuesIn(AllBuilds()));

}  // namespace
}  // namespace tethra::test
