// Kernel inks, ink books and ink names.
#include "model/ink.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tcms_base.h"
#include "tidb_base.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "containers/kheap.h"
#include "model/inkdb.h"
#include "model/quor_docobj.h"
#include "reuse/rdb.h"
#include "reuse/reuse_msg.h"
#include "reuse/reuse_text.h"
#include "tools/seprec.h"
#include "tools/krnexit.h"
#include "tools/cocosfm.h"
#include "tools/ptb.h"
#include "tools/solid.h"
#include "model/xlib.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_env.h"
#include "document/settings.h"

namespace {

// Creates, copies and compares inks, resolves free text to an ink book and a spelled name, and
// works out display and print colours. An ink points at a shared INKBOOK node, so books are
// compared by address, and INKBOOK_find makes a node when a name is first found in the colour
// database. Colours are filled in on demand: flags in colour_flags say whether rgb and cmyk hold
// usable values. Process inks need no database for their identity. The comparison switches, the
// screening defaults and the current view are shared by the whole process, so changing one affects
// later calls everywhere.
[[noreturn]] void Fatal(int line) { LWQ_Raise("ink", line, kLWQ_ErrorAssertion); }

// Screening defaults, replaced from the configuration topic "inkdefault".
struct Defaults {
  double lpi = 120;
  double angle[5] = {45, 15, 75, 0, 45};  // other, C, M, Y, K
  int dot = 0;
};
Defaults gDefaults;
bool gIgnoreType = false, gIgnoreBook = false, gIgnoreColour = false;
int gTraceLevel = 0;

void CopyText(char* out, const char* text, std::size_t size) { std::snprintf(out, size, "%s", text ? text : ""); }

void ReadDefaults() {
  // Runs at every INK_apply_defaults, so changed configuration is picked up. An item that is
  // absent keeps the value it had before, not the built-in one.
  const char* v = nullptr;
  if (cfg_get("inkdefault", "lpi", &v) && v) gDefaults.lpi = std::atof(v);
  // The order must match the result of INK_process_index, which selects the angle: 0 for other
  // inks, then cyan, magenta, yellow, black.
  static const char* const kItems[5] = {"P", "C", "M", "Y", "K"};
  for (int i = 0; i < 5; ++i)
    if (cfg_get("inkdefault", kItems[i], &v) && v) gDefaults.angle[i] = std::atof(v);
  if (cfg_get("inkdefault", "dot", &v) && v) gDefaults.dot = std::atoi(v);
}

// A process ink whose name begins with B, C, K, M or Y (either case).
bool IsProcessLetterInk(const INK* ink) {
  if (!ink->book || ink->book != INKBOOK_process()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ink->name[0])));
  return c == 'B' || c == 'C' || c == 'K' || c == 'M' || c == 'Y';
}

char* Dup(const char* text) { return text ? KRN_strdup(text) : nullptr; }
void FreeText(char** text) {
  KRN_free(*text);
  *text = nullptr;
}

long Percent(float v) { return std::lround(static_cast<double>(v) * 100.0); }

std::vector<std::unique_ptr<INKBOOK>>& Books() {
  // The books are held through unique_ptr so that a node keeps its address when the vector grows;
  // inks and the linked list hold plain pointers to the nodes.
  static std::vector<std::unique_ptr<INKBOOK>> books;
  return books;
}
INKBOOK* gFirstBook = nullptr;
INKBOOK* gProcess = nullptr;
INKBOOK* gMainCoated = nullptr;
INKBOOK* gDesigner = nullptr;

INKBOOK* NewBook(const char* name) {
  auto node = std::make_unique<INKBOOK>();
  CopyText(node->name, name, sizeof node->name);
  // The new node goes to the head of the list and no duplicate is looked for. Callers search
  // first, because two nodes of one name would make equal books compare as different.
  node->next = gFirstBook;
  gFirstBook = node.get();
  Books().push_back(std::move(node));
  return gFirstBook;
}

// 1 when the colour database knows the ink in the book; its spelling goes to out (256 bytes).
bool CmsKnows(const char* book, const char* name, char* out) {
  if (!CMS_ensure_started() || !book || !*book || !name) return false;
  TInk* ink = TInk_New(book, name);
  if (!ink) return false;
  if (out) {
    const char* b = nullptr;
    const char* n = nullptr;
    // The spelling is copied out before the object that supplied it is deleted. When the database
    // gives no name, the name asked for stands in for it.
    if (TInk_GetNames(ink, &b, &n) == 0 && n)
      CopyText(out, n, 256);
    else
      CopyText(out, name, 256);
  }
  TCMS_ObjDelete(ink);
  return true;
}

bool IsStandardBookName(const char* book) {
  // Asks whether the colour database is running instead of starting it, so before a start no book
  // counts as standard. INK_check_in_book starts it before relying on the answer.
  if (!book || !TCMS_IsInitialized()) return false;
  static const char* const kStandard[] = {"wqz1000c", "wqz1000u", "wqz1000m", "tqbsc", "tqbsu", "jyxc", "jyxu"};
  for (const char* s : kStandard)
    if (strcasecmp(book, s) == 0) return true;
  return false;
}

void Trim(char* text) {
  std::size_t n = std::strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// ---------------------------------------------------------------- class

namespace {
void DeleteInkRecord(void** record) {
  INK* ink = static_cast<INK*>(*record);
  INK_free(&ink);
  *record = nullptr;
}
}  // namespace

OBJ_CLASS* INK_init_class() {
  // Lets the generic record code free an ink through an untyped pointer. INK_create_empty comes
  // through here each time, so the deleter is in place before the first ink exists.
  KREC_deleters.ink = &DeleteInkRecord;
  return KRN_record_class(&KRN_classes.ink);
}

void INK_set_trace_level(int level) { gTraceLevel = level; }

void INK_reset_settings_for_tests() {
  gDefaults = Defaults{};
  gIgnoreType = gIgnoreBook = gIgnoreColour = false;
  gTraceLevel = 0;
}

// ---------------------------------------------------------------- creation and copies

INK* INK_create_empty() {
  OBJ_CLASS* cls = INK_init_class();
  INK* ink = static_cast<INK*>(KRN_calloc(sizeof(INK)));
  KREC_init(ink, cls);
  // A value of -1 means "not set": INK_apply_defaults replaces it, INK_assign does not copy it,
  // and the full comparison lets it match anything. The opacity's -1 means "not asked yet" and
  // makes INK_set_type look it up.
  ink->lineature = -1;
  ink->angle = -1;
  ink->dot_shape = -1;
  ink->dgc = -1;
  ink->sep_number[0] = ink->sep_number[1] = -1;
  ink->view_mask = 0xFF;
  ink->type = INK_TYPE_NORMAL;
  ink->method = KRN_strdup("unknown");
  ink->opacity = -1;
  return ink;
}

INK* INK_create_process(const char* name) {
  INK* ink = INK_create_empty();
  ink->book = INKBOOK_process();
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name ? name[0] : 0)));
  // Just the first letter counts, and anything but C, M or Y becomes black, a null or empty name
  // included. "Magenta" is stored as "M" and "Black" as "K".
  ink->name[0] = (c == 'C' || c == 'M' || c == 'Y') ? c : 'K';
  ink->name[1] = 0;
  // A known opacity keeps INK_set_type from asking the database about a process ink.
  ink->opacity = 0;
  return ink;
}

