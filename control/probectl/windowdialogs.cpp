#include "control/probectl/windowdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "control/probectl/specialmessagedlg.h"
#include "control/probectl/voltwarningdlg.h"

namespace probectl {

TWindowDialogs::TWindowDialogs(QWidget* parent, std::function<void(const QString&)> errorLine)
    : parent_(parent), errorLine_(std::move(errorLine)) {}

int TWindowDialogs::MessageBox(const QString& text, const QString& caption, int style) {
  if (errorLine_ && caption == "ICD Error") {
    errorLine_(text);
    return kAnswerOk;
  }
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton, parent_);
  if ((style & 3) == 3) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  } else if ((style & 14) == 14) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  } else if ((style & 12) == 12) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return kAnswerOk;
    case QMessageBox::Cancel:
      return kAnswerCancel;
    case QMessageBox::No:
      return kAnswerNo;
    case QMessageBox::Yes:
      return kAnswerYes;
    default:
      return 4;
  }
}

void TWindowDialogs::PlainMessage(const QString& text) {
  QMessageBox::information(parent_, QApplication::applicationDisplayName(), text);
}

void TWindowDialogs::ErrorDialog(const QString& text) {
  if (errorLine_) {
    errorLine_(text);
    return;
  }
  Tspecialmessagedlg dialog(text, openDiagnostics, parent_);
  dialog.Run();
}

bool TWindowDialogs::VoltageWarning(const QString& text, TTargetState& state) {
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
  QMessageBox box(QMessageBox::NoIcon, "ICD Error", "Verification errors", QMessageBox::Ok,
                  parent_);
  box.setDetailedText(results);
  box.exec();
}

}  // namespace probectl
