// Separation records and separation modes.
#include "tools/seprec.h"

#include <cstring>
#include <exception>
#include <initializer_list>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/kmessage.h"
#include "model/ptra.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"

namespace {

// Derives separation records from the document ink table into gList, one list per mode, and
// answers queries on them. SEP_get, SEP_list and the counts call EnsureBuilt, so the first of them
// after SEP_invalidate runs SEP_init, which fills mode 1 and then mode 0 through BuildLists and
// sends message 219. An ink's sep_number[mode] is the index of its record in gList[mode], so
// SEP_of_ink needs no search. When no two inks merge in mode 0, that list is dropped and mode 1
// serves instead. The used marks stay on the records between calls.
PTRA* gList[2] = {nullptr, nullptr};
bool gBuilt = false;
// Set while the build runs: a query made from inside it returns from SEP_init at once and sees the
// lists as they stand, instead of starting a second build.
bool gBuilding = false;
// The mode last passed to SEP_set_mode, kept apart from gEffective so that a request for 0 takes
// effect once a rebuild finds inks to merge.
int gRequested = 0;
bool gCollapsed = false;
int gEffective = 1;
int gTechnical = 0;  // technical inks get a separation

enum : std::uint32_t { kUsed = 0x1, kProcessSlot = 0x2 };

void EnsureBuilt() {
  if (!gBuilt) SEP_init();
}

void DeleteList(PTRA** list) {
  if (!*list) return;
  for (int i = 0; i < (*list)->count; ++i) {
    SEP_RECORD* s = static_cast<SEP_RECORD*>((*list)->elements[i]);
    (*list)->elements[i] = nullptr;  // the release handler walks the lists
    SEP_delete(&s);
  }
  PTRA_delete(list);
}

}  // namespace

void SEP_on_record_released(void* record) {
  if (!record || !INK_is_ink(record) || !KRN_classes.seprecord) return;
  INK* ink = static_cast<INK*>(record);
  // Every live separation record, listed or not, lets the ink go.
  for (KREC* r = KRN_classes.seprecord->newest; r; r = r->older) {
    // The cast from the chain's KREC relies on hdr being the first member of SEP_RECORD.
    SEP_RECORD* s = reinterpret_cast<SEP_RECORD*>(r);
    if (s->inks && PTRA_index_of(s->inks, ink) >= 0) {
      PTRA_remove(s->inks, ink);
      if (s->mode == 0 || s->mode == 1) ink->sep_number[s->mode] = -1;
    }
    // Matters for mode 1, where own_ink is the document's ink itself. In mode 0 it is a copy, so
    // the release of a document ink leaves it in place.
    if (s->own_ink == ink) s->own_ink = nullptr;
  }
}

void SEP_init_class() {
  if (KRN_classes.seprecord) {
    // Inks are announced at once: a batch holds none.
    KREC_add_release_listener(&SEP_on_record_released, &KREC_release_batch_ignored);
    return;
  }
  KRN_record_class(&KRN_classes.seprecord);
  // The second call finds the class set and takes the branch above, so the listener is registered
  // on the first use too.
  SEP_init_class();
}

SEP_RECORD* SEP_alloc() {
  SEP_init_class();
  SEP_RECORD* s = static_cast<SEP_RECORD*>(KRN_calloc(sizeof(SEP_RECORD)));
  KREC_init(s, KRN_classes.seprecord);
  s->index = -1;
  // Bits 0 to 7 set: a new record is in views 0 to 7 and in none from 8 up.
  s->mask = 255;
  return s;
}

SEP_RECORD* SEP_new(int index, int mode) {
  SEP_RECORD* s = SEP_alloc();
  s->mode = mode;
  SEP_set_index(s, index);
  return s;
}

// Keeps the inks' numbers equal to the record's place in its list; the own ink is updated
// separately because a mode 0 copy is not in the array.
void SEP_set_index(SEP_RECORD* s, int index) {
  s->index = index;
  if (s->inks)
    for (int i = 0; i < s->inks->count; ++i)
      if (INK* ink = static_cast<INK*>(s->inks->elements[i])) ink->sep_number[s->mode] = index;
  if (s->own_ink) s->own_ink->sep_number[s->mode] = index;
}

