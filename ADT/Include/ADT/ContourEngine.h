// The contour-engine protocol: producers stream contours, one call per drawing step, through
// chains of engines that consume or forward them. Two levels: TVectorContourEngine carries
// straight segments only; TContourEngine adds cubic Bezier segments. Every drawing operation
// exists in four forms (real pair, integer pair, real point, integer point); the adapters
// implement three forms in terms of a primary one, so a concrete engine writes only that form.
//
// Grammar: Start(open) MoveTo (LineTo|CurveTo|SegmentId|TangentTo)* (EndOpen|EndClose), repeated.
// Engines never own the engines they forward to.
#pragma once

#include <cstdint>
#include <climits>

#include "ADT/Point.h"

namespace ADT {

// real -> integer: value × scale rounded half away from zero. Values outside the 32-bit range
// are outside the protocol's contract; they are clamped (NaN gives 0) so that the conversion
// itself is always defined.
inline std::int32_t RealToInt(double real, double scale) {
  // The product is computed in double, so the range checks below see the unclamped value even when
  // it would not fit in 32 bits.
  double v = real * scale;
  // The later cast truncates toward zero, so half a unit is first added away from zero: 2.5 at
  // scale 1 becomes 3.0 and gives 3, while -2.5 becomes -3.0 and gives -3. Zero takes the second
  // branch, becomes -0.5 and truncates back to 0.
  v = v > 0 ? v + 0.5 : v - 0.5;
  // The negated comparison is true for NaN as well as for values at or below the limit, so one
  // test catches both; v != v then tells NaN apart. Written as v <= limit, NaN would slip through
  // to the cast.
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  // This must come before the cast, because converting a double outside the target range to an
  // integer is undefined behaviour in C++. Infinity also ends here.
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}
// integer -> real: value ÷ scale.
inline double IntToReal(std::int32_t value, double scale) { return value / scale; }

// Root of both engine levels. It holds the scale and the open flag and leaves the point-carrying
// calls to derived classes; a producer that holds only this type has no way to send a curve.
class TVectorContourEngine {
 public:
  // The scale is the number of integer units in one real unit and cannot be changed afterwards. It
  // must not be zero, since the integer forms divide by it. At scale 100, real 1.25 and integer
  // 125 name the same coordinate.
  explicit TVectorContourEngine(double scale = 1.0) : fScale(scale) {}
  // Virtual, so that an engine may be deleted through a pointer to either base level.
  virtual ~TVectorContourEngine() = default;
  // Deleting the copy operations here also removes the implicit ones of derived engines, so
  // engines are handed on by reference or pointer.
  TVectorContourEngine(const TVectorContourEngine&) = delete;
  TVectorContourEngine& operator=(const TVectorContourEngine&) = delete;

  // An override that does not call this version leaves the stored flag at its previous value, and
  // IsOpen then answers for an earlier contour unless it is overridden too.
  virtual void Start(bool open) { fOpen = open; }
  // Neither end call resets the open flag, so IsOpen keeps describing the last started contour
  // until the next Start.
  virtual void EndOpen() {}
  virtual void EndClose() {}
  // Ignored by default, and none of the adapters below forwards it; an engine that passes a stream
  // on must override this to keep the ids.
  virtual void SegmentId(std::uint32_t /*id*/, bool /*forward*/) {}

  // The argument types select the unit as well as the overload: two integer literals pick the
  // integer form, so MoveTo(5, 5) on an engine of scale 100 means real 0.05, not 5. Mixing a
  // double with an integer is ambiguous and does not compile.
  virtual void MoveTo(double x, double y) = 0;
  virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
  virtual void MoveTo(const TDoublePoint& p) = 0;
  virtual void MoveTo(const TIntPoint& p) = 0;

  // Only the end of the segment is passed; an engine that needs its start has to remember the
  // point of the preceding call.
  virtual void LineTo(double x, double y) = 0;
  virtual void LineTo(std::int32_t x, std::int32_t y) = 0;
  virtual void LineTo(const TDoublePoint& p) = 0;
  virtual void LineTo(const TIntPoint& p) = 0;

  // Not pure, unlike MoveTo and LineTo: an engine without interest in tangents overrides nothing.
  // In an adapter the converted forms then reach the primary form's empty default here.
  virtual void TangentTo(double /*x*/, double /*y*/) {}
  virtual void TangentTo(std::int32_t /*x*/, std::int32_t /*y*/) {}
  virtual void TangentTo(const TDoublePoint& /*v*/) {}
  virtual void TangentTo(const TIntPoint& /*v*/) {}

