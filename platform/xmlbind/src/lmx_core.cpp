// Result texts, UTF conversions, lexical forms and value conversions of the run time.
#include "lmx/lmx_core.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lmx {

// Carries simple-type values between document text and C++ values, in both directions, and turns
// result codes into messages. On the way in, text is converted to UTF-8, normalised for white
// space, tested against a lexical form and then parsed. The parsers do little or no checking of
// their own, so the form test has to come first. On the way out, the format functions build the
// text and the escaping step makes it fit for markup. The functions share no mutable state, so
// apart from that order the calls are independent.
const char* GetErrorText(elmx_error code) {
    static const char* const texts[] = {
        "No Error",
        "Unable to open file",
        "Violation of xs:all cardinality constraints",
        "Attribute has already been read",
        "Attributes found in anonymous compositor",
        "XML badly formed",
        "XML character encoding not supported",
        "Inappropriate choice option selected",
        "Badly formed comment",
        "Badly formed DTD",
        "Bad end of element",
        "Bad start tag end",
        "Syntax error in end tag",
        "Bad XML Decl spec",
        "Unsupported XML version",
        "Mis-match between specified char encoding and read bytes",
        "Element not found",
        "Reference to external entity",
        "Fraction digits exceeded",
        "Length too long",
        "Length too short",
        "Mandatory element missing",
        "No pattern matched",
        "Not well formed",
        "Recursive entity definition",
        "Required attribute(s) missing",
        "Element instances exceeds maxOccurs",
        "Total digits exceeded",
        "Unable to read attribute value",
        "Unable to read element value",
        "Unknown element in xs:all",
        "Unknown element in complexContent",
        "Unexpected empty element",
        "Unexpected entity",
        "Unexpected end of message",
        "Invalid value format for this type",
        "Value greater than specified maximum",
        "Value less than specified minimum",
        "Value does not match enumerations",
        "Unexpected attribute",
        "Nilled element body not empty",
        "Entity not found",
        "Undefined error",
        "Value does not match specified fixed constraint",
        "Unknown xsi:type",
        "Type not set",
        "min/max occurs error on marshaling",
    };
    // Kept apart from the main table because these codes form a range of their own; the position
    // here is the code minus ELMX_USER_DEFINED_1.
    static const char* const user[] = {
        "User defined error 1", "User defined error 2", "User defined error 3",
        "User defined error 4", "User defined error 5", "User defined error 6",
        "User defined error 7", "User defined error 8", "User defined error 9",
    };
    // The bound 46 is the index of the last entry in texts, so a message added to that table needs
    // this number raised with it. Negative codes and codes between the two ranges fall through to
    // the general text.
    if (code >= 0 && code <= 46) return texts[code];
    if (code >= ELMX_USER_DEFINED_1 && code <= ELMX_USER_DEFINED_9) return user[code - ELMX_USER_DEFINED_1];
    return "Unknown error";
}

void ThrowSubscript() { throw std::out_of_range("invalid vector<T> subscript"); }

// ---- UTF ---------------------------------------------------------------------

std::string ToUtf8(std::u16string_view s) {
    // Names and numbers are ASCII: the leading ASCII run is copied in one pass.
    std::size_t ascii = 0;
    while (ascii < s.size() && s[ascii] < 0x80) ++ascii;
    // Sized for the ASCII run alone; the loop further down appends whatever follows, starting at
    // the first non-ASCII unit.
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(s[i]);
    if (ascii == s.size()) return out;
    out.reserve(s.size());
    for (std::size_t i = ascii; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate must be followed directly by a low one. If it is not, conversion
            // ends here and the caller gets the text converted so far, with no error signal.
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) break;
            // Each surrogate carries ten bits above 0x10000. For D83D DE00 this gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600, which is written below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // Steps over the low surrogate, which would otherwise be met on the next round as an
            // unpaired one and end the conversion.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            break;
        }
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Strict decoder: at the first malformed, truncated or out-of-range sequence it stops and returns
// what was decoded before it. A caller that must know whether all input was used has to find that
// out separately.
std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        std::uint32_t c;
        int n;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // The lead byte gives the top bits of the code point in c and the number of continuation
        // bytes still to come in n. A stray continuation byte matches none of the patterns and
        // ends the loop.
        if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 3;
        } else
            break;
        bool ok = true;
        for (int k = 1; k <= n; ++k) {
            if (i + k >= s.size()) {
                ok = false;
                break;
            }
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) break;
        // Refuses overlong forms, values past the Unicode range and encoded surrogates. C0 80, for
        // instance, decodes to 0 with n == 1 and is rejected because 0 fits in a single byte.
        if ((n == 1 && c < 0x80) || (n == 2 && c < 0x800) || (n == 3 && c < 0x10000) || c > 0x10FFFF ||
            (c >= 0xD800 && c <= 0xDFFF))
            break;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        // The lead byte plus its n continuation bytes; i moves only once the whole sequence has
        // been accepted.
        i += static_cast<std::size_t>(n) + 1;
    }
    return out;
}

