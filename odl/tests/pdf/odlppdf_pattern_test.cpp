// Tiling patterns and shadings of PDF pages as the producer sends them: pattern procedures where
// `mutool trace` tiles, shading objects of the types and colour spaces mutool reports, and the
// cases of procedure reuse, uncoloured patterns, tiling types, invalid and refused shadings.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_function.h"
#include "odl/odl_shadingpipeclass.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_pattern.h"
#include "pdf_test_support.h"

using namespace pdftest;

namespace {

struct ShadingEvent {
  int type = 0, components = 0;
  bool pattern = false, noClip = false;
  double device[6] = {1, 0, 0, 1, 0, 0};  // a shading colour's pattern space to the device
  double ctm[6] = {1, 0, 0, 1, 0, 0};
  std::vector<double> first;  // the colour at the start of a one-function shading's domain
};

// Notes pattern procedures, the procedure colour in force when paths are painted and shadings.
class PatternRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  struct Def {
    std::string kind;
    std::string params;
    int depth = 0;
  };
  std::map<uint32_t, Def> defs;
  std::vector<std::string> seq;  // "def <kind>", "proc <n>", "flush", "fill proc <n>"
  std::vector<ShadingEvent> shadings;
  uint32_t current = 0;
  int depth = 0;
  std::function<void()> onShading;  // called as a shading arrives

  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    const uint32_t id = Recorder::GblDefProc(kind, params, body);
    if (std::string(kind).find("pattern") != std::string::npos) {
      defs[id] = Def{kind, Container(params), depth};
      seq.push_back(std::string("def ") + kind);
    }
    ++depth;
    return id;
  }
  void EndGblDefProc(uint32_t id) override {
    --depth;
    Recorder::EndGblDefProc(id);
  }
  void SetProcColor(uint32_t proc) override {
    if (proc && defs.count(proc)) seq.push_back("proc " + defs[proc].kind);
    current = proc;
    Recorder::SetProcColor(proc);
  }
  void FlushProc(uint32_t id) override {
    if (defs.count(id)) seq.push_back("flush");
    Recorder::FlushProc(id);
  }
  // Screens get identifiers of the recorder's own (the null consumer registers none); their
  // definitions and flushes go to screenSeq, beside the procedure events of seq.
  uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot) override {
    Recorder::GblDefScreen(name, frequency, angle, spot);
    screenSeq.push_back("screen");
    screenSeq.back() += std::to_string(seq.size());
    return 1000 + static_cast<uint32_t>(screenSeq.size());
  }
  void FlushHalftone(uint32_t id) override {
    if (id > 1000) screenSeq.push_back("flush" + std::to_string(seq.size()));
    Recorder::FlushHalftone(id);
  }
  std::vector<std::string> screenSeq;  // "screen<n>", "flush<n>": n procedure events were before
  // Paths are taken (the null consumer refuses those without an id).
  int32_t ObjectLineart(uint32_t, double, double, LineartHints*) override { return 0; }
  void Render(int32_t mode) override {
    if (current && mode != ODL_NO_RENDER) seq.push_back("fill " + defs[current].kind);
    Recorder::Render(mode);
  }
  int32_t ObjectShading(ZRMShading* s) override {
    Note(s, false);
    return Recorder::ObjectShading(s);
  }
  void SetShadingColor(ZRMShading* s, const double m[6]) override {
    Note(s, true);
    if (!shadings.empty()) {
      std::copy(GetMatrix(), GetMatrix() + 6, shadings.back().ctm);
      ODL_ConcatMatrix(shadings.back().device, m, GetMatrix());
    }
    Recorder::SetShadingColor(s, m);
  }
  size_t Seq(const std::string& what) const {
    size_t n = 0;
    for (const auto& s : seq) n += s == what;
    return n;
  }

 private:
  void Note(ZRMShading* s, bool pattern) {
    if (onShading) onShading();
    if (!s) return;
    ShadingEvent e;
    e.type = s->GetShadingType();
    e.components = s->GetNumberOfColorComponents();
    e.pattern = pattern;
    if (e.type >= 6) e.noClip = static_cast<ZRMMeshShading*>(s)->GetNoClip();
    if (e.type == 2 && s->GetNumberOfFunctions() == 1 && s->GetFunction(0)) {
      const double t = static_cast<ZRMAxialShading*>(s)->GetDomain()[0];
      double out[ZRMFunction::kMaxDimension] = {};
      s->GetFunction(0)->Evaluate(&t, out);
      e.first.assign(out, out + e.components);
    }
    shadings.push_back(e);
  }
};

