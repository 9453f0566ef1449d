// Document information through file-type detection: the image ticket that detection makes for
// a PDF, with its typed keys for inks, page numbers, page ranges and page sizes, turned into a
// document-information record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "QXTypes/qx_eexception.h"
#include "QXTypes/qx_tarray.h"
#include "QXTypes/qx_tdict.h"
#include "QXTypes/qx_turl.h"
#include "ftd/ftd_core.h"
#include "iobase/iob_image_ticket.h"
#include "iobase/iob_utils.h"
#include "model/ink.h"
#include "pdfinfo.h"

namespace {

// Goes into both the proxy fill and the ticket constructor in PDFINFO_HeaderFromFTD, so the two
// steps work at one level.
constexpr QX_TInt32 kFillLevel = 6;
constexpr QX_TInt32 kMillimetres = 1;  // the image I/O base's "MM"
// Counts a ticket may announce; more is taken as a damaged ticket.
constexpr QX_TInt64 kMaxCount = 1 << 20;

// A ticket without an extended dictionary looks the same as one whose key is missing, so the
// callers have a single null case to handle.
const QX_TAny* Key(const IOB_TImageTicket& ticket, const char* key) {
  return ticket.ExtendedInfoDict ? ticket.ExtendedInfoDict->Find(key) : nullptr;
}

// The array under a key, or null when the key is missing; another class raises the cast
// exception of the base types.
const QX_TArray* ArrayKey(const IOB_TImageTicket& ticket, const char* key) {
  const QX_TAny* v = Key(ticket, key);
  if (!v) return nullptr;
  return static_cast<const QX_TArray*>(v->CastToConst("QX_TArray", __FILE__, __LINE__));
}

// Takes an absolute index, while At takes an offset from the lower bound. For an array with lower
// bound 1 and 3 elements this accepts 1 to 3, and the matching offsets for At are 0 to 2. A null
// array has no valid index, so callers may pass one unchecked.
bool InRange(const QX_TArray* a, QX_TInt32 i) {
  return a && i >= a->GetLowerBound() && i < a->GetLowerBound() + a->GetCount();
}
// Element i counted from the array's lower bound (offset) or at index i itself.
const QX_TAny& At(const QX_TArray* a, QX_TInt32 i) { return (*a)[a->GetLowerBound() + i]; }

std::string Text(const QX_TAny& v) {
  const auto* s = static_cast<const QX_TString*>(v.CastToConst("QX_TString", __FILE__, __LINE__));
  return s->ToUTF8();
}

// Lengths in the ticket are in its own MeasurementUnits, so each one passes through here before it
// is stored in the record.
double Mm(const IOB_TImageTicket& t, double value) {
  return IOB_ConvertLength(value, t.MeasurementUnits, kMillimetres, 72.0);
}

// An unsigned count (the ticket's integer classes alike).
QX_TInt64 Count(const QX_TAny& v) {
  // The signed kinds keep their sign, so a negative value can come back. Any other kind is read as
  // 32 bits unsigned and then widened, which keeps 4294967295 positive.
  switch (v.GetKind()) {
    case QX_TAny::kInt8:
    case QX_TAny::kInt16:
    case QX_TAny::kInt32:
    case QX_TAny::kInt64:
      return v.GetInt64();
    default:
      return static_cast<QX_TInt64>(v.GetUInt32());
  }
}

// Clearing all 64 bytes and copying at most 63 leaves a terminating zero in place: a text of 70
// bytes is cut to its first 63. The cut counts bytes, not characters.
void Copy(char (&field)[64], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), 63));
}

}  // namespace

