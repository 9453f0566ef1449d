// The PDF module's document scan: the open with its password retry, the one pass over the
// document that leaves its description in the context, and the process-wide cache of
// colourant names resolved into book and ink.
#include <pdf/pdf_ftd_context.h>

#include <ftd/ftd_core.h>
#include <iobase/iob_cfswrap.h>

#include <pdflib/pdflib_calls.h>
#include <pdflib/pdinks.h>
#include <pdflib/pdoc.h>

#include <reuse/lwq_messages.h>
#include <reuse/reuse_env.h>

#include <QXTypes/qx_trwlock.h>

#include <tcms_base.h>
#include <tidb_base.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <strings.h>

namespace {

constexpr QX_TUInt32 kMask = 1024;

// Processor time from std::clock(), not wall time. ScanDocument stores a starting value in
// startTicks, and the traces in ScanPage print the difference from it.
std::uint64_t Ticks() { return static_cast<std::uint64_t>(std::clock()); }

// Copies text into a 256-byte buffer, cut at a character boundary of its UTF-8.
void Put(char* out, const std::string& text) {
  // At most 255 bytes are copied, so the terminator fits in 256. The loop steps back while the
  // first byte left out is a continuation byte: with 254 ASCII bytes and a two-byte character, n
  // goes from 255 to 254 and the whole character is dropped instead of half of it.
  std::size_t n = std::min<std::size_t>(text.size(), 255);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// Decides for PDF_UTF8Name whether a name is kept or converted. An empty name passes.
bool ValidUTF8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces. 4 marks a byte that cannot
    // start a character.
    const std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // Refuses a sequence that runs past the end. For "Caf" followed by the byte E9, E9 announces
    // two more bytes, i + n is 5 and the size is 4, so the name is not UTF-8.
    if (n == 4 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// The system's narrow code page is Latin-1 here: each byte one character.
std::string Latin1ToUTF8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Latin-1 characters from 80 to FF need two bytes: E9 becomes C3 (its top two bits) and A9
      // (its low six bits).
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- The colourant-name cache ---------------------------------------------------------------

struct CacheEntry {
  bool used = false;
  std::string colourant, book, ink;
};
// A ring of resolved names: next is the slot the coming miss writes, so once the ring is full the
// oldest entry is replaced first. Entries and next are read and written under lock.
struct InkNameCache {
  CacheEntry entries[64];
  std::uint32_t next = 0;
  QX_TRWLock lock;
};
// The cache is built on first use and not destroyed, so it can still be used while other static
// objects are torn down at exit.
InkNameCache& Cache() {
  static InkNameCache* cache = new InkNameCache();  // lives for the process
  return *cache;
}
// Counts the cache misses that go on to the database step in PDF_ResolveInkName, including those
// where the colour-management system did not start. Process names and cache hits leave it alone.
std::atomic<std::uint64_t> g_lookups{0};
bool g_cmsStarted = false;  // guarded by the detector's shared resource

// Starts the colour-management system once for the module (under the shared resource).
void StartCMS() {
  // The flag stays false after a failed start, so the next cache miss tries again.
  if (g_cmsStarted) return;
  int result = -1;
  try {
    // The mere presence of QX_CMS selects TCMS_Init; its value is not read here. Otherwise the
    // root folder comes from the resource lookup.
    if (std::getenv("QX_CMS")) {
      result = TCMS_Init();
    } else {
      const std::string root =
          IOB_CfsWrap()->ResourceRootDirectory(QX_TString("qx_data_cms"), QX_TString()).GetLocalName().ToUTF8();
      result = TCMS_InitCMSRootDirSpec(root.c_str());
    }
  } catch (...) {
    result = -1;  // no configuration: the colourants keep their names
  }
  g_cmsStarted = result == 0;
}

// ---- Library callbacks ----------------------------------------------------------------------

struct InkContext {
  // Both pointers are borrowed from CollectPageInks and are valid only during its enumeration.
  PDF_TContextPlugin* plugin;
  std::vector<std::int32_t>* set;
};

bool PageInkCallback(const PDPageInkRec* ink, void* context) {
  auto* c = static_cast<InkContext*>(context);
  c->plugin->AddPageInk(ASAtomGetString(ink->colorantName), ink->isProcess != 0, ink->r, ink->g, ink->b, *c->set);
  return true;
}

struct LayerContext {
  PDF_TContextPlugin* plugin;
  PDOCConfig config;
};

// Turns one optional content group into a layer record and hands it to AddLayer, which drops
// repeated names. Returning true lets the enumeration go on.
bool LayerCallback(PDOCG group, void* context) {
  auto* c = static_cast<LayerContext*>(context);
  PDF_TLayerInfo layer;
  ASText text = wpdf::PDOCGGetName(group);
  char* utf8 = wpdf::ASTextGetUTF8Copy(text);
  layer.name = PDF_UTF8Name(utf8 ? utf8 : "");
  // PDF_UTF8Name has already made its own copy, so the library's text can be freed here.
  wpdf::ASfree(utf8);
  wpdf::ASTextDestroy(text);
  bool on = true;
  if (!CosObjIsNull(c->config)) {
    layer.locked = wpdf::PDOCConfigIsOCGLocked(c->config, group);
    // A layer counts as not printable only when its state was read and is off; a state that cannot
    // be read leaves it printable. Without a configuration both flags keep the defaults of
    // PDF_TLayerInfo.
    layer.printable = !(wpdf::PDOCConfigGetOCGState(c->config, group, &on) && !on);
  }
  c->plugin->AddLayer(layer);
  return true;
}

// The library calls this during the second open in PDF_OpenDocument. The data pointer is the
// password text passed there, and the lowest bit of the granted permissions decides.
bool AuthorizeOpen(PDDoc document, void* data) {
  return (wpdf::PDDocAuthorize(document, pdPermOpen, static_cast<const char*>(data)) & 1) != 0;
}

// The page's colour space family atoms.
struct Families {
  ASAtom lab, icc, indexed, calrgb, calgray, rgb, cmyk, devicen, separation, gray;
};
// The values are assigned by position, so their order must match the members of Families. Atoms
// are compared directly, which saves ScanPage string comparisons.
Families MakeFamilies() {
  return {wpdf::ASAtomFromString("Lab"),        wpdf::ASAtomFromString("ICCBased"),
          wpdf::ASAtomFromString("Indexed"),    wpdf::ASAtomFromString("CalRGB"),
          wpdf::ASAtomFromString("CalGray"),    wpdf::ASAtomFromString("DeviceRGB"),
          wpdf::ASAtomFromString("DeviceCMYK"), wpdf::ASAtomFromString("DeviceN"),
          wpdf::ASAtomFromString("Separation"), wpdf::ASAtomFromString("DeviceGray")};
}

// Gives 0 for a missing key and for a value that is not an integer object, so a width written as
// 100.0 reads as 0.
std::int32_t IntOf(CosObj dict, const char* key) {
  CosObj v = wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key));
  return wpdf::CosObjGetType(v) == CosInteger ? wpdf::CosIntegerValue(v) : 0;
}

// A colour space held for one step; released on every way out.
struct HeldSpace {
  PDEColorSpace space = nullptr;
  // Exceptions stop here: one leaving a destructor would end the process, and this one also runs
  // while a library error is unwinding.
  ~HeldSpace() {
    try {
      if (space) PDERelease(space);
    } catch (...) {
    }
  }
};

std::string NameText(CosObj name) {
  return wpdf::CosObjGetType(name) == CosName ? PDF_UTF8Name(wpdf::ASAtomGetString(wpdf::CosNameValue(name))) : "";
}

}  // namespace

