#include "control/probectl/icdpicture.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>

namespace probectl {

TIcdPicture::TIcdPicture(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
  setObjectName("picture");
  label_->setObjectName("targetsSupported");
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TIcdPicture::LoadPicture(const QString& file) {
  if (!QFileInfo::exists(file))
    return;
  QPixmap picture(file);
  if (picture.isNull())
    return;
  picture_ = picture;
  updateGeometry();
  update();
}

void TIcdPicture::PlaceLabel(bool visible, QPoint position, const QString& text) {
  label_->setText(text);
  label_->adjustSize();
  label_->move(position);
  label_->setVisible(visible);
}

QSize TIcdPicture::sizeHint() const {
  if (!picture_.isNull())
    return picture_.deviceIndependentSize().toSize();
  return {fontMetrics().averageCharWidth() * 60, fontMetrics().height() * 14};
}

void TIcdPicture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!picture_.isNull())
    painter.drawPixmap(rect(), picture_);
  else
    PaintOutline(painter);
}

void TIcdPicture::PaintOutline(QPainter& painter) {
  // The unit seen from above: the case, the cable to the target and the status light.
  const QRectF box =
      QRectF(rect()).adjusted(width() * 0.15, height() * 0.35, -width() * 0.3, -height() * 0.1);
  painter.setPen(QPen(palette().color(QPalette::Dark), 2));
  painter.setBrush(palette().color(QPalette::Midlight));
  painter.drawRoundedRect(box, 8, 8);
  painter.drawLine(QPointF(box.right(), box.center().y()),
                   QPointF(width() * 0.95, box.center().y()));
  painter.setBrush(QColor(0x2e, 0xa0, 0x43));
  painter.drawEllipse(QPointF(box.left() + 18, box.top() + 18), 6, 6);
}

void TIcdPicture::mouseDoubleClickEvent(QMouseEvent* /*event*/) {
  emit ConfigureRequested();
}

void TIcdPicture::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction("&Configure...", this, &TIcdPicture::ConfigureRequested);
  menu.exec(event->globalPos());
}

}  // namespace probectl
