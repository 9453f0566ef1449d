// The import of CxF3 documents as ink books, on a scratch colour database.
#include "ZRCxF_Import.h"

#include "ZRCxF_Document.h"
#include "cxf3_core.h"
#include "tspectrum.h"

#include "idb_ink.h"
#include "tidb_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ScratchLibrary {
  std::string dir;
  TCMSLibraryHandle lib;
  ScratchLibrary() {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/zrcxfXXXXXX";
    dir = ::mkdtemp(t.data());
    const std::string root = dir + "/cms";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    uint32_t status = 0;
    lib = TCMS_LibraryOpen(root.c_str(), "", &status, false, true);
  }
  ~ScratchLibrary() {
    lib.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string Spectrum(double level, int count = 36) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? " " : "") + std::to_string(level + 0.001 * i);
  return s;
}

std::string Object(const std::string& id, const std::string& name, const std::string& spectrum,
                   const std::string& startWL = "380") {
  return "<cc:Object ObjectType=\"Target\" Name=\"" + name + "\" Id=\"" + id +
         "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues><cc:ReflectanceSpectrum "
         "StartWL=\"" +
         startWL + "\" ColorSpecification=\"CS1\">" + spectrum +
         "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>";
}

std::string Document(const std::string& objects, const std::string& custom = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\">"
         "<cc:Resources><cc:ObjectCollection>" +
         objects + "</cc:ObjectCollection></cc:Resources>" +
         (custom.empty() ? "" : "<cc:CustomResources>" + custom + "</cc:CustomResources>") + "</cc:CxF>";
}

std::string SpotInkSet(const std::string& name, const std::vector<std::pair<std::string, int>>& refs) {
  std::string m;
  for (const auto& r : refs)
    m += "<sic:Measurement ObjectRef=\"" + r.first + "\" TintLevel=\"" + std::to_string(r.second) + "\"/>";
  return "<sic:SpotInkCharacterisation xmlns:sic=\"http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3\">"
         "<sic:SpotInkCharacterisationSet SpotInkName=\"" +
         name +
         "\" SubstrateName=\"Coated board\" PrintProcess=\"OffsetLithography\"><sic:MeasurementSet "
         "Background=\"Substrate\">" +
         m + "</sic:MeasurementSet></sic:SpotInkCharacterisationSet></sic:SpotInkCharacterisation>";
}

struct Placed {
  std::string name;
  int page, column, row;
};

std::vector<Placed> Inks(const TCMSLibraryHandle& lib, const char* book) {
  std::vector<Placed> out;
  int32_t state = 0;
  while (TObj* o = TCMSLibrary::TIDB_ListObjectsOfBook(lib, book, &state)) {
    const TInk* ink = dynamic_cast<const TInk*>(o);
    Placed p{ink ? ink->GetName() : "", -1, -1, -1};
    TCMSLibrary::TIDB_GetInkPosition(lib, book, &p.page, &p.column, &p.row, p.name.c_str());
    out.push_back(p);
    TCMS_ObjDelete(o);
  }
  return out;
}

}  // namespace

TEST(ZRCxFImport, PlainObjectsFillTheBookColumnByColumnAndAddPages) {
  ScratchLibrary s;
  ASSERT_TRUE(s.lib);
  std::string objects;
  for (int i = 0; i < 21; ++i) objects += Object(std::to_string(i + 1), "Ink " + std::to_string(i), Spectrum(0.2));
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_From_String(s.lib, Document(objects), 2, book), 0);
  EXPECT_STREQ(book, "_tmp0_");
  EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfPagesInBook(s.lib, book), 2);
  const auto inks = Inks(s.lib, book);
  ASSERT_EQ(inks.size(), 21u);
  EXPECT_EQ(inks[0].name, "Ink 0");
  const Placed expect[] = {{"Ink 4", 0, 0, 4}, {"Ink 5", 0, 1, 0}, {"Ink 19", 0, 3, 4}, {"Ink 20", 1, 0, 0}};
  for (const Placed& e : expect) {
    int32_t p = -1, c = -1, r = -1;
    ASSERT_EQ(TCMSLibrary::TIDB_GetInkPosition(s.lib, book, &p, &c, &r, e.name.c_str()), 0) << e.name;
    EXPECT_EQ(p, e.page) << e.name;
    EXPECT_EQ(c, e.column) << e.name;
    EXPECT_EQ(r, e.row) << e.name;
  }
}

TEST(ZRCxFImport, TemporaryNamesSkipExistingBooksAndRefusedTextCreatesNothing) {
  ScratchLibrary s;
  ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(s.lib, "_tmp0_", nullptr, 1, 4, 5), 0);
  char book[32] = "untouched";
  EXPECT_NE(ZRCXF_Import_From_String(s.lib, "this is no CxF3 document", 2, book), 0);
  EXPECT_STREQ(book, "untouched");
  EXPECT_FALSE(TCMSLibrary::TIDB_BookExists(s.lib, "_tmp1_"));
  ASSERT_EQ(ZRCXF_Import_From_String(s.lib, Document(Object("1", "A", Spectrum(0.5))), 2, book), 0);
  EXPECT_STREQ(book, "_tmp1_");
  EXPECT_EQ(TCMSLibrary::TIDB_GetBookPositionKind(s.lib, book), -1);  // not written until the caller stores it
}

// Bad documents from the service are refused by the reader, whichever reader meets them
// first, and create no book.
TEST(ZRCxFImport, BadDocumentsAreRefusedAndCreateNothing) {
  ScratchLibrary s;
  const std::string good = Document(Object("1", "A", Spectrum(0.5)));
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not XML", "PK\x03\x04 this is no document"},
      {"an element 100 MB long", Document(Object("1", "A", std::string(100u << 20, '1')))},
      {"XML that is no CxF3 document", "<?xml version=\"1.0\"?><library><colour name=\"A\"/></library>"},
      {"a name with a control character", Document(Object("1", "A\x01B", Spectrum(0.5)))},
      {"a document cut short", good.substr(0, good.size() - 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char book[32] = "untouched";
    EXPECT_GT(ZRCXF_Import_From_String(s.lib, c.text, 2, book), 0);
    EXPECT_STREQ(book, "untouched");
    EXPECT_FALSE(TCMSLibrary::TIDB_BookExists(s.lib, "_tmp0_"));
  }
}

TEST(ZRCxFImport, NamesAreCleanedAndWhiteSpaceOnlyNamesEndTheImport) {
  struct Case {
    const char* name;
    int result;
    const char* stored;
  } cases[] = {
      {"Blue_1/A", 0, "Blue 1 A"},
      {"Red.5 [x]", 0, "Red 5  x"},
      {"__", -1, nullptr},
  };
  for (const Case& c : cases) {
    ScratchLibrary s;
    char book[32] = {};
    EXPECT_EQ(ZRCXF_Import_From_String(s.lib, Document(Object("1", c.name, Spectrum(0.4))), 2, book), c.result)
        << c.name;
    if (!c.stored) continue;
    const auto inks = Inks(s.lib, book);
    ASSERT_EQ(inks.size(), 1u);
    EXPECT_EQ(inks[0].name, c.stored);
  }
}

TEST(ZRCxFImport, SpotInkSetsMakeOneMeasuredInkWithSortedTints) {
  ScratchLibrary s;
  const std::string objects = Object("p", "Paper", Spectrum(0.9)) + Object("a", "Full", Spectrum(0.2)) +
                              Object("b", "Half", Spectrum(0.5)) + Object("c", "Loose", Spectrum(0.3));
  const std::string custom = SpotInkSet("Test Blue", {{"a", 100}, {"b", 50}, {"p", 0}, {"missing", 25}});
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_From_String(s.lib, Document(objects, custom), 2, book), 0);
  const auto inks = Inks(s.lib, book);
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].name, "Test Blue");
  EXPECT_EQ(inks[1].name, "Loose");
  TInk* blue = TCMSLibrary::TInk_New(s.lib, book, "Test Blue");
  ASSERT_NE(blue, nullptr);
  int32_t tones = 0;
  EXPECT_EQ(TInk_GetNrOfToneValues(blue, &tones), 0);
  EXPECT_EQ(tones, 2);  // 50 and 100 on the substrate; the unknown reference is left out
  EXPECT_TRUE(TInk_IsMeasured(blue));
  // The solid's colour is the 100 % measurement.
  double data[36];
  int32_t n = 0;
  ASSERT_EQ(TInk_GetColorData(blue, data, &n, "spec"), 0);
  ASSERT_EQ(n, 36);
  EXPECT_NEAR(data[0], 0.2, 1e-9);
  TCMS_ObjDelete(blue);
}

