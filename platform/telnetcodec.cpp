#include "platform/telnetcodec.h"

namespace tethra::telnet {

namespace {

bool IsNegotiationVerb(uint8_t byte) {
  return byte == kWill || byte == kWont || byte == kDo || byte == kDont;
}

}  // namespace

void TTelnetDecoder::Reset() {
  state_ = State::kData;
  verb_ = 0;
  subOption_ = 0;
  subOverflow_ = false;
  subPayload_.clear();
}

void TTelnetDecoder::Feed(const uint8_t* bytes, size_t count, std::vector<TTelnetEvent>& out) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::kData:
        if (byte == kIac)
          state_ = State::kIac;
        else
          AppendData(byte, out);
        break;
      case State::kIac:
        AfterIac(byte, out);
        break;
      case State::kOption:
        out.push_back({.kind = TTelnetEvent::kNegotiation, .verb = verb_, .option = byte});
        state_ = State::kData;
        break;
      case State::kSubOption:
        subOption_ = byte;
        subPayload_.clear();
        subOverflow_ = false;
        state_ = State::kSubData;
        break;
      case State::kSubData:
        InSubnegotiation(byte);
        break;
      case State::kSubIac:
        AfterSubIac(byte, out);
        break;
    }
  }
}

void TTelnetDecoder::AppendData(uint8_t byte, std::vector<TTelnetEvent>& out) {
  if (out.empty() || out.back().kind != TTelnetEvent::kData)
    out.push_back({.kind = TTelnetEvent::kData});
  out.back().bytes.push_back(static_cast<char>(byte));
}

void TTelnetDecoder::AfterIac(uint8_t byte, std::vector<TTelnetEvent>& out) {
  if (byte == kIac) {
    AppendData(byte, out);
    state_ = State::kData;
  } else if (IsNegotiationVerb(byte)) {
    verb_ = byte;
    state_ = State::kOption;
  } else if (byte == kSb) {
    state_ = State::kSubOption;
  } else {
    out.push_back({.kind = TTelnetEvent::kCommand, .verb = byte});
    state_ = State::kData;
  }
}

void TTelnetDecoder::InSubnegotiation(uint8_t byte) {
  if (byte == kIac) {
    state_ = State::kSubIac;
    return;
  }
  if (subPayload_.size() >= kMaxSubnegotiation)
    subOverflow_ = true;
  else
    subPayload_.push_back(static_cast<char>(byte));
}

void TTelnetDecoder::AfterSubIac(uint8_t byte, std::vector<TTelnetEvent>& out) {
  if (byte == kIac) {
    // A doubled IAC is one 0xFF byte of the payload.
    state_ = State::kSubData;
    if (subPayload_.size() >= kMaxSubnegotiation)
      subOverflow_ = true;
    else
      subPayload_.push_back(static_cast<char>(byte));
    return;
  }
  if (byte == kSe) {
    if (!subOverflow_)
      out.push_back({.kind = TTelnetEvent::kSubnegotiation,
                     .option = subOption_,
                     .bytes = std::move(subPayload_)});
    subPayload_.clear();
    state_ = State::kData;
    return;
  }
  // The peer broke off the subnegotiation: drop it and take this as an ordinary command.
  subPayload_.clear();
  AfterIac(byte, out);
}

bool ParseComPort(std::string_view payload, TComPortMessage& message) {
  if (payload.empty())
    return false;
  message.code = static_cast<uint8_t>(payload[0]);
  message.value.assign(payload.substr(1));
  return true;
}

bool ParseBaudRate(std::string_view value, uint32_t& baud) {
  if (value.size() != 4)
    return false;
  baud = 0;
  for (char c : value)
    baud = (baud << 8) | static_cast<uint8_t>(c);
  return true;
}

void AppendEncodedData(const uint8_t* bytes, size_t count, std::string& out) {
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(bytes[i]));
    if (bytes[i] == kIac)
      out.push_back(static_cast<char>(kIac));
  }
}

std::string EncodeData(const uint8_t* bytes, size_t count) {
  std::string out;
  AppendEncodedData(bytes, count, out);
  return out;
}

std::string EncodeNegotiation(uint8_t verb, uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string EncodeCommand(uint8_t command) {
  return {static_cast<char>(kIac), static_cast<char>(command)};
}

std::string EncodeSubnegotiation(uint8_t option, std::string_view payload) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)};
  AppendEncodedData(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), out);
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSe));
  return out;
}

std::string EncodeComPort(uint8_t code, std::string_view value) {
  std::string payload(1, static_cast<char>(code));
  payload.append(value);
  return EncodeSubnegotiation(kOptionComPort, payload);
}

std::string EncodeComPortByte(uint8_t code, uint8_t value) {
  return EncodeComPort(code, std::string(1, static_cast<char>(value)));
}

std::string EncodeBaudRate(uint8_t code, uint32_t baud) {
  const std::string value{static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                          static_cast<char>(baud >> 8), static_cast<char>(baud)};
  return EncodeComPort(code, value);
}

}  // namespace tethra::telnet