class PdfPatterns : public PdfProducerTest {
 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    rec = new PatternRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(rec);
    recorder = rec;
    producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
    const int32_t none = 0;
    producer->SetOption("SCREEN", &none, ODL_TYPE_INT);
  }
  // A one-page file: content, page resources and further objects from number 5 on.
  std::string Page(const std::string& name, const std::string& content, const std::string& resources,
                   const std::vector<std::string>& more, const std::string& catalog = "",
                   const std::string& trailer = "") {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R /Resources << " + resources + " >> >>",
        Stream("", content),
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return WritePdf(name, objects, trailer);
  }
  std::string Trace(const std::string& pdf) { return Shell("mutool trace " + Quote(pdf) + " 2>/dev/null"); }
  static size_t CountTag(const std::string& trace, const std::string& tag) {
    size_t n = 0;
    for (size_t at = trace.find("<" + tag + " "); at != std::string::npos; at = trace.find("<" + tag + " ", at + 1))
      ++n;
    return n;
  }
  PatternRecorder* rec = nullptr;
};

const char* kTile = "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 12 /Resources << >>";

// A mesh stream of n vertices with 8-bit flags, 16-bit coordinates over 0..200 and 8-bit
// colour components over 0..1.
std::string MeshData(const std::vector<std::vector<int>>& records) {
  std::string out;
  for (const auto& r : records) {
    out.push_back(static_cast<char>(r[0]));
    for (size_t i = 1; i < r.size(); ++i) {
      if (i < 3) {
        out.push_back(static_cast<char>((r[i] >> 8) & 0xFF));
        out.push_back(static_cast<char>(r[i] & 0xFF));
      } else {
        out.push_back(static_cast<char>(r[i]));
      }
    }
  }
  return out;
}

// The value of attribute name in the first element tag of the trace that has it.
std::string Attr(const std::string& trace, const std::string& tag, const std::string& name) {
  for (size_t at = trace.find("<" + tag + " "); at != std::string::npos; at = trace.find("<" + tag + " ", at + 1)) {
    const size_t end = trace.find('>', at);
    const size_t a = trace.find(" " + name + "=\"", at);
    if (a == std::string::npos || a > end) continue;
    const size_t v = a + name.size() + 3;
    return trace.substr(v, trace.find('"', v) - v);
  }
  return "";
}

}  // namespace

// Tiling patterns are procedures with the cell's parameters, made current where mutool tiles.
TEST_F(PdfPatterns, TilingPatternsAreProceduresWhereMutoolTiles) {
  const std::string pdf =
      Page("tiles.pdf",
           "/Pattern cs /P1 scn 10 10 80 80 re f 0 0 1 rg 100 10 20 20 re f /Pattern cs /P1 scn 10 100 50 50 re f",
           "/Pattern << /P1 5 0 R >>", {Stream(kTile, "0 0 1 rg 0 0 5 5 re f")});
  Log log(env);
  Run(pdf);
  const std::string trace = Trace(pdf);
  if (trace.empty()) GTEST_SKIP() << "mutool missing";
  EXPECT_EQ(rec->Seq("fill odlduopattern"), CountTag(trace, "tile"));
  // One definition: the second use on the same level reuses the procedure.
  ASSERT_EQ(rec->defs.size(), 1u);
  const std::string params = rec->defs.begin()->second.params;
  EXPECT_EQ(Attr(trace, "tile", "view"), "0 0 10 10");
  EXPECT_NE(params.find("/BBox [ 0 0 10 10 ]"), std::string::npos) << params;
  EXPECT_NE(params.find("/XStep " + Attr(trace, "tile", "xstep")), std::string::npos) << params;
  EXPECT_NE(params.find("/YStep " + Attr(trace, "tile", "ystep")), std::string::npos) << params;
  EXPECT_NE(params.find("/TilingType 2"), std::string::npos) << params;
  EXPECT_NE(params.find("/HintGeoTranslateOnly true"), std::string::npos) << params;
  EXPECT_EQ(rec->Seq("def odlduopattern"), 1u);
}

TEST_F(PdfPatterns, ProcedureReuseAndFlushes) {
  const std::string two = Stream(kTile, "1 0 0 rg 0 0 5 5 re f");
  // The same pattern twice in a row; then two patterns alternating.
  const std::string pdf = Page("alternate.pdf",
                               "/Pattern cs /P1 scn 0 0 10 10 re f /P1 scn 20 0 10 10 re f "
                               "/P2 scn 40 0 10 10 re f /P1 scn 60 0 10 10 re f",
                               "/Pattern << /P1 5 0 R /P2 6 0 R >>", {Stream(kTile, "0 0 5 5 re f"), two});
  Run(pdf);
  const std::vector<std::string> expected = {"def odlduopattern",
                                             "proc odlduopattern",
                                             "fill odlduopattern",
                                             "fill odlduopattern",
                                             "def odlduopattern",
                                             "flush",
                                             "proc odlduopattern",
                                             "fill odlduopattern",
                                             "def odlduopattern",
                                             "flush",
                                             "proc odlduopattern",
                                             "fill odlduopattern",
                                             "flush"};
  EXPECT_EQ(rec->seq, expected);
}

