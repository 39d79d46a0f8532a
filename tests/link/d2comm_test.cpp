// The D2XX binding and the D2XX port against libftd2xx-sim.so, whose devices are units served
// over RFC 2217 by loop-back peers made here: a Wren, a device held by another program, a Hawk.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "driver/link/D2CommU.h"
#include "driver/link/D2XXUnit.h"
#include "tests/support/rfc2217peer.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using namespace std::string_literals;
using namespace d2xx;
using test::ReadExactly;
using test::TRfc2217TestPeer;
using test::TScopedEnv;
using Command = TRfc2217TestPeer::TCommand;

constexpr int kWaitMs = 5000;
constexpr const char* kSimLibrary = TETHRA_LIB_DIR "/libftd2xx-sim.so";

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::vector<std::string>& LoggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

void CaptureLine(const std::string& line) {
  LoggedLines().push_back(line);
}

// A note logged as "D2COMM " + the port's identity in 8 hexadecimal digits + ":" + note.
bool Logged(const std::string& note) {
  const std::string prefix = "D2COMM ";
  for (const std::string& line : LoggedLines()) {
    if (line.size() != prefix.size() + 9 + note.size() || line.rfind(prefix, 0) != 0)
      continue;
    const std::string identity = line.substr(prefix.size(), 8);
    if (identity.find_first_not_of("0123456789ABCDEF") == std::string::npos &&
        line[prefix.size() + 8] == ':' && line.substr(prefix.size() + 9) == note)
      return true;
  }
  return false;
}

class D2CommTest : public ::testing::Test {
 protected:
  D2CommTest()
      : library_("TETHRA_D2XX_LIBRARY", kSimLibrary),
        devices_("TETHRA_SIM_USB", "VYX Wren|WR001|0403:F9D1|" + wren_.Url() +
                                       ";Other program|HELD1|0403:6001|busy;"
                                       "VYX HAWK|HK002|0403:F9D2|" +
                                       hawk_.Url()) {}

