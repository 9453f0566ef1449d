// Buffered file layer addressed by file specifications, file-spec merging, directory listings
// and the two-tree file search of the colour-management data.
//
// File specifications: [device][directory][name][.type]. The device is a drive "X:", a network
// prefix ("//host/" or "\\host\"), or a logical device "NAME:" (two or more letters, digits,
// '_' or '$') that stands for the folder in the environment variable NAME (for example
// "QX_DAT:" and "QX_BIN:"). The directory runs to the last '/' or '\'; the type is the last
// '.' of the last component and what follows. Both separators are accepted; paths handed to
// the system use '/'.
//
// Every call sets the layer's error value (fdb_last_error(), kept per thread): 0 after success,
// else ENOENT (2) for a missing file, EINVAL (22) for a bad handle, keyword or specification,
// or the system's error number.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct FDB_FILE;
struct FDB_SETTINGS;

inline constexpr int FDB_LINE_MAX = 255;      // characters of fdb_read_line
inline constexpr int FDB_SPEC_MAX = 4096;     // bytes of a merged specification
inline constexpr int FDB_PATH_BUFFER = 4096;  // size of the path buffers of the listings

int fdb_last_error();
int fdb_status();  // alias of fdb_last_error
// Sets the status a library reading through this layer leaves for its callers (the tiled CT
// library keeps its own codes there).
void fdb_set_status(int status);

// --- settings ---
// Makes (settings null) or extends a settings record from a keyword list separated by commas:
// "DEFAULT", "STREAM_TYPE" / "STREAM" (plain byte stream), "SEQUENTIAL", "FAST" and "IMAGE"
// (image access: FPUTP refused), any case. An unknown keyword prints
// "FDBSET - Invalid keyword: %s\n" and sets EINVAL; the record is still returned.
FDB_SETTINGS* fdb_settings(FDB_SETTINGS* settings, const char* keywords);
FDB_SETTINGS* fdb_set_options(FDB_SETTINGS* settings, const char* keywords);
void fdb_settings_free(FDB_SETTINGS* settings);

// --- specifications ---
// Builds into out (FDB_SPEC_MAX bytes) the parts named by keys, each taken from path when it has
// it, else from def. Keys: NODE, DEVICE, DIRECTORY, NAME, TYPE, VERSION, abbreviated to three
// letters or more, any case, separated by characters other than letters, digits, '$' and '_';
// an empty or null list takes all parts. The option CANONICAL validates the parts (EINVAL and
// an empty result when one is malformed) and writes the device in upper case and the rest in
// lower case. The length of the result, 0 (empty result) on failure.
int fdb_merge_spec(char* out, const char* path, const char* def, const char* keys);
// The same merge; the name of the file-spec layer.
int PFS_fparse(char* out, const char* spec, const char* def, const char* fields);
// The names the kernel's C libraries use for the same merge ("TYP" alone: the extension with its
// dot; "CAN": the whole canonical name).
int path_get_part(char* out, const char* spec, const char* def, const char* fields);
int fspec_compose(char* out, const char* spec, const char* def, const char* fields);
// Bits of the parts present in a specification: 2 device, 4 directory, 8 name, 16 type.
int fdb_spec_parts(const char* spec);
// Resolves a specification: logical devices replaced by their folders, the defaults merged
// in, '\' turned into '/'. Length, or 0 (EINVAL) when it cannot be resolved.
int fdb_file_spec(char* out, const char* spec, const char* def);

// --- file records and opening ---
// Resolves spec against def into a file record (not open). 1 when the file exists, 0 otherwise
// (*record null). Free the record with fdb_free.
int fdb_lookup(FDB_FILE** record, const char* spec, const char* def);
// Opens for buffered reading. kind: a settings keyword list ("STREAM_TYPE") or null/empty;
// path: the file specification; def and related: default file specifications merged in (related after
// def), or null. Null on failure with the error value set: every caller tests the answer, and one
// that frees the answer of a failed open with fdb_free (which takes null) needs nothing else.
FDB_FILE* fdb_open_read(const char* kind, const char* path, const char* def, const char* related);
// Opens the file of a record made by fdb_lookup (the record becomes the open file).
FDB_FILE* fdb_open_read_record(FDB_FILE* record);
// Creates or truncates for buffered writing.
FDB_FILE* fdb_open_write(const char* kind, const char* path, const char* def, const char* related);
// Opens an existing file for reading and writing at position 0 / at its end.
FDB_FILE* fdb_open_update(const char* kind, const char* path, const char* related, int flags);
FDB_FILE* fdb_open_append(const char* kind, const char* path, const char* related, int flags);
// A new file for writing, and for reading back after a rewind, that is deleted when closed.
FDB_FILE* fdb_open_write_temporary(const char* kind, const char* path, const char* def, const char* related);

