#include "control/probectl/ftargeterror.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "common/pc_dirs.h"
#include "control/probectl/diagnostictexts.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/fquillselpart.h"
#include "control/probectl/icdmessagebox.h"

namespace probectl {

namespace texts = diagnostictexts;

namespace {

constexpr double kLowestGoodVdd = 2.0;
// The families the support check offers: 12- and 14-bit cores, PIC18 and the 16-bit parts.
constexpr uint8_t kSupportedFamilies = 75;

const char* const kMemoNames[6] = {"guidelinesmemo", "vddmemo",      "supportmemo",
                                   "vppmemo",        "deviceidmemo", "scopememo"};

QString Hex4(unsigned value) {
  return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// The family selector a record's family code sets; other codes leave it as it was.
uint8_t SelectorFor(uint8_t familyCode, uint8_t current) {
  switch (familyCode) {
    case 0:
    case 1:
      return 1;
    case 3:
      return 2;
    case 6:
      return 4;
    default:
      return current;
  }
}

// The value of an ID text: the four characters after its first "=", or its first four.
QString IdValue(const QString& idText) {
  const int equals = idText.indexOf(QLatin1Char('='));
  return equals < 0 ? idText.left(4) : idText.mid(equals + 1, 4);
}

}  // namespace

Tftargeterror::Tftargeterror(tethra::host::TDriverBinding& driver, tethra::TChipDatabase& database,
                             TDiagnosticState& state, QWidget* parent)
    : QDialog(parent), driver_(driver), database_(database), state_(state) {
  setObjectName(QStringLiteral("ftargeterror"));
  setWindowTitle(QStringLiteral("VYX ICD Diagnostics"));
  auto* layout = new QVBoxLayout(this);
  notebook_ = new QTabWidget(this);
  notebook_->setObjectName(QStringLiteral("testsnotebook"));
  layout->addWidget(notebook_);

  QWidget* page = AddPage(kRecommendations, QStringLiteral("Recommendations"), texts::kHeaders[0]);
  AddMemo(page, kMemoNames[kRecommendations]);
  SetMemo(kRecommendations, texts::kGuidelines);
  AddSteps(page, kRecommendations);

  page = AddPage(kVddCheck, QStringLiteral("VDD Check"), texts::kHeaders[1]);
  connect(AddCheckButton(page, QStringLiteral("Read VDD"), "vddbutton"), &QPushButton::clicked,
          this, &Tftargeterror::ReadVdd);
  vdd_ = new QLabel(page);
  vdd_->setObjectName(QStringLiteral("VDD"));
  page->layout()->addWidget(vdd_);
  AddMemo(page, kMemoNames[kVddCheck]);
  AddSteps(page, kVddCheck);

  page = AddPage(kSupportCheck, QStringLiteral("Support Check"), texts::kHeaders[2]);
  connect(AddCheckButton(page, QStringLiteral("Click to see if the chip is supported"),
                         "supportbutton"),
          &QPushButton::clicked, this, &Tftargeterror::CheckSupport);
  AddMemo(page, kMemoNames[kSupportCheck]);
  AddSteps(page, kSupportCheck);

  page = AddPage(kVppCheck, QStringLiteral("VPP Check"), texts::kHeaders[3]);
  vpp_ = AddCheckButton(page, texts::kVppButton, "vppbutton");
  connect(vpp_, &QPushButton::clicked, this, &Tftargeterror::SwitchVpp);
  AddMemo(page, kMemoNames[kVppCheck]);
  AddSteps(page, kVppCheck);

  page = AddPage(kDeviceIdCheck, QStringLiteral("Device ID Check"), texts::kHeaders[4]);
  BuildDeviceIdGroup(page);
  AddMemo(page, kMemoNames[kDeviceIdCheck]);
  AddSteps(page, kDeviceIdCheck);

  page = AddPage(kSignalCheck, QStringLiteral("Signal Check"), texts::kHeaders[5]);
  scope_ = AddCheckButton(page, texts::kScopeButton, "scopebut");
  connect(scope_, &QPushButton::clicked, this, &Tftargeterror::SwitchSignals);
  AddMemo(page, kMemoNames[kSignalCheck]);
  AddSteps(page, kSignalCheck);

  chooseChip = [this] {
    return ChooseChip(database_, tethra::FamilySet::FromBits(kSupportedFamilies), this);
  };
  openPicture = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
  resize(760, 440);
}

QWidget* Tftargeterror::AddPage(TPage page, const QString& tab, const QStringList& header) {
  auto* widget = new QWidget(notebook_);
  auto* layout = new QVBoxLayout(widget);
  auto* label = new QLabel(header.join(QLatin1Char('\n')), widget);
  label->setObjectName(QStringLiteral("header%1").arg(page));
  layout->addWidget(label);
  notebook_->addTab(widget, tab);
  return widget;
}

QPushButton* Tftargeterror::AddCheckButton(QWidget* page, const QString& caption,
                                           const char* name) {
  auto* button = new QPushButton(caption, page);
  button->setObjectName(QLatin1String(name));
  page->layout()->addWidget(button);
  return button;
}

QPlainTextEdit* Tftargeterror::AddMemo(QWidget* page, const char* name) {
  auto* memo = new QPlainTextEdit(page);
  memo->setObjectName(QLatin1String(name));
  memo->setReadOnly(true);
  page->layout()->addWidget(memo);
  for (int i = 0; i < 6; ++i)
    if (qstrcmp(kMemoNames[i], name) == 0)
      memos_[i] = memo;
  return memo;
}

// "Back" and "Next Step" only change the page; leaving the device ID page for the signal check
// also tells what the signal check is about to do.
void Tftargeterror::AddSteps(QWidget* page, TPage index) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  if (index > kRecommendations) {
    auto* back = new QPushButton(QStringLiteral("Back"), page);
    connect(back, &QPushButton::clicked, this,
            [this, index] { notebook_->setCurrentIndex(index - 1); });
    row->addWidget(back);
  }
  if (index < kSignalCheck) {
    auto* next = new QPushButton(QStringLiteral("Next Step"), page);
    connect(next, &QPushButton::clicked, this, [this, index] {
      if (index == kDeviceIdCheck)
        SetMemo(kSignalCheck, texts::kScopePrompt);
      notebook_->setCurrentIndex(index + 1);
    });
    row->addWidget(next);
  }
  static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
}

void Tftargeterror::BuildDeviceIdGroup(QWidget* page) {
  auto* group = new QGroupBox(QStringLiteral("Read Device ID"), page);
  auto* layout = new QVBoxLayout(group);
  expected_ = new QLabel(group);
  expected_->setObjectName(QStringLiteral("expdevid"));
  layout->addWidget(expected_);
  auto* row = new QHBoxLayout;
  read_ = new QPushButton(QStringLiteral("Read"), group);
  read_->setObjectName(QStringLiteral("singlebut"));
  connect(read_, &QPushButton::clicked, this, &Tftargeterror::CheckDeviceId);
  row->addWidget(read_);
  result_ = new QLabel(group);
  result_->setObjectName(QStringLiteral("singlelbl"));
  row->addWidget(result_, 1);
  layout->addLayout(row);
  page->layout()->addWidget(group);
}

void Tftargeterror::SetMemo(TPage page, const QStringList& lines) {
  memos_[page]->setPlainText(lines.join(QLatin1Char('\n')));
}

QString Tftargeterror::VddValue() const {
  return vdd_->text();
}
QString Tftargeterror::Memo(TPage page) const {
  return memos_[page]->toPlainText();
}
QString Tftargeterror::DeviceIdResult() const {
  return result_->text();
}
QString Tftargeterror::ExpectedDeviceId() const {
  return expected_->text();
}
QPushButton* Tftargeterror::Button(const char* name) const {
  return findChild<QPushButton*>(QLatin1String(name));
}

QString Tftargeterror::SignalPicture() const {
  return QString::fromStdString(tethra::GetUtilDir()) + QStringLiteral("ICDSignals.bmp");
}

void Tftargeterror::showEvent(QShowEvent* event) {
  Restart();
  QDialog::showEvent(event);
}

// The signal loop runs inside a press of its button: closing then ends the loop first.
void Tftargeterror::closeEvent(QCloseEvent* event) {
  if (signalLoop_) {
    state_.stop = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void Tftargeterror::Restart() {
  notebook_->setCurrentIndex(kRecommendations);
  vdd_->clear();
  SetMemo(kVddCheck, {texts::kVddPrompt});
  result_->clear();
  expected_->clear();
  state_.wizardChip = state_.startChip;
  PrepareDeviceIdPage();
}

void Tftargeterror::PrepareDeviceIdPage() {
  // A chip that is not in the database leaves the record of the last lookup.
  try {
    database_.FindChipRecord(state_.wizardChip.toStdString(), record_);
  } catch (const std::exception&) {
  }
  const uint16_t mask = record_.DeviceIdMask();
  read_->setEnabled(mask != 0);
  if (mask != 0) {
    expected_->setText(QStringLiteral("Expected value: Device ID = 0x") + Hex4(record_.DeviceId()) +
                       QStringLiteral(" Mask = 0x") + Hex4(mask));
    SetMemo(kDeviceIdCheck, {texts::kReadPrompt});
  } else {
    expected_->clear();
    SetMemo(kDeviceIdCheck, {texts::kNoDeviceId});
  }
  result_->clear();
  vpp_->setEnabled(!JSeriesChip());
  if (JSeriesChip())
    SetMemo(kVppCheck, texts::kVppJSeries);
}

bool Tftargeterror::JSeriesChip() const {
  return record_.Name().find('J') != std::string::npos;
}

void Tftargeterror::ShowLibraryError(const std::string& message) {
  IcdMessageBox(QString::fromStdString(message), QString::fromLatin1(kErrorCaption), kMbOk);
}

void Tftargeterror::ReadVdd() {
  TDriverCall call;
  double volts = 0;
  if (!call(driver_.Exports().DBG_READ_VDD, uint8_t{0}, &volts)) {
    ShowLibraryError(call.message);
    return;
  }
  vdd_->setText(QStringLiteral("Target Vdd = ") + QString::number(volts, 'f', 2));
  SetMemo(kVddCheck, volts >= kLowestGoodVdd ? texts::kVddGood : texts::kVddLow);
}

void Tftargeterror::CheckSupport() {
  SetMemo(kSupportCheck, texts::SupportLines(state_.supportContact));
  state_.wizardChip = chooseChip ? chooseChip() : QString();
  PrepareDeviceIdPage();
}

void Tftargeterror::SwitchVpp() {
  TDriverCall call;
  if (vpp_->text() == texts::kVppButton) {
    vpp_->setText(texts::kStop);
    if (!call(driver_.Exports().DBG_SET_PROGRAMMING_VOLTAGE, uint8_t{1})) {
      ShowLibraryError(call.message);
      return;
    }
    SetMemo(kVppCheck, texts::kVppOn);
    return;
  }
  vpp_->setText(texts::kVppButton);
  if (!call(driver_.Exports().DBG_SET_PROGRAMMING_VOLTAGE, uint8_t{0})) {
    ShowLibraryError(call.message);
    return;
  }
  SetMemo(kVppCheck, texts::VppOffLines(state_.supportContact));
}

bool Tftargeterror::ReadDeviceId(QString& idText) {
  TethraShortText id{};
  TDriverCall call;
  const auto families = static_cast<uint8_t>(1u << state_.familySelector);
  if (!call(driver_.Exports().DBG_GET_DEVICE_ID, families, static_cast<uint8_t*>(id),
            int32_t{255})) {
    ShowLibraryError(call.message);
    return false;
  }
  idText = QString::fromStdString(tethra::host::FromShortText(id)).trimmed();
  return true;
}

void Tftargeterror::CheckDeviceId() {
  state_.familySelector = SelectorFor(record_.Family(), state_.familySelector);
  if (JSeriesChip()) {
    TDriverCall call;
    if (!call(driver_.Exports().DBG_SET18FJCHIP, uint8_t{1})) {
      ShowLibraryError(call.message);
      return;
    }
  }
  QString idText;
  if (!ReadDeviceId(idText))
    return;
  result_->setText(idText);
  const QString value = IdValue(idText).toUpper();
  const uint8_t selector = state_.familySelector;
  if ((selector == 1 && value == QLatin1String("3FFF")) ||
      ((selector == 2 || selector == 4) && value == QLatin1String("FFFF"))) {
    SetMemo(kDeviceIdCheck, texts::kIdSilent);
    return;
  }
  const unsigned mask = record_.DeviceIdMask();
  const unsigned read = value.toUInt(nullptr, 16);
  SetMemo(kDeviceIdCheck,
          (read & mask) != (record_.DeviceId() & mask) ? texts::kIdMismatch : texts::kIdMatch);
}

// The reads of the loop make the clock and data activity the user watches on an oscilloscope.
// The "Stop" press reaches the button while the library processes events inside each read; it
// only sets the stop flag, and the loop ends after the read under way.
void Tftargeterror::SwitchSignals() {
  if (scope_->text() == texts::kStop) {
    state_.stop = true;
    scope_->setText(texts::kScopeButton);
    return;
  }
  if (openPicture)
    openPicture(SignalPicture());
  state_.stop = false;
  scope_->setText(texts::kStop);
  signalLoop_ = true;
  while (!state_.stop) {
    QString idText;
    ReadDeviceId(idText);
    QCoreApplication::processEvents();
  }
  signalLoop_ = false;
  scope_->setText(texts::kScopeButton);
  SetMemo(kSignalCheck, texts::ScopeDoneLines(state_.supportContact));
}

void OpenTargetDiagnostics(tethra::host::TDriverBinding& driver, tethra::TChipDatabase& database,
                           TDiagnosticState& state, QWidget* parent) {
  TethraShortText name{};
  TDriverCall call;
  // A target that cannot be named is not reported: the wizard is there to find out why.
  if (call(driver.Exports().DBG_GET_TARGET_NAME, static_cast<uint8_t*>(name), int32_t{255},
           uint8_t{0}))
    state.startChip = QString::fromStdString(tethra::host::FromShortText(name));
  else
    state.startChip = QStringLiteral("PIC16F877A");
  Tftargeterror wizard(driver, database, state, parent);
  wizard.exec();
}

}  // namespace probectl
