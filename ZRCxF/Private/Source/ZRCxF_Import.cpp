// Import of a CxF3 document as an ink book.
#include "ZRCxF_Import.h"

#include "ZRCxF_Document.h"

#include "cxf3_core.h"
#include "cxf3_qd.h"
#include "cxf3_sic.h"
#include "idb_ink.h"
#include "tcdb_base.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char kSource[] = "ZRCxF/Private/Source/ZRCxF_Import";

// The input of one ink with several tints.
struct ZRCXF_TintSeries {
  std::vector<std::pair<double, const double*>> Pairs;  // (tint in percent, spectrum)
  std::string Name;
};

// The text utf8_from_wide gives into a buffer of 256 bytes for the UTF-16 text whose UTF-8
// form (ZRCXF_Utf8) is text: the text up to its first NUL, empty when that is empty, holds a
// surrogate that is not part of a pair (the three-byte forms ED A0..ED BF) or needs more than
// 255 bytes.
std::string_view wide_utf8_form(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.empty() || text.size() > 255) return {};
  for (const char* p = static_cast<const char*>(std::memchr(text.data(), '\xED', text.size())); p;) {
    const std::size_t at = std::size_t(p - text.data()) + 1;
    if (at < text.size() && static_cast<unsigned char>(text[at]) >= 0xA0) return {};
    p = at < text.size() ? static_cast<const char*>(std::memchr(text.data() + at, '\xED', text.size() - at)) : nullptr;
  }
  return text;
}

// The UTF-8 form of a name (empty when it needs more than 255 bytes) with each of the 18
// characters that cannot stand in a file name or an ink name made a blank.
// Written into out, whose room is kept from one ink to the next.
void ink_name(std::string_view name, std::string& out) {
  const std::string_view form = wide_utf8_form(name);
  // Both buffers are read only up to their terminator, so only that is written.
  char utf8[256];
  if (!form.empty()) std::memcpy(utf8, form.data(), form.size());
  utf8[form.size()] = 0;
  char cleaned[256];
  tcdb_blank_special_chars(utf8, cleaned);
  out.assign(cleaned);
}

class Importer {
 public:
  // Whether encoded inks are marked is read once for the whole import.
  Importer(TCMSLibraryHandle lib, std::string book)
      : lib_(std::move(lib)), book_(std::move(book)), marking_(TCMSLibrary::TIDB_InkEncodingIsOn()) {}

  // Procedure P: a free position after the book's last ink, adding one page when there is none.
  bool FreePositionAtEnd(int32_t* page, int32_t* column, int32_t* row) {
    sure_ = 0;
    bool found = TCMSLibrary::TIDB_GetFreePositionAtEnd(lib_, book_.c_str(), page, column, row) == 0;
    if (!found) {
      const int32_t pages = TCMSLibrary::TIDB_GetNrOfPagesInBook(lib_, book_.c_str());
      TCMSLibrary::TIDB_SetNrOfPagesInBook(lib_, book_.c_str(), pages + 1);
      found = TCMSLibrary::TIDB_GetFreePositionAtEnd(lib_, book_.c_str(), page, column, row) == 0;
    }
    if (!found) {
      reuse_errorf(kSource, __LINE__, "Could not find a free position at end in book %s", book_.c_str());
      return false;
    }
    // Positions are numbered row by row within a column, column by column within a page. Each
    // ink made puts at most one entry at the book's first free position, which lies at or
    // before the one after the last: the position after the last moves on by at most one per
    // ink, so while fewer inks than the positions from it to the end were made, the book has
    // room at its end and needs no page.
    // The import changes only the book's number of pages.
    if (columns_ == 0) {
      columns_ = TCMSLibrary::TIDB_GetNrOfColumnsInBook(lib_, book_.c_str());
      rows_ = TCMSLibrary::TIDB_GetNrOfRowsInBook(lib_, book_.c_str());
    }
    const int64_t pages = TCMSLibrary::TIDB_GetNrOfPagesInBook(lib_, book_.c_str());
    if (columns_ > 0 && rows_ > 0 && pages > 0) {
      const int64_t room = pages * columns_ * rows_ - ((int64_t(*page) * columns_ + *column) * rows_ + *row);
      sure_ = room > 1 ? room - 1 : 0;
    }
    return true;
  }

