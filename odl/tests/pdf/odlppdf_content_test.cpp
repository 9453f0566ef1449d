// The content walker against MuPDF: pages written at test time (paths of every segment kind,
// fills, even-odd fills, strokes, clips, q/Q, marked content, a form used twice) run through the
// producer into a consumer that notes each fill, stroke and clip with its points in page space,
// and `mutool trace` of the same file must give the same events in the same order with the
// same points and colours; the matrix cache, small scales and unknown operators on their own.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_test_support.h"

using namespace pdftest;

namespace {

struct PathEvent {
  std::string kind;  // fill, eofill, stroke, clip, eoclip
  std::vector<double> points;
  std::string colour;
};

// Notes the paths a run sends, their points through the consumer's CTM.
class PathRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  std::vector<PathEvent> events;
  std::string colour;
  size_t xfrms = 0, pops = 0;

  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    colour = OpColour(colorants, values);
    Recorder::SetColor(number, colorants, values);
  }
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    open_ = PathEvent{};
    Recorder::ObjectLineart(id, x, y, hints);
    return ODL_TBase::ObjectLineart(id, x, y, hints);  // taken, unlike the null consumer
  }
  // Points in page space: through the CTM, then back through the page's own CTM.
  // Inside a procedure's definition, points are kept in device space and made page points when
  // the procedure is executed.
  void Point(double x, double y) {
    const double* m = GetMatrix();
    double d[2] = {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    if (defining_.empty()) ToPage(d);
    open_.points.push_back(d[0]);
    open_.points.push_back(d[1]);
  }
  static void Apply(const double m[6], double p[2]) {
    const double x = p[0], y = p[1];
    p[0] = m[0] * x + m[2] * y + m[4];
    p[1] = m[1] * x + m[3] * y + m[5];
  }
  static void Invert(const double m[6], double out[6]) {
    const double det = m[0] * m[3] - m[1] * m[2];
    out[0] = m[3] / det;
    out[1] = -m[1] / det;
    out[2] = -m[2] / det;
    out[3] = m[0] / det;
    out[4] = -(m[4] * out[0] + m[5] * out[2]);
    out[5] = -(m[4] * out[1] + m[5] * out[3]);
  }
  void ToPage(double p[2]) const {
    double inv[6];
    Invert(page_, inv);
    Apply(inv, p);
  }
  void Keep(const PathEvent& e) {
    if (defining_.empty())
      events.push_back(e);
    else
      procs_[defining_.back()].body.push_back(e);
  }

  // Procedures as a consumer executes them: the body under the form's Matrix and the CTM of the
  // execution, clipped to the form's box.
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    const uint32_t id = Recorder::GblDefProc(kind, params, body);
    Proc& p = procs_[id];
    p = Proc{};
    std::copy(GetMatrix(), GetMatrix() + 6, p.ctm);
    auto numbers = [&](const char* key, double* out, int n) {
      void* v = nullptr;
      int32_t k = 0;
      if (!params || VURO_DiGetStringKey(params, &v, &k, key) != 0 || !v) return false;
      for (int i = 0; i < n; ++i) {
        void* item = nullptr;
        int32_t ik = 0;
        if (VURO_ArGetAt(static_cast<VURO_Object*>(v), &item, &ik, i) != 0 || !item) return false;
        out[i] = *static_cast<double*>(item);
      }
      return true;
    };
    p.hasBox = numbers("BBox", p.box, 4);
    numbers("Matrix", p.matrix, 6);
    defining_.push_back(id);
    ++definitions;
    return id;
  }
  void EndGblDefProc(uint32_t id) override {
    if (!defining_.empty()) defining_.pop_back();
    Recorder::EndGblDefProc(id);
  }
  void ExecProc(uint32_t id, VURO_Object* params) override {
    ++executions;
    const Proc p = procs_[id];
    const double* ctm = GetMatrix();
    auto place = [&](double q[2], bool fromDevice) {
      if (fromDevice) {
        double inv[6];
        Invert(p.ctm, inv);
        Apply(inv, q);
      }
      Apply(p.matrix, q);
      Apply(ctm, q);
      if (defining_.empty()) ToPage(q);
    };
    if (p.hasBox) {
      PathEvent clip;
      clip.kind = "clip";
      const double corners[4][2] = {
          {p.box[0], p.box[1]}, {p.box[2], p.box[1]}, {p.box[2], p.box[3]}, {p.box[0], p.box[3]}};
      for (const auto& c : corners) {
        double q[2] = {c[0], c[1]};
        place(q, false);
        clip.points.push_back(q[0]);
        clip.points.push_back(q[1]);
      }
      Keep(clip);
    }
    for (PathEvent e : p.body) {
      for (size_t i = 0; i + 1 < e.points.size(); i += 2) {
        double q[2] = {e.points[i], e.points[i + 1]};
        place(q, true);
        e.points[i] = q[0];
        e.points[i + 1] = q[1];
      }
      Keep(e);
    }
    Recorder::ExecProc(id, params);
  }
  void FlushProc(uint32_t id) override {
    ++flushes;
    Recorder::FlushProc(id);
  }
  size_t definitions = 0, executions = 0, flushes = 0;
  void Moveto(double x, double y) override {
    Point(x, y);
    Recorder::Moveto(x, y);
  }
  void Lineto(double x, double y) override {
    Point(x, y);
    Recorder::Lineto(x, y);
  }
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Point(x1, y1);
    Point(x2, y2);
    Point(x3, y3);
    Recorder::Curveto(x1, y1, x2, y2, x3, y3);
  }
  void Render(int32_t mode) override {
    if (mode != ODL_NO_RENDER) {
      open_.kind = mode == ODL_EO_FILL ? "eofill" : mode == ODL_NZW_FILL ? "fill" : "stroke";
      open_.colour = colour;
      Keep(open_);
    }
    Recorder::Render(mode);
  }
  void NZWClip() override {
    open_.kind = "clip";
    Keep(open_);
    Recorder::NZWClip();
  }
  void EOClip() override {
    open_.kind = "eoclip";
    Keep(open_);
    Recorder::EOClip();
  }
  int32_t PopClip() override {
    ++pops;
    return Recorder::PopClip();
  }
  void Xfrm(const double m[6]) override {
    ++xfrms;
    Recorder::Xfrm(m);
    if (!pageSet_) std::copy(GetMatrix(), GetMatrix() + 6, page_);
    pageSet_ = true;
  }

 private:
  struct Proc {
    double ctm[6] = {1, 0, 0, 1, 0, 0}, matrix[6] = {1, 0, 0, 1, 0, 0}, box[4] = {};
    bool hasBox = false;
    std::vector<PathEvent> body;
  };
  std::map<uint32_t, Proc> procs_;
  std::vector<uint32_t> defining_;
  PathEvent open_;
  double page_[6] = {1, 0, 0, 1, 0, 0};  // the CTM after the page's placement
  bool pageSet_ = false;
};