  // Virtual, so an engine can answer from a source other than the stored flag.
  virtual bool IsOpen() const { return fOpen; }

  // Integer coordinates mean something only together with this value. Integer 125 is real 1.25 at
  // scale 100 but 12.5 at scale 10, so integers passed between engines of different scales need
  // converting.
  double Scale() const { return fScale; }

 protected:
  // Both helpers use this engine's own scale, which keeps all forms of one call consistent with
  // each other.
  std::int32_t ToInt(double v) const { return RealToInt(v, fScale); }
  double ToReal(std::int32_t v) const { return IntToReal(v, fScale); }

 private:
  double fScale;
  // False until the first Start.
  bool fOpen = false;
};

// Adds curves to the vector level. CurveTo has no default, so a concrete engine of this level has
// to decide what to do with a curve instead of silently losing it.
class TContourEngine : public TVectorContourEngine {
 public:
  using TVectorContourEngine::TVectorContourEngine;

  // The arguments are the first control point, the second control point and the end; the curve's
  // start is the point where the previous call left off.
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  virtual void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::int32_t x3, std::int32_t y3) = 0;
  virtual void CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) = 0;
  virtual void CurveTo(const TIntPoint& p1, const TIntPoint& p2, const TIntPoint& p3) = 0;
};

// ------------------------------------------------------------------------------------ adapters
// Each adapter forwards the non-primary forms to the primary one through the virtual table.

// Primary form: real coordinate pair (full level).
class TDoubleContourEngine : public TContourEngine {
 public:
  using TContourEngine::TContourEngine;
  using TContourEngine::CurveTo;
  using TContourEngine::LineTo;
  using TContourEngine::MoveTo;
  using TContourEngine::TangentTo;

  // The pair of doubles resolves to the real form, which is still pure here, so the call lands in
  // the derived engine. A derived class that declares just that form hides these overloads by name
  // and needs its own using-declarations to be callable through its own type.
  void MoveTo(std::int32_t x, std::int32_t y) override { MoveTo(ToReal(x), ToReal(y)); }
  // Real points are only unpacked; the scale plays no part.
  void MoveTo(const TDoublePoint& p) override { MoveTo(p.x, p.y); }
  void MoveTo(const TIntPoint& p) override { MoveTo(ToReal(p.x), ToReal(p.y)); }
  void LineTo(std::int32_t x, std::int32_t y) override { LineTo(ToReal(x), ToReal(y)); }
  void LineTo(const TDoublePoint& p) override { LineTo(p.x, p.y); }
  void LineTo(const TIntPoint& p) override { LineTo(ToReal(p.x), ToReal(p.y)); }
  // Tangents are divided by the scale just as points are, which keeps their direction.
  void TangentTo(std::int32_t x, std::int32_t y) override { TangentTo(ToReal(x), ToReal(y)); }
  void TangentTo(const TDoublePoint& p) override { TangentTo(p.x, p.y); }
  void TangentTo(const TIntPoint& p) override { TangentTo(ToReal(p.x), ToReal(p.y)); }
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override {
    // All six coordinates are converted before the single forwarded call, so the primary form
    // receives a curve entirely in real units.
    CurveTo(ToReal(x1), ToReal(y1), ToReal(x2), ToReal(y2), ToReal(x3), ToReal(y3));
  }
  void CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) override {
    CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  }
  void CurveTo(const TIntPoint& p1, const TIntPoint& p2, const TIntPoint& p3) override {
    CurveTo(ToReal(p1.x), ToReal(p1.y), ToReal(p2.x), ToReal(p2.y), ToReal(p3.x), ToReal(p3.y));
  }
};

// Primary form: integer coordinate pair (full level).
class TIntContourEngine : public TContourEngine {
 public:
  using TContourEngine::TContourEngine;
  using TContourEngine::CurveTo;
  using TContourEngine::LineTo;
  using TContourEngine::MoveTo;
  using TContourEngine::TangentTo;

