/*
 * Runs one serial-number burn in two calls. Prepare checks the directive's range against the chip
 * and that the burn log can be written, opens a TSerialStore on the source (which locks it), reads
 * the HEX file again under that lock, reports burns left unfinished, chooses the value from the
 * source or the operator, reserves it and hands its bytes to host_.Write. Finish, after the
 * download, logs the result and lets the store record and drop the reservation. store_, value_,
 * hexFile_, log_ and written_ carry the burn from Prepare to Finish.
 */
#include "control/serialburn/serialburner.h"

#include <cstdio>
#include <cstring>

#include "common/asciicase.h"
#include "common/chipfamily.h"
#include "common/pc_chipr.h"
#include "control/serialburn/burnlog.h"
#include "control/serialburn/burntexts.h"

namespace tethra::burn {

// None only when the value exists, fits, and no prompt is shown. Otherwise the directive's prompt
// wins when there is an operator and the prompt is set; else the missing-value text or the
// bad-value text. Example: a valid "SN0005" with prompt "Serial?" gives "Serial?" with an operator
// and none without one.
std::optional<std::string> PromptText(const THexCommentInfo& info,
                                      const std::optional<std::string>& value, bool hasOperator) {
  const TSerialDirective& directive = info.Directive();
  const bool prompt = hasOperator && !directive.prompt.empty();
  const bool usable = value && !value->empty() && info.ValueValid(*value);
  if (usable && !prompt)
    return std::nullopt;
  if (!value || value->empty())
    return prompt ? directive.prompt : texts::kNoValuePrompt;
  if (prompt)
    return directive.prompt;
  return std::string(texts::kBadValuePrompt);
}

std::optional<std::string> TSerialBurner::ChooseValue(const THexCommentInfo& info,
                                                      std::string& entered) {
  const std::optional<std::string> current = info.CurrentValue();
  const std::optional<std::string> text = PromptText(info, current, host_.HasOperator());
  // The stored value is used and entered stays empty, which AdvancedContent reads as counting up
  // the stored value.
  if (!text)
    return current;
  if (!host_.HasOperator())
    return std::nullopt;
  const TSerialDirective& directive = info.Directive();
  const bool numeric = !(directive.kind == TSourceKind::kListFile && !directive.binary);
  // Repeats until the operator enters a value that fits or cancels; only a typed value goes into
  // entered.
  for (;;) {
    const std::optional<std::string> answer = host_.Prompt(*text, current.value_or(""), numeric);
    if (!answer)
      return std::nullopt;
    if (info.ValueValid(*answer)) {
      entered = *answer;
      return answer;
    }
    host_.ValueRefused();
  }
}

// pic18 comes from the name alone, in any case; when the database cannot be opened or has no chip
// of that name, neither size is set, so neither is checked.
TTargetMemory TargetMemoryOf(const std::string& targetName, const std::string& databasePath) {
  TTargetMemory memory{.pic18 = tethra::AsciiUpper(targetName).find("PIC18") != std::string::npos};
  tethra::TChipRecord record;
  try {
    tethra::TChipDatabase database(databasePath);
    if (!database.FindChipRecord(targetName, record) || !record.IsKind(tethra::RecordKind::Chip))
      return memory;
  } catch (const tethra::Exception&) {
    return memory;
  }
  const uint32_t words = record.ProgramWords();
  // PIC18 program memory is addressed in bytes, the 16-bit parts' in program-counter units
  // (two a word); the 12- and 14-bit cores' in words.
  const bool doubled =
      record.Family() == tethra::kFamilyPic18 || record.Family() == tethra::kFamily16Bit;
  // A PIC18 with 16384 program words gives 32768; zero words leaves the size unset.
  if (words != 0)
    memory.programSize = doubled ? 2 * words : words;
  memory.eepromSize = record.EepromBytes();
  return memory;
}

TSerialBurner::~TSerialBurner() {
  // A burn whose host went away before its end: logged as unfinished; the store records it.
  if (store_ && store_->Reserved()) {
    std::string ignored;
    log_.Add(hexFile_, value_, texts::kOutcomeUnfinished, ignored);
  }
}

void TSerialBurner::CheckRange(const TSerialDirective& directive,
                               const TTargetMemory& target) const {
  // Only end is compared: with eepromSize 256, end 0x100 is refused ("it ends at 0xFF"), and end
  // 0xFF passes.
  const std::optional<uint32_t> size = directive.eeprom ? target.eepromSize : target.programSize;
  if (!size || directive.end < *size)
    return;
  char range[96];
  if (*size == 0)
    std::snprintf(range, sizeof range, "0x%X-0x%X (the chip has none)", directive.start,
                  directive.end);
  else
    std::snprintf(range, sizeof range, "0x%X-0x%X (it ends at 0x%X)", directive.start,
                  directive.end, *size - 1);
  throw ESerialStore((directive.eeprom ? texts::kOutsideEeprom : texts::kOutsideProgramMemory) +
                     std::string(range));
}

TBurnOutcome TSerialBurner::Prepare(const THexCommentInfo& given, const TTargetMemory& target) {
  refusal_.clear();
  if (!given.DirectiveValid())
    return TBurnOutcome::kNothingToDo;
  // Nothing is taken for a burn that cannot be done or recorded.
  CheckRange(given.Directive(), target);
  log_ = TBurnLog();
  log_.SetFileName(given.Directive().logFile);
  if (std::string cause; !log_.CanWrite(cause))
    throw ESerialStore(texts::kLogNotWritable + cause);
  store_ = std::make_unique<TSerialStore>(given.SourceFile(), hook_);
  THexCommentInfo info;
  info.SetCheckSourceFile(given.ChecksSourceFile());
  // Read again under the lock, so the current value is one no other program can change now.
  info.Read(given.FileName());
  if (!info.DirectiveValid()) {
    store_.reset();
    return TBurnOutcome::kNothingToDo;
  }
  // A source the caller replaced with SetSource is lost by the new read and put back here.
  if (given.SourceFile() != info.SourceFile())
    info.SetSource(given.Directive().kind, given.Directive().source);
  for (const TUnfinishedBurn& burn : store_->CollectUnfinished(info.CurrentValue())) {
    host_.ReportUnfinished(UnfinishedBurnText(burn, store_->RecordFile()));
    // The record file has it; the log gets its line too (best effort, the record is kept).
    std::string ignored;
    log_.Add(burn.hexFile, burn.value, texts::kOutcomeUnfinished, ignored, burn.time);
  }

  const TSerialDirective& directive = info.Directive();
  std::string entered;
  const std::optional<std::string> value = ChooseValue(info, entered);
  // Only a host without an operator gets a refusal text; resetting store_ drops the source's lock
  // without taking anything.
  if (!value) {
    const std::optional<std::string> current = info.CurrentValue();
    if (!host_.HasOperator())
      refusal_ = !current || current->empty()
                     ? texts::kSourceEmpty + store_->Source()
                     : texts::kSourceValueUnfit + *current + " in " + store_->Source();
    store_.reset();
    return TBurnOutcome::kCancelled;
  }
  const std::optional<std::string> advanced = info.AdvancedContent(store_->Content(), entered);
  // A stored value the source cannot move past would be burnt again on the next chip.
  if (!advanced && entered.empty() && directive.kind != TSourceKind::kListFile) {
    store_.reset();
    throw ESerialStore(texts::kSourceCannotAdvance + *value + " in " +
                       (directive.kind == TSourceKind::kNext ? info.FileName() : directive.source));
  }
  value_ = *value;
  hexFile_ = info.FileName();
  // Writes the reservation and the advanced source, then frees the source's lock; from here the
  // number must be recorded.
  store_->Reserve(value_, hexFile_, advanced);

  std::string message;
  written_ =
      host_.Write(directive.eeprom, directive.start, info.Bytes(value_, target.pic18), message);
  if (!written_) {
    // A host that aborts throws from WriteFailed; the reservation is closed as failed first, and
    // an error doing so is swallowed so that the host's exception is the one rethrown.
    try {
      host_.WriteFailed(message);
    } catch (...) {
      // The host gives up the download: the number is recorded as not burnt.
      std::string ignored;
      try {
        FinishStore(TBurnResult::kFailed, ignored);
      } catch (const ESerialStore&) {
        // The reservation stays on disk; the next start reports it.
      }
      throw;
    }
  }
  return TBurnOutcome::kPrepared;
}

void TSerialBurner::FinishStore(TBurnResult result, std::string& logError) {
  const char* outcome = result == TBurnResult::kVerified       ? texts::kOutcomeVerified
                        : result == TBurnResult::kVerifyFailed ? texts::kOutcomeVerifyFailed
                                                               : texts::kOutcomeFailed;
  // Moving store_ out leaves it null, so a second Finish and the destructor do nothing more; the
  // store's own destructor records a reservation still open if its Finish throws.
  std::unique_ptr<TSerialStore> store = std::move(store_);
  store->Finish(result, [&] { log_.Add(hexFile_, value_, outcome, logError); });
}

void TSerialBurner::Finish(TBurnResult result) {
  if (!store_)
    return;
  std::string logError;
  // A patch the library refused turns any result into kFailed; the log's error is raised only
  // after the store has finished.
  FinishStore(written_ ? result : TBurnResult::kFailed, logError);
  if (!logError.empty())
    throw ESerialStore(texts::kLogNotWritable + logError);
}

}  // namespace tethra::burn
