// The transaction logger: the kernel's undo. Changes are logged as transactions carrying
// their own class (free, invert, print, size); undo steps are separated by status marks.
// At most 1000 transactions are kept, never fewer than 5 undo steps. Logging is off until a
// caller switches it on; it is off while transactions are inverted or freed.
#pragma once

#include <cstdint>

#include "compositing/logmark.h"  // the status marks that separate the undo steps

struct LOG_TRANSACTION;

struct LOG_CLASS {
  void (*free)(LOG_TRANSACTION** transaction);
  void (*invert)(LOG_TRANSACTION* transaction);
  void (*print)(LOG_TRANSACTION* transaction);
  int (*size)(LOG_TRANSACTION* transaction);
  void* unused[3];
};

struct LOG_TRANSACTION {
  LOG_TRANSACTION* previous;
  LOG_TRANSACTION* next;
  LOG_CLASS* cls;
  // kind-specific data follows
};

constexpr int kLOGGER_MaxTransactions = 1000;
constexpr int kLOGGER_MinMarks = 5;

LOG_CLASS* LOGGER_new_class();
// Takes the transaction over; raises 4297 when logging is off.
void LOGGER_add(LOG_TRANSACTION* transaction);
void LOGGER_undo();
int LOGGER_undo_if_pending();
int LOGGER_active(int mark_modified);
int LOGGER_is_modified();
void LOGGER_clear_modified();
int LOGGER_is_undoing();
int LOGGER_is_busy();
LOG_TRANSACTION* LOGGER_current();
int LOGGER_set_enabled(int on);
void LOGGER_restore_enabled();
void LOGGER_clear();
// Other names of the logger's switches and its modified flag.
inline void LOG_clear() { LOGGER_clear(); }
inline void LOG_clear_modified() { LOGGER_clear_modified(); }
inline int LOG_is_modified() { return LOGGER_is_modified(); }
inline int LOG_set_enabled(int on) { return LOGGER_set_enabled(on); }
void LOGGER_init_hooks();
void* LOGGER_add_hook(void (*hook)());
int LOGGER_has_hook(void (*hook)());
// Transactions logged and marks among them (diagnostics and tests).
int LOGGER_count();
int LOGGER_mark_count();

// Other names of these operations used by callers.
inline int LOGGER_is_recording() { return LOGGER_active(0); }
// With 1 the change is first marked (document flag 0x2, message 197), as LOGGER_active does.
inline int LOGGER_recording(int mark_modified = 0) { return LOGGER_active(mark_modified); }
inline int LOGGER_is_replaying() { return LOGGER_is_undoing(); }
inline int LOGGER_replaying() { return LOGGER_is_undoing(); }
inline LOG_TRANSACTION* LOGGER_last_entry() { return LOGGER_current(); }
inline LOG_CLASS* LOGGER_new_type() { return LOGGER_new_class(); }
inline LOG_CLASS* LOGGER_new_entry() { return LOGGER_new_class(); }
inline void LOGGER_resume() { LOGGER_restore_enabled(); }
// Forgets every transaction, mark provider and switch (tests).
void LOGGER_reset_for_tests();
