// The single-pass reader of CxF3 documents for the ink-book import (see ZRCxF_Document.h).
//
// What it takes, and gives up on everything else:
//  - the text: well-formed UTF-8 (tab and line feed in text, no carriage return, no control
//    character; beyond ASCII only in texts and attribute values, and only characters from
//    U+00A0 on but the line and paragraph separators, U+FFFE and U+FFFF), the five named
//    entities (fewer than 1000 references in all), no comment, processing instruction, CDATA
//    section, document type or character reference; an optional XML declaration of version
//    1.0 in UTF-8 at the very start; nothing but white space after the root element; no text
//    run or attribute value beyond 1 MiB;
//  - names of one optional prefix and a local part of letters, digits, '_', '.', '-';
//    namespace bindings with a non-empty URI (at most 64 in all), every prefix bound,
//    no prefixed attribute, no attribute twice;
//  - the elements the import reads, in the order and number the element classes require,
//    with the attributes they know: cc:CxF with FileInformation (Creator, CreationDate,
//    Description, Comment), Resources with one ObjectCollection of Objects (CreationDate,
//    Comment, ColorValues of ReflectanceSpectrum elements), CustomResources holding only
//    "sic:SpotInkCharacterisation" and "qd:VelmoraLive" blocks (without WorkflowRestriction).
// Every value goes through the element classes' own value checks and conversions (but the
// plain decimals of spectra, converted here to the same doubles), so that the values are
// those the classes would hold.
#include "ZRCxF_Document.h"

#include "cxf3_core.h"
#include "cxf3_qd.h"
#include "cxf3_sic.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view kCoreUri = "http://colorexchangeformat.com/CxF3-core";
constexpr std::string_view kSicUri = "http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3";
constexpr std::string_view kQdUri = "http://colorexchangeformat.com/CxF3-VelmoraLive_V1";

constexpr std::size_t kMaxValueBytes = std::size_t(1) << 20;  // a text run or an attribute value
constexpr int kMaxEntityReferences = 999;
constexpr std::size_t kMaxBindings = 64;
constexpr std::size_t kMaxAttributes = 32;

// The length of the well-formed UTF-8 sequence at the start of t (2 to 4 bytes) of a
// character the reader takes: one from U+00A0 on, neither the line or paragraph separator
// nor U+FFFE or U+FFFF. 0 for anything else (a byte that starts no sequence, a sequence cut
// short, an overlong form, a surrogate, beyond U+10FFFF, a C1 control), which the element
// reader decides.
std::size_t Utf8Length(std::string_view t) {
  auto byte = [t](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(t[k])); };
  auto follows = [&](std::size_t k) { return k < t.size() && (byte(k) & 0xC0) == 0x80; };
  if (t.empty()) return 0;
  const std::uint32_t lead = byte(0);
  std::uint32_t c = 0;
  std::size_t n = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!follows(1)) return 0;
    c = ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (!follows(1) || !follows(2)) return 0;
    c = ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    c = ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return 0;
    n = 4;
  } else {
    return 0;
  }
  if (c < 0xA0 || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF) return 0;
  return n;
}

// The namespaces the reader knows, told apart once when they are bound.
enum Namespace { kOtherNs, kCoreNs, kSicNs, kQdNs };

Namespace NamespaceOf(std::string_view uri) {
  if (uri == kCoreUri) return kCoreNs;
  if (uri == kSicUri) return kSicNs;
  if (uri == kQdUri) return kQdNs;
  return kOtherNs;
}

// Equal texts, compared in place sixteen, eight or four bytes at a time (the last load of each side
// overlapping the one before it) instead of through a call: names and short values are
// compared many times a tag.
std::uint64_t Load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint32_t Load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline bool Same(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char *x = a.data(), *y = b.data();
#if defined(__SSE2__)
  if (n >= 16) {
    auto same16 = [](const char* u, const char* v) {
      return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)))) == 0xFFFF;
    };
    for (std::size_t i = 0; i + 16 < n; i += 16)
      if (!same16(x + i, y + i)) return false;
    return same16(x + n - 16, y + n - 16);
  }
#endif
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (Load8(x + i) != Load8(y + i)) return false;
    return Load8(x + n - 8) == Load8(y + n - 8);
  }
  if (n >= 4) return Load4(x) == Load4(y) && Load4(x + n - 4) == Load4(y + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

struct Attribute {
  std::string_view name;
  std::string_view value;  // entities replaced: a view of the text, or of Tag::decoded
};

struct Tag {
  std::string_view qname, local;
  Namespace ns = kOtherNs;
  bool selfClosed = false;
  std::vector<Attribute> attributes;
  std::vector<Attribute> previous;  // those of the last element read into the tag
  std::uint32_t used = 0;           // bit i: attributes[i] taken (at most 32 attributes)
  std::uint64_t lengths = 0;        // bit k: an attribute's name is of a length k modulo 64
  std::size_t findFrom = 0;         // where Find looks first
  std::string decoded;              // the values that held entity references, one after the other
  std::uint64_t resolvedIn = 0;     // the bindings' version ns was resolved in (0: none)
  // The text of the last start tag read into the tag, from '<' to '>', when it bound no
  // namespace and held no entity reference (else empty): the same text under the same
  // bindings is the same tag.
  std::string_view text;
  // The text of the last element read into the tag through Remember, from the white space
  // before its start tag through its end tag, and the bindings' version it was read under
  // (see Repeated).
  std::string_view element;
  std::uint64_t elementIn = 0;
};

// The characters of names (a letter or '_' first, then also digits, '.' and '-'), the
// white space the reader takes (blank, tab, line feed), and the characters that stand for
// themselves in text (tab, line feed and printable ASCII but '&', '<' and ']') and in
// attribute values (printable ASCII but '&' and '<'; the quote is looked at apart): one
// table look-up a character.
struct CharClasses {
  bool nameStart[256] = {};
  bool name[256] = {};
  bool space[256] = {};
  bool text[256] = {};
  bool attribute[256] = {};
  constexpr CharClasses() {
    for (int c = 0; c < 256; ++c) {
      nameStart[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
      name[c] = nameStart[c] || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }
    space[int(' ')] = space[int('\t')] = space[int('\n')] = true;
    for (int c = 0x20; c < 0x80; ++c) text[c] = attribute[c] = c != '&' && c != '<';
    text[int(']')] = false;
    text[int('\t')] = text[int('\n')] = true;
  }
};
constexpr CharClasses kPlain;
bool IsNameStart(char c) { return kPlain.nameStart[static_cast<unsigned char>(c)]; }
bool IsNameChar(char c) { return kPlain.name[static_cast<unsigned char>(c)]; }
bool IsSpace(char c) { return kPlain.space[static_cast<unsigned char>(c)]; }
bool IsPlainText(char c) { return kPlain.text[static_cast<unsigned char>(c)]; }
bool IsPlainInAttribute(char c) { return kPlain.attribute[static_cast<unsigned char>(c)]; }

// The lengths of the runs at s (of at most n bytes) of name characters, of characters that
// stand for themselves in text and of those that do in an attribute value up to its quote:
// 16 bytes at a time where the processor has SSE2 (the bytes of each class told by signed
// byte compares, bytes from 0x80 on being negative), then one at a time.
#if defined(__SSE2__)
__m128i Bytes(char c) { return _mm_set1_epi8(c); }
__m128i InRange(__m128i c, char low, char high) {
  return _mm_and_si128(_mm_cmpgt_epi8(c, Bytes(char(low - 1))), _mm_cmplt_epi8(c, Bytes(char(high + 1))));
}
// The offset of the first byte the mask does not mark, 16 when it marks all.
unsigned FirstUnmarked(__m128i in) {
  const unsigned out = ~unsigned(_mm_movemask_epi8(in)) & 0xFFFFu;
  return out ? unsigned(__builtin_ctz(out)) : 16u;
}
#endif

[[gnu::always_inline]] inline std::size_t NameRun(const char* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i letter = InRange(_mm_or_si128(c, Bytes(0x20)), 'a', 'z');  // either case
    const __m128i digitDotDash = _mm_andnot_si128(_mm_cmpeq_epi8(c, Bytes('/')), InRange(c, '-', '9'));
    const unsigned k = FirstUnmarked(_mm_or_si128(_mm_or_si128(letter, digitDotDash), _mm_cmpeq_epi8(c, Bytes('_'))));
    if (k < 16) return i + k;
  }
#endif
  while (i < n && IsNameChar(s[i])) ++i;
  return i;
}

std::size_t TextRun(const char* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i control = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi8(c, Bytes('\t')), _mm_cmpeq_epi8(c, Bytes('\n'))), _mm_cmplt_epi8(c, Bytes(0x20)));
    const __m128i markup = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, Bytes('&')), _mm_cmpeq_epi8(c, Bytes('<'))),
                                        _mm_cmpeq_epi8(c, Bytes(']')));
    const unsigned k = FirstUnmarked(_mm_xor_si128(_mm_or_si128(control, markup), Bytes(char(0xFF))));
    if (k < 16) return i + k;
  }
