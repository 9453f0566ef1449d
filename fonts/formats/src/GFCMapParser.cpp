// The CMap parser.
#include "fontformats/GFCMapParser.h"

#include "fontformats/GFLimits.h"

#include "foundation/GFile.h"

#include <cstring>
#include <unordered_map>

namespace {
// The numbers are what NextToken returns and Parse switches on, so they have to agree with the
// token kind constants. Header names carry their slash because the token text does.
const std::unordered_map<std::string, int32_t>& Keywords()
{
    static const std::unordered_map<std::string, int32_t> k = {
        {"begincmap", 1},
        {"endcmap", 2},
        {"/Registry", 3},
        {"/Ordering", 4},
        {"/Supplement", 5},
        {"/CMapName", 6},
        {"/CMapVersion", 7},
        {"/CMapType", 8},
        {"/WMode", 9},
        {"begincodespacerange", 13},
        {"endcodespacerange", 14},
        {"beginnotdefrange", 15},
        {"endnotdefrange", 16},
        {"begincidrange", 17},
        {"endcidrange", 18},
        {"beginnotdefchar", 19},
        {"endnotdefchar", 20},
        {"begincidchar", 21},
        {"endcidchar", 22},
        {"beginbfrange", 23},
        {"endbfrange", 24},
        {"beginbfchar", 25},
        {"endbfchar", 26},
        {"usecmap", 29},
    };
    return k;
}

int HexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}  // namespace

GFCMapParser::GFCMapParser() { Keywords(); }

// Replaces the buffer, so it may be called only once all of it has been read. The byte limit is
// tested before the read, and the last chunk may run past it.
bool GFCMapParser::FillBuffer()
{
    if (!stream_ || consumed_ >= GFLimits::kMaxCMapBytes)
        return false;
    GBuffer chunk;
    int32_t n = stream_->Read(chunk, 1024);
    if (n <= 0)
        return false;
    consumed_ += n;
    buffer_ = chunk;
    pos_ = 0;
    return true;
}

void GFCMapParser::PushBackChar(unsigned char c)
{
    if (pos_ > 0)
        --pos_;
    else
        buffer_.Replace(0, 0, &c, 1);
}

void GFCMapParser::Reset()
{
    stream_.reset();
    pos_ = 0;
    buffer_.SetLength(0);
    number_ = 0;
    token_.SetLength(0);
    consumed_ = 0;
}

