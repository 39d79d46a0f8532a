#include "driver/link/D2CommU.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "common/hextext.h"
#include "driver/link/texts.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"

namespace tethra {

using namespace d2xx;

namespace {

// The handle value of a closed device.
FT_HANDLE ClosedHandle() {
  return reinterpret_cast<FT_HANDLE>(static_cast<intptr_t>(-1));
}

// One FT_Read takes at most this much of the driver's queue; the rest waits for the next fill.
constexpr uint32_t kMaxReadPerFill = 65535;

// The D2XX library offers no descriptor to wait on. Where it signals arriving bytes, a wait
// blocks on that signal for at most this long before it asks the queue again; otherwise it asks
// the queue at the shorter period.
constexpr int kRxEventSliceMs = 10;
constexpr int kQueuePollMs = 1;

constexpr TDiagnostics kDiag("d2comm");

// Says how an open went; a failure keeps the D2XX status it ended with.
void DiagnoseOpen(bool opened, const std::string& device) {
  if (opened) {
    kDiag.Info("opened " + device);
    return;
  }
  kDiag.Error("cannot open " + device + ": " + LastD2XXErrorText() + " (FT_STATUS " +
              std::to_string(LastD2XXErrorCode()) + ")");
}

timespec MonotonicDeadline(int timeoutMs) {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += timeoutMs / 1000;
  at.tv_nsec += long(timeoutMs % 1000) * 1000000L;
  if (at.tv_nsec >= 1000000000L) {
    ++at.tv_sec;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

}  // namespace

TD2Comm::TD2Comm() : handle_(ClosedHandle()), rxEvent_(std::make_unique<EVENT_HANDLE>()) {
  if (!D2XXLoaded())
    throw EWrenDriversNotFound(texts::kD2XXNotLoaded);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&rxEvent_->eCondVar, &attributes);
  pthread_condattr_destroy(&attributes);
  pthread_mutex_init(&rxEvent_->eMutex, nullptr);
  rxEvent_->iVar = 0;
  Log("Td2Comm.create");
}

TD2Comm::~TD2Comm() {
  Close();
  // A device that could not be closed must not signal the event once it is gone.
  if (open_ && rxEventsOn_)
    D2XX().SetEventNotification(handle_, 0, nullptr);
  pthread_cond_destroy(&rxEvent_->eCondVar);
  pthread_mutex_destroy(&rxEvent_->eMutex);
  Log("TD2comm.Destroy: ");
}

void TD2Comm::Log(const std::string& note) const {
  const std::string identity =
      UpperHex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), 8);
  LogD2Line("D2COMM " + identity + ":" + note);
}

void TD2Comm::OpenByDescription(const std::string& description) {
  Log("Open By Desc: " + description);
  if (open_)
    Close();
  description_ = description;
  identity_ = description;
  mode_ = kByDescription;
  FT_HANDLE handle = nullptr;
  const bool opened = D2XXCallOk(
      D2XX().OpenEx(const_cast<char*>(description.c_str()), FT_OPEN_BY_DESCRIPTION, &handle),
      "Unable to open ");
  DiagnoseOpen(opened, "the device described \"" + description + "\"");
  if (opened) {
    handle_ = handle;
    Opened();
  }
}

