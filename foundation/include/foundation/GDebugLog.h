// The process-wide debug log: lines under topics ("AssertAS", ...) that a
// settings file ("<module>.tpr" in the debug folder, the preferences text form)
// turns on; lines go to "<module>.tra" in the same folder, opened on the first
// line and flushed after each. A log file that another process is writing is
// left alone: the next numbered name ("<module> (0).tra", ...) is taken.
#pragma once

#include "foundation/GDict.h"
#include "foundation/GInStream.h"
#include "foundation/GPathName.h"

struct GSourceLocation {
    const char* file;
    const char* function;
    int32_t line;
    GBuffer ToText() const;
};

struct GLogScope {
    GBuffer topic;
    GBuffer name;
    GSourceLocation location;
};

class GDebugLog {
public:
    GDebugLog();
    // Writes into the given stream instead of the log file.
    GDebugLog(GOutStream* stream, bool owns);
    ~GDebugLog();
    GDebugLog(const GDebugLog&) = delete;
    GDebugLog& operator=(const GDebugLog&) = delete;

    static void SetInstance(GDebugLog* log);
    static GDebugLog* GetInstance();
    // The debug folder and the settings and log file names of this module.
    static GPathName GetDebugFolder();
    static GBuffer GetBaseName();

    bool IsLogEnabled(const GBuffer& topic) const;
    bool IsAssertEnabled(const GBuffer& topic) const;
    void Log(const GBuffer& topic, const GSourceLocation& where, const char* message);
    void Log(const GBuffer& topic, const GSourceLocation& where, const GBuffer& message);
    void LogData(const GInStream& in, int32_t count);
    static void Assert(const char* message, const GSourceLocation& where);
    static void EndScope(const GLogScope& scope);
    bool Enter() { return depth_++ == 0; }
    void Leave() { --depth_; }
    GOutStream& GetStream();
    void LoadSettings(const GPathName& file);
    int32_t GetIndentLevel() const { return indentLevel_; }

private:
    int32_t KindFlags(const GBuffer& topic) const;
    void WriteLine(const GBuffer& topic, const GSourceLocation& where, const GBuffer& message);

    GOutStream* stream_ = nullptr;
    bool ownsStream_ = false;
    GHashTable<GBuffer, int32_t> topics_{7};
    bool log_ = false, logAssert_ = false, logDetail_ = false;
    bool assertOnLog_ = false, assertOnAssert_ = false, assertOnDetail_ = false;
    bool alwaysUseNewFile_ = false;
    GBuffer indent_{" "};
    GBuffer prefix_{" *** "};
    bool logLocation_ = true, logTime_ = true;
    int32_t indentLevel_ = 0;
    int32_t depth_ = 0;
    bool lastDecision_ = false;
};
