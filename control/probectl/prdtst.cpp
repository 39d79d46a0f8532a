#include "control/probectl/prdtst.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "control/probectl/diagnostictexts.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/icdmessagebox.h"

namespace probectl {

namespace {

constexpr uint8_t kTypeBits = 0xE0;
constexpr uint8_t kRevisionBits = 0x1F;

void Tell(const char* text) {
  IcdMessageBox(QString::fromLatin1(text), QString::fromLatin1(kInfoCaption), kMbOk);
}

}  // namespace

QString TprdTst::TypeName(uint8_t revision) {
  switch (revision & kTypeBits) {
    case 0x00:
      return QStringLiteral("ROOK");
    case 0x20:
      return QStringLiteral("ROOK-20");
    case 0x40:
      return QStringLiteral("WREN");
    case 0x60:
      return QStringLiteral("WREN-40");
    case 0x80:
      return QStringLiteral("ROOK-A");
    case 0xA0:
      return QStringLiteral("ROOK-40");
    default:
      return QStringLiteral("Unknown ICD type");
  }
}

TprdTst::TprdTst(tethra::host::TDriverBinding& driver, std::function<QString()> portText,
                 QWidget* parent)
    : QDialog(parent), driver_(driver), portText_(std::move(portText)) {
  setObjectName(QStringLiteral("prdTst"));
  setWindowTitle(QStringLiteral("Production Test"));
  // No title-bar buttons: the window closes with "Done".
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  auto* instruction = new QLabel(
      QStringLiteral("Make sure the ICD is connected to the PC and a test fixture"), this);
  instruction->setObjectName(QStringLiteral("Label1"));
  layout->addWidget(instruction);
  auto* test = new QPushButton(QStringLiteral("Test"), this);
  test->setObjectName(QStringLiteral("Button1"));
  test->setDefault(true);
  layout->addWidget(test);

  auto* typeRow = new QHBoxLayout;
  auto* typeCaption = new QLabel(QStringLiteral("Current ICD Type:"), this);
  typeCaption->setObjectName(QStringLiteral("Label3"));
  type_ = new QLabel(this);
  type_->setObjectName(QStringLiteral("Label4"));
  type_->setStyleSheet(QStringLiteral("color: red"));
  typeRow->addWidget(typeCaption);
  typeRow->addWidget(type_, 1);
  layout->addLayout(typeRow);

  auto* revisionRow = new QHBoxLayout;
  revisionRow->addWidget(new QLabel(QStringLiteral("Revision Number"), this));
  revision_ = new QSpinBox(this);
  revision_->setObjectName(QStringLiteral("SpinEdit1"));
  revision_->setRange(0, 31);
  revisionRow->addWidget(revision_);
  auto* get = new QPushButton(QStringLiteral("Get"), this);
  get->setObjectName(QStringLiteral("SpeedButton2"));
  auto* set = new QPushButton(QStringLiteral("Set"), this);
  set->setObjectName(QStringLiteral("SpeedButton1"));
  revisionRow->addWidget(get);
  revisionRow->addWidget(set);
  layout->addLayout(revisionRow);

  auto* group = new QGroupBox(QStringLiteral("Test Results"), this);
  auto* groupLayout = new QVBoxLayout(group);
  memo_ = new QPlainTextEdit(group);
  memo_->setObjectName(QStringLiteral("Memo1"));
  memo_->setReadOnly(true);
  groupLayout->addWidget(memo_);
  layout->addWidget(group, 1);
  auto* done = new QPushButton(QStringLiteral("Done"), this);
  done->setObjectName(QStringLiteral("Button2"));
  layout->addWidget(done, 0, Qt::AlignRight);

  connect(test, &QPushButton::clicked, this, &TprdTst::Test);
  connect(get, &QPushButton::clicked, this, &TprdTst::GetRevision);
  connect(set, &QPushButton::clicked, this, &TprdTst::SetRevision);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  resize(420, 380);
}

QString TprdTst::Results() const {
  return memo_->toPlainText();
}
QString TprdTst::TypeShown() const {
  return type_->text();
}
int TprdTst::RevisionNumber() const {
  return revision_->value();
}
void TprdTst::SetRevisionNumber(int number) {
  revision_->setValue(number);
}
QPushButton* TprdTst::Button(const char* name) const {
  return findChild<QPushButton*>(QLatin1String(name));
}

void TprdTst::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  GetRevision();
}