// Returns the kind of the next token and leaves its value in token_ or number_. Keywords and array
// marks change neither, and Parse depends on that: after "12 begincidrange" number_ still holds
// 12, and after "/Name usecmap" token_ still holds the name.
int32_t GFCMapParser::NextToken()
{
    scratch_.SetLength(0);
    bool skipping = true, inString = false, inHex = false, inName = false;
    for (;;) {
        if (AtBufferEnd() && !FillBuffer())
            break;
        unsigned char c = buffer_.GetData()[pos_++];
        if (c == 0) {
            if (pos_ < buffer_.GetLength())
                break;
            continue;  // the next chunk, or the end
        }
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (skipping)
                continue;
            break;
        }
        if (c == '(') {
            if (inName) {
                PushBackChar(c);
                break;
            }
            inString = true;
            skipping = false;
            scratch_.AppendByte(c);
            continue;
        }
        if (c == ')') {
            scratch_.AppendByte(c);
            skipping = false;
            if (inString)
                break;
            continue;
        }
        if (c == '/') {
            // A slash closes an open name or hex token and starts the next, so "/CMapName/X" gives
            // two tokens. In "<< /Registry" the "<<" ends here as an empty hex token, and
            // /Registry is then found as a keyword.
            if (inName || inHex) {
                PushBackChar(c);
                break;
            }
            if (scratch_.IsEmpty())
                inName = true;
            scratch_.AppendByte(c);
            skipping = false;
            continue;
        }
        if (c == '<') {
            if (inName) {
                PushBackChar(c);
                break;
            }
            scratch_.AppendByte(c);
            inHex = true;
            // Stays on until the closing mark, so blanks within a hex string are dropped and <00
            // 41> is one token.
            skipping = true;
            continue;
        }
        if (c == '>') {
            scratch_.AppendByte(c);
            skipping = false;
            if (inHex)
                break;
            continue;
        }
        if (c == '[') {
            if (inName) {
                PushBackChar(c);
                break;
            }
            return kOpenArray;
        }
        if (c == ']')
            return kCloseArray;
        scratch_.AppendByte(c);
        if (!inHex)
            skipping = false;
        // A token has no business being longer than a CMap line.
        if (scratch_.GetLength() > 65536)
            break;
    }
    std::string text(reinterpret_cast<const char*>(scratch_.GetData()), size_t(scratch_.GetLength()));
    auto k = Keywords().find(text);
    if (k != Keywords().end())
        return k->second;
    if (text.empty())
        return kNone;
    token_.SetLength(0);
    char first = text[0];
    if (first == '(') {
        size_t end = text.find(')', 1);
        std::string s = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        token_.Set(s.data(), int32_t(s.size()));
        return kWord;
    }
    // Reading stops at the first character that is no digit, so 1.000 gives 1. Holding v at
    // 2147483647 in each step keeps the 64-bit product from overflowing on a long run of digits.
    if (first >= '0' && first <= '9') {
        int64_t v = 0;
        for (char d : text) {
            if (d < '0' || d > '9')
                break;
            v = v * 10 + (d - '0');
            if (v > 2147483647)
                v = 2147483647;
        }
        number_ = int32_t(v);
        return kNumber;
    }
    if (first == '<') {
        int pending = -1;
        for (size_t i = 1; i < text.size(); ++i) {
            int v = HexDigitValue(static_cast<unsigned char>(text[i]));
            if (v < 0)
                break;
            if (pending < 0) {
                pending = v;
            } else {
                token_.AppendByte(uint8_t((pending << 4) | v));
                pending = -1;
            }
        }
        // A lone last digit counts as the high half of a byte: <414> gives 41 40.
        if (pending >= 0)
            token_.AppendByte(uint8_t(pending << 4));
        return kHex;
    }
    token_.Set(text.data(), int32_t(text.size()));
    return kWord;
}

// The count is the number read last before the section keyword. It is only an upper bound, as a
// section also stops at an end keyword.
int32_t GFCMapParser::SectionCount() const
{
    return number_ < 0 ? 0 : std::min(number_, GFLimits::kMaxCMapSectionEntries);
}

namespace {
// A code of 1 to 4 bytes from a hex token; false for anything else.
bool CodeOf(int32_t kind, const GBuffer& token, GFCode& out)
{
    return kind == GFCMapParser::kHex && GFCode::From(token.GetData(), token.GetLength(), out);
}

// A range from two hex tokens: the high end takes the low end's width; ends of
// unequal width or a high end below the low end are refused.
bool SpanOf(int32_t lowKind, const GBuffer& low, int32_t highKind, const GBuffer& high, GFCodeSpan& out)
{
    if (!CodeOf(lowKind, low, out.low) || !CodeOf(highKind, high, out.high))
        return false;
    return out.low.length == out.high.length && out.low <= out.high;
}

std::string Destination(const GBuffer& token)
{
    std::string d(reinterpret_cast<const char*>(token.GetData()), size_t(token.GetLength()));
    // A one-byte target becomes one 16-bit unit, <41> giving 00 41. The text conversions read
    // bytes in pairs and would drop it otherwise.
    if (d.size() == 1)
        d.insert(d.begin(), '\0');
    return d;
}

// kNone counts as an end so that a section cut off by the end of the data stops as well.
bool IsEnd(int32_t t)
{
    return t == GFCMapParser::kNone || t == GFCMapParser::kEndCMap || t == GFCMapParser::kEndCodeSpace ||
           t == GFCMapParser::kEndNotdefRange || t == GFCMapParser::kEndCIDRange || t == GFCMapParser::kEndNotdefChar ||
           t == GFCMapParser::kEndCIDChar || t == GFCMapParser::kEndBFRange || t == GFCMapParser::kEndBFChar;
}
}  // namespace

