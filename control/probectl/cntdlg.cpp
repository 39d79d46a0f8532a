#include "control/probectl/cntdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/inifile.h"
#include "control/probectl/driverslots.h"
#include "control/probectl/icdmessagebox.h"
#include "control/probectl/maintexts.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/systemports.h"
#include "control/probectl/targetstate.h"

namespace probectl {

namespace {

using tethra::host::FromShortText;
using tethra::host::ToShortText;
using namespace connectiontexts;

const QStringList kBaudRates = {"9600", "19200", "38400", "57600", "115200"};
constexpr char kDebuggerSection[] = "ROOK-DEBUGGER";
constexpr char kKindKey[] = "ICD-KIND";
constexpr char kPortKey[] = "PORT";
constexpr char kBaudKey[] = "BAUD_RATE";
// The table DBG_GET_OPTIONS fills: room for as many lines as any library reports.
constexpr int kOptionSlots = 256;

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// A COM port or a serial device path: the serial library, at a rate of the list.
bool IsSerialEntry(const QString& entry) {
  return entry.contains(QLatin1String("COM")) || IsSerialDevicePath(entry);
}

QString FifthCharacter(const QString& text) {
  return text.size() >= 5 ? text.mid(4, 1) : QString();
}

}  // namespace

TIcdState IcdStateOf(const QString& firmware, TIcdState state) {
  if (firmware.startsWith(QLatin1Char('V')))
    state = TIcdState::kOwnFirmware;
  if (firmware.startsWith(QLatin1Char('M')))
    state = TIcdState::kMicrochip;
  if (firmware == QLatin1String("Unknown") || firmware == QLatin1String("Unknownnew"))
    state = TIcdState::kReload;
  if (firmware.contains(QLatin1String("ApiMplab")))
    state = TIcdState::kMplabApi;
  return state;
}

QString SectionOfLibraryName(const QString& name) {
  return name.toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString OptionValue(const QStringList& options, const QString& name) {
  for (const QString& line : options) {
    const QStringList fields = line.split(QLatin1Char(';'));
    if (fields.size() >= 4 && fields[0].compare(name, Qt::CaseInsensitive) == 0)
      return fields[3];
  }
  return {};
}

Tcntdlg::Tcntdlg(TDriverSlots& driverSlots, TProbeSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      slots_(driverSlots),
      settings_(settings) {
  setObjectName(QStringLiteral("cntdlg"));
  setWindowTitle(QStringLiteral("Start Connection"));
  BuildLayout();
  RefreshPortList();
}

void Tcntdlg::FitToContents() {
  // The dialog takes the size of its contents itself: without a window manager nothing else
  // would apply the layout's fixed size, and it would open at the default size of a window.
  layout()->activate();
  resize(sizeHint().expandedTo(minimumSizeHint()));
}

void Tcntdlg::BuildLayout() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("ICD Connection Settings"), this));
  auto* form = new QFormLayout();
  comport_ = new QComboBox(this);
  comport_->setObjectName(QStringLiteral("comport"));
  comport_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  baudrate_ = new QComboBox(this);
  baudrate_->setObjectName(QStringLiteral("baudrate"));
  baudrate_->addItems(kBaudRates);
  form->addRow(QStringLiteral("COM &port"), comport_);
  form->addRow(QStringLiteral("&Baud Rate"), baudrate_);
  layout->addLayout(form);
  portStatus_ = new QLabel(this);
  portStatus_->setObjectName(QStringLiteral("portStatus"));
  portStatus_->setWordWrap(true);
  portStatus_->hide();
  layout->addWidget(portStatus_);
  auto* buttons = new QDialogButtonBox(this);
  abort_ = buttons->addButton(QStringLiteral("&Abort"), QDialogButtonBox::RejectRole);
  connect_ = buttons->addButton(QStringLiteral("&Connect"), QDialogButtonBox::ActionRole);
  connect_->setDefault(true);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(abort_, &QPushButton::clicked, this, &QDialog::reject);
  connect(connect_, &QPushButton::clicked, this, &Tcntdlg::OnConnectClicked);
  connect(comport_, &QComboBox::currentTextChanged, this, [this] { RefreshBaudField(); });
}

