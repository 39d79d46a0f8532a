// Line faults and bench events as the host sees them: damaged bytes turn into NAK traffic both
// ways, a hung unit stops answering, an unplugged unit drops its connection.
#include <gtest/gtest.h>

#include "sim/core/simunit.h"
#include "simhost.h"

namespace tethra::simtest {
namespace {

using sim::TDirection;
using sim::TFaultKind;
using sim::TTranscriptEntry;
using sim::TUnitCore;

size_t Count(const std::vector<TTranscriptEntry>& transcript, TTranscriptEntry::Kind kind,
             TDirection direction) {
  size_t n = 0;
  for (const TTranscriptEntry& entry : transcript)
    n += entry.kind == kind && entry.direction == direction;
  return n;
}

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Ok()); }

  // Sends a request until the unit acknowledges it, as a host that resends on NAK and on a
  // missing ACK does; then takes the reply.
  std::optional<TPacket> PersistentExchange(uint8_t code, std::string_view payload = {}) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      host.Send(Frame(code, payload));
      const std::string answer = host.Read(1, 600);
      if (answer == "\x06") {
        std::optional<TPacket> reply = host.ReadPacket();
        if (reply)
          host.Send("\x06");
        return reply;
      }
    }
    return std::nullopt;
  }

  sim::TSimUnit unit{{.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .seed = 7}};
  TSimHost host{unit.Url()};
};

TEST_F(FaultsTest, CorruptedByteTowardsTheUnitIsAnsweredWithNakAndTheResendTaken) {
  unit.ScheduleFault(TDirection::kToUnit, 2, TFaultKind::kCorrupt);  // the code byte
  host.Send(Frame(0x10));
  EXPECT_EQ(Hex(host.Read(1)), "05 ");
  EXPECT_EQ(host.Exchange(0x10), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
  const auto transcript = unit.Transcript();
  EXPECT_EQ(Count(transcript, TTranscriptEntry::kDamagedFrame, TDirection::kToUnit), 1u);
  EXPECT_EQ(Count(transcript, TTranscriptEntry::kNak, TDirection::kToHost), 1u);
  EXPECT_EQ(unit.State().corruptedToUnit, 1u);
}

TEST_F(FaultsTest, DroppedLengthByteEndsInNakOnceTheFrameStopsArriving) {
  unit.ScheduleFault(TDirection::kToUnit, 1, TFaultKind::kDrop);
  host.Send(Frame(0x10));
  EXPECT_EQ(Hex(host.Read(1)), "05 ");
  EXPECT_TRUE(host.Exchange(0x10));
  EXPECT_EQ(unit.State().droppedToUnit, 1u);
}

TEST_F(FaultsTest, CorruptedReplyIsResentWhenTheHostNaksIt) {
  // Byte 0 is the ACK; the reply packet follows: 04 04 90 ... so skip 3 hits its code.
  unit.ScheduleFault(TDirection::kToHost, 3, TFaultKind::kCorrupt);
  host.Send(Frame(0x10));
  ASSERT_EQ(host.Read(1), "\x06");
  EXPECT_FALSE(host.ReadPacket()) << "the damaged reply must fail its checksum";
  host.Send("\x05");
  EXPECT_EQ(host.ReadPacket(), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
  host.Send("\x06");
  ASSERT_TRUE(
      unit.WaitUntil([](const TUnitCore& core) { return !core.AwaitingHostAck(); }, kTimeoutMs));
  const auto transcript = unit.Transcript();
  EXPECT_EQ(Count(transcript, TTranscriptEntry::kNak, TDirection::kToUnit), 1u);
  EXPECT_EQ(Count(transcript, TTranscriptEntry::kResent, TDirection::kToHost), 1u);
}

TEST_F(FaultsTest, RandomDamageTowardsTheUnitShowsAsNakTrafficAndEveryRequestGetsThrough) {
  unit.SetFaultRates(TDirection::kToUnit, {.corrupt = 0.05, .drop = 0.02});
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const bool version = i % 2 == 0;
    const std::optional<TPacket> reply =
        version ? PersistentExchange(0x10) : PersistentExchange(0x18, Bytes({0x00, 0x01}));
    ASSERT_TRUE(reply) << [&] {
      std::string text;
      for (const TTranscriptEntry& e : unit.Transcript())
        text += std::string(e.direction == TDirection::kToUnit ? "> " : "< ") +
                sim::TranscriptKindName(e.kind) + " " + Hex(e.bytes) + "\n";
      return text;
    }();
    // What the unit took was intact: it answered exactly the request sent.
    const TPacket expected =
        version ? TPacket{0x90, Bytes({0x03, 0x21, 0x00})} : TPacket{0xE3, Bytes({0x00, 0xA3})};
    EXPECT_EQ(*reply, expected);
  }
  const sim::TUnitState state = unit.State();
  EXPECT_GT(state.corruptedToUnit + state.droppedToUnit, 0u);
  const auto transcript = unit.Transcript();
  EXPECT_GT(Count(transcript, TTranscriptEntry::kNak, TDirection::kToHost), 0u);
  EXPECT_EQ(Count(transcript, TTranscriptEntry::kNak, TDirection::kToHost),
            Count(transcript, TTranscriptEntry::kDamagedFrame, TDirection::kToUnit));
}

TEST_F(FaultsTest, UnitStopsAnsweringAfterTheSetNumberOfPacketsUntilReset) {
  unit.StopAnsweringAfter(2);
  ASSERT_TRUE(host.Exchange(0x10));
  ASSERT_TRUE(host.Exchange(0x1A));
  unit.ClearTranscript();
  host.Send(Frame(0x10));
  ASSERT_TRUE(unit.WaitUntil(
      [](const TUnitCore& core) { return core.Context().mode == sim::TUnitMode::kStopped; },
      kTimeoutMs));
  for (const TTranscriptEntry& entry : unit.Transcript())
    EXPECT_EQ(entry.direction, TDirection::kToUnit);
  // A reset brings it back, and the fault does not strike again.
  EXPECT_EQ(host.Reset(), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(host.Exchange(0x10));
}

TEST_F(FaultsTest, UnpluggedUnitDropsItsConnectionAndRefusesNewOnesUntilReplugged) {
  ASSERT_TRUE(unit.WaitForClient(true, kTimeoutMs));
  unit.Unplug();
  EXPECT_TRUE(unit.WaitForClient(false, kTimeoutMs));
  EXPECT_FALSE(unit.State().plugged);
  EXPECT_EQ(TRfc2217Device::Open(unit.Url()), nullptr);

  unit.Replug();
  TSimHost again(unit.Url());
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.Reset(), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
}

TEST(FaultsSecondClient, SecondClientIsRefusedWhileOneIsConnected) {
  sim::TSimUnit unit({.model = "Rook40"});
  TSimHost first(unit.Url());
  ASSERT_TRUE(first.Ok());
  ASSERT_TRUE(unit.WaitForClient(true, kTimeoutMs));
  EXPECT_EQ(TRfc2217Device::Open(unit.Url()), nullptr);
}

}  // namespace
}  // namespace tethra::simtest