// Counts code points by skipping continuation bytes. A character outside the basic plane counts as
// one here, but as two in the UTF-16 units of AppendEscaped. The input is assumed to be valid
// UTF-8.
std::size_t Utf8CharCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// ---- white space -------------------------------------------------------------------

static bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A rule other than WS_PRESERVE and WS_REPLACE collapses: runs become one blank and the ends are
// trimmed.
std::string ApplyWhitespace(std::string_view s, std::uint32_t rule) {
    if (rule == WS_PRESERVE) return std::string(s);
    std::string out;
    out.reserve(s.size());
    if (rule == WS_REPLACE) {
        for (char c : s) out += IsXmlSpace(c) ? ' ' : c;
        return out;
    }
    bool pending = false;
    for (char c : s) {
        if (IsXmlSpace(c)) {
            // A blank is only noted here and written once another character follows, so trailing
            // space never reaches the output; the test on out drops leading space. "  a  b "
            // becomes "a b".
            pending = !out.empty();
            continue;
        }
        if (pending) {
            out += ' ';
            pending = false;
        }
        out += c;
    }
    return out;
}

// ---- lexical forms -------------------------------------------------------------------

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts the three special names or a decimal number with an optional exponent. "+INF" is
// refused, since the names are compared whole and no digit follows the sign.
bool IsRealForm(std::string_view s) {
    if (s == "INF" || s == "-INF" || s == "NaN") return true;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // a lone sign do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++ed;
        }
        if (ed == 0) return false;
    }
    // Anything left over, as in "1.5x", makes the form invalid.
    return i == s.size();
}

bool IsIntegerForm(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Refuses both the empty text and a sign without digits.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!IsDigit(s[i])) return false;
    return true;
}

bool IsBooleanForm(std::string_view s) { return s == "true" || s == "false" || s == "1" || s == "0"; }

// Consumes exactly n digits and moves the caller's index along. After a failure the index may
// stand part way through, so the caller must give up rather than try another reading.
static bool Digits(std::string_view s, std::size_t& i, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++i)
        if (i >= s.size() || !IsDigit(s[i])) return false;
    return true;
}

// Tests the shape only: digit counts and separators, not whether a month or hour lies in its
// range. Passing it guarantees the fixed positions that ParseDateTime reads without bounds checks.
bool IsDateTimeForm(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t y = 0;
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
        ++y;
    }
    // The year may have more than four digits, which is why later fields are located relative to
    // its end.
    if (y < 4) return false;
    auto lit = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    if (!lit('-') || !Digits(s, i, 2) || !lit('-') || !Digits(s, i, 2) || !lit('T') || !Digits(s, i, 2) || !lit(':') ||
        !Digits(s, i, 2) || !lit(':') || !Digits(s, i, 2))
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t f = 0;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++f;
        }
        // A decimal point must be followed by at least one digit.
        if (f == 0) return false;
    }
    // The time zone is optional; when present it is "Z" or a signed hh:mm, and nothing may follow
    // it.
    if (i == s.size()) return true;
    if (s[i] == 'Z') return i + 1 == s.size();
    if (s[i] == '+' || s[i] == '-') {
        ++i;
        if (!Digits(s, i, 2) || !lit(':') || !Digits(s, i, 2)) return false;
        return i == s.size();
    }
    return false;
}

static bool IsB64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '/';
}

bool IsBase64Form(std::string_view s) {
    std::size_t count = 0, pad = 0;
    for (char c : s) {
        if (IsXmlSpace(c)) continue;
        if (c == '=') {
            ++pad;
            ++count;
            continue;
        }
        // Once padding has begun, only more padding or white space may follow.
        if (pad > 0 || !IsB64Char(c)) return false;
        ++count;
    }
    // White space is left out of the count, so wrapped lines do not disturb the groups of four.
    // Empty text passes with a count of zero.
    return pad <= 2 && count % 4 == 0;
}