  // Each point is rounded on its own from its absolute position, so errors do not add up along a
  // contour. Nearby points may coincide, though: at scale 1, x values 10.2 and 10.4 both become
  // 10, and the engine can receive a segment of zero length.
  void MoveTo(double x, double y) override { MoveTo(ToInt(x), ToInt(y)); }
  void MoveTo(const TDoublePoint& p) override { MoveTo(ToInt(p.x), ToInt(p.y)); }
  // Already in integer units, so the values pass through unscaled and unrounded.
  void MoveTo(const TIntPoint& p) override { MoveTo(p.x, p.y); }
  void LineTo(double x, double y) override { LineTo(ToInt(x), ToInt(y)); }
  void LineTo(const TDoublePoint& p) override { LineTo(ToInt(p.x), ToInt(p.y)); }
  void LineTo(const TIntPoint& p) override { LineTo(p.x, p.y); }
  // Rounding can turn a short tangent or erase it: (0.3, 0.4) at scale 1 arrives as (0, 0), so a
  // primary form must cope with a zero vector.
  void TangentTo(double x, double y) override { TangentTo(ToInt(x), ToInt(y)); }
  void TangentTo(const TDoublePoint& p) override { TangentTo(ToInt(p.x), ToInt(p.y)); }
  void TangentTo(const TIntPoint& p) override { TangentTo(p.x, p.y); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    // Control points are rounded separately from the end, so the curve's shape can shift slightly
    // as well as its position.
    CurveTo(ToInt(x1), ToInt(y1), ToInt(x2), ToInt(y2), ToInt(x3), ToInt(y3));
  }
  void CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) override {
    CurveTo(ToInt(p1.x), ToInt(p1.y), ToInt(p2.x), ToInt(p2.y), ToInt(p3.x), ToInt(p3.y));
  }
  void CurveTo(const TIntPoint& p1, const TIntPoint& p2, const TIntPoint& p3) override {
    CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  }
};

// Primary form: real point (full level).
class TDoublePointContourEngine : public TContourEngine {
 public:
  using TContourEngine::TContourEngine;
  using TContourEngine::CurveTo;
  using TContourEngine::LineTo;
  using TContourEngine::MoveTo;
  using TContourEngine::TangentTo;

  // Naming the point type is what selects the primary overload; passing the bare pair on would
  // call this same function again without end.
  void MoveTo(double x, double y) override { MoveTo(TDoublePoint{x, y}); }
  void MoveTo(std::int32_t x, std::int32_t y) override { MoveTo(TDoublePoint{ToReal(x), ToReal(y)}); }
  void MoveTo(const TIntPoint& p) override { MoveTo(TDoublePoint{ToReal(p.x), ToReal(p.y)}); }
  void LineTo(double x, double y) override { LineTo(TDoublePoint{x, y}); }
  void LineTo(std::int32_t x, std::int32_t y) override { LineTo(TDoublePoint{ToReal(x), ToReal(y)}); }
  void LineTo(const TIntPoint& p) override { LineTo(TDoublePoint{ToReal(p.x), ToReal(p.y)}); }
  void TangentTo(double x, double y) override { TangentTo(TDoublePoint{x, y}); }
  // Converts and wraps in one step, so the primary form never sees integer units.
  void TangentTo(std::int32_t x, std::int32_t y) override {
    TangentTo(TDoublePoint{ToReal(x), ToReal(y)});
  }
  void TangentTo(const TIntPoint& p) override { TangentTo(TDoublePoint{ToReal(p.x), ToReal(p.y)}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    // The temporaries live until the forwarded call returns. A primary form that needs the points
    // later must copy them, not keep the references.
    CurveTo(TDoublePoint{x1, y1}, TDoublePoint{x2, y2}, TDoublePoint{x3, y3});
  }
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override {
    CurveTo(TDoublePoint{ToReal(x1), ToReal(y1)}, TDoublePoint{ToReal(x2), ToReal(y2)},
            TDoublePoint{ToReal(x3), ToReal(y3)});
  }
  void CurveTo(const TIntPoint& p1, const TIntPoint& p2, const TIntPoint& p3) override {
    CurveTo(TDoublePoint{ToReal(p1.x), ToReal(p1.y)}, TDoublePoint{ToReal(p2.x), ToReal(p2.y)},
            TDoublePoint{ToReal(p3.x), ToReal(p3.y)});
  }
};

// Primary form: integer point (full level).
class TIntPointContourEngine : public TContourEngine {
 public:
  using TContourEngine::TContourEngine;
  using TContourEngine::CurveTo;
  using TContourEngine::LineTo;
  using TContourEngine::MoveTo;
  using TContourEngine::TangentTo;

