#include "control/probectl/mainwindow.h"

#include <QLabel>

#include "control/probectl/probesettings.h"

namespace probectl {

MainWindow::MainWindow(tethra::host::TDriverBinding& driver, TProbeSettings& settings,
                       QWidget* parent)
    : QMainWindow(parent), driver_(driver), settings_(settings) {
  setWindowTitle(QStringLiteral("ICD Control Program"));
  setCentralWidget(new QLabel(QStringLiteral("ICD Control Program"), this));
}

bool MainWindow::ApplyConnection(bool automatic) {
  TConnectionInfo info;
  return connection_ != nullptr && connection_->Connect(automatic, info);
}

void MainWindow::EnableControls(bool /*showNotice*/) {
  centralWidget()->setEnabled(true);
}

void MainWindow::DisableControls() {
  centralWidget()->setEnabled(false);
}

bool MainWindow::Download(const QString& /*file*/) {
  return false;
}

void MainWindow::RunOrStop() {}

}  // namespace probectl
