/*
 * Works out which objects show at a place of the map and turns that stack into a fill. A winding
 * list holds counts per object, sorted by falling number; ComputeFill feeds the objects that count
 * as inside to a stack computer, which writes the surviving chains into the pool's scratch state,
 * and the pool makes the fill from that state. A fill keeps these chains as entries and derives
 * its component tree from them on first use, so a change of the entries must drop the tree. The
 * boolean and monochrome pools reduce a state to true or false, the former through a compiled
 * expression.
 */
#include "build/Fill.h"

#include <ADT/Exception.h>

#include <algorithm>
#include <memory>
#include <functional>
#include <unordered_map>
#include <ostream>

namespace GeoMapper {

using Input::TObject;

namespace {

// The key is an address: it tells attributes apart within one run, but the order it gives may
// differ from run to run. Kinds not listed share key 0.
std::uintptr_t AttributeKey(const TObject* o) {
  switch (o->Kind()) {
    case Input::kElementKind:
      return reinterpret_cast<std::uintptr_t>(static_cast<const Input::TElement*>(o)->Attribute());
    case Input::kGroupKind:
      return reinterpret_cast<std::uintptr_t>(static_cast<const Input::TGroup*>(o)->Attribute());
    case Input::kSoftMaskKind:
      return reinterpret_cast<std::uintptr_t>(static_cast<const Input::TSoftMask*>(o)->Attribute());
    default:
      return 0;
  }
}

// The walk shared by both orders: chains entry by entry, each from its element upward.
int CompareChains(const TStackState& a, const TStackState& b,
                  const std::function<int(const TObject*, const TObject*)>& step) {
  // When one chain ends before the other, `step` gets null for the missing object and decides
  // which side comes first. The numbers of entries count only after all shared entries have
  // compared equal.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const TObjectChain& ca = a[i];
    const TObjectChain& cb = b[i];
    for (std::size_t j = 0;; ++j) {
      const bool ea = j >= ca.size(), eb = j >= cb.size();
      if (ea && eb) break;
      const int c = step(ea ? nullptr : ca[j], eb ? nullptr : cb[j]);
      if (c != 0) return c;
    }
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Components

namespace {
// Frees every component below `top` without recursion and without taking memory (it runs in
// destructors): descend along last children and masks to a component with nothing below it,
// drop it from its parent's list, climb back to the parent and go on.
void FreeBelow(TFill::TComponent& top) {
  TFill::TComponent* at = &top;
  for (;;) {
    if (!at->children.empty()) {
      at = at->children.back().get();
    } else if (!at->masks.empty()) {
      at = at->masks.back().get();
    } else if (at == &top) {
      return;
    } else {
      // The descent takes the last item of a list, so pop_back removes exactly `at`. The parent
      // has to be read first because `at` is freed by the pop.
      auto* up = const_cast<TFill::TComponent*>(at->parent);
      (at->isMask ? up->masks : up->children).pop_back();  // its destructor finds nothing below
      at = up;
    }
  }
}
}  // namespace

// Emptying the lists here keeps the destructors of the owned components from nesting as deep as
// the tree.
TFill::TComponent::~TComponent() { FreeBelow(*this); }

// Gives null at the ends of the list, for the root, and when `mask` names the other list than the
// one this component stands in. It relies on `position` being the index in the parent's list,
// which holds because components are appended and removed at the end.
const TFill::TComponent* TFill::TComponent::Neighbour(bool mask, int step) const {
  if (parent == nullptr || isMask != mask) return nullptr;
  const auto& list = mask ? parent->masks : parent->children;
  const std::int64_t i = std::int64_t{position} + step;
  if (i < 0 || i >= static_cast<std::int64_t>(list.size())) return nullptr;
  return list[static_cast<std::size_t>(i)].get();
}

// The answer is false only for an element without masks whose shape and opacity levels are both 2,
// when each non-plain group above it meets the same test; with `compositing`, those compositing
// levels must be 2 as well. Shape level 2 with opacity level 1 has minimum 1 and gives true.
// Content of a soft mask that passes the element's own test gives true as soon as the climb meets
// the mask.
bool TFill::TComponent::Shows(bool compositing) const {
  if (object == nullptr || object->Kind() != Input::kElementKind) return true;
  const TElementAttribute* a = static_cast<const Input::TElement*>(object)->Attribute();
  if (a == nullptr || (compositing && a->GetCompositingLevel() != 2) ||
      std::min(a->GetShapeLevel(), a->GetOpacityLevel()) != 2 || !masks.empty()) {
    return true;
  }
  for (const TComponent* p = parent; p != nullptr && p->object != nullptr; p = p->parent) {
    if (p->isMask) return true;
    if (p->Kind() != Input::kGroupKind) continue;
    const TGroupAttribute* g = static_cast<const Input::TGroup*>(p->object)->Attribute();
    if (g == nullptr || g->IsPlain()) continue;
    if ((compositing && g->GetCompositingLevel() != 2) || std::min(g->GetShapeLevel(), g->GetOpacityLevel()) != 2 ||
        !p->masks.empty()) {
      return true;
    }
  }
  return false;
}

void TFill::TComponent::Release() { FreeBelow(*this); }

// `position` is the list's size before the push, hence the child's index. Neighbour steps from it,
// and FreeBelow climbs by `parent` and picks the list by `isMask`.
void TFill::AddChild(TComponent& parent, std::unique_ptr<TComponent> child) {
  child->parent = &parent;
  child->isMask = false;
  child->position = static_cast<std::int32_t>(parent.children.size());
  parent.children.push_back(std::move(child));
}

void TFill::AddMask(TGraphicsComponent& component, std::unique_ptr<TSoftMask> mask) {
  mask->parent = &component;
  mask->isMask = true;
  mask->position = static_cast<std::int32_t>(component.masks.size());
  component.masks.push_back(std::move(mask));
}

// Builds the component tree of a fill from its entries, depth by depth from the top: the
// entries that share their object at a depth are consecutive (the computing stack walks the
// input tree in order) and the chains through an object's soft masks come before the object's
// own chains. Work items on an explicit stack stand for the nested levels, so deep nesting
// costs no call depth.
class TFill::TTreeBuilder {
 public:
  TTreeBuilder(const TStackState& entries, std::vector<const TComponent*>& elements)
      : fEntries(entries), fElements(elements) {}

  // The element vector must already have one slot per entry, because Step writes to it by entry
  // index.
  void Run(TGroup& root) {
    if (fEntries.empty()) return;
    AddLevel(1, 0, fEntries.size(), &root);
    while (!fWork.empty()) Step();
  }

 private:
  // An item is either a level, which still has the entries [next, end) to turn into components
  // below `parent`, or a group end, which checks a finished group for children.
  struct TWork {
    bool groupEnd = false;
    std::int32_t depth = 0;
    std::size_t next = 0;
    std::size_t end = 0;
    TComponent* parent = nullptr;
    TComponent* group = nullptr;  // groupEnd: the group component under construction
    std::size_t logMark = 0;      // groupEnd: the element entries set before it
  };

  // The object at depth d (1 the topmost) of entry i, or none.
  const TObject* At(std::size_t i, std::int32_t d) const {
    // Chains are stored from the element upward, so depth counts from the back: in a chain of
    // three, depth 1 is c[2], depth 3 is c[0], and depth 4 has no object.
    const TObjectChain& c = fEntries[i];
    if (d < 1 || static_cast<std::size_t>(d) > c.size()) return nullptr;
    return c[c.size() - static_cast<std::size_t>(d)];
  }

  // The components for depth d over entries [a, n) below the current component.
  void AddLevel(std::int32_t d, std::size_t a, std::size_t n, TComponent* current) {
    TWork w;
    w.depth = d;
    w.next = a;
    w.end = n;
    w.parent = current;
    fWork.push_back(w);
  }

  void Step() {
    // Each call handles one run of a level, whose item stays on the stack until its range is used
    // up. Pushing work can move the stack, so `next` is advanced and `parent` copied before
    // anything is pushed, and `top` must not be used after that.
    TWork& top = fWork.back();
    if (top.groupEnd) {
      const TWork w = top;
      fWork.pop_back();
      if (w.group->children.empty()) {
        // A group that received no child is left out, with whatever its masks took.
        for (std::size_t k = w.logMark; k < fLog.size(); ++k) fElements[fLog[k]] = nullptr;
        fLog.resize(w.logMark);
        // The group is still its parent's last child: its end item lay above the parent's level
        // item and below the group's own content, so the parent received nothing in between. The
        // log entries are cleared first because their components die with the group.
        w.parent->children.pop_back();
      }
      return;
    }
    if (top.next >= top.end) {
      fWork.pop_back();
      return;
    }
    // One run of entries sharing the object at this depth.
    const std::int32_t d = top.depth;
    const std::size_t i = top.next;
    const TObject* o = At(i, d);
    std::size_t j = i + 1;
    while (j < top.end && At(j, d) == o) ++j;
    top.next = j;
    TComponent* current = top.parent;
    if (o == nullptr) return;
    if (o->Kind() == Input::kGroupKind) {
      // Splits the run at the first entry that continues with an element or group. For a run [2,
      // 6) whose entry 4 is the first such one, entries 2 and 3 go to the masks and [4, 6) to the
      // children.
      std::size_t k = i;
      while (k < j) {
        const TObject* below = At(k, d + 1);
        if (below != nullptr && (below->Kind() == Input::kElementKind || below->Kind() == Input::kGroupKind)) break;
        ++k;
      }
      if (k == j) return;  // only soft masks below: no component
      auto made = std::make_unique<TGroup>();
      TGroup* g = made.get();
      g->object = o;
      AddChild(*current, std::move(made));
      // Pushed before the content, so it is popped after it. The mask contents pushed last are
      // built first.
      TWork end;
      end.groupEnd = true;
      end.parent = current;
      end.group = g;
      end.logMark = fLog.size();
      fWork.push_back(end);
      AddLevel(d + 1, k, j, g);
      AddMasks(*g, i, k, d);
    } else if (o->Kind() == Input::kElementKind) {
      // Only the entry of the element itself counts; the others run through its soft masks.
      if (fEntries[j - 1].size() != static_cast<std::size_t>(d)) return;
      // The entry whose chain ends at depth d has the element itself at its front. In a run [3, 6)
      // at depth 2, entry 5 must have two objects; entries 3 and 4 are longer and belong to the
      // element's masks. If the last entry is longer too, no component is made.
      auto made = std::make_unique<TElement>();
      TElement* e = made.get();
      e->object = o;
      AddChild(*current, std::move(made));
      fElements[j - 1] = e;
      fLog.push_back(j - 1);
      AddMasks(*e, i, j - 1, d);
    } else if (o->Kind() == Input::kSoftMaskKind) {
      // The soft mask of an object the chains leave out (a plain group): its content hangs
      // under the mask, at the component that stands for the level above.
      auto* owner = dynamic_cast<TGraphicsComponent*>(current);
      if (owner == nullptr) return;
      auto made = std::make_unique<TSoftMask>();
      TSoftMask* sm = made.get();
      sm->object = o;
      AddMask(*owner, std::move(made));
      AddLevel(d + 1, i, j, sm);
    }
  }

  // The soft-mask components of a component at depth d from the entries [a, n) that run
  // through its soft masks (at depth d + 1): each such mask with the components of its content,
  // and an empty one for every other soft mask of the object's list that changes something.
  void AddMasks(TGraphicsComponent& component, std::size_t a, std::size_t n, std::int32_t d) {
    // `cursor` walks the object's mask list alongside the runs of entries, so that non-neutral
    // soft masks without entries get their empty component at the right place between the others.
    const auto* owner = static_cast<const Input::TGraphicsObject*>(component.object);
    const TObject* cursor = owner->Masks().head;
    auto addEmptyUpTo = [&](const TObject* stop) {
      while (cursor != nullptr && cursor != stop) {
        if (cursor->Kind() == Input::kSoftMaskKind && !static_cast<const Input::TSoftMask*>(cursor)->IsNeutral()) {
          auto m = std::make_unique<TSoftMask>();
          m->object = cursor;
          AddMask(component, std::move(m));
        }
        cursor = cursor->NextSibling();
      }
    };
    std::vector<TWork> contents;
    for (std::size_t i = a; i < n;) {
      const TObject* m = At(i, d + 1);
      std::size_t j = i + 1;
      while (j < n && At(j, d + 1) == m) ++j;
      if (m != nullptr && m->Kind() == Input::kSoftMaskKind) {
        // The search runs on a copy. If the mask does not lie ahead of the cursor, no empty masks
        // are added and the cursor stays where it is.
        const TObject* seek = cursor;
        while (seek != nullptr && seek != m) seek = seek->NextSibling();
        if (seek != nullptr) {
          addEmptyUpTo(m);
          cursor = m->NextSibling();
        }
        auto made = std::make_unique<TSoftMask>();
        TSoftMask* sm = made.get();
        sm->object = m;
        AddMask(component, std::move(made));
        // The mask stands at d + 1, so its content begins at d + 2. The items are collected first
        // and pushed in reverse afterwards, since the stack hands out the last one first.
        TWork w;
        w.depth = d + 2;
        w.next = i;
        w.end = j;
        w.parent = sm;
        contents.push_back(w);
      }
      i = j;
    }
    addEmptyUpTo(nullptr);
    // The first mask's content is built first.
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) fWork.push_back(*it);
  }

  const TStackState& fEntries;
  std::vector<const TComponent*>& fElements;
  std::vector<TWork> fWork;
  std::vector<std::size_t> fLog;  // entries whose element component was made, in order
};

void TFill::Build(const TStackState& state) {
  // A count of -1 marks a record that the pool must not delete: ReleaseFill frees a record only
  // for a count of 0 or more. The old tree is dropped before the new entries are examined, as Root
  // would otherwise return it.
  useCount = -1;
  fEntries = state;
  Release();
  DropUnplacedEntries();
  Root();
}

void TFill::DropUnplacedEntries() {
  const bool throughSoftMask = std::any_of(fEntries.begin(), fEntries.end(), [](const TObjectChain& c) {
    return std::any_of(c.begin(), c.end(), [](const TObject* o) { return o->Kind() == Input::kSoftMaskKind; });
  });
  if (!throughSoftMask) return;
  Root();
  // Entries and component pointers move together, so index i means the same element in both and
  // the tree stays valid without a rebuild. With entry 1 of four unplaced, entries 2 and 3 move to
  // 1 and 2 and three remain.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fEntries.size(); ++i) {
    if (fElementComponents[i] == nullptr) continue;
    if (kept != i) {
      fEntries[kept] = std::move(fEntries[i]);
      fElementComponents[kept] = fElementComponents[i];
    }
    ++kept;
  }
  fEntries.resize(kept);
  fElementComponents.resize(kept);
}

// Both go together, because the element pointers lead into the tree.
void TFill::Release() const {
  fRoot.reset();
  fElementComponents.clear();
}

// Builds the tree on first use and keeps it, so even a const call may take memory and throw.
// `fRoot` is set last, after the whole tree is made.
const TFill::TComponent& TFill::Root() const {
  if (fRoot != nullptr) return *fRoot;
  // When memory runs out the part of the tree already made is freed (the root owns it), no
  // element entry is left pointing into it, and TMemoryException leaves; a later use builds
  // the tree again.
  try {
    auto root = std::make_unique<TGroup>();
    fElementComponents.assign(fEntries.size(), nullptr);
    TTreeBuilder(fEntries, fElementComponents).Run(*root);
    fRoot = std::move(root);
  } catch (const std::bad_alloc&) {
    fElementComponents.clear();
    ADT::ThrowOutOfMemory("planarmap/build/Fill.cpp", __LINE__);
  }
  return *fRoot;
}

// Null for an index out of range and for an entry that got no component. Root runs first because
// the pointer list is empty until the tree exists.
const TFill::TComponent* TFill::ElementComponent(std::int32_t i) const {
  Root();
  if (i < 0 || i >= ElementCount()) return nullptr;
  return fElementComponents[static_cast<std::size_t>(i)];
}

TFill::TComponentIterator::TComponentIterator(const TComponent* start, int filter, bool forward)
    : fFilter(filter), fForward(forward) {
  if (start != nullptr) fStack.emplace_back(start, 0);
}

// Walks children in depth-first order. A component whose object passes the filter is returned and
// not entered; one that fails is replaced by its children. `n` is advanced before emplace_back,
// which can move the stack and leave the references dangling. Going backward over three children,
// n = 0 picks index 2.
const TFill::TComponent* TFill::TComponentIterator::Next() {
  while (!fStack.empty()) {
    auto& [c, n] = fStack.back();
    if (n >= c->children.size()) {
      fStack.pop_back();
      continue;
    }
    const std::size_t i = fForward ? n : c->children.size() - 1 - n;
    ++n;
    const TComponent* k = c->children[i].get();
    if (k->object == nullptr || k->object->PassesFilter(fFilter)) return k;
    fStack.emplace_back(k, 0);
  }
  return nullptr;
}

const Input::TElement* TFill::GetElement(std::int32_t i) const {
  if (i < 0 || i >= ElementCount()) return nullptr;
  const TObjectChain& c = fEntries[static_cast<std::size_t>(i)];
  if (c.empty() || c.front()->Kind() != Input::kElementKind) return nullptr;
  return static_cast<const Input::TElement*>(c.front());
}

// A null attribute matches an element that has none.
bool TFill::ContainsAttribute(const TElementAttribute* a) const {
  for (std::int32_t i = 0; i < ElementCount(); ++i) {
    const Input::TElement* e = GetElement(i);
    if (e != nullptr && e->Attribute() == a) return true;
  }
  return false;
}

bool TFill::FirstHasAttribute(const TElementAttribute* a) const {
  const Input::TElement* e = GetElement(0);
  return e != nullptr && e->Attribute() == a;
}

// For an empty fill the index is -1, which GetElement answers with null, so the result is false.
bool TFill::LastHasAttribute(const TElementAttribute* a) const {
  const Input::TElement* e = GetElement(ElementCount() - 1);
  return e != nullptr && e->Attribute() == a;
}

// Climbs with the same filter value, 1, that was used when the chains were collected, and marks
// the element even though it is reached through a const pointer.
void TFill::MarkObjects() const {
  for (const TObjectChain& c : fEntries) {
    if (c.empty()) continue;
    const_cast<TObject*>(c.front())->SetMark();
    for (TObject* o = c.front()->FilteredOwner(1); o != nullptr; o = o->FilteredOwner(1)) o->SetMark();
  }
}

// Different objects compare equal here when their kinds and attributes agree along the chains. A
// chain that ends first sorts first.
int TFill::Compare(const TFill& other) const {
  return CompareChains(fEntries, other.fEntries, [](const TObject* a, const TObject* b) {
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    if (a->Kind() != b->Kind()) return a->Kind() < b->Kind() ? -1 : 1;
    const std::uintptr_t ka = AttributeKey(a), kb = AttributeKey(b);
    if (ka != kb) return ka < kb ? -1 : 1;
    return 0;
  });
}

// Tells objects apart by number, unlike Compare, and puts a chain that ends first last: numbers
// (5) come after (5, 2).
int TFill::CompareByNumbers(const TFill& other) const {
  return CompareChains(fEntries, other.fEntries, [](const TObject* a, const TObject* b) {
    if (a == nullptr) return 1;
    if (b == nullptr) return -1;
    if (a->Number() != b->Number()) return a->Number() < b->Number() ? -1 : 1;
    return 0;
  });
}

// Compares the two nodes, then their children pair by pair with everything below them, then their
// masks. A list's length counts only once its shared part is equal: children {A, B} against {A}
// give 1 after A has matched.
int TFill::CompareSubtrees(const TComponent& a, const TComponent& b, bool byNumbers) {
  const auto nodes = [byNumbers](const TComponent& x, const TComponent& y) {
    if (byNumbers) {
      // A missing object on one side decides, as in the chain walk by numbers.
      if (x.object == nullptr || y.object == nullptr) {
        if (x.object == y.object) return 0;
        return x.object == nullptr ? 1 : -1;
      }
      if (x.object->Number() != y.object->Number()) return x.object->Number() < y.object->Number() ? -1 : 1;
      return 0;
    }
    if (x.Kind() != y.Kind()) return x.Kind() < y.Kind() ? -1 : 1;
    const std::uintptr_t kx = x.object != nullptr ? AttributeKey(x.object) : 0;
    const std::uintptr_t ky = y.object != nullptr ? AttributeKey(y.object) : 0;
    if (kx != ky) return kx < ky ? -1 : 1;
    return 0;
  };
  // Pending pairs with the list being compared (children, then masks) and the place in it; an
  // explicit stack, so that deep nesting costs no call depth.
  struct TFrame {
    const TComponent* x;
    const TComponent* y;
    bool masks;
    std::size_t at;
  };
  if (const int c = nodes(a, b); c != 0) return c;
  std::vector<TFrame> stack{{&a, &b, false, 0}};
  while (!stack.empty()) {
    TFrame& f = stack.back();
    const auto& lx = f.masks ? f.x->masks : f.x->children;
    const auto& ly = f.masks ? f.y->masks : f.y->children;
    if (f.at < lx.size() && f.at < ly.size()) {
      const TComponent& cx = *lx[f.at];
      const TComponent& cy = *ly[f.at];
      // Advanced before the push, which may move the frames and invalidate `f`, `lx` and `ly`.
      ++f.at;
      if (const int c = nodes(cx, cy); c != 0) return c;
      stack.push_back({&cx, &cy, false, 0});
      continue;
    }
    if (lx.size() != ly.size()) return lx.size() < ly.size() ? -1 : 1;
    if (!f.masks) {
      f.masks = true;
      f.at = 0;
      continue;
    }
    stack.pop_back();
  }
  return 0;
}

void TFill::Print(std::ostream& os) const {
  os << "[ ";
  for (std::int32_t i = 0; i < ElementCount(); ++i) {
    if (const Input::TElement* e = GetElement(i)) e->Print(os);
  }
  os << " ]" << '\n';
}

// ---------------------------------------------------------------------------------------------
// Pools

const std::vector<const TFill*>& TFillPool::FillList() {
  // The returned list is the cache itself, so its content changes when the list is asked for again
  // after an Invalidate.
  if (!fCacheValid) {
    fCache.clear();
    CollectFills(fCache);
    fCacheValid = true;
  }
  return fCache;
}

bool TFillPool::Contains(const TFill* fill) {
  const auto& l = FillList();
  return std::find(l.begin(), l.end(), fill) != l.end();
}

void TFillPool::MarkUsedObjects() {
  for (const TFill* f : FillList()) f->MarkObjects();
}

TMultiFillPool::~TMultiFillPool() { ReleaseAll(); }

const TFill* TMultiFillPool::FillForState(const TStackState& state) {
  // The list must be invalidated even when no record is added, because the swap below can change a
  // stored fill's object numbers and with them its place in the sorted list.
  Invalidate();
  return ADT::OutOfMemoryAsException("planarmap/build/Fill.cpp", __LINE__, [&]() -> const TFill* {
    auto fresh = std::make_unique<TFill>(state);
    auto [it, inserted] = fSet.insert(fresh.get());
    if (inserted) {
      // `fresh` owns the record until release, after the set has taken the pointer. The new index
      // is the number of fills that were in the set before.
      fresh->useCount = 1;
      fresh->index = static_cast<std::int32_t>(fSet.size()) - 1;
      return fresh.release();
    }
    // The insert found this record equal to the new one, so exchanging their contents leaves the
    // set consistent. The pointer given out earlier stays valid, and the unused contents die with
    // `fresh`.
    TFill* stored = *it;
    // The stored record keeps the contents that come later in stack order.
    if (stored->CompareByNumbers(*fresh) < 0) stored->Swap(*fresh);
    ++stored->useCount;
    return stored;
  });
}

void TMultiFillPool::ReleaseFill(const TFill* fill) {
  Invalidate();
  auto it = fSet.find(const_cast<TFill*>(fill));
  if (it == fSet.end()) return;
  TFill* f = *it;
  fSet.erase(it);
  if (fill->useCount >= 0) delete f;
}

// The set is emptied together with the records it names, so no freed fill stays reachable
// through it (a lookup after this makes new records).
void TMultiFillPool::ReleaseAll() {
  for (TFill* f : fSet) delete f;
  fSet.clear();
  Invalidate();
}

void TMultiFillPool::CollectFills(std::vector<const TFill*>& out) const {
  out.clear();
  out.reserve(fSet.size());
  for (const TFill* f : fSet) out.push_back(f);
  // Object numbers give an order that does not rest on addresses; fills with equal numbers keep
  // the order of the set.
  std::stable_sort(out.begin(), out.end(), [](const TFill* a, const TFill* b) { return a->CompareByNumbers(*b) < 0; });
}

bool TBooleanFillPool::TestState(const TStackState& state) const {
  // Collects the boolean attributes present in the stack as the true operands. An attribute may
  // occur twice, since Evaluate ignores the repetition.
  fTrue.clear();
  for (const TObjectChain& c : state) {
    if (c.empty() || c.front()->Kind() != Input::kElementKind) continue;
    const auto* a = dynamic_cast<const TBooleanAttribute*>(static_cast<const Input::TElement*>(c.front())->Attribute());
    if (a != nullptr) fTrue.push_back(a);
  }
  return fCompiled.Evaluate(fTrue);
}

// Compiles the expression into an array where operands stand before their users, the order both
// the base values and Evaluate depend on. A sub-expression used in several places becomes one
// node.
TCompiledExpression::TCompiledExpression(const TExpression* expression) {
  if (expression == nullptr) return;
  // Users of every node, to merge only chains whose inner nodes have one user.
  std::unordered_map<const TExpression*, std::int32_t> users;
  std::vector<const TExpression*> todo{expression};
  users[expression] = 1;
  // Gives the number of operands, with null for a missing one. An unknown operation has none and
  // later evaluates to false.
  auto operandsOf = [](const TExpression* n, const TExpression*& a, const TExpression*& b) {
    a = b = nullptr;
    if (n->operation == TExpression::kLeaf) return 0;
    if (n->operation == TExpression::kNot) {
      a = n->Left();
      return 1;
    }
    if (n->operation < TExpression::kAnd || n->operation > TExpression::kAndNot) return 0;
    a = n->Left();
    b = n->right;
    return 2;
  };
  while (!todo.empty()) {
    const TExpression* n = todo.back();
    todo.pop_back();
    const TExpression* o[2];
    const int k = operandsOf(n, o[0], o[1]);
    for (int i = 0; i < k; ++i) {
      if (o[i] == nullptr) continue;
      // Each use is counted, but a node is queued only at the first, so shared parts are expanded
      // once.
      if (users[o[i]]++ == 0) todo.push_back(o[i]);
    }
  }
  auto associative = [](std::int32_t op) {
    return op == TExpression::kAnd || op == TExpression::kOr || op == TExpression::kXor;
  };
  // Post-order with an explicit stack; an operand of the same associative operation with one
  // user is merged into its user.
  std::unordered_map<const TExpression*, std::int32_t> index;
  struct TFrame {
    const TExpression* node;
    std::vector<const TExpression*> operands;  // flattened
    std::size_t next;
  };
  // Turns a and (b and (c and d)) into the operands a, b, c, d when the inner nodes have one user
  // each. A node with more users stays separate, so that its value is computed once for all of
  // them. Operands are pushed in reverse to keep their left-to-right order.
  auto flatten = [&](const TExpression* n) {
    std::vector<const TExpression*> out;
    std::vector<const TExpression*> st{n};
    bool first = true;
    while (!st.empty()) {
      const TExpression* m = st.back();
      st.pop_back();
      const bool merge =
          first || (m != nullptr && associative(n->operation) && m->operation == n->operation && users[m] == 1);
      first = false;
      if (!merge) {
        out.push_back(m);
        continue;
      }
      const TExpression* o[2];
      const int k = operandsOf(m, o[0], o[1]);
      for (int i = k; i-- > 0;) st.push_back(o[i]);
    }
    return out;
  };
  std::vector<TFrame> stack;
  stack.push_back({expression, flatten(expression), 0});
  index[expression] = -2;  // in progress
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.next < f.operands.size()) {
      // The operand is taken and `next` advanced before the push, which can move the frames.
      const TExpression* m = f.operands[f.next++];
      if (m != nullptr && index.find(m) == index.end()) {
        index[m] = -2;
        stack.push_back({m, flatten(m), 0});
      }
      continue;
    }
    // Reached when the operands are done, so a node's index is higher than theirs: a and not b
    // gives a = 0, b = 1, not = 2, and = 3. A null operand becomes -1, which reads as false.
    TNode node{f.node->operation, {}, {}, false, 0};
    for (const TExpression* m : f.operands) node.operands.push_back(m != nullptr ? index[m] : -1);
    const auto me = static_cast<std::int32_t>(fNodes.size());
    if (node.operation == TExpression::kLeaf && f.node->Attribute() != nullptr)
      fLeaves.emplace_back(f.node->Attribute(), me);
    // An operand that occurs twice lists its user twice, and this is needed: in x xor x a change
    // of x must count two times, so that the parity comes back to false.
    for (std::int32_t o : node.operands) {
      if (o >= 0) fNodes[static_cast<std::size_t>(o)].users.push_back(me);
    }
    index[f.node] = me;
    fNodes.push_back(std::move(node));
    stack.pop_back();
  }
  fRoot = index[expression];
  // Sorted for the binary search in Evaluate; leaves with the same attribute end up side by side.
  std::sort(fLeaves.begin(), fLeaves.end());
  // Values with every operand false.
  for (TNode& n : fNodes) {
    // `baseCount` holds false operands for an and, true operands for an or, and the parity of true
    // operands for an xor. In a and not b with both false, a adds 1 and not b adds 0, so the count
    // is 1 and the base value is false.
    auto base = [&](std::int32_t o) { return o >= 0 && fNodes[static_cast<std::size_t>(o)].base; };
    switch (n.operation) {
      case TExpression::kNot:
        n.base = !base(n.operands.empty() ? -1 : n.operands[0]);
        break;
      case TExpression::kAnd:
        for (std::int32_t o : n.operands) n.baseCount += base(o) ? 0 : 1;
        n.base = n.baseCount == 0;
        break;
      case TExpression::kOr:
        for (std::int32_t o : n.operands) n.baseCount += base(o) ? 1 : 0;
        n.base = n.baseCount > 0;
        break;
      case TExpression::kXor:
        for (std::int32_t o : n.operands) n.baseCount ^= base(o) ? 1 : 0;
        n.base = n.baseCount != 0;
        break;
      case TExpression::kAndNot:
        n.base = base(n.operands[0]) && !base(n.operands[1]);
        break;
      default:
        n.base = false;
        break;
    }
  }
  fStamp.assign(fNodes.size(), 0);
  fDelta.assign(fNodes.size(), 0);
  fValue.assign(fNodes.size(), 0);
}

