// The plain tokens of a content stream (see pde_lexer.h).
#include "pde_lexer.h"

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

// qpdf's numbers: [+-]?digits is an integer, [+-]?(digits.digits* | .digits) a real; any other
// word (1.2.3, --5, 1e5, a lone sign or point) is a word.
PlainToken::Kind NumberKind(std::string_view t) {
  std::size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
  std::size_t before = 0, after = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (Digit(t[i])) {
      ++(point ? after : before);
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return PlainToken::kWord;
    }
  }
  if (before + after == 0) return PlainToken::kWord;
  return point ? PlainToken::kReal : PlainToken::kInteger;
}

}  // namespace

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
  if (!name) {
    if (text == "true" || text == "false" || text == "null") return false;
    kind = Digit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.' ? NumberKind(text) : PlainToken::kWord;
  }
  *out = PlainToken{kind, begin, end};
  *next = end;
  return true;
}

}  // namespace pdfl