// Yields UTF-8 from a name in either encoding. Conversion is applied only to names that fail the
// check, since converting valid UTF-8 would encode it twice.
std::string PDF_UTF8Name(const std::string& name) { return ValidUTF8(name) ? name : Latin1ToUTF8(name); }

// ---- Opening --------------------------------------------------------------------------------

int PDF_OpenDocument(const char* path, PDF_DocumentCallback callback, void* context, const char* password,
                     bool* needsPasswordOut) {
  // On this way out nothing has been opened, PDFLIB_Stop is not called and needsPasswordOut is not
  // written.
  if (const char* failure = PDFLIB_Start()) {
    LWQ_Trace(kMask, 4, "PDF_OpenDocument: the PDF library does not start: %s\n", failure);
    return -1;
  }
  ASFileSys fs = PDFLIB_UnicodeFileSys();
  if (!fs) fs = ASGetDefaultFileSys();
  bool needsPassword = false;
  int result = -1;
  PDDoc document = nullptr;
  ASPathName name = nullptr;
  try {
    name = wpdf::Call([&] { return utf8_make_path_name(path ? path : ""); });
    try {
      // The first try has no authorization procedure. A document that opens here is reported as
      // needing no password, even if the caller gave one.
      document = wpdf::PDDocOpenEx(name, fs, nullptr, nullptr, true);
    } catch (const WPDFLibException& e) {
      // Only the password error leads to the second try. Other errors go to the outer handler and
      // end with no document and a result of -1.
      if (pdfl::ErrorNumberOf(e.Code()) != pdfl::kErrPassword) throw;
      needsPassword = true;
      try {
        document = wpdf::PDDocOpenEx(name, fs, &AuthorizeOpen, const_cast<char*>(password ? password : ""), true);
      } catch (const WPDFLibException& e2) {
        if (pdfl::ErrorNumberOf(e2.Code()) != pdfl::kErrPassword) throw;
        // The password did not fit: no document, but needsPassword stays true so that the caller
        // can tell this from a damaged file.
        document = nullptr;
      }
    }
  } catch (const WPDFLibException&) {
    document = nullptr;
  }
  // The path name is needed by both open attempts, so it is released only after them, whether or
  // not a document came out.
  if (name) {
    try {
      wpdf::ASFileSysReleasePath(fs, name);
    } catch (const WPDFLibException&) {
    }
  }
  if (document) {
    try {
      result = callback(document, context);
    } catch (const WPDFLibException&) {
      result = -1;
    }
    try {
      wpdf::PDDocClose(document);
    } catch (const WPDFLibException&) {
      // A failing close overrides a successful callback result.
      result = -1;
    }
    // With a document open the flag is written either way; without one it is written only when
    // true. Callers should therefore set it to false beforehand.
    if (needsPasswordOut) *needsPasswordOut = needsPassword;
  } else if (needsPasswordOut && needsPassword) {
    *needsPasswordOut = true;
  }
  // Comes last, because closing the document and releasing the path still need the running
  // library.
  PDFLIB_Stop();
  return result;
}

