// Document-layer services: external-file items, the name-prefix map, the print process, the
// metadata suite's forwarding and the hooks.
#include "compositing/docservices.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/iooptions.h"
#include "document/kmessage.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "tcms_proc.h"
#include "tools/cocosfm.h"

namespace {

// The comparison is strict because the terminating null needs a byte as well: a text of
// kXFL_TextSize - 1 characters is the longest accepted.
bool Fits(const char* text) { return std::strlen(text) < static_cast<size_t>(kXFL_TextSize); }

// A null list reads as an empty one, so the loops that start here need no check of their own.
XFL_ITEM* First(SGL* list) { return list ? static_cast<XFL_ITEM*>(list->first) : nullptr; }

// Destructor handed to SGL_clear. The size given to KRN_free must stay the one XFL_add allocates
// with.
void FreeItem(void** item) {
  KRN_free(*item, sizeof(XFL_ITEM));
  *item = nullptr;
}

// Kinds 3 and 4 are the ones whose source, page and extra are kept. XFL_add stores an empty source
// and zeros for other kinds.
bool CarriesSource(int kind) { return kind == 3 || kind == 4; }

}  // namespace

// ---------------------------------------------------------------- external-file items

SGL* XFL_new_list() { return SGL_new(); }

// Names are unique within a list, compared with case. A second item of the same name is refused
// with null even when it is identical; a warning is printed only if kind, source or page differ,
// and just for the first difference found. For example, "a" of kind 3 on page 1 followed by "a" of
// kind 3 on page 2 warns about the page and leaves the first item as it was. A null result
// therefore does not tell a duplicate from a text that is too long.
XFL_ITEM* XFL_add(SGL* list, const char* name, int kind, const char* source, int page, int extra) {
  if (!list || !name) return nullptr;
  const bool sourced = CarriesSource(kind);
  // The source is blanked before the length test, so an overlong source given with a kind that
  // does not carry one does not make the call fail.
  if (!source || !sourced) source = "";
  if (!Fits(name) || !Fits(source)) return nullptr;
  for (XFL_ITEM* i = First(list); i; i = i->next) {
    if (std::strcmp(i->name, name) != 0) continue;
    if (i->kind != kind)
      KRN_print("WARNING : conflicting XFL-item : different types\n");
    else if (sourced && std::strcmp(i->source, source) != 0)
      KRN_print("WARNING : conflicting XFL-item : different source\n");
    else if (sourced && i->page != page)
      KRN_print("WARNING : conflicting XFL-item : different page\n");
    return nullptr;
  }
  auto* item = static_cast<XFL_ITEM*>(KRN_calloc(sizeof(XFL_ITEM)));
  std::memcpy(item->name, name, std::strlen(name) + 1);
  std::memcpy(item->source, source, std::strlen(source) + 1);
  item->kind = kind;
  item->page = sourced ? page : 0;
  item->extra = sourced ? extra : 0;
  SGL_append(list, item);
  return item;
}

// Reverse lookup, from source and page to the item's name; the first match in list order wins. An
// item stored with page 0 or less matches whatever page is asked for, while one stored with page 3
// matches page 3 alone. Kind 4 items are passed over although they carry a source too. When given,
// out must have room for kXFL_TextSize bytes, the bound XFL_add puts on names.
int XFL_find_source(SGL* list, char* out, const char* source, int page) {
  if (!source) return 0;
  for (XFL_ITEM* i = First(list); i; i = i->next)
    if (i->kind == 3 && std::strcmp(i->source, source) == 0 && (i->page <= 0 || i->page == page)) {
      if (out) std::memcpy(out, i->name, std::strlen(i->name) + 1);
      return 1;
    }
  return 0;
}

void XFL_clear_list(SGL* list) {
  if (list) SGL_clear(list, &FreeItem);
}

// The items go first, through FreeItem, and then the list itself. A null handle or an already null
// list is accepted.
void XFL_free_list(SGL** list) {
  if (!list || !*list) return;
  XFL_clear_list(*list);
  SGL_free(list);
}

// ---------------------------------------------------------------- name-prefix map

