// Inks and their representations, and the ink-stream helpers.
//
// Stream text of a representation (the plainest form that survives any name): a brace-enclosed
// list of fields, each a word and its value, separated by single blanks. Texts are written as
// "<length>:<bytes>", reals with 17 significant digits, colours as a text (the process), a
// count and that many reals. A colour-defined ink:
//   { name 4:Cyan abbr 0: group 5:basic pit 0: opacity 0 white 3:lab 3 55 -37 -50 }
// A measured ink adds its primary definition and three series (white, grey, black), each the
// substrate colour, a count and that many concentration-colour pairs:
//   ... primdef 4 series 0 <colour> 2 50 <colour> 100 <colour> series 1 ... }
// A measured ink with a recipe adds "recipe <length>:<hex>": the recipe stream (binary
// integers and floats, see idb_rec) in hexadecimal digits, so the text stays on one line of
// the group file.
// Readers bound every length and count before using it.
#include "idb_ink.h"

#include "cdb_data.h"
#include "cdbi.h"
#include "db.h"
#include "db_group.h"
#include "tidb.h"
#include "ink_series.h"

#include "tcolorimetry.h"
#include "tlibrary.h"
#include "inkid.h"
#include "tcoltransffac.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstdint>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/idb_ink";
constexpr int32_t kMaxInkText = 1024;
constexpr int32_t kMaxSeriesSteps = 101;
// A recipe of the largest ink count with long names stays far below this.
constexpr long kMaxRecipeHex = 1L << 18;

void skip_ws(std::istream &in)
{
    while (in && std::isspace(in.peek()))
        in.get();
}

// Writers of the stream text: they append to one text, so that a group of thousands of inks
// is composed without a stream per ink. Those that write texts answer whether the text is free
// of line breaks (it is written all the same), so that a file keeping each ink's text on one
// line can refuse an ink without searching its whole text. The many short pieces of an ink's
// text are written through a pointer into room made beforehand (TextRoom: at least as much as
// the pieces can take, each writer's room beside it) and appended together: no length check
// and no call for each piece.
template <size_t N>
void append_literal(std::string &out, const char (&text)[N])
{
    out.append(text, N - 1);
}

// As std::to_string writes it.
void append_int(std::string &out, int64_t n)
{
    char buf[24];
    out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

// Room for the pieces of a text, written through a pointer and then appended to the text at
// once (growing the text by the room itself would first fill it with zeros): on the stack
// when it is small enough, as it is for the inks of a measured library.
class TextRoom {
public:
    explicit TextRoom(size_t n)
    {
        at_ = local_;
        if (n > sizeof local_) {
            heap_.reset(new char[n]);
            at_ = heap_.get();
        }
    }
    TextRoom(const TextRoom &) = delete;
    TextRoom &operator=(const TextRoom &) = delete;
    char *begin() const { return at_; }
    // Appends what was written, up to end.
    void AppendTo(std::string &out, const char *end) const { out.append(at_, size_t(end - at_)); }

private:
    char local_[16384];
    std::unique_ptr<char[]> heap_;
    char *at_;
};

template <size_t N>
char *put_literal(char *p, const char (&text)[N])
{
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

constexpr size_t kCountRoom = 20; // the digits of any count, or of an int32_t and its sign

// A count of three digits or more, out of line: the writers of short texts stay small.
[[gnu::noinline]] char *put_count_wide(char *p, uint64_t n) { return std::to_chars(p, p + kCountRoom, n).ptr; }

inline char *put_count(char *p, uint64_t n)
{
    if (n < 10) {
        *p = char('0' + n);
        return p + 1;
    }
    if (n < 100) { // the length of most names
        p[0] = char('0' + n / 10);
        p[1] = char('0' + n % 10);
        return p + 2;
    }
    return put_count_wide(p, n);
}

// As std::to_string writes it.
char *put_int(char *p, int32_t n) { return std::to_chars(p, p + kCountRoom, n).ptr; }

size_t text_room(std::string_view s) { return kCountRoom + 1 + s.size(); }

// Whether the word holds a byte '\n' or '\r' (a byte is zero after the exclusive or exactly
// when it is the one looked for; zero bytes stand for none).
bool word_has_line_break(uint64_t w)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t n = w ^ (kOnes * '\n'), r = w ^ (kOnes * '\r');
    return (((n - kOnes) & ~n) | ((r - kOnes) & ~r)) & kHighs;
}

// Whether the n bytes at s hold a line break, eight at a time; the last word, or the two halves
// of a shorter text, may overlap bytes already looked at.
bool has_line_break(const char *s, size_t n)
{
    uint64_t w = 0;
    if (n >= 8) {
        for (size_t at = 0; at + 8 < n; at += 8) {
            std::memcpy(&w, s + at, 8);
            if (word_has_line_break(w))
                return true;
        }
        std::memcpy(&w, s + n - 8, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        w = uint64_t(head) | uint64_t(tail) << 32;
    } else if (n > 0) {
        w = uint64_t(uint8_t(s[0])) | uint64_t(uint8_t(s[n / 2])) << 8 | uint64_t(uint8_t(s[n - 1])) << 16;
    }
    return word_has_line_break(w);
}

// The text of more than 16 bytes at t, out of line (see put_text).
[[gnu::noinline]] char *put_long_text(char *p, const char *t, size_t n, bool &one_line)
{
    std::memcpy(p, t, n);
    if (has_line_break(t, n))
        one_line = false;
    return p + n;
}

[[gnu::always_inline]] inline char *put_text(char *p, std::string_view s, bool &one_line)
{
    const size_t n = s.size();
    p = put_count(p, n);
    *p++ = ':';
    // A text of up to 16 bytes (most names) is copied as its first and last eight bytes, or
    // four, or byte by byte, and those words are looked at for line breaks; a longer one is
    // copied whole and then looked at.
    const char *t = s.data();
    uint64_t w = 0;
    if (n > 16)
        return put_long_text(p, t, n, one_line);
    if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, t, 8);
        std::memcpy(&tail, t + n - 8, 8);
        std::memcpy(p, &head, 8);
        std::memcpy(p + n - 8, &tail, 8);
        if (word_has_line_break(head))
            one_line = false;
        w = tail;
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, t, 4);
        std::memcpy(&tail, t + n - 4, 4);
        std::memcpy(p, &head, 4);
        std::memcpy(p + n - 4, &tail, 4);
        w = uint64_t(head) | uint64_t(tail) << 32;
    } else {
        for (size_t i = 0; i < n; ++i) {
            p[i] = t[i];
            w = w << 8 | uint8_t(t[i]);
        }
    }
    if (word_has_line_break(w))
        one_line = false;
    return p + n;
}

bool read_text(std::istream &in, std::string *s)
{
    skip_ws(in);
    long n = -1;
    if (!(in >> n) || n < 0 || n > kMaxInkText || in.get() != ':')
        return false;
    s->assign(size_t(n), '\0');
    if (n > 0 && !in.read(s->data(), n))
        return false;
    return true;
}

// 17 significant digits, as printf's "%.17g" gives them (cdbi_format_real17 writes at most
// kRealRoom bytes).
constexpr size_t kRealRoom = 32;

char *put_real(char *p, double v) { return p + cdbi_format_real17(v, p); }

// The 17 significant digits of a positive real x = m * 2^-shift rounded as printf rounds them
// (to nearest, ties to even), for the decimal exponent e10: 0 with the digits, -1 when x is
// below 10^e10, 1 when it is 10^(e10 + 1) or more, 2 when rounding carries it to 10^(e10 + 1)
// (the digits are then those of 10^(e10 + 1)), -2 when the product would not fit.
int digits17(uint64_t m, int shift, int e10, uint64_t *digits)
{
    const int p = 16 - e10;
    if (p < 0 || p > 22 || shift <= 0 || shift >= 100)
        return -2;
    // The powers of ten up to 10^22 (below 2^74: the product stays below 2^127).
    static const auto kPowers = [] {
        std::array<unsigned __int128, 23> t{};
        t[0] = 1;
        for (size_t i = 1; i < t.size(); ++i)
            t[i] = t[i - 1] * 10;
        return t;
    }();
    const unsigned __int128 v = kPowers[size_t(p)] * m;
    const unsigned __int128 one = 1;
    unsigned __int128 q = v >> shift;
    if (q < 10000000000000000ull)
        return -1;
    if (q >= 100000000000000000ull)
        return 1;
    const unsigned __int128 rest = v & ((one << shift) - 1), half = one << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0))
        ++q;
    if (q == 100000000000000000ull) {
        *digits = 10000000000000000ull;
        return 2;
    }
    *digits = uint64_t(q);
    return 0;
}