// The page walker walks each page onto the consumer of that page (a separated file's plates go
// to other consumers): a pattern's procedure lives for its page's walk, so the next page defines
// it again instead of executing a procedure its consumer may never have been given.
TEST_F(PdfPatterns, APatternsProcedureIsFlushedAtTheEndOfItsPage) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R /Resources 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R /Resources 6 0 R >>",
      Stream("", "/Pattern cs /P1 scn 0 0 10 10 re f"),
      "<< /Pattern << /P1 7 0 R >> >>",
      Stream(kTile, "0 0 5 5 re f"),
  };
  Run(WritePdf("twopages.pdf", objects));
  const std::vector<std::string> expected = {"def odlduopattern", "proc odlduopattern", "fill odlduopattern", "flush",
                                             "def odlduopattern", "proc odlduopattern", "fill odlduopattern", "flush"};
  EXPECT_EQ(rec->seq, expected);
}

// Leaving the pattern space selects no pattern; the same pattern again on the same level is the
// cached procedure, not a new definition.
TEST_F(PdfPatterns, PatternSelectedAgainAfterOtherColours) {
  const std::string pdf = Page(
      "again.pdf", "/Pattern cs /P1 scn 0 0 10 10 re f 1 0 0 rg 20 0 10 10 re f /Pattern cs /P1 scn 40 0 10 10 re f",
      "/Pattern << /P1 5 0 R >>", {Stream(kTile, "0 0 5 5 re f")});
  Run(pdf);
  const std::vector<std::string> expected = {"def odlduopattern",  "proc odlduopattern", "fill odlduopattern",
                                             "proc odlduopattern", "fill odlduopattern", "flush"};
  EXPECT_EQ(rec->seq, expected);
}

TEST_F(PdfPatterns, UncolouredPatternsPaintInTheUnderlyingColour) {
  const std::string pdf =
      Page("uncoloured.pdf", "/CS1 cs 0 0 0 1 /P1 scn 10 10 50 50 re f",
           "/Pattern << /P1 5 0 R >> /ColorSpace << /CS1 6 0 R >>",
           {Stream("/PatternType 1 /PaintType 2 /TilingType 3 /BBox [0 0 10 10] /XStep 10 /YStep 10",
                   "1 0 0 rg 0 0 5 5 re f"),
            "[/Pattern /DeviceCMYK]"});
  Run(pdf);
  ASSERT_EQ(rec->defs.size(), 1u);
  EXPECT_EQ(rec->defs.begin()->second.kind, "odlduouncoloredpattern");
  EXPECT_NE(rec->defs.begin()->second.params.find("/TilingType 6"), std::string::npos);
  // The cell sets no colour of its own; the pattern's colour is the underlying space's.
  EXPECT_TRUE(rec->Has("SetColor 1 1:0 2:0 3:0 4:100")) << testing::PrintToString(rec->ops);
  EXPECT_FALSE(rec->Has("SetColor 1 2:100 3:100"));
  EXPECT_EQ(rec->Seq("fill odlduouncoloredpattern"), 1u);
}

TEST_F(PdfPatterns, TicketedJobsTileWithType7AndFormsKeepTheirMatrix) {
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.WriteVersion(202));
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Pattern << /P1 5 0 R >> >>",
             "/Pattern cs /P1 scn 0 0 50 50 re f");
  const std::string pdf =
      Page("ticket.pdf", "/Pattern cs /P1 scn 0 0 10 10 re f /F Do", "/Pattern << /P1 5 0 R >> /XObject << /F 6 0 R >>",
           {Stream("/PatternType 1 /PaintType 1 /TilingType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                   "/Matrix [2 0 0 2 5 5]",
                   "0 0 5 5 re f"),
            form, Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString())},
           "/Metadata 7 0 R");
  Run(pdf);
  ASSERT_EQ(rec->defs.size(), 2u);
  for (const auto& [id, d] : rec->defs) EXPECT_NE(d.params.find("/TilingType 7"), std::string::npos) << d.params;
  // Inside the form the pattern's Matrix is sent as it is.
  bool inForm = false;
  for (const auto& [id, d] : rec->defs)
    if (d.depth == 1) {
      inForm = true;
      EXPECT_NE(d.params.find("/Matrix [ 2 0 0 2 5 5 ]"), std::string::npos) << d.params;
    }
  EXPECT_TRUE(inForm);
}

