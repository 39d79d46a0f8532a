// The test fixture's own serial port. A production test fixture is a separate board on a COM port
// of its own, at 9600 baud, named in the fixture settings file (quill.ini beside the host, in the
// folder the library writes its other host-side files into); the ICD stays on the session's port.
// The fixture's port lives for one call only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/link/comport.h"

namespace tethra {

inline constexpr uint32_t kFixtureBaud = 9600;
inline constexpr const char* kFixtureSection = "Production Tests";
inline constexpr const char* kHawkFixtureSection = "HAWK Production Tests";
inline constexpr const char* kFixturePortKey = "Port";

// The fixture settings file of this host: quill.ini in the host's folder when that is writable,
// else in the per-user data folder ($TETHRA_LOG_DIR, when set, takes the host's place).
std::string FixtureSettingsFile();

// The COM port number the section names, or the section's default.
int FixturePortNumber(const std::string& settingsFile, const std::string& section);

// Opens the fixture's port at 9600 baud; raises the port's own failure.
std::unique_ptr<TComPort> OpenFixturePort(const std::string& settingsFile,
                                          const std::string& section);

// count bytes once the fixture has sent them all, else empty after timeoutMs (what did arrive
// stays unread). The host's idle hook runs while it waits.
std::string ReadFixtureReply(IDevicePort& port, uint32_t count, int timeoutMs);

}  // namespace tethra
