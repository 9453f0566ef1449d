#include "colour_database.h"

#include "platform/os/os.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace qxhost {
namespace colourdb {
namespace {

// The system's words for errno, as strerror gives them ("No space left on device").
std::string SystemWords(int error) { return std::strerror(error); }

bool IsFolder(const fs::path& p) {
  std::error_code e;
  return fs::is_directory(p, e);
}

bool Exists(const fs::path& p) {
  std::error_code e;
  return fs::exists(fs::symlink_status(p, e));
}

}  // namespace

std::string CommonDocuments() { return qxos::CommonDocumentsFolder(); }

std::string Folder(const std::string& common) { return common + "/VelmoraLIVE/qx_data_cms_tarvel_v010"; }

Inspection Inspect(const std::string& common, bool forWriting) {
  Inspection r;
  const fs::path root = Folder(common);
  const std::string elsewhere = "or point QX_COMMON_DOCUMENTS at a folder that holds a whole one";
  auto broken = [&](std::string why) {
    r.state = State::kBroken;
    r.problem = "the colour database in " + root.string() + " cannot be used: " + std::move(why);
    r.remedy = "move that folder away (hostsim preview and hostsim cloud-sync then make a new one there), " + elsewhere;
    return r;
  };
  if (!Exists(root)) {
    r.state = State::kMissing;
    r.problem = "there is no colour database in " + root.string() + " (no such folder)";
    r.remedy = "hostsim preview and hostsim cloud-sync make one there (so does scripts/demo), " + elsewhere;
    return r;
  }
  if (!IsFolder(root)) return broken("it is a file, not a folder");
  if (::access(root.c_str(), R_OK | X_OK) != 0) return broken("the folder cannot be read: " + SystemWords(errno));
  // The layout the colour management opens: a read tree and a writable tree, and the process
  // list in one of them.
  for (const char* tree : {"r", "w"})
    if (!IsFolder(root / tree))
      return broken(std::string("it has no subfolder \"") + tree + "\" (a database holds the trees r and w)");
  const fs::path lists[] = {root / "w" / "cmn" / "qxcms_proc.res", root / "r" / "cmn" / "qxcms_proc.res"};
  if (!Exists(lists[0]) && !Exists(lists[1])) return broken("it has no process list (cmn/qxcms_proc.res in r or w)");
  for (const fs::path& list : lists)
    if (Exists(list) && ::access(list.c_str(), R_OK) != 0)
      return broken("its process list " + list.string() + " cannot be read: " + SystemWords(errno));
  if (forWriting) {
    // The ink books go to the writable tree: a read-only one stores nothing.
    const fs::path w = root / "w";
    if (::access(w.c_str(), W_OK | X_OK) != 0) {
      broken("its writable tree " + w.string() + " takes no files: " + SystemWords(errno));
      r.remedy =
          "make it writable, or name a common-documents folder on a writable disk (--common-documents or"
          " QX_COMMON_DOCUMENTS)";
      return r;
    }
  }
  return r;
}

bool Prepare(const std::string& common, const std::string& command, bool forWriting, std::string& err) {
  const Inspection look = Inspect(common, forWriting);
  if (look.state == State::kUsable) return true;
  if (look.state == State::kBroken) {
    err = look.problem + "; " + look.remedy;
    return false;
  }
  // Made beside its place and renamed, so that two runs at once never see half a database.
  const fs::path cms = Folder(common);
  std::error_code e;
  fs::create_directories(cms.parent_path(), e);
  if (e) {
    err = "cannot make the colour database in " + cms.string() + ": " + e.message();
    return false;
  }
  std::string temp = (cms.parent_path() / ".qx_data_cms.XXXXXX").string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    err = "cannot make the colour database in " + cms.string() + ": " + SystemWords(errno);
    return false;
  }
  temp = name.data();
  // A database is shared by the users of the machine: the folder gets the usual mode of a new
  // folder (mkdtemp makes it the owner's only).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.c_str(), 0777 & ~mask);
  // The tree's colour data with links followed (the press profile is a link to the system's),
  // and an empty ink-book folder.
  fs::copy(QX_HOSTSIM_COLOUR_DATA, temp, fs::copy_options::recursive, e);
  if (!e) fs::create_directories(fs::path(temp) / "w" / "idb", e);
  if (!e) {
    fs::rename(temp, cms, e);
    // Another run made it first: its database is as good.
    if (e && IsFolder(cms)) e.clear();
  }
  if (e) {
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    err = "cannot make the colour database in " + cms.string() + ": " + e.message();
    return false;
  }
  std::fprintf(stderr, "hostsim %s: a new colour database in %s\n", command.c_str(), cms.c_str());
  return true;
}

std::string HelpLines(const std::string& indent, bool makesOne) {
  return indent + "The colour database is COMMON/VelmoraLIVE/qx_data_cms_tarvel_v010, COMMON being the\n" + indent +
         "common-documents folder: $QX_COMMON_DOCUMENTS, else $XDG_DATA_HOME/quor, else\n" + indent +
         "~/.local/share/quor (now " + Folder(CommonDocuments()) + ").\n" + indent +
         (makesOne ? "Where there is none, one is made from the source tree's colour data (as scripts/demo does).\n"
                   : "hostsim preview and hostsim cloud-sync make one where there is none.\n");
}

}  // namespace colourdb
}  // namespace qxhost