INK* INK_create(INKBOOK* book, const char* name) {
  if (book && book == INKBOOK_process()) return INK_create_process(name);
  INK* ink = INK_create_empty();
  ink->book = book;
  CopyText(ink->name, name, sizeof ink->name);
  if (!book) return ink;
  bool matched = false;
  if (INKDB_table()) {
    KLIST_ITER it;
    INKDB_iter_inks(&it);
    void* r = nullptr;
    // The walk goes on after a match, so among several inks of the same name a later one
    // overwrites the values taken from an earlier one. A colour is taken over just when its flag
    // says it is valid.
    while (KLIST_iter_next(&it, &r)) {
      INK* other = static_cast<INK*>(r);
      if (other->book != book || strcasecmp(other->name, ink->name) != 0) continue;
      matched = true;
      std::memcpy(ink->name, other->name, sizeof ink->name);
      if (other->colour_flags & INK_RGB_VALID) {
        std::memcpy(ink->rgb, other->rgb, sizeof ink->rgb);
        ink->colour_flags |= INK_RGB_VALID;
      }
      if (other->colour_flags & INK_CMYK_VALID) {
        std::memcpy(ink->cmyk, other->cmyk, sizeof ink->cmyk);
        ink->colour_flags |= INK_CMYK_VALID;
      }
      ink->opacity = other->opacity;
      // The type is applied again because the opacity just copied can turn a normal ink into an
      // opaque one.
      INK_set_type(ink, ink->type);
    }
  }
  // The database is asked only when no ink of the table matched. A successful fetch may change the
  // spelling of the name, so the opacity is looked up after it.
  if (!matched && INK_fetch_from_cms(ink, book)) INK_refresh_opacity(ink);
  return ink;
}

INK* INK_create_by_book_name(const char* book_name, const char* name) {
  return INK_create(INKBOOK_find(book_name), name);
}

INK* INK_copy(const INK* s) {
  if (!s) return nullptr;
  // Creation may already fill colours from the ink table or the database. The source's values then
  // replace them where they are valid; where they are not, the copy keeps what creation found.
  INK* d = INK_create(s->book, s->name);
  if (s->book_text) {
    FreeText(&d->book_text);
    d->book_text = Dup(s->book_text);
  }
  if (s->name_text) {
    FreeText(&d->name_text);
    d->name_text = Dup(s->name_text);
  }
  if (s->method) {
    FreeText(&d->method);
    d->method = Dup(s->method);
  }
  d->lineature = s->lineature;
  d->angle = s->angle;
  d->dot_shape = s->dot_shape;
  d->dgc = s->dgc;
  // The type is stored directly, without INK_set_type, so the copy has exactly the source's type
  // even where the opacity rule would raise it.
  d->type = s->type;
  d->dup_index = s->dup_index;
  for (int m = 0; m < 2; ++m) {
    d->sep_number[m] = s->sep_number[m];
    d->sep_order[m] = s->sep_order[m];
  }
  // Just these two state bits travel. The registered and in-use bits describe the source record's
  // own standing, and the copy is a new record outside the table.
  d->state = (d->state & ~(INK_COLOUR_GIVEN | INK_KEPT)) | (s->state & (INK_COLOUR_GIVEN | INK_KEPT));
  d->opacity = s->opacity;
  if (s->colour_flags & INK_RGB_VALID) {
    std::memcpy(d->rgb, s->rgb, sizeof d->rgb);
    d->colour_flags |= INK_RGB_VALID;
  }
  if (s->colour_flags & INK_CMYK_VALID) {
    std::memcpy(d->cmyk, s->cmyk, sizeof d->cmyk);
    d->colour_flags |= INK_CMYK_VALID;
  }
  d->colour_flags = (d->colour_flags & ~(INK_REG_ONLY | INK_USED)) | (s->colour_flags & (INK_REG_ONLY | INK_USED));
  return d;
}

INK* INK_copy_identity(const INK* s) {
  // Takes over book, name, colours and the page marks but no screening. With the type unset as
  // well, INK_apply_defaults later chooses both. Unlike INK_copy, this needs a source that is not
  // null.
  INK* d = INK_create(s->book, s->name);
  if (s->colour_flags & INK_RGB_VALID) {
    std::memcpy(d->rgb, s->rgb, sizeof d->rgb);
    d->colour_flags |= INK_RGB_VALID;
  }
  if (s->colour_flags & INK_CMYK_VALID) {
    std::memcpy(d->cmyk, s->cmyk, sizeof d->cmyk);
    d->colour_flags |= INK_CMYK_VALID;
  }
  d->colour_flags |= s->colour_flags & (INK_REG_ONLY | INK_USED);
  d->type = INK_TYPE_UNSET;
  return d;
}

void INK_assign(INK* d, const INK* s) {
  // Assigning an ink to itself must stop here, since the texts of the target are freed before
  // those of the source are duplicated.
  if (!s || d == s) return;
  d->book = s->book;
  std::memcpy(d->name, s->name, sizeof d->name);
  FreeText(&d->book_text);
  d->book_text = Dup(s->book_text);
  FreeText(&d->name_text);
  d->name_text = Dup(s->name_text);
  if (s->method) {
    FreeText(&d->method);
    d->method = Dup(s->method);
  }
  // Unset screening values of the source leave the target's own in place. INK_copy differs here:
  // it copies them as they are.
  if (s->lineature >= 0) d->lineature = s->lineature;
  if (s->angle >= 0) d->angle = s->angle;
  if (s->dot_shape >= 0) d->dot_shape = s->dot_shape;
  if (s->dgc >= 0) d->dgc = s->dgc;
  // The order matters: the lookup uses the book and name set above, and INK_set_type then judges
  // the source's type by the new opacity.
  INK_refresh_opacity(d);
  INK_set_type(d, s->type);
  d->dup_index = s->dup_index;
  for (int m = 0; m < 2; ++m) {
    d->sep_number[m] = s->sep_number[m];
    d->sep_order[m] = s->sep_order[m];
  }
  // The valid bit is copied even when it is clear, so a colour the target held for its former
  // identity stops counting.
  d->colour_flags = (d->colour_flags & ~INK_RGB_VALID) | (s->colour_flags & INK_RGB_VALID);
  d->state = (d->state & ~INK_COLOUR_GIVEN) | (s->state & INK_COLOUR_GIVEN);
  if (s->colour_flags & INK_RGB_VALID) std::memcpy(d->rgb, s->rgb, sizeof d->rgb);
  d->colour_flags = (d->colour_flags & ~INK_CMYK_VALID) | (s->colour_flags & INK_CMYK_VALID);
  if (s->colour_flags & INK_CMYK_VALID) std::memcpy(d->cmyk, s->cmyk, sizeof d->cmyk);
  d->colour_flags = (d->colour_flags & ~(INK_REG_ONLY | INK_USED)) | (s->colour_flags & (INK_REG_ONLY | INK_USED));
}

