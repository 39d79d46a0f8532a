/*
 * Provides the D2XX entry points on top of the Linux ftdi_sio driver's ttyUSB devices.
 * ListBoundUnits finds units by walking each usb-serial port in sysfs up to its USB device and
 * keeping only accepted vendor and product IDs. Open and OpenEx pick one unit, lock and open its
 * tty, make the line raw and return a heap TKernelHandle registered in a global set. Most other
 * entry points run through WithHandle, which clears the error detail, rejects unregistered handles
 * and hung-up ttys, and then runs the body. Failures leave a detail for the binding's error
 * reporter, and BindKernelBackend puts these functions into the table.
 */
#include "platform/ftdikernel.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/d2xxbinding.h"
#include "platform/diagnostics.h"
#include "platform/porttexts.h"
#include "platform/serialdevice.h"

namespace tethra::ftdikernel {

using namespace d2xx;
namespace fs = std::filesystem;

namespace {

constexpr TDiagnostics kDiag("ftdi_sio");

constexpr uint16_t kFtdiVendor = 0x0403;
constexpr uint16_t kFirstFtdiProduct = 0xF9D0;
constexpr uint16_t kLastFtdiProduct = 0xF9D5;
constexpr uint16_t kAnyVendorProduct = 0xF9D5;
constexpr uint16_t kOtherVendor = 0x1C63;
constexpr uint16_t kOtherVendorProduct = 0x4440;

// ChangeRate rejects any rate above this with FT_INVALID_BAUD_RATE.
constexpr ULONG kMaxBaudRate = 3000000;
// Waits inside an entry point block on the descriptor at most this long at a time.
constexpr int kWaitSliceMs = 10;
// What FT_ListDevices copies for one device, terminating zero included.
constexpr size_t kListTextRoom = 64;
constexpr const char* kTtyPrefix = "ttyUSB";

// This is atomic so that a replacement stored by SetIoctlFunction is seen by every thread; null
// means the system's ioctl.
std::atomic<TIoctlFunction> ioctlFunction{nullptr};

int Ioctl(int fd, unsigned long request, void* argument) {
  const TIoctlFunction injected = ioctlFunction.load();
  return injected != nullptr ? injected(fd, request, argument) : ::ioctl(fd, request, argument);
}

int IoctlValue(int fd, unsigned long request, long value) {
  // Requests that take their argument by value (TCFLSH) pass it in the pointer's place.
  return Ioctl(fd, request, reinterpret_cast<void*>(value));
}

// An empty variable counts as unset, so the fallback root is used.
std::string RootFrom(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The first line of a sysfs attribute, without its line end; empty when it cannot be read.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  std::getline(in, value);
  // Trailing spaces, CR and LF are stripped, so "0403 \n" reads as "0403".
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
    value.pop_back();
  return value;
}

std::string Attribute(const fs::path& folder, const char* name) {
  return FirstLine(folder / name);
}

bool HexAttribute(const fs::path& folder, const char* name, uint16_t& value) {
  const std::string text = Attribute(folder, name);
  if (text.empty())
    return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
  // Text is parsed as base-16, so "0403" gives 0x0403. Trailing text or a value above 0xFFFF fails
  // and leaves value unchanged.
  if (*end != '\0' || parsed > 0xFFFF)
    return false;
  value = static_cast<uint16_t>(parsed);
  return true;
}

// The USB device (the folder with idVendor) a port's folder lies in, searched upwards.
std::optional<fs::path> UsbDeviceOf(const fs::path& port, const fs::path& root) {
  std::error_code error;
  // canonical resolves the sysfs symlink, so parent_path walks the real device tree rather than
  // the bus folder.
  fs::path folder = fs::canonical(port, error);
  if (error)
    return std::nullopt;
  const fs::path top = fs::canonical(root, error);
  // The walk stops at the filesystem root (which has no relative path), at the sysfs root, or on
  // any error.
  while (!error && folder.has_relative_path() && folder != top) {
    // A folder that has both ID attributes is taken as the USB device.
    if (fs::exists(folder / "idVendor", error) && fs::exists(folder / "idProduct", error))
      return folder;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

bool ReadUnit(const fs::path& usbDevice, TKernelUnit& unit) {
  // The IDs are checked before any string attribute is read, so units that are not accepted cost
  // only two reads.
  if (!HexAttribute(usbDevice, "idVendor", unit.vendorId) ||
      !HexAttribute(usbDevice, "idProduct", unit.productId) ||
      !IsAcceptedUsbId(unit.vendorId, unit.productId))
    return false;
  unit.usbDevice = usbDevice.string();
  unit.product = Attribute(usbDevice, "product");
  unit.serial = Attribute(usbDevice, "serial");
  unit.manufacturer = Attribute(usbDevice, "manufacturer");
  return true;
}

int TtyNumber(const std::string& tty) {
  // Reads the number after the prefix: "ttyUSB12" gives 12, which makes ttyUSB10 sort after
  // ttyUSB2.
  return std::atoi(tty.c_str() + std::strlen(kTtyPrefix));
}

std::string IdsText(const TKernelUnit& unit) {
  char text[16];
  // Prints the IDs as four lowercase hex digits each, for example "1234:00ab".
  std::snprintf(text, sizeof text, "%04x:%04x", unit.vendorId, unit.productId);
  return text;
}

// ---- The last failure's detail, handed to the binding's error reporter ----

void Detail(const std::string& text) {
  // Stores the text for the next reported error and also writes it as a warning.
  SetD2XXErrorDetail(text);
  kDiag.Warn(text);
}

// ---- Handles ----

// Signals a host's event whenever bytes wait on the tty, as the D2XX library's reader does for
// FT_SetEventNotification. The bytes stay in the tty until the host reads them, so after each
// signal the reader waits for the host to read or purge (Rearm) before it looks again.
class TRxNotifier {
 public:
  // stop_ blocks, while rearm_ is non-blocking. The thread starts in the body, after every
  // descriptor exists.
  TRxNotifier(int fd, EVENT_HANDLE* event)
      : fd_(fd),
        event_(event),
        stop_(eventfd(0, EFD_CLOEXEC)),
        rearm_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { Run(); });
  }
  // The stop signal wakes the poll. Joining before the close means the thread never polls a closed
  // descriptor.
  ~TRxNotifier() {
    Poke(stop_);
    thread_.join();
    close(stop_);
    close(rearm_);
  }
  TRxNotifier(const TRxNotifier&) = delete;
  TRxNotifier& operator=(const TRxNotifier&) = delete;

  void Rearm() { Poke(rearm_); }

 private:
  // Adds one to the eventfd's counter, which makes it readable for the poll in Run.
  static void Poke(int fd) {
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) != sizeof one)
      std::abort();  // an eventfd takes a write unless its counter is full
  }

