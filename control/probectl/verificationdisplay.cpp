#include "control/probectl/verificationdisplay.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "control/probectl/veriform.h"

namespace probectl {

namespace {

constexpr int kMemoryColumnWidth = 60;
// Room beside a cell's text for the item's margins and the header's section frame.
constexpr int kCellPadding = 16;
constexpr int kFuseColumnWidth = 128;
enum TPage { kProgramPage = 0, kDataPage = 1, kFusePage = 2 };

}  // namespace

TVerificationDisplay::TVerificationDisplay(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VerificationDisplay"));
  setWindowTitle(QStringLiteral("Verification Results"));
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  programList_ = MakeMemoryList();
  dataList_ = MakeMemoryList();
  pages_->addTab(programList_, QStringLiteral("Program Memory Results"));
  pages_->addTab(dataList_, QStringLiteral("Data Memory Results"));
  pages_->addTab(MakeFusePage(), QStringLiteral("Configuration Fuses"));
  layout->addWidget(pages_);
  resize(460, 360);
  openAdvice = [this] {
    Tveriform advice(this);
    advice.exec();
  };
}

QTreeWidget* TVerificationDisplay::MakeMemoryList() {
  auto* list = new QTreeWidget(this);
  list->setRootIsDecorated(false);
  list->setColumnCount(4);
  list->setHeaderLabels(
      {QStringLiteral("Address"), QStringLiteral("Actual"), QStringLiteral("Expected"), QString()});
  for (int column = 0; column < 3; ++column)
    list->setColumnWidth(column, kMemoryColumnWidth);
  list->setColumnWidth(3, 0);
  list->headerItem()->setTextAlignment(1, Qt::AlignRight);
  list->headerItem()->setTextAlignment(2, Qt::AlignRight);
  return list;
}

QWidget* TVerificationDisplay::MakeFusePage() {
  fusePage_ = new QWidget(this);
  auto* layout = new QVBoxLayout(fusePage_);
  auto* form = new QFormLayout;
  actualHex_ = new QLineEdit(fusePage_);
  actualHex_->setReadOnly(true);
  expectedHex_ = new QLineEdit(fusePage_);
  form->addRow(QStringLiteral("Actual Data (Hex)"), actualHex_);
  form->addRow(QStringLiteral("Expected Data (Hex)"), expectedHex_);
  layout->addLayout(form);
  fuseList_ = new QTreeWidget(fusePage_);
  fuseList_->setRootIsDecorated(false);
  fuseList_->setColumnCount(2);
  fuseList_->setHeaderLabels({QStringLiteral("Actual"), QStringLiteral("Expected")});
  fuseList_->setColumnWidth(0, kFuseColumnWidth);
  fuseList_->setColumnWidth(1, kFuseColumnWidth);
  layout->addWidget(fuseList_);
  return fusePage_;
}

void TVerificationDisplay::FillMemoryList(QTreeWidget* list,
                                          const std::vector<TVerificationRow>& rows, bool cut) {
  // Each column is as wide as its widest text needs (a 16-bit part's eight-digit addresses do
  // not fit the usual width), and never narrower than that.
  int widths[3] = {kMemoryColumnWidth, kMemoryColumnWidth, kMemoryColumnWidth};
  const QFontMetrics metrics = list->fontMetrics();
  for (const TVerificationRow& row : rows) {
    auto* item = new QTreeWidgetItem(list, {row.address, row.actual, row.expected});
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(2, Qt::AlignRight);
    const QString* texts[3] = {&row.address, &row.actual, &row.expected};
    for (int column = 0; column < 3; ++column)
      widths[column] =
          std::max(widths[column], metrics.horizontalAdvance(*texts[column]) + kCellPadding);
  }
  for (int column = 0; column < 3; ++column)
    list->setColumnWidth(column, widths[column]);
  if (!cut)
    return;
  const QString more = QString::fromLatin1(kMoreVerificationErrors);
  const QString marker = QString::fromLatin1(kVerificationMarker);
  new QTreeWidgetItem(list, {marker, marker, marker, more});
  list->setColumnWidth(3, list->fontMetrics().horizontalAdvance(more) + 20);
}

void TVerificationDisplay::FillFuseList(const std::vector<TFuseRow>& rows) {
  for (const TFuseRow& row : rows) {
    auto* item = new QTreeWidgetItem(fuseList_, {row.actual, row.expected});
    // A fuse option that did not program as expected stands out in red.
    if (row.hasExpected && row.actual != row.expected) {
      item->setForeground(0, Qt::red);
      item->setForeground(1, Qt::red);
    }
  }
}

bool TVerificationDisplay::Fill(const QString& text) {
  programList_->clear();
  dataList_->clear();
  fuseList_->clear();
  actualHex_->clear();
  expectedHex_->clear();
  programList_->setColumnWidth(3, 0);
  dataList_->setColumnWidth(3, 0);
  const TVerificationReport report = ParseVerificationReport(text);
  FillMemoryList(programList_, report.program, report.programCut);
  FillMemoryList(dataList_, report.data, report.dataCut);
  FillFuseList(report.fuses);
  actualHex_->setText(report.actualHex);
  expectedHex_->setText(report.expectedHex);
  const bool program = programList_->topLevelItemCount() > 0;
  const bool data = dataList_->topLevelItemCount() > 0;
  const bool fuses = report.ConfigurationDiffers();
  pages_->setTabVisible(kProgramPage, program);
  pages_->setTabVisible(kDataPage, data);
  pages_->setTabVisible(kFusePage, fuses);
  if (program)
    pages_->setCurrentIndex(kProgramPage);
  else if (data)
    pages_->setCurrentIndex(kDataPage);
  else if (fuseList_->topLevelItemCount() > 0)
    pages_->setCurrentIndex(kFusePage);
  return program || data || fuses;
}

void TVerificationDisplay::ShowResults(const QString& report) {
  if (report.isEmpty() || !Fill(report))
    return;
  exec();
  if (openAdvice)
    openAdvice();
}

}  // namespace probectl
