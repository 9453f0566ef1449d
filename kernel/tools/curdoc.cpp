// The current document.
#include "tools/curdoc.h"

#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "compositing/micm.h"
#include "compositing/xlibvisu.h"
#include "containers/sgenlist.h"
#include "model/alfvig.h"
#include "model/cmbobj.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "tools/ctlist.h"
#include "tools/krnexit.h"
#include "tools/oldformat.h"
#include "tools/objtools.h"
#include "tools/ptb.h"

namespace {

// The document flag of a document a load filled (kept apart from the flags the file sets).
constexpr std::uint32_t kLoadedFlag = 0x4000;

OBJ* gSpare = nullptr;
bool gFirstDone = false;
int gFlushes = 0;

// The current page's ink marks computed again (the inks its objects paint with).
void RefreshPageInks() {
  INKDB_invalidate_page_marks();
  INKDB_update_page_marks();
}

// Message 174 (the current page changed, also sent by the reset): a document left without a
// current page of its own gets its first page. A page switch sends this message too, so it
// keeps the page it switched to. Either way the current page's ink marks are refreshed.
void FirstPageCurrent(void*) {
  OBJ* doc = KRN_current_document();
  if (!doc || !doc->first_child) return;
  OBJ* current = DOC_of(doc)->current_page;
  if (!current || current->parent != doc) DOC_of(doc)->current_page = doc->first_child;
  RefreshPageInks();
}

bool NoFlush() {
  const char* v = KRN_getenv("QUOR_LIB_NOFLUSH");
  return v && v[0] == '1';
}

}  // namespace

void DOC_set_loaded(OBJ* doc, int on) {
  if (!doc) return;
  if (on)
    DOC_of(doc)->doc_flags |= kLoadedFlag;
  else
    DOC_of(doc)->doc_flags &= ~kLoadedFlag;
}
int DOC_is_loaded(OBJ* doc) { return doc && (DOC_of(doc)->doc_flags & kLoadedFlag) ? 1 : 0; }
OBJ* DOC_spare_group() { return gSpare; }
int DOC_library_flush_count() { return gFlushes; }

int DOC_reset_current(OBJ*, int full) {
  OBJ* doc = KRN_current_document();
  if (!doc || !IO_loading_paths().empty() || IO_save_depth() > 0) return 0;
  if (!gFirstDone) add_standing_message_handler(174, &FirstPageCurrent, 10);
  const bool loaded = DOC_is_loaded(doc) != 0;
  // A full reset of an unloaded document first lets the placed files of its library definitions
  // and its CT definitions give up their display images, also those a holder outside the
  // document keeps alive past the emptying.
  if (full && !loaded) {
    XLIB_drop_all_displays();
    CTDEF_drop_all_displays();
  }
  double h = 0, v = 0, top = 0, bottom = 0, left = 0, right = 0;
  DOC_get_page_size(doc, &h, &v);
  DOC_get_margins(doc, &top, &bottom, &left, &right);
  if (doc->parent) OBJ_unlink(doc);
  // The file header and creator a loader recorded belong to the job that goes.
  DOC_set_file_header(doc, nullptr);
  DOC_set_creator(doc, nullptr);
  // The contents go; the conversion mark is off meanwhile and set again afterwards over the
  // document and its new first page. Only what outlives the emptying needs the mark taken off:
  // the document and the objects the delete leaves alive (and, as the delete does not walk
  // them, those whose class deletes their content). The records of the old job, its tree and
  // its table's paints, are announced to the listeners together.
  doc->flags &= ~OBJ_CONVERSION_MARK;
  KREC_RELEASE_BATCH_SCOPE batch;
  DOC_clear_with(doc, [](OBJ* whole) { OBJ_mark_for_conversion(whole, 0); });
  OBJ_mark_for_conversion(doc, 1);
  // A loaded document keeps what its load brought: its definitions, library lists and paints.
  if (!loaded) {
    // The reset's messages of the spare group and of the document are sent whatever the
    // message switch says: what holds on to the old contents must hear of the reset.
    if (gSpare)
      send_pointer_message_always(240, gSpare);
    else {
      gSpare = COMBI_new();
      OBJ_mark_for_conversion(gSpare, 1);
    }
    // The definition tables: the forms nothing places and the patterns nothing fills with go,
    // and the renderer forgets what it derived from the records of the old contents.
    DOC_purge_local_definitions(doc);
    PATDEF_cleanup_document(doc);
    MICM_forget_records();
    if (full) {
      send_pointer_message_always(201, doc);
      // The library lists keep only what something still references; the inks nothing paints
      // with go; the CT list starts again.
      DOC_refresh_library_lists(doc);
      IO_drop_unused_inks(doc, 1);
      CTLIST_reset(doc);
    } else if (!KRN_proof_mode() && !NoFlush()) {
      IO_purge_definitions();
      ++gFlushes;
    }
    DOC_reset_paint_table(doc);
    DOC_of(doc)->ink_table = INKDB_table();
  }
  batch.end();
  DOC_set_page_size(doc, h, v);
  DOC_set_margins(doc, top, bottom, left, right);
  DOC_of(doc)->current_page = doc->first_child;
  RefreshPageInks();
  if (full) IO_reset_save_options();
  send_message(139);
  // What the reset changed is not a change of the new job.
  OBJ_refresh_change_counters();
  gFirstDone = true;
  return 1;
}

