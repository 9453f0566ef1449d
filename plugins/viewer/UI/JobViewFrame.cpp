/*
 * Shows the rendered picture of a job and turns mouse and key input into zooming and panning. The
 * event handlers pack each event into a JobViewInput and hand it to HandleInput, which picks one
 * of three tools from the keys held and passes the event on. A tool changes geometry_, drops the
 * cached picture and reports through onViewChanged; the next paint has RenderTile fetch the new
 * view. While a drag lasts, the overlay XORs its shape over the picture without rendering again,
 * which works only if each shape is drawn exactly twice.
 */
#include "JobViewFrame.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariant>
#include <cstdlib>
#include <algorithm>
#include <memory>

#include "ViewerSuites.h"
#include "zrw_suites.h"

using namespace qQXADM;

// ------------------------------------------------------------------ overlay

void JobViewOverlay::Reset() {
  // The shapes on screen move to the previous lists so that the next Flush can erase them. Callers
  // use the order Reset, AddRect or AddLine, Flush; Reset followed directly by Flush just removes
  // the shapes.
  resetPending_ = true;
  dirty_ = false;
  previousRects_ = rects_;
  previousLines_ = lines_;
  // Shapes already on screen need a repaint even when no new one is added; with nothing shown,
  // dirty_ stays false and the next Flush paints nothing.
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
    // The attribute keeps Qt from filling the background before this paint, so the old shapes are
    // still there for XOR to cancel. repaint() paints before it returns, so drawing_ is true for
    // just this one paint.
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
  // White XORed with a pixel inverts it, and a second pass restores it: 0x20 becomes 0xDF, then
  // 0x20 again. No copy of the covered pixels is needed.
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
    // A full paint has just replaced what was on screen, so the old shapes are gone already; kept
    // in the lists, they would be drawn back by the next flush.
    previousRects_.clear();
    previousLines_.clear();
  }
  draw(rects_, lines_);
  painter.restore();
}

// ------------------------------------------------------------------ frame

JobViewFrame::JobViewFrame(QXADM_ItemParent* parent) : QXADM_CustomItem(parent) {
  // Named for the host's tools, which find the job view to draw it into a picture of their own.
  setObjectName(QStringLiteral("JobView"));
  // With StrongFocus a click or Tab gives the frame the key events that the space bar needs. It
  // starts hidden because no job is loaded yet.
  setFocusPolicy(Qt::StrongFocus);
  hide();
}

JobViewFrame::~JobViewFrame() = default;

// Divides the widget's device pixel ratio by the host view's scale: 2 against 1 gives 2, equal
// values give 1. A scale of zero or less falls back to 1 instead of being divided by.
double JobViewFrame::HostZoomCorrection() {
  // The host's first document view and its screen scale factor; without one the zoom stands.
  if (!sAIDocumentViewSuite || !sAIUserSuite) return 1;
  AIDocumentViewHandle view = nullptr;
  if (sAIDocumentViewSuite->GetNthDocumentView(0, &view) || !view) return 1;
  const double scale = sAIUserSuite->GetViewScaleFactor(view);
  return scale > 0 ? devicePixelRatioF() / scale : 1;
}

// The size and the correction go in first, because the geometry fits the rectangle to them.
// Nothing is repainted here: ShowRect adds that, and direct callers call Invalidate themselves.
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

// Must run after the widget has its new bounds, since it reads width() and height().
void JobViewFrame::KeepZoom() {
  geometry_.SetWidgetSize(width(), height());
  geometry_.SetZoomCorrection(HostZoomCorrection());
  geometry_.KeepZoom();
}

// The point is in job units, so a caller with a mouse position converts it first, as
// ZoomInTool::MouseUp does.
void JobViewFrame::ZoomInAt(double x, double y) {
  geometry_.ZoomInAt(x, y);
  Invalidate();
}

void JobViewFrame::PanBy(double dx, double dy) {
  geometry_.PanBy(dx, dy);
  Invalidate();
}

