/*
 * Orders the rounding sweep's events by row key, then exactly by place, and hands them out in
 * batches of equal events. ComputeKey sets the key that Compare reads first, so it runs before an
 * event enters a queue. Events at chain starts go into the input queue and those found during the
 * sweep into the work queue, except for one pending event that stands before both. Start makes the
 * queues, AddChains or AddChain fills the input and FetchBatch takes the next batch, while
 * Advance, ScheduleAtPoint and Cancel change what is still to come. Events and their points live
 * in the scheduler's two pools.
 */
#include "round/Events2.h"

#include "input/Stack.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace GeoMapper {

using ADT::TBigInt;
using ADT::TIntPoint;
using ADT::TRational;
using ADT::TRatPoint;

namespace {

TRational Rat(std::int64_t v) { return TRational(TBigInt::FromInt64(v), TBigInt::ONE); }

std::int32_t RoundedInt(const TBigInt& n, const TBigInt& d) { return TRational(n, d).Round().ToInt(); }

// Row keys are about four times the row, so a row near 2^29 leaves 32 bits. Row 536870912 still
// opens at key 2147483646, but its closing key 2147483649 throws instead of wrapping round to a
// negative row.
std::int32_t CheckedKey(std::int64_t k) {
  if (k < INT32_MIN || k > INT32_MAX) throw Input::TRangeException("row outside the sweep's range");
  return static_cast<std::int32_t>(k);
}

// The sign of an offset coordinate n / w.
int OffsetSign(const TBigInt& n, const TBigInt& w) { return n.Signum() * w.Signum(); }

// The value of a big integer of at most `words` 32-bit words.
bool Fits(const TBigInt& v, int words, int128& out) {
  // The length counts the magnitude's words and the sign is applied last. Callers ask for 2 or 3
  // words, so the magnitude stays below 2^96 and negating it cannot overflow.
  if (v.Length() > words) return false;
  unsigned __int128 m = 0;
  for (int i = v.Length() - 1; i >= 0; --i) m = (m << 32) | v.Word(i);
  out = v.Signum() < 0 ? -static_cast<int128>(m) : static_cast<int128>(m);
  return true;
}

// The order of n1 / w1 and n2 / w2 (denominators not 0): in 128 bits when every part fits 62
// bits, else in rationals.
int CompareFractions(const TBigInt& n1, const TBigInt& w1, const TBigInt& n2, const TBigInt& w2) {
  int128 a = 0, b = 0, c = 0, d = 0;
  // With every part below 2^62 in size, the cross products stay below 2^124.
  constexpr int128 kLimit = int128{1} << 62;
  if (Fits(n1, 2, a) && Fits(w1, 2, b) && Fits(n2, 2, c) && Fits(w2, 2, d) && a < kLimit && -a < kLimit && b < kLimit &&
      -b < kLimit && c < kLimit && -c < kLimit && d < kLimit && -d < kLimit) {
    // Cross-multiplying keeps the order only for positive denominators, so a negative sign moves
    // to the numerator: 1/-2 against 1/3 becomes -1/2 against 1/3, then -3 < 2.
    if (b < 0) a = -a, b = -b;
    if (d < 0) c = -c, d = -d;
    const int128 l = a * d, r = c * b;
    return l < r ? -1 : l > r ? 1 : 0;
  }
  return TRational::Compare(TRational(n1, w1), TRational(n2, w2));
}

// The event's place in the map's 128-bit form (W > 0, not necessarily reduced): a vertex of its
// chain, or an exact point whose parts fit 96 bits.
bool Place128(const TEvent2Point& e, TExactPoint& q);

// Compares one coordinate (y when `useY`) of the offsets of two events.
int CompareOffsets(const TRatPoint* a, const TRatPoint* b, bool useY) {
  // A missing offset counts as zero, so an event that has one is ordered against an event without
  // by the sign of its coordinate alone.
  if (a != nullptr && b != nullptr) return CompareFractions(useY ? a->Y : a->X, a->W, useY ? b->Y : b->X, b->W);
  if (a != nullptr) return OffsetSign(useY ? a->Y : a->X, a->W);
  if (b != nullptr) return -OffsetSign(useY ? b->Y : b->X, b->W);
  return 0;
}

}  // namespace

