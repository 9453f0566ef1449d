// Traces, logs and reports with replaceable sinks; the token splitter.
#include <reuse/lwq_messages.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

void DefaultSink(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

// Guards g_sinks alone. The other hooks are separate atomics and are read without it.
std::mutex g_sinkLock;
LWQ_TMessageSinks g_sinks = {&DefaultSink, &DefaultSink, &DefaultSink};

std::atomic<bool> g_filterRead{false};
std::atomic<uint32_t> g_flags{0};
std::atomic<uint32_t> g_level{0};

// Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text
// after the number is ignored, and an unset, empty or non-numeric value gives 0.
uint32_t ReadNumber(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(v, &end, 0);
  return end == v ? 0u : static_cast<uint32_t>(n);
}

void ReadFilter() {
  g_flags = ReadNumber("QX_DEBUG_FLAGS");
  g_level = ReadNumber("QX_DEBUG_LEVEL");
  // Set last, so that a thread that sees it true also sees both numbers stored.
  g_filterRead = true;
}

// The member pointer picks the sink. It is copied under the lock but called after the release, so
// a sink may itself log or replace the sinks without locking the mutex twice.
void Emit(LWQ_LineSinkProc LWQ_TMessageSinks::*which, const std::string& line) {
  LWQ_LineSinkProc sink;
  {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    sink = g_sinks.*which;
  }
  sink(line.c_str());
}

}  // namespace

