// The byte-level serial device under the COM port class: a local terminal device (tty) or a
// network serial port reached over RFC 2217 (rfc2217://HOST:PORT). The backend is chosen from the
// device name when it is opened; callers see one interface and one set of failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tethra {

class ISerialDevice {
 public:
  virtual ~ISerialDevice() = default;

  // Raw 8 data bits, no parity, one stop bit, no flow control, at baud, with DTR and RTS driven
  // as given. False when the device rejects the settings.
  virtual bool Configure(uint32_t baud, bool dtr, bool rts) = 0;
  // A new rate with DTR raised and RTS lowered (the line state a rate change leaves behind).
  virtual bool ChangeBaudRate(uint32_t baud) = 0;

  // Copies up to max received bytes without waiting; 0 when nothing has arrived (or the device
  // has gone away).
  virtual size_t Read(uint8_t* dest, size_t max) = 0;
  // Writes all count bytes, waiting while the device cannot take more, and gives up when no
  // progress is made for a while; returns the number of bytes written.
  virtual size_t Write(const uint8_t* src, size_t count) = 0;

  virtual bool SetDtr(bool on) = 0;
  virtual bool SetRts(bool on) = 0;
  virtual bool GetCts(bool& cts) = 0;

  // Discards what was received and not yet read / what was written and not yet sent.
  virtual bool PurgeInput() = 0;
  virtual bool PurgeOutput() = 0;

  // Blocks until received data can be read or timeoutMs has passed; true when data is there.
  virtual bool WaitReadable(int timeoutMs) = 0;
};

// Why a serial device could not be opened. "Permission denied" and "held by another program"
// are different problems for the user, so each cause the user can act on has its own value.
enum class SerialOpenCause : uint8_t {
  kNone,
  kNoSuchDevice,
  kPermissionDenied,
  kBusy,  // another program holds the terminal exclusively
  kNotASerialDevice,
  kBadNetworkAddress,
  kNameNotResolved,
  kConnectionRefused,
  kNoComPortAnswer,  // connected, but the server never took up the COM-PORT-OPTION
  kComPortRefused,
  kServerClosed,  // the server ended the connection while it was being set up
  kSystemError,   // any other failure of the system: the code says which
};

struct TSerialOpenError {
  SerialOpenCause cause = SerialOpenCause::kNone;
  // The system's own code: errno, or for kNameNotResolved the resolver's EAI_ value; 0 when
  // there is none (a server that answered wrongly).
  int code = 0;
};

// The cause in the words that follow "Could not open device: NAME: ".
std::string SerialOpenCauseText(const TSerialOpenError& error);
// The same with the system's code and its own description, for diagnostics.
std::string SerialOpenCauseDetail(const TSerialOpenError& error);

// Whether name is a network serial port URL (rfc2217://...).
bool IsNetworkSerialUrl(const std::string& name);

// Opens the device for exclusive use: a tty path or an rfc2217:// URL. Null when it cannot be
// opened (missing, held by another program, server not reachable or not speaking RFC 2217);
// error then says why.
std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name, TSerialOpenError& error);
std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name);

// How long a write may make no progress, and how long a network serial server may take to
// answer a setting, before the operation counts as failed.
inline constexpr int kSerialStallTimeoutMs = 5000;
inline constexpr int kSerialAnswerTimeoutMs = 3000;

}  // namespace tethra
