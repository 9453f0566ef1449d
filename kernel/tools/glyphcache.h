// The glyph coverage cache of a render: the pixels of a glyph's outline, scanned once, set again
// wherever the same outline comes to stand at another whole-pixel position.
//
// A text filled in aliased output stands with each glyph's origin on a whole pixel, so the
// copies of one glyph at one size come to the scan converter as nearly the same outline moved by
// whole pixels (nearly: their points were placed apart, each rounded on its own). An entry keeps
// the outline of one copy from its origin, the runs of pixel centres a scan of it alone sets
// (without the dropout control) and its margin: the least distance of a pixel centre from that
// outline, less what measuring it may miss. A copy whose every point lies within d of the kept
// outline's, in x and in y, with d * sqrt(2) below the margin, sets exactly those centres (see
// OutputGlyphsCached in objrender.cpp); the renderer then gives the runs to the scan converter in
// place of the copy's pixels. An outline that passes too near a pixel centre is kept with a
// margin of 0 and no runs, so that its copies are scanned without being measured again.
//
// Entries are found by a bucket key (the scan settings, the kinds of the outline's path calls
// and its first point to half a pixel), each bucket holding a few outlines.
//
// One cache a render (the render state of the thread's render context holds it; RENDER_pop drops
// it when the outermost render ends, and with it whatever a document that changed since had
// drawn), or one for the renders of one area while a RENDER_GLYPH_CACHE_HOLD lives (a render a
// tile, a render a plate), bounded in entries and bytes: once an entry found no room, the next
// fill starts from an empty cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct GLYPHCACHE_ENTRY {
  std::vector<double> outline;     // the points from the origin, x and y
  std::vector<std::int32_t> runs;  // (row, first column, last column) from the origin
  double margin = 0;               // 0 or less: copies are scanned
};

struct RENDER_GLYPH_CACHE {
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
  static constexpr std::size_t kBucketEntries = 4;
  // Margins are measured up to this (pixels): a copy nearer the kept outline than that is served.
  static constexpr double kMarginCap = 1.0 / 16;
  // What the scan converter's arithmetic may move a crossing by (its curve solutions stop within
  // 1e-9 pixel), with room to spare.
  static constexpr double kNumericSlack = 1e-6;
  // Outlines this near each other (pixels) are taken as one for a kept outline without runs.
  static constexpr double kSameOutline = 1.0 / 64;

  // The entry of the bucket that serves the outline: one with runs whose margin covers the
  // outline's distance from its own, else one without runs as near as kSameOutline; null
  // when none does.
  const GLYPHCACHE_ENTRY* Find(std::string_view key, const std::vector<double>& outline) const;
  // Whether the bucket of the key takes another entry.
  bool Room(std::string_view key) const;
  // The entry kept, which stays where it is until the cache empties; null when the bucket is full
  // or the entry would pass a bound of the cache (which then counts as full).
  const GLYPHCACHE_ENTRY* Add(std::string_view key, GLYPHCACHE_ENTRY entry);
  // Empties a full cache; called where no entry is held (before a fill's look-ups).
  void Trim();
  std::size_t Entries() const { return entries_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
  };
  std::unordered_map<std::string, std::vector<GLYPHCACHE_ENTRY>, Hash, std::equal_to<>> buckets_;
  std::size_t entries_ = 0, bytes_ = 0;
  bool full_ = false;
};

// The cache of the current render, made on first use; null while the cache is switched off.
RENDER_GLYPH_CACHE* RENDER_glyph_cache();
// Drops the cache of the current render (RENDER_pop, when the outermost render ends).
void RENDER_drop_glyph_cache();
// Switches the cache on (the default) or off for the renders that follow; the previous setting.
// Off, every glyph is scanned with its fill (tests compare the two).
int RENDER_set_glyph_cache(int on);
// How many glyphs took their pixels from the cache since the process started, in every context.
long long RENDER_glyphs_from_cache();
// Counts glyphs that took their pixels from the cache.
void RENDER_count_glyphs_from_cache(long long glyphs);
// At the start of an outermost render: the calling context's cache goes if no hold keeps it
// (any more), so that a cache a worker kept for an area that ended does not outlive the area.
void RENDER_begin_glyph_cache();
// Whether the calling context's cache is to go at the end of its outermost render: no hold lives.
bool RENDER_glyph_cache_unheld();
// How many holds live in the process.
int RENDER_glyph_cache_holds();

// Keeps the glyph caches of the render contexts from one outermost render to the next while it
// lives: a caller that draws one area as many renders (a tile each, a plate each) holds one over
// them, so that each render takes the glyphs the renders before it kept instead of scanning them
// again. The holds are counted in the process, so a hold the caller sets also keeps the caches of
// the contexts its workers render the area's bands in: each worker's context keeps its own cache,
// which goes at the worker's first render after the last hold ended (or with its context). An entry is geometry alone
// (an outline from its whole-pixel origin and the centres a scan of it sets, under the scan settings of its key), true
// in every render, and a glyph a tile's clip cuts is kept whole; the cache keeps its bounds. The calling context's
// cache goes when the last hold ends outside a render (and, as ever, when it is switched off or
// the kernel resets).
class RENDER_GLYPH_CACHE_HOLD {
 public:
  RENDER_GLYPH_CACHE_HOLD();
  ~RENDER_GLYPH_CACHE_HOLD();
  RENDER_GLYPH_CACHE_HOLD(const RENDER_GLYPH_CACHE_HOLD&) = delete;
  RENDER_GLYPH_CACHE_HOLD& operator=(const RENDER_GLYPH_CACHE_HOLD&) = delete;
};
