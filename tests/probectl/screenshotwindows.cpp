#include "screenshotwindows.h"

#include <QSvgWidget>

#include "control/probectl/cntdlg.h"
#include "control/probectl/displaymessage.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/warningdlg.h"

namespace probectltest {

using namespace probectl;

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
  };
  return windows;
}

}  // namespace probectltest
