// Names of files linked from and written with a saved document: the GRO-family type of linked
// drawings, safe names, unique image names, shortening to the longest file name, the list file,
// the link table of naming mode 2 and the name hook. Paths are POSIX paths.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

constexpr size_t kIO_NameRecord = 1536;

// 1 when the type was changed (a.grc -> a.grs, a.gro -> a_gro.grs), else 0; name holds at least
// kIO_NameRecord bytes.
int IO_linked_grs_name(char* name);
// Keeps a-z, 0-9, "$", "-", "_"; lowers A-Z, a blank becomes "_", other bytes two upper-case
// hexadecimal digits; the type part stays. out holds 3 x the name + 1 bytes.
void IO_safe_name(const char* name, char* out, size_t size);
// 1 when the name was longer than n and was shortened to n characters.
int IO_compress_name(char* name, int n);
// Shortens to the longest file name of the open save (or load) less the reserve.
int IO_shorten_name(char* name, int reserve);
// The save whose linked and written files are named: folder (ending in "/"), name, path; resets
// the image counter to 1.
void IO_begin_save_names(const char* folder, const char* name);
// Sets the image counter back to 1 (every save begins with it).
void IO_reset_image_file_counter();
// The save folder of IO_begin_save_names (empty before any).
const char* IO_save_names_folder();
// A name base_NNN with the source's type in the save folder that does not exist yet.
void IO_make_image_file_name(char* buffer, size_t size, const char* source);
// The name base_KEY with the source's type in the save folder (whatever exists there): the
// name of a file the save writes under a key of its own.
void IO_keyed_image_file_name(char* buffer, size_t size, const char* source, const char* key);
// "QUOR_LIS_FILE" when set, else the save path with the type ".lis".
void IO_get_lis_file_name(char* buffer, size_t size);
// Completes a file name with the parts of the save path it lacks (folder, name, type);
// buffer holds size bytes.
void IO_save_relative_name(char* buffer, size_t size, const char* name);
// The link table of naming mode 2: prefix ("*" matches every name) and replacement folder.
int IO_add_link_entry(const char* prefix, const char* folder);
void IO_free_link_table();
int IO_map_link_name(char* buffer, size_t size, const char* name);
typedef const char* (*IO_NameHook)(const char* name, char* buffer, void* user);
void IO_install_name_hook(IO_NameHook hook, void* user);
const char* IO_call_name_hook(const char* name, char* buffer);

// The name under which a linked file is written into the saved document, by the save's
// naming mode ("QUOR_PFS_MODE"): mode 0 the path-layer name relative to the save folder (the
// name-and-type part, with "INFO-CANNOT PFS", when none can be formed), 1; mode 1 the path-layer
// name for files on the save folder's server or the workflow server (1), else the safe name,
// in the save image folder when one is set (-1); mode 2 the link table's folder or the bare
// name with its drawing type changed, recorded as a file to copy (-1); other modes 0.
int IO_link_file_name(char* buffer, size_t size, const char* linked);
// The files naming mode 2 recorded to copy beside the document: (name written, linked path).
const std::vector<std::pair<std::string, std::string>>& IO_linked_copies();
void IO_clear_linked_copies();

// The output file list of a save (the ".lis" file beside the document, or "QUOR_LIS_FILE"): a
// keyed list of records, each written once as a line when it is added while the list is open:
// kind 1 "X path" (a file referred to), 2 "T path" (a file written by the output), 3
// "D target|source" or "D target|source|page" (a conversion), 4 "C target|source" (a copy).
// The text file is created at the first record and every line is flushed.
// GRO_list_open deletes an existing list file and opens an empty list; GRO_list_close closes it.
// A list file that cannot be created is reported once as the kernel's I/O error ("ERROR-FILE IO
// ERROR"); its lines are lost and GRO_list_failed answers 1 until the next GRO_list_open.
void GRO_list_open();
void GRO_list_close();
int GRO_list_failed();
// Adds a record when the list is open and holds none for the key (kind, the source of a
// conversion or copy and its page, else the path); 1 when a line was written, else 0.
int GRO_list_add(const char* path, int kind, const char* second, int number);
int GRO_list_refer(const char* path);
int GRO_list_convert(const char* target, const char* source, int page);
int GRO_list_copy(const char* target, const char* source);
// 1 when the open list holds a conversion or copy of the source (and page): its target goes to
// target (size bytes); else 0.
int GRO_list_lookup(char* target, size_t size, const char* source, int number);
