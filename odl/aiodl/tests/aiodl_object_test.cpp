// Path geometry and the flat-line rule over host paths of the in-process host.
#include "aiodl/aiodl_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// Consumer that turns the calls it receives into one string, a short mark per call ended by a
// semicolon, so that a test can compare order and arguments at once. Stroke widths and stroke
// parameters go to separate vectors, because their fractions would be lost in the text.
class PathLog : public ODL_TNull {
 public:
  using ODL_TNull::ODL_TNull;
  void Moveto(double x, double y) override { Note("M", {x, y}); }
  void Lineto(double x, double y) override { Note("L", {x, y}); }
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Note("C", {x1, y1, x2, y2, x3, y3});
  }
  void ClosePath() override { Note("Z", {}); }
  // The mark holds the id asked for, the consume hint and the reuse hint: "O9/4/1" asks for id 9
  // with consume 4 and reuse 1. Without prepared answers the result is 0, which makes the exporter
  // send the geometry and keep nothing.
  int32_t ObjectLineart(uint32_t id, double, double, LineartHints* hints) override {
    Note(("O" + std::to_string(id) + "/" + std::to_string(hints->consume) + "/" + std::to_string(hints->reuse)).c_str(),
         {});
    return answers.empty() ? 0 : Next();
  }
  void Render(int32_t mode) override { Note(("R" + std::to_string(mode)).c_str(), {}); }
  void EOClip() override { Note("EO", {}); }
  void NZWClip() override { Note("NZW", {}); }
  void FlushObject(int32_t kind, uint32_t id) override {
    Note(("F" + std::to_string(kind) + "/" + std::to_string(id)).c_str(), {});
  }
  // The lengths are written with six decimals but the phase goes through Note, so a phase of 1.5
  // reads as 1: "D2 3.000000 0.250000 1;".
  void SetDash(uint32_t count, const double* lengths, double phase) override {
    std::string line = "D" + std::to_string(count);
    for (uint32_t i = 0; i < count; ++i) line += " " + std::to_string(lengths[i]);
    Note(line.c_str(), {phase});
  }
  void SetStrokeWidth(double width) override {
    widths.push_back(width);
    Note("W", {});
  }
  // Leaves no mark in the text, so expected strings don't show this call; tests read params
  // instead.
  void SetStrokeParams(int32_t cap, int32_t join, double miter) override {
    params.push_back({double(cap), double(join), miter});
  }
  std::vector<double> widths;
  std::vector<std::vector<double>> params;
  std::string text;
  std::vector<int32_t> answers;  // the answers of Object Lineart, in order

 private:
  // Takes the first answer off the list. The list must not be empty, which ObjectLineart checks
  // beforehand.
  int32_t Next() {
    const int32_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  // Coordinates are cut to whole numbers, not rounded, so the paths in these tests keep to whole
  // coordinates.
  void Note(const char* op, std::initializer_list<double> values) {
    text += op;
    for (double v : values) text += " " + std::to_string(static_cast<int>(v));
    text += ";";
  }
};

// Both handles lie on the anchor, so an edge between two corners is straight. The order in the
// braces is anchor, incoming handle, outgoing handle, corner flag.
AIPathSegment Corner(double x, double y) { return {{x, y}, {x, y}, {x, y}, true}; }
// The handles are absolute positions, not offsets from the anchor.
AIPathSegment Smooth(double x, double y, double inX, double inY, double outX, double outY) {
  return {{x, y}, {inX, inY}, {outX, outY}, false};
}

class PathGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHostDocument({}, {kAIArtSuite, kAIPathSuite, kAIDocumentSuite, kAIPathStyleSuite, kAIBlendStyleSuite});
    exporter = static_cast<ODLP_TAI*>(ODLP_TAI_New(nullptr));
    // The fixture takes a reference of its own to the log besides the one passed to PushConsumer,
    // so the log can still be read whatever the exporter does with its consumers.
    log = new PathLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
  }
  void TearDown() override {
    // The consumers are cleared while the exporter still exists, then the fixture drops its own
    // references. The suites are released last, after the exporter is gone.
    exporter->ClearConsumers();
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // Builds a path in the host, inside the given art or above everything. Children go in at the
  // bottom, so they are later sent in the order they were made. The segment count is set before
  // the segments are written; with an empty list nothing is written and the path keeps zero
  // segments.
  AIArtHandle Path(const std::vector<AIPathSegment>& segments, bool closed, AIArtHandle inside = nullptr) {
    AIArtHandle art = nullptr;
    EXPECT_EQ(sAIArtSuite->NewArt(kPathArt, inside ? kPlaceInsideOnBottom : kPlaceAboveAll, inside, &art), kNoErr);
    EXPECT_EQ(sAIPathSuite->SetPathSegmentCount(art, static_cast<ASInt16>(segments.size())), kNoErr);
    if (!segments.empty()) {
      EXPECT_EQ(sAIPathSuite->SetPathSegments(art, 0, static_cast<ASInt16>(segments.size()), segments.data()), kNoErr);
    }
    EXPECT_EQ(sAIPathSuite->SetPathClosed(art, closed), kNoErr);
    return art;
  }
  ODLP_TAI* exporter = nullptr;
  PathLog* log = nullptr;
};

}  // namespace

