// The D2XX backend over the kernel's FTDI driver, against the simulator's kernel tree: units
// found through sysfs and opened by description or serial number, the rate and DTR reaching the
// unit and its greeting coming back through the event notification, the latency timer in sysfs,
// a unit the driver has not bound explained in the error, and the modem status at the ioctl seam
// (a pseudo-terminal has no modem lines).
#include "platform/ftdikernel.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/d2xxbinding.h"
#include "sim/core/kerneltree.h"
#include "sim/core/simunit.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using namespace d2xx;
using test::TScopedEnv;
using test::TTempDir;

// What TIOCMGET answers in a test, and whether it fails.
int modemLines = 0;
bool modemStatusFails = false;

// The cable between the host's tty and the unit: the modem-line and break ioctls a pseudo-
// terminal refuses go to the simulated unit; TIOCMGET answers modemLines.
int CableIoctl(int fd, unsigned long request, void* argument) {
  // Stands in for ::ioctl once the fixture installs it. Modem-line set and clear and break on and
  // off are routed to sim::TKernelTree, keyed by the tty's device number (st_rdev). TIOCMGET
  // answers from modemLines. Every other request goes to the pseudo-terminal.
  struct stat info {};
  // TIOCMBIS raises the lines named in *argument and TIOCMBIC lowers them, so request == TIOCMBIS
  // below is the raise-or-lower flag passed to SetModemLine.
  const bool lines = request == TIOCMBIS || request == TIOCMBIC;
  if (lines || request == TIOCSBRK || request == TIOCCBRK) {
    // Without the device number no unit can be found, so a failing fstat returns -1 with the errno
    // fstat left.
    if (fstat(fd, &info) != 0)
      return -1;
    const bool ok = lines ? sim::TKernelTree::SetModemLine(
                                info.st_rdev, *static_cast<int*>(argument), request == TIOCMBIS)
                          : sim::TKernelTree::SetBreak(info.st_rdev, request == TIOCSBRK);
    // A refusal sets ENOTTY, as a tty that cannot take the request would. Success clears errno.
    errno = ok ? 0 : ENOTTY;
    return ok ? 0 : -1;
  }
  if (request == TIOCMGET) {
    // Lets a test see how the backend reports a failed TIOCMGET. Here errno is EIO.
    if (modemStatusFails) {
      errno = EIO;
      return -1;
    }
    *static_cast<int*>(argument) = modemLines;
    return 0;
  }
  return ::ioctl(fd, request, argument);
}

// Builds a kernel tree with two units. The Wren-40 is backed by a live simulated unit. The HAWK
// points at an unreachable URL and is marked unbound, so it gets no tty. Sysfs and /dev lookups
// are aimed at the tree, and TETHRA_D2XX_LIBRARY is set empty; under that, Open asserts that
// LoadD2XX binds the kernel backend.
class FtdiKernelTest : public ::testing::Test {
 protected:
  FtdiKernelTest()
      : unit_({.model = "Wren-40"}),
        tree_(dir_.Path(), {{.url = unit_.Url(), .product = "VYX Wren-40", .serial = "W0001"},
                            {.url = "rfc2217://127.0.0.1:1",
                             .product = "VYX HAWK",
                             .serial = "HK002",
                             .productId = 0xF9D2,
                             .unbound = true}}),
        sys_("TETHRA_SYSFS_ROOT", tree_.SysRoot()),
        dev_("TETHRA_DEV_ROOT", tree_.DevRoot()),
        library_("TETHRA_D2XX_LIBRARY", "") {
    // Installed before any handle exists, so every ioctl the backend issues passes through
    // CableIoctl.
    ftdikernel::SetIoctlFunction(CableIoctl);
    // The two globals are reset for each test, so a test that changes them does not affect the
    // next one.
    modemLines = 0;
    modemStatusFails = false;
    // Each test starts from an unbound state, whatever an earlier test loaded.
    UnloadD2XX();
  }
  // A handle a test left open is closed while its backend is still bound. Only after that is the
  // binding dropped and the real ioctl restored.
  ~FtdiKernelTest() override {
    if (handle_ != nullptr)
      D2XX().Close(handle_);
    UnloadD2XX();
    ftdikernel::SetIoctlFunction(nullptr);
  }

  void Open() {
    ASSERT_TRUE(LoadD2XX());
    ASSERT_TRUE(D2XXKernelBackend());
    ASSERT_EQ(D2XX().OpenEx(const_cast<char*>("VYX Wren-40"), FT_OPEN_BY_DESCRIPTION, &handle_),
              FT_OK);
  }

  // Members are built in declaration order. The tree needs dir_ and unit_'s URL, and the
  // environment entries need the tree's roots. Destruction runs in reverse, so the environment is
  // restored before the tree and the unit go.
  TTempDir dir_;
  sim::TSimUnit unit_;
  sim::TKernelTree tree_;
  TScopedEnv sys_, dev_, library_;
  FT_HANDLE handle_ = nullptr;
};