TEST(ZRCxFImport, ShortSpectraAreSampledFromTheirStartWavelength) {
  ScratchLibrary s;
  // 31 values from 400 nm: the values below 400 nm repeat the first, those above 700 nm the last.
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_From_String(s.lib, Document(Object("1", "Short", Spectrum(0.3, 31), "400")), 2, book), 0);
  TInk* ink = TCMSLibrary::TInk_New(s.lib, book, "Short");
  ASSERT_NE(ink, nullptr);
  double data[36];
  int32_t n = 0;
  ASSERT_EQ(TInk_GetColorData(ink, data, &n, "spec"), 0);
  EXPECT_NEAR(data[2], 0.3, 1e-6);           // 400 nm
  EXPECT_NEAR(data[12], 0.3 + 0.010, 1e-6);  // 500 nm
  TCMS_ObjDelete(ink);
}

// A service spectrum (values every 10 nm from its start) is sampled onto the grid exactly as a
// spectrum made from the same samples holds it: short and long, starting below, on and past
// the grid, a single value, the most values; no values or too many give all -1.
TEST(ZRCxFImport, SpectraAreResampledAsSpectraHoldThem) {
  struct Case {
    double start;
    size_t count;
  };
  const Case cases[] = {{380, 36}, {400, 31}, {360, 40}, {385, 7}, {700, 1}, {380, 1024}, {1000, 3}, {1100, 2}};
  for (const Case& c : cases) {
    std::vector<double> values(c.count), wl(c.count);
    for (size_t i = 0; i < c.count; ++i) {
      values[i] = 0.05 + 0.9 * std::fabs(std::sin(0.37 * double(i) + c.start));
      wl[i] = c.start + 10.0 * double(i);
    }
    double got[kZRCXFSpectrumValues];
    ASSERT_TRUE(ZRCXF_Resample(true, c.start, values, got)) << c.start << " " << c.count;
    TSpectrum expected(int32_t(c.count), wl.data(), values.data());
    ASSERT_EQ(expected.Status(), 0);
    EXPECT_EQ(std::memcmp(got, expected.GetValues(), sizeof got), 0) << c.start << " " << c.count;
  }
  double got[kZRCXFSpectrumValues];
  for (size_t count : {size_t(0), size_t(1025)}) {
    ASSERT_TRUE(ZRCXF_Resample(true, 380, std::vector<double>(count, 0.5), got));
    EXPECT_EQ(std::vector<double>(got, got + kZRCXFSpectrumValues), std::vector<double>(kZRCXFSpectrumValues, -1.0));
  }
}