std::string Tcntdlg::PortText() const {
  return PortEntry().toStdString();
}

QString Tcntdlg::PortEntry() const {
  return comport_->currentText();
}

QString Tcntdlg::BaudText() const {
  return baudrate_->currentText();
}

void Tcntdlg::RefreshPortList() {
  const QSignalBlocker quiet(comport_);
  comport_->clear();
  const std::vector<TethraDeviceRecord> devices = slots_.UsbDeviceList();
  for (size_t n = 0; n < devices.size(); ++n) {
    const QString description = FromStd(FromShortText(devices[n].description));
    comport_->addItem(n == 0 ? description : description + QStringLiteral("-%1").arg(n));
  }
  std::vector<int> unavailable;
  for (int n = 1; n <= kHighestComPort; ++n) {
    if (slots_.SerialPortAvailable(n))
      comport_->addItem(QStringLiteral("COM%1").arg(n));
    else
      unavailable.push_back(n);
  }
  // Serial devices without a COM port number get one when they are chosen.
  comport_->addItems(UnmappedSerialDevices(deviceFolders_));
  connect_->setEnabled(comport_->count() > 0);
  // A port another program holds (another probectl, a terminal) is missing from the list: the
  // dialog says so rather than leave the user guessing.
  const QStringList busy = slots_.SlotLoaded(0) ? BusyComPorts(unavailable) : QStringList();
  if (!busy.isEmpty())
    portStatus_->setText(QString::fromLatin1(maintexts::kPortsInUse) +
                         busy.join(QStringLiteral(", ")));
  else if (comport_->count() == 0)
    portStatus_->setText(QString::fromLatin1(maintexts::kNoPorts));
  portStatus_->setVisible(!busy.isEmpty() || comport_->count() == 0);
  FitToContents();
}

void Tcntdlg::UseSerialDeviceFolders(std::vector<TSerialDeviceFolder> folders) {
  deviceFolders_ = std::move(folders);
  RefreshPortList();
}

void Tcntdlg::RefreshBaudField() {
  if (IsSerialEntry(PortEntry())) {
    baudrate_->setEditable(false);
    baudrate_->setCurrentIndex(kBaudRates.indexOf(QStringLiteral("115200")));
    baudrate_->setEnabled(true);
  } else {
    baudrate_->setEditable(true);
    baudrate_->setEditText(QStringLiteral("250000"));
    baudrate_->setEnabled(false);
  }
}

void Tcntdlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  TethraShortText msg{};
  const auto disconnect = slots_.Current().Exports().DBG_DISCONNECT;
  if (slots_.Bound() && disconnect != nullptr && disconnect(msg, 255) != 0) {
    RefreshPortList();
    comport_->setCurrentIndex(0);
  }
  RefreshBaudField();
  emit Shown();
}

void Tcntdlg::SetControlsEnabled(bool enabled) {
  // While the controls rest the library connects, which can take seconds.
  if (enabled)
    unsetCursor();
  else
    setCursor(Qt::BusyCursor);
  comport_->setEnabled(enabled);
  baudrate_->setEnabled(enabled);
  abort_->setEnabled(enabled);
  connect_->setEnabled(enabled && comport_->count() > 0);
  if (enabled)
    RefreshBaudField();
}

QString Tcntdlg::LibrarySection() {
  TethraShortText name{};
  if (const auto fn = slots_.Current().Exports().DBG_NAME; fn != nullptr)
    fn(name);
  return SectionOfLibraryName(FromStd(FromShortText(name)));
}

