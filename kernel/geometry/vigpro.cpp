// Vignette profiles.
#include "geometry/vigpro.h"

#include <cmath>
#include <initializer_list>

#include "ZADaduBase/LWQRaise.h"
#include "containers/egenlist.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"

namespace {

// Builds, composes, compares and frees gradient profiles. A builder allocates the record, fills
// its lists and hands it to the caller, who frees it with VIGPRO_delete; source profiles are read
// and left unchanged. Composing maps the old stops into a sub-range, copies the shapes and adds a
// 0.5 midpoint for the new gap, which keeps the shapes one fewer than the stops. Comparison rests
// on the plain profile, one that runs evenly from 0 to 1, and allows a tolerance of 0.005 on stops
// and shape values.
OBJ_CLASS* gClass = nullptr;

VIGPRO* Alloc() {
  VIGPRO* p = static_cast<VIGPRO*>(KRN_calloc(sizeof(VIGPRO)));
  KREC_init(p, KRN_record_class(&gClass));
  return p;
}

VIGSHAPE* Shape(int kind, double a, double b, double c, double d) {
  VIGSHAPE* s = static_cast<VIGSHAPE*>(KRN_calloc(sizeof(VIGSHAPE)));
  s->kind = kind;
  s->value_a = a;
  s->value_b = b;
  s->value_c = c;
  s->value_d = d;
  return s;
}

void FreeShape(void** s) {
  VIGSHAPE* shape = static_cast<VIGSHAPE*>(*s);
  VIGSHAPE_delete(&shape);
  *s = nullptr;
}

template <typename Fn>
void ForStops(const ELIST* l, Fn fn) {
  // A null list gives no stops, so callers need no test of their own; the walk ends at the count
  // or at a missing link, whichever comes first.
  if (!l) return;
  ELIST_cell* c = l->first;
  for (int i = 0; i < l->count && c; ++i, c = c->next) fn(*static_cast<const double*>(ELIST_element(c)));
}

template <typename Fn>
void ForShapes(const SGL* l, Fn fn) {
  if (!l) return;
  VIGSHAPE* s = static_cast<VIGSHAPE*>(l->first);
  for (std::uint32_t i = 0; i < l->count && s; ++i, s = s->next) fn(s);
}

// A shape carries its own list links and can sit in one list at a time. Appending the source's
// shape itself would tie two profiles together and free it twice.
void AppendCopies(SGL* to, const SGL* from) {
  ForShapes(from, [&](const VIGSHAPE* s) { SGL_append(to, VIGSHAPE_copy(s)); });
}

void AppendMapped(ELIST* to, const ELIST* from, double lo, double hi) {
  ForStops(from, [&](double s) { ELIST_add_double(to, lo + s * (hi - lo)); });
}

// Strict order keeps every target range wider than zero. A NaN raises too, since no comparison
// with it holds.
void Increasing(std::initializer_list<double> v) {
  const double* p = v.begin();
  for (std::size_t i = 1; i < v.size(); ++i)
    if (!(p[i - 1] < p[i])) LWQ_Raise("vigpro", __LINE__, kLWQ_ErrorAssertion);
}

VIGPRO* Kind2(int kind) {
  VIGPRO* p = Alloc();
  p->kind = kind;
  p->stops = ELIST_new_double();
  p->shapes = SGL_new();
  return p;
}

}  // namespace

VIGPRO* VIGPRO_new() { return Alloc(); }
VIGPRO* VIGPRO_new_default() { return Kind2(2); }

VIGPRO* VIGPRO_new_even(int n) {
  VIGPRO* p = Kind2(2);
  if (n < 2) n = 2;  // one stop has no gap to divide by
  // For n = 3 the stops are 0, 0.5 and 1, and the next loop adds two shapes. The cast avoids
  // integer division.
  for (int i = 0; i < n; ++i) ELIST_add_double(p->stops, static_cast<double>(i) / (n - 1));
  for (int i = 0; i < n - 1; ++i) SGL_append(p->shapes, VIGSHAPE_new_mid(0.5));
  return p;
}

VIGPRO* VIGPRO_copy(const VIGPRO* s) {
  VIGPRO* p = Alloc();
  p->kind = s->kind;
  p->param = s->param;
  if (s->stops) p->stops = ELIST_copy_double(s->stops);
  if (s->shapes) {
    p->shapes = SGL_new();
    AppendCopies(p->shapes, s->shapes);
  }
  return p;
}

