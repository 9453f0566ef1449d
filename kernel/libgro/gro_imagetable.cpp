/*
 * Parses, edits and serialises image lists in memory; nothing here reads or writes a file itself.
 * The table functions take a GRO_ImageTable and work on its entries, name pool and directory,
 * while the functions without that parameter look up the current file's table and apply the same
 * operations to it. Offsets are absolute in memory and are made relative to the header or to the
 * table only in the byte forms, so writers need the final position of what they serialise. Numbers
 * given to callers are 1-based, directory indexes 0-based.
 */
#include "libgro/gro_imagetable.h"

#include <cstring>

#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "libgro/groutils.h"

namespace {

constexpr const char* kModule = "groimage";

void Report(int line, int severity, const char* code, const char* message) {
  gro_report("LIBGRO", kModule, line, severity, code, message);
}

// Values are assembled byte by byte, so records may start at odd addresses and the host's byte
// order does not matter.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before shifting, as shifting a set high bit into a signed int
// would be unsound; FF FF FF FF gives -1.
int32_t Long(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Takes 64 bits so that callers can pass offset differences directly; the low 32 bits are stored,
// and -16 becomes F0 FF FF FF, which Long reads back as -16.
void PutLong(std::vector<uint8_t>& out, int64_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}
// The sum is taken in 64 bits, so two large 32-bit values cannot wrap past the check. An empty
// range exactly at the end of the file passes.
bool Inside(int64_t offset, int64_t length, size_t size) {
  return offset >= 0 && length >= 0 && offset + length <= static_cast<int64_t>(size);
}

// Pool names carry no terminator: the stored length decides where one ends, so "AB" does not match
// an entry "ABC".
bool NameIs(const GRO_ImageTable& t, const GRO_ImageEntry& e, const char* name, size_t n) {
  return e.nameLength == n && e.ref >= 0 && static_cast<size_t>(e.ref) + n <= t.pool.size() &&
         std::memcmp(t.pool.data() + e.ref, name, n) == 0;
}

// For calls that need an open file: the absence is reported here, and callers just return their
// failure value. Entry below stays silent.
GRO_ImageTable* Table() {
  GRO_ImageTable* t = gro_current_images();
  if (!t) Report(__LINE__, 3, "INVDAT", "No GRO file open");
  return t;
}

// The pointer goes into the entries vector, so it holds only until an entry is added or the table
// is reset.
GRO_ImageEntry* Entry(int number) {
  GRO_ImageTable* t = gro_current_images();
  if (!t || number < 1 || static_cast<size_t>(number) > t->entries.size()) return nullptr;
  return &t->entries[static_cast<size_t>(number) - 1];
}

// A negative type or ident is a wildcard; 0 is an ordinary value and matches only entries holding
// 0.
bool Matches(int type, int ident, uint16_t entryType, uint16_t entryIdent) {
  return (type < 0 || entryType == type) && (ident < 0 || entryIdent == ident);
}

}  // namespace

void gro_image_table_reset(GRO_ImageTable& t) {
  t = GRO_ImageTable();
  // The fixed slots exist from the start, so the first internal image appended gets index 16 and
  // the image table's slot can be indexed without a size check.
  t.dir.assign(kGRO_DirFixed, GRO_DirEntry{0, 0});
}

int gro_image_table_find(const GRO_ImageTable& t, int nameType, const char* name) {
  if (!name) return 0;
  const size_t n = std::strlen(name);
  for (size_t i = 0; i < t.entries.size(); ++i)
    if (t.entries[i].nameType == nameType && NameIs(t, t.entries[i], name, n)) return static_cast<int>(i + 1);
  return 0;
}

// A name already present with the same type gives back its existing number, so repeated references
// share one entry. New entries start with type, ident and uses 0.
int gro_image_table_add_name(GRO_ImageTable& t, int nameType, const char* name) {
  if (!name || !*name) return -1;
  if (const int found = gro_image_table_find(t, nameType, name)) return found;
  const size_t n = std::strlen(name);
  // The length has to fit the 16-bit field and the pool position the 32-bit ref.
  if (n > 0xFFFF || t.entries.size() >= static_cast<size_t>(kGRO_ImagesMax) ||
      t.pool.size() + n > static_cast<size_t>(INT32_MAX / 2))
    return -1;
  GRO_ImageEntry e{};
  e.nameType = static_cast<uint16_t>(nameType);
  e.nameLength = static_cast<uint16_t>(n);
  e.ref = static_cast<int32_t>(t.pool.size());
  t.pool.insert(t.pool.end(), name, name + n);
  t.entries.push_back(e);
  t.named++;
  return static_cast<int>(t.entries.size());
}

// A nameLength of 0 marks the entry as internal, which makes ref a directory index. The index is
// stored as given, without a check against the directory.
int gro_image_table_add_internal(GRO_ImageTable& t, int32_t dirEntry) {
  if (t.entries.size() >= static_cast<size_t>(kGRO_ImagesMax)) return -1;
  GRO_ImageEntry e{};
  e.ref = dirEntry;
  t.entries.push_back(e);
  return static_cast<int>(t.entries.size());
}

// Finds the nth match, with n of 0 or less taken as 1. A miss is -1 here, while the search by name
// returns 0.
int gro_image_table_find_type(const GRO_ImageTable& t, int type, int ident, int n) {
  if (n <= 0) n = 1;
  for (size_t i = 0; i < t.entries.size(); ++i)
    if (Matches(type, ident, t.entries[i].type, t.entries[i].ident) && --n == 0) return static_cast<int>(i + 1);
  return -1;
}

// Changes the table as well as serialising it: named entries get new refs that fit the compacted
// pool.
std::vector<uint8_t> gro_image_table_bytes(GRO_ImageTable& t) {
  // The pool is compacted: names are copied down in entry order, so names replaced by
  // gro_set_image_name leave no holes.
  std::vector<char> pool;
  for (GRO_ImageEntry& e : t.entries) {
    // The ref of an internal entry is a directory index and must not be rewritten as a pool
    // position.
    if (e.nameLength == 0) continue;
    const int32_t at = static_cast<int32_t>(pool.size());
    pool.insert(pool.end(), t.pool.begin() + e.ref, t.pool.begin() + e.ref + e.nameLength);
    // With "AB" at 0 replaced by "XYZ" at 2, the pool "ABXYZ" shrinks to "XYZ" and the entry's ref
    // goes from 2 to 0. The old pool has to stay in place until the loop ends, since later refs
    // still point into it.
    e.ref = at;
  }
  t.pool.swap(pool);
  std::vector<uint8_t> out;
  PutLong(out, 1);
  PutLong(out, static_cast<int32_t>(t.entries.size()));
  // The size of one entry record, four words and two longs; the reader steps through the entries
  // by this value.
  PutLong(out, 16);
  PutLong(out, 0);
  for (const GRO_ImageEntry& e : t.entries) {
    PutWord(out, e.type);
    PutWord(out, e.ident);
    PutWord(out, e.nameType);
    PutWord(out, e.nameLength);
    PutLong(out, e.ref);
    PutLong(out, e.uses);
  }
  out.insert(out.end(), t.pool.begin(), t.pool.end());
  Pad4(out);
  return out;
}

bool gro_image_table_old_bytes(const GRO_ImageTable& t, int64_t at, std::vector<uint8_t>* out) {
  out->clear();
  // A named entry's ref is a pool position, which would pick an unrelated directory entry below;
  // the old record has no place for a name either.
  if (!gro_assert(t.named == 0)) return false;
  for (const GRO_ImageEntry& e : t.entries) {
    const GRO_DirEntry d = e.ref >= 0 && static_cast<size_t>(e.ref) < t.dir.size() ? t.dir[static_cast<size_t>(e.ref)]
                                                                                   : GRO_DirEntry{0, 0};
    PutWord(*out, e.type);
    PutWord(*out, e.ident);
    PutWord(*out, 0);
    PutWord(*out, 1);
    PutLong(*out, d.length);
    // An entry without a directory slot is written with length 0 and offset -at, which reading at
    // the same position turns back into offset 0.
    PutLong(*out, d.offset - at);
    // Fills the record from 16 to the 32 bytes of kGRO_DescriptorSize.
    out->insert(out->end(), 16, 0);
  }
  return true;
}

// Call this once the directory is complete, since entry 0 holds its final size: 16 fixed entries
// give 16 + 8 x 16 = 144 bytes. Slots set later, such as the image table's, would be missing from
// the bytes.
std::vector<uint8_t> gro_dir_bytes(GRO_ImageTable& t, int64_t at, int64_t headerStart) {
  if (t.dir.empty()) t.dir.assign(kGRO_DirFixed, GRO_DirEntry{0, 0});
  t.dir[0] = {static_cast<int32_t>(16 + 8 * t.dir.size()), static_cast<int32_t>(at)};
  std::vector<uint8_t> out;
  PutLong(out, 1);
  PutLong(out, static_cast<int32_t>(t.dir.size()));
  PutLong(out, t.dirKept);
  PutLong(out, 0);
  for (const GRO_DirEntry& d : t.dir) {
    PutLong(out, d.length);
    // An unused slot stays (0, 0) instead of becoming -headerStart; the reader makes the same
    // exception.
    PutLong(out, d.length == 0 && d.offset == 0 ? 0 : d.offset - headerStart);
  }
  return out;
}

// Reads the directory first, then the image table its slot 4 points to. A false return can leave
// the table partly filled, so its contents count only after true.
bool gro_image_table_read_v6(GRO_ImageTable& t, const uint8_t* file, size_t fileSize, int64_t headerStart,
                             int64_t dirOffset, int64_t dirLength) {
  gro_image_table_reset(t);
  // Set before the early returns, so that a drawing without a directory still accepts named
  // images.
  t.version6 = 1;
  if (dirLength == 0) return true;
  const int64_t dirAt = headerStart + dirOffset;
  // The range check has to come before Long, which reads the bytes without a check of its own.
  if (dirLength < 16 || !Inside(dirAt, dirLength, fileSize) || Long(file + dirAt) != 1) {
    Report(__LINE__, 3, "CORRUPT", "Illegal file format");
    return false;
  }
  const int32_t count = Long(file + dirAt + 4);
  // The count is bounded before the resize below allocates for it, and must fit in the stated
  // directory length; surplus bytes after the entries are accepted.
  if (count < 0 || count > kGRO_ImagesMax || 16 + 8 * static_cast<int64_t>(count) > dirLength) {
    Report(__LINE__, 3, "CORRUPT", "Illegal file format");
    return false;
  }
  t.dirKept = Long(file + dirAt + 8);
  t.dir.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = file + dirAt + 16 + 8 * static_cast<int64_t>(i);
    const int32_t length = Long(p), offset = Long(p + 4);
    // Empty entries are not held to the file's bounds; later code can rely on them only for
    // entries with a length.
    if (length < 0 || (length > 0 && !Inside(headerStart + offset, length, fileSize))) {
      Report(__LINE__, 3, "CORRUPT", "Directory entry outside the file");
      return false;
    }
    t.dir[static_cast<size_t>(i)] = {length,
                                     length == 0 && offset == 0 ? 0 : static_cast<int32_t>(headerStart + offset)};
  }
  // A shorter directory is filled up with unused slots, which keeps the index in the next line
  // valid and later appends at 16 or above.
  if (t.dir.size() < kGRO_DirFixed) t.dir.resize(kGRO_DirFixed, GRO_DirEntry{0, 0});
  const GRO_DirEntry table = t.dir[kGRO_DirImageTable];
  if (table.length == 0) return true;
  const uint8_t* p = file + table.offset;
  if (table.length < 16 || Long(p) != 1) {
    Report(__LINE__, 3, "CORRUPT", "Illegal file format");
    return false;
  }
  const int32_t n = Long(p + 4);
  int32_t size = Long(p + 8);
  // A record size of 0 is read as 16. Larger records are accepted, with only their first 16 bytes
  // used and the rest stepped over.
  if (size == 0) size = 16;
  if (n < 0 || n > kGRO_ImagesMax || size < 16 || size > 4096 || 16 + static_cast<int64_t>(n) * size > table.length) {
    Report(__LINE__, 3, "CORRUPT", "Illegal file format");
    return false;
  }
  // The pool is whatever follows the entries: 3 entries of 16 bytes put it at 16 + 48 = 64.
  // Trailing padding inside the table's length lands in it too, unused because names carry their
  // lengths.
  const int64_t poolAt = 16 + static_cast<int64_t>(n) * size;
  t.pool.assign(reinterpret_cast<const char*>(p + poolAt), reinterpret_cast<const char*>(p + table.length));
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* e = p + 16 + static_cast<int64_t>(i) * size;
    GRO_ImageEntry entry{Word(e), Word(e + 2), Word(e + 4), Word(e + 6), Long(e + 8), Long(e + 12)};
    // The name length decides which bound applies to ref. gro_image_table_bytes copies from the
    // pool unchecked and relies on this test.
    if (entry.nameLength > 0) {
      if (entry.ref < 0 || static_cast<int64_t>(entry.ref) + entry.nameLength > static_cast<int64_t>(t.pool.size())) {
        Report(__LINE__, 3, "CORRUPT", "Image name outside the image table");
        return false;
      }
      t.named++;
    } else if (entry.ref < 0 || static_cast<size_t>(entry.ref) >= t.dir.size()) {
      Report(__LINE__, 3, "CORRUPT", "Internal image outside the directory");
      return false;
    }
    t.entries.push_back(entry);
  }
  return true;
}

