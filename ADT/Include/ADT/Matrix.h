// 2-D affine matrices of the geometry library: (x, y) -> (a x + c y + tx, b x + d y + ty).
#pragma once

namespace ADT {

// sqrt(x^2 + y^2) without overflow (four Moler-Morrison rounds).
double Pythag(double x, double y);
// Cosine and sine, exact at the quarter turns (within 1e-7 of 0, pi/2, pi, 3pi/2 after
// reduction into [0, 2pi]).
void CosSin(double angle, double& cosine, double& sine);

struct TMatrix {
  double tx = 0.0, ty = 0.0, a = 1.0, b = 0.0, c = 0.0, d = 1.0;

  // This matrix followed by n.
  TMatrix Concat(const TMatrix& n) const;
  void PostMultiply(const TMatrix& n) { *this = Concat(n); }
  // The inverse; a copy of this matrix when the determinant is exactly 0.
  TMatrix Invert() const;
  double Determinant() const { return a * d - b * c; }
  bool IsSingular() const;
  bool IsMirrored() const { return a * d - b * c < 0; }
  bool IsIdentity() const;
  void Scale(double sx, double sy);
  void Translate(double dx, double dy) {
    tx += dx;
    ty += dy;
  }
  double UniformScale() const;
  double XScale() const;
  double YScale() const;
  void ScaleRange(double& minScale, double& maxScale) const;
  double MinScale() const;
  double MaxScale() const;
  double RowProjection() const;
  double RowProjectionOffset() const { return RowProjection() + tx; }
  double NormalizeAxes();
  static TMatrix Rotation(double angle);

  void Apply(double& x, double& y) const {
    double nx = a * x + c * y + tx;
    y = b * x + d * y + ty;
    x = nx;
  }
  // Linear part only (for direction vectors).
  void ApplyLinear(double& x, double& y) const {
    double nx = a * x + c * y;
    y = b * x + d * y;
    x = nx;
  }
  friend bool operator==(const TMatrix&, const TMatrix&) = default;
};

}  // namespace ADT
