// Writing and reading native document files, with the options of the format (see grswrite.h).
#include "grswrite.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "control_quor.h"
#include "grsapi.h"
#include "grsconvert.h"
#include "grshelpers.h"
#include "grsread.h"
#include "grssections.h"
#include "iooptions.h"
#include "ink.h"
#include "inkdb.h"
#include "iotools.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "object.h"
#include "pagobj.h"
#include "quor_docobj.h"
#include "xlib.h"
#include "reuse/qx_messages.h"

namespace {

// Saves the kernel's current document to a native file and reads such a file back, whole or by
// selected pages. Option setters fill two file-wide records, gWrite and gRead, before the call
// that uses them. The file work runs inside an exception mode scope, where a kernel error becomes
// a message and a zero result. The bracket functions of iotools surround a save or a load and must
// be closed on each path that began one. During a read the GRS_INFO callback stores the file's
// versions, which afterwards decide whether the loaded tree is converted.
struct WriteOptions {
  int force_pagetable = 0;
  int version = kGRS_Version;
  double resolution = 12.0;
  int contourize_text = 0;
  int armed = 0;
};
WriteOptions gWrite;

struct ReadOptions {
  int skip_extensions = 0;
  // Only the value 2 is tested here: it switches off the paint list, document and page classes and
  // turns on the skipping of extensions.
  int partial_load = 0;
  int fail_if_font_not_found = 0;
  int keep_tags = 0;
  // Zero refuses nothing, since GRS_check_version tests the limit only when it is above zero.
  int refuse_version = 0;
  int check_warnings = 0;
  int skip_non_printable = 0;
  int keep_selection = 0;
  // Serves one read: GRS_read_file empties it after the reading, whether that succeeded or failed,
  // so a later read does not inherit the pages.
  IO_PageSelection pages{};
};
ReadOptions gRead;
int gLastVersion = 0;
// The read in progress is a load (its version goes to the loader); reads nest.
int gReadLoads = 0;

void InfoClose(GRS_SECTION*) {}

bool gRegistered = false;

// Code 4300 stays silent because GRS_check_version shows its own message before raising it; a
// second one would only repeat the refusal.
void ReportReadError(int code, const char* path) {
  switch (code) {
    case 4300:
      break;
    case 4397:
      KRN_error("ERROR-FILE %s INVALID FORMAT", path);
      break;
    case 4398: {
      // The system error kept with the raise is preferred to errno, which later calls may have
      // changed; EIO stands in when none was recorded.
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
    // This branch relies on errno, which GRS_write_file sets to zero just before creating the
    // file, so that an older failure is not reported as this one.
    default: {
      const int e = errno ? errno : EIO;
      QX_MessageError("ERROR-FILE IO ERROR [%d] %s %s", e, path, std::strerror(e));
    }
  }
}

// The version a GRS_GRS_VERSION value stands for: 400 and above are written as 500.
int StoredVersion(int v) { return v >= 400 ? kGRS_Version : v; }

}  // namespace

// ---------------------------------------------------------------- GRS_INFO
void GRS_check_version(GRS_SECTION*, int count, const int32_t* args) {
  // Missing arguments fall back: a record with one argument has version equal to base, an empty
  // one gives 0 for both. A sub-version counts only when the version is not below the base, so
  // 500, 320, 2 is stored as base 500, version 320, sub-version 0.
  const int base = count > 0 ? args[0] : 0;
  const int version = count > 1 ? args[1] : base;
  int sub = count > 2 ? args[2] : 0;
  if (version < base) sub = 0;
  grs_set_base_version(base);
  grs_set_version(version);
  grs_set_sub_version(sub);
  GRS_reset_point_value();
  // The flag belongs to the innermost read. A plain read nested in a load therefore does not
  // change the file type noted for that load.
  if (gReadLoads) IO_note_grs_version(version);
  // The limit itself is refused: with 400 set, 320 passes and 400 does not. The versions are
  // already stored at this point, so GRS_read_file can still record what the refused file carried.
  if (gRead.refuse_version > 0 && version >= gRead.refuse_version) {
    QX_MessageError("ERROR-GRS HIGHER VERSION");
    LWQ_Raise("grsread", __LINE__, 4300);
  }
  if (version > kGRS_Version) QX_MessageWarning("WARNING-GRS HIGHER VERSION");
}

std::vector<GRS_FILE_INK> GRS_read_file_inks(int source) {
  std::vector<GRS_FILE_INK> inks;
  gro_select_colour_table(1);
  const int used = gro_inks_used();
  // An ink that cannot be read is left out, so a position in the result is not a table index. If
  // only slots 0 and 2 give inks, the two entries carry the indices 0 and 2.
  for (int i = 0; i < used && i < kGRS_MaxNumber; ++i)
    if (INK* ink = GRS_read_ink(i, 1, source)) inks.push_back(GRS_FILE_INK{i, ink});
  return inks;
}

int GRS_bind_read_inks(std::vector<GRS_FILE_INK>* inks) {
  int bound = 0;
  if (!inks) return 0;
  for (GRS_FILE_INK& f : *inks) {
    INK* ink = f.ink;
    // The entry gives up its pointer before the ink can be freed, so the list never holds a freed
    // ink.
    f.ink = nullptr;
    if (!ink) continue;
    INK* existing = INKDB_table() ? INKDB_find_active(ink) : nullptr;
    // Index 0 is not bound even when an equal ink exists. What gets registered is the document's
    // ink, which is why the file's copy is freed below whether or not a match was found.
    if (existing && f.index > 0) {
      grs_register_ink(existing, f.index);
      ++bound;
    }
    INK_free(&ink);
  }
  inks->clear();
  return bound;
}

void GRS_register_readers() {
  // Registration happens once per process; GRS_read_file calls this before each read and later
  // calls return here.
  if (gRegistered) return;
  gRegistered = true;
  GRS_register_object_readers();
  GRS_register_class(nullptr, kGRS_INFO, GRS_check_version, InfoClose, "GRS_INFO");
  GRS_register_ink_paint_readers();
  GRS_register_attribute_readers();
  GRS_register_library_readers();
  GRS_register_ct_readers();
  GRS_register_pattern_readers();
  GRS_register_text_readers();
}

void GRS_reset_write_options() {
  gWrite = WriteOptions{};
  // The output modes are kept outside gWrite, so resetting the record alone would leave them as
  // the last save set them.
  GRS_set_output_modes(0, 0);
  gWrite.armed = 1;
}

void GRS_get_write_options(const char* name, int type, const void* value) {
  if (!name || !value) return;
  if (std::strncmp(name, "GRS_", 4) == 0) {
    // Any type other than 1 is read as an int, so a caller must not pass text under a GRS_ name.
    const double d = type == 1 ? *static_cast<const double*>(value) : *static_cast<const int*>(value);
    const int i = grs_round(d);
    if (!std::strcmp(name, "GRS_FORCE_PAGETABLE"))
      gWrite.force_pagetable = i;
    else if (!std::strcmp(name, "GRS_GRS_VERSION")) {
      // Zero and negative versions are ignored and keep the earlier setting; 320 is stored as it
      // is, while 400 becomes kGRS_Version.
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
    }
  }
  // Every option is passed on, the GRS_ ones too; the read side passes on only foreign names and
  // the page selection.
  IO_set_save_option(name, type, value);
}

// Gives version 0 when no options are armed. GRS_write_file disarms at its end but leaves the
// values standing, so only GRS_reset_write_options brings the defaults back.
int GRS_get_write_version(int* version) {
  *version = gWrite.armed ? gWrite.version : 0;
  return gWrite.armed;
}

void GRS_reset_read_options() {
  gRead = ReadOptions{};
  // This pushes a block of load options that IO_load_document or IO_cancel_load pops again, so
  // each reset should be followed by a load.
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
    // A selection that came out inactive changes nothing: the one set before stays in force.
    if (!selection.active) return;
    gRead.pages = selection;
    // The general load options get the same value under their own name, so that both sides agree
    // on the pages.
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

// Restores only the two saved settings; other read options changed since the push keep their new
// values.
void GRS_pop_read_options() {
  if (gReadDepth <= 0) return;
  const ReadBlock& b = gReadStack[--gReadDepth];
  gRead.skip_extensions = b.skip_extensions;
  gRead.pages = b.pages;
}

int GRS_get_keepselection() { return gRead.keep_selection; }
int GRS_get_skipnonprintable() { return gRead.skip_non_printable; }
int GRS_last_read_version() { return gLastVersion; }

int GRS_write_file(const char* path, void* statistics) {
  OBJ* doc = KRN_current_document();
  if (!path || !doc) return 0;
  GRS_set_write_statistics(static_cast<GRS_WRITE_STATISTICS*>(statistics));
  const int version = gWrite.version;
  IO_begin_save_document(path);
  GRS_reset_output_paths();
  int result = 0;
  bool created = false;
  const int depth = LWQ_ExceptionModeDepth();
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      // Files from 300 on carry GRO stream version 6 (the table directory with the font table
      // that c_font records and text characters refer to); older ones version 4.
      const int stream = version < 300 ? 4 : 6;
      const int page_count = DOC_page_count(doc);
      // One page numbered 1 needs no page table; anything else gets one, so that pages can
      // be read one by one.
      int pages = page_count;
      // A lone page numbered 1 gives pages = 0, a lone page numbered 5 gives 1, and a document of
      // three pages gives 3.
      if (page_count == 1 && !gWrite.force_pagetable && PAGE_get_number(doc->first_child) == 1)
        pages = 0;
      else if (page_count == 1)
        gWrite.force_pagetable = 1;
      // Texts become contours before anything is written when asked to.
      // Otherwise their fonts are made local to the output folder's font database.
      if (gWrite.contourize_text)
        GRS_texts_to_outlines(1, 1);
      else
        GRS_localise_fonts(doc, IO_get_save_path() && *IO_get_save_path() ? IO_get_save_path() : path);
      errno = 0;
      if (!grs_create(path, stream, pages, static_cast<long>(GRS_count_writable(doc)) * 80, kGRS_GenIdent))
        LWQ_Raise("grswrite", 470, 4398);
      // Separates a failed creation, which leaves nothing to close, from a later failure, which
      // must be abandoned below.
      created = true;
      // The target version comes first and the present one second, the reverse of the call in
      // GRS_read_file. It runs before sizes, margins and flags are taken from the document, so
      // those are written as converted.
      if (version < kGRS_Version) GRS_convert_document(doc, version, kGRS_Version, grs_round(gWrite.resolution));
      if (version >= 400) grs_clear_rippable();
      grs_set_version(version);
      DOC* d = DOC_of(doc);
      grs_set_size(d->page_vsize, d->page_hsize);
      grs_set_margins(d->margin_top, d->margin_bottom, d->margin_left, d->margin_right);
      grs_set_page_flag(doc->first_child ? (PAGE_of(doc->first_child)->page_flags & 1) : 0);
      // Must be the first GRS record, as that is where a file's version is looked up. A save for
      // version 320 writes kGRS_Version, 320, 0.
      grs_open(kGRS_INFO, 3, kGRS_Version, version, 0);
      grs_close(kGRS_INFO);
      GRS_write_colour_tables_and_inks(doc);
      double sv = 0, sh = 0;
      if (DOC_get_shrink(doc, &sv, &sh) && (sv != 0 || sh != 0)) grs_set_shrink(sv, sh);
      grs_set_document_flag((d->doc_flags & 0x8) ? 1 : 0);
      int info_length = 0;
      const char* info = nullptr;
      if (DOC_get_info(doc, &info_length, &info) && info_length > 0) gro_set_admin(info_length, info, 1);
      // Strings, paints, patterns and library definitions go out ahead of the document tree, so
      // that a reader taking the records in order meets them before the objects.
      GRS_write_string_table();
      GRS_write_paint_list(doc);
      GRS_write_pattern_definitions(doc);
      GRS_write_library_list(doc);
      GRS_write_document(doc, pages > 0);
      result = 1;
    } catch (LWQ_EKernelError e) {
      ReportWriteError(e, path);
      result = 0;
    } catch (const LWQ_TSystemException& e) {
      ReportWriteError(e.code, path);
      result = 0;
    }
  }
  (void)depth;
  if (created) {
    // Finishing the file can still fail, so its result replaces the 1 set above.
    if (result)
      result = grs_end();
    else
      grs_abandon();
  }
  gWrite.armed = 0;
  GRS_set_write_statistics(nullptr);
  return IO_save_document(result);
}

