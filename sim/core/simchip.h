// What the simulator knows about a target chip: its family, device ID with revision bits, memory
// sizes, configuration cells with their blank values and protection bits, how it enters
// programming mode, and how long its flash takes to write and erase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/accessmodes.h"

namespace tethra::sim {

// A configuration bit group that protects a memory: the memory is protected when any of the mask
// bits of the configuration cell is 0 (protection bits are active low on every family).
struct TProtectionBits {
  int cell = -1;  // configuration cell index; -1 for none
  uint32_t mask = 0;
};

// A factory-set value in program memory (the oscillator calibration instruction).
struct TCalibrationWord {
  uint32_t address = 0;  // chip address
  uint32_t value = 0;
};

// Programming times of the chip's flash (from its programming specification); used by the
// realistic time model only.
struct TFlashTimes {
  uint32_t rowCells = 8;      // cells programmed by one row write
  double rowWriteMs = 1.0;    // per row
  double bulkEraseMs = 10.0;  // per erase command
  double eepromByteMs = 4.0;  // per data EEPROM byte
};

// The debug executive of a 14-bit or PIC18 part with in-circuit debugging, from its
// debug-information record: the chip halts into the debugger only when program memory holds this
// code at this address, the debug vector (0x2004; PIC18: 0x200028, none on the J-series parts)
// jumps to it and the configuration's DEBUG bits are on.
struct TDebugExecutive {
  uint32_t address = 0;        // word address (PIC18: byte address)
  std::vector<uint32_t> code;  // the executive's instruction words (PIC18: bytes)
  size_t debugCell = 0;        // the configuration cell that holds the DEBUG bits
  uint32_t debugMask = 0;      // its bits that switch debugging
  uint32_t debugOff = 0;       // their value with debugging off
};

struct TChipDefinition {
  std::string name;
  TFamily family = TFamily::kPic16;
  // The device ID as the programmer reads it, revision bits included: the 14-bit word at 0x2006
  // (PIC16), the two bytes at 0x3FFFFE, low first (PIC18), the DEVID word at 0xFF0000 (16-bit).
  uint32_t deviceId = 0;
  uint32_t deviceRevision = 0;  // 16-bit parts: the DEVREV word at 0xFF0002
  uint32_t programWords = 0;    // instruction words of program memory
  uint32_t eepromBytes = 0;
  bool twelveBitCore = false;  // PIC10/12/16 baseline parts: 12-bit words, no device ID
  // Configuration cells: 14-bit words (PIC16), bytes (PIC18) or words (16-bit). The blank value
  // is what an erase leaves; implemented bits are those a write can change (empty: every bit of
  // a PIC16 word, the bits set in the blank value on the other families).
  std::vector<uint32_t> configBlank;
  std::vector<uint32_t> configImplemented;
  std::vector<uint32_t>
      configFactory;             // state as shipped (factory calibration bits); empty = blank
  uint32_t configAddress = 0;    // chip address of the first cell; 0 = the family's default
  bool configInProgram = false;  // J-series: configuration words at the end of program memory
  bool keyEntry = false;         // enters programming mode by the low-voltage key sequence
  // PIC18 parts with an external memory bus: configuration byte 4 selects the processor mode.
  bool processorModes = false;
  double vdd = 5.0;  // supply voltage of the target board
  TProtectionBits programProtection;
  TProtectionBits eepromProtection;
  std::optional<TCalibrationWord> calibration;
  // The oscillator calibration register (OSCCAL) of parts with a calibrated internal oscillator.
  std::optional<uint16_t> calibrationRegister;
  std::optional<TDebugExecutive> executive;
  // PIC18: access-bank addresses from here up are special function registers (0x80 or 0x60).
  uint8_t accessSplit = 0x80;
  // Baseline parts: chip address of the backup copy of the calibration word (in the test area
  // right after the four user ID words); the factory value is written there too.
  std::optional<uint32_t> calibrationBackup;
  // Chip address of the first program word (the MCP250XX's configuration memory starts at 0x10).
  uint32_t programAddress = 0;
  // Access modes of the chip's programming algorithm; empty accepts every mode of its family.
  std::vector<uint8_t> accessModes;
  TFlashTimes times;
};

// The built-in parts (used while no chip definitions are available and by the tests).
const std::vector<TChipDefinition>& BuiltInChips();
std::optional<TChipDefinition> FindBuiltInChip(const std::string& name);

}  // namespace tethra::sim
