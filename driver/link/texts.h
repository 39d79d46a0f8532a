// The driver's fixed user-visible texts. Hosts show them, and some hosts decide by their first
// words, so each is written once, in this header or in one of the subject headers it includes, and
// every use refers to it. A text composed with values is composed where it is used, from the named
// parts. The texts are the system's own: their spelling is kept as it is.
#pragma once

#include "driver/link/texts/connection.h"
#include "driver/link/texts/debugging.h"
#include "driver/link/texts/debugoperations.h"
#include "driver/link/texts/link.h"
#include "driver/link/texts/loader.h"
#include "driver/link/texts/maintenance.h"
#include "driver/link/texts/production.h"
#include "driver/link/texts/target.h"
#include "platform/porttexts.h"

namespace tethra::texts {

inline constexpr const char* kNoCommunication = "No communication has been established";
inline constexpr const char* kUnsupportedKind = "Current ICD type does not support this operation";
inline constexpr const char* kBusy =
    "Cannot perform command, the ICD is still executing the last command: ";
inline constexpr const char* kCanceled = "Canceled by the user";
// An escaping failure that carries no message of its own.
inline constexpr const char* kUnknownError = "Unknown error";
// Follows the export's name where an operation is built by a later version of the library.
inline constexpr const char* kNotAvailable = " is not available in this version of the library";

}  // namespace tethra::texts
