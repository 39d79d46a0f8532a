// Identification of the unit behind the session's port, and bringing an identified ICD up to the
// configured line rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/interface/session.h"

namespace tethra {

// Resets the ICD and classifies it by its start-up greeting. Link failures become the
// connection state they stand for; other exceptions pass to the caller.
uint8_t IdentifyIcd(DriverSession& session);

// The newer establish call brings a loader's firmware up and changes the rate with a longer
// time-out; the older one asks target detection for the processor's name.
enum class ConnectForm { Newer, Older };

struct ConnectOutcome {
  bool ok = true;
  std::optional<std::string> message;  // for the caller's Msg
};

// Reads the firmware text and changes the ICD and the port to the rate in LinkSettings. A
// failure destroys the session's port.
ConnectOutcome ConnectIcd(DriverSession& session, ConnectForm form);

// The exception's message, whatever its class.
std::string MessageOf(const std::exception& error);

}  // namespace tethra
