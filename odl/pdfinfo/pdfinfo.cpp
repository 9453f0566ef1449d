// The document-information module: start-up, settings, trace, the three caches and the
// clearing of their records.
#include "pdfinfo.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "ftd/ftd_core.h"
#include "pdflib/pdflib_start.h"
#include "reuse/reuse_env.h"
#include "reuse/reuse_utf8.h"
#include "tools/krnexit.h"

namespace {

// Guards the start-up: PDFINFO_Init sets it and PDFINFO_ExitHandler clears it, so start and stop
// can alternate within one process.
bool gInitialised = false;
bool gUseFtd = false;
bool gTimings = false;
// Holds the variable's value only while gTraceRead is true, so read it through PDFINFO_TraceLevel.
int gTraceLevel = 0;
bool gTraceRead = false;
// Adjustable at run time and at least 1, unlike the two fixed capacities below.
std::int32_t gThumbnailCapacity = 4;
constexpr int kHeaderCapacity = 64;
constexpr int kPreviewCapacity = 4;

// The module's caches live as long as the process and are never destroyed: the kernel's exit
// flushes them, and a host may close the kernel from its own static objects' destructors, which
// run after the destructors of statics made later (these are made at the first use, after the
// host's objects), so destroyed containers would be used after their release.
template <class T>
T& Lasting() {
  // One object per type T, not per caller: two accessors asking for the same T would share it, so
  // each cache needs an entry type of its own.
  static T* object = new T();
  return *object;
}

// The detection core of PDFINFO_USE_FTD, owned by the module.
std::unique_ptr<FTD_TCore>& FtdCore() { return Lasting<std::unique_ptr<FTD_TCore>>(); }

// The entry has no destructor that frees the record's buffers: PDFINFO_ClearDocInfo must run
// before a node is dropped, or they leak.
struct HeaderEntry {
  std::string name;
  // Modification time taken before the read; 0 when the file could not be examined.
  std::int32_t stamp = 0;
  // Whether the information holds what the walk over the pages gives (the page-geometry and
  // page-ink tables, the pages' colorants); a document-level read leaves them for the first
  // caller that asks for them.
  bool pages = false;
  // Value-initialised, so a first read starts from null pointers and zero counts.
  PDFINFO_DocInfo info{};
};
// Keyed by path and page together; its buffers need PDFINFO_ClearPreview before the node goes.
struct PreviewEntry {
  std::string name;
  std::int32_t page = 0;
  std::int32_t stamp = 0;
  PDFINFO_Preview preview{};
};
struct ThumbnailEntry {
  std::string name;
  // The 1-based position PDFINFO_PageIndex resolved, not the caller's selector, so different
  // selectors for one page share an entry.
  std::int32_t page = 0;
  std::int32_t stamp = 0;
  PDFINFO_Thumbnail thumbnail{};
};

// Most recently used first; nodes stay where they are, so handed-out records stay valid.
std::list<HeaderEntry>& Headers() { return Lasting<std::list<HeaderEntry>>(); }
std::list<PreviewEntry>& Previews() { return Lasting<std::list<PreviewEntry>>(); }
std::list<ThumbnailEntry>& Thumbnails() { return Lasting<std::list<ThumbnailEntry>>(); }

// On for a non-zero leading decimal number: "1" and "-1" are on; "0", "yes", an empty value and an
// unset variable are off.
bool EnvOn(const char* name) {
  const char* v = getenv_utf8(name);
  return v && std::strtol(v, nullptr, 10) != 0;
}

// Adapts the flush to the exit-handler signature; the argument is the 0 given at registration.
void ExitHandlerProc(std::intptr_t) { PDFINFO_ExitHandler(); }

// Ignores letter case, so spellings of a path that differ only in case find the same entry.
bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// Rereads the switches at once but only marks the trace level as unread; the next trace call
// fetches it. No detection core is made or dropped here: PDFINFO_FtdCore makes a missing one on
// demand.
void PDFINFO_ReadSettings() {
  gUseFtd = EnvOn("PDFINFO_USE_FTD");
  gTimings = EnvOn("PDFINFO_TIMINGS");
  gTraceRead = false;
  gTraceLevel = 0;
}

void PDFINFO_Init() {
  if (gInitialised) return;
  // Set before the work below, so a nested call returns at once instead of starting everything
  // twice.
  gInitialised = true;
  (void)PDFLIB_Start();
  KRN_add_exit_handler(ExitHandlerProc, 0, 10);
  PDFINFO_InstallDisplayImages();
  gUseFtd = EnvOn("PDFINFO_USE_FTD");
  if (gUseFtd) {
    try {
      FtdCore() = std::make_unique<FTD_TCore>();
    } catch (...) {
      // No file-type plug-ins: the information is read from the PDF itself.
      FtdCore().reset();
    }
  }
  gTimings = EnvOn("PDFINFO_TIMINGS");
}

bool PDFINFO_UseFtd() { return gUseFtd; }
bool PDFINFO_Timings() { return gTimings; }
// Retries the creation at each call while the setting is on and no core exists, so a failure in
// PDFINFO_Init is not final. The caller gets a borrowed pointer, null without a core, which ends
// with PDFINFO_ExitHandler.
FTD_TCore* PDFINFO_FtdCore() {
  if (gUseFtd && !FtdCore()) {
    try {
      FtdCore() = std::make_unique<FTD_TCore>();
    } catch (...) {
    }
  }
  return FtdCore().get();
}

const char* PDFINFO_ExitHandler() {
  // The core goes first, then the cached records, and the PDF library stops last. Records handed
  // out earlier are invalid afterwards.
  if (gUseFtd && FtdCore()) FtdCore().reset();
  PDFINFO_FlushAll();
  // The kernel drops its exit handlers once they ran, and the library's start is undone here:
  // the next PDFINFO_Init (after the kernel opened again) starts both again.
  gInitialised = false;
  return PDFLIB_Stop();
}

int PDFINFO_Trace(const char* format, ...) {
  // Arguments are evaluated by the caller even when tracing is off; only the formatting is
  // skipped.
  if (PDFINFO_TraceLevel() == 0) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vprintf(format, args);
  va_end(args);
  // Flushed per message, so the trace is complete up to the last call if the process ends
  // abruptly.
  std::fflush(stdout);
  return n < 0 ? 0 : n;
}

// The level of PDFEXT_TRACE, read on first use after the settings were read.
int PDFINFO_TraceLevel() {
  if (!gTraceRead) {
    gTraceRead = true;
    const char* v = getenv_utf8("PDFEXT_TRACE");
    gTraceLevel = v ? static_cast<int>(std::strtol(v, nullptr, 10)) : 0;
  }
  return gTraceLevel;
}

std::int32_t PDFINFO_FileStamp(const char* path) {
  struct stat st {};
  // A null path or failed stat gives 0. The caches reread only when the stored stamp is smaller
  // than the new one, so a file that has vanished since its read is still answered from its entry.
  if (!path || utf8_stat(path, &st) != 0) return 0;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(st.st_mtime));
}

