// The coordinate model of the job view: a view rectangle in job units (millimetres from the
// page's top-left corner, vertical axis down) fitted to the widget's aspect ratio, the linear
// mapping between widget pixels and job units, and the zoom shared with the host's document
// view (1.0 = 100 %, widget pixels per point of the visible width).
#pragma once

struct JobRect {
  double top = 0, bottom = 1, left = 0, right = 1;
  bool operator==(const JobRect&) const = default;
};

class JobViewGeometry {
 public:
  static constexpr double kMaxZoom = 1500;  // 150000 %

  // The widget's size in logical pixels and the zoom correction (device pixel ratio over the
  // host view's screen scale factor; 1 without a host view). A size change does not move the
  // view: KeepZoom adapts it.
  void SetWidgetSize(int width, int height);
  void SetZoomCorrection(double correction) { correction_ = correction; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Fits r to the widget's aspect ratio around its centre (the narrower extent is widened),
  // recomputes the zoom and clamps it to kMaxZoom.
  void SetViewRect(const JobRect& r);
  const JobRect& View() const { return view_; }
  double ComputeZoom();
  double Zoom() const { return zoom_; }
  // Scales the view around its centre so that the zoom becomes z.
  void SetZoom(double z);
  // After a size change: the view keeps its centre and the picture its scale.
  void KeepZoom();
  // Zooms in twice, centred on (x, y) in job units; moves the view by (dx, dy).
  void ZoomInAt(double x, double y);
  void PanBy(double dx, double dy);

  double ToJobX(double px) const { return px * scaleX_ + originX_; }
  double ToJobY(double py) const { return py * scaleY_ + originY_; }
  int ToPixelX(double x) const { return static_cast<int>((x - originX_) / scaleX_); }
  int ToPixelY(double y) const { return static_cast<int>((y - originY_) / scaleY_); }
  double ScaleX() const { return scaleX_; }
  double ScaleY() const { return scaleY_; }

 private:
  JobRect view_;
  double originX_ = 0, originY_ = 0, scaleX_ = 1, scaleY_ = 1, zoom_ = 0, correction_ = 1;
  int width_ = 0, height_ = 0;
};