// Exchanges what two inks describe while each record stays where it is, so pointers to the records
// and their registration stay valid.
void INK_swap_contents(INK* a, INK* b) {
  if (a == b) return;
  std::swap(a->book, b->book);
  char name[256];
  std::memcpy(name, a->name, sizeof name);
  std::memcpy(a->name, b->name, sizeof name);
  std::memcpy(b->name, name, sizeof name);
  std::swap(a->method, b->method);
  std::swap(a->lineature, b->lineature);
  std::swap(a->angle, b->angle);
  std::swap(a->dot_shape, b->dot_shape);
  std::swap(a->dgc, b->dgc);
  std::swap(a->dup_index, b->dup_index);
  std::swap(a->type, b->type);
  for (int i = 0; i < 3; ++i) std::swap(a->rgb[i], b->rgb[i]);
  for (int i = 0; i < 4; ++i) std::swap(a->cmyk[i], b->cmyk[i]);
  // Just the bits that belong to the contents change sides. Registered, in use and active stay
  // with the record.
  const std::uint32_t sbits = INK_COLOUR_GIVEN | INK_KEPT;
  const std::uint32_t sa = a->state & sbits, sb = b->state & sbits;
  a->state = (a->state & ~sbits) | sb;
  b->state = (b->state & ~sbits) | sa;
  const std::uint32_t cbits = INK_RGB_VALID | INK_CMYK_VALID | INK_REG_ONLY | INK_USED;
  const std::uint32_t ca = a->colour_flags & cbits, cb = b->colour_flags & cbits;
  a->colour_flags = (a->colour_flags & ~cbits) | cb;
  b->colour_flags = (b->colour_flags & ~cbits) | ca;
  for (int m = 0; m < 2; ++m) {
    std::swap(a->sep_number[m], b->sep_number[m]);
    std::swap(a->sep_order[m], b->sep_order[m]);
  }
  std::swap(a->opacity, b->opacity);
  std::swap(a->view_mask, b->view_mask);
  // A colour derived from a book is dropped and worked out again when next needed; one given
  // explicitly is kept, as are the colours of bookless inks.
  for (INK* i : {a, b})
    if (i->book && !(i->state & INK_COLOUR_GIVEN)) i->colour_flags &= ~INK_RGB_VALID;
}

void INK_free(INK** ink) {
  if (!ink || !*ink) return;
  INK* i = *ink;
  // The record is detached before its texts and memory go. The book is not freed, because the node
  // is shared with other inks and owned by Books().
  KREC_release(i);
  FreeText(&i->book_text);
  FreeText(&i->name_text);
  FreeText(&i->method);
  KRN_free(i, sizeof(INK));
  *ink = nullptr;
}

void INK_release(INK** ink) {
  if (!ink || !*ink) return;
  // A registered ink may still be reached through the ink table, so releasing it here raises an
  // assertion error instead of freeing it.
  if ((*ink)->state & INK_REGISTERED) Fatal(__LINE__);
  INK_free(ink);
}

// ---------------------------------------------------------------- book and name

int INK_check_in_book(INK* ink, INKBOOK* book, char* out_name) {
  // Looks up the name the ink would have in another book and leaves the ink itself unchanged. The
  // result is 0 when there is no book, no database or no such ink.
  if (!book || !CMS_ensure_started() || !TIDB_BookExists(book->name)) return 0;
  const bool oldStd = ink->book && IsStandardBookName(ink->book->name);
  const bool newStd = IsStandardBookName(book->name);
  char name[256];
  CopyText(name, ink->name, sizeof name);
  // Standard books hold bare names and other books display names, so leaving the standard ones
  // needs the full form: "185" of wqz1000c is looked up as "VELMORA 185 C".
  if (oldStd && !newStd) {
    INK_display_name(ink, name);
  } else if (!oldStd && newStd) {
    char foundBook[256] = {}, foundInk[256] = {};
    if (TIDB_FindInkByName(ink->name, book->name, foundBook, foundInk) != 0) return 0;
    // The search may find the ink in another book than the one asked for, which does not count as
    // a match.
    if (strcasecmp(foundBook, book->name) != 0) return 0;
    CopyText(name, foundInk, sizeof name);
  }
  char spelled[256];
  if (!CmsKnows(book->name, name, spelled)) return 0;
  if (out_name) CopyText(out_name, spelled, 256);
  return 1;
}

int INK_set_book(INK* ink, INKBOOK* book) {
  // The result 0 means "nothing changed", which covers both the same book and a name the new book
  // lacks.
  if (book == ink->book) return 0;
  char name[256];
  if (book) {
    // The check comes before any change, so a refused book leaves the ink as it was.
    if (!INK_check_in_book(ink, book, name)) return 0;
    CopyText(ink->name, name, sizeof ink->name);
  }
  ink->book = book;
  INK_refresh_opacity(ink);
  // Both colours belonged to the old book. Clearing the flags makes the next request derive them
  // from the new one.
  ink->colour_flags &= ~(INK_RGB_VALID | INK_CMYK_VALID);
  if (book) {
    FreeText(&ink->book_text);
    FreeText(&ink->name_text);
  }
  return 1;
}

void INK_get_names(const INK* ink, const char** book_name, const char** name) {
  if (book_name) *book_name = ink->book ? ink->book->name : nullptr;
  if (name) *name = ink->name;
}

// Checks exactly length bytes and does not stop at a zero byte, which counts as ASCII. An empty
// range is valid. The result is 0 at the first malformed sequence.
int KRN_is_valid_utf8(const char* text, long length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  long i = 0;
  while (i < length) {
    const unsigned char c = s[i];
    int extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return 0;
    }
    // A sequence cut off by the end fails before its missing bytes are read: with two bytes left,
    // a three-byte lead is refused.
    if (length - i <= extra) return 0;
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return 0;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest code point allowed for each sequence length rules out overlong forms: C0 80
    // decodes to 0, which is below 0x80. Surrogates and values above 0x10FFFF are refused as well.
    static const std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    i += extra + 1;
  }
  return 1;
}

void INK_copy_name(char* d, const char* s, int short_name) {
  // The target must hold 256 bytes. Trailing blanks go before the first character is tested, so a
  // name of blanks becomes empty and not "X".
  CopyText(d, s, 256);
  std::size_t n = std::strlen(d);
  while (n && d[n - 1] == ' ') d[--n] = 0;
  if (d[0] == ' ') d[0] = 'X';
  const std::size_t limit = short_name ? 15 : 255;
  if (n > limit) {
    d[limit] = 0;
    n = limit;
    const unsigned char last = static_cast<unsigned char>(d[n - 1]);
    // After a cut, one trailing character that is neither alphanumeric nor a blank is dropped too:
    // "Deep Ocean Sky-Blue" is cut to "Deep Ocean Sky-" and ends as "Deep Ocean Sky". The loop
    // below then removes bytes until no split UTF-8 sequence and no trailing blank is left.
    if (!(std::isalnum(last) || last == ' ')) d[--n] = 0;
  }
  while (n && (!KRN_is_valid_utf8(d, static_cast<long>(n)) || d[n - 1] == ' ')) d[--n] = 0;
}

void INK_set_method(INK* ink, const char* text) {
  FreeText(&ink->method);
  // An empty or null text leaves the method null, which the full comparison treats like "unknown".
  if (text && *text) ink->method = KRN_strdup(text);
}

void INK_set_rgb_percent(INK* ink, double r, double g, double b) {
  // The colour of an ink with a book comes from that book, so a given one is ignored.
  if (ink->book) return;
  const double v[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) ink->rgb[i] = static_cast<float>((v[i] > 100 ? 100 : v[i]) / 100.0);
  ink->colour_flags |= INK_RGB_VALID;
  // The given mark keeps this colour apart from a derived one, which INK_swap_contents may
  // discard.
  ink->state |= INK_COLOUR_GIVEN;
}

// ---------------------------------------------------------------- type, opacity, screening

