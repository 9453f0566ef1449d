// Writing and reading native document files, with the options of the format (see grswrite.h).
#include "document/grswrite.h"
#include "compositing/worktime.h"
#include "reuse/pfs.h"
#include "document/grsxmp.h"
#include "document/groout.h"
#include "document/ioicon.h"

#include "compositing/vigmask.h"
#include "geometry/vigpro.h"
#include "model/klist.h"
#include "model/vigpai.h"
#include "tools/objwrite.h"
#include "tools/oldformat.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/vigpai.h"
#include "model/control_quor.h"
#include "document/grsapi.h"
#include "document/grsconvert.h"
#include "document/grshelpers.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/iooptions.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "tools/proof.h"
#include "tools/proofwin.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "model/xlib.h"
#include "reuse/fdb.h"
#include "reuse/qx_messages.h"
#include "document/settings.h"
#include "fontdb/fontdb.h"
#include "containers/egenlist.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/ionames.h"
#include "model/klist.h"
#include "model/layer.h"
#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_spottable.h"
#include "model/superclass.h"
#include "model/tags.h"
#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct WriteOptions {
  int force_pagetable = 0;
  int version = kGRS_Version;
  double resolution = 12.0;
  int contourize_text = 0;
  int force_lisfile = 0;
  int force_rippable = 0;
  int write_xmp = 1;
  double viewprovider_progress = 0.0;
  int armed = 0;
};
WriteOptions gWrite;

struct ReadOptions {
  int skip_extensions = 0;
  int partial_load = 0;
  int fail_if_font_not_found = 0;
  int keep_tags = 0;
  int refuse_version = 0;
  int check_warnings = 0;
  int skip_non_printable = 0;
  int keep_selection = 0;
  int force_blend = 0;
  IO_PageSelection pages{};
};
ReadOptions gRead;
int gLastVersion = 0;
// The read in progress is a load (its version goes to the loader); reads nest.
int gReadLoads = 0;

void InfoClose(GRS_SECTION*) {}

bool gRegistered = false;

void ReportReadError(int code, const char* path) {
  switch (code) {
    case 4300:
      break;
    case 4397:
      KRN_error("ERROR-FILE %s INVALID FORMAT", path);
      break;
    case 4398: {
      const int e = LWQ_LastRaise()->osError ? LWQ_LastRaise()->osError : EIO;
      KRN_error("ERROR-FILE IO ERROR [%d] %s %s", e, path, std::strerror(e));
      break;
    }
    default:
      KRN_error("UNHANDLED EXCEPTION WHILE READING GRS");
  }
}

void ReportWriteError(int code, const char* path) {
  switch (code) {
    case 4197:
      QX_MessageError("Not Enough Memory to save GRS");
      break;
    case 4297:
      QX_MessageError("DEBUG ERROR line %d file %s", LWQ_LastRaise()->line, LWQ_LastRaise()->file);
      break;
    case 4300:
      break;
    default: {
      // The error number the raise kept, else the one the failed call left.
      const int e = LWQ_LastRaise()->code == code && LWQ_LastRaise()->osError ? LWQ_LastRaise()->osError
                    : errno                                                   ? errno
                                                                              : EIO;
      QX_MessageError("ERROR-FILE IO ERROR [%d] %s %s", e, path, std::strerror(e));
    }
  }
}

// The version a GRS_GRS_VERSION value stands for: 400 and above are written as 500.
int StoredVersion(int v) { return v >= 400 ? kGRS_Version : v; }

}  // namespace

// ---------------------------------------------------------------- GRS_INFO
void GRS_check_version(GRS_SECTION*, int count, const int32_t* args) {
  const int base = count > 0 ? args[0] : 0;
  const int version = count > 1 ? args[1] : base;
  int sub = count > 2 ? args[2] : 0;
  if (version < base) sub = 0;
  grs_set_base_version(base);
  grs_set_version(version);
  grs_set_sub_version(sub);
  GRS_reset_point_value();
  // A refused version ends the read before the loader learns of it.
  if (gRead.refuse_version > 0 && version >= gRead.refuse_version) {
    QX_MessageError("ERROR-GRS HIGHER VERSION");
    LWQ_Raise("grsread", __LINE__, 4300);
  }
  if (gReadLoads) IO_note_grs_version(version);
  // A newer file is read as far as this version understands it; a host import says so and, when
  // the load asks for confirmations, lets the host's question cancel the load.
  if (IO_get_host_import() && version > IO_get_grs_version()) {
    QX_MessageWarning("WARNING-GRS HIGHER VERSION");
    if (IO_get_confirm_if_image_not_found() && IO_confirm_higher_version(version) == 0) {
      QX_MessageError("ERROR-LOADING_FILE_CANCELLED");
      LWQ_Raise("grsread", __LINE__, 4300);
    }
  }
}

std::vector<GRS_FILE_INK> GRS_read_file_inks(int source) {
  std::vector<GRS_FILE_INK> inks;
  gro_select_colour_table(1);
  const int used = gro_inks_used();
  for (int i = 0; i < used && i < kGRS_MaxNumber; ++i)
    if (INK* ink = GRS_read_ink(i, 1, source)) inks.push_back(GRS_FILE_INK{i, ink});
  return inks;
}

int GRS_bind_read_inks(std::vector<GRS_FILE_INK>* inks) {
  int bound = 0;
  if (!inks) return 0;
  for (GRS_FILE_INK& f : *inks) {
    INK* ink = f.ink;
    f.ink = nullptr;
    if (!ink) continue;
    INK* existing = INKDB_table() ? INKDB_find_active(ink) : nullptr;
    if (existing && f.index > 0) {
      // The ink of the entry, its palette paint as the paint of that number, and the number
      // itself as the colour of the entry (colours name paint numbers while reading).
      grs_register_ink(existing, f.index);
      if (PAINT_HANDLE* h = PTB_find_palette_paint(existing)) grs_register_paint(h, f.index);
      grs_register_colour(reinterpret_cast<void*>(static_cast<intptr_t>(f.index)), f.index);
      ++bound;
    }
    INK_free(&ink);
  }
  inks->clear();
  return bound;
}

void GRS_register_readers() {
  if (gRegistered) return;
  // Registered once whole: a registration cut short (out of memory) is done again by the next
  // read rather than leaving the reader without some of its classes.
  GRS_register_object_readers();
  GRS_register_class(nullptr, kGRS_INFO, GRS_check_version, InfoClose, "GRS_INFO");
  GRS_register_ink_paint_readers();
  GRS_register_attribute_readers();
  GRS_register_library_readers();
  GRS_register_ct_readers();
  GRS_register_pattern_readers();
  GRS_register_text_readers();
  gRegistered = true;
}

void GRS_reset_write_options() {
  gWrite = WriteOptions{};
  // Linked native files are renamed by name and type unless a save asks otherwise.
  GRS_set_output_modes(0, 2);
  gWrite.armed = 1;
  // The kernel's save options of the last save go too (the option stack keeps its depth).
  IO_reset_save_options();
}

