#include "common/hextext.h"

#include <algorithm>

namespace tethra {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr int kMostDigits = 8;  // of a 32-bit value

int SignificantDigits(uint32_t value) {
  int digits = 1;
  while (digits < kMostDigits && (value >> (4 * digits)) != 0)
    ++digits;
  return digits;
}

}  // namespace

void AppendUpperHex(std::string& out, uint32_t value, int digits) {
  for (int place = std::max(digits, SignificantDigits(value)) - 1; place >= 0; --place)
    out.push_back(place >= kMostDigits ? '0' : kDigits[(value >> (4 * place)) & 0xF]);
}

std::string UpperHex(uint32_t value, int digits) {
  std::string text;
  AppendUpperHex(text, value, digits);
  return text;
}

}  // namespace tethra
