// The packet protocol from the unit's side, byte for byte through a real RFC 2217 connection.
#include <gtest/gtest.h>

#include "sim/core/simunit.h"
#include "simhost.h"

namespace tethra::simtest {
namespace {

using sim::TDirection;
using sim::TTranscriptEntry;
using sim::TUnitCore;

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Ok()); }

  // Blocks until the unit has recorded an entry matching kind and direction.
  bool UnitRecorded(TTranscriptEntry::Kind kind, TDirection direction, size_t count = 1) {
    return unit.WaitUntil(
        [&](const TUnitCore& core) {
          size_t seen = 0;
          for (const TTranscriptEntry& entry : core.Transcript())
            seen += entry.kind == kind && entry.direction == direction;
          return seen >= count;
        },
        kTimeoutMs);
  }

  sim::TSimUnit unit{{.model = "Rook40", .kind = sim::TUnitKind::kFirmware}};
  TSimHost host{unit.Url()};
};

TEST_F(LinkTest, RequestWithoutPayloadIsFourBytesAndIsAnsweredByteExactly) {
  EXPECT_EQ(Frame(0x10), Bytes({0x04, 0x01, 0x10, 0x11}));
  host.Send(Bytes({0x04, 0x01, 0x10, 0x11}));
  // ACK, then the version packet 3.21 of the Rook40: 04 04 90 03 21 00 and the XOR B6.
  EXPECT_EQ(Hex(host.Read(8)), Hex(Bytes({0x06, 0x04, 0x04, 0x90, 0x03, 0x21, 0x00, 0xB6})));
}