int IO_map_name(SGL* map, char* out, const char* file_name) {
  // In a map entry the item's name is the pattern and its source is the folder. The first entry
  // that fits decides, so a "*" entry placed early hides those after it. With the pattern
  // "Images/", the name "images/a/b.tif" leaves the part "a/b.tif", which is joined to the folder.
  // An entry added through XFL_add has a folder only if its kind is 3 or 4.
  if (!file_name || !out) return 0;
  for (XFL_ITEM* e = First(map); e; e = e->next) {
    char part[kPFS_PathMax];
    if (strcasecmp(e->name, "*") == 0) {
      // FileNameGetNameType is given no buffer size, so the length is checked beforehand. A name
      // that is too long skips this entry and the search goes on.
      if (std::strlen(file_name) >= sizeof part) continue;
      FileNameGetNameType(file_name, part);
    } else {
      // An empty pattern is a leading part of every name: the whole name goes under its folder.
      const size_t n = std::strlen(e->name);
      if (strncasecmp(e->name, file_name, n) != 0) continue;
      if (std::snprintf(part, sizeof part, "%s", file_name + n) >= static_cast<int>(sizeof part)) continue;
    }
    // Joining into a local buffer leaves out untouched when the join fails, and lets out and
    // file_name be the same buffer. Unlike a part that is too long, a failed join ends the search.
    char joined[kPFS_PathMax];
    if (!PFS_concat(joined, e->source, part)) return 0;
    std::memcpy(out, joined, std::strlen(joined) + 1);
    return 1;
  }
  return 0;
}

void IO_free_name_map(SGL** map) { XFL_free_list(map); }

// ---------------------------------------------------------------- localised messages

namespace {

// Null means that texts come from the localisation library.
QX_TranslateFunction gTranslate = nullptr;

// The conversions of a format in order, each as its conversion letter ('%' for a literal one);
// flags, widths and precisions are left out, a '*' counts as an int argument.
std::string Conversions(const char* format) {
  // Used to compare two formats by the arguments they take: "%s: %*d%%" gives "sdd%". Length
  // letters such as l and z are skipped like the flags.
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #0123456789.*lhzjtLq'", *p)) {
      if (*p == '*') out += 'd';
      ++p;
    }
    // A format that ends inside a conversion is marked with '?'. The test for the terminator is
    // needed in the loop above as well, since strchr would find the null character in its set.
    if (!*p) return out + '?';
    out += *p;
  }
  return out;
}

}  // namespace

void QX_SetTranslateFunction(QX_TranslateFunction translate) { gTranslate = translate; }

// The host's translation when one is set, else the localisation library's text of the key.
const char* QX_Translate(const char* text) {
  if (!text) return text;
  if (!gTranslate) return QX_LocalizedText(text);
  const char* t = gTranslate(text);
  // A host that has no translation answers null and the key itself is shown; the localisation
  // library is not asked in that case.
  return t ? t : text;
}

int QX_TranslateFormat(char* out, std::size_t size, const char* format, ...) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!format) return 0;
  const char* use = format;
  // The host's translation when one is set, else the localisation library's text, as for
  // QX_Translate. An outside catalogue never decides which arguments are read.
  const char* t = gTranslate ? gTranslate(format) : QX_LocalizedText(format);
  // A translation is used only if its conversions are the same and in the same order, because the
  // arguments were passed for the original format. A text that turns "%s %d" into "%d %s" is
  // dropped and the untranslated format is printed.
  if (t && Conversions(t) == Conversions(format)) use = t;
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::vsnprintf(out, size, use, args);
#pragma GCC diagnostic pop
  va_end(args);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  // vsnprintf answers the length the whole text would have had. The result here is the number of
  // characters stored: 15 characters into a size of 10 answers 9.
  return n < int(size) ? n : int(size) - 1;
}

// ---------------------------------------------------------------- print process

void DOC_check_placed_profile(OBJ* doc, const char* path, const char* profile) {
  // Nothing is reported unless the document has a named print process that differs from the placed
  // profile, ignoring case.
  if (!doc || !profile || !*profile) return;
  const DOC* d = DOC_of(doc);
  if (!d->has_print_process || !d->print_process[0] || strcasecmp(d->print_process, profile) == 0) return;
  char text[2048];
  QX_TranslateFormat(text, sizeof text,
                     "The placed file (%s) has a document profile (%s)\nthat does not match with the current "
                     "document profile (%s).",
                     path ? path : "", profile, d->print_process);
  switch (IO_mismatch_report_level()) {
    case 1:
      // The finished text is passed through "%s" so that a percent sign in a path or profile name
      // is not read as a conversion.
      QX_MessageInfo("%s", text);
      break;
    case 2:
      QX_MessageWarning("%s", text);
      break;
    default:
      break;
  }
  // Sent for every mismatch, including report levels that show no message.
  send_object_message(253, const_cast<char*>(profile));
}

