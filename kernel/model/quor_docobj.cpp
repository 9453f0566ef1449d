// The document object and the layer bookkeeping of its pages.
#include "model/quor_docobj.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "reuse/qx_messages.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/docservices.h"
#include "containers/kheap.h"
#include "model/libobj.h"
#include "containers/sgenlist.h"
#include "model/inkdb.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "tools/ptb.h"
#include "reuse/rdb.h"
#include "reuse/reuse_env.h"
#include "reuse/reuse_msg.h"
#include "reuse/reuse_utf8.h"

// The colour settings a document keeps for the files read into it: the output intent of each
// input file, by the file's name as the reader was given it.
struct DOC_COLOUR_SETTINGS {
  std::map<std::string, std::string> intents;
};

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("quor_docobj", line, kLWQ_ErrorAssertion); }

// Both pointers are borrowed: setting them takes no ownership, and Free clears whichever of them
// names the document being freed.
OBJ* gCurrent = nullptr;
OBJ* gMain = nullptr;
// The document whose CT list is current while it is not the current document (none: the
// current document's list is the current one).
OBJ* gCtListDocument = nullptr;
int gPageSwitch = 0;  // nesting of DOC_set_current_page's page switch

// The element destructor handed to SGL_delete. The payload is an allocation of its own and goes
// before the record that holds its address; a block of size 0 has a null payload.
void FreeBlock(void** record) {
  DOC_DATA_BLOCK* b = static_cast<DOC_DATA_BLOCK*>(*record);
  if (b) {
    KRN_free(b->data);
    KRN_free(b, sizeof(DOC_DATA_BLOCK));
  }
  *record = nullptr;
}

// The class's free hook. It releases what the document owns beside its tree, then the record
// itself. Pages are not deleted here, so they must be gone before it runs; DOC_delete sees to
// that.
void Free(OBJ** o) {
  DOC* d = DOC_of(*o);
  if ((*o)->first_child) Fatal(__LINE__);
  DICT_delete(&d->properties);
  SGL_delete(&d->data_blocks, &FreeBlock);
  // The main metadata is the kernel's own dictionary; the ticket is the metadata suite's object.
  DICT_delete(&d->xmp_main);
  XMP_release(d->xmp_extra);
  d->xmp_extra = nullptr;
  DICT_delete(&d->resources);
  DOC_set_metadata_packet(*o, nullptr, 0);
  KRN_free(d->short_id);
  KRN_free(d->info);
  if (d->paint_table) PTB_delete(&d->paint_table);
  // The pattern container goes last: the attributes in the other containers release their
  // counts on its patterns as they are freed.
  // Definitions still referenced (forms placing others, placements outside the document)
  // leave their container alive and go with their last reference.
  LIBDEF_delete_group(&d->containers[kDOC_DefinitionContainer]);
  for (int i = 0; i < 5; ++i)
    if (i != 2) OBJ_delete(&d->containers[i]);
  OBJ_delete(&d->containers[2]);
  delete d->colour_settings;
  d->colour_settings = nullptr;
  // The three document globals are borrowed pointers, so any that names this document is cleared
  // before its memory goes.
  if (gCurrent == *o) gCurrent = nullptr;
  if (gMain == *o) gMain = nullptr;
  if (gCtListDocument == *o) gCtListDocument = nullptr;
  KRN_free(*o, sizeof(DOC));
  *o = nullptr;
}

// The sum covers the record, its containers and its paint and ink tables. Pages, the information
// bytes, dictionaries and data blocks are not counted.
int Size(OBJ* o) {
  if (!OBJ_is_document(o)) KRN_error_print("class error");
  long n = sizeof(DOC);
  DOC* d = DOC_of(o);
  for (OBJ* c : d->containers)
    if (c) n += OBJ_memory_size(c);
  if (d->paint_table) n += PTB_size(d->paint_table);
  if (d->ink_table) n += INKDB_size();
  return static_cast<int>(n);
}

void Print(OBJ* o, int depth) {
  DOC* d = DOC_of(o);
  OBJ_print_header(o, "DOC", depth);
  KRN_print("FILESPEC=%s\n", d->file_spec);
  OBJ_dump_indent(depth);
  KRN_print("HSIZE=%8.3f VSIZE=%8.3f MTOP=%8.3f MBOT=%8.3f MLEF=%8.3f MRIT=%8.3f\n", d->page_hsize, d->page_vsize,
            d->margin_top, d->margin_bottom, d->margin_left, d->margin_right);
}

void Describe(OBJ* o, int, char* text) { std::sprintf(text, "Document with %d pages", OBJ_child_count(o)); }

// Empty means no page, or a single page that is itself empty. Two blank pages already make the
// document count as not empty, so DOC_add_page does not replace either of them.
int IsEmpty(OBJ* o) {
  OBJ* first = o->first_child;
  if (!first) return 1;
  if (first->next) return 0;
  return OBJ_is_empty(first);
}

// ---------------------------------------------------------------- undo records

LOG_CLASS* gSettingClass = nullptr;
LOG_CLASS* gPageClass = nullptr;

// One changed document setting. Inverting swaps the record's value with the document's, so the
// same record serves undo and the redo after it. Which fields matter depends on kind: value for 0,
// the colour space and process fields for 1, v and h for 2.
struct SettingRecord {
  LOG_TRANSACTION t;
  int kind;  // 0 CT resolution, 1 colour space, 2 shrink
  OBJ* doc;
  double value;  // CT resolution (pixels per millimetre)
  std::int32_t colour_space;
  char* process;             // copy of the print process (256 bytes) or null
  std::int32_t has_process;  // the document's has-print-process flag
  double v, h;
};

// An event in the page structure. It holds no copy of any page: kind 0 names the page to go back
// to, kind 2 the page whose layers are numbered again, and kind 1 leaves page null because
// inverting it just sends a message.
struct PageRecord {
  LOG_TRANSACTION t;
  int kind;  // 0 current page, 1 page table, 2 layer numbering
  OBJ* page;
};

