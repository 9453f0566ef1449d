// Gradient meshes through the exporter: the type 7 stream unpacked by the shading model gives the
// host mesh's control points and vertex colours within one step of their encodings, the
// components are the inks the mesh uses, the mesh is clipped to its outline, and meshes the host
// cannot convert are left out with a warning.
#include "aiodl/aiodl_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ZRInkSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl_walk_support.h"
#include "odl/odl_keys.h"
#include "odl/zrm_stringdatasource.h"
#include "odl_tiffsep_support.h"
#include "odlpai_ink_answers.h"
#include "odl/zrm_meshshading.h"

namespace {

using walktest::StreamLog;

// The log with every shading kept and the clip's points.
class MeshLog : public StreamLog {
 public:
  using StreamLog::StreamLog;
  ~MeshLog() override {
    for (ZRMShading* s : shadings) ZRM_ShadingRelease(s);
  }
  int32_t ObjectShading(ZRMShading* shading) override {
    lines.push_back("Shading");
    shadings.push_back(shading);  // the reference handed is kept
    return 0;
  }
  void Moveto(double x, double y) override {
    clip.assign({x, y});
    StreamLog::Moveto(x, y);
  }
  void Curveto(double a, double b, double c, double d, double e, double f) override {
    clip.insert(clip.end(), {a, b, c, d, e, f});
    StreamLog::Curveto(a, b, c, d, e, f);
  }
  void NZWClip() override { lines.push_back("NZWClip"); }
  void SetColor(int32_t number, const int32_t* c, const double* values) override {
    StreamLog::SetColor(number, c, values);
    std::string names;
    for (int i = 0; c[i]; ++i)
      if (values[i] > 0) names += (names.empty() ? "" : "+") + colorants[c[i]];
    inks[number] = names;
    defined.push_back(names);
  }
  std::vector<ZRMShading*> shadings;
  std::map<int32_t, std::string> inks;  // the colorants of each colour number with ink
  std::vector<std::string> defined;     // the same for every colour defined, in order
  std::vector<double> clip;
};

AIColor Process(double c, double m, double y, double k) {
  AIColor color{};
  color.kind = kFourColor;
  color.c.f = {c, m, y, k};
  return color;
}
AIColor Grey(double g) {
  AIColor color{};
  color.kind = kGrayColor;
  color.c.g.gray = g;
  return color;
}

// The 16 points of a patch over the rectangle, in the order of a tensor-product patch: corner 0
// at (x0, y0), the v direction upwards, the u direction to the right; inner points bulge by bulge.
std::vector<AIRealPoint> Patch(double x0, double y0, double x1, double y1, double bulge = 0) {
  auto at = [&](int i, int j) {
    const double x = x0 + (x1 - x0) * i / 3, y = y0 + (y1 - y0) * j / 3;
    const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
    return AIRealPoint{x + (inner ? bulge : 0), y + (j == 0 && (i == 1 || i == 2) ? -bulge : 0)};
  };
  static const int kOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                    {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
  std::vector<AIRealPoint> out;
  for (const auto& ij : kOrder) out.push_back(at(ij[0], ij[1]));
  return out;
}

class MeshArt : public ::testing::Test {
 protected:
  void Start(bool withAGM = true) {
    // A host without the conversion suite: the exporter's hold of it goes first.
    ODLPAI_ReleaseMeshSuite();
    settings.withheldSuites.clear();
    if (!withAGM) settings.withheldSuites.insert(kAIMeshAGMSuite);
    doc = &StartHostDocument(settings,
                             {kSPBasicSuite,       kSPSuitesSuite,      kSPBlocksSuite,         kAIArtSuite,
                              kAILayerSuite,       kAIPathSuite,        kAIPathStyleSuite,      kAIBlendStyleSuite,
                              kAIMaskSuite,        kAIArtStyleSuite,    kAIArtStyleParserSuite, kAIDictionarySuite,
                              kAITagSuite,         kAICustomColorSuite, kAIDocumentSuite,       kAIColorConversionSuite,
                              kAIUserSuite,        kAINotifierSuite,    kAIUndoSuite,           kAIContextSuite,
                              kAIArtboardSuite,    kAIMeshSuite,        kAIMeshVertexSuite,     kAIHardSoftSuite,
                              kAIMeshSegmentSuite, kAIRealBezierSuite},
                             200, 200);
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    layer = &doc->addLayer("L");
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    VURO_Object* control = VURO_New(VURO_ControlAiClass());
    VURO_Slot<int32_t (*)(VURO_Object*)>(control, kVURO_Init)(control);
    exporter->Environment()->Set(ODL_ENTRY_CONTROLLER, control, ODL_TYPE_OBJECT_GIVEN);
    exporter->Option("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
    log = new MeshLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    exporter->Colors().PushColorantScope();
  }
  void TearDown() override {
    if (!exporter) return;
    exporter->Colors().PopColorantScope();
    exporter->ClearConsumers();
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
    ODLPAI_ReleaseMeshSuite();
    settings.withheldSuites.clear();
    qxhost::Host::instance().configure(settings);
  }
  // A mesh of columns x rows patches over a grid of 50-point cells from (10, 20), vertex colours
  // row by row.
  qxhost::Art& Mesh(int columns, int rows, std::vector<AIColor> colours, double bulge = 0) {
    qxhost::Art& a = doc->addMesh(*layer->group, std::move(colours));
    a.meshColumns = columns;
    a.meshRows = rows;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        for (const AIRealPoint& p : Patch(10 + 50 * c, 20 + 50 * r, 60 + 50 * c, 70 + 50 * r, bulge))
          a.meshPoints.push_back(p);
    return a;
  }
  AIArtHandle H(qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); }
  ZRMTensorProductPatchMeshShading* Shading(size_t i = 0) {
    if (i >= log->shadings.size()) return nullptr;
    return dynamic_cast<ZRMTensorProductPatchMeshShading*>(log->shadings[i]);
  }
  // The colorant names of colours 1 to n, one per component.
  std::vector<std::string> ComponentInks(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(log->inks[i]);
    return out;
  }
  std::string Messages() const {
    std::string all;
    for (const auto& e : messages.entries) all += e.kind + ": " + e.text + "\n";
    return all;
  }

  qxhost::HostSettings settings;
  qxhost::Document* doc = nullptr;
  qxhost::Layer* layer = nullptr;
  ODLP_TAI* exporter = nullptr;
  MeshLog* log = nullptr;
  RecordingMessages messages;
};

TEST_F(MeshArt, PatchStreamGivesTheControlPointsAndColoursWithinOneStep) {
  Start();
  // Two by one patches, cyan, magenta and black used, yellow never; the inner points bulge out of
  // the vertices' bounds, which widens the decode range.
  const std::vector<AIColor> colours = {Process(1, 0, 0, 0),     Process(0, 0.5, 0, 0.25), Process(0, 0, 0, 1),
                                        Process(0.2, 0.3, 0, 0), Process(0.7, 0, 0, 0.1),  Process(0, 1, 0, 0)};
  qxhost::Art& mesh = Mesh(2, 1, colours, 7.5);
  ASSERT_EQ(ExportMeshArt(exporter, H(mesh)), 0) << Messages();
  ZRMTensorProductPatchMeshShading* shading = Shading();
  ASSERT_NE(shading, nullptr);
  EXPECT_EQ(shading->GetNumberOfColorComponents(), 3);
  EXPECT_EQ(shading->GetBitsPerCoordinate(), 32);
  EXPECT_EQ(shading->GetBitsPerComponent(), 8);
  EXPECT_EQ(shading->GetBitsPerFlag(), 8);
  EXPECT_TRUE(shading->GetNoClip());  // the exporter clipped it to its outline
  const double* d = shading->GetDecode();
  // x from the vertices 10..110 widened by nothing; y from 20..70 widened by the bulge below.
  EXPECT_DOUBLE_EQ(d[0], 10);
  EXPECT_DOUBLE_EQ(d[1], 110);
  EXPECT_DOUBLE_EQ(d[2], 20 - 7.5);
  EXPECT_DOUBLE_EQ(d[3], 70);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(std::vector<double>(d + 4 + 2 * k, d + 6 + 2 * k), (std::vector<double>{0, 1}));
  EXPECT_EQ(ComponentInks(3), (std::vector<std::string>{"process/Cyan", "process/Magenta", "process/Black"}));
  ASSERT_EQ(shading->GetNumberOfElements(), 2);
  const double stepX = (d[1] - d[0]) / 4294967295.0, stepY = (d[3] - d[2]) / 4294967295.0;
  for (int p = 0; p < 2; ++p) {
    const ZRMMeshElement& e = shading->GetElement(p);
    const std::vector<AIRealPoint> points = Patch(10 + 50 * p, 20, 60 + 50 * p, 70, 7.5);
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(e.GetControlPointX(i), points[size_t(i)].h, stepX + 1e-5) << p << " " << i;
      EXPECT_NEAR(e.GetControlPointY(i), points[size_t(i)].v, stepY + 1e-5) << p << " " << i;
    }
    // Corners at p00, p03, p33, p30: vertices (0, p), (1, p), (1, p + 1), (0, p + 1).
    const size_t vertices[4] = {size_t(p), size_t(3 + p), size_t(4 + p), size_t(1 + p)};
    for (int corner = 0; corner < 4; ++corner) {
      const AIColor& c = colours[vertices[corner]];
      const double want[3] = {c.c.f.cyan, c.c.f.magenta, c.c.f.black};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(e.GetColor(corner, k), want[k], 1.0 / 255 + 1e-9) << p << corner << k;
    }
  }
  // The outline: a moveto and one curve per boundary segment (two below, one right, two above,
  // one left), starting at the first vertex and closing on it.
  ASSERT_EQ(log->clip.size(), 2u + 6 * 6);
  EXPECT_EQ(log->clip[0], 10);
  EXPECT_EQ(log->clip[1], 20);
  EXPECT_EQ(log->clip[log->clip.size() - 2], 10);
  EXPECT_EQ(log->clip.back(), 20);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"NZWClip", "Shading", "PopClip"}));
}

