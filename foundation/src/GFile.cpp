/*
 * Wraps a POSIX file descriptor in a file class and builds input and output streams on top of it.
 * A stream reaches its file through a counted holder. Moving a stream only records a position, and
 * the descriptor itself is moved just before the next read or write. In the cached position and
 * size, -1 means not known yet. An open for plain writing starts read-only, and the first write
 * through an output stream reopens it for writing. System errors go from errno to GThrowErrno.
 */
#include "foundation/GFile.h"

#include "foundation/GException.h"
#include "platform/os/os.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

GFileBase<PWin32FileImp>::GFileBase(const GPathName& path, bool deleteOnClose)
    : path_(path), deleteOnClose_(deleteOnClose)
{
}

GFileBase<PWin32FileImp>::~GFileBase()
{
    try {
        CloseFile();
    } catch (const GException&) {
    }
    if (deleteOnClose_) {
        try {
            path_.RemoveFile();
        } catch (const GException&) {
        }
    }
}

void GFileBase<PWin32FileImp>::Open(int32_t flags)
{
    GExceptionContextScope scope(path_);
    if (open_)
        return;
    flags_ = flags;
    // Writing with no create or share flag opens lazily: the file is opened for reading, so it
    // must exist already and takes only a shared lock, until GFileOutStream::Write reopens it with
    // flags_.
    if ((flags & kGFileWrite) && !(flags & (kGFileOpenAlways | kGFileCreateAlways | kGFileShareWrite))) {
        OpenHandle(kGFileRead);
        lazyWrite_ = true;
    } else {
        OpenHandle(flags);
        lazyWrite_ = false;
    }
    open_ = true;
}

void GFileBase<PWin32FileImp>::Reopen(int32_t flags)
{
    // The old descriptor has to go first: flock locks belong to each open, so the shared lock of
    // the lazy open would refuse the exclusive one that OpenHandle asks for.
    CloseFile();
    OpenHandle(flags);
}

void GFileBase<PWin32FileImp>::OpenHandle(int32_t flags)
{
    GExceptionContextScope scope(path_);
    int mode = (flags & kGFileRead) && (flags & kGFileWrite) ? O_RDWR : (flags & kGFileWrite) ? O_WRONLY : O_RDONLY;
    if (flags & kGFileCreateAlways)
        mode |= O_CREAT | O_TRUNC;
    else if (flags & kGFileOpenAlways) {
        GPathName parent = path_.GetParent();
        if (!parent.IsEmpty() && !parent.IsFolder())
            parent.CreateFolder();
        mode |= O_CREAT;
    }
    if (flags & kGFileWriteThrough)
        mode |= O_SYNC;
    std::string p = path_.GetFileSystemPath();
    int fd = ::open(p.c_str(), mode | O_CLOEXEC, 0666);
    if (fd < 0) {
        GThrowErrno(errno);
        return;
    }
    struct stat st;
    // Opening a folder for reading succeeds on POSIX, so it has to be refused here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        GThrowErrno(EISDIR);
    }
    // Sharing, among the opens of this class in every process: a writer that does not
    // share writing holds an exclusive lock, every other open a shared one. So readers
    // and a writer keep each other out, as an open that shares only reading does, while
    // readers, and opens that share writing, go together.
    // A reader on a file system without locks (ENOLCK, EOPNOTSUPP) reads unlocked, as
    // every reader did before readers took a lock; only a lock another open holds refuses it.
    const int lock = (flags & kGFileWrite) && !(flags & kGFileShareWrite) ? LOCK_EX : LOCK_SH;
    // LOCK_NB makes a conflict fail at once with EWOULDBLOCK instead of waiting. There is no
    // unlock call: closing the descriptor drops the lock.
    if (flock(fd, lock | LOCK_NB) != 0) {
        int err = errno;
        if (lock == LOCK_EX || err == EWOULDBLOCK) {
            ::close(fd);
            GThrowErrno(err);
        }
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void GFileBase<PWin32FileImp>::CloseFile()
{
    if (fd_ < 0)
        return;
    // fd_ is cleared before closing so that a failed close is not tried again: Linux frees the
    // number even then, and another open may already have it.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        GExceptionContextScope scope(path_);
        GThrowErrno(errno);
    }
}

int32_t GFileBase<PWin32FileImp>::Read(GBuffer& out, int32_t n)
{
    GExceptionContextScope scope(path_);
    out.SetLength(0);
    if (n <= 0)
        return 0;
    // The flag is cleared after the seek, so a seek that throws is tried again by the next read.
    if (positionPending_) {
        ApplyPosition();
        positionPending_ = false;
    }
    return ReadBytes(out, n);
}

