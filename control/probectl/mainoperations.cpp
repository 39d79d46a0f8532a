// The main window's operations: download, run and stop, the tests, the target type, the
// advanced window and reconnecting. Each disables the window first and enables it again by the
// connection's rules on every path.
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <vector>

#include "common/asciicase.h"
#include "common/coff_dump_base.h"
#include "common/inifile.h"
#include "common/pc_chipr.h"
#include "common/pc_dirs.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/icdpicture.h"
#include "control/probectl/mainrules.h"
#include "control/probectl/maintexts.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/progressview.h"

namespace probectl {

using tethra::TIniFile;

namespace {

const char kMcp250xx[] = "MCP250XX";
const char kNotDetected[] = "Could not detect target";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The processor a COFF file was built for; empty when the file cannot be read.
std::string CoffProcessor(const std::string& file) {
  try {
    tethra::TCoffBase coff;
    coff.Load(file);
    return coff.ChipFound() ? coff.ChipRecord().Name() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

// The database's own spelling of a part name given in any case; empty when there is none.
std::string DatabaseName(const std::string& databasePath, const std::string& name) {
  tethra::TChipDatabase database(databasePath);
  std::string found;
  const std::string wanted = tethra::AsciiUpper(name);
  database.ForEachChip(
      [&](const tethra::TChipRecord& record, void*) {
        if (tethra::AsciiUpper(record.Name()) != wanted)
          return true;
        found = record.Name();
        return false;
      },
      tethra::kAllFamilies, nullptr);
  return found;
}

}  // namespace

void MainWindow::DownloadChosenFile() {
  const QString file = dialogs_->ChooseDownloadFile(Q(lastPath_));
  if (file.isEmpty())
    return;
  const QString folder = QFileInfo(file).path();
  if (file.contains('/'))
    lastPath_ = folder.toStdString();
  lastFile_ = file.toStdString();
  DownloadFile(lastFile_);
}

void MainWindow::DownloadLastFile() {
  if (lastFile_.empty())
    DownloadChosenFile();
  else
    DownloadFile(lastFile_);
}

void MainWindow::ShowRecentMenu() {
  if (recent_.Empty())
    return;
  recentMenu_->clear();
  for (const std::string& name : recent_.Items()) {
    // The name is kept apart from the caption, where "&" would mark an accelerator.
    QAction* item = recentMenu_->addAction(Q(name).replace("&", "&&"));
    item->setData(Q(name));
  }
  QAction* chosen =
      recentMenu_->exec(recentButton_->mapToGlobal(QPoint(0, recentButton_->height())));
  if (chosen == nullptr)
    return;
  lastFile_ = chosen->data().toString().toStdString();
  DownloadFile(lastFile_);
}

bool MainWindow::Download(const QString& file) {
  return DownloadFile(file.toStdString());
}

bool MainWindow::DownloadFile(const std::string& file) {
  DisableControls();
  const TDirectiveSettings before = CurrentDirectiveSettings();
  fileSettings_.reset();
  const bool clean = RunDownload(file);
  RestoreAfterFile(before);
  EnableControls();
  return clean;
}

MainWindow::TDirectiveSettings MainWindow::CurrentDirectiveSettings() const {
  return {state_.EraseMode(),    state_.ProgramMode(),       state_.BurnMode(),
          state_.ShowWarnings(), state_.LowVoltageWarning(), state_.ShowCompleteMessage()};
}

void MainWindow::RestoreAfterFile(const TDirectiveSettings& before) {
  if (!fileSettings_)
    return;
  const TDirectiveSettings file = *fileSettings_;
  fileSettings_.reset();
  const TDirectiveSettings now = CurrentDirectiveSettings();
  // A setting the file changed goes back; one the user changed during the download (a warning
  // switched off in its dialog) stays as the user left it.
  const auto changedByFile = [](const auto& was, const auto& set, const auto& is) {
    return set != was && is == set;
  };
  bool modes = false;
  if (changedByFile(before.erase, file.erase, now.erase)) {
    state_.SetEraseMode(before.erase);
    modes = true;
  }
  if (changedByFile(before.program, file.program, now.program)) {
    state_.SetProgramMode(before.program);
    modes = true;
  }
  if (changedByFile(before.burn, file.burn, now.burn))
    state_.SetBurnMode(before.burn);
  if (changedByFile(before.showWarnings, file.showWarnings, now.showWarnings))
    state_.SetShowWarnings(before.showWarnings);
  if (changedByFile(before.lowVoltageWarning, file.lowVoltageWarning, now.lowVoltageWarning))
    state_.SetLowVoltageWarning(before.lowVoltageWarning);
  if (changedByFile(before.showCompleteMessage, file.showCompleteMessage, now.showCompleteMessage))
    state_.SetShowCompleteMessage(before.showCompleteMessage);
  if (modes && connected_ && link_.icdState == TIcdState::kOwnFirmware)
    ApplyModesFor(targetName_);
}

bool MainWindow::RunDownload(const std::string& file) {
  std::string detected;
  if (!DetectAndCheckTarget(file, detected))
    return false;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_SET_BURN_MODE, state_.BurnMode())) {
    ShowError(call.message);
    state_.SetLastMessage(Q(call.message));
    return false;
  }
  targetName_ = detected;
  ApplyModesFor(targetName_);
  recent_.Add(file);
  SetStatus(Q(targetName_));
  if (!VoltageAndModeWarnings())
    return false;
  // The serial number is taken only once the download is sure to run, so that a download the
  // operator stops at a warning does not use one up.
  if (!directives_->PrepareSerialNumber(file))
    return false;

