// The merge engine: contexts and their stores, the input protocol, nesting through context
// records, the allocation hooks and the fatal-error path.
#include "geometry/merge.h"

#include <cstdlib>
#include <cstring>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "geometry/mrg_internal.h"
#include "reuse/reuse_msg.h"

// Collects contours in the current context and turns them into output rings. The order is
// mergeinit, then mergecnt, mergepnt per point and mergeend for a contour, then merge or
// mergeinto, which use the context up. Points are cut into chains that run one way along the sweep
// coordinate and are packed into 4096-byte blocks; sweep reads them, and output passes the rings
// to callbacks or into a target context. The functions share the single global g, whose ctx moves
// by shallow copy into and out of records for nesting. A failed allocation travels as Oom up to
// Fatal, which frees the stores before raising.
struct MRG_CONTEXT {
  mrg::Ctx ctx;
};

namespace mrg {
namespace {

struct Global {
  MRG_AllocProc allocate = nullptr;
  MRG_ReleaseProc release = nullptr;
  MRG_ResizeProc resize = nullptr;
  MRG_MessageProc message = nullptr;
  std::intptr_t jump = 0;
  // Protocol state: -1 no contour is open, 1 mergecnt was called and the first point is awaited, 0
  // at least one point has arrived.
  int proto = -1;
  bool defaults = false;
  bool running = false;
  Ctx ctx;
  // The record the current context belongs to, or null if none was asked for. While it is set, the
  // live state is in ctx above and the record's own ctx is empty.
  MRG_CONTEXT* record = nullptr;
  Settings settings;
};
Global g;

// The engine's buffer (MRG_alloc_buffer): free blocks that the stores take before they allocate
// and get back when a context is freed, up to the buffer's size. Used only while no allocation
// hooks are set, so that a block always goes back the way it came.
struct Reserve {
  Block* free = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};
Reserve gReserve;

bool Plain() { return !g.allocate && !g.release; }

void GiveBack(Block* b) {
  if (Plain() && gReserve.count < gReserve.capacity) {
    b->next = gReserve.free;
    gReserve.free = b;
    ++gReserve.count;
    return;
  }
  release(b, kBlockBytes);
}

void Defaults() {
  // Runs once only. mrg__mem calls this before it stores its hooks; otherwise the first mergeinit
  // afterwards would clear them again.
  if (g.defaults) return;
  g.defaults = true;
  g.allocate = nullptr;
  g.release = nullptr;
  g.resize = nullptr;
}

size_t Round8(size_t n) { return (n + 7) & ~size_t{7}; }

// Ensures room for need values, growing by step or straight to need if that is more. The new array
// is allocated before the old one is released, so an Oom leaves the array intact for the cleanup.
void Grow(Array16& a, std::int32_t need, std::int32_t step) {
  if (need <= a.cap) return;
  std::int32_t cap = a.cap + step;
  if (cap < need) cap = need;
  auto* v = static_cast<std::int16_t*>(alloc(static_cast<size_t>(cap) * 2, 1));
  if (a.count) std::memcpy(v, a.v, static_cast<size_t>(a.count) * 2);
  release(a.v, static_cast<size_t>(a.cap) * 2);
  a.v = v;
  a.cap = cap;
}

void FreeArray(Array16& a) {
  release(a.v, static_cast<size_t>(a.cap) * 2);
  a = Array16{};
}

// Releases every store of a context and empties it.
void FreeCtx(Ctx& c) {
  if (c.level_pages) {
    for (int p = 0; p < kLevelPages; ++p) {
      LevelEntry* page = c.level_pages[p];
      if (!page) continue;
      // The attribute copy was allocated with cap values, so cap gives the size that a release
      // hook must be told.
      for (int i = 0; i < kLevelPageEntries; ++i) release(page[i].attrs, static_cast<size_t>(page[i].cap) * 2);
      release(page, sizeof(LevelEntry) * kLevelPageEntries);
    }
    release(c.level_pages, sizeof(LevelEntry*) * kLevelPages);
  }
  if (c.attr_pages) {
    for (int p = 0; p < kAttrPages; ++p) release(c.attr_pages[p], sizeof(AttrEntry) * kAttrPageEntries);
    release(c.attr_pages, sizeof(AttrEntry*) * kAttrPages);
  }
  // The next pointer is read before GiveBack, which may relink the block into the reserve or free
  // it.
  for (Block* b = c.blocks; b;) {
    Block* n = b->next;
    GiveBack(b);
    b = n;
  }
  if (c.chain_pages) {
    for (int p = 0; p < kChainPages; ++p) release(c.chain_pages[p], sizeof(Chain*) * kChainPageEntries);
    release(c.chain_pages, sizeof(Chain**) * kChainPages);
  }
  FreeArray(c.uni);
  FreeArray(c.cur);
  c = Ctx{};
}

void FreeRecord(MRG_CONTEXT*& r) {
  if (!r) return;
  FreeCtx(r->ctx);
  // The record was built by placement new in memory from alloc, so it is destroyed by hand and its
  // memory goes back through release.
  r->~MRG_CONTEXT();
  release(r, sizeof(MRG_CONTEXT));
  r = nullptr;
}

bool Live() { return g.ctx.blocks != nullptr; }

void NewBlock() {
  Ctx& c = g.ctx;
  Block* b = nullptr;
  if (Plain() && gReserve.free) {
    b = gReserve.free;
    gReserve.free = b->next;
    --gReserve.count;
  } else {
    b = static_cast<Block*>(alloc(kBlockBytes, 1));
  }
  // A block from the reserve still carries its free-list link, which must not become part of the
  // context's list.
  b->next = nullptr;
  if (c.block)
    c.block->next = b;
  else
    c.blocks = b;
  c.block = b;
  // Writing starts after the block's own link. Contours are rounded to 8 bytes and chain headers
  // and points are multiples of 8, so records stay 8-byte aligned.
  c.used = sizeof(Block);
}

// Space for a record of bytes in the point store (a new block when it does not fit).
void* Store(size_t bytes) {
  Ctx& c = g.ctx;
  if (!c.block || c.used + bytes > kBlockBytes) NewBlock();
  void* p = reinterpret_cast<char*>(c.block) + c.used;
  c.used += bytes;
  return p;
}

void Widen(std::int32_t* box, std::int32_t a, std::int32_t b) {
  if (a < box[0]) box[0] = a;
  if (a > box[1]) box[1] = a;
  if (b < box[2]) box[2] = b;
  if (b > box[3]) box[3] = b;
}

// Puts the finished chain in increasing sweep order and notes in bit 0 whether it was turned.
// Points (10,0), (6,2), (3,5) become (3,5), (6,2), (10,0) with the bit set, so the contour's
// original direction is not lost.
void CloseChain() {
  Chain* ch = g.ctx.chain;
  std::int32_t* p = ch->pts();
  const int n = ch->npts;
  if (p[2 * (n - 1)] < p[0]) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
      std::int32_t a = p[2 * i], b = p[2 * i + 1];
      p[2 * i] = p[2 * j];
      p[2 * i + 1] = p[2 * j + 1];
      p[2 * j] = a;
      p[2 * j + 1] = b;
    }
    ch->flags |= 1;
  } else {
    ch->flags &= ~1;
  }
}

