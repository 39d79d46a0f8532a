#include "control/probectl/libraryhooks.h"

#include <QCoreApplication>
#include <QThread>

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

uint8_t OnLibraryWarning(const uint8_t* message, const uint8_t* caption) {
  TTargetState& state = TTargetState::Instance();
  if (!state.ShowWarnings())
    return 0;
  const QString text =
      message != nullptr ? QString::fromStdString(tethra::host::FromShortText(message)) : QString();
  const QString title =
      caption != nullptr ? QString::fromStdString(tethra::host::FromShortText(caption)) : QString();
  bool showWarnings = true;
  const bool goOn = Twarningdlg::Ask(title, text, showWarnings);
  state.SetShowWarnings(showWarnings);
  return goOn ? 0 : 1;
}

}  // namespace probectl
