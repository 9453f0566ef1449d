// The kernel set-up shared by the preview benchmarks of "QD Quor Suite": a private work folder
// below the benchmarks' temporary folder with the colour database copied from the test data and
// the PDF library's empty resource folders, the environment naming them, a folder for the
// peers' plates (in memory when /dev/shm is there) and the kernel started through the suite
// without antialiasing. At the program's end the kernel is shut down and both folders removed.
#pragma once

#include <string>

#include "QuorSuite.h"

struct BenchKernel {
  std::string folder;  // the work folder (colour database, resources, the pages made)
  std::string plates;  // the peers' plates
  QuorSuite q{};
  bool ready = false;
  std::string why = "the work folder could not be made";

  BenchKernel() = default;
  BenchKernel(const BenchKernel&) = delete;
  BenchKernel& operator=(const BenchKernel&) = delete;
  ~BenchKernel();
};

// Makes the folders (named after name) and starts the kernel; ready tells whether it did, why
// what failed.
void StartBenchKernel(BenchKernel& kernel, const char* name);

// Ghostscript's output sink that swallows everything.
int BenchQuiet(void* handle, const char* text, int length);
