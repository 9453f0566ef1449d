#include "foundation/GBin2TextStream.h"

#include "foundation/GLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------- decorator

GBufferedInStreamDecorator::GBufferedInStreamDecorator(GInStream& source, int32_t chunkSize)
    : chunkSize_(chunkSize > 0 ? chunkSize : 1024), source_(&source), ownsSource_(false)
{
}

GBufferedInStreamDecorator::GBufferedInStreamDecorator(GInStream* source, int32_t chunkSize)
    : chunkSize_(chunkSize > 0 ? chunkSize : 1024), source_(source), ownsSource_(true)
{
}

GBufferedInStreamDecorator::~GBufferedInStreamDecorator()
{
    if (ownsSource_)
        delete source_;
}

GInStream* GBufferedInStreamDecorator::Clone() const
{
    auto* c = new GBufferedInStreamDecorator(source_->Clone(), chunkSize_);
    c->currentChunk_ = currentChunk_;
    c->previousChunk_ = previousChunk_;
    c->spareChunk_ = spareChunk_;
    c->inPrevious_ = inPrevious_;
    c->position_ = position_;
    c->sinceMark_ = sinceMark_;
    return c;
}

// The next chunk: the one we stepped back from, else fresh bytes from the source.
bool GBufferedInStreamDecorator::Refill()
{
    if (inPrevious_) {
        currentChunk_.Swap(previousChunk_);
        inPrevious_ = false;
        position_ = 0;
        return true;
    }
    if (source_->Read(spareChunk_, chunkSize_) <= 0) {
        spareChunk_.SetLength(0);
        return false;
    }
    // Rotate: current -> previous, new data -> current, old previous -> spare.
    previousChunk_.Swap(currentChunk_);
    currentChunk_.Swap(spareChunk_);
    spareChunk_.SetLength(0);
    position_ = 0;
    return true;
}

int32_t GBufferedInStreamDecorator::Read(GBuffer& out, int32_t count)
{
    out.SetLength(0);
    if (count <= 0)
        return -1;
    int32_t delivered = 0;
    while (delivered < count) {
        int32_t avail = currentChunk_.GetLength() - position_;
        if (avail <= 0) {
            if (!Refill())
                break;
            continue;
        }
        int32_t take = std::min(avail, count - delivered);
        out.Append(currentChunk_.GetData() + position_, take);
        position_ += take;
        delivered += take;
    }
    if (delivered == 0)
        return -1;
    if (sinceMark_ >= 0)
        sinceMark_ += delivered;
    return delivered;
}

void GByteStopSet::Build(const GBuffer& bytes)
{
    std::fill(table, table + 256, false);
    count = 0;
    for (int32_t i = 0; i < bytes.GetLength(); ++i) {
        unsigned char b = bytes.GetData()[i];
        if (!table[b]) {
            table[b] = true;
            if (count < 2)
                stops[count] = b;
            ++count;
        }
    }
}

namespace {
// The first index in [from, end) whose byte is in the set; end when none. Sets
// of one or two bytes (line ends) are searched with memchr.
int32_t FindStop(const unsigned char* d, int32_t from, int32_t end, const GByteStopSet& set, bool& high)
{
    if (set.count == 0) {
        high = true;
        return end;
    }
    if (set.count == 1) {
        high = true;
        const void* p = std::memchr(d + from, set.stops[0], size_t(end - from));
        return p ? int32_t(static_cast<const unsigned char*>(p) - d) : end;
    }
    if (set.count == 2) {
        int32_t i = from;
#if defined(__SSE2__)
        // Sixteen bytes at a time: compare with both stop values, find the first hit.
        const __m128i a16 = _mm_set1_epi8(char(set.stops[0])), b16 = _mm_set1_epi8(char(set.stops[1]));
        // The same pass notes bytes of 0x80 and above before the stop.
        for (; i + 16 <= end; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a16), _mm_cmpeq_epi8(v, b16))));
            unsigned highs = unsigned(_mm_movemask_epi8(v));
            if (mask) {
                unsigned at = unsigned(__builtin_ctz(mask));
                high = high || (highs & ((1u << at) - 1u)) != 0;
                return i + int32_t(at);
            }
            high = high || highs != 0;
        }