#endif
  while (i < n && IsPlainText(s[i])) ++i;
  return i;
}

[[gnu::always_inline]] inline std::size_t AttributeRun(const char* s, std::size_t n, char quote) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(c, Bytes(0x20)), _mm_cmpeq_epi8(c, Bytes(quote))),
                                      _mm_or_si128(_mm_cmpeq_epi8(c, Bytes('&')), _mm_cmpeq_epi8(c, Bytes('<'))));
    const unsigned k = FirstUnmarked(_mm_xor_si128(stop, Bytes(char(0xFF))));
    if (k < 16) return i + k;
  }
#endif
  while (i < n && s[i] != quote && IsPlainInAttribute(s[i])) ++i;
  return i;
}

// The value of the plain decimal at p (digits, then '.' and digits or nothing) of at most 15
// digits, and the position after it; null when the text there is no such decimal. The
// integer of its digits (below 2^53) and the power of ten it is divided by (at most 10^15)
// are exact doubles, so that the one rounding of the division gives the double nearest to
// the decimal: the value a correctly rounded conversion such as std::from_chars gives,
// without its general work.
// The integer of the n digits (0 to 8) at p, eight bytes of which may be read: the digits
// moved to the top of one word, their pairs, fours and eights combined by multiplications.
std::uint64_t EightDigits(const char* p, unsigned n) {
  if (n == 0) return 0;
  // The bytes below the digits are digits, so that the subtraction borrows only past them.
  std::uint64_t v = Load8(p) - 0x3030303030303030u;
  v <<= 8 * (8 - n);  // the first digit's byte (the lowest) is the most significant digit
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return std::uint32_t(v);
}

const char* SlowPlainDecimalAt(const char* p, const char* end, double& value);

[[gnu::always_inline]] inline const char* PlainDecimalAt(const char* p, const char* end, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
#if defined(__SSE2__)
  // Where 16 bytes can be read: the runs of digits told by one compare, and the integer of
  // at most 8 digits (those before the point and those after it joined in one word) read at
  // once; the same digits and count as the loop, which takes every other case.
  if (end - p >= 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned digit = unsigned(_mm_movemask_epi8(InRange(c, '0', '9')));
    const unsigned whole = unsigned(__builtin_ctz(~digit));  // digits before the first other byte
    if (whole == 0) return nullptr;
    if (whole <= 7) {
      if (p[whole] != '.') {
        value = double(EightDigits(p, whole));
        return p + whole;
      }
      const unsigned fraction = unsigned(__builtin_ctz(~(digit >> (whole + 1))));
      if (fraction == 0) return nullptr;
      if (whole + fraction <= 8) {
        // The digits before the point from the word at p, those after it from the word one
        // byte further: eight bytes of digits without the point.
        const std::uint64_t low = (std::uint64_t(1) << (8 * whole)) - 1;
        const std::uint64_t joined = (Load8(p) & low) | (Load8(p + 1) & ~low);
        char bytes[8];
        std::memcpy(bytes, &joined, sizeof bytes);
        value = double(EightDigits(bytes, whole + fraction)) / kPowersOfTen[fraction];
        return p + whole + 1 + fraction;
      }
    }
  }
#endif
  return SlowPlainDecimalAt(p, end, value);
}

// The form of the last plain decimal of a spectrum read with a fraction of at most eight
// digits in all where 16 bytes could be read: the digit marks of its bytes and of the byte
// after it, and what PlainDecimalAt works out of them. The values of a spectrum are mostly of
// one form, which is then told by one compare and read with these.
struct DecimalForm {
  unsigned marks = 0, digits = 0;  // marks: the bytes looked at; digits: those of them digits
  unsigned whole = 0, length = 0;  // the digits before the point; the bytes in all
  std::uint64_t low = 0;           // the bytes of the digits before the point
  unsigned shift = 0;              // 8 * (8 - digits in all)
  double power = 1;                // 10 to the count of digits after the point
  // Two values of the form parted by one blank: the marks and digits of their bytes and of
  // the byte after them, when both and the byte after them lie in the 16 bytes read at once
  // and the second's digits can be read as eight bytes within them (pairs set).
  bool pairs = false;
  unsigned pairMarks = 0, pairDigits = 0;
};

// PlainDecimalAt, but a decimal of the last form read at once; the form is set anew from
// each decimal with a fraction it reads otherwise.
[[gnu::always_inline]] inline const char* SpectrumDecimalAt(const char* p, const char* end, double& value,
                                                            DecimalForm& form) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned digit = unsigned(_mm_movemask_epi8(InRange(c, '0', '9')));
    if ((digit & form.marks) == form.digits && p[form.whole] == '.') {
      // The steps of PlainDecimalAt and EightDigits for this form.
      const std::uint64_t joined = (Load8(p) & form.low) | (Load8(p + 1) & ~form.low);
      std::uint64_t v = (joined - 0x3030303030303030u) << form.shift;
      v = (v * 10) + (v >> 8);
      v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
           (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
          32;
      value = double(std::uint32_t(v)) / form.power;
      return p + form.length;
    }
    const unsigned whole = unsigned(__builtin_ctz(~digit));
    if (whole >= 1 && whole <= 7 && p[whole] == '.') {
      const unsigned fraction = unsigned(__builtin_ctz(~(digit >> (whole + 1))));
      if (fraction >= 1 && whole + fraction <= 8) {
        const unsigned length = whole + 1 + fraction;
        form.marks = (1u << (length + 1)) - 1;
        form.digits = ((1u << whole) - 1) | (((1u << fraction) - 1) << (whole + 1));
        form.whole = whole;
        form.length = length;
        form.low = (std::uint64_t(1) << (8 * whole)) - 1;
        form.shift = 8 * (8 - (whole + fraction));
        form.power = kPowersOfTen[fraction];
        form.pairs = length <= 6;
        form.pairMarks = form.marks | (form.marks << (length + 1));
        form.pairDigits = form.digits | (form.digits << (length + 1));
      }
    }
  }
#endif
  return PlainDecimalAt(p, end, value);
}

