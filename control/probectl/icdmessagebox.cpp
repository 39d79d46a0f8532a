#include "control/probectl/icdmessagebox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/probectl/probesettings.h"

namespace probectl {

namespace {

const TProbeSettings* errorFileSettings = nullptr;
TMessageResponder responder;
std::function<void()> fullDiagnosticHandler;

// With "+L" an "ICD Error" text becomes a line of the error file.
bool DivertedToErrorFile(const QString& text, const QString& caption) {
  if (errorFileSettings == nullptr || !errorFileSettings->Options().errorFileMode ||
      caption != QLatin1String(kErrorCaption))
    return false;
  errorFileSettings->AppendErrorLine(text);
  return true;
}

// The answer an unattended run gives in place of the user.
int UnattendedAnswer(int style, QString& shown) {
  if ((style & 14) == 14 || (style & 3) == 3) {
    shown = QStringLiteral("Cancel");
    return kIcdAnswerCancel;
  }
  if ((style & 12) == 12) {
    shown = QStringLiteral("No");
    return kIcdAnswerNo;
  }
  return kIcdAnswerOk;
}

QMessageBox::StandardButtons ButtonsOf(int style) {
  if ((style & 3) == 3)
    return QMessageBox::Ok | QMessageBox::Cancel;
  if ((style & 14) == 14)
    return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  if ((style & 12) == 12)
    return QMessageBox::Yes | QMessageBox::No;
  return QMessageBox::Ok;
}

int AnswerOf(int button) {
  switch (button) {
    case QMessageBox::Ok:
      return kIcdAnswerOk;
    case QMessageBox::Cancel:
      return kIcdAnswerCancel;
    case QMessageBox::No:
      return kIcdAnswerNo;
    case QMessageBox::Yes:
      return kIcdAnswerYes;
    default:
      return 4;
  }
}

}  // namespace

void SetErrorFileSettings(const TProbeSettings* settings) {
  errorFileSettings = settings;
}

bool RunsUnattended() {
  return errorFileSettings != nullptr && errorFileSettings->Options().Unattended();
}

void RecordUnshown(const QString& text, const QString& caption, const QString& answer) {
  if (errorFileSettings == nullptr)
    return;
  QString line = caption == QLatin1String(kErrorCaption) || caption.isEmpty()
                     ? text
                     : caption + QStringLiteral(": ") + text;
  if (!answer.isEmpty())
    line += QStringLiteral(" [answered ") + answer + QLatin1Char(']');
  errorFileSettings->AppendErrorLine(line);
}

void SetMessageResponder(TMessageResponder r) {
  responder = std::move(r);
}

void SetFullDiagnosticHandler(std::function<void()> handler) {
  fullDiagnosticHandler = std::move(handler);
}

void RunFullDiagnostic() {
  if (fullDiagnosticHandler)
    fullDiagnosticHandler();
}

int IcdMessageBox(const QString& text, const QString& caption, int style) {
  if (RunsUnattended()) {
    QString answer;
    const int code = UnattendedAnswer(style, answer);
    RecordUnshown(text, caption, answer);
    return code;
  }
  if (ButtonsOf(style) == QMessageBox::Ok && DivertedToErrorFile(text, caption))
    return kIcdAnswerOk;
  if (responder)
    return responder({text, caption, style});
  QMessageBox box(QMessageBox::NoIcon, caption, text, ButtonsOf(style),
                  QApplication::activeWindow());
  return AnswerOf(box.exec());
}

void ShowPlainMessage(const QString& text) {
  if (RunsUnattended()) {
    RecordUnshown(text, QString::fromLatin1(kApplicationTitle));
    return;
  }
  if (responder) {
    responder({text, QString::fromLatin1(kApplicationTitle), kMbOk});
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kApplicationTitle), text,
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

void ShowErrorDialog(const QString& text, const QString& caption) {
  if (RunsUnattended()) {
    RecordUnshown(text, caption);
    return;
  }
  if (DivertedToErrorFile(text, caption))
    return;
  if (responder) {
    responder({text, caption, kMbOk});
    return;
  }
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(caption);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(text, &dialog);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* diagnostic =
      buttons->addButton(QStringLiteral("Run the full diagnostic"), QDialogButtonBox::ActionRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(diagnostic, &QPushButton::clicked, &dialog, [&dialog] {
    dialog.accept();
    RunFullDiagnostic();
  });
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace probectl
