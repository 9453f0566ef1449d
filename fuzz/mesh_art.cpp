// Mesh records of the host stand-in exported as mesh art: a grid of patches (its size as given,
// agreeing with the points and vertices or not), control points of any value, vertex colours of
// every kind (grey, four-colour, spot and process custom colours at any tint), overprint. A mesh
// the host cannot convert is left out; a converted one sends one type 7 shading whose stream
// unpacks into as many patches as the host gave, every colour value inside its decode range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "aiodl/aiodl_mesh.h"
#include "odl/odl_nullclass.h"
#include "odl/zrm_meshshading.h"
#include "qxhost/document.h"
#include "host_fuzz_start.h"
#include "qxhost/host.h"
#include "zrw_suites.h"

namespace {

// Unpacks every shading it gets and checks it against the mesh.
class ShadingCheck : public ODL_TNull {
 public:
  ShadingCheck(ODL_TEnvironment* env, size_t patches) : ODL_TNull(env), patches_(patches) {}
  int32_t ObjectShading(ZRMShading* shading) override {
    auto* mesh = dynamic_cast<ZRMTensorProductPatchMeshShading*>(shading);
    if (!mesh) std::abort();
    if (size_t(mesh->GetNumberOfElements()) != patches_) std::abort();
    const double* d = mesh->GetDecode();
    const int n = mesh->GetNumberOfColorComponents();
    for (int e = 0; e < mesh->GetNumberOfElements(); ++e)
      for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k < n; ++k) {
          const double v = mesh->GetElement(e).GetColor(corner, k);
          const double lo = std::min(d[4 + 2 * k], d[5 + 2 * k]), hi = std::max(d[4 + 2 * k], d[5 + 2 * k]);
          if (!(v >= lo - 1e-9 && v <= hi + 1e-9)) std::abort();
        }
    ZRM_ShadingRelease(shading);
    return 0;
  }

 private:
  size_t patches_;
};

void StartHost() {
  StartFuzzHost({kSPBasicSuite, kSPSuitesSuite, kSPBlocksSuite, kAIArtSuite, kAILayerSuite, kAIPathSuite,
                 kAIPathStyleSuite, kAIBlendStyleSuite, kAIMaskSuite, kAIArtStyleSuite, kAIArtStyleParserSuite,
                 kAIDictionarySuite, kAICustomColorSuite, kAIDocumentSuite, kAIMeshSuite, kAIMeshVertexSuite,
                 kAIMeshSegmentSuite, kAIRealBezierSuite, kAIHardSoftSuite});
}

}  // namespace

QX_FUZZ_HOST_PLUGIN_ENTRY("mesh_art")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  StartHost();
  FuzzedDataProvider in(data, size);
  qxhost::Document& doc = OpenFuzzDocument();
  qxhost::Layer& layer = doc.addLayer("Meshes");

  AICustomColorHandle customs[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    AICustomColor rec{};
    rec.kind = kCustomFourColor;
    rec.c.f = {in.ConsumeProbability<double>(), in.ConsumeProbability<double>(), 0, in.ConsumeProbability<double>()};
    rec.flags = i == 0 || in.ConsumeBool() ? kCustomSpotColor : 0;
    if (sAICustomColorSuite)
      sAICustomColorSuite->NewCustomColor(&rec, ai::UnicodeString(i == 0 ? "Spot A" : "Custom B"), &customs[i]);
  }
  const ASInt32 columns = in.ConsumeIntegralInRange<ASInt32>(0, 6), rows = in.ConsumeIntegralInRange<ASInt32>(0, 6);
  const bool consistent = in.ConsumeIntegralInRange(0, 7) != 7;
  const size_t vertices =
      consistent ? size_t(columns + 1) * size_t(rows + 1) : in.ConsumeIntegralInRange<size_t>(0, 60);
  std::vector<AIColor> colours;
  for (size_t i = 0; i < vertices; ++i) {
    AIColor c{};
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        c.kind = kGrayColor;
        c.c.g.gray = in.ConsumeFloatingPointInRange(-0.5, 1.5);
        break;
      case 1:
        c.kind = kFourColor;
        c.c.f = {in.ConsumeProbability<double>(), in.ConsumeProbability<double>(), in.ConsumeProbability<double>(),
                 in.ConsumeFloatingPointInRange(-0.5, 1.5)};
        break;
      default:
        c.kind = kCustomColor;
        c.c.c.color = customs[in.ConsumeIntegralInRange(0, 1)];
        c.c.c.tint = in.ConsumeFloatingPointInRange(-0.5, 1.5);
        break;
    }
    colours.push_back(c);
  }
  qxhost::Art& mesh = doc.addMesh(*layer.group, std::move(colours));
  mesh.meshColumns = columns;
  mesh.meshRows = rows;
  // Now and then the host numbers the vertices its own way: a shuffle of the grid positions, or
  // one that puts two vertices at one position.
  if (in.ConsumeIntegralInRange(0, 3) == 0) {
    for (size_t i = 0; i < vertices; ++i) mesh.meshVertexGrid.push_back(i);
    for (size_t i = vertices; i > 1; --i)
      std::swap(mesh.meshVertexGrid[i - 1], mesh.meshVertexGrid[in.ConsumeIntegralInRange<size_t>(0, i - 1)]);
    if (vertices > 1 && in.ConsumeIntegralInRange(0, 7) == 0) mesh.meshVertexGrid[0] = mesh.meshVertexGrid[1];
  }
  const size_t points = consistent ? size_t(columns) * size_t(rows) * 16 : in.ConsumeIntegralInRange<size_t>(0, 600);
  for (size_t i = 0; i < points; ++i) {
    const bool wild = in.ConsumeIntegralInRange(0, 31) == 0;
    const double x = wild ? in.ConsumeFloatingPoint<double>() : in.ConsumeFloatingPointInRange(-1e4, 1e4);
    const double y = in.ConsumeFloatingPointInRange(-1e4, 1e4);
    mesh.meshPoints.push_back(AIRealPoint{x, y});
  }
  mesh.overprint = in.ConsumeBool();
  const size_t patches = size_t(columns) * size_t(rows);

  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  auto* sink = new ShadingCheck(ODL_ContextAddRef(exporter->Environment()), patches);
  StartFuzzExport(exporter, sink);
  const int32_t result = ExportMeshArt(exporter, reinterpret_cast<AIArtHandle>(&mesh));
  (void)result;  // 'err!' for a mesh the host cannot convert; the export must not fault
  exporter->Colors().PopColorantScope();
  EndFuzzExport(exporter, sink, doc);
  return 0;
}