// Writes at the end of the current block without checking for room; the callers have done that.
// The open chain must be the last record in the block, so nothing else may be stored until it is
// closed.
void AppendPoint(std::int32_t a, std::int32_t b) {
  Ctx& c = g.ctx;
  Chain* ch = c.chain;
  std::int32_t* p = ch->pts() + 2 * ch->npts;
  p[0] = a;
  p[1] = b;
  ++ch->npts;
  c.used += 8;
  Widen(c.contour->box, a, b);
}

void StartChain(std::int32_t a0, std::int32_t b0) {
  Ctx& c = g.ctx;
  // Chain numbers split into a page and a slot of 1024 entries. With 2047 usable pages the limit
  // is 2,096,128 chains in one context.
  if (c.chains / kChainPageEntries >= kChainPagesUsable) {
    msg_printf("MRG: Fatal error. Number of segments has become too large.\n");
    throw Oom{3};
  }
  // The header and two points, with room for the marker the chain ends on.
  if (!c.block || c.used + sizeof(Chain) + 24 > kBlockBytes) NewBlock();
  // The check above covers 48 bytes, so Store stays in this block, and the second point that
  // mergepnt adds right after the first fits as well. A chain is therefore not split after a
  // single point.
  auto* ch = static_cast<Chain*>(Store(sizeof(Chain)));
  ch->next = nullptr;
  ch->contour = c.contour;
  ch->flags = 0;
  ch->npts = 0;
  const int page = c.chains / kChainPageEntries;
  // The first chain of each 1024 brings a new page: chain 1024 allocates page 1 and takes slot 0.
  if (c.chains % kChainPageEntries == 0)
    c.chain_pages[page] = static_cast<Chain**>(alloc(sizeof(Chain*) * kChainPageEntries, 1));
  c.chain_pages[page][c.chains % kChainPageEntries] = ch;
  ++c.chains;
  // mergecnt clears c.chain, so a contour's first chain hangs on the contour and later ones on
  // their predecessor.
  if (c.chain)
    c.chain->next = ch;
  else
    c.contour->first = ch;
  c.chain = ch;
  AppendPoint(a0, b0);
}

