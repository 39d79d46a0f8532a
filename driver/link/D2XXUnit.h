// The driver's use of the D2XX library (bound in platform/d2xxbinding): reading a device's EEPROM
// in the program-data layout the loaded library takes, the description of a listed device, and
// the line writer through which D2XX events reach the communication log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d2xxbinding.h"

namespace tethra {

// Room for each string FT_EE_Read writes; the library does not check sizes.
inline constexpr size_t kEepromStringRoom = 256;

// What the enumeration needs from a device's EEPROM.
struct TD2EepromInfo {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string manufacturer;
  std::string manufacturerId;
  std::string description;
  std::string serialNumber;
  uint32_t structureVersion = 0;
  uint16_t usbVersion = 0;
};

// FT_EE_Read on an open device, in the layout the loaded library takes.
d2xx::FT_STATUS ReadDeviceEEPROM(d2xx::FT_HANDLE handle, TD2EepromInfo& info);

// FT_ListDevices by index for the description; on success it becomes CurrentDeviceDescription().
// Failures are reported as "GetFTDeviceDescription".
d2xx::FT_STATUS GetDeviceDescription(int index);
const std::string& CurrentDeviceDescription();
inline constexpr size_t kDeviceDescriptionLength = 49;

// The communication log's plain line writer, as the D2XX code uses it: lines go nowhere until
// the log installs its writer.
using TD2LineWriter = void (*)(const std::string& line);
void SetD2LineWriter(TD2LineWriter writer);
void LogD2Line(const std::string& line);

}  // namespace tethra
