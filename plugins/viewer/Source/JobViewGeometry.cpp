#include "JobViewGeometry.h"

void JobViewGeometry::SetWidgetSize(int width, int height) {
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
}

void JobViewGeometry::SetViewRect(const JobRect& r) {
  const double w = width_, h = height_;
  double extentX = r.right - r.left, extentY = r.bottom - r.top;
  const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // A widget without pixels, or a rectangle without extent, keeps the rectangle as it is.
  if (w > 0 && h > 0 && extentX > 0 && extentY > 0) {
    if (w / h > extentX / extentY)
      extentX = extentY * w / h;
    else
      extentY = extentX * h / w;
  }
  view_ = {cy - extentY / 2, cy + extentY / 2, cx - extentX / 2, cx + extentX / 2};
  originX_ = view_.left;
  originY_ = view_.top;
  scaleX_ = w > 0 ? extentX / w : 1;
  scaleY_ = h > 0 ? extentY / h : 1;
  if (ComputeZoom() > kMaxZoom + 0.01) SetZoom(kMaxZoom);
}

double JobViewGeometry::ComputeZoom() {
  const double extent = view_.right - view_.left;
  zoom_ = extent > 0 ? width_ / (extent / 25.4 * 72) * correction_ : 0;
  return zoom_;
}

void JobViewGeometry::SetZoom(double z) {
  if (!(z > 0)) return;
  const double c = ComputeZoom();
  if (!(c > 0)) return;
  const double cx = (view_.left + view_.right) / 2, cy = (view_.top + view_.bottom) / 2;
  const double hx = (view_.right - view_.left) / 2 * c / z, hy = (view_.bottom - view_.top) / 2 * c / z;
  SetViewRect({cy - hy, cy + hy, cx - hx, cx + hx});
  zoom_ = z > kMaxZoom ? kMaxZoom : z;  // the view was clamped to the largest zoom
}

void JobViewGeometry::KeepZoom() {
  const double kept = zoom_;
  // The view fitted to the new size around its centre, then scaled back to the zoom it had: more
  // or less of the job shows, the picture keeps its scale. A view without a zoom yet (the widget
  // had no size) is only fitted.
  SetViewRect(view_);
  if (zoom_ != 0 && zoom_ != kept) SetZoom(kept);
}

void JobViewGeometry::ZoomInAt(double x, double y) {
  const double hx = (view_.right - view_.left) / 4, hy = (view_.bottom - view_.top) / 4;
  SetViewRect({y - hy, y + hy, x - hx, x + hx});
}

void JobViewGeometry::PanBy(double dx, double dy) {
  SetViewRect({view_.top + dy, view_.bottom + dy, view_.left + dx, view_.right + dx});
}
