// Status marks of the undo log: the entries that separate undo steps. A mark carries a level
// and the statuses captured from the registered status providers (the selection and the
// like); an undo inverts back to the previous mark and restores its statuses. Consecutive marks
// with no change between them are one mark of the highest level.
#pragma once

struct LOG_TRANSACTION;
struct SGL;

// A status provider: store answers the current status (0: nothing to keep), restore puts a
// stored status back, release (may be null) frees one.
struct LOGMARK_PROVIDER {
  void* (*save)();
  void (*restore)(void* state);
  void (*free)(void* state);
};
// Appends a provider (copied) to the process-wide list walked by every capture.
void LOGMARK_register(const LOGMARK_PROVIDER* provider);

// One captured status of a mark's list (SGL element).
struct LOGMARK_STATUS {
  LOGMARK_STATUS* previous;
  LOGMARK_STATUS* next;
  const LOGMARK_PROVIDER* provider;
  void* status;
};

// Sets a mark at the end of the undo log, or merges into the newest entry when that is a mark
// (its statuses captured again, its level raised). None while the log undoes (after the debug
// trace) or while recording is off. Messages 143 before and 196 after.
LOG_TRANSACTION* LOGMARK_set(int level);
inline LOG_TRANSACTION* LOGMARK_set_default() { return LOGMARK_set(2); }
// Another name of LOGMARK_set.
inline LOG_TRANSACTION* LOGMARK_store(int level) { return LOGMARK_set(level); }
int LOGMARK_is_mark(const LOG_TRANSACTION* entry);
// The level of a mark (0 for anything else).
int LOGMARK_level(const LOG_TRANSACTION* entry);
// Restores a mark's statuses in list order; anything that is not a mark raises 4297.
void LOGMARK_restore(LOG_TRANSACTION* mark);
// Stores every provider's current status into the list (made when needed): a provider already
// in the list has its old status released and replaced in place. Returns the list.
SGL* LOGMARK_capture(SGL* statuses);
// Frees a mark with its statuses and clears the handle.
void LOGMARK_free(LOG_TRANSACTION** mark);
// The trace of captures and restores ("store status", "replace status", "restore status").
int LOGMARK_set_trace(int on);
// Forgets the providers (tests).
void LOGMARK_reset_providers();
