// The ICD's revision byte (type in bits 5-7, revision number in bits 0-4), kept at address 0 of
// the ICD's own data EEPROM and written once on the production line. A unit that greeted through
// its bootloader tells its revision in the greeting instead.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool ReadRevision(DriverSession& session, uint8_t* revision, const MsgRef& msg);
bool WriteRevision(DriverSession& session, uint8_t revision, const MsgRef& msg);

}  // namespace tethra
