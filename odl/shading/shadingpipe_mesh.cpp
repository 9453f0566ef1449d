// The mesh accumulator of one shading expansion and the clip path of its pieces' outlines.
#include <cmath>
#include <stdexcept>

#include "odl/odl_baseclass.h"
#include "shadingpipe_mesh.h"

// Copies n entries from colorants but keeps next as a bare pointer. scale_ is the number of
// integer units in one device unit, about 423.33 at a resolution of 600. With flatness at one
// 480th of the resolution, linesPerInch_ stays at 180; at 300, where flatness is held at 1, it is
// 112.5.
Mesh::Mesh(int32_t kind, ODL_TBase* next, int32_t n, const int32_t* colorants, double resolution, double flatness)
    : kind_(kind),
      next_(next),
      n_(n),
      colorants_(colorants, colorants + n),
      scale_(254000.0 / resolution),
      linesPerInch_(resolution * 1.5 / (4 * flatness)) {}

namespace {
// Device coordinates in integer units: truncation toward zero; coordinates beyond the integer
// range are held at its ends.
int32_t Units(double v, double scale) {
  const double u = std::trunc(v * scale);
  // The negated comparison also catches NaN, which ends up at the lower limit instead of reaching
  // an undefined cast. At a resolution of 600, 1 becomes 423 and -1 becomes -423.
  if (!(u > -2147483647.0)) return -2147483647;
  if (!(u < 2147483647.0)) return 2147483647;
  return static_cast<int32_t>(u);
}
}  // namespace

void Mesh::SetVisible(const double box[4]) {
  // The corners may come in any order. Rounding outward to whole device units keeps a partly
  // visible edge pixel inside the box.
  visible_[0] = Units(std::floor(std::fmin(box[0], box[2])), scale_);
  visible_[1] = Units(std::floor(std::fmin(box[1], box[3])), scale_);
  visible_[2] = Units(std::ceil(std::fmax(box[0], box[2])), scale_);
  visible_[3] = Units(std::ceil(std::fmax(box[1], box[3])), scale_);
}

int32_t Mesh::DefineVertex(double x, double y, const double* values) {
  auto units = [this](double v) { return Units(v, scale_); };
  const int32_t X = units(x), Y = units(y);
  // The bounds start inverted, so the first vertex sets all four. Every defined vertex widens
  // them, whether or not a piece uses it.
  bounds_[0] = std::min(bounds_[0], X);
  bounds_[1] = std::min(bounds_[1], Y);
  bounds_[2] = std::max(bounds_[2], X);
  bounds_[3] = std::max(bounds_[3], Y);
  x_.push_back(X);
  y_.push_back(Y);
  // Exactly n_ values are read and appended, which keeps VertexValue's index i * n_ + k in step
  // with x_ and y_.
  values_.insert(values_.end(), values, values + n_);
  return static_cast<int32_t>(x_.size() - 1);
}

int32_t Mesh::DefineQuad(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (kind_ != 1) throw std::logic_error("Mesh::DefineQuad: not a quad mesh.");
  // The indexes are stored unchecked and have to be ones that DefineVertex returned.
  quads_.insert(quads_.end(), {a, b, c, d});
  return static_cast<int32_t>(quads_.size() / 4 - 1);
}

int32_t Mesh::DefineTriangle(int32_t a, int32_t b, int32_t c) {
  if (kind_ != 0) throw std::logic_error("Mesh::DefineTriangle: not a triangle mesh.");
  triangles_.insert(triangles_.end(), {a, b, c});
  return static_cast<int32_t>(triangles_.size() / 3 - 1);
}

MeshClip::MeshClip(ODL_TBase* next, const double* box, bool vector) : target_(next), next_(next), vector_(vector) {
  LineartHints hints = {{0, 0, 0, 0}, 0, ODL_CONSUME_NZW_CLIP, ODL_REUSE_NEVER, 0, vector ? 1 : 0};
  if (box) {
    for (int i = 0; i < 4; ++i) hints.box[i] = box[i];
    hints.boxPresent = 1;
  }
  // The object is opened at once and stays open for the contours. State 1 means open, 2 clip
  // active, 3 ended.
  id_ = target_->ObjectLineart(0, 0, 0, &hints);
  state_ = 1;
}

void MeshClip::DefineTriangle(double x0, double y0, double x1, double y1, double x2, double y2) {
  target_->Moveto(x0, y0);
  // The sign of the cross product gives the winding, and a negative one swaps the last two
  // corners. All triangles then wind the same way, and overlapping ones cannot cancel under the
  // nonzero rule. (0, 0), (0, 1), (1, 0) gives -1 and is sent as first, third, second.
  if ((x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0) >= 0) {
    target_->Lineto(x1, y1);
    target_->Lineto(x2, y2);
  } else {
    target_->Lineto(x2, y2);
    target_->Lineto(x1, y1);
  }
  target_->ClosePath();
}

namespace {

struct Pt {
  double x, y;
};
Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(double k, Pt a) { return {k * a.x, k * a.y}; }

// The parameter of X along U -> V on the axis where the segment is longer.
double Along(Pt x, Pt u, Pt v) {
  // Using the longer axis avoids a zero divisor when the segment is parallel to an axis; U and V
  // must differ.
  return std::fabs(v.x - u.x) > std::fabs(v.y - u.y) ? (x.x - u.x) / (v.x - u.x) : (x.y - u.y) / (v.y - u.y);
}

// The intersection of the lines through a, b and through c, d.
Pt Intersect(Pt a, Pt b, Pt c, Pt d) {
  const Pt r = b - a, s = d - c;
  // Zero when the lines are parallel, so callers use this only where the corner turns rule that
  // out.
  const double den = r.x * s.y - r.y * s.x;
  const double t = ((c.x - a.x) * s.y - (c.y - a.y) * s.x) / den;
  return a + t * r;
}

}  // namespace