int32_t GFileBase<PWin32FileImp>::ReadBytes(GBuffer& out, int32_t n)
{
    out.SetLength(0);
    if (n <= 0)
        return 0;
    out.Reserve(n);
    ssize_t r;
    do {
        r = ::read(fd_, out.GetData(), size_t(n));
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        GThrowErrno(errno);
    out.SetLength(int32_t(r));
    if (position_ == -1)
        position_ = GetOSPosition();
    else
        position_ += r;
    return int32_t(r);
}

void GFileBase<PWin32FileImp>::Flush()
{
    if (fd_ < 0)
        return;
    GExceptionContextScope scope(path_);
    // Pipes, sockets and character devices cannot be synchronised: nothing to hand over.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        GThrowErrno(errno);
}

int32_t GFileBase<PWin32FileImp>::Write(const GBuffer& bytes)
{
    GExceptionContextScope scope(path_);
    const unsigned char* p = bytes.GetData();
    size_t left = size_t(bytes.GetLength());
    // A write may take only part of the bytes: if 6 of 10 are accepted, p moves on by 6 and 4 are
    // left for the next round.
    while (left > 0) {
        ssize_t w = ::write(fd_, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            GThrowErrno(errno);
        }
        p += w;
        left -= size_t(w);
    }
    if (position_ == -1)
        position_ = GetOSPosition();
    else
        position_ += bytes.GetLength();
    // The cached size only grows: in a file of 1000 bytes, writing 100 at 950 makes it 1050, while
    // writing them at 0 leaves it alone.
    if (size_ != -1 && size_ < position_)
        size_ = position_;
    return bytes.GetLength();
}

// The -1 for a failure is also the mark for an unknown size, so a stream that caches it asks again
// next time.
int64_t GFileBase<PWin32FileImp>::GetOSSize() const
{
    struct stat st;
    if (fd_ >= 0)
        return fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
    return stat(path_.GetFileSystemPath().c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

int64_t GFileBase<PWin32FileImp>::GetOSPosition() const
{
    off_t p = ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0)
        GThrowErrno(errno);
    return int64_t(p);
}

void GFileBase<PWin32FileImp>::ApplyPosition()
{
    int64_t p = position_;
    if (GetOSPosition() != p) {
        if (::lseek(fd_, off_t(p), SEEK_SET) < 0)
            GThrowErrno(errno);
        position_ = p;
    }
}

// The lock belongs to the open file description, not to the process. A conflict fails at once, and
// a length of 0 reaches to the end of the file however far it grows.
void GFileBase<PWin32FileImp>::SetLock(int64_t offset, int64_t length, bool lock)
{
    GExceptionContextScope scope(path_);
    struct flock fl {};
    fl.l_type = lock ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    if (fcntl(fd_, F_OFD_SETLK, &fl) != 0)
        GThrowErrno(errno);
}

int64_t GFileBase<PWin32FileImp>::GetPosition()
{
    GExceptionContextScope scope(path_);
    if (position_ == -1)
        position_ = GetOSPosition();
    return position_;
}

// --- streams ------------------------------------------------------------------------------

void GReleaseSharedFile(GSharedFile* holder)
{
    if (holder && --holder->count <= 0) {
        delete holder->file;
        GFastAllocator::GetInstance()->Free(holder, sizeof(GSharedFile));
    }
}

namespace {
GSharedFile* NewHolder(const GPathName& path, bool deleteOnClose)
{
    auto* h = static_cast<GSharedFile*>(GFastAllocator::GetInstance()->Allocate(sizeof(GSharedFile)));
    h->count = 0;
    try {
        h->file = new GFile(path, deleteOnClose);
    } catch (...) {
        GFastAllocator::GetInstance()->Free(h, sizeof(GSharedFile));
        throw;
    }
    h->count = 1;
    return h;
}
}  // namespace

GFileInStream::GFileInStream(const GPathName& path) : holder_(NewHolder(path, false))
{
    try {
        GExceptionContextScope scope(holder_->file->GetPathName());
        GFile& f = *holder_->file;
        if (!f.IsOpen()) {
            f.OpenHandle(kGFileRead);
            f.SetLazyWrite(false);
            f.SetOpen(true);
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the holder is released here.
        GReleaseSharedFile(holder_);
        throw;
    }
}

GFileInStream::GFileInStream(GSharedFile* holder) : holder_(holder) { ++holder_->count; }

GFileInStream::~GFileInStream() { GReleaseSharedFile(holder_); }

GInStream* GFileInStream::Clone() const
{
    auto* s = new GFileInStream(holder_);
    s->position_ = position_;
    return s;
}

int32_t GFileInStream::Read(GBuffer& out, int32_t count)
{
    GFile& f = *holder_->file;
    GExceptionContextScope scope(f.GetPathName());
    // Streams that share the file keep their own positions. If one at 100 reads 50 bytes, the file
    // stands at 150; a clone at 0 then finds 0 != 150 and asks for a seek before it reads.
    if (position_ != f.GetCachedPosition()) {
        f.SetCachedPosition(position_);
        f.SetPositionPending(true);
    }
    int32_t r = f.Read(out, count);
    // The end of the file becomes -1, and so does a count of zero or less, since f.Read gives 0
    // for both.
    if (r == 0)
        return -1;
    position_ += r;
    return r;
}

int64_t GFileInStream::Skip(int64_t count)
{
    // With 100 bytes and position 90, Skip(20) moves by 10 and returns 10. Only position_ changes;
    // the next Read notices the difference and seeks. A negative count moves nothing.
    int64_t left = GetSize() - position_;
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    position_ += count;
    return count;
}

int64_t GFileInStream::GetSize()
{
    GFile& f = *holder_->file;
    GExceptionContextScope scope(f.GetPathName());
    if (f.GetCachedSize() == -1)
        f.SetCachedSize(f.GetOSSize());
    return f.GetCachedSize();
}

GFileOutStream::GFileOutStream(const GPathName& path, int32_t truncate) : holder_(NewHolder(path, false))
{
    try {
        path.CreateEmptyFile();
        holder_->file->Open(kGFileWrite | kGFileOpenAlways | (truncate != 0 ? kGFileCreateAlways : 0));
    } catch (...) {
        GReleaseSharedFile(holder_);
        throw;
    }
}

namespace {
GSharedFile* HolderOf(GFile* file)
{
    auto* h = static_cast<GSharedFile*>(GFastAllocator::GetInstance()->Allocate(sizeof(GSharedFile)));
    h->file = file;
    h->count = 1;
    return h;
}
}  // namespace

GFileOutStream::GFileOutStream(GFile* file) : holder_(HolderOf(file)), owns_(false)
{
    file->SetCachedPosition(0);
    file->SetPositionPending(true);
}

// Get and Owns are read in the initialisers, before Release gives the file up, so the stream takes
// over ownership exactly when the holder had it.
GFileOutStream::GFileOutStream(GHolder<GFile>& file) : holder_(HolderOf(file.Get())), owns_(file.Owns())
{
    file.Release();
    holder_->file->SetCachedPosition(0);
    holder_->file->SetPositionPending(true);
}

GFileOutStream::~GFileOutStream()
{
    // An owned file goes when its holder is released. A borrowed one stays open for its owner, so
    // it is only synced and just the holder's memory is freed.
    if (owns_) {
        GReleaseSharedFile(holder_);
        return;
    }
    try {
        holder_->file->Flush();
    } catch (...) {  // a destructor reports nothing; a caller who cares flushes first
    }
    GFastAllocator::GetInstance()->Free(holder_, sizeof(GSharedFile));
}

int32_t GFileOutStream::Write(const GBuffer& bytes)
{
    GFile& f = *holder_->file;
    if (f.GetLazyWrite()) {
        // The reopened descriptor starts at offset 0, so any other position has to be applied
        // again.
        if (f.GetCachedPosition() != 0)
            f.SetPositionPending(true);
        f.SetLazyWrite(false);
        f.Reopen(f.GetFlags());
    }
    if (f.IsPositionPending()) {
        f.ApplyPosition();
        f.SetPositionPending(false);
    }
    return f.Write(bytes);
}

// Unlike the input stream's Skip, this is not limited by the file size: a negative count goes
// back, and a write past the end leaves a gap that reads as zeros.
int64_t GFileOutStream::Skip(int64_t count)
{
    GFile& f = *holder_->file;
    f.SetCachedPosition(f.GetPosition() + count);
    f.SetPositionPending(true);
    return count;
}

// The contents stay: the next write overwrites from the start, and nothing is cut off.
void GFileOutStream::Reset()
{
    holder_->file->SetCachedPosition(0);
    holder_->file->SetPositionPending(true);
}

void GFileOutStream::Flush() { holder_->file->Flush(); }

int64_t GFileOutStream::GetLength()
{
    GFile& f = *holder_->file;
    GExceptionContextScope scope(f.GetPathName());
    if (f.GetCachedSize() == -1)
        f.SetCachedSize(f.GetOSSize());
    return f.GetCachedSize();
}

void GWriteFileAtomically(const GPathName& path, const GBuffer& bytes)
{
    GExceptionContextScope scope(path);
    // Synced to disk before the rename; a replaced file keeps its permission bits.
    if (!qxos::WriteFileAtomically(path.GetFileSystemPath(), bytes.GetData(), size_t(bytes.GetLength()), true))
        GThrowErrno(errno);
}
