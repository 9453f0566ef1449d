// Reading the document information of a PDF: file type, opening, the page tree with its boxes
// in millimetres, the inks of the output intent or of the pages' colorants, which pages use
// which inks, printed page numbers from the page labels, the producer's class, and the reading
// of one file into the three records.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tidb_base.h"
#include "jobmeta/xmp_jobmeta.h"
#include "model/ink.h"
#include "pdfinfo_internal.h"
#include "reuse/reuse_env.h"
#include "reuse/reuse_utf8.h"
#include "reuse/qx_file_utf8.h"

namespace pdfinfo {

// ------------------------------------------------------------------------------ helpers
std::string ErrorText(ASInt32 code) {
  // The buffer starts zeroed, so the result is an empty text if nothing is written into it.
  char buf[1024] = {};
  ::ASGetErrorString(code, buf, sizeof buf);
  return buf;
}

// The common way out when an object has the wrong type or its data is missing. It throws, so the
// functions here that report an error code run it inside a Frame.
void RaiseBadObject() { throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysCos, pdfl::kErrBadObject)); }

// The whole field is zeroed first, so a null text clears it and no old bytes stay behind a shorter
// one. Longer text is cut to leave room for the final zero: "abcdef" into a field of four bytes
// leaves "abc".
void CopyField(char* field, std::size_t size, const char* text) {
  if (!field || size == 0) return;
  std::memset(field, 0, size);
  if (!text) return;
  const std::size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(field, text, n);
}

bool IsType(CosObj obj, CosType type) { return wpdf::CosObjGetType(obj) == type; }

// The type is tested first, so the name value is taken only from an object that is a name. A
// string with the same characters does not match.
bool IsName(CosObj obj, const char* name) {
  return IsType(obj, CosName) && std::strcmp(wpdf::ASAtomGetString(wpdf::CosNameValue(obj)), name) == 0;
}

bool IsNumber(CosObj obj) {
  const CosType t = wpdf::CosObjGetType(obj);
  return t == CosInteger || t == CosFixed;
}

// Used where a PDF may hold either form. String bytes are copied by their length, so a zero byte
// inside them is kept; other types give an empty string.
std::string NameOrString(CosObj obj) {
  const CosType t = wpdf::CosObjGetType(obj);
  if (t == CosName) return wpdf::ASAtomGetString(wpdf::CosNameValue(obj));
  if (t == CosString) {
    ASInt32 length = 0;
    const char* bytes = wpdf::CosStringValue(obj, &length);
    return bytes && length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
  }
  return {};
}

// A negative want reads to the end of the decoded data. Otherwise exactly want bytes are returned:
// a shorter stream counts as a bad object, and what lies beyond want stays unread. DecodeLimit
// bounds both cases, so a small compressed stream cannot fill the memory when it expands.
std::vector<std::uint8_t> ReadStream(CosObj stream, std::int64_t want) {
  if (!IsType(stream, CosStream)) RaiseBadObject();
  // The limit is an unsigned size; capping it before the cast keeps it positive as a signed number
  // for the comparisons below.
  const std::int64_t limit = static_cast<std::int64_t>(std::min<std::size_t>(pdfl::DecodeLimit(), INT64_MAX / 2));
  if (want > limit) throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysFilter, pdfl::kErrTooLarge));
  ASStm stm = wpdf::CosStreamOpenStm(stream, cosOpenFiltered);
  std::vector<std::uint8_t> data;
  try {
    std::uint8_t buf[65536];
    while (want < 0 || static_cast<std::int64_t>(data.size()) < want) {
      // With want = 70000 the first full read takes 65536 bytes and the next round asks for only
      // 4464. A read that returns less is simply followed by another one.
      std::size_t ask = sizeof buf;
      if (want >= 0)
        ask = static_cast<std::size_t>(std::min<std::int64_t>(want - static_cast<std::int64_t>(data.size()), ask));
      const std::size_t got = wpdf::ASStmRead(buf, 1, ask, stm);
      if (got == 0) break;
      data.insert(data.end(), buf, buf + got);
      if (static_cast<std::int64_t>(data.size()) > limit)
        throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysFilter, pdfl::kErrTooLarge));
    }
  } catch (...) {
    ::ASStmClose(stm);
    // The stream is closed by now; rethrowing passes the original error on to the caller.
    throw;
  }
  ::ASStmClose(stm);
  if (want >= 0 && static_cast<std::int64_t>(data.size()) < want) RaiseBadObject();
  return data;
}

// std::clock counts the processor time of the program, so the printed timings leave out time spent
// waiting for the disk.
std::int64_t ClockNow() { return static_cast<std::int64_t>(std::clock()); }
// start has to come from ClockNow. Multiplying before dividing keeps the milliseconds: 2500 ticks
// at a million per second give 2, while dividing first would give 0.
std::int32_t ElapsedMs(std::int64_t start) {
  return static_cast<std::int32_t>((ClockNow() - start) * 1000 / CLOCKS_PER_SEC);
}

