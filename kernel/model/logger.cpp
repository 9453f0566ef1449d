// The transaction logger and the status marks.
#include "model/logger.h"
#include "tools/proof.h"

#include "ZADaduBase/LWQRaise.h"
#include "compositing/logmark.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "model/quor_docobj.h"

namespace {

// State of the one logger in the process, reached through L(). Undo never unlinks entries: it
// moves current towards the older end, and the next LOGGER_add or LOGGER_clear frees what was
// passed.
struct Logger {
  SGL* list = nullptr;  // first = newest
  // Newest transaction still in effect; null when nothing is left to undo.
  LOG_TRANSACTION* current = nullptr;
  int marks = 0;
  int enabled = 0;
  bool undoing = false;
  bool modified = false;
  // True while savedEnabled holds the switch from before an undo, so that a nested undo does not
  // save the 0 set by the outer one.
  bool savedHeld = false;
  int savedEnabled = 0;
  SGL* hooks = nullptr;
};

Logger& L() {
  static Logger l;
  return l;
}

void EnsureList() {
  if (!L().list) {
    L().list = SGL_new();
    L().current = nullptr;
    L().marks = 0;
    L().modified = false;
  }
}

// Unlinks the transaction before its class frees it, with logging off so that the free callback
// finds LOGGER_active at 0.
void Flush(LOG_TRANSACTION* t) {
  Logger& l = L();
  if (LOGMARK_is_mark(t)) --l.marks;
  if (l.current == t) l.current = nullptr;
  SGL_remove(l.list, t);
  const int enabled = l.enabled;
  l.enabled = 0;
  if (t->cls && t->cls->free) t->cls->free(&t);
  l.enabled = enabled;
}

// Discards the undone transactions (those newer than current).
void FlushUndone() {
  // With current null the loop empties the whole list, as every entry then counts as undone.
  Logger& l = L();
  while (l.list->first && l.list->first != l.current) Flush(static_cast<LOG_TRANSACTION*>(l.list->first));
}

}  // namespace

LOG_CLASS* LOGGER_new_class() { return static_cast<LOG_CLASS*>(KRN_calloc(sizeof(LOG_CLASS))); }

void LOGGER_add(LOG_TRANSACTION* t) {
  EnsureList();
  Logger& l = L();
  if (!l.enabled) LWQ_Raise("logger", __LINE__, kLWQ_ErrorAssertion);
  FlushUndone();
  SGL_prepend(l.list, t);
  l.current = t;
  if (LOGMARK_is_mark(t)) {
    ++l.marks;
  } else {
    l.modified = true;
    DOC_set_modified(1);
  }
  // Trim the oldest undo steps, each with the mark that opens it.
  while (static_cast<int>(l.list->count) > kLOGGER_MaxTransactions && l.marks > kLOGGER_MinMarks) {
    // From oldest to newest, M1 c1 c2 M2 c3 loses M1, c1 and c2 and stops at M2. Without sawChange
    // the walk would stop at M1, remove nothing and repeat forever. With 5 marks or fewer nothing
    // is trimmed, however long the list.
    bool sawChange = false;
    while (LOG_TRANSACTION* oldest = static_cast<LOG_TRANSACTION*>(l.list->last)) {
      if (LOGMARK_is_mark(oldest) && sawChange) break;
      if (!LOGMARK_is_mark(oldest)) sawChange = true;
      Flush(oldest);
    }
  }
  send_message(195);
}

