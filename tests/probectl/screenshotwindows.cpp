#include "screenshotwindows.h"

#include <QDir>
#include <QSvgWidget>
#include <cstdio>
#include <optional>

#include "common/pc_chipr.h"
#include "control/probectl/advancedctrl.h"
#include "control/probectl/burncodewnd.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/commdiagwnd.h"
#include "control/probectl/configfuses.h"
#include "control/probectl/displaymessage.h"
#include "control/probectl/firmwareselectionwnd.h"
#include "control/probectl/fquillselpart.h"
#include "control/probectl/ftargeterror.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/prdtst.h"
#include "control/probectl/splitfwwnd.h"
#include "control/probectl/verificationdisplay.h"
#include "control/probectl/veriform.h"
#include "control/probectl/warningdlg.h"
#include "control/probectl/windowdialogs.h"
#include "tests/probectl/firmwarefixtures.h"

namespace probectltest {

using namespace probectl;

namespace {

// The burn code prompt's messages are not part of its picture.
class TSilentDialogs final : public IHostDialogs {
 public:
  int MessageBox(const QString&, const QString&, int) override { return kAnswerOk; }
  void PlainMessage(const QString&) override {}
  void ErrorDialog(const QString&) override {}
  bool ErrorFileMode() const override { return false; }
  bool VoltageWarning(const QString&, TTargetState&) override { return false; }
  QString ChooseDownloadFile(const QString&) override { return {}; }
  void ShowVerification(const QString&) override {}
  void OpenDiagnostics() override {}
  void ShowAdvanced() override {}
  void UpdateFirmware() override {}
  void ShowProductionTest() override {}
  void ConfigureAppearance() override {}
};

std::unique_ptr<QWidget> BurnCodePrompt(const QString& text, const QString& proposed) {
  static TSilentDialogs dialogs;
  auto dialog = std::make_unique<Tburncode>(dialogs);
  dialog->Prepare(text, proposed, true);
  return dialog;
}

// The update window as a Rook40 sees it with three firmware files installed.
std::unique_ptr<QWidget> FirmwareWindow() {
  static TWindowDialogs dialogs(nullptr, false);
  static TFirmwareFinder finder;
  if (finder.Installed().empty()) {
    finder.Add(DescribeFirmware("p16.hex", test::FirmwareText("3", "30", "A0,A3", "1")));
    finder.Add(DescribeFirmware("p18.hex", test::FirmwareText("3", "31", "A0,A3", "2")));
    finder.Add(DescribeFirmware("old.hex", test::FirmwareText("3", "10", "60,A0", "1,2")));
  }
  auto window = std::make_unique<Tfirmwareselectionwnd>(dialogs);
  window->Fill(finder.Compatible(0xA0, kFirmwareAllFamilies), finder.LatestPerFamily(0xA0));
  window->SetChoices({.vendor = true, .microchip = false, .other = true});
  window->Prepare();
  return window;
}

// The archive selection over an archive with an entry for a Rook40 and one for a Wren.
std::unique_ptr<QWidget> ArchiveSelection() {
  const std::string archive = QDir::tempPath().toStdString() + "/probectl-screenshot.fw";
  test::WriteArchive(archive, {{"rook40.hex", test::FirmwareText("3", "60", "A0", "1,2")},
                               {"wren.hex", test::FirmwareText("3", "60", "40", "1,2")}});
  auto window = std::make_unique<Tarchivesel>();
  window->Fill(archive, 0xA0, false);
  std::remove(archive.c_str());
  return window;
}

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

// The advanced window detects the chip when it shows; with no unit connected the library's
// refusal is not to stop the run at a dialog.
class TQuietDialogs : public IAdvancedDialogs {
 public:
  int MessageBox(const QString&, const QString&, int) override { return kAnswerOk; }
  void ErrorDialog(const QString&) override {}
  bool ErrorFileMode() const override { return false; }
  QString SaveHexFile() override { return {}; }
  QString OpenDownloadFile() override { return {}; }
  QString OpenVerifyFile() override { return {}; }
  void ShowVerification(const QString&) override {}
  void ShowConfiguration(const QString&, const QString&, bool) override {}
  void OpenDiagnostics() override {}
};

TQuietDialogs quietDialogs;

// The window as "Advanced..." opens it (no frame), or with a frame shown; a dialog of the main
// window, as in the program (a child that was never shown starts at Qt's smallest size).
std::unique_ptr<QWidget> AdvancedWindow(TScreenshotContext& c, std::optional<TFrameKind> frame) {
  static QWidget mainWindow;
  auto window = std::make_unique<TAdvancedCtrl>(c.driverSlots.Current(), c.settings, &mainWindow);
  window->SetDialogs(quietDialogs);
  if (frame)
    window->ToggleFrame(*frame);
  return window;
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
      {"burncode",
       [](TScreenshotContext&) {
         return BurnCodePrompt("Scan the serial number label of the board", "1000");
       }},
      {"burncode-missing",
       [](TScreenshotContext&) {
         return BurnCodePrompt("There is a missing or invalid ID code. Please provide one.", "");
       }},
      {"advancedctrl-plain", [](TScreenshotContext& c) { return AdvancedWindow(c, std::nullopt); }},
      {"advancedctrl", [](TScreenshotContext& c) { return AdvancedWindow(c, TFrameKind::kPic16); }},
      {"advancedctrl-erase",
       [](TScreenshotContext& c) { return AdvancedWindow(c, TFrameKind::kEraseVerify); }},
      {"writeone", [](TScreenshotContext&) { return std::make_unique<TWriteOne>(); }},
      {"configfuses",
       [](TScreenshotContext&) {
         auto window = std::make_unique<Tconfigfuses>();
         window->Show("32\t3F", "WDT_OFF\tPWRTE_ON\tCP_OFF", false);
         return window;
       }},
      {"displaymessage",
       [](TScreenshotContext&) {
         auto window = std::make_unique<Tdisplaymessage>();
         window->ShowMessage("ICD", "Connecting to ICD");
         return window;
       }},
      {"firmwareselectionwnd", [](TScreenshotContext&) { return FirmwareWindow(); }},
      {"archivesel", [](TScreenshotContext&) { return ArchiveSelection(); }},
      {"splitfwwnd",
       [](TScreenshotContext&) {
         static TWindowDialogs dialogs(nullptr, false);
         return std::make_unique<Tsplitfwwnd>(dialogs);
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
