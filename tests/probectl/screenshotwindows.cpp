#include "screenshotwindows.h"

#include <QSvgWidget>

#include "control/probectl/burncodewnd.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/displaymessage.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/warningdlg.h"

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
