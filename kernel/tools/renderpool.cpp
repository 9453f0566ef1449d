// The render pool's threads and the set-up of their contexts.
#include "tools/renderpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"

#include "compositing/compo.h"
#include "compositing/worktime.h"
#include "document/kmessage.h"
#include "model/object.h"
#include "model/render_format.h"
#include "tools/glyphcache.h"
#include "tools/krnexit.h"
#include "tools/render.h"
#include "tools/render_state.h"
#include "tools/rendercontext.h"

namespace {

// Without a count asked for, renders use the cores, at most kDefaultCap.
constexpr bool kSideBySideByDefault = true;
constexpr int kDefaultCap = 8;
constexpr int kMostThreads = 64;

int Cores() { return std::clamp(int(std::thread::hardware_concurrency()), 1, kMostThreads); }

int DefaultThreads() {
  if (const char* v = std::getenv("QX_RENDER_THREADS"); v && *v) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end && *end == '\0' && n >= 1) return int(std::min<long>(n, Cores()));
  }
  return kSideBySideByDefault ? std::min(Cores(), kDefaultCap) : 1;
}

// The caller's set-up of one run, which every band on a worker starts from.
struct Setup {
  bool hasSettings = false;
  RENDER_SETTINGS settings{};
  int textLevel = 0;
  int glyphCacheOff = 0;
  int withoutPattern = 0;
  int previewMode = 0;
  int displayFlag = 0;
  int viewValid = 0;
  int view[4] = {};
  // The caller's exception mode (each thread keeps its own): a band raises as the caller would.
  std::int32_t exceptionMode = 1;

  static Setup OfCaller() {
    Setup s;
    const RENDER_STATE& r = RENDER_state();
    if (const RENDER_SETTINGS* settings = r.s.settings) s.hasSettings = true, s.settings = *settings;
    s.textLevel = r.s.textLevel;
    s.glyphCacheOff = r.glyphCacheOff;
    s.withoutPattern = r.s.targeting.withoutPattern;
    s.previewMode = COMPO_get_preview_mode();
    s.displayFlag = COMPO_get_display_flag();
    s.viewValid = COMPO_get_view_rect(&s.view[0], &s.view[1], &s.view[2], &s.view[3]);
    s.exceptionMode = LWQ_GetExceptionMode();
    return s;
  }

  // Into the calling worker's context; `kept` is the worker's copy of the settings record.
  void Apply(RENDER_SETTINGS* kept) const {
    *kept = settings;
    RENDER_set_settings(hasSettings ? kept : nullptr);
    TEXT_set_level(textLevel);
    RENDER_set_glyph_cache(glyphCacheOff ? 0 : 1);
    RENDER_state().s.targeting.withoutPattern = withoutPattern;
    COMPO_set_preview_mode(previewMode);
    COMPO_set_display_flag(displayFlag);
    if (viewValid) COMPO_set_view_rect(view[0], view[1], view[2], view[3]);
  }
};

struct Run {
  const std::function<void(int)>* band = nullptr;
  int count = 0;
  Setup setup;
  std::atomic<int> next{0};
  int pending = 0;  // workers that have not yet finished with the run (under the pool's lock)
  std::exception_ptr error;
};