  TethraShortText name{};
  tethra::host::ToShortText(file, name);
  uint8_t debugDownload = 0;
  progress_->BeginOperation();
  const bool downloaded =
      call(driver_.Exports().DBG_DOWNLOAD_TO_TARGET, static_cast<const uint8_t*>(name),
           &debugDownload, Tprogressview::Callback());
  progress_->EndOperation();
  if (!downloaded) {
    directives_->DownloadFinished(file, false, false);
    if (progress_->isVisible())
      progress_->Report(100, false, progress_->windowTitle());
    if (!ReportIfUnitLost(call.message))
      dialogs_->MessageBox(Q(call.message), "ICD Error", kStyleOk);
    return false;
  }
  // The serial number's record waits for the verification report.
  const bool verified = FinishDownload();
  directives_->DownloadFinished(file, true, verified);
  return verified;
}

bool MainWindow::FinishDownload() {
  state_.SetRunning(false);
  const auto results = driver_.Exports().DBG_GET_VERIFICATION_RESULTS;
  TethraShortText message{};
  int32_t size = 0;
  if (results(nullptr, 0, &size, message) == 0) {
    ShowError(tethra::host::FromShortText(message));
    return false;
  }
  if (size <= 0) {
    ApplyModesFor(targetName_);
    if (state_.ShowCompleteMessage())
      dialogs_->MessageBox("Download completed. 100% success.", "ICD", kStyleOk);
    else
      // Without the message box the status bar tells that the download went well.
      SetStatus(Q(targetName_.empty() ? std::string("Download completed")
                                      : targetName_ + " - download completed"));
    return true;
  }
  std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
  if (results(text.data(), size, &size, message) == 0) {
    ShowError(tethra::host::FromShortText(message));
    return false;
  }
  const QString report = QString::fromLatin1(text.data());
  if (dialogs_->ErrorFileMode()) {
    dialogs_->MessageBox("Verification errors", "ICD Error", kStyleOk);
    dialogs_->MessageBox(report, "ICD Error", kStyleOk);
  } else {
    dialogs_->ShowVerification(report);
  }
  return false;
}

bool MainWindow::DetectAndCheckTarget(const std::string& file, std::string& targetName) {
  const std::string lower = tethra::AsciiLower(file);
  std::string codeTarget;
  if (lower.find(".hex") == std::string::npos && lower.find(".obj") == std::string::npos) {
    codeTarget = CoffProcessor(file);
  } else {
    const THexFileDirectives directives = directives_->ReadAndApply(file);
    fileSettings_ = CurrentDirectiveSettings();
    if (!directives.message.empty())
      dialogs_->MessageBox(Q(directives.message), "ICD", kStyleOk);
    codeTarget = directives.codeTarget;
  }
  if (NeedsAssignment(codeTarget))
    return AssignTarget(codeTarget, targetName);
  if (link_.icdState != TIcdState::kOwnFirmware)
    return true;

  TethraShortText name{};
  TDriverCall call;
  if (!call(driver_.Exports().DBG_GET_TARGET_NAME, static_cast<uint8_t*>(name), int32_t(255),
            uint8_t(0))) {
    if (!ReportIfUnitLost(call.message))
      ReportUndetectedTarget(call.message);
    return false;
  }
  targetName = tethra::host::FromShortText(name);
  if (codeTarget.empty() || targetName.empty() || codeTarget == targetName)
    return true;
  const QString question =
      Q("The detected target name: " + targetName +
        " does not match the code's target: " + codeTarget + ". Do you want to continue anyway?");
  return dialogs_->MessageBox(question, "ICD", kStyleYesNo) == kAnswerYes;
}

bool MainWindow::AssignTarget(const std::string& codeTarget, std::string& targetName) {
  const int answer = dialogs_->MessageBox(
      "The code's target cannot be automatically detected. Would you like to assign the device?",
      "ICD", kStyleYesNo);
  if (answer != kAnswerYes)
    return true;
  const std::string databaseName =
      DatabaseName(settings_.ChipDatabasePath().toStdString(), codeTarget);
  if (databaseName.empty()) {
    dialogs_->MessageBox("Code's target not valid", "ICD", kStyleOk);
    return true;
  }
  TethraShortText name{};
  tethra::host::ToShortText(databaseName, name);
  TDriverCall call;
  if (!call(driver_.Exports().DBG_FORCE_CHIP, static_cast<const uint8_t*>(name))) {
    ShowError(call.message);
    state_.SetLastMessage(Q(call.message));
  }
  targetName = codeTarget;
  return true;
}

void MainWindow::ReportUndetectedTarget(const std::string& message) {
  if (dialogs_->ErrorFileMode()) {
    ShowError(message);
    return;
  }
  if (message.find(kNotDetected) == std::string::npos)
    return;
  if (dialogs_->MessageBox("Target could not be detected. Would you like to run the hardware "
                           "diagnostics",
                           "ICD Warning", kStyleYesNo) == kAnswerYes)
    dialogs_->OpenDiagnostics();
}

bool MainWindow::OldHardware() {
  if (connection_ == nullptr ||
      tethra::AsciiUpper(connection_->PortText()).find("VYX WREN-40") == std::string::npos)
    return false;
  // A revision that cannot be read is not taken for the old hardware: the newer units are the
  // ones still in use, and their warnings follow from the measured voltage.
  uint8_t revision = 0;
  TDriverCall call;
  return call(driver_.Exports().DBG_READ_REVISION, &revision) && (revision & 0x1F) < 3;
}

bool MainWindow::Warn(const std::string& text) {
  if (!state_.LowVoltageWarning())
    return true;
  return dialogs_->VoltageWarning(Q(text), state_);
}

bool MainWindow::VoltageAndModeWarnings() {
  const bool oldHardware = OldHardware();
  if (!state_.LowVoltageWarning() || targetName_.find('J') != std::string::npos)
    return true;
  if (oldHardware && !Warn(LowVoltageWarningText(true)))
    return false;
  const bool fast = state_.ProgramMode() == TProgramMode::kFast;
  if (!fast)
    return true;
  if (oldHardware)
    return Warn(OldHardwareFastModeText());
  double vdd = 0;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_READ_VDD, uint8_t(0), &vdd)) {
    ShowError(call.message);
    return false;
  }
  if (vdd >= 4.0)
    return true;
  if (!Warn(LowVoltageWarningText(false)))
    return false;
  return Warn(FastModeAtVoltageText(vdd));
}

