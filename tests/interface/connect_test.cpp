// Connecting to simulated units through the built libraries, as a host does: settings file,
// establish calls, the options the host shows, the USB device choice, the ICD and communication
// tests, and the command lock after every failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

namespace tethra::test {
namespace {

using sim::TUnitKind;
using sim::TUnitOptions;

constexpr char kUnsupported[] = "Current ICD type does not support this operation";
constexpr char kNoCommunication[] = "No communication has been established";

constexpr char kUsbReloadText[] =
    "The VYX firmware needs to be reloaded. Use the update F/W button the utility to update to the "
    "lateste firmware";
constexpr char kSerialReloadText[] =
    "The VYX firmware needs to be reloaded, Use the update F/W button the utility to update to the "
    "lateste firmware";
constexpr char kOlderReloadText[] =
    "The VYX firmware needs to be reloaded,Use the update F/W button the utility to update to the "
    "lateste firmware";
constexpr char kUsbNoResponse[] =
    "No response from unit. Try reseting the ICD by a power recycle and retry the operation. If "
    "the operation fails after several attempts, the bootloader might be damaged. Contact VYX for "
    "reprogramming the unit";
constexpr char kUsbBadResponse[] =
    "Bad response from icd/hawk. Try reseting the unit by a power recycle and retry the operation. "
    "If the operation fails after several attempts, the bootloader might be damaged. Contact VYX "
    "for reprogramming the unit ";
constexpr char kSerialBadResponse[] =
    "Bad response from icd. Try reseting the icd by a power recycle and retry the operation. If "
    "the operation fails after several attempts the bootloader might be damaged. Contact VYX for "
    "reprogramming the unit ";
constexpr char kOlderCallNoTarget[] =
    "Could not detect target chip\r\nMake sure you select the correct target type(Normal or "
    "Jseries)\n\r\r\nMake sure you update the ICD to firmware that supports the target\n\rchip's "
    "device family.";
constexpr char kSerialNoMcResponse[] = "No response from icd, check connection and power to icd";

// The bench with one unit on the build's usual connection: COM port 1, or the only USB device.
class TOneUnit {
 public:
  TOneUnit(const TBuild& build, const TUnitOptions& options, int baud = 0)
      : unit(bench.AddUnit(options)) {
    if (build.usb) {
      bench.UseKernelTree(build.kernel);
      bench.SetUsbDevices({{.description = "VYX Wren-40", .serial = "W0001", .unit = &unit}});
      settings = bench.WriteSettings(build, "VYX Wren-40", baud != 0 ? baud : 250000);
    } else {
      bench.MapComPort(1, unit);
      settings = bench.WriteSettings(build, "Com1", baud != 0 ? baud : 115200);
    }
  }
  TUnitBench bench;
  sim::TSimUnit& unit;
  std::string settings;
};

std::string FirmwareOption(const THostLibrary& library) {
  std::vector<std::string> lines;
  library.Options(lines);
  if (lines.empty())
    return "<no options>";
  const std::string prefix = "ICD F/W;SR;;";
  const std::string& line = lines.front();
  return line.substr(prefix.size(), line.find(';', prefix.size()) - prefix.size());
}

// ---- every kind of unit -------------------------------------------------------------------------

struct KindCase {
  const char* name;
  TBuild build;
  const char* model;
  TUnitKind kind;
  bool newer;
  bool result;
  const char* firmware;  // the "ICD F/W" option after a successful call
  const char* msg;
  // What DBG_TEST_ICD1 shows: the firmware text of a debug-capable kind, or its refusal.
  const char* testIcd1;
};

void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.name;
}

class UnitKindTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(UnitKindTest, EstablishReportsWhatTheUnitIs) {
  const KindCase& c = GetParam();
  TOneUnit rig(c.build, {.model = c.model, .kind = c.kind});
  THostLibrary library(c.build);
  ASSERT_TRUE(library.Loaded());

