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

  // Navigation: the zoom-in tool (click zooms by 2, a drag zooms to its rectangle), the zoom-out
  // tool (click zooms out by 2) and the pan tool, chosen by the space, Control and Alt keys and
  // the right button. Returns 1 (handled).
  enum Tool { kZoomInTool, kZoomOutTool, kPanTool };
  int HandleInput(const JobViewInput& input);
  void SelectTool(Tool tool, const JobViewInput& input);
  Tool CurrentTool() const { return tool_; }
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
  void MouseDown(const JobViewInput& in);
  void MouseUp(const JobViewInput& in);
  void MouseDrag(const JobViewInput& in);
  void MouseMove(const JobViewInput& in);
  void Activate(const JobViewInput& in);
  void UseCursor(int id);
  void Changed();
  uint32_t Flags(int kind, int x, int y) const;
  bool BelowZoomLimit() const { return geometry_.Zoom() < 1499.9999; }
  Tool tool_ = kZoomInTool;
  uint32_t listenerState_ = 0;
  bool space_ = false;
  int startX_ = 0, startY_ = 0;
  bool dragging_ = false;
  JobViewGeometry geometry_;
  AIDocumentHandle jobDocument_ = nullptr;
  JobRect cachedView_{-1, -1, -1, -1};
  int cachedWidth_ = -1, cachedHeight_ = -1;
  QPixmap preview_;
  JobViewOverlay overlay_{this};
  int renders_ = 0;
};
