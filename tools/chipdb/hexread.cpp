#include "tools/chipdb/hexread.h"

#include <sstream>
#include <vector>

namespace tethra::chipdb {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

bool LineBytes(const std::string& line, std::vector<uint8_t>& bytes) {
  if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0)
    return false;
  uint8_t sum = 0;
  for (size_t i = 1; i < line.size(); i += 2) {
    const int high = HexDigit(line[i]);
    const int low = HexDigit(line[i + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    sum = static_cast<uint8_t>(sum + bytes.back());
  }
  return sum == 0 && bytes.size() == bytes[0] + 5u;
}

}  // namespace

std::map<uint32_t, uint8_t> ReadIntelHex(const std::string& text, std::string& error) {
  std::map<uint32_t, uint8_t> memory;
  std::istringstream in(text);
  std::string line;
  uint32_t base = 0;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (line.empty())
      continue;
    std::vector<uint8_t> bytes;
    if (!LineBytes(line, bytes)) {
      error = "line " + std::to_string(number) + " is not a valid HEX record";
      return {};
    }
    const uint32_t offset = static_cast<uint32_t>(bytes[1] << 8 | bytes[2]);
    const uint8_t type = bytes[3];
    if (type == 0x00) {
      for (size_t i = 0; i < bytes[0]; ++i)
        memory[base + offset + static_cast<uint32_t>(i)] = bytes[4 + i];
    } else if (type == 0x01) {
      break;
    } else if (type == 0x02 && bytes[0] == 2) {
      base = static_cast<uint32_t>(bytes[4] << 8 | bytes[5]) << 4;
    } else if (type == 0x04 && bytes[0] == 2) {
      base = static_cast<uint32_t>(bytes[4] << 8 | bytes[5]) << 16;
    } else {
      error = "line " + std::to_string(number) + " has an unsupported record type";
      return {};
    }
  }
  return memory;
}

}  // namespace tethra::chipdb