  // Procedure P when its position is not needed (an ink placed at the book's first free
  // position): asked of the book only when the inks made since it was last asked may have
  // filled the positions after its last ink.
  bool RoomAtEnd() {
    if (sure_ > 0) {
      --sure_;
      return true;
    }
    int32_t p = 0, c = 0, r = 0;
    return FreePositionAtEnd(&p, &c, &r);
  }

  // A multi-tint ink; false only when no position could be found.
  bool AddSeries(ZRCXF_TintSeries& series, bool encoded, bool replace) {
    ZRCXF_SortByTint(series.Pairs);
    if (series.Pairs.size() > size_t(kZRCXFMaxTints)) series.Pairs.resize(size_t(kZRCXFMaxTints));
    if (!RoomAtEnd()) return false;
    if (series.Pairs.empty()) return true;  // an ink without tints cannot be made; its objects stay consumed
    // At most kZRCXFMaxTints pairs are left.
    double tints[kZRCXFMaxTints];
    const double* spectra[kZRCXFMaxTints];
    const int32_t n = int32_t(series.Pairs.size());
    for (int32_t i = 0; i < n; ++i) {
      tints[i] = series.Pairs[size_t(i)].first;
      spectra[i] = series.Pairs[size_t(i)].second;
    }
    if (encoded)
      TCMSLibrary::TIDB_NewInkFromSpectralTintsMarked(lib_, book_.c_str(), n, tints, spectra, series.Name.c_str(),
                                                      replace, marking_);
    else
      TCMSLibrary::TIDB_NewInkFromSpectralTints(lib_, book_.c_str(), 0, 0, 0, n, tints, spectra, 0, series.Name.c_str(),
                                                replace);
    return true;
  }

  const TCMSLibraryHandle& Lib() const { return lib_; }
  const std::string& Book() const { return book_; }

 private:
  TCMSLibraryHandle lib_;
  std::string book_;
  bool marking_;
  // Calls of RoomAtEnd known to find room without asking the book.
  int64_t sure_ = 0;
  int64_t columns_ = 0, rows_ = 0;  // of the book, read at the first look at it
};

}  // namespace

int ZRCXF_ReadRefScanned(std::string_view text) {
  const std::string_view form = wide_utf8_form(text);
  if (form.empty() || form[0] != 'R') return -1;
  char utf8[256] = {};
  std::memcpy(utf8, form.data(), form.size());
  char* end = nullptr;
  const long n = std::strtol(utf8 + 1, &end, 10);
  if (end == utf8 + 1) return -1;
  return int(n);
}

