// Load and save brackets and the builder services of the native reader (see iotools.h).
#include "document/iotools.h"
#include "model/ctdef.h"
#include "fontdb/fontdb.h"
#include "tools/ctlist.h"

#include "tools/curdoc.h"
#include "tools/oldformat.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/control_quor.h"
#include "document/grsapi.h"
#include "document/ionames.h"
#include "document/grswrite.h"
#include "document/kmessage.h"
#include "model/inkdb.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"
#include "document/iooptions.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "platform/os/os.h"
#include "model/xlib.h"
#include "model/kpdf.h"
#include "containers/kheap.h"
#include "model/ink.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "tools/proofwin.h"
#include "tools/proof.h"
#include "model/logger.h"
#include "compositing/docservices.h"
#include "tools/selection.h"
#include "tools/filecache.h"
#include "libgro/placement.h"
#include "containers/sgenlist.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_messages.h"
#include "reuse/rdb.h"
#include "document/settings.h"
#include "document/snapshot.h"
#include "tools/solid.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "tools/attrtpl.h"
#include "tools/paiobj.h"
#include "model/cmbobj.h"
#include "model/tags.h"
#include "compositing/worktime.h"
#include "model/klist.h"
#include "model/superclass.h"
#include "model/logger.h"
#include "tools/objtools.h"

namespace {

// The process paints of a load by their key (the handles of one key in the order they came), so
// that a look-up compares only the paints of its own key.
struct ProcessPaints {
  std::unordered_map<std::uint32_t, std::vector<PAINT_HANDLE*>> by_key;
  std::size_t count = 0;
  void clear() {
    by_key.clear();
    count = 0;
  }
};

// One load in progress: the file, the document and page that receive its objects, and the
// builder state of the load.
struct Load {
  std::string path;
  OBJ* doc = nullptr;
  OBJ* page = nullptr;
  bool first_page = true;
  int file_type = 0;
  int page_counter = 0;
  // The layer after which the next layer of the page goes (none: the front of the page), the
  // layer the file's layers merge into, and the layers inserted on the page so far. Layers come
  // from the file last first, so each goes right after the same anchor.
  OBJ* anchor = nullptr;
  OBJ* current_layer = nullptr;
  int layers_added = 0;
  int merge = 0;
  int layer_name_flag = 0;
  double box_width = 0, box_height = 0;
  // Object modes 2 and 3 move every object of the load by one alignment matrix, computed on
  // the load's first object.
  bool aligned = false;
  LWQ_TMatrix alignment{};
  int first_paint = 1;
  int highest_palette = -1;
  int knockout_corrections = 0;
  bool progress = false;
  // The path layer's search folders before the load (the load's own are dropped at its end)
  // and its missing-file mode when the load changed it (-1: unchanged).
  int saved_search_folders = -1;  // -1: the load did not touch them
  int saved_missing_mode = -1;
  PAINT_HANDLE* no_ink_paint = nullptr;
  ProcessPaints process_paints;
  std::vector<INK*> ink_positions;
  std::vector<PAINT_HANDLE*> cleanup;
  // Layers of the file inserted on the current page, and layers emptied into others or dropped:
  // the reader still holds those until its section closes, so they go with the page.
  std::vector<OBJ*> added;
  std::vector<OBJ*> dropped;
  // The contour object that objects placed in object mode 3 relate to (none otherwise).
  OBJ* layer_target = nullptr;
  // Object mode 3: the group the objects go into, chosen from the target object on the load's
  // first object.
  OBJ* target_group = nullptr;
  bool target_group_chosen = false;
  // The drawing mode when the load began, whether the proof window was told of the change,
  // the undo log's state before a document load switched it off (-1: left alone), and the
  // errors placed files had reported when the load began (theirs are not the load's).
  int draw_mode = 0;
  bool proof_change = false;
  int saved_log = -1;
  // Object mode 3: the object tools' selection list at the load's start, emptied at its end.
  SGL* selection = nullptr;
  int placed_errors = 0;
  // The message counts when the load began (under the counters' epoch then), and whether a
  // warning makes the load a success with warnings.
  int count_epoch = 0;
  int errors_before = 0, warnings_before = 0;
  bool warnings_count = true;
};
std::vector<Load> gLoads;
// While the objects of a list are added one by one, the list is selected at its end instead.
bool gAddingList = false;

// Only what the first page of a load brings is selected or drawn as it comes: from the second
// page on, "QUOR_AUTOSELECT" and the drawing mode are 0 for the rest of the load.
void AfterFirstPage() {
  const int off = 0;
  IO_set_load_option("QUOR_AUTOSELECT", kIO_Integer, &off);
  IO_set_load_option("QUOR_DRW_MODE", kIO_Integer, &off);
}

// The automatic selection of what a load inserts ("QUOR_AUTOSELECT").
void AutoSelect(OBJ* o) {
  if (o && !gAddingList && IO_get_autoselect()) SEL_select_tree(o);
}

IO_ObjectFilter gFilters[kIO_MaxObjectFilters + 1] = {};
IO_InkListHook gInkListHook = nullptr;
IO_InkListHook gInkTranslationHook = nullptr;

OBJ* EnsureLayer(OBJ* page) {
  if (OBJ* root = IO_page_root_layer(page)) return root;
  OBJ* layer = LAYER_new();
  OBJ_insert_first(page, layer);
  LAYER_set_default_name(layer);
  LAYER_make_current(layer);
  return layer;
}

// A load that names the document: its folder, name and type become those of the file (or of
// the alternative job name); a page selection adds the selected page, or the first and last
// page of the first range, to the name ("job_003", "job_002_005").
void NameDocumentAfter(const char* path, int file_type) {
  const char* alt = IO_get_alt_jobname();
  const std::string source = alt && *alt ? alt : path;
  const size_t slash = source.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : source.substr(0, slash + 1);
  // A folder too long for the document's identity keeps the old identity (the load goes on).
  if (qxos::AbsolutePath(folder).size() > static_cast<size_t>(kIO_MaxFolderPath) + 1) {
    QX_MessageError("The length of the file path is too long: it may not exceed %d characters.", kIO_MaxFolderPath);
    return;
  }
  IO_set_document_folder(folder.c_str());
  OBJ* doc = KRN_current_document();
  if (doc && (file_type == 2 || file_type == 17) && DOC_get_file_type(doc) != file_type) {
    DOC_set_file_type(doc, file_type);
    send_message(246);
  }
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  const IO_PageSelection* pages = IO_get_page_selection();
  if (pages && pages->active && pages->count > 0) {
    std::string base = name;
    if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    char tail[32];
    if (pages->first[0] == pages->last[0])
      std::snprintf(tail, sizeof tail, "_%03d", pages->first[0]);
    else
      std::snprintf(tail, sizeof tail, "_%03d_%03d", pages->first[0], pages->last[0]);
    name = base + tail;
  }
  IO_set_document_name(name.c_str());
  IO_set_document_type(path);
}

}  // namespace

int IO_begin_load_document(const char* path) {
  // The load's record and its room in the stack are made before anything begins: running out
  // of memory leaves as kernel error 4197 with no load begun (the record moves in below
  // without allocating).
  Load l;
  l.count_epoch = KRN_message_count_epoch();
  l.errors_before = KRN_count_messages(3);
  l.warnings_before = KRN_count_messages(2);
  KRN_guard_allocation("iotools", __LINE__, [&] {
    l.path = path;
    l.file_type = IO_get_file_type(path);
    gLoads.reserve(gLoads.size() + 1);
  });
  for (const Load& other : gLoads) {
    if (other.path == path) {
      QX_MessageError("ERROR-FILE %s LINKS ITSELF", path);
      gLoads.push_back(std::move(l));
      return 0;
    }
  }
  IO_begin_load_document();
  // The search for the files the document names: substitutions of an earlier load are
  // forgotten, the user is not asked when missing images are to be ignored, and the file's own
  // folder and QUOR_IMGDIR are searched during this load.
  l.saved_search_folders = PFS_reset_found_names();
  if (const int ignore = IO_get_ignore_missing_images(); ignore == 1 || ignore == 2)
    l.saved_missing_mode = PFS_set_missing_file_mode(0, ignore == 2 ? 1 : 0);
  if (IO_get_load_setjobname()) {
    PFS_clear_search_lists();
    l.saved_search_folders = 0;
    IO_load_search_folders();
  }
  // The load folder is the folder of the name the document takes: the alternative job name
  // when one is set, else the path.
  const char* alternative = IO_get_alt_jobname();
  const std::string load_folder = qxos::FolderOf(alternative && *alternative ? alternative : path);
  if (!load_folder.empty()) PFS_add_search_folder(load_folder.c_str());
  if (const char* images = IO_get_load_image_folder(); images && *images) PFS_add_search_folder(images);
  l.doc = KRN_current_document();
  // Progress of its own only for an outermost piece of work.
  if (IO_get_load_show_progress() && WT_depth() == 0) {
    WT_init(1.0);
    WT_set_title(QX_Translate("Loading file"));
    l.progress = true;
  }
  // Every reader's load is one change for the proof window; the drawing mode of the load's
  // start decides what the end tells the views.
  l.draw_mode = IO_get_drw_mode();
  l.placed_errors = XLIB_placed_error_count();
  vitrane_begin_change();
  l.proof_change = true;
  // The inks registered from here on are this load's.
  if (INKDB_table())
    for (int i = 0, n = INKDB_count(); i < n; ++i)
      if (INK* ink = INKDB_get(i)) ink->state &= ~INK_FROM_READER;
  // A load into the current document is announced (the host's inks join the table here).
  if (OBJ* target = static_cast<OBJ*>(IO_get_target_document()); !target || target == l.doc) send_message(244);
  OBJ* const doc = l.doc;
  const int file_type = l.file_type;
  const bool outermost = gLoads.empty();
  gLoads.push_back(std::move(l));
  // Every load gathers its alignment objects afresh; its alignment mode is its object mode,
  // enabled once the placement aligns an object.
  if (outermost) {
    SEL_reset_list();
    ALIGN_set_mode(IO_get_obj_mode(), 0);
  }
  // A placement relative to the selection (object mode 3) keeps the selection list it started
  // from.
  if (IO_get_obj_mode() == 3) gLoads.back().selection = SEL_get_selection_list();
  // The target object of a placing load is found before anything is placed.
  IO_setup_layer_target();
  if (IO_get_load_setjobname()) {
    // Naming the document after the file builds texts: a raise there ends the load's bracket
    // again, so the load either begins whole or not at all.
    try {
      NameDocumentAfter(path, file_type);
    } catch (...) {
      if (gLoads.back().progress) WT_end_time();
      if (gLoads.back().saved_missing_mode >= 0) PFS_set_missing_file_mode(gLoads.back().saved_missing_mode, 0);
      PFS_restore_search_folders(gLoads.back().saved_search_folders);
      if (gLoads.back().proof_change) vitrane_end_change();
      gLoads.pop_back();
      throw;
    }
  }
  // A load that selects what it adds starts from the document's own selection: the hit record
  // goes and the selection is rebuilt.
  if (IO_get_autoselect()) {
    SEL_clear();
    SEL_refresh();
  }
  // A document load replaces the document's contents (a placed file is read into a document of
  // its own); objects placed into the document (object modes 1 to 3 and 5) keep what it holds.
  // The page that receives the objects: the one the caller set, else the document's first page.
  const auto receiving = [](OBJ* d) {
    if (OBJ* set = static_cast<OBJ*>(IO_get_current_page())) return set;
    return d->first_child;
  };
  const int mode = IO_get_obj_mode();
  if (mode != 0 && mode != 4 && doc) {
    gLoads.back().page = receiving(doc);
    if (gLoads.back().page) gLoads.back().current_layer = PAGE_current_layer(gLoads.back().page);
    return 1;
  }
  if (gLoads.size() == 1 && doc) {
    IO_empty_document(doc, 0);
    gLoads.back().page = receiving(doc);
  }
  // A document load is not undone step by step: the undo log is off until the load ends.
  if (mode == 0) gLoads.back().saved_log = LOG_set_enabled(0);
  return 1;
}