// A USB unit must be a Wren that enumerated as one; a serial unit is tested as its type only.
void TprdTst::Test() {
  const QString port = portText_ ? portText_().toUpper() : QString();
  if (port.contains(QLatin1String("VYX HAWK"))) {
    Tell("unit wrongly enumerated");
  } else if (port.contains(QLatin1String("VYX"))) {
    if (driver_.Exports().DBG_WREN_CHECK == nullptr || driver_.Exports().DBG_WREN_CHECK() == 0)
      Tell("wrong unit ");
    else if (port.contains(QLatin1String("VYX WREN")))
      RunTests(false);
  } else if (port.contains(QLatin1String("COM"))) {
    RunTests(true);
  } else {
    Tell("unit not enumerated");
  }
}

void TprdTst::RunTests(bool typeBitsOnly) {
  uint8_t revision = 0;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_READ_REVISION, &revision)) {
    memo_->setPlainText(QString::fromStdString(call.message));
    return;
  }
  if (typeBitsOnly)
    revision &= kTypeBits;
  EnableControls(false);
  memo_->clear();
  TethraShortText version{};
  uint8_t current = 0;
  uint8_t vdd = 0;
  uint8_t vpp = 0;
  for (uint8_t number = 1; number <= kProductionTestCount; ++number) {
    if (!call(driver_.Exports().DBG_TEST_PRODUCTION, number, revision,
              static_cast<uint8_t*>(version), int32_t{255}, &current, &vdd, &vpp)) {
      memo_->setPlainText(QStringLiteral("(Test #%1) ").arg(int(number)) +
                          QString::fromStdString(call.message));
      break;
    }
  }
  if (memo_->toPlainText().isEmpty())
    memo_->setPlainText(QStringList{
        QStringLiteral("All tests passed"),
        QStringLiteral("Firmware Version: ") +
            QString::fromStdString(tethra::host::FromShortText(version)),
        QStringLiteral("Current: %1mA").arg(int(current)), QStringLiteral("Vdd: %1").arg(int(vdd)),
        QStringLiteral("Vpp: %1").arg(int(vpp))}
                            .join(QLatin1Char('\n')));
  EnableControls(true);
}

void TprdTst::GetRevision() {
  uint8_t revision = 0;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_READ_REVISION, &revision)) {
    memo_->setPlainText(QString::fromStdString(call.message));
    return;
  }
  revision_->setValue(revision & kRevisionBits);
  memo_->setPlainText(QStringLiteral("Revision number read"));
  UpdateTypeName();
}

void TprdTst::SetRevision() {
  uint8_t read = 0;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_READ_REVISION, &read))
    return;
  const auto revision =
      static_cast<uint8_t>((revision_->value() & kRevisionBits) | (read & kTypeBits));
  if (!call(driver_.Exports().DBG_WRITE_REVISION, revision)) {
    memo_->setPlainText(QString::fromStdString(call.message));
    return;
  }
  // Read back, which also updates the type name: a unit that greeted through its bootloader
  // answers with the revision of its greeting, and the library wrote nothing to it.
  uint8_t now = 0;
  if (!call(driver_.Exports().DBG_READ_REVISION, &now)) {
    memo_->setPlainText(QString::fromStdString(call.message));
    return;
  }
  type_->setText(TypeName(now));
  if (now != revision) {
    revision_->setValue(now & kRevisionBits);
    memo_->setPlainText(diagnostictexts::kRevisionNotSet + QString::number(now & kRevisionBits));
    return;
  }
  memo_->setPlainText(QStringLiteral("Revision number set"));
}

void TprdTst::UpdateTypeName() {
  uint8_t revision = 0;
  TDriverCall call;
  if (!call(driver_.Exports().DBG_READ_REVISION, &revision)) {
    memo_->setPlainText(QString::fromStdString(call.message));
    return;
  }
  type_->setText(TypeName(revision));
}

void TprdTst::EnableControls(bool enabled) {
  for (QWidget* child : findChildren<QWidget*>())
    if (child != memo_ && !child->inherits("QGroupBox"))
      child->setEnabled(enabled);
}

}  // namespace probectl