  EXPECT_EQ(library.Establish(rig.settings, c.newer), c.result);
  EXPECT_EQ(library.Msg(), c.msg);
  EXPECT_FALSE(library.Locked());
  if (c.result) {
    EXPECT_EQ(FirmwareOption(library), c.firmware);
  }

  std::string firmwareText;
  const bool tested = library.TestIcd1(firmwareText);
  EXPECT_EQ(tested ? firmwareText : library.Msg(), c.testIcd1);
  EXPECT_FALSE(library.Locked());
}

const KindCase kKindCases[] = {
    {"SerialFirmware", kSerialBuild, "Rook40", TUnitKind::kFirmware, true, true, "VYX 3.21", "",
     "VYX 3.21"},
    {"SerialBootloader", kSerialBuild, "Rook20", TUnitKind::kIcdBootloader, true, true, "VYX 3.10",
     "", "VYX 3.10"},
    {"SerialNeedsReload", kSerialBuild, "Rook40", TUnitKind::kNeedsReload, true, true, "Unknown",
     kSerialReloadText, kUnsupported},
    {"SerialNeedsReloadOlderCall", kSerialBuild, "Rook40", TUnitKind::kNeedsReload, false, true,
     "Unknown", kOlderReloadText, kUnsupported},
    {"SerialStuckInBootloader", kSerialBuild, "Rook40", TUnitKind::kStuckInBootloader, true, true,
     "Unknownnew", kSerialReloadText, kUnsupported},
    {"SerialSilent", kSerialBuild, "Rook40", TUnitKind::kSilent, true, false, "",
     kSerialNoMcResponse, kUnsupported},
    {"SerialGarbage", kSerialBuild, "Rook40", TUnitKind::kGarbage, true, false, "",
     kSerialBadResponse, kUnsupported},
    {"SerialMicrochipFirmware", kSerialBuild, "Rook", TUnitKind::kMicrochipFirmware, true, true,
     "MC 2.05", "", kUnsupported},
    {"UsbFirmware", kUsbBuild, "Wren-40", TUnitKind::kFirmware, true, true, "VYX 3.21", "",
     "VYX 3.21"},
    // The older call detects the target: with none on the cable its text stays in Msg.
    {"UsbBootloaderOlderCall", kUsbBuild, "Wren", TUnitKind::kIcdBootloader, false, true,
     "VYX 3.10", kOlderCallNoTarget, "VYX 3.10"},
    {"UsbHawk", kUsbBuild, "Hawk", TUnitKind::kHawkBootloader, true, true, "VYX HAWK 1.04", "",
     "VYX HAWK 1.04"},
    {"UsbNeedsReload", kUsbBuild, "Wren-40", TUnitKind::kNeedsReload, true, true, "Unknown",
     kUsbReloadText, kUnsupported},
    {"UsbNeedsReloadOlderCall", kUsbBuild, "Wren-40", TUnitKind::kNeedsReload, false, true,
     "Unknown", kOlderReloadText, kUnsupported},
    {"UsbStuckInBootloader", kUsbBuild, "Wren-40", TUnitKind::kStuckInBootloader, true, true,
     "Unknownnew", kUsbReloadText, kUnsupported},
    {"UsbSilent", kUsbBuild, "Wren-40", TUnitKind::kSilent, true, false, "", kUsbNoResponse,
     kUnsupported},
    {"UsbGarbage", kUsbBuild, "Wren-40", TUnitKind::kGarbage, true, false, "", kUsbBadResponse,
     kUnsupported},
    {"UsbMicrochipFirmware", kUsbBuild, "Wren-40", TUnitKind::kMicrochipFirmware, true, false, "",
     kUsbNoResponse, kUnsupported},
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnitKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the Microchip firmware's handshake ---------------------------------------------------------

TEST(MicrochipFirmwareTest, SerialEstablishKeepsTheHandshakeTheFirmwareExpects) {
  UseSimulatedD2XX();
  TOneUnit rig(kSerialBuild, {.model = "Rook", .kind = TUnitKind::kMicrochipFirmware});
  THostLibrary library(kSerialBuild);
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  const sim::TMcCounters seen = rig.unit.State().microchip;
  EXPECT_EQ(seen.handshakeErrors, 0u);
  EXPECT_EQ(seen.missingAcks, 0u);
  EXPECT_EQ(seen.unknownCommands, 0u);
  EXPECT_EQ(seen.commands, 2u);  // initialise, version
  EXPECT_GE(seen.syncs, 1u);
}

// ---- USB device choice --------------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  std::vector<int> devices;  // 0: the Wren (3.10), 1: the Wren-40 (3.21), -1: held elsewhere
  std::vector<std::string> serials;
  const char* port;
  bool newer;
  const char* firmware;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << c.name;
}

class DeviceChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DeviceChoiceTest, PortSettingSelectsTheDevice) {
  const ChoiceCase& c = GetParam();
  UseSimulatedD2XX();
  TUnitBench bench;
  const sim::TSimUnit* units[] = {
      &bench.AddUnit({.model = "Wren", .kind = TUnitKind::kFirmware}),
      &bench.AddUnit({.model = "Wren-40", .kind = TUnitKind::kFirmware})};
  std::vector<TUnitBench::TUsbDevice> devices;
  for (size_t i = 0; i < c.devices.size(); ++i) {
    devices.push_back({.description = "VYX Wren-40",
                       .serial = c.serials[i],
                       .unit = c.devices[i] < 0 ? nullptr : units[c.devices[i]]});
  }
  bench.SetUsbDevices(devices);
  THostLibrary library(kUsbBuild);
  ASSERT_TRUE(library.Establish(bench.WriteSettings(kUsbBuild, c.port, 250000), c.newer))
      << library.Msg();
  EXPECT_EQ(FirmwareOption(library), c.firmware);
}

