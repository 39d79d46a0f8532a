// Twarningdlg: the library's warnings during an operation ("the CPU mode fuses ..."), with the
// choice to go on or stop and a "Show Warnings" box that switches such questions off.
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;

namespace probectl {

class Twarningdlg : public QDialog {
  Q_OBJECT

 public:
  explicit Twarningdlg(QWidget* parent = nullptr);
  ~Twarningdlg() override;

  void Prepare(const QString& caption, const QString& text);
  bool ShowWarnings() const;
  // Shows the dialog modally; true when the user chose Continue. showWarnings is the state of
  // the "Show Warnings" box afterwards.
  static bool Ask(const QString& caption, const QString& text, bool& showWarnings);
  // The program's dialog: the first one made and still alive, else null.
  static Twarningdlg* Instance();

 private:
  void OnShowWarningsToggled(bool checked);

  QPlainTextEdit* text_;
  QCheckBox* showWarnings_;
};

}  // namespace probectl
