// The simulated USB devices: the list in $TETHRA_SIM_USB, one entry per device,
// `;`-separated, each `description|serial|VID:PID|URL`, where URL is the rfc2217:// address of
// a simulated unit or `busy` for a device that another program holds (listed, never opened).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tethra::sim {

struct TSimUsbDevice {
  std::string description;
  std::string serialNumber;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string url;
  bool busy = false;
};

// Entries that do not have the four fields, or whose IDs are not hexadecimal, are left out.
std::vector<TSimUsbDevice> ParseSimUsbDevices(const std::string& list);

// The list as the environment says it now.
std::vector<TSimUsbDevice> SimUsbDevicesFromEnvironment();

}  // namespace tethra::sim
