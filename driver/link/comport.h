// The library's own COM port: opens a serial device (a tty or a network serial port, through the
// port map), keeps a receive ring of 4097 bytes filled by reads that never block, and offers
// byte reads, peeks and writes and the DTR/RTS/CTS lines.
//
// The port's name is the logical "COMn" (so its number can be read back from it); the device it
// stands for is looked up in the port map at each open. A name that is not "COMn" (a device
// path, an rfc2217:// URL) is opened as it is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/link/deviceport.h"
#include "driver/link/icdexceptions.h"
#include "platform/serialdevice.h"

namespace tethra {

// Every failure of a COM port. Not an ICD exception: callers tell the two apart.
TETHRA_EXCEPTION_CLASS(TComException, Exception);

// A device that could not be opened: the message names the device and the cause after the fixed
// start "Could not open device: ", and the cause stays available as a code.
class TComOpenException : public TComException {
 public:
  TComOpenException(const std::string& device, const TSerialOpenError& cause);
  const TSerialOpenError& Cause() const { return cause_; }

 private:
  TSerialOpenError cause_;
};

// The COM port numbers this process holds open, so that such a port still counts as usable.
class TPortTracker {
 public:
  static constexpr int kPortCount = 100;
  static TPortTracker& Instance();

  bool IsOpen(int n) const;
  void MarkOpen(int n);
  void MarkClosed(int n);

 private:
  TPortTracker() = default;
  std::array<bool, kPortCount> open_{};
};

// Whether COM port n can be used: held open by this process, or openable now.
bool IsPortAvailable(int n);

// The device a port name stands for: the port map's entry for "COMn", else the name itself.
std::string DeviceForPortName(const std::string& name);

// The port number in a port name: the number after the first "COM", 0 when there is none.
int PortNumberOfName(const std::string& name);

class TComPort : public IDevicePort {
 public:
  static constexpr uint32_t kRingSize = 4097;

  TComPort();
  ~TComPort() override;
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  void SetActive(bool active);
  bool Active() const { return open_; }
  void SetPortName(const std::string& name);
  const std::string& PortName() const { return name_; }
  void SetPortNumber(int n);
  int GetPortNumber() const;
  bool DTRState() const { return dtr_; }
  bool RTSState() const { return rts_; }

  void CheckOpen() const;
  void FillBuffer();

  // IDevicePort
  bool IsOpen() const override { return open_; }
  void Open() override { SetActive(true); }
  void Close() override { SetActive(false); }
  uint32_t BytesAvailable(uint32_t n) override;
  bool DataWaiting() override;
  uint8_t ReadByte() override;
  uint8_t PeekByte(uint32_t n) override;
  void WriteByte(uint8_t value) override;
  void WriteString(const std::string& bytes) override;
  void PurgeInput() override;
  void PurgeOutput() override;
  void SetBaudRate(uint32_t baud) override;
  uint32_t BaudRate() const override { return baud_; }
  void SetDTR(bool on) override;
  void SetRTS(bool on) override;
  bool GetCTS() override;
  bool WaitForData(int timeoutMs) override;

 private:
  void OpenDevice();
  void CloseDevice();

  bool open_ = false;
  std::string name_ = "COM1";
  bool dtr_ = false;
  uint32_t baud_ = 19200;
  bool rts_ = false;
  std::array<uint8_t, kRingSize> ring_{};
  uint32_t head_ = 0;
  uint32_t count_ = 0;
  std::unique_ptr<ISerialDevice> device_;
};

}  // namespace tethra
