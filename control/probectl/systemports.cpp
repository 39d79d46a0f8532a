#include "control/probectl/systemports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "platform/portmap.h"
#include "platform/serialdevice.h"

namespace probectl {

namespace {

using namespace systemporttexts;

// The device a path stands for, links followed; empty when it does not exist.
QString DeviceOf(const QString& path) {
  return QFileInfo(path).canonicalFilePath();
}

QSet<QString> MappedDevices() {
  QSet<QString> devices;
  for (int n = 1; n <= kHighestComPort; ++n) {
    const QString device = DeviceOf(QString::fromStdString(tethra::ResolveComPort(n)));
    if (!device.isEmpty())
      devices.insert(device);
  }
  return devices;
}

// Whether COM port n is taken: an entry in a port map folder (even a broken link) or the
// machine's own /dev/ttyS<n-1>.
bool ComPortTaken(int n) {
  const QString resolved = QString::fromStdString(tethra::ResolveComPort(n));
  return resolved != QStringLiteral("/dev/ttyS%1").arg(n - 1) || QFileInfo::exists(resolved);
}

}  // namespace

const std::vector<TSerialDeviceFolder>& SystemSerialDeviceFolders() {
  static const std::vector<TSerialDeviceFolder> folders = {
      {QStringLiteral("/dev/serial/by-id"), {QStringLiteral("*")}},
      {QStringLiteral("/dev"), {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}}};
  return folders;
}

QStringList UnmappedSerialDevices(const std::vector<TSerialDeviceFolder>& folders) {
  QSet<QString> seen = MappedDevices();
  QStringList offered;
  for (const TSerialDeviceFolder& source : folders) {
    const QDir folder(source.folder);
    for (const QString& name : folder.entryList(source.patterns, QDir::System | QDir::Files,
                                                QDir::Name | QDir::LocaleAware)) {
      const QString path = folder.filePath(name);
      const QString device = DeviceOf(path);
      if (device.isEmpty() || seen.contains(device))
        continue;
      seen.insert(device);
      offered << path;
    }
  }
  return offered;
}

bool IsSerialDevicePath(const QString& entry) {
  return entry.startsWith(QLatin1Char('/'));
}

int MapSerialDevice(const QString& device, QString& error) {
  const QString folder = QString::fromStdString(tethra::UserPortsFolder());
  if (folder.isEmpty()) {
    error = QString::fromLatin1(kNoPortMapFolder);
    return 0;
  }
  if (!QDir().mkpath(folder)) {
    error = QString::fromLatin1(kCannotMakeFolder) + folder;
    return 0;
  }
  for (int n = 1; n <= kHighestComPort; ++n) {
    if (ComPortTaken(n))
      continue;
    const QString entry = folder + QStringLiteral("/com%1").arg(n);
    if (QFile::link(device, entry))
      return n;
    error = QString::fromLatin1(kCannotWriteEntry) + entry;
    return 0;
  }
  error = QString::fromLatin1(kEveryNumberTaken);
  return 0;
}

QStringList BusyComPorts(const std::vector<int>& candidates) {
  QStringList busy;
  for (const int n : candidates) {
    tethra::TSerialOpenError error;
    // A port that opens is not held: it is closed again at once.
    if (tethra::OpenSerialDevice(tethra::ResolveComPort(n), error) == nullptr &&
        error.cause == tethra::SerialOpenCause::kBusy)
      busy << QStringLiteral("COM%1").arg(n);
  }
  return busy;
}

}  // namespace probectl
