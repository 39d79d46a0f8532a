// The serial devices the connection dialog offers beside the port map's COM ports, and the port
// map entry a chosen device gets: fake devices and a pty in temporary folders, a private port map.
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "control/probectl/cntdlg.h"
#include "control/probectl/driverslots.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/systemports.h"
#include "platform/portmap.h"
#include "probectlrun.h"

using namespace probectl;
using probectltest::ConnectThrough;
using probectltest::TProbeRun;

namespace {

// A temporary folder as the whole port map: $TETHRA_PORTS_DIR and the user's folder.
class TPrivatePortMap {
 public:
  TPrivatePortMap() {
    QDir(dir_.path()).mkpath(QStringLiteral("ports"));
    QDir(dir_.path()).mkpath(QStringLiteral("dev/serial/by-id"));
    setenv("TETHRA_PORTS_DIR", Path("ports").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit().constData(), 1);
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // A fake device node: a file that exists, which is all the list looks at.
  QString MakeDevice(const QString& name) const {
    QFile file(Path("dev/" + name));
    file.open(QIODevice::WriteOnly);
    return file.fileName();
  }
  std::vector<TSerialDeviceFolder> Folders() const {
    return {{Path("dev/serial/by-id"), {"*"}}, {Path("dev"), {"ttyUSB*", "ttyACM*"}}};
  }
  // The user's port map entry of COM port n ("" when there is none).
  QString UserEntryTarget(int n) const {
    return QFileInfo(Path("tethra/ports/com%1").arg(n)).symLinkTarget();
  }

 private:
  QTemporaryDir dir_;
};

// The first COM port number at or above n that neither map folder nor the machine uses.
int FirstFreeFrom(int n) {
  while (QFileInfo::exists(QStringLiteral("/dev/ttyS%1").arg(n - 1)))
    ++n;
  return n;
}

}  // namespace

class TSystemPortsTest : public QObject {
  Q_OBJECT