namespace {

ASAtom Atom(const char* name) { return wpdf::ASAtomFromString(name); }
CosObj Get(CosObj dict, const char* key) { return wpdf::CosDictGet(dict, Atom(key)); }

// PDF space has 72 units to the inch, scaled by the page's user unit. A width of 612 is 215.9 mm
// with unit 1 and 431.8 mm with unit 2.
double ToMm(ASFixed c, double unit) { return ::ASFixedToFloat(c) * 25.4 / 72.0 * unit; }

// A rectangle in millimetres, y up as in the page's default space.
struct Rect {
  // Left, bottom, right, top. RectOf puts them in order (l <= r, b <= t) and Rotated keeps that
  // order, so widths and heights are not negative.
  double l = 0, b = 0, r = 0, t = 0;
};

// A box may be given by any two opposite corners; the swaps put the edges in order before sizes
// are computed from them.
Rect RectOf(const ASFixedRect& f, double unit) {
  Rect r{ToMm(f.left, unit), ToMm(f.bottom, unit), ToMm(f.right, unit), ToMm(f.top, unit)};
  if (r.l > r.r) std::swap(r.l, r.r);
  if (r.b > r.t) std::swap(r.b, r.t);
  return r;
}

// The rectangle as the page is displayed (turned clockwise by the page's rotation about the
// origin), so that the sizes, margins and boxes below describe the displayed page.
Rect Rotated(const Rect& r, int rotation) {
  // A clockwise quarter turn sends (x, y) to (y, -x): a page of 210 x 297 at the origin becomes
  // left 0, bottom -210, right 297, top 0. Negative coordinates are normal here, since
  // PageGeometry works with differences and stores the turned origin. An angle that is no multiple
  // of 90 leaves the rectangle unchanged.
  switch (rotation) {
    case 90:
      return {r.b, -r.r, r.t, -r.l};
    case 180:
      return {-r.r, -r.t, -r.l, -r.b};
    case 270:
      return {-r.t, r.l, -r.b, r.r};
    default:
      return r;
  }
}

// Writes left, right, top, bottom, measured from the top left corner of the trim with y pointing
// down. trimX, trimY and height must be set in g before the call. For a trim of 210 x 297 at (10,
// 10), a bleed box 3 mm larger all round gives -3, 213, -3, 300.
void ToFrame(const Rect& box, const PDFINFO_PageGeometry& g, float out[4]) {
  out[0] = static_cast<float>(box.l - g.trimX);
  out[1] = static_cast<float>(box.r - g.trimX);
  out[2] = static_cast<float>(g.height - (box.t - g.trimY));
  out[3] = static_cast<float>(g.height - (box.b - g.trimY));
}

// Decides whether neighbouring pages share an entry of the geometry table. Sizes, margins and
// origin must match exactly; the bleed, crop and art boxes take no part.
bool SameLengths(const PDFINFO_PageGeometry& a, const PDFINFO_PageGeometry& b) {
  return a.height == b.height && a.width == b.width && a.topMargin == b.topMargin && a.bottomMargin == b.bottomMargin &&
         a.leftMargin == b.leftMargin && a.rightMargin == b.rightMargin && a.trimX == b.trimX && a.trimY == b.trimY;
}

// The geometry of one acquired page.
PDFINFO_PageGeometry PageGeometry(PDPage page, double* userUnit) {
  PDFINFO_PageGeometry g{};
  ASFixedRect f{};
  // The media box is the only box whose absence is an error, because the margins and the last
  // fallback for the size depend on it.
  if (!wpdf::PDPageGetBox(page, Atom("MediaBox"), &f)) RaiseBadObject();
  const double unit = wpdf::PDPageGetUserUnitSize(page);
  if (userUnit) *userUnit = unit;
  // The remainder keeps its sign, so -90 has to be moved to 270, one of the cases Rotated knows.
  int rotation = wpdf::PDPageGetRotate(page) % 360;
  if (rotation < 0) rotation += 360;
  const Rect media = Rotated(RectOf(f, unit), rotation);
  Rect boxes[3];
  bool has[3] = {};
  // The positions matter below: 0 is the bleed box, 1 the crop box, 2 the art box.
  const char* names[3] = {"BleedBox", "CropBox", "ArtBox"};
  for (int i = 0; i < 3; ++i)
    if ((has[i] = wpdf::PDPageGetBox(page, Atom(names[i]), &f))) boxes[i] = Rotated(RectOf(f, unit), rotation);
  // The trim is taken from the TrimBox, else from the BleedBox, else from the CropBox. The ArtBox
  // does not stand in for it. With none of the three, the media box gives size and origin and the
  // margins stay zero.
  bool hasTrim = false;
  Rect trim;
  if (wpdf::PDPageGetBox(page, Atom("TrimBox"), &f)) {
    trim = Rotated(RectOf(f, unit), rotation);
    hasTrim = true;
  } else if (has[0] || has[1]) {
    trim = has[0] ? boxes[0] : boxes[1];
    hasTrim = true;
  }
  if (hasTrim) {
    g.height = trim.t - trim.b;
    g.width = trim.r - trim.l;
    // Each margin is the distance from the trim edge out to the media edge, and is negative where
    // the trim reaches beyond the media box.
    g.topMargin = media.t - trim.t;
    g.bottomMargin = trim.b - media.b;
    g.leftMargin = trim.l - media.l;
    g.rightMargin = media.r - trim.r;
    g.trimX = trim.l;
    g.trimY = trim.b;
  } else {
    g.height = media.t - media.b;
    g.width = media.r - media.l;
    g.trimX = media.l;
    g.trimY = media.b;
  }
  g.hasBleed = has[0];
  g.hasCrop = has[1];
  g.hasArt = has[2];
  // These calls come last because ToFrame needs the origin and height set above. The numbers of a
  // missing box stay zero; only the has flags tell it from a real one.
  if (has[0]) ToFrame(boxes[0], g, g.bleed);
  if (has[1]) ToFrame(boxes[1], g, g.crop);
  if (has[2]) ToFrame(boxes[2], g, g.art);
  return g;
}

// The caller's pointer is cleared, so a second call, or a call when no page was acquired, does
// nothing.
void ReleasePage(PDPage& page) {
  if (page) ::PDPageRelease(page);
  page = nullptr;
}

// The inks of the flagged positions, 1-based.
std::vector<std::int32_t> Flagged(const bool* flags, int count) {
  std::vector<std::int32_t> out;
  for (int i = 0; i < count; ++i)
    if (flags[i]) out.push_back(i + 1);
  return out;
}

// first and last are 0-based and both included, while the inks are numbered from 1: flags at
// positions 0 and 2 give inks 1 and 3. A run without inks is added as well, with a null list and a
// count of 0.
void AddInkRun(PAGES* table, std::int32_t first, std::int32_t last, const bool* flags, int count) {
  const std::vector<std::int32_t> inks = Flagged(flags, count);
  PRT_add_ink_range(table, first, last, inks.empty() ? nullptr : inks.data(), static_cast<int>(inks.size()));
}

// A prefix that reads as a whole number (spaces around allowed); 0 otherwise.
long PrefixNumber(const std::string& text) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  // strtol would accept a sign, so the first character after the spaces must be a digit: "-3"
  // gives 0.
  if (!std::isdigit(static_cast<unsigned char>(*s))) return 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  while (end && *end == ' ') ++end;
  // The number counts only if nothing but spaces follows it: " 12 " gives 12, "12a" gives 0.
  return end && *end == 0 ? v : 0;
}

