// The host runtime: suite registry, plug-in loading, messages and their guards.
#include <execinfo.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host_internal.h"
#include "platform/os/atomic_file.h"
#include "platform/os/os.h"
#include "qxhost/ai_suite_table.h"

namespace qxhost {

HostState& state() {
  static HostState* s = new HostState;  // never destroyed: blocks live until the process ends
  return *s;
}

std::string resultText(ASErr e) {
  if (e == 0) return "0";
  char c[4] = {char(uint32_t(e) >> 24), char(uint32_t(e) >> 16), char(uint32_t(e) >> 8), char(e)};
  bool printable = true;
  for (char ch : c) printable = printable && ch >= 0x20 && ch < 0x7F;
  if (printable) return "'" + std::string(c, 4) + "'";
  return std::to_string(e);
}

Plugin* pluginOf(SPPluginRef ref) {
  for (auto& p : state().plugins)
    if (refOf(p.get()) == ref) return p.get();
  return nullptr;
}

// ------------------------------------------------------------------ message guards
namespace {
// What is running now, for the reports of the guards. Plain characters so that a signal
// handler may read them.
struct Running {
  char text[512];
  std::atomic<int> depth{0};
  std::atomic<uint64_t> serial{0};
};
Running g_running;
int g_guardExit = 70;
std::atomic<unsigned> g_timeoutSeconds{0};  // read by the watchdog thread
bool g_guardsOn = false;

void writeAll(const char* s) {
  std::size_t n = std::strlen(s);
  while (n) {
    ssize_t w = ::write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= std::size_t(w);
  }
}

void onFatalSignal(int sig) {
  char num[16];
  std::snprintf(num, sizeof num, "%d", sig);
  writeAll("hostsim: ");
  writeAll(g_running.depth.load() > 0 ? g_running.text : "the host");
  writeAll(" crashed (signal ");
  writeAll(num);
  writeAll("); stopping\n");
  void* frames[48];
  int n = ::backtrace(frames, 48);
  ::backtrace_symbols_fd(frames, n, 2);
  ::_exit(g_guardExit);
}

// Never destroyed: the detached watchdog waits on them until the process ends.
std::mutex& g_watchMutex = *new std::mutex;
std::condition_variable& g_watchCv = *new std::condition_variable;

void watchdog() {
  std::unique_lock<std::mutex> lock(g_watchMutex);
  uint64_t seen = 0;
  auto since = std::chrono::steady_clock::now();
  for (;;) {
    g_watchCv.wait_for(lock, std::chrono::milliseconds(200));
    unsigned limit = g_timeoutSeconds.load();
    uint64_t now = g_running.serial.load();
    if (g_running.depth.load() == 0 || now != seen) {
      seen = now;
      since = std::chrono::steady_clock::now();
      continue;
    }
    if (limit && std::chrono::steady_clock::now() - since > std::chrono::seconds(limit)) {
      char msg[700];
      std::snprintf(msg, sizeof msg, "hostsim: %s did not answer within %u s; stopping\n", g_running.text, limit);
      writeAll(msg);
      ::_exit(g_guardExit + 1);
    }
  }
}
}  // namespace

void installMessageGuards(int exitCode) {
  g_guardExit = exitCode;
  if (g_guardsOn) return;
  g_guardsOn = true;
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  // An alternate stack, so that a stack overflow in a plug-in is reported too.
  static char altstack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altstack;
  ss.ss_size = sizeof altstack;
  sigaltstack(&ss, nullptr);
  void* warm[1];
  ::backtrace(warm, 1);  // loads the unwinder now, not inside the signal handler
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
  std::thread(watchdog).detach();
}

SPErr sendMessage(Plugin* p, const char* caller, const char* selector, SPMessageData* msg) {
  if (!p || p->broken || !p->entry) return kSPPluginNotFound;
  msg->SPCheck = kSPValidSPMessageData;
  msg->self = refOf(p);
  msg->globals = p->globals;
  msg->basic = Host::instance().basicSuite();
  char saved[512];
  std::memcpy(saved, g_running.text, sizeof saved);
  std::snprintf(g_running.text, sizeof g_running.text, "plug-in %s in \"%s\"/\"%s\"", p->name.c_str(), caller,
                selector);
  g_running.depth.fetch_add(1);
  g_running.serial.fetch_add(1);
  SPErr r = 0;
  try {
    r = p->entry(caller, selector, msg);
  } catch (...) {
    std::string report = "plug-in " + p->name + " threw an exception in \"" + caller + "\"/\"" + selector +
                         "\"; it gets no further message";
    state().alerts.push_back(report);
    std::fprintf(stderr, "hostsim: %s\n", report.c_str());
    p->broken = true;
    r = kSPBadParameterError;
  }
  g_running.depth.fetch_sub(1);
  g_running.serial.fetch_add(1);
  std::memcpy(g_running.text, saved, sizeof saved);
  p->globals = msg->globals;
  Host::instance().trace("message " + p->name + " \"" + caller + "\"/\"" + selector + "\" -> " + resultText(r));
  return r;
}

// ------------------------------------------------------------------ host
namespace {
// The menu groups of the host itself, made first.
const char* const kHostMenuGroupNames[] = {"Tool Palettes", "Help Menu", "Window", "Edit", "Object", "File"};
constexpr std::size_t kHostMenuGroups = std::size(kHostMenuGroupNames);
}  // namespace

Host::Host() {
  auto& s = state();
  for (int i = 0; i < kQXHostSuiteCount; ++i) {
    const QXSuiteInfo& info = kQXHostSuites[i];
    void* block = std::calloc(std::size_t(info.slotCount), sizeof(void*));
    info.fillNotImplemented(block);
    s.suites[{info.name, info.version}] = SuiteEntry{block, info.slotCount, nullptr};
  }
  for (const char* g : kHostMenuGroupNames) {
    s.menuGroups.push_back(std::make_unique<MenuGroup>());
    s.menuGroups.back()->name = g;
  }
}

Host& Host::instance() {
  static Host* h = [] {
    auto* host = new Host;
    installCoreSuites();
    installDocumentSuites();
    installStyleSuites();
    installPanelSuites();
    // Every named slot of the host's blocks runs in a guard (and is traced when asked).
    QXGuardSuiteCalls([](const char* name, ASInt32 version) -> void* {
      auto it = state().suites.find({name, version});
      return it == state().suites.end() ? nullptr : it->second.block;
    });
    // Further versions of a suite answer as the version they copy.
    for (int i = 0; i < kQXHostSuiteCount; ++i) {
      const QXSuiteInfo& info = kQXHostSuites[i];
      if (!info.sameAsVersion) continue;
      auto& s = state().suites;
      std::memcpy(s.at({info.name, info.version}).block, s.at({info.name, info.sameAsVersion}).block,
                  std::size_t(info.slotCount) * sizeof(void*));
    }
    return host;
  }();
  return *h;
}

void Host::configure(const HostSettings& s) {
  state().settings = s;
  state().cancelQuestions = 0;
  state().alertAnswersUsed = 0;
  g_timeoutSeconds.store(s.messageTimeoutSeconds);
}
const HostSettings& Host::settings() const { return state().settings; }
void Host::setTrace(TraceSink sink) { state().traceSink = std::move(sink); }
void Host::trace(const std::string& line) {
  if (state().traceSink) state().traceSink(line);
}

void Host::traceSuiteCalls() {
  QXSuiteCallSink = [](const char* suite, const char* fn, const char* args, bool code, long long r) {
    std::string result = code ? resultText(ASErr(r)) : std::to_string(r);
    Host::instance().trace(std::string("call \"") + suite + "\" " + fn + "(" + args + ") -> " + result);
  };
}

const void* Host::findSuite(const std::string& name, ASInt32 version) const {
  auto it = state().suites.find({name, version});
  return it == state().suites.end() ? nullptr : it->second.block;
}
int Host::suiteAcquisitions(const std::string& name, ASInt32 version) const {
  auto it = state().suites.find({name, version});
  return it == state().suites.end() ? 0 : static_cast<int>(it->second.acquired);
}
SPBasicSuite* Host::basicSuite() const {
  return static_cast<SPBasicSuite*>(const_cast<void*>(findSuite(kSPBasicSuite, kSPBasicSuiteVersion)));
}

bool Host::loadPlugin(const std::string& path, std::string& error) {
  if (path.empty() || path[0] != '/') {
    error = path + ": a plug-in is loaded by its full path only";
    return false;
  }
  for (auto& p : state().plugins)
    if (p->path == path) {
      error = path + ": loaded already";
      return false;
    }
  void* m = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m) {
    const char* e = ::dlerror();
    error = path + ": cannot load: " + (e ? e : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<SPPluginMainProc>(::dlsym(m, "PluginMain"));
  if (!entry) {
    error = path + ": not a plug-in (no PluginMain)";
    ::dlclose(m);
    return false;
  }
  auto p = std::make_unique<Plugin>();
  p->path = path;
  p->module = m;
  p->entry = entry;
  auto slash = path.find_last_of('/');
  p->name = path.substr(slash + 1);
  auto dot = p->name.rfind(".so");
  if (dot != std::string::npos) p->name.resize(dot);
  p->access.moduleHandle = m;
  // A plug-in's resources are the folder "<module name>.resources" beside the module when there
  // is one (so that plug-ins sharing a folder keep their pictures apart), else the module's folder.
  std::string resources = path.substr(0, slash);
  if (std::error_code ec; std::filesystem::is_directory(resources + "/" + p->name + ".resources", ec))
    resources += "/" + p->name + ".resources";
  std::snprintf(p->access.resourceFolder, sizeof p->access.resourceFolder, "%s", resources.c_str());
  state().plugins.push_back(std::move(p));
  trace("loaded " + path);
  return true;
}

bool Host::loadPluginFolder(const std::string& folder, std::string& error) {
  if (folder.empty() || folder[0] != '/') {
    error = folder + ": the plug-in folder must be a full path";
    return false;
  }
  static const char* kOrder[] = {"Setwell_DAD19o", "QuorKernel_DAD19o", "Tintdesk_DAD19o", "HuemillPlugin_DAD19o",
                                 "Peerlin_DAD19o"};
  std::vector<std::string> files;
  std::vector<qxos::DirEntry> entries;
  if (!qxos::ListDirectory(folder, entries)) {
    error = folder + ": cannot read the plug-in folder: " + std::strerror(errno);
    return false;
  }
  for (const qxos::DirEntry& e : entries) {
    const std::string& n = e.name;
    if (!e.isDirectory && n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) files.push_back(n);
  }
  std::vector<std::string> ordered;
  for (const char* k : kOrder) {
    std::string f = std::string(k) + ".so";
    if (std::find(files.begin(), files.end(), f) != files.end()) ordered.push_back(f);
  }
  for (auto& f : files)
    if (std::find(ordered.begin(), ordered.end(), f) == ordered.end()) ordered.push_back(f);
  for (auto& f : ordered) {
    std::string full = folder + (folder.back() == '/' ? "" : "/") + f;
    std::string e;
    if (!loadPlugin(full, e)) {
      if (e.find("no PluginMain") != std::string::npos) continue;  // a library beside them
      error = e;
      return false;
    }
  }
  return true;
}

std::vector<std::string> Host::startPlugins() {
  std::vector<std::string> reports;
  for (std::size_t i = 0; i < state().plugins.size(); ++i) {
    Plugin* p = state().plugins[i].get();
    if (p->started || p->broken || p->runtimeAdded) continue;
    SPMessageData msg{};
    SPErr r = sendMessage(p, kSPInterfaceCaller, kSPInterfaceStartupSelector, &msg);
    if (p->broken) {
      reports.push_back("plug-in " + p->name + " (" + p->path + ") failed in start-up");
    } else if (r != 0) {
      p->broken = true;
      reports.push_back("plug-in " + p->name + " (" + p->path + ") refused to start: result " + resultText(r));
    } else {
      p->started = true;
    }
  }
  // A plug-in that refused keeps nothing it registered.
  auto& s = state();
  for (auto& n : s.notifiers)
    if (n->plugin && n->plugin->broken) n->active = false;
  for (auto& t : s.timers)
    if (t->plugin && t->plugin->broken) t->active = false;
  for (auto& m : s.menuItems)
    if (m->plugin && m->plugin->broken) m->alive = false;
  for (auto& r : reports) std::fprintf(stderr, "hostsim: %s\n", r.c_str());
  return reports;
}

std::vector<std::string> Host::startApplication() {
  auto reports = startPlugins();
  notify(kAIApplicationStartedNotifier, nullptr);
  timerPass(1);
  return reports;
}

void Host::shutdownApplication() {
  notify(kAIApplicationShutdownNotifier, nullptr);
  // By index: a plug-in may add a run-time plug-in while it shuts down.
  for (std::size_t i = state().plugins.size(); i-- > 0;) {
    Plugin* p = state().plugins[i].get();
    if (!p->started || p->broken || p->runtimeAdded) continue;
    SPMessageData msg{};
    sendMessage(p, kSPInterfaceCaller, kSPInterfaceShutdownSelector, &msg);
    p->started = false;
  }
  // Modules stay loaded: their published suites stay valid until the process ends.
}

void Host::unloadPlugins() {
  auto& s = state();
  for (auto& p : s.plugins)
    if (p->started && !p->broken && !p->runtimeAdded) {
      shutdownApplication();
      break;
    }
  for (auto it = s.suites.begin(); it != s.suites.end();) {
    if (it->second.publisher) {
      s.retiredBlocks.push_back(it->second.block);
      it = s.suites.erase(it);
    } else {
      it->second.acquired = 0;  // a new run of the plug-ins acquires afresh
      ++it;
    }
  }
  s.notifiers.clear();
  s.timers.clear();
  s.menuItems.clear();
  if (s.menuGroups.size() > kHostMenuGroups) s.menuGroups.resize(kHostMenuGroups);  // the host's own stay
  for (auto it = s.panels.begin(); it != s.panels.end();) it = (*it)->plugin ? s.panels.erase(it) : it + 1;
  // The modules stay loaded, as the suites they published stay in memory: a plug-in loaded
  // again runs in the same module, whose process-wide state it must set afresh.
  s.plugins.clear();
  trace("unloaded the plug-ins");
}

std::vector<Host::PluginInfo> Host::plugins() const {
  std::vector<PluginInfo> out;
  for (auto& p : state().plugins) out.push_back({p->name, p->path, p->started, p->broken, p->access.resourceFolder});
  return out;
}

void broadcast(const char* type, void* data) {
  auto& s = state();
  // A snapshot: handlers may add notifiers while this runs.
  std::vector<Notifier*> targets;
  for (auto& n : s.notifiers)
    if (n->active && n->type == type) targets.push_back(n.get());
  for (Notifier* n : targets) {
    if (!n->active || !n->plugin || n->plugin->broken) continue;
    AINotifierMessage msg{};
    msg.notifier = reinterpret_cast<AINotifierHandle>(n);
    msg.type = n->type.c_str();
    msg.notifyData = data;
    sendMessage(n->plugin, kCallerAINotifier, kSelectorAINotify, &msg.d);
  }
}

void Host::notify(const std::string& type, void* data) { broadcast(type.c_str(), data); }

int Host::timerPass(int ticks) {
  auto& s = state();
  s.clock += std::max(ticks, 0);
  std::vector<Timer*> due;
  for (auto& t : s.timers)
    if (t->active && t->plugin && !t->plugin->broken && s.clock >= t->due) due.push_back(t.get());
  int fired = 0;
  for (Timer* t : due) {
    if (!t->active) continue;
    t->due = s.clock + std::max<ASInt32>(t->period, 1);
    AITimerMessage msg{};
    msg.timer = reinterpret_cast<AITimerHandle>(t);
    sendMessage(t->plugin, kCallerAITimer, kSelectorAIGoTimer, &msg.d);
    ++fired;
  }
  return fired;
}

bool Host::chooseMenuItem(const std::string& name) {
  // Find the item first: a handler may add items, which moves the list.
  MenuItem* m = nullptr;
  for (auto& x : state().menuItems)
    if (x->alive && x->name == name && x->plugin && !x->plugin->broken) {
      m = x.get();
      break;
    }
  if (!m) return false;
  if (m->options & kMenuItemWantsUpdateOption) {
    AIMenuMessage update{};
    update.menuItem = reinterpret_cast<AIMenuItemHandle>(m);
    sendMessage(m->plugin, kCallerAIMenu, kSelectorAIUpdateMenuItem, &update.d);
  }
  if (!m->enabled || !m->alive || m->plugin->broken) return false;
  AIMenuMessage go{};
  go.menuItem = reinterpret_cast<AIMenuItemHandle>(m);
  sendMessage(m->plugin, kCallerAIMenu, kSelectorAIGoMenuItem, &go.d);
  return true;
}

std::vector<std::string> Host::menuItemNames() const {
  std::vector<std::string> v;
  for (auto& m : state().menuItems)
    if (m->alive) v.push_back(m->name);
  return v;
}
std::vector<std::string> Host::notifierTypes() const {
  std::vector<std::string> v;
  for (auto& n : state().notifiers)
    if (n->active) v.push_back(n->type);
  return v;
}
std::vector<std::string> Host::timerNames() const {
  std::vector<std::string> v;
  for (auto& t : state().timers) v.push_back(t->name);
  return v;
}
const std::vector<std::string>& Host::alerts() const { return state().alerts; }

namespace {
std::string escapePref(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\\')
      o += "\\\\";
    else if (c == '\t')
      o += "\\t";
    else if (c == '\n')
      o += "\\n";
    else
      o += c;
  }
  return o;
}
bool unescapePref(const std::string& s, std::string& o) {
  o.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      o += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    if (s[i] == '\\')
      o += '\\';
    else if (s[i] == 't')
      o += '\t';
    else if (s[i] == 'n')
      o += '\n';
    else
      return false;
  }
  return true;
}
}  // namespace

