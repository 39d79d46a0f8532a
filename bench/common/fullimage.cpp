#include "bench/common/fullimage.h"

#include <cstdio>
#include <random>
#include <sstream>

namespace tethra::bench {

namespace {

constexpr uint32_t kEepromFileAddress = 0x4200;  // word 0x2100
constexpr uint32_t kConfigFileAddress = 0x400E;  // word 0x2007

void HexRecord(std::ostringstream& out, uint8_t type, uint16_t address, const std::string& data) {
  uint8_t sum = uint8_t(data.size()) + uint8_t(address >> 8) + uint8_t(address) + type;
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X%02X", unsigned(data.size()), address, type);
  out << head;
  for (char c : data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", unsigned(uint8_t(c)));
    out << pair;
    sum += uint8_t(c);
  }
  char tail[4];
  std::snprintf(tail, sizeof tail, "%02X", unsigned(uint8_t(-sum)));
  out << tail << "\n";
}

// Words as little-endian byte pairs in 16-byte records.
void HexWords(std::ostringstream& out, uint32_t fileAddress, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); i += 8) {
    std::string data;
    for (size_t j = i; j < std::min(words.size(), i + 8); ++j)
      data += {char(words[j] & 0xFF), char(words[j] >> 8)};
    HexRecord(out, 0, uint16_t(fileAddress + 2 * i), data);
  }
}

}  // namespace

TFullImage FullImage() {
  std::mt19937 random(877);
  TFullImage image;
  image.program.resize(kFullImageProgramWords);
  image.eeprom.resize(kFullImageEepromBytes);
  for (uint16_t& word : image.program)
    word = uint16_t(random() & 0x3FFF);
  for (uint16_t& byte : image.eeprom)
    byte = uint16_t(random() & 0xFF);
  std::ostringstream hex;
  HexWords(hex, 0, image.program);
  HexWords(hex, kConfigFileAddress, {kFullImageConfigWord});
  HexWords(hex, kEepromFileAddress, image.eeprom);
  HexRecord(hex, 1, 0, "");
  image.hex = hex.str();
  return image;
}

}  // namespace tethra::bench
