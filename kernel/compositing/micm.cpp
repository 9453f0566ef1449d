// The multi-ink compose environments, the ink-set slots and the per-record cache of
// separations, ink sets and tint and coverage tables.
#include "compositing/micm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/vigcalc.h"
#include "compositing/visu.h"
#include "containers/kheap.h"
#include "containers/plut.h"
#include "document/kmessage.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/ptra.h"
#include "model/xlib.h"
#include "tools/cocosfm.h"
#include "tools/rendercontext.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

// Turns a record (a paint, an ink, a CT object and the like) into its list of separations, the
// matching ink set and byte tables of its tints and coverage, for the modes 0 and 1. A query names
// an open slot, which supplies the mode, and reaches the record's cache entry, whose parts are
// built on first use and stay owned by the entry. Kernel messages and release listeners refresh or
// drop entries, so a pointer got from a query must not be kept across a change or release of its
// record. Slots belong to the render context, while the cache and the compose environments are
// shared by the process. MICM_init sets up the shared part and is run by the functions that open
// slots or query records.
struct Slot {
  int number;
  int state;  // 0 free, 2 in use
  Compo_TInkSet* inks;
  int mode;
};

// What is known of one record; the arrays are indexed by mode. The entry owns what it points to,
// and a null pointer means not built. The four indices name columns of the tint table and serve
// both modes; before and after are -1 when there is no such column.
struct Entry {
  PTRA* separations[2];
  Compo_TInkSet* inks[2];
  LINEBUF* tint[2];
  LINEBUF* flat[2];
  LINEBUF* scaled[2];
  LINEBUF* positioned[2];
  int first, last, before, after;
  double position;
  bool going;  // its record was released in the batch being handled
};

// The records' cache and the compose environments, kept across renders (and refreshed by the
// kernel's messages).
struct State {
  bool ready = false;
  PHT* cache = nullptr;
  MICM_TComposeEnvironment* environments[2] = {};
};
State gState;

// The open slots of a render: one set per render context (the calling thread's render); a
// context's slots go with it.
struct Slots {
  // Null for a number not yet used in this context. A closed slot keeps its record, with state 0,
  // for the next opening.
  Slot* slots[kMICM_SlotCount] = {};
  Slots() = default;
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots() {
    for (Slot* s : slots)
      if (s) {
        Compo_DeleteInkSet(s->inks);
        KRN_free(s, sizeof(Slot));
      }
  }
};
Slots& Own() { return RENDER_context_part<Slots>(kRENDER_PartInkSlots); }
MICM_TVignetteReader gVignetteReader = nullptr;

// Null without a reader or for a record that is not a paint; the table builders then try a solid
// colour and after that full tint.
VIGCALC_TVignette* VignetteOf(void* record) {
  return gVignetteReader && OBJ_is_paint(record) ? gVignetteReader(static_cast<PAINT*>(record)) : nullptr;
}

template <typename Body>
decltype(auto) Guard(int line, Body&& body) {
  return KRN_guard_allocation("micm", line, std::forward<Body>(body));
}