// ------------------------------------------------------------------------ clearing
void PDFINFO_ClearDocInfo(PDFINFO_DocInfo* info) {
  // Frees what the record owns and nulls each pointer, so clearing twice is harmless and the
  // record can be refilled in place.
  if (!info) return;
  if (info->inkCount > 0) info->inkCount = 0;
  std::free(info->inks);
  info->inks = nullptr;
  if (info->pageCount > 0) info->pageCount = 0;
  std::free(info->pageNumbers);
  info->pageNumbers = nullptr;
  std::free(info->xmpText);
  info->xmpText = nullptr;
  if (info->settings) NVL_free(&info->settings);
  info->settings = nullptr;
  std::free(info->referencePoints);
  info->referencePoints = nullptr;
  info->referencePointCount = 0;
  // The two page tables are shared by reference count: this gives up only the record's hold, and a
  // placed file that retained them in PDFEXT_ReadDocInfo keeps its own.
  if (info->pageInks) PRT_release_ink_table(&info->pageInks);
  if (info->pageGeometries) PRT_release_geometry_table(&info->pageGeometries);
  info->pageInks = nullptr;
  info->pageGeometries = nullptr;
}

// Keeps count and array in step: either a positive count with an array of that size, or 0 with
// null, also when the allocation fails. The new numbers are uninitialised, so the caller must fill
// them.
void PDFINFO_SetPageCount(PDFINFO_DocInfo* info, std::int32_t pages) {
  std::free(info->pageNumbers);
  info->pageNumbers = nullptr;
  info->pageCount = pages > 0 ? pages : 0;
  if (info->pageCount == 0) return;
  info->pageNumbers = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * static_cast<std::size_t>(pages)));
  if (!info->pageNumbers) info->pageCount = 0;
}

