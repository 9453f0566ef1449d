// The merge engine's box index.
#include "geometry/mrgbox.h"

#include <cstdlib>
#include <cstring>

#include "reuse/reuse_zone.h"

namespace {

constexpr int kListLimit = 40;

void Quantise(const MRGBOX* x, const std::int32_t in[4], std::int16_t out[4]) {
  // Index i runs over first min, first max, second min, second max, so i / 2 picks the coordinate
  // and i & 1 tells a maximum from a minimum.
  for (int i = 0; i < 4; ++i) out[i] = MRGBOX_quantise(x, i / 2, in[i], i & 1);
}

void SetExtents(MRGBOX_NODE* n) {
  // Only the maxima mark an empty side. Quantised values go no lower than -32767, so -32768 cannot
  // be taken for a real one.
  n->ext[0] = n->ext[2] = 0;
  n->ext[1] = n->ext[3] = kMRGBOX_NoChild;
}

// Widens one side's extent by a box in the node's split coordinate.
void Widen(MRGBOX_NODE* n, int side, const std::int16_t box[4]) {
  const int k = n->split;
  std::int16_t* e = n->ext + 2 * side;
  if (e[1] == kMRGBOX_NoChild) {
    e[0] = box[2 * k];
    e[1] = box[2 * k + 1];
    return;
  }
  if (box[2 * k] < e[0]) e[0] = box[2 * k];
  if (box[2 * k + 1] > e[1]) e[1] = box[2 * k + 1];
}

void WidenBy(MRGBOX_NODE* n, int side, const MRGBOX_NODE* sub) {
  if (!sub) return;
  // The subtree's extent in this node's coordinate: walk it (only at build time).
  Widen(n, side, sub->box);
  WidenBy(n, side, sub->link[0]);
  WidenBy(n, side, sub->link[1]);
}

// Orders a[lo..hi] partially so that a[mid] holds the element of that rank by key k.
void Select(MRGBOX_NODE** a, int lo, int hi, int mid, int k) {
  // Narrows the range by partitioning around the middle element's key until at most 9 elements are
  // left, which the selection sort below finishes. If mid falls between j and i, its element
  // already equals the key and the work is done.
  while (hi - lo + 1 > 9) {
    const std::int16_t key = a[(lo + hi) >> 1]->box[2 * k];
    int i = lo;
    int j = hi;
    while (i <= j) {
      while (a[i]->box[2 * k] < key) ++i;
      while (a[j]->box[2 * k] > key) --j;
      if (i <= j) {
        MRGBOX_NODE* t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    if (mid <= j)
      hi = j;
    else if (mid >= i)
      lo = i;
    else
      return;
  }
  for (int i = lo; i < hi; ++i) {
    int m = i;
    for (int j = i + 1; j <= hi; ++j)
      if (a[j]->box[2 * k] < a[m]->box[2 * k]) m = j;
    MRGBOX_NODE* t = a[i];
    a[i] = a[m];
    a[m] = t;
  }
}

MRGBOX_NODE* Build(MRGBOX_NODE** a, int lo, int hi, int k) {
  if (lo > hi) return nullptr;
  MRGBOX_NODE* n;
  if (hi - lo < 2) {
    // Of two nodes the one with the smaller minimum becomes the parent, because a right child's
    // minimum must not lie below its parent's.
    if (hi > lo && a[hi]->box[2 * k] < a[lo]->box[2 * k]) {
      MRGBOX_NODE* t = a[lo];
      a[lo] = a[hi];
      a[hi] = t;
    }
    n = a[lo];
    n->split = k;
    n->link[0] = nullptr;
    n->link[1] = (hi > lo) ? a[hi] : nullptr;
    SetExtents(n);
    if (n->link[1]) {
      MRGBOX_NODE* r = n->link[1];
      r->split = 1 - k;
      r->link[0] = r->link[1] = nullptr;
      SetExtents(r);
      Widen(n, 1, r->box);
    }
    return n;
  }
  const int mid = (lo + hi) >> 1;
  Select(a, lo, hi, mid, k);
  n = a[mid];
  n->split = k;
  SetExtents(n);
  n->link[0] = Build(a, lo, mid - 1, 1 - k);
  n->link[1] = Build(a, mid + 1, hi, 1 - k);
  // Both subtrees must be linked by now, since WidenBy follows their links. They split on the
  // other coordinate, so their own extents cannot supply this one.
  WidenBy(n, 0, n->link[0]);
  WidenBy(n, 1, n->link[1]);
  return n;
}

void Flatten(MRGBOX* x, MRGBOX_NODE* n) {
  if (!n) return;
  // The children are saved first because link[0] is about to become the list's next pointer.
  MRGBOX_NODE* l = n->link[0];
  MRGBOX_NODE* r = n->link[1];
  n->link[0] = x->list;
  n->link[1] = nullptr;
  x->list = n;
  Flatten(x, l);
  Flatten(x, r);
}

bool BoxesMeet(const std::int16_t* a, const std::int16_t* q) {
  return !(a[1] < q[0] || a[0] > q[1] || a[3] < q[2] || a[2] > q[3]);
}

bool Search(const MRGBOX_NODE* n, const std::int16_t q[4]) {
  while (n) {
    const int k = n->split;
    const std::int16_t qmin = q[2 * k], qmax = q[2 * k + 1];
    const bool leftMeets = n->ext[1] != kMRGBOX_NoChild && n->ext[1] >= qmin && n->ext[0] <= qmax;
    // Minima to the right are at least this node's, so a query ending before it rules out the node
    // and its whole right side. With a node minimum of 10 and a query maximum of 8, only the left
    // side can still meet it.
    if (qmax < n->box[2 * k]) {
      if (!leftMeets) return false;
      n = n->link[0];
      continue;
    }
    if (BoxesMeet(n->box, q)) return true;
    if (leftMeets && Search(n->link[0], q)) return true;
    const bool rightMeets = n->ext[3] != kMRGBOX_NoChild && n->ext[3] >= qmin && n->ext[2] <= qmax;
    if (!rightMeets) return false;
    n = n->link[1];
  }
  return false;
}

}  // namespace

std::int16_t MRGBOX_quantise(const MRGBOX* x, int k, std::int32_t v, int is_max) {
  if (v < x->extent[2 * k]) return -32767;
  if (v > x->extent[2 * k + 1]) return 32766;
  if (!x->scaled) return static_cast<std::int16_t>(v);
  // Minima round down and maxima round up, so a quantised box never shrinks and no overlap is
  // lost, though boxes less than a step apart may count as touching. With centre 0 and shift 2 the
  // offset is -3, and v = 5 gives 5 >> 2 = 1 as a minimum but 8 >> 2 = 2 as a maximum.
  const std::int64_t base = is_max ? x->offset[k] : x->centre[k];
  return static_cast<std::int16_t>((static_cast<std::int64_t>(v) - base) >> x->shift[k]);
}

MRGBOX* MRGBOX_create(std::int32_t amin, std::int32_t amax, std::int32_t bmin, std::int32_t bmax) {
  auto* x = static_cast<MRGBOX*>(std::calloc(1, sizeof(MRGBOX)));
  if (!x) return nullptr;
  x->zone = zone_new(0, 0);
  if (!x->zone) {
    std::free(x);
    return nullptr;
  }
  const std::int32_t e[4] = {amin, amax, bmin, bmax};
  std::memcpy(x->extent, e, sizeof e);
  const bool fits = amin >= -32766 && amax <= 32765 && bmin >= -32766 && bmax <= 32765;
  x->scaled = fits ? 0 : 1;
  if (x->scaled) {
    for (int k = 0; k < 2; ++k) {
      const std::int64_t lo = e[2 * k], hi = e[2 * k + 1];
      // For an extent of 0 to 100000 the centre is 50000, the shift 1 (50000 >> 1 = 25000 fits)
      // and the offset 49999.
      const std::int64_t c = (lo + hi) >> 1;
      int s = 0;
      while (((hi - c) >> s) > 32765) ++s;
      x->centre[k] = static_cast<std::int32_t>(c);
      x->shift[k] = s;
      x->offset[k] = static_cast<std::int32_t>(c - (std::int64_t{1} << s) + 1);
    }
  }
  return x;
}

MRGBOX_NODE* MRGBOX_insert(MRGBOX* x, void* payload, std::int32_t amin, std::int32_t amax, std::int32_t bmin,
                           std::int32_t bmax) {
  MRGBOX_NODE* n = x->spare;
  if (n) {
    x->spare = nullptr;
  } else {
    // Nodes are allocated in pairs, the second waiting in spare for the next insert.
    auto* pair = static_cast<MRGBOX_NODE*>(zone_alloc(x->zone, 2 * sizeof(MRGBOX_NODE)));
    if (!pair) {
      x->error = 1;
      return nullptr;
    }
    n = pair;
    x->spare = pair + 1;
  }
  ++x->count;
  std::memset(n, 0, sizeof *n);
  n->payload = payload;
  const std::int32_t in[4] = {amin, amax, bmin, bmax};
  Quantise(x, in, n->box);
  SetExtents(n);
  if (!x->root) {
    n->link[0] = x->list;
    x->list = n;
    return n;
  }
  // Descend to a missing child, widening the extents on the way.
  MRGBOX_NODE* at = x->root;
  for (;;) {
    const int k = at->split;
    const int side = n->box[2 * k] < at->box[2 * k] ? 0 : 1;
    // Widened before the link is tested, so the extent covers the new box whether it lands here or
    // deeper.
    Widen(at, side, n->box);
    if (!at->link[side]) {
      n->split = 1 - k;
      at->link[side] = n;
      return n;
    }
    at = at->link[side];
  }
}

int MRGBOX_build(MRGBOX* x) {
  if (x->root) {
    MRGBOX_NODE* r = x->root;
    x->root = nullptr;
    Flatten(x, r);
  }
  if (x->count <= kListLimit) return 0;
  auto** a = static_cast<MRGBOX_NODE**>(std::malloc(sizeof(MRGBOX_NODE*) * static_cast<size_t>(x->count)));
  if (!a) {
    x->error = 1;
    return 1;
  }
  int n = 0;
  for (MRGBOX_NODE* p = x->list; p; p = p->link[0]) {
    // A list longer than the count would overrun the array; -1 forces the mismatch below.
    if (n == x->count) {
      n = -1;
      break;
    }
    a[n++] = p;
  }
  if (n != x->count) {
    std::free(a);
    x->error = 2;
    return 2;
  }
  x->root = Build(a, 0, n - 1, 0);
  // Build has reused the list links as child links, so the list head must go.
  x->list = nullptr;
  std::free(a);
  return 0;
}

int MRGBOX_overlaps(const MRGBOX* x, std::int32_t amin, std::int32_t amax, std::int32_t bmin, std::int32_t bmax) {
  const std::int32_t in[4] = {amin, amax, bmin, bmax};
  std::int16_t q[4];
  Quantise(x, in, q);
  if (!x->root) {
    for (const MRGBOX_NODE* p = x->list; p; p = p->link[0])
      if (BoxesMeet(p->box, q)) return 1;
    return 0;
  }
  return Search(x->root, q) ? 1 : 0;
}

void MRGBOX_destroy(MRGBOX** x) {
  if (!x || !*x) return;
  // The nodes live in the zone and go with it; payloads are left to the caller.
  zone_delete((*x)->zone);
  std::free(*x);
  *x = nullptr;
}