void MainWindow::ApplyModes() {
  TDriverCall call;
  const auto setModes = driver_.Exports().DBG_SET_ERASE_MODE;
  const TProgramMode program = state_.ProgramMode();
  const TEraseMode erase = state_.EraseMode();
  if (call(setModes, static_cast<uint8_t>(erase), static_cast<uint8_t>(program)))
    return;
  const auto [otherProgram, otherErase] = FallbackModes(program, erase);
  if (call(setModes, static_cast<uint8_t>(otherErase), static_cast<uint8_t>(otherProgram))) {
    state_.SetProgramMode(otherProgram);
    state_.SetEraseMode(otherErase);
  } else {
    ShowError(call.message);
  }
}

void MainWindow::ApplyModesFor(const std::string& target) {
  if (target == kMcp250xx) {
    state_.SetProgramMode(TProgramMode::kFast);
    state_.SetEraseMode(TEraseMode::kNoErase);
  } else {
    ApplyModes();
  }
}

void MainWindow::TestTarget() {
  DisableControls();
  TethraShortText name{};
  TDriverCall call;
  if (call(driver_.Exports().DBG_TEST_TARGET, static_cast<uint8_t*>(name), int32_t(255))) {
    targetName_ = tethra::host::FromShortText(name);
    SetStatus(Q(targetName_));
    ApplyModesFor(targetName_);
    dialogs_->PlainMessage("Target test passed");
  } else if (!ReportIfUnitLost(call.message)) {
    ReportUndetectedTarget(call.message);
    SetStatus("Not Detected");
  }
  EnableControls();
}

void MainWindow::RunOrStop() {
  DisableControls();
  TDriverCall call;
  const bool running = state_.Running();
  if (call(running ? driver_.Exports().DBG_HALT : driver_.Exports().DBG_RUN))
    state_.SetRunning(!running);
  else if (!ReportIfUnitLost(call.message))
    ShowError(call.message);
  EnableControls();
}

