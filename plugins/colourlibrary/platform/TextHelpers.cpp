/*
 * Trims, case-folds, replaces and matches text, and converts 32-bit integers to and from decimal.
 * The writers all end in UIntToText and the readers in ParseNumber, which reports sign and
 * overflow separately so that TextToInt and TextToUInt can each apply their own limits.
 */
#include "TextHelpers.h"

#include <cwctype>

#include "FileEnumeration.h"

namespace Kelbar {
namespace {
bool Blank(uni16 c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

// Text of blanks only moves b up to e, and substr at the end gives an empty string.
ustring Trim(const ustring& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

ustring UpperCopy(const ustring& s) {
  ustring c = s;
  // Works in place on the copy and gets no length, so the string's terminating zero marks the end.
  Core::UpperCaseUni16(c.data());
  return c;
}

ustring LowerCopy(const ustring& s) {
  ustring c = s;
  Core::LowerCaseUni16(c.data());
  return c;
}

template <class S>
void ReplaceAllOf(S& s, const S& what, const S& with) {
  // An empty search text would be found at every position and the loop would not end.
  if (what.empty()) return;
  // Searching resumes behind the inserted text, so replacing "a" by "aa" in "aba" ends with
  // "aabaa".
  for (std::size_t at = s.find(what); at != S::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}
void ReplaceAll(ustring& s, const ustring& what, const ustring& with) { ReplaceAllOf(s, what, with); }
void ReplaceAll(std::string& s, const std::string& what, const std::string& with) { ReplaceAllOf(s, what, with); }

bool WildcardMatch(const ustring& text, const ustring& pattern, bool ignoreCase) {
  return ignoreCase ? MatchesWildcard(UpperCopy(text), UpperCopy(pattern)) : MatchesWildcard(text, pattern);
}

bool IsUnescapedCharAt(const ustring& s, std::size_t i, uni16 c) {
  return i < s.size() && s[i] == c && (i == 0 || s[i - 1] != u'\\');
}

int UIntToText(std::uint32_t v, uni16* out) {
  uni16 digits[12];
  int n = 0;
  // Digits come out lowest first, 407 as 7, 0, 4, and are reversed below; do-while lets 0 still
  // give one digit.
  do {
    digits[n++] = uni16(u'0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
  return n;
}

int IntToText(std::int32_t v, uni16* out) {
  if (v >= 0) return UIntToText(std::uint32_t(v), out);
  out[0] = u'-';
  // Negating as unsigned also works for INT32_MIN, whose magnitude 2147483648 does not fit a
  // signed 32-bit integer.
  return 1 + UIntToText(0u - std::uint32_t(v), out + 1);
}

ustring IntToString(std::int32_t v) {
  uni16 b[12];
  IntToText(v, b);
  return b;
}
ustring UIntToString(std::uint32_t v) {
  uni16 b[12];
  UIntToText(v, b);
  return b;
}

std::size_t ParseNumber(const ustring& t, int base, std::uint32_t& magnitude, bool& negative, bool& overflow) {
  magnitude = 0;
  negative = overflow = false;
  if (base != 0 && (base < 2 || base > 36)) return 0;
  std::size_t i = 0;
  while (i < t.size() && std::iswspace(wint_t(t[i]))) ++i;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  if ((base == 16 || base == 0) && i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    i += 2;
    base = 16;
  } else if (base == 0) {
    // With base 0, "0x1F" gives 31, "017" gives 15 and "42" gives 42. The leading 0 of an octal
    // number is not skipped, so "0" alone still has a digit.
    base = i < t.size() && t[i] == u'0' ? 8 : 10;
  }
  const std::size_t start = i;
  for (; i < t.size(); ++i) {
    const uni16 c = t[i];
    int d = c >= u'0' && c <= u'9'   ? c - u'0'
            : c >= u'a' && c <= u'z' ? c - u'a' + 10
            : c >= u'A' && c <= u'Z' ? c - u'A' + 10
                                     : 99;
    if (d >= base) break;
    // 64 bits hold the largest step, 4294967295 * 36 + 35; after an overflow magnitude is only the
    // wrapped low half.
    const std::uint64_t next = std::uint64_t(magnitude) * std::uint64_t(base) + std::uint64_t(d);
    if (next > 0xFFFFFFFFull) overflow = true;
    magnitude = std::uint32_t(next);
  }
  return i == start ? 0 : i;
}

// Empty text counts as 0 and succeeds, text without a number fails, and anything behind the digits
// is ignored: "12px" gives 12.
bool TextToInt(const ustring& text, std::int32_t& out) {
  out = 0;
  if (text.empty()) return true;
  std::uint32_t m = 0;
  bool neg = false, over = false;
  if (ParseNumber(text, 10, m, neg, over) == 0) return false;
  if (neg)
    out = over || m > 0x80000000u ? INT32_MIN : std::int32_t(0u - m);
  else
    out = over || m > 0x7FFFFFFFu ? INT32_MAX : std::int32_t(m);
  return true;
}

std::int32_t TextToIntValue(const ustring& text) {
  std::int32_t v = 0;
  TextToInt(text, v);
  return v;
}

bool TextToUInt(const ustring& text, std::uint32_t& out) {
  out = 0;
  if (text.empty()) return true;
  std::uint32_t m = 0;
  bool neg = false, over = false;
  if (ParseNumber(text, 10, m, neg, over) == 0) return false;
  // Overflow gives the maximum whatever the sign; otherwise a minus wraps round, so "-1" gives
  // 4294967295.
  out = over ? 0xFFFFFFFFu : neg ? 0u - m : m;
  return true;
}

std::uint32_t TextToUIntValue(const ustring& text) {
  std::uint32_t v = 0;
  TextToUInt(text, v);
  return v;
}

}  // namespace Kelbar