const ChoiceCase kChoiceCases[] = {
    {"SerialNumberAfterHash", {0, 1}, {"A1", "B2"}, "VYX Wren-40 #B2", true, "VYX 3.21"},
    {"UnknownSerialNumberOpensDeviceZero",
     {1, 0},
     {"A1", "B2"},
     "VYX Wren-40 #C3",
     true,
     "VYX 3.21"},
    {"TrailingZeroIsTheFirstListed", {0, 1}, {"A1", "B2"}, "VYX Wren-40", true, "VYX 3.10"},
    {"TrailingDigitCountsListedDevicesOnly",
     {0, -1, 1},
     {"A1", "X9", "B2"},
     "VYX Wren-41",
     true,
     "VYX 3.21"},
    {"TrailingDigitBeyondTheListOpensDeviceZero",
     {0, 1},
     {"A1", "B2"},
     "VYX Wren-43",
     true,
     "VYX 3.10"},
    {"OlderCallTakesTheSerialNumbersDeviceIndex",
     {0, 1},
     {"A1", "B2"},
     "VYX Wren-40 #B2",
     false,
     "VYX 3.21"},
    {"OlderCallTakesTheDigitAsDeviceIndex",
     {0, -1, 1},
     {"A1", "X9", "B2"},
     "VYX Wren-42",
     false,
     "VYX 3.21"},
};

