// Per-thread start and end of the library, its resource folders and function tables.
#include "pdflib/pdflib_start.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <qpdf/QUtil.hh>

#include "platform/os/os.h"
#include "pdfl_internal.h"

namespace {

// ------------------------------------------------------------------ the library's tables
const PDFLTable kTables[kTabCount] = {
    {"Core", 0x50000},        {"AcroSupport", 0x80000},    {"PDFLibrary", 0x60000},
    {"Cos", 0x60000},         {"PDModel", 0x60000},        {"PDFEditRead", 0x60000},
    {"PDFEditWrite", 0x60000}, {"PDSysFont", 0x40000},     {"PagePDEContent", 0x60000},
    {"PDSWrite", 0x60000},    {"PDSRead", 0x60000},        {"ASExtra", 0x60000},
    {"PDMetadata", 0x60000}};

thread_local std::unique_ptr<PDFLThreadRecord> tTables;
std::atomic<bool> gOutOfMemory{false};
std::mutex gResourcesMutex;
PDFLIB_Resources gResources;

std::string Utf8(const std::u16string& s) {
  std::string be;
  for (char16_t c : s) be.push_back(static_cast<char>(c >> 8)), be.push_back(static_cast<char>(c & 0xFF));
  return QUtil::utf16_to_utf8(be);
}

// UTF-16 of a UTF-8 name.
bool Utf16(const std::string& s, std::u16string& out) {
  std::string be = QUtil::utf8_to_utf16(s);
  std::size_t i = be.size() >= 2 && be[0] == '\xFE' && be[1] == '\xFF' ? 2 : 0;  // byte-order mark
  out.clear();
  for (; i + 1 < be.size(); i += 2)
    out.push_back(static_cast<char16_t>((static_cast<unsigned char>(be[i]) << 8) | static_cast<unsigned char>(be[i + 1])));
  return true;
}

}  // namespace

ASErrorCode PDFLInit(const PDFLInitRecord* record) {
  if (!record || record->size != sizeof(PDFLInitRecord) || record->resourceFolders.size() > kMaxResourceFolders ||
      record->fontListCaches.size() != record->resourceFolders.size())
    return pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrBadArgument);
  pdfl::InitOptions options;
  options.cmapFolder = Utf8(record->cmapFolder);
  options.unicodeFolder = Utf8(record->unicodeFolder);
  const ASErrorCode code = pdfl::Initialize(options);
  if (code == 0) {
    std::lock_guard lock(gResourcesMutex);
    gResources = PDFLIB_Resources{};
    for (std::size_t i = 0; i < record->resourceFolders.size(); ++i) {
      gResources.folders.push_back(Utf8(record->resourceFolders[i]));
      gResources.caches.push_back(Utf8(record->fontListCaches[i]));
    }
    gResources.cmapFolder = options.cmapFolder;
    gResources.unicodeFolder = options.unicodeFolder;
  }
  return code;
}

void PDFLTerm() { pdfl::Terminate(); }

const PDFLTable* PDFLFindTable(const char* name, ASUns32 version) {
  for (const PDFLTable& t : kTables)
    if (name && std::strcmp(t.name, name) == 0 && t.version >= (version & 0x7FFFFFFFu)) return &t;
  return nullptr;
}
ASUns32 PDFLTableVersion(const PDFLTable* table) {
  for (const PDFLTable& t : kTables)
    if (&t == table) return t.version;
  return 0xFFFFFFFFu;
}
const PDFLTable* PDFLGetCoreHFT() { return &kTables[kTabCore]; }
PDFLThreadRecord* PDFLInitThreadLocalData(std::size_t size) {
  if (size != sizeof(PDFLThreadRecord)) return nullptr;
  if (!tTables) tTables = std::make_unique<PDFLThreadRecord>();
  return tTables.get();
}

PDFLIB_Resources PDFLIB_LastResources() {
  std::lock_guard lock(gResourcesMutex);
  return gResources;
}
bool PDFLIB_OutOfMemory() { return gOutOfMemory; }

namespace {

// ------------------------------------------------------------------ per-thread records
struct StartRecord {
  int useCount = 0;
  int commonThread = 0;
  std::thread::id thread;  // default: free record
};
std::mutex gRecordsMutex;
std::deque<StartRecord> gRecords;  // stable addresses: a thread keeps a pointer to its own
thread_local bool tStarted = false;  // the calling thread's use count is above 0
thread_local std::unique_ptr<qxos::NamedLock> tSemaphore;
thread_local bool tSemaphoreHeld = false;

constexpr const char* kSemaphoreName = "Global\\RURAVAVOZAZO";
constexpr int kSemaphoreWaitMs = 5000;

StartRecord* FindRecord(bool create) {
  std::lock_guard lock(gRecordsMutex);
  const auto self = std::this_thread::get_id();
  for (StartRecord& r : gRecords)
    if (r.thread == self) return &r;
  if (!create) return nullptr;
  for (StartRecord& r : gRecords)
    if (r.thread == std::thread::id()) {
      r = StartRecord{0, 0, self};
      return &r;
    }
  const std::size_t first = gRecords.size();
  gRecords.resize(first + 16);
  gRecords[first].thread = self;
  return &gRecords[first];
}

PDFLIB_PathResolver gResolver = PDFLIB_DefaultResolvePath;

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v;
}

