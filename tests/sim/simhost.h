// The PC side for the simulator's tests: a network serial port opened with the platform's
// RFC 2217 client, and hand-built frames of the packet protocol. Waits block on the socket with
// a time-out; nothing sleeps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/rfc2217device.h"

namespace tethra::simtest {

// Generous: only reached when something is wrong.
inline constexpr int kTimeoutMs = 3000;

struct TPacket {
  uint8_t code = 0;
  std::string payload;
  bool operator==(const TPacket&) const = default;
};
std::string Hex(std::string_view bytes);
inline void PrintTo(const TPacket& packet, std::ostream* out) {
  *out << "code " << Hex(std::string(1, char(packet.code))) << "payload " << Hex(packet.payload);
}

// A PC-to-unit frame: 0x04, L, code, payload, XOR of L, code and payload.
std::string Frame(uint8_t code, std::string_view payload = {});
std::string Bytes(std::initializer_list<int> bytes);
std::string Hex(std::string_view bytes);

class TSimHost {
 public:
  explicit TSimHost(const std::string& url, uint32_t baud = 19200);
  bool Ok() const { return port_ != nullptr; }
  TRfc2217Device& Port() { return *port_; }

  void Send(std::string_view bytes);
  // Exactly n bytes, or what arrived before the time-out.
  std::string Read(size_t n, int timeoutMs = kTimeoutMs);
  // The next packet from the unit (start byte 0x03 or 0x04), its checksum checked; none when it
  // does not arrive whole or is damaged. Not acknowledged.
  std::optional<TPacket> ReadPacket(int timeoutMs = kTimeoutMs);
  // Request, ACK expected, reply read and acknowledged.
  std::optional<TPacket> Exchange(uint8_t code, std::string_view payload = {});
  // DTR low then high; the greeting packet (acknowledged), if one comes.
  std::optional<TPacket> Reset();

 private:
  std::unique_ptr<TRfc2217Device> port_;
};

}  // namespace tethra::simtest
