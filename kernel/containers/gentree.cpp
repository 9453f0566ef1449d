// Generic balanced trees.
#include "containers/gentree.h"

#include <cstdlib>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"

namespace {

// Totals of live objects across all trees in the process, reported by GTREE_counters.
long gTrees = 0, gNodes = 0, gIterators = 0;

// Raised when the tree's structure contradicts itself; the raise does not return, so callers need
// no result after it.
[[noreturn]] void Fault(int line) { LWQ_Raise("gentree", line, kLWQ_ErrorAssertion); }

// The parameter is a reference to the link that holds the subtree, in the parent or the tree's
// root, so the last assignment also hangs the new top in place. Needs a left child. Balances are
// left to the caller, and the previous/next chain is unaffected because the sorted order does not
// change.
void RotateRight(GTREE_node*& p) {
  GTREE_node* l = p->left;
  p->left = l->right;
  l->right = p;
  p = l;
}

void RotateLeft(GTREE_node*& p) {
  GTREE_node* r = p->right;
  p->right = r->left;
  r->left = p;
  p = r;
}

// The left subtree of p grew by one level; answers whether p grew.
bool LeftGrew(GTREE_node*& p) {
  // Balance is the height of the right subtree minus that of the left, between -1 and 1. Growth on
  // the shorter side evens the node out and its height stays; growth on an even node makes it
  // taller, so the parent must be adjusted too.
  switch (p->balance) {
    case 1:
      p->balance = 0;
      return false;
    case 0:
      p->balance = -1;
      return true;
    case -1: {
      GTREE_node* l = p->left;
      if (l->balance == -1) {
        RotateRight(p);
        p->balance = p->right->balance = 0;
      } else {
        // The left child leans right, so its right child lr is lifted to the top by two rotations.
        // Its subtrees are divided between the two nodes below: with b = -1 its right part is the
        // shorter one and goes to the right node, which then leans right with balance 1.
        GTREE_node* lr = l->right;
        const int b = lr->balance;
        RotateLeft(p->left);
        RotateRight(p);
        p->right->balance = b == -1 ? 1 : 0;
        p->left->balance = b == 1 ? -1 : 0;
        p->balance = 0;
      }
      // The rotation brings the subtree back to its height before the insertion, so no ancestor
      // needs a change.
      return false;
    }
    default:
      Fault(__LINE__);
  }
}

// The mirror image of LeftGrew, with sides and signs exchanged; the two must be changed together.
bool RightGrew(GTREE_node*& p) {
  switch (p->balance) {
    case -1:
      p->balance = 0;
      return false;
    case 0:
      p->balance = 1;
      return true;
    case 1: {
      GTREE_node* r = p->right;
      if (r->balance == 1) {
        RotateLeft(p);
        p->balance = p->left->balance = 0;
      } else {
        GTREE_node* rl = r->left;
        const int b = rl->balance;
        RotateRight(p->right);
        RotateLeft(p);
        p->left->balance = b == 1 ? -1 : 0;
        p->right->balance = b == -1 ? 1 : 0;
        p->balance = 0;
      }
      return false;
    }
    default:
      Fault(__LINE__);
  }
}

// The left subtree of p shrank by one level; answers whether p shrank.
bool LeftShrank(GTREE_node*& p) {
  // Here an even node keeps its height, as the other side still reaches as far, while a node that
  // leaned left becomes shorter. The answer tells the caller whether to continue upwards.
  switch (p->balance) {
    case -1:
      p->balance = 0;
      return true;
    case 0:
      p->balance = 1;
      return false;
    case 1: {
      GTREE_node* r = p->right;
      if (r->balance >= 0) {
        // An even right child occurs only on removal. Say the left side is now empty and the right
        // child has two leaves: after the rotation the height is still 3, the top leans left (-1),
        // the node below it leans right (1), and the ancestors are not affected.
        const bool even = r->balance == 0;
        RotateLeft(p);
        p->balance = even ? -1 : 0;
        p->left->balance = even ? 1 : 0;
        return !even;
      }
      const int b = r->left->balance;
      RotateRight(p->right);
      RotateLeft(p);
      p->left->balance = b == 1 ? -1 : 0;
      p->right->balance = b == -1 ? 1 : 0;
      p->balance = 0;
      return true;
    }
    default:
      Fault(__LINE__);
  }
}

// The mirror image of LeftShrank for a loss of height on the right.
bool RightShrank(GTREE_node*& p) {
  switch (p->balance) {
    case 1:
      p->balance = 0;
      return true;
    case 0:
      p->balance = -1;
      return false;
    case -1: {
      GTREE_node* l = p->left;
      if (l->balance <= 0) {
        const bool even = l->balance == 0;
        RotateRight(p);
        p->balance = even ? 1 : 0;
        p->right->balance = even ? -1 : 0;
        return !even;
      }
      const int b = l->right->balance;
      RotateLeft(p->left);
      RotateRight(p);
      p->right->balance = b == -1 ? 1 : 0;
      p->left->balance = b == 1 ? -1 : 0;
      p->balance = 0;
      return true;
    }
    default:
      Fault(__LINE__);
  }
}

// Carries the search state down the recursion. The last node where the path turned right is the
// predecessor, the last where it turned left the successor.
struct Insertion {
  GTREE* tree;
  void* datum;
  GTREE_node* predecessor = nullptr;
  GTREE_node* successor = nullptr;
  GTREE_node* result = nullptr;
  bool existing = false;
};

// Answers whether the subtree grew, and the && operators rebalance only in that case. Inserting 25
// below 20 with right child 30 records 20 as predecessor, then 30 as successor, and the new node
// is created between them.
bool Insert(GTREE_node*& p, Insertion& in) {
  if (!p) {
    // Allocated before any link or balance is changed, so a failure leaves the tree as it was.
    GTREE_node* n = static_cast<GTREE_node*>(KRN_alloc(sizeof(GTREE_node)));
    *n = GTREE_node{in.datum, nullptr, nullptr, in.predecessor, in.successor, 0};
    ++gNodes;
    p = in.result = n;
    return true;
  }
  const int c = in.tree->compare(in.datum, p->datum);
  if (c < 0) {
    in.successor = p;
    return Insert(p->left, in) && LeftGrew(p);
  }
  if (c == 0 && !in.tree->equal_keys) {
    in.result = p;
    in.existing = true;
    return false;
  }
  // Equal keys also go right, so data with equal keys stay in the order of their insertion.
  in.predecessor = p;
  return Insert(p->right, in) && RightGrew(p);
}

// Takes the rightmost node out of the subtree p.
GTREE_node* DetachMax(GTREE_node*& p, bool& shrank) {
  // Each level rebalances on the way back up, and clears shrank as soon as its own height is
  // unchanged.
  if (p->right) {
    GTREE_node* max = DetachMax(p->right, shrank);
    if (shrank) shrank = RightShrank(p);
    return max;
  }
  GTREE_node* max = p;
  p = p->left;
  shrank = true;
  return max;
}

// Replaces the node at p (the one to remove) in the tree shape.
bool Replace(GTREE_node*& p) {
  GTREE_node* gone = p;
  if (!gone->right) {
    p = gone->left;
    return true;
  }
  if (!gone->left) {
    p = gone->right;
    return true;
  }
  // With two children, the in-order predecessor node itself moves into the gap and takes over the
  // balance. No datum is copied between nodes, so pointers to the remaining nodes stay valid.
  bool shrank = false;
  GTREE_node* left = gone->left;
  GTREE_node* predecessor = DetachMax(left, shrank);
  if (predecessor->right) Fault(__LINE__);
  predecessor->left = left;
  predecessor->right = gone->right;
  predecessor->balance = gone->balance;
  p = predecessor;
  return shrank ? LeftShrank(p) : false;
}

// Searches for the target (by key, or everywhere) and removes it; found tells whether it was.
bool Remove(GTREE_node*& p, GTREE_node* target, GTREE_compare_fn compare, bool byKey, bool& found) {
  if (!p) return false;
  if (p == target) {
    found = true;
    return Replace(p);
  }
  // The target is identified by address, and the comparison only guides the search. Rotations can
  // leave equal keys on both sides of a node, so on equality the left subtree is tried first and
  // then the right. Without byKey, c stays 0 and the whole tree is searched.
  const int c = byKey ? compare(target->datum, p->datum) : 0;
  if (c <= 0) {
    const bool shrank = Remove(p->left, target, compare, byKey, found);
    if (found) return shrank && LeftShrank(p);
    if (byKey && c < 0) return false;
  }
  const bool shrank = Remove(p->right, target, compare, byKey, found);
  return found && shrank && RightShrank(p);
}

// An iterator whose tree was freed has a null tree and no registration left, so only its memory is
// released.
void Unregister(GTREE_iterator* it) {
  if (it->tree) {
    SGL_ptrcell* cell;
    if (!SGL_find_ptr(it->tree->iterators, it, &cell)) Fault(__LINE__);
    SGL_remove_ptrcell(it->tree->iterators, cell);
  }
  KRN_free(it, sizeof(GTREE_iterator));
  --gIterators;
}

void RemoveNode(GTREE* tree, GTREE_node* node, bool any) {
  bool found = false;
  Remove(tree->root, node, tree->compare, true, found);
  // The full search runs only if the keys did not lead to the node, for example after a datum's
  // key was changed in place. Both passes leave the tree untouched when they find nothing.
  if (!found && any) Remove(tree->root, node, tree->compare, false, found);
  if (!found) Fault(__LINE__);
  if (node->previous) {
    node->previous->next = node->next;
  } else {
    tree->first = node->next;
  }
  if (node->next) {
    node->next->previous = node->previous;
  } else {
    tree->last = node->previous;
  }
  // Must happen before the node is freed. An iterator about to deliver this node moves on to its
  // successor, and one that has just delivered it loses its current datum.
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(tree->iterators->first); c; c = c->next) {
    GTREE_iterator* it = static_cast<GTREE_iterator*>(c->pointer);
    if (it->last == node) it->last = nullptr;
    if (it->next == node) it->next = node->next;
  }
  KRN_free(node, sizeof(GTREE_node));
  --gNodes;
}

