// Growable lists of fixed-size items, key/value function objects, piecewise-linear
// interpolators of doubles and the poly-Bezier fit of sampled curves.
//
// Failures are reported through reuse_error() with the texts the callers know
// ("list_new : Not enough resources to create list", ...).
#pragma once

#include <cstddef>

// ---------------------------------------------------------------- lists

// Ordering predicate of a sorted list: non-zero when the stored item sorts after the new one.
using list_cmp_fn = int (*)(const void* stored, const void* item);
// Three-way comparison: < 0, 0 or > 0 as a sorts before, equal to or after b.
using list_order_fn = int (*)(const void* a, const void* b);

struct LIST;

// Counts, capacity, grow step and item size are 16-bit: at most LIST_MAX_ITEMS items.
inline constexpr int LIST_MAX_ITEMS = 65535;

// capacity <= 0 becomes 10; the list grows by the initial capacity when full.
LIST* list_new(int capacity, int item_size, list_cmp_fn cmp);
// Copies the item in: with a predicate at list_search's position, else at the end.
// The index, or -1 ("list_insert : Unable to extend list, insufficient resources").
int list_insert(LIST* list, const void* item);
// Binary search over [first, last] for the first position where cmp(item, key) holds; first
// when it already holds there, last + 1 when nowhere. 0 for an empty list; the count when cmp
// is null.
int list_search_range(LIST* list, const void* key, int first, int last, list_cmp_fn cmp);
int list_search(LIST* list, const void* key);
// Index at which list_insert would put the item.
int list_find_position(LIST* list, const void* item);
// Index of the item equal to key under the three-way comparison, or -1: binary search when the
// list is ordered (made with a predicate), else a linear walk.
int list_find(LIST* list, const void* key, list_order_fn cmp);
void* list_getp(LIST* list, int index);
int list_count(const LIST* list);
// Removes the item at index, moving later ones forward; 0, or -1 for a bad index.
int list_delete(LIST* list, int index);
void list_free(LIST* list);

// ---------------------------------------------------------------- key/value function objects

struct FUNC;

// With a comparison the keys are kept in its order (binary-search insertion), without one in
// insertion order; capacity starts at n (10 when n <= 0).
FUNC* func_new(int n, int key_size, int value_size, list_order_fn cmp);
// Copies key and value in; the index of the new entry, or -1.
int func_insert(FUNC* f, const void* key, const void* value);
// Index of the first entry whose key cmp reports equal (0), with *value pointing at its stored
// value; -1 when none. Binary search in a sorted object, a scan otherwise.
int func_search(FUNC* f, const void* key, void** value, list_order_fn cmp);
// Index of the first key not below key (the count when all are below).
int func_locate(FUNC* f, const void* key);
// 0 with pointers to the stored key and value, or -1 (both null) for a bad index.
int func_get_point(FUNC* f, int index, void** key, void** value);
int func_count(const FUNC* f);
// Removes the entry; a bad index is ignored. 0.
int func_remove(FUNC* f, int index);
// A new object with keys and values exchanged, sorted by cmp (or in order without one).
FUNC* func_invert(FUNC* f, list_order_fn cmp);
void func_free(FUNC* f);

// ---------------------------------------------------------------- linear interpolators

struct LIN_INTERP;

// Points are kept sorted by x (the comparison argument is accepted for the callers and not
// needed: points are always ordered by increasing x; equal x values keep insertion order).
LIN_INTERP* lin_interp_double_new(int capacity, list_cmp_fn cmp);
int lin_interp_double_addp(LIN_INTERP* li, double x, double y);  // 0 / -1
// The point with that index in x order; 0, or -1.
int lin_interp_double_getp(LIN_INTERP* li, int index, double* x, double* y);
int lin_interp_getp(LIN_INTERP* li, int index, double* x, double* y);
int lin_interp_count(const LIN_INTERP* li);
// Linear between the points around x, extrapolated along the first / last segment. 0, or -1
// with *y unchanged ("lin_interp : too little function points" below two points,
// "lin_interp : not a function !!" when the segment's x values lie within 1e-20).
int lin_interp_eval(LIN_INTERP* li, double x, double* y);
// A new interpolator with x and y exchanged, or null ("lin_interp_double : cannot create
// inverted object").
LIN_INTERP* lin_interp_double_invert(LIN_INTERP* li, list_cmp_fn cmp = nullptr);
void lin_interp_double_free(LIN_INTERP* li);

// ---------------------------------------------------------------- poly-Bezier fit

// One cubic Bezier in the plane: control points (x[i], y[i]).
struct BEZIER {
  double x[4];
  double y[4];
};

struct POLY_BEZIER_SEGMENT {
  double x_start;
  double x_end;
  BEZIER bezier;
};

struct POLY_BEZIER;

// Only degree 3 is supported; null otherwise.
POLY_BEZIER* Poly_bezier_new(int degree);
// Fits cubic segments through the n points (x[i], y[i]) so that no point lies farther than
// tolerance from the curve. corners (n flags, or null) marks points where the curve may turn
// sharply; without no_corner_detection, points where the direction turns by more than 60
// degrees are corners as well. Replaces earlier segments. 0, or -1 (n < 2, bad arguments).
int Poly_bezier_fit(POLY_BEZIER* pb, int n, const double* x, const double* y, const int* corners,
                    int no_corner_detection, double tolerance);
int Poly_bezier_count(const POLY_BEZIER* pb);
// 0 and the segment, or -1 for a bad index.
int Poly_bezier_segment(const POLY_BEZIER* pb, int index, POLY_BEZIER_SEGMENT* out);
// y of the curve at x, for a curve whose x increases with its parameter: 0, or -1 when x lies
// outside the curve's x range (y is then the value at the nearer end).
int Bezier_get_y(const BEZIER* b, double x, double* y);
void Poly_bezier_free(POLY_BEZIER* pb);
