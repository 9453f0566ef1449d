// Placed files (see xlib.h): the XLIB class, its header, representations, loading, ink maps,
// the readers' translation table and the document's reference points.
#include "model/xlib.h"

#include "tools/proof.h"
#include "compositing/worktime.h"
#include "document/settings.h"
#include "model/kpdf.h"
#include "reuse/pfs.h"
#include "model/smallobj.h"
#include "ZADaduBase/LWQBitmap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "geometry/trace.h"
#include "geometry/dispimg.h"
#include "tools/render.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "fontdb/fontdb.h"
#include "reuse/fdb.h"
#include "containers/kheap.h"
#include "model/control_quor.h"
#include "model/grostack.h"
#include "libgro/ctlp.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "tidb_base.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "document/ioicon.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/patdef.h"
#include "model/paintattr.h"
#include "platform/os/os.h"
#include "tools/ctlist.h"
#include "tools/dcache.h"
#include "tools/ptb.h"
#include "compositing/xlibvisu.h"
#include "containers/rgblut.h"
#include "model/paint.h"
#include "containers/sgenlist.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "tools/solid.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"

struct XLIB_EXTRA {
  // Page number -> 1-based numbers of the file inks that page uses.
  std::map<int, std::vector<int>> page_inks;
  // The absolute paths of the files being read when this XLIB was made: the documents that
  // place it, directly or through others.
  std::vector<std::string> chain;
};

struct XLIB_SAVED_MAP {
  int count;
  std::vector<INK*> entries;  // null unmapped, kDefault mapped to a fully equal ink
};

namespace {

INK* const kDefault = reinterpret_cast<INK*>(static_cast<std::uintptr_t>(1));

int gDebugLevel = 0;
int gUsedInkSubset = 1;
int gPrecise = 0;
int gNextFileId = 1;

// The files whose contents are being read as placed files, innermost last.
struct Reading {
  OBJ* xlib;
  std::vector<std::string> chain;  // its own chain and its path
  bool set = false;                // made current outside a read of its contents
};
std::vector<Reading> gReading;

int EnvDigit(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? *v - '0' : fallback;
}

std::string Absolute(const char* path) { return path && *path ? qxos::AbsolutePath(path) : std::string(); }

std::int64_t FileStamp(const char* path) {
  qxos::FileStat st;
  return path && *path && qxos::StatPath(path, st) ? st.modificationTime : 0;
}

XLIB_EXTRA* Extra(XLIB* x) {
  if (!x->extra) x->extra = new XLIB_EXTRA;
  return x->extra;
}

void FreeInkArray(INK*** array, int count) {
  if (!*array) return;
  for (int i = 0; i < count; ++i)
    if ((*array)[i]) INK_free(&(*array)[i]);
  KRN_free(*array);
  *array = nullptr;
}

INK** NewInkArray(int count) {
  return static_cast<INK**>(KRN_calloc(sizeof(INK*) * static_cast<size_t>(count > 0 ? count : 1)));
}

INK* ImageCopy(const INK* ink) {
  INK* copy = INK_copy(ink);
  if (copy) copy->state |= INK_IMAGE;
  return copy;
}

void SetEmptyBox(LWQ_FBox* b) { *b = LWQ_FBox{}; }

OBJ* ContainerOf(OBJ* doc, int index) { return doc ? DOC_of(doc)->containers[index] : nullptr; }
constexpr int kDefinitions = 1;

// ---------------------------------------------------------------- class slots
void Free(OBJ** v) {
  OBJ* o = *v;
  XLIB* x = XLIB_of(o);
  XLIB_release(o);
  XLIB_set_ink_list(o, nullptr);
  XLIB_set_separation_map(o, nullptr);
  if (x->colour_index >= 0) CLUT_release_index(x->colour_index);
  KRN_free(x->db_map);
  x->db_map = nullptr;
  delete x->extra;
  x->extra = nullptr;
  KRN_free(o, sizeof(XLIB));
  *v = nullptr;
}

LWQ_FBox* Box(LWQ_FBox* out, OBJ* o) {
  XLIB* x = XLIB_of(o);
  XLIB_read_header(o);
  *out = x->bleed;
  if (!x->header_complete) {
    if (!x->contents) XLIB_load(o, 1);
    if (x->contents) {
      LWQ_FBox c;
      BOX_get_bbox(&c, x->contents);
      LWQ_BoxUnion(out, &x->bleed, &c);
    }
  }
  return out;
}

LWQ_FBox* GeometryBox(LWQ_FBox* out, OBJ* o) {
  XLIB* x = XLIB_of(o);
  XLIB_read_header(o);
  if (!x->header_complete && x->contents) return BOX_get_bbox(out, x->contents);
  *out = x->bleed;
  return out;
}

LWQ_FBox* TightBox(LWQ_FBox* out, OBJ* o) {
  XLIB_read_header(o);
  *out = XLIB_of(o)->trim;
  return out;
}

int Size(OBJ*) { return static_cast<int>(sizeof(XLIB)); }

void PrintInks(INK** inks, int count) {
  for (int i = 0; i < count; ++i)
    if (inks && inks[i]) INK_print(inks[i]);
}

// The members of a paint list, each printed one level deeper.
int CountPaints(KLIST* list) {
  int n = 0;
  for (void* r = list ? list->first : nullptr; r;
       r = r == list->last ? nullptr : reinterpret_cast<KLIST_LINKED*>(r)->next)
    ++n;
  return n;
}
// A heading written straight to standard output, flushed so that it stands before whatever
// the kernel's print writes next.
void StdoutHeading(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void PrintPaints(KLIST* list, int depth) {
  for (void* r = list ? list->first : nullptr; r;
       r = r == list->last ? nullptr : reinterpret_cast<KLIST_LINKED*>(r)->next)
    PAI_handle_print(static_cast<PAINT_HANDLE*>(r), depth);
}

void PrintMembers(OBJ* group, int depth) {
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next) OBJ_dump(c, depth);
}

void Print(OBJ* o, int depth) {
  XLIB* x = XLIB_of(o);
  OBJ_print_header(o, "XLIB", depth);
  OBJ_dump_indent(depth + 1);
  KRN_print("FSPEC= %s FID=%3d PAG=%2d/%2d", x->path, x->file_id, x->page, x->page_count);
  KRN_print("TrimBox=%8.3f x %8.3f", x->trim.xmax - x->trim.xmin, x->trim.ymax - x->trim.ymin);
  if (x->ink_count > 0) {
    KRN_print("\n");
    KRN_print("--- DBINKMAP\n");
    PrintInks(x->db_map, x->ink_count);
  }
  if (x->contents) {
    KRN_print("DEFINITION LOADED\n");
    if (x->load_status > 2) KRN_print("LOADING FAILED\n");
  }
  if (gDebugLevel < 1) return;
  KRN_print("--- FILE INKTABLE\n");
  PrintInks(x->file_inks, x->ink_count);
  KRN_print("--- LOCAL INKMAP\n");
  PrintInks(x->local_map, x->ink_count);
  KRN_print("--- CHANNELMAP : ");
  int channels = 0;
  std::int32_t* map = XLIB_channel_map(o, &channels);
  for (int i = 0; i < channels; ++i) KRN_print(" %2d", map[i]);
  KRN_free(map);
  KRN_print("\n");
  if (PTB* t = x->paint_table) {
    if (gDebugLevel == 1) {
      KRN_print("#PAINTS : %d\n", CountPaints(t->palette) + CountPaints(t->ink_paints) + (t->nil ? 1 : 0));
    } else {
      // The three paint headings go to standard output; the paints to the kernel's print.
      StdoutHeading("--- PALETTE PAINTS\n");
      PrintPaints(t->palette, depth + 1);
      StdoutHeading("--- INK PAINTS\n");
      PrintPaints(t->ink_paints, depth + 1);
      StdoutHeading("--- NIL PAINT\n");
      if (t->nil) PAI_handle_print(t->nil, depth + 1);
    }
  }
  if (gDebugLevel > 2 && x->contents) {
    KRN_print("REAL DATA\n");
    OBJ_dump(x->contents, depth + 1);
  }
  struct Local {
    OBJ* group;
    const char* count;
    const char* heading;
  };
  const Local locals[] = {{x->local_patterns, "#PATTERNS : %d\n", "--- LOCAL PATTERNS\n"},
                          {x->local_cts, "#CTDEFS : %d\n", "--- LOCAL CTDEFS\n"},
                          {x->local_images, "#IMGDEFS : %d\n", "--- LOCAL IMAGES\n"},
                          {x->local_library, "#LIBDEFS : %d\n", "--- LOCAL LIBRARY\n"},
                          {x->local_forms, "#FORMS : %d\n", "--- LOCAL FORMS\n"}};
  for (const Local& l : locals) {
    const int n = l.group ? OBJ_child_count(l.group) : 0;
    if (n == 0) continue;
    if (gDebugLevel == 1) {
      KRN_print(l.count, n);
    } else {
      KRN_print("%s", l.heading);
      PrintMembers(l.group, depth + 1);
    }
  }
}

void DropSubstitute(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->display_mode == 3 && x->contents) {
    if (OBJ_GCLASS* c = OBJ_class(x->contents); c && c->drop_substitute) c->drop_substitute(x->contents);
  }
}

int PaintUsageSlot(OBJ* o);
int PaintUpdateSlot(OBJ* o);

// ---------------------------------------------------------------- the translation table
struct Translation {
  OBJ* xlib = nullptr;
  std::vector<INK*> file_side;
  std::vector<INK*> doc_side;
  int own = 0;  // entries of the file's own inks
  int extra = 0;
  bool active = false;
  std::vector<INK*> resolved;  // the book inks made for a PDF file's bookless inks, the table's own
};
Translation gTable;
INK* gProcess[4] = {};
INK* gRegistration = nullptr;

void EnsureFixedInks() {
  static const char* const kLetters[4] = {"C", "M", "Y", "K"};
  for (int i = 0; i < 4; ++i) {
    if (!gProcess[i]) {
      gProcess[i] = INK_create_process(kLetters[i]);
      gProcess[i]->state |= INK_IMAGE;
    }
  }
  if (!gRegistration) {
    gRegistration = INK_create(nullptr, "Registration");
    gRegistration->state |= INK_KEPT | INK_IMAGE;
    gRegistration->rgb[0] = gRegistration->rgb[1] = gRegistration->rgb[2] = 0;
    gRegistration->colour_flags |= INK_RGB_VALID;
  }
}

// The file inks of a native document come from its GRO ink table, which keeps 15 characters of
// a name and no book: such inks are compared by short name and without their book.
int TranslationEqual(const INK* a, const INK* b) {
  if (gTable.xlib && XLIB_of(gTable.xlib)->file_kind == 2) {
    const int saved = INK_set_compare_ignore_book(1);
    const int equal = INK_equal_full_short(a, b);
    INK_set_compare_ignore_book(saved);
    return equal;
  }
  return INK_equal_full(a, b);
}

}  // namespace

// ---------------------------------------------------------------- class
OBJ_GCLASS* XLIB_init_class() {
  if (!KRN_classes.xlib) KRN_classes.xlib = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.xlib;
  c->caches_boxes = 0;
  c->is_leaf = 1;
  // A leaf class deletes its own records.
  c->del = &Free;
  c->bbox = &Box;
  c->tight_bbox = &TightBox;
  c->geometry_bbox = &GeometryBox;
  c->size = &Size;
  c->print = &Print;
  c->paint_usage = &PaintUsageSlot;
  c->drop_substitute = &DropSubstitute;
  c->paint_update = &PaintUpdateSlot;
  c->instance_size = sizeof(XLIB);
  add_standing_message_handler(219, &XLIB_on_ink_changed);
  gDebugLevel = EnvDigit("XLIB_DEBUG", 0);
  gUsedInkSubset = EnvDigit("QUOR_USEDINKSUBSET", 1);
  return c;
}

OBJ* XLIB_new(const char* path, int page) {
  OBJ* o = OBJ_new(KRN_classes.xlib ? KRN_classes.xlib : XLIB_init_class());
  XLIB* x = XLIB_of(o);
  x->display_mode = 2;
  SetEmptyBox(&x->trim);
  SetEmptyBox(&x->bleed);
  x->page_count = -1;
  x->ink_count = -1;
  x->spread = -1;
  x->preview_state = -1;
  x->colour_index = -1;
  x->x2 = -1;
  x->matrix[0] = x->matrix[3] = 1;
  x->display_transform[2] = x->display_transform[5] = 1;
  x->file_id = gNextFileId++;
  x->page = page;
  if (path) XLIB_set_file(o, path, page);
  return o;
}