// Converts old records to the in-memory form of version 6: each gets a directory entry behind the
// fixed ones, so image 1 points to entry 16 and image 2 to 17. version6 stays 0.
bool gro_image_table_read_old(GRO_ImageTable& t, const uint8_t* file, size_t fileSize, int64_t headerStart,
                              int64_t offset, int64_t length, int count) {
  gro_image_table_reset(t);
  if (length == 0) return true;
  const int64_t at = headerStart + offset;
  // A count of 65535 means that the number follows from the table's length: 96 bytes give 3
  // images.
  if (count == 65535) count = static_cast<int>(length / kGRO_DescriptorSize);
  if (!Inside(at, length, fileSize) || length < static_cast<int64_t>(count) * kGRO_DescriptorSize) {
    Report(__LINE__, 3, "CORRUPT", "Image table outside the file");
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = file + at + static_cast<int64_t>(i) * kGRO_DescriptorSize;
    const int32_t len = Long(p + 8);
    // Record offsets count from the table's start, not from the header, and may be negative for
    // images stored before the table.
    const int64_t where = at + Long(p + 12);
    if (len < 0 || !Inside(where, len, fileSize)) {
      // Drops the images read so far, so a failed read leaves an empty table.
      gro_image_table_reset(t);
      Report(__LINE__, 3, "CORRUPT", "Internal image outside the file");
      return false;
    }
    t.dir.push_back({len, static_cast<int32_t>(where)});
    // The directory entry is pushed first, so its index is the last one. Uses of -1 turns counting
    // off for this image.
    GRO_ImageEntry e{Word(p), Word(p + 2), 0, 0, static_cast<int32_t>(t.dir.size() - 1), -1};
    t.entries.push_back(e);
  }
  return true;
}

