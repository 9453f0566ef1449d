// Kernel record lists (KLIST): intrusive doubly linked lists of kernel records whose two
// links follow right after the kernel record header; open or closed into a ring. The list is
// itself a kernel record and never owns its records.
#pragma once

#include <cstdint>

#include "model/superclass.h"

// The links a listed record carries after its header.
struct KLIST_LINKED {
  KREC hdr;
  KLIST_LINKED* prev;
  KLIST_LINKED* next;
};

struct KLIST {
  KREC hdr;
  void* first;
  void* last;
  std::int32_t count;
  std::int32_t circular;
  // Advanced by every change of the list's membership or order, so that an index kept beside
  // the list (the paint table's) can tell that it no longer describes it.
  std::uint32_t stamp;
};

struct KLIST_ITER {
  void* current;
  void* next;
  void* stop;
  std::int32_t forward;
  int (*filter)(void*);
};

KLIST* KLIST_new();
void KLIST_append(KLIST* list, void* record);
void KLIST_prepend(KLIST* list, void* record);
void KLIST_insert_after(KLIST* list, void* position, void* record);
void KLIST_insert_before(KLIST* list, void* position, void* record);
void KLIST_remove(KLIST* list, void* record);
int KLIST_index_of(KLIST* list, void* record);
int KLIST_size(KLIST* list, int (*size)(void*));
void KLIST_make_circular(KLIST* list);
void KLIST_iter_first(KLIST_ITER* it, KLIST* list);
void KLIST_iter_filtered(KLIST_ITER* it, KLIST* list, int (*filter)(void*));
void KLIST_iter_empty(KLIST_ITER* it);
int KLIST_iter_next(KLIST_ITER* it, void** out);
void KLIST_clear(KLIST* list, void (*free_record)(void**));
KLIST* KLIST_copy(KLIST* list, void* (*copy)(void*));
void KLIST_delete(KLIST** list, void (*free_record)(void**));
void KLIST_free(KLIST** list);