void INK_refresh_opacity(INK* ink) {
  // The opacity must be set to 0 before INK_set_type is called at the end: that function calls
  // this one while the opacity is negative, and the two would otherwise recurse without end.
  ink->opacity = 0;
  if (!IsProcessLetterInk(ink) && ink->book && CMS_ensure_started()) {
    if (TInk* t = TInk_New(ink->book->name, ink->name)) {
      ink->opacity = TInk_GetOpacity(t);
      TCMS_ObjDelete(t);
    }
    // A database that reports no opacity leaves 0, so the type rules do not ask again.
    if (ink->opacity < 0) ink->opacity = 0;
    if (gTraceLevel) KRN_print("INK_SET_OPACITY %s\n", ink->name);
  }
  INK_set_type(ink, ink->type);
}

void INK_set_type(INK* ink, int t) {
  // A fresh ink learns its opacity first (the refresh settles the type it has); the type asked
  // for is applied after it, by the same rules.
  if (ink->opacity < 0) INK_refresh_opacity(ink);
  // Raises just the types below opaque; varnish and technical inks keep theirs however opaque they
  // are.
  if (ink->opacity >= 0.98 && t < INK_TYPE_OPAQUE) t = INK_TYPE_OPAQUE;
  // Comes last so that a process ink ends up normal whatever type was asked for.
  if (IsProcessLetterInk(ink)) t = INK_TYPE_NORMAL;
  ink->type = static_cast<std::uint8_t>(t);
}

int INK_apply_defaults(INK* ink) {
  ReadDefaults();
  int result = 0;
  if (ink->lineature == -1) {
    ink->lineature = gDefaults.lpi;
    result = 1;
  }
  if (ink->dot_shape == -1) {
    ink->dot_shape = gDefaults.dot;
    result = 1;
  }
  // With the built-in defaults cyan gets 15 degrees, magenta 75, yellow 0, and black and
  // non-process inks 45.
  if (ink->angle == -1) ink->angle = gDefaults.angle[INK_process_index(ink, 0)];
  // A type chosen earlier is kept; just an unset one is derived from the opacity below.
  if (ink->type != INK_TYPE_UNSET) return result;
  if (ink->opacity < 0) INK_refresh_opacity(ink);
  ink->type = ink->opacity >= 0.98 ? INK_TYPE_OPAQUE : INK_TYPE_NORMAL;
  if (IsProcessLetterInk(ink)) ink->type = INK_TYPE_NORMAL;
  return 1;
}

void INK_reset_screening(INK* ink) {
  // Puts back the "not set" marks, so the next INK_apply_defaults fills the screening and the type
  // in again.
  ink->dot_shape = -1;
  ink->type = INK_TYPE_UNSET;
  ink->lineature = -1;
  ink->angle = -1;
}

void INK_set_separation(INK* ink, int mode, int number, int order) {
  // The mode indexes arrays of two entries, so any other value is ignored.
  if (mode != 0 && mode != 1) return;
  ink->sep_number[mode] = number;
  ink->sep_order[mode] = order;
}

void INK_touch_separations(INK* ink) {
  for (int m = 0; m < 2; ++m)
    if (SEP_RECORD* s = SEP_of_ink(ink, m)) SEP_touch(s, ink->sep_order[m]);
}

void INK_touch_separations_quiet(INK* ink) {
  for (int m = 0; m < 2; ++m)
    if (SEP_RECORD* s = SEP_of_ink(ink, m)) SEP_touch(s, -1);
}

// ---------------------------------------------------------------- queries

int INK_process_index(const INK* ink, int wanted) {
  // The answer has two forms. With wanted 0 it is the index, 1 to 4 for cyan, magenta, yellow and
  // black, or 0 for an ink that is not a process ink. With wanted above 0 it is 1 or 0: for
  // "Magenta", wanted 0 gives 2 and wanted 3 gives 0.
  if (!ink || !ink->book || ink->book != INKBOOK_process()) return 0;
  int index = 0;
  switch (ink->name[0]) {
    case 'C':
    case 'c':
      index = 1;
      break;
    case 'M':
    case 'm':
      index = 2;
      break;
    case 'Y':
    case 'y':
      index = 3;
      break;
    case 'K':
    case 'k':
    case 'B':
    case 'b':
      index = 4;
      break;
    default:
      index = 0;
  }
  if (wanted > 0) return index == wanted ? 1 : 0;
  return index;
}

int INK_is_technical(const INK* ink) { return ink->type == INK_TYPE_TECHNICAL ? 1 : 0; }
int INK_is_opaque(const INK* ink) {
  // A technical ink counts as opaque only while technical separations are switched on.
  return ink->type == INK_TYPE_OPAQUE || (ink->type == INK_TYPE_TECHNICAL && IO_get_technical_separations()) ? 1 : 0;
}
int INK_is_bookless(const INK* ink) { return ink->book ? 0 : 1; }
int INK_is_in_use(const INK* ink) { return (ink->state & INK_IN_USE) ? 1 : 0; }
void INK_mark_in_use(INK* ink) { ink->state |= INK_IN_USE; }
void INK_mark_registered(INK* ink) { ink->state |= INK_REGISTERED; }
int INK_only_in_registration(INK* ink) {
  // The page marks are brought up to date first, as the flag read below depends on them.
  INKDB_update_page_marks();
  return (ink->colour_flags & INK_REG_ONLY) ? 1 : 0;
}

// ---------------------------------------------------------------- comparison

int INK_name_equal(const char* a, const char* b, int short_name) {
  if (!short_name) return strcasecmp(a, b) == 0 ? 1 : 0;
  // Taking the longer length keeps a prefix from matching: "Red" and "Redwood" are compared over 7
  // characters and differ. Beyond 15 characters differences are ignored.
  std::size_t n = std::max(std::strlen(a), std::strlen(b));
  if (n > 15) n = 15;
  return strncasecmp(a, b, n) == 0 ? 1 : 0;
}

int INK_equal_ex(const INK* a, const INK* b, int short_name) {
  if (!a || !b) return 0;
  if (a->book != b->book && !gIgnoreBook) return 0;
  // Within a book the name alone identifies the ink, so its colours are not compared.
  if (a->book) return INK_name_equal(a->name, b->name, short_name);
  if (!INK_name_equal(a->name, b->name, short_name)) return 0;
  // Bookless inks of one name are told apart by colour only in documents of file type 2.
  if (gIgnoreColour || DOC_get_file_type(KRN_current_document()) != 2) return 1;
  // RGB decides when both inks have it, and CMYK is looked at only otherwise. Without a colour
  // kind common to both, the equal names are enough. Components less than 0.01 apart count as
  // equal.
  if ((a->colour_flags & INK_RGB_VALID) && (b->colour_flags & INK_RGB_VALID)) {
    for (int i = 0; i < 3; ++i)
      if (std::fabs(a->rgb[i] - b->rgb[i]) >= 0.01f) return 0;
    return 1;
  }
  if ((a->colour_flags & INK_CMYK_VALID) && (b->colour_flags & INK_CMYK_VALID)) {
    for (int i = 0; i < 4; ++i)
      if (std::fabs(a->cmyk[i] - b->cmyk[i]) >= 0.01f) return 0;
  }
  return 1;
}

