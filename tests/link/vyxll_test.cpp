// The packet protocol, the vendor command set, the start-up greeting and the link check against
// simulated units over a real socket. The same file is built against the serial core (a COM port
// reaching the unit over RFC 2217) and the USB core (the simulated D2XX library).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/link/D2XXUnit.h"
#include "driver/link/buildkind.h"
#include "driver/link/comdeviceu.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/linkcheck.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"
#include "sim/core/simunit.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using sim::TDirection;
using sim::TFaultKind;
using sim::TSimUnit;
using sim::TTranscriptEntry;
using sim::TUnitKind;
using sim::TUnitOptions;
using test::TScopedEnv;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values)
    bytes += static_cast<char>(value);
  return bytes;
}

// Frames the unit received intact, as raw bytes.
std::vector<std::string> HostFrames(const TSimUnit& unit) {
  std::vector<std::string> frames;
  for (const TTranscriptEntry& entry : unit.Transcript()) {
    if (entry.direction == TDirection::kToUnit && entry.kind == TTranscriptEntry::kFrame) {
      frames.push_back(entry.bytes);
    }
  }
  return frames;
}

size_t Count(const TSimUnit& unit, TDirection direction, TTranscriptEntry::Kind kind) {
  size_t count = 0;
  for (const TTranscriptEntry& entry : unit.Transcript()) {
    if (entry.direction == direction && entry.kind == kind)
      ++count;
  }
  return count;
}

class LinkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    link.Port.reset();
    if constexpr (kUsbBuild)
      UnloadD2XX();
  }

  void Start(TUnitOptions options = {}) {
    unit = std::make_unique<TSimUnit>(options);
#if TETHRA_USB
    library =
        std::make_unique<TScopedEnv>("TETHRA_D2XX_LIBRARY", TETHRA_LIB_DIR "/libftd2xx-sim.so");
    devices =
        std::make_unique<TScopedEnv>("TETHRA_SIM_USB", "VYX Wren|WR001|0403:F9D1|" + unit->Url());
    ASSERT_TRUE(LoadD2XX());
    auto port = std::make_unique<TicdDevicePort>();
    port->OpenBySerialNumber("WR001");
#else
    auto port = std::make_unique<TicdDevicePort>();
    port->SetPortName(unit->Url());
    port->Open();
#endif
    ASSERT_TRUE(port->IsOpen());
    link.Port = std::move(port);
  }

  // Resets the unit and reads its greeting, as an identification does.
  uint8_t Connect() {
    ResetICD(link);
    return WaitForGreeting(link);
  }

  IDevicePort& Port() {
    return *link.Port;
  }

  TIcdLink link;
  std::unique_ptr<TSimUnit> unit;
  std::unique_ptr<TScopedEnv> library, devices;
};

TEST_F(LinkTest, RequestsAreFramedByteExactAndVersionIsReported) {
  Start({.model = "Rook40"});
  ASSERT_EQ(Connect(), kGreetingFirmware);
  unit->ClearTranscript();
  unit->ScriptReplies({Bytes({0x90, 0x01, 0x05, 0x00})});
  EXPECT_EQ(ReportFirmwareVersion(link), "1.05");
  EXPECT_EQ(link.FirmwareMajor, 1);
  EXPECT_EQ(link.FirmwareVersion, 1.0);
  SetTargetROMAccess(link, IcdAlgorithm::Pic16EraseThenProgram);  // access mode 16
  ProgrammingVoltageOff(link);
  const std::vector<std::string> expected = {Bytes({0x04, 0x01, 0x10, 0x11}),
                                             Bytes({0x04, 0x02, 0x41, 0x10, 0x53}),
                                             Bytes({0x04, 0x01, 0x47, 0x46})};
  EXPECT_EQ(HostFrames(*unit), expected);
}

TEST_F(LinkTest, DamagedRequestIsResentAfterNak) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  unit->ClearTranscript();
  unit->ScheduleFault(TDirection::kToUnit, 2, TFaultKind::kCorrupt);  // the code byte
  EXPECT_NO_THROW(ReportFirmwareVersion(link));
  EXPECT_EQ(Count(*unit, TDirection::kToUnit, TTranscriptEntry::kDamagedFrame), 1u);
  EXPECT_EQ(Count(*unit, TDirection::kToHost, TTranscriptEntry::kNak), 1u);
  EXPECT_EQ(HostFrames(*unit).size(), 1u);
}