void* Allocate(std::size_t n) {
  void* p = std::malloc(n);
  if (!p) gOutOfMemory = true;
  return p;
}
void* Reallocate(void* p, std::size_t n) {
  void* q = std::realloc(p, n);
  if (!q) gOutOfMemory = true;
  return q;
}

const char* kNoMemory = "Not enough memory to complete operation";
const char* kConfigProblem = "PDF library could not be initialised because of a resource configuration problem";

std::string gStartText;  // the text returned by the last failed start (process-wide)
char gErrorText[1024];

const char* Fail(std::string text) {
  static std::mutex m;
  std::lock_guard lock(m);
  gStartText = std::move(text);
  return gStartText.c_str();
}

// Adds a resource folder and its font-list cache file to the record.
const char* SetupFontCache(PDFLInitRecord& rec, const std::string& spec, bool isCMap, bool mustExist,
                           bool inFontsFolder) {
  std::string folder;
  if (!gResolver(spec, folder)) return mustExist ? Fail(spec + " not found") : nullptr;
  if (rec.resourceFolders.size() >= kMaxResourceFolders) return Fail(kNoMemory);
  std::filesystem::path cache;
  if (inFontsFolder) {
    cache = std::filesystem::path(folder) / "fntlst";
  } else {
    const char* base = Env("PDFLIB_CACHE_DIR");
    std::string b = base && *base ? base : "";
    if (b.empty()) {
      const char* tmp = Env("QX_TMP");
      b = tmp && *tmp ? tmp : qxos::TempFolder();
    }
    cache = std::filesystem::path(b) / "pdflibcache" / std::filesystem::path(folder).relative_path();
  }
  std::error_code ec;
  std::filesystem::create_directories(cache, ec);  // a cache that cannot be made is only slower
  const std::string file = (cache / "AdobeFnt09.lst").string();
  std::u16string f16, c16;
  if (!Utf16(folder, f16) || !Utf16(file, c16)) return Fail(kConfigProblem);
  if (isCMap && rec.cmapFolder.empty()) rec.cmapFolder = f16;
  rec.resourceFolders.push_back(std::move(f16));
  rec.fontListCaches.push_back(std::move(c16));
  ++rec.count;
  return nullptr;
}

// The folder named in the value of a TRANSSCRIPT_DEV variable; false when it names none.
bool TransscriptFolder(const char* value, std::string& folder, bool& fontsFolder) {
  fontsFolder = false;
  const char* p = value;
  while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
  const char* comma = std::strchr(p, ',');
  if (!comma) return false;
  if (comma[1] == ',' && std::strncmp(comma + 2, "font", 4) == 0) {
    const char* fonts = Env("QX_DATA_FONTS");
    if (!fonts) return false;
    folder = fonts;
    fontsFolder = true;
    return true;
  }
  const char* second = std::strchr(comma + 1, ',');
  if (!second || second - (comma + 1) >= 1024) return false;
  folder.assign(comma + 1, second);
  return true;
}

std::string DisplayName(const std::u16string& s) { return s.empty() ? "NULL" : Utf8(s); }

int CheckVersions();

