// Contour objects for the set-operation tests: built from polygons (vector form) or from
// segment lists with cubics (segment form), read back as paths, compared point for point.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "geometry/mrgobj.h"
#include "geometry/setop_test_util.h"
#include "kernel_test_util.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "tools/contour.h"

namespace setoptest {

// The kernel classes with their merge feeds; the objects a test keeps are deleted after it.
class TObjectTest : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    MRGOBJ_install();
  }
  void TearDown() override {
    for (OBJ*& o : fObjects)
      if (o) OBJ_delete(&o);
  }
  OBJ* Keep(OBJ* o) {
    fObjects.push_back(o);
    return o;
  }
  std::vector<OBJ*> fObjects;
};

// The kernel error code fn raises: the operations push exception mode 0 inside, so it comes as
// the system-level exception, or as the code itself.
inline int Raised(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const LWQ_TSystemException& e) {
    return e.code;
  } catch (LWQ_EKernelError e) {
    return e;
  }
  return 0;
}

// A contour object of the paths as point vectors, closed or open.
inline OBJ* Polylines(const std::vector<Path>& paths, bool closed) {
  OBJ* o = CNTOBJ_new();
  for (const Path& p : paths) {
    OBJ* c = CNT_new_vector(static_cast<int>(p.size()));
    CNT_moveto(c, LWQ_FPoint{static_cast<float>(p[0].x), static_cast<float>(p[0].y)});
    for (std::size_t i = 1; i < p.size(); ++i)
      CNT_lineto(c, LWQ_FPoint{static_cast<float>(p[i].x), static_cast<float>(p[i].y)});
    if (closed) CNT_close(c);
    CNTOBJ_append_contour(o, c);
  }
  return o;
}

inline OBJ* Polygons(const std::vector<Path>& paths, int rule) {
  OBJ* o = Polylines(paths, true);
  CNTOBJ_set_fill_rule(o, rule);
  return o;
}

// Segment-form contours from `cubics` lists (as RunEngineCubics takes them).
inline OBJ* Curves(const std::vector<Contour>& in, int rule) {
  OBJ* o = CNTOBJ_new();
  for (const Contour& ct : in) {
    OBJ* c = CNT_new_curve();
    auto f = [](Pt p) { return LWQ_FPoint{static_cast<float>(p.x), static_cast<float>(p.y)}; };
    CNT_moveto(c, f(ct.cubics[0][0]));
    for (const auto& s : ct.cubics) {
      if (s.size() == 2)
        CNT_lineto(c, f(s[1]));
      else
        CNT_curveto(c, f(s[1]), f(s[2]), f(s[3]));
    }
    CNT_close(c);
    CNTOBJ_append_contour(o, c);
  }
  CNTOBJ_set_fill_rule(o, rule);
  return o;
}

// The contours of an object as emitted-style contours (segments with their controls).
inline std::vector<Contour> Read(OBJ* object) {
  std::vector<Contour> out;
  OBJ_ITER it;
  OBJ* c;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    Contour ct;
    ct.closed = CNT_is_closed(c);
    CNT_SEG_ITER si;
    CNT_SEGMENT s;
    CNT_seg_iter_init(&si, c);
    bool first = true;
    while (CNT_seg_iter_next(&si, &s)) {
      if (first) {
        ct.points.push_back(OutPt{s.p[0].x, s.p[0].y, s.start_type});
        ct.segs.push_back(OutSeg{});
      }
      first = false;
      if (s.kind == 3) {
        ct.points.push_back(OutPt{s.p[3].x, s.p[3].y, s.end_type});
        ct.segs.push_back(OutSeg{true, Pt{s.p[1].x, s.p[1].y}, Pt{s.p[2].x, s.p[2].y}});
        ++ct.cubicCount;
      } else {
        ct.points.push_back(OutPt{s.p[1].x, s.p[1].y, s.end_type});
        ct.segs.push_back(OutSeg{});
      }
    }
    out.push_back(ct);
  }
  return out;
}

// Every point and control of the object, as text: equal texts, equal geometry.
inline std::string Dump(OBJ* object) {
  std::string s;
  for (const Contour& c : Read(object)) {
    s += c.closed ? "C" : "O";
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      if (c.segs[i].cubic)
        s += " c" + std::to_string(c.segs[i].c1.x) + "," + std::to_string(c.segs[i].c1.y) + "," +
             std::to_string(c.segs[i].c2.x) + "," + std::to_string(c.segs[i].c2.y);
      s += " " + std::to_string(c.points[i].x) + "," + std::to_string(c.points[i].y);
    }
    s += "\n";
  }
  return s;
}

}  // namespace setoptest