// A size of -1 matches no widget, so the next paint renders again even if the view is the same.
// That matters when the picture changes but the rectangle does not, for example with another dot
// gain curve.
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
  // The factors are widened before they are multiplied, so a large widget does not overflow int.
  // The zero fill gives a black picture when there is no kernel to render one.
  std::vector<ASUInt32> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (gQuorSuite && gQuorSuite->RenderArea) {
    // The kernel's rectangle lists left and right before top and bottom, while a JobRect is
    // initialised as top, bottom, left, right.
    const QuorDocRect area{view.left, view.right, view.top, view.bottom};
    gQuorSuite->RenderArea(0, h, 0, w, &area, pixels.data());
    ++renders_;
  }
  QApplication::restoreOverrideCursor();
  // The image only borrows the vector's memory, at w * 4 bytes a row (1200 for a width of 300).
  // The vector is freed on return, hence the copy.
  const QImage image(reinterpret_cast<const uchar*>(pixels.data()), w, h, w * 4, QImage::Format_RGB32);
  preview_ = QPixmap::fromImage(image.copy());  // the pixmap owns its pixels
  // The job area of the cached picture (millimetres: left, right, top, bottom), for whoever
  // compares a picture of the widget with the kernel's.
  setProperty("jobArea", QVariantList{view.left, view.right, view.top, view.bottom});
  return true;
}

void JobViewFrame::paintEvent(QPaintEvent* event) { Paint(event); }

void JobViewFrame::Paint(QPaintEvent* event) {
  QPainter painter(this);
  AIDocumentHandle current = nullptr;
  const bool shown =
      sAIDocumentSuite && sAIDocumentSuite->GetDocument(&current) == kNoErr && current && current == jobDocument_;
  if (!shown) {
    // Qt allows one active painter on a widget, so this one ends before the default painting
    // starts and the overlay gets its own.
    painter.end();
    DefaultPaint(event);  // never a preview of another document
    QPainter overlay(this);
    overlay_.Draw(overlay);
    return;
  }
  // Drawing the preview during a flush would wipe the old shapes, and the erasing XOR would then
  // bring them back.
  if (!overlay_.Drawing()) DrawPreview(painter);
  overlay_.Draw(painter);
}

void JobViewFrame::DrawPreview(QPainter& painter) {
  const qreal ratio = devicePixelRatioF();
  const QRect logical = rect();
  // Rendering uses device pixels: 400 logical pixels at a ratio of 1.5 ask for 600, which are
  // drawn back into the 400.
  const int dw = static_cast<int>(logical.width() * ratio), dh = static_cast<int>(logical.height() * ratio);
  if (RenderTile(geometry_.View(), dw, dh)) painter.drawPixmap(logical, preview_, preview_.rect());
}

// ------------------------------------------------------------------ navigation

namespace {
bool gPreviousCtrl = false, gPreviousAlt = false;  // shared by the views of the process
// The start value equals none of the ids the tools pass, so the first UseCursor call takes effect.
int gCursor = -1;
}  // namespace

int JobViewFrame::CursorInEffect() { return gCursor; }

// The tools call this on every mouse move, so an unchanged id returns early. The last two
// arguments are the hot spot: 11, 11 for the pan cursor and 8, 8 for the others.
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

ToolBase* JobViewFrame::Current() const {
  auto* self = const_cast<JobViewFrame*>(this);
  if (tool_ == kZoomOutTool) return &self->zoomOut_;
  if (tool_ == kPanTool) return &self->pan_;
  return &self->zoomIn_;
}

// tool_ is set before Current() is asked, so Activate reaches the new tool. Activate also runs
// when the same tool is chosen again, which refreshes the cursor.
void JobViewFrame::SelectTool(Tool tool, const JobViewInput& input) {
  tool_ = tool;
  if (tool != kZoomInTool) zoomIn_.Deactivate();
  if (tool != kPanTool) pan_.Deactivate();
  Current()->Activate(input);
}

