// The single-pass reader against the element classes: on every CxF3 file of the tree and on
// variants of them, a document the single-pass reader takes is one the element classes read
// too, with an equal result; and the documents as the service and the sample writers give
// them are taken.
#include "ZRCxF_Document.h"

#include "cxf3_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Outcome { FastTook, ElementReaderDecided };

// The property itself: whatever the single-pass reader takes, the element classes read to
// the same result. Returns which reader decided.
Outcome Compare(const std::string& text, const std::string& label) {
  ZRCXF_Document fast;
  const bool took = ZRCXF_ReadDocumentFast(text, fast);
  if (!took) return Outcome::ElementReaderDecided;
  lmx::elmx_error code = 0;
  cc::CxF doc(cc::CxF::ConstructFromString, text, &code);
  EXPECT_EQ(code, 0) << label << ": taken by the single-pass reader, refused by the element classes";
  if (code != 0) return Outcome::FastTook;
  const ZRCXF_Document slow = ZRCXF_DocumentFromBinding(doc);
  std::string why;
  EXPECT_TRUE(ZRCXF_DocumentsEqual(fast, slow, &why)) << label << ": " << why;
  return Outcome::FastTook;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> TreeCxF3Files() {
  std::vector<fs::path> files;
  for (const char* dir : {QX_TESTDATA_DIR, ::qx_test::Join(QX_TESTDATA_DIR, "/../fuzz/corpus/cxf3")}) {
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".cxf" || ext == ".cxf3" || ext == ".xml") && e.file_size() < (64u << 20))
        files.push_back(e.path());
    }
  }
  return files;
}

std::string Replace(std::string s, const std::string& from, const std::string& to, bool all = true) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
    if (!all) break;
  }
  return s;
}

// The first run from begin up to and including end replaced by with.
std::string ReplaceRange(std::string s, const std::string& begin, const std::string& end,
                         const std::string& with = "") {
  const std::size_t a = s.find(begin);
  if (a == std::string::npos) return s;
  const std::size_t b = s.find(end, a);
  if (b == std::string::npos) return s;
  s.replace(a, b + end.size() - a, with);
  return s;
}

// The attributes of every start tag that begins with tag, in reverse order.
std::string ReverseAttributes(std::string s, const std::string& tag) {
  for (std::size_t at = s.find(tag); at != std::string::npos; at = s.find(tag, at + 1)) {
    const std::size_t from = at + tag.size(), end = s.find('>', from);
    std::vector<std::string> attrs;
    std::string cur;
    char quote = 0;
    for (std::size_t i = from; i < end; ++i) {
      const char c = s[i];
      if (!quote && (c == ' ' || c == '\t' || c == '\n')) {
        if (!cur.empty()) attrs.push_back(cur);
        cur.clear();
        continue;
      }
      if (!quote && (c == '"' || c == '\''))
        quote = c;
      else if (quote == c)
        quote = 0;
      cur += c;
    }
    if (!cur.empty()) attrs.push_back(cur);
    std::string joined;
    for (std::size_t i = attrs.size(); i-- > 0;) joined += attrs[i] + (i ? " " : "");
    s.replace(from, end - from, joined);
  }
  return s;
}

// The measurements of the first measurement set after its second.
std::string TwoMeasurements(std::string s) {
  std::size_t a = s.find("<sic:MeasurementSet");
  for (int i = 0; i < 3 && a != std::string::npos; ++i) a = s.find("<sic:Measurement ", a + 1);
  const std::size_t b = a == std::string::npos ? a : s.find("</sic:MeasurementSet>", a);
  if (b != std::string::npos) s.erase(a, b - a);
  return s;
}

std::string EmptyFirstValue(std::string s, const std::string& attribute) {
  const std::size_t a = s.find(attribute + "=\"");
  if (a == std::string::npos) return s;
  const std::size_t v = a + attribute.size() + 2, e = s.find('"', v);
  s.erase(v, e - v);
  return s;
}

std::string SelfCloseFirstSpectrum(std::string s) {
  const std::size_t a = s.find("<cc:ReflectanceSpectrum");
  if (a == std::string::npos) return s;
  const std::size_t gt = s.find('>', a);
  const std::string end = "</cc:ReflectanceSpectrum>";
  const std::size_t e = s.find(end, gt);
  s.replace(gt, e + end.size() - gt, "/>");
  return s;
}

// Variants of a document: the ones the single-pass reader must take as well as the base
// (when it takes the base), and ones it may take or leave.
struct Variant {
  const char* name;
  std::function<std::string(const std::string&)> make;
  bool mustTake;
};

