#include "FileSpecURL.h"

#include <platform/os/os.h>

#include <vector>

namespace Kelbar {
namespace {

bool DriveComponent(const ustring& c) { return c.size() == 2 && c[1] == u':'; }

}  // namespace

bool FileSpecURL::Clear() {
  relative_ = false;
  ClearComponents();
  return true;
}

bool FileSpecURL::AddComponent(const std::string& raw, bool encoded) {
  if (raw.empty() || raw == ".") return true;
  if (raw.size() >= kMaxComponentBytes) return false;
  ustring c;
  if (encoded) {
    std::vector<char> bytes(raw.size() + 1);
    if (Core::URLDecode(raw.c_str(), bytes.data(), int(bytes.size())) < 0) return false;
    c = Core::UTF8ToUni16String(bytes.data());
    if (c.empty()) return false;
  } else {
    c = AnsiToUtf16(raw);
    if (c.empty()) return false;
  }
  components_.push_back(Core::NormalizeUni16String(c));
  return true;
}

bool FileSpecURL::SetURL(const std::string& text, bool encoded) {
  ClearComponents();
  scheme_.clear();
  host_.clear();
  relative_ = false;
  folder_ = true;
  if (text.empty()) return Clear();
  std::size_t at = 0;
  const std::size_t colon = text.find(':');
  const std::size_t firstSlash = text.find('/');
  if (colon != std::string::npos && (firstSlash == std::string::npos || colon < firstSlash)) {
    scheme_ = text.substr(0, colon);
    at = colon + 1;
    if (text.compare(at, 2, "//") != 0) {
      relative_ = true;
      scheme_.clear();
      while (at < text.size() && text[at] == '/' && at < colon + 2) ++at;
    } else {
      at += 2;
      const std::size_t slash = text.find('/', at);
      if (slash != std::string::npos) {
        // The host is UTF-8 text as printed (no percent escapes).
        const std::string host = text.substr(at, slash - at);
        if (host.size() >= kMaxHostBytes) return Clear(), false;
        host_ = Core::UTF8ToUni16String(host);
        if (!host.empty() && host_.empty()) return Clear(), false;
        at = slash + 1;
      }
    }
  } else {
    scheme_ = "file";
    if (!text.empty() && text[0] == '/') {
      at = 1;
    } else {
      relative_ = true;
    }
  }
  const std::string path = text.substr(at);
  folder_ = path.empty() || path.back() == '/';
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!AddComponent(part, encoded)) {
      Clear();
      return false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (relative_) scheme_.clear();
  return true;
}

bool FileSpecURL::ClearName() {
  if (!folder_ && !components_.empty()) components_.pop_back();
  folder_ = true;
  return true;
}

bool FileSpecURL::SetName(const ustring& name) {
  const ustring n = Core::NormalizeUni16String(name);
  if (folder_ || components_.empty())
    components_.push_back(n);
  else
    components_.back() = n;
  folder_ = false;
  return true;
}

bool FileSpecURL::MoveToParent() {
  if (folder_) {
    if (components_.empty()) return false;
    components_.pop_back();
    return true;
  }
  if (components_.size() < 2) return false;
  components_.erase(components_.end() - 2);
  return true;
}

bool FileSpecURL::SetToFolder() {
  if (folder_) return true;
  if (components_.empty()) return false;
  components_.pop_back();
  folder_ = true;
  return true;
}

bool FileSpecURL::MoveToSubfolder(const ustring& name, bool) {
  const ustring n = Core::NormalizeUni16String(name);
  if (folder_ || components_.empty())
    components_.push_back(n);
  else
    components_.insert(components_.end() - 1, n);
  return true;
}

bool FileSpecURL::GetFileName(ustring& out) const {
  out.clear();
  if (!IsValid() || folder_ || components_.empty()) return false;
  out = components_.back().substr(0, maxName_);
  return true;
}

bool FileSpecURL::GetFolderName(ustring& out) const {
  out.clear();
  if (!IsValid()) return false;
  if (folder_) {
    if (components_.empty()) return false;
    out = components_.back();
    return true;
  }
  if (components_.size() < 2) return false;
  out = components_[components_.size() - 2];
  return true;
}

std::string FileSpecURL::GetURLString(bool driveForm) const {
  if (!IsValid()) return std::string();
  std::string out;
  if (!relative_) {
    out = (scheme_.empty() ? std::string("file") : scheme_) + "://" + Utf16ToUtf8(host_) + "/";
  }
  for (const ustring& c : components_) {
    ustring comp = c;
    if (driveForm)
      for (auto& ch : comp)
        if (ch == u':') ch = u'$';
    std::vector<char> buf(comp.size() * 9 + 1);
    if (Core::Uni16ToURL(comp.c_str(), buf.data(), int(buf.size())) < 0) return std::string();
    out += buf.data();
    out += '/';
  }
  if (!folder_ && !components_.empty() && !out.empty()) out.pop_back();
  if (relative_ && folder_ && components_.empty()) out = "./";
  return out;
}

const char* FileSpecURL::GetURLText() {
  text_ = GetURLString(false);
  return text_.c_str();
}

bool FileSpecURL::GetPath(ustring& out) {
  out = Utf8ToUtf16(GetURLString(false));
  return true;
}

bool FileSpecURL::GetPath(std::string& out) {
  out = GetURLString(false);
  return true;
}

bool FileSpecURL::AppendPath(const std::string& relative) {
  if (!relative.empty() && relative[0] == '/') return false;
  SetToFolder();
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = relative.find('/', start);
    const std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!AddComponent(part, true)) return Clear(), false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  folder_ = relative.empty() || relative.back() == '/';
  return true;
}