int XLIB_set_file(OBJ* o, const char* path, int page) {
  XLIB* x = XLIB_of(o);
  XLIB_release_contents(o);
  x->page = page;
  const int requested = page;
  // The name as the path layer resolves it (a logical folder name, a search path); a file that
  // is not found keeps the name as given.
  char found[kPFS_PathMax];
  const std::string resolved = !path                                 ? std::string()
                               : PFS_find_file(found, path, nullptr) ? std::string(found)
                                                                     : std::string(path);
  // A cut path would name another file: a path longer than the field is refused whole.
  x->path[0] = 0;
  if (resolved.size() < sizeof x->path) std::snprintf(x->path, sizeof x->path, "%s", resolved.c_str());
  // A file that is not there is shown as a placeholder until it is set again.
  qxos::FileStat st;
  x->missing = x->path[0] && !qxos::StatPath(x->path, st) ? 1 : 0;
  if (x->path[0] && XLIB_read_header(o)) {
    // A file of several pages is placed only by one of its pages.
    if (x->page_count < 2 || requested > 0) {
      XLIB_set_mode(o, x->display_mode);
      return 1;
    }
    QX_MessageWarning("WARNING-CANNOT PLACE MULTIPAGE %s", x->path);
  }
  if (x->page_count == -1) {
    x->page_count = 0;
    x->ink_count = 0;
  }
  return 0;
}

namespace {

// A copydot file: one of its text records (type 125) holds both "TASK=ZAVAZOZ1.0" and
// "COPYDOT=1" among its ';'-separated items (blanks and line ends around an item ignored).
int ReadCopydot() {
  constexpr int32_t kMaxText = 1 << 20;
  for (int n = 1;; ++n) {
    uint16_t tag = 0, sub = 0;
    const int32_t size = gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr);
    if (size < 0) break;
    if (tag != 125 || size <= 0 || size > kMaxText) continue;
    std::vector<char> text(static_cast<size_t>(size));
    if (gro_get_tag(n, &tag, &sub, text.data(), size, nullptr) != size) continue;
    bool task = false, copydot = false;
    size_t start = 0;
    const std::string all(text.data(), strnlen(text.data(), text.size()));
    while (start <= all.size()) {
      size_t end = all.find(';', start);
      if (end == std::string::npos) end = all.size();
      std::string item = all.substr(start, end - start);
      const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
      while (!item.empty() && blank(item.back())) item.pop_back();
      size_t first = 0;
      while (first < item.size() && blank(item[first])) ++first;
      item.erase(0, first);
      if (item == "TASK=ZAVAZOZ1.0") task = true;
      if (item == "COPYDOT=1") copydot = true;
      start = end + 1;
    }
    if (task && copydot) return 1;
  }
  return 0;
}

// The header of a native document: page size and margins, pages, the GRO ink table and the
// copydot mark.
int ReadNativeHeader(XLIB* x) {
  int ok = 0;
  grostack_push();
  {
    LWQ_TExceptionModeScope mode(1);
    bool opened = false;
    try {
      grs_open_read(x->path, nullptr);
      opened = true;
      double v = 0, h = 0, top = 0, bottom = 0, left = 0, right = 0;
      grs_get_size(&v, &h);
      grs_get_margins(&top, &bottom, &left, &right);
      x->trim = LWQ_FBox{0, static_cast<float>(h), 0, static_cast<float>(v)};
      x->bleed = LWQ_FBox{static_cast<float>(-left), static_cast<float>(h + right), static_cast<float>(-bottom),
                          static_cast<float>(v + top)};
      // The origin: the header's reference point when its flag 0x8000 says so, else the top
      // left corner.
      const int32_t units = gro_header_int(kGRO_hGUPI);
      const double per_mm = (units > 0 ? units : kGRS_Resolution) / 25.4;
      if (gro_header_word(kGRO_hFLAGS) & 0x8000) {
        x->origin_x = static_cast<float>(gro_header_int(kGRO_hHREF) / per_mm);
        x->origin_y = static_cast<float>(gro_header_int(kGRO_hVREF) / per_mm);
      } else {
        x->origin_x = 0;
        x->origin_y = static_cast<float>(v);
      }
      if (x->box_height == 0 && x->box_width == 0) {
        x->box_height = v;
        x->box_width = h;
        x->z1 = v;
      }
      const uint16_t flags = gro_header_word(kGRO_hFLAGS);
      x->spread = (flags & 0x200) ? 1 : 0;
      const int pages = gro_page_count();
      KRN_free(x->page_numbers);
      if (pages > 0) {
        x->page_count = pages;
        x->page_numbers = static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t) * static_cast<size_t>(pages)));
        for (int i = 0; i < pages; ++i) x->page_numbers[i] = gro_page_number(i);
      } else {
        x->page_count = 1;
        x->page_numbers = static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t)));
        x->page_numbers[0] = 1;
      }
      const int version = gro_header_word(kGRO_hVERSION);
      std::vector<INK*> inks;
      for (const GRS_FILE_INK& f : GRS_read_file_inks(1)) {
        f.ink->state |= INK_IMAGE;
        inks.push_back(f.ink);
      }
      FreeInkArray(&x->file_inks, x->ink_count);
      x->ink_count = static_cast<int>(inks.size());
      x->file_inks = NewInkArray(x->ink_count);
      std::copy(inks.begin(), inks.end(), x->file_inks);
      x->version = version < 4 ? version : ((flags & 0x800) ? -version : version);
      x->copydot = ReadCopydot();
      ok = 1;
    } catch (LWQ_EKernelError) {
      ok = 0;
    } catch (const LWQ_TSystemException&) {
      ok = 0;
    } catch (const std::bad_alloc&) {
      ok = 0;  // as the kernel heap's own failure: the header is not had, the file and stack close
    }
    if (opened) grs_end();
  }
  grostack_pop();
  return ok;
}

// The header of an LC drawing or an LP or CT image: its size at its own resolution gives the
// trim and bleed boxes; it has one page and no ink table.
int ReadImageHeader(XLIB* x) {
  uint8_t h[kGRO_HeaderSize] = {};
  grostack_push();
  const int ok = gro_get_header_info(x->path, -1, h);
  grostack_pop();
  if (!ok) return 0;
  auto word = [&](int at) {
    return static_cast<int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24);
  };
  const int32_t r = word(kGRO_hGUPI);
  const double mm = 25.4 / (r > 0 ? r : kGRS_Resolution);
  const float v = static_cast<float>(word(kGRO_hVSIZE) * mm), w = static_cast<float>(word(kGRO_hHSIZE) * mm);
  x->trim = LWQ_FBox{0, w, 0, v};
  x->bleed = x->trim;
  // The origin: the header's reference point when its flag 0x8000 says so, else the top left
  // corner.
  if ((h[kGRO_hFLAGS] | h[kGRO_hFLAGS + 1] << 8) & 0x8000) {
    x->origin_x = static_cast<float>(word(kGRO_hHREF) * mm);
    x->origin_y = static_cast<float>(word(kGRO_hVREF) * mm);
  } else {
    x->origin_x = 0;
    x->origin_y = v;
  }
  if (x->box_height == 0 && x->box_width == 0) {
    x->box_height = v;
    x->box_width = w;
    x->z1 = v;
  }
  KRN_free(x->page_numbers);
  x->page_count = 1;
  x->page_numbers = static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t)));
  x->page_numbers[0] = 1;
  FreeInkArray(&x->file_inks, x->ink_count);
  x->ink_count = 0;
  // The version code: a CT header of version 3 or more gives 4 for a level below 16 (or with
  // flag 0x400), else 5; other image headers give 3.
  const auto half = [&](int at) { return static_cast<uint16_t>(h[at] | h[at + 1] << 8); };
  if (half(kGRO_hIDENT) == kGRO_IdentI1 && half(kGRO_hVERSION) >= 3)
    x->version = h[kGRO_hLEVEL] < 16 || (half(kGRO_hFLAGS) & 0x400) ? 4 : 5;
  else
    x->version = 3;
  return 1;
}

// Another XLIB of the same path whose header is known, among the document's external definitions.
struct SamePath {
  XLIB* self;
  XLIB* found;
};
void FindSamePath(OBJ* o, void* data) {
  auto* s = static_cast<SamePath*>(data);
  XLIB* x = XLIB_of(o);
  if (!s->found && x != s->self && x->page_count >= 1 && std::strcmp(x->path, s->self->path) == 0) s->found = x;
}

}  // namespace

void XLIB_copy_header(OBJ* to_object, OBJ* from_object) {
  if (!to_object || !from_object || to_object == from_object) return;
  XLIB* to = XLIB_of(to_object);
  const XLIB* from = XLIB_of(from_object);
  to->file_kind = from->file_kind;
  to->trim = from->trim;
  to->bleed = from->bleed;
  to->origin_x = from->origin_x;
  to->origin_y = from->origin_y;
  to->spread = from->spread;
  to->version = from->version;
  to->header_complete = from->header_complete;
  to->copydot = from->copydot;
  std::memcpy(to->print_process, from->print_process, sizeof to->print_process);
  const int pages = from->page_count > 0 && from->page_numbers ? from->page_count : 0;
  to->page_count = from->page_count;
  KRN_free(to->page_numbers);
  to->page_numbers =
      static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t) * static_cast<size_t>(pages > 0 ? pages : 1)));
  if (pages > 0) std::memcpy(to->page_numbers, from->page_numbers, sizeof(std::int32_t) * static_cast<size_t>(pages));
  FreeInkArray(&to->file_inks, to->ink_count);
  const int inks = from->ink_count > 0 && from->file_inks ? from->ink_count : 0;
  to->ink_count = from->ink_count > 0 ? inks : from->ink_count;
  to->file_inks = NewInkArray(inks);
  for (int i = 0; i < inks; ++i) to->file_inks[i] = from->file_inks[i] ? ImageCopy(from->file_inks[i]) : nullptr;
  if (from->extra) Extra(to)->page_inks = from->extra->page_inks;
  to->header_stamp = from->header_stamp;
  XLIB_copy_pdf_tables(to_object, from_object);
}

INK* IO_read_ink(int index, int native) { return GRS_read_ink(index, 1, native ? 1 : 0); }

namespace {
int gPlacedErrors = 0;
}  // namespace

int XLIB_placed_error_count() { return gPlacedErrors; }
void XLIB_note_placed_errors(int count) { gPlacedErrors = count; }
XLIB_PlacedErrorScope::XLIB_PlacedErrorScope() : placed(gPlacedErrors), errors(KRN_count_messages(3)) {}
XLIB_PlacedErrorScope::~XLIB_PlacedErrorScope() { gPlacedErrors = placed + (KRN_count_messages(3) - errors); }

int XLIB_read_gro_header(OBJ* o) {
  if (!o) return 0;
  XLIB* x = XLIB_of(o);
  if (x->file_kind >= 2 && x->file_kind <= 5) return ReadNativeHeader(x);
  if (x->file_kind >= 6 && x->file_kind <= 8) return ReadImageHeader(x);
  return 0;
}

int XLIB_read_header(OBJ* o) {
  XLIB* x = XLIB_of(o);
  int result = 0;
  if (x->page_count == -1) {
    bool read = false;
    SamePath same{x, nullptr};
    XLIB_for_each_in_document(KRN_current_document(), &FindSamePath, &same);
    if (same.found) {
      XLIB_copy_header(o, &same.found->obj);
      read = true;
    } else {
      x->file_kind = IO_get_file_type(x->path);
      const int placed_before = XLIB_placed_error_count();
      KRN_push_message_counts(1);
      if (x->file_kind >= 2 && x->file_kind <= 8) {
        read = XLIB_read_gro_header(o) != 0;
        x->header_complete = 1;
      } else if (x->file_kind == 17 || x->file_kind == 19) {
        read = KPDF_read_doc_info(o) != 0;
        if (read) {
          XLIB_take_page_ink_table(o);
          if (x->box_height == 0 && x->box_width == 0) {
            x->box_height = x->trim.ymax - x->trim.ymin;
            x->box_width = x->trim.xmax - x->trim.xmin;
            x->z1 = x->box_height;
          }
        }
        x->header_complete = 1;
      }
      XLIB_note_placed_errors(placed_before + KRN_count_messages(3));
      KRN_pop_message_counts(1);
      if (read) x->header_stamp = FileStamp(x->path);
    }
    if (read) {
      if (x->page <= 0 || x->page_count == 1) x->page = x->page_numbers[0];
      if (x->spread == 1) x->page = x->page / 2 * 2 + 1;
      if (XLIB_page_index(o) >= 0) {
        result = 1;
      } else {
        QX_MessageWarning("INVALID PAGENUMBER %d", x->page);
        x->page = 0;
      }
      if (gUsedInkSubset == 0 && x->extra) x->extra->page_inks.clear();
    }
  }
  XLIB_build_ink_map(o);
  return result;
}