// Rounds halves away from zero: 127.5 gives 128 and -127.5 gives -128.
int Round(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
int Product(int a, int b) { return LWQ_Mul8(unsigned(a), unsigned(b)); }

// A paint handle stands for its paint.
void* Key(void* record) {
  // The cache is keyed by the paint, so a handle and its paint share one entry. A handle without a
  // paint gives null, which Query treats as no record.
  if (record && KRN_classes.paint_handle && KREC_class(record) == KRN_classes.paint_handle)
    return static_cast<PAINT_HANDLE*>(record)->paint;
  return record;
}

// Keeps the separation list and the ink set, which Refresh may find still valid.
void FreeTables(Entry* e, int mode) {
  LINEBUF_free(&e->tint[mode]);
  LINEBUF_free(&e->flat[mode]);
  LINEBUF_free(&e->scaled[mode]);
  LINEBUF_free(&e->positioned[mode]);
}

void FreeTablesBoth(Entry* e) {
  FreeTables(e, 0);
  FreeTables(e, 1);
}

// The entry stays in the table, so this can be used while walking it; the next query builds the
// parts again.
void FreeContents(Entry* e) {
  for (int m = 0; m < 2; ++m) {
    FreeTables(e, m);
    PTRA_delete(&e->separations[m]);
    Compo_DeleteInkSet(e->inks[m]);
    e->inks[m] = nullptr;
  }
}

void FreeEntry(Entry* e) {
  FreeContents(e);
  KRN_free(e, sizeof(Entry));
}

Entry* Find(void* record) { return gState.cache ? static_cast<Entry*>(PHT_lookup(gState.cache, record)) : nullptr; }

Entry* FindOrMake(void* record) {
  if (Entry* e = Find(record)) return e;
  auto* e = static_cast<Entry*>(KRN_calloc(sizeof(Entry)));
  // Zeroed memory already means not built for the pointers, but 0 is a valid column, so the
  // indices need -1.
  e->first = e->last = e->before = e->after = -1;
  try {
    PHT_insert(gState.cache, record, e);
  } catch (...) {
    KRN_free(e, sizeof(Entry));
    throw;
  }
  return e;
}

bool Contains(PTRA* list, void* element) { return list && PTRA_index_of(list, element) >= 0; }

// Skips null and keeps the order of first appearance: A, B followed by B, C gives A, B, C.
void PushOnce(PTRA* list, void* separation) {
  if (separation && PTRA_index_of(list, separation) < 0) PTRA_push(list, separation);
}

void AppendPaintSeparations(PTRA* list, PAINT* paint, int mode) {
  if (!paint) return;
  // This list is the function's own copy and has to be deleted on both ways out.
  PTRA* own = PAI_separations(paint, mode);
  try {
    for (int i = 0; i < PTRA_count(own); ++i) PushOnce(list, PTRA_get(own, i));
  } catch (...) {
    PTRA_delete(&own);
    throw;
  }
  PTRA_delete(&own);
}

// The separation list and ink set of a mode, made when missing.
void EnsureSeparations(Entry* e, void* record, int mode) {
  // The ink set is made from the list in the same order, so row i of a table, separation i and ink
  // i of the set belong together.
  if (!e->separations[mode]) e->separations[mode] = MICM_separations(record, mode);
  if (!e->inks[mode]) e->inks[mode] = MICM_make_ink_set(mode, e->separations[mode]);
}

// Computes the list again; an equal list keeps the old one and its ink set.
void Refresh(void* record) {
  Entry* e = Find(record);
  if (!e) return;
  // The tables go even when the list turns out equal, because a new tint or opacity changes their
  // bytes without changing the separations.
  FreeTablesBoth(e);
  for (int m = 0; m < 2; ++m) {
    // This mode has not been asked for, so it stays unbuilt until a query needs it.
    if (!e->separations[m]) continue;
    PTRA* fresh = MICM_separations(record, m);
    if (PTRA_equal(fresh, e->separations[m])) {
      PTRA_delete(&fresh);
      continue;
    }
    PTRA_delete(&e->separations[m]);
    e->separations[m] = fresh;
    Compo_DeleteInkSet(e->inks[m]);
    e->inks[m] = MICM_make_ink_set(m, fresh);
  }
}

// None of the callbacks itself adds or removes a key of the table being walked; the rebuild in
// OnRecordsReleased inserts into a second table.
template <typename Fn>
void ForEntries(Fn fn) {
  if (!gState.cache) return;
  PHT_iterator it;
  PHT_iter_init(&it, gState.cache);
  void *key, *value;
  while (PHT_iter_next(&it, &key, &value)) fn(key, static_cast<Entry*>(value));
}

void OnSeparationMode(void*) {
  ForEntries([](void*, Entry* e) { FreeContents(e); });
}

void OnRecordChanged(void* record) {
  // A change announced for a paint handle is a change of its paint, the record cached.
  record = Key(record);
  if (!record) return;
  Refresh(record);
  if (OBJ_is_paint(record) && KRN_classes.ctobj) {
    // The CT objects whose channels use the paint.
    ForEntries([record](void* key, Entry*) {
      if (OBJ_is_ctobj(key)) {
        OBJ* o = static_cast<OBJ*>(key);
        for (int i = 0; i < CTOBJ_of(o)->channel_count; ++i) {
          PAINT_HANDLE* h = CTOBJ_of(o)->channels ? CTOBJ_of(o)->channels[i] : nullptr;
          if (h && h->paint == record) {
            Refresh(key);
            // One refresh covers the whole object, also when several of its channels use the
            // paint.
            break;
          }
        }
      }
    });
  }
}

// The batch form: the entries of the released records go in one pass; a table left with few
// entries is made again from them (removing the entries one by one shrinks it again and again).
void ForgetSeparation(void* record) {
  ForEntries([record](void*, Entry* e) {
    // Both modes are emptied even if only one list names the separation; the entry itself remains
    // for its record.
    if (Contains(e->separations[0], record) || Contains(e->separations[1], record)) FreeContents(e);
  });
}

// The record is looked up as given, without Key, so the release of a paint handle does not take
// away the entry of its paint.
void OnRecordReleased(void* record) {
  if (!record || !gState.cache) return;
  if (SEP_is_record(record)) return ForgetSeparation(record);
  if (Entry* e = Find(record)) {
    // Removed first, so that a release caused by the freeing cannot find this entry again.
    PHT_remove(gState.cache, record);
    FreeEntry(e);
  }
}

// The released records one by one, when there is no room for the lists of the batch form.
void ReleaseInTurn(const KREC_RELEASED* records, std::size_t count) {
  for (std::size_t i = 0; i < count && gState.cache; ++i) {
    void* record = records[i].record;
    if (records[i].cls == KRN_classes.seprecord) {
      ForgetSeparation(record);
    } else if (Entry* e = Find(record)) {
      PHT_remove(gState.cache, record);
      FreeEntry(e);
    }
  }
}

void OnRecordsReleased(const KREC_RELEASED* records, std::size_t count) {
  if (!gState.cache || PHT_count(gState.cache) == 0) return;
  std::vector<Entry*> gone;
  std::vector<void*> keys;
  for (std::size_t i = 0; i < count; ++i) {
    void* record = records[i].record;
    // The class comes from the batch and the record pointer serves as a key, so the record itself
    // is not read here.
    if (records[i].cls == KRN_classes.seprecord) {
      ForgetSeparation(record);
    } else if (Entry* e = Find(record); e && !e->going) {
      if (gone.empty()) {
        try {
          // Reserved at the first hit for the largest possible number: the records still to come
          // or the entries in the table, whichever is fewer. With 3 records left and 1000 entries
          // that is 3. The push_back calls below then need no memory, so no entry can be marked as
          // going without also being in the lists.
          gone.reserve(std::min(count - i, std::size_t(PHT_count(gState.cache))));
          keys.reserve(gone.capacity());
        } catch (const std::bad_alloc&) {
          return ReleaseInTurn(records + i, count - i);
        }
      }
      // A record named twice in the batch is taken once; without the mark its entry would be freed
      // twice.
      e->going = true;
      gone.push_back(e);
      keys.push_back(record);
    }
  }
  if (gone.empty()) return;
  const std::size_t left = std::size_t(PHT_count(gState.cache)) - gone.size();
  bool removed = false;
  // With 100 entries of which 70 go, 30 are left, so the 30 move to a new table. With 200 entries,
  // 130 would be left, more than the 70 that go, and the keys are removed one by one.
  if (gone.size() >= 64 && left <= gone.size()) {
    PHT* kept = nullptr;
    try {
      kept = PHT_new(0, 5);
      ForEntries([&](void* key, Entry* e) {
        if (!e->going) PHT_insert(kept, key, e);
      });
      // The old table goes only after all kept entries are in the new one, so a failed insertion
      // leaves it whole for the removal by key below.
      PHT_delete(&gState.cache);
      gState.cache = kept;
      removed = true;
    } catch (...) {
      // Without room for the new table the entries leave the old one in turn.
      PHT_delete(&kept);
    }
  }
  if (!removed)
    for (void* key : keys) PHT_remove(gState.cache, key);
  // Out of the table before their contents go: freeing them releases records of their own.
  for (Entry* e : gone) FreeEntry(e);
}

void DropCache() {
  if (!gState.cache) return;
  // The table holds dangling entry pointers from here until it is deleted. Afterwards the cache is
  // null, which lookups and listeners accept, but FindOrMake needs a table, so MICM_forget_records
  // and MICM_reset put in an empty one.
  ForEntries([](void*, Entry* e) { FreeEntry(e); });
  PHT_delete(&gState.cache);
}

void OnReset(void*) { MICM_forget_records(); }

bool BlendHook(const Compo_TColorFamily* family, int mode, std::uint8_t* const* backdrop,
               const std::uint8_t* const* source, std::int32_t count) {
  if (!family || family->kind != kMICM_BlendKind) return false;
  // The three flags follow the mode: luminosity sets only the first, hue only the second,
  // saturation only the third, and color both the second and the third.
  COCOSFM_blend_nonseparable(backdrop, source, count, mode == COMPO_MODE_LUMINOSITY,
                             mode == COMPO_MODE_HUE || mode == COMPO_MODE_COLOR,
                             mode == COMPO_MODE_SATURATION || mode == COMPO_MODE_COLOR);
  return true;
}

// Takes over the ink set whatever happens: the slot keeps it, or it is deleted when memory or
// slots run out. The lowest free number is used, so numbers come back after a close; -1 means that
// all are in use.
int TakeSlot(int mode, Compo_TInkSet* inks) {
  for (int i = 0; i < kMICM_SlotCount; ++i) {
    Slot*& s = Own().slots[i];
    if (!s) {
      try {
        s = static_cast<Slot*>(KRN_calloc(sizeof(Slot)));
      } catch (...) {
        Compo_DeleteInkSet(inks);
        throw;
      }
      s->number = i;
    } else if (s->state != 0) {
      continue;
    }
    s->state = 2;
    s->mode = mode;
    s->inks = inks;
    return i;
  }
  Compo_DeleteInkSet(inks);
  return -1;
}

// The common check of a slot number: null when it is out of range, not yet used or closed.
Slot* OpenSlotRecord(int number) {
  if (number < 0 || number >= kMICM_SlotCount) return nullptr;
  Slot* s = Own().slots[number];
  return s && s->state == 2 ? s : nullptr;
}

// Turns a null answer into a raised allocation failure, so the builders can fill the table without
// a test.
LINEBUF* NewTable(int length, int n, bool alpha) {
  LINEBUF* b = alpha ? LINEBUF_new_alpha(length, n) : LINEBUF_new(length, n);
  if (!b) KRN_raise_allocation_failure("micm", __LINE__);
  return b;
}

// Row i belongs to separation i and starts at i times the table's length. A vignette gets a ramp
// in each row, a solid paint a single column.
void BuildTintTable(Entry* e, void* record, int mode) {
  if (e->tint[mode]) return;
  EnsureSeparations(e, record, mode);
  PTRA* list = e->separations[mode];
  const int n = PTRA_count(list);
  VIGCALC_TVignette* vignette = VignetteOf(record);
  if (!vignette && OBJ_is_paint(record) && PAI_is_solid(record)) {
    PAINT* p = static_cast<PAINT*>(record);
    const double opacity = SOLID_of(p)->opacity;
    const bool transparent = PAI_is_transparent(p) != 0;
    LINEBUF* t = NewTable(1, n, transparent);
    for (int i = 0; i < n; ++i) {
      const auto* s = static_cast<const SEP_RECORD*>(PTRA_get(list, i));
      // The byte is premultiplied: tint 0.8 at opacity 0.5 gives 255 · 0.4 = 102, next to an alpha
      // of 128 (127.5 rounded). An empty list entry gives 0.
      t->data[i] = std::uint8_t(Round(255.0 * (s ? SOLID_ink_tint(p, const_cast<SEP_RECORD*>(s)) : 0.0) * opacity));
    }
    if (transparent) t->alpha[0] = std::uint8_t(Round(255.0 * opacity));
    e->tint[mode] = t;
  } else if (VIGCALC_TVignette* v = vignette) {
    if (e->last < 0) {
      int before = 0, after = 0;
      const int size = VIGCALC_ramp_size(v, &before, &after);
      // The ramp takes columns 0 to size - 1 and the extra columns follow. With size 256 and both
      // extras, last is 255, before 256, after 257 and the length 258; with only the after column
      // it is 256 and the length 257.
      e->first = 0;
      e->last = size - 1;
      e->before = before ? size : -1;
      e->after = after ? (before ? size + 1 : size) : -1;
    }
    const int length = std::max({e->last, e->before, e->after}) + 1;
    const bool transparent = PAI_is_transparent(static_cast<PAINT*>(record)) != 0;
    LINEBUF* t = NewTable(length, n, transparent);
    e->tint[mode] = t;
    for (int i = 0; i < n; ++i)
      VIGCALC_ink_ramp(v, static_cast<const SEP_RECORD*>(PTRA_get(list, i)),
                       t->data + std::size_t(i) * std::size_t(length), e->first, e->last, e->before, e->after, 1);
    if (transparent) {
      VIGCALC_opacity_ramp(v, 1.0, t->alpha, e->first, e->last, e->before, e->after);
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < length; ++k) {
          std::uint8_t& value = t->data[std::size_t(i) * std::size_t(length) + std::size_t(k)];
          // The ink ramps were written without opacity, so each byte is multiplied here by the
          // alpha of its own column. Alpha 255 leaves it alone, and alpha 0 clears it.
          const int a = t->alpha[k];
          if (a == 0)
            value = 0;
          else if (a < 255)
            value = std::uint8_t(Product(a, value));
        }
    }
  } else {
    // Any other record, such as an ink or a CT object, counts as full tint on each of its
    // separations, and opaque.
    LINEBUF* t = NewTable(1, n, true);
    std::memset(t->data, 255, std::size_t(n));
    t->alpha[0] = 255;
    e->tint[mode] = t;
  }
  // A table with a single column uses column 0 as both first and last, while before and after stay
  // -1.
  if (e->first < 0) e->first = 0;
  if (e->last < 0) e->last = 0;
}