// Computes the true heights and compares them with the stored balances; ok is only ever cleared,
// so one bad node marks the whole tree.
int Height(const GTREE_node* p, bool& ok) {
  if (!p) return 0;
  const int l = Height(p->left, ok), r = Height(p->right, ok);
  if (r - l != p->balance || p->balance < -1 || p->balance > 1) ok = false;
  return 1 + (l > r ? l : r);
}

void FreeTree(GTREE** tree, int datum_size, bool withData) {
  GTREE* t = *tree;
  if (!t) return;
  // Follows the next chain, which reaches every node without recursion. The successor must be read
  // before the node is freed.
  for (GTREE_node* n = t->first; n;) {
    GTREE_node* next = n->next;
    if (withData) KRN_free(n->datum, static_cast<size_t>(datum_size));
    KRN_free(n, sizeof(GTREE_node));
    --gNodes;
    n = next;
  }
  // Iterators still registered are detached; their own end or free releases them.
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(t->iterators->first); c; c = c->next) {
    GTREE_iterator* it = static_cast<GTREE_iterator*>(c->pointer);
    it->next = it->last = nullptr;
    it->tree = nullptr;
  }
  SGL_free_ptrlist(&t->iterators);
  KRN_free(t, sizeof(GTREE));
  --gTrees;
  *tree = nullptr;
}