// Two values of the last form read, parted by one blank, at p: both read at once, their
// digits joined as SpectrumDecimalAt joins them and the two integers made side by side in one
// register (digit pairs, fours, then the eight), converted and divided together: the same
// integers, conversions and divisions, so the same doubles as one value after the other.
// The position after the second; null (nothing read) for any other text, or where 16 bytes
// cannot be read.
[[gnu::always_inline]] inline const char* SpectrumPairAt(const char* p, const char* end, double* two,
                                                         const DecimalForm& form) {
#if defined(__SSE2__)
  if (!form.pairs || end - p < 16) return nullptr;
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned digit = unsigned(_mm_movemask_epi8(InRange(c, '0', '9')));
  const char* const second = p + form.length + 1;
  if ((digit & form.pairMarks) != form.pairDigits || p[form.whole] != '.' || p[form.length] != ' ' ||
      second[form.whole] != '.')
    return nullptr;
  const std::uint64_t a = ((Load8(p) & form.low) | (Load8(p + 1) & ~form.low)) - 0x3030303030303030u;
  const std::uint64_t b = ((Load8(second) & form.low) | (Load8(second + 1) & ~form.low)) - 0x3030303030303030u;
  __m128i v = _mm_set_epi64x(std::int64_t(b << form.shift), std::int64_t(a << form.shift));
  // The lower byte of each pair, the lower word of each four, the lower half of each eight is
  // the more significant one.
  v = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)), _mm_srli_epi16(v, 8));
  v = _mm_madd_epi16(v, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  v = _mm_add_epi64(_mm_mul_epu32(v, _mm_set1_epi32(10000)), _mm_srli_epi64(v, 32));
  const __m128d values = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)));
  _mm_storeu_pd(two, _mm_div_pd(values, _mm_set1_pd(form.power)));
  return second + form.length;
#else
  (void)p, (void)end, (void)two, (void)form;
  return nullptr;
#endif
}

// The same by one digit at a time, for any length.
const char* SlowPlainDecimalAt(const char* p, const char* end, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr std::size_t kMaxDigits = 15;
  std::uint64_t digits = 0;
  std::size_t count = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++count) {
    if (count == kMaxDigits) return nullptr;
    digits = digits * 10 + std::uint64_t(*p - '0');
  }
  if (count == 0) return nullptr;
  std::size_t fraction = 0;
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++count, ++fraction) {
      if (count == kMaxDigits) return nullptr;
      digits = digits * 10 + std::uint64_t(*p - '0');
    }
    if (fraction == 0) return nullptr;
  }
  value = double(digits) / kPowersOfTen[fraction];
  return p;
}

// The value of an item that is a plain decimal in full; false for any other text. A whole
// number of one to three digits (as tints mostly are) is told and read at once.
[[gnu::always_inline]] inline bool PlainDecimal(std::string_view item, double& value) {
  if (item.size() - 1 < 3) {
    unsigned whole = 0;
    bool digits = true;
    for (const char c : item) {
      digits = digits && c >= '0' && c <= '9';
      whole = whole * 10 + unsigned(c - '0');
    }
    if (digits) {
      value = double(whole);
      return true;
    }
  }
  return PlainDecimalAt(item.data(), item.data() + item.size(), value) == item.data() + item.size();
}

