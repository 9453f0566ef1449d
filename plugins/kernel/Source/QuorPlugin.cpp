#include "QuorPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "ADT/Allocator.h"
#include "fontdb/fontdb.h"
#include "QDPreferencesSuite.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_hooks.h"
#include "QuorKernelHost.h"
#include "QuorODLSuite.h"
#include "QuorQDSuite.h"
#include "QuorSessions.h"
#include "QuorSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_plugin.h"
#include "rasterart/trelvo_suite.h"
#include "VornInkBookSuite.h"
#include "VelmoraLIVESuite.h"
#include "platform/os/os.h"
#include "tcms_base.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"
#include "zrw_translate.h"
#include "zrw_utilities.h"

// The font database inside the kernel plug-in names the plug-in in its load message.
extern "C" bool fontdb_inKernelPlugin() { return true; }

namespace {

// The geometry library's shared allocator lives while the plug-in is loaded: started by the
// plug-in's static initialisation, ended when it is unloaded.
const ADT::TBasicAllocatorUse gBasicAllocatorUse;

// The process-wide state of the kernel plug-in (one per process; the host's user-interface
// thread is the only one that touches it).
struct ModuleState {
  QuorPlugin* plugin = nullptr;
  bool cmsResources = false;
  bool cmsFolder = false;
  bool kernelStarted = false;
  bool normalShutdown = false;
  // The kernel and the data folder's colour-management session were closed by the shut-down:
  // the start flags above keep their values, and nothing starts again.
  bool kernelClosed = false;
  bool cmsSessionHeld = false;
  bool sinksInstalled = false;
  int printSwitch = -1;                       // -1 unread, 0 off, 1 on
  const KTWDiagSuite* diagnostics = nullptr;  // null while no plug-in publishes it
  int32_t errorCount = 0;
  int32_t warningCount = 0;
  char lastMessage[1024] = {};
  // The same message with its arguments filled in, as the user reads it.
  char lastText[1024] = {};
  // The texts of the errors since the reset, each once, in the order they came (the first
  // kErrorTexts of them), and how many errors of other texts came after those.
  static constexpr int kErrorTexts = 16;
  char errorTexts[kErrorTexts][256] = {};
  int32_t errorTextCount = 0;
  int32_t errorsUnlisted = 0;
};

// The fatal-error alert reads it at process exit, after destructible statics are gone.
static_assert(std::is_trivially_destructible_v<ModuleState>);

ModuleState& M() {
  static ModuleState state;
  return state;
}

std::string Translated(const char* text) {
  std::string t = ZRW_Translate(text);
  return t.empty() ? text : t;
}

// Joins a folder and a name with one separator.
std::string JoinPath(const std::string& left, const char* right) {
  if (left.empty() || left.back() == '/') return left + right;
  return left + "/" + right;
}

std::string LocaleFolder() {
  QuorPlugin* p = M().plugin;
  return p ? p->GetLocalePath() : std::string();
}

}  // namespace

// ---- the plug-in object

