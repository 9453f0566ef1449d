// The document ink table.
#include "model/inkdb.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "document/kmessage.h"
#include "model/object.h"
#include "tools/ctlist.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"
#include "tools/seprec.h"
#include "tools/solid.h"
#include "model/tags.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/paint.h"
#include "model/ptra.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "model/xlib.h"

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("inkdb", line, kLWQ_ErrorAssertion); }

// The one ink table of the process, null before INKDB_init and after INKDB_exit. Most queries
// answer null, 0 or an empty iterator without it, but the functions that add, move or deactivate
// inks use it unchecked and need it open.
INKDB* gTable = nullptr;
// True while INK_USED and INK_REG_ONLY match the current page. Several messages and
// INKDB_invalidate_page_marks clear it, and INKDB_update_page_marks then computes both bits again.
bool gMarksValid = false;
int gTraceLevel = 0;
// The reuse of earlier inks: the inks the table held when it was switched on. Only compared
// by address while they are found in one of the table's lists (the table frees its inks only
// when it is cleared, which forgets them too).
bool gReuseEarlier = false;
std::unordered_set<const INK*> gEarlierInks;

void OnMarksInvalid(void*) { gMarksValid = false; }

// Copies the list into a vector before the first call, so fn may remove, move or append inks
// without upsetting the walk. Inks added during the walk are not visited, and an ink removed by an
// earlier call is still visited, so it must not have been freed. The walk ends when fn returns
// false.
template <typename Fn>
void ForInks(KLIST* list, Fn fn) {
  if (!list) return;
  std::vector<INK*> inks;
  inks.reserve(static_cast<std::size_t>(list->count));
  KLIST_ITER it;
  KLIST_iter_first(&it, list);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r)) inks.push_back(static_cast<INK*>(r));
  for (INK* ink : inks)
    if (!fn(ink)) return;
}

bool InList(KLIST* list, const INK* ink) {
  return ink->owner == gTable && KLIST_index_of(list, const_cast<INK*>(ink)) >= 0;
}
bool IsActive(const INK* ink) { return (ink->state & INK_REGISTERED) && (ink->state & INK_ACTIVE); }

// The first match in list order wins. The comparison obeys the process-wide switches such as
// INK_set_compare_ignore_type, so the same ink can match or not depending on what the caller has
// set around the search.
INK* Find(KLIST* list, const INK* ink, int short_name) {
  INK* found = nullptr;
  ForInks(list, [&](INK* i) {
    if (short_name ? INK_equal_full_short(i, ink) : INK_equal_full(i, ink)) {
      found = i;
      return false;
    }
    return true;
  });
  return found;
}

// Returns the lowest number no other active ink of the same name holds: with 0 and 2 taken the
// answer is 1. One ink can block only one number, so the loop ends after at most one round more
// than there are active inks. The ink itself is left out, since it may already be in the list.
// Names are compared with case here, unlike in INKDB_renumber.
int SmallestDup(const INK* ink, bool compareBook) {
  for (int n = 0;; ++n) {
    bool used = false;
    ForInks(gTable->active, [&](INK* i) {
      if (i != ink && std::strcmp(i->name, ink->name) == 0 && (!compareBook || i->book == ink->book) &&
          i->dup_index == n)
        used = true;
      return !used;
    });
    if (!used) return n;
  }
}

// An ink the table held when the reuse of earlier inks was switched on, equal to the given one
// by book and name (and, for inks without book, display colour): the active one first.
INK* FindEarlier(const INK* ink) {
  INK* found = nullptr;
  for (KLIST* list : {gTable->active, gTable->inactive}) {
    ForInks(list, [&](INK* i) {
      // The address test comes first and only ever sees inks that are in a list now, so a
      // remembered pointer is never followed on its own.
      if (gEarlierInks.count(i) && INK_equal(i, ink)) found = i;
      return !found;
    });
    if (found) break;
  }
  return found;
}

// Ends the caller's hold on its own ink and puts the table's ink in its place. INK_release raises
// for a registered ink, so the holder's ink must be unregistered unless it is the found one. An
// ink with INK_IMAGE is not released here.
void ReleaseHolder(INK** holder, INK* found) {
  if (*holder != found && !((*holder)->state & INK_IMAGE)) INK_release(holder);
  *holder = found;
}

// Process inks come first, then inks of a book, then inks without one. Within the first group
// Precedes orders by process index, within the other two by name without regard to case.
int SortRank(const INK* a) {
  if (INK_process_index(a, 0)) return 0;
  return a->book ? 1 : 2;
}

// 1 when r sorts before p.
bool Precedes(const INK* r, const INK* p) {
  const int rr = SortRank(r), rp = SortRank(p);
  if (rr != rp) return rr < rp;
  if (rr == 0) return INK_process_index(r, 0) < INK_process_index(p, 0);
  return strcasecmp(r->name, p->name) < 0;
}

}  // namespace

INKDB* INKDB_table() { return gTable; }
int INKDB_trace_level() { return gTraceLevel; }

// A second call keeps the existing table and its inks and only refreshes the derived state. The
// lists must exist before INKDB_renumber runs, because it walks the active one.
void INKDB_init() {
  if (!gTable) {
    gTable = static_cast<INKDB*>(KRN_calloc(sizeof(INKDB)));
    gTable->active = KLIST_new();
    gTable->inactive = KLIST_new();
  }
  gTable->changed = 1;
  INKDB_renumber(nullptr);
  SEP_invalidate();
  SEP_reset();
  const char* env = std::getenv("QUOR_IDB_DEBUG");
  gTraceLevel = env && *env ? std::atoi(env) : 0;
  INK_set_trace_level(gTraceLevel);
  add_standing_message_handler(183, &OnMarksInvalid, 7);
  for (int m : {111, 174, 209}) add_standing_message_handler(m, &OnMarksInvalid);
}

