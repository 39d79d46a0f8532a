/*
 * Reads and writes the debug-executive state kept in this core's register file. Each of three
 * hardware breakpoints has a pass-count byte and a 3-byte little-endian setting; HardwareBreak
 * turns a setting into a code or data break, and Watches checks a data break against one noted
 * access. StopsAtMatch spends a pass count per match. Enter saves WREG, STATUS and BSR and marks
 * the core halted; Leave clears the mark and restores them.
 */
#include "sim/core/pic18executive.h"

#include "sim/core/pic18core.h"

namespace tethra::sim::pic18exec {

namespace {

// Each breakpoint's pass count and its 3-byte register.
struct TBreakRegisters {
  uint16_t count;
  uint16_t value;
  // Slot 0 has no armed bit and can only be a data break.
  bool needsArming;
};
constexpr TBreakRegisters kBreakRegisters[kHardwareBreaks] = {
    {.count = 0xFB6, .value = 0xFB7, .needsArming = false},
    {.count = 0xFB1, .value = 0xFB2, .needsArming = true},
    {.count = 0xFAD, .value = 0xFAE, .needsArming = true},
};
// Setting layout: bits 19-0 are a code break's word address; a data break keeps its file address
// in bits 19-8 and compare value in bits 7-0.
constexpr uint32_t kWordAddressBits = 0xFFFFF;
constexpr uint32_t kArmed = 0x100000;
constexpr uint32_t kComparesValue = 0x200000;
constexpr uint32_t kWatchesReads = 0x400000;
constexpr uint32_t kDataBreak = 0x800000;
constexpr unsigned kFileShift = 8;
constexpr uint32_t kFileBits = 0xFFF;

}  // namespace

THardwareBreak HardwareBreak(const TExecutingCore& core, size_t index) {
  const TBreakRegisters& registers = kBreakRegisters[index];
  const uint16_t at = registers.value;
  const uint32_t value = uint32_t(core.Peek(at)) | uint32_t(core.Peek(uint16_t(at + 1))) << 8 |
                         uint32_t(core.Peek(uint16_t(at + 2))) << 16;
  if (registers.needsArming && (value & kArmed) == 0)
    return {};
  if ((value & kDataBreak) == 0) {
    if (!registers.needsArming)
      return {};
    // Word address to byte PC: 0x00800 gives 0x1000.
    return {.kind = TBreakKind::kCode, .pc = 2 * (value & kWordAddressBits)};
  }
  THardwareBreak point{
      .kind = TBreakKind::kData,
      .file = uint16_t((value >> kFileShift) & kFileBits),
      .access = (value & kWatchesReads) != 0 ? TDataAccessKind::kRead : TDataAccessKind::kWrite};
  if ((value & kComparesValue) != 0)
    point.value = uint8_t(value);
  return point;
}

bool Watches(const THardwareBreak& point, const TDataAccess& access) {
  return point.kind == TBreakKind::kData && access.address == point.file &&
         access.kind == point.access && (!point.value || access.value == *point.value);
}

bool StopsAtMatch(TExecutingCore& core, size_t index) {
  const uint16_t count = kBreakRegisters[index].count;
  // Zero stops; otherwise the count drops and this match passes, so 2 lets two matches go and
  // stops on the third.
  const uint8_t passes = core.Peek(count);
  if (passes == 0)
    return true;
  core.Poke(count, uint8_t(passes - 1));
  return false;
}

void Enter(TPic18Core& core) {
  core.Poke(kSavedW, core.Peek(pic18reg::kWreg));
  core.Poke(kSavedStatus, core.Peek(pic18reg::kStatus));
  core.Poke(kSavedBsr, core.Peek(pic18reg::kBsr));
  core.Poke(kResume, 0);
  core.Poke(kHaltState, 1);
}

void Leave(TPic18Core& core) {
  core.Poke(kHaltState, 0);
  core.Poke(pic18reg::kWreg, core.Peek(kSavedW));
  core.Poke(pic18reg::kStatus, core.Peek(kSavedStatus));
  core.Poke(pic18reg::kBsr, core.Peek(kSavedBsr));
}

}  // namespace tethra::sim::pic18exec
