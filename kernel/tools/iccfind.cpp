// ICC profiles found by their descriptions (see iccfind.h).
#include "tools/iccfind.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "reuse/rdb.h"
#include "ticctag.h"

namespace fs = std::filesystem;

namespace {

// A profile larger than this is not read: profiles of monitors and presses are far smaller.
constexpr std::uintmax_t kMaxProfileBytes = 256u << 20;
// Tags of one profile walked at most (the directory is bounded by the file as well).
constexpr uint32_t kMaxTags = 4096;
// Files of one folder looked at.
constexpr size_t kMaxFiles = 20000;

// Description to path of the profile found. The key is the description as given, letter case
// included, without the folder; only successful searches are stored.
std::map<std::string, std::string> gCache;
long gOpened = 0;

// Reads a big-endian number: bytes 00 00 01 02 give 258. Each byte is widened to unsigned before
// the shift, so a first byte of 0x80 or more does not reach a sign bit.
uint32_t Big32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The tagged elements of a profile: signature, offset and length, each element inside the
// data; false for data that is no profile.
struct Element {
  // Points into the caller's profile buffer, so an element must not outlive it.
  const unsigned char* data;
  uint32_t size;
  // The signature from the directory entry; the element's type is a separate signature in the
  // first four bytes of data.
  uint32_t tag;
};
bool Elements(const unsigned char* d, size_t size, std::vector<Element>& out) {
  // 132 bytes are the 128-byte header and the tag count after it; checking the size first keeps
  // both reads inside the data.
  if (!d || size < 132 || std::memcmp(d + 36, "acsp", 4) != 0) return false;
  const uint32_t count = Big32(d + 128);
  // Dividing avoids a product that could overflow: 156 bytes leave (156 - 132) / 12 = 2 directory
  // entries, so a count of 3 is refused.
  if (count > kMaxTags || count > (size - 132) / 12) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = d + 132 + 12 * size_t(i);
    const uint32_t offset = Big32(e + 4), length = Big32(e + 8);
    // The order matters: once offset <= size holds, size - offset cannot wrap, whereas a 32-bit
    // offset + length could. The minimum of 8 lets IsType read its four bytes without a check of
    // its own.
    if (offset > size || length > size - offset || length < 8) continue;  // outside: not read
    out.push_back({d + offset, length, Big32(e)});
  }
  return true;
}

bool IsType(const Element& e, const char* type) { return std::memcmp(e.data, type, 4) == 0; }

// The text of a "desc" element through the colour management's reader; false when damaged or
// longer than a text may be.
bool DescText(const Element& e, std::string& out) {
  TICCTextDescrType t(e.tag, e.data, e.size, 1);
  if (t.GetStatus() != 0) return false;
  out = static_cast<const char*>(t.GetData());
  return out.size() <= size_t(kICC_TextMax);
}

}  // namespace

int ICC_profile_matches(const unsigned char* data, size_t size, const char* description) {
  // Texts are cut to kICC_TextMax characters before the comparison, so a longer description could
  // never equal one.
  if (!description || !*description || std::strlen(description) > size_t(kICC_TextMax)) return 0;
  std::vector<Element> elements;
  if (!Elements(data, size, elements)) return 0;
  const size_t wanted = std::strlen(description);
  for (const Element& e : elements) {
    // A text is compared as its first kICC_TextMax characters, the room a description has.
    if (IsType(e, "desc")) {
      TICCTextDescrType t(e.tag, e.data, e.size, 1);
      // A damaged "desc" element loses only itself and the walk goes on, unlike a damaged "mluc"
      // element below.
      if (t.GetStatus() != 0) continue;
      const std::string text(static_cast<const char*>(t.GetData()));
      // The whole text must agree here: "Coated" does not match "Coated v2" in a "desc" element,
      // but does in a "mluc" record, where only the beginning is compared.
      if (strcasecmp(text.substr(0, size_t(kICC_TextMax)).c_str(), description) == 0) return 1;
    } else if (IsType(e, "mluc")) {
      MultiLocalizedUnicodeType t(e.tag, e.data, e.size, 1);
      if (t.GetStatus() != 0) return 0;  // a record outside its element: the profile is skipped
      for (uint32_t r = 0; r < t.RecordCount(); ++r) {
        const std::string text = t.RecordText(r).substr(0, size_t(kICC_TextMax));
        if (text.size() >= wanted && strncasecmp(text.c_str(), description, wanted) == 0) return 1;
      }
    }
  }
  return 0;
}

int ICC_profile_description(const unsigned char* data, size_t size, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  // Emptied before anything is parsed, so each later failure leaves an empty string.
  out[0] = 0;
  std::vector<Element> elements;
  if (!Elements(data, size, elements)) return 0;
  const uint32_t kDesc = 0x64657363;  // "desc"
  for (const Element& e : elements) {
    // The first element with this tag settles the answer: every path below returns, so a second
    // one is never consulted.
    if (e.tag != kDesc) continue;
    std::string text;
    if (IsType(e, "desc")) {
      if (!DescText(e, text)) return 0;
    } else if (IsType(e, "mluc")) {
      MultiLocalizedUnicodeType t(e.tag, e.data, e.size, 1);
      if (t.GetStatus() != 0 || t.RecordCount() == 0) return 0;
      // Record 0 is the fallback and exists, as an empty record list was refused above. Codes are
      // two letters packed in 16 bits: "en" is 0x65 << 8 | 0x6E = 0x656E.
      uint32_t pick = 0;
      for (uint32_t r = 0; r < t.RecordCount(); ++r)
        if (t.RecordLanguage(r) == (('e' << 8) | 'n') && t.RecordCountry(r) == (('U' << 8) | 'S')) {
          pick = r;
          break;
        }
      text = t.RecordText(pick);
    } else {
      return 0;
    }
    // Equality is refused too, because the terminator needs a byte: an out_size of 10 takes at
    // most 9 characters. A text is never cut to fit.
    if (text.size() >= out_size) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
  }
  return 0;
}