  void Run() {
    bool armed = true;
    for (;;) {
      // While disarmed, only the first two descriptors are polled. The unread bytes keep the tty
      // readable, and polling it would spin the loop.
      pollfd fds[3] = {{stop_, POLLIN, 0},
                       {rearm_, POLLIN, 0},
                       {fd_, static_cast<short>(armed ? POLLIN : 0), 0}};
      if (poll(fds, armed ? 3 : 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      // A stop request wins over anything else that is ready in the same round.
      if (fds[0].revents != 0)
        return;
      if (fds[1].revents != 0) {
        uint64_t count = 0;
        // Reading drains the counter, so rearm_ stops being readable until the next Rearm.
        [[maybe_unused]] const ssize_t n = read(rearm_, &count, sizeof count);
        armed = true;
      }
      if (armed && fds[2].revents != 0) {
        Signal();
        armed = false;
        if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (fds[2].revents & POLLIN) == 0)
          return;  // unplugged: a hung-up tty stays ready, and nothing more will come
      }
    }
  }

  // Sets iVar and broadcasts under the event's own mutex, which wakes every thread waiting on the
  // host's condition variable.
  void Signal() {
    pthread_mutex_lock(&event_->eMutex);
    event_->iVar = 1;
    pthread_cond_broadcast(&event_->eCondVar);
    pthread_mutex_unlock(&event_->eMutex);
  }

  int fd_;
  EVENT_HANDLE* event_;
  int stop_;
  int rearm_;
  std::thread thread_;
};

// Owned through the raw pointer kept in the open set; Close deletes it. Time-outs of 0 mean no
// limit, as Read and Write treat them.
struct TKernelHandle {
  int fd = -1;
  TKernelUnit unit;
  ULONG readTimeoutMs = 0;
  ULONG writeTimeoutMs = 0;
  std::unique_ptr<TRxNotifier> notifier;
};

struct THandles {
  std::mutex mutex;
  std::set<TKernelHandle*> open;
};

// Not a static object: a host may close its devices while the process exits.
THandles& Handles() {
  static THandles& handles = *new THandles;
  return handles;
}

// Membership is checked under the lock, so a pointer that was never opened, or was already closed,
// is rejected without being dereferenced.
TKernelHandle* Lookup(FT_HANDLE handle) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  auto* kernelHandle = static_cast<TKernelHandle*>(handle);
  return Handles().open.count(kernelHandle) != 0 ? kernelHandle : nullptr;
}