// The resampling of samples every 10 nm gives bit for bit what the spectrum's own sampling
// onto the grid gives from the same wavelengths and values: starts on, beside and off the
// grid's steps, counts around the grid's length and around the last below 1000 nm, and
// values of every kind (zeros of both signs, tiny, huge, infinite, not a number).
TEST(ZRCxFImport, SpectraEvery10nmResampleAsTheGridSamplingGivesThem) {
  const double starts[] = {0, 350, 359, 360, 365, 370, 375, 380, 381, 390, 400, 730, 731, 990};
  const size_t counts[] = {1, 2, 35, 36, 37, 38, 39, 40, 41, 60, 61, 62, 63, 64, 65, 100, 1024};
  const double specials[] = {0.0,
                             -0.0,
                             1e-310,
                             -1e-310,
                             1e308,
                             -1e308,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             0.1,
                             0.7,
                             1.0 / 3.0};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> plain(0.0, 1.0);
  int compared = 0;
  for (const bool hasStart : {true, false}) {
    for (const double start : starts) {
      for (const size_t count : counts) {
        // Plain values, then each special value at the first, a middle and the last place.
        for (int variant = 0; variant < 1 + 3 * int(std::size(specials)); ++variant) {
          std::vector<double> values(count);
          for (double& v : values) v = plain(random);
          if (variant > 0) {
            const double special = specials[size_t(variant - 1) / 3];
            const size_t at = (variant - 1) % 3 == 0 ? 0 : (variant - 1) % 3 == 1 ? count / 2 : count - 1;
            values[at] = special;
          }
          const double used = !hasStart || start < 360 ? 380 : start;
          std::vector<double> wl(count);
          for (size_t i = 0; i < count; ++i) wl[i] = used + 10.0 * double(i);
          double expected[kZRCXFSpectrumValues], got[kZRCXFSpectrumValues];
          std::fill(expected, expected + kZRCXFSpectrumValues, 1234.5);
          std::fill(got, got + kZRCXFSpectrumValues, 1234.5);
          const bool expectedOk = TSpectrum::GridFromSamples(int32_t(count), wl.data(), values.data(), expected);
          ASSERT_EQ(ZRCXF_Resample(hasStart, start, values, got), expectedOk) << start << " " << count;
          ASSERT_EQ(std::memcmp(got, expected, sizeof got), 0)
              << hasStart << " " << start << " " << count << " variant " << variant;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

namespace {

// The grid values as the resampling gave them before its end points were placed apart:
// every sample added in order by a search (the first of a wavelength counting), then the
// end points at 0 and 1000 nm added the same way, then the line between the neighbours.
bool FormerGridFromSamples(int32_t n, const double* wavelengths, const double* values, double* grid) {
  if (n < 1 || n > kSpectrumMaxSamples) return false;
  std::vector<double> x, y;
  auto add = [&](double px, double py) {
    const auto at = std::lower_bound(x.begin(), x.end(), px);
    if (at != x.end() && std::fabs(*at - px) < 1e-20) return;
    y.insert(y.begin() + (at - x.begin()), py);
    x.insert(at, px);
  };
  size_t lo = 0, hi = 0;
  for (size_t i = 0; i < size_t(n); ++i) {
    if (wavelengths[i] < wavelengths[lo]) lo = i;
    if (wavelengths[i] > wavelengths[hi]) hi = i;
    add(wavelengths[i], values[i]);
  }
  add(0.0, values[lo]);
  add(1000.0, values[hi]);
  if (x.size() < 2) return false;
  size_t i = 1;
  for (int g = 0; g < kSpectrumGridCount; ++g) {
    const double at = kSpectrumGridStart + kSpectrumGridStep * g;
    while (i + 1 < x.size() && x[i] < at) ++i;
    grid[g] = y[i - 1] + (y[i] - y[i - 1]) * (at - x[i - 1]) / (x[i] - x[i - 1]);
  }
  return true;
}

}  // namespace

// The resampling gives, bit for bit, what it gave before its end points were placed apart:
// rising samples starting at, within the tolerance of, just past, below and far below 0 nm,
// ending below, at and past 1000 nm; one, two, many and the most samples; samples that fall,
// repeat a wavelength, or hold an infinity or a NaN; the values 0, negative and infinite.
TEST(ZRCxFImport, ResamplingGivesWhatTheFormerResamplingGave) {
  auto regular = [](double start, double step, int count) {
    std::vector<double> wl;
    for (int i = 0; i < count; ++i) wl.push_back(start + step * i);
    return wl;
  };
  const double inf = HUGE_VAL, nan = std::nan("");
  // Samples every step nm from start: start, step, count.
  const struct {
    double start, step;
    int count;
  } kRegular[] = {
      {380, 10, 36},   {360, 10, 40},    {400, 10, 31},   {385, 10, 7},    {380, 10, 1},    {380, 10, 2},
      {380, 10, 1024}, {0, 10, 36},      {1e-21, 10, 5},  {1e-20, 10, 5},  {-1e-21, 10, 5}, {5e-324, 10, 5},
      {-50, 10, 40},   {900, 10, 10},    {900, 10, 11},   {900, 10, 12},   {990, 5, 2},     {999.9999999, 1e-8, 3},
      {1000, 10, 3},   {1100, 10, 2},    {380, 0.5, 700}, {380, 1e-21, 3}, {-inf, 0, 1},    {0, 10, 100},
      {370, 10, 37},   {370, 10, 36},    {380, 10, 35},   {380, 10, 37},   {10, 10, 99},    {380, 5, 72},
      {385, 10, 36},   {-1000, 10, 150}, {380, -10, 36}};
  std::vector<std::vector<double>> sets = {{380, 380, 390},
                                           {400, 390, 380},
                                           {380, 390, 400, 395},
                                           {380, 390, 400, 410, nan},
                                           {380, 390, 390},
                                           {nan, 380, 390, 400},
                                           {380, 400, 390, 410},
                                           {380, inf},
                                           {-inf, 380},
                                           {380, nan, 400},
                                           {nan},
                                           {inf},
                                           {0, 380, 555.5, 1000},
                                           {-50, 300, 1200},
                                           {700, 395, 420, 600, 421.5, 420, 380.5}};
  for (const auto& r : kRegular) sets.push_back(regular(r.start, r.step, r.count));
  for (size_t at : {size_t(0), size_t(1), size_t(20), size_t(35)}) {  // one grid wavelength a little off
    std::vector<double> wl = regular(380, 10, 36);
    wl[at] = std::nextafter(wl[at], 1000.0);
    sets.push_back(wl);
    wl = regular(360, 10, 40);
    wl[at + 2] = std::nextafter(wl[at + 2], 0.0);
    sets.push_back(wl);
  }
  for (const std::vector<double>& wl : sets) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<double> v;
      for (size_t i = 0; i < wl.size(); ++i)
        v.push_back(kind == 0   ? 0.05 + 0.9 * std::fabs(std::sin(0.37 * double(i) + 0.1))
                    : kind == 1 ? -0.25 * double(i % 3)
                                : (i % 2 ? inf : 0.5));
      double got[kSpectrumGridCount], expected[kSpectrumGridCount];
      std::fill(got, got + kSpectrumGridCount, 7.0);
      std::fill(expected, expected + kSpectrumGridCount, 7.0);
      const bool a = TSpectrum::GridFromSamples(int32_t(wl.size()), wl.data(), v.data(), got);
      const bool b = FormerGridFromSamples(int32_t(wl.size()), wl.data(), v.data(), expected);
      ASSERT_EQ(a, b) << wl.size() << " samples from " << wl[0];
      EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0)
          << wl.size() << " samples from " << wl[0] << ", kind " << kind;
    }
  }
}

namespace {

// The tints of a measured ink on white, rising.
std::vector<double> Tints(const TCMSLibraryHandle& lib, const char* book, const char* name) {
  std::vector<double> out;
  TInk* ink = TCMSLibrary::TInk_New(lib, book, name);
  if (!ink) return out;
  ink->GetRasterSteps(&out);
  TCMS_ObjDelete(ink);
  return out;
}

}  // namespace

namespace {

// A colour of the colour-standards block: its reference, its standard's (null: none, the
// colour is its own standard) and its tint.
struct StandardRef {
  const char* ref;
  const char* stdref;
  double tint;
};

template <std::size_t N>
void AddStandards(ZRCXF_Block& block, const StandardRef (&colours)[N]) {
  for (const StandardRef& c : colours) {
    ZRCXF_StandardColour& to = block.Colours.emplace_back();
    to.Ref = c.ref;
    to.HasStdref = c.stdref != nullptr;
    if (c.stdref) to.Stdref = c.stdref;
    to.Tint = c.tint;
  }
}

}  // namespace

// The colours of a standards block are grouped by the number of their standard's reference
// "R<n>" (blanks before the number and a sign allowed, anything after it ignored); a reference
// without a number, a number naming no object or a negative one takes no part. A group's
// name already taken by an ink of the book leaves the later ink out.
TEST(ZRCxFImport, StandardReferencesAreReadAsNumbersAndGroupTheirColours) {
  ScratchLibrary s;
  ZRCXF_Document doc;
  const char* names[] = {"Zero", "One", "Two", "Three", "Four", "Five", "Six"};
  for (int i = 0; i < 7; ++i) {
    ZRCXF_ObjectEntry& e = doc.Objects.emplace_back();
    e.Id = std::string(1, char('0' + i));
    e.Name = names[i];
    e.HasSpectrum = true;
    for (int k = 0; k < kZRCXFSpectrumValues; ++k) e.Spectrum[k] = 0.1 + 0.1 * i + 0.001 * k;
  }
  ZRCXF_Block& block = doc.Blocks.emplace_back();
  block.BlockKind = ZRCXF_Block::Standards;
  block.HasLibrary = true;
  const StandardRef colours[] = {
      {"R1", nullptr, 100},          // the standard of group 1; its name is that of object 0
      {"R 2", "R1", 50},             // blank before the number
      {"R3 and more", "R+1", 25},    // text after the number, a sign before it
      {"Rx", "R1", 75},              // no number: left out
      {" R4", "R1", 75},             // no "R" first: left out
      {"R4", "R-1", 75},             // negative standard: left out
      {"R9", "R1", 75},              // no object 9: left out
      {"R5", "R0099999999999", 60},  // a number past int is narrowed as a C scan narrows it
      {"R6", "R99999999999", 40},
  };
  AddStandards(block, colours);
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_Read(s.lib, doc, 2, book), 0);
  std::vector<std::string> names_in_book;
  for (const Placed& p : Inks(s.lib, book)) names_in_book.push_back(p.name);
  // Group 1 ("Zero", objects 1 to 3); the group of the two long numbers has no colour that is
  // its own standard, so its name is empty and it gives no ink; objects 0 and 4 stay alone,
  // and object 0's own ink finds "Zero" taken.
  EXPECT_EQ(names_in_book, (std::vector<std::string>{"Zero", "Four"}));
  EXPECT_EQ(Tints(s.lib, book, "Zero"), (std::vector<double>{25, 50, 100}));
}

// A reference read directly gives what the scan gives: digits up to nine and past them, text
// after them, blanks, signs, no number, a NUL inside, texts of 255 and 256 bytes, lone and
// paired surrogates after the number.
TEST(ZRCxFImport, ReferencesReadDirectlyAsTheScanReadsThem) {
  using namespace std::string_literals;
  const std::string long_tail(250, 'x');
  const std::string texts[] = {"",
                               "R",
                               "r1",
                               "X1",
                               " R1",
                               "R0",
                               "R7",
                               "R12",
                               "R007",
                               "R123456789",
                               "R999999999",
                               "R1234567890",
                               "R0000000001",
                               "R2147483647",
                               "R2147483648",
                               "R99999999999",
                               "R0099999999999",
                               "R-1",
                               "R+4",
                               "R 5",
                               "R\t6",
                               "R12abc",
                               "R12 34",
                               "R12.5",
                               "R1\0"s + "2",
                               "R\0"s + "3",
                               "R5" + long_tail,
                               "R5" + long_tail + "xyz",
                               "R5" + long_tail + "xyzw",
                               "R5x\xED\xA0\x80",
                               "R5x\xED\x9F\xBF",
                               "R5\xED",
                               "R5\xF0\x9F\x98\x80",
                               "R3\xC3\xA9",
                               "Rx12"};
  for (const std::string& t : texts) EXPECT_EQ(ZRCXF_ReadRef(t), ZRCXF_ReadRefScanned(t)) << t.size() << " " << t;
  EXPECT_EQ(ZRCXF_ReadRef("R12abc"), 12);
  EXPECT_EQ(ZRCXF_ReadRef("R5" + long_tail), 5);
  EXPECT_EQ(ZRCXF_ReadRef("R5" + long_tail + "xyzw"), -1);
  EXPECT_EQ(ZRCXF_ReadRef("R5x\xED\xA0\x80"), -1);
}

// Tints sorted in place come in the order a stable sort gives: none, one, equal tints (told
// apart by their spectra), rising, falling, and series on both sides of the in-place limit.
TEST(ZRCxFImport, TintsSortAsAStableSortSortsThem) {
  static const double spectra[64] = {};
  using Pairs = std::vector<std::pair<double, const double*>>;
  std::vector<Pairs> cases = {{}, {{50, spectra}}};
  cases.push_back({{100, spectra}, {50, spectra + 1}, {100, spectra + 2}, {0, spectra + 3}, {50, spectra + 4}});
  for (int n : {5, 25, 32, 33, 64}) {
    Pairs rising, falling, few;
    for (int i = 0; i < n; ++i) {
      rising.emplace_back(i, spectra + i);
      falling.emplace_back(n - i, spectra + i);
      few.emplace_back((i * 7) % 3 * 25, spectra + i);
    }
    cases.push_back(rising);
    cases.push_back(falling);
    cases.push_back(few);
  }
  for (const Pairs& c : cases) {
    Pairs sorted = c, expected = c;
    ZRCXF_SortByTint(sorted);
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(sorted, expected) << c.size();
  }
}

// Measurements find the first object of their id, byte for byte: ids differing only in
// letter case are different objects, an id held by several objects finds the first (the others
// make inks of their own), an empty id is an id, an id no object has finds nothing.
TEST(ZRCxFImport, MeasurementsFindTheFirstObjectOfTheirId) {
  ScratchLibrary s;
  ZRCXF_Document doc;
  for (int i = 0; i < 40; ++i) {
    ZRCXF_ObjectEntry& e = doc.Objects.emplace_back();
    e.Id = i % 10 == 0 ? "dup" : i == 5 ? "" : (i < 20 ? "Obj" : "obj") + std::to_string(i % 20);
    e.Name = "N" + std::to_string(i);
    e.HasSpectrum = true;
    for (int k = 0; k < kZRCXFSpectrumValues; ++k) e.Spectrum[k] = 0.1 + 0.01 * i + 0.001 * k;
  }
  ZRCXF_Block& block = doc.Blocks.emplace_back();
  block.BlockKind = ZRCXF_Block::SpotInks;
  ZRCXF_SpotInkSet& set = block.Sets.emplace_back();
  set.SpotInkName = "Set";
  set.MeasurementSets.push_back({{"dup", 10}, {"Obj3", 20}, {"obj3", 30}, {"OBJ3", 40}, {"", 50}, {"missing", 60}});
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_Read(s.lib, doc, 2, book), 0);
  std::vector<std::string> expected = {"Set"};
  for (int i = 0; i < 40; ++i)
    if (i != 0 && i != 3 && i != 5 && i != 23) expected.push_back("N" + std::to_string(i));
  std::vector<std::string> names_in_book;
  for (const Placed& p : Inks(s.lib, book)) names_in_book.push_back(p.name);
  EXPECT_EQ(names_in_book, expected);
  EXPECT_EQ(Tints(s.lib, book, "Set"), (std::vector<double>{10, 20, 30, 50}));
}