// Starts from the base values and recomputes only nodes above a true operand, so the work follows
// the operands present and not the size of the expression.
bool TCompiledExpression::Evaluate(const std::vector<const TBooleanAttribute*>& trueOperands) const {
  if (fRoot < 0) return false;
  // A stamp equal to `fCurrent` marks a node of this call, which saves clearing the array. When
  // the counter wraps to 0, old stamps could match again, so they are wiped and counting restarts
  // at 1.
  if (++fCurrent == 0) {
    std::fill(fStamp.begin(), fStamp.end(), 0u);
    fCurrent = 1;
  }
  fMarked.clear();
  // Mark every node above a true operand.
  for (const TBooleanAttribute* a : trueOperands) {
    // Index -1 sorts before the real indices, so the search lands on the first leaf of this
    // attribute.
    auto it = std::lower_bound(fLeaves.begin(), fLeaves.end(), std::make_pair(a, std::int32_t{-1}));
    for (; it != fLeaves.end() && it->first == a; ++it) {
      std::vector<std::int32_t>& st = fMarked;
      const std::size_t from = st.size();
      if (fStamp[static_cast<std::size_t>(it->second)] == fCurrent) continue;
      fStamp[static_cast<std::size_t>(it->second)] = fCurrent;
      st.push_back(it->second);
      // The list grows while it is read: each marked node adds its users that are not yet stamped,
      // up to the root.
      for (std::size_t i = from; i < st.size(); ++i) {
        for (std::int32_t u : fNodes[static_cast<std::size_t>(st[i])].users) {
          if (fStamp[static_cast<std::size_t>(u)] == fCurrent) continue;
          fStamp[static_cast<std::size_t>(u)] = fCurrent;
          st.push_back(u);
        }
      }
    }
  }
  // No true operand lies below the root, so its base value stands.
  if (fStamp[static_cast<std::size_t>(fRoot)] != fCurrent) return fNodes[static_cast<std::size_t>(fRoot)].base;
  // Rising index puts operands before users, so the deltas of a node are complete when its turn
  // comes.
  std::sort(fMarked.begin(), fMarked.end());
  for (std::int32_t m : fMarked) fDelta[static_cast<std::size_t>(m)] = 0;
  auto value = [&](std::int32_t o) {
    if (o < 0) return false;
    const auto i = static_cast<std::size_t>(o);
    return fStamp[i] == fCurrent ? fValue[i] != 0 : fNodes[i].base;
  };
  for (std::int32_t m : fMarked) {
    const auto i = static_cast<std::size_t>(m);
    const TNode& n = fNodes[i];
    bool v = false;
    switch (n.operation) {
      case TExpression::kLeaf:
        v = true;
        break;
      case TExpression::kNot:
        v = !value(n.operands.empty() ? -1 : n.operands[0]);
        break;
      case TExpression::kAnd:
        // The count of false operands must reach 0. For a and not b the base count is 1: with a
        // true it is 1 - 1 = 0, true; with b true as well, not b turns false and it is 1 - 1 + 1 =
        // 1, false.
        v = n.baseCount + fDelta[i] == 0;
        break;
      case TExpression::kOr:
        v = n.baseCount + fDelta[i] > 0;
        break;
      case TExpression::kXor:
        // Each changed operand flips the parity, in whichever direction it changed.
        v = ((n.baseCount + fDelta[i]) & 1) != 0;
        break;
      case TExpression::kAndNot:
        v = value(n.operands[0]) && !value(n.operands[1]);
        break;
      default:
        v = false;
        break;
    }
    fValue[i] = v ? 1 : 0;
    // The users' base counts already include this value, so there is nothing to tell them.
    if (v == n.base) continue;
    // Tell the users how this operand changed.
    for (std::int32_t u : n.users) {
      const auto j = static_cast<std::size_t>(u);
      switch (fNodes[j].operation) {
        case TExpression::kAnd:
          fDelta[j] += v ? -1 : 1;
          break;
        case TExpression::kOr:
          fDelta[j] += v ? 1 : -1;
          break;
        case TExpression::kXor:
          fDelta[j] += 1;
          break;
        default:
          break;
      }
    }
  }
  return fValue[static_cast<std::size_t>(fRoot)] != 0;
}