// Makes a table of one column for one position along the vignette; for other records the position
// has no effect on the bytes. Only one such table is kept per mode, so a request for another
// position can free the one handed out before.
void BuildTintTableAt(Entry* e, void* record, int mode, double position) {
  if (e->positioned[mode] && e->position == position) return;
  EnsureSeparations(e, record, mode);
  LINEBUF_free(&e->positioned[mode]);
  PTRA* list = e->separations[mode];
  const int n = PTRA_count(list);
  VIGCALC_TVignette* vignette = VignetteOf(record);
  if (!vignette && OBJ_is_paint(record) && PAI_is_solid(record)) {
    PAINT* p = static_cast<PAINT*>(record);
    const double opacity = SOLID_of(p)->opacity;
    const bool transparent = PAI_is_transparent(p) != 0;
    LINEBUF* t = NewTable(1, n, transparent);
    for (int i = 0; i < n; ++i) {
      const auto* s = static_cast<const SEP_RECORD*>(PTRA_get(list, i));
      t->data[i] = std::uint8_t(Round(255.0 * (s ? SOLID_ink_tint(p, const_cast<SEP_RECORD*>(s)) : 0.0) * opacity));
    }
    if (transparent) t->alpha[0] = std::uint8_t(Round(255.0 * opacity));
    e->positioned[mode] = t;
  } else if (VIGCALC_TVignette* v = vignette) {
    const bool transparent = PAI_is_transparent(static_cast<PAINT*>(record)) != 0;
    LINEBUF* t = NewTable(1, n, transparent);
    e->positioned[mode] = t;
    // Clamped because the cast to a byte would wrap: 1.01 gives 258, which would be stored as 2.
    const int a = transparent ? std::clamp(Round(255.0 * VIGCALC_opacity_at(v, 1.0, position)), 0, 255) : 255;
    if (transparent) t->alpha[0] = std::uint8_t(a);
    for (int i = 0; i < n; ++i) {
      const auto* s = static_cast<const SEP_RECORD*>(PTRA_get(list, i));
      const int value = std::clamp(Round(255.0 * VIGCALC_ink_tint_at(v, s, position)), 0, 255);
      t->data[i] = std::uint8_t(transparent ? Product(a, value) : value);
    }
  } else {
    LINEBUF* t = NewTable(1, n, true);
    std::memset(t->data, 255, std::size_t(n));
    t->alpha[0] = 255;
    e->positioned[mode] = t;
  }
  e->position = position;
}

