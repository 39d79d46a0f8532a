#include "control/probectl/commdiagwnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "control/probectl/drivercall.h"

namespace probectl {

namespace {

constexpr uint32_t kOpeningBaud = 19200;
constexpr uint8_t kChangeBaudRate = 0x11;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kBaudRateAnswer = 0x91;
constexpr std::array<uint32_t, 5> kStepRates = {9600, 19200, 38400, 57600, 115200};
constexpr std::array<std::pair<uint32_t, uint8_t>, 6> kBaudCodes = {
    {{9600, 0}, {19200, 1}, {38400, 2}, {57600, 3}, {115200, 6}, {250000, 7}}};

QString HexBytes(const std::string& bytes) {
  QString text;
  for (unsigned char byte : bytes)
    text += QStringLiteral("%1").arg(unsigned(byte), 2, 16, QLatin1Char('0')).toUpper();
  return text;
}

}  // namespace

std::string Tcommdiagwnd::PortOptions(int port, uint32_t baud) {
  return "Port=" + std::to_string(port) + "\n\r" + "Baud=" + std::to_string(baud);
}

uint8_t Tcommdiagwnd::BaudCode(uint32_t baud) {
  for (const auto& [rate, code] : kBaudCodes)
    if (rate == baud)
      return code;
  return 255;
}

Tcommdiagwnd::Tcommdiagwnd(tethra::host::TDriverBinding& driver, QWidget* parent)
    : QDialog(parent), driver_(driver) {
  setObjectName(QStringLiteral("commdiagwnd"));
  setWindowTitle(QStringLiteral("ICD Serial Tests"));
  auto* layout = new QVBoxLayout(this);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(new QLabel(QStringLiteral("Port Number"), this));
  port_ = new QSpinBox(this);
  port_->setObjectName(QStringLiteral("SpinEdit1"));
  port_->setRange(1, 99);
  port_->setValue(1);
  portRow->addWidget(port_);
  portRow->addStretch();
  layout->addLayout(portRow);
  auto* tests = new QGroupBox(QStringLiteral("Tests"), this);
  auto* testsLayout = new QHBoxLayout(tests);
  const std::array<std::pair<const char*, void (Tcommdiagwnd::*)()>, 3> buttons = {
      {{"Port", &Tcommdiagwnd::PortTest},
       {"Reset", &Tcommdiagwnd::ResetTest},
       {"Baud Rate", &Tcommdiagwnd::BaudRateTest}}};
  int number = 1;
  for (const auto& [caption, test] : buttons) {
    auto* button = new QPushButton(QLatin1String(caption), tests);
    button->setObjectName(QStringLiteral("SpeedButton%1").arg(number++));
    connect(button, &QPushButton::clicked, this, test);
    testsLayout->addWidget(button);
  }
  layout->addWidget(tests);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("Memo1"));
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(memo_, 1);
  auto* save = new QPushButton(QStringLiteral("Save Results"), this);
  save->setObjectName(QStringLiteral("Button1"));
  connect(save, &QPushButton::clicked, this, &Tcommdiagwnd::SaveResults);
  layout->addWidget(save, 0, Qt::AlignRight);
  chooseFile = [this] {
    return QFileDialog::getSaveFileName(this, QString(), QStringLiteral("*.txt"),
                                        QStringLiteral("Text files (*.txt)"));
  };
  resize(420, 360);
}

QString Tcommdiagwnd::Results() const {
  return memo_->toPlainText();
}
void Tcommdiagwnd::SetPort(int port) {
  port_->setValue(port);
}
QPushButton* Tcommdiagwnd::Button(const char* name) const {
  return findChild<QPushButton*>(QLatin1String(name));
}

void Tcommdiagwnd::EnableControls(bool enabled) {
  for (QWidget* child : findChildren<QWidget*>())
    if (child != memo_ && !child->inherits("QGroupBox"))
      child->setEnabled(enabled);
}

void Tcommdiagwnd::Pause(int milliseconds) {
  if (milliseconds <= 0)
    return;
  QEventLoop wait;
  QTimer::singleShot(milliseconds, &wait, &QEventLoop::quit);
  wait.exec();
}

void Tcommdiagwnd::Begin() {
  memo_->clear();
  busy_ = true;
  EnableControls(false);
}

