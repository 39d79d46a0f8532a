// The connection unit: choosing the driver library (serial or USB), pointing it at the chip
// database, handing it port and line rate through quill.ini (the library reads them from the
// section named after itself when it connects) and learning what answered. Tcntdlg is both the
// "Start Connection" dialog and the procedure that tries the saved settings first (automatic
// mode, at start-up) before it asks.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "control/probectl/connectionlink.h"
#include "control/probectl/systemports.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tethra {
class TIniFile;
}

namespace probectl {

class TDriverSlots;
class TProbeSettings;

// Bits of the supported families.
inline constexpr uint8_t kSupportsPic16 = 0x02;
inline constexpr uint8_t kSupportsPic18 = 0x04;
inline constexpr uint8_t kSupportsDspic = 0x10;

// The result record of a connection.
using Tconnectioninfo = TConnectionInfo;

// The texts of the unit, kept once.
namespace connectiontexts {
inline constexpr char kCannotFindDebuggers[] =
    "Cannot find debuggers. There is a problem with the software installed. Please reinstall the "
    "software.";
inline constexpr char kHawkRefused[] =
    "ICD software will not connect to Hawk unit Choose a icd unit";
inline constexpr char kInvalidBaudRate[] = "Invalid Baud Rate";
inline constexpr char kCouldNotConnect[] = "Could not connect: ";
inline constexpr char kConnectionCaption[] = "Connection";
}  // namespace connectiontexts

// The ICD state a firmware text stands for; state is kept when no rule fits.
TIcdState IcdStateOf(const QString& firmware, TIcdState state);
// The settings section of a library named name (DBG_NAME): upper case, blanks as "_".
QString SectionOfLibraryName(const QString& name);
// Field 4 of the option line whose first field is name (any case); empty when absent.
QString OptionValue(const QStringList& options, const QString& name);

class Tcntdlg : public QDialog, public IConnectionLink {
  Q_OBJECT

 public:
  Tcntdlg(TDriverSlots& driverSlots, TProbeSettings& settings, QWidget* parent = nullptr);

  // Connects: automatic at start-up (saved settings first, the dialog only when they fail),
  // else through the dialog. info holds the result.
  bool Connect(bool automatic, Tconnectioninfo& info) override;
  // The record of the last Connect.
  const Tconnectioninfo& LastResult() const { return lastResult_; }
  // The result of the dialog's own "Connect".
  const Tconnectioninfo& DialogResult() const { return dialogResult_; }

  // Rebuilds the list of ports: the USB units, then every COM port the serial library can open.
  void RefreshPortList();
  // Where the list looks for serial devices without a COM port number (the system's folders by
  // default); the list is rebuilt.
  void UseSerialDeviceFolders(std::vector<TSerialDeviceFolder> folders);
  // A COM port takes its rate from the list; a USB unit runs at 250000.
  void RefreshBaudField() override;
  std::string PortText() const override;
  QString PortEntry() const;
  QString BaudText() const;

  // What the main window does on a connection made in the dialog: apply the modes (target name
  // given) and load its settings from a section of quill.ini.
  std::function<void(const QString& target)> applyModes;
  std::function<void(const tethra::TIniFile& ini, const QString& section)> loadMainWindowSettings;

 signals:
  // The dialog is on the screen, its port list refreshed.
  void Shown();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildLayout();
  void FitToContents();
  void OnConnectClicked();
  void SetControlsEnabled(bool enabled);
  bool SelectLibrary(bool automatic);
  void PointLibraryAtDatabase();
  bool Establish(std::string& info);
  QString LibrarySection();
  void DecodeOptions(Tconnectioninfo& info, bool automatic);
  void AskSupportedTargets(Tconnectioninfo& info);
  // keepSavedBaud: a rate already saved stays (baud is written only when there is none).
  bool WriteSettings(const QString& port, const QString& baud, bool keepSavedBaud = false);
  void SelectPortEntry(const QString& port);
  // A chosen device path gets a COM port number in the port map; port becomes "COMn".
  bool NumberChosenDevice(QString& port);

  TDriverSlots& slots_;
  TProbeSettings& settings_;
  QComboBox* comport_;
  QComboBox* baudrate_;
  // Why the list lacks ports: the ports other programs hold, or that there are none.
  QLabel* portStatus_;
  QPushButton* abort_;
  QPushButton* connect_;
  bool ConnectOnce(bool automatic, Tconnectioninfo& info);

  Tconnectioninfo dialogResult_;
  Tconnectioninfo lastResult_;
  TIcdState lastState_ = TIcdState::kMicrochip;
  bool iniWriteFailed_ = false;
  std::vector<TSerialDeviceFolder> deviceFolders_ = SystemSerialDeviceFolders();
};

}  // namespace probectl