void LOGGER_undo() {
  Logger& l = L();
  if (!l.list) {
    EnsureList();
    return;
  }
  if (!l.current) return;
  send_message(102);
  send_message(143);
  send_message(236);
  // Applies only when nothing is undone yet and the newest entry is a change; it must come before
  // logging is switched off below.
  if (l.current == l.list->first && !LOGMARK_is_mark(l.current)) LOGMARK_store(2);
  // The undo is a document-wide change for the proof window, whose selection is rebuilt at its
  // end (operation 8 with 1); the change ends also when an inversion raises.
  PROOF_begin_change();
  struct EndChange {
    ~EndChange() { PROOF_end_change(); }
  } end_change;
  if (!l.savedHeld) {
    l.savedHeld = true;
    l.savedEnabled = l.enabled;
    l.enabled = 0;
  }
  l.undoing = true;
  bool inverted = false;
  // From newest to oldest, with M3 c2 M2 c1 M1, the first undo passes M3, inverts c2, restores M2
  // and leaves current there. The next one passes M2, inverts c1 and restores M1. Without an older
  // mark the walk ends with current null.
  while (LOG_TRANSACTION* t = l.current) {
    if (LOGMARK_is_mark(t)) {
      if (inverted) {
        LOGMARK_restore(t);
        break;
      }
    } else {
      const int enabled = l.enabled;
      l.enabled = 0;
      if (t->cls && t->cls->invert) t->cls->invert(t);
      l.enabled = enabled;
      inverted = true;
    }
    l.current = t->next;  // towards older transactions
  }
  l.undoing = false;
  send_message_arg(111, 254);
  send_message(153);
  if (l.savedHeld) {
    l.enabled = l.savedEnabled;
    l.savedHeld = false;
  }
  PROOF_refresh(1);
}

int LOGGER_undo_if_pending() {
  LOG_TRANSACTION* c = L().current;
  // A mark at current means that no change has been logged since it.
  if (!c || LOGMARK_is_mark(c)) return 0;
  LOGGER_undo();
  return 1;
}

int LOGGER_active(int mark_modified) {
  if (mark_modified) {
    L().modified = true;
    DOC_set_modified(1);
    send_message(197);
  }
  return L().enabled;
}

int LOGGER_is_modified() { return L().modified ? 1 : 0; }
void LOGGER_clear_modified() {
  L().modified = false;
  DOC_set_modified(0);
}
int LOGGER_is_undoing() { return L().undoing ? 1 : 0; }
int LOGGER_is_busy() { return LOGGER_is_undoing(); }
LOG_TRANSACTION* LOGGER_current() { return L().current; }

// A value set while an undo holds the switch is overwritten when the hold ends.
int LOGGER_set_enabled(int on) {
  const int previous = L().enabled;
  L().enabled = on;
  return previous;
}

void LOGGER_restore_enabled() {
  Logger& l = L();
  if (!l.savedHeld) return;
  l.enabled = l.savedEnabled;
  l.savedHeld = false;
}

void LOGGER_clear() {
  LOGMARK_store(2);
  Logger& l = L();
  if (!l.list) return;
  FlushUndone();
  while (l.list->last) Flush(static_cast<LOG_TRANSACTION*>(l.list->last));
  l.current = nullptr;
  l.marks = 0;
}

void LOGGER_init_hooks() {
  if (!L().hooks) L().hooks = SGL_new_ptrlist();
}

void* LOGGER_add_hook(void (*hook)()) {
  LOGGER_init_hooks();
  return SGL_add_ptr(L().hooks, reinterpret_cast<void*>(hook));
}

int LOGGER_has_hook(void (*hook)()) {
  return L().hooks && SGL_find_ptrcell(L().hooks, reinterpret_cast<void*>(hook)) ? 1 : 0;
}

int LOGGER_count() { return L().list ? static_cast<int>(L().list->count) : 0; }
int LOGGER_mark_count() { return L().marks; }

void LOGGER_reset_for_tests() {
  Logger& l = L();
  if (l.list) {
    l.enabled = 1;
    while (l.list->first) Flush(static_cast<LOG_TRANSACTION*>(l.list->first));
    SGL_free(&l.list);
  }
  if (l.hooks) SGL_free_ptrlist(&l.hooks);
  // Overwrites both list pointers, so the lists have to be freed first.
  l = Logger{};
  LOGMARK_reset_providers();
}
