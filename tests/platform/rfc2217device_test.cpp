// The network serial port client against a loop-back RFC 2217 server.
#include "platform/rfc2217device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/applicationinfo.h"
#include "platform/clock.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/rfc2217peer.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using namespace std::string_literals;
using test::ReadExactly;
using test::TRfc2217TestPeer;
using Command = TRfc2217TestPeer::TCommand;

// Upper bound for each wait on the peer or the device. A test goes on as soon as what it waits for
// happens.
constexpr int kWaitMs = 5000;

// Four bytes, most significant first, the form the baud rate takes in the command. For example,
// 250000 = 0x0003D090 gives 00 03 D0 90.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

TEST(Rfc2217Url, AcceptsHostAndPortOnly) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    const char* port;
  };
  // Both host and port are required, and the port must be all digits within 1..65535. An IPv6 host
  // comes in brackets and is returned without them, and a trailing slash is accepted.
  const Case cases[] = {
      {"rfc2217://127.0.0.1:4001", true, "127.0.0.1", "4001"},
      {"rfc2217://unit.local:7000/", true, "unit.local", "7000"},
      {"rfc2217://[::1]:9000", true, "::1", "9000"},
      {"rfc2217://host", false, "", ""},
      {"rfc2217://:80", false, "", ""},
      {"rfc2217://host:0", false, "", ""},
      {"rfc2217://host:65536", false, "", ""},
      {"rfc2217://host:12a", false, "", ""},
      {"tcp://host:80", false, "", ""},
      {"rfc2217://[::1:9000", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string host, port;
    EXPECT_EQ(ParseRfc2217Url(c.url, host, port), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// Each test opens a device on its own loop-back peer. SetUp asserts that Open succeeded, so test
// bodies may use device_ directly.
class Rfc2217DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = TRfc2217Device::Open(peer_.Url());
    ASSERT_NE(device_, nullptr);
  }
  std::string ReadFromDevice(size_t count) {
    std::string data;
    uint8_t buffer[4096];
    // Reads until count bytes have arrived or a wait of kWaitMs passes with nothing readable, so a
    // short result means the data never came. Each read is capped at what is still wanted.
    while (data.size() < count && device_->WaitReadable(kWaitMs)) {
      const size_t n = device_->Read(buffer, std::min(sizeof buffer, count - data.size()));
      data.append(reinterpret_cast<char*>(buffer), n);
    }
    return data;
  }

  TRfc2217TestPeer peer_;
  std::unique_ptr<TRfc2217Device> device_;
};

TEST_F(Rfc2217DeviceTest, ConfigureSendsRateFormatAndLinesInOrder) {
  ASSERT_TRUE(device_->Configure(250000, false, true));
  // The last command expected is awaited first, so Commands() holds the whole sequence by the time
  // it is compared.
  ASSERT_TRUE(peer_.WaitForCommand({telnet::kSetControl, "\x0b"}, kWaitMs));
  const std::vector<Command> expected = {
      {telnet::kSetBaudRate, Be32(250000)}, {telnet::kSetDataSize, "\x08"},
      {telnet::kSetParity, "\x01"},         {telnet::kSetStopSize, "\x01"},
      {telnet::kSetControl, "\x01"},        {telnet::kSetModemStateMask, "\xff"s},
      {telnet::kSetControl, "\x09"},        {telnet::kSetControl, "\x0b"},
  };
  EXPECT_EQ(peer_.Commands(), expected);
}

TEST_F(Rfc2217DeviceTest, RateChangeRaisesDtrAndLowersRts) {
  ASSERT_TRUE(device_->ChangeBaudRate(19200));
  // Waiting for the final control command means the rate and both line changes have all arrived.
  ASSERT_TRUE(peer_.WaitForCommand({telnet::kSetControl, "\x0c"}, kWaitMs));
  const std::vector<Command> expected = {{telnet::kSetBaudRate, Be32(19200)},
                                         {telnet::kSetControl, "\x08"},
                                         {telnet::kSetControl, "\x0c"}};
  EXPECT_EQ(peer_.Commands(), expected);
}

TEST_F(Rfc2217DeviceTest, BytesOfEveryValueCrossBothWays) {
  std::string all;
  // All 256 byte values, then three 0xFF bytes. 0xFF is Telnet's IAC and must be doubled on the
  // wire and undoubled on receipt, so a run of them checks escaping in both directions.
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  all += "\xff\xff\xff"s;
  ASSERT_EQ(device_->Write(reinterpret_cast<const uint8_t*>(all.data()), all.size()), all.size());
  // The peer's line fd carries the undoubled bytes, so they must match what was written exactly.
  EXPECT_EQ(ReadExactly(peer_.LineFd(), all.size(), kWaitMs), all);
  test::WriteAllTo(peer_.LineFd(), all);
  EXPECT_EQ(ReadFromDevice(all.size()), all);
}

TEST_F(Rfc2217DeviceTest, ReceivePurgeDropsWhatTheLineSentBefore) {
  test::WriteAllTo(peer_.LineFd(), "stale");
  // Waits until the stale bytes are buffered locally, so the purge has something to drop.
  // Afterwards nothing is pending and the server has also received a purge command.
  ASSERT_TRUE(device_->WaitReadable(kWaitMs));
  ASSERT_TRUE(device_->PurgeInput());
  EXPECT_EQ(device_->Pending(), 0u);
  EXPECT_TRUE(peer_.WaitForCommand({telnet::kPurgeData, "\x01"}, kWaitMs));
  test::WriteAllTo(peer_.LineFd(), "fresh");
  EXPECT_EQ(ReadFromDevice(5), "fresh");
}

TEST_F(Rfc2217DeviceTest, CtsFollowsTheModemStateNotifications) {
  bool cts = true;
  // Before any modem-state notification, CTS reads false.
  ASSERT_TRUE(device_->GetCts(cts));
  EXPECT_FALSE(cts);
  peer_.NotifyModemState(telnet::kModemCts | telnet::kModemDeltaCts);
  // Data sent after the notification arrives after it: once it is here, so is the state.
  test::WriteAllTo(peer_.LineFd(), "!");
  EXPECT_EQ(ReadFromDevice(1), "!");
  ASSERT_TRUE(device_->GetCts(cts));
  EXPECT_TRUE(cts);
}

TEST_F(Rfc2217DeviceTest, ServerGoneEndsTheConnection) {
  peer_.Unplug();
  uint8_t byte = 0x55;
  device_->Write(&byte, 1);  // may still be accepted locally; the failure shows on reading
  // A short wait is enough to notice the closed connection. After it, writes and settings fail.
  EXPECT_FALSE(device_->WaitReadable(50));
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_EQ(device_->Write(&byte, 1), 0u);
  EXPECT_FALSE(device_->SetDtr(true));
}

TEST(Rfc2217DeviceOpen, FailsWithoutAServerOrWhenItHangsUp) {
  // A port that was just free: nobody listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  EXPECT_EQ(TRfc2217Device::Open(url), nullptr);

  // A server that takes the connection and closes it without a word.
  ASSERT_EQ(::listen(probe, 1), 0);
  // One connection is accepted and closed at once, so Open sees the server hang up before any
  // reply and returns nullptr.
  std::thread hangUp([probe] { ::close(::accept(probe, nullptr, nullptr)); });
  EXPECT_EQ(TRfc2217Device::Open(url), nullptr);
  hangUp.join();
  ::close(probe);
}

// ---- a peer that never stops sending ----------------------------------------------------------

int idleCalls = 0;
// The idle callback only counts, so a test can tell whether the device ran it while waiting.
void CountIdleCall() {
  ++idleCalls;
}

// The idle hook counts its calls for the length of a test.
class TCountedIdleHook {
 public:
  // Resets the count and installs the callback on the application-wide TApplicationInfo. The
  // destructor removes it, so later tests run without it.
  TCountedIdleHook() {
    idleCalls = 0;
    TApplicationInfo::Instance().SetIdleCallback(CountIdleCall);
  }
  ~TCountedIdleHook() { TApplicationInfo::Instance().SetIdleCallback(nullptr); }
  TCountedIdleHook(const TCountedIdleHook&) = delete;
  TCountedIdleHook& operator=(const TCountedIdleHook&) = delete;
};

using TFlood = test::THostileRfc2217Peer::TFlood;

// One hostile-peer kind per instance, with the name that labels the instance.
struct FloodCase {
  const char* name;
  TFlood flood;
  bool carriesData;  // whether the flood is data the client must hold for reading
};

class Rfc2217FloodTest : public ::testing::TestWithParam<FloodCase> {};

TEST_P(Rfc2217FloodTest, StaysBoundedMeetsItsDeadlinesAndClosesInTime) {
  constexpr int kDeadlineMs = 200;
  // Generous for a loaded machine, and far below "as long as the peer sends".
  constexpr int64_t kLateMs = 1500;
  TCountedIdleHook idle;
  test::THostileRfc2217Peer peer(GetParam().flood);
  std::unique_ptr<TRfc2217Device> device = TRfc2217Device::Open(peer.Url());
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Configure(115200, true, false)) << "settings are answered amid the flood";
  // The test waits for at least one flooded byte before measuring anything.
  ASSERT_TRUE(peer.WaitForFlood(1, kWaitMs));

  // Taking in what arrives, many times over the receive capacity, never holds more than it.
  for (int round = 0; round < 64 && device->Buffered() < TRfc2217Device::kReceiveCapacity;
       ++round) {
    const uint64_t flooded = peer.FloodedBytes();
    EXPECT_LE(device->Pending(), TRfc2217Device::kReceiveCapacity);
    if (!GetParam().carriesData && peer.FloodedBytes() > 8 * TRfc2217Device::kReceiveCapacity)
      break;
    peer.WaitForFlood(flooded + 1, kWaitMs);
  }
  EXPECT_TRUE(device->IsConnected());
  if (GetParam().carriesData) {
    // Data floods fill the buffer exactly to kReceiveCapacity and the connection stays up.
    EXPECT_EQ(device->Buffered(), TRfc2217Device::kReceiveCapacity);
    // The bytes kept are the flood's own, in order.
    uint8_t head[4] = {};
    ASSERT_EQ(device->Read(head, sizeof head), sizeof head);
    if (GetParam().flood == TFlood::kData)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), "\x55\xaa\x0f\xc4"s);
    else
      EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), std::string(4, '\xff'));
  } else {
    // Option and subnegotiation storms are protocol traffic only, so nothing is buffered and
    // nothing is dropped.
    EXPECT_EQ(device->Buffered(), 0u);
    EXPECT_EQ(device->DroppedBytes(), 0u);
    // No data comes: a wait for it ends at its deadline, not when the peer stops.
    const int64_t start = MonotonicMs();
    EXPECT_FALSE(device->WaitReadable(kDeadlineMs));
    const int64_t waited = MonotonicMs() - start;
    // Up to 5 ms early is allowed for clock granularity. The upper bound shows that the flood does
    // not hold the wait open.
    EXPECT_GE(waited, kDeadlineMs - 5);
    EXPECT_LT(waited, kDeadlineMs + kLateMs);
    EXPECT_GT(idleCalls, 0) << "the idle hook runs between the waits";
  }
  // A setting waits for its answer amid the flood, reading past data that overruns the buffer,
  // then closing waits only so long.
  const int idleBefore = idleCalls;
  EXPECT_TRUE(device->SetBaudRate(57600));
  // The idle hook ran while SetBaudRate waited for its answer.
  EXPECT_GT(idleCalls, idleBefore);
  EXPECT_LE(device->Buffered(), TRfc2217Device::kReceiveCapacity);
  if (GetParam().carriesData) {
    // With the buffer already full, the data read while waiting for the answer has nowhere to go
    // and shows in DroppedBytes.
    EXPECT_GT(device->DroppedBytes(), 0u) << "bytes beyond the capacity are dropped and counted";
  }
  const int64_t start = MonotonicMs();
  // Destroying the device closes it. With the peer still flooding, this must end within
  // kCloseTimeoutMs plus the slack.
  device.reset();
  EXPECT_LT(MonotonicMs() - start, TRfc2217Device::kCloseTimeoutMs + kLateMs);
}

// The name field labels each instance, for example
// HostilePeers/Rfc2217FloodTest.StaysBoundedMeetsItsDeadlinesAndClosesInTime/Data.
INSTANTIATE_TEST_SUITE_P(HostilePeers, Rfc2217FloodTest,
                         ::testing::Values(FloodCase{"Data", TFlood::kData, true},
                                           FloodCase{"DoubledIac", TFlood::kIacIac, true},
                                           FloodCase{"OptionStorm", TFlood::kOptionStorm, false},
                                           FloodCase{"SubnegotiationStorm",
                                                     TFlood::kSubnegotiationStorm, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tethra
