// Reporter of the curve library.
#include "ccurve_messages.h"

#include "ccurve_vocab.h"

#include <reuse/reuse_env.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace CCurve {

namespace {

// Passes the library's messages to one process-wide sink when their level does not exceed the
// debug level. The state starts with the level from CCURVE_DEBUG and the console sink, and the
// setters replace either part later. CompareDigitRuns is independent of that state and serves the
// natural ordering of names.
struct ReporterState {
    int level = ReadDebugLevel();
    MessageSink sink = ConsoleMessageSink;
};

ReporterState &State()
{
    static ReporterState state;
    return state;
}

// Set when the module loads, as the library's static initialiser does.
const int g_loaded = (State(), 0);

} // namespace

int ReadDebugLevel()
{
    char buf[REUSE_ENV_BUFFER];
    env_get("CCURVE_DEBUG", buf, sizeof buf);
    const long v = std::strtol(buf, nullptr, 10);  // atoi without its overflow hazard
    // Text without a number and values outside 1 to 4 give 0, at which only messages of level 0 or
    // below pass.
    return v >= 1 && v <= 4 ? static_cast<int>(v) : 0;
}

void ConsoleMessageSink(int severity, const char *text)
{
    std::printf("%s: %s\n", Vocab::SeverityWord(severity), text ? text : "");
    std::fflush(stdout);
}

void ReportMessage(int level, int severity, std::string text)
{
    (void)g_loaded;
    ReporterState &s = State();
    // A null sink silences the reporter at any level.
    if (level <= s.level && s.sink)
        s.sink(severity, text.c_str());
}

int SetDebugLevel(int level)
{
    const int old = State().level;
    State().level = level;
    return old;
}

int GetDebugLevel()
{
    return State().level;
}

void SetMessageSink(MessageSink sink)
{
    State().sink = sink;
}

MessageSink GetMessageSink()
{
    return State().sink;
}

int CompareDigitRuns(const char *a, const char *b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    // Holds the first differing digit, which decides only between runs of equal length. "9"
    // against "12" sets it to 1, but b has a digit left and -1 is returned. Leading zeros must be
    // stripped beforehand, or they count as length.
    int bias = 0;
    bool endA = false, endB = false;
    for (size_t i = 0;; ++i) {
        const char ca = endA ? 0 : a[i];
        const char cb = endB ? 0 : b[i];
        endA = endA || ca == 0;
        endB = endB || cb == 0;
        const bool da = std::isdigit(static_cast<unsigned char>(ca)) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(cb)) != 0;
        if (!da)
            return db ? -1 : bias;
        if (!db)
            return 1;
        if (bias == 0 && ca != cb)
            bias = ca < cb ? -1 : 1;
    }
}

} // namespace CCurve