// Ghostscript as the peer reader of the stream: the exported patch data, decoded by Ghostscript
// with its decode array, paints what the host's own numbers paint, plate by plate.
TEST_F(MeshArt, GhostscriptPaintsTheStreamAsTheHostPatches) {
  if (!odltest::HaveGhostscript()) GTEST_SKIP() << "no Ghostscript";
  Start();
  const std::vector<AIColor> colours = {Process(1, 0, 0, 0),     Process(0, 0.5, 0, 0.25), Process(0, 0, 0, 1),
                                        Process(0.2, 0.3, 0, 0), Process(0.7, 0, 0, 0.1),  Process(0, 1, 0, 0)};
  qxhost::Art& mesh = Mesh(2, 1, colours, 7.5);
  ASSERT_EQ(ExportMeshArt(exporter, H(mesh)), 0) << Messages();
  ZRMTensorProductPatchMeshShading* shading = Shading();
  ASSERT_NE(shading, nullptr);
  ASSERT_EQ(ComponentInks(3), (std::vector<std::string>{"process/Cyan", "process/Magenta", "process/Black"}));
  const std::string head =
      "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
      "<< /ShadingType 7 /ColorSpace [/DeviceN [/Cyan /Magenta /Black] /DeviceCMYK {0 exch}]\n"
      " /BitsPerCoordinate 32 /BitsPerComponent 8 /BitsPerFlag 8\n";
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  };
  // The twin: the host's points and colours as numbers.
  std::string twin = head + " /Decode [0 200 0 200 0 1 0 1 0 1] /DataSource [\n";
  for (int p = 0; p < 2; ++p) {
    twin += "0";
    for (const AIRealPoint& pt : Patch(10 + 50 * p, 20, 60 + 50 * p, 70, 7.5))
      twin += " " + walktest::Num(pt.h) + " " + walktest::Num(pt.v);
    const size_t vertices[4] = {size_t(p), size_t(3 + p), size_t(4 + p), size_t(1 + p)};
    for (size_t v : vertices) {
      const AIColor& c = colours[v];
      twin += " " + walktest::Num(c.c.f.cyan) + " " + walktest::Num(c.c.f.magenta) + " " + walktest::Num(c.c.f.black);
    }
    twin += "\n";
  }
  twin += "] >> shfill showpage\n";
  // The exported stream, its bytes in hexadecimal, with its decode array.
  const double* d = shading->GetDecode();
  std::string exported = head + " /Decode [";
  for (int i = 0; i < 10; ++i) exported += " " + walktest::Num(d[i]);
  exported += "] /DataSource <";
  const ZRMStringDataSource* data = shading->GetDataSource();
  uint64_t at = 0;
  for (uint64_t i = 0; i < data->GetByteCount(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", data->ReadBits(at, 8));
    exported += hex;
    if (i % 64 == 63) exported += "\n";
  }
  exported += "> >> shfill showpage\n";
  const std::string twinPath = std::string(QX_TEST_TMP_DIR) + "/mesh-twin.ps";
  const std::string streamPath = std::string(QX_TEST_TMP_DIR) + "/mesh-stream.ps";
  write(twinPath, twin);
  write(streamPath, exported);
  const std::vector<std::string> plates = {"Cyan", "Magenta", "Black"};
  const odltest::TiffsepPlates want = odltest::RenderTiffsep(twinPath, 72, plates);
  const odltest::TiffsepPlates got = odltest::RenderTiffsep(streamPath, 72, plates);
  ASSERT_EQ(want.planes.size(), 3u);
  ASSERT_EQ(got.planes.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(plates[k]);
    size_t painted = 0, far = 0;
    double sum = 0;
    for (size_t i = 0; i < want.planes[k].size(); ++i) {
      const int diff = std::abs(int(want.planes[k][i]) - int(got.planes[k][i]));
      if (want.planes[k][i] || got.planes[k][i]) ++painted;
      if (diff > 2) ++far;
      sum += diff;
    }
    EXPECT_GT(painted, 1000u);
    EXPECT_LE(far, want.planes[k].size() / 100);  // edges only
    EXPECT_LE(sum / double(want.planes[k].size()), 1.0);
  }
  std::remove(twinPath.c_str());
  std::remove(streamPath.c_str());
}

