/*
 * Lays out a folder shaped like /sys and /dev for simulated FTDI units and, for each unit bound to
 * a tty, runs a bridge thread that carries bytes between a pseudo-terminal and the unit's RFC 2217
 * link. Each TBridge owns its pty master and a held-open slave, the link, an eventfd that stops
 * its thread and an inotify watch on its latency_timer file. One mutex per bridge guards the link,
 * the descriptors and the bytes waiting for the host; the bridge thread and the static modem-line
 * calls share it. A static registry of live bridges, under its own mutex, lets those calls find a
 * bridge by the slave's device number. While no link is open, the thread retries Plug every
 * kReconnectMs.
 */
#include "sim/core/kerneltree.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/rfc2217device.h"
#include "platform/telnetcodec.h"
#include "sim/core/bridgelatency.h"

namespace tethra::sim {

namespace fs = std::filesystem;
namespace tn = tethra::telnet;

namespace {

// How long Run's poll waits between attempts to reach the unit while the bridge has no link.
constexpr int kReconnectMs = 50;
constexpr const char* kUsbBus = "sys/devices/pci0000:00/0000:00:14.0/usb1";

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// Four zero-padded lowercase hex digits, as sysfs shows IDs: 0x403 gives "0403".
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

// One unit's pseudo-terminal and its bridge to the unit's RFC 2217 server.
class TKernelTree::TBridge {
 public:
  // The latency_timer file must already exist for the watch. A Plug that fails here leaves master_
  // at -1, and the thread keeps retrying. The bridge joins the registry before its thread starts.
  TBridge(const TKernelTreeUnit& unit, fs::path ttyLink, fs::path latencyFile)
      : unit_(unit), ttyLink_(std::move(ttyLink)), latencyFile_(std::move(latencyFile)) {
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (stop_ < 0 || inotify_ < 0)
      ThrowErrno("eventfd/inotify");
    // IN_CLOSE_WRITE fires only once a writer closes the file, so a value is read after it has
    // been written in full.
    if (inotify_add_watch(inotify_, latencyFile_.c_str(), IN_CLOSE_WRITE) < 0)
      ThrowErrno("inotify_add_watch " + latencyFile_.string());
    Plug();
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(this);
    thread_ = std::thread([this] { Run(); });
  }

  // Leaving the registry first keeps the static calls off a bridge being torn down; the eventfd
  // write wakes Run's poll, and Unplug runs only once the thread has been joined.
  ~TBridge() {
    {
      std::lock_guard<std::mutex> lock(RegistryMutex());
      Registry().erase(this);
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
    thread_.join();
    Unplug();
    close(stop_);
    close(inotify_);
  }

  static std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::set<TBridge*>& Registry() {
    static std::set<TBridge*> bridges;
    return bridges;
  }

  // Atomic so that registry lookups can compare it without taking the bridge's mutex.
  dev_t Rdev() const { return rdev_.load(); }

  // Plugged means master_ is open; Plug and Unplug notify changed_ after each change.
  bool WaitPlugged(bool plugged, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return (master_ >= 0) == plugged; });
  }

  // The host's current rate and format are sent before the line change. TIOCM_DTR drives DTR and
  // any other line value drives RTS. The link call may take in the unit's bytes, hence
  // DeliverBuffered.
  bool SetLine(int line, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_)
      return true;  // the cable is there, the unit is not
    FollowTermios();
    const uint8_t value = line == TIOCM_DTR ? (on ? tn::kControlDtrOn : tn::kControlDtrOff)
                                            : (on ? tn::kControlRtsOn : tn::kControlRtsOff);
    const bool sent = link_->SetControl(value, false);
    DeliverBuffered();
    return sent;
  }