int INK_equal_full_ex(const INK* a, const INK* b, int short_name) {
  if (a == b && a) return 1;
  if (!INK_equal_ex(a, b, short_name)) return 0;
  const double tol = static_cast<double>(0.00005f);
  // An unset value on either side matches anything, so this equality does not carry over: 120 lpi
  // equals unset and unset equals 150, yet 120 and 150 differ. Do not group or sort inks by it.
  if (a->lineature >= 0 && b->lineature >= 0 && std::fabs(a->lineature - b->lineature) > tol) return 0;
  if (a->angle >= 0 && b->angle >= 0 && std::fabs(a->angle - b->angle) > tol) return 0;
  if (a->dot_shape >= 0 && b->dot_shape >= 0 && a->dot_shape != b->dot_shape) return 0;
  if (!(a->type == 0 || b->type == 0 || gIgnoreType) && a->type != b->type) return 0;
  const char* ma = (a->method && std::strcmp(a->method, "unknown") != 0) ? a->method : nullptr;
  const char* mb = (b->method && std::strcmp(b->method, "unknown") != 0) ? b->method : nullptr;
  if (ma && mb) return std::strcmp(ma, mb) == 0 ? 1 : 0;
  // The method is stricter than the screening values: a named method against an unknown one makes
  // the inks different.
  return (ma || mb) ? 0 : 1;
}

int INK_same(const INK* a, const INK* b) {
  // Two registered inks are the same only when they are one record. If either is unregistered, the
  // contents are compared.
  if (a && b && (a->state & INK_REGISTERED) && (b->state & INK_REGISTERED)) return a == b ? 1 : 0;
  return INK_equal_full(a, b);
}

int INK_same_or_identical(const INK* a, const INK* b) {
  if (a == b) return a ? 1 : 0;
  return INK_same(a, b);
}

int INK_set_compare_ignore_type(int on) {
  // The old setting is returned so that a caller can put it back, as the switch affects later
  // comparisons everywhere.
  const int old = gIgnoreType;
  gIgnoreType = on != 0;
  return old;
}
int INK_set_compare_ignore_book(int on) {
  const int old = gIgnoreBook;
  gIgnoreBook = on != 0;
  return old;
}
int INK_set_compare_ignore_colour(int on) {
  const int old = gIgnoreColour;
  gIgnoreColour = on != 0;
  return old;
}

int INK_size(const INK* ink) {
  // Counts the record and its own texts with their terminators; a method "unknown" adds 8 bytes.
  // The shared book is left out.
  int n = static_cast<int>(sizeof(INK));
  for (const char* t : {ink->book_text, ink->name_text, ink->method})
    if (t) n += static_cast<int>(std::strlen(t)) + 1;
  return n;
}

void INK_print(const INK* ink) {
  if (!ink) {
    KRN_print("NULL-INK\n");
    return;
  }
  // The first mark shows where the ink lives: D registered and active, d registered but inactive,
  // l an image ink, blank for neither.
  char first = ' ';
  if (ink->state & INK_REGISTERED)
    first = (ink->state & INK_ACTIVE) ? 'D' : 'd';
  else if (ink->state & INK_IMAGE)
    first = 'l';
  KRN_print("[%c%c]", first, (ink->state & INK_IN_USE) ? 'x' : ' ');
  KRN_print(" %d", ink->hdr.serial);
  if (ink->book)
    KRN_print(" %s", ink->book->name);
  else
    KRN_print(" UNREG");
  KRN_print(" |%s|", ink->name);
  if (ink->dup_index)
    KRN_print("/%03d ", ink->dup_index);
  else
    KRN_print("      ");
  KRN_print(" %c", (ink->state & INK_FIRST_OF_NAME) ? '^' : ' ');
  KRN_print(" : L=%.1f A=%.1f DOT=%d ", ink->lineature, ink->angle, ink->dot_shape);
  if (ink->dgc) KRN_print("DGC=%d ", ink->dgc);
  switch (ink->type) {
    case 1:
      break;
    case 2:
      KRN_print("\tOPAQ");
      break;
    case 3:
      KRN_print("\tVARN");
      break;
    case 4:
      KRN_print("\tTECH");
      break;
    default:
      KRN_print("ATTR=?");
  }
  if (ink->method && std::strcmp(ink->method, "unknown") != 0) KRN_print("METH=%s ", ink->method);
  if (ink->colour_flags & INK_RGB_VALID)
    KRN_print("RGB=(%ld,%ld,%ld)", Percent(ink->rgb[0]), Percent(ink->rgb[1]), Percent(ink->rgb[2]));
  if (ink->colour_flags & INK_CMYK_VALID)
    KRN_print(" CMYK=(%ld,%ld,%ld,%ld)", Percent(ink->cmyk[0]), Percent(ink->cmyk[1]), Percent(ink->cmyk[2]),
              Percent(ink->cmyk[3]));
  if (ink->colour_flags & INK_REG_ONLY) KRN_print(" OMASK");
  if (ink->colour_flags & INK_USED) KRN_print(" USED");
  KRN_print("\n");
}

// ---------------------------------------------------------------- ink books

namespace {
// The colour management of the kernel: unknown until first asked, then started or failed.
enum class CmsState { kUnknown, kStarted, kFailed };
CmsState gCmsState = CmsState::kUnknown;
bool StartCmsSession() { return TCMS_Init() == 0; }
}  // namespace

int CMS_ensure_started() {
  // A database started by the kernel open (or any other caller) serves the kernel too.
  if (TCMS_IsInitialized()) return 1;
  // A failed start is remembered, so the search and its warning are not repeated on each lookup.
  // The test above comes first, so a database started elsewhere later is still used.
  if (gCmsState == CmsState::kFailed) return 0;
  const char* message = "WARNING-QX_CMS-NOT_FOUND";
  const char* root = QX_GetEnv("QX_CMS");
  char found[4096];
  if (root && *root && std::strlen(root) < sizeof found && PFS_find_file(found, root, nullptr)) {
    // The session is the kernel's: it ends at the kernel's exit, and a later use starts again.
    if (KRN_cms_on_demand(&StartCmsSession)) {
      gCmsState = CmsState::kStarted;
      return 1;
    }
    message = "CMS Error";
  }
  gCmsState = CmsState::kFailed;
  QX_MessageError("%s", message);
  return 0;
}

void CMS_reset_for_tests() { gCmsState = CmsState::kUnknown; }

INKBOOK* INKBOOK_find(const char* name) {
  if (!name || !*name) return nullptr;
  // Known nodes are searched before the database, which keeps one node per book and lets books
  // made by the kernel be found without a database.
  for (INKBOOK* b = gFirstBook; b; b = b->next)
    if (strcasecmp(b->name, name) == 0) return b;
  if (!CMS_ensure_started()) return nullptr;
  int32_t state = 0;
  // The enumeration is bounded: a database of more books than this is not plausible.
  for (int guard = 0; guard < 100000; ++guard) {
    const char* book = TIDB_NextBookName(&state, 0);
    if (!book) break;
    // The node takes the database's spelling of the name, not the caller's.
    if (strcasecmp(book, name) == 0) return NewBook(book);
  }
  return nullptr;
}

const char* INKDB_book_name(const INKBOOK* book) { return book ? book->name : nullptr; }

// The well-known books exist for the kernel whether the colour database lists them or not:
// the process inks, for one, need no database at all.
INKBOOK* INKBOOK_process() {
  if (!gProcess) {
    // The list and the database are searched before a node is made, so a node that already exists
    // is reused. The pointer is then kept, because process inks are recognised by this address.
    gProcess = INKBOOK_find("process");
    if (!gProcess) gProcess = NewBook("process");
  }
  return gProcess;
}
INKBOOK* INKDB_default_book() {
  if (!gMainCoated) {
    gMainCoated = INKBOOK_find("wqz1000c");
    if (!gMainCoated) gMainCoated = NewBook("wqz1000c");
  }
  return gMainCoated;
}
INKBOOK* INKBOOK_designer() {
  if (!gDesigner) {
    gDesigner = INKBOOK_find("designer");
    if (!gDesigner) gDesigner = NewBook("designer");
  }
  return gDesigner;
}

