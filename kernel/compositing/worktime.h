// Work time and progress: long operations announce their amount of work and report the work
// done; nested operations map their work onto a slice of their caller's. The module turns
// this into one fraction of the whole task (0 to 1) for an optional progress hook, which may
// cancel (kernel error 4300). Nothing installs a hook by default.
#pragma once

#include <exception>

struct WT_HOOKS {
  void (*start)(int show_delay_ms);
  int (*report)(double progress);  // 0 cancels
  void (*end)();
  void (*status)(const char* text);  // null text clears it
  int (*check)();                    // non-zero: stop
  int (*replace_check)(int value);
  void (*status_message)(const char* text);
  void (*status_message_end)();
};

// The host's hooks, one set for the process (none: the calls below report nowhere and nothing
// stops the work).
void WT_set_hooks(const WT_HOOKS* hooks);
// Whether any hook is installed: the hooks are the host's, called on the thread that renders in
// the process's render context, so a render of bands side by side runs on that thread alone
// while they are. The progress itself is kept per render context (a thread in a context of its
// own starts with no work timed).
bool WT_hooks_installed();
void WT_init(double total);
void WT_end_time();
// Maps the next `amount` units of the current range onto `units` sub-units and pushes the
// range; gives the new stack depth, 0 when no accounting runs. WT_map_level is the same call.
int WT_map(double amount, double units);
int WT_map_level(double amount, double units);
void WT_endmap();
void WT_endmap_to_level(int level);
// A range of units mapped onto one unit of the caller's work, ended however the scope ends.
struct WT_MapScope {
  int level;
  explicit WT_MapScope(double units) : level(WT_map_level(1, units)) {}
  ~WT_MapScope() {
    if (level > 0) WT_endmap_to_level(level);
  }
  WT_MapScope(const WT_MapScope&) = delete;
  WT_MapScope& operator=(const WT_MapScope&) = delete;
};
void WT_add(double units);
// Ends the ranges down to the level without reporting (nothing can cancel there).
void WT_drop_to_level(int level);
// A progress range for the life of a scope: closed (with every range opened inside it) however
// the scope ends. Closed on the normal path it reports, so a cancel there raises 4300 as from
// WT_endmap; closed while an error unwinds the scope it reports nothing (a second raise would
// end the process).
class WT_TRange {
 public:
  WT_TRange(double amount, double units) : fLevel(WT_map_level(amount, units)), fUncaught(std::uncaught_exceptions()) {}
  ~WT_TRange() noexcept(false) {
    if (fLevel <= 0) return;
    if (std::uncaught_exceptions() > fUncaught)
      WT_drop_to_level(fLevel);
    else
      WT_endmap_to_level(fLevel);
  }
  WT_TRange(const WT_TRange&) = delete;
  WT_TRange& operator=(const WT_TRange&) = delete;

 private:
  int fLevel;
  int fUncaught;
};
int WT_depth();
double WT_progress();
void WT_status(const char* text);
// The title of the outermost range (shown by the status hook); empty when none is open.
void WT_set_title(const char* text);
const char* WT_title();
int WT_get_progress_hook();
int WT_set_progress_hook(int value);
void WT_status_message(const char* text);
void WT_status_message_end();
// The busy callbacks around a long step are the status-message hooks.
inline void WT_busy_begin(const char* text) { WT_status_message(text); }
inline void WT_busy_end() { WT_status_message_end(); }
// Around work that must not be interrupted.
void WT_set_cancel_allowed(int on);
// Switches progress reporting through the installed hook (on at start) and answers the previous
// state. While it is off the work is still counted, but the hook is neither shown nor asked, so
// nothing can cancel; the scope form restores the previous state however the scope ends.
int WT_set_active(int on);
class WT_TInactive {
 public:
  WT_TInactive() : fPrevious(WT_set_active(0)) {}
  ~WT_TInactive() { WT_set_active(fPrevious); }
  WT_TInactive(const WT_TInactive&) = delete;
  WT_TInactive& operator=(const WT_TInactive&) = delete;

 private:
  int fPrevious;
};
// Bytes the C heap holds for the process.
long WT_heap_committed();
// Writes the process's memory figures through the printf-like function.
void WT_memory_report(int (*print)(const char* format, ...));
// Memory-size callbacks of the kernel's modules (bytes their own records hold), registered once
// each for the process and written by the memory report as "%s = %8ld bytes\n" after the heap
// lines; registering the same callback again does nothing.
void WT_register_memory_size(const char* name, long (*size)());
// The sum of the registered callbacks.
long WT_registered_memory();
// Back to the idle state without hooks (tests).
void WT_reset_for_tests();