// ---- Document-level reads -------------------------------------------------------------------

bool PDF_ReadXMPPacket(PDDoc document, std::string& packet) {
  // Clearing first means that each false return leaves an empty packet instead of the text of an
  // earlier document.
  packet.clear();
  ASStm stm = nullptr;
  try {
    CosObj root = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(document));
    CosObj metadata = wpdf::CosDictGet(root, wpdf::ASAtomFromString("Metadata"));
    if (wpdf::CosObjGetType(metadata) != CosStream) return false;
    const ASInt32 n = wpdf::CosStreamLength(metadata);
    if (n < 0) return false;
    stm = wpdf::CosStreamOpenStm(metadata, cosOpenFiltered);
    std::string buffer(static_cast<std::size_t>(n), '\0');
    const ASSize_t got = n > 0 ? wpdf::ASStmRead(buffer.data(), 1, static_cast<ASSize_t>(n), stm) : 0;
    wpdf::ASStmClose(stm);
    // Tells the handler below that the stream is already closed, so it is not closed a second
    // time.
    stm = nullptr;
    if (got != static_cast<ASSize_t>(n)) return false;
    packet = std::move(buffer);
    return true;
  } catch (const WPDFLibException&) {
    if (stm) ASStmClose(stm);
    packet.clear();
    return false;
  }
}

// Gives one number per page, starting from 1 to n and overwriting that with page labels where the
// document has them. Only the numeric part of a label is used, so numbers can repeat when several
// ranges start at the same value.
std::vector<std::int32_t> PDF_PageNumbers(PDDoc document) {
  const ASInt32 count = wpdf::PDDocGetNumPages(document);
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t k = 0; k < numbers.size(); ++k) numbers[k] = static_cast<std::int32_t>(k + 1);
  ASInt32 p = 0;
  while (p < count) {
    ASInt32 f = 0, l = 0;
    PDPageLabel label = wpdf::PDDocGetPageLabel(document, p, &f, &l);
    if (!wpdf::PDPageLabelIsValid(label)) {
      // One page without a valid label sends the whole document back to 1 to n, including ranges
      // already filled in, so the two numberings are not mixed.
      for (std::size_t k = 0; k < numbers.size(); ++k) numbers[k] = static_cast<std::int32_t>(k + 1);
      break;
    }
    // A label the library reports outside the pages, or not moving on, ends the walk.
    f = std::max<ASInt32>(f, 0);
    l = std::min<ASInt32>(l, count - 1);
    if (l < p) break;
    const ASInt32 s = wpdf::PDPageLabelGetStart(label);
    // Pages f to l count up from the label's start: a range over pages 0 to 2 starting at 5 gives
    // 5, 6, 7.
    for (ASInt32 j = f; j <= l; ++j) numbers[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(s + j - f);
    p = l + 1;
  }
  return numbers;
}