int XLIB_reread_header(OBJ* o) {
  XLIB* x = XLIB_of(o);
  x->file_kind = IO_get_file_type(x->path);
  if (x->file_kind <= 0) return 0;
  if (x->file_kind >= 2 && x->file_kind <= 8) return grostack_open_silent(x->path);
  return 1;
}

int XLIB_page_index(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->page == 0) return 0;
  if (!x->page_numbers || x->page_count <= 0) return -1;
  for (int i = 0; i < x->page_count; ++i)
    if (x->page_numbers[i] == x->page) return i;
  return -1;
}

LWQ_FBox XLIB_get_trim_box(OBJ* o) {
  XLIB_read_header(o);
  return XLIB_of(o)->trim;
}
LWQ_FBox XLIB_get_bleed_box(OBJ* o) {
  XLIB_read_header(o);
  return XLIB_of(o)->bleed;
}
void XLIB_get_offsets(OBJ* o, float* x, float* y) {
  XLIB_read_header(o);
  if (x) *x = XLIB_of(o)->origin_x;
  if (y) *y = XLIB_of(o)->origin_y;
}
const char* XLIB_get_print_process(OBJ* o) {
  XLIB_read_header(o);
  return XLIB_of(o)->print_process;
}
int XLIB_header_read(OBJ* o) { return XLIB_read_header(o); }
int XLIB_is_locked(OBJ* o) { return XLIB_of(o)->locked; }

int XLIB_grs_version(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->file_kind == 2) {
    if (!x->grs_version) x->grs_version = GRS_get_file_version(x->path);
    return x->grs_version;
  }
  return x->version;
}

void XLIB_set_page_inks(OBJ* o, int page, int count, const int* numbers) {
  XLIB* x = XLIB_of(o);
  std::vector<int> list;
  for (int i = 0; i < count && numbers; ++i) list.push_back(numbers[i]);
  Extra(x)->page_inks[page] = std::move(list);
}

// ---------------------------------------------------------------- representations
void XLIB_set_mode(OBJ* o, int mode) {
  XLIB* x = XLIB_of(o);
  if (x->locked || x->file_kind == 7) mode = 2;
  x->display_mode = mode;
  for (OBJ* d = x->local_library ? x->local_library->first_child : nullptr; d; d = d->next)
    if (OBJ* nested = XLIBDEF_xlib(d)) XLIB_set_mode(nested, mode);
}

namespace {

// The stroke of frames: the attribute builder's default paint, width max(smaller side / 1000,
// 0.1), miter 4, cap 2 and join 1.
ATTR* FrameStroke(const LWQ_FBox* box) {
  ATTR* stroke = STROKEPAINT_new();
  auto* sp = reinterpret_cast<STROKEPAINT*>(stroke);
  const double side = std::min(box->xmax - box->xmin, box->ymax - box->ymin);
  sp->stroke.width = static_cast<float>(std::max(side / 1000, 0.1));
  sp->stroke.miter_limit = 4;
  sp->stroke.cap = 2;
  sp->stroke.join = 1;
  return stroke;
}

// A label centred in the box: a text in the kernel's default font of size min(box height / 10,
// box width / label length), filled with the default paint; null for an empty label or when the
// font cannot set it.
OBJ* CentredLabel(const LWQ_FBox* box, const char* label) {
  const int length = label ? static_cast<int>(std::strlen(label)) : 0;
  if (length <= 0) return nullptr;
  const double w = double(box->xmax) - double(box->xmin), h = double(box->ymax) - double(box->ymin);
  const double size = std::min(h / 10, w / length);
  if (!(size > 0)) return nullptr;
  std::int32_t font = fontdb_getdefaultfont(2, nullptr);
  if (font <= 0) font = fontdb_getdefaultfont(0, nullptr);
  if (font <= 0) return nullptr;
  // The database answers the font's glyph-index number; the label's characters are coded in
  // the font's own encoding, the number's base.
  font &= ~3;
  const float origin[2] = {0, 0};
  OBJ* text = CTXT_from_string(origin, 0, size, font, label, length);
  if (!text) return nullptr;
  LWQ_FBox b;
  BOX_get_bbox(&b, text);
  if (b.xmax > b.xmin && b.ymax > b.ymin) {
    LWQ_TMatrix centre;
    LWQ_MatrixTranslate(&centre, (double(box->xmin) + double(box->xmax) - double(b.xmin) - double(b.xmax)) / 2,
                        (double(box->ymin) + double(box->ymax) - double(b.ymin) - double(b.ymax)) / 2);
    OBJ_transform(text, &centre);
  }
  ATTR* fill = FILLPAINT_new();
  OBJ_append_attribute(text, fill);
  return text;
}

// The label of a placed file's frame and preview: the name and type of its path, and "/page"
// for a page of a multi-page file.
std::string FileName(const XLIB* x) {
  char name[FDB_SPEC_MAX] = {};
  if (!PFS_fparse(name, x->path, nullptr, "/nam/typ")) name[0] = 0;
  return name;
}

std::string FileLabel(const XLIB* x) {
  std::string label = FileName(x);
  if (x->page_count > 1 && x->page > 0) label += "/" + std::to_string(x->page);
  return label;
}

}  // namespace

OBJ* XLIB_make_frame(const LWQ_FBox* box, const char* label) {
  OBJ* frame = CNTOBJ_new();
  OBJ* outline = CNT_new_curve();
  CNT_moveto(outline, LWQ_FPoint{box->xmin, box->ymin});
  CNT_lineto(outline, LWQ_FPoint{box->xmax, box->ymin});
  CNT_lineto(outline, LWQ_FPoint{box->xmax, box->ymax});
  CNT_lineto(outline, LWQ_FPoint{box->xmin, box->ymax});
  CNT_close(outline);
  CNTOBJ_add_contour(frame, outline);
  OBJ* one = CNT_new_curve();
  CNT_moveto(one, LWQ_FPoint{box->xmin, box->ymin});
  CNT_lineto(one, LWQ_FPoint{box->xmax, box->ymax});
  CNTOBJ_add_contour(frame, one);
  OBJ* two = CNT_new_curve();
  CNT_moveto(two, LWQ_FPoint{box->xmin, box->ymax});
  CNT_lineto(two, LWQ_FPoint{box->xmax, box->ymin});
  CNTOBJ_add_contour(frame, two);
  OBJ_append_attribute(frame, FrameStroke(box));
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, frame);
  // The label of a frame marks the placed file it stands for.
  if (OBJ* text = CentredLabel(box, label)) {
    CTXT_of(text)->flags |= 1;
    OBJ_insert_last(group, text);
  }
  return group;
}

OBJ* XLIB_make_preview(const LWQ_FBox* trim, OBJ* o, const char* label) {
  XLIB* x = XLIB_of(o);
  OBJ_delete(&x->preview);
  x->preview_state = 0;
  // Only native documents and record containers carry the icons their saves wrote.
  if (!trim || (x->file_kind != 2 && x->file_kind != 3)) return nullptr;
  // The icon of the selected page: its 1-based position in the page list from page 2 on, else
  // the first.
  const int index = XLIB_page_index(o);
  const int number = x->page >= 2 && index >= 0 ? index + 1 : 0;
  // Read under the kernel's own GRO context, as placed files are; a file gone since its header
  // was read gives no preview, and no error.
  if (!grostack_open_silent(x->path)) return nullptr;
  OBJ* image = nullptr;
  {
    struct Context {
      Context() { grostack_push(); }
      ~Context() { grostack_pop(); }
    } context;
    image = IO_read_preview(x->path, number);
  }
  if (!image) return nullptr;
  // The icon covers the file's page: it is laid on the trim box.
  LWQ_FBox icon;
  BOX_get_bbox(&icon, image);
  if (icon.xmax > icon.xmin && icon.ymax > icon.ymin && trim->xmax > trim->xmin && trim->ymax > trim->ymin) {
    LWQ_TMatrix onto;
    LWQ_MatrixBoxToBox(&onto, &icon, trim);
    OBJ_transform(image, &onto);
  }
  // The image draws through a fill (the reference's paint takes its place when it is drawn);
  // a CT object takes no stroke: the frame's stroke outlines the image as a rectangle of the
  // trim box over it.
  OBJ_append_attribute(image, FILLPAINT_new());
  OBJ* outline = CNTOBJ_new();
  OBJ* edge = CNT_new_curve();
  CNT_moveto(edge, LWQ_FPoint{trim->xmin, trim->ymin});
  CNT_lineto(edge, LWQ_FPoint{trim->xmax, trim->ymin});
  CNT_lineto(edge, LWQ_FPoint{trim->xmax, trim->ymax});
  CNT_lineto(edge, LWQ_FPoint{trim->xmin, trim->ymax});
  CNT_close(edge);
  CNTOBJ_add_contour(outline, edge);
  OBJ_append_attribute(outline, FrameStroke(trim));
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, image);
  OBJ_insert_last(group, outline);
  if (OBJ* text = CentredLabel(trim, label)) OBJ_insert_last(group, text);
  x->preview = group;
  x->preview_state = 1;
  return group;
}

OBJ* XLIB_preview(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->preview_state == -1) {
    XLIB_read_header(o);
    const std::string label = FileLabel(x);
    XLIB_make_preview(&x->trim, o, label.c_str());
  }
  return x->preview;
}

OBJ* XLIB_placeholder(OBJ* o, int count) {
  XLIB* x = XLIB_of(o);
  XLIB_read_header(o);
  if (!x->placeholder) {
    if (x->spread == 1) {
      // The halves of a spread carry their own pages: the left one the page before the
      // selected (odd) page, the right one the page itself.
      const float middle = (x->trim.xmin + x->trim.xmax) / 2;
      LWQ_FBox left = x->trim, right = x->trim;
      left.xmax = middle;
      right.xmin = middle;
      const std::string name = FileName(x);
      const std::string leftLabel = name + "/" + std::to_string(x->page > 0 ? x->page - 1 : 0);
      const std::string rightLabel = name + "/" + std::to_string(x->page > 0 ? x->page : 1);
      x->placeholder = COMBI_new();
      OBJ_insert_last(x->placeholder, XLIB_make_frame(&left, leftLabel.c_str()));
      OBJ_insert_last(x->placeholder, XLIB_make_frame(&right, rightLabel.c_str()));
    } else {
      const std::string label = FileLabel(x);
      x->placeholder = XLIB_make_frame(&x->trim, label.c_str());
    }
  }
  if (x->spread == 1 && (count == 1 || count == 2)) {
    OBJ* half = x->placeholder->first_child;
    return count == 2 && half ? half->next : half;
  }
  return x->placeholder;
}

OBJ* XLIB_object_for_mode(OBJ* o, int mode, int count) {
  XLIB* x = XLIB_of(o);
  if (x->copydot && mode == 3) mode = 0;
  if (mode == 3) {
    if (!x->contents) XLIB_load(o, 1);
    if (x->contents) return x->contents;
    mode = 1;
  }
  if (mode == 1)
    if (OBJ* preview = XLIB_preview(o)) return preview;
  return XLIB_placeholder(o, count);
}

