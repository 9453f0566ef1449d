// The path layer's remaining services: folders made with their parents, files found through
// the layer's resolution, temporary file names, the layer's two mode values and the
// name-and-type part of a specification. Buffers hold kPFS_PathMax bytes; a result that would
// not fit fails.
#pragma once

constexpr int kPFS_PathMax = 256;

// Joins folder and name into out: the folder, one '/' (none doubled when the folder ends in
// one, a leading '/' of the name dropped), the name; 1, or 0 (out untouched) when the folder is
// null or the joined path would not fit.
int PFS_concat(char* out, const char* folder, const char* name);
// Joins folder and name into destination (always ending in '/') and makes that folder with
// any missing parents; non-zero on success.
int PFS_create_dir(char* destination, const char* folder, const char* name);
// Non-zero when name resolves (fdb_file_spec) to an existing file or folder; the resolved path
// goes to out. The third argument is accepted and not used.
int PFS_find_file(char* out, const char* name, const char* unused);
// A new temporary file name "<temporary folder><prefix><n>_<m>.tmp" naming no existing file;
// non-zero on success, 0 with the trace "PFS_make_temp %s : FAILED\n".
int PFS_make_temp(char* buffer, const char* prefix);
// Sets the two mode values; the previous first value.
int PFS_set_mode(int first, int second);
int PFS_get_mode(int which);
// The name-and-type part (name, dot, type) of a specification into out.
void FileNameGetNameType(const char* spec, char* out);
