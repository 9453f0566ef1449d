// The glyph coverage cache of a render (see glyphcache.h).
#include "tools/glyphcache.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "tools/render.h"
#include "tools/render_state.h"

namespace {
// The holds alive in the process and their era: the era moves on each time the last hold ends.
std::atomic<int> gHolds{0};
std::atomic<unsigned> gEra{0};
std::atomic<long long> gServed{0};

// The largest distance, in x or in y, between corresponding points of two outlines of as many
// points; infinite for outlines of different sizes.
double Distance(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return HUGE_VAL;
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}
}  // namespace

const GLYPHCACHE_ENTRY* RENDER_GLYPH_CACHE::Find(std::string_view key, const std::vector<double>& outline) const {
  const auto it = buckets_.find(key);
  if (it == buckets_.end()) return nullptr;
  for (const GLYPHCACHE_ENTRY& e : it->second) {
    const double d = Distance(e.outline, outline);
    if (e.margin > 0 ? d * std::sqrt(2.0) < e.margin : d <= kSameOutline) return &e;
  }
  return nullptr;
}

bool RENDER_GLYPH_CACHE::Room(std::string_view key) const {
  const auto it = buckets_.find(key);
  return it == buckets_.end() || it->second.size() < kBucketEntries;
}

const GLYPHCACHE_ENTRY* RENDER_GLYPH_CACHE::Add(std::string_view key, GLYPHCACHE_ENTRY entry) {
  const std::size_t size = key.size() + entry.outline.size() * sizeof(double) +
                           entry.runs.size() * sizeof(std::int32_t) + sizeof(GLYPHCACHE_ENTRY);
  if (entries_ >= kMaxEntries || size > kMaxBytes - bytes_) {
    full_ = true;
    return nullptr;
  }
  auto [it, made] = buckets_.try_emplace(std::string(key));
  std::vector<GLYPHCACHE_ENTRY>& bucket = it->second;
  // A bucket never grows past its reserve, so that its entries stay where they are.
  if (made) bucket.reserve(kBucketEntries);
  if (bucket.size() >= kBucketEntries) return nullptr;
  bucket.push_back(std::move(entry));
  ++entries_;
  bytes_ += size;
  return &bucket.back();
}

void RENDER_GLYPH_CACHE::Trim() {
  if (!full_) return;
  buckets_.clear();
  entries_ = bytes_ = 0;
  full_ = false;
}

RENDER_GLYPH_CACHE* RENDER_glyph_cache() {
  RENDER_STATE& s = RENDER_state();
  if (s.glyphCacheOff) return nullptr;
  if (!s.glyphCache) {
    s.glyphCache = new RENDER_GLYPH_CACHE;
    s.glyphCacheEra = gEra.load(std::memory_order_relaxed);
  }
  return s.glyphCache;
}

void RENDER_drop_glyph_cache() {
  RENDER_STATE& s = RENDER_state();
  delete s.glyphCache;
  s.glyphCache = nullptr;
}

int RENDER_set_glyph_cache(int on) {
  RENDER_STATE& s = RENDER_state();
  const int previous = s.glyphCacheOff ? 0 : 1;
  s.glyphCacheOff = on ? 0 : 1;
  if (!on) RENDER_drop_glyph_cache();
  return previous;
}

long long RENDER_glyphs_from_cache() { return gServed.load(std::memory_order_relaxed); }

void RENDER_count_glyphs_from_cache(long long glyphs) {
  if (glyphs) gServed.fetch_add(glyphs, std::memory_order_relaxed);
}

void RENDER_begin_glyph_cache() {
  RENDER_STATE& s = RENDER_state();
  if (s.glyphCache && (RENDER_glyph_cache_unheld() || s.glyphCacheEra != gEra.load(std::memory_order_acquire)))
    RENDER_drop_glyph_cache();
}

bool RENDER_glyph_cache_unheld() { return gHolds.load(std::memory_order_acquire) == 0; }

int RENDER_glyph_cache_holds() { return gHolds.load(std::memory_order_acquire); }

RENDER_GLYPH_CACHE_HOLD::RENDER_GLYPH_CACHE_HOLD() { gHolds.fetch_add(1, std::memory_order_acq_rel); }

RENDER_GLYPH_CACHE_HOLD::~RENDER_GLYPH_CACHE_HOLD() {
  if (gHolds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last hold: the caches kept in its era go. The calling context's goes now (or with the
  // render it ends inside, whose cache is its own again: stamped with the new era); the other
  // contexts' at their next render.
  const unsigned era = gEra.fetch_add(1, std::memory_order_acq_rel) + 1;
  RENDER_STATE& s = RENDER_state();
  if (RENDER_depth() == 0)
    RENDER_drop_glyph_cache();
  else
    s.glyphCacheEra = era;
}