int XLIB_representation(OBJ* o, OBJ** object) {
  XLIB* x = XLIB_of(o);
  int mode = x->display_mode;
  if ((x->copydot && (mode == 3 || mode == 4)) || mode == 2) mode = x->file_kind == 6 ? 3 : 2;
  if (mode > 5 || mode < 0) LWQ_Raise("xlib", __LINE__, 4297);
  if (object) *object = nullptr;
  switch (mode) {
    case 1:
      if (OBJ* preview = XLIB_preview(o)) {
        if (object) *object = preview;
        return 1;
      }
      if (object) *object = XLIB_placeholder(o, 0);
      return 0;
    case 0:
      if (object) *object = XLIB_placeholder(o, 0);
      return 0;
    case 5:
      if (object) *object = XLIB_placeholder(o, 0);
      return 5;
    case 3:
      if (!x->contents) XLIB_load(o, 1);
      if (x->contents) {
        if (object) *object = x->contents;
        return 3;
      }
      if (OBJ* preview = XLIB_preview(o)) {
        x->display_mode = 1;
        if (object) *object = preview;
        return 1;
      }
      x->display_mode = 2;
      break;
    default:
      break;
  }
  // The display-image step: the display-image cache's image of the file (its separations for
  // the multi-ink compositor when the header is final, else its colour image) is shown by the
  // caller, without an object. Without one, a mode 4 falls to the contents and the others to
  // the preview or the frame.
  ICT_Image* image = RENDER_is_multi_ink() && x->header_complete ? DIM_separation_image(o) : DIM_rgb_image(o);
  if (image) return 2;
  if (mode == 4) {
    if (!x->contents) XLIB_load(o, 1);
    if (x->contents) {
      if (object) *object = x->contents;
      return 3;
    }
  }
  if (OBJ* preview = XLIB_preview(o)) {
    if (object) *object = preview;
    return 1;
  }
  if (object) *object = XLIB_placeholder(o, 0);
  return 0;
}

void XLIB_set_contents(OBJ* o, OBJ* group) {
  XLIB* x = XLIB_of(o);
  if (group && group->parent) LWQ_Raise("xlib", __LINE__, 4297);
  if (x->contents && x->contents != group) OBJ_delete(&x->contents);
  // What the group had cached (display images, boxes) was made outside the placed file.
  if (group) {
    OBJ_drop_display_images(group);
    OBJ_refresh(group);
  }
  x->contents = group;
}

void XLIB_release_contents(OBJ* o) {
  XLIB* x = XLIB_of(o);
  OBJ_delete(&x->contents);
  OBJ_delete(&x->preview);
  x->preview_state = -1;
  LIBDEF_delete_group(&x->local_forms);
  LIBDEF_delete_group(&x->local_library);
  LIBDEF_delete_group(&x->local_images);
  OBJ_delete(&x->local_cts);
  OBJ_delete(&x->local_patterns);
  if (x->paint_table) PTB_delete(&x->paint_table);
  FreeInkArray(&x->local_map, x->ink_count);
  FreeInkArray(&x->local_inks, x->local_ink_count);
  x->local_ink_count = 0;
}

void XLIB_release(OBJ* o) {
  XLIB* x = XLIB_of(o);
  XLIB_release_contents(o);
  OBJ_delete(&x->placeholder);
  OBJ_delete(&x->raster);
  KRN_free(x->page_numbers);
  x->page_numbers = nullptr;
  FreeInkArray(&x->file_inks, x->ink_count);
  x->page_count = -1;
  if (x->extra) x->extra->page_inks.clear();
  // The PDF extension's document information lives as long as the placed file's header.
  if (x->file_kind == 17 || x->file_kind == 19) KPDF_release(o);
  XLIB_clear_pdf_tables(o);
}

// ---------------------------------------------------------------- reading
namespace {

// A read of a placed file's contents: the placed file (IO_set_read_placed_file with the file
// read) is the readers' current one for the scope of the read, also when it ends by an error.
struct ChainGuard {
  ChainGuard(OBJ* o, const char* path) : depth(gReading.size()) { IO_set_read_placed_file(o, path); }
  // A placed file set current during the read ends with it.
  ~ChainGuard() { gReading.resize(depth); }
  size_t depth;
  ChainGuard(const ChainGuard&) = delete;
  ChainGuard& operator=(const ChainGuard&) = delete;
};

void SetIntOption(const char* name, int value) { IO_set_load_option(name, 0, &value); }

// The readers' ink look-up while a translation table exists: each ink's document partner
// (LIBTOOLS_map_ink), null for an ink the table does not know.
INK** LookUpInks(int count, INK* const* inks) {
  INK** out = NewInkArray(count);
  for (int i = 0; i < count; ++i) out[i] = inks[i] ? LIBTOOLS_map_ink(inks[i]) : nullptr;
  return out;
}

// The table's hooks to the readers while it exists, else none.
void PassReaderHooks() {
  if (LIBTOOLS_active())
    IO_reader_hooks(&LookUpInks, &LIBTOOLS_map_inks);
  else
    IO_reader_hooks(nullptr, nullptr);
}

}  // namespace

int XLIB_path_is_being_read(const char* path) {
  const std::string wanted = Absolute(path);
  if (wanted.empty()) return 0;
  if (IO_path_is_loading(wanted.c_str())) return 1;
  if (!gReading.empty())
    for (const std::string& p : gReading.back().chain)
      if (p == wanted) return 1;
  return 0;
}

OBJ* XLIB_current_placed_file() { return gReading.empty() ? nullptr : gReading.back().xlib; }

void IO_set_read_placed_file(OBJ* o) {
  if (!gReading.empty() && gReading.back().set) gReading.pop_back();
  if (!o || !OBJ_is_xlib(o)) return;
  IO_set_read_placed_file(o, nullptr);
  gReading.back().set = true;
}

void IO_set_read_placed_file(OBJ* o, const char* path) {
  if (o && !OBJ_is_xlib(o)) o = nullptr;
  const XLIB* x = o ? XLIB_of(o) : nullptr;
  // The chain the XLIB was made under, and the file itself.
  Reading r{o, x && x->extra ? x->extra->chain : std::vector<std::string>{}};
  const char* file = path ? path : x ? x->path : nullptr;
  if (file && file[0]) {
    const std::string own = Absolute(file);
    if (!own.empty() && std::find(r.chain.begin(), r.chain.end(), own) == r.chain.end()) r.chain.push_back(own);
  }
  gReading.push_back(std::move(r));
}

void XLIB_take_reading_chain(OBJ* o) {
  std::vector<std::string> chain;
  if (!gReading.empty()) chain = gReading.back().chain;
  for (const std::string& p : IO_loading_paths()) {
    const std::string a = Absolute(p.c_str());
    if (std::find(chain.begin(), chain.end(), a) == chain.end()) chain.push_back(a);
  }
  Extra(XLIB_of(o))->chain = std::move(chain);
}

void KRN_set_read_modes(int for_database) {
  SetIntOption("QUOR_OBJ_MODE", 4);
  SetIntOption("QUOR_PDB_MODE", for_database ? 0 : 1);
  SetIntOption("QUOR_DB_MODE", for_database ? 1 : 0);
  SetIntOption("QUOR_TXT_MODE", 1);
  SetIntOption("QUOR_DRW_MODE", 0);
  SetIntOption("QUOR_LAYER_MODE", 0);
  SetIntOption("QUOR_AUTOSELECT", 0);
  SetIntOption("QUOR_SHOW_PROGRESS", 0);
  PassReaderHooks();
}

namespace {

// An LP or CT image read as a document: one CT object of the file, unmoved, on the page.
int ReadImageDocument(const char* path) {
  if (!IO_begin_load_document(path)) return IO_load_document(0);
  OBJ* def = CTDEF_ref(CTDEF_new());
  CTDEF_set_filename(def, path);
  OBJ* object = nullptr;
  if (CTDEF_analyse(def) && CTDEF_of(def)->storage_kind >= 0) {
    const LWQ_TMatrix identity;
    object = CTOBJ_new(&identity, def);
  } else {
    KRN_error("ERROR-FILE %s INVALID FORMAT", path);
  }
  CTDEF_release(&def);
  if (object) IO_add_loaded_object(object);
  return IO_load_document(object ? 1 : 0);
}

// Whether the next document read keeps its paints in a paint table of its own. A caller that
// drops the read's paint table leaves the paints in the current table instead: the objects it
// keeps refer to their paint-table slots.
bool gOwnPaintTable = true;

struct OwnPaintTable {
  explicit OwnPaintTable(bool own) : saved(gOwnPaintTable) { gOwnPaintTable = own; }
  ~OwnPaintTable() { gOwnPaintTable = saved; }
  OwnPaintTable(const OwnPaintTable&) = delete;
  OwnPaintTable& operator=(const OwnPaintTable&) = delete;
  bool saved;
};

}  // namespace

OBJ* KRN_read_document(OBJ* xlib, const char* path, int page, int for_database) {
  OBJ* doc = DOC_new(1);
  const int kind = path ? IO_get_file_type(path) : 0;
  // A PDF page is imported through the placed-PDF table, which needs the placed file (its
  // path, page numbers and selected page); without one a PDF gives an empty document.
  const bool pdf = (kind == 17 || kind == 19) && xlib;
  if (kind != 2 && (kind < 6 || kind > 8) && !pdf) return doc;
  // The read's document and its paint table are current while it runs, also when it ends by
  // an error.
  struct Current {
    OBJ* doc = KRN_current_document();
    PTB* table = PTB_current();
    void Restore() const {
      KRN_set_current_document(doc);
      PTB_set_current(table);
    }
    ~Current() { Restore(); }
  } outer;
  if (gOwnPaintTable) {
    DOC_of(doc)->paint_table = PTB_new();
    PTB_set_current(DOC_of(doc)->paint_table);
  }
  KRN_set_current_document(doc);
  // The read's own options, on the stacks that the read's end pops (a read that ends before it
  // begins leaves them: they are popped here).
  const int depth = IO_load_options_depth();
  IO_init_load_options();
  IO_set_read_target(doc);
  KRN_set_read_modes(for_database);
  if (kind == 2) {
    GRS_push_read_options();
    const int skip_non_printable = GRS_get_skipnonprintable();
    const int one = 1;
    GRS_get_read_options("GRS_SKIPEXTENSIONS", 0, &one);
    GRS_get_read_options("GRS_SKIPNONPRINTABLE", 0, &one);
    if (page > 0) GRS_get_read_options("GRS_SELECT_PAGE", 0, &page);
    {
      ChainGuard chain(xlib, path);
      GRS_read_file(path, 1);
    }
    GRS_get_read_options("GRS_SKIPNONPRINTABLE", 0, &skip_non_printable);
    GRS_pop_read_options();
  } else if (pdf) {
    ChainGuard chain(xlib, path);
    KPDF_import_page(xlib);
  } else if (kind == 6) {
    GRS_read_lc_document(path);
  } else {
    SetIntOption("QUOR_LP_MODE", 0);
    ReadImageDocument(path);
  }
  // Registration paints of the file print on the file's own inks.
  DOC_expand_registration_paints(doc);
  while (IO_load_options_depth() > depth) IO_pop_load_options();
  // A read for the document (not the database) leaves the document one registration ink.
  if (!for_database) {
    outer.Restore();
    DOC_normalise_registration();
  }
  return doc;
}