void INKDB_clear() {
  if (!gTable) return;
  // The set holds bare addresses of inks that are freed below, so it is emptied before any of them
  // goes.
  gEarlierInks.clear();
  SEP_exit();  // the separation records hold the inks about to go
  for (KLIST* list : {gTable->active, gTable->inactive})
    ForInks(list, [&](INK* ink) {
      // The ink leaves its list and loses its owner and registration bits before it is freed, so
      // that neither list links to freed memory. ForInks works on a copy, which is what makes
      // removing during the walk possible.
      KLIST_remove(list, ink);
      ink->owner = nullptr;
      ink->state &= ~(INK_REGISTERED | INK_ACTIVE);
      INK_free(&ink);
      return true;
    });
  INKDB_changed_quick();
}

// INKDB_clear needs the table and both lists, so it runs before they are freed. Setting the
// pointer to null afterwards lets a later INKDB_init build a new table.
void INKDB_exit() {
  if (!gTable) return;
  INKDB_clear();
  KLIST_free(&gTable->active);
  KLIST_free(&gTable->inactive);
  KRN_free(gTable, sizeof(INKDB));
  gTable = nullptr;
}

// Any number of changes since the last flush end in a single message 135. With no change pending
// nothing is sent.
void INKDB_flush_changed() {
  if (!gTable || !gTable->changed) return;
  send_message(135);
  gTable->changed = 0;
}

// Takes in an unregistered ink, which the table then owns, or moves an inactive one over; an ink
// that is already active raises. List, owner and state are all set before INKDB_changed, so
// receivers of message 200 see a fully registered ink. The palette paint is added last.
void INKDB_activate(INK* ink) {
  if (ink->state & INK_REGISTERED) {
    if (ink->state & INK_ACTIVE) Fatal(__LINE__);
    KLIST_remove(gTable->inactive, ink);
  }
  ink->dup_index = SmallestDup(ink, true);
  INK_apply_defaults(ink);
  KLIST_append(gTable->active, ink);
  ink->owner = gTable;
  ink->state |= INK_REGISTERED | INK_ACTIVE;
  INKDB_changed(ink);
  PTB_add_ink_palette(ink);
}

void INKDB_reactivate(INK* ink) {
  if (!(ink->state & INK_REGISTERED)) Fatal(__LINE__);
  if (!(ink->state & INK_ACTIVE)) INKDB_activate(ink);
}

// The active list does not change, so nothing is renumbered or announced and the separations stay
// valid. The ink must be unregistered; the table owns it afterwards, and the result is its palette
// paint.
PAINT_HANDLE* INKDB_add_inactive(INK* ink) {
  if (ink->state & INK_REGISTERED) Fatal(__LINE__);
  INK_apply_defaults(ink);
  KLIST_append(gTable->inactive, ink);
  ink->owner = gTable;
  ink->state = (ink->state | INK_REGISTERED) & ~INK_ACTIVE;
  return PTB_add_ink_palette(ink);
}

// Unlike INKDB_activate this numbers the ink among all active inks of its name, whatever their
// book, and neither adds a palette paint nor reports a change. The number holds until the next
// INKDB_renumber.
void INKDB_add_active_quiet(INK* ink) {
  if (ink->state & INK_REGISTERED) Fatal(__LINE__);
  ink->dup_index = SmallestDup(ink, false);
  INK_apply_defaults(ink);
  KLIST_append(gTable->active, ink);
  ink->owner = gTable;
  ink->state |= INK_REGISTERED | INK_ACTIVE;
}

// Frees nothing: the ink goes back to the caller as an unregistered one. An ink that is not in the
// active list is left as it is.
void INKDB_unlink_quiet(INK* ink) {
  if (!InList(gTable->active, ink)) return;
  KLIST_remove(gTable->active, ink);
  ink->state &= ~(INK_REGISTERED | INK_ACTIVE);
  ink->owner = nullptr;
}

// Consumes the holder's ink. Afterwards the holder points to the ink that stands for it in the
// table, and the one passed in may be gone, so callers must go on with the result and keep no
// older pointer. The searches run from strict to loose, and the ink itself is added only when all
// of them fail.
INK* INKDB_register(INK** holder) {
  INK* ink = *holder;
  if (!ink) return nullptr;
  if (ink->state & INK_REGISTERED) {
    if (!(ink->state & INK_ACTIVE)) INKDB_activate(ink);
    return ink;
  }
  // Active inks are searched before inactive ones, because waking an inactive ink while an equal
  // one is active would put two equal inks into the active list.
  if (INK* found = INKDB_find_active(ink)) {
    ReleaseHolder(holder, found);
    return found;
  }
  if (INK* found = INKDB_find_inactive(ink)) {
    ReleaseHolder(holder, found);
    INKDB_activate(found);
    return found;
  }
  // An equal ink of an earlier load is reused as it is, whatever its screen, type or method:
  // the load adds no numbered second ink of the same colour.
  if (gReuseEarlier)
    if (INK* earlier = FindEarlier(ink)) {
      if (gTraceLevel >= 2)
        KRN_print("MERGE INK %8X -> %8X\n", static_cast<unsigned>(ink->hdr.serial),
                  static_cast<unsigned>(earlier->hdr.serial));
      ReleaseHolder(holder, earlier);
      if (!(earlier->state & INK_ACTIVE)) INKDB_activate(earlier);
      return earlier;
    }
  // The result here is a new copy, not an ink of the table: it takes its fields from the equal
  // active ink but keeps the line screen, angle and dot shape of the given one. That is why it
  // still has to be activated.
  if (!ink->book)
    if (INK* copy = INKDB_find_equal_bookless(ink)) {
      ReleaseHolder(holder, copy);
      INKDB_activate(copy);
      return copy;
    }
  INKDB_activate(ink);
  return ink;
}

