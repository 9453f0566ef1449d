// The spill-file name template.
#include "compositing/filenametemp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ADT/Exception.h"
#include "ZADaduBase/LWQRaise.h"
#include "reuse/pfs.h"
#include "reuse/pfs_path.h"

namespace {

constexpr std::size_t kTextMax = 1535;

std::string Bounded(const char* text, const char* fallback) {
  std::string s = text && *text ? text : fallback;
  if (s.size() > kTextMax) s.resize(kTextMax);
  return s;
}

[[noreturn]] void Raise(const char* text, int line) {
  throw ADT::TGenericException(text, ADT::kGenericFailure, "filenametemp", line);
}

}  // namespace

LWQ_IPO_TFilenameTemplate::LWQ_IPO_TFilenameTemplate(const char* folder, const char* prefix, const char* extension,
                                                     LWQ_TFailureCallback saveFailure,
                                                     LWQ_TFailureCallback restoreFailure)
    : fPrefix(Bounded(prefix, "img")),
      fExtension(Bounded(extension, ".ctc")),
      fSaveFailure(saveFailure),
      fRestoreFailure(restoreFailure) {
  if (folder && *folder) {
    fFolder = Bounded(folder, "");
    for (char& c : fFolder)
      if (c == '\\') c = '/';
    if (fFolder.back() != '/') fFolder += '/';
    return;
  }
  // The private folder is made now; when that fails the first spill file tries again and raises.
  MakeFolder();
}

bool LWQ_IPO_TFilenameTemplate::MakeFolder() {
  char temp[PFS_NAME_MAX];
  if (!PFS_tempdir(static_cast<int>(sizeof temp), temp)) std::snprintf(temp, sizeof temp, "/tmp/");
  std::string pattern = std::string(temp);
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "imgTiles_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes a new folder of mode 0700 under a name no one else holds; an existing name is
  // never taken, so no tile is ever written into a folder another user made.
  if (!mkdtemp(buffer.data())) return false;
  fFolder = buffer.data();
  fFolder += '/';
  fFolderCreated = true;
  return true;
}

void LWQ_IPO_TFilenameTemplate::EnsureFolder() {
  // Without a folder the pool keeps its tiles in memory, and the spill that needs one fails with
  // the kernel's I/O error.
  if (fFolder.empty() && !MakeFolder()) LWQ_Raise("filenametemp", __LINE__, 4398);
}

LWQ_IPO_TFilenameTemplate::~LWQ_IPO_TFilenameTemplate() {
  // The folder goes only when it holds nothing. It is not listed first: the layer's listings
  // share one entry list, and a template may be destroyed while a caller reads a listing.
  if (fFolderCreated) PFS_remove_folder(fFolder.c_str());
}

std::string LWQ_IPO_TFilenameTemplate::SubfolderForInstance(std::uint32_t n) const {
  char sub[32];
  std::snprintf(sub, sizeof sub, "_%02u/", n / 100);
  return fFolder + fPrefix + sub;
}

void LWQ_IPO_TFilenameTemplate::FileNameForInstance(std::string& name, std::uint32_t n) {
  EnsureFolder();
  const std::string sub = SubfolderForInstance(n);
  struct stat st;
  if (::stat(sub.c_str(), &st) != 0) ::mkdir(sub.c_str(), 0700);
  char file[32];
  std::snprintf(file, sizeof file, "%02u", n % 100);
  name = sub + file + fExtension;
}

std::uint32_t LWQ_IPO_TFilenameTemplate::InstanceParameterForNewFile() {
  static const char* const kText = "int LWQ_IPO_TFilenameTemplate::InstanceParameterForNewFile ()";
  // Every number in use is skipped; after a million taken names the folder is taken as unusable.
  for (int attempt = 0; attempt < 1000000; ++attempt) {
    const std::uint32_t n = fNext;
    fNext = n >= 4294967294u ? 1 : n + 1;
    std::string name;
    FileNameForInstance(name, n);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Raise(kText, 104);
    }
    const std::uint32_t zero = 0;
    const bool written = ::write(fd, &zero, sizeof zero) == static_cast<ssize_t>(sizeof zero);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      ::unlink(name.c_str());
      Raise(kText, written ? 108 : 106);
    }
    return n;
  }
  Raise(kText, 104);
}

void LWQ_IPO_TFilenameTemplate::ReleaseInstanceParameter(std::uint32_t n) {
  // Removed only when empty, as in the destructor.
  PFS_remove_folder(SubfolderForInstance(n).c_str());
}

bool LWQ_IPO_TFilenameTemplate::RetryAfterSaveFailure() { return fSaveFailure && fSaveFailure(fFolder.c_str()) != 0; }

bool LWQ_IPO_TFilenameTemplate::RetryAfterRestoreFailure(const char* name) {
  return fRestoreFailure && fRestoreFailure(name) != 0;
}