  // Rounding happens before the point is built, so the primary form works on grid coordinates
  // only.
  void MoveTo(double x, double y) override { MoveTo(TIntPoint{ToInt(x), ToInt(y)}); }
  // Only the packaging changes here; integer input reaches the primary form exactly.
  void MoveTo(std::int32_t x, std::int32_t y) override { MoveTo(TIntPoint{x, y}); }
  void MoveTo(const TDoublePoint& p) override { MoveTo(TIntPoint{ToInt(p.x), ToInt(p.y)}); }
  void LineTo(double x, double y) override { LineTo(TIntPoint{ToInt(x), ToInt(y)}); }
  void LineTo(std::int32_t x, std::int32_t y) override { LineTo(TIntPoint{x, y}); }
  void LineTo(const TDoublePoint& p) override { LineTo(TIntPoint{ToInt(p.x), ToInt(p.y)}); }
  void TangentTo(double x, double y) override { TangentTo(TIntPoint{ToInt(x), ToInt(y)}); }
  void TangentTo(std::int32_t x, std::int32_t y) override { TangentTo(TIntPoint{x, y}); }
  void TangentTo(const TDoublePoint& p) override { TangentTo(TIntPoint{ToInt(p.x), ToInt(p.y)}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    // Three independently rounded points; on a coarse grid a small curve may collapse to a single
    // point.
    CurveTo(TIntPoint{ToInt(x1), ToInt(y1)}, TIntPoint{ToInt(x2), ToInt(y2)},
            TIntPoint{ToInt(x3), ToInt(y3)});
  }
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override {
    CurveTo(TIntPoint{x1, y1}, TIntPoint{x2, y2}, TIntPoint{x3, y3});
  }
  void CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) override {
    CurveTo(TIntPoint{ToInt(p1.x), ToInt(p1.y)}, TIntPoint{ToInt(p2.x), ToInt(p2.y)},
            TIntPoint{ToInt(p3.x), ToInt(p3.y)});
  }
};

// Primary form: real point (vector level).
class TDoublePointVectorContourEngine : public TVectorContourEngine {
 public:
  using TVectorContourEngine::TVectorContourEngine;
  using TVectorContourEngine::LineTo;
  using TVectorContourEngine::MoveTo;
  using TVectorContourEngine::TangentTo;

  // From here on the adapters derive from the vector level: the same conversions, but no CurveTo,
  // so a producer must replace curves by lines before it sends them.
  void MoveTo(double x, double y) override { MoveTo(TDoublePoint{x, y}); }
  void MoveTo(std::int32_t x, std::int32_t y) override { MoveTo(TDoublePoint{ToReal(x), ToReal(y)}); }
  void MoveTo(const TIntPoint& p) override { MoveTo(TDoublePoint{ToReal(p.x), ToReal(p.y)}); }
  void LineTo(double x, double y) override { LineTo(TDoublePoint{x, y}); }
  void LineTo(std::int32_t x, std::int32_t y) override { LineTo(TDoublePoint{ToReal(x), ToReal(y)}); }
  void LineTo(const TIntPoint& p) override { LineTo(TDoublePoint{ToReal(p.x), ToReal(p.y)}); }
  void TangentTo(double x, double y) override { TangentTo(TDoublePoint{x, y}); }
  void TangentTo(std::int32_t x, std::int32_t y) override {
    TangentTo(TDoublePoint{ToReal(x), ToReal(y)});
  }
  void TangentTo(const TIntPoint& p) override { TangentTo(TDoublePoint{ToReal(p.x), ToReal(p.y)}); }
};

// Primary form: integer point (vector level).
class TIntPointVectorContourEngine : public TVectorContourEngine {
 public:
  using TVectorContourEngine::TVectorContourEngine;
  using TVectorContourEngine::LineTo;
  using TVectorContourEngine::MoveTo;
  using TVectorContourEngine::TangentTo;

