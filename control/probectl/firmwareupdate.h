// TFirmwareUpdate: replaces the ICD's own firmware from the control program ("Update ICD
// Firmware", or the unattended "+F"). It reads the ICD's revision, offers the installed firmware
// that fits it, checks the chosen file against the revision, extracts an archive entry when the
// choice is one, hands the file to the library and connects again afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/probectl/firmwarearchive.h"
#include "control/probectl/firmwarefiles.h"
#include "control/probectl/firmwareselectionwnd.h"
#include "control/tethra.h"

namespace probectl {

class IHostDialogs;
class MainWindow;
class TProbeSettings;

// The firmware choice of the advanced window: what happens before the update window is shown.
inline constexpr uint8_t kFirmwareChoiceUserSelect = 0;
inline constexpr uint8_t kFirmwareChoiceVendor = 1;
inline constexpr uint8_t kFirmwareChoiceMicrochip = 2;
inline constexpr uint8_t kFirmwareChoiceOther = 3;

class TFirmwareUpdate {
 public:
  TFirmwareUpdate(MainWindow& window, tethra::host::TDriverBinding& driver,
                  TProbeSettings& settings, IHostDialogs& dialogs, TFWArchiveAccess& archives);

  // Where the installed firmware is looked for; the compiler folder unless set.
  void SetFirmwareFolder(const std::string& folder) { folder_ = folder; }

  // The interactive update; true when the library updated the firmware.
  bool Interactive() { return Run(false); }
  // "+F": no questions beyond the file checks, the window's preselection as the answer.
  bool Automatic() { return Run(true); }

  // Whether an installed compatible firmware is newer than the one the ICD runs (the start-up
  // check); firmwareText: the ICD's firmware text.
  bool NewerFirmwareInstalled(const std::string& firmwareText);

  // The windows and dialogs of the update; each runs modally unless replaced (tests answer them).
  // The update window: true for "Ok".
  std::function<bool(Tfirmwareselectionwnd&)> runWindow;
  // The archive selection: true for "Ok".
  std::function<bool(Tarchivesel&)> runArchiveSelection;
  // The file dialog of firmware choice "Other"; empty for Cancel.
  std::function<QString()> chooseOtherFile;
  // The ICD selection for an unknown revision: false for Cancel.
  std::function<bool(uint8_t& revision)> askRevision;

 private:
  struct TRun;
  bool Run(bool automatic);
  bool Choose(TRun& run);
  bool ChooseFromWindow(TRun& run, Tfirmwareselectionwnd& window);
  bool PickArchiveEntry(TRun& run, const std::string& archive);
  bool CheckAndConfirm(TRun& run);
  bool Update(TRun& run);
  void ReadRevision(uint8_t& revision);
  void SaveIcdSettings(Tfirmwareselectionwnd* window = nullptr);
  bool Reconnect();
  void Refuse(const std::string& message);
  TFirmwareInfo DescribeChosen(const std::string& file);

  MainWindow& window_;
  tethra::host::TDriverBinding& driver_;
  TProbeSettings& settings_;
  IHostDialogs& dialogs_;
  TFWArchiveAccess& archives_;
  std::string folder_;
};

}  // namespace probectl
