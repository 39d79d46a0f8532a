#include "control/probectl/mainwindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "common/inifile.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/icdpicture.h"
#include "control/probectl/imageconfigure.h"
#include "control/probectl/mainrules.h"
#include "control/probectl/maintexts.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/progressview.h"

namespace probectl {

using tethra::TIniFile;

namespace {

const char kFormCaption[] = "ICD Control Program";
const char kPathsSection[] = "ICD Paths";
const char kTargetSettings[] = "TargetSettings";
// Where the targets-supported label sits on the picture, whatever position was stored.
constexpr int kLabelX = 215;
constexpr int kLabelY = 30;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

MainWindow::MainWindow(tethra::host::TDriverBinding& driver, TProbeSettings& settings,
                       QWidget* parent)
    : QMainWindow(parent), driver_(driver), settings_(settings), state_(TTargetState::Instance()) {
  // An unattended run has nobody at the window either: it takes the error file's ways.
  windowDialogs_ = std::make_unique<TWindowDialogs>(
      this, settings_.Options().errorFileMode || settings_.Options().Unattended());
  dialogs_ = windowDialogs_.get();
  directiveReader_ = std::make_unique<THexDirectiveReader>(driver_, state_, *dialogs_);
  directives_ = directiveReader_.get();
  windowDialogs_->configureAppearance = [this] { ConfigureAppearance(); };
  setObjectName("controlwnd");
  setWindowTitle(Caption());
  BuildWindow();
  BuildShortcuts();
  progress_ = new Tprogressview(this);
  state_.SetRunning(false);
  const TIniFile ini(settings_.QuillIniPath().toStdString());
  lastPath_ = ini.ReadString(kPathsSection, "Last Path", settings_.ProgramFolder().toStdString());
  recent_.Load(ini);
  ModesChanged();
  picture_->LoadPicture(settings_.IcdPicturePath());
  state_.RegisterObserver(this);
}

void MainWindow::SetDialogs(IHostDialogs& dialogs) {
  dialogs_ = &dialogs;
  directiveReader_->SetDialogs(dialogs);
}

MainWindow::~MainWindow() {
  state_.UnregisterObserver(this);
}

QString MainWindow::Caption() const {
  // The program's version up to its second ".": "1.4" of "1.4.0.12". The application's version
  // is set from the same build version by main(); a host that set none still shows the build's.
  QString version = QCoreApplication::applicationVersion();
  if (version.isEmpty())
    version = QStringLiteral(PROBECTL_VERSION);
  return QString(kFormCaption) + "   V" + version.section('.', 0, 1);
}

QPushButton* MainWindow::AddButton(const QString& caption, const char* name) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  return button;
}

void MainWindow::BuildWindow() {
  picture_ = new TIcdPicture(this);
  connect(picture_, &TIcdPicture::ConfigureRequested, this,
          [this] { dialogs_->ConfigureAppearance(); });

  download_ = AddButton("Download To Target", "download");
  testTarget_ = AddButton("Test Target", "testTarget");
  run_ = AddButton("Run Program", "run");
  updateFirmware_ = AddButton("Update ICD Firmware", "updateFirmware");
  testIcd_ = AddButton("Test ICD", "testIcd");
  configurePort_ = AddButton("Configure Port", "configurePort");
  checkComm_ = AddButton("Check COMM", "checkComm");
  help_ = AddButton("Help", "help");
  advanced_ = AddButton("Advanced...", "advanced");
  recentButton_ = new QToolButton(this);
  recentButton_->setObjectName("recentFiles");
  recentButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  recentButton_->setToolTip("Recent files");
  recentButton_->setAccessibleName("Recent files");
  recentMenu_ = new QMenu(this);
  recentMenu_->setObjectName("recentMenu");

  auto* typeBox = new QGroupBox("Target Type", this);
  typeBox->setObjectName("targetType");
  normalPic_ = new QRadioButton("Normal PIC", typeBox);
  normalPic_->setObjectName("normalPic");
  jSeriesPic_ = new QRadioButton("JSeries PIC", typeBox);
  jSeriesPic_->setObjectName("jSeriesPic");
  normalPic_->setChecked(true);
  auto* typeLayout = new QVBoxLayout(typeBox);
  typeLayout->addWidget(normalPic_);
  typeLayout->addWidget(jSeriesPic_);
  targetType_ = typeBox;

  connect(download_, &QPushButton::clicked, this, &MainWindow::DownloadChosenFile);
  connect(recentButton_, &QToolButton::clicked, this, &MainWindow::ShowRecentMenu);
  connect(testTarget_, &QPushButton::clicked, this, &MainWindow::TestTarget);
  connect(run_, &QPushButton::clicked, this, &MainWindow::RunOrStop);
  connect(updateFirmware_, &QPushButton::clicked, this, [this] { dialogs_->UpdateFirmware(); });
  connect(testIcd_, &QPushButton::clicked, this, &MainWindow::TestIcd);
  connect(configurePort_, &QPushButton::clicked, this, &MainWindow::ConfigurePort);
  connect(checkComm_, &QPushButton::clicked, this, &MainWindow::CheckComm);
  connect(help_, &QPushButton::clicked, this, &MainWindow::OpenHelp);
  connect(advanced_, &QPushButton::clicked, this, &MainWindow::Advanced);
  connect(normalPic_, &QRadioButton::clicked, this, [this] { SetTargetType(kTargetNormal); });
  connect(jSeriesPic_, &QRadioButton::clicked, this, [this] { SetTargetType(kTargetJSeries); });

  auto* firmwareRow = new QHBoxLayout;
  firmwareRow->addWidget(recentButton_);
  firmwareRow->addWidget(updateFirmware_, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(download_);
  buttons->addWidget(testTarget_);
  buttons->addWidget(run_);
  buttons->addLayout(firmwareRow);
  buttons->addWidget(testIcd_);
  buttons->addWidget(configurePort_);
  buttons->addWidget(checkComm_);
  buttons->addWidget(typeBox);
  buttons->addStretch();
  buttons->addWidget(advanced_);
  buttons->addWidget(help_);

  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->addWidget(picture_, 1);
  layout->addLayout(buttons);
  setCentralWidget(central);

  panels_ = new TStatusPanels(this);
  setStatusBar(panels_);
}

void MainWindow::AddShortcut(const QKeySequence& key, void (MainWindow::*operation)()) {
  auto* action = new QAction(this);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [this, operation] {
    // The keys do nothing while an operation runs.
    if (actionsEnabled_)
      (this->*operation)();
  });
  addAction(action);
}

void MainWindow::BuildShortcuts() {
  AddShortcut(QKeySequence(Qt::Key_F7), &MainWindow::DownloadChosenFile);
  AddShortcut(QKeySequence(Qt::Key_F9), &MainWindow::DownloadLastFile);
  AddShortcut(QKeySequence(Qt::Key_F5), &MainWindow::TestTarget);
  AddShortcut(QKeySequence(Qt::Key_F2), &MainWindow::RunOrStop);
  AddShortcut(QKeySequence(Qt::Key_F1), &MainWindow::OpenHelp);
  AddShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace), &MainWindow::ProductionTest);
}