  // Maps the unit's modem state to TIOCM bits; 0 while there is no link.
  int Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_)
      return 0;
    const uint8_t state = link_->ModemState();
    DeliverBuffered();
    return ((state & tn::kModemCts) ? TIOCM_CTS : 0) | ((state & tn::kModemDsr) ? TIOCM_DSR : 0) |
           ((state & tn::kModemRingIndicator) ? TIOCM_RI : 0) |
           ((state & tn::kModemCarrierDetect) ? TIOCM_CD : 0);
  }

  bool SetBreak(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_)
      return true;
    const bool sent = link_->SetControl(on ? tn::kControlBreakOn : tn::kControlBreakOff, false);
    DeliverBuffered();
    return sent;
  }

 private:
  // A new pseudo-terminal, connected to the unit; false when the unit does not answer.
  bool Plug() {
    // Open gives null when the unit does not answer, and no pty is made then.
    std::unique_ptr<TRfc2217Device> link = TRfc2217Device::Open(unit_.url);
    if (!link)
      return false;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      ThrowErrno("posix_openpt");
    const std::string slavePath = ptsname(master);
    // Held open, so that the master never reads as hung up while the host has the tty closed.
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
      ThrowErrno("open " + slavePath);
    // Raw mode: no input or output processing, no echo or line editing, 8 data bits, the receiver
    // on and modem status ignored, so bytes pass through unchanged.
    termios2 settings{};
    ioctl(slave, TCGETS2, &settings);
    settings.c_iflag = 0;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | CS8 | CREAD | CLOCAL;
    ioctl(slave, TCSETS2, &settings);
    int packet = 1;
    ioctl(master, TIOCPKT, &packet);  // the host's purges reach us as status bytes
    // The slave's st_rdev is the device number the host sees on the tty, which the registry
    // lookups match.
    struct stat info {};
    fstat(slave, &info);
    std::error_code error;
    // Each Plug makes a new pty, so the old link is removed (a missing one is ignored) and
    // dev/ttyUSBn is pointed at the new slave.
    fs::remove(ttyLink_, error);
    fs::create_symlink(slavePath, ttyLink_);
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = std::move(link);
    master_ = master;
    slave_ = slave;
    rdev_ = info.st_rdev;
    // Zeroed so that FollowTermios sends the tty's settings again to the new link.
    baud_ = 0;
    format_ = 0;
    changed_.notify_all();
    return true;
  }

  // The unit went away: the host's tty hangs up, as a pulled bridge's does.
  void Unplug() {
    // Closing both ends hangs up the host's open tty; rdev_ back to 0 makes every lookup miss this
    // bridge.
    std::lock_guard<std::mutex> lock(mutex_);
    link_.reset();
    toHost_.clear();
    for (int* fd : {&master_, &slave_})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
    rdev_ = 0;
    changed_.notify_all();
  }

  // Sends the rate and data format the host has set on the tty, when they changed. Called with
  // the lock held.
  void FollowTermios() {
    termios2 settings{};
    if (ioctl(slave_, TCGETS2, &settings) != 0)
      return;
    // A rate of 0 is never sent. A value is only recorded once the link accepts it, so a refused
    // one is tried again on the next call.
    const uint32_t baud = settings.c_ospeed;
    if (baud != 0 && baud != baud_ && link_->SetBaudRate(baud))
      baud_ = baud;
    const uint32_t format = settings.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    if (format != format_) {
      // Any size but CS7 goes out as 8. Parity codes: odd 2, even 3, mark 4 (CMSPAR with PARODD),
      // space 5 (CMSPAR alone).
      const uint8_t size = (settings.c_cflag & CSIZE) == CS7 ? 7 : 8;
      uint8_t parity = tn::kParityNone;
      if (settings.c_cflag & PARENB)
        parity = (settings.c_cflag & CMSPAR) ? ((settings.c_cflag & PARODD) ? 4 : 5)
                                             : ((settings.c_cflag & PARODD) ? 2 : 3);
      const uint8_t stop = (settings.c_cflag & CSTOPB) ? uint8_t{2} : tn::kStopSize1;
      if (link_->SetDataFormat(size, parity, stop))
        format_ = format;
    }
  }

  // Poll ignores negative descriptors, so with no link only the stop and inotify descriptors are
  // watched, and poll times out after kReconnectMs to try Plug again.
  void Run() {
    for (;;) {
      int master, socket;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        master = master_;
        socket = link_ ? link_->Descriptor() : -1;
      }
      pollfd fds[4] = {
          {stop_, POLLIN, 0}, {inotify_, POLLIN, 0}, {master, POLLIN, 0}, {socket, POLLIN, 0}};
      const int ready = poll(fds, 4, socket < 0 ? kReconnectMs : -1);
      // A poll error other than EINTR ends the thread.
      if (ready < 0 && errno != EINTR)
        return;
      if (fds[0].revents != 0)
        return;
      if (socket < 0) {
        Plug();
        continue;
      }
      if (fds[1].revents != 0)
        FollowLatencyTimer();
      // Unlocked before Unplug, which takes the lock itself.
      std::unique_lock<std::mutex> lock(mutex_);
      if (fds[2].revents & POLLIN)
        FromHost();
      if (fds[2].revents & POLLOUT)
        FlushToHost();
      // A hang-up or error on the socket also goes through ToHost, so the link can notice it is
      // closed before the IsConnected check.
      if (fds[3].revents & (POLLIN | POLLHUP | POLLERR))
        ToHost();
      const bool gone = !link_->IsConnected();
      DeliverBuffered();
      lock.unlock();
      if (gone)
        Unplug();
    }
  }

  // What the host wrote on the tty, or a purge it made (packet mode's status byte).
  void FromHost() {
    // One packet-mode status byte plus up to 4096 data bytes; on TIOCPKT_DATA everything after the
    // status byte goes to the unit.
    uint8_t buffer[4097];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0)
      return;
    FollowTermios();
    if (buffer[0] == TIOCPKT_DATA) {
      link_->Write(buffer + 1, size_t(n - 1));
      return;
    }
    // A read flush and a write flush become the link's purges 1 and 2; both flags in one status
    // byte send both.
    if (buffer[0] & TIOCPKT_FLUSHREAD)
      link_->Purge(1);
    if (buffer[0] & TIOCPKT_FLUSHWRITE)
      link_->Purge(2);
  }

  // What the unit sent, on to the host's tty as far as it takes it now; the rest waits for room
  // (Run asks for POLLOUT), so that the bridge never blocks with its lock held.
  void ToHost() {
    FollowTermios();
    uint8_t buffer[4096];
    link_->Pending();
    // Takes in everything the link has buffered until Read returns 0.
    for (size_t n; (n = link_->Read(buffer, sizeof buffer)) > 0;)
      toHost_.append(reinterpret_cast<const char*>(buffer), n);
    FlushToHost();
  }

  // Every call on the link takes in what the unit has sent; once taken in, the socket no longer
  // wakes the bridge, so whatever call took it in hands it on. Called with the lock held.
  void DeliverBuffered() {
    if (link_ && link_->Buffered() > 0)
      ToHost();
  }

  // On EAGAIN the rest stays in toHost_ for a later call; EINTR retries.
  void FlushToHost() {
    while (!toHost_.empty()) {
      const ssize_t written = write(master_, toHost_.data(), toHost_.size());
      if (written > 0) {
        toHost_.erase(0, size_t(written));
        continue;
      }
      if (written < 0 && errno == EINTR)
        continue;
      if (written < 0 && errno != EAGAIN)
        toHost_.clear();  // the tty is gone: what is left is lost, as on a pulled cable
      return;
    }
  }

  // Drains the queued inotify events, then reads the file; only 1 to 255 is sent, and anything
  // else is ignored.
  void FollowLatencyTimer() {
    char events[4096];
    while (read(inotify_, events, sizeof events) > 0) {
    }
    std::ifstream in(latencyFile_);
    unsigned value = 0;
    if (!(in >> value) || value == 0 || value > 255)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (link_)
      link_->SendSignature(LatencySignature(static_cast<uint8_t>(value)));
  }

  TKernelTreeUnit unit_;
  fs::path ttyLink_;
  fs::path latencyFile_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<TRfc2217Device> link_;
  std::string toHost_;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<dev_t> rdev_{0};
  uint32_t baud_ = 0;
  uint32_t format_ = 0;
  int stop_ = -1;
  int inotify_ = -1;
  std::thread thread_;
};