const std::vector<Variant>& Variants() {
  static const std::vector<Variant> variants = {
      {"as is", [](const std::string& s) { return s; }, true},
      {"no declaration", [](const std::string& s) { return s.rfind("<?xml", 0) == 0 ? s.substr(s.find("?>") + 2) : s; },
       true},
      {"attributes reordered",
       [](const std::string& s) { return ReverseAttributes(ReverseAttributes(s, "<cc:Object "), "<qd:QDColor "); },
       true},
      {"single quotes", [](const std::string& s) { return Replace(s, "StartWL=\"380\"", "StartWL='380'"); }, true},
      {"white space in tags",
       [](const std::string& s) { return Replace(Replace(s, "Id=\"", "Id =\n \""), "<cc:Object ", "<cc:Object\t"); },
       true},
      {"white space in end tags", [](const std::string& s) { return Replace(s, "</cc:Object>", "</cc:Object \n>"); },
       true},
      {"entities in names",
       [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"&lt;&amp;&gt;&quot;&apos;"); }, true},
      {"prefixes renamed",
       [](const std::string& s) { return Replace(Replace(s, "xmlns:cc=", "xmlns:core="), "cc:", "core:"); }, true},
      {"core as default namespace",
       [](const std::string& s) { return Replace(Replace(s, "xmlns:cc=", "xmlns="), "cc:", ""); }, true},
      {"blank spectrum padding", [](const std::string& s) { return Replace(s, "CS1\">", "CS1\">\n  \t"); }, true},
      {"no file information",
       [](const std::string& s) { return ReplaceRange(s, "<cc:FileInformation>", "</cc:FileInformation>"); }, true},
      {"no custom resources",
       [](const std::string& s) { return ReplaceRange(s, "<cc:CustomResources>", "</cc:CustomResources>"); }, true},
      {"no spot-ink block",
       [](const std::string& s) {
         return ReplaceRange(s, "<sic:SpotInkCharacterisation", "</sic:SpotInkCharacterisation>");
       },
       true},
      {"no standards block",
       [](const std::string& s) { return ReplaceRange(s, "<qd:VelmoraLive", "</qd:VelmoraLive>"); }, true},
      // Left to the element reader (or taken, when the reader can tell): never different.
      {"byte-order mark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }, false},
      {"comment", [](const std::string& s) { return Replace(s, "<cc:Object ", "<!-- c --><cc:Object ", false); },
       false},
      {"CDATA", [](const std::string& s) { return Replace(s, "CS1\">0.", "CS1\"><![CDATA[0.]]>", false); }, false},
      {"character reference", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"&#65;", false); }, false},
      {"unknown entity", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"&nbsp;", false); }, false},
      {"carriage returns", [](const std::string& s) { return Replace(s, "\n", "\r\n"); }, false},
      {"tab in a value", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"a\tb", false); }, false},
      // UTF-8 beyond ASCII in values and texts: two-, three- and four-byte characters.
      {"non-ASCII name", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xC3\xA9", false); }, true},
      {"non-ASCII names and texts",
       [](const std::string& s) {
         const std::string mixed = "Gr\xC3\xBCn \xE2\x82\xAC \xE6\xB7\xA1 \xF0\x9F\x98\x80 \xEF\xBB\xBF\xC2\xA0";
         return Replace(
             Replace(Replace(Replace(s, "Name=\"", "Name=\"" + mixed), "SpotInkName=\"", "SpotInkName=\"" + mixed),
                     "<cc:Creator>", "<cc:Creator>" + mixed),
             "\">ISO", "\">" + mixed + "ISO");
       },
       true},
      {"non-ASCII object id and reference",
       [](const std::string& s) {
         return Replace(Replace(s, "Id=\"2\"",
                                "Id=\"\xC3\xA9"
                                "2\""),
                        "ObjectRef=\"2\"",
                        "ObjectRef=\"\xC3\xA9"
                        "2\"");
       },
       true},
      // Ill-formed UTF-8 and characters the reader leaves to the element reader.
      {"overlong form", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xC0\xAF", false); }, false},
      {"lone continuation byte", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"a\x80", false); },
       false},
      {"surrogate", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xED\xA0\x80", false); }, false},
      {"beyond U+10FFFF", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xF4\x90\x80\x80", false); },
       false},
      {"byte F5", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xF5\x80\x80\x80", false); }, false},
      {"sequence cut short", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xE2\x82", false); },
       false},
      {"sequence cut short in text",
       [](const std::string& s) { return Replace(s, "</cc:Creator>", "\xF0\x9F\x98</cc:Creator>", false); }, false},
      {"U+FFFE", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xEF\xBF\xBE", false); }, false},
      {"C1 control", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xC2\x85", false); }, false},
      {"line separator", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\xE2\x80\xA8", false); },
       false},
      {"non-ASCII prefix",
       [](const std::string& s) { return Replace(Replace(s, "xmlns:cc=", "xmlns:\xC3\xA7="), "cc:", "\xC3\xA7:"); },
       false},
      {"non-ASCII attribute name",
       [](const std::string& s) { return Replace(s, "<cc:Object ", "<cc:Object \xC3\xA9=\"1\" ", false); }, false},
      {"control character", [](const std::string& s) { return Replace(s, "Name=\"", "Name=\"\x01", false); }, false},
      {"bad spectrum number", [](const std::string& s) { return Replace(s, "CS1\">0.", "CS1\">0.1.", false); }, false},
      {"bad tint", [](const std::string& s) { return Replace(s, "TintLevel=\"", "TintLevel=\"x", false); }, false},
      {"empty tint", [](const std::string& s) { return EmptyFirstValue(s, "Tint"); }, false},
      {"start wavelength out of range",
       [](const std::string& s) { return Replace(s, "StartWL=\"380\"", "StartWL=\"500\""); }, false},
      {"start wavelength 400", [](const std::string& s) { return Replace(s, "StartWL=\"380\"", "StartWL=\" 400 \""); },
       false},
      {"bad date", [](const std::string& s) { return Replace(s, "2026-01-15T", "2026-13-15T", false); }, false},
      {"missing required attribute", [](const std::string& s) { return Replace(s, "Id=\"", "Ix=\"", false); }, false},
      {"unknown attribute",
       [](const std::string& s) { return Replace(s, "<cc:Object ", "<cc:Object Foo=\"1\" ", false); }, false},
      {"duplicate attribute",
       [](const std::string& s) { return Replace(s, "<cc:Object ", "<cc:Object Id=\"9\" ", false); }, false},
      {"a name that extends the last element's",
       [](const std::string& s) { return Replace(s, "<cc:Object ", "<cc:ObjectX ", false); }, false},
      {"an attribute name that extends the last element's",
       [](const std::string& s) { return Replace(s, " Id=\"2\"", " Idx=\"2\"", false); }, false},
      {"an attribute name that the last element's extends",
       [](const std::string& s) { return Replace(s, " Name=\"Ink", " Nam=\"Ink", false); }, false},
      {"duplicate attribute in a later element",
       [](const std::string& s) { return Replace(s, " Id=\"3\"", " Id=\"3\" Id=\"3\""); }, false},
      {"duplicate attribute in a later element, in the last element's order",
       [](const std::string& s) { return Replace(s, " Id=\"3\"", " Id=\"3\" Name=\"x\""); }, false},
      {"binding in a later element",
       [](const std::string& s) { return Replace(s, " Id=\"3\"", " Id=\"3\" xmlns:x=\"urn:x\""); }, true},
      {"xsi attribute",
       [](const std::string& s) { return Replace(s, "<cc:Object ", "<cc:Object xsi:type=\"x\" ", false); }, false},
      {"undeclared prefix", [](const std::string& s) { return Replace(s, "<cc:Object ", "<zz:Object ", false); },
       false},
      {"mismatched end tag", [](const std::string& s) { return Replace(s, "</cc:Object>", "</cc:Objekt>", false); },
       false},
      {"unknown element",
       [](const std::string& s) {
         return Replace(s, "<cc:ColorValues>", "<cc:Comment>x</cc:Comment><cc:ColorValues>", false);
       },
       false},
      {"comment after creation date",
       [](const std::string& s) {
         return Replace(s, "</cc:CreationDate><cc:ColorValues>",
                        "</cc:CreationDate><cc:Comment>c</cc:Comment><cc:ColorValues>");
       },
       false},
      {"text in element content",
       [](const std::string& s) { return Replace(s, "<cc:ColorValues>", "x<cc:ColorValues>", false); }, false},
      {"empty colour values",
       [](const std::string& s) {
         return ReplaceRange(s, "<cc:ColorValues>", "</cc:ColorValues>", "<cc:ColorValues/>");
       },
       false},
      {"self-closed spectrum", [](const std::string& s) { return SelfCloseFirstSpectrum(s); }, false},
      {"two measurements", [](const std::string& s) { return TwoMeasurements(s); }, false},
      {"workflow restriction",
       [](const std::string& s) {
         return Replace(s, "</qd:QDColor>", "<qd:WorkflowRestriction name=\"w\"/></qd:QDColor>", false);
       },
       false},
      {"standards block in the default namespace",
       [](const std::string& s) {
         return Replace(Replace(s, "<qd:VelmoraLive ",
                                "<VelmoraLive xmlns=\"http://colorexchangeformat.com/CxF3-VelmoraLive_V1\" "),
                        "</qd:VelmoraLive>", "</VelmoraLive>");
       },
       false},
      {"foreign block",
       [](const std::string& s) {
         return Replace(s, "<cc:CustomResources>", "<cc:CustomResources><x:y xmlns:x=\"urn:x\"/>");
       },
       false},
      {"trailing text", [](const std::string& s) { return s + "x"; }, false},
      {"trailing element", [](const std::string& s) { return s + "<a/>"; }, false},
      {"cut short", [](const std::string& s) { return s.substr(0, s.size() / 2); }, false},
      {"cut in a tag", [](const std::string& s) { return s.substr(0, s.find("<cc:Object ") + 12); }, false},
      {"no root", [](const std::string&) { return std::string("<?xml version=\"1.0\"?>"); }, false},
      {"not XML", [](const std::string&) { return std::string("PK\x03\x04 not a document"); }, false},
      {"empty", [](const std::string&) { return std::string(); }, false},
      {"long element",
       [](const std::string& s) {
         return Replace(s, "CS1\">", "CS1\">" + std::string(std::size_t(2) << 20, ' '), false);
       },
       false},
  };
  return variants;
}

// A sample library as the service gives it: paper, inks of four tints, both blocks.
std::string SampleLibrary(int inks) {
  std::string objects, sets, colours;
  auto spectrum = [](int ink, int tint) {
    std::string s;
    for (int b = 0; b < 36; ++b)
      s += (b ? " " : "") + std::to_string(0.05 + 0.8 * ((ink * 7 + b * 3 + tint) % 97) / 97.0).substr(0, 6);
    return s;
  };
  objects +=
      "<cc:Object ObjectType=\"Standard\" Name=\"Paper\" Id=\"1\"><cc:CreationDate>2026-01-15T09:30:00Z"
      "</cc:CreationDate><cc:ColorValues><cc:ReflectanceSpectrum ColorSpecification=\"CS1\" StartWL=\"380\">" +
      spectrum(0, 0) + "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>\n";
  int id = 2;
  for (int i = 0; i < inks; ++i) {
    const std::string ink = "Ink &amp; " + std::to_string(100 + i);
    std::string measurements = "<sic:Measurement ObjectRef=\"1\" TintLevel=\"0\"/>";
    const int solid = id + 3;
    for (int t : {25, 50, 75, 100}) {
      const std::string sid = std::to_string(id++), tt = std::to_string(t);
      objects += "<cc:Object ObjectType=\"Target\" Name=\"" + ink + " " + tt + "%\" Id=\"" + sid +
                 "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues>"
                 "<cc:ReflectanceSpectrum ColorSpecification=\"CS1\" StartWL=\"380\">" +
                 spectrum(i, t) + "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>\n";
      measurements += "<sic:Measurement ObjectRef=\"" + sid + "\" TintLevel=\"" + tt + "\"/>";
      colours += "<qd:QDColor ref=\"R" + sid + "\" Tint=\"" + tt + "\" Status=\"1\" Revision=\"2\" Code=\"" + sid +
                 "\" stdref=\"R" + std::to_string(solid) + "\"><qd:MasterStandard name=\"Master\">" + ink +
                 "</qd:MasterStandard><qd:DependentStandard name=\"Dependent\">" + ink +
                 "</qd:DependentStandard><qd:Substrate name=\"Coated\"/><qd:PrintingCondition name=\"PC1\" "
                 "type=\"Offset\">PC1</qd:PrintingCondition><qd:WorkingStandard name=\"WS\"/>"
                 "<qd:Finish name=\"Gloss\"/></qd:QDColor>\n";
    }
    sets += "<sic:SpotInkCharacterisationSet SpotInkName=\"" + ink +
            "\" SubstrateName=\"Coated\" PrintProcess=\"OffsetLithography\"><sic:MeasurementSet "
            "Background=\"Substrate\">" +
            measurements + "</sic:MeasurementSet></sic:SpotInkCharacterisationSet>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\" "
         "xmlns:qd=\"http://colorexchangeformat.com/CxF3-VelmoraLive_V1\">\n<cc:FileInformation><cc:Creator>test"
         "</cc:Creator><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate></cc:FileInformation>\n"
         "<cc:Resources><cc:ObjectCollection>\n" +
         objects +
         "</cc:ObjectCollection></cc:Resources>\n<cc:CustomResources>\n<sic:SpotInkCharacterisation "
         "xmlns:sic=\"http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3\">\n" +
         sets +
         "</sic:SpotInkCharacterisation>\n<qd:VelmoraLive version=\"1.0\"><qd:QDLibrary QDType=\"Library\" "
         "name=\"L\" Status=\"1\" Revision=\"2\" GUID=\"g\">\n" +
         colours + "</qd:QDLibrary></qd:VelmoraLive>\n</cc:CustomResources>\n</cc:CxF>\n";
}

TEST(FastRead, EveryCxF3FileOfTheTreeReadsAsTheElementClassesReadIt) {
  const std::vector<fs::path> files = TreeCxF3Files();
  ASSERT_GE(files.size(), 10u);
  int taken = 0;
  for (const fs::path& f : files) taken += Compare(ReadFile(f), f.string()) == Outcome::FastTook;
  // The sample libraries of the service are of the shape the reader takes.
  for (const char* name : {"alpha.cxf", "beta.cxf", "gamma.cxf"}) {
    ZRCXF_Document d;
    EXPECT_TRUE(ZRCXF_ReadDocumentFast(ReadFile(fs::path(QX_TESTDATA_DIR) / "cloud" / name), d)) << name;
    EXPECT_FALSE(d.Objects.empty());
    EXPECT_EQ(d.Blocks.size(), 2u);
  }
  EXPECT_GE(taken, 3);
}

TEST(FastRead, VariantsReadAsTheElementClassesReadThem) {
  std::vector<std::pair<std::string, std::string>> bases = {{"sample library", SampleLibrary(6)}};
  for (const char* name : {"alpha.cxf", "beta.cxf", "gamma.cxf"})
    bases.emplace_back(name, ReadFile(fs::path(QX_TESTDATA_DIR) / "cloud" / name));
  for (const auto& [baseName, base] : bases) {
    ZRCXF_Document d;
    ASSERT_TRUE(ZRCXF_ReadDocumentFast(base, d)) << baseName;
    for (const Variant& v : Variants()) {
      const std::string text = v.make(base);
      const std::string label = baseName + " / " + v.name;
      const Outcome o = Compare(text, label);
      if (v.mustTake && text != base) {
        EXPECT_EQ(o, Outcome::FastTook) << label;
      }
    }
  }
}

// Every cut of a small document and every single-byte change in its first part: the reader
// never takes what the element classes refuse or read differently.
TEST(FastRead, CutsAndByteChangesNeverReadDifferently) {
  const std::string base = SampleLibrary(1);
  for (std::size_t n = 0; n < base.size(); n += 7) Compare(base.substr(0, n), "cut at " + std::to_string(n));
  // Cuts inside the characters of a document beyond ASCII.
  const std::string utf8 = Replace(base, "Ink &amp; ", "\xC3\x8Fnk \xE2\x82\xAC \xF0\x9F\x98\x80 ");
  ASSERT_EQ(Compare(utf8, "UTF-8 base"), Outcome::FastTook);
  for (std::size_t n = 0; n < utf8.size(); n += 2) Compare(utf8.substr(0, n), "UTF-8 cut at " + std::to_string(n));
  const char replacements[] = {'<', '>', '&', '"', '\'', ' ', 'x', '1', '/', ':', '=', '\n', '.', '-', 'e'};
  for (std::size_t at = 0; at < base.size(); at += 3)
    for (char c : replacements) {
      std::string t = base;
      t[at] = c;
      Compare(t, "byte " + std::to_string(at) + " made '" + std::string(1, c) + "'");
    }
}

// A document of one object per text, each with a spectrum of that text (of one number: every
// grid value of the object is the number as read).
std::string NumbersDocument(const std::vector<std::string>& numbers) {
  std::string objects;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    objects += "<cc:Object ObjectType=\"Target\" Name=\"N\" Id=\"" + std::to_string(i + 1) +
               "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues>"
               "<cc:ReflectanceSpectrum ColorSpecification=\"CS1\" StartWL=\"380\">" +
               numbers[i] + "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>\n";
  return "<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"><cc:Resources><cc:ObjectCollection>\n" +
         objects + "</cc:ObjectCollection></cc:Resources></cc:CxF>\n";
}

// Spectrum values of every form and length: plain decimals of up to 15 digits and longer
// ones, with and without a fraction, leading zeros, signs, exponents and the special values.
// Each is read as the element classes read it, and as the nearest double (strtod).
TEST(FastRead, SpectrumNumbersReadToTheNearestDouble) {
  std::vector<std::string> numbers = {"0",
                                      "0.0",
                                      "00.000",
                                      "5.",
                                      ".5",
                                      "007",
                                      "1",
                                      "0.88",
                                      "0.6268",
                                      "100",
                                      "0.1",
                                      "0.3",
                                      "999999999999999",
                                      "9999999999999999",
                                      "0.000000000000001",
                                      "0.0000000000000001",
                                      "1234567890.12345",
                                      "1234567890.123456",
                                      "9007199254740993",
                                      "+1.5",
                                      "-0.25",
                                      "-0",
                                      "1e-3",
                                      "2.5E+2",
                                      "INF",
                                      "-INF",
                                      "NaN",
                                      "1e400",
                                      "1e-400",
                                      "0.9999999999999999"};
  std::mt19937 random(7);
  for (int i = 0; i < 6000; ++i) {
    const int whole = int(random() % 10), fraction = int(random() % 12);
    std::string n;
    for (int d = 0; d < whole; ++d) n += char('0' + random() % 10);
    if (n.empty() || random() % 4 != 0) n += '.';
    for (int d = 0; d < fraction; ++d) n += char('0' + random() % 10);
    if (n == "." || n.back() == '.') n += char('0' + random() % 10);
    if (n.front() == '.' && random() % 2) n = "0" + n;
    numbers.push_back(n);
  }
  const std::string text = NumbersDocument(numbers);
  ASSERT_EQ(Compare(text, "numbers"), Outcome::FastTook);
  ZRCXF_Document d;
  ASSERT_TRUE(ZRCXF_ReadDocumentFast(text, d));
  ASSERT_EQ(d.Objects.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::string& n = numbers[i];
    // The special values, exponents and signs (a negative zero comes out of the resampling
    // as a zero) are compared with the element classes' reading only.
    if (n.find_first_of("NIeE+-") != std::string::npos) continue;
    const double expected = std::strtod(n.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&d.Objects[i].Spectrum[0], &expected, sizeof expected), 0) << n;
  }
}

// Spectra of many values of every length around the eight and fifteen digits a value is read
// in at once or by the digit, parted by one or more blanks, tabs and line feeds, the last one
// right before the end tag: each spectrum read as the element classes read it.
TEST(FastRead, SpectraOfManyValuesReadAsTheElementClassesReadThem) {
  std::mt19937 random(11);
  std::string objects;
  static const char* const kBlanks[] = {" ", "  ", "\t", "\n", " \n\t "};
  for (int o = 0; o < 400; ++o) {
    std::string spectrum = o % 3 == 0 ? " " : "";
    const int count = 1 + int(random() % 40);
    for (int v = 0; v < count; ++v) {
      const int whole = 1 + int(random() % 10), fraction = int(random() % 11);
      if (v) spectrum += kBlanks[random() % std::size(kBlanks)];
      for (int d = 0; d < whole; ++d) spectrum += char('0' + random() % 10);
      if (fraction) spectrum += '.';
      for (int d = 0; d < fraction; ++d) spectrum += char('0' + random() % 10);
    }
    if (o % 5 == 0) spectrum += "\n";
    objects += "<cc:Object ObjectType=\"Target\" Name=\"N\" Id=\"" + std::to_string(o + 1) +
               "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues>"
               "<cc:ReflectanceSpectrum ColorSpecification=\"CS1\" StartWL=\"" +
               std::to_string(360 + 5 * (o % 9)) + "\">" + spectrum +
               "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>\n";
  }
  const std::string text =
      "<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"><cc:Resources><cc:ObjectCollection>\n" + objects +
      "</cc:ObjectCollection></cc:Resources></cc:CxF>\n";
  EXPECT_EQ(Compare(text, "spectra of many values"), Outcome::FastTook);
}

// Spectra of every count from 1 to 200 values and around 1024, parted by blanks of every kind
// and length, and one spectrum of 36 values cut at every place (and the cut followed by each
// kind of blank): each read as the element classes read it.
TEST(FastRead, SpectraOfEveryCountAndCutReadAsTheElementClassesReadThem) {
  static const char* const kBlanks[] = {" ", "  ", "\t", "\n", " \n\t ", "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"};
  std::mt19937 random(5);
  std::vector<std::string> spectra;
  std::vector<int> counts;
  for (int c = 1; c <= 200; ++c) counts.push_back(c);
  for (int c : {1023, 1024, 1025, 1026, 1100}) counts.push_back(c);
  for (int count : counts) {
    std::string spectrum;
    for (int v = 0; v < count; ++v) {
      if (v) spectrum += count % 7 == 0 ? kBlanks[random() % std::size(kBlanks)] : " ";
      spectrum += "0." + std::to_string(1000 + random() % 9000);
    }
    spectra.push_back(spectrum);
  }
  EXPECT_EQ(Compare(NumbersDocument(spectra), "spectra of every count"), Outcome::FastTook);
  std::string full;
  for (int v = 0; v < 36; ++v) full += (v ? " " : "") + std::to_string(v % 3) + "." + std::to_string(1000 + v * 37);
  for (const char* blank : {"", " ", "\t", "\n", "  "}) {
    int taken = 0;
    for (std::size_t n = 0; n <= full.size(); ++n) {
      const std::string cut = full.substr(0, n) + blank;
      taken += Compare(NumbersDocument({cut}), "cut at " + std::to_string(n) + ", then '" + blank + "'") ==
               Outcome::FastTook;
    }
    EXPECT_GT(taken, int(full.size()) / 2) << blank;
  }
}

// A decimal of random digits: whole digits, then a point and fraction digits when there are any.
std::string RandomDecimal(std::mt19937& random, int whole, int fraction) {
  std::string v;
  for (int d = 0; d < whole; ++d) v += char('0' + random() % 10);
  if (fraction > 0) v += '.';
  for (int d = 0; d < fraction; ++d) v += char('0' + random() % 10);
  return v;
}

// Values of one form (digits before and after the point) after values of another, for pairs
// of forms from short to past what is read at once, parted by one blank or by other white
// space: each spectrum read as the element classes read it.
TEST(FastRead, SpectrumValuesOfOneFormAfterAnotherReadAsTheElementClassesReadThem) {
  std::mt19937 random(3);
  auto value = [&](int whole, int fraction) { return RandomDecimal(random, whole, fraction); };
  const int wholes[] = {1, 2, 3, 7, 8, 9}, fractions[] = {0, 1, 2, 4, 6, 7, 8, 9};
  std::vector<std::pair<int, int>> forms;
  for (int w : wholes)
    for (int f : fractions) forms.emplace_back(w, f);
  std::vector<std::string> spectra;
  for (const auto& [w1, f1] : forms)
    for (const auto& [w2, f2] : forms) {
      const char* blank = spectra.size() % 5 == 0 ? "\n\t" : " ";
      std::string spectrum;
      for (int i = 0; i < 3; ++i) spectrum += value(w1, f1) + blank;
      for (int i = 0; i < 3; ++i) spectrum += (i ? " " : "") + value(w2, f2);
      spectra.push_back(spectrum + " " + value(w1, f1));
    }
  const std::string text = NumbersDocument(spectra);
  EXPECT_EQ(Compare(text, "values of one form after another"), Outcome::FastTook);
  // After values of a form, one of the same digits with another byte in place of the point.
  for (const char other : {'e', 'E', '-', '+', ',', '5', ' ', '/'}) {
    for (const auto& [w, f] : forms) {
      if (f == 0) continue;
      std::string impostor = value(w, f);
      impostor[std::size_t(w)] = other;
      const std::string spectrum = value(w, f) + " " + value(w, f) + " " + impostor + " " + value(w, f);
      Compare(NumbersDocument({spectrum}), "'" + spectrum + "'");
    }
  }
}

// Whether an item is a plain decimal of at most 15 digits (digits, then '.' and digits or
// nothing), which the reader takes as it stands.
bool IsPlainDecimal(const std::string& item) {
  std::size_t digits = 0, i = 0;
  for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) ++digits;
  if (digits == 0) return false;
  if (i < item.size() && item[i] == '.') {
    std::size_t fraction = 0;
    for (++i; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) ++fraction;
    if (fraction == 0) return false;
    digits += fraction;
  }
  return i == item.size() && digits <= 15;
}

// Values of one form parted by one blank, as writers give them, are read two at a time:
// spectra of every form of up to seven bytes and of 1 to 37 values, and one value of each
// (the first, the second, the last) changed at every byte (another digit, a point, a blank,
// two blanks, a tab, a letter, a byte less) or followed by one of those. Each
// spectrum is read as the element classes read it, and one of plain decimals only is taken.
TEST(FastRead, SpectrumValuesReadTwoAtATimeReadAsTheElementClassesReadThem) {
  std::mt19937 random(13);
  auto value = [&](int whole, int fraction) { return RandomDecimal(random, whole, fraction); };
  std::vector<std::pair<int, int>> forms;
  for (int whole = 1; whole <= 6; ++whole)
    for (int fraction = 0; whole + 1 + fraction <= 7; ++fraction) forms.emplace_back(whole, fraction);
  std::vector<std::string> spectra;
  std::vector<bool> plain;
  auto add = [&](const std::vector<std::string>& items) {
    std::string spectrum;
    bool allPlain = !items.empty();
    for (std::size_t i = 0; i < items.size(); ++i) {
      spectrum += (i ? " " : "") + items[i];
      std::size_t from = 0;
      for (std::size_t at = 0; at <= items[i].size(); ++at)
        if (at == items[i].size() || items[i][at] == ' ' || items[i][at] == '\t') {
          if (at > from && !IsPlainDecimal(items[i].substr(from, at - from))) allPlain = false;
          from = at + 1;
        }
    }
    spectra.push_back(spectrum);
    plain.push_back(allPlain);
  };
  for (const auto& [whole, fraction] : forms)
    for (int count : {1, 2, 3, 5, 36, 37}) {
      std::vector<std::string> items;
      for (int i = 0; i < count; ++i) items.push_back(value(whole, fraction));
      add(items);
      for (int changed : {0, 1, count - 1}) {
        if (changed >= count) continue;
        const std::string original = items[std::size_t(changed)];
        for (std::size_t at = 0; at <= original.size(); ++at)
          for (const char* with : {"7", ".", " ", "  ", "\t", "e", ""}) {
            std::string v = original;
            if (at < v.size()) {
              v.replace(at, 1, with);
            } else {
              v += with;
            }
            items[std::size_t(changed)] = v;
            add(items);
          }
        items[std::size_t(changed)] = original;
      }
    }
  // Those of plain decimals only in one document, which is taken; each other one alone.
  std::vector<std::string> plainSpectra;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    if (plain[i]) {
      plainSpectra.push_back(spectra[i]);
    } else {
      Compare(NumbersDocument({spectra[i]}), "'" + spectra[i] + "'");
    }
  }
  EXPECT_GT(plainSpectra.size(), spectra.size() / 2);
  EXPECT_EQ(Compare(NumbersDocument(plainSpectra), "values read two at a time"), Outcome::FastTook);
}