// Appends a point to the open chain, continuing it in a new block when this one is full.
void ChainPoint(std::int32_t a, std::int32_t b) {
  Ctx& c = g.ctx;
  if (c.used + 8 + 4 > kBlockBytes) {
    Chain* ch = c.chain;
    // The last point is read before CloseChain, which may reverse the points and move it to the
    // front. The new chain starts with the same point, so the two pieces join without a gap.
    const std::int32_t la = ch->pts()[2 * (ch->npts - 1)], lb = ch->pts()[2 * (ch->npts - 1) + 1];
    CloseChain();
    NewBlock();
    StartChain(la, lb);
  }
  AppendPoint(a, b);
}

// Ends the open contour after a protocol error (the open chain gets its end).
void EndOpenContour() {
  if (g.ctx.active && g.ctx.dir != 0 && g.ctx.chain) CloseChain();
  g.ctx.dir = 0;
  g.proto = -1;
}

void SaveCurrent() {
  if (g.record) {
    // The record's ctx is normally empty here, since Load took its contents; freeing it first
    // keeps the assignment from dropping stores.
    FreeCtx(g.record->ctx);
    g.record->ctx = g.ctx;
    // The copy above shares the pointers, so the source must be emptied or both contexts would
    // release the same stores.
    g.ctx = Ctx{};
    return;
  }
  if (Live()) {
    msg_printf("MRG: fatal error. Trying to continue.\n");
    msg_printf("MRG: (mergeinit or mrg__env set without mergefree or mrg__env get)\n");
  }
  // Without a record nobody can come back to the current context, so its stores are released.
  mergefree(0);
}

void Load(MRG_CONTEXT* r) {
  g.ctx = r->ctx;
  r->ctx = Ctx{};
  g.record = r;
}

// Finds a level's entry, making its page on first use. Level 300 is entry 44 of page 2. The caller
// masks level to 16 bits, which keeps the page number within the 512 pages.
LevelEntry* Level(unsigned level) {
  Ctx& c = g.ctx;
  LevelEntry*& page = c.level_pages[level / kLevelPageEntries];
  if (!page) page = static_cast<LevelEntry*>(alloc_zero(sizeof(LevelEntry) * kLevelPageEntries, 1));
  return page + level % kLevelPageEntries;
}

// Works like Level with 64 pages of 64 entries, so a must lie in 0 to 4095; mergecnt filters the
// values.
AttrEntry* Attr(int a) {
  Ctx& c = g.ctx;
  AttrEntry*& page = c.attr_pages[a / kAttrPageEntries];
  if (!page) page = static_cast<AttrEntry*>(alloc_zero(sizeof(AttrEntry) * kAttrPageEntries, 1));
  return page + a % kAttrPageEntries;
}

// Keeps the set sorted and free of duplicates by binary search. Adding 7 to {2, 5, 9} ends with lo
// = 2, moves 9 up one place and gives {2, 5, 7, 9}.
void UnionAdd(Array16& u, std::int16_t v) {
  int lo = 0, hi = u.count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (u.v[mid] < v)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < u.count && u.v[lo] == v) return;
  Grow(u, u.count + 1, 10);
  std::memmove(u.v + lo + 1, u.v + lo, static_cast<size_t>(u.count - lo) * 2);
  u.v[lo] = v;
  ++u.count;
}

