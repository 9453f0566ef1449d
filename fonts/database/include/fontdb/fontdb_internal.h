// Helpers shared by the units of the font database: the error argument, the trace, the
// messages and the process-wide switches.
#pragma once

#include <cstdint>
#include <string>

// Copies text (cut to 399 bytes, within a UTF-8 character boundary) into the error argument,
// traces it at level 7 and returns code.
int32_t internal_setError(int32_t code, const char* text);
inline int32_t internal_setError(int32_t code, const std::string& text)
{
    return internal_setError(code, text.c_str());
}

// The trace level (FONTDB_DEBUG at load: one digit, else 0), the font-list level (FONTLST_DEBUG
// read the same way) and whether that level asks for the directory warnings (not 0).
int32_t fontdb_traceLevel();
void fontdb_setTraceLevel(int32_t level);  // tests
int32_t fontdb_fontlstLevel();
bool fontdb_fontlstDebug();
void fontdb_trace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads the two variables again (tests; done once at load otherwise).
void fontdb_readDebugSettings();

// The modification time of a file in nanoseconds since 1970 (the unit of the directory
// databases' file times), 0 when it does not exist; *size (when given) gets its size, 0 then.
int64_t internal_filetime(const char* path, int64_t* size);