bool Tcntdlg::SelectLibrary(bool automatic) {
  const TStartupOptions& options = settings_.Options();
  bool selected = false;
  if (options.forceSerial)
    selected = slots_.SelectSlot(0);
  else if (options.forceUsb)
    selected = slots_.SelectSlot(1);
  if (!automatic)
    return selected;
  if (!selected) {
    const tethra::TIniFile ini(settings_.QuillIniPath().toStdString());
    selected = slots_.SelectSlot(ini.ReadInteger(kDebuggerSection, kKindKey, 0));
  }
  if (!selected)
    selected = slots_.SelectSlot(1);
  return selected;
}

void Tcntdlg::PointLibraryAtDatabase() {
  const QString path = settings_.ChipDatabasePath();
  if (!QFileInfo::exists(path))
    IcdMessageBox(QStringLiteral("Can not find ") + path +
                      QStringLiteral(". There is a problem with the software installed. Please "
                                     "reinstall the software."),
                  QString::fromLatin1(kInfoCaption), kMbOk);
  // The library finds the database through the install map itself.
  if (const auto fn = slots_.Current().Exports().DBG_SET_DIRECTORY; fn != nullptr)
    fn();
}

bool Tcntdlg::Establish(std::string& info) {
  TethraShortText file{}, msg{};
  const auto fn = slots_.Current().Exports().DBG_ESTABLISH_COMMUNICATION1;
  if (fn == nullptr || !ToShortText(settings_.QuillIniPath().toStdString(), file)) {
    info.clear();
    return false;
  }
  const bool ok = fn(file, msg, 255) != 0;
  info = FromShortText(msg);
  return ok;
}

void Tcntdlg::DecodeOptions(Tconnectioninfo& info, bool automatic) {
  QStringList options;
  if (const auto fn = slots_.Current().Exports().DBG_GET_OPTIONS; fn != nullptr) {
    std::vector<uint8_t> table(size_t(kOptionSlots) * TETHRA_SHORTTEXT_SIZE, 0);
    int32_t count = 0;
    fn(table.data(), &count);
    for (int32_t i = 0; i < count && i < kOptionSlots; ++i)
      options << FromStd(FromShortText(table.data() + size_t(i) * TETHRA_SHORTTEXT_SIZE));
  }
  const QString firmware = OptionValue(options, QStringLiteral("ICD F/W"));
  info.target = OptionValue(options, QStringLiteral("Processor")).toStdString();
  info.firmware = firmware.toStdString();
  info.baud = int32_t(OptionValue(options, QStringLiteral("Baud Rate")).toLongLong());
  lastState_ = IcdStateOf(firmware, lastState_);
  info.icdState = lastState_;
  info.productionProgrammer = FifthCharacter(firmware) == QLatin1String("H");
  info.newFirmwareGeneration = FifthCharacter(firmware) == QLatin1String("2") ||
                               (automatic && firmware == QLatin1String("Unknownnew"));
}

void Tcntdlg::AskSupportedTargets(Tconnectioninfo& info) {
  const auto fn = slots_.Current().Exports().DBG_GET_SUPPORTED_TARGETS;
  TethraShortText msg{};
  for (int attempt = 0; attempt < 2; ++attempt)
    if (fn != nullptr && fn(&info.supported, &info.supportedExtra, msg, 255) != 0)
      return;
  // An ICD that cannot say is taken to support every family.
  info.supported = 0x16;
  info.supportedExtra = 7;
}

bool Tcntdlg::WriteSettings(const QString& port, const QString& baud, bool keepSavedBaud) {
  try {
    tethra::TIniFile ini(settings_.QuillIniPath().toStdString());
    const std::string section = LibrarySection().toStdString();
    ini.WriteString(section, kPortKey, port.toStdString());
    if (!keepSavedBaud || ini.ReadString(section, kBaudKey, "").empty())
      ini.WriteString(section, kBaudKey, baud.toStdString());
    ini.WriteInteger(kDebuggerSection, kKindKey, slots_.CurrentSlot() & 0x7F);
    ini.UpdateFile();
  } catch (const std::runtime_error&) {
    ShowErrorDialog(QStringLiteral("Could not write to the ini file. Make sure ") +
                        settings_.QuillIniPath() + QStringLiteral(" is not read-only."),
                    QString::fromLatin1(kErrorCaption));
    return false;
  }
  return true;
}

