// program with --serial-from: the program file's serial-number directive places the next number
// of a counter or list file, which the library writes with the file as a pending patch. The
// number is taken and the file advanced through the same safe keeping as the control program's
// downloads. A script has no operator: a missing or unfitting value fails the operation before
// anything is taken or written, and a refused patch fails it too (the number is recorded). The
// number's record (burn log, FILE.unfinished) gets the outcome of the verify that follows the
// download, so a number burnt on a chip that then fails verification is never silently gone.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/pc_dirs.h"
#include "control/serialburn/hexcommentinfo.h"
#include "control/serialburn/serialburner.h"
#include "tools/icdprog/operations.h"

namespace icdprog {

namespace {

using tethra::burn::TBurnStep;

// The hidden test switch ICDPROG_SERIAL_STOP_AT=STEP (locked, reserved, advanced, burnt,
// recorded) kills icdprog at that step of a burn, as a power failure would; tests use it to
// show that no number is burnt twice or lost without a record.
tethra::burn::TStepHook StopHook() {
  const char* stopAt = std::getenv("ICDPROG_SERIAL_STOP_AT");
  if (stopAt == nullptr || *stopAt == '\0')
    return {};
  const std::string step = stopAt;
  return [step](TBurnStep reached) {
    if (step == tethra::burn::BurnStepName(reached))
      std::raise(SIGKILL);
  };
}

class TScriptBurnHost : public tethra::burn::IBurnHost {
 public:
  TScriptBurnHost(const tethra::host::TDriverExports& exports, TOutcome& outcome)
      : exports_(exports), outcome_(outcome) {}

  bool HasOperator() const override { return false; }
  std::optional<std::string> Prompt(const std::string&, const std::string&, bool) override {
    return std::nullopt;
  }
  void ValueRefused() override {}
  void ReportUnfinished(const std::string& text) override {
    std::fprintf(stderr, "icdprog: %s\n", text.c_str());
    outcome_.fields["unfinishedSerials"].push_back(text);
  }
  bool Write(bool eeprom, uint32_t start, const std::vector<uint8_t>& bytes,
             std::string& message) override {
    TethraShortText msg{};
    const auto count = static_cast<uint32_t>(bytes.size());
    const bool written =
        eeprom ? exports_.DBG_MODIFY_EEPROM != nullptr &&
                     exports_.DBG_MODIFY_EEPROM(static_cast<uint16_t>(start),
                                                static_cast<uint16_t>(count), bytes.data(), msg,
                                                255) != 0
               : exports_.DBG_MODIFY_ROM != nullptr &&
                     exports_.DBG_MODIFY_ROM(start, count, bytes.data(), msg, 255) != 0;
    message = tethra::host::FromShortText(msg);
    return written;
  }
  void WriteFailed(const std::string& message) override {
    throw EFailure(TExitCode::kOperationFailed, "the serial number was not written: " + message);
  }

 private:
  const tethra::host::TDriverExports& exports_;
  TOutcome& outcome_;
};

tethra::burn::THexCommentInfo SerialDirective(const std::string& file,
                                              const std::string& serialFrom) {
  tethra::burn::THexCommentInfo info;
  // The directive's own counter or list file is replaced, so it need not exist.
  info.SetCheckSourceFile(false);
  const bool read = info.Read(file);
  if (!info.CheckMessage().empty())
    throw EFailure(TExitCode::kFileError, file + ": " + info.CheckMessage());
  if (!read || !info.DirectiveValid())
    throw EFailure(TExitCode::kFileError,
                   file +
                       ": --serial-from needs a valid serial-number directive (;BURNTIME) in "
                       "the program file");
  const bool list = info.Directive().kind == tethra::burn::TSourceKind::kListFile;
  info.SetSource(list ? tethra::burn::TSourceKind::kListFile : tethra::burn::TSourceKind::kNextFile,
                 std::filesystem::absolute(serialFrom).lexically_normal().string());
  return info;
}

// Finishes the burn; a record that could not be written is a file error.
void FinishBurn(tethra::burn::TSerialBurner& burner, tethra::burn::TBurnResult result) {
  try {
    burner.Finish(result);
  } catch (const tethra::burn::ESerialStore& failed) {
    throw EFailure(TExitCode::kFileError, failed.what());
  }
}

}  // namespace

void TOperations::ProgramWithSerial(const TOperation& operation, const TethraShortText& name,
                                    TOutcome& outcome) {
  const tethra::burn::THexCommentInfo info = SerialDirective(operation.file, serialFrom_);
  try {
    tethra::burn::CheckSourceFile(info.SourceFile());
  } catch (const tethra::burn::ESerialStore& refused) {
    throw EFailure(TExitCode::kFileError, refused.what());
  }
  // The library patches the image of the detected target, and a PIC18 takes plain bytes.
  std::string message;
  const std::string target = TargetName(message);
  if (target.empty())
    FailWith(message);

  TScriptBurnHost host(Exports(), outcome);
  tethra::burn::TSerialBurner burner(host, StopHook());
  try {
    const tethra::burn::TBurnOutcome prepared =
        burner.Prepare(info, tethra::burn::TargetMemoryOf(target, tethra::GetChipDatabasePath()));
    if (prepared != tethra::burn::TBurnOutcome::kPrepared)
      throw EFailure(TExitCode::kFileError,
                     "no serial number in " + serialFrom_ + " that fits the range of " +
                         operation.file +
                         (burner.Refusal().empty() ? std::string() : ": " + burner.Refusal()));
  } catch (const tethra::burn::ESerialStore& refused) {
    throw EFailure(TExitCode::kFileError, refused.what());
  }
  outcome.fields["serial"] = burner.Value();
  if (!Download(name, message)) {
    FinishBurn(burner, tethra::burn::TBurnResult::kFailed);
    FailWith(message);
  }
  try {
    ExpectNoDifferences("the chip differs from the file after programming", outcome);
  } catch (...) {
    // Burnt but not verified: recorded so, whatever else fails.
    try {
      burner.Finish(tethra::burn::TBurnResult::kVerifyFailed);
    } catch (const tethra::burn::ESerialStore&) {
    }
    throw;
  }
  FinishBurn(burner, tethra::burn::TBurnResult::kVerified);
  const tethra::burn::TSerialDirective& directive = info.Directive();
  char where[64];
  std::snprintf(where, sizeof where, " at 0x%X-0x%X of %s", directive.start, directive.end,
                directive.eeprom ? "data EEPROM" : "program memory");
  outcome.lines.push_back("serial number " + burner.Value() + where);
}

}  // namespace icdprog