void FreeSetting(LOG_TRANSACTION** t) {
  SettingRecord* r = reinterpret_cast<SettingRecord*>(*t);
  if (r->process) KRN_free(r->process, 256);
  KRN_free(*t, sizeof(SettingRecord));
  *t = nullptr;
}
// Changing the resolution from 12 to 24 logs 12; undo puts 12 in the document and leaves 24 in the
// record, and redo swaps them back. The setters are bypassed, so the messages they would send are
// sent here.
void InvertSetting(LOG_TRANSACTION* t) {
  SettingRecord* r = reinterpret_cast<SettingRecord*>(t);
  DOC* d = DOC_of(r->doc);
  switch (r->kind) {
    case 0:
      // The change is announced on both sides of the swap, in the same order as in
      // DOC_set_ct_ppmm, so listeners get the same pair of calls for an undo as for a direct
      // change.
      OBJ_changed(r->doc, 254);
      std::swap(d->ct_ppmm, r->value);
      OBJ_changed_here(r->doc, 254);
      break;
    case 1: {
      std::swap(d->colour_space, r->colour_space);
      // The record always holds the document's text afterwards, so that redo restores it.
      if (!r->process) r->process = static_cast<char*>(KRN_calloc(256));
      // The text is exchanged through a local buffer because both sides are fixed 256-byte arrays;
      // the byte written afterwards keeps the document's copy terminated whatever the record held.
      char held[256];
      std::memcpy(held, r->process, sizeof held);
      std::memcpy(r->process, d->print_process, sizeof held);
      std::memcpy(d->print_process, held, sizeof held);
      d->print_process[255] = '\0';
      std::swap(d->has_print_process, r->has_process);
      send_message(251);
      break;
    }
    default:
      std::swap(d->shrink_v, r->v);
      std::swap(d->shrink_h, r->h);
      send_message(262);
      break;
  }
}
void PrintSetting(LOG_TRANSACTION* t) {
  SettingRecord* r = reinterpret_cast<SettingRecord*>(t);
  const int serial = r->doc ? r->doc->hdr.serial : 0;
  if (r->kind == 0)
    KRN_print("DOC_CTPPM : %d %f\n", serial, r->value);
  else if (r->kind == 1)
    KRN_print("DOC_COLORSPACE : %d %d - %s\n", serial, r->colour_space, r->process ? r->process : "");
  else
    KRN_print("DOC_SHRINK : h:%f v:%f\n", r->h, r->v);
}
int SizeSetting(LOG_TRANSACTION* t) {
  return sizeof(SettingRecord) + (reinterpret_cast<SettingRecord*>(t)->process ? 256 : 0);
}

// A new document setting record of the kind, with the values of creation.
SettingRecord* NewSetting(int kind, OBJ* doc) {
  // The record class is made once, on the first logged setting, and shared by the later records of
  // all three kinds.
  if (!gSettingClass) {
    gSettingClass = LOGGER_new_class();
    gSettingClass->free = &FreeSetting;
    gSettingClass->invert = &InvertSetting;
    gSettingClass->print = &PrintSetting;
    gSettingClass->size = &SizeSetting;
  }
  SettingRecord* r = static_cast<SettingRecord*>(KRN_calloc(sizeof(SettingRecord)));
  r->t.cls = gSettingClass;
  r->kind = kind;
  r->doc = doc;
  // These are placeholders: the caller overwrites the fields that belong to its kind with the
  // document's old values before adding the record to the log.
  r->value = 12.0;
  r->v = r->h = 100.0;
  return r;
}

void FreePage(LOG_TRANSACTION** t) {
  KRN_free(*t, sizeof(PageRecord));
  *t = nullptr;
}
// Kind 0 switches to the stored page and then stores the page that was current, so the next
// inversion goes the other way. The switch runs through DOC_set_current_page, whose own logging
// stays off while the logger is undoing.
void InvertPage(LOG_TRANSACTION* t) {
  PageRecord* r = reinterpret_cast<PageRecord*>(t);
  if (r->kind == 0) {
    OBJ* doc = OBJ_get_document(r->page);
    // A page that is in no document cannot be made current, so the record is left as it is.
    if (!doc) return;
    OBJ* previous = DOC_of(doc)->current_page;
    DOC_set_current_page(doc, r->page);
    r->page = previous;
  } else if (r->kind == 2) {
    if (r->page) PAGE_renumber_layers(r->page);
  } else {
    send_message(181);
  }
}
void PrintPage(LOG_TRANSACTION* t) {
  PageRecord* r = reinterpret_cast<PageRecord*>(t);
  if (r->kind == 0)
    KRN_print("PAG_CUR : %d\n", r->page ? r->page->hdr.serial : 0);
  else if (r->kind == 2)
    KRN_print("LAY_NUM\n");
  else
    KRN_print("PAG_TAB\n");
}
int SizePage(LOG_TRANSACTION*) { return sizeof(PageRecord); }

// Records are made only while the logger is active and not undoing. Without the second test,
// setters called from InvertPage would add new records in the middle of an undo.
bool Logging() { return LOGGER_active(1) && !LOGGER_is_undoing(); }

void LogPage(int kind, OBJ* page) {
  if (!gPageClass) {
    gPageClass = LOGGER_new_class();
    gPageClass->free = &FreePage;
    gPageClass->invert = &InvertPage;
    gPageClass->print = &PrintPage;
    gPageClass->size = &SizePage;
  }
  PageRecord* r = static_cast<PageRecord*>(KRN_calloc(sizeof(PageRecord)));
  r->t.cls = gPageClass;
  r->kind = kind;
  r->page = page;
  LOGGER_add(&r->t);
}

// Text that does not fit is cut to size - 1 bytes and always terminated, and null becomes the
// empty string. Callers that must not store a cut text, such as DOC_set_file_spec, test the length
// first.
void CopyBounded(char* field, int size, const char* text) {
  std::snprintf(field, static_cast<std::size_t>(size), "%s", text ? text : "");
}

// Bytes of the system's ANSI code page (Windows-1252) as UTF-8, at most three bytes each;
// NUL bytes are kept as they are.
char* AnsiToUtf8(const char* bytes, int length, int* out_length) {
  // Room for the worst case, three bytes for every input byte and one for the terminator: 10 input
  // bytes reserve 31.
  char* out = static_cast<char*>(KRN_alloc(static_cast<std::size_t>(length) * 3 + 1));
  int n = 0;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
      continue;
    }
    char code[4];
    const int k = text_acp_to_utf8(bytes + i, 1, code, sizeof code);
    std::memcpy(out + n, code, static_cast<std::size_t>(k));
    n += k;
  }
  out[n] = 0;
  *out_length = n;
  return out;
}

// Layers: the handler of message 121 makes the layer of a touched object current.
void OnTouched(void* argument) {
  OBJ* o = static_cast<OBJ*>(argument);
  if (!o || OBJ_is_layer(o)) return;
  // The search starts at the parent and stops at the nearest enclosing layer. An object outside
  // any layer changes nothing.
  for (OBJ* p = o->parent; p; p = p->parent)
    if (OBJ_is_layer(p)) {
      LAYER_make_current(p);
      return;
    }
}
void InstallTouchHandler() { add_standing_message_handler(121, &OnTouched); }

}  // namespace