std::uint32_t PDF_HashBytes(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t h = 0;
  // Byte m is folded into byte m % 4 of the result, lowest first, independent of the machine's
  // byte order. The bytes 01 02 03 04 05 give 04030204, because 05 meets 01 in the lowest byte. No
  // bytes give 0.
  for (std::size_t m = 0; m < n; ++m) h ^= static_cast<std::uint32_t>(bytes[m]) << (8 * (m % 4));
  return h;
}

bool PDF_DocumentIDHash(PDDoc document, std::uint32_t& out) {
  // The call without a buffer asks for the length only. Index 1 is the second element of the file
  // identifier, which by the PDF standard changes when a file is updated, while the first stays.
  const ASInt32 n = wpdf::PDDocGetID(document, 1, nullptr, 0);
  if (n <= 0) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  if (wpdf::PDDocGetID(document, 1, bytes.data(), n) != n) return false;
  out = PDF_HashBytes(bytes.data(), bytes.size());
  return true;
}

// ---- Colourant names ------------------------------------------------------------------------

std::uint64_t PDF_InkLookups() { return g_lookups.load(); }

// Ends the colour-management system if this module started it. The flag is cleared even when the
// exit raises, so a later cache miss starts the system again; names already cached stay.
void PDF_EndCMSUse() {
  FTD_TCore::LockSharedResource();
  if (g_cmsStarted) {
    try {
      TCMS_Exit();
    } catch (...) {
    }
    g_cmsStarted = false;
  }
  FTD_TCore::UnlockSharedResource();
}

// Resolves a colourant in three steps: process names, then the cache, then the ink database. Both
// output buffers must hold 256 bytes, the size Put writes to. A null colourant is treated as an
// empty name.
void PDF_ResolveInkName(const char* colourant, char* bookOut, char* inkOut) {
  const std::string name = colourant ? colourant : "";
  for (const char* process : {"cyan", "magenta", "yellow", "black"}) {
    // Case is ignored and the lower-case form is returned, so "MAGENTA" gives "magenta" in the
    // book "process" without touching a lock or the cache.
    if (strcasecmp(name.c_str(), process) == 0) {
      Put(bookOut, "process");
      Put(inkOut, process);
      return;
    }
  }
  InkNameCache& cache = Cache();
  {
    QX_TReadLock read(cache.lock);
    // Starts at the slot written last and walks backwards. Adding 63 modulo 64 is one step back
    // without going below zero: from slot 0 it leads to 63.
    for (std::uint32_t i = (cache.next + 63) % 64; i != cache.next; i = (i + 63) % 64) {
      const CacheEntry& e = cache.entries[i];
      if (e.used && e.colourant == name) {
        Put(bookOut, e.book);
        Put(inkOut, e.ink);
        return;
      }
    }
  }
  std::string book, ink;
  // The read lock ended with the block above, so no cache lock is held during the slow lookup. The
  // shared resource guards g_cmsStarted and the database call.
  FTD_TCore::LockSharedResource();
  try {
    StartCMS();
    char b[256] = {}, k[256] = {};
    ++g_lookups;
    if (g_cmsStarted && TIDB_FindInkByName(name.c_str(), nullptr, b, k) == 0) {
      book = b;
      ink = k;
    } else {
      book.clear();
      // A name the database does not know stands for itself with an empty book. That answer is
      // cached too, which spares repeated failing lookups.
      ink = name;
    }
  } catch (...) {
    book.clear();
    ink = name;
  }
  FTD_TCore::UnlockSharedResource();
  Put(bookOut, book);
  Put(inkOut, ink);
  // Two threads that miss the same name can both arrive here and store it twice; the backward
  // search then meets the newer copy first.
  QX_TWriteLock write(cache.lock);
  CacheEntry& e = cache.entries[cache.next];
  e.used = true;
  e.colourant = name;
  e.book = book;
  e.ink = ink;
  cache.next = (cache.next + 1) % 64;
}

