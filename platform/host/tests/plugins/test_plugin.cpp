// A plug-in for the host's tests. It goes through the protocol the way the system's plug-ins
// do: acquires suites, publishes one, adds notifiers, a timer and a menu item, answers them,
// reads and writes the document, and checks that every suite listed in a data file exists.
//
// What it does is chosen by the environment of the test process:
//   QX_TESTPLUGIN_MODE    "" (normal), "fail-start", "require-missing", "wrong-version",
//                         "throw", "crash", "hang"
//   QX_TESTPLUGIN_SUITES  the data file of suites to require at start-up
// It publishes "QX Test Suite" 1, through which the test reads its log.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "qxhost/ai_suites.h"

namespace {

// The table published as "QX Test Suite". A reader gets it as raw memory by name and version, so
// the order and types of these two fields are an agreement with that reader: moving or retyping
// one must be matched there. startup() fills it, and both functions read this module's globals at
// the moment they are called, so their answers change as more messages arrive.
struct QXTestSuite {
  // Hands out g_log's own buffer, not a copy. A later log() may move or extend that buffer, so a
  // caller has to copy the text before the plug-in gets its next message.
  const char* (*GetLog)();
  ASInt32 (*CountFailures)();
};

std::string g_log;
// Raised by check() only. A failed check does not stop the run, so one pass can count several
// failures, and the log names each of them.
ASInt32 g_failures = 0;
// Null until the first message: PluginMain sets it from each message before anything else runs,
// and acquire() uses it without a test.
SPBasicSuite* sBasic = nullptr;
// Kept from the start-up message because reachSuites() and sendKeyStroke() are called without a
// message to take it from.
SPPluginRef g_self = nullptr;

// An unset variable reads as "", the normal mode; the test for null is needed because a
// std::string must not be built from a null pointer. The environment is read again on each call,
// so nothing is cached between messages.
std::string mode() {
  const char* m = std::getenv("QX_TESTPLUGIN_MODE");
  return m ? m : "";
}

void log(const std::string& s) { g_log += s + "\n"; }
// Records a failure and carries on; zero means success and leaves no trace in the log. Callers
// also use it for wrong values: they compare by themselves and pass a made-up code such as "BAD!",
// which is never zero and so always counts.
void check(const char* what, ASErr e) {
  if (e != 0) {
    ++g_failures;
    // Suite errors are four characters packed in 32 bits, highest byte first: 0x42414421 gives
    // 'B', 'A', 'D', '!' and is logged as "BAD!". The cast to unsigned keeps the shifts free of
    // sign bits, and the closing 0 ends the C string.
    char c[5] = {char(uint32_t(e) >> 24), char(uint32_t(e) >> 16), char(uint32_t(e) >> 8), char(e), 0};
    log(std::string("FAIL ") + what + " " + c);
  }
}

// Asks the host for a suite and returns it as S, or null when the host refuses the name or
// version. Nothing ties S to the name, so the caller must pair the struct with the matching name
// and version constant. With S = void it only asks whether the suite exists, which startup() uses
// for its failing modes.
template <class S>
S* acquire(const char* name, ASInt32 version) {
  const void* p = nullptr;
  if (sBasic->AcquireSuite(name, version, &p) != 0) return nullptr;
  return static_cast<S*>(const_cast<void*>(p));
}

// Start-up: every suite of the data file must exist at its version; the first missing one
// is the start error, as a plug-in's suite manager reports it.
ASErr requireSuites() {
  const char* file = std::getenv("QX_TESTPLUGIN_SUITES");
  // Without the variable nothing is required and nothing is logged, so the absence of a "required"
  // line in the log tells that this step was skipped.
  if (!file) return 0;
  std::ifstream in(file);
  std::string line;
  int n = 0;
  // A file that cannot be opened gives no lines: the loop is passed over and the log says
  // "required 0". A reader of the log should therefore look at the number and not just at the
  // word.
  while (std::getline(in, line)) {
    // Entries begin with a quoted name; blank lines, remarks and anything else are passed over.
    if (line.empty() || line[0] == '#' || line[0] != '"') continue;
    auto q = line.find('"', 1);
    std::string name = line.substr(1, q - 1);
    // What follows the closing quote is the version and perhaps a second number. An entry "X
    // Suite" 3 asks for version 3 of X Suite, while "X Suite" 3 5 also fills slot and is skipped
    // below.
    std::istringstream rest(line.substr(q + 1));
    int version = 0, slot = 0;
    rest >> version;
    if (rest >> slot) continue;  // a position inside a suite, not a suite
    const void* p = nullptr;
    ASErr e = sBasic->AcquireSuite(name.c_str(), version, &p);
    if (e) {
      // The returned error does not say which suite was refused, so the name goes to the log
      // before the search stops.
      log("missing " + name);
      return e;
    }
    ++n;
  }
  // Counts the entries that were really acquired, without the skipped ones, so it can be compared
  // with the number of suites in the data file.
  log("required " + std::to_string(n));
  return 0;
}

// Runs on the start-up message in two stages. Up to requireSuites() a problem is returned and
// start-up ends with that error. After it, problems go through check(), which only counts them,
// and the function returns 0: a start that succeeds can still have failures, to be read through
// CountFailures.
ASErr startup(SPMessageData* m) {
  g_self = m->self;
  if (mode() == "fail-start") return QXFourCC("FAIL");
  // pause() returns after a signal handler has run, so the endless loop is what keeps the plug-in
  // from ever answering.
  if (mode() == "hang")
    for (;;) ::pause();
  auto* rt = acquire<AIRuntimeSuite>(kAIRuntimeSuite, kAIRuntimeSuiteVersion);
  if (!rt) return kSPSuiteNotFoundError;
  char text[32];
  // The decimal digits of the version are reused as hexadecimal ones: version 19 prints
  // "0x19000001", which parses to the 0x19000001 expected below. Version 20 gives 0x20000001 and
  // start-up ends with "S!Fd".
  std::snprintf(text, sizeof text, "0x%d000001", rt->GetAppMajorVersion());
  if (std::strtoul(text, nullptr, 16) != 0x19000001) return QXFourCC("S!Fd");
  // These two modes ask for something the host should refuse: a name that does not exist, then a
  // known suite at version 16. If the host did hand one out, start-up would go on as in the normal
  // mode, and that is how a test would notice.
  if (mode() == "require-missing" && !acquire<void>("AI Nonexistent Suite", 1)) return kSPSuiteNotFoundError;
  if (mode() == "wrong-version" && !acquire<void>(kAIArtSuite, 16)) return kSPSuiteNotFoundError;
  if (ASErr e = requireSuites()) return e;
  // The basic suite is found in the process by name too, outside any message.
  using AcquireBasic = SPErr (*)(const char*, ASInt32, const void**);
  // Looks through all the modules loaded in the process, so the host must export the function
  // under its plain C name.
  auto byName = reinterpret_cast<AcquireBasic>(::dlsym(RTLD_DEFAULT, "SPBasicAcquireSuite"));
  const void* basic = nullptr;
  // Compares addresses, not contents: the lookup by name has to give the very table that came with
  // the message. The tests run left to right, so a symbol that was not found is never called.
  if (!byName || byName(kSPBasicSuite, kSPBasicSuiteVersion, &basic) != 0 || basic != sBasic)
    check("SPBasicAcquireSuite", QXFourCC("BAD!"));

  auto* blocks = acquire<SPBlocksSuite>(kSPBlocksSuite, kSPBlocksSuiteVersion);
  auto* suites = acquire<SPSuitesSuite>(kSPSuitesSuite, kSPSuitesSuiteVersion);
  void* block = nullptr;
  // The table is placed in a block from the host's allocator and not in a static of this module,
  // so it has to be given back through FreeBlock if it is not published.
  check("AllocateBlock", blocks->AllocateBlock(sizeof(QXTestSuite), "QX Test Suite", &block));
  auto* mine = static_cast<QXTestSuite*>(block);
  // Lambdas without captures turn into plain function pointers, as the table needs. Both fields
  // are set before AddSuite, because from then on others may acquire the suite and call them.
  mine->GetLog = [] { return g_log.c_str(); };
  mine->CountFailures = [] { return g_failures; };
  // Another copy of this module may have published it already: then the block goes back.
  if (suites->AddSuite(nullptr, m->self, "QX Test Suite", 1, 1, mine, nullptr) != 0) {
    log("suite published already");
    check("FreeBlock", blocks->FreeBlock(block));
  }

  auto* notifier = acquire<AINotifierSuite>(kAINotifierSuite, kAINotifierSuiteVersion);
  // The last name is the test's own notifier, registered like the three of the application.
  // PluginMain logs whichever arrives as "notify" and its type.
  for (const char* t :
       {kAIApplicationStartedNotifier, kAIApplicationShutdownNotifier, kAIDocumentChangedNotifier, "QX Test Notifier"})
    check("AddNotifier", notifier->AddNotifier(m->self, "QX Test", t, nullptr));
  auto* timer = acquire<AITimerSuite>(kAITimerSuite, kAITimerSuiteVersion);
  // The period is 0; the handler in PluginMain switches the timer off at its first message so that
  // it does not keep firing.
  check("AddTimer", timer->AddTimer(m->self, "QXTestTimer", 0, nullptr));
  auto* menu = acquire<AIMenuSuite>(kAIMenuSuite, kAIMenuSuiteVersion);
  AIPlatformAddMenuItemData d{"Help Menu", "Test Item"};
  check("AddMenuItem", menu->AddMenuItem(m->self, "QXTestItem_QD", &d, kMenuItemWantsUpdateOption, nullptr));
  auto* access = acquire<SPAccessSuite>(kSPAccessSuite, kSPAccessSuiteVersion);
  SPAccessRef a = nullptr;
  // The access reference is held just long enough to read the information and is released once.
  check("AcquirePlugin", access->AcquirePlugin(m->self, &a));
  SPPlatformAccessInfo info{};
  check("GetAccessInfo", access->GetAccessInfo(a, &info));
  check("ReleasePlugin", access->ReleasePlugin(a));
  auto* plugins = acquire<SPPluginsSuite>(kSPPluginsSuite, kSPPluginsSuiteVersion);
  check("SetPluginName", plugins->SetPluginName(m->self, "QX Test Plug-in"));
  // Like the widget manager: this module adds itself once more as a run-time plug-in whose
  // entry is ListenerPluginEntry, and listens for theme changes through it.
  SPPlatformFileSpecification spec{};
  // The listener is added with this module's own file, so both plug-ins share one binary and one
  // set of globals. That is why ListenerPluginEntry can write to the same log.
  check("GetPluginFileSpecification", plugins->GetPluginFileSpecification(m->self, &spec));
  SPPluginRef listener = nullptr;
  check("AddPlugin", plugins->AddPlugin(nullptr, &spec, nullptr, "Sweet Pea 2 Adapter", nullptr, &listener));
  // From here on the calls name listener and not m->self; the brightness notifier would otherwise
  // belong to the main plug-in and reach PluginMain.
  check("SetPluginName", plugins->SetPluginName(listener, "QX Listener"));
  check("SetPluginStarted", plugins->SetPluginStarted(listener, 1));
  check("AddNotifier", notifier->AddNotifier(listener, "QX Listener", kAIUIBrightnessChangedNotifier, nullptr));
  auto* prefs = acquire<AIPreferenceSuite>("AI Preference Suite", 6);
  check("PutIntegerPreference", prefs->PutIntegerPreference("QXTest", "count", 7));
  // Starts at 0, so a read that reports success without writing the value is caught by the
  // comparison with 7.
  ASInt32 v = 0;
  check("GetIntegerPreference", prefs->GetIntegerPreference("QXTest", "count", &v));
  if (v != 7) check("preference round trip", QXFourCC("BAD!"));
  return 0;
}

// Reads and writes the current document through the functional suites.
void workOnDocument() {
  auto* doc = acquire<AIDocumentSuite>(kAIDocumentSuite, kAIDocumentSuiteVersion);
  AIDocumentHandle dh = nullptr;
  if (doc->GetDocument(&dh) != 0) {
    log("no document");
    return;
  }
  auto* layer = acquire<AILayerSuite>(kAILayerSuite, kAILayerSuiteVersion);
  auto* art = acquire<AIArtSuite>(kAIArtSuite, kAIArtSuiteVersion);
  auto* path = acquire<AIPathSuite>(kAIPathSuite, kAIPathSuiteVersion);
  auto* style = acquire<AIPathStyleSuite>(kAIPathStyleSuite, kAIPathStyleSuiteVersion);
  auto* dict = acquire<AIDictionarySuite>(kAIDictionarySuite, kAIDictionarySuiteVersion);
  auto* cc = acquire<AICustomColorSuite>(kAICustomColorSuite, kAICustomColorSuiteVersion);
  auto* conv = acquire<AIColorConversionSuite>(kAIColorConversionSuite, kAIColorConversionSuiteVersion);
  auto* undo = acquire<AIUndoSuite>(kAIUndoSuite, kAIUndoSuiteVersion);
  auto* tag = acquire<AITagSuite>(kAITagSuite, kAITagSuiteVersion);
  auto* sw = acquire<AISwatchListSuite>(kAISwatchListSuite, kAISwatchListSuiteVersion);
  auto* libs = acquire<AISwatchLibrariesSuite>(kAISwatchLibrariesSuite, kAISwatchLibrariesSuiteVersion);
  auto* ab = acquire<AIArtboardSuite>(kAIArtboardSuite, kAIArtboardSuiteVersion);

  ASInt32 layers = 0;
  check("CountLayers", layer->CountLayers(&layers));
  AILayerHandle l = nullptr;
  check("GetNthLayer", layer->GetNthLayer(0, &l));
  AIArtHandle group = nullptr;
  check("GetFirstArtOfLayer", art->GetFirstArtOfLayer(l, &group));
  int count = 0;
  AIArtHandle c = nullptr;
  check("GetArtFirstChild", art->GetArtFirstChild(group, &c));
  // Walks the children of the group through their siblings. n is cleared in each turn, so a
  // GetArtSibling that fails without writing ends the walk. The count is taken before the new path
  // is added and leaves it out.
  while (c) {
    ++count;
    AIArtHandle n = nullptr;
    check("GetArtSibling", art->GetArtSibling(c, &n));
    c = n;
  }
  log("layers " + std::to_string(layers) + " art " + std::to_string(count));

  AIArtHandle p = nullptr;
  check("NewArt", art->NewArt(kPathArt, kPlaceInsideOnTop, group, &p));
  // A right-angled triangle with corners (0,0), (10,0) and (10,10). Each corner's three points
  // coincide, which makes the sides straight, so the bounds checked below end at exactly right 10
  // and top 10.
  AIPathSegment segs[3] = {
      {{0, 0}, {0, 0}, {0, 0}, 1}, {{10, 0}, {10, 0}, {10, 0}, 1}, {{10, 10}, {10, 10}, {10, 10}, 1}};
  check("SetPathSegmentCount", path->SetPathSegmentCount(p, 3));
  check("SetPathSegments", path->SetPathSegments(p, 0, 3, segs));
  check("SetPathClosed", path->SetPathClosed(p, true));
  AIPathStyle ps{};
  // The style is read first and only the fill is changed, so the other settings of the path are
  // written back as they were.
  check("GetPathStyle", style->GetPathStyle(p, &ps, nullptr));
  ps.fill.color.kind = kFourColor;
  ps.fill.color.c.f = {0, 1, 1, 0};
  check("SetPathStyle", style->SetPathStyle(p, &ps));
  AIRealRect r{};
  check("GetArtBounds", art->GetArtBounds(p, &r));
  if (r.right != 10 || r.top != 10) check("bounds", QXFourCC("BAD!"));
  check("SetTag", tag->SetTag(p, "QXTag", "string", "hello"));

  AIDictionaryRef d = nullptr;
  check("GetDictionary", doc->GetDictionary(&d));
  check("SetIntegerEntry", dict->SetIntegerEntry(d, dict->Key("QXTest"), 42));
  // Stays -1 when the document has no such entry, so "spotmode -1" in the log means absent and not
  // an error. Within this function the variable hides mode().
  ASInt32 mode = -1;
  if (dict->IsKnown(d, dict->Key("AI12_SpotColorMode")))
    check("GetIntegerEntry", dict->GetIntegerEntry(d, dict->Key("AI12_SpotColorMode"), &mode));
  // The dictionary was handed out as a reference to be given back; this has to come after its last
  // use.
  dict->Release(d);

  ASInt32 n = 0;
  // Counted before "QX Spot" is added, so the number logged at the end does not include it.
  check("CountCustomColors", cc->CountCustomColors(&n));
  AICustomColor spot{};
  spot.kind = kCustomLabColor;
  spot.c.lab = {50, 60, 20};
  spot.flags = kCustomSpotColor;
  AICustomColorHandle h = nullptr;
  check("NewCustomColor", cc->NewCustomColor(&spot, ai::UnicodeString("QX Spot"), &h));
  AIFloat lab[3] = {50, 60, 20}, cmyk[4];
  AIBoolean inGamut = 0;
  check("ConvertSampleColor", conv->ConvertSampleColor(kAILabColorSpace, lab, kAICMYKColorSpace, cmyk, &inGamut));
  check("SetTagOfCurrentTransaction", undo->SetTagOfCurrentTransaction("QXTestTag", 3));
  AISwatchListRef list = nullptr;
  check("GetSwatchList", sw->GetSwatchList(nullptr, &list));
  AICustomColor colour{};
  // Answers yes or no instead of an error code, so it is logged as 0 or 1 and must not go through
  // check().
  AIBoolean found = libs->FindStandardBookColor(ai::UnicodeString("Velmora 185 C"), &colour);
  AIArtboardListRef abl = nullptr;
  check("GetArtboardList", ab->GetArtboardList(&abl));
  AIArtboardRecord rec{};
  check("GetArtboardProperties", ab->GetArtboardProperties(abl, 0, &rec));
  log("document done custom " + std::to_string(n) + " spotmode " + std::to_string(mode) + " book " +
      std::to_string(found));
}

// The key listener's road: a key-stroke record sent to a plug-in through "SP Interface Suite".
void sendKeyStroke() {
  auto* iface = acquire<SPInterfaceSuite>(kSPInterfaceSuite, kSPInterfaceSuiteVersion);
  AIKeyStrokeMessage k{};
  check("SetupMessageData", iface->SetupMessageData(g_self, &k.d));
  k.keyCode = 28;  // Left
  // Starts as a failure, so a send that never stores the plug-in's answer is counted.
  SPErr result = -1;
  check("SendMessage", iface->SendMessage(g_self, kCallerAITool, "Selector VBKeyStroke", &k, &result));
  check("key-stroke result", result);
  // PluginMain sets handled in the record it receives; seeing 1 here shows that the change came
  // back to the sender.
  if (k.handled != 1) check("key-stroke handled", QXFourCC("BAD!"));
}

// One call into every functional suite not used above, each checked.
void reachSuites() {
  int reached = 0;
  auto* doc = acquire<AIDocumentSuite>(kAIDocumentSuite, kAIDocumentSuiteVersion);
  auto* art = acquire<AIArtSuite>(kAIArtSuite, kAIArtSuiteVersion);
  auto* layers = acquire<AILayerSuite>(kAILayerSuite, kAILayerSuiteVersion);
  AILayerHandle l = nullptr;
  check("GetCurrentLayer", layers->GetCurrentLayer(&l));
  AIArtHandle top = nullptr;
  check("GetFirstArtOfLayer", art->GetFirstArtOfLayer(l, &top));
  AIArtHandle group = nullptr, path = nullptr;
  // All the art made below goes inside this group, so one DisposeArt at the end removes it.
  check("NewArt group", art->NewArt(kGroupArt, kPlaceInsideOnTop, top, &group));
  check("NewArt path", art->NewArt(kPathArt, kPlaceInsideOnTop, group, &path));

  auto* grp = acquire<AIGroupSuite>(kAIGroupSuite, kAIGroupSuiteVersion);
  check("SetGroupClipped", grp->SetGroupClipped(group, true));
  ++reached;
  auto* blend = acquire<AIBlendStyleSuite>(kAIBlendStyleSuite, kAIBlendStyleSuiteVersion);
  check("SetOpacity", blend->SetOpacity(path, 0.5));
  if (blend->GetOpacity(path) != 0.5) check("GetOpacity", QXFourCC("BAD!"));
  ++reached;
  auto* styles = acquire<AIArtStyleSuite>(kAIArtStyleSuite, kAIArtStyleSuiteVersion);
  auto* parser = acquire<AIArtStyleParserSuite>(kAIArtStyleParserSuite, kAIArtStyleParserSuiteVersion);
  AIArtStyleHandle st = nullptr;
  check("GetArtStyle", styles->GetArtStyle(path, &st));
  AIArtStyleParser p = nullptr;
  check("NewParser", parser->NewParser(&p));
  check("ParseStyle", parser->ParseStyle(p, st));
  if (parser->CountPaintFields(p) != 1) check("CountPaintFields", QXFourCC("BAD!"));
  check("DisposeParser", parser->DisposeParser(p));
  reached += 2;
  auto* sets = acquire<AIArtSetSuite>(kAIArtSetSuite, kAIArtSetSuiteVersion);
  AIArtSet set = nullptr;
  check("NewArtSet", sets->NewArtSet(&set));
  check("AddArtToArtSet", sets->AddArtToArtSet(set, path));
  // path is in the set already. Two is the right count whether the array replaces the contents or
  // is merged with them; three would mean that path was held twice.
  AIArtHandle both[2] = {group, path};
  check("ArrayArtSet", sets->ArrayArtSet(set, both, 2));
  size_t inSet = 0;
  check("CountArtSet", sets->CountArtSet(set, &inSet));
  if (inSet != 2) check("CountArtSet value", QXFourCC("BAD!"));
  check("DisposeArtSet", sets->DisposeArtSet(&set));
  ++reached;
  auto* matching = acquire<AIMatchingArtSuite>(kAIMatchingArtSuite, kAIMatchingArtSuiteVersion);
  auto* memory = acquire<AIMdMemorySuite>(kAIMdMemorySuite, kAIMdMemorySuiteVersion);
  // Selecting the path gives the search below something to find.
  check("SetArtUserAttr", art->SetArtUserAttr(path, kArtSelected, kArtSelected));
  AIArtHandle** found = nullptr;
  ASInt32 count = 0;
  check("GetSelectedArt", matching->GetSelectedArt(&found, &count));
  // The list is a memory handle that the caller must free through the memory suite; with nothing
  // found there may be none.
  if (found) check("MdMemoryDisposeHandle", memory->MdMemoryDisposeHandle(reinterpret_cast<AIMdMemoryHandle>(found)));
  reached += 2;
  auto* groups = acquire<AISwatchGroupSuite>(kAISwatchGroupSuite, kAISwatchGroupSuiteVersion);
  AISwatchGroupRef g = nullptr;
  check("NewSwatchGroup", groups->NewSwatchGroup(nullptr, 1, -1, &g));
  ++reached;
  auto* ov =
      acquire<OverrideAIColorConversionSuite>(kOverrideAIColorConversionSuite, kOverrideAIColorConversionSuiteVersion);
  ASInt32 intent = -1;
  check("GetRenderingIntent", ov->GetRenderingIntent(&intent));
  ++reached;
  auto* math = acquire<AIRealMathSuite>(kAIRealMathSuite, kAIRealMathSuiteVersion);
  AIRealMatrix mx;
  math->AIRealMatrixSetScale(&mx, 2, 2);
  // The inverse of a scale by 2 is a scale by 0.5, a value that is exact in binary, so it can be
  // compared without a tolerance.
  if (!math->AIRealMatrixInvert(&mx) || mx.a != 0.5) check("AIRealMatrixInvert", QXFourCC("BAD!"));
  ++reached;
  auto* folders = acquire<AIFoldersSuite>(kAIFoldersSuite, kAIFoldersSuiteVersion);
  ai::FilePath plugs;
  check("FindFolder", folders->FindFolder(kAIPluginsFolderType, false, plugs));
  ++reached;
  auto* user = acquire<AIUserSuite>(kAIUserSuite, kAIUserSuiteVersion);
  check("MessageAlert", user->MessageAlert(ai::UnicodeString("QX alert")));
  ++reached;
  auto* context = acquire<AIContextSuite>(kAIContextSuite, kAIContextSuiteVersion);
  AIAppContextHandle ctx = nullptr;
  check("PushAppContext", context->PushAppContext(g_self, &ctx));
  check("PopAppContext", context->PopAppContext(ctx));
  ++reached;
  auto* modal = acquire<AIModalParentSuite>(kAIModalParentSuite, kAIModalParentSuiteVersion);
  check("SetModalParent", modal->SetModalParent(nullptr));
  check("RestoreModalParent", modal->RestoreModalParent());
  ++reached;
  auto* interaction = acquire<ASUserInteractionSuite>(kASUserInteractionSuite, kASUserInteractionSuiteVersion);
  if (interaction->InteractWithUser()) check("InteractWithUser", QXFourCC("BAD!"));  // headless
  ++reached;
  auto* ustr = acquire<AIUnicodeStringSuite>(kAIUnicodeStringSuite, kAIUnicodeStringSuiteVersion);
  ai::UnicodeString u;
  check("Initialize", ustr->Initialize(u, "caf\xc3\xa9", 1));
  ASInt32 len = 0;
  check("Length", ustr->Length(u, &len));
  // The text has five bytes in UTF-8 but four characters, so a length counted in bytes would fail
  // here.
  if (len != 4) check("Length value", QXFourCC("BAD!"));
  ++reached;
  auto* fpath = acquire<AIFilePathSuite>(kAIFilePathSuite, kAIFilePathSuiteVersion);
  // Extends the path filled by FindFolder above, so this step depends on that one.
  check("AddComponent", fpath->AddComponent(plugs, ai::UnicodeString("x")));
  ++reached;
  auto* list = acquire<AIDocumentListSuite>(kAIDocumentListSuite, kAIDocumentListSuiteVersion);
  ASInt32 docs = 0;
  check("Count", list->Count(&docs));
  ++reached;
  auto* view = acquire<AIDocumentViewSuite>(kAIDocumentViewSuite, kAIDocumentViewSuiteVersion);
  AIReal zoom = 0;
  check("GetDocumentViewZoom", view->GetDocumentViewZoom(nullptr, &zoom));
  ++reached;
  auto* mask = acquire<AIMaskSuite>(kAIMaskSuite, kAIMaskSuiteVersion);
  AIMaskRef mref = nullptr;
  check("GetMask", mask->GetMask(path, &mref));
  ++reached;
  auto* runtime = acquire<AIRuntimeSuite>(kAIRuntimeSuite, kAIRuntimeSuiteVersion);
  ai::FilePath app;
  check("GetAppFileSpecification", runtime->GetAppFileSpecification(app));
  ++reached;
  auto* theme = acquire<AIUserInterfaceThemeSuite>(kAIUserInterfaceThemeSuite, kAIUserInterfaceThemeSuiteVersion);
  AIReal argb[4];
  check("GetUIThemeColor", theme->GetUIThemeColor(0, 0, argb));
  ++reached;
  auto* gradients = acquire<AIGradientSuite>(kAIGradientSuite, kAIGradientSuiteVersion);
  AIGradientHandle gh = nullptr;
  check("NewGradient", gradients->NewGradient(&gh));
  ASInt16 stops = 0;
  check("GetGradientStopCount", gradients->GetGradientStopCount(gh, &stops));
  ++reached;
  auto* raster = acquire<AIRasterSuite>(kAIRasterSuite, kAIRasterSuiteVersion);
  auto* spaces = acquire<AIColorSpaceSuite>(kAIColorSpaceSuite, kAIColorSpaceSuiteVersion);
  AIArtHandle image = nullptr;
  check("NewArt raster", art->NewArt(kRasterArt, kPlaceInsideOnTop, group, &image));
  AIRasterRecord rec{};
  // Two by two pixels of 32 bits: 4 bytes a pixel and 2 pixels a row make the byteWidth of 8. CMYK
  // has four components, hence the four colorants expected below.
  rec.bounds = AIRect{0, 0, 2, 2};
  rec.colorSpace = kCMYKColorSpace;
  rec.bitsPerPixel = 32;
  rec.byteWidth = 8;
  check("SetRasterInfo", raster->SetRasterInfo(image, &rec));
  AIColorSpaceHandle cs = nullptr;
  check("GetColorSpaceInfo", raster->GetColorSpaceInfo(image, &cs));
  ASInt32 colorants = 0;
  check("CountColorants", spaces->CountColorants(cs, &colorants));
  if (colorants != 4) check("CountColorants value", QXFourCC("BAD!"));
  reached += 2;
  auto* hardSoft = acquire<AIHardSoftSuite>(kAIHardSoftSuite, kAIHardSoftSuiteVersion);
  AIRealPoint soft{1, 2}, hard{};
  check("AIRealPointHarden", hardSoft->AIRealPointHarden(&soft, &hard));
  ++reached;
  auto* legacy =
      acquire<AILegacyTextConversionSuite>(kAILegacyTextConversionSuite, kAILegacyTextConversionSuiteVersion);
  ASInt32 converted = -1;
  check("ConvertAllToNative", legacy->ConvertAllToNative(&converted));
  ++reached;
  ASInt16 model = -1;
  check("GetDocumentColorModel", doc->GetDocumentColorModel(&model));
  // Comes after the mask and raster calls, which still use path and image; both lie inside this
  // group and their handles must not be used afterwards.
  check("DisposeArt", art->DisposeArt(group));
  log("reached " + std::to_string(reached));
}

}  // namespace

