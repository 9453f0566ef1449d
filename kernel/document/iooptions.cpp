/*
 * Keeps the settings that steer a load or a save in two global blocks, one for each, which the
 * setters fill by option name and the getters read back. Name tables tie an option to a block
 * member, so setting one means a table search, a check of the value's kind and a store through a
 * member pointer. Starting a load or save copies the block in use onto a stack and replaces it
 * with defaults; the pop copies the outer block back. Each initialisation therefore needs one
 * matching pop. The getters see only the block in use, so what they return changes at every
 * initialisation and pop.
 */
#include "document/iooptions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "model/quor_docobj.h"
#include "document/settings.h"

namespace {

// The member initialisers are the defaults of the options: a new load gets them by assignment of a
// fresh LoadBlock. The block is copied whole on push and pop, so its strings are duplicated, while
// the void pointers are copied as plain addresses that the block neither owns nor frees.
struct LoadBlock {
  int objMode = 0, pdbMode = 0, dbMode = 0, drwMode = 1, autoSelect = 0, autoAttr = 0;
  int lpMode = 1, layerMode = 1, showProgress = 1, cleanupInks = 0, keepRegistrationInks = 0;
  int failIfImageNotFound = 0, confirmIfImageNotFound = 1, warnColourspace = 0;
  int warnTechnicalKnockout = 0, confirmHigherVersion = 1, tryVector = 0, setJobName = 0;
  int maxFileName = 0, ignoreMissingImages = 0, useAltJobName = 0, txtMode = 0, exactSlant = 0;
  int searchMode = 0;
  double forceVSize = 0.0, forceVScale = 1.0, forceHScale = 1.0;
  std::string imgDir, imgName, outSpec, outDir, altJobName, loadPath, loadFolder;
  std::string currentFolder, secondFolder;
  // Zeroed, so active is 0 and no page selection is in force until an option sets one.
  IO_PageSelection pages{};
  int loadFlag = 1;
  void* target = nullptr;
  void* currentPage = nullptr;
  void* parent = nullptr;
  void* inkMapHook = nullptr;
  void* inkListHook = nullptr;
  int pageCounter = 0;
};

// Defaults of a save, copied whole like the load block. The flag forced is no option of its own:
// it records that a forced size was given. The two onlyUsed flags hold the opposite of the options
// that set them.
struct SaveBlock {
  int selection = 0, icon = 1, onlyUsedPaints = 0, onlyUsedInks = 0, allDefs = 0;
  int showProgress = 1, fast = 0, clipOnMargins = 1, fitMargins = 0, forced = 0, setJobName = 0;
  int maxFileName = 0, splitStrokes = 0, pfsMode = 0, printTechnical = 0;
  int warnInvisibleObjects = 1, warnInvisibleLayers = 1, warnTechnicalKnockout = 0;
  int gencodesNonprintable = 1, txtMode = 2;
  double forceVSize = 0.0, forceHSize = 0.0;
  std::string lisFile, imgDir, savePath;
  void* root = nullptr;
  void* nameHook = nullptr;
  void* nameHookUser = nullptr;
  std::vector<IO_LinkEntry> links;
  // The document the save writes: the current document when the options were initialised.
  OBJ* document = nullptr;
};

// gLoad is the block in use and is not itself on the stack. gLoadStack holds the outer blocks in
// slots 0 to gLoadDepth - 1, and the save variables below follow the same scheme.
LoadBlock gLoad;
LoadBlock gLoadStack[kIO_OptionStack];
int gLoadDepth = 0;
SaveBlock gSave;
SaveBlock gSaveStack[kIO_OptionStack];
int gSaveDepth = 0;

// A folder spec ends in the separator.
std::string FolderSpec(const char* text) {
  // Null counts as empty, and an empty folder stays empty instead of becoming "/", because the
  // getters take an empty string as not set. "img" gives "img/", and "img/" stays as it is.
  std::string s(text ? text : "");
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// Keeps the separator, so a file name can be appended directly: "/a/b/x.grs" gives "/a/b/". A path
// without a slash gives an empty string.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Carries one option value between ReadValue and the setters. The text is borrowed from the caller
// and lives on only once a setter has copied it into a block.
struct Value {
  int integer = 0;
  double number = 0.0;
  const char* text = nullptr;
};

// Reads the value by kind; a load option converts between integer and number.
bool ReadValue(int kind, const void* value, bool convert, Value* out) {
  // A null value is refused whatever the kind, so the setters never store from one.
  if (!value) return false;
  switch (kind) {
    case kIO_Integer:
      out->integer = *static_cast<const int*>(value);
      // Without conversion the number stays 0.0; the save setter refuses an integer for a number
      // option, so it does not read this field then.
      out->number = convert ? out->integer : 0.0;
      return true;
    case kIO_Number:
      out->number = *static_cast<const double*>(value);
      if (convert) {
        const double r = std::round(out->number);  // half away from zero
        // The limits are tested before the cast, since casting a double outside the int range is
        // undefined in C++. 2.5 gives 3, -2.5 gives -3 and 3e9 gives 2147483647. The lowest int is
        // written as a subtraction because 2147483648 does not fit an int literal.
        out->integer = r > 2147483647.0 ? 2147483647 : r < -2147483648.0 ? -2147483647 - 1 : static_cast<int>(r);
      }
      return true;
    case kIO_Text:
      out->text = static_cast<const char*>(value);
      return true;
    default:
      return false;
  }
}

enum Kind { kInt, kNum, kText, kAny };
// One row of the load table. A member pointer names a field without naming a block, so the same
// row serves whichever values gLoad holds at the time. Just one of the three pointers is set,
// except for QUOR_SELECT_PAGE, which has none and is handled apart.
struct LoadKey {
  const char* name;
  Kind kind;
  int LoadBlock::*integer;
  double LoadBlock::*number;
  std::string LoadBlock::*text;
};

// A new option needs a block member and a row whose kind matches the pointer filled in: the setter
// goes through that pointer without a null test for text, and takes the number pointer whenever
// the integer one is null.
const LoadKey kLoadKeys[] = {
    {"QUOR_OBJ_MODE", kInt, &LoadBlock::objMode, nullptr, nullptr},
    {"QUOR_TXT_MODE", kAny, &LoadBlock::txtMode, nullptr, nullptr},
    {"QUOR_PDB_MODE", kInt, &LoadBlock::pdbMode, nullptr, nullptr},
    {"QUOR_DB_MODE", kInt, &LoadBlock::dbMode, nullptr, nullptr},
    {"QUOR_DRW_MODE", kInt, &LoadBlock::drwMode, nullptr, nullptr},
    {"QUOR_AUTOSELECT", kInt, &LoadBlock::autoSelect, nullptr, nullptr},
    {"QUOR_LP_MODE", kInt, &LoadBlock::lpMode, nullptr, nullptr},
    {"QUOR_SELECT_PAGE", kAny, nullptr, nullptr, nullptr},
    {"QUOR_SHOW_PROGRESS", kInt, &LoadBlock::showProgress, nullptr, nullptr},
    {"QUOR_IMGDIR", kText, nullptr, nullptr, &LoadBlock::imgDir},
    {"QUOR_IMGNAME", kText, nullptr, nullptr, &LoadBlock::imgName},
    {"QUOR_OUTSPEC", kText, nullptr, nullptr, &LoadBlock::outSpec},
    {"QUOR_OUTDIR", kText, nullptr, nullptr, &LoadBlock::outDir},
    {"QUOR_AUTOATTR", kInt, &LoadBlock::autoAttr, nullptr, nullptr},
    {"QUOR_CLEANUP_INKS", kInt, &LoadBlock::cleanupInks, nullptr, nullptr},
    {"QUOR_KEEP_REGISTRATION_INKS", kInt, &LoadBlock::keepRegistrationInks, nullptr, nullptr},
    {"QUOR_FAIL_IF_IMAGE_NOT_FOUND", kInt, &LoadBlock::failIfImageNotFound, nullptr, nullptr},
    {"QUOR_CONFIRM_IF_IMAGE_NOT_FOUND", kInt, &LoadBlock::confirmIfImageNotFound, nullptr, nullptr},
    {"QUOR_WARN_WHEN_COLORSPACE_MISMATCH", kInt, &LoadBlock::warnColourspace, nullptr, nullptr},
    {"QUOR_WARN_TECHNICAL_OBJECTS_KNOCKOUT", kInt, &LoadBlock::warnTechnicalKnockout, nullptr, nullptr},
    {"QUOR_CONFIRM_IF_HIGHER_VERSION", kInt, &LoadBlock::confirmHigherVersion, nullptr, nullptr},
    {"QUOR_LAYER_MODE", kInt, &LoadBlock::layerMode, nullptr, nullptr},
    {"QUOR_TRY_VECTOR", kInt, &LoadBlock::tryVector, nullptr, nullptr},
    {"QUOR_FORCE_VSIZE", kNum, nullptr, &LoadBlock::forceVSize, nullptr},
    {"QUOR_SETJOBNAME", kInt, &LoadBlock::setJobName, nullptr, nullptr},
    {"QUOR_USEALTJOBNAME", kText, nullptr, nullptr, &LoadBlock::altJobName},
    {"QUOR_MAX_FILENAME", kInt, &LoadBlock::maxFileName, nullptr, nullptr},
    {"QUOR_FORCE_VSCALE", kNum, nullptr, &LoadBlock::forceVScale, nullptr},
    {"QUOR_FORCE_HSCALE", kNum, nullptr, &LoadBlock::forceHScale, nullptr},
    {"QUOR_IGNORE_MISSING_IMAGES", kInt, &LoadBlock::ignoreMissingImages, nullptr, nullptr},
    {"QUOR_SEARCH_MODE", kInt, &LoadBlock::searchMode, nullptr, nullptr},
    {"QUOR_CURRENT_FOLDER", kText, nullptr, nullptr, &LoadBlock::currentFolder},
    {"QUOR_SECOND_FOLDER", kText, nullptr, nullptr, &LoadBlock::secondFolder},
    {"QUOR_EXACT_SLANT", kInt, &LoadBlock::exactSlant, nullptr, nullptr},
};

// Like LoadKey, with negate for options whose stored flag has the opposite sense. Only integer
// options look at negate.
struct SaveKey {
  const char* name;
  Kind kind;
  int SaveBlock::*integer;
  double SaveBlock::*number;
  std::string SaveBlock::*text;
  bool negate;
};

// Some names, such as QUOR_IMGDIR and QUOR_TXT_MODE, are in the load table too. IO_set_setting
// tries the load options first, so a value accepted there never reaches the save block;
// IO_set_save_option has to be called to set the save's one.
const SaveKey kSaveKeys[] = {
    {"QUOR_SAVE_SELECTION", kInt, &SaveBlock::selection, nullptr, nullptr, false},
    {"QUOR_SAVE_ICON", kInt, &SaveBlock::icon, nullptr, nullptr, false},
    {"QUOR_SAVE_ALL_PAINTS", kInt, &SaveBlock::onlyUsedPaints, nullptr, nullptr, true},
    {"QUOR_SAVE_ALL_INKS", kInt, &SaveBlock::onlyUsedInks, nullptr, nullptr, true},
    {"QUOR_SAVE_ALL_DEFS", kInt, &SaveBlock::allDefs, nullptr, nullptr, false},
    {"QUOR_SHOW_PROGRESS", kInt, &SaveBlock::showProgress, nullptr, nullptr, false},
    {"QUOR_SAVE_FAST", kInt, &SaveBlock::fast, nullptr, nullptr, false},
    {"QUOR_CLIP_ON_MARGINS", kInt, &SaveBlock::clipOnMargins, nullptr, nullptr, false},
    {"QUOR_FIT_MARGINS", kInt, &SaveBlock::fitMargins, nullptr, nullptr, false},
    {"QUOR_FORCE_VSIZE", kNum, nullptr, &SaveBlock::forceVSize, nullptr, false},
    {"QUOR_FORCE_HSIZE", kNum, nullptr, &SaveBlock::forceHSize, nullptr, false},
    {"QUOR_SETJOBNAME", kInt, &SaveBlock::setJobName, nullptr, nullptr, false},
    {"QUOR_LIS_FILE", kText, nullptr, nullptr, &SaveBlock::lisFile, false},
    {"QUOR_IMGDIR", kText, nullptr, nullptr, &SaveBlock::imgDir, false},
    {"QUOR_MAX_FILENAME", kInt, &SaveBlock::maxFileName, nullptr, nullptr, false},
    {"QUOR_SPLIT_CONTOURIZED_STROKES", kInt, &SaveBlock::splitStrokes, nullptr, nullptr, false},
    {"QUOR_PFS_MODE", kInt, &SaveBlock::pfsMode, nullptr, nullptr, false},
    {"QUOR_PRINT_TECHNICAL", kInt, &SaveBlock::printTechnical, nullptr, nullptr, false},
    {"QUOR_WARN_INVISIBLE_OBJECTS", kInt, &SaveBlock::warnInvisibleObjects, nullptr, nullptr, false},
    {"QUOR_WARN_INVISIBLE_LAYERS", kInt, &SaveBlock::warnInvisibleLayers, nullptr, nullptr, false},
    {"QUOR_WARN_TECHNICAL_OBJECTS_KNOCKOUT", kInt, &SaveBlock::warnTechnicalKnockout, nullptr, nullptr, false},
    {"QUOR_GENCODES_NONPRINTABLE_LAYERS", kInt, &SaveBlock::gencodesNonprintable, nullptr, nullptr, false},
    {"QUOR_TXT_MODE", kInt, &SaveBlock::txtMode, nullptr, nullptr, false},
};

// Rejects a null key here, before strcmp in the table search would read it.
bool HasPrefix(const char* key) { return key && std::strncmp(key, "QUOR_", 5) == 0; }

}  // namespace

// Saves a copy and leaves the block in use as it was; only IO_init_load_options goes on to reset
// it. The depth is tested before the write: at depth 8 the index would lie one past the last slot,
// 7.
void IO_push_load_options() {
  if (gLoadDepth >= kIO_OptionStack) LWQ_Raise("iotools", 460, kLWQ_ErrorAssertion);
  gLoadStack[gLoadDepth++] = gLoad;
}
void IO_pop_load_options() {
  if (gLoadDepth <= 0) LWQ_Raise("iotools", 467, kLWQ_ErrorAssertion);
  // The depth goes down first, because it names the next free slot: at depth 3 the block saved
  // last is in slot 2. Whatever was set since the push is overwritten.
  gLoad = gLoadStack[--gLoadDepth];
}
void IO_push_save_options() {
  if (gSaveDepth >= kIO_OptionStack) LWQ_Raise("iotools", 2905, kLWQ_ErrorAssertion);
  gSaveStack[gSaveDepth++] = gSave;
}
void IO_pop_save_options() {
  if (gSaveDepth <= 0) LWQ_Raise("iotools", 2912, kLWQ_ErrorAssertion);
  gSave = gSaveStack[--gSaveDepth];
}
// The reference is to a member of the global block, so after an initialisation or a pop it shows
// another table. References to single entries do not survive that.
std::vector<IO_LinkEntry>& IO_save_link_table() { return gSave.links; }
int IO_load_options_depth() { return gLoadDepth; }
int IO_save_options_depth() { return gSaveDepth; }

// The push has to come first: resetting before it would save the defaults and lose the outer
// load's options. When the stack is full the push raises and the block in use keeps its values.
void IO_init_load_options() {
  IO_push_load_options();
  gLoad = LoadBlock();
}
void IO_init_save_options() {
  IO_push_save_options();
  // The reset replaces the whole block, document included, so the document can only be stored
  // after it.
  IO_reset_save_options();
  // Only a save's own block names its document: the outermost block outlives documents.
  gSave.document = KRN_current_document();
}
// Also drops the links, the paths, the root, the name hook and the document. With the document
// null, SaveDocument answers with the current document until a new initialisation.
void IO_reset_save_options() {
  gSave = SaveBlock();
  // This default is not fixed: it follows the host import setting at the moment of the reset, in
  // place of the 0 in SaveBlock.
  gSave.warnTechnicalKnockout = IO_get_host_import();
}

// Turns a list such as "3-5,8" into ranges: first holds 3 and 8, last holds 5 and 8, count is 2
// and total is 3 + 1 = 4. The record is overwritten, not added to, and is returned for
// convenience; a null record comes back as null.
IO_PageSelection* IO_parse_page_selection(IO_PageSelection* record, const char* text) {
  if (!record) return record;
  std::memset(record, 0, sizeof *record);
  // Null, "*" and "0" leave the record zeroed, and with active 0 it means no selection.
  if (!text || std::strcmp(text, "*") == 0 || std::strcmp(text, "0") == 0) return record;
  std::string all(text);
  // Only the first 255 characters are read; a longer list is cut there, even in the middle of a
  // number.
  if (all.size() > 255) all.resize(255);
  size_t at = 0;
  // The arrays have room for kIO_PageRanges ranges; those after the hundredth are ignored.
  while (record->count < kIO_PageRanges) {
    const size_t comma = all.find(',', at);
    std::string piece = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // An opening bracket is removed because atoi would read 0 from it. A closing one needs no
    // care, as atoi stops at it: "(2-4)" gives 2 to 4.
    if (!piece.empty() && piece[0] == '(') piece.erase(0, 1);
    size_t split = piece.find('-');
    // A dot separates a range only when the piece has no hyphen, so "2.4" means pages 2 to 4.
    if (split == std::string::npos) split = piece.find('.');
    // Without a separator split is npos, so the substring is the whole piece and the page is both
    // first and last of its range.
    const int32_t first = static_cast<int32_t>(std::atoi(piece.substr(0, split).c_str()));
    const int32_t last =
        split == std::string::npos ? first : static_cast<int32_t>(std::atoi(piece.substr(split + 1).c_str()));
    record->first[record->count] = first;
    record->last[record->count] = last;
    // Both ends count, hence the 1: pages 3 to 5 add 3.
    record->total += last - first + 1;
    ++record->count;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  record->active = 1;
  return record;
}

IO_PageSelection* IO_page_selection_for_page(IO_PageSelection* record, int32_t page) {
  // A page of 0 or less leaves the record untouched rather than clearing it, so a caller that
  // wants no selection in that case has to pass a zeroed record, as IO_set_load_option does.
  if (!record || page <= 0) return record;
  std::memset(record, 0, sizeof *record);
  record->active = 1;
  record->count = 1;
  record->first[0] = record->last[0] = page;
  record->total = 1;
  return record;
}

// Looks the key up by exact, case-sensitive name and stores the value in the block in use. A
// return of 1 covers a missing prefix, an unknown name, a null value and a kind the option does
// not take; the block is then unchanged.
int IO_set_load_option(const char* key, int kind, const void* value) {
  if (!HasPrefix(key)) return 1;
  for (const LoadKey& k : kLoadKeys) {
    if (std::strcmp(k.name, key) != 0) continue;
    Value v;
    if (!ReadValue(kind, value, true, &v)) return 1;
    // Handled before the switch because the option fills a record, not a single member: an integer
    // selects one page, a text is parsed as a list.
    if (std::strcmp(key, "QUOR_SELECT_PAGE") == 0) {
      IO_PageSelection s{};
      if (kind == kIO_Integer)
        IO_page_selection_for_page(&s, v.integer);
      else if (kind == kIO_Text)
        IO_parse_page_selection(&s, v.text);
      // Only an active selection is stored. "*", "0" or page 0 therefore leave an earlier
      // selection of this block in place, and the call still returns 0.
      if (s.active) gLoad.pages = s;
      return 0;
    }
    switch (k.kind) {
      case kAny:
        // Accepted in any kind; a number is kept (the text mode of the builder).
        if (k.integer && kind != kIO_Text) gLoad.*k.integer = v.integer;
        return 0;
      case kInt:
      // Integer and number options take either kind, since ReadValue has filled both fields: 2.5
      // given to an integer option stores 3, and the integer 2 given to a number option stores
      // 2.0.
      case kNum:
        if (kind == kIO_Text) return 1;
        if (k.integer)
          gLoad.*k.integer = v.integer;
        else
          gLoad.*k.number = v.number;
        return 0;
      case kText:
        if (kind != kIO_Text) return 1;
        // These four are folders that names are appended to, so they get their closing separator
        // here; the other texts are stored as given.
        if (std::strcmp(key, "QUOR_IMGDIR") == 0 || std::strcmp(key, "QUOR_OUTDIR") == 0 ||
            std::strcmp(key, "QUOR_CURRENT_FOLDER") == 0 || std::strcmp(key, "QUOR_SECOND_FOLDER") == 0) {
          gLoad.*k.text = FolderSpec(v.text);
        } else {
          gLoad.*k.text = v.text;
        }
        // The output folder follows the specification: "/out/job.ps" sets it to "/out/". Of
        // QUOR_OUTDIR and QUOR_OUTSPEC the one set last decides, and a specification without a
        // slash empties the folder, so that IO_get_output_folder falls back to the load folder.
        if (std::strcmp(key, "QUOR_OUTSPEC") == 0) gLoad.outDir = FolderOf(gLoad.outSpec);
        // A flag of its own tells a name that was set, even an empty one, from none; it stays set
        // for the life of the block.
        if (std::strcmp(key, "QUOR_USEALTJOBNAME") == 0) gLoad.useAltJobName = 1;
        return 0;
    }
  }
  return 1;
}

// Stricter than the load setter: the kind has to match exactly, so an integer given for
// QUOR_FORCE_VSIZE returns 1 and stores nothing.
int IO_set_save_option(const char* key, int kind, const void* value) {
  if (!HasPrefix(key)) return 1;
  for (const SaveKey& k : kSaveKeys) {
    if (std::strcmp(k.name, key) != 0) continue;
    Value v;
    if (!ReadValue(kind, value, false, &v)) return 1;
    switch (k.kind) {
      case kInt:
        if (kind != kIO_Integer) return 1;
        // Any non-zero value negates to 0: QUOR_SAVE_ALL_INKS with 5 stores 0 in onlyUsedInks, and
        // with 0 it stores 1.
        gSave.*k.integer = k.negate ? (v.integer == 0 ? 1 : 0) : v.integer;
        return 0;
      case kNum:
        if (kind != kIO_Number) return 1;
        gSave.*k.number = v.number;
        // Either size switches the forcing on, and the one not given stays 0.0 in what
        // IO_get_forced_size reports.
        gSave.forced = 1;
        return 0;
      case kText:
        if (kind != kIO_Text) return 1;
        // Stored as given: unlike the load's folder options, QUOR_IMGDIR of a save gets no
        // separator added.
        gSave.*k.text = v.text;
        return 0;
      case kAny:
        return 0;
    }
  }
  return 1;
}

int IO_get_obj_mode() { return gLoad.objMode; }
int IO_get_txt_mode() { return gLoad.txtMode; }
int IO_get_exact_slant() { return gLoad.exactSlant; }
int IO_is_obj_mode_4() { return gLoad.objMode == 4; }
int IO_get_pdb_mode() { return gLoad.pdbMode; }
int IO_get_db_mode() { return gLoad.dbMode; }
int IO_get_drw_mode() { return gLoad.drwMode; }
int IO_get_autoselect() { return gLoad.autoSelect; }
int IO_get_lp_mode() { return gLoad.lpMode; }
// Reduces the stored value to 0 or 1; negative values count as off.
int IO_search_mode() { return gLoad.searchMode > 0 ? 1 : 0; }
// As with the other text getters, the pointer leads into the block in use. Setting the option
// again, an initialisation or a pop can invalidate it, so copy the text if it must outlast them.
const char* IO_current_folder() { return gLoad.currentFolder.c_str(); }
const char* IO_second_folder() { return gLoad.secondFolder.c_str(); }
int IO_get_layer_mode() { return gLoad.layerMode; }
int IO_get_load_show_progress() { return gLoad.showProgress; }
int IO_get_cleanup_inks() { return gLoad.cleanupInks; }
// Changes only the block in use, so a value set during a nested load goes with that load's pop.
void IO_set_cleanup_inks(int mode) { gLoad.cleanupInks = mode; }
namespace {
// These two stand outside the option blocks: neither an initialisation nor a pop resets or
// restores them, so a change lasts until the next set.
int gOutputResolution = 500;
int gPaletteKind = 1;
}  // namespace
int IO_get_output_resolution() { return gOutputResolution; }
void IO_set_output_resolution(int resolution) { gOutputResolution = resolution; }
int IO_get_palette_kind() { return gPaletteKind; }
// Every value other than 2 becomes 1, so a reader has only two cases to handle.
void IO_set_palette_kind(int kind) { gPaletteKind = kind == 2 ? 2 : 1; }
int IO_get_keep_registration_inks() { return gLoad.keepRegistrationInks; }
int IO_get_confirm_if_image_not_found() { return gLoad.confirmIfImageNotFound; }
int IO_get_fail_if_image_not_found() { return gLoad.failIfImageNotFound; }
int IO_get_ignore_missing_images() { return gLoad.ignoreMissingImages; }
int IO_get_load_setjobname() { return gLoad.setJobName; }
int IO_get_load_max_filename() { return gLoad.maxFileName; }
const char* IO_get_alt_jobname() { return gLoad.useAltJobName ? gLoad.altJobName.c_str() : nullptr; }
int IO_get_load_flag() { return gLoad.loadFlag; }
const IO_PageSelection* IO_get_page_selection() { return &gLoad.pages; }
void IO_set_load_path(const char* path) {
  // Null clears the path and with it the folder. The folder is derived here and nowhere else, so
  // the two stay in step only through this setter.
  gLoad.loadPath = path ? path : "";
  gLoad.loadFolder = FolderOf(gLoad.loadPath);
}
const char* IO_get_load_path() { return gLoad.loadPath.c_str(); }
const char* IO_get_load_folder() { return gLoad.loadFolder.c_str(); }
void IO_set_target_document(void* document) { gLoad.target = document; }
void* IO_get_target_document() { return gLoad.target; }
void IO_set_current_page(void* page) { gLoad.currentPage = page; }
void* IO_get_current_page() { return gLoad.currentPage; }
void IO_set_parent_object(void* object) { gLoad.parent = object; }
void* IO_get_parent_object() { return gLoad.parent; }
// The target counts as a document being loaded only in object mode 0; in the other modes the
// answer is null even when a target is set.
void* IO_get_loading_document() { return gLoad.objMode == 0 ? gLoad.target : nullptr; }
// Answers 0 when no load has its options on the stack, whatever the outermost block holds;
// IO_mismatch_report_level returns the stored value in both cases.
int IO_get_colour_warning() { return gLoadDepth > 0 ? gLoad.warnColourspace : 0; }
int IO_mismatch_report_level() { return gLoad.warnColourspace; }
const char* IO_get_load_image_folder() { return gLoad.imgDir.c_str(); }
const char* IO_get_image_folder() {
  // The most specific setting wins: the image folder, then the output folder, then the folder of
  // the loaded path. With only the path "/in/job.grs" set, the answer is "/in/".
  if (!gLoad.imgDir.empty()) return gLoad.imgDir.c_str();
  if (!gLoad.outDir.empty()) return gLoad.outDir.c_str();
  return gLoad.loadFolder.c_str();
}
int IO_get_image_name(const char** name) {
  if (!gLoad.imgName.empty()) {
    if (name) *name = gLoad.imgName.c_str();
    return 1;
  }
  // The name is written in this case too, so a caller may use it after a return of 0. A null
  // argument just asks whether an image name is set.
  if (name) *name = IO_get_output_spec();
  return 0;
}
const char* IO_get_output_folder() { return !gLoad.outDir.empty() ? gLoad.outDir.c_str() : gLoad.loadFolder.c_str(); }
const char* IO_get_load_output_spec() { return gLoad.outSpec.c_str(); }
const char* IO_get_output_spec() { return !gLoad.outSpec.empty() ? gLoad.outSpec.c_str() : gLoad.loadPath.c_str(); }
// The hooks belong to the block, so a nested load starts without them and the outer load has its
// own back after the pop.
void IO_set_ink_map_hook(void* hook) { gLoad.inkMapHook = hook; }
int IO_has_ink_map_hook() { return gLoad.inkMapHook != nullptr; }
void* IO_get_ink_map_hook() { return gLoad.inkMapHook; }
void IO_set_load_ink_list_hook(void* hook) { gLoad.inkListHook = hook; }
void* IO_get_load_ink_list_hook() { return gLoad.inkListHook; }

int IO_get_save_selection() { return gSave.selection; }
int IO_get_save_icon() { return gSave.icon; }
int IO_get_only_used_paints() { return gSave.onlyUsedPaints; }
int IO_get_only_used_inks() { return gSave.onlyUsedInks; }
int IO_get_save_all_defs() { return gSave.allDefs; }
int IO_get_save_show_progress() { return gSave.showProgress; }
int IO_get_save_fast() { return gSave.fast; }
int IO_get_clip_on_margins() { return gSave.clipOnMargins; }
int IO_get_fit_margins() { return gSave.fitMargins; }
int IO_get_forced_size(double* height, double* width) {
  // With nothing forced the caller's variables are left untouched, so they need a value of their
  // own beforehand.
  if (!gSave.forced) return 0;
  if (height) *height = gSave.forceVSize;
  if (width) *width = gSave.forceHSize;
  return 1;
}
int IO_get_save_setjobname() { return gSave.setJobName; }
const char* IO_get_lis_file() { return gSave.lisFile.c_str(); }
const char* IO_get_save_image_folder() { return gSave.imgDir.c_str(); }
int IO_get_save_max_filename() { return gSave.maxFileName; }
int IO_get_pfs_mode() { return gSave.pfsMode; }
int IO_pfs_mode_is_table() { return gSave.pfsMode == 2; }
int IO_get_print_technical() { return gSave.printTechnical; }
int IO_get_gencodes_nonprintable_layers() { return gSave.gencodesNonprintable; }
void IO_set_save_path(const char* path) { gSave.savePath = path ? path : ""; }
const char* IO_get_save_path() { return gSave.savePath.c_str(); }
void IO_set_save_root(void* pageOrGroup) { gSave.root = pageOrGroup; }
void* IO_get_save_root_raw() { return gSave.root; }
namespace {
// The save's document; the current one for a block no initialisation set up.
OBJ* SaveDocument() { return gSave.document ? gSave.document : KRN_current_document(); }
}  // namespace

void* IO_get_save_document() { return SaveDocument(); }
void* IO_get_save_root() {
  // A root set by the caller wins; the fallback is looked up on each call and so follows a change
  // of the current page.
  if (gSave.root) return gSave.root;
  OBJ* doc = SaveDocument();
  return doc ? DOC_get_current_page(doc) : nullptr;
}
int IO_get_save_page_count() {
  // Any non-zero selection mode counts as one page, without looking at the document.
  if (gSave.selection != 0) return 1;
  OBJ* doc = SaveDocument();
  return doc ? DOC_page_count(doc) : 0;
}
void IO_set_name_hook(void* hook) { gSave.nameHook = hook; }
void* IO_get_name_hook() { return gSave.nameHook; }
void IO_set_name_hook_user(void* user) { gSave.nameHookUser = user; }
void* IO_get_name_hook_user() { return gSave.nameHookUser; }
