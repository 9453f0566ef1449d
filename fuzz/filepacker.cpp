// FilePacker archives: opening, reading every entry, and extracting every entry into a folder.
// Checks that extraction writes nothing outside its folder, that only safe names are
// extracted, and that the entries read can be packed again and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "reuse/filepacker.h"
#include "reuse/reuse_error.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxEntries = 10000;  // every read consumes bytes, so inputs end long before this

using Entries = std::vector<std::pair<std::string, std::string>>;

// Reads the entries with FilePacker_Extract until the end marker or the first error.
Entries ReadAll(const std::string& path, bool* ended) {
  Entries out;
  *ended = false;
  FilePacker* a = FilePacker_New();
  if (FilePacker_Open(a, path.c_str(), FILEPACKER_READ, nullptr) == FILEPACKER_OK) {
    char description[FILEPACKER_TEXT_SIZE];
    FilePacker_GetDescription(a, description);
    char name[FILEPACKER_TEXT_SIZE];
    for (int i = 0; i < kMaxEntries; ++i) {
      char* data = nullptr;
      size_t length = 0;
      int r = FilePacker_Extract(a, &data, &length, name);
      if (r == FILEPACKER_ERR_END) {
        *ended = true;
        break;
      }
      if (r == FILEPACKER_ERR_BAD_NAME) continue;  // skipped; the next entry may still be read
      if (r != FILEPACKER_OK) break;
      if (!FilePacker_IsSafeEntryName(name) || !data || data[length] != '\0') std::abort();
      out.emplace_back(name, std::string(data, length));
    }
  }
  FilePacker_Delete(a);
  return out;
}

// Everything below dir, as paths relative to it.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(fs::relative(it->path(), dir).string());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path scratch = qxfuzz::ScratchDir();
  const fs::path out = scratch / "out";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::remove_all(scratch / "repacked.fp", ec);
  fs::create_directories(out / "folder");
  std::string path = qxfuzz::WriteInput("input.fp", data, size);

  // Extraction into out/folder: nothing may appear outside it.
  FilePacker* a = FilePacker_New();
  if (FilePacker_Open(a, path.c_str(), FILEPACKER_READ, nullptr) == FILEPACKER_OK) {
    char name[FILEPACKER_TEXT_SIZE];
    for (int i = 0; i < kMaxEntries; ++i) {
      int r = FilePacker_ExtractToFolder(a, (out / "folder").c_str(), name);
      if (r == FILEPACKER_ERR_END) break;
      if (r == FILEPACKER_OK && !FilePacker_IsSafeEntryName(name)) std::abort();
      if (r != FILEPACKER_OK && r != FILEPACKER_ERR_BAD_NAME && r != FILEPACKER_ERR_WRITE) break;
    }
    char text[FILEPACKER_TEXT_SIZE];
    FilePacker_GetError(a, text);
  }
  FilePacker_Delete(a);
  std::vector<std::string> outside = Listing(out);
  if (outside.empty() || outside.front() != "folder") std::abort();
  for (const std::string& p : outside)
    if (p != "folder" && p.rfind("folder/", 0) != 0) std::abort();
  std::vector<std::string> top = Listing(scratch);
  for (const std::string& p : top)
    if (p != "input.fp" && p != "out" && p.rfind("out/", 0) != 0) std::abort();

  // Raw reads between entries stay inside their buffers.
  a = FilePacker_New();
  if (FilePacker_Open(a, path.c_str(), FILEPACKER_READ, nullptr) == FILEPACKER_OK) {
    char small[5];
    FilePacker_ReadString(a, small, sizeof small);
    FilePacker_ReadUntil(a, small, sizeof small, "@END");
    std::uint8_t raw[3];
    FilePacker_ReadData(a, raw, sizeof raw);
  }
  FilePacker_Delete(a);

  // Entries read pack again and read back the same.
  bool ended = false;
  Entries entries = ReadAll(path, &ended);
  std::string repacked = (scratch / "repacked.fp").string();
  FilePacker* w = FilePacker_New();
  if (FilePacker_Open(w, repacked.c_str(), FILEPACKER_CREATE, "fuzz") != FILEPACKER_OK) std::abort();
  Entries expected;
  for (const auto& [name, bytes] : entries) {
    bool seen = false;
    for (const auto& e : expected) seen = seen || e.first == name;
    if (FilePacker_AddBuffer(w, bytes.data(), bytes.size(), name.c_str()) != FILEPACKER_OK) std::abort();
    if (!seen) expected.emplace_back(name, bytes);
  }
  if (FilePacker_Close(w) != FILEPACKER_OK) std::abort();
  FilePacker_Delete(w);
  bool ended2 = false;
  Entries back = ReadAll(repacked, &ended2);
  if (!ended2 || back != expected) std::abort();
  return 0;
}