// Stricter than the old drawing table: a missing table is an error, and the length must be exactly
// 32 bytes per image. With a count of 65535, a length of 100 gives 3 images and is then refused
// because 3 x 32 is 96.
int gro_descriptors_read(std::vector<GRO_Descriptor>& d, const uint8_t* file, size_t fileSize, int64_t headerStart,
                         int images, int64_t offset, int64_t length) {
  d.clear();
  if (length == 0) {
    Report(__LINE__, 3, "RANGEERR", "No internal image table available");
    return -1;
  }
  if (images == 65535) images = static_cast<int>(length / kGRO_DescriptorSize);
  const int64_t at = headerStart + offset;
  if (length != static_cast<int64_t>(images) * kGRO_DescriptorSize) {
    Report(__LINE__, 3, "RANGEERR", "Nonstandard image table");
    return -1;
  }
  if (!Inside(at, length, fileSize)) {
    Report(__LINE__, 3, "CORRUPT", "Image table outside the file");
    return -1;
  }
  for (int i = 0; i < images; ++i) {
    const uint8_t* p = file + at + static_cast<int64_t>(i) * kGRO_DescriptorSize;
    const int32_t len = Long(p + 8);
    const int64_t where = at + Long(p + 12);
    if (len < 0 || !Inside(where, len, fileSize)) {
      d.clear();
      Report(__LINE__, 3, "CORRUPT", "Internal image outside the file");
      return -1;
    }
    d.push_back({Word(p), Word(p + 2), len, where});
  }
  return static_cast<int>(d.size());
}

