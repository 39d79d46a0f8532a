#include "control/probectl/firmwareselectionwnd.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "common/inifile.h"
#include "control/probectl/firmwarearchive.h"
#include "control/probectl/firmwaretexts.h"
#include "control/probectl/hostdialogs.h"

namespace probectl {

namespace {

constexpr char kOtherFirmwareKey[] = "other firmware file";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string FileText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Tfirmwareselectionwnd::Tfirmwareselectionwnd(IHostDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  BuildWindow();
  connect(&descriptionTimer_, &QTimer::timeout, this, &Tfirmwareselectionwnd::RefreshDescription);
  descriptionTimer_.start(kDescriptionInterval);
  TTargetState::Instance().RegisterObserver(this);
}

Tfirmwareselectionwnd::~Tfirmwareselectionwnd() {
  TTargetState::Instance().UnregisterObserver(this);
}

void Tfirmwareselectionwnd::BuildWindow() {
  setWindowTitle(QStringLiteral("Update Firmware"));
  auto* type = new QGroupBox(QStringLiteral("Firmware Type"), this);
  auto* latest = new QGroupBox(QStringLiteral("Latest Compatible Versions"), type);
  latest->setObjectName("latest");
  latest->setToolTip(QStringLiteral("A listing of the latest VYX firmware versions"));
  latest->setLayout(new QVBoxLayout);
  latestBox_ = latest;
  latestGroup_ = new QButtonGroup(this);
  connect(latestGroup_, &QButtonGroup::idClicked, this, &Tfirmwareselectionwnd::ChooseLatest);

  vendor_ = new QRadioButton(QStringLiteral("VYX Firmware"), type);
  vendor_->setObjectName("vendor");
  vendorList_ = new QComboBox(type);
  vendorList_->setObjectName("vendorList");
  vendorList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  other_ = new QRadioButton(QStringLiteral("Other (Advanced)"), type);
  other_->setObjectName("other");
  otherFile_ = new QLineEdit(type);
  otherFile_->setObjectName("otherFile");
  browse_ = new QPushButton(QStringLiteral("Browse..."), type);
  connect(browse_, &QPushButton::clicked, this, &Tfirmwareselectionwnd::Browse);
  description_ = new QLabel(QStringLiteral("Description: "), type);
  description_->setObjectName("description");
  microchip_ =
      new QRadioButton(QStringLiteral("Microchip MPLAB firmware (only Rook and ICD1)"), type);
  microchip_->setObjectName("microchip");
  radios_ = new QButtonGroup(this);
  for (QRadioButton* radio : {vendor_, other_, microchip_}) {
    radios_->addButton(radio);
    connect(radio, &QRadioButton::clicked, this, &Tfirmwareselectionwnd::OnRadioTicked);
  }

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(otherFile_, 1);
  fileRow->addWidget(browse_);
  auto* typeLayout = new QVBoxLayout(type);
  typeLayout->addWidget(latest);
  typeLayout->addWidget(new QLabel(QStringLiteral("Other Versions"), type));
  typeLayout->addWidget(vendor_);
  typeLayout->addWidget(vendorList_);
  typeLayout->addWidget(other_);
  typeLayout->addLayout(fileRow);
  typeLayout->addWidget(description_);
  typeLayout->addWidget(microchip_);
  typeLayout->addWidget(
      new QLabel(QStringLiteral("Microchip firmware requires that MPLAB 5.xx is installed"), type));

  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName("cancel");
  connect(ok, &QPushButton::clicked, this, &Tfirmwareselectionwnd::accept);
  connect(cancel, &QPushButton::clicked, this, &Tfirmwareselectionwnd::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(type);
  layout->addLayout(buttons);
}

void Tfirmwareselectionwnd::Fill(const std::vector<const TFirmwareInfo*>& compatible,
                                 const std::vector<const TFirmwareInfo*>& latest) {
  for (const TFirmwareInfo* info : latest) {
    auto* radio = new QRadioButton(Q(info->description), latestBox_);
    latestBox_->layout()->addWidget(radio);
    latestGroup_->addButton(radio, static_cast<int>(latestFiles_.size()));
    latestFiles_.push_back(info->name);
  }
  for (const TFirmwareInfo* info : compatible) {
    vendorList_->addItem(Q(info->description));
    listFiles_.push_back(info->name);
  }
}

void Tfirmwareselectionwnd::SetChoices(const TFirmwareChoices& choices) {
  vendor_->setEnabled(choices.vendor);
  microchip_->setEnabled(choices.microchip);
  other_->setEnabled(choices.other);
}

void Tfirmwareselectionwnd::Prepare() {
  vendor_->setChecked(true);
  OnRadioTicked();
  if (!latestGroup_->buttons().isEmpty())
    latestGroup_->button(0)->click();
  if (vendorList_->count() > 0)
    vendorList_->setCurrentIndex(0);
}

void Tfirmwareselectionwnd::ChooseLatest(int index) {
  if (QAbstractButton* button = latestGroup_->button(index))
    button->setChecked(true);
  // A latest version stands for itself: the radios let go and their fields rest.
  radios_->setExclusive(false);
  for (QRadioButton* radio : {vendor_, other_, microchip_})
    radio->setChecked(false);
  radios_->setExclusive(true);
  vendorList_->setEnabled(false);
  otherFile_->setEnabled(false);
  browse_->setEnabled(false);
}

void Tfirmwareselectionwnd::OnRadioTicked() {
  if (QAbstractButton* chosen = latestGroup_->checkedButton()) {
    latestGroup_->setExclusive(false);
    chosen->setChecked(false);
    latestGroup_->setExclusive(true);
  }
  vendorList_->setEnabled(vendor_->isChecked());
  otherFile_->setEnabled(other_->isChecked());
  browse_->setEnabled(other_->isChecked());
}

void Tfirmwareselectionwnd::Browse() {
  const QString file = QFileDialog::getOpenFileName(
      this, QStringLiteral("Update ICD Firmware"), QCoreApplication::applicationDirPath(),
      QStringLiteral("Firmware Files (*.fw);;Intel HEX files (*.hex)"));
  if (!file.isEmpty())
    otherFile_->setText(file);
}

void Tfirmwareselectionwnd::RefreshDescription() {
  const QString file = otherFile_->text();
  if (file == describedFile_)
    return;
  describedFile_ = file;
  QString text;
  if (file.endsWith(QStringLiteral(".hex"), Qt::CaseInsensitive)) {
    text = Q(DescribeFirmware(file.toStdString(), FileText(file)).description);
  } else if (file.endsWith(QStringLiteral(".fw"), Qt::CaseInsensitive)) {
    QString version;
    try {
      version = Q(TFirmwareArchive(file.toStdString()).VersionText()).trimmed();
    } catch (const EFirmwareArchive&) {
      // A file that is no archive has no version to show.
    }
    text = QStringLiteral("VYX Firmware ") + version;
  }
  description_->setText(QStringLiteral("Description: ") + text);
}

TFirmwareAnswer Tfirmwareselectionwnd::Answer() const {
  if (result() != QDialog::Accepted)
    return TFirmwareAnswer::kCancelled;
  if (latestGroup_->checkedButton() || vendor_->isChecked())
    return TFirmwareAnswer::kVendor;
  if (microchip_->isChecked())
    return TFirmwareAnswer::kMicrochip;
  if (other_->isChecked())
    return TFirmwareAnswer::kOther;
  return TFirmwareAnswer::kCancelled;
}

std::string Tfirmwareselectionwnd::ChosenFile() const {
  if (other_->isChecked())
    return otherFile_->text().toStdString();
  const int latest = latestGroup_->checkedId();
  if (latest >= 0)
    return latestFiles_[static_cast<size_t>(latest)];
  const int index = vendorList_->currentIndex();
  return index >= 0 ? listFiles_[static_cast<size_t>(index)] : std::string{};
}

void Tfirmwareselectionwnd::accept() {
  if (other_->isChecked() && !QFileInfo(otherFile_->text()).isFile()) {
    dialogs_.MessageBox(QString::fromLatin1(fwtexts::kSelectValidFile), QStringLiteral("ICD Error"),
                        kStyleOk);
    return;
  }
  QDialog::accept();
}

void Tfirmwareselectionwnd::LoadSettings(const tethra::TIniFile& ini, const QString& section) {
  otherFile_->setText(Q(ini.ReadString(section.toStdString(), kOtherFirmwareKey, "")));
}

void Tfirmwareselectionwnd::SaveSettings(tethra::TIniFile& ini, const QString& section) {
  ini.WriteString(section.toStdString(), kOtherFirmwareKey, otherFile_->text().toStdString());
}

// ---- Tarchivesel -------------------------------------------------------------------------------

Tarchivesel::Tarchivesel(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Firmware Selection"));
  list_ = new QComboBox(this);
  list_->setObjectName("entries");
  list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Firmware Type"), this));
  layout->addWidget(list_);
  layout->addLayout(buttons);
}

void Tarchivesel::Fill(const std::string& archive, uint8_t revision, bool newGeneration) {
  const TFirmwareArchive zip(archive);
  for (const TFirmwareArchive::TEntry& entry : zip.Entries()) {
    const QString name = Q(entry.name);
    if (!name.endsWith(QStringLiteral(".hex"), Qt::CaseInsensitive))
      continue;
    const TFirmwareInfo info =
        DescribeFirmware(archive + kArchiveSeparator + entry.name, zip.Read(entry.name));
    if (!ArchiveEntryFits(revision, info, newGeneration))
      continue;
    list_->addItem(Q(info.description));
    entries_.push_back(info.name);
  }
  if (list_->count() > 0)
    list_->setCurrentIndex(0);
}

std::string Tarchivesel::Chosen() const {
  const int index = list_->currentIndex();
  return index >= 0 ? entries_[static_cast<size_t>(index)] : std::string{};
}

}  // namespace probectl