extern "C" {

// A null entry selects DefaultSink, not silence. The stored pointers are therefore never null, and
// passing the returned table back restores the former sinks.
LWQ_TMessageSinks LWQ_SetMessageSinks(LWQ_TMessageSinks sinks) {
  std::lock_guard<std::mutex> hold(g_sinkLock);
  const LWQ_TMessageSinks old = g_sinks;
  g_sinks.trace = sinks.trace ? sinks.trace : &DefaultSink;
  g_sinks.log = sinks.log ? sinks.log : &DefaultSink;
  g_sinks.report = sinks.report ? sinks.report : &DefaultSink;
  return old;
}

void LWQ_ReloadTraceFilter(void) { ReadFilter(); }

namespace {
void NoProgress(int) {}
int NoStop(void) { return 0; }
std::atomic<LWQ_ProgressProc> g_progress{&NoProgress};
std::atomic<LWQ_StopRequestedProc> g_stop{&NoStop};
}  // namespace

LWQ_TProgressHooks LWQ_SetProgressHooks(LWQ_TProgressHooks hooks) {
  LWQ_TProgressHooks old{g_progress.load(), g_stop.load()};
  // Null becomes a do-nothing function, so LWQ_Progress and LWQ_StopRequested can call without a
  // test. The two hooks are swapped one after the other, not as a pair.
  g_progress = hooks.progress ? hooks.progress : &NoProgress;
  g_stop = hooks.stopRequested ? hooks.stopRequested : &NoStop;
  return old;
}

void LWQ_Progress(int percent) { g_progress.load()(percent); }
int LWQ_StopRequested(void) { return g_stop.load()(); }

namespace {
int EnvironmentFilter(uint32_t mask, uint32_t level) {
  // The environment is read at the first query and then kept; a later change of the variables
  // shows only after LWQ_ReloadTraceFilter.
  if (!g_filterRead) ReadFilter();
  const uint32_t flags = g_flags;
  // Every bit of the mask must be switched on. With flags 0x6 and level 2, mask 0x2 at level 1
  // passes, while mask 0x3 fails on its lowest bit. A zero mask never passes.
  return mask != 0 && (mask & ~flags) == 0 && level <= g_level;
}
int NoTrace(uint32_t, uint32_t) { return 0; }
std::atomic<LWQ_TraceFilterProc> g_traceFilter{&EnvironmentFilter};

// These stand for "switched off": LWQ_SetCallbacks installs them for null entries, and
// LWQ_GetCallbacks knows them by address and gives null again.
void DropLine(const char*) {}
int DropMessage(const char*) { return 1; }

// A new empty file in $TMPDIR (or /tmp), made with an exclusive open.
int DefaultTempName(const char* prefix, char* out, size_t size) {
  if (!out || size == 0) return 0;
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  std::string pattern = std::string(dir) + "/" + (prefix ? prefix : "") + "XXXXXX";
  // Checked before the file is made, so a refusal leaves nothing on disk. "/tmp" with prefix "ab"
  // makes 13 characters and needs a size of 14. A slash in the prefix would lead into another
  // folder.
  if (pattern.size() + 1 > size || (prefix && std::strchr(prefix, '/'))) return 0;
  // Replaces the X's in place, so pattern then holds the real name. The file stays on disk and the
  // caller has to remove it.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return 0;
  ::close(fd);
  std::memcpy(out, pattern.c_str(), pattern.size() + 1);
  return 1;
}
int NoTempName(const char*, char*, size_t) { return 0; }
std::atomic<LWQ_TempNameProc> g_tempName{&DefaultTempName};

std::atomic<int> g_suppressed{0};
}  // namespace

int LWQ_TraceEnabled(uint32_t mask, uint32_t level) { return g_traceFilter.load()(mask, level); }

LWQ_TCallbacks LWQ_DefaultCallbacks(void) {
  return LWQ_TCallbacks{&NoProgress,        &NoStop,      &msg_to_text_sink, &DefaultSink,
                        &EnvironmentFilter, &DefaultSink, &DefaultTempName};
}

LWQ_TCallbacks LWQ_GetCallbacks(void) {
  LWQ_TCallbacks t{};
  t.progress = g_progress.load();
  t.interrupted = g_stop.load();
  const msg_callback_fn m = msg_get_callback();
  // The reverse of the mapping in LWQ_SetCallbacks, so that a table read here can be set again
  // unchanged.
  t.message = !m ? &msg_to_text_sink : m == &DropMessage ? nullptr : m;
  {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    t.log = g_sinks.log == &DropLine ? nullptr : g_sinks.log;
    t.trace = g_sinks.trace == &DropLine ? nullptr : g_sinks.trace;
  }
  t.trace_filter = g_traceFilter.load() == &NoTrace ? nullptr : g_traceFilter.load();
  t.temp_name = g_tempName.load() == &NoTempName ? nullptr : g_tempName.load();
  return t;
}

// A null table restores the defaults, but a null entry within a table turns that channel off. The
// report sink is not part of the table and stays as it was.
void LWQ_SetCallbacks(const LWQ_TCallbacks* table) {
  const LWQ_TCallbacks t = table ? *table : LWQ_DefaultCallbacks();
  g_progress = t.progress ? t.progress : &NoProgress;
  g_stop = t.interrupted ? t.interrupted : &NoStop;
  msg_set_callback(!t.message ? &DropMessage : t.message == &msg_to_text_sink ? nullptr : t.message);
  {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    g_sinks.log = t.log ? t.log : &DropLine;
    g_sinks.trace = t.trace ? t.trace : &DropLine;
  }
  g_traceFilter = t.trace_filter ? t.trace_filter : &NoTrace;
  g_tempName = t.temp_name ? t.temp_name : &NoTempName;
}

int LWQ_TempName(const char* prefix, char* out, size_t size) { return g_tempName.load()(prefix, out, size); }

// Swaps and reads in one step, so nested users can each put back the value they found.
int LWQ_SetMessagesSuppressed(int suppressed) { return g_suppressed.exchange(suppressed ? 1 : 0); }
int LWQ_MessagesSuppressed(void) { return g_suppressed.load(); }

void LWQ_VTrace(uint32_t mask, uint32_t level, const char* format, va_list args) {
  if (!format || !LWQ_TraceEnabled(mask, level)) return;
  // A va_list can be walked only once: the copy serves to measure, and args itself is used up by
  // the real formatting.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::string line = "TRACE: ";
  const std::size_t at = line.size();
  // The extra character takes the terminating zero and is cut off afterwards. For a text of 5 the
  // line grows to 13 and ends at 12.
  line.resize(at + static_cast<std::size_t>(n) + 1);
  std::vsnprintf(&line[at], static_cast<std::size_t>(n) + 1, format, args);
  line.resize(at + static_cast<std::size_t>(n));
  Emit(&LWQ_TMessageSinks::trace, line);
}

void LWQ_Trace(uint32_t mask, uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LWQ_VTrace(mask, level, format, args);
  va_end(args);
}

void LWQ_Log(const char* text) { Emit(&LWQ_TMessageSinks::log, std::string("LOG: ") + (text ? text : "") + "\n"); }

void LWQ_Report(int severity, const char* text) {
  const char* prefix = severity <= 0 ? "INFO: " : severity == 1 ? "WARNING: " : "ERROR: ";
  Emit(&LWQ_TMessageSinks::report, std::string(prefix) + (text ? text : "") + "\n");
}

void LWQ_Message(int kind, const char* format, int first, int second) {
  char text[kMsgMaxText + 1] = "";
  // Longer text is cut to kMsgMaxText characters; a null format leaves just the prefix.
  if (format) std::snprintf(text, sizeof text, format, first, second);
  const char* prefix = kind <= 0 ? "INFO: " : kind == 1 ? "WARNING: " : "ERROR: ";
  const std::string line = std::string(prefix) + text + "\n";
  LWQ_LineSinkProc sink;
  {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    sink = g_sinks.report;
  }
  // A replaced report sink gets the line; otherwise it goes to stdout, not to stderr as
  // DefaultSink would send it.
  if (sink != &DefaultSink) {
    sink(line.c_str());
    return;
  }
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// Splits in place: the tokens point into text, which must outlive them. A run of separators counts
// as one, so "a,,b" gives two tokens. Leading separators are skipped only for a space, so ",a"
// gives an empty token and "a".
int text_split_tokens(char* text, char separator, char** tokens, int maximum) {
  if (!text || !tokens || maximum <= 0) return 0;
  char* end = text + std::strlen(text);
  char* p = text;
  if (separator == ' ')
    while (*p == ' ') ++p;
  int count = 0;
  // Text beyond the last allowed token is dropped: "a b c" with a maximum of 2 gives "a" and "b".
  while (*p && count < maximum) {
    tokens[count++] = p;
    while (*p && *p != separator) ++p;
    if (!*p) break;
    *p++ = '\0';
    while (*p == separator) ++p;
  }
  // Unused slots point at the final zero, so callers can read them as empty strings without
  // looking at the count.
  for (int i = count; i < maximum; ++i) tokens[i] = end;
  return count;
}
}
