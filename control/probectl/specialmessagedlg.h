// The error dialog of failed library calls: the library's message, "OK", and a way straight
// into the full target diagnostics.
#pragma once

#include <QDialog>
#include <functional>

namespace probectl {

class Tspecialmessagedlg : public QDialog {
  Q_OBJECT

 public:
  // openDiagnostics runs after the dialog closed through "Run the full diagnostic".
  Tspecialmessagedlg(const QString& text, std::function<void()> openDiagnostics,
                     QWidget* parent = nullptr);

  // Shows the dialog modally and runs the diagnostics when asked to.
  void Run();

 private:
  std::function<void()> openDiagnostics_;
  bool diagnosticsChosen_ = false;
};

}  // namespace probectl
