#include "KelbarCore.h"

#include <time.h>
#include <unistd.h>
#include <sys/utsname.h>

#include <cstring>
#include <cwctype>
#include <vector>

#include "foundation/GEncoding.h"

namespace Kelbar {
namespace Core {
namespace {

// Characters of bytes 0x80-0xFF; 0 marks a byte without a character.
constexpr uni16 kWindows1252[128] = {
    0x20ac, 0x0000, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x0000, 0x017d, 0x0000, 0x0000, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122,
    0x0161, 0x203a, 0x0153, 0x0000, 0x017e, 0x0178, 0x00a0, 0x00a1, 0x00a2, 0x00a3, 0x00a4, 0x00a5, 0x00a6,
    0x00a7, 0x00a8, 0x00a9, 0x00aa, 0x00ab, 0x00ac, 0x00ad, 0x00ae, 0x00af, 0x00b0, 0x00b1, 0x00b2, 0x00b3,
    0x00b4, 0x00b5, 0x00b6, 0x00b7, 0x00b8, 0x00b9, 0x00ba, 0x00bb, 0x00bc, 0x00bd, 0x00be, 0x00bf, 0x00c0,
    0x00c1, 0x00c2, 0x00c3, 0x00c4, 0x00c5, 0x00c6, 0x00c7, 0x00c8, 0x00c9, 0x00ca, 0x00cb, 0x00cc, 0x00cd,
    0x00ce, 0x00cf, 0x00d0, 0x00d1, 0x00d2, 0x00d3, 0x00d4, 0x00d5, 0x00d6, 0x00d7, 0x00d8, 0x00d9, 0x00da,
    0x00db, 0x00dc, 0x00dd, 0x00de, 0x00df, 0x00e0, 0x00e1, 0x00e2, 0x00e3, 0x00e4, 0x00e5, 0x00e6, 0x00e7,
    0x00e8, 0x00e9, 0x00ea, 0x00eb, 0x00ec, 0x00ed, 0x00ee, 0x00ef, 0x00f0, 0x00f1, 0x00f2, 0x00f3, 0x00f4,
    0x00f5, 0x00f6, 0x00f7, 0x00f8, 0x00f9, 0x00fa, 0x00fb, 0x00fc, 0x00fd, 0x00fe, 0x00ff};

// The Macintosh code page the system selects (code page 10000): Apple's Mac OS Roman, whose
// table lives in foundation (0xC6 the increment sign, 0xDB the euro, 0xF0 the Apple logo at
// U+F8FF). Made once from it, so that both directions read one table.
const uni16* MacRomanTable() {
  static const struct Table {
    uni16 units[128];
    Table() {
      for (int i = 0; i < 128; ++i) units[i] = uni16(GMacOSRomanToUnicode(uint32_t(0x80 + i)));
    }
  } table;
  return table.units;
}

const uni16* TableOf(int codePage) {
  switch (codePage) {
    case kCodePageSystem:
      return kWindows1252;
    case kCodePageMac:
    case CP_MACCP:
      return MacRomanTable();
    default:
      return nullptr;  // Latin-1: the byte is the character
  }
}

int Len(const uni16* t) {
  int n = 0;
  if (t)
    while (t[n]) ++n;
  return n;
}

// The scrambler's format constants (see the header).
constexpr std::uint16_t kScrambleSeed = 0x5A3C;
constexpr std::uint16_t kScrambleAddend = 0x3A71;
constexpr std::uint16_t kScrambleMultiplier = 0x6D2B;

std::uint16_t Advance(std::uint16_t state, unsigned char stored) {
  return std::uint16_t(kScrambleAddend - std::uint16_t((state + stored) * kScrambleMultiplier));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uni16 Upper(uni16 c) { return c >= 0xD800 && c <= 0xDFFF ? c : uni16(std::towupper(wint_t(c))); }
uni16 Lower(uni16 c) { return c >= 0xD800 && c <= 0xDFFF ? c : uni16(std::towlower(wint_t(c))); }

int ToUni16(int codePage, const char* text, uni16* out, int capacity) {
  if (!out || capacity <= 0) return 0;
  const std::size_t n = text ? std::strlen(text) : 0;
  if (n + 1 > std::size_t(capacity)) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    uni16 u = 0;
    if (!CodePageByteToUnit(codePage, static_cast<unsigned char>(text[i]), u)) {
      out[0] = 0;
      return 0;
    }
    out[i] = u;
  }
  out[n] = 0;
  return int(n);
}

int FromUni16(int codePage, const uni16* text, char* out, int capacity) {
  if (!out || capacity <= 0) return 0;
  const int n = Len(text);
  // Below the text's length the buffer stays as it was; at exactly the length the terminator
  // does not fit, so the conversion fails and the buffer is emptied.
  if (capacity < n) return 0;
  if (capacity == n) {
    out[0] = 0;
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    unsigned char b = 0;
    if (!CodePageUnitToByte(codePage, text[i], b)) {
      out[0] = 0;
      return 0;
    }
    out[i] = char(b);
  }
  out[n] = 0;
  return n;
}

}  // namespace

bool CodePageByteToUnit(int codePage, unsigned char byte, uni16& unit) {
  if (byte < 0x80) {
    unit = byte;
    return true;
  }
  const uni16* table = TableOf(codePage);
  if (!table) {
    if (codePage != kCodePageLatin1) return false;
    unit = byte;
    return true;
  }
  unit = table[byte - 0x80];
  return unit != 0;
}

bool CodePageUnitToByte(int codePage, uni16 unit, unsigned char& byte) {
  if (unit < 0x80) {
    byte = static_cast<unsigned char>(unit);
    return true;
  }
  const uni16* table = TableOf(codePage);
  if (!table) {
    if (codePage != kCodePageLatin1 || unit > 0xFF) return false;
    byte = static_cast<unsigned char>(unit);
    return true;
  }
  for (int i = 0; i < 128; ++i)
    if (table[i] == unit) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  return false;
}

int UTF8ToUni16(const char* text, uni16* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  out[0] = 0;
  if (!text) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int n = 0;
  while (*p) {
    unsigned value = 0;
    if (*p < 0x80) {
      value = *p++;
    } else if ((*p & 0xE0) == 0xC0) {
      if ((p[1] & 0xC0) != 0x80) return out[0] = 0, -1;
      value = (unsigned(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if ((*p & 0xF0) == 0xE0) {
      if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return out[0] = 0, -1;
      value = (unsigned(p[0] & 0x0F) << 12) | (unsigned(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
    } else {
      return out[0] = 0, -1;
    }
    if (n + 1 >= capacity) return out[0] = 0, -1;
    out[n++] = uni16(value);
  }
  out[n] = 0;
  return n;
}

int Uni16ToUTF8(const uni16* text, char* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  int n = 0;
  for (const uni16* t = text; t && *t; ++t) {
    // Every unit is encoded alone, a surrogate (paired or not) as its own three-byte sequence,
    // which the decoder above reads back unit for unit; NormalizeUni16 is where lone surrogates
    // are replaced.
    const unsigned u = *t;
    const int need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (n + need + 1 > capacity) {
      out[n] = 0;
      return -1;
    }
    if (need == 1) {
      out[n++] = char(u);
    } else if (need == 2) {
      out[n++] = char(0xC0 | (u >> 6));
      out[n++] = char(0x80 | (u & 0x3F));
    } else {
      out[n++] = char(0xE0 | (u >> 12));
      out[n++] = char(0x80 | ((u >> 6) & 0x3F));
      out[n++] = char(0x80 | (u & 0x3F));
    }
  }
  out[n] = 0;
  return n;
}

int NormalizeUni16(uni16* text) {
  if (!text) return 0;
  int n = 0;
  for (; text[n]; ++n) {
    const uni16 u = text[n];
    if (u >= 0xD800 && u <= 0xDBFF && text[n + 1] >= 0xDC00 && text[n + 1] <= 0xDFFF) {
      ++n;  // a pair stays
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      text[n] = 0xFFFD;
    }
  }
  return n;
}

int SystemToUni16(const char* text, uni16* out, int capacity) { return ToUni16(kCodePageSystem, text, out, capacity); }
int Uni16ToSystem(const uni16* text, char* out, int capacity) {
  return FromUni16(kCodePageSystem, text, out, capacity);
}
int Latin1ToUni16(const char* text, uni16* out, int capacity) { return ToUni16(kCodePageLatin1, text, out, capacity); }
int Uni16ToLatin1(const uni16* text, char* out, int capacity) {
  return FromUni16(kCodePageLatin1, text, out, capacity);
}

int MacToUni16(const std::string& text, uni16* out, int capacity) {
  if (!out || capacity <= 0 || text.size() >= std::size_t(capacity)) return -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    uni16 u = 0;
    // A zero byte inside the string becomes a zero unit, which ends the 16-bit text there.
    if (!CodePageByteToUnit(CP_MACCP, static_cast<unsigned char>(text[i]), u)) {
      out[0] = 0;
      return -1;
    }
    out[i] = u;
  }
  out[text.size()] = 0;
  return 0;
}

int Uni16ToMac(const uni16* text, char* out, int capacity) {
  // -1 only for a buffer smaller than the text; a conversion that fails (no room for the
  // terminator, a character without a byte) writes nothing: 0 with the buffer emptied.
  if (!out || capacity < Len(text)) return -1;
  if (capacity <= 0) return 0;
  return FromUni16(CP_MACCP, text, out, capacity);
}

int URLEncode(const char* bytes, char* out, int capacity) {
  static const char kHex[] = "0123456789abcdef";
  if (!out || capacity <= 0) return -1;
  int n = 0;
  for (const char* p = bytes; p && *p; ++p) {
    if (n + 3 + 1 > capacity) {
      out[n] = 0;
      return -1;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out[n++] = char(c);
    } else {
      out[n++] = '%';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
    }
  }
  out[n] = 0;
  return n;
}

int URLDecode(const char* text, char* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  int n = 0;
  const char* p = text;
  while (p && *p) {
    char c = *p;
    if (c == '%') {
      if (p[1] == '%') {
        p += 2;
      } else {
        const int hi = HexValue(p[1]);
        const int lo = hi < 0 ? -1 : HexValue(p[2]);
        if (hi < 0 || lo < 0) {
          out[0] = 0;
          return -1;
        }
        c = char(hi * 16 + lo);
        p += 3;
      }
    } else {
      ++p;
    }
    if (n + 1 >= capacity) {
      out[0] = 0;
      return -1;
    }
    out[n++] = c;
  }
  out[n] = 0;
  return n;
}

int Uni16ToURL(const uni16* text, char* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  if (Len(text) == 0) {
    out[0] = 0;
    return 0;
  }
  std::vector<char> utf8(std::size_t(Len(text)) * 3 + 1);
  if (Uni16ToUTF8(text, utf8.data(), int(utf8.size())) < 0) return -1;
  return URLEncode(utf8.data(), out, capacity);
}

int URLToUni16(const char* text, uni16* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  out[0] = 0;
  if (!text || !*text) return -1;
  std::vector<char> bytes(std::strlen(text) + 1);
  if (URLDecode(text, bytes.data(), int(bytes.size())) < 0) return -1;
  return UTF8ToUni16(bytes.data(), out, capacity);
}

int UTF8ToURL(const char* text, char* out, int capacity) {
  const std::size_t n = text ? std::strlen(text) : 0;
  std::vector<uni16> wide(n * 3 + 1);
  if (UTF8ToUni16(text, wide.data(), int(wide.size())) < 0) return -1;
  if (Uni16ToURL(wide.data(), out, capacity) < 0) return -1;
  return int(n);
}

int URLToUTF8(const char* text, char* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  std::vector<uni16> wide(std::size_t(capacity) * 3 + 1);
  if (URLToUni16(text, wide.data(), int(wide.size())) < 0) {
    out[0] = 0;
    return -1;
  }
  return Uni16ToUTF8(wide.data(), out, capacity);
}

ustring UTF8ToUni16String(const std::string& s) {
  std::vector<uni16> buf(s.size() + 1);
  if (s.find('\0') != std::string::npos) return ustring();
  return UTF8ToUni16(s.c_str(), buf.data(), int(buf.size())) < 0 ? ustring() : ustring(buf.data());
}

std::string Uni16ToUTF8String(const ustring& s) {
  std::vector<char> buf(s.size() * 3 + 1);
  Uni16ToUTF8(s.c_str(), buf.data(), int(buf.size()));
  return buf.data();
}

ustring SystemToUni16String(const std::string& s) {
  std::vector<uni16> buf(s.size() + 1);
  SystemToUni16(s.c_str(), buf.data(), int(buf.size()));
  return buf.data();
}

std::string Uni16ToSystemString(const ustring& s) {
  std::vector<char> buf(s.size() * 3 + 1);
  Uni16ToSystem(s.c_str(), buf.data(), int(buf.size()));
  return buf.data();
}

std::string SystemToUTF8String(const std::string& s) { return Uni16ToUTF8String(SystemToUni16String(s)); }
std::string UTF8ToSystemString(const std::string& s) { return Uni16ToSystemString(UTF8ToUni16String(s)); }

ustring NormalizeUni16String(const ustring& s) {
  ustring copy = s;
  NormalizeUni16(copy.data());
  return copy;
}

int UpperCaseUni16(uni16* text) {
  int n = 0;
  for (; text && text[n]; ++n) text[n] = Upper(text[n]);
  return n;
}

int LowerCaseUni16(uni16* text) {
  int n = 0;
  for (; text && text[n]; ++n) text[n] = Lower(text[n]);
  return n;
}

int CompareUni16(const uni16* a, const uni16* b, int flags) {
  if (!(flags & 1) && (flags & 6)) return -1;
  static const uni16 kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  for (;; ++a, ++b) {
    uni16 x = *a, y = *b;
    if (flags & 1) {
      x = Upper(x);
      y = Upper(y);
    }
    if (x != y) return x < y ? 1 : 2;
    if (!x) return 0;
  }
}

int FindUni16(const uni16* text, const uni16* pattern, int flags) {
  const int n = Len(text), m = Len(pattern);
  if (m == 0 || m > n) return -1;
  auto fold = [&](uni16 c) { return (flags & 1) && c < 0x100 ? uni16(std::toupper(c)) : c; };
  int found = -1;
  for (int i = 0; i + m <= n; ++i) {
    int j = 0;
    while (j < m && fold(text[i + j]) == fold(pattern[j])) ++j;
    if (j == m) {
      found = i;
      if (!(flags & 8)) return i;
    }
  }
  return found;
}

int FindLastUni16(const uni16* text, const uni16* pattern, int flags) { return FindUni16(text, pattern, flags | 8); }
int LengthUni16(const uni16* text) { return Len(text); }

int CopyUni16(uni16* out, const uni16* text) {
  const int n = Len(text);
  std::memmove(out, text ? text : u"", sizeof(uni16) * std::size_t(n));
  out[n] = 0;
  return n;
}

int CopyNUni16(uni16* out, const uni16* text, int n) {
  if (!out || n <= 0) return 0;
  int i = 0;
  for (; text && i < n - 1 && text[i]; ++i) out[i] = text[i];
  out[i] = 0;
  return i;
}

int MoveNUni16(uni16* out, const uni16* text, int n) {
  if (!out || n <= 0) return 0;
  int len = 0;
  while (text && len < n - 1 && text[len]) ++len;
  if (len) std::memmove(out, text, sizeof(uni16) * std::size_t(len));
  out[len] = 0;
  return len;
}

int MoveNNoTermUni16(uni16* out, const uni16* text, int n) {
  if (!out || n <= 0) return 0;
  int len = 0;
  while (text && len < n && text[len]) ++len;
  if (len) std::memmove(out, text, sizeof(uni16) * std::size_t(len));
  return len;
}

int CopyNoTermUni16(uni16* out, const uni16* text, int n) {
  int i = 0;
  for (; text && i < n && text[i]; ++i) out[i] = text[i];
  return i;
}

int AppendUni16(uni16* out, const uni16* text) { return CopyUni16(out + Len(out), text); }

int StrCmpUni16(const uni16* a, const uni16* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return int(*a) - int(*b);
    if (!*a) return 0;
  }
}

int StrNCmpUni16(const uni16* a, const uni16* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    if (!a[i]) return 0;
  }
  return 0;
}

const uni16* FindCharUni16(const uni16* text, uni16 c) {
  for (; text; ++text) {
    if (*text == c) return text;
    if (!*text) return nullptr;
  }
  return nullptr;
}

const uni16* FindCharNUni16(const uni16* text, uni16 c, int n) {
  for (int i = 0; text && i < n; ++i) {
    if (text[i] == c) return text + i;
    if (!text[i]) return nullptr;
  }
  return nullptr;
}

int ReplaceAllUni16(uni16* text, int capacity, const uni16* pattern, const uni16* replacement) {
  const int m = Len(pattern), r = Len(replacement);
  if (!text || m == 0) return 0;
  ustring s(text), p(pattern), rep(replacement ? replacement : u"");
  int count = 0;
  for (std::size_t at = s.find(p); at != ustring::npos; at = s.find(p, at)) {
    if (int(s.size()) - m + r + 1 > capacity) break;
    s.replace(at, std::size_t(m), rep);
    at += std::size_t(r);
    ++count;
  }
  CopyUni16(text, s.c_str());
  return count;
}

int TrimUni16(uni16* text) {
  auto blank = [](uni16 c) { return c == 9 || c == 10 || c == 13 || c == 32; };
  int n = Len(text), start = 0;
  while (start < n && blank(text[start])) ++start;
  while (n > start && blank(text[n - 1])) --n;
  if (start) std::memmove(text, text + start, sizeof(uni16) * std::size_t(n - start));
  if (text) text[n - start] = 0;
  return n - start;
}

std::string ShortenKey(const std::string& key) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::size_t L = key.size();
  if (L <= 30) return key;
  unsigned char sum = 0;
  for (std::size_t i = 0; i < L - 29; ++i) sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(key[i]));
  std::string out;
  out += kHex[sum & 15];
  out += kHex[sum >> 4];
  out += key.substr(L - 29);
  return out;
}

std::string ScrambleToHex(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  std::string out;
  out.reserve(2 * (n + 1));
  out += kHex[n >> 4];
  out += kHex[n & 15];
  std::uint16_t state = kScrambleSeed;
  for (std::size_t i = 0; i < n; ++i) {
    const auto s = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) ^ (state >> 8));
    state = Advance(state, s);
    out += kHex[s >> 4];
    out += kHex[s & 15];
  }
  return out;
}