namespace {

// The row of a vertex: floor((2Y + W) / 2W), y rounded halves up as TExactPoint::Rounded
// rounds it, without rounding x as well. In 64 bits when the operands fit there.
std::int32_t RowOf(const TExactPoint& p) {
  if (p.W == 1) return static_cast<std::int32_t>(p.Y);
  constexpr int128 kFit = int128{1} << 61;
  // These limits keep 2Y + W below 2^63 in size and 2W below 2^62.
  if (p.Y < kFit && -p.Y < kFit && p.W > 0 && p.W < (std::int64_t{1} << 61)) {
    const std::int64_t n = 2 * static_cast<std::int64_t>(p.Y) + p.W, d = 2 * p.W;
    std::int64_t q = n / d;
    // Division truncates towards zero, so a negative remainder means the floor is one lower. For y
    // = -7/4, n = -10 and d = 8 give q = -1 with remainder -2, hence row -2.
    if (n - q * d < 0) --q;
    return static_cast<std::int32_t>(q);
  }
  return p.Rounded().y;
}

}  // namespace

// A vertex the chain cannot give counts as row 0.
std::int32_t VertexRow(const TRatCutChain& chain, std::int32_t i) {
  TExactPoint p;
  if (!chain.Vertex(i, p)) return 0;
  return RowOf(p);
}

// ---------------------------------------------------------------------------------------------
// Events

bool TEvent2Point::IntegerPoint(TIntPoint& p) const {
  // Indices 1 to InputPointCount name input points; 0 and those past the count name the cuts at
  // the chain's ends, and a negative index names a point the event holds itself.
  if (index < 1 || chain == nullptr || index > chain->InputPointCount()) return false;
  TExactPoint q;
  if (!chain->Vertex(index, q)) return false;
  p = q.ToIntPoint();
  return true;
}

// Gives the place of an event that lies on its chain, whether input point or cut. An end index
// counts only when the chain really has that cut, and an event holding its own point gives false.
bool VertexOfEvent(const TEvent2Point& e, TExactPoint& q) {
  if (e.index < 0 || e.chain == nullptr) return false;
  const int n = e.chain->InputPointCount();
  const bool input = e.index >= 1 && e.index <= n;
  const bool cut = (e.index == 0 && e.chain->HasStartCut()) || (e.index > n && e.chain->HasEndCut());
  return (input || cut) && e.chain->Vertex(e.index, q);
}

