// Barcodes: the symbologies' normalisation and XMP fields as tables of cases, the decoding of
// the host plug-in's parameter entries, and barcode art through the art walk and the XMP phase.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "aiodl/aiodl_annotations.h"
#include "aiodl/aiodl_barcode.h"
#include "jobmeta/xmp_jobmeta.h"
#include "aiodl_walk_support.h"
#include "qxhost/host.h"
#include "scene.h"

using walktest::WalkFixture;

namespace {

BarcodeValue R(double v) { return BarcodeValue::Real(v); }
BarcodeValue I(int32_t v) { return BarcodeValue::Integer(v); }
BarcodeValue T(const char* v) { return BarcodeValue::Text(v); }

// A map as "name=kind:value" items (E empty, I integer, R real, T text), given entries only
// unless all are asked for.
std::string Show(const BarcodeParams& m, bool all = false) {
  std::string out;
  for (const auto& [name, v] : m) {
    // An entry can stand in the map without a value. Normally it is dropped here; with all set it
    // prints as E, which tells a field listed without a value from one that is absent and from an
    // empty text, printed as "T:".
    if (!all && !v.Given()) continue;
    // snprintf cuts at 63 characters, so a text value shows at most its first 61 after "T:". A
    // longer expected text in a table could not match.
    char t[64];
    switch (v.kind()) {
      case BarcodeValue::kInteger:
        std::snprintf(t, sizeof t, "I:%d", v.IntegerValue());
        break;
      case BarcodeValue::kReal:
        // Six significant digits hide rounding noise in computed values, so a total height can be
        // written as 41.6205. Differences beyond the sixth digit go unnoticed.
        std::snprintf(t, sizeof t, "R:%.6g", v.RealValue());
        break;
      case BarcodeValue::kText:
        std::snprintf(t, sizeof t, "T:%s", v.TextValue().c_str());
        break;
      default:
        std::snprintf(t, sizeof t, "E");
    }
    // Items come in the map's order, and the expected strings depend on it: capitals sort before
    // small letters, so class and overrule follow Type and YSize.
    out += (out.empty() ? "" : " ") + name + "=" + t;
  }
  return out;
}

// One run of a symbology. Options and extras go in, prepared is what the options look like after
// PrepareOptions, and record is what FillRecord then makes of them. Extras are a second source
// from which a symbology takes what it knows: GS1 DataMatrix gets TotalWidth from there and turns
// the text 12.5 into a real.
struct SymbologyCase {
  const char* what;
  BarcodeParams options, extras;
  const char* prepared;  // the given options after normalisation
  const char* record;    // every record field, empty ones included
};

}  // namespace

