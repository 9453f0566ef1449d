// Prioritised handler lists.
#include "tools/handler_list.h"

#include "reuse/reuse_msg.h"

namespace {

// Keeps handler functions ordered by priority and lets them change their own list while it is
// being called. Removal marks an entry and sets the same bit on the list; Purge, reached from
// adding, removing and the end of a call, unlinks marked entries once busy is back at zero. Calls
// and lookups skip marked entries through Live, so a removed handler stops counting at once
// although its record stays linked.
constexpr std::uint16_t kRemoved = 1;

HANDLER_ENTRY* First(const HANDLER_LIST* list) { return static_cast<HANDLER_ENTRY*>(list->entries->first); }

bool Live(const HANDLER_ENTRY* e) { return (e->flags & kRemoved) == 0; }

void FreeEntry(void** e) {
  delete static_cast<HANDLER_ENTRY*>(*e);
  *e = nullptr;
}

// Unlinks and frees the removed entries, unless a call over the list still runs.
void Purge(HANDLER_LIST* list) {
  // A running walk still holds a pointer to one of the entries, so nothing may be freed until busy
  // is zero; the list's own bit spares a walk when nothing is marked.
  if (list->busy || !(list->flags & kRemoved)) return;
  for (HANDLER_ENTRY* e = First(list); e;) {
    HANDLER_ENTRY* next = e->next;
    if (!Live(e)) {
      SGL_remove(list->entries, e);
      delete e;
    }
    e = next;
  }
  list->flags = static_cast<std::uint16_t>(list->flags & ~kRemoved);
}

// The walk of a call: the next link is read after the handler returns, so an entry the handler
// added behind the current one is reached; entries are only marked while the list is busy, so
// the current entry's links stay valid.
void Call(HANDLER_LIST* list, void* argument) {
  if (!list) return;
  struct Busy {
    HANDLER_LIST* list;
    // A handler may call its own list again, hence a count: the inner call takes busy from 2 to 1
    // and purges nothing, the outer one takes it to 0 and purges. The destructor also runs when a
    // handler throws.
    explicit Busy(HANDLER_LIST* l) : list(l) { ++list->busy; }
    ~Busy() {
      --list->busy;
      Purge(list);
    }
  } busy(list);
  for (HANDLER_ENTRY* e = First(list); e; e = e->next)
    if (Live(e)) e->handler(argument);
}

}  // namespace

HANDLER_LIST* HANDLER_LIST_new() { return new HANDLER_LIST{SGL_new(), 0, 0}; }

int HANDLER_LIST_add(HANDLER_LIST* list, HANDLER_FN handler, int priority) {
  if (!list || !handler) return 0;
  Purge(list);
  HANDLER_ENTRY* firstLive = nullptr;
  HANDLER_ENTRY* lastLive = nullptr;
  for (HANDLER_ENTRY* e = First(list); e; e = e->next) {
    if (!Live(e)) continue;
    // Only live entries count as duplicates, so a handler can remove and add itself again within
    // one call.
    if (e->handler == handler) {
      KRN_error_print("adding the same handler twice!\n");
      return 0;
    }
    if (!firstLive) firstLive = e;
    lastLive = e;
  }
  const auto p = static_cast<std::uint16_t>(priority);
  auto* entry = new HANDLER_ENTRY{nullptr, nullptr, p, 0, handler};
  // With no live entry to go before, a priority of 10 falls through to the general walk below.
  if (p == 10 && firstLive) {
    if (firstLive->priority == 10) KRN_error_print("handler priority conflict\n");
    SGL_insert_before(list->entries, firstLive, entry);
    return 1;
  }
  if (p == 0 && lastLive) {
    if (lastLive->priority == 0) KRN_error_print("handler priority conflict\n");
    SGL_insert_after(list->entries, lastLive, entry);
    return 1;
  }
  // Before the first entry of lower priority, counting marked entries too.
  HANDLER_ENTRY* at = First(list);
  while (at && at->priority >= p) at = at->next;
  // With priorities 10, 5, 5, 0 and p = 5 the walk stops at the 0, so the new entry follows the
  // older fives.
  if (at)
    SGL_insert_before(list->entries, at, entry);
  else
    SGL_append(list->entries, entry);
  return 1;
}

bool HANDLER_LIST_remove(HANDLER_LIST* list, HANDLER_FN handler) {
  if (!list) return false;
  for (HANDLER_ENTRY* e = First(list); e; e = e->next) {
    if (Live(e) && e->handler == handler) {
      e->flags |= kRemoved;
      list->flags |= kRemoved;
      Purge(list);
      return true;
    }
  }
  return false;
}

void HANDLER_LIST_call(HANDLER_LIST* list) { Call(list, nullptr); }

void HANDLER_LIST_call_int(HANDLER_LIST* list, std::int32_t value) {
  // Widening through intptr_t keeps the sign, so -1 survives the reverse cast in the handler; 0
  // arrives as null, just as from HANDLER_LIST_call.
  Call(list, reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

void HANDLER_LIST_call_ptr(HANDLER_LIST* list, void* pointer) { Call(list, pointer); }

void HANDLER_LIST_free(HANDLER_LIST** list) {
  if (!list || !*list) return;
  SGL_delete(&(*list)->entries, &FreeEntry);
  delete *list;
  *list = nullptr;
}

int HANDLER_LIST_count(const HANDLER_LIST* list) {
  int n = 0;
  if (list)
    for (const HANDLER_ENTRY* e = First(list); e; e = e->next) n += Live(e) ? 1 : 0;
  return n;
}

bool HANDLER_LIST_contains(const HANDLER_LIST* list, HANDLER_FN handler) {
  if (list)
    for (const HANDLER_ENTRY* e = First(list); e; e = e->next)
      if (Live(e) && e->handler == handler) return true;
  return false;
}

bool HANDLER_LIST_is_unused(const HANDLER_LIST* list) {
  // Stricter than a live count of 0: when a handler removes the last entry during a call, the
  // marked record keeps this false until the purge.
  return !list || (!list->busy && SGL_count(list->entries) == 0);
}
