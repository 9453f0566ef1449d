// Load and save brackets and the builder services of the native reader (see iotools.h).
#include "iotools.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grsapi.h"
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

struct Load {
  std::string path;
  OBJ* doc = nullptr;
  OBJ* page = nullptr;
  bool first_page = true;
};
std::vector<Load> gLoads;
std::vector<std::string> gSaves;

OBJ* EnsureLayer(OBJ* page) {
  OBJ* layer = PAGE_current_layer(page);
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
      gLoads.push_back(Load{path, nullptr, nullptr, true});
      return 0;
    }
  }
  IO_begin_load_document();
  Load l;
  l.path = path;
  l.doc = KRN_current_document();
  gLoads.push_back(l);
  if (gLoads.size() == 1 && l.doc) {
    DOC_clear(l.doc);
    // The form definitions that no object places any more go with the old contents.
    if (OBJ* forms = DOC_of(l.doc)->containers[1]) {
      for (OBJ* c = forms->first_child; c;) {
        OBJ* next = c->next;
        if (OBJ_is_libdef(c) && LIBDEF_of(c)->references <= 0) {
          OBJ_unlink(c);
          OBJ_delete(&c);
        }
        c = next;
      }
    }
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
  if (l.first_page && l.doc->first_child) {
    page = l.doc->first_child;
    // The cleared document's page holds one empty layer; the file brings its own.
    while (page->first_child) {
      OBJ* c = page->first_child;
      if (!OBJ_is_layer(c) || c->first_child) break;
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    // The page's current layers were those deleted; the file's layers take their place.
    PAGE* p = PAGE_of(page);
    p->current_layer = nullptr;
    p->current_markup_layer = nullptr;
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
  if (!PAGE_current_layer(page)) {
    for (OBJ* c = page->first_child; c; c = c->next) {
      if (OBJ_is_layer(c) && !LAYER_is_special(c)) {
        LAYER_make_current(c);
        break;
      }
    }
  }
}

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
    INK** mapped = LIBTOOLS_map_inks(1, &ink);
    INK* result = mapped[0];
    KRN_free(mapped);
    if (result && result != ink) INK_free(&ink);
    if (result) return result;
  }
  return INKDB_register(&ink);
}

PAINT_HANDLE* IO_register_palette_paint(PAINT_HANDLE* handle) { return PTB_add_paint(&handle); }

int IO_begin_save_document(const char* path) {
  gSaves.emplace_back(path ? path : "");
  return 1;
}

int IO_save_document(int result) {
  if (!gSaves.empty()) {
    if (SNAPSHOT_level()) SNAPSHOT_trace(("AFTER SAVE " + gSaves.back()).c_str());
    gSaves.pop_back();
  }
  return result;
}

namespace {

std::string TypePart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(path, '.');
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
    const int word = b[0] | (b[1] << 8);
    if (word == 0x3149) return 8;
    if (word == 0x3148) return 7;
    if (std::memcmp(b, "ctdeno", 6) == 0) return 32;
    return 0;
  }
  return 0;
}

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
  if (IO_get_allow_different_page_sizes() > 0) {
    OBJ* page = IO_loader_page();
    if (!page) page = DOC_get_current_page(doc);
    if (!page) return;
    PAGE_set_size(page, width, height);
    PAGE_set_margins(page, top, bottom, left, right);
    return;
  }
  DOC_set_page_size(doc, width, height);
  if (top >= 0) DOC_set_margins(doc, top, bottom, left, right);
  for (OBJ* p = doc->first_child; p; p = p->next) {
    PAGE_set_size(p, width, height);
    if (top >= 0) PAGE_set_margins(p, top, bottom, left, right);
  }
}
