// The job's ink list: the inks of the XMP job ticket resolved against the ink database, and the
// book and ink name, kind and colour of a PDF colorant.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "idb_ink.h"
#include "jobmeta/xmp_jobmeta.h"
#include "model/ink.h"
#include "odlppdf_job.h"
#include "odlppdf_utils.h"
#include "tcms_base.h"
#include "tidb_base.h"

namespace {

// Turns the inks of a job ticket into entries checked against the ink database, then answers
// questions about PDF colorants from them. LoadFromTicket fills Entries and clears NotLoaded.
// Lookup maps a colorant to a resolved book and name, and GetInkKind and GetInkRGB take such a
// pair to find kind and colour. While NotLoaded is set, Lookup goes past the entries to the
// database and the other two give fixed answers.
constexpr const char* kModule = "odlppdf_inks";

bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Both parts must match; these are the pairs Lookup gives for the colorants All and None.
bool IsSpecial(const std::string& name, const std::string& book) {
  return (Same(name, "Registration") && Same(book, "$special")) || (Same(name, "None") && Same(book, "$technical"));
}

}  // namespace

void JobInkList_t::LoadFromTicket(XMPJobMeta& ticket) {
  int32_t version = 0;
  // Returning here leaves NotLoaded set, so a ticket without a version counts as no ink list.
  if (!ticket.GetVersion(version) || version == 0) return;
  std::vector<XMPInk> inks;
  ticket.ReadInks(inks);
  for (const XMPInk& ink : inks) {
    JobInk_t entry;
    // An omask ink is kept as normal, so GetInkKind does not put it under kind 2.
    entry.Kind = ink.attribute == "omask" ? std::string("normal") : ink.attribute;
    entry.R = ink.red;
    entry.G = ink.green;
    entry.B = ink.blue;
    // Without a book the ink's type stands in for it, and FromType records that for the mismatch
    // test in Lookup.
    if (ink.book.empty()) {
      entry.Name = ink.name;
      entry.FromType = true;
      entry.Book = Same(ink.type, "velmora") ? std::string("wqz1000c") : ink.type;
    } else {
      entry.Name = ink.zrName;
      entry.FromType = false;
      entry.Book = ink.book == "none" ? std::string() : ink.book;
    }
    // Lookup compares colorants with this combined form, not with Name alone.
    char display[512] = {};
    INKDB_format_book_ink_name(entry.Book.c_str(), entry.Name.c_str(), display, sizeof display);
    entry.DisplayName = display;
    if (TInk* found = TInk_New(entry.Book.c_str(), entry.Name.c_str())) {
      entry.ResolvedBook = entry.Book;
      entry.ResolvedName = entry.Name;
      const double opacity = TInk_GetOpacity(found);
      // An opacity of -1 becomes 0; other values turn into percent, so 0.35 is stored as 35.
      entry.Opacity = opacity == -1 ? 0 : opacity * 100;
      TCMS_ObjDelete(found);
    } else {
      // An ink the database lacks gets an empty book and its display name, which makes it one that
      // GetInkRGB can answer for.
      entry.ResolvedBook.clear();
      entry.ResolvedName = entry.DisplayName;
      entry.Opacity = 0;
    }
    entry.Reported = false;
    Entries.push_back(std::move(entry));
  }
  // Set even when the ticket lists no inks; Lookup then warns about a missing ink before it tries
  // the database.
  NotLoaded = false;
}

void JobInkList_t::Lookup(ODLP_TPDF* producer, ASAtom colorant, std::string* book, std::string* name, bool useTicket) {
  if (colorant == PDFATOM("All")) {
    *book = "$special";
    *name = "Registration";
    return;
  }
  if (colorant == PDFATOM("None")) {
    *book = "$technical";
    *name = "None";
    return;
  }
  const char* text = "";
  // A failed name read leaves the text empty and the lookup goes on with that.
  try {
    text = wpdf::ASAtomGetString(colorant);
  } catch (const WPDFLibException&) {
  }
  Lookup(producer, std::string(text ? text : ""), book, name, useTicket);
}