// The label's text and its UTF-8 copy are both released here, so the prefix is returned as a
// string of its own.
std::string LabelPrefix(PDPageLabel label) {
  ASText text = PageLabelPrefix(label);
  char* utf8 = wpdf::ASTextGetUTF8Copy(text);
  std::string out = utf8 ? utf8 : "";
  ::ASfree(utf8);
  ::ASTextDestroy(text);
  return out;
}

// Adds type and printing method from the job metadata to inks gathered from page colorants.
// HeaderFromPDFLIB does not call it when the output intent supplied the inks.
void ApplyInkProperties(PDFINFO_DocInfo* info) {
  if (!info->xmpText || info->inkCount <= 0) return;
  XMPJobMeta meta;
  meta.ParseFromBuffer(info->xmpText);
  std::int32_t version = 0;
  // Only metadata without a version, or with version 0, is used for this.
  if (meta.GetVersion(version) && version != 0) return;
  std::vector<XMPInkProperty> properties;
  if (!meta.ReadInkProperties(properties)) return;
  for (const XMPInkProperty& p : properties)
    for (int i = 0; i < info->inkCount; ++i) {
      PDFINFO_Ink& ink = info->inks[i];
      // Upper and lower case are treated alike. The first ink that matches takes the property, and
      // the break ends the search for it.
      if (strcasecmp(ink.sourceName, p.name.c_str()) != 0) continue;
      CopyField(ink.type, p.type);
      // "unknown" says nothing about the ink, so a method already in the field is kept.
      if (p.printingMethod != "unknown") CopyField(ink.printingMethod, p.printingMethod);
      break;
    }
}

}  // namespace

// ------------------------------------------------------------------------------ opening
PDDoc OpenDocument(const char* path, int* needsPassword) {
  if (needsPassword) *needsPassword = 0;
  // A null path ends here too, since PDFINFO_FileType reports it as unreadable. The library is
  // only asked to open files that passed the check of their first and last bytes.
  if (PDFINFO_FileType(path) != PDFINFO_TYPE_PDF) return nullptr;
  PDDoc doc = nullptr;
  const ASInt32 code = Frame([&] {
    ASPathName name = wpdf::Call([&] { return ::utf8_make_path_name(path); });
    if (!name) RaiseBadObject();
    // The path name is released whether opening succeeds or throws; the rethrown error then
    // reaches Frame, whose code is examined below.
    try {
      doc = wpdf::PDDocOpenEx(name, PDFLIB_UnicodeFileSys(), nullptr, nullptr, true);
    } catch (...) {
      ::ASFileSysReleasePath(PDFLIB_UnicodeFileSys(), name);
      throw;
    }
    ::ASFileSysReleasePath(PDFLIB_UnicodeFileSys(), name);
  });
  if (code != 0) {
    // Only a password error is told apart; after other failures the flag stays 0 and null is the
    // only sign.
    if (needsPassword && pdfl::ErrorNumberOf(code) == pdfl::kErrPassword) *needsPassword = 1;
    return nullptr;
  }
  // The document now belongs to the caller, who ends its use with CloseDocument.
  return doc;
}

void CloseDocument(PDDoc doc) {
  // The code returned by Frame is dropped: a failure to close is not reported.
  if (doc) Frame([&] { wpdf::PDDocClose(doc); });
}

