// A small plug-in for the kernel plug-in's tests: on the notifier "QX Kernel Probe" it looks the
// colour named by QX_KERNEL_PROBE_COLOUR up through "QD InkBook Suite" as the colour library
// does (the book search, the book, the ink, the host's spot colour) and prints each answer on
// standard output, then the document's record of ink books and the colour-management folder
// variables; it also reports each "QDQuor_BeforeInitNotifier". With QX_KERNEL_PROBE_DIAG set it
// publishes a diagnostics suite "KTWDIAG Suite" that prints the lines it is given. With
// QX_KERNEL_PROBE_JOB set it starts the kernel through "QD Quor Suite", opens that job and
// prints the cloud client's log level after the start and the job's bounds. It also tells whether "QD ODLPAI Notifier
// Suite" 2 is published and how many registrations (the kernel's built-in annotation modules) came before its own. With
// QX_KERNEL_PROBE_MAPPING set it asks "QD ChannelMapping Suite" for the selected image and its
// record and prints the answer. With QX_KERNEL_PROBE_CONVERT set to "SOURCE>TARGET" it converts
// the ink SOURCE to TARGET through the ink manager's "QD Ink Suite". With QX_KERNEL_PROBE_CODES
// set it prints the mapping suite's answers for a null image and for the selected image (any
// non-null handle when no document is open). With QX_KERNEL_PROBE_RECORDS set it prints, for
// the selected image, which of the records it was given before the suite answers (by order of
// first appearance). With QX_KERNEL_PROBE_APPLY set it applies the selected image's record as
// it was read (every channel to its own ink; QX_KERNEL_PROBE_TINT "INDEX:TINT" gives one
// channel a tint) and prints the answer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vector>

#include "QuorKernelSuites.h"
#include "QuorPlugin.h"
#include "TrelvoSuite.h"
#include "ZRInkSuite.h"
#include "zrw_aiplugin.h"
#include "zrw_suites.h"

namespace {

// "QD ODLPAI Notifier Suite" version 2 as another plug-in sees it: four procedures, the art
// handler's registration first and the removal third.
struct ProbeNotifierSuite {
  int32_t (*AddArtHandler)(void (*handler)(void*, void*), void* userData, int32_t priority, const char* key,
                           uint32_t artTypeMask);
  int32_t (*AddXMPBlockHandler)(void (*handler)(void*, void*), void* userData, int32_t priority);
  void (*RemoveHandler)(int32_t number);
  int32_t (*AddExportHandler)(void (*handler)(void*, void*, int32_t), void* userData, int32_t priority);
};

void ProbeNotifierSuiteState() {
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite("QD ODLPAI Notifier Suite", 2, &block) != kNoErr || !block) {
    std::printf("probe: no notifier suite\n");
    return;
  }
  const auto* suite = static_cast<const ProbeNotifierSuite*>(block);
  const int32_t number = suite->AddArtHandler([](void*, void*) {}, nullptr, 0, nullptr, 0);
  std::printf("probe: notifier suite registration %d\n", number);
  suite->RemoveHandler(number);
  sSPBasicSuite->ReleaseSuite("QD ODLPAI Notifier Suite", 2);
}

void PrintRecord() {
  AIDictionaryRef doc = nullptr;
  if (!sAIDocumentSuite || sAIDocumentSuite->GetDictionary(&doc) || !doc) return;
  AIArrayRef list = nullptr;
  if (sAIDictionarySuite->GetArrayEntry(doc, sAIDictionarySuite->Key("VB_InkBooksList"), &list) == kNoErr && list) {
    for (ASInt32 i = 0; i < sAIArraySuite->Size(list); ++i) {
      AIDictionaryRef e = nullptr;
      if (sAIArraySuite->GetDictEntry(list, i, &e) || !e) continue;
      const char* ink = nullptr;
      const char* book = nullptr;
      sAIDictionarySuite->GetStringEntry(e, sAIDictionarySuite->Key("VB_InkBooksInkName"), &ink);
      sAIDictionarySuite->GetStringEntry(e, sAIDictionarySuite->Key("VB_InkBooksBookName"), &book);
      ai::UnicodeString gui;
      sAIDictionarySuite->GetUnicodeStringEntry(e, sAIDictionarySuite->Key("VB_InkBooksBookGUIName"), gui);
      std::printf("record \"%s\" book \"%s\" display \"%s\"\n", ink ? ink : "", book ? book : "",
                  gui.as_UTF8().c_str());
      sAIDictionarySuite->Release(e);
    }
    sAIArraySuite->Release(list);
  }
  sAIDictionarySuite->Release(doc);
}