// Same contract for the holder as INKDB_register, with names compared in their short form. The
// looser searches for earlier and bookless inks are not made here.
INK* INKDB_register_short(INK** holder) {
  INK* ink = *holder;
  if (!ink) return nullptr;
  if (ink->state & INK_REGISTERED) {
    if (!(ink->state & INK_ACTIVE)) INKDB_activate(ink);
    return ink;
  }
  if (INK* found = INKDB_find_active_short(ink)) {
    ReleaseHolder(holder, found);
    return found;
  }
  if (INK* found = INKDB_find_inactive_short(ink)) {
    ReleaseHolder(holder, found);
    INKDB_activate(found);
    return found;
  }
  INKDB_activate(ink);
  return ink;
}

// The caller's ink is neither changed nor consumed; when no equal ink exists the table receives a
// copy of it.
INK* INKDB_register_copy(const INK* ink) {
  if (!ink) return nullptr;
  if (INK* found = INKDB_find_active(ink)) return found;
  if (INK* found = INKDB_find_inactive(ink)) {
    INKDB_activate(found);
    return found;
  }
  INK* copy = INK_copy(ink);
  INKDB_activate(copy);
  return copy;
}

// Differs from INKDB_register_copy in that an inactive match is returned without being activated,
// so the result may be an inactive ink.
INK* INKDB_find_or_add(const INK* ink) {
  if (INK* found = INKDB_find_active(ink)) return found;
  if (INK* found = INKDB_find_inactive(ink)) return found;
  INK* copy = INK_copy(ink);
  INKDB_activate(copy);
  return copy;
}

// Returns an array made with new[], which the caller deletes; entry i stands for inks[i] and is
// null where the input is null. All searches finish before anything is added, so two equal inputs
// without a match get a copy each.
INK** INKDB_register_array(int count, INK* const* inks) {
  INK** out = new INK*[static_cast<std::size_t>(count > 0 ? count : 1)]();
  INK* firstMatch = nullptr;
  std::vector<bool> matched(static_cast<std::size_t>(count > 0 ? count : 0), false);
  for (int i = 0; i < count; ++i) {
    INK* ink = inks[i];
    if (!ink) continue;
    // For the search the type is ignored and the ink's cached display colour is declared invalid.
    // Both are put back right after it, since the switch is process-wide and the ink belongs to
    // the caller.
    const int oldType = INK_set_compare_ignore_type(1);
    const std::uint32_t oldFlags = ink->colour_flags;
    ink->colour_flags &= ~INK_RGB_VALID;
    INK* found = INKDB_find_active(ink);
    if (!found) found = INKDB_find_inactive(ink);
    ink->colour_flags = oldFlags;
    INK_set_compare_ignore_type(oldType);
    if (found) {
      out[i] = found;
      matched[static_cast<std::size_t>(i)] = true;
      if (!firstMatch) firstMatch = found;
    }
  }
  // A second pass is needed because the first match may stand behind an unmatched ink. For inputs
  // A and B with only B in the table, the copy of A still takes B's lineature and dot shape; its
  // angle stays its own. The copies enter as inactive inks.
  for (int i = 0; i < count; ++i) {
    if (!inks[i] || matched[static_cast<std::size_t>(i)]) continue;
    INK* copy = INK_copy(inks[i]);
    if (firstMatch) {
      copy->lineature = firstMatch->lineature;
      copy->dot_shape = firstMatch->dot_shape;
    }
    INKDB_add_inactive(copy);
    out[i] = copy;
  }
  return out;
}

// The ink stays registered and owned by the table, so pointers to it remain valid and a later
// registration can find it again. It leaves the list before the renumbering, which closes the gap:
// of 0, 1 and 2 without the middle one, 0 and 1 remain. An already inactive ink is left alone.
void INKDB_deactivate(INK* ink) {
  if (!(ink->state & INK_REGISTERED)) Fatal(__LINE__);
  if (!(ink->state & INK_ACTIVE)) return;
  KLIST_remove(gTable->active, ink);
  gTable->changed = 1;
  INKDB_renumber(nullptr);
  SEP_invalidate();
  KLIST_append(gTable->inactive, ink);
  ink->state &= ~INK_ACTIVE;
}

void INKDB_deactivate_all() {
  ForInks(gTable->active, [](INK* ink) {
    INKDB_deactivate(ink);
    return true;
  });
}

// The position matters beyond the order itself: duplicate numbers follow the list order, so
// INKDB_changed numbers the inks again after the move.
void INKDB_move_to_front(INK* ink) {
  if (!(ink->state & INK_REGISTERED)) Fatal(__LINE__);
  KLIST_remove(gTable->active, ink);
  KLIST_prepend(gTable->active, ink);
  INKDB_changed(ink);
}

void INKDB_move_to_back(INK* ink) {
  if (!(ink->state & INK_REGISTERED)) Fatal(__LINE__);
  KLIST_remove(gTable->active, ink);
  KLIST_append(gTable->active, ink);
  INKDB_changed(ink);
}

void INKDB_place_after(INK* position, INK* ink) {
  if (!(ink->state & INK_REGISTERED)) Fatal(__LINE__);
  // Without this test the ink would be taken out of the list and then be missing as the anchor for
  // its own insertion.
  if (ink == position) return;
  KLIST_remove(gTable->active, ink);
  KLIST_insert_after(gTable->active, position, ink);
  INKDB_changed(ink);
}

// Bubbles inks forward until a pass moves none. Non-opaque inks go before opaque ones, and within
// each group Precedes decides. Take three book inks, Red, an opaque White and blue: the first pass
// gives Red, blue, White, the second blue, Red, White, and the third finds nothing to move.
void INKDB_sort() {
  bool movedAny = false;
  // Each pass moves at least one ink forward; n*n passes bound any order.
  const long limit = static_cast<long>(gTable->active->count) * gTable->active->count + 1;
  for (long pass = 0; pass < limit; ++pass) {
    bool moved = false;
    // Opaque inks at the very head of the list are passed over and keep their places; the sorting
    // starts at the first non-opaque ink. If all inks are opaque, p ends as null and nothing is
    // sorted.
    INK* p = static_cast<INK*>(gTable->active->first);
    while (p && INK_is_opaque(p)) p = p == gTable->active->last ? nullptr : p->next;
    while (p && p != gTable->active->last) {
      INK* r = p->next;
      const bool po = INK_is_opaque(p), ro = INK_is_opaque(r);
      if ((po && !ro) || (po == ro && Precedes(r, p))) {
        KLIST_remove(gTable->active, r);
        // p is kept after the move and compared with its new successor, so one pass can bring
        // several inks in front of it.
        KLIST_insert_before(gTable->active, p, r);
        moved = movedAny = true;
      } else {
        p = r;
      }
    }
    if (!moved) break;
  }
  if (movedAny) INKDB_changed_quick();
}

