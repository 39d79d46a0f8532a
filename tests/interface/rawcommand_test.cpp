// Raw link-level commands through the built libraries against simulated units: single frames and
// the ICD's acknowledgement, raw reads bounded by the time-out and the character limit, the
// acknowledgement, purge and reset commands, and the library's port set aside for manual use and
// given back, after which the library works on it as before.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TDirection;
using sim::TTranscriptEntry;

const std::string kNoLink = "No communication has been established";
constexpr uint8_t kFirmwareVersionCommand = 0x10;

struct TRawAnswer {
  bool result;
  std::string text;
  std::string message;
};

// One raw command; the result text and the message start as "-" so that a write shows.
TRawAnswer Raw(const THostLibrary& library, uint8_t code, const std::string& data = "") {
  const std::vector<uint8_t> argument = ShortText(data);
  std::vector<uint8_t> text = ShortText("-");
  std::vector<uint8_t> msg = ShortText("-");
  const auto send = library.Bind<TethraFn_DBG_SEND_LL_COMMAND>("DBG_SEND_LL_COMMAND");
  const bool result = send(code, argument.data(), text.data(), 255, msg.data(), 255) != 0;
  return {result, Text(text.data()), Text(msg.data())};
}

std::vector<TTranscriptEntry> Received(const sim::TSimUnit& unit, TTranscriptEntry::Kind kind) {
  std::vector<TTranscriptEntry> entries;
  for (const TTranscriptEntry& entry : unit.Transcript())
    if (entry.direction == TDirection::kToUnit && entry.kind == kind)
      entries.push_back(entry);
  return entries;
}

// The firmware-version request as a raw frame: code only.
const std::string kVersionRequest(1, char(kFirmwareVersionCommand));

// The ICD's acknowledgement followed by one whole reply frame with a good checksum.
void ExpectAckAndReplyFrame(const std::string& bytes) {
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(bytes.substr(0, 2), "\x06\x04");
  const size_t length = uint8_t(bytes[2]);
  ASSERT_EQ(bytes.size(), 3 + length + 1);
  uint8_t sum = 0;
  for (size_t i = 2; i < bytes.size() - 1; ++i)
    sum ^= uint8_t(bytes[i]);
  EXPECT_EQ(sum, uint8_t(bytes.back()));
}

class RawCommandTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(RawCommandTest, FrameIsSentAsItIsAndTheIcdsAcknowledgementIsTheResult) {
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  rig.unit.ClearTranscript();
  const TRawAnswer sent = Raw(rig.library, 5, kVersionRequest);
  EXPECT_TRUE(sent.result) << sent.message;
  EXPECT_EQ(sent.text, "\x06");
  EXPECT_EQ(sent.message, "-");
  const std::vector<TTranscriptEntry> frames = Received(rig.unit, TTranscriptEntry::kFrame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, std::string("\x04\x01\x10\x11", 4));
  // The unit's reply is left on the line for the reading commands; 9 acknowledges it.
  const TRawAnswer reply = Raw(rig.library, 8, "TimeOut=100");
  EXPECT_TRUE(reply.result);
  EXPECT_EQ(reply.text.substr(0, 1), "\x04");
  EXPECT_TRUE(
      rig.unit.WaitUntil([](const sim::TUnitCore& u) { return u.AwaitingHostAck(); }, 2000));
  EXPECT_TRUE(Raw(rig.library, 9).result);
  EXPECT_TRUE(
      rig.unit.WaitUntil([](const sim::TUnitCore& u) { return !u.AwaitingHostAck(); }, 2000));
  EXPECT_TRUE(rig.library.TestIcd()) << rig.library.Msg();
}

TEST_P(RawCommandTest, ReadingStopsAtTheCharacterLimitAndLeavesTheRestWaiting) {
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_TRUE(Raw(rig.library, 6, kVersionRequest).result);
  ASSERT_TRUE(
      rig.unit.WaitUntil([](const sim::TUnitCore& u) { return u.AwaitingHostAck(); }, 2000));
  const TRawAnswer first = Raw(rig.library, 8, "maxchars = 3\r\nTimeOut=1000");
  EXPECT_TRUE(first.result);
  EXPECT_EQ(first.text.size(), 3u);
  const TRawAnswer rest = Raw(rig.library, 7, "TimeOut=100");
  EXPECT_TRUE(rest.result);
  ExpectAckAndReplyFrame(first.text + rest.text);
  // Command 7 acknowledged what it read.
  EXPECT_TRUE(
      rig.unit.WaitUntil([](const sim::TUnitCore& u) { return !u.AwaitingHostAck(); }, 2000));
}