TEST_F(MeshArt, GreyMeshHasOneInvertedComponent) {
  Start();
  qxhost::Art& mesh = Mesh(1, 1, {Grey(0), Grey(0.5), Grey(1), Grey(0.25)});
  ASSERT_EQ(ExportMeshArt(exporter, H(mesh)), 0) << Messages();
  ZRMTensorProductPatchMeshShading* shading = Shading();
  ASSERT_NE(shading, nullptr);
  ASSERT_EQ(shading->GetNumberOfColorComponents(), 1);
  EXPECT_EQ(shading->GetDecode()[4], 1);
  EXPECT_EQ(shading->GetDecode()[5], 0);
  EXPECT_EQ(ComponentInks(1), (std::vector<std::string>{"process/Black"}));
  // The ink amounts come back through the inverted decode: corners (0,0), (1,0), (1,1), (0,1).
  const ZRMMeshElement& e = shading->GetElement(0);
  const double want[4] = {0, 1, 0.25, 0.5};
  for (int corner = 0; corner < 4; ++corner) EXPECT_NEAR(e.GetColor(corner, 0), want[corner], 1.0 / 255 + 1e-9);
}

TEST_F(MeshArt, SpotInkFollowsTheProcessPlates) {
  Start();
  AICustomColorHandle spot = walktest::NewSpot("Test Red");
  ASSERT_NE(spot, nullptr);
  AIColor red{};
  red.kind = kCustomColor;
  red.c.c.color = spot;
  red.c.c.tint = 0.25;  // 75 % of the ink
  qxhost::Art& mesh = Mesh(1, 1, {Process(0, 0, 1, 0), red, red, Process(0, 0, 0.5, 0)});
  ASSERT_EQ(ExportMeshArt(exporter, H(mesh)), 0) << Messages();
  ZRMTensorProductPatchMeshShading* shading = Shading();
  ASSERT_NE(shading, nullptr);
  ASSERT_EQ(shading->GetNumberOfColorComponents(), 2);
  const std::vector<std::string> inks = ComponentInks(2);
  EXPECT_EQ(inks[0], "process/Yellow");
  EXPECT_FALSE(inks[1].empty());
  EXPECT_EQ(inks[1].find("process/"), std::string::npos) << inks[1];
  const ZRMMeshElement& e = shading->GetElement(0);
  EXPECT_NEAR(e.GetColor(0, 0), 1, 1e-9);
  EXPECT_NEAR(e.GetColor(1, 1), 0.75, 1.0 / 255);
  EXPECT_NEAR(e.GetColor(2, 0), 0.5, 1.0 / 255);
  EXPECT_NEAR(e.GetColor(2, 1), 0, 1e-9);
  EXPECT_NEAR(e.GetColor(3, 1), 0.75, 1.0 / 255);
}