// Coverage from the first entry of the tint table: scaled (alpha row k · a) or flat.
LINEBUF* BuildCoverage(const LINEBUF* tint, int first, bool scaled) {
  // Each row maps a coverage byte k to k times the ink's tint, so a fill can look its pixels up.
  // With tint 102, coverage 255 gives the full 102 and coverage 128 about half of it. Only the
  // given column is used, so a vignette is represented here by the start of its ramp.
  const int n = tint->n;
  const int a = tint->alpha ? tint->alpha[first] : 255;
  // The alpha row is left out only for a flat table of an opaque tint, where it would be 255
  // throughout.
  LINEBUF* c = NewTable(256, n, scaled || a != 255);
  for (int i = 0; i < n; ++i) {
    const int t = tint->data[std::size_t(i) * std::size_t(tint->length) + std::size_t(first)];
    for (int k = 0; k < 256; ++k) c->data[std::size_t(i) * 256 + std::size_t(k)] = std::uint8_t(Product(k, t));
  }
  // In a scaled table alpha falls with the coverage, as the inks do; in a flat one it stays at the
  // tint's alpha for every k, even for k = 0.
  if (c->alpha)
    for (int k = 0; k < 256; ++k) c->alpha[k] = std::uint8_t(scaled ? Product(k, a) : a);
  return c;
}

