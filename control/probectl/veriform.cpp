#include "control/probectl/veriform.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "control/probectl/icdmessagebox.h"

namespace probectl {

namespace {

const QStringList kConnectionRules = {
    "MCLR,VDD,GRND,ICSPCLK and ICSPDATA pins are connected to ICD jack.",
    "MCLR has a 47K resistor to VDD.",
    "There is no capacitor connected to the MCLR pin.",
    "ICSP CLK and ISCP DATA are not connected to anything else.",
    "If using ICSP DATA and CLK in code take care when using nomclr and intrc ",
    "fuses as certain conditions might prevent ICSP entry.",
    "No more than 12 inches cable from ICD jack to target."};

const QStringList kReadValueAdvice = {
    "If all the read values are $3fff for 14 bit pics or $ffff for 16 bit pics or the read ",
    "values differ from the expected values,check the following:",
    "1. Target is present and is properly connected to the icd jack",
    "2. Try switching the modular cable",
    "3. Check for noise on the VDD, MCLR, CLK and DATA lines",
    "4. Try switching the chip"};

const QStringList kFewLocationsAdvice = {
    "If you get verification errors only for a few locations but all the other locations ",
    "were properly programmed check the hex file for duplicate values",
    "If the expected values are all 0000s then check if the chip is code protected. If ",
    "so make sure it can be bulk erased(vdd requirement for the bulk ",
    "erase is satisfied and bulk erase is selected in the options)"};

QPlainTextEdit* Memo(QWidget* parent, const QStringList& lines) {
  auto* memo = new QPlainTextEdit(lines.join(QLatin1Char('\n')), parent);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  return memo;
}

}  // namespace

Tveriform::Tveriform(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("veriform"));
  setWindowTitle(QStringLiteral("Verification Errors"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      QStringLiteral(
          "Make sure these requirements for connection from target to icd jack are satisfied:"),
      this));
  layout->addWidget(Memo(this, kConnectionRules));
  layout->addWidget(new QLabel(QStringLiteral("Other suggestions:"), this));
  layout->addWidget(Memo(this, kReadValueAdvice));
  layout->addWidget(Memo(this, kFewLocationsAdvice));
  auto* diagnostic = new QPushButton(QStringLiteral("Run the full diagnostic"), this);
  layout->addWidget(diagnostic, 0, Qt::AlignRight);
  connect(diagnostic, &QPushButton::clicked, this, [this] {
    accept();
    RunFullDiagnostic();
  });
  resize(560, 480);
}

}  // namespace probectl