// Devices are named 1-1, 1-2, ... by position, but tty numbers count only bound units: units
// {bound, unbound, bound} give 1-1 as ttyUSB0 and 1-3 as ttyUSB1. So bridges_[n] serves ttyUSBn,
// as WaitPlugged expects.
TKernelTree::TKernelTree(const std::string& folder, const std::vector<TKernelTreeUnit>& units)
    : folder_(folder) {
  const fs::path root(folder);
  const fs::path bus = root / kUsbBus;
  fs::create_directories(bus);
  fs::create_directories(root / "sys/bus/usb/devices");
  fs::create_directories(root / "sys/bus/usb-serial/devices");
  fs::create_directories(root / "sys/bus/usb-serial/drivers/ftdi_sio");
  fs::create_directories(root / "dev");
  int tty = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const TKernelTreeUnit& unit = units[i];
    const std::string name = "1-" + std::to_string(i + 1);
    const fs::path device = bus / name;
    fs::create_directories(device / (name + ":1.0"));
    const auto ro = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    WriteFile(device / "idVendor", Hex4(unit.vendorId) + "\n", ro);
    WriteFile(device / "idProduct", Hex4(unit.productId) + "\n", ro);
    WriteFile(device / "product", unit.product + "\n", ro);
    WriteFile(device / "serial", unit.serial + "\n", ro);
    WriteFile(device / "manufacturer", "FTDI\n", ro);
    fs::create_directory_symlink(fs::path("../../../devices/pci0000:00/0000:00:14.0/usb1") / name,
                                 root / "sys/bus/usb/devices" / name);
    if (unit.unbound)
      continue;
    const std::string ttyName = "ttyUSB" + std::to_string(tty++);
    const fs::path port = device / (name + ":1.0") / ttyName;
    fs::create_directories(port);
    // Starts at kBridgeDefaultLatencyMs; the owner-write permission lets a host program change it.
    WriteFile(port / "latency_timer", std::to_string(kBridgeDefaultLatencyMs) + "\n",
              ro | fs::perms::owner_write);
    fs::create_directory_symlink(fs::path("../../../devices/pci0000:00/0000:00:14.0/usb1") / name /
                                     (name + ":1.0") / ttyName,
                                 root / "sys/bus/usb-serial/devices" / ttyName);
    bridges_.push_back(
        std::make_unique<TBridge>(unit, root / "dev" / ttyName, port / "latency_timer"));
  }
}