OBJ_GCLASS* DOC_init_class() {
  OBJ_GCLASS* cls = CLS_new_object_class();
  cls->caches_boxes = 0;
  cls->is_leaf = 0;
  cls->free = &Free;
  cls->size = &Size;
  cls->print = &Print;
  cls->describe = &Describe;
  cls->is_empty = &IsEmpty;
  cls->instance_size = sizeof(DOC);
  return cls;
}

OBJ* KRN_current_document() { return gCurrent; }
// The document is not activated and no message is sent; only the pointers change.
void KRN_set_current_document(OBJ* doc) {
  gCurrent = doc;
  gCtListDocument = nullptr;  // the new current document's CT list is the current one
}
OBJ* KRN_main_document() { return gMain; }
void KRN_set_main_document(OBJ* doc) { gMain = doc; }
OBJ* KRN_ct_list_document() { return gCtListDocument ? gCtListDocument : gCurrent; }
// The current document is stored as null rather than by address, so the fallback in
// KRN_ct_list_document applies. With A current, setting B makes B's list the current one, and
// setting A returns to following whichever document is current.
void KRN_set_ct_list_document(OBJ* doc) { gCtListDocument = doc == gCurrent ? nullptr : doc; }

// The page size, 210 by 297 millimetres (A4), has to be set before DOC_reset, because the pages
// made there take their size from the document.
OBJ* DOC_new(int page_count) {
  OBJ* o = OBJ_new(KRN_classes.document);
  DOC* d = DOC_of(o);
  d->page_hsize = 210;
  d->page_vsize = 297;
  d->doc_flags = 0x10;
  d->ct_ppmm = 12.0;
  d->two_state = 1;
  DOC_reset(o, page_count);
  return o;
}

// Puts settings back to their starting values and adds n new pages in front of any that exist. It
// removes no page, so DOC_clear_with deletes the old ones first. Properties and data blocks are
// not touched here either.
void DOC_reset(OBJ* o, int n) {
  DOC* d = DOC_of(o);
  d->doc_flags |= 0x10;
  d->margin_top = d->margin_bottom = d->margin_left = d->margin_right = 0;
  d->origin_x = d->origin_y = 0;
  KRN_free(d->info);
  d->info = nullptr;
  d->info_len = 0;
  d->two_state = 1;
  DOC_set_shrink(o, 0, 0);
  d->revision = 0;
  d->level = 0;
  for (int i = 0; i < n; ++i) {
    OBJ* page = PAGE_new(1);
    // Pages are inserted at the front, so numbering runs backwards: for n = 3 they are made as 3,
    // 2, 1 and stand in the tree as 1, 2, 3.
    PAGE_set_number(page, n - i);
    PAGE_set_size(page, d->page_hsize, d->page_vsize);
    PAGE_set_margins(page, d->margin_top, d->margin_bottom, d->margin_left, d->margin_right);
    PAGE_set_extra_rect(page, 0, 0, 0, 0);
    OBJ_insert_first(o, page);
  }
  d->current_page = o->first_child;
  const char* v = nullptr;
  // A configured value starting with M sets bit 0x8 and any other value clears it; with no value
  // configured the bit keeps its state.
  if (cfg_get("user setup", "resolution", &v) && v) {
    if (v[0] == 'M')
      d->doc_flags |= 0x8;
    else
      d->doc_flags &= ~0x8u;
  }
  v = nullptr;
  // Without a configured process the null becomes an empty text, which also clears the
  // has-print-process flag.
  DOC_set_print_process(o, cfg_get("user setup", "process", &v) ? v : nullptr);
  DOC_geometry_from_pages(o);
  KRN_free(d->short_id);
  d->short_id = nullptr;
  DICT_delete(&d->xmp_main);
  XMP_release(d->xmp_extra);
  d->xmp_extra = nullptr;
  DICT_delete(&d->resources);
  d->screen_registration = 0;
  DOC_set_metadata_packet(o, nullptr, 0);
  delete d->colour_settings;
  d->colour_settings = nullptr;
}

void DOC_set_dictionary_string(OBJ* doc, const char* dictionary, const char* key, const char* value) {
  // A value longer than 65535 bytes is dropped whole, not cut, and an entry already stored under
  // the key stays.
  if (!doc || !dictionary || !key || !value || std::strlen(value) > 65535) return;
  DOC* d = DOC_of(doc);
  if (!d->properties) d->properties = DICT_new();
  DICT_value text;
  text.type = DICT_STRING;
  text.v.s = const_cast<char*>(value);  // DICT_set copies a string
  DICT_set_in_sub(d->properties, dictionary, key, &text);
}

// Finds a layer that is hidden yet still counts as printable; hidden layers marked non-printable
// are passed over, as are page children that are not layers.
int DOC_has_invisible_printable_layer(OBJ* doc) {
  for (OBJ* page = doc ? doc->first_child : nullptr; page; page = page->next)
    for (OBJ* layer = page->first_child; layer; layer = layer->next)
      if (OBJ_is_layer(layer) && !(layer->flags & OBJ_VISIBLE) && !LAYER_of(layer)->non_printable) return 1;
  return 0;
}

// Looks at the direct children of each layer only. A hidden object inside a visible group is not
// found, and the visibility of the layer itself plays no part.
int DOC_layer_has_invisible_objects(OBJ* doc) {
  for (OBJ* page = doc ? doc->first_child : nullptr; page; page = page->next)
    for (OBJ* layer = page->first_child; layer; layer = layer->next) {
      if (!OBJ_is_layer(layer)) continue;
      for (OBJ* o = layer->first_child; o; o = o->next)
        if (!(o->flags & OBJ_VISIBLE)) return 1;
    }
  return 0;
}

void DOC_clear(OBJ* o) { DOC_clear_with(o, nullptr); }

// Empties the document but keeps the object itself, so pointers to the document stay valid while
// pointers to its pages do not. It ends with one fresh page, and the two messages go out once that
// page is in place.
void DOC_clear_with(OBJ* o, void (*whole)(OBJ*)) {
  DOC* d = DOC_of(o);
  SGL_delete(&d->data_blocks, &FreeBlock);
  DICT_delete(&d->properties);
  {
    // The whole tree goes: its records are announced to the listeners together.
    KREC_RELEASE_BATCH_SCOPE batch;
    OBJ_delete_children_with(o, whole);
  }
  // The page this pointed to has just been deleted. DOC_reset can send a message through
  // DOC_set_shrink before it sets a new current page, so a listener must find null here and not
  // the old address.
  d->current_page = nullptr;
  DOC_reset(o, 1);
  send_message(174);
  send_message(139);
}

