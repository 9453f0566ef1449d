// The path layer's remaining services: folders made with their parents, files found through
// the layer's resolution, temporary file names, the layer's two mode values and the
// name-and-type part of a specification. Buffers hold kPFS_PathMax bytes; a result that would
// not fit fails.
#pragma once

constexpr int kPFS_PathMax = 256;

// Starts the layer once (a second call does nothing until PFS_Exit): the debug level is read
// from the environment variable PFS_DEBUG (a decimal number; anything else is 0). At a level
// above 0 PFS_concat traces "PFS_concat %s %s = %s \n". 0.
int PFS_Init();
// Shuts the layer down: the search lists are cleared and a later PFS_Init starts afresh.
void PFS_Exit();
int PFS_debug_level();
// The previous level.
int PFS_set_debug_level(int level);

// Joins folder and name into out: the folder, one '/' (none doubled when the folder ends in
// one, a leading '/' of the name dropped), the name; 1, or 0 (out untouched) when the folder is
// null or the joined path would not fit.
int PFS_concat(char* out, const char* folder, const char* name);
// Joins folder and name into destination (always ending in '/') and makes that folder with
// any missing parents; non-zero on success.
int PFS_create_dir(char* destination, const char* folder, const char* name);
// Joins folder and name into out as PFS_concat does and makes that folder: first the whole
// path; when that fails, each missing ancestor from the root down, then the whole path again.
// 1 when that last creation made the folder; 0 when it existed already, could not be made, or
// the joined path does not fit (out then untouched).
int PFS_create_folder(char* out, const char* folder, const char* name);
// The parent folder of a folder into out, ending in '/' ("/a/b/c" and "/a/b/c/" give "/a/b/";
// "/" stays "/"; a bare name gives ""); 1, or 0 (out untouched) for a null or too long folder.
int PFS_superdir(char* out, const char* folder);
// 1 when the path has no folder part (no '/'): the end of a walk up through the parents.
int PFS_no_directory(const char* path);

// A folder listing: one block from the C heap (release it with free). The entries themselves
// are kept in the layer's one shared list, so only the listing opened last may be read.
struct PFS_DirListing;
// Opens a listing of folder (resolved with PFS_find_file): its entries but the hidden ones
// (names beginning with "."), each marked file or folder, sorted by name ignoring letter case
// (equal names keep their order) unless sorting is switched off. patterns: a comma-separated
// list of name patterns, null for "*.*". With reuse set and the folder of the previous listing
// the entries read then are kept; otherwise the folder is read anew. A folder that does not
// exist gives an empty listing. Null only when memory runs out.
PFS_DirListing* PFS_open_dir(const char* folder, const char* patterns, int reuse);
// Copies the next file name of the listing that matches one of its patterns into out (which
// holds kPFS_DirNameMax bytes) and returns 1; 0 when none is left. Folders are passed over.
// "*.*" and "*" match every name; otherwise a pattern matches the name less a trailing "."
// followed by digits only: "*" any run of characters, "?" one character, letters compared
// ignoring case. The whole entry name is copied.
constexpr int kPFS_DirNameMax = 1536;
int PFS_read_dir(PFS_DirListing* listing, char* out);
// The listing services under their own names. PFS_list_open is PFS_open_dir (never reusing the
// entries read before) that lists folders beside files when folders is non-zero; PFS_list_next
// reads it as PFS_read_dir does. The listing is released with free().
PFS_DirListing* PFS_list_open(const char* folder, const char* pattern, int folders);
int PFS_list_next(PFS_DirListing* listing, char* out);
// Joins folder and name into result (ending in '/') and makes every missing folder of the
// joined path, as PFS_create_dir; non-zero when the folder exists afterwards.
int PFS_make_folder(char* result, const char* folder, const char* name);
// Removes the folder (a trailing '/' is allowed); only an empty folder goes. 0, or -1 when it
// was not removed.
int PFS_remove_folder(const char* folder);
// Switches the sorting of the listings on (the default) or off; the previous setting.
bool PFS_set_dir_sorting(bool on);