// With a status other than 0, mergefree ends in a raise; the abort is reached only if that
// returns, and keeps the noreturn promise.
[[noreturn]] void Fatal(int status) {
  mergefree(status);
  std::abort();
}

}  // namespace

bool Contour::holds(int a) const {
  const std::int16_t* v = attrs();
  for (int i = 0; i < nattr; ++i)
    if (v[i] == a) return true;
  return false;
}

void* alloc(size_t bytes, int status) {
  void* p = g.allocate ? g.allocate(bytes) : std::malloc(bytes);
  if (!p) throw Oom{status};
  return p;
}

void* alloc_zero(size_t bytes, int status) {
  void* p = alloc(bytes, status);
  std::memset(p, 0, bytes);
  return p;
}

// bytes must be the size given to alloc, because a release hook receives it. Null is accepted and
// ignored.
void release(void* block, size_t bytes) {
  if (!block) return;
  if (g.release)
    g.release(block, bytes);
  else
    std::free(block);
}

const Settings& settings() { return g.settings; }

void inconsistent(const char* text) {
  msg_printf("%s", text);
  g.running = false;
  // Status 0 makes mergefree clean up and return, so the assertion error below is raised instead
  // of the allocation error.
  mergefree(0);
  LWQ_Raise(__FILE__, __LINE__, kLWQ_ErrorAssertion);
}

}  // namespace mrg

using namespace mrg;

void mergefree(int status) {
  LWQ_TExceptionModeScope mode(0);
  // Settings, hooks and the message callback survive; only the context and its record go. A record
  // pointer the client still holds for the current context is invalid afterwards.
  FreeCtx(g.ctx);
  FreeRecord(g.record);
  g.proto = -1;
  if (status == 0) return;
  // Everything is released: report, then raise. The message callback of a kernel client
  // raises its own error and does not return; the engine raises when it does.
  if (g.message) g.message("MRG: fatal error (out of memory)");
  LWQ_Raise(__FILE__, __LINE__, kLWQ_ErrorAllocation);
}

void mergeinit() {
  LWQ_TExceptionModeScope mode(0);
  Defaults();
  try {
    SaveCurrent();
    // SaveCurrent has moved the old state into its record, which the client still holds. Dropping
    // the pointer without freeing it makes the new context one without a record.
    g.record = nullptr;
    Ctx& c = g.ctx;
    NewBlock();
    c.chain_pages = static_cast<Chain***>(alloc_zero(sizeof(Chain**) * kChainPages, 1));
    c.level_pages = static_cast<LevelEntry**>(alloc_zero(sizeof(LevelEntry*) * kLevelPages, 2));
    c.attr_pages = static_cast<AttrEntry**>(alloc_zero(sizeof(AttrEntry*) * kAttrPages, 2));
    // Room for 4096 attributes is reserved at once, so mergecnt seldom has to grow this array.
    Grow(c.cur, 4096, 0);
    c.active = 1;
    g.proto = -1;
  } catch (const Oom& e) {
    Fatal(e.status);
  }
}

