#include "JobViewFrame.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <cstdlib>
#include <memory>

#include "ViewerSuites.h"
#include "zrw_suites.h"

using namespace qQXADM;

// ------------------------------------------------------------------ overlay

void JobViewOverlay::Reset() {
  resetPending_ = true;
  dirty_ = false;
  previousRects_ = rects_;
  previousLines_ = lines_;
  if (!rects_.empty() || !lines_.empty()) {
    dirty_ = true;
    rects_.clear();
    lines_.clear();
  }
}

void JobViewOverlay::AddRect(int left, int top, int right, int bottom) {
  rects_.push_back({left, top, right, bottom});
  dirty_ = true;
}

void JobViewOverlay::AddLine(int x0, int y0, int x1, int y1) {
  lines_.push_back({x0, y0, x1, y1});
  dirty_ = true;
}

void JobViewOverlay::Flush() {
  if (dirty_) {
    drawing_ = true;
    owner_->setAttribute(Qt::WA_OpaquePaintEvent, true);
    owner_->repaint();
    owner_->setAttribute(Qt::WA_OpaquePaintEvent, false);
    drawing_ = false;
  }
  resetPending_ = false;
  dirty_ = false;
  previousRects_.clear();
  previousLines_.clear();
}

void JobViewOverlay::Draw(QPainter& painter) {
  if (drawing_ && !dirty_) return;
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(Qt::NoBrush);
  auto draw = [&](const std::vector<Rect>& rects, const std::vector<Line>& lines) {
    for (const Rect& r : rects) painter.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
    for (const Line& l : lines) painter.drawLine(l.x0, l.y0, l.x1, l.y1);
  };
  if (drawing_)
    draw(previousRects_, previousLines_);  // XOR again erases them
  else if (resetPending_) {
    previousRects_.clear();
    previousLines_.clear();
  }
  draw(rects_, lines_);
  painter.restore();
}

// ------------------------------------------------------------------ frame

JobViewFrame::JobViewFrame(QXADM_ItemParent* parent) : QXADM_CustomItem(parent) {
  setFocusPolicy(Qt::StrongFocus);
  hide();
}

JobViewFrame::~JobViewFrame() = default;

double JobViewFrame::HostZoomCorrection() {
  // The host's first document view and its screen scale factor; without one the zoom stands.
  if (!sAIDocumentViewSuite || !sAIUserSuite) return 1;
  AIDocumentViewHandle view = nullptr;
  if (sAIDocumentViewSuite->GetNthDocumentView(0, &view) || !view) return 1;
  const double scale = sAIUserSuite->GetViewScaleFactor(view);
  return scale > 0 ? devicePixelRatioF() / scale : 1;
}

void JobViewFrame::SetViewRect(const JobRect& r) {
  geometry_.SetWidgetSize(width(), height());
  geometry_.SetZoomCorrection(HostZoomCorrection());
  geometry_.SetViewRect(r);
}

double JobViewFrame::ComputeZoom() {
  geometry_.SetZoomCorrection(HostZoomCorrection());
  return geometry_.ComputeZoom();
}

void JobViewFrame::SetZoom(double zoom) {
  geometry_.SetZoomCorrection(HostZoomCorrection());
  geometry_.SetZoom(zoom);
}

void JobViewFrame::KeepZoom() {
  geometry_.SetWidgetSize(width(), height());
  geometry_.SetZoomCorrection(HostZoomCorrection());
  geometry_.KeepZoom();
}

void JobViewFrame::ZoomInAt(double x, double y) {
  geometry_.ZoomInAt(x, y);
  Invalidate();
}

void JobViewFrame::PanBy(double dx, double dy) {
  geometry_.PanBy(dx, dy);
  Invalidate();
}

void JobViewFrame::Invalidate() {
  preview_ = QPixmap();
  cachedWidth_ = cachedHeight_ = -1;
  update();
}

void JobViewFrame::resizeEvent(QResizeEvent* event) {
  QXADM_CustomItem::resizeEvent(event);
  geometry_.SetWidgetSize(width(), height());
}

bool JobViewFrame::RenderTile(const JobRect& view, int w, int h) {
  if (!(view == cachedView_)) {
    preview_ = QPixmap();
    cachedWidth_ = cachedHeight_ = -1;
  } else if (cachedWidth_ == w && cachedHeight_ == h && !preview_.isNull()) {
    return true;
  }
  cachedView_ = view;
  cachedWidth_ = w;
  cachedHeight_ = h;
  if (w <= 0 || h <= 0) return false;
  std::vector<ASUInt32> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (gQuorSuite && gQuorSuite->RenderArea) {
    const QuorDocRect area{view.left, view.right, view.top, view.bottom};
    gQuorSuite->RenderArea(0, h, 0, w, &area, pixels.data());
    ++renders_;
  }
  QApplication::restoreOverrideCursor();
  const QImage image(reinterpret_cast<const uchar*>(pixels.data()), w, h, w * 4, QImage::Format_RGB32);
  preview_ = QPixmap::fromImage(image.copy());  // the pixmap owns its pixels
  return true;
}

void JobViewFrame::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  const QRect logical = rect();
  AIDocumentHandle current = nullptr;
  const bool shown =
      sAIDocumentSuite && sAIDocumentSuite->GetDocument(&current) == kNoErr && current && current == jobDocument_;
  if (!shown) {
    painter.end();
    DefaultPaint(event);  // never a preview of another document
    QPainter overlay(this);
    overlay_.Draw(overlay);
    return;
  }
  if (!overlay_.Drawing()) {
    const int dw = static_cast<int>(logical.width() * ratio), dh = static_cast<int>(logical.height() * ratio);
    if (RenderTile(geometry_.View(), dw, dh)) painter.drawPixmap(logical, preview_, preview_.rect());
  }
  overlay_.Draw(painter);
}