// The record keeps all 32 bits, the inks only the low 8: a mask of 0x1ff leaves 0xff in view_mask.
void SEP_set_mask(SEP_RECORD* s, std::uint32_t mask) {
  s->mask = mask;
  if (s->inks)
    for (int i = 0; i < s->inks->count; ++i)
      if (INK* ink = static_cast<INK*>(s->inks->elements[i])) ink->view_mask = static_cast<std::uint8_t>(mask);
  if (s->own_ink) s->own_ink->view_mask = static_cast<std::uint8_t>(mask);
}

// A negative n means no restriction and passes. With the mask 255, n = 7 gives 1 and n = 8 gives
// 0; the test against 32 keeps the shift within the width of the mask.
int SEP_in_mask(const SEP_RECORD* s, int n) {
  if (n < 0) return 1;
  return n < 32 && (s->mask >> n) & 1 ? 1 : 0;
}

int SEP_max_position(SEP_RECORD* s) {
  int best = 0;
  if (s->inks)
    for (int i = 0; i < s->inks->count; ++i)
      if (INK* ink = static_cast<INK*>(s->inks->elements[i])) {
        const int p = ink->sep_order[s->mode] & 0x7f;
        if (p > best) best = p;
      }
  return best;
}

void SEP_add_ink(SEP_RECORD* s, INK* ink) {
  if (!s->inks) s->inks = PTRA_new(2);
  // Positions count from 1, so three inks get 1, 2 and 3. The maximum is taken over 7 bits and
  // reads 128 as 0, so after 127 it stays 127 and each further ink gets 128.
  int position = s->inks->count == 0 ? 1 : SEP_max_position(s) + 1;
  if (position > 128) position = 128;
  // 128 itself has no room in the 7-bit rank: it is kept as the whole byte.
  PTRA_push(s->inks, ink);
  ink->sep_number[s->mode] = s->index;
  ink->sep_order[s->mode] = position;
  if (!s->own_ink) {
    if (s->mode == 1) {
      s->own_ink = ink;
    } else {
      // Mode 0 owns a private copy, released in SEP_delete, while mode 1 only points at the ink.
      // The copy has order 0 and is not pushed to the array, so it takes no position.
      INK* copy = INK_copy(ink);
      copy->sep_number[0] = s->index;
      copy->sep_order[0] = 0;
      INK_clear_screening(copy);
      s->own_ink = copy;
    }
  }
}

INK* SEP_first_ink(SEP_RECORD* s) {
  if (s->own_ink) return s->own_ink;
  if (s->inks)
    for (int i = 0; i < s->inks->count; ++i)
      if (s->inks->elements[i]) return static_cast<INK*>(s->inks->elements[i]);
  return nullptr;
}

// Mode 1 compares identity, mode 0 asks INK_same against the own copy. That copy outlives
// SEP_clear_inks, which is how a rebuild recognises a record already emptied of its inks.
int SEP_matches_ink(SEP_RECORD* s, INK* ink) {
  INK* first = SEP_first_ink(s);
  if (!first) return 0;
  if (s->mode == 1) return first == ink ? 1 : 0;
  return INK_same(ink, first);
}

INK* SEP_registered_ink(SEP_RECORD* s) {
  if (s->own_ink && INK_is_registered(s->own_ink)) return s->own_ink;
  if (s->inks)
    for (int i = 0; i < s->inks->count; ++i)
      if (INK* ink = static_cast<INK*>(s->inks->elements[i]); ink && INK_is_registered(ink)) return ink;
  return nullptr;
}

// Compares numbers and does not search the array; the test for index >= 0 keeps an unlisted record
// (-1) from matching an ink without a separation (-1).
int SEP_has_ink(const SEP_RECORD* s, const INK* ink) {
  return s && ink && s->index >= 0 && s->index == ink->sep_number[s->mode] ? 1 : 0;
}

// Detaches the inks but keeps own_ink and the array itself, so the record can be matched and
// filled again.
void SEP_clear_inks(SEP_RECORD* s) {
  if (!s->inks) return;
  for (int i = 0; i < s->inks->count; ++i)
    if (INK* ink = static_cast<INK*>(s->inks->elements[i])) {
      ink->sep_number[s->mode] = -1;
      ink->sep_order[s->mode] = 0;
    }
  s->inks->count = 0;
}