// Shadings of types 1 to 7 in gray, RGB, CMYK and a separation: one shading object each, of the
// type mutool reports, with the components the stream accepts (gray and RGB as CMYK).
TEST_F(PdfPatterns, ShadingsOfEveryTypeAsMutoolReportsThem) {
  const std::string rgbFn = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  const std::string grayFn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  const std::string cmykFn = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0] /N 1 >>";
  const std::string fn2 = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] /Length 7 >>";
  const std::string spot =
      "[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>]";
  const std::string tri = MeshData({{0, 0, 0, 0}, {0, 100, 0, 128}, {0, 50, 100, 255}});
  // Lattice vertices carry no flags.
  std::string lattice;
  for (const auto& v : std::vector<std::vector<int>>{{0, 0, 0}, {100, 0, 128}, {0, 100, 128}, {100, 100, 255}})
    lattice += std::string{static_cast<char>(v[0] >> 8), static_cast<char>(v[0] & 255), static_cast<char>(v[1] >> 8),
                           static_cast<char>(v[1] & 255), static_cast<char>(v[2])};
  // Patch data: flag, 12 (Coons) or 16 (tensor) points, four colours.
  auto patch = [](int points) {
    std::string out(1, '\0');
    for (int i = 0; i < points; ++i) {
      const int x = (i % 4) * 30, y = (i / 4) * 30;
      out += std::string{static_cast<char>(x >> 8), static_cast<char>(x & 255), static_cast<char>(y >> 8),
                         static_cast<char>(y & 255)};
    }
    out += std::string{'\0', '\x40', '\x80', '\xff'};
    return out;
  };
  const std::string meshEntries =
      "/BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 65535 0 65535 0 1] /ColorSpace /DeviceGray ";
  struct Case {
    std::string dict;
    std::string data;  // a stream when not empty
    int type, components;
  } cases[] = {
      {"/ShadingType 1 /ColorSpace /DeviceGray /Function " +
           Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }").substr(0),
       "", 1, 4},
      {"/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " + rgbFn, "", 2, 4},
      {"/ShadingType 2 /ColorSpace " + spot + " /Coords [0 0 100 0] /Function " + grayFn, "", 2, 1},
      {"/ShadingType 3 /ColorSpace /DeviceCMYK /Coords [50 50 0 50 50 40] /Extend [true true] /Function " + cmykFn, "",
       3, 4},
      {"/ShadingType 4 /BitsPerFlag 8 " + meshEntries, tri, 4, 4},
      {"/ShadingType 5 /VerticesPerRow 2 " + meshEntries, lattice, 5, 4},
      {"/ShadingType 6 /BitsPerFlag 8 " + meshEntries, patch(12), 6, 4},
      {"/ShadingType 7 /BitsPerFlag 8 " + meshEntries, patch(16), 7, 4},
  };
  (void)fn2;
  const std::map<std::string, int> mutoolTypes = {{"function", 1}, {"linear", 2}, {"radial", 3}, {"mesh4", 4},
                                                  {"mesh5", 5},    {"mesh6", 6},  {"mesh7", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    // Function-based shadings carry a calculator stream: written as object 6.
    std::vector<std::string> more;
    std::string dict = c.dict;
    if (c.type == 1) {
      dict = "/ShadingType 1 /ColorSpace /DeviceGray /Function 6 0 R";
      more = {"<< " + dict + " >>", Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }")};
    } else if (c.data.empty()) {
      more = {"<< " + dict + " >>"};
    } else {
      more = {Stream(dict, c.data)};
    }
    const std::string pdf = Page("sh" + std::to_string(c.type) + "-" + std::to_string(c.components) + ".pdf",
                                 "q 0 0 200 200 re W n /Sh sh Q", "/Shading << /Sh 5 0 R >>", more);
    rec->shadings.clear();
    Log log(env);
    Run(pdf);
    const std::string trace = Trace(pdf);
    if (trace.empty()) GTEST_SKIP() << "mutool missing";
    const std::string space = Attr(trace, "fill_shade", "colorspace"), kind = Attr(trace, "fill_shade", "type");
    ASSERT_FALSE(kind.empty()) << trace;
    ASSERT_EQ(rec->shadings.size(), 1u) << log.Text();
    const auto t = mutoolTypes.find(kind);
    if (t != mutoolTypes.end()) {
      EXPECT_EQ(rec->shadings[0].type, t->second) << kind;
    }
    EXPECT_EQ(rec->shadings[0].type, c.type);
    EXPECT_EQ(rec->shadings[0].components, c.components) << space;
    // mutool's colour space: a separation keeps its one colorant, the others end as CMYK.
    EXPECT_EQ(space.find("Separation") != std::string::npos || space.find("Gold") != std::string::npos,
              c.components == 1)
        << space;
    EXPECT_FALSE(rec->shadings[0].pattern);
  }
}

TEST_F(PdfPatterns, ShadingPatternsAreSentAsTheShadingColour) {
  const std::string pdf =
      Page("shpat.pdf", "/Pattern cs /P2 scn 100 100 50 50 re f", "/Pattern << /P2 5 0 R >>",
           {"<< /PatternType 2 /Matrix [1 0 0 1 100 100] /Shading << /ShadingType 3 /ColorSpace /DeviceGray "
            "/Coords [25 25 0 25 25 25] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"});
  Run(pdf);
  const std::string trace = Trace(pdf);
  if (trace.empty()) GTEST_SKIP() << "mutool missing";
  ASSERT_EQ(rec->shadings.size(), CountTag(trace, "fill_shade"));
  EXPECT_TRUE(rec->shadings[0].pattern);
  EXPECT_EQ(rec->shadings[0].type, 3);
  EXPECT_EQ(rec->shadings[0].components, 4);
  // The pattern's Matrix on the page: its space reaches the device as the page's space does.
  const double matrix[6] = {1, 0, 0, 1, 100, 100};
  double expected[6];
  ODL_ConcatMatrix(expected, matrix, rec->shadings[0].ctm);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(rec->shadings[0].device[i], expected[i], 1e-6) << i;
}

