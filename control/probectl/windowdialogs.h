// The main window's questions and messages as real dialogs on the desktop.
#pragma once

#include <functional>

#include "control/probectl/hostdialogs.h"

namespace probectl {

class TWindowDialogs : public IHostDialogs {
 public:
  // errorLine: where an error goes in error-file mode; empty for dialogs.
  explicit TWindowDialogs(QWidget* parent, std::function<void(const QString&)> errorLine = {});

  int MessageBox(const QString& text, const QString& caption, int style) override;
  void PlainMessage(const QString& text) override;
  void ErrorDialog(const QString& text) override;
  bool ErrorFileMode() const override { return static_cast<bool>(errorLine_); }
  bool VoltageWarning(const QString& text, TTargetState& state) override;
  QString ChooseDownloadFile(const QString& folder) override;
  // Shows the report as text until the verification display takes its place.
  void ShowVerification(const QString& results) override;
  // The windows of the diagnostics, the advanced controls, the firmware update, the production
  // test and the appearance: each opens when its part of the program installs it.
  void OpenDiagnostics() override { Open(openDiagnostics); }
  void ShowAdvanced() override { Open(showAdvanced); }
  void UpdateFirmware() override { Open(updateFirmware); }
  void ShowProductionTest() override { Open(showProductionTest); }
  void ConfigureAppearance() override { Open(configureAppearance); }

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
  std::function<void(const QString&)> errorLine_;
};

}  // namespace probectl
