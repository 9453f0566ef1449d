// The TDT sorted search tree: an unsorted list of new records and a k-d tree over the boxes'
// lower corners, built at the median so that it stays balanced whatever the insertion order.
#include "tdt_tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps boxes in two places, a linked list of new records and a median-balanced tree, and finds
// those that meet a query box. tdt_insert puts a record at the head of the list, tdt_sort gathers
// list and tree into one array and rebuilds, and tdt_query scans the list and then walks the tree.
// The left link serves both as list link and as child link, so a record is in one of the two
// places at a time. Walks chain records through their walk field, so a tree can serve one walk at
// a time.
constexpr double kAbsent = -1e36;
constexpr int kSmallWindow = 10;
constexpr int32_t kFirstResult = 64;
constexpr int32_t kAutoSortMinimum = 40;

double Key(const tdt_record* r, bool x) { return x ? r->x0 : r->y0; }

// Orders a[lo..hi] so that a[m] holds the median key: partition steps narrow the window while it
// holds more than a few records, then repeated selection of the smallest key up to m.
void PlaceMedian(tdt_record** a, int lo, int hi, int m, bool x) {
  while (hi - lo + 1 > kSmallWindow) {
    // The pivot is a key from inside the window, so both scans stop without a bounds test. They
    // also stop on equal keys, which spreads duplicates over both sides.
    const double pivot = Key(a[m], x);
    int i = lo, j = hi;
    while (i <= j) {
      while (Key(a[i], x) < pivot) ++i;
      while (Key(a[j], x) > pivot) --j;
      if (i <= j) {
        tdt_record* t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    // After a pass a[lo..j] holds keys no larger than the pivot and a[i..hi] keys no smaller; an m
    // between j and i is already in place.
    if (m <= j)
      hi = j;
    else if (m >= i)
      lo = i;
    else
      return;
  }
  for (int i = lo; i <= m; ++i) {
    int best = i;
    for (int k = i + 1; k <= hi; ++k)
      if (Key(a[k], x) < Key(a[best], x)) best = k;
    tdt_record* t = a[i];
    a[i] = a[best];
    a[best] = t;
  }
}

struct Box {
  double x0, x1, y0, y1;
};

void Widen(Box& b, const Box& o) {
  b.x0 = std::fmin(b.x0, o.x0);
  b.x1 = std::fmax(b.x1, o.x1);
  b.y0 = std::fmin(b.y0, o.y0);
  b.y1 = std::fmax(b.y1, o.y1);
}

// Also prepares inner nodes: left may still hold the old list link, so it must be cleared before
// Build attaches children.
Box Leaf(tdt_record* r, bool x) {
  r->left = r->right = nullptr;
  r->leftLo = r->rightLo = 0;
  r->leftHi = r->rightHi = kAbsent;
  r->flags = x ? (r->flags | TDT_SPLIT_X) : (r->flags & ~static_cast<uint32_t>(TDT_SPLIT_X));
  return {r->x0, r->x1, r->y0, r->y1};
}

// Builds a[lo..hi] (at least two records) splitting on x or y; the subtree's root and box.
tdt_record* Build(tdt_record** a, int lo, int hi, bool x, Box& box) {
  // Five records 0..4 give root 2 with children from 0..1 and 3..4; two records give m = lo, so
  // only a right child.
  const int m = (lo + hi) / 2;
  PlaceMedian(a, lo, hi, m, x);
  tdt_record* root = a[m];
  box = Leaf(root, x);
  auto child = [&](int from, int to, tdt_record*& link, double& lo_, double& hi_) {
    if (to < from) return;
    Box sub;
    link = to > from ? Build(a, from, to, !x, sub) : a[from];
    if (to == from) sub = Leaf(a[from], !x);
    // The interval is measured on this node's axis, although the child itself splits on the other
    // one.
    lo_ = x ? sub.x0 : sub.y0;
    hi_ = x ? sub.x1 : sub.y1;
    Widen(box, sub);
  };
  child(lo, m - 1, root->left, root->leftLo, root->leftHi);
  child(m + 1, hi, root->right, root->rightLo, root->rightHi);
  return root;
}

// Boxes that touch or lie up to e apart still meet: with e = 1e-6, a gap of 5e-7 counts.
bool Meets(const tdt_record* r, double x0, double x1, double y0, double y1, double e) {
  return r->x0 - x1 <= e && x0 - r->x1 <= e && r->y0 - y1 <= e && y0 - r->y1 <= e;
}

bool Passes(const tdt_record* r, int filter) {
  if (filter == 1) return (r->flags & TDT_MARK) != 0;
  if (filter == 2) return (r->flags & TDT_MARK) == 0;
  return true;
}

void Add(tdt_result* result, tdt_record* r) {
  if (result->count == result->capacity) {
    const int32_t grown = result->capacity * 2;
    void* more = std::realloc(result->records, sizeof(tdt_record*) * static_cast<size_t>(grown));
    if (!more) return;
    result->records = static_cast<tdt_record**>(more);
    result->capacity = grown;
  }
  result->records[result->count++] = r;
}

// The callers keep n at 2 or more, since log2(1) would make the cost 0.
double Cost(int32_t n) { return 10.0 * std::log2(static_cast<double>(n)); }

// Visits every record of the built tree once, without recursion: each record's children are
// pushed on the walk links before the visitor runs, so it may reuse or free the record.
template <class Visit>
void EachBuiltRecord(tdt_tree* tree, Visit visit) {
  tdt_record* stack = tree->root;
  if (stack) stack->walk = nullptr;
  while (stack) {
    tdt_record* r = stack;
    stack = r->walk;
    tdt_record* children[2] = {r->left, r->right};
    for (tdt_record* c : children)
      if (c) {
        c->walk = stack;
        stack = c;
      }
    visit(r);
  }
}

}  // namespace

extern "C" {

tdt_tree* tdt_create(void) {
  auto* tree = static_cast<tdt_tree*>(std::calloc(1, sizeof(tdt_tree)));
  if (!tree) return nullptr;
  tree->tolerance = static_cast<double>(1e-6f);
  tree->autoSort = -1;
  return tree;
}

float tdt_efficiency(const tdt_tree* tree) {
  const double ideal = tree->count < 2 ? 1.0 : Cost(tree->count);
  const int32_t built = tree->count - tree->newCount;
  // Each unsorted record costs 1, as a query tests them all. With 64 built and 64 new, ideal is 70
  // and actual 60 + 64 = 124, so about 56 percent. Small lists can score above 100.
  const double actual = built < 2 ? tree->newCount : Cost(built) + tree->newCount;
  if (!(actual > 0)) return 100.0f;
  return static_cast<float>(100.0 * ideal / actual);
}

int tdt_insert(tdt_tree* tree, double x0, double x1, double y0, double y1, int32_t index, int32_t kind) {
  auto* r = static_cast<tdt_record*>(std::calloc(1, sizeof(tdt_record)));
  if (!r) return 0;
  r->x0 = x0, r->x1 = x1, r->y0 = y0, r->y1 = y1;
  r->index = index;
  r->flags = (static_cast<uint32_t>(kind) << TDT_KIND_SHIFT) | TDT_VALID;
  r->leftHi = r->rightHi = kAbsent;
  r->left = tree->unsorted;
  tree->unsorted = r;
  ++tree->count;
  ++tree->newCount;
  // The earliest automatic sort comes with the 41st new record. Its outcome does not change the
  // return value, because the record is already in the list.
  if (tree->autoSort > 0 && tree->newCount > kAutoSortMinimum && tdt_efficiency(tree) < tree->autoSort) tdt_sort(tree);
  return 1;
}

int tdt_sort(tdt_tree* tree) {
  if (tree->trace)
    std::printf("sorting search tree %s at 0x%p (%d nodes) ...\n", tree->name, static_cast<void*>(tree), tree->count);
  // Allocated before any link changes, so running out of memory leaves the tree as it was. The
  // extra element keeps the size above zero for an empty tree.
  auto** a = static_cast<tdt_record**>(std::malloc(sizeof(tdt_record*) * static_cast<size_t>(tree->count + 1)));
  if (!a) {
    tree->error = 1;
    return 0;
  }
  // The built tree's records back into the list; each record's children are read before its
  // link is reused.
  EachBuiltRecord(tree, [tree](tdt_record* r) {
    r->left = tree->unsorted;
    tree->unsorted = r;
  });
  tree->root = nullptr;
  int32_t found = 0;
  for (tdt_record* r = tree->unsorted; r; r = r->left) {
    // Counting goes on past the array's end without storing, so a surplus of records shows up in
    // the check below.
    if (found < tree->count) a[found] = r;
    r->flags |= TDT_PLACED;
    ++found;
  }
  if (found != tree->count) {
    std::fprintf(stderr, "TDT Error: Tree %p is corrupt\n", static_cast<void*>(tree));
    std::free(a);
    tree->error = 2;
    return 0;
  }
  Box box;
  // Build needs at least two records, so a single one becomes the root directly.
  if (found == 1) {
    tree->root = a[0];
    Leaf(a[0], true);
  } else if (found > 1) {
    tree->root = Build(a, 0, found - 1, true, box);
  }
  std::free(a);
  tree->unsorted = nullptr;
  tree->newCount = 0;
  return 1;
}

tdt_result* tdt_query(tdt_tree* tree, double x0, double x1, double y0, double y1, int filter) {
  auto* result = static_cast<tdt_result*>(std::calloc(1, sizeof(tdt_result)));
  if (!result) return nullptr;
  result->records = static_cast<tdt_record**>(std::malloc(sizeof(tdt_record*) * kFirstResult));
  result->capacity = result->records ? kFirstResult : 0;
  const double e = tree->tolerance;
  for (tdt_record* r = tree->unsorted; r; r = r->left)
    if (Meets(r, x0, x1, y0, y1, e) && Passes(r, filter)) Add(result, r);
  tdt_record* stack = tree->root;
  if (stack) stack->walk = nullptr;
  while (stack) {
    tdt_record* r = stack;
    stack = r->walk;
    const bool x = (r->flags & TDT_SPLIT_X) != 0;
    const double qlo = x ? x0 : y0, qhi = x ? x1 : y1;
    // The split key is the record's lower corner and keys to the right are no smaller, so once it
    // lies past the query neither this record nor its right subtree can meet it. The left subtree
    // still can, through its own interval.
    const bool beyond = Key(r, x) - qhi > e;
    if (!beyond && (r->flags & TDT_VALID) && Meets(r, x0, x1, y0, y1, e) && Passes(r, filter)) Add(result, r);
    if (!beyond && r->right && r->rightLo - qhi <= e && qlo - r->rightHi <= e) {
      r->right->walk = stack;
      stack = r->right;
    }
    if (r->left && r->leftLo - qhi <= e && qlo - r->leftHi <= e) {
      r->left->walk = stack;
      stack = r->left;
    }
  }
  return result;
}

int tdt_result_next(tdt_result* result, int32_t* index, int32_t* kind) {
  if (!result || result->at >= result->count) return 0;
  // The result holds pointers to the tree's own records, so it must be read before tdt_destroy.
  const tdt_record* r = result->records[result->at++];
  if (index) *index = r->index;
  if (kind) *kind = static_cast<int32_t>(r->flags >> TDT_KIND_SHIFT);
  return 1;
}

void tdt_result_free(tdt_result* result) {
  if (!result) return;
  std::free(result->records);
  std::free(result);
}

void tdt_destroy(tdt_tree* tree) {
  if (!tree) return;
  EachBuiltRecord(tree, [](tdt_record* r) { std::free(r); });
  // Sorting empties the list, so no record is reached by both this loop and the tree walk.
  for (tdt_record* r = tree->unsorted; r;) {
    tdt_record* next = r->left;
    std::free(r);
    r = next;
  }
  std::free(tree);
}
}
