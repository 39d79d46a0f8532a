// The COM port on a network serial port, against two RFC 2217 servers nobody here wrote:
// pyserial's own server side (its PortManager, driven by a small script) and ser2net. Each
// serves a pseudo-terminal made here; the test holds the terminal's "device" side. The port map
// entry for the COM port is a file holding the server's rfc2217:// URL.
#include <gtest/gtest.h>

#include <thread>

#include "driver/link/comport.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using namespace std::string_literals;
using test::ReadExactly;
using test::TChildProcess;
using test::TPtyPair;
using test::TScopedEnv;
using test::TTempDir;

constexpr int kWaitMs = 10000;
constexpr int kPortNumber = 5;

enum class Server { kPyserial, kSer2net };

std::string NameOf(const ::testing::TestParamInfo<Server>& info) {
  return info.param == Server::kPyserial ? "Pyserial" : "Ser2net";
}

class ComPortNetworkTest : public ::testing::TestWithParam<Server> {
 protected:
  ComPortNetworkTest() : portsDir_("TETHRA_PORTS_DIR", map_.Path()) {}

  void SetUp() override {
    const int serverPort = GetParam() == Server::kPyserial ? StartPyserial() : StartSer2net();
    if (!missing_.empty())
      GTEST_SKIP() << missing_;
    ASSERT_GT(serverPort, 0) << "the server did not start";
    test::WriteTextFile(map_.File("com" + std::to_string(kPortNumber)),
                        "rfc2217://127.0.0.1:" + std::to_string(serverPort) + "\n");
    port_.SetPortNumber(kPortNumber);
    port_.SetActive(true);
  }
  void TearDown() override { port_.SetActive(false); }

  int StartPyserial() {
    const std::string python = test::PythonWithPyserial();
    if (python.empty()) {
      missing_ = "no Python 3 with pyserial";
      return 0;
    }
    server_ = std::make_unique<TChildProcess>(std::vector<std::string>{
        python, TETHRA_SOURCE_DIR "/tests/support/rfc2217_pty_server.py", pty_.SlavePath()});
    std::string line;
    while (server_->ReadLine(line, kWaitMs)) {
      if (line.rfind("PORT ", 0) == 0)
        return std::stoi(line.substr(5));
    }
    return 0;
  }

  int StartSer2net() {
    // Port 0: ser2net listens on a free port, found afterwards from /proc. Its pid file is
    // written once it listens.
    const std::string config = map_.File("ser2net.yaml");
    const std::string pidFile = map_.File("ser2net.pid");
    test::WriteTextFile(config,
                        "%YAML 1.1\n---\nconnection: &unit\n"
                        "  accepter: telnet(rfc2217),tcp,127.0.0.1,0\n"
                        "  connector: serialdev," +
                            pty_.SlavePath() + ",9600n81,local\n");
    server_ = std::make_unique<TChildProcess>(
        std::vector<std::string>{"ser2net", "-n", "-u", "-c", config, "-P", pidFile});
    if (!server_->Started()) {
      missing_ = "ser2net is not installed";
      return 0;
    }
    if (!test::WaitForFile(pidFile, kWaitMs))
      return 0;
    return test::ListeningPortOf(server_->Pid());
  }

  std::string ReadFromPort(size_t n) {
    std::string data;
    data.reserve(n);
    while (data.size() < n) {
      const uint32_t available = port_.BytesAvailable(TComPort::kRingSize);
      if (available == 0 && !port_.WaitForData(kWaitMs))
        break;
      for (uint32_t i = 0; i < available && data.size() < n; ++i)
        data.push_back(static_cast<char>(port_.ReadByte()));
    }
    return data;
  }

  bool Pyserial() const { return GetParam() == Server::kPyserial; }

  TTempDir map_;
  TScopedEnv portsDir_;
  TPtyPair pty_;
  std::unique_ptr<TChildProcess> server_;
  std::string missing_;
  TComPort port_;
};

TEST_P(ComPortNetworkTest, BytesOfEveryValueCrossBothWays) {
  std::string all;
  for (int i = 255; i >= 0; --i)
    all.push_back(static_cast<char>(i));
  all += "\xff\xff\xf0\xff"s;
  port_.WriteString(all);
  port_.WriteByte(0xff);
  EXPECT_EQ(ReadExactly(pty_.MasterFd(), all.size() + 1, kWaitMs), all + "\xff"s);
  pty_.WriteAll(all);
  EXPECT_EQ(ReadFromPort(all.size()), all);
}