INSTANTIATE_TEST_SUITE_P(Usb, DeviceChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceChoiceTest, DeviceHeldByAnotherProgramIsNotListed) {
  UseSimulatedD2XX();
  TUnitBench bench;
  const sim::TSimUnit& a = bench.AddUnit({.model = "Wren-40"});
  const sim::TSimUnit& b = bench.AddUnit({.model = "Wren-40"});
  const sim::TSimUnit& foreign = bench.AddUnit({.model = "Wren-40"});
  bench.SetUsbDevices(
      {{.description = "VYX Wren-40", .serial = "A1", .unit = &a},
       {.description = "VYX Wren-40", .serial = "X9"},
       {.description = "VYX Wren", .serial = "B2", .ids = "0403:F9D1", .unit = &b},
       {.description = "USB Serial", .serial = "F1", .ids = "0403:6001", .unit = &foreign}});
  for (const TBuild& build : {kSerialBuild, kUsbBuild}) {
    THostLibrary library(build);
    std::vector<TethraDeviceRecord> devices;
    EXPECT_TRUE(library.DeviceInfo(devices)) << build.file;
    ASSERT_EQ(devices.size(), 2u) << build.file;
    EXPECT_EQ(Text(devices[0].serialNumber), "A1");
    EXPECT_EQ(devices[0].deviceIndex, 0u);
    EXPECT_EQ(Text(devices[1].description), "VYX Wren");
    EXPECT_EQ(devices[1].deviceIndex, 2u);
  }
}

TEST(DeviceChoiceTest, SingleDeviceChecksTellWrenAndHawkApart) {
  UseSimulatedD2XX();
  TUnitBench bench;
  const sim::TSimUnit& unit = bench.AddUnit({.model = "Wren-40"});
  struct Check {
    std::vector<TUnitBench::TUsbDevice> devices;
    bool wren, hawk;
  };
  const Check checks[] = {
      {{}, true, true},
      {{{.description = "VYX Wren", .serial = "A", .ids = "0403:F9D1", .unit = &unit}},
       true,
       false},
      {{{.description = "VYX HAWK", .serial = "H", .ids = "0403:F9D2", .unit = &unit}},
       false,
       true},
      {{{.description = "USB Serial", .serial = "F", .ids = "0403:6001", .unit = &unit}},
       false,
       false},
      {{{.description = "USB Serial", .serial = "F", .ids = "0403:6001", .unit = &unit},
        {.description = "USB Serial", .serial = "G", .ids = "0403:6001", .unit = &unit}},
       true,
       true},
  };
  THostLibrary library(kUsbBuild);
  for (const Check& check : checks) {
    bench.SetUsbDevices(check.devices);
    EXPECT_EQ(library.Bind<TethraFn_DBG_WREN_CHECK>("DBG_WREN_CHECK")() != 0, check.wren)
        << check.devices.size();
    EXPECT_EQ(library.Bind<TethraFn_DBG_HAWK_CHECK>("DBG_HAWK_CHECK")() != 0, check.hawk)
        << check.devices.size();
  }
}

// ---- options ------------------------------------------------------------------------------------

const std::string kBaudDescription = ";Speed for the serial communications from the PC to the ICD";
const std::string kFuseLine =
    "CPU Fuse Warning;B;;True;Warns when the CCP2MX is set to Microprocessor mode";
const std::string kLowVoltageLine =
    "Low Voltage Warning;B;;True;Warns when the current settings are not compatible with 3V "
    "programming";