void IO_empty_document(OBJ* doc, int new_job) {
  if (!doc) return;
  DOC_clear(doc);
  // The form definitions that no object places any more go with the old contents.
  if (OBJ* forms = DOC_of(doc)->containers[1]) {
    for (OBJ* c = forms->first_child; c;) {
      OBJ* next = c->next;
      if (OBJ_is_libdef(c) && LIBDEF_of(c)->references <= 0) {
        OBJ_unlink(c);
        OBJ_delete(&c);
      }
      c = next;
    }
  }
  // So do the patterns nothing fills with.
  PATDEF_cleanup_document(doc);
  // A new job also drops the inks nothing paints with and the paints of the old one (a load
  // keeps both: the inks registered before it stay the document's; only a palette slot that
  // nothing holds any more may take the file's paint at its position, see the paint reader).
  if (new_job && doc == KRN_current_document()) {
    IO_drop_unused_inks(doc, 1);
    DOC_reset_paint_table(doc);
  }
}

void IO_drop_unused_inks(OBJ* doc, int table_reset_follows) {
  if (!doc || doc != KRN_current_document() || !INKDB_table()) return;
  // The paints the reset deletes next would each be edited (and announced) once for every ink
  // that goes, only to be deleted: they are left as they are. The inks go as before.
  struct Pending {
    PTB* previous;
    explicit Pending(PTB* table) : previous(PTB_set_table_reset_pending(table)) {}
    ~Pending() { PTB_set_table_reset_pending(previous); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
  } pending(table_reset_follows ? DOC_of(doc)->paint_table : nullptr);
  INKDB_mark_used(0);
  INKDB_remove_unused();
  INKDB_clear_marks();
}

void IO_reset_job() {
  // A loaded document is reset partly: what its load brought stays.
  OBJ* doc = KRN_current_document();
  DOC_reset_current(doc, DOC_is_loaded(doc) ? 0 : 1);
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
  // What the end does once the load's options are gone: the current document's views hear of
  // the load, and a document named after its file counts as unmodified.
  bool into_current = false, back_to_first = false, setjobname = false;
  if (!gLoads.empty()) {
    Load& l = gLoads.back();
    if (SNAPSHOT_level()) SNAPSHOT_trace(("AFTER LOAD " + l.path).c_str());
    if (l.progress) WT_end_time();
    l.progress = false;
    l.first_paint = 0;
    if (l.proof_change) vitrane_end_change();
    l.proof_change = false;
    OBJ* const target = static_cast<OBJ*>(IO_get_target_document());
    into_current = l.doc && l.doc == KRN_current_document() && (!target || target == l.doc);
    setjobname = IO_get_load_setjobname() != 0;
    const int mode = IO_get_obj_mode();
    if (l.doc) {
      // Every ink of the table has its display colour from here on.
      IO_update_ink_colours();
      // The ink fix-ups of the load end run under the load's own options, while its new inks
      // are still known.
      if (IO_get_cleanup_inks()) IO_cleanup_inks();
      if (l.knockout_corrections) KRN_warning("WARNING-AUTOMATICALLY CORRECTED KNOCK-OUT TECHNICAL INK");
      // The document's size and margins follow the pages it now has; a load that names the
      // document gives it the file's kind, path and folder.
      if (into_current) DOC_update_extent(l.doc);
      if (setjobname && into_current) {
        if (l.file_type == 2 || l.file_type == 17) DOC_set_file_type(l.doc, l.file_type);
        DOC_set_file_path(l.doc, l.path.c_str());
        DOC_set_job_folder(l.doc, qxos::FolderOf(l.path).c_str());
      }
      // Registration inks go from the document that received the load, or from the ink table
      // of the placed document a mode-4 load built; other placements keep theirs.
      if (!IO_get_keep_registration_inks()) {
        if (into_current)
          INKDB_remove_registration_inks();
        else if (mode == 4)
          INKDB_remove_registration_inks_of(INKDB_table());
      }
      // Spot-ink alpha masks of documents of older versions of the maker's software, unless
      // the load places a document (object mode 4); then the paints follow their inks.
      if (mode != 4) {
        if (DOC_convert_spot_softmasks(l.doc)) QX_MessageInfo("Converted VNX5 Softmask with SpotColor");
        DOC_update_paint_usage(l.doc);
      }
      // Object mode 3 empties the selection list it started from and starts the next placement
      // with a new collection list; the current document's message 139 at the end makes the
      // selection gather its list afresh.
      if (mode == 3) {
        if (l.selection) SGL_clear_ptrlist(l.selection);
        l.selection = nullptr;
        SEL_reset_list();
      }
    }
    // The missing-file mode the load set is put back.
    if (l.saved_missing_mode >= 0) PFS_set_missing_file_mode(l.saved_missing_mode, 0);
    l.saved_missing_mode = -1;
    // The boxes and derived content the build cached are made again from what was read.
    if (l.doc) OBJ_refresh(target ? target : l.doc);
    // The substitutions and the search folders of this load are forgotten.
    if (l.saved_search_folders >= 0) PFS_restore_search_folders(l.saved_search_folders);
    l.saved_search_folders = -1;
    if (l.doc) {
      // In alignment mode 3 the marked alignment objects go once the document is loaded.
      if (gLoads.size() == 1 && into_current) TOOLS_after_load();
      if (into_current) {
        back_to_first = mode == 0 && l.page_counter > 1;
        // What the load selected is announced once; the paint table puts its inks in order;
        // the views that drew the load as it came are told that it is complete.
        if (IO_get_autoselect()) send_message(101);
        PTB_order_inks(l.doc);
        PTB_refresh();
        if (l.draw_mode == 1)
          send_int_message(111, 255);
        else if (l.draw_mode == 2)
          send_int_message(111, 254);
        send_message(183);
      }
    }
    if (l.saved_log >= 0) LOG_set_enabled(l.saved_log);
    l.saved_log = -1;
    // A reader's success stands only when no error was reported since the kernel last counted
    // (the errors of placed files are theirs: their load status keeps them); a warning makes
    // it a success with warnings.
    if (result == 1) {
      const bool same = KRN_message_count_epoch() == l.count_epoch;
      const int placed = XLIB_placed_error_count() - l.placed_errors;
      const int errors = KRN_count_messages(3) - (same ? l.errors_before : 0) - (placed > 0 ? placed : 0);
      const int warnings = KRN_count_messages(2) - (same ? l.warnings_before : 0);
      if (errors > 0)
        result = 0;
      else if (warnings > 0 && l.warnings_count)
        result = 2;
    }
  }
  // The load options pushed for this load (GRS_reset_read_options, IO_init_load_options) end
  // with it.
  if (IO_load_options_depth() > 0) IO_pop_load_options();
  if (gLoads.empty()) return result;
  Load l = std::move(gLoads.back());
  gLoads.pop_back();
  if (l.saved_missing_mode >= 0) PFS_set_missing_file_mode(l.saved_missing_mode, 0);
  if (l.saved_search_folders >= 0) PFS_restore_search_folders(l.saved_search_folders);
  for (OBJ*& o : l.dropped) OBJ_delete(&o);
  if (l.doc && gLoads.empty()) {
    // A page that received no layer keeps one, as every page of the kernel has.
    for (OBJ* p = l.doc->first_child; p; p = p->next)
      if (!p->first_child) EnsureLayer(p);
    if (!DOC_get_current_page(l.doc)) DOC_set_current_page(l.doc, l.doc->first_child);
  }
  if (into_current && l.doc) {
    // A document read page by page shows its first page again (messages 174 and 139).
    if (back_to_first && l.doc->first_child) DOC_set_current_page(l.doc, l.doc->first_child);
    send_message(139);
    if (setjobname) LOG_clear_modified();
  }
  return result;
}

int IO_load_depth() { return static_cast<int>(gLoads.size()); }

void IO_set_load_warnings_count(int on) {
  if (!gLoads.empty()) gLoads.back().warnings_count = on != 0;
}

namespace {
GRS_EDIT_END_HOOK gEditEndHook = nullptr;
}  // namespace

GRS_EDIT_END_HOOK GRS_set_edit_end_hook(GRS_EDIT_END_HOOK hook) {
  GRS_EDIT_END_HOOK previous = gEditEndHook;
  gEditEndHook = hook;
  return previous;
}

void GRS_edit_end(int flag) {
  if (!gLoads.empty())
    send_int_message(211, flag);
  else if (gEditEndHook)
    gEditEndHook(flag);
}

namespace {
IO_LOAD_CALLBACK gLoadCallback = nullptr;
}  // namespace

IO_LOAD_CALLBACK IO_set_load_callback(IO_LOAD_CALLBACK callback) {
  IO_LOAD_CALLBACK previous = gLoadCallback;
  gLoadCallback = callback;
  return previous;
}

void IO_announce_object(OBJ* object) {
  if (object && gLoadCallback) gLoadCallback(object);
}

void IO_load_search_folders() {
  cfg_list_begin("SearchFolders");
  // "A" to "Y", then the 25 characters from "0" upwards.
  std::string names;
  for (char c = 'A'; c <= 'Y'; ++c) names += c;
  for (char c = '0'; c < '0' + 25; ++c) names += c;
  for (const char c : names) {
    const char item[2] = {c, 0};
    const char* folder = nullptr;
    if (cfg_get("SearchFolders", item, &folder) && folder && *folder) PFS_add_found_folder(folder);
  }
}

namespace {

Load* Current() { return gLoads.empty() ? nullptr : &gLoads.back(); }

// An object the builder absorbed: it goes when the page (or the load) ends, since the reader
// that handed it over may still touch it when its section closes.
void Drop(OBJ* o) {
  if (!o) return;
  OBJ_unlink(o);
  if (Load* l = Current()) {
    l->dropped.push_back(o);
    return;
  }
  OBJ_delete(&o);
}

void FlushDropped(Load& l) {
  for (OBJ*& o : l.dropped) OBJ_delete(&o);
  l.dropped.clear();
}

// Placing modes put a file's objects into the document as it is (1 to 3 and 5); modes 0 and 4
// build a document of the file.
bool Placing() {
  const int mode = IO_get_obj_mode();
  return mode != 0 && mode != 4;
}

bool HasOwnName(OBJ* layer) { return (LAYER_of(layer)->layer_flags & 1) != 0; }

// Inserts a layer of the file on the current page: the first of a page replaces the current
// layer when that is empty, else it goes after it; the later ones (which the file lists
// earlier) go right after the same anchor, so the file's order is kept.
void InsertLayer(Load& l, OBJ* layer) {
  OBJ* page = l.page;
  if (l.layers_added == 0) {
    OBJ* current = l.current_layer && l.current_layer->parent == page ? l.current_layer : nullptr;
    if (current && !current->first_child && !LAYER_is_special(current)) {
      l.anchor = current->previous;
      const int number = LAYER_of(current)->number;
      PAGE* p = PAGE_of(page);
      if (p->current_layer == current) p->current_layer = nullptr;
      if (p->current_markup_layer == current) p->current_markup_layer = nullptr;
      Drop(current);
      LAYER_of(layer)->number = number;
    } else {
      l.anchor = current;
    }
    l.current_layer = layer;
  }
  if (l.anchor && l.anchor->parent == page)
    LAYER_insert_after(l.anchor, layer);
  else
    OBJ_insert_first(page, layer);
  LAYER_register(layer);
  ++l.layers_added;
  l.added.push_back(layer);
  AutoSelect(layer);
}

// Moves the children of from, keeping their order, to the front of to.
void MoveChildren(OBJ* from, OBJ* to) {
  while (OBJ* c = from->first_child) {
    OBJ* last = c;
    while (last->next) last = last->next;
    OBJ_unlink(last);
    OBJ_insert_first(to, last);
  }
}

OBJ* MergeLayer(Load& l, OBJ* layer, OBJ* into) {
  int children = 0;
  for (OBJ* c = layer->first_child; c; c = c->next) ++children;
  OBJ* receiver = into;
  if (!(l.merge == 1 && (!into->first_child || children == 1))) {
    receiver = COMBI_new();
    if (HasOwnName(layer) && OBJ_get_name(layer)) {
      // The group remembers the layer it came from.
      char* name = KRN_strdup(OBJ_get_name(layer));
      TAG_new(receiver, "ExtRef", "LayerCombi", TAG_TEXT, name);
    }
  }
  MoveChildren(layer, receiver);
  // The children moved are the receiver's first ones.
  OBJ* moved = receiver->first_child;
  for (int i = 0; i < children && moved; ++i, moved = moved->next) AutoSelect(moved);
  if (receiver != into) {
    OBJ_insert_first(into, receiver);
  } else if (!HasOwnName(into) && HasOwnName(layer) && OBJ_get_name(layer)) {
    OBJ_set_name(into, OBJ_get_name(layer));
    LAYER_of(into)->layer_flags |= 1;
  }
  Drop(layer);
  return receiver;
}

int CountSpecialLayers(OBJ* page, OBJ* layer, bool* same_name) {
  int n = 0;
  *same_name = false;
  const char* name = HasOwnName(layer) ? OBJ_get_name(layer) : nullptr;
  for (OBJ* c = page->first_child; c; c = c->next) {
    if (!OBJ_is_layer(c) || !LAYER_is_special(c)) continue;
    ++n;
    const char* other = OBJ_get_name(c);
    if (name && other && std::strcmp(name, other) == 0) *same_name = true;
  }
  return n;
}

}  // namespace

OBJ* DOC_new_page(int number, int replace_empty) {
  OBJ* doc = KRN_current_document();
  if (!doc) return nullptr;
  OBJ* current = DOC_get_current_page(doc);
  if (current && number > 0 && PAGE_get_number(current) == number) return current;
  OBJ* page = PAGE_new(1);
  if (number > 0) PAGE_set_number(page, number);
  DOC_add_page(doc, page, replace_empty);
  DOC_set_current_page(doc, page);
  return page;
}

void DOC_save_and_reset(int final, const std::vector<PAINT_HANDLE*>& carried) {
  if (final) return;
  IO_empty_document(KRN_current_document(), 0);
  // The page reset keeps the paint table: the use marks say what the following pages inherit.
  PAINT_clear_used_marks();
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r)) {
    PAINT_HANDLE* h = static_cast<PAINT_HANDLE*>(r);
    if (h->paint && std::find(carried.begin(), carried.end(), h) != carried.end()) h->paint->flags |= PAI_REFERENCED;
  }
  if (SNAPSHOT_level()) SNAPSHOT_trace("AFTER RESET_DATABASE");
}