void Tcntdlg::SelectPortEntry(const QString& port) {
  // A USB unit's entry is its description; an entry written "USB " and the description is
  // found as well.
  const QSignalBlocker quiet(comport_);
  int index = -1;
  if (!port.contains(QLatin1String("COM")))
    index = comport_->findText(QStringLiteral("USB ") + port, Qt::MatchFixedString);
  if (index < 0)
    index = comport_->findText(port, Qt::MatchFixedString);
  if (index < 0)
    return;
  comport_->setCurrentIndex(index);
  if (port.contains(QLatin1String("COM")))
    comport_->setItemText(index, port);
}

bool Tcntdlg::Connect(bool automatic, Tconnectioninfo& info) {
  const bool connected = ConnectOnce(automatic, info);
  lastResult_ = info;
  return connected;
}

bool Tcntdlg::ConnectOnce(bool automatic, Tconnectioninfo& info) {
  info = Tconnectioninfo();
  if (!SelectLibrary(automatic) && automatic) {
    // A library refused for a missing name has said so already.
    if (!slots_.BindingFailureReported())
      IcdMessageBox(QString::fromLatin1(kCannotFindDebuggers), QString::fromLatin1(kInfoCaption),
                    kMbOk);
    return false;
  }
  bool connected = false;
  QString usedPort;  // the entry the connection was made on
  if (automatic) {
    PointLibraryAtDatabase();
    const tethra::TIniFile ini(settings_.QuillIniPath().toStdString());
    const std::string section = LibrarySection().toStdString();
    const QString port = FromStd(ini.ReadString(section, kPortKey, "COM1"));
    const int portIndex = comport_->findText(port, Qt::MatchFixedString);
    comport_->setCurrentIndex(portIndex >= 0 ? portIndex : 0);
    const int baudIndex = baudrate_->findText(FromStd(ini.ReadString(section, kBaudKey, "115200")));
    if (baudIndex >= 0)
      baudrate_->setCurrentIndex(baudIndex);
    RefreshBaudField();
    usedPort = PortEntry();
    if (!usedPort.isEmpty())
      connected = Establish(info.info);
  }
  // An unattended run does not wait at the dialog: it ends as if it had been aborted.
  const bool askUser = !(automatic && settings_.Options().Unattended());
  if (!connected && askUser) {
    dialogResult_ = Tconnectioninfo();
    connected = exec() == QDialog::Accepted && dialogResult_.connected;
    if (connected) {
      info.info = dialogResult_.info;
      usedPort = FromStd(dialogResult_.port);
    }
  }
  if (connected && !PortEntry().isEmpty()) {
    DecodeOptions(info, automatic);
    if (info.productionProgrammer) {
      IcdMessageBox(QString::fromLatin1(kHawkRefused), QString::fromLatin1(kConnectionCaption),
                    kMbOk);
      if (!askUser || exec() != QDialog::Accepted || !dialogResult_.connected)
        return false;
      info = dialogResult_;
      usedPort = FromStd(dialogResult_.port);
    }
  }
  if (!connected)
    return false;
  if (info.icdState == TIcdState::kReload)
    info.baud = 19200;
  if (!baudrate_->isEditable())
    baudrate_->setCurrentIndex(kBaudRates.indexOf(QString::number(info.baud)));
  else
    baudrate_->setEditText(QString::number(info.baud));
  // The entry of the port in use is chosen again, whatever the dialog showed meanwhile: the
  // main window's tests and the diagnostics name the port from it.
  SelectPortEntry(usedPort);
  info.port = PortText();
  if (info.icdState == TIcdState::kOwnFirmware)
    AskSupportedTargets(info);
  // The 19200 of a unit whose firmware must be reloaded is that firmware's, not the user's
  // choice: the saved rate stays for the sessions after the reload.
  info.connected =
      WriteSettings(PortEntry(), QString::number(info.baud), info.icdState == TIcdState::kReload);
  if (info.connected && info.icdState == TIcdState::kOwnFirmware) {
    const tethra::TIniFile ini(settings_.QuillIniPath().toStdString());
    const bool serial = info.port.starts_with("COM");
    TTargetState::Instance().LoadSettings(
        ini, serial ? QStringLiteral("ICD-SERIAL") : QStringLiteral("ICD-USB"));
  }
  return info.connected;
}

