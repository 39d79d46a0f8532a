#include "platform/telnetcodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tethra::telnet {
namespace {

using namespace std::string_literals;
using Event = TTelnetEvent;

Event Data(std::string bytes) {
  return {.kind = Event::kData, .bytes = std::move(bytes)};
}
Event Negotiation(uint8_t verb, uint8_t option) {
  return {.kind = Event::kNegotiation, .verb = verb, .option = option};
}
Event Sub(uint8_t option, std::string payload) {
  return {.kind = Event::kSubnegotiation, .option = option, .bytes = std::move(payload)};
}
Event Command(uint8_t command) {
  return {.kind = Event::kCommand, .verb = command};
}

// Data events split by the feeding are joined again, so that every split of the same stream
// must give the same list.
std::vector<Event> Joined(const std::vector<Event>& events) {
  std::vector<Event> joined;
  for (const Event& e : events) {
    if (e.kind == Event::kData && !joined.empty() && joined.back().kind == Event::kData)
      joined.back().bytes += e.bytes;
    else
      joined.push_back(e);
  }
  return joined;
}

struct DecodeCase {
  const char* name;
  std::string stream;
  std::vector<Event> expected;
};

const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      {"plain data", "abc\x01\x00"s, {Data("abc\x01\x00"s)}},
      {"doubled IAC is one data byte",
       "a\xff\xff"
       "b"s,
       {Data("a\xff"
             "b"s)}},
      {"only IAC bytes", "\xff\xff\xff\xff"s, {Data("\xff\xff"s)}},
      {"negotiation between data",
       "x\xff\xfb\x2cy"s,
       {Data("x"), Negotiation(kWill, kOptionComPort), Data("y")}},
      {"all four verbs",
       "\xff\xfb\x00\xff\xfc\x01\xff\xfd\x03\xff\xfe\x2c"s,
       {Negotiation(kWill, 0), Negotiation(kWont, 1), Negotiation(kDo, 3),
        Negotiation(kDont, kOptionComPort)}},
      {"server baud rate answer",
       "\xff\xfa\x2c\x65\x00\x00\x4b\x00\xff\xf0"s,
       {Sub(kOptionComPort, "\x65\x00\x00\x4b\x00"s)}},
      {"doubled IAC inside a subnegotiation",
       "\xff\xfa\x2c\x01\x00\x00\xff\xff\xff\xff\xff\xf0"s,
       {Sub(kOptionComPort, "\x01\x00\x00\xff\xff"s)}},
      {"modem state then data",
       "\xff\xfa\x2c\x6b\x10\xff\xf0QR"s,
       {Sub(kOptionComPort, "\x6b\x10"s), Data("QR")}},
      {"other commands", "\xff\xf1z\xff\xf3"s, {Command(kNop), Data("z"), Command(kBreak)}},
      {"broken-off subnegotiation is dropped",
       "\xff\xfa\x2c\x05\x08\xff\xfb\x00k"s,
       {Negotiation(kWill, kOptionBinary), Data("k")}},
      {"empty subnegotiation", "\xff\xfa\x2c\xff\xf0"s, {Sub(kOptionComPort, "")}},
  };
  return cases;
}

TEST(TelnetDecoder, DecodesEachStreamTheSameWhateverTheSplit) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    for (size_t split = 0; split <= c.stream.size(); ++split) {
      TTelnetDecoder decoder;
      std::vector<Event> events;
      decoder.Feed(std::string_view(c.stream).substr(0, split), events);
      decoder.Feed(std::string_view(c.stream).substr(split), events);
      EXPECT_EQ(Joined(events), c.expected) << "split at " << split;
    }
    TTelnetDecoder decoder;
    std::vector<Event> events;
    for (char byte : c.stream)
      decoder.Feed(std::string_view(&byte, 1), events);
    EXPECT_EQ(Joined(events), c.expected) << "byte by byte";
  }
}

TEST(TelnetDecoder, OverlongSubnegotiationIsDroppedAndDecodingGoesOn) {
  std::string stream = "\xff\xfa\x2c"s + std::string(TTelnetDecoder::kMaxSubnegotiation + 10, 'a') +
                       "\xff\xf0"
                       "ok"s;
  TTelnetDecoder decoder;
  std::vector<Event> events;
  decoder.Feed(stream, events);
  EXPECT_EQ(events, std::vector<Event>{Data("ok")});
}

TEST(TelnetDecoder, ResetForgetsAPartCommand) {
  TTelnetDecoder decoder;
  std::vector<Event> events;
  decoder.Feed("\xff\xfa\x2c\x01"s, events);
  decoder.Reset();
  decoder.Feed("\xff\xff"s, events);
  EXPECT_EQ(events, std::vector<Event>{Data("\xff"s)});
}

TEST(TelnetEncoder, EncodesTheWireBytes) {
  struct Case {
    const char* name;
    std::string encoded;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {"data with 0xFF", EncodeData("\x01\xff\x02\xff\xff"s), "\x01\xff\xff\x02\xff\xff\xff\xff"s},
      {"negotiation", EncodeNegotiation(kDo, kOptionComPort), "\xff\xfd\x2c"s},
      {"command", EncodeCommand(kNop), "\xff\xf1"s},
      {"baud 250000", EncodeBaudRate(kSetBaudRate, 250000),
       "\xff\xfa\x2c\x01\x00\x03\xd0\x90\xff\xf0"s},
      {"baud with a 0xFF byte", EncodeBaudRate(kSetBaudRate, 0x0000ff00),
       "\xff\xfa\x2c\x01\x00\x00\xff\xff\x00\xff\xf0"s},
      {"DTR on", EncodeComPortByte(kSetControl, kControlDtrOn), "\xff\xfa\x2c\x05\x08\xff\xf0"s},
      {"server purge answer", EncodeComPortByte(kPurgeData + kServerCodeOffset, kPurgeBoth),
       "\xff\xfa\x2c\x70\x03\xff\xf0"s},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.encoded, c.wire) << c.name;
}

TEST(TelnetCodec, EncodedDataAndComPortMessagesDecodeBack) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  const std::string stream =
      EncodeData(all) + EncodeBaudRate(kSetBaudRate, 0xffffff01) + EncodeData("\xff"s);
  TTelnetDecoder decoder;
  std::vector<Event> events;
  decoder.Feed(stream, events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], Data(all));
  EXPECT_EQ(events[2], Data("\xff"s));

  TComPortMessage message;
  ASSERT_TRUE(ParseComPort(events[1].bytes, message));
  EXPECT_EQ(message.code, kSetBaudRate);
  uint32_t baud = 0;
  ASSERT_TRUE(ParseBaudRate(message.value, baud));
  EXPECT_EQ(baud, 0xffffff01u);
}

TEST(TelnetCodec, MalformedComPortValuesAreRejected) {
  TComPortMessage message;
  EXPECT_FALSE(ParseComPort("", message));
  uint32_t baud = 7;
  EXPECT_FALSE(ParseBaudRate("\x00\x01\x02"s, baud));
  EXPECT_FALSE(ParseBaudRate("\x00\x01\x02\x03\x04"s, baud));
}

}  // namespace
}  // namespace tethra::telnet
