#include "control/probectl/displaymessage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace probectl {

Tdisplaymessage::Tdisplaymessage(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("displaymessage"));
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
  layout->addWidget(label_);
}

void Tdisplaymessage::ShowMessage(const QString& caption, const QString& text) {
  setWindowTitle(caption);
  label_->setText(text);
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  QCoreApplication::processEvents();
}

QString Tdisplaymessage::Text() const {
  return label_->text();
}

}  // namespace probectl