// Gives up by returning false; nothing is thrown past ReadDocument.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool Read(ZRCXF_Document& out);

 private:
  // ---- markup ------------------------------------------------------------------
  // The position after the run from q of white space, of the characters that stand for
  // themselves in an attribute value or in text, or of name characters. Kept apart from p_
  // so that the loops hold the text's bounds in registers.
  std::size_t SkipSpace(std::size_t q) const {
    const char* const s = t_.data();
    const std::size_t n = t_.size();
    while (q < n && IsSpace(s[q])) ++q;
    return q;
  }
  std::size_t SkipQuoted(std::size_t q, char quote) const {
    return q + AttributeRun(t_.data() + q, t_.size() - q, quote);
  }
  std::size_t SkipPlainText(std::size_t q) const { return q + TextRun(t_.data() + q, t_.size() - q); }
  std::size_t SkipName(std::size_t q) const { return q + NameRun(t_.data() + q, t_.size() - q); }

  bool Prolog() {
    static constexpr std::string_view kDecls[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
        "<?xml version=\"1.0\"?>",
    };
    if (t_.substr(0, 5) == "<?xml") {
      bool known = false;
      for (std::string_view d : kDecls)
        if (t_.substr(0, d.size()) == d) {
          p_ = d.size();
          known = true;
          break;
        }
      if (!known) return false;
    }
    p_ = SkipSpace(p_);
    return p_ < t_.size() && t_[p_] == '<';
  }

  bool Epilog() {
    p_ = SkipSpace(p_);
    return p_ == t_.size();
  }

  // The name at p_ and its parts, built in locals and stored once (a view read back from
  // where it was just written in two halves would stall the load).
  bool Name(std::string_view& qname, std::string_view& prefix, std::string_view& local) {
    const char* const s = t_.data();
    const std::size_t n = t_.size();
    const std::size_t start = p_;
    if (start >= n || !IsNameStart(s[start])) return false;
    std::size_t q = start + NameRun(s + start, n - start);
    std::size_t localStart = start;
    if (q < n && s[q] == ':') {
      localStart = ++q;
      if (q >= n || !IsNameStart(s[q])) return false;
      q += NameRun(s + q, n - q);
      if (q < n && s[q] == ':') return false;
    }
    p_ = q;
    qname = std::string_view(s + start, q - start);
    prefix = localStart == start ? std::string_view() : std::string_view(s + start, localStart - 1 - start);
    local = std::string_view(s + localStart, q - localStart);
    return true;
  }

  // One character of text or of an attribute value into out; false to give up.
  bool Char(std::string& out, bool attribute) {
    const char c = t_[p_];
    if (c == '&') {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      for (const auto& [name, ch] : kEntities)
        if (t_.substr(p_, name.size()) == name) {
          if (++entities_ > kMaxEntityReferences) return false;
          out += ch;
          p_ += name.size();
          return true;
        }
      return false;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t n = Utf8Length(t_.substr(p_));
      if (n == 0) return false;
      out.append(t_.data() + p_, n);
      p_ += n;
      return true;
    }
    if (c == '\r' || c == '<') return false;
    if (u < 0x20 && (attribute || (c != '\t' && c != '\n'))) return false;
    if (c == ']' && t_.substr(p_, 3) == "]]>") return false;
    out += c;
    ++p_;
    return true;
  }

  // The text up to the next markup (p_ then at '<'): a view of the document, or of buf when
  // it holds entity references.
  bool Text(std::string_view& out, std::string& buf) {
    const std::size_t start = p_;
    p_ = SkipPlainText(p_);
    if (p_ - start > kMaxValueBytes) return false;
    if (p_ < t_.size() && t_[p_] == '<') {
      out = std::string_view(t_.data() + start, p_ - start);
      return true;
    }
    buf.assign(t_.data() + start, p_ - start);
    while (p_ < t_.size() && t_[p_] != '<') {
      if (!Char(buf, false) || buf.size() > kMaxValueBytes) return false;
      // A run of characters that stand for themselves is taken at once.
      const std::size_t from = p_;
      p_ = SkipPlainText(p_);
      buf.append(t_.data() + from, p_ - from);
      if (buf.size() > kMaxValueBytes) return false;
    }
    out = buf;
    return p_ < t_.size();
  }

  // After blank text: 1 at a start tag, 0 at an end tag; -1 for anything else.
  int Next() {
    p_ = SkipSpace(p_);
    if (p_ + 1 >= t_.size() || t_[p_] != '<') return -1;
    if (t_[p_ + 1] == '/') return 0;
    return IsNameStart(t_[p_ + 1]) ? 1 : -1;
  }

  Namespace Resolve(std::string_view prefix, bool& bound) const {
    for (std::size_t i = bindings_.size(); i-- > 0;)
      if (Same(bindings_[i].prefix, prefix)) {
        bound = true;
        return bindings_[i].ns;
      }
    bound = prefix.empty();  // no default namespace: the element is in none
    return kOtherNs;
  }

  // The start tag at p_ ('<' then a name); its bindings are in force until its end.
  bool StartTag(Tag& tag) {
    if (Next() != 1) return false;
    // Elements of one kind often have start tags of the same text (all their attributes of
    // the same values): such a tag is the last one read into the tag again, its attributes
    // untaken, without reading it anew.
    const std::string_view last = tag.text;
    if (!last.empty() && tag.resolvedIn == bindingsVersion_ && t_.size() - p_ >= last.size() &&
        Same(std::string_view(t_.data() + p_, last.size()), last)) {
      p_ += last.size();
      tag.used = 0;
      tag.findFrom = 0;
      marks_.push_back(bindings_.size());
      open_.push_back(tag.qname);
      if (tag.selfClosed) Close();
      return true;
    }
    tag.text = {};
    const std::size_t tagStart = p_;
    const int entitiesBefore = entities_;
    ++p_;
    std::string_view prefix;
    bool samePrefix = false;  // the name's prefix is the last element's
    // Elements of one kind follow one another, their attributes in one order: the names of
    // the last element read into the tag are tried first, each taken when the text holds it
    // followed by what ends a name there (the name scan would end at the same place with
    // the same parts).
    const std::string_view known = tag.qname;
    if (!known.empty() && p_ + known.size() < t_.size() &&
        Same(std::string_view(t_.data() + p_, known.size()), known) && !IsNameChar(t_[p_ + known.size()]) &&
        t_[p_ + known.size()] != ':') {
      // Views made in place: the bounds are those just told.
      const char* const name = t_.data() + p_;
      const std::size_t localSize = tag.local.size();
      tag.qname = std::string_view(name, known.size());
      tag.local = std::string_view(name + known.size() - localSize, localSize);
      if (localSize < known.size()) prefix = std::string_view(name, known.size() - localSize - 1);
      samePrefix = true;
      p_ += known.size();
    } else if (!Name(tag.qname, prefix, tag.local)) {
      return false;
    }
    std::swap(tag.attributes, tag.previous);
    tag.attributes.clear();
    tag.used = 0;
    tag.lengths = 0;
    tag.findFrom = 0;
    tag.decoded.clear();
    decodedRanges_.clear();
    tag.selfClosed = false;
    marks_.push_back(bindings_.size());
    bool inOrder = true;  // every attribute so far had the last element's name at its place
    for (;;) {
      const std::size_t before = p_;
      p_ = SkipSpace(p_);
      if (p_ >= t_.size()) return false;
      if (t_[p_] == '>') {
        ++p_;
        break;
      }
      if (t_[p_] == '/') {
        if (p_ + 1 >= t_.size() || t_[p_ + 1] != '>') return false;
        p_ += 2;
        tag.selfClosed = true;
        break;
      }
      if (p_ == before) return false;  // attributes are parted by white space
      std::string_view qname, aprefix, alocal;
      // The name the last element had at this place (never a prefixed one), followed by
      // '=' and the quote, or else the name scan.
      bool predicted = false;
      const std::size_t k = tag.attributes.size();
      const std::size_t after = k < tag.previous.size() ? p_ + tag.previous[k].name.size() : 0;
      if (k < tag.previous.size() && after + 1 < t_.size() && t_[after] == '=' &&
          (t_[after + 1] == '"' || t_[after + 1] == '\'') &&
          Same(std::string_view(t_.data() + p_, after - p_), tag.previous[k].name)) {
        qname = alocal = std::string_view(t_.data() + p_, after - p_);
        p_ = after + 1;
        predicted = true;
      } else {
        inOrder = false;
        if (!Name(qname, aprefix, alocal)) return false;
        p_ = SkipSpace(p_);
        if (p_ >= t_.size() || t_[p_] != '=') return false;
        ++p_;
        p_ = SkipSpace(p_);
        if (p_ >= t_.size() || (t_[p_] != '"' && t_[p_] != '\'')) return false;
      }
      const char quote = t_[p_++];
      // The value as a view of the text; one with entity references is written out at the
      // end of tag.decoded (and the view made when the tag is complete, as decoded may move).
      const std::size_t from = p_;
      p_ = SkipQuoted(p_, quote);
      if (p_ - from > kMaxValueBytes) return false;
      std::string_view value(t_.data() + from, p_ - from);
      std::size_t decodedAt = std::string::npos;
      if (p_ < t_.size() && t_[p_] != quote) {
        decodedAt = tag.decoded.size();
        tag.decoded.append(value);
        while (p_ < t_.size() && t_[p_] != quote) {
          if (!Char(tag.decoded, true) || tag.decoded.size() - decodedAt > kMaxValueBytes) return false;
          const std::size_t run = p_;
          p_ = SkipQuoted(p_, quote);
          tag.decoded.append(t_.data() + run, p_ - run);
          if (tag.decoded.size() - decodedAt > kMaxValueBytes) return false;
        }
        value = std::string_view(tag.decoded).substr(decodedAt);
      }
      if (p_ >= t_.size()) return false;
      ++p_;
      // Names all taken in the last element's order are that element's, which were told
      // apart and none of which binds a namespace: the checks below cannot refuse them.
      if (!predicted || !inOrder) {
        for (const Attribute& a : tag.attributes)
          if (Same(a.name, qname)) return false;
        for (std::size_t i = marks_.back(); i < bindings_.size(); ++i)
          if ((qname == "xmlns" && bindings_[i].prefix.empty()) ||
              (aprefix == "xmlns" && Same(bindings_[i].prefix, alocal)))
            return false;
      }
      if (!predicted && (qname == "xmlns" || aprefix == "xmlns")) {
        if (value.empty() || (aprefix == "xmlns" && (alocal == "xml" || alocal == "xmlns"))) return false;
        if (++bindingCount_ > kMaxBindings) return false;
        bindings_.push_back(Binding{aprefix == "xmlns" ? alocal : std::string_view(), NamespaceOf(value)});
        ++bindingsVersion_;
        if (decodedAt != std::string::npos) tag.decoded.resize(decodedAt);
        continue;
      }
      if (!aprefix.empty() || tag.attributes.size() >= kMaxAttributes) return false;
      tag.attributes.push_back(Attribute{qname, decodedAt == std::string::npos ? value : std::string_view()});
      tag.lengths |= std::uint64_t(1) << (qname.size() % 64);
      if (decodedAt != std::string::npos) decodedRanges_.emplace_back(tag.attributes.size() - 1, decodedAt);
    }
    // The values written out into tag.decoded, now that it holds them all.
    for (std::size_t i = 0; i < decodedRanges_.size(); ++i) {
      const std::size_t end = i + 1 < decodedRanges_.size() ? decodedRanges_[i + 1].second : tag.decoded.size();
      tag.attributes[decodedRanges_[i].first].value =
          std::string_view(tag.decoded).substr(decodedRanges_[i].second, end - decodedRanges_[i].second);
    }
    // The same prefix as the last element's under the same bindings has the same namespace.
    if (!samePrefix || tag.resolvedIn != bindingsVersion_) {
      bool bound = false;
      tag.ns = Resolve(prefix, bound);
      if (!bound) {
        tag.resolvedIn = 0;
        return false;
      }
      tag.resolvedIn = bindingsVersion_;
    }
    if (bindings_.size() == marks_.back() && entities_ == entitiesBefore)
      tag.text = std::string_view(t_.data() + tagStart, p_ - tagStart);
    open_.push_back(tag.qname);
    if (tag.selfClosed) Close();
    return true;
  }

  // An element that gives the record nothing, read into the tag before, again: when the text
  // at p_ is that of the last element remembered in the tag, under the same bindings, its
  // reading is that one's (the same checks of the same texts), which took it: taken at once.
  // Remember keeps the text of an element read from `from` on, read with entitiesBefore
  // references before it, when it held no entity reference and its start tag bound no
  // namespace: its reading then changed nothing but the tag, whose fields only guide the next
  // reading into it (which tells them against its text), so that skipping it changes nothing.
  [[gnu::always_inline]] inline bool Repeated(Tag& tag) {
    const std::string_view last = tag.element;
    if (last.empty() || tag.elementIn != bindingsVersion_ || t_.size() - p_ < last.size() ||
        !Same(std::string_view(t_.data() + p_, last.size()), last))
      return false;
    p_ += last.size();
    return true;
  }
  void Remember(Tag& tag, std::size_t from, int entitiesBefore) {
    const bool plain = entities_ == entitiesBefore && !tag.text.empty();
    tag.element = plain ? t_.substr(from, p_ - from) : std::string_view();
    tag.elementIn = bindingsVersion_;
  }

  // The tag for an element one level below the open ones: one per level and kind (the
  // place of a child of fixed order), kept from one element to the next, so that its lists
  // are not made anew for each element and the names it last held are those of the next.
  static constexpr std::size_t kKinds = 8;
  [[gnu::always_inline]] inline Tag& Slot(std::size_t kind = 0) {
    const std::size_t at = open_.size() * kKinds + kind;
    return at < slots_.size() ? *slots_[at] : NewSlot(at);
  }
  Tag& NewSlot(std::size_t at) {
    while (slots_.size() <= at) slots_.push_back(std::make_unique<Tag>());
    return *slots_[at];
  }

  void Close() {
    open_.pop_back();
    if (bindings_.size() != marks_.back()) {
      bindings_.resize(marks_.back());
      ++bindingsVersion_;
    }
    marks_.pop_back();
  }

  // The end tag of the innermost open element.
  bool EndTag() {
    // Mostly right here, without white space: "</", the name, '>'.
    const std::string_view open = open_.back();
    const std::size_t at = p_;
    if (t_.size() - at >= open.size() + 3 && t_[at] == '<' && t_[at + 1] == '/' && t_[at + 2 + open.size()] == '>' &&
        Same(std::string_view(t_.data() + at + 2, open.size()), open)) {
      p_ = at + open.size() + 3;
      Close();
      return true;
    }
    if (Next() != 0) return false;
    p_ += 2;
    const std::string_view name = open_.back();
    if (!Same(t_.substr(p_, name.size()), name)) return false;
    p_ += name.size();
    p_ = SkipSpace(p_);
    if (p_ >= t_.size() || t_[p_] != '>') return false;
    ++p_;
    Close();
    return true;
  }

  // The text of a simple element whose start tag was read, through its end tag.
  bool SimpleText(const Tag& tag, std::string_view& out) {
    out = {};
    if (tag.selfClosed) return true;
    if (!Text(out, text_)) return false;
    if (p_ + 1 >= t_.size() || t_[p_ + 1] != '/') return false;  // a child or other markup
    return EndTag();
  }

  // Element content: only white space up to the end tag.
  bool EmptyContent(const Tag& tag) {
    if (tag.selfClosed) return true;
    std::string_view text;
    if (!Text(text, text_)) return false;
    for (char c : text)
      if (!IsSpace(c)) return false;
    return EndTag();
  }

  // ---- values, through the element classes' own checks --------------------------
  // A value only checked (out null) is not converted when its type has no check (the
  // conversion cannot refuse it), nor when it is one of the last few texts checked with that
  // type (the checks depend on the text alone).
  // The steps of the element classes' value reading (lmx::ApplySpecification) are taken on
  // the text itself: it is well-formed UTF-8, so that the UTF-8 form of the UTF-16 text the
  // element reader would give is the text itself, and the white-space rule of the type
  // leaves it as it is when the rule keeps white space or the text holds none. Any other text
  // goes through that reading.
  template <class T>
  [[gnu::always_inline]] inline bool Value(std::string_view text, const lmx::ValueSpecification<T>& spec,
                                           bool elementText, T* out = nullptr) {
    if (!out && !spec.lexical && !spec.value) return true;
    return CheckedValue(text, spec, elementText, out);
  }
  template <class T>
  bool CheckedValue(std::string_view text, const lmx::ValueSpecification<T>& spec, bool elementText, T* out) {
    // The core real checks the real form and nothing else, and a plain decimal (no white
    // space, not empty) is of that form with the value the conversion gives (as in RealList).
    if constexpr (std::is_same_v<T, double>) {
      double plain = 0;
      if (out && &spec == &cc::vs::RealValue && PlainDecimal(text, plain)) {
        *out = plain;
        return true;
      }
    }
    if (!out)
      for (const Checked& c : checked_)
        if (c.spec == &spec && c.elementText == elementText && Same(c.text, text)) return true;
    T value{};
    if (spec.whitespace == lmx::WS_PRESERVE || !HasXmlSpace(text)) {
      if (elementText && text.empty() && spec.default_text && *spec.default_text) {
        spec.convert(&value, spec.default_text);
      } else {
        if (spec.lexical && spec.lexical(dummy_, text) != 0) return false;
        if (out || spec.value) spec.convert(&value, text);
        if (spec.value && spec.value(dummy_, &value) != 0) return false;
      }
    } else {
      wide_ = lmx::ToUtf16(text);
      lmx::ct_value<T> holder;
      if (lmx::ApplySpecification(dummy_, wide_, holder, spec, elementText) != 0) return false;
      value = holder.Get();
    }
    if (out) {
      *out = std::move(value);
    } else {
      Checked& c = checked_[nextChecked_];
      nextChecked_ = (nextChecked_ + 1) % std::size(checked_);
      c.spec = &spec;
      c.elementText = elementText;
      c.text.assign(text);
    }
    return true;
  }

  static bool HasXmlSpace(std::string_view text) {
    for (char c : text)
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
    return false;
  }

  // A list of reals as the list reading of the element classes takes it (items parted by
  // white space, each through the item checks and the same conversion), without its copies
  // of the text: a list type that keeps its white space has nothing else to do, and the
  // text is its own UTF-8 form. Any other list type goes through that reading itself.
  bool RealList(std::string_view text, const lmx::ListSpecification& spec, std::vector<double>& out) {
    out.clear();
    if (spec.whitespace != lmx::WS_PRESERVE) {
      wide_ = lmx::ToUtf16(text);
      lmx::ct_value<std::vector<double>> list;
      if (lmx::ApplyListSpecification(dummy_, wide_, list, spec) != 0) return false;
      out = list.Get();
      return true;
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && blank(text[i])) ++i;
      if (i >= text.size()) break;
      const std::size_t from = i;
      while (i < text.size() && !blank(text[i])) ++i;
      const std::string_view item = text.substr(from, i - from);
      double value = 0;
      // The core list of reals checks the real form and nothing else: a plain decimal is of
      // that form, and its value is the one the conversion gives.
      if (&spec == &cc::vs::RealList && PlainDecimal(item, value)) {
        out.push_back(value);
        continue;
      }
      if (spec.lexical && spec.lexical(dummy_, item) != 0) return false;
      out.push_back(lmx::ParseReal(item));
      if (spec.value && spec.value(dummy_, &out.back()) != 0) return false;
    }
    return true;
  }

  // The values of a spectrum whose start tag was read, straight from the document up to the
  // markup after them, when its text is plain decimals parted by blanks (as writers give it):
  // the values RealList takes from that text, in one pass instead of taking the text,
  // splitting it and converting each item. False (nothing taken) for any other text, which
  // goes that way.
  bool PlainSpectrum(const Tag& tag, std::vector<double>& out) {
    if (tag.selfClosed) return false;
    const char* const begin = t_.data() + p_;
    const char* const end = t_.data() + t_.size();
    const char* p = begin;
    out.clear();
    // The values go through a buffer on the stack into out, a block at a time.
    constexpr std::size_t kBlock = 64;
    double block[kBlock];
    std::size_t held = 0;
    DecimalForm form;  // none yet: digits outside the marks match no text
    form.marks = 1;
    form.digits = 2;
    for (;;) {
      while (p < end && IsSpace(*p)) ++p;
      if (p == end || std::size_t(p - begin) > kMaxValueBytes) return false;
      if (*p == '<') break;
      // Values parted by one blank, as writers part them: the next one read at once, two of
      // the last form together where the second starts within the bound.
      for (;;) {
        if (held + 2 > kBlock) {
          out.insert(out.end(), block, block + held);
          held = 0;
        }
        const char* const after = std::size_t(p - begin) + form.length + 1 <= kMaxValueBytes
                                      ? SpectrumPairAt(p, end, block + held, form)
                                      : nullptr;
        if (after) {
          p = after;
          held += 2;
        } else {
          p = SpectrumDecimalAt(p, end, block[held], form);
          if (!p) return false;
          ++held;
        }
        if (end - p < 2 || p[0] != ' ' || p[1] < '0' || p[1] > '9' || std::size_t(p + 1 - begin) > kMaxValueBytes)
          break;
        ++p;
      }
      if (p < end && !IsSpace(*p) && *p != '<') return false;
    }
    out.insert(out.end(), block, block + held);
    p_ = std::size_t(p - t_.data());
    return true;
  }

  // An attribute of the tag, marked as taken; null when absent. The search starts after the
  // attribute found last, as writers give the attributes in the order they are asked for.
  [[gnu::always_inline]] static inline Attribute* Find(Tag& tag, std::string_view name) {
    if (!((tag.lengths >> (name.size() % 64)) & 1)) return nullptr;  // no name of its length
    const std::size_t n = tag.attributes.size();
    for (std::size_t k = 0, i = tag.findFrom; k < n; ++k, ++i) {
      if (i >= n) i = 0;
      Attribute& a = tag.attributes[i];
      if (Same(a.name, name)) {
        tag.used |= std::uint32_t(1) << i;
        tag.findFrom = i + 1;
        return &a;
      }
    }
    return nullptr;
  }
  static bool AllUsed(const Tag& tag) {
    static_assert(kMaxAttributes <= 32);
    return tag.used == std::uint32_t((std::uint64_t(1) << tag.attributes.size()) - 1);
  }
  template <class T>
  [[gnu::always_inline]] inline bool Attr(Tag& tag, std::string_view name, const lmx::ValueSpecification<T>& spec,
                                          bool required, T* out = nullptr, bool* present = nullptr) {
    Attribute* a = Find(tag, name);
    if (present) *present = a != nullptr;
    if (!a) return !required;
    return Value(a->value, spec, false, out);
  }

  // A text attribute into its UTF-8 form, the record's form of texts: the text itself when
  // the type has no checks and converts as plain text keeping the text as it stands (the text
  // is well-formed UTF-8, the UTF-8 form of the UTF-16 text the classes hold), else the UTF-8
  // form of the value the classes would hold.
  bool TextAttr(Tag& tag, std::string_view name, const lmx::ValueSpecification<std::u16string>& spec, bool required,
                std::string* out, bool* present = nullptr) {
    Attribute* a = Find(tag, name);
    if (present) *present = a != nullptr;
    if (!a) return !required;
    if (spec.convert == &cc::vs::ConvertText && !spec.lexical && !spec.value &&
        (spec.whitespace == lmx::WS_PRESERVE || !HasXmlSpace(a->value))) {
      *out = std::string(a->value);  // the record's texts start empty: made at once, not grown
      return true;
    }
    std::u16string wide;
    if (!Value(a->value, spec, false, &wide)) return false;
    *out = ZRCXF_Utf8(wide);
    return true;
  }

  static bool Is(const Tag& tag, Namespace ns, std::string_view local) {
    return tag.ns == ns && Same(tag.local, local);
  }

  // ---- elements -----------------------------------------------------------------
  bool FileInformation(Tag& tag);
  bool Resources(Tag& tag, ZRCXF_Document& out);
  bool Object(Tag& tag, ZRCXF_ObjectEntry& e);
  bool ColorValues(Tag& tag, ZRCXF_ObjectEntry& e);
  bool CustomResources(Tag& tag, ZRCXF_Document& out);
  bool SpotInks(Tag& tag, ZRCXF_Block& block);
  bool Standards(Tag& tag, ZRCXF_Block& block);
  bool Colour(Tag& tag, ZRCXF_StandardColour& colour);

  std::string_view t_;
  std::size_t p_ = 0;
  int entities_ = 0;
  std::size_t bindingCount_ = 0;
  struct alignas(32) Binding {  // of 32 bytes: the list's length a shift
    std::string_view prefix;    // a view of the document's text
    Namespace ns;
  };
  std::vector<Binding> bindings_;                                   // innermost last
  std::uint64_t bindingsVersion_ = 1;                               // changed with bindings_
  std::vector<std::pair<std::size_t, std::size_t>> decodedRanges_;  // (attribute, start in Tag::decoded)
  std::vector<std::size_t> marks_;
  std::vector<std::string_view> open_;
  std::vector<std::unique_ptr<Tag>> slots_;     // by level
  lmx::c_xml_reader_memory dummy_{nullptr, 0};  // takes the value checks' reports; never read
  std::u16string wide_;
  struct Checked {  // the type and text of a value only checked
    const void* spec = nullptr;
    bool elementText = false;
    std::string text;
  };
  Checked checked_[4];       // the last ones
  bool startKnown_ = false;  // the last start wavelength converted
  std::string startText_;
  std::uint16_t startValue_ = 0;
  std::size_t nextChecked_ = 0;
  std::string text_;  // a text with entity references, entities replaced
  std::string_view value_;
  std::vector<double> values_;
  std::string_view colourTail_;       // the last colour's standards from the third on (see Colour)
  std::uint64_t colourTailIn_ = 0;    // the bindings' version they were read under
  std::size_t lastMeasurements_ = 0;  // the count of the last measurement set read
  std::size_t objectsRead_ = 0;       // the count of the object collection
};