// ----------------------------------------------------------------------------- colorants
bool CollectColorant(const PDPageInkRec* colorant, void* context) {
  // Handles one colorant of a page: finds its name in info->inks, or appends it, and marks its
  // position in ctx->used. The caller clears used before each page, while info->inks keeps growing
  // from page to page.
  auto* ctx = static_cast<CollectContext*>(context);
  PDFINFO_DocInfo* info = ctx->info;
  const char* raw = ::ASAtomGetString(colorant->colorantName);
  if (!raw || !*raw) return true;
  char converted[512];
  const char* name = raw;
  // Names are brought to UTF-8 before they are compared, so the table holds one encoding.
  if (!text_is_utf8(raw)) {
    text_acp_to_utf8(raw, static_cast<int>(std::strlen(raw)), converted, sizeof converted);
    // Set by hand so that the name ends inside the buffer even if the conversion filled it.
    converted[sizeof converted - 1] = 0;
    name = converted;
  }
  // The comparison uses sourceName because name may be replaced below by the colour found in the
  // ink database. Upper and lower case count as different here.
  for (int i = 0; i < info->inkCount; ++i)
    if (std::strcmp(info->inks[i].sourceName, name) == 0) {
      ctx->used[i] = true;
      return true;
    }
  // The table has 64 places, as many as the run flags in HeaderFromPDFLIB. Once it is full a new
  // name is refused, while names already listed have been marked above.
  if (info->inkCount >= 64 || !info->inks) return false;
  PDFINFO_Ink& ink = info->inks[info->inkCount];
  std::memset(&ink, 0, sizeof ink);
  CopyField(ink.sourceName, name);
  if (colorant->isProcess) {
    CopyField(ink.name, name);
    CopyField(ink.book, "process");
  } else {
    char book[256] = {}, colour[256] = {};
    // The && keeps the order: the ink database is asked only after colour management has started.
    // A result of 0 means the ink was found.
    const bool looked = CMS_ensure_started() && TIDB_FindInkByName(name, nullptr, book, colour) == 0;
    const bool resolved = looked && book[0] != 0;
    // A crease found merely as "crease" is kept under its own name as an ink without a book, like
    // a name that was not found.
    const bool crease = strcasecmp(name, "crease") == 0 && std::strcmp(colour, "crease") == 0;
    if (!resolved || crease) {
      CopyField(ink.name, name);
      ink.noBook = 1;
    } else {
      CopyField(ink.name, colour);
      CopyField(ink.book, book);
      ink.noBook = book[0] == 0 ? 1 : 0;
    }
  }
  // Colour values are stored as fractions of 255: 51 becomes 0.2.
  ink.rgb[0] = colorant->r / 255.0;
  ink.rgb[1] = colorant->g / 255.0;
  ink.rgb[2] = colorant->b / 255.0;
  ink.cmyk[0] = colorant->cyan;
  ink.cmyk[1] = colorant->magenta;
  ink.cmyk[2] = colorant->yellow;
  ink.cmyk[3] = colorant->black;
  ink.hasCmyk = 1;
  ink.frequency = colorant->frequency;
  ink.angle = colorant->angle;
  // Until the next line inkCount is the index of the new ink, so the flag must be set before the
  // count is raised.
  ctx->used[info->inkCount] = true;
  ++info->inkCount;
  return true;
}

// ------------------------------------------------------------------------ output intent
bool ReadOutputIntents(PDDoc doc, PDFINFO_DocInfo* info) {
  // Only the first intent is examined. When a required entry is missing, false is returned before
  // the ink list is touched, and HeaderFromPDFLIB takes the inks from the pages instead.
  const CosObj catalog = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(doc));
  const CosObj intents = Get(catalog, "OutputIntents");
  if (!IsType(intents, CosArray) || wpdf::CosArrayLength(intents) <= 0) return false;
  const CosObj intent = wpdf::CosArrayGet(intents, 0);
  if (!IsType(intent, CosDict) || !IsName(Get(intent, "Type"), "OutputIntent") || !IsName(Get(intent, "S"), "GTS_PDFX"))
    return false;
  const CosObj hints = Get(intent, "MixingHints");
  if (!IsType(hints, CosDict)) return false;
  const CosObj order = Get(hints, "PrintingOrder");
  if (!IsType(order, CosArray)) return false;
  const CosObj solidities = Get(hints, "Solidities");
  const bool hasSolidities = IsType(solidities, CosDict);
  CosObj colorants = Get(intent, "Vorn:Colorants");
  // The key is accepted in two spellings; the one with the colon has priority.
  if (!IsType(colorants, CosDict)) colorants = Get(intent, "Vorn_Colorants");
  const bool hasColorants = IsType(colorants, CosDict);
  if (!info->inks) info->inks = static_cast<PDFINFO_Ink*>(std::calloc(64, sizeof(PDFINFO_Ink)));
  if (!info->inks) return false;
  // Entries after the 64th are left out. An empty printing order gives no inks but still counts as
  // an answer from the intent.
  const int count = std::min<ASInt32>(wpdf::CosArrayLength(order), 64);
  info->inkCount = count;
  for (int i = 0; i < count; ++i) {
    PDFINFO_Ink& ink = info->inks[i];
    std::memset(&ink, 0, sizeof ink);
    const std::string name = NameOrString(wpdf::CosArrayGet(order, i));
    CopyField(ink.sourceName, name);
    if (hasSolidities) {
      // An ink missing from the solidities keeps 1 and becomes opaque, while one with 0.5 keeps an
      // empty type. Without the dictionary no type is set.
      double solidity = 1;
      // An empty name is not looked up; the null object then fails IsNumber, just as a missing
      // entry does.
      const CosObj s = name.empty() ? wpdf::CosNewNull() : wpdf::CosDictGetKeyString(solidities, name.c_str());
      if (IsNumber(s)) solidity = wpdf::CosFloatValue(s);
      if (solidity > 0.99) CopyField(ink.type, "opaque");
    }
    if (hasColorants && !name.empty()) {
      const CosObj entry = wpdf::CosDictGetKeyString(colorants, name.c_str());
      // The collection's identifier is taken as the ink's book only for this data source; other
      // entries leave the book empty.
      if (IsType(entry, CosDict) && IsName(Get(entry, "DataSource"), "VornCE")) {
        const CosObj id = Get(entry, "CollectionID");
        if (IsType(id, CosString)) CopyField(ink.book, NameOrString(id));
      }
    }
  }
  info->inksFromOutputIntent = 1;
  return true;
}