QuorPlugin::QuorPlugin(SPMessageData* message) : ZRW_AIPlugin(message, ZRW_FrameworkBuild::kKernel) {
  RequirePanelSuites();
  for (const char* name :
       {kAIFoldersSuite, kAIRuntimeSuite, kAIMenuSuite, kAIArtboardSuite, kAIDocumentSuite, kQDPreferencesSuite,
        kSPBasicSuite, kSPBlocksSuite, kSPSuitesSuite, kAIURLSuite, kAIActionManagerSuite,
        kOverrideAIColorConversionSuite, kAIShapeConstructionSuite, kAIUndoSuite, kAITimerSuite, kAIDocumentListSuite})
    RequireSuite(name);
  // What the ink-book suite and the host wrappers call.
  for (const char* name : {kAIDictionarySuite, kAIArraySuite, kAIEntrySuite, kAIColorConversionSuite, kAIUserSuite,
                           kAIArtSuite, kAINotifierSuite, kAISwatchListSuite, kAICustomColorSuite, kAITagSuite})
    RequireSuite(name);
  // The document exporter's host suites.
  ODLPAI_PluginSetup::RequireSuites();
  // Channel mapping's host suites.
  QuorPlugin_RequireTrelvoHostSuites();
  ASErr e = AcquireSuites();
  if (!e) e = SetLocalePath("QuorKernel");
  if (!e) {
    ZRW_LoadStringDomain("quorkernel");
    ODLPAI_PluginSetup::LoadStringDomain();
    ZRW_LoadStringDomain("velmoralive");
    // The kernel suite, then the exporter's notifier suite, the cloud suite and the ink-book
    // suite, in the order the feature plug-ins expect them.
    quorSuite_ = QuorSuite_Publish(GetPluginRef());
    // (with the notifiers of the open documents' sessions)
    QuorODLSuite_Publish(this);
    ODLPAI_PluginSetup::CreateNotifierSuite(GetPluginRef());
    cloudSuitePublished_ = VelmoraLIVESuite::Register(this);
    inkBookSuite_ = VornInkBookSuiteImpl::Create(this);
    ZRW_SetKernelPluginRef(GetPluginRef());
    // The exporter's built-in annotation modules register on the published notifier suite.
    ODLPAI_PluginSetup::Start(this);
    // "QD ChannelMapping Suite" last, with its document notifiers.
    QuorPlugin_CreateTrelvoSuite(this);
    // The export controller's free text goes to the kernel's debug output; its diagnostics log
    // is the outside diagnostics suite, which the controller finds at its first conversion.
    ODLPAI_SetControlOutputs({nullptr, [](const char* text) { QuorPlugin_DebugPrintf("%s", text ? text : ""); }});
  }
  SetStartupError(e);
}

QuorPlugin::~QuorPlugin() {
  // The kernel suite's publisher goes with the object; the host keeps the block it added.
  quorSuite_.reset();
  // The published suites stay registered for the life of the process; their procedures find no
  // plug-in object once it is gone and answer as without a colour database.
  if (M().plugin == this) M().plugin = nullptr;
  // The exporter's modules hold notifiers of this object: they stop with it when no shut-down came.
  ODLPAI_PluginSetup::Stop();
  QuorPlugin_ForgetTrelvoPlugin(this);
  ZRW_SetKernelPluginRef(nullptr);
  VornInkBookSuiteImpl::ForgetPublication(this);
}

ASErr QuorPlugin::Startup(AINotifierMessage*) {
  // The colour management starts on the first suite call that needs it, not here.
  TrelvoSuite_Startup();
  return kNoErr;
}

ASErr QuorPlugin::Shutdown(AINotifierMessage*) {
  ODLPAI_PluginSetup::Stop();
  VelmoraLIVESuite::Shutdown();
  QuorPlugin_ShutdownKernel();
  if (inkBookSuite_) inkBookSuite_->ClearBookLists();
  M().normalShutdown = true;
  return kNoErr;
}

ZRW_AIPlugin* QuorPlugin_Create(SPMessageData* message) {
  auto* p = new QuorPlugin(message);
  if (p->GetStartupError() == kNoErr) M().plugin = p;
  return p;
}

QuorPlugin* QuorPlugin_Get() { return M().plugin; }

ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData* message) { return QuorPlugin_Create(message); }
const char* ZRW_GetPluginDisplayName() { return "QuorKernel"; }

// ---- the lazy start

int32_t QuorPlugin_PrepareCmsResources() {
  // Each start step runs once per process and only forward: after the shut-down gave back
  // every use of the colour management, a later call (another plug-in's shut-down runs after
  // this one's) neither starts it again nor tells the other plug-ins it is about to, and does
  // not answer that the resources are ready either (the colour database is closed).
  if (M().normalShutdown || M().kernelClosed) return 0;
  if (M().cmsResources) return 1;
  if (sAINotifierSuite) sAINotifierSuite->Notify("QDQuor_BeforeInitNotifier", nullptr);
  char folder[1536];
  if (!QuorPlugin_LocateCmsResources(folder, sizeof folder)) return 0;
  if (!QuorPlugin_SetCmsDataFolder(folder)) return 0;
  QuorPlugin_DiagLog("Using local qx_data_cms and qx_data_fonts folders", "INFO", true);
  M().cmsResources = true;
  QX_SetFatalErrorHook3(&QuorPlugin_ReportKernelError3);
  QX_SetFatalErrorHook4(&QuorPlugin_ReportKernelError4);
  return 1;
}

