// Images of a native file. A drawing keeps a directory of (length, offset) pairs and an image
// table whose entries are internal images (pointing at a directory entry) or named references
// to other files; version 6 drawings store the directory and the table through the directory,
// older ones a table of 32-byte records. LP, CT and IMG files keep a plain table of 32-byte
// descriptors of the images they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Directory entries of a drawing: entry 0 is the directory itself, 4 the image table, 7 the
// font table; entries 16 and on are internal images.
constexpr int kGRO_DirFixed = 16;
constexpr int kGRO_DirImageTable = 4;
constexpr int kGRO_DirFontTable = 7;
constexpr int kGRO_DescriptorSize = 32;
// Images a table or a directory may hold (a uint16 count field and a bound on what a hostile
// file can make the reader allocate).
constexpr int32_t kGRO_ImagesMax = 1 << 20;

struct GRO_DirEntry {
  int32_t length;
  int32_t offset;
};

struct GRO_ImageEntry {
  uint16_t type;
  uint16_t ident;
  uint16_t nameType;
  uint16_t nameLength;  // 0: an internal image
  int32_t ref;          // named: position in the pool; internal: directory entry
  int32_t uses;         // -1 for entries read from old tables
};

struct GRO_ImageTable {
  std::vector<GRO_ImageEntry> entries;
  std::vector<char> pool;
  std::vector<GRO_DirEntry> dir;
  int32_t dirKept = 0;  // the third directory header value, kept from reading
  int version6 = 0;
  int32_t named = 0;
};

// Internal image descriptors of LP, CT and IMG files (offsets absolute in memory).
struct GRO_Descriptor {
  uint16_t type;
  uint16_t ident;
  int32_t length;
  int64_t offset;
};

// Table operations (numbers 1-based).
void gro_image_table_reset(GRO_ImageTable& t);
int gro_image_table_add_name(GRO_ImageTable& t, int nameType, const char* name);
int gro_image_table_find(const GRO_ImageTable& t, int nameType, const char* name);
int gro_image_table_add_internal(GRO_ImageTable& t, int32_t dirEntry);
int gro_image_table_find_type(const GRO_ImageTable& t, int type, int ident, int n);
// Serialised forms (little-endian). The version 6 table: header, entries, compacted pool,
// padding to 4.
std::vector<uint8_t> gro_image_table_bytes(GRO_ImageTable& t);
// The old table (below version 6): one 32-byte record per entry, offsets relative to the
// table's position at; empty with an ASSERT report when the table holds named entries.
bool gro_image_table_old_bytes(const GRO_ImageTable& t, int64_t at, std::vector<uint8_t>* out);
// Reading. file and fileSize bound every offset; headerStart is where the file's header lies.
bool gro_image_table_read_v6(GRO_ImageTable& t, const uint8_t* file, size_t fileSize, int64_t headerStart,
                             int64_t dirOffset, int64_t dirLength);
bool gro_image_table_read_old(GRO_ImageTable& t, const uint8_t* file, size_t fileSize, int64_t headerStart,
                              int64_t offset, int64_t length, int count);
// The directory of a version 6 file: header (1, count, kept, 0) and the entries with offsets
// relative to headerStart; entry 0 is made (16 + 8 x count, at).
std::vector<uint8_t> gro_dir_bytes(GRO_ImageTable& t, int64_t at, int64_t headerStart);

// Descriptors: read from a file (IMAGES count, table length and offset of its header);
// -1 with a report when the table is nonstandard or missing.
int gro_descriptors_read(std::vector<GRO_Descriptor>& d, const uint8_t* file, size_t fileSize, int64_t headerStart,
                         int images, int64_t offset, int64_t length);
std::vector<uint8_t> gro_descriptors_bytes(const std::vector<GRO_Descriptor>& d, int64_t at);

// On the current file (a drawing for the image table and directory).
int gro_add_image_name(const char* name);
int gro_image_add_name(int nameType, const char* name);
int gro_get_image_name(int number, char* buffer, size_t capacity);
int gro_set_image_name(int number, const char* name);
int gro_image_find(int nameType, const char* name);
int gro_image_add_internal(int32_t dirEntry);
int32_t gro_image_dir_index(int number);
int gro_image_ident(int number);
int gro_image_set_ident(int number, int ident);
int gro_image_use(int number);
int gro_image_set_type(int number, int type);
int gro_image_uses(int number);
int gro_image_count();
int gro_image_find_type(int type, int ident, int n);
int gro_image_table_set_format(int version);
void gro_dir_reset();
int gro_dir_append(int32_t offset, int32_t length);
int32_t gro_dir_get(int entry, int32_t* length);
int gro_dir_set(int entry, int32_t offset, int32_t length);
// Image placements check the entry's ident: the caller's type, or expected when it gives 0.
int gro_check_image_ident(int number, int type, int expected);
// Any kind of file: the image table (drawings) or the descriptors (other kinds).
int gro_find_image(int type, int ident, int n);
int gro_set_image_type(int type, int number);
