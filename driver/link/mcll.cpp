#include "driver/link/mcll.h"

#include <algorithm>
#include <cstdio>

#include "common/hextext.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "platform/applicationinfo.h"
#include "platform/clock.h"

namespace tethra {

namespace {

// Waits block in the port for at most this long between two calls of the idle hook.
constexpr int kIdleSliceMs = 10;

// Fills a printf format of the texts (driver/link/texts.h) with its command words.
std::string FormatText(const char* format, unsigned first, unsigned second = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

}  // namespace

std::string MCCommandText(uint16_t value) {
  return "$" + UpperHex(value, 4) + "\r";
}

void MCSend(IDevicePort& port, uint16_t value) {
  port.SetRTS(true);
  port.WriteString(MCCommandText(value));
}

std::string MCRead(IDevicePort& port, uint32_t count, int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  std::string bytes;
  do {
    TApplicationInfo::Instance().Idle();
    while (port.DataWaiting()) {
      port.SetRTS(false);
      bytes += static_cast<char>(port.ReadByte());
      port.SetRTS(true);
      if (bytes.size() == count) {
        port.SetRTS(false);
        return bytes;
      }
    }
    const int64_t remaining = deadline - MonotonicMs();
    if (remaining > 0)
      port.WaitForData(static_cast<int>(std::min<int64_t>(remaining, kIdleSliceMs)));
  } while (MonotonicMs() < deadline);
  return {};
}

uint16_t MCReadWord(IDevicePort& port, int timeoutMs, uint16_t command) {
  const std::string reply = MCRead(port, 2, timeoutMs);
  if (reply.size() < 2)
    throw EICDMCNoRsp(FormatText(texts::kMcNoReplyFormat, command));
  const uint16_t value =
      static_cast<uint16_t>(static_cast<uint8_t>(reply[0]) << 8 | static_cast<uint8_t>(reply[1]));
  port.WriteByte(kMCAcknowledge);
  return value;
}

void MCExpect(IDevicePort& port, uint16_t value, int timeoutMs) {
  uint16_t received = 0;
  try {
    received = MCReadWord(port, timeoutMs, value);
  } catch (const EICDException&) {
    throw EICDMCNoRsp(FormatText(texts::kMcNoReplyFormat, value));
  }
  if (received != value) {
    throw EICDMCBadCommand(FormatText(texts::kMcReplyMismatchFormat, received, value));
  }
}

}  // namespace tethra
