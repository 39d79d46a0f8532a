// The advanced window's operations on the chip: detection and assignment, the reads, the
// writes, calibration, the modes and run and halt. Each runs inside Run(), which disables the
// controls first and enables them when it returns.
#include <QPalette>
#include <tuple>

#include "control/probectl/advancedctrl.h"
#include "control/probectl/advancedtexts.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/mainrules.h"
#include "control/probectl/pinworker.h"
#include "control/probectl/progressview.h"

namespace probectl {

using namespace advancedtexts;
using tethra::host::FromShortText;

namespace {

const char kMcp250xx[] = "MCP250XX";
constexpr uint8_t kAllFamilies = 22;
constexpr uint16_t kErasedWord = 0x3FFF;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QString Hex4(uint32_t value) {
  return QString::number(value, 16).toUpper().rightJustified(4, '0');
}

void SetTextColour(QComboBox* field, const QColor& colour) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text, colour);
  field->setPalette(palette);
}

}  // namespace

void TAdvancedCtrl::Fail(const std::string& message) {
  dialogs_->ErrorDialog(Q(message));
  state_.SetLastMessage(Q(message));
}

// ---- detection and assignment ----

void TAdvancedCtrl::Redetect() {
  state_.SetRunning(false);
  TethraShortText none{};
  TDriverCall call;
  if (!call(driver_.Exports().DBG_FORCE_CHIP, static_cast<const uint8_t*>(none)))
    Fail(call.message);
  std::string name;
  if (!DetectTargetName(name))
    return;
  ApplyModesFor(name);
  state_.SetLastMessage(Q(name) + kDetectedSuffix);
  device_->setCurrentText(Q(name));
  SetTextColour(device_, Qt::black);
  lastChip_ = name;
}

bool TAdvancedCtrl::DetectTargetName(std::string& name) {
  TethraShortText text{};
  TDriverCall call;
  if (!call(driver_.Exports().DBG_GET_TARGET_NAME, static_cast<uint8_t*>(text), int32_t(255),
            uint8_t(0))) {
    ReportUndetected(call.message);
    return false;
  }
  name = FromShortText(text);
  return true;
}

void TAdvancedCtrl::ReportUndetected(const std::string& message) {
  if (dialogs_->ErrorFileMode()) {
    dialogs_->ErrorDialog(Q(message));
  } else if (message.find(kNotDetected) != std::string::npos &&
             dialogs_->MessageBox(kRunDiagnostics, "ICD Warning", kStyleYesNo) == kAnswerYes) {
    dialogs_->OpenDiagnostics();
  }
  state_.SetLastMessage(Q(message));
}

void TAdvancedCtrl::Assign() {
  const int index = device_->findText(device_->currentText().trimmed(), Qt::MatchFixedString);
  if (index < 0) {
    dialogs_->MessageBox(kEnterValidDevice, "ICD", kStyleOk);
    device_->setCurrentText(Q(lastChip_));
    return;
  }
  const std::string name = device_->itemText(index).toStdString();
  TethraShortText chip{};
  tethra::host::ToShortText(name, chip);
  TDriverCall call;
  if (!call(driver_.Exports().DBG_FORCE_CHIP, static_cast<const uint8_t*>(chip))) {
    Fail(call.message);
    device_->setCurrentText(Q(lastChip_));
    return;
  }
  lastChip_ = name;
  device_->setCurrentText(Q(name));
  SetTextColour(device_, Qt::red);
  state_.SetLastMessage(kAssignedPrefix + Q(name) + kAssignedSuffix);
}

// ---- reads ----

bool TAdvancedCtrl::Upload(const QString& file) {
  TethraShortText name{};
  if (!tethra::host::ToShortText(file.toStdString(), name)) {
    Fail("The file name is too long: " + file.toStdString());
    return false;
  }
  progress_->BeginOperation();
  TDriverCall call;
  const bool read = call(driver_.Exports().DBG_UPLOAD_FROM_TARGET,
                         static_cast<const uint8_t*>(name), Tprogressview::Callback());
  progress_->EndOperation();
  if (!read)
    Fail(call.message);
  return read;
}

