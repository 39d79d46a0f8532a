// Ticdselection: asks the user which ICD this is when the unit cannot tell its own hardware
// revision, before a firmware update; updating to the firmware of another model ruins the unit,
// so the window says so in red.
#pragma once

#include <QDialog>
#include <cstdint>

class QListWidget;

namespace probectl {

class Ticdselection : public QDialog {
  Q_OBJECT

 public:
  explicit Ticdselection(QWidget* parent = nullptr);

  // The revision byte of the chosen item; meaningful after the dialog was accepted.
  uint8_t Revision() const;
  QListWidget* List() const { return list_; }

 private:
  void OnContinue();

  QListWidget* list_;
};

}  // namespace probectl