// ---- integer texts -------------------------------------------------------------------

static void SplitInteger(std::string_view s, bool& neg, std::string_view& mag) {
    // Splits off the sign and leading zeros: "-007" gives neg and "7". One digit is always kept,
    // so "000" becomes "0". The magnitude is a view into the caller's text and must not outlive
    // it.
    neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    // Zero has no sign here, which makes "-0" and "0" compare equal and share one canonical text.
    if (s == "0") neg = false;
    mag = s;
}

// Compares as text, so numbers too long for any integer type still order correctly. Both arguments
// must already have integer form.
int CompareIntegerText(std::string_view a, std::string_view b) {
    bool na, nb;
    std::string_view ma, mb;
    SplitInteger(a, na, ma);
    SplitInteger(b, nb, mb);
    if (na != nb) return na ? -1 : 1;
    int mag = 0;
    // Without leading zeros the longer magnitude is the larger; at equal length, character order
    // is numeric order.
    if (ma.size() != mb.size())
        mag = ma.size() < mb.size() ? -1 : 1;
    else
        mag = ma.compare(mb) < 0 ? -1 : (ma.compare(mb) > 0 ? 1 : 0);
    // Among negatives the larger magnitude is the smaller number: for "-12" and "-5" mag is 1 and
    // the result is -1.
    return na ? -mag : mag;
}

std::string CanonicalIntegerText(std::string_view s) {
    bool neg;
    std::string_view mag;
    SplitInteger(s, neg, mag);
    std::string out;
    out.reserve(mag.size() + 1);
    if (neg) out += '-';
    out.append(mag);
    return out;
}

// ---- conversions -----------------------------------------------------------------------

double ParseReal(std::string_view s) {
    // The special names are handled first, because their spelling is fixed by XML Schema and "INF"
    // must match exactly.
    if (s == "NaN") return std::nan("");
    if (s == "INF") return HUGE_VAL;
    if (s == "-INF") return -HUGE_VAL;
    // std::from_chars does not accept a leading plus sign, although the lexical form allows one.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched on overflow or underflow.
        bool neg = !s.empty() && s[0] == '-';
        // strtod needs a terminated string, which a view does not promise.
        std::string t(s);
        v = std::strtod(t.c_str(), nullptr);
        if (std::isinf(v)) v = neg ? -HUGE_VAL : HUGE_VAL;
    }
    return v;
}

