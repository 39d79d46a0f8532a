#include "simhost.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/clock.h"

namespace tethra::simtest {

std::string Frame(uint8_t code, std::string_view payload) {
  std::string frame = {char(0x04), char(payload.size() + 1), char(code)};
  frame += payload;
  uint8_t sum = 0;
  for (size_t i = 1; i < frame.size(); ++i)
    sum ^= uint8_t(frame[i]);
  frame.push_back(char(sum));
  return frame;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes)
    out.push_back(char(b));
  return out;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char text[4];
  for (char c : bytes) {
    std::snprintf(text, sizeof text, "%02X ", unsigned(uint8_t(c)));
    out += text;
  }
  return out;
}

TSimHost::TSimHost(const std::string& url, uint32_t baud) : port_(TRfc2217Device::Open(url)) {
  if (port_ && !port_->Configure(baud, true, true))
    port_.reset();
}

void TSimHost::Send(std::string_view bytes) {
  ASSERT_EQ(port_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            bytes.size());
}

std::string TSimHost::Read(size_t n, int timeoutMs) {
  std::string got;
  const int64_t deadline = MonotonicMs() + timeoutMs;
  while (got.size() < n) {
    uint8_t buffer[256];
    const size_t count = port_->Read(buffer, std::min(sizeof buffer, n - got.size()));
    got.append(reinterpret_cast<char*>(buffer), count);
    if (got.size() == n)
      break;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0 || !port_->WaitReadable(int(left)))
      break;
  }
  return got;
}

std::optional<TPacket> TSimHost::ReadPacket(int timeoutMs) {
  const std::string start = Read(1, timeoutMs);
  if (start.size() != 1 || (start[0] != 0x04 && start[0] != 0x03))
    return std::nullopt;
  const std::string length = Read(1, timeoutMs);
  if (length.size() != 1 || length[0] == 0)
    return std::nullopt;
  const std::string rest = Read(size_t(uint8_t(length[0])) + 1, timeoutMs);
  if (rest.size() != size_t(uint8_t(length[0])) + 1)
    return std::nullopt;
  uint8_t sum = uint8_t(length[0]);
  for (size_t i = 0; i + 1 < rest.size(); ++i)
    sum ^= uint8_t(rest[i]);
  if (sum != uint8_t(rest.back()))
    return std::nullopt;
  return TPacket{uint8_t(rest[0]), rest.substr(1, rest.size() - 2)};
}

std::optional<TPacket> TSimHost::Exchange(uint8_t code, std::string_view payload) {
  Send(Frame(code, payload));
  const std::string ack = Read(1);
  if (ack != "\x06")
    return std::nullopt;
  std::optional<TPacket> reply = ReadPacket();
  if (reply)
    Send("\x06");
  return reply;
}

std::optional<TPacket> TSimHost::Reset() {
  port_->SetDtr(false);
  port_->PurgeInput();
  port_->SetDtr(true);
  std::optional<TPacket> greeting = ReadPacket();
  if (greeting)
    Send("\x06");
  return greeting;
}

}  // namespace tethra::simtest
