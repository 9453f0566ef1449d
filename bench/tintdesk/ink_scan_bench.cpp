// A document of 10 000 paths painted with 40 spot inks and process colours: the ink manager's
// scan of the document as "QD Ink Suite" runs it (UpdateInkList into a list of the caller's:
// the stored ink database read, every path's appearance read with its variant-screening tags
// checked, its colours broken into inks and entered into the list, the list purged), beside a
// bare walk of the same art through the host suites that reads each object's type, dictionary
// and paint. ScanToWalkRatio runs both in turn in each iteration and reports the ratio of their
// times as the counter "ratio" (the goal is within 2x); InkScan and BareWalk time each alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ZRArtInkScanner.h"
#include "ZRInkSuiteImp.h"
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
    for (const char* name : {kAIDocumentSuite,    kAIArtSuite,
                             kAIDictionarySuite,  kAIEntrySuite,
                             kAIArraySuite,       kAIDictionaryIteratorSuite,
                             kAITagSuite,         kAILayerSuite,
                             kAICustomColorSuite, kAISwatchListSuite,
                             kAIPlacedSuite,      kAIRasterSuite,
                             kAIPathSuite,        kAIPathStyleSuite,
                             kAIArtStyleSuite,    kAIArtStyleParserSuite,
                             kAIGradientSuite,    kAIColorConversionSuite,
                             kAIColorSpaceSuite,  kAIUserSuite,
                             kAITextFrameSuite,   kAINotifierSuite,
                             kAIUndoSuite})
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

const ZR_InkSuite& Suite() {
  static const ZR_InkSuite suite = [] {
    ZR_InkSuite block{};
    ZR_TInkSuiteImp::Fill(block);
    return block;
  }();
  return suite;
}

// The suite's scan into a list of the caller's (the document's own list and database are left
// alone); false when the scan failed or found other inks than the scene holds.
bool RealScan() {
  const ZR_InkSuite& suite = Suite();
  ZR_InkListRef list = nullptr;
  if (suite.NewInkList(&list)) return false;
  const bool ok = suite.UpdateInkList(list, false, false) == kNoErr && suite.CountUsedInks(list) == kInks + 2;
  suite.DisposeInkList(list);
  return ok;
}

// The same objects walked through the host suites, each one's type, dictionary and paint read.
int Walk() {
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
  return painted;
}

// The document as after its first update: its ink database is stored, so a scan reads the
// stored records instead of searching the art for an older copy.
void StoredDatabase() {
  static const bool stored = [] {
    Doc();
    return Suite().UpdateInkList(nullptr, false, false) == kNoErr;
  }();
  (void)stored;
}

void InkScan(benchmark::State& state) {
  Doc();
  StoredDatabase();
  if (GetInksPlugin()) state.SkipWithError("no plug-in object runs here");
  for (auto _ : state)
    if (!RealScan()) state.SkipWithError("the scan failed or found the wrong inks");
}

void BareWalk(benchmark::State& state) {
  Doc();
  for (auto _ : state) {
    const int painted = Walk();
    if (painted != kPaths) state.SkipWithError("wrong path count");
    benchmark::DoNotOptimize(painted);
  }
}

// Both in turn, so that the load of a shared machine falls on both alike; the iteration time is
// the scan's.
void ScanToWalkRatio(benchmark::State& state) {
  Doc();
  StoredDatabase();
  using Clock = std::chrono::steady_clock;
  double scan = 0, walk = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok = RealScan();
    const auto t1 = Clock::now();
    const int painted = Walk();
    const auto t2 = Clock::now();
    if (!ok || painted != kPaths) state.SkipWithError("the scan or the walk went wrong");
    scan += std::chrono::duration<double>(t1 - t0).count();
    walk += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  if (walk > 0) state.counters["ratio"] = scan / walk;
  if (state.iterations() > 0) {
    state.counters["scan_ms"] = 1e3 * scan / static_cast<double>(state.iterations());
    state.counters["walk_ms"] = 1e3 * walk / static_cast<double>(state.iterations());
  }
}

BENCHMARK(InkScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BareWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanToWalkRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