int ZRCXF_ReadRef(std::string_view text) {
  // "R" and up to nine digits, then the end, a NUL or another character that is no digit:
  // the number the scan gives, read directly. Anything else (blanks, a sign, longer numbers,
  // texts the scan does not see in full) goes to the scan.
  if (text.size() >= 2 && text[0] == 'R' && text[1] >= '0' && text[1] <= '9') {
    int n = 0;
    size_t i = 1;
    for (; i < text.size() && i <= 9 && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
    if (i == text.size() || (text[i] < '0' || text[i] > '9')) {
      if (text.size() <= 255 && text.find('\xED', i) == std::string_view::npos) return n;
    }
  }
  return ZRCXF_ReadRefScanned(text);
}

void ZRCXF_SortByTint(std::vector<std::pair<double, const double*>>& pairs) {
  const auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (pairs.size() > 32) {
    std::stable_sort(pairs.begin(), pairs.end(), before);
    return;
  }
  // An ink has a few tints: they are sorted in place (a stable sort takes a buffer each time).
  for (size_t i = 1; i < pairs.size(); ++i) {
    const std::pair<double, const double*> item = pairs[i];
    size_t at = i;
    for (; at > 0 && before(item, pairs[at - 1]); --at) pairs[at] = pairs[at - 1];
    pairs[at] = item;
  }
}

namespace {

// The objects of the document with their last spectrum that could be resampled.
std::vector<ZRCXF_ObjectEntry> object_table(const cc::CxF& doc) {
  std::vector<ZRCXF_ObjectEntry> table;
  const cc::Resources* res = doc.FindResources();
  const cc::ObjectCollection* oc = res ? res->FindObjectCollection() : nullptr;
  if (!oc) return table;
  table.resize(oc->CountObject());
  std::vector<double> values;
  for (size_t i = 0; i < oc->CountObject(); ++i) {
    const cc::Object& o = oc->GetObject(i);
    ZRCXF_ObjectEntry& e = table[i];
    e.Id = ZRCXF_Utf8(o.GetId());
    e.Name = ZRCXF_Utf8(o.GetName());
    const cc::ColorValues* cv = o.FindColorValues();
    for (size_t k = 0; cv && k < cv->CountItems(); ++k) {
      const cc::ReflectanceSpectrum* rs = cv->GetItems(k).FindReflectanceSpectrum();
      if (!rs) continue;
      values.clear();
      for (size_t l = 0; l < rs->CountValue() && l <= 1024; ++l) values.push_back(rs->GetValueAt(l));
      if (rs->CountValue() > 1024) values.resize(1025);  // only the count matters beyond the limit
      if (ZRCXF_Resample(rs->IsSetStartWL(), rs->IsSetStartWL() ? double(rs->GetStartWL()) : 0, values, e.Spectrum))
        e.HasSpectrum = true;  // a later spectrum of the object replaces an earlier one
    }
  }
  return table;
}

// The first object of each id of the table, found by the id rather than by a walk over the
// table for every measurement (a library of n inks has some 5n objects): open addressing in a
// table of at least twice as many slots as objects, so that the index costs one allocation
// rather than one per object. Ids are compared byte for byte.
class ObjectsById {
 public:
  explicit ObjectsById(const std::vector<ZRCXF_ObjectEntry>& table) : table_(table) {
    size_t n = 16;
    while (n < table.size() * 2) n *= 2;
    slots_.assign(n, Slot{});
    const size_t mask = n - 1;
    for (size_t k = 0; k < table.size(); ++k) {
      const uint64_t h = Hash(table[k].Id);
      for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.object == 0) {
          s = Slot{h, k + 1};
          break;
        }
        if (s.hash == h && table_[s.object - 1].Id == table[k].Id) break;  // the first one stays
      }
    }
  }
  // The index of the first object of the id; false when no object has it.
  bool Find(std::string_view id, size_t* at) const {
    const uint64_t h = Hash(id);
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.object == 0) return false;
      if (s.hash == h && std::string_view(table_[s.object - 1].Id) == id) {
        *at = s.object - 1;
        return true;
      }
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    size_t object = 0;  // index + 1; 0 for a free slot
  };
  // FNV-1a, its bits mixed down so that the low ones, which pick the slot, depend on all.
  static uint64_t Hash(std::string_view id) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : id) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h ^ (h >> 29) ^ (h >> 47);
  }
  const std::vector<ZRCXF_ObjectEntry>& table_;
  std::vector<Slot> slots_;
};

bool spot_ink_block(Importer& im, const ZRCXF_Block& block, std::vector<ZRCXF_ObjectEntry>& table) {
  const ObjectsById byId(table);
  ZRCXF_TintSeries series;  // one for every ink, keeping its room
  for (const ZRCXF_SpotInkSet& set : block.Sets) {
    for (const std::vector<ZRCXF_Measurement>& ms : set.MeasurementSets) {
      series.Pairs.clear();
      for (const ZRCXF_Measurement& meas : ms) {
        size_t found = 0;
        if (!byId.Find(meas.ObjectRef, &found)) continue;
        ZRCXF_ObjectEntry& e = table[found];
        // Tints are percentages; an object without a spectrum gives no tint.
        if (e.HasSpectrum && meas.TintLevel >= 0 && meas.TintLevel <= 100)
          series.Pairs.emplace_back(meas.TintLevel, e.Spectrum);
        e.Consumed = true;
      }
      ink_name(set.SpotInkName, series.Name);
      if (!im.AddSeries(series, false, true)) return false;
    }
  }
  return true;
}

// The numbers of the standards' groups by their keys (references, not negative): open
// addressing in a table of at least twice as many slots as keys can come, so that a block
// costs a few allocations rather than one per group.
class GroupKeys {
 public:
  explicit GroupKeys(size_t most) {
    size_t n = 16;
    while (n < most * 2) n *= 2;
    slots_.assign(n, Slot{});
  }
  // The group of the key, next when it had none (added is then true).
  size_t Emplace(int key, size_t next, bool* added) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t((uint64_t(uint32_t(key)) * 0x9e3779b97f4a7c15ull) >> 40) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.key == key) {
        *added = false;
        return s.group;
      }
      if (s.key < 0) {
        s = Slot{key, next};
        *added = true;
        return next;
      }
    }
  }

 private:
  struct Slot {
    int key = -1;
    size_t group = 0;
  };
  std::vector<Slot> slots_;
};