// A spectrum of values read two at a time is taken up to the bound of a text run (1 MiB) and
// left to the element reader beyond it, for texts ending at every place around the bound and
// each alignment of the values to it.
TEST(FastRead, SpectraReadTwoAtATimeKeepTheTextBound) {
  constexpr std::size_t kBound = std::size_t(1) << 20;
  std::string values;
  while (values.size() < kBound + 16) values += "0.8800 ";
  for (std::size_t padding = 0; padding < 7; padding += 3)
    for (std::size_t length = kBound - 9; length <= kBound + 9; ++length) {
      // length bytes of text: padding blanks, then values, cut back to end on a whole value.
      std::string spectrum = std::string(padding, ' ') + values.substr(0, length - padding);
      while (!spectrum.empty() && spectrum.back() != '0') spectrum.pop_back();
      spectrum.resize(length, ' ');
      ZRCXF_Document d;
      EXPECT_EQ(ZRCXF_ReadDocumentFast(NumbersDocument({spectrum}), d), length <= kBound)
          << "padding " << padding << ", length " << length;
    }
}

// A prefix bound on each object for its children, the bindings of the later objects changed:
// the children of a later object are in the namespace its own bindings give them (or in none).
TEST(FastRead, PrefixesOfLaterElementsResolveUnderTheirOwnBindings) {
  const std::string core = "\"http://colorexchangeformat.com/CxF3-core\"";
  auto object = [](int id, const std::string& binding, const std::string& valuesBinding) {
    return "<cc:Object ObjectType=\"T\" Name=\"N\" Id=\"" + std::to_string(id) + "\"" + binding +
           "><k:CreationDate>2026-01-15T09:30:00Z</k:CreationDate><k:ColorValues" + valuesBinding +
           "><k:ReflectanceSpectrum ColorSpecification=\"CS1\" StartWL=\"380\">0.5 0.25</k:ReflectanceSpectrum>"
           "</k:ColorValues></cc:Object>\n";
  };
  const struct {
    std::string binding, valuesBinding;
    bool taken;
  } kCases[] = {
      {" xmlns:k=" + core, "", true},
      {"", "", false},
      {" xmlns:k=\"urn:other\"", "", false},
      {" xmlns:k=\"http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3\"", "", false},
      {" xmlns:k=" + core + " xmlns:j=\"urn:j\"", "", true},
      {" xmlns:j=\"urn:j\"", "", false},
      {" xmlns:k=" + core, " xmlns:k=\"urn:other\"", false},
      {" xmlns:k=\"urn:other\"", " xmlns:k=" + core, false},
  };
  for (const auto& c : kCases) {
    std::string objects = object(1, " xmlns:k=" + core, "") + object(2, " xmlns:k=" + core, "");
    objects += object(3, c.binding, c.valuesBinding) + object(4, " xmlns:k=" + core, "");
    const std::string text = "<cc:CxF xmlns:cc=" + core + "><cc:Resources><cc:ObjectCollection>\n" + objects +
                             "</cc:ObjectCollection></cc:Resources></cc:CxF>\n";
    const std::string label = "binding '" + c.binding + "', '" + c.valuesBinding + "'";
    EXPECT_EQ(Compare(text, label), c.taken ? Outcome::FastTook : Outcome::ElementReaderDecided) << label;
  }
}

