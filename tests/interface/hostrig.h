// A host's view of the driver libraries for tests: a library loaded with dlopen and bound by
// name, simulated units reachable through the port map (serial build) and the simulated D2XX
// library (USB build), and the settings file the host hands to the establish calls.
#pragma once

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/kerneltree.h"
#include "sim/core/simunit.h"
#include "tests/support/testsupport.h"
#include "tethra.h"

namespace tethra::test {

struct TBuild {
  const char* file;  // libtethra.so or libtethrau.so
  bool usb;
  // The USB build over the kernel's FTDI driver (a kernel tree of the simulator) instead of the
  // simulated D2XX library.
  bool kernel = false;
  // For test names: "Serial", "Usb" or "UsbKernel".
  const char* Name() const { return kernel ? "UsbKernel" : usb ? "Usb" : "Serial"; }
  friend void PrintTo(const TBuild& b, std::ostream* out) {
    *out << b.file << (b.kernel ? "_ftdi_sio" : "");  // test names: no spaces
  }
};

inline const TBuild kSerialBuild{"libtethra.so", false};
inline const TBuild kUsbBuild{"libtethrau.so", true};
inline const TBuild kUsbKernelBuild{"libtethrau.so", true, true};

// The builds a test body runs over: serial, USB over the simulated D2XX library and, in the
// unsanitized tree, USB over the kernel's FTDI driver.
std::vector<TBuild> AllBuilds();

std::string Text(const uint8_t* shortText);
// A ShortText holding text.
std::vector<uint8_t> ShortText(const std::string& text);

// One loaded driver library. The environment the library reads at load time (the D2XX library
// to bind) must be set before it is made.
class THostLibrary {
 public:
  explicit THostLibrary(const TBuild& build);
  ~THostLibrary();
  THostLibrary(const THostLibrary&) = delete;
  THostLibrary& operator=(const THostLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const TBuild& Build() const { return build_; }
  template <typename Fn>
  Fn Bind(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }

  // The exports the tests call, with the message buffer kept here.
  bool Establish(const std::string& settingsFile, bool newer = true);
  bool Disconnect();
  bool TestIcd();
  bool TestIcd1(std::string& firmwareText);
  bool TestComm(int32_t port);
  bool IcdReset();
  bool Locked() const;
  bool Options(std::vector<std::string>& lines) const;
  bool DeviceInfo(std::vector<TethraDeviceRecord>& devices) const;
  // The message of the last call that wrote one; cleared before each call.
  const std::string& Msg() const { return msg_; }

 private:
  bool WithMsg(const std::function<uint8_t(uint8_t*, int32_t)>& call);

  TBuild build_;
  std::unique_ptr<TScopedEnv> backend_;
  void* handle_ = nullptr;
  std::string msg_;
};

// Simulated units, the port map, the simulated USB device list and the settings file, all in a
// temporary folder and in the process environment while the bench lives.
class TUnitBench {
 public:
  TUnitBench();

  sim::TSimUnit& AddUnit(const sim::TUnitOptions& options);
  // COM port n of the port map leads to the unit (serial build); a map entry of a port that
  // nothing serves makes the port unavailable.
  void MapComPort(int n, const sim::TSimUnit& unit);
  void MapComPort(int n, const std::string& url);
  void MapDeadComPort(int n);
  // The USB device list, in enumeration order; a null unit is a device another program holds.
  struct TUsbDevice {
    std::string description;
    std::string serial;
    std::string ids = "0403:F9D0";
    const sim::TSimUnit* unit = nullptr;
  };
  void SetUsbDevices(const std::vector<TUsbDevice>& devices);
  // The USB devices from now on appear as the kernel's FTDI driver shows them (a kernel tree in
  // the bench's folder, $TETHRA_SYSFS_ROOT and $TETHRA_DEV_ROOT) instead of in the simulated D2XX
  // library's list. A device another program holds is left out there.
  void UseKernelTree(bool on) { kernel_ = on; }
  // Whether a program holds the first USB device's tty of the kernel tree (the port's lock is
  // taken); false without a kernel tree.
  bool KernelTtyHeld() const;

  // Makes the unit the build's device (COM port 1, or the USB device "VYX Wren-40", serial
  // W0001) and writes the settings that lead the library to it at the build's usual rate
  // (115200 serial, 250000 USB); returns their path.
  std::string SettingsFor(const TBuild& build, const sim::TSimUnit& unit);
  // quill.ini with the library's section; returns its path.
  std::string WriteSettings(const TBuild& build, const std::string& port, int baud,
                            const std::string& haltPeripherals = "");

  const std::string& Folder() const { return dir_.Path(); }

 private:
  TTempDir dir_;
  bool kernel_ = false;
  int trees_ = 0;
  std::unique_ptr<sim::TKernelTree> tree_;
  std::vector<std::unique_ptr<sim::TSimUnit>> units_;
  std::vector<std::unique_ptr<TScopedEnv>> env_;
};

// The environment every host test runs in: the simulated D2XX library, logs and per-user
// folders inside the test's temporary folder.
void UseSimulatedD2XX();

// A host's Stop button: an idle callback that asks the library to stop the running target
// (DBG_STOP) after a few calls and, when due is set, once due says the program has got far
// enough (a loaded machine may call the hook many times before the target has run at all). Arm
// it with the library before the run; a plain callback carries no context, so one request is
// armed at a time.
struct TIdleStop {
  THostLibrary* library = nullptr;
  std::function<bool()> due;
  int calls = 0;
  bool stopped = false;
  std::string message;
};
extern TIdleStop idleStop;
void StopFromIdle();

// A progress callback that records every report and goes on, and one that records the first
// report and cancels there.
struct TProgressReport {
  int32_t position;
  bool cancelable;
  std::string text;
};
extern std::vector<TProgressReport> progressReports;
uint8_t RecordProgress(int32_t position, uint8_t cancelable, const uint8_t* text);
uint8_t CancelProgressAtOnce(int32_t position, uint8_t cancelable, const uint8_t* text);

}  // namespace tethra::test
