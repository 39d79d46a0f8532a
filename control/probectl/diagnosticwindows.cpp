#include "control/probectl/diagnosticwindows.h"

#include "control/probectl/commdiagwnd.h"
#include "control/probectl/icdmessagebox.h"
#include "control/probectl/prdtst.h"
#include "control/probectl/verificationdisplay.h"
#include "control/probectl/windowdialogs.h"

namespace probectl {

TDiagnosticWindows::TDiagnosticWindows(tethra::host::TDriverBinding& driver,
                                       const QString& chipDatabasePath,
                                       std::function<QString()> portText, QWidget* parent)
    : driver_(driver),
      database_(chipDatabasePath.toStdString()),
      parent_(parent),
      verification_(std::make_unique<TVerificationDisplay>(parent)),
      productionTest_(std::make_unique<TprdTst>(driver, std::move(portText), parent)) {}

TDiagnosticWindows::~TDiagnosticWindows() {
  SetFullDiagnosticHandler(nullptr);
}

void TDiagnosticWindows::Install(TWindowDialogs& dialogs) {
  dialogs.openDiagnostics = [this] { OpenDiagnostics(); };
  dialogs.showVerification = [this](const QString& report) { ShowVerification(report); };
  dialogs.showProductionTest = [this] { ShowProductionTest(); };
  SetFullDiagnosticHandler([this] { OpenDiagnostics(); });
}

void TDiagnosticWindows::OpenDiagnostics() {
  OpenTargetDiagnostics(driver_, database_, state_, parent_);
}

void TDiagnosticWindows::ShowVerification(const QString& report) {
  verification_->ShowResults(report);
}

void TDiagnosticWindows::ShowProductionTest() {
  productionTest_->exec();
}

void RunSerialTests(tethra::host::TDriverBinding& driver) {
  Tcommdiagwnd window(driver);
  window.exec();
}

}  // namespace probectl
