// 100 000 look-ups of book colours by name over 20 books of 1 000 spot inks, as the host makes
// them: slot 11 of "AI Swatch Libraries Suite", which the colour library plug-in replaced
// (LookupBookColor), in a CMYK document in spot-colour mode, over books synchronised from the
// loopback colour-standards service by `hostsim cloud-sync` through the kernel plug-in (so the
// books are the write-protected books the look-up searches). Beside it lcms2's named-colour
// search over the same books and names: each book a named-colour list, searched in turn with
// cmsNamedColorIndex, then the found colour's PCS value read and decoded to Lab. The goal is at
// most 0.2x lcms2's time. Nine of ten names are in some book; one of ten is in none (the host's
// own procedure answers those).
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <lcms2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include "QuorCloudSync.h"
#include "QuorKernelSuites.h"
#include "cloud_server.h"
#include "qxhost/host.h"
#include "sample_library.h"
#include "scene.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBooks = 20, kInks = 1000, kLookups = 100000, kNames = kLookups;

std::string BookName(int b) {
  char n[32];
  std::snprintf(n, sizeof n, "Bench Book %02d", b);
  return n;
}
// The sample-library writer names the inks of a library "<library> 100" on.
std::string InkName(int b, int i) { return BookName(b) + " " + std::to_string(100 + i); }

struct Fixture {
  std::string folder;
  qxtest::CloudServer server;
  std::vector<std::string> names;
  std::vector<cmsNAMEDCOLORLIST*> lists;  // lcms2's books, in the same order
  const AISwatchLibrariesSuite* libs = nullptr;
  std::string error;
  bool ready = false;

  Fixture() { Build(); }
  void Build() {
    fs::create_directories(QX_BenchScratch());
    std::string t = std::string(QX_BenchScratch()) + "/lookupXXXXXX";
    if (!::mkdtemp(t.data())) return Fail("no temporary folder");
    folder = t;
    const std::string common = folder + "/common", root = VelmoraLive::CmsDataFolder(common);
    std::error_code ec;
    fs::create_directories(fs::path(root).parent_path(), ec);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive, ec);
    fs::create_directories(root + "/w/idb", ec);
    fs::create_directories(folder + "/plug-ins/VelmoraLIVE/Huemill.plugin", ec);
    fs::create_directories(folder + "/libraries", ec);
    if (ec) return Fail("no copy of the colour database");

