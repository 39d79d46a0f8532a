#include "sim/core/picshapes.h"

namespace tethra::sim {

namespace {

struct TKnownShape {
  const char* name;
  int banks;
  uint8_t sharedFrom;  // 14-bit core: in-bank offsets from here on are bank 0's
};

// The 14-bit parts with two banks mirror their whole general purpose RAM into bank 1; the
// four-bank parts share 0x70-0x7F. On the 12-bit core the bank count follows the RAM size.
constexpr TKnownShape kKnownShapes[] = {
    {"PIC12F629", 2, 0x20}, {"PIC12F675", 2, 0x20}, {"PIC16F84A", 2, 0x0C}, {"PIC16F84", 2, 0x0C},
    {"PIC16F630", 2, 0x20}, {"PIC16F676", 2, 0x20}, {"PIC12F508", 1, 0},    {"PIC10F200", 1, 0},
    {"PIC10F202", 1, 0},    {"PIC10F204", 1, 0},    {"PIC10F206", 1, 0},    {"PIC16F54", 1, 0},
    {"PIC12F509", 2, 0},    {"PIC16F505", 4, 0},    {"PIC16F57", 4, 0},
};

uint32_t PowerOfTwoAtLeast(uint32_t words) {
  uint32_t size = 1;
  while (size < words)
    size <<= 1;
  return size;
}

}  // namespace

TPicCoreShape PicCoreShape(const std::string& chipName, bool twelveBitCore, uint32_t programWords) {
  TPicCoreShape shape;
  shape.baseline = twelveBitCore;
  shape.programWords = PowerOfTwoAtLeast(programWords == 0 ? 1 : programWords);
  shape.registers.baseline = twelveBitCore;
  shape.registers.banks = twelveBitCore ? (programWords <= 512 ? 1 : 2) : 4;
  shape.registers.sharedFrom = twelveBitCore ? 0 : 0x70;
  for (const TKnownShape& known : kKnownShapes) {
    if (chipName == known.name) {
      shape.registers.banks = known.banks;
      shape.registers.sharedFrom = known.sharedFrom;
    }
  }
  return shape;
}

}  // namespace tethra::sim
