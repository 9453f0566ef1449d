/*
 * Turns the paths of linked and generated files into the names a save writes, and keeps the
 * records of those files. IO_begin_save_names sets the folder, fallback name and counter that the
 * image name builders share, so it has to run before them. IO_link_file_name picks by naming mode
 * between path-layer names, safe names and the link table; mode 2 also notes the file for copying,
 * in a table and through the GRO_list functions. Those hold their records in memory for lookups
 * and write a line of text for a new one. This state has file scope, so it serves one save at a
 * time.
 */
#include "document/ionames.h"

#include <sys/stat.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "containers/kheap.h"
#include "document/iooptions.h"
#include "model/control_quor.h"
#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_messages.h"

namespace {

// gFolder is empty or ends in "/", so a leaf can be appended directly. gName only stands in when a
// source path yields no base name.
std::string gFolder, gName;
int gCounter = 1;
// Mode 2: the pairs (name written, linked path) of the files to copy beside the saved document.
std::vector<std::pair<std::string, std::string>> gCopies;

// Cuts text to size - 1 bytes without telling the caller and always terminates it; a null buffer
// or size 0 is left alone.
void Copy(char* buffer, size_t size, const std::string& text) {
  if (!buffer || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// The name part (after the last "/") and its type (from the last dot of that part).
void Split(const std::string& path, std::string* folder, std::string* base, std::string* type) {
  const size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (folder) *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // The dot is sought in the leaf alone, so a dot in a folder name is no type: "/d.x/a.b.gro"
  // splits into "/d.x/", "a.b" and ".gro", while "/d.x/a" has an empty type.
  const size_t dot = leaf.rfind('.');
  if (base) *base = dot == std::string::npos ? leaf : leaf.substr(0, dot);
  if (type) *type = dot == std::string::npos ? std::string() : leaf.substr(dot);
}

}  // namespace

// The names are built as standard strings before the caller's buffer or the tables change: each
// entry turns a failed allocation into kernel error 4197 at its boundary.
int IO_linked_grs_name(char* name) {
  return KRN_guard_allocation("ionames", __LINE__, [&]() -> int {
    if (!name) return 0;
    std::string s(name);
    const size_t dot = s.rfind('.');
    // A "/" after the last dot means that the dot belongs to a folder and the name has no type.
    if (dot == std::string::npos || (s.find('/', dot) != std::string::npos)) return 0;
    const std::string type = s.substr(dot);
    if (type.size() < 3 || strncasecmp(type.c_str(), ".gr", 3) != 0 || strcasecmp(type.c_str(), ".grs") == 0) return 0;
    // Only .grc gives up its type; the others keep it as part of the base, so a.grc and a.gro in
    // one folder do not both become a.grs.
    if (strcasecmp(type.c_str(), ".grc") == 0)
      s.erase(dot);
    else
      s[dot] = '_';
    s += ".grs";
    // The length is tested before the copy back, so a result that does not fit with its terminator
    // leaves name unchanged.
    if (s.size() >= kIO_NameRecord) return 0;
    std::memcpy(name, s.c_str(), s.size() + 1);
    return 1;
  });
}

void IO_safe_name(const char* name, char* out, size_t size) {
  if (out && size > 0) PFS_safe_name(out, name, size);
}

// Works in place, which fits because the result is shorter than the name. First every "-", "0" and
// "_" is dropped; only if that is not enough is the middle cut out. With n = 8, "part_0010-long"
// becomes "part1long" (9), then 4 leading characters, "_" and 3 trailing ones: "part_ong".
int IO_compress_name(char* name, int n) {
  return KRN_guard_allocation("ionames", __LINE__, [&]() -> int {
    if (!name || n < 1 || std::strlen(name) <= static_cast<size_t>(n)) return 0;
    std::string s;
    for (const char* p = name; *p; ++p)
      if (*p != '-' && *p != '0' && *p != '_') s += *p;
    if (s.size() > static_cast<size_t>(n)) {
      const size_t head = static_cast<size_t>(n / 2), tail = static_cast<size_t>(n - n / 2 - 1);
      s = s.substr(0, head) + "_" + s.substr(s.size() - tail);
    }
    std::memcpy(name, s.c_str(), s.size() + 1);
    return 1;
  });
}

int IO_shorten_name(char* name, int reserve) {
  // An open save block takes precedence over a load block. With neither open the limit is 0 and
  // the name stays as it is, as it does when the reserve uses up the whole limit.
  const int limit = IO_save_options_depth() > 0   ? IO_get_save_max_filename()
                    : IO_load_options_depth() > 0 ? IO_get_load_max_filename()
                                                  : 0;
  if (limit - reserve <= 0) return 0;
  return IO_compress_name(name, limit - reserve);
}

void IO_begin_save_names(const char* folder, const char* name) {
  // Built before anything changes: out of memory (4197) the names of the last save stay.
  std::string f, n;
  KRN_guard_allocation("ionames", __LINE__, [&] {
    f = folder ? folder : "";
    if (!f.empty() && f.back() != '/') f += '/';
    n = name ? name : "";
  });
  // Swapping strings cannot fail, so folder, name and counter change together once both new
  // strings exist.
  gFolder.swap(f);
  gName.swap(n);
  gCounter = 1;
}

void IO_reset_image_file_counter() { gCounter = 1; }

const char* IO_save_names_folder() { return gFolder.c_str(); }

void IO_make_image_file_name(char* buffer, size_t size, const char* source) {
  KRN_guard_allocation("ionames", __LINE__, [&] {
    std::string base, type;
    Split(source ? source : "", nullptr, &base, &type);
    // A source that is null, empty or only a type such as ".png" borrows the document's base name
    // but keeps its own type.
    if (base.empty()) Split(gName, nullptr, &base, nullptr);
    char shortened[kIO_NameRecord];
    Copy(shortened, sizeof shortened, base);
    // The reserve of 8 leaves room for "_001" and a four-character type such as ".png"; a limit of
    // 30 gives the base 22 characters.
    IO_shorten_name(shortened, 8);
    for (;;) {
      char leaf[kIO_NameRecord + 16];
      // The counter moves on with every try and is kept between calls, so two names asked for
      // before either file is created still differ.
      std::snprintf(leaf, sizeof leaf, "%s_%03d", shortened, gCounter++);
      const std::string path = gFolder + leaf + type;
      struct stat st {};
      // A failing stat is taken to mean that the name is free; the bound on the counter ends the
      // search.
      if (stat(path.c_str(), &st) != 0 || gCounter > 100000) {
        Copy(buffer, size, path);
        return;
      }
    }
  });
}

void IO_keyed_image_file_name(char* buffer, size_t size, const char* source, const char* key) {
  KRN_guard_allocation("ionames", __LINE__, [&] {
    std::string base, type;
    Split(source ? source : "", nullptr, &base, &type);
    if (base.empty()) Split(gName, nullptr, &base, nullptr);
    // The key is appended after the shortening and its length reserved, so the shortening does not
    // touch it: with a limit of 30 and key "ab" the base gets 27 characters.
    const std::string tail = std::string("_") + (key ? key : "");
    char shortened[kIO_NameRecord];
    Copy(shortened, sizeof shortened, base);
    IO_shorten_name(shortened, static_cast<int>(tail.size()));
    Copy(buffer, size, gFolder + shortened + tail + type);
  });
}

void IO_get_lis_file_name(char* buffer, size_t size) {
  KRN_guard_allocation("ionames", __LINE__, [&] {
    const char* lis = IO_get_lis_file();
    if (lis && *lis) {
      Copy(buffer, size, lis);
      return;
    }
    std::string folder, base;
    Split(IO_get_save_path(), &folder, &base, nullptr);
    Copy(buffer, size, folder + base + ".lis");
  });
}

void IO_save_relative_name(char* buffer, size_t size, const char* name) {
  if (!buffer || size == 0) return;
  char merged[FDB_SPEC_MAX];
  const char* save = IO_get_save_path();
  // An empty save path is passed as null, meaning no defaults. When parsing fails the name is
  // handed back as given, and a null name gives an empty string.
  if (!name || PFS_fparse(merged, name, save && *save ? save : nullptr, nullptr) == 0) {
    Copy(buffer, size, name ? name : "");
    return;
  }
  Copy(buffer, size, merged);
}

int IO_add_link_entry(const char* prefix, const char* folder) {
  if (!prefix || !folder) return 0;
  // Entries are tried in the order they were added and the first match wins, so a "*" entry hides
  // those added after it.
  KRN_guard_allocation("ionames", __LINE__, [&] { IO_save_link_table().push_back({prefix, folder}); });
  return 1;
}

void IO_free_link_table() { IO_save_link_table().clear(); }

int IO_map_link_name(char* buffer, size_t size, const char* name) {
  return KRN_guard_allocation("ionames", __LINE__, [&]() -> int {
    if (!name) return 0;
    for (const IO_LinkEntry& l : IO_save_link_table()) {
      const bool all = l.prefix == "*";
      if (!all && strncasecmp(name, l.prefix.c_str(), l.prefix.size()) != 0) continue;
      // A match means that name is at least as long as the prefix, so the offset stays inside it.
      // Prefix "/proj" with folder "/out" turns "/PROJ/sub/a.gro" into "/out/sub/a.gro"; under "*"
      // the subfolder is dropped too, giving "/out/a.gro".
      std::string rest = all ? std::string(name) : std::string(name + l.prefix.size());
      std::string folder = l.folder;
      if (!folder.empty() && folder.back() != '/') folder += '/';
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      if (all) {
        const size_t slash = rest.rfind('/');
        if (slash != std::string::npos) rest = rest.substr(slash + 1);
      }
      Copy(buffer, size, folder + rest);
      return 1;
    }
    return 0;
  });
}

// The name hook is the save block's (IO_set_name_hook): a new block has none, the pop of a
// block gives the outer save its own back.
void IO_install_name_hook(IO_NameHook hook, void* user) {
  // The hook is stored as an untyped pointer, and IO_call_name_hook casts it back to the same
  // type; change both casts together.
  IO_set_name_hook(reinterpret_cast<void*>(hook));
  IO_set_name_hook_user(user);
}

const char* IO_call_name_hook(const char* name, char* buffer) {
  auto hook = reinterpret_cast<IO_NameHook>(IO_get_name_hook());
  return hook ? hook(name, buffer, IO_get_name_hook_user()) : nullptr;
}

int IO_link_file_name(char* buffer, size_t size, const char* linked) {
  return KRN_guard_allocation("ionames", __LINE__, [&]() -> int {
    if (!buffer || size == 0 || !linked) return 0;
    char out[PFS_NAME_MAX];
    std::string folder;
    Split(IO_get_save_path(), &folder, nullptr, nullptr);
    // A save path without a folder gives a null base; mode 1 then skips the same-server test.
    const char* base = folder.empty() ? nullptr : folder.c_str();
    std::string leaf;
    Split(linked, nullptr, &leaf, nullptr);
    {
      std::string type;
      Split(linked, nullptr, nullptr, &type);
      leaf += type;
    }
    switch (IO_get_pfs_mode()) {
      case 0:
        if (PFS_make_pfs(out, linked, base)) {
          Copy(buffer, size, out);
        } else {
          Copy(buffer, size, leaf);
          QX_MessageInfo("INFO-CANNOT PFS %s", linked);
        }
        return 1;
      case 1: {
        const int onServer = PFS_is_on_server(linked);
        if ((base && PFS_same_server(linked, base)) || onServer > 0) {
          std::string name = linked;
          if (onServer > 0) {
            // The file on the workflow server keeps its folder and takes the safe name.
            std::string where;
            Split(linked, &where, nullptr, nullptr);
            char safe[PFS_NAME_MAX];
            PFS_safe_name(safe, linked);
            name = where + safe;
          }
          // Returning 0 here leaves the caller's buffer unwritten.
          if (!PFS_make_pfs(out, name.c_str(), base)) return 0;
          Copy(buffer, size, out);
          return 1;
        }
        char safe[PFS_NAME_MAX];
        PFS_safe_name(safe, leaf.c_str());
        const char* images = IO_get_save_image_folder();
        char joined[kPFS_PathMax];
        if (images && *images && PFS_concat(joined, images, safe) && PFS_make_pfs(out, joined, base)) {
          Copy(buffer, size, out);
        } else {
          Copy(buffer, size, safe);
        }
        return -1;
      }
      case 2: {
        // The buffer has the full record size because IO_linked_grs_name may lengthen the name in
        // place up to that size.
        char mapped[kIO_NameRecord];
        if (IO_map_link_name(mapped, sizeof mapped, linked)) {
          IO_linked_grs_name(mapped);
          if (PFS_make_pfs(out, mapped, base))
            Copy(buffer, size, out);
          else
            Copy(buffer, size, mapped);
        } else {
          char name[kIO_NameRecord];
          Copy(name, sizeof name, leaf);
          IO_linked_grs_name(name);
          Copy(buffer, size, name);
        }
        // The pair takes the name from buffer, after any cut to size, so it matches what the
        // caller receives. Repeated links are added again here, whereas the output list drops
        // duplicates.
        gCopies.push_back({buffer, linked});
        GRO_list_copy(buffer, linked);
        return -1;
      }
      default:
        return 0;
    }
  });
}

// This is the live table, not a snapshot: another mode 2 name may move its elements, and it keeps
// growing until IO_clear_linked_copies.
const std::vector<std::pair<std::string, std::string>>& IO_linked_copies() { return gCopies; }

namespace {

// For kinds 1 and 2 key and target are the same path; for 3 and 4 key is the source and target the
// file made from it.
struct ListRecord {
  int kind;
  std::string key, target;
  int number;
};
struct OutputList {
  bool active = false;
  std::vector<ListRecord> records;
  FILE* text = nullptr;
  bool cannotCreate = false;  // the text file could not be made: reported once, lines lost
};
OutputList gList;

std::string ListKey(int kind, const char* path, const char* second) {
  return (kind >= 3 ? (second ? second : "") : (path ? path : ""));
}

}  // namespace

void GRO_list_open() {
  // Closing first releases a text file still open from an earlier list before the list file is
  // removed.
  GRO_list_close();
  char lis[kIO_NameRecord];
  IO_get_lis_file_name(lis, sizeof lis);
  if (*lis) std::remove(lis);
  gList.records.clear();
  gList.cannotCreate = false;
  gList.active = true;
}

int GRO_list_failed() { return gList.cannotCreate ? 1 : 0; }

// Records and the failure flag outlive the close, so GRO_list_failed can still be asked
// afterwards; lookups stop because the list is no longer active.
void GRO_list_close() {
  if (gList.text) std::fclose(gList.text);
  gList.text = nullptr;
  gList.active = false;
}

int GRO_list_add(const char* path, int kind, const char* second, int number) {
  return KRN_guard_allocation("ionames", __LINE__, [&]() -> int {
    if (!gList.active || !path || kind < 1 || kind > 4) return 0;
    const std::string key = ListKey(kind, path, second);
    // The target is not compared: a second conversion of the same source and page to another
    // target is dropped, and the first target stays the answer.
    for (const ListRecord& r : gList.records)
      if (r.kind == kind && r.key == key && r.number == number) return 0;
    // Recorded before the file is opened, so lookups work even when no line can be written and the
    // call returns 0.
    gList.records.push_back({kind, key, path, number});
    if (!gList.text && !gList.cannotCreate) {
      char lis[kIO_NameRecord];
      // The name is worked out again here, so the save path and list file option must still be
      // those GRO_list_open saw, or the file written is not the one it removed.
      IO_get_lis_file_name(lis, sizeof lis);
      errno = 0;
      gList.text = *lis ? std::fopen(lis, "w") : nullptr;
      // A list file that cannot be created takes no lines; the list itself stays open. The
      // failure is the kernel's I/O error, said once, and the write's result tells of it.
      if (!gList.text) {
        gList.cannotCreate = true;
        // With an empty name fopen is not called and errno stays at the 0 set above, so ENOENT is
        // reported instead.
        report_file_io_error(lis, errno ? errno : ENOENT);
      }
    }
    if (!gList.text) return 0;
    const char* other = second ? second : "";
    switch (kind) {
      case 1:
        std::fprintf(gList.text, "X %s\n", path);
        break;
      case 2:
        std::fprintf(gList.text, "T %s\n", path);
        break;
      case 3:
        if (number > 0)
          std::fprintf(gList.text, "D %s|%s|%d\n", path, other, number);
        else
          std::fprintf(gList.text, "D %s|%s\n", path, other);
        break;
      default:
        std::fprintf(gList.text, "C %s|%s\n", path, other);
        break;
    }
    std::fflush(gList.text);
    return 1;
  });
}

int GRO_list_refer(const char* path) { return GRO_list_add(path, 1, nullptr, 0); }
int GRO_list_convert(const char* target, const char* source, int page) { return GRO_list_add(target, 3, source, page); }
int GRO_list_copy(const char* target, const char* source) { return GRO_list_add(target, 4, source, 0); }

int GRO_list_lookup(char* target, size_t size, const char* source, int number) {
  if (!gList.active || !source) return 0;
  // Copies are recorded with number 0, so they are found only with that number. If a source has
  // both a copy and a conversion under 0, the one added first answers.
  for (const ListRecord& r : gList.records)
    if (r.kind >= 3 && r.key == source && r.number == number) {
      Copy(target, size, r.target);
      return 1;
    }
  return 0;
}
void IO_clear_linked_copies() { gCopies.clear(); }
