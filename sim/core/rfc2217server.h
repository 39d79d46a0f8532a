// A network serial port (Telnet with the COM-PORT-OPTION) that serves one simulated device on a
// loopback TCP port, one client at a time. Rate, DTR, RTS and purges from the client reach the
// device; data goes both ways with 0xFF doubled; modem-state changes are notified. A second
// client is refused while one is connected, and every client while the device is unplugged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/telnetcodec.h"

namespace tethra::sim {

// What the server drives. Every call may come from the server's thread.
class IServedDevice {
 public:
  virtual ~IServedDevice() = default;
  virtual bool Available() const = 0;  // false: unplugged, connections are closed
  virtual void Connected(int64_t nowMs) = 0;
  virtual void Disconnected() = 0;
  virtual void Received(std::string_view data, double nowMs) = 0;
  virtual void SetBaud(uint32_t baud) = 0;
  virtual void SetDtr(bool on, int64_t nowMs) = 0;
  virtual void SetRts(bool on) = 0;
  virtual void PurgeToClient() = 0;
  virtual void Tick(int64_t nowMs) = 0;
  // Times to a fraction of a millisecond (MonotonicExactMs).
  virtual std::string TakeOutput(double nowMs) = 0;
  virtual std::optional<double> NextWakeMs() const = 0;
  virtual uint8_t ModemState() const = 0;  // telnet::kModem* bits
  // The client named the latency timer of the USB bridge in front of the device.
  virtual void SetBridgeLatency(uint8_t /*ms*/) {}
};

class TRfc2217Server {
 public:
  explicit TRfc2217Server(IServedDevice& device) : device_(device) {}
  ~TRfc2217Server();
  TRfc2217Server(const TRfc2217Server&) = delete;
  TRfc2217Server& operator=(const TRfc2217Server&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port) and starts serving; std::system_error when
  // the port cannot be had.
  void Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return port_; }
  // Has the server look at the device again (output queued or plug state changed elsewhere).
  void Wake();
  bool ClientConnected() const { return client_.load() >= 0; }

 private:
  struct TClientState;

  void Run();
  void Drop(std::unique_ptr<TClientState>& state);
  void ReadClient(TClientState& state);
  void HandleEvent(TClientState& state, const telnet::TTelnetEvent& event);
  void HandleNegotiation(TClientState& state, uint8_t verb, uint8_t option);
  void HandleComPort(TClientState& state, const telnet::TComPortMessage& message);
  uint8_t ControlAnswer(TClientState& state, uint8_t value);
  void FlushOutput(TClientState& state);

  IServedDevice& device_;
  int listen_ = -1;
  int wake_ = -1;
  std::atomic<int> client_{-1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tethra::sim