bool standards_block(Importer& im, const ZRCXF_Block& block, std::vector<ZRCXF_ObjectEntry>& table) {
  if (!block.HasLibrary) return true;
  // The colours that take part, each with its group (groups numbered in the order of their
  // first colour), tint and object; per group its count and the colour its name comes from.
  struct Taking {
    size_t group;
    double tint;
    size_t position;
  };
  constexpr size_t kNoName = size_t(-1);
  std::vector<Taking> taking;
  taking.reserve(block.Colours.size());
  std::vector<size_t> count, nameAt;
  GroupKeys groupOfKey(block.Colours.size());
  for (size_t j = 0; j < block.Colours.size(); ++j) {
    const ZRCXF_StandardColour& colour = block.Colours[j];
    const std::string& standard = colour.HasStdref ? colour.Stdref : colour.Ref;
    const int position = ZRCXF_ReadRef(colour.Ref);
    const int key = colour.HasStdref ? ZRCXF_ReadRef(standard) : position;
    // A colour whose reference names no object of the document takes no part.
    if (position < 0 || size_t(position) >= table.size() || key < 0) continue;
    table[size_t(position)].Consumed = true;
    bool added = false;
    const size_t g = groupOfKey.Emplace(key, count.size(), &added);
    if (added) {
      count.push_back(0);
      nameAt.push_back(kNoName);
    }
    ++count[g];
    taking.push_back(Taking{g, colour.Tint, size_t(position)});
    if (colour.Ref == standard && j < table.size()) nameAt[g] = j;
  }
  // The colours by group, in their order within each group.
  std::vector<size_t> start(count.size() + 1, 0);
  for (size_t g = 0; g < count.size(); ++g) start[g + 1] = start[g] + count[g];
  std::vector<size_t> byGroup(taking.size());
  {
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (size_t t = 0; t < taking.size(); ++t) byGroup[next[taking[t].group]++] = t;
  }
  ZRCXF_TintSeries series;  // one for every ink, keeping its room
  for (size_t g = 0; g < count.size(); ++g) {
    if (count[g] < 2) {
      for (size_t k = start[g]; k < start[g + 1]; ++k) table[taking[byGroup[k]].position].Consumed = false;
      continue;
    }
    series.Pairs.clear();
    for (size_t k = start[g]; k < start[g + 1]; ++k) {
      const Taking& t = taking[byGroup[k]];
      const ZRCXF_ObjectEntry& e = table[t.position];
      if (e.HasSpectrum && t.tint >= 0 && t.tint <= 100) series.Pairs.emplace_back(t.tint, e.Spectrum);
    }
    ink_name(nameAt[g] == kNoName ? std::string_view() : std::string_view(table[nameAt[g]].Name), series.Name);
    if (!im.AddSeries(series, true, false)) return false;
  }
  return true;
}

int32_t import_document(TCMSLibraryHandle lib, ZRCXF_Document& doc, int32_t kind, char* bookName) {
  if (!lib || !bookName) return -1;
  // A document without any colour (no object, or no object with a reflectance spectrum, so
  // that no ink can be made) is a failed import, not an empty book: nothing is created.
  if (std::none_of(doc.Objects.begin(), doc.Objects.end(), [](const ZRCXF_ObjectEntry& e) { return e.HasSpectrum; }))
    return -1;
  // 1. A temporary name that is not a book yet.
  std::string book;
  for (int i = 0; i <= 100 && book.empty(); ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "_tmp%d_", i);
    if (!TCMSLibrary::TIDB_BookExists(lib, name)) book = name;
  }
  if (book.empty()) return -1;
  // 2. The book, on the first measured printing technique of the database.
  int32_t state = 0;
  const char* pit_name = TCMSLibrary::TIDB_ListPitNames(lib, &state);
  const std::string pit = pit_name ? pit_name : "";
  if (TCMSLibrary::TIDB_CreateBook(lib, book.c_str(), pit.empty() ? nullptr : pit.c_str(), 1, 4, 5, kind) != 0)
    return -1;
  Importer im(lib, book);
  // 3. The objects and their spectra.
  std::vector<ZRCXF_ObjectEntry>& table = doc.Objects;
  // 4. The extension blocks, in document order.
  for (const ZRCXF_Block& block : doc.Blocks) {
    if (block.BlockKind == ZRCXF_Block::SpotInks) {
      if (!spot_ink_block(im, block, table)) return -1;
    } else if (!standards_block(im, block, table)) {
      return -1;
    }
  }
  // 5. Every object no block took becomes an ink of its own.
  std::string name;
  for (const ZRCXF_ObjectEntry& e : table) {
    if (e.Consumed) continue;
    int32_t p = 0, c = 0, r = 0;
    if (!im.FreePositionAtEnd(&p, &c, &r)) return -1;
    if (!e.HasSpectrum) continue;  // an object without a reflectance spectrum gives no ink
    ink_name(e.Name, name);
    TInk* ink = TCMSLibrary::TInk_NewFromProcData(lib, "spec", e.Spectrum, 0, name.c_str(), nullptr);
    if (!ink) return -1;
    TCMSLibrary::TIDB_AddInkToBook(lib, book.c_str(), p, c, r, ink, nullptr, false);
    TCMS_ObjDelete(ink);
  }
  // 6. The name goes to the caller.
  std::memcpy(bookName, book.c_str(), book.size() + 1);
  return 0;
}
}  // namespace