std::int64_t ParseInteger(std::string_view s) {
    bool neg;
    std::string_view mag;
    SplitInteger(s, neg, mag);
    std::int64_t v = 0;
    for (char c : mag) {
        // Tested before the multiplication, so v * 10 + 9 always fits and signed overflow cannot
        // occur. Beyond the bound the result is the limit of the matching sign.
        if (v > (INT64_MAX - 9) / 10) return neg ? INT64_MIN : INT64_MAX;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

bool ParseBoolean(std::string_view s) { return s == "true" || s == "1"; }

c_datetime ParseDateTime(std::string_view s) {
    // Expects text that has passed IsDateTimeForm; shorter text would be read past its end.
    c_datetime d;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        // The sign is stored apart from the year, so d.year holds only the magnitude.
        d.negative_year = s[i] == '-';
        ++i;
    }
    std::size_t ys = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    d.year = ParseInteger(s.substr(ys, i - ys));
    auto two = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
    // i stands on the "-" after the year, and the offsets count from there. In
    // "2024-05-06T07:08:09.5+02:30" i is 4, so the month is read at 5, the day at 8, the hour at
    // 11, the minute at 14 and the seconds from 17.
    d.month = two(i + 1);
    d.day = two(i + 4);
    d.hour = two(i + 7);
    d.minute = two(i + 10);
    std::size_t ss = i + 13;
    std::size_t se = ss + 2;
    if (se < s.size() && s[se] == '.') {
        ++se;
        while (se < s.size() && IsDigit(s[se])) ++se;
    }
    d.seconds = ParseReal(s.substr(ss, se - ss));
    i = se;
    if (i < s.size()) {
        if (s[i] == 'Z')
            d.utc = true;
        else {
            int sign = s[i] == '-' ? -1 : 1;
            d.has_offset = true;
            // The sign applies to hours and minutes together: "+02:30" gives 150 and "-02:30"
            // gives -150.
            d.offset_minutes = sign * (two(i + 1) * 60 + two(i + 4));
        }
    }
    return d;
}

std::vector<std::uint8_t> DecodeBase64(std::string_view s) {
    std::vector<std::uint8_t> out;
    // An estimate from the text length; white space and padding make the real result shorter.
    out.reserve(s.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (IsDigit(c))
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;  // blanks and padding
        // Old bits simply run off the top of acc; only the lowest bits are still needed. "TWE="
        // supplies 18 bits, giving the bytes 4D 61, and the two bits left over are dropped.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// ---- output forms --------------------------------------------------------------------------

std::string FormatReal(double v) {
    // Not-a-number and the infinities get their XML Schema names, which std::to_chars would spell
    // differently.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    // General notation would print a bare "0"; zero is written with a decimal place and keeps its
    // sign.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    // General notation with 14 significant digits (as printf's %.14g in the C locale), the
    // written form of the format: far beyond the precision of any measured colour value.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 14);
    return std::string(buf, res.ptr);
}

std::string FormatBoolean(bool v) { return v ? "true" : "false"; }

std::string FormatDateTime(const c_datetime& d) {
    char buf[96];
    std::string out;
    if (d.negative_year) out += '-';
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:", static_cast<long long>(d.year), d.month, d.day,
                  d.hour, d.minute);
    out += buf;
    // The seconds are formatted as a number without padding, so the leading zero of the two-digit
    // field is added by hand: 9.5 becomes "09.5".
    if (d.seconds < 10) out += '0';
    char sb[64];
    std::to_chars_result res;
    // General notation turns to an exponent for values below 0.0001, which a date-time may not
    // contain, so small fractions use fixed notation. Zero is excluded and comes out as plain
    // "00".
    if (d.seconds > 0 && d.seconds < 0.001)
        res = std::to_chars(sb, sb + sizeof sb, d.seconds, std::chars_format::fixed, 14);
    else
        res = std::to_chars(sb, sb + sizeof sb, d.seconds, std::chars_format::general, 14);
    out.append(sb, res.ptr);
    if (d.utc)
        out += 'Z';
    else if (d.has_offset) {
        int m = d.offset_minutes;
        out += m < 0 ? '-' : '+';
        // Made positive before the split, since -90 / 60 and -90 % 60 would both carry a minus
        // sign; -90 is written as "-01:30".
        if (m < 0) m = -m;
        std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
        out += buf;
    }
    return out;
}

std::string EncodeBase64(const std::vector<std::uint8_t>& b) {
    static const char* tab = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three bytes: four bytes reserve eight characters.
    out.reserve((b.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, which would wrap around for vectors
    // shorter than two bytes.
    for (; i + 2 < b.size(); i += 3) {
        std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += tab[(v >> 6) & 63];
        out += tab[v & 63];
    }
    // One byte left over yields two characters and "==", two bytes yield three and "=". The bytes
    // 4D 61 become "TWE=". With nothing left over, neither branch runs.
    if (i + 1 == b.size()) {
        std::uint32_t v = b[i] << 16;
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == b.size()) {
        std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8);
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += tab[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The escaping of written text: quotation mark, apostrophe, ampersand and less-than sign
// always; the greater-than sign after "]" from the third unit on (so "]]>" never appears).
// Tab, line feed and carriage return in attribute values, and carriage return in element
// text, are written as character references so that a reader gets them back unchanged
// (a parser would otherwise turn them into blanks or line feeds).
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
    std::size_t units = 0;  // UTF-16 units written so far
    char prev = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        unsigned char uc = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            // Looks only at the text of this call, not at what out already holds. A text starting
            // with "]>" keeps its ">", while in "]]>" two units precede it and it is escaped.
            if (units >= 2 && prev == ']')
                out += "&gt;";
            else
                out += '>';
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
        // Counts only lead bytes; one of F0 or above stands for a surrogate pair and adds two.
        // This runs after the switch, so the test for ">" sees the units before the current
        // character.
        if ((uc & 0xC0) != 0x80) units += (uc >= 0xF0) ? 2 : 1;
        prev = c;
    }
}

}  // namespace lmx
