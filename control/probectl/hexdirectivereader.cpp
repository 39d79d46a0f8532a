#include "control/probectl/hexdirectivereader.h"

#include <QString>
#include <algorithm>
#include <cctype>

#include "common/asciicase.h"
#include "common/pc_dirs.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/targetstate.h"
#include "control/serialburn/burntexts.h"

namespace probectl {

namespace {

namespace burn = tethra::burn;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

void ApplySettings(const burn::TDirectiveSettings& settings, TTargetState& state) {
  if (settings.eraseMode)
    state.SetEraseMode(static_cast<TEraseMode>(*settings.eraseMode));
  if (settings.programMode)
    state.SetProgramMode(static_cast<TProgramMode>(*settings.programMode));
  if (settings.burnMode)
    state.SetBurnMode(*settings.burnMode);
  if (settings.showWarnings)
    state.SetShowWarnings(*settings.showWarnings);
  if (settings.lowVoltageWarning)
    state.SetLowVoltageWarning(*settings.lowVoltageWarning);
  if (settings.showCompleteMessage)
    state.SetShowCompleteMessage(*settings.showCompleteMessage);
}

}  // namespace

THexDirectiveReader::THexDirectiveReader(tethra::host::TDriverBinding& driver, TTargetState& state,
                                         IHostDialogs& dialogs)
    : driver_(driver),
      state_(state),
      dialogs_(&dialogs),
      dialogPrompt_(std::make_unique<TBurnCodeDialogPrompt>(dialogs)),
      prompt_(dialogPrompt_.get()),
      burner_(*this) {}

void THexDirectiveReader::SetDialogs(IHostDialogs& dialogs) {
  const bool dialogPrompt = prompt_ == dialogPrompt_.get();
  dialogs_ = &dialogs;
  dialogPrompt_ = std::make_unique<TBurnCodeDialogPrompt>(dialogs);
  if (dialogPrompt)
    prompt_ = dialogPrompt_.get();
}

THexFileDirectives THexDirectiveReader::ReadAndApply(const std::string& file) {
  burn::THexCommentInfo info;
  info.Read(file);
  if (!info.CheckMessage().empty())
    dialogs_->MessageBox(Q(info.CheckMessage()), "ICD", kStyleOk);
  ApplySettings(info.Settings(), state_);
  return {info.Target(), info.Message()};
}

bool THexDirectiveReader::DetectedTarget(std::string& name) {
  TethraShortText buffer{};
  TDriverCall call;
  if (call(driver_.Exports().DBG_GET_TARGET_NAME, static_cast<uint8_t*>(buffer), int32_t(255),
           uint8_t(0))) {
    name = tethra::host::FromShortText(buffer);
    return true;
  }
  if (call.message.find("Could not detect target") != std::string::npos &&
      dialogs_->MessageBox("Target could not be detected. Would you like to run the hardware "
                           "diagnostics",
                           "ICD Warning", kStyleYesNo) == kAnswerYes)
    dialogs_->OpenDiagnostics();
  return false;
}

bool THexDirectiveReader::PrepareSerialNumber(const std::string& file) {
  if (tethra::AsciiLower(file).find(".hex") == std::string::npos)
    return true;
  burn::THexCommentInfo info;
  info.Read(file);
  if (!info.DirectiveValid())
    return true;
  std::string target;
  if (!DetectedTarget(target))
    return false;
  try {
    const burn::TBurnOutcome outcome =
        burner_.Prepare(info, burn::TargetMemoryOf(target, tethra::GetChipDatabasePath()));
    // Without an operator nothing was asked: say why no number was taken.
    if (outcome == burn::TBurnOutcome::kCancelled && !burner_.Refusal().empty())
      dialogs_->MessageBox(Q(burner_.Refusal()), "ICD Error", kStyleOk);
    return outcome != burn::TBurnOutcome::kCancelled;
  } catch (const burn::ESerialStore& refused) {
    dialogs_->MessageBox(Q(refused.what()), "ICD Error", kStyleOk);
    return false;
  }
}

void THexDirectiveReader::DownloadFinished(const std::string& /*file*/, bool downloaded,
                                           bool verified) {
  try {
    burner_.Finish(!downloaded ? burn::TBurnResult::kFailed
                   : verified  ? burn::TBurnResult::kVerified
                               : burn::TBurnResult::kVerifyFailed);
  } catch (const burn::ESerialStore& failed) {
    dialogs_->MessageBox(Q(failed.what()), "ICD Error", kStyleOk);
  }
}

bool THexDirectiveReader::HasOperator() const {
  return !dialogs_->ErrorFileMode();
}

std::optional<std::string> THexDirectiveReader::Prompt(const std::string& text,
                                                       const std::string& proposed, bool numeric) {
  return prompt_->Ask(text, proposed, numeric);
}

void THexDirectiveReader::ValueRefused() {
  dialogs_->MessageBox(QString::fromLatin1(burn::texts::kTooBig), "ICD Error", kStyleOk);
}

void THexDirectiveReader::ReportUnfinished(const std::string& text) {
  dialogs_->MessageBox(Q(text), "ICD Warning", kStyleOk);
}

bool THexDirectiveReader::Write(bool eeprom, uint32_t start, const std::vector<uint8_t>& bytes,
                                std::string& message) {
  TDriverCall call;
  const auto count = static_cast<uint32_t>(bytes.size());
  const bool written = eeprom
                           ? call(driver_.Exports().DBG_MODIFY_EEPROM, static_cast<uint16_t>(start),
                                  static_cast<uint16_t>(count), bytes.data())
                           : call(driver_.Exports().DBG_MODIFY_ROM, start, count, bytes.data());
  message = call.message;
  return written;
}

void THexDirectiveReader::WriteFailed(const std::string& message) {
  dialogs_->ErrorDialog(Q(message));
}

}  // namespace probectl