// Tints of every form (plain decimals of every length, signs, exponents, white space, the
// special values, empty), each as a measurement's tint and as a colour's: read as the element
// classes read them, the plain decimals by the single-pass reader.
TEST(FastRead, TintsReadAsTheElementClassesReadThem) {
  const std::string base = SampleLibrary(1);
  // Among them, whole numbers of one to four digits and short texts around them (the whole
  // numbers of one to three digits are read at once).
  const std::string kForms[] = {"0",
                                "25",
                                "100",
                                "25.0",
                                "007",
                                "0.30000000000000004",
                                "12.5",
                                "99.999",
                                "1e2",
                                "+5",
                                "-0",
                                "-12.5",
                                " 25",
                                "25 ",
                                "2 5",
                                "",
                                ".5",
                                "5.",
                                "INF",
                                "NaN",
                                "1234567890123456",
                                "123456789012345",
                                "0.000000000000001",
                                "1",
                                "9",
                                "00",
                                "09",
                                "99",
                                "000",
                                "999",
                                "1000",
                                "5a",
                                "a",
                                "1/",
                                "/1",
                                "9:",
                                ":9",
                                "-1",
                                "+1",
                                "1.",
                                ".1",
                                "1 "};
  for (const std::string& form : kForms) {
    const bool plain = form.find_first_not_of("0123456789.") == std::string::npos && !form.empty() &&
                       form.front() != '.' && form.back() != '.';
    for (const char* attribute : {"TintLevel=\"", "Tint=\""}) {
      const std::string text = Replace(base, std::string(attribute) + "25\"", attribute + form + "\"");
      ASSERT_TRUE(form == "25" || text != base) << form;
      const std::string label = std::string(attribute) + form + "\"";
      const Outcome o = Compare(text, label);
      if (plain && form.size() < 16) {
        EXPECT_EQ(o, Outcome::FastTook) << label;
      }
    }
  }
}

