// Load and save brackets and the builder services of the native reader (see iotools.h).
#include "iotools.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "control_quor.h"
#include "grsapi.h"
#include "kmessage.h"
#include "inkdb.h"
#include "libgro/grofio.h"
#include "iooptions.h"
#include "layer.h"
#include "libobj.h"
#include "platform/os/os.h"
#include "xlib.h"
#include "containers/kheap.h"
#include "ink.h"
#include "object.h"
#include "pagobj.h"
#include "ptb.h"
#include "quor_docobj.h"
#include "reuse/qx_messages.h"
#include "settings.h"
#include "snapshot.h"

namespace {

// Keeps the loads and saves in progress on two stacks and gives the readers what they need to
// build a document: pages, layers, objects and inks. Each begin is matched by an end that takes
// the entry off and releases the options pushed for it. Loads may nest, but only the outermost
// clears the document and completes its pages at the end. The rest tells file types by name and
// leading bytes, holds the document's folder, name and type with a message on each change, and
// checks whether a converted file still matches its source.
struct Load {
  std::string path;
  OBJ* doc = nullptr;
  OBJ* page = nullptr;
  bool first_page = true;
  int file_type = 0;
};
std::vector<Load> gLoads;

OBJ* EnsureLayer(OBJ* page) {
  OBJ* layer = PAGE_current_layer(page);
  // The current layer counts only when it hangs directly under this page; otherwise the page's
  // first layer is used, and a new one is made only when there is none.
  if (layer && layer->parent == page) return layer;
  for (OBJ* c = page->first_child; c; c = c->next)
    if (OBJ_is_layer(c)) return c;
  layer = LAYER_new();
  OBJ_insert_first(page, layer);
  LAYER_set_default_name(layer);
  LAYER_make_current(layer);
  return layer;
}

}  // namespace

int IO_begin_load_document(const char* path) {
  for (const Load& l : gLoads) {
    if (l.path == path) {
      QX_MessageError("ERROR-FILE %s LINKS ITSELF", path);
      // The refused load gets an entry too, because the caller ends it with IO_load_document,
      // which would otherwise take off the entry of the enclosing load.
      gLoads.push_back(Load{path, nullptr, nullptr, true});
      return 0;
    }
  }
  IO_begin_load_document();
  Load l;
  l.path = path;
  l.doc = KRN_current_document();
  l.file_type = IO_get_file_type(path);
  gLoads.push_back(l);
  // Only the outermost load empties the document; a nested one must leave alone what the outer
  // load has already built.
  if (gLoads.size() == 1 && l.doc) {
    DOC_clear(l.doc);
    // The form definitions that no object places any more go with the old contents.
    if (OBJ* forms = DOC_of(l.doc)->containers[1]) {
      for (OBJ* c = forms->first_child; c;) {
        // Taken before the definition may be deleted, as its own link is gone afterwards.
        OBJ* next = c->next;
        if (OBJ_is_libdef(c) && LIBDEF_of(c)->references <= 0) {
          OBJ_unlink(c);
          OBJ_delete(&c);
        }
        c = next;
      }
    }
    // A nested load starts without a page, so objects it adds before its first IO_new_page are
    // deleted by IO_add_loaded_object.
    gLoads.back().page = DOC_get_current_page(l.doc);
  }
  return 1;
}

int IO_path_is_loading(const char* absolute_path) {
  if (!absolute_path) return 0;
  for (const Load& l : gLoads)
    if (qxos::AbsolutePath(l.path) == absolute_path) return 1;
  return 0;
}

std::vector<std::string> IO_loading_paths() {
  std::vector<std::string> paths;
  for (const Load& l : gLoads) paths.push_back(l.path);
  return paths;
}

int IO_load_document(int result) {
  // The load options pushed for this load (GRS_reset_read_options, IO_init_load_options) end
  // with it.
  if (IO_load_options_depth() > 0) IO_pop_load_options();
  if (gLoads.empty()) return result;
  Load l = gLoads.back();
  gLoads.pop_back();
  // The entry is already off the stack, so an empty stack means that the outermost load has just
  // ended.
  if (l.doc && gLoads.empty()) {
    // A page that received no layer keeps one, as every page of the kernel has.
    for (OBJ* p = l.doc->first_child; p; p = p->next)
      if (!p->first_child) EnsureLayer(p);
    if (!DOC_get_current_page(l.doc)) DOC_set_current_page(l.doc, l.doc->first_child);
  }
  if (SNAPSHOT_level()) SNAPSHOT_trace(("AFTER LOAD " + l.path).c_str());
  return result;
}

