#include "control/probectl/burncodewnd.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "control/probectl/hostdialogs.h"
#include "control/serialburn/burntexts.h"

namespace probectl {

namespace texts = tethra::burn::texts;

Tburncode::Tburncode(IHostDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dialogs_(dialogs) {
  setObjectName("burncode");
  setWindowTitle(QString::fromLatin1(texts::kPromptCaption));
  setModal(true);
  label_ = new QLabel(this);
  label_->setWordWrap(true);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("value");
  ok_ = new QPushButton("Ok", this);
  ok_->setObjectName("ok");
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(edit_);
  layout->addLayout(buttons);
  setMinimumWidth(320);
  connect(ok_, &QPushButton::clicked, this, &Tburncode::OkPressed);
}

void Tburncode::Prepare(const QString& text, const QString& proposed, bool numeric) {
  label_->setText(text);
  edit_->setText(proposed);
  edit_->selectAll();
  edit_->setFocus();
  numeric_ = numeric;
}

void Tburncode::OkPressed() {
  bool decimal = false;
  edit_->text().toLongLong(&decimal, 10);
  if (numeric_ && (edit_->text().isEmpty() || !decimal)) {
    dialogs_.MessageBox(QString::fromLatin1(texts::kNotDecimal),
                        QString::fromLatin1(texts::kInvalidNumberCaption), kStyleOk);
    return;
  }
  accept();
}

std::optional<std::string> TBurnCodeDialogPrompt::Ask(const std::string& text,
                                                      const std::string& proposed, bool numeric) {
  Tburncode dialog(dialogs_);
  dialog.Prepare(QString::fromStdString(text), QString::fromStdString(proposed), numeric);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return dialog.Value().toStdString();
}

}  // namespace probectl
