// One run of probectl inside the test process: its own folder (quill.ini, error file, port map),
// simulated units as COM ports, every message recorded instead of shown, and the connection
// dialog answered by the test (or aborted, so that no test waits on a window).
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "control/probectl/cntdlg.h"
#include "control/probectl/icdmessagebox.h"
#include "control/probectl/probectl.h"
#include "control/probectl/splitfwwnd.h"
#include "sim/core/simunit.h"

namespace probectltest {

class TProbeRun {
 public:
  TProbeRun();
  ~TProbeRun();

  // COM port n leads to a new simulated unit (a Rook40 with the part, or of another kind).
  tethra::sim::TSimUnit& AddUnit(int n, const std::string& part = "PIC16F877A",
                                 std::optional<tethra::sim::TUnitKind> kind = std::nullopt);
  // COM port n leads to a new simulated unit made as options say (the chip database filled in).
  tethra::sim::TSimUnit& AddUnit(int n, tethra::sim::TUnitOptions options);
  void WriteQuillIni(const QString& text);
  QString ReadQuillIni() const;
  QString ErrorFileText() const;
  QString File(const QString& name) const { return dir_.filePath(name); }

  // Library files of the slots (base name -> path); the built ones by default.
  void UseLibrary(const QString& baseName, const QString& path) {
    libraries_.append({baseName, path});
  }

  // Answers the connection dialog each time it shows; the default presses Abort.
  std::function<void(probectl::Tcntdlg&)> onDialog;
  // Works the program once the main window shows; the default closes the window.
  std::function<void(probectl::TProbeApplication&)> onInteractive;
  // Answers the split-firmware message each time it shows; the default leaves its box ticked.
  std::function<void(probectl::Tsplitfwwnd&)> onSplitFirmwareMessage;

  int Run(const QStringList& arguments);

  const std::vector<probectl::TShownMessage>& Messages() const { return messages_; }
  bool Shown(const QString& text) const;
  int DialogShown() const { return dialogShown_; }
  int SplitFirmwareMessageShown() const { return splitFirmwareMessageShown_; }
  const probectl::Tconnectioninfo& Connection() const { return connection_; }

 private:
  QTemporaryDir dir_;
  std::vector<std::unique_ptr<tethra::sim::TSimUnit>> units_;
  QList<QPair<QString, QString>> libraries_;
  std::vector<probectl::TShownMessage> messages_;
  int dialogShown_ = 0;
  int splitFirmwareMessageShown_ = 0;
  probectl::Tconnectioninfo connection_;
};

// Presses the dialog's "Connect" with the port entry given.
void ConnectThrough(probectl::Tcntdlg& dialog, const QString& port);
// Presses a button of a window by its text.
void Press(QWidget& window, const QString& text);

}  // namespace probectltest
