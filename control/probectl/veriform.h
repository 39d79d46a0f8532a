// The verification advice shown after the verification display: what to check on the connection
// to the target when a programmed chip does not verify, and the way into the full diagnostics.
// Made for each showing.
#pragma once

#include <QDialog>

namespace probectl {

class Tveriform : public QDialog {
  Q_OBJECT

 public:
  // The button "Run the full diagnostic" closes the advice and starts the diagnostics through
  // the handler set with SetFullDiagnosticHandler.
  explicit Tveriform(QWidget* parent = nullptr);
};

}  // namespace probectl
