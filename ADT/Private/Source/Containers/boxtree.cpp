// Two-dimensional tree of integer boxes with a pending list for late insertions.
#include <ADT/BoxTree.h>

#include <ADT/Exception.h>
#include <ADT/Segment.h>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

namespace ADT {

namespace {

constexpr const char* kSource = "ADT/Private/Source/boxtree";

std::int32_t Key(const TBoxTreeNode* n, bool onX) { return onX ? n->box.xmin : n->box.ymin; }

int Bits(std::int32_t v) {
  int b = 0;
  for (auto u = static_cast<std::uint32_t>(v); u != 0; u >>= 1) ++b;
  return b;
}

bool Accept(const TBoxTreeNode* n, bool markedOnly) { return n->IsAlive() && (!markedOnly || n->IsMarked()); }

// Pushes node on the traversal stack whose top is top.
void Push(TBoxTreeNode*& top, TBoxTreeNode* node) {
  node->stackLink = top;
  top = node;
}

}  // namespace

TBoxTree::TBoxTree(TAllocator* allocator) {
  if (allocator != nullptr) {
    fAllocator = allocator;
    fOwnsAllocator = false;
  } else {
    fAllocator = new (std::nothrow) TFixedSizeAllocator(kNodeSize, 256);
    if (fAllocator == nullptr) ThrowOutOfMemory(kSource, 1411);
    fOwnsAllocator = true;
  }
}

TBoxTree::~TBoxTree() {
  End();
  if (fOwnsAllocator) {
    delete fAllocator;
    return;
  }
  while (fPending != nullptr) {
    TBoxTreeNode* next = fPending->left;
    fAllocator->Free(fPending, kNodeSize);
    fPending = next;
  }
  FreeTree(fRoot);
}

// Gives a built tree back to the allocator, children before their parent.
void TBoxTree::FreeTree(TBoxTreeNode* root) {
  if (root == nullptr) return;
  TBoxTreeNode* top = nullptr;
  Push(top, root);
  // Post-order with an explicit stack: a node is freed after both of its subtrees.
  TBoxTreeNode* lastFreed = nullptr;
  while (top != nullptr) {
    TBoxTreeNode* n = top;
    if (n->left != nullptr && n->left != lastFreed && n->right != lastFreed) {
      Push(top, n->left);
    } else if (n->right != nullptr && n->right != lastFreed) {
      Push(top, n->right);
    } else {
      top = n->stackLink;
      fAllocator->Free(n, kNodeSize);
      lastFreed = n;
    }
  }
}

TBoxTreeNode* TBoxTree::NewNode(const TIntBox& box, void* data, std::uint16_t tag, std::uint16_t flags) {
  void* p = fAllocator->Allocate(kNodeSize);
  if (p == nullptr) ThrowOutOfMemory(kSource, 1411);
  auto* n = static_cast<TBoxTreeNode*>(p);
  *n = TBoxTreeNode{box,       data,
                    nullptr,   fPending,
                    nullptr,   INT32_MAX,
                    INT32_MIN, INT32_MAX,
                    INT32_MIN, static_cast<std::uint16_t>(flags | TBoxTreeNode::kAlive | TBoxTreeNode::kPending),
                    tag};
  fPending = n;
  ++fNodeCount;
  ++fPendingCount;
  return n;
}

void TBoxTree::FreeNode(TBoxTreeNode* node) {
  fAllocator->Free(node, kNodeSize);
  --fNodeCount;
}

TBoxTreeNode* TBoxTree::Insert(const TIntBox& box, void* data, std::uint16_t tag) { return NewNode(box, data, tag, 0); }

TBoxTreeNode* TBoxTree::InsertSegment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, void* data,
                                      std::uint16_t tag) {
  std::uint16_t flags = TBoxTreeNode::kSegment;
  if (x1 > x2) flags |= TBoxTreeNode::kXReversed;
  if (y1 > y2) flags |= TBoxTreeNode::kYReversed;
  const TIntBox box{std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2)};
  return NewNode(box, data, tag, flags);
}

TBoxTreeNode* TBoxTree::InsertSegment(const TIntSegment& s, void* data, std::uint16_t tag) {
  const TIntPoint end = s.End();
  return InsertSegment(s.x, s.y, end.x, end.y, data, tag);
}

