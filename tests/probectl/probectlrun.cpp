#include "probectlrun.h"

#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "control/probectl/cntdlg.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/targetstate.h"
#include "sim/core/chipsource.h"

namespace probectltest {

using namespace probectl;

TProbeRun::TProbeRun() {
  dir_.setAutoRemove(true);
  QDir(dir_.path()).mkdir(QStringLiteral("ports"));
  // The libraries look COM ports up here, and nowhere on the machine's own map.
  setenv("TETHRA_PORTS_DIR", File(QStringLiteral("ports")).toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit().constData(), 1);
  unsetenv("TETHRA_SIM_USB");
  TTargetState::Instance().Reset();
}

TProbeRun::~TProbeRun() {
  SetMessageResponder(nullptr);
  TTargetState::Instance().Reset();
}

tethra::sim::TSimUnit& TProbeRun::AddUnit(int n, const std::string& part,
                                          std::optional<tethra::sim::TUnitKind> kind) {
  return AddUnit(n, tethra::sim::TUnitOptions{.model = "Rook40", .kind = kind, .chipName = part});
}

tethra::sim::TSimUnit& TProbeRun::AddUnit(int n, tethra::sim::TUnitOptions options) {
  if (options.chipDatabase.empty())
    options.chipDatabase = tethra::sim::DefaultChipDatabase();
  units_.push_back(std::make_unique<tethra::sim::TSimUnit>(std::move(options)));
  QFile entry(File(QStringLiteral("ports/com%1").arg(n)));
  entry.open(QIODevice::WriteOnly);
  entry.write((units_.back()->Url() + "\n").c_str());
  return *units_.back();
}

void TProbeRun::WriteQuillIni(const QString& text) {
  QFile file(File(QStringLiteral("quill.ini")));
  file.open(QIODevice::WriteOnly);
  file.write(text.toUtf8());
}

QString TProbeRun::ReadQuillIni() const {
  QFile file(File(QStringLiteral("quill.ini")));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TProbeRun::ErrorFileText() const {
  QFile file(File(QStringLiteral("error.txt")));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TProbeRun::Shown(const QString& text) const {
  for (const TShownMessage& message : messages_)
    if (message.text == text)
      return true;
  return false;
}

int TProbeRun::Run(const QStringList& arguments) {
  TProbeApplication program(ParseCommandLine(arguments));
  program.SetClosingMessageTime(0);
  program.Settings().UseQuillIni(File(QStringLiteral("quill.ini")));
  program.Settings().UseDebuggerFolder(dir_.path() + QLatin1Char('/'));
  for (const auto& [baseName, path] : libraries_)
    program.Settings().UseDriverLibrary(baseName, path);
  SetMessageResponder([this](const TShownMessage& message) {
    messages_.push_back(message);
    return message.style == kMbYesNo ? int(kIcdAnswerYes) : int(kIcdAnswerOk);
  });
  program.onWindowsCreated = [this](TProbeApplication& app) {
    Tcntdlg* dialog = app.ConnectionDialog();
    QObject::connect(
        dialog, &Tcntdlg::Shown, dialog,
        [this, dialog] {
          ++dialogShown_;
          if (onDialog)
            onDialog(*dialog);
          else
            dialog->reject();
        },
        Qt::QueuedConnection);
  };
  program.runSplitFirmwareMessage = [this](Tsplitfwwnd& message) {
    ++splitFirmwareMessageShown_;
    if (onSplitFirmwareMessage)
      onSplitFirmwareMessage(message);
  };
  program.onInteractive = [this](TProbeApplication& app) {
    connection_ = app.ConnectionDialog()->LastResult();
    if (onInteractive)
      onInteractive(app);
    app.Window()->close();
  };
  const int code = program.Run();
  SetMessageResponder(nullptr);
  return code;
}

void ConnectThrough(Tcntdlg& dialog, const QString& port) {
  auto* ports = dialog.findChild<QComboBox*>(QStringLiteral("comport"));
  ports->setCurrentIndex(ports->findText(port));
  Press(dialog, QStringLiteral("&Connect"));
}

void Press(QWidget& window, const QString& text) {
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text() == text) {
      button->click();
      return;
    }
  }
  QTest::qFail(qPrintable(QStringLiteral("no button ") + text), __FILE__, __LINE__);
}

}  // namespace probectltest
