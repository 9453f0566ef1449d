// Small services of the document layer that other kernel modules call: the list of the external
// files a written document names (XFL items, also the keyed record list of the output file
// list), the I/O layer's name-prefix map, the check of a placed file's print process, the
// document's print process with its display name and undo record, the lazily acquired metadata
// suite with one forwarding operation per operation, the page, object and selection-list hooks,
// and the fixed answers of this build for the output format and the host user name.
#pragma once

#include <cstddef>
#include <cstdint>

struct OBJ;
struct SGL;

// ---------------------------------------------------------------- external-file items
constexpr int kXFL_TextSize = 1536;  // names and sources hold at most 1535 characters

struct XFL_ITEM {
  XFL_ITEM* previous;
  XFL_ITEM* next;
  char name[kXFL_TextSize];
  char source[kXFL_TextSize];  // kinds 3 and 4 only, else empty
  std::int32_t page;           // kinds 3 and 4 only; 0 or less: any page
  std::int32_t extra;          // kinds 3 and 4 only
  std::int32_t kind;           // 1 to 4 for the side file's "X", "T", "D" and "C" lines
};

SGL* XFL_new_list();
// The new item, or none when an item of that name exists (a conflicting kind, source or page
// is reported as a warning; the first item stays) or when the name or source has 1536
// characters or more (refused, never cut: a cut path names another file).
XFL_ITEM* XFL_add(SGL* list, const char* name, int kind, const char* source, int page, int extra);
// 1 and the name of the first kind-3 item of that source and page (or of any page) copied to
// out (kXFL_TextSize bytes), else 0.
int XFL_find_source(SGL* list, char* out, const char* source, int page);
// Frees every item and leaves the list empty; null accepted.
void XFL_clear_list(SGL* list);
// Frees the items and the list and clears the handle.
void XFL_free_list(SGL** list);
// The keyed record list of the output file list: other names of the XFL list.
inline SGL* RECLIST_new() { return XFL_new_list(); }
inline void RECLIST_clear(SGL* list) { XFL_clear_list(list); }
inline XFL_ITEM* RECLIST_add(SGL* list, const char* path, int kind, const char* second, int page, int extra) {
  return XFL_add(list, path, kind, second, page, extra);
}
inline int RECLIST_lookup(SGL* list, char* out, const char* source, int page) {
  return XFL_find_source(list, out, source, page);
}

// ---------------------------------------------------------------- name-prefix map
// Entries are XFL items: the name holds a pattern ("*" or a leading part of a file name), the
// source a folder. 1 and out (kPFS_PathMax bytes) written by the first entry that takes the
// name ("*": its name and extension; a prefix, compared without regard to case: the rest of
// the name, so an empty pattern takes every name whole), 0 with out untouched otherwise (also
// when the joined path does not fit).
int IO_map_name(SGL* map, char* out, const char* file_name);
void IO_free_name_map(SGL** map);

