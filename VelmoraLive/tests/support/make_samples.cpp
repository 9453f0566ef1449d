// Writes the sample libraries of testdata/cloud: make_samples <folder>.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "sample_library.h"

// Checks the arguments, then builds each library of a fixed table in memory and writes it into the
// given folder. The first failure ends the run, and files written before it stay in place. The
// exit code is 0 for success or help, 1 when a library cannot be built or written and 2 for wrong
// use.
int main(int argc, char** argv) {
  const char* self = argc > 0 ? argv[0] : "velmoralive_make_samples";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: %s <folder>\nWrites the sample libraries alpha.cxf, beta.cxf and gamma.cxf of the loopback\n"
        "colour-standards service (testdata/cloud) into the folder.\n",
        self);
    return 0;
  }
  // One folder, and not an option: "--bogus" is a wrong use, not a folder of that name.
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    if (argc == 2 && argv[1][0] == '-') std::fprintf(stderr, "%s: unknown option %s\n", self, argv[1]);
    std::fprintf(stderr, "usage: %s <folder>\n", self);
    return 2;
  }
  struct Sample {
    const char* file;
    const char* name;
    int inks, revision;
    unsigned seed;
  };
  const Sample samples[] = {{"alpha.cxf", "Alpha Coated", 3, 5, 1},
                            {"beta.cxf", "Beta Uncoated", 2, 2, 2},
                            {"gamma.cxf", "Gamma Film", 2, 1, 3}};
  for (const Sample& s : samples) {
    const std::string text = qxtest::MakeSampleLibrary(s.name, s.inks, s.revision, s.seed);
    const std::string path = std::string(argv[1]) + "/" + s.file;
    // Empty text means the library could not be built. It is tested first, so no empty file is
    // written in its place.
    if (text.empty() || !qxos::WriteFileAtomically(path, text.data(), text.size())) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