void DOC_add_objects(std::vector<OBJ*>& objects) {
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  if (!page) {
    for (OBJ* o : objects) OBJ_delete(&o);
    objects.clear();
    return;
  }
  if (!objects.empty()) {
    // The empty layers a new page starts with give way to the page's own.
    for (OBJ* c = page->first_child; c;) {
      OBJ* next = c->next;
      if (OBJ_is_layer(c) && !c->first_child && !LAYER_is_special(c)) {
        OBJ_unlink(c);
        OBJ_delete(&c);
      }
      c = next;
    }
    PAGE* p = PAGE_of(page);
    p->current_layer = nullptr;
    p->current_markup_layer = nullptr;
    p->current_slot = &p->current_layer;
  }
  for (OBJ* object : objects) {
    for (int i = 0; object && i < kIO_MaxObjectFilters && gFilters[i]; ++i) object = gFilters[i](object);
    if (!object) continue;
    if (OBJ_is_layer(object))
      OBJ_insert_first(page, object);
    else
      OBJ_insert_first(EnsureLayer(page), object);
  }
  objects.clear();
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

OBJ* IO_new_page(int number) {
  Load* lp = Current();
  if (!lp || !lp->doc) return nullptr;
  Load& l = *lp;
  const int mode = IO_get_obj_mode();
  if (mode == 5) {
    ++l.page_counter;
    return l.page;
  }
  l.layers_added = 0;
  l.anchor = nullptr;
  if (Placing()) {
    // Objects placed into the document: the first page of the file is the current page, each
    // later one a new page after it.
    if (l.page_counter++ == 0 && l.page) return l.page;
    AfterFirstPage();
    const int next = l.page ? PAGE_get_number(l.page) + 1 : number;
    OBJ* page = PAGE_new(0);
    DOC_append_page(l.doc, page);
    PAGE_set_number(page, next);
    // A page the load started is marked as read (the page flag of value 2).
    PAGE_of(page)->page_flags |= 2u;
    l.page = page;
    l.current_layer = nullptr;
    return page;
  }
  ++l.page_counter;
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
    if (!l.first_page) AfterFirstPage();
    page = PAGE_new(0);
    DOC_append_page(l.doc, page);
    PAGE_of(page)->page_flags |= 2u;
  }
  l.first_page = false;
  l.current_layer = nullptr;
  PAGE_set_number(page, number);
  l.page = page;
  return page;
}

OBJ* IO_loader_page() { return gLoads.empty() ? nullptr : gLoads.back().page; }

void IO_end_page(OBJ* page) {
  if (!page) return;
  PAGE_renumber_layers(page);
  if (Load* l = Current()) {
    // A placed layer without a name of its own is named after its number on the page.
    for (OBJ* layer : l->added) {
      if (layer->parent != page || HasOwnName(layer)) continue;
      // The localised word, copied: the localiser's buffer is its own.
      char word[200];
      std::snprintf(word, sizeof word, "%s", QX_Translate("Layer"));
      char name[256];
      std::snprintf(name, sizeof name, "%s %d", word, LAYER_of(layer)->number);
      OBJ_set_name(layer, name);
    }
    l->added.clear();
    FlushDropped(*l);
  }
  if (!PAGE_current_layer(page)) {
    for (OBJ* c = page->first_child; c; c = c->next) {
      if (OBJ_is_layer(c) && !LAYER_is_special(c)) {
        LAYER_make_current(c);
        break;
      }
    }
  }
}

OBJ* IO_find_layer_by_name(OBJ* layer) {
  OBJ* page = IO_loader_page();
  if (!page || !layer || !HasOwnName(layer) || !OBJ_get_name(layer)) return nullptr;
  for (OBJ* c = page->first_child; c; c = c->next)
    if (c != layer && OBJ_is_layer(c) && HasOwnName(c) && OBJ_get_name(c) &&
        std::strcmp(OBJ_get_name(c), OBJ_get_name(layer)) == 0)
      return c;
  return nullptr;
}

OBJ* IO_add_special_layer(OBJ* layer, OBJ* current_layer) {
  Load* l = Current();
  if (!layer) return nullptr;
  if (!l || !l->page) {
    Drop(layer);
    return nullptr;
  }
  if (Placing() && IO_get_layer_mode() == 0) {
    Drop(layer);
    return nullptr;
  }
  bool same = false;
  const int n = CountSpecialLayers(l->page, layer, &same);
  if (n == 0) {
    l->layer_name_flag = 1;
  } else if (!l->layer_name_flag && (!HasOwnName(layer) || same)) {
    Drop(layer);
    return nullptr;
  }
  if (current_layer) l->current_layer = current_layer;
  OBJ* keep = l->current_layer;
  InsertLayer(*l, layer);
  // A special layer does not become the layer that receives objects.
  if (IO_get_layer_mode() == 0) l->current_layer = keep;
  return layer;
}