namespace {

// A placed file's page becomes a group: a pattern anchored to the page's trim box would lose
// its anchor. Its tile origin on the file's trim box (the file's own coordinates, which the
// contents keep) goes into its matrix, and the pattern is anchored plainly from then on.
// Object-relative patterns keep their anchor: the objects they fill come along.
void AnchorPatternsForPlacing(OBJ* patterns, const LWQ_FBox& trim) {
  for (OBJ* p = patterns ? patterns->first_child : nullptr; p; p = p->next) {
    if (!OBJ_is_patdef(p) || (PATDEF_of(p)->pattern_flags & 8u)) continue;
    const LWQ_FPoint origin = PATDEF_anchor(p, &trim);
    LWQ_TMatrix shift;
    LWQ_MatrixTranslate(&shift, origin.x, origin.y);
    LWQ_TMatrix moved;
    LWQ_MatrixConcat(&moved, &PATDEF_of(p)->matrix, &shift);
    PATDEF_set_matrix(p, &moved);
    PATDEF_set_options(p, 0, 0, 0);
  }
}

// The patterns of a group that nothing counts any more go; the others stay in it.
void DropUncountedPatterns(OBJ* group) {
  for (OBJ* c = group ? group->first_child : nullptr; c;) {
    OBJ* next = c->next;
    if (!OBJ_is_patdef(c) || PATDEF_of(c)->references <= 0) {
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    c = next;
  }
}

// The counted patterns of an earlier read join the XLIB's pattern group; the emptied group goes.
void KeepPatterns(XLIB* x, OBJ** earlier) {
  if (!*earlier) return;
  if ((*earlier)->first_child && !x->local_patterns) x->local_patterns = COMBI_new();
  while (OBJ* c = (*earlier)->first_child) {
    OBJ_unlink(c);
    OBJ_insert_last(x->local_patterns, c);
  }
  OBJ_delete(earlier);
}

// The CT definitions of the read's CT list go to the XLIB (the contents' CT objects point to
// them). Those of an earlier read that nothing counts any more go; the others stay until the
// contents that count them are released.
void TakeCtDefinitions(XLIB* x, OBJ* list) {
  if (!list || !list->first_child) return;
  if (!x->local_cts) x->local_cts = COMBI_new();
  for (OBJ* c = x->local_cts->first_child; c;) {
    OBJ* next = c->next;
    if (OBJ_is_ctdef(c) && CTDEF_refcount(c) <= 0) {
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    c = next;
  }
  while (OBJ* c = list->first_child) {
    OBJ_unlink(c);
    OBJ_insert_last(x->local_cts, c);
  }
}

}  // namespace

OBJ* XLIB_read_file(OBJ* o, const char* path, int page, PTB** paint_table) {
  XLIB* x = XLIB_of(o);
  if (x->load_status >= 3) return nullptr;
  const int placed_before = gPlacedErrors;
  // The path layer's modes for a placed file's read: 0, and 1 while a host document is being
  // loaded (else -1); the first comes back at the end, with -1.
  struct PathModes {
    int first = PFS_set_mode(0, IO_get_host_import() ? 1 : -1);
    ~PathModes() { PFS_set_mode(first, -1); }
  } modes;
  // The proof window hears of the read of a placed file from here to the end, on every path.
  struct ProofRead {
    ProofRead() { PROOF_begin_read(); }
    ~ProofRead() { PROOF_end_read(); }
  } proof_read;
  KRN_push_message_counts(1);
  OBJ* doc = nullptr;
  bool raised = false;
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      const OwnPaintTable own(paint_table != nullptr);
      // A failed C++ allocation is the kernel's 4197, handled as every kernel error here.
      doc = KRN_guard_allocation("xlib", __LINE__, [&] { return KRN_read_document(o, path, page, 0); });
    } catch (LWQ_EKernelError) {
      raised = true;
    }
  }
  if (KRN_count_messages(3) > 0)
    x->load_status = 3;
  else if (KRN_count_messages(2) > 0)
    x->load_status = 2;
  // What this read hands on stands for the reads inside it, which its counts hold already.
  gPlacedErrors = placed_before + KRN_count_messages(3);
  KRN_pop_message_counts(1);
  // A kernel error that escaped the read (the readers catch their own) goes on to the caller
  // once the counts and the exception mode are back.
  if (raised) {
    if (doc) DOC_delete(&doc);
    LWQ_Reraise();
  }
  if (!doc) return nullptr;
  DOC* d = DOC_of(doc);
  if (IO_is_newer_format(nullptr)) x->newer = 1;
  // The file's own definitions go to the XLIB, replacing those of an earlier read (its placed
  // files too, which would otherwise gather once per read); the paint table only when asked for.
  LIBDEF_delete_group(&x->local_forms);
  LIBDEF_delete_group(&x->local_library);
  LIBDEF_delete_group(&x->local_images);
  // The earlier read's contents stay shown until the caller replaces them, and their
  // attributes still count the patterns of that read: those stay (in the new group) until a
  // later read finds them unused or the contents are released.
  OBJ* earlier_patterns = x->local_patterns;
  x->local_patterns = nullptr;
  DropUncountedPatterns(earlier_patterns);
  x->local_forms = d->containers[kDefinitions];
  d->containers[kDefinitions] = nullptr;
  // The group leaves the document, which is deleted below: it has no parent any more.
  if (x->local_forms && x->local_forms->parent == doc) x->local_forms->parent = nullptr;
  x->local_patterns = d->containers[kDOC_PatternContainer];
  d->containers[kDOC_PatternContainer] = nullptr;
  AnchorPatternsForPlacing(x->local_patterns, XLIB_get_trim_box(o));
  KeepPatterns(x, &earlier_patterns);
  TakeCtDefinitions(x, CTLIST_of(doc));
  if (paint_table) {
    if (*paint_table) PTB_delete(paint_table);
    *paint_table = d->paint_table;
    d->paint_table = nullptr;
  }
  // The external definitions among the forms are the file's own placed files, its library
  // definitions (keyed and image definitions) its images.
  if (x->local_forms) {
    for (OBJ* c = x->local_forms->first_child; c;) {
      OBJ* next = c->next;
      OBJ** to = nullptr;
      if (OBJ_is_libdef(c) && LIBDEF_is_external(c))
        to = &x->local_library;
      else if (OBJ_is_libdef(c) && LIBDEF_is_library(c))
        to = &x->local_images;
      if (to) {
        if (!*to) *to = COMBI_new();
        OBJ_unlink(c);
        OBJ_insert_last(*to, c);
      }
      c = next;
    }
  }
  OBJ* group = nullptr;
  if (DOC_page_count(doc) == 1) {
    group = COMBI_new();
    OBJ* pg = doc->first_child;
    for (OBJ* layer = pg->first_child; layer; layer = layer->next) {
      if (!OBJ_is_layer(layer)) continue;
      OBJ* sub = COMBI_new();
      if (const char* name = OBJ_get_name(layer)) OBJ_set_name(sub, name);
      while (OBJ* child = layer->first_child) {
        OBJ_unlink(child);
        OBJ_insert_last(sub, child);
      }
      OBJ_insert_last(group, sub);
    }
    LAYER_copy_settings(group, pg);
  }
  DOC_delete(&doc);
  return group;
}

namespace {

// A member of a definition group that something still counts.
bool StillCounted(OBJ* group) {
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next) {
    if (OBJ_is_libdef(c) && LIBDEF_of(c)->references > 0) return true;
    if (OBJ_is_patdef(c) && PATDEF_of(c)->references > 0) return true;
    if (OBJ_is_ctdef(c) && CTDEF_refcount(c) > 0) return true;
  }
  return false;
}

}  // namespace

OBJ* XLIB_read_single_object(OBJ* o, const char* path, int page, PTB** paint_table) {
  OBJ* group = nullptr;
  bool uses_own_definitions = false;
  if (o) {
    group = XLIB_read_file(o, path, page, paint_table);
  } else {
    OBJ* doc = nullptr;
    {
      const OwnPaintTable own(paint_table != nullptr);
      doc = KRN_read_document(nullptr, path, page, 0);
    }
    if (!doc) return nullptr;
    group = COMBI_new();
    OBJ* sub = COMBI_new();
    OBJ_insert_last(group, sub);
    OBJ* current = DOC_get_current_page(doc);
    OBJ* layer = current ? current->first_child : nullptr;
    while (layer && !OBJ_is_layer(layer)) layer = layer->next;
    while (OBJ* child = layer ? layer->first_child : nullptr) {
      OBJ_unlink(child);
      OBJ_insert_last(sub, child);
    }
    if (paint_table) {
      if (*paint_table) PTB_delete(paint_table);
      *paint_table = DOC_of(doc)->paint_table;
      DOC_of(doc)->paint_table = nullptr;
    }
    // The CT definitions the objects use join the current document's CT list (without one,
    // they go with the read's document as its other definitions do).
    if (OBJ* current = KRN_current_document(); current && current != doc)
      for (OBJ* c = CTLIST_of(doc)->first_child; c;) {
        OBJ* next = c->next;
        if (OBJ_is_ctdef(c) && CTDEF_refcount(c) > 0) {
          OBJ_unlink(c);
          CTLIST_add_to_document(c, current);
        }
        c = next;
      }
    // The read's definitions go with its document: an object that uses them cannot outlive it.
    for (OBJ* c : DOC_of(doc)->containers) uses_own_definitions = uses_own_definitions || StillCounted(c);
    if (uses_own_definitions) OBJ_delete(&group);
    DOC_delete(&doc);
  }
  if (!group) return nullptr;
  // The only object of the only layer that holds any.
  OBJ* only = nullptr;
  int holding = 0;
  for (OBJ* sub = group->first_child; sub; sub = sub->next)
    if (sub->first_child) {
      ++holding;
      only = sub->first_child->next ? nullptr : sub->first_child;
    }
  if (holding != 1 || !only) {
    OBJ_delete(&group);
    return nullptr;
  }
  // The kernel keeps no display images of objects: detaching is all the object needs.
  OBJ_unlink(only);
  OBJ_delete(&group);
  return only;
}

void DOC_expand_registration_paints(OBJ* doc) {
  PTB* table = doc ? DOC_of(doc)->paint_table : nullptr;
  // Without a placed file's translation there are no file inks to print on: paints stay.
  if (!table || !table->ink_paints || !gTable.active) return;
  // The document-side inks of the file's own entries, technical inks left out, each once.
  std::vector<INK*> inks;
  for (int i = 0; i < gTable.own && i < static_cast<int>(gTable.doc_side.size()); ++i) {
    INK* ink = gTable.doc_side[static_cast<size_t>(i)];
    if (ink && !INK_is_technical(ink) && !(ink->state & INK_KEPT) &&
        std::find(inks.begin(), inks.end(), ink) == inks.end())
      inks.push_back(ink);
  }
  KLIST* list = table->ink_paints;
  for (void* r = list->first; r; r = r == list->last ? nullptr : reinterpret_cast<KLIST_LINKED*>(r)->next) {
    auto* h = static_cast<PAINT_HANDLE*>(r);
    PAINT* p = h ? h->paint : nullptr;
    if (!p || !PAI_is_solid(p)) continue;
    // A paint of the registration ink, or one the file marks as a registration paint (which
    // holds the inks of the document that wrote it, technical inks too).
    double tint = -1;
    std::vector<INK*> old;
    for (int i = 0;; ++i) {
      SOLID_ENTRY* e = SOLID_entry(p, i);
      if (!e) break;
      old.push_back(e->ink);
      if (tint < 0 && e->ink && (e->ink->state & INK_KEPT)) tint = e->tint;
    }
    // The file keeps a registration paint's tint on its inks (the first gives it).
    if (tint < 0 && SOLID_is_registration(p))
      tint = SOLID_entry(p, 0) ? SOLID_entry(p, 0)->tint : SOLID_of(p)->registration_value;
    if (!(tint >= 0)) continue;
    for (INK* ink : old) SOLID_remove_ink(p, ink);
    for (INK* ink : inks) SOLID_add_ink(p, ink, tint);
    SOLID_set_registration(p, 1);
    SOLID_set_registration_value(p, tint);
  }
}

namespace {

// An ink that stands for registration colour: the kept mark, or the registration ink's name on
// an ink of no book.
bool IsRegistrationInk(const INK* ink) {
  return ink && ((ink->state & INK_KEPT) || (!ink->book && std::strcmp(ink->name, "Registration") == 0));
}

}  // namespace

void DOC_normalise_registration() {
  if (!KRN_current_document()) return;
  EnsureFixedInks();
  std::vector<INK*> found;
  for (int i = 0;; ++i) {
    INK* ink = INKDB_get(i);
    if (!ink) break;
    if (IsRegistrationInk(ink)) found.push_back(ink);
  }
  if (found.empty()) return;
  // The document keeps one registration ink: the process registration ink when the table holds
  // it, else its first; it carries the registration ink's mark.
  auto own = std::find(found.begin(), found.end(), gRegistration);
  INK* keep = own != found.end() ? *own : found.front();
  keep->state |= INK_KEPT;
  // The paints of every other one use it at their own tints; the duplicates leave the table.
  for (INK* ink : found) {
    if (ink == keep) continue;
    INKDB_replace_ink_everywhere(ink, keep);
    INKDB_deactivate(ink);
  }
}

std::int32_t* XLIB_channel_map(OBJ* o, int* count) {
  XLIB* x = XLIB_of(o);
  const int n = x->ink_count > 0 ? x->ink_count : 0;
  if (count) *count = n;
  if (n == 0) return nullptr;
  auto* map = static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t) * static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) {
    INK* ink = x->db_map ? x->db_map[i] : nullptr;
    map[i] = ink && INK_is_registered(ink) ? INKDB_index_of(ink) : -1;
  }
  return map;
}

