// Processes and sessions. On this platform processes come from /proc; every
// process of the user shares one session, the machine-wide namespace (-1), with
// an empty object-name prefix: the user's private IPC folder keeps users apart.
#pragma once

#include "foundation/GPathName.h"

#include <vector>

class GProcessInfo {
public:
    virtual ~GProcessInfo() = default;
    virtual uint64_t GetTotalPhysicalMemory() = 0;
    virtual uint64_t GetAvailablePhysicalMemory() = 0;
    virtual uint64_t GetFreePhysicalMemory() = 0;
    // Ids of the processes whose executable's file name equals name.
    virtual void FindProcesses(const GString& name, std::vector<int32_t>& out, bool currentUserOnly) = 0;
    virtual void ListProcessNames(GStringArray& out, bool currentUserOnly) = 0;
    virtual int32_t GetCurrentProcessId() = 0;
    int32_t GetProcessId() { return GetCurrentProcessId(); }
    virtual bool IsProcessRunning(int32_t pid) = 0;
    virtual void GetChildProcesses(std::vector<int32_t>& out, int32_t pid) = 0;

    static void SetInstance(GProcessInfo* info);
    static GProcessInfo* GetInstance();
    // The installed instance, or a built-in one outside the library's lifetime.
    static GProcessInfo& Get();
};

class PWinProcessInfo : public GProcessInfo {
public:
    uint64_t GetTotalPhysicalMemory() override;
    uint64_t GetAvailablePhysicalMemory() override;
    uint64_t GetFreePhysicalMemory() override { return GetAvailablePhysicalMemory(); }
    void FindProcesses(const GString& name, std::vector<int32_t>& out, bool currentUserOnly) override;
    void ListProcessNames(GStringArray& out, bool currentUserOnly) override;
    int32_t GetCurrentProcessId() override;
    bool IsProcessRunning(int32_t pid) override;
    void GetChildProcesses(std::vector<int32_t>& out, int32_t pid) override;
    virtual GPathName GetExecutablePath();
};

class GSessionInfo {
public:
    virtual ~GSessionInfo() = default;
    virtual int32_t GetCurrentSessionId() = 0;
    virtual void GetSessionIds(std::vector<int32_t>& out) = 0;
    virtual GString& GetObjectNamePrefix(GString& out, int32_t sessionId) = 0;
    static GSessionInfo* GetInstance();
    // The prefix as bytes for object names.
    static GBuffer Prefix(int32_t sessionId);
};

class PWinSessionInfo : public GSessionInfo {
public:
    int32_t GetCurrentSessionId() override { return currentSessionId_; }
    void GetSessionIds(std::vector<int32_t>& out) override { out.assign(1, -1); }
    GString& GetObjectNamePrefix(GString& out, int32_t) override
    {
        out.Clear();
        return out;
    }

private:
    int32_t currentSessionId_ = -1;
};
