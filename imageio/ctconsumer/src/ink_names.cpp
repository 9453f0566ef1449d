/*
 * Turns a UTF-8 name into Windows-1252 and stores it in a zero-filled 16-byte field, where one
 * malformed or unmappable character leaves the whole field zero.
 */
#include "ctconsumer/ink_names.h"

#include <cstring>

namespace {

// Code points of bytes 0x80 to 0x9F in Windows-1252 (0 where the byte is undefined).
const char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The caller must pass i below s.size(); i moves past the sequence only on success. Bytes C3 A9
// give n = 1 and c = 3, then 3 << 6 | 0x29 = 0xE9.
bool Decode(const std::string& s, std::size_t& i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (n < 0 || i + static_cast<std::size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
  c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((t >> 6) != 2) return false;
    c = (c << 6) | (t & 0x3F);
  }
  i += static_cast<std::size_t>(n) + 1;
  return true;
}

}  // namespace

bool CTC_ToCodePage1252(const std::string& utf8, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!Decode(utf8, i, c)) {
      out.clear();
      return false;
    }
    // Code points 0x80 to 0x9F are left out here and, being absent from kHigh, get refused below.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    int found = -1;
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] && kHigh[k] == c) found = k;
    if (found < 0) {
      out.clear();
      return false;
    }
    // The table index is the offset from 0x80: U+2122 sits at index 25 and becomes 0x99.
    out.push_back(static_cast<char>(0x80 + found));
  }
  return true;
}

void CopyNameField(const QX_TString& text, QX_TUInt8* field) {
  std::memset(field, 0, 16);
  std::string narrow;
  if (!CTC_ToCodePage1252(text.ToUTF8(), narrow)) return;
  if (narrow.size() > 255) narrow.resize(255);
  // Copying at most 15 bytes keeps the last one zero as terminator.
  std::memcpy(field, narrow.data(), std::min<std::size_t>(narrow.size(), 15));
}
