#include "foundation/GFilterStreams.h"

#include "foundation/GException.h"

namespace {
// The library's byte scramble: (byte xor kXor) + kAdd, modulo 256.
constexpr unsigned char kXor = 0x5A;
constexpr unsigned char kAdd = 0x3B;
const char kHexDigits[] = "0123456789abcdef";

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

GPaddedInStream::GPaddedInStream(const GInStream& source, uint32_t blockSize, unsigned char pad)
    : source_(source.Clone()), blockSize_(blockSize ? blockSize : 1), pad_(pad)
{
    if (!source_)
        throw GSimpleException(kGErrGeneral);
    source_->Reset();
}

GPaddedInStream::GPaddedInStream(GInStream* source, uint32_t blockSize, unsigned char pad)
    : source_(source), blockSize_(blockSize ? blockSize : 1), pad_(pad)
{
    source_->Reset();
}

GInStream* GPaddedInStream::Clone() const
{
    GInStream* c = source_->Clone();
    if (!c)
        return nullptr;
    auto* p = new GPaddedInStream(c, blockSize_, pad_);
    GBuffer scratch;
    uint32_t left = delivered_;
    while (left > 0) {
        int32_t r = p->Read(scratch, int32_t(std::min<uint32_t>(left, 1 << 20)));
        if (r <= 0)
            break;
        left -= uint32_t(r);
    }
    return p;
}

int32_t GPaddedInStream::Read(GBuffer& out, int32_t count)
{
    if (count <= 0) {  // nothing asked: nothing delivered, and no end of the stream
        out.SetLength(0);
        return 0;
    }
    int32_t r = source_->Read(out, count);
    if (r > 0)
        delivered_ += uint32_t(r);
    if (r == count)
        return r;
    if (r < 0)
        out.SetLength(0);
    int32_t padded = 0;
    while (delivered_ % blockSize_ != 0 && out.GetLength() < count) {
        out.AppendByte(pad_);
        ++delivered_;
        ++padded;
    }
    if (r < 0)
        return padded > 0 ? padded : -1;
    return r + padded;
}

void GPaddedInStream::Reset()
{
    source_->Reset();
    delivered_ = 0;
}

int32_t GEncryptOutStream::Write(const GBuffer& bytes)
{
    GBuffer copy(bytes.GetData(), bytes.GetLength());
    for (int32_t i = 0; i < copy.GetLength(); ++i)
        copy.GetData()[i] = uint8_t((copy.GetData()[i] ^ kXor) + kAdd);
    return target_->Write(copy);
}

int32_t GDecryptInStream::Read(GBuffer& out, int32_t count)
{
    int32_t r = source_->Read(out, count);
    if (r > 0) {
        if (!out.IsOwned())
            out.Set(out.GetData(), out.GetLength());
        for (int32_t i = 0; i < out.GetLength(); ++i)
            out.GetData()[i] = uint8_t(uint8_t(out.GetData()[i] - kAdd) ^ kXor);
    }
    return r;
}

GInStream* GHexEncode::Clone() const
{
    GInStream* c = source_->Clone();
    if (!c)
        return nullptr;
    auto* e = new GHexEncode(c, terminator_);
    e->end_ = end_;
    return e;
}

void GHexEncode::Reset()
{
    source_->Reset();
    end_ = false;
}

int32_t GHexEncode::Read(GBuffer& out, int32_t n)
{
    out.SetLength(0);
    if (end_)
        return -1;
    if (n <= 0)
        return 0;
    // A pending digit takes one of the n places: ask only for the bytes whose digits fit,
    // so at most the last byte's low digit is left pending (never two digits).
    int32_t r = (n - (pending_ ? 1 : 0) + 1) / 2;
    GBuffer src;
    int32_t got = r > 0 ? source_->Read(src, r) : 0;
    if (got < 0)
        got = 0;
    int32_t written = 0;
    if (pending_) {
        out.AppendByte(pending_);
        pending_ = 0;
        ++written;
    }
    for (int32_t i = 0; i < got; ++i) {
        unsigned char b = src.GetData()[i];
        if (written < n) {
            out.AppendByte(uint8_t(kHexDigits[b >> 4]));
            ++written;
        } else {
            pending_ = uint8_t(kHexDigits[b >> 4]);  // cannot happen with r above; kept safe
        }
        if (written < n) {
            out.AppendByte(uint8_t(kHexDigits[b & 15]));
            ++written;
        } else {
            pending_ = uint8_t(kHexDigits[b & 15]);
        }
    }
    if (got < r) {
        end_ = true;
        if (terminator_) {
            out.AppendByte('>');
            ++written;
        }
    }
    if (written != 0)
        return written;
    return end_ ? -1 : 0;
}

GInStream* GHexDecode::Clone() const
{
    GInStream* c = source_->Clone();
    if (!c)
        return nullptr;
    auto* d = new GHexDecode(c);
    d->end_ = end_;
    return d;
}

void GHexDecode::Reset()
{
    source_->Reset();
    end_ = false;
}

int32_t GHexDecode::Read(GBuffer& out, int32_t n)
{
    out.SetLength(0);
    int high = -1;
    GBuffer chunk;
    while (!end_ && n > 0 && out.GetLength() < n) {
        int32_t want = 2 * n - 2 * out.GetLength() - (high >= 0 ? 1 : 0);
        int32_t r = source_->Read(chunk, want);
        if (r < 1) {
            end_ = true;
            break;
        }
        for (int32_t i = 0; i < chunk.GetLength(); ++i) {
            unsigned char c = chunk.GetData()[i];
            if (c == 8 || c == 9 || c == 10 || c == 11 || c == 13 || c == 32)
                continue;
            int v = HexValue(c);
            if (v >= 0) {
                if (high < 0)
                    high = v;
                else {
                    out.AppendByte(uint8_t(high * 16 + v));
                    high = -1;
                }
            } else if (c == '>') {
                if (high >= 0) {
                    out.AppendByte(uint8_t(high * 16));
                    high = -1;
                }
                end_ = true;
                break;
            } else {
                throw GSimpleException(kGErrInvalidData);
            }
        }
    }
    if (out.GetLength() != 0)
        return out.GetLength();
    return end_ ? -1 : 0;
}
