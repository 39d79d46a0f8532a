#include "driver/link/comport.h"

#include <charconv>

#include "driver/link/texts.h"
#include "platform/diagnostics.h"
#include "platform/portmap.h"
#include "platform/porttexts.h"

namespace tethra {

namespace {

constexpr TDiagnostics kDiag("comport");

std::string OpenFailureText(const std::string& device, const TSerialOpenError& cause) {
  return std::string(texts::kCouldNotOpenDeviceText) + device +
         std::string(texts::kCauseSeparator) + SerialOpenCauseText(cause);
}

// "COMn", optionally behind the Windows device prefix; n in decimal. False for anything else.
bool IsLogicalPortName(const std::string& name, int& n) {
  std::string_view text = name;
  if (text.rfind("\\\\.\\", 0) == 0)
    text.remove_prefix(4);
  if (text.size() < 4 || text.substr(0, 3) != "COM")
    return false;
  const char* first = text.data() + 3;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, n);
  return error == std::errc() && end == last;
}

}  // namespace

TComOpenException::TComOpenException(const std::string& device, const TSerialOpenError& cause)
    : TComException(OpenFailureText(device, cause)), cause_(cause) {}

TPortTracker& TPortTracker::Instance() {
  static TPortTracker tracker;
  return tracker;
}

bool TPortTracker::IsOpen(int n) const {
  return n >= 0 && n < kPortCount && open_[n];
}

void TPortTracker::MarkOpen(int n) {
  if (n >= 0 && n < kPortCount)
    open_[n] = true;
}

void TPortTracker::MarkClosed(int n) {
  if (n >= 0 && n < kPortCount)
    open_[n] = false;
}

std::string DeviceForPortName(const std::string& name) {
  int n = 0;
  return IsLogicalPortName(name, n) ? ResolveComPort(n) : name;
}

int PortNumberOfName(const std::string& name) {
  const size_t at = name.find("COM");
  if (at == std::string::npos)
    return 0;
  const char* first = name.data() + at + 3;
  const char* last = name.data() + name.size();
  if (first != last && *first == '+')
    ++first;
  int n = 0;
  const auto [end, error] = std::from_chars(first, last, n);
  return error == std::errc() && end == last && first != last ? n : 0;
}

bool IsPortAvailable(int n) {
  if (TPortTracker::Instance().IsOpen(n))
    return true;
  const std::string device = ResolveComPort(n);
  TSerialOpenError cause;
  if (OpenSerialDevice(device, cause) != nullptr)
    return true;
  // Listing the ports tries every number; a device that is simply absent is the usual case.
  const std::string text = "COM" + std::to_string(n) + " is not available: " + device + ": " +
                           SerialOpenCauseDetail(cause);
  if (cause.cause == SerialOpenCause::kNoSuchDevice)
    kDiag.Spew(text);
  else
    kDiag.Info(text);
  return false;
}

TComPort::TComPort() = default;

TComPort::~TComPort() {
  if (device_)
    CloseDevice();
}

void TComPort::SetActive(bool active) {
  if (active == open_)
    return;
  if (active)
    OpenDevice();
  else
    CloseDevice();
}

void TComPort::OpenDevice() {
  const std::string device = DeviceForPortName(name_);
  TSerialOpenError cause;
  device_ = OpenSerialDevice(device, cause);
  if (!device_) {
    kDiag.Error(name_ + ": cannot open " + device + ": " + SerialOpenCauseDetail(cause));
    throw TComOpenException(device, cause);
  }
  // The line starts raw 8N1 without flow control and with DTR and RTS low, as a freshly
  // set-up port does; DTR is then raised below, which the unit sees as an edge.
  if (!device_->Configure(baud_, false, false)) {
    kDiag.Error(name_ + ": " + device + " refuses the line settings at " + std::to_string(baud_) +
                " baud");
    device_.reset();
    throw TComException(texts::kCouldNotSetupComm);
  }
  open_ = true;
  SetDTR(true);
  TPortTracker::Instance().MarkOpen(GetPortNumber());
  kDiag.Info(name_ + ": opened " + device + " at " + std::to_string(baud_) + " baud");
}

