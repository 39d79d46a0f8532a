#include "driver/link/baudcodes.h"

namespace tethra {

std::optional<uint8_t> BaudCodeFor(uint32_t baud) {
  for (const BaudCode& entry : kBaudCodes) {
    if (entry.baud == baud)
      return entry.code;
  }
  return std::nullopt;
}

uint32_t BaudRateForCode(uint8_t code) {
  for (const BaudCode& entry : kBaudCodes) {
    if (entry.code == code)
      return entry.baud;
  }
  return 0;
}

}  // namespace tethra
