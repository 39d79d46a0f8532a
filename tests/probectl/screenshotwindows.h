// The windows the screenshot run opens: one row per window, its file name and how to make it.
// A window of the program is added here by adding a row (screenshotwindows.cpp).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "control/probectl/driverslots.h"
#include "control/probectl/probesettings.h"

namespace probectltest {

// What a window may need: the program's settings and its loaded (unbound) driver slots.
struct TScreenshotContext {
  probectl::TProbeSettings& settings;
  probectl::TDriverSlots& driverSlots;
};

struct TScreenshotWindow {
  const char* name;  // build/screenshots/<name>.png
  std::function<std::unique_ptr<QWidget>(TScreenshotContext&)> make;
};

const std::vector<TScreenshotWindow>& ScreenshotWindows();

}  // namespace probectltest
