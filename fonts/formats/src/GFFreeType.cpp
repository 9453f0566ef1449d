// FreeType stream glue, FreeType errors and the library's memory manager.
#include "fontformats/GFFreeType.h"

#include "fontformats/GFLimits.h"

#include FT_MODULE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// FreeType's error texts, from its own error list.
namespace {
struct ErrorText {
    int code;
    const char* text;
};
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST                                                                                              \
    {                                                                                                                  \
        0, nullptr                                                                                                     \
    }                                                                                                                  \
    }                                                                                                                  \
    ;
const ErrorText kFreeTypeErrors[] =
#include FT_ERRORS_H
}  // namespace

const char* GFFreeTypeException::GetErrorText(int error)
{
    // The list's first entry is FreeType's 0, "no error"; its end is the entry without text.
    for (const ErrorText* e = kFreeTypeErrors; e->text; ++e)
        if (e->code == error)
            return e->text;
    return nullptr;
}

namespace {
GLocalizedString FreeTypeMessage(int error)
{
    const char* text = GFFreeTypeException::GetErrorText(error);
    GLocalizedString m(text ? kGFErrFreeTypeText : kGFErrFreeType);
    m.AddInt(error);
    if (text)
        m.AddString(GString(text));
    return m;
}
}  // namespace

GFFreeTypeException::GFFreeTypeException(int error) : GFException(FreeTypeMessage(error)), error_(error) {}

// ---------------------------------------------------------------------------
// The memory manager of the library's FreeType instance: the C heap, known to us
// so that stream records handed to FreeType come from the allocator that frees them.
namespace {
void* FtAlloc(FT_Memory, long size) { return std::malloc(size_t(size)); }
void FtFree(FT_Memory, void* block) { std::free(block); }
void* FtRealloc(FT_Memory, long, long newSize, void* block) { return std::realloc(block, size_t(newSize)); }
FT_MemoryRec_ gMemory = {nullptr, FtAlloc, FtFree, FtRealloc};
}  // namespace

FT_Memory GFGetFreeTypeMemory(FT_Library) { return &gMemory; }

std::string GFReadFaceProgramHead(FT_Face face, size_t n)
{
    std::string out;
    FT_Stream st = face ? face->stream : nullptr;
    if (!st || st->size == 0)
        return out;
    n = std::min<size_t>(n, st->size);
    out.resize(n);
    if (!st->read) {
        if (!st->base)
            return std::string();
        std::memcpy(out.data(), st->base, n);
        return out;
    }
    unsigned long got = st->read(st, 0, reinterpret_cast<unsigned char*>(out.data()), (unsigned long)(n));
    out.resize(std::min<size_t>(got, n));
    return out;
}

FT_Error GFNewFreeTypeLibrary(FT_Library* out)
{
    *out = nullptr;
    FT_Error e = FT_New_Library(&gMemory, out);
    if (e)
        return e;
    FT_Add_Default_Modules(*out);
    FT_Set_Default_Properties(*out);
    return 0;
}

void GFDoneFreeTypeLibrary(FT_Library library)
{
    if (library)
        FT_Done_Library(library);
}

namespace {
FT_Stream NewRecord(FT_Library library)
{
    FT_Memory m = GFGetFreeTypeMemory(library);
    auto* s = static_cast<FT_Stream>(m->alloc(m, long(sizeof(FT_StreamRec))));
    if (!s)
        throw GFFreeTypeException(FT_Err_Out_Of_Memory);
    std::memset(s, 0, sizeof *s);
    return s;
}

// Closes a memory stream that owns a GBuffer.
void MemoryClose(FT_Stream s)
{
    delete static_cast<GBuffer*>(s->descriptor.pointer);
    std::memset(s, 0, sizeof *s);
}

// Closes a stream over a shared memory stream's bytes.
void SharedClose(FT_Stream s)
{
    delete static_cast<GFMemoryInStream*>(s->descriptor.pointer);
    std::memset(s, 0, sizeof *s);
}

struct Reader {
    GInStream* source;
    int64_t offset;
};

unsigned long ReaderRead(FT_Stream s, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* r = static_cast<Reader*>(s->descriptor.pointer);
    try {
        if (int64_t(offset) < r->offset) {
            r->source->Reset();
            r->offset = r->source->Skip(int64_t(offset));
        } else if (int64_t(offset) > r->offset) {
            r->offset += r->source->Skip(int64_t(offset) - r->offset);
        }
        if (r->offset != int64_t(offset))
            return 0;
        if (count == 0)
            return 0;
        GBuffer b;
        int32_t n = r->source->Read(b, int32_t(count > 0x7FFFFFFFul ? 0x7FFFFFFF : count));
        if (n < 1)
            return 0;
        r->offset += n;
        std::memcpy(buffer, b.GetData(), size_t(n));
        return static_cast<unsigned long>(n);
    } catch (const GException&) {
        return 0;
    }
}

void ReaderClose(FT_Stream s)
{
    auto* r = static_cast<Reader*>(s->descriptor.pointer);
    if (r) {
        delete r->source;
        delete r;
    }
    std::memset(s, 0, sizeof *s);
}
}  // namespace