// ---------------------------------------------------------------- used definitions
namespace {

void MarkUsed(OBJ* definition) {
  if (definition) definition->flags |= kLIB_UsedMark;
}

int MarkUsedVisit(OBJ* o, void* data);

// A definition's contents are walked once: a form that places itself ends there.
void WalkDefinition(OBJ* definition, void* data) {
  if (!definition) return;
  auto* walking = static_cast<std::vector<OBJ*>*>(data);
  if (std::find(walking->begin(), walking->end(), definition) != walking->end()) return;
  OBJ* contents = OBJ_is_libdef(definition) ? LIBDEF_of(definition)->contents : nullptr;
  if (!contents) return;
  walking->push_back(definition);
  OBJ_for_all(&MarkUsedVisit, contents, data);
  walking->pop_back();
}

void MarkVignette(VIG* v, void* data) {
  if (!v) return;
  if (OBJ* ct = VIG_get_ct_definition(v)) MarkUsed(ct);
  // A soft mask's definition is not marked itself (the vignette writes it where it is used);
  // what its contents place is.
  if (OBJ* lib = VIG_get_library_definition(v)) WalkDefinition(lib, data);
}

int MarkUsedVisit(OBJ* o, void* data) {
  if (!o) return 1;
  // The object's own vignettes: those of its transparency group.
  if (o->group) {
    ATTR_VIG_ITER gi{o->group, nullptr, 0};
    VIG* v = nullptr;
    while (ATTR_vignette_iter_next(&gi, &v)) MarkVignette(v, data);
  }
  OBJ_ITER it{};
  OBJ_attr_iter_first(&it, o);
  ATTR* a = nullptr;
  while (ATTR_iter_next(&it, &a)) {
    if (void** slot = static_cast<void**>(ATTR_get_definition_ref(a)); slot && *slot)
      MarkUsed(static_cast<OBJ*>(*slot));
    ATTR_VIG_ITER vi = ATTR_vignette_iter(a);
    VIG* v = nullptr;
    while (ATTR_vignette_iter_next(&vi, &v)) MarkVignette(v, data);
  }
  if (OBJ_is_refobj(o)) {
    OBJ* def = REFOBJ_of(o)->definition;
    MarkUsed(def);
    // Forms are walked, and so are library definitions: their contents may place a form
    // (a reference kept as a library definition), which the save would otherwise drop.
    if (def && OBJ_is_libdef(def) && !LIBDEF_is_external(def)) WalkDefinition(def, data);
  } else if (OBJ_is_ctobj(o)) {
    MarkUsed(CTOBJ_of(o)->definition);
  } else if (OBJ* stand_in = OBJ_resolve(o); stand_in && stand_in != o) {
    OBJ_for_all(&MarkUsedVisit, stand_in, data);
  }
  return 1;
}

}  // namespace

void LIB_mark_used(OBJ* root) {
  if (!root) return;
  std::vector<OBJ*> walking;
  OBJ_for_all(&MarkUsedVisit, root, &walking);
}

void LIB_clear_used(OBJ* doc) {
  if (!doc) return;
  for (OBJ* group : DOC_of(doc)->containers)
    for (OBJ* d = group ? group->first_child : nullptr; d; d = d->next) d->flags &= ~kLIB_UsedMark;
}

void XLIB_load(OBJ* o, int full) {
  XLIB* x = XLIB_of(o);
  // Every error of the load is the placed file's (its header, contents or image).
  const int placed_before = gPlacedErrors, errors_before = KRN_count_messages(3);
  if (x->page_count < 0) XLIB_read_header(o);
  const int kind = x->file_kind;
  // The readers' progress does not move the caller's: a range of no width around the load.
  WT_TRange progress(0, 0);
  if ((kind >= 2 && kind <= 5) || kind == 17 || kind == 19) {
    if (full) {
      XLIB_build_local_inks(o);
      LIBTOOLS_set_ink_map(o, x->local_map);
    } else {
      LIBTOOLS_set_ink_map(o, x->db_map);
    }
    // The translation table goes also when the read raises.
    struct InkMap {
      ~InkMap() { LIBTOOLS_clear_ink_map(); }
    };
    OBJ* group = nullptr;
    {
      const InkMap map;
      group = XLIB_read_file(o, x->path, x->page, full ? &x->paint_table : nullptr);
    }
    if (group && x->header_complete) {
      LWQ_FBox visual;
      BOX_get_visual_bbox(&visual, group);
      if (!LWQ_BoxIsInside(&visual, &x->bleed)) {
        OBJ* mask = CNTOBJ_new_rectangle(x->bleed.xmin, x->bleed.ymin, x->bleed.xmax - x->bleed.xmin,
                                         x->bleed.ymax - x->bleed.ymin);
        OBJ_append_attribute(mask, FILLMASK_new());
        OBJ_insert_last(group, mask);
      }
    }
    if (group) XLIB_set_contents(o, group);
  } else if (kind == 6) {
    // An LC drawing is read as a document of its own (its contour image on the file's page),
    // like the vector files, with the paint table of the read kept.
    if (OBJ* contents = XLIB_read_single_object(o, x->path, x->page, &x->paint_table)) {
      OBJ* group = COMBI_new();
      OBJ_insert_last(group, contents);
      XLIB_set_contents(o, group);
    } else if (x->load_status < 3) {
      x->load_status = 3;  // a drawing without a contour image is not read again
    }
  } else if (kind == 7 || kind == 8) {
    // An LP or CT image: a CT object of the file, unmoved.
    OBJ* def = CTDEF_ref(CTDEF_new());
    CTDEF_set_filename(def, x->path);
    if (CTDEF_analyse(def) && CTDEF_of(def)->storage_kind >= 0) {
      const LWQ_TMatrix identity;
      OBJ* group = COMBI_new();
      OBJ_insert_last(group, CTOBJ_new(&identity, def));
      XLIB_set_contents(o, group);
    } else {
      KRN_error("ERROR-FILE %s INVALID FORMAT", x->path);
      x->load_status = 3;
    }
    CTDEF_release(&def);
  }
  XLIB_set_mode(o, x->display_mode);
  x->contents_stamp = FileStamp(x->path);
  gPlacedErrors = placed_before + (KRN_count_messages(3) - errors_before);
}

// ---------------------------------------------------------------- ink maps
INK** XLIB_file_inks(OBJ* o, int* count) {
  XLIB* x = XLIB_of(o);
  if (count) *count = x->ink_count > 0 ? x->ink_count : 0;
  return x->db_map;
}

namespace {
const std::vector<int>* PageList(XLIB* x) {
  if (!x->extra || x->extra->page_inks.empty() || !x->page_numbers) return nullptr;
  const auto it = x->extra->page_inks.find(x->page);
  return it == x->extra->page_inks.end() ? nullptr : &it->second;
}
}  // namespace

INK** XLIB_page_inks(OBJ* o, int* count) {
  XLIB* x = XLIB_of(o);
  const int n = x->ink_count > 0 ? x->ink_count : 0;
  if (count) *count = n;
  INK** out = NewInkArray(n);
  const std::vector<int>* list = PageList(x);
  for (int i = 0; i < n; ++i) {
    const bool listed = !list || std::find(list->begin(), list->end(), i + 1) != list->end();
    out[i] = listed ? x->file_inks[i] : nullptr;
  }
  return out;
}

void XLIB_build_ink_map(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->db_map || x->ink_count <= 0 || !x->file_inks) return;
  const std::vector<int>* list = PageList(x);
  x->db_map = NewInkArray(x->ink_count);
  const int saved = INK_set_compare_ignore_type(1);
  for (int i = 0; i < x->ink_count; ++i) {
    INK* file_ink = x->file_inks[i];
    if (!file_ink || !file_ink->name[0]) continue;
    if (list && std::find(list->begin(), list->end(), i + 1) == list->end()) continue;
    INK* found = nullptr;
    if (x->file_kind == 2) {
      found = INKDB_find_active_short(file_ink);
      if (!found) found = INKDB_find_inactive_short(file_ink);
    } else {
      found = INKDB_find_active(file_ink);
      if (!found) found = INKDB_find_inactive(file_ink);
    }
    if (!found) {
      found = INK_copy(file_ink);
      found->state &= ~INK_IMAGE;
      INKDB_add_inactive(found);
    }
    x->db_map[i] = found;
  }
  INK_set_compare_ignore_type(saved);
}

void XLIB_build_local_inks(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->local_map || x->ink_count <= 0) return;
  x->local_map = NewInkArray(x->ink_count);
  for (int i = 0; i < x->ink_count; ++i)
    if (x->db_map && x->db_map[i]) x->local_map[i] = ImageCopy(x->db_map[i]);
}

void XLIB_resolve_inks(OBJ* o) {
  XLIB* x = XLIB_of(o);
  XLIB_build_ink_map(o);
  for (int i = 0; x->db_map && i < x->ink_count; ++i) {
    INK* ink = x->db_map[i];
    if (!ink) continue;
    if (!(ink->state & INK_ACTIVE)) {
      if (INK* active = INKDB_find_active(ink)) {
        x->db_map[i] = active;
        continue;
      }
      if (INK* equal = INKDB_find_equal_bookless(ink)) {
        INK* copy = INK_copy(equal);
        x->db_map[i] = INKDB_register(&copy);
      }
    }
    INKDB_reactivate(x->db_map[i]);
    INKDB_renumber(x->db_map[i]);
  }
}

int XLIB_ink_map_differs(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->map_changed) return 1;
  for (int i = 0; i < x->ink_count; ++i) {
    INK* mapped = x->db_map ? x->db_map[i] : nullptr;
    if (!mapped || !INK_equal_full(mapped, x->file_inks[i])) return 1;
  }
  return 0;
}

int XLIB_has_unmapped_inks(OBJ* o) {
  XLIB* x = XLIB_of(o);
  for (int i = 0; i < x->ink_count; ++i)
    if (!x->db_map || !x->db_map[i]) return 1;
  return 0;
}

XLIB_SAVED_MAP* XLIB_save_ink_map(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (x->ink_count <= 0 || !x->file_inks || !x->db_map) return nullptr;
  XLIB_release_contents(o);
  auto* saved = new XLIB_SAVED_MAP{x->ink_count, {}};
  for (int i = 0; i < x->ink_count; ++i) {
    INK* mapped = x->db_map[i];
    saved->entries.push_back(!mapped ? nullptr : INK_equal_full(mapped, x->file_inks[i]) ? kDefault : mapped);
  }
  return saved;
}

void XLIB_restore_ink_map(OBJ* o, XLIB_SAVED_MAP* saved) {
  XLIB* x = XLIB_of(o);
  if (!saved) return;
  KRN_free(x->db_map);
  x->db_map = NewInkArray(x->ink_count);
  for (int i = 0; i < x->ink_count; ++i) {
    INK* entry = i < saved->count ? saved->entries[static_cast<size_t>(i)] : kDefault;
    if (entry == kDefault)
      x->db_map[i] = x->file_inks[i] ? INKDB_register_copy(x->file_inks[i]) : nullptr;
    else
      x->db_map[i] = entry;
  }
  delete saved;
  // A file that is shown takes the restored inks into the document at once.
  OBJ* def = o->parent && OBJ_is_libdef(o->parent) ? o->parent : nullptr;
  if (def && LIBDEF_of(def)->displays > 0) XLIB_resolve_inks(o);
}

void XLIB_replace_ink(OBJ* o, INK* old_ink, INK* new_ink) {
  XLIB* x = XLIB_of(o);
  if (!old_ink || !x->db_map) return;
  int replaced = 0;
  for (int i = 0; i < x->ink_count; ++i) {
    if (x->db_map[i] != old_ink) continue;
    INK* by = new_ink && (new_ink->state & INK_REGISTERED) ? new_ink : INKDB_register_copy(new_ink ? new_ink : old_ink);
    x->db_map[i] = by;
    if (x->local_map && x->local_map[i]) {
      INK_assign(x->local_map[i], by);
      x->local_map[i]->state |= INK_IMAGE;
    }
    ++replaced;
  }
  if (replaced) XLIB_refresh_inks(o);
}

