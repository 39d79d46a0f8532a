// Raw link-level commands for bring-up and diagnosis: a technician takes the ICD's port away from
// the library, opens a port of their own, sends single frames, reads raw bytes, acknowledges,
// purges and resets, and finally gives the port back. The processor holds the library's port
// while it is set aside, so the library never touches the link during manual use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "driver/link/icdlink.h"

namespace tethra {

// The raw command numbers (taken modulo 128).
enum class LLCommand : uint8_t {
  SetPortAside = 0,
  RestorePort = 1,
  OpenPort = 2,
  FreePort = 3,
  ResetAndGreet = 4,
  SendPacketReadAck = 5,
  SendPacket = 6,
  ReadAndAcknowledge = 7,
  ReadRaw = 8,
  Acknowledge = 9,
  PurgeInput = 10,
};

// The name=value lines a raw command may carry.
struct TLLOptions {
  int timeOutMs = 500;
  int maxChars = 0;  // 0: no limit
  std::optional<int> port;
  std::optional<int> baud;
};

// Parses the option text (one name=value per line, names in any case); raises on a value that is
// not a whole number.
TLLOptions ParseLLOptions(const std::string& text);

// What a raw command answered: its result, and the text it read (only the reading commands).
struct TLLAnswer {
  bool result = false;
  std::optional<std::string> text;
};

class TLLProcessor {
 public:
  explicit TLLProcessor(TIcdLink& link) : link_(link) {}
  TLLProcessor(const TLLProcessor&) = delete;
  TLLProcessor& operator=(const TLLProcessor&) = delete;

  // Runs one raw command on the link; a failure raises with its message.
  TLLAnswer Execute(uint8_t command, const std::string& data);

 private:
  void SetPortAside();
  void RestorePort();
  void OpenPort(const TLLOptions& options);
  void FreePort();
  void ResetAndGreet();
  void SendFrame(const std::string& data);
  std::string ReadRaw(const TLLOptions& options, bool acknowledgeEach);
  IDevicePort& Port();

  TIcdLink& link_;
  std::unique_ptr<IDevicePort> setAside_;
};

}  // namespace tethra