bool FileSpecURL::SetScheme(const std::string& s) {
  if (relative_ && !s.empty()) return false;
  scheme_ = s;
  return true;
}

bool FileSpecURL::operator==(const FileSpecURL& o) const {
  return folder_ == o.folder_ && relative_ == o.relative_ && scheme_ == o.scheme_ && host_ == o.host_ &&
         port_ == o.port_ && user_ == o.user_ && password_ == o.password_ && components_ == o.components_;
}

bool FileSpecURL::FromFileSpec(FileSpec& spec) {
  Clear();
  if (!spec.IsValid()) return false;
  scheme_ = "file";
  host_.clear();
  folder_ = spec.IsFolder();
  std::vector<ustring> collected;
  FileSpec work = spec;
  if (!folder_) {
    ustring name;
    if (!work.GetFileName(name)) return Clear(), false;
    collected.push_back(Core::NormalizeUni16String(name));
    work.SetToFolder();
  }
  while (!work.IsRoot()) {
    ustring name;
    if (!work.GetFolderName(name) || !work.MoveToParent() || !work.IsValid()) return Clear(), false;
    collected.push_back(Core::NormalizeUni16String(name));
  }
  relative_ = false;
  components_.assign(collected.rbegin(), collected.rend());
  ShareOfMount();
  return true;
}

// A folder inside the local mount of another host's share is stored as that share's URL
// (smb://host/share/...), as a mapped drive is, so the URL still names the file on a station
// that mounts the share elsewhere. The deepest mount that holds the path wins.
void FileSpecURL::ShareOfMount() {
  std::size_t best = 0;
  const qxos::NetworkMount* found = nullptr;
  const std::vector<qxos::NetworkMount> mounts = qxos::NetworkMounts();
  for (const qxos::NetworkMount& m : mounts) {
    if (m.server.empty() || m.share.empty() || m.share.find('/') != std::string::npos) continue;
    ustring point;
    if (!FromNativePath(m.mountPoint, point)) continue;
    std::vector<ustring> parts;
    std::size_t at = 0;
    while (at <= point.size()) {
      const std::size_t end = std::min(point.find(u'/', at), point.size());
      if (end > at) parts.push_back(Core::NormalizeUni16String(point.substr(at, end - at)));
      at = end + 1;
    }
    if (parts.empty() || parts.size() > components_.size() || parts.size() <= best) continue;
    if (!std::equal(parts.begin(), parts.end(), components_.begin())) continue;
    best = parts.size();
    found = &m;
  }
  if (!found) return;
  ustring share, host;
  if (!FromNativePath(found->share, share) || !FromNativePath(found->server, host)) return;
  std::vector<ustring> rest{share};
  rest.insert(rest.end(), components_.begin() + long(best), components_.end());
  components_ = std::move(rest);
  scheme_ = "smb";
  host_ = host;
}