// ------------------------------------------------------------------------ page numbers
void NumberPagesSimply(PDDoc doc, PDFINFO_DocInfo* info) {
  // The job metadata's page count may exceed the document's: only its pages have labels.
  const std::int32_t count = std::min(info->pageCount, wpdf::PDDocGetNumPages(doc));
  if (count <= 0 || !info->pageNumbers) return;
  std::int32_t p = 0;
  while (p < count) {
    ASInt32 first = 0, last = 0;
    const PDPageLabel label = wpdf::PDDocGetPageLabel(doc, p, &first, &last);
    // The pages from here on keep the numbers they already had.
    if (!wpdf::PDPageLabelIsValid(label)) break;
    const std::int32_t start = wpdf::PDPageLabelGetStart(label);
    // A label range over the indexes 4 to 9 that starts at 1 gives index 6 the number 3. Ranges
    // are numbered independently, so a number may occur twice, which NumberPages avoids between
    // ranges.
    for (std::int32_t i = std::max(first, 0); i <= last && i < count; ++i) info->pageNumbers[i] = start + (i - first);
    // Moves on by at least one page whatever last is, so the loop ends.
    p = std::max(p + 1, last + 1);
  }
}

namespace {

// Each label range begins at its own start value or one above the page before it, whichever is
// larger. Two ranges over the indexes 0 to 3 and 4 to 5, both starting at 1, give 1, 2, 3, 4 and
// then 5, 6.
void NumberPages(PDDoc doc, PDFINFO_DocInfo* info) {
  info->readerSpreads = 0;
  // Has to come before the writes to pageNumbers, which need room for pageCount entries.
  PDFINFO_SetPageCount(info, info->pageCount);
  const std::int32_t count = info->pageCount;
  if (count <= 0) return;
  // Plain numbering comes first, so pages that the label loop does not reach keep index + 1.
  for (std::int32_t i = 0; i < count; ++i) info->pageNumbers[i] = i + 1;
  std::int32_t p = 0;
  while (p < count) {
    ASInt32 first = 0, last = 0;
    const PDPageLabel label = wpdf::PDDocGetPageLabel(doc, p, &first, &last);
    if (!wpdf::PDPageLabelIsValid(label)) break;
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    // The lowest number this range may begin with. It is computed in 64 bits because the page
    // before may already hold INT32_MAX.
    const std::int64_t h = first == 0 ? 1 : static_cast<std::int64_t>(info->pageNumbers[first - 1]) + 1;
    std::int64_t value = wpdf::PDPageLabelGetStart(label);
    // A range of a single page starting at 1 may carry its real number as text in the prefix: "12"
    // makes it page 12, while "A" reads as 0 and changes nothing.
    if (first == last && value == 1) {
      const long prefix = PrefixNumber(LabelPrefix(label));
      if (prefix >= 1) value = prefix;
    }
    const std::int64_t base = std::max(value, h);
    for (std::int32_t i = first; i <= last; ++i)
      info->pageNumbers[i] = static_cast<std::int32_t>(std::min<std::int64_t>(base + (i - first), INT32_MAX));
    p = std::max(p + 1, last + 1);
  }
}

}  // namespace

