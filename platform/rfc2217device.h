// A network serial port: a Telnet connection with the COM-PORT-OPTION (RFC 2217) to a server
// that owns the real (or simulated) serial line: ser2net, other terminal servers, the simulator.
//
// Settings that change what the line carries (rate, data format, purges) wait for the server's
// answer, so that once they return the server has applied them; modem-line changes are sent and
// not waited for (the server applies them in stream order before any later data). The CTS state
// comes from the server's modem-state notifications.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serialdevice.h"
#include "platform/telnetcodec.h"

namespace tethra {

// The host and port of an rfc2217://HOST:PORT URL ([v6-address] allowed); false when malformed.
bool ParseRfc2217Url(const std::string& url, std::string& host, std::string& port);

class TRfc2217Device final : public ISerialDevice {
 public:
  // How long a close waits for the server to end the connection.
  static constexpr int kCloseTimeoutMs = 1000;

  // Connects and negotiates the COM-PORT-OPTION; null when the server is unreachable or refuses,
  // with error saying why. answerTimeoutMs bounds the connect and the server's answer each.
  static std::unique_ptr<TRfc2217Device> Open(const std::string& url, TSerialOpenError& error,
                                              int answerTimeoutMs = kSerialAnswerTimeoutMs);
  static std::unique_ptr<TRfc2217Device> Open(const std::string& url);
  ~TRfc2217Device() override;

  TRfc2217Device(const TRfc2217Device&) = delete;
  TRfc2217Device& operator=(const TRfc2217Device&) = delete;

  bool Configure(uint32_t baud, bool dtr, bool rts) override;
  bool ChangeBaudRate(uint32_t baud) override;
  size_t Read(uint8_t* dest, size_t max) override;
  size_t Write(const uint8_t* src, size_t count) override;
  bool SetDtr(bool on) override;
  bool SetRts(bool on) override;
  bool GetCts(bool& cts) override;
  bool PurgeInput() override;
  bool PurgeOutput() override;
  bool WaitReadable(int timeoutMs) override;

  // Finer control for callers that expose more of a serial line (the simulated D2XX library).
  // Values are the COM-PORT-OPTION's own (telnet::kParityNone, ...).
  bool SetBaudRate(uint32_t baud);
  bool SetDataFormat(uint8_t dataSize, uint8_t parity, uint8_t stopSize);
  // Sends a SET-CONTROL value; waits for the answer when wait is true.
  bool SetControl(uint8_t value, bool wait);
  bool Purge(uint8_t which);
  // Tells the server who the client is (the COM-PORT-OPTION's SIGNATURE with a text); not
  // waited for.
  bool SendSignature(const std::string& text);

  // Received bytes waiting to be read, after taking in what the connection holds.
  size_t Pending();
  // Received bytes waiting to be read, of what was taken in so far.
  size_t Buffered() const { return rx_.size() - rxHead_; }
  // The last modem state the server reported (telnet::kModemCts, ...).
  uint8_t ModemState();
  // False once the server has closed the connection or it has failed.
  bool IsConnected();
  // The connection's socket, for a thread that waits for it to become readable.
  int Descriptor() const { return fd_; }

 private:
  explicit TRfc2217Device(int fd) : fd_(fd) {}

  // kNone once the server has taken up the COM-PORT-OPTION, else why it has not.
  SerialOpenCause Negotiate(int answerTimeoutMs);
  // Takes in everything the connection holds now, without waiting.
  void Pump();
  // Waits up to timeoutMs for the connection to become readable, then pumps.
  void PumpWait(int timeoutMs);
  void Handle(const telnet::TTelnetEvent& event);
  void HandleNegotiation(uint8_t verb, uint8_t option);
  void HandleComPort(const std::string& payload);
  bool SendAll(const std::string& bytes);
  bool SendComPort(uint8_t code, const std::string& value);
  // Waits until the server has answered code as often as `answers` says.
  bool AwaitAnswer(uint8_t code, uint32_t count);
  bool Request(uint8_t code, const std::string& value);

  int fd_;
  bool connected_ = true;
  // An answer sent from inside Pump must not pump again: events would be handled out of order.
  bool pumping_ = false;
  telnet::TTelnetDecoder decoder_;
  std::string rx_;
  size_t rxHead_ = 0;
  // While a receive purge is in flight, data sent by the server before it purged is dropped.
  bool discardingData_ = false;
  std::array<uint32_t, 256> answers_{};
  std::array<std::string, 256> answerValues_{};
  uint8_t modemState_ = 0;
  bool comPortAccepted_ = false;
  bool comPortRefused_ = false;
  std::array<bool, 256> sentWill_{};
  std::array<bool, 256> sentDo_{};
};

}  // namespace tethra