TEST_P(RawCommandTest, ReadingWithoutOptionsWaitsHalfASecondOfSilenceThenAcknowledges) {
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  rig.unit.ClearTranscript();
  const auto start = std::chrono::steady_clock::now();
  const TRawAnswer answer = Raw(rig.library, 7);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(answer.result);
  EXPECT_EQ(answer.text, "");
  // The library counts its time-outs in whole milliseconds.
  EXPECT_GE(elapsed, std::chrono::milliseconds(499));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
  EXPECT_TRUE(rig.unit.WaitUntil(
      [](const sim::TUnitCore& u) {
        for (const TTranscriptEntry& e : u.Transcript())
          if (e.direction == TDirection::kToUnit && e.kind == TTranscriptEntry::kAck)
            return true;
        return false;
      },
      2000));
}

TEST_P(RawCommandTest, PurgeDropsWhatTheIcdSent) {
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TRawAnswer ack = Raw(rig.library, 5, kVersionRequest);
  ASSERT_EQ(ack.text, "\x06");
  // The reply frame came with the acknowledgement; one byte of it is read so that it is here.
  ASSERT_EQ(Raw(rig.library, 8, "MaxChars=1").text, "\x04");
  EXPECT_TRUE(Raw(rig.library, 10).result);
  EXPECT_EQ(Raw(rig.library, 8, "TimeOut=100").text, "");
}

TEST_P(RawCommandTest, CommandsAreTakenModulo128AndUnknownOnesFailSilently) {
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Loaded());
  const TRawAnswer option = Raw(library, 130, "Baud=fast");
  EXPECT_FALSE(option.result);
  EXPECT_EQ(option.message, "Invalid number in the option Baud=fast");
  const TRawAnswer unknown = Raw(library, 11);
  EXPECT_FALSE(unknown.result);
  EXPECT_EQ(unknown.message, "-");
  EXPECT_EQ(unknown.text, "-");
  const TRawAnswer empty = Raw(library, 128 + 5);
  EXPECT_FALSE(empty.result);
  EXPECT_EQ(empty.message, "Internal error");
  EXPECT_FALSE(library.Locked());
}

TEST_P(RawCommandTest, WithoutAPortResetAndLinkCommandsSayWhy) {
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Loaded());
  EXPECT_EQ(Raw(library, 4).message, "Cannot reset: the port was not opened");
  for (uint8_t code : {5, 6, 7, 8, 9, 10}) {
    const TRawAnswer answer = Raw(library, code, kVersionRequest);
    EXPECT_FALSE(answer.result) << int(code);
    EXPECT_EQ(answer.message, kNoLink) << int(code);
  }
  EXPECT_TRUE(Raw(library, 3).result);
  EXPECT_TRUE(Raw(library, 0).result);
  EXPECT_TRUE(Raw(library, 1).result);
}

TEST_P(RawCommandTest, PortSetAsideIsGivenBackAndTheLibraryWorksOnIt) {
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_TRUE(Raw(rig.library, 0).result);
  EXPECT_FALSE(rig.library.TestIcd());
  EXPECT_EQ(rig.library.Msg(), kNoLink);
  EXPECT_EQ(Raw(rig.library, 5, kVersionRequest).message, kNoLink);
  if (!GetParam().usb) {
    // A port of the technician's own, on the same unit, reset and spoken to.
    const TRawAnswer opened = Raw(rig.library, 2, "Port=1\r\nBaud=19200");
    ASSERT_TRUE(opened.result) << opened.message;
    const TRawAnswer reset = Raw(rig.library, 4);
    EXPECT_TRUE(reset.result) << reset.message;
    EXPECT_EQ(Raw(rig.library, 5, kVersionRequest).text, "\x06");
    EXPECT_TRUE(Raw(rig.library, 7, "TimeOut=100").result);
    EXPECT_TRUE(Raw(rig.library, 3).result);
    EXPECT_EQ(Raw(rig.library, 4).message, "Cannot reset: the port was not opened");
  }
  const TRawAnswer back = Raw(rig.library, 1);
  EXPECT_TRUE(back.result) << back.message;
  EXPECT_TRUE(rig.library.TestIcd()) << rig.library.Msg();
  EXPECT_FALSE(rig.Locked());
}

TEST_P(RawCommandTest, ResetBeforeAnyConnectionGreetsOnAPortOfItsOwn) {
  if (GetParam().usb)
    GTEST_SKIP() << "the USB build opens no port of its own for raw commands";
  TUnitBench bench;
  sim::TSimUnit& unit = bench.AddUnit({.model = "Rook40"});
  bench.MapComPort(1, unit);
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Loaded());
  const TRawAnswer opened = Raw(library, 2, "Port=1\nBaud=19200");
  ASSERT_TRUE(opened.result) << opened.message;
  const TRawAnswer reset = Raw(library, 4);
  EXPECT_TRUE(reset.result) << reset.message;
  EXPECT_EQ(Raw(library, 5, kVersionRequest).text, "\x06");
  // Left set aside at the end: the library frees it when it is unloaded.
  EXPECT_TRUE(Raw(library, 0).result);
}

INSTANTIATE_TEST_SUITE_P(Builds, RawCommandTest, ::testing::ValuesIn(AllBuilds()));

}  // namespace
}  // namespace tethra::test