bool read_real(std::istream &in, double *v)
{
    std::string w;
    if (!(in >> w))
        return false;
    char *end = nullptr;
    *v = std::strtod(w.c_str(), &end);
    return end && *end == 0 && std::isfinite(*v);
}

char *put_reals17(char *p, const std::vector<double> &values);
size_t color_room(const TInkColor &c);

char *put_color(char *p, const TInkColor &c, bool &one_line)
{
    p = put_text(p, c.process, one_line);
    *p++ = ' ';
    p = put_count(p, c.values.size());
    return put_reals17(p, c.values);
}

bool read_color(std::istream &in, TInkColor *c)
{
    long n = -1;
    if (!read_text(in, &c->process) || !(in >> n) || n < 0 || n > kInkColorMaxValues)
        return false;
    c->values.assign(size_t(n), 0.0);
    for (long i = 0; i < n; ++i)
        if (!read_real(in, &c->values[size_t(i)]))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- ink-stream helpers

bool cdbi_peek_open_brace(std::istream &in)
{
    skip_ws(in);
    return in && in.peek() == '{';
}

bool cdbi_peek_close_brace(std::istream &in)
{
    skip_ws(in);
    return in && in.peek() == '}';
}

std::istream &cdbi_read_open_brace(std::istream &in)
{
    if (in.get() != '{')
        return cdbi_stream_fail(in);
    skip_ws(in);
    return in;
}

std::istream &cdbi_read_close_brace(std::istream &in)
{
    if (in.get() != '}')
        return cdbi_stream_fail(in);
    skip_ws(in);
    if (in.eof())
        in.clear(in.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
    return in;
}

std::ostream &cdbi_write_open_brace(std::ostream &out) { return out << '{'; }
std::ostream &cdbi_write_close_brace(std::ostream &out) { return out << '}'; }

std::istream &cdbi_stream_fail(std::istream &in)
{
    in.setstate(std::ios::failbit);
    return in;
}

std::istream &cdbi_read_raw_until(std::istream &in, std::string &list, const char *marker, size_t max_length)
{
    const size_t ml = marker ? std::strlen(marker) : 0;
    if (ml == 0)
        return cdbi_stream_fail(in);
    const size_t start = list.size();
    for (int c; (c = in.get()) != EOF;) {
        list.push_back(char(c));
        const size_t got = list.size() - start;
        if (got >= ml && list.compare(list.size() - ml, ml, marker) == 0) {
            list.resize(list.size() - ml);
            return in;
        }
        if (got > max_length)
            break;
    }
    return cdbi_stream_fail(in);
}

std::istream &cdbi_read_until(std::istream &in, char *buffer, int32_t size, const char *terminator, int32_t *length)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    if (length)
        *length = 0;
    if (buffer || length) {
        std::string seen;
        if (!cdbi_read_raw_until(in, seen, terminator))
            return in;
        if (length)
            *length = int32_t(std::min(seen.size(), size_t(INT32_MAX)));
        if (buffer && size > 0) {
            const size_t kept = std::min(seen.size(), size_t(size - 1));
            std::memcpy(buffer, seen.data(), kept);
            buffer[kept] = 0;
        }
        return in;
    }
    // Without a buffer only the tail that can still start the terminator needs keeping.
    const size_t tl = terminator ? std::strlen(terminator) : 0;
    std::string seen;
    for (int c; tl > 0 && (c = in.get()) != EOF;) {
        seen.push_back(char(c));
        if (seen.size() >= tl && seen.compare(seen.size() - tl, tl, terminator) == 0)
            return in;
        if (seen.size() > 4 * tl + 64)
            seen.erase(0, seen.size() - tl);
    }
    return cdbi_stream_fail(in);
}

std::istream &cdbi_read_until(std::istream &in, const char *terminator)
{
    return cdbi_read_until(in, nullptr, 0, terminator, nullptr);
}

void cdbi_write_int(int32_t value, std::ostream &out)
{
    const uint32_t u = uint32_t(value);
    const char b[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char(u >> 24)};
    out.write(b, 4);
}

bool cdbi_read_int(int32_t *value, std::istream &in)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char *>(b), 4))
        return false;
    *value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

namespace {

// The two digits of each number below 100.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[size_t(2 * i)] = char('0' + i / 10);
        t[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

void put_digits4(uint32_t v, char *out)
{
    std::memcpy(out, &kDigitPairs[2 * (v / 100)], 2);
    std::memcpy(out + 2, &kDigitPairs[2 * (v % 100)], 2);
}

// The 17 decimal digits of d (below 10^17), leading zeros included, two at a time.
void put_digits17(uint64_t d, char *out)
{
    out[0] = char('0' + d / 10000000000000000ull);
    const uint64_t rest = d % 10000000000000000ull;
    const uint32_t hi = uint32_t(rest / 100000000), lo = uint32_t(rest % 100000000);
    put_digits4(hi / 10000, out + 1);
    put_digits4(hi % 10000, out + 5);
    put_digits4(lo / 10000, out + 9);
    put_digits4(lo % 10000, out + 13);
}

size_t format_real17(double value, char *out)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int((bits >> 52) & 0x7ff);
    const double magnitude = std::fabs(value);
    if (biased != 0 && biased != 0x7ff && magnitude >= 1e-6 && magnitude < 4503599627370496.0) {
        const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
        const int shift = 1075 - biased; // value = m * 2^-shift
        // floor(log10(x)) from the binary exponent, at most one too small (corrected below).
        const int e2 = biased - 1023;
        int e10 = e2 >= 0 ? (e2 * 78913) >> 18 : -((-e2 * 78913 + (1 << 18) - 1) >> 18);
        uint64_t d = 0;
        int found = digits17(m, shift, e10, &d);
        if (found == -1 || found == 1) // log10 was one off
            found = digits17(m, shift, e10 += found, &d);
        if (found == 2) {
            ++e10;
            found = 0;
        }
        const bool ok = found == 0;
        if (ok) {
            char digits[17];
            put_digits17(d, digits);
            int last = 16; // the last significant digit kept ("%g" drops trailing zeros)
            while (last > 0 && digits[last] == '0')
                --last;
            char *o = out;
            if (value < 0)
                *o++ = '-';
            if (e10 < -4) {
                *o++ = digits[0];
                if (last > 0) {
                    *o++ = '.';
                    for (int i = 1; i <= last; ++i)
                        *o++ = digits[i];
                }
                const int x = -e10;
                *o++ = 'e';
                *o++ = '-';
                if (x >= 100)
                    *o++ = char('0' + x / 100);
                *o++ = char('0' + (x / 10) % 10);
                *o++ = char('0' + x % 10);
            } else if (e10 < 0) {
                *o++ = '0';
                *o++ = '.';
                for (int i = 0; i < -e10 - 1; ++i)
                    *o++ = '0';
                for (int i = 0; i <= last; ++i)
                    *o++ = digits[i];
            } else {
                for (int i = 0; i <= e10; ++i)
                    *o++ = digits[i];
                if (last > e10) {
                    *o++ = '.';
                    for (int i = e10 + 1; i <= last; ++i)
                        *o++ = digits[i];
                }
            }
            return size_t(o - out);
        }
    }
    // to_chars with a precision is defined to give printf's text.
    const std::to_chars_result r = std::to_chars(out, out + 32, value, std::chars_format::general, 17);
    return r.ec == std::errc() ? size_t(r.ptr - out) : 0;
}

// The texts of recently formatted reals, by their bits. Measured values repeat across the inks
// of a book (spectra of four decimals, the same substrate under every ink), so most values of a
// large book are copied from here instead of being formatted again. Two slots (one cache line)
// per hash of the bits, the newer first; a slot holds a text of up to 23 characters (ink values
// have at most 20).
struct Real17Slot {
    uint64_t bits;
    uint8_t length; // 0: empty
    char text[23];
};
struct alignas(64) Real17Pair {
    Real17Slot way[2];
};
constexpr int kReal17PairBits = 14; // 16384 pairs of 64 bytes

// This thread's slots; null when they could not be made (the values are then formatted).
Real17Pair *real17_slots()
{
    thread_local std::unique_ptr<Real17Pair[]> slots(new (std::nothrow) Real17Pair[size_t(1) << kReal17PairBits]());
    return slots.get();
}

uint64_t bits_of(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

Real17Pair &real17_pair(Real17Pair *slots, uint64_t bits)
{
    return slots[size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - kReal17PairBits))];
}

