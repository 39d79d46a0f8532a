// The main window's questions, messages and the windows it opens that belong to other parts of
// the program. One interface, so that every question the download flow asks goes through one
// place: the program answers with real dialogs (and, in error-file mode, writes the errors to
// the error file), tests answer from a script.
#pragma once

#include <QString>
#include <QWidget>

namespace probectl {

class TTargetState;

// Style bits and answers of the program's message box routine.
inline constexpr int kStyleOk = 1;
inline constexpr int kStyleYesNo = 12;
inline constexpr int kAnswerOk = 0;
inline constexpr int kAnswerCancel = 1;
inline constexpr int kAnswerNo = 2;
inline constexpr int kAnswerYes = 3;

class IHostDialogs {
 public:
  // The message box routine: buttons by style bits, the answer code of the button pressed.
  virtual int MessageBox(const QString& text, const QString& caption, int style) = 0;
  // A message without a choice and with the application's title.
  virtual void PlainMessage(const QString& text) = 0;
  // The error dialog ("ICD Error", with the way into the full diagnostics).
  virtual void ErrorDialog(const QString& text) = 0;
  // Errors go to the error file instead of dialogs, and some questions are skipped.
  virtual bool ErrorFileMode() const = 0;
  // The low-voltage warning dialog; true for "Yes". May switch the warning off in state.
  virtual bool VoltageWarning(const QString& text, TTargetState& state) = 0;
  // The file the user picks for a download; empty when cancelled. folder: where to start.
  virtual QString ChooseDownloadFile(const QString& folder) = 0;
  // Windows of other parts of the program.
  virtual void ShowVerification(const QString& results) = 0;
  virtual void OpenDiagnostics() = 0;
  virtual void ShowAdvanced() = 0;
  virtual void UpdateFirmware() = 0;
  virtual void ShowProductionTest() = 0;
  virtual void ConfigureAppearance() = 0;

 protected:
  ~IHostDialogs() = default;
};

}  // namespace probectl
