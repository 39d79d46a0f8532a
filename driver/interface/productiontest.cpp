#include "driver/interface/productiontest.h"

#include <charconv>
#include <memory>

#include "common/inifile.h"
#include "driver/interface/fixtureport.h"
#include "driver/interface/guardedop.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

// Port B bit 4 follows the host's RTS through the line driver; bit 5 drives the host's CTS.
constexpr uint8_t kRtsPin = 0x10;
// The signal states: ports A, B, C, then analog inputs 0 (VDD) and 1 (VPP).
constexpr size_t kPortB = 1;
constexpr size_t kAnalogVdd = 3;
constexpr size_t kAnalogVpp = 4;
const std::string kB5Output("\xFF\xDF\x99\x00\xFF\x40", 6);  // B5 output, driven high
const std::string kB5Low("\xFF\xDF\x99\x00\x00\x40", 6);     // the same with B5 driven low
constexpr uint8_t kRevisionTypeMask = 0xE0;
constexpr uint8_t kLowestVdd = 164;
constexpr uint8_t kLowestVpp = 90;
constexpr int64_t kHighestCurrentMa = kUsbBuild ? 140 : 120;
constexpr size_t kFixtureReplyLength = 5;
constexpr const char* kCurrentCommand = "C";

// The failure of one test: its text goes to the caller's message.
class TTestFailure : public Exception {
 public:
  using Exception::Exception;
};

// The fixture's reply to one of the board's pin settings was not the expected one.
class TFixtureMismatch : public TTestFailure {
 public:
  using TTestFailure::TTestFailure;
};

uint8_t StateByte(const std::string& states, size_t index) {
  if (states.size() <= index)
    throw EICDException(texts::kBadPacketLength);
  return uint8_t(states[index]);
}

template <typename Action>
void Failing(const std::string& prefix, Action action) {
  try {
    action();
  } catch (const Exception& error) {
    throw TTestFailure(prefix + error.Message());
  }
}

void ResetAndGreet(TIcdLink& link) {
  ResetICD(link);
  WaitForGreeting(link);
  CheckLink(link);
}

void TestReset(TIcdLink& link) {
  try {
    ResetAndGreet(link);
  } catch (const Exception&) {
    throw TTestFailure(texts::kDeviceDidNotReset);
  }
}

void TestFirmwareVersion(TIcdLink& link, const TProductionArgs& args) {
  const std::string version = ReportFirmwareVersion(link);
  WriteShortText(args.firmwareText, args.firmwareTextCapacity, version);
}

bool RtsPinSet(TIcdLink& link) {
  return (StateByte(ReportSignalStates(link), kPortB) & kRtsPin) != 0;
}

void TestRtsToB4(TIcdLink& link) {
  SetSignalStates(link, kB5Output);
  link.Port->SetRTS(false);
  if (!RtsPinSet(link))
    throw TTestFailure(texts::kB4NotRtsHigh);
  link.Port->SetRTS(true);
  if (RtsPinSet(link))
    throw TTestFailure(texts::kB4NotRtsLow);
}

void TestB5ToCts(TIcdLink& link) {
  SetSignalStates(link, kB5Low);
  if (!link.Port->GetCTS())
    throw TTestFailure(texts::kCtsNotB5High);
  SetSignalStates(link, kB5Output);
  if (link.Port->GetCTS())
    throw TTestFailure(texts::kCtsNotB5Low);
}

// ---- test 5: the supplies, and the ICD's port pins as the fixture sees them ----

std::unique_ptr<TComPort> OpenFixture(const TProductionSetup& setup, const char* section) {
  std::unique_ptr<TComPort> port;
  try {
    port = OpenFixturePort(setup.fixtureSettings, section);
  } catch (const Exception& error) {
    throw TTestFailure(texts::kCouldNotSetUpCommPort + error.Message() +
                       texts::kTryModifyingQuillIni);
  }
  return port;
}

void MeasureSupplies(TIcdLink& link, const TProductionSetup& setup, const TProductionArgs& args) {
  Failing(texts::kCouldNotSetProgrammingVoltage, [&] {
    ProgrammingVoltageOn(link, false);
    SetTargetROMAccess(link, IcdAlgorithm::Pic16);
    WaitMs(setup.timings.supplySettleMs);
    const std::string states = ReportSignalStates(link);
    const uint8_t vdd = StateByte(states, kAnalogVdd);
    const uint8_t vpp = StateByte(states, kAnalogVpp);
    if (args.vdd != nullptr)
      *args.vdd = vdd;
    if (args.vpp != nullptr)
      *args.vpp = vpp;
  });
}