class Pool {
 public:
  explicit Pool(int threads) {
    threads_.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
  }
  ~Pool() {
    for (std::jthread& t : threads_) t.request_stop();
    wake_.notify_all();
    threads_.clear();  // joins
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int Size() const { return int(threads_.size()); }

  void Draw(Run& run) {
    std::unique_lock lock(mutex_);
    run.pending = Size();
    run_ = &run;
    ++generation_;
    wake_.notify_all();
    done_.wait(lock, [&] { return run.pending == 0; });
    run_ = nullptr;
  }

 private:
  void Work(std::stop_token stop) {
    auto context = std::make_unique<RENDER_CONTEXT>();
    RENDER_CONTEXT_SCOPE scope(context.get());
    RENDER_init_context();
    RENDER_SETTINGS kept{};
    std::uint64_t seen = 0;
    for (;;) {
      Run* run = nullptr;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) break;
        seen = generation_;
        run = run_;
      }
      Draw(*run, &kept);
      std::lock_guard lock(mutex_);
      if (--run->pending == 0) done_.notify_all();
    }
    context.reset();
  }

  void Draw(Run& run, RENDER_SETTINGS* kept) {
    try {
      run.setup.Apply(kept);
      const LWQ_TExceptionModeScope mode(run.setup.exceptionMode);
      for (int i = run.next.fetch_add(1); i < run.count; i = run.next.fetch_add(1)) (*run.band)(i);
    } catch (...) {
      run.next.store(run.count);
      std::lock_guard lock(mutex_);
      if (!run.error) run.error = std::current_exception();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable_any done_;
  std::uint64_t generation_ = 0;
  Run* run_ = nullptr;
  std::vector<std::jthread> threads_;
};

struct State {
  int requested = 0;  // 0: the default
  int threads = 0;    // 0: not yet settled
  std::unique_ptr<Pool> pool;
  bool exitRegistered = false;
  bool processExitRegistered = false;
  bool refused = false;  // the document at refusedSerial sent messages from its bands
  std::uint64_t refusedSerial = 0;
  long long sideBySide = 0;
};

// Never destroyed: the kernel's exit, which stops the threads, may come while the process's
// statics are being destroyed (a kernel closed by a static object's destructor), and threads
// still waiting at the process's end wait on what stays.
State& S() {
  static State& s = *new State;
  return s;
}

void StopAtExit(std::intptr_t) {
  S().exitRegistered = false;
  RENDERPOOL_stop();
}

// The threads are stopped at the process's end too, when the kernel was never closed: threads
// left waiting while the process ends would still run while its exit handlers do (a leak
// checker stopping every thread, a module unloaded under them).
void StopAtProcessExit() { RENDERPOOL_stop(); }

Pool& ThePool(int threads) {
  State& s = S();
  if (!s.processExitRegistered) {
    s.processExitRegistered = true;
    std::atexit(&StopAtProcessExit);
  }
  if (!s.pool || s.pool->Size() != threads) {
    s.pool.reset();
    s.pool = std::make_unique<Pool>(threads);
  }
  if (!s.exitRegistered) {
    s.exitRegistered = true;
    KRN_add_exit_handler(&StopAtExit, 0, 2);
  }
  return *s.pool;
}

void DrawHere(int count, const std::function<void(int)>& band) {
  for (int i = 0; i < count; ++i) band(i);
}

}  // namespace

void RENDERPOOL_set_threads(int count) {
  State& s = S();
  s.requested = std::max(count, 0);
  s.threads = 0;
}

int RENDERPOOL_threads() {
  State& s = S();
  if (s.threads == 0) s.threads = s.requested > 0 ? std::min(s.requested, Cores()) : DefaultThreads();
  return s.threads;
}

RENDERPOOL_TMode RENDERPOOL_run(int count, const std::function<void(int)>& band, const std::function<bool()>& prepare) {
  State& s = S();
  const int threads = RENDERPOOL_threads();
  RENDERPOOL_TMode mode = kRENDERPOOL_SideBySide;
  if (threads <= 1 || count <= 1)
    mode = kRENDERPOOL_OneThread;
  else if (WT_hooks_installed())
    mode = kRENDERPOOL_Hooks;
  else if (RENDER_depth() > 0)
    mode = kRENDERPOOL_Nested;
  else if (s.refused && s.refusedSerial == OBJ_change_serial())
    mode = kRENDERPOOL_Messages;
  if (mode != kRENDERPOOL_SideBySide) {
    DrawHere(count, band);
    return mode;
  }
  // What the process sets up once for every render is set up here, never by a worker's first
  // render.
  RENDER_init_once();
  if (prepare && !prepare()) {
    DrawHere(count, band);
    return kRENDERPOOL_Unsafe;
  }
  Run run;
  run.band = &band;
  run.count = count;
  run.setup = Setup::OfCaller();
  const long long sends = message_sends_from_bands();
  ThePool(threads).Draw(run);
  if (message_sends_from_bands() != sends) {
    s.refused = true;
    s.refusedSerial = OBJ_change_serial();
    DrawHere(count, band);
    return kRENDERPOOL_Messages;
  }
  ++s.sideBySide;
  if (run.error) std::rethrow_exception(run.error);
  return kRENDERPOOL_SideBySide;
}

long long RENDERPOOL_runs_side_by_side() { return S().sideBySide; }

void RENDERPOOL_stop() { S().pool.reset(); }