// Registration with the tree is what lets insertions and removals adjust the iterator while it is
// under way.
GTREE_iterator* NewIterator(GTREE* tree, GTREE_node* next, GTREE_filter_fn filter, int mode) {
  GTREE_iterator* it = static_cast<GTREE_iterator*>(KRN_alloc(sizeof(GTREE_iterator)));
  *it = GTREE_iterator{next, nullptr, tree, filter, mode};
  try {
    SGL_add_ptr(tree->iterators, it);
  } catch (...) {
    KRN_free(it);
    throw;
  }
  ++gIterators;
  return it;
}

}  // namespace

GTREE* GTREE_new(GTREE_compare_fn compare) {
  GTREE* t = static_cast<GTREE*>(KRN_calloc(sizeof(GTREE)));
  try {
    t->iterators = SGL_new_ptrlist();
  } catch (...) {
    KRN_free(t);
    throw;
  }
  t->compare = compare;
  // Equal keys are accepted unless the caller clears this field.
  t->equal_keys = 1;
  ++gTrees;
  return t;
}

GTREE_node* GTREE_insert(GTREE* tree, void* datum) {
  Insertion in{tree, datum};
  Insert(tree->root, in);
  // With equal keys refused, the node already present is returned and the given datum is not
  // stored, so it remains with the caller.
  if (in.existing) return in.result;
  GTREE_node* n = in.result;
  if (n->previous) {
    n->previous->next = n;
  } else {
    tree->first = n;
  }
  if (n->next) {
    n->next->previous = n;
  } else {
    tree->last = n;
  }
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(tree->iterators->first); c; c = c->next) {
    GTREE_iterator* it = static_cast<GTREE_iterator*>(c->pointer);
    // Needs the new links set above. An iterator that delivered 20 and would go on to 30 is
    // redirected to a newly inserted 25. One that has not delivered anything keeps its starting
    // node.
    if (it->last && it->last->next == n) it->next = n;
  }
  return n;
}

