// Replays inputs through a fuzz target without libFuzzer: the ordinary build (GCC or clang)
// links each target with this file, and the tests run it over the committed seeds
// (fuzz/corpus/<target>/) and crash reproducers (fuzz/crashes/<target>/).
//
//   fuzz_<target> <file or folder>...
//
// No argument, or one beginning with "-" (libFuzzer's options), is a wrong use (usage on standard
// error, exit 2).
// A folder stands for the regular files directly inside it, in name order. An argument ending in
// "/" names a folder and is skipped when it does not exist (not every target has crash
// reproducers); any other argument must exist. Each input is passed to LLVMFuzzerTestOneInput once, after
// LLVMFuzzerInitialize when the target defines it. A fault stops the program (abort, sanitizer
// report); otherwise it prints how many inputs it ran and exits 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// libFuzzer's default largest input is far below this; committed inputs are tiny.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t(64) << 20;

void Usage(std::FILE* to, const char* self) {
  std::fprintf(to,
               "usage: %s FILE | FOLDER...\n"
               "Runs the fuzz target once over each file given and each file of each folder given.\n",
               self);
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = argc > 0 ? argv[0] : "replay";
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout, self);
      return 0;
    }
  // Options are libFuzzer's (this program takes none), and nothing to replay is a wrong use too.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (a replay takes files and folders only)\n", self, argv[i]);
      Usage(stderr, self);
      return 2;
    }
  if (argc < 2) {
    Usage(stderr, self);
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (qxos::IsDirectory(arg)) {
      while (arg.size() > 1 && arg.back() == '/') arg.pop_back();
      std::vector<qxos::DirEntry> entries;
      if (!qxos::ListDirectory(arg, entries)) {
        std::fprintf(stderr, "%s: cannot list: %s\n", arg.c_str(), qxos::ErrorText(qxos::LastError()).c_str());
        return 1;
      }
      for (const qxos::DirEntry& e : entries)
        if (e.isRegular) inputs.push_back(arg + "/" + e.name);
    } else if (qxos::PathExists(arg)) {
      inputs.push_back(arg);
    } else if (!arg.empty() && arg.back() != '/') {
      std::fprintf(stderr, "%s: no such file\n", arg.c_str());
      return 1;
    }
  }
  for (const std::string& path : inputs) {
    std::string bytes;
    if (!qxos::ReadWholeFile(path, bytes, kMaxInputBytes)) {
      std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), qxos::ErrorText(qxos::LastError()).c_str());
      return 1;
    }
    std::fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: %zu inputs replayed\n", self, inputs.size());
  return 0;
}