FT_Stream GFCreateFreeTypeMemoryStream(const GInStream& source, FT_Library library)
{
    auto* bytes = new GBuffer;
    try {
        GInStream* clone = source.Clone();
        try {
            // A font is at most kMaxFontBytes long: a longer stream is refused
            // ("font not readable") after counting past the cap, before any copy.
            clone->Reset();
            if (clone->Skip(GFLimits::kMaxFontBytes + 1) > GFLimits::kMaxFontBytes)
                GFException::Throw(kGFErrNotReadable);
            clone->Reset();
            try {
                clone->ReadAll(*bytes, size_t(GFLimits::kMaxFontBytes));
            } catch (const GSimpleException&) {
                // The stream grew between the two readings.
                GFException::Throw(kGFErrNotReadable);
            }
        } catch (...) {
            delete clone;
            throw;
        }
        delete clone;
        FT_Stream s = NewRecord(library);
        s->base = bytes->GetData();
        s->size = (unsigned long)(bytes->GetLength());
        s->descriptor.pointer = bytes;
        s->close = MemoryClose;
        return s;
    } catch (...) {
        delete bytes;
        throw;
    }
}

FT_Stream GFCreateFreeTypeSharedStream(const GFMemoryInStream& source, FT_Library library)
{
    FT_Stream s = NewRecord(library);
    auto* clone = new GFMemoryInStream(source);
    s->base = const_cast<unsigned char*>(clone->GetBytes());
    s->size = (unsigned long)(clone->GetSize());
    s->descriptor.pointer = clone;
    s->close = SharedClose;
    return s;
}

FT_Stream GFCreateFreeTypeStream(const GInStream& source, FT_Library library)
{
    GInStream* clone = source.Clone();
    int64_t length = 0;
    try {
        clone->Reset();
        length = clone->GetLength();
        clone->Reset();
    } catch (...) {
        delete clone;
        throw;
    }
    auto* r = new Reader{clone, 0};
    FT_Stream s;
    try {
        s = NewRecord(library);
    } catch (...) {
        delete clone;
        delete r;
        throw;
    }
    s->size = (unsigned long)(length < 0 ? 0 : length);
    s->descriptor.pointer = r;
    s->read = ReaderRead;
    s->close = ReaderClose;
    return s;
}

bool GFLoadFreeTypeStream(FT_Stream stream)
{
    if (!stream)
        return false;
    if (!stream->read)
        return stream->base != nullptr;
    if (stream->size == 0 || stream->size > (unsigned long)(GFLimits::kMaxFontBytes))
        return false;
    auto* bytes = new GBuffer;
    bytes->SetLength(int32_t(stream->size));
    unsigned long pos = stream->pos;
    if (stream->read(stream, 0, bytes->GetData(), stream->size) != stream->size) {
        delete bytes;
        return false;
    }
    if (stream->close)
        stream->close(stream);
    stream->base = bytes->GetData();
    stream->size = (unsigned long)(bytes->GetLength());
    stream->descriptor.pointer = bytes;
    stream->pos = pos;
    stream->read = nullptr;
    stream->close = MemoryClose;
    return true;
}

void GFFreeFreeTypeStream(FT_Stream stream, FT_Library library)
{
    if (!stream)
        return;
    if (stream->close)
        stream->close(stream);
    FT_Memory m = GFGetFreeTypeMemory(library);
    m->free(m, stream);
}

// ---------------------------------------------------------------------------
GFMemoryInStream::GFMemoryInStream(GBuffer* owned) : shared_(new Shared{GBuffer(), 1})
{
    if (owned) {
        shared_->bytes.Swap(*owned);
        delete owned;
    }
}

GFMemoryInStream::GFMemoryInStream(const void* bytes, int32_t n) : shared_(new Shared{GBuffer(bytes, n), 1}) {}

