// A local terminal device (/dev/ttyS0, /dev/ttyUSB0, a pseudo-terminal) as a serial device.
#pragma once

#include <memory>
#include <string>

#include "platform/serialdevice.h"

namespace tethra {

class TTtyDevice final : public ISerialDevice {
 public:
  // Opens path non-blocking and claims it exclusively (an advisory flock, then TIOCEXCL); null
  // on failure, with error saying why (kBusy when another program holds either claim).
  static std::unique_ptr<TTtyDevice> Open(const std::string& path, TSerialOpenError& error);
  static std::unique_ptr<TTtyDevice> Open(const std::string& path);
  ~TTtyDevice() override;

  TTtyDevice(const TTtyDevice&) = delete;
  TTtyDevice& operator=(const TTtyDevice&) = delete;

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

 private:
  explicit TTtyDevice(int fd) : fd_(fd) {}
  bool SetSpeed(uint32_t baud, bool makeRaw);
  bool SetModemLine(int line, bool on);

  int fd_;
};

}  // namespace tethra
