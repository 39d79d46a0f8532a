// What each kind of unit says after a DTR reset, and how its bootloader starts the firmware.
#include <gtest/gtest.h>

#include "sim/core/simunit.h"
#include "simhost.h"

namespace tethra::simtest {
namespace {

using sim::TTranscriptEntry;
using sim::TUnitCore;
using sim::TUnitKind;

struct GreetingCase {
  const char* name;
  const char* model;
  TUnitKind kind;
  std::optional<TPacket> greeting;    // none: nothing that parses as a packet
  std::optional<TPacket> afterStart;  // the answer to "start firmware" (0xB0)
  uint8_t versionCode;                // the answer to the version request afterwards
};

class GreetingTest : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(GreetingTest, ResetGreetsAndBootloaderStartsTheFirmware) {
  const GreetingCase& c = GetParam();
  sim::TSimUnit unit({.model = c.model, .kind = c.kind});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());

  EXPECT_EQ(host.Reset(), c.greeting);
  if (c.afterStart) {
    EXPECT_EQ(host.Exchange(0xB0), c.afterStart);
  }
  const std::optional<TPacket> version = host.Exchange(0x10);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->code, c.versionCode);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GreetingTest,
    ::testing::Values(GreetingCase{"firmware", "Rook", TUnitKind::kFirmware,
                                   TPacket{0x90, Bytes({0x02, 0x05, 0x00})}, std::nullopt, 0x90},
                      GreetingCase{"icd_bootloader", "Rook40", TUnitKind::kIcdBootloader,
                                   TPacket{0xE4, Bytes({1, 0x04, 0xA3})},
                                   TPacket{0x90, Bytes({0x03, 0x21, 0x00})}, 0x90},
                      GreetingCase{"hawk_bootloader", "Hawk", TUnitKind::kHawkBootloader,
                                   TPacket{0xE1, Bytes({1, 0x01, 0x03})},
                                   TPacket{0xA1, Bytes({0x01, 0x04, 0x00})}, 0xA1},
                      GreetingCase{"needs_reload", "Wren", TUnitKind::kNeedsReload,
                                   TPacket{0xB1, ""}, std::nullopt, 0xFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GreetingKinds, BootloaderRefusesFirmwareCommandsUntilStarted) {
  sim::TSimUnit unit({.model = "Wren-40"});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Reset(), (TPacket{0xE4, Bytes({1, 0x04, 0x63})}));
  EXPECT_EQ(host.Exchange(0x1A), (TPacket{0xFF, ""}));
  EXPECT_EQ(host.Exchange(0xB0), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
  EXPECT_EQ(host.Exchange(0x1A), (TPacket{0xE5, "\x07"}));
  // Every reset goes back to the bootloader.
  EXPECT_EQ(host.Reset(), (TPacket{0xE4, Bytes({1, 0x04, 0x63})}));
  EXPECT_EQ(host.Exchange(0x1A), (TPacket{0xFF, ""}));
}

TEST(GreetingKinds, StuckBootloaderAcknowledgesStartFirmwareButNeverAnswers) {
  sim::TSimUnit unit({.model = "Rook20", .kind = TUnitKind::kStuckInBootloader});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Reset(), (TPacket{0xE4, Bytes({1, 0x02, 0x23})}));
  unit.ClearTranscript();
  host.Send(Frame(0xB0));
  EXPECT_EQ(host.Read(1), "\x06");
  ASSERT_TRUE(
      unit.WaitUntil([](const TUnitCore& core) { return !core.Transcript().empty(); }, kTimeoutMs));
  // The unit's whole answer to the request is the ACK: nothing else was sent.
  const auto transcript = unit.Transcript();
  std::vector<TTranscriptEntry::Kind> sent;
  for (const TTranscriptEntry& entry : transcript)
    if (entry.direction == sim::TDirection::kToHost)
      sent.push_back(entry.kind);
  EXPECT_EQ(sent, std::vector<TTranscriptEntry::Kind>{TTranscriptEntry::kAck});
  EXPECT_EQ(unit.State().mode, sim::TUnitMode::kStuckBootloader);
}

TEST(GreetingKinds, SilentUnitSendsNothingAndAcknowledgesNothing) {
  sim::TSimUnit unit({.model = "Rook40", .kind = TUnitKind::kSilent});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  host.Port().SetDtr(false);
  host.Port().SetDtr(true);
  host.Send(Frame(0x10));
  ASSERT_TRUE(unit.WaitUntil(
      [](const TUnitCore& core) {
        return !core.Transcript().empty() &&
               core.Transcript().back().kind == TTranscriptEntry::kFrame;
      },
      kTimeoutMs));
  for (const TTranscriptEntry& entry : unit.Transcript())
    EXPECT_EQ(entry.direction, sim::TDirection::kToUnit) << sim::TranscriptKindName(entry.kind);
}

TEST(GreetingKinds, GarbageUnitSendsNoiseThatIsNoPacket) {
  sim::TSimUnit unit({.model = "Rook40", .kind = TUnitKind::kGarbage});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  host.Port().SetDtr(false);
  host.Port().PurgeInput();
  host.Port().SetDtr(true);
  const std::string noise = host.Read(8);
  EXPECT_EQ(Hex(noise), "55 AA 5A A5 00 FF 3C C3 ");
  EXPECT_NE(noise[0], 0x04);
  EXPECT_NE(noise[0], 0x03);
  EXPECT_NE(noise[0], 0x07);
}

TEST(GreetingKinds, HeldInResetWhileDtrIsLow) {
  sim::TSimUnit unit({.model = "Rook40", .kind = TUnitKind::kFirmware});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  host.Port().SetDtr(false);
  host.Port().PurgeInput();  // answered after the DTR change has been applied
  EXPECT_EQ(unit.State().mode, sim::TUnitMode::kHeldInReset);
  host.Send(Frame(0x10));
  host.Port().PurgeOutput();
  EXPECT_TRUE(unit.Transcript().empty());
  EXPECT_EQ(host.Reset(), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
}

}  // namespace
}  // namespace tethra::simtest
