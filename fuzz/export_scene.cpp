// Scenes of random art exported by the host document exporter's art walk into the null
// consumer: nested and clipping groups, paths and compound paths of random segments and paint,
// hidden and selected art, opacity, blending, opacity masks, styled art, gradients of many and
// of transparent stops, meshes with translucent vertices, plug-in art, text frames, legacy text
// and trap layers, within the host stand-in's limits. The walk must end with its stacks, maps
// and clips back where they started.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "aiodl/aiodl_object.h"
#include "odl/odl_nullclass.h"
#include "qxhost/document.h"
#include "host_fuzz_start.h"
#include "qxhost/host.h"
#include "zrw_suites.h"

namespace {

constexpr int kMaxDepth = 5;
constexpr int kMaxArts = 200;
constexpr int kMaxSegments = 64;

class SceneBuilder {
 public:
  SceneBuilder(FuzzedDataProvider& in, qxhost::Document& doc) : in_(in), doc_(doc) {}

  void Layers() {
    const int layers = in_.ConsumeIntegralInRange(0, 4);
    std::vector<qxhost::Layer*> made;
    for (int i = 0; i < layers && arts_ < kMaxArts; ++i) {
      static const char* const kTitles[] = {"Layer", "trap layer 2", "Quelbrinator Layer", "Variable Data", ""};
      qxhost::Layer& layer = doc_.addLayer(kTitles[in_.ConsumeIntegralInRange(0, 4)]);
      Fill(*layer.group, 0);
      made.push_back(&layer);
    }
    // The flags last: the host adds no art to a locked layer.
    for (qxhost::Layer* layer : made) {
      layer->visible = in_.ConsumeBool();
      layer->printed = in_.ConsumeBool();
      layer->editable = in_.ConsumeBool();
    }
  }

 private:
  double Coordinate() { return in_.ConsumeFloatingPointInRange(-2000.0, 2000.0); }

  AIColor Paint() {
    AIColor c{};
    switch (in_.ConsumeIntegralInRange(0, 4)) {
      case 0:
        c.kind = kGrayColor;
        c.c.g.gray = in_.ConsumeProbability<double>();
        break;
      case 1:
        c.kind = kFourColor;
        c.c.f = {in_.ConsumeProbability<double>(), in_.ConsumeProbability<double>(), in_.ConsumeProbability<double>(),
                 in_.ConsumeProbability<double>()};
        break;
      case 2: {
        const int n = in_.ConsumeIntegralInRange(2, 80);
        std::vector<AIGradientStop> stops(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
          stops[size_t(i)].rampPoint = 100.0 * i / (n - 1);
          stops[size_t(i)].midPoint = 50;
          stops[size_t(i)].color.kind = kGrayColor;
          stops[size_t(i)].color.c.g.gray = in_.ConsumeProbability<double>();
          stops[size_t(i)].opacity = in_.ConsumeBool() ? 1 : in_.ConsumeProbability<double>();
        }
        c.kind = kGradient;
        c.c.b.gradient = reinterpret_cast<AIGradientHandle>(
            &doc_.addGradient("g", in_.ConsumeBool() ? kLinearGradient : kRadialGradient, std::move(stops)));
        c.c.b.matrix = {1, 0, 0, 1, 0, 0};
        break;
      }
      case 3:
        c.kind = kNoneColor;
        break;
      default:
        c.kind = kPattern;  // no pattern behind it: the walk must cope
        break;
    }
    return c;
  }

  void Attributes(qxhost::Art& a) {
    if (in_.ConsumeBool()) a.attrs |= kArtHidden;
    if (in_.ConsumeBool()) a.attrs |= kArtFullySelected;
    if (in_.ConsumeBool()) a.opacity = in_.ConsumeProbability<double>();
    if (in_.ConsumeBool()) a.blendMode = in_.ConsumeIntegralInRange(0, 15);
    a.isolated = in_.ConsumeBool();
    a.knockout = in_.ConsumeIntegralInRange(0, 2);
    if (in_.ConsumeBool()) a.name = in_.ConsumeRandomLengthString(32);
    if (in_.ConsumeIntegralInRange(0, 7) == 0) {
      a.mask = doc_.newDetachedArt(kGroupArt);
      a.maskDisabled = in_.ConsumeBool();
      a.maskClipping = in_.ConsumeBool();
      a.maskInverted = in_.ConsumeBool();
    }
    if (in_.ConsumeIntegralInRange(0, 7) == 0) {
      a.styledArt = doc_.newDetachedArt(in_.ConsumeBool() ? kGroupArt : kPathArt);
      if (a.styledArt->type == kPathArt) Segments(*a.styledArt);
    }
  }

  void Segments(qxhost::Art& path) {
    const int n = in_.ConsumeIntegralInRange(0, kMaxSegments);
    for (int i = 0; i < n; ++i) {
      const AIRealPoint p{Coordinate(), Coordinate()};
      const bool curve = in_.ConsumeBool();
      const AIRealPoint in = curve ? AIRealPoint{Coordinate(), Coordinate()} : p;
      const AIRealPoint out = curve ? AIRealPoint{Coordinate(), Coordinate()} : p;
      path.segments.push_back({p, in, out, static_cast<AIBoolean>(!curve)});
    }
    path.closed = in_.ConsumeBool();
  }