// The completion text stands only where nothing failed; red for a moment either way, so that a
// repeated test visibly ran again.
void Tcommdiagwnd::Finish(const QString& completion) {
  if (memo_->toPlainText().isEmpty())
    memo_->setPlainText(completion);
  memo_->setStyleSheet(QStringLiteral("color: red"));
  QCoreApplication::processEvents();
  Pause(flashTime_);
  memo_->setStyleSheet(QString());
  QCoreApplication::processEvents();
  busy_ = false;
  EnableControls(true);
}

void Tcommdiagwnd::AddLine(const QString& line) {
  memo_->appendPlainText(line);
}

bool Tcommdiagwnd::Raw(TRawCommand command, const std::string& data, std::string* reply,
                       const QString& failurePrefix) {
  TethraShortText dataText{};
  TethraShortText replyText{};
  tethra::host::ToShortText(data, dataText);
  TDriverCall call;
  if (!call(driver_.Exports().DBG_SEND_LL_COMMAND, static_cast<uint8_t>(command),
            static_cast<const uint8_t*>(dataText), static_cast<uint8_t*>(replyText),
            int32_t{255})) {
    AddLine(failurePrefix + QString::fromStdString(call.message));
    return false;
  }
  if (reply != nullptr)
    *reply = std::string(reinterpret_cast<const char*>(replyText) + 1, replyText[0]);
  return true;
}

void Tcommdiagwnd::OpenAt(uint32_t baud, const QString& failurePrefix) {
  Raw(TRawCommand::kOpenPort, PortOptions(port_->value(), baud), nullptr, failurePrefix);
}

void Tcommdiagwnd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Begin();
  Raw(TRawCommand::kSetPortAside, {});
  Finish(QStringLiteral("Troubleshooter initialized"));
}

void Tcommdiagwnd::hideEvent(QHideEvent* event) {
  Begin();
  if (Raw(TRawCommand::kGivePortBack, {}))
    AddLine(QStringLiteral("Troubleshooter closed"));
  busy_ = false;
  QDialog::hideEvent(event);
}

void Tcommdiagwnd::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void Tcommdiagwnd::reject() {
  if (!busy_)
    QDialog::reject();
}

void Tcommdiagwnd::PortTest() {
  Begin();
  OpenAt(kOpeningBaud);
  Raw(TRawCommand::kFreePort, {});
  Finish(QStringLiteral("Port test finished sucessfully"));
}

void Tcommdiagwnd::ResetTest() {
  Begin();
  OpenAt(kOpeningBaud);
  Raw(TRawCommand::kResetAndGreet, {});
  Raw(TRawCommand::kFreePort, {});
  Finish(QStringLiteral("Reset test finished sucessfully"));
}

void Tcommdiagwnd::BaudRateTest() {
  Begin();
  OpenAt(kOpeningBaud);
  Raw(TRawCommand::kResetAndGreet, {});
  for (uint32_t rate : kStepRates)
    BaudStep(rate);
  Raw(TRawCommand::kFreePort, {});
  Finish(QStringLiteral("Baud rate test finished sucessfully"));
}

// Asks the ICD for the new rate at the rate of the step before, reads its answer, then reopens
// the PC side at the new rate.
void Tcommdiagwnd::BaudStep(uint32_t baud) {
  const QString prefix = QStringLiteral("Baud %1: ").arg(baud);
  const std::string data = {static_cast<char>(kChangeBaudRate), static_cast<char>(BaudCode(baud))};
  std::string reply;
  if (!Raw(TRawCommand::kSendPacket, data, &reply, prefix))
    return;
  if (reply.empty() || static_cast<uint8_t>(reply[0]) != kAck)
    AddLine(prefix + QStringLiteral("No ack for baud rate command: ") + HexBytes(reply));
  reply.clear();
  Raw(TRawCommand::kReadAndAcknowledge, data, &reply, prefix);
  if (reply.size() < 5 || static_cast<uint8_t>(reply[2]) != kBaudRateAnswer)
    AddLine(prefix + QStringLiteral("Bad rsp for baud rate command: ") + HexBytes(reply));
  Pause(10);
  OpenAt(baud, prefix);
}

void Tcommdiagwnd::SaveResults() {
  QString file = chooseFile ? chooseFile() : QString();
  if (file.isEmpty())
    return;
  // A name given without an extension is a text file.
  if (QFileInfo(file).suffix().isEmpty())
    file += QStringLiteral(".txt");
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
    return;
  QTextStream stream(&out);
  for (const QString& line : memo_->toPlainText().split(QLatin1Char('\n')))
    stream << line << '\n';
}

}  // namespace probectl