// The inks of the ink manager's mixed colour "@QX:Red Black": the spot "Test Red" in full and
// black at 60 % (a test may give a mix of three inks).
struct MixInks {
  AIColor inks[3];
  double tints[3] = {1.0, 0.6, 1.0};
  size_t count = 2;
  size_t at = 0;
};
MixInks gMix;

const ZR_InkSuite& MixInkSuite() {
  static ZR_InkSuite s{};
  // The document's inks are none the colour writer finds by name.
  s.ResetInkIterator = [](ZR_InkListRef) -> ASInt32 { return 0; };
  s.NextUsedInk = [](ZR_InkListRef, ZR_InkRef*) -> ASBoolean { return false; };
  s.FindInkByName = [](const char*, ZR_InkRef*) -> AIErr { return kBadParameterErr; };
  s.ArtHasExceptionalInks = [](AIArtHandle) -> ASBoolean { return false; };
  s.NewColorInkIterator = [](const AIColor*, ZR_InkIteratorRef* it) -> AIErr {
    gMix.at = 0;
    *it = reinterpret_cast<ZR_InkIteratorRef>(&gMix);
    return kNoErr;
  };
  s.NextIteratedInk = [](ZR_InkIteratorRef, ZR_InkRef* ink, ASUInt8*) -> ASBoolean {
    if (gMix.at >= gMix.count) return false;
    *ink = reinterpret_cast<ZR_InkRef>(&gMix.inks[gMix.at++]);
    return true;
  };
  s.DisposeInkIterator = [](ZR_InkIteratorRef) -> AIErr { return kNoErr; };
  s.GetInkColor = [](ZR_InkRef ink, AIColor* c) -> AIErr { return *c = *reinterpret_cast<AIColor*>(ink), kNoErr; };
  s.GetInkTint = [](ZR_InkRef ink) -> double { return gMix.tints[reinterpret_cast<AIColor*>(ink) - gMix.inks]; };
  return s;
}