// The kept text of bits in its pair, or null.
const Real17Slot *real17_kept(const Real17Pair &pair, uint64_t bits)
{
    for (const Real17Slot &slot : pair.way)
        if (slot.length != 0 && slot.bits == bits)
            return &slot;
    return nullptr;
}

// The texts of the reals k / 10000 for k = 0..10000, each after a blank, made once on first use
// (some 320 KB): most values of a measured library are decimals of up to four places, which the
// reader makes as digits / 10^places, the same real as (digits * 10^(4 - places)) / 10000. A
// value is written from here only when its bits are those of the entry's real, so any other
// value (negative zero, a neighbour, more places) is formatted as before.
struct Real17Decimal {
    uint64_t bits;
    char text[23]; // the blank and the text
    uint8_t length;
};
constexpr int kReal17Decimals = 10000;

const Real17Decimal *real17_decimals()
{
    static const std::unique_ptr<Real17Decimal[]> table = [] {
        std::unique_ptr<Real17Decimal[]> t(new (std::nothrow) Real17Decimal[kReal17Decimals + 1]());
        if (!t)
            return t;
        for (int k = 0; k <= kReal17Decimals; ++k) {
            const double v = k / double(kReal17Decimals);
            Real17Decimal &d = t[size_t(k)];
            char text[40];
            text[0] = ' ';
            const size_t n = 1 + format_real17(v, text + 1);
            // Every text of the table is short (" 0.0123" to " 0.99990000000000001"); an entry
            // that would not fit is left out and never matches.
            if (n == 1 || n > sizeof d.text) {
                d.bits = ~uint64_t(0); // a NaN: no value looked up matches it
                continue;
            }
            d.bits = bits_of(v);
            d.length = uint8_t(n);
            std::memcpy(d.text, text, n);
        }
        return t;
    }();
    return table.get();
}

// The entry of the table whose real value is, or null.
const Real17Decimal *real17_decimal(const Real17Decimal *table, double value)
{
    // Only the bits of +0 to 1 are at most those of 1 (a sign, NaN or larger magnitude are
    // above them): out of that range no entry can match; inside it, the nearest k is the only
    // candidate.
    const uint64_t bits = bits_of(value);
    if (bits > 0x3FF0000000000000ull)
        return nullptr;
    const Real17Decimal *d = &table[int64_t(value * kReal17Decimals + 0.5)];
    return d->bits == bits ? d : nullptr;
}

// cdbi_format_real17 over the given slots.
size_t format_real17_kept(Real17Pair *slots, double value, char *out)
{
    const uint64_t bits = bits_of(value);
    Real17Pair &pair = real17_pair(slots, bits);
    if (const Real17Slot *slot = real17_kept(pair, bits)) {
        std::memcpy(out, slot->text, sizeof slot->text);
        return slot->length;
    }
    const size_t n = format_real17(value, out);
    if (n > 0 && n <= sizeof pair.way[0].text) {
        pair.way[1] = pair.way[0];
        pair.way[0].bits = bits;
        pair.way[0].length = uint8_t(n);
        std::memcpy(pair.way[0].text, out, sizeof pair.way[0].text);
    }
    return n;
}

// The texts of recently written colours (" v1 v2 ... vn", each value after a blank), by the
// bits of their values. Within a book a colour comes again and again: the full tone is also
// the ink's colour on white, a library's inks share one substrate, and an encoded ink repeats
// the tints of its measured ink. One slot per hash of the values; colours of fewer values, or
// of more than a stored colour holds, are formatted every time.
constexpr size_t kColourTextMaxValues = size_t(kInkColorMaxValues);
constexpr size_t kColourTextMinValues = 4;
constexpr size_t kReal17Room = 33; // a blank and the at most 32 characters of format_real17
struct ColourTextSlot {
    uint32_t count; // 0: empty
    uint32_t length;
    uint64_t bits[kColourTextMaxValues];
    char text[kColourTextMaxValues * kReal17Room];
};
constexpr int kColourTextSlotBits = 8; // 256 slots of some 1.5 KB

ColourTextSlot *colour_text_slots()
{
    thread_local std::unique_ptr<ColourTextSlot[]> slots(new (std::nothrow)
                                                             ColourTextSlot[size_t(1) << kColourTextSlotBits]());
    return slots.get();
}

// The values, each after a blank, into out (kReal17Room bytes for each value and 23 more: a
// kept text is copied whole); the length.
size_t format_reals17(const double *values, size_t count, char *out)
{
    char *o = out;
    const Real17Decimal *decimals = real17_decimals();
    Real17Pair *slots = nullptr;
    const double *v = values, *const end = values + count;
    while (v != end) {
        // The decimals in a run, each from the table, until a value that is not one.
        if (decimals) {
            const Real17Decimal *d;
            while (v != end && (d = real17_decimal(decimals, *v)) != nullptr) {
                std::memcpy(o, d->text, sizeof d->text);
                o += d->length;
                ++v;
            }
            if (v == end)
                break;
        }
        *o++ = ' ';
        if (!slots)
            slots = real17_slots();
        o += slots ? format_real17_kept(slots, *v, o) : format_real17(*v, o);
        ++v;
    }
    return size_t(o - out);
}

// The values, each after a blank, at p; the end of what was written. Room: color_room.
char *put_reals17(char *p, const std::vector<double> &values)
{
    const size_t count = values.size();
    if (count < kColourTextMinValues || count > kColourTextMaxValues) {
        for (size_t at = 0; at < count; at += kColourTextMaxValues)
            p += format_reals17(values.data() + at, std::min(count - at, kColourTextMaxValues), p);
        return p;
    }
    ColourTextSlot *slots = colour_text_slots();
    // The slot by four of the values and the count: the whole colour is compared below, so
    // colours that share those four values only share a slot.
    const uint64_t h =
        ((bits_of(values[0]) * 0x9E3779B97F4A7C15ull) ^ (bits_of(values[count / 3]) * 0xC2B2AE3D27D4EB4Full) ^
         (bits_of(values[2 * count / 3]) * 0x165667B19E3779F9ull) ^ (bits_of(values[count - 1]) + count)) *
        0x9E3779B97F4A7C15ull;
    ColourTextSlot *slot = slots ? &slots[size_t(h >> (64 - kColourTextSlotBits))] : nullptr;
    if (slot && slot->count == count && std::memcmp(slot->bits, values.data(), count * sizeof(double)) == 0) {
        std::memcpy(p, slot->text, slot->length);
        return p + slot->length;
    }
    const size_t n = format_reals17(values.data(), count, p);
    if (slot) {
        slot->count = uint32_t(count);
        slot->length = uint32_t(n);
        std::memcpy(slot->bits, values.data(), count * sizeof(double));
        std::memcpy(slot->text, p, n);
    }
    return p + n;
}

// Room for put_color: the process, the count and each value after a blank (format_reals17
// copies a kept text whole, up to 23 bytes past the last value's place).
size_t color_room(const TInkColor &c)
{
    return text_room(c.process) + 1 + kCountRoom + c.values.size() * kReal17Room + 23;
}

} // namespace

size_t cdbi_format_real17(double value, char *out)
{
    const Real17Decimal *decimals = real17_decimals();
    if (const Real17Decimal *d = decimals ? real17_decimal(decimals, value) : nullptr) {
        std::memcpy(out, d->text + 1, size_t(d->length - 1));
        return size_t(d->length - 1);
    }
    Real17Pair *slots = real17_slots();
    return slots ? format_real17_kept(slots, value, out) : format_real17(value, out);
}

void cdbi_write_real(double value, std::ostream &out)
{
    const float f = float(value);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    const char b[4] = {char(u >> 24), char((u >> 16) & 0xff), char((u >> 8) & 0xff), char(u & 0xff)};
    out.write(b, 4);
}

bool cdbi_read_real(double *value, std::istream &in)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char *>(b), 4))
        return false;
    const uint32_t u = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    float f;
    std::memcpy(&f, &u, 4);
    *value = f;
    return true;
}

void cdbi_write_string(const std::string &text, std::ostream &out)
{
    cdbi_write_int(int32_t(text.size()), out);
    out.write(text.data(), std::streamsize(text.size()));
}

void cdbi_write_cstring(const char *text, std::ostream &out) { cdbi_write_string(text ? text : "", out); }

bool cdbi_read_string(std::string *text, std::istream &in, int32_t max_length)
{
    int32_t n = 0;
    if (!cdbi_read_int(&n, in) || n < 0 || n > max_length) {
        cdbi_stream_fail(in);
        return false;
    }
    text->assign(size_t(n), '\0');
    if (n > 0 && !in.read(text->data(), n))
        return false;
    return true;
}

