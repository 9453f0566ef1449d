// The merge engine's shared records (contexts, stores, output rings) between its units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "geometry/merge.h"

namespace mrg {

constexpr size_t kBlockBytes = 4096;
constexpr int kChainPageEntries = 1024;
constexpr int kChainPages = 2048;
constexpr int kChainPagesUsable = 2047;
constexpr int kLevelPages = 512;
constexpr int kLevelPageEntries = 128;
constexpr int kAttrPages = 64;
constexpr int kAttrPageEntries = 64;
constexpr int kAttrLimit = 4096;

struct Block {
  Block* next;
};

struct Chain;

// A contour record in the point store; its attributes follow it.
struct Contour {
  std::int32_t box[4];  // sweep min, max, cross min, max
  Chain* first;
  Contour* next;
  std::uint16_t flags;  // bit 0 knockout, bit 1 selected
  std::uint16_t level;
  std::int16_t nattr;
  std::int16_t pad;
  const std::int16_t* attrs() const { return reinterpret_cast<const std::int16_t*>(this + 1); }
  bool holds(int a) const;
};

// A chain record in the point store; its points (sweep, cross pairs, sweep increasing) follow.
struct Chain {
  Chain* next;
  Contour* contour;
  std::int32_t flags;  // bit 0 reversed
  std::int32_t npts;
  std::int32_t* pts() { return reinterpret_cast<std::int32_t*>(this + 1); }
  const std::int32_t* pts() const { return reinterpret_cast<const std::int32_t*>(this + 1); }
};

struct LevelEntry {
  std::int16_t* attrs;
  std::int32_t count;
  std::int32_t cap;
  std::int32_t flags;  // bit 3 defined, bit 1 uniform, bit 0 knockout of the first contour
  std::int32_t pad;
};
static_assert(sizeof(LevelEntry) == 24, "level entries are 24 bytes");

struct AttrEntry {
  std::uint16_t lowest;
  std::uint16_t flags;  // bit 0 defined
  std::int32_t pad;
};

struct Array16 {
  std::int16_t* v = nullptr;
  std::int32_t count = 0;
  std::int32_t cap = 0;
};

// Every item of one context.
struct Ctx {
  Block* blocks = nullptr;  // the first block
  Block* block = nullptr;   // the block being written
  size_t used = 0;          // bytes used in it
  Chain*** chain_pages = nullptr;
  std::int32_t chains = 0;
  LevelEntry** level_pages = nullptr;
  AttrEntry** attr_pages = nullptr;
  Array16 uni;
  int uniform = 0;
  int active = 0;
  Contour* first = nullptr;
  Contour* last = nullptr;
  Contour* contour = nullptr;
  Chain* chain = nullptr;
  int dir = 0;
  std::int32_t prev[2] = {0, 0};
  std::int32_t box[4] = {kMRG_Infinity, -kMRG_Infinity, kMRG_Infinity, -kMRG_Infinity};
  Array16 cur;
};

// Allocation through the installed hooks; a failure throws Oom with the status to report.
struct Oom {
  int status;
};
void* alloc(size_t bytes, int status);
void* alloc_zero(size_t bytes, int status);
void release(void* block, size_t bytes);

template <class T>
struct HookAllocator {
  using value_type = T;
  HookAllocator() = default;
  template <class U>
  HookAllocator(const HookAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(alloc(n * sizeof(T), 2)); }
  void deallocate(T* p, size_t n) { release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const HookAllocator<U>&) const {
    return true;
  }
};
template <class T>
using Vec = std::vector<T, HookAllocator<T>>;

// An output ring: the attribute whose visible area it bounds and its points (sweep, cross
// pairs) running with the visible area on the left in (cross, sweep) axes, not closed.
struct Ring {
  std::int32_t attribute;
  Vec<std::int32_t> pts;
  // The chains whose pieces it follows (their points' places in the store, sorted, once each),
  // kept when rings of several attributes are grouped by their boundary pieces.
  Vec<const std::int32_t*> chains;
};

struct Settings {
  int fill_rule = 0;
  int grouping = 1;
  int coincident = 0;
};
const Settings& settings();

// The sweep of every attribute of the context: its rings, in attribute order.
void sweep(Ctx& ctx, Vec<Ring>& rings);

// The crossing of segment P (a0, b0)-(a1, b1) with segment Q (c0, d0)-(c1, d1), points as
// (sweep, cross) within the grid's range: 1 with the point in *a, *b, 0 when they do not cross.
// Parallel collinear segments cross at the later start; otherwise the point is placed from the
// segment with the smaller parameter (P's at a tie), its offsets from that segment's start
// truncated after adding a half away from zero.
int segment_crossing(const std::int32_t p[4], const std::int32_t q[4], std::int32_t* a, std::int32_t* b);

// The edge arena's slot count for a context of this many chains.
std::int32_t sweep_slots(std::int32_t chains);
// Delivery of the rings: callbacks, or into the current context when into is set.
struct Delivery {
  bool into = false;
  unsigned level = 0;
  int flag_mode = 0;
  int attribute = 0;
  MRG_BeginProc begin = nullptr;
  MRG_AttrProc attr = nullptr;
  MRG_ContourBeginProc contour_begin = nullptr;
  MRG_PointProc point = nullptr;
  MRG_EndProc contour_end = nullptr;
  MRG_EndProc end = nullptr;
};
void output(Vec<Ring>& rings, const Array16& uni, int uniform, const Delivery& d);

// Internal inconsistency: prints the message and ends the merge with 4297.
[[noreturn]] void inconsistent(const char* text);

}  // namespace mrg