// The entry and mode of a record query.
Entry* Query(void*& record, int slot, int* mode) {
  // Replaces the caller's record by its key, so the builders that run next see the paint and not
  // its handle. With a closed slot or no record the result is null and the mode is left unwritten.
  MICM_init();
  Slot* s = OpenSlotRecord(slot);
  record = Key(record);
  if (!s || !record) return nullptr;
  *mode = s->mode;
  return Guard(__LINE__, [&] { return FindOrMake(record); });
}

}  // namespace

namespace {

// The straight value of a premultiplied one (v of alpha a).
std::uint8_t Straight(unsigned v, unsigned a) {
  // The half of a added first rounds to nearest: v 64 at alpha 128 gives (64 + 16320) / 128 = 128.
  // The limit matters when v is larger than its alpha: 130 at alpha 128 would give 259.
  return std::uint8_t(a == 0 ? 0 : a == 255 ? v : std::min(255u, (a / 2 + v * 255) / a));
}
// The way back: 128 at alpha 128 gives (16384 + 127) / 255 = 64.
std::uint8_t Premultiplied(unsigned v, unsigned a) { return std::uint8_t(a == 255 ? v : (v * a + 127) / 255); }

// The press's process colours and the screen's RGB, one into the other through the kernel's
// colour settings (the links of the print and the screen process), for layers that blend in RGB
// (a page whose transparency group is RGB) over separations in the press's inks. Planes are
// premultiplied by the alpha plane, as every plane of the compositor; a missing CMYK plane
// reads as no ink, a missing RGB plane as full light. Without a link the compositor's own
// device conversion stands.
// A colour's place in a packed pixel: CMYK as bytes C, M, Y, K from the lowest, RGB as 0xRRGGBB.
int PackedShift(int channels, int c) { return channels == 4 ? 8 * c : 16 - 8 * c; }

// Planes of `inChannels` through one of the kernel's packed-pixel links into planes of
// `outChannels`; a missing source plane reads as `missing`.
bool ThroughLink(int (*link)(const std::uint32_t*, std::uint32_t*, int, int), int inChannels, int outChannels,
                 unsigned missing, const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                 std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                 const std::uint8_t* alpha, std::int32_t count) {
  // At least one element, so that both buffers exist even for a count of 0.
  std::vector<std::uint32_t> in(std::size_t(std::max(count, 1))), out(in.size());
  for (std::int32_t k = 0; k < count; ++k) {
    const unsigned a = alpha ? alpha[k] : 255;
    std::uint32_t px = 0;
    for (int c = 0; c < inChannels; ++c)
      px |= std::uint32_t(sourcePlanes[c] ? Straight(sourcePlanes[c][k], a) : missing) << PackedShift(inChannels, c);
    in[std::size_t(k)] = px;
  }
  // The link has failed. The plain environment lacks the two conversions that the
  // MICM_TComposeEnvironment constructor installs, so this call does not come back here. Its own
  // families are looked up by kind, and it gets the untouched premultiplied planes.
  if (count > 0 && !link(in.data(), out.data(), count, 1)) {
    Compo_TComposeEnvironment plain;
    return plain.ConvertTable(plain.GetFamily(destination->kind), plain.GetFamily(source->kind), destinationPlanes,
                              sourcePlanes, alpha, count);
  }
  for (std::int32_t k = 0; k < count; ++k) {
    // The link's answer is straight colour, so it is multiplied by the same alpha that was divided
    // out before packing. Null destination planes are skipped.
    const unsigned a = alpha ? alpha[k] : 255;
    for (int c = 0; c < outChannels; ++c)
      if (destinationPlanes[c])
        destinationPlanes[c][k] = Premultiplied(out[std::size_t(k)] >> PackedShift(outChannels, c) & 0xFF, a);
  }
  return true;
}

bool PressToRgb(const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                const std::uint8_t* alpha, std::int32_t count) {
  return ThroughLink(COCOSFM_cmyk_to_rgb, 4, 3, 0, destination, source, destinationPlanes, sourcePlanes, alpha, count);
}

bool RgbToPress(const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                const std::uint8_t* alpha, std::int32_t count) {
  return ThroughLink(COCOSFM_rgb_to_print, 3, 4, 255, destination, source, destinationPlanes, sourcePlanes, alpha,
                     count);
}

}  // namespace

MICM_TComposeEnvironment::MICM_TComposeEnvironment(int mode)
    : mode_(mode), blendFamily_(this, 4, kMICM_BlendKind, /*builtIn=*/1, /*additive=*/0) {
  nonSeparableHook = BlendHook;
  // The first index is the destination and the second the source.
  conversionTable[COMPO_KIND_RGB][COMPO_KIND_CMYK] = PressToRgb;
  conversionTable[COMPO_KIND_CMYK][COMPO_KIND_RGB] = RgbToPress;
}

