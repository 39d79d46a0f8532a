// TProbeSettings: what the whole of probectl reads its settings from and writes them to, fixed
// at start-up: the start-up options, the install map's files (quill.ini, the chip database, the
// help, the pictures) and the error file of "+L". The windows get it by reference.
#pragma once

#include <QMap>
#include <QString>

#include "control/probectl/startupoptions.h"

namespace probectl {

class TProbeSettings {
 public:
  // Takes the folders from the process-wide install map (common/pc_dirs.h).
  explicit TProbeSettings(TStartupOptions options);

  const TStartupOptions& Options() const { return options_; }
  TStartupOptions& Options() { return options_; }

  // The IDE settings file the program and the library share (port, rate, window settings).
  const QString& QuillIniPath() const { return quillIni_; }
  // A settings file of its own (a simulated unit's run keeps the user's settings untouched).
  void UseQuillIni(const QString& path) { quillIni_ = path; }
  // The chip database (devices4.dat or devices4p.dat).
  const QString& ChipDatabasePath() const { return chipDatabase_; }
  // The folder of the debugger files ("rook"): error.txt, the default picture.
  const QString& DebuggerFolder() const { return debuggerFolder_; }
  // The folder of the help ("smelt").
  const QString& HelpFolder() const { return helpFolder_; }
  // The help, an HTML manual opened in the desktop's browser.
  QString HelpFilePath() const { return helpFolder_ + QStringLiteral("probectl.html"); }
  // The picture of the ICD the main window shows by default.
  QString IcdPicturePath() const { return debuggerFolder_ + QStringLiteral("icd.svg"); }
  // The distributor's support contact the diagnostics name for help and repairs (quill.ini,
  // section "Support", key "Contact"), trimmed; empty when the file sets none.
  QString SupportContact() const;
  // The folder of the running program.
  const QString& ProgramFolder() const { return programFolder_; }
  // The file the serial or USB library is loaded from (slot base name "tethra", "tethrau", ...).
  QString DriverLibraryPath(const QString& baseName) const;
  // Loads the library of a slot from another file (tests, a library under development).
  void UseDriverLibrary(const QString& baseName, const QString& path);
  // Looks for the help in another folder (ending in "/").
  void UseHelpFolder(const QString& folder) { helpFolder_ = folder; }
  // Keeps the error file in another folder (ending in "/").
  void UseDebuggerFolder(const QString& folder) { debuggerFolder_ = folder; }

  // error.txt: the batch runs create (empty) it; with "+L" every "ICD Error" text becomes a line
  // of it instead of a window.
  QString ErrorFilePath() const;
  // Creates or empties the error file; false when it cannot be written.
  bool CreateErrorFile() const;
  // Appends one line (the file is made on first use when no batch run created it).
  bool AppendErrorLine(const QString& text) const;

 private:
  TStartupOptions options_;
  QString quillIni_;
  QString chipDatabase_;
  QString debuggerFolder_;
  QString helpFolder_;
  QString programFolder_;
  QMap<QString, QString> libraryOverrides_;
};

}  // namespace probectl