int32_t QuorPlugin_StartKernel() {
  // Closed by the shut-down: the kernel stays closed, and the answer says so (the started flag
  // stays set, but the kernel is no longer open).
  if (M().normalShutdown || M().kernelClosed) return 0;
  if (M().kernelStarted) return 1;
  if (!QuorPlugin_PrepareCmsResources()) return 0;
  const std::string fonts = JoinPath(LocaleFolder(), "qx_data_fonts_tarvel_v040");
  const int32_t opened = QuorSuite_OpenKernelAndPreview(fonts.c_str());
  if (opened) M().kernelStarted = true;
  QX_SetFatalErrorHook3(&QuorPlugin_ReportKernelError3);
  QX_SetFatalErrorHook4(&QuorPlugin_ReportKernelError4);
  return opened;
}

bool QuorPlugin_IsKernelStarted() { return M().kernelStarted; }

bool QuorPlugin_HasCmsResources() { return M().cmsResources; }

int32_t QuorPlugin_LocateCmsResources(char* out, size_t size) {
  if (!out || size == 0) return 0;
  const std::string progFolder = JoinPath(LocaleFolder(), "QX_PROG_VELMORALIVE_V010");
  ::setenv("QX_PROG_VELMORALIVE_V010", progFolder.c_str(), 1);
  out[0] = '\0';
  std::string candidate;
  const std::string common = qxos::CommonDocumentsFolder();
  if (!common.empty() && common.size() < size)
    candidate = JoinPath(JoinPath(common, "VelmoraLIVE"), "qx_data_cms_tarvel_v010");
  // The file layer's search resolves the candidate (logical devices such as "NAME:", either
  // separator) and gives the folder it found; a file of that name is no data folder.
  char found[kPFS_PathMax] = {};
  std::error_code ec;
  if (!candidate.empty() && PFS_find_file(found, candidate.c_str(), nullptr) &&
      std::filesystem::is_directory(found, ec) && std::strlen(found) < size) {
    std::memcpy(out, found, std::strlen(found) + 1);
    return 1;
  }
  // Every failed lookup says so: the user who installs the data between two attempts sees the
  // next attempt succeed, and one who has not is told again where the data is expected.
  // The place is filled in by hand: a translated text is not trusted as a format.
  std::string message = Translated("The VelmoraLIVE plugins could not find the CMS resources at location %s.");
  const size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, candidate);
  if (message.size() > 511) message.resize(511);
  return ZRW_KernelMessage(0, "Missing CMS resources", true, message.c_str());
}

int32_t QuorPlugin_SetCmsDataFolder(const char* folder) {
  if (M().cmsFolder) return 1;
  if (!folder || !*folder) return 0;
  QuorPlugin_InstallKernelMessageSinks();
  ::setenv("QD_CMS", folder, 0);
  ::setenv("QX_DATA_CMS_V010", folder, 1);
  if (TCMS_InitCMSRootDirSpec(folder) != 0) return 0;
  M().cmsFolder = true;
  M().cmsSessionHeld = true;
  return 1;
}

namespace {
// Cleared when the module is unloaded: a module's own destructors run before the exit handlers
// it registered when it is unloaded, and after them when the process ends, so an unloaded
// module's handler (run at the unloading) stays silent and touches nothing of the module.
bool gFatalExitAlertArmed = true;
__attribute__((destructor)) void DisarmFatalExitAlert() { gFatalExitAlertArmed = false; }
// The alert's title, translated when the handler is registered: the translation tables may be
// gone when it runs.
char gFatalExitTitle[512];
bool gFatalExitAlertRegistered = false;
}  // namespace

