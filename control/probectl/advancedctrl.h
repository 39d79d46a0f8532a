// The advanced window: single ICD operations (read to a HEX file, device ID, configuration,
// checksum, write from a file or one word, erase and blank checks, verify), the modes, run and
// halt, a chip assigned by name, calibration, and the frames that drive the programming pins by
// hand. It owns the options menu and persists its settings as an observer of TTargetState.
// Every operation runs the library's call on this thread with the controls disabled; the two
// pin workers call it from their own thread while every other control stays disabled.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/probectl/advanceddialogs.h"
#include "control/probectl/connectionlink.h"
#include "control/probectl/familyframes.h"
#include "control/probectl/pinworker.h"
#include "control/probectl/targetstate.h"
#include "control/probectl/writeone.h"
#include "control/tethra.h"

namespace probectl {

class TProbeSettings;
class Tprogressview;

class TAdvancedCtrl : public QDialog, public ITargetStateObserver {
  Q_OBJECT

 public:
  TAdvancedCtrl(tethra::host::TDriverBinding& driver, TProbeSettings& settings,
                QWidget* parent = nullptr);
  ~TAdvancedCtrl() override;

  void SetDialogs(IAdvancedDialogs& dialogs) { dialogs_ = &dialogs; }
  void SetConnectionLink(IConnectionLink& connection) { connection_ = &connection; }
  // The main window's download of a file; true on a clean download.
  std::function<bool(const QString&)> download;

  // ---- what the window shows ----
  bool Busy() const { return busy_; }
  const std::string& LastChip() const { return lastChip_; }
  QString ResultText() const { return result_->toPlainText(); }
  QComboBox* DeviceField() const { return device_; }
  // The frame in the panel: null when none is shown.
  QFrame* ShownFrame() const { return frame_; }
  TWriteOne& WriteOneWindow() { return *writeOne_; }
  Tprogressview& Progress() { return *progress_; }
  QMenu* OptionsMenu() const { return options_; }

  // ---- operations (the buttons call these) ----
  void Redetect();
  void Assign();
  void ToggleFrame(TFrameKind kind);
  void WriteOneWord(uint32_t address, uint16_t value);

  // ---- ITargetStateObserver ----
  void RunningChanged(bool running) override;
  void LastMessageChanged() override;
  void LoadSettings(const tethra::TIniFile& ini, const QString& section) override;
  void SaveSettings(tethra::TIniFile& ini, const QString& section) override;
  void WarningOptionsChanged() override;
  void ModesChanged() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // ---- building ----
  void BuildWindow();
  QGroupBox* AddGroup(const QString& title);
  QPushButton* AddButton(QGroupBox* group, const QString& caption, const char* name);
  QRadioButton* AddRadio(QGroupBox* group, const QString& caption, const char* name);
  void BuildReadGroup();
  void BuildWriteGroup();
  void BuildOptionsGroup();
  void BuildDeviceGroup();
  void BuildModeGroups();
  void BuildBurnGroup();
  void BuildMenu();
  void LoadChipNames();

  // ---- the enable rule ----
  void EnableControls();
  void DisableControls();
  template <typename Operation>
  void Run(Operation operation);

  // ---- operations ----
  void ReadToHexFile();
  void ReadDeviceIds();
  void ReadConfiguration();
  void Checksum();
  void DownloadFile();
  void ShowWriteOne();
  void Calibrate(uint8_t icdChip);
  bool DetectTargetName(std::string& name);
  void ReportUndetected(const std::string& message);
  void ChooseEraseMode(TEraseMode mode);
  void ChooseProgramMode(TProgramMode mode);
  void ToggleBurnBit(uint8_t bit);
  void HaltOrRun(bool run);
  void ApplyModes();
  // Sets the pair, or its fallback when the library refuses it; stores what the library took.
  void ApplyModePair(TProgramMode program, TEraseMode erase);
  void ApplyModesFor(const std::string& target);
  bool Upload(const QString& file);
  void Fail(const std::string& message);

  // ---- frames ----
  void ShowFrame(TFrameKind kind);
  void CloseFrame();
  void ConnectFamilyFrame(TFamilyFrame& frame);
  void ConnectEraseFrame(Tdelframe& frame);
  std::vector<QPushButton*> FrameButtons() const;
  void SetFrameButtonsEnabled(bool enabled);
  void MclrVpp();
  void MclrVdd();
  void MclrVss();
  void SingleShot(const TFamilyFrameKind& kind);
  void ReadVdd();
  void ToggleWorker(QPushButton* button, std::function<void(TPinWorker&)> body);
  void SquareWave(QPushButton* button);
  void ContinuousRead(QPushButton* button, uint8_t selector);
  void EraseChip(uint8_t kind, const char* done);
  void BlankCheck(int32_t region);
  void VerifyAgainstFile();
  void ShowVerificationResults();

  tethra::host::TDriverBinding& driver_;
  TProbeSettings& settings_;
  TTargetState& state_;
  std::unique_ptr<TAdvancedDialogs> ownDialogs_;
  IAdvancedDialogs* dialogs_;
  IConnectionLink* connection_ = nullptr;

  QMenuBar* menuBar_ = nullptr;
  QMenu* options_ = nullptr;
  QAction* cpuWarning_ = nullptr;
  QAction* lowVoltageWarning_ = nullptr;
  QAction* completeMessage_ = nullptr;
  std::vector<QAction*> firmwareChoices_;
  QWidget* controlsPanel_ = nullptr;
  QVBoxLayout* column_ = nullptr;  // where AddGroup puts a group
  QWidget* framePanel_ = nullptr;
  std::vector<QGroupBox*> groups_;
  QGroupBox* otherOptions_ = nullptr;
  QGroupBox* programModes_ = nullptr;
  QGroupBox* eraseModes_ = nullptr;
  QGroupBox* targetState_ = nullptr;
  std::vector<QPushButton*> oscButtons_;
  std::vector<std::pair<QPushButton*, TFrameKind>> frameButtons_;
  QComboBox* device_ = nullptr;
  QRadioButton* fast_ = nullptr;
  QRadioButton* normal_ = nullptr;
  QRadioButton* bulkErase_ = nullptr;
  QRadioButton* noErase_ = nullptr;
  QRadioButton* halt_ = nullptr;
  QRadioButton* run_ = nullptr;
  std::vector<std::pair<QCheckBox*, uint8_t>> burnBoxes_;
  QPlainTextEdit* result_ = nullptr;
  Tprogressview* progress_ = nullptr;
  std::unique_ptr<TWriteOne> writeOne_;

  QFrame* frame_ = nullptr;
  TFrameKind frameKind_ = TFrameKind::kPic16;
  int widthWithoutFrame_ = 0;
  std::unique_ptr<TPinWorker> worker_;

  bool busy_ = false;
  std::string lastChip_;
};

template <typename Operation>
void TAdvancedCtrl::Run(Operation operation) {
  if (busy_)
    return;
  DisableControls();
  operation();
  EnableControls();
}

}  // namespace probectl