void TBoxTree::Remove(TBoxTreeNode* node) {
  if (node == nullptr) return;
  if ((node->flags & TBoxTreeNode::kPending) == 0) {
    if (node->IsAlive()) {
      node->flags = static_cast<std::uint16_t>(node->flags & ~TBoxTreeNode::kAlive);
      ++fDeadCount;
    }
    return;
  }
  TBoxTreeNode** link = &fPending;
  while (*link != nullptr && *link != node) link = &(*link)->left;
  if (*link == nullptr) return;  // not in this tree's pending list
  *link = node->left;
  if (!fIdle && fInPendingPhase && fCursor == node) {
    fCursor = node->left;
    if (fCursor == nullptr) End();  // the removed node was the last one left to visit
  }
  --fPendingCount;
  FreeNode(node);
}

// ---------------------------------------------------------------------------------------------
// Building

void TBoxTree::DiscardTree() {
  if (!fIdle) fCursor = nullptr;  // the running iteration cannot go on over a changed tree
  if (fRoot == nullptr) return;
  TBoxTreeNode* top = nullptr;
  Push(top, fRoot);
  while (top != nullptr) {
    TBoxTreeNode* n = top;
    top = n->stackLink;
    if (n->right != nullptr) Push(top, n->right);
    if (n->left != nullptr) Push(top, n->left);
    if (n->IsAlive()) {
      n->flags |= TBoxTreeNode::kPending;
      n->left = fPending;
      n->right = nullptr;
      fPending = n;
      ++fPendingCount;
    } else {
      FreeNode(n);
      --fDeadCount;
    }
  }
  fRoot = nullptr;
}

TIntBox TBoxTree::Build(TBoxTreeNode** a, std::int32_t lo, std::int32_t hi, bool onX) {
  const std::int32_t mid = lo + (hi - lo) / 2;
  // Select the median by key: Hoare partitions while the range is wide, then selection sort.
  std::int32_t l = lo;
  std::int32_t h = hi;
  while (h - l >= 8) {
    const std::int32_t pivot = Key(a[mid], onX);
    std::int32_t i = l;
    std::int32_t j = h;
    while (i <= j) {
      while (Key(a[i], onX) < pivot) ++i;
      while (pivot < Key(a[j], onX)) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    }
    if (j < mid) l = i;
    if (mid < i) h = j;
  }
  for (std::int32_t i = l; i <= mid && i <= h; ++i) {
    std::int32_t best = i;
    for (std::int32_t k = i + 1; k <= h; ++k) {
      if (Key(a[k], onX) < Key(a[best], onX)) best = k;
    }
    std::swap(a[i], a[best]);
  }
  TBoxTreeNode* n = a[mid];
  n->flags =
      static_cast<std::uint16_t>(onX ? n->flags | TBoxTreeNode::kSplitsOnX : n->flags & ~TBoxTreeNode::kSplitsOnX);
  n->left = n->right = nullptr;
  n->leftMin = n->rightMin = INT32_MAX;
  n->leftMax = n->rightMax = INT32_MIN;
  TIntBox range = n->box;
  auto take = [&range](const TIntBox& b) {
    range.xmin = std::min(range.xmin, b.xmin);
    range.xmax = std::max(range.xmax, b.xmax);
    range.ymin = std::min(range.ymin, b.ymin);
    range.ymax = std::max(range.ymax, b.ymax);
  };
  if (lo < mid) {
    const TIntBox sub = mid - 1 == lo ? a[lo]->box : Build(a, lo, mid - 1, !onX);
    if (mid - 1 == lo) {
      TBoxTreeNode* leaf = a[lo];
      leaf->left = leaf->right = nullptr;
      leaf->leftMin = leaf->rightMin = INT32_MAX;
      leaf->leftMax = leaf->rightMax = INT32_MIN;
      leaf->flags = static_cast<std::uint16_t>(!onX ? leaf->flags | TBoxTreeNode::kSplitsOnX
                                                    : leaf->flags & ~TBoxTreeNode::kSplitsOnX);
    }
    n->left = a[lo + (mid - 1 - lo) / 2];
    n->leftMin = onX ? sub.xmin : sub.ymin;
    n->leftMax = onX ? sub.xmax : sub.ymax;
    take(sub);
  }
  if (mid < hi) {
    const TIntBox sub = hi == mid + 1 ? a[hi]->box : Build(a, mid + 1, hi, !onX);
    if (hi == mid + 1) {
      TBoxTreeNode* leaf = a[hi];
      leaf->left = leaf->right = nullptr;
      leaf->leftMin = leaf->rightMin = INT32_MAX;
      leaf->leftMax = leaf->rightMax = INT32_MIN;
      leaf->flags = static_cast<std::uint16_t>(!onX ? leaf->flags | TBoxTreeNode::kSplitsOnX
                                                    : leaf->flags & ~TBoxTreeNode::kSplitsOnX);
    }
    n->right = a[mid + 1 + (hi - mid - 1) / 2];
    n->rightMin = onX ? sub.xmin : sub.ymin;
    n->rightMax = onX ? sub.xmax : sub.ymax;
    take(sub);
  }
  return range;
}

