#include "sim/core/unitlink.h"

namespace tethra::sim {

namespace {

uint8_t Xor(std::string_view bytes) {
  uint8_t sum = 0;
  for (char c : bytes)
    sum ^= uint8_t(c);
  return sum;
}

TLinkEvent Single(TLinkEvent::Kind kind, uint8_t byte) {
  return TLinkEvent{.kind = kind, .raw = std::string(1, char(byte))};
}

}  // namespace

void TUnitFrameReceiver::Feed(uint8_t byte, int64_t nowMs, std::vector<TLinkEvent>& out) {
  lastByteMs_ = nowMs;
  switch (state_) {
    case State::kIdle:
      if (byte == kStartByte) {
        raw_.assign(1, char(byte));
        state_ = State::kLength;
      } else if (byte == kAck) {
        out.push_back(Single(TLinkEvent::kAck, byte));
      } else if (byte == kNak) {
        out.push_back(Single(TLinkEvent::kNak, byte));
      } else if (byte == kBreak) {
        out.push_back(Single(TLinkEvent::kBreak, byte));
      } else if (byte == kUserStreamPrefix) {
        raw_.assign(1, char(byte));
        state_ = State::kUserByte;
      } else if (!out.empty() && out.back().kind == TLinkEvent::kNoise) {
        out.back().raw.push_back(char(byte));
      } else {
        out.push_back(Single(TLinkEvent::kNoise, byte));
      }
      return;
    case State::kUserByte:
      raw_.push_back(char(byte));
      out.push_back(TLinkEvent{.kind = TLinkEvent::kUserStream, .code = byte, .raw = raw_});
      state_ = State::kIdle;
      return;
    case State::kLength:
      raw_.push_back(char(byte));
      length_ = byte;
      state_ = length_ == 0 ? State::kChecksum : State::kBody;
      return;
    case State::kBody:
      raw_.push_back(char(byte));
      if (raw_.size() == 2 + length_)
        state_ = State::kChecksum;
      return;
    case State::kChecksum:
      raw_.push_back(char(byte));
      Finish(byte, out);
      return;
  }
}

void TUnitFrameReceiver::Finish(uint8_t checksum, std::vector<TLinkEvent>& out) {
  state_ = State::kIdle;
  const std::string_view data = std::string_view(raw_).substr(1, 1 + length_);
  const bool intact = length_ > 0 && length_ <= bufferLimit_ && Xor(data) == checksum;
  if (!intact) {
    out.push_back(TLinkEvent{.kind = TLinkEvent::kDamagedFrame, .raw = raw_});
    return;
  }
  out.push_back(TLinkEvent{.kind = TLinkEvent::kFrame,
                           .code = uint8_t(raw_[2]),
                           .payload = raw_.substr(3, length_ - 1),
                           .raw = raw_});
}

void TUnitFrameReceiver::Expire(int64_t nowMs, std::vector<TLinkEvent>& out) {
  const std::optional<int64_t> deadline = Deadline();
  if (!deadline || nowMs < *deadline)
    return;
  const bool frame = state_ != State::kUserByte;
  state_ = State::kIdle;
  out.push_back(
      TLinkEvent{.kind = frame ? TLinkEvent::kDamagedFrame : TLinkEvent::kNoise, .raw = raw_});
}

std::optional<int64_t> TUnitFrameReceiver::Deadline() const {
  if (state_ == State::kIdle)
    return std::nullopt;
  return lastByteMs_ + kInterByteTimeoutMs;
}

void TUnitFrameReceiver::Reset() {
  state_ = State::kIdle;
  raw_.clear();
  length_ = 0;
}

std::string EncodeUnitPacket(uint8_t code, std::string_view payload) {
  std::string data;
  data.push_back(char(payload.size() + 1));
  data.push_back(char(code));
  data.append(payload);
  std::string frame(1, char(kStartByte));
  frame += data;
  frame.push_back(char(Xor(data)));
  return frame;
}

}  // namespace tethra::sim
