#include "control/probectl/probectl.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "common/inifile.h"
#include "control/probectl/advancedctrl.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/diagnosticwindows.h"
#include "control/probectl/displaymessage.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/driverslots.h"
#include "control/probectl/firmwarearchive.h"
#include "control/probectl/firmwaretexts.h"
#include "control/probectl/firmwareupdate.h"
#include "control/probectl/icdmessagebox.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/readtofile.h"
#include "control/probectl/simulatedunit.h"
#include "control/probectl/singleinstance.h"
#include "control/probectl/splitfwwnd.h"
#include "control/probectl/targetstate.h"
#include "control/probectl/warningdlg.h"

namespace probectl {

namespace {

using tethra::host::FromShortText;

QString MessageOf(const TethraShortText& msg) {
  return QString::fromStdString(FromShortText(msg));
}

// Establishes communication with the serial library on COM port `port`, at the rate saved in the
// user's settings, through a settings file written for the call: the user's saved port stays as
// it is; the library keeps the file's path for the session, so the folder must outlive it. False
// with the library's message when the unit could not be reached.
bool EstablishOnComPort(tethra::host::TDriverBinding& driver, const TProbeSettings& settings,
                        int port, const QTemporaryDir& folder, QString& message) {
  const auto establish = driver.Exports().DBG_ESTABLISH_COMMUNICATION1;
  if (establish == nullptr || !folder.isValid())
    return false;
  constexpr char kSection[] = "ICD-SERIAL";
  const tethra::TIniFile saved(settings.QuillIniPath().toStdString());
  const std::string path = folder.filePath(QStringLiteral("quill.ini")).toStdString();
  tethra::TIniFile ini(path);
  ini.WriteString(kSection, "PORT", "COM" + std::to_string(port));
  if (saved.ValueExists(kSection, "BAUD_RATE"))
    ini.WriteString(kSection, "BAUD_RATE", saved.ReadString(kSection, "BAUD_RATE", ""));
  TethraShortText file{}, msg{};
  try {
    ini.UpdateFile();
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
    return false;
  }
  if (!tethra::host::ToShortText(path, file))
    return false;
  const bool ok = establish(file, msg, 255) != 0;
  message = MessageOf(msg);
  return ok;
}

}  // namespace

TProbeApplication::TProbeApplication(TStartupOptions options)
    : settings_(std::make_unique<TProbeSettings>(std::move(options))) {}

TProbeApplication::~TProbeApplication() {
  SetErrorFileSettings(nullptr);
  TTargetState::Instance().ClearObservers();
  // The windows go before the libraries they call.
  diagnosticWindows_.reset();
  connectionDialog_.reset();
  advanced_.reset();
  splitFirmwareMessage_.reset();
  window_.reset();
  if (slots_)
    slots_->UnloadAll();
}

int TProbeApplication::Run() {
  const int code = Start();
  TTargetState::Instance().ClearObservers();
  return code;
}

bool TProbeApplication::StartSimulatedUnit() {
  const TStartupOptions& options = settings_->Options();
  simulatedUnit_ = std::make_unique<TSimulatedUnit>();
  QString error;
  if (!simulatedUnit_->Start(options.simPart, options.forceUsb && !options.forceSerial, error)) {
    ShowErrorDialog(error);
    return false;
  }
  settings_->UseQuillIni(simulatedUnit_->Folder() + QStringLiteral("/quill.ini"));
  return true;
}

int TProbeApplication::Start() {
  const TStartupOptions& options = settings_->Options();
  SetErrorFileSettings(settings_.get());
  if (!options.simPart.isEmpty() && !StartSimulatedUnit())
    return kExitFailed;
  if (AnotherInstanceRuns())
    return kExitNormal;
  slots_ = std::make_unique<TDriverSlots>(*settings_);
  if (!slots_->LoadAll()) {
    ShowPlainMessage(QString::fromLatin1(kLibraryLoadError));
    return kExitNormal;
  }
  if (options.debugLog) {
    QString message;
    if (!slots_->StartLogInAll(message))
      ShowPlainMessage(message);
  }
  // A failure here is not reported: the connection tries again.
  if (options.forceSerial)
    slots_->SelectSlot(0);
  else if (options.forceUsb)
    slots_->SelectSlot(1);
  QApplication::setApplicationDisplayName(QString());
  QApplication::setApplicationName(QStringLiteral("probectl"));
  CreateWindows();
  if (options.serialTestWindow)
    return RunSerialTestWindow();
  if (options.serialCheckPort >= 1)
    return RunSerialCheck();
  // The connection may take seconds (the unit's reset, a port that does not answer): the
  // message shows meanwhile, for the window's start as for the unattended runs.
  displayMessage_->ShowMessage(QString::fromLatin1(kInfoCaption),
                               QStringLiteral("Connecting to ICD"));
  return RunConnected();
}

bool TProbeApplication::AnotherInstanceRuns() {
  const TStartupOptions& options = settings_->Options();
  // The unattended runs and the serial test window do their one job whatever else runs (they
  // report a port in use like any failure).
  if (options.Unattended() || options.serialTestWindow)
    return false;
  singleInstance_ =
      std::make_unique<TSingleInstance>(TSingleInstance::NameFor(settings_->QuillIniPath()));
  if (singleInstance_->AskRunningInstance()) {
    singleInstance_.reset();
    return true;
  }
  QString error;
  // Without the socket a later start runs beside this one, as it would without this check.
  if (!singleInstance_->Listen(error))
    std::fprintf(stderr, "probectl: %s\n", qPrintable(error));
  QObject::connect(singleInstance_.get(), &TSingleInstance::BringToFrontRequested,
                   [this] { BringToFront(); });
  return false;
}

void TProbeApplication::BringToFront() {
  // The window the user would work with: a modal one (the connection dialog at start-up, a
  // question) before the main window.
  QWidget* window = QApplication::activeModalWidget();
  if (window == nullptr && window_ && window_->isVisible())
    window = window_.get();
  if (window == nullptr)
    return;
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void TProbeApplication::CreateWindows() {
  window_ = std::make_unique<MainWindow>(slots_->Current(), *settings_);
  displayMessage_ = std::make_unique<Tdisplaymessage>();
  warningDialog_ = std::make_unique<Twarningdlg>();
  icdSelection_ = std::make_unique<Ticdselection>();
  connectionDialog_ = std::make_unique<Tcntdlg>(*slots_, *settings_);
  window_->SetConnectionLink(*connectionDialog_);
  firmwareArchives_ = std::make_unique<TFWArchiveAccess>();
  firmwareUpdate_ = std::make_unique<TFirmwareUpdate>(*window_, slots_->Current(), *settings_,
                                                      window_->WindowDialogs(), *firmwareArchives_);
  window_->WindowDialogs().updateFirmware = [this] { firmwareUpdate_->Interactive(); };
  if (!automaticFirmwareUpdate)
    automaticFirmwareUpdate = [this] { return firmwareUpdate_->Automatic(); };
  splitFirmwareMessage_ = std::make_unique<Tsplitfwwnd>(window_->WindowDialogs());
  if (!runSplitFirmwareMessage)
    runSplitFirmwareMessage = [](Tsplitfwwnd& message) { message.exec(); };
  diagnosticWindows_ = std::make_unique<TDiagnosticWindows>(
      slots_->Current(), settings_->ChipDatabasePath(),
      [this] { return QString::fromStdString(connectionDialog_->PortText()); });
  diagnosticWindows_->Install(window_->WindowDialogs());
  diagnosticWindows_->State().supportContact = settings_->SupportContact();
  if (!serialTestWindow)
    serialTestWindow = [this] { RunSerialTests(slots_->Current()); };
  CreateAdvancedWindow();
  if (onWindowsCreated)
    onWindowsCreated(*this);
}

void TProbeApplication::CreateAdvancedWindow() {
  advanced_ = std::make_unique<TAdvancedCtrl>(slots_->Current(), *settings_, window_.get());
  advanced_->SetConnectionLink(*connectionDialog_);
  advanced_->download = [this](const QString& file) { return window_->Download(file); };
  TWindowDialogs& dialogs = window_->WindowDialogs();
  dialogs.showAdvanced = [this] { advanced_->exec(); };
  advancedDialogs_ =
      std::make_unique<TAdvancedDialogs>(advanced_.get(), settings_->Options().errorFileMode);
  advancedDialogs_->showVerification = [&dialogs](const QString& report) {
    dialogs.ShowVerification(report);
  };
  advancedDialogs_->openDiagnostics = [&dialogs] { dialogs.OpenDiagnostics(); };
  advanced_->SetDialogs(*advancedDialogs_);
}

int TProbeApplication::RunSerialTestWindow() {
  if (!slots_->SelectSlot(0)) {
    ShowPlainMessage(QString::fromLatin1(kLibraryLoadError));
    return Finish(kExitNormal);
  }
  if (serialTestWindow)
    serialTestWindow();
  FinishLog();
  return Finish(kExitNormal);
}

int TProbeApplication::RunSerialCheck() {
  if (!slots_->SelectSlot(0)) {
    ShowPlainMessage(QString::fromLatin1(kLibraryLoadError));
    return Finish(kExitNormal);
  }
  displayMessage_->ShowMessage(QStringLiteral("Serial test"),
                               QStringLiteral("Performing serial communication test"));
  // The test needs an established session, and tests the unit it reaches: communication is
  // established on the port to test first.
  const int port = settings_->Options().serialCheckPort;
  const QTemporaryDir folder;
  QString establishMessage;
  const bool established =
      EstablishOnComPort(slots_->Current(), *settings_, port, folder, establishMessage);
  TethraShortText msg{};
  if (slots_->Current().Exports().DBG_TEST_COMM(port, msg, 255) == 0)
    // Without a session the test only says that there is none; the establish said why.
    ShowErrorDialog(!established && !establishMessage.isEmpty() ? establishMessage
                                                                : MessageOf(msg));
  displayMessage_->hide();
  return Finish(kExitNormal);
}

int TProbeApplication::RunConnected() {
  const TStartupOptions& options = settings_->Options();
  if (!window_->ApplyConnection(true)) {
    IcdMessageBox(QStringLiteral("Could not connect"), QString::fromLatin1(kInfoCaption), kMbOk);
    if (options.debugLog) {
      QString message;
      if (!slots_->FinishLogInAll(message))
        IcdMessageBox(message, QString::fromLatin1(kInfoCaption), kMbOk);
    }
    displayMessage_->hide();
    return Finish(kExitFailed);
  }
  // The unattended runs keep "Connecting to ICD" up until their operation starts.
  if (!options.BatchFileSet())
    displayMessage_->hide();
  // The message waits for the user, so the unattended runs go without it.
  if (!options.firmwareUpdate && !options.BatchFileSet() &&
      connectionDialog_->LastResult().icdState == TIcdState::kOwnFirmware)
    ShowSplitFirmwareMessage();
  if (options.firmwareUpdate) {
    // Only an update that ran is reported as done.
    if (automaticFirmwareUpdate && automaticFirmwareUpdate())
      ShowClosingMessage(QStringLiteral("Updated firmware"));
    FinishLog();
    return Finish(kExitNormal);
  }
  if (!options.targetTypeArgument.isEmpty()) {
    TethraShortText msg{};
    const bool jSeries = options.targetTypeArgument.contains(QLatin1Char('J'));
    if (slots_->Current().Exports().DBG_SET18FJCHIP(jSeries ? 1 : 0, msg, 255) == 0) {
      ShowErrorDialog(MessageOf(msg));
      displayMessage_->hide();
      return Finish(kExitFailed);
    }
  }
  if (!options.downloadFile.isEmpty())
    return RunBatchDownload();
  if (!options.readFile.isEmpty())
    return RunBatchRead(options.readFile, false);
  if (!options.dataReadFile.isEmpty())
    return RunBatchRead(options.dataReadFile, true);
  return RunInteractive();
}

void TProbeApplication::ShowSplitFirmwareMessage() {
  // A revision that cannot be read leaves the model open, and the message is shown.
  uint8_t revision = 0;
  TDriverCall call;
  const std::optional<uint8_t> read = call(slots_->Current().Exports().DBG_READ_REVISION, &revision)
                                          ? std::optional<uint8_t>(revision)
                                          : std::nullopt;
  const std::string path = settings_->QuillIniPath().toStdString();
  if (!SplitFirmwareMessageDue(read, tethra::TIniFile(path)))
    return;
  runSplitFirmwareMessage(*splitFirmwareMessage_);
  // Read again: the message may have waited while other settings were written.
  tethra::TIniFile ini(path);
  splitFirmwareMessage_->Save(ini);
  try {
    ini.UpdateFile();
  } catch (const std::exception& e) {
    ShowErrorDialog(QString::fromUtf8(e.what()));
  }
}

int TProbeApplication::RunBatchDownload() {
  settings_->CreateErrorFile();
  displayMessage_->hide();
  if (!window_->Download(settings_->Options().downloadFile)) {
    FinishLog();
    return Finish(kExitFailed);
  }
  window_->RunOrStop();
  if (TTargetState::Instance().Running())
    ShowClosingMessage(QStringLiteral("The program should now be running"));
  FinishLog();
  return Finish(kExitNormal);
}

int TProbeApplication::RunBatchRead(const QString& file, bool dataOnly) {
  settings_->CreateErrorFile();
  displayMessage_->hide();
  tethra::host::TDriverBinding& driver = slots_->Current();
  const bool read = dataOnly ? ReadDataEepromToFile(driver, file) : ReadDeviceToFile(driver, file);
  if (!read) {
    FinishLog();
    return Finish(kExitFailed);
  }
  ShowClosingMessage(dataOnly
                         ? QStringLiteral("The device data eeprom is read to the supplied file")
                         : QStringLiteral("The device is read to the supplied file"));
  FinishLog();
  return Finish(kExitNormal);
}

int TProbeApplication::RunInteractive() {
  displayMessage_->hide();
  const Tconnectioninfo& connection = connectionDialog_->LastResult();
  window_->EnableControls(true);
  window_->show();
  if (connection.icdState == TIcdState::kOwnFirmware && !connection.productionProgrammer &&
      firmwareUpdate_->NewerFirmwareInstalled(connection.firmware))
    IcdMessageBox(QString::fromLatin1(fwtexts::kOlderFirmware), QString::fromLatin1(kInfoCaption),
                  kMbOk);
  if (onInteractive)
    QTimer::singleShot(0, window_.get(), [this] { onInteractive(*this); });
  QApplication::exec();
  FinishLog();
  return Finish(kExitNormal);
}

void TProbeApplication::ShowClosingMessage(const QString& text) {
  displayMessage_->ShowMessage(QString::fromLatin1(kInfoCaption), text);
  if (closingMessageTime_ > 0) {
    QEventLoop wait;
    QTimer::singleShot(closingMessageTime_, &wait, &QEventLoop::quit);
    wait.exec();
  }
}

void TProbeApplication::FinishLog() {
  if (!settings_->Options().debugLog)
    return;
  QString message;
  if (!slots_->FinishLogInAll(message))
    ShowPlainMessage(message);
}

int TProbeApplication::Finish(int code) {
  displayMessage_->hide();
  diagnosticWindows_.reset();
  connectionDialog_.reset();
  advanced_.reset();
  splitFirmwareMessage_.reset();
  window_.reset();
  slots_->UnloadAll();
  return code;
}

}  // namespace probectl