void GRS_get_write_options(const char* name, int type, const void* value) {
  if (!name || !value) return;
  if (std::strncmp(name, "GRS_", 4) == 0) {
    const double d = type == 1 ? *static_cast<const double*>(value) : *static_cast<const int*>(value);
    const int i = grs_round(d);
    if (!std::strcmp(name, "GRS_FORCE_PAGETABLE"))
      gWrite.force_pagetable = i;
    else if (!std::strcmp(name, "GRS_GRS_VERSION")) {
      if (i > 0) gWrite.version = StoredVersion(i);
    } else if (!std::strcmp(name, "GRS_XIMAGETOOUTPUT") || !std::strcmp(name, "GRS_XFILETOOUTPUT")) {
      int image = 0, file = 0;
      GRS_get_output_modes(&image, &file);
      if (name[5] == 'I')
        image = i;
      else
        file = i;
      GRS_set_output_modes(image, file);
    } else if (!std::strcmp(name, "GRS_CONTOURIZETEXT")) {
      gWrite.contourize_text = i;
    } else if (!std::strcmp(name, "GRS_RESOLUTION")) {
      if (d > 0) gWrite.resolution = d;
    } else if (!std::strcmp(name, "GRS_FORCE_LISFILE")) {
      gWrite.force_lisfile = i;
    } else if (!std::strcmp(name, "GRS_FORCE_RIPPABLE")) {
      gWrite.force_rippable = i;
    } else if (!std::strcmp(name, "GRS_WRITE_XMP")) {
      gWrite.write_xmp = i;
    } else if (!std::strcmp(name, "GRS_VIEWPROVIDER_PROGRESS")) {
      // A fraction of the progress: 1 or more would leave nothing for the objects.
      if (d >= 0 && d < 1) gWrite.viewprovider_progress = d;
    }
  }
  IO_set_save_option(name, type, value);
}

int GRS_get_write_version(int* version) {
  *version = gWrite.armed ? gWrite.version : 0;
  return gWrite.armed;
}

void GRS_reset_read_options() {
  gRead = ReadOptions{};
  IO_init_load_options();
}

void GRS_get_read_options(const char* name, int type, const void* value) {
  if (!name || !value) return;
  if (std::strncmp(name, "GRS_", 4) != 0) {
    IO_set_load_option(name, type, value);
    return;
  }
  if (!std::strcmp(name, "GRS_SELECT_PAGE")) {
    IO_PageSelection selection{};
    if (type == 0)
      IO_page_selection_for_page(&selection, *static_cast<const int*>(value));
    else if (type == 2)
      IO_parse_page_selection(&selection, static_cast<const char*>(value));
    else
      return;
    if (!selection.active) return;
    gRead.pages = selection;
    IO_set_load_option("QUOR_SELECT_PAGE", type, value);
    return;
  }
  if (type != 0) return;
  const int i = *static_cast<const int*>(value);
  if (!std::strcmp(name, "GRS_SKIPEXTENSIONS"))
    gRead.skip_extensions = i;
  else if (!std::strcmp(name, "GRS_PARTIAL_LOAD"))
    gRead.partial_load = i;
  else if (!std::strcmp(name, "GRS_FAILIFFONTNOTFOUND"))
    gRead.fail_if_font_not_found = i;
  else if (!std::strcmp(name, "GRS_KEEPTAGS"))
    gRead.keep_tags = i;
  else if (!std::strcmp(name, "GRS_REFUSE_VERSION"))
    gRead.refuse_version = i;
  else if (!std::strcmp(name, "GRS_CHECK_WARNINGS"))
    gRead.check_warnings = i;
  else if (!std::strcmp(name, "GRS_SKIPNONPRINTABLE"))
    gRead.skip_non_printable = i;
  else if (!std::strcmp(name, "GRS_KEEPSELECTION"))
    gRead.keep_selection = i;
  else if (!std::strcmp(name, "GRS_FORCE_BLEND"))
    gRead.force_blend = i;
}

namespace {
// GRS_SKIPEXTENSIONS and the page selection, saved as one block.
struct ReadBlock {
  int skip_extensions;
  IO_PageSelection pages;
};
constexpr int kReadStack = 16;
ReadBlock gReadStack[kReadStack];
int gReadDepth = 0;
}  // namespace

void GRS_push_read_options() {
  if (gReadDepth >= kReadStack) return;
  gReadStack[gReadDepth++] = ReadBlock{gRead.skip_extensions, gRead.pages};
}

void GRS_pop_read_options() {
  if (gReadDepth <= 0) return;
  const ReadBlock& b = gReadStack[--gReadDepth];
  gRead.skip_extensions = b.skip_extensions;
  gRead.pages = b.pages;
}

int GRS_get_keepselection() { return gRead.keep_selection; }
int GRS_get_skipnonprintable() { return gRead.skip_non_printable; }
int GRS_get_force_blend() { return gRead.force_blend; }
void GRS_get_write_flags(int* force_lisfile, int* force_rippable, int* write_xmp, double* viewprovider_progress) {
  if (force_lisfile) *force_lisfile = gWrite.force_lisfile;
  if (force_rippable) *force_rippable = gWrite.force_rippable;
  if (write_xmp) *write_xmp = gWrite.write_xmp;
  if (viewprovider_progress) *viewprovider_progress = gWrite.viewprovider_progress;
}
int GRS_last_read_version() { return gLastVersion; }
int IO_is_newer_format(OBJ*) { return gLastVersion > kGRS_Version ? 1 : 0; }

namespace {

// The metadata of a write: what the document holds and refers to, completed by the writer.
DICT* gMetadata = nullptr;

DICT* NewMetadata(OBJ* doc, int mode, int name_hook) {
  DICT* m = DICT_new();
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>("QUOR KERNEL");
  DICT_set(m, "Creator", &v);
  v = DICT_value{};
  v.type = DICT_INT;
  v.v.i = mode != 0 ? 1 : DOC_page_count(doc);
  DICT_set(m, "Pages", &v);
  v.v.i = IO_get_print_technical() ? 0 : 1;
  DICT_set(m, "TechnicalInks", &v);
  v.v.i = mode != 0 ? 1 : 0;
  DICT_set(m, "Selection", &v);
  // A part of the document comes from one page: its number.
  if (OBJ* page = mode != 0 ? GRS_save_page() : nullptr) {
    v.v.i = PAGE_get_number(page);
    DICT_set(m, "SelectedPage", &v);
  }
  v.v.i = name_hook;
  DICT_set(m, "NameMapping", &v);
  // The inks the file's tables will hold.
  int n = 0;
  for (INK* ink : GRS_inks_to_write()) {
    char key[16];
    std::snprintf(key, sizeof key, "%d", ++n);
    DICT_value name{};
    name.type = DICT_STRING;
    name.v.s = ink->name;
    DICT_set_in_sub(m, "Inks", key, &name);
  }
  return m;
}

// The document's info records but those the writer makes itself (markers, metadata, the
// property dictionary): kept blocks of a read would otherwise be written twice.
void PutDocumentInfoRecords(OBJ* doc) {
  DOC* d = DOC_of(doc);
  if (!d->data_blocks) return;
  std::vector<GRS_INFO_RECORD> records;
  SGL_iterator it;
  SGL_iter_first(&it, d->data_blocks);
  void* e = nullptr;
  while (SGL_iter_next(&it, &e)) {
    const auto* b = static_cast<DOC_DATA_BLOCK*>(e);
    if (b->key1 == 4 || b->key1 == 122 || b->key1 == 123 || b->key1 < 0 || b->key1 > 0xFFFF || b->key2 < 0 ||
        b->key2 > 0xFFFF)
      continue;
    records.push_back(
        GRS_INFO_RECORD{static_cast<uint16_t>(b->key1), static_cast<uint16_t>(b->key2), b->size, b->data});
  }
  grs_put_info_list(static_cast<int>(records.size()), records.data());
}

}  // namespace