void ProbeJob(const char* path) {
  const QuorSuite* q = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDQuorSuite, kQDQuorSuiteVersion, reinterpret_cast<const void**>(&q)) || !q) {
    std::printf("probe: no kernel suite\n");
    return;
  }
  std::printf("probe job: level %d started %d\n", q->GetInterfaceLevel(), q->IsKernelStarted());
  const ASInt32 started = q->StartKernel();
  std::printf("probe job: start %d started %d\n", started, q->IsKernelStarted());
  const char* cloudDebug = std::getenv("VELMORALIVE_DEBUG");
  std::printf("probe job: cloud log level %s\n", cloudDebug ? cloudDebug : "unset");
  const ASInt32 opened = q->OpenJob(path);
  std::printf("probe job: open %d loaded %d\n", opened, q->IsJobLoaded());
  QuorDocRect r;
  const ASInt32 bounds = q->GetJobBounds(&r);
  std::printf("probe job: bounds %d %.3f %.3f %.3f %.3f\n", bounds, r.x0, r.x1, r.y0, r.y1);
  std::fflush(stdout);
  sSPBasicSuite->ReleaseSuite(kQDQuorSuite, kQDQuorSuiteVersion);
}

void ProbeMapping() {
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion, &block) != kNoErr || !block) {
    std::printf("probe mapping: no suite\n");
    return;
  }
  const auto* suite = static_cast<const ChannelMappingSuite*>(block);
  // The selected image, through the suite itself.
  AIArtHandle raster = suite->GetSelectedRasterArt();
  TrelvoInfo* info = nullptr;
  const ASErr code = suite->GetTrelvoInfo(raster, &info);
  TrelvoInfo* again = nullptr;
  suite->GetTrelvoInfo(raster, &again);
  const char c[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
  std::printf("probe mapping: code %s", code ? c : "0");
  if (!code && info)
    std::printf(" channels %d embedded %d same %d art %d", info->GetChannelCount(), int(info->IsEmbedded()),
                int(again == info), int(info->GetArt() == raster));
  std::printf(" null %d\n", suite->GetTrelvoInfo(nullptr, &info) == kTrelvoBadParameter);
  sSPBasicSuite->ReleaseSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion);
}

std::string CodeText(ASErr code) {
  if (!code) return "0";
  const char c[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
  return c;
}

void ProbeConvert(const std::string& pair) {
  const size_t at = pair.find('>');
  const void* block = nullptr;
  if (at == std::string::npos || sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) != kNoErr ||
      !block) {
    std::printf("probe convert: no ink suite\n");
    return;
  }
  const auto* inks = static_cast<const ZR_InkSuite*>(block);
  ZR_InkRef source = nullptr, target = nullptr;
  const ASErr listed = inks->UpdateInkList(nullptr, false, false);
  const ASErr s = inks->FindInkByName(pair.substr(0, at).c_str(), &source);
  const ASErr t = inks->FindInkByName(pair.substr(at + 1).c_str(), &target);
  if (!listed && !s && !t && source && target) inks->ConvertInks(&source, 1, target);
  std::printf("probe convert: list %s source %s target %s\n", CodeText(listed).c_str(), CodeText(s).c_str(),
              CodeText(t).c_str());
  std::fflush(stdout);
  sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
}