void MainWindow::DisableControls(const QString& note) {
  DisableControls();
  if (!statusBeforeNote_)
    statusBeforeNote_ = Status();
  busyNote_ = note;
  SetStatus(note);
}

void MainWindow::DisableControls() {
  busy_ = true;
  actionsEnabled_ = false;
  if (!busyCursor_) {
    busyCursor_ = true;
    setCursor(Qt::BusyCursor);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{
           download_, recentButton_, testTarget_, run_, updateFirmware_, testIcd_, configurePort_,
           checkComm_, advanced_, targetType_})
    control->setEnabled(false);
}

void MainWindow::EnableControls(bool showNotice) {
  DisableControls();
  switch (link_.icdState) {
    case TIcdState::kMplabApi:
    case TIcdState::kMicrochip:
      for (QWidget* control : std::initializer_list<QWidget*>{configurePort_, recentButton_,
                                                              updateFirmware_, download_})
        control->setEnabled(true);
      run_->setEnabled(link_.icdState == TIcdState::kMplabApi);
      break;
    case TIcdState::kOwnFirmware:
      for (QWidget* control : std::initializer_list<QWidget*>{
               download_, recentButton_, testTarget_, run_, updateFirmware_, testIcd_,
               configurePort_, checkComm_, advanced_, targetType_})
        control->setEnabled(true);
      run_->setEnabled(targetName_ != "MCP250XX");
      break;
    case TIcdState::kReload:
      updateFirmware_->setEnabled(true);
      configurePort_->setEnabled(true);
      if (showNotice)
        dialogs_->MessageBox(
            "Current VYX firmware needs reloading. Use Update ICD F/W button to reload the "
            "latest firmware",
            "ICD Error", kStyleOk);
      break;
  }
  busy_ = false;
  if (connection_ != nullptr)
    connection_->RefreshBaudField();
  actionsEnabled_ = true;
  // The note goes unless the operation has put its own result in its place.
  if (statusBeforeNote_ && Status() == busyNote_)
    SetStatus(*statusBeforeNote_);
  statusBeforeNote_.reset();
  if (busyCursor_) {
    busyCursor_ = false;
    unsetCursor();
  }
}

void MainWindow::SetTargetsSupported(const std::string& text) {
  supportedText_ = text;
  AppearanceChanged();
}

QString MainWindow::TargetsSupportedLabel() const {
  return picture_->Label()->text();
}

void MainWindow::RunningChanged(bool running) {
  run_->setText(running ? "Stop Program" : "Run Program");
}

void MainWindow::ModesChanged() {
  panels_->SetText(TStatusPanels::kProgramMode, ProgramModeText(state_.ProgramMode()));
  panels_->SetText(TStatusPanels::kEraseMode, EraseModeText(state_.EraseMode()));
}