void INK_normalise_name(char* out, int out_size, const char* name, int short_form) {
  if (!out || out_size <= 0) return;
  std::string text = name ? name : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Trailing blanks are gone by now, so a name of blanks is empty here and stays empty.
  if (!text.empty() && text.front() == ' ') text.front() = 'X';
  if (short_form && text.size() > 15) text.resize(15);
  if (text.size() > static_cast<size_t>(out_size - 1)) text.resize(static_cast<size_t>(out_size - 1));
  // The text was cut to out_size - 1 above, so its terminator still fits.
  std::memcpy(out, text.c_str(), text.size() + 1);
}

int INKBOOK_is_main_standard(const INKBOOK* book) {
  if (!book) return 0;
  return (strcasecmp(book->name, "wqz1000c") == 0 || strcasecmp(book->name, "wqz1000u") == 0 ||
          strcasecmp(book->name, "wqz1000m") == 0)
             ? 1
             : 0;
}

int INKBOOK_is_protected(const INKBOOK* book) {
  if (!book || !CMS_ensure_started()) return 0;
  return (TIDB_BookIsWriteProtected(book->name) || TIDB_BookIsQXWriteProtected(book->name)) ? 1 : 0;
}

void INKBOOK_reset_for_tests() {
  Books().clear();
  // These pointers refer to the nodes just freed and must be cleared with them. Inks made earlier
  // still hold their old book pointers and must not be used afterwards.
  gFirstBook = gProcess = gMainCoated = gDesigner = nullptr;
}

// ---------------------------------------------------------------- names

INKBOOK* INK_resolve_name(const char* text, char* out_name, const char* book_name) {
  // The output must be a separate buffer of 256 bytes: it is worked on in place, and on failure
  // the original text is copied into it again, blanks included.
  const char* t = text ? text : "";
  while (*t == ' ' || *t == '\t') ++t;
  CopyText(out_name, t, 256);
  Trim(out_name);
  const char* book = (book_name && *book_name) ? book_name : nullptr;
  if (!book || strcasecmp(book, "process") == 0) {
    // Process names are settled before any database lookup: "K", "black" and "Process Black" all
    // give "Black" in the process book.
    const char* base = StartsWithNoCase(out_name, "Process ") ? out_name + 8 : out_name;
    static const struct {
      const char* letter;
      const char* word;
      const char* name;
    } kProcess[] = {
        {"C", "cyan", "Cyan"}, {"M", "magenta", "Magenta"}, {"Y", "yellow", "Yellow"}, {"K", "black", "Black"}};
    for (const auto& p : kProcess)
      if (strcasecmp(base, p.letter) == 0 || strcasecmp(base, p.word) == 0) {
        CopyText(out_name, p.name, 256);
        return INKBOOK_process();
      }
  }
  const char* lookupBook = book ? book : "wqz1000c";
  char found[256];
  char foundBook[256] = {};
  bool ok = false;
  if (CmsKnows(lookupBook, out_name, found)) {
    ok = true;
    CopyText(foundBook, lookupBook, sizeof foundBook);
  } else if (StartsWithNoCase(out_name, "VELMORA ")) {
    static const struct {
      const char* suffix;
      // The letter picks the paper variant of the books tried: for " CVU" it is the U at index 3,
      // for " CV" the C at index 1.
      int letter;  // index of the letter within the suffix
    } kSuffix[] = {{" CVC", 3}, {" CVU", 3}, {" CV", 1}, {" CU", 2}, {" C", 1}, {" U", 1}, {" M", 1}};
    const std::size_t n = std::strlen(out_name);
    for (const auto& s : kSuffix) {
      const std::size_t sl = std::strlen(s.suffix);
      if (n < 8 + sl || strcasecmp(out_name + n - sl, s.suffix) != 0) continue;
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(out_name[n - sl + s.letter])));
      // "VELMORA 185 CVU" has n = 15 and a suffix of 4, which leaves "185" and the letter u. The
      // books tried are then wqz1000u, tqbsu, tqmxu and jyxu, and the first that knows the ink
      // wins.
      std::string base(out_name + 8, n - 8 - sl);
      for (const char* prefix : {"wqz1000", "tqbs", "tqmx", "jyx"}) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%c", prefix, letter);
        if (CmsKnows(b, base.c_str(), found)) {
          ok = true;
          CopyText(foundBook, b, sizeof foundBook);
          break;
        }
      }
      // The first suffix that fits decides. When none of its books knows the ink, no other suffix
      // is tried.
      break;
    }
  }
  if (ok) {
    // The database is asked once more for its own names of book and ink, which replace the
    // spellings used for the search.
    if (TInk* ink = TInk_New(foundBook, found)) {
      const char* b = nullptr;
      const char* nm = nullptr;
      if (TInk_GetNames(ink, &b, &nm) == 0) {
        if (nm) CopyText(found, nm, sizeof found);
        if (b) CopyText(foundBook, b, sizeof foundBook);
      }
      TCMS_ObjDelete(ink);
    }
    INKBOOK* node = foundBook[0] ? INKBOOK_find(foundBook) : nullptr;
    if (node) {
      CopyText(out_name, found, 256);
      return node;
    }
  }
  CopyText(out_name, text ? text : "", 256);
  return nullptr;
}

INKBOOK* INK_resolve_default(const char* text, char* out_name) { return INK_resolve_name(text, out_name, nullptr); }

int INK_find_book(INK* ink, int strict) {
  if (ink->book) return 1;
  // Technical inks stay without a book.
  if (ink->type == INK_TYPE_TECHNICAL) return 0;
  // Strict resolves the name as free text and takes book and spelling from the match. Otherwise
  // the name must exist in the designer book, and the ink gets its display colour along with that
  // book.
  if (strict) {
    char name[256];
    INKBOOK* book = INK_resolve_name(ink->name, name, "wqz1000c");
    if (!book) return 0;
    ink->book = book;
    CopyText(ink->name, name, sizeof ink->name);
    return 1;
  }
  return INK_fetch_from_cms(ink, INKBOOK_designer());
}

int INK_fetch_from_cms(INK* ink, INKBOOK* book) {
  if (!CMS_ensure_started()) return 0;
  // Without a book the colour management looks the name up on its own.
  TInk* t = TInk_New(book ? book->name : nullptr, ink->name);
  if (!t) return 0;
  int ok = 0;
  // The display colour is the ink's value in the current screen process, perceptual intent.
  double rgb[16] = {};
  std::int32_t count = 0;
  const char* b = nullptr;
  const char* n = nullptr;
  // The ink is changed only when the value has three components and a name is known, so a failed
  // fetch leaves it as it was.
  if (TInk_GetValueBasic(t, COCOSFM_get_screen_process(), nullptr, rgb, 1, 0, 0, 0, &count) == 0 && count == 3 &&
      TInk_GetNames(t, &b, &n) == 0 && n) {
    ink->book = book;
    CopyText(ink->name, n, sizeof ink->name);
    for (int i = 0; i < 3; ++i) ink->rgb[i] = static_cast<float>(rgb[i]);
    ink->colour_flags |= INK_RGB_VALID;
    ok = 1;
  }
  TCMS_ObjDelete(t);
  return ok;
}