void DOC_delete(OBJ** doc) {
  if (!doc || !*doc) return;
  // The scope spans both steps. The children have to go first because Free raises an assertion for
  // a document that still has any.
  KREC_RELEASE_BATCH_SCOPE batch;
  OBJ_delete_children(*doc);
  OBJ_delete(doc);
}

int DOC_page_count(OBJ* o) { return OBJ_child_count(o); }
int DOC_has_several_pages(OBJ* o) { return o->first_child && o->first_child->next ? 1 : 0; }
OBJ* DOC_get_current_page(OBJ* o) { return DOC_of(o)->current_page; }

// Returns 1 when the page was added and 0 when it took the place of the only, empty page. The page
// is given the document's size and margins whatever it had before; a number above 0 chooses its
// place, and any other means at the end.
int DOC_add_page(OBJ* o, OBJ* page, int replace_empty) {
  DOC* d = DOC_of(o);
  // Page-table records frame the change. Undo runs through them from the last to the first and
  // redo the other way, so in both directions one of them sends message 181 after the tree has
  // changed.
  if (Logging()) LogPage(1, nullptr);
  PAGE_set_size(page, d->page_hsize, d->page_vsize);
  PAGE_set_margins(page, d->margin_top, d->margin_bottom, d->margin_left, d->margin_right);
  // The new page takes over the current page's value, so this has to come before current_page is
  // moved to the new page.
  if (d->current_page) PAGE_set_rsp(page, PAGE_get_rsp(d->current_page));
  int result = 1;
  if (replace_empty && DOC_page_count(o) <= 1 && IsEmpty(o)) {
    OBJ* old = o->first_child;
    // The replacement inherits the old page's number unless it brought one of its own.
    if (old && PAGE_get_number(page) <= 0) PAGE_set_number(page, PAGE_get_number(old));
    // The new page is in the tree and current before the old one is deactivated and destroyed, so
    // current_page never names a destroyed page.
    OBJ_insert_first(o, page);
    d->current_page = page;
    if (old) {
      OBJ_deactivate(old);
      OBJ_destroy(old);
    }
    result = 0;
  } else if (PAGE_get_number(page) <= 0) {
    // An unnumbered page follows the last one: after pages 1, 2 and 5 it becomes 6. In a document
    // without pages it becomes 1.
    OBJ* last = OBJ_last_child(o);
    PAGE_set_number(page, last ? PAGE_get_number(last) + 1 : 1);
    if (last)
      OBJ_insert_after(last, page);
    else
      OBJ_insert_first(o, page);
  } else {
    const int number = PAGE_get_number(page);
    OBJ* at = nullptr;
    // The first page whose number is not below the new one marks the place, so a page with the
    // same number ends up behind the new page.
    for (OBJ* c = o->first_child; c && !at; c = c->next)
      if (PAGE_get_number(c) >= number) at = c;
    if (at)
      OBJ_insert_before(at, page);
    else if (OBJ* last = OBJ_last_child(o))
      OBJ_insert_after(last, page);
    else
      OBJ_insert_first(o, page);
    // Only pages not above the running number move up; a page numbered above it keeps its number
    // and leaves the running number as it is.
    int running = number;
    // Inserting a page 2 into 1, 2, 3, 7 makes the old 2 into 3 and the old 3 into 4; 7 is above
    // the running 4 and stays, so the result is 1, 2, 3, 4, 7.
    for (OBJ* c = page->next; c; c = c->next)
      if (PAGE_get_number(c) <= running) {
        PAGE_set_number(c, running + 1);
        running = running + 1;
      }
  }
  send_message(181);
  if (Logging()) LogPage(1, nullptr);
  return result;
}

int DOC_page_switch_active() { return gPageSwitch > 0 ? 1 : 0; }

// The two messages go out even when the page is already current, so a call with the same page
// works as a plain refresh. A null page leaves the document without a current one.
void DOC_set_current_page(OBJ* o, OBJ* page) {
  DOC* d = DOC_of(o);
  if (page != d->current_page) {
    // The page being left is logged, since that is what undo returns to. With no page to leave
    // there is nothing to log.
    if (Logging() && d->current_page) LogPage(0, d->current_page);
    LWQ_TExceptionModeScope mode(0);
    // The counter is lowered by a destructor, so DOC_page_switch_active also becomes 0 again when
    // an activation raises. It counts instead of setting a flag because a switch can be nested in
    // another.
    struct Switch {
      Switch() { ++gPageSwitch; }
      ~Switch() { --gPageSwitch; }
    } during;
    // The old page is deactivated while it is still current and the new one is activated once it
    // is, so code run by either step finds in current_page the page it is working on.
    if (d->current_page) OBJ_deactivate(d->current_page);
    d->current_page = page;
    if (page) OBJ_activate(page);
  }
  send_message(174);
  send_message(139);
}

void DOC_set_pages_rsp(OBJ* o, int value) {
  if (Logging()) LogPage(1, nullptr);
  for (OBJ* c = o->first_child; c; c = c->next) PAGE_set_rsp(c, value);
  if (Logging()) LogPage(1, nullptr);
  send_message(181);
  send_message(243);
}

int DOC_get_rsp(OBJ* o) { return DOC_of(o)->current_page ? PAGE_get_rsp(DOC_of(o)->current_page) : 0; }

int DOC_has_hidden_layer(OBJ* o) {
  for (OBJ* c = o->first_child; c; c = c->next)
    if (PAGE_has_hidden_layer(c)) return 1;
  return 0;
}
int DOC_has_partly_hidden_layer(OBJ* o) {
  for (OBJ* c = o->first_child; c; c = c->next)
    if (PAGE_has_partly_hidden_layer(c)) return 1;
  return 0;
}

void DOC_get_page_size(OBJ* o, double* h, double* v) {
  if (h) *h = DOC_of(o)->page_hsize;
  if (v) *v = DOC_of(o)->page_vsize;
}

void DOC_set_page_size(OBJ* o, double h, double v) {
  DOC* d = DOC_of(o);
  // The comparison is with the document's own size only. When that is unchanged, pages of a
  // different size keep theirs; otherwise every page is set to the new size.
  if (d->page_hsize == h && d->page_vsize == v) return;
  d->page_hsize = h;
  d->page_vsize = v;
  for (OBJ* c = o->first_child; c; c = c->next) PAGE_set_size(c, h, v);
}

void DOC_get_margins(OBJ* o, double* top, double* bottom, double* left, double* right) {
  DOC* d = DOC_of(o);
  if (top) *top = d->margin_top;
  if (bottom) *bottom = d->margin_bottom;
  if (left) *left = d->margin_left;
  if (right) *right = d->margin_right;
}