TEST_F(PathGeometry, SegmentsBecomeLinesCurvesAndClose) {
  // A curve takes the outgoing handle of its start, the incoming handle of its end and the end's
  // anchor: "C 3 4 7 4 10 0". A straight closing edge is left to ClosePath, so the rectangle has
  // no line back to 0 0. A curved one has to be sent before the close, from the last point's
  // outgoing handle 12 2 and the first point's incoming handle -2 2.
  struct Case {
    const char* name;
    std::vector<AIPathSegment> segments;
    bool closed;
    const char* want;
  } cases[] = {
      {"closed rectangle",
       {Corner(0, 0), Corner(10, 0), Corner(10, 5), Corner(0, 5)},
       true,
       "M 0 0;L 10 0;L 10 5;L 0 5;Z;"},
      {"open curve", {Smooth(0, 0, 0, 0, 3, 4), Smooth(10, 0, 7, 4, 10, 0)}, false, "M 0 0;C 3 4 7 4 10 0;"},
      {"closed with a curved closing edge",
       {Smooth(0, 0, -2, 2, 0, 0), Smooth(10, 0, 10, 0, 12, 2)},
       true,
       "M 0 0;L 10 0;C 12 2 -2 2 0 0;Z;"},
      {"single point", {Corner(4, 4)}, false, "M 4 4;"},
  };
  for (const Case& c : cases) {
    log->text.clear();
    EXPECT_TRUE(EmitPathGeometry(exporter, Path(c.segments, c.closed))) << c.name;
    EXPECT_EQ(log->text, c.want) << c.name;
  }
  log->text.clear();
  // A path without segments gives false and sends nothing, not even the close its closed flag
  // would suggest.
  EXPECT_FALSE(EmitPathGeometry(exporter, Path({}, true)));
  EXPECT_EQ(log->text, "");
}

TEST_F(PathGeometry, CompoundPathSendsItsChildrenInOrder) {
  AIArtHandle compound = nullptr;
  ASSERT_EQ(sAIArtSuite->NewArt(kCompoundPathArt, kPlaceAboveAll, nullptr, &compound), kNoErr);
  Path({Corner(0, 0), Corner(20, 0), Corner(20, 20)}, true, compound);
  Path({Corner(5, 5), Corner(8, 5), Corner(8, 8)}, true, compound);
  EXPECT_TRUE(EmitPathGeometry(exporter, compound));
  EXPECT_EQ(log->text, "M 0 0;L 20 0;L 20 20;Z;M 5 5;L 8 5;L 8 8;Z;");
  // The count runs over both children, 3 + 3.
  EXPECT_EQ(CountFlatSegments(compound), 6);
}

