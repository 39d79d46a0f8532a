// What the main window needs of the connection routine: connect (at start-up without asking
// first, or through the dialog) and report the result record, the port text the dialog shows,
// and the refresh of its baud field after each operation.
#pragma once

#include <cstdint>
#include <string>

namespace probectl {

// ICD states of a connection: what the firmware text says the unit runs.
enum class TIcdState : uint8_t { kMicrochip = 0, kOwnFirmware = 1, kReload = 2, kMplabApi = 3 };

struct TConnectionInfo {
  bool connected = false;
  std::string target;
  std::string port;
  int32_t baud = 0;
  TIcdState icdState = TIcdState::kMicrochip;
  std::string firmware;
  std::string info;
  uint8_t supported = 0;
  uint8_t supportedExtra = 0;
  bool productionProgrammer = false;
  bool newFirmwareGeneration = false;
};

class IConnectionLink {
 public:
  // automatic: saved settings first, the dialog only when they fail; else the dialog.
  virtual bool Connect(bool automatic, TConnectionInfo& info) = 0;
  virtual std::string PortText() const = 0;
  virtual void RefreshBaudField() = 0;

 protected:
  ~IConnectionLink() = default;
};

}  // namespace probectl
