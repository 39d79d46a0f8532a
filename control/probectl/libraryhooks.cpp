#include "control/probectl/libraryhooks.h"

#include <QCoreApplication>
#include <QThread>

#include "control/probectl/icdmessagebox.h"
#include "control/probectl/maintexts.h"
#include "control/probectl/targetstate.h"
#include "control/probectl/warningdlg.h"
#include "control/tethra.h"

namespace probectl {

void OnLibraryIdle() {
  // The pin workers call the library from their own thread; only the window thread has events
  // to process.
  if (QThread::currentThread() == QCoreApplication::instance()->thread())
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

bool IsFileWarning(const QString& text) {
  for (const char* start : maintexts::kLibraryFileWarnings)
    if (text.startsWith(QLatin1String(start)))
      return true;
  return false;
}

}  // namespace

uint8_t OnLibraryWarning(const uint8_t* message, const uint8_t* caption) {
  TTargetState& state = TTargetState::Instance();
  const QString text =
      message != nullptr ? QString::fromStdString(tethra::host::FromShortText(message)) : QString();
  const QString title =
      caption != nullptr ? QString::fromStdString(tethra::host::FromShortText(caption)) : QString();
  // A file that is empty, cut short or too big for the chip is no CPU-mode matter: the user
  // hears of it whatever that switch says, and decides (an unattended run stops).
  if (IsFileWarning(text))
    return IcdMessageBox(text + QStringLiteral("\n\n") + QLatin1String(maintexts::kDownloadAnyway),
                         title, kMbYesNo) == kIcdAnswerYes
               ? 0
               : 1;
  if (!state.ShowWarnings())
    return 0;
  if (RunsUnattended()) {
    // Nobody can answer: the operation stops, and the error file says why.
    RecordUnshown(text, title, QStringLiteral("Stop"));
    return 1;
  }
  bool showWarnings = true;
  const bool goOn = Twarningdlg::Ask(title, text, showWarnings);
  state.SetShowWarnings(showWarnings);
  return goOn ? 0 : 1;
}

}  // namespace probectl
