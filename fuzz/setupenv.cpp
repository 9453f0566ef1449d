// The product environment data file: NAME=VALUE lines, comments and blank lines, within the
// limits of the reader. A file is taken whole or not at all; what it sets is taken out again
// after each input, so inputs do not see each other's variables.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_util.h"
#include "reuse/reuse_setupenv.h"

extern char** environ;

namespace {

std::set<std::string> Names() {
  std::set<std::string> names;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    names.insert(entry.substr(0, entry.find('=')));
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qxfuzz::WriteInput("environment.cfg", data, size);
  const std::set<std::string> before = Names();
  int bad = 0;
  const int set = qxsetupenv_file(path.c_str(), &bad);
  const std::set<std::string> after = Names();
  qxfuzz::Check(set >= -1, "result is a count or -1");
  qxfuzz::Check(set == -1 || bad == 0, "a bad line only with a refusal");
  qxfuzz::Check(bad >= 0 && bad <= 1001, "bad line within the line limit");
  qxfuzz::Check(set != -1 || after == before, "a refused file sets nothing");
  qxfuzz::Check(set == -1 || after.size() == before.size() + static_cast<std::size_t>(set),
                "the count is what was set");
  for (const std::string& n : after)
    if (!before.count(n)) ::unsetenv(n.c_str());
  return 0;
}