namespace {

// Objects "0".. named "Object <i>" with spectra of their own, and an empty standards block
// that holds a library.
ZRCXF_Document StandardsOfNumberedObjects(int count, double step) {
  ZRCXF_Document doc;
  for (int i = 0; i < count; ++i) {
    ZRCXF_ObjectEntry& e = doc.Objects.emplace_back();
    e.Id = std::string(1, char('0' + i));
    e.Name = "Object " + std::to_string(i);
    e.HasSpectrum = true;
    for (int k = 0; k < kZRCXFSpectrumValues; ++k) e.Spectrum[k] = 0.1 + step * i + 0.001 * k;
  }
  ZRCXF_Block& block = doc.Blocks.emplace_back();
  block.BlockKind = ZRCXF_Block::Standards;
  block.HasLibrary = true;
  return doc;
}

}  // namespace

// Standards whose colours come mixed: each group's tints in the order of its colours, groups
// in the order of their first colour, an object in two groups, a group of one colour (its
// object left to make an ink of its own unless another group takes it), the last colour that
// is its own standard naming the group.
TEST(ZRCxFImport, MixedStandardsGroupAsTheyCame) {
  ScratchLibrary s;
  ZRCXF_Document doc = StandardsOfNumberedObjects(9, 0.05);
  ZRCXF_Block& block = doc.Blocks.back();
  const StandardRef colours[] = {
      {"R2", "R7", 40},      // group 7 comes first
      {"R1", nullptr, 100},  // group 1; a colour that is its own standard names the group by the
                             // object at the colour's own index ("Object 1")
      {"R3", "R7", 20},
      {"R4", "R1", 30},
      {"R5", "R5", 80},  // group 5 of one colour
      {"R6", "R1", 60},
      {"R7", nullptr, 100},  // names group 7 "Object 6"
      {"R3", "R1", 10},      // object 3 in groups 7 and 1
      {"R8", "R8", 50},      // group 8 ("Object 8"): one object twice
      {"R8", "R8", 25},      // at index 9, past the objects: names nothing
  };
  AddStandards(block, colours);
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_Read(s.lib, doc, 2, book), 0);
  std::vector<std::string> names_in_book;
  for (const Placed& p : Inks(s.lib, book)) names_in_book.push_back(p.name);
  EXPECT_EQ(names_in_book, (std::vector<std::string>{"Object 6", "Object 1", "Object 8", "Object 0", "Object 5"}));
  EXPECT_EQ(Tints(s.lib, book, "Object 6"), (std::vector<double>{20, 40, 100}));
  EXPECT_EQ(Tints(s.lib, book, "Object 1"), (std::vector<double>{10, 30, 60, 100}));
  EXPECT_EQ(Tints(s.lib, book, "Object 8"), (std::vector<double>{25, 50}));
}