void QuorPlugin_FatalExitAlert() {
  // Only what outlives every exit handler is touched: the module state (nothing to destroy),
  // the title above and the error reporter (never destroyed).
  if (!gFatalExitAlertArmed || M().normalShutdown) return;
  // The host may be gone at process exit: the newest collected error goes to standard error.
  const char* error = TCMS_PopError();
  if (error && *error) std::fprintf(stderr, "%s\n%.1023s\n", gFatalExitTitle, error);
}

void QuorPlugin_ShutdownKernel() {
  // The kernel's close ends its own colour-management session and, through its exit handlers,
  // every session a module started on demand while it was open.
  // The start flags keep their values: each start step runs once per process, and the close
  // marks the kernel closed for good instead.
  QuorSuite_CloseKernel();
  M().kernelClosed = true;
  // The session of the data folder, taken when the resources were prepared, is given back,
  // and with it every use another suite took since (one use less while the database still
  // counts itself started): the colour database ends with the plug-in's shut-down.
  if (M().cmsSessionHeld) {
    TCMS_Exit();
    while (TCMS_IsInitialized()) TCMS_Exit();
    M().cmsSessionHeld = false;
  }
}

// ---- diagnostics and kernel messages

namespace {
// Acquired once found and kept (published suites stay registered); asked again while absent.
const KTWDiagSuite* DiagnosticsSuite() {
  if (!M().diagnostics && sSPBasicSuite) {
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kKTWDiagSuite, kKTWDiagSuiteVersion, &block) == kNoErr && block)
      M().diagnostics = static_cast<const KTWDiagSuite*>(block);
  }
  return M().diagnostics;
}
}  // namespace

void VelmoraLive_HookDiagnostics() { VelmoraLIVESuite::ConnectDiagnostics(DiagnosticsSuite() != nullptr); }

void QuorPlugin_InitDiagnostics() {
  if (M().printSwitch < 0) {
    const char* v = std::getenv("DEBUG_PRINT");
    M().printSwitch = (v && *v && *v != '0') ? 1 : 0;
    M().lastMessage[0] = '\0';
  }
  if (M().printSwitch == 1) DiagnosticsSuite();
}

bool QuorPlugin_DebugPrintOn() {
  QuorPlugin_InitDiagnostics();
  return M().printSwitch == 1;
}

void QuorPlugin_DiagLog(const char* text, const char* level, bool translate) {
  if (!text) return;
  QuorPlugin_InitDiagnostics();
  std::string line = translate ? Translated(text) : std::string(text);
  if (line.size() > 1023) line.resize(1023);
  // Without the diagnostics suite the line is dropped: the debug output carries the kernel's
  // own messages only.
  if (const KTWDiagSuite* diagnostics = DiagnosticsSuite(); diagnostics && diagnostics->Log)
    diagnostics->Log("QuorKernelQD", level ? level : "", line.c_str());
}

void QuorPlugin_KernelMessageHandler(int32_t severity, const char* format, va_list arguments) {
  QuorPlugin_InitDiagnostics();
  if (!format) return;
  const std::string translated = Translated(format);
  if (severity == 2 || severity == 3) {
    (severity == 2 ? M().warningCount : M().errorCount)++;
    std::snprintf(M().lastMessage, sizeof M().lastMessage, "%s", translated.c_str());
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(M().lastText, sizeof M().lastText, translated.c_str(), copy);
    va_end(copy);
    if (severity == 3) {
      ModuleState& m = M();
      char text[sizeof m.errorTexts[0]] = {};
      std::memcpy(text, m.lastText, ::strnlen(m.lastText, sizeof text - 1));
      bool known = false;
      for (int32_t i = 0; i < m.errorTextCount && !known; ++i) known = std::strcmp(m.errorTexts[i], text) == 0;
      if (!known && m.errorTextCount < ModuleState::kErrorTexts)
        std::memcpy(m.errorTexts[m.errorTextCount++], text, sizeof text);
      else if (!known)
        ++m.errorsUnlisted;
    }
  }
  if (M().printSwitch == 1) {
    char line[1024];
    std::vsnprintf(line, sizeof line, translated.c_str(), arguments);
    std::fprintf(stderr, "%s\n", line);
  }
}

