// The COM port on a terminal device: a pseudo-terminal pair made here, the test holding the
// "device" (master) side, the port reaching the other side through the port map.
//
// A pseudo-terminal has no modem-control lines: DTR and RTS changes are accepted and drive
// nothing, and the CTS input cannot be read. Those lines are tested over the network serial
// port, whose server reports them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "driver/link/comport.h"
#include "tests/support/testsupport.h"
#include "tests/support/unprivileged.h"

namespace tethra {
namespace {

using namespace std::string_literals;
using test::ReadExactly;
using test::TPtyPair;
using test::TScopedEnv;
using test::TTempDir;

constexpr int kWaitMs = 5000;

// Waits, without spinning, until the port has buffered n bytes (n at most the ring's size).
bool WaitForBytes(TComPort& port, uint32_t n) {
  while (port.BytesAvailable(n) < n) {
    if (!port.WaitForData(kWaitMs))
      return false;
  }
  return true;
}

std::string ReadBytes(TComPort& port, size_t n) {
  std::string data;
  while (data.size() < n) {
    if (!WaitForBytes(port, 1))
      break;
    data.push_back(static_cast<char>(port.ReadByte()));
  }
  return data;
}

std::string Pattern(size_t n, int seed) {
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i)
    data[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return data;
}

class ComPortTtyTest : public ::testing::Test {
 protected:
  ComPortTtyTest() : portsDir_("TETHRA_PORTS_DIR", map_.Path()) { MapPort(7, pty_.SlavePath()); }
  ~ComPortTtyTest() override { port_.SetActive(false); }

  void MapPort(int n, const std::string& device) {
    const std::string entry = map_.File("com" + std::to_string(n));
    ::unlink(entry.c_str());
    ASSERT_EQ(::symlink(device.c_str(), entry.c_str()), 0);
  }
  void OpenPort7() {
    port_.SetPortNumber(7);
    port_.SetActive(true);
  }

