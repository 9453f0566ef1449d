// Support classes of the host interface: UTF-8 to UTF-16 and file-path helpers.
#include "qxhost/ai_support.h"

#include <sys/stat.h>

namespace ai {

// Malformed input does not stop decoding: a broken sequence becomes one U+FFFD and reading goes on
// behind it. The encoding argument is not looked at. A null pointer gives an empty string.
UnicodeString::UnicodeString(const char* s, Encoding) {
  if (!s) return;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t c = *p;
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
      s_.push_back(0xFFFD);
      ++p;
      continue;
    }
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    int i = 1;
    for (; i <= extra; ++i) {
      // A NUL is no continuation byte, so a sequence cut short by the end of the text stops here
      // and p never passes the terminator.
      if ((p[i] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Complete sequences can be wrong too: C0 80 gives cp 0, which is below 0x80 and so too long a
    // form.
    if (i <= extra || (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      s_.push_back(0xFFFD);
      p += i;  // skip the broken sequence as far as it went
      continue;
    }
    p += extra + 1;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper bits are 0x3D, giving D83D, and the low ten are 0x200,
      // giving DE00.
      cp -= 0x10000;
      s_.push_back(char16_t(0xD800 + (cp >> 10)));
      s_.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      s_.push_back(char16_t(cp));
    }
  }
}

std::string UnicodeString::as_UTF8() const {
  std::string out;
  for (std::size_t i = 0; i < s_.size(); ++i) {
    uint32_t c = s_[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s_.size() && s_[i + 1] >= 0xDC00 && s_[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s_[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool FilePath::Exists() const {
  struct stat st;
  return !p_.empty() && ::stat(p_.c_str(), &st) == 0;
}

FilePath& FilePath::AddComponent(const UnicodeString& c) {
  if (!p_.empty() && p_.back() != '/') p_ += '/';
  p_ += c.as_UTF8();
  return *this;
}

UnicodeString FilePath::GetFileName() const {
  auto k = p_.find_last_of('/');
  return UnicodeString(k == std::string::npos ? p_ : p_.substr(k + 1));
}

// "/a/b" gives "/a", "/a" gives "/" and "b" gives an empty path. "/" is its own parent, so a loop
// that climbs must test for it.
FilePath FilePath::GetParent() const {
  auto k = p_.find_last_of('/');
  if (k == std::string::npos) return FilePath();
  return FilePath(k == 0 ? std::string("/") : p_.substr(0, k));
}

}  // namespace ai
