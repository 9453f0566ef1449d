#include "fontdb/Type1Normalizer.h"

#include <cstring>
#include <string>

namespace {

constexpr uint16_t kEexecKey = 55665, kC1 = 52845, kC2 = 22719;

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t Find(const std::vector<uint8_t>& s, const char* word, size_t from)
{
    const size_t n = std::strlen(word);
    if (s.size() < n)
        return std::string::npos;
    for (size_t i = from; i + n <= s.size(); ++i)
        if (std::memcmp(s.data() + i, word, n) == 0)
            return i;
    return std::string::npos;
}

// Joins PFB segments; false when they do not end exactly at the end of the input.
bool JoinPfb(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    size_t p = 0;
    while (p + 2 <= in.size() && in[p] == 0x80) {
        const uint8_t type = in[p + 1];
        if (type == 3) {
            p += 2;
            continue;
        }
        if (type != 1 && type != 2)
            break;
        if (in.size() - p < 6)
            break;
        const uint32_t n = static_cast<uint32_t>(in[p + 2]) | (static_cast<uint32_t>(in[p + 3]) << 8) |
                           (static_cast<uint32_t>(in[p + 4]) << 16) | (static_cast<uint32_t>(in[p + 5]) << 24);
        p += 6;
        if (n > in.size() - p)
            return false;
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(p),
                   in.begin() + static_cast<std::ptrdiff_t>(p + n));
        p += n;
    }
    return p == in.size();
}

}  // namespace

int hexPairValue(char high, char low)
{
    const int h = HexDigit(static_cast<uint8_t>(high)), l = HexDigit(static_cast<uint8_t>(low));
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

bool normalizeType1Program(const std::vector<uint8_t>& original, std::vector<uint8_t>& out, bool hexOutput,
                           Type1Lengths* lengths)
{
    out.clear();
    std::vector<uint8_t> joined;
    const std::vector<uint8_t>* in = &original;
    if (original.size() > 1 && original[0] == 0x80 && original[1] >= 1 && original[1] <= 3) {
        if (!JoinPfb(original, joined))
            return true;
        in = &joined;
    }
    const std::vector<uint8_t>& s = *in;
    const size_t cf = Find(s, "currentfile", 0);
    if (cf == std::string::npos)
        return true;
    const size_t ex = Find(s, "eexec", cf + 11);
    if (ex == std::string::npos)
        return true;
    out.reserve(2 * s.size() + 1200);
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(ex + 5));
    out.push_back('\n');
    const size_t clearText = out.size();
    size_t start = ex + 5;
    while (start < s.size() && IsSpace(s[start]))
        ++start;
    if (s.size() - start < 4)
        return true;
    bool hex = true;
    for (size_t i = 0; i < 4; ++i)
        hex = hex && HexDigit(s[start + i]) >= 0;

    // First scan: the last "closef" of the plain text, with the key after its "f".
    static const char kTail[] = "closefile\n";
    size_t match = 0, fPos = std::string::npos;
    uint16_t fKey = 0, key = kEexecKey;
    size_t i = start;
    while (i < s.size()) {
        uint8_t c;
        size_t at;
        if (hex) {
            while (i < s.size() && IsSpace(s[i]))
                ++i;
            if (i >= s.size() || HexDigit(s[i]) < 0)
                break;
            if (i + 1 >= s.size())
                break;
            if (IsSpace(s[i + 1])) {  // a pair cut by whitespace is dropped
                i += 2;
                continue;
            }
            if (HexDigit(s[i + 1]) < 0)
                break;
            c = static_cast<uint8_t>(hexPairValue(static_cast<char>(s[i]), static_cast<char>(s[i + 1])));
            at = i + 1;
            i += 2;
        } else {
            c = s[i];
            at = i;
            ++i;
        }
        const uint8_t plain = static_cast<uint8_t>(c ^ (key >> 8));
        key = static_cast<uint16_t>((c + key) * kC1 + kC2);
        if (match < 10 && plain == static_cast<uint8_t>(kTail[match])) {
            ++match;
            if (match == 6) {
                fPos = at;
                fKey = key;
            }
        } else {
            match = 0;
        }
        if (match == 10)
            match = 0;
    }
    if (fPos == std::string::npos)
        return true;

    // Second pass: the encrypted bytes to the remembered one, then "ile" and LF encrypted.
    std::vector<uint8_t> cipher;
    for (size_t j = start; j <= fPos;) {
        if (!hex) {
            cipher.push_back(s[j++]);
            continue;
        }
        if (IsSpace(s[j])) {
            ++j;
            continue;
        }
        // The scan read pairs up to fPos, so a pair starting here ends at or before it.
        if (HexDigit(s[j]) < 0 || j + 1 > fPos)
            return true;
        if (IsSpace(s[j + 1])) {  // the pair the scan dropped
            j += 2;
            continue;
        }
        if (HexDigit(s[j + 1]) < 0)
            return true;
        cipher.push_back(static_cast<uint8_t>(hexPairValue(static_cast<char>(s[j]), static_cast<char>(s[j + 1]))));
        j += 2;
    }
    for (const char p : {'i', 'l', 'e', '\n'}) {
        const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(p) ^ (fKey >> 8));
        fKey = static_cast<uint16_t>((c + fKey) * kC1 + kC2);
        cipher.push_back(c);
    }
    const size_t before = out.size();
    if (hexOutput) {
        static const char kDigits[] = "0123456789ABCDEF";
        size_t digits = 0;
        for (uint8_t c : cipher) {
            out.push_back(static_cast<uint8_t>(kDigits[c >> 4]));
            out.push_back(static_cast<uint8_t>(kDigits[c & 15]));
            digits += 2;
            if (digits % 64 == 0)
                out.push_back('\n');
        }
    } else {
        out.insert(out.end(), cipher.begin(), cipher.end());
    }
    const size_t encrypted = out.size() - before;
    const size_t trailerStart = out.size();
    for (int line = 0; line < 16; ++line) {
        out.push_back('\n');
        out.insert(out.end(), 64, '0');
    }
    for (const char c : std::string("\ncleartomark"))
        out.push_back(static_cast<uint8_t>(c));
    // The input's own trailer after its "cleartomark" is kept.
    for (size_t k = fPos + 10; k < s.size(); ++k)
        if (s[k] == 'k') {
            out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(k + 1), s.end());
            break;
        }
    if (lengths) {
        lengths->clearText = clearText;
        lengths->encrypted = encrypted;
        lengths->trailer = out.size() - trailerStart;
    }
    return false;
}

std::optional<std::vector<uint8_t>> Type1Normalize(const std::vector<uint8_t>& input, bool hexOutput,
                                                   Type1Lengths* lengths)
{
    std::vector<uint8_t> out;
    if (normalizeType1Program(input, out, hexOutput, lengths))
        return std::nullopt;
    return out;
}