// ------------------------------------------------------------------- the page tree read
int HeaderFromPDFLIB(PDDoc doc, PDFINFO_DocInfo* info, bool withGeometryTable, bool withPageNumbers, bool withInks,
                     bool withPageInks) {
  // Declared outside the Frame, so that a page still held when an error ends the walk is released
  // afterwards.
  PDPage page = nullptr;
  const ASInt32 code = Frame([&] {
    info->pageCount = wpdf::PDDocGetNumPages(doc);
    if (withGeometryTable) {
      // info owns its tables, so one left from an earlier read is released before it is replaced.
      if (info->pageGeometries) PRT_release_geometry_table(&info->pageGeometries);
      info->pageGeometries = PRT_new_geometry_table();
    }
    if (withPageInks) {
      if (info->pageInks) PRT_release_ink_table(&info->pageInks);
      info->pageInks = PRT_new_ink_table();
    }
    bool collect = false;
    if (withInks || withPageInks) {
      // Page inks need the array too, as CollectColorant refuses new names without it.
      if (!info->inks) info->inks = static_cast<PDFINFO_Ink*>(std::calloc(64, sizeof(PDFINFO_Ink)));
      if (!info->inks) throw std::bad_alloc();
    }
    if (withInks) {
      info->inkCount = 0;
      // The colorants of the pages become the source of the ink list only if the output intent
      // gives none.
      collect = !ReadOutputIntents(doc, info);
    }
    CollectContext ctx;
    ctx.info = info;
    // State of the run of pages with the same inks. A run is written when a page with other inks
    // follows or when the last page is reached.
    bool runFlags[64] = {};
    bool runOpen = false;
    std::int32_t runFirst = 0;
    PDFINFO_PageGeometry lastGeometry{};
    PDFINFO_PageGeometryRange* lastEntry = nullptr;
    for (std::int32_t j = 0; j < info->pageCount; ++j) {
      ReleasePage(page);
      page = wpdf::PDDocAcquirePage(doc, j);
      double unit = 1;
      const PDFINFO_PageGeometry g = PageGeometry(page, &unit);
      info->userUnit = unit;
      if (withGeometryTable) {
        if (j == 0) {
          // Ten pages with the same lengths make one entry, whose last page is moved on from 0 to
          // 9. info->geometry keeps the first page's geometry in this branch.
          lastEntry = PDFINFO_AddGeometryRange(info->pageGeometries, 0, 0, g);
          info->geometry = g;
          lastGeometry = g;
        } else if (lastEntry && SameLengths(g, lastGeometry)) {
          lastEntry->last = j;
        } else {
          lastEntry = PDFINFO_AddGeometryRange(info->pageGeometries, j, j, g);
          lastGeometry = g;
        }
      } else {
        info->geometry = g;
      }
      if (withPageInks) {
        std::fill(std::begin(ctx.used), std::end(ctx.used), false);
        ctx.page = j;
        EnumPageInks(page, CollectColorant, &ctx, true);
        const int count = info->inkCount;
        // inkCount may have grown on this page. The flags of inks new to the table are still false
        // in runFlags, so a new ink also counts as a change.
        if (!std::equal(ctx.used, ctx.used + count, runFlags)) {
          // Pages before the first page with inks form a run of their own (without inks), so
          // that every page has an entry.
          if (runOpen || j > 0) AddInkRun(info->pageInks, runOpen ? runFirst : 0, j - 1, runFlags, count);
          std::copy(ctx.used, ctx.used + 64, runFlags);
          runFirst = j;
          runOpen = true;
        }
        // Writes the run still open at the end. If pages 0 and 1 use one set of inks and pages 2
        // to 4 another, the entry 0 to 1 is added at j = 2 and the entry 2 to 4 here.
        if (j == info->pageCount - 1) AddInkRun(info->pageInks, runOpen ? runFirst : 0, j, runFlags, count);
      } else if (collect && j == 0) {
        // Without a table of page inks, the colorants of the first page alone make up the ink
        // list.
        std::fill(std::begin(ctx.used), std::end(ctx.used), false);
        EnumPageInks(page, CollectColorant, &ctx, true);
      }
    }
    if (collect) ApplyInkProperties(info);
    if (withPageNumbers) NumberPages(doc, info);
    // Set last, so an error thrown above skips it.
    info->valid = 1;
  });
  ReleasePage(page);
  return code == 0 ? 1 : 0;
}

// The short form of HeaderFromPDFLIB: it acquires only the first page and builds no tables, yet
// numbers all pages. Inks come from the output intent alone; without a usable one inkCount stays
// 0.
int HeaderOfDocument(PDDoc doc, PDFINFO_DocInfo* info) {
  PDPage page = nullptr;
  const ASInt32 code = Frame([&] {
    info->pageCount = wpdf::PDDocGetNumPages(doc);
    if (!info->inks) info->inks = static_cast<PDFINFO_Ink*>(std::calloc(64, sizeof(PDFINFO_Ink)));
    if (!info->inks) throw std::bad_alloc();
    info->inkCount = 0;
    ReadOutputIntents(doc, info);
    if (info->pageCount > 0) {
      page = wpdf::PDDocAcquirePage(doc, 0);
      double unit = 1;
      info->geometry = PageGeometry(page, &unit);
      info->userUnit = unit;
    }
    NumberPages(doc, info);
    info->valid = 1;
  });
  ReleasePage(page);
  return code == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------- producer
void ClassifyProducer(PDDoc doc, PDFINFO_DocInfo* info, bool fromJobMetadata) {
  // These values remain when no test below decides, for example when the producer is empty.
  info->producerClass = fromJobMetadata ? 0 : 2;
  info->producedByRavelle = 0;
  info->producedByPlentor = 0;
  char producer[256] = {}, creator[256] = {};
  wpdf::PDDocGetInfo(doc, "Producer", producer, 255);
  wpdf::PDDocGetInfo(doc, "Creator", creator, 255);
  // Files of this creator are classed by the producer name written here, whatever their own entry
  // says.
  if (std::strncmp(creator, "Vorn", 4) == 0 && std::strstr(creator, "12.1.0")) CopyField(producer, "Ravelle v3.8");
  if (!producer[0]) return;
  if (std::strncmp(producer, "Ravelle", 7) == 0) {
    info->producedByRavelle = 1;
    if (fromJobMetadata) return;
    // Called without a buffer to learn the lengths of the document's two identifiers; the calls
    // below fetch the bytes.
    const ASInt32 n0 = wpdf::PDDocGetID(doc, 0, nullptr, 0), n1 = wpdf::PDDocGetID(doc, 1, nullptr, 0);
    // The extra byte keeps the buffers from being empty when an identifier is missing.
    std::vector<char> a(static_cast<std::size_t>(std::max(n0, 0)) + 1),
        b(static_cast<std::size_t>(std::max(n1, 0)) + 1);
    wpdf::PDDocGetID(doc, 0, a.data(), n0);
    wpdf::PDDocGetID(doc, 1, b.data(), n1);
    // Class 1 if the two identifiers differ in length or content, 0 if they are equal. Two missing
    // identifiers count as equal.
    info->producerClass =
        (n0 != n1 || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(std::max(n0, 0))) != 0) ? 1 : 0;
    return;
  }
  // Case is ignored for this name, unlike in the other two tests of the producer's first letters.
  if (strncasecmp(producer, "Plentor", 7) == 0) {
    info->producerClass = 0;
    info->producedByPlentor = 1;
    return;
  }
  if (std::strncmp(producer, "PrePress", 8) == 0) {
    info->producerClass = 0;
    return;
  }
  // Information from the job metadata keeps class 0 here unless the creator contains this name;
  // information from the page tree goes on to class 1.
  if (fromJobMetadata && !std::strstr(creator, "Illustrator")) return;
  info->producerClass = 1;
}

}  // namespace pdfinfo