// Works out the keys held, lets a change of space pick the tool, passes the event to the tool, and
// only then reacts to a change of Control or Alt alone. A key counts as held if either the record
// or the key listener says so.
int JobViewFrame::HandleInput(const JobViewInput& in) {
  const bool ctrl = (in.state & 0x40) || (listenerState_ & 0x40);
  const bool alt = (in.state & 0x80) || (listenerState_ & 0x80);
  const bool modifierChanged = ctrl != gPreviousCtrl || alt != gPreviousAlt;
  gPreviousCtrl = ctrl;
  gPreviousAlt = alt;
  // Space is held when the record says so (a space press, or a state with space that is not the
  // space release itself) or when the key listener's last state has it: the host may hold the
  // focus while space is down.
  const bool recordSpace = in.kind == 5 || (in.kind != -5 && (in.state & 0x200));
  const bool space = recordSpace || (listenerState_ & 0x200);
  bool toolChanged = false;
  // With space pressed, Control gives zoom in, Control and Alt give zoom out, and space alone
  // gives pan; Alt without Control keeps the tool. This comes before the event is passed on, so a
  // press that arrives with the new key state already goes to the new tool.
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
      Current()->MouseDown(in);
      break;
    case 4:
      SelectTool(kZoomOutTool, in);
      break;
    // The right press only selected the zoom-out tool, which does its work on release. MouseUp
    // therefore has to come before the switch back to zooming in.
    case -4:
      Current()->MouseUp(in);
      SelectTool(kZoomInTool, in);
      break;
    case -2:
      Current()->MouseUp(in);
      break;
    case 1:
      Current()->MouseDrag(in);
      break;
    case -1:
      Current()->MouseMove(in);
      break;
    default:
      break;
  }
  // Skipped when space has just picked a tool. Otherwise Alt alone gives zoom out, neither Alt nor
  // space gives zoom in, and letting go of Control while space is held goes back to pan.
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

// ---- the zoom-in tool

void ZoomInTool::MouseDown(const JobViewInput& in) {
  if (!view_->BelowZoomLimit()) return;
  startX_ = in.x;
  startY_ = in.y;
  dragging_ = true;
  view_->UseCursor(16204);
}

void ZoomInTool::MouseDrag(const JobViewInput& in) {
  if (!view_->BelowZoomLimit()) return;
  // A drag can reach this tool without a press, when a key selects it while the button is down;
  // the current point then becomes the start.
  if (!dragging_) {
    startX_ = in.x;
    startY_ = in.y;
    dragging_ = true;
  }
  JobViewOverlay& overlay = view_->overlay_;
  overlay.Reset();
  // The corners are sorted so that a drag may run in any direction: from (50, 40) to (20, 90)
  // gives 20, 40, 50, 90.
  overlay.AddRect(std::min(startX_, in.x), std::min(startY_, in.y), std::max(startX_, in.x), std::max(startY_, in.y));
  overlay.Flush();
}

void ZoomInTool::MouseUp(const JobViewInput& in) {
  // The rubber band is removed before the limit is tested, so it does not stay on screen when the
  // method returns early.
  view_->overlay_.Reset();
  view_->overlay_.Flush();
  if (!view_->BelowZoomLimit()) return;
  dragging_ = false;
  const JobViewGeometry& g = view_->geometry_;
  // Only a release on the very pixel of the press is a click; a move of one pixel already counts
  // as a rectangle.
  if (in.x == startX_ && in.y == startY_) {
    view_->ZoomInAt(g.ToJobX(in.x), g.ToJobY(in.y));
  } else {
    const double x0 = g.ToJobX(startX_), x1 = g.ToJobX(in.x);
    const double y0 = g.ToJobY(startY_), y1 = g.ToJobY(in.y);
    view_->ShowRect({std::min(y0, y1), std::max(y0, y1), std::min(x0, x1), std::max(x0, x1)});
  }
  view_->ComputeZoom();
  view_->Changed();
}

void ZoomInTool::MouseMove(const JobViewInput&) {
  if (view_->BelowZoomLimit()) view_->UseCursor(16204);
}

void ZoomInTool::Activate(const JobViewInput& in) {
  if (view_->BelowZoomLimit()) {
    view_->UseCursor(16204);
    // 0x04 is the left button: if it is down when the tool takes over, a drag starts at this
    // point.
    if (in.state & 0x04) MouseDrag(in);
  } else {
    view_->UseCursor(-4);
  }
}

// ---- the zoom-out tool

void ZoomOutTool::MouseDown(const JobViewInput&) { view_->UseCursor(16205); }

void ZoomOutTool::MouseDrag(const JobViewInput&) {}