OBJ* IO_add_layer(OBJ* layer) {
  Load* l = Current();
  if (!layer) return nullptr;
  if (!l || !l->page) {
    Drop(layer);
    return nullptr;
  }
  if (LAYER_is_special(layer)) return IO_add_special_layer(layer, l->current_layer);
  OBJ* into = nullptr;
  switch (IO_get_layer_mode()) {
    case 0:
      into = l->current_layer;
      break;
    case 2:
      into = IO_find_layer_by_name(layer);
      break;
    default:
      if (l->merge == 1 && !HasOwnName(layer)) into = l->current_layer;
  }
  if (into && into->parent == l->page && into != layer) return MergeLayer(*l, layer, into);
  InsertLayer(*l, layer);
  return layer;
}

OBJ* IO_layer_to_group(OBJ* layer, OBJ* group) {
  if (!layer) return nullptr;
  if (LAYER_is_special(layer) || !layer->first_child) {
    Drop(layer);
    return nullptr;
  }
  OBJ* g = COMBI_new();
  MoveChildren(layer, g);
  OBJ* into = group;
  if (!into) {
    OBJ* page = IO_loader_page();
    into = page ? EnsureLayer(page) : nullptr;
  }
  if (into) {
    OBJ_insert_first(into, g);
    AutoSelect(g);
  } else {
    OBJ_delete(&g);
  }
  Drop(layer);
  return g;
}

namespace {

// Object mode 3 with a target object: the objects of the load go into a group made of the
// target. A target that masks (a fill mask) the content of its group already has that group;
// otherwise a new group takes the target's place and the target moves into it as its last
// (lowest) child, so that the objects put in front of it lie over it.
OBJ* TargetGroup(Load& l) {
  if (l.target_group_chosen) return l.target_group && l.target_group->parent ? l.target_group : nullptr;
  l.target_group_chosen = true;
  OBJ* target = l.layer_target;
  if (IO_get_obj_mode() != 3 || !target || !target->parent) return nullptr;
  OBJ* parent = target->parent;
  if (OBJ_find_fillmask(target) && OBJ_is_combi(parent) && OBJ_child_count(parent) > 1) {
    l.target_group = parent;
    return parent;
  }
  OBJ* group = COMBI_new();
  OBJ_insert_after(target, group);
  OBJ_unlink(target);
  OBJ_insert_last(group, target);
  OBJ_update_mask_group(group);
  l.target_group = group;
  return group;
}

}  // namespace

OBJ* IO_add_object(OBJ* object, int keep_drawing) {
  for (int i = 0; object && i < kIO_MaxObjectFilters && gFilters[i]; ++i) object = gFilters[i](object);
  if (!object) return nullptr;
  Load* l = Current();
  OBJ* page = IO_loader_page();
  if (!l || !page) {
    Drop(object);
    return nullptr;
  }
  if (const int mode = IO_get_obj_mode(); mode == 2 || mode == 3) {
    if (!l->aligned) {
      // The placement geometry aligns from the file being loaded and the reference box.
      const float box[4] = {0, static_cast<float>(l->box_width), 0, static_cast<float>(l->box_height)};
      ALIGN_set_filename(l->path.c_str());
      ALIGN_compute_matrix(&l->alignment, box);
      ALIGN_set_filename("");
      ALIGN_set_mode(mode, 1);
      l->aligned = true;
    }
    const LWQ_TMatrix& m = l->alignment;
    const bool identity = m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0;
    if (!identity) OBJ_transform(object, &m);
  }
  // The object's class finishes what the reader built.
  OBJ_after_build(object);
  OBJ* group = TargetGroup(*l);
  if (OBJ_is_page(object)) {
    // A page hands its layers on, the last first, and is absorbed.
    while (OBJ* c = object->first_child) {
      OBJ* last = c;
      while (last->next) last = last->next;
      OBJ_unlink(last);
      if (OBJ_is_layer(last) && group)
        IO_layer_to_group(last, group);
      else if (OBJ_is_layer(last))
        IO_add_layer(last);
      else
        OBJ_insert_first(group ? group : EnsureLayer(page), last);
    }
    Drop(object);
    return nullptr;
  }
  if (OBJ_is_layer(object)) {
    if (group) return IO_layer_to_group(object, group);
    // A document of the file keeps the file's layers as they come.
    if (!Placing()) {
      OBJ_insert_first(page, object);
      return object;
    }
    return IO_add_layer(object);
  }
  OBJ* layer = group                                                  ? group
               : l->current_layer && l->current_layer->parent == page ? l->current_layer
                                                                      : EnsureLayer(page);
  OBJ_insert_first(layer, object);
  if (gAddingList) return object;
  if (IO_get_autoselect())
    AutoSelect(object);
  else if (keep_drawing && IO_get_drw_mode() == 2)
    send_object_message(204, object);
  return object;
}

void IO_add_loaded_object(OBJ* object) { IO_add_object(object, 1); }

void IO_add_object_list(std::vector<OBJ*>* objects) {
  if (!objects) return;
  std::vector<OBJ*> placed;
  {
    struct Adding {
      bool saved = gAddingList;
      Adding() { gAddingList = true; }
      ~Adding() { gAddingList = saved; }
    } adding;
    for (OBJ* o : *objects)
      if (o)
        if (OBJ* r = IO_add_object(o, 0)) placed.push_back(r);
  }
  *objects = std::move(placed);
  if (gAddingList || objects->empty()) return;
  const bool select = IO_get_autoselect() != 0;
  if (!select && IO_get_drw_mode() != 2) return;
  SGL* list = SGL_new_ptrlist();
  struct Free {
    SGL** list;
    ~Free() { SGL_free_ptrlist(list); }
  } free_list{&list};
  for (OBJ* o : *objects) SGL_add_ptr(list, o);
  if (select) {
    SEL_select_inserted(list);
  } else {
    send_int_message(111, 254);
    SEL_report_new_list(list);
  }
}

void IO_set_page_box(double width, double height, double, double) {
  if (Load* l = Current()) {
    l->box_width = width;
    l->box_height = height;
  }
}

int IO_get_page_box(double* width, double* height) {
  const Load* l = Current();
  if (!l) return 0;
  if (width) *width = l->box_width;
  if (height) *height = l->box_height;
  return 1;
}

void IO_set_layer_merge(int flag) {
  if (Load* l = Current()) l->merge = flag;
}

int IO_add_object_filter(IO_ObjectFilter filter) {
  if (!filter) {
    for (IO_ObjectFilter& f : gFilters) f = nullptr;
    return 1;
  }
  for (int i = 0; i < kIO_MaxObjectFilters; ++i) {
    if (!gFilters[i]) {
      gFilters[i] = filter;
      return 1;
    }
  }
  return 0;
}

void IO_set_ink_list_hook(IO_InkListHook hook) { IO_set_load_ink_list_hook(reinterpret_cast<void*>(hook)); }

void IO_reader_hooks(IO_InkListHook lookup, IO_InkListHook translation) {
  gInkListHook = lookup;
  gInkTranslationHook = translation;
}

INK** IO_ink_lookup_hook(int count, INK* const* inks) {
  return gInkListHook ? gInkListHook(count < 0 ? 0 : count, inks) : nullptr;
}

INK** IO_ink_translation_hook(int count, INK* const* inks) {
  return gInkTranslationHook ? gInkTranslationHook(count < 0 ? 0 : count, inks) : nullptr;
}

INK** IO_make_ink_list(int count, INK* const* inks) {
  if (count < 0) count = 0;
  if (auto hook = reinterpret_cast<IO_InkListHook>(IO_get_load_ink_list_hook())) return hook(count, inks);
  return INKDB_register_array(count, inks);
}

namespace {
// The translation of one ink: null without a translation (or when it gives none).
INK* Translate(INK* ink) {
  INK** mapped = IO_ink_translation_hook(1, &ink);
  if (!mapped) return nullptr;
  INK* result = mapped[0];
  KRN_free(mapped);
  return result;
}
}  // namespace

INK* IO_map_ink(INK* ink) {
  if (!ink) return nullptr;
  if (gInkTranslationHook) {
    INK* result = Translate(ink);
    return result ? result : ink;
  }
  if (auto hook = reinterpret_cast<INK* (*)(INK*)>(IO_get_ink_map_hook())) {
    INK* result = hook(ink);
    return result ? result : ink;
  }
  return ink;
}

namespace {

bool HasInkMap() { return gInkTranslationHook || IO_get_ink_map_hook(); }

INK* MarkNew(INK* ink) {
  if (ink) ink->state |= INK_FROM_READER;
  return ink;
}

}  // namespace

INK* IO_register_ink(INK* ink) {
  if (!ink) return nullptr;
  // While a placed file is read (or a hook is installed), an ink stands for the document ink it
  // is mapped to.
  // The map's answer is the ink to use as it is: a placed file's local copies stay out of the
  // document's ink table.
  if (gInkTranslationHook) {
    INK* result = Translate(ink);
    if (result && result != ink) INK_free(&ink);
    if (result) return MarkNew(result);
  } else if (auto hook = reinterpret_cast<INK* (*)(INK*)>(IO_get_ink_map_hook())) {
    if (INK* result = hook(ink); result && result != ink) {
      if (!(ink->state & (INK_REGISTERED | INK_IMAGE))) INK_free(&ink);
      return MarkNew(result);
    }
  }
  return MarkNew(INKDB_register(&ink));
}

INK* IO_register_ink_copy(const INK* ink) {
  if (!ink) return nullptr;
  return IO_register_ink(INK_copy(ink));
}

INK* IO_register_ink_record(INK* ink) {
  if (!ink) return nullptr;
  INK_apply_defaults(ink);
  return IO_register_ink(ink);
}

void IO_mark_paint_inks(PAINT_HANDLE* handle) {
  if (!handle || !handle->paint || !INKDB_table()) return;
  KLIST_ITER it{};
  INKDB_iter_paint_inks(&it, handle);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r))
    if (r) static_cast<INK*>(r)->state |= INK_FROM_READER;
}

namespace {

INK* MapForPaint(INK* ink) { return IO_map_ink(ink); }

// The paint's inks through the ink map, when one is in force.
void MapPaintInks(PAINT_HANDLE* handle) {
  if (handle && handle->paint && HasInkMap()) PAI_handle_map_inks(handle, &MapForPaint);
}

}  // namespace