namespace {

bool Place128(const TEvent2Point& e, TExactPoint& q) {
  if (VertexOfEvent(e, q)) return true;
  if (e.index >= 0 || e.point == nullptr) return false;
  int128 x = 0, y = 0, w = 0;
  if (!Fits(e.point->X, 3, x) || !Fits(e.point->Y, 3, y) || !Fits(e.point->W, 3, w) || w == 0) return false;
  // The comparisons and FloorDiv need W > 0, so the sign moves into x and y before W is checked
  // against 64 bits.
  if (w < 0) x = -x, y = -y, w = -w;
  if (w > INT64_MAX) return false;
  q = {x, y, static_cast<std::int64_t>(w)};
  return true;
}

// floor(n / d) for d > 0.
int128 FloorDiv(int128 n, int128 d) {
  const int128 q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

// The order of the coordinates n1 / w1 and n2 / w2 of two places (w > 0), exactly.
int CompareCoordinates(int128 n1, std::int64_t w1, int128 n2, std::int64_t w2) {
  // The values go in as y with x zero on both sides, so x cannot decide between them.
  return CompareRationalVertices(TExactPoint{0, n1, w1}, TExactPoint{0, n2, w2});
}

}  // namespace

// Gives the event's own point or a cut. For an input point it returns false, which is why callers
// pair it with IntegerPoint.
bool TEvent2Point::ExactPoint(TRatPoint& p) const {
  if (index < 0) {
    if (point == nullptr) return false;
    p = *point;
    return true;
  }
  if (chain == nullptr) return false;
  const int n = chain->InputPointCount();
  TExactPoint q;
  if ((index == 0 && chain->HasStartCut()) || (index > n && chain->HasEndCut())) {
    if (!chain->Vertex(index, q)) return false;
    p = RatPointOfVertex(q);
    return true;
  }
  return false;
}

// Uses the chain's vertex where there is one, so big rationals are built only for an event holding
// its own point. An event without any place gives 0.
std::int32_t TEvent2Point::Row() const {
  TExactPoint q;
  if (VertexOfEvent(*this, q)) return RowOf(q);
  TIntPoint ip;
  if (IntegerPoint(ip)) return ip.y;
  TRatPoint rp;
  if (!ExactPoint(rp)) return 0;
  return RoundedInt(rp.Y, rp.W);
}

std::int32_t TEvent2Point::Column() const {
  TExactPoint q;
  if (VertexOfEvent(*this, q)) return q.W == 1 ? static_cast<std::int32_t>(q.X) : q.Rounded().x;
  TIntPoint ip;
  if (IntegerPoint(ip)) return ip.x;
  TRatPoint rp;
  if (!ExactPoint(rp)) return 0;
  return RoundedInt(rp.X, rp.W);
}

// Places the event on a scale of four steps per row: 4y for whole y, and in general twice the
// floor of 2y, plus 1 when 2y is not whole. A cell of row r opens at 4r - 2, the key of its lower
// border y = r - 1/2, and closes at 4r + 1, the key of places strictly between r and r + 1/2. Row
// 2 thus opens at 6, has its centre at 8 and closes at 9. The column is set for cell events only.
void TEvent2Point::ComputeKey() {
  if (kind == kCellOpen) {
    rowKey = CheckedKey(4 * std::int64_t{Row()} - 2);
    column = Column();
    return;
  }
  if (kind == kCellClose) {
    rowKey = CheckedKey(4 * std::int64_t{Row()} + 1);
    column = Column();
    return;
  }
  TIntPoint ip;
  if (IntegerPoint(ip)) {
    rowKey = CheckedKey(4 * std::int64_t{ip.y});
    return;
  }
  TExactPoint q128;
  if (Place128(*this, q128)) {
    // |2Y| < 2^98: 2y's floor and whether 2y is whole, in 128 bits.
    const int128 twoY = 2 * q128.Y;
    // The floor must hold below zero too: y = -1/4 gives 2y = -1/2, floor -1 and key -1, just
    // before the key 0 of y = 0.
    const int128 f = FloorDiv(twoY, q128.W);
    const bool whole = twoY == f * q128.W;
    const int128 key = 2 * f + (whole ? 0 : 1);
    if (key < INT32_MIN || key > INT32_MAX) throw Input::TRangeException("row outside the sweep's range");
    rowKey = static_cast<std::int32_t>(key);
    return;
  }
  TRatPoint rp;
  if (!ExactPoint(rp)) {
    rowKey = 0;
    return;
  }
  // The same formula in big integers, for a point too large for the 128-bit form.
  const TBigInt twoY = TBigInt::Twice(rp.Y);
  const TRational r(twoY, rp.W);
  const TBigInt q = r.Floor();
  const bool exact = TBigInt::Modulo(twoY, rp.W).IsZero();
  const TBigInt key = exact ? TBigInt::Twice(q) : TBigInt::Add(TBigInt::Twice(q), TBigInt::ONE);
  if (key.Length() > 1) throw Input::TRangeException("row outside the sweep's range");
  rowKey = key.ToInt();
}

// Orders by row key, then exactly. Zero means that two events belong to one batch, so each branch
// ends with the kind, or with the column for cell events. The exact branches differ in the
// arithmetic they use, from cheap to costly, but compare in the same order.
int TEvent2Point::Compare(const TEvent2Point& b) const {
  const TEvent2Point& a = *this;
  if (a.rowKey != b.rowKey) return a.rowKey < b.rowKey ? -1 : 1;
  // At an equal key a cell event is ordered against other kinds by kind alone, without a look at
  // the place. Two events opening the same cell compare equal, so scheduling a cell twice still
  // yields one batch.
  if (a.kind == kCellOpen || a.kind == kCellClose || b.kind == kCellOpen || b.kind == kCellClose) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    const std::int32_t ca = a.column, cb = b.column;
    return ca < cb ? -1 : ca > cb ? 1 : 0;
  }
  // Two vertices of chains: no offsets, y then x, exactly in 192 bits.
  TExactPoint qa, qb;
  if (VertexOfEvent(a, qa) && VertexOfEvent(b, qb)) {
    const int c = CompareVertices(qa, qb);
    if (c != 0) return c;
    return a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0;
  }
  // Only an event with its own point can carry an offset. The offset acts as an infinitely small
  // shift: it decides only where the coordinate itself ties, and the y shift comes before x.
  const TRatPoint* oa = a.index < 0 ? a.offset : nullptr;
  const TRatPoint* ob = b.index < 0 ? b.offset : nullptr;
  // Places in 128-bit form: y, the offsets' y, x, the offsets' x, exactly without big integers.
  if (TExactPoint pa, pb; Place128(a, pa) && Place128(b, pb)) {
    int c = CompareCoordinates(pa.Y, pa.W, pb.Y, pb.W);
    if (c != 0) return c;
    c = CompareOffsets(oa, ob, true);
    if (c != 0) return c;
    c = CompareCoordinates(pa.X, pa.W, pb.X, pb.W);
    if (c != 0) return c;
    c = CompareOffsets(oa, ob, false);
    if (c != 0) return c;
    return a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0;
  }
  TIntPoint ia, ib;
  TRatPoint ra, rb;
  const bool intA = a.IntegerPoint(ia), intB = b.IntegerPoint(ib);
  if (!intA) a.ExactPoint(ra);
  if (!intB) b.ExactPoint(rb);
  // Two input points need no comparison of y: their keys are 4y and are equal here.
  if (!intA || !intB) {
    const TRational ya = intA ? Rat(ia.y) : ra.YRational();
    const TRational yb = intB ? Rat(ib.y) : rb.YRational();
    const int c = TRational::Compare(ya, yb);
    if (c != 0) return c;
  }
  int c = CompareOffsets(oa, ob, true);
  if (c != 0) return c;
  if (intA && intB) {
    if (ia.x != ib.x) return ia.x < ib.x ? -1 : 1;
  } else {
    const TRational xa = intA ? Rat(ia.x) : ra.XRational();
    const TRational xb = intB ? Rat(ib.x) : rb.XRational();
    c = TRational::Compare(xa, xb);
    if (c != 0) return c;
  }
  c = CompareOffsets(oa, ob, false);
  if (c != 0) return c;
  return a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0;
}

