// Holds a benchmark program's scratch folder as every benchmark does: prints the folder's path,
// writes a file into it, then ends (no argument) or waits until a signal ends it ("wait").
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_scratch.h"

int main(int argc, char** argv) {
  const std::string& folder = QX_BenchScratch();
  std::ofstream(folder + "/plates.bin") << "a benchmark's output";
  std::printf("%s\n", folder.c_str());
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "wait") == 0)
    for (;;) ::pause();
  return 0;
}
