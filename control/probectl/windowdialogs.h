// The main window's questions and messages through the program's message routines (which
// honour "+L"), and the windows of other parts of the program as they are installed.
#pragma once

#include <functional>

#include "control/probectl/hostdialogs.h"

namespace probectl {

class TWindowDialogs : public IHostDialogs {
 public:
  TWindowDialogs(QWidget* parent, bool errorFileMode);

  int MessageBox(const QString& text, const QString& caption, int style) override;
  void PlainMessage(const QString& text) override;
  void ErrorDialog(const QString& text) override;
  bool ErrorFileMode() const override { return errorFileMode_; }
  bool VoltageWarning(const QString& text, TTargetState& state) override;
  QString ChooseDownloadFile(const QString& folder) override;
  // The verification display when it is installed, else the report as text.
  void ShowVerification(const QString& results) override;
  // The windows of the diagnostics, the advanced controls, the firmware update, the production
  // test and the appearance: each opens when its part of the program installs it.
  void OpenDiagnostics() override { Open(openDiagnostics); }
  void ShowAdvanced() override { Open(showAdvanced); }
  void UpdateFirmware() override { Open(updateFirmware); }
  void ShowProductionTest() override { Open(showProductionTest); }
  void ConfigureAppearance() override { Open(configureAppearance); }

  std::function<void(const QString&)> showVerification;
  std::function<void()> openDiagnostics;
  std::function<void()> showAdvanced;
  std::function<void()> updateFirmware;
  std::function<void()> showProductionTest;
  std::function<void()> configureAppearance;

 private:
  static void Open(const std::function<void()>& window) {
    if (window)
      window();
  }

  QWidget* parent_;
  bool errorFileMode_;
};

}  // namespace probectl
