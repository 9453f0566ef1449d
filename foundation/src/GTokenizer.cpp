#include "foundation/GTokenizer.h"

#include "foundation/GException.h"

#include <cmath>

namespace {
constexpr int32_t kChunk = 1024;
}

const GBuffer& GDefaultDelimiters()
{
    static const unsigned char kBytes[7] = {0x09, 0x08, 0x0B, 0x0D, 0x0A, 0x00, 0x20};
    static const GBuffer d(kBytes, 7);
    return d;
}

GInStreamTokenizer::GInStreamTokenizer(GInStream* stream, const KeywordTable& keywords, const GBuffer& delimiters)
    : source_(stream), delimiters_(delimiters.GetData(), delimiters.GetLength())
{
    for (int32_t i = 0; i < keywords.GetSize(); ++i)
        if (keywords.IsOccupied(i))
            keywords_.Insert(GBuffer(keywords.KeyAt(i).GetData(), keywords.KeyAt(i).GetLength()), keywords.ValueAt(i));
    Init();
}

GInStreamTokenizer::GInStreamTokenizer(const GInStream& stream, const KeywordTable& keywords, const GBuffer& delimiters)
    : GInStreamTokenizer(stream.Clone(), keywords, delimiters)
{
}

GInStreamTokenizer::GInStreamTokenizer(const GBuffer& bytes, const KeywordTable& keywords, const GBuffer& delimiters)
    : GInStreamTokenizer(new GMemoryInStream(bytes), keywords, delimiters)
{
}

GInStreamTokenizer::~GInStreamTokenizer() { delete source_; }

void GInStreamTokenizer::Init()
{
    if (!source_) {
        atEnd_ = true;
        return;
    }
    FillChunk();
}

bool GInStreamTokenizer::FillChunk()
{
    cursor_ = 0;
    if (!source_ || source_->Read(chunk_, kChunk) <= 0) {
        chunk_.SetLength(0);
        atEnd_ = true;
        return false;
    }
    return true;
}

unsigned char GInStreamTokenizer::ReadByte()
{
    // The caller checks AtChunkEnd first; past the chunk a zero byte is returned
    // and nothing is read beyond the data.
    if (cursor_ >= chunk_.GetLength())
        return 0;
    return chunk_.GetData()[cursor_++];
}

bool GInStreamTokenizer::NextByte(unsigned char& c)
{
    while (cursor_ >= chunk_.GetLength()) {
        if (atEnd_ || !FillChunk())
            return false;
    }
    c = chunk_.GetData()[cursor_++];
    return true;
}

int32_t GInStreamTokenizer::NextToken()
{
    token_ = kGTokenEnd;
    if (pending_ != kGTokenWord) {
        text_ = pendingText_;
        token_ = pending_;
        pending_ = kGTokenWord;
        consumed += text_.GetLength();
        return token_;
    }
    text_.SetLength(0);
    unsigned char c;
    while (!atEnd_ && NextByte(c)) {
        if (delimiters_.FindByte(c, 0) >= 0) {
            if (token_ == kGTokenEnd) {
                token_ = kGTokenDelimiter;
                text_.Set(&c, 1);
            } else {
                pending_ = kGTokenDelimiter;
                pendingText_.Set(&c, 1);
            }
            break;
        }
        text_.AppendByte(c);
        token_ = kGTokenWord;
    }
    if (token_ == kGTokenWord) {
        if (const int32_t* id = keywords_.Lookup(text_)) {
            token_ = *id;
        } else if (!text_.IsEmpty()) {
            const unsigned char* t = text_.GetData();
            int32_t n = text_.GetLength(), i = 1;
            unsigned char first = t[0];
            bool fractionFirst = false;
            bool number = true;
            if (first == '+' || first == '-') {
                integer_ = 0;
                sign_ = first == '-' ? -1 : 1;
            } else if (first == '.') {
                integer_ = 0;
                sign_ = 1;
                fractionFirst = true;
            } else if (first >= '0' && first <= '9') {
                integer_ = first - '0';
                sign_ = 1;
            } else {
                number = false;
            }
            if (number) {
                fraction_ = 0;
                bool inFraction = fractionFirst;
                double v = 0;
                int d = 0;
                token_ = kGTokenInteger;
                for (; i < n; ++i) {
                    unsigned char ch = t[i];
                    if (ch >= '0' && ch <= '9') {
                        if (inFraction) {
                            if (d < 300) {
                                v = v * 10 + (ch - '0');
                                ++d;
                            }
                        } else {
                            integer_ = int64_t(uint64_t(integer_) * 10 + uint64_t(ch - '0'));
                        }
                    } else if (ch == '.' && !inFraction) {
                        inFraction = true;
                    } else {
                        token_ = kGTokenWord;
                        break;
                    }
                }
                if (token_ != kGTokenWord && inFraction) {
                    fraction_ = d > 0 ? v / std::pow(10.0, d) : 0;
                    token_ = kGTokenReal;
                }
            }
        }
    }
    consumed += text_.GetLength();
    return token_;
}