// ---------------------------------------------------------------- colours

int32_t ink_color_to_xyz(const TInkColor &color, const TIlluminant *illuminant, const TObserver *observer, double *xyz)
{
    if (!xyz)
        return -1;
    if (color.process == "xyz" && color.values.size() == 3) {
        std::memcpy(xyz, color.values.data(), 3 * sizeof(double));
        return 0;
    }
    if (!illuminant)
        return -1;
    const TObserver obs = observer ? *observer : TObserver(0);
    TColorimetry col(illuminant, obs, kSpectrumGridCount);
    if (col.Status() != 0)
        return -1;
    if (color.process == "spec" && color.values.size() == size_t(kSpectrumGridCount)) {
        TSpectrum s(color.values.data());
        return col.SpectrumToXYZ(&s, xyz, kSpectrumGridCount) == 0 ? 0 : -1;
    }
    if (color.process == "lab" && color.values.size() == 3) {
        double white[3];
        col.GetWhitePoint(white);
        return TLabSpace(white).LabToXYZ(color.values.data(), xyz) == 0 ? 0 : -1;
    }
    return -1;
}

const char *ink_primary_definition_name(int32_t code)
{
    static const char *const names[] = {"BLACKANDWHITE", "RASTER", "RECIPE", "BASIC",
                                        "BASIC+RASTER",  "COLOR",  "LWINK",  "SMARTCOLOUR"};
    return code >= 1 && code <= 8 ? names[code - 1] : nullptr;
}

// ---------------------------------------------------------------- representations

TInkRep::TInkRep(const TInkRep &other)
    : TCMSObj(other), name_(other.name_), abbreviation_(other.abbreviation_), group_name_(other.group_name_),
      pit_name_(other.pit_name_), opacity_(other.opacity_), on_white_(other.on_white_)
{
    // A copy starts without users and without a group.
}

TInkRep::~TInkRep() = default;

void TInkRep::AddUse()
{
    ++uses_;
    if (group_)
        group_->AddUse();
}

void TInkRep::DropUse()
{
    TDbGroup *g = group_;
    const int32_t left = --uses_;
    if (g)
        g->ReleaseUse();
    if (left <= 0)
        delete this;
    // A group the database already let go lives as long as someone else uses it.
    if (g && g->IsOrphan() && !g->IsDying() && g->GetUseCount() <= g->GetNrOfObjects())
        delete g;
}

void TInkRep::SetGroup(TDbGroup *group)
{
    if (group == group_)
        return;
    TDbGroup *old = group_;
    for (int32_t i = 0; i < uses_; ++i) {
        if (group)
            group->AddUse();
        if (old)
            old->ReleaseUse();
    }
    group_ = group;
    if (old && old->IsOrphan() && !old->IsDying() && old->GetUseCount() <= old->GetNrOfObjects())
        delete old;
}

bool TInkRep::SameOpacity(const TInkRep &other) const
{
    return std::fabs(GetOpacity() - other.GetOpacity()) <= 0.01 + 1e-12;
}

int32_t TInkRep::GetColourOnWhite(TInkColor *out) const
{
    if (!out || on_white_.empty())
        return -1;
    *out = on_white_;
    return 0;
}

void TInkRep::AssignFrom(const TInkRep &other)
{
    name_ = other.name_;
    abbreviation_ = other.abbreviation_;
    group_name_ = other.group_name_;
    pit_name_ = other.pit_name_;
    opacity_ = other.opacity_;
    on_white_ = other.on_white_;
}

bool TInkRep::AppendCommon(std::string &out, const char *group) const
{
    const std::string_view g = group ? std::string_view(group) : std::string_view(group_name_);
    // The literals take 39 bytes.
    const TextRoom room(48 + text_room(name_) + text_room(abbreviation_) + text_room(g) + text_room(pit_name_) +
                        kRealRoom + color_room(on_white_));
    char *p = room.begin();
    bool one_line = true;
    p = put_literal(p, "name ");
    p = put_text(p, name_, one_line);
    p = put_literal(p, " abbr ");
    p = put_text(p, abbreviation_, one_line);
    p = put_literal(p, " group ");
    p = put_text(p, g, one_line);
    p = put_literal(p, " pit ");
    p = put_text(p, pit_name_, one_line);
    p = put_literal(p, " opacity ");
    p = put_real(p, opacity_);
    p = put_literal(p, " white ");
    p = put_color(p, on_white_, one_line);
    room.AppendTo(out, p);
    return one_line;
}

bool TInkRep::ReadField(const std::string &word, std::istream &in)
{
    if (word == "name")
        return read_text(in, &name_);
    if (word == "abbr")
        return read_text(in, &abbreviation_);
    if (word == "group")
        return read_text(in, &group_name_);
    if (word == "pit")
        return read_text(in, &pit_name_);
    if (word == "opacity")
        return read_real(in, &opacity_);
    if (word == "white")
        return read_color(in, &on_white_);
    return false;
}

void TInkRep::WriteStream(std::ostream &out) const
{
    std::string text;
    AppendText(text, nullptr);
    out.write(text.data(), std::streamsize(text.size()));
}

bool TInkRep::AppendText(std::string &out, const char *group) const
{
    append_literal(out, "{ ");
    const bool one_line = AppendCommon(out, group);
    append_literal(out, " }");
    return one_line;
}

void TInkRep::ReadStream(std::istream &in)
{
    read_failed_ = true;
    if (!cdbi_peek_open_brace(in) || !cdbi_read_open_brace(in))
        return;
    std::string word;
    while (true) {
        if (cdbi_peek_close_brace(in)) {
            in.get();
            read_failed_ = false;
            return;
        }
        if (!(in >> word) || !ReadField(word, in))
            return;
    }
}

void TInkRep::Print(std::ostream &out) const
{
    out << "name " << name_ << "\ngroup " << group_name_ << "\nopacity " << opacity_ << "\n";
}

TColInk::TColInk(TLibrary *library, const TInkColor &color) : TInkRep(library) { on_white_ = color; }

TColInk::TColInk(TLibrary *library, const char *name, const char *group) : TInkRep(library)
{
    SetName(name);
    SetGroupName(group);
}

int32_t TColInk::SetInkType(int32_t code)
{
    if (!ink_primary_definition_name(code))
        return -1;
    ink_type_ = code;
    return 0;
}

void TColInk::AssignFrom(const TInkRep &other)
{
    TInkRep::AssignFrom(other);
    if (const TColInk *c = dynamic_cast<const TColInk *>(&other))
        ink_type_ = c->ink_type_;
}

bool TColInk::AppendText(std::string &out, const char *group) const
{
    append_literal(out, "{ ");
    const bool one_line = AppendCommon(out, group);
    if (ink_type_ != kInkColor) {
        append_literal(out, " type ");
        append_int(out, ink_type_);
    }
    append_literal(out, " }");
    return one_line;
}

bool TColInk::ReadField(const std::string &word, std::istream &in)
{
    if (word != "type")
        return TInkRep::ReadField(word, in);
    int32_t code = 0;
    return (in >> code) && SetInkType(code) == 0;
}

TRealInk::TRealInk(TLibrary *library, const char *name, const char *group, int32_t primary_definition)
    : TInkRep(library), primary_definition_(primary_definition)
{
    SetName(name);
    SetGroupName(group);
}

TRealInk::TRealInk(TLibrary *library, const char *name, const TInkSeries &white, const TInkSeries &grey,
                   const TInkSeries &black)
    : TInkRep(library)
{
    SetName(name);
    series_[0] = white;
    series_[1] = grey;
    series_[2] = black;
    if (!white.colors.empty())
        on_white_ = white.colors.back();
    opacity_ = GetOpacity();
}

TRealInk::TRealInk(TLibrary *library, const char *name, TInkSeries &&white) : TInkRep(library)
{
    SetName(name);
    series_[0] = std::move(white);
    if (!series_[0].colors.empty())
        on_white_ = series_[0].colors.back();
    opacity_ = GetOpacity();
}

int32_t TRealInk::SetPrimaryDefinition(int32_t code)
{
    if (!ink_primary_definition_name(code) || code == kInkColor)
        return -1;
    primary_definition_ = code;
    return 0;
}