void TD2Comm::OpenBySerialNumber(const std::string& serialNumber) {
  Log("Open By SS: " + serialNumber);
  if (open_)
    Close();
  identity_ = serialNumber;
  mode_ = kBySerialNumber;
  FT_HANDLE handle = nullptr;
  const bool opened = D2XXCallOk(
      D2XX().OpenEx(const_cast<char*>(serialNumber.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &handle),
      "Unable to open");
  DiagnoseOpen(opened, "the device with serial number " + serialNumber);
  if (opened) {
    handle_ = handle;
    Opened();
  }
}

void TD2Comm::OpenByIndex(int index) {
  Log("Open By Index: " + std::to_string(index));
  if (open_)
    Close();
  if (GetDeviceDescription(index) == FT_OK)
    description_ = CurrentDeviceDescription();
  // Remembered so that an automatic reopen comes back to this device, not to device 0.
  mode_ = kByIndex;
  index_ = index;
  FT_HANDLE handle = nullptr;
  const bool opened = D2XXCallOk(D2XX().Open(index, &handle), "Unable to open");
  DiagnoseOpen(opened, "device " + std::to_string(index));
  if (opened) {
    handle_ = handle;
    Opened();
  }
}

void TD2Comm::Reopen() {
  switch (mode_) {
    case kByIndex:
      OpenByIndex(index_);
      break;
    case kBySerialNumber:
      OpenBySerialNumber(identity_);
      break;
    case kByDescription:
      OpenByDescription(identity_);
      break;
  }
}

void TD2Comm::Opened() {
  open_ = true;
  EnableRxEvents();
  ApplySettings();
}

void TD2Comm::EnableRxEvents() {
  rxEventsOn_ = D2XX().SetEventNotification != nullptr &&
                D2XX().SetEventNotification(handle_, FT_EVENT_RXCHAR, rxEvent_.get()) == FT_OK;
}

void TD2Comm::WaitForRxEvent(int timeoutMs) {
  // The flag covers bytes that arrived after the caller last asked the queue; a library that
  // signals without setting it costs at most one slice.
  const timespec deadline = MonotonicDeadline(timeoutMs);
  pthread_mutex_lock(&rxEvent_->eMutex);
  if (rxEvent_->iVar == 0)
    pthread_cond_timedwait(&rxEvent_->eCondVar, &rxEvent_->eMutex, &deadline);
  rxEvent_->iVar = 0;
  pthread_mutex_unlock(&rxEvent_->eMutex);
}

void TD2Comm::ApplySettings() {
  CheckConnection();
  if (!open_)
    return;
  ApplyBreak(break_);
  ApplyBaudRate();
  ApplyDivisor();
  ApplyDataCharacteristics(wordLength_, stopBits_, parity_);  // parity
  ApplyDataCharacteristics(wordLength_, stopBits_, parity_);  // stop bits
  ApplyDataCharacteristics(wordLength_, stopBits_, parity_);  // word length
  ApplyFlowControl(flowMode_, xon_, xoff_);                   // XON
  ApplyFlowControl(flowMode_, xon_, xoff_);                   // XOFF
  ApplyFlowControl(flowMode_, xon_, xoff_);                   // flow-control mode
  ApplyDtr(dtr_);
  ApplyRts(rts_);
  ApplyTimeouts(readTimeout_, writeTimeout_);  // read time-out
  ApplyTimeouts(readTimeout_, writeTimeout_);  // write time-out
  ApplyLatencyTimer();
}

void TD2Comm::SetLatencyTimer(uint8_t ms) {
  latencyTimer_ = ms;
  if (open_)
    ApplyLatencyTimer();
}

// Not recorded as the last D2XX error: the link works with the bridge's own timer, only slower,
// and the host's view of the last error stays about what failed.
void TD2Comm::ApplyLatencyTimer() {
  if (!latencyTimer_ || !open_)
    return;
  if (D2XX().SetLatencyTimer == nullptr) {
    kDiag.Info("the D2XX library cannot set the latency timer; the bridge keeps its own");
    return;
  }
  const FT_STATUS status = D2XX().SetLatencyTimer(handle_, *latencyTimer_);
  if (status != FT_OK)
    kDiag.Warn("latency timer " + std::to_string(*latencyTimer_) +
               " ms refused: " + D2XXStatusText(status) + "; the bridge keeps its own");
  else
    kDiag.Info("latency timer set to " + std::to_string(*latencyTimer_) + " ms");
}

std::optional<uint8_t> TD2Comm::DeviceLatencyTimer() {
  UCHAR ms = 0;
  if (!open_ || D2XX().GetLatencyTimer == nullptr || D2XX().GetLatencyTimer(handle_, &ms) != FT_OK)
    return std::nullopt;
  return ms;
}

void TD2Comm::Close() {
  Log("Close Port");
  if (!open_)
    return;
  if (D2XXCallOk(D2XX().Close(handle_), "Unable to close port")) {
    kDiag.Info("closed");
    open_ = false;
    rxEventsOn_ = false;
    handle_ = ClosedHandle();
    baud_ = -1;
    rx_.clear();
  }
}

void TD2Comm::CheckConnection() {
  if (!open_ || recovering_)
    return;
  DWORD rxQueue = 0, txQueue = 0, events = 0;
  if (D2XXCallOk(D2XX().GetStatus(handle_, &rxQueue, &txQueue, &events), "FT_GetStatus"))
    return;
  if (LastD2XXErrorCode() > FT_IO_ERROR)
    return;
  // The device went away (invalid handle, not found, not opened, I/O error): typically the
  // cable was pulled and plugged in again. Open it again by the way it was opened.
  kDiag.Warn("the device went away (" + LastD2XXErrorText() + "): opening it again");
  recovering_ = true;
  const int32_t baud = baud_;
  Close();
  open_ = false;
  handle_ = ClosedHandle();
  rx_.clear();
  // The reopened device runs at the rate it had, so that the re-synchronisation that follows
  // finds the line as it left it.
  baud_ = baud;
  Reopen();
  recovering_ = false;
  if (open_ && reconnect_)
    reconnect_();
  if (!open_ || !D2XXCallOk(D2XX().GetStatus(handle_, &rxQueue, &txQueue, &events), "FT_GetStatus"))
    ConnectionLost();
}

void TD2Comm::ConnectionLost() {
  // The library opens no windows: the message goes to the communication log and standard error.
  LogD2Line(texts::kConnectionLost);
  std::fprintf(stderr, "%s\n", texts::kConnectionLost);
  kDiag.Error("the device could not be opened again: connection lost");
}

uint32_t TD2Comm::QueueStatus() {
  if (!open_)
    return 0;
  CheckConnection();
  DWORD count = 0;
  if (!open_ || !D2XXCallOk(D2XX().GetQueueStatus(handle_, &count), "FT_GetQueueStatus Failed"))
    return 0;
  return count;
}

void TD2Comm::FillBuffer() {
  if (!open_)
    return;
  // The queue's status call has just checked the connection.
  const uint32_t queued = QueueStatus();
  if (queued == 0 || !open_)
    return;
  std::vector<uint8_t> chunk(std::min(queued, kMaxReadPerFill));
  DWORD read = 0;
  if (D2XXCallOk(D2XX().Read(handle_, chunk.data(), static_cast<DWORD>(chunk.size()), &read),
                 "Unable to read from HW"))
    rx_.append(reinterpret_cast<const char*>(chunk.data()), std::min<size_t>(read, chunk.size()));
}

uint32_t TD2Comm::BytesAvailable(uint32_t n) {
  if (rx_.size() < n)
    FillBuffer();
  return Buffered();
}

bool TD2Comm::DataWaiting() {
  if (BytesAvailable(1) != 0)
    return true;
  FillBuffer();
  return BytesAvailable(1) != 0;
}

uint32_t TD2Comm::ReadBuffer(uint8_t* dest, uint32_t n) {
  FillBuffer();
  const uint32_t count = std::min<uint32_t>(n, Buffered());
  std::copy_n(rx_.begin(), count, dest);
  rx_.erase(0, count);
  return count;
}

// A byte already taken from the driver is handed out without a call into the D2XX library: a
// packet is read byte by byte, and asking the device about each byte of a buffered reply costs
// more than the reply's wire time.
uint8_t TD2Comm::ReadByte() {
  if (rx_.empty()) {
    CheckConnection();
    FillBuffer();
  }
  if (rx_.empty())
    return 0;
  const auto value = static_cast<uint8_t>(rx_.front());
  rx_.erase(0, 1);
  return value;
}

uint8_t TD2Comm::PeekByte(uint32_t n) {
  if (n == 0 || rx_.size() < n)
    return 0;
  return static_cast<uint8_t>(rx_[n - 1]);
}

void TD2Comm::WriteByte(uint8_t value) {
  WriteString(std::string(1, static_cast<char>(value)));
}

void TD2Comm::WriteString(const std::string& bytes) {
  if (!open_)
    return;
  CheckConnection();
  if (!open_)
    return;
  DWORD written = 0;
  D2XXCallOk(D2XX().Write(handle_, const_cast<char*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()), &written),
             "Unable to write to device");
}

