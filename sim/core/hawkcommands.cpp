// The Hawk's own commands: the programming socket's pin assignment, its supply and VPP source,
// the status LEDs and the button. The Hawk measures VDD in millivolts.
#include <cmath>

#include "sim/core/commandparts.h"

namespace tethra::sim {

namespace {

constexpr uint8_t kPinouts = 32;                 // pin assignments the socket's switches offer
constexpr uint16_t kMaxSocketMillivolts = 6000;  // the socket supply's ceiling
constexpr uint8_t kVppSelections = 5;            // the driver picks 3 or 4 by the pinout letter
constexpr uint8_t kVddSources = 2;  // 0: the socket's VDD pin, 1: the ICD header's VDD pin

uint16_t Millivolts(double volts) {
  return uint16_t(std::lround(volts * 1000.0));
}

}  // namespace

TCommandResult ToggleClockData(TUnitContext& unit, std::string_view) {
  ++unit.hawkState.clockDataToggles;
  return Done();
}

TCommandResult SetPinoutAndVdd(TUnitContext& unit, std::string_view p) {
  const uint8_t pinout = uint8_t(p[0]);
  const uint32_t millivolts = Address16(p.substr(1));
  if (pinout >= kPinouts || millivolts > kMaxSocketMillivolts)
    return Bad();
  unit.hawkState.pinout = pinout;
  unit.hawkState.vddMillivolts = uint16_t(millivolts);
  return Done();
}

TCommandResult Deactivate(TUnitContext& unit, std::string_view p) {
  THawkState& hawk = unit.hawkState;
  hawk.vddMillivolts = 0;
  hawk.vppSelection = 0;
  hawk.pinout.reset();
  hawk.pinoutConfigured = false;
  hawk.leds = uint8_t(p[0]);  // the panel shows how the socket's job ended
  return Done();
}

TCommandResult SelectVpp(TUnitContext& unit, std::string_view p) {
  if (uint8_t(p[0]) >= kVppSelections)
    return Bad();
  unit.hawkState.vppSelection = uint8_t(p[0]);
  return Done();
}

TCommandResult SetStatusLeds(TUnitContext& unit, std::string_view p) {
  unit.hawkState.leds = uint8_t(p[0]);
  return Done();
}

TCommandResult ReadTargetVdd(TUnitContext& unit, std::string_view p) {
  const uint8_t source = uint8_t(p[0]);
  if (source >= kVddSources)
    return Bad();
  uint16_t millivolts = 0;
  if (source == 0 && unit.hawkState.vddMillivolts != 0)
    millivolts = unit.hawkState.vddMillivolts;
  else if (unit.target)
    millivolts = Millivolts(unit.target->Chip().vdd);
  return Reply(0xA2, Le16(millivolts));
}

TCommandResult ButtonControl(TUnitContext& unit, std::string_view p) {
  if (uint8_t(p[0]) > 1)
    return Bad();
  unit.hawkState.buttonReports = p[0] == 1;
  return Done();
}

TCommandResult ConfigurePinout(TUnitContext& unit, std::string_view) {
  unit.hawkState.pinoutConfigured = true;  // VPP, clock, data and VDD on their default pins
  return Done();
}

}  // namespace tethra::sim