// Non-zero when name resolves (fdb_file_spec) to an existing file or folder; the resolved path
// goes to out. The third argument is accepted and not used.
int PFS_find_file(char* out, const char* name, const char* unused);
// A new temporary file name "<temporary folder><prefix><n>_<m>.tmp" naming no existing file;
// non-zero on success, 0 with the trace "PFS_make_temp %s : FAILED\n".
int PFS_make_temp(char* buffer, const char* prefix);
// The layer's temporary folder ($TMPDIR, else /tmp; without a trailing '/') into buffer: 1, or 0
// (buffer untouched) when it is longer than max_length characters or the buffer is null.
int PFS_get_temp_folder(int max_length, char* buffer);
// Sets the two mode values; the previous first value.
int PFS_set_mode(int first, int second);
int PFS_get_mode(int which);
// The naming style of the path layer's names (its first mode value): 1 the old short style of
// native documents below version 300, 0 the current one. The previous style.
inline int PFS_set_name_style(int style) { return PFS_set_mode(style, PFS_get_mode(1)); }
// 0 when the access to the path is allowed (mode 0 existence, 2 write, 4 read, or a sum of
// them), else -1 (also for a null path or another mode).
int LWQ_Access(const char* path, int mode);
// ASCII lower case in place (other bytes unchanged); nothing for null.
void LWQ_StrLower(char* text);
// 0 when both texts are equal (case-sensitive; two null texts are equal), else 1.
int LWQ_StrDiffers(const char* text, const char* other);
// The name-and-type part (name, dot, type) of a specification into out.
void FileNameGetNameType(const char* spec, char* out);
// The node, device and folder part of a specification (up to and with its last '/', '\\' or
// ':'; empty for a bare name) into out, at most kPFS_PathMax - 1 bytes.
void FileNameGetDirectory(const char* spec, char* out);

// ---------------------------------------------------------------- the file search of a load
// Files named by a document (linked files, images, fonts) are looked for as named, then in the
// two search-folder lists of the path layer: the search folders (a load adds its own folder and
// QUOR_IMGDIR; the newest is searched first) and the remembered folders (the configured search
// folders and the folders of files found before; in the order added), then beside the reference
// folder the caller gives, then through the ask-user callback when one is installed and the
// missing-file mode allows it. Each list holds at most 32 folders. In a folder the name's
// name-and-type part is looked for.
//
// The search keeps two flags for its callers, for the time of a document load: cancel (set
// when the user refused a file; a set flag stops every later search beyond the name as given)
// and accept (the last answer: whether files found elsewhere, or missing, are taken).
constexpr int kPFS_SearchListMax = 32;
// The buffer of a found path.
constexpr int kPFS_FoundPathMax = 1536;

// Results of PFS_search_file.
enum {
  kPFS_NotFound = 0,
  kPFS_FoundAsNamed = 1,
  kPFS_FoundByUser = -1,  // through the ask-user callback (the choice is remembered)
  kPFS_FoundBesideReference = 199,
};
// found (kPFS_FoundPathMax bytes) receives the path of the file found. 1 found as named (the
// name unchanged); 100 + n found in search
// folder n (PFS_add_search_folder's answer); 200 + n found in remembered folder n (1 the first
// added); 199 beside the reference folder; -1 through the ask-user callback or a substitution
// it made before; 0 not found (also for a name that does not fit). A found path that would not
// fit counts as not found.
int PFS_search_file(char* found, const char* name, const char* reference_folder);
// Adds a search folder (at most 32, an empty or too long name refused): its index plus 100,
// or 0 when refused.
int PFS_add_search_folder(const char* folder);
// Adds a remembered folder unless it is present (at most 32); 1 when it is in the list.
int PFS_add_found_folder(const char* folder);
// Forgets the substitutions of the ask-user callback; the number of search folders.
int PFS_reset_found_names();
// Forgets the substitutions and cuts the search folders back to count.
void PFS_restore_search_folders(int count);
// Empties the search folders, the remembered folders and the substitutions.
void PFS_clear_search_lists();
// The number of search folders and remembered folders.
int PFS_search_folder_count();
int PFS_found_folder_count();
// Whether the ask-user callback is used (mode non-zero) and the value of PFS_missing_policy;
// the previous mode.
int PFS_set_missing_file_mode(int mode, int policy);
int PFS_missing_policy();
// The ask-user callback: given the name looked for, it writes the file the user chose into
// found (kPFS_FoundPathMax bytes) and answers 1; it answers 0 when the user refused (the cancel
// flag is then set) and kPFS_AskSkip when the user passed over this file alone (the skip flag
// is then set until the next search; later searches go on). Each answer sets the cancel flag
// anew. The previous callback.
constexpr int kPFS_AskSkip = 2;
typedef int (*PFS_AskUserFn)(const char* name, char* found);
PFS_AskUserFn PFS_set_ask_user(PFS_AskUserFn ask);
// The flags shared with the callers; each setter answers the previous value.
bool PFS_search_cancelled();
bool PFS_set_search_cancelled(bool cancelled);
// Whether the ask-user callback skipped the file of the last search.
bool PFS_search_skipped();
bool PFS_set_search_skipped(bool skipped);
bool PFS_search_accepts();
bool PFS_set_search_accepts(bool accepts);