double TRealInk::GetOpacity() const
{
    // Contrast of the full tone on black against the full tone on white, both above the black
    // substrate: 0 for an ink that hides nothing, 1 for one that covers black completely.
    const TInkSeries &w = series_[0], &b = series_[2];
    if (w.colors.empty() || b.colors.empty() || b.substrate.empty())
        return opacity_;
    TIlluminant *none = nullptr;
    (void)none;
    auto luminance = [](const TInkColor &c) {
        // Mean reflectance stands for Y here: opacity is a ratio of lightness above black.
        double s = 0;
        for (double v : c.values)
            s += v;
        return c.values.empty() ? 0.0 : s / double(c.values.size());
    };
    const double yw = luminance(w.colors.back()), yb = luminance(b.colors.back()), ys = luminance(b.substrate);
    if (yw - ys <= 1e-9)
        return 1.0;
    const double o = (yb - ys) / (yw - ys);
    return o < 0 ? 0 : (o > 1 ? 1 : o);
}

void TRealInk::AssignFrom(const TInkRep &other)
{
    TInkRep::AssignFrom(other);
    if (const TRealInk *r = dynamic_cast<const TRealInk *>(&other)) {
        primary_definition_ = r->primary_definition_;
        for (int i = 0; i < 3; ++i)
            series_[i] = r->series_[i];
        recipe_ = r->recipe_;
    }
}

bool TRealInk::AppendText(std::string &out, const char *group) const
{
    append_literal(out, "{ ");
    bool one_line = AppendCommon(out, group);
    // " primdef " and its number, " recipe " and its count and colon, " }": 60 bytes at most;
    // " series k " 10 for each series, a blank and a concentration before each colour.
    size_t n = 64 + 2 * recipe_.size();
    for (const TInkSeries &s : series_) {
        n += 16 + color_room(s.substrate) + 1 + kCountRoom;
        for (const TInkColor &c : s.colors)
            n += 2 + kRealRoom + color_room(c);
    }
    const TextRoom room(n);
    char *p = room.begin();
    p = put_literal(p, " primdef ");
    p = put_int(p, primary_definition_);
    for (int k = 0; k < 3; ++k) {
        const TInkSeries &s = series_[k];
        p = put_literal(p, " series ");
        *p++ = char('0' + k);
        *p++ = ' ';
        p = put_color(p, s.substrate, one_line);
        *p++ = ' ';
        p = put_count(p, s.colors.size());
        for (size_t i = 0; i < s.colors.size(); ++i) {
            *p++ = ' ';
            p = put_real(p, i < s.concentrations.size() ? s.concentrations[i] : 100.0);
            *p++ = ' ';
            p = put_color(p, s.colors[i], one_line);
        }
    }
    if (!recipe_.empty()) {
        static const char kDigits[] = "0123456789abcdef";
        p = put_literal(p, " recipe ");
        p = put_count(p, recipe_.size() * 2);
        *p++ = ':';
        for (char c : recipe_) {
            *p++ = kDigits[uint8_t(c) >> 4];
            *p++ = kDigits[uint8_t(c) & 15];
        }
    }
    p = put_literal(p, " }");
    room.AppendTo(out, p);
    return one_line;
}

void TRealInk::ReadStream(std::istream &in)
{
    read_failed_ = true;
    if (!cdbi_peek_open_brace(in) || !cdbi_read_open_brace(in))
        return;
    std::string word;
    while (true) {
        if (cdbi_peek_close_brace(in)) {
            in.get();
            read_failed_ = !ink_primary_definition_name(primary_definition_);
            return;
        }
        if (!(in >> word))
            return;
        if (word == "primdef") {
            if (!(in >> primary_definition_))
                return;
        } else if (word == "series") {
            long k = -1, n = -1;
            if (!(in >> k) || k < 0 || k > 2)
                return;
            TInkSeries s;
            if (!read_color(in, &s.substrate) || !(in >> n) || n < 0 || n > kMaxSeriesSteps)
                return;
            for (long i = 0; i < n; ++i) {
                double c = 0;
                TInkColor col;
                if (!read_real(in, &c) || !read_color(in, &col))
                    return;
                s.concentrations.push_back(c);
                s.colors.push_back(std::move(col));
            }
            series_[k] = std::move(s);
        } else if (word == "recipe") {
            long n = -1;
            skip_ws(in);
            if (!(in >> n) || n < 2 || n > kMaxRecipeHex || n % 2 != 0 || in.get() != ':')
                return;
            std::string hex(size_t(n), '\0');
            if (!in.read(hex.data(), n))
                return;
            std::string bytes;
            bytes.reserve(size_t(n / 2));
            for (long i = 0; i < n; i += 2) {
                const auto digit = [](char c) {
                    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                };
                const int hi = digit(hex[size_t(i)]), lo = digit(hex[size_t(i + 1)]);
                if (hi < 0 || lo < 0)
                    return;
                bytes.push_back(char(hi * 16 + lo));
            }
            recipe_ = std::move(bytes);
        } else if (!ReadField(word, in)) {
            return;
        }
    }
}

void TRealInk::Print(std::ostream &out) const
{
    TInkRep::Print(out);
    out << "primary definition "
        << (ink_primary_definition_name(primary_definition_) ? ink_primary_definition_name(primary_definition_) : "?")
        << "\n";
}

// ---------------------------------------------------------------- the ink handle

void TInk::Take(TInkRep *rep)
{
    rep_ = rep;
    if (rep_)
        rep_->AddUse();
}

void TInk::Drop()
{
    if (rep_)
        rep_->DropUse();
    rep_ = nullptr;
}

TInk::TInk(TLibrary *library) : TCMSObj(library) {}

TInk::TInk(TLibrary *library, const TInkColor &color) : TCMSObj(library) { Take(new TColInk(library, color)); }

TInk::TInk(TLibrary *library, const double *values, int32_t count, const char *process, double opacity)
    : TCMSObj(library)
{
    TInkColor c;
    c.process = process ? process : "";
    if (values && count > 0 && count <= kInkColorMaxValues)
        c.values.assign(values, values + count);
    TColInk *rep = new TColInk(library, c);
    rep->SetOpacity(opacity);
    Take(rep);
}

TInk::TInk(TLibrary *library, const char *name, const char *group, int32_t primary_definition) : TCMSObj(library)
{
    if (primary_definition == kInkColor)
        Take(new TColInk(library, name, group));
    else
        Take(new TRealInk(library, name, group, primary_definition));
}

TInk::TInk(TLibrary *library, const char *name, const TInkSeries &white, const TInkSeries &grey,
           const TInkSeries &black)
    : TCMSObj(library)
{
    Take(new TRealInk(library, name, white, grey, black));
}

TInk::TInk(TLibrary *library, CDB_COLOR on_white, CDB_COLOR white_substrate, CDB_COLOR on_grey,
           CDB_COLOR grey_substrate, CDB_COLOR on_black, CDB_COLOR black_substrate)
    : TCMSObj(library)
{
    const CDB_COLOR pairs[3][2] = {{on_white, white_substrate}, {on_grey, grey_substrate}, {on_black, black_substrate}};
    TInkSeries series[3];
    for (int b = 0; b < 3; ++b) {
        TInkColor full;
        if (ink_color_from_handle(pairs[b][0], &full) != 0 ||
            ink_color_from_handle(pairs[b][1], &series[b].substrate) != 0)
            return;
        series[b].concentrations.push_back(100.0);
        series[b].colors.push_back(std::move(full));
    }
    auto *rep = new TRealInk(library, "", series[0], series[1], series[2]);
    if (rep->SetPrimaryDefinition(kInkBlackAndWhite) != 0) {
        reuse_error("can't push primary definition.", kSource, __LINE__);
        delete rep;
        return;
    }
    Take(rep);
}

TInk::TInk(TLibrary *library, const char *name, TInkSeries &&white) : TCMSObj(library)
{
    Take(new TRealInk(library, name, std::move(white)));
}

TInk::TInk(TLibrary *library, const char *name, const char *group, const char *process, int32_t count,
           const TInkMeasuredData &white, const TInkMeasuredData &grey, const TInkMeasuredData &black)
    : TCMSObj(library)
{
    if (!process || !*process || !db_name_is_valid(name) || white.steps < 1 || !measured_count_fits(process, count))
        return;
    TInkSeries series[3];
    const TInkMeasuredData *data[3] = {&white, &grey, &black};
    for (int32_t b = 0; b < 3; ++b)
        if (!measured_series(process, count, *data[b], &series[b]))
            return;
    auto *rep = new TRealInk(library, name, series[0], series[1], series[2]);
    rep->SetGroupName(group);
    Take(rep);
}

