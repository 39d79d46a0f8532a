// What the unit's software does with an intact command frame: the vendor firmware's command set,
// and the little a bootloader understands. Every request is checked (mode, payload length, values);
// what the unit cannot or will not do is answered with code 0xFF, as the firmware does.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  kNeedsReload,      // the firmware's own loader, waiting for a new image
  kSilent,           // nothing runs that talks
  kStopped,          // hung after the configured number of packets
  kMicrochip,        // the Microchip firmware: speaks its ASCII protocol only
};

const char* UnitModeName(TUnitMode mode);

inline constexpr uint8_t kBadCommand = 0xFF;
inline constexpr size_t kIcdEepromBytes = 256;
// The unit's own program memory in bytes: a PIC18 unit's 64 KiB, a PIC16 unit's 8 Ki words.
inline constexpr size_t kIcdRomBytes = 0x10000;
inline constexpr size_t kPic16IcdRomBytes = 0x4000;
// The ICD ROM is erased in blocks of this many bytes.
inline constexpr size_t kIcdRomEraseBlock = 64;

// What the Hawk's socket and front panel are set to.
struct THawkState {
  std::optional<uint8_t> pinout;  // the socket's pin assignment, once set
  uint16_t vddMillivolts = 0;     // the supply the Hawk gives the socket; 0: none
  uint8_t vppSelection = 0;
  uint8_t leds = 0;
  bool buttonReports = false;  // a press of the button is reported to the host (0xA0)
  bool pinoutConfigured = false;
  uint32_t clockDataToggles = 0;
};

// The unit's board as built and what its connector meets on the bench, kept across resets and
// power cycles. As on the production fixture, the host's RTS reaches port B pin 4 and port B pin 5
// drives the host's CTS, both through the inverting line driver. The faults are what the
// production tests are there to find.
struct TBoard {
  bool hostRts = false;        // the host's RTS as the unit last saw it; off until the host sets it
  bool rtsWireBroken = false;  // port B pin 4 floats at its pull-up
  bool ctsWireBroken = false;  // the host's CTS stays low whatever port B pin 5 does
  bool vddSenseBroken = false;  // analog input 0 reads 0
  bool vppPumpDead = false;     // the programming voltage never rises
  // The ICSP clock line to the target is open: the target never hears a command, so every read
  // of it comes back as the blank the data line floats to.
  bool clockLineDead = false;
  std::optional<uint8_t> stuckPin;  // port * 8 + bit of an output that stays low
  // A supply on the header's VDD pin where no target is (the production fixture's), in volts.
  std::optional<double> headerVdd;
};

// The level the unit drives on the target's MCLR pin: the last of the programming voltage
// switched on, the reset held (Vss) or released (Vdd) decides it.
enum class TMclrLevel : uint8_t { kVss, kVdd, kVpp };

// The state the commands read and change.
struct TUnitContext {
  TIcdModel model;
  TUnitMode mode = TUnitMode::kFirmware;
  bool hawk = false;             // Hawk firmware: answers the version request with 0xA1
  TSimTarget* target = nullptr;  // none: no target on the cable
  // The command came through a slot loader's master to a slave, which runs at 40 MHz.
  bool throughSlave = false;
  bool vppOn = false;
  bool threeVolt = false;
  std::optional<TAccessMode> access;
  bool targetHeldInReset = false;
  TMclrLevel mclr = TMclrLevel::kVdd;
  std::array<uint8_t, kIcdEepromBytes> eeprom{};
  std::array<uint8_t, 3> portDirection{0xFF, 0xFF, 0xFF};  // 1 = input, as the PIC's TRIS
  std::array<uint8_t, 3> portData{};
  uint32_t pendingBaud = 0;     // set by "change baud rate": the rate to take after the reply
  bool hasBootloader = false;   // a bootloader runs after reset and takes new firmware
  std::vector<uint8_t> icdRom;  // the unit's own program memory (kept across resets)
  // Worn flash of the ICD ROM: byte offset -> bits that stay 0 whatever is erased or written
  // (kept across resets).
  std::map<size_t, uint8_t> wornIcdRom;
  // A bootloader wrote the ICD ROM since the last reset: there is firmware it can start, even on a
  // unit whose firmware did not start before.
  bool icdRomWritten = false;
  THawkState hawkState;
  TBoard board;
};

// The levels the unit drives on its ports A, B and C (0 on inputs), as a fixture's probes see them.
std::array<uint8_t, 3> OutputLevels(const TUnitContext& unit);
// The host's CTS as the unit's port B pin 5 drives it.
bool CtsLine(const TUnitContext& unit);

struct TCommandResult {
  bool reply = true;  // false: the unit sends nothing back
  uint8_t code = kBadCommand;
  std::string payload;
  double busyMs = 0;     // time the target's flash keeps the unit busy
  bool restart = false;  // the unit restarts after the reply (new firmware in place)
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