void PDFINFO_ClearPreview(PDFINFO_Preview* preview) {
  if (!preview) return;
  // Taken by reference to the pointer, so the null lands in the record and not in a copy.
  for (char*& name : preview->channelNames) {
    std::free(name);
    name = nullptr;
  }
  std::free(preview->pixels);
  std::free(preview->alpha);
  preview->pixels = nullptr;
  preview->alpha = nullptr;
  preview->valid = 0;
}

void PDFINFO_ClearThumbnail(PDFINFO_Thumbnail* thumbnail) {
  if (!thumbnail) return;
  thumbnail->valid = 0;
  std::free(thumbnail->pixels);
  thumbnail->pixels = nullptr;
}

// Copies bytes between the table's geometry type and the module's, so both must keep the same
// layout. A null entry gives an all-zero geometry.
PDFINFO_PageGeometry PDFINFO_EntryGeometry(const PDFINFO_PageGeometryRange* entry) {
  PDFINFO_PageGeometry g{};
  if (entry) std::memcpy(&g, &entry->geometry, sizeof g);
  return g;
}

// The reverse copy, sized by the table's type. The page bounds are 0-based, which is why lookups
// by a 1-based position subtract 1.
PDFINFO_PageGeometryRange* PDFINFO_AddGeometryRange(PAGES* table, std::int32_t first, std::int32_t last,
                                                    const PDFINFO_PageGeometry& geometry) {
  PAGE_GEOMETRY g;
  std::memcpy(&g, &geometry, sizeof g);
  return PRT_add_geometry_range(table, first, last, &g);
}

// -------------------------------------------------------------------------- header cache
namespace {

// Reads the entry's information at the level asked for (the whole of it with the pages).
void ReadHeader(HeaderEntry& entry, const char* name, bool pages) {
  if (pages)
    PDFINFO_ReadFile(name, 0, &entry.info, nullptr, nullptr);
  else
    PDFINFO_ReadDocumentHeader(name, &entry.info);
  // Information read from the job metadata or by the detection core has no walk to add.
  entry.pages = pages || PDFINFO_UseFtd() || entry.info.kind != PDFINFO_KIND_PDF || !entry.info.valid ||
                entry.info.pageGeometries != nullptr;
}

// Answers a cached record, refreshed in place when it is stale or lacks the pages asked for, else
// reads a new one. The result is never null; a failed read shows in its valid field and stays
// cached too. A refresh keeps the record's address but frees its arrays, so don't hold inner
// pointers across another call for the same path.
PDFINFO_DocInfo* GetHeader(const char* path, bool pages) {
  const char* name = path ? path : "";
  // Taken before reading: a file changed during the read shows a later stamp next time and is read
  // again.
  const std::int32_t stamp = PDFINFO_FileStamp(name);
  auto& list = Headers();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!SameName(it->name, name)) continue;
    // A record with pages also serves document-level callers, but not the reverse: after a
    // document-level read, the first request for pages reads the file again.
    if (it->stamp < stamp || (pages && !it->pages)) {
      // Must precede the read, which fills the same record and would otherwise overwrite pointers
      // still owning memory.
      PDFINFO_ClearDocInfo(&it->info);
      ReadHeader(*it, name, pages);
      it->stamp = stamp;
    }
    // Relinks the node without copying it, so the record keeps its address while becoming the most
    // recent.
    list.splice(list.begin(), list, it);
    return &list.front().info;
  }
  // With 64 entries held, a 65th path first drops the least recently used one. Pointers into that
  // record die here, including those PDFEXT_CopyDocInfo copied into a caller's block.
  if (static_cast<int>(list.size()) >= kHeaderCapacity) {
    HeaderEntry& last = list.back();
    PDFINFO_Trace("Flush HeaderInfo %s\n", last.name.c_str());
    PDFINFO_ClearDocInfo(&last.info);
    list.pop_back();
  }
  PDFINFO_Trace("Read HeaderInfo %s\n", name);
  // The node is made first and the file read straight into it, so the owning raw pointers are
  // never copied between records.
  list.emplace_front();
  HeaderEntry& entry = list.front();
  ReadHeader(entry, name, pages);
  entry.name = name;
  entry.stamp = stamp;
  return &entry.info;
}

}  // namespace

PDFINFO_DocInfo* PDFINFO_GetHeader(const char* path) { return GetHeader(path, true); }

PDFINFO_DocInfo* PDFINFO_GetDocumentHeader(const char* path) { return GetHeader(path, false); }

// Turns an invalid record into null and 0. The info argument may be null when only the verdict
// matters.
int PDFINFO_GetDocumentHeaderChecked(const char* path, PDFINFO_DocInfo** info) {
  PDFINFO_DocInfo* got = PDFINFO_GetDocumentHeader(path);
  const bool ok = got && got->valid;
  if (info) *info = ok ? got : nullptr;
  return ok ? 1 : 0;
}

