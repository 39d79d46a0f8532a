// A network serial port: a Telnet connection with the COM-PORT-OPTION (RFC 2217) to a server
// that owns the real (or simulated) serial line: ser2net, other terminal servers, the simulator.
//
// Settings that change what the line carries (rate, data format, purges) wait for the server's
// answer, so that once they return the server has applied them; modem-line changes are sent and
// not waited for (the server applies them in stream order before any later data). The CTS state
// comes from the server's modem-state notifications.
//
// A peer cannot hold the host up or make it grow: each wake-up takes in a bounded number of bytes
// before the waiting loops look at their deadlines again (and call the idle hook), received data
// waits in a buffer of fixed capacity; beyond it the connection's flow control holds the server
// back, and where an answer must be read past the data, the buffer overruns like a UART's (bytes
// beyond it are dropped and counted; the link's checksums find the gap), answers to the peer's
// negotiations are queued rather than waited for, and a close waits at most kCloseTimeoutMs.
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
  // Received bytes held for reading at most; more are dropped, as a UART overruns.
  static constexpr size_t kReceiveCapacity = 65536;
  // Bytes taken from the connection at most per wake-up.
  static constexpr size_t kPumpBudget = 65536;
  // Answers to the peer's negotiations that may wait for the peer to read; a peer that sends
  // requests for more without reading its answers has the connection ended.
  static constexpr size_t kMaxQueuedAnswers = 4096;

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
  // Received data bytes dropped because the receive buffer was full, since the connection opened.
  uint64_t DroppedBytes() const { return dropped_; }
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
  // Takes in what the connection holds now without waiting: up to kPumpBudget bytes, and no more
  // than the receive buffer has room for unless overrun is set (a wait for an answer that may lie
  // behind more data, a close), which drops the data that does not fit.
  void Pump(bool overrun = false);
  // Calls the idle hook, waits up to timeoutMs for the connection to become readable, then pumps.
  void PumpWait(int timeoutMs, bool overrun = false);
  void Handle(const telnet::TTelnetEvent& event);
  // Keeps what fits into the receive buffer and counts the rest as dropped.
  void AcceptData(const std::string& bytes);
  void HandleNegotiation(uint8_t verb, uint8_t option);
  // Answers a refused option once: a peer that asks again gets no answer to echo back.
  void Refuse(uint8_t verb, uint8_t option);
  void HandleComPort(const std::string& payload);
  // Queues an answer to the peer and sends what it can without waiting.
  void Answer(const std::string& bytes);
  // Sends queued answers as far as the connection takes them now; false on a failed connection.
  bool FlushAnswers();
  // Sends queued answers, then bytes, waiting while the connection cannot take more.
  bool SendAll(const std::string& bytes);
  bool SendWaiting(const std::string& bytes);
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
  std::array<bool, 256> refusedWill_{};
  std::array<bool, 256> refusedDo_{};
  // Answers not yet taken by the connection; sent before anything else.
  std::string queuedAnswers_;
  // True while SendWaiting has sent part of its bytes: an answer must not land in their middle.
  bool sending_ = false;
  uint64_t dropped_ = 0;
  // Bytes dropped and not yet reported; reported when the buffer has room again.
  uint64_t droppedInOverrun_ = 0;
  int64_t lastOverrunReportMs_ = 0;
};

}  // namespace tethra