void GInStreamTokenizer::ReadLiteralString(GBuffer& out)
{
    out.SetLength(0);
    int32_t depth = 1;
    unsigned char c;
    for (;;) {
        if (!NextByte(c))
            throw GSimpleException(kGErrUnexpectedEnd);
        ++consumed;
        if (c == '\\') {
            if (!NextByte(c))
                throw GSimpleException(kGErrUnexpectedEnd);
            ++consumed;
            switch (c) {
            case 'n': out.AppendByte('\n'); break;
            case 'r': out.AppendByte('\r'); break;
            case 't': out.AppendByte('\t'); break;
            case 'b': out.AppendByte('\b'); break;
            case 'f': out.AppendByte('\f'); break;
            case '\r':
            case '\n': break;  // a line continuation
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int k = 0; k < 2; ++k) {
                        if (cursor_ >= chunk_.GetLength() && (atEnd_ || !FillChunk()))
                            break;
                        unsigned char d = chunk_.GetData()[cursor_];
                        if (d < '0' || d > '7')
                            break;
                        ++cursor_;
                        ++consumed;
                        v = v * 8 + (d - '0');
                    }
                    out.AppendByte(uint8_t(v));
                } else {
                    out.AppendByte(c);
                }
            }
            continue;
        }
        if (c == '(') {
            if (++depth > kGMaxStringNesting)
                throw GSimpleException(kGErrInvalidData);
        } else if (c == ')' && --depth == 0) {
            return;
        }
        out.AppendByte(c);
    }
}

void GInStreamTokenizer::ReadHexString(GBuffer& out)
{
    out.SetLength(0);
    int high = -1;
    unsigned char c;
    for (;;) {
        if (!NextByte(c))
            throw GSimpleException(kGErrUnexpectedEnd);
        ++consumed;
        if (c == '>')
            break;
        if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32)
            continue;
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0)
            throw GSimpleException(kGErrInvalidData);
        if (high < 0)
            high = v;
        else {
            out.AppendByte(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        out.AppendByte(uint8_t(high * 16));
}

// --- code ranges ----------------------------------------------------------------------

GCodeRange::GCodeRange(const GSmallByteString& low, const GSmallByteString& high) : GCodeRange()
{
    int n = low.GetLength();
    if (high.GetLength() >= n)
        Set(low.GetData(), high.GetData(), n);
}

GCodeRange::GCodeRange(const GBuffer& low, const GBuffer& high) : GCodeRange()
{
    int n = low.GetLength();
    if (n <= 255 && high.GetLength() >= n)
        Set(low.GetData(), high.GetData(), n);
}

GCodeRange::GCodeRange(uint32_t low, uint32_t high, int n) : GCodeRange()
{
    if (n < 1 || n > 4)
        return;
    unsigned char l[4], h[4];
    for (int i = 0; i < n; ++i) {
        l[i] = uint8_t(low >> (8 * (n - 1 - i)));
        h[i] = uint8_t(high >> (8 * (n - 1 - i)));
    }
    Set(l, h, n);
}

GCodeRange& GCodeRange::operator=(const GCodeRange& o)
{
    if (this != &o) {
        unsigned char tmp[2 * 255];
        int n = o.GetLength();
        std::memcpy(tmp, o.LowBytes(), size_t(2 * n));
        Set(tmp, tmp + n, n);
    }
    return *this;
}

unsigned char* GCodeRange::Storage()
{
    if (IsInline())
        return bytes_ + 1;
    unsigned char* p;
    std::memcpy(&p, bytes_ + 4, sizeof p);
    return p;
}

const unsigned char* GCodeRange::LowBytes() const { return const_cast<GCodeRange*>(this)->Storage(); }

void GCodeRange::Free()
{
    if (!IsInline())
        GFastAllocator::GetInstance()->Free(Storage(), uint64_t(2 * GetLength()));
    bytes_[0] = 0;
}

void GCodeRange::Set(const void* low, const void* high, int n)
{
    if (n < 0 || n > 255)
        return;
    unsigned char tmp[2 * 255];
    if (n > 0) {
        std::memcpy(tmp, low, size_t(n));
        std::memcpy(tmp + n, high, size_t(n));
    }
    Free();
    bytes_[0] = uint8_t(n);
    if (n == 0)
        return;
    if (n >= 6) {
        auto* p = static_cast<unsigned char*>(GFastAllocator::GetInstance()->Allocate(uint64_t(2 * n)));
        std::memcpy(bytes_ + 4, &p, sizeof p);
    }
    std::memcpy(Storage(), tmp, size_t(2 * n));
}

void GCodeRange::SetLow(const void* bytes, int n)
{
    if (GetLength() == 0) {
        if (n <= 0 || n > 255)
            return;
        unsigned char zeros[255] = {0};
        Set(zeros, zeros, n);
    }
    std::memcpy(Storage(), bytes, size_t(std::min(n, GetLength())));
}

void GCodeRange::SetHigh(const void* bytes, int n)
{
    if (GetLength() == 0) {
        if (n <= 0 || n > 255)
            return;
        unsigned char zeros[255] = {0};
        Set(zeros, zeros, n);
    }
    std::memcpy(Storage() + GetLength(), bytes, size_t(std::min(n, GetLength())));
}

int32_t GCodeRange::Count() const
{
    int n = GetLength();
    if (n < 1 || n > 4)
        return 0;
    uint32_t lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        lo = (lo << 8) | LowBytes()[i];
        hi = (hi << 8) | HighBytes()[i];
    }
    return int32_t(hi - lo + 1);
}

bool GCodeRange::operator==(const GCodeRange& o) const
{
    return GetLength() == o.GetLength() &&
           (GetLength() == 0 || std::memcmp(LowBytes(), o.LowBytes(), size_t(2 * GetLength())) == 0);
}
