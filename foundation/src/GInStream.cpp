#include "foundation/GInStream.h"

#include "foundation/GException.h"

#include <algorithm>

namespace {
constexpr int32_t kChunk = 102400;
constexpr int64_t kSkipChunk = 1048576;
}  // namespace

int64_t GInStream::Skip(int64_t count)
{
    if (count <= 0)
        return 0;
    GBuffer scratch;
    int64_t total = 0;
    while (total < count) {
        int32_t r = Read(scratch, int32_t(std::min(count - total, kSkipChunk)));
        if (r <= 0)
            break;
        total += r;
    }
    return total;
}

int64_t GInStream::GetLength()
{
    int64_t total = 0;
    for (;;) {
        int64_t s = Skip(kChunk);
        total += std::max<int64_t>(s, 0);
        if (s < kChunk)
            break;
    }
    Reset();
    return total;
}

size_t GInStream::ReadAll(GBuffer& out, size_t cap)
{
    // A buffer holds at most INT32_MAX bytes (its length is 32 bits): that is the
    // cap of every reading, whatever the caller asks.
    const size_t room = size_t(INT32_MAX) - size_t(out.GetLength()) - 2;
    if (cap > room)
        cap = room;
    Reset();
    const int32_t before = out.GetLength();
    GBuffer chunk;
    size_t total = 0;
    for (;;) {
        int32_t want = int32_t(std::min<size_t>(kChunk, cap - total + 1));
        int32_t r = Read(chunk, want);
        if (r > 0) {
            if (size_t(r) > cap - total) {
                Reset();
                out.SetLength(before);
                throw GSimpleException(kGErrInvalidData);
            }
            out.Append(chunk);
            total += size_t(r);
        }
        if (r < want)
            break;
    }
    Reset();
    return total;
}

void GInStream::ReadHead(GBuffer& head, int32_t n)
{
    if (head.GetLength() >= n)
        return;
    GBuffer scratch;
    scratch.Reserve(n - head.GetLength());
    Reset();
    Skip(head.GetLength());
    if (Read(scratch, n - head.GetLength()) >= 0)
        head.Append(scratch);
}

void GReadMoreHead(GInStream& s, GBuffer& head, int32_t n)
{
    if (n <= 0)
        return;
    GBuffer scratch;
    s.Reset();
    s.Skip(head.GetLength());
    if (s.Read(scratch, n) >= 0)
        head.Append(scratch);
}

void GInStream::ReadMoreHead(GBuffer& head, int32_t n) { GReadMoreHead(*this, head, n); }

void GInStream::ReadExactly(GBuffer& out, int32_t count)
{
    out.SetLength(0);
    GBuffer chunk;
    while (out.GetLength() < count) {
        int32_t r = Read(chunk, count - out.GetLength());
        if (r <= 0)
            throw GSimpleException(kGErrUnexpectedEnd);
        out.Append(chunk);
    }
}

bool GInStream::ContentEquals(GInStream& other)
{
    GBuffer a, b;
    for (;;) {
        int32_t ra = Read(a, kChunk);
        if (ra <= 0)
            return other.Read(b, kChunk) <= 0;
        GProgressPhase phase(0);  // every chunk is a cancellation point
        int32_t rb = other.Read(b, kChunk);
        if (!(ra == rb && a == b))
            return false;
    }
}

int64_t GCopyStream(GInStream& in, GOutStream& out)
{
    GBuffer chunk;
    int64_t total = 0;
    for (;;) {
        GProgressPhase phase(0);  // every chunk is a cancellation point
        int32_t r = in.Read(chunk, kChunk);
        if (r <= 0)
            break;
        total += out.Write(chunk);
    }
    return total;
}

// --- memory stream -------------------------------------------------------------------

GInStream* GMemoryInStream::Clone() const
{
    auto* s = new GMemoryInStream(new GBuffer(source_->GetData(), source_->GetLength()));
    s->position_ = position_;
    s->mark_ = mark_;
    return s;
}

