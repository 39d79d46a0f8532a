#include "control/probectl/familyframes.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace probectl {

namespace {

const TFamilyFrameKind kFamilyKinds[] = {
    {TFrameKind::kPic16, "Pic16", 2, 2, "PIC16", "Continuous"},
    {TFrameKind::kPic18, "Pic18", 4, 4, "PIC18", "Continuous"},
    {TFrameKind::kDsPic, "dsPic", 16, 16, "DSPIC", "Square Wave"},
};

// A group of buttons stacked in the frame's layout.
class TButtonGroup {
 public:
  TButtonGroup(QWidget* frame, QVBoxLayout* layout, const QString& title)
      : group_(new QGroupBox(title, frame)), layout_(new QVBoxLayout(group_)) {
    layout->addWidget(group_);
  }
  QPushButton* Add(const QString& caption, const QString& name) {
    auto* button = new QPushButton(caption, group_);
    button->setObjectName(name);
    layout_->addWidget(button);
    return button;
  }

 private:
  QGroupBox* group_;
  QVBoxLayout* layout_;
};

}  // namespace

const TFamilyFrameKind& FamilyFrameKind(TFrameKind kind) {
  for (const TFamilyFrameKind& entry : kFamilyKinds)
    if (entry.kind == kind)
      return entry;
  return kFamilyKinds[0];
}

TFamilyFrame::TFamilyFrame(const TFamilyFrameKind& kind, QWidget* parent)
    : QFrame(parent), kind_(kind) {
  setObjectName(QString(kind.label) + "I");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(kind.label, this);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  layout->addWidget(label);
  TButtonGroup mclr(this, layout, "MCLR");
  vpp = mclr.Add("Vpp", "vpp");
  vdd = mclr.Add("Vdd", "vdd");
  vss = mclr.Add("Vss", "vss");
  squareWave = mclr.Add("Square Wave", "squareWave");
  TButtonGroup pins(this, layout, "B6,B7");
  singleShot = pins.Add("Single Shot", "singleShot");
  continuous = pins.Add(kind.continuousCaption, "continuous");
  TButtonGroup supply(this, layout, "Vdd");
  readVdd = supply.Add("Read Vdd", "readVdd");
  layout->addStretch();
}

std::vector<QPushButton*> TFamilyFrame::Buttons() const {
  return {vpp, vdd, vss, squareWave, singleShot, continuous, readVdd};
}

Tdelframe::Tdelframe(QWidget* parent) : QFrame(parent) {
  setObjectName("delframe");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  TButtonGroup erase(this, layout, "Erase Options");
  chipErase = erase.Add("Chip Erase", "chipErase");
  programErase = erase.Add("Program Memory Erase", "programErase");
  eepromErase = erase.Add("Data EEPROM Erase", "eepromErase");
  TButtonGroup verify(this, layout, "Verify Options");
  eepromBlank = verify.Add("Data EEPROM Blank", "eepromBlank");
  programBlank = verify.Add("Program Memory Blank", "programBlank");
  chipBlank = verify.Add("Chip Blank", "chipBlank");
  verifyFile = verify.Add("Verify Against File", "verifyFile");
  layout->addStretch();
}

std::vector<QPushButton*> Tdelframe::Buttons() const {
  return {chipErase, programErase, eepromErase, eepromBlank, programBlank, chipBlank, verifyFile};
}

}  // namespace probectl