    // The service's libraries and its list of them.
    std::string list;
    for (int b = 0; b < kBooks; ++b) {
      const std::string id = "b" + std::to_string(b);
      std::ofstream(folder + "/libraries/" + id + ".cxf") << qxtest::MakeSampleLibraryText(BookName(b), kInks, 1, b);
      list += std::string(b ? ", " : "") + "{\"id\": \"" + id + "\", \"name\": \"" + BookName(b) +
              "\", \"revision\": 1, \"status\": 1, \"file\": \"" + id + ".cxf\"}";
    }
    if (!server.Start(folder + "/service", folder + "/libraries", &error, {}, 3600)) return;
    if (!server.Configure("{\"users\": {\"bench\": {\"password\": \"secret\"}}, \"libraries\": [" + list +
                          "], \"faults\": []}"))
      return Fail("the service takes no configuration");
    const std::string sync = "QX_CLOUD_PASSWORD=secret '" + std::string(QX_HOSTSIM) + "' cloud-sync --server '" +
                             server.baseUrl() + "' --user bench --ca-file '" + server.caFile() +
                             "' --common-documents '" + common + "' --plugin '" + QX_SETWELL_MODULE + "' --plugin '" +
                             QX_KERNEL_MODULE + "' >'" + folder + "/sync.log' 2>&1";
    const int status = std::system(sync.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return Fail("hostsim cloud-sync failed (" + folder + "/sync.log)");
    server.Stop();

    // The host with the preferences, kernel and colour library plug-ins, as `hostsim run`.
    ::setenv("QX_COMMON_DOCUMENTS", common.c_str(), 1);
    if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qxhost::Host& host = qxhost::Host::instance();
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder;
    s.folders[kAIPluginsFolderType] = folder + "/plug-ins";
    s.folders[kAIPluginDataFolderType] = folder + "/plug-ins";
    s.folders[kAITemporaryFolderType] = folder;
    host.configure(s);
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_HUEMILL_MODULE})
      if (!host.loadPlugin(module, error)) return;
    if (!host.startApplication().empty()) return Fail("a plug-in did not start");
    std::ofstream(folder + "/scene.json")
        << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "dictionary": {"AI12_SpotColorMode": 1}})";
    qxhost::Document* doc = qxhost::scene::loadScene(host, folder + "/scene.json", error);
    if (!doc) return;
    host.openDocument(*doc);
    libs = static_cast<const AISwatchLibrariesSuite*>(
        host.findSuite(kAISwatchLibrariesSuite, kAISwatchLibrariesSuiteVersion));
    if (!libs) return Fail("no swatch libraries suite");

    // The kernel reads its book lists once a session, at its first look-up: done here, as
    // lcms2's lists are made before its timing.
    const auto* inkBooks =
        static_cast<const VornInkBookSuite*>(host.findSuite(kQDInkBookSuite, kQDInkBookSuiteVersion));
    if (!inkBooks || inkBooks->CountBooks() < kBooks) return Fail("the kernel lists too few books");

    // Every look-up asks for another name: each ink of the books once, and as many names again
    // as the books could hold but do not (numbers past their last ink), shuffled.
    std::mt19937 rng(7);
    for (int b = 0; b < kBooks; ++b)
      for (int i = 0; i < kInks; ++i) names.push_back(InkName(b, i));
    for (int n = 0; int(names.size()) < kNames; ++n) names.push_back(InkName(n % kBooks, kInks + n / kBooks));
    std::shuffle(names.begin(), names.end(), rng);

    ready = true;
  }
  // lcms2's side, made at its first use (a profile of the plug-in's side alone skips it).
  bool BuildPeer() {
    if (peerBuilt) return peerReady;
    peerBuilt = true;
    BuildPeerLists();
    peerReady = error.empty();
    return peerReady;
  }
  void BuildPeerLists() {
    // lcms2's books: every ink of every book with the Lab the kernel's ink-book suite gives it
    // (asked directly, so that the document records no colour before the timing).
    const auto* inkBooks = static_cast<const VornInkBookSuite*>(
        qxhost::Host::instance().findSuite(kQDInkBookSuite, kQDInkBookSuiteVersion));
    if (!inkBooks) return Fail("no ink-book suite");
    for (int b = 0; b < kBooks; ++b) {
      const ASInt32 index = inkBooks->FindBook(("b" + std::to_string(b)).c_str());
      cmsNAMEDCOLORLIST* l = cmsAllocNamedColorList(nullptr, kInks, 0, "", "");
      if (index < 0 || !l) return Fail("no book b" + std::to_string(b));
      lists.push_back(l);
      for (int i = 0; i < kInks; ++i) {
        VornInkHandle ink{-1, -1, -1, -1};
        ZRW_CustomColorRecord record;
        if (!inkBooks->FindInk(index, InkName(b, i).c_str(), &ink) || !inkBooks->GetHostSpotColor(&ink, &record) ||
            record.kind != kCustomLabColor)
          return Fail("the kernel has no Lab of " + InkName(b, i));
        const cmsCIELab lab{record.values[0], record.values[1], record.values[2]};
        cmsUInt16Number pcs[3];
        cmsFloat2LabEncoded(pcs, &lab);
        if (!cmsAppendNamedColor(l, InkName(b, i).c_str(), pcs, nullptr)) return Fail("lcms2 took no colour");
      }
    }
    // Both answer the same colour (within lcms2's 16-bit encoding) for a sample of the names.
    for (int n = 0; n < kNames; n += 97) {
      AICustomColor c{};
      const bool ours =
          libs->FindStandardBookColor(ai::UnicodeString(names[std::size_t(n)]), &c) && c.kind == kCustomLabColor;
      cmsInt32Number at = -1;
      std::size_t book = 0;
      for (; book < lists.size() && at < 0; ++book) at = cmsNamedColorIndex(lists[book], names[std::size_t(n)].c_str());
      if (ours != (at >= 0)) return Fail("the two disagree on " + names[std::size_t(n)]);
      if (!ours) continue;
      cmsUInt16Number pcs[3];
      cmsNamedColorInfo(lists[book - 1], cmsUInt32Number(at), nullptr, nullptr, nullptr, pcs, nullptr);
      cmsCIELab lab;
      cmsLabEncoded2Float(&lab, pcs);
      const cmsCIELab mine{c.c.lab.l, c.c.lab.a, c.c.lab.b};
      if (cmsDeltaE(&lab, &mine) > 0.01) return Fail("the two answer different colours for " + names[std::size_t(n)]);
    }
  }
  bool peerBuilt = false, peerReady = false;
  void Fail(const std::string& why) { error = why; }
  // The plug-ins end as the host ends them, before the process takes their libraries away.
  ~Fixture() {
    if (libs) qxhost::Host::instance().shutdownApplication();
    for (cmsNAMEDCOLORLIST* l : lists) cmsFreeNamedColorList(l);
  }
};

// The number of look-ups timed; HUEMILL_BENCH_LOOKUPS makes it smaller for a profiler run.
int Lookups() {
  const char* e = std::getenv("HUEMILL_BENCH_LOOKUPS");
  const int n = e ? std::atoi(e) : 0;
  return n > 0 && n < kLookups ? n : kLookups;
}

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_LookupBookColor(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready) return state.SkipWithError(f.error.c_str());
  size_t i = 0, lab = 0;
  std::vector<ai::UnicodeString> names(f.names.begin(), f.names.end());
  for (auto _ : state) {
    AICustomColor c{};
    f.libs->FindStandardBookColor(names[i++ % names.size()], &c);
    lab += c.kind == kCustomLabColor;
    benchmark::DoNotOptimize(c);
  }
  state.counters["found"] = double(lab) / double(i);
}
BENCHMARK(BM_LookupBookColor)->Iterations(Lookups())->Unit(benchmark::kMicrosecond);

void BM_Lcms2NamedColorIndex(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ready || !f.BuildPeer()) return state.SkipWithError(f.error.c_str());
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const char* name = f.names[i++ % f.names.size()].c_str();
    cmsCIELab lab{};
    for (cmsNAMEDCOLORLIST* l : f.lists) {
      const cmsInt32Number at = cmsNamedColorIndex(l, name);
      if (at < 0) continue;
      cmsUInt16Number pcs[3];
      cmsNamedColorInfo(l, cmsUInt32Number(at), nullptr, nullptr, nullptr, pcs, nullptr);
      cmsLabEncoded2Float(&lab, pcs);
      ++found;
      break;
    }
    benchmark::DoNotOptimize(lab);
  }
  state.counters["found"] = double(found) / double(i);
}
BENCHMARK(BM_Lcms2NamedColorIndex)->Iterations(Lookups())->Unit(benchmark::kMicrosecond);

}  // namespace