bool FileSpecURL::ToFileSpec(FileSpec& out, bool create) const {
  out.Clear();
  if (!IsValid() || relative_ || components_.empty()) return false;
  std::size_t i = 0;
  if (!host_.empty() || scheme_ == "smb") {
    if (!out.SetNetworkShare(components_[0], scheme_, host_)) return out.Clear(), false;
    i = 1;
  } else {
    out.SetPath(U("/"));
    if (DriveComponent(components_[0])) {
      i = 1;  // a drive root stored elsewhere names this root
    } else if (folder_ || components_.size() > 1) {
      // The first folder is a share of this machine: entered when it is there, never made.
      if (!out.SetLocalShare(components_[0])) return out.Clear(), false;
      i = 1;
    }
  }
  const std::size_t last = folder_ ? components_.size() : components_.size() - 1;
  for (; i < last; ++i) {
    const ustring& c = components_[i];
    if (c == u"..") {
      if (!out.MoveToParent()) return out.Clear(), false;
    } else if (!out.MoveToSubfolder(c, create)) {
      return out.Clear(), false;
    }
  }
  if (!folder_) {
    const ustring& c = components_.back();
    if (c == u"..") return out.Clear(), false;
    if (out.SubfolderExists(c)) {
      if (!out.MoveToSubfolder(c, false)) return out.Clear(), false;
    } else if (!out.SetFileName(c)) {
      return out.Clear(), false;
    }
  }
  return out.IsValid();
}

bool FileSpecURL::ToFileSpecFrom(FileSpec& out, const FileSpecURL& base, bool create) const {
  FileSpecURL copy = *this;
  if (copy.relative_ && !copy.ResolveAgainst(base)) return out.Clear(), false;
  return copy.ToFileSpec(out, create);
}

bool FileSpecURL::MakeRelativeTo(const FileSpecURL& baseIn) {
  FileSpecURL base = baseIn;
  base.SetToFolder();
  if (base.relative_ || base.components_.empty() || !IsValid() || relative_) return Clear(), false;
  std::size_t common = 0;
  while (common < components_.size() && common < base.components_.size() &&
         components_[common] == base.components_[common])
    ++common;
  if (common == 0) return Clear(), false;
  std::vector<ustring> result(base.components_.size() - common, U(".."));
  result.insert(result.end(), components_.begin() + long(common), components_.end());
  components_ = result;
  relative_ = true;
  scheme_.clear();
  host_.clear();
  user_.clear();
  password_.clear();
  port_ = -1;
  return true;
}

bool FileSpecURL::ResolveAgainst(const FileSpecURL& base) {
  if (!IsValid() || !relative_ || !base.IsValid() || base.relative_ || !base.folder_) return Clear(), false;
  std::size_t ups = 0;
  while (ups < components_.size() && components_[ups] == u"..") ++ups;
  if (base.components_.size() < ups) return Clear(), false;
  std::vector<ustring> result(base.components_.begin(), base.components_.end() - long(ups));
  result.insert(result.end(), components_.begin() + long(ups), components_.end());
  components_ = result;
  scheme_ = base.scheme_;
  host_ = base.host_;
  user_ = base.user_;
  password_ = base.password_;
  port_ = base.port_;
  relative_ = false;
  return true;
}

bool FileSpecURL::ToFileSpecFrom(FileSpec& out, FileSpec& baseFolder, bool create) const {
  FileSpecURL base;
  if (relative_ && !base.FromFileSpec(baseFolder)) return out.Clear(), false;
  return ToFileSpecFrom(out, base, create);
}