// Sets the flag that INKDB_flush_changed turns into message 135, but sends nothing itself. Callers
// changing many inks use this once at the end instead of INKDB_changed for each ink.
void INKDB_changed_quick() {
  gTable->changed = 1;
  INKDB_renumber(nullptr);
  SEP_invalidate();
}

void INKDB_changed(INK* ink) {
  INKDB_changed_quick();
  send_object_message(200, ink);
}

// Numbers the active inks that share the given ink's book and name in list order; the one with 0
// carries INK_FIRST_OF_NAME. Case is ignored, so Red, Blue, RED of one book become 0, 0, 1. With
// null all groups are numbered: -1 marks an ink as not reached yet, so each group is handled once.
void INKDB_renumber(INK* ink) {
  if (!ink) {
    ForInks(gTable->active, [](INK* i) {
      i->dup_index = -1;
      return true;
    });
    ForInks(gTable->active, [](INK* i) {
      if (i->dup_index == -1) INKDB_renumber(i);
      return true;
    });
    return;
  }
  int n = 0;
  ForInks(gTable->active, [&](INK* i) {
    if (i->book == ink->book && strcasecmp(i->name, ink->name) == 0) {
      i->dup_index = n;
      if (n == 0)
        i->state |= INK_FIRST_OF_NAME;
      else
        i->state &= ~INK_FIRST_OF_NAME;
      ++n;
    }
    return true;
  });
}

INK* INKDB_find_active(const INK* ink) {
  if (!gTable || !ink) return nullptr;
  // An ink that is already active in this table is its own answer, even if an equal one stands
  // before it in the list.
  if (IsActive(ink) && ink->owner == gTable) return const_cast<INK*>(ink);
  return Find(gTable->active, ink, 0);
}
INK* INKDB_find_active_short(const INK* ink) {
  if (!gTable || !ink) return nullptr;
  if (IsActive(ink) && ink->owner == gTable) return const_cast<INK*>(ink);
  return Find(gTable->active, ink, 1);
}
INK* INKDB_find_inactive(const INK* ink) { return gTable && ink ? Find(gTable->inactive, ink, 0) : nullptr; }
INK* INKDB_find_inactive_short(const INK* ink) { return gTable && ink ? Find(gTable->inactive, ink, 1) : nullptr; }

INK* INKDB_find_equal(const INK* ink) {
  if (!gTable || !ink) return nullptr;
  if (INK* same = INKDB_find_active(ink)) return same;
  INK* found = nullptr;
  ForInks(gTable->active, [&](INK* i) {
    if (INK_equal(i, ink)) found = i;
    return !found;
  });
  return found;
}

// Returns the previous setting so that uses can nest. An inner call with 1 answers 1 and keeps the
// remembered inks; restoring that 1 changes nothing, and only the outer call with 0 switches the
// reuse off and forgets them.
int INKDB_set_reuse_earlier(int on) {
  const int old = gReuseEarlier ? 1 : 0;
  if (on && gReuseEarlier) return old;  // the inks of the outer switch stay the earlier ones
  gReuseEarlier = on != 0;
  gEarlierInks.clear();
  if (gReuseEarlier && gTable)
    for (KLIST* list : {gTable->active, gTable->inactive})
      ForInks(list, [&](INK* i) {
        gEarlierInks.insert(i);
        return true;
      });
  return old;
}

// The result is a new unregistered copy that the caller must register or free, never an ink of the
// table. Only active inks are searched, with the loose comparison.
INK* INKDB_find_equal_bookless(const INK* ink) {
  if (ink->book) return nullptr;
  INK* found = nullptr;
  ForInks(gTable->active, [&](INK* i) {
    if (INK_equal(i, ink)) {
      found = i;
      return false;
    }
    return true;
  });
  if (!found) return nullptr;
  INK* copy = INK_copy(found);
  copy->lineature = ink->lineature;
  copy->angle = ink->angle;
  copy->dot_shape = ink->dot_shape;
  return copy;
}

INK* INKDB_get(int index) {
  if (!gTable || index < 0) return nullptr;
  int i = 0;
  for (void* r = gTable->active->first; r; r = static_cast<INK*>(r)->next) {
    if (i++ == index) return static_cast<INK*>(r);
    if (r == gTable->active->last) break;
  }
  return nullptr;
}

int INKDB_index_of(const INK* ink) { return gTable ? KLIST_index_of(gTable->active, const_cast<INK*>(ink)) : -1; }
int INKDB_count() { return gTable ? gTable->active->count : 0; }
int INKDB_inactive_count() { return gTable ? gTable->inactive->count : 0; }

// Counts the table, its two lists and the active inks; inactive inks are not included.
int INKDB_size() {
  if (!gTable) return 0;
  int n = static_cast<int>(sizeof(INKDB) + 2 * sizeof(KLIST));
  ForInks(gTable->active, [&](INK* i) {
    n += INK_size(i);
    return true;
  });
  return n;
}

void INKDB_iter_inks(KLIST_ITER* it) {
  if (gTable)
    KLIST_iter_first(it, gTable->active);
  else
    KLIST_iter_empty(it);
}