// Tries the two special names, the ticket's entries and the ink database, in that order; the last
// resort is an empty book with the colorant's own text as the name.
void JobInkList_t::Lookup(ODLP_TPDF* producer, const std::string& colorant, std::string* book, std::string* name,
                          bool useTicket) {
  if (colorant == "All") {
    *book = "$special";
    *name = "Registration";
    return;
  }
  if (colorant == "None") {
    *book = "$technical";
    *name = "None";
    return;
  }
  const std::string text = ODLPPDF_NameToUTF8(colorant.data(), static_cast<int32_t>(colorant.size()));
  if (!NotLoaded && useTicket) {
    for (JobInk_t& entry : Entries) {
      // The first entry with this display name decides; later duplicates are not looked at.
      if (!Same(entry.DisplayName, text)) continue;
      *book = entry.ResolvedBook;
      *name = entry.ResolvedName;
      // Process inks get a capital first letter, so cyan becomes Cyan. The cast to unsigned char
      // keeps toupper defined for bytes above 127.
      if (Same(*book, "process") && !name->empty())
        (*name)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*name)[0])));
      // For an entry whose book came from its type, an equal name is enough; otherwise the book
      // must have resolved too.
      const bool matches =
          Same(entry.ResolvedName, entry.Name) && (entry.FromType || Same(entry.ResolvedBook, entry.Book));
      if (!matches && !entry.Reported) {
        char display[256] = {};
        if (TIDB_GetBookDisplayName(entry.Book.c_str(), display) != 0 || !display[0])
          std::snprintf(display, sizeof display, "%s", entry.Book.c_str());
        producer->Report(kModule, __LINE__, PDF_WARN, "INKMISMATCH",
                         "Ink <%s> is not found in the Book <%s> specified in XMP. Forcing unregistered.",
                         entry.Name.c_str(), display);
        // Limits the warning to one for each entry, however often the colorant is looked up.
        entry.Reported = true;
      }
      return;
    }
    // There is no return here: an ink missing from the ticket may still be found in the database.
    producer->Report(kModule, __LINE__, PDF_WARN, "INKMISMATCH2", "Ink <%s> missing in the XMP inklist", text.c_str());
  }
  char foundBook[256] = {}, foundInk[256] = {};
  // Names of 256 bytes or more skip the search. A hit needs both a zero result and a non-empty ink
  // name.
  if (text.size() < 256 && TIDB_FindInkByName(text.c_str(), nullptr, foundBook, foundInk) == 0 && foundInk[0]) {
    *book = foundBook;
    *name = foundInk;
    return;
  }
  producer->Report(kModule, __LINE__, PDF_WARN, "QXCMSERROR", "Unable to determine Ink <%s>", text.c_str());
  *book = "";
  *name = text;
}

// Returns 0 when no entry fits, leaving out untouched, and 1 when the fitting entries agree. Each
// further entry whose kind differs from the first adds one: normal, varnish, varnish gives 3, with
// out describing the normal one.
int32_t JobInkList_t::GetInkKind(const std::string& name, const std::string& book, JobInkKind_t* out) const {
  if (IsSpecial(name, book) || NotLoaded) {
    *out = JobInkKind_t{0, 0};
    return 1;
  }
  const JobInk_t* first = nullptr;
  int32_t count = 0;
  for (const JobInk_t& entry : Entries) {
    if (!Same(entry.ResolvedName, name) || !Same(entry.ResolvedBook, book)) continue;
    if (!first) {
      first = &entry;
      count = 1;
      if (Same(entry.Kind, "normal"))
        *out = JobInkKind_t{entry.Opacity, 0};
      else if (Same(entry.Kind, "varnish"))
        *out = JobInkKind_t{entry.Opacity, 1};
      else if (Same(entry.Kind, "opaque"))
        *out = JobInkKind_t{100, 0};
      else
        *out = JobInkKind_t{entry.Opacity, 2};
    } else if (!Same(entry.Kind, first->Kind)) {
      ++count;
    }
  }
  return count;
}

// Only inks without a book have a colour here; for others the result is 0 and rgb stays as it was.
// Components are scaled by 100, so 0.5 becomes 50.
int32_t JobInkList_t::GetInkRGB(const std::string& name, const std::string& book, double rgb[3]) const {
  if (IsSpecial(name, book) || !book.empty() || NotLoaded) return 0;
  const JobInk_t* first = nullptr;
  int32_t count = 0;
  for (const JobInk_t& entry : Entries) {
    if (!Same(entry.ResolvedName, name) || !Same(entry.ResolvedBook, book)) continue;
    if (!first) {
      first = &entry;
      count = 1;
      rgb[0] = entry.R * 100;
      rgb[1] = entry.G * 100;
      rgb[2] = entry.B * 100;
    } else if (!Same(entry.Kind, first->Kind)) {
      ++count;
    }
  }
  return count;
}
