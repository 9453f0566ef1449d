// Small services around the native writer and reader (see grshelpers.h).
#include "document/grshelpers.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "containers/darray.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "fontdb/fontdb.h"
#include "model/ink.h"
#include "model/object.h"
#include "model/superclass.h"
#include "document/ionames.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "libgro/gro_tagtable.h"
#include "platform/os/os.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"

// ---------------------------------------------------------------- ink types
const char* GRS_ink_type_name(int type) {
  switch (type) {
    case INK_TYPE_NORMAL:
      return "Normal";
    case INK_TYPE_OPAQUE:
      return "Opaque";
    case INK_TYPE_VARNISH:
      return "Varnish";
    case INK_TYPE_TECHNICAL:
      return "Technical";
    // An unknown type yields an empty string rather than null, because GRS_report_ink_type_change
    // hands the result straight to a %s.
    default:
      return "";
  }
}

void GRS_report_ink_type_change(const INK* ink, int given_type) {
  if (!ink) return;
  const char* from = GRS_ink_type_name(given_type);
  // The new type comes from the ink itself, so the ink must already carry it when this is called;
  // given_type is the type it had before.
  const char* to = GRS_ink_type_name(ink->type);
  if (ink->dup_index > 0)
    QX_MessageWarning("Changed Ink Type for ink %s/%d from %s to %s", ink->name, ink->dup_index, from, to);
  else
    QX_MessageWarning("Changed Ink Type for ink %s from %s to %s", ink->name, from, to);
}

// ---------------------------------------------------------------- ink-name lists
struct GRS_INK_NAME_LIST {
  int lines = 0;
  std::string names;
  // Keeps the composed text alive for the pointer that GRS_ink_name_list_text returns; composing
  // again or freeing the list ends that pointer's life.
  std::string text;
};

GRS_INK_NAME_LIST* GRS_new_ink_name_list() {
  auto* list = new GRS_INK_NAME_LIST;
  list->names.reserve(1024);
  return list;
}

void INK_full_name(const INK* ink, char* out, int out_size) {
  if (!out || out_size <= 0) return;
  // Cleared before the ink is tested, so a null ink leaves an empty string and not the caller's
  // old bytes.
  out[0] = 0;
  if (!ink) return;
  static const char* const kProcess[] = {"Cyan", "Magenta", "Yellow", "Black"};
  const int process = INK_process_index(ink, 0);
  // A process index of 1 to 4 wins over the book: an ink with index 3 that also belongs to a book
  // is written as "Yellow", kProcess[2].
  if (ink->book && ink->book->name[0] && !(process >= 1 && process <= 4)) {
    INKDB_format_book_ink_name(ink->book->name, ink->name, out, out_size);
    return;
  }
  const char* name = process >= 1 && process <= 4 ? kProcess[process - 1] : ink->name;
  std::snprintf(out, static_cast<size_t>(out_size), "%s", name);
}

void GRS_ink_name_list_add(GRS_INK_NAME_LIST* list, const INK* ink) {
  if (!list || !ink) return;
  char name[600];
  INK_full_name(ink, name, static_cast<int>(sizeof name));
  list->names += name;
  list->names += '\n';
  ++list->lines;
}

const char* GRS_ink_name_list_text(GRS_INK_NAME_LIST* list) {
  if (!list) return "";
  // Built afresh from the count and the names. After adding Cyan and Gold it reads
  // "100\n2\nCyan\nGold\n".
  list->text = "100\n" + std::to_string(list->lines) + "\n" + list->names;
  return list->text.c_str();
}

int GRS_ink_name_list_lines(const GRS_INK_NAME_LIST* list) { return list ? list->lines : 0; }

int GRS_ink_name_list_put(GRS_INK_NAME_LIST* list) {
  if (!list) return 0;
  const char* text = GRS_ink_name_list_text(list);
  const int result = gro_add_tag(127, 0, static_cast<int32_t>(std::strlen(text)), text, 1) > 0 ? 1 : 0;
  // The text lies inside the list, so the list may go only after the tag has been added.
  delete list;
  return result;
}

void GRS_ink_name_list_free(GRS_INK_NAME_LIST* list) { delete list; }

