// The names the communication log gives to what travels between the PC and the ICD.
#pragma once

#include <cstdint>

#include "driver/link/accessmode.h"

namespace tethra {

// The command a PC frame carries; null for a code the log does not know.
const char* CommandLogName(uint8_t code);
// The response an ICD frame carries; null for a code the log does not know. 0x96 is known and
// named by an empty text.
const char* ResponseLogName(uint8_t code);
// A target ROM access mode; null for a mode without a name.
const char* AccessModeLogName(AccessMode mode);
// What a user-stream byte group from the ICD asks for, by its second byte.
const char* UserStreamLogName(uint8_t kind);

}  // namespace tethra
