// The index of a paint table's ink paints (see ptbindex.h).
#include "tools/ptbindex.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "model/klist.h"
#include "model/paint.h"
#include "tools/ptb.h"
#include "tools/solid.h"

struct PTB_INDEX {
  struct Entry {
    std::uint64_t key;
    std::uint64_t position;
    bool keyed;  // the handle has a paint and stands in the bucket of its key
  };
  using Bucket = std::vector<std::pair<std::uint64_t, PAINT_HANDLE*>>;

  KLIST* list = nullptr;
  std::uint32_t stamp = 0;
  bool valid = false;
  std::uint64_t next = 0;  // the position the next appended handle takes
  std::unordered_map<PAINT_HANDLE*, Entry> entries;
  std::unordered_map<std::uint64_t, Bucket> buckets;
  // Handles that were unused when last looked at, by position; a handle that became used since
  // is dropped when met, one that becomes unused is noted and put back.
  std::map<std::uint64_t, PAINT_HANDLE*> unused;
  std::vector<PAINT_HANDLE*> dirty;
};

namespace {

// Which index holds each listed handle (a handle is in one list at most: its links are its own).
std::unordered_map<PAINT_HANDLE*, PTB_INDEX*>& Registry() {
  static auto* registry = new std::unordered_map<PAINT_HANDLE*, PTB_INDEX*>();
  return *registry;
}

constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15ull;

std::uint64_t KeyOf(PAINT* p) {
  std::uint64_t k = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p->hdr.cls));
  if (PAI_is_solid(p)) k = (k ^ SOLID_equality_key(p)) * kMix;
  return k;
}

bool Unused(PAINT_HANDLE* h) { return h->paint && !(h->paint->flags & PAI_USED); }

void Unregister(PTB_INDEX* x) {
  auto& registry = Registry();
  for (auto& [h, e] : x->entries) {
    auto it = registry.find(h);
    if (it != registry.end() && it->second == x) registry.erase(it);
  }
}

void Clear(PTB_INDEX* x) {
  Unregister(x);
  x->entries.clear();
  x->buckets.clear();
  x->unused.clear();
  x->dirty.clear();
}

void PutInBucket(PTB_INDEX* x, PAINT_HANDLE* h, PTB_INDEX::Entry& e) {
  e.keyed = h->paint != nullptr;
  if (!e.keyed) return;
  e.key = KeyOf(h->paint);
  PTB_INDEX::Bucket& b = x->buckets[e.key];
  const std::pair<std::uint64_t, PAINT_HANDLE*> item{e.position, h};
  if (b.empty() || b.back().first < e.position)
    b.push_back(item);
  else
    b.insert(std::upper_bound(b.begin(), b.end(), item, [](const auto& a, const auto& c) { return a.first < c.first; }),
             item);
}

void TakeFromBucket(PTB_INDEX* x, PAINT_HANDLE* h, PTB_INDEX::Entry& e) {
  if (!e.keyed) return;
  e.keyed = false;
  auto it = x->buckets.find(e.key);
  if (it == x->buckets.end()) return;
  PTB_INDEX::Bucket& b = it->second;
  auto at = std::find_if(b.rbegin(), b.rend(), [h](const auto& item) { return item.second == h; });
  if (at != b.rend()) b.erase(std::next(at).base());
  if (b.empty()) x->buckets.erase(it);
}

void Insert(PTB_INDEX* x, PAINT_HANDLE* h) {
  PTB_INDEX::Entry& e = x->entries[h];
  e = PTB_INDEX::Entry{0, x->next++, false};
  PutInBucket(x, h, e);
  Registry()[h] = x;
  if (Unused(h)) x->unused[e.position] = h;
}

void Rebuild(PTB_INDEX* x) {
  Clear(x);
  x->next = 0;
  for (void* r = x->list->first; r; r = static_cast<KLIST_LINKED*>(r)->next) {
    Insert(x, static_cast<PAINT_HANDLE*>(r));
    if (r == x->list->last) break;
  }
  x->stamp = x->list->stamp;
  x->valid = true;
}

void LookAgain(PTB_INDEX* x, PAINT_HANDLE* h) {
  auto it = x->entries.find(h);
  if (it == x->entries.end()) return;
  PTB_INDEX::Entry& e = it->second;
  // A paint whose key stayed keeps its place in its bucket (the bucket is ordered by position,
  // which does not change); another key moves the handle to the bucket of that key.
  if (!(e.keyed && h->paint && KeyOf(h->paint) == e.key)) {
    TakeFromBucket(x, h, e);
    PutInBucket(x, h, e);
  }
  if (Unused(h)) x->unused[it->second.position] = h;
}

}  // namespace

PTB_INDEX* PTB_index(PTB* t) {
  if (!t || !t->ink_paints) return nullptr;
  if (!t->index) t->index = new PTB_INDEX();
  PTB_INDEX* x = t->index;
  if (x->list != t->ink_paints) {
    x->list = t->ink_paints;
    x->valid = false;
  }
  if (!x->valid || x->stamp != x->list->stamp) {
    Rebuild(x);
    return x;
  }
  // Looking again may compute signatures but sends no note, so the list is stable here (and
  // keeps its storage for the next notes).
  for (PAINT_HANDLE* h : x->dirty) LookAgain(x, h);
  x->dirty.clear();
  return x;
}

void PTB_index_free(PTB* t) {
  if (!t || !t->index) return;
  Clear(t->index);
  delete t->index;
  t->index = nullptr;
}

int PTB_index_holds(PTB_INDEX* x, PAINT_HANDLE* h) { return x && x->entries.count(h) ? 1 : 0; }

const std::vector<std::pair<std::uint64_t, PAINT_HANDLE*>>* PTB_index_candidates(PTB_INDEX* x, PAINT* paint) {
  if (!x || !paint) return nullptr;
  auto it = x->buckets.find(KeyOf(paint));
  return it == x->buckets.end() ? nullptr : &it->second;
}

PAINT_HANDLE* PTB_index_first_unused(PTB_INDEX* x, int set) {
  if (!x) return nullptr;
  for (auto it = x->unused.begin(); it != x->unused.end();) {
    PAINT_HANDLE* h = it->second;
    if (!Unused(h)) {
      it = x->unused.erase(it);
      continue;
    }
    if (h->paint->ink_set == set) return h;
    ++it;
  }
  return nullptr;
}

bool PTB_index_before_append(PTB* t) {
  PTB_INDEX* x = t ? t->index : nullptr;
  return x && x->valid && x->list == t->ink_paints && x->stamp == x->list->stamp;
}

void PTB_index_appended(PTB* t, bool token, PAINT_HANDLE* h) {
  PTB_INDEX* x = t ? t->index : nullptr;
  if (!x) return;
  if (!token || x->list->last != h || x->list->stamp != x->stamp + 1) {
    x->valid = false;
    return;
  }
  x->stamp = x->list->stamp;
  Insert(x, h);
}

void PTB_note_handle(PAINT_HANDLE* h) {
  if (!h) return;
  auto& registry = Registry();
  if (registry.empty()) return;
  auto it = registry.find(h);
  if (it == registry.end()) return;
  PTB_INDEX* x = it->second;
  if (!x->valid) return;
  // Far more notes than handles: building again is cheaper than looking at each.
  if (x->dirty.size() > x->entries.size() + 1024) {
    x->valid = false;
    x->dirty.clear();
    return;
  }
  x->dirty.push_back(h);
}

void PTB_note_paint(PAINT* p) {
  if (p) PTB_note_handle(p->owner);
}
