#include "reuse/reuse_utf8.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace {

int g_text_mode = UTF8_MODE_UTF8;

// Windows-1252 bytes 0x80..0x9F; the five unassigned bytes map to the same code point.
constexpr char32_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t cp1252_to_cp(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b; }

// -1 when the code point has no Windows-1252 byte.
int cp_to_cp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// Decodes one strict UTF-8 character (1-4 bytes, no over-long form, no surrogate, at most
// U+10FFFF) at s; its length, or 0 when invalid.
int decode(const unsigned char* s, char32_t& cp) {
  unsigned char c = s[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  int n;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool valid_utf8_strict(const char* t) {
  const auto* s = reinterpret_cast<const unsigned char*>(t);
  while (*s) {
    char32_t cp;
    int n = decode(s, cp);
    if (!n) return false;
    s += n;
  }
  return true;
}

// Narrow text per the text mode to code points; false when it does not convert.
bool narrow_to_cps(const char* text, std::u32string& out) {
  out.clear();
  bool ansi = g_text_mode == UTF8_MODE_ANSI || (g_text_mode == UTF8_MODE_AUTO && !valid_utf8_strict(text));
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (ansi) {
    for (; *s; ++s) out += cp1252_to_cp(*s);
    return true;
  }
  while (*s) {
    char32_t cp;
    int n = decode(s, cp);
    if (!n) return false;
    out += cp;
    s += n;
  }
  return true;
}

size_t utf16_units(const std::u32string& cps) {
  size_t n = 0;
  for (char32_t c : cps) n += c >= 0x10000 ? 2 : 1;
  return n;
}

int emit_bytes(const std::string& s, char* out, int size) {
  if (!out || size <= 0) return 0;
  if (s.empty() || s.size() > static_cast<size_t>(size - 1)) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size());
}

// System name of a narrow name, or empty when it does not convert.
bool system_name(const char* name, std::string& out) {
  out.clear();
  if (!name || !*name) return false;
  std::u32string cps;
  if (!narrow_to_cps(name, cps)) return false;
  if (utf16_units(cps) > static_cast<size_t>(UTF8_NAME_UNITS - 1)) return false;
  for (char32_t c : cps) encode(c, out);
  return true;
}

}  // namespace

int utf8_mode_swap(int mode) {
  int prev = g_text_mode;
  if (mode >= UTF8_MODE_UTF8 && mode <= UTF8_MODE_AUTO) g_text_mode = mode;
  return prev;
}

int utf8_text_mode() { return g_text_mode; }

int utf8_to_wide(const char* text, char16_t* out, int capacity) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  if (!text || !*text) return 0;
  std::u32string cps;
  if (!narrow_to_cps(text, cps) || utf16_units(cps) > static_cast<size_t>(capacity - 1)) return 0;
  int n = 0;
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(c);
    }
  }
  out[n] = 0;
  return n;
}

int wide_to_utf8(const char16_t* text, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (!text || !*text) return 0;
  std::string s;
  for (const char16_t* p = text; *p; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (p[1] < 0xDC00 || p[1] > 0xDFFF) return 0;
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return 0;
    }
    encode(c, s);
  }
  return emit_bytes(s, out, size);
}

int utf8_from_wide(const char16_t* text, char* out, int size) { return wide_to_utf8(text, out, size); }

int utf8_length_of_wide(const char16_t* text) {
  int n = 0;
  if (text)
    for (const char16_t* p = text; *p; ++p) n += *p < 127 ? 1 : (*p <= 2046 ? 2 : 3);
  return n;
}

int utf8_length(const char* text) {
  if (!text) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  int n = 0;
  while (*s) {
    char32_t cp;
    int k = decode(s, cp);
    if (!k) break;
    s += k;
    ++n;
  }
  return n;
}

