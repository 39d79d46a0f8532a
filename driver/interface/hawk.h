// The stand-alone Hawk programmer's own operations: the socket's pinout, supply and VPP source,
// deactivating the socket, the status lamp, the button, a production step, and the Hawk's test on
// its own fixture. A production line or a host of its own drives them; each needs a Hawk.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool HawkSetTarget(DriverSession& session, uint8_t pinout, uint16_t vdd, const MsgRef& msg);
bool HawkDeactivateSocket(DriverSession& session, uint8_t status, const MsgRef& msg);
// Meant to be polled while the host is idle: takes no lock, and no link check precedes the poll.
bool HawkButtonPressed(DriverSession& session, uint8_t* pressed, const MsgRef& msg);
bool HawkSetStatusLamp(DriverSession& session, uint8_t status, const MsgRef& msg);
bool HawkControlButton(DriverSession& session, uint8_t enable, const MsgRef& msg);
bool HawkProductionStep(DriverSession& session, const MsgRef& msg);

// The pin and VPP setting a pinout argument stands for: 'A'-'Z' and 'a'-'z' name the pin by
// letter with VPP setting 4 and 3; any other value is the pin itself, with setting 4.
struct THawkPinout {
  uint8_t pin;
  uint8_t vppSetting;
};
THawkPinout DecodeHawkPinout(uint8_t pinout);

// The Hawk's production test on its fixture, whose port the fixture settings file names.
struct THawkFixtureTimings {
  int echoReplyMs = 1000;
  int groupSettleMs = 75;
  int groupReplyMs = 100;
  int pinReplyMs = 1000;
};
bool HawkProductionTest(DriverSession& session, const std::string& fixtureSettings,
                        const THawkFixtureTimings& timings, const MsgRef& msg);

}  // namespace tethra
