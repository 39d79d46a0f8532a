// The main window of the control program: the picture of the ICD, the command buttons, the
// recent files, the target type, and the five-panel status bar. Every operation runs the
// library's call on this thread; while it waits, the idle callback processes Qt's events, so
// the window disables what must not be pressed meanwhile and refuses to close.
#pragma once

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/probectl/connectionlink.h"
#include "control/probectl/hexdirectivereader.h"
#include "control/probectl/hexdirectives.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/mrulist.h"
#include "control/probectl/statuspanels.h"
#include "control/probectl/targetstate.h"
#include "control/probectl/windowdialogs.h"
#include "control/tethra.h"

namespace probectl {

class Tprogressview;
class TIcdPicture;
class TProbeSettings;

class MainWindow : public QMainWindow, public ITargetStateObserver {
  Q_OBJECT

 public:
  // Questions and messages go to real dialogs (error-file mode: to the error file) until
  // SetDialogs installs others.
  MainWindow(tethra::host::TDriverBinding& driver, TProbeSettings& settings,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- the parts of the program the window works with ----
  void SetDialogs(IHostDialogs& dialogs);
  void SetConnectionLink(IConnectionLink& connection) { connection_ = &connection; }
  void SetHexDirectives(IHexDirectives& directives) { directives_ = &directives; }
  TWindowDialogs& WindowDialogs() { return *windowDialogs_; }
  // The comment directives of the files it downloads (the serial-number burn among them).
  THexDirectiveReader& DirectiveReader() { return *directiveReader_; }

  // ---- operations other windows and the batch modes call ----
  // True on a clean download.
  bool Download(const QString& file);
  void EnableControls(bool showNotice = true);
  // The window shows that it works (a busy cursor) until the controls are enabled again; with a
  // note, the status panel says what it waits for meanwhile.
  void DisableControls();
  void DisableControls(const QString& note);
  // Connects and shows the result; true when connected.
  bool ApplyConnection(bool automatic);
  // Presses "Run Program" / "Stop Program".
  void RunOrStop();
  void TestTarget();
  void TestIcd();
  void CheckComm();
  void ConfigurePort();
  void Advanced();
  void SetTargetType(uint8_t type);
  void OpenHelp();
  // Opens the help's address in the desktop's browser; false when none answered.
  std::function<bool(const QUrl&)> openUrl = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
  };
  // Applies the modes of the shared state to the library (see FallbackModes).
  void ApplyModes();

  // ---- the status panels and the label ----
  QString Status() const { return panels_->Text(TStatusPanels::kStatus); }
  void SetStatus(const QString& text) { panels_->SetText(TStatusPanels::kStatus, text); }
  QString ProgramMode() const { return panels_->Text(TStatusPanels::kProgramMode); }
  QString EraseMode() const { return panels_->Text(TStatusPanels::kEraseMode); }
  QString ICDType() const { return panels_->Text(TStatusPanels::kIcdType); }
  void SetICDType(const QString& text) { panels_->SetText(TStatusPanels::kIcdType, text); }
  QString COMM() const { return panels_->Text(TStatusPanels::kComm); }
  void SetCOMM(const QString& text) { panels_->SetText(TStatusPanels::kComm, text); }
  void SetTargetsSupported(const std::string& text);
  QString TargetsSupportedLabel() const;

  bool Busy() const { return busy_; }
  bool Connected() const { return connected_; }
  const TConnectionInfo& Connection() const { return link_; }
  const std::string& TargetName() const { return targetName_; }
  const std::string& LastFile() const { return lastFile_; }
  const TMRUList& RecentFiles() const { return recent_; }
  Tprogressview& Progress() { return *progress_; }
  // The recent-files menu as it pops up (built on each press).
  QMenu* RecentMenu() { return recentMenu_; }

  // ---- ITargetStateObserver ----
  void RunningChanged(bool running) override;
  void LoadSettings(const tethra::TIniFile& ini, const QString& section) override;
  void SaveSettings(tethra::TIniFile& ini, const QString& section) override;
  void ModesChanged() override;
  void AppearanceChanged() override;
  void TargetTypeChanged() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // ---- building the window ----
  QPushButton* AddButton(const QString& caption, const char* name);
  void BuildWindow();
  void BuildShortcuts();
  void AddShortcut(const QKeySequence& key, void (MainWindow::*operation)());
  QString Caption() const;

  // ---- the steps of the operations ----
  void DownloadChosenFile();
  void DownloadLastFile();
  void ShowRecentMenu();
  bool DownloadFile(const std::string& file);
  bool RunDownload(const std::string& file);
  bool DetectAndCheckTarget(const std::string& file, std::string& targetName);
  bool AssignTarget(const std::string& codeTarget, std::string& targetName);
  void ReportUndetectedTarget(const std::string& message);
  bool VoltageAndModeWarnings();
  bool OldHardware();
  bool Warn(const std::string& text);
  bool FinishDownload();
  void ApplyModesFor(const std::string& target);
  void ShowConnection();
  void ShowError(const std::string& message);
  // After a failed call: when the unit no longer answers at all, says so (with the library's
  // message), clears the status panels and returns true; else false, nothing shown.
  bool ReportIfUnitLost(const std::string& message);
  void ProductionTest();
  void ConfigureAppearance();
  void SaveRecentFiles();
  void SaveOnClose();

  // The shared settings a file's directives may change: they hold for that file's download only.
  struct TDirectiveSettings {
    TEraseMode erase;
    TProgramMode program;
    uint8_t burn;
    bool showWarnings;
    bool lowVoltageWarning;
    bool showCompleteMessage;
  };
  TDirectiveSettings CurrentDirectiveSettings() const;
  // Puts back what a file's directives changed (and the user did not change since).
  void RestoreAfterFile(const TDirectiveSettings& before);

  tethra::host::TDriverBinding& driver_;
  TProbeSettings& settings_;
  TTargetState& state_;
  std::unique_ptr<TWindowDialogs> windowDialogs_;
  IHostDialogs* dialogs_;
  IConnectionLink* connection_ = nullptr;
  std::unique_ptr<THexDirectiveReader> directiveReader_;
  IHexDirectives* directives_;

  TStatusPanels* panels_ = nullptr;
  TIcdPicture* picture_ = nullptr;
  Tprogressview* progress_ = nullptr;
  QPushButton* download_ = nullptr;
  QToolButton* recentButton_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QPushButton* testTarget_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* updateFirmware_ = nullptr;
  QPushButton* testIcd_ = nullptr;
  QPushButton* configurePort_ = nullptr;
  QPushButton* checkComm_ = nullptr;
  QPushButton* help_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QRadioButton* normalPic_ = nullptr;
  QRadioButton* jSeriesPic_ = nullptr;
  QWidget* targetType_ = nullptr;

  // The settings as the directives of the file being downloaded left them.
  std::optional<TDirectiveSettings> fileSettings_;
  TConnectionInfo link_;
  bool connected_ = false;
  std::string targetName_;
  bool busy_ = false;
  bool busyCursor_ = false;
  // The status panel's text before a busy note replaced it.
  std::optional<QString> statusBeforeNote_;
  QString busyNote_;
  bool actionsEnabled_ = true;
  std::string lastFile_;
  std::string lastPath_;
  std::string supportedText_;
  TMRUList recent_;
};

}  // namespace probectl