// A plain source, even one with null lists, becomes the explicit form: stops 0 and 1 with one
// midpoint. Its param is not carried over.
VIGPRO* VIGPRO_copy_normal(const VIGPRO* s) { return VIGPRO_is_plain(s) ? VIGPRO_new_even(2) : VIGPRO_copy(s); }

// Two even two-stop profiles joined with 0, 0.4, 0.6, 1 give those four stops and three shapes:
// A's, the midpoint for the gap from 0.4 to 0.6, and B's. That order matters, because a shape
// belongs to its gap by position. The kind comes from A.
VIGPRO* VIGPRO_join(const VIGPRO* A, double a, double b, const VIGPRO* B, double c, double d) {
  Increasing({a, b, c, d});
  VIGPRO* p = Kind2(A->kind);
  AppendMapped(p->stops, A->stops, a, b);
  AppendMapped(p->stops, B->stops, c, d);
  AppendCopies(p->shapes, A->shapes);
  SGL_append(p->shapes, VIGSHAPE_new_mid(0.5));
  AppendCopies(p->shapes, B->shapes);
  return p;
}

VIGPRO* VIGPRO_extend_end(const VIGPRO* A, double a, double b, double c) {
  Increasing({a, b, c});
  VIGPRO* p = Kind2(A->kind);
  AppendMapped(p->stops, A->stops, a, b);
  ELIST_add_double(p->stops, c);
  AppendCopies(p->shapes, A->shapes);
  SGL_append(p->shapes, VIGSHAPE_new_mid(0.5));
  return p;
}

VIGPRO* VIGPRO_extend_start(double a, const VIGPRO* B, double b, double c) {
  Increasing({a, b, c});
  VIGPRO* p = Kind2(B->kind);
  ELIST_add_double(p->stops, a);
  AppendMapped(p->stops, B->stops, b, c);
  SGL_append(p->shapes, VIGSHAPE_new_mid(0.5));
  AppendCopies(p->shapes, B->shapes);
  return p;
}

int VIGPRO_stop_count(const VIGPRO* p) { return p->stops ? p->stops->count : 0; }
// An index out of range gives 0, the same as a stop at 0; compare it with VIGPRO_stop_count to
// tell them apart.
double VIGPRO_stop(const VIGPRO* p, int index) {
  double v = 0;
  int i = 0;
  ForStops(p->stops, [&](double s) {
    if (i++ == index) v = s;
  });
  return v;
}

// A null stop list passes as plain but an empty one does not, so the result of VIGPRO_new is plain
// and that of VIGPRO_new_default is not.
int VIGPRO_is_plain(const VIGPRO* p) {
  if (p->stops) {
    if (p->stops->count != 2) return 0;
    if (std::fabs(VIGPRO_stop(p, 0)) > 0.005 || std::fabs(VIGPRO_stop(p, 1) - 1) > 0.005) return 0;
  }
  if (p->shapes && p->shapes->count > 0) {
    const VIGSHAPE* first = static_cast<const VIGSHAPE*>(p->shapes->first);
    if (first && !VIGSHAPE_is_plain(first)) return 0;
  }
  return 1;
}

int VIGPRO_equal(const VIGPRO* p, const VIGPRO* q) {
  // Plain profiles match whatever their kind, so an unset one equals one with two even stops.
  if (VIGPRO_is_plain(p) && VIGPRO_is_plain(q)) return 1;
  if (p->kind != q->kind) return 0;
  if (p->stops && q->stops) {
    if (p->stops->count != q->stops->count) return 0;
    for (int i = 0; i < p->stops->count; ++i)
      if (!(std::fabs(VIGPRO_stop(p, i) - VIGPRO_stop(q, i)) < 0.005)) return 0;
  }
  if (p->shapes && q->shapes) {
    if (p->shapes->count != q->shapes->count) return 0;
    const VIGSHAPE* a = static_cast<const VIGSHAPE*>(p->shapes->first);
    const VIGSHAPE* b = static_cast<const VIGSHAPE*>(q->shapes->first);
    for (std::uint32_t i = 0; i < p->shapes->count; ++i, a = a->next, b = b->next)
      if (!VIGSHAPE_equal(a, b)) return 0;
  }
  if (p->kind == 1) return p->param == q->param ? 1 : 0;
  return 1;
}