// Starts with a plain map and swaps it for a CID or Unicode map at the first section that needs
// one. Malformed entries are skipped and do not fail the parse. The caller owns the result, which
// is null when the source yields no bytes or has neither a name nor a mapping section.
GFParsedStreamImp* GFCMapParser::Parse(const GInStream& source)
{
    // Clears the parser on every way out, a throw included, so no stream or half-read token stays
    // behind for the next Parse.
    struct ResetOnExit {
        GFCMapParser* p;
        ~ResetOnExit() { p->Reset(); }
    } guard{this};
    Reset();
    stream_.reset(source.Clone());
    stream_->Reset();
    if (!FillBuffer())
        return nullptr;
    std::unique_ptr<GFCMapImp> cmap(new GFCMapImp(source));
    GFCMapCIDImp* cid = nullptr;
    GFCMapUnicodeImp* uni = nullptr;
    // The first kind of mapping section shuts out the other. A later section of the other kind is
    // passed over token by token in the main loop.
    bool cidAllowed = true, bfAllowed = true, seen = false;
    int32_t total = 0;
    GBuffer a, b;
    auto toCID = [&]() {
        if (!cid && !uni) {
            // The copy takes along the header and code space read so far. It must be complete
            // before reset deletes the plain map. cid then points at the object cmap owns, so both
            // names reach the same map.
            auto* c = new GFCMapCIDImp(*cmap);
            cmap.reset(c);
            cid = c;
            bfAllowed = false;
        }
        seen = true;
    };
    auto toUnicode = [&]() {
        if (!cid && !uni) {
            auto* u = new GFCMapUnicodeImp(*cmap);
            cmap.reset(u);
            uni = u;
            cidAllowed = false;
        }
        seen = true;
    };
    // Reads one token and keeps its text; a section ends early at the end of the
    // data or at an end keyword, so an announced count never outruns the data.
    auto take = [&](GBuffer& into, bool& ended) {
        int32_t t = NextToken();
        ended = IsEnd(t);
        into = token_;
        return t;
    };
    for (;;) {
        if (AtBufferEnd() && !FillBuffer())
            break;
        int32_t t = NextToken();
        if (t == kEndCMap)
            break;
        bool ended = false;
        switch (t) {
        case kRegistry:
        case kOrdering:
            NextToken();
            if (t == kRegistry)
                cmap->SetRegistry(token_);
            else
                cmap->SetOrdering(token_);
            break;
        case kSupplement:
        case kCMapVersion:
        case kCMapType:
        case kWMode:
            NextToken();
            if (t == kSupplement)
                cmap->SetSupplement(number_);
            else if (t == kCMapVersion)
                cmap->SetCMapVersion(number_);
            else if (t == kCMapType)
                cmap->SetCMapType(number_);
            else
                cmap->SetWritingMode(number_);
            break;
        case kCMapName: {
            seen = true;
            NextToken();
            // The token has its leading slash, which the stored name goes without. An empty token
            // is tested for because its length less one would be negative.
            GBuffer name = token_.GetLength() > 0 ? token_.Mid(1, token_.GetLength() - 1) : GBuffer();
            cmap->SetName(GString(name, GASCIIEncoding::GetInstance()));
            break;
        }
        case kBeginCodeSpace: {
            int32_t n = SectionCount();
            for (int32_t i = 0; i < n && !ended; ++i) {
                int32_t k1 = take(a, ended);
                if (ended)
                    break;
                int32_t k2 = take(b, ended);
                GFCodeSpan s;
                if (!ended && SpanOf(k1, a, k2, b, s))
                    cmap->AddCodeSpaceRange(s);
            }
            break;
        }
        case kBeginCIDRange:
        case kBeginNotdefRange: {
            if (!cidAllowed)
                break;
            toCID();
            int32_t n = SectionCount();
            // total runs across all mapping sections, so many short sections meet the same limit
            // as one long one. Skipped entries count too.
            for (int32_t i = 0; i < n && !ended && total < GFLimits::kMaxCMapEntries; ++i, ++total) {
                int32_t k1 = take(a, ended);
                if (ended)
                    break;
                int32_t k2 = take(b, ended);
                if (ended)
                    break;
                int32_t k3 = NextToken();
                if ((ended = IsEnd(k3)))
                    break;
                GFCodeSpan s;
                // All three tokens are read before the entry is judged, so a bad entry can be
                // skipped and the next one still starts at its own first token.
                if (k3 != kNumber || !SpanOf(k1, a, k2, b, s))
                    continue;
                if (t == kBeginCIDRange)
                    cid->AddCIDRange(s, number_);
                else
                    cid->AddNotdefRange(s, number_);
            }
            break;
        }
        case kBeginCIDChar:
        case kBeginNotdefChar: {
            if (!cidAllowed)
                break;
            toCID();
            int32_t n = SectionCount();
            for (int32_t i = 0; i < n && !ended && total < GFLimits::kMaxCMapEntries; ++i, ++total) {
                int32_t k1 = take(a, ended);
                if (ended)
                    break;
                int32_t k2 = NextToken();
                if ((ended = IsEnd(k2)))
                    break;
                GFCode c;
                if (k2 != kNumber || !CodeOf(k1, a, c))
                    continue;
                if (t == kBeginCIDChar)
                    cid->AddCIDChar(c, number_);
                else
                    cid->AddNotdefChar(c, number_);
            }
            break;
        }
        case kBeginBFRange: {
            if (!bfAllowed)
                break;
            toUnicode();
            int32_t n = SectionCount();
            for (int32_t i = 0; i < n && !ended && total < GFLimits::kMaxCMapEntries; ++i, ++total) {
                int32_t k1 = take(a, ended);
                if (ended)
                    break;
                int32_t k2 = take(b, ended);
                if (ended)
                    break;
                GFCodeSpan s;
                bool span = SpanOf(k1, a, k2, b, s);
                GBuffer d;
                int32_t k3 = take(d, ended);
                if (ended)
                    break;
                if (k3 == kHex) {
                    if (span)
                        uni->AddBFRange(s, Destination(d));
                    continue;
                }
                // An array of destinations, one per code from the low end.
                GFCode code;
                // The array is read to its end even when the low code is bad, or its targets would
                // be taken for the next entries.
                bool haveLow = CodeOf(k1, a, code);
                for (uint32_t k = 0;; ++k) {
                    int32_t kd = take(d, ended);
                    if (kd != kHex || ended)
                        break;
                    // Codes that no longer fit the low code's width are dropped: from one-byte FE
                    // the first two targets go to FE and FF, and the third would need 100. The sum
                    // is made in 64 bits so that a four-byte code cannot wrap.
                    if (haveLow && uint64_t(code.value) + k <=
                                       (code.length == 4 ? 0xFFFFFFFFull : (1ull << (8 * code.length)) - 1)) {
                        GFCode c = code;
                        c.value += k;
                        uni->AddBFChar(c, Destination(d));
                    }
                }
            }
            break;
        }
        case kBeginBFChar: {
            if (!bfAllowed)
                break;
            toUnicode();
            int32_t n = SectionCount();
            for (int32_t i = 0; i < n && !ended && total < GFLimits::kMaxCMapEntries; ++i, ++total) {
                int32_t k1 = take(a, ended);
                if (ended)
                    break;
                GBuffer d;
                int32_t k2 = take(d, ended);
                if (ended)
                    break;
                GFCode c;
                if (CodeOf(k1, a, c) && k2 == kHex)
                    uni->AddBFChar(c, Destination(d));
            }
            break;
        }
        case kUseCMap:
            // token_ still holds the name read before the keyword, slash included, hence the
            // length test and the + 1. Only the name is recorded; no parent is attached here.
            if (token_.GetLength() > 1)
                cmap->SetUseCMapName(
                    std::string(reinterpret_cast<const char*>(token_.GetData()) + 1, size_t(token_.GetLength() - 1)));
            break;
        default:
            break;
        }
    }
    if (!seen)
        return nullptr;
    // A named map with no mapping section, such as one that only builds on another map, becomes a
    // CID map.
    if (!cid && !uni)
        return new GFCMapCIDImp(*cmap);
    return cmap.release();
}

GFParsedStreamImp* GFCMapParser::ParseFile(const GPathName& path)
{
    // Parse and the map it builds hold clones, so neither refers to this local stream after the
    // return.
    GFileInStream file(path);
    return Parse(file);
}