  TTempDir map_;
  TScopedEnv portsDir_;
  TPtyPair pty_;
  TComPort port_;
};

TEST_F(ComPortTtyTest, NewPortIsClosedOnComOneAt19200) {
  EXPECT_FALSE(port_.Active());
  EXPECT_EQ(port_.PortName(), "COM1");
  EXPECT_EQ(port_.GetPortNumber(), 1);
  EXPECT_EQ(port_.BaudRate(), 19200u);
  EXPECT_FALSE(port_.DTRState());
}

TEST_F(ComPortTtyTest, BytesCrossBothWaysAndDtrIsRaisedByTheOpen) {
  OpenPort7();
  EXPECT_TRUE(port_.Active());
  EXPECT_EQ(port_.PortName(), "COM7");
  EXPECT_TRUE(port_.DTRState());

  pty_.WriteAll("ab\xff"s);
  EXPECT_EQ(ReadBytes(port_, 3), "ab\xff"s);
  port_.WriteString("xyz\x00\xff"s);
  port_.WriteByte(0x42);
  EXPECT_EQ(ReadExactly(pty_.MasterFd(), 6, kWaitMs), "xyz\x00\xff\x42"s);
}

TEST_F(ComPortTtyTest, RateIsAppliedAtOpenAndChangedWhileOpen) {
  port_.SetBaudRate(250000);  // closed: only remembered
  EXPECT_EQ(port_.BaudRate(), 250000u);
  OpenPort7();
  EXPECT_EQ(pty_.Speed(), 250000u);
  port_.SetBaudRate(115200);
  EXPECT_EQ(pty_.Speed(), 115200u);
  port_.SetActive(false);
  port_.SetBaudRate(9600);
  port_.SetActive(true);
  EXPECT_EQ(pty_.Speed(), 9600u);
}

TEST_F(ComPortTtyTest, RingHolds4097BytesAndLeavesTheRestInTheDriver) {
  OpenPort7();
  const std::string sent = Pattern(5000, 3);
  pty_.WriteAll(sent);
  ASSERT_TRUE(WaitForBytes(port_, TComPort::kRingSize));
  EXPECT_EQ(port_.BytesAvailable(TComPort::kRingSize + 1), TComPort::kRingSize);
  EXPECT_EQ(port_.PeekByte(TComPort::kRingSize), static_cast<uint8_t>(sent[4096]));
  EXPECT_EQ(ReadBytes(port_, sent.size()), sent);  // the rest came from the driver afterwards
}

TEST_F(ComPortTtyTest, ReadingAcrossTheEndOfTheRingWraps) {
  OpenPort7();
  const std::string first = Pattern(3000, 1);
  pty_.WriteAll(first);
  ASSERT_EQ(ReadBytes(port_, first.size()), first);  // head is now at 3000

  const std::string second = Pattern(3000, 2);  // indexes 3000..4096, then 0..1902
  pty_.WriteAll(second);
  ASSERT_TRUE(WaitForBytes(port_, 3000));
  EXPECT_EQ(port_.PeekByte(1097), static_cast<uint8_t>(second[1096]));  // index 4096
  EXPECT_EQ(port_.PeekByte(1098), static_cast<uint8_t>(second[1097]));  // index 0
  EXPECT_EQ(ReadBytes(port_, second.size()), second);
}

TEST_F(ComPortTtyTest, PeekReachesExactlyTheBufferedBytes) {
  OpenPort7();
  pty_.WriteAll("123");
  ASSERT_TRUE(WaitForBytes(port_, 3));
  EXPECT_EQ(port_.PeekByte(3), '3');
  EXPECT_EQ(port_.PeekByte(1), '1');
  try {
    port_.PeekByte(4);
    FAIL() << "peek beyond the data";
  } catch (const TComException& e) {
    EXPECT_EQ(e.Message(), "The COM buffer is too small");
  }
  EXPECT_EQ(port_.ReadByte(), '1');  // peeking consumed nothing
}

TEST_F(ComPortTtyTest, PurgeInputEmptiesTheDriverAndTheRing) {
  OpenPort7();
  pty_.WriteAll("ring");
  ASSERT_TRUE(WaitForBytes(port_, 4));
  pty_.WriteAll("driver");
  ASSERT_TRUE(port_.WaitForData(kWaitMs));  // now waiting in the driver, not in the ring
  port_.PurgeInput();
  EXPECT_EQ(port_.BytesAvailable(1), 0u);
  pty_.WriteAll("new");
  EXPECT_EQ(ReadBytes(port_, 3), "new");
  port_.PurgeOutput();
}

TEST_F(ComPortTtyTest, ClosedAndEmptyPortsFailWithTheirMessages) {
  struct Case {
    const char* name;
    bool open;
    std::function<void(TComPort&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"read, closed", false, [](TComPort& p) { p.ReadByte(); }, "The com port is not open"},
      {"fill, closed", false, [](TComPort& p) { p.FillBuffer(); }, "The com port is not open"},
      {"DTR, closed", false, [](TComPort& p) { p.SetDTR(true); }, "The com port is not open"},
      {"RTS, closed", false, [](TComPort& p) { p.SetRTS(true); }, "The com port is not open"},
      {"CTS, closed", false, [](TComPort& p) { p.GetCTS(); }, "The com port is not open"},
      {"byte, closed", false, [](TComPort& p) { p.WriteByte(1); }, "Could not output to COM port"},
      {"purge in, closed", false, [](TComPort& p) { p.PurgeInput(); }, "Could not purge buffers"},
      {"purge out, closed", false, [](TComPort& p) { p.PurgeOutput(); }, "Could not purge buffers"},
      {"read, no data", true, [](TComPort& p) { p.ReadByte(); }, "No data on COM port"},
      {"peek, no data", true, [](TComPort& p) { p.PeekByte(1); }, "The COM buffer is too small"},
      // A pseudo-terminal has no modem status to read.
      {"CTS, no lines", true, [](TComPort& p) { p.GetCTS(); }, "Could not get COM port state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TComPort port;
    port.SetPortName("COM7");
    port.SetActive(c.open);
    try {
      c.call(port);
      ADD_FAILURE() << "no exception";
    } catch (const TComException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // A COM port failure is not an ICD failure: callers tell the two apart.
    EXPECT_FALSE((std::is_base_of_v<EICDException, TComException>));
  }
}

TEST_F(ComPortTtyTest, QuietOpenPortAndClosedWritesAreNotFailures) {
  TComPort closed;
  closed.WriteString("nothing happens");
  closed.SetBaudRate(38400);
  EXPECT_EQ(closed.BaudRate(), 38400u);

  OpenPort7();
  EXPECT_EQ(port_.BytesAvailable(1), 0u);
  EXPECT_FALSE(port_.DataWaiting());
  // No modem lines on a pseudo-terminal: the changes are taken and drive nothing.
  port_.SetDTR(false);
  port_.SetRTS(true);
  EXPECT_FALSE(port_.DTRState());
  EXPECT_TRUE(port_.RTSState());
}

TEST_F(ComPortTtyTest, OpenFailureNamesTheDeviceAndThenTheCause) {
  ::symlink("/nonexistent/ttyX", map_.File("com8").c_str());
  test::WriteTextFile(map_.File("com9"), "not a url\n");
  // Bound and not listening: a connection to it is refused.
  const int unused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(unused, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(unused, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string refusing = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  struct Case {
    const char* name;
    std::string device;
    std::string cause;
  };
  const Case cases[] = {
      // A link to nothing names the entry.
      {"COM8", map_.File("com8"), "no such device"},
      {"COM9", map_.File("com9"), "not a serial device"},
      {"COM250", "/dev/ttyS249", "no such device"},  // no entry: the classic device
      {"/nonexistent/path", "/nonexistent/path", "no such device"},
      {refusing.c_str(), refusing, "connection refused"},
      {"rfc2217://icd.invalid:4000", "rfc2217://icd.invalid:4000", "host name not resolved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TComPort port;
    port.SetPortName(c.name);
    try {
      port.SetActive(true);
      ADD_FAILURE() << "opened";
    } catch (const TComOpenException& e) {
      // Hosts match the start; the cause only ever follows it.
      EXPECT_EQ(e.Message(), "Could not open device: " + c.device + ": " + c.cause);
      EXPECT_NE(e.Cause().cause, SerialOpenCause::kNone);
    }
    EXPECT_FALSE(port.Active());
  }
  ::close(unused);
}

// What a user's program meets (file modes, another program's exclusive claim) does not stop root,
// so these ports are opened in a child process that has given root up.
TEST_F(ComPortTtyTest, OpenFailureOfAnOrdinaryUserSaysWhatStoppedIt) {
  const auto messageOfOpen = [](const std::string& device) {
    const test::TUnprivilegedRun run = test::RunUnprivileged([&device] {
      TComPort port;
      port.SetPortName(device);
      try {
        port.SetActive(true);
        return std::string("opened");
      } catch (const TComException& e) {
        return e.Message();
      }
    });
    return run.ran ? run.result : "not run: " + run.whyNot;
  };
  const std::string device = pty_.SlavePath();
  ASSERT_EQ(::chmod(device.c_str(), 0), 0);
  EXPECT_EQ(messageOfOpen(device),
            "Could not open device: " + device +
                ": permission denied (is the user in the group that owns the device, usually "
                "dialout?)");

  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  port_.SetPortName(device);
  port_.SetActive(true);  // this process now holds the terminal exclusively
  EXPECT_EQ(messageOfOpen(device),
            "Could not open device: " + device + ": busy: another program has it open");
  port_.SetActive(false);
  EXPECT_EQ(messageOfOpen(device), "opened");
}

TEST_F(ComPortTtyTest, PortNumberIsReadFromTheName) {
  const std::pair<const char*, int> cases[] = {
      {"COM1", 1}, {"COM12", 12}, {"\\\\.\\COM3", 3}, {"/dev/ttyUSB0", 0}, {"COMx", 0},
      {"COM", 0},  {"COM4a", 0},  {"xCOM5", 5},       {"COM-2", -2}};
  for (const auto& [name, number] : cases) {
    port_.SetPortName(name);
    EXPECT_EQ(port_.GetPortNumber(), number) << name;
  }
}

TEST_F(ComPortTtyTest, SetPortNumberKeepsOrMovesTheOpenPort) {
  TPtyPair other;
  MapPort(8, other.SlavePath());
  OpenPort7();
  MapPort(7, other.SlavePath());
  port_.SetPortNumber(7);  // the same number: nothing happens, the old device stays
  port_.WriteString("A");
  EXPECT_EQ(ReadExactly(pty_.MasterFd(), 1, kWaitMs), "A");

  port_.SetPortNumber(8);  // another number on an open port: reopened there
  EXPECT_TRUE(port_.Active());
  EXPECT_EQ(port_.PortName(), "COM8");
  port_.WriteString("B");
  EXPECT_EQ(ReadExactly(other.MasterFd(), 1, kWaitMs), "B");
}

TEST_F(ComPortTtyTest, UnusableNumberOnAClosedPortIsRefused) {
  ::symlink("/nonexistent/ttyX", map_.File("com42").c_str());
  try {
    port_.SetPortNumber(42);
    FAIL();
  } catch (const TComException& e) {
    EXPECT_EQ(e.Message(), "Invalid com port number: 42");
  }
  EXPECT_EQ(port_.PortName(), "COM1");
}

TEST_F(ComPortTtyTest, PortHeldOpenHereCountsAsAvailable) {
  OpenPort7();
  ::unlink(map_.File("com7").c_str());  // opening COM7 now would fail...
  EXPECT_TRUE(IsPortAvailable(7));      // ...but this process holds it
  port_.SetActive(false);
  EXPECT_FALSE(IsPortAvailable(7));

  // Numbers from 100 on are never tracked; they are tested by opening, which the port's own
  // claim on the device refuses while it is held open (for root too).
  MapPort(150, pty_.SlavePath());
  TComPort high;
  high.SetPortName("COM150");
  high.SetActive(true);
  EXPECT_FALSE(TPortTracker::Instance().IsOpen(150));
  EXPECT_FALSE(IsPortAvailable(150));
  high.SetActive(false);
  EXPECT_TRUE(IsPortAvailable(150));
  ::unlink(map_.File("com150").c_str());
  EXPECT_FALSE(IsPortAvailable(150));
}

TEST(PortTracker, TracksNumbersBelowAHundredOnly) {
  TPortTracker& tracker = TPortTracker::Instance();
  const int cases[] = {0, 5, 99, 100, 250, -1};
  for (int n : cases) {
    tracker.MarkOpen(n);
    EXPECT_EQ(tracker.IsOpen(n), n >= 0 && n <= 99) << n;
    tracker.MarkClosed(n);
    EXPECT_FALSE(tracker.IsOpen(n)) << n;
  }
}

TEST_F(ComPortTtyTest, MegabyteCrossesByteExactInBothDirections) {
  OpenPort7();
  const std::string data = test::MegabyteOfTestData();

  std::thread device([&] { pty_.WriteAll(data); });
  std::string received;
  received.reserve(data.size());
  while (received.size() < data.size()) {
    const uint32_t n = port_.BytesAvailable(TComPort::kRingSize);
    if (n == 0 && !port_.WaitForData(kWaitMs))
      break;
    for (uint32_t i = 0; i < n; ++i)
      received.push_back(static_cast<char>(port_.ReadByte()));
  }
  device.join();
  EXPECT_TRUE(received == data) << "received " << received.size() << " bytes";

  std::string echoed;
  std::thread reader([&] { echoed = ReadExactly(pty_.MasterFd(), data.size(), kWaitMs); });
  port_.WriteString(data);
  reader.join();
  EXPECT_TRUE(echoed == data) << "device got " << echoed.size() << " bytes";
}

}  // namespace
}  // namespace tethra