bool ZRCXF_Resample(bool hasStart, double start, const std::vector<double>& values, double* out) {
  const size_t m = values.size();
  if (!hasStart || start < 360) start = 380;
  if (m == 0 || m > 1024) {
    std::fill(out, out + kZRCXFSpectrumValues, -1.0);
    return true;
  }
  // The grid values a spectrum of these samples holds, without making one (each object of a
  // library has its spectrum resampled).
  static_assert(kZRCXFSpectrumValues == kSpectrumGridCount && kSpectrumMaxSamples >= 1024);
  // Samples from 360, 370 or 380 nm that reach 730 nm and end below 1000 nm (as the service
  // gives them): the grid's wavelengths are samples o to o + 35, and each grid value is the
  // line GridFromSamples takes to it, from the sample before to the sample on it, the same
  // terms in the same order without the wavelengths' table, the copies and the search. The
  // wavelengths are whole numbers below 1000, so that both differences of wavelengths are
  // exactly 10 nm, but at 380 nm for samples from 380 nm, whose line starts at the end point
  // at 0 nm (holding the first value): there both are 380 nm.
  const size_t o = start == 360 ? 2 : start == 370 ? 1 : start == 380 ? 0 : kSpectrumMaxSamples;
  if (o + kSpectrumGridCount <= m && start + 10.0 * double(m - 1) < 1000.0) {
    const double* const v = values.data() + o;  // v[g]: the sample on grid point g
    size_t g = 0;
    if (o == 0) {
      out[0] = v[0] + (v[0] - v[0]) * kSpectrumGridStart / kSpectrumGridStart;
      g = 1;
    }
#if defined(__SSE2__)
    // Two grid values at a time, each lane the same operations in the same order.
    const __m128d step = _mm_set1_pd(kSpectrumGridStep);
    for (; g + 2 <= size_t(kSpectrumGridCount); g += 2) {
      const __m128d before = _mm_loadu_pd(v + g - 1), on = _mm_loadu_pd(v + g);
      _mm_storeu_pd(out + g, _mm_add_pd(before, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(on, before), step), step)));
    }
#endif
    for (; g < size_t(kSpectrumGridCount); ++g)
      out[g] = v[g - 1] + (v[g] - v[g - 1]) * kSpectrumGridStep / kSpectrumGridStep;
    return true;
  }
  double wl[1024];
  for (size_t l = 0; l < m; ++l) wl[l] = start + 10.0 * double(l);
  return TSpectrum::GridFromSamples(int32_t(m), wl, values.data(), out);
}

std::string ZRCXF_Utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t(text[++i]) - 0xDC00);
    if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
    }
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

