// Status marks of the undo log.
#include "compositing/logmark.h"

#include <deque>
#include <utility>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "model/logger.h"
#include "reuse/reuse_msg.h"

namespace {

// The log handles only the LOG_TRANSACTION, and the functions here cast its pointer back to Mark,
// so t must remain the first member.
struct Mark {
  LOG_TRANSACTION t;
  LOG_CLASS* kind;
  int level;
  SGL* statuses;  // none until a provider stored something
};

// A deque keeps the providers where they are, so the statuses can point at them.
std::deque<LOGMARK_PROVIDER>& Providers() {
  static std::deque<LOGMARK_PROVIDER> p;
  return p;
}

int gTrace = 0;

void FreeMarkEntry(LOG_TRANSACTION** t) { LOGMARK_free(t); }
// A mark holds no change of its own, so inverting it does nothing.
void InvertMark(LOG_TRANSACTION*) {}
void PrintMark(LOG_TRANSACTION* t) { KRN_print("------%d----\n", reinterpret_cast<Mark*>(t)->level); }
int SizeMark(LOG_TRANSACTION*) { return static_cast<int>(sizeof(Mark)); }

// The mark kind: made on first use and kept for the process.
LOG_CLASS* MarkKind() {
  // LOGMARK_is_mark compares against this object's address, so there must be exactly one.
  static LOG_CLASS kind = [] {
    LOG_CLASS k{};
    k.free = &FreeMarkEntry;
    k.invert = &InvertMark;
    k.print = &PrintMark;
    k.size = &SizeMark;
    return k;
  }();
  return &kind;
}

// Frees the provider's value only; the list entry stays with the caller.
void ReleaseStatus(LOGMARK_STATUS* s) {
  if (s->provider && s->provider->free) s->provider->free(s->status);
}

}  // namespace

void LOGMARK_register(const LOGMARK_PROVIDER* provider) {
  if (provider) Providers().push_back(*provider);
}
// Captured statuses point at the providers stored here, so marks holding any must be freed before
// this call.
void LOGMARK_reset_providers() { Providers().clear(); }
int LOGMARK_set_trace(int on) { return std::exchange(gTrace, on); }

int LOGMARK_is_mark(const LOG_TRANSACTION* t) { return t && t->cls == MarkKind() ? 1 : 0; }
int LOGMARK_level(const LOG_TRANSACTION* t) { return LOGMARK_is_mark(t) ? reinterpret_cast<const Mark*>(t)->level : 0; }

// Asks each provider in order of registration and replaces or adds its entry. Entries are matched
// by the provider's address in the deque, so one registered twice has two entries.
SGL* LOGMARK_capture(SGL* list) {
  LOGMARK_STATUS* at = nullptr;  // the insertion point: the entry of the previous provider
  for (const LOGMARK_PROVIDER& p : Providers()) {
    void* status = p.save ? p.save() : nullptr;
    // A provider with nothing to save keeps any status it stored earlier in the list.
    if (!status) continue;
    LOGMARK_STATUS* found = nullptr;
    for (auto* s = list ? static_cast<LOGMARK_STATUS*>(list->first) : nullptr; s; s = s->next)
      if (s->provider == &p) {
        found = s;
        break;
      }
    if (found) {
      if (gTrace) KRN_print("replace status\n");
      // The new status already exists at this point, so the old one can go without leaving the
      // entry empty.
      ReleaseStatus(found);
      found->status = status;
      at = found;
      continue;
    }
    if (gTrace) KRN_print("store status\n");
    auto* s = static_cast<LOGMARK_STATUS*>(KRN_calloc(sizeof(LOGMARK_STATUS)));
    s->provider = &p;
    s->status = status;
    if (!list) list = SGL_new();
    // A new entry follows the one last handled in this capture, or goes to the end when there is
    // none.
    if (at)
      SGL_insert_after(list, at, s);
    else
      SGL_append(list, s);
    at = s;
  }
  return list;
}

LOG_TRANSACTION* LOGMARK_set(int level) {
  LOG_TRANSACTION* newest = LOGGER_last_entry();
  if (LOGGER_is_replaying()) {
    LWQ_DebugBreak();
    return nullptr;
  }
  send_message(143);
  LOGGER_resume();
  // Recording can still be off after the resume. Then no mark is made and message 196 is not sent.
  if (!LOGGER_recording()) return nullptr;
  Mark* m = nullptr;
  if (LOGMARK_is_mark(newest)) {
    m = reinterpret_cast<Mark*>(newest);
    m->statuses = LOGMARK_capture(m->statuses);
    // Merging only raises the level: marks of 1, 3 and 2 in a row leave one mark of level 3.
    if (level > m->level) m->level = level;
  } else {
    m = static_cast<Mark*>(KRN_calloc(sizeof(Mark)));
    m->t.cls = MarkKind();
    m->kind = m->t.cls;
    m->level = level;
    m->statuses = LOGMARK_capture(nullptr);
    // Added once its kind, level and statuses are filled in, so the log does not receive a
    // half-built mark.
    LOGGER_add(&m->t);
  }
  send_message(196);
  return &m->t;
}

void LOGMARK_restore(LOG_TRANSACTION* t) {
  if (!LOGMARK_is_mark(t)) LWQ_Raise("logmark", __LINE__, kLWQ_ErrorAssertion);
  Mark* m = reinterpret_cast<Mark*>(t);
  if (!m->statuses) return;
  if (gTrace) KRN_print("restore status\n");
  for (auto* s = static_cast<LOGMARK_STATUS*>(m->statuses->first); s; s = s->next)
    if (s->provider && s->provider->restore) s->provider->restore(s->status);
}

void LOGMARK_free(LOG_TRANSACTION** t) {
  if (!t || !*t) return;
  Mark* m = reinterpret_cast<Mark*>(*t);
  if (m->statuses) {
    // Takes the first entry until none is left, so no link is read from a freed entry.
    while (auto* s = static_cast<LOGMARK_STATUS*>(m->statuses->first)) {
      SGL_remove(m->statuses, s);
      ReleaseStatus(s);
      KRN_free(s, sizeof(LOGMARK_STATUS));
    }
    SGL_free(&m->statuses);
  }
  KRN_free(m, sizeof(Mark));
  *t = nullptr;
}
