// The start-up of probectl: load the driver libraries, create the windows, connect, then either
// run one unattended operation and exit, or run the main window until it closes. Run() returns
// the exit code:
//   0  every normal end (also when no library loads or the serial check fails: the user saw why)
//   1  the connection at start-up failed or was aborted, the target type could not be set, or an
//      unattended download or read failed
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "control/probectl/probesettings.h"
#include "control/probectl/startupoptions.h"

namespace probectl {

class MainWindow;
class TDiagnosticWindows;
class TAdvancedCtrl;
class TAdvancedDialogs;
class TDriverSlots;
class Tcntdlg;
class Tdisplaymessage;
class Ticdselection;
class Twarningdlg;
class TSimulatedUnit;
class TFWArchiveAccess;
class TFirmwareUpdate;
class Tsplitfwwnd;
class TSingleInstance;

enum TExitCode : int { kExitNormal = 0, kExitFailed = 1 };

inline constexpr char kLibraryLoadError[] =
    "Error loading: TETHRA library. There is a problem with the software installed. Please "
    "reinstall the software. ";

class TProbeApplication {
 public:
  // Needs a QApplication; options come from ParseCommandLine.
  explicit TProbeApplication(TStartupOptions options);
  ~TProbeApplication();

  int Run();

  // How long the closing messages of the unattended runs stay up (1000 ms).
  void SetClosingMessageTime(int milliseconds) { closingMessageTime_ = milliseconds; }
  // Called once the main window is shown, before the window loop runs (tests and the screenshot
  // harness work the program from here).
  std::function<void(TProbeApplication&)> onInteractive;
  // Called once the windows exist, before the connection (tests watch the dialogs from here).
  std::function<void(TProbeApplication&)> onWindowsCreated;
  // The windows of other parts of the program, when they exist.
  std::function<void()> serialTestWindow;
  std::function<bool()> automaticFirmwareUpdate;
  // Runs the split-firmware message; modal unless replaced (tests answer it from here).
  std::function<void(Tsplitfwwnd&)> runSplitFirmwareMessage;

  TProbeSettings& Settings() { return *settings_; }
  TDriverSlots& Slots() { return *slots_; }
  MainWindow* Window() { return window_.get(); }
  Tcntdlg* ConnectionDialog() { return connectionDialog_.get(); }
  Tdisplaymessage* DisplayMessage() { return displayMessage_.get(); }
  Ticdselection* IcdSelection() { return icdSelection_.get(); }
  TDiagnosticWindows* DiagnosticWindows() { return diagnosticWindows_.get(); }
  TAdvancedCtrl* Advanced() { return advanced_.get(); }
  // What answers later starts of the program (null in the unattended runs).
  TSingleInstance* SingleInstance() { return singleInstance_.get(); }

 private:
  int Start();
  bool AnotherInstanceRuns();
  void BringToFront();
  bool StartSimulatedUnit();
  void CreateWindows();
  void CreateAdvancedWindow();
  int RunSerialTestWindow();
  int RunSerialCheck();
  int RunConnected();
  void ShowSplitFirmwareMessage();
  int RunBatchDownload();
  int RunBatchRead(const QString& file, bool dataOnly);
  int RunInteractive();
  void ShowClosingMessage(const QString& text);
  void FinishLog();
  int Finish(int code);

  std::unique_ptr<TSimulatedUnit> simulatedUnit_;
  std::unique_ptr<TSingleInstance> singleInstance_;
  std::unique_ptr<TProbeSettings> settings_;
  std::unique_ptr<TDriverSlots> slots_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TAdvancedCtrl> advanced_;
  std::unique_ptr<TAdvancedDialogs> advancedDialogs_;
  std::unique_ptr<Tdisplaymessage> displayMessage_;
  std::unique_ptr<Twarningdlg> warningDialog_;
  std::unique_ptr<Ticdselection> icdSelection_;
  std::unique_ptr<Tcntdlg> connectionDialog_;
  // The archive entries extracted for an update live until the program ends at the latest.
  std::unique_ptr<TFWArchiveAccess> firmwareArchives_;
  std::unique_ptr<TFirmwareUpdate> firmwareUpdate_;
  std::unique_ptr<Tsplitfwwnd> splitFirmwareMessage_;
  std::unique_ptr<TDiagnosticWindows> diagnosticWindows_;
  int closingMessageTime_ = 1000;
};

}  // namespace probectl