TEST_P(ComPortNetworkTest, RateChangesReachTheTerminal) {
  port_.SetBaudRate(250000);
  EXPECT_EQ(pty_.Speed(), 250000u);
  port_.SetBaudRate(19200);
  EXPECT_EQ(pty_.Speed(), 19200u);
  if (Pyserial()) {
    EXPECT_TRUE(server_->WaitForLine("BAUD 19200", kWaitMs));
  }
}

TEST_P(ComPortNetworkTest, PurgeDropsWhatTheDeviceSentBefore) {
  pty_.WriteAll("stale bytes");
  ASSERT_TRUE(port_.WaitForData(kWaitMs));
  port_.PurgeInput();
  EXPECT_EQ(port_.BytesAvailable(1), 0u);
  port_.PurgeOutput();
  if (Pyserial()) {
    EXPECT_TRUE(server_->WaitForLine("PURGE-IN", kWaitMs));
    EXPECT_TRUE(server_->WaitForLine("PURGE-OUT", kWaitMs));
  }
  pty_.WriteAll("fresh");
  EXPECT_EQ(ReadFromPort(5), "fresh");
}

TEST_P(ComPortNetworkTest, LineChangesReachTheServer) {
  port_.SetDTR(false);
  port_.SetRTS(true);
  port_.SetDTR(true);
  if (Pyserial()) {
    // The open lowered both lines and raised DTR; then the changes above, in order.
    EXPECT_TRUE(server_->WaitForLine("DTR 0", kWaitMs));
    EXPECT_TRUE(server_->WaitForLine("DTR 1", kWaitMs));
    EXPECT_TRUE(server_->WaitForLine("DTR 0", kWaitMs));
    EXPECT_TRUE(server_->WaitForLine("RTS 1", kWaitMs));
    EXPECT_TRUE(server_->WaitForLine("DTR 1", kWaitMs));
  }
  // ser2net drives a real port's lines; a pseudo-terminal has none, so there only the link
  // going on working afterwards is checked.
  port_.WriteString("after");
  EXPECT_EQ(ReadExactly(pty_.MasterFd(), 5, kWaitMs), "after");
  EXPECT_TRUE(port_.DTRState());
  EXPECT_TRUE(port_.RTSState());
}

TEST_P(ComPortNetworkTest, CtsFollowsTheServersModemState) {
  if (!Pyserial())
    GTEST_SKIP() << "ser2net reads CTS from the port, and a pseudo-terminal has none";
  EXPECT_FALSE(port_.GetCTS());
  server_->WriteLine("CTS 1");
  // The server sends the new state before any later data: once an echo has come back
  // through the terminal, the notification has arrived too.
  port_.WriteString("?");
  ASSERT_EQ(ReadExactly(pty_.MasterFd(), 1, kWaitMs), "?");
  pty_.WriteAll("!");
  ASSERT_EQ(ReadFromPort(1), "!");
  EXPECT_TRUE(port_.GetCTS());
}

TEST_P(ComPortNetworkTest, MegabyteCrossesByteExactInBothDirections) {
  const std::string data = test::MegabyteOfTestData();
  std::thread device([&] { pty_.WriteAll(data); });
  const std::string received = ReadFromPort(data.size());
  device.join();
  EXPECT_TRUE(received == data) << "received " << received.size() << " bytes";

  std::string atDevice;
  std::thread reader([&] { atDevice = ReadExactly(pty_.MasterFd(), data.size(), kWaitMs); });
  port_.WriteString(data);
  reader.join();
  EXPECT_TRUE(atDevice == data) << "device got " << atDevice.size() << " bytes";
}

TEST_P(ComPortNetworkTest, NetworkPortIsTrackedAndClosedCleanly) {
  EXPECT_TRUE(TPortTracker::Instance().IsOpen(kPortNumber));
  port_.SetActive(false);
  EXPECT_FALSE(TPortTracker::Instance().IsOpen(kPortNumber));
  if (Pyserial()) {
    EXPECT_TRUE(server_->WaitForLine("CLOSED", kWaitMs));
  }
  // The server takes a new client after a clean close.
  EXPECT_TRUE(IsPortAvailable(kPortNumber));
  port_.SetActive(true);
  pty_.WriteAll("again");
  EXPECT_EQ(ReadFromPort(5), "again");
}

INSTANTIATE_TEST_SUITE_P(Servers, ComPortNetworkTest,
                         ::testing::Values(Server::kPyserial, Server::kSer2net), NameOf);

}  // namespace
}  // namespace tethra
