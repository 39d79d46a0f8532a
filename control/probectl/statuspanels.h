// The main window's status bar: five centred panels (status or target name, program mode, erase
// mode, ICD type, port and rate) at the widths the window was laid out for.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <array>

namespace probectl {

class TStatusPanels : public QStatusBar {
  Q_OBJECT

 public:
  enum TPanel { kStatus = 0, kProgramMode, kEraseMode, kIcdType, kComm, kPanelCount };

  explicit TStatusPanels(QWidget* parent = nullptr);

  void SetText(TPanel panel, const QString& text);
  QString Text(TPanel panel) const;

 private:
  // The width a panel needs to show text whole.
  int TextWidth(TPanel panel, const QString& text) const;

  std::array<QLabel*, kPanelCount> panels_{};
  std::array<int, kPanelCount> baseWidths_{};
};

}  // namespace probectl
