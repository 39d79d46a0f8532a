// The chip support dialog: a chip list of the families asked for and, for the chip chosen, what
// the chip database says about its support (compiler edition, programming and debugging with the
// ICD and the Hawk, 3 V programming, device ID, header board, beta support).
#pragma once

#include <QDialog>
#include <string>

#include "common/chipfamily.h"
#include "common/pc_chipr.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace probectl {

class Tfquillselpart : public QDialog {
  Q_OBJECT

 public:
  Tfquillselpart(tethra::TChipDatabase& database, tethra::FamilySet families,
                 QWidget* parent = nullptr);

  QComboBox* Target() const { return target_; }
  // The facts shown, as the check lists and boxes have them.
  bool Marked(const char* control) const;
  QString CompilerEdition() const;
  // Whether an algorithm number is one the ICD and the Hawk program.
  static bool ProgrammedByTools(int algorithm);
  // The compiler edition code of a family code (bit 7 masked off).
  static QString Edition(uint8_t familyCode);

 private:
  void ShowFacts(const QString& chip);
  QListWidget* MakeToolList(const char* name);

  tethra::TChipDatabase& database_;
  QComboBox* target_ = nullptr;
  QLineEdit* compiler_ = nullptr;
  QCheckBox* betaSupport_ = nullptr;
  QListWidget* tools_ = nullptr;
  QListWidget* debugging_ = nullptr;
  QCheckBox* threeVolt_ = nullptr;
  QCheckBox* noDevice_ = nullptr;
  QCheckBox* icdHeader_ = nullptr;
  QCheckBox* icdBeta_ = nullptr;
};

// Chooses a chip of the families with the dialog: the chip field's text when closed with "OK",
// else the empty string.
QString ChooseChip(tethra::TChipDatabase& database, tethra::FamilySet families,
                   QWidget* parent = nullptr);

}  // namespace probectl
