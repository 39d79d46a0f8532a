// The Hawk's production test: the Hawk's fixture echoes a byte, then checks the socket's pins one
// group at a time while the Hawk drives each pinout in turn, and on a failure names the pin and
// says what it saw on it.
#include <memory>

#include "driver/interface/fixtureport.h"
#include "driver/interface/guardedop.h"
#include "driver/interface/hawk.h"
#include "driver/link/linkcheck.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

constexpr char kEcho = 'E';
constexpr char kTestGroup = 'T';
constexpr char kReportPin = 'P';
// Hawks from hardware revision 4 on have an eighteenth pin group.
constexpr uint8_t kEighteenGroupsRevision = 4;
constexpr uint8_t kGroupVddLow = 0xF4;  // 500 (5.00 V) as the Hawk's supply setting
constexpr uint8_t kGroupVddHigh = 0x01;
constexpr uint32_t kGroupReplyLength = 4;
constexpr uint32_t kPinReplyLength = 14;
constexpr const char* kLineBreak = "\n\r";

class THawkFixtureFailure : public Exception {
 public:
  using Exception::Exception;
};

std::unique_ptr<TComPort> OpenHawkFixture(TIcdLink& link, const std::string& settings) {
  try {
    CheckLink(link);
    return OpenFixturePort(settings, kHawkFixtureSection);
  } catch (const Exception& error) {
    throw THawkFixtureFailure(texts::kCouldNotSetUpCommPort + error.Message() +
                              texts::kTryModifyingQuillIni);
  }
}

void CheckEcho(TComPort& fixture, const THawkFixtureTimings& timings) {
  fixture.WriteByte(uint8_t(kEcho));
  const std::string reply = ReadFixtureReply(fixture, 1, timings.echoReplyMs);
  if (reply != std::string(1, kEcho))
    throw THawkFixtureFailure(texts::kHawkNoEcho + reply);
}

void DriveGroup(TIcdLink& link, uint8_t group) {
  SetHawkPinoutAndVdd(link, group, kGroupVddLow, kGroupVddHigh);
  SetTargetROMAccess(link, IcdAlgorithm::Pic16);
  ConfigurePinout(link);
}

std::string GroupFailure(TComPort& fixture, const THawkFixtureTimings& timings,
                         const std::string& expected, const std::string& reply) {
  if (reply.empty())
    return texts::kHawkNoResponse + expected.substr(1) + texts::kHawkReceivedNothing;
  const std::string pin = reply.substr(2, 2);
  fixture.WriteString(std::string(1, kReportPin) + pin);
  const std::string pinReply = ReadFixtureReply(fixture, kPinReplyLength, timings.pinReplyMs);
  fixture.PurgeInput();
  return texts::kHawkExpectedT + expected.substr(1) + texts::kHawkReceived + reply + kLineBreak +
         texts::kHawkPin + pin + texts::kHawkInGroup + reply.substr(1, 1) + texts::kHawkFailed +
         kLineBreak + texts::kHawkPinResponse + pinReply;
}

void TestGroup(TIcdLink& link, TComPort& fixture, const THawkFixtureTimings& timings,
               uint8_t group) {
  DriveGroup(link, group);
  const std::string letter(1, char('A' + group));
  fixture.WriteString(kTestGroup + letter);
  WaitMs(timings.groupSettleMs);
  const std::string reply = ReadFixtureReply(fixture, kGroupReplyLength, timings.groupReplyMs);
  fixture.PurgeInput();
  const std::string expected = kTestGroup + letter + "00";
  if (reply != expected)
    throw THawkFixtureFailure(GroupFailure(fixture, timings, expected, reply));
}

}  // namespace

bool HawkProductionTest(DriverSession& session, const std::string& fixtureSettings,
                        const THawkFixtureTimings& timings, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_HAWK_PRODUCTION_TEST", .kind = IsHawkKind};
  return RunGuarded(session, operation, msg, [&] {
    TIcdLink& link = session.Link;
    try {
      const std::unique_ptr<TComPort> fixture = OpenHawkFixture(link, fixtureSettings);
      CheckEcho(*fixture, timings);
      const uint8_t groups = link.HardwareRevision >= kEighteenGroupsRevision ? 18 : 17;
      for (uint8_t group = 0; group < groups; ++group)
        TestGroup(link, *fixture, timings, group);
      return true;
    } catch (const THawkFixtureFailure& failure) {
      msg.Write(failure.Message());
      return false;
    }
  });
}

}  // namespace tethra
