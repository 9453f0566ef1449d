// The text export against the host stand-in's text engine: the fonts, codes and show strings of
// text frames in NimbusSans, DejaVuSans and Noto Sans CJK, drawn by the base consumer's
// AWidthShow, put every glyph where `mutool trace` finds it in a twin PDF that reportlab writes
// at test time from the same runs (fontTools giving the advances); missing fonts, runs whose
// counts disagree and the fallbacks to outlines and rasters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "aiodl/aiodl_color.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_text.h"
#include "aiodl/aiodl_object.h"
#include "fontdb/GFFileManager.h"
#include "fontdb/GFParsedStreamManager.h"
#include "fontformats/GFEncoding.h"
#include "fontformats/GFException.h"
#include "odl/odl_baseclass.h"
#include "odl/odl_keys.h"
#include "odl_mutool_support.h"
#include "aiodl_walk_support.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"
#include "vuro/control_baseclass.h"

namespace {

// RunSpec.file is compared with these constants by address in GlyphOriginsMatchTheTwinPdf, so a
// run has to name one of them and not repeat the path as a literal of its own.
const char* const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Opens the file for reading, so a font that is there but unreadable counts as missing too and the
// test that needs it is skipped.
bool Exists(const char* path) { return std::ifstream(path).good(); }

// Draws what the exporter sends through the base consumer (glyphs as cached objects placed at
// their outline origins) and notes the text operations.
class TextDrawing : public ODL_TBase {
 public:
  // Takes over the reference on env that the caller hands in; SetUp and the exception test both
  // add one for it.
  explicit TextDrawing(ODL_TEnvironment* env) : ODL_TBase(env) {
    const int32_t on = 1;
    Option("TEXTCONT", &on, ODL_TYPE_BOOLEAN);
  }
  const char* ClassName() const override { return "TextDrawing"; }
  // An id of 0 asks for a new object and gets the next number (1, then 2, and so on); any other id
  // is handed back as it came. A glyph cached as object 1 is therefore placed again under id 1,
  // and each placement adds an origin.
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* h) override {
    ODL_TBase::ObjectLineart(id, x, y, h);
    // Decoration lines can arrive as objects as well, so origins are taken only while a show
    // string is being drawn. Without the flag the glyph counts of the tests would be off.
    if (inShow) origins.push_back({x, y});
    // The hints may be null. Stroked objects are counted inside and outside show strings alike.
    if (h && h->consume == ODL_STROKE) ++strokedObjects;
    return id == 0 ? ++next : static_cast<int32_t>(id);
  }
  // Adds an entry for each call, even for an encoding that is already set, so the size of the list
  // counts font selections. The pointers are borrowed; the tests read them before TearDown.
  void SetFontEncoding(GFEncoding* e) override {
    ODL_TBase::SetFontEncoding(e);
    encodings.push_back(e);
  }
  // The base consumer draws the string by calling back into this class for outlines and placed
  // glyphs. The flag marks those nested calls, so that the other overrides can tell them from what
  // the exporter sends itself.
  void AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode code,
                  const double m[6]) override {
    ++shows;
    spacings.push_back(ax);
    matrices.push_back({m[0], m[1], m[2], m[3], m[4], m[5]});
    // Has to be set before the base call and cleared after it: the glyph outlines would otherwise
    // land in lines and pathPoints, and the character paths behind a show would raise charPaths.
    inShow = true;
    ODL_TBase::AWidthShow(text, length, ax, ay, cx, cy, code, m);
    inShow = false;
  }
  // Counts just the character paths the exporter asks for; those made while a string is shown are
  // left out. A shown and stroked run thus gives one show and one character path, not two.
  int32_t AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                         ODL_CharCode code, const double m[6]) override {
    if (!inShow) ++charPaths;
    // Arms Render: the next paint outside a show string is then taken as the paint of these
    // outlines.
    pathRenders = true;
    return ODL_TBase::AWidthCharPath(text, length, ax, ay, cx, cy, code, m);
  }
  // A point outside a show goes into both lists. An underline is one Moveto and one Lineto, so it
  // leaves exactly two entries in lines.
  void Moveto(double x, double y) override {
    ODL_TBase::Moveto(x, y);
    if (!inShow) lines.push_back({x, y});
    if (!inShow) pathPoints.push_back({x, y});
  }
  void Lineto(double x, double y) override {
    ODL_TBase::Lineto(x, y);
    if (!inShow) lines.push_back({x, y});
    if (!inShow) pathPoints.push_back({x, y});
  }
  // Keeps the end point and drops the two control points, so that the list can be compared with
  // the anchor points of the host's outlines. Curves stay out of lines.
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override {
    ODL_TBase::Curveto(x1, y1, x2, y2, x3, y3);
    if (!inShow) pathPoints.push_back({x3, y3});
  }
  // Stands for a consumer that can or cannot define forms. When refused, the base class answers;
  // when accepted, the kind and the dumped parameters are kept as one string to search in, and
  // body is left untouched.
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    if (!acceptForms) return ODL_TBase::GblDefProc(kind, params, body);
    forms.push_back(std::string(kind) + " " + walktest::Dump(params));
    // A fixed id, so tests can look for 7 again in ExecProc, in the group of a soft mask and in
    // the result of BeginOpacityMask.
    return 7;
  }
  // A null mask, which takes the mask away, is stored with type -1 so that it still has an entry
  // and can't be confused with a real mask.
  void SetSoftMask(const SoftMask* mask) override {
    ODL_TBase::SetSoftMask(mask);
    softMasks.push_back(mask ? *mask : SoftMask{-1, 0, {0, 0, 0, 0}, 0});
  }
  // Notes the paint mode only when a character path came before it and no show is running.
  // Painting a decoration line leaves no entry, since no character path armed the flag.
  void Render(int32_t mode) override {
    ODL_TBase::Render(mode);
    if (pathRenders && !inShow) renders.push_back(mode);
    // Cleared on every call, so one character path accounts for one paint at most.
    pathRenders = false;
  }
  void ExecProc(uint32_t id, VURO_Object* p) override {
    ODL_TBase::ExecProc(id, p);
    execs.push_back(id);
  }
  void SetStrokeWidth(double width) override {
    ODL_TBase::SetStrokeWidth(width);
    strokeWidths.push_back(width);
  }
  // Only the miter value is kept; cap and join just go on to the base.
  void SetStrokeParams(int32_t cap, int32_t join, double miter) override {
    ODL_TBase::SetStrokeParams(cap, join, miter);
    miterAngles.push_back(miter);
  }
  std::vector<std::array<double, 2>> origins, lines;
  std::vector<double> strokeWidths, miterAngles;
  // the end points of every path segment sent outside a show string
  std::vector<std::array<double, 2>> pathPoints;
  std::vector<double> spacings;
  std::vector<std::array<double, 6>> matrices;
  std::vector<GFEncoding*> encodings;
  std::vector<uint32_t> execs;
  std::vector<std::string> forms;
  std::vector<SoftMask> softMasks;
  // Off by default, so a test has to switch it on to see text or masks wrapped in forms.
  bool acceptForms = false;
  bool pathRenders = false;
  std::vector<int32_t> renders;
  int shows = 0, charPaths = 0, strokedObjects = 0;
  // The last id given out by ObjectLineart; since it is raised before use, 0 stays free as the
  // request for a new object.
  int32_t next = 0;
  bool inShow = false;
};

struct RunSpec {
  const char* file;
  int face;
  std::u16string text;
  double size, x, y, tracking;
  // Pairs of a glyph index and a kerning value, given unchanged to the host layout and to the twin
  // script.
  std::vector<std::pair<size_t, double>> kerns;
  bool vertical;
};

// Encodes each UTF-16 unit by itself in one to three bytes, so the text must stay in the Basic
// Multilingual Plane, without surrogate pairs. For example U+65E5 becomes E6 97 A5.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The content of an opacity mask (a group of one filled rectangle per colour).
qxhost::Art& MaskArt(qxhost::Document& doc, qxhost::Art& parent, const std::vector<AIColor>& fills) {
  // The rectangles all cover the same square and lie on top of each other in the order of fills;
  // an empty list gives an empty group.
  qxhost::Art& group = doc.addGroup(parent);
  for (const AIColor& c : fills) {
    qxhost::Art& r = doc.addRect(group, 0, 10, 10, 0);
    r.style.fillPaint = true;
    r.style.fill.color = c;
  }
  return group;
}

// Gray counts as ink here: 0 is white and 1 is black, as the opacity split shows, where a stop of
// opacity 0.25 becomes gray 0.75. The kind has to fit the member that is filled in.
AIColor Grey(AIReal g) {
  AIColor c{};
  c.kind = kGrayColor;
  c.c.g.gray = g;
  return c;
}
AIColor Cmyk(AIReal c, AIReal m, AIReal y, AIReal k) {
  AIColor out{};
  out.kind = kFourColor;
  out.c.f.cyan = c;
  out.c.f.magenta = m;
  out.c.f.yellow = y;
  out.c.f.black = k;
  return out;
}