bool Host::loadPreferences(const std::string& path, std::string& error) {
  constexpr std::size_t kMaxLine = 1u << 20, kMaxLines = 100000;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot open the preferences: " + std::strerror(errno);
    return false;
  }
  std::map<std::string, std::string> read;
  std::string line;
  std::size_t n = 0;
  bool ok = true;
  int c;
  auto take = [&]() {
    ++n;
    auto tab = line.find('\t');
    std::string key, value;
    if (tab == std::string::npos || !unescapePref(line.substr(0, tab), key) ||
        !unescapePref(line.substr(tab + 1), value) || value.size() < 2 || value[1] != ':' ||
        std::string("bisrluf").find(value[0]) == std::string::npos) {
      error = path + ":" + std::to_string(n) + ": not a preference line";
      return false;
    }
    read[key] = value;
    return true;
  };
  while (ok && (c = std::fgetc(f)) != EOF) {
    if (c != '\n') {
      if (line.size() >= kMaxLine) {
        error = path + ":" + std::to_string(n + 1) + ": a line longer than 1 MB";
        ok = false;
      }
      line += char(c);
      continue;
    }
    if (n >= kMaxLines) {
      error = path + ": more than 100000 preferences";
      ok = false;
      break;
    }
    ok = line.empty() ? (++n, true) : take();
    line.clear();
  }
  if (ok && !line.empty()) ok = take();
  std::fclose(f);
  if (ok) state().prefs = std::move(read);
  return ok;
}