void GRS_note_metadata_file(const char* path, GRS_FileKind kind) {
  if (kind == GRS_FileKind::Image) GRS_xmp_note_file(path);
  if (!gMetadata || !path || !*path) return;
  DICT* files = DICT_get_sub(gMetadata, "Files");
  const int n = files ? static_cast<int>(files->count) : 0;
  for (auto* e = files ? static_cast<DICT_entry*>(files->first) : nullptr; e; e = e->next) {
    if (e->value.type == DICT_STRING && e->value.v.s && !std::strcmp(e->value.v.s, path)) return;
    if (e == files->last) break;
  }
  char key[16];
  std::snprintf(key, sizeof key, "%d", n + 1);
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>(path);
  DICT_set_in_sub(gMetadata, "Files", key, &v);
}

void GRS_read_document_records(OBJ* document) {
  if (!document) return;
  DICT* read = grs_get_dictionary();
  if (!read) return;
  DOC* d = DOC_of(document);
  DICT_delete(&d->properties);
  d->properties = read;
  // The writer's dictionaries describe the file for other readers, not the document.
  GRS_remove_writer_dictionaries(document);
}

void GRS_set_preview(int selection_mode) {
  // "QUOR_SAVE_ICON": 1 a three-plane icon of 200 pixels on the longer side, 2 a four-plane one
  // at 72 pixels per inch with a thumbnail (35 pixels per inch without one for a document of
  // several pages written whole), 3 the first for a whole document of fewer than 0x80000
  // objects, else the second; other values none.
  const int icon = IO_get_save_icon();
  const bool whole = selection_mode == 0 || selection_mode == 5;
  int kind = icon == 1 || icon == 2 ? icon : 0;
  if (icon == 3) kind = whole && GRS_count_objects(selection_mode) < 0x80000 ? 1 : 2;
  if (kind == 1) {
    IO_save_icon(nullptr, kIO_IconRgb, -200, 0);
  } else if (kind == 2) {
    OBJ* doc = KRN_current_document();
    int pages = 0;
    for (OBJ* p = doc ? doc->first_child : nullptr; p; p = p->next) ++pages;
    if (!whole || pages < 2)
      IO_save_icon(nullptr, kIO_IconRgba, 72, 200);
    else
      IO_save_icon(nullptr, kIO_IconRgba, 35, 0);
  }
}

DICT* GRS_write_metadata() { return gMetadata; }

namespace {

// True when the object lies in the document's tree (a save root that is no longer there is
// not written).
bool InDocument(OBJ* o, OBJ* doc) {
  for (int depth = 0; o && depth < kGRS_MaxParentWalk; o = o->parent, ++depth)
    if (o == doc) return true;
  return false;
}

}  // namespace

OBJ* GRS_save_page() {
  OBJ* doc = KRN_current_document();
  if (!doc) return nullptr;
  OBJ* root = static_cast<OBJ*>(IO_get_save_root_raw());
  if (root && InDocument(root, doc))
    for (OBJ* o = root; o && o != doc; o = o->parent)
      if (OBJ_is_page(o)) return o;
  return DOC_get_current_page(doc);
}

OBJ* GRS_save_object(int save_mode) {
  OBJ* doc = KRN_current_document();
  OBJ* page = GRS_save_page();
  if (!doc || !page) return nullptr;
  OBJ* root = static_cast<OBJ*>(IO_get_save_root_raw());
  if (root && !InDocument(root, doc)) root = nullptr;
  switch (save_mode) {
    case 2:
      return PAGE_current_layer(page);
    case 5:
      return root && !OBJ_is_layer(root) ? root : page;
    case 6:
      return root && !OBJ_is_page(root) ? root : PAGE_current_layer(page);
    default:
      return nullptr;
  }
}

namespace {

// The page (or group) a save of mode 5 writes, as a document of one page: a group goes onto a
// layer of a page numbered like the page it is on.
void WriteAsDocument(OBJ* doc, OBJ* target, int paged) {
  DOC* d = DOC_of(doc);
  grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, (d->doc_flags & 0x10) ? 1 : 0, grs_round(d->ct_ppmm * 10000));
  grs_field(21, 2, grs_to_units(d->origin_y), grs_to_units(d->origin_x));
  OBJ* page = GRS_save_page();
  const int number = OBJ_is_page(target) ? PAGE_get_number(target) : page ? PAGE_get_number(page) : 1;
  if (paged) {
    gro_begin_page();
    gro_set_page_number(number > 0 && number < 65535 ? number : 1);
    gro_univ(36, nullptr, 0);
  }
  if (OBJ_is_page(target)) {
    GRS_write_object(target);
  } else {
    grs_open(kGRS_PAGE_OBJECT, 2, 1, number);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    GRS_write_object(target);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
  }
  if (paged) gro_univ(37, nullptr, 0);
  grs_close(kGRS_DOCUMENT_OBJECT);
}

// The object of a save of mode 6 under a page of one layer; a layer is the page's layer itself.
void WriteUnderPage(OBJ* object) {
  grs_open(kGRS_PAGE_OBJECT, 1, 1);
  if (OBJ_is_layer(object)) {
    GRS_write_object(object);
  } else {
    grs_open(kGRS_LAYER_OBJECT, 1, 0);
    GRS_write_object(object);
    grs_close(kGRS_LAYER_OBJECT);
  }
  grs_close(kGRS_PAGE_OBJECT);
}

// Kernel errors a write reports itself; any other is raised again after the clean-up.
bool HandledWriteError(int code) { return code == 4197 || code == 4297 || code == 4300 || code == 4398; }

}  // namespace

namespace {
// A vignette paint of profile kind 1 in the current paint table: what only version 320 (of the
// versions before 400) holds. Every object section, arrows too, is written and read alike at 310
// and 320, so the objects of the document do not decide.
bool NeedsVersion320() {
  KLIST_ITER it;
  void* h = nullptr;
  for (auto iterate : {&PTB_iter_ink_paints, &PTB_iter_palette_paints}) {
    iterate(&it);
    while (KLIST_iter_next(&it, &h)) {
      const PAINT* p = static_cast<PAINT_HANDLE*>(h)->paint;
      if (p && PAI_is_vignette(p)) {
        const VIGPAI* v = reinterpret_cast<const VIGPAI*>(p);
        if (v->profile && v->profile->kind == 1) return true;
      }
    }
  }
  return false;
}
}  // namespace