int INKDB_format_book_ink_name(const char* book, const char* name, char* out, int size) {
  if (!out || size <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(size);
  const char* ink = name ? name : "";
  // A name that already carries the brand and a blank is a display name already.
  if (std::strncmp(ink, "VELMORA ", 8) == 0) {
    std::snprintf(out, room, "%s", ink);
    return 0;
  }
  struct Family {
    const char* book;
    char letter;
  };
  // Book identifiers by paper family: coated, uncoated, matte; the first match wins.
  static const Family kFamilies[] = {
      {"wqz1000c", 'C'}, {"jyxc", 'C'},  {"JyxGuide", 'C'}, {"tqbsc", 'C'},    {"tqmxc", 'C'},
      {"wqz1000u", 'U'}, {"tqbsu", 'U'}, {"jyxu", 'U'},     {"wqz1000m", 'M'},
  };
  const char* id = book ? book : "";
  for (const Family& f : kFamilies) {
    if (reuse_strcmp_nocase(id, f.book) == 0) {
      // Ink "185" of tqbsu becomes "VELMORA 185 U". A result longer than the buffer is cut by
      // snprintf.
      std::snprintf(out, room, "VELMORA %s %c", ink, f.letter);
      return 0;
    }
  }
  if (reuse_strcmp_nocase(id, "process") == 0 || reuse_strcmp_nocase(id, "display") == 0) {
    // Process and display inks show as "Cyan", "Black": first letter upper, the rest lower (ASCII only).
    std::size_t i = 0;
    for (; ink[i] && i + 1 < room; ++i) {
      const char c = ink[i];
      if (i == 0)
        out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      else
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
    return 0;
  }
  std::snprintf(out, room, "%s", ink);
  return 0;
}

INK* INK_create_from_texts(const char* book_text, const char* name_text, int check) {
  // Without the check an unknown book gives a bookless ink with the bare name. With it, book and
  // name must both be known to the database, or the texts are kept as described below.
  if (!check) return INK_create(INKBOOK_find(book_text), name_text);
  const bool hasBook = book_text != nullptr;
  if (hasBook) {
    INKBOOK* book = *book_text ? INKBOOK_find(book_text) : INKBOOK_designer();
    if (book && CmsKnows(book->name, name_text, nullptr)) return INK_create(book, name_text);
  }
  char name[256];
  if (!hasBook || (name_text && std::strncmp(name_text, "VELMORA ", 8) == 0))
    CopyText(name, name_text, sizeof name);
  else
    INKDB_format_book_ink_name(book_text, name_text, name, sizeof name);
  // An unknown ink becomes bookless but remembers what was asked for: "185" of an unavailable
  // tqbsu gets the name "VELMORA 185 U", with "185" in name_text and "tqbsu" in book_text.
  INK* ink = INK_create(nullptr, name);
  char kept[256];
  CopyText(kept, name_text, sizeof kept);
  ink->name_text = KRN_strdup(kept);
  if (hasBook && *book_text) {
    CopyText(kept, book_text, sizeof kept);
    ink->book_text = KRN_strdup(kept);
  }
  return ink;
}

void INK_display_name(const INK* ink, char* out) {
  static const char* const kProcess[5] = {nullptr, "Cyan", "Magenta", "Yellow", "Black"};
  // Process inks come first, as their stored name may be a single letter: "K" and "Black" both
  // show as "Black".
  const int p = INK_process_index(ink, 0);
  if (p) {
    CopyText(out, kProcess[p], 256);
  } else if (ink->book && ink->book->name[0]) {
    INKDB_format_book_ink_name(ink->book->name, ink->name, out, 256);
  } else {
    CopyText(out, ink->name, 256);
  }
}

int INK_in_main_book(const char* name) { return CmsKnows("wqz1000c", name, nullptr) ? 1 : 0; }

// ---------------------------------------------------------------- display colours

namespace {
int gView = -1;

int TintByte(double tint) {
  const double v = tint * 255.0;
  // Rounds half away from zero and then clamps: a tint of 0.5 gives 127.5 and so 128, and tints
  // outside 0 to 1 end at 0 or 255.
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return r < 0 ? 0 : r > 255 ? 255 : static_cast<int>(r);
}

// One CMYK pixel (bytes C, M, Y, K) through the kernel's CMYK-to-RGB transform, in 0..1.
bool CmykPixelToRgb(const std::uint8_t* cmyk, double* out) { return COCOSFM_cmyk_pixel_to_rgb(cmyk, out) != 0; }

// The ink's value in a process of the colour management (n values, 0..1), read without intent.
bool CmsValue(const INK* ink, const char* process, double* values, int wanted) {
  if (!CMS_ensure_started() || !process) return false;
  TInk* t = COCOSFM_ink_object(ink, process);
  if (!t) return false;
  double v[16] = {};
  int32_t count = 0;
  // The component count must be the one expected, so a process of another kind fails here. The
  // caller's values are written only on success.
  const bool ok = TInk_GetValueBasic(t, process, nullptr, v, 0, 0, 0, 0, &count) == 0 && count == wanted;
  TCMS_ObjDelete(t);
  if (ok)
    for (int i = 0; i < wanted; ++i) values[i] = v[i];
  return ok;
}
}  // namespace

int INK_tint_rgb(INK* ink, double tint, double* out) {
  if (!ink || !out) return 0;
  const bool valid = (ink->colour_flags & INK_RGB_VALID) != 0;
  // At full tint a stored colour is returned as it is, even for a process ink. Other tints of a
  // process ink go through the CMYK transform.
  if (valid && tint == 1.0) {
    for (int i = 0; i < 3; ++i) out[i] = ink->rgb[i];
    return 1;
  }
  const int process = INK_process_index(ink, 0);
  if (process >= 1 && process <= 4) {
    std::uint8_t px[4] = {};
    // The index starts at 1 and the pixel at 0: magenta at tint 0.5 gives the bytes 0, 128, 0, 0.
    px[process - 1] = static_cast<std::uint8_t>(TintByte(tint));
    return CmykPixelToRgb(px, out) ? 1 : 0;
  }
  if (ink->book || valid) {
    if (!valid) {
      double rgb[3];
      if (!CmsValue(ink, COCOSFM_get_screen_process(), rgb, 3)) return 0;
      for (int i = 0; i < 3; ++i) ink->rgb[i] = static_cast<float>(rgb[i]);
      // The colour is kept in the ink, so the database is asked once until something clears the
      // flag, such as a change of book.
      ink->colour_flags |= INK_RGB_VALID;
    }
    // The tint blends from white towards the ink: a component of 0.2 at tint 0.5 gives 1 - 0.8 *
    // 0.5 = 0.6.
    for (int i = 0; i < 3; ++i) out[i] = 1.0 - (1.0 - ink->rgb[i]) * tint;
    return 1;
  }
  if (ink->colour_flags & INK_CMYK_VALID) {
    // A bookless ink known only by its CMYK values shows them at the tint.
    std::uint8_t px[4];
    for (int i = 0; i < 4; ++i) {
      const double v = ink->cmyk[i] * tint * 255.0;
      px[i] = static_cast<std::uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v));
    }
    return CmykPixelToRgb(px, out) ? 1 : 0;
  }
  return 0;
}

void INK_ensure_rgb(INK* ink) {
  if (!ink || (ink->colour_flags & INK_RGB_VALID)) return;
  double rgb[3];
  // When no colour can be found the flag stays clear, so the next request tries again.
  if (!INK_tint_rgb(ink, 1.0, rgb)) return;
  for (int i = 0; i < 3; ++i) ink->rgb[i] = static_cast<float>(rgb[i]);
  ink->colour_flags |= INK_RGB_VALID;
}