// Gives every test a fresh host document with one empty layer, an exporter with a controller and a
// message recorder, and a TextDrawing on top of the exporter's consumers. Tests build frames with
// Frame, export them, and then read what drawing and messages have noted.
class TextExport : public ::testing::Test {
 protected:
  // The CMaps of the composite encodings (Identity-H and -V) in the resource folder of the font
  // library.
  static void SetUpTestSuite() {
    // A QX_DAT set from outside is kept; the temporary folder is used only when the variable is
    // absent.
    if (!std::getenv("QX_DAT")) setenv("QX_DAT", odl_mutool::Tmp("qxdat").c_str(), 1);
    const std::filesystem::path cmaps = std::filesystem::path(std::getenv("QX_DAT")) / "Resources" / "CMap";
    // Errors are collected here and not looked at, so a folder or links left by an earlier run
    // don't stop the suite.
    std::error_code ec;
    std::filesystem::create_directories(cmaps, ec);
    // Besides the two identity maps, two Japanese CMaps are linked for the tests that split a CMap
    // name off a font name; those skip when the font library doesn't know the maps.
    for (const char* name :
         {"/usr/share/fonts/cmap/Identity-H", "/usr/share/fonts/cmap/Identity-V",
          "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UCS2-H", "/usr/share/poppler/cMap/Adobe-Japan1/H"})
      std::filesystem::create_symlink(name, cmaps / std::filesystem::path(name).filename(), ec);
  }
  void SetUp() override {
    doc = &StartHostDocument(settings,
                             {kSPBasicSuite,
                              kSPSuitesSuite,
                              kSPBlocksSuite,
                              kAIArtSuite,
                              kAILayerSuite,
                              kAIPathSuite,
                              kAIPathStyleSuite,
                              kAIBlendStyleSuite,
                              kAIMaskSuite,
                              kAIArtStyleSuite,
                              kAIArtStyleParserSuite,
                              kAIDictionarySuite,
                              kAITagSuite,
                              kAICustomColorSuite,
                              kAIGradientSuite,
                              kAIDocumentSuite,
                              kAIUserSuite,
                              kAINotifierSuite,
                              kAIContextSuite,
                              kAIRasterSuite,
                              kAIColorSpaceSuite,
                              kAIRasterizeSuite,
                              kAIArtSetSuite,
                              kAITextFrameSuite,
                              kAIFontSuite,
                              kAIATEPaintSuite,
                              kAIHardSoftSuite,
                              kAIRealMathSuite,
                              kATETextRangeSuite,
                              kATETextFramesIteratorSuite,
                              kATETextFrameSuite,
                              kATETextLinesIteratorSuite,
                              kATETextLineSuite,
                              kATEGlyphRunsIteratorSuite,
                              kATEGlyphRunSuite,
                              kATEArrayRealPointSuite,
                              kATEArrayGlyphIDSuite,
                              kATECharFeaturesSuite},
                             400, 400);
    // Walks a copy of the list, because deleting a layer changes the document's own list while the
    // loop runs.
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    layer = &doc->addLayer("L");
    // The reference added here belongs to the fixture and is dropped in TearDown.
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    // The object is created raw and then initialised through its class's init slot, before the
    // environment sees it.
    VURO_Object* control = VURO_New(VURO_ControlAiClass());
    VURO_Slot<int32_t (*)(VURO_Object*)>(control, kVURO_Init)(control);
    // The fixture keeps no pointer of its own to the controller and doesn't release it; the
    // exception test fetches it back from the environment under the same key.
    exporter->Environment()->Set(ODL_ENTRY_CONTROLLER, control, ODL_TYPE_OBJECT_GIVEN);
    // The exporter gets the address of the recorder, so messages has to outlive the exporter. As a
    // member it does, since TearDown releases the exporter first.
    exporter->Option("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
    drawing = new TextDrawing(ODL_ContextAddRef(exporter->Environment()));
    // Two references are taken: this one lets the test read drawing until TearDown, the one added
    // for PushConsumer belongs to the exporter's consumer stack.
    ODL_ConsumerAddRef(drawing);
    // The tests call the text functions directly, with no whole export around them, so the start
    // of the job is sent to the consumer by hand.
    drawing->JobStructure("BEGINJOB", nullptr, 0);
    exporter->PushConsumer(ODL_ConsumerAddRef(drawing));
    // Opened here because the tests bypass whatever would open a scope in a full export; TearDown
    // closes it while the exporter is still alive.
    exporter->Colors().PushColorantScope();
  }
  // Undoes SetUp backwards: the colorant scope first, then the consumer stack, the fixture's own
  // references to drawing and exporter, and the host suites last, once the exporter no longer
  // needs them.
  void TearDown() override {
    exporter->Colors().PopColorantScope();
    exporter->ClearConsumers();
    ODL_ConsumerRelease(drawing);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // The name given to the host is free and needn't match the file, which the test of a font name
  // with a CMap suffix makes use of.
  qxhost::Font& FontOf(const char* file, int face, const char* name) { return doc->addFontFile(name, file, face); }
  // A text frame of the runs, one line per run.
  qxhost::Art& Frame(const std::vector<std::pair<qxhost::Font*, RunSpec>>& runs, bool underline = false) {
    qxhost::Art& frame = doc->addTextFrame(*layer->group);
    // Run n goes to line n, so tests reach it as lines[n].runs[0]. Runs that must share a line are
    // laid out by hand in the tests of underlining.
    size_t line = 0;
    for (const auto& [font, r] : runs) {
      qxhost::TextRunSpec spec;
      spec.font = font;
      spec.text = r.text;
      spec.size = r.size;
      spec.origin = AIRealPoint{static_cast<AIReal>(r.x), static_cast<AIReal>(r.y)};
      spec.tracking = r.tracking;
      for (const auto& k : r.kerns) spec.kerns.push_back({k.first, static_cast<AIReal>(k.second)});
      // The layout is asked for 0 (horizontal) or 1 (vertical). Orientation 2, turned Roman
      // glyphs, is set on the finished run by the test that needs it.
      spec.orientation = r.vertical ? 1 : 0;
      spec.underline = underline;
      spec.fill.kind = kGrayColor;
      spec.fill.c.g.gray = 1;
      // A failed layout marks the test as failed but still returns the frame, as a function with a
      // result can't use ASSERT.
      EXPECT_TRUE(doc->layoutRun(frame, line++, spec));
    }
    return frame;
  }
  AIArtHandle H(qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); }
  // Joins the messages in the order they came, one line each. An empty result therefore proves
  // that nothing was reported, including no warning of a fallback.
  std::string Messages() const {
    std::string all;
    for (const auto& e : messages.entries) all += e.kind + ": " + e.text + "\n";
    return all;
  }
  // The glyph origins of the twin PDF of the runs, as `mutool trace` lists them.
  std::vector<std::array<double, 2>> TwinOrigins(const std::vector<RunSpec>& runs, const std::string& tag) {
    // The JSON is put together by hand and the text goes in unescaped, so a run must hold no
    // quote, backslash or control character.
    std::string json = "[";
    for (size_t i = 0; i < runs.size(); ++i) {
      const RunSpec& r = runs[i];
      char head[512];
      // Seventeen significant digits bring a double back exactly, so the script works with the
      // same sizes and positions as the host. The buffer holds everything up to the kerns; those
      // and the text are appended to the string.
      std::snprintf(head, sizeof head,
                    "%s{\"file\":\"%s\",\"face\":%d,\"size\":%.17g,\"x\":%.17g,\"y\":%.17g,\"tracking\":%.17g,"
                    "\"vertical\":%s,\"kerns\":[",
                    i ? "," : "", r.file, r.face, r.size, r.x, r.y, r.tracking, r.vertical ? "true" : "false");
      json += head;
      for (size_t k = 0; k < r.kerns.size(); ++k)
        json += (k ? "," : "") + std::string("[") + std::to_string(r.kerns[k].first) + "," +
                std::to_string(r.kerns[k].second) + "]";
      json += "],\"text\":\"" + Utf8(r.text) + "\"}";
    }
    json += "]";
    // The tag keeps the files of different tests apart, so each caller needs its own.
    const std::string in = odl_mutool::Tmp("text_twin_" + tag + ".json"),
                      pdf = odl_mutool::Tmp("text_twin_" + tag + ".pdf");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the script reads it.
    std::ofstream(in) << json;
    // A script that fails is reported here; the count of origins the callers check first then
    // keeps them from comparing leftovers.
    EXPECT_EQ(
        std::system(
            (::qx_test::Join(QX_PYTHON3, " '", QX_ODLPAI_TEXT_TWIN_SCRIPT, "' '") + in + "' '" + pdf + "'").c_str()),
        0);
    const std::string trace = odl_mutool::Shell("mutool trace '" + pdf + "' 2>/dev/null");
    std::vector<std::array<double, 2>> out;
    // A glyph is a g element whose attributes give its origin. Closing tags carry no position and
    // are passed over.
    for (const odl_mutool::Element& e : odl_mutool::ParseTrace(trace))
      if (e.tag == "g" && !e.closing) out.push_back({e.Num("x"), e.Num("y")});
    return out;
  }
  // The cheap check for mutool comes first; Python is started only when it succeeds. All three
  // fonts are needed, as the twin tests put them in one frame.
  bool HaveTwinTools() {
    return odl_mutool::Have("mutool") && std::system(QX_PYTHON3 " -c 'import reportlab, fontTools' 2>/dev/null") == 0 &&
           Exists(kNimbus) && Exists(kDejaVu) && Exists(kNoto);
  }

  qxhost::HostSettings settings;
  qxhost::Document* doc = nullptr;
  qxhost::Layer* layer = nullptr;
  ODLP_TAI* exporter = nullptr;
  TextDrawing* drawing = nullptr;
  RecordingMessages messages;
};

TEST_F(TextExport, GlyphOriginsMatchTheTwinPdf) {
  if (!HaveTwinTools()) GTEST_SKIP() << "mutool, reportlab, fontTools or the fonts are missing";
  qxhost::Font& nimbus = FontOf(kNimbus, 0, "NimbusSans-Regular");
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Font& noto = FontOf(kNoto, 0, "NotoSansCJKjp-Regular");
  // The runs cover plain text, tracking, kerning, both together, and horizontal and vertical
  // Japanese. Together they have 6 + 7 + 5 + 4 + 3 + 3 + 2 = 30 glyphs.
  const std::vector<RunSpec> runs = {
      {kNimbus, 0, u"AVATAR", 14, 20, 360, 0, {}, false},
      {kNimbus, 0, u"Tracked", 11, 20, 330, 80, {}, false},
      {kDejaVu, 0, u"WAVEy", 13, 20, 300, 0, {{0, -90}, {2, 40}}, false},
      {kDejaVu, 0, u"Kern", 9.5, 150, 300, 25, {{1, -50}}, false},
      {kNoto, 0, u"\u65e5\u672c\u8a9e", 12, 200, 250, 0, {}, false},
      {kNoto, 0, u"\u7e26\u66f8\u304d", 16, 350, 380, 0, {}, true},
      {kNoto, 0, u"\u6f22\u5b57", 10, 320, 380, 100, {}, true},
  };
  // The font is chosen by the address of the path constant, which works because the runs name the
  // constants themselves.
  std::vector<std::pair<qxhost::Font*, RunSpec>> frameRuns;
  for (const RunSpec& r : runs)
    frameRuns.push_back({r.file == kNimbus ? &nimbus : r.file == kDejaVu ? &dejavu : &noto, r});
  qxhost::Art& frame = Frame(frameRuns);
  ASSERT_EQ(ExportTextWithFallbacks(exporter, H(frame), nullptr), 0) << Messages();
  // A fallback to outlines or a raster would still return 0 but leave a warning, so the empty list
  // shows that the text went out as text.
  EXPECT_EQ(Messages(), "");
  const auto twin = TwinOrigins(runs, "origins");
  size_t glyphs = 0;
  // Counts one glyph for each UTF-16 unit, which holds while the runs form no ligatures and no
  // surrogate pairs.
  for (const RunSpec& r : runs) glyphs += r.text.size();
  // Both counts are asserted first, since the loop below indexes the two lists with the same
  // number.
  ASSERT_EQ(twin.size(), glyphs);
  ASSERT_EQ(drawing->origins.size(), glyphs);
  for (size_t i = 0; i < glyphs; ++i) {
    EXPECT_NEAR(drawing->origins[i][0], twin[i][0], 1e-3) << "glyph " << i;
    EXPECT_NEAR(drawing->origins[i][1], twin[i][1], 1e-3) << "glyph " << i;
  }
  // One show string for the untracked, unkerned run; the kerned pairs and tracked runs split;
  // vertical runs show one glyph at a time.
  EXPECT_LT(drawing->shows, static_cast<int>(glyphs));
  // At least 18 strings for 30 glyphs: 1 for AVATAR, 7 for the tracked word, 2 for each kerned
  // word, 1 for the horizontal Japanese and 3 and 2 for the vertical runs, one per glyph.
  EXPECT_GE(drawing->shows, 1 + 7 + 2 + 2 + 1 + 3 + 2);
}

TEST_F(TextExport, OneShowStringForGlyphsAtTheirAdvances) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Plain", 12, 10, 10, 0, {}, false}}});
  // The last argument chooses between showing the text (false) and sending its outlines (true).
  // This function reports failure to its caller; ExportTextWithFallbacks is the one that acts on
  // it.
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  EXPECT_EQ(drawing->shows, 1);
  // The single 0 says that the glyphs stand at the font's own advances and need no extra spacing.
  EXPECT_EQ(drawing->spacings, std::vector<double>{0});
  // Pass 0 and pass 1 each select the font.
  EXPECT_EQ(drawing->encodings.size(), 2u);
}