int GRS_write_file(const char* path, void* statistics) {
  OBJ* doc = KRN_current_document();
  if (!path || !doc) return 0;
  GRS_set_write_statistics(static_cast<GRS_WRITE_STATISTICS*>(statistics));
  // The paints' section and drawing writers, in their classes from the first write on.
  static const bool writers = (GRS_install_paint_writers(), true);
  (void)writers;
  PAI_refresh_all_flags();
  // What the write renders (the icon, the images that stand for vignettes an old version cannot
  // hold) draws the vignettes' noise from its seed: the same document writes the same bytes,
  // whatever was drawn before.
  VIG_noise_reseed();
  // 320 stays only for a paint table that holds a vignette paint of profile kind 1; otherwise
  // the option itself becomes 310, until it is reset.
  if (gWrite.version == 320 && !NeedsVersion320()) gWrite.version = 310;
  const int version = gWrite.version;
  // The object tools write the old format below version 500; restored when the write ends.
  const int old_format = OBJ_set_old_format(version < 500 ? 1 : 0);
  bool host_import = false;
  GRS_reset_output_paths();
  grs_reset_output_settings();
  const int mode = IO_get_save_selection();
  OBJ* save_page = GRS_save_page();
  OBJ* save_object = GRS_save_object(mode);
  // The output file list: kept for the older versions, or when asked.
  const bool list = version < 300 || gWrite.force_lisfile || gWrite.force_rippable;
  if (list) GRO_list_open();
  // Below version 300 (GRO stream version 4) the path layer names files in its old way for the
  // time of the write (its first mode value 1); the value before comes back at the end.
  const bool old_names = version < 300;
  const int names_before = old_names ? PFS_set_name_style(1) : 0;
  int result = 0;
  bool created = false;
  bool hook = false;
  // The name the save bracket gives to write: the target, or its copy in the temporary folder.
  char written[kIO_PathSize] = {};
  // A kernel error the write does not handle: raised again once the write is undone.
  bool reraise = false;
  LWQ_TRaiseRecord raised{};
  std::exception_ptr escaped;
  {
    LWQ_TExceptionModeScope exception_mode(0);
    auto caught = [&](int code) {
      const LWQ_TRaiseRecord* last = LWQ_LastRaise();
      if (last && last->code == code) raised = *last;
      raised.code = code;
      if (HandledWriteError(code))
        ReportWriteError(code, path);
      else
        reraise = true;
      result = 0;
    };
    try {
      // The save bracket is open from here on, whatever happens: IO_save_document ends it.
      IO_begin_save_document(path, 1, written);
      if (mode != 0 && mode != 1 && !save_object) {
        // No page to take the object from: an error, and nothing is written.
        QX_MessageError("ERROR-NOTHING TO SAVE");
        LWQ_Raise("grswrite", __LINE__, 4300);
      }
      // Files from 300 on carry GRO stream version 6 (the table directory with the font table
      // that c_font records and text characters refer to); older ones version 4.
      const int stream = version < 300 ? 4 : 6;
      const int page_count = DOC_page_count(doc);
      // One page numbered 1 needs no page table; anything else gets one, so that pages can
      // be read one by one. A page saved as a document is a document of one page; the other
      // selections count the one page they come from.
      int pages = page_count;
      OBJ* first_page = doc->first_child;
      if (mode == 5) {
        pages = 1;
        first_page = OBJ_is_page(save_object) ? save_object : save_page;
      } else if (mode != 0) {
        // A selection (the selected objects, one object, an object under a page) is one page
        // of the file: the page it comes from, with its number. Only the selected objects begin
        // that page in the drawing; the other modes leave the page index empty.
        pages = 1;
        first_page = save_page;
      }
      if (pages == 1 && !gWrite.force_pagetable && first_page && PAGE_get_number(first_page) == 1)
        pages = 0;
      else if (pages == 1)
        gWrite.force_pagetable = 1;
      // Texts become contours before anything is written when asked to.
      // Otherwise their fonts are made local to the output folder's font database.
      if (gWrite.contourize_text)
        GRS_texts_to_outlines(1, 1);
      else
        GRS_localise_fonts(doc, IO_get_save_path() && *IO_get_save_path() ? IO_get_save_path() : path);
      PTB_prepare_for_writing();
      // Every object's cached boxes and derived content are made again from its present
      // state, so that what is written cannot come from a cache a change left behind.
      OBJ_refresh_cache(doc);
      // Linked files are named for the output by the document's kind, or by the path layer.
      if (DOC_get_file_type(doc) == 17) {
        IO_install_name_hook(&GRS_output_name_hook, nullptr);
        hook = true;
      } else if (IO_get_pfs_mode() == 2) {
        IO_install_name_hook(&GRS_pfs_name_hook, nullptr);
        hook = true;
      }
      if (version >= 300 && gWrite.write_xmp) {
        gMetadata = NewMetadata(doc, mode, hook ? 1 : 0);
        // With the ticket table bound, record 122 carries the ticket's packet instead; the ticket
        // is made first so that the handlers of message 600 see it as the document's.
        GRS_XMP_OPTIONS options{};
        if (OBJ* page = mode == 1 ? save_page : nullptr) {
          options.pageRangeMode = options.usePageRanges = 1;
          options.pageRangeCount = 1;
          options.firstPage[0] = options.lastPage[0] = PAGE_get_number(page);
        }
        options.usedInksOnly = IO_get_only_used_inks() ? 1 : 0;
        options.mapReferencePaths = hook ? 1 : 0;
        options.skipTechnicalInks = IO_get_print_technical() ? 0 : 1;
        options.roundScreens = options.shortDesignerNames = options.includeSecondTree = 1;
        GRS_xmp_create(doc, options);
        {
          // Handlers complete the metadata of the write (GRS_write_metadata, and the document's
          // metadata and ticket while they run) before it is used; then the document's own are
          // put back.
          struct OwnMetadata {
            OBJ* doc;
            DICT* own;
            void* ownTicket;
            ~OwnMetadata() {
              gMetadata = DOC_exchange_metadata(doc, own);
              DOC_exchange_metadata_ticket(doc, ownTicket);
            }
          } own{doc, DOC_exchange_metadata(doc, gMetadata), DOC_exchange_metadata_ticket(doc, GRS_xmp_ticket())};
          send_object_message(600, const_cast<char*>("XMPUpdated"));
        }
        GRS_xmp_begin_references();
      }
      // A write during a host import raises the change level; the import is finished after it.
      if (IO_get_host_import()) {
        KRN_enter_level(2);
        host_import = true;
      }
      errno = 0;
      if (!grs_create(written[0] ? written : path, stream, pages, static_cast<long>(GRS_count_objects(mode)) * 80,
                      kGRS_GenIdent))
        LWQ_Raise("grswrite", 470, 4398);
      created = true;
      if (version < kGRS_Version) {
        // The images the conversion renders are written beside the document, named after it.
        const std::string target = IO_get_save_path() && *IO_get_save_path() ? IO_get_save_path() : path;
        const size_t slash = target.rfind('/');
        IO_begin_save_names(slash == std::string::npos ? "" : target.substr(0, slash + 1).c_str(),
                            slash == std::string::npos ? target.c_str() : target.c_str() + slash + 1);
        GRS_convert_document(doc, version, kGRS_Version, grs_round(gWrite.resolution));
      }
      // From 400 on the file carries only GRS records.
      if (version >= 400) {
        grs_set_gro_output(0);
        grs_clear_rippable();
      }
      grs_set_version(version);
      // Unless the file is to be rippable whatever it takes, a document with an object the
      // drawing records cannot say is written without GRO drawing (nothing is pre-ripped) and
      // marked as not rippable.
      if (!gWrite.force_rippable && grs_gro_output_on() && !GRS_object_is_plain(doc)) {
        grs_set_gro_allowed(0);
        grs_clear_rippable();
      }
      DOC* d = DOC_of(doc);
      double forced_v = 0, forced_h = 0;
      if (IO_get_forced_size(&forced_v, &forced_h)) {
        grs_set_size(forced_v, forced_h);
        grs_set_margins(0, 0, 0, 0);
        grs_set_page_flag(0);
      } else if (mode != 0 && save_page) {
        // A selection carries the size, margins and flag of the page it comes from.
        const PAGE* p = PAGE_of(save_page);
        grs_set_size(p->vsize > 0 ? p->vsize : d->page_vsize, p->hsize > 0 ? p->hsize : d->page_hsize);
        grs_set_margins(p->margin_top, p->margin_bottom, p->margin_left, p->margin_right);
        grs_set_page_flag(p->page_flags & 1);
      } else {
        grs_set_size(d->page_vsize, d->page_hsize);
        grs_set_margins(d->margin_top, d->margin_bottom, d->margin_left, d->margin_right);
        grs_set_page_flag(DOC_get_page_flag(doc));
      }
      grs_open(kGRS_INFO, 3, kGRS_Version, version, 0);
      grs_close(kGRS_INFO);
      GRS_write_colour_tables_and_inks(doc);
      GRS_write_key_line_image();
      GRS_write_layers_file(doc);
      // The progress of the write: one unit for each object written; a whole document keeps a
      // share of it for the view providers of its objects (GRS_VIEWPROVIDER_PROGRESS: with p
      // pages and n objects, n g / (1 - g) / p units for each page).
      WT_TRange progress(
          1, GRS_write_progress_units(mode, page_count, GRS_count_objects(mode), gWrite.viewprovider_progress));
      switch (mode) {
        case 0: {
          double sv = 0, sh = 0;
          if (DOC_get_shrink(doc, &sv, &sh) && (sv != 0 || sh != 0)) grs_set_shrink(sv, sh);
          float markers[2 * kXLIB_MaxReferencePoints];
          if (const int n = KRN_get_reference_points(kXLIB_MaxReferencePoints, markers); n > 0)
            grs_put_markers(n, markers, -1);
          if (const int level = DOC_get_level(doc)) grs_set_level(level);
          grs_set_document_flag((d->doc_flags & 0x8) ? 1 : 0);
          int info_length = 0;
          const char* info = nullptr;
          if (DOC_get_info(doc, &info_length, &info) && info_length > 0) grs_set_admin_data(info_length, info);
          GRS_write_name_table(doc);
          GRS_write_document(doc, pages > 0);
          PutDocumentInfoRecords(doc);
          grs_put_dictionary(d->properties);
          break;
        }
        case 1:
          GRS_set_preview(mode);
          GRS_write_name_table(doc);
          if (pages > 0) {
            // The page table entry of the selection's page, as a whole document's pages have.
            gro_begin_page();
            const int n = save_page ? PAGE_get_number(save_page) : 1;
            gro_set_page_number(n > 0 && n < 65535 ? n : 1);
            gro_univ(36, nullptr, 0);
          }
          GRS_write_selected_pages(save_page);
          if (pages > 0) gro_univ(37, nullptr, 0);
          break;
        case 2:
          GRS_set_preview(mode);
          GRS_write_name_table(doc, save_object);
          GRS_write_object(save_object);
          break;
        case 5:
          GRS_write_name_table(doc, save_object);
          WriteAsDocument(doc, save_object, pages > 0);
          PutDocumentInfoRecords(doc);
          grs_put_dictionary(d->properties);
          break;
        default:
          GRS_write_name_table(doc, save_object);
          WriteUnderPage(save_object);
          break;
      }
      GRS_remove_writer_dictionaries(doc);
      char* packet = nullptr;
      std::int32_t packet_size = 0;
      if (GRS_xmp_end(&packet, &packet_size))
        grs_put_metadata_packet(packet, packet_size);
      else if (gMetadata)
        grs_put_metadata(gMetadata);
      std::free(packet);
      result = 1;
    } catch (LWQ_EKernelError e) {
      caught(e);
    } catch (const LWQ_TSystemException& e) {
      caught(e.code);
    } catch (const std::bad_alloc&) {
      caught(4197);
    } catch (...) {
      // Anything else passes on too, once the write is undone.
      escaped = std::current_exception();
      result = 0;
    }
  }
  if (host_import) KRN_finish_host_import();
  OBJ_write_cleanup();
  if (old_names) PFS_set_name_style(names_before);
  // The writer's dictionaries never stay in the document, whatever the outcome.
  GRS_remove_writer_dictionaries(doc);
  if (hook) IO_install_name_hook(nullptr, nullptr);
  if (gMetadata) DICT_delete(&gMetadata);
  GRS_xmp_abandon();
  if (created) {
    if (result)
      result = grs_end();
    else
      grs_abandon();
  }
  if (list) GRO_list_close();
  // A written file whose list file could not be made is a success with warnings.
  if (list && result == 1 && GRO_list_failed()) result = 2;
  gWrite.armed = 0;
  GRS_set_write_statistics(nullptr);
  result = IO_save_document(result);
  OBJ_set_old_format(old_format);
  if (escaped) std::rethrow_exception(escaped);
  if (reraise) {
    errno = raised.osError;
    LWQ_Raise(raised.file[0] ? raised.file : "grswrite", raised.line, raised.code);
  }
  return result;
}

