#include "control/probectl/progressview.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "control/tethra.h"

namespace probectl {

namespace {

// The view the library's progress reports go to while an operation runs.
Tprogressview* activeView = nullptr;

}  // namespace

Tprogressview::Tprogressview(QWidget* parent) : QDialog(parent) {
  setObjectName("progressview");
  setWindowTitle("Download");
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  auto* caption = new QLabel("Percentage Done:", this);
  percent_ = new QLabel("0", this);
  percent_->setObjectName("percent");
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("cancel");
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelRequested_ = true; });

  auto* row = new QHBoxLayout;
  row->addWidget(caption);
  row->addWidget(percent_);
  row->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 45);
}

Tprogressview::~Tprogressview() {
  if (activeView == this)
    activeView = nullptr;
}

void Tprogressview::BeginOperation() {
  activeView = this;
  running_ = true;
  firstReport_ = true;
}

void Tprogressview::EndOperation() {
  hide();
  running_ = false;
  if (activeView == this)
    activeView = nullptr;
}

bool Tprogressview::Report(int32_t position, bool cancelAllowed, const QString& caption) {
  setWindowTitle(caption);
  cancel_->setEnabled(cancelAllowed);
  if (firstReport_) {
    firstReport_ = false;
    cancelRequested_ = false;
    bar_->setValue(0);
    percent_->setText("0");
    show();
  }
  if (cancelRequested_)
    hide();
  const int percent = position & 0xFF;
  percent_->setText(QString::number(percent));
  bar_->setValue(std::min(percent, 100));
  emit Reported(percent);
  QCoreApplication::processEvents();
  return !cancelRequested_;
}

int Tprogressview::Percent() const {
  return bar_->value();
}

void Tprogressview::closeEvent(QCloseEvent* event) {
  if (running_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void Tprogressview::reject() {
  // Escape and the title bar's close button would hide the window in the middle of a download.
  if (!running_)
    QDialog::reject();
}

uint8_t Tprogressview::OnProgress(int32_t position, uint8_t cancelable, const uint8_t* caption) {
  if (activeView == nullptr)
    return 1;
  const QString text =
      caption != nullptr ? QString::fromStdString(tethra::host::FromShortText(caption)) : QString();
  return activeView->Report(position, cancelable != 0, text) ? 1 : 0;
}

}  // namespace probectl