void SEP_delete(SEP_RECORD** record) {
  if (!record || !*record) return;
  SEP_RECORD* s = *record;
  SEP_clear_inks(s);
  PTRA_delete(&s->inks);
  // Only the mode 0 copy belongs to the record; the mode 1 own ink is the document's and must not
  // be released here.
  if (s->mode == 0 && s->own_ink) INK_release(&s->own_ink);
  s->own_ink = nullptr;
  KREC_release(s);
  KRN_free(s, sizeof(SEP_RECORD));
  *record = nullptr;
}

void SEP_mark(SEP_RECORD* s) { s->flags |= kUsed; }
void SEP_unmark(SEP_RECORD* s) {
  s->flags &= ~kUsed;
  s->used_position = 0;
}
int SEP_is_marked(void* r) { return r && (static_cast<SEP_RECORD*>(r)->flags & kUsed) ? 1 : 0; }

void SEP_mark_ink(SEP_RECORD* s, INK* ink, int with_position) {
  s->flags |= kUsed;
  if (!ink || !with_position) return;
  const std::uint8_t b = static_cast<std::uint8_t>(ink->sep_order[s->mode] & 0xff);
  // The low 7 bits hold a rank, and bit 0x80 is added once different ranks have met: orders 1, 2,
  // 3 in turn give 0x01, 0x82, 0x83. An order of 128 has rank 0, so it only adds the bit: 0x05
  // becomes 0x85.
  if (s->used_position == 0) {
    s->used_position = b;
  } else if (s->used_position != b) {
    if ((s->used_position & 0x7f) != (b & 0x7f) && (b & 0x7f) != 0)
      s->used_position = static_cast<std::uint8_t>((b & 0x7f) | 0x80);
    else if (b & 0x80)
      s->used_position |= 0x80;
  }
}

void SEP_touch(SEP_RECORD* s, int order) {
  s->flags |= kUsed;
  // Orders are merged by OR, not by the rank rule of SEP_mark_ink: 1 and then 2 give 3. A negative
  // order sets only the mark.
  if (order >= 0) s->used_position = static_cast<std::uint8_t>(s->used_position | (order & 0xff));
}

void SEP_print(SEP_RECORD* s) {
  if (!s) {
    KRN_print("SEPARATION=NULL\n");
    return;
  }
  KRN_print("%c SEP %d INDEX=%d\n", (s->flags & kUsed) ? 'X' : ' ', s->hdr.serial, s->index);
  if (s->inks)
    for (int i = 0; i < s->inks->count; ++i) {
      KRN_print("   ");
      INK_print(static_cast<INK*>(s->inks->elements[i]));
    }
}

// ---------------------------------------------------------------- lists

namespace {

// The old list of a mode while it is rebuilt: the records no ink took are deleted on every
// path, a raise inside the build included.
struct OldList {
  PTRA* list = nullptr;
  ~OldList() {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
      SEP_RECORD* s = static_cast<SEP_RECORD*>(list->elements[i]);
      // Records taken over by the new list were nulled in this one, and SEP_delete returns at once
      // for them.
      SEP_delete(&s);
    }
    PTRA_delete(&list);
  }
};

