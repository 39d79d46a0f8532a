// The way to the ICD for one run of icdprog: a private folder holding the settings file written
// for the call (never the user's quill.ini) and, where needed, a port map of its own; a simulated
// unit started in-process for --sim; the driver library loaded and bound by name; the
// communication log collected for --log. Everything it made is undone when it goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/tethra.h"
#include "tools/icdprog/cmdline.h"
#include "tools/icdprog/exitcodes.h"

namespace tethra::sim {
class TSimUnit;
}

namespace icdprog {

// Where messages for the user go while the connection works (standard error, or nowhere).
using TNoteSink = void (*)(const std::string& text, bool verboseOnly);

// The fixture settings file the library reads beside its log.
inline constexpr const char* kFixtureSettingsName = "quill.ini";

class TConnection {
 public:
  TConnection(const TCommandLine& line, TNoteSink notes);
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Prepares the folder, the simulated unit and the environment, loads the library, starts the
  // log and establishes communication. Raises EFailure.
  void Open();
  // Establishes communication again (after test-comm, which leaves the library without a port).
  void Reestablish();
  // Disconnects, finishes and moves the log and unloads the library; raises EFailure when the
  // log cannot be delivered. Safe to call more than once.
  void Close();

  const tethra::host::TDriverBinding& Library() const { return library_; }
  bool Established() const { return established_; }
  void ForgetPort() { established_ = false; }
  bool Usb() const { return line_.usb; }
  // The slots of the slot loader in use (DBG_GET_ICD_INFO); 0 without a loader.
  int SlotCount() const;
  // The PortNumber argument of the communication test for the unit in use.
  int32_t TestCommPort() const;
  // What --json and -v show about the connection.
  const nlohmann::ordered_json& Description() const { return description_; }
  // The library's option lines (DBG_GET_OPTIONS) as reported after establishing.
  const std::vector<std::string>& Options() const { return options_; }
  // Field 4 of the "ICD F/W" option line; empty when unknown.
  std::string FirmwareText() const;

 private:
  void MakeFolder();
  // COM port n of the private port map leads to device (a tty or an rfc2217:// URL).
  void MapDevice(int n, const std::string& device);
  // The production test fixture of --fixture, and the fixture settings that name its port.
  void MapFixture();
  void StartSimulatedUnit();
  std::string LibraryPath() const;
  void LoadLibrary();
  void WriteSettings();
  std::string PortSetting() const;
  void StartLog();
  void FinishLog();
  void Establish();
  // The failure a refused connection stands for; a port that does not open says why.
  EFailure EstablishFailure(const std::string& message) const;
  // The device the library opens for the COM port in use; empty for a USB unit.
  std::string PortDevice() const;
  void ReadOptions();

  const TCommandLine& line_;
  TNoteSink notes_;
  std::string folder_;  // private folder, removed at the end
  std::string settingsFile_;
  std::unique_ptr<tethra::sim::TSimUnit> unit_;
  tethra::host::TDriverBinding library_;
  bool established_ = false;
  bool logging_ = false;
  bool closed_ = false;
  std::vector<std::string> options_;
  nlohmann::ordered_json description_ = nlohmann::ordered_json::object();
};

}  // namespace icdprog

namespace icdprog {

// Whether the library has reported, through its target-error callback, that no target chip could
// be identified since the last reset.
void ResetTargetError();
bool TargetErrorSeen();

}  // namespace icdprog
