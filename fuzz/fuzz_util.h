// Helpers shared by the fuzz programs: a private scratch folder per process and writing the
// fuzz input to a file there (most parsers of this tree read files by name).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qxfuzz {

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
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return made;
  }());
  return dir;
}

// Writes the bytes to ScratchDir()/name and returns the path.
inline std::string WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
  std::string path = ScratchDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

// The bytes as a NUL-terminated text (embedded NULs end it early, as for any C reader).
inline std::string AsText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace qxfuzz
