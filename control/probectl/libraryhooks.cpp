#include "control/probectl/libraryhooks.h"

#include <QCoreApplication>

#include "control/probectl/targetstate.h"
#include "control/probectl/warningdlg.h"
#include "control/tethra.h"

namespace probectl {

void OnLibraryIdle() {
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