void TD2Comm::Purge(uint32_t mask) {
  if (!open_)
    return;
  CheckConnection();
  if (open_)
    D2XXCallOk(D2XX().Purge(handle_, mask), "Unable to purge buffer");
}

void TD2Comm::PurgeInput() {
  if (!open_)
    return;
  Purge(FT_PURGE_RX);
  rx_.clear();
}

void TD2Comm::PurgeOutput() {
  Purge(FT_PURGE_TX);
}

void TD2Comm::SetBaudRate(uint32_t baud) {
  baud_ = static_cast<int32_t>(baud);
  if (!open_)
    return;
  CheckConnection();
  ApplyBaudRate();
}

void TD2Comm::ApplyBaudRate() {
  if (open_)
    D2XXCallOk(D2XX().SetBaudRate(handle_, static_cast<ULONG>(baud_)), "Unable to set baud rate");
}

void TD2Comm::SetDivisor(uint16_t divisor) {
  if (divisor == divisor_)
    return;
  divisor_ = divisor;
  ApplyDivisor();
}

void TD2Comm::ApplyDivisor() {
  if (open_)
    D2XXCallOk(D2XX().SetDivisor(handle_, divisor_), "Unable to set divisor");
}

void TD2Comm::ApplyDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
  if (open_ && !D2XXCallOk(D2XX().SetDataCharacteristics(handle_, wordLength, stopBits, parity),
                           "Unable to set device characteristics"))
    return;
  wordLength_ = wordLength;
  stopBits_ = stopBits;
  parity_ = parity;
}

