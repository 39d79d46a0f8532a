/*
 * Builds pseudo-random full images for a PIC16 part and a PIC18 part, then renders each as Intel
 * HEX text. HexRecord formats one record with its checksum. HexWords turns words into
 * little-endian byte pairs at twice their word address, eight words per record. HexBytes walks
 * 32-bit addresses and keeps each data record inside one 64 KiB page. The caller-owned `upper`
 * carries the last extended address across HexBytes calls, so an address record is written only
 * when it changes. Fixed seeds give identical contents on every call.
 */
#include "bench/common/fullimage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

namespace tethra::bench {

namespace {

// The file address is twice the word address: 2 × 0x2100 = 0x4200.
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

constexpr uint32_t kPic18ConfigAddress = 0x300000;
constexpr uint32_t kPic18EepromAddress = 0xF00000;
constexpr size_t kRecordBytes = 16;

// Bytes from a 32-bit address: an extended linear address record wherever the upper 16 bits
// change, data records that do not cross a 64 KiB boundary.
void HexBytes(std::ostringstream& out, uint32_t address, const std::vector<uint8_t>& bytes,
              uint32_t& upper) {
  for (size_t i = 0; i < bytes.size();) {
    const uint32_t at = address + uint32_t(i);
    if (at >> 16 != upper) {
      upper = at >> 16;
      HexRecord(out, 4, 0, {char(upper >> 8), char(upper & 0xFF)});
    }
    // At 0x1FFF8 the room is 8, so the record holds 8 bytes and the next one starts at 0x20000
    // after an address record for 0x0002.
    const size_t room = 0x10000 - (at & 0xFFFF);
    const size_t n = std::min({kRecordBytes, bytes.size() - i, room});
    HexRecord(out, 0, uint16_t(at),
              std::string(bytes.begin() + long(i), bytes.begin() + long(i + n)));
    i += n;
  }
}

}  // namespace

TFullPic18Image FullPic18Image() {
  std::mt19937 random(8720);
  TFullPic18Image image;
  image.program.resize(kFullPic18ProgramBytes);
  image.eeprom.resize(kFullPic18EepromBytes);
  for (uint8_t& byte : image.program)
    byte = uint8_t(random());
  for (uint8_t& byte : image.eeprom)
    byte = uint8_t(random());
  image.config = {{1, 0x22}, {2, 0x0F}, {3, 0x0E},  {4, 0x83},  {5, 0x01},  {6, 0x81},
                  {8, 0xFF}, {9, 0xC0}, {10, 0xFF}, {11, 0xE0}, {12, 0xFF}, {13, 0x40}};
  std::ostringstream hex;
  // No `at >> 16` can equal UINT32_MAX, so even address 0 gets an address record first.
  uint32_t upper = UINT32_MAX;  // gputils starts with an extended address record too
  HexBytes(hex, 0, image.program, upper);
  // The configuration in runs of consecutive bytes.
  for (size_t i = 0; i < image.config.size();) {
    std::vector<uint8_t> run = {image.config[i].second};
    size_t j = i + 1;
    // Offsets 1–6 and 8–13 form two runs, written at 0x300001 and 0x300008; offset 7 gets nothing.
    while (j < image.config.size() && image.config[j].first == image.config[j - 1].first + 1)
      run.push_back(image.config[j++].second);
    HexBytes(hex, kPic18ConfigAddress + image.config[i].first, run, upper);
    i = j;
  }
  HexBytes(hex, kPic18EepromAddress, image.eeprom, upper);
  HexRecord(hex, 1, 0, "");
  image.hex = hex.str();
  return image;
}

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