LWQ_FBox DOC_page_box(OBJ* o) {
  double h = 0, v = 0;
  DOC_get_page_size(o, &h, &v);
  LWQ_FBox box;
  box.xmin = 0;
  box.xmax = static_cast<float>(h);
  box.ymin = 0;
  box.ymax = static_cast<float>(v);
  return box;
}

// The page box widened by the margins, with y running down from the top edge: a 210 by 297 page
// with margins of 3 gives x from -3 to 213 and y from -3 to 300.
LWQ_FBox DOC_bleed_box(OBJ* o) {
  double h = 0, v = 0, top = 0, bottom = 0, left = 0, right = 0;
  DOC_get_page_size(o, &h, &v);
  DOC_get_margins(o, &top, &bottom, &left, &right);
  LWQ_FBox box;
  box.xmin = static_cast<float>(-left);
  box.xmax = static_cast<float>(h + right);
  box.ymin = static_cast<float>(-top);
  box.ymax = static_cast<float>(v + bottom);
  return box;
}

void DOC_set_margins(OBJ* o, double top, double bottom, double left, double right) {
  DOC* d = DOC_of(o);
  if (d->margin_top == top && d->margin_bottom == bottom && d->margin_left == left && d->margin_right == right) return;
  d->margin_top = top;
  d->margin_bottom = bottom;
  d->margin_left = left;
  d->margin_right = right;
  for (OBJ* c = o->first_child; c; c = c->next) PAGE_set_margins(c, top, bottom, left, right);
  send_message(132);
}

// Takes the largest page in each direction and then the margins that still cover every page's
// outer edge. A document without pages would get zeros throughout, which is why DOC_update_extent
// leaves such a document alone.
void DOC_geometry_from_pages(OBJ* o) {
  DOC* d = DOC_of(o);
  double H = 0, V = 0, top = 0, left = 0, vb = 0, hr = 0;
  for (OBJ* c = o->first_child; c; c = c->next) {
    PAGE* p = PAGE_of(c);
    H = std::max(H, p->hsize);
    V = std::max(V, p->vsize);
    top = std::max(top, p->margin_top);
    left = std::max(left, p->margin_left);
    // Right and bottom margins are compared as edges, not as widths. A page 210 wide with margin 3
    // reaches 213, one 200 wide with margin 20 reaches 220; the document becomes 210 wide with a
    // right margin of 10.
    vb = std::max(vb, p->vsize + p->margin_bottom);
    hr = std::max(hr, p->hsize + p->margin_right);
  }
  d->page_hsize = H;
  d->page_vsize = V;
  d->margin_top = top;
  d->margin_left = left;
  d->margin_bottom = vb - V;
  d->margin_right = hr - H;
}

void DOC_update_extent(OBJ* o) {
  if (o && o->first_child) DOC_geometry_from_pages(o);
}

int DOC_update_paint_usage(OBJ* o) { return o ? OBJ_paint_update(o, 3) : 0; }

// Sets the margins to what the contents need beyond the document's page size, so they can shrink
// as well as grow. Boxes of all pages are united, and the result is applied to every page.
void DOC_fit_margins_to_contents(OBJ* o) {
  DOC* d = DOC_of(o);
  LWQ_FBox total;
  for (OBJ* page = o->first_child; page; page = page->next)
    for (OBJ* c = page->first_child; c; c = c->next) {
      // The object box: what the objects paint, masks clipping, not their bare geometry.
      LWQ_FBox b;
      BOX_get_object_bbox(&b, c);
      LWQ_BoxUnion(&total, &total, &b);
    }
  // Without any contents the margins stay as they are.
  if (LWQ_BoxIsEmpty(&total)) return;
  // With a page width of 210, contents from x = -2 to 215 give a left margin of 2 and a right
  // margin of 5. Contents that stay inside an edge give 0 there, not a negative margin.
  DOC_set_margins(o, std::max(0.0, -static_cast<double>(total.ymin)), std::max(0.0, total.ymax - d->page_vsize),
                  std::max(0.0, -static_cast<double>(total.xmin)), std::max(0.0, total.xmax - d->page_hsize));
}

int DOC_get_shrink(OBJ* o, double* v, double* h) {
  DOC* d = DOC_of(o);
  if (v) *v = d->shrink_v;
  if (h) *h = d->shrink_h;
  return d->shrink_v != 0 || d->shrink_h != 0 ? 1 : 0;
}

void DOC_set_shrink(OBJ* o, double v, double h) {
  DOC* d = DOC_of(o);
  if (d->shrink_v == v && d->shrink_h == h) return;
  // Only a document that is attached gets an undo record, and the record takes the old values, so
  // it has to be filled before the fields change.
  if ((o->flags & OBJ_ATTACHED) && LOGGER_active(1)) {
    SettingRecord* r = NewSetting(2, o);
    r->v = d->shrink_v;
    r->h = d->shrink_h;
    LOGGER_add(&r->t);
  }
  d->shrink_v = v;
  d->shrink_h = h;
  send_message(262);
}

double DOC_get_ct_ppmm(OBJ* o) { return DOC_of(o)->ct_ppmm; }
// The old value is logged first, then the change is announced before and after the assignment. An
// equal value returns early and causes neither a record nor a message.
void DOC_set_ct_ppmm(OBJ* o, double ppmm) {
  DOC* d = DOC_of(o);
  if (d->ct_ppmm == ppmm) return;
  if (Logging()) {
    SettingRecord* r = NewSetting(0, o);
    r->value = d->ct_ppmm;
    LOGGER_add(&r->t);
  }
  OBJ_changed(o, 254);
  d->ct_ppmm = ppmm;
  OBJ_changed_here(o, 254);
}
int DOC_get_file_type(OBJ* o) { return o ? DOC_of(o)->file_type : 0; }
void DOC_set_file_type(OBJ* o, int type) {
  if (DOC_of(o)->file_type == type) return;
  DOC_of(o)->file_type = type;
  send_message(246);
}
void DOC_set_resolution_flag(OBJ* o, int on) {
  if (on)
    DOC_of(o)->doc_flags |= 0x8;
  else
    DOC_of(o)->doc_flags &= ~0x8u;
}

// Works on the current document, not on one given by the caller, and does nothing when there is
// none.
void DOC_set_modified(int on) {
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  if (on)
    DOC_of(doc)->doc_flags |= 0x2;
  else
    DOC_of(doc)->doc_flags &= ~0x2u;
}
int DOC_is_modified(OBJ* doc) { return doc && (DOC_of(doc)->doc_flags & 0x2) ? 1 : 0; }