// Selects by the INK_IN_USE bit, which the marking functions here all share. The marks wanted must
// therefore be set just before, and another marking call replaces them.
void INKDB_iter_marked(KLIST_ITER* it) {
  if (!gTable) return KLIST_iter_empty(it);
  KLIST_iter_filtered(it, gTable->active, [](void* r) { return INK_is_in_use(static_cast<INK*>(r)); });
}

void INKDB_clear_marks() {
  if (gTable)
    ForInks(gTable->active, [](INK* i) {
      i->state &= ~INK_IN_USE;
      return true;
    });
}

// Asking for usage can change the table: when process inks are needed or requested,
// INKDB_for_process_inks activates or creates those that are missing.
void INKDB_mark_used(int with_process) {
  INKDB_clear_marks();
  OBJ* doc = KRN_current_document();
  const int needsProcess = doc ? OBJ_paint_usage_default(doc) : 0;
  if (needsProcess || with_process) INKDB_for_process_inks(&INK_mark_in_use);
}

void INKDB_mark_used_in(OBJ* object, int with_process) {
  INKDB_clear_marks();
  // The usage mode is a process-wide setting, so the old one is put back as soon as the walk is
  // done.
  const int old = OBJ_set_paint_usage_mode(3);
  const int needsProcess = object ? OBJ_paint_usage_basic(object) : 0;
  OBJ_set_paint_usage_mode(old);
  if (needsProcess || with_process) INKDB_for_process_inks(&INK_mark_in_use);
}

void INKDB_iter_used_inks(KLIST_ITER* it, int with_process) {
  INKDB_mark_used(with_process);
  INKDB_iter_marked(it);
}

void INKDB_iter_object_inks(KLIST_ITER* it, OBJ* object, int with_process) {
  INKDB_clear_marks();
  const int needsProcess = object ? OBJ_paint_usage_default(object) : 0;
  if (needsProcess || with_process) INKDB_for_process_inks(&INK_mark_in_use);
  INKDB_iter_marked(it);
}

void INKDB_iter_object_inks_no_registration(KLIST_ITER* it, OBJ* object, int with_process) {
  INKDB_clear_marks();
  const int needsProcess = object ? OBJ_paint_usage_basic(object) : 0;
  if (needsProcess || with_process) INKDB_for_process_inks(&INK_mark_in_use);
  INKDB_iter_marked(it);
}

int INKDB_count_marked() {
  int n = 0;
  if (gTable)
    ForInks(gTable->active, [&](INK* i) {
      n += INK_is_in_use(i);
      return true;
    });
  return n;
}

// Calls fn for the four process inks in the order C, M, Y, K. Each is looked for among the active
// inks, then among the inactive ones, which activates it, and is created if neither list has it. A
// null fn just makes sure that all four exist and are active.
void INKDB_for_process_inks(void (*fn)(INK*)) {
  // Without an ink table (the kernel not open) there are no process inks to find or make.
  if (!gTable) return;
  static const char* const kLetters[4] = {"C", "M", "Y", "K"};
  for (int k = 1; k <= 4; ++k) {
    INK* found = nullptr;
    ForInks(gTable->active, [&](INK* i) {
      if (INK_process_index(i, k)) found = i;
      return !found;
    });
    if (!found)
      ForInks(gTable->inactive, [&](INK* i) {
        if (INK_process_index(i, k)) found = i;
        return !found;
      });
    if (found && !(found->state & INK_ACTIVE)) INKDB_activate(found);
    if (!found) {
      found = INK_create_process(kLetters[k - 1]);
      INKDB_activate(found);
    }
    if (fn) fn(found);
  }
}

INK* INKDB_process_ink(const char* letter) {
  if (!letter) return nullptr;
  static const char* const kLetters[4] = {"C", "M", "Y", "K"};
  int k = 0;
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(letter, kLetters[i]) == 0) k = i + 1;
  if (!k) return nullptr;
  // The callback is a plain function pointer and cannot capture, so two statics carry the wanted
  // index and the address of the result. They are set anew on each call, because sOut points to a
  // local variable. As a side effect all four process inks exist afterwards, not just the one
  // asked for.
  INK* result = nullptr;
  static INK** sOut;
  sOut = &result;
  static int sWanted;
  sWanted = k;
  INKDB_for_process_inks([](INK* ink) {
    if (INK_process_index(ink, sWanted)) *sOut = ink;
  });
  return result;
}

void INKDB_invalidate_page_marks() { gMarksValid = false; }

void INKDB_refresh(OBJ* document, int flags) {
  (void)flags;
  if (!gTable || !document) return;
  INKDB_flush_changed();
  if (document == KRN_current_document()) {
    INKDB_invalidate_page_marks();
    INKDB_update_page_marks();
  }
  SEP_count();
}

void INKDB_refresh_usage(INKDB* table) {
  if (table && table == gTable) INKDB_refresh(KRN_current_document(), 0);
}

// Walks the page twice. INK_USED records the inks reached by the first walk, and INK_REG_ONLY
// those of them that the second walk, in usage mode 3, leaves unmarked. An ink reached by both has
// just INK_USED. The INK_IN_USE marks left behind are those of the second walk.
void INKDB_update_page_marks() {
  if (gMarksValid || !gTable) return;
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  const int ignore = TAG_name_id("QUOR.IgnoreInks");
  INKDB_clear_marks();
  if (page) OBJ_paint_usage_except(page, ignore);
  ForInks(gTable->active, [](INK* i) {
    if (INK_is_in_use(i))
      i->colour_flags |= INK_USED;
    else
      i->colour_flags &= ~INK_USED;
    return true;
  });
  const int old = OBJ_set_paint_usage_mode(3);
  INKDB_clear_marks();
  const int needsProcess = page ? OBJ_paint_usage_except(page, ignore) : 0;
  OBJ_set_paint_usage_mode(old);
  if (needsProcess) INKDB_for_process_inks(&INK_mark_in_use);
  ForInks(gTable->active, [](INK* i) {
    if ((i->colour_flags & INK_USED) && !INK_is_in_use(i))
      i->colour_flags |= INK_REG_ONLY;
    else
      i->colour_flags &= ~INK_REG_ONLY;
    return true;
  });
  gMarksValid = true;
}