// The mixed colour "@QX:Black Red Blue" while it lives: black in full, the spots "Test Red" at
// 80 % and "Test Blue" at 50 %; the two-ink mix comes back after.
struct ThreeInkMix {
  ThreeInkMix() {
    AICustomColorHandle red = walktest::NewSpot("Test Red"), blue = walktest::NewSpot("Test Blue");
    mix = walktest::NewSpot("@QX:Black Red Blue");
    if (!red || !blue) mix = nullptr;
    gMix.count = 3;
    gMix.inks[0] = Grey(1);
    gMix.inks[1] = AIColor{};
    gMix.inks[1].kind = kCustomColor;
    gMix.inks[1].c.c.color = red;
    gMix.inks[2] = gMix.inks[1];
    gMix.inks[2].c.c.color = blue;
    gMix.tints[0] = 1.0, gMix.tints[1] = 0.8, gMix.tints[2] = 0.5;
  }
  ~ThreeInkMix() { gMix = saved; }
  AIColor Amount(double amount) const {
    AIColor c{};
    c.kind = kCustomColor;
    c.c.c.color = mix;
    c.c.c.tint = 1 - amount;
    return c;
  }
  MixInks saved = gMix;
  AICustomColorHandle mix = nullptr;
};

TEST_F(MeshArt, MixedInkBecomesTheInksItIsMadeOf) {
  Start();
  InkSuiteAnswers answers(MixInkSuite());
  AICustomColorHandle red = walktest::NewSpot("Test Red"), mix = walktest::NewSpot("@QX:Red Black");
  ASSERT_TRUE(red && mix);
  gMix.inks[0] = AIColor{};
  gMix.inks[0].kind = kCustomColor;
  gMix.inks[0].c.c.color = red;
  gMix.inks[1] = Grey(1);
  AIColor full{}, half{};
  full.kind = half.kind = kCustomColor;
  full.c.c.color = half.c.c.color = mix;
  half.c.c.tint = 0.5;
  qxhost::Art& mesh = Mesh(1, 1, {full, half, half, full});
  ASSERT_EQ(ExportMeshArt(exporter, H(mesh)), 0) << Messages();
  ZRMTensorProductPatchMeshShading* shading = Shading();
  ASSERT_NE(shading, nullptr);
  // Black first, then the spot; each the mix's value times the ink's tint.
  ASSERT_EQ(shading->GetNumberOfColorComponents(), 2);
  const std::vector<std::string> inks = ComponentInks(2);
  EXPECT_EQ(inks[0], "process/Black");
  EXPECT_EQ(inks[1].find("process/"), std::string::npos) << inks[1];
  const ZRMMeshElement& e = shading->GetElement(0);
  EXPECT_NEAR(e.GetColor(0, 0), 0.6, 1.0 / 255);
  EXPECT_NEAR(e.GetColor(0, 1), 1.0, 1.0 / 255);
  EXPECT_NEAR(e.GetColor(1, 0), 0.3, 1.0 / 255);
  EXPECT_NEAR(e.GetColor(1, 1), 0.5, 1.0 / 255);
}