// Shadings the producer refuses or marks, by their messages.
TEST_F(PdfPatterns, BadShadings) {
  const std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  struct Case {
    std::string shading;
    const char* message;
    size_t drawn;
    bool cancelled;
  } cases[] = {
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [10 10 10 10] /Function " + fn + " >>",
       "-INVALIDSHADING- PDF file contains an invalid shading object. The shading is ignored. ", 0, false},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [10 10] /Function " + fn + " >>",
       "-SHADINGCOS2ZRMFAILED- An error occurred while parsing a PDF shading.", 0, false},
      {"<< /ShadingType 9 /ColorSpace /DeviceGray >>", "-SHADINGCOS2ZRMFAILED-", 0, false},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Background [0 0] /Function " + fn + " >>",
       "-SHADINGCOS2ZRMFAILED-", 0, false},
      // The colour state refuses shadings in Indexed spaces before the shading is built.
      {"<< /ShadingType 2 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /Coords [0 0 10 0] /Function " + fn +
           " >>",
       "-IDXSHAD- Trying to render a shading with an indexed color.", 0, true},
      {Stream("/ShadingType 4 /BitsPerFlag 8 /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] "
              "/ColorSpace /DeviceGray",
              MeshData({{0, 0, 0, 0}, {0, 9, 0, 1}, {0, 5, 9, 2}})),
       nullptr, 1, false},
      // Without a colour space the shading is ignored and the job goes on (the producer's later
      // jobs are not ended).
      {"<< /ShadingType 2 /Coords [0 0 10 0] /Function " + fn + " >>",
       "-COLORSPACECOS2ZRMFAILED- An error occurred while parsing the colorspace of a PDF shading.", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shading);
    const std::string pdf = Page("bad.pdf", "/Sh sh", "/Shading << /Sh 5 0 R >>", {c.shading});
    rec->shadings.clear();
    Log log(env);
    Run(pdf);
    EXPECT_EQ(rec->shadings.size(), c.drawn);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message)) << log.Text();
    }
    // A cancelled job ends without finishing its page; the others go on to the page's end.
    EXPECT_EQ(rec->Has("JobStructure ENDPAGE true"), !c.cancelled) << log.Text();
    EXPECT_FALSE(log.Has("-PDFRENDERABORT-")) << log.Text();
  }
  // The producer still converts the next file.
  rec->ops.clear();
  Run(Page("good.pdf", "0 0 10 10 re f", "", {}));
  EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true"));
}

