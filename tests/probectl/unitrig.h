// The rig the probectl tests that talk to a unit share: a simulated unit on COM1, the built serial
// library bound to it, the settings file in the per-user folder, and (for the windows that
// connect) the main window as the program builds it, connecting without the dialog.
#pragma once

#include <memory>
#include <string>

#include "control/probectl/connectionlink.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/probesettings.h"
#include "tests/interface/hostrig.h"

namespace probectltest {

// The library's waits keep the window thread's events flowing; waits on other threads (the
// advanced window's pin workers) leave them alone.
void ProcessWindowEvents();

// A unit on COM1, the serial library loaded (its idle hook processes the window's events), the
// settings file naming COM1 at 115200 baud, the program's settings and a fresh TTargetState.
struct TUnitRig {
  explicit TUnitRig(const tethra::sim::TUnitOptions& options);
  ~TUnitRig();
  TUnitRig(const TUnitRig&) = delete;
  TUnitRig& operator=(const TUnitRig&) = delete;

  // DBG_ESTABLISH_COMMUNICATION1 with the settings file, as the program connects.
  bool Establish();
  uint32_t ProgramWord(size_t index) const;

  tethra::test::TUnitBench bench;
  tethra::sim::TSimUnit& unit;
  std::string quill;
  tethra::host::TDriverBinding driver;
  bool loaded = false;
  std::unique_ptr<probectl::TProbeSettings> settings;
};

// Connects as the program does on COM1, without the dialog: establish, then the options (the
// firmware text and the ICD state it stands for, the target, the rate) and the families.
class TLibraryConnection : public probectl::IConnectionLink {
 public:
  TLibraryConnection(tethra::host::TDriverBinding& driver, std::string settings)
      : driver_(driver), settings_(std::move(settings)) {}

  bool Connect(bool automatic, probectl::TConnectionInfo& info) override;
  std::string PortText() const override { return "COM1"; }
  void RefreshBaudField() override {}

  int connects = 0;

 private:
  std::string Option(const std::string& name) const;

  tethra::host::TDriverBinding& driver_;
  std::string settings_;
};

// The unit rig with the main window, connecting through TLibraryConnection. The test's rig sets
// the window's dialogs and calls CloseWindow before its own members go.
struct TWindowUnitRig : TUnitRig {
  explicit TWindowUnitRig(const tethra::sim::TUnitOptions& options);
  ~TWindowUnitRig();

  // The window's observers are cleared and the window freed (again harmless).
  void CloseWindow();

  std::unique_ptr<TLibraryConnection> connection;
  std::unique_ptr<probectl::MainWindow> window;
};

}  // namespace probectltest