const char* InitLibrary() {
  PDFLInitRecord rec;
  rec.size = sizeof(PDFLInitRecord);
  rec.flags = kPDFLInitFlags;
  rec.memory = PDFLMemCallbacks{Allocate, Reallocate, std::free, 2147483647};
  try {
    rec.resourceFolders.reserve(kMaxResourceFolders);
    rec.fontListCaches.reserve(kMaxResourceFolders);
  } catch (const std::bad_alloc&) {
    return Fail(kNoMemory);
  }
  // The CMap and font folders: the first of each pair that exists.
  if (SetupFontCache(rec, "QX_DAT:[pdf.pdflib.Resource.Cmap]", true, true, false)) {
    if (const char* e = SetupFontCache(rec, "QX_DAT_PDF:[pdflib.Resource.Cmap]", true, true, false)) return e;
  }
  if (SetupFontCache(rec, "QX_DAT:[pdf.pdflib.Resource.Font]", false, true, false)) {
    if (const char* e = SetupFontCache(rec, "QX_DAT_PDF:[pdflib.Resource.Font]", false, true, false)) return e;
  }
  for (int n = 1; n <= 32; ++n) {
    char name[20];
    if (std::snprintf(name, sizeof name, "TRANSSCRIPT_DEV%d", n) >= static_cast<int>(sizeof name))
      return Fail("Internal buffer overflow");
    const char* value = Env(name);
    if (!value) break;
    std::string folder;
    bool fonts = false;
    if (!TransscriptFolder(value, folder, fonts)) continue;
    const char* e = fonts ? SetupFontCache(rec, folder, false, true, true)
                          : (SetupFontCache(rec, folder + "\\Resource\\CIDFont", false, false, false)
                                 ?: SetupFontCache(rec, folder + "\\Resource\\Font", false, false, false));
    if (e) return e;
  }
  std::string unicode;
  if (!gResolver("QX_DAT:[pdf.pdflib.Resource.Unicode]", unicode) &&
      !gResolver("QX_DAT_PDF:[pdflib.Resource.Unicode]", unicode))
    return Fail(kConfigProblem);
  if (!Utf16(unicode, rec.unicodeFolder)) return Fail(kConfigProblem);

  if (Env("PDFLIB_DEBUG_PRINTPATHS")) {
    std::printf("Registering the following %d directories as resources for PDF library :\n", rec.count);
    for (std::size_t i = 0; i < rec.resourceFolders.size(); ++i) {
      std::printf("  -> <%s>\n", DisplayName(rec.resourceFolders[i]).c_str());
      std::printf("     <%s>\n", DisplayName(rec.fontListCaches[i]).c_str());
    }
    std::printf("CMap resource at <%s>\n", DisplayName(rec.cmapFolder).c_str());
    std::printf("Unicode resource at <%s>\n", DisplayName(rec.unicodeFolder).c_str());
    std::fflush(stdout);
  }
  const auto start = std::chrono::steady_clock::now();
  ASErrorCode code = PDFLInit(&rec);
  if (code == 0 && CheckVersions() != 0) code = 1;
  if (Env("PDFLIB_TIMINGS")) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("PDFLInit : TIME=%d msec ERR=%d\n", static_cast<int>(ms.count()), code);
  }
  if (code == 0) return nullptr;
  ASGetErrorString(code, gErrorText, sizeof gErrorText);
  return gErrorText;
}

// One table into its place of the thread's record: its version, 0 when not found.
ASUns32 GetHFT(const char* name, ASUns32 version, ASUns32 acroVersion, const PDFLTable** table) {
  static const ASUns32 kFallbacks[] = {0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001};
  *table = nullptr;
  if (acroVersion >= 0x60000) {
    const PDFLTable* t = PDFLFindTable(name, version);
    if (t && PDFLTableVersion(t) != 0xFFFFFFFFu) {
      *table = t;
      return version;
    }
  }
  for (ASUns32 fb : kFallbacks) {
    if (fb < (version & 0x7FFFFFFFu)) break;
    if (const PDFLTable* t = PDFLFindTable(name, fb)) {
      *table = t;
      return fb;
    }
  }
  std::fprintf(stderr, "failed on %s version %s%x\n", name, (version & 0x80000000u) ? "(beta)" : "",
               version & 0x7FFFFFFFu);
  return 0;
}

int CheckVersions() {
  PDFLThreadRecord* rec = PDFLInitThreadLocalData(sizeof(PDFLThreadRecord));
  if (!rec) return 1;
  rec->tables[kTabCore] = {PDFLGetCoreHFT(), 0x20000};
  ASUns32 acroVersion = 0;
  if (const PDFLTable* t = PDFLFindTable("AcroSupport", 0x60000)) {
    acroVersion = 0x60000;
    acroVersion = PDFLTableVersion(t);
  }
  static const struct {
    const char* name;
    ASUns32 version;
    PDFLTableIndex slot;
  } kLoads[] = {{"AcroSupport", 0x80000, kTabAcroSupport}, {"Core", 0x50000, kTabCore},
                {"PDFLibrary", 0x60000, kTabPDFLibrary},   {"Cos", 0x60000, kTabCos},
                {"PDModel", 0x60000, kTabPDModel},         {"PDFEditWrite", 0x60000, kTabPDFEditWrite},
                {"PDFEditRead", 0x60000, kTabPDFEditRead}, {"PDSysFont", 0x40000, kTabPDSysFont},
                {"PagePDEContent", 0x60000, kTabPagePDEContent}, {"PDSWrite", 0x60000, kTabPDSWrite},
                {"PDSRead", 0x60000, kTabPDSRead},         {"ASExtra", 0x60000, kTabASExtra},
                {"PDMetadata", 0x60000, kTabPDMetadata}};
  for (const auto& l : kLoads) {
    const PDFLTable* t = nullptr;
    const ASUns32 v = GetHFT(l.name, l.version, acroVersion, &t);
    if (v == 0) return 1;
    rec->tables[l.slot] = {t, v};
  }
  return 0;
}

}  // namespace

