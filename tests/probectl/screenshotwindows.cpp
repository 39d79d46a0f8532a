#include "screenshotwindows.h"

#include <QSvgWidget>

#include "common/pc_chipr.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/commdiagwnd.h"
#include "control/probectl/displaymessage.h"
#include "control/probectl/fquillselpart.h"
#include "control/probectl/ftargeterror.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/prdtst.h"
#include "control/probectl/verificationdisplay.h"
#include "control/probectl/veriform.h"
#include "control/probectl/warningdlg.h"

namespace probectltest {

using namespace probectl;

namespace {

// The chip database of the program's settings, and the diagnostics' state, for the windows
// that need them (kept for the whole run, as in the program).
tethra::TChipDatabase& Database(TScreenshotContext& c) {
  static tethra::TChipDatabase database(c.settings.ChipDatabasePath().toStdString());
  return database;
}
TDiagnosticState& DiagnosticState() {
  static TDiagnosticState state;
  return state;
}

}  // namespace

const std::vector<TScreenshotWindow>& ScreenshotWindows() {
  static const std::vector<TScreenshotWindow> windows = {
      {"mainwindow",
       [](TScreenshotContext& c) {
         return std::make_unique<MainWindow>(c.driverSlots.Current(), c.settings);
       }},
      {"icdpicture",
       [](TScreenshotContext& c) {
         return std::make_unique<QSvgWidget>(c.settings.IcdPicturePath());
       }},
      {"cntdlg",
       [](TScreenshotContext& c) { return std::make_unique<Tcntdlg>(c.driverSlots, c.settings); }},
      {"icdselection", [](TScreenshotContext&) { return std::make_unique<Ticdselection>(); }},
      {"warningdlg",
       [](TScreenshotContext&) {
         auto dialog = std::make_unique<Twarningdlg>();
         dialog->Prepare("ICD Warning",
                         "The configuration selects a CPU mode the ICD cannot debug.");
         return dialog;
       }},
      {"displaymessage",
       [](TScreenshotContext&) {
         auto window = std::make_unique<Tdisplaymessage>();
         window->ShowMessage("ICD", "Connecting to ICD");
         return window;
       }},
      {"ftargeterror",
       [](TScreenshotContext& c) {
         return std::make_unique<Tftargeterror>(c.driverSlots.Current(), Database(c),
                                                DiagnosticState());
       }},
      {"fquillselpart",
       [](TScreenshotContext& c) {
         return std::make_unique<Tfquillselpart>(Database(c), tethra::FamilySet::FromBits(75));
       }},
      {"VerificationDisplay",
       [](TScreenshotContext&) {
         auto display = std::make_unique<TVerificationDisplay>();
         display->Fill(
             "0010\t3FFF\t0123\n0011\t3FFF\t0456\n\n0000\tFF\t5A\n\n2007\t3F72\t3F32\n"
             "2008\t3F\t3F\nHS\tNOWDT\nHS\tWDT\n");
         return display;
       }},
      {"veriform", [](TScreenshotContext&) { return std::make_unique<Tveriform>(); }},
      {"prdTst",
       [](TScreenshotContext& c) {
         return std::make_unique<TprdTst>(c.driverSlots.Current(), [] { return QString("COM1"); });
       }},
      {"commdiagwnd",
       [](TScreenshotContext& c) {
         auto window = std::make_unique<Tcommdiagwnd>(c.driverSlots.Current());
         window->SetFlashTime(0);
         return window;
       }},
  };
  return windows;
}

}  // namespace probectltest
