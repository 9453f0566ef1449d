#include "qxadm/qxadm_panels.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace qQXADM {

QXADM_9PointSel::QXADM_9PointSel(QXADM_ItemParent* parent) : QXADM_CustomItem(parent) { SetSize(19, 19); }

void QXADM_9PointSel::SetSelection(int index) {
  if (index < 0 || index > 8) return;
  selection_ = index;
  Invalidate();
}

void QXADM_9PointSel::Pick(const QPoint& p) {
  const int column = std::clamp((p.x() + 1) / 7, 0, 2);
  const int row = std::clamp((p.y() + 1) / 7, 0, 2);
  selection_ = column + 3 * row;
  Invalidate();
  CallDialogSlot("OnPictureButtonClicked");
}

void QXADM_9PointSel::OnMouseRelease(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Pick(e->pos());
}

void QXADM_9PointSel::OnMouseDoubleClick(QMouseEvent* e) { Pick(e->pos()); }

void QXADM_9PointSel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor c = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
  p.setPen(c);
  for (int o : {7, 14}) {
    p.drawLine(o - 3, 2, o, 2);
    p.drawLine(2, o - 3, 2, o);
    p.drawLine(16, o - 3, 16, o);
    p.drawLine(o - 3, 16, o, 16);
  }
  for (int i = 0; i < 9; ++i) {
    const QRect r((i % 3) * 7, (i / 3) * 7, 5, 5);
    if (i == selection_)
      p.fillRect(r, c);
    else
      p.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

void QXADM_9PointSel::ConvertReferencePoint(int from, int to, double* x, double* y, const double* width,
                                            const double* height) {
  if (from == to || !x || !y || !width || !height) return;
  if (from < 0 || from > 8 || to < 0 || to > 8) return;
  *x = *x - (from % 3) * *width / 2 + (to % 3) * *width / 2;
  *y = *y - (from / 3) * *height / 2 + (to / 3) * *height / 2;
}

}  // namespace qQXADM