using namespace pdfinfo;

// ---------------------------------------------------------------------------- file type
std::int32_t PDFINFO_FileType(const char* path) {
  // The type is decided by the content, not by the file name. A file shorter than 16 bytes stays
  // unreadable.
  std::FILE* f = path ? QX_OpenFileUtf8(path, "rb") : nullptr;
  if (!f) return PDFINFO_TYPE_UNREADABLE;
  char head[16];
  std::int32_t type = PDFINFO_TYPE_UNREADABLE;
  if (std::fread(head, 1, sizeof head, f) == sizeof head) {
    if (std::memcmp(head, "%!PS", 4) == 0) {
      type = PDFINFO_TYPE_PS;
    } else if (std::memcmp(head, "%PDF", 4) != 0) {
      type = PDFINFO_TYPE_OTHER;
    } else {
      // The opening bytes alone do not make a PDF: the end marker must lie within the last 1024
      // bytes, so some bytes may follow it. A file of 5000 bytes is searched from offset 3976, one
      // of 300 bytes as a whole. Without the marker the type stays unreadable, and OpenDocument
      // then refuses the file.
      long tail = 16;
      if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        if (length >= 0) tail = std::min<long>(length, 1024);
      }
      std::vector<char> buf(static_cast<std::size_t>(tail));
      if (std::fseek(f, -tail, SEEK_END) == 0 && std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
        for (long i = tail - 5; i >= 0; --i)
          if (std::memcmp(buf.data() + i, "%%EOF", 5) == 0) {
            type = PDFINFO_TYPE_PDF;
            break;
          }
      }
    }
  }
  std::fclose(f);
  return type;
}

// ------------------------------------------------------------------------ one file read
namespace {

// The origin and boxes of the first page for information taken from the job metadata (whose
// sizes came with it): without a TrimBox the MediaBox stands for the trim.
void BoxesFromFirstPage(PDDoc doc, PDFINFO_DocInfo* info) {
  PDPage page = nullptr;
  Frame([&] {
    page = wpdf::PDDocAcquirePage(doc, 0);
    const double unit = wpdf::PDPageGetUserUnitSize(page);
    info->userUnit = unit;
    ASFixedRect f{};
    // ToFrame needs the height that came with the job metadata, so this runs after
    // PDFINFO_HeaderFromXMP. The origin is set before the boxes because they are measured from it.
    PDFINFO_PageGeometry& g = info->geometry;
    if (wpdf::PDPageGetBox(page, Atom("TrimBox"), &f) || wpdf::PDPageGetBox(page, Atom("MediaBox"), &f)) {
      const Rect trim = RectOf(f, unit);
      g.trimX = trim.l;
      g.trimY = trim.b;
    }
    const char* names[3] = {"BleedBox", "CropBox", "ArtBox"};
    std::uint8_t* has[3] = {&g.hasBleed, &g.hasCrop, &g.hasArt};
    float* out[3] = {g.bleed, g.crop, g.art};
    for (int i = 0; i < 3; ++i) {
      *has[i] = wpdf::PDPageGetBox(page, Atom(names[i]), &f) ? 1 : 0;
      if (*has[i]) ToFrame(RectOf(f, unit), g, out[i]);
    }
  });
  ReleasePage(page);
}

}  // namespace

// Renews page count, geometry and page numbers of a record already filled by
// PDFINFO_HeaderFromFTD, without gathering inks. If the file cannot be opened, the record stays as
// it was.
void PDFINFO_HeaderQuick(const char* path, PDFINFO_DocInfo* info) {
  if (!info) return;
  PDDoc doc = OpenDocument(path, nullptr);
  if (!doc) return;
  Frame([&] {
    std::free(info->pageNumbers);
    info->pageNumbers = nullptr;
    HeaderFromPDFLIB(doc, info, true, true, false, false);
  });
  CloseDocument(doc);
}

