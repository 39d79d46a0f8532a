// The low-voltage warning dialog: a warning before a download that may fail at the target's
// supply voltage, answered Yes or No, with a box that switches these warnings off.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>

namespace probectl {

class TTargetState;

class Tvoltwarningdlg : public QDialog {
  Q_OBJECT

 public:
  explicit Tvoltwarningdlg(QWidget* parent = nullptr);

  // Shows text unless the warning is off (then the answer is Yes); afterwards the warning is on
  // exactly when the box is unticked. True for "Yes".
  bool Ask(const QString& text, TTargetState& state);
  QCheckBox* DisableBox() const { return disable_; }

 private:
  void ConfirmDisabling(bool ticked);

  QLabel* text_;
  QCheckBox* disable_;
};

}  // namespace probectl