void mergecnt(ATTRSET set, unsigned level, int knockout) {
  LWQ_TExceptionModeScope mode(0);
  if (g.proto != -1) {
    msg_printf("MRG: fatal error (mergecnt without mergeend). Trying to continue.\n");
    EndOpenContour();
  }
  // The state is set before the check for an active context, so that without one the point and end
  // calls still follow the protocol quietly.
  g.proto = 1;
  Ctx& c = g.ctx;
  if (!c.active) return;
  level &= 0xFFFF;
  try {
    const int n = set.count;
    const std::int16_t* v = ATTRSET_values(&set);
    Grow(c.cur, n, 0);
    if (n) std::memcpy(c.cur.v, v, static_cast<size_t>(n) * 2);
    c.cur.count = n;
    if (n > 0) {
      // uniform stays 1 while each non-empty set equals the union so far. After {3} then {3, 7} it
      // is 0, and another {3, 7} does not restore it although it equals the union. Empty sets
      // leave it alone.
      if (c.uni.count == 0)
        c.uniform = 1;
      else if (c.uni.count != n || std::memcmp(c.uni.v, v, static_cast<size_t>(n) * 2) != 0)
        c.uniform = 0;
      for (int i = 0; i < n; ++i) UnionAdd(c.uni, v[i]);
    }
    // The attributes follow the 40-byte record directly: three of them need 46 bytes, rounded up
    // to 48.
    const size_t bytes = Round8(sizeof(Contour) + 2 * static_cast<size_t>(n));
    auto* k = static_cast<Contour*>(Store(bytes));
    // The box starts inside out, so the first point sets both minimum and maximum.
    k->box[0] = k->box[2] = kMRG_Infinity;
    k->box[1] = k->box[3] = -kMRG_Infinity;
    k->first = nullptr;
    k->next = nullptr;
    k->flags = knockout ? 1 : 0;
    k->level = static_cast<std::uint16_t>(level);
    k->nattr = static_cast<std::int16_t>(n);
    k->pad = 0;
    if (n) std::memcpy(const_cast<std::int16_t*>(k->attrs()), v, static_cast<size_t>(n) * 2);
    if (c.last)
      c.last->next = k;
    else
      c.first = k;
    c.last = k;
    c.contour = k;
    c.chain = nullptr;
    c.dir = 0;
    LevelEntry* le = Level(level);
    // A level's first contour defines its entry. A later one that differs in knockout, count or
    // attributes clears the uniform bit, which is not set again.
    if (le->flags & 8) {
      if ((le->flags & 2) && (((le->flags & 1) != 0) != (knockout != 0) || le->count != n ||
                              (n && std::memcmp(le->attrs, v, static_cast<size_t>(n) * 2) != 0)))
        le->flags &= ~2;
    } else {
      if (n) {
        le->attrs = static_cast<std::int16_t*>(alloc(static_cast<size_t>(n) * 2, 1));
        std::memcpy(le->attrs, v, static_cast<size_t>(n) * 2);
      }
      le->count = le->cap = n;
      le->flags = 8 | 2 | (knockout ? 1 : 0);
    }
    for (int i = 0; i < n; ++i) {
      // Values outside the table get no lowest level, but they stay in the contour and in the
      // union.
      if (v[i] < 0 || v[i] >= kAttrLimit) continue;
      AttrEntry* ae = Attr(v[i]);
      // Keeps the lowest level on which the attribute appears; bit 0 tells a stored level 0 from
      // an unused, zeroed entry.
      if (!(ae->flags & 1) || level < ae->lowest) {
        ae->lowest = static_cast<std::uint16_t>(level);
        ae->flags |= 1;
      }
    }
  } catch (const Oom& e) {
    Fatal(e.status);
  }
}

void mergepnt(std::int32_t a, std::int32_t b) {
  LWQ_TExceptionModeScope mode(0);
  Ctx& c = g.ctx;
  if (g.proto == -1) {
    msg_printf("MRG: fatal error (mergepnt without mergecnt). Trying to continue.\n");
    // The point continues the most recent contour; without one it is not stored.
    if (!c.active || !c.last) return;
    // The contour and its last chain are made current again, and proto 1 makes this point a fresh
    // start, not joined to the earlier points.
    c.contour = c.last;
    c.chain = c.last->first;
    while (c.chain && c.chain->next) c.chain = c.chain->next;
    c.dir = 0;
    g.proto = 1;
  }
  if (!c.active) {
    g.proto = 0;
    return;
  }
  try {
    // Points at infinite sweep, such as the corners of mergeplane, would stretch the context's box
    // without bound, so they are left out.
    if (a != kMRG_Infinity && a != -kMRG_Infinity) Widen(c.box, a, b);
    // The first point is only remembered. A chain starts once a later point moves along the sweep.
    if (g.proto != 0) {
      c.dir = 0;
      g.proto = 0;
      c.prev[0] = a;
      c.prev[1] = b;
      return;
    }
    // The differences are taken in 64 bits because two 32-bit coordinates can lie further apart
    // than 32 bits hold.
    const std::int64_t da = static_cast<std::int64_t>(a) - c.prev[0];
    const std::int64_t db = static_cast<std::int64_t>(b) - c.prev[1];
    // Moving on in the same sweep direction extends the chain; a turn or an edge along the scan
    // line ends it. The rectangle (0,0), (5,0), (5,4), (0,4), (0,0) gives two chains, (0,0)-(5,0)
    // and the reversed (0,4)-(5,4). Its two edges at constant sweep are not stored.
    if (da * c.dir > 0) {
      ChainPoint(a, b);
    } else {
      if (da == 0 && db == 0) return;  // a duplicate: ignored entirely
      if (c.dir != 0) CloseChain();
      if (da != 0) {
        StartChain(c.prev[0], c.prev[1]);
        c.dir = da > 0 ? 1 : -1;
        ChainPoint(a, b);
      } else {
        // An edge along the scan line only moves prev, so the next chain starts at its far end.
        c.dir = 0;
      }
    }
    c.prev[0] = a;
    c.prev[1] = b;
  } catch (const Oom& e) {
    Fatal(e.status);
  }
}