int GRS_read_lc_document(const char* path) {
  if (!path || ::access(path, R_OK) != 0) {
    KRN_error("ERROR-FILE IO ERROR [%d] %s %s", 2, path ? path : "", std::strerror(2));
    IO_cancel_load();
    return 0;
  }
  if (!IO_begin_load_document(path)) return IO_load_document(0);
  OBJ* object = nullptr;
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      object = GRS_read_image_file(path, 3, 0, 1, 1);
    } catch (LWQ_EKernelError e) {
      ReportReadError(e, path);
      object = nullptr;
    } catch (const std::bad_alloc&) {
      ReportReadError(kLWQ_ErrorAllocation, path);
      object = nullptr;
    }
  }
  if (object) IO_add_loaded_object(object);
  return IO_load_document(object ? 1 : 0);
}

int GRS_read_file(const char* given, int load) {
  // The path through the path layer (logical devices, defaults); a file that is not there
  // cannot be read either.
  char resolved[FDB_SPEC_MAX];
  bool found = false;
  try {
    // The path layer builds texts: running out of memory leaves as kernel error 4197, with the
    // load options ended as for a path that cannot be resolved.
    found = given && *given &&
            KRN_guard_allocation("grswrite", __LINE__, [&] { return fdb_file_spec(resolved, given, nullptr); }) > 0;
  } catch (...) {
    if (load) IO_cancel_load();
    throw;
  }
  const char* path = found ? resolved : nullptr;
  if (!path || ::access(path, R_OK) != 0) {
    KRN_error("ERROR-FILE IO ERROR [%d] %s %s", 2, given ? given : "", std::strerror(2));
    // The load options pushed for this load end here: the load never began.
    if (load) IO_cancel_load();
    return 0;
  }
  // The proof window hears of the read before it begins and after it has ended, also when it
  // fails or raises (the load bracket makes a load a document-wide change besides).
  struct ProofRead {
    ProofRead() { PROOFWIN_load_begin(); }
    ~ProofRead() { PROOFWIN_load_end(); }
  } proof_read;
  try {
    // The reader's classes are registered at the first read and the load's record is made
    // (standard containers): running out of memory leaves as kernel error 4197, the load not
    // begun and its options ended.
    KRN_guard_allocation("grswrite", __LINE__, [] { GRS_register_readers(); });
    if (load && !IO_begin_load_document(path)) return IO_load_document(0);
  } catch (...) {
    if (load) IO_cancel_load();
    throw;
  }
  // A cancel of the linked-file search given during this load ends with it.
  struct SearchState {
    int load, cancelled = GRS_file_search_cancelled();
    ~SearchState() {
      if (load) GRS_reset_file_search(cancelled, GRS_file_search_accepts());
    }
  } search{load};
  struct LoadFlag {
    int saved = gReadLoads;
    explicit LoadFlag(int load) { gReadLoads = load; }
    ~LoadFlag() { gReadLoads = saved; }
  } load_flag{load};
  int result = 0;
  bool opened = false;
  int placed_errors = 0;
  {
    // Fonts the file names and the font database lacks are replaced while it is read.
    struct FontReplacement {
      FontReplacement() { fontdb_setreplacemode(1); }
      ~FontReplacement() { fontdb_setreplacemode(0); }
    } replacement;
    LWQ_TExceptionModeScope mode(1);
    try {
      // The count starts before the open: the header's checks may warn.
      grs_reset_warning_count();
      placed_errors = XLIB_placed_error_count();
      grs_open_read(path, &gRead.fail_if_font_not_found);
      opened = true;
      grs_set_version(100);
      grs_set_base_version(100);
      GRS_install_classes();
      GRS_reset_reader_state();
      if (gRead.partial_load == 2) {
        GRS_set_installed(kGRS_PAINT_LIST, 0);
        GRS_set_installed(kGRS_DOCUMENT_OBJECT, 0);
        GRS_set_installed(kGRS_PAGE_OBJECT, 0);
        gRead.skip_extensions = 1;
      }
      // The header's document values go to the document the load reads into; a read of
      // objects into another document (a placed file, object modes) takes only the page size.
      OBJ* doc = load && IO_get_obj_mode() == 0 ? KRN_current_document() : nullptr;
      if (!doc) {
        double v = 0, h = 0;
        grs_get_size(&v, &h);
        IO_set_page_size(h, v, -1, -1, -1, -1);
      } else {
        double v = 0, h = 0, t = 0, b = 0, l = 0, r = 0;
        grs_get_size(&v, &h);
        grs_get_margins(&t, &b, &l, &r);
        if (v > 0 && h > 0) DOC_set_page_size(doc, h, v);
        DOC_set_margins(doc, t, b, l, r);
        for (OBJ* p = doc->first_child; p; p = p->next) {
          if (v > 0 && h > 0) PAGE_set_size(p, h, v);
          PAGE_set_margins(p, t, b, l, r);
        }
        // The header's page flag holds for every page (the writer gives it the first page's).
        const int page_flag = grs_get_page_flag() ? 1 : 0;
        for (OBJ* p = doc->first_child; p; p = p->next)
          PAGE_of(p)->page_flags = (PAGE_of(p)->page_flags & ~1u) | static_cast<uint32_t>(page_flag);
        DOC_set_level(doc, grs_get_header_level());
        // The job metadata of the file (info record 122) becomes the document's.
        // Files written with the ticket table hold its XMP packet there; older ones the typed
        // dictionary.
        // The producer named there and the file's format version (the header's version word,
        // checked valid by the open) are what the spot-mask fix-up at the load's end decides by.
        // The native header carries no extension flag of its own: it is recorded as clear.
        std::string creator;
        if (const std::string packet = grs_get_metadata_packet(); !packet.empty()) {
          GRS_xmp_read_packet(doc, packet.c_str());
        } else if (DICT* metadata = grs_get_metadata()) {
          if (const DICT_value* c = DICT_get(metadata, "Creator"); c && c->type == DICT_STRING && c->v.s)
            creator = c->v.s;
          DOC_set_metadata(doc, metadata);
        }
        const DOC_FILE_HEADER header{1, grs_get_stream_version(), 0};
        DOC_set_file_header(doc, &header);
        DOC_set_creator(doc, creator.c_str());
        double sv = 0, sh = 0;
        grs_get_shrink(&sv, &sh);
        if (sv != 0 || sh != 0) DOC_set_shrink(doc, sv, sh);
        if (grs_get_document_flag())
          DOC_of(doc)->doc_flags |= 0x8;
        else
          DOC_of(doc)->doc_flags &= ~0x8u;
        // The administrative block, whose size the file layer checked against the file.
        const int32_t admin = gro_get_admin(nullptr, -1, nullptr);
        if (admin > 0) {
          std::vector<char> block(static_cast<size_t>(admin));
          void* handed = nullptr;
          gro_get_admin(block.data(), admin, &handed);
          DOC_set_info(doc, admin, block.data());
        }
        GRS_read_document_records(doc);
      }
      // The file's own ink table: inks the document already has are known by their indices
      // before the file's INK sections come.
      if (std::vector<GRS_FILE_INK> inks = GRS_read_file_inks(1); !inks.empty()) GRS_bind_read_inks(&inks);
      gro_select_colour_table(1);
      GRS_skip_extensions(gRead.skip_extensions);
      const IO_PageSelection& sel = gRead.pages;
      if (gro_page_count() > 0 && sel.active && sel.count > 0) {
        result = GRS_read_document(2);
        const int flag = grs_get_page_flag();
        for (int r = 0; result && r < sel.count && r < kIO_PageRanges; ++r) {
          // Ranges come from the caller; a range of more pages than the file can hold is cut
          // to the page numbers a page table can carry.
          const int last = sel.last[r] < 65535 ? sel.last[r] : 65535;
          for (int n = sel.first[r]; result && n <= last; ++n) {
            const int page = flag && n % 2 == 0 ? n + 1 : n;
            if (!GRS_jump_to_page(page)) {
              result = 0;
              break;
            }
            result = GRS_read_document(1);
          }
        }
      } else {
        result = GRS_read_document(0);
      }
      // The writer ends the record stream with a zero byte; a stream without it was cut.
      if (const GRO_FILE* f = gro_current_file();
          f && (gro_header_int(kGRO_hDataLength) <= 0 || f->dataEnd == 0 || !f->data || f->data[f->dataEnd - 1] != 0))
        grs_warning(1, "GRS FILE CUT SHORT");
    } catch (LWQ_EKernelError e) {
      ReportReadError(e, path);
      result = 0;
    } catch (const LWQ_TSystemException& e) {
      ReportReadError(e.code, path);
      result = 0;
    } catch (const std::bad_alloc&) {
      // The C++ heap ran out: the kernel's 4197, and the read ends as after any error (its
      // contexts and tables given back below).
      ReportReadError(kLWQ_ErrorAllocation, path);
      result = 0;
    }
  }
  gRead.pages = IO_PageSelection{};
  GRS_release_read_definitions();
  GRS_forget_deferred_images();
  GRS_end_text_read();
  if (opened) {
    gLastVersion = grs_get_version();
    // The open reset the kernel's message counts: an error reported since then fails the
    // read. The errors placed files handed on are theirs (their load status keeps them): a
    // missing or damaged placed file does not lose the document that places it.
    if (result == 1 && KRN_count_messages(3) - (XLIB_placed_error_count() - placed_errors) > 0)
      result = 0;
    else if (result == 1 && gRead.check_warnings && grs_warning_count() > 0)
      result = 2;
    // The document model is that of the newest version: an older file's tree is brought up.
    if (result && gLastVersion < kGRS_Version)
      if (OBJ* doc = KRN_current_document()) GRS_convert_document(doc, kGRS_Version, gLastVersion, 0);
    // A document that carries reference points makes them the kernel's.
    if (result && load) {
      float points[2 * kXLIB_MaxReferencePoints];
      if (const int n = GRO_read_reference_points(kXLIB_MaxReferencePoints, points); n > 0)
        KRN_set_reference_points(n, points);
    }
    // With GRS_KEEPTAGS the file's tags (but 123, the property dictionary) become the
    // document's data blocks; each tag's size was checked against the file at open.
    if (gRead.keep_tags) {
      if (OBJ* doc = KRN_current_document()) {
        for (int n = 1;; ++n) {
          uint16_t tag = 0, sub = 0;
          const int32_t size = gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr);
          if (size < 0) break;
          if (tag == 123) continue;
          std::vector<uint8_t> data(static_cast<size_t>(size));
          if (size > 0) gro_get_tag(n, &tag, &sub, data.data(), size, nullptr);
          DOC_set_data_block(doc, tag, sub, size, data.data());
        }
      }
    }
    grs_end();
    // The definitions the read marked temporary and nothing places go with the read.
    IO_purge_definitions();
  }
  if (load) {
    // The read's own option decides whether its warnings make it a success with warnings.
    IO_set_load_warnings_count(gRead.check_warnings);
    result = IO_load_document(result);
  }
  return result;
}