void QuorPlugin_InstallKernelMessageSinks() {
  if (M().sinksInstalled) return;
  M().sinksInstalled = true;
  QX_PushMessageHandler(&QuorPlugin_KernelMessageHandler);
  for (auto& hook : QX_DebugPrintHook) hook = &QuorPlugin_DebugPrintf;
  for (auto& sink : QX_TextSink) sink = &QuorPlugin_KernelTextSink;
  // The title names the host the plug-in runs in, as the host names itself.
  std::string title = Translated("QUOR FATAL ERROR. Illustrator will now exit");
  const std::string host = ZRW_GetHostName();
  if (!host.empty())
    for (std::size_t at = title.find("Illustrator"); at != std::string::npos; at = title.find("Illustrator", at))
      title.replace(at, 11, host), at += host.size();
  std::snprintf(gFatalExitTitle, sizeof gFatalExitTitle, "%s", title.c_str());
  // Once per process, also when the state was reset: each registration would alert again.
  if (!gFatalExitAlertRegistered) gFatalExitAlertRegistered = std::atexit(&QuorPlugin_FatalExitAlert) == 0;
}

int QuorPlugin_KernelTextSink(const char* text, int newline) {
  if (!QuorPlugin_DebugPrintOn()) return 1;
  if (text) std::fputs(text, stderr);
  if (newline) std::fputc('\n', stderr);
  return 1;
}

void QuorPlugin_DebugPrintf(const char* format, ...) {
  if (!format || !QuorPlugin_DebugPrintOn()) return;
  char line[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(line, sizeof line, format, values);
  va_end(values);
  std::fputs(line, stderr);
}

void QuorPlugin_KernelMessage(int32_t severity, const char* format, ...) {
  va_list a;
  va_start(a, format);
  QuorPlugin_KernelMessageHandler(severity, format, a);
  va_end(a);
}

void QuorPlugin_ResetKernelMessages() {
  M().errorCount = 0;
  M().warningCount = 0;
  M().lastMessage[0] = '\0';
  M().lastText[0] = '\0';
  M().errorTextCount = 0;
  M().errorsUnlisted = 0;
}

int32_t QuorPlugin_GetKernelErrorTextCount(int32_t* unlisted) {
  if (unlisted) *unlisted = M().errorsUnlisted;
  return M().errorTextCount;
}

const char* QuorPlugin_GetKernelErrorText(int32_t index) {
  return index >= 0 && index < M().errorTextCount ? M().errorTexts[index] : nullptr;
}

void QuorPlugin_GetKernelMessageCounts(int32_t* errors, int32_t* warnings) {
  if (errors) *errors = M().errorCount;
  if (warnings) *warnings = M().warningCount;
}

void QuorPlugin_GetLastKernelMessage(char* out) {
  if (!out) return;
  out[0] = '\0';
  if (M().errorCount || M().warningCount) {
    const size_t n = ::strnlen(M().lastMessage, sizeof M().lastMessage - 1);
    std::memcpy(out, M().lastMessage, n);
    out[n] = '\0';
  }
}

void QuorPlugin_GetLastKernelMessageText(char* out) {
  if (!out) return;
  out[0] = '\0';
  if (M().errorCount || M().warningCount) {
    const size_t n = ::strnlen(M().lastText, sizeof M().lastText - 1);
    std::memcpy(out, M().lastText, n);
    out[n] = '\0';
  }
}

void QuorPlugin_ResetProcessStateForTests() {
  QuorPlugin_ShutdownKernel();
  ModuleState& s = M();
  // The sinks are installed again after the reset: their handler leaves the stack now.
  if (s.sinksInstalled) QX_PopMessageHandler(&QuorPlugin_KernelMessageHandler);
  QuorPlugin* p = s.plugin;
  s = ModuleState{};
  s.plugin = p;
}