// True when the tty has been hung up (the bridge was unplugged).
bool HungUp(int fd) {
  // With no events asked for, poll still reports hang-up, error and invalid descriptor. A time-out
  // of 0 keeps it from blocking.
  pollfd p{.fd = fd, .events = 0, .revents = 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Maps the errno of a failed call to the D2XX status for it; unlisted values give FT_OTHER_ERROR.
FT_STATUS StatusOfErrno(int error) {
  switch (error) {
    case EBADF:
      return FT_INVALID_HANDLE;
    case ENODEV:
    case ENXIO:
    case EIO:
      return FT_IO_ERROR;
    case EINVAL:
      return FT_INVALID_PARAMETER;
    case ENOTTY:
      return FT_NOT_SUPPORTED;
    default:
      return FT_OTHER_ERROR;
  }
}

// Runs body on an open handle: an unknown handle is FT_INVALID_HANDLE, a hung-up tty
// FT_IO_ERROR (the D2XX library's answer for a pulled cable).
template <typename Body>
FT_STATUS WithHandle(FT_HANDLE handle, Body body) {
  // Clearing the detail first keeps an earlier call's detail from being attached to this call's
  // error.
  SetD2XXErrorDetail("");
  TKernelHandle* h = Lookup(handle);
  if (h == nullptr)
    return FT_INVALID_HANDLE;
  if (HungUp(h->fd))
    return FT_IO_ERROR;
  return body(*h);
}

FT_STATUS IoctlStatus(int result, const TKernelHandle& h, const char* what) {
  if (result == 0)
    return FT_OK;
  // errno is saved before Detail builds strings and writes the warning, which may change it.
  const int error = errno;
  Detail("/dev/" + h.unit.tty + ": " + what + ": " + std::strerror(error));
  return StatusOfErrno(error);
}

// Reads the settings, lets change edit them, and writes them back, so fields the change does not
// touch keep their values.
FT_STATUS ChangeTermios(TKernelHandle& h, const char* what, void (*change)(termios2&, ULONG),
                        ULONG value) {
  termios2 settings{};
  if (Ioctl(h.fd, TCGETS2, &settings) != 0)
    return IoctlStatus(-1, h, what);
  change(settings, value);
  return IoctlStatus(Ioctl(h.fd, TCSETS2, &settings), h, what);
}

void SetSpeed(termios2& settings, ULONG baud) {
  // BOTHER with explicit input and output speeds lets the tty take any integer rate, not only the
  // fixed Bnnn ones.
  settings.c_cflag = (settings.c_cflag & ~CBAUD) | BOTHER;
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
}

FT_STATUS ChangeRate(TKernelHandle& h, ULONG baud) {
  // Example: a rate of 0 or 3000001 is refused before any ioctl is made.
  if (baud == 0 || baud > kMaxBaudRate)
    return FT_INVALID_BAUD_RATE;
  return ChangeTermios(h, "setting the rate", SetSpeed, baud);
}

// The rate a divisor of the bridge's 3 MHz base clock gives (0 and 1 are its two fast rates);
// the kernel's driver works the divisor out again from the rate.
ULONG RateOfDivisor(USHORT divisor) {
  // Only the low 14 bits are used. Divisor 26 gives 3000000 / 26 = 115384; 0 and 1 give 3000000
  // and 2000000.
  const USHORT whole = divisor & 0x3fff;
  if (whole == 0)
    return 3000000;
  if (whole == 1)
    return 2000000;
  return 3000000 / whole;
}

FT_STATUS ModemLine(FT_HANDLE handle, unsigned long request, int line, const char* what) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    // TIOCMBIS and TIOCMBIC take the line bits through a pointer, so they are copied into a local.
    int bits = line;
    return IoctlStatus(Ioctl(h.fd, request, &bits), h, what);
  });
}

FT_STATUS Break(FT_HANDLE handle, unsigned long request, const char* what) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    return IoctlStatus(Ioctl(h.fd, request, nullptr), h, what);
  });
}

// The tty's raw line: 8N1, no flow control, reads that never block.
FT_STATUS MakeRaw(TKernelHandle& h) {
  termios2 settings{};
  if (Ioctl(h.fd, TCGETS2, &settings) != 0)
    return IoctlStatus(-1, h, "reading the line settings");
  // Only IGNBRK is kept in the input flags, so incoming bytes are not translated or stripped.
  settings.c_iflag = IGNBRK;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  // Only the speed bits survive. HUPCL drops the modem lines when the last descriptor is closed.
  settings.c_cflag = (settings.c_cflag & (CBAUD | CIBAUD)) | CS8 | CREAD | CLOCAL | HUPCL;
  // VMIN and VTIME of 0, together with O_NONBLOCK, make read return at once with what is waiting.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  return IoctlStatus(Ioctl(h.fd, TCSETS2, &settings), h, "making the line raw");
}

std::string LatencyPath(const TKernelUnit& unit) {
  return SysfsRoot() + "/bus/usb-serial/devices/" + unit.tty + "/latency_timer";
}

