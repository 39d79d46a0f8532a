// Simulated units as the kernel's FTDI driver (ftdi_sio) would show them: a folder laid out like
// the machine's /sys and /dev, with each unit's USB device attributes (idVendor, idProduct,
// product, serial, manufacturer), its usb-serial port with a writable latency_timer, and
// dev/ttyUSBn leading to a pseudo-terminal on which the unit is served. A program pointed at the
// folder ($TETHRA_SYSFS_ROOT=DIR/sys, $TETHRA_DEV_ROOT=DIR/dev) finds the units as on a machine
// with the bridges plugged in.
//
// Each unit's pseudo-terminal is bridged to its RFC 2217 server: bytes go both ways, the rate and
// data format the host sets on the tty travel as COM-PORT-OPTION commands, purges too, and the
// latency timer written to sysfs reaches the unit as the simulated D2XX library's signature does.
// A pseudo-terminal has no modem lines: what a host sets on DTR, RTS and break reaches the unit
// only through SetModemLine (a test's stand-in for the cable), found by the tty's device number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tethra::sim {

struct TKernelTreeUnit {
  std::string url;  // the unit's rfc2217:// address
  std::string product = "VYX Wren-40";
  std::string serial = "W0001";
  uint16_t vendorId = 0x0403;
  uint16_t productId = 0xF9D0;
  // Listed as a USB device only, with no tty: a product the kernel's driver has not bound.
  bool unbound = false;
};

class TKernelTree {
 public:
  // Lays the units out under folder (which must exist) and starts their bridges;
  // std::system_error when a pseudo-terminal or a file cannot be had.
  TKernelTree(const std::string& folder, const std::vector<TKernelTreeUnit>& units);
  ~TKernelTree();
  TKernelTree(const TKernelTree&) = delete;
  TKernelTree& operator=(const TKernelTree&) = delete;

  std::string SysRoot() const { return folder_ + "/sys"; }
  std::string DevRoot() const { return folder_ + "/dev"; }

  // Blocks until the n-th unit with a tty (0-based) has its tty plugged in (its unit answered and
  // dev/ttyUSBn leads to a live pseudo-terminal) or not, or timeoutMs passes.
  bool WaitPlugged(size_t n, bool plugged, int timeoutMs) const;

  // The cable's modem lines of the tty whose device number is rdev (TIOCM_DTR, TIOCM_RTS) and
  // its break state; false when no unit of a live tree has that tty.
  static bool SetModemLine(dev_t rdev, int line, bool on);
  static bool SetBreak(dev_t rdev, bool on);
  // The lines the unit drives towards the host (TIOCM_CTS, TIOCM_DSR, TIOCM_RI, TIOCM_CD).
  static bool ModemLines(dev_t rdev, int& lines);

 private:
  class TBridge;
  std::string folder_;
  std::vector<std::unique_ptr<TBridge>> bridges_;
};

}  // namespace tethra::sim