unsigned char* ICC_read_profile(const char* path, long* size) {
  if (size) *size = 0;
  if (!path || !*path) return nullptr;
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(path, ec);
  if (ec || n == 0 || n > kMaxProfileBytes || !fs::is_regular_file(path, ec)) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(size_t(n)));
  const size_t got = buffer ? std::fread(buffer, 1, size_t(n), f) : 0;
  std::fclose(f);
  // Covers a failed allocation as well as an empty read; free accepts the null buffer.
  if (got == 0) {
    std::free(buffer);
    return nullptr;
  }
  // Reports the bytes actually read, which can be fewer than n if the file shrank after its size
  // was taken.
  if (size) *size = long(got);
  return buffer;
}

namespace {

bool IsProfileName(const fs::path& p) {
  const std::string ext = p.extension().string();
  // Only a cheap filter on names, such as .icc, .icm or .ICM; whether the file is a profile is
  // decided from its contents.
  return ext.size() >= 3 && strncasecmp(ext.c_str(), ".ic", 3) == 0;
}

// Tries the folder's own files first, then its sub-folders while depth lasts: 0 stays in this
// folder, 1 goes one level down. The first match ends the search and sets found.
bool SearchFolder(const fs::path& folder, const char* description, std::string& found, int depth) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  std::vector<fs::path> files, folders;
  // The error_code overloads make an unreadable folder end the listing instead of throwing, and
  // what was collected so far is still searched. The limit counts only files with a profile name.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && files.size() < kMaxFiles; it.increment(ec)) {
    if (it->is_regular_file(ec) && IsProfileName(it->path()))
      files.push_back(it->path());
    else if (depth > 0 && it->is_directory(ec))
      folders.push_back(it->path());
  }
  std::sort(files.begin(), files.end());  // a stable answer when several profiles match
  for (const fs::path& f : files) {
    const std::string path = f.string();
    // ICC_find_by_description copies the path without a length check of its own and relies on this
    // one: 259 characters and the terminator just fit.
    if (path.size() >= size_t(kICC_PathSize)) continue;  // does not fit its field
    long size = 0;
    unsigned char* data = ICC_read_profile(path.c_str(), &size);
    if (!data) continue;
    ++gOpened;
    const int match = ICC_profile_matches(data, size_t(size), description);
    std::free(data);
    if (match) {
      found = path;
      return true;
    }
  }
  std::sort(folders.begin(), folders.end());
  for (const fs::path& d : folders)
    if (SearchFolder(d, description, found, depth - 1)) return true;
  return false;
}

// The order is the precedence: a matching profile in the user's folders wins over one in the
// system's. Unset or empty variables add no folder.
std::vector<fs::path> DefaultFolders() {
  std::vector<fs::path> out;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) out.push_back(fs::path(xdg) / "icc");
  if (const char* home = std::getenv("HOME"); home && *home) out.push_back(fs::path(home) / ".local/share/icc");
  out.push_back("/usr/local/share/color/icc");
  out.push_back("/usr/share/color/icc");
  return out;
}

}  // namespace

int ICC_find_by_description(const char* description, char* out_path, const char* folder) {
  if (!description || !*description || !out_path) return 0;
  // A hit is answered without touching the disk, so the stored path is not checked again here.
  if (auto it = gCache.find(description); it != gCache.end() && !it->second.empty()) {
    std::memcpy(out_path, it->second.c_str(), it->second.size() + 1);
    return 1;
  }
  std::string found;
  bool ok = false;
  if (folder) {
    ok = SearchFolder(folder, description, found, 0);
  } else {
    for (const fs::path& d : DefaultFolders())
      if ((ok = SearchFolder(d, description, found, 1))) break;
  }
  // A failure is not remembered, so a profile installed later is found by the next call.
  if (!ok) return 0;
  gCache[description] = found;
  std::memcpy(out_path, found.c_str(), found.size() + 1);
  return 1;
}

int ICC_monitor_profile_path(char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  const char* path = nullptr;
  if (!cfg_get("TASK SETUP", "monitorprofile", &path) || !path || !*path) return 0;
  const size_t n = std::strlen(path);
  // The path has to fit both the caller's buffer and the common path limit, terminator included; a
  // longer one is refused, leaving out empty.
  if (n >= size_t(size) || n >= size_t(kICC_PathSize)) return 0;
  std::memcpy(out, path, n + 1);
  return 1;
}

unsigned char* ICC_load_monitor_profile(long* size) {
  char path[kICC_PathSize];
  // Cleared here because ICC_read_profile, which also clears it, is not reached when no path is
  // found.
  if (size) *size = 0;
  return ICC_monitor_profile_path(path, sizeof path) ? ICC_read_profile(path, size) : nullptr;
}

unsigned char* ICC_load_by_description(const char* description, long* size) {
  char path[kICC_PathSize];
  if (size) *size = 0;
  // Only the path is cached: the file is read anew on each call, and the caller frees the buffer.
  return ICC_find_by_description(description, path, nullptr) ? ICC_read_profile(path, size) : nullptr;
}

int ICC_cache_count() { return int(gCache.size()); }
long ICC_profiles_opened() { return gOpened; }
// Clearing the cache makes the next lookup search the folders again, so the count of opened
// profiles starts from a known state.
void ICC_reset_for_tests() {
  gCache.clear();
  gOpened = 0;
}
