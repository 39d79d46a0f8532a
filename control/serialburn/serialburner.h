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

#include "control/serialburn/burnlog.h"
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

// The memories of the detected chip, in the units of the directive's addresses (program memory
// in words on the 12- and 14-bit cores, in bytes on PIC18, in program-counter units on the
// 16-bit parts; data EEPROM in bytes). A size left out is not checked.
struct TTargetMemory {
  bool pic18 = false;
  std::optional<uint32_t> programSize;
  std::optional<uint32_t> eepromSize;
};

// The memories of the chip of that name (the name the library reports for the detected target)
// as the chip database holds them; only the PIC18 mark when the database has no such chip.
TTargetMemory TargetMemoryOf(const std::string& targetName, const std::string& databasePath);

// The prompt text of step 5, or none when the stored value is used as it is.
std::optional<std::string> PromptText(const THexCommentInfo& info,
                                      const std::optional<std::string>& value, bool hasOperator);

class TSerialBurner {
 public:
  TSerialBurner(IBurnHost& host, TStepHook hook = {}) : host_(host), hook_(std::move(hook)) {}

  ~TSerialBurner();
  TSerialBurner(const TSerialBurner&) = delete;
  TSerialBurner& operator=(const TSerialBurner&) = delete;

  // Reads the directives of hexFile again under the source's lock (another program may have
  // moved the value on), then chooses, reserves and hands over the number. info is the file as
  // read; its source may have been replaced by the caller. Raises ESerialStore, before anything
  // is taken, for a range outside the chip's memory, a burn log that cannot be opened, a
  // source that cannot be kept, and a stored value that cannot be counted up.
  TBurnOutcome Prepare(const THexCommentInfo& info, const TTargetMemory& target);
  TBurnOutcome Prepare(const THexCommentInfo& info, bool pic18) {
    return Prepare(info, TTargetMemory{.pic18 = pic18});
  }
  // After the download: records the number with its result (in the burn log, and in the
  // record file unless verified). A number whose patch was refused counts as failed. Raises
  // ESerialStore when the burn log or the record file could not be written.
  void Finish(TBurnResult result);
  const std::string& Value() const { return value_; }
  // Why the last Prepare without an operator took nothing (kCancelled): the source holds no
  // value, or one that does not fit; empty otherwise.
  const std::string& Refusal() const { return refusal_; }

 private:
  std::optional<std::string> ChooseValue(const THexCommentInfo& info, std::string& entered);
  void CheckRange(const TSerialDirective& directive, const TTargetMemory& target) const;
  // Logs the outcome and finishes the store; the log's error, if any, in logError.
  void FinishStore(TBurnResult result, std::string& logError);

  IBurnHost& host_;
  TStepHook hook_;
  std::unique_ptr<TSerialStore> store_;
  std::string value_;
  std::string refusal_;
  std::string hexFile_;
  TBurnLog log_;
  bool written_ = false;
};

}  // namespace tethra::burn
