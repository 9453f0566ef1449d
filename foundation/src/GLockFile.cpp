/*
 * Coordinates processes through a non-blocking flock on a file, shared for reading and exclusive
 * for writing. The lock belongs to the open descriptor held by the implementation object, so
 * copying a GLockFile takes over the path but not the lock. A busy file is reported as false,
 * while an unusable path throws. GLockFileGuard ties a lock to a scope and can poll for it until a
 * timeout.
 */
#include "foundation/GLockFile.h"

#include "platform/os/os.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

PWinLockFileImp::~PWinLockFileImp() { Unlock(); }

bool PWinLockFileImp::Lock(int32_t mode)
{
    // One object holds one lock at a time; going from read to write needs an Unlock first.
    if (mode_ != kGLockNone)
        return false;
    if (mode != kGLockRead && mode != kGLockWrite) {
        mode_ = kGLockNone;
        return false;
    }
    std::string p = path_.GetFileSystemPath();
    // Creates the file when missing. O_CLOEXEC keeps the descriptor out of programs started later,
    // which would otherwise keep the lock alive.
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS) && mode == kGLockRead)
        fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);  // a reader needs no write access
    if (fd < 0) {
        int err = errno;
        if (err == EACCES || err == EPERM || err == EBUSY)
            return false;
        if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG)
            throw GSimpleException(kGErrCouldNotLock);
        throw GCustomException(kGErrCouldNotLock, path_.GetPath());
    }
    if (flock(fd, (mode == kGLockRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK || err == EINTR)
            return false;  // busy
        throw GCustomException(kGErrCouldNotLock, path_.GetPath());
    }
    // Set only once the lock is held, so after a failure there is nothing for Unlock to close.
    fd_ = fd;
    mode_ = mode;
    return true;
}

bool PWinLockFileImp::Unlock()
{
    if (mode_ == kGLockNone)
        return false;
    // Closing the file drops its lock. The lock is given up whatever close answers: the
    // descriptor is released even when close reports an error, so it is never closed twice.
    const bool closed = close(fd_) == 0 || errno == EINTR;
    fd_ = -1;
    mode_ = kGLockNone;
    return closed;
}

GLockFile::GLockFile(const GPathName& path) : imp_(new PWinLockFileImp(path)) {}
GLockFile::GLockFile(const GLockFile& o) : imp_(new PWinLockFileImp(o.GetPath())) {}
GLockFile& GLockFile::operator=(const GLockFile& o)
{
    if (this != &o) {
        // Created before the old one is deleted, so a throwing constructor leaves this object
        // unchanged.
        GLockFileImp* n = new PWinLockFileImp(o.GetPath());
        delete imp_;
        imp_ = n;
    }
    return *this;
}
GLockFile::~GLockFile() { delete imp_; }

bool GLockFile::IsLocked(int32_t mode) const
{
    // A write lock also counts as a read lock.
    return imp_->IsLocked(mode) || (mode == kGLockRead && imp_->IsLocked(kGLockWrite));
}

void GLockFile::Remove()
{
    // Looks only at this object's own lock, not at those of other holders.
    if (imp_->IsLocked(kGLockRead) || imp_->IsLocked(kGLockWrite))
        throw GSimpleException(kGErrLockInUse);
    try {
        if (unlink(GetPath().GetFileSystemPath().c_str()) != 0 && errno != ENOENT)
            throw PWin32SystemException(errno);
    } catch (const GException&) {
        // A lock file that cannot be deleted does no harm; it is reused.
    }
}

GLockFileGuard::GLockFileGuard(const GPathName& path, int32_t mode, bool wait, int32_t timeoutMs)
    : lock_(path), mode_(mode)
{
    locked_ = lock_.IsLocked(mode) || lock_.Lock(mode);
    if (!wait)
        return;
    const uint64_t start = qxos::MonotonicMillis();
    while (!locked_) {
        // A negative timeout waits without limit. Time is checked between attempts, so 200 ms
        // means tries at about 0, 150 and 300 ms.
        if (timeoutMs >= 0 && qxos::MonotonicMillis() - start >= uint64_t(timeoutMs))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        locked_ = lock_.Lock(mode);
    }
}

GLockFileGuard::~GLockFileGuard() { Release(); }

// May be called early; the destructor's call then does nothing.
void GLockFileGuard::Release()
{
    if (locked_)
        lock_.Unlock();
    locked_ = false;
}