// Steps of the build that may raise: the two lists and their process slots.
void BuildLists(bool merged[2]) {
  const int inkCount = INKDB_table() ? INKDB_count() : 0;
  for (int mode : {1, 0}) {
    OldList oldList;
    PTRA*& old = oldList.list;
    if (gList[mode]) {
      old = PTRA_copy(gList[mode]);
      // Done before refilling so that an ink that gets no record this time, such as a technical
      // one now left out, keeps no number from the old list.
      for (int i = 0; i < old->count; ++i) SEP_clear_inks(static_cast<SEP_RECORD*>(old->elements[i]));
      gList[mode]->count = 0;
    } else {
      gList[mode] = PTRA_new(inkCount > 0 ? inkCount : 1);
    }
    PTRA* list = gList[mode];
    int j = 0;
    for (int k = 0; k < inkCount; ++k) {
      INK* ink = INKDB_get(k);
      if (!ink) continue;
      if (INK_is_technical(ink) && !gTechnical) continue;
      SEP_RECORD* target = nullptr;
      for (int i = 0; i < list->count && !target; ++i)
        if (SEP_matches_ink(static_cast<SEP_RECORD*>(list->elements[i]), ink))
          target = static_cast<SEP_RECORD*>(list->elements[i]);
      if (target) {
        // With inks A, B and C where INK_same holds for A and C, mode 0 gets two records, A and C
        // sharing record 0 at positions 1 and 2, while mode 1 gets three.
        merged[mode] = true;
      } else {
        if (old)
          for (int i = 0; i < old->count && !target; ++i) {
            SEP_RECORD* s = static_cast<SEP_RECORD*>(old->elements[i]);
            if (s && s->mode == mode && SEP_matches_ink(s, ink)) {
              target = s;
              // Passes ownership to the new list; otherwise OldList would delete a record still in
              // use.
              old->elements[i] = nullptr;
            }
          }
        // A reused record keeps its mask and its address across the rebuild; only its index is
        // renewed.
        if (target)
          SEP_set_index(target, j);
        else
          target = SEP_new(j, mode);
        PTRA_push(list, target);
        ++j;
      }
      // Comes after the index is set, because SEP_add_ink copies that index into the ink.
      SEP_add_ink(target, ink);
    }
    bool taken[4] = {false, false, false, false};
    int others = 0;
    for (int i = 0; i < list->count; ++i) {
      SEP_RECORD* s = static_cast<SEP_RECORD*>(list->elements[i]);
      INK* first = SEP_first_ink(s);
      int slot = -1;
      // Process inks 1 to 4 map to slots 0 to 3, the first match in list order taking the slot. A
      // second record for process ink 2 finds slot 1 taken and is numbered from 16 with the
      // others.
      for (int k = 0; k < 4 && slot < 0; ++k)
        if (!taken[k] && first && INK_process_index(first, k + 1)) slot = k;
      if (slot >= 0) {
        taken[slot] = true;
        s->slot = slot;
        s->flags |= kProcessSlot;
      } else {
        s->slot = 16 + others++;
        s->flags &= ~kProcessSlot;
      }
    }
  }
}

}  // namespace

void SEP_init() {
  if (gBuilding) return;
  gBuilding = true;
  bool merged[2] = {false, false};
  // A kernel error inside the build is caught here: the guard is cleared, the lists are marked
  // built and message 219 goes out before the error is raised again, so that one failed build
  // does not leave the separations disabled for the rest of the session.
  bool kernelError = false;
  std::exception_ptr raised;
  LWQ_PushExceptionMode(0);
  try {
    SEP_init_class();
    BuildLists(merged);
  } catch (const LWQ_TSystemException&) {
    kernelError = true;
  } catch (LWQ_EKernelError) {
    kernelError = true;
  } catch (...) {
    raised = std::current_exception();
  }
  LWQ_PopExceptionMode();
  // Without a merge both lists would describe the same plates, so mode 0 is deleted and its inks'
  // sep_number[0] goes back to -1.
  if (!merged[0]) {
    DeleteList(&gList[0]);
    gCollapsed = true;
  } else {
    gCollapsed = false;
  }
  gBuilding = false;
  // Both flags are settled before message 219, so a handler that queries the separations reads the
  // finished lists and starts no new build.
  gBuilt = true;
  gEffective = gCollapsed ? 1 : gRequested;
  send_message(219);
  // The error goes back to the caller in the caller's exception mode.
  if (kernelError) LWQ_Reraise();
  if (raised) std::rethrow_exception(raised);
}

void SEP_rebuild() {
  gBuilt = false;
  SEP_init();
}

// Drops the list pointers without deleting the records, where SEP_exit deletes both lists; the
// requested mode is kept.
void SEP_reset() {
  gList[0] = gList[1] = nullptr;
  gBuilt = false;
  gEffective = 1;
}

void SEP_invalidate() { gBuilt = false; }

PTRA* SEP_list(int mode) {
  EnsureBuilt();
  return mode == 0 || mode == 1 ? gList[mode] : nullptr;
}

void SEP_exit() {
  DeleteList(&gList[0]);
  DeleteList(&gList[1]);
  gBuilt = false;
  gEffective = 1;
  gRequested = 0;
  gCollapsed = false;
}

// Returns the previous requested mode, which can differ from the effective one.
int SEP_set_mode(int mode) {
  const bool wasBuilt = gBuilt;
  EnsureBuilt();
  const int previous = gRequested;
  const int oldEffective = gEffective;
  gRequested = mode;
  gEffective = gCollapsed ? 1 : mode;
  // While mode 0 is collapsed, a change from 1 to 0 leaves the effective mode at 1 and sends
  // nothing if the lists were already built.
  if (!wasBuilt || oldEffective != gEffective) send_message(219);
  return previous;
}