// A path that does not fit is refused whole: a cut path would name another file.
int DOC_set_file_spec(OBJ* o, const char* text) {
  // The field size includes the terminator, so the longest accepted path is one byte shorter. On
  // refusal the old path stays, and null clears it.
  if (text && std::strlen(text) >= static_cast<std::size_t>(kDOC_FileSpecSize)) return 0;
  CopyBounded(DOC_of(o)->file_spec, kDOC_FileSpecSize, text);
  return 1;
}
int DOC_set_file_path(OBJ* o, const char* text) {
  if (text && std::strlen(text) >= static_cast<std::size_t>(kDOC_FilePathSize)) return 0;
  CopyBounded(DOC_of(o)->file_path, kDOC_FilePathSize, text);
  return 1;
}

void DOC_set_short_id(OBJ* o, const char* text) {
  DOC* d = DOC_of(o);
  if (!text) {
    KRN_free(d->short_id);
    d->short_id = nullptr;
    return;
  }
  // The buffer is allocated at the first use and then reused: 40 bytes of text and the terminator,
  // with longer text cut. Null gives the buffer up altogether.
  if (!d->short_id) d->short_id = static_cast<char*>(KRN_calloc(41));
  CopyBounded(d->short_id, 41, text);
}

void DOC_set_job_text(OBJ* o, const char* text) { CopyBounded(DOC_of(o)->job_text, 128, text); }
void DOC_set_two_state(OBJ* o, int value) { DOC_of(o)->two_state = value; }

// The returned data is the document's own buffer, not a copy; it lasts until DOC_set_info,
// DOC_reset or the freeing of the document. Both outputs may be null, and they are left unset when
// the result is 0.
int DOC_get_info(OBJ* o, int* length, const char** data) {
  DOC* d = DOC_of(o);
  if (!d->info) return 0;
  if (length) *length = d->info_len;
  if (data) *data = d->info;
  return 1;
}

void DOC_set_info(OBJ* o, int length, const char* bytes) {
  DOC* d = DOC_of(o);
  KRN_free(d->info);
  d->info = nullptr;
  d->info_len = 0;
  if (length >= 1 && bytes) {
    // Valid UTF-8 is copied as it is, and anything else is read as code page bytes. A lone 0xE9 is
    // not valid UTF-8, so it is stored as the two bytes C3 A9 and the length becomes 2. Both ways
    // add a terminator that the length does not count.
    if (KRN_is_valid_utf8(bytes, length)) {
      d->info = static_cast<char*>(KRN_alloc(static_cast<std::size_t>(length) + 1));
      std::memcpy(d->info, bytes, static_cast<std::size_t>(length));
      d->info[length] = 0;
      d->info_len = length;
    } else {
      int n = 0;
      d->info = AnsiToUtf8(bytes, length, &n);
      d->info_len = n;
    }
  }
  send_message(241);
}

// Stores a copy of the data under the pair of keys, replacing the payload of a block that already
// has both. Size 0 keeps the block with a null payload, and null data with a size gives zeros. The
// returned block stays the document's; null means a negative size or a kernel error.
DOC_DATA_BLOCK* DOC_set_data_block(OBJ* o, int key1, int key2, int size, const void* data) {
  DOC* d = DOC_of(o);
  if (size < 0) return nullptr;
  DOC_DATA_BLOCK* block = nullptr;
  if (d->data_blocks) {
    SGL_iterator it;
    SGL_iter_first(&it, d->data_blocks);
    void* e = nullptr;
    while (SGL_iter_next(&it, &e))
      if (static_cast<DOC_DATA_BLOCK*>(e)->key1 == key1 && static_cast<DOC_DATA_BLOCK*>(e)->key2 == key2)
        block = static_cast<DOC_DATA_BLOCK*>(e);
  }
  try {
    unsigned char* copy = nullptr;
    if (size > 0) {
      // The copy is made before anything in the document changes, so a failed allocation leaves an
      // existing block with its old data and size.
      copy = static_cast<unsigned char*>(KRN_alloc(static_cast<std::size_t>(size)));
      if (data)
        std::memcpy(copy, data, static_cast<std::size_t>(size));
      else
        std::memset(copy, 0, static_cast<std::size_t>(size));
    }
    if (!block) {
      block = static_cast<DOC_DATA_BLOCK*>(KRN_calloc(sizeof(DOC_DATA_BLOCK)));
      block->key1 = key1;
      block->key2 = key2;
      if (!d->data_blocks) d->data_blocks = SGL_new();
      SGL_append(d->data_blocks, block);
    }
    // A new block comes zeroed, so there is no old payload here; an existing one gives up its
    // payload only now that the replacement is ready.
    KRN_free(block->data);
    block->data = copy;
    block->size = block->capacity = size;
  } catch (LWQ_EKernelError) {
    return nullptr;
  }
  return block;
}

void DOC_set_property(OBJ* o, const char* sub, const char* key, const char* text) {
  if (!text || std::strlen(text) > 65535) return;
  DOC* d = DOC_of(o);
  if (!d->properties) d->properties = DICT_new();
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>(text);
  DICT_set_in_sub(d->properties, sub, key, &v);
}

// Null stands for a missing dictionary, a missing key and a value that is not a string alike. The
// text returned belongs to the document's dictionary.
const char* DOC_get_property(OBJ* o, const char* sub, const char* key) {
  DOC* d = DOC_of(o);
  if (!d->properties) return nullptr;
  DICT* s = DICT_get_sub(d->properties, sub);
  const DICT_value* v = s ? DICT_get(s, key) : nullptr;
  return v && v->type == DICT_STRING ? v->v.s : nullptr;
}

void DOC_set_origin(OBJ* o, double x, double y) {
  DOC_of(o)->origin_x = x;
  DOC_of(o)->origin_y = y;
  send_message(222);
}

const char* DOC_get_user_name(OBJ* o) {
  DOC* d = DOC_of(o);
  // The name is read from the environment once and then kept in the document. While the field is
  // still empty, each call tries again.
  if (!d->user_name[0]) {
    // Cut at the last whole UTF-8 character that fits the field.
    QX_GetEnv("USERNAME", d->user_name, sizeof d->user_name);
  }
  return d->user_name;
}

