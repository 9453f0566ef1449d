// Reporter of the curve library: messages carry a level (0 errors, 1 progress, 4 detail)
// and a severity (0 Info, 1 Warning, 2 Error, 3 Severe). A message is delivered to the sink
// when its level is at most the debug level, which CCURVE_DEBUG sets at load time.
// Also the digit-run comparison behind the natural order of resource names.
#pragma once

#include <string>

namespace CCurve {

typedef void (*MessageSink)(int severity, const char *text);

void ReportMessage(int level, int severity, std::string text);
int SetDebugLevel(int level);
int GetDebugLevel();
// Null silences the library.
void SetMessageSink(MessageSink sink);
MessageSink GetMessageSink();
// Reads CCURVE_DEBUG: its leading integer when 1 to 4, else 0.
int ReadDebugLevel();
void ConsoleMessageSink(int severity, const char *text);
// -1, 0 or 1 by the runs of decimal digits at the start of both texts.
int CompareDigitRuns(const char *a, const char *b);

} // namespace CCurve