#endif
        // Eight bytes at a time: a word holds a stop byte when one of its bytes
        // XOR the stop value is zero.
        const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        const uint64_t a = ones * set.stops[0], b = ones * set.stops[1];
        for (; i + 8 <= end; i += 8) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            uint64_t x = w ^ a, y = w ^ b;
            if (((x - ones) & ~x & highs) | ((y - ones) & ~y & highs))
                break;
        }
        while (i < end && d[i] != set.stops[0] && d[i] != set.stops[1])
            ++i;
        high = true;  // not looked at: the caller checks the bytes
        return i;
    }
    int32_t i = from;
    while (i < end && !set.table[d[i]])
        ++i;
    high = true;
    return i;
}
}  // namespace

int32_t GBufferedInStreamDecorator::ReadUntilByte(const GByteStopSet& stopSet, GBuffer& out, bool& found)
{
    bool high = false;
    return ReadUntilByte(stopSet, out, found, high);
}

int32_t GBufferedInStreamDecorator::ReadUntilByte(const GByteStopSet& stopSet, GBuffer& out, bool& found, bool& high)
{
    found = false;
    high = false;
    int32_t appended = 0;
    for (;;) {
        int32_t end = currentChunk_.GetLength();
        if (position_ >= end) {
            if (!Refill())
                break;
            continue;
        }
        const unsigned char* d = currentChunk_.GetData();
        int32_t i = FindStop(d, position_, end, stopSet, high);
        int32_t n = i - position_;
        if (n > 0) {
            out.Append(d + position_, n);
            appended += n;
            position_ = i;
        }
        if (i < end) {
            found = true;
            break;
        }
    }
    if (sinceMark_ >= 0)
        sinceMark_ += appended;
    return appended;
}

int GBufferedInStreamDecorator::ReadByte()
{
    while (position_ >= currentChunk_.GetLength())
        if (!Refill())
            return -1;
    if (sinceMark_ >= 0)
        ++sinceMark_;
    return currentChunk_.GetData()[position_++];
}

void GBufferedInStreamDecorator::Reset()
{
    source_->Reset();
    currentChunk_.SetLength(0);
    previousChunk_.SetLength(0);
    spareChunk_.SetLength(0);
    inPrevious_ = false;
    position_ = 0;
    sinceMark_ = -1;
}

int32_t GBufferedInStreamDecorator::Back(int32_t count)
{
    if (count <= 0)
        return 0;
    int32_t moved = std::min(count, position_);
    position_ -= moved;
    int32_t rest = count - moved;
    if (rest > 0 && !inPrevious_ && previousChunk_.GetLength() > 0) {
        currentChunk_.Swap(previousChunk_);
        inPrevious_ = true;
        position_ = currentChunk_.GetLength();
        int32_t more = std::min(rest, position_);
        position_ -= more;
        moved += more;
    }
    if (sinceMark_ >= 0) {
        sinceMark_ -= moved;
        if (sinceMark_ < 0)
            sinceMark_ = -1;  // moved back past the mark: it is lost
    }
    return moved;
}

int32_t GBufferedInStreamDecorator::ResetToMark()
{
    if (sinceMark_ < 0)
        return -1;
    int32_t moved = sinceMark_ > 0 ? Back(sinceMark_) : 0;
    sinceMark_ = -1;
    return moved;
}

// ---------------------------------------------------------------- text reader

GBin2TextStream::GBin2TextStream(GBufferedInStreamDecorator& source, GEncoding* encoding)
    : source_(&source), ownsSource_(false)
{
    InitEncoding(encoding);
}

GBin2TextStream::GBin2TextStream(GBufferedInStreamDecorator* source, GEncoding* encoding)
    : source_(source), ownsSource_(true)
{
    InitEncoding(encoding);
}

GBin2TextStream::~GBin2TextStream()
{
    if (ownsSource_)
        delete source_;
}

namespace {
bool DecodesCleanly(GEncoding* e, const GBuffer& bytes)
{
    if (!e || bytes.IsEmpty())
        return true;
    GUnicodeEncoding* u = GUnicodeEncoding::GetInstance();
    if (!u)
        return true;
    GBuffer units;
    return (e->ConvertToUnicode(bytes, u, units) & kGConvertFailed) == 0;
}

GBuffer Encoded(const char* ascii, GEncoding* e)
{
    GString s(ascii);
    return e ? s.ConvertTo(e) : GBuffer(ascii);
}
}  // namespace

