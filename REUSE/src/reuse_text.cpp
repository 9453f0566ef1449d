#include "reuse/reuse_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <ctime>

namespace {

inline unsigned char up(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int reuse_strcmp_nocase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    unsigned char ca = up(static_cast<unsigned char>(*a));
    unsigned char cb = up(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int reuse_strncmp_nocase(const char* a, const char* b, size_t n) {
  if (!a) a = "";
  if (!b) b = "";
  // An equality test: 0 when equal, 1 otherwise (no order).
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = up(static_cast<unsigned char>(a[i]));
    unsigned char cb = up(static_cast<unsigned char>(b[i]));
    if (ca != cb) return 1;
    if (ca == 0) return 0;
  }
  return 0;
}

char* reuse_strstr_nocase(const char* text, const char* part) {
  if (!text) return nullptr;
  if (!part || !*part) return const_cast<char*>(text);
  size_t n = std::strlen(part);
  for (const char* p = text; *p; ++p)
    if (reuse_strncmp_nocase(p, part, n) == 0) return const_cast<char*>(p);
  return nullptr;
}

char* reuse_strncpy0(char* dst, const char* src, size_t n) {
  if (!dst) return dst;
  size_t i = 0;
  if (src)
    for (; i < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

char* reuse_trim(char* text) {
  if (!text) return text;
  char* s = text;
  while (is_space(*s)) ++s;
  size_t len = std::strlen(s);
  while (len > 0 && is_space(s[len - 1])) --len;
  std::memmove(text, s, len);
  text[len] = '\0';
  return text;
}

char* reuse_trim_lower(char* text) {
  reuse_trim(text);
  if (text)
    for (char* p = text; *p; ++p)
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  return text;
}

char* reuse_trim_copy(const char* src, char* dst, size_t size) {
  if (!dst || size == 0) return dst;
  if (!src) src = "";
  while (is_space(*src)) ++src;
  size_t len = std::strlen(src);
  while (len > 0 && is_space(src[len - 1])) --len;
  if (len > size - 1) len = size - 1;
  std::memmove(dst, src, len);
  dst[len] = '\0';
  return dst;
}

const char* reuse_skip_token(const char** cursor, const char* end) {
  if (!cursor || !*cursor) return nullptr;
  const char* p = *cursor;
  auto at_end = [&](const char* q) { return end ? q >= end : *q == '\0'; };
  while (!at_end(p) && *p && !is_space(*p)) ++p;
  while (!at_end(p) && (*p == ' ' || *p == '\t' || (*p == '\0' && end))) ++p;
  *cursor = p;
  return p;
}

char* reuse_skip_token(char** cursor, const char* end) {
  const char* c = cursor ? *cursor : nullptr;
  const char* r = reuse_skip_token(&c, end);
  if (cursor) *cursor = const_cast<char*>(c);
  return const_cast<char*>(r);
}

int reuse_split(char* text, char sep, char** items, int n) {
  if (!items || n <= 0) return 0;
  static char empty[1] = {0};
  int count = 0;
  if (text) {
    char* p = text;
    if (sep == ' ') {
      while (count < n) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        items[count++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (!*p) break;
        if (count < n) *p++ = '\0';
      }
      if (count > 0) reuse_trim(items[count - 1]);
    } else {
      items[count++] = p;
      while (*p && count < n) {
        if (*p == sep) {
          *p = '\0';
          items[count++] = p + 1;
        }
        ++p;
      }
    }
  }
  for (int i = count; i < n; ++i) items[i] = empty;
  return count;
}

char* reuse_date_string(char* out) {
  if (!out) return out;
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  if (std::strftime(out, REUSE_DATE_SIZE, "%A %d-%b-%y at %H-%M-%S", &tmv) == 0 &&
      std::strftime(out, REUSE_DATE_SIZE, "%d-%b-%y %H-%M-%S", &tmv) == 0)
    out[0] = '\0';
  return out;
}

const char* reuse_date_string() {
  static char buf[REUSE_DATE_SIZE];
  return reuse_date_string(buf);
}

void reuse_put_be32(const void* in, void* out) {
  unsigned char b[4];
  std::uint32_t v;
  std::memcpy(&v, in, 4);
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
  std::memcpy(out, b, 4);
}

void reuse_get_be32(const void* in, void* out) {
  unsigned char b[4];
  std::memcpy(b, in, 4);
  std::uint32_t v =
      (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
  std::memcpy(out, &v, 4);
}

void reuse_put_be32(void* word) { reuse_put_be32(word, word); }
void reuse_get_be32(void* word) { reuse_get_be32(word, word); }

// ---------------------------------------------------------------- percent escaping of names

const char kEscapeStandard[] = "$% ./\\*[]@?:|#<>\";";
const char kEscapeNoBlank[] = "$%./\\*[]@?:|#<>\";";
const char kEscapeUnderscore[] = "$%_./\\*[]@?:|#<>\";";

namespace {

// What becomes of each byte of a name: kEscapeCopy, kEscapeHex for the bytes of the set that are
// neither letters, digits nor from 128 up, kEscapeEnd for the name's terminating zero (so that
// one look-up per byte tells all three apart).
enum : uint8_t { kEscapeCopy = 0, kEscapeHex = 1, kEscapeEnd = 2 };
struct EscapeTable {
  uint8_t escaped[256];
};

EscapeTable escape_table(const char* set) {
  EscapeTable t{};
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(set); s && *s; ++s) {
    const unsigned char c = *s;
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 128;
    t.escaped[c] = kept ? kEscapeCopy : kEscapeHex;
  }
  t.escaped[0] = kEscapeEnd;
  return t;
}

// The table of set; the tables of the three sets of this file are made once.
const EscapeTable& escape_table_of(const char* set, EscapeTable* own) {
  static const EscapeTable standard = escape_table(kEscapeStandard), no_blank = escape_table(kEscapeNoBlank),
                           underscore = escape_table(kEscapeUnderscore);
  if (set == kEscapeUnderscore) return underscore;
  if (set == kEscapeStandard) return standard;
  if (set == kEscapeNoBlank) return no_blank;
  *own = escape_table(set);
  return *own;
}

}  // namespace

bool percent_escape_name(const char* source, char* destination, const char* set) {
  if (!source) {
    destination[0] = 0;
    return false;
  }
  // The kept names all begin with a 'T' in either case.
  if ((source[0] | 0x20) == 't')
    for (const char* w : {"Trans._White_100_w", "Trans._White_100_g", "Trans._White_100_k"})
      if (reuse_strcmp_nocase(source, w) == 0) {
        std::strcpy(destination, source);
        return false;
      }
  static const char hex[] = "0123456789abcdef";
  EscapeTable own;
  const uint8_t* escaped = escape_table_of(set, &own).escaped;
  bool any = false;
  char* d = destination;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(source);; ++s) {
    const unsigned char c = *s;
    const uint8_t kind = escaped[c];
    if (kind == kEscapeCopy) {
      *d++ = char(c);
      continue;
    }
    if (kind == kEscapeEnd) break;
    *d++ = '%';
    *d++ = hex[c >> 4];
    *d++ = hex[c & 15];
    any = true;
  }
  *d = 0;
  return any;
}

bool percent_unescape_name(const char* source, char* destination) {
  if (!source) {
    destination[0] = 0;
    return false;
  }
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : ((c | 0x20) - 87); };
  bool any = false;
  char* d = destination;
  for (const char* s = source; *s;) {
    if (*s == '%') {
      if (s[1] && s[2]) {
        *d++ = char(digit(s[1]) * 16 + digit(s[2]));
        s += 3;
        any = true;
      } else {
        ++s;  // a '%' without two characters after it is dropped
        any = true;
      }
    } else {
      *d++ = *s++;
    }
  }
  *d = 0;
  return any;
}

bool percent_escape_name_keep_suffix(const char* source, char* destination, const char* set, int32_t count,
                                     const char* const* suffixes) {
  if (!source) return percent_escape_name(source, destination, set);
  const size_t n = std::strlen(source);
  for (int32_t i = 0; i < count; ++i) {
    const size_t k = std::strlen(suffixes[i]);
    if (k < n && reuse_strcmp_nocase(source + n - k, suffixes[i]) == 0) {
      std::string head(source, n - k);
      const bool r = percent_escape_name(head.c_str(), destination, set);
      std::strcat(destination, source + n - k);
      return r;
    }
  }
  return percent_escape_name(source, destination, set);
}

std::string percent_escape(const std::string& source, const char* set) {
  std::vector<char> buf(source.size() * 3 + 1);
  percent_escape_name(source.c_str(), buf.data(), set);
  return buf.data();
}