TEST(OptionsTest, UsbBuildListsDevicesAndReadsTheSettingsAgain) {
  UseSimulatedD2XX();
  TUnitBench bench;
  const sim::TSimUnit& a = bench.AddUnit({.model = "Wren", .kind = TUnitKind::kFirmware});
  const sim::TSimUnit& b = bench.AddUnit({.model = "Wren-40", .kind = TUnitKind::kFirmware});
  bench.SetUsbDevices({{.description = "VYX Wren-40", .serial = "A1", .unit = &a},
                       {.description = "VYX Wren-40", .serial = "B2", .unit = &b}});
  THostLibrary library(kUsbBuild);
  std::vector<std::string> lines;
  EXPECT_FALSE(library.Options(lines));  // before the first connection
  EXPECT_TRUE(lines.empty());

  ASSERT_TRUE(library.Establish(bench.WriteSettings(kUsbBuild, "VYX Wren-40 #B2", 250000)))
      << library.Msg();
  ASSERT_TRUE(library.Options(lines));
  const std::vector<std::string> expected = {
      "ICD F/W;SR;;VYX 3.21;The version of the firmware in the ICD unit",
      "Processor;SR;;;The target microcontroller part number",
      "Port;L;VYX Wren-40 #A1,VYX Wren-40 #B2;VYX Wren-40 #B2;PC USB communications device to be "
      "used for the ICD",
      "Baud Rate;I;;250000" + kBaudDescription,
      kFuseLine,
      kLowVoltageLine,
      "Halt Peripherals;B;;True;Halt peripherals on reset",
  };
  EXPECT_EQ(lines, expected);

  const struct {
    const char* port;
    const char* halt;
    const char* portCurrent;
    const char* haltShown;
  } settings[] = {
      {"VYX Wren-40", "TRUE", "VYX Wren-40 #A1", "True"},
      {"VYX Wren-40 #Q7", "1", "VYX Wren-40 #Q7", "True"},
      {"VYX Wren-41", "yes", "VYX Wren-40 #B2", "False"},
  };
  for (const auto& s : settings) {
    bench.WriteSettings(kUsbBuild, s.port, 57600, s.halt);
    ASSERT_TRUE(library.Options(lines));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], std::string("Port;L;VYX Wren-40 #A1,VYX Wren-40 #B2;") + s.portCurrent +
                            ";PC USB communications device to be used for the ICD");
    EXPECT_EQ(lines[3], "Baud Rate;I;;57600" + kBaudDescription);
    EXPECT_EQ(lines[6],
              std::string("Halt Peripherals;B;;") + s.haltShown + ";Halt peripherals on reset");
  }
}

