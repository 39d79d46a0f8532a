#include "control/probectl/configfuses.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/probectl/advancedtexts.h"

namespace probectl {

QString RawConfigurationText(const QString& raw, bool dsPic) {
  QStringList fields = raw.split('\t');
  if (dsPic) {
    QStringList kept;
    for (qsizetype i = 0; i < fields.size(); ++i)
      if (i % 3 != 2)
        kept << fields[i];
    fields = kept;
  }
  QString text;
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
    text += fields[i + 1] + fields[i] + ' ';
  return text;
}

QString FuseLines(const QString& fuses) {
  return fuses.split('\t', Qt::SkipEmptyParts).join('\n');
}

namespace {

QPlainTextEdit* AddBox(QVBoxLayout* layout, const QString& title, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  auto* box = new QPlainTextEdit(group);
  box->setReadOnly(true);
  auto* inner = new QVBoxLayout(group);
  inner->addWidget(box);
  layout->addWidget(group);
  return box;
}

}  // namespace

Tconfigfuses::Tconfigfuses(QWidget* parent) : QDialog(parent) {
  setObjectName("configfuses");
  setWindowTitle(advancedtexts::kConfigurationCaption);
  auto* layout = new QVBoxLayout(this);
  raw_ = AddBox(layout, "Raw Data (Hex)", this);
  fuses_ = AddBox(layout, "Fuses", this);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(420, 360);
}

void Tconfigfuses::Show(const QString& raw, const QString& fuses, bool dsPic) {
  raw_->setPlainText(RawConfigurationText(raw, dsPic));
  fuses_->setPlainText(FuseLines(fuses));
}

}  // namespace probectl
