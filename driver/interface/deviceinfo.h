// The FTDI devices attached to the PC, as the USB build's device choice and the host's
// connection dialog see them, and the two checks for a single Wren or Hawk. Both builds carry the
// FTDI binding, so both answer these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tethra.h"

namespace tethra {

// Lists the accepted devices that can be opened now, at most TETHRA_MAX_DEVICES of them, each
// with its position in the driver's enumeration. False when the FTDI library is missing or the
// driver's last query failed.
bool GetDeviceInfo(std::vector<TethraDeviceRecord>& devices);

// False only when the FTDI library is missing, the device count cannot be had, or the single
// attached device is not a Wren (a Hawk).
bool WrenCheck();
bool HawkCheck();

// Whether the device list keeps a device with these EEPROM identifiers and description.
bool IsAcceptedDevice(uint16_t vendorId, uint16_t productId, const std::string& description);

}  // namespace tethra