// The texts of the record (ids, references, names) are the document's UTF-8 as it stands:
// ids that differ only in letter case, the same id twice, references to no object, entity
// references in ids, references and names, names beyond ASCII and very long ones, all read
// as the element classes read them (and converted from their UTF-16).
TEST(FastRead, TextsOfTheRecordAreTheElementClassesTexts) {
  const std::string base = SampleLibrary(3);
  const std::string longName(5000, 'n');
  const std::string longUtf8 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    return s;
  }();
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"ids that differ in case", Replace(Replace(Replace(base, "Id=\"2\"", "Id=\"a\""), "Id=\"3\"", "Id=\"A\""),
                                          "ObjectRef=\"2\"", "ObjectRef=\"A\"")},
      {"the same id twice", Replace(base, "Id=\"3\"", "Id=\"2\"")},
      {"references to no object",
       Replace(Replace(base, "ObjectRef=\"2\"", "ObjectRef=\"99\""), "ref=\"R3\"", "ref=\"R999\"")},
      {"entity references in ids and references", Replace(Replace(Replace(base, "Id=\"2\"", "Id=\"&lt;2&amp;&quot;\""),
                                                                  "ObjectRef=\"2\"", "ObjectRef=\"&lt;2&amp;&quot;\""),
                                                          "stdref=\"R5\"", "stdref=\"R&apos;5\"")},
      {"entity references in names", Replace(base, "SpotInkName=\"", "SpotInkName=\"&amp;&gt;")},
      {"names beyond ASCII", Replace(Replace(base, "Name=\"Ink", "Name=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 Ink"),
                                     "Id=\"3\"", "Id=\"\xC3\xA9\"")},
      {"very long names", Replace(Replace(base, "Name=\"Paper\"", "Name=\"" + longName + "\""), "SpotInkName=\"",
                                  "SpotInkName=\"" + longUtf8)},
      {"a very long id and reference", Replace(Replace(base, "Id=\"2\"", "Id=\"" + longName + "\""), "ObjectRef=\"2\"",
                                               "ObjectRef=\"" + longName + "\"")},
      {"blanks in ids and references",
       Replace(Replace(base, "Id=\"2\"", "Id=\" 2 \""), "ObjectRef=\"2\"", "ObjectRef=\" 2\"")},
      {"empty ids and references", Replace(Replace(base, "Id=\"2\"", "Id=\"\""), "ObjectRef=\"3\"", "ObjectRef=\"\"")},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.text, base) << c.what;
    EXPECT_EQ(Compare(c.text, c.what), Outcome::FastTook) << c.what;
  }
  // The texts as they stand in the record.
  ZRCXF_Document d;
  ASSERT_TRUE(ZRCXF_ReadDocumentFast(cases[3].text, d));
  EXPECT_EQ(d.Objects[1].Id, "<2&\"");
  EXPECT_EQ(d.Blocks[0].Sets[0].MeasurementSets[0][1].ObjectRef, "<2&\"");
  ASSERT_TRUE(ZRCXF_ReadDocumentFast(cases[5].text, d));
  EXPECT_EQ(d.Objects[1].Name, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 Ink & 100 25%");
}