// ---------------------------------------------------------------- ink-table entries
namespace {
bool StandardSpotBook(const INK* ink) {
  if (!ink->book || ink->book == INKBOOK_process()) return false;
  const char* b = ink->book->name;
  return !std::strcmp(b, "wqz1000c") || !std::strcmp(b, "wqz1000u") || !std::strcmp(b, "wqz1000m");
}
}  // namespace

int GRS_process_code(const INK* ink) {
  switch (ink->name[0]) {
    case 'C':
      return 3;
    case 'M':
      return 2;
    case 'Y':
      return 1;
    default:
      return 4;
  }
}

int GRS_write_ink_entry(int index, const INK* ink, int screen, int table) {
  if (index < 0) return 0;
  const bool ct = table == kGRS_CtInkTable;
  if (!ink) {
    if (ct) return gro_ct_define_ink(index, kGRO_InkEmpty, 0, nullptr, 0, 0, 0, 0) == 0 ? 1 : 0;
    return gro_define_ink(index, kGRO_InkEmpty, 0, nullptr, 0, 0, 0, 0);
  }
  const int type = ink->type >= 2 && ink->type <= 4 ? ink->type : 1;
  int kind = kGRO_InkNamed;
  int32_t code = 0;
  if (ink->book == INKBOOK_process()) {
    kind = kGRO_InkProcess;
    code = GRS_process_code(ink);
  } else if (StandardSpotBook(ink)) {
    code = gro_basic_colour_code(ink->name);
    // The CT table keeps spot colours only by a code its spot table knows; an ink of the book
    // that the table does not know is kept by its name.
    kind = ct ? (code >= 0 ? -1 : kGRO_InkNamed) : kGRO_InkSpot;
  }
  // The ink's display colour, found now when nothing asked for it yet (a reload finds it too).
  INK_get_display_colour(const_cast<INK*>(ink));
  // An ink kept by its name carries it normalised (trailing blanks removed, a leading blank
  // made 'X'), the form the reader matches table names in; the table cuts it to 15 characters.
  char normalised[sizeof ink->name];
  const char* name = ink->name;
  if (kind == kGRO_InkNamed) {
    INK_copy_name(normalised, ink->name, 0);
    name = normalised;
  }
  int ok = 0;
  if (ct) {
    ok = gro_ct_define_ink(index, kind, code, name, type, ink->rgb[0] * 100.0, ink->rgb[1] * 100.0,
                           ink->rgb[2] * 100.0) == 0;
  } else {
    // Values 0 to 200 in files of header version below 6, 0 to 255 from 6.
    const double s = gro_header_word(kGRO_hVERSION) < 6 ? 200 : 255;
    ok = gro_define_ink(index, kind, code, name, type, grs_round(s * ink->rgb[0]), grs_round(s * ink->rgb[1]),
                        grs_round(s * ink->rgb[2])) != 0;
  }
  if (ok && screen) {
    double angle = ink->angle;
    if (!(angle == angle) || angle > 1e9 || angle < -1e9) angle = 0;
    while (angle < 0) angle += 180;
    while (angle >= 256) angle -= 180;
    if (ct)
      gro_ct_set_ink_screen(index, grs_round(ink->lineature), grs_round(angle), ink->dot_shape);
    else
      gro_set_ink_screen(index, grs_round(ink->lineature), grs_round(angle), ink->dot_shape);
  }
  return ok ? 1 : 0;
}