  // Real input is multiplied by the scale and rounded; at scale 100, (0.25, 1.5) arrives as the
  // point (25, 150).
  void MoveTo(double x, double y) override { MoveTo(TIntPoint{ToInt(x), ToInt(y)}); }
  void MoveTo(std::int32_t x, std::int32_t y) override { MoveTo(TIntPoint{x, y}); }
  void MoveTo(const TDoublePoint& p) override { MoveTo(TIntPoint{ToInt(p.x), ToInt(p.y)}); }
  void LineTo(double x, double y) override { LineTo(TIntPoint{ToInt(x), ToInt(y)}); }
  void LineTo(std::int32_t x, std::int32_t y) override { LineTo(TIntPoint{x, y}); }
  void LineTo(const TDoublePoint& p) override { LineTo(TIntPoint{ToInt(p.x), ToInt(p.y)}); }
  void TangentTo(double x, double y) override { TangentTo(TIntPoint{ToInt(x), ToInt(y)}); }
  void TangentTo(std::int32_t x, std::int32_t y) override { TangentTo(TIntPoint{x, y}); }
  void TangentTo(const TDoublePoint& p) override { TangentTo(TIntPoint{ToInt(p.x), ToInt(p.y)}); }
};

// Primary form: real pair (vector level).
class TDoubleVectorContourEngine : public TVectorContourEngine {
 public:
  using TVectorContourEngine::TVectorContourEngine;
  using TVectorContourEngine::LineTo;
  using TVectorContourEngine::MoveTo;
  using TVectorContourEngine::TangentTo;

  // Integer input is divided by the scale; at scale 100, (25, 150) arrives as the real pair (0.25,
  // 1.5).
  void MoveTo(std::int32_t x, std::int32_t y) override { MoveTo(ToReal(x), ToReal(y)); }
  void MoveTo(const TDoublePoint& p) override { MoveTo(p.x, p.y); }
  void MoveTo(const TIntPoint& p) override { MoveTo(ToReal(p.x), ToReal(p.y)); }
  void LineTo(std::int32_t x, std::int32_t y) override { LineTo(ToReal(x), ToReal(y)); }
  void LineTo(const TDoublePoint& p) override { LineTo(p.x, p.y); }
  void LineTo(const TIntPoint& p) override { LineTo(ToReal(p.x), ToReal(p.y)); }
  void TangentTo(std::int32_t x, std::int32_t y) override { TangentTo(ToReal(x), ToReal(y)); }
  void TangentTo(const TDoublePoint& p) override { TangentTo(p.x, p.y); }
  void TangentTo(const TIntPoint& p) override { TangentTo(ToReal(p.x), ToReal(p.y)); }
};

// Primary form: integer pair (vector level).
class TIntVectorContourEngine : public TVectorContourEngine {
 public:
  using TVectorContourEngine::TVectorContourEngine;
  using TVectorContourEngine::LineTo;
  using TVectorContourEngine::MoveTo;
  using TVectorContourEngine::TangentTo;

  // Values beyond the 32-bit range are clamped by the conversion, so far-off points end up on the
  // limit instead of wrapping round.
  void MoveTo(double x, double y) override { MoveTo(ToInt(x), ToInt(y)); }
  void MoveTo(const TDoublePoint& p) override { MoveTo(ToInt(p.x), ToInt(p.y)); }
  void MoveTo(const TIntPoint& p) override { MoveTo(p.x, p.y); }
  void LineTo(double x, double y) override { LineTo(ToInt(x), ToInt(y)); }
  void LineTo(const TDoublePoint& p) override { LineTo(ToInt(p.x), ToInt(p.y)); }
  void LineTo(const TIntPoint& p) override { LineTo(p.x, p.y); }
  void TangentTo(double x, double y) override { TangentTo(ToInt(x), ToInt(y)); }
  void TangentTo(const TDoublePoint& p) override { TangentTo(ToInt(p.x), ToInt(p.y)); }
  void TangentTo(const TIntPoint& p) override { TangentTo(p.x, p.y); }
};

// A sink that accepts every operation and does nothing.
class TNullVectorContourEngine : public TVectorContourEngine {
 public:
  using TVectorContourEngine::TVectorContourEngine;
  // All four forms of both pure operations are overridden, which makes the class concrete. Start
  // is inherited and still stores the flag, so IsOpen stays correct on this sink; tangents,
  // segment ids and the end calls fall to the empty defaults.
  void MoveTo(double, double) override {}
  void MoveTo(std::int32_t, std::int32_t) override {}
  void MoveTo(const TDoublePoint&) override {}
  void MoveTo(const TIntPoint&) override {}
  void LineTo(double, double) override {}
  void LineTo(std::int32_t, std::int32_t) override {}
  void LineTo(const TDoublePoint&) override {}
  void LineTo(const TIntPoint&) override {}
};

}  // namespace ADT
