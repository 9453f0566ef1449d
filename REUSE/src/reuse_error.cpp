#include "reuse/reuse_error.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <cerrno>
#include <mutex>
#include <string>

namespace {

struct ReporterState {
  std::mutex lock;
  int error_mode = REUSE_ERRMODE_PRINT;
  // Warnings of a level above this threshold are shown. Level 1 is used for the trace lines
  // of the numeric code, which stay quiet by default.
  int warning_level = 1;
  int debug = 0;
  reuse_message_fn callback = nullptr;
  std::deque<std::string> collected;  // oldest first
  std::string last_error;
  bool has_last_error = false;
};

// Made once and never destroyed: exit handlers (the kernel plug-in's fatal-error alert among
// them) take the newest error while the process ends, after static objects are gone.
ReporterState& state() {
  static ReporterState* s = new ReporterState;
  return *s;
}

// Builds prefix + message into a line of at most REUSE_MESSAGE_SIZE - 1 characters.
std::string format_line(const char* prefix, const char* message) {
  char buf[REUSE_MESSAGE_SIZE];
  std::snprintf(buf, sizeof buf, "%s%s", prefix, message ? message : "");
  return buf;
}

void emit(ReporterState& s, const std::string& line) {
  if (s.callback)
    s.callback(line.c_str());
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

namespace {
struct ErrnoKeeper {
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};
}  // namespace

int reuse_error(const char* message, const char* /*source_file*/, int /*source_line*/) {
  // Reporting keeps errno: the caller may still need the system's reason of the failure.
  const ErrnoKeeper keep;
  ReporterState& s = state();
  std::string line = format_line("ERROR : '", message);
  std::lock_guard<std::mutex> g(s.lock);
  switch (s.error_mode) {
    case REUSE_ERRMODE_COLLECT: {
      for (const auto& m : s.collected)
        if (m == line) return 0;
      s.collected.push_back(std::move(line));
      while (s.collected.size() > static_cast<size_t>(REUSE_MAX_COLLECTED)) s.collected.pop_front();
      break;
    }
    case REUSE_ERRMODE_KEEP_LAST:
      s.last_error = std::move(line);  // already at most 511 characters
      s.has_last_error = true;
      break;
    default:
      emit(s, line);
      break;
  }
  return 0;
}

int reuse_errorf(const char* source_file, int source_line, const char* format, ...) {
  char buf[REUSE_MESSAGE_SIZE];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return reuse_error(buf, source_file, source_line);
}

void reuse_warning(int level, const char* message) {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.warning_level >= level) return;
  emit(s, format_line("WARNING  : '", message));
}

void reuse_warningf(int level, const char* format, ...) {
  char buf[REUSE_MESSAGE_SIZE];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  reuse_warning(level, buf);
}

void reuse_debug(const char* message) {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.debug) return;
  emit(s, format_line("DEBUG : '", message));
}

void reuse_debugf(const char* format, ...) {
  if (!reuse_get_debug()) return;
  char buf[REUSE_MESSAGE_SIZE];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  reuse_debug(buf);
}

int reuse_set_error_mode(int mode) {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  int prev = s.error_mode;
  if (mode >= REUSE_ERRMODE_PRINT && mode <= REUSE_ERRMODE_KEEP_LAST) s.error_mode = mode;
  return prev;
}

int reuse_set_warning_level(int level) {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  int prev = s.warning_level;
  s.warning_level = level;
  return prev;
}

int reuse_set_debug(int on) {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  int prev = s.debug;
  s.debug = on ? 1 : 0;
  return prev;
}

int reuse_get_error_mode() {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.error_mode;
}

int reuse_get_warning_level() {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.warning_level;
}

int reuse_get_debug() {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.debug;
}

reuse_message_fn reuse_set_message_callback(reuse_message_fn fn) {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  reuse_message_fn prev = s.callback;
  s.callback = fn;
  return prev;
}

const char* reuse_pop_error() {
  // A plain buffer, not a string: the thread's own objects are destroyed before the exit
  // handlers run, which may still ask for the newest error. Every line is shorter than it.
  thread_local char popped[REUSE_MESSAGE_SIZE];
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.collected.empty()) {
    std::snprintf(popped, sizeof popped, "%s", s.collected.back().c_str());
    s.collected.pop_back();
    return popped;
  }
  if (s.has_last_error) {
    std::snprintf(popped, sizeof popped, "%s", s.last_error.c_str());
    s.last_error.clear();
    s.has_last_error = false;
    return popped;
  }
  return nullptr;
}

int reuse_error_count() {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<int>(s.collected.size());
}

void reuse_clear_errors() {
  ReporterState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.collected.clear();
  s.last_error.clear();
  s.has_last_error = false;
}