int GRS_write_gro_ink_entry(int index, const INK* ink, int screen) {
  return GRS_write_ink_entry(index, ink, screen, kGRS_GroInkTable);
}
int GRS_write_ct_ink_entry(int index, const INK* ink, int screen) {
  return GRS_write_ink_entry(index, ink, screen, kGRS_CtInkTable);
}
int GRS_register_ink_entry(INK* ink) {
  const int n = grs_register_ink(ink, 0);
  GRS_write_gro_ink_entry(n, ink, 1);
  return n;
}

int GRS_add_null_inks(OBJ* document) {
  if (!document) return 0;
  struct Found {
    std::vector<OBJ*> defs;
  } found;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        if (OBJ_is_ctobj(o) && CTOBJ_of(o)->definition) {
          auto& defs = static_cast<Found*>(data)->defs;
          if (std::find(defs.begin(), defs.end(), CTOBJ_of(o)->definition) == defs.end())
            defs.push_back(CTOBJ_of(o)->definition);
        }
        return 1;
      },
      document, &found);
  int n = 0;
  const int technical = IO_get_print_technical();
  for (OBJ* o : found.defs) {
    const CTDEF* d = CTDEF_of(o);
    if (d->use_count <= 0 || d->ink_count <= 0) continue;
    bool needs = false;
    for (int i = 0; i < d->ink_count && !needs; ++i) {
      const INK* ink = d->document_inks ? d->document_inks[i] : nullptr;
      needs = !ink || (ink->type == INK_TYPE_TECHNICAL && !technical);
    }
    if (needs && d->ink_count > n) n = d->ink_count;
  }
  // A CT definition holds at most as many inks as a channel count can name.
  if (n > 256) n = 256;
  if (n <= 0) return 0;
  std::fputs("adding NULL-inks to main inktable\n", stdout);
  std::fflush(stdout);
  for (int i = 0; i < n; ++i) GRS_write_gro_ink_entry(grs_register_ink(nullptr, 0), nullptr, 0);
  return n;
}

// ---------------------------------------------------------------- counts and lists
double GRS_write_progress_units(int save_mode, int pages, int objects, double share) {
  if (save_mode == 6) return 0;
  const double n = objects;
  if (save_mode != 0 || !(share > 0 && share < 1)) return n;
  const double p = pages > 0 ? pages : 1;
  return p * (share / (1 - share) * n / p) + n;
}

int GRS_count_objects(int save_mode) {
  OBJ* doc = KRN_current_document();
  if (!doc) return 0;
  switch (save_mode) {
    case 0:
      return GRS_count_writable(doc);
    case 1: {
      int n = 0;
      if (OBJ* page = GRS_save_page())
        for (OBJ* layer = page->first_child; layer; layer = layer->next)
          for (OBJ* o = layer->first_child; o; o = o->next)
            if (OBJ_is_selected(o)) n += GRS_count_writable(o);
      return n;
    }
    case 2:
    case 5: {
      OBJ* o = GRS_save_object(save_mode);
      return o ? GRS_count_writable(o) : 0;
    }
    default:
      return 0;
  }
}

void GRS_write_name_table(OBJ* document, OBJ* object) {
  // Names the readers look for: always in the written table, whether objects use them or not.
  static const char* const kNames[] = {"GRS320VIEWPROVIDER", "SameBodyAsPreviousObject", "FillReverseFromPSOverprint",
                                       "StrokeReverseFromPSOverprint", "FillReverseFromPreviousObject",
                                       "StrokeReverseFromPreviousObject", "ExtraCopyOfSofmaskDefinition",
                                       "InternalForm", "quortext", "contourizedtext", "fontoutlineuniqueid",
                                       "fontoutlinefileformat", "fontoutlinefilename",
                                       // The name the outlines of texts carry their font's file
                                       // format under: the outlines of a text the file cannot
                                       // name a font for are made after this table is written.
                                       "fontoutlineformat"};
  for (const char* name : kNames) TAG_register_name(name);
  // The file names of the images texts draw characters from go after the tag names.
  GRS_clear_file_names();
  GRS_register_text_image_names(document);
  GRS_register_text_image_names(object);
  GRS_write_string_table();
  GRS_write_paint_list(document);
  GRS_write_pattern_definitions(document);
  GRS_write_library_list(document);
}

