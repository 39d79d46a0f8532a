// The connection settings the host keeps for the library in its settings file (quill.ini), and
// the option lines that describe the connection for the host's settings dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/interface/session.h"

namespace tethra {

// The settings section: the library's name upper-cased, blanks replaced by "_".
std::string SettingsSection();

// Reads PORT, BAUD_RATE, HALT_PERIPHERALS and LATENCY_TIMER of the library's section of the
// settings file into the session; whatever is missing takes the build's default.
void ReadConnectionSettings(DriverSession& session);

// The option lines of DBG_GET_OPTIONS, in order; false when the link check fails (no lines then).
bool ConnectionOptions(DriverSession& session, std::vector<std::string>& lines);

// The COM port number a PORT value names: its last character's code minus that of "0" (an empty
// value counts as the character of code 0).
int PortNumberOfSetting(const std::string& portSetting);

}  // namespace tethra
