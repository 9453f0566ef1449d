// The host's application-level suites: suites, blocks, plug-ins, messages, notifiers, timers,
// menus, preferences, folders, run time, user interaction and contexts.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host_internal.h"

namespace qxhost {
namespace {

SPErr acquire(const char* name, ASInt32 version, const void** out) {
  if (!name || !out) return kSPBadParameterError;
  auto it = state().suites.find({name, version});
  const auto& withheld = Host::instance().settings().withheldSuites;
  if (it == state().suites.end() || withheld.count(name)) {  // exact version only
    *out = nullptr;
    return kSPSuiteNotFoundError;
  }
  ++it->second.acquired;
  *out = it->second.block;
  return kNoErr;
}

SPErr releaseSuite(const char* name, ASInt32 version) {
  if (!name) return kSPBadParameterError;
  auto it = state().suites.find({name, version});
  if (it == state().suites.end()) return kSPSuiteNotFoundError;
  if (it->second.acquired > 0) --it->second.acquired;
  return kNoErr;
}

// Blocks handed to plug-ins carry their size in front, so that Reallocate can copy.
void* allocBlock(std::size_t n) {
  if (n > (std::size_t(1) << 40)) return nullptr;
  return std::calloc(1, n ? n : 1);
}

std::string prefKey(const char* prefix, const char* suffix) {
  return std::string(prefix ? prefix : "") + "/" + (suffix ? suffix : "");
}
AIErr getPref(const char* prefix, const char* suffix, char kind, std::string& v) {
  auto it = state().prefs.find(prefKey(prefix, suffix));
  if (it == state().prefs.end()) return kAINotFoundErr;
  if (it->second.empty() || it->second[0] != kind) return kAIWrongTypeErr;
  v = it->second.substr(2);
  return kNoErr;
}
AIErr putPref(const char* prefix, const char* suffix, char kind, const std::string& v) {
  if (!suffix) return kBadParameterErr;
  state().prefs[prefKey(prefix, suffix)] = std::string(1, kind) + ":" + v;
  return kNoErr;
}

bool makeFolders(const std::string& path) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  // A character, not a literal: GCC 12 at -O3 falsely reports an overlapping copy when a
  // literal is assigned to a string (GCC bug 105651).
  if (!path.empty() && path[0] == '/') cur = '/';
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += part + "/";
    if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

AIErr findFolder(AIFolderType type, AIBoolean create, ai::FilePath& out) {
  auto& f = state().settings.folders;
  auto it = f.find(type);
  if (it == f.end()) return kAINotFoundErr;
  if (create && !makeFolders(it->second)) return kCanceledErr;
  out = ai::FilePath(it->second);
  return kNoErr;
}

void alert(const char* kind, const ai::UnicodeString& text) {
  std::string line = std::string(kind) + ": " + text.as_UTF8();
  state().alerts.push_back(line);
  Host::instance().trace("alert " + line);
}

// The user's choice in a file dialog (HostSettings::chosenPath); the path stays when cancelled.
AIBoolean chooseFile(ai::FilePath& file) {
  const auto& chosen = state().settings.chosenPath;
  if (!chosen) return false;
  file = ai::FilePath(*chosen);
  return true;
}

Host::DrawerState* drawerOf(AIAnnotatorDrawer* d) { return Host::instance().drawerState(d); }

// The interface colours at a brightness between 0 (darkest) and 1 (lightest): background, text,
// focus, field text and field background. The brightness picks a grey level (0..255); from it
// each channel is t - s * (r - level) / d (integer division, clamped to 0..255), with one ramp
// for the light levels (128 and above) and one for the dark ones. Brightness 1 is the light
// interface the plug-ins' dialogs show by default (background #d5d5d5, focus #0046d1), 0.5 the
// dark one (#535353, focus #e68d2d).
void uiThemeColour(double brightness, ASInt32 kind, AIReal* argb) {
  struct Ramp {
    int r, d, t, s;
  };
  // Per kind the red, green and blue ramps, light then dark.
  static const Ramp kRamps[5][2][3] = {
      {{{255, -127, 0xd5, -39}, {255, -127, 0xd5, -39}, {255, -127, 0xd5, -39}},
       {{127, -127, 0x53, -32}, {127, -127, 0x53, -32}, {127, -127, 0x53, -32}}},  // background
      {{{255, -127, 0, 0}, {255, -127, 0, 0}, {255, -127, 0, 0}},
       {{127, -127, 0xe2, -5}, {127, -127, 0xe2, -5}, {127, -127, 0xe2, -5}}},  // text
      {{{255, -127, 0x00, 0}, {255, -127, 0x46, 0}, {255, -127, 0xd1, 0}},
       {{127, -127, 0xe6, 10}, {127, -127, 0x8d, -1}, {127, -127, 0x2d, 3}}},  // focus
      {{{255, -127, 0, 0}, {255, -127, 0, 0}, {255, -127, 0, 0}},
       {{127, -127, 0, 0}, {127, -127, 0, 0}, {127, -127, 0, 0}}},  // field text
      {{{255, -127, 0xff, 0}, {255, -127, 0xff, 0}, {255, -127, 0xff, 0}},
       {{127, -127, 0x9a, 25}, {127, -127, 0x9a, 25}, {127, -127, 0x9a, 25}}},  // field background
  };
  const double x = brightness > 0 ? std::min(brightness, 1.0) : 0.0;  // not-a-number gives 0
  const int level = static_cast<int>(x * 255);
  const Ramp* ramp = kRamps[kind][level < 128 ? 1 : 0];
  argb[0] = 1;
  for (int i = 0; i < 3; ++i) {
    const Ramp& e = ramp[i];
    const int v = std::clamp(e.t - (e.s * (e.r - level)) / e.d, 0, 255);
    argb[1 + i] = v / 255.0;
  }
}

}  // namespace

double Host::uiBrightness() const {
  std::string v;
  if (getPref(nullptr, "uiBrightness", 'r', v) != kNoErr) return 1.0;
  return std::strtod(v.c_str(), nullptr);
}

void Host::setUIBrightness(double brightness) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", brightness);
  putPref(nullptr, "uiBrightness", 'r', buf);
  trace("user interface brightness " + std::string(buf));
  broadcast(kAIUIBrightnessChangedNotifier, nullptr);
}

AIAnnotatorDrawer* Host::newAnnotatorDrawer() {
  state().drawers.push_back(std::make_unique<DrawerState>());
  return reinterpret_cast<AIAnnotatorDrawer*>(state().drawers.back().get());
}