void GBin2TextStream::InitEncoding(GEncoding* encoding)
{
    GBuffer head;
    swapBytes_ = false;
    if (encoding) {
        encoding_ = encoding;
        unitWidth_ = Encoded("A", encoding).GetLength() == 2 ? 2 : 1;
        wide_ = unitWidth_ == 2;
        if (wide_) {
            int32_t n = source_->Read(head, 2);
            const unsigned char* d = head.GetData();
            if (n == 2 && d[0] == 0xFF && d[1] == 0xFE) {
                swapBytes_ = false;
            } else if (n == 2 && d[0] == 0xFE && d[1] == 0xFF) {
                swapBytes_ = true;  // big-endian text on this little-endian host
            } else if (n > 0) {
                source_->Back(n);
            }
        }
    } else {
        int32_t n = source_->Read(head, 2);
        const unsigned char* d = head.GetData();
        if (n == 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) {
            encoding_ = GUnicodeEncoding::GetInstance();
            unitWidth_ = 2;
            wide_ = true;
            swapBytes_ = d[0] == 0xFE;
        } else {
            encoding_ = GGetPlatformEncoding();
            unitWidth_ = 1;
            wide_ = false;
            if (n > 0)
                source_->Back(n);
        }
    }
    GEncoding* target = wide_ ? static_cast<GEncoding*>(GUnicodeEncoding::GetInstance()) : encoding_;
    whitespace_ = Encoded(" \t\n\r", target);
    blanks_ = Encoded(" \t", target);
    lineEnds_ = Encoded("\n\r", target);
    quote_ = Encoded("\"", target);
    cr_ = Encoded("\r", target);
    lf_ = Encoded("\n", target);
    // Narrow readers search the delimiters bytewise; wide ones unit by unit.
    whitespaceSet_.Build(wide_ ? GBuffer() : whitespace_);
    lineEndSet_.Build(wide_ ? GBuffer() : lineEnds_);

    // Plain ASCII needs no decoding check when every such byte stands for itself
    // (true of UTF-8, the Windows and Mac code pages; false of stateful forms).
    asciiSafe_ = false;
    if (!wide_ && encoding_ && GUnicodeEncoding::GetInstance()) {
        asciiSafe_ = true;
        for (int b = 1; b < 0x80 && asciiSafe_; ++b) {
            unsigned char c = static_cast<unsigned char>(b);
            GBuffer units;
            int32_t r = encoding_->ConvertToUnicode(GBuffer(&c, 1), GUnicodeEncoding::GetInstance(), units);
            asciiSafe_ =
                (r & (kGConvertFailed | kGConvertReplaced)) == 0 && units.GetLength() == 2 && units.GetUnit(0) == b;
        }
    }
}

void GBin2TextStream::SetEncoding(GEncoding* encoding)
{
    if (encoding != encoding_)
        InitEncoding(encoding);
}

uint32_t GBin2TextStream::UnitAt(const GBuffer& b, int32_t i) const { return wide_ ? b.GetUnit(i) : b.GetData()[i]; }

uint32_t GBin2TextStream::FirstUnit(const GBuffer& b, int32_t width)
{
    if (b.GetLength() < width)
        return 0xFFFFFFFFu;
    return width == 2 ? b.GetUnit(0) : b.GetData()[0];
}

bool GBin2TextStream::InSet(const GBuffer& set, uint32_t unit) const
{
    int32_t n = set.GetLength() / unitWidth_;
    for (int32_t i = 0; i < n; ++i)
        if (UnitAt(set, i) == unit)
            return true;
    return false;
}

// Reads up to units character units; in wide mode an odd trailing byte is
// dropped and big-endian units are swapped into machine order.
//
// A read never asks for more than one chunk of the decorator: it then spans at
// most two chunks, so whatever part of it the caller pushes back can always be
// pushed back (the decorator keeps only the chunk before the current one).
int32_t GBin2TextStream::ReadUnits(GBuffer& out, int32_t units)
{
    int32_t limit = std::max(unitWidth_, source_->GetChunkSize() / unitWidth_ * unitWidth_);
    int32_t n = source_->Read(out, std::min(units * unitWidth_, limit));
    if (n <= 0)
        return -1;
    if (wide_) {
        if (n & 1) {
            --n;
            out.SetLength(n);
        }
        if (swapBytes_)
            out.SwapUnits();
    }
    return n / unitWidth_;
}

namespace {
bool AllAscii(const GBuffer& bytes)
{
    const unsigned char* d = bytes.GetData();
    int32_t n = bytes.GetLength();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, d + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < n; ++i)
        if (d[i] >= 0x80)
            return false;
    return true;
}
}  // namespace