template <typename F>
void WithMappingSuite(F f) {
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion, &block) != kNoErr || !block) {
    std::printf("probe mapping: no suite\n");
    return;
  }
  f(*static_cast<const ChannelMappingSuite*>(block));
  std::fflush(stdout);
  sSPBasicSuite->ReleaseSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion);
}

void ProbeCodes() {
  WithMappingSuite([](const ChannelMappingSuite& suite) {
    TrelvoInfo* info = nullptr;
    std::printf("probe codes null: get %s set %s remove %s\n", CodeText(suite.GetTrelvoInfo(nullptr, &info)).c_str(),
                CodeText(suite.SetTrelvoInfo(nullptr, nullptr, 0, &info)).c_str(),
                CodeText(suite.RemoveTrelvoInfo(nullptr)).c_str());
    AIDocumentHandle document = nullptr;
    const bool open = sAIDocumentSuite->GetDocument(&document) == kNoErr && document;
    // Without a document no art is touched: a stand-in handle shows the codes.
    static int standIn = 0;
    AIArtHandle art = open ? suite.GetSelectedRasterArt() : reinterpret_cast<AIArtHandle>(&standIn);
    std::printf("probe codes image: get %s set %s remove %s\n", CodeText(suite.GetTrelvoInfo(art, &info)).c_str(),
                CodeText(suite.SetTrelvoInfo(art, nullptr, 0, &info)).c_str(),
                CodeText(suite.RemoveTrelvoInfo(art)).c_str());
  });
}

void ProbeRecords() {
  WithMappingSuite([](const ChannelMappingSuite& suite) {
    static std::vector<TrelvoInfo*> seen;
    TrelvoInfo* info = nullptr;
    const ASErr code = suite.GetTrelvoInfo(suite.GetSelectedRasterArt(), &info);
    size_t index = 0;
    while (index < seen.size() && seen[index] != info) ++index;
    if (!code && index == seen.size()) seen.push_back(info);
    std::printf("probe record: code %s record %zu\n", CodeText(code).c_str(), index);
  });
}

void ProbeApply() {
  WithMappingSuite([](const ChannelMappingSuite& suite) {
    TrelvoInfo* info = nullptr;
    AIArtHandle art = suite.GetSelectedRasterArt();
    const ASErr code = suite.GetTrelvoInfo(art, &info);
    if (code || !info) {
      std::printf("probe apply: code %s\n", CodeText(code).c_str());
      return;
    }
    const int channels = info->GetChannelCount();
    // QX_KERNEL_PROBE_TINT "INDEX:TINT" gives one channel a pending tint (a fraction) first.
    if (const char* tint = std::getenv("QX_KERNEL_PROBE_TINT")) {
      int index = -1;
      double value = 1.0;
      if (std::sscanf(tint, "%d:%lf", &index, &value) == 2 && index >= 0 && index < channels)
        info->GetChannel(index)->SetPendingTint(value);
    }
    const int mapped = info->ApplyChanges();
    std::printf("probe apply: code 0 channels %d mapped %d replaced %d\n", channels, mapped,
                int(info->GetArt() != art));
  });
}