// Fills the record from the ticket in a fixed order: kind and version, geometry, inks, page count
// and numbers, then the per-page tables, which depend on the page count. Typed keys of an
// unexpected class raise out of here, so a caller needs a handler. The inks pointer must be null
// or from malloc or calloc, because it is freed and replaced.
bool PDFINFO_HeaderFromTicket(IOB_TImageTicket& ticket, PDFINFO_DocInfo* info) {
  // Cleared first and set again only at the very end, so a ticket of another format, or an
  // exception on the way, leaves the record marked as not valid.
  info->valid = 0;
  if (std::strcmp(ticket.FileFormat.ToUTF8(), "PDF") != 0) return false;
  info->kind = PDFINFO_KIND_PDF;
  const std::string version = ticket.FileFormatVersion.ToUTF8();
  const long major = std::strtol(version.c_str(), nullptr, 10);
  const char* point = std::strchr(version.c_str(), '.');
  // Major times 100 plus the digits after the point: "1.7" gives 107, "1.10" gives 110, and "2"
  // without a point gives 200.
  info->pdfVersion = static_cast<std::int32_t>(major * 100 + (point ? std::strtol(point + 1, nullptr, 10) : 0));
  PDFINFO_PageGeometry& g = info->geometry;
  g = PDFINFO_PageGeometry{};
  g.height = Mm(ticket, ticket.VRealSize);
  g.width = Mm(ticket, ticket.HRealSize);
  g.topMargin = Mm(ticket, ticket.MarginTop);
  g.bottomMargin = Mm(ticket, ticket.MarginBottom);
  g.leftMargin = Mm(ticket, ticket.MarginLeft);
  g.rightMargin = Mm(ticket, ticket.MarginRight);

  const QX_TArray* names = ArrayKey(ticket, "Ink.Names");
  const QX_TArray* types = ArrayKey(ticket, "Ink.Types");
  // The old inks go before the keys are checked, so a ticket without ink names or types ends with
  // no inks rather than those of an earlier read.
  std::free(info->inks);
  info->inks = nullptr;
  info->inkCount = 0;
  if (names && types && ticket.NrInks > 0) {
    const int count = ticket.NrInks;
    info->inks = static_cast<PDFINFO_Ink*>(std::calloc(static_cast<std::size_t>(count), sizeof(PDFINFO_Ink)));
    // The count is raised only once the memory is there. After a failed allocation it stays 0 and
    // the ink loops below do nothing.
    if (info->inks) info->inkCount = count;
    for (int i = 0; i < info->inkCount; ++i) {
      PDFINFO_Ink& ink = info->inks[i];
      // The name and type arrays may be shorter than NrInks; the inks past their end get empty
      // texts.
      const std::string n = InRange(names, names->GetLowerBound() + i) ? Text(At(names, i)) : std::string();
      const std::string t = InRange(types, types->GetLowerBound() + i) ? Text(At(types, i)) : std::string();
      Copy(ink.sourceName, n);
      // For these two types the type itself serves as the book and the name is kept as it is,
      // without a lookup in the ink books.
      if (t == "process" || t == "wqz1000c") {
        Copy(ink.name, n);
        Copy(ink.book, t);
      } else {
        char colour[256] = {};
        // The lookup runs only when the colour management has started. Without it, or without a
        // match, the ink keeps the ticket's name and is marked noBook, which lets the RGB values
        // below apply to it.
        const INKBOOK* book = CMS_ensure_started() ? INK_find_book_colour(n.c_str(), colour) : nullptr;
        Copy(ink.name, book ? colour : n);
        ink.noBook = book ? 0 : 1;
        if (book) Copy(ink.book, book->name);
      }
    }
    // All three component arrays must be present, and only inks without a book take their colour
    // from them.
    const QX_TArray* rgb[3] = {ArrayKey(ticket, "Ink.R"), ArrayKey(ticket, "Ink.G"), ArrayKey(ticket, "Ink.B")};
    if (rgb[0] && rgb[1] && rgb[2])
      for (int i = 0; i < info->inkCount; ++i)
        if (info->inks[i].noBook)
          for (int c = 0; c < 3; ++c)
            if (InRange(rgb[c], rgb[c]->GetLowerBound() + i)) info->inks[i].rgb[c] = At(rgb[c], i).GetDouble();
    const QX_TArray* lineatures = ArrayKey(ticket, "Ink.LineaturesD");
    const QX_TArray* angles = ArrayKey(ticket, "Ink.AnglesD");
    if (lineatures && angles)
      for (int i = 0; i < info->inkCount; ++i) {
        PDFINFO_Ink& ink = info->inks[i];
        std::memset(ink.type, 0, sizeof ink.type);
        std::memset(ink.dotShape, 0, sizeof ink.dotShape);
        if (InRange(lineatures, lineatures->GetLowerBound() + i)) ink.frequency = At(lineatures, i).GetDouble();
        if (InRange(angles, angles->GetLowerBound() + i)) ink.angle = At(angles, i).GetDouble();
      }
  }

  // A count outside 1 to kMaxCount becomes 0 instead of being clamped, so a damaged ticket gives
  // no pages at all.
  const QX_TInt32 pages = ticket.NrPages > 0 && ticket.NrPages <= kMaxCount ? ticket.NrPages : 0;
  // Has to come before the page numbers are written; the loops and tests below go by
  // info->pageCount, not by the local count.
  PDFINFO_SetPageCount(info, pages);
  // "GRX.Pages": its first element (at its lower bound, 1 as the ticket writes it) is the
  // number of the first physical page.
  const QX_TArray* numbers = ArrayKey(ticket, "GRX.Pages");
  // Pages past the end of the array fall back to their physical position: with the numbers 5 and 6
  // for three pages the result is 5, 6, 3.
  for (QX_TInt32 i = 0; i < info->pageCount; ++i)
    info->pageNumbers[i] = numbers && InRange(numbers, numbers->GetLowerBound() + i)
                               ? static_cast<std::int32_t>(Count(At(numbers, i)))
                               : i + 1;

  // Both tables are released before the tests below, so a document of one page keeps none from an
  // earlier read.
  if (info->pageInks) PRT_release_ink_table(&info->pageInks);
  if (info->pageGeometries) PRT_release_geometry_table(&info->pageGeometries);
  const QX_TAny* ranges = Key(ticket, "Page.Ranges");
  // A table is built only when pages can differ: at least two pages and more than one range.
  if (info->pageCount >= 2 && ranges && Count(*ranges) > 1) {
    const QX_TInt64 n = std::min<QX_TInt64>(Count(*ranges), kMaxCount);
    const QX_TArray* starts = ArrayKey(ticket, "Page.Start");
    const QX_TArray* ends = ArrayKey(ticket, "Page.End");
    const QX_TArray* inks = ArrayKey(ticket, "Page.Inks");
    info->pageInks = PRT_new_ink_table();
    for (QX_TInt32 i = 0; i < n; ++i) {
      // Starts and ends are needed in pairs, so the first index missing from either array ends the
      // loop. A null array passes index 0 here, which InRange rejects.
      if (!InRange(starts, starts ? starts->GetLowerBound() + i : 0) ||
          !InRange(ends, ends ? ends->GetLowerBound() + i : 0))
        break;
      std::vector<std::int32_t> list;
      // A range without an ink list is still added, with a null list and a count of 0.
      if (InRange(inks, inks ? inks->GetLowerBound() + i : 0)) {
        const auto* a = static_cast<const QX_TArray*>(At(inks, i).CastToConst("QX_TArray", __FILE__, __LINE__));
        for (int k = 0; k < a->GetCount() && k < kMaxCount; ++k)
          list.push_back(static_cast<std::int32_t>(Count(At(a, k))));
      }
      PRT_add_ink_range(info->pageInks, static_cast<std::int32_t>(Count(At(starts, i))),
                        static_cast<std::int32_t>(Count(At(ends, i))), list.empty() ? nullptr : list.data(),
                        static_cast<int>(list.size()));
    }
  }
  const QX_TArray* sizes = ArrayKey(ticket, "PageSizes");
  if (info->pageCount >= 2 && sizes) {
    info->pageGeometries = PRT_new_geometry_table();
    for (int i = 0; i < sizes->GetCount(); ++i) {
      const auto* d = static_cast<const QX_TDict*>(At(sizes, i).CastToConst("QX_TDict", __FILE__, __LINE__));
      // A missing length counts as 0; the others are converted from the units of the whole ticket,
      // as the entries are read without units of their own.
      const auto real = [&](const char* key) {
        const QX_TAny* v = d->Find(key);
        return v ? Mm(ticket, v->GetDouble()) : 0.0;
      };
      const auto whole = [&](const char* key) {
        const QX_TAny* v = d->Find(key);
        return v ? static_cast<std::int32_t>(Count(*v)) : 0;
      };
      PDFINFO_PageGeometry pg{};
      pg.height = real("VRealSize");
      pg.width = real("HRealSize");
      pg.topMargin = real("MarginTop");
      pg.bottomMargin = real("MarginBottom");
      pg.leftMargin = real("MarginLeft");
      pg.rightMargin = real("MarginRight");
      PDFINFO_AddGeometryRange(info->pageGeometries, whole("Start"), whole("End"), pg);
    }
  }
  info->valid = 1;
  return true;
}

// Returns 1 with the record filled, or 0 for a missing argument, no detection core, a file that is
// not a PDF, or an exception of the base types, which is printed and goes no further.
int PDFINFO_HeaderFromFTD(const char* path, std::int32_t pageIndex, PDFINFO_DocInfo* info) {
  FTD_TCore* core = PDFINFO_FtdCore();
  if (!core || !path || !info) return 0;
  try {
    IOB_TImageProxy proxy;
    core->FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(path)), kFillLevel, 7);
    IOB_TImageTicket ticket(proxy.GetCurrentTicket(), kFillLevel);
    if (!PDFINFO_HeaderFromTicket(ticket, info)) return 0;
    // The document's geometry gives way to that of the range found for pageIndex; when there is
    // none, the geometry from the ticket stays.
    if (const PDFINFO_PageGeometryRange* entry = PRT_find(info->pageGeometries, pageIndex))
      info->geometry = PDFINFO_EntryGeometry(entry);
    return 1;
  } catch (const QX_EException& e) {
    std::printf("%s %s\n", e.GetClassName(), e.GetMessage().ToUTF8());
    return 0;
  }
}
