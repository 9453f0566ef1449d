// Work time and progress.
#include "compositing/worktime.h"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "tools/rendercontext.h"

namespace {

// Turns nested counts of work into one fraction of the whole task and passes it to the host's
// hooks. WT_init opens the work, WT_map narrows the current range, WT_add advances inside it,
// WT_endmap restores the outer range and WT_end_time closes the work. Advancing or closing a range
// goes through Report, which limits how often the hook is asked and raises the cancel error, so
// those calls may not return. Progress belongs to the render context, while hooks and memory
// baseline belong to the process. The memory report at the end uses none of the progress state.
constexpr long kShowDelayMs = 200;
constexpr long kReportIntervalMs = 100;
constexpr int kPercentStep = 6;

struct MemorySize {
  const char* name;
  long (*size)();
};
// Standing registrations: kept across the tests' reset, as the modules register once.
std::vector<MemorySize>& MemorySizes() {
  // Built on first use, so a module may register from a static initialiser.
  static std::vector<MemorySize> v;
  return v;
}

// The work's progress, its ranges and its cancel: one per render context (the calling thread's
// render), so that bands rendered side by side do not write one progress. A thread rendering in
// a context of its own starts with no work timed: its progress calls do nothing.
struct State {
  int depth = 0;
  double progress = 0.0;
  double rangeEnd = 1.0;
  // Fraction of the whole task that one unit of the current range is worth.
  double scale = 1.0;
  // Outer scales and range ends, pushed and popped together so that both stacks keep one length.
  std::vector<double> scales;
  std::vector<double> ends;
  bool cancelAllowed = true;
  // Outlives the work it ended, so that a later WT_add can raise again; the next outermost WT_init
  // clears it.
  bool cancelled = false;
  bool active = true;  // progress goes to the hook
  bool shown = false;
  long startTick = 0;
  long lastTick = 0;
  int lastPercent = 0;
  std::string title;
};

State& S() { return RENDER_context_part<State>(kRENDER_PartWorkTime); }

// The host's hooks and the memory report's baseline: one for the process, set before a render
// (the hooks are the host's, called on the thread that renders in the process's context; a
// caller that renders bands on other threads checks WT_hooks_installed first).
struct Host {
  WT_HOOKS hooks = {};
  long baselineAvailableMb = -1;
};
Host& H() {
  static Host h;
  return h;
}

// A steady clock, so that setting the system time cannot disturb the intervals.
long Ticks() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

[[noreturn]] void Cancel() { LWQ_Raise("worktime", __LINE__, kLWQ_ErrorCancelled); }

void Report() {
  State& s = S();
  if (!s.active) return;
  const WT_HOOKS& hooks = H().hooks;
  const long now = Ticks();
  // Work finished within the delay never calls the start or report hook.
  if (!s.shown && now - s.startTick > kShowDelayMs) {
    if (hooks.start) hooks.start(static_cast<int>(kShowDelayMs));
    s.shown = true;
  }
  if (!hooks.report || !s.shown) return;
  const int p = static_cast<int>(std::lround(s.progress * 100));
  // Skipped only when both too soon and too small a step: within 100 ms of a report at 40 percent,
  // 45 is held back and 46 goes out.
  if (now - s.lastTick < kReportIntervalMs && p < s.lastPercent + kPercentStep) return;
  const int go = hooks.report(s.progress);
  s.lastTick = now;
  s.lastPercent = p;
  if (!go && s.cancelAllowed) {
    s.cancelled = true;
    // With the stacks empty, WT_endmap returns at once if WT_end_time calls it, and so cannot
    // enter Report again.
    s.scales.clear();
    s.ends.clear();
    WT_end_time();
    Cancel();
  }
}

}  // namespace

void WT_set_hooks(const WT_HOOKS* hooks) { H().hooks = hooks ? *hooks : WT_HOOKS{}; }

bool WT_hooks_installed() {
  const WT_HOOKS& h = H().hooks;
  return h.start || h.report || h.end || h.status || h.check || h.replace_check || h.status_message ||
         h.status_message_end;
}

void WT_init(double total) {
  State& s = S();
  if (total <= 0) return;
  if (s.depth > 0) {
    ++s.depth;
    // An amount of 0 makes the scale 0, so the nested units leave the progress where it is; the
    // pushed range is the one WT_end_time pops.
    WT_map(0, total);
    return;
  }
  s.progress = 0;
  s.rangeEnd = 1;
  s.scale = 1 / total;
  s.scales.clear();
  s.ends.clear();
  s.cancelAllowed = true;
  s.cancelled = false;
  s.shown = false;
  s.startTick = s.lastTick = Ticks();
  s.lastPercent = 0;
  s.depth = 1;
}

void WT_end_time() {
  State& s = S();
  if (s.depth == 0) return;
  if (s.depth > 1) {
    --s.depth;
    WT_endmap();
    return;
  }
  s.scales.clear();
  s.ends.clear();
  s.depth = 0;
  s.title.clear();
  if (s.shown) {
    if (H().hooks.end) H().hooks.end();
    if (H().hooks.status) H().hooks.status(nullptr);
  }
}

