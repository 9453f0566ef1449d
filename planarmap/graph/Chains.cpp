// Construction of exact chains and the setting of their cut points. Cut points are kept inline
// in the chain in 128-bit homogeneous form; a point given in big integers is reduced and must
// fit that form (every vertex of the map does), else it is refused.
#include "graph/Positions.h"
#include "graph/Records.h"

#include <iostream>

namespace GeoMapper {

namespace {

// Flag bit 9: the chain has no input points of its own. SetEndAt, SetStartAt and TakeStartFrom
// then leave first and last alone.
constexpr std::uint32_t kNoInputPoints = 1u << 9;

// The value of a big integer within 127 bits, or false.
bool ToInt128(const ADT::TBigInt& v, int128& out) {
  // More than four 32-bit words cannot fit in 128 bits.
  if (v.Length() > 4) return false;
  unsigned __int128 m = 0;
  // Words are joined from the most significant down: word 1 = 1 and word 0 = 5 give 2^32 + 5.
  for (int i = v.Length() - 1; i >= 0; --i) m = (m << 32) | v.Word(i);
  // Magnitudes from 2^126 upward are refused, so negating m as a signed value below cannot
  // overflow.
  if (m >> 126 != 0) return false;
  out = v.Signum() < 0 ? -static_cast<int128>(m) : static_cast<int128>(m);
  return true;
}

// Clearing comes first, so the kind and origin written afterwards survive whatever mask is passed.
// Origin keeps its low two bits in flag bits 7 and 8; origin 2 is stored as 256.
void SetFlags(TRatCutChain& c, std::uint32_t clear, int kind, int origin) {
  c.flags &= ~clear;
  c.SetCutKind(kind);
  c.flags = (c.flags & ~(3u << 7)) | ((static_cast<std::uint32_t>(origin) & 3u) << 7);
}

// The same values that SetStartAt and the end setters write when an end of the chain is placed
// anew.
void DefaultMarks(TRatCutChain& c) {
  c.startMark = -1;
  c.endMark = 32767;
  c.startValue = 0;
  c.endValue = 0;
}

// Both sides reset and the cached leader bits 5 and 6 cleared: every construction ends so.
void ResetSides(TRatCutChain& c) {
  // Of a side's own flags just bit 2 is cleared; the other bits keep what the item held before.
  for (TChainSide& s : c.side) {
    s.slot = nullptr;
    s.next = s.prev = nullptr;
    s.flags = static_cast<std::uint8_t>(s.flags & ~4u);
    s.gap = 0;
  }
  c.flags &= ~(3u << 5);
}

// The links are cleared before PushFront, which sets owner and next itself; the other order would
// detach the chain again. The null boxHandle matters too, since EnterBoxTree takes a set handle as
// proof that the chain is in the tree. A null list leaves the chain on its own.
void Enter(TRatCutChain& c, TCutChainList* list) {
  c.owner = nullptr;
  c.prev = c.next = nullptr;
  c.boxHandle = nullptr;
  if (list != nullptr) list->PushFront(&c);
}

std::int16_t Index(const Input::TPointChain* pc, const ADT::TIntPoint* at) {
  // The valid range is half open: points + count is already outside. A null chain or pointer is
  // refused as well.
  if (pc == nullptr || at == nullptr || at < pc->points || at >= pc->points + pc->count)
    throw Input::TRangeException("an input point outside the chain's point run");
  return static_cast<std::int16_t>(at - pc->points);
}

// first := a, last := count - a - 1, a provisional last index that the end operations set.
void ProvisionalRun(TRatCutChain& c, const Input::TPointChain* pc, int a) {
  c.pointChain = pc;
  c.first = static_cast<std::int16_t>(a);
  // With count 10 and a = 3, last starts as 6.
  c.last = static_cast<std::int16_t>(pc != nullptr ? pc->count - a - 1 : 0);
}

}  // namespace

TExactPoint ToExact(const ADT::TRatPoint& p) {
  ADT::TRatPoint r = p;
  // Reduction comes before the size checks, since a point with a large common factor may fit only
  // afterwards. It also gives equal points equal fields, which operator== on TExactPoint relies
  // on. The copy leaves the caller's point as it was.
  r.Reduce();
  int128 x = 0, y = 0, w = 0;
  if (!ToInt128(r.X, x) || !ToInt128(r.Y, y) || !ToInt128(r.W, w) || w == 0)
    throw Input::TRangeException("a cut point that is no vertex of the map");
  // W must end up positive: (3, 4, -2) becomes (-3, -4, 2). The limit below is tested after the
  // flip, so it covers negative W too.
  if (w < 0) x = -x, y = -y, w = -w;
  if (w > INT64_MAX) throw Input::TRangeException("a cut point that is no vertex of the map");
  return {x, y, static_cast<std::int64_t>(w)};
}

TRatCutChain* TRatCutChain::InitAtPoint(TRatCutChain* c, TCutChainList* list, const ADT::TRatPoint& startPoint,
                                        const Input::TPointChain* pc, int firstIndex, int origin) {
  // The conversion can throw, and does so before a field is written or the chain is linked.
  c->start = ToExact(startPoint);
  c->end = TExactPoint{};
  // Bit 0 of cutPoints marks a cut at the start, bit 1 a cut at the end.
  c->cutPoints = 1;
  ProvisionalRun(*c, pc, firstIndex);
  // Kind 1 is a chain whose start is set and whose end is still open; the end setters raise it to
  // 2.
  SetFlags(*c, 1u | (7u << 2) | kNoInputPoints, 1, origin);
  DefaultMarks(*c);
  Enter(*c, list);
  ResetSides(*c);
  return c;
}

TRatCutChain* TRatCutChain::InitOnPointChain(TRatCutChain* c, TCutChainList* list, const Input::TPointChain* pc,
                                             int firstIndex, int origin) {
  // No cut at either end: the chain begins at the input point firstIndex itself.
  c->start = c->end = TExactPoint{};
  c->cutPoints = 0;
  ProvisionalRun(*c, pc, firstIndex);
  SetFlags(*c, 1u | (7u << 2) | kNoInputPoints, 1, origin);
  DefaultMarks(*c);
  Enter(*c, list);
  ResetSides(*c);
  return c;
}

TRatCutChain* TRatCutChain::InitWholePointChain(TRatCutChain* c, TCutChainList* list, const Input::TPointChain* pc,
                                                int origin) {
  c->start = c->end = TExactPoint{};
  c->cutPoints = 0;
  c->pointChain = pc;
  c->first = 0;
  // A run of 5 points gives the indices 0 to 4.
  c->last = static_cast<std::int16_t>(pc != nullptr ? pc->count - 1 : 0);
  SetFlags(*c, 0x1fu | kNoInputPoints, 0, origin);
  DefaultMarks(*c);
  Enter(*c, list);
  ResetSides(*c);
  return c;
}

TRatCutChain* TRatCutChain::InitFromRange(TRatCutChain* c, TCutChainList* list, const Input::TPointChain* pc,
                                          const ADT::TRatPoint* startPoint, const ADT::TIntPoint* firstPoint,
                                          const ADT::TRatPoint* endPoint, const ADT::TIntPoint* lastPoint, int kind,
                                          int origin, bool noInputPoints) {
  c->pointChain = pc;
  if (pc == nullptr) {
    // first = 1 with last = 0 is the empty run, as last - first + 1 is 0. The same pair is used
    // wherever a chain has no input points.
    c->first = 1;
    c->last = 0;
  } else if (!noInputPoints) {
    // Index throws for a pointer outside the run, before the chain joins the list.
    c->first = Index(pc, firstPoint);
    c->last = Index(pc, lastPoint);
  } else {
    c->first = 1;
    c->last = 0;
  }
  c->cutPoints = 0;
  c->start = c->end = TExactPoint{};
  if (startPoint != nullptr) c->start = ToExact(*startPoint), c->cutPoints |= 1u;
  if (endPoint != nullptr) c->end = ToExact(*endPoint), c->cutPoints |= 2u;
  SetFlags(*c, 1u | kMarked, kind & 7, origin);
  // Set or cleared explicitly, because the mask given to SetFlags does not include this bit and a
  // reused item could still carry it.
  c->flags = (c->flags & ~kNoInputPoints) | (noInputPoints ? kNoInputPoints : 0u);
  DefaultMarks(*c);
  Enter(*c, list);
  ResetSides(*c);
  return c;
}

TRatCutChain* TRatCutChain::InitAsCopy(TRatCutChain* c, TCutChainList* list, const TRatCutChain& source) {
  c->pointChain = source.pointChain;
  c->first = source.first;
  c->last = source.last;
  c->startMark = source.startMark;
  c->endMark = source.endMark;
  c->startValue = source.startValue;
  c->endValue = source.endValue;
  c->start = source.start;
  c->end = source.end;
  c->cutPoints = source.cutPoints;
  c->segmentId = source.segmentId;
  c->segmentForward = source.segmentForward;
  c->direction = source.direction;
  c->segmentIndex = source.segmentIndex;
  // The whole field is assigned, so flags outside this mask are dropped, whether from the source
  // or from the item's earlier use.
  c->flags = source.flags & ((7u << 1) | (3u << 7) | kNoInputPoints | kGridChain);
  // List links and box handle are not copied: the copy joins the given list and gets a tree entry
  // of its own.
  Enter(*c, list);
  ResetSides(*c);
  return c;
}

TRatCutChain* TRatCutChain::InitBlankLike(TRatCutChain* c, const TRatCutChain& model) {
  c->pointChain = nullptr;
  c->first = 1;
  c->last = 0;
  c->start = c->end = TExactPoint{};
  c->cutPoints = 0;
  // Origin, the no-input-points bit and the grid bit come from the model; the chain's flags
  // outside the mask stay.
  c->flags = (c->flags & ~(kMarked | (3u << 7) | kNoInputPoints | kGridChain)) |
             (model.flags & ((3u << 7) | kNoInputPoints | kGridChain));
  DefaultMarks(*c);
  // The chain joins no list, so with a null owner BoxChanged and BoxSettled do not reach any tree.
  c->owner = nullptr;
  c->prev = c->next = nullptr;
  c->boxHandle = nullptr;
  ResetSides(*c);
  return c;
}

void TCutChainList::PushFront(TRatCutChain* c) {
  // Queued just when a tree exists; otherwise the first QueryBoxes walks the whole list and finds
  // the chain there.
  if (fBoxes != nullptr) fBoxPending.push_back(c);
  c->owner = this;
  c->prev = nullptr;
  // Chains are linked newest first: pushing A and then B makes B the head with A as its next.
  c->next = fHead;
  if (fHead != nullptr) fHead->prev = c;
  fHead = c;
  ++fCount;
}

TRatCutChain* TCutChainList::NewChainAtPoint(const ADT::TRatPoint& startPoint, const Input::TPointChain* pc,
                                             int firstIndex, int origin) {
  const TExactPoint checked = ToExact(startPoint);  // refuse before an item is taken
  (void)checked;
  TRatCutChain* c = fPool.New<TRatCutChain>();
  return TRatCutChain::InitAtPoint(c, this, startPoint, pc, firstIndex, origin);
}

TRatCutChain* TCutChainList::NewChainOnPointChain(const Input::TPointChain* pc, int firstIndex, int origin) {
  TRatCutChain* c = fPool.New<TRatCutChain>();
  return TRatCutChain::InitOnPointChain(c, this, pc, firstIndex, origin);
}

TRatCutChain* TCutChainList::NewChainCopy(const TRatCutChain& source) {
  TRatCutChain* c = fPool.New<TRatCutChain>();
  return TRatCutChain::InitAsCopy(c, this, source);
}

// ---------------------------------------------------------------------------------------------
// Cut points. A change of a chain's extent takes it out of its list's box tree; a finished
// chain (cut kind 2) enters it again right after the change, any other at the next query once
// it is finished.

void TRatCutChain::SetEndPoint(const ADT::TRatPoint* p, const Input::TPointChain* pc, int lastIndex) {
  // The chain leaves the tree before its extent changes, so no stale box is left there. If ToExact
  // then throws, the old end is still in place and the chain is queued for a later query.
  BoxChanged();
  if (p != nullptr) {
    end = ToExact(*p);
    cutPoints |= 2u;
  } else {
    end = TExactPoint{};
    cutPoints &= ~2u;
  }
  // pc merely decides whether lastIndex counts; the chain's own pointChain is not replaced.
  if (pc != nullptr) {
    last = static_cast<std::int16_t>(lastIndex);
  } else {
    first = 1;
    last = 0;
  }
  endMark = 32767;
  endValue = 0;
  // The kind must be 2 before BoxSettled, because SettleInBoxTree passes over other kinds.
  SetCutKind(2);
  BoxSettled();
}

void TRatCutChain::EndAtInputPoint(int lastIndex) {
  BoxChanged();
  end = TExactPoint{};
  cutPoints &= ~2u;
  // The index is stored as given, whereas SetEndAt derives it from a pointer that Index checks.
  last = static_cast<std::int16_t>(lastIndex);
  endMark = 32767;
  endValue = 0;
  SetCutKind(2);
  BoxSettled();
}

void TRatCutChain::SetEndAt(const ADT::TRatPoint* p, const ADT::TIntPoint* lastPoint) {
  BoxChanged();
  if (p != nullptr) {
    end = ToExact(*p);
    cutPoints |= 2u;
  } else {
    end = TExactPoint{};
    cutPoints &= ~2u;
  }
  if ((flags & kNoInputPoints) == 0) {
    if (pointChain != nullptr) {
      // lastPoint must point into this chain's own run, or Index throws.
      last = Index(pointChain, lastPoint);
    } else {
      first = 1;
      last = 0;
    }
  }
  endValue = 0;
  endMark = 32767;
  SetCutKind(2);
  BoxSettled();
}

void TRatCutChain::SetStartAt(const ADT::TRatPoint* p, const ADT::TIntPoint* firstPoint) {
  // A finished chain leaves the tree here and returns through BoxSettled below; for other kinds
  // the tree is not touched.
  if (CutKind() == 2) BoxChanged();
  if (p != nullptr) {
    start = ToExact(*p);
    cutPoints |= 1u;
  } else {
    start = TExactPoint{};
    cutPoints &= ~1u;
  }
  if ((flags & kNoInputPoints) == 0) {
    if (pointChain != nullptr) {
      first = Index(pointChain, firstPoint);
    } else {
      first = 1;
      last = 0;
    }
  }
  startValue = 0;
  startMark = -1;
  // A whole chain becomes one with a set start and an open end. Kinds 1 and 2 stay, so moving the
  // start of a finished chain keeps it finished.
  if (CutKind() == 0) SetCutKind(1);
  if (CutKind() == 2) BoxSettled();
}

void TRatCutChain::TakeStartFrom(const TRatCutChain& source) {
  if (CutKind() == 2) BoxChanged();
  start = source.start;
  // Just the start bit is taken over: 2 here with a start cut in the source gives 3, so the
  // chain's own end cut survives.
  cutPoints = static_cast<std::uint8_t>((cutPoints & ~1u) | (source.HasStartCut() ? 1u : 0u));
  // A chain without input points of its own keeps its indices, whatever the source has.
  if ((flags & kNoInputPoints) == 0) {
    if (source.pointChain != nullptr) {
      // The index is copied without translation, so it names the same point only if both chains
      // run over the same input points.
      first = source.first;
    } else {
      first = 1;
      last = 0;
    }
  }
  startMark = source.startMark;
  startValue = source.startValue;
  if (CutKind() == 0) SetCutKind(1);
  if (CutKind() == 2) BoxSettled();
}

void TRatCutChain::CopyEnd(const TRatCutChain& other) {
  BoxChanged();
  end = other.end;
  // The mirror of TakeStartFrom: bit 1 comes from the other chain and the own start bit stays.
  cutPoints = static_cast<std::uint8_t>((cutPoints & ~2u) | (other.HasEndCut() ? 2u : 0u));
  last = other.last;
  endMark = other.endMark;
  endValue = other.endValue;
  SetCutKind(2);
  BoxSettled();
}

void TRatCutChain::Unlink() {
  start = end = TExactPoint{};
  cutPoints = 0;
  // The owner's Unlink runs while boxHandle is still set; the handle is dropped afterwards.
  if (owner != nullptr) owner->Unlink(this);
  boxHandle = nullptr;
}

void TRatCutChain::BoxChanged() {
  // LeaveBoxTree needs the handle to remove the node, so clearing it has to wait until after this
  // call.
  if (owner != nullptr) owner->LeaveBoxTree(this);
  boxHandle = nullptr;
}

void TRatCutChain::BoxSettled() {
  if (owner != nullptr) owner->SettleInBoxTree(this);
}

// ---------------------------------------------------------------------------------------------
// The box tree of a chain list

void TCutChainList::LeaveBoxTree(TRatCutChain* c) {
  if (fBoxes == nullptr) return;
  if (c->boxHandle != nullptr) {
    fBoxes->Remove(static_cast<ADT::TBoxTreeNode*>(c->boxHandle));
    c->boxHandle = nullptr;
    // Counts insertions and removals since the last rebuild; QueryBoxes uses it to decide on the
    // next one.
    ++fCounter;
  }
  // A chain may be queued more than once. Once one entry has put it in the tree, EnterBoxTree
  // returns at once for the others and they drop out.
  fBoxPending.push_back(c);
}

// The queue entry stays even when the insertion succeeds here; the next query finds the handle set
// and discards it.
void TCutChainList::SettleInBoxTree(TRatCutChain* c) {
  // A chain whose box cannot be computed stays queued (LeaveBoxTree queued it) for a later query.
  if (fBoxes != nullptr && c->owner == this && c->CutKind() == 2) EnterBoxTree(c);
}

// True means the chain is in the tree, false that it has no box yet and has to stay pending.
bool TCutChainList::EnterBoxTree(TRatCutChain* c) {
  if (c->boxHandle != nullptr) return true;
  ADT::TIntBox box;
  if (!c->BoundingBox(box)) return false;
  c->boxHandle = fBoxes->Insert(box, c);
  ++fCounter;
  return true;
}

ADT::TBoxTree::THandle TCutChainList::QueryBoxes(const ADT::TIntBox& box) {
  // A chain still open (a sweep is building it) has no box yet: it stays pending and enters at
  // a later query, once it is finished.
  if (fBoxes == nullptr) {
    fBoxes = new ADT::TBoxTree();
    // The walk below covers each linked chain, so older queue entries would be repeats.
    fBoxPending.clear();
    for (TRatCutChain* c = fHead; c != nullptr; c = c->next)
      if (!EnterBoxTree(c)) fBoxPending.push_back(c);
    fCounter = 0;
    fBoxes->Rebuild();
  } else {
    // Items given back to the pool carry the free list in their first word, so a chain that
    // left the list (or whose item was reused elsewhere) no longer names this list.
    std::size_t kept = 0;
    for (TRatCutChain* c : fBoxPending) {
      // Compacts in place: kept never passes the read position. If B enters from the queue A, B,
      // C, then A and C move to the front and the queue shrinks to two.
      if (c->owner == this && !EnterBoxTree(c)) fBoxPending[kept++] = c;
    }
    fBoxPending.resize(kept);
    // Both conditions are needed: after five changes there is no rebuild, however low the
    // efficiency.
    if (fCounter >= 6 && fBoxes->GetEfficiency() < 0.7) {
      fCounter = 0;
      fBoxes->Rebuild();
    }
  }
  return fBoxes->BeginQuery(box);
}

TRatCutChain* TCutChainList::NextQueried(ADT::TBoxTree::THandle handle) {
  // A handle that is null or points to null gives null without asking the tree.
  if (fBoxes == nullptr || handle == nullptr || *handle == nullptr) return nullptr;
  ADT::TBoxTreeNode* n = fBoxes->Next(handle);
  if (n == nullptr) {
    fBoxes->End(handle);  // the tree is idle again: chains may change
    return nullptr;
  }
  // data holds the chain pointer that EnterBoxTree passed to Insert.
  return static_cast<TRatCutChain*>(n->data);
}

// For a caller that stops before NextQueried has returned null; a handle that points to null is
// left alone.
void TCutChainList::EndQuery(ADT::TBoxTree::THandle handle) {
  if (fBoxes != nullptr && handle != nullptr && *handle != nullptr) fBoxes->End(handle);
}

// ---------------------------------------------------------------------------------------------
// Tests and print

bool TRatCutChain::IsVertexOnCut(int a) const {
  const int n = InputPointCount();
  // Input points count from 1, so with first = 4, k = 1 reads points[4]. It is valid for k from 1
  // to n, hence the n >= 1 tests before its uses.
  auto inputPoint = [&](int k) { return TExactPoint::FromInt(pointChain->points[first + k - 1]); };
  if (a > 0) {
    if (a < n) return false;
    if (!HasEndCut()) return true;
    // With an end cut, the answer is yes just when the cut coincides with the last input point.
    return n >= 1 && end == inputPoint(n);
  }
  if (!HasStartCut()) return true;
  if (n > a) return n >= 1 && start == inputPoint(1);
  if (!HasEndCut()) return true;
  // Reached for a = 0 with no input points and both cuts set. The end is rounded first: start (4,
  // 5) matches end (7/2, 5), which rounds to (4, 5).
  return CompareVertices(start, TExactPoint::FromInt(end.Rounded())) == 0;
}

void TRatCutChain::Print(double scale, std::ostream& os) const {
  for (int a = FirstVertex(*this); a <= LastVertex(*this); ++a) {
    TExactPoint p;
    // Numbers for which Vertex yields no point are skipped, so fewer lines than the range suggests
    // may appear.
    if (!Vertex(a, p)) continue;
    os << "(" << p.XDouble() / scale << ", " << p.YDouble() / scale << ")" << '\n';
  }
  os.flush();
}

void TRatCutChain::Print(double scale) const { Print(scale, std::cout); }

}  // namespace GeoMapper