// Whether the inks of standards are marked as colour-standards inks follows
// LUMVEX_NO_INK_ENCODING as it is at each import (unset or empty: marked), read once for the
// import; spot inks and inks of single objects are never marked.
TEST(ZRCxFImport, StandardsInksAreMarkedAsTheEnvironmentSaysAtEachImport) {
  ScratchLibrary s;
  ZRCXF_Document doc = StandardsOfNumberedObjects(4, 0.1);
  ZRCXF_Block& block = doc.Blocks.back();
  const StandardRef colours[] = {{"R1", nullptr, 100}, {"R2", "R1", 50}};
  AddStandards(block, colours);
  auto types = [&](const char* setting) {
    if (setting)
      ::setenv("LUMVEX_NO_INK_ENCODING", setting, 1);
    else
      ::unsetenv("LUMVEX_NO_INK_ENCODING");
    ZRCXF_Document copy = doc;
    char book[32] = {};
    EXPECT_EQ(ZRCXF_Import_Read(s.lib, copy, 2, book), 0);
    std::vector<std::pair<std::string, int32_t>> out;
    for (const Placed& p : Inks(s.lib, book)) {
      std::unique_ptr<TInk> ink(TCMSLibrary::TInk_New(s.lib, book, p.name.c_str()));
      int32_t type = -1;
      if (ink) ink->GetPrimaryDefinition(&type);
      out.emplace_back(p.name, type);
    }
    TCMSLibrary::TIDB_RemoveBook(s.lib, book);
    return out;
  };
  // The group of objects 1 and 2 takes the name of object 0, whose own ink is then refused;
  // object 3 makes an ink of its own.
  const auto marked = types(nullptr);
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[0].first, "Object 0");
  EXPECT_EQ(marked[0].second, 8);
  EXPECT_EQ(marked[1].first, "Object 3");
  EXPECT_NE(marked[1].second, 8);
  EXPECT_EQ(types(""), marked);
  const auto plain = types("1");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].first, "Object 0");
  EXPECT_NE(plain[0].second, 8);
  EXPECT_NE(plain[0].second, -1);
  EXPECT_EQ(plain[1], marked[1]);
  EXPECT_EQ(types(nullptr), marked);
  ::unsetenv("LUMVEX_NO_INK_ENCODING");
}

// Pages are added exactly where a look at the book before every ink adds them: spot inks
// across several pages, some replacing an ink of the same name in another letter case (the
// last one among them), some without tints (no ink, but the look still adds a page to a full
// book), a standard refused for a name already there, objects left to make inks of their own
// (one without a spectrum). A plain model of that look gives the places and the page count:
// multi-tint inks take the first free place (a replaced ink moves there, its old place becoming
// free), inks of their own the place after the last taken one.
TEST(ZRCxFImport, PagesAreAddedWhereALookBeforeEveryInkAddsThem) {
  struct Event {
    std::string name;
    bool ink;      // the event makes an ink (tints or a spectrum)
    bool replace;  // an ink of the same name gives way (spot inks)
    bool multi;    // a multi-tint ink (spot inks and standards), placed by the database
  };
  for (const int count : {0, 1, 18, 19, 20, 21, 39, 40, 45, 61}) {
    SCOPED_TRACE(count);
    ScratchLibrary s;
    ZRCXF_Document doc;
    const int objects = count + 5;
    for (int i = 0; i < objects; ++i) {
      ZRCXF_ObjectEntry& e = doc.Objects.emplace_back();
      e.Id = "o" + std::to_string(i);
      e.Name = "Object " + std::to_string(i);
      e.HasSpectrum = i != count + 2;
      for (int k = 0; k < kZRCXFSpectrumValues; ++k) e.Spectrum[k] = 0.1 + 0.01 * (i % 50) + 0.001 * k;
    }
    std::vector<Event> events;
    ZRCXF_Block& spots = doc.Blocks.emplace_back();
    spots.BlockKind = ZRCXF_Block::SpotInks;
    std::vector<bool> consumed(size_t(objects), false);
    for (int i = 0; i < count; ++i) {
      std::string name = "Ink " + std::to_string(i);
      if (i == 7) name = "INK 3";
      if (i == 10) name = "object 2";
      if (i > 0 && i == count - 1) name = "ink " + std::to_string(i - 1);
      const bool tints = i != 19 && i != 20 && i != 2;
      ZRCXF_SpotInkSet& set = spots.Sets.emplace_back();
      set.SpotInkName = name;
      set.MeasurementSets.push_back({ZRCXF_Measurement{tints ? "o" + std::to_string(i) : "missing", 100}});
      if (tints) consumed[size_t(i)] = true;
      events.push_back({name, tints, true, true});
    }
    // Two standards: the first named after object 0, the second after object 2.
    ZRCXF_Block& standards = doc.Blocks.emplace_back();
    standards.BlockKind = ZRCXF_Block::Standards;
    standards.HasLibrary = true;
    const int a = count, b = count + 1, c = count + 3, d = count + 4;
    for (const auto& [ref, stdref] : {std::pair{a, -1}, {b, a}, {c, -1}, {d, c}}) {
      ZRCXF_StandardColour& to = standards.Colours.emplace_back();
      to.Ref = "R" + std::to_string(ref);
      to.HasStdref = stdref >= 0;
      if (to.HasStdref) to.Stdref = "R" + std::to_string(stdref);
      to.Tint = to.HasStdref ? 50 : 100;
      consumed[size_t(ref)] = true;
    }
    events.push_back({doc.Objects[0].Name, true, false, true});
    events.push_back({doc.Objects[2].Name, true, false, true});
    for (int i = 0; i < objects; ++i)
      if (!consumed[size_t(i)])
        events.push_back({doc.Objects[size_t(i)].Name, doc.Objects[size_t(i)].HasSpectrum, false, false});
    // The model: before every event a book whose last place is taken gets a page; a name
    // already in the book refuses an ink that does not replace it.
    int pages = 1;
    std::vector<std::string> at(20);
    auto same = [](const std::string& x, const std::string& y) {
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
               return std::toupper(static_cast<unsigned char>(p)) == std::toupper(static_cast<unsigned char>(q));
             });
    };
    for (const Event& e : events) {
      const auto last = std::find_if(at.rbegin(), at.rend(), [](const std::string& n) { return !n.empty(); });
      const size_t after = size_t(at.rend() - last);
      if (after == at.size()) at.resize(size_t(++pages) * 20);
      if (!e.ink) continue;
      const auto there = std::find_if(at.begin(), at.end(), [&](const std::string& n) { return same(n, e.name); });
      if (there != at.end() && !e.replace) continue;
      const auto place = e.multi ? std::find(at.begin(), at.end(), std::string()) : at.begin() + long(after);
      *place = e.name;
      if (there != at.end()) there->clear();
    }
    char book[32] = {};
    ASSERT_EQ(ZRCXF_Import_Read(s.lib, doc, 2, book), 0);
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfPagesInBook(s.lib, book), pages);
    std::vector<Placed> want;
    for (size_t j = 0; j < at.size(); ++j)
      if (!at[j].empty()) want.push_back({at[j], int(j / 20), int(j % 20 / 5), int(j % 5)});
    std::vector<Placed> got = Inks(s.lib, book);
    const auto by_place = [](const Placed& x, const Placed& y) {
      return std::tie(x.page, x.column, x.row) < std::tie(y.page, y.column, y.row);
    };
    std::sort(got.begin(), got.end(), by_place);
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < want.size(); ++j) {
      EXPECT_EQ(got[j].name, want[j].name) << j;
      EXPECT_EQ(std::tie(got[j].page, got[j].column, got[j].row), std::tie(want[j].page, want[j].column, want[j].row))
          << want[j].name;
    }
  }
}

