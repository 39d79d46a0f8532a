// The communication test's texts about a slot loader, which answers the packet test through its
// own commands. Only the communication test uses them.
#pragma once

namespace tethra::texts {

// The loader's firmware version, from its greeting (or a reset now), was not there.
inline constexpr const char* kLoaderFirmwareVersionInvalid =
    "Failed to return a valid firmware version";
// The loader did not answer a firmware request as it should.
inline constexpr const char* kLoaderFirmwareRequestInvalid =
    "Invalid response to firmware request.";

}  // namespace tethra::texts