FT_STATUS OpenUnit(const TKernelUnit& unit, FT_HANDLE* handle) {
  if (handle == nullptr)
    return FT_INVALID_PARAMETER;
  const std::string path = DevRoot() + "/" + unit.tty;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A permission failure gets an extra hint about tty access. Busy maps to FT_DEVICE_NOT_OPENED,
    // and any other error to FT_DEVICE_NOT_FOUND.
    if (error == EACCES || error == EPERM) {
      Detail(path + ": " + std::strerror(error) + std::string(texts::kKernelTtyAccessText));
      return FT_DEVICE_NOT_OPENED;
    }
    Detail(path + ": " + std::strerror(error));
    return error == EBUSY ? FT_DEVICE_NOT_OPENED : FT_DEVICE_NOT_FOUND;
  }
  // TIOCEXCL does not stop a privileged program, so an advisory lock comes first, as for any
  // serial port of ours.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || Ioctl(fd, TIOCEXCL, nullptr) != 0) {
    // Either the flock or TIOCEXCL failing is reported as busy, and the descriptor is closed.
    Detail(path + ": " + std::string(texts::kBusyText));
    ::close(fd);
    return FT_DEVICE_NOT_OPENED;
  }
  // The unique_ptr frees the handle on any early return; it is released only after the handle is
  // registered.
  auto h = std::make_unique<TKernelHandle>();
  h->fd = fd;
  h->unit = unit;
  if (const FT_STATUS status = MakeRaw(*h); status != FT_OK) {
    ::close(fd);
    return status;
  }
  kDiag.Info("opened " + path + " for " + IdsText(unit) + " \"" + unit.product + "\" " +
             unit.serial);
  std::lock_guard<std::mutex> lock(Handles().mutex);
  // Registration happens under the lock before ownership passes to the caller, so Lookup accepts
  // the handle from then on.
  Handles().open.insert(h.get());
  *handle = h.release();
  return FT_OK;
}

void CopyListText(const std::string& text, char* into) {
  // Keeps at most 63 characters plus the terminator, so a 70-character serial is cut to its first
  // 63.
  const size_t length = std::min(text.size(), kListTextRoom - 1);
  std::memcpy(into, text.data(), length);
  into[length] = '\0';
}

// Says why a unit could not be found: the devices the kernel's driver has not bound.
FT_STATUS NotFound() {
  // When the kernel sees accepted units that ftdi_sio has not bound, their explanation becomes the
  // detail of FT_DEVICE_NOT_FOUND.
  const std::string unbound = UnboundUnitsExplanation();
  if (!unbound.empty())
    Detail(unbound);
  return FT_DEVICE_NOT_FOUND;
}

// ---- Entry points ----

FT_STATUS GetLibraryVersion(DWORD* version) {
  // kBackendVersion is handed to D2XXLibraryVersion in the library's place.
  if (version == nullptr)
    return FT_INVALID_PARAMETER;
  *version = kBackendVersion;
  return FT_OK;
}

FT_STATUS ListDevices(void* arg1, void* arg2, DWORD flags) {
  SetD2XXErrorDetail("");
  const std::vector<TKernelUnit> units = ListBoundUnits();
  // FT_LIST_NUMBER_ONLY is tested first, so it wins over any other flags passed with it.
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (arg1 == nullptr)
      return FT_INVALID_PARAMETER;
    *static_cast<DWORD*>(arg1) = static_cast<DWORD>(units.size());
    return FT_OK;
  }
  const bool wantDescription = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
  const auto textOf = [&](const TKernelUnit& u) { return wantDescription ? u.product : u.serial; };
  if (flags & FT_LIST_BY_INDEX) {
    // With FT_LIST_BY_INDEX, the index travels as the value of the first pointer argument.
    const auto index = static_cast<size_t>(reinterpret_cast<uintptr_t>(arg1));
    if (arg2 == nullptr)
      return FT_INVALID_PARAMETER;
    if (index >= units.size())
      return NotFound();
    CopyListText(textOf(units[index]), static_cast<char*>(arg2));
    return FT_OK;
  }
  if (flags & FT_LIST_ALL) {
    if (arg1 == nullptr || arg2 == nullptr)
      return FT_INVALID_PARAMETER;
    auto** buffers = static_cast<char**>(arg1);
    // The caller's array needs one entry more than there are units, because a null entry follows
    // the last text.
    for (size_t i = 0; i < units.size(); ++i)
      CopyListText(textOf(units[i]), buffers[i]);
    buffers[units.size()] = nullptr;
    *static_cast<DWORD*>(arg2) = static_cast<DWORD>(units.size());
    return FT_OK;
  }
  return FT_INVALID_PARAMETER;
}

FT_STATUS Open(int index, FT_HANDLE* handle) {
  SetD2XXErrorDetail("");
  const std::vector<TKernelUnit> units = ListBoundUnits();
  // A negative or too-large index is answered like a missing unit, with the unbound-unit
  // explanation.
  if (index < 0 || static_cast<size_t>(index) >= units.size())
    return NotFound();
  return OpenUnit(units[static_cast<size_t>(index)], handle);
}

FT_STATUS OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
  SetD2XXErrorDetail("");
  if (arg == nullptr || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION))
    return FT_INVALID_PARAMETER;
  // The match must be exact, and the first matching unit in tty order is opened.
  const std::string wanted = static_cast<const char*>(arg);
  for (const TKernelUnit& unit : ListBoundUnits()) {
    const std::string& text = flags == FT_OPEN_BY_SERIAL_NUMBER ? unit.serial : unit.product;
    if (text == wanted)
      return OpenUnit(unit, handle);
  }
  return NotFound();
}