namespace {

// The paint table of the load's target document when it is not the current document and
// "QUOR_PDB_MODE" is 0 (the paints go to that document), else none (the current table).
PTB* TargetPaintTable() {
  OBJ* target = static_cast<OBJ*>(IO_get_target_document());
  if (!target || target == KRN_current_document() || !OBJ_is_document(target) || IO_get_pdb_mode() != 0) return nullptr;
  return DOC_of(target)->paint_table;
}

// Makes a table current for a scope (none: the current one stays).
struct TableScope {
  PTB* previous = PTB_current();
  explicit TableScope(PTB* table) {
    if (table) PTB_set_current(table);
  }
  ~TableScope() { PTB_set_current(previous); }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;
};

}  // namespace

PAINT_HANDLE* IO_register_paint(PAINT_HANDLE** handle) {
  if (!handle || !*handle) return nullptr;
  MapPaintInks(*handle);
  // A load into another document than the current one shares the paints of that document's
  // table.
  if (PTB* table = TargetPaintTable()) {
    PAINT_HANDLE* h = PTB_merge_into(table, handle);
    IO_mark_paint_inks(h);
    return h;
  }
  PAINT_HANDLE* h = PTB_register(handle);
  if (h) {
    PAI_mark_used_chain(h);
    IO_mark_paint_inks(h);
  }
  return h;
}

PAINT_HANDLE* IO_register_palette_paint(PAINT_HANDLE* handle, int position) {
  if (!handle) return nullptr;
  MapPaintInks(handle);
  if (PTB* table = TargetPaintTable()) return PTB_merge_into(table, &handle);
  Load* l = Current();
  const int mode = IO_get_pdb_mode();
  if (l) {
    if (mode == 0 && l->first_paint) l->highest_palette = -1;
    l->first_paint = 0;
  }
  if (handle->paint && handle->paint->ink_set == 0)
    handle->paint->ink_set = static_cast<std::uint8_t>(PTB_current_set());
  PAINT_HANDLE* h = nullptr;
  if (mode == 1) {
    h = PTB_register(&handle);
  } else if (mode == 2) {
    h = PTB_add(handle);
  } else if (PTB_current_set() == 9) {
    h = PTB_add_special(handle);
  } else {
    // The file's palette position (next after the load's highest one when none is given;
    // outside a load there is none: the paint goes where PTB_add puts it). A position whose slot
    // the document already paints with keeps that slot's paint: the new paint then goes to an
    // equal or a free slot (PTB_add_at).
    const int highest = l ? l->highest_palette : -1;
    const int at = position >= 0 ? position : l ? highest + 1 : -1;
    h = PTB_add_at(handle, at);
    if (l) l->highest_palette = std::max(highest, at);
  }
  IO_mark_paint_inks(h);
  return h;
}

PAINT_HANDLE* IO_register_palette_paint_next(PAINT_HANDLE** handle) {
  if (!handle) return nullptr;
  PAINT_HANDLE* h = *handle;
  *handle = nullptr;
  return IO_register_palette_paint(h);
}

PAINT_HANDLE* IO_get_ink_paint(INK* ink) {
  if (!ink) return nullptr;
  INK* mapped = IO_map_ink(ink);
  // The solid paint of the ink in the target document's table, made there when missing.
  TableScope scope(TargetPaintTable());
  return PTB_add_ink_palette(mapped);
}

int IO_process_ink_slot(INK* ink) {
  if (!ink || !(ink->state & INK_REGISTERED)) return 0;
  Load* l = Current();
  if (l) {
    for (size_t i = 0; i < l->ink_positions.size(); ++i)
      if (l->ink_positions[i] == ink) return static_cast<int>(i) + 1;
  }
  // Not in the list: it is taken again from the document ink table.
  int found = 0;
  std::vector<INK*> positions;
  const int n = INKDB_count();
  positions.reserve(static_cast<size_t>(n) + 32);
  for (int i = 0; i < n; ++i) {
    INK* at = INKDB_get(i);
    positions.push_back(at);
    if (at == ink && !found) found = i + 1;
  }
  if (l) l->ink_positions = std::move(positions);
  return found;
}

PAINT_HANDLE* IO_get_process_paint(int count, INK** inks, double* percentages) {
  if (count < 0) count = 0;
  // Percentages to 3 decimals (half away from zero), in the caller's array.
  for (int i = 0; i < count; ++i) percentages[i] = std::round(percentages[i] * 1000.0) / 1000.0;
  PAINT* solid = SOLID_new();
  int given = 0;
  for (int i = 0; i < count; ++i) {
    if (!inks[i]) continue;
    SOLID_put_ink(solid, inks[i], percentages[i]);
    ++given;
  }
  PAINT_HANDLE* h = PAI_handle_new(solid);
  Load* l = Current();
  if (!given) {
    if (l && l->no_ink_paint) {
      PAI_handle_delete(&h);
      return l->no_ink_paint;
    }
    PAINT_HANDLE* r = IO_register_paint(&h);
    if (l) l->no_ink_paint = r;
    return r;
  }
  std::uint32_t key = 0;
  for (int i = 0; i < count; ++i) {
    if (!inks[i]) continue;
    const int slot = IO_process_ink_slot(inks[i]);
    if (slot < 1 || slot > 4) continue;
    const auto byte = static_cast<std::uint32_t>(std::lround(std::clamp(percentages[i], 0.0, 1.0) * 255.0));
    key |= (byte & 0xffu) << (8 * (slot - 1));
  }
  if (l) {
    auto it = l->process_paints.by_key.find(key);
    if (it != l->process_paints.by_key.end())
      for (PAINT_HANDLE* p : it->second)
        if (PAI_equal(p, h)) {
          PAI_handle_delete(&h);
          return p;
        }
  }
  PAINT_HANDLE* r = IO_register_paint(&h);
  if (l && r && l->process_paints.count < static_cast<size_t>(kIO_MaxProcessPaints)) {
    l->process_paints.by_key[key].push_back(r);
    ++l->process_paints.count;
  }
  return r;
}

PAINT_HANDLE* IO_get_nil_paint() {
  // With "QUOR_DB_MODE" 1 the target document's nil paint.
  OBJ* target = static_cast<OBJ*>(IO_get_target_document());
  if (IO_get_db_mode() == 1 && target && OBJ_is_document(target) && DOC_of(target)->paint_table &&
      DOC_of(target)->paint_table->nil)
    return DOC_of(target)->paint_table->nil;
  return PTB_get_nil_paint();
}

void OBJ_set_nil_fill(OBJ* object) {
  if (!object || !OBJ_accepts_attributes(object)) return;
  PAINT_HANDLE* nil = PTB_get_nil_paint();
  if (!nil) return;
  ATTR* fill = FILLPAINT_new();
  ATTR_get_paint_ref(fill)->paint = PAI_handle_copy(nil);
  OBJ_free_attributes(object);
  OBJ_set_attributes(object, fill);
}

void IO_add_nil_fill(OBJ* object) {
  if (!object || !OBJ_accepts_attributes(object)) return;
  PAINT_HANDLE* nil = IO_get_nil_paint();
  if (!nil) return;
  // The object's own paints give way to the nil fill.
  OBJ_clear_paints(object);
  // The attribute holds its own handle on the table's nil paint.
  PAINT_HANDLE* own = PAI_handle_copy(nil);
  if (own && own->paint) own->paint->mother = nil;
  PAI_handle_activate(own);
  OBJ_insert_attribute_first(object, FILLPAINT_new_with(own));
}

void IO_apply_default_attributes(OBJ* object) {
  if (!object) return;
  ATTRTPL_reset();
  ATTRTPL_add_stroke();
  ATTRTPL_add_fill();
  if (PAINT_HANDLE* current = PAI_current()) {
    PAINTREF ref;
    PAINTREF_init(&ref);
    ref.paint = current;
    ref.opacity = 1.0f;
    ref.flags &= ~PAINTREF_OVERPRINT;
    ATTRTPL_set_fill_paint_ref(&ref);
    ATTRTPL_change_fill_paint();
    ATTRTPL_change_fill_overprint();
  }
  ATTRTPL_apply(object);
}

namespace {
int gLastMissingCode = -1, gLastMissingFont = -1;
}

void IO_warn_char_not_in_font(int code, int font) {
  if (code == gLastMissingCode && font == gLastMissingFont) return;
  gLastMissingCode = code;
  gLastMissingFont = font;
  QX_MessageWarning("WARNING-CHAR %d NOT IN FONT %d", code, font);
}

void IO_warn_char_name_not_in_font(const char* name, int font) {
  QX_MessageInfo("WARNING-CHAR %s NOT IN FONT %d", name ? name : "", font);
}

void IO_count_knockout_correction(const char*) {
  if (Load* l = Current()) ++l->knockout_corrections;
}

int IO_knockout_corrections() {
  const Load* l = Current();
  return l ? l->knockout_corrections : 0;
}

void IO_set_cleanup_list(const std::vector<PAINT_HANDLE*>& paints) {
  if (Load* l = Current()) l->cleanup = paints;
}