int PDFINFO_GetHeaderChecked(const char* path, PDFINFO_DocInfo** info) {
  PDFINFO_DocInfo* got = PDFINFO_GetHeader(path);
  const bool ok = got && got->valid;
  if (info) *info = ok ? got : nullptr;
  return ok ? 1 : 0;
}

// ------------------------------------------------------------------------- preview cache
PDFINFO_Preview* PDFINFO_GetPreview(const char* path, std::int32_t page) {
  // Works as the header cache does, but the key includes the page, used exactly as given: no
  // selector is resolved here.
  const char* name = path ? path : "";
  const std::int32_t stamp = PDFINFO_FileStamp(name);
  auto& list = Previews();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->page != page || !SameName(it->name, name)) continue;
    if (it->stamp < stamp) {
      PDFINFO_ClearPreview(&it->preview);
      PDFINFO_ReadFile(name, page, nullptr, &it->preview, nullptr);
      it->stamp = stamp;
    }
    list.splice(list.begin(), list, it);
    return &list.front().preview;
  }
  if (static_cast<int>(list.size()) >= kPreviewCapacity) {
    PreviewEntry& last = list.back();
    PDFINFO_Trace("Flush PreviewImage %s #%d\n", last.name.c_str(), last.page);
    PDFINFO_ClearPreview(&last.preview);
    list.pop_back();
  }
  PDFINFO_Trace("Read PreviewImage %s #%d\n", name, page);
  list.emplace_front();
  PreviewEntry& entry = list.front();
  PDFINFO_ReadFile(name, page, nullptr, &entry.preview, nullptr);
  entry.name = name;
  entry.page = page;
  entry.stamp = stamp;
  return &entry.preview;
}

int PDFINFO_GetPreviewChecked(const char* path, std::int32_t page, PDFINFO_Preview** preview) {
  PDFINFO_Preview* got = PDFINFO_GetPreview(path, page);
  const bool ok = got && got->valid;
  if (preview) *preview = ok ? got : nullptr;
  return ok ? 1 : 0;
}

// ----------------------------------------------------------------------- thumbnail cache
std::int32_t PDFINFO_PageIndex(const char* path, std::int32_t selector) {
  PDFINFO_DocInfo* info = nullptr;
  // Needs the page-level header, so a thumbnail request can upgrade a document-level entry.
  if (!PDFINFO_GetHeaderChecked(path, &info)) return 0;
  // A positive selector is a physical position, 0 the first page, and a negative one a printed
  // page number. With page numbers 5, 6, 7: 2 gives 2, 0 gives 1, -6 gives 2, and 4 or -9 gives 0,
  // meaning no such page.
  if (selector > 0) return selector <= info->pageCount ? selector : 0;
  if (selector == 0) return info->pageCount > 0 ? 1 : 0;
  if (!info->pageNumbers) return 0;
  // The first match wins when a printed number repeats. The selector is widened to 64 bits before
  // negation because the smallest 32-bit value has no positive counterpart.
  for (std::int32_t i = 0; i < info->pageCount; ++i)
    if (info->pageNumbers[i] == -static_cast<std::int64_t>(selector)) return i + 1;
  return 0;
}

PDFINFO_Thumbnail* PDFINFO_GetThumbnail(const char* path, std::int32_t selector) {
  const char* name = path ? path : "";
  const std::int32_t page = PDFINFO_PageIndex(name, selector);
  // The only null answer; a failed read still yields a record, marked by its valid field.
  if (page == 0) return nullptr;
  const std::int32_t stamp = PDFINFO_FileStamp(name);
  auto& list = Thumbnails();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->page != page || !SameName(it->name, name)) continue;
    if (it->stamp < stamp) {
      PDFINFO_ClearThumbnail(&it->thumbnail);
      PDFINFO_ReadFile(name, page, nullptr, nullptr, &it->thumbnail);
      it->stamp = stamp;
    }
    list.splice(list.begin(), list, it);
    return &list.front().thumbnail;
  }
  // A loop, because the capacity may have been lowered since: with 4 held and a capacity of 2,
  // three are dropped so that the new one makes 2.
  while (!list.empty() && static_cast<std::int32_t>(list.size()) >= gThumbnailCapacity) {
    ThumbnailEntry& last = list.back();
    PDFINFO_Trace("Flush Thumbnail %s #%d\n", last.name.c_str(), last.page);
    PDFINFO_ClearThumbnail(&last.thumbnail);
    list.pop_back();
  }
  PDFINFO_Trace("Read Thumbnail %s #%d\n", name, page);
  list.emplace_front();
  ThumbnailEntry& entry = list.front();
  PDFINFO_ReadFile(name, page, nullptr, nullptr, &entry.thumbnail);
  entry.name = name;
  entry.page = page;
  entry.stamp = stamp;
  return &entry.thumbnail;
}