int text_is_utf8(const char* text) {
  if (!text) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    unsigned char c = *s;
    int n;
    std::uint32_t cp, min;
    if (c < 0x80) {
      ++s;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 2;
      cp = c & 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
      cp = c & 0x07;
      min = 0x10000;
    } else if ((c & 0xFC) == 0xF8) {
      n = 5;
      cp = c & 0x03;
      min = 0x200000;
    } else if ((c & 0xFE) == 0xFC) {
      n = 6;
      cp = c & 0x01;
      min = 0x4000000;
    } else
      return 0;
    for (int i = 1; i < n; ++i) {
      if ((s[i] & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min) return 0;  // over-long form
    s += n;
  }
  return 1;
}

int utf8_truncate_invalid(char* text) {
  if (!text) return 1;
  auto* s = reinterpret_cast<unsigned char*>(text);
  while (*s) {
    char32_t cp;
    int n = decode(s, cp);
    if (!n) {
      *s = 0;
      return 0;
    }
    s += n;
  }
  return 1;
}

char* utf8_copy_text(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return dst;
  size_t n = src ? std::strlen(src) : 0;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
  utf8_truncate_invalid(dst);
  return dst;
}

bool utf8_is_valid(const char* text) { return text_is_utf8(text) != 0; }
int QX_IsValidUTF8(const char* text) { return text_is_utf8(text); }
int IsValidUTF8(const char* text) { return text_is_utf8(text); }

int utf8_from_ansi(const char* text, int len, char* out, int size) { return text_acp_to_utf8(text, len, out, size); }
int QX_AnsiToUTF8(const char* text, int len, char* out, int size) { return text_acp_to_utf8(text, len, out, size); }
int AnsiToUTF8(const char* text, int len, char* out, int size) { return text_acp_to_utf8(text, len, out, size); }

int text_acp_to_utf8(const char* text, int len, char* out, int size) {
  if (!text) return emit_bytes("", out, size);
  size_t n = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
  std::string s;
  for (size_t i = 0; i < n && text[i]; ++i) encode(cp1252_to_cp(static_cast<unsigned char>(text[i])), s);
  return emit_bytes(s, out, size);
}

namespace {
int to_acp(const char* text, int len, char* out, int size, bool strict) {
  if (!text) return emit_bytes("", out, size);
  std::string in(text, len < 0 ? std::strlen(text) : ::strnlen(text, static_cast<size_t>(len)));
  const auto* s = reinterpret_cast<const unsigned char*>(in.c_str());
  std::string r;
  while (*s) {
    char32_t cp;
    int n = decode(s, cp);
    if (!n) return emit_bytes("", out, size);
    int b = cp_to_cp1252(cp);
    if (b < 0) {
      if (strict) return emit_bytes("", out, size);
      b = '?';
    }
    r += static_cast<char>(b);
    s += n;
  }
  return emit_bytes(r, out, size);
}
}  // namespace

int utf8_to_acp(const char* text, int len, char* out, int size) { return to_acp(text, len, out, size, false); }
// The whole text or none: a character without an equivalent in the code page gives the empty text.
int utf8_to_ansi(const char* text, int len, char* out, int size) { return to_acp(text, len, out, size, true); }
int utf8_to_acp_strict(const char* text, int len, char* out, int size) { return to_acp(text, len, out, size, true); }

bool utf8_system_name(const char* name, char* out, size_t size) {
  std::string s;
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!system_name(name, s) || s.size() >= size) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

std::FILE* utf8_fopen(const char* path, const char* mode) {
  std::string p;
  if (!mode || !*mode || std::strlen(mode) >= static_cast<size_t>(UTF8_NAME_UNITS) || !system_name(path, p))
    return nullptr;
  return std::fopen(p.c_str(), mode);
}

std::FILE* utf8_freopen(const char* path, const char* mode, std::FILE* stream) {
  std::string p;
  if (!mode || !system_name(path, p)) return nullptr;
  return std::freopen(p.c_str(), mode, stream);
}

int utf8_open(const char* path, int flags, int perm) {
  std::string p;
  if (!system_name(path, p)) return -1;
  return (flags & O_CREAT) ? ::open(p.c_str(), flags, perm) : ::open(p.c_str(), flags);
}

int utf8_stat(const char* path, struct stat* st) {
  std::string p;
  if (!st || !system_name(path, p)) return -1;
  return ::stat(p.c_str(), st) == 0 ? 0 : -1;
}

int utf8_access(const char* path, int mode) {
  std::string p;
  if (!system_name(path, p)) return -1;
  return ::access(p.c_str(), mode) == 0 ? 0 : -1;
}

int utf8_mkdir(const char* path) {
  std::string p;
  if (!system_name(path, p)) return -1;
  return ::mkdir(p.c_str(), 0777) == 0 ? 0 : -1;
}

int utf8_rmdir(const char* path) {
  std::string p;
  if (!system_name(path, p)) return -1;
  return ::rmdir(p.c_str()) == 0 ? 0 : -1;
}

int utf8_remove(const char* path) {
  std::string p;
  if (!system_name(path, p)) return -1;
  return std::remove(p.c_str()) == 0 ? 0 : -1;
}

int utf8_rename(const char* from, const char* to) {
  std::string a, b;
  if (!system_name(from, a) || !system_name(to, b)) return -1;
  return std::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

int utf8_chdir(const char* path) {
  std::string p;
  if (!system_name(path, p)) return -1;
  return ::chdir(p.c_str()) == 0 ? 0 : -1;
}

int utf8_getcwd(char* out, int size) {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return emit_bytes("", out, size);
  return emit_bytes(buf, out, size);
}

int utf8_full_path(const char* path, char* out, int size, char** file_part) {
  if (file_part) *file_part = nullptr;
  std::string p;
  if (!system_name(path, p)) return emit_bytes("", out, size);
  if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return emit_bytes("", out, size);
    p = std::string(cwd) + "/" + p;
  }
  int n = emit_bytes(p, out, size);
  if (n && file_part) {
    char* slash = std::strrchr(out, '/');
    *file_part = slash && slash[1] ? slash + 1 : nullptr;
  }
  return n;
}

int utf8_copy_file(const char* from, const char* to, int fail_if_exists) {
  std::string a, b;
  if (!system_name(from, a) || !system_name(to, b)) return 0;
  int in = ::open(a.c_str(), O_RDONLY);
  if (in < 0) return 0;
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return 0;
  }
  int out = ::open(b.c_str(), O_WRONLY | O_CREAT | (fail_if_exists ? O_EXCL : O_TRUNC), st.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return 0;
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(b.c_str());
  return ok ? 1 : 0;
}

std::uint32_t utf8_file_attributes(const char* path) {
  std::string p;
  struct stat st {};
  if (!system_name(path, p) || ::stat(p.c_str(), &st) != 0) return UTF8_INVALID_ATTRIBUTES;
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= UTF8_ATTR_DIRECTORY;
  if (::access(p.c_str(), W_OK) != 0) a |= UTF8_ATTR_READONLY;
  return a ? a : UTF8_ATTR_NORMAL;
}

struct UTF8_FIND {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

namespace {
bool fill_find(UTF8_FIND* h, UTF8_FIND_DATA* d) {
  while (h->next < h->names.size()) {
    const std::string& n = h->names[h->next++];
    std::string full = h->folder + n;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || n.size() >= sizeof d->name) continue;
    if (d) {
      std::memset(d, 0, sizeof *d);
      d->attributes = S_ISDIR(st.st_mode) ? UTF8_ATTR_DIRECTORY : UTF8_ATTR_NORMAL;
      d->creation_time = st.st_ctime;
      d->access_time = st.st_atime;
      d->write_time = st.st_mtime;
      d->size = static_cast<std::uint64_t>(st.st_size);
      std::memcpy(d->name, n.c_str(), n.size() + 1);
      char acp[260];
      utf8_to_acp(n.c_str(), -1, acp, sizeof acp);
      size_t k = std::strlen(acp);
      if (k > sizeof d->short_name - 1) k = sizeof d->short_name - 1;
      std::memcpy(d->short_name, acp, k);
      d->short_name[k] = '\0';
    }
    return true;
  }
  return false;
}
}  // namespace

UTF8_FIND* utf8_find_first(const char* pattern, UTF8_FIND_DATA* data) {
  std::string p;
  if (!system_name(pattern, p)) return nullptr;
  for (char& c : p)
    if (c == '\\') c = '/';
  auto* h = new UTF8_FIND;
  size_t slash = p.rfind('/');
  // Only "*" and "?" are wildcards, as in the platform's search: every other character of the
  // name, "[" and "]" among them, stands for itself (escaped for fnmatch).
  std::string pat;
  for (char c : slash == std::string::npos ? p : p.substr(slash + 1)) {
    if (c == '[' || c == ']' || c == '\\') pat += '\\';
    pat += c;
  }
  h->folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::vector<qxos::DirEntry> entries;
  if (qxos::ListDirectory(h->folder.empty() ? "." : h->folder, entries)) {
    // Like the platform's search, the listing holds "." and ".." where the pattern takes them.
    entries.push_back({".", true, false});
    entries.push_back({"..", true, false});
    for (const qxos::DirEntry& e : entries)
      if (::fnmatch(pat.c_str(), e.name.c_str(), 0) == 0) h->names.push_back(e.name);
  }
  std::sort(h->names.begin(), h->names.end());
  if (!fill_find(h, data)) {
    delete h;
    return nullptr;
  }
  return h;
}

int utf8_find_next(UTF8_FIND* h, UTF8_FIND_DATA* data) { return h && fill_find(h, data) ? 1 : 0; }
void utf8_find_close(UTF8_FIND* h) { delete h; }

std::u16string utf8_to_utf16(const char* text) {
  std::u16string out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  // Only the lead byte is consumed: the continuation bytes after it are skipped as strays, so a
  // form cut short by a plain byte still gives that byte.
  for (; *p; ++p) {
    const unsigned lead = *p;
    if (lead < 0x80) {
      out.push_back(static_cast<char16_t>(lead));
    } else if (lead < 0xC0) {
      continue;
    } else if (lead < 0xE0) {
      out.push_back(static_cast<char16_t>(((lead << 6) & 0x7FF) | (p[1] & 0x3F)));
    } else if (lead < 0xF0) {
      if (!p[1] || !p[2]) break;
      out.push_back(static_cast<char16_t>((lead << 12) | ((p[1] << 6) & 0xFFF) | (p[2] & 0x3F)));
    } else if (lead < 0xF8) {
      out.push_back(u'?');
    }
  }
  return out;
}