FT_STATUS Close(FT_HANDLE handle) {
  SetD2XXErrorDetail("");
  auto* h = static_cast<TKernelHandle*>(handle);
  {
    // The handle is removed under the lock before teardown, so every later Lookup of it fails.
    std::lock_guard<std::mutex> lock(Handles().mutex);
    if (Handles().open.erase(h) == 0)
      return FT_INVALID_HANDLE;
  }
  // The notifier is stopped before the descriptor is closed, so its thread never polls a closed
  // descriptor.
  h->notifier.reset();
  ::close(h->fd);
  delete h;
  return FT_OK;
}

FT_STATUS SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) {
  SetD2XXErrorDetail("");
  TKernelHandle* h = Lookup(handle);
  if (h == nullptr)
    return FT_INVALID_HANDLE;
  // A mask without FT_EVENT_RXCHAR only removes the current notifier, and no event is needed for
  // it.
  if ((mask & FT_EVENT_RXCHAR) != 0 && event == nullptr)
    return FT_INVALID_PARAMETER;
  // Any earlier notifier is stopped and joined before a new one starts.
  h->notifier.reset();
  if ((mask & FT_EVENT_RXCHAR) != 0)
    h->notifier = std::make_unique<TRxNotifier>(h->fd, static_cast<EVENT_HANDLE*>(event));
  return FT_OK;
}

FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* count) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    if (count == nullptr)
      return FT_INVALID_PARAMETER;
    int waiting = 0;
    // On failure the count is set to 0 rather than left unchanged.
    const FT_STATUS status = IoctlStatus(Ioctl(h.fd, FIONREAD, &waiting), h, "FIONREAD");
    *count = status == FT_OK ? static_cast<DWORD>(waiting) : 0;
    return status;
  });
}

FT_STATUS GetStatus(FT_HANDLE handle, DWORD* rxQueue, DWORD* txQueue, DWORD* events) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    int in = 0, out = 0;
    // TIOCOUTQ is asked only when FIONREAD succeeded, and events are always reported as 0.
    FT_STATUS status = IoctlStatus(Ioctl(h.fd, FIONREAD, &in), h, "FIONREAD");
    if (status == FT_OK)
      status = IoctlStatus(Ioctl(h.fd, TIOCOUTQ, &out), h, "TIOCOUTQ");
    if (rxQueue != nullptr)
      *rxQueue = static_cast<DWORD>(in);
    if (txQueue != nullptr)
      *txQueue = static_cast<DWORD>(out);
    if (events != nullptr)
      *events = 0;
    return status;
  });
}

// Like the D2XX library: waits for all count bytes, or until the read time-out (0 waits
// without limit, here until the bridge goes away).
FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    if (buffer == nullptr || read == nullptr)
      return FT_INVALID_PARAMETER;
    auto* into = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    // The deadline is used only when a read time-out is set.
    const int64_t deadline = MonotonicMs() + h.readTimeoutMs;
    FT_STATUS status = FT_OK;
    while (done < count) {
      const ssize_t n = ::read(h.fd, into + done, count - done);
      if (n > 0) {
        done += static_cast<DWORD>(n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && errno != EAGAIN) {
        status = IoctlStatus(-1, h, "read");
        break;
      }
      // With no time-out, left is always one slice, so the loop waits until the bytes come or the
      // tty hangs up. With 25 ms it polls about 10, 10 and 5 ms, then returns FT_OK with fewer
      // bytes.
      const int64_t left = h.readTimeoutMs == 0 ? kWaitSliceMs : deadline - MonotonicMs();
      if (left <= 0)
        break;
      pollfd p{.fd = h.fd, .events = POLLIN, .revents = 0};
      // A poll failure other than EINTR ends the read with the bytes so far and the status
      // unchanged.
      if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs))) < 0 &&
          errno != EINTR)
        break;
      // A hang-up with nothing left to read makes the call FT_IO_ERROR. A hang-up that still has
      // bytes lets read drain them first.
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
        status = FT_IO_ERROR;
        break;
      }
    }
    *read = done;
    // Rearming after every read, even one that gets no bytes, lets the notifier signal again for
    // bytes still waiting.
    if (h.notifier)
      h.notifier->Rearm();
    return status;
  });
}

// Writes every byte, waiting for room at most the write time-out (0: without limit, while the
// bridge takes bytes).
FT_STATUS Write(FT_HANDLE handle, void* buffer, DWORD count, DWORD* written) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    if (buffer == nullptr || written == nullptr)
      return FT_INVALID_PARAMETER;
    const auto* from = static_cast<const uint8_t*>(buffer);
    DWORD done = 0;
    // Without a write time-out, a bridge that takes nothing for a while has stalled.
    const int64_t start = MonotonicMs();
    int64_t lastProgress = start;
    while (done < count) {
      const ssize_t n = ::write(h.fd, from + done, count - done);
      if (n > 0) {
        done += static_cast<DWORD>(n);
        lastProgress = MonotonicMs();
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && errno != EAGAIN)
        break;
      const int64_t deadline =
          h.writeTimeoutMs == 0 ? lastProgress + kSerialStallTimeoutMs : start + h.writeTimeoutMs;
      const int64_t left = deadline - MonotonicMs();
      if (left <= 0)
        break;
      pollfd p{.fd = h.fd, .events = POLLOUT, .revents = 0};
      if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs))) < 0 &&
          errno != EINTR)
        break;
      // Any hang-up or error ends the write; the bytes written so far are still reported.
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        break;
    }
    *written = done;
    // A partial write is FT_IO_ERROR, and written tells how many bytes went.
    return done == count ? FT_OK : FT_IO_ERROR;
  });
}

FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baud) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS { return ChangeRate(h, baud); });
}

FT_STATUS SetDivisor(FT_HANDLE handle, USHORT divisor) {
  return WithHandle(
      handle, [&](TKernelHandle& h) -> FT_STATUS { return ChangeRate(h, RateOfDivisor(divisor)); });
}

FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    // Only 7 or 8 data bits, one or two stop bits and parity codes 0 to 4 are accepted.
    if ((wordLength != 7 && wordLength != 8) ||
        (stopBits != FT_STOP_BITS_1 && stopBits != FT_STOP_BITS_2) || parity > 4)
      return FT_INVALID_PARAMETER;
    // Parity 0 none, 1 odd, 2 even, 3 mark, 4 space.
    static constexpr tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR,
                                           PARENB | CMSPAR};
    // Example: 8 data bits, two stop bits and even parity pack to CS8 | CSTOPB | PARENB.
    const ULONG packed =
        static_cast<ULONG>((wordLength == 7 ? CS7 : CS8) |
                           (stopBits == FT_STOP_BITS_2 ? CSTOPB : 0) | kParity[parity]);
    return ChangeTermios(
        h, "setting the data format",
        [](termios2& s, ULONG bits) {
          // Every format bit is cleared before the packed ones are set, so nothing from the old
          // format remains.
          s.c_cflag = (s.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR)) | bits;
        },
        packed);
  });
}

FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    // DTR/DSR is a known D2XX mode, so it gets FT_NOT_SUPPORTED; any other unknown mode gets
    // FT_INVALID_PARAMETER.
    if (mode != FT_FLOW_NONE && mode != FT_FLOW_RTS_CTS && mode != FT_FLOW_XON_XOFF) {
      // The kernel's driver has no DTR/DSR flow control.
      return mode == FT_FLOW_DTR_DSR ? FT_NOT_SUPPORTED : FT_INVALID_PARAMETER;
    }
    termios2 settings{};
    if (Ioctl(h.fd, TCGETS2, &settings) != 0)
      return IoctlStatus(-1, h, "setting flow control");
    // Both kinds of flow control are cleared first, so switching modes never leaves the old one
    // on.
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF);
    if (mode == FT_FLOW_RTS_CTS)
      settings.c_cflag |= CRTSCTS;
    if (mode == FT_FLOW_XON_XOFF) {
      settings.c_iflag |= IXON | IXOFF;
      settings.c_cc[VSTART] = xon;
      settings.c_cc[VSTOP] = xoff;
    }
    return IoctlStatus(Ioctl(h.fd, TCSETS2, &settings), h, "setting flow control");
  });
}

FT_STATUS SetDtr(FT_HANDLE handle) {
  return ModemLine(handle, TIOCMBIS, TIOCM_DTR, "setting DTR");
}

FT_STATUS ClrDtr(FT_HANDLE handle) {
  return ModemLine(handle, TIOCMBIC, TIOCM_DTR, "clearing DTR");
}

FT_STATUS SetRts(FT_HANDLE handle) {
  return ModemLine(handle, TIOCMBIS, TIOCM_RTS, "setting RTS");
}

FT_STATUS ClrRts(FT_HANDLE handle) {
  return ModemLine(handle, TIOCMBIC, TIOCM_RTS, "clearing RTS");
}

FT_STATUS SetBreakOn(FT_HANDLE handle) {
  return Break(handle, TIOCSBRK, "setting break");
}

FT_STATUS SetBreakOff(FT_HANDLE handle) {
  return Break(handle, TIOCCBRK, "clearing break");
}

FT_STATUS GetModemStatus(FT_HANDLE handle, ULONG* status) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    if (status == nullptr)
      return FT_INVALID_PARAMETER;
    int lines = 0;
    const FT_STATUS result = IoctlStatus(Ioctl(h.fd, TIOCMGET, &lines), h, "TIOCMGET");
    if (result != FT_OK)
      return result;
    *status = ((lines & TIOCM_CTS) ? FT_MODEM_CTS : 0) | ((lines & TIOCM_DSR) ? FT_MODEM_DSR : 0) |
              ((lines & TIOCM_RI) ? 0x40u : 0) | ((lines & TIOCM_CD) ? 0x80u : 0);
    return FT_OK;
  });
}