std::string UnscrambleFromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = std::max(HexValue(hex[i]), 0), lo = std::max(HexValue(hex[i + 1]), 0);
    bytes += char(hi * 16 + lo);
  }
  if (bytes.empty()) return std::string();
  const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(bytes[0]), bytes.size() - 1);
  std::string out;
  std::uint16_t state = kScrambleSeed;
  for (std::size_t i = 1; i <= n; ++i) {
    const auto s = static_cast<unsigned char>(bytes[i]);
    out += char(s ^ (state >> 8));
    state = Advance(state, s);
  }
  return out;
}

int GetOSVersionCode() {
  // No Windows version here: the code of "anything else".
  return 15;
}

void SleepMilliseconds(int ms) {
  if (ms <= 0) return;
  timespec t{ms / 1000, long(ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0) {
  }
}

int Beep(int ms) {
  // No tone generator: the terminal bell, then the duration passes.
  if (::isatty(2)) (void)!::write(2, "\a", 1);
  SleepMilliseconds(ms);
  return 1;
}

bool CanPlaceModalWindows() { return true; }

}  // namespace Core

ustring Utf8ToUtf16(const std::string& s) { return Core::UTF8ToUni16String(s); }
std::string Utf16ToUtf8(const ustring& s) { return Core::Uni16ToUTF8String(s); }
ustring AnsiToUtf16(const std::string& s) { return Core::SystemToUni16String(s); }
std::string Utf16ToAnsi(const ustring& s) { return Core::Uni16ToSystemString(s); }
// The library's own forms answer an empty result whenever nothing was converted (the code-page
// layer below leaves a buffer shorter than the text as it was).
int AnsiToUtf16(const char* text, uni16* out, int capacity) {
  const int n = Core::SystemToUni16(text, out, capacity);
  if (n == 0 && out && capacity > 0) out[0] = 0;
  return n;
}
int Utf16ToAnsi(const uni16* text, char* out, int capacity) {
  const int n = Core::Uni16ToSystem(text, out, capacity);
  if (n == 0 && out && capacity > 0) out[0] = 0;
  return n;
}
std::string ObscureText(const std::string& text) { return Core::ScrambleToHex(text); }
std::string RevealText(const std::string& hex) { return Core::UnscrambleFromHex(hex); }
int PercentEncodeUtf8(const ustring& text, char* out, int capacity) {
  return Core::Uni16ToURL(text.c_str(), out, capacity);
}
int CompareText(const ustring& a, const ustring& b, int flags) {
  return Core::CompareUni16(a.c_str(), b.c_str(), flags & 1);
}
int CompareUnits(const ustring& a, const ustring& b, std::size_t n) {
  return Core::StrNCmpUni16(a.c_str(), b.c_str(), int(std::min<std::size_t>(n, std::max(a.size(), b.size()) + 1)));
}
ustring StripExtension(const ustring& name) {
  const auto dot = name.rfind(u'.');
  return dot == ustring::npos ? name : name.substr(0, dot);
}
ustring U(const char* ascii) {
  ustring s;
  for (const char* p = ascii; p && *p; ++p) s += uni16(static_cast<unsigned char>(*p));
  return s;
}

}  // namespace Kelbar

namespace Kelbar {

bool ToNativePath(const ustring& path, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned u = path[i];
    if (u == 0) return out.clear(), false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) return out.clear(), false;
      u = 0x10000 + ((u - 0xD800) << 10) + (unsigned(path[++i]) - 0xDC00);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return out.clear(), false;
    }
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xF0 | (u >> 18));
      out += char(0x80 | ((u >> 12) & 0x3F));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return true;
}

bool FromNativePath(const std::string& path, ustring& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n;) {
    unsigned c = p[i], u = 0;
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || c == 0 || i + len > n) return out.clear(), false;
    u = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return out.clear(), false;
      u = (u << 6) | (p[i + k] & 0x3F);
    }
    const unsigned minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < minimum[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return out.clear(), false;
    if (u >= 0x10000) {
      out += uni16(0xD800 + ((u - 0x10000) >> 10));
      out += uni16(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      out += uni16(u);
    }
    i += len;
  }
  return true;
}

}  // namespace Kelbar
