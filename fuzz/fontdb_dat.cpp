// Font database files (fontdb.dat): a directory opened on any bytes keeps what it read before
// the damage; what it holds writes back, and the written file reads back to the same entries
// and pool records. A damaged file is moved aside, never written over.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/fontdb.h"
#include "fuzz_util.h"
#include "reuse/pfs_path.h"

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    fontdb_init();  // kept for the whole run
    started = true;
  }
  const std::string folder = qxfuzz::ScratchDir() + "/dir/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(folder + "fontdb.dat", std::ios::binary).write(input.data(), std::streamsize(input.size()));
  char canonical[PFS_NAME_MAX];
  if (FileNameToOut(canonical, folder.c_str(), nullptr) != 0) return 0;
  size_t entries = 0, pools = 0;
  {
    FontDirDatabase dir(canonical);
    qxfuzz::Check(dir.entries.size() <= size / 60 + 1, "entries come from the bytes");
    entries = dir.entries.size();
    pools = dir.poolFonts.size();
    const bool damaged = dir.damaged;
    dir.changed = 1;
    qxfuzz::Check(dir.Flush() == 0, "a directory with its folder flushes");
    if (damaged) qxfuzz::Check(ReadAll(folder + "fontdb.dat.bad") == input, "a damaged file is kept aside whole");
  }
  FontDirDatabase again(canonical);
  qxfuzz::Check(!again.damaged, "a written database reads back");
  qxfuzz::Check(again.poolFonts.size() == pools, "pool records read back");
  // Entries that could not be stored (class 6) are left out of the file.
  size_t storable = 0;
  for (FontEntry* e : again.entries) storable += e->GetFileClass() < 6;
  qxfuzz::Check(again.entries.size() <= entries && storable == again.entries.size(), "entries read back");
  return 0;
}
