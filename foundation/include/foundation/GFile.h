// Files: an open file with a cached position and size, the file input stream
// (several streams may share one file, each with its own position) and the
// file output stream. Every failing operation raises PWin32SystemException with
// the system's error number while the file's path is the exception context.
#pragma once

#include "foundation/GHolder.h"
#include "foundation/GInStream.h"
#include "foundation/GPathName.h"

enum : int32_t {
    kGFileRead = 0x01,
    kGFileWrite = 0x02,
    kGFileOpenAlways = 0x04,
    kGFileCreateAlways = 0x08,
    kGFileShareRead = 0x10,
    kGFileShareWrite = 0x20,
    kGFileWriteThrough = 0x40
};

class GCommonFileImp {};

class PWin32FileImp : public GCommonFileImp {
public:
    int GetHandle() const { return fd_; }

protected:
    int fd_ = -1;
};

template <class Imp>
class GFileBase;

template <>
class GFileBase<PWin32FileImp> : public PWin32FileImp {
public:
    GFileBase(const GPathName& path, bool deleteOnClose);
    ~GFileBase();
    GFileBase(const GFileBase&) = delete;
    GFileBase& operator=(const GFileBase&) = delete;

    void Open(int32_t flags);
    void Reopen(int32_t flags);
    void OpenHandle(int32_t flags);
    void CloseFile();
    int32_t Read(GBuffer& out, int32_t n);
    int32_t ReadBytes(GBuffer& out, int32_t n);
    int32_t Write(const GBuffer& bytes);
    int64_t GetOSSize() const;
    int64_t GetOSPosition() const;
    void ApplyPosition();
    void SetLock(int64_t offset, int64_t length, bool lock);
    // Hands what was written to the disk (fdatasync); nothing when the file is not open.
    void Flush();

    int64_t GetPosition();
    const GPathName& GetPathName() const { return path_; }
    int64_t GetCachedPosition() const { return position_; }
    void SetCachedPosition(int64_t p) { position_ = p; }
    int64_t GetCachedSize() const { return size_; }
    void SetCachedSize(int64_t s) { size_ = s; }
    bool GetLazyWrite() const { return lazyWrite_; }
    void SetLazyWrite(bool f) { lazyWrite_ = f; }
    bool IsOpen() const { return open_; }
    void SetOpen(bool f) { open_ = f; }
    int32_t GetFlags() const { return flags_; }
    bool IsPositionPending() const { return positionPending_; }
    void SetPositionPending(bool f) { positionPending_ = f; }

private:
    GPathName path_;
    bool lazyWrite_ = false;
    int32_t flags_ = 0;
    bool deleteOnClose_;
    bool open_ = false;
    bool positionPending_ = false;
    int64_t position_ = 0;
    int64_t size_ = -1;
};

using GFile = GFileBase<PWin32FileImp>;

struct GSharedFile {
    GFile* file;
    int32_t count;
};

class GFileInStream : public GInStream {
public:
    explicit GFileInStream(const GPathName& path);
    explicit GFileInStream(GSharedFile* holder);
    ~GFileInStream() override;
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    int64_t Skip(int64_t count) override;
    void Reset() override { position_ = 0; }
    virtual int64_t GetSize();
    GSharedFile* GetSharedFile() const
    {
        ++holder_->count;
        return holder_;
    }
    int64_t GetStreamPosition() const { return position_; }
    void SetStreamPosition(int64_t p) { position_ = p; }

private:
    GSharedFile* holder_;
    int64_t position_ = 0;
};

void GReleaseSharedFile(GSharedFile* holder);

class GFileOutStream : public GOutStream {
public:
    // Creates the file when missing; truncate = 1 empties it.
    GFileOutStream(const GPathName& path, int32_t truncate);
    // Writes into a file the caller keeps (flushed, not closed, when the stream goes);
    // the position starts at 0.
    explicit GFileOutStream(GFile* file);
    // Takes the file and its ownership over from the holder (which then owns nothing).
    explicit GFileOutStream(GHolder<GFile>& file);
    ~GFileOutStream() override;
    int32_t Write(const GBuffer& bytes) override;
    int64_t Skip(int64_t count) override;
    void Reset() override;
    void Flush() override;
    // The file's length: asked from the system once, then kept (writes beyond it extend it).
    virtual int64_t GetLength();
    GFile& GetFile() { return *holder_->file; }

private:
    GSharedFile* holder_;
    bool owns_ = true;
};

// Writes a whole file through a temporary beside it, renamed over the target.
void GWriteFileAtomically(const GPathName& path, const GBuffer& bytes);