namespace {

// What a book holds: each ink's name, place and tints, in the book's order.
struct BookInk {
  std::string name;
  int page, column, row;
  std::vector<double> tints;
  bool operator==(const BookInk&) const = default;
};

std::vector<BookInk> BookContents(const TCMSLibraryHandle& lib, const char* book) {
  std::vector<BookInk> out;
  for (const Placed& p : Inks(lib, book))
    out.push_back(BookInk{p.name, p.page, p.column, p.row, Tints(lib, book, p.name.c_str())});
  return out;
}

std::string ReadText(const fs::path& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

// A document the single-pass reader takes makes the book the element classes' reading of it
// makes: ids that differ only in letter case, the same id twice (the first object counts),
// references to no object, entity references in ids, references and names, names beyond
// ASCII and names of 255 and 256 bytes (the longest that fits and the first that does not),
// and the service's libraries with both blocks.
TEST(ZRCxFImport, BothReadersMakeTheSameBook) {
  std::string e127, e128;
  for (int i = 0; i < 127; ++i) e127 += "\xC3\xA9";
  e128 = e127 + "\xC3\xA9";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"ids that differ in case", Document(Object("a", "Lower", Spectrum(0.2)) + Object("A", "Upper", Spectrum(0.5)) +
                                               Object("b", "Other", Spectrum(0.7)),
                                           SpotInkSet("Case", {{"A", 100}, {"B", 50}, {"a", 25}}))},
      {"the same id twice", Document(Object("x", "First", Spectrum(0.2)) + Object("x", "Second", Spectrum(0.5)) +
                                         Object("y", "Third", Spectrum(0.6)),
                                     SpotInkSet("Twice", {{"x", 100}, {"y", 50}, {"z", 25}}))},
      {"references to no object",
       Document(Object("1", "One", Spectrum(0.2)), SpotInkSet("None", {{"2", 100}, {"3", 50}, {"", 25}}))},
      {"entity references", Document(Object("&amp;1", "A &amp; B &lt;1&gt;", Spectrum(0.2)) +
                                         Object("&quot;2", "C", Spectrum(0.4)) + Object("3", "D", Spectrum(0.6)),
                                     SpotInkSet("E &apos;F&apos;", {{"&amp;1", 100}, {"&quot;2", 50}, {"3", 25}}))},
      {"names beyond ASCII", Document(Object("1", "Gr\xC3\xBCn \xE2\x82\xAC", Spectrum(0.2)) +
                                      Object("2", "\xF0\x9F\x98\x80", Spectrum(0.4)))},
      {"names of 255 and 256 bytes",
       Document(Object("1", std::string(255, 'n'), Spectrum(0.2)) + Object("2", e127 + "a", Spectrum(0.4)) +
                    Object("3", "Short", Spectrum(0.5)),
                SpotInkSet(e128, {{"1", 100}, {"2", 50}, {"x", 25}}))},
      {"a plain name of 256 bytes", Document(Object("1", std::string(256, 'n'), Spectrum(0.2)))},
      {"alpha", ReadText(fs::path(QX_TESTDATA_DIR) / "cloud" / "alpha.cxf")},
      {"beta", ReadText(fs::path(QX_TESTDATA_DIR) / "cloud" / "beta.cxf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZRCXF_Document record;
    ASSERT_TRUE(ZRCXF_ReadDocumentFast(c.text, record));
    ScratchLibrary fast, classes;
    char fastBook[32] = {}, classesBook[32] = {};
    const int32_t fastResult = ZRCXF_Import_From_String(fast.lib, c.text, 2, fastBook);
    lmx::elmx_error code = 0;
    cc::CxF doc(cc::CxF::ConstructFromString, c.text, &code);
    ASSERT_EQ(code, 0);
    const int32_t classesResult = ZRCXF_Import_Document(classes.lib, doc, 2, classesBook);
    EXPECT_EQ(fastResult, classesResult);
    if (fastResult != 0 || classesResult != 0) continue;
    EXPECT_STREQ(fastBook, classesBook);
    const std::vector<BookInk> made = BookContents(fast.lib, fastBook);
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(made, BookContents(classes.lib, classesBook));
  }
}

// The UTF-8 form of the element classes' UTF-16 texts: one to one, a surrogate outside a
// pair in the three-byte form of its code unit.
TEST(ZRCxFImport, Utf16TextsAreConvertedOneToOne) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"R12", "R12"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\u00E9\u07FF\u0800\u20AC\uFFFD", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBD"},
      {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
      {std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80"},
      {std::u16string{u'a', char16_t(0xD83D)}, "a\xED\xA0\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZRCXF_Utf8(c.wide), c.utf8);
}

// An ink's name is the UTF-8 form of its UTF-16 name as the C conversion into 256 bytes gives
// it: cut at a NUL, empty when it holds a surrogate outside a pair or needs more than 255
// bytes; so a record whose names were converted from UTF-16 makes the book it made when the
// names were UTF-16.
TEST(ZRCxFImport, InkNamesAreTakenAsTheirUtf16FormsGaveThem) {
  auto import = [](const std::vector<std::u16string>& names) {
    ScratchLibrary s;
    ZRCXF_Document doc;
    for (size_t i = 0; i < names.size(); ++i) {
      ZRCXF_ObjectEntry& e = doc.Objects.emplace_back();
      e.Id = std::to_string(i);
      e.Name = ZRCXF_Utf8(names[i]);
      e.HasSpectrum = true;
      for (int k = 0; k < kZRCXFSpectrumValues; ++k) e.Spectrum[k] = 0.1 + 0.1 * double(i) + 0.001 * k;
    }
    char book[32] = {};
    const int32_t result = ZRCXF_Import_Read(s.lib, doc, 2, book);
    std::vector<std::string> names_in_book;
    if (result == 0)
      for (const Placed& p : Inks(s.lib, book)) names_in_book.push_back(p.name);
    return std::make_pair(result, names_in_book);
  };
  const std::u16string e85(85, u'\u20AC');  // 255 bytes
  const std::u16string lone(1, char16_t(0xDC00));
  EXPECT_EQ(import({u"Blue", e85, u"Red"}).second, (std::vector<std::string>{"Blue", ZRCXF_Utf8(e85), "Red"}));
  EXPECT_EQ(import({std::u16string(u"Blue\0Red", 8), u"Green"}), import({u"Blue", u"Green"}));
  for (const std::u16string& unnamed : {e85 + u"a", u"Blue" + lone, lone + u"Blue"}) {
    EXPECT_EQ(import({u"Green", unnamed}), import({u"Green", u""}));
    // A surrogate after a NUL is not looked at.
    EXPECT_EQ(import({u"Green", std::u16string(u"Blue\0", 5) + unnamed}), import({u"Green", u"Blue"}));
  }
}

// A characterisation set that replaces the multi-tint ink of a standard of the same name moves
// it to the book's first free position while the old one is still taken; the old position
// becomes free and the next multi-tint ink takes it; an ink of its own goes after the last.
TEST(ZRCxFImport, AReplacedInkMovesOnAndTheNextMultiTintInkTakesItsPlace) {
  ScratchLibrary s;
  ZRCXF_Document doc;
  const char* names[] = {"Royal", "Royal 50", "Royal solid", "Royal half", "Violet", "Violet 40", "Loose"};
  for (int i = 0; i < 7; ++i) {
    ZRCXF_ObjectEntry& e = doc.Objects.emplace_back();
    e.Id = std::string(1, char('0' + i));
    e.Name = names[i];
    e.HasSpectrum = true;
    for (int k = 0; k < kZRCXFSpectrumValues; ++k) e.Spectrum[k] = 0.1 + 0.1 * i + 0.001 * k;
  }
  ZRCXF_Block& standards = doc.Blocks.emplace_back();
  standards.BlockKind = ZRCXF_Block::Standards;
  standards.HasLibrary = true;
  const StandardRef colours[] = {{"R0", nullptr, 100}, {"R1", "R0", 50}};
  AddStandards(standards, colours);
  auto spotInk = [&](const char* name, std::vector<ZRCXF_Measurement> measurements) {
    ZRCXF_Block& block = doc.Blocks.emplace_back();
    block.BlockKind = ZRCXF_Block::SpotInks;
    ZRCXF_SpotInkSet& set = block.Sets.emplace_back();
    set.SpotInkName = name;
    set.MeasurementSets.push_back(std::move(measurements));
  };
  spotInk("Royal", {{"2", 100}, {"3", 50}});
  spotInk("Violet", {{"4", 100}, {"5", 40}});
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_Read(s.lib, doc, 2, book), 0);
  const auto inks = Inks(s.lib, book);
  ASSERT_EQ(inks.size(), 3u);
  const std::tuple<std::string, int, int, int> expected[] = {
      {"Violet", 0, 0, 0}, {"Royal", 0, 0, 1}, {"Loose", 0, 0, 2}};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::make_tuple(inks[i].name, inks[i].page, inks[i].column, inks[i].row), expected[i]) << i;
  // The moved ink is the characterisation set's.
  EXPECT_EQ(Tints(s.lib, book, "Royal"), (std::vector<double>{50, 100}));
  TInk* royal = TCMSLibrary::TInk_New(s.lib, book, "Royal");
  ASSERT_NE(royal, nullptr);
  double data[36];
  int32_t n = 0;
  ASSERT_EQ(TInk_GetColorData(royal, data, &n, "spec"), 0);
  EXPECT_NEAR(data[0], 0.3, 1e-9);
  TCMS_ObjDelete(royal);
  EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(s.lib, book), 3);
}

