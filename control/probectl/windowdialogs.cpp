#include "control/probectl/windowdialogs.h"

#include <QFileDialog>

#include "control/probectl/icdmessagebox.h"
#include "control/probectl/voltwarningdlg.h"

namespace probectl {

TWindowDialogs::TWindowDialogs(QWidget* parent, bool errorFileMode)
    : parent_(parent), errorFileMode_(errorFileMode) {}

int TWindowDialogs::MessageBox(const QString& text, const QString& caption, int style) {
  return IcdMessageBox(text, caption, style);
}

void TWindowDialogs::PlainMessage(const QString& text) {
  ShowPlainMessage(text);
}

void TWindowDialogs::ErrorDialog(const QString& text) {
  ShowErrorDialog(text);
}

bool TWindowDialogs::VoltageWarning(const QString& text, TTargetState& state) {
  if (RunsUnattended()) {
    RecordUnshown(text, QString::fromLatin1(kWarningCaption), QStringLiteral("No"));
    return false;
  }
  Tvoltwarningdlg dialog(parent_);
  return dialog.Ask(text, state);
}

QString TWindowDialogs::ChooseDownloadFile(const QString& folder) {
  // Qt's filters list their patterns separated by blanks.
  const QStringList filters = {"COFF or HEX files (*.hex *.cof *.o *.out *.obj)",
                               "COFF files (*.cof *.o *.out)", "Intel HEX files (*.hex *.obj)",
                               "All Files (*)"};
  return QFileDialog::getOpenFileName(parent_, "Download To Target", folder, filters.join(";;"));
}

void TWindowDialogs::ShowVerification(const QString& results) {
  if (showVerification) {
    showVerification(results);
    return;
  }
  IcdMessageBox("Verification errors\n\n" + results, QString::fromLatin1(kErrorCaption), kMbOk);
}

}  // namespace probectl