  void PathStyle(qxhost::Art& path) {
    path.style.fillPaint = in_.ConsumeBool();
    path.style.fill.color = Paint();
    path.style.fill.overprint = in_.ConsumeBool();
    path.style.strokePaint = in_.ConsumeBool();
    path.style.stroke.color = Paint();
    path.style.stroke.width = in_.ConsumeFloatingPointInRange(0.0, 50.0);
    path.style.stroke.cap = in_.ConsumeIntegralInRange<ASInt16>(0, 3);
    path.style.stroke.join = in_.ConsumeIntegralInRange<ASInt16>(0, 3);
    path.style.stroke.miterLimit = in_.ConsumeFloatingPointInRange(0.0, 20.0);
    path.style.stroke.dash.length = in_.ConsumeIntegralInRange<ASInt16>(0, kDashMax);
    for (int i = 0; i < path.style.stroke.dash.length; ++i)
      path.style.stroke.dash.array[i] = in_.ConsumeFloatingPointInRange(0.0, 20.0);
    path.style.evenodd = in_.ConsumeBool();
    path.style.clip = in_.ConsumeIntegralInRange(0, 5) == 0;
    path.guide = in_.ConsumeIntegralInRange(0, 15) == 0;
  }

  void Fill(qxhost::Art& parent, int depth) {
    const int n = in_.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < n && arts_ < kMaxArts && in_.remaining_bytes() > 0; ++i) {
      ++arts_;
      qxhost::Art* a = nullptr;
      switch (in_.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
          if (depth >= kMaxDepth) continue;
          a = &doc_.addGroup(parent);
          a->clipped = in_.ConsumeBool();
          if (a->clipped) a->attrs |= kArtIsClipMask;
          Fill(*a, depth + 1);
          break;
        case 2: {
          if (depth >= kMaxDepth) continue;
          a = &doc_.addCompound(parent);
          const int parts = in_.ConsumeIntegralInRange(0, 4);
          for (int k = 0; k < parts; ++k) {
            qxhost::Art& part = doc_.addPath(*a, {}, true);
            Segments(part);
            PathStyle(part);
          }
          break;
        }
        case 3: {
          AIColor c = Paint();
          if (c.kind == kGradient || c.kind == kPattern) c.kind = kNoneColor;
          const int vertices = in_.ConsumeIntegralInRange(0, 16);
          a = &doc_.addMesh(parent, std::vector<AIColor>(size_t(vertices), c));
          for (int k = 0; k < vertices; ++k) a->meshOpacity.push_back(in_.ConsumeProbability<double>());
          break;
        }
        case 4:
          a = &doc_.addPluginArt(parent, in_.ConsumeBool() ? "Adobe Path Blends" : "Other");
          break;
        case 5:
          a = &doc_.addTextFrame(parent);
          break;
        case 6:
          a = &doc_.addLegacyText(parent, {});
          break;
        default:
          a = &doc_.addPath(parent, {}, false);
          Segments(*a);
          PathStyle(*a);
          break;
      }
      Attributes(*a);
    }
  }

  FuzzedDataProvider& in_;
  qxhost::Document& doc_;
  int arts_ = 0;
};

void StartHost() {
  StartFuzzHost({kSPBasicSuite,    kSPSuitesSuite,      kSPBlocksSuite,          kAIArtSuite,
                 kAILayerSuite,    kAIPathSuite,        kAIPathStyleSuite,       kAIBlendStyleSuite,
                 kAIMaskSuite,     kAIArtStyleSuite,    kAIArtStyleParserSuite,  kAIDictionarySuite,
                 kAITagSuite,      kAIPlacedSuite,      kAICustomColorSuite,     kAIGradientSuite,
                 kAIDocumentSuite, kAIPluginGroupSuite, kAIColorConversionSuite, kAIRasterSuite,
                 kAIExpandSuite,   kAIMeshSuite,        kAIMeshVertexSuite});
}

}  // namespace

QX_FUZZ_HOST_PLUGIN_ENTRY("export_scene")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  StartHost();
  FuzzedDataProvider in(data, size);
  qxhost::Document& doc = OpenFuzzDocument();
  for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc.layers)) doc.deleteLayer(l);
  SceneBuilder(in, doc).Layers();

  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  const int32_t hidden = in.ConsumeBool() ? 1 : 0;
  exporter->Option("ExportHiddenObjects", &hidden, kVURO_Integer);
  const int32_t tag = in.ConsumeBool() ? 1 : 0;
  exporter->Option("TAGTRAPLAYER", &tag, kVURO_Boolean);
  const int32_t keep = in.ConsumeBool() ? 1 : 0;
  exporter->Option("KEEPSELECTION", &keep, kVURO_Boolean);
  auto* sink = new ODL_TNull(ODL_ContextAddRef(exporter->Environment()));
  StartFuzzExport(exporter, sink);
  const int32_t result = ExportLayers(exporter);
  exporter->Colors().PopColorantScope();
  // Every push of the walk is matched; no clip is left open.
  if (!exporter->artOrigins.empty() || !exporter->styledArtMap.empty() || exporter->openClips != 0) std::abort();
  (void)result;  // unknown kinds ('UNAT') and host errors pass up; the walk itself must not fault
  EndFuzzExport(exporter, sink, doc);
  return 0;
}