// The entry for the revision byte, or for its type alone; also the byte the fixture is sent.
const TFixtureEntry* EntryFor(uint8_t revision, uint8_t& fixtureByte) {
  const auto& table = FixtureTestTable();
  for (const TFixtureEntry& entry : table)
    if (entry.key == revision) {
      fixtureByte = revision;
      return &entry;
    }
  fixtureByte = revision & kRevisionTypeMask;
  for (const TFixtureEntry& entry : table)
    if (entry.key == fixtureByte)
      return &entry;
  return nullptr;
}

std::string MismatchText(const std::string& reply, size_t index, const TFixtureRecord& record,
                         uint8_t fixtureByte) {
  std::string text = reply.empty() ? std::string(texts::kFixtureNotEnoughData)
                                   : texts::kFixtureIncorrectResponse + reply;
  text +=
      texts::kForTestNumber + std::to_string(index) + texts::kResponseShouldHaveBeen + record.reply;
  if (kUsbBuild)
    text += texts::kRevisionSuffix + std::to_string(fixtureByte);
  return text;
}

// A test that could not reach the fixture, or lost the ICD on the way, leaves the programming
// supply switched off. A board whose pins the fixture answered wrongly keeps it on, so that it
// can be probed where it sits.
void SwitchSupplyOff(TIcdLink& link) {
  try {
    ProgrammingVoltageOff(link);
  } catch (const Exception&) {
    // The failure being reported is the fixture's; a supply that cannot be switched shows in the
    // next test.
  }
}

void RunFixtureRecords(TIcdLink& link, TComPort& fixture, const TProductionTimings& timings,
                       const TFixtureEntry& entry, uint8_t fixtureByte) {
  for (size_t index = 0; index < entry.records.size(); ++index) {
    const TFixtureRecord& record = entry.records[index];
    SetSignalStates(link, std::string(record.setting.begin(), record.setting.end()));
    WaitMs(timings.fixtureSettleMs);
    fixture.WriteByte(fixtureByte);
    WaitMs(timings.fixtureSettleMs);
    const std::string reply =
        ReadFixtureReply(fixture, kFixtureReplyLength, timings.fixtureReplyMs);
    fixture.PurgeInput();
    if (reply != record.reply)
      throw TFixtureMismatch(MismatchText(reply, index, record, fixtureByte));
  }
}

void TestSuppliesAndFixture(TIcdLink& link, const TProductionSetup& setup,
                            const TProductionArgs& args) {
  MeasureSupplies(link, setup, args);
  std::unique_ptr<TComPort> fixture;
  try {
    fixture = OpenFixture(setup, kFixtureSection);
    uint8_t fixtureByte = 0;
    if (const TFixtureEntry* entry = EntryFor(args.revision, fixtureByte))
      RunFixtureRecords(link, *fixture, setup.timings, *entry, fixtureByte);
  } catch (const TFixtureMismatch&) {
    throw;
  } catch (...) {
    SwitchSupplyOff(link);
    throw;
  }
  Failing(texts::kCouldNotTurnOffProgrammingVoltage, [&] {
    ResetAndGreet(link);
    ProgrammingVoltageOff(link);
  });
}

void TestAnalogInput(const uint8_t* reading, uint8_t lowest, const char* name) {
  const uint8_t value = reading != nullptr ? *reading : 0;
  if (value < lowest)
    throw TTestFailure(name + std::to_string(value) + texts::kNotInRange);
}

// ---- test 8: the supply current ----

std::string ReadCurrentReply(TComPort& fixture, const TProductionTimings& timings) {
  fixture.WriteString(kCurrentCommand);
  WaitMs(timings.currentSettleMs);
  std::string reply = ReadFixtureReply(fixture, 1, timings.currentReplyMs);
  if (!reply.empty())
    while (fixture.DataWaiting())
      reply += char(fixture.ReadByte());
  return reply;
}

int64_t ParseReading(const std::string& reply) {
  int64_t reading = 0;
  const char* end = reply.data() + reply.size();
  const auto [last, error] = std::from_chars(reply.data(), end, reading);
  if (reply.empty() || error != std::errc() || last != end)
    throw TTestFailure(texts::kFixtureCurrentNotNumber + reply);
  return reading;
}