namespace {

// The inks of the soft masks below root: the basic usage leaves soft-mask contents out (they
// print nothing themselves), but their paints still name those inks, and a mask whose ink went
// would be drawn without its colours. Marks are added, none cleared.
void MarkSoftMaskInks(OBJ* root) {
  OBJ_for_all(
      [](OBJ* o, void*) {
        const auto mark = [](ATTR_VIG_ITER it) {
          for (VIG* v = nullptr; ATTR_vignette_iter_next(&it, &v);)
            if (OBJ* d = VIG_get_library_contents(v) ? VIG_get_library_definition(v) : nullptr) OBJ_paint_usage(d, 15);
        };
        if (o->group) mark(ATTR_VIG_ITER{o->group, nullptr, 0});
        for (ATTR* a = o->attributes; a; a = a->next) mark(ATTR_vignette_iter(a));
        return 1;
      },
      root, nullptr);
}

// The use marks of the inks the document uses, the contents of its definitions and of its soft
// masks included.
void MarkUsedIn(OBJ* doc) {
  INKDB_mark_used_in(doc, 0);
  std::vector<INK*> used;
  for (int i = 0, n = INKDB_count(); i < n; ++i)
    if (INK* ink = INKDB_get(i); ink && INK_is_in_use(ink)) used.push_back(ink);
  for (OBJ* group : DOC_of(doc)->containers) {
    if (!group) continue;
    INKDB_mark_used_in(group, 0);
    for (INK* ink : used) INK_mark_in_use(ink);
    used.clear();
    for (int i = 0, n = INKDB_count(); i < n; ++i)
      if (INK* ink = INKDB_get(i); ink && INK_is_in_use(ink)) used.push_back(ink);
  }
  for (INK* ink : used) INK_mark_in_use(ink);
  MarkSoftMaskInks(doc);
  for (OBJ* group : DOC_of(doc)->containers)
    if (group) MarkSoftMaskInks(group);
}

// The ink clean-up of the document with the current paint table. The kernel has one ink table:
// what another document uses (the current one, when a sub-document is cleaned) stays in use.
void CleanupInks(int mode, OBJ* doc, OBJ* also = nullptr) {
  if (!INKDB_table()) return;
  INKDB_compact();
  INKDB_sort();
  INKDB_renumber(nullptr);
  if (Load* l = Current()) {
    // The paints the loader was asked to let go lose their links to the paints they stood for.
    for (PAINT_HANDLE* h : l->cleanup)
      if (h) PAI_release_links(h->paint);
    l->cleanup.clear();
  }
  // The inks this load brought that nothing of the document uses.
  INKDB_mark_used(0);
  std::vector<INK*> kept;
  if (also) {
    MarkUsedIn(also);
    for (int i = 0, n = INKDB_count(); i < n; ++i)
      if (INK* ink = INKDB_get(i); ink && INK_is_in_use(ink)) kept.push_back(ink);
  }
  if (doc) MarkUsedIn(doc);
  for (INK* ink : kept) INK_mark_in_use(ink);
  std::vector<INK*> drop;
  for (int i = 0, n = INKDB_count(); i < n; ++i)
    if (INK* ink = INKDB_get(i); ink && (ink->state & INK_FROM_READER) && !INK_is_in_use(ink)) drop.push_back(ink);
  for (INK* ink : drop) {
    PTB_remove_ink_paints(ink);
    INK_delete(ink);
  }
  if (mode == 2) INKDB_cleanup(0);
}

}  // namespace

namespace {

// A load into a document other than the current one cleans that sub-document up with its own
// paint table current, then makes the previous table current again.
void CleanupTarget(int mode) {
  OBJ* current = KRN_current_document();
  OBJ* target = static_cast<OBJ*>(IO_get_target_document());
  if (!target || target == current || !OBJ_is_document(target)) {
    CleanupInks(mode, current);
    return;
  }
  PTB* previous = PTB_current();
  struct Restore {
    PTB* table;
    ~Restore() { PTB_set_current(table); }
  } restore{previous};
  if (DOC_of(target)->paint_table) PTB_set_current(DOC_of(target)->paint_table);
  DOC_cleanup_inks(target, mode);
}

}  // namespace

void DOC_cleanup_inks(OBJ* doc, int mode) {
  if (!doc || !OBJ_is_document(doc)) return;
  OBJ* current = KRN_current_document();
  CleanupInks(mode < 0 ? IO_get_cleanup_inks() : mode, doc, doc == current ? nullptr : current);
}

void IO_cleanup_inks() { CleanupTarget(IO_get_cleanup_inks()); }

void IO_cleanup_inks_once() {
  const int mode = IO_get_cleanup_inks();
  CleanupTarget(mode == 2 ? 1 : mode);
}

void IO_update_ink_colours() {
  if (!INKDB_table()) return;
  for (int i = 0, n = INKDB_count(); i < n; ++i)
    if (INK* ink = INKDB_get(i)) INK_get_display_colour(ink);
}

OBJ* IO_setup_layer_target() {
  Load* l = Current();
  if (!l) return nullptr;
  l->layer_target = nullptr;
  // The placement geometry gives no layer target of its own: in object mode 3 the first
  // selected contour object is the target, otherwise there is none.
  if (IO_get_obj_mode() == 3) {
    SGL* contours = SGL_filter_list(SEL_get_selection_list(), &OBJ_is_cntobj);
    if (contours->first) l->layer_target = static_cast<OBJ*>(static_cast<SGL_ptrcell*>(contours->first)->pointer);
    SGL_free_ptrlist(&contours);
  }
  return l->layer_target;
}

OBJ* IO_get_layer_target() {
  const Load* l = Current();
  return l ? l->layer_target : nullptr;
}

int INKDB_remove_registration_inks_of(INKDB* table) {
  return table && table == INKDB_table() ? IO_remove_registration_inks() : 0;
}

int IO_remove_registration_inks() {
  if (!INKDB_table()) return 0;
  std::vector<INK*> drop;
  for (int i = 0, n = INKDB_count(); i < n; ++i)
    if (INK* ink = INKDB_get(i); ink && (ink->state & INK_KEPT) && (ink->state & INK_FROM_READER)) drop.push_back(ink);
  for (INK* ink : drop) {
    PTB_remove_ink(ink);
    INKDB_deactivate(ink);
  }
  return static_cast<int>(drop.size());
}

int IO_is_printable_object(OBJ* object) {
  if (!object || IO_get_print_technical()) return 1;
  bool technical = false, other = false;
  OBJ_ITER it{};
  OBJ_attr_iter_first(&it, object);
  ATTR* a = nullptr;
  while (ATTR_iter_next(&it, &a)) {
    PAINTREF* ref = ATTR_get_paint_ref(a);
    if (!ref || !ref->paint || !ref->paint->paint) continue;
    if (PAI_is_technical(ref->paint))
      technical = true;
    else
      other = true;
  }
  return technical && !other ? 0 : 1;
}

OBJ* IO_page_root_layer(OBJ* page) {
  if (!page) return nullptr;
  OBJ* layer = PAGE_current_layer(page);
  if (layer && layer->parent == page) return layer;
  for (OBJ* c = page->first_child; c; c = c->next)
    if (OBJ_is_layer(c)) return c;
  return nullptr;
}

