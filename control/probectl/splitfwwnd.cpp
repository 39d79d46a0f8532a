#include "control/probectl/splitfwwnd.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/inifile.h"
#include "control/probectl/hostdialogs.h"

namespace probectl {

namespace {

constexpr char kSection[] = "Global Warnings";
constexpr char kKey[] = "SplitFW";
constexpr char kPleaseRead[] =
    "This is an important message. Please read it entirely, or deselect the option that shows "
    "this message on start up.";

// The message's lines; an empty line follows the first, third, fifth and seventh.
QString MessageText() {
  const char* lines[] = {
      "**Important Message for rook, rook20 and wren users***",
      "",
      "The Rook, Rook20, Wren now have separate firmware",
      "for supporting PIC16 and PIC18 targets. ",
      "",
      "If PIC16 firmware is running, it cannot detect or use PIC18 targets. ",
      "If PIC18 firmware is running, it cannot detect or use PIC16 targets.",
      "",
      "If the ICD cannot detect your target chip, it may be the current",
      "firmware does not support that device family.",
      "",
      "To switch between firmware, use the Update Firmware button. ",
      "Select the firmware that supports your target type from",
      "the Latest Compatible Firmware list.",
  };
  QStringList text;
  for (const char* line : lines)
    text << QString::fromLatin1(line);
  return text.join('\n');
}

}  // namespace

bool SplitFirmwareMessageDue(std::optional<uint8_t> revision, const tethra::TIniFile& ini) {
  if (revision && ((*revision & 0xE0) == 0x60 || (*revision & 0xE0) == 0xA0))
    return false;
  return QString::fromStdString(ini.ReadString(kSection, kKey, "True")).toUpper() ==
         QStringLiteral("TRUE");
}

Tsplitfwwnd::Tsplitfwwnd(IHostDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), text_(MessageText()) {
  setWindowTitle(QStringLiteral("Firmware Message"));
  auto* message = new QLabel(text_, this);
  showOnStartUp_ = new QCheckBox(QStringLiteral("Show this message on start up"), this);
  showOnStartUp_->setChecked(true);
  auto* proceed = new QPushButton(QStringLiteral("Continue"), this);
  proceed->setObjectName("continue");
  proceed->setDefault(true);
  connect(proceed, &QPushButton::clicked, this, &QDialog::accept);
  // Switching the message off ends the reading time.
  connect(showOnStartUp_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on)
      readingTime_.stop();
  });
  readingTime_.setSingleShot(true);
  readingTime_.setInterval(kReadingTime);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(showOnStartUp_);
  layout->addWidget(proceed, 0, Qt::AlignRight);
}

QString Tsplitfwwnd::Text() const {
  return text_;
}

void Tsplitfwwnd::Save(tethra::TIniFile& ini) const {
  ini.WriteString(kSection, kKey, showOnStartUp_->isChecked() ? "True" : "False");
}

void Tsplitfwwnd::showEvent(QShowEvent* event) {
  readingTime_.start();
  QDialog::showEvent(event);
}

bool Tsplitfwwnd::MayClose() {
  if (!readingTime_.isActive())
    return true;
  dialogs_.MessageBox(QString::fromLatin1(kPleaseRead), QStringLiteral("ICD"), kStyleOk);
  return false;
}

void Tsplitfwwnd::closeEvent(QCloseEvent* event) {
  if (MayClose())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

void Tsplitfwwnd::done(int result) {
  if (MayClose())
    QDialog::done(result);
}

}  // namespace probectl