Host::DrawerState* Host::drawerState(AIAnnotatorDrawer* drawer) const {
  for (auto& d : state().drawers)
    if (reinterpret_cast<AIAnnotatorDrawer*>(d.get()) == drawer) return d.get();
  return nullptr;
}

namespace {

// A drawer that is not the host's is ignored, as the host ignores calls outside a pass.
void installDrawerSuite() {
  auto* b = hostBlock<AIAnnotatorDrawerSuite>(kAIAnnotatorDrawerSuite, kAIAnnotatorDrawerSuiteVersion);
  if (!b) return;
  b->SetColor = [](AIAnnotatorDrawer* d, const AIRGBColor* c) {
    if (auto* s = drawerOf(d); s && c) s->colour = *c;
  };
  b->GetColor = [](AIAnnotatorDrawer* d, AIRGBColor* c) {
    if (auto* s = drawerOf(d); s && c) *c = s->colour;
  };
  b->SetLineWidth = [](AIAnnotatorDrawer* d, AIReal w) {
    if (auto* s = drawerOf(d); s && w >= 0) s->lineWidth = w;
  };
  b->GetLineWidth = [](AIAnnotatorDrawer* d) -> AIReal {
    auto* s = drawerOf(d);
    return s ? s->lineWidth : 0;
  };
  b->SetHighlightMode = [](AIAnnotatorDrawer* d, AIBoolean on) {
    if (auto* s = drawerOf(d)) s->highlight = on != 0;
  };
  b->GetHighlightMode = [](AIAnnotatorDrawer* d) -> AIBoolean {
    auto* s = drawerOf(d);
    return s && s->highlight;
  };
  b->SetOpacity = [](AIAnnotatorDrawer* d, AIReal o) {
    if (auto* s = drawerOf(d); s && o >= 0 && o <= 1) s->opacity = o;
  };
  b->GetOpacity = [](AIAnnotatorDrawer* d) -> AIReal {
    auto* s = drawerOf(d);
    return s ? s->opacity : 1;
  };
}

}  // namespace

