// The ASCII link of an ICD that still runs the Microchip MPLAB firmware: a command is "$", four
// upper-case hexadecimal digits and CR; the reply is two bytes, most significant first, which the
// PC acknowledges with a single "$". RTS paces the reply: it is raised before a command goes out,
// lowered while each reply byte is taken and raised after it, and lowered once the reply is in.
#pragma once

#include <cstdint>
#include <string>

#include "driver/link/deviceport.h"

namespace tethra {

inline constexpr uint8_t kMCAcknowledge = '$';

// "$" + "%.4X" + CR.
std::string MCCommandText(uint16_t value);

// Raises RTS and writes the command text.
void MCSend(IDevicePort& port, uint16_t value);
// Exactly count bytes within timeoutMs, taking each under the RTS handshake; empty on time-out.
std::string MCRead(IDevicePort& port, uint32_t count, int timeoutMs);
// A two-byte reply, acknowledged with "$". EICDMCNoRsp names command when fewer bytes arrive.
uint16_t MCReadWord(IDevicePort& port, int timeoutMs, uint16_t command);
// A reply that must equal value: EICDMCNoRsp without one, EICDMCBadCommand for another value.
void MCExpect(IDevicePort& port, uint16_t value, int timeoutMs);

}  // namespace tethra