// Centres a view of twice the width and height on the point. A view 100 wide clicked at x = 40
// becomes -60 to 140, which is 200 wide. The extents are copied before ShowRect, because v refers
// to the rectangle that ShowRect replaces.
void ZoomOutTool::MouseUp(const JobViewInput& in) {
  const JobViewGeometry& g = view_->geometry_;
  const double x = g.ToJobX(in.x), y = g.ToJobY(in.y);
  const JobRect& v = g.View();
  const double hx = v.right - v.left, hy = v.bottom - v.top;  // each half extent: the whole one
  view_->ShowRect({y - hy, y + hy, x - hx, x + hx});
  view_->ComputeZoom();
  view_->Changed();
  view_->UseCursor(16205);
}

void ZoomOutTool::MouseMove(const JobViewInput&) { view_->UseCursor(16205); }

void ZoomOutTool::Activate(const JobViewInput&) { view_->UseCursor(16205); }

// ---- the pan tool

void PanTool::MouseDown(const JobViewInput& in) {
  startX_ = in.x;
  startY_ = in.y;
  dragging_ = true;
  view_->UseCursor(16207);
}

void PanTool::MouseDrag(const JobViewInput& in) {
  if (!dragging_) {
    startX_ = in.x;
    startY_ = in.y;
    dragging_ = true;
  }
  JobViewOverlay& overlay = view_->overlay_;
  overlay.Reset();
  overlay.AddLine(startX_, startY_, in.x, in.y);
  overlay.Flush();
}

void PanTool::MouseUp(const JobViewInput& in) {
  dragging_ = false;
  view_->overlay_.Reset();
  view_->overlay_.Flush();
  const JobViewGeometry& g = view_->geometry_;
  // Start minus end: a drag to the right moves the view to the left, so the picture goes with the
  // mouse.
  view_->PanBy(g.ToJobX(startX_) - g.ToJobX(in.x), g.ToJobY(startY_) - g.ToJobY(in.y));
  view_->Changed();
}

void PanTool::MouseMove(const JobViewInput&) { view_->UseCursor(16207); }

void PanTool::Activate(const JobViewInput&) {
  view_->UseCursor(16207);
  // Forgets a drag begun earlier, so the next one starts from its own point.
  dragging_ = false;
}

uint32_t JobViewFrame::Flags(int kind, int, int) const {
  uint32_t state = Modifiers() | Buttons();
  // Qt's modifiers do not include space, so the remembered state supplies it. The space release is
  // left out, or it would look as if space were still held.
  if (space_ && kind != -5) state |= 0x200;
  return state;
}

void JobViewFrame::OnModifierKeys(uint32_t flags) {
  listenerState_ = flags;
  const QPoint p = mapFromGlobal(QCursor::pos());
  const bool left = QApplication::mouseButtons() & Qt::LeftButton;
  // A made-up mouse move lets the tool and cursor change at once, without waiting for the mouse.
  // HandleInput also reads listenerState_, which is why that is stored first.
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
  // Only the left button makes a drag; a move with the right or middle button down is a plain
  // move.
  const int kind = (e->buttons() & Qt::LeftButton) ? 1 : -1;
  HandleInput({kind, Flags(kind, 0, 0), e->pos().x(), e->pos().y()});
}

void JobViewFrame::OnMouseDoubleClick(QMouseEvent* e) {
  HandleInput({1000, Flags(1000, 0, 0), e->pos().x(), e->pos().y()});
}

void JobViewFrame::OnKeyPress(QKeyEvent* e) {
  // A key held down repeats its press and release events; skipping the repeats leaves one press
  // and one release.
  if (e->key() != Qt::Key_Space || e->isAutoRepeat()) return;
  const QPoint p = mapFromGlobal(QCursor::pos());
  HandleInput({5, Flags(5, 0, 0) | 0x200, p.x(), p.y()});
}

void JobViewFrame::OnKeyRelease(QKeyEvent* e) {
  if (e->key() != Qt::Key_Space || e->isAutoRepeat()) return;
  const QPoint p = mapFromGlobal(QCursor::pos());
  HandleInput({-5, Flags(-5, 0, 0) & ~0x200u, p.x(), p.y()});
}
