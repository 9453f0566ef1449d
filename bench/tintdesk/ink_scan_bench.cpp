// A document of 10 000 paths painted with 40 spot inks and process colours: the ink manager's
// document scan (every path's appearance read, its colours broken into inks and entered into
// the list), beside a bare walk of the same art through the host suites that reads each
// object's type and paint. The ratio of the two is the scan's cost; the goal is within 2x.
#include <benchmark/benchmark.h>

#include <string>

#include "ZRArtInkScanner.h"
#include "ZRInksPlugin.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

namespace {

constexpr int kPaths = 10000, kInks = 40;

struct Scene {
  qxhost::Document* doc = nullptr;
};

Scene& Doc() {
  static Scene s = [] {
    Scene sc;
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kAIDocumentSuite, kAIArtSuite, kAIDictionarySuite, kAIEntrySuite, kAIArraySuite,
                             kAIDictionaryIteratorSuite, kAITagSuite, kAILayerSuite, kAICustomColorSuite,
                             kAISwatchListSuite, kAIPlacedSuite, kAIRasterSuite, kAIPathSuite, kAIPathStyleSuite,
                             kAIArtStyleSuite, kAIArtStyleParserSuite, kAIGradientSuite, kAIColorConversionSuite,
                             kAIColorSpaceSuite, kAIUserSuite, kAITextFrameSuite, kAINotifierSuite})
      m.Require(name);
    m.AcquireAll();
    sc.doc = &host.newDocument(612, 792, kDocCMYKColor);
    host.openDocument(*sc.doc);
    qxhost::Layer& layer = *sc.doc->layers.front();
    std::vector<AIColor> spots;
    for (int i = 0; i < kInks; ++i) {
      AICustomColor cc{};
      cc.kind = kCustomFourColor;
      cc.c.f = {i / 40.0, 1 - i / 40.0, 0.2, 0};
      cc.flags = kCustomSpotColor;
      qxhost::CustomColor& c = sc.doc->addCustomColor("Spot " + std::to_string(i), cc);
      AIColor col{};
      col.kind = kCustomColor;
      col.c.c.color = reinterpret_cast<AICustomColorHandle>(&c);
      spots.push_back(col);
    }
    for (int i = 0; i < kPaths; ++i) {
      qxhost::Art& parent = i % 10 == 0 ? sc.doc->addGroup(*layer.group) : *layer.group;
      qxhost::Art& p = sc.doc->addRect(parent, i, i + 1, i + 1, i);
      p.style.fillPaint = true;
      p.style.fill.color = spots[static_cast<size_t>(i % kInks)];
      p.style.strokePaint = true;
      p.style.stroke.color.kind = kFourColor;
      p.style.stroke.color.c.f = {0.5, 0, 0, 0.2 * (i % 2)};
    }
    return sc;
  }();
  return s;
}

void InkScan(benchmark::State& state) {
  Doc();
  if (GetInksPlugin()) state.SkipWithError("no plug-in object runs here");
  for (auto _ : state) {
    ZRInkRecordList list;
    ZRArtInkScanner scanner(&list, nullptr, true, true, false, true, 3);
    scanner.SetCollectOnly(true);
    ASInt32 status = 0;
    scanner.ScanDocument(&status);
    if (list.Count() != kInks + 2) state.SkipWithError("wrong ink count");
    benchmark::DoNotOptimize(list.Count());
  }
}

// The same objects walked through the host suites, each one's type, dictionary and paint read.
void BareWalk(benchmark::State& state) {
  Doc();
  for (auto _ : state) {
    int painted = 0;
    ZRArtInkScanner::ForEachDocumentArt(
        true, true,
        [](AIArtHandle art, void* p) {
          ASInt16 type = 0;
          sAIArtSuite->GetArtType(art, &type);
          AIDictionaryRef d = nullptr;
          if (sAIArtSuite->GetDictionary(art, &d) == kNoErr && d) sAIDictionarySuite->Release(d);
          AIPathStyle ps{};
          AIBoolean adv = false;
          if (type == kPathArt && sAIPathStyleSuite->GetPathStyle(art, &ps, &adv) == kNoErr && ps.fillPaint)
            ++*static_cast<int*>(p);
        },
        &painted);
    if (painted != kPaths) state.SkipWithError("wrong path count");
    benchmark::DoNotOptimize(painted);
  }
}

BENCHMARK(InkScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BareWalk)->Unit(benchmark::kMillisecond);

}  // namespace