void IO_for_save_targets(void (*function)(OBJ* target, void* argument), void* argument) {
  if (!function) return;
  OBJ* doc = static_cast<OBJ*>(IO_get_save_document());
  OBJ* root = static_cast<OBJ*>(IO_get_save_root_raw());
  switch (IO_get_save_selection()) {
    case 0:
      if (doc) function(doc, argument);
      break;
    case 1: {
      // Each selected object of the document, taken before the first call (a call may change
      // the selection).
      std::vector<OBJ*> selected;
      if (SGL* list = SEL_get_selection_list()) SGL_each_ptr<OBJ>(list, [&](OBJ* o) { selected.push_back(o); });
      for (OBJ* o : selected) function(o, argument);
      break;
    }
    case 2:
      if (!root && doc && doc->first_child) root = EnsureLayer(doc->first_child);
      if (!root) {
        OBJ* current = KRN_current_document();
        if (current && current->first_child) root = EnsureLayer(current->first_child);
      }
      if (root) function(root, argument);
      break;
    case 5:
      if (!root && doc) root = doc->first_child;
      if (root) function(root, argument);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- database reset

namespace {

// Nothing outside the current document can still refer to its inks, paints and font numbers: it
// is the only document alive (no placed file's read document, no sub-document), no placed-file
// or CT definition record is alive (their ink maps name document inks), no load is running (its
// caches hold paints) and the spare group is empty.
bool NothingElseHolds(OBJ* doc) {
  auto live = [](OBJ_GCLASS* cls) { return cls ? cls->hdr.live : 0; };
  OBJ* spare = DOC_spare_group();
  return doc && live(KRN_classes.document) == 1 && live(KRN_classes.xlib) == 0 && CTDEF_live_count() == 0 &&
         IO_loading_paths().empty() && !Current() && (!spare || !spare->first_child);
}

}  // namespace

void IO_reset_database(int new_document, int full, int fonts) {
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  // Nothing of the old document stays selected or can be undone into the new one.
  SEL_clear();
  send_message(237);
  // The views hear nothing of the objects and inks going one by one; the proof window sees
  // the reset as one change.
  const int messages = set_messages_enabled(0);
  vitrane_begin_change();
  LOG_clear();
  DOC_clear(doc);
  // A partial reset keeps the paint table: its paints are derived again for the new document.
  if (!full) PTB_mark_dirty();
  if (full) {
    // The definitions go, the pattern definitions last: the others' attributes release them.
    DOC* d = DOC_of(doc);
    for (int i = 0; i < 5; ++i)
      if (i != 2) OBJ_delete(&d->containers[i]);
    OBJ_delete(&d->containers[2]);
    if (INKDB_table()) {
      if (new_document && NothingElseHolds(doc)) {
        // A new document starts with an empty ink database: the paints that named its inks go
        // first (the document's table is reset), and nothing else is left that names one.
        DOC_reset_paint_table(doc);
        INKDB_reset_all();
      } else {
        // Something may still paint with the inks: they only leave the table of active inks.
        INKDB_remove_all_inks();
      }
    }
  }
  DOC_set_kind(doc, 0);
  set_messages_enabled(messages);
  // The selection's cached lists heard nothing of the objects that went.
  send_message(139);
  DOC_set_modified(0);
  send_message(131);
  if (new_document) send_message(154);
  send_message(101);
  send_message(222);
  // The font numbers of the old document go with it when nothing else can hold one of them (a
  // text of another document; the undo log is empty by now).
  if (new_document && fonts && NothingElseHolds(doc)) {
    FONTDB_reset();
    send_message(278);
  }
  vitrane_end_change();
  DOC_set_modified(0);
  if (SNAPSHOT_level()) SNAPSHOT_trace("AFTER RESET_DATABASE");
}

void IO_reset_document(int fonts) {
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  const std::string process = DOC_of(doc)->print_process;
  IO_reset_database(1, 0, fonts);
  if (Load* l = Current()) {
    l->page_counter = 0;
    l->page = doc->first_child;
    l->current_layer = l->page ? PAGE_current_layer(l->page) : nullptr;
    l->layers_added = 0;
    l->anchor = nullptr;
    l->first_page = true;
    l->no_ink_paint = nullptr;
    l->process_paints.clear();
    l->ink_positions.clear();
  }
  if (!process.empty()) DOC_set_print_process(doc, process.c_str());
  // A host-document import draws the new document as it comes.
  if (IO_get_host_import()) send_int_message(111, 255);
}

// ---------------------------------------------------------------- definition routing

OBJ* IO_get_definition_document() {
  if (IO_get_db_mode() == 1)
    if (OBJ* target = static_cast<OBJ*>(IO_get_target_document())) return target;
  return KRN_current_document();
}

OBJ* IO_get_definition_group() {
  OBJ* doc = IO_get_definition_document();
  if (!doc) return nullptr;
  OBJ*& group = DOC_of(doc)->containers[1];
  if (!group) group = COMBI_new();
  return group;
}

OBJ* IO_find_definition(const char* name) {
  OBJ* doc = IO_get_definition_document();
  OBJ* group = doc ? DOC_of(doc)->containers[1] : nullptr;
  if (!group || !name) return nullptr;
  for (OBJ* d = group->first_child; d; d = d->next)
    if (OBJ_get_name(d) && std::strcmp(OBJ_get_name(d), name) == 0) return d;
  return nullptr;
}

void IO_add_definition(OBJ* definition) {
  OBJ* doc = IO_get_definition_document();
  if (!definition || !doc) return;
  if (OBJ_is_patdef(definition)) {
    OBJ*& group = DOC_of(doc)->containers[2];
    if (!group) group = COMBI_new();
    OBJ_insert_last(group, definition);
    return;
  }
  OBJ* group = IO_get_definition_group();
  if (OBJ_is_libdef(definition))
    LIBDEF_insert_in(definition, group);
  else
    OBJ_insert_last(group, definition);
}

OBJ* IO_register_library_definition(OBJ* definition) {
  OBJ* doc = IO_get_definition_document();
  if (!definition || !doc || !OBJ_is_libdef(definition)) return definition;
  OBJ* group = LIBDEF_document_container_made(doc);
  OBJ* equal = nullptr;
  if (OBJ* xo = XLIBDEF_xlib(definition)) {
    XLIB* x = XLIB_of(xo);
    equal = XLIBDEF_find_in(x->path, x->page, x->ink_count, x->db_map, group);
  } else if (LIBDEF_in_library_group(definition)) {
    const LIBDEF* d = LIBDEF_of(definition);
    for (OBJ* c = group->first_child; c && !equal; c = c->next)
      if (LIBDEF_in_library_group(c) && LIBDEF_of(c)->key1 == d->key1 && LIBDEF_of(c)->key2 == d->key2) equal = c;
  }
  if (equal == definition) return definition;
  if (equal) {
    if (!definition->parent && LIBDEF_of(definition)->references <= 0) OBJ_delete(&definition);
    return equal;
  }
  if (!definition->parent) LIBDEF_insert_in(definition, group);
  send_message(176);
  return definition;
}

OBJ* IO_register_ct_definition(OBJ* definition) {
  OBJ* doc = IO_get_definition_document();
  if (!definition || !doc || !OBJ_is_ctdef(definition)) return definition;
  OBJ* equal = CTDEF_find_twin_in_document(definition, doc);
  if (equal == definition) return definition;
  if (equal) {
    // The new one goes unless something holds it already.
    if (!definition->parent && CTDEF_refcount(definition) <= 0) OBJ_delete(&definition);
    return equal;
  }
  CTLIST_add_to_document(definition, doc);
  return definition;
}

int IO_purge_definitions() {
  OBJ* doc = IO_get_definition_document();
  if (!doc) return 0;
  int removed = 0;
  // Pass after pass: a form that goes releases the definitions it places, which may then go
  // too (a form placed only by another unplaced form).
  for (bool again = true; again;) {
    again = false;
    for (OBJ* group : DOC_of(doc)->containers) {
      if (!group) continue;
      for (OBJ* d = group->first_child; d;) {
        OBJ* next = d->next;
        // A definition still placed stays: removing it would leave its references dangling.
        if (OBJ_is_libdef(d) && (LIBDEF_of(d)->def_flags & 2) && LIBDEF_of(d)->references <= 0) {
          OBJ_unlink(d);
          OBJ_delete(&d);
          ++removed;
          again = true;  // members keep their parent: a release does not free them
        }
        d = next;
      }
    }
  }
  return removed;
}

// The file-type cache is the resolved-file cache of tools/filecache.

namespace {
// A save, the depth of the save-option stack when it began and whether a block was pushed for
// it (IO_init_save_options before the writer): that block ends with the save. A save inside a
// save that pushed nothing of its own leaves the outer block alone.
struct Save {
  std::string path;
  int options_depth = 0;
  bool owns_block = false;
  bool progress = false;
  // A target on the workflow server is written in the temporary folder first ("STRTMP:") and
  // copied into place when complete.
  std::string temporary;
};
std::vector<Save> gSaves;
}  // namespace

namespace {

// The INFO messages of a save: a layer that holds invisible objects, a printable layer that is
// itself invisible (each said once).
void ReportInvisible(OBJ* doc) {
  if (DOC_layer_has_invisible_objects(doc)) QX_MessageInfo("INFO-LAYER_HAS_INVISIBLE_OBJECTS");
  if (DOC_has_invisible_printable_layer(doc)) QX_MessageInfo("INFO-DOC_HAS_INVISIBLE_PRINTABLE_LAYER");
}

// A save of the whole document under QUOR_SETJOBNAME: the document takes the target's folder,
// name and type.
void NameDocumentAfterSave(const std::string& path) {
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  const bool pdf = dot != std::string::npos && dot > 0 && strcasecmp(base.c_str() + dot, ".pdf") == 0;
  int type = IO_file_type_from_name(path.c_str());
  if (type == 0 && pdf) type = 17;
  const int folder_changed =
      IO_set_document_folder(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str());
  const int name_changed = IO_set_document_name(path.c_str());
  if (type == 2 || type == 17) {
    if (DOC_get_file_type(doc) != type) {
      DOC_set_file_type(doc, type);
      send_message(246);
    }
    // The document is now the file saved: its path, and a revision that starts again for a new
    // file and counts the saves that changed something of the same one.
    DOC_set_path(doc, path.c_str());
    if (folder_changed || name_changed)
      DOC_set_revision(doc, 1);
    else if (LOG_is_modified())
      DOC_set_revision(doc, DOC_get_revision(doc) + 1);
  }
  if (IO_get_fit_margins()) DOC_fit_margins(doc);
}

}  // namespace

namespace {
std::string TypePart(const char* path);
}

int IO_begin_save_document(const char* path, int temporary, char* name) {
  // A target on the configured workflow server is written through the temporary folder when the
  // writer asks for it: the name to write is the target's name and type in "STRTMP:". Otherwise
  // the writer writes the target itself: the GRO file layer writes every native file under a
  // temporary name beside it and renames it over the target when complete, so the previous
  // version is kept until the new one is whole (with QUOR_SAVE_FAST too).
  std::string through;
  if (temporary && path && *path && PFS_is_on_server(path) > 0) {
    const char* slash = std::strrchr(path, '/');
    const std::string spec = std::string("STRTMP:") + (slash ? slash + 1 : path);
    char out[kIO_PathSize];
    if (fdb_file_spec(out, spec.c_str(), nullptr) > 0) through = out;
  }
  if (name) {
    name[0] = 0;
    const char* written = !through.empty() ? through.c_str() : path;
    if (written) {
      const size_t n = std::min(std::strlen(written), static_cast<size_t>(kIO_PathSize) - 1);
      std::memcpy(name, written, n);
      name[n] = 0;
    }
  }
  const int depth = IO_save_options_depth();
  const int outer = gSaves.empty() ? 0 : gSaves.back().options_depth;
  // The bracket's record is made first: running out of memory leaves as kernel error 4197 with
  // nothing begun.
  KRN_guard_allocation("iotools", __LINE__, [&] {
    gSaves.push_back(Save{path ? path : "", depth, depth > outer, false, through});
  });
  // Without a target nothing happens (the record pairs the bracket's end with this begin).
  if (!path || !*path) return 1;
  if (IO_get_save_show_progress() && WT_depth() == 0) {
    WT_init(1.0);
    WT_set_title(QX_Translate(IO_get_save_setjobname() ? "Saving document" : "Exporting document"));
    gSaves.back().progress = true;
  }
  // The margins of the document to save fit what it holds, before the target is looked at.
  if (IO_get_fit_margins() && KRN_current_document()) DOC_fit_margins(KRN_current_document());
  // The image files a save names are counted from 1.
  IO_reset_image_file_counter();
  // A target that is there but cannot be written (or is no file) ends the save before anything
  // is written; the failed save then leaves it alone. IO_save_document still ends the bracket.
  struct stat st {};
  if (through.empty() && path && *path && ::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode) || LWQ_Access(path, 2) != 0) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      LWQ_Raise("iotools", __LINE__, 4398);
    }
  }
  // A native document written below version 400 during a host import that the old format
  // cannot hold is still written; the user is told.
  if (path && *path && IO_get_host_import() && strcasecmp(TypePart(path).c_str(), ".grs") == 0) {
    int version = 0;
    if (GRS_get_write_version(&version) && version > 0 && version < 400 && !DOC_is_grs_compatible())
      QX_MessageWarning("INFO-SAVE_NOT_GRS_COMPATIBLE");
  }
  if (path && *path) {
    // The paints of the document to save follow their inks before the file records them.
    DOC_update_paint_usage(KRN_current_document());
    ReportInvisible(KRN_current_document());
  }
  if (path && *path && IO_get_save_setjobname() && IO_get_save_selection() == 0)
    NameDocumentAfterSave(gSaves.back().path);
  send_message(184);
  return 1;
}

int IO_save_depth() { return static_cast<int>(gSaves.size()); }

int IO_save_document(int result) {
  if (!gSaves.empty()) {
    const Save s = gSaves.back();
    gSaves.pop_back();
    if (SNAPSHOT_level()) SNAPSHOT_trace(("AFTER SAVE " + s.path).c_str());
    if (s.progress) WT_end_time();
    if (!s.temporary.empty()) {
      // Written in the temporary folder: a complete file is copied into place and then deleted;
      // one that cannot be copied stays where it is, and the save has not reached its target
      // (the document stays modified). A failed write leaves nothing behind.
      if (result) {
        char error[256] = {};
        if (PFS_copy(error, s.temporary.c_str(), s.path.c_str())) {
          ::unlink(s.temporary.c_str());
        } else {
          KRN_warning("Could not write %s", s.path.c_str());
          result = 0;
        }
      } else {
        ::unlink(s.temporary.c_str());
      }
    }
    if (result) {
      send_object_message(221, const_cast<char*>(s.path.c_str()));
      // A save of the whole document as the job: the document is as saved, and its job folder
      // the folder it was saved to.
      if (IO_get_save_setjobname() && IO_get_save_selection() == 0) {
        LOG_clear_modified();
        if (OBJ* doc = KRN_current_document()) DOC_set_job_folder(doc, qxos::FolderOf(s.path).c_str());
      }
    }
    if (s.owns_block && IO_save_options_depth() == s.options_depth) IO_pop_save_options();
  }
  return result;
}

