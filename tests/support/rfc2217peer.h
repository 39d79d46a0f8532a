// A loop-back RFC 2217 server for tests of the simulated D2XX devices: it answers the
// COM-PORT-OPTION the way a network serial server does, records every command it receives,
// and relays data between the client and a socket that stands for the serial line (the test
// holds the other end). It can be unplugged (connection and listener dropped) and plugged in
// again on the same port.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/telnetcodec.h"

namespace tethra::test {

class TRfc2217TestPeer {
 public:
  struct TCommand {
    uint8_t code;  // client code (telnet::kSetBaudRate, ...)
    std::string value;
    bool operator==(const TCommand&) const = default;
  };

  TRfc2217TestPeer();
  ~TRfc2217TestPeer();
  TRfc2217TestPeer(const TRfc2217TestPeer&) = delete;
  TRfc2217TestPeer& operator=(const TRfc2217TestPeer&) = delete;

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  // The test's end of the serial line.
  int LineFd() const { return lineTest_; }

  void Unplug();
  void Replug();
  void NotifyModemState(uint8_t state);

  std::vector<TCommand> Commands();
  void ClearCommands();
  // Waits until the command has been received (since the last ClearCommands).
  bool WaitForCommand(const TCommand& command, int timeoutMs);
  int Connections();
  // Waits until the current client has gone (after the client closed its side).
  bool WaitForDisconnect(int timeoutMs);

 private:
  void Listen();
  void Loop();
  void RunInLoop(std::function<void()> action);
  void Accept();
  void ServeClient();
  void DropClient();
  void Handle(const telnet::TTelnetEvent& event);
  void Send(const std::string& bytes);

  int port_ = 0;
  int listener_ = -1;
  int client_ = -1;
  int lineTest_ = -1;
  int lineServer_ = -1;
  int wake_ = -1;
  bool stopping_ = false;
  telnet::TTelnetDecoder decoder_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> actions_;
  std::vector<TCommand> commands_;
  int connections_ = 0;
  bool clientConnected_ = false;
  std::thread thread_;
};

}  // namespace tethra::test
