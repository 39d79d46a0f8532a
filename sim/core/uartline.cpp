#include "sim/core/uartline.h"

#include <vector>

namespace tethra::sim {

namespace {

// The line level of each bit time of the burst: start bit low, data bits LSB first, stop bit high.
std::vector<bool> Waveform(std::string_view sent) {
  std::vector<bool> bits;
  bits.reserve(sent.size() * kBitsPerCharacter);
  for (unsigned char byte : sent) {
    bits.push_back(false);
    for (int i = 0; i < 8; ++i)
      bits.push_back(((byte >> i) & 1) != 0);
    bits.push_back(true);
  }
  return bits;
}

}  // namespace

std::string Reclock(std::string_view sent, uint32_t sendBaud, uint32_t receiveBaud) {
  if (sendBaud == receiveBaud || sendBaud == 0 || receiveBaud == 0)
    return std::string(sent);

  // Time is counted in units of 1 / (2 * sendBaud * receiveBaud) seconds so that bit times and
  // half bit times of both sides are whole numbers.
  const int64_t sendBit = 2 * int64_t{receiveBaud};
  const int64_t halfReceiveBit = sendBaud;
  const std::vector<bool> bits = Waveform(sent);
  const int64_t end = int64_t(bits.size()) * sendBit;
  auto level = [&](int64_t t) {
    const int64_t index = t / sendBit;
    return index >= int64_t(bits.size()) || bits[size_t(index)];
  };

  std::string received;
  int64_t hunt = 0;
  while (hunt < end) {
    // A character starts on a falling edge at or after the hunting time.
    int64_t edge = -1;
    for (int64_t b = (hunt + sendBit - 1) / sendBit; b < int64_t(bits.size()); ++b) {
      const bool before = b == 0 || bits[size_t(b - 1)];
      if (before && !bits[size_t(b)]) {
        edge = b * sendBit;
        break;
      }
    }
    if (edge < 0)
      break;
    auto sample = [&](int k) { return level(edge + (2 * k + 1) * halfReceiveBit); };
    if (sample(0)) {  // the start bit did not hold: a glitch, hunt on
      hunt = edge + halfReceiveBit;
      continue;
    }
    unsigned value = 0;
    for (int k = 1; k <= 8; ++k)
      value |= unsigned(sample(k)) << (k - 1);
    received.push_back(char(value));
    hunt = edge + 19 * halfReceiveBit;  // the middle of the stop bit
  }
  return received;
}

}  // namespace tethra::sim
