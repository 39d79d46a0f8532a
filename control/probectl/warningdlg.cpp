#include "control/probectl/warningdlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "control/probectl/icdmessagebox.h"

namespace probectl {

namespace {
Twarningdlg* programDialog = nullptr;
}

Twarningdlg::Twarningdlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("warningdlg"));
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  layout->addWidget(text_);
  showWarnings_ = new QCheckBox(QStringLiteral("&Show Warnings"), this);
  layout->addWidget(showWarnings_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* goOn = buttons->addButton(QStringLiteral("&Continue"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("S&top"), QDialogButtonBox::RejectRole);
  goOn->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(showWarnings_, &QCheckBox::toggled, this, &Twarningdlg::OnShowWarningsToggled);
  if (programDialog == nullptr)
    programDialog = this;
}

Twarningdlg::~Twarningdlg() {
  if (programDialog == this)
    programDialog = nullptr;
}

void Twarningdlg::Prepare(const QString& caption, const QString& text) {
  setWindowTitle(caption);
  text_->setPlainText(text);
  const QSignalBlocker quiet(showWarnings_);
  showWarnings_->setChecked(true);
}

bool Twarningdlg::ShowWarnings() const {
  return showWarnings_->isChecked();
}

void Twarningdlg::OnShowWarningsToggled(bool checked) {
  if (checked)
    return;
  if (IcdMessageBox(QStringLiteral("This will disable this warning message. To reenable, use the "
                                   "options menu in the advanced screen. Are you sure you want to "
                                   "disable warnings?"),
                    QString::fromLatin1(kWarningCaption), kMbYesNo) == kIcdAnswerNo) {
    const QSignalBlocker quiet(showWarnings_);
    showWarnings_->setChecked(true);
  }
}

Twarningdlg* Twarningdlg::Instance() {
  return programDialog;
}

bool Twarningdlg::Ask(const QString& caption, const QString& text, bool& showWarnings) {
  std::unique_ptr<Twarningdlg> own;
  if (programDialog == nullptr)
    own = std::make_unique<Twarningdlg>();
  Twarningdlg& dialog = *programDialog;
  dialog.Prepare(caption, text);
  const bool goOn = dialog.exec() == QDialog::Accepted;
  showWarnings = dialog.ShowWarnings();
  return goOn;
}

}  // namespace probectl
