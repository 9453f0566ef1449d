// Folder functions of the C base libraries (copy, make, remove, test and list folders), thin
// layers over the operating-system services of platform/os. Paths use '/' as the separator and
// are UTF-8 (taken through the UTF-8 layer's text mode, see reuse_utf8.h). Failures are reported
// through reuse_errorf with the texts the callers know.
#pragma once

#include <cstdint>

struct LIST;

// Copies one file (source without '*'): 0, or -1 when the copy fails; 0 too when the source
// does not exist. With a wildcard ("<folder>/*") the folder's contents are copied into
// destination (created when missing); -1 when the source names no folder.
int32_t rsys_copy(const char* destination, const char* source);
// Copies the entries of source_folder (names starting with '.' excepted) into
// destination_folder, made when missing, folders recursively: 1 when all were copied, else 0.
int32_t rsys_copy_tree(const char* destination_folder, const char* source_folder);
// Makes one folder (mode is taken as 0777 & ~umask): 0, else non-zero with a report.
int32_t rsys_mkdir(const char* path, int mode = 0777);
// Removes the files of a folder (names starting with '.' excepted) and then the folder if it
// is empty; always 0.
int32_t rsys_remove_dir(const char* folder);
// True when path names a folder (trailing separators allowed).
bool rsys_exists(const char* path);
// Sorted list of the folder's entry names (names starting with '.' excepted; items of 128
// bytes, longer names are reported and left out); free with list_free.
LIST* rsys_scan_dir(const char* folder);
// Name order of rsys_scan_dir: a sorts at or after b, ASCII case ignored.
bool rsys_name_ge(const char* a, const char* b);