TEST_F(LinkTest, DamagedReplyIsNakedAndTheUnitsResendAccepted) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  unit->ClearTranscript();
  unit->ScriptReplies({Bytes({0x90, 0x02, 0x10, 0x00})});
  unit->ScheduleFault(TDirection::kToHost, 1 + 6, TFaultKind::kCorrupt);  // ACK, then checksum
  EXPECT_EQ(ReportFirmwareVersion(link), "2.10");
  EXPECT_EQ(Count(*unit, TDirection::kToUnit, TTranscriptEntry::kNak), 1u);
  EXPECT_EQ(Count(*unit, TDirection::kToHost, TTranscriptEntry::kResent), 1u);
}

TEST_F(LinkTest, TenDamagedPacketsEndAReceive) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  unit->ClearTranscript();
  unit->ScriptReplies({Bytes({0x90, 0x02, 0x10, 0x00})});
  // Every copy of the 7-byte reply loses its checksum: the first one and nine resends.
  for (size_t copy = 0; copy < 10; ++copy) {
    unit->ScheduleFault(TDirection::kToHost, 7 + copy * 7, TFaultKind::kCorrupt);
  }
  VYXPacket request, reply;
  MakePacket(request, 0x10, "");
  SendPacket(Port(), request);
  EXPECT_FALSE(ReceivePacket(Port(), reply, 1000));
  // The host's last NAK may still be on its way to the unit.
  EXPECT_TRUE(unit->WaitUntil(
      [](const sim::TUnitCore& core) {
        size_t naks = 0;
        for (const TTranscriptEntry& entry : core.Transcript()) {
          naks += entry.direction == TDirection::kToUnit && entry.kind == TTranscriptEntry::kNak;
        }
        return naks == 10;
      },
      2000));
}

TEST_F(LinkTest, UnsolicitedBytesAreHandledAsTheUnitMeansThem) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  VYXPacket packet;
  // A lone 0x07 is a complete packet.
  unit->SendToHost(Bytes({0x07}));
  ASSERT_TRUE(ReceivePacket(Port(), packet, 1000));
  EXPECT_EQ(packet.data, Bytes({0x01, 0x07}));
  // A packet that starts with 0x03 is accepted and acknowledged.
  unit->ClearTranscript();
  unit->SendToHost(Bytes({0x03, 0x02, 0xA0, 0x00, 0xA2}));
  ASSERT_TRUE(ReceivePacket(Port(), packet, 1000));
  EXPECT_EQ(packet.data, Bytes({0x02, 0xA0, 0x00}));
  // A garbage first byte fails at once, without a NAK; the rest becomes the packet's data.
  unit->SendToHost(Bytes({0x55}));
  EXPECT_FALSE(ReceivePacket(Port(), packet, 1000));
  EXPECT_EQ(packet.data, Bytes({0x55}));
  EXPECT_EQ(Count(*unit, TDirection::kToUnit, TTranscriptEntry::kNak), 0u);
}

TEST_F(LinkTest, UnitPacketCrossingARequestIsAcknowledgedAndTheRequestResent) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  unit->ClearTranscript();
  // A button report is on its way when the host sends its request.
  unit->SendToHost(Bytes({0x04, 0x02, 0xA0, 0x00, 0xA2}));
  ASSERT_TRUE(Port().WaitForData(1000));
  EXPECT_NO_THROW(ReportFirmwareVersion(link));
  // The reply answers the first copy, so the second copy and the host's last ACK may still be on
  // their way to the unit.
  EXPECT_TRUE(unit->WaitUntil(
      [](const sim::TUnitCore& core) {
        size_t frames = 0, acks = 0;
        for (const TTranscriptEntry& entry : core.Transcript()) {
          if (entry.direction != TDirection::kToUnit)
            continue;
          frames += entry.kind == TTranscriptEntry::kFrame;
          acks += entry.kind == TTranscriptEntry::kAck;
        }
        return frames == 2 && acks >= 2;
      },
      2000))
      << "the request is sent once more and the button report acknowledged";
}

