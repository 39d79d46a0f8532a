// A D2XX device as the ICD's byte port: buffered reads, peeks, writes, purges, line control and
// rate, with an automatic reopen when the device went away (the cable was pulled and plugged in
// again).
//
// D2XX failures raise nothing: each is recorded as the last D2XX error (D2XXUnit) and the
// operation gives up; callers notice through the open flag, through missing data (the link
// times out) or through the last error text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver/link/D2XXUnit.h"
#include "driver/link/deviceport.h"
#include "driver/link/icdexceptions.h"

namespace tethra {

class TD2Comm : public IDevicePort {
 public:
  enum OpenMode : uint8_t { kByIndex = 0, kBySerialNumber = 1, kByDescription = 2 };
  using TReconnectCallback = std::function<void()>;

  // Raises EWrenDriversNotFound when the D2XX binding is not loaded.
  TD2Comm();
  ~TD2Comm() override;
  TD2Comm(const TD2Comm&) = delete;
  TD2Comm& operator=(const TD2Comm&) = delete;

  void SetOwnerText(const std::string& text) { ownerText_ = text; }
  const std::string& OwnerText() const { return ownerText_; }
  // Called after an automatic reopen (the ICD's port re-synchronises the ICD with it).
  void SetReconnectCallback(TReconnectCallback callback) { reconnect_ = std::move(callback); }

  void OpenByDescription(const std::string& description);
  void OpenBySerialNumber(const std::string& serialNumber);
  void OpenByIndex(int index);
  void Reopen();
  void CheckConnection();
  uint32_t QueueStatus();
  void FillBuffer();
  uint32_t ReadBuffer(uint8_t* dest, uint32_t n);

  void SetDivisor(uint16_t divisor);
  void SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity);
  void SetWordLength(uint8_t wordLength);
  void SetStopBits(uint8_t stopBits);
  void SetParity(uint8_t parity);
  void SetFlowControl(uint16_t mode, uint8_t xon, uint8_t xoff);
  void SetFlowControlMode(uint16_t mode);
  void SetXon(uint8_t xon);
  void SetXoff(uint8_t xoff);
  void SetBreak(bool on);
  void SetTimeouts(uint32_t readMs, uint32_t writeMs);
  // The bridge's latency timer: how long it holds a partial packet before it sends it to the
  // host (16 ms unless set). Kept and applied at every open; a library without the call, or a
  // device that refuses the value, leaves the bridge's own timer in place.
  void SetLatencyTimer(uint8_t ms);
  std::optional<uint8_t> LatencyTimerSetting() const { return latencyTimer_; }
  // The value the open device reports; none when closed or the library cannot say.
  std::optional<uint8_t> DeviceLatencyTimer();
  void SetReadTimeout(uint32_t ms);
  void SetWriteTimeout(uint32_t ms);
  void ReadModemStatus();
  bool DSR() const { return dsr_; }
  void Purge(uint32_t mask);

  OpenMode Mode() const { return mode_; }
  int Index() const { return index_; }
  const std::string& Identity() const { return identity_; }
  uint16_t Divisor() const { return divisor_; }
  bool DTRState() const { return dtr_; }
  bool RTSState() const { return rts_; }
  bool BreakState() const { return break_; }
  const std::string& DeviceDescription() const { return description_; }
  uint32_t Buffered() const { return static_cast<uint32_t>(rx_.size()); }

  // IDevicePort
  bool IsOpen() const override { return open_; }
  void Open() override { Reopen(); }
  void Close() override;
  uint32_t BytesAvailable(uint32_t n) override;
  bool DataWaiting() override;
  uint8_t ReadByte() override;
  uint8_t PeekByte(uint32_t n) override;
  void WriteByte(uint8_t value) override;
  void WriteString(const std::string& bytes) override;
  void PurgeInput() override;
  void PurgeOutput() override;
  void SetBaudRate(uint32_t baud) override;
  // The stored rate; all ones (-1) after a close.
  uint32_t BaudRate() const override { return static_cast<uint32_t>(baud_); }
  void SetDTR(bool on) override;
  void SetRTS(bool on) override;
  bool GetCTS() override;
  bool WaitForData(int timeoutMs) override;

 private:
  void Log(const std::string& note) const;
  // After a successful open: the stored settings, each forced onto the device.
  void Opened();
  void ApplySettings();
  void ApplyBaudRate();
  void ApplyDivisor();
  void ApplyDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity);
  void ApplyFlowControl(uint16_t mode, uint8_t xon, uint8_t xoff);
  void ApplyDtr(bool on);
  void ApplyRts(bool on);
  void ApplyBreak(bool on);
  void ApplyTimeouts(uint32_t readMs, uint32_t writeMs);
  void ApplyLatencyTimer();
  void ConnectionLost();
  // Arrival of bytes signalled by the D2XX library, where it offers that.
  void EnableRxEvents();
  void WaitForRxEvent(int timeoutMs);

  std::string ownerText_;
  TReconnectCallback reconnect_;
  OpenMode mode_ = kByIndex;
  int index_ = 0;
  std::string identity_;
  int32_t baud_ = 250000;
  d2xx::FT_HANDLE handle_;
  bool open_ = false;
  uint16_t divisor_ = 1;
  uint8_t parity_ = d2xx::FT_PARITY_NONE;
  uint8_t stopBits_ = d2xx::FT_STOP_BITS_1;
  uint8_t wordLength_ = d2xx::FT_BITS_8;
  uint8_t xon_ = 0;
  uint8_t xoff_ = 0;
  uint16_t flowMode_ = d2xx::FT_FLOW_NONE;
  bool dtr_ = false;
  bool rts_ = false;
  uint32_t readTimeout_ = 0;
  uint32_t writeTimeout_ = 0;
  bool break_ = false;
  std::optional<uint8_t> latencyTimer_;
  bool cts_ = false;
  bool dsr_ = false;
  std::string rx_;
  std::string description_;
  // Set while CheckConnection recovers, so that the reopen's own calls do not recover again.
  bool recovering_ = false;
  // Lives as long as the port: the library keeps its address while the device is open.
  std::unique_ptr<d2xx::EVENT_HANDLE> rxEvent_;
  bool rxEventsOn_ = false;
};

}  // namespace tethra