TEST_F(TextExport, OutlinedTextSendsCharacterPaths) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Path", 12, 10, 10, 0, {}, false}}});
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, true), 0);
  EXPECT_EQ(drawing->shows, 0);
  EXPECT_EQ(drawing->charPaths, 1);
  // The one character path is followed by one fill. The recorder ignores paints without a
  // character path, so nothing else can hide in this list.
  EXPECT_EQ(drawing->renders, std::vector<int32_t>{ODL_NZW_FILL});
}

// Outlines are painted only where the character paths left a path: a space has no outline,
// so a show string of spaces alone is not rendered, in the fill part and in the stroke part.
TEST_F(TextExport, CharacterPathsWithoutAPathAreNotRendered) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  // Each row holds the text, how it is exported, and the counts and paint modes expected from it.
  // charPaths counts the calls, renders the paints that followed, and spaces are what makes the
  // two differ.
  struct Case {
    std::u16string text;
    bool vertical, outline, stroked;
    int shows, charPaths;
    std::vector<int32_t> renders;
  };
  const Case cases[] = {
      {u" ", false, true, false, 0, 1, {}},
      {u"  ", false, true, false, 0, 1, {}},
      {u"A", false, true, false, 0, 1, {ODL_NZW_FILL}},
      // vertical text is one show string per glyph: the space's gives no render
      {u"A B", true, true, false, 0, 3, {ODL_NZW_FILL, ODL_NZW_FILL}},
      // the stroke part of shown text: the fill is shown, the spaces' outline not stroked
      {u" ", false, false, true, 1, 1, {}},
      {u"A", false, false, true, 1, 1, {ODL_STROKE}},
      {u"A B", true, true, true, 0, 6, {ODL_NZW_FILL, ODL_NZW_FILL, ODL_STROKE, ODL_STROKE}},
  };
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text) + (c.vertical ? " vertical" : "") + (c.outline ? " outlined" : "") +
                 (c.stroked ? " stroked" : ""));
    qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, c.text, 12, 10, 40, 0, {}, c.vertical}}});
    // The stroke is set on the finished run, with the paint flag and the assigned flag both on. In
    // the last row three glyphs pass through a fill and a stroke part: 6 character paths, but 4
    // paints, as the space gives none in either part.
    if (c.stroked) {
      qxhost::GlyphRun& run = frame.text.lines[0].runs[0];
      run.paint.strokePaint = true;
      run.strokeAssigned = true;
      run.paint.stroke.width = 0.5;
      run.paint.stroke.miterLimit = 4;
      run.paint.stroke.color = Grey(1);
    }
    // All rows share one drawing, so its counters start afresh before each export.
    drawing->shows = drawing->charPaths = 0;
    drawing->renders.clear();
    ASSERT_EQ(ExportTextFrame(H(frame), exporter, c.outline), 0);
    EXPECT_EQ(drawing->shows, c.shows);
    EXPECT_EQ(drawing->charPaths, c.charPaths);
    EXPECT_EQ(drawing->renders, c.renders);
    // Takes the finished frame out of the document, so the rows don't pile up on the layer.
    sAIArtSuite->DisposeArt(H(frame));
  }
}

TEST_F(TextExport, StrokedRunsAreStrokedOutlines) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Edge", 12, 10, 10, 0, {}, false}}});
  qxhost::GlyphRun& run = frame.text.lines[0].runs[0];
  run.paint.strokePaint = true;
  run.strokeAssigned = true;
  run.paint.stroke.width = 0.5;
  run.paint.stroke.miterLimit = 4;
  run.paint.stroke.color = Grey(1);
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  // The fill is shown; the stroke is the outline of the same glyphs, stroked.
  EXPECT_EQ(drawing->shows, 1);
  EXPECT_EQ(drawing->charPaths, 1);
  // The fill isn't in the list because it came from the show string, not from a character path.
  EXPECT_EQ(drawing->renders, std::vector<int32_t>{ODL_STROKE});
  // Each time the run's stroke is set, its width goes out once, then the miter angle of limit 4.
  ASSERT_FALSE(drawing->miterAngles.empty());
  // Compares against as many widths as there were miter angles, so the test doesn't depend on how
  // often the stroke is set, only on the two going out together.
  EXPECT_EQ(drawing->strokeWidths, std::vector<double>(drawing->miterAngles.size(), 0.5));
  // The miter limit goes out as an angle: 2 * asin(1 / 4) is 28.955 degrees.
  for (double angle : drawing->miterAngles) EXPECT_NEAR(angle, 28.955, 1e-3);
}

