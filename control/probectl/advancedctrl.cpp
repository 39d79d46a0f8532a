#include "control/probectl/advancedctrl.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/inifile.h"
#include "common/pc_chipr.h"
#include "control/probectl/advancedtexts.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/mainrules.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/progressview.h"

namespace probectl {

using namespace advancedtexts;
using tethra::TIniFile;

namespace {

const char kMcp250xx[] = "MCP250XX";
const char kProgramSettings[] = "ProgramSettings";
const char kEraseSettings[] = "EraseSettings";
const char kIcdSettings[] = "ICD Settings";
const char kFirmwareChoices[][20] = {"User Select", "VYX Firmware", "Microchip Firmware", "Other"};

// The burn-mode bits and the names they are saved by.
struct TBurnBit {
  uint8_t bit;
  const char* name;
  const char* caption;
};
const TBurnBit kBurnBits[] = {{1, "bprogram", "Program Memory"},
                              {2, "bdata", "Data EEPROM"},
                              {4, "bconfig", "Config Memory"}};

bool IsTrue(const std::string& value) {
  return QString::fromStdString(value).compare("TRUE", Qt::CaseInsensitive) == 0;
}

const char* TrueFalse(bool on) {
  return on ? "True" : "False";
}

TEraseMode EraseModeOf(const std::string& value) {
  if (value == "deAlwaysErase")
    return TEraseMode::kBulk;
  if (value == "deLimitedErase")
    return TEraseMode::kWhenNeeded;
  return TEraseMode::kNoErase;
}

const char* EraseModeName(TEraseMode mode) {
  switch (mode) {
    case TEraseMode::kBulk:
      return "deAlwaysErase";
    case TEraseMode::kWhenNeeded:
      return "deLimitedErase";
    case TEraseMode::kNoErase:
      break;
  }
  return "deNoErase";
}

// Ticks a radio button, or clears it although it belongs to an exclusive group.
void Tick(QRadioButton* button, bool on) {
  button->setAutoExclusive(false);
  button->setChecked(on);
  button->setAutoExclusive(true);
}

}  // namespace

TAdvancedCtrl::TAdvancedCtrl(tethra::host::TDriverBinding& driver, TProbeSettings& settings,
                             QWidget* parent)
    : QDialog(parent),
      driver_(driver),
      settings_(settings),
      state_(TTargetState::Instance()),
      ownDialogs_(std::make_unique<TAdvancedDialogs>(this, settings.Options().errorFileMode)),
      dialogs_(ownDialogs_.get()),
      writeOne_(std::make_unique<TWriteOne>(this)) {
  setObjectName("AdvancedCtrl");
  setWindowTitle(kCaption);
  BuildWindow();
  // The window opens at the size its layout asks for, also where no window manager applies the
  // layout's hints (a kiosk's bare X server).
  layout()->activate();
  resize(sizeHint().expandedTo(minimumSizeHint()));
  progress_ = new Tprogressview(this);
  writeOne_->onWrite = [this](uint32_t address, uint16_t value) { WriteOneWord(address, value); };
  writeOne_->onInvalid = [this](const QString& text) {
    dialogs_->MessageBox(text, "ICD", kStyleOk);
  };
  LoadChipNames();
  ModesChanged();
  WarningOptionsChanged();
  state_.RegisterObserver(this);
}

TAdvancedCtrl::~TAdvancedCtrl() {
  state_.UnregisterObserver(this);
  worker_.reset();
}

// ---- building ----

void TAdvancedCtrl::BuildWindow() {
  auto* layout = new QHBoxLayout(this);
  BuildMenu();
  layout->setMenuBar(menuBar_);
  controlsPanel_ = new QWidget(this);
  auto* controls = new QVBoxLayout(controlsPanel_);
  controls->setContentsMargins(0, 0, 0, 0);
  auto* columns = new QHBoxLayout;
  controls->addLayout(columns);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  // Groups are added to the column of the layout given last.
  column_ = left;
  BuildReadGroup();
  BuildWriteGroup();
  BuildOptionsGroup();
  column_ = right;
  BuildDeviceGroup();
  BuildModeGroups();
  BuildBurnGroup();
  result_ = new QPlainTextEdit(controlsPanel_);
  result_->setObjectName("opResult");
  result_->setReadOnly(true);
  result_->setFixedHeight(72);
  controls->addWidget(result_);
  layout->addWidget(controlsPanel_);
  framePanel_ = new QWidget(this);
  framePanel_->setObjectName("framePanel");
  new QVBoxLayout(framePanel_);
  framePanel_->layout()->setContentsMargins(0, 0, 0, 0);
  framePanel_->hide();
  layout->addWidget(framePanel_);
}

QGroupBox* TAdvancedCtrl::AddGroup(const QString& title) {
  auto* group = new QGroupBox(title, controlsPanel_);
  new QVBoxLayout(group);
  column_->addWidget(group);
  groups_.push_back(group);
  return group;
}

QPushButton* TAdvancedCtrl::AddButton(QGroupBox* group, const QString& caption, const char* name) {
  auto* button = new QPushButton(caption, group);
  button->setObjectName(name);
  group->layout()->addWidget(button);
  return button;
}

QRadioButton* TAdvancedCtrl::AddRadio(QGroupBox* group, const QString& caption, const char* name) {
  auto* button = new QRadioButton(caption, group);
  button->setObjectName(name);
  group->layout()->addWidget(button);
  return button;
}

void TAdvancedCtrl::BuildReadGroup() {
  QGroupBox* group = AddGroup("Read Device");
  connect(AddButton(group, "To Hexfile", "toHexfile"), &QPushButton::clicked, this,
          [this] { Run([this] { ReadToHexFile(); }); });
  connect(AddButton(group, "Device ID", "deviceId"), &QPushButton::clicked, this,
          [this] { Run([this] { ReadDeviceIds(); }); });
  connect(AddButton(group, "Configuration", "configuration"), &QPushButton::clicked, this,
          [this] { Run([this] { ReadConfiguration(); }); });
  connect(AddButton(group, "Checksum", "checksum"), &QPushButton::clicked, this,
          [this] { Run([this] { Checksum(); }); });
}

void TAdvancedCtrl::BuildWriteGroup() {
  QGroupBox* group = AddGroup("Write Device");
  connect(AddButton(group, "From Hex/Coff file", "fromFile"), &QPushButton::clicked, this,
          [this] { Run([this] { DownloadFile(); }); });
  connect(AddButton(group, "One Word", "oneWord"), &QPushButton::clicked, this,
          &TAdvancedCtrl::ShowWriteOne);
  connect(AddButton(group, "Calibrate icd chip", "calibrateIcd"), &QPushButton::clicked, this,
          [this] { Run([this] { Calibrate(1); }); });
  connect(AddButton(group, "Calibrate nonicd chip", "calibrateNonIcd"), &QPushButton::clicked, this,
          [this] { Run([this] { Calibrate(0); }); });
}

void TAdvancedCtrl::BuildOptionsGroup() {
  otherOptions_ = AddGroup("Other Options");
  const std::pair<const char*, TFrameKind> frames[] = {
      {"Pic16 Interface", TFrameKind::kPic16},
      {"Pic18 Interface", TFrameKind::kPic18},
      {"dsPic Interface", TFrameKind::kDsPic},
      {"Erase/Verify Options", TFrameKind::kEraseVerify}};
  int index = 0;
  for (const auto& [caption, kind] : frames) {
    const std::string name = "frameButton" + std::to_string(index++);
    QPushButton* button = AddButton(otherOptions_, caption, name.c_str());
    frameButtons_.emplace_back(button, kind);
    connect(button, &QPushButton::clicked, this, [this, kind = kind] { ToggleFrame(kind); });
  }
  for (const char* caption : {"Pic16 Osc", "Pic18 Osc", "dsPic Osc"}) {
    QPushButton* button = AddButton(otherOptions_, caption, "osc");
    button->setEnabled(false);
    oscButtons_.push_back(button);
  }
}

void TAdvancedCtrl::BuildDeviceGroup() {
  QGroupBox* group = AddGroup("Device");
  device_ = new QComboBox(group);
  device_->setObjectName("device");
  device_->setEditable(true);
  device_->setInsertPolicy(QComboBox::NoInsert);
  group->layout()->addWidget(device_);
  connect(AddButton(group, "Assign", "assign"), &QPushButton::clicked, this,
          [this] { Run([this] { Assign(); }); });
  connect(AddButton(group, "Redetect", "redetect"), &QPushButton::clicked, this,
          [this] { Run([this] { Redetect(); }); });
}

void TAdvancedCtrl::BuildModeGroups() {
  programModes_ = AddGroup("Program Modes");
  fast_ = AddRadio(programModes_, "Fast", "fast");
  normal_ = AddRadio(programModes_, "Normal", "normal");
  connect(fast_, &QRadioButton::clicked, this,
          [this] { Run([this] { ChooseProgramMode(TProgramMode::kFast); }); });
  connect(normal_, &QRadioButton::clicked, this,
          [this] { Run([this] { ChooseProgramMode(TProgramMode::kNormal); }); });
  eraseModes_ = AddGroup("Erase Modes");
  bulkErase_ = AddRadio(eraseModes_, "Bulk erase", "bulkErase");
  noErase_ = AddRadio(eraseModes_, "No Erase", "noErase");
  connect(bulkErase_, &QRadioButton::clicked, this,
          [this] { Run([this] { ChooseEraseMode(TEraseMode::kBulk); }); });
  connect(noErase_, &QRadioButton::clicked, this,
          [this] { Run([this] { ChooseEraseMode(TEraseMode::kNoErase); }); });
  targetState_ = AddGroup("Target State");
  halt_ = AddRadio(targetState_, "Halt", "halt");
  run_ = AddRadio(targetState_, "Run", "run");
  connect(halt_, &QRadioButton::clicked, this, [this] { Run([this] { HaltOrRun(false); }); });
  connect(run_, &QRadioButton::clicked, this, [this] { Run([this] { HaltOrRun(true); }); });
}

void TAdvancedCtrl::BuildBurnGroup() {
  QGroupBox* group = AddGroup("Erase and Burn");
  for (const TBurnBit& bit : kBurnBits) {
    auto* box = new QCheckBox(bit.caption, group);
    box->setObjectName(bit.name);
    group->layout()->addWidget(box);
    burnBoxes_.emplace_back(box, bit.bit);
    connect(box, &QCheckBox::clicked, this,
            [this, value = bit.bit] { Run([this, value] { ToggleBurnBit(value); }); });
  }
  connect(AddButton(group, "Ok", "ok"), &QPushButton::clicked, this, &TAdvancedCtrl::reject);
}

void TAdvancedCtrl::BuildMenu() {
  menuBar_ = new QMenuBar(this);
  options_ = menuBar_->addMenu("Options");
  cpuWarning_ = options_->addAction("Warn about CPU mode fuses");
  lowVoltageWarning_ = options_->addAction("Warn about potential problems with 3.3V programming");
  completeMessage_ = options_->addAction("Show download complete message");
  for (QAction* action : {cpuWarning_, lowVoltageWarning_, completeMessage_})
    action->setCheckable(true);
  connect(cpuWarning_, &QAction::triggered, this, [this](bool on) { state_.SetShowWarnings(on); });
  connect(lowVoltageWarning_, &QAction::triggered, this,
          [this](bool on) { state_.SetLowVoltageWarning(on); });
  connect(completeMessage_, &QAction::triggered, this,
          [this](bool on) { state_.SetShowCompleteMessage(on); });
  QMenu* update = options_->addMenu("Update Firmware Settings");
  auto* exclusive = new QActionGroup(this);
  for (size_t index = 0; index < std::size(kFirmwareChoices); ++index) {
    const auto choice = static_cast<uint8_t>(index);
    QAction* action = update->addAction(kFirmwareChoices[index]);
    action->setCheckable(true);
    exclusive->addAction(action);
    firmwareChoices_.push_back(action);
    connect(action, &QAction::triggered, this,
            [this, choice] { state_.SetFirmwareChoice(choice); });
  }
}

void TAdvancedCtrl::LoadChipNames() {
  QStringList names;
  try {
    tethra::TChipDatabase database(settings_.ChipDatabasePath().toStdString());
    database.ForEachChip(
        [&](const tethra::TChipRecord& record, void*) {
          names << QString::fromStdString(record.Name());
          return true;
        },
        tethra::kAllFamilies, nullptr);
  } catch (const std::exception&) {
    // Without a database only detection names the chip; Assign then finds nothing.
  }
  device_->addItems(names);
  device_->setCurrentIndex(-1);
}

// ---- the enable rule ----

void TAdvancedCtrl::EnableControls() {
  const bool limited = lastChip_ == kMcp250xx;
  for (QGroupBox* group : groups_)
    group->setEnabled(true);
  for (QGroupBox* group : {eraseModes_, otherOptions_, programModes_, targetState_})
    group->setEnabled(!limited);
  menuBar_->setEnabled(true);
  SetFrameButtonsEnabled(true);
  writeOne_->WriteButton()->setEnabled(true);
  busy_ = false;
}

void TAdvancedCtrl::DisableControls() {
  busy_ = true;
  for (QGroupBox* group : groups_)
    group->setEnabled(false);
  menuBar_->setEnabled(false);
  SetFrameButtonsEnabled(false);
  writeOne_->WriteButton()->setEnabled(false);
}

// ---- showing and hiding ----

void TAdvancedCtrl::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous())
    return;
  Run([this] { Redetect(); });
  RunningChanged(state_.Running());
  for (const auto& [box, bit] : burnBoxes_)
    box->setChecked((state_.BurnMode() & bit) != 0);
}