int SEP_get_mode() {
  EnsureBuilt();
  return gEffective;
}
int SEP_get_requested_mode() { return gRequested; }

int SEP_set_technical(int on) {
  const int old = gTechnical;
  gTechnical = on ? 1 : 0;
  // Rebuilds at once, since the setting decides which inks BuildLists takes.
  if (old != gTechnical) SEP_rebuild();
  return old;
}
int SEP_get_technical() {
  IO_get_technical_separations();
  return gTechnical;
}

int SEP_count_mode(int mode) {
  EnsureBuilt();
  if (mode < 0 || mode > 1 || !gList[mode]) return 0;
  return gList[mode]->count;
}
int SEP_count() { return SEP_count_mode(SEP_get_mode()); }

void SEP_iter_mode(PTRA_ITER* it, int mode) { PTRA_iter_init(it, SEP_list(mode)); }
void SEP_iter_init(PTRA_ITER* it) { SEP_iter_mode(it, SEP_get_mode()); }

SEP_RECORD* SEP_get(int index, int mode) {
  EnsureBuilt();
  if (mode < 0 || mode > 1 || !gList[mode]) return nullptr;
  return static_cast<SEP_RECORD*>(PTRA_get(gList[mode], index));
}

SEP_RECORD* SEP_find_in_mode(INK* ink, int mode) {
  if (!ink || mode < 0 || mode > 1) return nullptr;
  EnsureBuilt();
  SEP_RECORD* s = static_cast<SEP_RECORD*>(gList[mode] ? PTRA_get(gList[mode], ink->sep_number[mode]) : nullptr);
  if (!s) return nullptr;
  // The lookup has a side effect: earlier marks of the record are dropped, so its used position
  // afterwards is that of this ink alone.
  SEP_unmark(s);
  SEP_mark_ink(s, ink, 1);
  return s;
}
SEP_RECORD* SEP_find(INK* ink) { return SEP_find_in_mode(ink, SEP_get_mode()); }

// Unlike SEP_find_in_mode it neither builds the lists nor touches the marks, so callers that need
// an answer call EnsureBuilt first.
SEP_RECORD* SEP_of_ink(INK* ink, int mode) {
  if (!ink || !gBuilt || mode < 0 || mode > 1 || !gList[mode]) return nullptr;
  return static_cast<SEP_RECORD*>(PTRA_get(gList[mode], ink->sep_number[mode]));
}

SEP_RECORD* SEP_find_by_slot(int slot, int mode) {
  const int n = SEP_count_mode(mode);
  for (int i = 0; i < n; ++i)
    if (SEP_RECORD* s = SEP_get(i, mode); s && s->slot == slot) return s;
  return nullptr;
}

SEP_RECORD* SEP_first_in_mask(int n) {
  const int mode = SEP_get_mode();
  for (int i = 0; i < SEP_count_mode(mode); ++i)
    if (SEP_RECORD* s = SEP_get(i, mode); s && SEP_in_mask(s, n)) return s;
  return nullptr;
}

// Covers the effective mode only; marks in the other list stay.
void SEP_unmark_all() {
  const int mode = SEP_get_mode();
  for (int i = 0; i < SEP_count_mode(mode); ++i) SEP_unmark(SEP_get(i, mode));
}

// A negative n marks every record of the effective mode, because SEP_in_mask passes it.
void SEP_mark_mask(int n) {
  SEP_unmark_all();
  const int mode = SEP_get_mode();
  for (int i = 0; i < SEP_count_mode(mode); ++i)
    if (SEP_RECORD* s = SEP_get(i, mode); SEP_in_mask(s, n)) SEP_mark(s);
}

void INK_mark_separations(INK* ink) {
  // Needed because SEP_of_ink gives null for lists not yet built; with mode 0 collapsed only the
  // mode 1 record is marked.
  EnsureBuilt();
  for (int m = 0; m < 2; ++m)
    if (SEP_RECORD* s = SEP_of_ink(ink, m)) SEP_mark_ink(s, ink, 1);
}

// Sets the used mark alone and leaves the used position as it was, unlike INK_mark_separations.
void SEP_mark_process_ink(INK* ink) {
  EnsureBuilt();
  for (int m = 0; m < 2; ++m)
    if (SEP_RECORD* s = SEP_of_ink(ink, m)) SEP_mark_ink(s, ink, 0);
}
