// A full PIC16F877A image for the benchmarks: every program word, every EEPROM byte and the
// configuration word, as an Intel HEX text in 16-byte records the way gputils writes them.
#pragma once

#include <cstdint>
#include <string>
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

}  // namespace tethra::bench