void MainWindow::TestIcd() {
  DisableControls();
  TDriverCall call;
  if (call(driver_.Exports().DBG_TEST_ICD))
    dialogs_->PlainMessage("ICD test passed");
  else if (!ReportIfUnitLost(call.message))
    ShowError(call.message);
  EnableControls();
}

void MainWindow::CheckComm() {
  DisableControls(maintexts::kCheckingComm);
  TDriverCall call;
  const bool tested =
      call(driver_.Exports().DBG_TEST_COMM,
           CommCheckPort(connection_ != nullptr ? connection_->PortText() : std::string()));
  if (tested)
    dialogs_->PlainMessage(Q(call.message));
  else
    ShowError(call.message);
  // The test ends the library's session: communication is established again (with the saved
  // settings, the dialog only when they fail) before anything else is asked of the unit.
  ApplyConnection(true);
  EnableControls();
}

bool MainWindow::ReportIfUnitLost(const std::string& message) {
  // The library's messages of a lost link ("Did not ack message", "Could not purge buffers") say
  // nothing a user can act on. The options call checks the link first (a firmware-version request
  // of the program's own firmware) and fails when the unit does not answer.
  if (link_.icdState != TIcdState::kOwnFirmware || driver_.Exports().DBG_GET_OPTIONS == nullptr)
    return false;
  std::vector<uint8_t> options(size_t(TETHRA_MAX_OPTIONS) * TETHRA_SHORTTEXT_SIZE, 0);
  int32_t count = 0;
  if (driver_.Exports().DBG_GET_OPTIONS(options.data(), &count) != 0)
    return false;
  ShowError(std::string(maintexts::kIcdStoppedAnswering) + "\n\n" + message);
  state_.SetLastMessage(Q(message));
  // The panels no longer describe a unit: the connection is made again through Configure Port.
  SetStatus(maintexts::kNoIcd);
  SetICDType("");
  SetCOMM("");
  targetName_.clear();
  return true;
}

void MainWindow::SetTargetType(uint8_t type) {
  const bool jSeries = type == kTargetJSeries;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_SET18FJCHIP, uint8_t(jSeries))) {
    ShowError(call.message);
    TargetTypeChanged();  // the choice shows the type still in force
    return;
  }
  state_.SetTargetType(type);
  if (jSeries) {
    state_.SetProgramMode(TProgramMode::kFast);
    state_.SetEraseMode(TEraseMode::kBulk);
  }
}

void MainWindow::Advanced() {
  DisableControls();
  dialogs_->ShowAdvanced();
  DisableControls();
  TethraShortText name{};
  TDriverCall call;
  if (call(driver_.Exports().DBG_TEST_TARGET, static_cast<uint8_t*>(name), int32_t(255))) {
    targetName_ = tethra::host::FromShortText(name);
    SetStatus(Q(targetName_));
    ApplyModesFor(targetName_);
  }
  EnableControls();
}

void MainWindow::ConfigurePort() {
  DisableControls();
  TIniFile ini(settings_.QuillIniPath().toStdString());
  state_.SaveSettings(ini, Q(IcdSection(link_.port)));
  try {
    ini.UpdateFile();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  const bool connected = ApplyConnection(false);
  EnableControls();
  if (!connected)
    close();
}

bool MainWindow::ApplyConnection(bool automatic) {
  TConnectionInfo info;
  if (connection_ != nullptr)
    connection_->Connect(automatic, info);
  link_ = info;
  connected_ = info.connected;
  targetName_ = info.target;
  ShowConnection();
  if (link_.icdState == TIcdState::kOwnFirmware && !connected_)
    return false;
  SetCOMM(Q(PortPanelText(link_.port, link_.baud)));
  if (connected_)
    SaveRecentFiles();
  return connected_;
}

void MainWindow::ShowConnection() {
  switch (link_.icdState) {
    case TIcdState::kOwnFirmware: {
      SetStatus(targetName_.empty() ? QString("Click Test Target") : Q(targetName_));
      uint8_t revision = 0;
      TDriverCall call;
      std::string icdType = link_.firmware;
      if (call(driver_.Exports().DBG_READ_REVISION, &revision))
        icdType += " Rev #" + std::to_string(revision);
      SetICDType(Q(icdType + SupportedSuffix(link_.supported)));
      if (const auto text = SupportedText(link_.supported))
        SetTargetsSupported(*text);
      if (connected_)
        ApplyModesFor(targetName_);
      break;
    }
    case TIcdState::kReload:
    case TIcdState::kMplabApi:
      picture_->Label()->clear();
      SetICDType("VYX");
      SetStatus("Reload firmware");
      break;
    case TIcdState::kMicrochip:
      SetICDType(Q(link_.firmware));
      SetStatus("");
      break;
  }
}

}  // namespace probectl
