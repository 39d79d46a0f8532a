#include "control/probectl/voltwarningdlg.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/probectl/targetstate.h"

namespace probectl {

Tvoltwarningdlg::Tvoltwarningdlg(QWidget* parent)
    : QDialog(parent),
      text_(new QLabel(this)),
      disable_(new QCheckBox("Disable this warning", this)) {
  setObjectName("voltwarningdlg");
  setWindowTitle("ICD Warning");
  text_->setObjectName("warningText");
  disable_->setObjectName("disableWarning");
  auto* yes = new QPushButton("Yes", this);
  yes->setObjectName("yes");
  auto* no = new QPushButton("No", this);
  no->setObjectName("no");
  yes->setDefault(true);
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  connect(disable_, &QCheckBox::toggled, this, &Tvoltwarningdlg::ConfirmDisabling);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(disable_);
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
}

bool Tvoltwarningdlg::Ask(const QString& text, TTargetState& state) {
  if (!state.LowVoltageWarning())
    return true;
  text_->setText(text);
  {
    const QSignalBlocker quiet(disable_);
    disable_->setChecked(false);
  }
  const bool yes = exec() == QDialog::Accepted;
  state.SetLowVoltageWarning(!disable_->isChecked());
  return yes;
}

void Tvoltwarningdlg::ConfirmDisabling(bool ticked) {
  if (!ticked)
    return;
  const auto answer = QMessageBox::question(
      this, "ICD",
      "This will disable this voltage warning message. To reenable, use the options menu in the "
      "advanced screen. Are you sure you want to disable voltage warnings?");
  if (answer != QMessageBox::Yes) {
    const QSignalBlocker quiet(disable_);
    disable_->setChecked(false);
  }
}

}  // namespace probectl