namespace {
int CountSelected(OBJ* layer) {
  int n = 0;
  for (OBJ* o = layer->first_child; o; o = o->next)
    if (OBJ_is_selected(o)) ++n;
  return n;
}
// A layer of the page that a save of chosen objects writes: one holding chosen objects, unless
// it is non-printable while QUOR_GENCODES_NONPRINTABLE_LAYERS is off.
bool WritesChosenOf(OBJ* layer) {
  if (!OBJ_is_layer(layer) || CountSelected(layer) == 0) return false;
  return !LAYER_of(layer)->non_printable || IO_get_gencodes_nonprintable_layers();
}
}  // namespace

void GRS_write_selected_pages(OBJ* page) {
  if (!page) return;
  int layers = 0;
  for (OBJ* layer = page->first_child; layer; layer = layer->next)
    if (WritesChosenOf(layer)) ++layers;
  // The page's number goes with it, as a whole document's pages carry theirs.
  grs_open(kGRS_PAGE_OBJECT, 2, layers, PAGE_get_number(page));
  grs_push_scope();
  for (OBJ* layer = OBJ_last_child(page); layer; layer = layer->previous) {
    if (!WritesChosenOf(layer)) continue;
    // The layer's section as the layer writer makes it, holding only the selected objects.
    LAYER* l = LAYER_of(layer);
    // What a non-printable layer holds is not drawn.
    struct Drawing {
      int before;
      ~Drawing() {
        if (before >= 0) grs_set_gro_output(before);
      }
    } drawing{l->non_printable ? grs_set_gro_output(0) : -1};
    GRS_open_layer(layer);
    GRS_write_common_items(layer);
    if ((l->layer_flags & 1) && layer->name) grs_field_name(layer->name);
    GRS_write_object_paint(layer);
    for (OBJ* o = OBJ_last_child(layer); o; o = o->previous)
      if (OBJ_is_selected(o)) GRS_write_object(o);
    grs_close(kGRS_LAYER_OBJECT);
  }
  grs_pop_scope(1);
  grs_close(kGRS_PAGE_OBJECT);
}

// ---------------------------------------------------------------- layers and special contours
namespace {
const char* const kLayersKey = "LAYERS.ZADADU";
const char* const kSpecialKey = "SPECIALCONTOUR.ZADADU";

void SetText(DICT* dict, const char* sub, const char* key, const char* text) {
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>(text);
  DICT_set_in_sub(dict, sub, key, &v);
}

// The type of a special contour: the text of its SPECIALCONTOUR/TYPE tag, else "CUT" for a
// die-cut line (also beside SPECIALCONTOUR tags of other subkeys); empty when it is none (or its
// type tag holds no text).
std::string SpecialType(OBJ* o) {
  if (TAG* t = TAG_find(o, "SPECIALCONTOUR", "TYPE")) {
    const char* text = TAG_get_text(t);
    return text ? text : "";
  }
  return TAG_find(o, "user_diecut", nullptr) ? "CUT" : "";
}
}  // namespace

void GRS_write_layers_file(OBJ* document) {
  if (!document) return;
  DOC* d = DOC_of(document);
  if (!d->properties) d->properties = DICT_new();
  for (OBJ* page = document->first_child; page; page = page->next)
    for (OBJ* layer = page->first_child; layer; layer = layer->next) {
      if (!OBJ_is_layer(layer)) continue;
      const LAYER* l = LAYER_of(layer);
      const int number = l->number;
      char key[32], name[32];
      std::snprintf(key, sizeof key, "%d.%d", PAGE_get_number(page), number);
      // A layer named by its user keeps its name; the others are listed under the name their
      // kind and number give, whatever default name the document shows for them.
      switch (l->kind) {
        case 1:
          std::snprintf(name, sizeof name, "Grid %d", number);
          break;
        case 2:
          std::snprintf(name, sizeof name, "Markup %d", number);
          break;
        case 3:
          std::snprintf(name, sizeof name, "Technical %d", number);
          break;
        default:
          std::snprintf(name, sizeof name, "Layer %d", number);
          break;
      }
      const bool own = (l->layer_flags & 1) && layer->name && *layer->name;
      SetText(d->properties, kLayersKey, key, own ? layer->name : name);
    }
  std::vector<std::pair<std::string, std::vector<OBJ*>>> groups;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        if (!OBJ_is_cntobj(o)) return 1;
        const std::string type = SpecialType(o);
        if (type.empty()) return 1;
        auto& g = *static_cast<std::vector<std::pair<std::string, std::vector<OBJ*>>>*>(data);
        auto it = std::find_if(g.begin(), g.end(), [&](const auto& e) { return e.first == type; });
        if (it == g.end()) it = g.insert(g.end(), {type, {}});
        it->second.push_back(o);
        return 1;
      },
      document, &groups);
  // One contour image per type, holding the contours of its objects in their order.
  for (auto& [type, objects] : groups) {
    OBJ* all = CNTOBJ_new();
    for (OBJ* o : objects) {
      OBJ_ITER it;
      CNTOBJ_contour_iter_first(&it, o);
      OBJ* c = nullptr;
      while (CNTOBJ_contour_iter_next(&it, &c)) CNTOBJ_append_contour(all, CNT_copy(c));
    }
    int image = 0;
    try {
      image = GRS_write_contour_image_ex(all, kGRS_ContourImageClearFlags);
    } catch (...) {
      OBJ_delete(&all);
      throw;
    }
    OBJ_delete(&all);
    if (image > 0) SetText(d->properties, kSpecialKey, type.c_str(), std::to_string(image).c_str());
  }
}

void GRS_remove_writer_dictionaries(OBJ* document) {
  DOC* d = document ? DOC_of(document) : nullptr;
  if (!d || !d->properties) return;
  std::vector<std::string> names;
  for (auto* e = static_cast<DICT_entry*>(d->properties->first); e; e = e->next) {
    if (!e->key) continue;
    const char* dot = std::strrchr(e->key, '.');
    if (dot && !std::strcmp(dot, ".ZADADU")) names.push_back(e->key);
    if (e == d->properties->last) break;
  }
  for (const std::string& n : names) DICT_remove(d->properties, n.c_str());
}

int GRS_write_key_line_image() {
  OBJ* doc = KRN_current_document();
  if (!doc) return 0;
  OBJ* lines = CNTOBJ_new();
  OBJ_for_all(
      [](OBJ* o, void* data) {
        if (!OBJ_is_cntobj(o)) return 1;
        for (ATTR* a = OBJ_tags(o); a; a = a->next) {
          const TAG* t = reinterpret_cast<const TAG*>(a);
          const char* key = TAG_name_of(t->key);
          const char* value = TAG_get_text(t);
          if (key && value && !strcasecmp(key, "name") && !strcasecmp(value, "Key Line")) {
            OBJ_ITER it;
            CNTOBJ_contour_iter_first(&it, o);
            OBJ* c = nullptr;
            while (CNTOBJ_contour_iter_next(&it, &c)) CNTOBJ_append_contour(static_cast<OBJ*>(data), CNT_copy(c));
            break;
          }
        }
        return 1;
      },
      doc, lines);
  int image = 0;
  try {
    image = CNTOBJ_contour_count(lines) > 0 ? GRS_write_contour_image_ex(lines, kGRS_ContourImageClearFlags) : 0;
  } catch (...) {
    OBJ_delete(&lines);
    throw;
  }
  OBJ_delete(&lines);
  if (image > 0) gro_set_image_type(3, image);
  return image;
}