int DOC_get_revision(OBJ* o) { return DOC_of(o)->revision; }
int DOC_get_level(OBJ* o) { return o ? DOC_of(o)->level : 0; }
void DOC_set_level(OBJ* o, int level) {
  if (o) DOC_of(o)->level = level;
}
void DOC_set_revision(OBJ* o, int n) { DOC_of(o)->revision = n; }
// Answers from bit 0 of the first page's flags, whichever page is current; 0 without pages.
int DOC_get_page_flag(OBJ* o) {
  return o && o->first_child ? static_cast<int>(PAGE_of(o->first_child)->page_flags & 1) : 0;
}
DICT* DOC_get_metadata(OBJ* o) { return o ? DOC_of(o)->xmp_main : nullptr; }
void DOC_set_metadata(OBJ* o, DICT* metadata) {
  if (!o) return;
  DICT* old = DOC_exchange_metadata(o, metadata);
  // The old dictionary is deleted unless it is the one being set, so setting the dictionary the
  // document already holds does not destroy it.
  if (old != metadata) DICT_delete(&old);
}
// Unlike DOC_set_metadata this deletes nothing: the document takes over the new dictionary, and
// the caller becomes responsible for the one returned.
DICT* DOC_exchange_metadata(OBJ* o, DICT* metadata) {
  if (!o) return nullptr;
  DICT* old = DOC_of(o)->xmp_main;
  DOC_of(o)->xmp_main = metadata;
  return old;
}
void* DOC_get_metadata_ticket(OBJ* o) { return o ? DOC_of(o)->xmp_extra : nullptr; }
// The previous ticket is handed back unreleased. The document releases the one it holds in
// DOC_reset and when it is freed.
void* DOC_exchange_metadata_ticket(OBJ* o, void* ticket) {
  if (!o) return nullptr;
  void* old = DOC_of(o)->xmp_extra;
  DOC_of(o)->xmp_extra = ticket;
  return old;
}
DICT* DOC_get_resources(OBJ* o) { return o ? DOC_of(o)->resources : nullptr; }
void DOC_set_resources(OBJ* o, DICT* resources) {
  if (!o) return;
  DICT* old = DOC_of(o)->resources;
  DOC_of(o)->resources = resources;
  if (old != resources) DICT_delete(&old);
}
int DOC_get_screen_registration(OBJ* o) { return o ? DOC_of(o)->screen_registration : 0; }
void DOC_set_screen_registration(OBJ* o, int mode) {
  // Values other than 1 and 2 are ignored, so the initial 0 that DOC_reset sets cannot be brought
  // back through this setter.
  if (o && (mode == 1 || mode == 2)) DOC_of(o)->screen_registration = mode;
}
const char* DOC_get_metadata_packet(OBJ* o) { return o ? DOC_of(o)->metadata_packet : nullptr; }
// Keeps a terminated copy of the given bytes in place of the earlier packet. A null packet or a
// length of 0 just removes the old one, which is how DOC_reset and Free use it.
void DOC_set_metadata_packet(OBJ* o, const char* packet, std::size_t length) {
  if (!o) return;
  DOC* d = DOC_of(o);
  if (d->metadata_packet) KRN_free(d->metadata_packet, std::strlen(d->metadata_packet) + 1);
  d->metadata_packet = nullptr;
  if (!packet || length == 0) return;
  char* copy = static_cast<char*>(KRN_alloc(length + 1));
  std::memcpy(copy, packet, length);
  copy[length] = 0;
  d->metadata_packet = copy;
}
int DOC_count_revision(OBJ* o) {
  // Every call adds one for as long as the logger reports a modification, so asking twice counts
  // twice; DOC_get_revision reads the number without changing it.
  DOC_of(o)->revision += LOGGER_is_modified() ? 1 : 0;
  return DOC_of(o)->revision;
}

void DOC_set_input_output_intent(OBJ* o, const char* input, const char* intent) {
  if (!o) return;
  DOC* d = DOC_of(o);
  const std::string key = input ? input : "";
  // A null or empty intent removes the entry for that input. A null input name shares the key of
  // the empty name, here and in the lookup.
  if (!intent || !*intent) {
    if (d->colour_settings) d->colour_settings->intents.erase(key);
    return;
  }
  if (!d->colour_settings) d->colour_settings = new DOC_COLOUR_SETTINGS;
  // As the document's own print process: 255 characters at most.
  d->colour_settings->intents[key] = std::string(intent, strnlen(intent, 255));
}
const char* DOC_get_input_output_intent(OBJ* o, const char* input) {
  if (!o || !DOC_of(o)->colour_settings) return nullptr;
  const auto& intents = DOC_of(o)->colour_settings->intents;
  const auto it = intents.find(input ? input : "");
  // The text belongs to the map entry and is valid until that entry is set again or erased, or the
  // settings go with DOC_reset or the document.
  return it == intents.end() ? nullptr : it->second.c_str();
}
int DOC_input_output_intent_count(OBJ* o) {
  return o && DOC_of(o)->colour_settings ? static_cast<int>(DOC_of(o)->colour_settings->intents.size()) : 0;
}

void DOC_set_print_process(OBJ* o, const char* process) {
  CopyBounded(DOC_of(o)->print_process, 256, process);
  // The flag is taken from the stored copy, so null and empty text both turn it off.
  DOC_of(o)->has_print_process = DOC_of(o)->print_process[0] ? 1 : 0;
}
// To be called before the colour space or print process is changed: it records the values as they
// stand, and InvertSetting later exchanges them with the document's.
void DOC_log_colour_space(OBJ* o) {
  if (!o || !Logging()) return;
  SettingRecord* r = NewSetting(1, o);
  r->colour_space = DOC_of(o)->colour_space;
  r->process = static_cast<char*>(KRN_calloc(256));
  std::memcpy(r->process, DOC_of(o)->print_process, 256);
  r->process[255] = '\0';
  r->has_process = DOC_of(o)->has_print_process;
  LOGGER_add(&r->t);
}

// ---------------------------------------------------------------- layers of a page

void LAYER_set_default_name(OBJ* layer) {
  LAYER* l = LAYER_of(layer);
  // Bit 0 of the flags marks a name that must be kept; such a layer is never given a default name.
  if (l->layer_flags & 1) return;
  const char* key = l->kind == 1 ? "Grid Layer" : l->kind == 2 ? "Mark-up" : l->kind == 3 ? "Technical" : "Layer";
  // The localised base, copied: the localiser's buffer is its own.
  char base[200];
  std::snprintf(base, sizeof base, "%s", QX_LocalizedText(key));
  char name[300];
  OBJ* page = layer->parent;
  if (!page) {
    std::snprintf(name, sizeof name, "%s 1", base);
  } else {
    // Takes the lowest number whose name is free among the page's other children, ignoring case:
    // beside "Layer 1" and "layer 2" the result is "Layer 3". The loop ends because a page has
    // finitely many children to clash with.
    for (int i = 1;; ++i) {
      std::snprintf(name, sizeof name, "%s %d", base, i);
      bool used = false;
      for (OBJ* c = page->first_child; c && !used; c = c->next)
        if (c != layer && c->name && strcasecmp(c->name, name) == 0) used = true;
      if (!used) break;
    }
  }
  OBJ_set_name(layer, name);
}