// Gives the set for the same layer in RGB: channels 0, 1 and 2, then the inks that are not process
// inks, with their own numbers. Cyan, magenta, yellow, black and an ink numbered 7 become 0, 1, 2,
// 7. The caller owns the result.
Compo_TInkSet* MICM_rgb_ink_set(const Compo_TInkSet* inks) {
  if (!inks || !inks->Family()) return nullptr;
  Compo_TComposeEnvironment* environment = inks->Family()->environment;
  const Compo_TColorFamily* rgb = environment ? environment->GetFamily(COMPO_KIND_RGB) : nullptr;
  if (!rgb) return nullptr;
  std::vector<std::int32_t> colorants = {0, 1, 2};
  std::vector<std::uint32_t> attributes = {0, 0, 0};
  for (std::int32_t i = 0; i < inks->Count(); ++i)
    if (!inks->IsProcess(i) && inks->ColorantOf(i) >= rgb->count) {
      colorants.push_back(inks->ColorantOf(i));
      attributes.push_back(inks->AttributeOf(i));
    }
  return new Compo_TInkSet(rgb, std::int32_t(colorants.size()), colorants.data(),
                           inks->HasAttributes() ? attributes.data() : nullptr);
}

void MICM_TComposeEnvironment::ConvertAllColorants(const Compo_TColorFamily* destination,
                                                   const Compo_TColorSpace* source,
                                                   std::uint8_t* const* destinationPlanes,
                                                   const std::uint8_t* const* sourcePlanes, const std::uint8_t* alpha,
                                                   std::int32_t count) {
  // In these cases the destination planes are left as they were.
  if (!destination || !source || !Compo_SameFamily(destination, OwnFamily()) || count <= 0) return;
  const int n = source->Count();
  PTRA* inks = PTRA_new(n > 0 ? n : 1);
  try {
    // Entry i describes source plane i, so the order and the count must match the planes.
    for (int i = 0; i < n; ++i) PTRA_push(inks, SEP_by_number(source->ColorantOf(i), mode_));
    COCOSFM_set_separation_inks(SEP_list(mode_));
  } catch (...) {
    PTRA_delete(&inks);
    throw;
  }
  if (!alpha) {
    COCOSFM_convert_separations(sourcePlanes, destinationPlanes, count, inks);
    PTRA_delete(&inks);
    return;
  }
  // Straight values in work planes, converted, then premultiplied again.
  const std::size_t bytes = std::size_t(count);
  std::uint8_t** work = nullptr;
  try {
    // Zeroed, so that after a failure halfway the handler can go over the whole array, where the
    // planes not reached are null.
    work = static_cast<std::uint8_t**>(AllocateZeroed(sizeof(std::uint8_t*) * std::size_t(n > 0 ? n : 1)));
    for (int i = 0; i < n; ++i) work[i] = static_cast<std::uint8_t*>(Allocate(bytes));
  } catch (...) {
    if (work)
      for (int i = 0; i < n; ++i) Release(work[i], bytes);
    Release(work, sizeof(std::uint8_t*) * std::size_t(n > 0 ? n : 1));
    PTRA_delete(&inks);
    throw;
  }
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* in = sourcePlanes[i];
    for (std::int32_t k = 0; k < count; ++k) {
      // A missing source plane reads as no ink.
      const unsigned a = alpha[k], v = in ? in[k] : 0;
      work[i][k] = std::uint8_t(a == 0 ? 0 : a == 255 ? v : std::min(255u, (a / 2 + v * 255) / a));
    }
  }
  COCOSFM_convert_separations(work, destinationPlanes, count, inks);
  for (int c = 0; c < destination->count; ++c) {
    std::uint8_t* out = destinationPlanes[c];
    if (!out) continue;
    for (std::int32_t k = 0; k < count; ++k) {
      // No ink can convert to a value other than 0, so alpha 0 forces 0; a premultiplied byte must
      // not be larger than its alpha.
      const unsigned a = alpha[k];
      out[k] = std::uint8_t(a == 0 ? 0 : a == 255 ? out[k] : (out[k] * a + 127) / 255);
    }
  }
  for (int i = 0; i < n; ++i) Release(work[i], bytes);
  Release(work, sizeof(std::uint8_t*) * std::size_t(n > 0 ? n : 1));
  PTRA_delete(&inks);
}

void MICM_init() {
  // Keeps later calls from adding the handlers and listeners again and from replacing the filled
  // cache.
  if (gState.ready) return;
  for (Slot*& s : Own().slots)
    if (s) s->state = 0;
  add_standing_message_handler(219, OnSeparationMode);
  add_standing_message_handler(200, OnRecordChanged);
  add_standing_message_handler(199, OnRecordChanged);
  add_standing_message_handler(209, OnRecordChanged);
  add_standing_message_handler(215, OnRecordChanged);
  KREC_add_release_listener(OnRecordReleased, OnRecordsReleased);
  add_standing_message_handler(237, OnReset);
  gState.cache = PHT_new(0, 5);
  Guard(__LINE__, [] {
    for (int m = 0; m < 2; ++m)
      if (!gState.environments[m]) gState.environments[m] = new MICM_TComposeEnvironment(m);
  });
  gState.ready = true;
}

void MICM_set_vignette_reader(MICM_TVignetteReader reader) { gVignetteReader = reader; }