void TBoxTree::Rebuild() {
  DiscardTree();
  if (fPending != nullptr) {
    auto* nodes = new (std::nothrow) TBoxTreeNode*[static_cast<std::size_t>(fNodeCount)];
    if (nodes == nullptr) ThrowOutOfMemory(kSource, 299);
    std::int32_t n = 0;
    for (TBoxTreeNode* p = fPending; p != nullptr; p = p->left) {
      if (n == fNodeCount) {
        n = -1;
        break;
      }
      p->flags = static_cast<std::uint16_t>(p->flags & ~TBoxTreeNode::kPending);
      nodes[n++] = p;
    }
    if (n != fNodeCount) {
      // The counters disagree with the nodes: some node was freed or linked behind the tree's
      // back. Nothing is built; the pending list stays as it is.
      for (TBoxTreeNode* p = fPending; p != nullptr; p = p->left) p->flags |= TBoxTreeNode::kPending;
      delete[] nodes;
      ThrowAccessViolation(kSource, 305);
    }
    Build(nodes, 0, n - 1, true);
    fRoot = nodes[(n - 1) / 2];
    delete[] nodes;
    fPending = nullptr;
  }
  fPendingCount = 0;
}

double TBoxTree::GetEfficiency() const {
  const std::int32_t built = fNodeCount - fPendingCount;
  const std::int32_t live = fNodeCount - fDeadCount;
  const double denominator = static_cast<double>(fPendingCount / 2 + Bits(built));
  if (denominator == 0) return 1.0;
  return Bits(live) / denominator;
}

// ---------------------------------------------------------------------------------------------
// Queries

void TBoxTree::RequireIdle(std::int32_t line) const {
  if (!fIdle) ThrowAccessViolation(kSource, line);
}

// Resumes the filtered search of the tree from the cursor and returns the next hit.
TBoxTreeNode* TBoxTree::NextFilteredTreeHit(const TIntBox& q, bool markedOnly) {
  while (fCursor != nullptr) {
    TBoxTreeNode* n = fCursor;
    fCursor = n->stackLink;
    const bool onX = (n->flags & TBoxTreeNode::kSplitsOnX) != 0;
    const std::int32_t qmin = onX ? q.xmin : q.ymin;
    const std::int32_t qmax = onX ? q.xmax : q.ymax;
    if (qmax >= Key(n, onX)) {
      if (n->left != nullptr && n->leftMax >= qmin) Push(fCursor, n->left);
      if (n->right != nullptr && n->rightMax >= qmin && qmax >= n->rightMin) Push(fCursor, n->right);
      if (n->box.Meets(q) && Accept(n, markedOnly)) return n;
    } else if (n->left != nullptr && n->leftMax >= qmin && qmax >= n->leftMin) {
      Push(fCursor, n->left);
    }
  }
  return nullptr;
}

bool TBoxTree::Intersects(const TIntBox& box, bool markedOnly) {
  RequireIdle(184);
  if (fRoot != nullptr) {
    fRoot->stackLink = nullptr;
    fCursor = fRoot;
    const bool hit = NextFilteredTreeHit(box, markedOnly) != nullptr;
    fCursor = nullptr;
    if (hit) return true;
  }
  for (TBoxTreeNode* p = fPending; p != nullptr; p = p->left) {
    if (p->box.Meets(box) && Accept(p, markedOnly)) return true;
  }
  return false;
}

TDynArray<void*>* TBoxTree::FindAll(const TIntBox& box, bool markedOnly) {
  RequireIdle(236);
  auto* result = new (std::nothrow) TDynArray<void*>(64);
  if (result == nullptr) ThrowOutOfMemory(kSource, 236);
  try {
    for (TBoxTreeNode* p = fPending; p != nullptr; p = p->left) {
      if (p->box.Meets(box) && Accept(p, markedOnly)) result->Append(p);
    }
    if (fRoot != nullptr) {
      fRoot->stackLink = nullptr;
      fCursor = fRoot;
      while (TBoxTreeNode* n = NextFilteredTreeHit(box, markedOnly)) result->Append(n);
    }
  } catch (...) {
    fCursor = nullptr;
    delete result;
    throw;
  }
  return result;
}

