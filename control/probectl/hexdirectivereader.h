// The comment directives of a HEX file as the main window's download uses them: the settings
// block applied to the shared state, the message and the code's target handed back, and the
// serial number burnt through the shared burn code (the operator asked through the burn code
// prompt, the number handed to the library as a pending patch, recorded after the download).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/probectl/burncodewnd.h"
#include "control/probectl/hexdirectives.h"
#include "control/serialburn/serialburner.h"
#include "control/tethra.h"

namespace probectl {

class IHostDialogs;
class TTargetState;

class THexDirectiveReader final : public IHexDirectives, private tethra::burn::IBurnHost {
 public:
  THexDirectiveReader(tethra::host::TDriverBinding& driver, TTargetState& state,
                      IHostDialogs& dialogs);

  void SetDialogs(IHostDialogs& dialogs);
  // Tests answer the prompt from a script; the default is the dialog.
  void SetPrompt(IBurnCodePrompt& prompt) { prompt_ = &prompt; }

  THexFileDirectives ReadAndApply(const std::string& file) override;
  bool PrepareSerialNumber(const std::string& file) override;
  void DownloadFinished(const std::string& file, bool downloaded, bool verified) override;

 private:
  // tethra::burn::IBurnHost
  bool HasOperator() const override;
  std::optional<std::string> Prompt(const std::string& text, const std::string& proposed,
                                    bool numeric) override;
  void ValueRefused() override;
  void ReportUnfinished(const std::string& text) override;
  bool Write(bool eeprom, uint32_t start, const std::vector<uint8_t>& bytes,
             std::string& message) override;
  void WriteFailed(const std::string& message) override;

  bool DetectedTarget(std::string& name);

  tethra::host::TDriverBinding& driver_;
  TTargetState& state_;
  IHostDialogs* dialogs_;
  std::unique_ptr<TBurnCodeDialogPrompt> dialogPrompt_;
  IBurnCodePrompt* prompt_;
  tethra::burn::TSerialBurner burner_;
};

}  // namespace probectl