// Entry of the listener plug-in that startup() adds; it has to stay exported under this name to be
// found. It reads the basic suite from the message and leaves sBasic alone. The record is treated
// as a notifier message only after caller and selector both match, since other messages have
// another layout.
extern "C" __attribute__((visibility("default"))) SPErr ListenerPluginEntry(const char* caller, const char* selector,
                                                                            void* message) {
  auto* m = static_cast<SPMessageData*>(message);
  if (!m || m->SPCheck != kSPValidSPMessageData) return kSPBadParameterError;
  if (m->basic->IsEqual(caller, kCallerAINotifier) && m->basic->IsEqual(selector, kSelectorAINotify))
    log(std::string("listener ") + static_cast<AINotifierMessage*>(message)->type);
  return 0;
}

// Entry for all messages of the main plug-in. Each one is logged before it is handled, so the log
// shows their order even if the handler then throws or crashes. Callers and selectors not dealt
// with below are answered with 0.
extern "C" __attribute__((visibility("default"))) SPErr PluginMain(const char* caller, const char* selector,
                                                                   void* message) {
  auto* m = static_cast<SPMessageData*>(message);
  // The null test must come first, as SPCheck lies inside the record.
  if (!m || m->SPCheck != kSPValidSPMessageData) return kSPBadParameterError;
  sBasic = m->basic;
  log(std::string("message ") + caller + " " + selector);
  if (sBasic->IsEqual(caller, kSPInterfaceCaller)) {
    if (sBasic->IsEqual(selector, kSPInterfaceStartupSelector)) return startup(m);
    // Other messages from this caller need no work, but are still in the log through the line
    // above.
    return 0;
  }
  if (sBasic->IsEqual(caller, kCallerAINotifier)) {
    auto* n = static_cast<AINotifierMessage*>(message);
    log(std::string("notify ") + n->type);
    return 0;
  }
  if (sBasic->IsEqual(caller, kCallerAITimer)) {
    // Thrown before the timer is switched off, and out through the entry point, so the host has to
    // deal with it.
    if (mode() == "throw") throw std::runtime_error("test plug-in fails in its timer");
    auto* t = acquire<AITimerSuite>(kAITimerSuite, kAITimerSuiteVersion);
    check("SetTimerActive", t->SetTimerActive(static_cast<AITimerMessage*>(message)->timer, false));
    return 0;
  }
  if (sBasic->IsEqual(caller, kCallerAIMenu)) {
    // Only the choice of the item does the work; its update messages are logged and answered with
    // 0.
    if (sBasic->IsEqual(selector, kSelectorAIGoMenuItem)) {
      if (mode() == "crash") std::raise(SIGSEGV);  // a crash the sanitizers do not stop first
      workOnDocument();
      reachSuites();
      sendKeyStroke();
    }
    return 0;
  }
  // The receiving end of sendKeyStroke(): it marks the record itself, which the sender looks at
  // after the call.
  if (sBasic->IsEqual(caller, kCallerAITool) && sBasic->IsEqual(selector, "Selector VBKeyStroke")) {
    auto* k = static_cast<AIKeyStrokeMessage*>(message);
    k->handled = 1;
    log("key " + std::to_string(k->keyCode));
    return 0;
  }
  return 0;
}