void mergeend() {
  LWQ_TExceptionModeScope mode(0);
  if (g.proto != 0) {
    msg_printf("MRG: fatal error (mergeend without mergepnt). Trying to continue.\n");
    return;
  }
  g.proto = -1;
  // A direction other than 0 means a chain is still open. No closing edge is added here: the
  // client repeats the first point, as mergeplane does.
  if (g.ctx.active && g.ctx.dir != 0) CloseChain();
  g.ctx.dir = 0;
}

void mergeplane(ATTRSET set, unsigned level, int knockout) {
  if (!g.ctx.active) return;
  const std::int32_t m = kMRG_Infinity;
  mergecnt(set, level, knockout);
  mergepnt(-m, -m);
  mergepnt(-m, m);
  mergepnt(m, m);
  mergepnt(m, -m);
  mergepnt(-m, -m);
  mergeend();
}

namespace {

// The sweep of the current context, with the failure paths of both ends.
void SweepCurrent(Vec<Ring>& rings) {
  try {
    sweep(g.ctx, rings);
  } catch (const Oom& e) {
    rings.clear();
    g.running = false;
    // Status 1 is reported as 2 when the failure comes from the sweep; mergefree itself only tells
    // 0 from the rest.
    Fatal(e.status == 1 ? 2 : e.status);
  }
}

bool StartChecks() {
  if (g.proto != -1) {
    msg_printf("MRG: fatal error (merge without mergeend). Trying to continue.\n");
    EndOpenContour();
  }
  if (g.running) {
    // The running merge keeps its stores; this call is refused.
    msg_printf("MRG: fatal error (merge within merge). Trying to continue.\n");
    return false;
  }
  return true;
}

}  // namespace

void merge(MRG_BeginProc begin, MRG_AttrProc attribute, MRG_ContourBeginProc contour_begin, MRG_PointProc point,
           MRG_EndProc contour_end, MRG_EndProc end) {
  LWQ_TExceptionModeScope mode(0);
  if (!g.ctx.active) return;
  if (!StartChecks()) return;
  g.running = true;
  {
    Vec<Ring> rings;
    SweepCurrent(rings);
    Delivery d;
    d.begin = begin;
    d.attr = attribute;
    d.contour_begin = contour_begin;
    d.point = point;
    d.contour_end = contour_end;
    d.end = end;
    try {
      output(rings, g.ctx.uni, g.ctx.uniform, d);
    } catch (const Oom& e) {
      rings.clear();
      g.running = false;
      Fatal(e.status);
    } catch (...) {
      // A callback raised: the context ends with it.
      rings.clear();
      g.running = false;
      // Status 0 lets mergefree return, so the callback's own exception goes on unchanged.
      mergefree(0);
      throw;
    }
  }
  g.running = false;
  mergefree(0);
}