void TAdvancedCtrl::ReadToHexFile() {
  const QString file = dialogs_->SaveHexFile();
  if (file.isEmpty())
    return;
  if (Upload(file))
    state_.SetLastMessage(kSavedAt + file);
}

void TAdvancedCtrl::ReadDeviceIds() {
  TethraShortText ids{};
  TDriverCall call;
  if (!call(driver_.Exports().DBG_GET_DEVICE_ID, kAllFamilies, static_cast<uint8_t*>(ids),
            int32_t(255))) {
    Fail(call.message);
    return;
  }
  const QString text = Q(FromShortText(ids));
  auto value = [&](const char* key) {
    const auto id = DeviceIdOf(text, key);
    return id ? Hex4(*id) : QString();
  };
  const QString shown = kPic16DeviceId + value("PIC16") + kLineBreak + kPic18DeviceId +
                        value("PIC18") + kLineBreak + kDsPicDeviceId + value("DSPIC");
  dialogs_->MessageBox(shown, "ICD", kStyleOk);
  state_.SetLastMessage(shown);
}

void TAdvancedCtrl::ReadConfiguration() {
  TethraShortText raw{}, fuses{};
  TDriverCall call;
  if (!call(driver_.Exports().DBG_READ_CONFIGURATION, static_cast<uint8_t*>(raw), int32_t(255),
            static_cast<uint8_t*>(fuses), int32_t(255))) {
    Fail(call.message);
    return;
  }
  state_.SetLastMessage(kFusesRead);
  dialogs_->ShowConfiguration(Q(FromShortText(raw)), Q(FromShortText(fuses)),
                              device_->currentText().toUpper().contains("DSPIC"));
}

void TAdvancedCtrl::Checksum() {
  uint16_t sum = 0;
  progress_->BeginOperation();
  TDriverCall call;
  const bool done = call(driver_.Exports().DBG_CALC_CHECKSUM, &sum, Tprogressview::Callback());
  progress_->EndOperation();
  if (done) {
    dialogs_->MessageBox(kChecksumPrefix + Hex4(sum), "ICD", kStyleOk);
  } else {
    Fail(call.message);
    sum = 0;
  }
  state_.SetLastMessage(kChecksumPrefix + Hex4(sum));
}

// ---- writes ----

void TAdvancedCtrl::DownloadFile() {
  const QString file = dialogs_->OpenDownloadFile();
  if (file.isEmpty() || !download)
    return;
  if (download(file))
    state_.SetLastMessage(file + kWrittenSuffix);
}

void TAdvancedCtrl::ShowWriteOne() {
  writeOne_->show();
  writeOne_->raise();
}

void TAdvancedCtrl::WriteOneWord(uint32_t address, uint16_t value) {
  if (busy_)
    return;
  DisableControls();
  const auto readRom = driver_.Exports().DBG_READ_ROM;
  TDriverCall call;
  uint8_t word[2] = {};
  bool goOn = true;
  if (state_.ProgramMode() == TProgramMode::kFast) {
    goOn = call(readRom, uint8_t(0), address, uint32_t(1), static_cast<uint8_t*>(word));
    if (!goOn)
      Fail(call.message);
    else if (uint16_t(word[0] | word[1] << 8) != kErasedWord)
      goOn = dialogs_->MessageBox(kAlreadyProgrammed, "ICD Warning", kStyleYesNo) == kAnswerYes;
  }
  if (goOn) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    if (!call(driver_.Exports().DBG_WRITE_ROM, uint8_t(0), address, uint32_t(1),
              static_cast<const uint8_t*>(bytes)) ||
        !call(readRom, uint8_t(0), address, uint32_t(1), static_cast<uint8_t*>(word))) {
      Fail(call.message);
    } else {
      const uint16_t readBack = uint16_t(word[0] | word[1] << 8);
      const QString text = Hex4(readBack) + kWrittenToAddress + Hex4(address);
      if (readBack != value)
        dialogs_->MessageBox(text, "ICD Error", kStyleOk);
      state_.SetLastMessage(text);
    }
  }
  EnableControls();
}