int IO_load_depth() { return static_cast<int>(gLoads.size()); }

OBJ* IO_new_page(int number) {
  if (gLoads.empty() || !gLoads.back().doc) return nullptr;
  Load& l = gLoads.back();
  OBJ* page = nullptr;
  // The first page of a load takes over the document's first page instead of adding one. A file of
  // three pages read into a cleared document with one page thus ends with three, not four.
  if (l.first_page && l.doc->first_child) {
    page = l.doc->first_child;
    // The cleared document's page holds one empty layer; the file brings its own.
    while (page->first_child) {
      OBJ* c = page->first_child;
      // Stops at the first child that is not an empty layer, so existing content is never deleted
      // here.
      if (!OBJ_is_layer(c) || c->first_child) break;
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    // The page's current layers were those deleted; the file's layers take their place.
    PAGE* p = PAGE_of(page);
    p->current_layer = nullptr;
    p->current_markup_layer = nullptr;
    // The slot points into the page itself; resetting it makes the ordinary layer, not the markup
    // layer, the one in use.
    p->current_slot = &p->current_layer;
  } else {
    page = PAGE_new(0);
    DOC_add_page(l.doc, page, 0);
  }
  l.first_page = false;
  PAGE_set_number(page, number);
  l.page = page;
  return page;
}

OBJ* IO_loader_page() { return gLoads.empty() ? nullptr : gLoads.back().page; }

void IO_end_page(OBJ* page) {
  if (!page) return;
  PAGE_renumber_layers(page);
  // Runs only when the file made no layer current. Special layers are passed over, so a page
  // holding nothing else stays without a current layer.
  if (!PAGE_current_layer(page)) {
    for (OBJ* c = page->first_child; c; c = c->next) {
      if (OBJ_is_layer(c) && !LAYER_is_special(c)) {
        LAYER_make_current(c);
        break;
      }
    }
  }
}

// Takes over the object: it ends up on the loader's page or, when there is no page, is deleted.
// The caller must not free it in either case.
void IO_add_loaded_object(OBJ* object) {
  if (!object) return;
  OBJ* page = IO_loader_page();
  if (!page) {
    OBJ_delete(&object);
    return;
  }
  if (OBJ_is_layer(object)) {
    OBJ_insert_first(page, object);
    return;
  }
  OBJ_insert_first(EnsureLayer(page), object);
}

INK* IO_register_ink(INK* ink) {
  // While a placed file is read, its inks stand for the document inks they were mapped to.
  if (LIBTOOLS_active()) {
    // The returned array belongs to the caller and is freed here. When the mapping gives a
    // different ink, the one passed in is freed; when it gives null, the ink is registered as
    // usual. Callers must go on with the returned pointer, not with their own.
    INK** mapped = LIBTOOLS_map_inks(1, &ink);
    INK* result = mapped[0];
    KRN_free(mapped);
    if (result && result != ink) INK_free(&ink);
    if (result) return result;
  }
  return INKDB_register(&ink);
}

PAINT_HANDLE* IO_register_palette_paint(PAINT_HANDLE* handle) { return PTB_add_paint(&handle); }

namespace {
// A save, the depth of the save-option stack when it began and whether a block was pushed for
// it (IO_init_save_options before the writer): that block ends with the save. A save inside a
// save that pushed nothing of its own leaves the outer block alone.
struct Save {
  std::string path;
  int options_depth = 0;
  bool owns_block = false;
};
std::vector<Save> gSaves;
}  // namespace

int IO_begin_save_document(const char* path) {
  const int depth = IO_save_options_depth();
  const int outer = gSaves.empty() ? 0 : gSaves.back().options_depth;
  // A block counts as this save's own when the option stack is deeper than at the start of the
  // enclosing save. With one block pushed, an outer save sees 1 above 0 and owns it; a save inside
  // it sees 1 against 1 and does not.
  gSaves.push_back(Save{path ? path : "", depth, depth > outer});
  return 1;
}

int IO_save_document(int result) {
  if (!gSaves.empty()) {
    const Save s = gSaves.back();
    gSaves.pop_back();
    if (SNAPSHOT_level()) SNAPSHOT_trace(("AFTER SAVE " + s.path).c_str());
    // The block is popped only while the stack stands where it stood at the start, so a block
    // released meanwhile does not cost another one.
    if (s.owns_block && IO_save_options_depth() == s.options_depth) IO_pop_save_options();
  }
  return result;
}

namespace {

std::string TypePart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(path, '.');
  // A dot inside a folder name is not a type: "/a.b/plate" gives an empty string, "/a/Plate.GRS"
  // gives ".grs".
  if (!dot || (slash && dot < slash)) return "";
  std::string t(dot);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

int HeaderGenident(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  unsigned char h[8] = {};
  const size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (n < 8) return -1;
  // The identifier is stored low byte first in bytes 6 and 7: 0x34 followed by 0x12 gives 0x1234.
  // Files that cannot be opened or are shorter than 8 bytes give -1.
  return h[6] | (h[7] << 8);
}

}  // namespace

int IO_file_type_from_name(const char* path) {
  if (!path) return 0;
  const std::string t = TypePart(path);
  struct Rule {
    const char* type;
    int kind;
  };
  static const Rule kRules[] = {
      {".str", 1}, {".slc", 1},  {".grs", 2}, {".grq", 2},     {".grv", 2},     {".sta", 2},    {".pla", 2},
      {".plt", 2}, {".quor", 2}, {".grm", 2}, {".pdfpla", 17}, {".pdfsta", 17}, {".pdfsc", 17}, {".gro", 3},
      {".grr", 3}, {".grz", 3},  {".grc", 4}, {".gra", 5},     {".lc", 6},      {".ard", 30},   {".vud", 11},
  };
  for (const Rule& r : kRules)
    if (t == r.type) return r.kind;
  // These two types are shared by both formats, so the header decides: the native identifier gives
  // 2, another one 3, and an unreadable header 0.
  if (t == ".gri" || t == ".grt") {
    const int g = HeaderGenident(path);
    return g < 0 ? 0 : g == kGRS_GenIdent ? 2 : 3;
  }
  if (t == ".ct" || t == ".lp") {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    unsigned char b[8] = {};
    const size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (n < 8) return 0;
    // The first two bytes are joined low byte first, so the result does not depend on the byte
    // order of the machine.
    const int word = b[0] | (b[1] << 8);
    if (word == 0x3149) return 8;
    if (word == 0x3148) return 7;
    if (std::memcmp(b, "ctdeno", 6) == 0) return 32;
    return 0;
  }
  return 0;
}

// Gives -1 for a path that does not exist and 0 for a file that is unreadable or of unknown type.
// The name goes before the content: a file named ".grs" gives 2 whatever it holds.
int IO_get_file_type(const char* path) {
  if (!path || ::access(path, F_OK) != 0) return -1;
  if (::access(path, R_OK) != 0) return 0;
  const int t = IO_file_type_from_name(path);
  if (t) return t;
  // A PDF file is known by its content: "%PDF-" within the first 1024 bytes.
  if (std::FILE* f = std::fopen(path, "rb")) {
    char head[1024];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The bound keeps the five compared bytes within what was read: with 5 bytes only i = 0 is
    // tried, with fewer none.
    for (size_t i = 0; i + 5 <= n; ++i)
      if (std::memcmp(head + i, "%PDF-", 5) == 0) return 19;
  }
  return TypePart(path) == ".ps" ? 12 : 0;
}

const char* IO_grs_extension_for(const char* name) {
  const std::string t = name ? TypePart(name) : "";
  if (t == ".pdfsta") return ".sta";
  if (t == ".pdfpla") return ".pla";
  return ".grs";
}

int IO_get_grs_version() { return kGRS_Version; }

void IO_set_page_size(double width, double height, double top, double bottom, double left, double right) {
  if (IO_get_obj_mode() != 0 || width <= 0 || height <= 0) return;
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  // When pages may differ in size, only the page being loaded changes, or the current page outside
  // a page load; otherwise the document and all of its pages change together.
  if (IO_get_allow_different_page_sizes() > 0) {
    OBJ* page = IO_loader_page();
    if (!page) page = DOC_get_current_page(doc);
    if (!page) return;
    PAGE_set_size(page, width, height);
    PAGE_set_margins(page, top, bottom, left, right);
    return;
  }
  DOC_set_page_size(doc, width, height);
  // A negative top margin means that no margins were given, and the present ones are kept.
  if (top >= 0) DOC_set_margins(doc, top, bottom, left, right);
  for (OBJ* p = doc->first_child; p; p = p->next) {
    PAGE_set_size(p, width, height);
    if (top >= 0) PAGE_set_margins(p, top, bottom, left, right);
  }
}

// For a load that failed before it began: only the options are released, because the load stack
// has no entry for it yet.
void IO_cancel_load() {
  if (IO_load_options_depth() > 0) IO_pop_load_options();
}

// ---------------------------------------------------------------- document identity

namespace {

std::string gDocumentFolder, gDocumentName, gDocumentType;

// The name of a path without its folder and type ("/a/b/plate.grs" gives "plate").
std::string NamePart(const char* path) {
  std::string n(path ? path : "");
  const size_t slash = n.find_last_of('/');
  if (slash != std::string::npos) n.erase(0, slash + 1);
  const size_t dot = n.find_last_of('.');
  if (dot != std::string::npos && dot > 0) n.erase(dot);
  return n;
}

// The type of a path as written (".GRS" stays ".GRS"), "" when none.
std::string RawTypePart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const char* dot = std::strrchr(base, '.');
  return dot && dot > base ? std::string(dot) : std::string();
}

}  // namespace

