// The target diagnostics wizard: six pages, one check each, from the wiring through the target
// supply, chip support, programming voltage and device ID to the clock and data signals. Each
// check asks the unit through the library and says in its memo what the answer means. Made anew
// for each showing (OpenTargetDiagnostics), so every showing starts from the designed contents;
// what lasts between showings is kept in TDiagnosticState.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "common/pc_chipr.h"
#include "control/tethra.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace probectl {

// Kept for the whole program: the start chip found when the wizard opened, the chip whose record
// the checks use, the family whose device ID a read asks for, and the end of the signal loop.
struct TDiagnosticState {
  QString startChip = QStringLiteral("PIC16F877A");
  QString wizardChip;
  uint8_t familySelector = 0;  // 1 PIC16, 2 PIC18, 4 dsPIC
  bool stop = false;
  // The distributor's support contact the advice names; empty: the help's Support section.
  QString supportContact;
};

class Tftargeterror : public QDialog {
  Q_OBJECT

 public:
  enum TPage {
    kRecommendations,
    kVddCheck,
    kSupportCheck,
    kVppCheck,
    kDeviceIdCheck,
    kSignalCheck
  };

  Tftargeterror(tethra::host::TDriverBinding& driver, tethra::TChipDatabase& database,
                TDiagnosticState& state, QWidget* parent = nullptr);

  // The support check's chip choice (default: the chip support dialog).
  std::function<QString()> chooseChip;
  // Opens the picture of good clock and data signals (default: the desktop's viewer).
  std::function<void(const QString&)> openPicture;
  QString SignalPicture() const;

  // Prepares the pages as each showing starts them (also called by showEvent).
  void Restart();

  QTabWidget* Notebook() const { return notebook_; }
  QString VddValue() const;
  QString Memo(TPage page) const;
  QString DeviceIdResult() const;
  QString ExpectedDeviceId() const;
  QPushButton* Button(const char* name) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* AddPage(TPage page, const QString& tab, const QStringList& header);
  QPushButton* AddCheckButton(QWidget* page, const QString& caption, const char* name);
  QPlainTextEdit* AddMemo(QWidget* page, const char* name);
  void AddSteps(QWidget* page, TPage page_index);
  void BuildDeviceIdGroup(QWidget* page);
  void SetMemo(TPage page, const QStringList& lines);

  void PrepareDeviceIdPage();
  void ReadVdd();
  void CheckSupport();
  void SwitchVpp();
  void CheckDeviceId();
  void SwitchSignals();
  // One device ID read with the current selector; the ID text, or nothing after an error shown.
  bool ReadDeviceId(QString& idText);
  bool JSeriesChip() const;
  void ShowLibraryError(const std::string& message);

  tethra::host::TDriverBinding& driver_;
  tethra::TChipDatabase& database_;
  TDiagnosticState& state_;
  tethra::TChipRecord record_;
  bool signalLoop_ = false;

  QTabWidget* notebook_ = nullptr;
  QPlainTextEdit* memos_[6] = {};
  QLabel* vdd_ = nullptr;
  QLabel* expected_ = nullptr;
  QLabel* result_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* vpp_ = nullptr;
  QPushButton* scope_ = nullptr;
};

// Opens the wizard modally: the start chip is the target's name as the library detects it
// ("PIC16F877A" when it cannot), and the window is freed when it closes.
void OpenTargetDiagnostics(tethra::host::TDriverBinding& driver, tethra::TChipDatabase& database,
                           TDiagnosticState& state, QWidget* parent = nullptr);

}  // namespace probectl
