#include "control/probectl/fquillselpart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <vector>

namespace probectl {

namespace {

// The compiler edition that serves each family code: baseline, mid-range (twice), PIC18 (three
// codes), 16-bit, and the further family the mid-range compiler serves.
constexpr std::array<const char*, 8> kEditions = {"TCB", "TCM", "TCM", "TCH",
                                                  "TCH", "TCH", "TCD", "TCM"};

QCheckBox* ReadOnlyBox(const QString& caption, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setFocusPolicy(Qt::NoFocus);
  return box;
}

void MarkAll(QListWidget* list, bool marked) {
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

bool Tfquillselpart::ProgrammedByTools(int algorithm) {
  return (algorithm >= 1 && algorithm <= 12) || (algorithm >= 14 && algorithm <= 17) ||
         algorithm == 20 || (algorithm >= 24 && algorithm <= 45);
}

QString Tfquillselpart::Edition(uint8_t familyCode) {
  return QString::fromLatin1(kEditions[familyCode & 0x07]);
}

Tfquillselpart::Tfquillselpart(tethra::TChipDatabase& database, tethra::FamilySet families,
                               QWidget* parent)
    : QDialog(parent), database_(database) {
  setObjectName(QStringLiteral("fquillselpart"));
  setWindowTitle(QStringLiteral("Select Target Chip"));
  auto* layout = new QVBoxLayout(this);
  target_ = new QComboBox(this);
  target_->setObjectName(QStringLiteral("target"));
  target_->setEditable(true);
  target_->setInsertPolicy(QComboBox::NoInsert);
  layout->addWidget(target_);
  auto* form = new QFormLayout;
  compiler_ = new QLineEdit(this);
  compiler_->setObjectName(QStringLiteral("Compiler"));
  compiler_->setReadOnly(true);
  form->addRow(QStringLiteral("Compiler"), compiler_);
  layout->addLayout(form);
  betaSupport_ = ReadOnlyBox(QStringLiteral("Beta Support"), "BetaSupport", this);
  layout->addWidget(betaSupport_);
  auto* group = new QGroupBox(QStringLiteral("VYX Tools"), this);
  auto* groupLayout = new QHBoxLayout(group);
  auto* programming = new QVBoxLayout;
  programming->addWidget(new QLabel(QStringLiteral("Programming"), group));
  tools_ = MakeToolList("ToolsCheckBx");
  programming->addWidget(tools_);
  auto* debugging = new QVBoxLayout;
  debugging->addWidget(new QLabel(QStringLiteral("Debugging"), group));
  debugging_ = MakeToolList("Debugging");
  debugging->addWidget(debugging_);
  groupLayout->addLayout(programming);
  groupLayout->addLayout(debugging);
  auto* boxes = new QVBoxLayout;
  threeVolt_ = ReadOnlyBox(QStringLiteral("3V Programming"), "_3vProgramming", group);
  noDevice_ = ReadOnlyBox(QStringLiteral("No Device ID (Can Not Auto Detect)"), "NoDevice", group);
  icdHeader_ = ReadOnlyBox(QStringLiteral("ICD Header for debugging"), "ICDHeader", group);
  icdBeta_ = ReadOnlyBox(QStringLiteral("Beta Support"), "ICDBeta", group);
  for (QCheckBox* box : {threeVolt_, noDevice_, icdHeader_, icdBeta_})
    boxes->addWidget(box);
  groupLayout->addLayout(boxes);
  layout->addWidget(group);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("Button1"));
  ok->setDefault(true);
  layout->addWidget(ok, 0, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  std::vector<std::string> names;
  try {
    database_.ListChipNames(names, families, 0);
  } catch (const std::exception&) {
    names.clear();  // no database: an empty list, the facts of no chip
  }
  for (const std::string& name : names)
    target_->addItem(QString::fromStdString(name));
  target_->setCurrentIndex(target_->findText(QStringLiteral("PIC16F877A")));
  connect(target_, &QComboBox::currentTextChanged, this, &Tfquillselpart::ShowFacts);
  ShowFacts(target_->currentText());
}

QListWidget* Tfquillselpart::MakeToolList(const char* name) {
  auto* list = new QListWidget(this);
  list->setObjectName(QLatin1String(name));
  // A list that only shows facts: it takes no focus and no marks from the user.
  list->setFocusPolicy(Qt::NoFocus);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  for (const char* tool : {"ICD", "HAWK"}) {
    auto* item = new QListWidgetItem(QLatin1String(tool), list);
    item->setFlags(Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
  }
  list->setMaximumHeight(list->sizeHintForRow(0) * 2 + 2 * list->frameWidth() + 4);
  return list;
}

void Tfquillselpart::ShowFacts(const QString& chip) {
  tethra::TChipRecord record;
  try {
    database_.FindChipRecord(chip.toStdString(), record);
  } catch (const std::exception&) {
    record = {};
  }
  compiler_->setText(Edition(record.Family()));
  betaSupport_->setChecked(record.CompilerBeta());
  MarkAll(tools_, ProgrammedByTools(static_cast<int>(record.Algorithm())));
  MarkAll(debugging_, record.DebugInfoKey() > 0);
  threeVolt_->setChecked(record.ThreeVoltProgramming());
  noDevice_->setChecked(record.DeviceIdMask() == 0);
  icdHeader_->setChecked(record.NeedsHeaderBoard());
  icdBeta_->setChecked(!record.IcdReleased());
}

bool Tfquillselpart::Marked(const char* control) const {
  if (auto* box = findChild<QCheckBox*>(QLatin1String(control)))
    return box->isChecked();
  if (auto* list = findChild<QListWidget*>(QLatin1String(control)))
    return list->count() > 0 && list->item(0)->checkState() == Qt::Checked &&
           list->item(list->count() - 1)->checkState() == Qt::Checked;
  return false;
}

QString Tfquillselpart::CompilerEdition() const {
  return compiler_->text();
}

QString ChooseChip(tethra::TChipDatabase& database, tethra::FamilySet families, QWidget* parent) {
  Tfquillselpart dialog(database, families, parent);
  return dialog.exec() == QDialog::Accepted ? dialog.Target()->currentText() : QString();
}

}  // namespace probectl