int IO_set_document_folder(const char* path) {
  std::string folder = path && *path ? qxos::AbsolutePath(path) : std::string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Checked before anything is stored, so a path that is too long leaves the earlier folder in
  // place.
  if (folder.size() > static_cast<size_t>(kIO_MaxFolderPath)) {
    QX_MessageError("The length of the file path is too long: it may not exceed %d characters.", kIO_MaxFolderPath);
    LWQ_Raise("iotools", __LINE__, 4398);
  }
  if (folder == gDocumentFolder) return 0;
  gDocumentFolder = folder;
  if (OBJ* doc = KRN_current_document()) DOC_set_short_id(doc, nullptr);
  send_message(151);
  return 1;
}

// The result speaks of the name alone: going from "plate.grs" to "plate.pdf" returns 0 although
// the type changes. The type is updated first, before the early return for an equal name.
int IO_set_document_name(const char* path) {
  const std::string name = NamePart(path);
  if (name == "untitled")
    IO_set_document_type(nullptr);
  else
    IO_set_document_type(path);
  if (name == gDocumentName) return 0;
  gDocumentName = name;
  send_message(150);
  return 1;
}

void IO_set_document_type(const char* path) {
  if (!path) {
    if (gDocumentType.empty()) return;
    gDocumentType.clear();
    send_message(246);
    return;
  }
  const std::string type = RawTypePart(path);
  // A path without a type keeps the earlier type; only a null path clears it. Case does not count,
  // so ".GRS" after ".grs" is no change and sends no message.
  if (type.empty() || strcasecmp(type.c_str(), gDocumentType.c_str()) == 0) return;
  gDocumentType = type;
  send_message(246);
}

