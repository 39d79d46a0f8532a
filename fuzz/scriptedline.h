// The line of a scripted unit for the link fuzzer: stands in for the serial backends under the
// library's COM port, and a virtual clock stands in for the real one, so that the packet protocol
// runs over its real receive path (the port's ring, filled by non-blocking device reads) with no
// socket and no wait: a time-out passes the moment the port would sleep for it.
//
// The script is the fuzz input cut into segments: a length byte, then that many bytes. The first
// segment is on the line when the port opens; each write of the host, and each wait of the host
// for data with nothing left to read, puts the next one on the line (a reply after a request, or
// bytes that come late). Once the script is used up, every wait lasts its whole time-out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tethra::fuzz {

// Replaces the script of the line (a port already open reads the new one).
void LoadScript(const uint8_t* data, size_t size);

// The device name the port opens (any name reaches the scripted line).
inline constexpr const char* kScriptedDeviceName = "scripted-unit";

}  // namespace tethra::fuzz
