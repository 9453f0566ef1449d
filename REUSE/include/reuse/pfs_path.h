// The path layer of the font and file code: logical names, relative names, canonical folder
// names and the small file operations built on them.
//
// Names the layer accepts:
// - local paths ("/data/fonts/a.pfb"); '\' is taken as '/';
// - relative names beginning with "./" or "../", resolved against a base folder;
// - logical names "NAME:" optionally followed by a bracketed folder path "[a.b.c]" and a file
//   name: "QX_DATA_FONTS:" is the folder in the environment variable QX_DATA_FONTS,
//   "QX_DAT:[Resources.CMap]" the folder Resources/CMap/ below the folder in QX_DAT. A logical
//   name whose variable is not set does not resolve;
// - canonical names as FileNameToOut writes them ("file:/data/fonts/"); the prefix is dropped.
//
// Every output buffer holds PFS_NAME_MAX bytes; a result that would not fit fails and leaves
// the buffer empty. Folders in results end in '/'. Path components "." and ".." are folded
// lexically (a folder need not exist to be named).
#pragma once

#include <string>
#include <vector>

#include <cstddef>
#include <cstdint>

inline constexpr int PFS_NAME_MAX = 4096;

// Error codes of the layer (0 is success).
enum {
  PFS_ERR_EMPTY = 101,     // no name given
  PFS_ERR_LOGICAL = 103,   // a logical name whose variable is not set or is malformed
  PFS_ERR_RELATIVE = 104,  // a relative name without base folder
  PFS_ERR_TOO_LONG = 105,  // the result does not fit PFS_NAME_MAX bytes
  PFS_ERR_SYSTEM = 106     // the system refused (copy, delete)
};

// The local (system) name of name: logical names through the environment, relative names
// against base (a folder spec; a file spec's folder is taken). 0 or an error code.
int PFSToLocalName(char* out, const char* name, const char* base);

// Part mask of FileNameParse: 0 all, else the sum of the parts wanted.
enum { PFS_PART_NODE = 1, PFS_PART_DEVICE = 2, PFS_PART_DIRECTORY = 4, PFS_PART_NAME = 8, PFS_PART_TYPE = 16 };
// spec completed with the parts of def it lacks, then cut to the parts of mask. A relative
// spec with a default that has a folder is taken relative to that folder. A relative spec
// has no node, device or folder of its own: mask 7 gives an empty result for it. 0, or an
// error code.
int FileNameParse(char* out, const char* spec, const char* def, int mask);
// Longest folder FileNameGetDirectory writes, its terminating zero apart.
constexpr int kPFS_DirectoryMax = 1536;
// The node, device and folder part of a path (the folder of a file, ending in its separator, as
// FileNameParse with the first three parts gives it)
// into out, which holds kPFS_DirectoryMax + 1 bytes; a longer folder or a path without a
// folder gives an empty text. Non-zero when a folder was written.
int FileNameGetDirectory(char* out, const char* path);

// Whether the "file:" prefix is written by FileNameToOut (on at start); the previous value.
bool PFS_set_scheme_prefix(bool on);
// The out form of a folder: without base its canonical name "file:/abs/folder/"; with base
// (a folder spec) "file:./rest/" when the folder lies below the base, "file:../rest/" when it
// lies below the base's parent, else the canonical name. 0 or an error code.
int FileNameToOut(char* out, const char* folder, const char* base);

// The table of drive letters and network shares, here the folders of other machines mounted on
// this one ("//server/share" mounted on a local folder) and the shares this machine gives to its
// own folders ("//host/name" for a local folder). With rebuild the cached table is read anew from
// the system. With both vectors given, they receive the local names and the share names in
// table order. The number of entries.
int PFS_ShareList(bool rebuild, std::vector<std::string>* localNames, std::vector<std::string>* shareNames);

// The network form of a local name. This system shares no drives, so the local name itself
// (resolved and made absolute). 0 or an error code.
int FileNameToUNC(char* out, const char* local_name);

// The folder of a file spec, ending in '/': a spec ending in a separator, or naming an
// existing folder, is its own folder; otherwise the part up to the last separator. 0 or an
// error code.
int PFS_make_dirspec(char* out, const char* file_spec);

// The temporary folder, ending in '/': QX_TMP when set and a writable folder, else TMPDIR,
// else /tmp; remembered after the first call. Non-zero on success (the folder in out, at most
// length bytes with the terminator).
int PFS_tempdir(int length, char* out);
int PFS_make_tempdir(int length, char* out);  // the same

// Copies source to target through a temporary file beside target renamed over it, so target
// is never left half-written. Non-zero on success; on failure error_text (256 bytes, or null)
// says why.
int PFS_copy(char* error_text, const char* source, const char* target);

// Deletes the file a name resolves to. Non-zero when it was deleted, 0 when it was not or the
// name does not resolve.
int PFS_delete(const char* name);

// Testing aid: forgets the remembered temporary folder.
void PFS_reset_tempdir();

// The path-layer name of a local path: the out form of its folder (FileNameToOut, relative to
// base when base is given and the folder lies below it or its parent) followed by the file's
// name; an empty path gives an empty name. Non-zero on success.
int PFS_make_pfs(char* out, const char* local, const char* base);
// Server parts are those of network paths "//server/...". -1 when QX_V9_SERVER is unset or
// "NOSERVER", 0 when the path has no server part or another one, 1 when its server is the
// configured one (compared without regard to case).
int PFS_is_on_server(const char* path);
// 1 when both paths name a server and the servers are equal without regard to case.
int PFS_same_server(const char* a, const char* b);
// The safe form of a name's name-and-type part: "a"-"z", "0"-"9", "$", "-" and "_" kept, "A"-"Z"
// lowered, a blank made "_", any other byte two upper-case hexadecimal digits; the type part
// unchanged. Non-zero when it fitted size bytes (else it is cut).
int PFS_safe_name(char* out, const char* name, size_t size = PFS_NAME_MAX);
// The names the image-server code uses for the two above: the image server is the configured
// workflow server.
inline int PFS_server_safe_name(char* out, const char* name, size_t size = PFS_NAME_MAX) {
  return PFS_safe_name(out, name, size);
}
inline int PFS_on_image_server(const char* folder) { return PFS_is_on_server(folder); }