const char* DOC_get_print_process(OBJ* doc) { return doc ? DOC_of(doc)->print_process : ""; }
int DOC_has_print_process(OBJ* doc) { return doc ? DOC_of(doc)->has_print_process : 0; }

const char* DOC_get_print_process_display_name(OBJ* doc) {
  if (!doc) return "";
  DOC* d = DOC_of(doc);
  // The name is built in a buffer of the document itself, so the next call for the same document
  // overwrites the text returned earlier. It stays empty when the process cannot be opened.
  char* out = d->print_process_display;
  out[0] = '\0';
  TProc* process = d->print_process[0] ? TCMS_ProcOpen(d->print_process) : nullptr;
  if (!process) return out;
  if (TCMS_ProcIsICC(process)) {
    if (TCMS_ProcGetDescription(process, out, sizeof d->print_process_display) != 0) out[0] = '\0';
  } else {
    std::snprintf(out, sizeof d->print_process_display, "%s", d->print_process);
  }
  TCMS_ProcRelease(process);
  return out;
}

int DOC_set_print_process(OBJ* doc, const char* name, int has_print_process) {
  if (!doc || doc != KRN_current_document()) return 0;
  DOC* d = DOC_of(doc);
  const int flag = has_print_process ? 1 : 0;
  int result;
  char resulting[256];
  // Asking for the name already stored counts as success without going through COCOSFM; the flag
  // may still change below.
  if (flag && name && std::strcmp(name, d->print_process) == 0) {
    result = 1;
    std::snprintf(resulting, sizeof resulting, "%s", name);
  } else {
    result = COCOSFM_set_print_process(flag ? name : nullptr);
    // The name is read back after the call, so the document records what is actually in force,
    // whatever the result was.
    std::snprintf(resulting, sizeof resulting, "%s", COCOSFM_get_print_process());
  }
  // With neither name nor flag changed, nothing is logged and message 251 is not sent.
  if (std::strcmp(resulting, d->print_process) == 0 && flag == d->has_print_process) return result;
  // The logging call has to come before the two assignments below, while the document still holds
  // its old values.
  if (doc->flags & OBJ_ATTACHED) DOC_log_print_process(doc);
  d->has_print_process = flag;
  std::memcpy(d->print_process, resulting, sizeof resulting);  // at most 255 characters
  send_message(251);
  return result;
}

// ---------------------------------------------------------------- metadata suite

namespace {

// State of the metadata suite shared by the DOCXMP calls. It separates having a table from having
// started a session, since Forward needs just the table.
struct Suite {
  DOCXMP_ACQUIRE acquire = nullptr;
  const DOCXMP_SUITE* table = nullptr;
  bool tried = false;
  int started = 0;
};
Suite& S() {
  static Suite s;
  return s;
}

std::intptr_t Forward(int slot, void* a, void* b, void* c) {
  // The suite is asked for (and started) once; whenever its table was had, the slot is called,
  // whatever the start answered: the suite itself answers for a session it did not start. A
  // table without the slot answers none.
  DOCXMP_acquire(a);
  const DOCXMP_SUITE* t = S().table;
  if (!t || !t->slot[slot]) return 0;
  return t->slot[slot](a, b, c);
}

}  // namespace

// Replacing the whole state also clears the tried mark, so the next call asks the new function for
// its table.
void DOCXMP_set_acquire_suite(DOCXMP_ACQUIRE acquire) { S() = Suite{acquire}; }

int DOCXMP_acquire(void* argument) {
  Suite& s = S();
  if (s.tried) return s.started;
  // Marked before the attempt, so a failed acquire or start is remembered and not repeated.
  s.tried = true;
  s.table = s.acquire ? s.acquire() : nullptr;
  if (s.table && s.table->slot[0]) s.started = s.table->slot[0](argument, nullptr, nullptr) ? 1 : 0;
  return s.started;
}

