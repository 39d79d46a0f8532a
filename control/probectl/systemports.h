// The machine's serial devices that the port map does not name yet (USB serial adapters,
// CDC-ACM devices), and making a port map entry for one when it is chosen. The libraries take a
// COM port number and look it up in the port map, so a device without a number is offered by its
// path and gets the first free number (a link comN -> device in the user's port map folder) when
// the user connects through it.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace probectl {

// The texts of a device that could not be given a number.
namespace systemporttexts {
inline constexpr char kNoPortMapFolder[] =
    "There is no port map folder (neither XDG_CONFIG_HOME nor HOME is set)";
inline constexpr char kCannotMakeFolder[] = "Could not make the port map folder ";
inline constexpr char kCannotWriteEntry[] = "Could not write the port map entry ";
inline constexpr char kEveryNumberTaken[] = "Every COM port number is taken";
}  // namespace systemporttexts

// Where serial devices are looked for: a folder and the name patterns of its devices.
struct TSerialDeviceFolder {
  QString folder;
  QStringList patterns;
};

// /dev/serial/by-id (names that survive re-plugging), then /dev/ttyUSB* and /dev/ttyACM*.
const std::vector<TSerialDeviceFolder>& SystemSerialDeviceFolders();

// The highest COM port number the port map is searched for.
inline constexpr int kHighestComPort = 256;

// The devices of the folders that no COM port 1..kHighestComPort leads to, each device once
// (by its first name in the folders' order).
QStringList UnmappedSerialDevices(const std::vector<TSerialDeviceFolder>& folders);

// The COM ports 1..kHighestComPort among candidates whose device another program holds (they
// do not open, and say why); "COMn" each.
QStringList BusyComPorts(const std::vector<int>& candidates);

// Whether a port entry of the connection dialog is a device path rather than a COM port or a
// USB unit.
bool IsSerialDevicePath(const QString& entry);

// Makes COM port n lead to device: a link "comN" in the user's port map folder for the first n
// that has no entry and no /dev/ttyS<n-1>. Returns n, or 0 with the reason in error.
int MapSerialDevice(const QString& device, QString& error);

}  // namespace probectl
