/*
 * Provides the helpers the host tests share. A short text is a length byte followed by its
 * characters. THostLibrary loads one driver library with dlopen, calls its exports by name and
 * keeps the last message. TUnitBench owns the simulated units, the port map files, the USB device
 * list (either an environment string or a kernel tree) and quill.ini, all inside a temporary
 * folder, and its environment variables stay set while it lives. The idle-stop and progress
 * callbacks keep their state in globals because a plain callback carries no context. The
 * environment must be prepared before a THostLibrary is constructed, because the library reads it
 * at load time.
 */
#include "tests/interface/hostrig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>

#include <stdexcept>

namespace tethra::test {

std::string Text(const uint8_t* shortText) {
  // The first byte is the length and the characters follow with no terminator, so {3,'a','b','c'}
  // reads as "abc".
  return std::string(reinterpret_cast<const char*>(shortText) + 1, shortText[0]);
}

std::vector<uint8_t> ShortText(const std::string& text) {
  // The buffer is zero-filled at full size, with the length in byte 0 and the text from byte 1.
  std::vector<uint8_t> buffer(TETHRA_SHORTTEXT_SIZE, 0);
  buffer[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), buffer.begin() + 1);
  return buffer;
}

std::vector<TBuild> AllBuilds() {
#ifdef TETHRA_KERNEL_USB_VARIANT
  return {kSerialBuild, kUsbBuild, kUsbKernelBuild};
#else
  return {kSerialBuild, kUsbBuild};
#endif
}

