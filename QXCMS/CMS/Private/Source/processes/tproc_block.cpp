// Pieces of process text blocks: collecting, field values, base64 data and inner blocks.
#include "tproc_block.h"

#include "cms_base64_lock.h"

#include <reuse/reuse_error.h>

#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

namespace procblock {
namespace {
// Reads and writes the pieces of a process block as plain text, one field per line. Collect cuts
// one block out of a stream, and the other readers then scan that string afresh on each call, so
// no state is shared between calls. Byte data is written as a count followed by base64 fields, and
// GetBytes accepts it only when the decoded total equals that count. PutNested and Nested are a
// pair that carries one block inside another by prefixing its lines.
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tproc";
const std::string kEnd = "@ENDPROCFIELD";
constexpr size_t kChunk = 3000; // base64 characters per field, a multiple of 4

// Keyword and value of one field line; false for a line that is no field.
bool split(const std::string &line, std::string *key, std::string *value)
{
    // The size test comes first because the subtraction would wrap for a line shorter than the end
    // mark. The block's end line is rejected here too.
    if (line.size() < kEnd.size() || line.compare(line.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
        return false;
    const std::string body = line.substr(0, line.size() - kEnd.size());
    // Only the first blank separates, so "Key a b" gives the value "a b". Without a blank the
    // whole body is the keyword and the value is empty.
    const size_t blank = body.find(' ');
    *key = body.substr(0, blank);
    *value = blank == std::string::npos ? std::string() : body.substr(blank + 1);
    return true;
}

int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

bool Collect(std::istream &in, std::string *block, size_t max)
{
    block->clear();
    std::string line;
    while (std::getline(in, line)) {
        // The 1 counts the newline added below, so a block of exactly max bytes still passes. On
        // failure *block keeps the lines gathered so far.
        if (block->size() + line.size() + 1 > max) {
            reuse_error("Process block too long", kSource, __LINE__);
            return false;
        }
        *block += line;
        *block += '\n';
        if (line == "@ENDPROC")
            return true;
    }
    reuse_error("Process block cut short", kSource, __LINE__);
    return false;
}

std::vector<std::string> Values(const std::string &block, const std::string &key)
{
    std::vector<std::string> values;
    std::istringstream in(block);
    std::string line, k, v;
    while (std::getline(in, line))
        if (split(line, &k, &v) && k == key)
            values.push_back(v);
    return values;
}

// When a keyword is repeated the last field wins. *value stays untouched when there is none.
bool Value(const std::string &block, const std::string &key, std::string *value)
{
    std::vector<std::string> all = Values(block, key);
    if (all.empty())
        return false;
    *value = all.back();
    return true;
}

void PutBytes(std::ostream &out, const std::string &key, const uint8_t *data, size_t size)
{
    out << key << "size " << size << kEnd << '\n';
    std::string chunk;
    // Each step turns up to 3 bytes into 4 characters, so a chunk reaches exactly 3000 characters
    // after 2250 bytes. 2251 bytes thus give one full field and one of 4 characters, while size 0
    // writes the count alone.
    for (size_t i = 0; i < size; i += 3) {
        unsigned char in[3] = {0, 0, 0};
        const int n = int(size - i < 3 ? size - i : 3);
        for (int k = 0; k < n; ++k)
            in[k] = data[i + size_t(k)];
        char four[4];
        b64_encode_block(in, n, four);
        chunk.append(four, 4);
        if (chunk.size() >= kChunk) {
            out << key << ' ' << chunk << kEnd << '\n';
            chunk.clear();
        }
    }
    if (!chunk.empty())
        out << key << ' ' << chunk << kEnd << '\n';
}

// On failure *out may hold the bytes decoded so far, so the result must be checked before they are
// used.
bool GetBytes(const std::string &block, const std::string &key, size_t max, std::vector<uint8_t> *out)
{
    out->clear();
    std::string count;
    if (!Value(block, key + "size", &count))
        return false;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(count.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the number, hence the separate test for it. Checking
    // against max before the reserve keeps a damaged count from requesting a huge buffer.
    if (count.empty() || *end || count[0] == '-' || n > max)
        return false;
    out->reserve(size_t(n));
    for (const std::string &chunk : Values(block, key)) {
        if (chunk.size() % 4 != 0)
            return false;
        for (size_t i = 0; i < chunk.size(); i += 4) {
            int v[4];
            int pad = 0;
            for (int k = 0; k < 4; ++k) {
                const char c = chunk[i + size_t(k)];
                // Padding may stand only in the last two places of a group, and nothing but
                // padding may follow it. "TQ==" has the values 19, 16, 0, 0 and pad 2, which
                // leaves the single byte 0x4D.
                if (c == '=' && k >= 2) {
                    v[k] = 0;
                    ++pad;
                } else if (pad || (v[k] = b64_value(c)) < 0) {
                    return false;
                }
            }
            const uint32_t bits = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
            const uint8_t bytes[3] = {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
            if (out->size() + size_t(3 - pad) > n)
                return false;
            out->insert(out->end(), bytes, bytes + 3 - pad);
        }
    }
    return out->size() == n;
}

void PutNested(std::ostream &out, const std::string &prefix, const std::string &inner)
{
    std::istringstream in(inner);
    std::string line;
    // The inner end line is dropped because Nested appends its own, and keeping it would give two
    // after a round trip.
    while (std::getline(in, line))
        if (line != "@ENDPROC" && !line.empty())
            out << prefix << line << '\n';
}

std::string Nested(const std::string &block, const std::string &prefix)
{
    std::istringstream in(block);
    std::string line, inner;
    // This is a plain match on the start of the line, so the prefix must not also begin a keyword
    // of the outer block, or that field would be taken as an inner one.
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) {
            inner += line.substr(prefix.size());
            inner += '\n';
        }
    return inner.empty() ? inner : inner + "@ENDPROC\n";
}

} // namespace procblock