TEST_F(LinkTest, DamagedFramesAreAnsweredWithNak) {
  struct Case {
    const char* what;
    std::string frame;
  };
  const Case cases[] = {
      {"bad checksum", Bytes({0x04, 0x01, 0x10, 0x12})},
      {"length 0", Bytes({0x04, 0x00, 0x00})},
      {"longer than the receive buffer", Frame(0x42, std::string(251, '\x00'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.Send(c.frame);
    EXPECT_EQ(Hex(host.Read(1)), "05 ");
    // The frame sent again intact is taken.
    ASSERT_TRUE(host.Exchange(0x10)) << c.what;
  }
  EXPECT_TRUE(UnitRecorded(TTranscriptEntry::kDamagedFrame, TDirection::kToUnit, 3));
}

TEST_F(LinkTest, FrameCutShortIsAnsweredWithNakAfterTheInterByteTimeout) {
  host.Send(Bytes({0x04, 0x03, 0x44}));  // the rest never comes
  EXPECT_EQ(Hex(host.Read(1)), "05 ");
  EXPECT_TRUE(host.Exchange(0x10));
}

TEST_F(LinkTest, UnitSendsItsPacketAgainOnNakAndNotesTheHostsAck) {
  host.Send(Frame(0x1A));
  ASSERT_EQ(host.Read(1), "\x06");
  // Rook40 supports all three families; checksum 02 ^ E5 ^ 07 = E0.
  EXPECT_EQ(Hex(host.Read(5)), Hex(Bytes({0x04, 0x02, 0xE5, 0x07, 0xE0})));
  host.Send("\x05");
  EXPECT_EQ(Hex(host.Read(5)), Hex(Bytes({0x04, 0x02, 0xE5, 0x07, 0xE0})));
  EXPECT_TRUE(UnitRecorded(TTranscriptEntry::kResent, TDirection::kToHost));
  EXPECT_TRUE(unit.State().awaitingHostAck);
  host.Send("\x06");
  EXPECT_TRUE(
      unit.WaitUntil([](const TUnitCore& core) { return !core.AwaitingHostAck(); }, kTimeoutMs));
  EXPECT_EQ(unit.State().packetsUnacknowledged, 0u);
}

TEST_F(LinkTest, HostThatNeverAcknowledgesIsCounted) {
  host.Send(Frame(0x10));
  ASSERT_EQ(host.Read(8).size(), 8u);  // ACK and reply, deliberately not acknowledged
  ASSERT_TRUE(host.Exchange(0x10));
  EXPECT_EQ(unit.State().packetsUnacknowledged, 1u);
}

TEST_F(LinkTest, UnknownCommandsAndMalformedPayloadsGetCodeFF) {
  struct Case {
    const char* what;
    uint8_t code;
    std::string payload;
  };
  const Case cases[] = {
      {"unknown code", 0x99, ""},
      {"payload on a request without one", 0x10, "\x01"},
      {"signal states need six bytes", 0x14, "\x01\x02"},
      {"baud code 4 is not used", 0x11, "\x04"},
      {"ICD EEPROM read past its end", 0x18, Bytes({0xF0, 0x20})},
      {"start firmware while the firmware runs", 0xB0, ""},
      {"ROM read before an access mode", 0x44, Bytes({0, 0, 0, 2})},
      {"access mode the firmware does not know", 0x41, Bytes({60})},
      {"programming voltage selection 2", 0x40, Bytes({2})},
      {"erase type 3", 0x43, Bytes({3})},
  };
  for (const Case& c : cases) {
    const std::optional<TPacket> reply = host.Exchange(c.code, c.payload);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->code, 0xFF) << c.what;
    EXPECT_TRUE(reply->payload.empty()) << c.what;
  }
}

TEST_F(LinkTest, LinkAndMaintenanceCommandsAnswerAsTheFirmwareDoes) {
  std::string pattern;
  for (int i = 0; i < 64; ++i)
    pattern.push_back(char(5 * i));
  EXPECT_EQ(host.Exchange(0x12, pattern), (TPacket{0x92, '\x00' + pattern}));
  std::string damaged = pattern;
  damaged[10] ^= 0x40;
  EXPECT_EQ(host.Exchange(0x12, damaged), (TPacket{0x92, '\x01' + damaged}));

  EXPECT_EQ(host.Exchange(0x1A), (TPacket{0xE5, "\x07"}));
  EXPECT_EQ(host.Exchange(0x1B), (TPacket{0xE7, "\xFA"}));
  // The revision byte sits at address 0 of the ICD's data EEPROM; writes stay.
  EXPECT_EQ(host.Exchange(0x18, Bytes({0x00, 0x01})), (TPacket{0xE3, Bytes({0x00, 0xA3})}));
  EXPECT_EQ(host.Exchange(0x17, Bytes({0x00, 0xA5})), (TPacket{0x07, ""}));
  EXPECT_EQ(host.Exchange(0x18, Bytes({0x00, 0x02})), (TPacket{0xE3, Bytes({0x00, 0xA5, 0xFF})}));
  EXPECT_EQ(unit.IcdEeprom()[0], 0xA5);

  EXPECT_EQ(host.Exchange(0x50), (TPacket{0xD0, Bytes({0, 0, 0, 0})}));
  EXPECT_TRUE(unit.State().targetHeldInReset);
  EXPECT_EQ(host.Exchange(0x51), (TPacket{0xD0, Bytes({1, 0, 0, 0})}));
  EXPECT_FALSE(unit.State().targetHeldInReset);
}

TEST(LinkModels, FirmwareWithoutPacketSizeCommandTakesFramesOf68) {
  sim::TSimUnit unit({.model = "Rook"});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(host.Exchange(0x1B), (TPacket{0xFF, ""}));
  EXPECT_EQ(host.Exchange(0x1A), (TPacket{0xE5, "\x03"}));
  EXPECT_EQ(host.Exchange(0x10), (TPacket{0x90, Bytes({0x02, 0x05, 0x00})}));
  // 64 data bytes with code and address make L = 68: taken. One more is not.
  EXPECT_EQ(host.Exchange(0x41, "\x11"), (TPacket{0x07, ""}));
  EXPECT_EQ(host.Exchange(0x42, std::string(3 + 63, '\x00')), (TPacket{0xFF, ""}))
      << "PIC16 words are written whole";
  EXPECT_EQ(host.Exchange(0x42, std::string(3 + 64, '\x00')), (TPacket{0x07, ""}));
  host.Send(Frame(0x42, std::string(3 + 65, '\x00')));
  EXPECT_EQ(Hex(host.Read(1)), "05 ");
}

TEST(LinkModels, SignalStatesGiveTargetVddAndVppOnTheAnalogInputs) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC16F877A"});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  std::optional<TPacket> states = host.Exchange(0x15);
  ASSERT_TRUE(states);
  ASSERT_EQ(states->payload.size(), 5u);
  EXPECT_NEAR(uint8_t(states->payload[3]) * sim::kVddVoltsPerCount, 5.0, 0.03);
  EXPECT_EQ(uint8_t(states->payload[4]), 0);  // no VPP yet
  ASSERT_EQ(host.Exchange(0x40, Bytes({0})), (TPacket{0x07, ""}));
  states = host.Exchange(0x15);
  ASSERT_TRUE(states);
  EXPECT_GE(uint8_t(states->payload[4]), 90);
  // Port levels follow the data written to output pins; inputs read high, but for port B pin 4,
  // which reads the host's RTS (on) through the inverting line driver.
  states = host.Exchange(0x14, Bytes({0xF0, 0xFF, 0x00, 0x05, 0x00, 0x5A}));
  ASSERT_TRUE(states);
  EXPECT_EQ(Hex(states->payload.substr(0, 3)), "F5 EF 5A ");
  ASSERT_EQ(host.Exchange(0x47), (TPacket{0x07, ""}));
  unit.DetachTarget();
  states = host.Exchange(0x15);
  ASSERT_TRUE(states);
  EXPECT_EQ(uint8_t(states->payload[3]), 0);
  EXPECT_EQ(uint8_t(states->payload[4]), 0);
}

}  // namespace
}  // namespace tethra::simtest