void TComPort::CloseDevice() {
  if (device_)
    kDiag.Info(name_ + ": closed");
  device_.reset();
  open_ = false;
  TPortTracker::Instance().MarkClosed(GetPortNumber());
}

void TComPort::SetPortName(const std::string& name) {
  if (name == name_)
    return;
  if (open_) {
    SetActive(false);
    name_ = name;
    SetActive(true);
  } else {
    name_ = name;
  }
}

void TComPort::SetPortNumber(int n) {
  if (open_ && n == GetPortNumber())
    return;
  if (!open_ && !IsPortAvailable(n))
    throw TComException(texts::kInvalidComPortNumber + std::to_string(n));
  SetPortName("COM" + std::to_string(n));
  if (open_) {
    SetActive(false);
    SetActive(true);
  }
}

int TComPort::GetPortNumber() const {
  return PortNumberOfName(name_);
}

void TComPort::CheckOpen() const {
  if (!device_)
    throw TComException(texts::kComPortNotOpen);
}

void TComPort::FillBuffer() {
  CheckOpen();
  uint8_t chunk[kRingSize];
  while (count_ < kRingSize) {
    const size_t n = device_->Read(chunk, kRingSize - count_);
    if (n == 0)
      break;
    for (size_t i = 0; i < n; ++i) {
      ring_[(head_ + count_) % kRingSize] = chunk[i];
      ++count_;
    }
  }
}

uint32_t TComPort::BytesAvailable(uint32_t n) {
  if (count_ < n)
    FillBuffer();
  return count_;
}

bool TComPort::DataWaiting() {
  return BytesAvailable(1) != 0;
}

uint8_t TComPort::ReadByte() {
  if (count_ == 0)
    FillBuffer();
  if (count_ == 0)
    throw TComException(texts::kNoDataOnComPort);
  const uint8_t value = ring_[head_];
  head_ = (head_ + 1) % kRingSize;
  --count_;
  return value;
}

uint8_t TComPort::PeekByte(uint32_t n) {
  if (count_ < n)
    FillBuffer();
  if (count_ < n || n == 0)
    throw TComException(texts::kComBufferTooSmall);
  return ring_[(head_ + n - 1) % kRingSize];
}

void TComPort::WriteByte(uint8_t value) {
  if (!device_ || device_->Write(&value, 1) != 1)
    throw TComException(texts::kCouldNotOutputToComPort);
}

void TComPort::WriteString(const std::string& bytes) {
  if (!device_)
    return;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (device_->Write(data, bytes.size()) != bytes.size())
    throw TComException(texts::kCouldNotOutputTo + name_);
}

void TComPort::PurgeInput() {
  if (!device_ || !device_->PurgeInput())
    throw TComException(texts::kCouldNotPurgeBuffers);
  count_ = 0;
}

void TComPort::PurgeOutput() {
  if (!device_ || !device_->PurgeOutput())
    throw TComException(texts::kCouldNotPurgeBuffers);
}

void TComPort::SetBaudRate(uint32_t baud) {
  if (device_) {
    PurgeOutput();
    PurgeInput();
    if (!device_->ChangeBaudRate(baud))
      throw TComException(texts::kComBaudRateFailed);
  }
  baud_ = baud;
}

void TComPort::SetDTR(bool on) {
  CheckOpen();
  if (!device_->SetDtr(on))
    throw TComException(texts::kErrorChangingDtr);
  dtr_ = on;
}

void TComPort::SetRTS(bool on) {
  CheckOpen();
  if (!device_->SetRts(on))
    throw TComException(texts::kErrorChangingRts);
  rts_ = on;
}

bool TComPort::GetCTS() {
  CheckOpen();
  bool cts = false;
  if (!device_->GetCts(cts))
    throw TComException(texts::kCouldNotGetComPortState);
  return cts;
}

bool TComPort::WaitForData(int timeoutMs) {
  CheckOpen();
  if (count_ == kRingSize)
    return true;
  return device_->WaitReadable(timeoutMs);
}

}  // namespace tethra
