// Prioritised handler lists: the ordered handler functions of one kernel message number. Live
// entries run by falling priority (10 first, 0 last), equal priorities in registration order,
// except that a priority-10 registration goes before every live entry and a priority-0
// registration after every live entry. Handlers may add and remove entries while their list is
// being called: a removed entry is only marked until no call of the list runs any more, and an
// entry added behind the current position is called by the running call.
#pragma once

#include <cstdint>

#include "containers/sgenlist.h"

// A handler gets the call's argument: null, the integer (as intptr_t) or the pointer.
typedef void (*HANDLER_FN)(void* argument);

struct HANDLER_ENTRY {
  HANDLER_ENTRY* previous;  // the generic list's links
  HANDLER_ENTRY* next;
  std::uint16_t priority;  // 0 to 10 in use
  std::uint16_t flags;     // bit 0: removed
  HANDLER_FN handler;
};

struct HANDLER_LIST {
  SGL* entries;         // HANDLER_ENTRY records in calling order
  std::uint16_t busy;   // calls in progress over this list
  std::uint16_t flags;  // bit 0: the list holds entries marked removed
};

HANDLER_LIST* HANDLER_LIST_new();
// 1 when added; 0 when the function already is a live entry ("adding the same handler twice!"
// on the kernel's error output). Priorities 10 and 0 meeting an entry of the same priority at
// their end print "handler priority conflict" and still go first or last.
int HANDLER_LIST_add(HANDLER_LIST* list, HANDLER_FN handler, int priority);
// Marks the first live entry of the function removed; true when there was one.
bool HANDLER_LIST_remove(HANDLER_LIST* list, HANDLER_FN handler);
// Calls every live entry in order; a null list does nothing.
void HANDLER_LIST_call(HANDLER_LIST* list);
void HANDLER_LIST_call_int(HANDLER_LIST* list, std::int32_t value);
void HANDLER_LIST_call_ptr(HANDLER_LIST* list, void* pointer);
// Frees the entries and the record and clears the pointer (not while the list is being called).
void HANDLER_LIST_free(HANDLER_LIST** list);
// Live entries; whether the function is one (diagnostics and the message table).
int HANDLER_LIST_count(const HANDLER_LIST* list);
bool HANDLER_LIST_contains(const HANDLER_LIST* list, HANDLER_FN handler);
// True when the list has no entry at all, marked ones included, and no call runs over it: the
// message table may free it.
bool HANDLER_LIST_is_unused(const HANDLER_LIST* list);