bool Tcntdlg::NumberChosenDevice(QString& port) {
  if (!IsSerialDevicePath(port))
    return true;
  QString error;
  const int n = MapSerialDevice(port, error);
  if (n == 0) {
    IcdMessageBox(error, QString::fromLatin1(kConnectionCaption), kMbOk);
    return false;
  }
  port = QStringLiteral("COM%1").arg(n);
  const QSignalBlocker quiet(comport_);
  comport_->setItemText(comport_->currentIndex(), port);
  return true;
}

void Tcntdlg::OnConnectClicked() {
  QString port = PortEntry();
  const int slot = !port.isEmpty() && !IsSerialEntry(port) ? 1 : 0;
  bool baudOk = false;
  BaudText().toInt(&baudOk);
  if (!baudOk) {
    IcdMessageBox(QString::fromLatin1(kInvalidBaudRate), QString::fromLatin1(kInfoCaption), kMbOk);
    return;
  }
  SetControlsEnabled(false);
  if (!NumberChosenDevice(port)) {
    SetControlsEnabled(true);
    return;
  }
  if (!slots_.SelectSlot(slot)) {
    if (!slots_.LastFailureShown())
      IcdMessageBox(QString::fromLatin1(kCannotFindDebuggers), QString::fromLatin1(kInfoCaption),
                    kMbOk);
    SetControlsEnabled(true);
    return;
  }
  if (port.contains(QLatin1String("MPLAB")) && slots_.SelectSlot(2)) {
    PointLibraryAtDatabase();
    std::string info;
    const bool ok = Establish(info);
    ShowPlainMessage(QString::number(ok ? 1 : 0) + QLatin1Char(' ') + FromStd(info));
  }
  iniWriteFailed_ = !WriteSettings(port, BaudText());
  PointLibraryAtDatabase();
  Tconnectioninfo result;
  if (!Establish(result.info)) {
    IcdMessageBox(QString::fromLatin1(kCouldNotConnect) + FromStd(result.info),
                  QString::fromLatin1(kConnectionCaption), kMbOk);
    SetControlsEnabled(true);
    return;
  }
  DecodeOptions(result, false);
  if (applyModes)
    applyModes(FromStd(result.target));
  SetControlsEnabled(true);
  if (result.productionProgrammer) {
    IcdMessageBox(QString::fromLatin1(kHawkRefused), QString::fromLatin1(kConnectionCaption),
                  kMbOk);
    return;
  }
  if (result.icdState == TIcdState::kOwnFirmware)
    AskSupportedTargets(result);
  result.port = port.toStdString();
  result.connected = !iniWriteFailed_;
  if (result.connected && result.icdState == TIcdState::kOwnFirmware && loadMainWindowSettings) {
    const tethra::TIniFile ini(settings_.QuillIniPath().toStdString());
    loadMainWindowSettings(ini, port.startsWith(QLatin1String("COM")) ? QStringLiteral("ICD-SERIAL")
                                                                      : QStringLiteral("ICD-USB"));
  }
  dialogResult_ = result;
  accept();
}

}  // namespace probectl
