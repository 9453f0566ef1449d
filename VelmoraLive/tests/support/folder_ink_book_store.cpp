#include "folder_ink_book_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string_view>

#include "cxf3_core.h"
#include "cxf3_sic.h"
#include "platform/os/os.h"

namespace qxtest {
namespace {

bool CopyOut(const std::string& path, char* buffer, int32_t size) {
  if (!buffer || size <= 0 || path.size() + 1 > std::size_t(size)) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr std::uint64_t kMaxTextBytes = 64u << 20;  // a book text ReadBook reads

bool SafeId(const std::string& id) {
  return !id.empty() && id.find('/') == std::string::npos && id != "." && id != ".." &&
         id.find('\n') == std::string::npos;
}

}  // namespace

FolderInkBookStore::FolderInkBookStore(const std::string& root) : root_(root) {
  qxos::MakeDirectories(root_ + "/w/books");
  qxos::MakeDirectories(root_ + "/r");
}

int32_t FolderInkBookStore::GetPath(char* buffer, int32_t size, const char* folder, const char* name,
                                    const char* extension, const char* tree) {
  std::string p = root_ + "/" + (tree && *tree ? std::string(1, tree[0]) : "w") + "/";
  for (const char* c = folder; c && *c; ++c) p += *c == '.' ? '/' : *c;
  p += std::string("/") + name + "." + extension;
  return CopyOut(p, buffer, size) ? 0 : -1;
}

int32_t FolderInkBookStore::SearchFile(char* buffer, int32_t size, const char* folder, const char* name,
                                       const char* extension) {
  if (GetPath(buffer, size, folder, name, extension, "w") != 0) return -1;
  if (qxos::PathExists(buffer)) return 0;
  if (GetPath(buffer, size, folder, name, extension, "r") != 0) return -1;
  return qxos::PathExists(buffer) ? 0 : -2;
}

std::string FolderInkBookStore::BookPath(const std::string& id) const { return root_ + "/w/books/" + id + ".book"; }

bool FolderInkBookStore::ReadBook(const std::string& id, StoredBook& out, bool withText) const {
  if (!SafeId(id)) return false;
  std::string header;
  if (!qxos::ReadWholeFile(BookPath(id), header, 64u << 20)) return false;
  std::istringstream in(header);
  StoredBook b;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "title") b.title = value;
    if (key == "kind") b.kind = std::atoi(value.c_str());
    if (key == "protected") b.writeProtected = value == "1";
    if (key == "ink") b.inks.push_back(value);
  }
  if (withText && !qxos::ReadWholeFile(TextPath(id), b.cxf3, kMaxTextBytes)) return false;
  out = std::move(b);
  return true;
}

bool FolderInkBookStore::WriteBook(const std::string& id, const StoredBook& b, bool withText) const {
  if (!SafeId(id)) return false;
  if (withText && !qxos::WriteFileAtomically(TextPath(id), b.cxf3.data(), b.cxf3.size(), false)) return false;
  return WriteHeader(id, b);
}

bool FolderInkBookStore::WriteHeader(const std::string& id, const StoredBook& b) const {
  if (!SafeId(id)) return false;
  std::string header =
      "title=" + b.title + "\nkind=" + std::to_string(b.kind) + "\nprotected=" + (b.writeProtected ? "1" : "0") + "\n";
  for (const std::string& ink : b.inks) header += "ink=" + ink + "\n";
  return qxos::WriteFileAtomically(BookPath(id), header.data(), header.size(), false);
}

// The title and kind lines come first in a header: the rest (the ink names) is not parsed.
bool FolderInkBookStore::ReadTitleAndKind(const std::string& id, std::string& title, int& kind) const {
  std::string header;
  if (!SafeId(id) || !qxos::ReadWholeFile(BookPath(id), header, 64u << 20)) return false;
  title.clear();
  kind = 0;
  for (std::size_t at = 0; at < header.size();) {
    std::size_t end = header.find('\n', at);
    if (end == std::string::npos) end = header.size();
    const std::string_view line(header.data() + at, end - at);
    if (line.substr(0, 6) == "title=") title = line.substr(6);
    if (line.substr(0, 5) == "kind=") kind = std::atoi(std::string(line.substr(5)).c_str());
    if (line.substr(0, 4) == "ink=") break;
    at = end + 1;
  }
  return true;
}

// Book texts are never changed in place (every write replaces the file), so a book made from
// another shares its text file through a second link, put in place as atomically as a write.
bool FolderInkBookStore::ShareText(const std::string& from, const std::string& to) const {
  if (!SafeId(from) || !SafeId(to)) return false;
  if (from == to) return qxos::PathExists(TextPath(from));
  const std::string link = TextPath(to) + ".link";
  qxos::RemoveFile(link);
  if (::link(TextPath(from).c_str(), link.c_str()) != 0) return false;
  if (!qxos::RenamePath(link, TextPath(to))) {
    qxos::RemoveFile(link);
    return false;
  }
  return true;
}