// Colorant lists "i:v ..." equal with tints within 0.5 percent.
void ExpectSameColour(const std::string& a, const std::string& b, size_t at) {
  std::istringstream sa(a), sb(b);
  std::string ta, tb;
  while (true) {
    const bool ha = static_cast<bool>(sa >> ta), hb = static_cast<bool>(sb >> tb);
    ASSERT_EQ(ha, hb) << a << " / " << b << " at " << at;
    if (!ha) return;
    ASSERT_EQ(ta.substr(0, ta.find(':')), tb.substr(0, tb.find(':'))) << a << " / " << b << " at " << at;
    EXPECT_NEAR(std::stod(ta.substr(ta.find(':') + 1)), std::stod(tb.substr(tb.find(':') + 1)), 0.5)
        << a << " / " << b << " at " << at;
  }
}

// The events of `mutool trace`, points in PDF page space (mutool's device space flipped).
std::vector<PathEvent> MutoolEvents(const std::string& pdf) {
  std::vector<PathEvent> out;
  const std::string xml = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  double height = 0;
  std::vector<double> m;
  PathEvent* open = nullptr;
  auto attr = [](const std::string& tag, const char* key) {
    const std::string k = std::string(" ") + key + "=\"";
    const size_t at = tag.find(k);
    if (at == std::string::npos) return std::string();
    const size_t end = tag.find('"', at + k.size());
    return tag.substr(at + k.size(), end - at - k.size());
  };
  auto nums = [](const std::string& s) {
    std::vector<double> v;
    const char* p = s.c_str();
    char* end;
    for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
      v.push_back(x);
      p = end;
    }
    return v;
  };
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string::npos) {
    const size_t end = xml.find('>', pos);
    const std::string tag = xml.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    const std::string name = tag.substr(0, tag.find_first_of(" />"));
    if (name == "page") {
      const std::vector<double> box = nums(attr(tag, "mediabox"));
      if (box.size() == 4) height = box[3] - box[1];
    } else if (name == "fill_path" || name == "stroke_path" || name == "clip_path") {
      PathEvent e;
      const std::string winding = attr(tag, "winding");
      if (name == "fill_path") e.kind = winding == "eofill" ? "eofill" : "fill";
      if (name == "stroke_path") e.kind = "stroke";
      if (name == "clip_path") e.kind = winding == "eofill" ? "eoclip" : "clip";
      const std::vector<double> c = nums(attr(tag, "color"));
      const std::string space = attr(tag, "colorspace");
      auto pct = [](double v) { return OpNumber(std::round(v * 1e6) / 1e4); };
      if (space == "DeviceGray" && c.size() == 1) e.colour = "4:" + pct(1 - c[0]);
      if (space == "DeviceCMYK" && c.size() == 4)
        e.colour = "1:" + pct(c[0]) + " 2:" + pct(c[1]) + " 3:" + pct(c[2]) + " 4:" + pct(c[3]);
      m = nums(attr(tag, "transform"));
      out.push_back(e);
      open = &out.back();
    } else if (name == "/fill_path" || name == "/stroke_path" || name == "/clip_path") {
      open = nullptr;
    } else if (open && m.size() == 6 && (name == "moveto" || name == "lineto" || name == "curveto")) {
      std::vector<const char*> keys = {"x", "y"};
      if (name == "curveto") keys = {"x1", "y1", "x2", "y2", "x3", "y3"};
      for (size_t i = 0; i < keys.size(); i += 2) {
        const double x = std::strtod(attr(tag, keys[i]).c_str(), nullptr);
        const double y = std::strtod(attr(tag, keys[i + 1]).c_str(), nullptr);
        open->points.push_back(m[0] * x + m[2] * y + m[4]);
        open->points.push_back(height - (m[1] * x + m[3] * y + m[5]));
      }
    }
  }
  return out;
}

