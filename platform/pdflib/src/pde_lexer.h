// The plain tokens of a content stream, read straight from its bytes.
//
// Numbers, names and operators make nearly all of a page's content. They are read here without
// qpdf's tokenizer, whose state machine and token strings cost more than the rest of the
// interpreter. Every other token (strings, hex strings, arrays, dictionaries, comments, inline
// image data, names with '#' escapes, the words true, false and null, bytes outside printable
// ASCII) is left to qpdf's tokenizer. A plain token is read as that tokenizer reads it: the same
// kind, the same bytes, the same end.
#pragma once

#include <cstddef>
#include <string_view>

namespace pdfl {

struct PlainToken {
  enum Kind { kEnd, kInteger, kReal, kName, kWord } kind = kEnd;
  std::size_t begin = 0, end = 0;  // the token's bytes (a name's without its slash)
  double number = 0;               // an integer's or a real's value, as ParseNumber reads it
};

// The token after the white space at offset at of data, when it is plain (kEnd when only white
// space is left), with next the offset just after it; false when qpdf's tokenizer must read the
// token that starts there.
bool ReadPlainToken(std::string_view data, std::size_t at, PlainToken* out, std::size_t* next);

// The value of a number token, [+-]digits[.digits]: short forms exactly as strtod reads them (a
// mantissa below 2^53 over a power of ten is one correctly rounded division), others by strtod.
double ParseNumber(std::string_view s);

}  // namespace pdfl