namespace {

// page counts from 1, and 0 or less means the first page. info, preview and thumbnail may each be
// null, which skips that part. For info the sources are tried in turn: PDFINFO_HeaderFromFTD if
// enabled, then the job metadata, then the PDF itself.
void ReadFile(const char* path, std::int32_t page, PDFINFO_DocInfo* info, PDFINFO_Preview* preview,
              PDFINFO_Thumbnail* thumbnail, bool withPages) {
  if (info) {
    // Pointers in the record are overwritten, not freed, so the caller must release the result of
    // an earlier read first.
    std::memset(info, 0, sizeof *info);
    info->userUnit = 1.0;
  }
  if (preview) std::memset(preview, 0, sizeof *preview);
  if (thumbnail) std::memset(thumbnail, 0, sizeof *thumbnail);
  if (!path) return;
  if (info && PDFINFO_UseFtd()) {
    const std::int64_t start = ClockNow();
    if (PDFINFO_HeaderFromFTD(path, page > 0 ? page - 1 : 0, info) && info->valid) {
      if (PDFINFO_Timings()) std::printf("HeaderFromFTD : %s : %d msec\n", path, ElapsedMs(start));
      PDFINFO_HeaderQuick(path, info);
      // The information is complete; a preview or thumbnail asked for with it is read below.
      if (!preview && !thumbnail) return;
      // Clearing the local pointer switches off the info steps below; the caller's record keeps
      // what was read.
      info = nullptr;
    } else {
      // The failed attempt may have filled part of the record, so its contents are released before
      // it is zeroed for the next source.
      PDFINFO_ClearDocInfo(info);
      std::memset(info, 0, sizeof *info);
      info->userUnit = 1.0;
    }
  }
  int needsPassword = 0;
  PDDoc doc = OpenDocument(path, &needsPassword);
  if (!doc) {
    // A file that needs a password is still reported as a valid PDF, with a page count of 0.
    if (needsPassword && info) {
      info->valid = 1;
      info->kind = PDFINFO_KIND_PDF;
    }
    return;
  }
  const std::int32_t pageIndex = page > 0 ? page - 1 : 0;
  PDPage pdPage = nullptr;
  const ASInt32 code = Frame([&] {
    if (info) {
      info->valid = 0;
      info->kind = PDFINFO_KIND_PDF;
      const CosObj catalog = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(doc));
      std::vector<std::uint8_t> xmp;
      bool hasXmp = false;
      // Metadata has a Frame of its own, so a damaged stream is only traced and the information is
      // then read from the PDF itself.
      const ASInt32 mdCode = Frame([&] {
        const CosObj metadata = Get(catalog, "Metadata");
        if (IsType(metadata, CosStream)) {
          xmp = ReadStream(metadata, -1);
          hasXmp = true;
        }
      });
      if (mdCode != 0) {
        hasXmp = false;
        PDFINFO_Trace("Error when reading MetaData from file <%s> : %s", path, ErrorText(mdCode).c_str());
      }
      const std::int64_t start = ClockNow();
      bool fromXmp = false;
      if (hasXmp) {
        // The stream's bytes carry no final zero; the string supplies it for c_str().
        const std::string text(xmp.begin(), xmp.end());
        fromXmp = PDFINFO_HeaderFromXMP(text.c_str(), info) != 0;
      }
      if (fromXmp) {
        ClassifyProducer(doc, info, true);
        if (info->producedByRavelle && info->pageCount > 0) NumberPagesSimply(doc, info);
        BoxesFromFirstPage(doc, info);
        if (PDFINFO_Timings()) std::printf("HeaderFromXMP : %s : %d msec\n", path, ElapsedMs(start));
      } else {
        const int ok = withPages ? HeaderFromPDFLIB(doc, info, true, true, true, true) : HeaderOfDocument(doc, info);
        if (PDFINFO_Timings()) std::printf("HeaderFromPDFLIB : %s : %d msec\n", path, ElapsedMs(start));
        if (ok) {
          // So far the geometry is the first page's; the entry covering the requested page
          // replaces it. After HeaderOfDocument there is no table, and the first page's geometry
          // stays.
          if (const PDFINFO_PageGeometryRange* entry =
                  info->pageGeometries ? PRT_find(info->pageGeometries, pageIndex) : nullptr)
            info->geometry = PDFINFO_EntryGeometry(entry);
          ClassifyProducer(doc, info, false);
        }
      }
      ASInt16 major = 0, minor = 0;
      wpdf::PDDocGetVersion(doc, &major, &minor);
      // Version 1.7 becomes 107 and 2.0 becomes 200.
      info->pdfVersion = major * 100 + minor;
      // Settings that cannot be read are traced and do not stop the preview and thumbnail below.
      const ASInt32 dsCode = Frame([&] {
        const CosObj settings = Get(catalog, "VornPNDS");
        if (IsType(settings, CosDict)) ReadDocumentSettings(info, settings);
      });
      if (dsCode != 0)
        PDFINFO_Trace("Error when reading documentSettings from file <%s> : %s", path, ErrorText(dsCode).c_str());
    }
    if (preview) {
      preview->valid = 0;
      pdPage = wpdf::PDDocAcquirePage(doc, pageIndex);
      const CosObj image = Get(wpdf::PDPageGetCosObj(pdPage), "VornPNDNT");
      if (IsType(image, CosStream)) ReadPreviewImage(image, preview);
    }
    if (thumbnail) {
      thumbnail->valid = 0;
      // The page acquired for the preview is reused, so the single release after the Frame is
      // enough.
      if (!pdPage) pdPage = wpdf::PDDocAcquirePage(doc, pageIndex);
      const CosObj image = Get(wpdf::PDPageGetCosObj(pdPage), "Thumb");
      if (IsType(image, CosStream)) ReadThumbnailImage(image, thumbnail);
    }
  });
  if (code != 0)
    PDFINFO_Trace("Error when extracting thumbnail data from file <%s> : %s", path, ErrorText(code).c_str());
  ReleasePage(pdPage);
  CloseDocument(doc);
}

}  // namespace

void PDFINFO_ReadFile(const char* path, std::int32_t page, PDFINFO_DocInfo* info, PDFINFO_Preview* preview,
                      PDFINFO_Thumbnail* thumbnail) {
  ReadFile(path, page, info, preview, thumbnail, true);
}

// With PDFINFO_UseFtd off, a file without usable job metadata is read by HeaderOfDocument, which
// leaves the geometry and page ink tables unset.
void PDFINFO_ReadDocumentHeader(const char* path, PDFINFO_DocInfo* info) {
  // The detection core's information is read as a whole (it comes with its pages).
  ReadFile(path, 0, info, nullptr, nullptr, PDFINFO_UseFtd());
}
