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

class JobViewFrame;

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
  JobViewOverlay& Overlay() { return overlay_; }
  int RenderCount() const { return renders_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double HostZoomCorrection();
  JobViewGeometry geometry_;
  AIDocumentHandle jobDocument_ = nullptr;
  JobRect cachedView_{-1, -1, -1, -1};
  int cachedWidth_ = -1, cachedHeight_ = -1;
  QPixmap preview_;
  JobViewOverlay overlay_{this};
  int renders_ = 0;
};