class PdfContent : public PdfProducerTest {
 protected:
  void SetUp() override {
    PdfProducerTest::SetUp();
    ODL_ConsumerRelease(recorder);
    paths = new PathRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(paths);
    recorder = paths;
  }
  PathRecorder* paths = nullptr;
};

// A page of one content stream and its resources (objects 5 on are `more`).
std::string ContentPdf(const std::string& name, const std::string& content, const std::string& resources,
                       const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << " + resources + " >> >>",
      Stream("", content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return WritePdf(name, objects);
}

void ExpectSameEvents(const std::vector<PathEvent>& ours, const std::vector<PathEvent>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].kind, theirs[i].kind) << i;
    if (!theirs[i].colour.empty() && ours[i].kind.find("clip") == std::string::npos) {
      ExpectSameColour(ours[i].colour, theirs[i].colour, i);
    }
    ASSERT_EQ(ours[i].points.size(), theirs[i].points.size()) << i;
    for (size_t k = 0; k < ours[i].points.size(); ++k) EXPECT_NEAR(ours[i].points[k], theirs[i].points[k], 0.01) << i;
  }
}

}  // namespace

TEST_F(PdfContent, PathsClipsAndFormsComeAsMuPDFTracesThem) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 30] /Matrix [1 0 0 1 5 5]",
                                  "0 0 1 0 k 0 0 50 50 re f 1 0 0 1 10 0 cm 0 0 m 20 25 l S");
  const std::string pdf = ContentPdf(
      "paths.pdf",
      "0.5 g 10 10 100 50 re f\n"
      "q 2 0 0 2 20 20 cm 0 0 1 0.2 K 3 w 1 J 0 0 m 30 5 l 30 20 40 30 50 10 c 60 5 70 25 v 80 40 90 0 y S Q\n"
      "q 150 10 100 100 re W n 0 0 0 1 k 140 0 m 260 120 l 260 0 l h f*\n"
      "/Fm1 Do 1 0 0 1 60 60 cm /Fm1 Do Q\n"
      "/OC /L1 BDC 0.2 g 5 150 20 20 re B EMC\n"
      "q 200 140 m 280 140 l 240 190 l h W* n 0.8 g 190 130 100 70 re f Q\n",
      "/XObject << /Fm1 5 0 R >>", {form});
  Run(pdf);
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
  EXPECT_EQ(paths->State().clipDepth, 0);  // every clip level ended with the page
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
}