namespace {

TBoxTreeNode* FindExact(TBoxTreeNode* root, TBoxTreeNode* pending, const TIntBox& box, void* data,
                        const std::uint16_t* tag) {
  auto matches = [&](const TBoxTreeNode* n) {
    return n->box == box && n->data == data && (tag == nullptr || n->tag == *tag);
  };
  TBoxTreeNode* top = nullptr;
  if (root != nullptr) Push(top, root);
  while (top != nullptr) {
    TBoxTreeNode* n = top;
    top = n->stackLink;
    const bool onX = (n->flags & TBoxTreeNode::kSplitsOnX) != 0;
    const std::int32_t key = Key(n, onX);
    const std::int32_t qkey = onX ? box.xmin : box.ymin;
    if (n->IsAlive() && matches(n)) return n;
    if (key >= qkey && n->left != nullptr) Push(top, n->left);
    if (key <= qkey && n->right != nullptr) Push(top, n->right);
  }
  for (TBoxTreeNode* p = pending; p != nullptr; p = p->left) {
    if (matches(p)) return p;
  }
  return nullptr;
}

}  // namespace

TBoxTreeNode* TBoxTree::FindNode(const TIntBox& box, void* data) {
  RequireIdle(211);
  return FindExact(fRoot, fPending, box, data, nullptr);
}

TBoxTreeNode* TBoxTree::FindNode(const TIntBox& box, void* data, std::uint16_t tag) {
  RequireIdle(224);
  return FindExact(fRoot, fPending, box, data, &tag);
}

// ---------------------------------------------------------------------------------------------
// Iteration

void TBoxTree::StartIteration(const TIntBox* box, bool markedOnly) {
  RequireIdle(1522);
  fIdle = false;
  fFiltered = box != nullptr;
  if (box != nullptr) fQueryBox = *box;
  fMarkedOnly = markedOnly;
  if (fRoot != nullptr) {
    fRoot->stackLink = nullptr;
    fCursor = fRoot;
    fInPendingPhase = false;
  } else {
    fCursor = fPending;
    fInPendingPhase = true;
  }
  // With neither a tree nor pending nodes there is nothing to walk: the iteration ends at once.
  if (fCursor == nullptr) End();
}

TBoxTree::THandle TBoxTree::BeginQuery(const TIntBox& box) {
  StartIteration(&box, false);
  if (!fIdle) fIterationOwner = this;
  return &fIterationOwner;
}

TBoxTree::THandle TBoxTree::BeginQueryMarked(const TIntBox& box) {
  StartIteration(&box, true);
  if (!fIdle) fIterationOwner = this;
  return &fIterationOwner;
}

TBoxTree::THandle TBoxTree::BeginAll() {
  StartIteration(nullptr, false);
  if (!fIdle) fIterationOwner = this;
  return &fIterationOwner;
}

TBoxTree::THandle TBoxTree::BeginAllMarked() {
  StartIteration(nullptr, true);
  if (!fIdle) fIterationOwner = this;
  return &fIterationOwner;
}

void TBoxTree::Begin(const TIntBox& box, bool markedOnly) { StartIteration(&box, markedOnly); }
void TBoxTree::Begin(bool markedOnly) { StartIteration(nullptr, markedOnly); }

TBoxTreeNode* TBoxTree::Next(THandle handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  return (*handle)->Next();
}

void TBoxTree::End(THandle handle) {
  if (handle == nullptr || *handle == nullptr) return;
  (*handle)->End();
}

TBoxTreeNode* TBoxTree::Next() {
  if (fIdle) return nullptr;
  if (!fInPendingPhase) {
    if (fFiltered) {
      if (TBoxTreeNode* n = NextFilteredTreeHit(fQueryBox, fMarkedOnly)) return n;
    } else {
      while (fCursor != nullptr) {
        TBoxTreeNode* n = fCursor;
        fCursor = n->stackLink;
        if (n->right != nullptr) Push(fCursor, n->right);
        if (n->left != nullptr) Push(fCursor, n->left);
        if (Accept(n, fMarkedOnly)) return n;
      }
    }
    fInPendingPhase = true;
    fCursor = fPending;
  }
  while (fCursor != nullptr) {
    TBoxTreeNode* n = fCursor;
    fCursor = n->left;
    if ((!fFiltered || n->box.Meets(fQueryBox)) && (!fMarkedOnly || n->IsMarked())) return n;
  }
  // A walk that ran out ends by itself, so a caller that never calls End leaves the tree idle.
  End();
  return nullptr;
}

void TBoxTree::End() {
  fIdle = true;
  fCursor = nullptr;
  fInPendingPhase = false;
  fIterationOwner = nullptr;
}

void TBoxTree::ClearMarks() {
  Begin(true);
  while (TBoxTreeNode* n = Next()) n->SetMarked(false);
  End();
}

}  // namespace ADT