std::intptr_t DOCXMP_CreateForDocument(void* a, void* b, void* c) { return Forward(1, a, b, c); }
std::intptr_t DOCXMP_Dispose(void* a, void* b, void* c) { return Forward(2, a, b, c); }
std::intptr_t DOCXMP_Serialize(void* a, void* b, void* c) { return Forward(3, a, b, c); }
std::intptr_t DOCXMP_Parse(void* a, void* b, void* c) { return Forward(4, a, b, c); }
std::intptr_t DOCXMP_ReadFile(void* a, void* b, void* c) { return Forward(5, a, b, c); }
std::intptr_t DOCXMP_GetColorProfile(void* a, void* b, void* c) { return Forward(8, a, b, c); }
std::intptr_t DOCXMP_GetModificationInfo(void* a, void* b, void* c) { return Forward(9, a, b, c); }
std::intptr_t DOCXMP_GetCreatorVersion(void* a, void* b, void* c) { return Forward(10, a, b, c); }
std::intptr_t DOCXMP_BeginReferences(void* a, void* b, void* c) { return Forward(11, a, b, c); }
std::intptr_t DOCXMP_AddImageReference(void* references, const char* name, void* extra) {
  // Answered before Forward, so a null name does not cause the suite to be acquired.
  if (!name) return 0;
  return Forward(12, references, const_cast<char*>(name), extra);
}
std::intptr_t DOCXMP_EndReferences(void* a, void* b, void* c) { return Forward(13, a, b, c); }

// Copies by serialising the metadata and parsing the text again. The size travels as an integer in
// the first pointer argument of the parse call. The text is released with std::free, so the suite
// must have allocated it with malloc, and only after parsing has read it.
void* META_copy(void* metadata) {
  if (!metadata) return nullptr;
  char* text = nullptr;
  std::int32_t size = 0;
  DOCXMP_Serialize(metadata, &size, &text);
  if (!text) return nullptr;
  void* copy = reinterpret_cast<void*>(DOCXMP_Parse(reinterpret_cast<void*>(static_cast<std::intptr_t>(size)), text));
  std::free(text);
  return copy;
}

int META_add_file(void* metadata, const char* path) {
  if (!metadata || !path || !*path) return 0;
  void* context = reinterpret_cast<void*>(DOCXMP_BeginReferences(metadata));
  if (!context) return 0;
  DOCXMP_AddImageReference(context, path);
  DOCXMP_EndReferences(context);
  // Reports that a reference session was opened and closed; the answer of the add call itself is
  // not looked at.
  return 1;
}

bool META_get_text(void* metadata, char* out) {
  if (!metadata || !out) return false;
  // Creation date (128 bytes), profile name (256) and one integer, as the suite lays them out.
  struct {
    char date[128];
    char profile[256];
    std::int32_t reserved;
  } answer{};
  if (!DOCXMP_GetColorProfile(metadata, &answer)) return false;
  // The date field may be filled to its last byte, so it is terminated before being read as text.
  // Out needs room for 128 bytes and is left alone when the answer is false.
  answer.date[sizeof answer.date - 1] = 0;
  if (!answer.date[0]) return false;
  std::memcpy(out, answer.date, std::strlen(answer.date) + 1);
  return true;
}

bool META_get_number(void* metadata, std::int32_t* out) {
  if (!metadata || !out) return false;
  // Version, modifier and comments: 1152 bytes, as the suite lays them out (the version first,
  // in 64 bytes).
  char answer[1152] = {};
  if (!DOCXMP_GetModificationInfo(metadata, answer)) return false;
  // Ends the version at its 64-byte field so the conversion cannot run on into the next one. A
  // version of "12.1" gives 12, and text without a leading number gives 0 while the function still
  // answers true.
  answer[63] = 0;
  *out = std::atoi(answer);
  return true;
}

// ---------------------------------------------------------------- hooks

namespace {
DOC_OBJECT_HOOK gPageHook = nullptr;
DOC_OBJECT_HOOK gObjectHook = nullptr;
}  // namespace

// The previous hook is returned so that the caller can put it back; null removes the hook.
DOC_OBJECT_HOOK DOC_set_page_hook(DOC_OBJECT_HOOK hook) { return std::exchange(gPageHook, hook); }
DOC_OBJECT_HOOK DOC_set_object_hook(DOC_OBJECT_HOOK hook) { return std::exchange(gObjectHook, hook); }
void DOC_call_page_hook(OBJ* page) {
  if (gPageHook) gPageHook(page);
}
void DOC_call_object_hook(OBJ* object) {
  if (gObjectHook) gObjectHook(object);
}

// ---------------------------------------------------------------- fixed answers

const char* IO_output_format_name() { return "PDF"; }

// Fixed answer: no file is looked at, and the text, when given, is emptied so the caller does not
// read old contents.
int IO_probe_output_file(const char*, char* text) {
  if (text) text[0] = '\0';
  return 0;
}

int DOC_get_host_user_name(char* text) {
  if (text) text[0] = '\0';
  return 0;
}