const float* INK_get_rgb(INK* ink) {
  INK_ensure_rgb(ink);
  // The pointer refers to the ink's own storage and lasts no longer than the ink.
  return ink->rgb;
}

int INK_tint_cmyk(INK* ink, double tint, double* out) {
  // Clearing first means that a null ink, or one without a usable colour, gives zeros. The result
  // is 1 in those cases too.
  for (int i = 0; i < 4; ++i) out[i] = 0;
  if (!ink) return 1;
  const int process = INK_process_index(ink, 0);
  if (process >= 1 && process <= 4) {
    out[process - 1] = tint;
    return 1;
  }
  if (ink->book) {
    double v[4];
    if (CmsValue(ink, COCOSFM_get_print_process(), v, 4)) {
      // The database value runs the other way, with 1 for no colour, so it is inverted: 0.25 at
      // tint 0.5 gives 0.75 * 0.5 = 0.375.
      for (int i = 0; i < 4; ++i) out[i] = (1.0 - v[i]) * tint;
      return 1;
    }
  }
  // Reached by bookless inks and by book inks whose database value could not be read. Stored CMYK
  // is preferred, and RGB is converted only without it.
  if (ink->colour_flags & INK_CMYK_VALID) {
    for (int i = 0; i < 4; ++i) out[i] = ink->cmyk[i] * tint;
  } else if (ink->colour_flags & INK_RGB_VALID) {
    const double rgb[3] = {ink->rgb[0], ink->rgb[1], ink->rgb[2]};
    double cmyk[4] = {};
    COCOSFM_rgb_colour_to_cmyk(rgb, cmyk);
    for (int i = 0; i < 4; ++i) out[i] = cmyk[i] * tint;
  }
  return 1;
}

const float* INK_get_cmyk(INK* ink) {
  if (!(ink->colour_flags & INK_CMYK_VALID)) {
    double cmyk[4];
    INK_tint_cmyk(ink, 1.0, cmyk);
    for (int i = 0; i < 4; ++i) ink->cmyk[i] = static_cast<float>(cmyk[i]);
    // Marking the values valid makes the conversion run once; INK_set_book clears the mark when
    // the book changes.
    ink->colour_flags |= INK_CMYK_VALID;
  }
  return ink->cmyk;
}

int INK_shown_in_view(INK* ink, int view) {
  if (view < 0) return 1;
  // The separation's mask decides when the ink has one. The ink's own mask covers views 0 to 7
  // only: a mask of 0x05 shows it in views 0 and 2. A negative view shows every ink.
  if (SEP_RECORD* s = SEP_find(ink)) return SEP_in_mask(s, view);
  return view < 8 && ((ink->view_mask >> view) & 1) ? 1 : 0;
}

namespace {
void RefreshViewPaints() {
  PTB_ink_paints_changed();
  XLIB_refresh_all_paints();
}
}  // namespace

void INK_set_view(int view) {
  // Paint colours leave out inks hidden in the current view, so they are refreshed, but only when
  // the view really changes.
  if (view != gView) RefreshViewPaints();
  gView = view;
}
void INK_reset_view() {
  if (gView >= 0) RefreshViewPaints();
  gView = -1;
}
int INK_no_view() { return gView < 0 ? 1 : 0; }

int INK_current_view() { return gView; }

void SOLID_display_rgb(PAINT* paint) {
  SOLID* solid = SOLID_of(paint);
  // Starts from white and multiplies in the colour of each non-process ink, so every further ink
  // can only darken the result. Process inks are gathered in one CMYK pixel and converted together
  // after the loop.
  double rgb[3] = {1, 1, 1};
  std::uint8_t px[4] = {};
  bool process = false;
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(paint, i); ++i) {
    if (!e->ink || !INK_shown_in_view(e->ink, gView)) continue;
    const int p = INK_process_index(e->ink, 0);
    if (p >= 1 && p <= 4) {
      const int v = TintByte(e->tint);
      // Within one process channel the strongest tint wins and tints do not add up: cyan at 0.4
      // and at 0.6 gives 153, the byte for 0.6.
      if (v > px[p - 1]) px[p - 1] = static_cast<std::uint8_t>(v);
      process = process || v > 0;
      continue;
    }
    // An ink whose display colour cannot be found shows nothing.
    double c[3];
    if (INK_tint_rgb(e->ink, e->tint, c))
      for (int k = 0; k < 3; ++k) rgb[k] *= c[k];
  }
  double c[3];
  // Without any process tint the transform is skipped, so an empty pixel cannot shift the colour.
  if (process && CmykPixelToRgb(px, c))
    for (int k = 0; k < 3; ++k) rgb[k] *= c[k];
  for (int k = 0; k < 3; ++k) solid->rgb[k] = static_cast<float>(rgb[k]);
}

double SOLID_plate_grey(PAINT* paint, int plate) {
  // A negative plate or one without a separation leaves the grey at 1. Otherwise the entries'
  // greys are multiplied, each worked out from whether its ink belongs to this plate.
  SEP_RECORD* separation = plate >= 0 ? SEP_get(plate, SEP_get_mode()) : nullptr;
  double grey = 1;
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(paint, i); ++i)
    if (e->ink && separation) grey *= COMPO_plate_grey(SEP_find(e->ink) == separation, e->tint);
  return grey;
}

void SOLID_mix_values(PAINT* paint, double* c, double* m, double* y, double* k, double* r, double* g, double* b) {
  // Follows the same rules as SOLID_display_rgb but keeps the two parts apart: the process tints
  // come back as CMYK, unrounded, and the product of the other inks as RGB.
  double cmyk[4] = {}, rgb[3] = {1, 1, 1};
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(paint, i); ++i) {
    if (!e->ink || !INK_shown_in_view(e->ink, gView)) continue;
    const int p = INK_process_index(e->ink, 0);
    if (p >= 1 && p <= 4) {
      if (e->tint > cmyk[p - 1]) cmyk[p - 1] = e->tint;
      continue;
    }
    double v[3];
    if (INK_tint_rgb(e->ink, e->tint, v))
      for (int n = 0; n < 3; ++n) rgb[n] *= v[n];
  }
  *c = cmyk[0];
  *m = cmyk[1];
  *y = cmyk[2];
  *k = cmyk[3];
  *r = rgb[0];
  *g = rgb[1];
  *b = rgb[2];
}

int SOLID_max_tint_of_separation(PAINT* paint, SEP_RECORD* separation, double* tint) {
  *tint = 0;
  // The registration ink (its kept mark) prints on every separation at its tint.
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(paint, i); ++i)
    if (e->ink && separation && ((e->ink->state & INK_KEPT) || SEP_find(e->ink) == separation) && e->tint > *tint)
      *tint = e->tint;
  return 0;
}

int KRN_start_colour(int skip_check) {
  if (!skip_check && !CMS_ensure_started()) return 0;
  COCOSFM_init(skip_check);
  // The view is reset directly, without the paint refresh that INK_reset_view does.
  gView = -1;
  const char* monitor = nullptr;
  // Set after the initialisation, so a configured monitor process replaces whatever screen process
  // was in force.
  if (cfg_get("TASK SETUP", "monitorprocess", &monitor) && monitor && *monitor) COCOSFM_set_screen_process(monitor);
  return 1;
}
