// The start-up options of probectl: what its command line asks for, filled once before anything
// else runs. The switches keep their historic forms ("/RAfile", "-Tfile", "+L", ...): scripts
// and IDEs that start the program pass them. The switches with two dashes are this system's own
// additions (a simulated unit, help).
#pragma once

#include <QString>
#include <QStringList>

namespace probectl {

struct TStartupOptions {
  QString downloadFile;           // -Tfile, /Tfile, \Tfile: download, run the target, exit
  QString readFile;               // /RAfile: read the whole device into a HEX file, exit
  QString dataReadFile;           // /RDfile: read the data EEPROM into a file, exit
  QString targetTypeArgument;     // the argument after a file switch, upper-cased ("J": PIC18 J)
  bool debugLog = false;          // +DEBUGLOG: communication log in every loaded library
  bool noDebugLoad = false;       // +NODEBUGLOAD: accepted, read by nothing
  bool forceSerial = false;       // +S
  bool forceUsb = false;          // +U
  bool serialTestWindow = false;  // +T
  bool errorFileMode = false;     // +L: errors to error.txt instead of dialogs
  bool firmwareUpdate = false;    // +F
  int serialCheckPort = 0;        // +SERIALCHECKn

  // Additions of this system.
  QString simPart;  // --sim PART: a simulated unit with that chip, started inside probectl
  bool help = false;
  bool version = false;

  bool BatchFileSet() const {
    return !downloadFile.isEmpty() || !readFile.isEmpty() || !dataReadFile.isEmpty();
  }
  // The runs that end by themselves, started by scripts and IDEs: nobody is there to click.
  bool Unattended() const { return BatchFileSet() || firmwareUpdate || serialCheckPort >= 1; }
};

// arguments: the command line without the program's name.
TStartupOptions ParseCommandLine(const QStringList& arguments);

// What --help prints.
QString UsageText();

}  // namespace probectl
