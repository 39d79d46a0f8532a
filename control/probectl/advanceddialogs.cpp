#include "control/probectl/advanceddialogs.h"

#include <QFileDialog>

#include "control/probectl/advancedtexts.h"
#include "control/probectl/configfuses.h"
#include "control/probectl/icdmessagebox.h"

namespace probectl {

using namespace advancedtexts;

int TAdvancedDialogs::MessageBox(const QString& text, const QString& caption, int style) {
  return IcdMessageBox(text, caption, style);
}

void TAdvancedDialogs::ErrorDialog(const QString& text) {
  ShowErrorDialog(text);
}

QString TAdvancedDialogs::SaveHexFile() {
  QFileDialog dialog(parent_, kSaveTitle, QString(), "Intel HEX files (*.hex)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("hex");
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString TAdvancedDialogs::OpenDownloadFile() {
  // Qt's filters list their patterns separated by blanks.
  const QStringList filters = {"COFF or HEX files (*.hex *.cof *.o *.out)",
                               "COFF files (*.cof *.o *.out)", "Intel HEX files (*.hex)",
                               "All Files (*)"};
  return QFileDialog::getOpenFileName(parent_, kDownloadTitle, QString(), filters.join(";;"));
}

QString TAdvancedDialogs::OpenVerifyFile() {
  const QStringList filters = {"Intel HEX files (*.hex)", "All Files (*)"};
  return QFileDialog::getOpenFileName(parent_, kVerifyTitle, QString(), filters.join(";;"));
}

void TAdvancedDialogs::ShowVerification(const QString& report) {
  if (showVerification)
    showVerification(report);
}

void TAdvancedDialogs::ShowConfiguration(const QString& raw, const QString& fuses, bool dsPic) {
  Tconfigfuses window(parent_);
  window.Show(raw, fuses, dsPic);
  window.exec();
}

void TAdvancedDialogs::OpenDiagnostics() {
  if (openDiagnostics)
    openDiagnostics();
}

}  // namespace probectl