// A shading pattern whose shading has no colour space is ignored with its message like a shading
// drawn with sh: the page and the producer's next file go on.
TEST_F(PdfPatterns, AShadingPatternWithoutColourSpaceIsIgnored) {
  const std::string pdf =
      Page("nocspattern.pdf", "/Pattern cs /P2 scn 0 0 100 100 re f", "/Pattern << /P2 5 0 R >>",
           {"<< /PatternType 2 /Shading << /ShadingType 2 /Coords [0 0 100 0] /Function << /FunctionType 2 "
            "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(rec->shadings.empty());
  EXPECT_TRUE(log.Has("-SHADINGCOS2ZRMFAILED- An error occurred while parsing a PDF shading.")) << log.Text();
  EXPECT_FALSE(log.Has("-PDFRENDERABORT-")) << log.Text();
  EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true")) << log.Text();
  Run(Page("good.pdf", "0 0 10 10 re f", "", {}));
  EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true"));
}

// A CalGray, CalRGB or Lab space that gives no colour model (here a WhitePoint of two numbers)
// is damaged input wherever it paints: the element is left out with its message, the rest of the
// page is drawn and the producer converts the next file.
TEST_F(PdfPatterns, ElementsInAnInvalidCalibratedSpaceAreLeftOut) {
  const std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>";
  const std::string calRGB = "[/CalRGB << /WhitePoint [0 1] >>]", calGray = "[/CalGray << /WhitePoint [0 1] >>]",
                    lab = "[/Lab << /WhitePoint [0 1] >>]";
  struct Case {
    const char* what;
    std::string content, resources;
    std::vector<std::string> objects;
    const char* message;
  } cases[] = {
      {"fill",
       "/CS0 cs 0.5 0.5 0.5 sc 0 0 10 10 re f",
       "/ColorSpace << /CS0 " + calRGB + " >>",
       {},
       "-COLORSPACECOS2ZRMFAILED- ColorSpace_TCal::ColorSpace_TCal() encountered an invalid PDF colorspace."},
      {"stroke",
       "/CS0 CS 0.5 SC 0 0 10 10 re S",
       "/ColorSpace << /CS0 " + calGray + " >>",
       {},
       "-COLORSPACECOS2ZRMFAILED- ColorSpace_TCal::ColorSpace_TCal() encountered an invalid PDF colorspace."},
      {"Lab fill",
       "/CS0 cs 50 0 0 sc 0 0 10 10 re f",
       "/ColorSpace << /CS0 " + lab + " >>",
       {},
       "-COLORSPACECOS2ZRMFAILED- ColorSpace_TLab::ColorSpace_TLab() encountered an invalid PDF colorspace."},
      {"indexed base",
       "/CS0 cs 0 sc 0 0 10 10 re f",
       "/ColorSpace << /CS0 [/Indexed " + calRGB + " 0 <000000>] >>",
       {},
       "-COLORSPACECOS2ZRMFAILED- ColorSpace_TCal"},
      {"image",
       "q 10 0 0 10 0 0 cm /Im Do Q",
       "/XObject << /Im 5 0 R >>",
       {Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " + lab,
               std::string("\x80\x80\x80", 3))},
       "-COLORSPACECOS2ZRMFAILED- ColorSpace_TLab::ColorSpace_TLab() encountered an invalid PDF colorspace."},
      {"shading",
       "/Sh sh",
       "/Shading << /Sh 5 0 R >>",
       {"<< /ShadingType 2 /ColorSpace " + calRGB + " /Coords [0 0 10 0] /Function " + fn + " >>"},
       "-COLORSPACECOS2ZRMFAILED- ColorSpace_TCal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // After the damaged element, a fill the page still draws.
    const std::string pdf = Page("badspace.pdf", c.content + " 0 0 0 0.75 k 20 20 10 10 re f", c.resources, c.objects);
    rec->ops.clear();
    rec->shadings.clear();
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
    EXPECT_TRUE(rec->Has("SetColor 1 4:75")) << log.Text();
    EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true")) << log.Text();
    EXPECT_FALSE(rec->Has("ObjectImage 4"));
    EXPECT_TRUE(rec->shadings.empty());
    EXPECT_FALSE(log.Has("-PDFRENDERABORT-")) << log.Text();
    // The producer still converts the next file.
    rec->ops.clear();
    Run(Page("good.pdf", "0 0 0 0.75 k 0 0 10 10 re f", "", {}));
    EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true"));
    EXPECT_TRUE(rec->Has("SetColor 1 4:75"));
  }
}

TEST_F(PdfPatterns, PatchMeshesOfSomeCreatorsAreMarked) {
  std::string patch(1, '\0');
  for (int i = 0; i < 12; ++i)
    patch += std::string{'\0', static_cast<char>((i % 4) * 30), '\0', static_cast<char>((i / 4) * 30)};
  patch += std::string{'\0', '\x40', '\x80', '\xff'};
  const std::string mesh = Stream(
      "/ShadingType 6 /BitsPerFlag 8 /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 65535 0 65535 0 1] "
      "/ColorSpace /DeviceGray",
      patch);
  for (const auto& [creator, marked] : std::vector<std::pair<std::string, bool>>{
           {"Adobe Illustrator 25.0", true}, {"Illustrator", true}, {"Made with Adobe Illustrator", false}}) {
    const std::string pdf = Page("creator.pdf", "/Sh sh", "/Shading << /Sh 5 0 R >>",
                                 {mesh, "<< /Creator (" + creator + ") >>"}, "", "/Info 6 0 R");
    rec->shadings.clear();
    Log log(env);
    Run(pdf);
    ASSERT_EQ(rec->shadings.size(), 1u) << creator;
    EXPECT_EQ(rec->shadings[0].noClip, marked) << creator;
    EXPECT_EQ(log.Has("-SHADINGCLIP- Shading object is detected. Rendering may be wrong.  "), marked) << creator;
  }
}

// Transfer functions work on the additive complement of each component; components without a
// function pass unchanged.
TEST(PdfShadingTransfer, FunctionsOnTheComplement) {
  const double domain[2] = {0, 1}, c0[1] = {0}, c1[1] = {1};
  ZRMExponentialFunction square(2, 1, domain, c0, c1);
  ZRMFunction* functions[2] = {&square, nullptr};
  ZRMTRransformer t(functions, 2);
  EXPECT_EQ(t.GetInputDimension(), 2);
  EXPECT_EQ(t.GetOutputDimension(), 2);
  for (double v : {0.0, 0.25, 0.5, 1.0}) {
    const double in[2] = {v, v};
    double out[2] = {-1, -1};
    t.Transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 1 - (1 - v) * (1 - v)) << v;
    EXPECT_DOUBLE_EQ(out[1], v) << v;
  }
  EXPECT_DOUBLE_EQ(t.GetInputRanges()[1], 1);
  EXPECT_DOUBLE_EQ(t.GetOutputRanges()[2], 0);
  // The same ranges under the transfer code's names.
  EXPECT_EQ(t.InputRanges(), t.GetInputRanges());
  EXPECT_EQ(t.OutputRanges(), t.GetOutputRanges());
}

// With screening on, the transfer functions in force reach axial shadings (converted) and meshes
// (handed to the shading pipe): the page goes through to its end.
TEST_F(PdfPatterns, TransferFunctionsWithScreening) {
  SetInt("SCREEN", 1);
  const std::string pdf =
      Page("transfer.pdf", "/GS gs q 0 0 100 100 re W n /A sh Q q 0 100 100 100 re W n /M sh Q",
           "/ExtGState << /GS << /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> "
           "/Shading << /A 5 0 R /M 6 0 R >>",
           {"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] "
            "/C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >> >>",
            Stream("/ShadingType 4 /BitsPerFlag 8 /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 65535 0 65535 "
                   "0 1] /ColorSpace /DeviceGray",
                   MeshData({{0, 0, 100, 0}, {0, 100, 100, 128}, {0, 50, 200, 255}}))});
  Log log(env);
  Run(pdf);
  EXPECT_FALSE(log.Has("IMPOSSIBLETR"));
  EXPECT_FALSE(log.Has("PDFRENDERABORT")) << log.Text();
  EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true")) << log.Text();
}

// A pattern whose cell paints with the pattern itself: the nesting ends at the library's limit of
// one stream's nested contents, and the job ends with the library's error.
TEST_F(PdfPatterns, PatternPaintingWithItself) {
  const std::string pdf =
      Page("self.pdf", "/Pattern cs /P1 scn 0 0 50 50 re f", "/Pattern << /P1 5 0 R >>",
           {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                   "/Resources << /Pattern << /P1 5 0 R >> >>",
                   "/Pattern cs /P1 scn 0 0 5 5 re f")});
  Log log(env);
  Run(pdf);
  EXPECT_LE(rec->defs.size(), static_cast<size_t>(kPDEMaxSameContentNesting + 1));
  EXPECT_TRUE(log.Has("-ACROERR2- Objects are nested too deeply")) << log.Text();
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
}