MICM_TComposeEnvironment* MICM_compose_environment(int mode) {
  MICM_init();
  // The environment stays owned here and is shared by all callers; modes other than 0 and 1 get
  // null.
  return mode == 0 || mode == 1 ? gState.environments[mode] : nullptr;
}

Compo_TInkSet* MICM_make_ink_set(int mode, PTRA* separations) {
  MICM_TComposeEnvironment* env = MICM_compose_environment(mode);
  if (!env) return nullptr;
  // Empty entries at the end are cut off, while inner ones keep their place with the number -1:
  // separations 3, none, 5, none become 3, -1, 5, so later planes stay on their inks. The caller
  // owns the set.
  int n = PTRA_count(separations);
  while (n > 0 && !PTRA_get(separations, n - 1)) --n;
  return Guard(__LINE__, [&] {
    std::vector<std::int32_t> numbers(std::size_t(n > 0 ? n : 1), -1), flags(std::size_t(n > 0 ? n : 1), 0);
    for (int i = 0; i < n; ++i)
      if (const auto* s = static_cast<const SEP_RECORD*>(PTRA_get(separations, i))) {
        numbers[std::size_t(i)] = s->index;
        flags[std::size_t(i)] = std::int32_t(s->flags);
      }
    return Compo_NewInkSet(env->OwnFamily(), n, numbers.data(), flags.data());
  });
}

Compo_TInkSet* MICM_process_ink_set(int mode) {
  MICM_TComposeEnvironment* env = MICM_compose_environment(mode);
  if (!env) return nullptr;
  // The set has four planes in each case; a slot without a separation keeps -1, so black stays at
  // plane 3 even when yellow is absent.
  std::int32_t numbers[4] = {-1, -1, -1, -1}, flags[4] = {};
  // The separations holding the process slots 0 to 3 (C, M, Y, K). They are looked up, not
  // the process inks: asking the ink table for a process ink the document lacks would create
  // and activate it, which rebuilds the separations under a render that is using them.
  for (int i = 0; i < 4; ++i)
    if (const SEP_RECORD* s = SEP_find_by_slot(i, mode)) {
      numbers[i] = s->index;
      flags[i] = std::int32_t(s->flags);
    }
  return Guard(__LINE__, [&] { return Compo_NewInkSet(env->OwnFamily(), 4, numbers, flags); });
}

namespace {
void AppendSeparations(PTRA* list, void* record, int mode);
}  // namespace

PTRA* MICM_separations(void* record, int mode) {
  // The answer is an empty list, not null, for a missing record, a bad mode or a kind without
  // separations, and the caller deletes it.
  PTRA* list = PTRA_new(8);
  record = Key(record);
  if (!record || mode < 0 || mode > 1) return list;
  try {
    AppendSeparations(list, record, mode);
  } catch (...) {
    PTRA_delete(&list);
    throw;
  }
  return list;
}

namespace {
void AppendSeparations(PTRA* list, void* record, int mode) {
  if (OBJ_is_paint(record)) {
    AppendPaintSeparations(list, static_cast<PAINT*>(record), mode);
  } else if (INK_is_ink(record)) {
    PushOnce(list, SEP_of_ink(static_cast<INK*>(record), mode));
  } else if (OBJ_is_ctdef(record)) {
    // One entry per channel, in ink order: an ink without a separation keeps its place as an
    // empty entry (a plane that goes nowhere), so the later channels stay on their own inks.
    // Empty entries at the end are left out, as the ink set leaves them out.
    OBJ* def = static_cast<OBJ*>(record);
    int n = CTDEF_ink_count(def);
    while (n > 0 && !SEP_of_ink(CTDEF_get_document_ink(def, n - 1), mode)) --n;
    // Unlike PushOnce this keeps empty entries and repeated separations, because the position in
    // the list is the channel number.
    for (int i = 0; i < n; ++i) PTRA_push(list, SEP_of_ink(CTDEF_get_document_ink(def, i), mode));
  } else if (OBJ_is_ctobj(record)) {
    OBJ* o = static_cast<OBJ*>(record);
    // Channel paints take precedence; the definition is consulted only for an object without them.
    if (CTOBJ_has_channel_paints(o)) {
      for (int i = 0; i < CTOBJ_of(o)->channel_count; ++i) {
        PAINT_HANDLE* h = CTOBJ_of(o)->channels ? CTOBJ_of(o)->channels[i] : nullptr;
        if (h) AppendPaintSeparations(list, h->paint, mode);
      }
    } else if (OBJ* def = CTOBJ_of(o)->definition) {
      PTRA* own = MICM_separations(def, mode);
      // Taken over as a whole, since adding the entries through PushOnce would lose the empty ones
      // and shift the later channels.
      PTRA_assign(list, own);
      PTRA_delete(&own);
    }
  } else if (OBJ_is_xlib(record)) {
    XLIB* x = XLIB_of(static_cast<OBJ*>(record));
    for (int i = 0; i < x->ink_count && x->file_inks; ++i) {
      // An ink mapped into the document wins over the file's own ink at the same index.
      INK* ink = x->db_map && x->db_map[i] ? x->db_map[i] : x->file_inks[i];
      PushOnce(list, SEP_of_ink(ink, mode));
    }
  }
}
}  // namespace

int MICM_open_slot(int mode, PTRA* separations) {
  MICM_init();
  return TakeSlot(mode, MICM_make_ink_set(mode, separations));
}

