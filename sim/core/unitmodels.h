// The ICD models the simulator can play, and what a unit does after a reset (the greeting
// kinds). A model is its revision byte (hardware type in bits 5-7, revision number in bits 0-4,
// kept at address 0 of the unit's data EEPROM), its firmware and bootloader versions, the target
// families its firmware supports and the largest frame its receive buffer holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tethra::sim {

enum class TUnitKind : uint8_t {
  kFirmware,           // vendor firmware without bootloader: greets 0x90
  kIcdBootloader,      // ICD bootloader: greets 0xE4, starts the firmware on 0xB0 (answer 0x90)
  kHawkBootloader,     // Hawk bootloader: greets 0xE1, starts the firmware on 0xB0 (answer 0xA1)
  kNeedsReload,        // firmware that must be reloaded: greets 0xB1
  kStuckInBootloader,  // greets 0xE4 but never answers 0xB0
  kSilent,             // sends nothing, acknowledges nothing
  kGarbage,            // sends noise instead of a greeting, then nothing
  kMicrochipFirmware,  // the Microchip MPLAB firmware: no greeting, ASCII commands (mcfirmware.h)
  kSlotLoader,         // a slot loader's master: greets 0xE8, drives its slots (slotloader.h)
};

struct TIcdModel {
  std::string name;
  uint8_t revision = 0;
  uint8_t firmwareMajor = 0;
  uint8_t firmwareMinor = 0;
  uint8_t firmwareBuild = 0;
  uint8_t bootloaderMajor = 0;
  uint8_t bootloaderMinor = 0;
  uint8_t families = 0;  // answer to "get supported target family": bit 0 PIC16, 1 PIC18, 2 16-bit
  // Largest frame length byte the receive buffer takes, reported by "get maximum supported packet
  // size"; 0 for firmware that does not know that command (its buffer then takes 68).
  uint8_t maxPacket = 0;
  bool usb = false;
  bool hawk = false;  // answers the firmware-version request with 0xA1
  // The unit's own processor is a PIC16: its program memory (the ICD ROM) is word addressed.
  bool pic16Processor = false;
  TUnitKind defaultKind = TUnitKind::kFirmware;
};

// Frame length the receive buffer takes when the firmware does not report one.
inline constexpr uint8_t kDefaultReceiveBuffer = 68;

const std::vector<TIcdModel>& IcdModels();
std::optional<TIcdModel> FindIcdModel(const std::string& name);

const char* UnitKindName(TUnitKind kind);
std::optional<TUnitKind> ParseUnitKind(const std::string& name);

}  // namespace tethra::sim
