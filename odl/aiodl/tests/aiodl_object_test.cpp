// Path geometry and the flat-line rule over host paths of the in-process host.
#include "aiodl/aiodl_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

class PathLog : public ODL_TNull {
 public:
  using ODL_TNull::ODL_TNull;
  void Moveto(double x, double y) override { Note("M", {x, y}); }
  void Lineto(double x, double y) override { Note("L", {x, y}); }
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Note("C", {x1, y1, x2, y2, x3, y3});
  }
  void ClosePath() override { Note("Z", {}); }
  std::string text;

 private:
  void Note(const char* op, std::initializer_list<double> values) {
    text += op;
    for (double v : values) text += " " + std::to_string(static_cast<int>(v));
    text += ";";
  }
};

AIPathSegment Corner(double x, double y) { return {{x, y}, {x, y}, {x, y}, true}; }
AIPathSegment Smooth(double x, double y, double inX, double inY, double outX, double outY) {
  return {{x, y}, {inX, inY}, {outX, outY}, false};
}

class PathGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kAIArtSuite, kAIPathSuite, kAIDocumentSuite}) m.Require(name);
    m.AcquireAll();
    host.openDocument(host.newDocument(612, 792, kDocCMYKColor));
    exporter = static_cast<ODLP_TAI*>(ODLP_TAI_New(nullptr));
    log = new PathLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
  }
  void TearDown() override {
    exporter->ClearConsumers();
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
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
  EXPECT_EQ(CountFlatSegments(compound), 6);
}

TEST_F(PathGeometry, FlatLineCounts) {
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
