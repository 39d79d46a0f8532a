// The unit's side of the packet link: a receiver that splits the byte stream from the PC into
// frames (start 0x04, length L, code, L - 1 payload bytes, XOR checksum) and single control
// bytes, and the framing of the unit's own packets. A frame is damaged when its checksum is wrong,
// its length is 0, it does not fit the receive buffer, or its bytes stop arriving for longer than
// the inter-byte time-out; the unit answers a damaged frame with NAK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tethra::sim {

inline constexpr uint8_t kStartByte = 0x04;
inline constexpr uint8_t kAltStartByte = 0x03;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x05;
inline constexpr uint8_t kBareAck = 0x07;
inline constexpr uint8_t kUserStreamPrefix = 0x08;
// What follows 0x08 from the target's program (any other byte is a character to display).
inline constexpr uint8_t kStreamRequest = 0x01;  // it waits for an input byte
inline constexpr uint8_t kStreamPush = 0x02;     // 0x08 0x02 0x08 b: push b on the byte stack
inline constexpr uint8_t kStreamPop = 0x03;      // pop the byte stack
inline constexpr uint8_t kBreak = 0x02;
// The Hawk's unasked button report and the status it carries for a press.
inline constexpr uint8_t kButtonReport = 0xA0;
inline constexpr uint8_t kButtonPressed = 0x00;

// A frame whose bytes stop arriving for this long is given up as damaged.
inline constexpr int64_t kInterByteTimeoutMs = 200;

struct TLinkEvent {
  enum Kind : uint8_t {
    kFrame,         // an intact frame: code and payload
    kDamagedFrame,  // a frame to be answered with NAK
    kAck,
    kNak,
    kBreak,
    kUserStream,  // 0x08 and the byte that follows it
    kNoise,       // bytes outside any frame that mean nothing to the unit
  };
  Kind kind = kNoise;
  uint8_t code = 0;
  std::string payload;
  std::string raw;  // the bytes as received
};

class TUnitFrameReceiver {
 public:
  // bufferLimit: the largest length byte the receive buffer takes.
  explicit TUnitFrameReceiver(uint8_t bufferLimit) : bufferLimit_(bufferLimit) {}

  void Feed(uint8_t byte, int64_t nowMs, std::vector<TLinkEvent>& out);
  // Gives up a frame whose bytes stopped arriving before nowMs - kInterByteTimeoutMs.
  void Expire(int64_t nowMs, std::vector<TLinkEvent>& out);
  // When Expire has something to do; none while no frame is in progress.
  std::optional<int64_t> Deadline() const;
  void Reset();

 private:
  enum class State : uint8_t { kIdle, kLength, kBody, kChecksum, kUserByte };

  void Finish(uint8_t checksum, std::vector<TLinkEvent>& out);

  uint8_t bufferLimit_;
  State state_ = State::kIdle;
  std::string raw_;
  size_t length_ = 0;
  int64_t lastByteMs_ = 0;
};

// The unit's packet on the wire: 0x04, L, code, payload, checksum.
std::string EncodeUnitPacket(uint8_t code, std::string_view payload);

}  // namespace tethra::sim