void mergeinto(MRG_CONTEXT* record, unsigned level, int flag_mode, int attribute) {
  LWQ_TExceptionModeScope mode(0);
  if (!g.ctx.active) return;
  if (!StartChecks()) return;
  if (!record) inconsistent("MRG: internal error: mergeinto without a context record\n");
  if (g.record == record) inconsistent("MRG: internal error: mergeinto on its own context\n");
  // The source's record goes now, because Load below replaces g.record. Its state is still in
  // g.ctx for the sweep.
  FreeRecord(g.record);
  g.running = true;
  Vec<Ring> rings;
  SweepCurrent(rings);
  Array16 uni;
  const int uniform = g.ctx.uniform;
  try {
    // The union is copied because FreeCtx releases the source's array before output needs it.
    Grow(uni, g.ctx.uni.count, 0);
  } catch (const Oom& e) {
    rings.clear();
    g.running = false;
    Fatal(e.status);
  }
  if (g.ctx.uni.count) std::memcpy(uni.v, g.ctx.uni.v, static_cast<size_t>(g.ctx.uni.count) * 2);
  uni.count = g.ctx.uni.count;
  FreeCtx(g.ctx);
  // The target becomes the current context, receives the rings and stays current on return, so the
  // client can add more contours or merge it.
  Load(record);
  g.proto = -1;
  Delivery d;
  d.into = true;
  d.level = level & 0xFFFF;
  d.flag_mode = flag_mode;
  d.attribute = attribute;
  try {
    output(rings, uni, uniform, d);
  } catch (const Oom& e) {
    rings.clear();
    FreeArray(uni);
    g.running = false;
    Fatal(e.status);
  }
  rings.clear();
  FreeArray(uni);
  g.running = false;
}

void mrg__env(unsigned kind, std::intptr_t value, void* result) {
  LWQ_TExceptionModeScope mode(0);
  switch (kind) {
    case 0:
      g.jump = value;  // kept for callers that read it back; the engine raises instead
      return;
    case 1:
      if (value >= 0 && value <= 2) g.settings.fill_rule = static_cast<int>(value);
      return;
    case 2:
      if (value >= 0 && value <= 2) g.settings.grouping = static_cast<int>(value);
      return;
    case 4:
      g.settings.coincident = static_cast<int>(value);
      return;
    case 99:
      g.message = reinterpret_cast<MRG_MessageProc>(value);
      return;
    case 3:
      break;
    default:
      return;
  }
  Defaults();
  if (g.proto != -1) {
    msg_printf("MRG: fatal error (mrg__env without mergeend). Trying to continue.\n");
    EndOpenContour();
  }
  try {
    // The outgoing record is handed over before any switch, so one call can fetch it and load
    // another. Asking for it also gives a context without a record a place to be saved; otherwise
    // the switch frees that context.
    if (result) {
      if (!g.record) {
        void* p = alloc(sizeof(MRG_CONTEXT), 1);
        g.record = new (p) MRG_CONTEXT{};
      }
      *static_cast<MRG_CONTEXT**>(result) = g.record;
    }
  } catch (const Oom& e) {
    Fatal(e.status);
  }
  if (value) {
    auto* r = reinterpret_cast<MRG_CONTEXT*>(value);
    if (r == g.record) return;  // already current
    SaveCurrent();
    Load(r);
  }
}

void mrg__mem(MRG_AllocProc allocate, MRG_ReleaseProc release_hook, MRG_ResizeProc resize) {
  Defaults();
  g.allocate = allocate;
  g.release = release_hook;
  g.resize = resize;
}

// Answers 0 just when a live context has no record, the case in which mergeinit would discard it
// with an error message.
int mrg__idle() { return (g.record != nullptr || !Live()) ? 1 : 0; }

int MRG_alloc_buffer(int size) {
  // The old buffer goes first; a size of 0 or less leaves none.
  while (Block* b = gReserve.free) {
    gReserve.free = b->next;
    std::free(b);
  }
  gReserve.count = 0;
  // Rounds up to whole blocks: a size of 5000 gives (5000 + 4095) / 4096 = 2.
  gReserve.capacity = size > 0 ? (static_cast<size_t>(size) + kBlockBytes - 1) / kBlockBytes : 0;
  while (gReserve.count < gReserve.capacity) {
    // Plain malloc, not alloc, since the buffer serves only while no hooks are set. Blocks in use
    // by a live context are not touched and may join the new buffer when they are freed.
    auto* b = static_cast<Block*>(std::malloc(kBlockBytes));
    if (!b) break;  // a smaller buffer: the stores allocate the rest as they go
    b->next = gReserve.free;
    gReserve.free = b;
    ++gReserve.count;
  }
  return static_cast<int>(gReserve.count);
}

int MRG_buffer_blocks() { return static_cast<int>(gReserve.count); }

int MRG_fill_rule() { return g.settings.fill_rule; }
int MRG_grouping() { return g.settings.grouping; }