// Prefixes of every length from 1 to 40 with each name character at each place, and each
// other byte in one place: a name the reader scans by blocks of bytes ends exactly where its
// characters end.
TEST(FastRead, NamesEndWhereTheirCharactersEnd) {
  const std::string base = SampleLibrary(1);
  std::string nameChars = "_.-";
  for (char c = 'a'; c <= 'z'; ++c) nameChars += c;
  for (char c = 'A'; c <= 'Z'; ++c) nameChars += c;
  for (char c = '0'; c <= '9'; ++c) nameChars += c;
  auto withPrefix = [&](const std::string& prefix) {
    return Replace(Replace(Replace(base, "xmlns:cc=", "xmlns:" + prefix + "="), "<cc:", "<" + prefix + ":"),
                   "</cc:", "</" + prefix + ":");
  };
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 1; at < length; at += 3) {
      const char c = nameChars[(length * 7 + at) % nameChars.size()];
      std::string prefix(length, 'p');
      prefix[at] = c;
      EXPECT_EQ(Compare(withPrefix(prefix), "prefix " + prefix), Outcome::FastTook) << prefix;
    }
  }
  for (int b = 1; b < 256; ++b) {
    if (nameChars.find(char(b)) != std::string::npos) continue;
    for (std::size_t at : {std::size_t(3), std::size_t(17)}) {
      std::string prefix(20, 'q');
      prefix[at] = char(b);
      Compare(withPrefix(prefix), "prefix with byte " + std::to_string(b));
    }
  }
}

