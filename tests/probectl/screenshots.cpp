// Opens every window of probectl on a real X server (run under xvfb-run), writes a screenshot of
// each to the folder given, and fails when a window did not map, opened smaller than its layout's
// minimum (no window manager enforces it there) or came out empty (one colour).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "common/pc_dirs.h"
#include "screenshotwindows.h"

namespace {

// The screenshot shows something: more than a handful of colours.
bool Rendered(const QImage& image) {
  if (image.isNull() || image.width() < 8 || image.height() < 8)
    return false;
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      colours.insert(image.pixel(x, y));
  return colours.size() > 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2 || QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "usage: xvfb-run -a %s FOLDER (an X server is needed, not %s)\n", argv[0],
                 qPrintable(QGuiApplication::platformName()));
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  probectl::TProbeSettings settings{probectl::TStartupOptions()};
  probectl::TDriverSlots driverSlots(settings);
  driverSlots.LoadAll();
  probectltest::TScreenshotContext context{settings, driverSlots};
  int failures = 0;
  for (const probectltest::TScreenshotWindow& row : probectltest::ScreenshotWindows()) {
    std::unique_ptr<QWidget> window = row.make(context);
    window->show();
    const bool mapped = QTest::qWaitForWindowExposed(window.get(), 5000);
    QCoreApplication::processEvents();
    const QImage image =
        mapped ? window->screen()->grabWindow(window->winId()).toImage() : QImage();
    const QString file = folder + QLatin1Char('/') + QLatin1String(row.name) + ".png";
    // No window manager runs under xvfb: the window's own size is what a user would get.
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (!mapped) {
      std::fprintf(stderr, "%s: the window did not map\n", row.name);
      ++failures;
    } else if (window->width() < minimum.width() || window->height() < minimum.height()) {
      std::fprintf(stderr, "%s: opened at %dx%d, smaller than its minimum %dx%d\n", row.name,
                   window->width(), window->height(), minimum.width(), minimum.height());
      ++failures;
    } else if (!Rendered(image)) {
      std::fprintf(stderr, "%s: the window rendered empty\n", row.name);
      ++failures;
    } else if (!image.save(file)) {
      std::fprintf(stderr, "%s: cannot write %s\n", row.name, qPrintable(file));
      ++failures;
    } else {
      std::printf("%s: %dx%d -> %s\n", row.name, image.width(), image.height(), qPrintable(file));
    }
    window->hide();
  }
  return failures == 0 ? 0 : 1;
}
