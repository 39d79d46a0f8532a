#include "sim/core/simchip.h"

namespace tethra::sim {

namespace {

// Flash timings taken from the parts' programming specifications (DS39589 PIC16F87XA,
// DS41191 PIC12F629/675, DS39576 PIC18FXX2, DS39622 PIC18F2XXX/4XXX, DS70102 dsPIC30F,
// DS39687 PIC18F2XJXX/4XJXX, DS39768 PIC24FJ).
constexpr TFlashTimes kPic16Times{
    .rowCells = 8, .rowWriteMs = 1.0, .bulkEraseMs = 8.0, .eepromByteMs = 4.0};
constexpr TFlashTimes kPic16OldTimes{
    .rowCells = 1, .rowWriteMs = 2.5, .bulkEraseMs = 8.0, .eepromByteMs = 6.0};
constexpr TFlashTimes kPic18Times{
    .rowCells = 8, .rowWriteMs = 1.0, .bulkEraseMs = 5.0, .eepromByteMs = 5.0};
constexpr TFlashTimes kPic18RowTimes{
    .rowCells = 32, .rowWriteMs = 1.0, .bulkEraseMs = 5.0, .eepromByteMs = 5.0};
constexpr TFlashTimes kPic18JTimes{
    .rowCells = 64, .rowWriteMs = 1.2, .bulkEraseMs = 475.0, .eepromByteMs = 0.0};
constexpr TFlashTimes kDspicTimes{
    .rowCells = 32, .rowWriteMs = 2.0, .bulkEraseMs = 4.0, .eepromByteMs = 2.0};
constexpr TFlashTimes kPic24FJTimes{
    .rowCells = 64, .rowWriteMs = 1.6, .bulkEraseMs = 400.0, .eepromByteMs = 0.0};

std::vector<TChipDefinition> MakeBuiltInChips() {
  std::vector<TChipDefinition> chips;
  chips.push_back({.name = "PIC16F877A",
                   .family = TFamily::kPic16,
                   .deviceId = 0x0E23,
                   .programWords = 8192,
                   .eepromBytes = 256,
                   .configBlank = {0x3FFF},
                   .programProtection = {0, 0x2000},
                   .eepromProtection = {0, 0x0100},
                   .times = kPic16Times});
  chips.push_back({.name = "PIC16F877",
                   .family = TFamily::kPic16,
                   .deviceId = 0x09A6,
                   .programWords = 8192,
                   .eepromBytes = 256,
                   .configBlank = {0x3FFF},
                   .programProtection = {0, 0x3030},
                   .eepromProtection = {0, 0x0100},
                   .times = kPic16OldTimes});
  chips.push_back({.name = "PIC16F628A",
                   .family = TFamily::kPic16,
                   .deviceId = 0x1066,
                   .programWords = 2048,
                   .eepromBytes = 128,
                   .configBlank = {0x3FFF},
                   .programProtection = {0, 0x2000},
                   .eepromProtection = {0, 0x0100},
                   .times = kPic16Times});
  // Bits 13-12 of the configuration word hold the factory band-gap calibration, and the last
  // program word the oscillator calibration (RETLW k); both are lost by an erase.
  chips.push_back({.name = "PIC12F675",
                   .family = TFamily::kPic16,
                   .deviceId = 0x0FC4,
                   .programWords = 1024,
                   .eepromBytes = 128,
                   .configBlank = {0x3FFF},
                   .configFactory = {0x2FFF},
                   .programProtection = {0, 0x0080},
                   .eepromProtection = {0, 0x0100},
                   .calibration = TCalibrationWord{0x03FF, 0x3480},
                   .calibrationRegister = 0x90,
                   .times = kPic16Times});
  chips.push_back({.name = "PIC12F508",
                   .family = TFamily::kPic16,
                   .programWords = 512,
                   .twelveBitCore = true,
                   .configBlank = {0x0FFF},
                   .configAddress = 0x0FFF,
                   .programProtection = {0, 0x0008},
                   .calibration = TCalibrationWord{0x01FF, 0x0C70},
                   .calibrationRegister = 0x05,
                   .calibrationBackup = 0x0204,
                   .times = kPic16OldTimes});
  chips.push_back({.name = "PIC18F452",
                   .family = TFamily::kPic18,
                   .deviceId = 0x0427,
                   .programWords = 16384,
                   .eepromBytes = 256,
                   .configBlank = {0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85, 0x00, 0x0F, 0xC0, 0x0F,
                                   0xE0, 0x0F, 0x40},
                   .programProtection = {8, 0x0F},
                   .eepromProtection = {9, 0x80},
                   .times = kPic18Times});
  chips.push_back({.name = "PIC18F4550",
                   .family = TFamily::kPic18,
                   .deviceId = 0x1203,
                   .programWords = 16384,
                   .eepromBytes = 256,
                   .configBlank = {0x00, 0x05, 0x1F, 0x1F, 0x00, 0x83, 0x85, 0x00, 0x0F, 0xC0, 0x0F,
                                   0xE0, 0x0F, 0x40},
                   .configImplemented = {0x3F, 0xCF, 0x3F, 0x1F, 0x00, 0x87, 0xE5, 0x00, 0x0F, 0xC0,
                                         0x0F, 0xE0, 0x0F, 0x40},
                   .programProtection = {8, 0x0F},
                   .eepromProtection = {9, 0x80},
                   .times = kPic18RowTimes});
  chips.push_back({.name = "PIC18F45J10",
                   .family = TFamily::kPic18,
                   .deviceId = 0x1C23,
                   .programWords = 16384,
                   .configBlank = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                   .configInProgram = true,
                   .keyEntry = true,
                   .vdd = 3.3,
                   .times = kPic18JTimes});
  chips.push_back({.name = "dsPIC30F4011",
                   .family = TFamily::kDspic,
                   .deviceId = 0x0101,
                   .deviceRevision = 0x1003,
                   .programWords = 16384,
                   .eepromBytes = 1024,
                   .configBlank = {0xC30F, 0x803F, 0x87B3, 0x0000, 0x0000, 0x0003, 0x8003},
                   .programProtection = {5, 0x0002},
                   .times = kDspicTimes});
  chips.push_back({.name = "PIC24FJ64GA002",
                   .family = TFamily::kDspic,
                   .deviceId = 0x0447,
                   .deviceRevision = 0x3001,
                   .programWords = 22016,
                   .configBlank = {0xFFFFFF, 0xFFFFFF},
                   .configInProgram = true,
                   .keyEntry = true,
                   .vdd = 3.3,
                   .times = kPic24FJTimes});
  return chips;
}

}  // namespace

const std::vector<TChipDefinition>& BuiltInChips() {
  static const std::vector<TChipDefinition> chips = MakeBuiltInChips();
  return chips;
}

std::optional<TChipDefinition> FindBuiltInChip(const std::string& name) {
  for (const TChipDefinition& chip : BuiltInChips())
    if (chip.name == name)
      return chip;
  return std::nullopt;
}

}  // namespace tethra::sim