int GRS_read_lc_document(const char* path) {
  if (!path || ::access(path, R_OK) != 0) {
    KRN_error("ERROR-FILE IO ERROR [%d] %s %s", 2, path ? path : "", std::strerror(2));
    IO_cancel_load();
    return 0;
  }
  // A refused begin has still put an entry on the load stack, so the load must be ended here as
  // well to take it off.
  if (!IO_begin_load_document(path)) return IO_load_document(0);
  OBJ* object = nullptr;
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      object = GRS_read_image_file(path, 3, 0, 1, 1);
    } catch (LWQ_EKernelError e) {
      ReportReadError(e, path);
      object = nullptr;
    }
  }
  if (object) IO_add_loaded_object(object);
  return IO_load_document(object ? 1 : 0);
}

int GRS_read_file(const char* path, int load) {
  if (!path || ::access(path, R_OK) != 0) {
    KRN_error("ERROR-FILE IO ERROR [%d] %s %s", 2, path ? path : "", std::strerror(2));
    // The load options pushed for this load end here: the load never began.
    if (load) IO_cancel_load();
    return 0;
  }
  GRS_register_readers();
  if (load && !IO_begin_load_document(path)) return IO_load_document(0);
  // A cancel of the linked-file search given during this load ends with it.
  struct SearchState {
    // Taken when the struct is made, before the read can change it. The destructor puts this state
    // back but keeps the accept setting in force at that time.
    int load, cancelled = GRS_file_search_cancelled();
    ~SearchState() {
      if (load) GRS_reset_file_search(cancelled, GRS_file_search_accepts());
    }
  } search{load};
  struct LoadFlag {
    // Restored by the destructor on every way out, so after a nested plain read the enclosing load
    // reports versions again.
    int saved = gReadLoads;
    explicit LoadFlag(int load) { gReadLoads = load; }
    ~LoadFlag() { gReadLoads = saved; }
  } load_flag{load};
  int result = 0;
  bool opened = false;
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      grs_open_read(path, &gRead.fail_if_font_not_found);
      opened = true;
      grs_reset_warning_count();
      // Version 100 holds until a GRS_INFO section says otherwise, so a file without one is
      // treated as version 100 and converted after a load.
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
      if (OBJ* doc = KRN_current_document(); doc && load) {
        double v = 0, h = 0, t = 0, b = 0, l = 0, r = 0;
        grs_get_size(&v, &h);
        grs_get_margins(&t, &b, &l, &r);
        // A header without a usable size keeps the document's present page size, while the margins
        // are taken over in either case.
        if (v > 0 && h > 0) DOC_set_page_size(doc, h, v);
        DOC_set_margins(doc, t, b, l, r);
        for (OBJ* p = doc->first_child; p; p = p->next) {
          if (v > 0 && h > 0) PAGE_set_size(p, h, v);
          PAGE_set_margins(p, t, b, l, r);
        }
        double sv = 0, sh = 0;
        grs_get_shrink(&sv, &sh);
        if (sv != 0 || sh != 0) DOC_set_shrink(doc, sv, sh);
        // The bit is cleared as well as set, so that the flag of the earlier document does not
        // carry over to the loaded one.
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
      }
      // The file's own ink table: inks the document already has are known by their indices
      // before the file's INK sections come.
      if (std::vector<GRS_FILE_INK> inks = GRS_read_file_inks(1); !inks.empty()) GRS_bind_read_inks(&inks);
      gro_select_colour_table(1);
      GRS_skip_extensions(gRead.skip_extensions);
      const IO_PageSelection& sel = gRead.pages;
      // Reading by pages needs a page table in the file; without one the selection has no effect
      // and the file is read whole. With one, the part before the pages is read once, then a jump
      // and a read follow for each page.
      if (gro_page_count() > 0 && sel.active && sel.count > 0) {
        result = GRS_read_document(2);
        const int flag = grs_get_page_flag();
        for (int r = 0; result && r < sel.count && r < kIO_PageRanges; ++r) {
          // Ranges come from the caller; a range of more pages than the file can hold is cut
          // to the page numbers a page table can carry.
          const int last = sel.last[r] < 65535 ? sel.last[r] : 65535;
          for (int n = sel.first[r]; result && n <= last; ++n) {
            // With the page flag set, an even number is served by the odd page after it: 4 jumps
            // to 5, while 5 stays 5.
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
    }
  }
  gRead.pages = IO_PageSelection{};
  // These releases stand outside the try block so that they also run after a read that was stopped
  // by an error.
  GRS_release_read_definitions();
  GRS_forget_deferred_images();
  GRS_end_text_read();
  if (opened) {
    gLastVersion = grs_get_version();
    // The document model is that of the newest version: an older file's tree is brought up.
    if (result && load && gLastVersion < kGRS_Version)
      if (OBJ* doc = KRN_current_document()) GRS_convert_document(doc, kGRS_Version, gLastVersion, 0);
    // Only a full success turns into 2, so callers must treat any non-zero value as a loaded file.
    if (result == 1 && gRead.check_warnings && grs_warning_count() > 0) result = 2;
    // A document that carries reference points makes them the kernel's.
    if (result && load) {
      float points[2 * kXLIB_MaxReferencePoints];
      if (const int n = GRO_read_reference_points(kXLIB_MaxReferencePoints, points); n > 0)
        KRN_set_reference_points(n, points);
    }
    // With GRS_KEEPTAGS the file's tags (but 123, the property dictionary) become the
    // document's data blocks; each tag's size was checked against the file at open.
    if (gRead.keep_tags && load) {
      if (OBJ* doc = KRN_current_document()) {
        for (int n = 1;; ++n) {
          uint16_t tag = 0, sub = 0;
          // Tags are numbered from 1 and a negative size marks the end. The first call asks for
          // the size only; a tag of size 0 still becomes an empty data block.
          const int32_t size = gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr);
          if (size < 0) break;
          if (tag == 123) continue;
          std::vector<uint8_t> data(static_cast<size_t>(size));
          if (size > 0) gro_get_tag(n, &tag, &sub, data.data(), size, nullptr);
          DOC_set_data_block(doc, tag, sub, size, data.data());
        }
      }
    }
    // Closes the file, so the version, the reference points and the tags all have to be fetched
    // before it.
    grs_end();
    // The definitions the read marked temporary and nothing places go with the read.
    IO_purge_definitions();
  }
  if (load) result = IO_load_document(result);
  return result;
}
