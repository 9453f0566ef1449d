// Conversion of old CMY and MSK separation files (see ctogrs.h).
#include "ctogrs.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/os/os.h"
#include "reuse/fdb.h"
#include "reuse/qx_messages.h"

namespace {

// Produces the CT file in two program runs joined by a temporary file, which is removed whether
// the runs succeed or fail. Failures come up as an empty path or a nonzero exit status, and the
// conversion turns either into 0.
std::string Resolve(const char* spec) {
  char out[4096];
  const int n = fdb_file_spec(out, spec, nullptr);
  return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
}

// The program's exit status, or -1 when it could not be started.
int Run(const std::vector<std::string>& argv) {
  qxos::ProcessOptions options;
  options.argv = argv;
  qxos::Process p;
  if (!p.Start(options)) return -1;
  int code = -1;
  if (!p.Wait(-1, code)) return -1;
  return code;
}

std::string WithType(const std::string& path, const char* type) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/scan" becomes "/a.b/scan.ct" by adding
  // the type, and "/a.b/scan.cmy" gives the same name by replacing it.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + type;
  return path.substr(0, dot) + type;
}

bool HasType(const std::string& path, const char* type) {
  const size_t n = std::strlen(type);
  // Case is ignored, so ".CMY" matches as well.
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, type) == 0;
}

}  // namespace

int GRS_convert_cmy_file(const std::string& path, std::string* out) {
  const bool cmy = HasType(path, ".cmy");
  if (!cmy && !HasType(path, ".msk")) return 0;
  const std::string target = WithType(path, ".ct");
  // Being readable is enough; the ages of the two files are not compared.
  if (::access(target.c_str(), R_OK) == 0) {
    QX_MessageInfo("INFO-REPLACING CMY FILE %s %s", path.c_str(), target.c_str());
    if (out) *out = target;
    return 1;
  }
  QX_MessageInfo("INFO-CONVERTING CMY FILE %s %s", path.c_str(), target.c_str());
  const std::string first = Resolve(cmy ? "QX_BIN:cmy6to7" : "QX_BIN:msk6to7");
  const std::string second = Resolve("QX_BIN:cvw_to_ct");
  const std::string temporary = Resolve("STRTMP:cmy2ct.cvw");
  if (first.empty() || second.empty() || temporary.empty()) return 0;
  // Both programs are checked before either is started.
  if (::access(first.c_str(), X_OK) != 0 || ::access(second.c_str(), X_OK) != 0) return 0;
  if (Run({first, path, temporary}) != 0) {
    ::unlink(temporary.c_str());
    return 0;
  }
  const int code = Run({second, "-S", "-i", temporary, cmy ? "-p" : "-m", target});
  ::unlink(temporary.c_str());
  // The status is tested only after the temporary file has been removed.
  if (code != 0) return 0;
  if (out) *out = target;
  return 1;
}