// The pointers returned by these three getters refer to the strings held here and end with the
// next change; copy the text to keep it longer.
const char* IO_get_document_folder() { return gDocumentFolder.c_str(); }
const char* IO_get_document_name() { return gDocumentName.c_str(); }
const char* IO_get_document_type() { return gDocumentType.c_str(); }

// ---------------------------------------------------------------- files

void IO_delete_file(const char* path) {
  if (!path || !*path) return;
  struct stat st {};
  // Uses lstat so that a symbolic link is judged, and removed, as the link itself and not its
  // target. Folders are left alone.
  if (::lstat(path, &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path);
}

long long IO_file_mtime(const char* path) {
  struct stat st {};
  if (!path || !*path || ::stat(path, &st) != 0) return 0;
  return static_cast<long long>(st.st_mtime);
}

int IO_is_writable_path(const char* path) {
  if (!path || !*path) return 0;
  // The path must already exist: the name of a new file gives 0 even in a folder that can be
  // written to.
  return ::access(path, F_OK) == 0 && ::access(path, W_OK) == 0 ? 1 : 0;
}

const char* IO_default_save_extension(const char*, const char*) {
  OBJ* doc = KRN_current_document();
  return doc && DOC_get_file_type(doc) == 2 ? ".grs" : ".pdf";
}

int IO_output_is_pdf() { return 1; }

void IO_note_grs_version(int version) {
  // Only the innermost load is marked. Type 17 is what IO_get_document_grs_version turns into 500,
  // while lower versions keep the type found from the file name.
  if (!gLoads.empty() && version >= 400) gLoads.back().file_type = 17;
}

int IO_get_document_grs_version() {
  // The file being loaded answers only when the job name is taken from it and its type is 2 or 17;
  // any other case falls through to the document's own type.
  if (!gLoads.empty() && IO_get_load_setjobname()) {
    const int t = gLoads.back().file_type;
    if (t == 2) return 320;
    if (t == 17) return 500;
  }
  OBJ* doc = KRN_current_document();
  return doc && DOC_get_file_type(doc) == 2 ? 320 : 500;
}

int IO_detect_file_type(const char* path) {
  if (!path || ::access(path, R_OK) != 0) return 0;
  const int t = IO_get_file_type(path);
  return t < 0 ? 0 : t;
}

// ---------------------------------------------------------------- conversion check

namespace {

// The value of the line "KEY:value" of an administration text; false when it has none. The
// text is bounded by its size, not by a terminating zero.
bool AdminValue(const std::string& text, const char* key, std::string* value) {
  const std::string k = std::string(key) + ":";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // The key must stand at the start of a line. From "ORGNAME:/a/b" and "ORGTIME:1700" on two
    // lines, the key ORGTIME gives "1700"; trailing carriage returns and zero bytes are cut off.
    if (text.compare(at, k.size(), k) == 0 && at + k.size() <= end) {
      *value = text.substr(at + k.size(), end - at - k.size());
      while (!value->empty() && (value->back() == '\r' || value->back() == '\0')) value->pop_back();
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

int IO_is_conversion_current(const char* converted, const char* source, const char*, const char* type) {
  if (!converted || !*converted || !source || !type || ::access(converted, R_OK) != 0) return 0;
  const long long converted_time = IO_file_mtime(converted);
  // The administration text, read in a GRO context of its own so that a read in progress is
  // left as it was.
  std::string text;
  const int previous = gro_set_context(-1);
  const int own = gro_new_context();
  if (!own) return 0;
  // A converted file that cannot be opened is an ordinary answer here, so its errors are not
  // shown. The handlers are popped again on both outcomes.
  KRN_push_error_handlers(KRN_silent_error_handlers());
  if (gro_open_file(converted, 0)) {
    const int32_t size = gro_get_admin(nullptr, -1, nullptr);
    // The file layer checked the block's size against the file at open.
    if (size > 0) {
      std::vector<char> block(static_cast<size_t>(size));
      void* handed = nullptr;
      if (gro_get_admin(block.data(), size, &handed) > 0) text.assign(block.data(), block.size());
    }
    gro_discard();
  }
  KRN_pop_error_handlers();
  gro_free_context(own);
  // Done after the own context is freed, so that a read in progress finds its context selected
  // again.
  if (previous > 0) gro_set_context(previous);
  if (text.empty()) return 0;
  std::string name, time, kind;
  if (!AdminValue(text, "ORGNAME", &name) || !AdminValue(text, "ORGTIME", &time) || !AdminValue(text, "CNVTYPE", &kind))
    return 0;
  char* end = nullptr;
  errno = 0;
  const long long recorded = std::strtoll(time.c_str(), &end, 10);
  // The whole value has to be a number within range: an empty text, "12x" or an overflowing value
  // means that the file is not current.
  if (time.empty() || errno != 0 || (end && *end)) return 0;
  const long long source_time = IO_file_mtime(source);
  const std::string source_name = qxos::AbsolutePath(source);
  // The recorded time must equal the source's exactly, and the converted file must be newer. With
  // 1000 recorded and a source of 1000, a conversion from 1005 is current; one from 1000 is not,
  // as whole seconds cannot tell which came first.
  return strcasecmp(name.c_str(), source_name.c_str()) == 0 && strcasecmp(kind.c_str(), type) == 0 &&
                 recorded == source_time && source_time < converted_time
             ? 1
             : 0;
}