int32_t GMemoryInStream::Read(GBuffer& out, int32_t count)
{
    int32_t size = source_->GetLength();
    if (count > size - position_)
        count = size - position_;
    if (count <= 0) {
        out.SetLength(0);
        return -1;
    }
    out.Set(source_->GetData() + position_, count);
    position_ += count;
    return count;
}

int64_t GMemoryInStream::Skip(int64_t count)
{
    int64_t left = source_->GetLength() - position_;
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    position_ += int32_t(count);
    return count;
}

int32_t GMemoryInStream::Back(int32_t count)
{
    if (count > position_) {
        int32_t moved = position_;
        position_ = 0;
        return moved;
    }
    position_ -= count;
    return count;
}

int32_t GMemoryInStream::ResetToMark()
{
    if (mark_ == -1)
        return -1;
    int32_t d = position_ - mark_;
    position_ = mark_;
    mark_ = -1;
    return d;
}

// --- partial stream ------------------------------------------------------------------

GPartialInStream::GPartialInStream(const GInStream& source, int64_t start, int64_t length)
    : source_(source.Clone()), start_(start), position_(start), length_(length)
{
    if (!source_)
        throw GSimpleException(kGErrGeneral);
    source_->Reset();
    source_->Skip(start_);
}

GPartialInStream::GPartialInStream(GInStream* source, int64_t start, int64_t length)
    : source_(source), start_(start), position_(start), length_(length)
{
    source_->Reset();
    source_->Skip(start_);
}

GInStream* GPartialInStream::Clone() const
{
    GInStream* c = source_->Clone();
    if (!c)
        return nullptr;
    auto* p = new GPartialInStream(c, start_, length_);
    p->Skip(position_ - start_);
    return p;
}

int32_t GPartialInStream::Read(GBuffer& out, int32_t count)
{
    if (length_ != -1) {
        int64_t left = start_ + length_ - position_;
        if (count > left)
            count = int32_t(std::max<int64_t>(left, 0));
    }
    if (count <= 0) {
        out.SetLength(0);
        return -1;
    }
    int32_t r = source_->Read(out, count);
    if (r > 0)
        position_ += r;
    return r;
}

int64_t GPartialInStream::Skip(int64_t count)
{
    if (length_ != -1 && start_ + length_ - position_ < count)
        count = start_ + length_ - position_;
    if (count <= 0)
        return 0;
    int64_t s = source_->Skip(count);
    position_ += s;
    return s;
}

void GPartialInStream::Reset()
{
    source_->Reset();
    source_->Skip(start_);
    position_ = start_;
}

// --- connector -------------------------------------------------------------------------

GInStreamConnector::GInStreamConnector(const GDynamicArray<GInStream*>& parts, bool ownsParts)
    : parts_(parts), owns_(ownsParts)
{
}

GInStreamConnector::~GInStreamConnector()
{
    if (owns_)
        for (GInStream* p : parts_)
            delete p;
}

GInStream* GInStreamConnector::Clone() const
{
    GDynamicArray<GInStream*> clones;
    for (GInStream* p : parts_) {
        GInStream* c = p->Clone();
        if (!c) {
            for (GInStream* q : clones)
                delete q;
            return nullptr;
        }
        clones.Append(c);
    }
    auto* s = new GInStreamConnector(clones, true);
    s->current_ = current_;
    return s;
}

int32_t GInStreamConnector::Read(GBuffer& out, int32_t count)
{
    out.SetLength(0);
    if (current_ >= parts_.GetCount() || count <= 0)
        return -1;
    int32_t total = 0;
    GBuffer chunk;
    while (total < count) {
        int32_t r = parts_[current_]->Read(chunk, count - total);
        if (r > 0) {
            out.Append(chunk);
            total += r;
        }
        if (total != count) {
            if (current_ + 1 < parts_.GetCount())
                ++current_;
            else
                break;
        }
    }
    return total == 0 ? -1 : total;
}

void GInStreamConnector::Reset()
{
    for (GInStream* p : parts_)
        p->Reset();
    current_ = 0;
}
