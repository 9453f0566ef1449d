// The plain tokens of a content stream (see pde_lexer.h).
#include "pde_lexer.h"

#include <cstdlib>
#include <string>

namespace pdfl {

namespace {

// The class of each byte: PDF's white space, a delimiter, a byte of a plain token (printable
// ASCII that is no delimiter; a '#' escape is qpdf's to decode), or another byte. qpdf takes a
// vertical tab as white space too; a token beside one is left to it.
enum ByteClass : unsigned char { kOther, kSpace, kDelimiter, kPlain };

struct ByteClasses {
  ByteClass of[256] = {};
  constexpr ByteClasses() {
    for (int c = '!'; c < 0x7F; ++c) of[c] = kPlain;
    for (unsigned char c : {' ', '\n', '\r', '\t', '\f', '\0'}) of[c] = kSpace;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) of[c] = kDelimiter;
    of[static_cast<unsigned char>('#')] = kOther;
  }
};
constexpr ByteClasses kClasses;

ByteClass ClassOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Up to this many digits a number is its mantissa over a power of ten; beyond, strtod's.
constexpr int kShortDigits = 15;

double Scaled(unsigned long long mantissa, int fraction, bool negative) {
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double v = static_cast<double>(mantissa);
  if (fraction > 0) v /= kTens[fraction];
  return negative ? -v : v;
}

double Strtod(std::string_view s) { return std::strtod(std::string(s).c_str(), nullptr); }

// qpdf's numbers: [+-]?digits is an integer, [+-]?(digits.digits* | .digits) a real; any other
// word (1.2.3, --5, 1e5, a lone sign or point) is a word. A number's value is read in the same
// pass.
PlainToken::Kind NumberKind(std::string_view t, double* value) {
  const bool negative = t[0] == '-';
  std::size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
  unsigned long long mantissa = 0;
  int digits = 0, fraction = -1;
  for (; i < t.size(); ++i) {
    if (Digit(t[i])) {
      // The counts stop past the short form's digits: a longer number is read by strtod.
      if (digits <= kShortDigits && ++digits <= kShortDigits)
        mantissa = mantissa * 10 + static_cast<unsigned>(t[i] - '0');
      if (fraction >= 0 && fraction <= kShortDigits) ++fraction;
    } else if (t[i] == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return PlainToken::kWord;
    }
  }
  if (digits == 0) return PlainToken::kWord;
  *value = digits > kShortDigits ? Strtod(t) : Scaled(mantissa, fraction, negative);
  return fraction >= 0 ? PlainToken::kReal : PlainToken::kInteger;
}

}  // namespace

double ParseNumber(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  unsigned long long mantissa = 0;
  int digits = 0, fraction = -1;
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (++digits > kShortDigits) return Strtod(s);
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return Strtod(s);  // forms the tokenizer let through (1e5, --1)
    }
  }
  return Scaled(mantissa, fraction, negative);
}

bool ReadPlainToken(std::string_view data, std::size_t at, PlainToken* out, std::size_t* next) {
  const std::size_t size = data.size();
  while (at < size && ClassOf(data[at]) == kSpace) ++at;
  if (at >= size) {
    *out = PlainToken{PlainToken::kEnd, at, at};
    *next = at;
    return true;
  }
  const bool name = data[at] == '/';
  const std::size_t begin = name ? at + 1 : at;
  std::size_t end = begin;
  while (end < size && ClassOf(data[end]) == kPlain) ++end;
  if (end == begin) return false;
  // The token ends where qpdf's ends too: at white space, a delimiter or the end of the data.
  if (end < size && ClassOf(data[end]) != kSpace && ClassOf(data[end]) != kDelimiter) return false;
  const std::string_view text = data.substr(begin, end - begin);
  PlainToken::Kind kind = PlainToken::kName;
  double number = 0;
  if (!name) {
    if (text == "true" || text == "false" || text == "null") return false;
    kind = Digit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.' ? NumberKind(text, &number)
                                                                                : PlainToken::kWord;
  }
  *out = PlainToken{kind, begin, end, number};
  *next = end;
  return true;
}

}  // namespace pdfl
