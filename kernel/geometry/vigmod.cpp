// The vignette modifier block.
#include "geometry/vigmod.h"

#include <cmath>

#include "containers/kheap.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

LWQ_FPoint F(double x, double y) { return LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)}; }

}  // namespace

// Two null blocks are equal, and a null never equals a real one. Angles are compared as plain
// numbers, so 0 and 360 count as different.
int VIGMOD_equal(const VIGMOD* a, const VIGMOD* b) {
  if (!a || !b) return a == b ? 1 : 0;
  return std::fabs(a->angle - b->angle) <= 0.005 && std::fabs(a->offset_x - b->offset_x) <= 0.001 &&
                 std::fabs(a->offset_y - b->offset_y) <= 0.001 && std::fabs(a->inset - b->inset) <= 0.001
             ? 1
             : 0;
}

VIGMOD* VIGMOD_new() { return static_cast<VIGMOD*>(KRN_calloc(sizeof(VIGMOD))); }

VIGMOD* VIGMOD_copy(const VIGMOD* b) {
  VIGMOD* c = VIGMOD_new();
  *c = *b;
  return c;
}

// Clears the caller's pointer, so a second call does nothing. The size handed back must match the
// one VIGMOD_new allocated with.
void VIGMOD_delete(VIGMOD** b) {
  if (!b || !*b) return;
  KRN_free(*b, sizeof(VIGMOD));
  *b = nullptr;
}

int VIGMOD_size() { return static_cast<int>(sizeof(VIGMOD)); }

// An empty box puts both points at the origin; with any other box, a type without a case leaves
// them unwritten.
void VIGMOD_end_points(const VIGMOD* b, const LWQ_FBox* box, int type, LWQ_FPoint* start, LWQ_FPoint* end) {
  if (LWQ_BoxIsEmpty(box)) {
    *start = *end = LWQ_FPoint{0, 0};
    return;
  }
  const double a = LWQ_DegToRad(b->angle);
  const double c = std::cos(a), s = std::sin(a);
  const double W = static_cast<double>(box->xmax) - box->xmin, H = static_cast<double>(box->ymax) - box->ymin;
  const double cx = (static_cast<double>(box->xmin) + box->xmax) / 2,
               cy = (static_cast<double>(box->ymin) + box->ymax) / 2;
  // Offsets are percentages of the box: offset_x 10 on a width of 200 shifts by 20.
  const double dx = W * b->offset_x / 100, dy = H * b->offset_y / 100;
  const double k = 1 - b->inset / 100;
  switch (type) {
    case 0:
    case 1: {
      double ux = c, uy = s;
      if (std::sqrt(ux * ux + uy * uy) < 1e-30) {
        ux = 1;
        uy = 0;
      }
      const double n = std::sqrt(ux * ux + uy * uy);
      ux /= n;
      uy /= n;
      // The signs of the direction pick the corner the axis comes from and the opposite one. At
      // angle 0 the y choice doesn't matter, because the projection drops it.
      const double sx = c > 0 ? box->xmin : box->xmax, sy = s > 0 ? box->ymin : box->ymax;
      const double ex = c > 0 ? box->xmax : box->xmin, ey = s > 0 ? box->ymax : box->ymin;
      // Drops the corner onto the axis through the centre, pulls it in by the inset, then shifts
      // it. Box 0 to 100 square, angle 45, inset 20: the ends are (10, 10) and (90, 90).
      auto project = [&](double px, double py) {
        const double t = (px - cx) * ux + (py - cy) * uy;
        double qx = cx + t * ux, qy = cy + t * uy;
        qx += (cx - qx) * b->inset / 100;
        qy += (cy - qy) * b->inset / 100;
        return F(qx + dx, qy + dy);
      };
      *start = project(sx, sy);
      *end = project(ex, ey);
      break;
    }
    case 2:
    case 3:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 20:
    case 21:
      *start = F(cx + dx, cy + dy);
      *end = F(cx + dx + W * k * 0.5 * c, cy + dy + H * k * 0.5 * s);
      break;
    // The root of two makes the end reach the box corner at 45 degrees with no inset.
    case 5:
    case 6:
    case 8:
    case 18:
    case 19:
    case 22:
      *start = F(cx + dx, cy + dy);
      *end = F(cx + dx + W * k * 0.5 * c * kSqrt2, cy + dy + H * k * 0.5 * s * kSqrt2);
      break;
    // Here offset_x is a distance, not a percentage: 30 puts the start 15 from ymin.
    case 7:
    case 9:
      *start = F(cx, box->ymin + b->offset_x / 2);
      *end = F(cx, box->ymin);
      break;
    default:
      break;
  }
}

// Returns how many entries of p were written. The accepted types must stay in step with the cases
// of VIGMOD_end_points, or S and E would be read unset.
int VIGMOD_control_points(const VIGMOD* b, const LWQ_FBox* box, int type, LWQ_FPoint p[4]) {
  const bool known = (type >= 0 && type <= 3) || (type >= 5 && type <= 9) || (type >= 12 && type <= 22);
  if (!known) return 0;
  LWQ_FPoint S, E;
  VIGMOD_end_points(b, box, type, &S, &E);
  // Undoes the cosine of 45 degrees: an end 70.7 across gives p[1] about 100 across.
  auto round = [&] {
    p[0] = S;
    p[1] = F(S.x + (static_cast<double>(E.x) - S.x) * kSqrt2, S.y);
    p[2] = F(S.x, S.y + (static_cast<double>(E.y) - S.y) * kSqrt2);
  };
  auto rect = [&] {
    p[0] = S;
    p[1] = LWQ_FPoint{E.x, S.y};
    p[2] = LWQ_FPoint{S.x, E.y};
  };
  // Reads p[0] to p[2], so it must run after round or rect.
  auto focus = [&] {
    const double mx = (static_cast<double>(p[1].x) + p[2].x) / 2, my = (static_cast<double>(p[1].y) + p[2].y) / 2;
    p[3] = F((p[0].x + mx) / 2, (p[0].y + my) / 2);
  };
  switch (type) {
    case 0:
    case 1:
    case 7:
    case 9:
      p[0] = S;
      p[1] = E;
      return 2;
    case 2:
    case 3:
    case 12:
    case 13:
    case 14:
    case 15:
      round();
      return 3;
    case 5:
    case 6:
      rect();
      return 3;
    case 8:
    case 22: {
      // Three corners of the rectangle centred on S, with p[0] shared by both sides.
      const double u = static_cast<double>(E.x) - S.x, v = static_cast<double>(E.y) - S.y;
      p[0] = F(S.x - u, S.y + v);
      p[1] = F(E.x, S.y + v);
      p[2] = F(S.x - u, S.y - v);
      return 3;
    }
    case 16:
    case 17:
    case 20:
    case 21:
      round();
      focus();
      return 4;
    case 18:
    case 19:
      rect();
      focus();
      return 4;
    default:
      return 0;
  }
}
