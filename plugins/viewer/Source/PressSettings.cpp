/*
 * Keeps named press settings records as files of one folder, with the shared press-file functions
 * doing the reading and writing. The store turns a name into a path, and loading, saving, removing
 * and the existence test all go through that one step, so a name it refuses is refused everywhere.
 * Save leads back into the record's Write, which asks the store for the path. The store holds
 * nothing but its folder: entries are listed from disk at each call, and SetFolder must have
 * succeeded before any of them can be found.
 */
#include "PressSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_file_utf8.h"
#include "zrw_ailanguage.h"

namespace {

// Throws and so never returns, which lets callers go on after it without an else. Whatever they
// hold open must be released first, as Write does with its probe file.
[[noreturn]] void Fail(const char* what) { throw PressSettingsError(what); }

// The catalogue's translation of a text, or the text itself when there is none.
const char* Localised(const char* text) {
  const char* t = QX_CatalogLookup(text);
  return t ? t : text;
}

}  // namespace

void PressSettings::Init(PressSettings* record, const char* name) {
  if (!record || !PRESSFILE_init(record, name ? name : "")) Fail("press settings name too long");
}

void PressSettings::SetDotGain(double minimum, double d25, double d50, double d75, double maximum) {
  dot_gain[0] = minimum;
  dot_gain[1] = d25;
  dot_gain[2] = d50;
  dot_gain[3] = d75;
  dot_gain[4] = maximum;
}

void PressSettings::GetDotGain(double* minimum, double* d25, double* d50, double* d75, double* maximum) const {
  // A caller that wants only some of the points passes null for the others.
  double* out[5] = {minimum, d25, d50, d75, maximum};
  for (int i = 0; i < 5; ++i)
    if (out[i]) *out[i] = dot_gain[i];
}

std::unique_ptr<PressSettings> PressSettings::Read(std::FILE* file, const char* name) {
  PRESS_SETTINGS* read = PRESSFILE_read(file, name);
  if (!read) return nullptr;
  auto record = std::make_unique<PressSettings>();
  // PressSettings adds no data to its base, so assigning the base part copies the whole record. A
  // field added to PressSettings itself would keep its initial value here.
  static_cast<PRESS_SETTINGS&>(*record) = *read;
  PRESSFILE_free(&read);
  return record;
}

void PressSettings::Write(const PressSettingsStore& store, const char* name, bool overwrite) const {
  if (!name || std::strlen(name) >= static_cast<size_t>(kPRESS_NameField)) Fail("press settings name too long");
  const std::string path = store.FilePath(name);
  if (path.empty()) Fail("press settings name refused");
  if (!overwrite) {
    // Opening for reading serves as the existence test; the file's content is not looked at.
    if (std::FILE* f = QX_OpenFileUtf8(path.c_str(), "r")) {
      std::fclose(f);
      Fail("press settings name exists");
    }
  }
  if (!PRESSFILE_write(path.c_str(), *this, 1)) Fail("press settings not written");
}

bool PressSettingsStore::SetFolder(const char* path) {
  if (!path || !*path || std::strlen(path) >= static_cast<size_t>(kPRESS_PathMax)) return false;
  // The folder is a directory spec (ending in a separator); whether it exists is not checked.
  std::string folder(path);
  if (folder.back() != '/') folder += '/';
  // The length is tested again because the separator may have added a byte. With a limit of 512, a
  // path of 511 bytes without a final separator passes the first test, grows to 512 and is refused
  // here, before folder_ is touched.
  if (folder.size() >= static_cast<size_t>(kPRESS_PathMax)) return false;
  folder_ = folder;
  return true;
}

std::string PressSettingsStore::FilePath(const char* name) const {
  char path[kPRESS_PathMax];
  return PRESSFILE_path(path, folder_.c_str(), name) ? std::string(path) : std::string();
}

namespace {

// Walks the entries of a folder in the path layer's listing order (names sorted ignoring case,
// extension included) and calls visit with each entry name until it answers false. The listing
// is opened, read and released within the call: the layer keeps one shared entry list.
template <class Visit>
void ForEachEntry(const std::string& folder, Visit visit) {
  PFS_DirListing* listing = PFS_open_dir(folder.c_str(), nullptr, 0);
  if (!listing) return;
  char file[kPFS_DirNameMax];
  char name[FDB_SPEC_MAX];
  while (PFS_read_dir(listing, file)) {
    if (!PRESSFILE_is_press_file(file)) continue;
    // A file whose name part cannot be extracted is left out for every visitor alike, so the
    // indexes NameAt accepts match what Count returns for the same folder content.
    if (PFS_fparse(name, file, nullptr, "/nam") <= 0) continue;
    if (!visit(name)) break;
  }
  std::free(listing);
}

}  // namespace

// The folder is read afresh at each call, here and in NameAt. A count or an index therefore holds
// only while the folder does not change.
int PressSettingsStore::Count() const {
  if (folder_.empty()) return 0;
  int count = 0;
  ForEachEntry(folder_, [&](const char*) {
    ++count;
    return true;
  });
  return count;
}

void PressSettingsStore::NameAt(int index, char* out, size_t size) const {
  bool found = false;
  if (!folder_.empty() && index >= 0 && out && size > 0) {
    int at = 0;
    ForEachEntry(folder_, [&](const char* name) {
      // Comparing before the increment makes the index zero-based. For index 2 the first two
      // entries are passed over, the third is copied out and the walk ends there.
      if (at++ != index) return true;
      std::snprintf(out, size, "%s", name);
      found = true;
      return false;
    });
  }
  // A negative index, a null or empty buffer and a store without a folder end here too, not just
  // an index past the last entry.
  if (!found) Fail("no such press settings");
}

std::unique_ptr<PressSettings> PressSettingsStore::Load(const char* name) const {
  const std::string path = FilePath(name);
  if (path.empty()) return nullptr;
  std::FILE* file = QX_OpenFileUtf8(path.c_str(), "r");
  if (!file) return nullptr;
  auto record = PressSettings::Read(file, name);
  std::fclose(file);
  return record;
}

void PressSettingsStore::Save(PressSettings& record, const char* name, bool overwrite) const {
  // Without this copy the last line could print record.name into itself, which is undefined for
  // overlapping buffers.
  const std::string newName = name ? name : "";  // name may be the record's own field
  record.Write(*this, newName.c_str(), overwrite);
  std::snprintf(record.name, sizeof record.name, "%s", newName.c_str());
}

void PressSettingsStore::Remove(const char* name) const {
  // The null test has to come first, since strcmp must not be given a null pointer.
  if (!name || std::strcmp(name, DefaultName()) == 0) Fail("the default press settings cannot be removed");
  const std::string path = FilePath(name);
  if (!path.empty()) PFS_delete(path.c_str());
}

bool PressSettingsStore::Exists(const char* name) const {
  const std::string path = FilePath(name);
  if (path.empty()) return false;
  std::FILE* f = QX_OpenFileUtf8(path.c_str(), "r");
  if (f) std::fclose(f);
  return f != nullptr;
}

std::string PressSettingsStore::NewName() const {
  const std::string base = Localised("Untitled");
  std::string candidate = base;
  for (int n = 1; n <= 9; ++n) {
    if (!Exists(candidate.c_str())) break;
    // Each pass tests the candidate made by the pass before it: n = 1 tests the bare text and n =
    // 9 tests the one ending in 8. The digit is a single character, so the loop cannot simply be
    // extended beyond 9.
    candidate = base + " " + static_cast<char>('0' + n);
  }
  return candidate;
}

const char* PressSettingsStore::DefaultName() { return Localised("Default"); }