TEST_F(TextExport, TrackingOfGlyphsAtTheirAdvancesIsTheShowSpacing) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Wide", 10, 10, 10, 0, {}, false}}});
  qxhost::GlyphRun& run = frame.text.lines[0].runs[0];
  // Only the run's tracking value is set; the origins aren't moved by it. The spacing must then
  // come from this value and not from gaps between glyphs.
  run.tracking = 0.6f;
  run.hScale = 1.5f;
  // Stretches the origins about the first one at 10, so they still match the advances of glyphs
  // drawn 1.5 times as wide: an origin at 17 moves to 20.5. Left alone, they would look like
  // kerning and split the string.
  for (size_t i = 1; i < run.origins.size(); ++i)
    run.origins[i].h = static_cast<AIReal>(10 + (run.origins[i].h - 10) * 1.5);
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  ASSERT_EQ(drawing->shows, 1);
  // The tracking is divided by the horizontal scale times the size, as the show spacing is in the
  // units of the glyph matrix: 0.6 / 15 = 0.04.
  EXPECT_NEAR(drawing->spacings[0], 0.6 / (1.5 * 10), 1e-6);
  // The horizontal scale goes into the matrix, 10 * 1.5 = 15, while the vertical entry stays at
  // the size of 10.
  EXPECT_NEAR(drawing->matrices[0][0], 15, 1e-5);
  EXPECT_NEAR(drawing->matrices[0][3], 10, 1e-5);
}

TEST_F(TextExport, VerticalRunsShowOneGlyphAtATimeWithTheVerticalIdentity) {
  if (!Exists(kNoto)) GTEST_SKIP() << "Noto Sans CJK missing";
  qxhost::Font& noto = FontOf(kNoto, 0, "NotoSansCJKjp-Regular");
  qxhost::Art& frame = Frame({{&noto, {kNoto, 0, u"\u7e26\u66f8\u304d", 12, 50, 80, 0, {}, true}}});
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  EXPECT_EQ(drawing->shows, 3);
  // Every string has one glyph, placed by its own matrix, so no spacing is left to add.
  EXPECT_EQ(drawing->spacings, (std::vector<double>{0, 0, 0}));
  ASSERT_FALSE(drawing->encodings.empty());
  // Writing mode 1 is vertical, so the encoding itself carries the direction.
  EXPECT_EQ(drawing->encodings.back()->GetWritingMode(), 1);
}

TEST_F(TextExport, RotatedRomanGlyphsTurnTheGlyphMatrix) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Up", 10, 40, 40, 0, {}, false}}});
  // Set after the layout, so the origins remain those of horizontal text and only the drawing of
  // the glyphs changes.
  frame.text.lines[0].runs[0].orientation = 2;
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  ASSERT_FALSE(drawing->matrices.empty());
  const std::array<double, 6> m = drawing->matrices[0];
  // The size of 10 turned by 90 degrees counterclockwise: the glyph's x axis (1, 0) becomes (0,
  // 10) and its y axis becomes (-10, 0).
  EXPECT_NEAR(m[0], 0, 1e-9);
  EXPECT_NEAR(m[1], 10, 1e-9);
  EXPECT_NEAR(m[2], -10, 1e-9);
  EXPECT_NEAR(m[3], 0, 1e-9);
  EXPECT_NEAR(m[4], 40, 1e-9);
  // The turn is in the matrix alone; the encoding stays horizontal, unlike that of a vertical run.
  EXPECT_EQ(drawing->encodings.back()->GetWritingMode(), 0);
}

TEST_F(TextExport, MultiGlyphRunOnAPathIsOutlined) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Bend", 10, 40, 40, 0, {}, false}}});
  // Kind 2 makes the frame text on a path. The glyphs of a longer run may each be turned
  // differently, so the run is refused and a caller can outline it.
  frame.text.kind = 2;
  EXPECT_EQ(ExportTextFrame(H(frame), exporter, false), kODLPAI_TextRunFailed);
  // One glyph needs just one matrix, so the same kind of frame is accepted here.
  qxhost::Art& single = Frame({{&dejavu, {kDejaVu, 0, u"B", 10, 40, 40, 0, {}, false}}});
  single.text.kind = 2;
  EXPECT_EQ(ExportTextFrame(H(single), exporter, false), 0);
}

TEST_F(TextExport, MissingFontUsesTheSubstituteWithItsWarning) {
  if (!Exists(kDejaVu) || !Exists(kNimbus)) GTEST_SKIP() << "fonts missing";
  // Added first, so that index 0, which the missing font names as its substitute, is this font.
  qxhost::Font& substitute = FontOf(kNimbus, 0, "NimbusSans-Regular");
  // A missing font has no file; the host lays its text out in the substitute.
  qxhost::Font& missing = doc->addFont("LostFont-Bold", -1);
  missing.info.missing = true;
  missing.info.substituteIndex = 0;
  // The run is tied to the missing font by the pointer; the file in the RunSpec plays no part in
  // Frame.
  qxhost::Art& frame = Frame({{&missing, {kNimbus, 0, u"Lost", 12, 10, 10, 0, {}, false}}});
  qxhost::Art& same = Frame({{&substitute, {kNimbus, 0, u"Lost", 12, 10, 10, 0, {}, false}}});
  // The same word in the font that is present gives the reference positions. It is exported before
  // the missing one and the notes are then cleared.
  ASSERT_EQ(ExportTextWithFallbacks(exporter, H(same), nullptr), 0) << Messages();
  const auto expected = drawing->origins;
  drawing->origins.clear();
  drawing->encodings.clear();
  ASSERT_EQ(ExportTextWithFallbacks(exporter, H(frame), nullptr), 0) << Messages();
  const std::string warning =
      "warning: Font LostFont-Bold is missing. Text will use font NimbusSans-Regular. This may change the text "
      "flow.\n";
  // Once per pass.
  EXPECT_EQ(Messages(), warning + warning);
  ASSERT_FALSE(drawing->encodings.empty());
  // The substitute is addressed through the run's characters, because the glyph numbers of a run
  // belong to its own font.
  EXPECT_NE(dynamic_cast<GFEncodingUnicode*>(drawing->encodings.back()), nullptr);
  // The substitute shows the run's characters where the font itself would.
  ASSERT_EQ(drawing->origins.size(), 4u);
  ASSERT_EQ(expected.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(drawing->origins[i][0], expected[i][0], 1e-6);
}

TEST_F(TextExport, SubstituteThatCannotEncodeTheTextIsWarnedOf) {
  if (!Exists(kNoto) || !Exists(kNimbus)) GTEST_SKIP() << "fonts missing";
  FontOf(kNimbus, 0, "NimbusSans-Regular");
  qxhost::Font& missing = doc->addFont("LostMincho-W3", -1);
  missing.info.missing = true;
  // Points to the Roman font added above, which has no glyphs for the Japanese characters below.
  missing.info.substituteIndex = 0;
  qxhost::Art& frame = Frame({{&missing, {kNimbus, 0, u"\u65e5\u672c", 12, 10, 10, 0, {}, false}}});
  // The export of the frame itself succeeds; the trouble shows up only as a warning. The text is
  // searched for because the warning of the missing font is in the list too.
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0) << Messages();
  EXPECT_NE(Messages().find("warning: Font LostMincho-W3 cannot be properly encoded. Text will be outlined.\n"),
            std::string::npos)
      << Messages();
}

// The titles keep their own bounds: the missing-font title is cut at 128 bytes, the encoding
// title holds a long font name whole.
TEST_F(TextExport, WarningTitlesOfLongFontNames) {
  if (!Exists(kNoto) || !Exists(kNimbus)) GTEST_SKIP() << "fonts missing";
  FontOf(kNimbus, 0, "NimbusSans-Regular");
  // The name has 161 characters, so "Font " + name + " is missing" comes to 177 bytes and has to
  // be cut.
  const std::string name = "LostMincho-" + std::string(150, 'W');
  qxhost::Font& missing = doc->addFont(name.c_str(), -1);
  missing.info.missing = true;
  missing.info.substituteIndex = 0;
  qxhost::Art& frame = Frame({{&missing, {kNimbus, 0, u"\u65e5", 12, 10, 10, 0, {}, false}}});
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0) << Messages();
  std::vector<std::string> titles;
  for (const auto& e : messages.entries)
    if (e.title.rfind("Font ", 0) == 0) titles.push_back(e.title);
  const std::string missingTitle = "Font " + name + " is missing";
  const std::string encodedTitle = "Font " + name + " cannot be properly encoded";
  // Each once per pass: missing, not encoded.
  ASSERT_EQ(titles.size(), 4u) << Messages();
  // The bound of 128 bytes includes the closing zero, which leaves 127 characters.
  EXPECT_EQ(titles[0], missingTitle.substr(0, 127));
  // The two titles alternate within a pass: entries 0 and 2 are about the missing font, 1 and 3
  // about the encoding.
  EXPECT_EQ(titles[1], encodedTitle);
  EXPECT_EQ(titles[3], encodedTitle);
}