namespace {

// A colour of a colour-standards block as the service writes it, with the children each
// colour must have.
std::string QDColor(const std::string& ref, const std::string& stdref, int tint) {
  return "<qd:QDColor ref=\"" + ref + "\" Tint=\"" + std::to_string(tint) +
         "\" Status=\"1\" Revision=\"1\" Code=\"c\"" + (stdref.empty() ? "" : " stdref=\"" + stdref + "\"") +
         "><qd:MasterStandard name=\"M\">m</qd:MasterStandard><qd:DependentStandard name=\"D\">d</qd:DependentStandard>"
         "<qd:Substrate name=\"S\"/><qd:PrintingCondition name=\"P\" type=\"Offset\">p</qd:PrintingCondition>"
         "<qd:WorkingStandard name=\"W\"/><qd:Finish name=\"F\"/></qd:QDColor>";
}

std::string StandardsBlock(const std::string& colours) {
  return "<qd:VelmoraLive version=\"1.0\"><qd:QDLibrary QDType=\"Library\" name=\"L\" Status=\"1\" Revision=\"1\" "
         "GUID=\"g\">" +
         colours + "</qd:QDLibrary></qd:VelmoraLive>";
}

// The inks of the book a document makes, through the single-pass reader and through the
// element classes; both must agree.
std::vector<BookInk> ImportedBothWays(const std::string& text) {
  ScratchLibrary fast, classes;
  char fastBook[32] = {}, classesBook[32] = {};
  EXPECT_EQ(ZRCXF_Import_From_String(fast.lib, text, 2, fastBook), 0);
  lmx::elmx_error code = 0;
  cc::CxF doc(cc::CxF::ConstructFromString, text, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ZRCXF_Import_Document(classes.lib, doc, 2, classesBook), 0);
  std::vector<BookInk> made = BookContents(fast.lib, fastBook);
  EXPECT_EQ(made, BookContents(classes.lib, classesBook));
  return made;
}

}  // namespace

// The service declares the prefixes of its extension blocks on "cc:CustomResources", not on
// the blocks: a block is read with the bindings in scope where it stood, so that its colours
// still form their groups (read alone, its text names no namespace and gives nothing).
TEST(ZRCxFImport, BlocksReadWithThePrefixesDeclaredAroundThem) {
  const std::string objects = Object("0", "Std", Spectrum(0.2)) + Object("1", "A", Spectrum(0.3)) +
                              Object("2", "B", Spectrum(0.4)) + Object("3", "Solid", Spectrum(0.5)) +
                              Object("4", "Half", Spectrum(0.6));
  std::string text = Document(objects, StandardsBlock(QDColor("R3", "", 100) + QDColor("R4", "R3", 50)));
  const std::string custom = "<cc:CustomResources>";
  text.replace(text.find(custom), custom.size(),
               "<cc:CustomResources xmlns:qd=\"http://colorexchangeformat.com/CxF3-VelmoraLive_V1\">");
  const std::vector<BookInk> made = ImportedBothWays(text);
  // One group of key 3 (objects 3 and 4), named after the object at the standard colour's
  // place in the colour list (0); object 0's own ink then finds its name taken.
  std::vector<std::string> names;
  for (const BookInk& ink : made) names.push_back(ink.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Std", "A", "B"}));
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made[0].tints, (std::vector<double>{50, 100}));
}

