// Native document files: GRS_write_file writes the kernel's current document, GRS_read_file
// reads one into it; the write and read options of the format.
#pragma once

#include <cstdint>
#include <vector>

// 1 on success, 0 on failure; a failed write leaves the file that was there unchanged.
int GRS_write_file(const char* path, void* statistics);
// 0 failure, 1 success, 2 success with warnings (with GRS_CHECK_WARNINGS). With load set the
// read is bracketed as a document load.
int GRS_read_file(const char* path, int load);
inline int GRS_read_document_file(const char* path) { return GRS_read_file(path, 1); }
// Reads an LC drawing as a document: its contour image becomes an object of the current page,
// the file's page size the document's. 1 when an object was made, else 0 (the load ended).
int GRS_read_lc_document(const char* path);

struct GRS_SECTION;
struct INK;
// The open of GRS_INFO (base version, version, sub-version): stores the versions in the reader,
// refuses a version at or above GRS_REFUSE_VERSION (kernel error 4300 after "ERROR-GRS HIGHER
// VERSION"), tells a load the version and warns about a version above the kernel's.
void GRS_check_version(GRS_SECTION* section, int count, const int32_t* args);
// The inks of the open GRO file's ink table, in table order, each with its table index (the
// caller frees the inks it keeps not). The placed-file header reader uses it too.
struct GRS_FILE_INK {
  int index;
  INK* ink;
};
std::vector<GRS_FILE_INK> GRS_read_file_inks(int source);
// Binds the file's inks to the document inks equal to them under their table indices; the
// inks not bound are freed, for the file's INK sections define them (with their books and full
// names) in the document's order. The number bound.
int GRS_bind_read_inks(std::vector<GRS_FILE_INK>* inks);

void GRS_reset_write_options();
// type 0 integer, 1 real.
void GRS_get_write_options(const char* name, int type, const void* value);
int GRS_get_write_version(int* version);
void GRS_reset_read_options();
// type 0 integer, 2 text (GRS_SELECT_PAGE only).
void GRS_get_read_options(const char* name, int type, const void* value);
// GRS_SKIPEXTENSIONS and the page selection on a stack of 16 blocks (a push on a full stack and
// a pop on an empty one do nothing).
void GRS_push_read_options();
void GRS_pop_read_options();
int GRS_get_keepselection();
int GRS_get_skipnonprintable();
// The format version of the last GRS file read.
int GRS_last_read_version();
