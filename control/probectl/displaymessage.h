// Tdisplaymessage: a small window that says what an unattended run is doing ("Connecting to
// ICD") while the program goes on; the caller hides it.
#pragma once

#include <QWidget>

class QLabel;

namespace probectl {

class Tdisplaymessage : public QWidget {
  Q_OBJECT

 public:
  explicit Tdisplaymessage(QWidget* parent = nullptr);

  // Shows the window without waiting and lets it be painted once.
  void ShowMessage(const QString& caption, const QString& text);
  QString Text() const;

 private:
  QLabel* label_;
};

}  // namespace probectl