// Each case goes through the two steps an exported barcode takes: PrepareOptions normalises the
// options in place and adds class, then FillRecord derives the XMP fields from the result. Some
// conversions belong to the second step alone: the Laetus code stays 0110 in the options and
// becomes 21 in the record, and "16 by 48" gets its underscores there.
TEST(BarcodeSymbologies, NormaliseOptionsAndFillTheirRecords) {
  const SymbologyCase cases[] = {
      {"EAN 13 by its display name, sizes from texts, the resolution rounded",
       {{"Type", T("EAN 13")},
        {"Code", T("400638133393")},
        {"Resolution", T("2540.4")},
        {"Magnification", T("0.8")},
        {"BarWidthReduction", R(0.02)}},
       {},
       "BarWidthReduction=R:0.02 Code=T:400638133393 Magnification=R:0.8 Resolution=I:2540 Type=T:EAN 13 "
       "class=T:ean13lm",
       "BarWidthReduction=R:0.02 Code=T:400638133393 Magnification=R:0.8 Resolution=I:2540 Type=T:EAN 13"},
      {"EAN 8 keeps its light-margin indicator; a real resolution rounds half up",
       {{"Type", T("ean-8")}, {"Resolution", R(2539.5)}, {"LightMarginIndicator", R(1)}},
       {{"LightMarginIndicator", R(1)}},
       "LightMarginIndicator=R:1 Resolution=I:2540 Type=T:ean-8 class=T:ean8m",
       "BarWidthReduction=E Magnification=E Resolution=I:2540 Type=T:EAN 8"},
      {"GS1 DataMatrix: its own class, the plain DataMatrix name in the record",
       {{"Type", T("GS1 Data Matrix")}, {"SymbolType", T("16_BY_48")}, {"Narrow", T("0.5")}},
       {{"TotalWidth", T("12.5")}},
       "Narrow=R:0.5 SymbolType=T:16 by 48 TotalWidth=R:12.5 Type=T:GS1 Data Matrix class=T:GS1Datamatrix",
       "Narrow=R:0.5 SymbolType=T:16_by_48 Type=T:DATAMATRIX"},
      {"DataMatrix size by a real 5.4",
       {{"Type", T("DATAMATRIX")}, {"SymbolType", R(5.4)}},
       {},
       "SymbolType=T:20 by 20 Type=T:DATAMATRIX class=T:datamatrix",
       "Narrow=E SymbolType=T:20_by_20 Type=T:DATAMATRIX"},
      {"DataMatrix size by a real 4.5 rounds up",
       {{"Type", T("datamatrix")}, {"SymbolType", R(4.5)}},
       {},
       "SymbolType=T:20 by 20 Type=T:datamatrix class=T:datamatrix",
       "Narrow=E SymbolType=T:20_by_20 Type=T:DATAMATRIX"},
      {"DataMatrix best fit",
       {{"Type", T("DATAMATRIX")}, {"SymbolType", R(-1)}},
       {},
       "SymbolType=T:Best Fit Type=T:DATAMATRIX class=T:datamatrix",
       "Narrow=E SymbolType=T:Best_Fit Type=T:DATAMATRIX"},
      {"DataMatrix size as an integer names none",
       {{"Type", T("DATAMATRIX")}, {"SymbolType", I(5)}},
       {},
       "Type=T:DATAMATRIX class=T:datamatrix",
       "Narrow=E SymbolType=T: Type=T:DATAMATRIX"},
      {"M+S 7 with seven characters gets a leading zero",
       {{"Type", T("MS_7")}, {"Code", T("1234567")}},
       {},
       "Code=T:01234567 Type=T:MS_7 class=T:ms7",
       "BarWidthReduction=E Code=T:01234567 Magnification=E Resolution=E Type=T:M+S 7"},
      {"M+S 7 with eight characters is left alone",
       {{"Type", T("M+S 7")}, {"Code", T("12345678")}},
       {},
       "Code=T:12345678 Type=T:M+S 7 class=T:ms7",
       "BarWidthReduction=E Code=T:12345678 Magnification=E Resolution=E Type=T:M+S 7"},
      {"CODE 128 without sizes still lists them; no device compensation field",
       {{"Type", T("CODE 128")}, {"Code", T("ABC")}},
       {},
       "Code=T:ABC Type=T:CODE 128 class=T:code128",
       "BarWidthReduction=E Code=T:ABC Narrow=E Ratio=E Resolution=E Type=T:CODE 128"},
      {"CODE 39 with device compensation and a job setup link",
       {{"Type", T("CODE-39")}, {"DeviceCompensation", T("0.01")}, {"JobSetupLink", T("7")}, {"Ratio", I(3)}},
       {},
       "DeviceCompensation=R:0.01 JobSetupLink=T:7 Ratio=I:3 Type=T:CODE-39 class=T:code39 overrule=R:7",
       "BarWidthReduction=E DeviceCompensation=R:0.01 Narrow=E Ratio=I:3 Resolution=E Type=T:CODE 39"},
      {"QR always lists its device compensation",
       {{"Type", T("qr")}, {"BarWidthReduction", T("0.1")}},
       {},
       "BarWidthReduction=R:0.1 Type=T:qr class=T:QR",
       "BarWidthReduction=R:0.1 DeviceCompensation=E Type=T:QR"},
      {"MicroPDF417 runs the PDF417 rules",
       {{"Type", T("MicroPDF417")}, {"YSize", T("3")}, {"Resolution", R(1200.2)}},
       {},
       "Resolution=I:1200 Type=T:MicroPDF417 YSize=R:3 class=T:micropdf417",
       "BarWidthReduction=E Narrow=E Resolution=I:1200 Type=T:MicroPDF417"},
      {"RCC9 has a fixed symbol size",
       {{"Type", T("RCC9")}, {"SymbolType", T("x")}},
       {},
       "SymbolType=T:x Type=T:RCC9 class=T:rcc9",
       "Narrow=E SymbolType=T:18_by_18 Type=T:RCC9 (LEHNER)"},
      {"GS1 DataBar carries its composite component",
       {{"Type", T("GS1_DATABAR-14_STACKED")}, {"CompositeComponent", T("(10)ABC")}},
       {{"CompositeComponent", T("(10)ABC")}},
       "CompositeComponent=T:(10)ABC Type=T:GS1_DATABAR-14_STACKED class=T:rss14s",
       "BarWidthReduction=E Code2=T:(10)ABC Narrow=E Ratio=E Resolution=E Type=T:GS1 DataBar Stacked"},
      {"ITF-14 total height",
       {{"Type", T("ITF-14")}, {"Magnification", R(1.2)}, {"YSize", R(30)}, {"WhiteBox", R(0)}},
       {{"SMax", T("2")}},
       "Magnification=R:1.2 SMax=R:2 TotalHeight=R:41.6205 Type=T:ITF-14 WhiteBox=R:0 YSize=R:30 class=T:itf_14",
       "BarWidthReduction=E Magnification=R:1.2 Resolution=E Type=T:ITF-14"},
      {"ITF-14 total height with a white box and a text magnification",
       {{"Type", T("ITF-14")},
        {"Magnification", T("0.8")},
        {"YSize", T("30")},
        {"WhiteBox", R(1)},
        {"WhiteBoxTop", R(1)},
        {"WhiteBoxBottom", R(2)}},
       {},
       "Magnification=R:0.8 TotalHeight=R:48.3035 Type=T:ITF-14 WhiteBox=R:1 WhiteBoxBottom=R:2 WhiteBoxTop=R:1 "
       "YSize=R:30 class=T:itf_14",
       "BarWidthReduction=E Magnification=R:0.8 Resolution=E Type=T:ITF-14"},
      {"Laetus decimal input gives the pharma code value",
       {{"Type", T("LAETUS_PHARMA")}, {"Code", T("0110")}, {"DecimalInput", R(1)}},
       {{"DecimalInput", R(1)}},
       "Code=T:0110 DecimalInput=R:1 Type=T:LAETUS_PHARMA class=T:laetus",
       "BarWidthReduction=E Code=T:21 Narrow=E Ratio=E Resolution=E Type=T:Laetus Pharma Code"},
      {"CLF-8 with a code that can be decimal keeps the code",
       {{"Type", T("CLF-8")}, {"Code", T("0110")}, {"DecimalInput", R(1)}, {"CodeCanBeDecimal", R(1)}},
       {},
       "Code=T:0110 CodeCanBeDecimal=R:1 DecimalInput=R:1 Type=T:CLF-8 class=T:clf8",
       "BarWidthReduction=E Code=T:0110 Narrow=E Ratio=E Resolution=E Type=T:CLF-8"},
      {"Bobst with a code that is not a text gives 0",
       {{"Type", T("Bobst")}, {"Code", R(5)}, {"DecimalInput", R(1)}},
       {},
       "Code=R:5 DecimalInput=R:1 Type=T:Bobst class=T:clf8bobst",
       "BarWidthReduction=E Code=T:0 Narrow=E Ratio=E Resolution=E Type=T:Bobst"},
      {"ASIR keeps everything as given",
       {{"Type", T("ASIR3")}, {"Resolution", T("100.7")}},
       {},
       "Resolution=T:100.7 Type=T:ASIR3 class=T:asir3",
       "Type=T:ASIR Code"},
  };
  for (const SymbologyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is const and PrepareOptions writes into the options, so every case works on
    // copies. The record starts empty, so whatever it holds afterwards came from FillRecord.
    BarcodeParams options = c.options, extras = c.extras, record;
    // The type is looked up as the case spells it, before any normalisation. The options keep that
    // spelling, as in Type=T:ean-8, while the record gets the display name, EAN 8.
    const BarCodeObj* s = FindSymbology(options["Type"].TextValue());
    ASSERT_NE(s, nullptr);
    s->PrepareOptions(options, extras);
    EXPECT_EQ(Show(options), c.prepared);
    // FillRecord has to see the prepared options. From the raw ones the EAN 13 case would offer it
    // the text 2540.4 as resolution instead of the integer 2540.
    s->FillRecord(options, record);
    EXPECT_EQ(Show(record, true), c.record);
  }
}

