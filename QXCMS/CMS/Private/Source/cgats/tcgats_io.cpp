// CGATS.17 text: the lenient reader (any keyword kept, no identification line needed, foreign
// BEGIN_/END_ blocks kept verbatim, several data sets) and the writer that reproduces the tags in
// their stored order. Text is read and written as bytes; no character set is converted.
//
// Every length read is bounded (cgats_limits.h) and every declared count is only trusted as far
// as the bytes present can hold it, so a count of 2^31 sets or fields allocates nothing big.
#include "tcgats.h"
#include "cgats_limits.h"

#include <platform/os/atomic_file.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Powers of ten that doubles hold exactly.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads a real number that fills the whole of [s, s + n), a comma standing for the decimal
// point. Plain decimals of up to 15 digits are converted exactly here (a mantissa below 2^53
// divided by an exact power of ten rounds as strtod does); anything else goes to strtod.
// False when the text is not a number.
bool ParseReal(const char *s, size_t n, double &out)
{
    if (n == 0) {
        out = 0.0; // an empty value stands for a missing one
        return true;
    }
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    uint64_t mant = 0;
    int digits = 0, frac = 0;
    bool point = false, simple = i < n;
    for (; i < n; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            if (mant != 0 || c != '0')
                ++digits;
            mant = mant * 10 + uint64_t(c - '0');
            if (point)
                ++frac;
            if (digits > 15 || frac > 22) {
                simple = false;
                break;
            }
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            simple = false;
            break;
        }
    }
    if (simple && (i > (s[0] == '-' || s[0] == '+' ? 1u : 0u) + (point ? 1u : 0u))) {
        double v = double(mant) / kPow10[frac];
        out = neg ? -v : v;
        return true;
    }
    char buf[cgats_limits::kMaxDataValue + 1];
    if (n > cgats_limits::kMaxDataValue)
        return false;
    for (size_t k = 0; k < n; ++k)
        buf[k] = s[k] == ',' ? '.' : s[k];
    buf[n] = 0;
    char *end = nullptr;
    double v = std::strtod(buf, &end);
    if (end == buf)
        return false;
    while (*end && IsSpace(*end))
        ++end;
    if (*end != 0)
        return false;
    out = v;
    return true;
}

} // namespace

