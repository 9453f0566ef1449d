// Shared helpers of the raster tests: polygons fed to the scan converter, the winding number
// at a point computed directly, the eight fill rules, random polygons, and Cairo filling a
// path with antialiasing off as the peer.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <random>
#include <vector>

#include "compositing/cvscan.h"

namespace scantest {

struct Pt {
  double x, y;
};
using Poly = std::vector<std::vector<Pt>>;  // closed contours

inline void Feed(const Poly& p) {
  for (const auto& c : p) {
    CVSCAN_moveto(float(c[0].x), float(c[0].y));
    for (size_t i = 1; i < c.size(); ++i) CVSCAN_lineto(float(c[i].x), float(c[i].y));
    CVSCAN_lineto(float(c[0].x), float(c[0].y));
  }
}

inline bool Inside(int rule, long w) {
  switch (rule) {
    case 0:
      return w & 1;
    case 2:
      return w > 0;
    case 3:
      return w < 0;
    case 4:
      return !(w & 1);
    case 5:
      return w == 0;
    case 6:
      return w <= 0;
    case 7:
      return w >= 0;
    default:
      return w != 0;
  }
}

// Winding at (x, y) by crossings of the ray to the left; near is set when an edge passes
// within tol of the point along the row or the column.
inline long Winding(const Poly& p, double x, double y, double tol, bool* near) {
  long w = 0;
  for (const auto& c : p)
    for (size_t i = 0; i < c.size(); ++i) {
      const Pt a{double(float(c[i].x)), double(float(c[i].y))};
      const Pt b{double(float(c[(i + 1) % c.size()].x)), double(float(c[(i + 1) % c.size()].y))};
      const Pt& top = a.y < b.y ? a : b;
      const Pt& bot = a.y < b.y ? b : a;
      if (!(top.y < y && y <= bot.y)) {
        if (std::fabs(y - a.y) < tol || std::fabs(y - b.y) < tol) *near = true;
        continue;
      }
      const double xe = top.x + (bot.x - top.x) * ((y - top.y) / (bot.y - top.y));
      // Within tol of the edge along the row or along the column.
      if (std::fabs(xe - x) < tol * std::max(1.0, std::fabs((bot.x - top.x) / (bot.y - top.y)))) *near = true;
      if (xe < x) w += b.y < a.y ? 1 : -1;
    }
  return w;
}

// Edges that cross the row through (x, y) within tol of the point.
inline int Crossings(const Poly& p, double x, double y, double tol) {
  int n = 0;
  for (const auto& c : p)
    for (size_t i = 0; i < c.size(); ++i) {
      const Pt a{double(float(c[i].x)), double(float(c[i].y))};
      const Pt b{double(float(c[(i + 1) % c.size()].x)), double(float(c[(i + 1) % c.size()].y))};
      const Pt& top = a.y < b.y ? a : b;
      const Pt& bot = a.y < b.y ? b : a;
      if (!(top.y < y && y <= bot.y)) continue;
      const double xe = top.x + (bot.x - top.x) * ((y - top.y) / (bot.y - top.y));
      if (std::fabs(xe - x) < tol) ++n;
    }
  return n;
}

inline Poly RandomPoly(std::mt19937& rng, int contours, int points, double lo, double hi) {
  std::uniform_real_distribution<double> d(lo, hi);
  Poly p(contours);
  for (auto& c : p)
    for (int i = 0; i < points; ++i) c.push_back({d(rng), d(rng)});
  return p;
}

// Paths as operation lists: {0, x, y} move, {1, x, y} line, {2, x1, y1, x2, y2, x3, y3} cubic,
// {3} close.
// Cairo's pixels for the path with antialiasing off, over the clip. Cairo draws onto a surface
// with a margin of 16 pixels, so that its own clipping at the surface's sides stays out of it.
inline std::vector<std::uint8_t> CairoFill(const std::vector<std::vector<double>>& path, bool evenOdd, int y0, int y1,
                                           int x0, int x1) {
  constexpr int m = 16;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0 + 2 * m, y1 - y0 + 2 * m);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_tolerance(cr, 1.0 / 4096);  // flatten curves far below the pixel
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_translate(cr, m - x0, m - y0);
  for (const auto& op : path) {
    if (op[0] == 0) cairo_move_to(cr, float(op[1]), float(op[2]));
    if (op[0] == 1) cairo_line_to(cr, float(op[1]), float(op[2]));
    if (op[0] == 2)
      cairo_curve_to(cr, float(op[1]), float(op[2]), float(op[3]), float(op[4]), float(op[5]), float(op[6]));
    if (op[0] == 3) cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_surface_flush(s);
  std::vector<std::uint8_t> out(size_t(y1 - y0) * size_t(x1 - x0));
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int r = 0; r < y1 - y0; ++r)
    for (int c = 0; c < x1 - x0; ++c)
      out[size_t(r) * size_t(x1 - x0) + size_t(c)] = data[(r + m) * stride + c + m] ? 1 : 0;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

// The path as fine polygons (curves by 256 parameter steps, within 1/250 pixel here), for the winding reference.
inline Poly FinePoly(const std::vector<std::vector<double>>& path) {
  Poly p;
  double cx = 0, cy = 0;
  for (const auto& op : path) {
    if (op[0] == 0) {
      p.push_back({{float(op[1]), float(op[2])}});
      cx = float(op[1]);
      cy = float(op[2]);
    } else if (op[0] == 1) {
      p.back().push_back({float(op[1]), float(op[2])});
      cx = float(op[1]);
      cy = float(op[2]);
    } else if (op[0] == 2) {
      const double q[8] = {cx, cy, float(op[1]), float(op[2]), float(op[3]), float(op[4]), float(op[5]), float(op[6])};
      for (int i = 1; i <= 256; ++i) {
        const double t = i / 256.0, u = 1 - t;
        p.back().push_back({u * u * u * q[0] + 3 * u * u * t * q[2] + 3 * u * t * t * q[4] + t * t * t * q[6],
                            u * u * u * q[1] + 3 * u * u * t * q[3] + 3 * u * t * t * q[5] + t * t * t * q[7]});
      }
      cx = q[6];
      cy = q[7];
    }
  }
  return p;
}

inline void FeedPath(const std::vector<std::vector<double>>& path) {
  double sx = 0, sy = 0;
  for (const auto& op : path) {
    if (op[0] == 0) {
      CVSCAN_moveto(float(op[1]), float(op[2]));
      sx = op[1];
      sy = op[2];
    }
    if (op[0] == 1) CVSCAN_lineto(float(op[1]), float(op[2]));
    if (op[0] == 2) CVSCAN_curveto(float(op[1]), float(op[2]), float(op[3]), float(op[4]), float(op[5]), float(op[6]));
    if (op[0] == 3) CVSCAN_lineto(float(sx), float(sy));
  }
}

}  // namespace scantest