// ---- The scan -------------------------------------------------------------------------------

void PDF_TContextPlugin::AddPageInk(const char* raw, bool process, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                    std::vector<std::int32_t>& set) {
  const std::string name = PDF_UTF8Name(raw ? raw : "");
  char book[256], ink[256];
  if (process) {
    Put(book, "process");
    // Process inks skip the resolver and keep the spelling the library reports, such as "Cyan".
    Put(ink, name);
  } else {
    PDF_ResolveInkName(name.c_str(), book, ink);
  }
  std::int32_t position = 0;
  for (std::size_t p = 0; p < documentInks.size(); ++p)
    if (documentInks[p].ink == ink && documentInks[p].book == book) {
      position = static_cast<std::int32_t>(p + 1);
      break;
    }
  if (position == 0) {
    // Colour bytes are scaled to the range 0 to 1, so 51 becomes 0.2.
    documentInks.push_back({ink, book, name, r / 255.0, g / 255.0, b / 255.0});
    position = static_cast<std::int32_t>(documentInks.size());
  }
  // The set stays sorted and free of duplicates, so pages using the same inks in a different order
  // compare equal in CollectPageInks.
  if (std::find(set.begin(), set.end(), position) == set.end())
    set.insert(std::upper_bound(set.begin(), set.end(), position), position);
}

void PDF_TContextPlugin::AddLayer(const PDF_TLayerInfo& layer) {
  // The first layer of a name wins; later ones, with their flags, are dropped.
  for (const PDF_TLayerInfo& l : layers)
    if (l.name == layer.name) return;
  layers.push_back(layer);
}

void PDF_TContextPlugin::CollectPageInks(PDPage page, std::int32_t i) {
  std::vector<std::int32_t> set;
  InkContext context{this, &set};
  wpdf::Call([&] { return PDPageEnumInks(page, &PageInkCallback, &context, true); });
  // A page with the same inks as the last range extends it. If pages 0 and 1 use inks 1 and 2 and
  // page 2 only ink 3, the ranges are 0 to 1 and 2 to 2.
  if (i > 0 && !pageRanges.empty() && pageRanges.back().inks == set) {
    pageRanges.back().last = i;
  } else {
    pageRanges.push_back({i, i, set});
  }
}

// Runs as the step between open and close and fills the context's members as it goes. Values
// stored before a library error remain, while the result is -1.
int PDF_TContextPlugin::ScanDocument(PDDoc document) {
  try {
    LWQ_Trace(kMask, 4, "PDF_FTD:Loading Into PDFLIB : %s\n", localPath.c_str());
    startTicks = Ticks();
    LWQ_Trace(kMask, 4, "[%6d] %s\n", 0, "Getting XMP section");
    hasXmp = PDF_ReadXMPPacket(document, xmpPacket);
    // Searching for a slash as well keeps a dot in a folder name from counting: "/a.b/file" has no
    // extension, "/a/file.pdf" has ".pdf" with its dot.
    const std::size_t dot = localPath.find_last_of("./");
    extension = dot != std::string::npos && localPath[dot] == '.' ? localPath.substr(dot) : std::string();
    if (extension.size() > 255) extension.resize(255);
    pageCount = wpdf::PDDocGetNumPages(document);
    pageNumbers = PDF_PageNumbers(document);
    ASInt16 major = 0, minor = 0;
    wpdf::PDDocGetVersion(document, &major, &minor);
    versionMajor = std::to_string(major);
    versionMinor = std::to_string(minor);
    smartIdValid = PDF_DocumentIDHash(document, smartId);
    const QX_TInt32 level = GetFillLevel();
    const bool detailed = level >= IOB_TImageTicket::kBasicInfo;
    const bool withPreviews = detailed && (GetImageTypes() & 6) != 0;
    if (detailed) {
      LayerContext context{this, wpdf::PDDocGetOCConfig(document)};
      wpdf::Call([&] { return PDDocEnumOCGs(document, &LayerCallback, &context); });
    }
    // Below 5000 pages each page is scanned, so 4999 pages are walked in full. From 5000 on only
    // page 0 is read, for the size, rotation and its inks, and no previews are gathered.
    if (pageCount < 5000) {
      // ScanPage adds at most two records per page, a thumbnail and a preview stream.
      if (withPreviews) previews.reserve(2 * static_cast<std::size_t>(pageCount));
      if (!detailed) return 0;
      for (std::int32_t i = 0; i < pageCount; ++i) ScanPage(document, i, withPreviews);
    } else if (detailed) {
      ScanPage(document, 0, false);
    }
    return 0;
  } catch (const WPDFLibException& e) {
    LWQ_Trace(kMask, 4, "PDF_FTD: the scan of %s ends with library error %d\n", localPath.c_str(), e.Code());
    return -1;
  }
}

