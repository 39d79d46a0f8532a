// The D2XX entry points over Linux's own FTDI driver (ftdi_sio): a unit's bridge is a tty
// (/dev/ttyUSBn) driven with termios and ioctls, and sysfs tells which tty is which unit (the USB
// device's idVendor, idProduct, product and serial) and holds the bridge's latency timer. This is
// the backend the binding takes when no D2XX library is named or installed, so that a stock
// system reaches its units with what it already has.
//
// Both roots are overridable, so that a laid-out tree (the simulator's) stands in for the
// machine: $TETHRA_SYSFS_ROOT (default "/sys") and $TETHRA_DEV_ROOT (default "/dev").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d2xxabi.h"

namespace tethra {

namespace d2xx {
struct TD2XXFunctions;
}

namespace ftdikernel {

// The version the backend reports: it takes the current program-data layout.
inline constexpr d2xx::DWORD kBackendVersion = 0x00030000;

// Whether the library accepts a USB device with these IDs: FTDI's vendor with products
// 0xF9D0-0xF9D5, 0x1C63:0x4440, and product 0xF9D5 from any vendor.
bool IsAcceptedUsbId(uint16_t vendorId, uint16_t productId);

// One accepted USB device as sysfs shows it.
struct TKernelUnit {
  std::string usbDevice;  // the USB device's folder in sysfs
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string product;  // the unit's description
  std::string serial;
  std::string manufacturer;
  std::string tty;  // "ttyUSB0"; empty when no tty driver has bound the device
};

std::string SysfsRoot();
std::string DevRoot();

// The accepted devices that have a ttyUSB port, in the order of their tty numbers.
std::vector<TKernelUnit> ListBoundUnits();
// The accepted USB devices that no tty driver serves (the driver does not know their product).
std::vector<TKernelUnit> ListUnboundUnits();
// Why a unit may be missing: a text for each accepted device the kernel's driver has not bound;
// empty when there is none.
std::string UnboundUnitsExplanation();

// Fills the table with the backend's entry points.
void BindKernelBackend(d2xx::TD2XXFunctions& functions);

// Every modem-line, break, purge and queue ioctl the backend makes goes through this function
// (::ioctl unless replaced), so that lines a pseudo-terminal does not have can be tested.
using TIoctlFunction = int (*)(int fd, unsigned long request, void* argument);
void SetIoctlFunction(TIoctlFunction function);  // nullptr restores ::ioctl

}  // namespace ftdikernel
}  // namespace tethra