void installCoreSuites() {
  installDrawerSuite();
  if (auto* b = hostBlock<SPBasicSuite>(kSPBasicSuite, kSPBasicSuiteVersion)) {
    b->AcquireSuite = &acquire;
    b->ReleaseSuite = &releaseSuite;
    b->IsEqual = [](const char* a, const char* c) -> SPBoolean { return a && c && std::strcmp(a, c) == 0; };
    b->AllocateBlock = [](size_t n, void** out) -> SPErr {
      if (!out) return kSPBadParameterError;
      *out = allocBlock(n);
      return *out ? kNoErr : kSPOutOfMemoryError;
    };
    b->FreeBlock = [](void* p) -> SPErr {
      std::free(p);
      return kNoErr;
    };
    b->ReallocateBlock = [](void* p, size_t n, void** out) -> SPErr {
      if (!out) return kSPBadParameterError;
      void* q = std::realloc(p, n ? n : 1);
      if (!q) return kSPOutOfMemoryError;
      *out = q;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<SPSuitesSuite>(kSPSuitesSuite, kSPSuitesSuiteVersion)) {
    b->AcquireSuite = [](SPSuiteListRef, const char* n, ASInt32 v, ASInt32, const void** out) -> SPErr {
      return acquire(n, v, out);
    };
    b->ReleaseSuite = [](SPSuiteListRef, const char* n, ASInt32 v, ASInt32) -> SPErr { return releaseSuite(n, v); };
    b->AddSuite = [](SPSuiteListRef, SPPluginRef host, const char* name, ASInt32 v, ASInt32, const void* block,
                     SPSuiteRef* ref) -> SPErr {
      if (!name || !block) return kSPBadParameterError;
      auto key = std::make_pair(std::string(name), v);
      if (state().suites.count(key)) return kSPBadParameterError;  // one publisher per version
      auto& e = state().suites[key];
      e = SuiteEntry{const_cast<void*>(block), 0, pluginOf(host)};
      if (ref) *ref = reinterpret_cast<SPSuiteRef>(&e);
      Host::instance().trace(std::string("suite added \"") + name + "\" " + std::to_string(v));
      return kNoErr;
    };
    b->CountSuites = [](SPSuiteListRef, ASInt32* n) -> SPErr {
      if (!n) return kSPBadParameterError;
      *n = ASInt32(state().suites.size());
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<SPBlocksSuite>(kSPBlocksSuite, kSPBlocksSuiteVersion)) {
    b->AllocateBlock = [](size_t n, const char*, void** out) -> SPErr {
      if (!out) return kSPBadParameterError;
      *out = allocBlock(n);
      return *out ? kNoErr : kSPOutOfMemoryError;
    };
    b->FreeBlock = [](void* p) -> SPErr {
      std::free(p);
      return kNoErr;
    };
    b->ReallocateBlock = [](void* p, size_t n, const char*, void** out) -> SPErr {
      if (!out) return kSPBadParameterError;
      void* q = std::realloc(p, n ? n : 1);
      if (!q) return kSPOutOfMemoryError;
      *out = q;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<SPAccessSuite>(kSPAccessSuite, kSPAccessSuiteVersion)) {
    b->AcquirePlugin = [](SPPluginRef ref, SPAccessRef* out) -> SPErr {
      Plugin* p = pluginOf(ref);
      if (!p || !out) return kSPBadParameterError;
      ++p->accessCount;
      *out = reinterpret_cast<SPAccessRef>(p);
      return kNoErr;
    };
    b->ReleasePlugin = [](SPAccessRef a) -> SPErr {
      Plugin* p = pluginOf(reinterpret_cast<SPPluginRef>(a));
      if (!p) return kSPBadParameterError;
      if (p->accessCount > 0) --p->accessCount;
      return kNoErr;
    };
    b->GetAccessInfo = [](SPAccessRef a, SPPlatformAccessInfo* info) -> SPErr {
      Plugin* p = pluginOf(reinterpret_cast<SPPluginRef>(a));
      if (!p || !info) return kSPBadParameterError;
      *info = p->access;
      return kNoErr;
    };
    b->GetAccessCount = [](SPAccessRef a, ASInt32* n) -> SPErr {
      Plugin* p = pluginOf(reinterpret_cast<SPPluginRef>(a));
      if (!p || !n) return kSPBadParameterError;
      *n = p->accessCount;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<SPPluginsSuite>(kSPPluginsSuite, kSPPluginsSuiteVersion)) {
    // A module adds itself as a plug-in at run time (the widget manager does, to hear theme
    // changes). Only modules already loaded in this process qualify, and the entry is the
    // export the property list names ('ADBE','wx86').
    b->AddPlugin = [](SPPluginListRef, const SPPlatformFileSpecification* spec, SPPropertyListRef props, const char*,
                      void*, SPPluginRef* out) -> SPErr {
      if (!spec || !out) return kSPBadParameterError;
      std::string path(spec->path, strnlen(spec->path, sizeof spec->path));
      if (path.empty() || path[0] != '/') return kSPBadParameterError;
      (void)props;
      const char* entryName = "ListenerPluginEntry";
      void* m = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
      if (!m) return kSPPluginNotFound;
      auto entry = reinterpret_cast<SPPluginMainProc>(::dlsym(m, entryName));
      if (!entry) {
        ::dlclose(m);
        return kSPPluginNotFound;
      }
      auto p = std::make_unique<Plugin>();
      p->path = path;
      p->name = path.substr(path.find_last_of('/') + 1);
      p->module = m;
      p->entry = entry;
      p->runtimeAdded = true;
      p->selfAdded = true;
      p->access.moduleHandle = m;
      *out = refOf(p.get());
      state().plugins.push_back(std::move(p));
      return kNoErr;
    };
    b->CountPlugins = [](SPPluginListRef, ASInt32* n) -> SPErr {
      if (!n) return kSPBadParameterError;
      *n = ASInt32(state().plugins.size());
      return kNoErr;
    };
    b->GetNthPlugin = [](SPPluginListRef, ASInt32 n, SPPluginRef* out) -> SPErr {
      if (!out || n < 0 || std::size_t(n) >= state().plugins.size()) return kSPBadParameterError;
      *out = refOf(state().plugins[std::size_t(n)].get());
      return kNoErr;
    };
    b->FindPlugin = [](SPPluginListRef, const char* name, SPPluginRef* out) -> SPErr {
      if (!name || !out) return kSPBadParameterError;
      for (auto& p : state().plugins)
        if (p->name == name) {
          *out = refOf(p.get());
          return kNoErr;
        }
      return kSPPluginNotFound;
    };
    b->GetPluginGlobals = [](SPPluginRef r, void** g) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !g) return kSPBadParameterError;
      *g = p->globals;
      return kNoErr;
    };
    b->SetPluginGlobals = [](SPPluginRef r, void* g) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p) return kSPBadParameterError;
      p->globals = g;
      return kNoErr;
    };
    b->GetPluginAccess = [](SPPluginRef r, SPAccessRef* a) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !a) return kSPBadParameterError;
      *a = reinterpret_cast<SPAccessRef>(p);
      return kNoErr;
    };
    b->GetPluginFileSpecification = [](SPPluginRef r, SPPlatformFileSpecification* spec) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !spec) return kSPBadParameterError;
      if (p->path.size() >= sizeof spec->path) return kSPBadParameterError;
      std::memset(spec->path, 0, sizeof spec->path);
      std::memcpy(spec->path, p->path.data(), p->path.size());
      return kNoErr;
    };
    b->GetPluginStarted = [](SPPluginRef r, ASInt32* v) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !v) return kSPBadParameterError;
      *v = p->started;
      return kNoErr;
    };
    b->SetPluginStarted = [](SPPluginRef r, ASInt32 v) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p) return kSPBadParameterError;
      p->started = v != 0;
      return kNoErr;
    };
    b->GetPluginBroken = [](SPPluginRef r, ASInt32* v) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !v) return kSPBadParameterError;
      *v = p->broken;
      return kNoErr;
    };
    b->SetPluginName = [](SPPluginRef r, const char* name) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !name) return kSPBadParameterError;
      p->name = std::string(name, strnlen(name, 256));
      return kNoErr;
    };
    b->GetPluginName = [](SPPluginRef r, const char** name) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !name) return kSPBadParameterError;
      *name = p->name.c_str();
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<SPInterfaceSuite>(kSPInterfaceSuite, kSPInterfaceSuiteVersion)) {
    b->SetupMessageData = [](SPPluginRef r, SPMessageData* d) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !d) return kSPBadParameterError;
      d->SPCheck = kSPValidSPMessageData;
      d->self = r;
      d->globals = p->globals;
      d->basic = Host::instance().basicSuite();
      return kNoErr;
    };
    b->EmptyMessageData = [](SPPluginRef, SPMessageData* d) -> SPErr {
      if (!d) return kSPBadParameterError;
      std::memset(d, 0, sizeof *d);
      return kNoErr;
    };
    b->SendMessage = [](SPPluginRef r, const char* caller, const char* selector, void* msg, SPErr* result) -> SPErr {
      Plugin* p = pluginOf(r);
      if (!p || !caller || !selector || !msg) return kSPBadParameterError;
      SPErr e = sendMessage(p, caller, selector, static_cast<SPMessageData*>(msg));
      if (result) *result = e;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIRuntimeSuite>(kAIRuntimeSuite, kAIRuntimeSuiteVersion)) {
    b->GetAppName = [](const char** n) -> AIErr {
      if (!n) return kBadParameterErr;
      *n = "hostsim";
      return kNoErr;
    };
    b->GetAppFileSpecification = [](ai::FilePath& f) -> AIErr {
      std::string p = state().settings.appPath;
      if (p.empty()) {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) p.assign(buf, std::size_t(n));
      }
      f = ai::FilePath(p);
      return kNoErr;
    };
    b->GetUserName = [](const char** n) -> AIErr {
      if (!n) return kBadParameterErr;
      const char* u = std::getenv("USER");
      *n = u ? u : "user";
      return kNoErr;
    };
    b->GetAppMajorVersion = []() -> ASInt32 { return state().settings.appMajorVersion; };
    b->GetAppMinorVersion = []() -> ASInt32 { return state().settings.appMinorVersion; };
    b->GetAppRevisionVersion = []() -> ASInt32 { return state().settings.appRevisionVersion; };
  }
  if (auto* b = hostBlock<ASUserInteractionSuite>(kASUserInteractionSuite, kASUserInteractionSuiteVersion)) {
    b->GetInteractionAllowed = []() -> ASInt32 { return state().settings.interactionLevel; };
    b->SetInteractionAllowed = [](ASInt32 l) -> AIErr {
      state().settings.interactionLevel = l;
      return kNoErr;
    };
    b->InteractWithUser = []() -> AIBoolean { return state().settings.interactionLevel >= 0; };
  }
  if (auto* b = hostBlock<AIMdMemorySuite>(kAIMdMemorySuite, kAIMdMemorySuiteVersion)) {
    b->MdMemoryNewHandle = [](size_t n, AIMdMemoryHandle* h) -> AIErr {
      if (!h) return kBadParameterErr;
      void* p = allocBlock(n);
      if (!p) return kSPOutOfMemoryError;
      *h = static_cast<AIMdMemoryHandle>(p);
      return kNoErr;
    };
    b->MdMemoryDisposeHandle = [](AIMdMemoryHandle h) -> AIErr {
      std::free(h);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AINotifierSuite>(kAINotifierSuite, kAINotifierSuiteVersion)) {
    b->AddNotifier = [](SPPluginRef self, const char* name, const char* type, AINotifierHandle* out) -> AIErr {
      Plugin* p = pluginOf(self);
      if (!p || !name || !type) return kBadParameterErr;
      ASInt32 mine = 0;
      for (auto& n : state().notifiers) mine += n->plugin == p;
      if (mine >= 1000) return kAITooManyErr;
      state().notifiers.push_back(std::make_unique<Notifier>(Notifier{p, name, type}));
      if (out) *out = reinterpret_cast<AINotifierHandle>(state().notifiers.back().get());
      return kNoErr;
    };
#define QX_NOTIFIER(h)                                         \
  auto* n = reinterpret_cast<Notifier*>(h);                    \
  bool ok_ = false;                                            \
  for (auto& x : state().notifiers) ok_ = ok_ || x.get() == n; \
  if (!ok_) return kBadParameterErr;
    b->GetNotifierName = [](AINotifierHandle h, const char** v) -> AIErr {
      QX_NOTIFIER(h);
      if (!v) return kBadParameterErr;
      *v = n->name.c_str();
      return kNoErr;
    };
    b->GetNotifierType = [](AINotifierHandle h, const char** v) -> AIErr {
      QX_NOTIFIER(h);
      if (!v) return kBadParameterErr;
      *v = n->type.c_str();
      return kNoErr;
    };
    b->GetNotifierActive = [](AINotifierHandle h, AIBoolean* v) -> AIErr {
      QX_NOTIFIER(h);
      if (!v) return kBadParameterErr;
      *v = n->active;
      return kNoErr;
    };
    b->SetNotifierActive = [](AINotifierHandle h, AIBoolean v) -> AIErr {
      QX_NOTIFIER(h);
      n->active = v != 0;
      return kNoErr;
    };
    b->GetNotifierPlugin = [](AINotifierHandle h, SPPluginRef* v) -> AIErr {
      QX_NOTIFIER(h);
      if (!v) return kBadParameterErr;
      *v = refOf(n->plugin);
      return kNoErr;
    };
#undef QX_NOTIFIER
    b->CountNotifiers = [](ASInt32* c) -> AIErr {
      if (!c) return kBadParameterErr;
      *c = ASInt32(state().notifiers.size());
      return kNoErr;
    };
    b->GetNthNotifier = [](ASInt32 i, AINotifierHandle* h) -> AIErr {
      if (!h || i < 0 || std::size_t(i) >= state().notifiers.size()) return kBadParameterErr;
      *h = reinterpret_cast<AINotifierHandle>(state().notifiers[std::size_t(i)].get());
      return kNoErr;
    };
    b->Notify = [](const char* type, void* data) -> AIErr {
      if (!type) return kBadParameterErr;
      if (state().notifyWatcher) state().notifyWatcher(type, data);
      broadcast(type, data);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AITimerSuite>(kAITimerSuite, kAITimerSuiteVersion)) {
    b->AddTimer = [](SPPluginRef self, const char* name, ASInt32 period, AITimerHandle* out) -> AIErr {
      Plugin* p = pluginOf(self);
      if (!p || !name || period < 0) return kBadParameterErr;
      auto t = std::make_unique<Timer>(Timer{p, name, period});
      t->due = state().clock + (period ? period : 1);  // period 0: the next pass
      state().timers.push_back(std::move(t));
      if (out) *out = reinterpret_cast<AITimerHandle>(state().timers.back().get());
      return kNoErr;
    };
#define QX_TIMER(h)                                         \
  auto* t = reinterpret_cast<Timer*>(h);                    \
  bool ok_ = false;                                         \
  for (auto& x : state().timers) ok_ = ok_ || x.get() == t; \
  if (!ok_) return kBadParameterErr;
    b->GetTimerName = [](AITimerHandle h, const char** v) -> AIErr {
      QX_TIMER(h);
      if (!v) return kBadParameterErr;
      *v = t->name.c_str();
      return kNoErr;
    };
    b->GetTimerActive = [](AITimerHandle h, AIBoolean* v) -> AIErr {
      QX_TIMER(h);
      if (!v) return kBadParameterErr;
      *v = t->active;
      return kNoErr;
    };
    b->SetTimerActive = [](AITimerHandle h, AIBoolean v) -> AIErr {
      QX_TIMER(h);
      if (v && !t->active) t->due = state().clock + (t->period ? t->period : 1);
      t->active = v != 0;
      return kNoErr;
    };
    b->GetTimerPeriod = [](AITimerHandle h, ASInt32* v) -> AIErr {
      QX_TIMER(h);
      if (!v) return kBadParameterErr;
      *v = t->period;
      return kNoErr;
    };
    b->SetTimerPeriod = [](AITimerHandle h, ASInt32 v) -> AIErr {
      QX_TIMER(h);
      if (v < 0) return kBadParameterErr;
      t->period = v;
      return kNoErr;
    };
    b->GetTimerPlugin = [](AITimerHandle h, SPPluginRef* v) -> AIErr {
      QX_TIMER(h);
      if (!v) return kBadParameterErr;
      *v = refOf(t->plugin);
      return kNoErr;
    };
#undef QX_TIMER
    b->CountTimers = [](ASInt32* c) -> AIErr {
      if (!c) return kBadParameterErr;
      *c = ASInt32(state().timers.size());
      return kNoErr;
    };
    b->GetNthTimer = [](ASInt32 i, AITimerHandle* h) -> AIErr {
      if (!h || i < 0 || std::size_t(i) >= state().timers.size()) return kBadParameterErr;
      *h = reinterpret_cast<AITimerHandle>(state().timers[std::size_t(i)].get());
      return kNoErr;
    };
  }
  // Tools: registered by plug-ins, one of them selected by the user (Host::selectTool).
  if (auto* b = hostBlock<AIToolSuite>(kAIToolSuite, kAIToolSuiteVersion)) {
    b->AddTool = [](SPPluginRef self, const char* name, const AIAddToolData* d, ASInt32 options,
                    AIToolHandle* out) -> AIErr {
      Plugin* p = pluginOf(self);
      if (!p || !name || !d) return kBadParameterErr;
      auto t = std::make_unique<Tool>(Tool{p,
                                           name,
                                           d->title ? d->title : name,
                                           d->tooltip ? d->tooltip : "",
                                           options,
                                           {d->normalIconResID, d->darkIconResID}});
      state().tools.push_back(std::move(t));
      if (out) *out = reinterpret_cast<AIToolHandle>(state().tools.back().get());
      return kNoErr;
    };
#define QX_TOOL(h)                                                       \
  auto* t = reinterpret_cast<Tool*>(h);                                  \
  bool ok_ = false;                                                      \
  for (auto& x : state().tools) ok_ = ok_ || (x.get() == t && t->alive); \
  if (!ok_) return kBadParameterErr;
    b->GetToolName = [](AIToolHandle h, const char** v) -> AIErr {
      QX_TOOL(h);
      if (!v) return kBadParameterErr;
      *v = t->name.c_str();
      return kNoErr;
    };
    b->GetToolOptions = [](AIToolHandle h, ASInt32* v) -> AIErr {
      QX_TOOL(h);
      if (!v) return kBadParameterErr;
      *v = t->options;
      return kNoErr;
    };
    b->GetToolPlugin = [](AIToolHandle h, SPPluginRef* v) -> AIErr {
      QX_TOOL(h);
      if (!v) return kBadParameterErr;
      *v = refOf(t->plugin);
      return kNoErr;
    };
    b->GetSelectedTool = [](AIToolHandle* v) -> AIErr {
      if (!v) return kBadParameterErr;
      Tool* t = state().selectedTool;
      *v = t && t->alive ? reinterpret_cast<AIToolHandle>(t) : nullptr;
      return t && t->alive ? kNoErr : kAINotFoundErr;
    };
    b->SetSelectedTool = [](AIToolHandle h) -> AIErr {
      QX_TOOL(h);
      state().selectedTool = t;
      return kNoErr;
    };
    b->SetToolTitle = [](AIToolHandle h, const ai::UnicodeString& title) -> AIErr {
      QX_TOOL(h);
      t->title = title.as_UTF8();
      return kNoErr;
    };
    b->GetToolTitle = [](AIToolHandle h, ai::UnicodeString& title) -> AIErr {
      QX_TOOL(h);
      title = ai::UnicodeString(t->title);
      return kNoErr;
    };
#undef QX_TOOL
    b->CountTools = [](ASInt32* c) -> AIErr {
      if (!c) return kBadParameterErr;
      *c = ASInt32(state().tools.size());
      return kNoErr;
    };
    b->GetNthTool = [](ASInt32 i, AIToolHandle* h) -> AIErr {
      if (!h || i < 0 || std::size_t(i) >= state().tools.size()) return kBadParameterErr;
      *h = reinterpret_cast<AIToolHandle>(state().tools[std::size_t(i)].get());
      return kNoErr;
    };
  }
  // File formats, filters and toolboxes: kept by kind and name, for Host::registrations.
  auto addRegistration = [](SPPluginRef self, const char* kind, const char* name, ASInt32 options,
                            void** out) -> AIErr {
    Plugin* p = pluginOf(self);
    if (!p || !name || !out) return kBadParameterErr;
    state().registrations.push_back(std::make_unique<Registration>(Registration{p, kind, name, options}));
    *out = state().registrations.back().get();
    return kNoErr;
  };
  static AIErr (*const add)(SPPluginRef, const char*, const char*, ASInt32, void**) = addRegistration;
  if (auto* b = hostBlock<AIFileFormatSuite>(kAIFileFormatSuite, kAIFileFormatSuiteVersion)) {
    b->AddFileFormat = [](SPPluginRef self, const char* name, const PlatformAddFileFormatData* d, ASInt32 options,
                          ASInt32, AIFileFormatHandle* out) -> AIErr {
      if (!d) return kBadParameterErr;
      return add(self, "file format", name, options, reinterpret_cast<void**>(out));
    };
  }
  if (auto* b = hostBlock<AIFilterSuite>(kAIFilterSuite, kAIFilterSuiteVersion)) {
    b->AddFilter = [](SPPluginRef self, const char* name, const PlatformAddFilterData* d, ASInt32 options,
                      AIFilterHandle* out) -> AIErr {
      if (!d) return kBadParameterErr;
      return add(self, "filter", name, options, reinterpret_cast<void**>(out));
    };
  }
  if (auto* b = hostBlock<AIToolboxSuite>(kAIToolboxSuite, kAIToolboxSuiteVersion)) {
    b->AddToolbox = [](SPPluginRef self, const char* name, AIToolboxHandle* out) -> AIErr {
      return add(self, "toolbox", name, 0, reinterpret_cast<void**>(out));
    };
  }
  // Annotators: registered by plug-ins, active from their registration until switched off.
  if (auto* b = hostBlock<AIAnnotatorSuite>(kAIAnnotatorSuite, kAIAnnotatorSuiteVersion)) {
    b->AddAnnotator = [](SPPluginRef self, const char* name, AIAnnotatorHandle* out) -> AIErr {
      Plugin* p = pluginOf(self);
      if (!p || !name) return kBadParameterErr;
      state().annotators.push_back(std::make_unique<Annotator>(Annotator{p, name}));
      if (out) *out = reinterpret_cast<AIAnnotatorHandle>(state().annotators.back().get());
      return kNoErr;
    };
#define QX_ANNOTATOR(h)                                         \
  auto* a = reinterpret_cast<Annotator*>(h);                    \
  bool ok_ = false;                                             \
  for (auto& x : state().annotators) ok_ = ok_ || x.get() == a; \
  if (!ok_) return kBadParameterErr;
    b->GetAnnotatorName = [](AIAnnotatorHandle h, const char** v) -> AIErr {
      QX_ANNOTATOR(h);
      if (!v) return kBadParameterErr;
      *v = a->name.c_str();
      return kNoErr;
    };
    b->GetAnnotatorActive = [](AIAnnotatorHandle h, AIBoolean* v) -> AIErr {
      QX_ANNOTATOR(h);
      if (!v) return kBadParameterErr;
      *v = a->active;
      return kNoErr;
    };
    b->SetAnnotatorActive = [](AIAnnotatorHandle h, AIBoolean v) -> AIErr {
      QX_ANNOTATOR(h);
      a->active = v != 0;
      return kNoErr;
    };
    b->GetAnnotatorPlugin = [](AIAnnotatorHandle h, SPPluginRef* v) -> AIErr {
      QX_ANNOTATOR(h);
      if (!v) return kBadParameterErr;
      *v = refOf(a->plugin);
      return kNoErr;
    };
#undef QX_ANNOTATOR
    b->CountAnnotators = [](ASInt32* c) -> AIErr {
      if (!c) return kBadParameterErr;
      *c = ASInt32(state().annotators.size());
      return kNoErr;
    };
    b->GetNthAnnotator = [](ASInt32 i, AIAnnotatorHandle* h) -> AIErr {
      if (!h || i < 0 || std::size_t(i) >= state().annotators.size()) return kBadParameterErr;
      *h = reinterpret_cast<AIAnnotatorHandle>(state().annotators[std::size_t(i)].get());
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIMenuSuite>(kAIMenuSuite, kAIMenuSuiteVersion)) {
#define QX_ITEM(h)                                                           \
  auto* m = reinterpret_cast<MenuItem*>(h);                                  \
  bool ok_ = false;                                                          \
  for (auto& x : state().menuItems) ok_ = ok_ || (x.get() == m && m->alive); \
  if (!ok_) return kBadParameterErr;
    b->AddMenuItem = [](SPPluginRef self, const char* name, const AIPlatformAddMenuItemData* d, ASInt32 options,
                        AIMenuItemHandle* out) -> AIErr {
      Plugin* p = pluginOf(self);
      if (!p || !name || !d || !d->groupName) return kBadParameterErr;
      MenuGroup* g = nullptr;
      for (auto& x : state().menuGroups)
        if (x->name == d->groupName) g = x.get();
      if (!g) return kAINotFoundErr;
      for (auto& x : state().menuItems)
        if (x->alive && x->name == name) return kBadParameterErr;
      state().menuItems.push_back(
          std::make_unique<MenuItem>(MenuItem{p, name, d->itemText ? d->itemText : name, g, options}));
      if (out) *out = reinterpret_cast<AIMenuItemHandle>(state().menuItems.back().get());
      return kNoErr;
    };
    b->GetMenuItemName = [](AIMenuItemHandle h, const char** v) -> AIErr {
      QX_ITEM(h);
      if (!v) return kBadParameterErr;
      *v = m->name.c_str();
      return kNoErr;
    };
    b->GetMenuItemOptions = [](AIMenuItemHandle h, ASInt32* v) -> AIErr {
      QX_ITEM(h);
      if (!v) return kBadParameterErr;
      *v = m->options;
      return kNoErr;
    };
    b->SetMenuItemOptions = [](AIMenuItemHandle h, ASInt32 v) -> AIErr {
      QX_ITEM(h);
      m->options = v;
      return kNoErr;
    };
    b->GetMenuItemPlugin = [](AIMenuItemHandle h, SPPluginRef* v) -> AIErr {
      QX_ITEM(h);
      if (!v) return kBadParameterErr;
      *v = refOf(m->plugin);
      return kNoErr;
    };
    b->CountMenuItems = [](ASInt32* c) -> AIErr {
      if (!c) return kBadParameterErr;
      *c = ASInt32(state().menuItems.size());
      return kNoErr;
    };
    b->GetNthMenuItem = [](ASInt32 i, AIMenuItemHandle* h) -> AIErr {
      if (!h || i < 0 || std::size_t(i) >= state().menuItems.size()) return kBadParameterErr;
      *h = reinterpret_cast<AIMenuItemHandle>(state().menuItems[std::size_t(i)].get());
      return kNoErr;
    };
    b->GetItemText = [](AIMenuItemHandle h, ai::UnicodeString& t) -> AIErr {
      QX_ITEM(h);
      t = ai::UnicodeString(m->text);
      return kNoErr;
    };
    b->SetItemText = [](AIMenuItemHandle h, const ai::UnicodeString& t) -> AIErr {
      QX_ITEM(h);
      m->text = t.as_UTF8();
      return kNoErr;
    };
    b->UpdateMenuItemAutomatically = [](AIMenuItemHandle h, ASInt32, ASInt32, ASInt32, ASInt32, ASInt32, ASInt32,
                                        ASInt32) -> AIErr {
      QX_ITEM(h);
      return kNoErr;  // this host has no menu bar to keep up to date
    };
    b->EnableItem = [](AIMenuItemHandle h) -> AIErr {
      QX_ITEM(h);
      m->enabled = true;
      return kNoErr;
    };
    b->DisableItem = [](AIMenuItemHandle h) -> AIErr {
      QX_ITEM(h);
      m->enabled = false;
      return kNoErr;
    };
    b->IsItemEnabled = [](AIMenuItemHandle h, AIBoolean* v) -> AIErr {
      QX_ITEM(h);
      if (!v) return kBadParameterErr;
      *v = m->enabled;
      return kNoErr;
    };
    b->CheckItem = [](AIMenuItemHandle h, AIBoolean v) -> AIErr {
      QX_ITEM(h);
      m->checked = v != 0;
      return kNoErr;
    };
    b->IsItemChecked = [](AIMenuItemHandle h, AIBoolean* v) -> AIErr {
      QX_ITEM(h);
      if (!v) return kBadParameterErr;
      *v = m->checked;
      return kNoErr;
    };
    b->GetItemMenuGroup = [](AIMenuItemHandle h, AIMenuGroup* g) -> AIErr {
      QX_ITEM(h);
      if (!g) return kBadParameterErr;
      *g = reinterpret_cast<AIMenuGroup>(m->group);
      return kNoErr;
    };
    b->RemoveMenuItem = [](AIMenuItemHandle h) -> AIErr {
      QX_ITEM(h);
      m->alive = false;
      return kNoErr;
    };
#undef QX_ITEM
    b->AddMenuGroup = [](const char* name, ASInt32 options, const char*, AIMenuGroup* out) -> AIErr {
      if (!name) return kBadParameterErr;
      for (auto& g : state().menuGroups)
        if (g->name == name) return kBadParameterErr;
      state().menuGroups.push_back(std::make_unique<MenuGroup>(MenuGroup{name, options}));
      if (out) *out = reinterpret_cast<AIMenuGroup>(state().menuGroups.back().get());
      return kNoErr;
    };
    b->AddMenuGroupAsSubMenu = [](const char* name, ASInt32 options, AIMenuItemHandle item, AIMenuGroup* out) -> AIErr {
      if (!name) return kBadParameterErr;
      for (auto& g : state().menuGroups)
        if (g->name == name) return kBadParameterErr;
      state().menuGroups.push_back(
          std::make_unique<MenuGroup>(MenuGroup{name, options, reinterpret_cast<MenuItem*>(item)}));
      if (out) *out = reinterpret_cast<AIMenuGroup>(state().menuGroups.back().get());
      return kNoErr;
    };
    b->GetMenuGroupName = [](AIMenuGroup g, const char** v) -> AIErr {
      for (auto& x : state().menuGroups)
        if (reinterpret_cast<AIMenuGroup>(x.get()) == g && v) {
          *v = x->name.c_str();
          return kNoErr;
        }
      return kBadParameterErr;
    };
    b->CountMenuGroups = [](ASInt32* c) -> AIErr {
      if (!c) return kBadParameterErr;
      *c = ASInt32(state().menuGroups.size());
      return kNoErr;
    };
    b->GetNthMenuGroup = [](ASInt32 i, AIMenuGroup* g) -> AIErr {
      if (!g || i < 0 || std::size_t(i) >= state().menuGroups.size()) return kBadParameterErr;
      *g = reinterpret_cast<AIMenuGroup>(state().menuGroups[std::size_t(i)].get());
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIPreferenceSuite>("AI Preference Suite", 6)) {
    b->GetBooleanPreference = [](const char* p, const char* s, AIBoolean* v) -> AIErr {
      std::string t;
      if (!v) return kBadParameterErr;
      AIErr e = getPref(p, s, 'b', t);
      if (!e) *v = t == "1";
      return e;
    };
    b->PutBooleanPreference = [](const char* p, const char* s, AIBoolean v) -> AIErr {
      return putPref(p, s, 'b', v ? "1" : "0");
    };
    b->GetIntegerPreference = [](const char* p, const char* s, ASInt32* v) -> AIErr {
      std::string t;
      if (!v) return kBadParameterErr;
      AIErr e = getPref(p, s, 'i', t);
      if (!e) *v = ASInt32(std::strtol(t.c_str(), nullptr, 10));
      return e;
    };
    b->PutIntegerPreference = [](const char* p, const char* s, ASInt32 v) -> AIErr {
      return putPref(p, s, 'i', std::to_string(v));
    };
    b->GetRealPreference = [](const char* p, const char* s, AIReal* v) -> AIErr {
      std::string t;
      if (!v) return kBadParameterErr;
      AIErr e = getPref(p, s, 'r', t);
      if (!e) *v = std::strtod(t.c_str(), nullptr);
      return e;
    };
    b->PutRealPreference = [](const char* p, const char* s, AIReal v) -> AIErr {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v);
      return putPref(p, s, 'r', buf);
    };
    b->GetStringPreference = [](const char* p, const char* s, char* v, ASInt32 cap) -> AIErr {
      std::string t;
      if (!v || cap <= 0) return kBadParameterErr;
      AIErr e = getPref(p, s, 's', t);
      if (e) return e;
      if (t.size() >= std::size_t(cap)) return kAIOutOfRangeErr;
      std::memcpy(v, t.c_str(), t.size() + 1);
      return kNoErr;
    };
    b->PutStringPreference = [](const char* p, const char* s, const char* v) -> AIErr {
      return v ? putPref(p, s, 's', v) : kBadParameterErr;
    };
    b->GetUnicodeStringPreference = [](const char* p, const char* s, ai::UnicodeString& v) -> AIErr {
      std::string t;
      AIErr e = getPref(p, s, 'u', t);
      if (!e) v = ai::UnicodeString(t);
      return e;
    };
    b->PutUnicodeStringPreference = [](const char* p, const char* s, const ai::UnicodeString& v) -> AIErr {
      return putPref(p, s, 'u', v.as_UTF8());
    };
    b->GetFilePathSpecificationPreference = [](const char* p, const char* s, ai::FilePath& v) -> AIErr {
      std::string t;
      AIErr e = getPref(p, s, 'f', t);
      if (!e) v = ai::FilePath(t);
      return e;
    };
    b->PutFilePathSpecificationPreference = [](const char* p, const char* s, const ai::FilePath& v) -> AIErr {
      return putPref(p, s, 'f', v.utf8());
    };
    b->RemovePreference = [](const char* p, const char* s) -> AIErr {
      state().prefs.erase(prefKey(p, s));
      return kNoErr;
    };
    b->GetLargeIntegerPreference = [](const char* p, const char* s, int64_t* v) -> AIErr {
      std::string t;
      if (!v) return kBadParameterErr;
      AIErr e = getPref(p, s, 'l', t);
      if (!e) *v = std::strtoll(t.c_str(), nullptr, 10);
      return e;
    };
    b->PutLargeIntegerPreference = [](const char* p, const char* s, int64_t v) -> AIErr {
      return putPref(p, s, 'l', std::to_string(v));
    };
  }
  if (auto* b = hostBlock<AIFoldersSuite>(kAIFoldersSuite, kAIFoldersSuiteVersion)) {
    b->FindFolder = &findFolder;
    b->GetFolderPath = &findFolder;
    b->GetFolderName = [](AIFolderType t, ai::UnicodeString& n) -> AIErr {
      auto it = state().settings.folders.find(t);
      if (it == state().settings.folders.end()) return kAINotFoundErr;
      n = ai::FilePath(it->second).GetFileName();
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIFilePathSuite>(kAIFilePathSuite, kAIFilePathSuiteVersion)) {
    b->Exists = [](const ai::FilePath& p) -> AIBoolean { return p.Exists(); };
    b->AddComponent = [](ai::FilePath& p, const ai::UnicodeString& c) -> AIErr {
      p.AddComponent(c);
      return kNoErr;
    };
    b->GetFileName = [](const ai::FilePath& p, ai::UnicodeString& n) -> AIErr {
      n = p.GetFileName();
      return kNoErr;
    };
    b->GetFullPath = [](const ai::FilePath& p, ai::UnicodeString& n) -> AIErr {
      n = p.GetFullPath();
      return kNoErr;
    };
    b->SetFromUnicode = [](ai::FilePath& p, const ai::UnicodeString& t) -> AIErr {
      p.Set(t);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIUnicodeStringSuite>(kAIUnicodeStringSuite, kAIUnicodeStringSuiteVersion)) {
    b->Initialize = [](ai::UnicodeString& s, const char* t, ASInt32) -> AIErr {
      s = ai::UnicodeString(t);
      return kNoErr;
    };
    b->Length = [](const ai::UnicodeString& s, ASInt32* n) -> AIErr {
      if (!n) return kBadParameterErr;
      *n = ASInt32(s.length());
      return kNoErr;
    };
    b->Truncate = [](ai::UnicodeString& s, ASInt32 n) -> AIErr {
      if (n < 0) return kBadParameterErr;
      s.truncate(std::size_t(n));
      return kNoErr;
    };
    b->Find = [](const ai::UnicodeString& s, const ai::UnicodeString& w, ASInt32 from, ASInt32* i) -> AIErr {
      if (!i || from < 0) return kBadParameterErr;
      auto k = s.find(w, std::size_t(from));
      *i = k == std::u16string::npos ? -1 : ASInt32(k);
      return kNoErr;
    };
    b->GetUTF16Buffer = [](const ai::UnicodeString& s, const ASUnicode** buf, ASInt32* n) -> AIErr {
      if (!buf || !n) return kBadParameterErr;
      *buf = reinterpret_cast<const ASUnicode*>(s.as_UTF16().c_str());
      *n = ASInt32(s.length());
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIUserSuite>(kAIUserSuite, kAIUserSuiteVersion)) {
    b->Cancel = []() -> AIBoolean {
      int after = state().settings.cancelProgressAfter;
      return after >= 0 && state().cancelQuestions++ >= after;
    };
    b->UpdateProgress = [](ASInt32, ASInt32) -> AIErr { return kNoErr; };
    b->SetProgressText = [](const ai::UnicodeString& t) -> AIErr {
      state().progressText = t.as_UTF8();
      return kNoErr;
    };
    b->GetProgressText = [](ai::UnicodeString& t) -> AIErr {
      t = ai::UnicodeString(state().progressText.c_str());
      return kNoErr;
    };
    b->CloseProgress = []() -> AIErr {
      state().progressText.clear();
      return kNoErr;
    };
    b->MessageAlert = [](const ai::UnicodeString& t) -> AIErr {
      alert("message", t);
      return kNoErr;
    };
    b->ErrorAlert = [](const ai::UnicodeString& t) -> AIErr {
      alert("error", t);
      return kNoErr;
    };
    b->OKCancelAlert = [](const ai::UnicodeString& t, AIBoolean) -> AIBoolean {
      alert("ok-cancel", t);
      auto& answers = state().settings.alertAnswers;
      return state().alertAnswersUsed < answers.size() && answers[state().alertAnswersUsed++] == 1;
    };
    b->YesNoAlert = [](const ai::UnicodeString& t) -> AIBoolean {
      alert("yes-no", t);
      auto& answers = state().settings.alertAnswers;
      return state().alertAnswersUsed < answers.size() && answers[state().alertAnswersUsed++] == 1;
    };
    b->GetDateAndTime = [](AIReal* s) -> AIErr {
      if (!s) return kBadParameterErr;
      *s = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      return kNoErr;
    };
    b->CreateCursorResourceMgr = [](SPPluginRef plugin, void** manager) -> AIErr {
      Plugin* p = pluginOf(plugin);
      if (!p || !manager) return kBadParameterErr;
      state().cursorManagers.push_back(std::make_unique<Plugin*>(p));
      *manager = state().cursorManagers.back().get();
      return kNoErr;
    };
    b->SetSVGCursor = [](ASInt32 cursorId, void* manager) -> AIErr {
      for (auto& m : state().cursorManagers)
        if (m.get() == manager) {
          state().cursor = cursorId;
          return kNoErr;
        }
      return kBadParameterErr;
    };
    b->DisposeCursorResourceMgr = [](void* manager) -> AIErr {
      auto& list = state().cursorManagers;
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == manager) {
          list.erase(it);
          return kNoErr;
        }
      return kBadParameterErr;
    };
    b->NumberToString = [](AIReal v, ASInt16 precision, ai::UnicodeString& t) -> AIErr {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 0 : precision > 15 ? 15 : precision, v);
      t = ai::UnicodeString(buf);
      return kNoErr;
    };
    b->PutFileDialog = [](const ai::UnicodeString&, ai::FilePath& file) -> AIBoolean { return chooseFile(file); };
    b->GetFileDialog = [](const ai::UnicodeString&, ai::FilePath& file) -> AIBoolean { return chooseFile(file); };
    b->GetDirectoryDialog = [](const ai::UnicodeString&, ai::FilePath& file) -> AIBoolean { return chooseFile(file); };
    b->ChooseColor = [](const ai::UnicodeString&, AIColor* color) -> AIBoolean {
      const auto& picked = state().settings.pickedColor;
      if (!color || !picked) return false;
      *color = *picked;
      return true;
    };
    b->GetUIScaleFactor = []() -> AIReal { return 1.0; };
    b->GetViewScaleFactor = [](AIDocumentViewHandle) -> AIReal { return 1.0; };
  }
  if (auto* b = hostBlock<AIUserInterfaceThemeSuite>(kAIUserInterfaceThemeSuite, kAIUserInterfaceThemeSuiteVersion)) {
    // The colours of the interface at the user's brightness (theme 0 is the current one).
    b->GetUIThemeColor = [](ASInt32 theme, ASInt32 kind, AIReal* argb) -> AIErr {
      if (theme != 0 || kind < 0 || kind > 4 || !argb) return kBadParameterErr;
      uiThemeColour(Host::instance().uiBrightness(), kind, argb);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIContextSuite>(kAIContextSuite, kAIContextSuiteVersion)) {
    b->GetPlatformAppWindow = [](AIWindowRef* w) -> AIErr {
      if (!w) return kBadParameterErr;
      *w = nullptr;
      return kNoErr;
    };
    b->PushAppContext = [](SPPluginRef p, AIAppContextHandle* c) -> AIErr {
      if (!c) return kBadParameterErr;
      state().contexts.push_back(p);
      *c = reinterpret_cast<AIAppContextHandle>(state().contexts.size());
      return kNoErr;
    };
    b->PopAppContext = [](AIAppContextHandle c) -> AIErr {
      auto depth = reinterpret_cast<std::size_t>(c);
      if (depth == 0 || depth != state().contexts.size()) return kBadParameterErr;  // out of order
      state().contexts.pop_back();
      return kNoErr;
    };
    b->AllowAllChanges = [](AIBoolean on, AIBoolean* prev) -> AIErr {
      if (prev) *prev = state().allowAllChanges;
      state().allowAllChanges = on != 0;
      return kNoErr;
    };
    b->AllowProgress = [](AIBoolean on, AIBoolean* prev) -> AIErr {
      if (prev) *prev = state().allowProgress;
      state().allowProgress = on != 0;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIModalParentSuite>(kAIModalParentSuite, kAIModalParentSuiteVersion)) {
    b->SetModalParent = [](AIWindowRef w) -> AIErr {
      state().modalParent = w;
      return kNoErr;
    };
    b->RestoreModalParent = []() -> AIErr {
      state().modalParent = nullptr;
      return kNoErr;
    };
  }
}

}  // namespace qxhost