// Black first, then two spot inks: the mesh goes out in black, then one copy per spot ink, each
// carrying only that ink with the mix's amounts times the ink's tint; the document keeps its colours.
TEST_F(MeshArt, MixedInkWithFurtherSpotsGoesOutOncePerSpot) {
  Start();
  InkSuiteAnswers answers(MixInkSuite());
  const ThreeInkMix m;
  ASSERT_TRUE(m.mix);
  const AIColor full = m.Amount(1), half = m.Amount(0.5);
  qxhost::Art& mesh = Mesh(1, 1, {full, half, half, full});
  const std::vector<AIColor> before = mesh.meshColors;
  const int32_t result = ExportMeshArt(exporter, H(mesh));
  ASSERT_EQ(result, 0) << Messages();
  ASSERT_EQ(log->shadings.size(), 3u);
  // Per shading: its one ink (the copies' by their tints) and its amounts at corners 0 (a full vertex) and 1 (a half
  // one).
  struct Want {
    const char* ink;
    double full;
  };
  const Want want[3] = {{"process/Black", 1.0}, {"Red", 0.8}, {"Blue", 0.5}};
  ASSERT_EQ(log->defined.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].ink);
    ZRMTensorProductPatchMeshShading* shading = Shading(i);
    ASSERT_NE(shading, nullptr);
    ASSERT_EQ(shading->GetNumberOfColorComponents(), 1);
    // The spot inks are none the ink manager knows: their colorant is not a process plate.
    if (i == 0) {
      EXPECT_EQ(log->defined[i], want[i].ink);
    } else {
      EXPECT_EQ(log->defined[i].find("process/"), std::string::npos) << log->defined[i];
    }
    const ZRMMeshElement& e = shading->GetElement(0);
    EXPECT_NEAR(e.GetColor(0, 0), want[i].full, 1.0 / 255 + 1e-6);
    EXPECT_NEAR(e.GetColor(1, 0), want[i].full / 2, 1.0 / 255 + 1e-6);
  }
  ASSERT_EQ(mesh.meshColors.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(mesh.meshColors[i].c.c.color, before[i].c.c.color);
    EXPECT_EQ(mesh.meshColors[i].c.c.tint, before[i].c.c.tint);
  }
}

// A spot ink missing at inner vertices follows the curve between the vertices around that carry
// it: the mix at the left and right edges, plain grey in the middle column.
TEST_F(MeshArt, SplitCopiesFillTheInkMissingBetweenVertices) {
  Start();
  InkSuiteAnswers answers(MixInkSuite());
  const ThreeInkMix m;
  ASSERT_TRUE(m.mix);
  const AIColor full = m.Amount(1), half = m.Amount(0.5);
  qxhost::Art& mesh = Mesh(2, 1, {full, Grey(0.4), half, full, Grey(0.4), half});
  const int32_t result = ExportMeshArt(exporter, H(mesh));
  ASSERT_EQ(result, 0) << Messages();
  ASSERT_EQ(log->shadings.size(), 3u);
  // Corner 3 of the first patch is the middle vertex of the lowest row; equal arc lengths on both
  // sides put it half-way along the curve. The curve leaves the left vertex with twice the rise
  // to the right one and arrives flat (the last vertex of a line has no slope): at half-way it
  // has gone three quarters of the way, a quarter of the left value and three of the right.
  const double middle[3] = {0.4, 0.5, 0.3125}, right[3] = {0.5, 0.4, 0.25};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ZRMTensorProductPatchMeshShading* shading = Shading(i);
    ASSERT_NE(shading, nullptr);
    ASSERT_EQ(shading->GetNumberOfColorComponents(), 1);
    EXPECT_NEAR(shading->GetElement(0).GetColor(3, 0), middle[i], 1.0 / 255 + 1e-6);
    EXPECT_NEAR(shading->GetElement(1).GetColor(3, 0), right[i], 1.0 / 255 + 1e-6);
  }
}