// Blocks are found by the names written in the document: the same block under another prefix
// is no block, and every object becomes an ink of its own.
TEST(ZRCxFImport, BlocksUnderAnotherPrefixAreIgnored) {
  const std::string objects = Object("a", "Full", Spectrum(0.2)) + Object("b", "Half", Spectrum(0.5));
  std::string block = SpotInkSet("Blue", {{"a", 100}, {"b", 50}});
  for (std::size_t at = 0; (at = block.find("sic:", at)) != std::string::npos;) block.replace(at, 4, "x:");
  for (std::size_t at = 0; (at = block.find("xmlns:sic=", at)) != std::string::npos;) block.replace(at, 10, "xmlns:x=");
  const std::vector<BookInk> made = ImportedBothWays(Document(objects, block));
  std::vector<std::string> names;
  for (const BookInk& ink : made) names.push_back(ink.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Full", "Half"}));
}

// An object collection without objects is refused by the reader: the result is its code, and
// no book is made.
TEST(ZRCxFImport, AnEmptyObjectCollectionIsRefused) {
  ScratchLibrary s;
  char book[32] = "untouched";
  EXPECT_EQ(ZRCXF_Import_From_String(s.lib, Document(""), 2, book), 32);
  EXPECT_STREQ(book, "untouched");
  EXPECT_FALSE(TCMSLibrary::TIDB_BookExists(s.lib, "_tmp0_"));
}

std::string LabObject(const std::string& id, const std::string& name) {
  return "<cc:Object ObjectType=\"Target\" Name=\"" + name + "\" Id=\"" + id +
         "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues><cc:ColorCIELab "
         "ColorSpecification=\"CS1\"><cc:L>50</cc:L><cc:A>10</cc:A><cc:B>-20</cc:B></cc:ColorCIELab><cc:ColorCIEXYZ "
         "ColorSpecification=\"CS1\"><cc:X>20</cc:X><cc:Y>18</cc:Y><cc:Z>30</cc:Z></cc:ColorCIEXYZ></cc:ColorValues>"
         "</cc:Object>";
}

// An object with colorimetric values only, beside objects with spectra, gives no ink; the
// others are made as usual.
TEST(ZRCxFImport, ObjectsWithoutSpectraGiveNoInk) {
  ScratchLibrary s;
  char book[32] = "untouched";
  ASSERT_EQ(ZRCXF_Import_From_String(s.lib,
                                     Document(Object("1", "Red", Spectrum(0.6)) + LabObject("2", "Lab only") +
                                              Object("3", "Blue", Spectrum(0.2))),
                                     2, book),
            0);
  EXPECT_STREQ(book, "_tmp0_");
  const std::vector<Placed> inks = Inks(s.lib, book);
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].name, "Red");
  EXPECT_EQ(inks[1].name, "Blue");
}

// A document without colours (no resources, no object collection, or objects without a
// reflectance spectrum) is a failed import: -1, the buffer untouched, no book made.
TEST(ZRCxFImport, DocumentsWithoutColoursMakeNoBook) {
  const std::string core = "<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\">";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"no resources", core + "</cc:CxF>"},
      {"no object collection", core + "<cc:Resources/></cc:CxF>"},
      {"objects without spectra",
       Document("<cc:Object ObjectType=\"T\" Name=\"A\" Id=\"1\"><cc:CreationDate>2026-01-15T09:30:00Z</"
                "cc:CreationDate></cc:Object>")},
      // Inks are made from reflectance spectra only: colorimetric values give none.
      {"objects with colorimetric values only", Document(LabObject("1", "A") + LabObject("2", "B"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchLibrary s;
    char book[32] = "untouched";
    EXPECT_EQ(ZRCXF_Import_From_String(s.lib, c.text, 2, book), -1);
    lmx::elmx_error code = 0;
    cc::CxF doc(cc::CxF::ConstructFromString, c.text, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ZRCXF_Import_Document(s.lib, doc, 2, book), -1);
    EXPECT_STREQ(book, "untouched");
    EXPECT_FALSE(TCMSLibrary::TIDB_BookExists(s.lib, "_tmp0_"));
  }
}

// When the 101 temporary names are all books, nothing is created and the buffer is left
// alone.
TEST(ZRCxFImport, NoFreeTemporaryNameCreatesNothing) {
  ScratchLibrary s;
  for (int i = 0; i <= 100; ++i)
    ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(s.lib, ("_tmp" + std::to_string(i) + "_").c_str(), nullptr, 1, 4, 5), 0);
  const auto books = [&] {
    std::vector<std::string> out;
    int32_t state = 0;
    for (const char* b = TCMSLibrary::TIDB_NextBookName(s.lib, &state, 0); b;
         b = TCMSLibrary::TIDB_NextBookName(s.lib, &state, 0))
      out.emplace_back(b);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = books();
  char book[32] = "untouched";
  EXPECT_EQ(ZRCXF_Import_From_String(s.lib, Document(Object("1", "A", Spectrum(0.5))), 2, book), -1);
  EXPECT_STREQ(book, "untouched");
  EXPECT_EQ(books(), before);
  for (int i = 0; i <= 100; ++i)
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(s.lib, ("_tmp" + std::to_string(i) + "_").c_str()), 0);
}

// The spectrum of an object is its last reflectance spectrum; a spot ink measured over two
// backgrounds gives two inks of its name, the second replacing the first.
TEST(ZRCxFImport, LaterSpectraAndLaterBackgroundsWin) {
  ScratchLibrary s;
  const std::string twice =
      "<cc:Object ObjectType=\"Target\" Name=\"Twice\" Id=\"t\"><cc:CreationDate>2026-01-15T09:30:00Z</"
      "cc:CreationDate><cc:ColorValues><cc:ReflectanceSpectrum ColorSpecification=\"CS1\">" +
      Spectrum(0.3) +
      "</cc:ReflectanceSpectrum><cc:ColorCIELab ColorSpecification=\"CS1\"><cc:L>5</cc:L><cc:A>0</cc:A>"
      "<cc:B>0</cc:B></cc:ColorCIELab><cc:ReflectanceSpectrum ColorSpecification=\"CS1\">" +
      Spectrum(0.7) + "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>";
  auto measurements = [](const char* background, const char* solid) {
    return std::string("<sic:MeasurementSet Background=\"") + background +
           "\"><sic:Measurement ObjectRef=\"p\" TintLevel=\"0\"/><sic:Measurement ObjectRef=\"h\" TintLevel=\"50\"/>"
           "<sic:Measurement ObjectRef=\"" +
           solid + "\" TintLevel=\"100\"/></sic:MeasurementSet>";
  };
  const std::string spotInk =
      "<sic:SpotInkCharacterisation xmlns:sic=\"http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3\">"
      "<sic:SpotInkCharacterisationSet SpotInkName=\"Green\" SubstrateName=\"Board\">" +
      measurements("Substrate", "f") + measurements("Process_Black", "k") +
      "</sic:SpotInkCharacterisationSet></sic:SpotInkCharacterisation>";
  const std::string objects = twice + Object("p", "Paper", Spectrum(0.9)) + Object("h", "Half", Spectrum(0.5)) +
                              Object("f", "On paper", Spectrum(0.2)) + Object("k", "On black", Spectrum(0.1));
  char book[32] = {};
  ASSERT_EQ(ZRCXF_Import_From_String(s.lib, Document(objects, spotInk), 2, book), 0);
  // The replacing ink takes the position after the last one (its old position stays free).
  EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(s.lib, book), 2);
  const auto solid = [&](const char* name) {
    TInk* ink = TCMSLibrary::TInk_New(s.lib, book, name);
    if (!ink) return -1.0;
    double data[36] = {};
    int32_t n = 0;
    const bool ok = TInk_GetColorData(ink, data, &n, "spec") == 0 && n == 36;
    TCMS_ObjDelete(ink);
    return ok ? data[0] : -1.0;
  };
  EXPECT_NEAR(solid("Twice"), 0.7, 1e-9);
  EXPECT_NEAR(solid("Green"), 0.1, 1e-9);  // the set over process black replaced the one over paper
}