bool Reader::FileInformation(Tag& tag) {
  if (!tag.attributes.empty()) return false;
  if (tag.selfClosed) return true;
  static constexpr std::string_view kChildren[] = {"Creator", "CreationDate", "Description", "Comment"};
  std::size_t next = 0;
  Tag& child = Slot();
  while (Next() == 1) {
    if (!StartTag(child) || child.ns != kCoreNs || !child.attributes.empty()) return false;
    while (next < 4 && !Same(child.local, kChildren[next])) ++next;
    if (next == 4 || !SimpleText(child, value_)) return false;
    if (next == 1 ? !Value<lmx::c_datetime>(value_, cc::vs::DateTimeValue, true)
                  : !Value<std::u16string>(value_, cc::vs::PlainText, true))
      return false;
    ++next;
  }
  return EndTag();
}

bool Reader::ColorValues(Tag& tag, ZRCXF_ObjectEntry& e) {
  if (!tag.attributes.empty() || tag.selfClosed) return false;
  int items = 0;
  Tag& rs = Slot();
  while (Next() == 1) {
    if (!StartTag(rs) || !Is(rs, kCoreNs, "ReflectanceSpectrum")) return false;
    if (!Attr<std::u16string>(rs, "Name", cc::vs::PlainText, false) ||
        !Attr<lmx::c_datetime>(rs, "MeasureDate", cc::vs::DateTimeValue, false))
      return false;
    // The start wavelength, mostly the same text in every spectrum of a document, converted
    // once for each text (the checks and the conversion depend on the text alone).
    std::uint16_t start = 0;
    const Attribute* startWL = Find(rs, "StartWL");
    if (startWL && (!startKnown_ || !Same(startWL->value, startText_))) {
      if (!Value<std::uint16_t>(startWL->value, cc::vs::StartWavelengthValue, false, &startValue_)) return false;
      startText_.assign(startWL->value);
      startKnown_ = true;
    }
    if (startWL) start = startValue_;
    if (!Attr<std::u16string>(rs, "ColorSpecification", cc::vs::PlainText, true) || !AllUsed(rs)) return false;
    const bool hasStart = startWL != nullptr;
    if (PlainSpectrum(rs, values_)) {
      if (p_ + 1 >= t_.size() || t_[p_ + 1] != '/' || !EndTag()) return false;
    } else if (!SimpleText(rs, value_) || !RealList(value_, cc::vs::RealList, values_)) {
      return false;
    }
    if (values_.size() > 1025) values_.resize(1025);  // only the count matters beyond 1024
    if (ZRCXF_Resample(hasStart, double(start), values_, e.Spectrum)) e.HasSpectrum = true;
    ++items;
  }
  return items > 0 && EndTag();
}