TEST_F(TextExport, RunsWhoseCountsDisagreeAreOutlined) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  // Each row breaks one of three counts that must agree for the four glyphs of the word:
  // glyphCount says 5, or 3 origins remain, or 2 glyph IDs remain.
  struct Case {
    const char* what;
    int glyphCount, dropOrigins, dropIds;
  };
  for (const Case& c : {Case{"glyph count", 5, 0, 0}, Case{"origins", 4, 1, 0}, Case{"glyph IDs", 4, 0, 2}}) {
    SCOPED_TRACE(c.what);
    qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Odds", 12, 10, 10, 0, {}, false}}});
    qxhost::GlyphRun& run = frame.text.lines[0].runs[0];
    // The layout made a consistent run; it is put out of step here, after the fact, with the other
    // two counts untouched.
    run.glyphCount = c.glyphCount;
    run.origins.resize(run.origins.size() - c.dropOrigins);
    run.glyphs.resize(run.glyphs.size() - c.dropIds);
    EXPECT_EQ(ExportTextFrame(H(frame), exporter, false), kODLPAI_TextRunFailed);
    // Clears what the direct call may have reported, so the check below sees the messages of the
    // fallback alone.
    messages.entries.clear();
    drawing->shows = 0;
    EXPECT_EQ(ExportTextWithFallbacks(exporter, H(frame), nullptr), 0);
    EXPECT_EQ(Messages(), "warning: The text could not be writen, text was outlined instead.\n");
    // No part of the text was shown before the failure was found, so the outlines don't land on
    // top of it.
    EXPECT_EQ(drawing->shows, 0);
    messages.entries.clear();
  }
}

TEST_F(TextExport, TextTheHostWouldWriteIncompletelyIsOutlined) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"First", 12, 10, 40, 0, {}, false}},
                              {&dejavu, {kDejaVu, 0, u"Second", 12, 10, 20, 0, {}, false}}});
  // Checked before the flag is set, so the difference found next comes from the flag and not from
  // the frame.
  EXPECT_FALSE(TextLayoutDiffers(H(frame)));
  frame.text.copyWrapsLater = true;
  EXPECT_TRUE(TextLayoutDiffers(H(frame)));
  EXPECT_EQ(ExportTextFrame(H(frame), exporter, false), kODLPAI_TextIncomplete);
  // The layout is checked before anything is drawn: neither of the two lines has been shown when
  // the export gives up.
  EXPECT_EQ(drawing->shows, 0);
  EXPECT_EQ(ExportTextWithFallbacks(exporter, H(frame), nullptr), 0);
  EXPECT_EQ(Messages(), "warning: Text outlined to prevent incomplete output due to an Adobe bug.\n");
  EXPECT_EQ(drawing->shows, 0);
  // The outlines are those of the copy, painted as paths.
  EXPECT_GT(drawing->lines.size(), 0u);
}

TEST_F(TextExport, TextThatCannotBeOutlinedIsRasterised) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Raster", 12, 10, 10, 0, {}, false}}});
  // The word has 6 glyphs, so a count of 9 makes the run fail; with outlining failing too,
  // rasterising is the last step left.
  frame.text.lines[0].runs[0].glyphCount = 9;
  frame.text.outlineFails = true;
  ExportTextWithFallbacks(exporter, H(frame), nullptr);
  // A single message: the warning that the text was outlined must not appear when outlining
  // failed.
  EXPECT_EQ(Messages(), "warning: The text could not be outlined, text was rasterized instead.\n");
}

TEST_F(TextExport, FontWithoutUsableFilesFallsBackToOutlines) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Bitmap", 12, 10, 10, 0, {}, false}}});
  // Set after the layout, so the run is complete and the font alone is the reason for the failure.
  dejavu.info.notOutline = true;
  EXPECT_EQ(ExportTextFrame(H(frame), exporter, false), kODLPAI_TextRunFailed);
}

// Underlined and struck-through runs in the three fonts: their glyphs stay where the twin PDF
// puts them, each decoration is one stroked line that starts at its run's first glyph origin
// and ends past its last, the underline below the baseline by the run's underline position,
// the strikethrough above the baseline.
TEST_F(TextExport, DecoratedRunsMatchTheTwinPdf) {
  if (!HaveTwinTools()) GTEST_SKIP() << "mutool, reportlab, fontTools or the fonts are missing";
  qxhost::Font& nimbus = FontOf(kNimbus, 0, "NimbusSans-Regular");
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Font& noto = FontOf(kNoto, 0, "NotoSansCJKjp-Regular");
  const std::vector<RunSpec> runs = {
      {kNimbus, 0, u"Underlined", 14, 20, 360, 0, {}, false},
      {kDejaVu, 0, u"Struck", 12, 20, 320, 40, {{1, -60}}, false},
      {kNoto, 0, u"\u4e0b\u7dda", 12, 20, 280, 0, {}, false},
  };
  qxhost::Art& frame = Frame({{&nimbus, runs[0]}, {&dejavu, runs[1]}, {&noto, runs[2]}});
  // The decorations are switched on after the layout and don't move the glyphs, so the twin PDF,
  // which has no lines, still gives the right origins.
  frame.text.lines[0].runs[0].underline = true;
  frame.text.lines[1].runs[0].strikethrough = true;
  frame.text.lines[2].runs[0].underline = true;
  frame.text.lines[2].runs[0].strikethrough = true;
  ASSERT_EQ(ExportTextWithFallbacks(exporter, H(frame), nullptr), 0) << Messages();
  EXPECT_EQ(Messages(), "");
  const auto twin = TwinOrigins(runs, "decorated");
  // The letters of the three runs, 18 in all, which are also the bounds used for first and last
  // below.
  const size_t glyphs = 10 + 6 + 2;
  ASSERT_EQ(twin.size(), glyphs);
  ASSERT_EQ(drawing->origins.size(), glyphs);
  for (size_t i = 0; i < glyphs; ++i) {
    EXPECT_NEAR(drawing->origins[i][0], twin[i][0], 1e-3) << "glyph " << i;
    EXPECT_NEAR(drawing->origins[i][1], twin[i][1], 1e-3) << "glyph " << i;
  }
  // Four lines of two points each; a line's points share their height.
  ASSERT_EQ(drawing->lines.size(), 8u);
  for (size_t k = 0; k < 8; k += 2) EXPECT_NEAR(drawing->lines[k][1], drawing->lines[k + 1][1], 1e-6) << k;
  // The indices of each run's first and last glyph in the joint list: 0 to 9, 10 to 15, and 16 to
  // 17.
  const size_t first[3] = {0, 10, 16}, last[3] = {9, 15, 17};
  std::vector<std::pair<size_t, bool>> seen;  // run and whether the line is above the baseline
  for (size_t k = 0; k < 8; k += 2) {
    const double y = drawing->lines[k][1];
    // Finds the run a line belongs to by its height. The baselines are 40 apart and the sizes at
    // most 14, so a line can lie within one size of one baseline only.
    size_t run = 0;
    while (run < 3 && std::fabs(y - runs[run].y) > runs[run].size) ++run;
    ASSERT_LT(run, 3u) << "a line at " << y;
    SCOPED_TRACE("line of run " + std::to_string(run));
    EXPECT_NEAR(drawing->lines[k][0], twin[first[run]][0], 1e-3);
    // A glyph's origin is at its left edge, so a line that covers the last glyph has to end to the
    // right of that origin.
    EXPECT_GT(drawing->lines[k + 1][0], twin[last[run]][0]);
    const bool above = y > runs[run].y;
    if (!above) {
      const qxhost::GlyphRun& r = frame.text.lines[run].runs[0];
      // The underline position is a positive distance below the baseline, hence the subtraction.
      EXPECT_NEAR(y, runs[run].y - r.underlinePosition, 1e-4);
    }
    seen.push_back({run, above});
  }
  // Sorted by run and then with the lines below the baseline first, so the test doesn't depend on
  // the order in which the lines are drawn.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<size_t, bool>>{{0, false}, {1, true}, {2, false}, {2, true}}));
}

