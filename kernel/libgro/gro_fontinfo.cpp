// Font information of native drawings.
#include "libgro/gro_fontinfo.h"

#include <cstdlib>
#include <cstring>

#include "fontdb/fontdb.h"
#include "reuse/lwq_messages.h"

namespace {

// Longest specification, in bytes, that GRO_font_info passes on; an entry with a greater length is
// skipped, not cut.
constexpr size_t kSpecMax = 299;
// The trace channel of the native raster module, whose font look-ups these are.
constexpr uint32_t kTraceMask = 4;

// Keeps the font database open for a scope, closed also when an exception passes.
struct FontDbUse {
  FontDbUse() { fontdb_init(); }
  ~FontDbUse() { fontdb_exit(); }
  FontDbUse(const FontDbUse&) = delete;
  FontDbUse& operator=(const FontDbUse&) = delete;
};

// Each byte is widened to unsigned before its shift, so the top byte never runs into a sign bit. A
// stored value with its top bit set comes back negative, and the callers test for that.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

const char* KindText(int kind) {
  switch (kind) {
    case 0:
      return "Tarno";
    case 1:
      return "Type 1";
    case 2:
      return "CID";
    default:
      return "Unknown";
  }
}

const char* LocationText(int location) {
  switch (location) {
    case 0:
      return "Central";
    case 1:
      return "Local";
    case 2:
      return "Parent";
    default:
      return "Unknown";
  }
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, or the loop would not end.
void ReplaceAll(std::string& s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

// Closing slashes are dropped first: "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string ParentOf(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  const size_t slash = f.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : f.substr(0, slash);
}

// A folder path as a file URL.
std::string UrlOf(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return "file://" + folder;
}

}  // namespace

std::string GRO_central_fonts_folder() {
  const char* v = std::getenv("QX_DATA_FONTS");
  if (!v) return {};
  return std::string(v, strnlen(v, 255));
}

// Walks the fields from left to right: "x;a;Cdir/;1;f.pfb;Name" gives file "dir/f.pfb", location
// 0, kind 1 and name "Name". The outputs are filled on the way, so after -9 some of them may
// already be changed and must not be used.
int ParseFontSpec(const char* spec, std::string* fontName, std::string* file, int* location, int* kind) {
  if (!spec || !spec[0] || spec[1] != ';') return -9;
  const char* p = spec + 2;
  const char* semi = std::strchr(p, ';');
  if (!semi) return -9;
  p = semi + 1;
  if (!*p) return -9;
  const char letter = *p++;
  semi = std::strchr(p, ';');
  if (!semi) return -9;
  const std::string folder(p, static_cast<size_t>(semi - p));
  *file = folder;
  *location = 6;
  if (letter == 'C') {
    *location = 0;
  } else if (letter == 'L' && folder.size() >= 7) {
    // The first five characters, as long as "file:", are left out of the count of slashes.
    // "file:./fonts/" has two slashes behind them and is local, "file:../fonts/" is parent; with
    // another count, as in "file:../", the location stays 6.
    const std::string tail = folder.substr(5);
    size_t slashes = 0;
    for (char c : tail) slashes += c == '/';
    if (slashes == 2) {
      if (folder.size() >= 8 && folder[5] == '.' && folder[6] == '.' && folder[7] == '/')
        *location = 2;
      else if (folder[5] == '.' && folder[6] == '/')
        *location = 1;
    }
  }
  p = semi + 1;
  if (!*p || *p == ';') return -9;
  *kind = *p == '1' ? 1 : *p == '2' ? 2 : 0;
  semi = std::strchr(p, ';');
  if (!semi) return -9;
  p = semi + 1;
  semi = std::strchr(p, ';');
  if (!semi) return -9;
  // The file name is joined to the folder with nothing between them, so the folder field has to
  // bring its own closing slash.
  file->append(p, static_cast<size_t>(semi - p));
  p = semi + 1;
  semi = std::strchr(p, ';');
  *fontName = semi ? std::string(p, static_cast<size_t>(semi - p)) : std::string(p);
  return 0;
}

// Walks the entries of the table and adds one element to all four arrays for each font it can
// name, so that equal positions belong together. Skipped entries leave no gap, so a position in
// the arrays need not be the font's number in the table.
bool GRO_font_info(const uint8_t* table, size_t length, const std::string& groFolder, GRO_FontInfo* out) {
  *out = GRO_FontInfo{};
  if (!table || length < 16) return false;
  const int32_t count = Le32(table + 4);
  int32_t size = Le32(table + 8);
  if (size == 0) size = 8;
  if (count < 0 || size < 8) return false;
  // Both factors are below 2^31, so the 64-bit product cannot wrap and the comparison with the
  // remaining bytes holds for extreme counts too.
  const uint64_t entries = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
  if (entries > length - 16) return false;
  const uint8_t* text = table + 16 + entries;
  const uint64_t textLength = length - 16 - entries;
  const std::string central = GRO_central_fonts_folder();
  const FontDbUse db;
  for (int32_t i = 0; i < count; ++i) {
    // Steps by the entry size of the header, so larger entries are accepted and their bytes after
    // the first eight are ignored.
    const uint8_t* e = table + 16 + static_cast<uint64_t>(i) * static_cast<uint64_t>(size);
    const int32_t len = Le32(e), off = Le32(e + 4);
    if (len <= 0) continue;
    // A specification outside the text area or longer than a specification can be names no
    // font.
    if (off < 0 || static_cast<uint64_t>(off) > textLength || static_cast<uint64_t>(len) > textLength - off ||
        static_cast<size_t>(len) > kSpecMax)
      continue;
    const std::string spec(reinterpret_cast<const char*>(text + off), static_cast<size_t>(len));
    // A zero byte inside would end the C string early, and another, shorter specification would be
    // looked up.
    if (spec.find('\0') != std::string::npos) continue;
    int32_t replaced = 0;
    const int32_t n = fontdb_findFontStd(spec.c_str(), groFolder.c_str(), &replaced);
    LWQ_Trace(kTraceMask, 4, "LPCT_TContextPlugin::FontInfo - fontspec=<%s> PFID=<%d> replaced=<%d>\n", spec.c_str(),
              static_cast<int>(n), static_cast<int>(replaced));
    // Without a font in the database the row is made from the specification's own fields and
    // marked "Not Found".
    if (n < 1) {
      std::string name, file;
      int location = 0, kind = 0;
      if (ParseFontSpec(spec.c_str(), &name, &file, &location, &kind) != 0) continue;
      LWQ_Trace(kTraceMask, 4, "LPCT_TContextPlugin::FontInfo - name=<%s>, filename=<%s>\n", name.c_str(),
                file.c_str());
      // The relative prefixes become real folders: with groFolder "/a/b", "file:../x.pfb" becomes
      // "/a/x.pfb".
      ReplaceAll(file, "file:./", groFolder + "/");
      ReplaceAll(file, "file:../", ParentOf(groFolder) + "/");
      if (location == 0 && !central.empty()) file = UrlOf(central) + "/" + file;
      out->names.push_back(name);
      out->files.push_back(file);
      out->locations.push_back("Not Found");
      out->types.push_back(KindText(kind));
      continue;
    }
    // The records start zeroed, so a field that a call leaves alone has a defined value.
    FontSpecSummary parts{};
    FontGUIInfo gui{};
    FontInfo info{};
    fontdb_specParseInfo(spec.c_str(), &parts);
    fontdb_getGUIInfo(n, groFolder.c_str(), &gui);
    fontdb_getFontInfo(n, &info);
    LWQ_Trace(kTraceMask, 4, "LPCT_TContextPlugin::FontInfo - FontName=<%s>, Location=<%s>, FileName=<%s>\n", info.name,
              gui.directory, parts.fileName);
    out->names.push_back(info.name);
    out->files.push_back(std::string(gui.directory) + parts.fileName);
    out->locations.push_back(LocationText(gui.location));
    out->types.push_back(KindText(gui.typeCode));
  }
  return true;
}

std::string LPCT_font_file(const char* spec, const char* folder) {
  if (!spec || !folder) return {};
  const FontDbUse db;
  int32_t replaced = 0;
  const int32_t n = fontdb_findFontStd(spec, folder, &replaced);
  LWQ_Trace(kTraceMask, 4, "LPCT_TContextPlugin::FontInfo fontspec=<%s> PFID=%d replaced=%d\n", spec,
            static_cast<int>(n), static_cast<int>(replaced));
  FontSpecSummary parts{};
  std::string fileName;
  if (fontdb_specParseInfo(spec, &parts) == 0) {
    fileName = parts.fileName;
  } else {
    // A specification the database cannot read: its fifth field.
    const std::string s(spec);
    size_t at = 0;
    // Steps past four semicolons to the start of the fifth field; with fewer of them the position
    // ends as npos and the file name stays empty.
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
      at = s.find(';', at);
      if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos)
      fileName = s.substr(at, s.find(';', at) == std::string::npos ? std::string::npos : s.find(';', at) - at);
  }
  std::string out;
  if (n < 1) {
    // A font that was not found is given relative to the folder, as the prefix "file:./" with the
    // bare file name.
    out = "file:./" + fileName;
  } else {
    FontGUIInfo gui{};
    fontdb_getGUIInfo(n, folder, &gui);
    out = std::string(gui.directory) + fileName;
  }
  return out;
}
