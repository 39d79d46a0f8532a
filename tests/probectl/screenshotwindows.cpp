#include "screenshotwindows.h"

#include <QSvgWidget>

#include "control/probectl/advancedctrl.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/configfuses.h"
#include "control/probectl/displaymessage.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/warningdlg.h"

namespace probectltest {

using namespace probectl;

namespace {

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

std::unique_ptr<QWidget> AdvancedWindow(TScreenshotContext& c, TFrameKind frame) {
  auto window = std::make_unique<TAdvancedCtrl>(c.driverSlots.Current(), c.settings);
  window->SetDialogs(quietDialogs);
  window->ToggleFrame(frame);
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
  };
  return windows;
}

}  // namespace probectltest
