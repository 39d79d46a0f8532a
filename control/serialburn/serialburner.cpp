#include "control/serialburn/serialburner.h"

#include "control/serialburn/burnlog.h"
#include "control/serialburn/burntexts.h"

namespace tethra::burn {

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
  if (!text)
    return current;
  if (!host_.HasOperator())
    return std::nullopt;
  const TSerialDirective& directive = info.Directive();
  const bool numeric = !(directive.kind == TSourceKind::kListFile && !directive.binary);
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

TBurnOutcome TSerialBurner::Prepare(const THexCommentInfo& given, bool pic18) {
  if (!given.DirectiveValid())
    return TBurnOutcome::kNothingToDo;
  store_ = std::make_unique<TSerialStore>(given.SourceFile(), hook_);
  THexCommentInfo info;
  info.Read(given.FileName());
  if (!info.DirectiveValid()) {
    store_.reset();
    return TBurnOutcome::kNothingToDo;
  }
  if (given.SourceFile() != info.SourceFile())
    info.SetSource(given.Directive().kind, given.Directive().source);
  for (const TUnfinishedBurn& burn : store_->CollectUnfinished(info.CurrentValue()))
    host_.ReportUnfinished(UnfinishedBurnText(burn, store_->RecordFile()));

  std::string entered;
  const std::optional<std::string> value = ChooseValue(info, entered);
  if (!value) {
    store_.reset();
    return TBurnOutcome::kCancelled;
  }
  value_ = *value;
  store_->Reserve(value_, info.FileName(), info.AdvancedContent(store_->Content(), entered));

  const TSerialDirective& directive = info.Directive();
  std::string message;
  written_ = host_.Write(directive.eeprom, directive.start, info.Bytes(value_, pic18), message);
  if (!written_)
    host_.WriteFailed(message);
  TBurnLog log;
  log.SetFileName(directive.logFile);
  log.Add(info.FileName(), value_);
  return TBurnOutcome::kPrepared;
}

void TSerialBurner::Finish(bool downloaded) {
  if (!store_)
    return;
  store_->Finish(downloaded && written_);
  store_.reset();
}

}  // namespace tethra::burn