void VIGPRO_normalize(VIGPRO* p) {
  if (!VIGPRO_is_plain(p)) return;
  p->kind = 2;
  if (!p->stops) p->stops = ELIST_new_double();
  // A plain profile has either two stops or no list, so an empty list here was just created and
  // receives both ends.
  if (p->stops->count == 0) ELIST_add_double(p->stops, 0);
  if (p->stops->count < 2) ELIST_add_double(p->stops, 1);
  if (!p->shapes) p->shapes = SGL_new();
  if (p->shapes->count == 0) SGL_append(p->shapes, VIGSHAPE_new_mid(0.5));
  VIGSHAPE* first = static_cast<VIGSHAPE*>(p->shapes->first);
  // The shape is rewritten in place with its links kept; without them the list would lose the rest
  // of its chain.
  if (VIGSHAPE_is_plain(first)) *first = VIGSHAPE{first->previous, first->next, 2, 0.5, 0, 0, 0};
}

// Uses fixed weights, not sizeof: three even stops with two shapes give 72 + 72 + 24 + 16 = 184.
int VIGPRO_size(const VIGPRO* p) {
  int n = 72;
  if (p->stops) n += 24 * p->stops->count;
  if (p->shapes) n += 24 + 8 * static_cast<int>(p->shapes->count);
  return n;
}

void VIGPRO_delete(VIGPRO** p) {
  if (!p || !*p) return;
  // The lists go first, as the record holds the only pointers to them.
  ELIST_delete(&(*p)->stops);
  SGL_delete(&(*p)->shapes, &FreeShape);
  KREC_release(*p);
  KRN_free(*p, sizeof(VIGPRO));
  *p = nullptr;
}

VIGSHAPE* VIGSHAPE_new_plain() { return Shape(0, 0, 0, 0, 0); }
VIGSHAPE* VIGSHAPE_new_curve(double a, double b, double c, double d) { return Shape(1, a, b, c, d); }
VIGSHAPE* VIGSHAPE_new_mid(double a) { return Shape(2, a, 0, 0, 0); }
VIGSHAPE* VIGSHAPE_new_value(double a) { return Shape(3, a, 0, 0, 0); }
VIGSHAPE* VIGSHAPE_copy(const VIGSHAPE* s) { return Shape(s->kind, s->value_a, s->value_b, s->value_c, s->value_d); }

// A curve is plain when its values are evenly spaced at 0.2, 0.4, 0.6 and 0.8. Kind 3 is not plain
// at any value.
int VIGSHAPE_is_plain(const VIGSHAPE* s) {
  if (!s) return 1;
  switch (s->kind) {
    case 0: return 1;
    case 1:
      return std::fabs(s->value_a - 0.2) < 0.005 && std::fabs(s->value_b - 0.4) < 0.005 &&
                     std::fabs(s->value_c - 0.6) < 0.005 && std::fabs(s->value_d - 0.8) < 0.005
                 ? 1
                 : 0;
    case 2: return std::fabs(s->value_a - 0.5) < 0.005 ? 1 : 0;
    default: return 0;
  }
}

// Stricter than the profile test: a kind 0 shape and a 0.5 midpoint are both plain, yet unequal
// here. Neither pointer may be null.
int VIGSHAPE_equal(const VIGSHAPE* a, const VIGSHAPE* b) {
  if (a->kind != b->kind) return 0;
  switch (a->kind) {
    case 0: return 1;
    case 1:
      return std::fabs(a->value_a - b->value_a) < 0.005 && std::fabs(a->value_b - b->value_b) < 0.005 &&
                     std::fabs(a->value_c - b->value_c) < 0.005 && std::fabs(a->value_d - b->value_d) < 0.005
                 ? 1
                 : 0;
    case 2: case 3: return std::fabs(a->value_a - b->value_a) < 0.005 ? 1 : 0;
    default: return 0;
  }
}

void VIGSHAPE_delete(VIGSHAPE** s) {
  if (!s || !*s) return;
  KRN_free(*s, sizeof(VIGSHAPE));
  *s = nullptr;
}
