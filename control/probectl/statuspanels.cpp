#include "control/probectl/statuspanels.h"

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
    label->setMinimumWidth(static_cast<int>(kPanelWidths[i] * scale));
    addPermanentWidget(label, kPanelWidths[i]);
    panels_[i] = label;
  }
}

void TStatusPanels::SetText(TPanel panel, const QString& text) {
  panels_[panel]->setText(text);
}

QString TStatusPanels::Text(TPanel panel) const {
  return panels_[panel]->text();
}

}  // namespace probectl
