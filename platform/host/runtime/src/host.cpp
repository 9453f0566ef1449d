// The host runtime: suite registry, plug-in loading, messages and their guards.
#include <execinfo.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <utility>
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

namespace {
// What a result code means, in words, for the reports of plug-ins that refuse or fail.
std::string resultWords(ASErr e) {
  switch (e) {
    case kSPSuiteNotFoundError:
      return "a suite it needs is missing or of another version";
    case kSPBadParameterError:
    case kBadParameterErr:
      return "a parameter was wrong";
    case kSPOutOfMemoryError:
      return "out of memory";
    case kSPUnimplementedError:
    case kNotImplementedErr:
      return "something it needs is not implemented";
    case kSPPluginNotFound:
      return "a plug-in it needs was not found";
    case kSPBadSelector:
      return "it does not know the message";
    case kNoDocumentErr:
      return "there is no document";
    case kCanceledErr:
      return "cancelled";
    case kAINotFoundErr:
      return "something it looked for was not found";
    default:
      return "";
  }
}

int moduleHostVersion(const std::string& name) {
  // "<base>_<three capitals><two digits><one small letter>": Setwell_DAD19o, Tintdesk_WAI16r.
  const std::size_t n = name.size();
  if (n < 8 || name[n - 7] != '_') return -1;
  for (std::size_t i = n - 6; i < n - 3; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return -1;
  const char d1 = name[n - 3], d2 = name[n - 2], tail = name[n - 1];
  if (d1 < '0' || d1 > '9' || d2 < '0' || d2 > '9' || tail < 'a' || tail > 'z') return -1;
  return (d1 - '0') * 10 + (d2 - '0');
}

bool checkModuleFile(const std::string& path, std::string& why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "a folder, not a module file" : "not a regular file";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  const auto readAt = [fd](void* into, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  };
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  Elf64_Ehdr h{};
  bool ok = false;
  if (fileSize < sizeof h || !readAt(&h, sizeof h, 0) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) {
    why = "not a shared library (no ELF header)";
  } else if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB) {
    why = "an ELF file of another word size or byte order than this host's";
  } else if (h.e_type != ET_DYN) {
    why = "an ELF file that is not a shared library";
#if defined(__x86_64__)
  } else if (h.e_machine != EM_X86_64) {
    why = "a shared library for another processor";
#elif defined(__aarch64__)
  } else if (h.e_machine != EM_AARCH64) {
    why = "a shared library for another processor";
#endif
  } else if (h.e_phentsize != sizeof(Elf64_Phdr) || h.e_phnum == 0 || h.e_phnum >= PN_XNUM || h.e_phoff > fileSize ||
             std::uint64_t(h.e_phnum) * sizeof(Elf64_Phdr) > fileSize - h.e_phoff) {
    why = "the file is cut short or damaged: its program headers lie outside the file";
  } else {
    // The segments first (what the loader maps), then the section table at the file's end.
    ok = true;
    for (unsigned i = 0; ok && i < h.e_phnum; ++i) {
      Elf64_Phdr ph{};
      if (!readAt(&ph, sizeof ph, h.e_phoff + std::uint64_t(i) * sizeof ph)) {
        why = "the file could not be read";
        ok = false;
      } else if (ph.p_offset > fileSize || ph.p_filesz > fileSize - ph.p_offset) {
        why = "the file is cut short: segment " + std::to_string(i) + " ends at byte " +
              std::to_string(ph.p_offset + ph.p_filesz) + ", the file has " + std::to_string(fileSize);
        ok = false;
      }
    }
    if (ok && h.e_shoff != 0 &&
        (h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shoff > fileSize ||
         std::uint64_t(h.e_shnum) * sizeof(Elf64_Shdr) > fileSize - h.e_shoff)) {
      why = "the file is cut short or damaged: its section headers lie outside the file (" + std::to_string(fileSize) +
            " bytes)";
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}
}  // namespace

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
    installRasterizeSuites();
    installFlattenerSuite();
    installTextSuites();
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
  state().rasterTileWrites = 0;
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
  // The file is checked before the dynamic loader maps it: a module cut short would be mapped
  // beyond its end, and the first touch of the missing pages kills the process (SIGBUS).
  if (std::string why; !checkModuleFile(path, why)) {
    error = path + ": not a plug-in module: " + why;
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
  // Of the variants of a module, built for different host versions ("_DAD19o", "_WAI18r",
  // "_WAI16r"), only the one for this host's version is loaded; the others would refuse to start.
  const ASInt32 version = state().settings.appMajorVersion;
  for (const qxos::DirEntry& e : entries) {
    const std::string& n = e.name;
    if (e.isDirectory || n.size() <= 3 || n.compare(n.size() - 3, 3, ".so") != 0) continue;
    const int built = moduleHostVersion(n.substr(0, n.size() - 3));
    if (built >= 0 && built != version) {
      if (state().settings.verbose)
        std::fprintf(stderr, "hostsim: passing over %s: a variant for host version %d (this host is version %d)\n",
                     n.c_str(), built, static_cast<int>(version));
      trace("passed over " + n + ": built for host version " + std::to_string(built));
      continue;
    }
    files.push_back(n);
  }
  std::sort(files.begin(), files.end());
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
      // The entry of a variant built for another host version answers 'S!Fd' as well.
      const int built = moduleHostVersion(p->name);
      std::string words = r == kSPSuiteNotFoundError && built >= 0 && built != state().settings.appMajorVersion
                              ? "it is built for host version " + std::to_string(built) + ", this host is version " +
                                    std::to_string(state().settings.appMajorVersion)
                              : resultWords(r);
      reports.push_back("plug-in " + p->name + " (" + p->path + ") refused to start: result " + resultText(r) +
                        (words.empty() ? "" : " (" + words + ")"));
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
  for (auto& t : s.tools)
    if (t->plugin && t->plugin->broken) t->alive = false;
  for (auto& a : s.annotators)
    if (a->plugin && a->plugin->broken) a->active = false;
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
  // A library that added itself as a plug-in at run time (the widget manager, which hears theme
  // changes) is not one of the plug-ins: it stays registered with its notifiers, as it does for
  // the life of the process. What a plug-in's own module added leaves with the plug-in.
  std::set<std::string> pluginModules;
  for (auto& p : s.plugins)
    if (!p->selfAdded) pluginModules.insert(p->path);
  for (auto& p : s.plugins)
    if (p->selfAdded && pluginModules.count(p->path)) p->selfAdded = false;
  std::erase_if(s.notifiers, [](const std::unique_ptr<Notifier>& n) { return !n->plugin || !n->plugin->selfAdded; });
  s.timers.clear();
  s.menuItems.clear();
  s.selectedTool = nullptr;
  s.tools.clear();
  s.annotators.clear();
  s.cursorManagers.clear();
  s.registrations.clear();
  s.cursor = 0;
  if (s.menuGroups.size() > kHostMenuGroups) s.menuGroups.resize(kHostMenuGroups);  // the host's own stay
  for (auto it = s.panels.begin(); it != s.panels.end();) it = (*it)->plugin ? s.panels.erase(it) : it + 1;
  // The modules stay loaded, as the suites they published stay in memory: a plug-in loaded
  // again runs in the same module, whose process-wide state it must set afresh.
  std::erase_if(s.plugins, [](const std::unique_ptr<Plugin>& p) { return !p->selfAdded; });
  trace("unloaded the plug-ins");
}

SPPluginRef Host::addLocalPlugin(const std::string& name, const std::string& resourceFolder) {
  if (name.empty() || resourceFolder.empty() || resourceFolder[0] != '/' ||
      resourceFolder.size() >= sizeof(SPPlatformAccessInfo::resourceFolder))
    return nullptr;
  auto p = std::make_unique<Plugin>();
  p->name = name;
  p->runtimeAdded = true;  // no start-up or shut-down message: nothing to send them to
  std::snprintf(p->access.resourceFolder, sizeof p->access.resourceFolder, "%s", resourceFolder.c_str());
  SPPluginRef ref = refOf(p.get());
  state().plugins.push_back(std::move(p));
  trace("added the local plug-in " + name);
  return ref;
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

bool Host::selectTool(const std::string& name) {
  Tool* t = nullptr;
  for (auto& x : state().tools)
    if (x->alive && x->name == name && x->plugin && !x->plugin->broken) t = x.get();
  if (!t) return false;
  state().selectedTool = t;
  AIToolMessage m{};
  m.tool = reinterpret_cast<AIToolHandle>(t);
  sendMessage(t->plugin, kCallerAITool, "AI Select", &m.d);
  return true;
}

ASInt32 Host::cursor() const { return state().cursor; }
int Host::cursorManagerCount() const { return static_cast<int>(state().cursorManagers.size()); }

std::vector<Host::ToolInfo> Host::tools() const {
  std::vector<ToolInfo> v;
  for (auto& t : state().tools)
    if (t->alive) v.push_back(ToolInfo{t->name, t->title, {t->icons[0], t->icons[1]}});
  return v;
}

std::vector<std::pair<std::string, std::string>> Host::registrations() const {
  std::vector<std::pair<std::string, std::string>> v;
  for (auto& r : state().registrations) v.emplace_back(r->kind, r->name);
  return v;
}

std::vector<std::pair<std::string, bool>> Host::annotators() const {
  std::vector<std::pair<std::string, bool>> v;
  for (auto& a : state().annotators) v.emplace_back(a->name, a->active);
  return v;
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
void Host::postToMainWindow(const std::string& message) {
  state().mainWindowMessages.push_back(message);
  trace("main window <- " + message);
}
std::vector<std::string> Host::takeMainWindowMessages() { return std::exchange(state().mainWindowMessages, {}); }
void Host::bringToForeground(uintptr_t window) {
  state().foregroundWindow = window;
  trace("foreground window " + std::to_string(window));
}
uintptr_t Host::foregroundWindow() const { return state().foregroundWindow; }
void Host::setNotifyWatcher(std::function<void(const std::string&, const void*)> watcher) {
  state().notifyWatcher = std::move(watcher);
}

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

void Host::registerAction(const std::string& name, Action action) { state().actions[name] = std::move(action); }

AIErr Host::runAction(const std::string& name, AIActionParamValueRef parameters) {
  if (!state().current) return kNotImplementedErr;
  const auto* b =
      static_cast<const AIActionManagerSuite*>(findSuite(kAIActionManagerSuite, kAIActionManagerSuiteVersion));
  if (!b || !b->RunAction) return kNotImplementedErr;
  return b->RunAction(name.c_str(), 0, parameters);
}

void Host::documentChanged() {
  if (Document* d = state().current) {
    d->beginTransaction();
    d->modified = true;
    broadcast(kAIDocumentChangedNotifier, d);
  }
}

}  // namespace qxhost
