// The byte interface of the ICD's device port. The serial build's port (a COM port, TComPort)
// and the USB build's port (a D2XX device, TD2Comm) both offer it, so the packet protocol and
// everything above it is the same code in both builds.
//
// What differs between the two is kept as each class has it: a COM port raises TComException
// for a read or peek beyond the received data, a D2XX port answers 0; a D2XX port reports its
// failures through the last D2XX error and its open flag instead of raising.
#pragma once

#include <cstdint>
#include <string>

namespace tethra {

class IDevicePort {
 public:
  virtual ~IDevicePort() = default;

  virtual bool IsOpen() const = 0;
  // Opens the device the port was last set to (a COM port: its number or name; a D2XX port:
  // the way it was last opened) and applies the stored line settings.
  virtual void Open() = 0;
  virtual void Close() = 0;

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
  // The rate the port runs at (or will open with).
  virtual uint32_t BaudRate() const = 0;
  virtual void SetDTR(bool on) = 0;
  virtual void SetRTS(bool on) = 0;
  virtual bool GetCTS() = 0;

  // Blocks until the driver holds received bytes not yet taken into the port's buffer (so that
  // BytesAvailable has something to take in), or until timeoutMs has passed; true when there
  // are. Bytes already buffered do not count, so a caller waiting for a whole packet sleeps in
  // the kernel instead of spinning; a full buffer returns at once. Callers wait in slices of at
  // most 10 ms and call the idle hook in between.
  virtual bool WaitForData(int timeoutMs) = 0;

  // Whether something out of the ordinary crossed the line since the packet protocol last
  // resynchronised it (a NAK, a damaged, stray or crossing packet, a missing acknowledgement or
  // reply): bytes of an earlier exchange may still be on their way. See ResyncLink (vyxll.h).
  bool Disturbed() const { return disturbed_; }
  void SetDisturbed(bool disturbed) { disturbed_ = disturbed; }

 private:
  bool disturbed_ = false;
};

}  // namespace tethra