namespace {
void ReplaceIn(OBJ* o, void* data) {
  auto* pair = static_cast<INK**>(data);
  XLIB_replace_ink(o, pair[0], pair[1]);
}
void RefreshPaintsOf(OBJ* o, void*) { XLIB_refresh_paints(o); }
void CopyInkSettings(OBJ* o, void*) {
  XLIB* x = XLIB_of(o);
  for (int i = 0; x->local_map && x->db_map && i < x->ink_count; ++i)
    if (x->local_map[i] && x->db_map[i]) {
      INK_assign(x->local_map[i], x->db_map[i]);
      x->local_map[i]->state |= INK_IMAGE;
    }
  XLIB_refresh_inks(o);
}
}  // namespace

void XLIB_copy_ink_settings(OBJ* o) {
  if (o && OBJ_is_xlib(o)) CopyInkSettings(o, nullptr);
}

void XLIB_replace_ink_all(INK* old_ink, INK* new_ink) {
  INK* pair[2] = {old_ink, new_ink};
  XLIB_for_each_in_document(KRN_current_document(), &ReplaceIn, pair);
}

void OBJLIST_changed_here(SGL* list, int level) {
  if (!list) return;
  for (auto* c = static_cast<SGL_ptrcell*>(list->first); c; c = c == list->last ? nullptr : c->next)
    if (c->pointer) OBJ_changed_here(static_cast<OBJ*>(c->pointer), level);
}

namespace {

void ForTablePaints(PTB* t, void (*fn)(PAINT_HANDLE*)) {
  if (!t) return;
  for (KLIST* list : {t->ink_paints, t->palette}) {
    if (!list) continue;
    for (void* r = list->first; r; r = r == list->last ? nullptr : reinterpret_cast<KLIST_LINKED*>(r)->next)
      fn(static_cast<PAINT_HANDLE*>(r));
  }
  if (t->nil) fn(t->nil);
}

// A paint of a placed file stands for a paint of the document (its mother); releasing it cuts
// that link, so the document paint can go while the placed file is kept.
void ReleaseLinks(PAINT_HANDLE* h) {
  if (h && h->paint) h->paint->mother = nullptr;
}

}  // namespace

void XLIB_refresh_paints(OBJ* o) {
  XLIB* x = XLIB_of(o);
  // Each paint changes as any changed paint does: its derived marks and colour signature go
  // (so a SOLID derives its colour from the inks again), message 199 tells it, and the document
  // paint it stands for changes with it.
  ForTablePaints(x->paint_table, &PAI_handle_changed);
  if (!x->contents) return;
  OBJ_changed_here(x->contents, OBJ_LEVEL_CONTENT);
  // The objects that place the file show it anew.
  OBJ* doc = KRN_current_document();
  OBJ* def = o->parent && OBJ_is_libdef(o->parent) ? o->parent : nullptr;
  if (doc && def) {
    SGL* users = LIBDEF_users_deep(doc, def);
    OBJLIST_changed_here(users, OBJ_LEVEL_CONTENT);
    SGL_free_ptrlist(&users);
  }
}

void XLIB_release_paints(OBJ* o) {
  if (o) ForTablePaints(XLIB_of(o)->paint_table, &ReleaseLinks);
}

namespace {
int IsCtObject(OBJ* o) { return OBJ_is_ctobj(o); }
}  // namespace

void XLIB_refresh_inks(OBJ* o) {
  XLIB* x = XLIB_of(o);
  XLIB_refresh_paints(o);
  // What was drawn of the file with the old inks goes: its display caches and images.
  OBJ_clear_display_cache(o, -1);
  DIM_drop_images(o, -1);
  OBJ_delete(&x->placeholder);
  send_object_message(215, o);
  if (!x->contents) return;
  for (int i = 0; i < x->local_ink_count; ++i) send_object_message(200, x->local_inks[i]);
  // The images of the contents and the file's own image definitions map their channels anew.
  SGL* cts = SGL_new_ptrlist();
  OBJ_collect(&IsCtObject, x->contents, cts);
  SGL_each_ptr<OBJ>(cts, [](OBJ* c) { send_object_message(215, c); });
  SGL_free_ptrlist(&cts);
  for (OBJ* d = x->local_cts ? x->local_cts->first_child : nullptr; d; d = d->next) send_object_message(215, d);
  for (OBJ* d = x->local_library ? x->local_library->first_child : nullptr; d; d = d->next)
    if (OBJ* nested = XLIBDEF_xlib(d)) CopyInkSettings(nested, nullptr);
}

void XLIB_refresh_all_paints() { XLIB_for_each_in_document(KRN_current_document(), &RefreshPaintsOf, nullptr); }

void XLIB_on_ink_changed(void*) { XLIB_for_each_in_document(KRN_current_document(), &CopyInkSettings, nullptr); }

int XLIB_set_precise_usage(int on) {
  const int was = gPrecise;
  gPrecise = on;
  return was;
}

