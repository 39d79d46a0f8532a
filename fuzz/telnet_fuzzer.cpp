// Feeds a network serial peer's byte stream to the Telnet / COM-PORT-OPTION decoder, once whole
// and once in pieces cut where the input's first byte says (as reads from a socket cut it). Both
// must give the same events; a subnegotiation never exceeds the decoder's bound; the data events,
// encoded again, decode to themselves; every COM-PORT-OPTION message is split as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/telnetcodec.h"

namespace {

using namespace tethra::telnet;

// Adjacent data events joined: how they are cut depends only on how the stream was fed.
std::vector<TTelnetEvent> Joined(const std::vector<TTelnetEvent>& events) {
  std::vector<TTelnetEvent> joined;
  for (const TTelnetEvent& event : events) {
    if (event.kind == TTelnetEvent::kData && !joined.empty() &&
        joined.back().kind == TTelnetEvent::kData) {
      joined.back().bytes += event.bytes;
    } else {
      joined.push_back(event);
    }
  }
  return joined;
}

std::vector<TTelnetEvent> DecodeInPieces(std::string_view stream, size_t piece) {
  TTelnetDecoder decoder;
  std::vector<TTelnetEvent> events;
  for (size_t at = 0; at < stream.size(); at += piece)
    decoder.Feed(stream.substr(at, piece), events);
  return events;
}

void CheckEvent(const TTelnetEvent& event) {
  if (event.kind == TTelnetEvent::kSubnegotiation) {
    if (event.bytes.size() > TTelnetDecoder::kMaxSubnegotiation)
      std::abort();
    TComPortMessage message;
    if (event.option == kOptionComPort && ParseComPort(event.bytes, message)) {
      uint32_t baud = 0;
      if (ParseBaudRate(message.value, baud) != (message.value.size() == 4))
        std::abort();
    }
    // What the decoder gave back, sent again, must come out the same.
    const std::vector<TTelnetEvent> again =
        DecodeInPieces(EncodeSubnegotiation(event.option, event.bytes), 1);
    if (again.size() != 1 || again[0] != event)
      std::abort();
  }
  if (event.kind == TTelnetEvent::kData) {
    const std::vector<TTelnetEvent> again = DecodeInPieces(EncodeData(event.bytes), 3);
    if (Joined(again).size() != 1 || Joined(again)[0] != event)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<TTelnetEvent> whole = Joined(DecodeInPieces(stream, stream.size() + 1));
  if (Joined(DecodeInPieces(stream, piece)) != whole)
    std::abort();
  for (const TTelnetEvent& event : whole)
    CheckEvent(event);
  return 0;
}
