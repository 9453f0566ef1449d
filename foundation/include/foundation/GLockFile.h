// Lock files: an extra file beside a shared one whose lock coordinates readers
// and writers in several processes. A read lock (mode 1) is shared, a write lock
// (mode 2) exclusive. On this platform the lock is an advisory lock (flock) on
// the open lock file: it belongs to the open file, so separate lock objects of
// one process exclude each other too, and the system drops it when the holding
// process ends, even when it crashes. The lock file is created by the first lock
// and stays on disk; GLockFile::Remove deletes it.
#pragma once

#include "foundation/GException.h"
#include "foundation/GPathName.h"

enum : int32_t { kGLockNone = 0, kGLockRead = 1, kGLockWrite = 2 };

class GLockFileImp {
public:
    virtual ~GLockFileImp() = default;
    // Takes the lock without waiting; false when it is busy or any lock is held
    // already. A missing folder raises GSimpleException 40092; other failures to
    // open the lock file GCustomException 40092 with its path.
    virtual bool Lock(int32_t mode) = 0;
    virtual bool Unlock() = 0;
    virtual bool IsLocked(int32_t mode) = 0;
    virtual const GPathName& GetPath() const = 0;
};

class PWinLockFileImp : public GLockFileImp {
public:
    explicit PWinLockFileImp(const GPathName& path) : path_(path) {}
    ~PWinLockFileImp() override;
    bool Lock(int32_t mode) override;
    bool Unlock() override;
    bool IsLocked(int32_t mode) override { return mode_ == mode; }
    const GPathName& GetPath() const override { return path_; }

private:
    GPathName path_;
    int32_t mode_ = kGLockNone;
    int fd_ = -1;
};

class GLockFile {
public:
    explicit GLockFile(const GPathName& path);
    // A new lock for the same path, holding nothing.
    GLockFile(const GLockFile& o);
    GLockFile& operator=(const GLockFile& o);
    ~GLockFile();

    bool Lock(int32_t mode) { return imp_->Lock(mode); }
    bool Unlock() { return imp_->Unlock(); }
    // The mode is held, or a read lock is asked while the write lock is held.
    bool IsLocked(int32_t mode) const;
    const GPathName& GetPath() const { return imp_->GetPath(); }
    // Deletes the lock file; raises GSimpleException 40093 while a lock is held.
    void Remove();

private:
    GLockFileImp* imp_;
};

// A scoped lock. With wait set, the constructor retries every 150 ms until the
// lock is obtained; timeoutMs (-1: no limit) bounds that wait, after which the
// guard holds nothing (IsLocked false).
class GLockFileGuard {
public:
    GLockFileGuard(const GPathName& path, int32_t mode, bool wait, int32_t timeoutMs = -1);
    ~GLockFileGuard();
    GLockFileGuard(const GLockFileGuard&) = delete;
    GLockFileGuard& operator=(const GLockFileGuard&) = delete;
    bool IsLocked() const { return locked_; }
    void Release();

private:
    bool locked_ = false;
    GLockFile lock_;
    int32_t mode_;
};
