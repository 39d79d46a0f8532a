// The codes by which the ICD firmware names its line rates. The rate-change command sends them and
// the communication log turns them back into rates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tethra {

struct BaudCode {
  uint32_t baud;
  uint8_t code;
};

// Codes 4 and 5 are not used by the firmware.
inline constexpr std::array<BaudCode, 6> kBaudCodes = {{
    {9600, 0},
    {19200, 1},
    {38400, 2},
    {57600, 3},
    {115200, 6},
    {250000, 7},
}};

// The code for a rate; none for a rate the ICD does not offer.
std::optional<uint8_t> BaudCodeFor(uint32_t baud);
// The rate for a code; 0 for a code the firmware does not use.
uint32_t BaudRateForCode(uint8_t code);

}  // namespace tethra
