// Press settings records and their files: see press.h.
#include "tools/press.h"

#include <cstring>
#include <string>
#include <vector>

#include "reuse/pfs_path.h"
#include "reuse/qx_messages.h"

namespace {

// Maps press names to files in one folder and creates, loads, saves, deletes and lists the
// settings kept there. PRESS_path joins the folder and a name, and loading, writing, deleting and
// the existence test go through it, so PRESS_set_folder has to succeed first. Folder, path and new
// name live in process-wide buffers, so a returned pointer shows later calls' text. Creating,
// saving, deleting and indexing report errors by throwing from Fail.
char g_folder[kPRESS_PathMax] = "";
char g_path[kPRESS_PathMax] = "";
char g_new_name[kPRESS_PathMax] = "";

[[noreturn]] void Fail() { throw 1; }

// A catalogue text that is missing, empty or too long for a record's name field gives way to the
// key, so the result can serve as a press name.
const char* Localised(const char* key) {
  const char* text = QX_MessageCatalogueEntry(key);
  return text && *text && std::strlen(text) < static_cast<size_t>(kPRESS_NameField) ? text : key;
}

}  // namespace

void PRESS_init(PRESS_SETTINGS* record, const char* name) {
  if (!PRESSFILE_init(record, name)) Fail();
}

int PRESS_set_folder(const char* folder) {
  if (!folder || !*folder || std::strlen(folder) >= static_cast<size_t>(kPRESS_PathMax)) return 0;
  std::vector<char> spec(PFS_NAME_MAX);
  std::string taken(folder);
  // A folder given without a final separator gets one, so "presses" is passed on as "presses/".
  // g_folder is written only after the last length check, which is why a refused folder leaves the
  // previous one in place.
  if (taken.back() != '/' && taken.back() != '\\') taken += '/';
  if (PFS_make_dirspec(spec.data(), taken.c_str()) != 0) return 0;
  if (std::strlen(spec.data()) >= static_cast<size_t>(kPRESS_PathMax)) return 0;
  std::strcpy(g_folder, spec.data());
  PRESS_exists(PRESS_default_name());
  return 1;
}

const char* PRESS_folder() { return g_folder; }

const char* PRESS_path(const char* name) { return PRESSFILE_path(g_path, g_folder, name) ? g_path : nullptr; }

PRESS_SETTINGS* PRESS_load(const char* name) {
  const char* path = PRESS_path(name);
  return path ? PRESSFILE_load(path, name) : nullptr;
}

PRESS_SETTINGS* PRESS_load_default() { return PRESS_load(PRESS_default_name()); }

PRESS_SETTINGS* PRESS_parse(const char* name, std::FILE* file) { return PRESSFILE_read(file, name); }

void PRESS_free(PRESS_SETTINGS** record) { PRESSFILE_free(record); }

void PRESS_write(const PRESS_SETTINGS* record, const char* name, int overwrite) {
  if (!record || !name || std::strlen(name) >= static_cast<size_t>(kPRESS_NameField)) Fail();
  const char* path = PRESS_path(name);
  if (!path) Fail();
  if (!PRESSFILE_write(path, *record, overwrite)) Fail();
}

// The write throws on failure, so the strcpy is reached only for a non-null record and a name that
// passed the length check.
void PRESS_save_as(PRESS_SETTINGS* record, const char* name, int overwrite) {
  PRESS_write(record, name, overwrite);
  std::strcpy(record->name, name);
}

int PRESS_delete(const char* name) {
  if (!name || PRESS_is_default(name)) Fail();
  const char* path = PRESS_path(name);
  return path ? PFS_delete(path) : 0;
}

// Rebuilds g_path, so a pointer obtained earlier from PRESS_path now shows this name's path.
int PRESS_exists(const char* name) {
  const char* path = PRESS_path(name);
  if (!path) return 0;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

int PRESS_count() { return g_folder[0] ? static_cast<int>(PRESSFILE_list(g_folder).size()) : 0; }

// The folder is listed again on each call, so an index taken from PRESS_count holds only while the
// folder's files stay the same.
void PRESS_name_at(int index, char* out) {
  const std::vector<std::string> names = g_folder[0] ? PRESSFILE_list(g_folder) : std::vector<std::string>();
  if (index < 0 || static_cast<size_t>(index) >= names.size() ||
      names[index].size() >= static_cast<size_t>(kPRESS_NameField)) {
    Fail();
  }
  std::memcpy(out, names[index].c_str(), names[index].size() + 1);
}

int PRESS_is_press_file(const char* file_name) { return PRESSFILE_is_press_file(file_name) ? 1 : 0; }

const char* PRESS_default_name() { return Localised("Default"); }

int PRESS_is_default(const char* name) { return name && std::strcmp(name, PRESS_default_name()) == 0; }

const char* PRESS_new_name() {
  const std::string base = Localised("Untitled");
  std::string candidate = base;
  // With "Untitled" and "Untitled 1" on disk, the first two passes each move on and the third
  // stops at "Untitled 2". Without a folder the first test fails and the plain base is returned.
  for (int n = 1; n <= 9; ++n) {
    if (!PRESS_exists(candidate.c_str())) break;
    candidate = base + " " + static_cast<char>('0' + n);
  }
  std::memcpy(g_new_name, candidate.c_str(), candidate.size() + 1);
  return g_new_name;
}

void PRESS_set_dot_gains(PRESS_SETTINGS* record, double minimum, double d25, double d50, double d75, double maximum) {
  record->dot_gain[0] = minimum;
  record->dot_gain[1] = d25;
  record->dot_gain[2] = d50;
  record->dot_gain[3] = d75;
  record->dot_gain[4] = maximum;
}

void PRESS_get_dot_gains(const PRESS_SETTINGS* record, double* minimum, double* d25, double* d50, double* d75,
                         double* maximum) {
  *minimum = record->dot_gain[0];
  *d25 = record->dot_gain[1];
  *d50 = record->dot_gain[2];
  *d75 = record->dot_gain[3];
  *maximum = record->dot_gain[4];
}