// A document of count objects whose spectrum start tags (and those of their creation dates
// and colour values) are all of one text, that given: the tags read again as they stand.
std::string RepeatedTagsDocument(int count, const std::string& spectrumTag, const std::string& valuesTag) {
  std::string objects;
  for (int i = 0; i < count; ++i)
    objects += "<cc:Object ObjectType=\"Target\" Name=\"N\" Id=\"" + std::to_string(i + 1) +
               "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate>" + valuesTag + spectrumTag + "0." +
               std::to_string(i % 10) + " 0.5</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>\n";
  return "<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"><cc:Resources><cc:ObjectCollection>\n" +
         objects + "</cc:ObjectCollection></cc:Resources></cc:CxF>\n";
}

// Start tags of one text one after the other: those that hold entity references count them
// each time, those that bind a namespace count their bindings each time (and bind for their
// children each time), attributes refused are refused each time, and a tag of the same text
// but for one byte is read anew. Each as the element classes read it.
TEST(FastRead, RepeatedStartTagsReadAsTheElementClassesReadThem) {
  const std::string plain = "<cc:ReflectanceSpectrum ColorSpecification=\"CS1\" StartWL=\"380\">";
  const std::string values = "<cc:ColorValues>";
  const std::string entity = "<cc:ReflectanceSpectrum ColorSpecification=\"C&amp;S\" StartWL=\"380\">";
  const std::string binding = "<cc:ColorValues xmlns:x=\"urn:x\">";
  const std::string rebinding = "<cc:ColorValues xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\">";
  const struct {
    const char* what;
    std::string text;
    bool taken;
  } cases[] = {
      {"one tag", RepeatedTagsDocument(1, plain, values), true},
      {"many tags", RepeatedTagsDocument(300, plain, values), true},
      {"tabs and line feeds in the tags",
       RepeatedTagsDocument(50, "<cc:ReflectanceSpectrum\n\t\tColorSpecification = 'CS1'\tStartWL=\"380\"\n>",
                            "<cc:ColorValues\n>"),
       true},
      {"entity references up to the limit", RepeatedTagsDocument(999, entity, values), true},
      {"entity references beyond the limit", RepeatedTagsDocument(1000, entity, values), false},
      {"bindings up to the limit", RepeatedTagsDocument(63, plain, binding), true},
      {"bindings beyond the limit", RepeatedTagsDocument(64, plain, binding), false},
      {"the prefix bound again on each", RepeatedTagsDocument(40, plain, rebinding), true},
      {"an unknown attribute on each",
       RepeatedTagsDocument(5, "<cc:ReflectanceSpectrum ColorSpecification=\"CS1\" Foo=\"1\">", values), false},
      {"an attribute twice on each",
       RepeatedTagsDocument(5, "<cc:ReflectanceSpectrum StartWL=\"380\" StartWL=\"380\">", values), false},
      {"a start wavelength out of range on each",
       RepeatedTagsDocument(5, "<cc:ReflectanceSpectrum StartWL=\"500\">", values), false},
  };
  for (const auto& c : cases) {
    const Outcome o = Compare(c.text, c.what);
    EXPECT_EQ(o, c.taken ? Outcome::FastTook : Outcome::ElementReaderDecided) << c.what;
  }
  // One tag of many changed in one byte, at every place of the tag: read as the classes read it.
  const std::string base = RepeatedTagsDocument(4, plain, values);
  const std::size_t third = base.find(plain, base.find(plain, base.find(plain) + 1) + 1);
  ASSERT_NE(third, std::string::npos);
  const char replacements[] = {'x', ' ', '"', '>', '/', '&', '4', '\t'};
  for (std::size_t at = third; at < third + plain.size(); ++at)
    for (char c : replacements) {
      std::string t = base;
      t[at] = c;
      Compare(t, "third spectrum tag, byte " + std::to_string(at - third) + " made '" + std::string(1, c) + "'");
    }
  // A later tag of another start wavelength (the rest the same) gives its own spectrum.
  std::string starts = RepeatedTagsDocument(3, plain, values);
  starts.replace(starts.rfind("StartWL=\"380\""), 13, "StartWL=\"370\"");
  EXPECT_EQ(Compare(starts, "a later start wavelength"), Outcome::FastTook);
}