bool Reader::Object(Tag& tag, ZRCXF_ObjectEntry& e) {
  if (tag.selfClosed) return false;
  if (!Attr<std::u16string>(tag, "ObjectType", cc::vs::PlainText, true) ||
      !TextAttr(tag, "Name", cc::vs::PlainText, true, &e.Name) ||
      !TextAttr(tag, "Id", cc::vs::PlainText, true, &e.Id) ||
      !Attr<std::u16string>(tag, "GUID", cc::vs::PlainText, false) || !AllUsed(tag))
    return false;
  Tag& date = Slot(0);
  if (!Repeated(date)) {
    const std::size_t from = p_;
    const int entitiesBefore = entities_;
    if (!StartTag(date) || !Is(date, kCoreNs, "CreationDate") || !date.attributes.empty() ||
        !SimpleText(date, value_) || !Value<lmx::c_datetime>(value_, cc::vs::DateTimeValue, true))
      return false;
    Remember(date, from, entitiesBefore);
  }
  if (Next() != 1) return EndTag();
  Tag* child = &Slot(1);
  if (!StartTag(*child) || child->ns != kCoreNs) return false;
  if (Same(child->local, "Comment")) {
    if (!child->attributes.empty() || !SimpleText(*child, value_) ||
        !Value<std::u16string>(value_, cc::vs::PlainText, true))
      return false;
    if (Next() != 1) return EndTag();
    child = &Slot(2);
    if (!StartTag(*child) || child->ns != kCoreNs) return false;
  }
  if (!Same(child->local, "ColorValues") || !ColorValues(*child, e)) return false;
  return EndTag();
}