std::vector<std::string> FolderInkBookStore::AllBooks() const {
  std::vector<qxos::DirEntry> entries;
  std::vector<std::string> ids;
  qxos::ListDirectory(root_ + "/w/books", entries);
  for (const auto& e : entries) {
    if (e.name.size() > 5 && e.name.compare(e.name.size() - 5, 5, ".book") == 0)
      ids.push_back(e.name.substr(0, e.name.size() - 5));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

int32_t FolderInkBookStore::ImportCxF3(const char* text, std::size_t size, int32_t kind, char* bookName) {
  ++imports;
  StoredBook b;
  b.kind = kind;
  const std::string_view document(text, size);
  if (parseCxF3) {
    lmx::elmx_error code = 0;
    cc::CxF doc(cc::CxF::ConstructFromMemory, text, size, &code);
    if (code != 0) return int32_t(code);
    if (const cc::CustomResources* cr = doc.FindCustomResources()) {
      for (std::size_t i = 0; i < cr->Size(); ++i) {
        const lmx::c_any_info& e = cr->Get(i).GetElement();
        if (e.name != "sic:SpotInkCharacterisation") continue;
        sic::c_SpotInkCharacterisation s(sic::c_SpotInkCharacterisation::ConstructFromCaptured, e, &code);
        for (std::size_t k = 0; code == 0 && k < s.CountSpotInkCharacterisationSet(); ++k)
          b.inks.push_back(Utf8(s.GetSpotInkCharacterisationSet(k).GetSpotInkName()));
      }
    }
  } else {
    static const std::string_view kKey = "SpotInkName=\"";
    const std::boyer_moore_horspool_searcher key(kKey.begin(), kKey.end());
    for (auto at = std::search(document.begin(), document.end(), key); at != document.end();
         at = std::search(at + 1, document.end(), key)) {
      const std::size_t start = std::size_t(at - document.begin()) + kKey.size(), end = document.find('"', start);
      b.inks.emplace_back(document.substr(start, end - start));
    }
  }
  if (b.inks.empty()) return -1;
  for (int n = 0; n <= 100; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "_tmp%d_", n);
    if (TIDB_BookExists(name)) continue;
    b.title = name;
    if (!qxos::WriteFileAtomically(TextPath(name), text, size, false) || !WriteHeader(name, b)) return -1;
    std::snprintf(bookName, 256, "%s", name);
    return 0;
  }
  return -1;
}

int32_t FolderInkBookStore::TIDB_GetBookIdByName(const char* title, std::string& id, int32_t mode) {
  if (mode != 2) {
    const auto it = classicBooks.find(title);
    if (it != classicBooks.end()) {
      id = it->second;
      return 0;
    }
  }
  for (const std::string& b : AllBooks()) {
    std::string bookTitle;
    int kind = 0;
    if (ReadTitleAndKind(b, bookTitle, kind) && kind == 2 && bookTitle == title) {
      id = b;
      return 0;
    }
  }
  id = title;
  return 0;
}

bool FolderInkBookStore::TIDB_BookExists(const char* id) { return SafeId(id) && qxos::PathExists(BookPath(id)); }

int32_t FolderInkBookStore::TIDB_FlushBookAs(const char* source, const char* newId, const char* title) {
  // The source must be readable whole, text included, as ReadBook reads it.
  StoredBook b;
  qxos::FileStat text;
  if (!ReadBook(source, b, false) || !qxos::StatPath(TextPath(source), text) || !text.isRegular ||
      text.size > kMaxTextBytes || !SafeId(newId))
    return -1;
  if (failFlush) return -2;
  b.title = title;
  if (ShareText(source, newId)) return WriteHeader(newId, b) ? 0 : -2;
  if (!ReadBook(source, b)) return -1;
  b.title = title;
  return WriteBook(newId, b) ? 0 : -2;
}

int32_t FolderInkBookStore::TIDB_RemoveBook(const char* id) {
  if (!TIDB_BookExists(id)) return -1;
  qxos::RemoveFile(TextPath(id));
  return qxos::RemoveFile(BookPath(id)) ? 0 : -1;
}

int32_t FolderInkBookStore::TIDB_CloseBook(const char* id) { return TIDB_BookExists(id) ? 0 : -1; }

int32_t FolderInkBookStore::TIDB_SetBookWriteProtected(const char* id, bool on) {
  StoredBook b;
  if (!ReadBook(id, b, false)) return -1;
  b.writeProtected = on;
  return WriteBook(id, b, false) ? 0 : -1;
}

int32_t FolderInkBookStore::TIDB_GetNumberOfInks(const char* book) {
  StoredBook b;
  return ReadBook(book, b, false) ? int32_t(b.inks.size()) : -1;
}

std::vector<std::string> FolderInkBookStore::TIDB_BookNames(int32_t kind) {
  std::vector<std::string> out;
  for (const std::string& id : AllBooks()) {
    StoredBook b;
    if (ReadBook(id, b, false) && (kind == 0 || b.kind == kind)) out.push_back(id);
  }
  return out;
}

bool FolderInkBookStore::TIDB_InkAt(const char* book, int32_t index, std::string& name, double lab[3]) {
  StoredBook b;
  if (!ReadBook(book, b, false) || index < 0 || std::size_t(index) >= b.inks.size()) return false;
  name = b.inks[std::size_t(index)];
  lab[0] = 50;
  lab[1] = lab[2] = 0;
  return true;
}

int32_t FolderInkBookStore::TInk_NrOfToneValues(const char* book, const char* ink) {
  StoredBook b;
  if (!ReadBook(book, b, false)) return -1;
  return std::find(b.inks.begin(), b.inks.end(), ink) != b.inks.end() ? 5 : -1;
}

void* FolderInkBookStore::TInk_New(const char* book, const char* ink) {
  return TInk_NrOfToneValues(book, ink) > 0 ? new std::string(ink) : nullptr;
}

int32_t FolderInkBookStore::TCMS_ObjDelete(void* object) {
  delete static_cast<std::string*>(object);
  return 0;
}

}  // namespace qxtest
