// Why a serial device does not open: each cause the user can act on comes back as its own value
// with the system's code, for a terminal (real pseudo-terminals, files and folders) and for a
// network serial port (real loop-back sockets and servers that misbehave in one way each).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "platform/porttexts.h"
#include "platform/rfc2217device.h"
#include "platform/serialdevice.h"
#include "platform/telnetcodec.h"
#include "platform/ttydevice.h"
#include "tests/support/testsupport.h"
#include "tests/support/unprivileged.h"

namespace tethra {
namespace {

using test::TPtyPair;
using test::TTempDir;

// What the probe of a child reports: the cause and the code, as numbers.
std::string Encode(const TSerialOpenError& error) {
  return std::to_string(static_cast<int>(error.cause)) + " " + std::to_string(error.code);
}

std::string Describe(SerialOpenCause cause, int code) {
  return Encode({.cause = cause, .code = code});
}

// Opens path as an ordinary user would; skips the test when no such user can be had.
std::string OpenAsOrdinaryUser(const std::string& path) {
  const test::TUnprivilegedRun run = test::RunUnprivileged([&path] {
    TSerialOpenError error;
    const bool opened = TTtyDevice::Open(path, error) != nullptr;
    return opened ? std::string("opened") : Encode(error);
  });
  return run.ran ? run.result : "not run: " + run.whyNot;
}

TEST(TtyOpenFailure, MissingPathsAndNonTerminalsNameTheirCause) {
  TTempDir dir;
  test::WriteTextFile(dir.File("file"), "not a terminal\n");
  ASSERT_EQ(::symlink(dir.File("gone").c_str(), dir.File("dangling").c_str()), 0);
  struct Case {
    const char* what;
    std::string path;
    SerialOpenCause cause;
    int code;
  };
  const Case cases[] = {
      {"missing path", dir.File("ttyUSB9"), SerialOpenCause::kNoSuchDevice, ENOENT},
      {"missing folder", "/nonexistent/ttyUSB0", SerialOpenCause::kNoSuchDevice, ENOENT},
      {"dangling link", dir.File("dangling"), SerialOpenCause::kNoSuchDevice, ENOENT},
      {"plain file", dir.File("file"), SerialOpenCause::kNotASerialDevice, ENOTTY},
      {"folder", dir.Path(), SerialOpenCause::kNotASerialDevice, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSerialOpenError error;
    EXPECT_EQ(OpenSerialDevice(c.path, error), nullptr);
    EXPECT_EQ(error.cause, c.cause);
    EXPECT_EQ(error.code, c.code);
  }
}

TEST(TtyOpenFailure, UnreadableTerminalIsPermissionDenied) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "running as root, which file modes do not stop; the case is covered for an "
                    "ordinary user by TerminalModeStopsAnOrdinaryUser";
  TPtyPair pty;
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
  TSerialOpenError error;
  EXPECT_EQ(OpenSerialDevice(pty.SlavePath(), error), nullptr);
  EXPECT_EQ(error.cause, SerialOpenCause::kPermissionDenied);
  EXPECT_EQ(error.code, EACCES);
}

// Works as root too: the open runs in a child process that has given root up.
TEST(TtyOpenFailure, TerminalModeStopsAnOrdinaryUser) {
  TPtyPair pty;
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
  ASSERT_EQ(OpenAsOrdinaryUser(pty.SlavePath()), "opened");  // the mode is the only obstacle
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
  EXPECT_EQ(OpenAsOrdinaryUser(pty.SlavePath()),
            Describe(SerialOpenCause::kPermissionDenied, EACCES));
}

TEST(TtyOpenFailure, TerminalClaimedByAnotherProgramIsBusy) {
  TPtyPair pty;
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
  ASSERT_EQ(OpenAsOrdinaryUser(pty.SlavePath()), "opened");
  // Another program's exclusive claim on the terminal, the one this library makes on its ports.
  const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  EXPECT_EQ(OpenAsOrdinaryUser(pty.SlavePath()), Describe(SerialOpenCause::kBusy, EBUSY));
  ::ioctl(holder, TIOCNXCL);
  ::close(holder);
  EXPECT_EQ(OpenAsOrdinaryUser(pty.SlavePath()), "opened");
}

// TIOCEXCL does not stop root: the advisory lock does, for root and ordinary users alike, and a
// refused opener leaves the terminal's own exclusive flag as the holder set it.
TEST(TtyOpenFailure, ATerminalLockedByAnotherOpenerIsBusyEvenForRoot) {
  struct Case {
    const char* what;
    bool holderIsThisLibrary;  // else a program that only takes the advisory lock
  };
  const Case cases[] = {{"held by this library", true}, {"locked by another program", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPtyPair pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
    std::unique_ptr<TTtyDevice> held;
    int holder = -1;
    if (c.holderIsThisLibrary) {
      held = TTtyDevice::Open(pty.SlavePath());
      ASSERT_NE(held, nullptr);
    } else {
      holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    TSerialOpenError error;
    EXPECT_EQ(OpenSerialDevice(pty.SlavePath(), error), nullptr);
    EXPECT_EQ(error.cause, SerialOpenCause::kBusy);
    if (!c.holderIsThisLibrary) {
      EXPECT_EQ(error.code, EWOULDBLOCK);
      const std::string asUser = OpenAsOrdinaryUser(pty.SlavePath());
      const bool userRuns = asUser.rfind("not run", 0) != 0;
      if (userRuns) {
        EXPECT_EQ(asUser, Describe(SerialOpenCause::kBusy, EWOULDBLOCK));
      }
      // The refused openers did not make the terminal exclusive on the holder's behalf.
      ASSERT_EQ(::flock(holder, LOCK_UN), 0);
      if (userRuns) {
        EXPECT_EQ(OpenAsOrdinaryUser(pty.SlavePath()), "opened");
      }
      EXPECT_NE(OpenSerialDevice(pty.SlavePath(), error), nullptr);
      ::close(holder);
    } else {
      held.reset();
      EXPECT_NE(OpenSerialDevice(pty.SlavePath(), error), nullptr) << "free again once closed";
    }
  }
}

// ---- network serial ports
// ------------------------------------------------------------------------

// A loop-back TCP port of this process, bound and not yet listening.
class TLoopbackPort {
 public:
  TLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TLoopbackPort() { ::close(fd_); }
  TLoopbackPort(const TLoopbackPort&) = delete;
  TLoopbackPort& operator=(const TLoopbackPort&) = delete;

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  bool Listen() { return ::listen(fd_, 1) == 0; }
  // Takes one connection and hands it to serve, which owns it from then on.
  std::thread ServeOne(std::function<void(int)> serve) {
    return std::thread([this, serve] { serve(::accept(fd_, nullptr, nullptr)); });
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Reads until the client has closed its side, then closes ours: a server that never answers.
void DrainUntilClosed(int fd) {
  char buffer[256];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

TEST(NetworkOpenFailure, AddressesThatLeadNowhereNameTheirCause) {
  TLoopbackPort unused;  // bound, not listening: a connection is refused
  struct Case {
    const char* what;
    std::string url;
    SerialOpenCause cause;
  };
  const Case cases[] = {
      {"nobody listens", unused.Url(), SerialOpenCause::kConnectionRefused},
      // The .invalid top-level name is reserved never to resolve.
      {"unknown host", "rfc2217://icd.invalid:4000", SerialOpenCause::kNameNotResolved},
      {"no port", "rfc2217://127.0.0.1", SerialOpenCause::kBadNetworkAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSerialOpenError error;
    EXPECT_EQ(OpenSerialDevice(c.url, error), nullptr);
    EXPECT_EQ(error.cause, c.cause);
  }
  TSerialOpenError error;
  OpenSerialDevice(unused.Url(), error);
  EXPECT_EQ(error.code, ECONNREFUSED);
  OpenSerialDevice("rfc2217://icd.invalid:4000", error);
  EXPECT_NE(error.code, 0) << "the resolver's own code is kept";
}

TEST(NetworkOpenFailure, ServersThatDoNotTakeUpTheComPortOptionNameTheirCause) {
  using namespace telnet;
  struct Case {
    const char* what;
    std::function<void(int)> serve;
    SerialOpenCause cause;
  };
  const Case cases[] = {
      {"accepts and never answers", DrainUntilClosed, SerialOpenCause::kNoComPortAnswer},
      {"refuses the option",
       [](int fd) {
         const std::string refusal = EncodeNegotiation(kDont, kOptionComPort);
         test::WriteAllTo(fd, refusal);
         DrainUntilClosed(fd);
       },
       SerialOpenCause::kComPortRefused},
      {"hangs up at once", [](int fd) { ::close(fd); }, SerialOpenCause::kServerClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLoopbackPort port;
    ASSERT_TRUE(port.Listen());
    std::thread server = port.ServeOne(c.serve);
    TSerialOpenError error;
    // A short answer time: the silent server never answers, so only the wait is shortened.
    EXPECT_EQ(TRfc2217Device::Open(port.Url(), error, 200), nullptr);
    EXPECT_EQ(error.cause, c.cause);
    server.join();
  }
}

TEST(OpenFailureText, EveryCauseHasItsOwnWordsAndSystemErrorsKeepTheirs) {
  const std::pair<SerialOpenCause, std::string_view> fixed[] = {
      {SerialOpenCause::kNoSuchDevice, texts::kNoSuchDeviceText},
      {SerialOpenCause::kPermissionDenied, texts::kPermissionDeniedText},
      {SerialOpenCause::kBusy, texts::kBusyText},
      {SerialOpenCause::kNotASerialDevice, texts::kNotASerialDeviceText},
      {SerialOpenCause::kBadNetworkAddress, texts::kBadNetworkAddressText},
      {SerialOpenCause::kNameNotResolved, texts::kNameNotResolvedText},
      {SerialOpenCause::kConnectionRefused, texts::kConnectionRefusedText},
      {SerialOpenCause::kNoComPortAnswer, texts::kNoComPortAnswerText},
      {SerialOpenCause::kComPortRefused, texts::kComPortRefusedText},
      {SerialOpenCause::kServerClosed, texts::kServerClosedText},
  };
  std::set<std::string_view> seen;
  for (const auto& [cause, text] : fixed) {
    EXPECT_EQ(SerialOpenCauseText({.cause = cause, .code = 5}), text);
    EXPECT_TRUE(seen.insert(text).second) << text << " is used twice";
  }
  EXPECT_EQ(SerialOpenCauseText({.cause = SerialOpenCause::kSystemError, .code = EIO}),
            std::strerror(EIO));
  EXPECT_EQ(SerialOpenCauseDetail({.cause = SerialOpenCause::kBusy, .code = EBUSY}),
            std::string(texts::kBusyText) + " (errno " + std::to_string(EBUSY) + ": " +
                std::strerror(EBUSY) + ")");
  EXPECT_EQ(SerialOpenCauseDetail({.cause = SerialOpenCause::kServerClosed, .code = 0}),
            texts::kServerClosedText);
}

}  // namespace
}  // namespace tethra
