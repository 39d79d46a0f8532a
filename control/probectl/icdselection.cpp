#include "control/probectl/icdselection.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <array>

#include "control/probectl/icdmessagebox.h"

namespace probectl {

namespace {

struct TIcdType {
  const char* item;
  uint8_t revision;
};

constexpr std::array<TIcdType, 12> kIcdTypes = {{
    {"Microchip MPLAB ICD1", 0x00},
    {"Rook", 0x00},
    {"Rook20", 0x20},
    {"Wren", 0x40},
    {"Wren-40(Old 1.xx firmware)", 0x60},
    {"Rook40(Old 1.xx firmware)", 0xA0},
    {"Wren-40 Rev 1(New 2.xx firmware)", 0x61},
    {"Wren-40 Rev 3(New 2.xx firmware)", 0x63},
    {"Wren-40 Rev 4(New 2.xx firmware)", 0x64},
    {"Wren-40 Rev 5(New 2.xx firmware)", 0x65},
    {"Rook40 Rev 3(New 2.xx firmware) ", 0xA3},
    {"Other", 0xFF},
}};

const QStringList kWarningLines = {
    "'****WARNING!****'",
    "'***Updating to the wrong firmware will cause your ICD to stop ",
    "working and require service ****",
    "",
    "ICD cannot determine the revision of your unit.",
    "Please select your ICD from the list.",
    "",
    "The Rook20 has an Rook label and a 20MHZ sticker on the back. ",
    "The Wren-40 has an Wren label and a 40MHZ sticker on the back.",
    "",
    "If you are not sure which ICD you have, contact VYX before you go on; the help file "
    "describes each model.",
};

}  // namespace

Ticdselection::Ticdselection(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("icdselection"));
  setWindowTitle(QStringLiteral("ICD Selection"));
  auto* layout = new QVBoxLayout(this);
  auto* warning = new QLabel(kWarningLines.join(QLatin1Char('\n')), this);
  warning->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  layout->addWidget(warning);
  auto* caption = new QLabel(QStringLiteral("ICD &Types"), this);
  layout->addWidget(caption);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("icdtypes"));
  for (const TIcdType& type : kIcdTypes)
    list_->addItem(QString::fromLatin1(type.item));
  caption->setBuddy(list_);
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* goOn = buttons->addButton(QStringLiteral("C&ontinue"), QDialogButtonBox::ActionRole);
  QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  cancel->setDefault(true);
  layout->addWidget(buttons);
  connect(goOn, &QPushButton::clicked, this, &Ticdselection::OnContinue);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Ticdselection::OnContinue() {
  if (list_->currentRow() < 0 || list_->selectedItems().isEmpty()) {
    IcdMessageBox(QStringLiteral("Either select an ICD type or click Cancel"),
                  QString::fromLatin1(kInfoCaption), kMbOk);
    return;
  }
  accept();
}

uint8_t Ticdselection::Revision() const {
  const int row = list_->currentRow();
  return row >= 0 && row < int(kIcdTypes.size()) ? kIcdTypes[size_t(row)].revision : 0xFF;
}

}  // namespace probectl
