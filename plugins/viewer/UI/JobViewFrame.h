// The job view: the separation preview of the document last loaded into the kernel. It keeps
// its view rectangle in job units, has the kernel render exactly the visible area into one
// 32-bit pixel buffer of the widget's size in device pixels, keeps that picture until the view
// or the size changes, and draws the navigation tools' rubber band over it with XOR.
#pragma once

#include <QPixmap>
#include <vector>

#include "JobViewGeometry.h"
#include "qxadm/qxadm_containers.h"
#include "qxhost/ai_types.h"

#include <functional>

class JobViewFrame;

// One input of the job view: kind (2 left press, -2 left release, 4 right press, -4 right
// release, 3 / -3 middle, 1 move with the left button down, -1 move without it, 1000 double
// click, 5 / -5 space key press and release), the state flags (left 4, middle 8, right 16,
// Shift 32, Control 64, Alt 128, space 512) and the position in logical widget pixels.
struct JobViewInput {
  int kind = -1;
  uint32_t state = 0;
  int x = 0, y = 0;
};

// XOR shapes over the cached picture: the previous ones are drawn again to erase them.
class JobViewOverlay {
 public:
  explicit JobViewOverlay(JobViewFrame* owner) : owner_(owner) {}
  void Reset();
  void AddRect(int left, int top, int right, int bottom);
  void AddLine(int x0, int y0, int x1, int y1);
  // Repaints only the shapes (the preview is not drawn again).
  void Flush();
  void Draw(class QPainter& painter);
  bool Drawing() const { return drawing_; }
  size_t RectCount() const { return rects_.size(); }

 private:
  struct Rect {
    int left, top, right, bottom;
  };
  struct Line {
    int x0, y0, x1, y1;
  };
  JobViewFrame* owner_;
  bool resetPending_ = false, drawing_ = false, dirty_ = false;
  std::vector<Rect> rects_, previousRects_;
  std::vector<Line> lines_, previousLines_;
};

// A navigation tool of the job view. The operations are called by the view with the input
// record; Deactivate is empty in the three tools.
class ToolBase {
 public:
  explicit ToolBase(JobViewFrame* view) : view_(view) {}
  virtual ~ToolBase() = default;
  virtual void MouseDown(const JobViewInput& in) = 0;
  virtual void MouseUp(const JobViewInput& in) = 0;
  virtual void MouseDrag(const JobViewInput& in) = 0;
  virtual void MouseMove(const JobViewInput& in) = 0;
  virtual void Activate(const JobViewInput& in) = 0;
  virtual void Deactivate() {}

 protected:
  JobViewFrame* view_;
};

// Click: zoom in by 2 at the point; drag: zoom to the rectangle (drawn while dragging). Only
// below the zoom limit.
class ZoomInTool : public ToolBase {
 public:
  using ToolBase::ToolBase;
  void MouseDown(const JobViewInput& in) override;
  void MouseUp(const JobViewInput& in) override;
  void MouseDrag(const JobViewInput& in) override;
  void MouseMove(const JobViewInput& in) override;
  void Activate(const JobViewInput& in) override;
  bool Dragging() const { return dragging_; }

 private:
  int startX_ = 0, startY_ = 0;
  bool dragging_ = false;
};

// Click (on the release): zoom out by 2 around the point. A drag draws nothing.
class ZoomOutTool : public ToolBase {
 public:
  using ToolBase::ToolBase;
  void MouseDown(const JobViewInput& in) override;
  void MouseUp(const JobViewInput& in) override;
  void MouseDrag(const JobViewInput& in) override;
  void MouseMove(const JobViewInput& in) override;
  void Activate(const JobViewInput& in) override;
};

// Drag: a line shows the drag; the release moves the view so the picture follows the mouse.
class PanTool : public ToolBase {
 public:
  using ToolBase::ToolBase;
  void MouseDown(const JobViewInput& in) override;
  void MouseUp(const JobViewInput& in) override;
  void MouseDrag(const JobViewInput& in) override;
  void MouseMove(const JobViewInput& in) override;
  void Activate(const JobViewInput& in) override;
  bool Dragging() const { return dragging_; }