void GTREE_remove_node(GTREE* tree, GTREE_node* node) { RemoveNode(tree, node, false); }
void GTREE_remove_node_any(GTREE* tree, GTREE_node* node) { RemoveNode(tree, node, true); }

int GTREE_count(const GTREE* tree) {
  int n = 0;
  for (const GTREE_node* p = tree->first; p; p = p->next) ++n;
  return n;
}

void GTREE_free(GTREE** tree) { FreeTree(tree, 0, false); }
void GTREE_free_with_data(GTREE** tree, int datum_size) { FreeTree(tree, datum_size, true); }

GTREE_iterator* GTREE_iter_new(GTREE* tree) { return NewIterator(tree, tree->first, nullptr, 0); }

// The copy starts at the node the source would deliver next and then moves independently. Mode 2
// makes it end at the first datum the filter rejects. A detached source gives null.
GTREE_iterator* GTREE_iter_copy(GTREE_iterator* it, GTREE_filter_fn filter) {
  if (!it->tree) return nullptr;
  return NewIterator(it->tree, it->next, filter, 2);
}

// Answering 0 also frees the iterator, so it must not be used or passed to GTREE_iter_free
// afterwards. That call is for loops left early.
int GTREE_iter_next_node(GTREE_iterator* it, GTREE_node** node) {
  while (GTREE_node* n = it->next) {
    it->next = n->next;
    if (it->mode == 0 || !it->filter || it->filter(n->datum)) {
      it->last = n;
      *node = n;
      return 1;
    }
    if (it->mode == 2) break;
  }
  Unregister(it);
  return 0;
}

int GTREE_iter_next(GTREE_iterator* it, void** datum) {
  GTREE_node* n;
  if (!GTREE_iter_next_node(it, &n)) return 0;
  *datum = n->datum;
  return 1;
}

// Answers 0 before the first step, after the delivered node was removed, and for a null datum.
int GTREE_iter_current(GTREE_iterator* it, void** datum) {
  *datum = it->last ? it->last->datum : nullptr;
  return *datum ? 1 : 0;
}

void GTREE_iter_free(GTREE_iterator* it) { Unregister(it); }

void GTREE_counters(long* trees, long* nodes, long* iterators) {
  if (trees) *trees = gTrees;
  if (nodes) *nodes = gNodes;
  if (iterators) *iterators = gIterators;
}

// Checks the stored balances, the backward links, the sort order and that the chain ends at the
// last node. An empty tree passes.
int GTREE_check(const GTREE* tree) {
  bool ok = true;
  Height(tree->root, ok);
  const GTREE_node* previous = nullptr;
  for (const GTREE_node* n = tree->first; n; n = n->next) {
    if (n->previous != previous) ok = false;
    if (previous && tree->compare(previous->datum, n->datum) > 0) ok = false;
    previous = n;
  }
  return ok && previous == tree->last ? 1 : 0;
}