void TAdvancedCtrl::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous())
    return;
  writeOne_->hide();
  state_.SetLastMessage(QString());
  TethraShortText none{};
  TDriverCall call;
  if (!call(driver_.Exports().DBG_FORCE_CHIP, static_cast<const uint8_t*>(none)))
    dialogs_->ErrorDialog(QString::fromStdString(call.message));
  state_.SetRunning(false);
}

void TAdvancedCtrl::closeEvent(QCloseEvent* event) {
  if (busy_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void TAdvancedCtrl::reject() {
  if (!busy_)
    QDialog::reject();
}

// ---- observer ----

void TAdvancedCtrl::RunningChanged(bool running) {
  if (!isVisible())
    return;
  Tick(run_, running);
  Tick(halt_, !running);
}

void TAdvancedCtrl::LastMessageChanged() {
  result_->setPlainText(state_.LastMessage());
}

void TAdvancedCtrl::WarningOptionsChanged() {
  cpuWarning_->setChecked(state_.ShowWarnings());
  lowVoltageWarning_->setChecked(state_.LowVoltageWarning());
  completeMessage_->setChecked(state_.ShowCompleteMessage());
  for (size_t choice = 0; choice < firmwareChoices_.size(); ++choice)
    firmwareChoices_[choice]->setChecked(choice == size_t{state_.FirmwareChoice()});
}

void TAdvancedCtrl::ModesChanged() {
  Tick(fast_, state_.ProgramMode() == TProgramMode::kFast);
  Tick(normal_, state_.ProgramMode() == TProgramMode::kNormal);
  Tick(bulkErase_, state_.EraseMode() == TEraseMode::kBulk);
  Tick(noErase_, state_.EraseMode() == TEraseMode::kNoErase);
  // An operation that changes the modes enables the controls itself when it ends.
  if (!busy_)
    EnableControls();
}

void TAdvancedCtrl::LoadSettings(const TIniFile& ini, const QString& sectionName) {
  const std::string section = sectionName.toStdString();
  const TProgramMode program =
      ini.ReadString(kProgramSettings, "ProgramMode", "pmEraseProgram") == "pmProgramOnly"
          ? TProgramMode::kFast
          : TProgramMode::kNormal;
  const TEraseMode erase =
      EraseModeOf(ini.ReadString(kEraseSettings, "EraseMode", "deAlwaysErase"));
  state_.SetShowWarnings(IsTrue(ini.ReadString(section, "CPU_FUSE_WARNING", "True")));
  state_.SetLowVoltageWarning(IsTrue(ini.ReadString(section, "LOW_VOLTAGE_WARNING", "True")));
  const int32_t choice = ini.ReadInteger(kIcdSettings, "Update Index", 0);
  state_.SetFirmwareChoice(static_cast<uint8_t>(choice >= 0 && choice <= 3 ? choice : 0));
  state_.SetShowCompleteMessage(
      IsTrue(ini.ReadString(section, "Download Complete Message", "False")));
  state_.SetBurnMode(BurnModeAfterLoading(
      state_.BurnMode(), ini.ReadString(kBurnSettings, kBurnModeKey, kBurnModeDefault)));
  ApplyModePair(program, erase);
}

void TAdvancedCtrl::SaveSettings(TIniFile& ini, const QString& sectionName) {
  const std::string section = sectionName.toStdString();
  if (lastChip_ != kMcp250xx) {
    ini.WriteString(
        kProgramSettings, "ProgramMode",
        state_.ProgramMode() == TProgramMode::kNormal ? "pmEraseProgram" : "pmProgramOnly");
    ini.WriteString(kEraseSettings, "EraseMode", EraseModeName(state_.EraseMode()));
  }
  ini.WriteString(section, "CPU_FUSE_WARNING", TrueFalse(state_.ShowWarnings()));
  ini.WriteString(section, "LOW_VOLTAGE_WARNING", TrueFalse(state_.LowVoltageWarning()));
  ini.WriteString(section, "Download Complete Message", TrueFalse(state_.ShowCompleteMessage()));
  ini.WriteInteger(kIcdSettings, "Update Index", state_.FirmwareChoice());
  std::string burn;
  for (const TBurnBit& bit : kBurnBits)
    if ((state_.BurnMode() & bit.bit) != 0)
      burn += bit.name;
  ini.WriteString(kBurnSettings, kBurnModeKey, burn);
}

}  // namespace probectl