namespace {

// Callback for OBJ_for_all; data points to two inks, the old one and its replacement. Attributes
// without a paint reference, or with an empty one, are passed over.
int ReplaceInObject(OBJ* o, void* data) {
  INK** pair = static_cast<INK**>(data);
  for (ATTR* a = o->attributes; a; a = a->next)
    if (PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint && r->paint->paint)
      PAI_handle_replace_ink(r->paint, pair[0], pair[1]);
  return 1;
}

// The paints in the document's ink slots that are not registration paints keep their inks in
// use; the inks' own full-tint palette paints do not.
void MarkSlotPaintInks() {
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r)) {
    PAINT_HANDLE* h = static_cast<PAINT_HANDLE*>(r);
    if (h->paint && !PAI_handle_has_level(h)) PAI_handle_mark_inks_used(h);
  }
}

// Steps through the palette directly instead of a copy, so fn may change the inks of a paint but
// should not add or remove palette paints.
template <class Fn>
void ForPaletteSolids(Fn fn) {
  KLIST_ITER it;
  PTB_iter_palette_paints(&it);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r)) {
    PAINT_HANDLE* h = static_cast<PAINT_HANDLE*>(r);
    if (h->paint && PAI_is_solid(h->paint)) fn(h->paint, h);
  }
}

// Bounded depth: a reference cycle through definitions or dynamic contents must not recurse
// without end.
constexpr int kMaxWalkDepth = 256;

// With channels, an object with channel paints also has the library contents of its vignette
// channel paints (type-22 geometry) walked: the overprint walk reaches the paints they hold.
template <class Mark>
void WalkAttributePaints(OBJ* o, int depth, Mark mark, bool channels = false) {
  if (!o || depth > kMaxWalkDepth) return;
  // An object with attributes of its own is judged by them alone and its children are not visited;
  // the walk goes down into an object only where it has none.
  if (OBJ_accepts_attributes(o) && o->attributes) {
    for (ATTR* a = o->attributes; a; a = a->next)
      if (PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint && r->paint->paint) mark(r);
  } else if (!OBJ_is_leaf(o)) {
    for (OBJ* c = OBJ_first_child(o); c; c = c->next) WalkAttributePaints(c, depth + 1, mark, channels);
  }
  if (channels && KRN_classes.ctobj && OBJ_class(o) == KRN_classes.ctobj && CTOBJ_has_channel_paints(o))
    for (int i = 0; i < CTOBJ_of(o)->channel_count; ++i)
      if (PAINT* v = PAI_handle_vignette(CTOBJ_get_channel_paint(o, i)))
        if (const VIG* g = VIGPAI_of(v)->geometry; g && g->VigGeoType == 22)
          WalkAttributePaints(VIG_get_library_contents(g), depth + 1, mark, channels);
  // Definitions and dynamic contents are not children, so they are followed separately, even for
  // an object whose own attributes were marked above.
  if (KRN_classes.refobj && OBJ_class(o) == KRN_classes.refobj)
    WalkAttributePaints(REFOBJ_of(o)->definition, depth + 1, mark, channels);
  if (KRN_classes.dynobj && OBJ_class(o) == KRN_classes.dynobj)
    WalkAttributePaints(reinterpret_cast<DYNOBJ*>(o)->content, depth + 1, mark, channels);
}

// The content refresh of the pruning: classes with one regenerate their contents (a CT object
// only when its image is not analysed yet); channel paints mark their inks in use.
int RefreshContents(OBJ* o, void*) {
  OBJ_GCLASS* cls = OBJ_class(o);
  const bool ct = KRN_classes.ctobj && cls == KRN_classes.ctobj;
  if (cls->regenerate) {
    OBJ* def = ct ? CTOBJ_of(o)->definition : nullptr;
    // A CT object is skipped only when it has a definition that is already analysed. Without a
    // definition it is regenerated like objects of the other classes.
    if (!ct || !def || !CTDEF_of(def)->analysed) OBJ_regenerate(o, 0);
  }
  if (ct && CTOBJ_has_channel_paints(o))
    for (int i = 0; i < CTOBJ_of(o)->channel_count; ++i)
      if (PAINT_HANDLE* h = CTOBJ_get_channel_paint(o, i); h && h->paint) PAI_handle_mark_inks_used(h);
  return 1;
}

}  // namespace

// Adds to the used marks of the paints and does not clear them, so PTB_clear_used has to run
// first, as INKDB_prune_paints does.
void INKDB_mark_overprint_paints(OBJ* object) {
  WalkAttributePaints(
      object, 0,
      [](PAINTREF* r) {
        if (r->flags & PAINTREF_OVERPRINT) PAI_mark_used_chain(r->paint);
      },
      true);
}

// A reference counts as knocking out when it has any blend bit set or does not overprint. One that
// overprints and also blends is therefore marked here as well as by INKDB_mark_overprint_paints.
void INKDB_mark_knockout_paints(OBJ* object) {
  WalkAttributePaints(object, 0, [](PAINTREF* r) {
    if ((r->flags & PAINTREF_BLEND_MASK) != 0 || !(r->flags & PAINTREF_OVERPRINT)) PAI_mark_used_chain(r->paint);
  });
}

// The caller frees the array with PTRA_delete; the inks in it stay the table's. Without a document
// no ink is marked, so all active inks are returned. The walk's INK_IN_USE marks remain set.
PTRA* INKDB_inks_outside_registration(OBJ* document) {
  PTRA* out = PTRA_new(8);
  if (!gTable) return out;
  INKDB_clear_marks();
  if (document) INKDB_mark_used_in(document, 0);
  ForInks(gTable->active, [&](INK* i) {
    if (!INK_is_in_use(i)) PTRA_push(out, i);
    return true;
  });
  return out;
}

