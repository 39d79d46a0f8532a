// The production test window: checks a freshly built ICD on its test fixture by running the
// library's eight production tests one after the other and showing the measured values, and
// reads or writes the unit's revision number (the low five bits of its revision byte; the top
// three bits are the hardware type, which "Set" keeps).
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "control/tethra.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace probectl {

inline constexpr int kProductionTestCount = 8;

class TprdTst : public QDialog {
  Q_OBJECT

 public:
  // portText: the connection dialog's port field, which tells a USB unit ("VYX ...") from a
  // serial one ("COM...").
  TprdTst(tethra::host::TDriverBinding& driver, std::function<QString()> portText,
          QWidget* parent = nullptr);

  // The name of the hardware type in a revision byte's top three bits.
  static QString TypeName(uint8_t revision);

  QString Results() const;
  QString TypeShown() const;
  int RevisionNumber() const;
  void SetRevisionNumber(int number);
  QPushButton* Button(const char* name) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Test();
  void RunTests(bool typeBitsOnly);
  void GetRevision();
  void SetRevision();
  void UpdateTypeName();
  void EnableControls(bool enabled);

  tethra::host::TDriverBinding& driver_;
  std::function<QString()> portText_;
  QLabel* type_ = nullptr;
  QSpinBox* revision_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
};

}  // namespace probectl
