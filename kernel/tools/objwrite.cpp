// The object tools, paint table and change level around a write.
#include "tools/objwrite.h"

#include "document/kmessage.h"
#include "model/attr.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "tools/objtools.h"
#include "tools/ptb.h"

namespace {
// Set and read only through the two accessors below; any nonzero argument is stored as 1, so a
// caller can pass the returned value back to restore the earlier state.
int gOldFormat = 0;
int gLevel = 0;

void ClearRef(const PAINTREF* r) {
  if (r && r->paint && r->paint->paint) r->paint->paint->flags &= ~PAI_REFERENCED;
}

// The written marks the preparation set on the paints the objects hold themselves.
int ClearMarks(OBJ* o, void*) {
  if (OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) ClearRef(ATTR_get_paint_ref(a));
  ClearRef(o->group);
  return 1;
}
}  // namespace

int OBJ_set_old_format(int on) {
  const int previous = gOldFormat;
  gOldFormat = on ? 1 : 0;
  return previous;
}
int OBJ_get_old_format() { return gOldFormat; }

void PTB_clear_written_marks() { PTB_clear_marks(); }

void PTB_prepare_for_writing() {
  // Marks left by an earlier write have to go first, because marking only adds the flag.
  PTB_clear_written_marks();
  if (OBJ* doc = KRN_current_document()) OBJ_mark_paints(doc);
}

void OBJ_write_cleanup() {
  if (OBJ* doc = KRN_current_document()) {
    OBJ_drop_expanded(doc);
    OBJ_for_all(&ClearMarks, doc, nullptr);
  }
  // Runs even without a current document, when the object walk above is skipped.
  PTB_clear_written_marks();
}

void KRN_enter_level(int level) {
  if (level <= gLevel) return;
  // Read before gLevel changes: 0 to 2 sends the message, 1 to 2 raises silently, and 2 to 1 has
  // already returned.
  const bool opens = gLevel == 0;
  gLevel = level;
  if (opens) send_message(143);
}
int KRN_change_level() { return gLevel; }

int KRN_finish_host_import() {
  if (gLevel < 2) return 0;
  send_message(102);
  send_message(143);
  send_message(236);
  // Reset last, so handlers of the three messages still see the import's level.
  gLevel = 0;
  return 1;
}