// ---------------------------------------------------------------- linked output
namespace {

int gImageMode = 0;
// 1 asks the link table first; other values send converted PDF files to the output folder.
int gFileMode = 2;
// The PDF files mapped during the save in progress and the targets they got.
std::map<std::string, std::string> gMapped;

// The folder of a path; a bare name lies in the current folder, ".".
std::string FolderOf(const std::string& path) {
  std::string folder = qxos::FolderOf(path);
  return folder.empty() ? std::string(".") : folder;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies all or nothing: a size of 4 takes "abc" with its zero but refuses "abcd". A refusal
// leaves out untouched, so a caller can then try another text.
bool Put(char* out, std::size_t size, const std::string& text) {
  if (!out || size == 0 || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// A folder the path layer resolves counts as present; any other is made with its parents.
bool EnsureDirectory(const std::string& folder) {
  char found[kPFS_PathMax];
  if (PFS_find_file(found, folder.c_str(), nullptr)) return true;
  return qxos::MakeDirectories(folder);
}

std::string OutputFolder() {
  const char* save = IO_get_save_path();
  // The file name x is a dummy: with no save path, the folder part "." is what remains.
  return FolderOf(save && *save ? save : "./x");
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

int GRS_ensure_folder(const char* path) {
  if (!path || !*path) return 0;
  // The last component counts as a file name and is not made: "out/img/a.tif" asks for "out/img".
  std::string folder = FolderOf(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return EnsureDirectory(folder) ? 1 : 0;
}

void GRS_reset_output_paths() { gMapped.clear(); }

void GRS_set_output_modes(int image_mode, int file_mode) {
  gImageMode = image_mode;
  gFileMode = file_mode;
}

void GRS_get_output_modes(int* image_mode, int* file_mode) {
  if (image_mode) *image_mode = gImageMode;
  if (file_mode) *file_mode = gFileMode;
}

// Decides by file type. Images may get a new path and are listed for copying when it differs from
// the source; PDF files get a new name and are listed for conversion. Other types return 0 with
// out untouched. The files are listed through GRO_list_copy and GRO_list_convert, beside the
// answer in out.
int GRS_map_output_path(char* out, std::size_t size, const char* path) {
  if (!out || size == 0 || !path || !*path) return 0;
  const int type = IO_get_file_type(path);
  if (type < 7) return 0;
  const std::string source(path);
  if (type == 7 || type == 8 || type == 16) {
    std::string target = source;
    if (gImageMode == 1 || gImageMode == 2) {
      char mapped[2048];
      std::string candidate;
      // When the link table has no name for the image, candidate stays empty and the link keeps
      // its source path.
      if (gImageMode == 1 && IO_map_link_name(mapped, sizeof mapped, path))
        candidate = mapped;
      else if (gImageMode == 2)
        candidate = JoinFolder(OutputFolder(), NameOf(source));
      // A target whose folder cannot be made leaves the link as it was.
      if (!candidate.empty() && GRS_ensure_folder(candidate.c_str())) target = candidate;
      // The output copies the image beside the document.
      if (target != source) GRO_list_copy(target.c_str(), path);
    }
    if (!Put(out, size, target)) Put(out, size, source);
    return 1;
  }
  if (type == 17 || type == 19) {
    // Returning here also keeps a PDF that is placed several times from being listed for
    // conversion again.
    if (const auto it = gMapped.find(source); it != gMapped.end()) {
      Put(out, size, it->second);
      return 1;
    }
    std::string name = NameOf(source);
    // Cuts just the last extension, so "logo.v2.pdf" becomes "logo.v2" before the new one is
    // added. A dot in first place is part of the name and stays.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    name += IO_grs_extension_for(path);
    std::string target;
    if (gFileMode == 1) {
      char mapped[2048];
      // The link table is asked about the converted document as if it lay beside the PDF, not
      // about the PDF itself.
      const std::string parsed = JoinFolder(FolderOf(source), name);
      if (IO_map_link_name(mapped, sizeof mapped, parsed.c_str()) && GRS_ensure_folder(mapped)) target = mapped;
    }
    // Reached in the other modes, and in mode 1 when the link table gives no name or its folder
    // cannot be made.
    if (target.empty()) target = JoinFolder(OutputFolder(), name);
    gMapped[source] = target;
    GRO_list_convert(target.c_str(), path, 0);
    if (!Put(out, size, target)) return 0;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- external files
namespace {
// Borrowed from the caller: the record must outlive the write, or be replaced by null before it
// goes.
GRS_WRITE_STATISTICS* gStatistics = nullptr;
}  // namespace

void GRS_set_write_statistics(GRS_WRITE_STATISTICS* statistics) {
  gStatistics = statistics;
  if (statistics) *statistics = GRS_WRITE_STATISTICS{0, 0, 0};
}

void GRS_note_external_file(const char* path, GRS_FileKind kind) {
  // Comes before the test of gStatistics, so the metadata gets the file even when nobody asked for
  // statistics.
  GRS_note_metadata_file(path, kind);
  qxos::FileStat st;
  if (!gStatistics || !path || !*path || !qxos::StatPath(path, st) || !st.isRegular) return;
  ++gStatistics->files;
  // Added in 64 bits so that an overflow shows before narrowing: 4294967000 + 1000 gives
  // 4294968000, which is stored as 4294967295. A file noted twice counts twice.
  const std::uint64_t total = static_cast<std::uint64_t>(gStatistics->bytes) + st.size;
  gStatistics->bytes = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(total);
}

// ---------------------------------------------------------------- fonts of texts
void GRS_font_state_init(GRS_FONT_STATE* st, const char* folder) {
  std::memset(st, 0, sizeof *st);
  std::snprintf(st->folder, sizeof st->folder, "%s", folder ? folder : "");
  st->last_from = -1;
}

namespace {

// Answers from the pair met last, then from the table, and asks the font database last. Font 0
// passes through unchanged.
int32_t LocalFont(int32_t font, GRS_FONT_STATE* st) {
  if (font == 0) return 0;
  // A run of text items in one font is answered here without searching the table.
  if (font == st->last_from) return st->last_to;
  for (int i = 0; i < st->count; ++i)
    if (st->from[i] == font) {
      st->last_from = font;
      st->last_to = st->to[i];
      return st->to[i];
    }
  // With 1024 pairs held, a further font keeps its number and is not copied: the arrays have no
  // room to remember the copy, and later items would copy it again.
  if (st->count >= GRS_FONT_STATE::kMax) return font;
  char dir[256] = {};
  // A font without a known folder is not entered in the table, so the database is asked again when
  // it next turns up.
  if (fontdb_getFontJobDir(font, dir) != 0) return font;
  int32_t mapped = font;
  // The database names folders as path-layer names ("file:" and the path).
  std::string a = std::strncmp(dir, "file:", 5) == 0 ? dir + 5 : dir, b = st->folder;
  while (a.size() > 1 && a.back() == '/') a.pop_back();
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  // Trailing slashes are gone from both names by now, so "/job/fonts/" and "/job/fonts" count as
  // the same folder.
  if (strcasecmp(a.c_str(), b.c_str()) != 0) {
    const int32_t copy = fontdb_copyFontToDir(1, st->folder, font);
    if (copy < 0) {
      char text[FONTDB_ERROR_TEXT_SIZE] = {};
      fontdb_getErrorString(copy, text);
      QX_MessageError("%s", text);
    } else {
      // A copy that comes back under the same number is not counted; the count decides whether
      // GRS_localise_fonts flushes the database.
      if (copy != font) ++st->copied;
      mapped = copy;
    }
  }
  // A failed copy is entered too, paired with its own number, so its error is reported once and
  // not again for later items in that font.
  st->from[st->count] = font;
  st->to[st->count] = mapped;
  ++st->count;
  st->last_from = font;
  st->last_to = mapped;
  return mapped;
}

int LocaliseVisit(OBJ* o, void* data) {
  GRS_localise_text_fonts(o, static_cast<GRS_FONT_STATE*>(data));
  return 1;
}

}  // namespace

void GRS_localise_text_fonts(OBJ* o, GRS_FONT_STATE* st) {
  if (!o || !st || !OBJ_is_textobj(o)) return;
  // CTXT_of relies on the text-object test above. A text without an item array counts as having no
  // items.
  DA* items = CTXT_of(o)->items;
  const int n = items ? DA_count(items) : 0;
  auto* item = n > 0 ? static_cast<TXT_ITEM*>(DA_data(items)) : nullptr;
  for (int i = 0; i < n; ++i) item[i].font = LocalFont(item[i].font, st);
}

int GRS_localise_fonts(OBJ* doc, const char* output_path) {
  if (!doc || fontdb_useCount() <= 0) return 0;
  const char* path = output_path ? output_path : IO_get_save_path();
  if (!path || !*path) return 0;
  // One state serves the whole walk, so a font shared by several texts is copied once. It takes
  // over 12 KiB (the folder and two tables of 1024 numbers) and is kept off the stack.
  auto* st = new GRS_FONT_STATE;
  GRS_font_state_init(st, qxos::FolderOf(path).c_str());
  OBJ_for_all(&LocaliseVisit, doc, st);
  // Read out before the state is deleted, as it is both the flush condition and the result.
  const int copied = st->copied;
  if (copied > 0) fontdb_flush(1, st->folder);
  delete st;
  return copied;
}

// ---------------------------------------------------------------- path-layer names of links
int GRS_map_pfs_path(char* out, std::size_t size, const char* path) {
  if (!out || size == 0 || !path) return 0;
  char name[kIO_NameRecord] = {};
  if (!IO_link_file_name(name, sizeof name, path)) std::snprintf(name, sizeof name, "%s", path);
  const char* save = IO_get_save_path();
  char parsed[FDB_SPEC_MAX] = {};
  // When parsing yields nothing, the name from the link table, or the path itself, is used as it
  // stands.
  const std::string result = PFS_fparse(parsed, name, save && *save ? save : nullptr, nullptr) > 0 ? parsed : name;
  // A result that does not fit leaves the name the link table gave.
  if (!Put(out, size, result)) Put(out, size, name);
  return 1;
}

const char* GRS_pfs_name_hook(const char* name, char* buffer, void*) {
  if (!buffer || !name) return nullptr;
  return GRS_map_pfs_path(buffer, kIO_NameRecord, name) ? buffer : nullptr;
}

const char* GRS_output_name_hook(const char* name, char* buffer, void*) {
  if (!buffer || !name) return nullptr;
  // Null tells the caller that the file type is not mapped or that a PDF target did not fit the
  // buffer.
  return GRS_map_output_path(buffer, kIO_NameRecord, name) ? buffer : nullptr;
}

// ---------------------------------------------------------------- inks of the GRO tables
INK* GRS_read_ink_plain(int index, int with_attributes) { return GRS_read_ink(index, with_attributes, 0); }
INK* GRS_read_ink_quiet(int index, int with_attributes) { return GRS_read_ink(index, with_attributes, 1); }