TKernelTree::~TKernelTree() = default;

// An n past the last tty gives false without waiting.
bool TKernelTree::WaitPlugged(size_t n, bool plugged, int timeoutMs) const {
  return n < bridges_.size() && bridges_[n]->WaitPlugged(plugged, timeoutMs);
}

// The registry mutex is held for the whole call, so the bridge cannot be destroyed meanwhile. An
// rdev of 0 never matches, and the first bridge with that rdev answers.
bool TKernelTree::SetModemLine(dev_t rdev, int line, bool on) {
  std::lock_guard<std::mutex> lock(TBridge::RegistryMutex());
  for (TBridge* bridge : TBridge::Registry())
    if (rdev != 0 && bridge->Rdev() == rdev)
      return bridge->SetLine(line, on);
  return false;
}

bool TKernelTree::SetBreak(dev_t rdev, bool on) {
  std::lock_guard<std::mutex> lock(TBridge::RegistryMutex());
  for (TBridge* bridge : TBridge::Registry())
    if (rdev != 0 && bridge->Rdev() == rdev)
      return bridge->SetBreak(on);
  return false;
}

bool TKernelTree::ModemLines(dev_t rdev, int& lines) {
  std::lock_guard<std::mutex> lock(TBridge::RegistryMutex());
  for (TBridge* bridge : TBridge::Registry())
    if (rdev != 0 && bridge->Rdev() == rdev) {
      lines = bridge->Lines();
      return true;
    }
  return false;
}

}  // namespace tethra::sim
