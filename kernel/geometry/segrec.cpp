// Segment records into segment-form contours.
#include "geometry/segrec.h"

#include <utility>

#include "ZADaduBase/LWQBox.h"
#include "tools/contour.h"

namespace {
LWQ_FPoint ToF(LWQ_TPoint p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
}  // namespace

SEGREC SEGREC_line(LWQ_TPoint s, LWQ_TPoint e) {
  SEGREC r;
  r.kind = 0;
  r.s = s;
  r.e = e;
  return r;
}

SEGREC SEGREC_curve(LWQ_TPoint s, LWQ_TPoint k, LWQ_TPoint e, double r1, double r2) {
  SEGREC r;
  r.kind = 1;
  r.s = s;
  r.k = k;
  r.e = e;
  r.r1 = r1;
  r.r2 = r2;
  return r;
}

void SEGREC_controls(const SEGREC& r, LWQ_TPoint c[4]) {
  c[0] = r.s;
  c[3] = r.e;
  if (r.kind == 1) {
    // Each handle runs from its own end towards k: with s.x = 0, k.x = 10 and r1 = 0.5, c[1].x is
    // 5.
    c[1] = {r.s.x + (r.k.x - r.s.x) * r.r1, r.s.y + (r.k.y - r.s.y) * r.r1};
    c[2] = {r.e.x + (r.k.x - r.e.x) * r.r2, r.e.y + (r.k.y - r.e.y) * r.r2};
  } else {
    c[1] = {r.s.x + (r.e.x - r.s.x) / 3, r.s.y + (r.e.y - r.s.y) / 3};
    c[2] = {r.s.x + (r.e.x - r.s.x) * 2 / 3, r.s.y + (r.e.y - r.s.y) * 2 / 3};
  }
}

OBJ* SEGREC_to_contour(const SEGREC* records, std::size_t count, bool closed) {
  OBJ* c = CNT_new_curve();
  // Deletes the half-built contour if a call below throws; the exchange at the return empties it,
  // so the caller then owns the contour.
  struct Guard {
    OBJ* o;
    ~Guard() {
      if (o) OBJ_delete(&o);
    }
  } guard{c};
  bool started = false;
  for (std::size_t i = 0; i < count; ++i) {
    const SEGREC& x = records[i];
    if (x.kind != 0 && x.kind != 1) continue;
    if (!started) {
      CNT_moveto(c, ToF(x.s));
      CNT_set_last_point_type(c, x.sm);
      // Only this first record's sm is used; later joints take their type from the previous em, or
      // 1 after a bridging line.
      started = true;
    } else if (!(ToF(x.s) == CNT_last_point(c))) {
      CNT_lineto(c, ToF(x.s));
      CNT_set_last_point_type(c, 1);
    }
    if (x.kind == 1)
      CNT_curveto_corner(c, ToF(x.k), ToF(x.e), x.r1, x.r2);
    else
      CNT_lineto(c, ToF(x.e));
    CNT_set_last_point_type(c, x.em);
  }
  // With no drawable record the contour stays empty and closed is ignored.
  if (started && closed) CNT_close(c);
  return std::exchange(guard.o, nullptr);
}