OBJ* DOC_create_current() {
  if (OBJ* existing = KRN_current_document()) return existing;
  OBJ* doc = DOC_new(1);
  DOC_of(doc)->ink_table = INKDB_table();
  KRN_set_current_document(doc);
  KRN_set_main_document(doc);
  OBJ_mark_for_conversion(doc, 1);
  DOC_reset_current(doc, 1);
  return doc;
}

void DOC_set_page_flag(int on) {
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  if (!page) return;
  if (on)
    PAGE_of(page)->page_flags |= 2u;
  else
    PAGE_of(page)->page_flags &= ~2u;
}

LWQ_FBox DOC_current_page_box() {
  LWQ_FBox box;
  LWQ_BoxSetEmpty(&box);
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  if (!page) return box;
  double h = 0, v = 0;
  PAGE_get_size(page, &h, &v);
  return LWQ_FBox{0.0f, static_cast<float>(h), 0.0f, static_cast<float>(v)};
}

void DOC_drop_expanded_current() {
  if (OBJ* doc = KRN_current_document()) OBJ_drop_expanded(doc);
}

SGL* DOC_collect_on_current_page(int (*test)(OBJ*)) {
  SGL* list = SGL_new_ptrlist();
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  if (page && test) OBJ_collect(test, page, list);
  return list;
}

namespace {
bool Equal(void* a, void* b) {
  if (a == b) return true;
  if (PAI_is_handle(a) && PAI_is_handle(b))
    return PAI_handle_equal(static_cast<PAINT_HANDLE*>(a), static_cast<PAINT_HANDLE*>(b)) != 0;
  if (VIG_is(a) && VIG_is(b)) return VIG_equal(static_cast<const VIG*>(a), static_cast<const VIG*>(b)) != 0;
  if (ALFVIG_is(a) && ALFVIG_is(b))
    return ALFVIG_equal(static_cast<const ALFVIG*>(a), static_cast<const ALFVIG*>(b)) != 0;
  if (OBJ_is_patdef(a) && OBJ_is_patdef(b)) return PATDEF_equal(static_cast<OBJ*>(a), static_cast<OBJ*>(b)) != 0;
  return false;
}
}  // namespace

void* KLIST_find_equal(KLIST* list, void* record) {
  if (!list || !record) return nullptr;
  if (KLIST_index_of(list, record) >= 0) return record;
  KLIST_ITER it;
  KLIST_iter_first(&it, list);
  void* p = nullptr;
  while (KLIST_iter_next(&it, &p))
    if (Equal(p, record)) return p;
  return nullptr;
}