TInk::TInk(TLibrary *library, const char *name, const TInkMeasuredData &white_spectra,
           const TInkMeasuredData &grey_spectra, const TInkMeasuredData &black_spectra)
    : TInk(library, name, "", "spec", kSpectrumGridCount, white_spectra, grey_spectra, black_spectra)
{
}

TInk::TInk(const TInk &other, double tint, const char *pit) : TCMSObj(other)
{
    const auto *real = dynamic_cast<const TRealInk *>(other.rep_);
    if (!real || !(tint > 0 && tint <= 100))
        return;
    TInkSeries series[3];
    for (int32_t b = 0; b < 3; ++b)
        if (!tint_series(real->Series(b), tint, &series[b]))
            return;
    if (series[0].empty())
        return;
    char percent[32];
    std::snprintf(percent, sizeof percent, " %g%%", tint);
    const std::string name = std::string(real->GetName()) + percent;
    auto *rep = new TRealInk(real->Owner(), name.c_str(), series[0], series[1], series[2]);
    rep->SetGroupName(real->GetGroupName());
    rep->SetPitName(pit && *pit ? pit : real->GetPitName());
    Take(rep);
}

TInk::TInk(const TInk &other) : TCMSObj(other)
{
    Take(other.rep_);
    empty_ = other.rep_ ? 0 : 1;
}

TInk::TInk(TInkRep *rep) : TCMSObj(rep ? rep->Owner() : nullptr) { Take(rep); }

TInk &TInk::operator=(const TInk &other)
{
    if (this == &other)
        return *this;
    TInkRep *keep = other.rep_;
    if (keep)
        keep->AddUse();
    Drop();
    rep_ = keep;
    library_ = other.library_;
    return *this;
}

TInk::~TInk()
{
    if (!rep_ || released_)
        return;
    released_ = 1;
    TInkRep *rep = rep_;
    if (rep->GetUseCount() == 3 && std::strcmp(rep->GetGroupName(), kNonsaveable) == 0 && rep->GetGroup() &&
        rep->GetGroup()->GetDb()) {
        // The last outside holder of a scratch ink: the scratch book's position and the group's
        // own ink are the other two uses, so the ink leaves the scratch book.
        for (int i = 0; i < 3; ++i)
            rep->AddUse();
        const std::string name = rep->GetName();
        rep->GetGroup()->GetDb()->RemoveObjectFromBook(kNonsaveable, name.c_str());
        for (int i = 0; i < 3; ++i)
            rep->DropUse();
        rep_ = nullptr;
        rep->DropUse();
        return;
    }
    rep_ = nullptr;
    rep->DropUse();
}

bool TInk::SameOpacity(const TInk &other) const { return rep_ && other.rep_ && rep_->SameOpacity(*other.rep_); }

TInk *TInk::DeepCopy() const
{
    std::unique_ptr<TInk> ink(new (std::nothrow) TInk(library_));
    if (!ink)
        return nullptr;
    if (rep_) {
        TInkRep *copy = rep_->DeepCopy();
        if (!copy)
            return nullptr;
        ink->Take(copy);
    }
    return ink.release(); // the caller's
}

void TInk::Assign(const TInk &other)
{
    if (rep_ && other.rep_ && rep_ != other.rep_)
        rep_->AssignFrom(*other.rep_);
    library_ = other.library_;
}

const char *TInk::GetName() const { return rep_ ? rep_->GetName() : nullptr; }
const char *TInk::GetAbbreviation() const { return rep_ ? rep_->GetAbbreviation() : nullptr; }
const char *TInk::GetGroupName() const { return rep_ ? rep_->GetGroupName() : nullptr; }

int32_t TInk::SetName(const char *name)
{
    if (!rep_)
        return -1;
    rep_->SetName(name);
    return 0;
}

void TInk::SetAbbreviation(const char *text)
{
    if (rep_)
        rep_->SetAbbreviation(text);
}

int32_t TInk::SetGroupName(const char *text)
{
    if (!rep_)
        return -1;
    rep_->SetGroupName(text);
    return 0;
}

int32_t TInk::SetGroup(TDbGroup *group)
{
    if (!rep_)
        return -1;
    rep_->SetGroup(group);
    return 0;
}

void TInk::GetPitName(char *out, int32_t size) const
{
    if (!rep_ || !out || size <= 0)
        return;
    reuse_strncpy0(out, rep_->GetPitName(), size_t(size - 1));
}

int32_t TInk::GetPrimaryDefinition(int32_t *code) const
{
    if (!rep_ || !code)
        return -1;
    const TRealInk *r = dynamic_cast<const TRealInk *>(rep_);
    const TColInk *c = dynamic_cast<const TColInk *>(rep_);
    *code = r ? r->GetPrimaryDefinition() : c ? c->GetInkType() : kInkColor;
    return 0;
}

void TInk::SetPrimaryDefinition(int32_t code) { SetInkType(code); }

int32_t TInk::GetInkType() const
{
    int32_t code = -1;
    return GetPrimaryDefinition(&code) == 0 ? code : -1;
}

int32_t TInk::SetInkType(int32_t code)
{
    if (TRealInk *r = dynamic_cast<TRealInk *>(rep_))
        return r->SetPrimaryDefinition(code);
    if (TColInk *c = dynamic_cast<TColInk *>(rep_))
        return c->SetInkType(code);
    return -1;
}

bool TInk::IsModified() const { return rep_ && rep_->IsModified(); }

int32_t TInk::SetModified(bool on)
{
    if (!rep_)
        return -1;
    rep_->SetModified(on);
    return 0;
}

bool TInk::IsRealInk() const { return rep_ && rep_->IsRealInk(); }
bool TInk::IsColourInk() const { return rep_ && !rep_->IsRealInk(); }

bool TInk::IsBasicRaster() const
{
    int32_t code = 0;
    return IsRealInk() && GetPrimaryDefinition(&code) == 0 && code == kInkBasicRaster;
}

bool TInk::HasSpectrum() const
{
    if (!rep_)
        return false;
    if (rep_->IsRealInk())
        return true;
    TInkColor c;
    return rep_->GetColourOnWhite(&c) == 0 && c.process == "spec";
}

int32_t TInk::GetColourOnWhite(TInkColor *out) const { return rep_ ? rep_->GetColourOnWhite(out) : -1; }

void TInk::SetColourOnWhite(const TInkColor &color)
{
    if (rep_)
        rep_->SetColourOnWhite(color);
}

double TInk::GetOpacity() const { return rep_ ? rep_->GetOpacity() : 0; }

int32_t TInk::GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const
{
    TInkColor c;
    if (!rep_ || rep_->GetColourOnWhite(&c) != 0)
        return -1;
    return ink_color_to_xyz(c, illuminant, observer, xyz);
}

int32_t TInk::GetWhiteSubstrateXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const
{
    const TRealInk *r = dynamic_cast<const TRealInk *>(rep_);
    if (!r || r->Series(0).substrate.empty())
        return -1;
    return ink_color_to_xyz(r->Series(0).substrate, illuminant, observer, xyz);
}

int32_t TInk::GetNrOfRasterValues(int32_t *count) const
{
    if (!rep_ || !count)
        return -1;
    const TRealInk *r = dynamic_cast<const TRealInk *>(rep_);
    // The measured steps and the bare background.
    *count = r && !r->Series(0).colors.empty() ? int32_t(r->Series(0).colors.size()) + 1 : 0;
    return 0;
}

namespace {

// Steps of one series, full tone first, the bare background last.
std::vector<size_t> step_order(const TInkSeries &s)
{
    std::vector<size_t> order(s.colors.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&s](size_t a, size_t b) {
        const double ca = a < s.concentrations.size() ? s.concentrations[a] : 100;
        const double cb = b < s.concentrations.size() ? s.concentrations[b] : 100;
        return ca > cb;
    });
    return order;
}

} // namespace

int32_t TInk::GetRasterColors(std::vector<TInkColor> *out, int32_t step, int32_t background) const
{
    const TRealInk *r = dynamic_cast<const TRealInk *>(rep_);
    if (!r || !out)
        return -1;
    const TInkSeries &s = r->Series(background);
    std::vector<TInkColor> all;
    for (size_t i : step_order(s))
        all.push_back(s.colors[i]);
    all.push_back(s.substrate);
    const int32_t n = int32_t(all.size());
    if (step < 0 || step >= n - 2 || n < 3)
        *out = std::move(all);
    else
        *out = {all[size_t(step)]};
    return 0;
}

