// The picture panel of the main window: the background picture of the ICD and the
// targets-supported label placed on it. A double-click or its context menu opens the appearance
// dialog. Without a picture file the panel draws a plain outline of the unit.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace probectl {

class TIcdPicture : public QWidget {
  Q_OBJECT

 public:
  explicit TIcdPicture(QWidget* parent = nullptr);

  // A file that does not exist or cannot be read keeps the picture shown so far.
  void LoadPicture(const QString& file);
  void PlaceLabel(bool visible, QPoint position, const QString& text);
  QLabel* Label() const { return label_; }
  QSize sizeHint() const override;

 signals:
  void ConfigureRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void PaintOutline(QPainter& painter);

  QPixmap picture_;
  QLabel* label_;
};

}  // namespace probectl
