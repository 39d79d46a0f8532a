// The appearance dialog of the main window: the picture behind the ICD and the
// targets-supported label on it. "Apply" shows the values at once; "Cancel" puts back what the
// dialog opened with.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <functional>

namespace probectl {

class TTargetState;

class Timageconfigure : public QDialog {
  Q_OBJECT

 public:
  // message: how a refusal is shown (text; the caller's message box).
  Timageconfigure(TTargetState& state, std::function<void(const QString&)> message,
                  QWidget* parent = nullptr);

  // Fills the fields from the shared state and remembers the values for "Cancel".
  void Open();
  // "Apply": false, with the message shown, when the picture file does not exist.
  bool Apply();

 private:
  struct TValues {
    QString picture;
    bool visible = false;
    QString text;
    int x = 0;
    int y = 0;
  };
  TValues Fields() const;
  void Store(const TValues& values);
  void Ok();
  void Browse();
  void FollowVisible(bool visible);

  TTargetState& state_;
  std::function<void(const QString&)> message_;
  TValues remembered_;
  QLineEdit* picture_;
  QCheckBox* visible_;
  QLineEdit* text_;
  QSpinBox* x_;
  QSpinBox* y_;
};

}  // namespace probectl