// Works in a fixed order: drop zero tints that have no effect, find the inks in use, merge the
// unused inks of each separation into a used one, then strip what is left unused from the palette
// solids. INK_IN_USE changes its meaning between these steps, so moving one changes the result of
// the next.
void INKDB_prune_paints() {
  if (!gTable) return;
  OBJ* doc = KRN_current_document();
  // Palette paints not used with overprint lose their zero-tint entries: a zero tint knocks
  // out only when the paint overprints.
  PTB_clear_used();
  if (doc) INKDB_mark_overprint_paints(doc);
  ForPaletteSolids([](PAINT* p, PAINT_HANDLE*) {
    if (p->flags & PAI_USED) return;
    bool lost = false;
    // Goes backwards because removing an ink shifts the entries behind it.
    for (int i = SOLID_ink_count(p) - 1; i >= 0; --i) {
      SOLID_ENTRY* e = SOLID_entry(p, i);
      if (e->tint == 0.0) {
        SOLID_remove_ink(p, e->ink);
        lost = true;
      }
    }
    if (lost && SOLID_is_registration(p)) SOLID_set_registration(p, 0);
  });
  // Must be collected before the marks are cleared and rebuilt below, since this call uses the
  // same INK_IN_USE bits for its own walk.
  PTRA* regonly = INKDB_inks_outside_registration(doc);
  // In use: every ink with a non-zero tint in a palette paint.
  INKDB_clear_marks();
  ForPaletteSolids([](PAINT* p, PAINT_HANDLE*) {
    for (int i = 0; i < SOLID_ink_count(p); ++i)
      if (SOLID_ENTRY* e = SOLID_entry(p, i); e->tint != 0.0) INK_mark_in_use(e->ink);
  });
  // Object contents are brought up to date first, and the inks of channel paints count.
  if (doc) OBJ_for_all(&RefreshContents, doc, nullptr);
  // These inks count as unused for the merging, so none of them can become the keeper of a
  // separation. They are marked again afterwards, which protects them from the final stripping.
  for (int i = 0; i < PTRA_count(regonly); ++i) static_cast<INK*>(PTRA_get(regonly, i))->state &= ~INK_IN_USE;
  std::vector<INK*> used;
  ForInks(gTable->active, [&](INK* i) {
    if (INK_is_in_use(i)) used.push_back(i);
    return true;
  });
  // The unused inks of a separation (the merged one of mode 0) give way to its first used
  // ink in every palette paint.
  const int oldMode = SEP_set_mode(0);
  // The merging runs only if mode 0 has really been set.
  if (SEP_get_mode() == 0) {
    for (int k = 0; k < SEP_count_mode(0); ++k) {
      SEP_RECORD* sep = SEP_get(k, 0);
      if (!sep) continue;
      INK* keeper = nullptr;
      std::vector<INK*> unused;
      for (int i = 0; i < PTRA_count(sep->inks); ++i) {
        INK* ink = static_cast<INK*>(PTRA_get(sep->inks, i));
        if (!ink) continue;
        if (!INK_is_in_use(ink))
          unused.push_back(ink);
        else if (!keeper)
          keeper = ink;
      }
      // A separation without any used ink is left alone. Where it holds A, B, C and D with B and C
      // in use, A and D are replaced by B, while C stays as it is.
      if (!keeper) continue;
      for (INK* ink : unused) {
        KLIST_ITER it;
        PTB_iter_palette_paints(&it);
        for (void* r = nullptr; KLIST_iter_next(&it, &r);)
          if (auto* h = static_cast<PAINT_HANDLE*>(r); h->paint) PAI_handle_replace_ink(h, ink, keeper);
      }
    }
  }
  SEP_set_mode(oldMode);
  for (INK* i : used) INK_mark_in_use(i);
  for (int i = 0; i < PTRA_count(regonly); ++i) INK_mark_in_use(static_cast<INK*>(PTRA_get(regonly, i)));
  PTRA_delete(&regonly);
  ForPaletteSolids([](PAINT* p, PAINT_HANDLE*) {
    for (int i = SOLID_ink_count(p) - 1; i >= 0; --i) {
      INK* ink = SOLID_entry(p, i)->ink;
      // INK_KEPT protects an ink from being stripped even when nothing uses it.
      if (!INK_is_in_use(ink) && !(ink->state & INK_KEPT)) SOLID_remove_ink(p, ink);
    }
  });
}

// Changes references only: the old ink stays in its list, and callers that want it gone deactivate
// it themselves. Without a current document just the walk over the objects is left out.
void INKDB_replace_ink_everywhere(INK* old_ink, INK* new_ink) {
  PTB_replace_ink(old_ink, new_ink);
  INK* pair[2] = {old_ink, new_ink};
  if (OBJ* doc = KRN_current_document()) OBJ_for_all(&ReplaceInObject, doc, pair);
  // The CT images' inks and the placed files' ink maps follow.
  CT_replace_ink(old_ink, new_ink);
  XLIB_replace_ink_all(old_ink, new_ink);
}

// Relies on INK_IN_USE being up to date, since every unmarked active ink goes. The inks are
// deactivated and not freed, so a later registration can bring them back.
void INKDB_remove_unused() {
  ForInks(gTable->active, [](INK* ink) {
    if (INK_is_in_use(ink)) return true;
    PTB_remove_ink(ink);
    INKDB_deactivate(ink);
    return true;
  });
}