bool Reader::Resources(Tag& tag, ZRCXF_Document& out) {
  if (!tag.attributes.empty()) return false;
  if (tag.selfClosed) return true;
  if (Next() == 1) {
    Tag& oc = Slot();
    if (!StartTag(oc) || !Is(oc, kCoreNs, "ObjectCollection") || !oc.attributes.empty() || oc.selfClosed) return false;
    Tag& object = Slot();
    while (Next() == 1) {
      if (!StartTag(object) || !Is(object, kCoreNs, "Object")) return false;
      if (!Object(object, out.Objects.emplace_back())) return false;
    }
    if (out.Objects.empty() || !EndTag()) return false;
    objectsRead_ = out.Objects.size();
  }
  return EndTag();
}

bool Reader::SpotInks(Tag& tag, ZRCXF_Block& block) {
  block.BlockKind = ZRCXF_Block::SpotInks;
  if (!tag.attributes.empty() || tag.selfClosed) return false;
  Tag& set = Slot();
  while (Next() == 1) {
    if (!StartTag(set) || !Is(set, kSicNs, "SpotInkCharacterisationSet") || set.selfClosed) return false;
    ZRCXF_SpotInkSet& to = block.Sets.emplace_back();
    if (!TextAttr(set, "SpotInkName", cc::vs::PlainText, true, &to.SpotInkName) ||
        !Attr<std::u16string>(set, "SubstrateName", cc::vs::PlainText, true) ||
        !Attr<std::u16string>(set, "InkColorants", cc::vs::PlainText, false) ||
        !Attr<double>(set, "SpectralDensity", cc::vs::RealValue, false) ||
        !Attr<std::u16string>(set, "SpectralDensityMethod", sic::vs::SpectralDensityMethodEnum, false) ||
        !Attr<double>(set, "TVI50", cc::vs::RealValue, false) ||
        !Attr<std::u16string>(set, "InventoryID", cc::vs::PlainText, false) ||
        !Attr<std::u16string>(set, "PrintProcess", sic::vs::PrintProcessEnum, false) ||
        !Attr<double>(set, "Opacity", cc::vs::RealValue, false) ||
        !Attr<std::u16string>(set, "OpacityMethod", sic::vs::OpacityMethodEnum, false) || !AllUsed(set))
      return false;
    Tag& ms = Slot();
    while (Next() == 1) {
      if (!StartTag(ms) || !Is(ms, kSicNs, "MeasurementSet") || ms.selfClosed) return false;
      if (!Attr<std::u16string>(ms, "Background", sic::vs::BackgroundEnum, true) || !AllUsed(ms)) return false;
      std::vector<ZRCXF_Measurement>& list = to.MeasurementSets.emplace_back();
      // Room for as many measurements as the last set held (bounded by the text it took), so
      // that a list of the usual length is not grown one step at a time.
      list.reserve(lastMeasurements_);
      Tag& m = Slot();
      while (Next() == 1) {
        if (!StartTag(m) || !Is(m, kSicNs, "Measurement")) return false;
        ZRCXF_Measurement& meas = list.emplace_back();
        if (!TextAttr(m, "ObjectRef", cc::vs::PlainText, true, &meas.ObjectRef) ||
            !Attr<double>(m, "TintLevel", cc::vs::RealValue, true, &meas.TintLevel) ||
            !Attr<std::u16string>(m, "ReflectanceSpectrumNameRef", cc::vs::PlainText, false) || !AllUsed(m) ||
            !EmptyContent(m))
          return false;
      }
      if (list.size() < 3 || !EndTag()) return false;
      lastMeasurements_ = list.size();
    }
    if (to.MeasurementSets.empty() || !EndTag()) return false;
  }
  return !block.Sets.empty() && EndTag();
}

