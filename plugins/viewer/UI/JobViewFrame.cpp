#include "JobViewFrame.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cstdlib>
#include <algorithm>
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

// ------------------------------------------------------------------ navigation

namespace {
bool gPreviousCtrl = false, gPreviousAlt = false;  // shared by the views of the process
int gCursor = -1;
}  // namespace

int JobViewFrame::CursorInEffect() { return gCursor; }

void JobViewFrame::UseCursor(int id) {
  if (id == gCursor) return;
  gCursor = id;
  if (id == -4)
    SetCursor(-4);
  else
    SetCursorFromResource(id, id == 16207 ? 11 : 8, id == 16207 ? 11 : 8);
}

void JobViewFrame::Changed() {
  if (onViewChanged) onViewChanged();
}

void JobViewFrame::SelectTool(Tool tool, const JobViewInput& input) {
  tool_ = tool;
  Activate(input);
}

int JobViewFrame::HandleInput(const JobViewInput& in) {
  const bool ctrl = (in.state & 0x40) || (listenerState_ & 0x40);
  const bool alt = (in.state & 0x80) || (listenerState_ & 0x80);
  const bool modifierChanged = ctrl != gPreviousCtrl || alt != gPreviousAlt;
  gPreviousCtrl = ctrl;
  gPreviousAlt = alt;
  const bool space = in.kind == 5 || (in.kind != -5 && ((in.state & 0x200) || (listenerState_ & 0x200)));
  bool toolChanged = false;
  if (space != space_) {
    space_ = space;
    toolChanged = true;
    if (!space) {
      if (!ctrl && !alt) SelectTool(kZoomInTool, in);
    } else if (ctrl && !alt) {
      SelectTool(kZoomInTool, in);
    } else if (ctrl && alt) {
      SelectTool(kZoomOutTool, in);
    } else if (!alt) {
      SelectTool(kPanTool, in);
    }
  }
  switch (in.kind) {
    case 2:
    case 1000:
      MouseDown(in);
      break;
    case 4:
      SelectTool(kZoomOutTool, in);
      break;
    case -4:
      MouseUp(in);
      SelectTool(kZoomInTool, in);
      break;
    case -2:
      MouseUp(in);
      break;
    case 1:
      MouseDrag(in);
      break;
    case -1:
      MouseMove(in);
      break;
    default:
      break;
  }
  if (!toolChanged && modifierChanged) {
    if (alt && !ctrl && !space)
      SelectTool(kZoomOutTool, in);
    else if (!alt && !space)
      SelectTool(kZoomInTool, in);
    else if (space && !ctrl && !alt)
      SelectTool(kPanTool, in);
  }
  return 1;
}

void JobViewFrame::MouseDown(const JobViewInput& in) {
  if (tool_ == kZoomOutTool) {
    UseCursor(16205);
    return;
  }
  if (tool_ == kZoomInTool && !BelowZoomLimit()) return;
  startX_ = in.x;
  startY_ = in.y;
  dragging_ = true;
  UseCursor(tool_ == kPanTool ? 16207 : 16204);
}

void JobViewFrame::MouseDrag(const JobViewInput& in) {
  if (tool_ == kZoomOutTool || (tool_ == kZoomInTool && !BelowZoomLimit())) return;
  if (!dragging_) {
    startX_ = in.x;
    startY_ = in.y;
    dragging_ = true;
  }
  overlay_.Reset();
  if (tool_ == kZoomInTool)
    overlay_.AddRect(std::min(startX_, in.x), std::min(startY_, in.y), std::max(startX_, in.x),
                     std::max(startY_, in.y));
  else
    overlay_.AddLine(startX_, startY_, in.x, in.y);
  overlay_.Flush();
}