TEST_F(LinkTest, ExchangeRetriesThroughButtonReportsAndWrongCodes) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  unit->ScriptReplies({Bytes({0xA0, 0x00}), Bytes({0x38, 0x00}), Bytes({0xE5, 0x03})});
  EXPECT_EQ(GetSupportedTargetFamily(link),
            FamiliesOf(IcdFamily::Pic16) | FamiliesOf(IcdFamily::Pic18));

  struct Case {
    std::vector<std::string> replies;
    std::string message;
  };
  const std::vector<Case> cases = {
      {std::vector<std::string>(6, Bytes({0xA0, 0x00})),
       "Cannot get the supported target family: An unexpected response A0, Need E5"},
      {std::vector<std::string>(6, Bytes({0xFF})),
       "Cannot get the supported target family: Unit in wrong mode or command not supported"},
      {{Bytes({0xA0, 0x00}), Bytes({0xA0, 0x00}), Bytes({0xA0, 0x00}), Bytes({0xA0, 0x00}),
        Bytes({0xA0, 0x00}), Bytes({0xFF})},
       "Cannot get the supported target family: Unit in wrong mode or command not supported"},
  };
  for (const Case& c : cases) {
    unit->ScriptReplies(c.replies);
    try {
      GetSupportedTargetFamily(link);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const EICDException& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

TEST_F(LinkTest, NoResponseNamesTheFirstGarbageByteAndKeepsTheRestAsPacketData) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  unit->ScriptReplies({""});  // acknowledged, never answered
  try {
    VYXPacket request, reply;
    MakePacket(request, 0x1A, "");
    SendPacket(Port(), request);
    unit->SendToHost(Bytes({0x11}));
    ExpectResponse(Port(), 0xE5, 300, reply);
    FAIL() << "no failure";
  } catch (const EICDVYXNoRsp& error) {
    EXPECT_EQ(error.Message(), "No response from the ICD Data in buffer: 11");
  }
}

TEST_F(LinkTest, MissingAcknowledgementNamesTheRequest) {
  Start({.kind = TUnitKind::kSilent});
  struct Case {
    uint8_t code;
    std::string message;
  };
  for (const Case& c : {Case{0x10, "Check ICD power"}, Case{0x44, "Did not ack message 44"}}) {
    VYXPacket request;
    MakePacket(request, c.code, "");
    try {
      SendPacket(Port(), request, 200);
      ADD_FAILURE() << "acknowledged by a silent unit";
    } catch (const EICDVYXNoAck& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

struct GreetingCase {
  TUnitKind kind;
  uint8_t state;
  std::string message;  // empty: no failure
  bool icdBootloader, hawkBootloader;
  friend void PrintTo(const GreetingCase& c, std::ostream* out) { *out << int(c.kind); }
};

class GreetingTest : public LinkTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingTest, GreetingKindGivesItsConnectionStateAndFlags) {
  const GreetingCase& c = GetParam();
  Start({.model = c.kind == TUnitKind::kHawkBootloader ? "Hawk" : "Rook40", .kind = c.kind});
  uint8_t state = 0;
  std::string message;
  try {
    state = ConnectionStateForGreeting(Connect());
  } catch (const EICDException& error) {
    state = ConnectionStateForGreetingFailure();
    message = error.Message();
  }
  EXPECT_EQ(state, c.state);
  EXPECT_EQ(message.substr(0, c.message.size()), c.message);
  EXPECT_EQ(message.empty(), c.message.empty()) << message;
  EXPECT_EQ(link.IcdBootloaderSeen, c.icdBootloader);
  EXPECT_EQ(link.HawkBootloaderSeen, c.hawkBootloader);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, GreetingTest,
    ::testing::Values(GreetingCase{TUnitKind::kFirmware, VendorFirmware, "", false, false},
                      GreetingCase{TUnitKind::kIcdBootloader, VendorFirmware, "", true, false},
                      GreetingCase{TUnitKind::kHawkBootloader, Hawk, "", false, true},
                      GreetingCase{TUnitKind::kNeedsReload, FirmwareReloadNeeded,
                                   "The VYX firmware needs reloading", false, false},
                      GreetingCase{TUnitKind::kStuckInBootloader, BootloaderWaiting,
                                   "The VYX firmware needs reloading", true, false},
                      GreetingCase{TUnitKind::kSilent, NoResponse, "No response from the device.",
                                   false, false},
                      GreetingCase{TUnitKind::kGarbage, BadResponse,
                                   "Bad response from the device.", false, false}));

TEST_F(LinkTest, CommandsWorkAtEverySupportedRate) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  for (uint32_t baud : {9600u, 38400u, 57600u, 115200u, 250000u, 19200u}) {
    ChangeBaudRate(link, baud, 1000);
    EXPECT_EQ(Port().BaudRate(), baud);
    EXPECT_EQ(unit->State().unitBaud, baud);
    EXPECT_NO_THROW(TestRS232Link(link, 3000)) << baud;
  }
  try {
    ChangeBaudRate(link, 14400, 1000);
    FAIL() << "14400 accepted";
  } catch (const EICDInvalidBaudRate& error) {
    EXPECT_EQ(error.Message(), "Invalid baud rate 14400");
  }
}

TEST_F(LinkTest, LinkCheckRecoversAPowerCycledUnitAtItsRate) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  ChangeBaudRate(link, 115200, 1000);
  CheckLink(link);     // a healthy unit passes without a reset
  unit->PowerCycle();  // the unit forgets its rate and greets again at 19200
  EXPECT_NO_THROW(CheckLink(link));
  EXPECT_EQ(unit->State().unitBaud, 115200u);
  EXPECT_EQ(Port().BaudRate(), 115200u);
  EXPECT_NO_THROW(ReportFirmwareVersion(link));
}

TEST_F(LinkTest, LinkCheckAcceptsOtherVersionCodesAndFlagsUnknownOnes) {
  Start();
  ASSERT_EQ(Connect(), kGreetingFirmware);
  link.IcdFirmwareText = "VYX 3.01";
  unit->ScriptReplies({Bytes({0xA1, 0x01, 0x02, 0x00}), Bytes({0xA3, 0x01, 0x02, 0x00})});
  CheckLink(link);
  CheckLink(link);
  EXPECT_EQ(link.IcdFirmwareText, "VYX 3.01");
  unit->ScriptReplies({Bytes({0x38, 0x00})});
  CheckLink(link);
  EXPECT_EQ(link.IcdFirmwareText, "Unknown");
}

// A damaged frame is answered with NAK and sent again, so corruption inside frames is absorbed. A
// damaged start byte or acknowledgement leaves a request unacknowledged, which ends that exchange
// with a link error. Either way no exchange may ever return a wrong answer. An exchange that fails
// waits out the protocol's time-outs (2 s each): a few hundred exchanges already give dozens of
// damaged frames both ways and several unanswered requests and resynchronisations; each recovery
// path on its own is pinned by the tests above.
TEST_F(LinkTest, CorruptedLineNeverGivesAWrongAnswerAndMostExchangesComplete) {
  constexpr int kExchanges = 300;
  Start({.seed = 7, .faultsToUnit = {.corrupt = 0.01}, .faultsToHost = {.corrupt = 0.01}});
  ASSERT_EQ(Connect(), kGreetingFirmware);
  FamilySet families;
  while (families.Empty()) {
    try {
      families = GetSupportedTargetFamily(link);
    } catch (const EICDException&) {
    }
  }
  int completed = 0;
  for (int i = 0; i < kExchanges; ++i) {
    try {
      ASSERT_EQ(GetSupportedTargetFamily(link), families) << i;
      ++completed;
    } catch (const EICDException& error) {
      // Only link-level failures are acceptable on a noisy line.
      EXPECT_NE(error.Message().find("Did not ack message 1A"), std::string::npos)
          << error.Message();
    }
  }
  const sim::TUnitState state = unit->State();
  EXPECT_GT(state.corruptedToUnit, 0u);
  EXPECT_GT(state.corruptedToHost, 0u);
  EXPECT_GT(completed, kExchanges * 9 / 10) << "the retransmissions did not absorb the damage";
}

}  // namespace
}  // namespace tethra