void PDF_TContextPlugin::ScanPage(PDDoc document, std::int32_t i, bool withPreviews) {
  const Families f = MakeFamilies();
  LWQ_Trace(kMask, 4, "[%6d] %s\n", static_cast<int>(Ticks() - startTicks), "Acquire Page");
  PDPage page = wpdf::PDDocAcquirePage(document, i);
  // Gives the page back on each way out, including the early returns below and library errors that
  // leave the function.
  struct Release {
    PDPage page;
    ~Release() {
      try {
        PDPageRelease(page);
      } catch (...) {
      }
    }
  } release{page};
  if (i == 0) {
    double u = wpdf::PDPageGetUserUnitSize(page);
    // Written as a negated comparison so that a NaN also falls back to 1, as do zero, negative and
    // oversized units.
    if (!(u > 0) || u > 75000) u = 1;
    ASFixedRect media;
    wpdf::PDPageGetMediaBox(page, &media);
    auto pts = [](ASFixed v) { return ASFixedToFloat(v); };
    heightInches = (pts(media.top) - pts(media.bottom)) * u / 72;
    widthInches = (pts(media.right) - pts(media.left)) * u / 72;
    const ASInt32 rotate = wpdf::PDPageGetRotate(page);
    // Quarter turns from 0 to 3. Height and width are stored unturned, so a user of the size has
    // to apply the rotation.
    rotation = rotate == 90 ? 1 : rotate == 180 ? 2 : rotate == 270 ? 3 : 0;
    ASFixedRect trim;
    // With a trim box the size is that of the trimmed page and the margins reach out to the media
    // box. A media box of 720 by 360 points trimmed by 36 on each side gives 9 by 4 inches and
    // margins of 0.5.
    if (wpdf::PDPageGetBox(page, wpdf::ASAtomFromString("TrimBox"), &trim)) {
      heightInches = (pts(trim.top) - pts(trim.bottom)) * u / 72;
      widthInches = (pts(trim.right) - pts(trim.left)) * u / 72;
      // A trim box reaching beyond the media box gives a margin of 0, not a negative one.
      marginTop = std::max(0.0, (pts(media.top) - pts(trim.top)) * u / 72);
      marginBottom = std::max(0.0, (pts(trim.bottom) - pts(media.bottom)) * u / 72);
      marginLeft = std::max(0.0, (pts(trim.left) - pts(media.left)) * u / 72);
      marginRight = std::max(0.0, (pts(media.right) - pts(trim.right)) * u / 72);
    } else {
      marginTop = marginBottom = marginLeft = marginRight = 0;
    }
  }
  try {
    CollectPageInks(page, i);
  } catch (const WPDFLibException&) {
    // A page whose inks cannot be told is scanned on.
  }
  if (!withPreviews) return;
  try {
    LWQ_Trace(kMask, 4, "[%6d] %s\n", static_cast<int>(Ticks() - startTicks), "Getting ThumbInfo");
    CosObj dict = wpdf::PDPageGetCosObj(page);
    if (wpdf::CosObjGetType(dict) != CosDict) return;
    // Describes one image stream. The record joins previews only in the last statement, so a
    // library error halfway leaves no partial entry behind.
    auto record = [&](CosObj stream, std::int32_t kind) {
      auto p = std::make_unique<PDF_TPreviewInfo>();
      CosObj sd = wpdf::CosStreamDict(stream);
      p->kind = kind;
      p->columns = IntOf(sd, "Width");
      p->rows = IntOf(sd, "Height");
      p->bits = static_cast<std::uint8_t>(std::clamp(IntOf(sd, "BitsPerComponent"), 0, 255));
      p->page = i;
      CosObj csObj = wpdf::CosDictGet(sd, wpdf::ASAtomFromString("ColorSpace"));
      // Declared before the space is created, so it is released even if a later call raises.
      HeldSpace held;
      held.space = wpdf::PDEColorSpaceCreateFromCosObj(csObj);
      p->components = static_cast<std::uint8_t>(std::clamp(wpdf::PDEColorSpaceGetNumComps(held.space), 0, 255));
      const ASAtom family = wpdf::PDEColorSpaceGetName(held.space);
      auto baseFamily = [&]() {
        PDEColorSpace base = wpdf::PDEColorSpaceGetBase(held.space);
        return base ? wpdf::PDEColorSpaceGetName(base) : ASAtomNull;
      };
      if (family == f.indexed) {
        const ASAtom base = baseFamily();
        // An indexed CMYK base is accepted only for preview streams; a thumbnail with one gets 0.
        p->encoding = base == f.rgb ? 3 : (kind == PDF_kPreviewStream && base == f.cmyk) ? 4 : 0;
      } else if (family == f.rgb) {
        p->encoding = 10;
      } else if (family == f.cmyk) {
        p->encoding = 11;
      } else if (family == f.gray) {
        p->encoding = 7;
      } else if (kind == PDF_kThumbnail || family == f.lab || family == f.icc || family == f.calrgb ||
                 family == f.calgray) {
        p->encoding = 0;
      } else {
        // Stands for a preview stream whose colourants match no narrower case; the branches below
        // replace it where they can.
        p->encoding = 16;
        if (family == f.separation) {
          const std::string name = NameText(wpdf::CosArrayGet(csObj, 1));
          // In PDF, "None" and "All" are reserved and name no single ink, so such a space keeps 16
          // and lists no colourants.
          if (name != "None" && name != "All" && !name.empty()) {
            p->encoding = 8;
            char book[256], ink[256];
            PDF_ResolveInkName(name.c_str(), book, ink);
            p->colourants.push_back({name, ink, book});
          }
        } else if (family == f.devicen) {
          CosObj names = wpdf::CosArrayGet(csObj, 1);
          // One entry per component, in channel order. An element that is not a name becomes an
          // empty one, so the positions still line up with the channels.
          for (ASInt32 k = 0; k < p->components; ++k) {
            const std::string name = NameText(wpdf::CosArrayGet(names, k));
            char book[256], ink[256];
            PDF_ResolveInkName(name.c_str(), book, ink);
            p->colourants.push_back({name, ink, book});
          }
          static const char* const kCmyk[] = {"Cyan", "Magenta", "Yellow", "Black"};
          bool cmyk = p->colourants.size() == 4;
          // The order matters as well as the names: Cyan, Magenta, Yellow, Black is treated as
          // plain CMYK, whereas Cyan, Magenta, Black, Yellow keeps 16 and its four colourants.
          for (std::size_t k = 0; cmyk && k < 4; ++k)
            cmyk = strcasecmp(p->colourants[k].colourant.c_str(), kCmyk[k]) == 0;
          if (cmyk) {
            p->encoding = 11;
            p->colourants.clear();
          }
        } else {
          p->encoding = 0;
        }
      }
      previews.push_back(std::move(p));
    };
    CosObj thumb = wpdf::CosDictGet(dict, wpdf::ASAtomFromString("Thumb"));
    // The thumbnail is recorded before the preview stream, which fixes their order in previews; an
    // absent or non-stream entry adds nothing.
    if (wpdf::CosObjGetType(thumb) == CosStream) record(thumb, PDF_kThumbnail);
    LWQ_Trace(kMask, 4, "[%6d] %s\n", static_cast<int>(Ticks() - startTicks), "Getting PreviewInfo");
    CosObj preview = wpdf::CosDictGet(dict, wpdf::ASAtomFromString("VornPNDNT"));
    if (wpdf::CosObjGetType(preview) == CosStream) record(preview, PDF_kPreviewStream);
  } catch (const WPDFLibException&) {
    // The records appended so far stay.
  }
}