// --- input and output ---
// Bytes read (fewer at the end of the file, which sets the end-of-file flag); 0 with EINVAL for
// an invalid file.
size_t fdb_read(FDB_FILE* f, void* buffer, size_t n);
// 0 on success; non-zero on failure ("ERROR: Trying to write in a file not opened for write
// access" reported for a file opened for reading).
int fdb_write(FDB_FILE* f, const void* bytes, size_t n);
int fdb_getc(FDB_FILE* f);         // the byte, or -1 at the end
int fdb_putc(FDB_FILE* f, int c);  // 0 / non-zero
// Little-endian integers; 0 on success, -1 at the end of the file or on failure.
int fdb_get_u16(FDB_FILE* f, std::uint16_t* v);
int fdb_get_i32(FDB_FILE* f, std::int32_t* v);
int fdb_put_u16(FDB_FILE* f, std::uint16_t v);
int fdb_put_long(FDB_FILE* f, std::int32_t v);
// The next line without its line end (LF, CR LF or a lone CR) into buffer (FDB_LINE_MAX + 1 bytes; a longer line is cut
// and its rest skipped). Its length, or -1 at the end of the file (end-of-file flag set, status ENODATA).
int fdb_read_line(FDB_FILE* f, char* buffer);
int fdb_eof(FDB_FILE* f);
int fdb_skip(FDB_FILE* f, long n);  // 0 / -1
int fdb_rewind(FDB_FILE* f);        // 0 / -1
int fdb_flush(FDB_FILE* f);         // 0 / -1
// Size of the open file (pending writes flushed first); 0 with EINVAL for an invalid file,
// negative when the size cannot be read.
long long fdb_size(FDB_FILE* f);
long long FGETP(FDB_FILE* f);
// Moves to a byte position (-1: the end) and returns the position asked for, or -1 on failure;
// refused for image-access files ("%s - FPUTP on file %s not allowed with image access.\n").
long long FPUTP(FDB_FILE* f, long long position);
const char* fdb_path(const FDB_FILE* f);
// The system's descriptor of the open file (for mapping it), -1 for an invalid file.
int fdb_fileno(const FDB_FILE* f);
// Flushes, closes and frees the file (a temporary file is deleted). 0, or the error value.
int fdb_close(FDB_FILE* f);
// Frees a record that is not open (an open one is closed).
void fdb_free(FDB_FILE* f);
// 0 on success, else EINVAL when the file specification cannot be taken apart or the system's error.
int fdb_delete(const char* spec);
int fdb_rename(const char* from, const char* to);
// The number at the start of text: an optional '+' or '-' and decimal digits (value 0 when no
// digit follows; a value beyond the range of long is held at its bound), or hexadecimal digits
// of either case (the value wraps in 32 bits). Answer the number of characters consumed, 0
// when the text starts with neither a sign nor a digit.
int fdb_parse_decimal(const char* text, long* value);
int fdb_parse_hex(const char* text, unsigned long* value);

// --- listings ---
struct FDB_DIR;
// Entries matching a pattern with wildcards ('*', '?') merged with the default specification
// (for example pattern "*.res" and default "/data/cmn/"); listing given or allocated. Null with
// the error value set when the folder cannot be read.
FDB_DIR* fdb_dir_open(FDB_DIR* listing, const char* pattern, const char* def);
// Length of the full path of the next entry written to path (FDB_PATH_BUFFER bytes; folders end
// in '/'); 0 and an empty path at the end. Entries come in name order.
int fdb_dir_next(FDB_DIR* listing, char* path);
void fdb_dir_free(FDB_DIR* listing);

struct DIRLIST;
// Full paths (folder '/' name) of the entries of folder matching pattern (null: "*"), files and
// folders alike, except names beginning with "."; a folder with a '*' in its last component is
// taken as folder and pattern in one. A missing folder gives an empty listing.
DIRLIST* dirlist_new(const void* unused, const char* folder, const char* pattern);
// 1 and the next path (FDB_PATH_BUFFER bytes), or 0 at the end.
int dirlist_next(DIRLIST* listing, char* path);
int dirlist_free(DIRLIST* listing);

// Writes data to a temporary file beside path and renames it over path, so a failure never
// leaves a half-written file in its place. 0, or the system's error number.
int fdb_write_file_atomic(const char* path, const void* data, size_t size);

// --- two-tree search ---
// Looks for name (a relative path) in each folder of trees in order (the writable tree first)
// and writes the first existing path to out (FDB_PATH_BUFFER bytes). The index of the tree that
// has it, or -1 (ENOENT) when none does.
int fdb_search_trees(char* out, const char* const* trees, int tree_count, const char* name);
