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
#include <unordered_map>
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

// The colours of the colour-standards block that share one standard.
struct ZRCXF_StandardGroup {
  int Key = 0;
  std::vector<double> Tints;
  std::vector<size_t> Positions;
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
std::string ink_name(std::string_view name) {
  const std::string_view form = wide_utf8_form(name);
  char utf8[256] = {};
  if (!form.empty()) std::memcpy(utf8, form.data(), form.size());
  char cleaned[256] = {};
  tcdb_blank_special_chars(utf8, cleaned);
  return cleaned;
}

class Importer {
 public:
  Importer(TCMSLibraryHandle lib, std::string book) : lib_(std::move(lib)), book_(std::move(book)) {}

  // Procedure P: a free position after the book's last ink, adding one page when there is none.
  bool FreePositionAtEnd(int32_t* page, int32_t* column, int32_t* row) {
    if (TCMSLibrary::TIDB_GetFreePositionAtEnd(lib_, book_.c_str(), page, column, row) == 0) return true;
    const int32_t pages = TCMSLibrary::TIDB_GetNrOfPagesInBook(lib_, book_.c_str());
    TCMSLibrary::TIDB_SetNrOfPagesInBook(lib_, book_.c_str(), pages + 1);
    if (TCMSLibrary::TIDB_GetFreePositionAtEnd(lib_, book_.c_str(), page, column, row) == 0) return true;
    reuse_errorf(kSource, __LINE__, "Could not find a free position at end in book %s", book_.c_str());
    return false;
  }

  // A multi-tint ink; false only when no position could be found.
  bool AddSeries(ZRCXF_TintSeries& series, bool encoded, bool replace) {
    std::stable_sort(series.Pairs.begin(), series.Pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (series.Pairs.size() > size_t(kZRCXFMaxTints)) series.Pairs.resize(size_t(kZRCXFMaxTints));
    int32_t p = 0, c = 0, r = 0;
    if (!FreePositionAtEnd(&p, &c, &r)) return false;
    if (series.Pairs.empty()) return true;  // an ink without tints cannot be made; its objects stay consumed
    std::vector<double> tints;
    std::vector<const double*> spectra;
    for (const auto& pair : series.Pairs) {
      tints.push_back(pair.first);
      spectra.push_back(pair.second);
    }
    const int32_t n = int32_t(tints.size());
    if (encoded)
      TCMSLibrary::TIDB_NewEncodedInkFromSpectralTints(lib_, book_.c_str(), p, c, r, n, tints.data(), spectra.data(), 0,
                                                       series.Name.c_str(), replace);
    else
      TCMSLibrary::TIDB_NewInkFromSpectralTints(lib_, book_.c_str(), p, c, r, n, tints.data(), spectra.data(), 0,
                                                series.Name.c_str(), replace);
    return true;
  }

  const TCMSLibraryHandle& Lib() const { return lib_; }
  const std::string& Book() const { return book_; }

 private:
  TCMSLibraryHandle lib_;
  std::string book_;
};

// The number of a reference "R<n>": blanks may stand before it, anything after it; -1 when
// there is none. The value is taken as a C library's "R%d" scan takes it (a long narrowed to
// int), without the cost of a formatted scan per colour.
int read_ref(std::string_view text) {
  const std::string_view form = wide_utf8_form(text);
  if (form.empty() || form[0] != 'R') return -1;
  char utf8[256] = {};
  std::memcpy(utf8, form.data(), form.size());
  char* end = nullptr;
  const long n = std::strtol(utf8 + 1, &end, 10);
  if (end == utf8 + 1) return -1;
  return int(n);
}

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

bool spot_ink_block(Importer& im, const ZRCXF_Block& block, std::vector<ZRCXF_ObjectEntry>& table) {
  // The first object of each id, found by the id rather than by a walk over the table for
  // every measurement (a library of n inks has some 5n objects).
  std::unordered_map<std::string_view, size_t> byId;  // views of the table's ids, which outlive it
  byId.reserve(table.size());
  for (size_t i = 0; i < table.size(); ++i) byId.emplace(table[i].Id, i);
  for (const ZRCXF_SpotInkSet& set : block.Sets) {
    for (const std::vector<ZRCXF_Measurement>& ms : set.MeasurementSets) {
      ZRCXF_TintSeries series;
      for (const ZRCXF_Measurement& meas : ms) {
        const auto found = byId.find(meas.ObjectRef);
        if (found == byId.end()) continue;
        ZRCXF_ObjectEntry& e = table[found->second];
        // Tints are percentages; an object without a spectrum gives no tint.
        if (e.HasSpectrum && meas.TintLevel >= 0 && meas.TintLevel <= 100)
          series.Pairs.emplace_back(meas.TintLevel, e.Spectrum);
        e.Consumed = true;
      }
      series.Name = ink_name(set.SpotInkName);
      if (!im.AddSeries(series, false, true)) return false;
    }
  }
  return true;
}

bool standards_block(Importer& im, const ZRCXF_Block& block, std::vector<ZRCXF_ObjectEntry>& table) {
  if (!block.HasLibrary) return true;
  std::vector<ZRCXF_StandardGroup> groups;
  std::unordered_map<int, size_t> groupOfKey;  // the groups by key, in the order of their first colour
  for (size_t j = 0; j < block.Colours.size(); ++j) {
    const ZRCXF_StandardColour& colour = block.Colours[j];
    const std::string& standard = colour.HasStdref ? colour.Stdref : colour.Ref;
    const int position = read_ref(colour.Ref);
    const int key = read_ref(standard);
    // A colour whose reference names no object of the document takes no part.
    if (position < 0 || size_t(position) >= table.size() || key < 0) continue;
    table[size_t(position)].Consumed = true;
    const auto [known, added] = groupOfKey.emplace(key, groups.size());
    if (added) groups.push_back(ZRCXF_StandardGroup{key, {}, {}, {}});
    ZRCXF_StandardGroup* g = &groups[known->second];
    g->Tints.push_back(colour.Tint);
    g->Positions.push_back(size_t(position));
    if (colour.Ref == standard && j < table.size()) g->Name = table[j].Name;
  }
  for (ZRCXF_StandardGroup& g : groups) {
    if (g.Positions.size() < 2) {
      for (size_t p : g.Positions) table[p].Consumed = false;
      continue;
    }
    ZRCXF_TintSeries series;
    for (size_t i = 0; i < g.Positions.size(); ++i) {
      const ZRCXF_ObjectEntry& e = table[g.Positions[i]];
      if (e.HasSpectrum && g.Tints[i] >= 0 && g.Tints[i] <= 100) series.Pairs.emplace_back(g.Tints[i], e.Spectrum);
    }
    series.Name = ink_name(g.Name);
    if (!im.AddSeries(series, true, false)) return false;
  }
  return true;
}
int32_t import_document(TCMSLibraryHandle lib, ZRCXF_Document& doc, int32_t kind, char* bookName) {
  if (!lib || !bookName) return -1;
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
  for (const ZRCXF_ObjectEntry& e : table) {
    if (e.Consumed) continue;
    int32_t p = 0, c = 0, r = 0;
    if (!im.FreePositionAtEnd(&p, &c, &r)) return -1;
    if (!e.HasSpectrum) continue;  // an object without a reflectance spectrum gives no ink
    const std::string name = ink_name(e.Name);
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
    // A block the extension's classes cannot read in full gives what they read of it.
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