// The bridge would hold every answer for its 16 ms default: the USB library sets its latency
// timer after opening the unit, to LATENCY_TIMER of the settings (2 ms when absent; the bridge
// takes 2 to 255).
TEST(LatencyTimerTest, UsbLibrarySetsTheBridgesTimerFromTheSettings) {
  UseSimulatedD2XX();
  const struct {
    const char* line;  // added to the settings
    double expectedMs;
  } cases[] = {
      {"", 2}, {"LATENCY_TIMER=9\n", 9}, {"LATENCY_TIMER=0\n", 2}, {"LATENCY_TIMER=300\n", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TUnitBench bench;
    sim::TSimUnit& unit = bench.AddUnit({.model = "Wren-40", .kind = TUnitKind::kFirmware});
    const std::string settings = bench.SettingsFor(kUsbBuild, unit);
    std::ofstream(settings, std::ios::app) << c.line;
    THostLibrary library(kUsbBuild);
    ASSERT_TRUE(library.Establish(settings)) << library.Msg();
    double latency = 0;
    unit.With([&](sim::TUnitCore& core) { latency = core.BridgeLatencyMs(); });
    EXPECT_EQ(latency, c.expectedMs);
  }
}

TEST(OptionsTest, SerialBuildListsTheComPortsThatCanBeOpened) {
  UseSimulatedD2XX();
  TUnitBench bench;
  bench.MapComPort(1, bench.AddUnit({.model = "Rook40", .kind = TUnitKind::kFirmware}));
  bench.MapComPort(3, bench.AddUnit({.model = "Rook20", .kind = TUnitKind::kFirmware}));
  for (int n : {2, 4, 5, 6, 7, 8, 9})
    bench.MapDeadComPort(n);
  {
    THostLibrary library(kSerialBuild);
    ASSERT_TRUE(library.Establish(bench.WriteSettings(kSerialBuild, "Com3", 57600)))
        << library.Msg();
    std::vector<std::string> lines;
    ASSERT_TRUE(library.Options(lines));
    const std::vector<std::string> expected = {
        "ICD F/W;SR;;VYX 3.10;The version of the firmware in the ICD unit",
        "Processor;SR;;;The target microcontroller part number",
        "Port;L;Com1,Com3;Com3;PC Serial communications port to be used for the ICD",
        "Baud Rate;I;;57600" + kBaudDescription,
        kFuseLine,
        kLowVoltageLine,
    };
    EXPECT_EQ(lines, expected);
  }
  // A fresh library: "Com10" ends in "0", port number 0, which does not exist. Nothing was
  // identified, so the options need no link check.
  THostLibrary library(kSerialBuild);
  EXPECT_FALSE(library.Establish(bench.WriteSettings(kSerialBuild, "Com10", 57600)));
  EXPECT_EQ(library.Msg(), "COMM port does not exist");
  EXPECT_FALSE(library.Locked());
  std::vector<std::string> lines;
  ASSERT_TRUE(library.Options(lines));
  EXPECT_EQ(lines[0], "ICD F/W;SR;;Unknown;The version of the firmware in the ICD unit");
  EXPECT_EQ(lines[2], "Port;L;Com1,Com3;Com0;PC Serial communications port to be used for the ICD");
}

// ---- disconnect, reset, information record ------------------------------------------------------

class BothBuildsTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(BothBuildsTest, DisconnectEndsTheSession) {
  TOneUnit rig(GetParam(),
               {.model = GetParam().usb ? "Wren-40" : "Rook40", .kind = TUnitKind::kFirmware});
  THostLibrary library(GetParam());
  EXPECT_TRUE(library.Disconnect());  // nothing to disconnect
  EXPECT_FALSE(library.TestIcd());
  EXPECT_EQ(library.Msg(), kNoCommunication);
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  EXPECT_TRUE(library.IcdReset());
  EXPECT_TRUE(library.TestIcd()) << library.Msg();  // the link check recovers from the reset
  EXPECT_TRUE(library.Disconnect()) << library.Msg();
  EXPECT_FALSE(rig.unit.State().dtr);
  EXPECT_FALSE(library.IcdReset());
  EXPECT_EQ(library.Msg(), kNoCommunication);
  EXPECT_FALSE(library.Locked());
}

TEST_P(BothBuildsTest, IcdInformationRecordDescribesTheOpenUnit) {
  TOneUnit rig(GetParam(), {.model = GetParam().usb ? "Wren-40" : "Rook40"});
  THostLibrary library(GetParam());
  const auto getInfo = library.Bind<TethraFn_DBG_GET_ICD_INFO>("DBG_GET_ICD_INFO");
  TethraIcdInfo info;
  std::memset(&info, 0xAA, sizeof info);
  EXPECT_FALSE(getInfo(&info));
  uint32_t size = 0;
  std::memcpy(&size, info.bytes, 4);
  EXPECT_EQ(size, 1656u);
  EXPECT_EQ(info.bytes[300], 0);

  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  EXPECT_EQ(getInfo(&info) != 0, GetParam().usb);
  if (GetParam().usb) {
    EXPECT_EQ(Text(info.bytes + 8), "VYX 3.21");
    EXPECT_EQ(Text(info.bytes + 41), "VYX Wren-40");
    EXPECT_EQ(info.bytes[304], 3);
    EXPECT_EQ(info.bytes[305], 0x21);
    EXPECT_EQ(info.bytes[306], 0x63);  // from the bootloader's greeting
  } else {
    EXPECT_EQ(info.bytes[8], 0);
  }
  // No slot loader takes a unit over in this library: there is no slot to select.
  TethraShortText msg{};
  EXPECT_FALSE(library.Bind<TethraFn_DBG_SET_SLOT>("DBG_SET_SLOT")(1, msg, 255));
  EXPECT_NE(Text(msg).find("no slot loader"), std::string::npos);
}

// ---- communication test -------------------------------------------------------------------------

TEST_P(BothBuildsTest, CommunicationTestOfAHealthyUnitIsOkAndEndsTheSession) {
  TOneUnit rig(GetParam(), {.model = GetParam().usb ? "Wren-40" : "Rook40"});
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  EXPECT_TRUE(library.TestComm(GetParam().usb ? 0 : -1));
  EXPECT_EQ(library.Msg(),
            "Baud result: ok for all rates\r\nPort result: ok\r\nReset result: ok\r\n"
            "Packet result: ok\r\n");
  EXPECT_FALSE(library.Locked());
  EXPECT_FALSE(library.TestIcd());
  EXPECT_EQ(library.Msg(), kNoCommunication);
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  EXPECT_TRUE(library.TestIcd()) << library.Msg();
}

TEST_P(BothBuildsTest, CommunicationTestNamesTheRateTheUnitCannotKeepUpWith) {
  TOneUnit rig(GetParam(), {.model = GetParam().usb ? "Wren-40" : "Rook40", .overrunBaud = 250000});
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  EXPECT_TRUE(library.TestComm(GetParam().usb ? 0 : 1));
  const std::string lines = library.Msg();
  // Only the USB build tries 250000 baud.
  EXPECT_EQ(lines.substr(0, lines.find("\r\n")), GetParam().usb
                                                     ? "Baud result: Baud rates that failed: 250000"
                                                     : "Baud result: ok for all rates");
  EXPECT_NE(lines.find("Packet result: ok\r\n"), std::string::npos) << lines;
  EXPECT_FALSE(library.Locked());
}

INSTANTIATE_TEST_SUITE_P(Builds, BothBuildsTest, ::testing::ValuesIn(AllBuilds()),
                         [](const auto& info) {
                           return info.param.kernel ? "UsbKernel"
                                  : info.param.usb  ? "Usb"
                                                    : "Serial";
                         });

TEST(CommunicationTest, PortThatNoLongerOpensIsReportedWithItsCause) {
  UseSimulatedD2XX();
  TOneUnit rig(kSerialBuild, {.model = "Rook40"});
  THostLibrary library(kSerialBuild);
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  // COM1 now leads to a device that is not there; the reset opens the port again.
  const std::string entry = rig.bench.Folder() + "/ports/com1";
  ASSERT_EQ(::unlink(entry.c_str()), 0);
  ASSERT_EQ(::symlink((rig.bench.Folder() + "/ttyUSB7").c_str(), entry.c_str()), 0);
  EXPECT_FALSE(library.IcdReset());
  EXPECT_EQ(library.Msg(), "Could not open device: " + entry + ": no such device");
  EXPECT_FALSE(library.Locked());
}

TEST(CommunicationTest, SerialPortThatCannotBeOpenedIsNamed) {
  UseSimulatedD2XX();
  TOneUnit rig(kSerialBuild, {.model = "Rook40"});
  rig.bench.MapDeadComPort(5);
  THostLibrary library(kSerialBuild);
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  EXPECT_TRUE(library.TestComm(5));
  EXPECT_NE(library.Msg().find("Port result: Port number: 5 is not avalible\r\n"),
            std::string::npos)
      << library.Msg();
  EXPECT_FALSE(library.Locked());
}

}  // namespace
}  // namespace tethra::test

namespace tethra::test {
namespace {

TEST(LockTest, ResetOfAVanishedSerialUnitFailsWithoutKeepingTheLock) {
  UseSimulatedD2XX();
  TOneUnit rig(kSerialBuild, {.model = "Rook40", .kind = TUnitKind::kFirmware});
  THostLibrary library(kSerialBuild);
  ASSERT_TRUE(library.Establish(rig.settings)) << library.Msg();
  rig.unit.Unplug();
  // The reset reopens the COM port, which fails with a port error (not an ICD one).
  EXPECT_FALSE(library.IcdReset());
  EXPECT_FALSE(library.Msg().empty());
  EXPECT_FALSE(library.Locked());
  rig.unit.Replug();
  EXPECT_TRUE(library.Establish(rig.settings)) << library.Msg();
  EXPECT_FALSE(library.Locked());
}

}  // namespace
}  // namespace tethra::test