// The current host document loaded into the kernel through "QD QuorODL Suite", then its size,
// inks and, with each ink alone, the grey of mode 1 at two points (millimetres) at 5 pixels per
// millimetre.
void ProbeLoad() {
  const QuorSuite* q = nullptr;
  const QuorODLSuite* odl = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDQuorSuite, kQDQuorSuiteVersion, reinterpret_cast<const void**>(&q)) || !q ||
      sSPBasicSuite->AcquireSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion, reinterpret_cast<const void**>(&odl)) ||
      !odl) {
    std::printf("probe: no load suites\n");
    return;
  }
  q->StartKernel();
  q->ResetJob();
  QuorLoadRequest* request = odl->NewLoadRequest();
  const ASInt32 loaded = odl->LoadHostDocument(request);
  char message[256] = {};
  odl->GetLoadMessage(request, message, sizeof message);
  odl->DisposeLoadRequest(request);
  double h = 0, w = 0;
  q->GetJobSize(&h, &w);
  std::printf("probe load: result %d state %d size %.2f %.2f message \"%s\"\n", loaded, odl->GetSessionState(), h, w,
              message);
  QuorInkRecord inks[16];
  const ASInt32 n = q->GetInks(16, inks);
  const int side = static_cast<int>(w * 5 + 0.5), height = static_cast<int>(h * 5 + 0.5);
  std::vector<ASUInt32> pixels(static_cast<size_t>(side) * static_cast<size_t>(height > 0 ? height : 0));
  q->SetPreviewMode(1);
  for (ASInt32 i = 0; i < n && side > 0 && height > 0; ++i) {
    for (ASInt32 k = 0; k < n; ++k) inks[k].visible = k == i;
    q->SetInkVisibility(n, inks);
    const QuorDocRect view{0, w, 0, h};
    q->RenderArea(0, height, 0, side, &view, pixels.data());
    auto grey = [&](double x, double y) {
      return static_cast<int>(
          pixels[static_cast<size_t>(y * 5) * static_cast<size_t>(side) + static_cast<size_t>(x * 5)] & 0xFF);
    };
    std::printf("probe load: ink \"%s\" at 25,25 %d at 70,65 %d at 5,5 %d\n", inks[i].name, grey(25, 25), grey(70, 65),
                grey(5, 5));
  }
  std::fflush(stdout);
  sSPBasicSuite->ReleaseSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion);
  sSPBasicSuite->ReleaseSuite(kQDQuorSuite, kQDQuorSuiteVersion);
}

void Probe() {
  if (const char* pair = std::getenv("QX_KERNEL_PROBE_CONVERT")) {
    ProbeConvert(pair);
    return;
  }
  if (std::getenv("QX_KERNEL_PROBE_CODES")) {
    ProbeCodes();
    return;
  }
  if (std::getenv("QX_KERNEL_PROBE_APPLY")) {
    ProbeApply();
    return;
  }
  if (std::getenv("QX_KERNEL_PROBE_RECORDS")) {
    ProbeRecords();
    return;
  }
  if (std::getenv("QX_KERNEL_PROBE_MAPPING")) {
    ProbeMapping();
    return;
  }
  if (std::getenv("QX_KERNEL_PROBE_LOAD")) {
    // The first probe loads; the later ones report the session state.
    static bool loaded = false;
    if (loaded) {
      const QuorODLSuite* odl = nullptr;
      if (sSPBasicSuite->AcquireSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion, reinterpret_cast<const void**>(&odl)) ==
              kNoErr &&
          odl) {
        std::printf("probe state %d\n", odl->GetSessionState());
        std::fflush(stdout);
        sSPBasicSuite->ReleaseSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion);
      }
      return;
    }
    loaded = true;
    ProbeLoad();
    return;
  }
  if (const char* job = std::getenv("QX_KERNEL_PROBE_JOB")) {
    ProbeJob(job);
    return;
  }
  ProbeNotifierSuiteState();
  const VornInkBookSuite* s = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, reinterpret_cast<const void**>(&s)) || !s) {
    std::printf("probe: no ink-book suite\n");
    return;
  }
  const void* cloud = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDQuorQDSuite, kQDQuorQDSuiteVersion, &cloud) == kNoErr && cloud) {
    std::printf("probe: cloud suite present\n");
    sSPBasicSuite->ReleaseSuite(kQDQuorQDSuite, kQDQuorQDSuiteVersion);
  }
  const char* colour = std::getenv("QX_KERNEL_PROBE_COLOUR");
  const std::string name = colour ? colour : "";
  char book[256] = {}, ink[256] = {};
  const ASInt32 r = s->FindBookOfColorInDocument(name.c_str(), book, ink);
  std::printf("probe \"%s\": search %d book \"%s\" ink \"%s\"\n", name.c_str(), r, book, ink);
  const ASInt32 index = book[0] ? s->FindBook(book) : -1;
  VornInkHandle h;
  const ASInt32 found = index >= 0 ? s->FindInk(index, ink, &h) : 0;
  std::printf("probe \"%s\": %s\n", name.c_str(), found ? "found" : "not found");
  if (found) {
    ZRW_CustomColorRecord c;
    if (s->GetHostSpotColor(&h, &c))
      std::printf("probe \"%s\": kind %d values %.2f %.2f %.2f %.2f flags %d\n", name.c_str(), c.kind, c.values[0],
                  c.values[1], c.values[2], c.values[3], c.flags);
    else
      std::printf("probe \"%s\": no spot colour\n", name.c_str());
  }
  std::printf("probe books %d\n", s->CountBooks());
  PrintRecord();
  for (const char* variable : {"QD_CMS", "QX_DATA_CMS_V010"}) {
    const char* v = std::getenv(variable);
    std::printf("probe %s=%s\n", variable, v ? v : "(unset)");
  }
  std::fflush(stdout);
  sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
}

