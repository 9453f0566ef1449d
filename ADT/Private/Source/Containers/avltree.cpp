// AVL tree threaded into a doubly linked list, with a sentinel standing for every absent link.
#include <ADT/AVLTree.h>

#include <ADT/Exception.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <utility>

namespace ADT {

namespace {
// Keeps each item both in a height-balanced tree and in a circular list that follows the tree's
// in-order sequence, with the sentinel closing both. Insert descends by key, while InsertBefore
// and InsertAfter trust the given position; these paths meet in Attach, which links the item and
// rebalances upward. Rotations keep the in-order sequence, so they leave the list alone. Removal
// and reversal relink items instead of copying keys, so pointers to the remaining items stay
// valid.
constexpr const char* kSource = "ADT/Private/Source/avltree";
}

TAVLTree::TAVLTree(TFixedSizeAllocator* allocator) {
  fNil = &fSentinel;
  // Height -1 makes a leaf come out as max(-1, -1) + 1 = 0 without a special case. The sentinel's
  // next and previous are the first and last item, or the sentinel itself while the tree is empty.
  // Items hold its address, so the tree must stay where it was built.
  fSentinel = TAVLItem{nullptr, nullptr, -1, fNil, fNil, fNil, fNil, fNil};
  fRoot = fNil;
  if (allocator != nullptr) {
    fAllocator = allocator;
    fOwnsAllocator = false;
  } else {
    fAllocator = new (std::nothrow) TFixedSizeAllocator(kItemSize, 256);
    if (fAllocator == nullptr) ThrowOutOfMemory(kSource, 836);
    fOwnsAllocator = true;
  }
}

TAVLTree::~TAVLTree() {
  if (fOwnsAllocator) {
    delete fAllocator;
  } else {
    FreeAll();
  }
}

void TAVLTree::PrintKey(std::ostream& os, void* key) const { os << key << '\n'; }
void TAVLTree::PrintValue(std::ostream& os, void* value) const { os << value << '\n'; }
void* TAVLTree::MergeValue(void* oldValue, void* newValue) { return CombineEqual(oldValue, newValue); }
std::int32_t TAVLTree::Compare(void* /*key1*/, void* /*key2*/) const { return 0; }

// ---------------------------------------------------------------------------------------------
// Structure helpers

TAVLItem* TAVLTree::NewItem(void* key, void* value, TAVLItem* parent) {
  void* p = fAllocator->Allocate(kItemSize);
  if (p == nullptr) ThrowOutOfMemory(kSource, 836);
  auto* item = static_cast<TAVLItem*>(p);
  *item = TAVLItem{key, value, 0, parent, fNil, fNil, fNil, fNil};
  ++fCount;
  return item;
}

// Changes only the downward link or fRoot; the caller sets newChild's parent. An oldChild that is
// not the left child is taken to be the right one.
void TAVLTree::ReplaceChild(TAVLItem* parent, TAVLItem* oldChild, TAVLItem* newChild) {
  if (parent == fNil) {
    fRoot = newChild;
  } else if (parent->left == oldChild) {
    parent->left = newChild;
  } else {
    parent->right = newChild;
  }
}

void TAVLTree::Update(TAVLItem* x) { x->height = std::max(x->left->height, x->right->height) + 1; }

TAVLItem* TAVLTree::RotateRight(TAVLItem* x) {
  TAVLItem* l = x->left;
  x->left = l->right;
  if (l->right != fNil) l->right->parent = x;
  l->parent = x->parent;
  ReplaceChild(x->parent, x, l);
  l->right = x;
  x->parent = l;
  // x now hangs below l, so its height must be settled first.
  Update(x);
  Update(l);
  return l;
}

TAVLItem* TAVLTree::RotateLeft(TAVLItem* x) {
  TAVLItem* r = x->right;
  x->right = r->left;
  if (r->left != fNil) r->left->parent = x;
  r->parent = x->parent;
  ReplaceChild(x->parent, x, r);
  r->left = x;
  x->parent = r;
  Update(x);
  Update(r);
  return r;
}

// Walks from x to the root restoring balance; an insertion stops at the first unchanged height.
void TAVLTree::RebalanceUp(TAVLItem* x, bool stopEarly) {
  while (x != fNil) {
    const int lh = x->left->height;
    const int rh = x->right->height;
    if (rh - lh <= -2) {
      TAVLItem* l = x->left;
      // A taller inner grandchild needs a first rotation at the child. Inserting 3, 1, 2 leaves
      // heights 1 and -1 below 3; item 1 leans right, so it is rotated left, then 3 right, and 2
      // ends on top. On equal heights, which a removal can produce, the single rotation is enough.
      if (l->right->height > l->left->height) RotateLeft(l);
      x = RotateRight(x);
    } else if (rh - lh >= 2) {
      TAVLItem* r = x->right;
      if (r->left->height > r->right->height) RotateRight(r);
      x = RotateLeft(x);
    } else {
      const int h = std::max(lh, rh) + 1;
      // Ancestors depend on this subtree only through its height, so if an insertion leaves that
      // unchanged, nothing above can lose its balance.
      if (h == x->height && stopEarly) return;
      x->height = h;
    }
    x = x->parent;
  }
}

void TAVLTree::LinkAfter(TAVLItem* item, TAVLItem* previous) {
  TAVLItem* next = previous->next;
  item->previous = previous;
  item->next = next;
  previous->next = item;
  next->previous = item;
}

// ---------------------------------------------------------------------------------------------
// Insertion and search

// Hangs a new item below the parent (as the root when the parent is the nil item), threads it
// into the in-order list after the predecessor and rebalances from the parent up.
TAVLItem* TAVLTree::Attach(TAVLItem* parent, bool left, void* key, void* value, TAVLItem* predecessor) {
  // The chosen child link must be free and predecessor must be the in-order neighbour of that
  // spot, or tree and list would disagree.
  TAVLItem* item = NewItem(key, value, parent);
  if (parent == fNil) {
    fRoot = item;
  } else if (left) {
    parent->left = item;
  } else {
    parent->right = item;
  }
  LinkAfter(item, predecessor);
  RebalanceUp(parent, true);
  return item;
}

TAVLItem* TAVLTree::Insert(void* key, void* value) {
  TAVLItem* parent = fNil;
  TAVLItem* x = fRoot;
  TAVLItem* predecessor = fNil;
  bool left = false;
  while (x != fNil) {
    const std::int32_t c = Compare(key, x->key);
    if (c == 0) {
      // An equal key adds no item: the stored key stays and the existing item is returned with the
      // merged value.
      x->value = MergeValue(x->value, value);
      return x;
    }
    parent = x;
    if (c < 0) {
      left = true;
      x = x->left;
    } else {
      left = false;
      // The last item left by its right link is the in-order predecessor. Inserting 15 where 10
      // has the right child 20 turns right at 10 and left at 20, so 15 is threaded after 10.
      predecessor = x;
      x = x->right;
    }
  }
  return Attach(parent, left, key, value, predecessor);
}

// A null position appends at the end. No key is compared, so the caller answers for the order, and
// equal keys become separate items.
TAVLItem* TAVLTree::InsertBefore(TAVLItem* at, void* key, void* value) {
  TAVLItem* parent;
  bool left;
  if (at == nullptr) {
    // Append: the rightmost spot.
    parent = fNil;
    for (TAVLItem* x = fRoot; x != fNil; x = x->right) parent = x;
    left = false;
  } else if (at->left == fNil) {
    parent = at;
    left = true;
  } else {
    // The rightmost item of the left subtree is at->previous, and its right link is free.
    parent = at->left;
    while (parent->right != fNil) parent = parent->right;
    left = false;
  }
  return Attach(parent, left, key, value, at == nullptr ? fSentinel.previous : at->previous);
}

// Mirrors InsertBefore: a null position makes the item the first, with the sentinel as its
// predecessor.
TAVLItem* TAVLTree::InsertAfter(TAVLItem* at, void* key, void* value) {
  TAVLItem* parent;
  bool left;
  if (at == nullptr) {
    parent = fNil;
    for (TAVLItem* x = fRoot; x != fNil; x = x->left) parent = x;
    left = true;
  } else if (at->right == fNil) {
    parent = at;
    left = false;
  } else {
    parent = at->right;
    while (parent->left != fNil) parent = parent->left;
    left = true;
  }
  return Attach(parent, left, key, value, at == nullptr ? fNil : at);
}

TAVLItem* TAVLTree::Find(void* key) const {
  TAVLItem* x = fRoot;
  while (x != fNil) {
    const std::int32_t c = Compare(key, x->key);
    if (c == 0) return x;
    x = c < 0 ? x->left : x->right;
  }
  return nullptr;
}

// Accepts strictly smaller keys only: among 10, 20, 30 a search for 20 gives 10 and one for 10
// gives null.
TAVLItem* TAVLTree::FindLastBefore(void* key) const {
  TAVLItem* found = nullptr;
  TAVLItem* x = fRoot;
  while (x != fNil) {
    if (Compare(x->key, key) < 0) {
      found = x;
      x = x->right;
    } else {
      x = x->left;
    }
  }
  return found;
}

TAVLItem* TAVLTree::FindFirstAfter(void* key) const {
  TAVLItem* found = nullptr;
  TAVLItem* x = fRoot;
  while (x != fNil) {
    if (Compare(x->key, key) > 0) {
      found = x;
      x = x->left;
    } else {
      x = x->right;
    }
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Removal

bool TAVLTree::Remove(void* key) {
  TAVLItem* item = Find(key);
  return item != nullptr && RemoveItem(item);
}

bool TAVLTree::RemoveItem(TAVLItem* item) {
  if (item == nullptr || item == fNil) return false;
  TAVLItem* start;
  if (item->left == fNil) {
    TAVLItem* child = item->right;
    ReplaceChild(item->parent, item, child);
    if (child != fNil) child->parent = item->parent;
    start = item->parent;
  } else {
    // The predecessor, the rightmost item of the left subtree, takes the item's place.
    TAVLItem* p = item->left;
    while (p->right != fNil) p = p->right;
    if (p == item->left) {
      start = p;
    } else {
      // p has no right child, so its left subtree can take its old spot. With 2 and 5 below 4, and
      // 1 and 3 below 2, removing 4 lifts 3 to the root, and rebalancing starts at 2, the lowest
      // item whose subtree changed.
      TAVLItem* pp = p->parent;
      pp->right = p->left;
      if (p->left != fNil) p->left->parent = pp;
      p->left = item->left;
      item->left->parent = p;
      start = pp;
    }
    p->right = item->right;
    if (item->right != fNil) item->right->parent = p;
    p->parent = item->parent;
    ReplaceChild(item->parent, item, p);
    p->height = item->height;
  }
  item->previous->next = item->next;
  item->next->previous = item->previous;
  fAllocator->Free(item, kItemSize);
  --fCount;
  RebalanceUp(start, false);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reversal

// Exchanges the tree positions of two items (heights, parents and children), keys and values
// staying with their items.
void TAVLTree::SwapPositions(TAVLItem* a, TAVLItem* b) {
  if (a == b) return;
  if (a->parent == b) std::swap(a, b);  // if adjacent, b is now a's child
  TAVLItem* ap = a->parent;
  TAVLItem* al = a->left;
  TAVLItem* ar = a->right;
  TAVLItem* bp = b->parent;
  TAVLItem* bl = b->left;
  TAVLItem* br = b->right;
  // The height belongs to the position, not to the item. The list links stay as they are; Reverse
  // rewrites them.
  std::swap(a->height, b->height);
  if (bp == a) {
    ReplaceChild(ap, a, b);
    b->parent = ap;
    if (al == b) {
      b->left = a;
      b->right = ar;
      if (ar != fNil) ar->parent = b;
    } else {
      b->right = a;
      b->left = al;
      if (al != fNil) al->parent = b;
    }
    a->parent = b;
    a->left = bl;
    a->right = br;
    if (bl != fNil) bl->parent = a;
    if (br != fNil) br->parent = a;
    return;
  }
  // Siblings get both links set directly. With a on the left, a second ReplaceChild would find b
  // there, just put in by the first, and undo the exchange.
  if (ap == bp) {
    if (ap->left == a) {
      ap->left = b;
      ap->right = a;
    } else {
      ap->left = a;
      ap->right = b;
    }
  } else {
    ReplaceChild(ap, a, b);
    ReplaceChild(bp, b, a);
  }
  a->parent = bp;
  b->parent = ap;
  a->left = bl;
  a->right = br;
  b->left = al;
  b->right = ar;
  if (al != fNil) al->parent = b;
  if (ar != fNil) ar->parent = b;
  if (bl != fNil) bl->parent = a;
  if (br != fNil) br->parent = a;
}

// first must not come after last in the list. The tree keeps its shape and heights, so no
// rebalancing follows, but the run's keys now stand in opposite order and later searches need a
// Compare that agrees.
void TAVLTree::Reverse(TAVLItem* first, TAVLItem* last) {
  if (first == nullptr || last == nullptr || first == last) return;
  // Exchange the end items pairwise, moving inwards.
  TAVLItem* a = first;
  TAVLItem* b = last;
  while (a != b) {
    TAVLItem* na = a->next;
    TAVLItem* pb = b->previous;
    SwapPositions(a, b);
    // An even run ends on an adjacent pair, an odd one when a meets b: 1 2 3 4 exchanges 1 with 4,
    // then 2 with 3, and stops here.
    if (na == b) break;
    a = na;
    b = pb;
  }
  // Rewrite the list links of the run in reversed order.
  TAVLItem* before = first->previous;
  TAVLItem* after = last->next;
  TAVLItem* item = first;
  for (;;) {
    TAVLItem* next = item->next;
    std::swap(item->next, item->previous);
    if (item == last) break;
    item = next;
  }
  // After the swaps last->previous holds after and first->next holds before, each the wrong side.
  // These writes join the run to its neighbours, either of which may be the sentinel.
  last->previous = before;
  before->next = last;
  first->next = after;
  after->previous = first;
}

// ---------------------------------------------------------------------------------------------

void TAVLTree::FreeAll() {
  TAVLItem* item = fSentinel.next;
  while (item != fNil) {
    TAVLItem* next = item->next;
    fAllocator->Free(item, kItemSize);
    item = next;
  }
}

void TAVLTree::Clear() {
  FreeAll();
  Reset();
}

// Forgets the items without returning them to the allocator; Clear frees them first.
void TAVLTree::Reset() {
  fRoot = fNil;
  fSentinel.next = fSentinel.previous = fNil;
  fCount = 0;
}

// Returns the recomputed height, -1 for an absent child, and only ever clears ok. An equal key is
// accepted on the right but not on the left.
int TAVLTree::CheckSubtree(const TAVLItem* x, bool& ok) const {
  if (x == fNil) return -1;
  if (x->left != fNil) {
    if (x->left->parent != x || Compare(x->left->key, x->key) >= 0) ok = false;
  }
  if (x->right != fNil) {
    if (x->right->parent != x || Compare(x->right->key, x->key) < 0) ok = false;
  }
  if (x != fRoot && x->parent == fNil) ok = false;
  const int lh = CheckSubtree(x->left, ok);
  const int rh = CheckSubtree(x->right, ok);
  if (lh - rh > 1 || rh - lh > 1) ok = false;
  const int h = std::max(lh, rh) + 1;
  if (h != x->height) ok = false;
  return h;
}

bool TAVLTree::Check() const {
  bool ok = true;
  if (fRoot != fNil && fRoot->parent != fNil) ok = false;
  CheckSubtree(fRoot, ok);
  // The list is the in-order traversal, and its ends are the extreme nodes.
  const TAVLItem* leftmost = fRoot;
  while (leftmost != fNil && leftmost->left != fNil) leftmost = leftmost->left;
  const TAVLItem* rightmost = fRoot;
  while (rightmost != fNil && rightmost->right != fNil) rightmost = rightmost->right;
  if (fSentinel.next != leftmost || fSentinel.previous != rightmost) ok = false;
  std::int32_t n = 0;
  const TAVLItem* expected = leftmost;
  // The bound on n ends the walk on a list that loops without reaching the sentinel; n is then
  // fCount + 1 and the final test fails.
  for (const TAVLItem* item = fSentinel.next; item != fNil && n <= fCount; item = item->next) {
    if (item != expected || item->next->previous != item) ok = false;
    ++n;
    // In-order successor of expected.
    if (expected->right != fNil) {
      expected = expected->right;
      while (expected->left != fNil) expected = expected->left;
    } else {
      // Without a right subtree the successor is the first ancestor reached from its left side, or
      // the sentinel after the last item.
      const TAVLItem* child = expected;
      expected = expected->parent;
      while (expected != fNil && expected->right == child) {
        child = expected;
        expected = expected->parent;
      }
    }
  }
  return ok && n == fCount;
}

void TAVLTree::Dump(std::ostream& os, const TAVLItem* x, int depth) const {
  if (x == fNil) {
    os << " NIL\n";
    return;
  }
  auto indent = [&os](int d) {
    for (int i = 0; i < d; ++i) os << "  ";
  };
  PrintKey(os, x->key);
  indent(depth);
  os << "(h= " << x->height << ", "
     << "prv= ";
  if (x->previous == fNil)
    os << "NIL";
  else
    PrintKey(os, x->previous->key);
  os << ", nxt= ";
  if (x->next == fNil)
    os << "NIL";
  else
    PrintKey(os, x->next->key);
  os << ", par = ";
  if (x->parent == fNil)
    os << "NIL";
  else
    PrintKey(os, x->parent->key);
  os << ", val= ";
  if (x->value == nullptr)
    os << "<0>";
  else
    PrintValue(os, x->value);
  os << ")\n";
  indent(depth + 1);
  os << "l= ";
  Dump(os, x->left, depth + 1);
  indent(depth + 1);
  os << "r= ";
  Dump(os, x->right, depth + 1);
}

void TAVLTree::Print(std::ostream& os, bool verbose) const {
  if (verbose) {
    os << "root = ";
    Dump(os, fRoot, 0);
    os << "number of items = " << fCount << ", "
       << "height = " << Height() << '\n';
    return;
  }
  for (const TAVLItem* item = fSentinel.next; item != fNil; item = item->next) PrintKey(os, item->key);
  os << '\n';
}

}  // namespace ADT
