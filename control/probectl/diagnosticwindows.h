// The diagnostic windows of the program, made at start-up and kept until exit: the target
// diagnostics wizard (made anew at each opening, its state kept here), the verification display
// and the production test window. Install() connects them to the main window's openings and to
// "Run the full diagnostic" wherever the error dialog or the verification advice offers it.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "common/pc_chipr.h"
#include "control/probectl/ftargeterror.h"
#include "control/tethra.h"

class QWidget;

namespace probectl {

class TVerificationDisplay;
class TWindowDialogs;
class TprdTst;

class TDiagnosticWindows {
 public:
  // portText: the connection dialog's port field (the production test tells USB from serial by
  // it).
  TDiagnosticWindows(tethra::host::TDriverBinding& driver, const QString& chipDatabasePath,
                     std::function<QString()> portText, QWidget* parent = nullptr);
  ~TDiagnosticWindows();
  TDiagnosticWindows(const TDiagnosticWindows&) = delete;
  TDiagnosticWindows& operator=(const TDiagnosticWindows&) = delete;

  void Install(TWindowDialogs& dialogs);

  void OpenDiagnostics();
  void ShowVerification(const QString& report);
  void ShowProductionTest();

  TDiagnosticState& State() { return state_; }
  TVerificationDisplay& VerificationDisplay() { return *verification_; }
  TprdTst& ProductionTest() { return *productionTest_; }

 private:
  tethra::host::TDriverBinding& driver_;
  tethra::TChipDatabase database_;
  QWidget* parent_;
  TDiagnosticState state_;
  std::unique_ptr<TVerificationDisplay> verification_;
  std::unique_ptr<TprdTst> productionTest_;
};

// The "+T" mode: the serial tests window on the bound (serial) library, modal.
void RunSerialTests(tethra::host::TDriverBinding& driver);

}  // namespace probectl