FT_STATUS Purge(FT_HANDLE handle, ULONG mask) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    // A mask of 0, or one above both purge flags combined, is refused. Both flags together flush
    // both queues.
    if (mask == 0 || mask > (FT_PURGE_RX | FT_PURGE_TX))
      return FT_INVALID_PARAMETER;
    const long which = mask == (FT_PURGE_RX | FT_PURGE_TX) ? TCIOFLUSH
                       : mask == FT_PURGE_RX               ? TCIFLUSH
                                                           : TCOFLUSH;
    const FT_STATUS status = IoctlStatus(IoctlValue(h.fd, TCFLSH, which), h, "purging");
    // Purging the receive queue removes the bytes the last signal was for, so the notifier is
    // rearmed.
    if ((mask & FT_PURGE_RX) != 0 && h.notifier)
      h.notifier->Rearm();
    return status;
  });
}

FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    // The values are only stored here; Read and Write apply them on each call.
    h.readTimeoutMs = readMs;
    h.writeTimeoutMs = writeMs;
    return FT_OK;
  });
}

// The bridge's latency timer is the port's latency_timer attribute in sysfs.
FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR timerMs) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    // A timer of 0 is refused before sysfs is touched.
    if (timerMs < 1)
      return FT_INVALID_PARAMETER;
    const std::string path = LatencyPath(h.unit);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string text = std::to_string(timerMs) + "\n";
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      // When open fails, the error is open's; otherwise it is the write's. The driver may reject a
      // value with EINVAL, which maps to FT_INVALID_PARAMETER.
      const int error = errno;
      if (fd >= 0)
        ::close(fd);
      Detail(path + ": " + std::strerror(error) +
             (error == EACCES || error == EPERM ? std::string(texts::kKernelLatencyAccessText)
                                                : std::string()));
      return error == EINVAL ? FT_INVALID_PARAMETER : FT_IO_ERROR;
    }
    ::close(fd);
    return FT_OK;
  });
}

FT_STATUS GetLatencyTimer(FT_HANDLE handle, UCHAR* timerMs) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    if (timerMs == nullptr)
      return FT_INVALID_PARAMETER;
    const std::string text = FirstLine(LatencyPath(h.unit));
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // "16" reads as 16. Empty text, trailing text or a value above 255 gives FT_IO_ERROR.
    if (text.empty() || *end != '\0' || value > 255) {
      Detail(LatencyPath(h.unit) + ": not a latency timer");
      return FT_IO_ERROR;
    }
    *timerMs = static_cast<UCHAR>(value);
    return FT_OK;
  });
}

FT_STATUS SetChars(FT_HANDLE handle, UCHAR, UCHAR, UCHAR, UCHAR) {
  // The kernel's driver has no event or error characters; nothing to set.
  return WithHandle(handle, [](TKernelHandle&) -> FT_STATUS { return FT_OK; });
}

// The kernel's driver resets the bridge when the tty is opened; what remains of a reset is an
// empty pair of queues.
FT_STATUS ResetDevice(FT_HANDLE handle) {
  // This is the same as a purge of both queues, including the notifier's rearm.
  return Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
}

// What the kernel knows of the bridge's EEPROM: its IDs and strings, in either layout.
FT_STATUS EE_Read(FT_HANDLE handle, void* data) {
  return WithHandle(handle, [&](TKernelHandle& h) -> FT_STATUS {
    if (data == nullptr)
      return FT_INVALID_PARAMETER;
    const auto* signatures = static_cast<const DWORD*>(data);
    // The first two words choose the layout: 0 followed by all ones means FtProgramData, anything
    // else means FtProgramDataOld.
    const bool current = signatures[0] == 0 && signatures[1] == 0xFFFFFFFF;
    // The generic lambda fills whichever of the two structures was chosen, through the same field
    // names.
    const auto fill = [&](auto& fields) {
      fields.VendorId = h.unit.vendorId;
      fields.ProductId = h.unit.productId;
      const auto put = [](char* into, const std::string& text) {
        // A null string pointer in the caller's structure is skipped rather than written.
        if (into != nullptr)
          std::strcpy(into, text.c_str());
      };
      put(fields.Manufacturer, h.unit.manufacturer);
      put(fields.ManufacturerId, "");
      put(fields.Description, h.unit.product);
      put(fields.SerialNumber, h.unit.serial);
      // The serial-number flag is set only when sysfs gave a serial.
      fields.SerNumEnable = h.unit.serial.empty() ? 0 : 1;
    };
    if (current)
      fill(*static_cast<FtProgramData*>(data));
    else
      fill(*static_cast<FtProgramDataOld*>(data));
    return FT_OK;
  });
}

FT_STATUS EE_Program(FT_HANDLE handle, void*) {
  // The kernel's driver does not write the bridge's EEPROM.
  return WithHandle(handle, [](TKernelHandle&) -> FT_STATUS { return FT_NOT_SUPPORTED; });
}

}  // namespace

// Three cases are accepted: FTDI's vendor with a product in its range, the other vendor with its
// one product, and kAnyVendorProduct under any vendor.
bool IsAcceptedUsbId(uint16_t vendorId, uint16_t productId) {
  return (vendorId == kFtdiVendor && productId >= kFirstFtdiProduct &&
          productId <= kLastFtdiProduct) ||
         (vendorId == kOtherVendor && productId == kOtherVendorProduct) ||
         productId == kAnyVendorProduct;
}