void TD2Comm::SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
  ApplyDataCharacteristics(wordLength, stopBits, parity);
}

void TD2Comm::SetWordLength(uint8_t wordLength) {
  if (wordLength != wordLength_)
    ApplyDataCharacteristics(wordLength, stopBits_, parity_);
}

void TD2Comm::SetStopBits(uint8_t stopBits) {
  CheckConnection();
  if (stopBits != stopBits_)
    ApplyDataCharacteristics(wordLength_, stopBits, parity_);
}

void TD2Comm::SetParity(uint8_t parity) {
  CheckConnection();
  if (parity != parity_)
    ApplyDataCharacteristics(wordLength_, stopBits_, parity);
}

void TD2Comm::ApplyFlowControl(uint16_t mode, uint8_t xon, uint8_t xoff) {
  if (open_ &&
      !D2XXCallOk(D2XX().SetFlowControl(handle_, mode, xon, xoff), "Unable to set flow control"))
    return;
  flowMode_ = mode;
  xon_ = xon;
  xoff_ = xoff;
}

void TD2Comm::SetFlowControl(uint16_t mode, uint8_t xon, uint8_t xoff) {
  ApplyFlowControl(mode, xon, xoff);
}

void TD2Comm::SetFlowControlMode(uint16_t mode) {
  if (mode != flowMode_)
    ApplyFlowControl(mode, xon_, xoff_);
}

void TD2Comm::SetXon(uint8_t xon) {
  if (xon != xon_)
    ApplyFlowControl(flowMode_, xon, xoff_);
}

void TD2Comm::SetXoff(uint8_t xoff) {
  if (xoff != xoff_)
    ApplyFlowControl(flowMode_, xon_, xoff);
}

void TD2Comm::ApplyDtr(bool on) {
  if (open_ &&
      !D2XXCallOk(on ? D2XX().SetDtr(handle_) : D2XX().ClrDtr(handle_), "Unable to set DTR"))
    return;
  dtr_ = on;
}

void TD2Comm::SetDTR(bool on) {
  if (on != dtr_)
    ApplyDtr(on);
}

void TD2Comm::ApplyRts(bool on) {
  if (open_ &&
      !D2XXCallOk(on ? D2XX().SetRts(handle_) : D2XX().ClrRts(handle_), "Unable to set RTS"))
    return;
  rts_ = on;
}

void TD2Comm::SetRTS(bool on) {
  if (on != rts_)
    ApplyRts(on);
}

void TD2Comm::ApplyBreak(bool on) {
  if (open_ && !(on ? D2XXCallOk(D2XX().SetBreakOn(handle_), "Unable to set break")
                    : D2XXCallOk(D2XX().SetBreakOff(handle_), "Unable to clear break")))
    return;
  break_ = on;
}

void TD2Comm::SetBreak(bool on) {
  if (on != break_)
    ApplyBreak(on);
}

void TD2Comm::ApplyTimeouts(uint32_t readMs, uint32_t writeMs) {
  if (open_ &&
      !D2XXCallOk(D2XX().SetTimeouts(handle_, readMs, writeMs), "Unable to set read/write timeout"))
    return;
  readTimeout_ = readMs;
  writeTimeout_ = writeMs;
}

void TD2Comm::SetTimeouts(uint32_t readMs, uint32_t writeMs) {
  ApplyTimeouts(readMs, writeMs);
}

void TD2Comm::SetReadTimeout(uint32_t ms) {
  if (ms != readTimeout_)
    ApplyTimeouts(ms, writeTimeout_);
}

void TD2Comm::SetWriteTimeout(uint32_t ms) {
  if (ms != writeTimeout_)
    ApplyTimeouts(readTimeout_, ms);
}

void TD2Comm::ReadModemStatus() {
  if (!open_)
    return;
  CheckConnection();
  ULONG status = 0;
  if (open_ &&
      D2XXCallOk(D2XX().GetModemStatus(handle_, &status), "Error when getting modem status")) {
    cts_ = (status & FT_MODEM_CTS) != 0;
    dsr_ = (status & FT_MODEM_DSR) != 0;
  }
}

bool TD2Comm::GetCTS() {
  ReadModemStatus();
  return open_ && cts_;
}

bool TD2Comm::WaitForData(int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    if (open_ && QueueStatus() > 0)
      return true;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0)
      return false;
    if (open_ && rxEventsOn_)
      WaitForRxEvent(static_cast<int>(std::min<int64_t>(left, kRxEventSliceMs)));
    else
      SleepMs(static_cast<int>(std::min<int64_t>(left, open_ ? kQueuePollMs : left)));
  }
}

}  // namespace tethra