// INK_IN_USE serves here as a mark for inks not merged away. All start with it, and an ink
// replaced by an equal one earlier in the list loses it and is skipped from then on. Types are
// ignored in the comparison. Deactivating the replaced inks is left to the clean-up that follows.
void INKDB_merge_duplicates() {
  ForInks(gTable->active, [](INK* i) {
    INK_mark_in_use(i);
    return true;
  });
  const int oldType = INK_set_compare_ignore_type(1);
  std::vector<INK*> inks;
  ForInks(gTable->active, [&](INK* i) {
    inks.push_back(i);
    return true;
  });
  for (std::size_t x = 0; x < inks.size(); ++x) {
    if (!INK_is_in_use(inks[x])) continue;
    for (std::size_t r = x + 1; r < inks.size(); ++r) {
      if (!INK_is_in_use(inks[r]) || !INK_equal_full(inks[x], inks[r])) continue;
      INKDB_replace_ink_everywhere(inks[r], inks[x]);
      inks[r]->state &= ~INK_IN_USE;
    }
  }
  INK_set_compare_ignore_type(oldType);
}

// The first of several equal inks keeps its name and the others get a number from 1 on, so three
// inks Gold become Gold, Gold 1 and Gold 2. Inks already renamed are skipped, so none is numbered
// twice.
void INKDB_name_duplicates() {
  const int oldType = INK_set_compare_ignore_type(1);
  std::vector<INK*> inks;
  ForInks(gTable->active, [&](INK* i) {
    inks.push_back(i);
    return true;
  });
  std::vector<bool> renamed(inks.size(), false);
  for (std::size_t x = 0; x < inks.size(); ++x) {
    if (renamed[x]) continue;
    int count = 0;
    for (std::size_t r = x + 1; r < inks.size(); ++r) {
      if (renamed[r] || !INK_equal_full(inks[x], inks[r])) continue;
      char name[300];
      std::snprintf(name, sizeof name, "%s %d", inks[x]->name, ++count);
      INK_copy_name(inks[r]->name, name, 0);
      // The new name now tells the ink apart, so its duplicate number starts again at 0.
      inks[r]->dup_index = 0;
      renamed[r] = true;
    }
  }
  INK_set_compare_ignore_type(oldType);
}

void INKDB_cleanup(int merge) {
  if (!gTable) return;
  INKDB_prune_paints();
  // The pruning leaves marks of its own behind, so usage is determined afresh before
  // INKDB_remove_unused acts on it.
  INKDB_clear_marks();
  OBJ* doc = KRN_current_document();
  const int ignore = TAG_name_id("QUOR.IgnoreInks");
  int needsProcess = doc ? OBJ_paint_usage_except(doc, ignore) : 0;
  if (!needsProcess && doc && DOC_of(doc)->containers[1])
    needsProcess = OBJ_paint_usage_except(DOC_of(doc)->containers[1], ignore);
  if (needsProcess) INKDB_for_process_inks(&INK_mark_in_use);
  MarkSlotPaintInks();
  INKDB_remove_unused();
  // A merge ends with a clean-up of its own (its own message 135); this pass reports too.
  if (merge) {
    INKDB_merge_duplicates();
    // After the merging nothing found by the replacement refers to the duplicates any more, so
    // this second pass can deactivate them as unused. It passes 0, so the recursion is one level
    // deep.
    INKDB_cleanup(0);
  } else {
    INKDB_name_duplicates();
  }
  send_message(135);
}

void INKDB_iter_paint_inks(KLIST_ITER* it, PAINT_HANDLE* paint) {
  INKDB_clear_marks();
  if (paint && paint->paint) PAI_handle_mark_inks_used(paint);
  INKDB_iter_marked(it);
}

int INKDB_count_paint_inks(PAINT_HANDLE* paint) {
  INKDB_clear_marks();
  if (paint && paint->paint) PAI_handle_mark_inks_used(paint);
  return INKDB_count_marked();
}

// Returns the number of inks replaced. Inks registered on the way are not visited themselves,
// because the walk uses a copy of the list.
int INKDB_move_book_inks(INKBOOK* old_book, INKBOOK* new_book) {
  int moved = 0;
  ForInks(gTable->active, [&](INK* ink) {
    if (ink->book != old_book) return true;
    // The change of book is tried on a copy, so an ink that the new book does not accept stays
    // exactly as it was.
    INK* c = INK_copy(ink);
    if (!INK_set_book(c, new_book)) {
      INK_release(&c);
      return true;
    }
    INK* r = INKDB_register(&c);
    if (r == ink) return true;
    // Keeps the ink's place in the order. This has to come before the deactivation, because the
    // old ink is the anchor and must still be in the active list.
    INKDB_place_after(ink, r);
    INKDB_replace_ink_everywhere(ink, r);
    PTB_remove_ink(ink);
    INKDB_deactivate(ink);
    ++moved;
    return true;
  });
  return moved;
}

// The suffix is appended to each family's prefix to name the target: u gives wqz1000u, tqbsu and
// jyxu, and inks of the c and m books move there. A family whose target book is not found is
// skipped while the others still switch. The result is the total of inks replaced.
int INKDB_switch_standard_books(const char* suffix) {
  if (!suffix) return 0;
  static const struct {
    const char* prefix;
    const char* const books[3];
  } kFamilies[] = {{"wqz1000", {"wqz1000c", "wqz1000u", "wqz1000m"}},
                   {"tqbs", {"tqbsc", "tqbsu", nullptr}},
                   {"jyx", {"jyxc", "jyxu", nullptr}}};
  int total = 0;
  for (const auto& f : kFamilies) {
    char target[32];
    std::snprintf(target, sizeof target, "%s%s", f.prefix, suffix);
    INKBOOK* to = INKBOOK_find(target);
    if (!to) continue;
    for (const char* b : f.books) {
      if (!b) continue;
      INKBOOK* from = INKBOOK_find(b);
      if (from && from != to) total += INKDB_move_book_inks(from, to);
    }
  }
  return total;
}

void INKDB_print() {
  KRN_print("--- ACTIVE INKS\n");
  if (gTable)
    ForInks(gTable->active, [](INK* i) {
      KRN_print("  ");
      INK_print(i);
      return true;
    });
  KRN_print("--- INACTIVE INKS\n");
  if (gTable)
    ForInks(gTable->inactive, [](INK* i) {
      KRN_print("  ");
      INK_print(i);
      return true;
    });
  KRN_print("---\n");
}