// Compares with every named child of the page, whether it is a layer or not, and ignores case; a
// null name matches nothing.
int PAGE_has_layer_named(OBJ* page, const char* name) {
  for (OBJ* c = page->first_child; c; c = c->next)
    if (c->name && name && strcasecmp(c->name, name) == 0) return 1;
  return 0;
}

void PAGE_renumber_layers(OBJ* page) {
  // Default names are given afresh from the bottom layer up, so they follow the page's layer
  // order: the old default names go first (a layer named against them could take the name
  // another layer further up is about to lose, and two layers would swap names).
  for (OBJ* c = page->first_child; c; c = c->next)
    if (OBJ_is_layer(c) && !(LAYER_of(c)->layer_flags & 1)) OBJ_set_name(c, nullptr);
  int n = 0;
  // The last child is the bottom layer and gets 1. With layers A, B, C in tree order, C becomes 1,
  // B 2 and A 3; children that are not layers use up no number.
  for (OBJ* c = OBJ_last_child(page); c; c = c->previous)
    if (OBJ_is_layer(c)) {
      LAYER_of(c)->number = ++n;
      if (!(LAYER_of(c)->layer_flags & 1)) LAYER_set_default_name(c);
    }
  send_message(139);
  // Undoing the record numbers the layers again in the order they then have.
  if (Logging()) LogPage(2, page);
}

// Each insertion is framed by layer-numbering records: undoing it numbers the layers again once
// the new layer is out.
void PAGE_insert_layer_before(OBJ* layer, OBJ* n) {
  if (Logging() && layer->parent) LogPage(2, layer->parent);
  OBJ_insert_before(layer, n);
  if (layer->parent) PAGE_renumber_layers(layer->parent);
}
void PAGE_insert_layer_after(OBJ* layer, OBJ* n) {
  if (Logging() && layer->parent) LogPage(2, layer->parent);
  OBJ_insert_after(layer, n);
  if (layer->parent) PAGE_renumber_layers(layer->parent);
}
void PAGE_insert_layer_first(OBJ* page, OBJ* n) {
  if (Logging()) LogPage(2, page);
  OBJ_insert_first(page, n);
  // The first layer a page receives becomes its current one; a layer that is already current stays
  // so.
  if (!PAGE_of(page)->current_layer) PAGE_of(page)->current_layer = n;
  PAGE_renumber_layers(page);
}

// The new layer takes the old one's place, number and current role. The old layer is only unlinked
// here, not destroyed.
void LAYER_replace(OBJ* old_layer, OBJ* n) {
  OBJ* page = old_layer->parent;
  if (Logging() && page) LogPage(2, page);
  LAYER_of(n)->number = LAYER_of(old_layer)->number;
  OBJ_insert_before(old_layer, n);
  if (page) {
    // The page's pointers are moved over before the old layer is unlinked, so at no point does the
    // page name a layer that is no longer in it.
    PAGE* p = PAGE_of(page);
    if (p->current_layer == old_layer) p->current_layer = n;
    if (p->current_markup_layer == old_layer) p->current_markup_layer = n;
  }
  OBJ_unlink(old_layer);
  if (page) PAGE_renumber_layers(page);
}

// A page remembers one current layer for kinds 1 and 2 and another for the remaining kinds except
// 4, which never becomes current. current_slot points at whichever of the two fields was chosen
// last, and PAGE_current_layer reads through it.
void LAYER_make_current(OBJ* layer) {
  InstallTouchHandler();
  OBJ* page = layer->parent;
  if (!page || !OBJ_is_page(page)) return;
  const int kind = LAYER_of(layer)->kind;
  if (kind == 4) return;
  PAGE* p = PAGE_of(page);
  OBJ** field = (kind == 1 || kind == 2) ? &p->current_markup_layer : &p->current_layer;
  // Both the field and the slot must match. Going back to a layer its field still remembers
  // changes only the slot, yet it has to be announced; repeated touches in the same layer send
  // nothing.
  if (*field == layer && p->current_slot == field) return;
  *field = layer;
  p->current_slot = field;
  send_object_message(118, *p->current_slot);
}

void LAYER_register(OBJ* layer) {
  if (!layer || !OBJ_is_layer(layer)) return;
  OBJ* page = layer->parent;
  if (!page || !OBJ_is_page(page)) return;
  const int kind = LAYER_of(layer)->kind;
  if (kind == 4) return;
  PAGE* p = PAGE_of(page);
  OBJ** field = (kind == 1 || kind == 2) ? &p->current_markup_layer : &p->current_layer;
  // Only fills a field that is still empty. The active slot stays as it is and no message is sent,
  // unlike LAYER_make_current.
  if (!*field) *field = layer;
}

// Picks a successor for a current layer that is leaving. It has to run while the layer is still
// linked, because it reads the parent and the neighbours. A layer that is not current needs no
// successor.
void LAYER_on_removed(OBJ* layer) {
  OBJ* page = layer->parent;
  if (!page || !OBJ_is_page(page)) return;
  PAGE* p = PAGE_of(page);
  if (LAYER_of(layer)->kind != 0) {
    if (p->current_markup_layer != layer) return;
    p->current_markup_layer = nullptr;
    if (p->current_slot == &p->current_markup_layer) p->current_slot = &p->current_layer;
    OBJ* other = layer->previous ? layer->previous : layer->next;
    if (other) LAYER_make_current(other);
    return;
  }
  if (p->current_layer != layer) return;
  // The nearest preceding layer of kind 0 is preferred, and the following ones are searched only
  // when there is none before.
  for (OBJ* s = layer->previous; s; s = s->previous)
    if (OBJ_is_layer(s) && LAYER_of(s)->kind == 0) {
      InstallTouchHandler();
      p->current_layer = s;
      p->current_slot = &p->current_layer;
      send_object_message(118, s);
      return;
    }
  // Cleared before the second search, so the page is left without a current layer, not with the
  // one leaving, if no other layer of kind 0 exists.
  p->current_layer = nullptr;
  for (OBJ* s = layer->next; s; s = s->next)
    if (OBJ_is_layer(s) && LAYER_of(s)->kind == 0) {
      LAYER_make_current(s);
      return;
    }
}

OBJ* PAGE_current_layer(OBJ* page) {
  PAGE* p = PAGE_of(page);
  // Until a slot has been chosen the ordinary current layer answers. The result can be null in
  // either case.
  return p->current_slot ? *p->current_slot : p->current_layer;
}

int DOC_count_special_paints(OBJ* doc) { return doc ? OBJ_count_technical_paints(doc) : 0; }
