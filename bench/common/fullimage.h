// Full images for the benchmarks, as Intel HEX texts in 16-byte records the way gputils writes
// them: a PIC16F877A (every program word, every EEPROM byte and the configuration word) and the
// largest PIC18 part of the chip database, a PIC18F8720 (128 KiB of program memory, 1024 EEPROM
// bytes and the configuration bytes).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tethra::bench {

inline constexpr uint32_t kFullImageProgramWords = 8192;
inline constexpr uint32_t kFullImageEepromBytes = 256;
inline constexpr uint16_t kFullImageConfigWord =
    0x3F3A;  // HS oscillator, no watchdog, no protection

struct TFullImage {
  std::vector<uint16_t> program;  // 14-bit words
  std::vector<uint16_t> eeprom;   // bytes
  std::string hex;
};

// The same pseudo-random contents on every call.
TFullImage FullImage();

inline constexpr const char* kFullPic18Chip = "PIC18F8720";
inline constexpr uint32_t kFullPic18ProgramBytes = 0x20000;
inline constexpr uint32_t kFullPic18EepromBytes = 1024;

struct TFullPic18Image {
  std::vector<uint8_t> program;
  std::vector<uint8_t> eeprom;
  // The configuration bytes the file gives, by their offset from 0x300000: HS oscillator, no
  // watchdog, no low-voltage programming, microcontroller mode, no protection (what gpasm writes
  // for those settings, except byte 5, where gpasm sets bit 1 too, which the part does not
  // implement and reads as 0; bytes 0 and 7 are not implemented).
  std::vector<std::pair<uint32_t, uint8_t>> config;
  std::string hex;
};

// The same pseudo-random contents on every call.
TFullPic18Image FullPic18Image();

}  // namespace tethra::bench