// The host numbers a mesh's vertices as it likes: the vertices are found at the patch corners by
// their positions, so the inks missing at the middle column are filled as for a mesh numbered
// row by row. Here the vertices go column by column, from the top row down.
TEST_F(MeshArt, SplitCopiesFillTheSameWhateverTheVertexNumbering) {
  Start();
  InkSuiteAnswers answers(MixInkSuite());
  const ThreeInkMix m;
  ASSERT_TRUE(m.mix);
  const AIColor full = m.Amount(1), half = m.Amount(0.5);
  // The colours at grid positions 0 to 5 (the lower row, then the upper one), and the grid
  // position of each vertex.
  const std::vector<AIColor> atGrid{full, Grey(0.4), half, full, Grey(0.4), half};
  const std::vector<size_t> grid{3, 0, 4, 1, 5, 2};
  std::vector<AIColor> colours;
  for (size_t g : grid) colours.push_back(atGrid[g]);
  qxhost::Art& mesh = Mesh(2, 1, colours, 2.0);
  mesh.meshVertexGrid = grid;
  const int32_t result = ExportMeshArt(exporter, H(mesh));
  ASSERT_EQ(result, 0) << Messages();
  EXPECT_EQ(Messages().find("do not match"), std::string::npos) << Messages();
  ASSERT_EQ(log->shadings.size(), 3u);
  const double left[3] = {1.0, 0.8, 0.5}, middle[3] = {0.4, 0.5, 0.3125}, right[3] = {0.5, 0.4, 0.25};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ZRMTensorProductPatchMeshShading* shading = Shading(i);
    ASSERT_NE(shading, nullptr);
    ASSERT_EQ(shading->GetNumberOfColorComponents(), 1);
    // Corner 0 of the first patch: the mix in full; corner 3: the filled middle of the row.
    EXPECT_NEAR(shading->GetElement(0).GetColor(0, 0), left[i], 1.0 / 255 + 1e-6);
    EXPECT_NEAR(shading->GetElement(0).GetColor(3, 0), middle[i], 1.0 / 255 + 1e-6);
    EXPECT_NEAR(shading->GetElement(1).GetColor(3, 0), right[i], 1.0 / 255 + 1e-6);
  }
  // The document's mesh keeps its colours and numbering.
  EXPECT_EQ(mesh.meshVertexGrid, grid);
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(mesh.meshColors[i].kind, colours[i].kind);
}

// A host whose vertex points miss the patch corners: the grid cannot be read, the copies go out
// with the inks as the vertices carry them (none filled at the middle column) and a warning.
TEST_F(MeshArt, VerticesAwayFromThePatchCornersLeaveTheInksUnfilled) {
  Start();
  InkSuiteAnswers answers(MixInkSuite());
  const ThreeInkMix m;
  ASSERT_TRUE(m.mix);
  const AIColor full = m.Amount(1), half = m.Amount(0.5);
  qxhost::Art& mesh = Mesh(2, 1, {full, Grey(0.4), half, full, Grey(0.4), half});
  auto* block = const_cast<AIMeshVertexSuite*>(sAIMeshVertexSuite);
  ASSERT_NE(block, nullptr);
  static decltype(block->GetVertexPoint) original;
  original = block->GetVertexPoint;
  block->GetVertexPoint = [](AIArtHandle art, ASInt32 index, AIRealPoint* point) -> AIErr {
    const AIErr e = original(art, index, point);
    if (e == kNoErr && index == 1) point->h += 0.01f;
    return e;
  };
  const int32_t result = ExportMeshArt(exporter, H(mesh));
  block->GetVertexPoint = original;
  ASSERT_EQ(result, 0) << Messages();
  EXPECT_NE(Messages().find("do not match its patches"), std::string::npos) << Messages();
  ASSERT_EQ(log->shadings.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ZRMTensorProductPatchMeshShading* shading = Shading(i);
    ASSERT_NE(shading, nullptr);
    EXPECT_NEAR(shading->GetElement(0).GetColor(3, 0), 0, 1.0 / 255 + 1e-6);
  }
}