namespace {

void MarkMapped(XLIB* x, int mode) {
  for (int i = 0; x->db_map && i < x->ink_count; ++i) {
    INK* ink = x->db_map[i];
    if (!ink) continue;
    const bool reg_only = x->file_inks[i] && (x->file_inks[i]->colour_flags & INK_REG_ONLY);
    if (mode == 3 && reg_only) continue;
    if (mode == 7 && !reg_only) continue;
    INK_mark_in_use(ink);
  }
}

// A placed file whose contents are being counted: a file that places itself, directly or
// through others, is counted once.
std::vector<std::string> gCounting;

int PaintUsageSlot(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (!gPrecise || x->copydot) {
    MarkMapped(x, OBJ_get_paint_usage_mode());
    return 0;
  }
  bool all = true;
  for (int i = 0; x->db_map && i < x->ink_count; ++i)
    if (x->db_map[i] && !INK_is_in_use(x->db_map[i])) all = false;
  if (all) return 0;
  const std::string self = Absolute(x->path);
  if (std::find(gCounting.begin(), gCounting.end(), self) != gCounting.end()) {
    MarkMapped(x, 0);
    return 0;
  }
  if (!x->contents) {
    gPrecise = 0;
    XLIB_load(o, 1);
    gPrecise = 1;
  }
  if (!x->local_map) return 0;
  for (int i = 0; i < x->ink_count; ++i)
    if (x->local_map[i]) x->local_map[i]->state &= ~INK_IN_USE;
  if (!x->contents) {
    MarkMapped(x, 0);
    return 0;
  }
  gCounting.push_back(self);
  const int blend = OBJ_paint_usage_default(x->contents);
  gCounting.pop_back();
  for (int i = 0; i < x->ink_count; ++i)
    if (x->local_map[i] && INK_is_in_use(x->local_map[i]) && x->db_map && x->db_map[i]) INK_mark_in_use(x->db_map[i]);
  return blend;
}

int PaintUpdateSlot(OBJ* o) {
  XLIB* x = XLIB_of(o);
  for (int i = 0; x->db_map && i < x->ink_count; ++i) {
    INK* ink = x->db_map[i];
    if (ink && !(ink->state & INK_REGISTERED)) x->db_map[i] = INKDB_register(&ink);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- translation table
void LIBTOOLS_set_ink_map(OBJ* o, INK** mapped) {
  LIBTOOLS_clear_ink_map();
  XLIB* x = XLIB_of(o);
  gTable.xlib = o;
  if (!mapped || x->ink_count <= 0 || !x->file_inks) return;
  EnsureFixedInks();
  bool present[4] = {};
  for (int i = 0; i < x->ink_count; ++i) {
    const int p = x->file_inks[i] ? INK_process_index(x->file_inks[i], 0) : 0;
    if (p >= 1 && p <= 4) present[p - 1] = true;
  }
  for (int i = 0; i < x->ink_count; ++i) {
    gTable.file_side.push_back(x->file_inks[i]);
    gTable.doc_side.push_back(mapped[i]);
  }
  gTable.own = x->ink_count;
  for (int p = 0; p < 4; ++p) {
    if (present[p]) continue;
    gTable.file_side.push_back(gProcess[p]);
    gTable.doc_side.push_back(gProcess[p]);
    ++gTable.extra;
  }
  // A PDF file names its spot colours without a book: the reader may meet them as the book ink
  // the colour standards resolve the name to, which stands for the same mapped ink. These
  // entries are the table's own and go with it.
  if (x->file_kind == 19 && CMS_ensure_started()) {
    for (int i = 0; i < x->ink_count; ++i) {
      const INK* ink = x->file_inks[i];
      if (!ink || ink->book || !ink->name[0]) continue;
      char book[256] = {}, name[256] = {};
      if (TIDB_FindInkByName(ink->name, nullptr, book, name) != 0) continue;
      if (!book[0] && (!name[0] || std::strcmp(name, ink->name) == 0)) continue;
      INK* resolved = INK_create(book[0] ? INKBOOK_find(book) : nullptr, name[0] ? name : ink->name);
      gTable.resolved.push_back(resolved);
      gTable.file_side.push_back(resolved);
      gTable.doc_side.push_back(mapped[i]);
      ++gTable.extra;
    }
  }
  gTable.file_side.push_back(gRegistration);
  gTable.doc_side.push_back(gRegistration);
  ++gTable.extra;
  gTable.active = true;
  PassReaderHooks();
}

void LIBTOOLS_clear_ink_map() {
  // The table's own entries (the resolved book inks of a PDF file) go with it.
  for (INK*& ink : gTable.resolved) INK_release(&ink);
  gTable = Translation{};
  IO_reader_hooks(nullptr, nullptr);
}

int LIBTOOLS_active() { return gTable.active ? 1 : 0; }

int LIBTOOLS_entry_count(int* extra) {
  if (extra) *extra = gTable.extra;
  return static_cast<int>(gTable.file_side.size());
}

INK* LIBTOOLS_map_ink(const INK* ink) {
  if (!gTable.active || !ink) return nullptr;
  for (INK* d : gTable.doc_side)
    if (d == ink) return d;
  for (size_t i = 0; i < gTable.file_side.size(); ++i)
    if (gTable.file_side[i] && TranslationEqual(gTable.file_side[i], ink)) return gTable.doc_side[i];
  return nullptr;
}

INK** LIBTOOLS_map_inks(int count, INK* const* inks) {
  if (!gTable.xlib) LWQ_Raise("libtools", __LINE__, 4297);
  XLIB* x = XLIB_of(gTable.xlib);
  INK** out = NewInkArray(count);
  const INK* first = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!inks[i]) continue;
    out[i] = LIBTOOLS_map_ink(inks[i]);
    for (int k = 0; !out[i] && k < x->local_ink_count; ++k)
      if (x->local_inks[k] == inks[i]) out[i] = x->local_inks[k];
    for (int k = 0; !out[i] && k < x->local_ink_count; ++k)
      if (INK_equal_full(x->local_inks[k], inks[i])) out[i] = x->local_inks[k];
    if (out[i] && !first) first = out[i];
  }
  for (int i = 0; i < count; ++i) {
    if (!inks[i] || out[i]) continue;
    INK* copy = INK_copy(inks[i]);
    if (first) {
      copy->lineature = first->lineature;
      copy->dot_shape = first->dot_shape;
    }
    INK_apply_defaults(copy);
    INK** grown = NewInkArray(x->local_ink_count + 1);
    if (x->local_inks) std::memcpy(grown, x->local_inks, sizeof(INK*) * static_cast<size_t>(x->local_ink_count));
    KRN_free(x->local_inks);
    x->local_inks = grown;
    x->local_inks[x->local_ink_count++] = copy;
    INK_mark_registered(copy);
    copy->state &= ~INK_ACTIVE;
    out[i] = copy;
  }
  return out;
}

// ---------------------------------------------------------------- external definitions
void XLIB_for_each_in_document(OBJ* doc, void (*fn)(OBJ*, void*), void* data) {
  OBJ* defs = ContainerOf(doc, kDefinitions);
  for (OBJ* d = defs ? defs->first_child : nullptr; d; d = d->next)
    if (OBJ* x = XLIBDEF_xlib(d)) fn(x, data);
}

namespace {

OBJ* FindByPath(OBJ* container, const char* path, std::vector<OBJ*>& seen, int depth) {
  if (!container || depth > 64) return nullptr;
  for (OBJ* def = container->first_child; def; def = def->next) {
    OBJ* xlib = OBJ_is_libdef(def) ? XLIBDEF_xlib(def) : OBJ_is_xlib(def) ? def : nullptr;
    if (!xlib || std::find(seen.begin(), seen.end(), xlib) != seen.end()) continue;
    seen.push_back(xlib);
    if (std::strcmp(XLIB_of(xlib)->path, path) == 0) return xlib;
    if (!XLIB_of(xlib)->contents) XLIB_load(xlib, 1);
    if (OBJ* found = FindByPath(XLIB_of(xlib)->local_library, path, seen, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

OBJ* XLIB_find_by_path(OBJ* doc, const char* path) {
  if (!doc || !path) return nullptr;
  std::vector<OBJ*> seen;
  return FindByPath(ContainerOf(doc, kDefinitions), path, seen, 0);
}

OBJ* XLIBDEF_new(OBJ* xlib) {
  OBJ* def = LIBDEF_new(xlib);
  LIBDEF_of(def)->def_flags = 1;
  return def;
}

void LIB_set_inkmap(OBJ* def, INK* const* inks) {
  OBJ* o = XLIBDEF_xlib(def);
  XLIB* x = o ? XLIB_of(o) : nullptr;
  if (!x || !inks || !x->db_map) return;
  for (std::int32_t i = 0; i < x->ink_count; ++i) x->db_map[i] = inks[i];
}

OBJ* XLIBDEF_xlib(OBJ* def) {
  if (!def || !OBJ_is_libdef(def) || !LIBDEF_is_external(def)) return nullptr;
  OBJ* c = LIBDEF_of(def)->contents;
  return c && OBJ_is_xlib(c) ? c : nullptr;
}

// ---------------------------------------------------------------- reference points
namespace {
float gPoints[2 * kXLIB_MaxReferencePoints];
int gPointCount = 0;
}  // namespace

int KRN_set_reference_points(int count, const float* points) {
  gPointCount = std::clamp(count, 0, kXLIB_MaxReferencePoints);
  if (points && gPointCount > 0) std::memcpy(gPoints, points, sizeof(float) * 2 * static_cast<size_t>(gPointCount));
  send_int_message(206, gPointCount);
  return gPointCount;
}

void KRN_clear_reference_points() { gPointCount = 0; }

int GRO_read_reference_points(int maximum, float* points) {
  const int room = std::clamp(maximum, 0, kXLIB_MaxReferencePoints);
  if (points && room > 0) std::fill(points, points + 2 * room, 0.0f);
  {
    uint16_t tag = 0, sub = 0;
    if (gro_get_tag(1, &tag, &sub, nullptr, -1, nullptr) < 0) {
      // No record table: an old LC drawing (version 3 or less) may carry one point in its
      // header, flagged by the top bit of its flags, in its own units.
      const int32_t units = gro_header_int(kGRO_hGUPI);
      if (room < 1 || gro_header_word(kGRO_hIDENT) != kGRO_IdentG1 || gro_header_word(kGRO_hVERSION) > 3 ||
          !(gro_header_word(kGRO_hFLAGS) & 0x8000) || units <= 0)
        return 0;
      if (points) {
        points[0] = static_cast<float>(gro_header_int(kGRO_hHREF) * 25.4 / units);
        points[1] = static_cast<float>(gro_header_int(kGRO_hVREF) * 25.4 / units);
      }
      return 1;
    }
  }
  int n = 0;
  double v = 0, h = 0;
  grs_get_size(&v, &h);
  for (int i = 1; n < maximum && n < kXLIB_MaxReferencePoints; ++i) {
    uint16_t tag = 0, sub = 0;
    const int32_t size = gro_get_tag(i, &tag, &sub, nullptr, -1, nullptr);
    if (size < 0) break;
    if (tag != 4 || size < 8) continue;
    // The whole record (its first 8 bytes are the point): a buffer smaller than the record
    // would be left unfilled by the tag table.
    std::vector<uint8_t> b(static_cast<size_t>(size));
    if (gro_get_tag(i, &tag, &sub, b.data(), size, nullptr) != size) continue;
    const auto big = [&](int at) {
      return static_cast<int32_t>((static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
                                  (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3]);
    };
    const auto little = [&](int at) {
      return static_cast<int32_t>((static_cast<uint32_t>(b[at + 3]) << 24) | (static_cast<uint32_t>(b[at + 2]) << 16) |
                                  (static_cast<uint32_t>(b[at + 1]) << 8) | b[at]);
    };
    // A record in the file's own (little-endian) order says so by its two descriptor words;
    // any other is big-endian, as this kernel's marker writer makes them.
    const bool native = size >= 16 && little(8) == 0x10010 && little(12) == 0x10004;
    const auto word = [&](int at) { return native ? little(at) : big(at); };
    const int32_t row = word(0), column = word(4);
    if (points) {
      points[2 * n] = static_cast<float>(grs_from_units(column));
      points[2 * n + 1] = static_cast<float>(v - grs_from_units(row));
    }
    ++n;
  }
  return n;
}

int KRN_read_reference_points(const char* path, int maximum, float* points) {
  if (!path || !*path) return KRN_get_reference_points(maximum, points);
  const int kind = IO_get_file_type(path);
  if (kind == 17) {
    // A PDF file's points are those of its document information.
    // The block is of the table's own layout, so the copy fits it whole.
    PDFEXT_DOC_INFO_BLOCK info{};
    if (!KPDF_copy_doc_info(path, &info)) return 0;
    const double* xy = nullptr;
    const int count = PDFEXT_doc_info_points(info, &xy);
    const int n = std::clamp(std::min(maximum, count), 0, kXLIB_MaxReferencePoints);
    if (points)
      for (int i = 0; i < 2 * n; ++i) points[i] = static_cast<float>(xy[i]);
    return n;
  }
  if (kind != 2) return 0;
  int n = 0;
  grostack_push();
  {
    LWQ_TExceptionModeScope mode(1);
    bool opened = false;
    try {
      grs_open_read(path, nullptr);
      opened = true;
      n = GRO_read_reference_points(maximum, points);
    } catch (LWQ_EKernelError) {
      n = 0;
    } catch (const LWQ_TSystemException&) {
      n = 0;
    } catch (const std::bad_alloc&) {
      n = 0;  // as the kernel heap's own failure
    }
    if (opened) grs_end();
  }
  grostack_pop();
  return n;
}

int KRN_get_reference_points(int maximum, float* points) {
  const int n = std::clamp(maximum, 0, gPointCount);
  if (points && n > 0) std::memcpy(points, gPoints, sizeof(float) * 2 * static_cast<size_t>(n));
  return n;
}

// ---------------------------------------------------------------- contours of a raster

namespace {

constexpr long kContourizeLimit = 200000;

// The pixel size of an LP file from its header: columns and rows, 0 when it cannot be read.
bool LpSize(const char* path, long* columns, long* rows) {
  uint8_t h[kGRO_HeaderSize] = {};
  grostack_push();
  const int ok = gro_get_header_info(path, -1, h);
  grostack_pop();
  if (!ok) return false;
  auto word = [&](int at) {
    return static_cast<int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24);
  };
  *rows = word(kGRO_hNROWS);
  *columns = word(kGRO_hNCOLS);
  return *rows > 0 && *columns > 0;
}

// The bi-level raster of an LP file as a one-bit bitmap over rows 0 .. rows - 1 and columns
// 0 .. columns - 1; none when the file is not a bi-level LP file of these sizes, its rows cannot
// all be read or the raster would be larger than 256 MiB (a header that asks for more is not
// believed).
LWQ_TBitmap* ReadLpBitmap(const char* path, long columns, long rows) {
  const long row_bytes = (columns + 7) / 8;
  if (row_bytes * rows > (256L << 20)) return nullptr;
  LWQ_TBitmap* bitmap = LWQ_BitmapNew(0, static_cast<int>(rows - 1), 0, static_cast<int>(columns - 1));
  if (!bitmap) return nullptr;
  bool ok = false;
  grostack_push();
  int32_t row_length = 0, bits = 0, colours = 0;
  const int kind = ct_lp_openxr(path, 1, &row_length, &bits, &colours, 0);
  if (kind == 1 && bits == 1 && colours == 0 && row_length == columns) {
    std::vector<uint8_t> line(static_cast<size_t>(row_bytes));
    ok = true;
    for (long r = 0; ok && r < rows; ++r) {
      if (ct_lp_read_line(line.data(), static_cast<int32_t>(row_bytes)) != 0) {
        ok = false;
        break;
      }
      // The file's rows hold the first pixel in the highest bit, the bitmap's in the lowest.
      uint8_t* out = bitmap->data + r * bitmap->rowBytes;
      for (long b = 0; b < row_bytes; ++b) {
        uint8_t v = line[static_cast<size_t>(b)], rev = 0;
        for (int i = 0; i < 8; ++i) rev = static_cast<uint8_t>(rev | (((v >> i) & 1) << (7 - i)));
        out[b] = rev;
      }
      if (columns % 8) out[row_bytes - 1] &= static_cast<uint8_t>((1u << (columns % 8)) - 1);
    }
  }
  if (kind > 0) ct_lp_close();
  grostack_pop();
  if (!ok) LWQ_BitmapFree(&bitmap);
  return bitmap;
}

// Pixels on the file's own box: its width and height over the columns and rows.
LWQ_TMatrix TrimMatrix(const XLIB* x, long columns, long rows) {
  LWQ_TMatrix m;
  m.a = (x->trim.xmax - x->trim.xmin) / static_cast<double>(columns);
  m.d = (x->trim.ymax - x->trim.ymin) / static_cast<double>(rows);
  m.tx = x->trim.xmin;
  m.ty = x->trim.ymin;
  return m;
}

}  // namespace

OBJ* XLIBDEF_lp_bitmap(OBJ* def) {
  OBJ* o = XLIBDEF_xlib(def);
  if (!o || XLIB_of(o)->file_kind != 7) return nullptr;
  XLIB* x = XLIB_of(o);
  if (x->raster && OBJ_is_bmpobj(x->raster)) return x->raster;
  OBJ_delete(&x->raster);
  long columns = 0, rows = 0;
  if (!LpSize(x->path, &columns, &rows)) return nullptr;
  LWQ_TBitmap* bitmap = ReadLpBitmap(x->path, columns, rows);
  if (!bitmap) return nullptr;
  const LWQ_TMatrix m = TrimMatrix(x, columns, rows);
  x->raster = BMPOBJ_new(&m, bitmap);
  return x->raster;
}

int XLIB_is_contourizable(OBJ* o) {
  if (!o) return 0;
  XLIB* x = XLIB_of(o);
  if (x->file_kind == 6) return 1;
  if (x->file_kind != 7) return 0;
  long columns = 0, rows = 0;
  return LpSize(x->path, &columns, &rows) && columns * rows < kContourizeLimit ? 1 : 0;
}

int XDEF_is_contourizable(OBJ* def) { return XLIB_is_contourizable(XLIBDEF_xlib(def)); }

OBJ* XLIBDEF_contours(OBJ* def) {
  OBJ* o = XLIBDEF_xlib(def);
  if (!o) return nullptr;
  XLIB* x = XLIB_of(o);
  if (!XLIB_is_contourizable(o)) {
    if (!x->raster) {
      x->raster = CNTOBJ_new();
      QX_MessageWarning("Image to complex to contourize");
    }
    return nullptr;
  }
  if (x->raster && OBJ_is_cntobj(x->raster)) return x->raster;
  OBJ_delete(&x->raster);
  OBJ* contours = nullptr;
  if (x->file_kind == 6) {
    // An LC drawing is a contour image already.
    KRN_push_message_counts(1);
    {
      LWQ_TExceptionModeScope mode(1);
      try {
        contours = KRN_guard_allocation("xlib", __LINE__, [&] { return GRS_read_lc_file(x->path, x->page); });
      } catch (LWQ_EKernelError) {
        contours = nullptr;
      }
    }
    KRN_pop_message_counts(1);
    if (contours && !OBJ_is_cntobj(contours)) OBJ_delete(&contours);
  } else {
    long columns = 0, rows = 0;
    if (LpSize(x->path, &columns, &rows)) {
      if (LWQ_TBitmap* bitmap = ReadLpBitmap(x->path, columns, rows)) {
        // Pixels that touch only at a corner stay apart.
        const LWQ_TMatrix m = TrimMatrix(x, columns, rows);
        try {
          contours = TRACE_bitmap_to_contours(bitmap, &m, 0);
        } catch (...) {
          LWQ_BitmapFree(&bitmap);
          throw;
        }
        LWQ_BitmapFree(&bitmap);
      }
    }
  }
  x->raster = contours;
  return contours;
}
