/*
 * Builds the tree of groups, elements and masks, and turns the points fed to paths into stored
 * chains. A path borrows a chain builder, which cuts each contour wherever it turns in (y, x)
 * order and hands the runs to the store; Finish collects the chains and gives the builder back.
 * The store allocates objects, paths and chain records, so objects are made and destroyed through
 * it. Points go in first, then FinishPaths closes the paths and numbers the tree. Tree walks use
 * an explicit stack or the sibling links, not recursion from level to level.
 */
#include "input/Stack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>
#include <ostream>
#include <utility>

namespace GeoMapper::Input {

namespace {
constexpr const char* kSource = "planarmap/input/Stack.cpp";
constexpr std::uint32_t kPlainGroupLevels = 2u | (2u << 2) | (2u << 4);

// Shape goes to bits 0-1, opacity to bits 2-3 and compositing to bits 4-5: levels 1, 2, 3 pack to
// 1 + 8 + 48 = 57. Each level is cut to two bits, so it cannot spill into the group flags from bit
// 6 up.
std::uint32_t PackLevels(int shape, int opacity, int compositing) {
  return (static_cast<std::uint32_t>(shape) & 3u) | ((static_cast<std::uint32_t>(opacity) & 3u) << 2) |
         ((static_cast<std::uint32_t>(compositing) & 3u) << 4);
}

std::uint32_t OwnerInherited(const TObject* owner) {
  if (owner == nullptr || owner->Kind() != kGroupKind) return 0;
  return (static_cast<const TGroup*>(owner)->GroupFlags() >> 7) & 1u;
}
}  // namespace

// At w = 0 the rules from 100 up hold and those below fail, so a path with such a rule also covers
// the plane outside its contours. An unknown rule counts as outside everywhere.
bool IsInsideByRule(std::int32_t rule, std::int32_t w) {
  switch (rule) {
    case 10:
      return (w & 1) != 0;
    case 11:
      return w != 0;
    case 12:
      return w > 0;
    case 13:
      return w < 0;
    case 100:
      return (w & 1) == 0;
    case 101:
      return w == 0;
    case 102:
      return w >= 0;
    case 103:
      return w <= 0;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Objects

void TObjectList::Link(TObject* o, bool atBack) {
  // Both links of the object are overwritten and an old list is not mended, so the object must be
  // in no list yet.
  if (atBack) {
    o->fPrev = tail;
    o->fNext = nullptr;
    if (tail != nullptr)
      tail->fNext = o;
    else
      head = o;
    tail = o;
  } else {
    o->fNext = head;
    o->fPrev = nullptr;
    if (head != nullptr)
      head->fPrev = o;
    else
      tail = o;
    head = o;
  }
}

// Filters thin out groups and let other kinds through: 1 keeps groups with an attribute, 2 those
// whose attribute is not plain, 3 none, and other values keep them all.
bool TObject::PassesFilter(int filter) const {
  if (fKind != kGroupKind) return true;
  const auto* g = static_cast<const TGroup*>(this);
  switch (filter) {
    case 1:
      return g->Attribute() != nullptr;
    case 2:
      return g->Attribute() != nullptr && !g->Attribute()->IsPlain();
    case 3:
      return false;
    default:
      return true;
  }
}

// The search starts at the owner, not at the object itself. A soft mask is no group and passes
// each filter, so a walk up from its content goes no further than the mask.
TObject* TObject::FilteredOwner(int filter) const {
  for (TObject* o = fOwner; o != nullptr; o = o->fOwner) {
    if (o->PassesFilter(filter)) return o;
  }
  return nullptr;
}

TObject* TObject::LastFiltered(const TObjectList& list, int filter) {
  for (TObject* o = list.tail; o != nullptr; o = o->fPrev)
    if (o->PassesFilter(filter)) return o;
  return nullptr;
}

bool TObject::CollectFilteredChain(std::vector<const TObject*>& chain, int filter) const {
  chain.clear();
  ADT::OutOfMemoryAsException(kSource, __LINE__, [&] {
    if (PassesFilter(filter)) chain.push_back(this);
    for (const TObject* o = FilteredOwner(filter); o != nullptr; o = o->FilteredOwner(filter)) {
      chain.push_back(o);
    }
  });
  return !chain.empty();
}

namespace {
// The objects an object numbers after itself, in order: children (or a soft mask's content),
// then masks.
void PushSubObjects(const TObject* o, std::vector<TObject*>& stack) {
  // Entries below the mark belong to objects still waiting and must keep their order. With
  // children a, b and mask m, the range above it becomes m, b, a, so a is popped first.
  const std::size_t mark = stack.size();
  auto pushList = [&](const TObjectList& l) {
    for (TObject* c = l.head; c != nullptr; c = c->NextSibling()) stack.push_back(c);
  };
  if (o->Kind() == kSoftMaskKind) {
    stack.push_back(const_cast<TGroup*>(static_cast<const TSoftMask*>(o)->Content()));
  } else if (o->Kind() == kGroupKind) {
    pushList(static_cast<const TGroup*>(o)->Children());
  }
  if (o->Kind() == kGroupKind || o->Kind() == kElementKind) {
    pushList(static_cast<const TGraphicsObject*>(o)->Masks());
  }
  // Reverse the pushed range so the first one is on top.
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}
}  // namespace

// Numbers the tree in pre-order and returns the next free number: from 1, a group holding one
// element with one hard mask gives 1, 2, 3 and returns 4. A path takes its user's number, so with
// several users the one visited last wins.
std::int32_t TObject::Renumber(std::int32_t first) {
  return ADT::OutOfMemoryAsException(kSource, __LINE__, [&] {
    std::int32_t next = first;
    std::vector<TObject*> stack{this};
    while (!stack.empty()) {
      TObject* o = stack.back();
      stack.pop_back();
      o->fNumber = next++;
      if (o->fKind == kElementKind) {
        if (TPath* p = static_cast<TElement*>(o)->Path()) p->SetNumber(o->fNumber);
      } else if (o->fKind == kHardMaskKind) {
        if (TPath* p = static_cast<THardMask*>(o)->Path()) p->SetNumber(o->fNumber);
      }
      PushSubObjects(o, stack);
    }
    return next;
  });
}

void TObject::ClearMarks() {
  ADT::OutOfMemoryAsException(kSource, __LINE__, [&] {
    std::vector<TObject*> stack{this};
    while (!stack.empty()) {
      TObject* o = stack.back();
      stack.pop_back();
      o->fFlags &= ~1u;
      PushSubObjects(o, stack);
    }
  });
}

TGraphicsObject::~TGraphicsObject() { ReleaseMasks(); }

THardMask* TGraphicsObject::AddHardMask(TPath* path) {
  THardMask* m = Store()->NewHardMask(this, path);
  // New masks go to the front, so masks added this way run from newest to oldest.
  fMasks.Link(m, false);
  if (path != nullptr) path->AddUser(m);
  return m;
}

TPath* TGraphicsObject::NewHardMask() {
  TPath* p = Store()->NewPath();
  AddHardMask(p);
  return p;
}

TGroup* TGraphicsObject::AddSoftMask(const TSoftMaskAttribute* attribute) {
  TSoftMask* m = Store()->NewSoftMask(this, attribute);
  fMasks.Link(m, false);
  return m->Content();
}

void TGraphicsObject::InsertMask(TMaskObject* mask, bool atBack) { fMasks.Link(mask, atBack); }

std::int32_t TGraphicsObject::CountHardMasks() const {
  return ADT::OutOfMemoryAsException(kSource, __LINE__, [&] { return CountHardMasksInTree(); });
}

// Masks on the starting object count too. A soft mask adds nothing and its content is not entered,
// so hard masks in there are left out.
std::int32_t TGraphicsObject::CountHardMasksInTree() const {
  std::int32_t n = 0;
  std::vector<const TObject*> stack{this};
  while (!stack.empty()) {
    const TObject* o = stack.back();
    stack.pop_back();
    if (o->Kind() != kGroupKind && o->Kind() != kElementKind) continue;
    for (const TObject* m = static_cast<const TGraphicsObject*>(o)->Masks().head; m != nullptr; m = m->NextSibling()) {
      if (m->Kind() == kHardMaskKind) ++n;
    }
    if (o->Kind() == kGroupKind) {
      for (const TObject* c = static_cast<const TGroup*>(o)->Children().head; c != nullptr; c = c->NextSibling()) {
        stack.push_back(c);
      }
    }
  }
  return n;
}

void TGraphicsObject::ReleaseMasks() {
  TObject* m = fMasks.head;
  fMasks = {};
  while (m != nullptr) {
    TObject* next = m->NextSibling();
    Store()->DestroyObject(m);
    m = next;
  }
}

TElement::TElement(TStackStore* store, TGroup* parent, TPath* path, const TElementAttribute* attribute)
    : TGraphicsObject(store, kElementKind, parent), fPath(path), fAttribute(attribute) {
  SetAttribute(attribute);
}

TElement::TElement(TStackStore* store, TGroup* parent, const TElementAttribute* attribute)
    : TElement(store, parent, nullptr, attribute) {}

// The levels are copied into fProps here, so a later change inside the attribute object does not
// reach the element by itself. A null attribute gives level 0 throughout.
void TElement::SetAttribute(const TElementAttribute* attribute) {
  fAttribute = attribute;
  fProps = attribute == nullptr
               ? 0u
               : PackLevels(attribute->GetShapeLevel(), attribute->GetOpacityLevel(), attribute->GetCompositingLevel());
}

void TElement::Print(std::ostream& os) const {
  const TObject* g = FilteredOwner(1);
  os << "(A " << Number() << ") "
     << " of G " << (g != nullptr ? g->Number() : -1) << '\n';
}

TGroup::TGroup(TStackStore* store, TObject* owner) : TGraphicsObject(store, kGroupKind, owner) {
  fProps = kPlainGroupLevels | (OwnerInherited(owner) << 7) | (1u << 8);
}

TGroup::TGroup(TStackStore* store, TGroup* owner, const TGroupAttribute* attribute)
    : TGraphicsObject(store, kGroupKind, owner), fAttribute(attribute) {
  // A plain attribute is treated like none: fixed levels, bit 7 taken from the owner as it is now,
  // and bit 8 set. Any other attribute supplies the levels, bit 6 and bit 7 itself, whatever the
  // owner has.
  if (attribute == nullptr || attribute->IsPlain()) {
    fProps = kPlainGroupLevels | (OwnerInherited(owner) << 7) | (1u << 8);
  } else {
    fProps = PackLevels(attribute->GetShapeLevel(), attribute->GetOpacityLevel(), attribute->GetCompositingLevel()) |
             ((static_cast<std::uint32_t>(attribute->GetLocalFlag()) & 1u) << 6) |
             ((static_cast<std::uint32_t>(attribute->GetInheritedFlag()) & 1u) << 7);
  }
}

TGroup::TGroup(TStackStore* store, TObject* softMask, TSoftMaskContent) : TGraphicsObject(store, kGroupKind, softMask) {
  // Bit 7 stays clear, so the content takes no inherited flag from around the mask: 42 + 64 + 256
  // = 362.
  fProps = kPlainGroupLevels | (1u << 6) | (1u << 8);
}

TGroup::~TGroup() { ReleaseChildren(); }

void TGroup::AddChild(TObject* object, bool atBack) { fChildren.Link(object, atBack); }

TElement* TGroup::AddElement(TPath* path, const TElementAttribute* attribute, bool atBack) {
  TElement* e = Store()->NewElement(this, path, attribute);
  AddChild(e, atBack);
  if (path != nullptr) path->AddUser(e);
  return e;
}

TPath* TGroup::NewPathElement(const TElementAttribute* attribute, bool atBack, TElement** element) {
  TPath* p = Store()->NewPath();
  TElement* e = AddElement(p, attribute, atBack);
  if (element != nullptr) *element = e;
  return p;
}

TElement* TGroup::AddPathlessElement(const TElementAttribute* attribute, bool atBack) {
  TElement* e = Store()->NewElement(this, attribute);
  AddChild(e, atBack);
  return e;
}

TGroup* TGroup::NewGroup(bool atBack) {
  TGroup* g = Store()->NewGroup(this);
  AddChild(g, atBack);
  return g;
}

TGroup* TGroup::NewGroup(const TGroupAttribute* attribute, bool atBack) {
  TGroup* g = Store()->NewGroup(this, attribute);
  AddChild(g, atBack);
  return g;
}

std::int32_t TGroup::CountLeaves() const {
  return ADT::OutOfMemoryAsException(kSource, __LINE__, [&] { return CountLeavesInTree(); });
}

// Whatever sits in a child list and is not a group counts as a leaf; masks hang in their own list
// and are left out. Two elements beside a group of three give 5.
std::int32_t TGroup::CountLeavesInTree() const {
  std::int32_t n = 0;
  std::vector<const TGroup*> stack{this};
  while (!stack.empty()) {
    const TGroup* g = stack.back();
    stack.pop_back();
    for (const TObject* c = g->fChildren.head; c != nullptr; c = c->NextSibling()) {
      if (c->Kind() == kGroupKind)
        stack.push_back(static_cast<const TGroup*>(c));
      else
        ++n;
    }
  }
  return n;
}

void TGroup::ReleaseChildren() {
  // Children of nested groups are released level by level: a group's children are spliced in
  // front of the objects still pending (through their sibling links), so deep trees neither
  // recurse through destructors nor need memory while they are destroyed.
  TObject* pending = fChildren.head;
  fChildren = {};
  while (pending != nullptr) {
    TObject* o = pending;
    pending = o->fNext;
    if (o->Kind() == kGroupKind) {
      auto* g = static_cast<TGroup*>(o);
      if (g->fChildren.head != nullptr) {
        // With g, e pending and a, b in g, the list becomes a, b, e. The fPrev links are not
        // repaired, because this loop follows fNext alone.
        g->fChildren.tail->fNext = pending;
        pending = g->fChildren.head;
      }
      // Emptied before g is destroyed: its destructor calls ReleaseChildren too and would
      // otherwise destroy the spliced objects a second time.
      g->fChildren = {};
    }
    Store()->DestroyObject(o);
  }
}

void TGroup::Print(std::ostream& os) const {
  const TObject* g = FilteredOwner(1);
  os << "(G" << Number() << ") "
     << " of G" << (g != nullptr ? g->Number() : -1) << '\n';
}

THardMask::THardMask(TStackStore* store, TObject* parent, TPath* path)
    : TMaskObject(store, kHardMaskKind, parent), fPath(path) {}

void THardMask::Print(std::ostream& os) const {
  os << "(Clip " << Number() << ") "
     << " of G " << (Owner() != nullptr ? Owner()->Number() : -1) << '\n';
}

// The content group is a member of the mask and has the mask as its owner. Its memory goes with
// the mask, so it must not be passed to DestroyObject by itself.
TSoftMask::TSoftMask(TStackStore* store, TObject* parent, const TSoftMaskAttribute* attribute)
    : TMaskObject(store, kSoftMaskKind, parent),
      fContent(store, this, TGroup::TSoftMaskContent{}),
      fAttribute(attribute) {
  if (attribute != nullptr) {
    // Bits 0-1 hold the shape level, bits 2-3 the opacity level, and bits 4 and 5 tell whether
    // shape and opacity are affected. Shape 1, opacity 2 and shape affected give 1 + 8 + 16 = 25.
    fMode = (static_cast<std::uint32_t>(attribute->GetShapeLevel()) & 3u) |
            ((static_cast<std::uint32_t>(attribute->GetOpacityLevel()) & 3u) << 2) |
            (attribute->AffectsShape() != 0 ? 1u << 4 : 0u) | (attribute->AffectsOpacity() != 0 ? 1u << 5 : 0u);
  }
}

TSoftMask::~TSoftMask() { fContent.ReleaseChildren(); }

void TSoftMask::Print(std::ostream& os) const {
  os << "(Soft Mask " << Number() << ") "
     << " of G" << (Owner() != nullptr ? Owner()->Number() : -1) << '\n';
}

// ---------------------------------------------------------------------------------------------
// Paths

TPath::TPath(TStackStore* store) : fStore(store) { fBuilder = store->GetChainBuilder(this); }

TPath::~TPath() {
  // A path that was not finished still holds its builder. Its unflushed points are dropped, and
  // the store must still have its spare list at this time.
  if (fBuilder != nullptr) {
    fBuilder->Reset();
    fStore->ReturnChainBuilder(fBuilder);
  }
}

namespace {

void CheckInputPoint(const ADT::TIntPoint& p) {
  if (p.x < -kCoordinateLimit || p.x > kCoordinateLimit || p.y < -kCoordinateLimit || p.y > kCoordinateLimit) {
    throw TRangeException("coordinate outside the input range of +-536870911", ADT::kGenericFailure, kSource, __LINE__);
  }
}

}  // namespace

void TPath::Check(const ADT::TIntPoint& p) { CheckInputPoint(p); }

// Rounds half away from zero by adding 0.5 and letting the cast cut the fraction: -2.5 becomes -3.
// The bounds lie one past the limit and are excluded, so 536870911.4 passes as 536870911 while
// 536870911.5 throws.
std::int32_t TPath::Checked(double v) {
  if (std::isnan(v)) throw TRangeException("coordinate is not a number", ADT::kGenericFailure, kSource, __LINE__);
  const double r = v > 0 ? v + 0.5 : v - 0.5;
  if (!(r > -kCoordinateLimit - 1.0) || !(r < kCoordinateLimit + 1.0)) {
    throw TRangeException("coordinate outside the input range of +-536870911", ADT::kGenericFailure, kSource, __LINE__);
  }
  return static_cast<std::int32_t>(r);
}

void TPath::MoveTo(const ADT::TIntPoint& p) {
  // The range is tested before the builder is touched, so a bad point leaves the contour as it
  // was. After Finish there is no builder and the call throws.
  Check(p);
  if (fBuilder == nullptr) ADT::ThrowAccessViolation(kSource, __LINE__);
  fBuilder->MoveTo(p);
}

void TPath::LineTo(const ADT::TIntPoint& p) {
  Check(p);
  if (fBuilder == nullptr) ADT::ThrowAccessViolation(kSource, __LINE__);
  fBuilder->LineTo(p);
}

void TPath::MoveTo(double x, double y) {
  // Called for the exception alone: both scaled values are tested before ToInt makes integers of
  // them, and the results are dropped.
  Checked(x * Scale());
  Checked(y * Scale());
  MoveTo(ADT::TIntPoint{ToInt(x), ToInt(y)});
}

void TPath::LineTo(double x, double y) {
  Checked(x * Scale());
  Checked(y * Scale());
  LineTo(ADT::TIntPoint{ToInt(x), ToInt(y)});
}

// Names the next segment; the builder drops the id once that segment is added, so it must be set
// again for each one. After Finish the call does nothing.
void TPath::SegmentId(std::uint32_t id, bool forward) {
  if (fBuilder != nullptr) fBuilder->SetSegmentId(static_cast<std::int32_t>(id), forward);
}

// Closes the last contour and hands its chains to fChains; until then the path does not know them.
// A second call finds no builder and does nothing.
void TPath::Finish() {
  if (fBuilder == nullptr) return;
  TPointChain* first = fBuilder->EndPath();
  if (fChains == nullptr) {
    fChains = first;
  } else if (first != nullptr) {
    TPointChain* c = fChains;
    while (c->nextOfPath != nullptr) c = c->nextOfPath;
    c->nextOfPath = first;
  }
  fStore->ReturnChainBuilder(fBuilder);
  fBuilder = nullptr;
}

void TPath::AddUser(TObject* user) {
  if (fUsers.empty() && fFirstUser == nullptr) {
    fFirstUser = user;
    return;
  }
  ADT::OutOfMemoryAsException(kSource, __LINE__, [&] {
    if (fUsers.empty()) {
      // The first user sits in fFirstUser without a vector; a second moves both to fUsers, so one
      // of the two places is in use at a time. Reserving first means a failed allocation leaves
      // fFirstUser in place.
      fUsers.reserve(2);
      fUsers.push_back(fFirstUser);
      fFirstUser = nullptr;
    }
    fUsers.push_back(user);
  });
}

// Both paths are finished first, because that is where chains reach fChains; afterwards neither
// takes more points. The copies go behind the chains this path already has.
void TPath::CopyFrom(TPath* source) {
  if (source == this) return;
  Finish();
  source->Finish();
  fWindingRule = source->fWindingRule;
  fInsideText = source->fInsideText;
  TPointChain* last = fChains;
  while (last != nullptr && last->nextOfPath != nullptr) last = last->nextOfPath;
  for (const TPointChain* c = source->fChains; c != nullptr; c = c->nextOfPath) {
    fStore->AddChainCopy(this, c, fChains, last);
  }
}

void TPath::EmitTo(ADT::TVectorContourEngine& engine) const {
  bool open = false;
  ADT::TIntPoint lastEmitted{};
  for (const TPointChain* c = fChains; c != nullptr; c = c->nextOfPath) {
    // A falling run is stored reversed, so it is read from its end to give back the drawn order.
    const bool fwd = c->StoredForward();
    for (std::uint16_t k = 0; k < c->count; ++k) {
      const ADT::TIntPoint p = c->points[fwd ? k : c->count - 1 - k];
      if (k == 0) {
        // A chain that begins where the last one ended carries on the open contour, and the shared
        // point is not sent twice. Any other start point closes that contour and opens a new one.
        if (open && p == lastEmitted) continue;
        if (open) engine.EndClose();
        engine.Start(false);
        engine.MoveTo(p);
        open = true;
      } else if (!(p == lastEmitted)) {
        engine.LineTo(p);
      }
      lastEmitted = p;
    }
  }
  if (open) engine.EndClose();
}

void TPath::AddRectangle(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1, bool orientation) {
  // Three sides are drawn here and the fourth comes from closing the contour. The branches run
  // round in opposite directions, which flips the sign of the winding number.
  if (orientation) {
    MoveTo(ADT::TIntPoint{x0, y0});
    LineTo(ADT::TIntPoint{x1, y0});
    LineTo(ADT::TIntPoint{x1, y1});
    LineTo(ADT::TIntPoint{x0, y1});
  } else {
    MoveTo(ADT::TIntPoint{x0, y1});
    LineTo(ADT::TIntPoint{x1, y1});
    LineTo(ADT::TIntPoint{x1, y0});
    LineTo(ADT::TIntPoint{x0, y0});
  }
}

void TPath::AddCircle(std::int32_t cx, std::int32_t cy, std::int32_t r, std::int32_t n, bool orientation) {
  if (n < 3) n = 3;
  auto at = [&](double a) {
    return ADT::TIntPoint{cx + static_cast<std::int32_t>(std::trunc(std::cos(a) * r + 0.5)),
                          cy + static_cast<std::int32_t>(std::trunc(std::sin(a) * r + 0.5))};
  };
  MoveTo(at(0.0));
  for (std::int32_t k = 1; k <= n; ++k) {
    double a = k * (6.28318530717958 / n);
    if (!orientation) a = -a;
    LineTo(at(a));
  }
}

// ---------------------------------------------------------------------------------------------
// Chain builder

void TChainBuilder::Bind(TPath* path, TStackStore* store) {
  fPath = path;
  fStore = store;
  Reset();
}

void TChainBuilder::ResetContour() {
  fContourFirst = nullptr;
  fContourLast = nullptr;
}

void TChainBuilder::Reset() {
  fCount = 0;
  fRunDirection = 0;
  fPathFirst = fPathLast = nullptr;
  fContourFirst = fContourLast = nullptr;
  fPrevContourFirst = nullptr;
  fSegmentId = 0;
  fIdsInRun = false;
  fIdDirection = true;
  fRunIdDirection = false;
}

void TChainBuilder::StartRunAt(const ADT::TIntPoint& p) {
  // One point makes no chain yet. fIds[k] belongs to the segment that ends at point k, so entry 0
  // has no segment.
  fRun[0] = p;
  fIds[0] = 0;
  fCount = 1;
  fRunDirection = 0;
  fIdsInRun = false;
}

// The builder is reachable without its path, so it checks the range itself.
void TChainBuilder::MoveTo(const ADT::TIntPoint& p) {
  CheckInputPoint(p);
  // The old contour is closed before fFirst changes, since closing draws back to it. An id still
  // pending goes to that closing segment, if there is one, and is cleared afterwards.
  if (fCount > 0) CloseContour();
  StartRunAt(p);
  fFirst = fLast = p;
  fSegmentId = 0;
  fIdDirection = true;
}

void TChainBuilder::LineTo(const ADT::TIntPoint& p) {
  CheckInputPoint(p);
  if (fCount == 0) return;
  int step = 0;
  // Points are ordered by y, then x, and a run goes one way. The square 0 0, 10 0, 10 10, 0 10
  // rises for two segments and falls for two, the last one added on closing, so it becomes two
  // chains of three points.
  if (p.y > fLast.y || (p.y == fLast.y && p.x > fLast.x)) {
    step = 1;
  } else if (p.y < fLast.y || (p.y == fLast.y && p.x < fLast.x)) {
    step = -1;
  } else {
    // A segment of no length is dropped and its id with it, so the id cannot slip to the next
    // segment.
    fSegmentId = 0;
    return;
  }
  // A chain has one flag for the direction of its ids, so a change there cuts the run just as a
  // turn does. The new run repeats the last point, which keeps the chains joined.
  if ((fRunDirection != 0 && fRunDirection != step) ||
      (fSegmentId != 0 && fIdsInRun && fRunIdDirection != fIdDirection)) {
    Flush();
    StartRunAt(fLast);
  }
  Append(p);
  fRunDirection = step;
  fLast = p;
  fSegmentId = 0;
}

void TChainBuilder::Append(const ADT::TIntPoint& p) {
  // A full run is cut before the id is recorded, since Flush clears fIdsInRun and the id belongs
  // to the new run.
  if (fCount >= kRunCapacity) {
    const int direction = fRunDirection;
    Flush();
    StartRunAt(fLast);
    fRunDirection = direction;
  }
  if (fSegmentId != 0 && !fIdsInRun) {
    fIdsInRun = true;
    fRunIdDirection = fIdDirection;
    // Earlier segments of this run had no id and their slots may hold old values. With three
    // points present and id 7 arriving, fIds becomes 0, 0, 0, 7.
    for (std::uint64_t k = 0; k < fCount; ++k) fIds[k] = 0;
  }
  if (fIdsInRun) fIds[fCount] = fSegmentId;
  fRun[fCount++] = p;
}

void TChainBuilder::Flush() {
  // A lone point, as left by two MoveTo calls in a row, makes no chain. Otherwise there is one id
  // fewer than points, hence fIds + 1, and AddChain moves the first and last pointers on through
  // its references.
  if (fCount >= 2) {
    fStore->AddChain(fPath, fCount, fRun, fRunDirection == 1, fIdsInRun ? fIds + 1 : nullptr, fRunIdDirection,
                     fPathFirst, fPathLast, fContourFirst, fContourLast, fPrevContourFirst);
  }
  fIdsInRun = false;
  fCount = 0;
}

void TChainBuilder::CloseContour() {
  if (!(fLast == fFirst)) LineTo(fFirst);
  Flush();
  if (fContourFirst != nullptr) {
    // The contour's chains become a ring. fPrevContourFirst keeps a way into it, so that the next
    // contour's first chain can be entered in each of them.
    fContourLast->nextAlongContour = fContourFirst;
    fContourFirst->prevAlongContour = fContourLast;
    fPrevContourFirst = fContourFirst;
  }
  ResetContour();
}

void TChainBuilder::EndContour() {
  Flush();
  if (fContourFirst != nullptr) fPrevContourFirst = fContourFirst;
  ResetContour();
}

TPointChain* TChainBuilder::EndPath() {
  if (fCount > 0) CloseContour();
  TPointChain* first = fPathFirst;
  Reset();
  return first;
}

// ---------------------------------------------------------------------------------------------
// Store

TStackStore::TStackStore() {
  // The frame chains are chain records of the allocator like every other chain.
  const std::uint64_t upper = fPoints.AddFramePoints({-kCoordinateLimit, kCoordinateLimit});
  // The two frame chains lead from the lowest to the highest corner along different sides and
  // together bound the input range. Their points are in rising order, as flag bit 0 says. They are
  // not entered in fChainList or fChainCount.
  fUpperFrame = new (Allocate(sizeof(TPointChain))) TPointChain();
  fUpperFrame->points = fPoints.EntryAddress(upper);
  fUpperFrame->count = 3;
  fUpperFrame->flags = 3;
  const std::uint64_t lower = fPoints.AddFramePoints({kCoordinateLimit, -kCoordinateLimit});
  fLowerFrame = new (Allocate(sizeof(TPointChain))) TPointChain();
  fLowerFrame->points = fPoints.EntryAddress(lower);
  fLowerFrame->count = 3;
  fLowerFrame->flags = 3;
  // The spare list never grows past its limit, so returning a builder allocates nothing.
  fSpares.reserve(kMaxSpareBuilders);
  fRoot = Make<TGroup>(this, nullptr);
}

TStackStore::~TStackStore() {
  // Giving back is pointless now: the memory goes with the allocator.
  fAllocator.DisableFree();
  // The tree goes first, then the paths, then the spare builders: an unfinished path hands its
  // builder back in its destructor, and the last loop deletes those in the list.
  fRoot->~TGroup();
  for (TPath* p : fPaths) p->~TPath();
  fPaths.clear();
  fChainList = nullptr;  // chain records are plain data in the allocator's blocks
  for (TChainBuilder* b : fSpares) delete b;
}

void* TStackStore::Allocate(std::uint64_t bytes) {
  void* memory = fAllocator.Allocate(bytes);
  if (memory == nullptr) ADT::ThrowOutOfMemory(kSource, __LINE__);
  return memory;
}

template <class T, class... A>
T* TStackStore::Make(A&&... args) {
  void* memory = Allocate(sizeof(T));
  try {
    return ADT::OutOfMemoryAsException(kSource, __LINE__, [&] { return new (memory) T(std::forward<A>(args)...); });
  } catch (...) {
    // A constructor that throws gives its memory back before the exception goes on.
    fAllocator.Free(memory, sizeof(T));
    throw;
  }
}

// The New functions for objects set the owner but put the object in no list; linking is left to
// the caller, as in TGroup::AddElement.
TElement* TStackStore::NewElement(TGroup* parent, TPath* path, const TElementAttribute* attribute) {
  return Make<TElement>(this, parent, path, attribute);
}
TElement* TStackStore::NewElement(TGroup* parent, const TElementAttribute* attribute) {
  return Make<TElement>(this, parent, attribute);
}
TGroup* TStackStore::NewGroup(TGroup* parent) { return Make<TGroup>(this, parent); }
TGroup* TStackStore::NewGroup(TGroup* parent, const TGroupAttribute* attribute) {
  return Make<TGroup>(this, parent, attribute);
}
THardMask* TStackStore::NewHardMask(TObject* parent, TPath* path) { return Make<THardMask>(this, parent, path); }
TSoftMask* TStackStore::NewSoftMask(TObject* parent, const TSoftMaskAttribute* attribute) {
  return Make<TSoftMask>(this, parent, attribute);
}

TPath* TStackStore::NewPath() {
  // Room for the pointer first, so a path is never made that the array cannot hold; the
  // array grows by doubling.
  if (fPaths.size() == fPaths.capacity()) {
    ADT::OutOfMemoryAsException(kSource, __LINE__,
                                [&] { fPaths.reserve(std::max<std::size_t>(16, 2 * fPaths.size())); });
  }
  TPath* p = Make<TPath>(this);
  fPaths.push_back(p);
  return p;
}

// The size is read off the kind while the object is still alive and must match what Make
// allocated. The object is not taken out of its list; that is the caller's part.
void TStackStore::DestroyObject(TObject* object) {
  std::uint64_t bytes = 0;
  switch (object->Kind()) {
    case kElementKind:
      bytes = sizeof(TElement);
      break;
    case kGroupKind:
      bytes = sizeof(TGroup);
      break;
    case kHardMaskKind:
      bytes = sizeof(THardMask);
      break;
    case kSoftMaskKind:
      bytes = sizeof(TSoftMask);
      break;
    default:
      return;
  }
  object->~TObject();
  fAllocator.Free(object, bytes);
}

TChainBuilder* TStackStore::GetChainBuilder(TPath* path) {
  TChainBuilder* b;
  if (!fSpares.empty()) {
    b = fSpares.back();
    fSpares.pop_back();
  } else {
    b = ADT::OutOfMemoryAsException(kSource, __LINE__, [] { return new TChainBuilder(); });
  }
  b->Bind(path, this);
  return b;
}

void TStackStore::ReturnChainBuilder(TChainBuilder* builder) {
  // Deleting above the limit keeps push_back inside the reserved room, which matters because path
  // destructors come through here.
  if (static_cast<std::int32_t>(fSpares.size()) < kMaxSpareBuilders) {
    fSpares.push_back(builder);
  } else {
    delete builder;
  }
}

TPointChain* TStackStore::AddChain(TPath* path, std::uint64_t n, const ADT::TIntPoint* points, bool forward,
                                   const std::int32_t* ids, bool idDirection, TPointChain*& pathFirst,
                                   TPointChain*& pathLast, TPointChain*& contourFirst, TPointChain*& contourLast,
                                   TPointChain* prevContourFirst) {
  // A run longer than what is left of the current block is parted at the block's end (the
  // part's last point repeated as the rest's first), unless only a small tail is left. The
  // parts are taken in the path's order in either direction (a falling part is stored
  // reversed like the whole run), so the contour's ring keeps the path's order.
  for (;;) {
    std::uint64_t d = fPoints.Left();
    if (ids != nullptr) d = std::min(d, fIds.Left());
    // With 100 points and 40 entries left, 40 are stored, the start moves on by 39 and 61 remain.
    // The inner call fits exactly and splits no further. With fewer than 12 entries left the run
    // stays whole and goes to a new block.
    if (!(n > d && d >= 12)) break;
    AddChain(path, d, points, forward, ids, idDirection, pathFirst, pathLast, contourFirst, contourLast,
             prevContourFirst);
    points += d - 1;
    if (ids != nullptr) ids += d - 1;
    n = n - d + 1;
  }
  const std::uint64_t at = fPoints.Add(n, points, forward);
  if (at == TPointPool<ADT::TIntPoint>::kFailure) ADT::ThrowOutOfMemory(kSource, __LINE__);
  std::int32_t* idAt = nullptr;
  if (ids != nullptr) {
    // One id per segment. Reversing ids and points alike keeps ids[k] on the segment between
    // stored points k and k + 1.
    const std::uint64_t i = fIds.Add(n - 1, ids, forward);
    if (i == TPointPool<std::int32_t>::kFailure) ADT::ThrowOutOfMemory(kSource, __LINE__);
    idAt = fIds.EntryAddress(i);
  }
  // The last step that can throw; the linking below comes after it, so this chain enters the lists
  // complete or not at all.
  auto* c = new (Allocate(sizeof(TPointChain))) TPointChain();
  c->nextInStore = fChainList;
  c->path = path;
  c->points = fPoints.EntryAddress(at);
  c->ids = idAt;
  c->count = static_cast<std::uint16_t>(n);
  c->flags = static_cast<std::uint16_t>((forward ? 1u : 0u) | (idDirection ? 2u : 0u));
  if (pathLast != nullptr) pathLast->nextOfPath = c;
  fChainList = c;
  if (pathFirst == nullptr) pathFirst = c;
  pathLast = c;
  if (contourFirst == nullptr) {
    contourFirst = c;
    // Each chain of the contour before learns the first chain of this one. The walk ends at null
    // for a contour left open, or back at its start for a ring.
    for (TPointChain* p = prevContourFirst; p != nullptr;) {
      p->firstOfNextContour = c;
      p = p->nextAlongContour;
      if (p == prevContourFirst) break;
    }
  }
  if (contourLast != nullptr) {
    contourLast->nextAlongContour = c;
    c->prevAlongContour = contourLast;
  }
  contourLast = c;
  ++fChainCount;
  return c;
}

TPointChain* TStackStore::AddChainCopy(TPath* path, const TPointChain* source, TPointChain*& first,
                                       TPointChain*& previous) {
  // The copy shares points and ids with the source, which works because pool entries never move.
  // Its links along the contour are not set; it is reached through nextOfPath or nextInStore.
  auto* c = new (Allocate(sizeof(TPointChain))) TPointChain();
  c->nextInStore = fChainList;
  c->path = path;
  c->points = source->points;
  c->ids = source->ids;
  c->count = source->count;
  c->flags = static_cast<std::uint16_t>(source->flags & 3u);
  fChainList = c;
  if (previous != nullptr) previous->nextOfPath = c;
  if (first == nullptr) first = c;
  previous = c;
  ++fChainCount;
  return c;
}

void TStackStore::FinishPaths() {
  for (TPath* p : fPaths) {
    p->Finish();
    // Renumber then sets the number of the paths it reaches, so a path used by no element or hard
    // mask in the tree keeps 0.
    p->SetNumber(0);
  }
  fRoot->Renumber(1);
}

void TStackStore::CollectInversePaths(std::vector<TPath*>& out) const {
  // Matches are appended; what the caller already has in out stays.
  for (TPath* p : fPaths) {
    if (p->WindingRule() >= 100) out.push_back(p);
  }
}

std::int32_t TStackStore::CountObjects() const { return fRoot != nullptr ? fRoot->CountLeaves() : 0; }
std::int32_t TStackStore::CountMasks() const { return fRoot != nullptr ? fRoot->CountHardMasks() : 0; }

void TStackStore::PrintStatistics(std::ostream& os) const {
  // The point count includes the frame points and the tails given up at block ends, so it exceeds
  // the number of points drawn. Copied chains share storage and add nothing to either figure.
  os << "Point-Pool Statistics: " << '\n'
     << fPoints.UsedEntries() << " points,"
     << " belonging to " << fPoints.RunCount() << " chains." << '\n'
     << "Allocated " << fPoints.BlockCount() * TPointPool<ADT::TIntPoint>::BlockBytes() << " bytes"
     << " in " << fPoints.BlockCount() << " point blocks." << '\n'
     << fPoints.FreeBlockCount() << " free point blocks." << '\n'
     << '\n';
}

void TStackStore::PrintPointPoolStatistics() const { PrintStatistics(std::cout); }

void TStack::PrintStatistics() const { PrintStatistics(std::cout); }

TStack::TStack() : fStore(ADT::OutOfMemoryAsException(kSource, __LINE__, [] { return new TStackStore(); })) {
  fStore->AddRef();
}

TStack::~TStack() {
  if (fStore->Release() == 0) delete fStore;
}

void TStack::PrintStatistics(std::ostream& os) const {
  os << '\n'
     << "GeoMapper input statistics:" << '\n'
     << "Object Stack:" << '\n'
     << CountObjects() << " objects "
     << " (" << CountAttributes() << " attributes) / " << CountMasks() << " masks" << '\n'
     << "Allocated " << fStore->AllocatedBytes() << " bytes for objects and masks." << '\n';
  fStore->PrintStatistics(os);
}

}  // namespace GeoMapper::Input