ZRCXF_Document ZRCXF_DocumentFromBinding(const cc::CxF& doc) {
  ZRCXF_Document out;
  out.Objects = object_table(doc);
  const cc::CustomResources* cr = doc.FindCustomResources();
  for (size_t i = 0; cr && i < cr->Size(); ++i) {
    const lmx::c_any_info& element = cr->Get(i).GetElement();
    lmx::elmx_error code = 0;
    // A block the extension's classes cannot read in full gives what they read of it. A block
    // is read with the namespace bindings in scope where it stood: the service declares the
    // blocks' prefixes on "cc:CustomResources" or the root, and the block's text alone would
    // then name no namespace and give nothing.
    if (element.name == "sic:SpotInkCharacterisation") {
      sic::c_SpotInkCharacterisation root(sic::c_SpotInkCharacterisation::ConstructFromCaptured, element, &code);
      ZRCXF_Block& block = out.Blocks.emplace_back();
      block.BlockKind = ZRCXF_Block::SpotInks;
      for (size_t s = 0; s < root.CountSpotInkCharacterisationSet(); ++s) {
        const sic::c_SpotInkCharacterisationSet& set = root.GetSpotInkCharacterisationSet(s);
        ZRCXF_SpotInkSet& to = block.Sets.emplace_back();
        to.SpotInkName = ZRCXF_Utf8(set.GetSpotInkName());
        for (size_t m = 0; m < set.CountMeasurementSet(); ++m) {
          const sic::c_MeasurementSet& ms = set.GetMeasurementSet(m);
          std::vector<ZRCXF_Measurement>& list = to.MeasurementSets.emplace_back();
          list.reserve(ms.CountMeasurement());
          for (size_t k = 0; k < ms.CountMeasurement(); ++k)
            list.push_back(ZRCXF_Measurement{ZRCXF_Utf8(ms.GetMeasurement(k).GetObjectRef()),
                                             ms.GetMeasurement(k).GetTintLevel()});
        }
      }
    } else if (element.name == "qd:VelmoraLive") {
      qd::c_VelmoraLive root(qd::c_VelmoraLive::ConstructFromCaptured, element, &code);
      ZRCXF_Block& block = out.Blocks.emplace_back();
      block.BlockKind = ZRCXF_Block::Standards;
      const qd::c_QDLibrary* library = root.FindQDLibrary();
      block.HasLibrary = library != nullptr;
      for (size_t j = 0; library && j < library->CountQDColor(); ++j) {
        const qd::c_QDColor& colour = library->GetQDColor(j);
        ZRCXF_StandardColour& to = block.Colours.emplace_back();
        to.Ref = ZRCXF_Utf8(colour.GetRef());
        to.HasStdref = colour.IsSetStdref();
        if (to.HasStdref) to.Stdref = ZRCXF_Utf8(colour.GetStdref());
        to.Tint = colour.GetTint();
      }
    }
  }
  return out;
}

int32_t ZRCXF_Import_Read(TCMSLibraryHandle library, ZRCXF_Document& document, int32_t kind, char* bookName) {
  try {
    return import_document(std::move(library), document, kind, bookName);
  } catch (const std::exception& e) {
    reuse_errorf(kSource, __LINE__, "CxF3 import: %s", e.what());
  } catch (...) {
    reuse_error("CxF3 import: unexpected failure", kSource, __LINE__);
  }
  return -1;
}

int32_t ZRCXF_Import_Document(TCMSLibraryHandle library, const cc::CxF& document, int32_t kind, char* bookName) {
  try {
    ZRCXF_Document read = ZRCXF_DocumentFromBinding(document);
    return ZRCXF_Import_Read(std::move(library), read, kind, bookName);
  } catch (const std::exception& e) {
    reuse_errorf(kSource, __LINE__, "CxF3 import: %s", e.what());
  } catch (...) {
    reuse_error("CxF3 import: unexpected failure", kSource, __LINE__);
  }
  return -1;
}

int32_t ZRCXF_Import_From_String(TCMSLibraryHandle library, std::string_view text, int32_t kind, char* bookName) {
  try {
    // The single-pass reader first; every document it does not vouch for goes to the
    // element classes, which decide it as before.
    {
      ZRCXF_Document read;
      if (ZRCXF_ReadDocumentFast(text, read)) return ZRCXF_Import_Read(std::move(library), read, kind, bookName);
    }
    lmx::elmx_error code = 0;
    auto doc = std::make_unique<cc::CxF>(cc::CxF::ConstructFromString, std::string(text), &code);
    if (code != 0) return int32_t(code);
    return ZRCXF_Import_Document(std::move(library), *doc, kind, bookName);
  } catch (const std::exception& e) {
    reuse_errorf(kSource, __LINE__, "CxF3 import: %s", e.what());
  } catch (...) {
    reuse_error("CxF3 import: unexpected failure", kSource, __LINE__);
  }
  return -1;
}