// Prints the exact point or the input point; an event with neither prints as (0,0).
void TEvent2Point::PrintPlace(std::ostream& os) const {
  TRatPoint rp;
  TIntPoint ip;
  if (ExactPoint(rp)) {
    os << rp;
  } else if (IntegerPoint(ip)) {
    os << '(' << ip.x << ',' << ip.y << ')';
  } else {
    os << "(0,0)";
  }
}

void TEvent2Point::Print(std::ostream& os) const {
  os << kind << ' ';
  if (index < 0) {
    if (point != nullptr) os << *point;
    // An event without an offset lies at its point itself: nothing more to print.
    if (offset != nullptr) os << " + EPS*" << *offset;
    return;
  }
  TIntPoint ip;
  if (IntegerPoint(ip)) {
    os << '(' << ip.x << ',' << ip.y << ')';
  } else {
    PrintPlace(os);
  }
}

// Meant for output and estimates, not for ordering: the quotient is rounded to a double, and an
// event without a place gives 0.
double TEvent2Point::XDouble() const {
  TIntPoint ip;
  if (IntegerPoint(ip)) return ip.x;
  TRatPoint rp;
  return ExactPoint(rp) ? TBigInt::DivideToDouble(rp.X, rp.W) : 0.0;
}

double TEvent2Point::YDouble() const {
  TIntPoint ip;
  if (IntegerPoint(ip)) return ip.y;
  TRatPoint rp;
  return ExactPoint(rp) ? TBigInt::DivideToDouble(rp.Y, rp.W) : 0.0;
}