TEST_F(PdfContent, MatricesAreSentOnlyWhenTheyChange) {
  // Three paths under one matrix, one without, one too small to render, one after it.
  const std::string pdf = ContentPdf("matrix.pdf",
                                     "q 2 0 0 2 0 0 cm 0 0 5 5 re f 5 5 5 5 re f 10 10 5 5 re f Q\n"
                                     "0 0 5 5 re f\n"
                                     "q 0.00000001 0 0 0.00000001 0 0 cm 0 0 5 5 re f Q 20 20 5 5 re f\n"
                                     "1 0 0 1 0 0 cm 0 0 1 1 re f",
                                     "");
  Log log(env);
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 6u);
  // One Xfrm for the run of three under the same matrix, none for the element of the identity.
  size_t doubled = 0, identity = 0;
  for (const auto& m : paths->matrices) {
    doubled += m == std::vector<double>{2, 0, 0, 2, 0, 0};
    identity += m == std::vector<double>{1, 0, 0, 1, 0, 0};
  }
  EXPECT_EQ(doubled, 1u);
  EXPECT_LE(identity, 1u);  // the page's placement only
  EXPECT_TRUE(log.Has("SMALLSCALE"));
  EXPECT_NEAR(paths->events[4].points[0], 20, 1e-6);  // the path after the small one
}

TEST_F(PdfContent, UnknownOperatorsAreReportedAndTheWalkGoesOn) {
  const std::string pdf = ContentPdf("unknown.pdf", "0 0 5 5 re f 1 2 zz 10 10 5 5 re f", "");
  Log log(env);
  Run(pdf);
  EXPECT_EQ(paths->events.size(), 2u);
  EXPECT_TRUE(log.Has("Unknown operator <zz> encountered and ignored."));
}

TEST_F(PdfContent, ClipsArePoppedToTheCommonPrefix) {
  const std::string pdf = ContentPdf("clips.pdf",
                                     "q 0 0 100 100 re W n q 10 10 50 50 re W n 0 0 5 5 re f Q 1 1 5 5 re f Q "
                                     "2 2 5 5 re f",
                                     "");
  Run(pdf);
  std::vector<std::string> kinds;
  for (const auto& e : paths->events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"clip", "clip", "fill", "fill", "fill"}));
  EXPECT_EQ(paths->pops, 2u);
}

TEST_F(PdfContent, OneSpaceDefinesItsColorantsOnceAndUnchangedColoursAreNotSent) {
  const std::string pdf = ContentPdf("cmyk.pdf",
                                     "0.1 0.2 0.3 0.4 k 0 0 5 5 re f 0.1 0.2 0.3 0.4 k 5 5 5 5 re f "
                                     "0.5 0 0 0 k 10 10 5 5 re f 0.25 g 0 0 1 1 re f",
                                     "");
  Run(pdf);
  EXPECT_EQ(paths->Count("DefColorant 1 process Cyan"), 1u);
  EXPECT_EQ(paths->Count("DefColorant 4 process Black"), 2u);  // for the CMYK space, then the grey one
  const std::vector<std::string> colours = paths->Only({"SetColor"});
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours[1], "SetColor 1 1:50 2:0 3:0 4:0");
  EXPECT_EQ(colours[2], "SetColor 1 4:75");
}