// Inverse of gro_descriptors_read: at must be the absolute position where these bytes will lie, or
// the relative offsets will lead elsewhere.
std::vector<uint8_t> gro_descriptors_bytes(const std::vector<GRO_Descriptor>& d, int64_t at) {
  std::vector<uint8_t> out;
  for (const GRO_Descriptor& e : d) {
    PutWord(out, e.type);
    PutWord(out, e.ident);
    PutWord(out, 0);
    PutWord(out, 1);
    PutLong(out, e.length);
    PutLong(out, e.offset - at);
    out.insert(out.end(), 16, 0);
  }
  return out;
}

int gro_add_image_name(const char* name) { return gro_image_add_name(1, name); }

int gro_image_add_name(int nameType, const char* name) {
  GRO_ImageTable* t = Table();
  if (!t) return -1;
  if (!t->version6) {
    Report(__LINE__, 3, "INVREQ", "Named images need a version 6 file");
    return -1;
  }
  return gro_image_table_add_name(*t, nameType, name);
}

// Returns the name's type, which is 0 for an internal image read from an old table or added here.
// A long name is cut to fit its terminator: capacity 4 turns "ABCDE" into "ABC".
int gro_get_image_name(int number, char* buffer, size_t capacity) {
  const GRO_ImageEntry* e = Entry(number);
  if (!e) return -1;
  if (buffer && capacity > 0) {
    const GRO_ImageTable* t = gro_current_images();
    const size_t n = e->nameLength < capacity ? e->nameLength : capacity - 1;
    if (n) std::memcpy(buffer, t->pool.data() + e->ref, n);
    buffer[n] = 0;
  }
  return e->nameType;
}

