// Small services around the native writer and reader: the warning about changed ink types,
// the list of ink names stored as an info record, folders made for linked output, the paths
// of linked files mapped to the output folder, and the kernel's bridge to the PDF-document
// function table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/grslimits.h"

struct INK;
struct OBJ;

// ---------------------------------------------------------------- ink types
// "Changed Ink Type for ink %s from %s to %s" (or "%s/%d" with the ink's same-name counter
// above 0) at severity 2, with the given type and the ink's own type; types 1 to 4 are
// "Normal", "Opaque", "Varnish" and "Technical", others print as an empty name.
void GRS_report_ink_type_change(const INK* ink, int given_type);
const char* GRS_ink_type_name(int type);

// One entry of the GRO ink table as a kernel ink (GRS_read_ink): plain reads the current colour
// table (values as percentages), quiet the table of the file read.
INK* GRS_read_ink_plain(int index, int with_attributes);
INK* GRS_read_ink_quiet(int index, int with_attributes);

// ---------------------------------------------------------------- ink-name lists
struct GRS_INK_NAME_LIST;
GRS_INK_NAME_LIST* GRS_new_ink_name_list();
// The ink's full name into out (cut to out_size - 1 bytes): "Cyan", "Magenta", "Yellow" or
// "Black" for a process ink, the book-ink display name for an ink of a book, else the ink's name.
void INK_full_name(const INK* ink, char* out, int out_size);
// Appends the ink's full name and a line feed.
void GRS_ink_name_list_add(GRS_INK_NAME_LIST* list, const INK* ink);
// The text the list would store: "100\n<lines>\n" and the names.
const char* GRS_ink_name_list_text(GRS_INK_NAME_LIST* list);
int GRS_ink_name_list_lines(const GRS_INK_NAME_LIST* list);
// Writes the text as info record 127/0 of the current output file (copied) and frees the list;
// 1, or 0 when there is no output file to take it (the list is freed all the same).
int GRS_ink_name_list_put(GRS_INK_NAME_LIST* list);
void GRS_ink_name_list_free(GRS_INK_NAME_LIST* list);

// ---------------------------------------------------------------- fonts of texts
// The font numbers a save has made local: up to 1024 pairs, and the pair met last.
struct GRS_FONT_STATE {
  static constexpr int kMax = kGRS_MaxLocalFonts;
  char folder[4096];
  int count;
  std::int32_t from[kMax], to[kMax];
  std::int32_t last_from, last_to;
  int copied;
};
void GRS_font_state_init(GRS_FONT_STATE* state, const char* folder);
// Makes the fonts of a text object local to the state's folder: a font whose folder in the
// font database is another (compared without case) is copied into the folder's database and
// the text uses the copy; a font the database does not know, or whose copy fails (the
// database's error text at severity 3), keeps its number. Other objects are left as they are.
void GRS_localise_text_fonts(OBJ* object, GRS_FONT_STATE* state);
// The same for every object of the document, for the folder of the output path (the save
// path when none is given); the folder's font database is written back when a font was
// copied into it. The number of fonts copied.
int GRS_localise_fonts(OBJ* document, const char* output_path);

// ---------------------------------------------------------------- linked output
// 1 when the folder of the path exists or could be made (its parents first).
int GRS_ensure_folder(const char* path);
// The path a linked file gets in the output of the save in progress (IO_get_save_path gives
// the output folder): 1 when the path was handled (out holds the result), else 0. Image files
// (types 7, 8, 16) follow GRS_XIMAGETOOUTPUT (0 keep, 1 link table, 2 output folder), PDF
// files (17, 19) become native documents in the output folder by GRS_XFILETOOUTPUT. A PDF
// path met before in this save gives the target it got then.
int GRS_map_output_path(char* out, std::size_t size, const char* path);
// The path-layer name of a linked file (IO_link_file_name by the save's naming mode) completed
// from the output path; always 1 (a result that does not fit keeps the link's name).
int GRS_map_pfs_path(char* out, std::size_t size, const char* path);
// The two mappings in the form of the save options' name hook (the buffer holds
// kIO_NameRecord bytes).
const char* GRS_pfs_name_hook(const char* name, char* buffer, void* user);
const char* GRS_output_name_hook(const char* name, char* buffer, void* user);
// Forgets the PDF targets of the save (the writer calls it when a save starts).
void GRS_reset_output_paths();
void GRS_set_output_modes(int image_mode, int file_mode);
void GRS_get_output_modes(int* image_mode, int* file_mode);

// ---------------------------------------------------------------- external files
// The output statistics a caller may hand GRS_write_file: the first field is only cleared; the
// files noted during the write are counted with their total size (which stops at 2^32 - 1
// rather than wrapping).
struct GRS_WRITE_STATISTICS {
  std::int64_t first;
  std::int32_t files;
  std::uint32_t bytes;
};
// Clears the record and remembers it for the write in progress (null: none).
void GRS_set_write_statistics(GRS_WRITE_STATISTICS* statistics);
// What a file the document being written refers to is: the ticket of the save lists each kind
// in its own way (placed documents by file and page, images as images, fonts in its font list).
enum class GRS_FileKind { PlacedDocument, Image, Font };
// Counts a file the document being written refers to, when it exists and a record was given,
// and notes it for the metadata of the write as its kind says.
void GRS_note_external_file(const char* path, GRS_FileKind kind);