// Meshes the host cannot convert: each is left out with a warning, nothing reaches the stream.
TEST_F(MeshArt, MeshesThatCannotBeConvertedAreLeftOut) {
  struct Case {
    const char* name;
    bool agm;
    int columns, rows;
  };
  for (const Case& c : {Case{"no patches", true, 0, 0}, Case{"no conversion suite", false, 1, 1}}) {
    SCOPED_TRACE(c.name);
    Start(c.agm);
    qxhost::Art& mesh =
        Mesh(c.columns, c.rows, {Process(1, 0, 0, 0), Process(1, 0, 0, 0), Process(1, 0, 0, 0), Process(1, 0, 0, 0)});
    EXPECT_EQ(ExportMeshArt(exporter, H(mesh)), ODLPAI_Code("err!"));
    EXPECT_TRUE(log->shadings.empty());
    EXPECT_NE(Messages().find("could not be converted"), std::string::npos) << Messages();
    // A warning of the controller: nothing counts as an error or a cancel.
    auto* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
    EXPECT_EQ(VURO_CtlGetCount(control, 2), 1);
    EXPECT_EQ(VURO_CtlGetCount(control, 3), 0);
    EXPECT_EQ(VURO_CtlGetCount(control, 4), 0);
    TearDown();
    exporter = nullptr;
    messages.entries.clear();
  }
}

TEST_F(MeshArt, InklessMeshKeepsThePlatesTheDocumentPrintsAndADummyConsumerGetsNothing) {
  Start();
  // The document prints no process ink the ink manager knows of: all four plates, at 0.
  InkSuiteAnswers answers(MixInkSuite());
  const AIColor white = Process(0, 0, 0, 0);
  qxhost::Art& mesh = Mesh(1, 1, {white, white, white, white});
  ASSERT_EQ(ExportMeshArt(exporter, H(mesh)), 0) << Messages();
  ZRMTensorProductPatchMeshShading* shading = Shading();
  ASSERT_NE(shading, nullptr);
  EXPECT_EQ(shading->GetNumberOfColorComponents(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(shading->GetElement(0).GetColor(2, k), 0);
  const int32_t on = 1;
  exporter->Option("DUMMYCONSUMER", &on, kVURO_Boolean);
  log->lines.clear();
  EXPECT_EQ(ExportMeshArt(exporter, H(mesh)), 0);
  EXPECT_TRUE(log->lines.empty());
  EXPECT_EQ(log->shadings.size(), 1u);
}

TEST_F(MeshArt, TheArtWalkSendsAMeshAsItsShading) {
  Start();
  InkSuiteAnswers answers(MixInkSuite());  // the walk asks the ink manager of every art
  Mesh(1, 1, {Process(1, 0, 0, 0), Process(1, 0, 0, 0), Process(0, 1, 0, 0), Process(0, 1, 0, 0)});
  EXPECT_EQ(ExportLayers(exporter), 0) << Messages();
  ASSERT_EQ(log->shadings.size(), 1u);
  EXPECT_EQ(log->shadings[0]->GetShadingType(), 7);
  EXPECT_EQ(log->shadings[0]->GetNumberOfColorComponents(), 2);
}

TEST(MeshPatchData, RecordsOfAnotherSizeOrWithoutNumbersAreRefused) {
  const double xy[4] = {0, 10, 0, 10};
  ODLPAI_MeshPatchData data(xy, 1);
  std::vector<AIReal> record(33 + 4 * 2, 0.5);
  EXPECT_TRUE(data.Add(record.data(), record.size()));
  EXPECT_EQ(data.Components(), 2u);  // corrected from the record
  EXPECT_FALSE(data.Add(record.data(), record.size() - 4));
  record[5] = std::nan("");
  EXPECT_FALSE(data.Add(record.data(), record.size()));
  EXPECT_FALSE(data.Add(record.data(), 20));
  EXPECT_EQ(data.Patches(), 1u);
  EXPECT_EQ(data.Stream().size(), 129u + 8);
}

}  // namespace