void MainWindow::AppearanceChanged() {
  picture_->LoadPicture(state_.BackgroundImage());
  picture_->PlaceLabel(
      state_.TargetMessageVisible(), QPoint(state_.TargetMessageX(), state_.TargetMessageY()),
      Q(ExpandTargetMessage(state_.TargetMessageText().toStdString(), supportedText_)));
}

void MainWindow::TargetTypeChanged() {
  (state_.TargetType() == kTargetJSeries ? jSeriesPic_ : normalPic_)->setChecked(true);
}

void MainWindow::LoadSettings(const TIniFile& ini, const QString& sectionName) {
  const std::string section = sectionName.toStdString();
  // The picture is this program's own drawing of the unit.
  const std::string defaultPicture = settings_.IcdPicturePath().toStdString();
  std::string picture = ini.ReadString(section, "BMP", defaultPicture);
  if (!std::filesystem::exists(picture))
    picture = defaultPicture;
  state_.SetBackgroundImage(Q(picture));
  // The stored position is read for the file's sake; the label always sits at one place.
  ini.ReadInteger(section, "Target Message X", 208);
  ini.ReadInteger(section, "Target Message Y", 114);
  state_.SetTargetMessagePosition(kLabelX, kLabelY);
  state_.SetTargetMessageVisible(ini.ReadBool(section, "Target Message Visible", true));
  state_.SetTargetMessageText(
      Q(ini.ReadString(section, "Target Message Text", "Targets Supported: %t")));
  move(ini.ReadInteger(section, "Left", 208), ini.ReadInteger(section, "Top", 114));
  // The burn mode is loaded here as well as by the advanced window: without it a download from
  // this window would start with no memory selected, write nothing and still report success.
  state_.SetBurnMode(BurnModeAfterLoading(
      state_.BurnMode(), ini.ReadString(kBurnSettings, kBurnModeKey, kBurnModeDefault)));
  const bool jSeries = ini.ReadString(kTargetSettings, "TargetType", "ttNormal") == "ttJseries";
  TDriverCall call;
  if (call(driver_.Exports().DBG_SET18FJCHIP, uint8_t(jSeries)))
    state_.SetTargetType(jSeries ? kTargetJSeries : kTargetNormal);
  else
    ShowError(call.message);
}

void MainWindow::SaveSettings(TIniFile& ini, const QString& sectionName) {
  const std::string section = sectionName.toStdString();
  ini.WriteString(section, "BMP", state_.BackgroundImage().toStdString());
  ini.WriteInteger(section, "Target Message X", state_.TargetMessageX());
  ini.WriteInteger(section, "Target Message Y", state_.TargetMessageY());
  ini.WriteBool(section, "Target Message Visible", state_.TargetMessageVisible());
  ini.WriteString(section, "Target Message Text", state_.TargetMessageText().toStdString());
  ini.WriteInteger(section, "Left", x());
  ini.WriteInteger(section, "Top", y());
  ini.WriteString(kTargetSettings, "TargetType",
                  state_.TargetType() == kTargetJSeries ? "ttJseries" : "ttNormal");
}

void MainWindow::ConfigureAppearance() {
  Timageconfigure dialog(
      state_, [this](const QString& text) { dialogs_->MessageBox(text, "ICD", kStyleOk); }, this);
  dialog.Open();
  dialog.exec();
}

void MainWindow::OpenHelp() {
  // Without a desktop (a bare X server, a kiosk) no browser answers: the user learns where the
  // help is instead of seeing nothing happen.
  const QString file = settings_.HelpFilePath();
  if (!QFileInfo::exists(file))
    dialogs_->MessageBox(QString(maintexts::kHelpMissing) + file, "ICD", kStyleOk);
  else if (!openUrl(QUrl::fromLocalFile(file)))
    dialogs_->MessageBox(QString(maintexts::kHelpNoBrowser) + file, "ICD", kStyleOk);
}

void MainWindow::ProductionTest() {
  dialogs_->ShowProductionTest();
}

void MainWindow::ShowError(const std::string& message) {
  dialogs_->ErrorDialog(Q(message));
}

void MainWindow::SaveRecentFiles() {
  TIniFile ini(settings_.QuillIniPath().toStdString());
  recent_.Save(ini);
  try {
    ini.UpdateFile();
  } catch (const std::exception& e) {
    // The list is a convenience; a settings file that cannot be written is reported when the
    // connection writes it.
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  busy_ = true;
  SaveOnClose();
  TDriverCall call;
  call(driver_.Exports().DBG_DISCONNECT);
  event->accept();
}

void MainWindow::SaveOnClose() {
  TIniFile ini(settings_.QuillIniPath().toStdString());
  recent_.Save(ini);
  ini.WriteString(kPathsSection, "Last Path", lastPath_);
  if (link_.icdState == TIcdState::kOwnFirmware)
    state_.SaveSettings(ini, Q(IcdSection(link_.port)));
  try {
    ini.UpdateFile();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

}  // namespace probectl