  void SetUp() override {
    ASSERT_TRUE(LoadD2XX());
    sim_ = ::dlopen(kSimLibrary, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(sim_, nullptr);
    inject_ = reinterpret_cast<decltype(inject_)>(::dlsym(sim_, "FTSIM_InjectStatus"));
    callCount_ = reinterpret_cast<decltype(callCount_)>(::dlsym(sim_, "FTSIM_CallCount"));
    reinterpret_cast<void (*)()>(::dlsym(sim_, "FTSIM_ResetCounts"))();
    LoggedLines().clear();
    SetD2LineWriter(CaptureLine);
  }
  void TearDown() override {
    SetD2LineWriter(nullptr);
    UnloadD2XX();
    if (sim_ != nullptr)
      ::dlclose(sim_);
  }

  uint32_t Calls(const char* entry) { return callCount_(entry); }
  void WaitForBytes(TD2Comm& comm, uint32_t n) {
    while (comm.BytesAvailable(n) < n)
      ASSERT_TRUE(comm.WaitForData(kWaitMs));
  }
  std::string ReadFrom(TD2Comm& comm, size_t n) {
    std::string data;
    data.reserve(n);
    uint8_t buffer[65536];
    while (data.size() < n) {
      if (comm.Buffered() == 0 && !comm.WaitForData(kWaitMs))
        break;
      const uint32_t got =
          comm.ReadBuffer(buffer, static_cast<uint32_t>(std::min(sizeof buffer, n - data.size())));
      data.append(reinterpret_cast<char*>(buffer), got);
    }
    return data;
  }

  TRfc2217TestPeer wren_;
  TRfc2217TestPeer hawk_;
  TScopedEnv library_;
  TScopedEnv devices_;
  void* sim_ = nullptr;
  void (*inject_)(const char*, FT_STATUS, uint32_t) = nullptr;
  uint32_t (*callCount_)(const char*) = nullptr;
};

TEST_F(D2CommTest, EnumerationListsTheBusyDeviceButCannotOpenIt) {
  DWORD count = 0;
  ASSERT_EQ(D2XX().ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  ASSERT_EQ(count, 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"VYX Wren", "WR001"}, {"Other program", "HELD1"}, {"VYX HAWK", "HK002"}};
  for (uintptr_t i = 0; i < count; ++i) {
    char text[64] = {};
    ASSERT_EQ(D2XX().ListDevicesByIndex(reinterpret_cast<void*>(i), text,
                                        FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_OK);
    EXPECT_STREQ(text, expected[i].first);
    ASSERT_EQ(D2XX().ListDevicesByIndex(reinterpret_cast<void*>(i), text,
                                        FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    EXPECT_STREQ(text, expected[i].second);
  }
  const std::pair<int, FT_STATUS> opens[] = {
      {0, FT_OK}, {1, FT_DEVICE_NOT_OPENED}, {2, FT_OK}, {3, FT_DEVICE_NOT_FOUND}};
  for (const auto& [index, status] : opens) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(D2XX().Open(index, &handle), status) << index;
    if (status == FT_OK) {
      EXPECT_EQ(D2XX().Close(handle), FT_OK);
    }
  }
}

TEST_F(D2CommTest, DeviceOpensByIndexSerialNumberOrDescription) {
  TD2Comm comm;
  comm.OpenByIndex(2);
  ASSERT_TRUE(comm.IsOpen());
  EXPECT_EQ(comm.DeviceDescription(), "VYX HAWK");
  EXPECT_EQ(comm.Mode(), TD2Comm::kByIndex);
  EXPECT_EQ(comm.Index(), 2);
  EXPECT_EQ(hawk_.Connections(), 1);

  comm.OpenBySerialNumber("WR001");
  ASSERT_TRUE(comm.IsOpen());
  EXPECT_EQ(comm.Mode(), TD2Comm::kBySerialNumber);
  EXPECT_EQ(comm.Identity(), "WR001");
  EXPECT_EQ(wren_.Connections(), 1);

  comm.OpenByDescription("VYX HAWK");
  ASSERT_TRUE(comm.IsOpen());
  EXPECT_EQ(comm.Mode(), TD2Comm::kByDescription);
  EXPECT_EQ(comm.DeviceDescription(), "VYX HAWK");
  EXPECT_EQ(hawk_.Connections(), 2);

  EXPECT_TRUE(Logged("Open By Index: 2"));
  EXPECT_TRUE(Logged("Open By SS: WR001"));
  EXPECT_TRUE(Logged("Open By Desc: VYX HAWK"));
  EXPECT_TRUE(Logged("Td2Comm.create"));
}

TEST_F(D2CommTest, FailedOpensLeaveThePortClosedWithTheDriversReason) {
  struct Case {
    const char* name;
    std::function<void(TD2Comm&)> open;
    const char* text;
  };
  const Case cases[] = {
      {"busy device", [](TD2Comm& c) { c.OpenByIndex(1); }, "Device Not Opened."},
      {"no such serial", [](TD2Comm& c) { c.OpenBySerialNumber("NOPE"); }, "Device Not Found."},
      {"no such index", [](TD2Comm& c) { c.OpenByIndex(9); }, "Device Not Found."},
  };
  for (const Case& c : cases) {
    TD2Comm comm;
    c.open(comm);
    EXPECT_FALSE(comm.IsOpen()) << c.name;
    EXPECT_EQ(LastD2XXErrorText(), c.text) << c.name;
    EXPECT_EQ(LastD2XXErrorOperation(), "Unable to open") << c.name;
    // A closed port does nothing and raises nothing.
    comm.WriteString("x");
    EXPECT_EQ(comm.ReadByte(), 0);
    EXPECT_FALSE(comm.DataWaiting());
  }
}

TEST_F(D2CommTest, EepromFieldsReadInEitherProgramDataLayout) {
  struct Case {
    const char* version;
    bool old;
  };
  const Case cases[] = {{"0x00030214", false}, {"0x00020c00", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TScopedEnv version("TETHRA_SIM_D2XX_VERSION", c.version);
    UnloadD2XX();
    ASSERT_TRUE(LoadD2XX());
    EXPECT_EQ(IsOldD2XXLibrary(D2XXLibraryVersion()), c.old);
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(D2XX().Open(2, &handle), FT_OK);
    TD2EepromInfo info;
    EXPECT_EQ(ReadDeviceEEPROM(handle, info), FT_OK);
    EXPECT_EQ(info.vendorId, 0x0403);
    EXPECT_EQ(info.productId, 0xF9D2);
    EXPECT_EQ(info.description, "VYX HAWK");
    EXPECT_EQ(info.serialNumber, "HK002");
    EXPECT_EQ(info.manufacturer, "FTDI");
    EXPECT_EQ(info.manufacturerId, "FT");
    EXPECT_EQ(info.usbVersion, 0x0200);
    EXPECT_EQ(D2XX().Close(handle), FT_OK);
  }
}

TEST_F(D2CommTest, OpenAppliesTheStoredSettingsInTheirOrder) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  ASSERT_TRUE(wren_.WaitForCommand({telnet::kSetControl, "\x0c"}, kWaitMs));
  const Command dataSize{telnet::kSetDataSize, "\x08"}, parity{telnet::kSetParity, "\x01"},
      stopSize{telnet::kSetStopSize, "\x01"}, noFlow{telnet::kSetControl, "\x01"};
  const std::vector<Command> expected = {
      {telnet::kSetControl, "\x06"},          // break off
      {telnet::kSetBaudRate, Be32(250000)},   // the rate
      {telnet::kSetBaudRate, Be32(2000000)},  // then divisor 1
      dataSize,
      parity,
      stopSize,  // parity
      dataSize,
      parity,
      stopSize,  // stop bits
      dataSize,
      parity,
      stopSize,  // word length
      noFlow,
      noFlow,
      noFlow,                         // XON, XOFF, flow-control mode
      {telnet::kSetControl, "\x09"},  // DTR off
      {telnet::kSetControl, "\x0c"},  // RTS off
  };
  EXPECT_EQ(wren_.Commands(), expected);
  EXPECT_EQ(Calls("FT_SetTimeouts"), 2u);
}

TEST_F(D2CommTest, RateSetWhileClosedIsAppliedAtTheNextOpenBeforeTheDivisor) {
  TD2Comm comm;
  comm.SetBaudRate(115200);
  EXPECT_EQ(Calls("FT_SetBaudRate"), 0u);
  EXPECT_EQ(comm.BaudRate(), 115200u);
  comm.OpenBySerialNumber("WR001");
  ASSERT_TRUE(wren_.WaitForCommand({telnet::kSetControl, "\x0c"}, kWaitMs));
  const std::vector<Command> commands = wren_.Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[1], (Command{telnet::kSetBaudRate, Be32(115200)}));
  EXPECT_EQ(commands[2], (Command{telnet::kSetBaudRate, Be32(2000000)}));
  comm.Close();
  EXPECT_EQ(comm.BaudRate(), static_cast<uint32_t>(-1));
}

TEST_F(D2CommTest, UnchangedLineStatesDoNotCallTheDriver) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  const uint32_t setDtr = Calls("FT_SetDtr"), setRts = Calls("FT_SetRts");
  comm.SetDTR(true);
  comm.SetDTR(true);
  comm.SetRTS(true);
  comm.SetRTS(true);
  EXPECT_EQ(Calls("FT_SetDtr"), setDtr + 1);
  EXPECT_EQ(Calls("FT_SetRts"), setRts + 1);
  EXPECT_TRUE(comm.DTRState());
  const uint32_t divisor = Calls("FT_SetDivisor");
  comm.SetDivisor(1);
  EXPECT_EQ(Calls("FT_SetDivisor"), divisor);
  EXPECT_TRUE(wren_.WaitForCommand({telnet::kSetControl, "\x0b"}, kWaitMs));
}

TEST_F(D2CommTest, FailedSettingKeepsTheOldValueWhileOpen) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  inject_("FT_SetDtr", FT_IO_ERROR, 1);
  comm.SetDTR(true);
  EXPECT_FALSE(comm.DTRState());
  EXPECT_EQ(LastD2XXErrorOperation(), "Unable to set DTR");
  inject_("FT_SetDataCharacteristics", FT_INVALID_PARAMETER, 1);
  comm.SetWordLength(7);
  EXPECT_EQ(LastD2XXErrorOperation(), "Unable to set device characteristics");
  comm.SetDTR(true);  // the next try goes to the driver again
  EXPECT_TRUE(comm.DTRState());
}

