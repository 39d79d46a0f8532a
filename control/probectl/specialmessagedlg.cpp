#include "control/probectl/specialmessagedlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace probectl {

Tspecialmessagedlg::Tspecialmessagedlg(const QString& text, std::function<void()> openDiagnostics,
                                       QWidget* parent)
    : QDialog(parent), openDiagnostics_(std::move(openDiagnostics)) {
  setObjectName("specialmessagedlg");
  setWindowTitle("ICD Error");
  auto* label = new QLabel(text, this);
  label->setObjectName("message");
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* diagnose = new QPushButton("Run the full diagnostic", this);
  diagnose->setObjectName("diagnose");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(diagnose, &QPushButton::clicked, this, [this] {
    diagnosticsChosen_ = true;
    accept();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(diagnose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(buttons);
}

void Tspecialmessagedlg::Run() {
  exec();
  if (diagnosticsChosen_ && openDiagnostics_)
    openDiagnostics_();
}

}  // namespace probectl
