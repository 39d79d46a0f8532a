// The driver's fixed user-visible texts. Hosts show them, and some hosts decide by their first
// words, so each is written once here and every use refers to it.
#pragma once

namespace tethra::texts {

inline constexpr const char* kNoCommunication = "No communication has been established";
inline constexpr const char* kUnsupportedKind = "Current ICD type does not support this operation";
inline constexpr const char* kBusy =
    "Cannot perform command, the ICD is still executing the last command: ";
inline constexpr const char* kCanceled = "Canceled by the user";

}  // namespace tethra::texts