std::ostream& operator<<(std::ostream& os, const TEvent2Point& e) {
  e.Print(os);
  return os;
}

// ---------------------------------------------------------------------------------------------
// Scheduler

TEvent2Scheduler::TEvent2Scheduler() : fPoints(sizeof(TRatPoint), 512), fEvents(sizeof(TEvent2Point), 1024) {}

TEvent2Scheduler::~TEvent2Scheduler() {
  // The events must be freed here, while the pools they came from still exist as members.
  Clear();
  DestroyQueue(fInput);
  DestroyQueue(fWork);
}

// Makes two empty queues for about n chains and frees the events left in the old ones. The work
// queue's size grows with n at first and later with its square root: n = 100 gives 310, n = 10000
// gives 512 + 629 = 1141.
void TEvent2Scheduler::Start(const TActive2List* list, std::int32_t n, bool chainsByRow) {
  fList = list;
  if (n < 0) n = 0;
  const std::int64_t workSize = 3 * std::int64_t{n} < 512
                                    ? 3 * std::int64_t{n} + n / 10
                                    : 512 + static_cast<std::int64_t>(6.0 * std::sqrt(static_cast<double>(n + n / 10)));
  // Chains added row by row keep only the rows at hand in the input queue, about as many
  // events as the work queue holds.
  const std::int64_t inputSize = chainsByRow ? workSize : n / 10 + 2 * std::int64_t{n};
  DestroyQueue(fInput);
  DestroyQueue(fWork);
  fInput = new TEvent2Queue(static_cast<std::int32_t>(std::min<std::int64_t>(inputSize, 1 << 30)));
  fWork = new TEvent2Queue(static_cast<std::int32_t>(workSize));
}

// The new event has no key yet: the caller fills in any point and offset and then calls ComputeKey
// before comparing or inserting it.
TEvent2Point* TEvent2Scheduler::NewEvent(std::int32_t kind, const TRatCutChain* chain, std::int32_t index) {
  // The pool raises ADT::TMemoryException when it cannot grow: no event is ever null.
  TEvent2Point* e = fEvents.New<TEvent2Point>();
  e->pointPool = &fPoints;
  e->kind = kind;
  e->chain = chain;
  e->index = index;
  return e;
}

void TEvent2Scheduler::FreePoint(TRatPoint* p) {
  if (p != nullptr) fPoints.Delete(p);
}

// An event of index -1 owns its point and offset, so they go back to the pool with it. Other
// events merely refer to a vertex of their chain.
void TEvent2Scheduler::FreeEvent(TEvent2Point* e) {
  if (e == nullptr) return;
  if (e->index == -1) {
    FreePoint(e->point);
    FreePoint(e->offset);
  }
  fEvents.Delete(e);
}

void TEvent2Scheduler::FlushPending() {
  if (fPending == nullptr) return;
  ADT::TALTHeapItem* item = fWork->Insert(fPending, fPendingInfo);
  // The item's handle was the event itself and becomes the heap item, so that a later Cancel
  // removes the right thing.
  if (fPendingInfo != nullptr) fPendingInfo->pendingEvent = item;
  fPending = nullptr;
  fPendingInfo = nullptr;
}

// Keeps the rule that the pending event sorts strictly before everything queued. On a tie it moves
// to the work queue too, because FetchBatch hands out the pending event alone and would otherwise
// split the batch.
void TEvent2Scheduler::FlushPendingUnlessAfter(const TEvent2Point& e) {
  if (fPending != nullptr && e.Compare(*fPending) <= 0) FlushPending();
}

ADT::TALTHeapItem* TEvent2Scheduler::AddStartEvent(std::int32_t kind, const TRatCutChain* chain, std::int32_t index) {
  if (fInput == nullptr) throw ADT::TException("the rounding sweep's scheduler was not started");
  // A negative index asks for the chain's first vertex, which is 0 with a start cut and 1 without.
  if (index < 0) index = chain->HasStartCut() ? 0 : 1;
  TEvent2Point* e = NewEvent(kind, chain, index);
  e->ComputeKey();
  FlushPendingUnlessAfter(*e);
  return fInput->Insert(e, nullptr);
}