// Converts the cached record itself, so later hits find format 4 and return at once. Formats 1 and
// 3 are one grey byte or three RGB bytes a pixel; anything else, or a failed allocation, returns
// false and leaves the record as it was.
bool PDFINFO_ThumbnailToARGB(PDFINFO_Thumbnail* t) {
  if (t->format == 4) return t->pixels != nullptr;
  if ((t->format != 1 && t->format != 3) || !t->pixels || t->rows <= 0 || t->columns <= 0) return false;
  const std::size_t count = static_cast<std::size_t>(t->rows) * static_cast<std::size_t>(t->columns);
  auto* packed = static_cast<std::uint32_t*>(std::malloc(count * sizeof(std::uint32_t)));
  if (!packed) return false;
  const std::uint8_t* p = t->pixels;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t r, g, b;
    if (t->format == 1) {
      r = g = b = p[i];
    } else {
      r = p[3 * i];
      g = p[3 * i + 1];
      b = p[3 * i + 2];
    }
    // Alpha is fully opaque: RGB bytes 12 34 56 (hex) become 0xFF123456, and a grey 80 becomes
    // 0xFF808080.
    packed[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
  // Freed only now, since p read from it throughout the loop.
  std::free(t->pixels);
  t->pixels = reinterpret_cast<std::uint8_t*>(packed);
  t->format = 4;
  return true;
}

int PDFINFO_GetThumbnailChecked(const char* path, std::int32_t selector, PDFINFO_Thumbnail** thumbnail) {
  PDFINFO_Thumbnail* got = PDFINFO_GetThumbnail(path, selector);
  // The order matters: the conversion dereferences the record, so null and invalid ones must be
  // ruled out first. The pixels stay the cache's, until the entry is refreshed, dropped or
  // flushed.
  const bool ok = got && got->valid && PDFINFO_ThumbnailToARGB(got);
  if (thumbnail) *thumbnail = ok ? got : nullptr;
  return ok ? 1 : 0;
}

// Values below 1 become 1. Lowering it drops nothing at once; the next thumbnail not found in the
// cache trims the list.
void PDFINFO_SetThumbnailCapacity(std::int32_t capacity) { gThumbnailCapacity = capacity < 1 ? 1 : capacity; }
std::int32_t PDFINFO_ThumbnailCapacity() { return gThumbnailCapacity; }
// These counts include entries whose read failed.
int PDFINFO_HeaderCount() { return static_cast<int>(Headers().size()); }
int PDFINFO_PreviewCount() { return static_cast<int>(Previews().size()); }
int PDFINFO_ThumbnailCount() { return static_cast<int>(Thumbnails().size()); }

// ------------------------------------------------------------------------------ flushing
void PDFINFO_FlushHeaders() {
  // Each record is cleared before the list is, because destroying the nodes alone would leak their
  // buffers. The same holds for the two flushes below.
  auto& list = Headers();
  for (HeaderEntry& e : list) {
    PDFINFO_Trace("Flush HeaderInfo %s\n", e.name.c_str());
    PDFINFO_ClearDocInfo(&e.info);
  }
  list.clear();
}

void PDFINFO_FlushPreviews() {
  auto& list = Previews();
  for (PreviewEntry& e : list) {
    PDFINFO_Trace("Flush PreviewImage %s #%d\n", e.name.c_str(), e.page);
    PDFINFO_ClearPreview(&e.preview);
  }
  list.clear();
}

void PDFINFO_FlushThumbnails() {
  auto& list = Thumbnails();
  for (ThumbnailEntry& e : list) {
    PDFINFO_Trace("Flush Thumbnail %s #%d\n", e.name.c_str(), e.page);
    PDFINFO_ClearThumbnail(&e.thumbnail);
  }
  list.clear();
}

// Empties the caches but keeps the settings and the thumbnail capacity, so later requests simply
// read the files again.
void PDFINFO_FlushAll() {
  PDFINFO_FlushHeaders();
  PDFINFO_FlushPreviews();
  PDFINFO_FlushThumbnails();
}