TEST_F(TextExport, UnderlinedRunsOnOneLineGiveOneStrokedLine) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = doc->addTextFrame(*layer->group);
  for (double x : {10.0, 60.0}) {
    qxhost::TextRunSpec spec;
    spec.font = &dejavu;
    spec.text = u"ab";
    spec.size = 10;
    spec.origin = AIRealPoint{static_cast<AIReal>(x), 50};
    spec.underline = true;
    spec.fill.kind = kGrayColor;
    ASSERT_TRUE(doc->layoutRun(frame, 0, spec));
  }
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  ASSERT_EQ(drawing->lines.size(), 2u);
  // The height is checked against the last run of the line.
  const qxhost::GlyphRun& last = frame.text.lines[0].runs[1];
  EXPECT_NEAR(drawing->lines[0][0], 10, 1e-4);
  EXPECT_NEAR(drawing->lines[0][1], 50 - last.underlinePosition, 1e-4);
  // The line runs from the first glyph of the first run past the last glyph of the second and so
  // bridges the gap between them.
  EXPECT_GT(drawing->lines[1][0], last.origins[1].h);
  EXPECT_EQ(drawing->strokedObjects, 1);
}

TEST_F(TextExport, ARunWithoutUnderlineEndsTheLine) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = doc->addTextFrame(*layer->group);
  for (int i = 0; i < 3; ++i) {
    qxhost::TextRunSpec spec;
    spec.font = &dejavu;
    spec.text = u"ab";
    spec.size = 10;
    spec.origin = AIRealPoint{static_cast<AIReal>(10 + 40 * i), 50};
    // The runs start at 10, 50 and 90, and the middle one has no underline.
    spec.underline = i != 1;
    spec.fill.kind = kGrayColor;
    ASSERT_TRUE(doc->layoutRun(frame, 0, spec));
  }
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  // Two lines: under the first run, and under the third.
  ASSERT_EQ(drawing->lines.size(), 4u);
  EXPECT_NEAR(drawing->lines[0][0], 10, 1e-4);
  // The first line has to stop before 50, where the undecorated run begins; a line drawn across it
  // would end further right.
  EXPECT_LT(drawing->lines[1][0], 50);
  EXPECT_NEAR(drawing->lines[2][0], 90, 1e-4);
}

TEST_F(TextExport, ASingleGlyphEndingInThreeHasNoDecorations) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"a", 10, 10, 50, 0, {}, false}}}, true);
  qxhost::GlyphRun& run = frame.text.lines[0].runs[0];
  run.strikethrough = true;
  // The code 3 is added to the contents while the run keeps its one glyph. Both decorations are
  // on, so without this code there would be lines to see.
  run.contents.push_back(3);
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  EXPECT_TRUE(drawing->lines.empty());
}

TEST_F(TextExport, AFontNameEndingInACMapIsFoundByItsBase) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  // The file is DejaVu Sans, but the host knows it by a name with a CMap at its end, under which
  // the font library has no font.
  qxhost::Font& composite = FontOf(kDejaVu, 0, "DejaVuSans-UniJIS-UCS2-H");
  qxhost::Art& frame = Frame({{&composite, {kDejaVu, 0, u"Base", 12, 10, 10, 0, {}, false}}});
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  EXPECT_EQ(drawing->shows, 1);
  ASSERT_FALSE(drawing->encodings.empty());
  const GFFont font = drawing->encodings.back()->GetFont();
  // The encoding is that of the font found under the name without the CMap.
  EXPECT_EQ(ODL_FontName(&font), "DejaVuSans");
}

// An exception while the runs are shown, from the font library or of any other kind, ends the
// frame's export with '!IMP' and an information to the controller (no error reaches the user:
// the caller outlines the frame and warns of that); the host process goes on.
TEST_F(TextExport, ExceptionsWhileShowingEndTheFrameWithImp) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  // Replaces the show alone and throws in place of drawing, so the exception passes out through
  // the exporter's own code.
  struct Throwing : TextDrawing {
    using TextDrawing::TextDrawing;
    void AWidthShow(const uint8_t*, int32_t, double, double, double, double, ODL_CharCode, const double*) override {
      if (fontLibrary) throw GFException(kGFErrGlyphNotFound);
      throw std::runtime_error("consumer failed");
    }
    // Chooses between the font library's exception and a standard one, as both kinds have to be
    // caught.
    bool fontLibrary = true;
  };
  auto* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  for (const bool fontLibrary : {true, false}) {
    SCOPED_TRACE(fontLibrary ? "font library" : "other");
    // Goes on top of drawing in the exporter's stack, again with one reference for the test and
    // one for the stack.
    auto* throwing = new Throwing(ODL_ContextAddRef(exporter->Environment()));
    throwing->fontLibrary = fontLibrary;
    ODL_ConsumerAddRef(throwing);
    exporter->PushConsumer(ODL_ConsumerAddRef(throwing));
    qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Fails", 10, 10, 50, 0, {}, false}}});
    // Level 1 counts informations and level 3 errors; the counts are compared with those taken
    // before, as the controller serves both rounds.
    const int32_t before = VURO_CtlGetCount(control, 1), errors = VURO_CtlGetCount(control, 3);
    messages.entries.clear();
    EXPECT_EQ(ExportTextFrame(H(frame), exporter, false), kODLPAI_TextException);
    EXPECT_EQ(kODLPAI_TextException, 0x21494D50);
    EXPECT_EQ(VURO_CtlGetCount(control, 1), before + 1);
    EXPECT_EQ(VURO_CtlGetCount(control, 3), errors);
    EXPECT_EQ(Messages().find("error:"), std::string::npos) << Messages();
    // Takes the throwing consumer off the stack before the test's own reference is dropped, so the
    // next round and TearDown find drawing on top again.
    exporter->PopConsumer();
    ODL_ConsumerRelease(throwing);
  }
}

TEST_F(TextExport, StrikethroughIsStrokedPerRun) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Strike", 10, 10, 50, 0, {}, false}}});
  frame.text.lines[0].runs[0].strikethrough = true;
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  ASSERT_EQ(drawing->lines.size(), 2u);
  // The height is compared with the baseline at 50.
  EXPECT_GT(drawing->lines[0][1], 50);  // above the baseline
  EXPECT_EQ(drawing->lines[0][1], drawing->lines[1][1]);
}

TEST_F(TextExport, TransparentTextIsOneForm) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Glass", 12, 10, 10, 0, {}, false}}});
  frame.opacity = 0.5;
  drawing->acceptForms = true;
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  ASSERT_EQ(drawing->forms.size(), 1u);
  EXPECT_NE(drawing->forms[0].find("odlduoform"), std::string::npos) << drawing->forms[0];
  EXPECT_NE(drawing->forms[0].find("CS=DeviceCMYK"), std::string::npos) << drawing->forms[0];
  // The id that GblDefProc gave out for the form, run once: the text is defined inside the form
  // and placed by this call.
  EXPECT_EQ(drawing->execs, std::vector<uint32_t>{7});
  EXPECT_EQ(drawing->shows, 1);
}

TEST_F(TextExport, RefusedFormLeavesTheTextUnframed) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& frame = Frame({{&dejavu, {kDejaVu, 0, u"Glass", 12, 10, 10, 0, {}, false}}});
  frame.opacity = 0.5;
  // acceptForms is still off here, so the base class turns the form down. The text is then shown
  // directly and lost in no case.
  ASSERT_EQ(ExportTextFrame(H(frame), exporter, false), 0);
  EXPECT_TRUE(drawing->execs.empty());
  EXPECT_EQ(drawing->shows, 1);
}

TEST_F(TextExport, GlyphRunCodesDropATrailingThree) {
  qxhost::Art& frame = doc->addTextFrame(*layer->group);
  // The run is built by hand, without font or layout, since only its contents matter here; no font
  // file is needed.
  frame.text.lines.resize(1);
  qxhost::GlyphRun run;
  run.contents = {'a', 'b', 3};
  frame.text.lines[0].runs.push_back(run);
  ATE::IGlyphRun glyphRun(reinterpret_cast<ATE::GlyphRunRef>(&frame.text.lines[0].runs[0]));
  std::u16string codes;
  GlyphRunCodes(&codes, glyphRun, {}, glyphRun.GetCharFeatures());
  EXPECT_EQ(codes, u"ab");
}

TEST_F(TextExport, CopyPaintsNormalised) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& text = Frame({{&dejavu, {kDejaVu, 0, u"ab", 12, 10, 10, 0, {}, false}}});
  qxhost::Art& copy = Frame({{&dejavu, {kDejaVu, 0, u"ab", 12, 10, 10, 0, {}, false}}});
  qxhost::GlyphRun& run = copy.text.lines[0].runs[0];
  run.paint.fill.color.kind = kGrayColor;
  // Values just off the ends are moved onto them: a fill of 0.001 becomes a four-colour paint with
  // no black, and a stroke of 0.998 becomes full gray 1. The original keeps its own paints.
  run.paint.fill.color.c.g.gray = 0.001f;
  run.paint.strokePaint = true;
  run.strokeAssigned = true;
  run.paint.stroke.color.kind = kGrayColor;
  run.paint.stroke.color.c.g.gray = 0.998f;
  NormaliseCopyPaints(H(text), H(copy));
  EXPECT_EQ(run.paint.fill.color.kind, kFourColor);
  EXPECT_EQ(run.paint.fill.color.c.f.black, 0);
  EXPECT_EQ(run.paint.stroke.color.c.g.gray, 1);
}