// Also turns an internal image into a named one; its directory entry remains, but this entry no
// longer points to it. Other entries are not searched for the same name.
int gro_set_image_name(int number, const char* name) {
  GRO_ImageEntry* e = Entry(number);
  GRO_ImageTable* t = gro_current_images();
  if (!e || !name || !*name || !t->version6) return -1;
  const size_t n = std::strlen(name);
  if (n > 0xFFFF) return -1;
  // Has to run before nameLength is overwritten, so that renaming a named entry does not count it
  // twice.
  if (e->nameLength == 0) t->named++;
  e->nameType = 1;
  e->nameLength = static_cast<uint16_t>(n);
  // The new name is appended and the old bytes stay behind until gro_image_table_bytes compacts
  // the pool.
  e->ref = static_cast<int32_t>(t->pool.size());
  t->pool.insert(t->pool.end(), name, name + n);
  return number;
}

int gro_image_find(int nameType, const char* name) {
  const GRO_ImageTable* t = gro_current_images();
  return t ? gro_image_table_find(*t, nameType, name) : 0;
}

int gro_image_add_internal(int32_t dirEntry) {
  GRO_ImageTable* t = Table();
  return t ? gro_image_table_add_internal(*t, dirEntry) : -1;
}

// Named images give 0, the directory's own slot, so 0 means no stored image and -1 no such number.
int32_t gro_image_dir_index(int number) {
  const GRO_ImageEntry* e = Entry(number);
  if (!e) return -1;
  return e->nameLength ? 0 : e->ref;
}

int gro_image_ident(int number) {
  const GRO_ImageEntry* e = Entry(number);
  return e ? e->ident : -1;
}

int gro_image_set_ident(int number, int ident) {
  GRO_ImageEntry* e = Entry(number);
  if (!e) return -1;
  e->ident = static_cast<uint16_t>(ident);
  return number;
}

// Returns the new count; a negative count means uses are not tracked and is returned unchanged.
int gro_image_use(int number) {
  GRO_ImageEntry* e = Entry(number);
  if (!e) return -1;
  return e->uses < 0 ? e->uses : ++e->uses;
}

int gro_image_uses(int number) {
  const GRO_ImageEntry* e = Entry(number);
  return e ? e->uses : -1;
}

int gro_image_set_type(int number, int type) {
  GRO_ImageEntry* e = Entry(number);
  if (!e) return -1;
  e->type = static_cast<uint16_t>(type);
  return number;
}

int gro_image_count() {
  const GRO_ImageTable* t = gro_current_images();
  return t ? static_cast<int>(t->entries.size()) : 0;
}

int gro_image_find_type(int type, int ident, int n) {
  const GRO_ImageTable* t = gro_current_images();
  return t ? gro_image_table_find_type(*t, type, ident, n) : -1;
}

