// CGAL's exact arrangement of the segments of closed paths in ring sets (exact predicates and
// constructions on the coordinates as given): every face gets the exact winding number of each
// set around it, and the area of the faces where a predicate on them holds is summed exactly.
// The peer of the planar map's and the kernel's set-operation tests.
#pragma once

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arrangement_with_history_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace cgalwinding {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits = CGAL::Arr_segment_traits_2<K>;
using Arrangement = CGAL::Arrangement_with_history_2<Traits>;

struct P {
  double x, y;
};

class TWindingArbiter {
 public:
  // Closed paths (the last point joins the first), in ring sets; counter-clockwise paths wind +1
  // inside. Every face gets the winding number of each set.
  explicit TWindingArbiter(const std::vector<std::vector<std::vector<P>>>& sets) : fSets(sets.size()) {
    std::vector<Traits::Curve_2> curves;
    std::vector<std::size_t> setOf;
    for (std::size_t s = 0; s < sets.size(); ++s)
      for (const auto& r : sets[s])
        for (std::size_t i = 0; i < r.size(); ++i) {
          const P& a = r[i];
          const P& b = r[(i + 1) % r.size()];
          if (a.x == b.x && a.y == b.y) continue;
          curves.emplace_back(K::Point_2(a.x, a.y), K::Point_2(b.x, b.y));
          setOf.push_back(s);
        }
    // One sweep inserts them all; the arrangement keeps its curves in insertion order.
    CGAL::insert(fArr, curves.begin(), curves.end());
    std::size_t i = 0;
    for (auto c = fArr.curves_begin(); c != fArr.curves_end(); ++c, ++i) fSetOf[&*c] = setOf[i];
    Propagate();
  }
  explicit TWindingArbiter(const std::vector<std::vector<P>>& paths)
      : TWindingArbiter(std::vector<std::vector<std::vector<P>>>{paths}) {}

  // The exact area where the windings satisfy the predicate; the same as a double.
  K::FT ExactArea(const std::function<bool(const std::vector<int>&)>& inside) const {
    K::FT a = 0;
    for (auto f = fArr.faces_begin(); f != fArr.faces_end(); ++f) {
      if (f->is_unbounded() || !inside(fWinding.at(&*f))) continue;
      a += CcbArea(f->outer_ccb());
      for (auto h = f->inner_ccbs_begin(); h != f->inner_ccbs_end(); ++h) a += CcbArea(*h);
    }
    return a;
  }
  double Area(const std::function<bool(const std::vector<int>&)>& inside) const {
    return CGAL::to_double(ExactArea(inside));
  }
  // The total length of the edges whose two faces' windings satisfy the predicate (left face
  // first, in the edge's own direction), each edge once.
  double EdgeLength(const std::function<bool(const std::vector<int>&, const std::vector<int>&)>& bounds) const {
    double length = 0;
    for (auto e = fArr.edges_begin(); e != fArr.edges_end(); ++e) {
      if (!bounds(fWinding.at(&*e->face()), fWinding.at(&*e->twin()->face()))) continue;
      length += std::sqrt(CGAL::to_double(CGAL::squared_distance(e->source()->point(), e->target()->point())));
    }
    return length;
  }
  // The area where the first set's winding satisfies the rule.
  double Area(const std::function<bool(int)>& inside) const {
    return Area(std::function<bool(const std::vector<int>&)>([&](const std::vector<int>& w) { return inside(w[0]); }));
  }

 private:
  static K::FT CcbArea(Arrangement::Ccb_halfedge_const_circulator c) {
    K::FT a = 0;
    auto h = c;
    do {
      const K::Point_2& p = h->source()->point();
      const K::Point_2& q = h->target()->point();
      a += p.x() * q.y() - q.x() * p.y();
    } while (++h != c);
    return a / 2;
  }

  // From the unbounded face (windings 0) across every edge: stepping from the left of a path's
  // segment to its right lowers its set's winding by one.
  void Propagate() {
    std::vector<Arrangement::Face_const_handle> todo{fArr.unbounded_face()};
    fWinding[&*fArr.unbounded_face()] = std::vector<int>(fSets, 0);
    while (!todo.empty()) {
      const Arrangement::Face_const_handle f = todo.back();
      todo.pop_back();
      const std::vector<int> w = fWinding.at(&*f);
      std::vector<Arrangement::Ccb_halfedge_const_circulator> ccbs;
      if (!f->is_unbounded()) ccbs.push_back(f->outer_ccb());
      for (auto h = f->inner_ccbs_begin(); h != f->inner_ccbs_end(); ++h) ccbs.push_back(*h);
      for (const auto& c : ccbs) {
        auto h = c;
        do {
          const Arrangement::Face_const_handle g = h->twin()->face();
          if (fWinding.count(&*g) == 0) {
            std::vector<int> v = w;
            const auto dir = CGAL::compare_xy(h->source()->point(), h->target()->point());
            for (auto oc = fArr.originating_curves_begin(h); oc != fArr.originating_curves_end(h); ++oc)
              v[fSetOf.at(&*oc)] += CGAL::compare_xy(oc->source(), oc->target()) == dir ? -1 : 1;
            fWinding[&*g] = v;
            todo.push_back(g);
          }
        } while (++h != c);
      }
    }
  }

  std::size_t fSets;
  Arrangement fArr;
  std::map<const void*, std::size_t> fSetOf;
  std::map<const void*, std::vector<int>> fWinding;
};

// The fill rules of contour objects: 1 nonzero, 2 positive, 3 negative.
inline std::function<bool(int)> Rule(int rule) {
  if (rule == 1) return [](int w) { return w != 0; };
  if (rule == 2) return [](int w) { return w > 0; };
  return [](int w) { return w < 0; };
}

}  // namespace cgalwinding
