// The main window of probectl ("ICD Control Program"). This is the frame the start-up code and
// the connection unit work with; the window's own controls and operations live here too.
#pragma once

#include <QMainWindow>

#include "control/probectl/connectionlink.h"
#include "control/tethra.h"

namespace probectl {

class TProbeSettings;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(tethra::host::TDriverBinding& driver, TProbeSettings& settings,
             QWidget* parent = nullptr);

  // The connection routine the window connects through (at start-up and "Configure Port").
  void SetConnectionLink(IConnectionLink& connection) { connection_ = &connection; }

  // Connects (automatic at start-up, else through the dialog) and copies the result; true when
  // a connection exists.
  bool ApplyConnection(bool automatic);
  void EnableControls(bool showNotice = true);
  void DisableControls();
  // Downloads a file as "Download To Target" does; true on a clean download.
  bool Download(const QString& file);
  // Presses "Run Program" / "Stop Program".
  void RunOrStop();

 private:
  tethra::host::TDriverBinding& driver_;
  TProbeSettings& settings_;
  IConnectionLink* connection_ = nullptr;
};

}  // namespace probectl
