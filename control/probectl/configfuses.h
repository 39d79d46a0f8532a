// The configuration window: the raw configuration bytes and the fuses the library describes.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>

namespace probectl {

// The raw box: the tab-separated bytes taken in pairs, each pair shown high byte first followed
// by a blank; a dsPIC's raw text has a third byte per word, which is dropped.
QString RawConfigurationText(const QString& raw, bool dsPic);
// The fuses box: one tab-separated field per line.
QString FuseLines(const QString& fuses);

class Tconfigfuses : public QDialog {
  Q_OBJECT

 public:
  explicit Tconfigfuses(QWidget* parent = nullptr);
  void Show(const QString& raw, const QString& fuses, bool dsPic);
  QString RawText() const { return raw_->toPlainText(); }
  QString FusesText() const { return fuses_->toPlainText(); }

 private:
  QPlainTextEdit* raw_;
  QPlainTextEdit* fuses_;
};

}  // namespace probectl