// ---------------------------------------------------------------- localised messages
// The translation of a message text, installed by the host's localisation layer (null: the
// localisation library's text is used, else the text itself). The answer must stay valid until
// the next call.
using QX_TranslateFunction = const char* (*)(const char* text);
void QX_SetTranslateFunction(QX_TranslateFunction translate);
// The translation of a text: the host's translation, else the localisation library's text
// (QX_LocalizedText), else the text itself.
const char* QX_Translate(const char* text);
// The translated format filled in with the arguments into out (size bytes, always ended); the
// number of bytes written. The format's translation is found as QX_Translate finds it (the
// host's, else the localisation library's). A translation whose conversions differ from the format's (in count,
// order or kind) is not used: the untranslated format is.
int QX_TranslateFormat(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------- print process
// Reports a placed file made for another print process than the document's own (the import
// option QUOR_WARN_WHEN_COLORSPACE_MISMATCH: 1 information, 2 warning, else nothing) and sends
// message 253 with the placed file's profile name. Nothing when the name is empty, equal
// without regard to case, or the document follows the current process.
void DOC_check_placed_profile(OBJ* doc, const char* path, const char* profile);
inline void DOC_check_print_process(OBJ* doc, const char* path, const char* profile) {
  DOC_check_placed_profile(doc, path, profile);
}
const char* DOC_get_print_process(OBJ* doc);
int DOC_has_print_process(OBJ* doc);
// The description of the process's ICC profile for an ICC-based process, else the process
// name; empty when the process cannot be opened. A buffer of the document's.
const char* DOC_get_print_process_display_name(OBJ* doc);
inline const char* DOC_profile_description(OBJ* doc) { return DOC_get_print_process_display_name(doc); }
// The kind of the document's colour profile: 3 (from the colour database) for a document that
// names its own print process, else 0 (untagged); the kernel's documents hold no output intent
// and no embedded profile. The profile's name is the process's.
inline int DOC_profile_kind(OBJ* doc) {
  const char* process = DOC_get_print_process(doc);
  return DOC_has_print_process(doc) && process && *process ? 3 : 0;
}
inline const char* DOC_profile_name(OBJ* doc) { return DOC_get_print_process(doc); }
// Sets the current document's print process through the colour settings: with the flag, the
// name (none: the flag is cleared in effect, the settings' default); without it, the default.
// A change is logged (attached documents), stored and announced by message 251. The colour
// settings' result (1 when nothing had to change); 0 for any document but the current one.
int DOC_set_print_process(OBJ* doc, const char* name, int has_print_process);

// ---------------------------------------------------------------- metadata suite
// The metadata suite's table: fourteen operations, slot 0 starts the suite. Each slot takes up
// to three arguments and answers a value (0: none).
typedef std::intptr_t (*DOCXMP_OP)(void* first, void* second, void* third);
constexpr int kDOCXMP_Slots = 14;
struct DOCXMP_SUITE {
  DOCXMP_OP slot[kDOCXMP_Slots];
};
// Where the table comes from: the job metadata module installs its acquire entry; without one
// the suite is absent. Installing resets the one try (tests; a module loaded late).
typedef const DOCXMP_SUITE* (*DOCXMP_ACQUIRE)();
void DOCXMP_set_acquire_suite(DOCXMP_ACQUIRE acquire);
// 1 when the suite is started; the first call tries once, later calls answer that try.
int DOCXMP_acquire(void* argument);
// The forwarding operations: each asks for the suite (once) and, whenever its table was had,
// calls its slot and answers the slot's result, also when the start failed or the table has
// no start; none (0) without a table or without the slot.
std::intptr_t DOCXMP_CreateForDocument(void* a = nullptr, void* b = nullptr, void* c = nullptr);
std::intptr_t DOCXMP_Dispose(void* a = nullptr, void* b = nullptr, void* c = nullptr);
// The release of one metadata object through the suite (nothing without the suite or object).
inline void XMP_release(void* metadata) {
  if (metadata) DOCXMP_Dispose(metadata);
}
std::intptr_t DOCXMP_Serialize(void* a = nullptr, void* b = nullptr, void* c = nullptr);
std::intptr_t DOCXMP_Parse(void* a = nullptr, void* b = nullptr, void* c = nullptr);
std::intptr_t DOCXMP_ReadFile(void* a = nullptr, void* b = nullptr, void* c = nullptr);
std::intptr_t DOCXMP_GetColorProfile(void* a = nullptr, void* b = nullptr, void* c = nullptr);
std::intptr_t DOCXMP_GetModificationInfo(void* a = nullptr, void* b = nullptr, void* c = nullptr);
std::intptr_t DOCXMP_GetCreatorVersion(void* a = nullptr, void* b = nullptr, void* c = nullptr);
std::intptr_t DOCXMP_BeginReferences(void* a = nullptr, void* b = nullptr, void* c = nullptr);
// Not forwarded when the reference name is missing.
std::intptr_t DOCXMP_AddImageReference(void* references, const char* name, void* extra = nullptr);
std::intptr_t DOCXMP_EndReferences(void* a = nullptr, void* b = nullptr, void* c = nullptr);
// The document metadata provider's names over the suite (none without it): a new metadata
// object of a document from a parameter block, its release, its serialised form (out data, out
// size) and one parsed from data of a size.
inline void* META_create(void* document, void* parameters) {
  return reinterpret_cast<void*>(DOCXMP_CreateForDocument(document, parameters));
}
inline void META_free(void* metadata) { XMP_release(metadata); }
inline std::intptr_t META_serialise(void* metadata, void* out_data, void* out_size) {
  return DOCXMP_Serialize(metadata, out_size, out_data);
}
inline void* META_parse(const void* data, std::size_t size) {
  return reinterpret_cast<void*>(
      DOCXMP_Parse(reinterpret_cast<void*>(static_cast<std::intptr_t>(size)), const_cast<void*>(data)));
}
// A copy of a metadata object: its serialised form parsed into a new object (the text freed);
// META_release disposes of it as META_free does. None without the suite or the object.
void* META_copy(void* metadata);
inline void META_release(void* copy) { XMP_release(copy); }
// Adds a file to the metadata's referenced files: a reference context opened on the metadata,
// the path added, the context closed (its list written into the metadata). 1 when a context was
// had; 0 without the suite, the metadata or a path.
int META_add_file(void* metadata, const char* path);
// The job metadata's creation date as text into out (128 bytes, ended), and its version as a
// number (the version text read as an integer); false, out untouched, without the suite, the
// object or the item.
bool META_get_text(void* metadata, char* out);
bool META_get_number(void* metadata, std::int32_t* out);

// ---------------------------------------------------------------- hooks
// The page and object hooks (the selection-list hook is the selection module's,
// SEL_call_list_hook). Installing answers the previous hook; null removes. Nothing in the
// system installs them.
typedef void (*DOC_OBJECT_HOOK)(OBJ* object);
DOC_OBJECT_HOOK DOC_set_page_hook(DOC_OBJECT_HOOK hook);
DOC_OBJECT_HOOK DOC_set_object_hook(DOC_OBJECT_HOOK hook);
void DOC_call_page_hook(OBJ* page);
void DOC_call_object_hook(OBJ* object);

// ---------------------------------------------------------------- fixed answers
const char* IO_output_format_name();
// 0, with text (when given) empty.
int IO_probe_output_file(const char* file_name, char* text);
// 0 with text empty: the caller takes the environment's user name.
int DOC_get_host_user_name(char* text);
