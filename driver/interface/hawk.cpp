#include "driver/interface/hawk.h"

#include "driver/interface/guardedop.h"
#include "driver/link/linkcheck.h"
#include "driver/link/vyxcommands.h"

namespace tethra {

namespace {

constexpr uint8_t kLetterVpp = 4;
constexpr uint8_t kSmallLetterVpp = 3;

GuardedOperation HawkOperation(const char* name, CommandLock lock = CommandLock::Take) {
  return GuardedOperation{.name = name, .lock = lock, .kind = IsHawkKind};
}

// Every Hawk operation but the button poll checks the link first.
bool RunChecked(DriverSession& session, const char* name, const MsgRef& msg,
                const std::function<void(TIcdLink&)>& action) {
  return RunGuarded(session, HawkOperation(name), msg, [&] {
    CheckLink(session.Link);
    action(session.Link);
    return true;
  });
}

}  // namespace

THawkPinout DecodeHawkPinout(uint8_t pinout) {
  if (pinout >= 'A' && pinout <= 'Z')
    return {uint8_t(pinout - 'A'), kLetterVpp};
  if (pinout >= 'a' && pinout <= 'z')
    return {uint8_t(pinout - 'a'), kSmallLetterVpp};
  return {pinout, kLetterVpp};
}

bool HawkSetTarget(DriverSession& session, uint8_t pinout, uint16_t vdd, const MsgRef& msg) {
  return RunChecked(session, "DBG_HAWK_SET_TARGET", msg, [&](TIcdLink& link) {
    const THawkPinout decoded = DecodeHawkPinout(pinout);
    SetHawkVpp(link, decoded.vppSetting);
    SetHawkPinoutAndVdd(link, decoded.pin, uint8_t(vdd & 0xFF), uint8_t(vdd >> 8));
  });
}

bool HawkDeactivateSocket(DriverSession& session, uint8_t status, const MsgRef& msg) {
  return RunChecked(session, "DBG_HAWK_DEACTIVATE", msg,
                    [&](TIcdLink& link) { HawkDeactivate(link, status); });
}

bool HawkButtonPressed(DriverSession& session, uint8_t* pressed, const MsgRef& msg) {
  const GuardedOperation operation =
      HawkOperation("DBG_HAWK_BUTTON_PRESSED", CommandLock::ReleaseOnly);
  return RunGuarded(session, operation, msg, [&] {
    const uint8_t state = PollHawkButton(session.Link);
    if (pressed != nullptr)
      *pressed = state;
    return true;
  });
}

bool HawkSetStatusLamp(DriverSession& session, uint8_t status, const MsgRef& msg) {
  return RunChecked(session, "DBG_HAWK_SET_STATUS", msg,
                    [&](TIcdLink& link) { HawkSetStatus(link, status); });
}

bool HawkControlButton(DriverSession& session, uint8_t enable, const MsgRef& msg) {
  return RunChecked(session, "DBG_HAWK_BUTTON_CONTROL", msg,
                    [&](TIcdLink& link) { HawkButtonControl(link, enable != 0); });
}

bool HawkProductionStep(DriverSession& session, const MsgRef& msg) {
  return RunChecked(session, "DBG_HAWK_PRODUCTION", msg, [](TIcdLink& link) {
    SetTargetROMAccess(link, IcdAlgorithm::Pic16);
    ToggleClkData(link);
  });
}

}  // namespace tethra