bool FileSpecURL::ApplyToFolder(FileSpec& folder, const std::string& folderURL, bool outside) const {
  return ApplyToFolder(folder, FileSpecURL(folderURL), outside);
}

bool FileSpecURL::Rebase(FileSpec& file, FileSpec& folder, const std::string& base) {
  return Rebase(file, folder, FileSpecURL(base));
}

bool FileSpecURL::MakeRelativeTo(FileSpec& baseFolder) {
  FileSpecURL base;
  if (!base.FromFileSpec(baseFolder)) return Clear(), false;
  return MakeRelativeTo(base);
}

bool FileSpecURL::ResolveAgainst(FileSpec& baseFolder) {
  FileSpecURL base;
  if (!base.FromFileSpec(baseFolder)) return Clear(), false;
  return ResolveAgainst(base);
}

namespace {

bool SameNoCase(const ustring& a, const ustring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    uni16 x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = uni16(x + 32);
    if (y >= u'A' && y <= u'Z') y = uni16(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool FileSpecURL::ApplyToFolder(FileSpec& folder, const FileSpecURL& folderURL, bool outside) const {
  if (!folder.IsValid() || !folder.IsFolder() || !folderURL.IsValid() || folderURL.relative_)
    return folder.Clear(), false;
  std::size_t c = 0;
  if (!relative_) {
    const std::size_t n = std::min(components_.size(), folderURL.components_.size());
    std::size_t common = 0;
    while (common < n && SameNoCase(components_[common], folderURL.components_[common])) ++common;
    if (outside) {
      if (common == 0) return ToFileSpec(folder, false);
      for (std::size_t i = common; i < folderURL.components_.size(); ++i)
        if (!folder.MoveToParent()) return folder.Clear(), false;
      c = common;
    } else {
      if (common < folderURL.components_.size()) return folder.Clear(), false;
      c = folderURL.components_.size();
    }
  }
  int depth = 0;  // levels below the starting folder
  const std::size_t last = folder_ ? components_.size() : components_.size() - 1;
  for (std::size_t i = c; i < last; ++i) {
    if (components_[i] == u"..") {
      if (!outside && depth == 0) return folder.Clear(), false;
      if (!folder.MoveToParent()) return folder.Clear(), false;
      --depth;
    } else {
      if (!folder.MoveToSubfolder(components_[i], false)) return folder.Clear(), false;
      ++depth;
    }
  }
  if (!folder_ && !components_.empty()) {
    const ustring& name = components_.back();
    if (name == u"..") return folder.Clear(), false;
    if (folder.SubfolderExists(name)) {
      if (!folder.MoveToSubfolder(name, false)) return folder.Clear(), false;
    } else if (!folder.SetFileName(name)) {
      return folder.Clear(), false;
    }
  }
  return folder.IsValid();
}

bool FileSpecURL::Rebase(FileSpec& file, FileSpec& folder, const FileSpecURL& base) {
  if (!file.IsValid() || !folder.IsValid() || !folder.IsFolder() || !base.IsValid() || base.relative_ || !base.folder_)
    return Clear(), false;
  FileSpecURL s, d;
  if (!s.FromFileSpec(file) || !d.FromFileSpec(folder)) return Clear(), false;
  const std::size_t n = std::min(s.components_.size(), d.components_.size());
  std::size_t a = 0;
  while (a < n && SameNoCase(s.components_[a], d.components_[a])) ++a;
  const std::size_t below = d.components_.size() - a;  // the folder's levels the file is not under
  if (below > 0 && below >= base.components_.size()) return Clear(), false;
  std::vector<ustring> result(base.components_.begin(), base.components_.end() - long(below));
  result.insert(result.end(), s.components_.begin() + long(a), s.components_.end());
  components_ = result;
  scheme_ = base.scheme_;
  host_ = base.host_;
  user_ = base.user_;
  password_ = base.password_;
  port_ = base.port_;
  relative_ = false;
  folder_ = s.folder_;
  return true;
}

}  // namespace Kelbar