TEST_F(FtdiKernelTest, ListsTheBoundUnitsAndOpensThemByDescriptionOrSerial) {
  ASSERT_TRUE(LoadD2XX());
  // The backend text names the kernel driver, ftdi_sio.
  EXPECT_NE(D2XXBackendText().find("ftdi_sio"), std::string::npos) << D2XXBackendText();
  DWORD count = 0;
  ASSERT_EQ(D2XX().ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 1u);  // the unbound HAWK has no tty
  char text[64] = {};
  // With FT_LIST_BY_INDEX the index travels in the first pointer argument, so nullptr asks for
  // device 0, the only one listed.
  ASSERT_EQ(D2XX().ListDevicesByIndex(nullptr, text, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
            FT_OK);
  EXPECT_STREQ(text, "VYX Wren-40");
  ASSERT_EQ(D2XX().ListDevicesByIndex(nullptr, text, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
            FT_OK);
  EXPECT_STREQ(text, "W0001");

  ASSERT_EQ(D2XX().OpenEx(const_cast<char*>("W0001"), FT_OPEN_BY_SERIAL_NUMBER, &handle_), FT_OK);
  FT_HANDLE second = nullptr;
  // The unit is already open through handle_, so a second open of the same unit must fail.
  EXPECT_EQ(D2XX().OpenEx(const_cast<char*>("VYX Wren-40"), FT_OPEN_BY_DESCRIPTION, &second),
            FT_DEVICE_NOT_OPENED);  // one program at a time
  // The two signature words are the header the D2XX interface reads first. The string fields point
  // at caller buffers that EE_Read fills.
  FtProgramData data{.Signature1 = 0, .Signature2 = 0xFFFFFFFF};
  char manufacturer[64], id[64], description[64], serial[64];
  data.Manufacturer = manufacturer;
  data.ManufacturerId = id;
  data.Description = description;
  data.SerialNumber = serial;
  ASSERT_EQ(D2XX().EE_Read(handle_, &data), FT_OK);
  // The Wren-40 entry gives no vendor or product id, so both come from the tree's own values. The
  // HAWK shows an explicit productId.
  EXPECT_EQ(data.VendorId, 0x0403);
  EXPECT_EQ(data.ProductId, 0xF9D0);
  EXPECT_STREQ(description, "VYX Wren-40");
  EXPECT_STREQ(serial, "W0001");
}

TEST_F(FtdiKernelTest, UnitBoundByNoDriverIsExplainedInTheError) {
  ASSERT_TRUE(LoadD2XX());
  EXPECT_FALSE(D2XXCallOk(
      D2XX().OpenEx(const_cast<char*>("VYX HAWK"), FT_OPEN_BY_DESCRIPTION, &handle_), "open"));
  EXPECT_EQ(LastD2XXErrorCode(), FT_DEVICE_NOT_FOUND);
  const std::string& text = LastD2XXErrorText();
  // rfind(prefix, 0) == 0 checks that the text starts with the standard message. The explanation
  // follows it in parentheses.
  EXPECT_EQ(text.rfind("Device Not Found. (", 0), 0u) << text;
  // The id pair is printed in lower-case hex from the HAWK entry's 0xF9D2. The next check expects
  // the exact command that would make the driver take it.
  EXPECT_NE(text.find("ftdi_sio driver has not bound USB device 0403:f9d2 \"VYX HAWK\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("echo 0403 f9d2 > /sys/bus/usb-serial/drivers/ftdi_sio/new_id"),
            std::string::npos)
      << text;
}

TEST_F(FtdiKernelTest, RateAndDtrReachTheUnitAndItsGreetingWakesTheHost) {
  Open();
  // The backend signals this event by setting iVar under eMutex and signalling eCondVar when a
  // character arrives.
  EVENT_HANDLE event{};
  pthread_mutex_init(&event.eMutex, nullptr);
  pthread_cond_init(&event.eCondVar, nullptr);
  ASSERT_EQ(D2XX().SetEventNotification(handle_, FT_EVENT_RXCHAR, &event), FT_OK);
  ASSERT_EQ(D2XX().SetBaudRate(handle_, 19200), FT_OK);
  ASSERT_EQ(D2XX().ClrDtr(handle_), FT_OK);
  // Dropping and then raising DTR, and seeing the unit follow both times, shows that both ioctl
  // directions reach it. The rate is checked only after that.
  ASSERT_TRUE(unit_.WaitUntil([](const sim::TUnitCore& u) { return !u.Dtr(); }, 2000));
  ASSERT_EQ(D2XX().SetDtr(handle_), FT_OK);
  EXPECT_TRUE(unit_.WaitUntil([](const sim::TUnitCore& u) { return u.Dtr(); }, 2000));
  EXPECT_EQ(unit_.State().hostBaud, 19200u);

  // The greeting arrives and signals the event.
  pthread_mutex_lock(&event.eMutex);
  // pthread_cond_timedwait takes a CLOCK_REALTIME deadline, so the wait runs in one-second slices
  // under a five-second monotonic limit. A jump of the wall clock cannot stretch or cut short the
  // test.
  const int64_t deadline = MonotonicMs() + 5000;
  while (event.iVar == 0 && MonotonicMs() < deadline) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    pthread_cond_timedwait(&event.eCondVar, &event.eMutex, &until);
  }
  const int signalled = event.iVar;
  pthread_mutex_unlock(&event.eMutex);
  EXPECT_EQ(signalled, 1);
  DWORD queued = 0;
  ASSERT_EQ(D2XX().GetQueueStatus(handle_, &queued), FT_OK);
  ASSERT_GT(queued, 0u);
  // Exactly what GetQueueStatus reported is read back. The greeting's content is not checked, only
  // that all of it arrives.
  std::string greeting(queued, '\0');
  DWORD read = 0;
  ASSERT_EQ(D2XX().Read(handle_, greeting.data(), queued, &read), FT_OK);
  EXPECT_EQ(read, queued);
  // Notification is switched off before the mutex and condition are destroyed, so the backend
  // cannot touch them afterwards.
  ASSERT_EQ(D2XX().SetEventNotification(handle_, 0, nullptr), FT_OK);
  pthread_cond_destroy(&event.eCondVar);
  pthread_mutex_destroy(&event.eMutex);
}

TEST_F(FtdiKernelTest, LatencyTimerIsThePortsSysfsAttribute) {
  Open();
  UCHAR ms = 0;
  ASSERT_EQ(D2XX().GetLatencyTimer(handle_, &ms), FT_OK);
  // 16 is the value the tree's latency_timer attribute starts with.
  EXPECT_EQ(ms, 16);
  ASSERT_EQ(D2XX().SetLatencyTimer(handle_, 2), FT_OK);
  ASSERT_EQ(D2XX().GetLatencyTimer(handle_, &ms), FT_OK);
  EXPECT_EQ(ms, 2);
  // ttyUSB0 is the port of the one bound unit. Reading the file shows the setter wrote to sysfs
  // and did not only cache the value.
  std::ifstream file(tree_.SysRoot() + "/bus/usb-serial/devices/ttyUSB0/latency_timer");
  int value = 0;
  file >> value;
  EXPECT_EQ(value, 2);
}

TEST_F(FtdiKernelTest, ModemStatusComesFromTheLinesTheTtyReports) {
  Open();
  struct Case {
    int lines;
    ULONG status;
  };
  // RTS is an output line, so DSR with RTS gives only FT_MODEM_DSR. The four input lines together
  // give 0xF0.
  const Case cases[] = {{0, 0},
                        {TIOCM_CTS, FT_MODEM_CTS},
                        {TIOCM_DSR | TIOCM_RTS, FT_MODEM_DSR},
                        {TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD, 0xF0}};
  for (const Case& c : cases) {
    modemLines = c.lines;
    // status starts non-zero, so a call that never writes it cannot pass the zero case.
    ULONG status = 0xFFFF;
    ASSERT_EQ(D2XX().GetModemStatus(handle_, &status), FT_OK);
    EXPECT_EQ(status, c.status) << c.lines;
  }
  modemStatusFails = true;
  ULONG status = 0;
  // A failing TIOCMGET becomes FT_IO_ERROR. The error text carries the request's name and the
  // message for EIO.
  EXPECT_FALSE(D2XXCallOk(D2XX().GetModemStatus(handle_, &status), "modem status"));
  EXPECT_EQ(LastD2XXErrorCode(), FT_IO_ERROR);
  EXPECT_NE(LastD2XXErrorText().find("TIOCMGET: Input/output error"), std::string::npos)
      << LastD2XXErrorText();
}

TEST_F(FtdiKernelTest, UnpluggedUnitFailsWithAnIoErrorAndOpensAgainWhenBack) {
  Open();
  unit_.Unplug();
  // WaitPlugged(0, …) waits for the tree's first unit to lose its tty. The open handle then fails
  // with FT_IO_ERROR.
  ASSERT_TRUE(tree_.WaitPlugged(0, false, 5000));
  DWORD rx = 0, tx = 0, events = 0;
  const FT_STATUS status = D2XX().GetStatus(handle_, &rx, &tx, &events);
  EXPECT_EQ(status, FT_IO_ERROR);
  // Close still succeeds on the stale handle. handle_ is cleared so the destructor does not close
  // it again.
  EXPECT_EQ(D2XX().Close(handle_), FT_OK);
  handle_ = nullptr;
  unit_.Replug();
  ASSERT_TRUE(tree_.WaitPlugged(0, true, 5000));
  EXPECT_EQ(D2XX().OpenEx(const_cast<char*>("VYX Wren-40"), FT_OPEN_BY_DESCRIPTION, &handle_),
            FT_OK);
}

// A library that is named but cannot be loaded is not replaced by the kernel backend. Nothing is
// bound and the backend text stays empty.
TEST(FtdiKernelBackendChoice, NamedLibraryThatIsMissingLeavesTheBindingUnloaded) {
  TScopedEnv library("TETHRA_D2XX_LIBRARY", "/nonexistent/libftd2xx.so");
  UnloadD2XX();
  EXPECT_FALSE(LoadD2XX());
  EXPECT_FALSE(D2XXKernelBackend());
  EXPECT_EQ(D2XXBackendText(), "");
}

}  // namespace
}  // namespace tethra