int32_t TInk::GetRasterTints(std::vector<double> *out) const
{
    const TRealInk *r = dynamic_cast<const TRealInk *>(rep_);
    if (!r || !out)
        return -1;
    const TInkSeries &s = r->Series(0);
    out->clear();
    for (size_t i : step_order(s))
        out->push_back(1.0 - (i < s.concentrations.size() ? s.concentrations[i] : 100) / 100.0);
    out->push_back(1.0);
    return 0;
}

bool TInk::IsNamed(const char *ink, const char *group) const
{
    return rep_ && ink && group && reuse_strcmp_nocase(rep_->GetName(), ink) == 0 &&
           reuse_strcmp_nocase(rep_->GetGroupName(), group) == 0;
}

TDb *TInk::GetDb() const { return rep_ && rep_->GetGroup() ? rep_->GetGroup()->GetDb() : nullptr; }

int32_t TInk::FieldIndex(const char *text)
{
    if (!text)
        return -1;
    if (std::strcmp(text, "version") == 0)
        return 0;
    if (std::strcmp(text, "inkrep") == 0)
        return 1;
    return -1;
}

void TInk::Write(std::ostream &out) const
{
    std::string text;
    AppendText(text);
    out.write(text.data(), std::streamsize(text.size()));
}

bool TInk::AppendText(std::string &out, const char *group) const
{
    append_literal(out, "{version 0 @ENDINKFIELD inkrep ");
    bool one_line = true;
    if (rep_) {
        if (rep_->IsRealInk())
            append_literal(out, "RealInk ");
        else
            append_literal(out, "ColorInk ");
        one_line = rep_->AppendText(out, group);
    }
    append_literal(out, " @ENDINKFIELD }");
    return one_line;
}

