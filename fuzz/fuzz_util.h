// Helpers shared by the fuzz programs: a private scratch folder per process, writing the fuzz
// input to a file there (most parsers of this tree read files by name), and the files of seeds.
// Files and folders go through the operating-system layer (platform/os).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/os.h"

namespace qxfuzz {

// Stops the fuzz program on a broken property, so the fuzzer keeps the input as a crash.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    __builtin_trap();
  }
}

// A folder made once per process below TMPDIR (or /tmp) and removed at exit.
inline const std::string& ScratchDir() {
  // Never freed: the removal at exit still needs the name after static objects are destroyed.
  static const std::string& dir = *new std::string([] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qxfuzz.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string made = pattern;
    std::atexit([] { qxos::RemoveTree(ScratchDir()); });
    return made;
  }());
  return dir;
}

// Writes a whole file (no sync to disk: scratch files); stops the program when it cannot.
inline void WriteFile(const std::string& path, const void* data, std::size_t size) {
  if (!qxos::WriteFileAtomically(path, data, size, false)) {
    std::perror(path.c_str());
    std::abort();
  }
}

// Writes the bytes to ScratchDir()/name and returns the path.
inline std::string WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
  std::string path = ScratchDir() + "/" + name;
  WriteFile(path, data, size);
  return path;
}

// Writes the seed <dir>/<name>: the mode byte of a program that reads its first byte as the kind
// of input, then the body.
inline void WriteSeed(const std::string& dir, const char* name, int mode, const std::string& body) {
  const std::string bytes = std::string(1, static_cast<char>(mode)) + body;
  WriteFile(dir + "/" + name, bytes.data(), bytes.size());
}

// With QXFUZZ_MAKE_SEEDS=<folder>, makes the program's seeds there and ends the program.
inline void MakeSeedsWhenAsked(void (*make)(const std::string& folder)) {
  if (const char* dir = std::getenv("QXFUZZ_MAKE_SEEDS")) {
    make(dir);
    std::exit(0);
  }
}

// Keeps a file a program wrote for an input where the variable QXFUZZ_WRITTEN names (plus suffix),
// when it is set.
inline void KeepWritten(const std::string& bytes, const char* suffix = "") {
  if (const char* keep = std::getenv("QXFUZZ_WRITTEN"))
    qxos::WriteFileAtomically(std::string(keep) + suffix, bytes.data(), bytes.size(), false);
}

// The bytes as a NUL-terminated text (embedded NULs end it early, as for any C reader).
inline std::string AsText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace qxfuzz