void PrintDiagnostic(const char* source, const char* level, const char* text) {
  std::printf("diag %s %s: %s\n", source ? source : "", level ? level : "", text ? text : "");
  std::fflush(stdout);
}

class ProbeNotifier : public ZRW_AINotifier {
 public:
  using ZRW_AINotifier::ZRW_AINotifier;
  ASErr Notify(AINotifierMessage* m) override {
    if (m && m->type && std::string(m->type) == "QDQuor_BeforeInitNotifier")
      std::printf("probe: before init\n");
    else
      Probe();
    return kNoErr;
  }
};

// With QX_KERNEL_PROBE_AFTER_SHUTDOWN: at the host's shut-down, which the kernel plug-in (loaded
// first) has already handled, the probe asks for the kernel again, as a later plug-in's own
// shut-down may.
class ProbeShutdownNotifier : public ZRW_AINotifier {
 public:
  using ZRW_AINotifier::ZRW_AINotifier;
  ASErr Notify(AINotifierMessage*) override {
    const QuorSuite* q = nullptr;
    if (sSPBasicSuite->AcquireSuite(kQDQuorSuite, kQDQuorSuiteVersion, reinterpret_cast<const void**>(&q)) || !q) {
      std::printf("probe: no kernel suite\n");
      return kNoErr;
    }
    std::printf("probe after shutdown: started %d\n", q->IsKernelStarted());
    const ASInt32 started = q->StartKernel();
    std::printf("probe after shutdown: start %d started %d\n", started, q->IsKernelStarted());
    std::fflush(stdout);
    sSPBasicSuite->ReleaseSuite(kQDQuorSuite, kQDQuorSuiteVersion);
    return kNoErr;
  }
};

class ProbePlugin : public ZRW_AIPlugin {
 public:
  explicit ProbePlugin(SPMessageData* m) : ZRW_AIPlugin(m) {
    for (const char* name : {kSPBasicSuite, kAIDocumentSuite, kAIDictionarySuite, kAIArraySuite, kSPSuitesSuite})
      RequireSuite(name);
    ASErr e = AcquireSuites();
    if (!e && std::getenv("QX_KERNEL_PROBE_DIAG")) {
      static KTWDiagSuite diagnostics{PrintDiagnostic};
      sSPSuitesSuite->AddSuite(nullptr, GetPluginRef(), kKTWDiagSuite, kKTWDiagSuiteVersion, 1, &diagnostics, nullptr);
    }
    if (!e) AddNotifier(new ProbeNotifier(this, "Kernel Probe", "QX Kernel Probe"));
    if (!e) AddNotifier(new ProbeNotifier(this, "Kernel Probe Init", "QDQuor_BeforeInitNotifier"));
    if (!e && std::getenv("QX_KERNEL_PROBE_AFTER_SHUTDOWN"))
      AddNotifier(new ProbeShutdownNotifier(this, "Kernel Probe Shutdown", "AI Application Shutdown Notifier"));
    SetStartupError(e);
  }
};

}  // namespace

ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return new ProbePlugin(message); }
const char* ZRW_GetPluginDisplayName() { return "Kernel Probe"; }