// Adds the chain's first vertex and the opening of the cells of all vertices that follow it within
// the same row. With rows 4, 4, 5 the first two vertices open cells here; the third cell is left
// to Advance, once the sweep follows the chain upwards.
void TEvent2Scheduler::AddChain(const TRatCutChain* chain) {
  const std::int32_t f = chain->HasStartCut() ? 0 : 1;
  const std::int32_t last = chain->InputPointCount() + (chain->HasEndCut() ? 1 : 0);
  AddStartEvent(TEvent2Point::kVertex, chain, f);
  const std::int32_t r = VertexRow(*chain, f);
  std::int32_t i = f + 1;
  for (;;) {
    AddStartEvent(TEvent2Point::kCellOpen, chain, i - 1);
    if (i > last) break;
    const std::int32_t d = VertexRow(*chain, i);
    ++i;
    if (d > r) break;
  }
}

void TEvent2Scheduler::AddChains(const std::vector<const TRatCutChain*>& chains) {
  fWaiting.clear();
  fWaiting.reserve(chains.size());
  for (const TRatCutChain* c : chains) {
    // This is the key of the chain's first cell opening, and no event that AddChain makes for the
    // chain sorts before it.
    fWaiting.emplace_back(4 * std::int64_t{VertexRow(*c, c->HasStartCut() ? 0 : 1)} - 2, c);
  }
  // Stable: chains of one row keep the order given.
  std::stable_sort(fWaiting.begin(), fWaiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  fNextWaiting = 0;
  AddWaitingChains();
}

// Adds waiting chains until the input queue's first event has a smaller key than the next chain. A
// chain with an equal key is added as well, since its events may belong to the very next batch.
// While chains wait, the input queue is therefore never left empty.
void TEvent2Scheduler::AddWaitingChains() {
  while (fNextWaiting < fWaiting.size()) {
    const auto& [key, chain] = fWaiting[fNextWaiting];
    if (fInput->Count() > 0 && TEvent2Queue::Key(fInput->GetMin())->rowKey < key) return;
    ++fNextWaiting;
    AddChain(chain);
  }
  fWaiting = {};
  fNextWaiting = 0;
}

ADT::TALTHeapItem* TEvent2Scheduler::Schedule(std::int32_t kind, const TRatCutChain* chain, std::int32_t index,
                                              TActive2Info* info) {
  if (fWork == nullptr) throw ADT::TException("the rounding sweep's scheduler was not started");
  TEvent2Point* e = NewEvent(kind, chain, index);
  e->ComputeKey();
  FlushPendingUnlessAfter(*e);
  return fWork->Insert(e, info);
}

// Takes over the point and the offset, even when making the event fails. The result is a handle
// for Cancel, either the pending event or a heap item. FlushPending updates only the item's
// `pendingEvent`, so the handle belongs there.
void* TEvent2Scheduler::ScheduleAtPoint(std::int32_t kind, TRatPoint* point, TRatPoint* offset, TActive2Info* info) {
  if (fWork == nullptr) throw ADT::TException("the rounding sweep's scheduler was not started");
  TEvent2Point* e = nullptr;
  try {
    e = NewEvent(kind, nullptr, -1);
  } catch (...) {
    FreePoint(point);
    FreePoint(offset);
    throw;
  }
  e->point = point;
  e->offset = offset;
  e->ComputeKey();
  if (fPending != nullptr) {
    const int r = e->Compare(*fPending);
    // The old pending event must be queued before its place is taken. An earlier event becomes the
    // new pending one; an equal event joins the old one in the work queue, so that both come out
    // in one batch.
    if (r <= 0) FlushPending();
    if (r < 0) {
      fPending = e;
      fPendingInfo = info;
      return e;
    }
    return fWork->Insert(e, info);
  }
  // Without a pending event, the new one may skip the heap only if it sorts strictly before both
  // queues; a tie has to be queued.
  const bool afterWork = fWork->Count() > 0 && e->Compare(*TEvent2Queue::Key(fWork->GetMin())) >= 0;
  const bool afterInput = fInput->Count() > 0 && e->Compare(*TEvent2Queue::Key(fInput->GetMin())) >= 0;
  if (afterWork || afterInput) return fWork->Insert(e, info);
  fPending = e;
  fPendingInfo = info;
  return e;
}

// Schedules the upper end of the item's current segment and, when that lies in a higher row, the
// opening of the cells there. With rows 4, 5, 5, 6 from vertex b on, the vertex event is for b + 1
// and cells open for b + 1 and b + 2.
void TEvent2Scheduler::Advance(TActive2Info* info) {
  const TRatCutChain* chain = info->chain;
  const std::int32_t b = info->index;
  Schedule(TEvent2Point::kVertex, chain, b + 1, info);
  const std::int32_t last = chain->InputPointCount() + (chain->HasEndCut() ? 1 : 0);
  const std::int32_t c = VertexRow(*chain, b), d = VertexRow(*chain, b + 1);
  // Within one row the cell's opening was scheduled together with the row's first vertex.
  if (c >= d) return;
  std::int32_t i = b + 2;
  for (;;) {
    Schedule(TEvent2Point::kCellOpen, chain, i - 1, nullptr);
    if (i > last) break;
    const std::int32_t e = VertexRow(*chain, i);
    ++i;
    if (e > d) break;
  }
}

// Removes a scheduled event by its handle and frees it. The item's `pendingEvent` is not cleared
// here, so the caller must drop the handle.
bool TEvent2Scheduler::Cancel(void* handle) {
  if (handle == nullptr) return false;
  if (handle == fPending) {
    FreeEvent(fPending);
    fPending = nullptr;
    fPendingInfo = nullptr;
    return true;
  }
  auto* item = static_cast<ADT::TALTHeapItem*>(handle);
  // The event is read before the removal, as the heap item may not be used afterwards.
  TEvent2Point* e = TEvent2Queue::Key(item);
  const bool done = fWork->Remove(item);
  FreeEvent(e);
  return done;
}

// Turns one event into the work it calls for. A cell opening adds nothing, a crossing gives its
// item and the right neighbour, another event with an item gives that item, and a vertex without
// one starts a chain. Items are added once only, however many events of the batch name them.
void TEvent2Scheduler::Collect(const TEvent2Point& e, TActive2Info* info, std::vector<TActive2Info*>& infos,
                               std::vector<const TRatCutChain*>& chains) {
  auto addUnique = [&](TActive2Info* i) {
    if (i == nullptr) return;
    for (TActive2Info* j : infos) {
      if (j == i) return;
    }
    infos.push_back(i);
  };
  switch (e.kind) {
    case TEvent2Point::kCellOpen:
      return;
    case TEvent2Point::kCellClose:
      addUnique(info);
      return;
    default:
      break;
  }
  if (e.index == -1) {
    if (info == nullptr) return;
    // The event is about to leave the scheduler, so the item must not keep a handle to it.
    info->pendingEvent = nullptr;
    addUnique(info);
    const ADT::TAVLItem* next = (fList != nullptr && info->node != nullptr) ? fList->Next(info->node) : nullptr;
    addUnique(next != nullptr ? TActive2List::Value(next) : nullptr);
  } else if (info != nullptr) {
    addUnique(info);
  } else {
    chains.push_back(e.chain);
  }
}

// Tells whether the top is the only event of its key. In a heap an equal event further down
// implies an equal child of the top, so looking at slots 2 and 3 is enough.
bool TEvent2Scheduler::OnlyOneWithKey(const TEvent2Queue& q) {
  const ADT::TALTHeapItem* top = q.GetMin();
  if (!top->Tied() || q.Count() == 1) return true;
  for (std::int32_t slot = 2; slot <= 3; ++slot) {
    const ADT::TALTHeapItem* child = q.At(slot);
    if (child != nullptr && TEvent2Queue::Key(child)->Compare(*TEvent2Queue::Key(top)) == 0) return false;
  }
  return true;
}

void TEvent2Scheduler::PopBatch(TEvent2Queue& q, std::vector<TActive2Info*>& infos,
                                std::vector<const TRatCutChain*>& chains) {
  ADT::TALTHeapItem* t = q.GetMin();
  TEvent2Point* e = TEvent2Queue::Key(t);
  Collect(*e, TEvent2Queue::Value(t), infos, chains);
  // The first event of a batch stays as the current one until the next batch replaces it, so its
  // place can still be read meanwhile.
  FreeEvent(fCurrent);
  fCurrent = e;
  // This has to be asked before the pop, while the top can still be compared with its children.
  // The answer tells the loop whether the next top belongs to the batch.
  bool only = OnlyOneWithKey(q);
  q.PopMin();
  while (q.Count() > 0 && !only) {
    t = q.GetMin();
    TEvent2Point* f = TEvent2Queue::Key(t);
    Collect(*f, TEvent2Queue::Value(t), infos, chains);
    only = OnlyOneWithKey(q);
    q.PopMin();
    FreeEvent(f);
  }
  // Taking events out may bring a waiting chain within reach, and the next FetchBatch relies on
  // the input queue's top being up to date.
  if (&q == fInput) AddWaitingChains();
}

// Appends the next batch to both vectors without clearing them and returns false when no event is
// left.
bool TEvent2Scheduler::FetchBatch(std::vector<TActive2Info*>& infos, std::vector<const TRatCutChain*>& chains) {
  // Nothing queued ties with the pending event, so it forms a batch by itself without any
  // comparison.
  if (fPending != nullptr) {
    TEvent2Point* e = fPending;
    TActive2Info* info = fPendingInfo;
    fPending = nullptr;
    fPendingInfo = nullptr;
    Collect(*e, info, infos, chains);
    FreeEvent(fCurrent);
    fCurrent = e;
    return true;
  }
  if (fInput == nullptr || fWork == nullptr) return false;
  if (fInput->Count() > 0) {
    if (fWork->Count() > 0) {
      const int c = TEvent2Queue::Key(fInput->GetMin())->Compare(*TEvent2Queue::Key(fWork->GetMin()));
      // On a tie both queues are emptied of the equal events, work queue first, and their results
      // form one batch.
      if (c >= 0) PopBatch(*fWork, infos, chains);
      if (c > 0) return true;
    }
    PopBatch(*fInput, infos, chains);
    return true;
  }
  if (fWork->Count() == 0) return false;
  PopBatch(*fWork, infos, chains);
  return true;
}

void TEvent2Scheduler::DestroyQueue(TEvent2Queue*& q) {
  if (q == nullptr) return;
  // No comparisons: the events are freed in heap order after the heap is gone.
  std::vector<TEvent2Point*> events;
  events.reserve(static_cast<std::size_t>(q->Count()));
  // The heap's slots run from 1 to Count. The events are gathered first because the heap that
  // names them is deleted before they are freed.
  for (std::int32_t i = 1; i <= q->Count(); ++i) events.push_back(TEvent2Queue::Key(q->At(i)));
  delete q;
  for (TEvent2Point* e : events) FreeEvent(e);
  q = nullptr;
}

// Frees every event still held, including the current one, and drops the queues, so Start has to
// run again before anything is scheduled.
void TEvent2Scheduler::Clear() {
  FreeEvent(fCurrent);
  fCurrent = nullptr;
  if (fWork != nullptr) {
    DestroyQueue(fInput);
    DestroyQueue(fWork);
  }
  FreeEvent(fPending);
  fPending = nullptr;
  fPendingInfo = nullptr;
  fWaiting = {};
  fNextWaiting = 0;
}

void TEvent2Scheduler::ReleaseAll() {
  Clear();
  DestroyQueue(fInput);
  DestroyQueue(fWork);
  // The pools are released last, when no event or point in them is referred to any more.
  fEvents.ReleaseAll();
  fPoints.ReleaseAll();
}

void TEvent2Scheduler::PrintQueues(std::ostream& os, std::int32_t showInput) const {
  if (showInput > 0 && fInput != nullptr) {
    os << "Input queue \n";
    fInput->Print(os, 1);
  }
  os << "Work queue \n";
  if (fWork != nullptr) fWork->Print(os, 1);
}

}  // namespace GeoMapper