namespace {

std::string TypePart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(path, '.');
  if (!dot || (slash && dot < slash)) return "";
  std::string t(dot);
  LWQ_StrLower(t.data());
  return t;
}

// The first bytes of path when it is a regular file (FIFOs, devices and folders are never
// opened for reading: a FIFO would block the kernel until something writes to it); the count
// read, -1 when it is not a readable regular file.
long ReadHead(const char* path, void* buffer, size_t size) {
  return static_cast<long>(qxos::ReadFileHead(path, buffer, size));
}

int HeaderGenident(const char* path) {
  unsigned char h[8] = {};
  if (ReadHead(path, h, sizeof h) < 8) return -1;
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
      {".str", 1},    {".slc", 1},  {".grs", 2},  {".grq", 2},  {".grv", 2},     {".sta", 2},
      {".pla", 2},    {".plt", 2},  {".quor", 2}, {".grm", 2},  {".pdfpla", 17}, {".pdfsta", 17},
      {".pdfsc", 17}, {".gro", 3},  {".grr", 3},  {".grz", 3},  {".grc", 4},     {".gra", 5},
      {".lc", 6},     {".ard", 30}, {".mfg", 33}, {".vud", 11},
  };
  for (const Rule& r : kRules)
    if (t == r.type) return r.kind;
  if (t == ".gri" || t == ".grt") {
    const int g = HeaderGenident(path);
    return g < 0 ? 0 : g == kGRS_GenIdent ? 2 : 3;
  }
  if (t == ".ct" || t == ".lp") {
    unsigned char b[8] = {};
    if (ReadHead(path, b, sizeof b) < 8) return 0;
    const int word = b[0] | (b[1] << 8);
    if (word == 0x3149) return 8;
    if (word == 0x3148) return 7;
    if (std::memcmp(b, "ctdeno", 6) == 0) return 32;
    return 0;
  }
  return 0;
}

int IO_get_file_type(const char* path) { return FTCACHE_get_type(path); }

const char* IO_grs_extension_for(const char* name) {
  const std::string t = name ? TypePart(name) : "";
  if (t == ".pdfsta") return ".sta";
  if (t == ".pdfpla") return ".pla";
  return ".grs";
}

int IO_get_grs_version() { return kGRS_Version; }

void IO_set_page_size(double width, double height, double top, double bottom, double left, double right) {
  IO_set_page_box(width, height, 0, 0);
  if (IO_get_obj_mode() != 0 || width <= 0 || height <= 0) return;
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  // In drawing mode the proof window follows the new page: a document-wide change, inside
  // which it is told of the page change and its view is set again to the view it reports.
  struct ProofPage {
    bool on = IO_get_drw_mode() != 0;
    ProofPage() {
      if (!on) return;
      PROOFWIN_update_begin();
      PROOFWIN_op10();
      const LWQ_FBox view = PROOFWIN_get_view();
      PROOFWIN_set_view(&view, 1, 0);
      PROOFWIN_op9();
    }
    ~ProofPage() {
      if (on) PROOFWIN_update_end();
    }
  } proof_page;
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
  // The new value is built before anything changes: running out of memory leaves as kernel
  // error 4197 with the old value kept (here and in the name and type below).
  std::string folder = KRN_guard_allocation("iotools", __LINE__,
                                            [&] { return path && *path ? qxos::AbsolutePath(path) : std::string(); });
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.size() > static_cast<size_t>(kIO_MaxFolderPath)) {
    QX_MessageError("The length of the file path is too long: it may not exceed %d characters.", kIO_MaxFolderPath);
    LWQ_Raise("iotools", __LINE__, 4398);
  }
  if (folder == gDocumentFolder) return 0;
  gDocumentFolder.swap(folder);
  if (OBJ* doc = KRN_current_document()) DOC_set_short_id(doc, nullptr);
  send_message(151);
  return 1;
}

int IO_set_document_name(const char* path) {
  std::string name = KRN_guard_allocation("iotools", __LINE__, [&] { return NamePart(path); });
  if (name == QX_Translate("untitled"))
    IO_set_document_type(nullptr);
  else
    IO_set_document_type(path);
  if (name == gDocumentName) return 0;
  gDocumentName.swap(name);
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
  std::string type = KRN_guard_allocation("iotools", __LINE__, [&] { return RawTypePart(path); });
  if (type.empty() || strcasecmp(type.c_str(), gDocumentType.c_str()) == 0) return;
  gDocumentType.swap(type);
  send_message(246);
}

const char* IO_get_document_folder() { return gDocumentFolder.c_str(); }
const char* IO_get_document_name() { return gDocumentName.c_str(); }
const char* IO_get_document_type() { return gDocumentType.c_str(); }

// ---------------------------------------------------------------- files

void IO_delete_file(const char* path) {
  if (!path || !*path) return;
  struct stat st {};
  if (::lstat(path, &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path);
}

long long IO_file_mtime(const char* path) {
  struct stat st {};
  if (!path || !*path || ::stat(path, &st) != 0) return 0;
  return static_cast<long long>(st.st_mtime);
}

int IO_is_writable_path(const char* path) {
  if (!path || !*path) return 0;
  return LWQ_Access(path, 0) == 0 && LWQ_Access(path, 2) == 0 ? 1 : 0;
}

const char* IO_default_save_extension(const char*, const char*) {
  OBJ* doc = KRN_current_document();
  return doc && DOC_get_file_type(doc) == 2 ? ".grs" : ".pdf";
}

const char* DOC_output_extension(const char*, const char*) {
  return IO_get_document_grs_version() == 320 ? ".grs" : ".pdf";
}

int IO_output_is_pdf() { return 1; }

void IO_note_grs_version(int version) {
  if (!gLoads.empty() && version >= 400) gLoads.back().file_type = 17;
}

int IO_get_document_grs_version() {
  if (!gLoads.empty() && IO_get_load_setjobname()) {
    const int t = gLoads.back().file_type;
    if (t == 2) return 320;
    if (t == 17) return 500;
  }
  OBJ* doc = KRN_current_document();
  return doc && DOC_get_file_type(doc) == 2 ? 320 : 500;
}

int IO_detect_file_type(const char* given) {
  // The file as the path layer resolves it (logical devices, the current folder); one that
  // cannot be resolved or read has no type. A path too long for the path layer's names is
  // taken as given when it names a file.
  if (!given) return 0;
  char resolved[kPFS_PathMax];
  const char* path = PFS_find_file(resolved, given, nullptr) ? resolved : given;
  if (LWQ_Access(path, 4) != 0) return 0;
  const int t = IO_file_type_from_name(path);
  if (t) return t;
  // The PDF extension tells its files (17 a PDF document, 19 a PDF file, 12 PostScript).
  int type = PDFEXT_detect_file_type(path);
  if (type != 12 && type != 17 && type != 19) type = 0;
  if (type == 0) {
    // Without an answer of the extension the kernel knows a PDF file by its content: "%PDF-" within the
    // first 1024 bytes, and a native drawing whose name says nothing by its header: the GRO
    // drawing identifier "F1", the generator identification at offset 6 telling a GRS
    // document (10) from another GRO file, as for ".gri" and ".grt". Only a regular file has a
    // kind.
    char head[1024];
    const long n = ReadHead(path, head, sizeof head);
    if (n < 0) return 0;
    for (long i = 0; i + 5 <= n; ++i)
      if (std::memcmp(head + i, "%PDF-", 5) == 0) return 19;
    if (n >= 8 && head[0] == 'F' && head[1] == '1') {
      const int genident = static_cast<unsigned char>(head[6]) | (static_cast<unsigned char>(head[7]) << 8);
      return genident == kGRS_GenIdent ? 2 : 3;
    }
  }
  if (type == 0 && TypePart(path) == ".ps") type = 12;
  if (type != 0 && type != 12) return type;
  // Image files of the other formats are those the acquisition layer can read; it lies above
  // the kernel and answers through the foreign source it installs.
  const CTM_FOREIGN_SOURCE* foreign = CTM_foreign_source();
  if (foreign && foreign->readable && foreign->readable(path)) return 16;
  return type;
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

int IO_is_conversion_current(const char* given, const char* source, const char*, const char* type) {
  if (!given || !*given || !source || !type) return 0;
  // The converted file as the path layer resolves it (a path too long for its names as given);
  // one that cannot be resolved or read is not current.
  char resolved[kPFS_PathMax];
  const char* converted = PFS_find_file(resolved, given, nullptr) ? resolved : given;
  if (LWQ_Access(converted, 4) != 0) return 0;
  // The texts are built on the C++ heap: running out leaves as kernel error 4197, the GRO
  // context and the error handlers taken on the way given back.
  return KRN_guard_allocation("iotools", __LINE__, [&]() -> int {
    const long long converted_time = IO_file_mtime(converted);
    // The administration text, read in a GRO context of its own so that a read in progress is
    // left as it was.
    std::string text;
    {
      GRO_OwnContext own;
      if (!own.number()) return 0;
      KRN_push_error_handlers(KRN_silent_error_handlers());
      try {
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
      } catch (...) {
        KRN_pop_error_handlers();
        throw;
      }
      KRN_pop_error_handlers();
    }
    if (text.empty()) return 0;
    std::string name, time, kind;
    if (!AdminValue(text, "ORGNAME", &name) || !AdminValue(text, "ORGTIME", &time) ||
        !AdminValue(text, "CNVTYPE", &kind))
      return 0;
    char* end = nullptr;
    errno = 0;
    const long long recorded = std::strtoll(time.c_str(), &end, 10);
    if (time.empty() || errno != 0 || (end && *end)) return 0;
    const long long source_time = IO_file_mtime(source);
    // The source's name in the current naming style, whatever style a write has set.
    const int style = PFS_set_name_style(0);
    const std::string source_name = qxos::AbsolutePath(source);
    PFS_set_name_style(style);
    return strcasecmp(name.c_str(), source_name.c_str()) == 0 && strcasecmp(kind.c_str(), type) == 0 &&
                   recorded == source_time && source_time < converted_time
               ? 1
               : 0;
  });
}