void TestSupplyCurrent(const TProductionSetup& setup, const TProductionArgs& args) {
  std::unique_ptr<TComPort> fixture = OpenFixture(setup, kFixtureSection);
  std::string reply = ReadCurrentReply(*fixture, setup.timings);
  if (reply.empty())
    throw TTestFailure(texts::kFixtureSilentOnC);
  if (kUsbBuild) {
    TIniFile settings(setup.fixtureSettings);
    settings.WriteInteger(kFixtureSection, kFixturePortKey, fixture->GetPortNumber());
    settings.UpdateFile();
  }
  fixture.reset();
  reply.resize(reply.size() >= 2 ? reply.size() - 2 : 0);  // the fixture ends its line with CR LF
  const int64_t current = SupplyCurrentMa(ParseReading(reply));
  if (args.current != nullptr)
    *args.current = uint8_t(current & 0xFF);
  if (current > kHighestCurrentMa)
    throw TTestFailure(texts::kCurrentStart + reply + " " + std::to_string(current) +
                       texts::kCurrentEnd);
}

void RunTest(DriverSession& session, const TProductionSetup& setup, const TProductionArgs& args) {
  TIcdLink& link = session.Link;
  switch (args.testNumber) {
    case 1:
      return TestReset(link);
    case 2:
      return TestFirmwareVersion(link, args);
    case 3:
      return TestRtsToB4(link);
    case 4:
      return TestB5ToCts(link);
    case 5:
      return TestSuppliesAndFixture(link, setup, args);
    case 6:
      return TestAnalogInput(args.vdd, kLowestVdd, texts::kAnalogInput0);
    case 7:
      return TestAnalogInput(args.vpp, kLowestVpp, texts::kAnalogInput1);
    case 8:
      return TestSupplyCurrent(setup, args);
    default:
      throw TTestFailure(texts::kTestNotSupported);
  }
}

}  // namespace

const std::vector<TFixtureEntry>& FixtureTestTable() {
  static const std::vector<TFixtureRecord> kFirstType = {
      {{0x0B, 0x00, 0x99, 0x24, 0x06, 0x02}, "*UUUP"},
      {{0x0F, 0x00, 0x91, 0x20, 0x06, 0x20}, "*ULUL"},
      {{0x2B, 0x02, 0x88, 0x04, 0x04, 0x00}, "*LULH"},
      {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x20}, "*LLLL"},
  };
  static const std::vector<TFixtureEntry> kTable = {
      {0x60, kFirstType},
      {0x64,
       {
           {{0x2F, 0x00, 0x81, 0x00, 0x06, 0x0A}, "*LHUP"},
           {{0x2F, 0x00, 0x81, 0x00, 0x06, 0x18}, "*HHUH"},
           {{0x2F, 0x00, 0x81, 0x00, 0x06, 0x00}, "*LLUH"},
           {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x10}, "*HLLH"},
           {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x20}, "*LLLL"},
       }},
      {0x65,
       {
           {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x11}, "*HLHH"},
           {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x0A}, "*LHLP"},
           {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x19}, "*HHHH"},
           {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x08}, "*LHLH"},
           {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x20}, "*LLLL"},
       }},
      {0xA0, kFirstType},
  };
  return kTable;
}

// (1 - C / 256) * 4.95 / 2 * 1000 mA, computed exactly: (256 - C) * 2475 / 256.
int64_t SupplyCurrentMa(int64_t reading) {
  constexpr int64_t kDenominator = 256;
  const int64_t numerator = (kDenominator - reading) * 2475;
  int64_t quotient = numerator / kDenominator;
  int64_t remainder = numerator % kDenominator;
  if (remainder < 0) {
    remainder += kDenominator;
    --quotient;
  }
  const bool roundUp =
      2 * remainder > kDenominator || (2 * remainder == kDenominator && quotient % 2 != 0);
  return roundUp ? quotient + 1 : quotient;
}

bool TestProduction(DriverSession& session, const TProductionSetup& setup,
                    const TProductionArgs& args, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_TEST_PRODUCTION", .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    try {
      RunTest(session, setup, args);
      return true;
    } catch (const TTestFailure& failure) {
      msg.Write(failure.Message());
      return false;
    }
  });
}

}  // namespace tethra
