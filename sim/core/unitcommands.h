// What the unit's software does with an intact command frame: the vendor firmware's command set,
// and the little a bootloader understands. Every request is checked (mode, payload length, values);
// what the unit cannot or will not do is answered with code 0xFF, as the firmware does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/core/accessmodes.h"
#include "sim/core/simtarget.h"
#include "sim/core/unitmodels.h"

namespace tethra::sim {

// Which program runs on the unit.
enum class TUnitMode : uint8_t {
  kHeldInReset,      // DTR low
  kFirmware,         // the vendor firmware
  kBootloader,       // the ICD or Hawk bootloader, waiting for "start firmware"
  kStuckBootloader,  // a bootloader whose firmware does not start
  kNeedsReload,      // firmware that asked for a reload
  kSilent,           // nothing runs that talks
  kStopped,          // hung after the configured number of packets
  kMicrochip,        // the Microchip firmware: speaks its ASCII protocol only
};

const char* UnitModeName(TUnitMode mode);

inline constexpr uint8_t kBadCommand = 0xFF;
inline constexpr size_t kIcdEepromBytes = 256;

// The state the commands read and change.
struct TUnitContext {
  TIcdModel model;
  TUnitMode mode = TUnitMode::kFirmware;
  bool hawk = false;             // Hawk firmware: answers the version request with 0xA1
  TSimTarget* target = nullptr;  // none: no target on the cable
  bool vppOn = false;
  bool threeVolt = false;
  std::optional<TAccessMode> access;
  bool targetHeldInReset = false;
  std::array<uint8_t, kIcdEepromBytes> eeprom{};
  std::array<uint8_t, 3> portDirection{0xFF, 0xFF, 0xFF};  // 1 = input, as the PIC's TRIS
  std::array<uint8_t, 3> portData{};
  uint32_t pendingBaud = 0;  // set by "change baud rate": the rate to take after the reply
};

struct TCommandResult {
  bool reply = true;  // false: the unit sends nothing back
  uint8_t code = kBadCommand;
  std::string payload;
  double busyMs = 0;  // time the target's flash keeps the unit busy
};

TCommandResult ExecuteCommand(TUnitContext& unit, uint8_t code, std::string_view payload);

// Baud-rate codes of "change baud rate"; 0 for a code the firmware does not know.
uint32_t BaudForCode(uint8_t code);

// Analog input 0 reads the target's VDD in steps of this many volts.
inline constexpr double kVddVoltsPerCount = 0.026195;
// Analog input 1 reads the generated VPP.
inline constexpr double kVppVoltsPerCount = 0.07;
inline constexpr double kVppFiveVolt = 13.0;
inline constexpr double kVppThreeVolt = 9.0;

}  // namespace tethra::sim
