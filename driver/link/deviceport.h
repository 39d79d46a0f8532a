// The byte interface of the ICD's device port. The serial build's port (a COM port) and the USB
// build's port (a D2XX device) both offer it, so the packet protocol and everything above it is
// the same code in both builds.
#pragma once

#include <cstdint>
#include <string>

namespace tethra {

class IDevicePort {
 public:
  virtual ~IDevicePort() = default;

  virtual bool IsOpen() const = 0;

  // Number of bytes buffered, after pulling in what the driver holds when fewer than n are there.
  virtual uint32_t BytesAvailable(uint32_t n) = 0;
  virtual bool DataWaiting() = 0;
  virtual uint8_t ReadByte() = 0;
  // The n-th unread byte (1-based), not consumed.
  virtual uint8_t PeekByte(uint32_t n) = 0;
  virtual void WriteByte(uint8_t value) = 0;
  virtual void WriteString(const std::string& bytes) = 0;

  virtual void PurgeInput() = 0;
  virtual void PurgeOutput() = 0;
  virtual void SetBaudRate(uint32_t baud) = 0;
  virtual void SetDTR(bool on) = 0;

  // Blocks until the device has received data or timeoutMs has passed; returns whether data is
  // there. Lets the link's waits sleep in the kernel instead of spinning.
  virtual bool WaitForData(int timeoutMs) = 0;
};

}  // namespace tethra