bool PDFLIB_DefaultResolvePath(const std::string& spec, std::string& folder) {
  std::string path;
  const auto colon = spec.find(":[");
  if (colon != std::string::npos && colon > 0 && spec.back() == ']') {
    const char* dev = Env(spec.substr(0, colon).c_str());
    if (!dev || !*dev) return false;
    path = dev;
    std::string dirs = spec.substr(colon + 2, spec.size() - colon - 3);
    for (char& c : dirs)
      if (c == '.') c = '/';
    path += "/" + dirs;
  } else {
    path = spec;
    for (char& c : path)
      if (c == '\\') c = '/';
  }
  if (!qxos::IsDirectory(path)) return false;
  folder = path;
  return true;
}

void PDFLIB_SetPathResolver(PDFLIB_PathResolver resolver) {
  gResolver = resolver ? resolver : PDFLIB_DefaultResolvePath;
}

int PDFLIB_LockInit() {
  if (!tSemaphore) {
    auto lock = std::make_unique<qxos::NamedLock>();
    if (!lock->Open(kSemaphoreName)) return errno ? errno : 1;
    tSemaphore = std::move(lock);
  }
  // A holder that hangs is waited for 5 seconds; then the start goes on without the lock
  // (a holder that died has released it already: the lock belongs to its open file).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSemaphoreWaitMs);
  while (!tSemaphore->TryLock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      tSemaphoreHeld = false;
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  tSemaphoreHeld = true;
  return 0;
}

void PDFLIB_UnlockInit() {
  if (tSemaphore && tSemaphoreHeld) tSemaphore->Unlock();
  tSemaphoreHeld = false;
}

const char* PDFLIB_Start() {
  StartRecord* rec = FindRecord(true);
  if (rec->useCount > 0) {
    ++rec->useCount;
    return nullptr;
  }
  if (const int err = PDFLIB_LockInit(); err != 0)
    return Fail(std::string("The PDF library's start-up lock can not be opened: ") + std::strerror(err));
  const char* text = nullptr;
  if (rec->commonThread) {
    if (CheckVersions() != 0) text = Fail("PDFLInitCommonThread failed");
  } else {
    text = InitLibrary();
  }
  PDFLIB_UnlockInit();
  if (!text) ++rec->useCount, tStarted = true;
  return text;
}

const char* PDFLIB_Stop() {
  StartRecord* rec = FindRecord(false);
  if (!rec || rec->useCount <= 0) return "PDF library is not initialised and can not be terminated";
  return nullptr;
}

int PDFLIB_Terminate() {
  StartRecord* rec = FindRecord(false);
  if (!rec || rec->useCount <= 0) return 0;
  rec->useCount = 0;
  tStarted = false;
  if (!rec->commonThread) PDFLTerm();
  std::lock_guard lock(gRecordsMutex);
  *rec = StartRecord{};
  return 0;
}

void PDFLIB_SetCommonThread() { FindRecord(true)->commonThread = 1; }

const PDFLThreadRecord* PDFLIB_ThreadCoreHFT() {
  return tStarted ? tTables.get() : nullptr;
}

ASFileSys PDFLIB_UnicodeFileSys() {
  static ASFileSys fs = [] {
    const char* v = Env("PDFLIBUTF8FS_DISABLE");
    if (v && std::strcmp(v, "1") == 0) {
      std::printf("DISABLING ZRPDFLIB UTF8FS\n");
      return static_cast<ASFileSys>(nullptr);
    }
    return ASGetDefaultUnicodeFileSys();
  }();
  return fs;
}

ASPathName utf8_make_path_name(const char* path) {
  static const bool debug = [] {
    const char* v = Env("PDFLIBUTF8FS_DEBUG");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (debug) std::printf("MakePathName %s\n", path ? path : "");
  std::u16string u16;
  if (!path || !Utf16(path, u16) || u16.size() > 1024)
    pdfl::Raise(pdfl::ErrorCode(pdfl::kSysFile, pdfl::kErrBadArgument));  // never a cut name
  ASFileSys fs = PDFLIB_UnicodeFileSys();
  return ASFileSysCreatePathName(fs ? fs : ASGetDefaultFileSys(), ASAtomFromString("WinUnicodePath"), u16.c_str(),
                                 nullptr);
}