TEST_F(D2CommTest, BytesCrossBothWaysAndPeekGivesZeroBeyondTheData) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  EXPECT_EQ(comm.ReadByte(), 0);
  EXPECT_EQ(comm.PeekByte(1), 0);

  test::WriteAllTo(wren_.LineFd(), "ab\xff"s);
  WaitForBytes(comm, 3);
  EXPECT_EQ(comm.PeekByte(3), 0xff);
  EXPECT_EQ(comm.PeekByte(4), 0);
  EXPECT_EQ(comm.ReadByte(), 'a');
  EXPECT_TRUE(comm.DataWaiting());

  comm.WriteString("\xff\x00z"s);
  comm.WriteByte(0xfe);
  EXPECT_EQ(ReadExactly(wren_.LineFd(), 4, kWaitMs), "\xff\x00z\xfe"s);
}

// A reply is read byte by byte: bytes the port already holds come without a call into the
// library, and the next byte after them is fetched from the device again.
TEST_F(D2CommTest, BufferedBytesAreReadWithoutAskingTheDevice) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  const std::string reply = test::MegabyteOfTestData().substr(0, 200);
  test::WriteAllTo(wren_.LineFd(), reply);
  WaitForBytes(comm, static_cast<uint32_t>(reply.size()));
  const char* entries[] = {"FT_GetStatus", "FT_GetQueueStatus", "FT_Read"};
  uint32_t before[3];
  for (int i = 0; i < 3; ++i)
    before[i] = Calls(entries[i]);
  std::string read;
  for (size_t i = 0; i < reply.size(); ++i)
    read += static_cast<char>(comm.ReadByte());
  EXPECT_TRUE(read == reply);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Calls(entries[i]), before[i]) << entries[i];

  test::WriteAllTo(wren_.LineFd(), "n"s);
  ASSERT_TRUE(comm.WaitForData(kWaitMs));
  EXPECT_EQ(comm.ReadByte(), 'n');
  EXPECT_EQ(comm.ReadByte(), 0);
}

