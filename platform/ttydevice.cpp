#include "platform/ttydevice.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

namespace tethra {

namespace {

// A device without modem-control lines (a pseudo-terminal, some adapters) refuses the modem
// ioctls with one of these.
bool IsMissingModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

SerialOpenCause CauseOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return SerialOpenCause::kNoSuchDevice;
    case EACCES:
    case EPERM:
      return SerialOpenCause::kPermissionDenied;
    case EBUSY:
      return SerialOpenCause::kBusy;
    case ENOTTY:
    case EISDIR:
      return SerialOpenCause::kNotASerialDevice;
    default:
      return SerialOpenCause::kSystemError;
  }
}

TSerialOpenError OpenError(int code) {
  return {.cause = CauseOfOpenError(code), .code = code};
}

}  // namespace

std::unique_ptr<TTtyDevice> TTtyDevice::Open(const std::string& path, TSerialOpenError& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = OpenError(errno);
    return nullptr;
  }
  if (::isatty(fd) == 0) {
    error = OpenError(errno);
    ::close(fd);
    return nullptr;
  }
  // TIOCEXCL does not stop a privileged program, so an advisory lock comes first: two programs
  // (root included) never drive one unit. It is taken before the exclusive flag, which belongs to
  // the terminal and must not be set on a holder's behalf when the lock is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    error = code == EWOULDBLOCK ? TSerialOpenError{.cause = SerialOpenCause::kBusy, .code = code}
                                : OpenError(code);
    ::close(fd);
    return nullptr;
  }
  // Another program holding the port exclusively makes the open above fail with EBUSY; this
  // claims it for us in turn.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    error = OpenError(errno);
    ::close(fd);
    return nullptr;
  }
  error = {};
  return std::unique_ptr<TTtyDevice>(new TTtyDevice(fd));
}

std::unique_ptr<TTtyDevice> TTtyDevice::Open(const std::string& path) {
  TSerialOpenError ignored;
  return Open(path, ignored);
}

TTtyDevice::~TTtyDevice() {
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

bool TTtyDevice::SetSpeed(uint32_t baud, bool makeRaw) {
  struct termios2 tio {};
  if (::ioctl(fd_, TCGETS2, &tio) != 0)
    return false;
  if (makeRaw) {
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
  }
  // BOTHER takes the rate as a number, so rates without a Bnnn constant (250000) work too.
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  return ::ioctl(fd_, TCSETS2, &tio) == 0;
}

bool TTtyDevice::SetModemLine(int line, bool on) {
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
    return true;
  return IsMissingModemLines(errno);
}

bool TTtyDevice::Configure(uint32_t baud, bool dtr, bool rts) {
  return SetSpeed(baud, true) && SetModemLine(TIOCM_DTR, dtr) && SetModemLine(TIOCM_RTS, rts);
}

bool TTtyDevice::ChangeBaudRate(uint32_t baud) {
  return SetSpeed(baud, false) && SetModemLine(TIOCM_DTR, true) && SetModemLine(TIOCM_RTS, false);
}

size_t TTtyDevice::Read(uint8_t* dest, size_t max) {
  for (;;) {
    const ssize_t n = ::read(fd_, dest, max);
    if (n >= 0)
      return static_cast<size_t>(n);
    if (errno != EINTR)
      return 0;  // EAGAIN: nothing there; EIO: the other side has gone
  }
}

size_t TTtyDevice::Write(const uint8_t* src, size_t count) {
  size_t done = 0;
  int64_t lastProgress = MonotonicMs();
  while (done < count) {
    const ssize_t n = ::write(fd_, src + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = MonotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      break;
    const int64_t left = kSerialStallTimeoutMs - (MonotonicMs() - lastProgress);
    if (left <= 0)
      break;
    pollfd p{.fd = fd_, .events = POLLOUT, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
      break;
    if ((p.revents & (POLLERR | POLLNVAL)) != 0)
      break;
  }
  return done;
}

bool TTtyDevice::SetDtr(bool on) {
  return SetModemLine(TIOCM_DTR, on);
}

bool TTtyDevice::SetRts(bool on) {
  return SetModemLine(TIOCM_RTS, on);
}

bool TTtyDevice::GetCts(bool& cts) {
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0)
    return false;
  cts = (lines & TIOCM_CTS) != 0;
  return true;
}

bool TTtyDevice::PurgeInput() {
  return ::ioctl(fd_, TCFLSH, TCIFLUSH) == 0;
}

bool TTtyDevice::PurgeOutput() {
  return ::ioctl(fd_, TCFLSH, TCOFLUSH) == 0;
}

bool TTtyDevice::WaitReadable(int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    if ((p.revents & POLLIN) != 0)
      return true;
    // Hung up (the far end of a pseudo-terminal closed): nothing will arrive, but the caller
    // must still be kept waiting for its time-out rather than spin.
    if (left > 0)
      SleepMs(static_cast<int>(left));
    return false;
  }
}

}  // namespace tethra