// Named entries block a change below version 6, which keeps gro_image_table_old_bytes from meeting
// them.
int gro_image_table_set_format(int version) {
  GRO_ImageTable* t = Table();
  if (!t) return 0;
  if (version < 6 && !gro_assert(t->named == 0)) return 0;
  t->version6 = version >= 6;
  return 1;
}

// Image entries are kept, and internal ones still hold their old directory indexes; these are
// valid again only once the images are appended in the same order.
void gro_dir_reset() {
  if (GRO_ImageTable* t = gro_current_images()) t->dir.assign(kGRO_DirFixed, GRO_DirEntry{0, 0});
}

// Returns the 0-based index that gro_image_add_internal expects. Note that the parameters run
// offset, length, while the stored pair is length, offset.
int gro_dir_append(int32_t offset, int32_t length) {
  GRO_ImageTable* t = Table();
  if (!t || t->dir.size() >= static_cast<size_t>(kGRO_ImagesMax)) return -1;
  t->dir.push_back({length, offset});
  return static_cast<int>(t->dir.size() - 1);
}

// Returns the offset; an entry out of range looks like an unused slot, with offset and length both
// 0.
int32_t gro_dir_get(int entry, int32_t* length) {
  const GRO_ImageTable* t = gro_current_images();
  if (!t || entry < 0 || static_cast<size_t>(entry) >= t->dir.size()) {
    if (length) *length = 0;
    return 0;
  }
  if (length) *length = t->dir[static_cast<size_t>(entry)].length;
  return t->dir[static_cast<size_t>(entry)].offset;
}

// Replaces an existing slot only; new ones come from gro_dir_append.
int gro_dir_set(int entry, int32_t offset, int32_t length) {
  GRO_ImageTable* t = gro_current_images();
  if (!t || entry < 0 || static_cast<size_t>(entry) >= t->dir.size()) return 0;
  t->dir[static_cast<size_t>(entry)] = {length, offset};
  return 1;
}

// The first placement fixes an ident that is still 0; later ones must agree with it.
int gro_check_image_ident(int number, int type, int expected) {
  GRO_ImageEntry* e = Entry(number);
  if (!e) return 0;
  const int want = type ? type : expected;
  int ok = 1;
  if (e->ident == 0) {
    // An image wanted as kGRO_IdentG1 may also be kGRO_IdentK1, but not the other way round.
    e->ident = static_cast<uint16_t>(want);
  } else if (e->ident != want && !(want == kGRO_IdentG1 && e->ident == kGRO_IdentK1)) {
    Report(__LINE__, 3, "VALMISMATCH", "Value Mismatch");
    ok = 0;
  }
  // A mismatched placement is counted too; only the return value and the report tell it apart.
  if (e->uses >= 0) e->uses++;
  return ok;
}

int gro_find_image(int type, int ident, int n) {
  if (gro_file_kind() == kGRO_Drawing) return gro_image_find_type(type, ident, n);
  std::vector<GRO_Descriptor>* d = gro_current_descriptors(1);
  if (!d) return -1;
  if (n <= 0) n = 1;
  for (size_t i = 0; i < d->size(); ++i)
    if (Matches(type, ident, (*d)[i].type, (*d)[i].ident) && --n == 0) return static_cast<int>(i + 1);
  return -1;
}

int gro_set_image_type(int type, int number) {
  if (!gro_current_file()) return -1;
  if (!gro_is_output()) {
    Report(__LINE__, 3, "INVREQ", "Cannot set internal image type in an input Stream");
    return -1;
  }
  if (gro_file_kind() == kGRO_Drawing) {
    GRO_ImageTable* t = gro_current_images();
    // In a drawing a negative number means the last image; 0 or a number beyond the table fails
    // with -1.
    if (number < 0) number = static_cast<int>(t->entries.size());
    return gro_image_set_type(number, type);
  }
  std::vector<GRO_Descriptor>* d = gro_current_descriptors(0);
  if (!d || d->empty()) return -1;
  // Here, unlike in drawings, 0 and numbers beyond the list also fall back to the last descriptor:
  // with 3 images, 0, -1 and 7 all set image 3. The number actually used is returned.
  if (number <= 0 || static_cast<size_t>(number) > d->size()) number = static_cast<int>(d->size());
  (*d)[static_cast<size_t>(number) - 1].type = static_cast<uint16_t>(type);
  return number;
}