TEST_F(D2CommTest, WaitBlocksOnTheReceiveEventInsteadOfAskingTheQueue) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  ASSERT_TRUE(comm.IsOpen());
  EXPECT_EQ(Calls("FT_SetEventNotification"), 1u);

  // A silent unit: the wait asks the queue once per 10 ms slice at most, not every millisecond.
  const uint32_t before = Calls("FT_GetQueueStatus");
  EXPECT_FALSE(comm.WaitForData(300));
  EXPECT_LE(Calls("FT_GetQueueStatus") - before, 300u / 10 + 3);

  // Bytes sent while the port waits wake it.
  std::thread sender([&] { test::WriteAllTo(wren_.LineFd(), "xyz"s); });
  WaitForBytes(comm, 3);
  sender.join();
  EXPECT_EQ(ReadFrom(comm, 3), "xyz");

  // Without the event (a library that lacks it or refuses it) the wait still sees the bytes.
  comm.Close();
  inject_("FT_SetEventNotification", FT_NOT_SUPPORTED, 1);
  comm.OpenBySerialNumber("WR001");
  ASSERT_TRUE(comm.IsOpen());
  test::WriteAllTo(wren_.LineFd(), "pq"s);
  WaitForBytes(comm, 2);
  EXPECT_EQ(ReadFrom(comm, 2), "pq");
}

TEST_F(D2CommTest, PurgeInputDropsTheBufferAndTheUnitsQueue) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  test::WriteAllTo(wren_.LineFd(), "stale");
  ASSERT_TRUE(comm.WaitForData(kWaitMs));
  comm.FillBuffer();
  comm.PurgeInput();
  EXPECT_EQ(comm.BytesAvailable(1), 0u);
  EXPECT_TRUE(wren_.WaitForCommand({telnet::kPurgeData, "\x01"}, kWaitMs));
  comm.PurgeOutput();
  EXPECT_TRUE(wren_.WaitForCommand({telnet::kPurgeData, "\x02"}, kWaitMs));
}

TEST_F(D2CommTest, CtsAndDsrComeFromTheModemStatus) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  EXPECT_FALSE(comm.GetCTS());
  wren_.NotifyModemState(telnet::kModemCts | telnet::kModemDsr);
  test::WriteAllTo(wren_.LineFd(), "!");  // arrives after the notification
  WaitForBytes(comm, 1);
  EXPECT_TRUE(comm.GetCTS());
  EXPECT_TRUE(comm.DSR());
}

