// Where a chip's memories live, derived from its chip record and family: what the simulator
// needs to model a target and what tools need to show one. Chip-space addresses (program
// memory in instruction words for the 12- and 14-bit cores, bytes for PIC18, program-counter
// addresses for the 16-bit family).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/chiprecord.h"

namespace tethra {

struct ChipMemoryMap {
  std::string Name;
  uint8_t Family = 0;
  uint32_t ProgramWords = 0;
  uint32_t EepromBytes = 0;
  // Device ID: where the programmer reads it (nothing on parts without one) and how it matches.
  std::optional<uint32_t> DeviceIdAddress;
  uint16_t DeviceId = 0;
  uint16_t DeviceIdMask = 0;
  // Configuration words: address of the first, their number, and whether they live at the end
  // of program memory (PIC18 J-series, PIC24FJ).
  uint32_t ConfigAddress = 0;
  uint8_t ConfigWords = 0;
  bool ConfigInProgramMemory = false;
  std::optional<uint32_t> UserIdAddress;  // 12- and 14-bit cores: from the record; PIC18: 0x200000
  uint32_t BlankWord = 0;                 // erased program word: 0xFFF, 0x3FFF, 0xFFFF, 0xFFFFFF
  // The last program word holds a factory oscillator calibration value that an erase keeps.
  std::optional<uint32_t> CalibrationWordAddress;
};

// The memory map of a chip record; config word counts come from its fuse options, whose names
// are in strings.
ChipMemoryMap MemoryMapOf(const TChipRecord& record, const TStringTable& strings);

}  // namespace tethra
