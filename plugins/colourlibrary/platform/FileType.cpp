#include "FileType.h"

#include <algorithm>
#include <map>

#include "ContentTypes.h"
#include "FileSpecFunctions.h"
#include "SpecialFolders.h"
#include "TextHelpers.h"

namespace Kelbar {
namespace {

struct Registry {
  std::map<std::uint32_t, FileType> byId;
  std::multimap<std::uint32_t, FileType> byCode;
  bool builtIn = false;
  bool addExtensions = true;
};
// Made on first use, destroyed when the module is unloaded.
Registry& R() {
  static Registry r;
  return r;
}

bool SameNoCase(const ustring& a, const ustring& b) { return UpperCopy(a) == UpperCopy(b); }

struct Row {
  std::uint32_t id;
  const char* name;
  std::vector<const char*> extensions;
  std::vector<const char*> contentTypes;
  std::vector<std::uint32_t> types;
};

void Build() {
  Registry& r = R();
  if (r.builtIn) return;
  r.builtIn = true;
  if (!r.byId.empty()) return;
  const std::uint32_t text = FourCC("TEXT");
  const Row rows[] = {
      {433, "Plentor Screenings File", {"screens", "screenings"}, {"text/plain"}, {FourCC("BnqS")}},
      {419, "Plentor Document", {"pv", "art"}, {"image/plentor"}, {FourCC("PlnD")}},
      {418,
       "Plentor EPS Document",
       {"eps", "epsf"},
       {"application/postscript"},
       {FourCC("EPSF"), FourCC("EPSP"), FourCC("EPSW")}},
      {420, "Plentor Text File", {"txt"}, {"text/plain"}, {text}},
      {FourCC("LOG "), "Log File", {"log"}, {"text/plain"}, {text}},
      {FourCC("DGC "), "DGC File", {"dgc"}, {"text/plain"}, {text}},
      {FourCC("DDES"), "DDES File (CAD/CAM)", {"dds", "ddes"}, {"text/plain"}, {text}},
      {FourCC("XML "), "XML File", {"xml"}, {"text/xml"}, {text}},
      {FourCC("CFF2"), "Common File Format (CFF2)", {"cf2", "cff2"}, {"text/plain"}, {text}},
      {432, "Vellum CAD Document", {"vlm"}, {}, {FourCC("ASHO")}},
      {FourCC("BXD_"), "BrastelCAD File (BXD)", {"bxd"}, {"text/plain"}, {text}},
      {FourCC("MFG_"), "BrastelCAD File (MFG)", {"mfg"}, {"text/plain"}, {text}},
      {FourCC("BAG_"), "Bag File", {"bag"}, {"text/plain"}, {text}},
      {FourCC("COLA"), "Collada File", {"dae", "zae"}, {"application/xml"}, {text}},
      {FourCC("INK "), "Plentor Ink Table", {"ink"}, {"text/plain"}, {text}},
      {FourCC("COL "), "Plentor Color Book", {"col"}, {"text/plain"}, {text}},
      {FourCC("PS  "), "PostScript File", {"ps", "Composite"}, {"application/postscript"}, {text}},
      {FourCC("APPL"), "Application", {"app"}, {}, {FourCC("APPL")}},
      {FourCC("HPGL"),
       "HP Graphics Language",
       {"hpgl"},
       {"application/vnd.hp-hpgl", "vector/x-hpgl", "vector/x-hpgl2"},
       {text}},
      {FourCC("GRID"), "Grid Layout File", {"grid", "txt"}, {"text/plain"}, {text}},
      {FourCC("PICL"), "Plentor Picture List", {"picl", "txt"}, {"text/plain"}, {text}},
      {FourCC("INKC"), "Plentor Ink Coverage File", {"inkc", "txt"}, {"text/plain"}, {text}},
      {FourCC("MoM "), "Mount-O-Matic Data", {"mom"}, {"text/plain"}, {text}},
      {FourCC("DHM "), "Macroflex Data", {"dhm"}, {"text/plain"}, {text}},
      {423, "TIFF Image", {"tif", "tiff"}, {"image/tiff"}, {FourCC("TIFF")}},
      {5000, "JPEG Image", {"jpg", "jpeg"}, {"image/jpeg"}, {FourCC("JPEG")}},
      {3044, "PDF Document", {"pdf"}, {}, {FourCC("PDF ")}},
      {461, "HandShake LW Document", {"_LW"}, {}, {FourCC("LINE")}},
      {1062, "Adobe Illustrator Document", {"ill"}, {}, {text}},
      {1176, "Plentor Notes", {"not"}, {}, {FourCC("PlnN")}},
      {1433, "Plentor Contone File", {"ct"}, {}, {FourCC("PlnP")}},
      {2327, "Plentor Preferences File", {"prf"}, {}, {FourCC("pref")}},
  };
  for (const Row& row : rows) {
    FileType t;
    for (const char* e : row.extensions) t.AddExtension(U(e));
    for (const char* c : row.contentTypes) t.AddContentType(c);
    for (std::uint32_t code : row.types) t.AddTypeCode(code);
    RegisterFileType(row.id, t);
    SetFileTypeName(row.id, U(row.name));
  }
}

FileType* Find(std::uint32_t id) {
  Build();
  auto it = R().byId.find(id);
  return it == R().byId.end() ? nullptr : &it->second;
}

}  // namespace

void FileType::AddTypeCode(std::uint32_t c) {
  if (std::find(types_.begin(), types_.end(), c) == types_.end()) types_.push_back(c);
}
void FileType::AddCreatorCode(std::uint32_t c) {
  if (std::find(creators_.begin(), creators_.end(), c) == creators_.end()) creators_.push_back(c);
}
void FileType::AddExtension(const ustring& e) {
  if (!HasExtension(e)) extensions_.push_back(e);
}
void FileType::AddContentType(const std::string& t) {
  if (std::find(contentTypes_.begin(), contentTypes_.end(), t) == contentTypes_.end()) contentTypes_.push_back(t);
}
std::optional<ustring> FileType::GetName() const {
  if (name_.empty()) return std::nullopt;
  return name_;
}
void FileType::SelectDefaultExtension(const ustring& e) {
  defaultExtension_ = std::int32_t(extensions_.size());
  for (std::size_t i = 0; i < extensions_.size(); ++i)
    if (SameNoCase(extensions_[i], e)) {
      defaultExtension_ = std::int32_t(i);
      break;
    }
}
std::optional<ustring> FileType::GetDefaultExtension() const {
  if (extensions_.empty()) return std::nullopt;
  if (defaultExtension_ >= 0 && std::size_t(defaultExtension_) < extensions_.size())
    return extensions_[std::size_t(defaultExtension_)];
  return extensions_.front();
}
bool FileType::HasExtension(const ustring& e) const {
  for (const ustring& x : extensions_)
    if (SameNoCase(x, e)) return true;
  return false;
}
std::optional<std::uint32_t> FileType::FirstTypeCode() const {
  if (types_.empty()) return std::nullopt;
  return types_.front();
}
std::optional<std::uint32_t> FileType::FirstCreatorCode() const {
  if (creators_.empty()) return std::nullopt;
  return creators_.front();
}

bool FileType::Matches(FileSpec& file, int mode) const {
  if (types_.empty() && extensions_.empty() && contentTypes_.empty()) return true;
  if (mode == 2 && !contentTypes_.empty()) {
    const std::string c = GetContentType(file, true);
    if (!c.empty() && std::find(contentTypes_.begin(), contentTypes_.end(), c) != contentTypes_.end()) return true;
  }
  ustring ext;
  const bool hasExt = file.GetExtension(ext) && !ext.empty();
  const bool extMatches = hasExt && HasExtension(ext);
  std::uint32_t type = 0, creator = 0;
  FileSpecFunctions f;
  if (!f.GetTypeAndCreator(file, &type, &creator)) return extMatches;
  const bool typeApplies = type != 0 && !types_.empty();
  const bool typeMatches = typeApplies && std::find(types_.begin(), types_.end(), type) != types_.end();
  const bool creatorApplies = creator != 0 && !creators_.empty();
  const bool creatorMatches =
      creatorApplies && std::find(creators_.begin(), creators_.end(), creator) != creators_.end();
  if (!typeApplies && !creatorApplies) return extMatches;
  if (mode == 0) return extMatches || typeMatches || (creatorApplies && creatorMatches);
  return !(hasExt && !extMatches) && !(typeApplies && !typeMatches) && !(creatorApplies && !creatorMatches);
}

void RegisterFileType(std::uint32_t id, const FileType& type) {
  R().byId[id] = type;
  if (auto code = type.FirstTypeCode()) R().byCode.emplace(*code, type);
}

const FileType* LookupFileType(std::uint32_t id) { return Find(id); }

void SetFileTypeName(std::uint32_t id, const ustring& name) {
  auto it = R().byId.find(id);
  if (it != R().byId.end()) it->second.SetName(name);
}

std::optional<ustring> GetFileTypeName(std::uint32_t id) {
  const FileType* t = Find(id);
  return t ? t->GetName() : std::nullopt;
}

void SelectFileTypeExtension(std::uint32_t id, const ustring& extension) {
  if (FileType* t = Find(id)) t->SelectDefaultExtension(extension);
}

bool FindFileTypeByExtension(const ustring& extension, std::uint32_t& id) {
  Build();
  for (const auto& e : R().byId)
    if (e.second.HasExtension(extension)) {
      id = e.first;
      return true;
    }
  return false;
}

bool FileIsOfType(FileSpec& file, std::uint32_t id, int mode, bool* known) {
  const FileType* t = Find(id);
  if (known) *known = t != nullptr;
  if (!t) return false;
  if (mode == 0)
    if (auto code = t->FirstTypeCode(); code && R().byCode.count(*code) > 1) return t->Matches(file, 1);
  return t->Matches(file, mode);
}

bool FileIsOfAnyType(FileSpec& file, const std::vector<std::uint32_t>& ids, int mode, bool* known) {
  if (known) *known = false;
  if (ids.empty()) return true;
  for (std::uint32_t id : ids) {
    bool k = false;
    const bool is = FileIsOfType(file, id, mode, &k);
    if (k && known) *known = true;
    if (is) return true;
  }
  return false;
}

ustring MakeFileName(const ustring& base, std::uint32_t id, const ustring& suffix, bool force,
                     const ustring& extension) {
  ustring name = base;
  const std::size_t dot = name.rfind(u'.');
  const bool hasExt = dot != ustring::npos && dot != 0 && name.size() - dot - 1 <= 8;
  std::size_t insert = hasExt ? dot : name.size();
  name.insert(insert, suffix);
  std::size_t extDot = hasExt ? insert + suffix.size() : ustring::npos;
  if (R().addExtensions || force) {
    const FileType* t = Find(id);
    std::optional<ustring> use;
    if (force && !extension.empty())
      use = extension;
    else if (t)
      use = t->GetDefaultExtension();
    if (use) {
      if (extDot != ustring::npos) {
        const ustring current = name.substr(extDot + 1);
        if (!(t && t->HasExtension(current))) name = name.substr(0, extDot + 1) + *use;
      } else {
        extDot = name.size();
        name += u"." + *use;
      }
    }
  }
  if (name.size() > 256) {
    // Cut before the suffix (or the extension, or the end) and mark the cut with one ellipsis.
    const std::size_t tailStart = !suffix.empty() ? insert : extDot != ustring::npos ? extDot : name.size();
    const std::size_t excess = name.size() - 256 + 1;
    const std::size_t from = tailStart >= excess ? tailStart - excess : 0;
    name = name.substr(0, from) + u"\u2026" + name.substr(std::min(name.size(), from + excess));
    if (name.size() > 256) name.resize(256);
  }
  return name;
}

std::string MakeFileNameUTF8(const std::string& base, std::uint32_t id, const std::string& suffix, bool force,
                             const std::string& extension) {
  return Utf16ToUtf8(MakeFileName(Utf8ToUtf16(base), id, Utf8ToUtf16(suffix), force, Utf8ToUtf16(extension)));
}

void SetAddExtensions(bool on) { R().addExtensions = on; }
bool GetAddExtensions() { return R().addExtensions; }

}  // namespace Kelbar
