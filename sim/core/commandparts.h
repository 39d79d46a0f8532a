// Pieces shared by the files that implement the firmware's commands (unitcommands.cpp holds the
// command tables): reply builders, the little-endian address fields, and the handlers of the
// command groups kept in files of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/core/unitcommands.h"

namespace tethra::sim {

inline constexpr uint8_t kDone = 0x07;
inline constexpr size_t kMaxReplyPayload = 254;

inline TCommandResult Reply(uint8_t code, std::string payload = {}) {
  return TCommandResult{.code = code, .payload = std::move(payload)};
}
inline TCommandResult Done(double busyMs = 0) {
  return TCommandResult{.code = kDone, .busyMs = busyMs};
}
inline TCommandResult Bad() {
  return TCommandResult{.code = kBadCommand};
}
inline TCommandResult Silent() {
  return TCommandResult{.reply = false};
}

inline uint32_t Address24(std::string_view p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16;
}
inline uint32_t Address16(std::string_view p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8;
}
inline std::string Le16(uint32_t value) {
  return {char(value & 0xFF), char((value >> 8) & 0xFF)};
}
inline std::string Le24(uint32_t value) {
  return Le16(value) + char((value >> 16) & 0xFF);
}

using THandler = TCommandResult (*)(TUnitContext&, std::string_view);

// The Hawk's socket and front panel (hawkcommands.cpp).
TCommandResult ToggleClockData(TUnitContext& unit, std::string_view payload);
TCommandResult SetPinoutAndVdd(TUnitContext& unit, std::string_view payload);
TCommandResult Deactivate(TUnitContext& unit, std::string_view payload);
TCommandResult SelectVpp(TUnitContext& unit, std::string_view payload);
TCommandResult SetStatusLeds(TUnitContext& unit, std::string_view payload);
TCommandResult ReadTargetVdd(TUnitContext& unit, std::string_view payload);
TCommandResult ButtonControl(TUnitContext& unit, std::string_view payload);
TCommandResult ConfigurePinout(TUnitContext& unit, std::string_view payload);

// Taking new firmware (reloadcommands.cpp).
TCommandResult StartReload(TUnitContext& unit, std::string_view payload);
TCommandResult WriteIcdRom(TUnitContext& unit, std::string_view payload);
TCommandResult FinishReload(TUnitContext& unit, std::string_view payload);
TCommandResult ReadIcdRom(TUnitContext& unit, std::string_view payload);
TCommandResult EraseIcdRom(TUnitContext& unit, std::string_view payload);
TCommandResult StartFirmwareFromLoader(TUnitContext& unit, std::string_view payload);

// The debug executive on the target (debugcommands.cpp).
TCommandResult HoldReset(TUnitContext& unit, std::string_view payload);
TCommandResult ReleaseReset(TUnitContext& unit, std::string_view payload);
TCommandResult ResetIntoDebugger(TUnitContext& unit, std::string_view payload);
TCommandResult HaltTarget(TUnitContext& unit, std::string_view payload);
TCommandResult ContinueTarget(TUnitContext& unit, std::string_view payload);
TCommandResult SingleStep(TUnitContext& unit, std::string_view payload);
TCommandResult CheckDebugger(TUnitContext& unit, std::string_view payload);
TCommandResult ReadRam8(TUnitContext& unit, std::string_view payload);
TCommandResult WriteRam(TUnitContext& unit, std::string_view payload);
TCommandResult DebugReadEeprom(TUnitContext& unit, std::string_view payload);
TCommandResult DebugWriteEeprom(TUnitContext& unit, std::string_view payload);
TCommandResult DebugWriteRom(TUnitContext& unit, std::string_view payload);
TCommandResult DebugReadRom(TUnitContext& unit, std::string_view payload);
TCommandResult ReadTargetSpeed(TUnitContext& unit, std::string_view payload);
TCommandResult ReadStack(TUnitContext& unit, std::string_view payload);
TCommandResult WriteStack(TUnitContext& unit, std::string_view payload);
TCommandResult ReadRam16(TUnitContext& unit, std::string_view payload);
// The status packet (0xD0) of the target: state byte, then the 24-bit PC.
std::string TargetStatus(const TUnitContext& unit);

}  // namespace tethra::sim
