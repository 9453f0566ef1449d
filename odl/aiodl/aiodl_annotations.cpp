// The blend and foreign-art annotation modules of the exporter.
#include "aiodl/aiodl_annotations.h"

#include <strings.h>

#include <memory>

#include "zrw_aihandlers.h"
#include "zrw_suites.h"

namespace {

constexpr int32_t kModulePriority = -2000;
constexpr int32_t kBlendFlag = 4;       // object and job flags
constexpr int32_t kForeignArtFlag = 8;  // object flags
// Art types are passed as a bit set: art type n is bit n, so several types can be joined with a
// bitwise or.
constexpr uint32_t kPluginArtMask = 1u << kPluginArt;
constexpr uint32_t kForeignArtMask = 1u << kForeignArt;
constexpr const char* kBlendGroup = "Adobe Path Blends";
constexpr const char* kStartedNotifier = "QD ODLPAI Started Notifier";

// The start notifier: a new export clears the job's blend flag.
class BlendZRODLPAIStartNotifier : public ZRW_AINotifier {
 public:
  explicit BlendZRODLPAIStartNotifier(ZRW_AIPlugin* plugin)
      : ZRW_AINotifier(plugin, "BlendZRODLPAIStartNotifier", kStartedNotifier) {}
  ASErr Notify(AINotifierMessage*) override {
    // Without this reset, a blend in one export would still flag the job of a later export that
    // has none.
    BlendExportStarted();
    return 0;
  }
};

// Carries the blend state from the art handler to the XMP handler. A non-null suite means that
// both handlers were registered through it. BlendAnnotate sets jobFlag, BlendXMPHandler reads it,
// and the start of an export clears it.
struct BlendModule {
  const ODLPAINotifierSuite* suite = nullptr;
  int32_t artHandler = 0;
  int32_t xmpHandler = 0;
  // Held for the life of the process once made: the plug-in's notifier registry dispatches to it
  // and removes it with the plug-in.
  BlendZRODLPAIStartNotifier* notifier = nullptr;
  bool jobFlag = false;
};
BlendModule& Blend() {
  static BlendModule module;
  return module;
}

ODLPAI_ArtHandlerRegistration& ForeignArt() {
  static ODLPAI_ArtHandlerRegistration registration;
  return registration;
}

}  // namespace

// Each non-null result must be paired with one ODLPAI_ReleaseNotifierSuite call. A missing basic
// suite, an error code and a null block all end in null, so callers test one value.
const ODLPAINotifierSuite* ODLPAI_AcquireNotifierSuite() {
  const void* block = nullptr;
  if (!sSPBasicSuite ||
      sSPBasicSuite->AcquireSuite(kODLPAINotifierSuite, kODLPAINotifierSuiteVersion, &block) != kNoErr || !block)
    return nullptr;
  return static_cast<const ODLPAINotifierSuite*>(block);
}
void ODLPAI_ReleaseNotifierSuite() {
  if (sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kODLPAINotifierSuite, kODLPAINotifierSuiteVersion);
}

// A set suite marks the handler as registered, so a second call does nothing. When the suite
// cannot be had, the field stays null and a later call tries again.
void ODLPAI_ArtHandlerRegistration::Register(ODLPAI_ArtHandler handler, int32_t priority, uint32_t artTypeMask) {
  if (suite) return;
  suite = ODLPAI_AcquireNotifierSuite();
  if (suite) number = suite->AddArtHandler(handler, nullptr, priority, nullptr, artTypeMask);
}

void ODLPAI_ArtHandlerRegistration::Remove() {
  if (!suite) return;
  // The handler goes first, since its removal is reached through the suite that the next line
  // gives back.
  suite->RemoveHandler(number);
  ODLPAI_ReleaseNotifierSuite();
  suite = nullptr;
  number = 0;
}

void BlendStart(ZRW_AIPlugin* plugin) {
  BlendModule& m = Blend();
  if (!m.suite) {
    m.suite = ODLPAI_AcquireNotifierSuite();
    if (m.suite) {
      m.artHandler = m.suite->AddArtHandler(BlendArtHandler, nullptr, kModulePriority, nullptr, kPluginArtMask);
      m.xmpHandler = m.suite->AddXMPBlockHandler(BlendXMPHandler, nullptr, kModulePriority);
    }
  }
  // Kept apart from the suite test: BlendStop leaves the notifier in place, so a stop followed by
  // a start must not make a second one.
  if (!m.notifier) m.notifier = new BlendZRODLPAIStartNotifier(plugin);
}

void BlendStop() {
  BlendModule& m = Blend();
  if (!m.suite) return;
  m.suite->RemoveHandler(m.artHandler);
  m.suite->RemoveHandler(m.xmpHandler);
  ODLPAI_ReleaseNotifierSuite();
  m.suite = nullptr;
  m.artHandler = m.xmpHandler = 0;
}

void BlendExportStarted() { Blend().jobFlag = false; }
bool BlendJobFlag() { return Blend().jobFlag; }

void BlendAnnotate(ODLPAI_DictHolder* groupDict, ODLPAI_DICT_Suite* d) {
  if (d && groupDict) {
    ODLPAI_DictHolder* top = d->GetDict(groupDict, "VornPNQuor");
    d->SetString(top, "class", "cmba");
    ODLPAI_DictHolder* param = d->GetDict(top, "param");
    d->SetInteger(param, "atomic", 1);
    ODLPAI_DictHolder* annot = d->GetDict(top, "annot");
    ODLPAI_DictHolder* blend = d->GetDict(annot, "AIBlendObject");
    d->SetString(blend, "name", "ai blend object");
  }
  // Set even when there was no dictionary to annotate, so the job still reports its blend.
  Blend().jobFlag = true;
}

void BlendArtHandler(void*, ODLPAI_HandlerMessage* message) {
  // The flag bit on the object keeps a second call from annotating it again.
  if (!message || (message->objectFlags & kBlendFlag) || !message->art || !sAIPluginGroupSuite) return;
  // The host's blends are the plug-in art of its path-blend plug-in group.
  const char* group = nullptr;
  if (sAIPluginGroupSuite->GetPluginArtName(message->art, &group) != kNoErr || !group) return;
  if (strcasecmp(group, kBlendGroup) != 0) return;
  BlendAnnotate(message->groupDict, message->dictSuite);
  message->objectFlags |= kBlendFlag;
}

void BlendXMPHandler(void*, ODLPAI_HandlerMessage* message) {
  // Acts on the flag that the art handler raised, so it has an effect only when a blend was seen
  // before the XMP block is handled.
  if (message && Blend().jobFlag && !(message->jobFlags & kBlendFlag)) message->jobFlags |= kBlendFlag;
}

void ForeignArtStart(ZRW_AIPlugin*) { ForeignArt().Register(ForeignArtHandler, kModulePriority, kForeignArtMask); }
void ForeignArtStop() { ForeignArt().Remove(); }

void ForeignArtHandler(void*, ODLPAI_HandlerMessage* message) {
  if (!message || (message->objectFlags & kForeignArtFlag) || !message->dictSuite || !message->objectDict) return;
  ODLPAI_DICT_Suite* d = message->dictSuite;
  ODLPAI_DictHolder* set = d->GetDict(message->objectDict, "AnnotatedSet");
  ODLPAI_DictHolder* aiodl = d->GetDict(set, "aiodl");
  d->SetBool(aiodl, "foreign art", 1);
  // Raised only once the entry is written; an object that came without a dictionary stays
  // unmarked.
  message->objectFlags |= kForeignArtFlag;
}