// TETHRA_SYSFS_ROOT, when set and not empty, moves every sysfs lookup under another folder.
std::string SysfsRoot() {
  return RootFrom("TETHRA_SYSFS_ROOT", "/sys");
}

std::string DevRoot() {
  return RootFrom("TETHRA_DEV_ROOT", "/dev");
}

std::vector<TKernelUnit> ListBoundUnits() {
  std::vector<TKernelUnit> units;
  const fs::path ports = fs::path(SysfsRoot()) / "bus/usb-serial/devices";
  std::error_code error;
  // The error_code overload makes a missing folder give an empty list instead of throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(ports, error)) {
    const std::string name = entry.path().filename().string();
    // Only ttyUSB ports are units; other usb-serial entries are skipped.
    if (!name.starts_with(kTtyPrefix))
      continue;
    // A port whose USB device cannot be found, or whose IDs are not accepted, is left out.
    const std::optional<fs::path> usbDevice = UsbDeviceOf(entry.path(), SysfsRoot());
    TKernelUnit unit;
    if (!usbDevice || !ReadUnit(*usbDevice, unit))
      continue;
    unit.tty = name;
    units.push_back(std::move(unit));
  }
  // Sorting by tty number gives Open's indexes a stable order.
  std::sort(units.begin(), units.end(), [](const TKernelUnit& a, const TKernelUnit& b) {
    return TtyNumber(a.tty) < TtyNumber(b.tty);
  });
  return units;
}

std::vector<TKernelUnit> ListUnboundUnits() {
  // Bound units are keyed by their canonical USB device path.
  std::set<std::string> bound;
  for (const TKernelUnit& unit : ListBoundUnits())
    bound.insert(unit.usbDevice);
  std::vector<TKernelUnit> unbound;
  std::error_code error;
  const fs::path devices = fs::path(SysfsRoot()) / "bus/usb/devices";
  for (const fs::directory_entry& entry : fs::directory_iterator(devices, error)) {
    // canonical makes the path comparable with usbDevice, which UsbDeviceOf also took from
    // canonical paths.
    const fs::path folder = fs::canonical(entry.path(), error);
    TKernelUnit unit;
    if (error || !ReadUnit(folder, unit) || bound.count(unit.usbDevice) != 0)
      continue;
    unbound.push_back(std::move(unit));
  }
  // Sorting by path keeps the explanation in the same order on each call.
  std::sort(unbound.begin(), unbound.end(),
            [](const TKernelUnit& a, const TKernelUnit& b) { return a.usbDevice < b.usbDevice; });
  return unbound;
}

std::string UnboundUnitsExplanation() {
  std::string text;
  for (const TKernelUnit& unit : ListUnboundUnits()) {
    if (!text.empty())
      text += "; ";
    char ids[16];
    // The IDs are printed a second time, separated by a space, for the text that follows
    // kKernelNewIdText.
    std::snprintf(ids, sizeof ids, "%04x %04x", unit.vendorId, unit.productId);
    text += std::string(texts::kKernelUnboundText) + IdsText(unit) + " \"" + unit.product + "\"" +
            std::string(texts::kKernelNewIdText) + ids + std::string(texts::kKernelNewIdPathText);
  }
  return text;
}

void BindKernelBackend(TD2XXFunctions& f) {
  // The table is cleared first, so every entry not assigned below stays null and reads as missing.
  f = TD2XXFunctions{};
  f.GetLibraryVersion = GetLibraryVersion;
  f.EE_Read = EE_Read;
  f.EE_Program = EE_Program;
  f.SetDivisor = SetDivisor;
  f.Open = Open;
  f.Close = Close;
  f.Read = Read;
  f.Write = Write;
  f.SetBaudRate = SetBaudRate;
  f.SetDataCharacteristics = SetDataCharacteristics;
  f.SetFlowControl = SetFlowControl;
  f.ResetDevice = ResetDevice;
  f.SetDtr = SetDtr;
  f.ClrDtr = ClrDtr;
  f.SetRts = SetRts;
  f.ClrRts = ClrRts;
  f.GetModemStatus = GetModemStatus;
  f.SetChars = SetChars;
  f.Purge = Purge;
  f.SetTimeouts = SetTimeouts;
  f.GetQueueStatus = GetQueueStatus;
  f.ListDevices = ListDevices;
  // Both list members point to one function, which works out the call from its flags.
  f.ListDevicesByIndex = ListDevices;
  f.OpenEx = OpenEx;
  f.SetBreakOff = SetBreakOff;
  f.SetBreakOn = SetBreakOn;
  f.GetStatus = GetStatus;
  f.SetEventNotification = SetEventNotification;
  f.SetLatencyTimer = SetLatencyTimer;
  f.GetLatencyTimer = GetLatencyTimer;
}

void SetIoctlFunction(TIoctlFunction function) {
  // Passing null returns Ioctl to the system's ioctl.
  ioctlFunction.store(function);
}

}  // namespace tethra::ftdikernel