TEST_F(D2CommTest, PulledAndReplugedDeviceIsReopenedAndResynchronised) {
  TD2Comm comm;
  int reconnects = 0;
  comm.SetReconnectCallback([&] { ++reconnects; });
  comm.OpenBySerialNumber("WR001");
  comm.SetBaudRate(19200);
  ASSERT_TRUE(wren_.WaitForCommand({telnet::kSetBaudRate, Be32(19200)}, kWaitMs));

  wren_.Unplug();
  wren_.Replug();
  wren_.ClearCommands();
  comm.WriteString("x");
  EXPECT_EQ(reconnects, 1);
  EXPECT_TRUE(comm.IsOpen());
  EXPECT_EQ(wren_.Connections(), 2);
  EXPECT_EQ(LastD2XXErrorText(), "General IO Error.");
  EXPECT_EQ(ReadExactly(wren_.LineFd(), 1, kWaitMs), "x");
  // The reopened device runs at the rate it had.
  EXPECT_TRUE(wren_.WaitForCommand({telnet::kSetBaudRate, Be32(19200)}, kWaitMs));
  EXPECT_EQ(comm.BaudRate(), 19200u);
  EXPECT_TRUE(Logged("Close Port"));
}

TEST_F(D2CommTest, DeviceThatStaysAwayIsReportedLost) {
  TD2Comm comm;
  int reconnects = 0;
  comm.SetReconnectCallback([&] { ++reconnects; });
  comm.OpenBySerialNumber("WR001");
  wren_.Unplug();
  comm.WriteString("x");
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_EQ(reconnects, 0);
  EXPECT_EQ(LastD2XXErrorText(), "Device Not Found.");
  EXPECT_TRUE(std::find(LoggedLines().begin(), LoggedLines().end(), "Connection Lost") !=
              LoggedLines().end());
  EXPECT_FALSE(comm.WaitForData(5));
}

TEST_F(D2CommTest, StatusAboveIoErrorDoesNotReopen) {
  TD2Comm comm;
  int reconnects = 0;
  comm.SetReconnectCallback([&] { ++reconnects; });
  comm.OpenBySerialNumber("WR001");
  inject_("FT_GetStatus", FT_INVALID_PARAMETER, 1);
  comm.WriteString("y");
  EXPECT_EQ(LastD2XXErrorText(), "Invalid Parameter.");
  EXPECT_EQ(reconnects, 0);
  EXPECT_EQ(wren_.Connections(), 1);
  EXPECT_TRUE(comm.IsOpen());
  EXPECT_EQ(ReadExactly(wren_.LineFd(), 1, kWaitMs), "y");
}

TEST_F(D2CommTest, UnknownStatusIsReportedByNumber) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  inject_("FT_SetBaudRate", FT_NOT_SUPPORTED, 1);
  comm.SetBaudRate(9600);
  EXPECT_EQ(LastD2XXErrorCode(), 17u);
  EXPECT_EQ(LastD2XXErrorText(), "ERROR CODE 17");
  EXPECT_EQ(LastD2XXErrorOperation(), "Unable to set baud rate");
  EXPECT_EQ(comm.BaudRate(), 9600u);
}

TEST(D2XXStatusTexts, EachStatusHasItsText) {
  const std::pair<FT_STATUS, const char*> cases[] = {
      {0, "Sucessful"},          {1, "Invalid Handle."},
      {2, "Device Not Found."},  {3, "Device Not Opened."},
      {4, "General IO Error."},  {5, "Insufficient Resources."},
      {6, "Invalid Parameter."}, {7, "ERROR CODE 7"},
      {17, "ERROR CODE 17"},     {4294967295u, "ERROR CODE 4294967295"}};
  for (const auto& [status, text] : cases)
    EXPECT_EQ(D2XXStatusText(status), text);
}

TEST_F(D2CommTest, MegabyteCrossesByteExactInBothDirections) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  const std::string data = test::MegabyteOfTestData();
  std::thread unit([&] { test::WriteAllTo(wren_.LineFd(), data); });
  const std::string received = ReadFrom(comm, data.size());
  unit.join();
  EXPECT_TRUE(received == data) << "received " << received.size() << " bytes";

  std::string atUnit;
  std::thread reader([&] { atUnit = ReadExactly(wren_.LineFd(), data.size(), kWaitMs); });
  comm.WriteString(data);
  reader.join();
  EXPECT_TRUE(atUnit == data) << "unit got " << atUnit.size() << " bytes";
}