 private:
  int startX_ = 0, startY_ = 0;
  bool dragging_ = false;
};

class JobViewFrame : public qQXADM::QXADM_CustomItem {
 public:
  explicit JobViewFrame(qQXADM::QXADM_ItemParent* parent);
  ~JobViewFrame() override;

  JobViewGeometry& Geometry() { return geometry_; }
  // Fits the rectangle to the widget (see JobViewGeometry) with the host view's zoom correction.
  void SetViewRect(const JobRect& r);
  void ShowRect(const JobRect& r) {
    SetViewRect(r);
    Invalidate();
  }
  double ComputeZoom();
  void SetZoom(double zoom);
  void KeepZoom();
  void ZoomInAt(double x, double y);
  void PanBy(double dx, double dy);

  // Drops the cached picture and schedules a repaint.
  void Invalidate() override;
  // The host document the loaded job was made from; the view shows nothing for another one.
  void SetJobDocument(AIDocumentHandle document) { jobDocument_ = document; }
  AIDocumentHandle JobDocument() const { return jobDocument_; }

  // Renders the view (left, right, top, bottom) into the cache at the device size; true when
  // the cache holds the picture (rendered now or before).
  bool RenderTile(const JobRect& view, int deviceWidth, int deviceHeight);
  const QPixmap& Preview() const { return preview_; }
  // The cached picture of the visible area (rendered first when the view or size changed),
  // drawn over the whole widget.
  void DrawPreview(class QPainter& painter);
  // One paint of the widget: the plain background unless the host's current document is the
  // job's, else the cached picture (not during an overlay-only paint); the overlay in every case.
  virtual void Paint(QPaintEvent* event);

  // Navigation: the zoom-in tool (click zooms by 2, a drag zooms to its rectangle), the zoom-out
  // tool (click zooms out by 2) and the pan tool, chosen by the space, Control and Alt keys and
  // the right button. Returns 1 (handled).
  enum Tool { kZoomInTool, kZoomOutTool, kPanTool };
  int HandleInput(const JobViewInput& input);
  void SelectTool(Tool tool, const JobViewInput& input);
  Tool CurrentTool() const { return tool_; }
  ToolBase* Current() const;
  // The key listener's modifier flags (0x20 Shift, 0x40 Control, 0x80 Alt, 0x200 space).
  void OnModifierKeys(uint32_t flags);
  // After a tool changed the view: the zoom section and the host's view follow.
  std::function<void()> onViewChanged;
  // The cursor last set (16204 zoom in, 16205 zoom out, 16207 pan, -4 arrow).
  static int CursorInEffect();
  JobViewOverlay& Overlay() { return overlay_; }
  int RenderCount() const { return renders_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void OnMousePress(QMouseEvent* e) override;
  void OnMouseRelease(QMouseEvent* e) override;
  void OnMouseMove(QMouseEvent* e) override;
  void OnMouseDoubleClick(QMouseEvent* e) override;
  void OnKeyPress(QKeyEvent* e) override;
  void OnKeyRelease(QKeyEvent* e) override;

 private:
  double HostZoomCorrection();
  friend class ZoomInTool;
  friend class ZoomOutTool;
  friend class PanTool;
  void UseCursor(int id);
  void Changed();
  uint32_t Flags(int kind, int x, int y) const;
  bool BelowZoomLimit() const { return geometry_.Zoom() < 1499.9999; }
  Tool tool_ = kZoomInTool;
  uint32_t listenerState_ = 0;
  bool space_ = false;
  ZoomInTool zoomIn_{this};
  ZoomOutTool zoomOut_{this};
  PanTool pan_{this};
  JobViewGeometry geometry_;
  AIDocumentHandle jobDocument_ = nullptr;
  JobRect cachedView_{-1, -1, -1, -1};
  int cachedWidth_ = -1, cachedHeight_ = -1;
  QPixmap preview_;
  JobViewOverlay overlay_{this};
  int renders_ = 0;
};
