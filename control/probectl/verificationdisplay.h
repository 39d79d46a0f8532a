// The verification display: the library's verification report in three pages, program memory,
// data memory and configuration fuses. A page shows only when it has something: the fuse page
// only when the actual fuse options differ from the expected ones. Created once and refilled on
// every use; after it closes, the verification advice follows.
#pragma once

#include <QDialog>
#include <functional>

#include "control/probectl/verificationreport.h"

class QLineEdit;
class QTabWidget;
class QTreeWidget;

namespace probectl {

class TVerificationDisplay : public QDialog {
  Q_OBJECT

 public:
  explicit TVerificationDisplay(QWidget* parent = nullptr);

  // Fills the pages from the report; true when at least one page is to be shown.
  bool Fill(const QString& report);
  // Fills, and when anything is to be shown, shows the display and then the advice (both
  // modal). An empty report does nothing.
  void ShowResults(const QString& report);
  // Opens the verification advice (default: the advice window, whose button starts the
  // diagnostics through the handler set with SetFullDiagnosticHandler).
  std::function<void()> openAdvice;

  QTabWidget* Pages() const { return pages_; }
  QTreeWidget* ProgramList() const { return programList_; }
  QTreeWidget* DataList() const { return dataList_; }
  QTreeWidget* FuseList() const { return fuseList_; }
  QLineEdit* ActualHex() const { return actualHex_; }
  QLineEdit* ExpectedHex() const { return expectedHex_; }

 private:
  QTreeWidget* MakeMemoryList();
  QWidget* MakeFusePage();
  void FillMemoryList(QTreeWidget* list, const std::vector<TVerificationRow>& rows, bool cut);
  void FillFuseList(const std::vector<TFuseRow>& rows);

  QTabWidget* pages_ = nullptr;
  QTreeWidget* programList_ = nullptr;
  QTreeWidget* dataList_ = nullptr;
  QTreeWidget* fuseList_ = nullptr;
  QLineEdit* actualHex_ = nullptr;
  QLineEdit* expectedHex_ = nullptr;
  QWidget* fusePage_ = nullptr;
};

}  // namespace probectl