// After WT_init(10) a unit is worth 0.1; WT_map(2, 4) then sets the range end to 0.2 and the scale
// to 0.05, so four units fill the slice. Zero units count the whole slice as done at once, but the
// range is still pushed and needs its WT_endmap.
int WT_map(double amount, double units) {
  State& s = S();
  if (s.depth == 0) return 0;
  s.scales.push_back(s.scale);
  s.ends.push_back(s.rangeEnd);
  const double end = std::fmin(s.progress + s.scale * amount, s.rangeEnd);
  if (units != 0) {
    s.scale = s.scale * amount / units;
    s.rangeEnd = end;
  } else {
    s.rangeEnd = end;
    s.progress = end;
    Report();
  }
  return s.depth ? static_cast<int>(s.scales.size()) : 0;
}

int WT_map_level(double amount, double units) { return WT_map(amount, units); }

void WT_endmap() {
  State& s = S();
  if (s.depth == 0 || s.scales.empty()) return;
  s.scale = s.scales.back();
  s.scales.pop_back();
  // Jumps to the range's end even if fewer units were added; must come before the outer end is
  // restored.
  s.progress = s.rangeEnd;
  s.rangeEnd = s.ends.back();
  s.ends.pop_back();
  Report();
}

// The range at the given level is closed too: with four open, level 2 leaves one.
void WT_endmap_to_level(int level) {
  while (!S().scales.empty() && static_cast<int>(S().scales.size()) >= level) WT_endmap();
}

void WT_drop_to_level(int level) {
  State& s = S();
  while (s.depth > 0 && !s.scales.empty() && static_cast<int>(s.scales.size()) >= level) {
    s.scale = s.scales.back();
    s.scales.pop_back();
    s.progress = s.rangeEnd;
    s.rangeEnd = s.ends.back();
    s.ends.pop_back();
  }
}

void WT_add(double units) {
  State& s = S();
  if (s.depth == 0) {
    if (s.cancelled) Cancel();
    return;
  }
  // Surplus units stop at the range's end and cannot eat into the caller's remaining share.
  s.progress = std::fmin(s.progress + s.scale * units, s.rangeEnd);
  Report();
}

int WT_depth() { return S().depth; }
double WT_progress() { return S().progress; }
void WT_status(const char* text) {
  if (H().hooks.status) H().hooks.status(text);
}
void WT_set_title(const char* text) {
  State& s = S();
  if (s.depth == 0) return;
  s.title = text ? text : "";
  if (H().hooks.status) H().hooks.status(s.title.c_str());
}
// Points into the context's own string: valid only until the title is set or cleared again.
const char* WT_title() { return S().title.c_str(); }
int WT_get_progress_hook() { return H().hooks.check ? H().hooks.check() : 0; }
int WT_set_progress_hook(int value) { return H().hooks.replace_check ? H().hooks.replace_check(value) : 0; }
void WT_status_message(const char* text) {
  if (H().hooks.status_message) H().hooks.status_message(text);
}
void WT_status_message_end() {
  if (H().hooks.status_message_end) H().hooks.status_message_end();
}
// While off, the report hook is still called but its answer is ignored. An outermost WT_init
// switches it on again, so call this after it.
void WT_set_cancel_allowed(int on) { S().cancelAllowed = on != 0; }
int WT_set_active(int on) {
  const int previous = S().active ? 1 : 0;
  S().active = on != 0;
  return previous;
}

long WT_heap_committed() {
  const struct mallinfo2 info = mallinfo2();
  // Blocks mapped on their own are not part of arena, hence the sum; freed memory the heap still
  // holds counts as well.
  return static_cast<long>(info.arena + info.hblkhd);
}

void WT_memory_report(int (*print)(const char* format, ...)) {
  long rssKb = 0, swapKb = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      std::sscanf(line, "VmRSS: %ld kB", &rssKb);
      std::sscanf(line, "VmSwap: %ld kB", &swapKb);
    }
    std::fclose(f);
  }
  print("WorkingSet = %8d K PageFileSize = %8d K\n", static_cast<int>(rssKb), static_cast<int>(swapKb));
  long availableMb = -1;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %ld kB", &kb) == 1) availableMb = kb / 1024;
    std::fclose(f);
  }
  // A failed query of the available memory is reported in its place; the heap lines follow in
  // either case.
  if (availableMb < 0) {
    print("GlobalMemoryStatusEx failed : %08X\n", 0u);
  } else {
    Host& h = H();
    // The first report sets the baseline and prints a difference of 0; with 8000 MB then and 7400
    // MB later, it prints 600.
    if (h.baselineAvailableMb < 0) h.baselineAvailableMb = availableMb;
    print("AvailVirtual : %4d MB = + %8d MB\n", static_cast<int>(availableMb),
          static_cast<int>(h.baselineAvailableMb - availableMb));
  }
  const long committed = WT_heap_committed();
  if (committed > 0x400000)
    print("heap %d : total=%8dk / uncommitted=%8dk #reg=%d\n", 0, static_cast<int>(committed / 1024), 0, 1);
  for (const MemorySize& m : MemorySizes()) print("%s = %8ld bytes\n", m.name, m.size());
}

// The callback identifies an entry, so a second name for it is ignored. The name's pointer is
// kept, not its text: it must stay valid for the process.
void WT_register_memory_size(const char* name, long (*size)()) {
  if (!size) return;
  for (const MemorySize& m : MemorySizes())
    if (m.size == size) return;
  MemorySizes().push_back({name ? name : "", size});
}

long WT_registered_memory() {
  long sum = 0;
  for (const MemorySize& m : MemorySizes()) sum += m.size();
  return sum;
}

void WT_reset_for_tests() {
  // Resets only the calling thread's context.
  S() = State{};
  H() = Host{};
}