// The collected bytes become the output when the encoding accepts them; else
// the output is empty.
void GBin2TextStream::Deliver(const GBuffer& bytes, GString& out)
{
    bool clean = (asciiSafe_ && AllAscii(bytes)) || DecodesCleanly(encoding_, bytes);
    if (clean)
        out.Assign(bytes, encoding_);
    else
        out.Assign(GBuffer(), encoding_);
}

// Reads up to the delimiters straight into out (narrow text; wide text goes
// through Deliver).
bool GBin2TextStream::ReadUntilInto(const GBuffer& delimiters, GString& out)
{
    if (wide_) {
        bool ok = ReadUntil(delimiters, quoted_);
        Deliver(quoted_, out);
        return ok;
    }
    GBuffer& bytes = out;
    bool high = true;
    bool ok = ReadUntil(delimiters, bytes, high);
    if (!((asciiSafe_ && (!high || AllAscii(bytes))) || DecodesCleanly(encoding_, bytes)))
        bytes.SetLength(0);
    if (out.GetEncoding() != encoding_)
        out.SetEncoding(encoding_);
    if (encoding_)
        encoding_->Normalize(out);
    return ok;
}

bool GBin2TextStream::ReadUntil(const GBuffer& delimiters, GBuffer& collected)
{
    bool high = true;
    return ReadUntil(delimiters, collected, high);
}

bool GBin2TextStream::ReadUntil(const GBuffer& delimiters, GBuffer& collected, bool& high)
{
    high = true;
    collected.SetLength(0);
    if (!wide_) {
        const GByteStopSet* set = &otherSet_;
        if (&delimiters == &whitespace_) {
            set = &whitespaceSet_;
        } else if (&delimiters == &lineEnds_) {
            set = &lineEndSet_;
        } else {
            otherSet_.Build(delimiters);
        }
        bool found = false;
        // True whenever the text goes on, also when a delimiter comes at once (an empty
        // item); false only at the end of the text.
        int32_t n = source_->ReadUntilByte(*set, collected, found, high);
        return n > 0 || found;
    }
    bool any = false;
    for (;;) {
        int32_t units = ReadUnits(chunk_, 256);
        if (units <= 0)
            break;
        int32_t stop = -1;
        for (int32_t i = 0; i < units; ++i) {
            if (InSet(delimiters, chunk_.GetUnit(i))) {
                stop = i;
                break;
            }
        }
        if (stop >= 0) {
            source_->Back(chunk_.GetLength() - stop * 2);
            chunk_.SetLength(stop * 2);
        }
        collected.Append(chunk_);
        any = true;
        if (stop >= 0)
            break;
    }
    return any;
}

int32_t GBin2TextStream::SkipSet(const GBuffer& set, int32_t chunkBytes)
{
    int32_t skipped = 0;
    for (;;) {
        int32_t units = ReadUnits(chunk_, chunkBytes / unitWidth_);
        if (units <= 0)
            break;
        int32_t i = 0;
        while (i < units && InSet(set, UnitAt(chunk_, i)))
            ++i;
        skipped += i;
        if (i < units) {
            source_->Back(chunk_.GetLength() - i * unitWidth_);
            break;
        }
    }
    return skipped;
}

void GBin2TextStream::SkipBlanks(bool alsoLineEnds) { SkipSet(alsoLineEnds ? whitespace_ : blanks_, wide_ ? 40 : 20); }

int32_t GBin2TextStream::SkipCharsIn(const GString& set)
{
    GBuffer s = set.ConvertTo(wide_ ? static_cast<GEncoding*>(GUnicodeEncoding::GetInstance()) : encoding_);
    return SkipSet(s, wide_ ? 40 : 20);
}

bool GBin2TextStream::ReadWord(GString& out)
{
    SkipBlanks(true);
    return ReadUntilInto(whitespace_, out);
}

