// Helpers shared by the CT/LP and native-record library's tests: the file library's controller
// (its message count, silenced reports), files as bytes, the little-endian fields of a record,
// and the shell commands that run the peer tools.
//
// In an unnamed namespace, like the kernel tests' other shared helpers: each test file keeps
// its own copy, as it had before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libgro/grodispatch.h"
#include "vuro/control_baseclass.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The number of messages the file library's controller has counted, over its five levels.
inline int32_t Reported() {
  VURO_Object* c = gro_controller();
  int32_t n = 0;
  for (int level = 1; level <= 5; ++level) n += VURO_CtlGetCount(c, level);
  return n;
}

// Stops the file library's controller from printing its reports (they are still counted).
inline void Silence() {
  const int32_t one = 1;
  VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
}

// The bytes of the file at path (none when it cannot be read).
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Writes bytes as the whole file at path.
inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian fields.
inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLong(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Runs command with its output dropped; the shell's status.
inline int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The standard output (and error output) of a command.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

}  // namespace