// Appends a real value as a stream of default settings writes it (six significant digits,
// exponent notation outside 1e-4 .. 1e6, no trailing zeros).
void AppendCgatsReal(std::string &out, double v)
{
    // Fast path for the values charts hold (magnitudes 0.001 to 100000): the six significant
    // digits are rounded here unless the value lies within a millionth of a rounding tie, where
    // the exact decimal expansion decides; everything else is formatted by the library.
    static const double kUp[] = {1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
    if (v == 0.0 && !std::signbit(v)) {
        out += '0';
        return;
    }
    double a = v < 0 ? -v : v;
    if (a >= kUp[0] && a < kUp[8]) {
        int e = -3;
        while (a >= kUp[e + 4])
            ++e;
        int d = 5 - e; // decimals of six significant digits
        double scaled = a * kPow10[d];
        double fl = static_cast<double>(static_cast<uint64_t>(scaled));
        double f = scaled - fl;
        if (f < 0.499999 || f > 0.500001) {
            uint64_t n = static_cast<uint64_t>(fl) + (f > 0.5 ? 1 : 0);
            if (n >= 100000 && n < 1000000) {
                char buf[24];
                char *p = buf;
                if (v < 0)
                    *p++ = '-';
                uint64_t p10 = static_cast<uint64_t>(kPow10[d]);
                uint64_t ip = n / p10, fp = n % p10;
                auto r = std::to_chars(p, buf + sizeof buf, ip);
                p = r.ptr;
                if (fp != 0) {
                    int digits = d;
                    while (fp % 10 == 0) {
                        fp /= 10;
                        --digits;
                    }
                    *p++ = '.';
                    char *end = p + digits;
                    for (char *q = end; q > p;) {
                        *--q = char('0' + fp % 10);
                        fp /= 10;
                    }
                    p = end;
                }
                out.append(buf, p);
                return;
            }
        }
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

namespace {

void AppendInt(std::string &out, int v)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

bool StartsWithNoCase(const char *s, size_t n, const char *prefix)
{
    size_t k = std::strlen(prefix);
    return n >= k && strncasecmp(s, prefix, k) == 0;
}

// "%d" as the C scanning function reads it, after an exact prefix; false when the prefix
// differs or no number follows. Numbers beyond the 32-bit range are clamped.
bool ScanAfter(const std::string &name, const char *prefix, int &out)
{
    size_t k = std::strlen(prefix);
    if (name.size() < k || name.compare(0, k, prefix) != 0)
        return false;
    const char *s = name.c_str() + k;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    if (*s < '0' || *s > '9')
        return false;
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
        if (v < 10000000000LL)
            v = v * 10 + (*s - '0');
        ++s;
    }
    out = int(std::clamp<long long>(neg ? -v : v, INT32_MIN, INT32_MAX));
    return true;
}

// "%d<sep>%d": two numbers around an exact separator.
bool ScanPair(const std::string &name, const char *sep, int &a, int &b)
{
    size_t at = 0;
    const char *s = name.c_str();
    bool neg = false;
    if (s[at] == '+' || s[at] == '-')
        neg = s[at++] == '-';
    if (s[at] < '0' || s[at] > '9')
        return false;
    long long v = 0;
    while (s[at] >= '0' && s[at] <= '9') {
        if (v < 10000000000LL)
            v = v * 10 + (s[at] - '0');
        ++at;
    }
    a = int(std::clamp<long long>(neg ? -v : v, INT32_MIN, INT32_MAX));
    return ScanAfter(name.substr(at), sep, b);
}

// atoi without its undefined overflow: numbers beyond the 32-bit range are clamped.
int ClampedAtoi(const std::string &s)
{
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    return int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tag lines

int ReadTagLine(const char *text, size_t length, size_t &pos, int &number, std::string &keyword, std::string &value,
                std::string &comment, bool &unquoted)
{
    number = -1;
    keyword.clear();
    value.clear();
    comment.clear();
    unquoted = false;
    while (pos < length) {
        bool inKeyword = true, inValue = false, inComment = false, afterBlank = true, closed = false;
        bool commentStart = false;
        unquoted = false;
        size_t i = pos;
        for (; i < length && text[i] != '\r' && text[i] != '\n'; ++i) {
            char c = text[i];
            if (inComment) {
                // One blank right after the "#" is the separator that the writer puts there ("# ");
                // it is not kept, so that a comment reads back as it was written. Further blanks
                // belong to the comment.
                const bool separator = commentStart && IsBlank(c);
                commentStart = false;
                if (separator)
                    continue;
                if (comment.size() >= cgats_limits::kMaxComment)
                    return -1;
                comment.push_back(c);
                continue;
            }
            if (c == '#') {
                inComment = true;
                commentStart = true;
                continue;
            }
            if (IsBlank(c)) {
                if (afterBlank || closed)
                    continue;
                if (inValue && !unquoted) {
                    if (value.size() >= cgats_limits::kMaxValue)
                        return -1;
                    value.push_back(c);
                    continue;
                }
                if (inKeyword) {
                    inKeyword = false;
                    inValue = true;
                }
                afterBlank = true;
                continue;
            }
            if (inKeyword) {
                if (keyword.size() >= cgats_limits::kMaxKeyword)
                    return -1;
                keyword.push_back(c);
            } else if (inValue && !closed) {
                if (c == '"') {
                    if (afterBlank) {
                        unquoted = false; // opens a quoted part
                    } else {
                        unquoted = false;
                        closed = true;
                    }
                } else {
                    if (value.size() >= cgats_limits::kMaxValue)
                        return -1;
                    value.push_back(c);
                    if (afterBlank)
                        unquoted = true;
                }
            }
            afterBlank = false;
        }
        pos = i < length ? i + 1 : i; // exactly one CR or LF
        if (!keyword.empty() || inComment) {
            number = FindKeywordNumber(keyword.c_str());
            return 0;
        }
        value.clear();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool ReadWholeFile(const char *fileName, std::string &content)
{
    content.clear();
    std::FILE *f = std::fopen(fileName, "rb");
    if (!f)
        return false;
    struct stat st {};
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= cgats_limits::kMaxFileBytes;
    if (ok) {
        content.resize(size_t(st.st_size));
        ok = std::fread(content.data(), 1, content.size(), f) == content.size();
    }
    std::fclose(f);
    if (!ok)
        content.clear();
    return ok;
}

int TCgats::Load(const char *fileName)
{
    if (!fileName || !*fileName)
        return 2;
    std::string content;
    if (!ReadWholeFile(fileName, content))
        return 3;
    return Parse(content.data(), content.size());
}

int TCgats::Parse(const char *text) { return Parse(text, text ? std::strlen(text) : 0); }

int TCgats::SetPendingNrOfSets(int n)
{
    pendingSets_ = n;
    return 0;
}

int TCgats::NewPendingHeader(int n)
{
    pendingHeader_ = std::make_unique<TCgatsTableHeader>(n);
    return 0;
}

int TCgats::Parse(const char *text, size_t length)
{
    if (!text)
        length = 0;
    if (const void *nul = length ? std::memchr(text, 0, length) : nullptr)
        length = size_t(static_cast<const char *>(nul) - text);
    size_t pos = 0;
    std::string keyword, value, comment;
    bool unquoted = false;
    int number = -1;
    bool endOfBlock = false; // the next tag is the END_ line of a foreign block
    for (;;) {
        int r = ReadTagLine(text, length, pos, number, keyword, value, comment, unquoted);
        if (r < 0)
            return -1;
        if (r > 0)
            break;
        switch (number) {
        case kCgatsNumberOfFields: {
            // A field takes at least two bytes (name and separator): a count beyond what the rest
            // of the text can hold cannot be met anyway, so no more slots are made than that.
            int n = ClampedAtoi(value);
            size_t cap = (length - pos) / 2 + 1;
            NewPendingHeader(size_t(std::max(n, 0)) > cap ? int(cap) : n);
            break;
        }
        case kCgatsBeginDataFormat:
            if (int rc = ReadDataFormat(text, length, pos))
                return rc;
            break;
        case kCgatsProcessColorId:
            ++nrOfProcessColorIds_;
            break;
        case kCgatsSpotId:
            ++nrOfSpotIds_;
            break;
        case kCgatsNumberOfSets:
            pendingSets_ = ClampedAtoi(value);
            break;
        case kCgatsBeginData:
            if (int rc = ReadData(text, length, pos))
                return rc;
            break;
        case kCgatsKeyword:
            DeclareKeyword(value.c_str());
            break;
        default:
            break;
        }
        bool block = number < 0 && StartsWithNoCase(keyword.data(), keyword.size(), "BEGIN_");
        if (block && ReadBlock(text, length, pos, keyword) != 0)
            return 5;
        // Tags beyond the limit are dropped, except the lines that the writer needs to put the
        // data sets and block texts read back in their places: without them a chart with a
        // long header would lose its data when written again.
        bool structural = (number >= kCgatsNumberOfFields && number <= kCgatsEndDataFormat) ||
                          (number >= kCgatsNumberOfSets && number <= kCgatsEndData) || block || endOfBlock;
        if (int(tags_.size()) < cgats_limits::kMaxTags || structural)
            tags_.push_back(TCgatsTag{number, unquoted ? 1 : 0, keyword, value, comment});
        endOfBlock = block;
    }
    return 0;
}

int TCgats::ReadBlock(const char *text, size_t length, size_t &pos, const std::string &beginKeyword)
{
    if (int(blocks_.size()) >= cgats_limits::kMaxBlocks)
        return 5;
    std::string endTag = "END_" + beginKeyword.substr(6);
    size_t line = pos;
    for (;;) {
        if (StartsWithNoCase(text + line, length - line, endTag.c_str())) {
            blocks_.emplace_back(text + pos, line - pos);
            pos = line;
            return 0;
        }
        const char *nl = static_cast<const char *>(std::memchr(text + line, '\n', length - line));
        const char *cr = static_cast<const char *>(std::memchr(text + line, '\r', length - line));
        const char *e = nl && cr ? std::min(nl, cr) : nl ? nl : cr;
        if (!e)
            return 5;
        line = size_t(e - text) + 1;
    }
}

int TCgats::RecognizeField(const std::string &name, TCgatsHeaderField &field)
{
    for (size_t i = 0; i < keywords_.size(); ++i)
        if (strcasecmp(keywords_[i].c_str(), name.c_str()) == 0) {
            field = TCgatsHeaderField(kCgatsText, keywords_[i].c_str(), kCgatsFieldDeclared, 0, int(i));
            return 0;
        }
    // Spectral bands; the spelling "SPEC_%d" is the one of the widely used open-source
    // profiling tools' measurement files.
    static const char *const spectral[] = {"nm", "SPECTRAL_", "SPECTRAL_NM_", "NM_", "SPEC_"};
    for (const char *p : spectral) {
        int wl = -1;
        if (ScanAfter(name, p, wl) && wl >= 0) {
            field = TCgatsHeaderField(kCgatsReal, name.c_str(), kCgatsFieldSpectral, wl, 0);
            return 0;
        }
    }
    int row = FindStandardField(name.c_str());
    if (row >= 0) {
        field = TCgatsHeaderField(row <= 1 ? kCgatsText : kCgatsReal, CgatsStandardFieldName(row), kCgatsFieldStandard,
                                  0, row);
        return 0;
    }
    // Sample names declare themselves; "SAMPLE_LOC" is the patch location text of the open-source
    // profiling tools' files.
    if (strcasecmp(name.c_str(), "SampleID") == 0 || strcasecmp(name.c_str(), "SAMPLE_NAME") == 0 ||
        strcasecmp(name.c_str(), "SampleName") == 0 || strcasecmp(name.c_str(), "SAMPLE_LOC") == 0) {
        keywords_.push_back(name);
        field = TCgatsHeaderField(kCgatsText, name.c_str(), kCgatsFieldDeclared, 0, int(keywords_.size()) - 1);
        return 0;
    }
    int a = -1, b = -1;
    if (ScanPair(name, "CLR_", a, b) && a >= 0 && b >= 0) {
        field = TCgatsHeaderField(kCgatsReal, name.c_str(), kCgatsFieldNColour, b - 1, 0);
        return 0;
    }
    if (ScanAfter(name, "SPOT_", b) && b >= 0) {
        field = TCgatsHeaderField(kCgatsReal, name.c_str(), kCgatsFieldSpot, b - 1, 0);
        return 0;
    }
    std::string pc = "PC" + std::to_string(nrOfProcessColorIds_) + "_";
    if (ScanAfter(name, pc.c_str(), b) && b >= 0) {
        field = TCgatsHeaderField(kCgatsReal, name.c_str(), kCgatsFieldProcess, b - 1, 0);
        return 0;
    }
    return 11;
}

int TCgats::ReadDataFormat(const char *text, size_t length, size_t &pos)
{
    bool declared = pendingHeader_ != nullptr;
    if (!pendingHeader_)
        pendingHeader_ = std::make_unique<TCgatsTableHeader>(0);
    std::string name;
    for (;;) {
        while (pos < length && IsSpace(text[pos]))
            ++pos;
        if (pos >= length)
            return 9;
        if (text[pos] == '#') {
            while (pos < length && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
            continue;
        }
        size_t start = pos;
        while (pos < length && !IsSpace(text[pos]) && text[pos] != '#')
            ++pos;
        size_t b = start, e = pos;
        if (e - b == 15 && std::memcmp(text + b, "END_DATA_FORMAT", 15) == 0) {
            pos = start;
            if (declared && !pendingHeader_->IsComplete())
                return 12;
            return 0;
        }
        if (e - b > cgats_limits::kMaxFieldName)
            return 10;
        if (text[b] == '"')
            ++b;
        if (e > b && text[e - 1] == '"')
            --e;
        name.assign(text + b, e - b);
        TCgatsHeaderField field;
        if (int r = RecognizeField(name, field))
            return r;
        int r = declared ? pendingHeader_->SetNextField(field) : pendingHeader_->AddField(field);
        if (r != 0)
            return 10;
    }
}

int TCgats::ReadData(const char *text, size_t length, size_t &pos)
{
    if (!pendingHeader_ || pendingSets_ <= 0)
        return 6;
    pendingHeader_->SetNrOfSets(pendingSets_);
    auto table = std::make_unique<TCgatsTable>();
    table->Init(std::move(pendingHeader_), true);
    pendingHeader_.reset();
    pendingSets_ = 0;
    if (table->GetState() != 0)
        return TableStateToError(table->GetState());
    int state = table->ReadData(text, length, pos);
    if (state != 0)
        return TableStateToError(state);
    tables_.push_back(std::move(table));
    return 0;
}

int TCgatsTable::ReadData(const char *text, size_t length, size_t &pos)
{
    const TCgatsTableHeader &h = *header_;
    const int fields = h.GetNrOfFields();
    const int sets = h.GetNrOfSets();
    // A value takes at least two bytes; room is kept only for as many rows as the text can hold.
    Reserve(int(std::min<size_t>(size_t(sets), (length - pos) / (2 * size_t(fields)) + 1)));
    std::vector<int> types(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f)
        types[size_t(f)] = h.GetField(f)->valueType;
    for (int s = 0; s < sets; ++s) {
        for (int f = 0; f < fields; ++f) {
            while (pos < length && IsSpace(text[pos]))
                ++pos;
            if (pos >= length)
                return kCgatsStateMalformed;
            size_t b, e;
            bool quoted = text[pos] == '"';
            if (quoted) {
                b = pos + 1;
                const void *q = std::memchr(text + b, '"', length - b);
                if (!q)
                    return kCgatsStateMalformed;
                e = size_t(static_cast<const char *>(q) - text);
                pos = e + 1;
            } else {
                b = pos;
                while (pos < length && !IsSpace(text[pos]))
                    ++pos;
                e = pos;
                if (pos < length)
                    ++pos;
                // The end of the data block where a value was expected: fewer rows than declared.
                if (e - b == 8 && std::memcmp(text + b, "END_DATA", 8) == 0)
                    return kCgatsStateSampleCount;
            }
            if (e - b > cgats_limits::kMaxDataValue)
                return kCgatsStateMalformed;
            TCgatsValueList *col = lists_[size_t(f)].get();
            switch (types[size_t(f)]) {
            case kCgatsReal: {
                double v = 0;
                if (!ParseReal(text + b, e - b, v))
                    return kCgatsStateMalformed;
                static_cast<TCgatsValueListDouble *>(col)->Set(samples_, v);
                break;
            }
            case kCgatsInteger: {
                int v = 0;
                auto r = std::from_chars(text + b, text + e, v);
                if (e != b && r.ptr != text + e)
                    return kCgatsStateMalformed;
                static_cast<TCgatsValueListInt *>(col)->Set(samples_, v);
                break;
            }
            default:
                static_cast<TCgatsValueListString *>(col)->Set(samples_, text + b, e - b);
            }
        }
        NoteSpectral(samples_);
        ++samples_;
    }
    // The declared rows must be followed by the end of the data block: more values mean more
    // rows than declared, and a text that ends first has lost its end.
    size_t p = pos;
    for (;;) {
        while (p < length && IsSpace(text[p]))
            ++p;
        if (p < length && text[p] == '#') {
            while (p < length && text[p] != '\r' && text[p] != '\n')
                ++p;
            continue;
        }
        break;
    }
    if (p >= length)
        return kCgatsStateMalformed;
    size_t e = p;
    while (e < length && !IsSpace(text[e]) && text[e] != '#')
        ++e;
    if (!(e - p == 8 && std::memcmp(text + p, "END_DATA", 8) == 0))
        return kCgatsStateTooManyRows;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Writing

void TCgatsTag::Write(std::string &out) const
{
    bool any = false;
    if (!keyword.empty()) {
        out += keyword;
        any = true;
    }
    if (!keyword.empty() && !value.empty()) {
        out += '\t';
        if (valueKind == 1 || valueKind == 2) {
            out += value;
        } else {
            out += '"';
            out += value;
            out += '"';
        }
    }
    if (!comment.empty()) {
        if (any)
            out += '\t';
        out += "# ";
        out += comment;
        any = true;
    }
    if (any)
        out += '\n';
}

int TCgatsTableHeader::Write(std::string &out) const
{
    if (fields_.empty() || !IsComplete())
        return kCgatsStateIncomplete;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (i)
            out += '\t';
        out += fields_[i]->name;
    }
    out += '\n';
    return 0;
}

int TCgatsTable::WriteFormat(std::string &out) const
{
    if (state_ != 0)
        return state_;
    if (!header_)
        return kCgatsStateNoHeader;
    return header_->Write(out);
}

int TCgatsTable::WriteData(std::string &out) const
{
    if (state_ != 0)
        return state_;
    if (!header_)
        return kCgatsStateNoHeader;
    if (samples_ != header_->GetNrOfSets())
        return kCgatsStateSampleCount;
    if (lists_.empty())
        return kCgatsStateFieldCount;
    std::vector<int> kinds(lists_.size());
    for (size_t i = 0; i < lists_.size(); ++i)
        kinds[i] = lists_[i]->GetKind();
    out.reserve(out.size() + size_t(samples_) * lists_.size() * 8);
    for (int s = 0; s < samples_; ++s) {
        for (size_t i = 0; i < lists_.size(); ++i) {
            const TCgatsValueList &c = *lists_[i];
            switch (kinds[i]) {
            case kCgatsColumnDouble:
                AppendCgatsReal(out, c.GetDouble(s));
                break;
            case kCgatsColumnInt:
                AppendInt(out, c.GetInt(s));
                break;
            default: {
                const char *t = c.GetString(s);
                size_t n = t ? std::strlen(t) : 0;
                // An empty text is written as two double quotes so that it reads back as a value.
                bool quote = n == 0 || std::find_if(t, t + n, IsSpace) != t + n;
                if (quote)
                    out += '"';
                out.append(t ? t : "", n);
                if (quote)
                    out += '"';
            }
            }
            out += '\t';
        }
        out += '\n';
    }
    return 0;
}

int TCgats::WriteTag(int position, std::string &out) const
{
    const TCgatsTag *t = GetTag(position);
    if (!t)
        return 21;
    t->Write(out);
    return 0;
}

int TCgats::WriteTableFormat(int table, std::string &out) const
{
    const TCgatsTable *t = GetTable(table);
    if (!t)
        return 23;
    int s = t->WriteFormat(out);
    return s ? TableStateToError(s) : 0;
}

int TCgats::WriteTableData(int table, std::string &out) const
{
    const TCgatsTable *t = GetTable(table);
    if (!t)
        return 23;
    int s = t->WriteData(out);
    return s ? TableStateToError(s) : 0;
}

int TCgats::Write(std::string &out)
{
    int format = 0, data = 0;
    size_t block = 0;
    for (size_t i = 0; i < tags_.size(); ++i) {
        const TCgatsTag &tag = tags_[i];
        tag.Write(out);
        int r = 0;
        if (tag.number == kCgatsBeginDataFormat) {
            r = WriteTableFormat(format++, out);
        } else if (tag.number == kCgatsBeginData) {
            r = WriteTableData(data++, out);
        } else if (StartsWithNoCase(tag.keyword.data(), tag.keyword.size(), "BEGIN_")) {
            // A foreign block whose text is not kept writes nothing between its lines.
            if (block < blocks_.size())
                out += blocks_[block++];
        }
        if (r != 0)
            return r;
    }
    return 0;
}

int TCgats::WriteFile(const char *fileName)
{
    if (error_ != 0)
        return error_;
    if (!fileName || !*fileName) {
        SetError(2);
        return 2;
    }
    std::string out;
    int r = Write(out);
    if (r != 0) {
        // Nothing is written: the previous file, when there is one, stays as it was.
        SetError(r);
        return r;
    }
    qxos::AtomicFile file;
    if (!file.open(fileName) || !file.write(out.data(), out.size()) || !file.commit()) {
        SetError(4);
        return 4;
    }
    return 0;
}

int TCgats::WriteText(char **text)
{
    if (error_ != 0)
        return error_;
    if (!text)
        return 0;
    *text = nullptr;
    std::string out;
    int r = Write(out);
    if (r != 0)
        SetError(r);
    char *copy = static_cast<char *>(std::malloc(out.size() + 1));
    if (copy) {
        std::memcpy(copy, out.data(), out.size());
        copy[out.size()] = 0;
    }
    *text = copy;
    return r;
}
