#include "control/probectl/statuspanels.h"

#include <algorithm>

namespace probectl {

namespace {

// Widths in the units of the window's original layout; scaled with the font below.
constexpr std::array<int, TStatusPanels::kPanelCount> kPanelWidths = {120, 70, 75, 250, 100};
constexpr std::array<const char*, TStatusPanels::kPanelCount> kPanelNames = {
    "statusPanel", "programModePanel", "eraseModePanel", "icdTypePanel", "commPanel"};

}  // namespace

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  // The original widths assume an 8-pixel average character; follow the desktop's font.
  const double scale = fontMetrics().averageCharWidth() / 6.0;
  for (int i = 0; i < kPanelCount; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(kPanelNames[i]);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    baseWidths_[i] = static_cast<int>(kPanelWidths[i] * scale);
    label->setMinimumWidth(baseWidths_[i]);
    addPermanentWidget(label, kPanelWidths[i]);
    panels_[i] = label;
  }
  // The modes' longest names fit from the start, so that the bar does not jump when they show.
  for (const TPanel panel : {kProgramMode, kEraseMode})
    for (const char* text : {"Normal", "When needed", "No Erase"})
      baseWidths_[panel] = std::max(baseWidths_[panel], TextWidth(panel, QString(text)));
  for (int i = 0; i < kPanelCount; ++i)
    panels_[i]->setMinimumWidth(baseWidths_[i]);
}

int TStatusPanels::TextWidth(TPanel panel, const QString& text) const {
  QLabel* label = panels_[panel];
  const QMargins margins = label->contentsMargins();
  return label->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() +
         2 * label->frameWidth() + 2 * label->margin() + label->fontMetrics().averageCharWidth();
}

void TStatusPanels::SetText(TPanel panel, const QString& text) {
  // A panel never gets narrower than its text: the layout shares the bar by the panels' weights,
  // which in a narrow window would cut a longer text.
  panels_[panel]->setText(text);
  panels_[panel]->setMinimumWidth(std::max(baseWidths_[panel], TextWidth(panel, text)));
}

QString TStatusPanels::Text(TPanel panel) const {
  return panels_[panel]->text();
}

}  // namespace probectl