void MeshClip::DefineQuad(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
  const Pt corners[4] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
  int sign[4];
  int z = 0, p = 0, m = 0;
  for (int k = 0; k < 4; ++k) {
    const Pt prev = corners[k] - corners[(k + 3) % 4], next = corners[(k + 1) % 4] - corners[k];
    const double w = prev.x * next.y - prev.y * next.x;
    // The sign of the turn at each corner: one negative turn means a corner that points inward,
    // two mean that the outline crosses itself.
    sign[k] = w == 0 ? 0 : w > 0 ? 1 : -1;
    z += sign[k] == 0;
    p += sign[k] > 0;
    m += sign[k] < 0;
  }
  int order[4] = {0, 1, 2, 3};
  // When negative turns prevail the quad is walked backwards as 0, 3, 2, 1 with all signs flipped,
  // so one and three become three and one. After this m is at most 2.
  if (p < m) {
    for (int& s : sign) s = -s;
    std::swap(p, m);
    order[1] = 3;
    order[3] = 1;
  }
  if (m < 0 || m > 2) throw std::logic_error("MeshClip::DefineQuad: got strange value for negSign.");
  auto at = [&](int i) { return corners[order[(i % 4 + 4) % 4]]; };
  auto signAt = [&](int i) { return sign[order[(i % 4 + 4) % 4]]; };
  auto move = [this](Pt a) { target_->Moveto(a.x, a.y); };
  auto line = [this](Pt a) { target_->Lineto(a.x, a.y); };
  auto quadratic = [this](Pt s, Pt t, Pt k) {
    // Raises a quadratic curve with control point k to a cubic: with s = 0, k = 3 and t = 6 the
    // inner controls are 2 and 4.
    const Pt c1 = (1.0 / 3) * s + (2.0 / 3) * k, c2 = (1.0 / 3) * t + (2.0 / 3) * k;
    target_->Curveto(c1.x, c1.y, c2.x, c2.y, t.x, t.y);
  };
  if (m == 0) {
    move(at(0));
    for (int i = 1; i < 4; ++i) line(at(i));
    target_->ClosePath();
    return;
  }
  if (m == 1) {
    int r = 0;
    while (signAt(r + 2) != -1) ++r;
    // Q is the inward corner. The bilinear image bulges past it, so the outline leaves the edges
    // at E and F and follows a parabola whose control point is Q.
    const Pt A = at(r), B = at(r + 1), Q = at(r + 2), D = at(r + 3);
    move(A);
    line(B);
    if (z == 0) {
      // For A (0, 0), B (4, 0), Q (1, 1), D (0, 4), X is (0, 4/3), a third of the way along A-D.
      // That puts E a third along B-Q at (3, 1/3) and, by symmetry, F at (1/3, 3).
      const Pt X = Intersect(A, D, B, Q);
      const Pt E = B + Along(X, A, D) * (Q - B);
      const Pt Y = Intersect(A, B, D, Q);
      const Pt F = D + Along(Y, A, B) * (Q - D);
      line(E);
      quadratic(E, F, Q);
      line(D);
    } else if (z == 1 && signAt(r + 1) == 0) {
      // A, B and Q lie on one line, so the parabola starts at B itself and only its end on D-Q has
      // to be found.
      const Pt E = D + Along(Q, A, B) * (Q - D);
      quadratic(B, E, Q);
      line(D);
    } else if (z == 1) {
      // The mirrored case: Q, D and A lie on one line and the curve ends at D.
      const Pt E = B + Along(Q, A, D) * (Q - B);
      line(E);
      quadratic(E, D, Q);
    } else {
      quadratic(B, D, Q);
    }
    target_->ClosePath();
    return;
  }
  int r = 0;
  // Rotates the corners so that A and D turn positively, B and Q negatively. A-B and Q-D are then
  // the two edges that cross, at X.
  if (signAt(0) == signAt(1)) r = 1;
  if (signAt(r) == -1) r += 2;
  const Pt A = at(r), B = at(r + 1), Q = at(r + 2), D = at(r + 3);
  const Pt X = Intersect(A, B, Q, D);
  const double tAB = Along(X, A, B), tDQ = Along(X, D, Q);
  const Pt M = A + tDQ * (B - A), N = D + tAB * (Q - D);
  move(A);
  // With equal parameters the fold shrinks to the point X and leaves two triangles. Edge B-Q is
  // walked from Q to B so that both wind the same way; otherwise the path's loops would have
  // opposite directions.
  if (tAB == tDQ) {
    line(X);
    line(Q);
    line(B);
    line(X);
  } else if (tDQ > tAB) {
    // M lies past X towards B and N lies between D and X, so the curve comes after the far lobe.
    // In the other branch M comes before X, and the curve is drawn first.
    line(X);
    line(Q);
    line(B);
    line(M);
    quadratic(M, N, X);
  } else {
    line(M);
    quadratic(M, N, X);
    line(Q);
    line(B);
    line(X);
  }
  line(D);
  target_->ClosePath();
}

void MeshClip::Close() {
  target_->NZWClip();
  if (id_ > 0) {
    target_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id_));
    // Clearing the id keeps End from flushing the object a second time.
    id_ = 0;
  }
  state_ = 2;
}

void MeshClip::End() {
  // A path that was never closed is ended without rendering and leaves no clip to pop. State 3 and
  // the cleared id make a second call do nothing.
  if (state_ == 1)
    target_->Render(ODL_NO_RENDER);
  else if (state_ == 2)
    next_->PopClip();
  if (id_ > 0) target_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id_));
  id_ = 0;
  state_ = 3;
}
