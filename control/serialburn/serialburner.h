// One serial-number burn as the download runs it: the value is chosen (from the source, or from
// the operator when it is missing, invalid or the directive asks), the source is advanced through
// TSerialStore, the bytes are handed to the library as a pending patch, and the burn log gets its
// line. The host (probectl's window, icdprog's command line) supplies the operator and the ICD.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/serialburn/hexcommentinfo.h"
#include "control/serialburn/serialstore.h"

namespace tethra::burn {

class IBurnHost {
 public:
  // Whether an operator can be asked; without one a missing or invalid value fails the burn
  // and the directive's prompt is not shown.
  virtual bool HasOperator() const = 0;
  // The burn code prompt; none when the operator cancelled.
  virtual std::optional<std::string> Prompt(const std::string& text, const std::string& proposed,
                                            bool numeric) = 0;
  // The entered value does not fit ("The ID code is too big for the memory location").
  virtual void ValueRefused() = 0;
  // A number whose earlier burn was not recorded as finished.
  virtual void ReportUnfinished(const std::string& text) = 0;
  // The library's modify call; false with the library's message.
  virtual bool Write(bool eeprom, uint32_t start, const std::vector<uint8_t>& bytes,
                     std::string& message) = 0;
  // The failure of the modify call (caption "ICD Error"); the download still goes on.
  virtual void WriteFailed(const std::string& message) = 0;

 protected:
  ~IBurnHost() = default;
};

enum class TBurnOutcome {
  kNothingToDo,  // no valid serial-number directive
  kPrepared,     // a number is reserved and handed to the library
  kCancelled,    // the operator cancelled, or no value and no operator: nothing was taken
};

// The prompt text of step 5, or none when the stored value is used as it is.
std::optional<std::string> PromptText(const THexCommentInfo& info,
                                      const std::optional<std::string>& value, bool hasOperator);

class TSerialBurner {
 public:
  TSerialBurner(IBurnHost& host, TStepHook hook = {}) : host_(host), hook_(std::move(hook)) {}

  // Reads the directives of hexFile again under the source's lock (another program may have
  // moved the value on), then chooses, reserves and hands over the number. info is the file as
  // read; its source may have been replaced by the caller. Raises ESerialStore.
  TBurnOutcome Prepare(const THexCommentInfo& info, bool pic18);
  // After the download: records the number as burnt, or as not burnt.
  void Finish(bool downloaded);
  const std::string& Value() const { return value_; }

 private:
  std::optional<std::string> ChooseValue(const THexCommentInfo& info, std::string& entered);

  IBurnHost& host_;
  TStepHook hook_;
  std::unique_ptr<TSerialStore> store_;
  std::string value_;
  bool written_ = false;
};

}  // namespace tethra::burn