void JobViewFrame::MouseUp(const JobViewInput& in) {
  if (tool_ == kZoomOutTool) {
    const double x = geometry_.ToJobX(in.x), y = geometry_.ToJobY(in.y);
    const JobRect& v = geometry_.View();
    const double hx = v.right - v.left, hy = v.bottom - v.top;  // each half extent: the whole one
    ShowRect({y - hy, y + hy, x - hx, x + hx});
    ComputeZoom();
    Changed();
    UseCursor(16205);
    return;
  }
  if (tool_ == kPanTool) {
    dragging_ = false;
    overlay_.Reset();
    overlay_.Flush();
    PanBy(geometry_.ToJobX(startX_) - geometry_.ToJobX(in.x), geometry_.ToJobY(startY_) - geometry_.ToJobY(in.y));
    Changed();
    return;
  }
  overlay_.Reset();
  overlay_.Flush();
  if (!BelowZoomLimit()) return;
  dragging_ = false;
  if (in.x == startX_ && in.y == startY_) {
    ZoomInAt(geometry_.ToJobX(in.x), geometry_.ToJobY(in.y));
  } else {
    const double x0 = geometry_.ToJobX(startX_), x1 = geometry_.ToJobX(in.x);
    const double y0 = geometry_.ToJobY(startY_), y1 = geometry_.ToJobY(in.y);
    ShowRect({std::min(y0, y1), std::max(y0, y1), std::min(x0, x1), std::max(x0, x1)});
  }
  ComputeZoom();
  Changed();
}

void JobViewFrame::MouseMove(const JobViewInput&) {
  if (tool_ == kZoomOutTool)
    UseCursor(16205);
  else if (tool_ == kPanTool)
    UseCursor(16207);
  else if (BelowZoomLimit())
    UseCursor(16204);
}

void JobViewFrame::Activate(const JobViewInput& in) {
  if (tool_ == kZoomOutTool) {
    UseCursor(16205);
  } else if (tool_ == kPanTool) {
    UseCursor(16207);
    dragging_ = false;
  } else if (BelowZoomLimit()) {
    UseCursor(16204);
    if (in.state & 0x04) MouseDrag(in);
  } else {
    UseCursor(-4);
  }
}

uint32_t JobViewFrame::Flags(int kind, int, int) const {
  uint32_t state = Modifiers() | Buttons();
  if (space_ && kind != -5) state |= 0x200;
  return state;
}

void JobViewFrame::OnModifierKeys(uint32_t flags) {
  listenerState_ = flags;
  const QPoint p = mapFromGlobal(QCursor::pos());
  const bool left = QApplication::mouseButtons() & Qt::LeftButton;
  HandleInput({left ? 1 : -1, flags | (left ? 0x04u : 0u), p.x(), p.y()});
}

void JobViewFrame::OnMousePress(QMouseEvent* e) {
  const int kind = e->button() == Qt::RightButton ? 4 : e->button() == Qt::MiddleButton ? 3 : 2;
  HandleInput({kind, Flags(kind, 0, 0), e->pos().x(), e->pos().y()});
}

void JobViewFrame::OnMouseRelease(QMouseEvent* e) {
  const int kind = e->button() == Qt::RightButton ? -4 : e->button() == Qt::MiddleButton ? -3 : -2;
  HandleInput({kind, Flags(kind, 0, 0), e->pos().x(), e->pos().y()});
}

void JobViewFrame::OnMouseMove(QMouseEvent* e) {
  const int kind = (e->buttons() & Qt::LeftButton) ? 1 : -1;
  HandleInput({kind, Flags(kind, 0, 0), e->pos().x(), e->pos().y()});
}

void JobViewFrame::OnMouseDoubleClick(QMouseEvent* e) {
  HandleInput({1000, Flags(1000, 0, 0), e->pos().x(), e->pos().y()});
}

void JobViewFrame::OnKeyPress(QKeyEvent* e) {
  if (e->key() != Qt::Key_Space || e->isAutoRepeat()) return;
  const QPoint p = mapFromGlobal(QCursor::pos());
  HandleInput({5, Flags(5, 0, 0) | 0x200, p.x(), p.y()});
}

void JobViewFrame::OnKeyRelease(QKeyEvent* e) {
  if (e->key() != Qt::Key_Space || e->isAutoRepeat()) return;
  const QPoint p = mapFromGlobal(QCursor::pos());
  HandleInput({-5, Flags(-5, 0, 0) & ~0x200u, p.x(), p.y()});
}