bool Reader::Colour(Tag& tag, ZRCXF_StandardColour& colour) {
  if (tag.selfClosed) return false;
  if (!TextAttr(tag, "ref", cc::vs::PlainText, true, &colour.Ref) ||
      !Attr<double>(tag, "Tint", cc::vs::RealValue, true, &colour.Tint) ||
      !Attr<std::string>(tag, "Status", cc::vs::IntegerText, true) ||
      !Attr<std::string>(tag, "Revision", cc::vs::IntegerText, true) ||
      !Attr<std::u16string>(tag, "Code", cc::vs::PlainText, true) ||
      !TextAttr(tag, "stdref", cc::vs::PlainText, false, &colour.Stdref, &colour.HasStdref) ||
      !Attr<std::u16string>(tag, "NPSignature", cc::vs::PlainText, false) ||
      !Attr<std::u16string>(tag, "Comment", cc::vs::PlainText, false) ||
      !Attr<std::string>(tag, "LibraryUpdateBatch", cc::vs::IntegerText, false) || !AllUsed(tag))
    return false;
  // The six standards, each once and in this order, with their attributes.
  static constexpr struct {
    std::string_view element, required, second;  // second: the other attribute
    bool secondRequired;
  } kChildren[] = {
      {"MasterStandard", "name", "publicname", false},
      {"DependentStandard", "name", "publicname", false},
      {"Substrate", "name", "", false},
      {"PrintingCondition", "name", "type", true},
      {"WorkingStandard", "name", "", false},
      {"Finish", "name", "", false},
  };
  // The standards from the third on are mostly the last colour's again: when each of those
  // was one that Repeated would take again, their whole text found again is taken at once,
  // as it would be one standard after the other.
  constexpr std::size_t kTailFrom = 2;
  std::size_t kind = 0, tailFrom = 0;
  bool tailPlain = true;
  for (const auto& c : kChildren) {
    if (kind == kTailFrom) {
      if (!colourTail_.empty() && colourTailIn_ == bindingsVersion_ && t_.size() - p_ >= colourTail_.size() &&
          Same(std::string_view(t_.data() + p_, colourTail_.size()), colourTail_)) {
        p_ += colourTail_.size();
        return EndTag();
      }
      tailFrom = p_;
    }
    Tag& child = Slot(kind++);
    if (Repeated(child)) continue;
    const std::size_t from = p_;
    const int entitiesBefore = entities_;
    if (!StartTag(child) || !Is(child, kQdNs, c.element)) return false;
    if (!Attr<std::u16string>(child, c.required, cc::vs::PlainText, true)) return false;
    if (!c.second.empty() && !Attr<std::u16string>(child, c.second, cc::vs::PlainText, c.secondRequired)) return false;
    if (!AllUsed(child) || !SimpleText(child, value_) || !Value<std::u16string>(value_, cc::vs::PlainText, true))
      return false;
    Remember(child, from, entitiesBefore);
    if (kind > kTailFrom && child.element.empty()) tailPlain = false;
  }
  colourTail_ = tailPlain ? t_.substr(tailFrom, p_ - tailFrom) : std::string_view();
  colourTailIn_ = bindingsVersion_;
  return EndTag();
}

bool Reader::Standards(Tag& tag, ZRCXF_Block& block) {
  block.BlockKind = ZRCXF_Block::Standards;
  if (tag.selfClosed) return false;
  if (!Attr<std::u16string>(tag, "version", cc::vs::PlainText, true) ||
      !Attr<std::u16string>(tag, "Description", cc::vs::PlainText, false) || !AllUsed(tag))
    return false;
  Tag& library = Slot();
  if (!StartTag(library) || !Is(library, kQdNs, "QDLibrary") || library.selfClosed) return false;
  if (!Attr<std::u16string>(library, "QDType", qd::vs::QDTypeEnum, true) ||
      !Attr<std::u16string>(library, "name", cc::vs::PlainText, true) ||
      !Attr<std::string>(library, "Status", cc::vs::IntegerText, true) ||
      !Attr<std::string>(library, "Revision", cc::vs::IntegerText, true) ||
      !Attr<std::u16string>(library, "GUID", cc::vs::PlainText, true) ||
      !Attr<std::u16string>(library, "PublicName", cc::vs::PlainText, false) ||
      !Attr<std::u16string>(library, "Comment", cc::vs::PlainText, false) || !AllUsed(library))
    return false;
  block.HasLibrary = true;
  // A colour for each object read, as libraries give them: made room for at once.
  block.Colours.reserve(objectsRead_);
  Tag& colour = Slot();
  while (Next() == 1) {
    if (!StartTag(colour) || !Is(colour, kQdNs, "QDColor")) return false;
    if (!Colour(colour, block.Colours.emplace_back())) return false;
  }
  if (block.Colours.empty() || !EndTag()) return false;
  return EndTag();
}

bool Reader::CustomResources(Tag& tag, ZRCXF_Document& out) {
  if (!tag.attributes.empty()) return false;
  if (tag.selfClosed) return true;
  Tag& block = Slot();
  while (Next() == 1) {
    if (!StartTag(block)) return false;
    // The import knows the blocks by these names as written.
    if (block.qname == "sic:SpotInkCharacterisation" && block.ns == kSicNs) {
      if (!SpotInks(block, out.Blocks.emplace_back())) return false;
    } else if (block.qname == "qd:VelmoraLive" && block.ns == kQdNs) {
      if (!Standards(block, out.Blocks.emplace_back())) return false;
    } else {
      return false;
    }
  }
  return EndTag();
}

bool Reader::Read(ZRCXF_Document& out) {
  if (!Prolog()) return false;
  Tag& root = Slot();
  if (!StartTag(root) || !Is(root, kCoreNs, "CxF") || !root.attributes.empty() || root.selfClosed) return false;
  // The three optional children, in this order.
  static constexpr std::string_view kChildren[] = {"FileInformation", "Resources", "CustomResources"};
  std::size_t next = 0;
  Tag& child = Slot();
  while (Next() == 1) {
    if (!StartTag(child) || child.ns != kCoreNs) return false;
    while (next < 3 && !Same(child.local, kChildren[next])) ++next;
    if (next == 3) return false;
    const bool ok = next == 0   ? FileInformation(child)
                    : next == 1 ? Resources(child, out)
                                : CustomResources(child, out);
    if (!ok) return false;
    ++next;
  }
  return EndTag() && open_.empty() && Epilog();
}

}  // namespace

bool ZRCXF_ReadDocumentFast(std::string_view text, ZRCXF_Document& out) {
  try {
    ZRCXF_Document read;
    Reader reader(text);
    if (!reader.Read(read)) return false;
    out = std::move(read);
    return true;
  } catch (const std::exception&) {  // out of memory: the element reader decides
    return false;
  }
}

static bool SameReal(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool ZRCXF_DocumentsEqual(const ZRCXF_Document& a, const ZRCXF_Document& b, std::string* why) {
  auto fail = [why](const std::string& w) {
    if (why) *why = w;
    return false;
  };
  if (a.Objects.size() != b.Objects.size()) return fail("object count");
  for (std::size_t i = 0; i < a.Objects.size(); ++i) {
    const ZRCXF_ObjectEntry &x = a.Objects[i], &y = b.Objects[i];
    if (x.Id != y.Id || x.Name != y.Name || x.HasSpectrum != y.HasSpectrum || x.Consumed != y.Consumed)
      return fail("object " + std::to_string(i));
    for (int k = 0; k < kZRCXFSpectrumValues; ++k)
      if (!SameReal(x.Spectrum[k], y.Spectrum[k])) return fail("spectrum of object " + std::to_string(i));
  }
  if (a.Blocks.size() != b.Blocks.size()) return fail("block count");
  for (std::size_t i = 0; i < a.Blocks.size(); ++i) {
    const ZRCXF_Block &x = a.Blocks[i], &y = b.Blocks[i];
    if (x.BlockKind != y.BlockKind || x.HasLibrary != y.HasLibrary || x.Sets.size() != y.Sets.size() ||
        x.Colours.size() != y.Colours.size())
      return fail("block " + std::to_string(i));
    for (std::size_t s = 0; s < x.Sets.size(); ++s) {
      if (x.Sets[s].SpotInkName != y.Sets[s].SpotInkName ||
          x.Sets[s].MeasurementSets.size() != y.Sets[s].MeasurementSets.size())
        return fail("set " + std::to_string(s));
      for (std::size_t m = 0; m < x.Sets[s].MeasurementSets.size(); ++m) {
        const auto &p = x.Sets[s].MeasurementSets[m], &q = y.Sets[s].MeasurementSets[m];
        if (p.size() != q.size()) return fail("measurement count");
        for (std::size_t k = 0; k < p.size(); ++k)
          if (p[k].ObjectRef != q[k].ObjectRef || !SameReal(p[k].TintLevel, q[k].TintLevel)) return fail("measurement");
      }
    }
    for (std::size_t c = 0; c < x.Colours.size(); ++c) {
      const ZRCXF_StandardColour &p = x.Colours[c], &q = y.Colours[c];
      if (p.Ref != q.Ref || p.HasStdref != q.HasStdref || p.Stdref != q.Stdref || !SameReal(p.Tint, q.Tint))
        return fail("colour " + std::to_string(c));
    }
  }
  return true;
}