bool Host::savePreferences(const std::string& path, std::string& error) const {
  std::string text;
  for (auto& [k, v] : state().prefs) text += escapePref(k) + "\t" + escapePref(v) + "\n";
  qxos::AtomicFile f;
  if (!f.open(path) || !f.write(text.data(), text.size()) || !f.commit(true)) {
    error = path + ": cannot write the preferences: " + std::strerror(errno);
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ documents
Document* currentDoc() { return state().current; }

Art* artOf(AIArtHandle h) {
  auto* a = reinterpret_cast<Art*>(h);
  for (auto& d : state().documents)
    if (d->isLiveArt(a)) return a;
  return nullptr;
}

Document& Host::newDocument(AIReal w, AIReal h, AIDocumentColorModel model, const std::string& title) {
  state().documents.push_back(std::make_unique<Document>(w, h, model, title));
  Document& d = *state().documents.back();
  d.addLayer("Layer 1");
  if (!state().current) state().current = &d;
  return d;
}

void Host::openDocument(Document& d) {
  state().current = &d;
  d.beginTransaction();
  broadcast(kAIDocumentOpenedNotifier, &d);
  broadcast(kAIDocumentChangedNotifier, &d);
}

void Host::setDocumentReader(DocumentReader reader) { state().documentReader = std::move(reader); }

void Host::closeDocument(Document& d) {
  auto& docs = state().documents;
  broadcast(kAIDocumentAboutToCloseNotifier, &d);
  auto it = std::find_if(docs.begin(), docs.end(), [&](auto& p) { return p.get() == &d; });
  if (it == docs.end()) return;
  std::unique_ptr<Document> keep = std::move(*it);
  docs.erase(it);
  if (state().current == &d) state().current = docs.empty() ? nullptr : docs.front().get();
  broadcast(kAIDocumentClosedNotifier, &d);  // the data is the handle of the closed document
}

void Host::discardDocument(Document& d) {
  auto& docs = state().documents;
  auto it = std::find_if(docs.begin(), docs.end(), [&](auto& p) { return p.get() == &d; });
  if (it == docs.end()) return;
  docs.erase(it);
  if (state().current == &d) state().current = docs.empty() ? nullptr : docs.front().get();
}

Document* Host::currentDocument() const { return state().current; }

}  // namespace qxhost

extern "C" __attribute__((visibility("default"))) SPErr SPBasicAcquireSuite(const char* name, ASInt32 version,
                                                                            const void** suite) {
  return qxhost::Host::instance().basicSuite()->AcquireSuite(name, version, suite);
}

namespace qxhost {

bool Host::undo() {
  Document* d = state().current;
  if (!d || d->undo.empty()) return false;
  broadcast("AI Command Notifier: Before Undo", d);
  d->undoLast();
  d->modified = true;
  broadcast("AI Command Notifier: After Undo", d);
  broadcast(kAIDocumentChangedNotifier, d);
  return true;
}

bool Host::redo() {
  Document* d = state().current;
  if (!d || d->redoCount == 0) return false;
  broadcast("AI Command Notifier: Before Redo", d);
  d->redoLast();
  d->modified = true;
  broadcast("AI Command Notifier: After Redo", d);
  broadcast(kAIDocumentChangedNotifier, d);
  return true;
}

void Host::documentChanged() {
  if (Document* d = state().current) {
    d->beginTransaction();
    d->modified = true;
    broadcast(kAIDocumentChangedNotifier, d);
  }
}

}  // namespace qxhost