bool GBin2TextStream::ReadLine(GString& out)
{
    bool ok = ReadUntilInto(lineEnds_, out);
    // Consume the terminator: LF, CR or CR LF.
    if (!wide_) {
        const int cr = cr_.IsEmpty() ? -2 : cr_.GetData()[0];
        const int lf = lf_.IsEmpty() ? -2 : lf_.GetData()[0];
        int c = source_->ReadByte();
        if (c >= 0) {
            ok = true;
            if (c == cr) {
                c = source_->ReadByte();
                if (c >= 0 && c != lf)
                    source_->Back(1);
            }
        }
        return ok;
    }
    GBuffer& unit = chunk_;
    if (ReadUnits(unit, 1) == 1) {
        ok = true;
        if (FirstUnit(unit, unitWidth_) == FirstUnit(cr_, unitWidth_)) {
            if (ReadUnits(unit, 1) == 1 && FirstUnit(unit, unitWidth_) != FirstUnit(lf_, unitWidth_))
                source_->Back(unit.GetLength());
        }
    }
    return ok;
}

bool GBin2TextStream::ReadUntilAny(const GString& delimiters, GString& out)
{
    GBuffer set = delimiters.ConvertTo(wide_ ? static_cast<GEncoding*>(GUnicodeEncoding::GetInstance()) : encoding_);
    return ReadUntilInto(set, out);
}

int32_t GBin2TextStream::ReadChars(int32_t count, GString& out)
{
    if (count <= 0)
        return -1;
    // One read of count units, across chunks: nothing of it is pushed back, so it needs no
    // cap at one chunk (the other reads keep theirs).
    if (count > INT32_MAX / unitWidth_)
        count = INT32_MAX / unitWidth_;
    GBuffer bytes;
    int32_t n = source_->Read(bytes, count * unitWidth_);
    if (n <= 0)
        return -1;
    if (wide_) {
        if (n & 1) {
            --n;
            bytes.SetLength(n);
        }
        if (swapBytes_)
            bytes.SwapUnits();
    }
    out.Assign(bytes, encoding_);
    return n / unitWidth_;
}

bool GBin2TextStream::ReadQuoted(GString& out)
{
    out.Assign(GBuffer(), encoding_);
    GBuffer unit;
    if (ReadUnits(unit, 1) != 1)
        return false;
    const uint32_t quote = FirstUnit(quote_, unitWidth_);
    if (FirstUnit(unit, unitWidth_) != quote) {
        source_->Back(unit.GetLength());
        return false;
    }
    GEncoding* target = wide_ ? static_cast<GEncoding*>(GUnicodeEncoding::GetInstance()) : encoding_;
    const uint32_t backslash = FirstUnit(Encoded("\\", target), unitWidth_);
    const uint32_t apostrophe = FirstUnit(Encoded("'", target), unitWidth_);
    const uint32_t letterN = FirstUnit(Encoded("n", target), unitWidth_);
    const uint32_t letterT = FirstUnit(Encoded("t", target), unitWidth_);
    const uint32_t cr = FirstUnit(cr_, unitWidth_);
    const uint32_t lf = FirstUnit(lf_, unitWidth_);
    const uint32_t tab = FirstUnit(Encoded("\t", target), unitWidth_);

    auto put = [&](uint32_t u) {
        if (wide_)
            quoted_.AppendUnit(uint16_t(u));
        else
            quoted_.AppendByte(static_cast<unsigned char>(u));
    };
    quoted_.SetLength(0);
    bool escape = false;
    bool closed = false;
    for (;;) {
        int32_t units = ReadUnits(chunk_, 256);
        if (units <= 0)
            break;
        int32_t i = 0;
        for (; i < units; ++i) {
            uint32_t u = UnitAt(chunk_, i);
            if (escape) {
                escape = false;
                if (u == quote || u == apostrophe || u == backslash) {
                    put(u);
                } else if (u == letterN) {
                    if (GLineEndCR())
                        put(cr);
                    if (GLineEndLF())
                        put(lf);
                } else if (u == letterT) {
                    put(tab);
                } else {
                    put(backslash);
                    put(u);
                }
            } else if (u == backslash) {
                escape = true;
            } else if (u == quote) {
                closed = true;
                break;
            } else {
                put(u);
            }
        }
        if (closed) {
            int32_t rest = chunk_.GetLength() - (i + 1) * unitWidth_;
            if (rest > 0)
                source_->Back(rest);
            break;
        }
    }
    if (escape)
        put(backslash);  // the text ended right after a backslash: keep it
    out.Assign(quoted_, encoding_);
    return closed;
}

bool GBin2TextStream::AtQuote()
{
    GBuffer unit;
    if (ReadUnits(unit, 1) != 1)
        return false;
    source_->Back(unit.GetLength());
    return FirstUnit(unit, unitWidth_) == FirstUnit(quote_, unitWidth_);
}
