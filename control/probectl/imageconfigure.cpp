#include "control/probectl/imageconfigure.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/probectl/targetstate.h"

namespace probectl {

Timageconfigure::Timageconfigure(TTargetState& state, std::function<void(const QString&)> message,
                                 QWidget* parent)
    : QDialog(parent),
      state_(state),
      message_(std::move(message)),
      picture_(new QLineEdit(this)),
      visible_(new QCheckBox("Visible", this)),
      text_(new QLineEdit(this)),
      x_(new QSpinBox(this)),
      y_(new QSpinBox(this)) {
  setObjectName("imageconfigure");
  setWindowTitle("Configure");
  picture_->setObjectName("backgroundImage");
  visible_->setObjectName("visible");
  text_->setObjectName("text");
  text_->setToolTip("%t - list of targets supported");
  for (QSpinBox* box : {x_, y_})
    box->setRange(0, 10000);
  auto* browse = new QPushButton("Browse...", this);
  connect(browse, &QPushButton::clicked, this, &Timageconfigure::Browse);
  connect(visible_, &QCheckBox::toggled, this, &Timageconfigure::FollowVisible);

  auto* pictureRow = new QHBoxLayout;
  pictureRow->addWidget(new QLabel("Background Image", this));
  pictureRow->addWidget(picture_, 1);
  pictureRow->addWidget(browse);

  auto* group = new QGroupBox("Targets Supported Message", this);
  auto* position = new QHBoxLayout;
  position->addWidget(new QLabel("X", group));
  position->addWidget(x_);
  position->addWidget(new QLabel("Y", group));
  position->addWidget(y_);
  auto* form = new QFormLayout(group);
  form->addRow(visible_);
  form->addRow("Text", text_);
  form->addRow("Position", position);

  auto* apply = new QPushButton("Apply", this);
  auto* ok = new QPushButton("Ok", this);
  auto* cancel = new QPushButton("Cancel", this);
  ok->setDefault(true);
  connect(apply, &QPushButton::clicked, this, &Timageconfigure::Apply);
  connect(ok, &QPushButton::clicked, this, &Timageconfigure::Ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Cancel, Escape and the title bar all put back the values the dialog opened with.
  connect(this, &QDialog::rejected, this, [this] { Store(remembered_); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(apply);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pictureRow);
  layout->addWidget(group);
  layout->addLayout(buttons);
}

void Timageconfigure::Open() {
  remembered_ = {state_.BackgroundImage(), state_.TargetMessageVisible(),
                 state_.TargetMessageText(), state_.TargetMessageX(), state_.TargetMessageY()};
  picture_->setText(remembered_.picture);
  visible_->setChecked(remembered_.visible);
  text_->setText(remembered_.text);
  x_->setValue(remembered_.x);
  y_->setValue(remembered_.y);
  FollowVisible(remembered_.visible);
}

Timageconfigure::TValues Timageconfigure::Fields() const {
  return {picture_->text(), visible_->isChecked(), text_->text(), x_->value(), y_->value()};
}

void Timageconfigure::Store(const TValues& values) {
  state_.SetBackgroundImage(values.picture);
  state_.SetTargetMessageVisible(values.visible);
  state_.SetTargetMessageText(values.text);
  state_.SetTargetMessagePosition(values.x, values.y);
}

bool Timageconfigure::Apply() {
  if (!QFileInfo(picture_->text()).isFile()) {
    message_(picture_->text() + " is not a valid file");
    return false;
  }
  Store(Fields());
  return true;
}

void Timageconfigure::Ok() {
  if (Apply())
    accept();
}

void Timageconfigure::Browse() {
  const QString file =
      QFileDialog::getOpenFileName(this, "Background Image", QFileInfo(picture_->text()).path(),
                                   "Pictures (*.svg *.png *.bmp *.jpg *.jpeg);;All Files (*)");
  if (!file.isEmpty())
    picture_->setText(file);
}

void Timageconfigure::FollowVisible(bool visible) {
  for (QWidget* field : std::initializer_list<QWidget*>{text_, x_, y_})
    field->setEnabled(visible);
}

}  // namespace probectl