GFMemoryInStream::GFMemoryInStream(const GFMemoryInStream& o)
    : GBufferedInStream(), shared_(o.shared_), position_(o.position_), mark_(o.mark_)
{
    ++shared_->count;
}

GFMemoryInStream::~GFMemoryInStream()
{
    if (--shared_->count == 0)
        delete shared_;
}

int32_t GFMemoryInStream::Read(GBuffer& out, int32_t count)
{
    int32_t left = GetSize() - position_;
    if (count <= 0 || left <= 0) {
        out.SetLength(0);
        return -1;
    }
    int32_t n = count < left ? count : left;
    out.Set(GetBytes() + position_, n);
    position_ += n;
    return n;
}

int64_t GFMemoryInStream::Skip(int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t left = GetSize() - position_;
    int64_t n = count < left ? count : left;
    position_ += int32_t(n);
    return n;
}

int32_t GFMemoryInStream::ResetToMark()
{
    if (mark_ < 0)
        return -1;
    const int32_t moved = position_ - mark_;
    position_ = mark_;
    mark_ = -1;
    return moved;
}

int32_t GFMemoryInStream::Back(int32_t count)
{
    if (count < 0)
        return 0;
    int32_t n = count < position_ ? count : position_;
    position_ -= n;
    return n;
}

// ---------------------------------------------------------------------------
GFFreeTypeStreamAdapter::GFFreeTypeStreamAdapter(FT_Stream stream, GRefCount* owner) : stream_(stream), owner_(owner)
{
    if (owner_)
        owner_->AddRef();
    if (!stream_) {
        GRefCount::Release(owner_);
        GFException::Throw(kGFErrNoData);
    }
}

GFFreeTypeStreamAdapter::GFFreeTypeStreamAdapter(FT_Stream stream) : stream_(stream), owner_(nullptr)
{
    if (!stream_)
        GFException::Throw(kGFErrNoData);
    closer_ = new Closer{new int32_t(1), 1};
}

GFFreeTypeStreamAdapter::GFFreeTypeStreamAdapter(const GFFreeTypeStreamAdapter& o)
    : GInStream(), stream_(o.stream_), owner_(o.owner_), closer_(o.closer_), position_(o.position_)
{
    if (owner_)
        owner_->AddRef();
    if (closer_) {
        ++closer_->recordCount;
        ++*closer_->openCount;
    }
}

GFFreeTypeStreamAdapter::~GFFreeTypeStreamAdapter()
{
    if (closer_) {
        if (--*closer_->openCount == 0 && stream_->close)
            stream_->close(stream_);
        if (--closer_->recordCount <= 0) {
            delete closer_->openCount;
            delete closer_;
        }
    }
    GRefCount::Release(owner_);
}

GInStream* GFFreeTypeStreamAdapter::Clone() const { return new GFFreeTypeStreamAdapter(*this); }

int32_t GFFreeTypeStreamAdapter::Read(GBuffer& out, int32_t count)
{
    if (count < 0)
        count = 0;
    int32_t r = 0;
    if (stream_->read) {
        out.SetLength(count);
        unsigned long got = count ? stream_->read(stream_, position_, out.GetData(), (unsigned long)(count)) : 0;
        r = int32_t(got > (unsigned long)(count) ? count : got);
        out.SetLength(r);
        position_ += uint32_t(r);
    } else {
        if (!stream_->base) {
            out.SetLength(0);
            return count == 0 ? 0 : -1;
        }
        uint64_t end = uint64_t(position_) + uint64_t(count);
        if (end > stream_->size)
            end = stream_->size;
        r = end > position_ ? int32_t(end - position_) : 0;
        if (r > 0) {
            out.Set(stream_->base + position_, r);
            position_ += uint32_t(r);
        } else {
            out.SetLength(0);
        }
    }
    if (r != 0)
        return r;
    return count > 0 ? -1 : 0;
}

int64_t GFFreeTypeStreamAdapter::Skip(int64_t count)
{
    if (count <= 0)
        return 0;
    uint64_t target = uint64_t(position_) + uint64_t(count);
    if (target > stream_->size)
        target = stream_->size;
    int64_t moved = int64_t(target) - int64_t(position_);
    position_ = uint32_t(target);
    return moved;
}

GFFreeTypeBlockGuard::~GFFreeTypeBlockGuard()
{
    if (dismissed_ || !release_)
        return;
    try {
        release_(context_, block_);
    } catch (...) {
    }
}
