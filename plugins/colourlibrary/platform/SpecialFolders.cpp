/*
 * Turns four-character folder kinds into real folders: FindSpecialFolder picks a shell folder
 * number, GetShellFolder maps it to a path of this platform, and Descend walks to the subfolders
 * below it. Preference and log files build on that, while the application's folder, package and
 * default name come from the path of the running executable. The names, the overrides and the
 * reconnect flag are process-wide state; a derived application name is kept until another is set.
 */
#include "SpecialFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "FileSpecFunctions.h"
#include "Localization.h"
#include "platform/os/os.h"

namespace Kelbar {
namespace {

ustring& WideName() {
  static ustring n;
  return n;
}
std::string& NarrowName() {
  static std::string n;
  return n;
}
// Allocated once and never deleted, so it stays usable while other static objects are destroyed at
// exit.
FileSpec& TempOverride() {
  static FileSpec* f = new FileSpec;
  return *f;
}
bool gInteractive = false;
std::string& ExeOverride() {
  static std::string s;
  return s;
}

// An XDG user folder from ~/.config/user-dirs.dirs ("XDG_DOCUMENTS_DIR="$HOME/Documents""),
// else the given default below the home folder.
std::string UserDir(const char* key, const char* fallback) {
  const std::string home = qxos::HomeFolder();
  std::ifstream in(qxos::ConfigFolder() + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    // An empty line already fails the prefix comparison, so back() is not reached on an empty
    // string.
    if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
    std::string v = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // With home /home/u, "$HOME/Papers" becomes /home/u/Papers; a value that is still not absolute
    // is passed over and the search goes on.
    if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return home + "/" + fallback;
}

}  // namespace

std::int32_t GetShellFolder(int csidl, bool create, FileSpec& out) {
  std::string path;
  switch (csidl) {
    case 0x1A:
      path = qxos::ConfigFolder();
      break;
    case 0x23: {
      std::string dirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
      // Keeps the first entry: "/etc/a:/etc/b" gives /etc/a. Without a colon find answers npos,
      // which keeps the whole text.
      dirs = dirs.substr(0, dirs.find(':'));
      path = !dirs.empty() && dirs[0] == '/' ? dirs : "/etc/xdg";
      break;
    }
    case 0x2E:
      path = qxos::CommonDocumentsFolder();
      break;
    case 0x26:
      path = "/opt";
      break;
    case 0x05:
      path = UserDir("XDG_DOCUMENTS_DIR", "Documents");
      break;
    case 0x10:
      path = UserDir("XDG_DESKTOP_DIR", "Desktop");
      break;
    default:
      return kShellFolderNotFound;
  }
  if (path.empty()) return kShellFolderFailed;
  if (create && !qxos::IsDirectory(path) && !qxos::MakeDirectories(path)) return kShellFolderFailed;
  // Written before the existence check, so kShellFolderNotFound can come back with out already
  // changed.
  out = FileSpec::FromUTF8(path + "/");
  return out.IsExistingFolder() ? kShellFolderOk : kShellFolderNotFound;
}

namespace {

// A lookup folder of the package stack: a package whose resources folder is its own root.
class LookupFolder : public Packages::FolderPackage {};

bool Descend(FileSpec& f, const std::vector<ustring>& names, bool create) {
  bool ok = true;
  // The move stands left of && so that it is tried for each name even after one has failed; the
  // result stays false.
  for (const ustring& n : names) ok = f.MoveToSubfolder(n, create) && ok;
  return ok && f.IsValid();
}

std::string LastComponent(const std::string& p) { return p.substr(p.find_last_of('/') + 1); }

}  // namespace

std::string ApplicationExecutable() {
  if (!ExeOverride().empty()) return ExeOverride();
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink writes no terminating zero, so the length comes from n; an error (-1) gives an empty
  // string.
  return n > 0 ? std::string(buf.data(), std::size_t(n)) : std::string();
}

// An empty path returns to the real executable. A name that GetApplicationName has already derived
// does not change with it.
void SetApplicationExecutableForTesting(const std::string& path) { ExeOverride() = path; }

bool FindSpecialFolder(FileSpec& out, std::uint32_t kind, bool create) {
  const ustring company = U("VornBrennick");
  auto shell = [&](int csidl, const std::vector<ustring>& below) {
    if (GetShellFolder(csidl, create, out) != kShellFolderOk) return false;
    return Descend(out, below, create);
  };
  switch (kind) {
    case FourCC("UsAp"):
      return shell(0x1A, {});
    case FourCC("pref"):
      return shell(0x1A, {company, U("Preferences")});
    case FourCC("alog"):
    case FourCC("glog"):
      return shell(0x1A, {company, U("Logs")});
    case FourCC("cach"):
      return shell(0x1A, {company, U("Cache")});
    case FourCC("apca"):
      return shell(0x1A, {company, U("Cache"), GetApplicationName()});
    case FourCC("asup"):
      return shell(0x23, {});
    case FourCC("conf"):
      return shell(0x23, {company, U("Preferences")});
    case FourCC("appd"):
      return shell(0x2E, {});
    case FourCC("tapd"):
      return shell(0x2E, {company, GetApplicationName()});
    case FourCC("appl"):
      return shell(0x26, {});
    case FourCC("docs"):
      return shell(0x05, {});
    case FourCC("down"):
      return shell(0x05, {U("Downloads")});
    case FourCC("desk"):
      return shell(0x10, {});
    case FourCC("temp"):
    case FourCC("flnt"): {
      // The override counts only while its folder exists, tested on each call; otherwise the
      // system's temporary folder is answered without that test.
      FileSpec o = TempOverride();
      if (o.IsValid() && o.IsExistingFolder()) {
        out = o;
        return true;
      }
      out = FileSpec::FromUTF8(qxos::TempFolder() + "/");
      return true;
    }
    default:
      return false;
  }
}

// Finds the folder first, then puts the file name on it; create concerns the folders, not the file
// itself.
bool FindPreferenceFile(FileSpec& out, std::uint32_t kind, bool create) {
  std::uint32_t folder = 0;
  ustring name;
  if (kind == FourCC("cnff")) {
    folder = FourCC("conf");
    name = GetApplicationName() + u" Prefs";
  } else if (kind == FourCC("logf")) {
    folder = FourCC("alog");
    name = GetApplicationName() + u".log";
  } else if (kind == FourCC("prff")) {
    folder = FourCC("pref");
    name = GetApplicationName() + u" Prefs";
  } else {
    return false;
  }
  if (!FindSpecialFolder(out, folder, create)) return out.Clear(), false;
  if (!out.SetFileName(name)) return false;
  return out.IsValid();
}

// Looks only at the names of the two folders above the executable: /x/App/Contents/Windows/tool is
// packaged, whatever the letter case.
bool IsPackagedApplication() {
  const std::string exe = ApplicationExecutable();
  const std::string folder = qxos::FolderOf(exe), parent = qxos::FolderOf(folder);
  auto lower = [](std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(LastComponent(folder)) == "windows" && lower(LastComponent(parent)) == "contents";
}

namespace Packages {
bool IsPackageLayout() { return IsPackagedApplication(); }
}  // namespace Packages

bool GetApplicationPackage(FileSpec& out) {
  const std::string exe = ApplicationExecutable();
  if (exe.empty()) return false;
  // Three steps up from /x/App/Contents/Windows/tool give /x/App/; an unpackaged application
  // answers the executable file itself.
  if (IsPackagedApplication())
    out = FileSpec::FromUTF8(qxos::FolderOf(qxos::FolderOf(qxos::FolderOf(exe))) + "/");
  else
    out = FileSpec::FromUTF8(exe);
  return out.IsValid();
}

bool GetApplicationFolder(FileSpec& out) {
  const std::string exe = ApplicationExecutable();
  if (exe.empty()) return false;
  std::string folder = qxos::FolderOf(exe);
  // For a package the answer is the folder that holds it: /x/App/Contents/Windows becomes /x.
  if (IsPackagedApplication()) folder = qxos::FolderOf(qxos::FolderOf(qxos::FolderOf(folder)));
  out = FileSpec::FromUTF8((folder.empty() ? std::string("/") : folder) + "/");
  return out.IsValid();
}

bool FindApplicationFolder(FileSpec& out, std::uint32_t kind, bool create) {
  const std::string exe = ApplicationExecutable();
  out = FileSpec::FromUTF8(qxos::FolderOf(exe) + "/");
  if (kind == FourCC("bina")) return out.IsExistingFolder();
  if (kind != FourCC("data") && kind != FourCC("rsrc")) return false;
  FileSpec r = Packages::PackageStack::Get().FindResourcesFolder(create);
  if (r.IsValid()) {
    out = r;
    return true;
  }
  // A packaged application takes its resources from the package stack alone. Otherwise out still
  // names the executable's folder, and Resources is looked for there.
  if (IsPackagedApplication()) return false;
  return out.MoveToSubfolder(U("Resources"), create);
}

bool GetLogFile(FileSpec& out) {
  FileSpec f;
  if (!FindPreferenceFile(f, FourCC("logf"), true) || !f.IsValid()) return false;
  if (!f.Exists()) {
    FileSpecFunctions fs;
    fs.CreateFileWithType(f, FourCC("TEXT"));
    if (f.Exists()) fs.AddPermissions(f, 182 & 6);
  }
  out = f;
  return f.Exists();
}

ustring GetApplicationName() {
  if (WideName().empty()) {
    std::string n = LastComponent(ApplicationExecutable());
    // "Photo.exe" becomes "Photo"; a file named just ".exe" keeps its name, and so does
    // "Photo.EXE".
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".exe") == 0) n.resize(n.size() - 4);
    ustring w;
    FromNativePath(n, w);
    SetApplicationName(w);
  }
  return WideName();
}

std::string GetApplicationNameA() {
  GetApplicationName();
  return NarrowName();
}

// Sets the wide and narrow names together so they stay in step. After an empty name,
// GetApplicationName derives one from the executable again.
void SetApplicationName(const ustring& name) {
  WideName() = name.substr(0, 127);
  std::string narrow;
  for (uni16 c : WideName()) {
    unsigned char b = 0;
    // && binds before ?:, so a unit without a byte in the system code page, or one that maps to 0,
    // becomes '?'.
    narrow += Core::CodePageUnitToByte(Core::kCodePageSystem, c, b) && b ? char(b) : '?';
  }
  NarrowName() = narrow.substr(0, 127);
}

void SetApplicationNameA(const std::string& name) { SetApplicationName(AnsiToUtf16(name.substr(0, 127))); }

std::string EscapeForUrl(const ustring& text) {
  // One UTF-16 unit needs at most three UTF-8 bytes, each written as %XX: nine characters, plus
  // one place for the terminating zero.
  std::vector<char> buf(text.size() * 9 + 1);
  return Core::Uni16ToURL(text.c_str(), buf.data(), int(buf.size())) < 0 ? std::string() : std::string(buf.data());
}

FileSpec GetTemporaryFolderOverride() { return TempOverride(); }
// Stores the folder even when it does not exist and answers false; FindSpecialFolder starts using
// it once it has been made.
bool SetTemporaryFolderOverride(const FileSpec& folder) {
  TempOverride() = folder;
  return TempOverride().IsExistingFolder();
}
bool GetInteractiveReconnect() { return gInteractive; }
void SetInteractiveReconnect(bool on) { gInteractive = on; }

void AddLookupFolder(const FileSpec& folder, bool keepLooking) {
  auto* p = new LookupFolder;
  p->SetFolder(folder);
  p->SetPassThrough(keepLooking);
  Packages::PackageStack::Get().Push(p);
}

// Takes the first spec of the set; out is left untouched when nothing is found.
bool FindInPackages(const std::string& name, FileSpec& out) {
  FileSpecSet found;
  Packages::PackageStack::Get().FindResources(found, AnsiToUtf16(name), 1);
  if (found.empty()) return false;
  out = *found.begin();
  return true;
}

}  // namespace Kelbar