TEST_F(PdfContent, AFormWithoutColourPaintsWithTheColourOfItsUse) {
  // The form sets no colour: its stroke and fill take the page's, also after a q/Q inside it.
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "q 0 0 m 10 10 l S Q 0 0 5 5 re f");
  const std::string pdf =
      ContentPdf("inherit.pdf", "0 1 0 0 K 0 0 0 1 k /F Do 0.5 g /F Do", "/XObject << /F 5 0 R >>", {form});
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 6u);  // the box clip, a stroke and a fill, twice
  EXPECT_EQ(paths->events[1].kind, "stroke");
  EXPECT_EQ(paths->events[1].colour, "1:0 2:100 3:0 4:0");
  EXPECT_EQ(paths->events[2].colour, "1:0 2:0 3:0 4:100");
  EXPECT_EQ(paths->events[4].colour, "1:0 2:100 3:0 4:0");
  EXPECT_EQ(paths->events[5].colour, "4:50");
  // Drawn with what surrounds it, the form is defined, executed and flushed at each use.
  EXPECT_EQ(paths->definitions, 2u);
  EXPECT_EQ(paths->executions, 2u);
  EXPECT_EQ(paths->flushes, 2u);
}

TEST_F(PdfContent, AFormOfItsOwnStateIsDefinedOnceAndExecutedAtEachUse) {
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [2 0 0 2 0 0]", "0 0 0 1 k 0 0 10 10 re f");
  const std::string pdf = ContentPdf("reuse.pdf", "/F Do 1 0 0 1 50 50 cm /F Do 0 1 -1 0 150 0 cm /F Do",
                                     "/XObject << /F 5 0 R >>", {form});
  Run(pdf);
  EXPECT_EQ(paths->definitions, 1u);
  EXPECT_EQ(paths->executions, 3u);
  EXPECT_EQ(paths->flushes, 1u);  // when the page ends
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
}

TEST_F(PdfContent, AFormThatDrawsItselfIsSkippedAndThePageGoesOn) {
  const std::string form = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /F 5 0 R >> >>", "0 0 5 5 re f /F Do");
  const std::string pdf =
      ContentPdf("self.pdf", "0 0 5 5 re f /F Do 10 10 5 5 re f", "/XObject << /F 5 0 R >>", {form});
  Log log(env);
  Run(pdf);
  size_t fills = 0;
  for (const auto& e : paths->events) fills += e.kind == "fill";
  EXPECT_GE(fills, 2u);  // the page's own fills
  EXPECT_EQ(paths->State().clipDepth, 0);
}

TEST_F(PdfContent, FormsNestedBeyondTheLimitLeaveThePageDrawn) {
  // 70 forms each drawing the next: deeper than the library reads forms.
  std::vector<std::string> forms;
  for (int i = 0; i < 70; ++i)
    forms.push_back(
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]" +
                   (i < 69 ? " /Resources << /XObject << /F " + std::to_string(6 + i) + " 0 R >> >>" : std::string()),
               std::string("0 0 1 1 re f") + (i < 69 ? " /F Do" : "")));
  const std::string pdf = ContentPdf("deep.pdf", "0 0 5 5 re f /F Do 10 10 5 5 re f", "/XObject << /F 5 0 R >>", forms);
  Log log(env);
  Run(pdf);
  size_t fills = 0;
  for (const auto& e : paths->events) fills += e.kind == "fill";
  EXPECT_GE(fills, 3u);  // the page's two and the outer forms'
  EXPECT_TRUE(log.Has("FORMDEPTH"));
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
}

TEST_F(PdfContent, AGhostscriptPageComesAsMuPDFTracesIt) {
  if (Shell("command -v mutool").empty() || Shell("command -v gs").empty()) GTEST_SKIP() << "mutool or gs missing";
  const std::string pdf = GhostscriptPdf("gs.pdf",
                                         "<< /PageSize [300 200] >> setpagedevice\n"
                                         "0.3 setgray 10 10 moveto 100 10 lineto 60 90 lineto closepath fill\n"
                                         "0 0.5 1 0 setcmykcolor 4 setlinewidth 1 setlinejoin\n"
                                         "20 120 moveto 60 180 120 100 160 170 curveto stroke\n"
                                         "gsave 150 20 moveto 280 20 lineto 215 150 lineto closepath clip newpath\n"
                                         "0 0 0 1 setcmykcolor 140 0 150 160 rectfill grestore\n"
                                         "gsave 200 100 50 0 360 arc 200 100 25 0 360 arc eoclip newpath\n"
                                         "0.6 setgray 140 40 120 120 rectfill grestore showpage\n");
  ASSERT_FALSE(pdf.empty());
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_GE(theirs.size(), 6u);  // two fills, a stroke, two clips and their fills
  ExpectSameEvents(paths->events, theirs);
  EXPECT_EQ(paths->State().clipDepth, 0);
}
