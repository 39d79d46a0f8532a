// The message routines every window of probectl shows its texts through: the message box
// (IcdMessageBox, with the style bits and answer codes the program's callers use), the plain
// message and the error dialog. With "+L" an "ICD Error" text goes as one line into the error
// file instead of a window, so an unattended run never stops at a dialog.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace probectl {

class TProbeSettings;

// Style bits of IcdMessageBox.
inline constexpr int kMbOk = 1;
inline constexpr int kMbOkCancel = 1 | 2;
inline constexpr int kMbYesNo = 8 | 4;
inline constexpr int kMbYesNoCancel = 8 | 4 | 2;

// Answers of IcdMessageBox.
enum TMessageAnswer : int {
  kIcdAnswerOk = 0,
  kIcdAnswerCancel = 1,
  kIcdAnswerNo = 2,
  kIcdAnswerYes = 3
};

inline constexpr char kErrorCaption[] = "ICD Error";
inline constexpr char kInfoCaption[] = "ICD";
inline constexpr char kWarningCaption[] = "ICD Warning";
// The application's title, the caption of a plain message.
inline constexpr char kApplicationTitle[] = "ICD Interface Program";

// Where "+L" sends error texts; null (the default) shows every text. An unattended run (a
// batch switch, "+F", "+SERIALCHECK") shows no window that waits for a click: every text goes to
// the error file, and questions are answered No (the operation does not go on past a doubt).
void SetErrorFileSettings(const TProbeSettings* settings);
// The program runs one of its unattended switches.
bool RunsUnattended();
// What a window would have shown in an unattended run, as a line of the error file: the text,
// after its caption unless that is "ICD Error", and the answer given to a question.
void RecordUnshown(const QString& text, const QString& caption, const QString& answer = {});

int IcdMessageBox(const QString& text, const QString& caption, int style);
// A message with the application's title and an OK button.
void ShowPlainMessage(const QString& text);
// The error dialog: the text, "OK" and "Run the full diagnostic" (which opens the target
// diagnostics when a handler is set).
void ShowErrorDialog(const QString& text,
                     const QString& caption = QString::fromLatin1(kErrorCaption));
void SetFullDiagnosticHandler(std::function<void()> handler);
// What "Run the full diagnostic" does wherever it is offered: the handler, when one is set.
void RunFullDiagnostic();

// Instead of windows, every text goes to the responder, which gives the answer (tests, and
// a program run without a display). Null restores the windows.
struct TShownMessage {
  QString text;
  QString caption;
  int style;  // IcdMessageBox style; 1 for plain messages and the error dialog
};
using TMessageResponder = std::function<int(const TShownMessage&)>;
void SetMessageResponder(TMessageResponder responder);

}  // namespace probectl