// The slot gets its own copy, so the caller's set stays the caller's and may be deleted while the
// slot is open.
int MICM_open_slot_copy(int mode, const Compo_TInkSet* inks) {
  MICM_init();
  return TakeSlot(mode, Guard(__LINE__, [&] { return Compo_CopyInkSet(inks); }));
}

// The slot's record stays allocated for TakeSlot. A pointer from MICM_slot_ink_set is invalid
// after this call.
void MICM_close_slot(int number) {
  if (number < 0 || number >= kMICM_SlotCount || !Own().slots[number]) return;
  Slot* s = Own().slots[number];
  Compo_DeleteInkSet(s->inks);
  s->inks = nullptr;
  s->state = 0;
}

const Compo_TInkSet* MICM_slot_ink_set(int number) {
  const Slot* s = OpenSlotRecord(number);
  return s ? s->inks : nullptr;
}

int MICM_slot_mode(int number) {
  const Slot* s = OpenSlotRecord(number);
  return s ? s->mode : -1;
}

const Compo_TInkSet* MICM_full_ink_set(int mode, int kind) {
  MICM_TComposeEnvironment* env = MICM_compose_environment(mode);
  if (!env || kind < 0 || kind > 3) return nullptr;
  return Guard(__LINE__, [&] { return env->GetSpace(kind); });
}

const Compo_TInkSet* MICM_record_ink_set(void* record, int slot) {
  int mode = 0;
  Entry* e = Query(record, slot, &mode);
  if (!e) return nullptr;
  Guard(__LINE__, [&] { EnsureSeparations(e, record, mode); });
  return e->inks[mode];
}

// Each output pointer may be null. On false none of them is written; on true the table and the ink
// set still belong to the cache entry, and the caller must not free them.
bool MICM_tint_table(void* record, int slot, LINEBUF** table, const Compo_TInkSet** inks, int* first, int* last,
                     int* before, int* after) {
  int mode = 0;
  Entry* e = Query(record, slot, &mode);
  if (!e) return false;
  Guard(__LINE__, [&] { BuildTintTable(e, record, mode); });
  if (table) *table = e->tint[mode];
  if (inks) *inks = e->inks[mode];
  if (first) *first = e->first;
  if (last) *last = e->last;
  if (before) *before = e->before;
  if (after) *after = e->after;
  return true;
}

bool MICM_tint_table_at(void* record, double position, int slot, LINEBUF** table, const Compo_TInkSet** inks) {
  int mode = 0;
  Entry* e = Query(record, slot, &mode);
  if (!e) return false;
  Guard(__LINE__, [&] { BuildTintTableAt(e, record, mode, position); });
  if (table) *table = e->positioned[mode];
  if (inks) *inks = e->inks[mode];
  return true;
}

LINEBUF* MICM_build_tint_table(void* record, int slot) {
  LINEBUF* table = nullptr;
  return MICM_tint_table(record, slot, &table, nullptr, nullptr, nullptr, nullptr, nullptr) ? table : nullptr;
}

LINEBUF* MICM_build_tint_table_at(void* record, double position, int slot) {
  LINEBUF* table = nullptr;
  return MICM_tint_table_at(record, position, slot, &table, nullptr) ? table : nullptr;
}

namespace {
bool Coverage(void* record, int slot, LINEBUF** table, const Compo_TInkSet** inks, bool scaled) {
  int mode = 0;
  Entry* e = Query(record, slot, &mode);
  if (!e) return false;
  // A reference to the entry's own pointer, so the table made below is stored in the cache and
  // found by the next call.
  LINEBUF*& c = scaled ? e->scaled[mode] : e->flat[mode];
  Guard(__LINE__, [&] {
    // Has to come first: it supplies the tints, the alpha and the first column that the coverage
    // is computed from.
    BuildTintTable(e, record, mode);
    if (!c) c = BuildCoverage(e->tint[mode], e->first < 0 ? 0 : e->first, scaled);
  });
  if (table) *table = c;
  if (inks) *inks = e->inks[mode];
  return true;
}
}  // namespace

bool MICM_coverage_table(void* record, int slot, LINEBUF** table, const Compo_TInkSet** inks) {
  return Coverage(record, slot, table, inks, true);
}

bool MICM_flat_coverage_table(void* record, int slot, LINEBUF** table, const Compo_TInkSet** inks) {
  return Coverage(record, slot, table, inks, false);
}

// Only looks and builds nothing, so null means that no query has needed this list yet or that it
// was dropped. Unlike the list from MICM_separations, this one must not be deleted by the caller.
PTRA* MICM_cached_separations(void* record, int mode) {
  Entry* e = Find(Key(record));
  return e && (mode == 0 || mode == 1) ? e->separations[mode] : nullptr;
}

int MICM_cache_count() { return gState.cache ? PHT_count(gState.cache) : 0; }

void MICM_forget_records() {
  // Before MICM_init there is no cache to empty, and MICM_init makes the first one itself.
  if (!gState.ready) return;
  DropCache();
  gState.cache = PHT_new(0, 5);
}

// Frees the slots of the calling thread's render only, but the cache for the whole process. The
// environments and message handlers stay, so a module that was ready remains so and needs the new
// empty table for its next query.
void MICM_reset() {
  for (Slot*& s : Own().slots) {
    if (!s) continue;
    Compo_DeleteInkSet(s->inks);
    KRN_free(s, sizeof(Slot));
    s = nullptr;
  }
  DropCache();
  if (gState.ready) gState.cache = PHT_new(0, 5);
}