// The bridge holds every partial packet for its latency timer; the port sets it at each open and
// the library passes it on to the unit behind the bridge.
TEST_F(D2CommTest, LatencyTimerIsSetAtEachOpenAndReportedByTheDevice) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  EXPECT_EQ(comm.DeviceLatencyTimer(), std::optional<uint8_t>(16)) << "the bridge's default";
  EXPECT_EQ(Calls("FT_SetLatencyTimer"), 0u) << "nothing set, nothing changed";

  comm.SetLatencyTimer(5);
  EXPECT_EQ(comm.DeviceLatencyTimer(), std::optional<uint8_t>(5));
  EXPECT_TRUE(wren_.WaitForCommand({telnet::kSignature, "ftd2xx-sim latency-timer 5"}, kWaitMs));

  comm.Close();
  EXPECT_EQ(comm.DeviceLatencyTimer(), std::nullopt);
  wren_.ClearCommands();
  comm.OpenBySerialNumber("WR001");
  EXPECT_EQ(comm.DeviceLatencyTimer(), std::optional<uint8_t>(5)) << "applied again";
  EXPECT_EQ(Calls("FT_SetLatencyTimer"), 2u);
}

TEST_F(D2CommTest, RefusedLatencyTimerLeavesThePortWorkingAndTheLastErrorAlone) {
  TD2Comm comm;
  comm.OpenBySerialNumber("WR001");
  ReportD2XXError("earlier", FT_DEVICE_NOT_FOUND);
  inject_("FT_SetLatencyTimer", FT_IO_ERROR, 1);
  comm.SetLatencyTimer(2);
  EXPECT_TRUE(comm.IsOpen());
  EXPECT_EQ(comm.DeviceLatencyTimer(), std::optional<uint8_t>(16));
  EXPECT_EQ(LastD2XXErrorOperation(), "earlier");
  comm.SetLatencyTimer(1);  // below what the bridge takes
  EXPECT_EQ(comm.DeviceLatencyTimer(), std::optional<uint8_t>(16));
  comm.WriteString("ping");
  EXPECT_EQ(ReadExactly(wren_.LineFd(), 4, kWaitMs), "ping");
}

TEST_F(D2CommTest, LibraryWithoutTheLatencyCallsOpensAndKeepsTheBridgesTimer) {
  UnloadD2XX();
  TScopedEnv older("TETHRA_D2XX_LIBRARY", TETHRA_LIB_DIR "/libftd2xx-sim-nolatency.so");
  ASSERT_TRUE(LoadD2XX());
  EXPECT_EQ(D2XX().SetLatencyTimer, nullptr);
  EXPECT_EQ(D2XX().GetLatencyTimer, nullptr);
  TD2Comm comm;
  comm.SetLatencyTimer(2);
  comm.OpenBySerialNumber("WR001");
  ASSERT_TRUE(comm.IsOpen());
  EXPECT_EQ(comm.DeviceLatencyTimer(), std::nullopt);
  comm.WriteString("ping");
  EXPECT_EQ(ReadExactly(wren_.LineFd(), 4, kWaitMs), "ping");
  for (const Command& command : wren_.Commands())
    EXPECT_NE(command.code, telnet::kSignature);
  comm.Close();
  UnloadD2XX();
}

TEST(D2XXBinding, MissingLibraryRefusesThePortWithoutCrashing) {
  const char* const libraries[] = {"/nonexistent/libftd2xx.so", "libm.so.6"};
  for (const char* library : libraries) {
    SCOPED_TRACE(library);
    TScopedEnv named("TETHRA_D2XX_LIBRARY", library);
    UnloadD2XX();
    EXPECT_FALSE(LoadD2XX());
    EXPECT_FALSE(D2XXLoaded());
    try {
      TD2Comm comm;
      ADD_FAILURE() << "constructed without drivers";
    } catch (const EWrenDriversNotFound& e) {
      EXPECT_EQ(e.Message(), "Unable to load FT2dxx Drivers");
      EXPECT_TRUE((std::is_base_of_v<EICDException, EWrenDriversNotFound>));
    }
  }
}

}  // namespace
}  // namespace tethra