// Elements that give the record nothing (an object's creation date, a standard colour's six
// standards) are mostly the same text as the one before them: such an element is read again
// only through its text. The cases: entity references in them counted up to the limit and
// beyond, the same text under other bindings (a default namespace bound on some parents
// only), other white space before them, the last standards of later colours other ones, and
// one colour's standards changed in one byte at every place (the run of standards from the
// third on is also taken at once): each read as the element classes read it, and taken or
// left as listed.
TEST(FastRead, RepeatedElementsReadAsTheElementClassesReadThem) {
  auto library = [](int inks) { return Replace(SampleLibrary(inks), "Ink &amp; ", "Ink and "); };
  const std::string core = "http://colorexchangeformat.com/CxF3-core";
  const std::string qd = "http://colorexchangeformat.com/CxF3-VelmoraLive_V1";
  const std::string substrate = "<qd:Substrate name=\"Coated\"/>";
  auto defaultStandards = [&](int inks, bool bindFirst, bool bindRest) {
    std::string s = Replace(library(inks), substrate, "<Substrate name=\"Coated\"/>");
    const std::string colour = "<qd:QDColor ";
    std::size_t at = s.find(colour);
    for (bool first = true; at != std::string::npos; at = s.find(colour, at + 1), first = false)
      if (first ? bindFirst : bindRest) s.insert(at + colour.size(), "xmlns=\"" + qd + "\" ");
    return s;
  };
  auto defaultDates = [&](int inks, bool bindFirst, bool bindRest) {
    std::string s = Replace(library(inks), "<cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues>",
                            "<CreationDate>2026-01-15T09:30:00Z</CreationDate><cc:ColorValues>");
    const std::string object = "<cc:Object ";
    std::size_t at = s.find(object);
    for (bool first = true; at != std::string::npos; at = s.find(object, at + 1), first = false)
      if (first ? bindFirst : bindRest) s.insert(at + object.size(), "xmlns=\"" + core + "\" ");
    return s;
  };
  const struct {
    const char* what;
    std::string text;
    bool taken;
  } cases[] = {
      {"one colour", library(1), true},
      {"many colours", library(60), true},
      {"an entity reference in each substrate, up to the limit",
       Replace(library(249), substrate, "<qd:Substrate name=\"C&amp;\"/>"), true},
      {"an entity reference in each substrate, beyond the limit",
       Replace(library(250), substrate, "<qd:Substrate name=\"C&amp;\"/>"), false},
      {"an entity reference in each finish text, beyond the limit",
       Replace(library(250), "<qd:Finish name=\"Gloss\"/>", "<qd:Finish name=\"Gloss\">&lt;</qd:Finish>"), false},
      {"standards in a default namespace bound on every colour", defaultStandards(5, true, true), true},
      {"standards in a default namespace bound on the first colour only", defaultStandards(5, true, false), false},
      {"standards in a default namespace bound on all but the first colour", defaultStandards(5, false, true), false},
      {"dates in a default namespace bound on every object", defaultDates(5, true, true), true},
      {"dates in a default namespace bound on the first object only", defaultDates(5, true, false), false},
      {"other white space before some standards",
       Replace(library(5), "<qd:WorkingStandard name=\"WS\"/><qd:Finish",
               "<qd:WorkingStandard name=\"WS\"/>\n <qd:Finish", false),
       true},
      {"the last standard of the later colours another",
       Replace(
           Replace(library(5), "<qd:Finish name=\"Gloss\"/></qd:QDColor>", "<qd:Finish name=\"Matt\"/></qd:QDColor>"),
           "<qd:Finish name=\"Matt\"/>", "<qd:Finish name=\"Gloss\"/>", false),
       true},
      {"an entity reference in the substrate of one later colour",
       [&] {
         std::string s = library(3);
         const std::size_t second = s.find(substrate, s.find(substrate) + 1);
         return s.replace(second, substrate.size(), "<qd:Substrate name=\"C&amp;\"/>");
       }(),
       true},
      {"a repeated standard followed by a seventh",
       Replace(library(5), "</qd:QDColor>", "<qd:Finish name=\"Gloss\"/></qd:QDColor>", false), false},
  };
  for (const auto& c : cases) {
    const Outcome o = Compare(c.text, c.what);
    EXPECT_EQ(o, c.taken ? Outcome::FastTook : Outcome::ElementReaderDecided) << c.what;
  }
  // The third colour's standards and the third object's date changed in one byte, at every
  // place: read as the classes read them.
  const std::string base = library(1);
  const std::size_t colour = base.find("<qd:QDColor ", base.find("<qd:QDColor ", base.find("<qd:QDColor ") + 1) + 1);
  const std::size_t from = base.find('>', colour) + 1, to = base.find("</qd:QDColor>", from);
  const std::size_t object = base.find("<cc:Object ", base.find("<cc:Object ", base.find("<cc:Object ") + 1) + 1);
  const std::size_t date = base.find("<cc:CreationDate>", object), dateEnd = base.find("<cc:ColorValues>", date);
  ASSERT_NE(to, std::string::npos);
  ASSERT_NE(dateEnd, std::string::npos);
  const char replacements[] = {'x', ' ', '"', '>', '/', '&', '4', '\t', '<', ':'};
  for (const auto& [begin, end] : {std::pair(from, to), std::pair(date, dateEnd)})
    for (std::size_t at = begin; at < end; ++at)
      for (char c : replacements) {
        std::string t = base;
        t[at] = c;
        Compare(t, "byte " + std::to_string(at) + " made '" + std::string(1, c) + "'");
      }
}

TEST(FastRead, LimitsAreKept) {
  // More than 1 MiB in one value, too many entity references, too many bindings: the element
  // reader decides.
  ZRCXF_Document d;
  const std::string base = SampleLibrary(2);
  EXPECT_FALSE(
      ZRCXF_ReadDocumentFast(Replace(base, "Name=\"Paper\"", "Name=\"" + std::string((1u << 20) + 1, 'a') + "\""), d));
  std::string entities;
  for (int i = 0; i < 1000; ++i) entities += "&amp;";
  EXPECT_FALSE(ZRCXF_ReadDocumentFast(Replace(base, "Name=\"Paper\"", "Name=\"" + entities + "\""), d));
  std::string bindings;
  for (int i = 0; i < 70; ++i) bindings += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  EXPECT_FALSE(ZRCXF_ReadDocumentFast(Replace(base, "<cc:Object ", "<cc:Object" + bindings + " ", false), d));
  EXPECT_TRUE(ZRCXF_ReadDocumentFast(base, d));
}

}  // namespace