std::istream &TInk::Read(std::istream &in)
{
    if (!cdbi_peek_open_brace(in))
        return in;
    cdbi_read_open_brace(in);
    if (!in)
        return in;
    std::string word;
    while (true) {
        if (cdbi_peek_close_brace(in))
            break;
        if (!(in >> word))
            break;
        const int32_t field = FieldIndex(word.c_str());
        if (field == 1) {
            std::string kind;
            in >> kind;
            TInkRep *read = nullptr;
            if (kind == "ColorInk")
                read = new TColInk(library_);
            else if (kind == "RealInk")
                read = new TRealInk(library_);
            if (read) {
                read->ReadStream(in);
                if (read->ReadFailed() || !in) {
                    empty_ = 1;
                    in.clear(in.rdstate() & ~std::ios::failbit);
                } else {
                    TInkRep *copy = read->DeepCopy();
                    Drop();
                    Take(copy);
                }
                delete read;
            }
        }
        cdbi_read_until(in, "@ENDINKFIELD");
        if (!in) {
            if (field == 0)
                reuse_error("reading stream failed when reading version", kSource, __LINE__);
            else if (field == 1)
                reuse_error("reading stream failed when reading inkrep", kSource, __LINE__);
            in.setstate(std::ios::badbit);
            return in;
        }
    }
    if (in.get() != '}') {
        in.setstate(std::ios::badbit);
        return in;
    }
    skip_ws(in);
    if (in.eof())
        in.clear(in.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
    return in;
}

void TInk::Print(std::ostream &out) const
{
    out << "{";
    if (rep_) {
        out << "Representation "
            << "\n";
        rep_->Print(out);
    }
    out << "}";
}

std::ostream &operator<<(std::ostream &out, const TInk &ink)
{
    ink.Print(out);
    return out;
}

// ---- colour handles of inks ------------------------------------------------------------

CDB_COLOR ink_color_to_handle(TLibrary *library, const TInkColor &color)
{
    if (!library || color.empty() || color.values.size() > size_t(CDB_MAX_COORD))
        return nullptr;
    TProcFac *factory = library->GetProcFac();
    // A colour of fewer or more values than its process has channels is not that process's
    // colour: no handle rather than one with invented coordinates.
    if (!factory || factory->GetNrOfInks(color.process.c_str()) != int32_t(color.values.size()))
        return nullptr;
    double coords[CDB_MAX_COORD] = {};
    std::copy(color.values.begin(), color.values.end(), coords);
    return cdbi_color_new(library, nullptr, coords, color.process.c_str());
}

int32_t ink_color_from_handle(CDB_COLOR color, TInkColor *out)
{
    char proc[CDB_NAME_SIZE];
    double values[CDB_MAX_COORD] = {};
    if (!out || !color || !*color || cdb_color_get_procname(color, proc) != 0 || !proc[0] ||
        cdb_color_get_coord(color, proc, values) != 0)
        return -1;
    TLibrary *library = (*color)->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    int32_t n = factory ? factory->GetNrOfInks(proc) : 0;
    if (n <= 0)
        n = (*color)->nr_coord;
    if (n <= 0 || n > CDB_MAX_COORD)
        return -1;
    out->process = proc;
    out->values.assign(values, values + n);
    return 0;
}

CDB_COLOR TInk::GetColourOnWhite() const
{
    TInkColor c;
    return GetColourOnWhite(&c) == 0 ? ink_color_to_handle(InkLibrary(), c) : nullptr;
}

CDB_COLOR TInk::GetColourOnGrey() const
{
    std::vector<TInkColor> c;
    return GetRasterColors(&c, -1, 1) == 0 && c.size() > 1 ? ink_color_to_handle(InkLibrary(), c.front()) : nullptr;
}

CDB_COLOR TInk::GetColourOnBlack() const
{
    std::vector<TInkColor> c;
    return GetRasterColors(&c, -1, 2) == 0 && c.size() > 1 ? ink_color_to_handle(InkLibrary(), c.front()) : nullptr;
}

namespace {
CDB_COLOR substrate_handle(const TInkRep *rep, TLibrary *library, int32_t background)
{
    const auto *r = dynamic_cast<const TRealInk *>(rep);
    return r ? ink_color_to_handle(library, r->Series(background).substrate) : nullptr;
}
} // namespace

CDB_COLOR TInk::GetWhiteSubstrateColour() const { return substrate_handle(rep_, InkLibrary(), 0); }
CDB_COLOR TInk::GetGreySubstrateColour() const { return substrate_handle(rep_, InkLibrary(), 1); }
CDB_COLOR TInk::GetBlackSubstrateColour() const { return substrate_handle(rep_, InkLibrary(), 2); }

int32_t TInk::SetColourOnWhite(CDB_COLOR color)
{
    TInkColor c;
    if (!rep_ || ink_color_from_handle(color, &c) != 0)
        return -1;
    rep_->SetColourOnWhite(c);
    return 0;
}

int32_t TInk::GetValue(const char *process, int32_t intent, double *values) const
{
    if (!process || !*process || !values)
        return -1;
    CDB_COLOR c = GetColourOnWhite();
    if (!c)
        return -1;
    const int32_t r = cdb_color_get_coord_intent(c, process, values, intent);
    cdb_color_free(c);
    return r == 0 ? 0 : -1;
}

int32_t TInk::GetRGBValue(int32_t intent, double *rgb) const { return GetValue("rgb", intent, rgb); }

int32_t TInk::GetNormalizedValues(double *values, char *process) const
{
    if (!values || !process)
        return -1;
    process[0] = 0;
    CDB_COLOR c = GetColourOnWhite();
    if (!c)
        return -1;
    int32_t r = cdb_color_get_procname(c, process);
    if (r == 0)
        r = cdb_color_get_normalized(c, process, values);
    cdb_color_free(c);
    return r == 0 ? 0 : -1;
}

bool TInk::ListProcesses(std::vector<std::string> *names) const
{
    if (names)
        names->clear();
    const char *ink = GetName(), *group = GetGroupName();
    TLibrary *library = InkLibrary();
    TProcFac *procs = library ? library->GetProcFac() : nullptr;
    if (!ink || !*ink || !group || !*group || !procs)
        return false;
    const char *const inks[] = {ink, nullptr}, *const groups[] = {group, nullptr};
    bool any = false;
    for (const char *name = procs->FindProcessesUsingInks(inks, groups, "print", 1); name;
         name = procs->FindProcessesUsingInks(inks, groups, "print", 0)) {
        any = true;
        if (!names)
            break;
        names->emplace_back(name);
    }
    return any;
}

bool TInk::ListStrategies(std::vector<std::string> *names) const
{
    if (names)
        names->clear();
    const char *ink = GetName(), *group = GetGroupName();
    TLibrary *library = InkLibrary();
    TColTransfFac *strategies = library ? library->GetColTransfFac() : nullptr;
    if (!ink || !*ink || !group || !*group || !strategies)
        return false;
    if (!names)
        return strategies->IsInkUsed(ink, group);
    strategies->GetNamesUsingInk(names, InkId(ink, group));
    return !names->empty();
}

// ---------------------------------------------------------------- derived colours

int32_t TInk::WriteDerivedColour(CDB_DATA *cdb, const char *suffix, const TInkColor &color) const
{
    if (!cdb || !rep_ || color.empty() || !*rep_->GetName())
        return -1;
    const std::string name = std::string(rep_->GetName()) + suffix;
    CDB_COLOR handle = ink_color_to_handle(InkLibrary(), color);
    if (!handle)
        return -1;
    const int32_t r = cdbi_add_colour(cdb, rep_->GetGroupName(), handle, name.c_str(), 1, 0);
    cdb_color_free(handle);
    return r == 0 ? 0 : -1;
}

int32_t TInk::WriteCutColours(CDB_DATA *cdb) const
{
    TInkColor full;
    if (!rep_ || rep_->GetColourOnWhite(&full) != 0)
        return -1;
    return WriteDerivedColour(cdb, "_cut", full);
}

int32_t TInk::WriteRasterColours(CDB_DATA *cdb) const
{
    const TRealInk *r = dynamic_cast<const TRealInk *>(rep_);
    if (!r)
        return -1;
    const TInkSeries &s = r->Series(0);
    if (s.colors.empty() || s.concentrations.size() != s.colors.size())
        return -1;
    size_t nearest = 0;
    for (size_t i = 1; i < s.colors.size(); ++i)
        if (std::fabs(s.concentrations[i] - 50) < std::fabs(s.concentrations[nearest] - 50))
            nearest = i;
    return WriteDerivedColour(cdb, "_ras", s.colors[nearest]);
}

namespace {

void remove_if_present(CDB_DATA *cdb, const char *group, const std::string &name)
{
    char proc[CDB_ENTRY_PROC_SIZE];
    if (cdb_colour_entrance_process(cdb, group, name.c_str(), proc) == 0)
        cdbi_remove_colour(cdb, group, name.c_str());
}

} // namespace

int32_t TInk::RemoveDerivedColours(CDB_DATA *cdb) const
{
    if (!cdb || !rep_ || !*rep_->GetName())
        return 0;
    for (const char *suffix : {"_cut", "_ras", "_100_w"})
        remove_if_present(cdb, rep_->GetGroupName(), std::string(rep_->GetName()) + suffix);
    return 0;
}

int32_t TInk::RemoveFullToneColour(CDB_DATA *cdb) const
{
    if (cdb && rep_ && *rep_->GetName())
        remove_if_present(cdb, rep_->GetGroupName(), std::string(rep_->GetName()) + "_100_w");
    return 0;
}

// ---------------------------------------------------------------- measured colours and data

int32_t TRealInk::SetFullTone(int32_t background, const TInkColor &color)
{
    if (background < 0 || background > 2 || color.empty())
        return -1;
    TInkSeries &s = series_[background];
    if (s.colors.empty() || s.concentrations.size() != s.colors.size()) {
        s.concentrations.assign(1, 100.0);
        s.colors.assign(1, color);
    } else {
        const auto top = std::max_element(s.concentrations.begin(), s.concentrations.end());
        s.colors[size_t(top - s.concentrations.begin())] = color;
    }
    if (background == 0)
        on_white_ = color;
    return 0;
}

int32_t TRealInk::SetSubstrate(int32_t background, const TInkColor &color)
{
    if (background < 0 || background > 2 || color.empty())
        return -1;
    series_[background].substrate = color;
    return 0;
}

void TRealInk::Update()
{
    const TInkSeries &w = series_[0];
    if (!w.colors.empty() && w.concentrations.size() == w.colors.size()) {
        const auto top = std::max_element(w.concentrations.begin(), w.concentrations.end());
        on_white_ = w.colors[size_t(top - w.concentrations.begin())];
    }
    opacity_ = GetOpacity();
}

int32_t TInk::SetMeasuredColour(int32_t background, bool substrate, CDB_COLOR color)
{
    TRealInk *r = dynamic_cast<TRealInk *>(rep_);
    TInkColor c;
    if (!r || ink_color_from_handle(color, &c) != 0)
        return -1;
    return substrate ? r->SetSubstrate(background, c) : r->SetFullTone(background, c);
}

int32_t TInk::GetXYZOnSubstrate(const TIlluminant *illuminant, const TObserver *observer, int32_t flags,
                                double *out) const
{
    if (!out || GetXYZ(illuminant, observer, out) != 0)
        return -1;
    return (flags & 1) == 0 || GetWhiteSubstrateXYZ(illuminant, observer, out + 3) == 0 ? 0 : -1;
}

int32_t TInk::GetRasterSteps(std::vector<double> *out) const
{
    if (out)
        out->clear();
    const TRealInk *r = dynamic_cast<const TRealInk *>(rep_);
    if (!r)
        return 0;
    std::vector<double> steps = r->Series(0).concentrations;
    std::sort(steps.begin(), steps.end());
    const int32_t n = int32_t(steps.size());
    if (out)
        *out = std::move(steps);
    return n;
}

bool TInk::HasExtraMeasurements() const { return rep_ && rep_->HasExtraMeasurements(); }

int32_t TInk::SetExtraMeasurements(bool on)
{
    if (!rep_)
        return -1;
    rep_->SetExtraMeasurements(on);
    return 0;
}

void TInk::Update()
{
    if (TRealInk *r = dynamic_cast<TRealInk *>(rep_))
        r->Update();
}

int32_t TInk::GetPit(TObj **out) const
{
    if (!out)
        return -1;
    *out = nullptr;
    TDb *db = GetDb();
    TPitDb *pits = db ? db->GetPitDb() : nullptr;
    if (!pits)
        return -1;
    std::string name = rep_->GetPitName();
    if (name.empty())
        if (const auto *g = dynamic_cast<const TIdbGroup *>(rep_->GetGroup()))
            name = g->GetPitName();
    if (name.empty())
        return -1;
    return pits->pitdb_get_pit(name.c_str(), out) == 0 && *out ? 0 : -1;
}

int32_t TRealInk::SetWhiteSteps(const std::vector<double> &tints, const std::vector<TInkColor> &colors)
{
    if (tints.empty() || tints.size() != colors.size() || tints.size() > size_t(kMaxSeriesSteps))
        return -1;
    for (size_t i = 0; i < tints.size(); ++i)
        if (!(tints[i] > 0 && tints[i] <= 100) || colors[i].process != "spec" ||
            colors[i].values.size() != size_t(kInkColorMaxValues))
            return -1;
    TInkSeries &w = series_[0];
    w.concentrations = tints;
    w.colors = colors;
    Update();
    return 0;
}

int32_t TInk::SetRasterData(CDB_DATA *cdb, int32_t count, const double *tints, const char *const *names)
{
    TRealInk *r = dynamic_cast<TRealInk *>(rep_);
    if (!r || !cdb || count < 1 || count > kMaxSeriesSteps + 1 || !tints || !names)
        return -1;
    const std::string group = rep_->GetGroupName();
    std::vector<double> steps;
    std::vector<TInkColor> colours;
    TInkColor substrate;
    for (int32_t i = 0; i < count; ++i) {
        if (!names[i] || !std::isfinite(tints[i]) || tints[i] < 0 || tints[i] > 100)
            return -1;
        CDB_COLOR handle = cdbi_color_new3(InkLibrary(), cdb, names[i], group.c_str());
        double v[CDB_MAX_COORD] = {};
        const bool read = handle && cdb_color_get_coord(handle, "spec", v) == 0;
        cdb_color_free(handle);
        if (!read)
            return -1;
        TInkColor c{"spec", std::vector<double>(v, v + kInkColorMaxValues)};
        if (tints[i] == 0) {
            substrate = std::move(c);
        } else {
            steps.push_back(tints[i]);
            colours.push_back(std::move(c));
        }
    }
    // Steps by rising tint, as measured inks keep them.
    std::vector<size_t> order(steps.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return steps[a] < steps[b]; });
    std::vector<double> sorted_steps;
    std::vector<TInkColor> sorted_colours;
    for (size_t i : order) {
        sorted_steps.push_back(steps[i]);
        sorted_colours.push_back(colours[i]);
    }
    // Everything is read and checked before the ink changes.
    if (sorted_steps.empty() || sorted_steps.size() > size_t(kMaxSeriesSteps))
        return -1;
    if (!substrate.empty())
        r->SetSubstrate(0, substrate);
    return r->SetWhiteSteps(sorted_steps, sorted_colours);
}