// The parameters of a pattern's procedure (its Matrix and BBox arrays) are freed with their
// dictionary: once the first run has made what the producer keeps, another run of a page of two
// patterns leaves no object block behind (the objects' zone is out of the leak sanitizer's sight,
// so its blocks are counted).
TEST_F(PdfPatterns, PatternParametersAreFreedWithTheirDictionary) {
  const std::string pdf = Page("params.pdf", "/Pattern cs /P1 scn 0 0 10 10 re f /P2 scn 20 0 10 10 re f",
                               "/Pattern << /P1 5 0 R /P2 6 0 R >>",
                               {Stream(kTile, "0 0 5 5 re f"), Stream(kTile, "1 0 0 rg 0 0 5 5 re f")});
  Run(pdf);
  ASSERT_EQ(rec->Seq("def odlduopattern"), 2u);
  const int64_t before = VURO_LiveBlocks();
  for (int i = 0; i < 3; ++i) Run(pdf);
  EXPECT_EQ(rec->Seq("def odlduopattern"), 8u);
  EXPECT_EQ(VURO_LiveBlocks(), before);
}

// A pattern painted from uncoloured content (the glyph of a Type 3 font that sets its width with
// d1) is not selected: no procedure, no procedure colour.
TEST_F(PdfPatterns, PatternsInUncolouredGlyphsSendNothing) {
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /g 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /g] >> /FirstChar 65 /LastChar 65 "
      "/Widths [800] /Resources << /Pattern << /P1 7 0 R >> >> >>";
  const std::string pdf = Page("t3pattern.pdf", "BT /T3 24 Tf 20 100 Td (AA) Tj ET", "/Font << /T3 5 0 R >>",
                               {font, Stream("", "800 0 0 0 750 750 d1 /Pattern cs /P1 scn 0 0 750 750 re f"),
                                Stream(kTile, "1 0 0 rg 0 0 5 5 re f")});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(rec->defs.empty());
  EXPECT_EQ(rec->Seq("proc odlduopattern"), 0u);
  EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true")) << log.Text();
}

// Shadings in an Indexed space never reach the shading handler: sh is refused by the colour
// state (IDXSHAD, in BadShadings) and a shading pattern by the base space it is laid out in; the
// job is cancelled and nothing of the pattern is kept.
TEST_F(PdfPatterns, IndexedShadingPatternCancelsTheJob) {
  const std::string pdf =
      Page("idxpattern.pdf", "/Pattern cs /P2 scn 0 0 100 100 re f", "/Pattern << /P2 5 0 R >>",
           {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] "
            "/Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(rec->shadings.empty());
  EXPECT_TRUE(log.Has("-DARAROZE:COLALT- Unsupported alternative colorspace Indexed")) << log.Text();
  EXPECT_FALSE(log.Has("SHADINGCSNOTSUPP"));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-")) << log.Text();
}

// RGB shadings are converted with the convertor's value flag off, and the flag is on again when
// the shading is sent.
TEST_F(PdfPatterns, RgbShadingsConvertWithTheValueFlagOff) {
  const std::string pdf =
      Page("rgbsh.pdf", "/Sh sh 1 0 0 rg 0 0 10 10 re f", "/Shading << /Sh 5 0 R >>",
           {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
            "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"});
  std::vector<int32_t> flags;
  rec->onShading = [&] {
    if (producer->ColorConvertor()) flags.push_back(producer->ColorConvertor()->GetValueFlag());
  };
  Run(pdf);
  ASSERT_EQ(rec->shadings.size(), 1u);
  EXPECT_EQ(rec->shadings[0].components, 4);
  EXPECT_EQ(flags, std::vector<int32_t>{1});
  // The shading's first colour, red, as the fill colour red after it: the same conversion.
  std::string fill;
  for (const std::string& op : recorder->ops)
    if (op.rfind("SetColor 1 ", 0) == 0) fill = op;
  ASSERT_EQ(rec->shadings[0].first.size(), 4u);
  double want[4] = {-1, -1, -1, -1};
  ASSERT_EQ(std::sscanf(fill.c_str(), "SetColor 1 1:%lf 2:%lf 3:%lf 4:%lf", &want[0], &want[1], &want[2], &want[3]), 4)
      << fill;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rec->shadings[0].first[size_t(i)] * 100, want[i], 0.5) << i;
}