// For the kernel build, the D2XX library variable is set to "ftdi_sio" for this object's lifetime.
// This happens before dlopen, because the library reads it at load.
THostLibrary::THostLibrary(const TBuild& build) : build_(build) {
  if (build.kernel)
    backend_ = std::make_unique<TScopedEnv>("TETHRA_D2XX_LIBRARY", "ftdi_sio");
  const std::string path = std::string(TETHRA_LIB_DIR) + "/" + build.file;
  // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps this library's symbols apart from
  // other loaded libraries. On failure handle_ stays null, and Loaded() reports that.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

THostLibrary::~THostLibrary() {
  if (handle_ != nullptr)
    dlclose(handle_);
}

bool THostLibrary::WithMsg(const std::function<uint8_t(uint8_t*, int32_t)>& call) {
  TethraShortText msg{};
  // The buffer is zeroed with a capacity of 255; the message is stored whether or not the call
  // succeeded.
  const bool result = call(msg, 255) != 0;
  msg_ = Text(msg);
  return result;
}

bool THostLibrary::Establish(const std::string& settingsFile, bool newer) {
  const std::vector<uint8_t> file = ShortText(settingsFile);
  // Both export names are bound through the newer function type and called with the same
  // arguments: the settings path as a short text, then the message buffer.
  const auto establish = Bind<TethraFn_DBG_ESTABLISH_COMMUNICATION1>(
      newer ? "DBG_ESTABLISH_COMMUNICATION1" : "DBG_ESTABLISH_COMMUNICATION");
  return WithMsg(
      [&](uint8_t* msg, int32_t capacity) { return establish(file.data(), msg, capacity); });
}

bool THostLibrary::Disconnect() {
  return WithMsg(Bind<TethraFn_DBG_DISCONNECT>("DBG_DISCONNECT"));
}

bool THostLibrary::TestIcd() {
  return WithMsg(Bind<TethraFn_DBG_TEST_ICD>("DBG_TEST_ICD"));
}

bool THostLibrary::TestIcd1(std::string& firmwareText) {
  TethraShortText text{};
  const bool result = WithMsg([&](uint8_t* msg, int32_t capacity) {
    // The firmware text gets its own zeroed buffer of capacity 255, placed ahead of the message
    // buffer.
    return Bind<TethraFn_DBG_TEST_ICD1>("DBG_TEST_ICD1")(text, 255, msg, capacity);
  });
  firmwareText = Text(text);
  return result;
}

bool THostLibrary::TestComm(int32_t port) {
  return WithMsg([&](uint8_t* msg, int32_t capacity) {
    return Bind<TethraFn_DBG_TEST_COMM>("DBG_TEST_COMM")(port, msg, capacity);
  });
}

bool THostLibrary::IcdReset() {
  return WithMsg(Bind<TethraFn_DBG_ICD_RESET>("DBG_ICD_RESET"));
}

bool THostLibrary::Locked() const {
  return Bind<TethraFn_DBG_LOCK>("DBG_LOCK")() != 0;
}

bool THostLibrary::Options(std::vector<std::string>& lines) const {
  std::vector<uint8_t> slots(TETHRA_MAX_OPTIONS * TETHRA_SHORTTEXT_SIZE, 0);
  // Starting at -1 means that, if the export leaves the count unset, the loop runs zero times and
  // lines stays empty.
  int32_t count = -1;
  const bool result = Bind<TethraFn_DBG_GET_OPTIONS>("DBG_GET_OPTIONS")(slots.data(), &count) != 0;
  lines.clear();
  for (int32_t i = 0; i < count; ++i)
    lines.push_back(Text(slots.data() + i * TETHRA_SHORTTEXT_SIZE));
  return result;
}

bool THostLibrary::DeviceInfo(std::vector<TethraDeviceRecord>& devices) const {
  std::vector<TethraDeviceRecord> room(TETHRA_MAX_DEVICES);
  int32_t count = -1;
  const bool result =
      Bind<TethraFn_DBG_GET_DEVICE_INFO>("DBG_GET_DEVICE_INFO")(&count, room.data()) != 0;
  // A negative count is clamped to 0, which yields an empty list.
  devices.assign(room.begin(), room.begin() + std::max(count, 0));
  return result;
}

TUnitBench::TUnitBench() {
  // These variables point the library's port map, configuration, data and logs into the temporary
  // folder. An empty TETHRA_SIM_USB means no USB devices exist until SetUsbDevices is called.
  mkdir((dir_.Path() + "/ports").c_str(), 0700);
  env_.push_back(std::make_unique<TScopedEnv>("TETHRA_PORTS_DIR", dir_.Path() + "/ports"));
  env_.push_back(std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", dir_.Path() + "/config"));
  env_.push_back(std::make_unique<TScopedEnv>("XDG_DATA_HOME", dir_.Path() + "/data"));
  env_.push_back(std::make_unique<TScopedEnv>("TETHRA_LOG_DIR", dir_.Path()));
  env_.push_back(std::make_unique<TScopedEnv>("TETHRA_SIM_USB", ""));
}

sim::TSimUnit& TUnitBench::AddUnit(const sim::TUnitOptions& options) {
  // Each unit is held through a unique_ptr, so returned references survive the vector growing.
  units_.push_back(std::make_unique<sim::TSimUnit>(options));
  return *units_.back();
}

void TUnitBench::MapComPort(int n, const sim::TSimUnit& unit) {
  MapComPort(n, unit.Url());
}

void TUnitBench::MapComPort(int n, const std::string& url) {
  // Writes a file "com<n>" holding the URL and a newline, for example ports/com1.
  WriteTextFile(dir_.Path() + "/ports/com" + std::to_string(n), url + "\n");
}

void TUnitBench::MapDeadComPort(int n) {
  // Port 1 of the loopback interface: nothing listens there, so the connection is refused.
  WriteTextFile(dir_.Path() + "/ports/com" + std::to_string(n), "rfc2217://127.0.0.1:1\n");
}

void TUnitBench::SetUsbDevices(const std::vector<TUsbDevice>& devices) {
  // UseKernelTree must be set before this call, because kernel_ picks the path. The old tree is
  // dropped before the new one is built.
  if (kernel_) {
    tree_.reset();
    std::vector<sim::TKernelTreeUnit> units;
    for (const TUsbDevice& device : devices) {
      if (device.unit == nullptr)
        continue;
      sim::TKernelTreeUnit unit{
          .url = device.unit->Url(), .product = device.description, .serial = device.serial};
      // With the default ids "0403:F9D0", the first four hex digits give vendor 0x0403 and the
      // digits after the colon give product 0xF9D0.
      unit.vendorId = static_cast<uint16_t>(std::stoul(device.ids.substr(0, 4), nullptr, 16));
      unit.productId = static_cast<uint16_t>(std::stoul(device.ids.substr(5), nullptr, 16));
      units.push_back(unit);
    }
    // A fresh folder each time: the tree of before may still be in use by an open tty.
    const std::string folder = dir_.Path() + "/kernel" + std::to_string(++trees_);
    mkdir(folder.c_str(), 0700);
    tree_ = std::make_unique<sim::TKernelTree>(folder, units);
    // Each unit must be plugged within the wait, or the bench throws instead of letting a test run
    // against a missing tty.
    for (size_t n = 0; n < units.size(); ++n)
      if (!tree_->WaitPlugged(n, true, 5000))
        throw std::runtime_error("the kernel tree's unit " + std::to_string(n) + " is not plugged");
    env_.push_back(std::make_unique<TScopedEnv>("TETHRA_SYSFS_ROOT", tree_->SysRoot()));
    env_.push_back(std::make_unique<TScopedEnv>("TETHRA_DEV_ROOT", tree_->DevRoot()));
    return;
  }
  std::string list;
  for (const TUsbDevice& device : devices) {
    if (!list.empty())
      list += ";";
    // The fields of an entry are joined by '|' and entries by ';', with "busy" in place of a URL
    // for a held device, as in "VYX Wren-40|W0001|0403:F9D0|<url>".
    list += device.description + "|" + device.serial + "|" + device.ids + "|" +
            (device.unit != nullptr ? device.unit->Url() : std::string("busy"));
  }
  setenv("TETHRA_SIM_USB", list.c_str(), 1);
}

bool TUnitBench::KernelTtyHeld() const {
  if (!tree_)
    return false;
  // An open refused with EBUSY means the tty is held exclusively; any other open error counts as
  // not held.
  const int fd = open((tree_->DevRoot() + "/ttyUSB0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return errno == EBUSY;
  // If the exclusive flock cannot be taken at once, another holder has the port's lock.
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

std::string TUnitBench::SettingsFor(const TBuild& build, const sim::TSimUnit& unit) {
  if (build.usb) {
    // For a USB build the device is named by its description, "VYX Wren-40", at 250000 baud. A
    // serial build uses "Com1" at 115200.
    UseKernelTree(build.kernel);
    SetUsbDevices({{.description = "VYX Wren-40", .serial = "W0001", .unit = &unit}});
    return WriteSettings(build, "VYX Wren-40", 250000);
  }
  MapComPort(1, unit);
  return WriteSettings(build, "Com1", 115200);
}

std::string TUnitBench::WriteSettings(const TBuild& build, const std::string& port, int baud,
                                      const std::string& haltPeripherals) {
  const std::string path = dir_.Path() + "/quill.ini";
  // Each call rewrites quill.ini, and HALT_PERIPHERALS is written only when it is non-empty.
  std::string text = std::string("[") + (build.usb ? "ICD-USB" : "ICD-SERIAL") + "]\n";
  text += "PORT=" + port + "\nBAUD_RATE=" + std::to_string(baud) + "\n";
  if (!haltPeripherals.empty())
    text += "HALT_PERIPHERALS=" + haltPeripherals + "\n";
  WriteTextFile(path, text);
  return path;
}

void UseSimulatedD2XX() {
  // This is set with no restore. For the kernel build, THostLibrary overrides it with its own
  // scoped setting.
  setenv("TETHRA_D2XX_LIBRARY", (std::string(TETHRA_LIB_DIR) + "/libftd2xx-sim.so").c_str(), 1);
}

TIdleStop idleStop;

void StopFromIdle() {
  // Nothing happens until the 20th call, and, when due is set, until due returns true. If DBG_STOP
  // fails, stopped stays false and the next call asks again.
  if (idleStop.stopped || ++idleStop.calls < 20 || (idleStop.due && !idleStop.due()))
    return;
  TethraShortText msg{};
  idleStop.stopped = idleStop.library->Bind<TethraFn_DBG_STOP>("DBG_STOP")(msg, 255) != 0;
  idleStop.message = Text(msg);
}

// Reports are appended across runs, because this list is only ever added to here.
std::vector<TProgressReport> progressReports;

uint8_t RecordProgress(int32_t position, uint8_t cancelable, const uint8_t* text) {
  progressReports.push_back({position, cancelable != 0, Text(text)});
  // Returning 1 tells the library to go on; CancelProgressAtOnce returns 0 to cancel.
  return 1;
}

uint8_t CancelProgressAtOnce(int32_t position, uint8_t cancelable, const uint8_t* text) {
  RecordProgress(position, cancelable, text);
  return 0;
}

}  // namespace tethra::test

// The cable of cableioctl.c: the modem lines, break and modem status of a kernel tree's tty.
extern "C" int tethra_test_cable_ioctl(int fd, unsigned long request, void* argument, int* result) {
  using tethra::sim::TKernelTree;
  const bool lines = request == TIOCMBIS || request == TIOCMBIC;
  const bool brk = request == TIOCSBRK || request == TIOCCBRK;
  // Returns 0 for any request other than setting or clearing modem lines, setting or clearing
  // break, or reading the modem status.
  if (!lines && !brk && request != TIOCMGET)
    return 0;
  struct stat info {};
  // Only character devices are considered, and the tty in the kernel tree is found by its device
  // number in st_rdev.
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
    return 0;
  bool handled = false;
  if (lines) {
    const int bits = *static_cast<int*>(argument);
    // Only DTR and RTS are forwarded. The request counts as handled if any forwarded line was
    // accepted.
    for (const int line : {TIOCM_DTR, TIOCM_RTS})
      if ((bits & line) != 0 && TKernelTree::SetModemLine(info.st_rdev, line, request == TIOCMBIS))
        handled = true;
  } else if (brk) {
    handled = TKernelTree::SetBreak(info.st_rdev, request == TIOCSBRK);
  } else {
    // Writes the current modem lines into the caller's int.
    handled = TKernelTree::ModemLines(info.st_rdev, *static_cast<int*>(argument));
  }
  *result = 0;
  // Once past the filters, *result is always set to 0; the return value tells whether the kernel
  // tree took the request.
  return handled ? 1 : 0;
}
