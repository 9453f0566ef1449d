// The line buffer and the token readers of the EPS comment scan.
#include <eps/eps_buffer.h>

#include <psd/psd_ink.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

// Reads lines and characters from a borrowed window of bytes and cuts numbers, words and strings
// out of such lines. ReadLine, GetChar, Seek and Rewind share one counter, the bytes still
// available, from which the position follows. A line cut off by the window's end stays in the
// store, marked incomplete, and the next ReadLine, after Init with the following window, appends
// to it. The token readers find their place through EPS_TokenStart, which counts tokens from 0.
EPS_TBuffer::EPS_TBuffer(const std::uint8_t* bytes, std::uint32_t n, std::uint32_t offset) {
  Init(bytes, n, offset);
  try {
    line.reserve(EPS_kLineStore);
  } catch (const std::bad_alloc&) {
    IOG_RAISE(EPS_EParamsNoMemory());
  }
}

// Leaves the line and its incomplete mark alone, since clearing them would lose the start of a
// line that continues in the new window. The bytes are not copied and must outlive their use here.
void EPS_TBuffer::Init(const std::uint8_t* bytes, std::uint32_t n, std::uint32_t offset) {
  if (!bytes || n == 0) IOG_RAISE(EPS_EParamsImageBufferIsNotDefined());
  window = bytes;
  size = n;
  fileOffset = offset;
  available = n;
}

const std::string& EPS_TBuffer::ReadLine() {
  const std::uint8_t* p = window + Position();
  while (available && (*p == '\r' || *p == '\n')) ++p, --available;
  if (!incomplete) line.clear();
  const std::uint8_t* end = p + available;
  const std::uint8_t* stop = p;
  while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
  // A line that ends exactly at the window's end counts as incomplete too, as its line end has not
  // been seen.
  incomplete = stop == end;
  const std::size_t count = static_cast<std::size_t>(stop - p);
  if (line.size() + count > EPS_kMaxLine) {
    // Too long for the line store: an empty, complete line, nothing consumed.
    incomplete = false;
    line.clear();
    return line;
  }
  line.append(reinterpret_cast<const char*>(p), count);
  available -= static_cast<std::uint32_t>(count);
  p = stop;
  // The loop at the end swallows a whole run of line ends, so the position after just the first is
  // noted here: for "AB\r\n\r\nCD" at offset 0 it is 4, while reading goes on at 6.
  afterOneLineEnd = AbsolutePosition();
  if (available && *p == '\r') {
    ++afterOneLineEnd;
    if (available > 1 && p[1] == '\n') ++afterOneLineEnd;
  } else if (available && *p == '\n') {
    ++afterOneLineEnd;
  }
  while (available && (*p == '\r' || *p == '\n')) ++p, --available;
  return line;
}

unsigned EPS_TBuffer::GetChar() {
  if (!available) return 0;
  const unsigned c = window[Position()];
  --available;
  return c;
}

void EPS_TBuffer::Seek(std::uint32_t position) {
  if (position >= size) IOG_RAISE(EPS_EParamsOffsetIsOverTheBuffer());
  available = size - position;
}

// Unlike Seek, this accepts the position just past the last byte and drops a line in progress.
void EPS_TBuffer::Rewind(std::uint32_t position) {
  if (position > size) IOG_RAISE(EPS_EParamsOffsetIsOverTheBuffer());
  available = size - position;
  incomplete = false;
  line.clear();
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// In "a (b c) d" token 2 starts at index 8, because blanks inside parentheses do not separate. An
// unclosed "(" runs to the end of the text, so later tokens count as missing.
std::size_t EPS_TokenStart(const std::string& text, int n) {
  std::size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  for (int k = 0; k < n; ++k) {
    // Skip the token (parenthesised text may hold blanks), then the separators.
    int depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '(')
        ++depth;
      else if (c == ')' && depth > 0)
        --depth;
      else if (Blank(c) && depth == 0)
        break;
      ++i;
    }
    while (i < text.size() && Blank(text[i])) ++i;
  }
  return i < text.size() ? i : std::string::npos;
}