 private slots:
  void UnmappedDevicesAreOfferedOnce();
  void ChosenDeviceGetsTheFirstFreeNumber();
  void DialogOffersAndNumbersADevice();
  void DialogSaysWhichPortsAreHeld();
};

void TSystemPortsTest::UnmappedDevicesAreOfferedOnce() {
  TPrivatePortMap map;
  const QString usb0 = map.MakeDevice("ttyUSB0");
  const QString usb1 = map.MakeDevice("ttyUSB1");
  const QString acm0 = map.MakeDevice("ttyACM0");
  map.MakeDevice("ttyS7");                             // not a pattern of the list
  QVERIFY(QFile::link(usb0, map.Path("ports/com3")));  // mapped: not offered again
  const QString byId = map.Path("dev/serial/by-id/usb-FTDI_Wren_SIM1-if00-port0");
  QVERIFY(QFile::link(usb1, byId));  // the same device as ttyUSB1: offered by this name only
  QCOMPARE(UnmappedSerialDevices(map.Folders()), (QStringList{byId, acm0}));
}

void TSystemPortsTest::ChosenDeviceGetsTheFirstFreeNumber() {
  TPrivatePortMap map;
  int controller = -1, device = -1;
  QVERIFY(openpty(&controller, &device, nullptr, nullptr, nullptr) == 0);
  const QString pty = QString::fromLocal8Bit(ttyname(device));
  // COM1 and COM2 are taken in the map (a broken link counts as taken).
  QVERIFY(QFile::link("/nonexistent/ttyNONE", map.Path("ports/com1")));
  QFile url(map.Path("ports/com2"));
  QVERIFY(url.open(QIODevice::WriteOnly) && url.write("rfc2217://localhost:1\n") > 0);
  url.close();

  // A real character device is listed until it has a number.
  const std::vector<TSerialDeviceFolder> ptys = {{"/dev/pts", {QFileInfo(pty).fileName()}}};
  QCOMPARE(UnmappedSerialDevices(ptys), QStringList{pty});

  QString error;
  const int first = MapSerialDevice(pty, error);
  QCOMPARE(first, FirstFreeFrom(3));
  QCOMPARE(map.UserEntryTarget(first), pty);
  QCOMPARE(QString::fromStdString(tethra::ResolveComPort(first)),
           QFileInfo(pty).canonicalFilePath());
  QVERIFY(UnmappedSerialDevices(ptys).isEmpty());

  const QString other = map.MakeDevice("ttyACM0");
  QCOMPARE(MapSerialDevice(other, error), FirstFreeFrom(first + 1));
  ::close(device);
  ::close(controller);
}

void TSystemPortsTest::DialogOffersAndNumbersADevice() {
  TProbeRun run;
  TPrivatePortMap devices;
  // The run's own port map and user folder, the devices' folder for the devices only.
  setenv("TETHRA_PORTS_DIR", run.File("ports").toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", run.File("").toLocal8Bit().constData(), 1);
  // The saved port leads nowhere, so the dialog opens at once.
  run.WriteQuillIni("[ICD-SERIAL]\nPORT=COM1\n[ROOK-DEBUGGER]\nICD-KIND=0\n");
  QVERIFY(QFile::link("/nonexistent/ttyNONE", run.File("ports/com1")));
  // No unit answers on this device: it is a plain file, which does not open as a serial port.
  const QString device = devices.MakeDevice("ttyUSB0");
  QStringList offered;
  QString chosen;
  run.onDialog = [&](Tcntdlg& dialog) {
    dialog.UseSerialDeviceFolders(devices.Folders());
    auto* ports = dialog.findChild<QComboBox*>("comport");
    for (int i = 0; i < ports->count(); ++i)
      offered << ports->itemText(i);
    ConnectThrough(dialog, device);
    chosen = ports->currentText();
    dialog.reject();
  };
  QCOMPARE(run.Run({}), 1);
  QVERIFY2(offered.contains(device), qPrintable(offered.join(",")));
  QVERIFY2(chosen.startsWith("COM"), qPrintable(chosen));
  const int n = chosen.mid(3).toInt();
  QCOMPARE(n, FirstFreeFrom(2));
  // The entry is in the user's port map folder ($XDG_CONFIG_HOME of the run).
  QCOMPARE(QFileInfo(run.File("tethra/ports/com%1").arg(n)).symLinkTarget(), device);
  QVERIFY2(run.ReadQuillIni().contains("PORT=" + chosen), qPrintable(run.ReadQuillIni()));
  bool failureShown = false;
  for (const TShownMessage& message : run.Messages())
    failureShown = failureShown || message.text.startsWith(connectiontexts::kCouldNotConnect);
  QVERIFY(failureShown);
}

void TSystemPortsTest::DialogSaysWhichPortsAreHeld() {
  TPrivatePortMap map;
  int controller = -1, device = -1;
  QVERIFY(openpty(&controller, &device, nullptr, nullptr, nullptr) == 0);
  const QString pty = QString::fromLocal8Bit(ttyname(device));
  const int n = FirstFreeFrom(1);
  const QString com = QStringLiteral("COM%1").arg(n);
  QVERIFY(QFile::link(pty, map.Path("ports/com%1").arg(n)));
  // Another program holds the port as the libraries do (a lock on its own open of the device).
  const int holder = ::open(pty.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  QVERIFY(holder >= 0);
  QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);

  TProbeSettings settings{TStartupOptions()};
  TDriverSlots driverSlots(settings);
  QVERIFY(driverSlots.LoadAll());
  Tcntdlg dialog(driverSlots, settings);
  dialog.UseSerialDeviceFolders({});
  auto* ports = dialog.findChild<QComboBox*>("comport");
  auto* status = dialog.findChild<QLabel*>("portStatus");
  QVERIFY(status != nullptr);
  QCOMPARE(ports->findText(com), -1);
  QVERIFY(!status->isHidden());
  QVERIFY2(status->text().startsWith("Not listed, as another program holds them") &&
               status->text().split(": ").last().split(", ").contains(com),
           qPrintable(status->text()));

  // Let go: the port is offered, and not named as held.
  ::close(holder);
  dialog.RefreshPortList();
  QVERIFY(ports->findText(com) >= 0);
  QVERIFY(status->isHidden() || !status->text().contains(com));
  ::close(device);
  ::close(controller);
}

QTEST_MAIN(TSystemPortsTest)
#include "systemports_test.moc"