// The anchor points of the host's own outlines of a frame, rounded to 1/1000 point.
std::set<std::array<long, 2>> Anchors(const qxhost::Art& outlines) {
  std::set<std::array<long, 2>> out;
  // Walks the art tree with a stack of its own. A set drops both order and repeats, so a start
  // point that is sent again when a path closes makes no difference to the comparison.
  std::vector<const qxhost::Art*> stack{&outlines};
  while (!stack.empty()) {
    const qxhost::Art* a = stack.back();
    stack.pop_back();
    // Rounds to whole thousandths, so 12.3456 becomes 12346 and small float differences between
    // the two sides vanish.
    for (const AIPathSegment& seg : a->segments) out.insert({std::lround(seg.p.h * 1000), std::lround(seg.p.v * 1000)});
    for (const qxhost::Art* c : a->children) stack.push_back(c);
  }
  return out;
}
// Has to round just as Anchors does, as the two sets are compared for equality.
std::set<std::array<long, 2>> Rounded(const std::vector<std::array<double, 2>>& points) {
  std::set<std::array<long, 2>> out;
  for (const auto& p : points) out.insert({std::lround(p[0] * 1000), std::lround(p[1] * 1000)});
  return out;
}

// Threaded text outlined frame by frame: each frame's outlines are the glyphs laid out in that
// frame (as the host outlines the frame itself), the two together the text across both frames;
// the copies made for it are threaded in the thread's order and leave the document with the copy.
TEST_F(TextExport, ThreadedTextIsOutlinedFrameByFrame) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& first = Frame({{&dejavu, {kDejaVu, 0, u"Text that", 12, 10, 40, 0, {}, false}},
                              {&dejavu, {kDejaVu, 0, u"flows on", 12, 10, 20, 0, {}, false}}});
  qxhost::Art& second = Frame({{&dejavu, {kDejaVu, 0, u"into the next", 12, 10, 40, 0, {}, false}}});
  // Moves the second frame 200 to the right and 50 down, so its glyphs share no anchor point with
  // those of the first.
  second.text.matrix = AIRealMatrix{1, 0, 0, 1, 200, -50};
  ASSERT_EQ(doc->linkText(first, second), kNoErr);
  AIBoolean linked = false;
  ASSERT_EQ(sAITextFrameSuite->PartOfLinkedText(H(second), &linked), kNoErr);
  EXPECT_TRUE(linked);

  // What the host draws for each frame of the thread.
  std::vector<std::set<std::array<long, 2>>> expected;
  // The reference is made with the host's own outlining before the exporter runs, and disposed of
  // again so that it doesn't count as art of the layer.
  for (qxhost::Art* f : {&first, &second}) {
    AIArtHandle outlines = nullptr;
    ASSERT_EQ(sAITextFrameSuite->CreateOutline(H(*f), &outlines), kNoErr);
    expected.push_back(Anchors(*reinterpret_cast<qxhost::Art*>(outlines)));
    sAIArtSuite->DisposeArt(outlines);
  }
  ASSERT_FALSE(expected[0].empty());
  // Taken after the reference outlines are gone and compared at the end, which would reveal a copy
  // left behind.
  const size_t art = layer->group->children.size();
  std::set<std::array<long, 2>> all;
  for (size_t i = 0; i < 2; ++i) {
    drawing->pathPoints.clear();
    ASSERT_TRUE(ExportTextOutlines(exporter, H(i == 0 ? first : second)));
    EXPECT_EQ(Rounded(drawing->pathPoints), expected[i]) << "frame " << i;
    all.insert(expected[i].begin(), expected[i].end());
  }
  EXPECT_NE(expected[0], expected[1]);
  // The union is as large as both sets together only when they have no point in common. Glyphs of
  // one frame drawn in the other would make it smaller.
  EXPECT_EQ(all.size(), expected[0].size() + expected[1].size()) << "the frames' glyphs lie apart";
  // Nothing of the copies stays in the document; the thread is the document's as before.
  EXPECT_EQ(layer->group->children.size(), art);
  EXPECT_EQ(first.text.threadNext, &second);
  EXPECT_EQ(second.text.threadPrev, &first);
}

// The copies of a frame of a thread of three: the other frames copied beside the copy and
// threaded with it in the order of the thread.
TEST_F(TextExport, CopiesOfAThreadAreThreadedInOrder) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans missing";
  qxhost::Font& dejavu = FontOf(kDejaVu, 0, "DejaVuSans");
  qxhost::Art& a = Frame({{&dejavu, {kDejaVu, 0, u"one", 12, 10, 40, 0, {}, false}}});
  qxhost::Art& b = Frame({{&dejavu, {kDejaVu, 0, u"two", 12, 10, 40, 0, {}, false}}});
  qxhost::Art& c = Frame({{&dejavu, {kDejaVu, 0, u"three", 12, 10, 40, 0, {}, false}}});
  ASSERT_EQ(doc->linkText(a, b), kNoErr);
  ASSERT_EQ(doc->linkText(b, c), kNoErr);
  // The middle frame is copied, so that the thread has to be rebuilt both before and after the
  // copy.
  ODLPAI_CopyHandle copy = MakeTemporaryCopy(H(b));
  ASSERT_NE(copy, nullptr);
  qxhost::Art* twin = reinterpret_cast<qxhost::Art*>(HandleArt(copy));
  EXPECT_EQ(twin->text.threadPrev, nullptr) << "a copy alone is not threaded";
  CopyThread(H(b), HandleArt(copy));
  ASSERT_NE(twin->text.threadPrev, nullptr);
  ASSERT_NE(twin->text.threadNext, nullptr);
  const qxhost::Art* before = twin->text.threadPrev;
  const qxhost::Art* after = twin->text.threadNext;
  EXPECT_EQ(before->text.threadPrev, nullptr);
  EXPECT_EQ(after->text.threadNext, nullptr);
  // The contents tell which frame was copied: "one" before and "three" after the copy of "two".
  EXPECT_EQ(before->text.lines[0].runs[0].contents, a.text.lines[0].runs[0].contents);
  EXPECT_EQ(after->text.lines[0].runs[0].contents, c.text.lines[0].runs[0].contents);
  // The neighbours must be copies; threading the copy with the originals would change the
  // document's own text.
  EXPECT_NE(before, &a);
  EXPECT_NE(after, &c);
  EXPECT_EQ(twin->parent, reinterpret_cast<qxhost::Art*>(HandleHolder(copy)));
  EXPECT_EQ(before->parent, twin->parent);
  EXPECT_EQ(after->parent, twin->parent);
  // The copies are the holder's, never the document's layers'.
  EXPECT_EQ(doc->layerOf(*before), nullptr);
  EXPECT_EQ(doc->layerOf(*after), nullptr);
  // Releasing the handle takes the copies along, so twin, before and after aren't read past this
  // point; the originals must still be threaded as they were.
  ReleaseHandle(copy);
  EXPECT_EQ(a.text.threadNext, &b);
  EXPECT_EQ(b.text.threadNext, &c);
  EXPECT_EQ(c.text.threadPrev, &b);
}

// A multiple-master instance named by its base font and design pairs: a pair sets the axis its
// tag names ("wt" for Weight) when the value is in the axis's range; a pair that no axis takes
// makes no instance. The test font (the font library's own test font, assembled by t1utils'
// t1asm) has one axis, Weight, from 100 to 900.
TEST_F(TextExport, MultipleMasterInstancesByDesignPairs) {
  const std::string source = std::string(QX_TESTDATA_DIR) + "/../fonts/formats/tests/data/tinymm.t1a";
  if (!Exists(source.c_str()) || !Exists("/usr/bin/t1asm")) GTEST_SKIP() << "no multiple-master test font";
  const std::string font = odl_mutool::Tmp("tinymm.pfb");
  // The -b option makes t1asm write the binary PFB form, in which the font library then reads it.
  const std::string command = "/usr/bin/t1asm -b " + source + " " + font;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  GPathName path;
  path.SetFileSystemPath(font);
  // Makes the new font known to the font library, as the lookups below go by name and not by path.
  GetFontFileManager()->GetFileManager().AddFolder(path);
  // With the axis from 100 to 900, 400 is accepted under the tag or the full axis name, and 950
  // and 50 are out of range. "op" names no axis of this font, and the bare name needs no pairs.
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"TinyMM_400_wt", true},  {"TinyMM_400_Weight", true}, {"TinyMM", true},
               {"TinyMM_950_wt", false}, {"TinyMM_400_op", false},    {"TinyMM_50_wt", false}};
  for (const auto& c : cases) {
    int32_t technology = 0;
    GFEncoding* encoding = FindFontEncoding(c.name, &technology, true, false);
    EXPECT_EQ(encoding != nullptr, c.found) << c.name;
    if (!encoding) continue;
    EXPECT_EQ(technology, 0) << c.name;
    // The encoding found comes with a reference that the caller has to give back.
    GRefCount::Release(encoding);
  }
}