std::int32_t EPS_ParseIntToken(const std::string& text, int n) {
  const std::size_t s = EPS_TokenStart(text, n);
  if (s == std::string::npos) return 0;
  const char* p = text.c_str() + s;
  if (*p == '<') return static_cast<std::int32_t>(std::strtoul(p + 1, nullptr, 16));
  const long v = std::strtol(p, nullptr, 10);
  // Needed where long is wider than 32 bits: the cast alone would wrap 4294967297 to 1.
  return static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

double EPS_ParseNumberToken(const std::string& text, int n) {
  const std::size_t s = EPS_TokenStart(text, n);
  return s == std::string::npos ? 0.0 : std::strtod(text.c_str() + s, nullptr);
}

bool EPS_ParseBoolToken(const std::string& text, int n) {
  const std::size_t s = EPS_TokenStart(text, n);
  return s != std::string::npos && (text[s] == 't' || text[s] == 'T');
}

// Copies the token without its outer parentheses and returns the source length used: "(Red 1) x"
// gives "Red 1" and 7, "(a(b))" gives "a(b)" and 6.
std::size_t EPS_CopyToken(const std::string& text, int n, std::string& out, std::size_t size) {
  out.clear();
  const std::size_t s = EPS_TokenStart(text, n);
  if (s == std::string::npos) return 0;
  std::size_t i = s;
  int depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
      ++i;
      if (depth == 1 && i - 1 == s) continue;  // the leading "(" is not copied
    } else if (c == ')') {
      if (depth >= 2) {
        --depth;
        ++i;
      } else {
        ++i;  // consumed, not copied
        break;
      }
    } else if (Blank(c) && depth == 0) {
      break;
    } else {
      ++i;
    }
    // Text that does not fit is dropped, but the scan goes on, so the returned length still
    // reaches the token's end.
    if (out.size() + 1 < size) out.push_back(c);
  }
  return i - s;
}

void EPS_CopyRest(const std::string& text, int n, std::string& out, std::size_t size) {
  out.clear();
  const std::size_t s = EPS_TokenStart(text, n);
  if (s == std::string::npos) return;
  out.assign(text, s, size - 1);
}

// Only blanks end the word, so "(Adobe Illustrator)" gives "(Adobe". A word that does not fit
// gives an empty result and 0, not a shortened word.
std::size_t EPS_CopyWord(const std::string& text, int n, std::string& out, std::size_t size) {
  out.clear();
  const std::size_t s = EPS_TokenStart(text, n);
  if (s == std::string::npos) return 0;
  std::size_t e = s;
  while (e < text.size() && !Blank(text[e])) ++e;
  if (e - s >= size) return 0;
  out.assign(text, s, e - s);
  return e - s;
}

namespace {

int HexDigitOf(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
bool IsOctal(char32_t c) { return c >= '0' && c <= '7'; }

// One body for narrow and wide text: an escape gives a character code of its text's kind.
template <class S>
S Unescape(const S& t) {
  using C = typename S::value_type;
  S r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != C('\\') || i + 1 >= t.size()) {
      if (t[i] != C('\\')) r.push_back(t[i]);
      continue;
    }
    const C c = t[++i];
    switch (static_cast<char32_t>(c)) {
      case 'b':
        r.push_back(C('\b'));
        break;
      case 'f':
        r.push_back(C('\f'));
        break;
      case 'n':
        r.push_back(C('\n'));
        break;
      case 'r':
        r.push_back(C('\r'));
        break;
      case 't':
        r.push_back(C('\t'));
        break;
      case 'x':
      case 'X':
        // Two hex digits give that code; with fewer the escape is dropped and the digits stay.
        if (i + 2 < t.size() && HexDigitOf(static_cast<char32_t>(t[i + 1])) >= 0 &&
            HexDigitOf(static_cast<char32_t>(t[i + 2])) >= 0) {
          r.push_back(static_cast<C>(HexDigitOf(static_cast<char32_t>(t[i + 1])) << 4 |
                                     HexDigitOf(static_cast<char32_t>(t[i + 2]))));
          i += 2;
        }
        break;
      default:
        if (IsOctal(static_cast<char32_t>(c)) && i + 2 < t.size() && IsOctal(static_cast<char32_t>(t[i + 1])) &&
            IsOctal(static_cast<char32_t>(t[i + 2]))) {
          // "\101" gives 1 * 64 + 0 * 8 + 1 = 65. In narrow text a code above 255 keeps its low
          // eight bits.
          r.push_back(static_cast<C>(((static_cast<int>(c) - '0') << 6) | ((static_cast<int>(t[i + 1]) - '0') << 3) |
                                     (static_cast<int>(t[i + 2]) - '0')));
          i += 2;
        } else {
          r.push_back(c);  // "\(", "\)", "\\" and the dropped backslash before anything else
        }
    }
  }
  return r;
}

}  // namespace

std::string EPS_UnescapeStringA(const std::string& t) { return Unescape(t); }
std::u16string EPS_UnescapeString(const std::u16string& t) { return Unescape(t); }

// Returns where the next name can be looked for, or the text's size when the skipped blanks reach
// its end.
std::size_t EPS_ReadInkName(const std::string& text, std::size_t pos, std::string& name, std::string& type) {
  name.clear();
  type.clear();
  std::size_t i = pos;
  for (int k = 0; k < 256 && i < text.size() && Blank(text[i]); ++k) ++i;
  if (i >= text.size()) return text.size();
  const std::string rest = text.substr(i);
  std::string token;
  const std::size_t used = EPS_CopyToken(rest, 0, token);
  // The process and display names, then the colour database's books.
  IOB_NormalizeInkName(EPS_UnescapeStringA(token), name, type, true, nullptr, true);
  // At least 1 is added so that a caller's loop moves forward even when no token was found.
  return i + std::max<std::size_t>(used, 1);
}
