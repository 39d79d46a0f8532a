// The workers that set how later programming flows run: the erase, program and burn modes, the
// programming voltage, a chip forced by name, and J-series detection.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool SetEraseMode(DriverSession& session, uint8_t eraseMode, uint8_t programMode,
                  const MsgRef& msg);
bool SetBurnMode(DriverSession& session, uint8_t burnMode, const MsgRef& msg);
bool SetProgrammingVoltage(DriverSession& session, bool on, const MsgRef& msg);
// An empty name clears the forced choice; a name detection refuses leaves the old one.
bool ForceChip(DriverSession& session, const std::string& chipName, const MsgRef& msg);
bool SetJSeriesChip(DriverSession& session, bool jSeries, const MsgRef& msg);

}  // namespace tethra