// Case is ignored in a lookup but separators are not. "EAN 13" and "ean-13" are found because both
// spellings are known names, whereas "EAN13" matches neither.
TEST(BarcodeSymbologies, NamesFindTheirObjects) {
  const struct {
    const char* name;
    const char* id;  // none: not found
  } cases[] = {
      {"EAN 13", "ean13lm"},
      {"ean-13", "ean13lm"},
      {"EAN13", nullptr},
      {"DATAMATRIX", "datamatrix"},
      {"GS1 Data Matrix", "GS1Datamatrix"},
      {"gs1_datamatrix", "GS1Datamatrix"},
      {"RSS-14", nullptr},
      {"CODE128", nullptr},
      {"", nullptr},
      {"Mark's & Spencer", "ms"},
      {"WST ITF", "wst"},
      {"wst", "wst"},
      {"EAN 13 SWISS", "ean13swi"},
      {"GS1_US_Coupon_Interim", "USCouponInterim"},
      {"Kurandt", "clf8kurandt"},
      {"INT_2_OF_5", "itf"},
      {"CODE 128 (long)", "code128long"},
      {"PZN8", "pzn8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BarCodeObj* s = FindSymbology(c.name);
    if (!c.id) {
      EXPECT_EQ(s, nullptr);
      // A name that must not be found ends its case here, because the checks below call GetId on
      // the result.
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetId(), c.id);
  }
  // This id belongs to two registrations, displayed as DATAMATRIX and as GS1 Data Matrix. The
  // first one decides, which is why a GS1 barcode's record carries the plain DataMatrix name.
  EXPECT_STREQ(DisplayNameOfId("GS1Datamatrix"), "DATAMATRIX");
  EXPECT_STREQ(DisplayNameOfId("rss14exp"), "GS1 DataBar Expanded");
  EXPECT_EQ(DisplayNameOfId("RSS14"), nullptr);  // ids compare exactly
}

TEST(BarcodeSymbologies, PharmaCodesSizeNamesAndRounding) {
  // The expected values follow a binary sum: counted from the right, starting at 0, a '0' at place
  // n adds 2^n and a '1' adds twice that. "0110" gives 1 + 4 + 8 + 8 = 21, and thirty '1's give 2
  // * (2^30 - 1) = 2147483646. In "0 " the blank counts as a wide bar: 2 + 2 = 4.
  const struct {
    std::string code, value;
  } pharma[] = {
      {"", "0"},
      {"0110", "21"},
      {"12", "12"},  // a byte after '1': not a bar pattern
      {"0", "1"},
      {"1", "2"},
      {std::string(30, '1'), "2147483646"},
      {std::string(31, '0'), "0"},  // no longer fits 32 bits
      {std::string(64, '1'), "0"},
      // A long code that is not a bar pattern stays as it is.
      {std::string(40, '1') + "2", std::string(40, '1') + "2"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
      // Characters before '0' and bytes above 0x7F are wide bars.
      {"0 ", "4"},
      {"0\xC3", "4"},
  };
  // The sum is returned as text, since a code that is no bar pattern has to come back unchanged.
  // The code is streamed into the failure message because this loop has no trace of its own.
  for (const auto& c : pharma) EXPECT_EQ(BarcodePharmaCode(c.code), c.value) << c.code;

  // A text matches a size name whatever its case and with underscores for blanks, but it must
  // match as a whole: the trailing blank in the next line is enough to name nothing.
  EXPECT_EQ(DataMatrixSizeName(T("best_fit")), "Best Fit");
  EXPECT_EQ(DataMatrixSizeName(T("16 by 48 ")), "");
  // A real is rounded to an index into the sizes. 29.49 becomes 29 and names "16 by 48"; 29.5
  // becomes 30, which names none.
  EXPECT_EQ(DataMatrixSizeName(R(29.49)), "16 by 48");
  EXPECT_EQ(DataMatrixSizeName(R(29.5)), "");
  // 1e300 is far outside the range of an integer, and converting such a value directly is
  // undefined in C++. The range has to be settled before the conversion.
  EXPECT_EQ(DataMatrixSizeName(R(1e300)), "");
  EXPECT_EQ(DataMatrixSizeName(BarcodeValue()), "");

  EXPECT_EQ(BarcodeRound(T("2540.4")), 2540);
  // A negative value does not go to the nearest integer, which would be -4. The result is that of
  // adding a half and cutting toward zero: -3.7 + 0.5 = -3.2, cut to -3.
  EXPECT_EQ(BarcodeRound(T("-3.7")), -3);
  EXPECT_EQ(BarcodeRound(T("12abc")), 12);
  EXPECT_EQ(BarcodeRound(T("abc")), 0);
  // strtod would read these two texts as 16 and as infinity. Here the number ends at the 'x',
  // leaving 0, and "inf" holds no number.
  EXPECT_EQ(BarcodeRound(T("0x10")), 0);
  EXPECT_EQ(BarcodeRound(T("inf")), 0);
  // Values too large for 32 bits stop at the limit instead of wrapping, in both directions and for
  // reals and texts alike.
  EXPECT_EQ(BarcodeRound(T("1e999")), 2147483647);
  // The lower limit is written as a difference because 2147483648 does not fit an int, so the
  // plain negative literal would have a wider type.
  EXPECT_EQ(BarcodeRound(R(-1e300)), -2147483647 - 1);
  // Reading stops at the first character that cannot continue the number: ".5e1x" is 0.5 * 10 = 5
  // with the x left over. In the integer reader below even the decimal point ends the number, so
  // "42.9" is 42 without rounding.
  EXPECT_EQ(BarcodeParseReal(".5e1x"), 5);
  EXPECT_EQ(BarcodeParseReal("-"), 0);
  EXPECT_EQ(BarcodeParseInteger("99999999999"), 2147483647);
  EXPECT_EQ(BarcodeParseInteger("42.9"), 42);
}

// The first letter chooses the kind and the rest is the value. B yields a real, 1 for "B1" but 0
// for "Btrue", and a number that cannot be read, "Dnan" included, counts as 0 and is still
// accepted. Refusal is kept for an unknown letter, a small one such as d, an empty text and a null
// pointer.
TEST(BarcodeSymbologies, EntryValuesDecodeByTheirKindLetter) {
  const struct {
    const char* text;
    bool taken;
    const char* value;
  } cases[] = {
      {"D0.33", true, "x=R:0.33"}, {"B1", true, "x=R:1"},   {"B0", true, "x=R:0"}, {"B", true, "x=R:0"},
      {"Btrue", true, "x=R:0"},    {"I42", true, "x=I:42"}, {"Ix", true, "x=I:0"}, {"SABC", true, "x=T:ABC"},
      {"S", true, "x=T:"},         {"Dnan", true, "x=R:0"}, {"X12", false, ""},    {"", false, ""},
      {"d1", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BarcodeValue v;
    EXPECT_EQ(KestrinDecodeValue(c.text, v), c.taken);
    // The value is compared only for accepted texts. What a refused text leaves in v is not laid
    // down here, so callers should go by the return value.
    if (c.taken) {
      EXPECT_EQ(Show({{"x", v}}, true), c.value);
    }
  }
  BarcodeValue v;
  EXPECT_FALSE(KestrinDecodeValue(nullptr, v));
}

namespace {

// Runs the barcode module against a fresh registry in the in-process host. Barcode() builds art
// with parameter entries, Walk() sends it through the art handlers, and the results show up in
// three places: the log lines read by Groups(), the list returned by KestrinRecords(), and the
// packet filled by XMPPhase() and read by Field().
class Barcodes : public WalkFixture {
 protected:
  void SetUp() override {
    WalkFixture::SetUp();
    registry = ODLPAI_NewNotifierRegistry(nullptr);
    // The registry has to exist before the module starts, since starting is what enters the
    // handlers there: ArtTypeUnion already names group and plug-in art after SetUp, before any
    // walk.
    KestrinStart(nullptr);
    // Empties the record list. The list is reached through a free function and is not part of the
    // fixture, so records of an earlier test could otherwise be counted in this one.
    KestrinExportStarted();
  }
  // Undoes SetUp in reverse: the module stops while the registry still exists, and the base
  // fixture goes last. The registry pointer is not reset, which does no harm because gtest builds
  // a new fixture object for each test.
  void TearDown() override {
    KestrinStop();
    ODLPAI_DeleteNotifierRegistry();
    WalkFixture::TearDown();
  }
  // Barcode art as the host plug-in leaves it: a group with its parameter entries.
  qxhost::Art& Barcode(const std::vector<std::pair<std::string, qxhost::Entry*>>& entries) {
    // All barcodes of a test share the first layer, so their stacking order follows the order of
    // the calls: the one added last is on top and is walked first.
    qxhost::Layer& layer = doc->layers.empty() ? doc->addLayer("L") : *doc->layers.front();
    qxhost::Art& group = doc->addGroup(*layer.group);
    // The rectangle gives the group some content. It also logs a group of its own, so an annotated
    // barcode accounts for two BEGINGROUP lines.
    Rect(group, 10, 50, 60, 10);
    if (!group.dict) group.dict = qxhost::newDict();
    for (const auto& [key, e] : entries) qxhost::dictSet(*group.dict, key, e);
    return group;
  }
  // The text includes the kind letter that KestrinDecodeValue reads, so S("SEAN 13") is the text
  // EAN 13 and S("D0.33") the real 0.33.
  static qxhost::Entry* S(const std::string& text) {
    qxhost::Entry* e = qxhost::newEntry(StringType);
    e->s = text;
    return e;
  }
  static qxhost::Entry* Int(int64_t v) {
    qxhost::Entry* e = qxhost::newEntry(IntegerType);
    e->i = v;
    return e;
  }
  std::vector<std::string> Groups() const {
    std::vector<std::string> out;
    for (const std::string& l : log->lines)
      if (l.rfind("BEGINGROUP", 0) == 0) out.push_back(l);
    return out;
  }
  // The XMP phase over a packet; the packet after it.
  std::string XMPPhase(ODLPAI_XMP_SuiteImp& xmp) {
    // Only the packet is set in the message. The barcode data does not travel with it but comes
    // from the records collected during the walk, so the walk has to run first.
    ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
    message.xmp = &xmp;
    registry->CallXMPBlockHandlers(&message);
    return xmp.Serialize();
  }
  // Reads one field of a list item, counted from 1. The result "?" means that no path could be
  // composed and "-" that the packet has no such field, so a missing field differs from an empty
  // one.
  std::string Field(ODLPAI_XMP_SuiteImp& xmp, int32_t item, const std::string& name) {
    const std::string list = KestrinListNamespace();
    ai::UnicodeString path;
    if (!xmp.ComposeArrayItemPath(list.c_str(), kKestrinListArray, item, path)) return "?";
    char prefix[64];
    // The path is built with the prefix the packet hands back, not with the suggested one. Nothing
    // here adds a colon, so the returned prefix must already end in it.
    xmp.RegisterNamespace(KestrinItemNamespace().c_str(), "zrBarc", prefix);
    const std::string field = path.as_UTF8() + "/" + prefix + name;
    char value[256];
    // The size goes in as the room in the buffer, and the call may change it, so it is set afresh
    // for each read.
    int32_t size = sizeof value;
    if (!xmp.GetProperty(list.c_str(), field.c_str(), value, &size, nullptr)) return "-";
    return value;
  }
  ODLPAI_NotifierRegistry* registry = nullptr;
};

// The start shared by all barcode annotations. It leaves five braces open, so an expected line is
// this text, the options in map order and "}}}}}".
const char* const kSkeleton =
    "BEGINGROUP {VornPNQuor={class=cmba,param={atomic=2,editable=10},annot={bar code={name=Barcode,options={istdict=1,";

}  // namespace

TEST_F(Barcodes, BarcodeArtIsAnnotatedAndListedInTheJobsXMP) {
  ASSERT_NE(registry, nullptr);
  // Follows two barcodes, one of a known type and one of an unknown type, from their entries
  // through the annotation and the record into the XMP list. The known one also carries entries
  // that must leave no trace: a wrong entry type, no kind letter, an empty text, and a name
  // without the VUD_KESTRIN_ prefix.
  Barcode({{"VUD_KESTRIN_Type", S("SEAN 13")},
           {"VUD_KESTRIN_Code", S("S400638133393")},
           {"VUD_KESTRIN_Narrow", S("D0.33")},
           {"VUD_KESTRIN_Resolution", S("S2540.4")},
           {"VUD_KESTRIN_LightMarginIndicator", S("B1")},
           {"VUD_KESTRIN_Orientation", Int(90)},  // not of the string type: ignored
           {"VUD_KESTRIN_Angle", S("X90")},       // no kind letter: ignored
           {"VUD_KESTRIN_Gap", S("")},            // empty: ignored
           {"OTHER_Type", S("SQR")}});
  Barcode({{"VUD_KESTRIN_Type", S("SNO SUCH CODE")}, {"VUD_KESTRIN_Resolution", S("S2540.4")}});
  doc->addGroup(*doc->layers.front()->group);  // a plain group: no barcode
  EXPECT_EQ(Walk(), 0);
  // Top art first: the plain group, then each barcode group with its rectangle's own group.
  const std::vector<std::string> groups = Groups();
  // The plain group gives one line and the two barcodes two each: 1 + 2 * 2 = 5.
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0], "BEGINGROUP");
  // A type that names no symbology: the options as read.
  EXPECT_EQ(groups[1], std::string(kSkeleton) + "Resolution=2540.4,Type=NO SUCH CODE}}}}}");
  // The barcode added first comes last. Its resolution has become the integer 2540 and reals are
  // written with three decimals, 0.33 as 0.330, while the unknown type above keeps its resolution
  // as the text 2540.4.
  EXPECT_EQ(groups[3], std::string(kSkeleton) +
                           "Code=400638133393,LightMarginIndicator=1.000,Narrow=0.330,Resolution=2540,"
                           "Type=EAN 13,class=ean13lm}}}}}");
  EXPECT_EQ(groups[2], "BEGINGROUP");
  EXPECT_EQ(groups[4], "BEGINGROUP");
  // The records in the order the art was met.
  ASSERT_EQ(KestrinRecords().size(), 2u);
  // The unknown type still takes its place in the list, with an empty record. Records and XMP
  // items therefore stay in step with the barcodes met.
  EXPECT_TRUE(KestrinRecords()[0].empty());
  EXPECT_EQ(Show(KestrinRecords()[1], true),
            "BarWidthReduction=E Code=T:400638133393 Magnification=E Resolution=I:2540 Type=T:EAN 13");

  // The XMP list: one item per barcode, after the two items the packet already holds.
  ODLPAI_XMP_SuiteImp xmp("");
  const std::string list = KestrinListNamespace();
  char prefix[64];
  ASSERT_TRUE(xmp.RegisterNamespace(list.c_str(), "zrBarcL", prefix));
  ASSERT_TRUE(xmp.SetProperty(list.c_str(), kKestrinListArray, nullptr, 512));
  // Items count from 1. With these two in place the barcodes must arrive as items 3 and 4; writing
  // that started at 1 again would replace them.
  for (int32_t i = 1; i <= 2; ++i) {
    ai::UnicodeString path;
    ASSERT_TRUE(xmp.ComposeArrayItemPath(list.c_str(), kKestrinListArray, i, path));
    ASSERT_TRUE(xmp.SetProperty(list.c_str(), path.as_UTF8().c_str(), "old", 0));
  }
  XMPPhase(xmp);
  EXPECT_EQ(Field(xmp, 3, "Type"), "-");  // the empty item of the unknown type
  EXPECT_EQ(Field(xmp, 4, "Type"), "EAN 13");
  EXPECT_EQ(Field(xmp, 4, "Code"), "400638133393");
  // Compared as numbers, so the way the packet spells a real is left open. A missing field would
  // make stod throw on "-" and fail the test.
  EXPECT_EQ(std::stod(Field(xmp, 4, "Resolution")), 2540);
  EXPECT_EQ(std::stod(Field(xmp, 4, "Magnification")), 0);  // copied although not given
  // The EAN 13 record has no such field at all, unlike Magnification, which it lists without a
  // value and which is therefore written as 0.
  EXPECT_EQ(Field(xmp, 4, "DeviceCompensation"), "-");
  int32_t size = 0;
  ai::UnicodeString path;
  ASSERT_TRUE(xmp.ComposeArrayItemPath(list.c_str(), kKestrinListArray, 3, path));
  // Without a value buffer the call only tells whether the item exists. Item 3 does although it
  // has no fields, and item 5 does not, so two items were added and no more.
  EXPECT_TRUE(xmp.GetProperty(list.c_str(), path.as_UTF8().c_str(), nullptr, &size, nullptr));
  ASSERT_TRUE(xmp.ComposeArrayItemPath(list.c_str(), kKestrinListArray, 5, path));
  EXPECT_FALSE(xmp.GetProperty(list.c_str(), path.as_UTF8().c_str(), nullptr, &size, nullptr));
  // The list's namespaces and array are the barcode list's, not the tarnode list's.
  const std::string packet = xmp.Serialize();
  EXPECT_NE(packet.find(std::string(XMPJobMeta_NamespaceBase) + "barcodelist/1.0/"), std::string::npos);
  EXPECT_NE(packet.find(std::string(XMPJobMeta_NamespaceBase) + "barcode/1.0/"), std::string::npos);
  EXPECT_NE(packet.find(":barcodes>"), std::string::npos) << packet;
  EXPECT_EQ(packet.find("tarnode"), std::string::npos) << packet;

  // A new export without barcodes leaves the packet untouched.
  KestrinExportStarted();
  EXPECT_TRUE(KestrinRecords().empty());
  ODLPAI_XMP_SuiteImp untouched("");
  const std::string before = untouched.Serialize();
  EXPECT_EQ(XMPPhase(untouched), before);
}

TEST_F(Barcodes, AnObjectIsConvertedOnceAndNotAtAllWhenStopped) {
  // Registered for group and plug-in art only.
  EXPECT_EQ(registry->ArtTypeUnion(), (1u << kGroupArt) | (1u << kPluginArt));
  // Calls the handler by hand, without a walk, to see what it does to the message: it sets an
  // object flag, puts the annotation into the group's holder and adds a record.
  qxhost::Art& art = Barcode({{"VUD_KESTRIN_Type", S("SQR")}, {"VUD_KESTRIN_Code", S("Shello")}});
  ODLPAI_DictHolder holder;
  ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
  // The host's art handle is the address of its Art object, so the cast is all that is needed to
  // pose as the walk.
  message.art = reinterpret_cast<AIArtHandle>(&art);
  message.groupDict = &holder;
  message.dictSuite = ODLPAI_GetDictSuite();
  KestrinArtHandler(nullptr, &message);
  KestrinArtHandler(nullptr, &message);  // the flag is set: not again
  EXPECT_EQ(message.objectFlags, 1);
  EXPECT_EQ(KestrinRecords().size(), 1u);
  // TakeContainer hands the dictionary over to the test, which destructs it below. It may be null
  // if the handler wrote nothing, hence the check there.
  VURO_Object* d = holder.TakeContainer();
  EXPECT_EQ(walktest::Dump(d),
            "{VornPNQuor={class=cmba,param={atomic=2,editable=10},annot={bar code={name=Barcode,options={istdict=1,"
            "Code=hello,Type=QR,class=QR}}}}}");
  if (d) VURO_Destruct(d);
  // Without the art or a holder the record is still kept.
  ODLPAI_HandlerMessage bare = ODLPAI_NewHandlerMessage();
  // A fresh message has its flag clear, so it counts as another object: the list grows to two
  // although nothing could be read or annotated.
  KestrinArtHandler(nullptr, &bare);
  EXPECT_EQ(KestrinRecords().size(), 2u);

  KestrinStop();
  // Clears the two records left from above. If the list is still empty after the walk, the stopped
  // module added nothing, and the log holds a single plain group.
  KestrinExportStarted();
  EXPECT_EQ(Walk(), 0);
  EXPECT_TRUE(KestrinRecords().empty());
  EXPECT_EQ(Groups(), std::vector<std::string>{"BEGINGROUP"});
}

TEST_F(Barcodes, BarcodesOfAScene) {
  std::string error;
  // In the scene text a plain string becomes a string entry, whose first letter is again the kind
  // letter. The number 3 and the "unicode" object become entries of other types, so Ratio of the
  // first barcode and Code of the second are not read.
  qxhost::Document* scene = qxhost::scene::loadSceneText(qxhost::Host::instance(), R"({"layers": [{"art": [
      {"kind": "group", "dictionary": {"VUD_KESTRIN_Type": "SLAETUS_PHARMA", "VUD_KESTRIN_Code": "S0110",
        "VUD_KESTRIN_DecimalInput": "B1", "VUD_KESTRIN_Narrow": "D0.5", "VUD_KESTRIN_Ratio": 3},
       "children": [{"kind": "path", "points": [[0, 0], [10, 10]]}]},
      {"kind": "group", "dictionary": {"VUD_KESTRIN_Type": "SGS1 Data Matrix", "VUD_KESTRIN_SymbolType": "S16_BY_48",
        "VUD_KESTRIN_TotalHeight": "S7.5", "VUD_KESTRIN_Code": {"unicode": "U01"}},
       "children": [{"kind": "path", "points": [[20, 0], [30, 10]]}]}]}]})",
                                                         "barcodes.json", "/nonexistent", error);
  ASSERT_NE(scene, nullptr) << error;
  // Walk() visits the document open in the host, so the loaded scene has to be opened first. The
  // test discards it at its end.
  qxhost::Host::instance().openDocument(*scene);
  EXPECT_EQ(Walk(), 0);
  std::vector<std::string> annotated;
  for (const std::string& g : Groups())
    if (g.find("VornPNQuor") != std::string::npos) annotated.push_back(g);
  // Top art first; a Unicode entry and an integer entry are not of the string type.
  EXPECT_EQ(annotated, (std::vector<std::string>{
                           std::string(kSkeleton) +
                               "SymbolType=16 by 48,TotalHeight=7.500,Type=GS1 Data Matrix,class=GS1Datamatrix}}}}}",
                           std::string(kSkeleton) +
                               "Code=0110,DecimalInput=1.000,Narrow=0.500,Type=LAETUS_PHARMA,class=laetus}}}}}"}));
  ODLPAI_XMP_SuiteImp xmp("");
  XMPPhase(xmp);
  // The packet starts without a list, so items begin at 1. Top art comes first, which makes the
  // second group of the scene item 1 and the Laetus code item 2.
  EXPECT_EQ(Field(xmp, 1, "Type"), "DATAMATRIX");
  EXPECT_EQ(Field(xmp, 1, "SymbolType"), "16_by_48");
  EXPECT_EQ(Field(xmp, 1, "Code"), "-");
  EXPECT_EQ(Field(xmp, 2, "Type"), "Laetus Pharma Code");
  // The record has the decimal value of 0110 because DecimalInput is set, while the annotation
  // above still shows the code as given.
  EXPECT_EQ(Field(xmp, 2, "Code"), "21");
  EXPECT_EQ(std::stod(Field(xmp, 2, "Narrow")), 0.5);
  EXPECT_EQ(std::stod(Field(xmp, 2, "Ratio")), 0);
  // The job metadata's tarnode reader reads the exporter's list back from the packet.
  XMPJobMeta meta;
  // A round trip through a separate reader: the namespaces, the array name and the field names
  // written by the exporter must be those XMPJobMeta looks for, so a change on one side alone
  // shows up here.
  ASSERT_TRUE(meta.ParseFromBuffer(xmp.Serialize()));
  std::vector<XMPTarnode> tarnodes;
  ASSERT_TRUE(meta.ReadTarnodes(tarnodes)) << meta.GetErrorText();
  ASSERT_EQ(tarnodes.size(), 2u);
  EXPECT_EQ(tarnodes[0].type, "DATAMATRIX");
  EXPECT_EQ(tarnodes[0].symbolType, "16_by_48");
  EXPECT_EQ(tarnodes[1].type, "Laetus Pharma Code");
  EXPECT_EQ(tarnodes[1].code, "21");
  qxhost::Host::instance().discardDocument(*scene);
}

