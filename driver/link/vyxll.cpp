#include "driver/link/vyxll.h"

#include "driver/link/FerryU.h"

#include <algorithm>
#include <cstdio>

#include "common/hextext.h"
#include "driver/link/buildkind.h"
#include "driver/link/debuglog.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "platform/applicationinfo.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"

namespace tethra {

namespace {

constexpr int kMaxReceiveAttempts = 10;
constexpr int kMaxExchangeAttempts = 6;
constexpr int kExchangeAckTimeoutMs = 2000;
constexpr int kDrainPauseMs = 100;
constexpr int kNoResponseDrainLimit = 201;
// A disturbed line is quiet again once nothing arrived for this long; a unit that keeps sending is
// waited for at most kResyncMaxWaits such pauses.
constexpr int kResyncQuietMs = 100;
constexpr int kResyncMaxWaits = 20;
constexpr uint8_t kFirmwareVersionRequest = 0x10;
// Waits block in the port for at most this long between two calls of the idle hook.
constexpr int kIdleSliceMs = 10;

constexpr TDiagnostics kDiag("vyxll");

std::string& ReceivedRecord() {
  static std::string record;
  return record;
}

void Idle() {
  TApplicationInfo::Instance().Idle();
}

TDebugLog& Log() {
  return TDebugLog::Instance();
}

std::string Byte(uint8_t value) {
  return std::string(1, static_cast<char>(value));
}

std::string Frame(const VYXPacket& packet) {
  return Byte(kFrameStart) + packet.data + Byte(packet.checksum);
}

uint8_t XorOf(const std::string& bytes) {
  uint8_t sum = 0;
  for (char c : bytes)
    sum ^= static_cast<uint8_t>(c);
  return sum;
}

// Sleeps in the port until new bytes arrive or the deadline is near, then lets the host run.
void WaitForBytes(IDevicePort& port, int64_t deadline) {
  const int64_t remaining = deadline - MonotonicMs();
  if (remaining > 0)
    port.WaitForData(static_cast<int>(std::min<int64_t>(remaining, kIdleSliceMs)));
}

std::string DrainWaiting(IDevicePort& port) {
  // A peer that never stops sending must not keep the host here: at most what a receive ring
  // holds is taken; anything after it is seen by the next read.
  constexpr size_t kMaxDrainBytes = 4096;
  std::string drained;
  while (drained.size() < kMaxDrainBytes && port.DataWaiting())
    drained += static_cast<char>(port.ReadByte());
  return drained;
}

void Write(IDevicePort& port, const std::string& bytes) {
  Log().LogFromPC(bytes);
  port.WriteString(bytes);
}

// Fills a printf format of the texts (driver/link/texts.h) with the codes it names.
std::string Format(const char* format, unsigned first, unsigned second = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

// Reads a packet the ICD started while the host waited for an acknowledgement and acknowledges it
// when intact (the packet itself is dropped). Returns whether it was intact.
bool AcceptUnitPacket(IDevicePort& port, int timeoutMs) {
  const std::string length = ReadBytes(port, 1, timeoutMs);
  if (length.empty())
    return false;
  const std::string body = ReadBytes(port, static_cast<uint8_t>(length[0]), timeoutMs);
  if (body.size() != static_cast<uint8_t>(length[0]))
    return false;
  const std::string checksum = ReadBytes(port, 1, timeoutMs);
  if (checksum.empty() || XorOf(length + body) != static_cast<uint8_t>(checksum[0]))
    return false;
  Log().LogFromICD(Byte(kFrameStart) + length + body + checksum);
  Write(port, Byte(kAck));
  return true;
}

enum class FrameRead { Intact, Damaged };

// Reads the rest of a frame after its start byte; collects what arrived in `seen`.
FrameRead ReadFrameBody(IDevicePort& port, int timeoutMs, VYXPacket& packet, std::string& seen) {
  const std::string length = ReadBytes(port, 1, timeoutMs);
  seen += length;
  if (length.empty() || length[0] == 0)
    return FrameRead::Damaged;
  const std::string body = ReadBytes(port, static_cast<uint8_t>(length[0]), timeoutMs);
  seen += body;
  if (body.empty())
    return FrameRead::Damaged;
  const std::string checksum = ReadBytes(port, 1, timeoutMs);
  seen += checksum;
  if (checksum.empty() || XorOf(length + body) != static_cast<uint8_t>(checksum[0])) {
    return FrameRead::Damaged;
  }
  packet.data = length + body;
  packet.checksum = static_cast<uint8_t>(checksum[0]);
  return FrameRead::Intact;
}

uint8_t CodeOf(const VYXPacket& packet) {
  uint8_t code = 0;
  std::string payload;
  SplitPacket(packet, code, payload);
  return code;
}

// The code of a packet this side made; never raises, unlike the reading of a received one.
uint8_t CodeOfRequest(const VYXPacket& request) {
  return request.data.size() > 1 ? static_cast<uint8_t>(request.data[1]) : 0;
}

std::string AttemptText(const VYXPacket& request, int attempt) {
  return "exchange " + UpperHex(CodeOfRequest(request), 2) + ", attempt " +
         std::to_string(attempt + 1) + " of " + std::to_string(kMaxExchangeAttempts);
}

[[noreturn]] void RaiseUnexpected(uint8_t received, uint8_t expected) {
  Log().LogLine("ERROR: Expect " + UpperHex(expected, 2) + "  Got " + UpperHex(received, 2));
  throw EICDVYXDifferentCommand(Format(texts::kUnexpectedResponseFormat, received, expected));
}

}  // namespace

void MakePacket(VYXPacket& packet, uint8_t code, const std::string& payload) {
  packet.data = Byte(static_cast<uint8_t>(payload.size() + 1)) + Byte(code) + payload;
  packet.checksum = PacketChecksum(packet);
}

uint8_t PacketChecksum(const VYXPacket& packet) {
  return XorOf(packet.data);
}

void SplitPacket(const VYXPacket& packet, uint8_t& code, std::string& payload) {
  if (packet.data.empty()) {
    // The code of an empty record is unknown; the message shows 0 in its place.
    throw EICDVYXInvalidCheckSum(texts::kBadPacketChecksum);
  }
  const size_t length = static_cast<uint8_t>(packet.data[0]);
  code = packet.data.size() > 1 ? static_cast<uint8_t>(packet.data[1]) : 0;
  payload = length > 1 ? packet.data.substr(2, length - 1) : std::string();
}

const std::string& ReceivedBytes() {
  return ReceivedRecord();
}

void ClearReceivedBytes() {
  ReceivedRecord().clear();
}

std::string ReadBytes(IDevicePort& port, uint32_t count, int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    Idle();
    if (port.BytesAvailable(count) >= count)
      break;
    if (MonotonicMs() >= deadline)
      return {};
    WaitForBytes(port, deadline);
  }
  std::string bytes;
  bytes.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    bytes += static_cast<char>(port.ReadByte());
  ReceivedRecord() += bytes;
  return bytes;
}

void WaitMs(int ms) {
  const int64_t deadline = MonotonicMs() + ms;
  for (int64_t now = MonotonicMs(); now < deadline; now = MonotonicMs()) {
    Idle();
    SleepMs(static_cast<int>(std::min<int64_t>(deadline - now, kIdleSliceMs)));
  }
}

void SendPacket(IDevicePort& port, const VYXPacket& packet, int ackTimeoutMs) {
  if (port.Disturbed())
    ResyncLink(port);
  ClearReceivedBytes();
  const std::string frame = Frame(packet);
  const int64_t start = MonotonicMs();
  Write(port, frame);
  do {
    Idle();
    const std::string reply = ReadBytes(port, 1, ackTimeoutMs);
    if (reply.empty())
      break;
    Log().LogFromICD(reply);
    const uint8_t byte = static_cast<uint8_t>(reply[0]);
    if (byte == kAck)
      return;
    // Whatever else came, the unit may now run the request twice and answer twice.
    port.SetDisturbed(true);
    if (byte == kNak) {
      kDiag.Warn("frame " + UpperHex(CodeOfRequest(packet), 2) + " answered with NAK: sent again");
      Write(port, frame);
    } else if (byte == kFrameStart && AcceptUnitPacket(port, ackTimeoutMs)) {
      // The unit's packet crossed ours; it drops our frame, so send it once more.
      kDiag.Warn("a packet of the unit crossed frame " + UpperHex(CodeOfRequest(packet), 2) +
                 ": sent again");
      Write(port, frame);
    }
  } while (MonotonicMs() - start < ackTimeoutMs);
  Log().LogLine("ERROR: No ACK ");
  port.SetDisturbed(true);
  const uint8_t code = CodeOfRequest(packet);
  kDiag.Warn("no ACK for frame " + UpperHex(code, 2) + " within " + std::to_string(ackTimeoutMs) +
             " ms");
  if (code == kFirmwareVersionRequest)
    throw EICDVYXNoAck(texts::kCheckIcdPower);
  throw EICDVYXNoAck(Format(texts::kNoAckFormat, code));
}

bool ReceivePacket(IDevicePort& port, VYXPacket& packet, int timeoutMs) {
  ClearReceivedBytes();
  for (int attempt = 0; attempt < kMaxReceiveAttempts; ++attempt) {
    std::string seen = ReadBytes(port, 1, timeoutMs);
    if (seen.empty())
      return false;
    const uint8_t first = static_cast<uint8_t>(seen[0]);
    if (first == kFrameStart || first == kFrameStartAlt) {
      if (ReadFrameBody(port, timeoutMs, packet, seen) == FrameRead::Intact) {
        Log().LogFromICD(seen);
        Write(port, Byte(kAck));
        return true;
      }
      // A damaged frame: let the rest of it arrive, discard it, and ask for it again.
      kDiag.Warn("damaged frame received: answered with NAK");
      port.SetDisturbed(true);
      WaitMs(kDrainPauseMs);
      seen += DrainWaiting(port);
      Log().LogFromICD(seen);
      Write(port, Byte(kNak));
      continue;
    }
    if (first == kBareAck) {
      Log().LogFromICD(seen);
      packet.data = Byte(0x01) + Byte(kBareAck);
      packet.checksum = PacketChecksum(packet);
      return true;
    }
    seen += DrainWaiting(port);
    port.SetDisturbed(true);
    packet.data = seen;
    Log().LogFromICD(seen);
    return false;
  }
  return false;
}

bool PollPacket(IDevicePort& port, VYXPacket& packet, uint8_t& first, int timeoutMs) {
  ClearReceivedBytes();
  const int64_t deadline = MonotonicMs() + timeoutMs;
  do {
    Idle();
    if (port.BytesAvailable(1) >= 1) {
      first = port.PeekByte(1);
      if (first != kUserStream)
        return ReceivePacket(port, packet, timeoutMs);
      port.ReadByte();
      const std::string type = ReadBytes(port, 1, timeoutMs);
      if (type.empty())
        return false;
      if (static_cast<uint8_t>(type[0]) != 0x02) {
        packet.data = type;
        return true;
      }
      // Push data: 0x08 0x02 0x08 value, kept as a record of length 2, code 0x08, one byte.
      const std::string marker = ReadBytes(port, 1, timeoutMs);
      if (marker.empty() || static_cast<uint8_t>(marker[0]) != kUserStream)
        return false;
      const std::string value = ReadBytes(port, 1, timeoutMs);
      if (value.empty())
        return false;
      packet.data = Byte(0x02) + Byte(kUserStream) + value;
      return true;
    }
    WaitForBytes(port, deadline);
  } while (MonotonicMs() < deadline);
  return false;
}

void ExpectResponse(IDevicePort& port, uint8_t code, int timeoutMs, VYXPacket& packet) {
  if (!ReceivePacket(port, packet, timeoutMs))
    RaiseNoResponse(port, texts::kNoIcdResponse);
  const uint8_t received = CodeOf(packet);
  if (received == kWrongModeCode) {
    throw EICDVYXBadCommand(texts::kWrongModeOrCommand);
  }
  if (received != code)
    RaiseUnexpected(received, code);
}

void ExpectResponseIn(IDevicePort& port, const ResponseCodeSet& codes, int timeoutMs,
                      VYXPacket& packet) {
  if (!ReceivePacket(port, packet, timeoutMs))
    RaiseNoResponse(port, texts::kNoIcdResponse);
  const uint8_t received = CodeOf(packet);
  if (received == kWrongModeCode) {
    throw EICDVYXBadCommand(texts::kWrongModeOrCommand);
  }
  if (codes.test(received))
    return;
  // The message names the first two acceptable codes.
  unsigned accepted[2] = {0, 0};
  for (unsigned code = 0, found = 0; code < 256 && found < 2; ++code) {
    if (codes.test(code))
      accepted[found++] = code;
  }
  Log().LogLine("ERROR: Expect ???  Got " + UpperHex(received, 2));
  char text[96];
  std::snprintf(text, sizeof text, texts::kUnexpectedResponseEitherFormat, received, accepted[0],
                accepted[1]);
  throw EICDVYXDifferentCommand(text);
}

void Exchange(IDevicePort& port, const VYXPacket& request, uint8_t code, int timeoutMs,
              VYXPacket& reply) {
  const VYXPacket copy = request;
  bool nothingArrived = false;
  uint8_t received = kWrongModeCode;
  for (int attempt = 0; attempt < kMaxExchangeAttempts; ++attempt) {
    SendPacket(port, copy, kExchangeAckTimeoutMs);
    nothingArrived = !ReceivePacket(port, reply, timeoutMs);
    if (nothingArrived) {
      port.SetDisturbed(true);  // a late reply may still come
      received = kWrongModeCode;
      Log().LogLine("ERROR: No response");
      kDiag.Warn(AttemptText(request, attempt) + ": no response");
      continue;
    }
    received = CodeOf(reply);
    if (received == code)
      return;
    // Another reply than a refusal or a button report is stale: the one to this request may follow.
    if (received != kWrongModeCode && received != kButtonReportCode)
      port.SetDisturbed(true);
    kDiag.Warn(AttemptText(request, attempt) + ": answered " + UpperHex(received, 2) +
               " instead of " + UpperHex(code, 2));
    if (received == kButtonReportCode) {
      Log().LogLine("ERROR: Expect " + UpperHex(code, 2) + "  Got button pressed");
    } else {
      Log().LogLine("ERROR: Expect " + UpperHex(code, 2) + "  Got " + UpperHex(received, 2));
    }
  }
  if (nothingArrived)
    RaiseNoResponse(port, texts::kNoIcdResponse);
  if (received == kWrongModeCode) {
    throw EICDVYXBadCommand(texts::kWrongModeOrCommand);
  }
  RaiseUnexpected(received, code);
}

void SendUserStreamByte(IDevicePort& port, uint8_t value) {
  Write(port, Byte(kUserStream) + Byte(value));
}

void ResetICD(TIcdLink& link) {
  if (!link.Port)
    throw EICDException(texts::kNoCommunication);
  if (TLoaderBase* loader = SlotLoaderInUse(link)) {
    loader->Reset(false);
    return;
  }
  IDevicePort& port = *link.Port;
  kDiag.Info("resetting the ICD (DTR pulse) at 19200 baud");
  // The bootloaders and the firmware's greeting run at 19200 baud.
  port.SetBaudRate(19200);
  port.PurgeOutput();
  port.PurgeInput();
  if constexpr (!kUsbBuild) {
    port.Close();
    port.Open();
  }
  WaitMs(100);
  port.SetDTR(false);
  WaitMs(100);
  if constexpr (!kUsbBuild)
    port.PurgeInput();
  port.SetDTR(true);
}

void ResyncLink(IDevicePort& port) {
  std::string discarded;
  for (int wait = 0; wait < kResyncMaxWaits; ++wait) {
    WaitMs(kResyncQuietMs);
    const std::string arrived = DrainWaiting(port);
    if (arrived.empty())
      break;
    discarded += arrived;
  }
  port.SetDisturbed(false);
  if (!discarded.empty())
    Log().LogFromICD(discarded);
  kDiag.Warn("line resynchronised, " + std::to_string(discarded.size()) + " bytes discarded");
}

void RaiseNoResponse(IDevicePort& port, const std::string& message) {
  WaitMs(kDrainPauseMs);
  std::string drained;
  bool more = false;
  while (port.DataWaiting()) {
    drained += static_cast<char>(port.ReadByte());
    if (drained.size() == kNoResponseDrainLimit) {
      more = true;
      break;
    }
  }
  std::string bytes = ReceivedRecord() + drained;
  ClearReceivedBytes();
  std::string text;
  for (char c : bytes)
    text += UpperHex(static_cast<uint8_t>(c), 2) + " ";
  if (more)
    text += "...";
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  if (text.empty())
    throw EICDVYXNoRsp(message);
  throw EICDVYXNoRsp(message + texts::kDataInBuffer + text);
}

}  // namespace tethra