void TAdvancedCtrl::Calibrate(uint8_t icdChip) {
  std::string name;
  if (!DetectTargetName(name))
    return;
  uint16_t opcode = 0;
  double clock = 0;
  TethraShortText message{};
  const auto calibrate = driver_.Exports().DBG_CALIBRATE_TARGET;
  if (calibrate == nullptr || calibrate(&opcode, &clock, message, 255, icdChip) == 0) {
    Fail(FromShortText(message));
    return;
  }
  const QString speed = QString::number(clock, 'f', 3);
  state_.SetLastMessage(kCalibrationFound + speed + kCalibrationOpcode + Hex4(opcode));
  dialogs_->MessageBox(kOpcodePrefix + Hex4(opcode) + kLineBreak + kFinalSpeedPrefix + speed, "ICD",
                       kStyleOk);
}

// ---- modes, burn mode, run and halt ----

void TAdvancedCtrl::ApplyModes() {
  ApplyModePair(state_.ProgramMode(), state_.EraseMode());
}

void TAdvancedCtrl::ApplyModePair(TProgramMode program, TEraseMode erase) {
  const auto setModes = driver_.Exports().DBG_SET_ERASE_MODE;
  TDriverCall call;
  if (!call(setModes, static_cast<uint8_t>(erase), static_cast<uint8_t>(program))) {
    std::tie(program, erase) = FallbackModes(program, erase);
    if (!call(setModes, static_cast<uint8_t>(erase), static_cast<uint8_t>(program))) {
      dialogs_->ErrorDialog(Q(call.message));
      return;
    }
  }
  state_.SetProgramMode(program);
  state_.SetEraseMode(erase);
}

void TAdvancedCtrl::ApplyModesFor(const std::string& target) {
  if (target == kMcp250xx) {
    state_.SetProgramMode(TProgramMode::kFast);
    state_.SetEraseMode(TEraseMode::kNoErase);
  } else {
    ApplyModes();
  }
}

void TAdvancedCtrl::ChooseEraseMode(TEraseMode mode) {
  if (state_.EraseMode() == mode)
    return;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_SET_ERASE_MODE, static_cast<uint8_t>(mode),
            static_cast<uint8_t>(state_.ProgramMode()))) {
    ModesChanged();
    Fail(call.message);
    return;
  }
  state_.SetEraseMode(mode);
  state_.SetLastMessage(mode == TEraseMode::kBulk ? kBulkErase : kNoErase);
}

void TAdvancedCtrl::ChooseProgramMode(TProgramMode mode) {
  if (state_.ProgramMode() == mode)
    return;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_SET_ERASE_MODE, static_cast<uint8_t>(state_.EraseMode()),
            static_cast<uint8_t>(mode))) {
    ModesChanged();
    Fail(call.message);
    return;
  }
  state_.SetProgramMode(mode);
  state_.SetLastMessage(mode == TProgramMode::kFast ? kProgramOnly : kEraseProgram);
}

void TAdvancedCtrl::ToggleBurnBit(uint8_t bit) {
  state_.SetBurnMode(state_.BurnMode() ^ bit);
  TDriverCall call;
  if (call(driver_.Exports().DBG_SET_BURN_MODE, state_.BurnMode()))
    state_.SetLastMessage(kBurnModeChanged);
  else
    Fail(call.message);
}

void TAdvancedCtrl::HaltOrRun(bool run) {
  if (state_.Running() == run)
    return;
  TDriverCall call;
  if (!call(run ? driver_.Exports().DBG_RUN : driver_.Exports().DBG_HALT)) {
    RunningChanged(state_.Running());
    Fail(call.message);
    return;
  }
  state_.SetRunning(run);
  state_.SetLastMessage(run ? kTargetReleased : kTargetHalted);
}

}  // namespace probectl