TEST_F(TextExport, CMapSuffixIsSplitOff) {
  std::string name = "KozMinPro-Regular-UniJIS-UCS2-H", cmap;
  // A name that ends in no CMap the library knows isn't split, and the function returns false;
  // here that means the CMap wasn't installed.
  if (!SplitCMapSuffix(&name, &cmap)) GTEST_SKIP() << "the font library knows no UniJIS-UCS2-H";
  // Both "UniJIS-UCS2-H" and "H" end this name. The longer one wins, as it leaves the shorter
  // base, and the hyphen between goes with neither part.
  EXPECT_EQ(name, "KozMinPro-Regular");
  EXPECT_EQ(cmap, "UniJIS-UCS2-H");
  std::string shortName = "Mincho-H", shortCMap;
  if (!SplitCMapSuffix(&shortName, &shortCMap)) GTEST_SKIP() << "the font library knows no H";
  EXPECT_EQ(shortName, "Mincho");
  // A CMap name that starts right after the first character leaves an empty base, the shortest
  // of all: the name is not split, though the shorter CMap name "H" would leave a longer base.
  std::string whole = "XUniJIS-UCS2-H", none;
  EXPECT_FALSE(SplitCMapSuffix(&whole, &none)) << whole << " " << none;
  // A refused split leaves the name as it was passed in.
  EXPECT_EQ(whole, "XUniJIS-UCS2-H");
}

TEST_F(TextExport, OpacityMasksAreLuminositySoftMasks) {
  drawing->acceptForms = true;
  const std::string coloured =
      "warning: Found objects containing colored opacity mask. This kind of mask will result in an extra "
      "pre-processing step when sent to the Drumvex.\n";
  // The background follows the clip flag: 1 in the clipping rows and 0 in the others, whatever the
  // colours or the inversion.
  struct Case {
    const char* what;
    std::vector<AIColor> fills;
    bool clip, invert;
    double background;
    std::string messages;
  };
  const Case cases[] = {
      {"grey, clipping", {Grey(0.5)}, true, false, 1.0, ""},
      {"grey, unclipped, inverted", {Grey(0.2)}, false, true, 0.0, ""},
      {"one colour", {Cmyk(1, 0, 0, 0)}, false, false, 0.0, coloured},
      {"many colours", {Cmyk(1, 0, 0, 0), Cmyk(0, 1, 0, 0), Cmyk(0, 0, 1, 0)}, true, false, 1.0, coloured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.entries.clear();
    drawing->softMasks.clear();
    drawing->forms.clear();
    qxhost::Art& masked = doc->addRect(*layer->group, 0, 10, 10, 0);
    qxhost::Art& mask = MaskArt(*doc, *layer->group, c.fills);
    // The result is the id of the form that holds the mask, so 7 means the consumer accepted it.
    EXPECT_EQ(BeginOpacityMask(exporter, H(masked), H(mask), c.clip, c.invert), 7u);
    ASSERT_EQ(drawing->softMasks.size(), 1u);
    const SoftMask& m = drawing->softMasks[0];
    EXPECT_EQ(m.type, ODL_SMASK_LUMINOSITY);
    EXPECT_EQ(m.group, 7u);
    // The form is in DeviceCMYK, so a component of 1 is full ink. A clipping mask thus has a dark
    // surround, which hides what lies outside it, and an unclipped one a white surround, which
    // lets it through.
    for (double b : m.background) EXPECT_EQ(b, c.background);
    EXPECT_EQ(m.inverted, c.invert ? 1 : 0);
    ASSERT_EQ(drawing->forms.size(), 1u);
    EXPECT_NE(drawing->forms[0].find("CS=DeviceCMYK"), std::string::npos) << drawing->forms[0];
    EXPECT_EQ(Messages(), c.messages);
    // The depth is raised while the mask's content is written and has to be back at 0, even though
    // the mask is still set on the consumer.
    EXPECT_EQ(exporter->Colors().duoSoftMaskDepth, 0);
  }
  // A consumer that refuses the form gets no soft mask at all.
  drawing->acceptForms = false;
  drawing->softMasks.clear();
  qxhost::Art& masked = doc->addRect(*layer->group, 0, 10, 10, 0);
  qxhost::Art& mask = MaskArt(*doc, *layer->group, {Grey(0.5)});
  // With no form there is no group to refer to, so 0 comes back and SetSoftMask isn't called at
  // all.
  EXPECT_EQ(BeginOpacityMask(exporter, H(masked), H(mask), false, false), 0u);
  EXPECT_TRUE(drawing->softMasks.empty());
}

TEST_F(TextExport, TransparentGradientsSplitIntoAnOpaqueGradientAndAGreyMask) {
  // Two stops at the ends of the ramp, cyan at opacity 0.25 and magenta at opacity 1, so that one
  // stop fades and the other doesn't.
  AIGradientStop a{50, 0, Cmyk(1, 0, 0, 0), 0.25f}, b{50, 100, Cmyk(0, 1, 0, 0), 1};
  qxhost::Gradient& source = doc->addGradient("Fading", kRadialGradient, {a, b});
  // Maps a gradient to its split, the opaque colours first and the gray opacity ramp second. It
  // has to be shared between calls, or each path would get gradients of its own.
  ODLPAI_GradientSplitCache cache;
  std::vector<qxhost::Art*> paths;
  for (int i = 0; i < 2; ++i) {
    qxhost::Art& p = doc->addRect(*layer->group, 0, 10, 10, 0);
    p.style.fillPaint = true;
    // The paths are stroked too, so that the check of the mask below can tell whether the stroke
    // was left out of it.
    p.style.strokePaint = true;
    p.style.fill.color.kind = kGradient;
    p.style.fill.color.c.b.gradient = reinterpret_cast<AIGradientHandle>(&source);
    p.style.fill.color.c.b.gradientLength = 10;
    SplitTransparentGradient(H(p), p.style.fill.color.c.b, &cache, true);
    paths.push_back(&p);
  }
  // Two paths that share the gradient share its split.
  ASSERT_EQ(cache.size(), 1u);
  auto* colour = reinterpret_cast<qxhost::Gradient*>(cache.begin()->second.first);
  auto* opacity = reinterpret_cast<qxhost::Gradient*>(cache.begin()->second.second);
  ASSERT_EQ(colour->stops.size(), 2u);
  ASSERT_EQ(opacity->stops.size(), 2u);
  EXPECT_EQ(colour->type, kRadialGradient);
  EXPECT_EQ(opacity->type, kRadialGradient);
  // The colour half keeps the stops' colours and loses their transparency, which moves wholly into
  // the mask.
  EXPECT_EQ(colour->stops[0].opacity, 1);
  EXPECT_EQ(colour->stops[0].color.kind, kFourColor);
  EXPECT_EQ(opacity->stops[0].color.kind, kGrayColor);
  // Opacity becomes ink as 1 - opacity: 0.25 gives gray 0.75 and 1 gives gray 0, a white that lets
  // the path through in full.
  EXPECT_FLOAT_EQ(opacity->stops[0].color.c.g.gray, 0.75f);
  EXPECT_FLOAT_EQ(opacity->stops[1].color.c.g.gray, 0);
  EXPECT_EQ(opacity->stops[1].rampPoint, 100);
  // Both paths, the one that made the split and the one that found it in the cache, must end up
  // the same: recoloured fill, unchanged gradient placement and a mask of their own.
  for (qxhost::Art* p : paths) {
    EXPECT_EQ(p->style.fill.color.c.b.gradient, reinterpret_cast<AIGradientHandle>(colour));
    EXPECT_EQ(p->style.fill.color.c.b.gradientLength, 10);
    ASSERT_NE(p->mask, nullptr);
    EXPECT_TRUE(p->maskLinked);
    EXPECT_TRUE(p->maskClipping);
    EXPECT_FALSE(p->maskDisabled);
    ASSERT_EQ(p->mask->children.size(), 1u);
    const qxhost::Art* grey = p->mask->children[0];
    // The art in the mask is filled with the gray gradient, unstroked, and at full opacity in
    // blend mode 0, so that nothing but the ramp affects the mask.
    EXPECT_EQ(grey->style.fill.color.c.b.gradient, reinterpret_cast<AIGradientHandle>(opacity));
    EXPECT_FALSE(grey->style.strokePaint);
    EXPECT_EQ(grey->opacity, 1);
    EXPECT_EQ(grey->blendMode, 0);
  }
}

}  // namespace