TEST_F(PathGeometry, FlatLineCounts) {
  // A count of 2 stands for a straight line. A doubled start or end point does not add to it, so
  // three points can still give 2. Two points joined by a curve give 3, more than the path has,
  // which keeps a curved line from passing for a flat one.
  struct Case {
    const char* name;
    std::vector<AIPathSegment> segments;
    int32_t want;
  } cases[] = {
      {"one point", {Corner(0, 0)}, 1},
      {"straight line", {Corner(0, 0), Corner(10, 0)}, 2},
      {"line with a doubled start", {Corner(0, 0), Corner(0, 0), Corner(10, 0)}, 2},
      {"line with a doubled end", {Corner(0, 0), Corner(10, 0), Corner(10, 0)}, 2},
      {"triangle", {Corner(0, 0), Corner(10, 0), Corner(10, 10)}, 3},
      {"curved line", {Smooth(0, 0, 0, 0, 3, 4), Corner(10, 0)}, 3},
      {"five points", {Corner(0, 0), Corner(1, 0), Corner(2, 0), Corner(3, 0), Corner(4, 0)}, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(CountFlatSegments(Path(c.segments, false)), c.want) << c.name;
}

TEST_F(PathGeometry, LineartOperationsFollowTheConsumersAnswer) {
  AIArtHandle line = Path({Corner(0, 0), Corner(10, 0)}, false);
  // Unpainted: geometry, No_Render, and the kept geometry released.
  log->answers = {5};
  EmitUnpaintedPath(exporter, line);
  EXPECT_EQ(log->text, "O0/1/1;M 0 0;L 10 0;R1;F1/5;");
  // The answer decides what follows. A positive id or 0 means geometry is sent, kept or not; -1
  // means none is sent. With an id already held, -1 is a reuse and the clip is still opened; with
  // id 0 it is a refusal, so no clip operator follows and the result is false. The consume hint is
  // 6 for even-odd and 7 for nonzero winding.
  struct Case {
    const char* name;
    uint32_t idIn;
    int32_t answer;
    bool evenOdd;
    bool opened;
    uint32_t idOut;
    const char* want;
  } cases[] = {
      {"sent and kept", 0, 7, true, true, 7, "O0/6/3;M 0 0;L 10 0;EO;"},
      {"sent, not kept", 0, 0, false, true, 0, "O0/7/3;M 0 0;L 10 0;NZW;"},
      // The consumer reuses the geometry it keeps under 7: the id stays, to be flushed at the end.
      {"reused geometry", 7, -1, true, true, 7, "O7/6/3;EO;"},
      {"refused without geometry", 0, -1, false, false, 0, "O0/7/3;"},
  };
  for (const Case& c : cases) {
    log->text.clear();
    log->answers = {c.answer};
    // The id is passed in and out: the call reads the geometry held so far and writes back what
    // the consumer now keeps.
    uint32_t id = c.idIn;
    EXPECT_EQ(EmitPathClip(exporter, line, c.evenOdd, ODL_REUSE_IMMEDIATE, &id), c.opened) << c.name;
    EXPECT_EQ(id, c.idOut) << c.name;
    EXPECT_EQ(log->text, c.want) << c.name;
  }
}

TEST_F(PathGeometry, StrokeDashAndParameters) {
  AIDashStyle dash{};
  // A dash of length 0 is still sent, as a count of 0 with phase 0, so a dash set by an earlier
  // path does not stay in force.
  EmitStrokeDash(exporter, dash);
  EXPECT_EQ(log->text, "D0 0;");
  dash.length = 2;
  dash.offset = 1.5f;
  dash.array[0] = 3;
  dash.array[1] = 0.25f;
  log->text.clear();
  EmitStrokeDash(exporter, dash);
  EXPECT_EQ(log->text, "D2 3.000000 0.250000 1;");
  dash.length = 40;  // more than the style holds: cut to its array
  log->text.clear();
  EmitStrokeDash(exporter, dash);
  // Comparing two characters is enough as long as kDashMax has a single digit.
  EXPECT_EQ(log->text.substr(0, 2), "D" + std::to_string(kDashMax));

  // The miter limit is a ratio and goes out as an angle in degrees, 2 * asin(1 / limit): a limit
  // of 4 gives 2 * 14.478 = 28.955. Below 1 the arcsine has no value, so 0.5 gives 180 just as 1
  // does. A cap of 3 and a join of -1 lie outside the known kinds and become 0.
  struct Case {
    ASInt16 cap, join;
    double limit;
    double cap2, join2, angle;
  } cases[] = {
      {0, 0, 4, 0, 0, 28.955},  {1, 1, 10, 1, 1, 11.478}, {2, 2, 1, 2, 2, 180},
      {3, -1, 4, 0, 0, 28.955}, {0, 0, 0.5, 0, 0, 180},
  };
  for (const Case& c : cases) {
    AIStrokeStyle stroke{};
    stroke.width = 2.5;
    stroke.cap = c.cap;
    stroke.join = c.join;
    stroke.miterLimit = c.limit;
    log->params.clear();
    EmitStrokeParams(exporter, stroke);
    ASSERT_EQ(log->params.size(), 1u);
    EXPECT_EQ(log->params[0][0], c.cap2);
    EXPECT_EQ(log->params[0][1], c.join2);
    EXPECT_NEAR(log->params[0][2], c.angle, 1e-3) << c.limit;
  }
  EXPECT_EQ(log->widths.back(), 2.5);
}

namespace {
// Fields not set here are zero, so the stroke has no dash, which shows up as "D0 0;" in the
// expected texts. The gradient test passes another fill kind.
AIPathStyle Style(bool fill, bool stroke, bool clip, bool evenOdd, ASInt16 fillKind = kFourColor) {
  AIPathStyle style{};
  style.fillPaint = fill;
  style.fill.color.kind = fillKind;
  style.strokePaint = stroke;
  style.stroke.width = 1;
  style.stroke.miterLimit = 4;
  style.clip = clip;
  style.evenodd = evenOdd;
  return style;
}
}  // namespace

TEST_F(PathGeometry, PathArtFillStrokeAndClipOnOneGeometry) {
  AIArtHandle box = Path({Corner(0, 0), Corner(10, 0), Corner(10, 10)}, true);
  // Fill and stroke share one geometry. The fill asks with reuse 3 because the stroke follows; the
  // consumer keeps it as 9, and the stroke asks for 9 with reuse 1. An answer of -1 goes straight
  // to R4, an answer of 9 has the geometry sent again, and both end in "F1/9". Even-odd turns the
  // fill's 3 into 2. The clip flag of the first style opens nothing in this mode; the clip pass
  // does that.
  struct Case {
    const char* name;
    AIPathStyle style;
    int32_t mode;
    std::vector<int32_t> answers;
    const char* want;
    int32_t clips;
  } cases[] = {
      {"fill and stroke, kept then reused",
       Style(true, true, true, false),
       kODLPAI_PaintStyle,
       {9, -1},
       "D0 0;O0/3/3;M 0 0;L 10 0;L 10 10;Z;R3;W;O9/4/1;R4;F1/9;",
       0},
      {"fill and stroke, geometry asked for again and kept",
       Style(true, true, false, true),
       kODLPAI_PaintStyle,
       {9, 9},
       "D0 0;O0/2/3;M 0 0;L 10 0;L 10 10;Z;R2;W;O9/4/1;M 0 0;L 10 0;L 10 10;Z;R4;F1/9;",
       0},
      {"fill only", Style(true, true, false, false), kODLPAI_PaintFill, {0}, "O0/3/1;M 0 0;L 10 0;L 10 10;Z;R3;", 0},
      {"stroke only",
       Style(true, true, false, false),
       kODLPAI_PaintStroke,
       {0},
       "D0 0;W;O0/4/1;M 0 0;L 10 0;L 10 10;Z;R4;",
       0},
      {"clip only", Style(true, true, true, true), kODLPAI_PaintClip, {0}, "O0/6/1;M 0 0;L 10 0;L 10 10;Z;EO;", 1},
      {"unpainted", Style(false, false, false, false), kODLPAI_PaintStyle, {0}, "O0/1/1;M 0 0;L 10 0;L 10 10;Z;R1;", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sAIPathStyleSuite->SetPathStyle(box, &c.style), kNoErr);
    log->text.clear();
    log->answers = c.answers;
    // One exporter serves all cases, so the count is reset or the clip case would carry over into
    // the next one.
    exporter->openClips = 0;
    EXPECT_EQ(ExportPathArt(exporter, box, c.mode, false), 0);
    EXPECT_EQ(log->text, c.want) << c.name;
    EXPECT_EQ(exporter->openClips, c.clips) << c.name;
  }
}

TEST_F(PathGeometry, GradientOnAFlatLineIsLeftOut) {
  RecordingMessages warnings;
  // Directs the exporter's messages to the recorder, so the warning can be compared with its art
  // and text.
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &warnings, kVURO_Ptr);
  AIArtHandle line = Path({Corner(0, 0), Corner(10, 0)}, false);
  const AIPathStyle style = Style(true, true, false, false, kGradient);
  ASSERT_EQ(sAIPathStyleSuite->SetPathStyle(line, &style), kNoErr);
  EXPECT_EQ(ExportPathArt(exporter, line, kODLPAI_PaintStyle, false), 0);
  // The stroke is still sent, with Never: nothing follows it.
  EXPECT_EQ(log->text, "D0 0;W;O0/4/1;M 0 0;L 10 0;R4;");
  ASSERT_EQ(warnings.entries.size(), 1u);
  EXPECT_EQ(warnings.entries[0].kind, "warning");
  EXPECT_EQ(warnings.entries[0].art, line);
  EXPECT_EQ(warnings.entries[0].text, "Flat line with gradient fill skipped");
}

TEST_F(PathGeometry, IsolatedPathInAClipPassStillClips) {
  AIArtHandle box = Path({Corner(0, 0), Corner(10, 0), Corner(10, 10)}, true);
  const AIPathStyle style = Style(true, true, true, false);
  ASSERT_EQ(sAIPathStyleSuite->SetPathStyle(box, &style), kNoErr);
  // Isolation is set on top of a style that also has fill and stroke, yet the clip pass sends the
  // clip alone. The style is not even-odd, hence consume 7 and "NZW", and the opened clip is
  // counted.
  ASSERT_EQ(sAIBlendStyleSuite->SetIsolated(box, true), kNoErr);
  exporter->openClips = 0;
  EXPECT_EQ(ExportPathArt(exporter, box, kODLPAI_PaintClip, false), 0);
  EXPECT_EQ(log->text, "O0/7/1;M 0 0;L 10 0;L 10 10;Z;NZW;");
  EXPECT_EQ(exporter->openClips, 1);
}