bool TMonoChromeFillPool::TestState(const TStackState& state) const {
  for (const TObjectChain& c : state) {
    if (c.empty() || c.front()->Kind() != Input::kElementKind) continue;
    if (fTester->Test(static_cast<const Input::TElement*>(c.front())->Attribute())) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Winding lists

std::int32_t ObjectRule(const TObject* object) {
  // An object without a path gets rule 10, whose entries vanish at count 0.
  const Input::TPath* p = nullptr;
  if (object->Kind() == Input::kElementKind) p = static_cast<const Input::TElement*>(object)->Path();
  if (object->Kind() == Input::kHardMaskKind) p = static_cast<const Input::THardMask*>(object)->Path();
  return p != nullptr ? p->WindingRule() : 10;
}

namespace {
// Entries with these rules are dropped at count 0. Others stay at 0, so that ComputeFill still
// asks their rule about a zero count.
bool Disappears(std::int32_t rule) { return rule >= 10 && rule <= 99; }
}  // namespace

void TWindingList::InitFromStore(const Input::TStackStore& store) {
  fEntries.clear();
  std::vector<Input::TPath*> inverse;
  store.CollectInversePaths(inverse);
  // A delta of 0 enters an object without counting a crossing; Add keeps it only if its rule does
  // not disappear at zero.
  for (const Input::TPath* p : inverse) AddPath(p, 0);
}

// The list is sorted by falling number, and the search finds the first entry not above this one:
// in 9, 5, 2 a 5 is found at index 1, and a 7 goes in between 9 and 5. ComputeFill depends on this
// order.
void TWindingList::Add(const TObject* object, std::int32_t delta) {
  auto it = std::lower_bound(fEntries.begin(), fEntries.end(), object->Number(),
                             [](const TEntry& e, std::int32_t n) { return e.object->Number() > n; });
  if (it != fEntries.end() && it->object == object) {
    it->count += delta;
    if (it->count == 0 && Disappears(it->rule)) fEntries.erase(it);
    return;
  }
  if (delta == 0 && Disappears(ObjectRule(object))) return;
  fEntries.insert(it, TEntry{delta, ObjectRule(object), object});
}

// A path can serve several objects, and a crossing of it changes the count of each.
std::int32_t TWindingList::AddPath(const Input::TPath* path, std::int32_t delta) {
  const std::int32_t n = path->UserCount();
  for (std::int32_t i = 0; i < n; ++i) Add(path->User(i), delta);
  return n;
}

void TWindingList::Merge(const TWindingList& other) {
  for (const TEntry& e : other.fEntries) Add(e.object, e.count);
}

const TWindingList::TEntry* TWindingList::Find(const TObject* object) const {
  for (const TEntry& e : fEntries) {
    if (e.object == object) return &e;
  }
  return nullptr;
}

bool operator==(const TWindingList& a, const TWindingList& b) {
  // Both lists have the same sort order, so equal contents stand at equal places. The rule needs
  // no comparison because it is taken from the object.
  if (a.fEntries.size() != b.fEntries.size()) return false;
  for (std::size_t i = 0; i < a.fEntries.size(); ++i) {
    if (a.fEntries[i].object != b.fEntries[i].object || a.fEntries[i].count != b.fEntries[i].count) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Fill computation: a stack of the ancestors of the elements fed topmost first, with pass and
// cover levels per item; an item that becomes closed (fully covered, or cut off by a mask)
// hides everything of lower stack order below it.

namespace {

// State of one object on the current path from the top. `cursor` is the last mask already dealt
// with, `saved` the number of entries when the item was pushed, and `flags` holds two single bits
// and five two-bit levels.
struct TFillComputingStackItem {
  const TObject* object = nullptr;
  const TObject* cursor = nullptr;
  std::int32_t saved = 0;
  std::uint32_t flags = (2u << 2) | (2u << 4);
};

constexpr std::uint32_t kPassThrough = 1u;
constexpr std::uint32_t kCarry = 2u;

std::uint32_t Get(std::uint32_t f, int shift) { return (f >> shift) & 3u; }
// Replaces one two-bit level and leaves the others: the start value 8 + 32 = 40 becomes 8 + 16 =
// 24 when kB is set to 1.
void Put(std::uint32_t& f, int shift, std::uint32_t v) { f = (f & ~(3u << shift)) | ((v & 3u) << shift); }
// kA and kB are limits that masks lower. kC, kD and kE gather the levels of the content below the
// item.
constexpr int kA = 2, kB = 4, kC = 6, kD = 8, kE = 10;

std::uint32_t GroupFlags(const TObject* o) { return static_cast<const Input::TGroup*>(o)->GroupFlags(); }
bool IsGraphics(const TObject* o) {
  return o != nullptr && (o->Kind() == Input::kElementKind || o->Kind() == Input::kGroupKind);
}

class TFillComputer {
 public:
  TFillComputer(TStackState& state, std::uint8_t byte) : fState(state), fByte(byte) { fState.clear(); }

  // Returns false when the stack has emptied through closed items and no further object can show.
  // Objects must come in by falling number.
  bool AddElement(const TObject* object) {
    // Content numbered at or above the item closed last is hidden by it and skipped. After an item
    // numbered 4 has closed, 7 and 5 are passed over and 3 is handled.
    if (fLastPopped != nullptr && object->Number() >= fLastPopped->Number()) return true;
    fChain.clear();
    for (const TObject* o = object; o != nullptr; o = o->Owner()) fChain.push_back(o);
    // Keeps the ancestors shared with the previous object. The stack runs from the top down and
    // the chain from the object up, so with stack G, H and chain e, K, G one item matches, H is
    // popped, and K and e are pushed.
    std::size_t j = 0;
    while (j < fStack.size() && j < fChain.size() && fStack[j].object == fChain[fChain.size() - 1 - j]) ++j;
    while (fStack.size() > j) Pop();
    if (!fStack.empty() && Closed(fStack.back())) return ClosingPops();
    for (std::size_t k = fChain.size() - j; k-- > 0;) {
      const TObject* member = fChain[k];
      const bool isMask = member->Kind() == Input::kHardMaskKind || member->Kind() == Input::kSoftMaskKind;
      // Before a child is entered, the masks of the item above it are applied; before a mask is
      // entered, only the masks ahead of it. If they close the item, the object cannot show and is
      // not pushed.
      if (MaskWalk(isMask ? member : nullptr)) return ClosingPops();
      Push(member);
    }
    if (MaskWalk(nullptr)) return ClosingPops();
    if (object->Kind() == Input::kElementKind) {
      TFillComputingStackItem& top = fStack.back();
      const std::uint32_t levels = static_cast<const Input::TElement*>(object)->Levels();
      // The levels hold three two-bit fields: 38, binary 100110, gives 2 for kC, 1 for kD and 2
      // for kE.
      Put(top.flags, kC, levels & 3u);
      Put(top.flags, kD, (levels >> 2) & 3u);
      Put(top.flags, kE, (levels >> 4) & 3u);
      TObjectChain chain;
      object->CollectFilteredChain(chain, 1);
      fState.push_back(std::move(chain));
    }
    // Must follow the append: Pop passes the element's levels to its parent, and cuts the new
    // entry off again if they come to nothing.
    Pop();
    if (fStack.empty()) return true;
    if (!Closed(fStack.back())) return true;
    return ClosingPops();
  }

  void PopAll() {
    while (!fStack.empty()) Pop();
  }

  // Drops an entry that repeats the kept one above it, meaning the same deciding ancestor and
  // equivalent attributes. An entry without ancestors is kept. Each entry is compared with the
  // last kept one, so a whole run shrinks to its topmost entry.
  void Finish() {
    if (fState.size() < 2) return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < fState.size(); ++i) {
      const TObjectChain& last = fState[kept - 1];
      const TObjectChain& c = fState[i];
      const TObject* al = Characteristic(last);
      const TObject* ac = Characteristic(c);
      const auto* el = static_cast<const Input::TElement*>(last.front());
      const auto* ec = static_cast<const Input::TElement*>(c.front());
      if (al != nullptr && ac != nullptr && al == ac && el->Attribute() != nullptr && ec->Attribute() != nullptr &&
          el->Attribute()->IsEquivalent(*ec->Attribute())) {
        continue;
      }
      if (kept != i) fState[kept] = std::move(fState[i]);
      ++kept;
    }
    fState.resize(kept);
  }

 private:
  // The first ancestor that is not a pass-through group (the last one looked at when all are).
  static const TObject* Characteristic(const TObjectChain& c) {
    if (c.size() < 2) return nullptr;
    const TObject* o = nullptr;
    for (std::size_t i = 1; i < c.size(); ++i) {
      o = c[i];
      if (!(o->Kind() == Input::kGroupKind && (GroupFlags(o) & (1u << 8)) != 0)) return o;
    }
    return o;
  }

  // An item is closed when its content covers fully (kC at 2 for a group with flag bit 7, else kE
  // at 2), when masks brought kA to 0, or when kB is 0 and no carry keeps it open.
  bool Closed(const TFillComputingStackItem& it) const {
    const bool groupInherited =
        it.object != nullptr && it.object->Kind() == Input::kGroupKind && (GroupFlags(it.object) & (1u << 7)) != 0;
    if (groupInherited ? Get(it.flags, kC) == 2 : Get(it.flags, kE) == 2) return true;
    if (Get(it.flags, kA) == 0) return true;
    return Get(it.flags, kB) == 0 && (it.flags & kCarry) == 0;
  }

  bool ClosingPops() {
    // A pop can close the parent in turn, hence the loop. The object is noted before the item
    // goes, so the outermost closed one remains for the skip in AddElement.
    while (!fStack.empty() && Closed(fStack.back())) {
      fLastPopped = fStack.back().object;
      Pop();
    }
    return !fStack.empty();
  }

  void Push(const TObject* object) {
    TFillComputingStackItem item;
    item.object = object;
    item.saved = static_cast<std::int32_t>(fState.size());
    const TFillComputingStackItem* p = fStack.empty() ? nullptr : &fStack.back();
    // The lowest item takes its carry from the pool's byte, others from an element or group
    // directly above; below a mask it starts cleared.
    const auto inheritedCarry = [&]() -> std::uint32_t {
      if (p == nullptr) return fByte != 0 ? kCarry : 0u;
      return IsGraphics(p->object) ? (p->flags & kCarry) : 0u;
    };
    if (object->Kind() == Input::kGroupKind) {
      const std::uint32_t g = GroupFlags(object);
      if (p != nullptr && p->object != nullptr && p->object->Kind() == Input::kGroupKind && (g & (1u << 8)) != 0) {
        // A pass-through group inside a group goes on with its parent's kC, kD and kE, which are
        // bits 6 to 11. Pop later writes them back, as if its children belonged to the parent.
        item.flags = (p->flags & (kCarry | (0x3Fu << 6))) | kPassThrough;
        Put(item.flags, kA, 2);
        Put(item.flags, kB, 2);
      } else {
        item.flags = inheritedCarry();
        Put(item.flags, kA, g & 3u);
        Put(item.flags, kB, (g >> 2) & 3u);
      }
    } else if (object->Kind() == Input::kElementKind) {
      item.flags = inheritedCarry() | (2u << kA) | (2u << kB);
    } else {
      item.flags = (p != nullptr ? (p->flags & kCarry) : 0u) | (2u << kA) | (2u << kB);
    }
    fStack.push_back(item);
  }

  const TObject* FirstMask(const TObject* o) const {
    return static_cast<const Input::TGraphicsObject*>(o)->Masks().head;
  }

  // Walks the top item's masks up to the target; true when the item became closed.
  bool MaskWalk(const TObject* target) {
    if (fStack.empty() || !IsGraphics(fStack.back().object)) return false;
    TFillComputingStackItem& top = fStack.back();
    // Resumes after the cursor, so a mask is applied once however many children follow.
    for (const TObject* node = top.cursor != nullptr ? top.cursor->NextSibling() : FirstMask(top.object);
         node != nullptr; node = node->NextSibling()) {
      // The target is about to be entered, so its effect comes from its own content when it is
      // popped.
      if (node == target) return false;
      if (node->Kind() == Input::kHardMaskKind) {
        // A hard mask passed without being entered cuts off everything, so both limits drop to 0.
        Put(top.flags, kA, 0);
        Put(top.flags, kB, 0);
      } else if (node->Kind() == Input::kSoftMaskKind) {
        const std::uint32_t mode = static_cast<const Input::TSoftMask*>(node)->Mode();
        // A soft mask without content here contributes the levels stored in its mode: kA at 2 and
        // a mode level of 1 give 1.
        Put(top.flags, kA, std::min(Get(top.flags, kA), mode & 3u));
        Put(top.flags, kB, std::min(Get(top.flags, kB), (mode >> 2) & 3u));
      }
      top.cursor = node;
      if (Get(top.flags, kA) == 0 || (Get(top.flags, kB) == 0 && (top.flags & kCarry) == 0)) return true;
    }
    // Set after the last mask, so during the walk the item's earlier carry decides whether kB at 0
    // closes it.
    if (top.object->Kind() == Input::kGroupKind && (GroupFlags(top.object) & (1u << 7)) != 0) top.flags |= kCarry;
    return false;
  }

  void Pop() {
    const TFillComputingStackItem r = fStack.back();
    fStack.pop_back();
    if (fStack.empty()) return;
    TFillComputingStackItem& p = fStack.back();
    if (!IsGraphics(r.object)) {
      // Moves the cursor onto the mask just left, so that the next MaskWalk begins behind it. A
      // hard mask that was entered lowers nothing.
      p.cursor = p.cursor != nullptr ? p.cursor->NextSibling() : (IsGraphics(p.object) ? FirstMask(p.object) : nullptr);
      if (r.object != nullptr && r.object->Kind() == Input::kSoftMaskKind) {
        Put(p.flags, kA, std::min(Get(p.flags, kA), Get(r.flags, kA)));
        Put(p.flags, kB, std::min(Get(p.flags, kB), Get(r.flags, kB)));
      }
      return;
    }
    if ((r.flags & kPassThrough) != 0) {
      // These levels began as the parent's own, so they replace the parent's instead of being
      // combined with them.
      Put(p.flags, kC, Get(r.flags, kC));
      Put(p.flags, kD, Get(r.flags, kD));
      Put(p.flags, kE, Get(r.flags, kE));
      return;
    }
    if (p.object != nullptr && p.object->Kind() == Input::kSoftMaskKind) {
      const std::uint32_t mode = static_cast<const Input::TSoftMask*>(p.object)->Mode();
      // Content that got through its limits sets the mask to 1 or 2 according to mode bits 4 and
      // 5; otherwise the levels for an empty place apply.
      if (Get(r.flags, kA) != 0 && Get(r.flags, kB) != 0) {
        Put(p.flags, kA, (mode & (1u << 4)) != 0 ? 1 : 2);
        Put(p.flags, kB, (mode & (1u << 5)) != 0 ? 1 : 2);
      } else {
        Put(p.flags, kA, mode & 3u);
        Put(p.flags, kB, (mode >> 2) & 3u);
      }
      return;
    }
    std::uint32_t l, m, e;
    if (r.object->Kind() == Input::kElementKind) {
      l = std::min(Get(r.flags, kA), Get(r.flags, kC));
      m = std::min(Get(r.flags, kB), Get(r.flags, kD));
      e = Get(r.flags, kE);
    } else {
      const std::uint32_t g = GroupFlags(r.object);
      // A group's last level is capped by its flags, or replaced by the cap when bit 6 is set.
      const std::uint32_t cap = (g >> 4) & 3u;
      l = std::min(Get(r.flags, kC), Get(r.flags, kA));
      m = std::min(Get(r.flags, kD), Get(r.flags, kB));
      e = (g & (1u << 6)) != 0 ? cap : std::min(Get(r.flags, kE), cap);
    }
    const bool pInherited =
        p.object != nullptr && p.object->Kind() == Input::kGroupKind && (GroupFlags(p.object) & (1u << 7)) != 0;
    if (pInherited) {
      if (Get(p.flags, kC) == 0) {
        Put(p.flags, kC, l);
        Put(p.flags, kD, m);
        Put(p.flags, kE, e);
      } else {
        // Later content can raise kC, while a differing kD or kE becomes 1: kD at 2 followed by m
        // = 0 gives 1.
        if (Get(p.flags, kC) < l) Put(p.flags, kC, l);
        if (Get(p.flags, kD) != m) Put(p.flags, kD, 1);
        if (Get(p.flags, kE) != e) Put(p.flags, kE, 1);
      }
    } else {
      // Keeps l >= m >= e, so l = 1 with m = 2 and e = 2 becomes 1, 1, 1. The parent then keeps
      // the highest level reached by its content.
      m = std::min(l, m);
      e = std::min(m, e);
      if (Get(p.flags, kC) == 0) {
        Put(p.flags, kC, l);
        Put(p.flags, kD, m);
        Put(p.flags, kE, e);
      } else {
        Put(p.flags, kC, std::max(Get(p.flags, kC), l));
        Put(p.flags, kD, std::max(Get(p.flags, kD), m));
        Put(p.flags, kE, std::max(Get(p.flags, kE), e));
      }
    }
    if (l == 0 || (m == 0 && (p.flags & kCarry) == 0)) {
      // The item adds nothing visible, so the entries made since it was pushed are removed.
      const std::size_t keep = static_cast<std::size_t>(std::max(r.saved, 0));
      if (fState.size() > keep) fState.resize(keep);
    }
  }

  TStackState& fState;
  std::uint8_t fByte;
  std::vector<TFillComputingStackItem> fStack;
  TObjectChain fChain;
  const TObject* fLastPopped = nullptr;
};

}  // namespace

const TFill* TWindingList::ComputeFill(TFillPool& pool) const {
  // This buffer belongs to the pool and is cleared for each computation, so its content does not
  // outlast the next call.
  TStackState& state = pool.ScratchState();
  TFillComputer computer(state, pool.ConstructionByte());
  for (const TEntry& e : fEntries) {
    if (e.object == nullptr || !Input::IsInsideByRule(e.rule, e.count)) continue;
    if (!computer.AddElement(e.object)) break;
  }
  // The ancestors still open must be popped before Finish, because a pop can remove entries of a
  // group that shows nothing.
  computer.PopAll();
  computer.Finish();
  return pool.FillForState(state);
}

}  // namespace GeoMapper