// Every parameter of several symbologies given as a kind its rules do not expect: numbers from
// texts that hold none, texts where numbers go, integers and reals where texts go.
TEST(BarcodeSymbologies, ValuesOfUnexpectedKinds) {
  const struct {
    const char* type;
    const char* prepared;
    const char* record;
  } cases[] = {
      {"EAN 13",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=R:1e+300 Resolution=I:2147483647 "
       "SymbolType=R:5 Type=T:EAN 13 YSize=I:-3 class=T:ean13lm overrule=R:0",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=R:1e+300 Resolution=I:2147483647 "
       "Type=T:EAN 13"},
      {"ITF-14",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=R:1e+300 Resolution=I:2147483647 "
       "SymbolType=R:5 TotalHeight=R:8.6205 Type=T:ITF-14 YSize=I:-3 class=T:itf_14 overrule=R:0",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=R:1e+300 Resolution=I:2147483647 "
       "Type=T:ITF-14"},
      {"DATAMATRIX",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=T:1e300 Resolution=T:1e99999 "
       "SymbolType=T:20 by 20 TotalHeight=I:4 Type=T:DATAMATRIX YSize=I:-3 class=T:datamatrix overrule=R:0",
       "Code=I:7 Narrow=E SymbolType=T:20_by_20 Type=T:DATAMATRIX"},
      {"MS_7",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=R:1e+300 Resolution=I:2147483647 "
       "SymbolType=R:5 Type=T:MS_7 YSize=I:-3 class=T:ms7 overrule=R:0",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=R:1e+300 Resolution=I:2147483647 "
       "Type=T:M+S 7"},
      {"Kurandt",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Magnification=T:1e300 Resolution=I:2147483647 "
       "SymbolType=R:5 Type=T:Kurandt YSize=I:-3 class=T:clf8kurandt overrule=R:0",
       "BarWidthReduction=R:0 Code=I:7 DeviceCompensation=R:0 Narrow=E Ratio=E Resolution=I:2147483647 Type=T:Kurandt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The same odd values go to each symbology, and the expected strings show which ones it
    // converts. Texts without a number turn into 0, and the resolution 1e99999 stops at
    // 2147483647. DATAMATRIX leaves Magnification and Resolution as texts because its rules do not
    // touch them.
    BarcodeParams options = {{"Type", T(c.type)},
                             {"Code", I(7)},
                             {"BarWidthReduction", T("abc")},
                             {"DeviceCompensation", T("")},
                             {"Magnification", T("1e300")},
                             {"Resolution", T("1e99999")},
                             {"SymbolType", R(5)},
                             {"YSize", I(-3)},
                             {"JobSetupLink", T("x")},
                             {"DecimalInput", T("1")}};
    // TotalHeight shows three treatments. DATAMATRIX takes it over as 4, ITF-14 has its own
    // computed value, and the others ignore it. The ITF-14 value is YSize plus 11.6205, here -3 +
    // 11.6205 = 8.6205 and in the table further up 30 + 11.6205 = 41.6205.
    BarcodeParams extras = {{"DecimalInput", T("1")}, {"TotalHeight", I(4)}};
    const BarCodeObj* s = FindSymbology(c.type);
    ASSERT_NE(s, nullptr);
    s->PrepareOptions(options, extras);
    // Removed only now because PrepareOptions derives overrule from it: the text x holds no number
    // and gives overrule=R:0.
    options.erase("JobSetupLink");
    // Taken out before FillRecord, so the record of Kurandt carries the code as it was given, I:7.
    options.erase("DecimalInput");
    EXPECT_EQ(Show(options), c.prepared);
    BarcodeParams record;
    s->FillRecord(options, record);
    EXPECT_EQ(Show(record, true), c.record);
  }
}

// Every registration in order: lookup and display names find an object of the id (the first
// registration of a name wins), and the display name of an id is that of its first entry.
TEST(BarcodeSymbologies, EveryRegistrationFindsItsObject) {
  // One registration. Neither id nor names need be unique, so the order of the rows matters:
  // GS1Datamatrix has two rows, and the first of them shares both its names with datamatrix.
  struct Row {
    const char* id;
    const char* display;
    const char* lookup;
  } rows[] = {
      {"datamatrix", "DATAMATRIX", "DATAMATRIX"},
      {"GS1Datamatrix", "DATAMATRIX", "DATAMATRIX"},
      {"GS1Datamatrix", "GS1 Data Matrix", "GS1_DATAMATRIX"},
      {"ean8m", "EAN 8", "EAN-8"},
      {"ean13lm", "EAN 13", "EAN-13"},
      {"itf_14", "ITF-14", "ITF-14"},
      {"itf_16", "ITF-16", "ITF-16"},
      {"ms", "Mark's & Spencer", "MARKS_AND_SPENCER"},
      {"ms7", "M+S 7", "MS_7"},
      {"ean128", "EAN 128", "EAN-128"},
      {"upca", "UPC-A", "UPC-A"},
      {"upce", "UPC-E", "UPC-E"},
      {"code128long", "CODE 128 (long)", "CODE-128-LONG"},
      {"code128", "CODE 128", "CODE-128"},
      {"code39", "CODE 39", "CODE-39"},
      {"hibc_39", "HIBC 39", "HIBC-39"},
      {"hibc_128", "HIBC 128", "HIBC-128"},
      {"codabar", "CODABAR", "CODABAR"},
      {"two_of_5", "2 of 5", "2_OF_5"},
      {"itf", "Int. 2 of 5", "INT_2_of_5"},
      {"plessey", "PLESSEY", "PLESSEY"},
      {"ndc_hri", "NDC/HRI", "NDC_HRI"},
      {"upc_scs", "UPC-SCS", "UPC-SCS"},
      {"asir3", "ASIR Code", "ASIR3"},
      {"pdf417", "PDF417", "PDF417"},
      {"micropdf417", "MicroPDF417", "MicroPDF417"},
      {"QR", "QR", "QR"},
      {"MicroQR", "MicroQR", "MicroQR"},
      {"rcc9", "RCC9 (LEHNER)", "RCC9"},
      {"PlimsaPlateID", "PlimsaPlateID", "PlimsaPlateID"},
      {"sectionblock", "SECTIONBLOCK", "SECTIONBLOCK"},
      {"wst", "WST ITF", "wst"},
      {"c39ext", "CODE 39 Extended", "CODE39_EXTENDED"},
      {"c39ita", "Paraf Italy", "PARAF_ITALY"},
      {"ean13swi", "EAN 13 SWISS", "EAN 13 SWISS"},
      {"isbn", "ISBN", "ISBN"},
      {"clf8", "CLF-8", "CLF-8"},
      {"laetus", "Laetus Pharma Code", "LAETUS_PHARMA"},
      {"clf8bobst", "Bobst", "Bobst"},
      {"clf8kurandt", "Kurandt", "Kurandt"},
      {"msi", "MSI", "MSI"},
      {"pzn", "PZN", "PZN"},
      {"pzn8", "PZN8", "PZN8"},
      {"rss14", "GS1 DataBar Omnidirectional", "GS1_DATABAR-14"},
      {"rss14t", "GS1 DataBar Truncated", "GS1_DATABAR-14_TRUNCATED"},
      {"rss14s", "GS1 DataBar Stacked", "GS1_DATABAR-14_STACKED"},
      {"rss14so", "GS1 DataBar Stacked Omnidirectional", "GS1_DATABAR-14_STACKED_OMNI"},
      {"rss14l", "GS1 DataBar Limited", "GS1_DATABAR_LIMITED"},
      {"rss14exp", "GS1 DataBar Expanded", "GS1_DATABAR-EXPANDED"},
      {"rssexps", "GS1 DataBar Expanded Stacked", "GS1_DATABAR-EXPANDED_STACKED"},
      {"gs1128", "GS1 128", "GS1_128"},
      {"USCouponInterim", "GS1 U.S. Coupon Interim", "GS1_US_Coupon_Interim"},
  };
  // Names are found without regard to ASCII case.
  auto lower = [](std::string text) {
    // Changes ASCII letters only and does not depend on the locale, unlike tolower.
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
  };
  // The expected results are worked out from the rows. emplace leaves an existing key alone, which
  // is exactly the rule that the first registration wins; assigning through operator[] would let
  // the last one win.
  std::map<std::string, std::string> firstIdOfName, firstDisplayOfId;
  for (const Row& r : rows) {
    firstIdOfName.emplace(lower(r.lookup), r.id);
    firstDisplayOfId.emplace(r.id, r.display);
  }
  // A display name finds its object only when no lookup name is the same text.
  for (const Row& r : rows) firstIdOfName.emplace(lower(r.display), r.id);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lookup);
    for (const std::string& name : {std::string(r.lookup), std::string(r.display), lower(r.lookup)}) {
      const BarCodeObj* found = FindSymbology(name);
      ASSERT_NE(found, nullptr) << name;
      // The id found need not be that of the row. The second row looks up DATAMATRIX, which the
      // first row already holds, so datamatrix is expected and not GS1Datamatrix.
      EXPECT_EQ(std::string(found->GetId()), firstIdOfName.at(lower(name))) << name;
    }
    const char* display = DisplayNameOfId(r.id);
    ASSERT_NE(display, nullptr);
    // Likewise the third row is displayed as GS1 Data Matrix, but its id answers with DATAMATRIX
    // from the row before.
    EXPECT_EQ(std::string(display), firstDisplayOfId.at(r.id));
  }
  for (const char* unknown : {"RSS-14", "CODE128", "EAN13", ""}) EXPECT_EQ(FindSymbology(unknown), nullptr) << unknown;
}