// With screening on, a pattern's procedure opens after the screens the page's halftone received
// were given back, so none is held across the procedure; the page's next fill is screened anew.
TEST_F(PdfPatterns, ScreensAreFlushedAroundAPatternProcedure) {
  SetInt("SCREEN", 1);
  const std::string pdf = Page(
      "screens.pdf", "/GS gs 0 0 0 1 k 0 0 10 10 re f /Pattern cs /P1 scn 20 0 10 10 re f 0 0 0 1 k 40 0 10 10 re f",
      "/ExtGState << /GS << /HT << /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >> >> >> "
      "/Pattern << /P1 5 0 R >>",
      {Stream(kTile, "0 0 5 5 re f")});
  Log log(env);
  Run(pdf);
  ASSERT_FALSE(rec->seq.empty());
  ASSERT_EQ(rec->seq.front(), "def odlduopattern") << testing::PrintToString(rec->seq);
  // Every screen received before the procedure opened was given back before it opened.
  size_t before = 0, flushedBefore = 0;
  for (const std::string& e : rec->screenSeq) {
    before += e == "screen0";
    flushedBefore += e == "flush0";
  }
  EXPECT_GE(before, 1u) << testing::PrintToString(rec->screenSeq);
  EXPECT_EQ(flushedBefore, before) << testing::PrintToString(rec->screenSeq);
  // The fill after the pattern is screened again (its colours are set up anew).
  const size_t after = rec->seq.size() - 1;  // before the closing flush of the procedure
  bool again = false;
  for (const std::string& e : rec->screenSeq)
    again = again || (e.rfind("screen", 0) == 0 && std::stoul(e.substr(6)) >= 3 && std::stoul(e.substr(6)) <= after);
  EXPECT_TRUE(again) << testing::PrintToString(rec->screenSeq);
  EXPECT_TRUE(rec->Has("JobStructure ENDPAGE true")) << log.Text();
}

// The transfer functions of a mesh shading reach the shading pipe only with screening on: there
// the pipe expands the mesh itself; with SCREEN 0 no transfer function is looked at and the pipe
// (which rasterises only on request here) passes the shading on, as it does with screening on and
// no transfer function in force.
TEST_F(PdfPatterns, MeshTransferFunctionsReachTheShadingPipeOnlyWithScreening) {
  auto pdfWith = [&](const std::string& gs) {
    return Page(
        "meshtr.pdf", gs + "q 0 0 100 200 re W n /M sh Q",
        "/ExtGState << /GS << /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> "
        "/Shading << /M 5 0 R >>",
        {Stream("/ShadingType 4 /BitsPerFlag 8 /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 65535 0 65535 "
                "0 1 0 1 0 1 0 1] /ColorSpace /DeviceCMYK",
                MeshData({{0, 0, 100, 0, 0, 0, 0}, {0, 100, 100, 0, 0, 0, 128}, {0, 50, 200, 0, 0, 0, 255}}))});
  };
  struct Case {
    int32_t screen;
    std::string gs;
    size_t passed;  // shading objects passed on by the pipe
  } cases[] = {{0, "/GS gs ", 1}, {1, "/GS gs ", 0}, {1, "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen) + " " + c.gs);
    SetInt("SCREEN", c.screen);
    const std::string pdf = pdfWith(c.gs);
    ODL_TPipeShading* pipe = ODL_NewPipeShading(ODL_ContextAddRef(env));
    const int32_t off = 0;
    pipe->Option("ALWAYSRASTERIZING", &off, ODL_TYPE_BOOLEAN);
    pipe->Link(ODL_ConsumerAddRef(recorder));
    rec->shadings.clear();
    recorder->ops.clear();
    Log log(env);
    producer->SetOption("INFILE", pdf.c_str(), ODL_TYPE_TEXT2);
    producer->Run(ODL_ConsumerAddRef(pipe));
    pipe->Link(nullptr);
    ODL_ConsumerRelease(pipe);
    EXPECT_TRUE(recorder->Has("JobStructure ENDPAGE true")) << log.Text();
    EXPECT_FALSE(log.Has("IMPOSSIBLETR"));
    // Passed on as one shading object without transfer functions, expanded by the pipe with them.
    EXPECT_EQ(rec->shadings.size(), c.passed);
  }
}
