// The classic colour database of one folder of the colour-database tree: colour groups whose
// colours are kept in resource files, one general file per group ("cdb_<group>_gen.res": a
// topic per colour with its entry "cepm") and one file per process that keeps colour values
// ("cdb_<group>_<process>.res": a topic per colour with its values "v" or "v0", "v1", ...),
// indexed by the group resource "cdb_group.res" and guarded between processes by the write
// lock "cdb_lock.lock". Group names are percent-escaped in file and topic names; the empty
// group name stands for the group "designer".
//
// CDB_DATA is the data holder of one such database; it counts its users. Changes stay in the
// open files until the database is closed (cdbi_close), which writes each changed file whole
// (through a temporary file renamed over it) and never writes a write-protected group.
//
// Results are 0 for success and -1 for failure unless a function says otherwise; failures are
// reported once through the central reporter. One thread uses a holder at a time.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RDB;
struct CDB_NCONV;
struct lock_file_t;
struct CDBI_GR;

inline constexpr int32_t CDB_ENTRY_PROC_SIZE = 256;
// Limits of names stored in the database: colour and group names (unescaped).
inline constexpr int32_t CDB_MAX_NAME = 255;
// Sizes of the open-file entry's kind and group fields.
inline constexpr int32_t CDB_KIND_SIZE = 128;

// A colour's entry in its group ("cepm"): entrance process, derivation flag, colour number,
// column, row and page.
struct CDB_ENTRY {
    char proc[CDB_ENTRY_PROC_SIZE] = {};
    int32_t derived = 0;
    int32_t number = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t page = 0;
};

// One open file of a group: its resource handle, the colour-name converter of a general file,
// the first colour and size of a display window, its kind ("gen" or a process) and group.
struct CDB_OPEN_FILE {
    std::string key;
    int32_t fileno = 0;
    RDB *rdb = nullptr;
    CDB_NCONV *nconv = nullptr;
    int32_t first_colour = 0;
    int32_t window = 0;
    char kind[CDB_KIND_SIZE] = {};
    char group[CDB_KIND_SIZE] = {};
};

// A group's added-colour mark: a colour was added in the process and the group's other
// process files are not yet up to date.
struct CDB_MARK {
    std::string group;
    char proc[129] = {};
    int32_t flag = 0;
};

// A group's page map: page number to the colour number of the page's first colour.
struct CDB_PAGE_MAP {
    std::string group;
    std::vector<std::pair<int32_t, int32_t>> pages; // sorted by page
};

class CDB_DATA {
public:
    // library: the database whose ink groups hold the classic colour database (borrowed; it
    // outlives the holder).
    CDB_DATA(TLibrary *library, const char *folder);
    CDB_DATA(const CDB_DATA &) = delete;
    CDB_DATA &operator=(const CDB_DATA &) = delete;
    ~CDB_DATA();

    TLibrary *library = nullptr;
    // Folder of the database in the colour-database tree ('.' separates sub-folders).
    std::string folder;
    // Holders of the database (colour records, ink groups); the last release deletes it.
    int32_t use_count = 1;
    std::vector<std::unique_ptr<CDB_OPEN_FILE>> open_files;
    struct GroupsClose {
        void operator()(CDBI_GR *gr) const;
    };
    // The group resource: the database's own, closed with it (cdbi_gr_close); the
    // classic-database functions borrow it through groups.get().
    std::unique_ptr<CDBI_GR, GroupsClose> groups;
    std::vector<CDB_PAGE_MAP> page_maps;
    std::vector<CDB_MARK> marks; // oldest first
    bool synchronising = false;
    // Set when colours were removed or changed in process files: the owner synchronises the
    // whole database after writing.
    bool resync = false;
    struct LockClose {
        void operator()(lock_file_t *lock) const;
    };
    // The write lock while the database is open for writing.
    std::unique_ptr<lock_file_t, LockClose> lock;
    CDB_ENTRY entry;
    double values[4][36] = {};
    // Name of the colour the last listing returned.
    char list_name[CDB_MAX_NAME + 1] = {};
};

// Opens the classic colour database of a folder (creating an empty "cdb_group.res" in the
// writable tree when neither tree has one); null when the group resource cannot be read.
CDB_DATA *cdb_data_new(TLibrary *library, const char *folder);
inline CDB_DATA *cdb_data_new(const TLibraryRef &library, const char *folder)
{
    return cdb_data_new(library.get(), folder);
}
// Raises the use count and returns the holder (null stays null).
CDB_DATA *cdb_data_use(CDB_DATA *cdb);
// Lowers the use count and deletes the holder at the last use (its open files are closed
// without writing and the write lock released); accepts null.
void cdb_data_release(CDB_DATA *cdb);

// 1 when the handle holds the write lock (taken now: every open file is read again); 0 with
// "Could not open database for write, locked by another user" when another holds it, or when
// reading again fails; 0 for no handle; -1 on a path error.
int32_t cdb_open_write(CDB_DATA *cdb);
// Releases the write lock; accepts null. 0.
int32_t cdb_close_write(CDB_DATA *cdb);
// 1 when the process has colour-database support for the group: listed in the group's
// "supproc" when it has one, else the process's own support flag; 0 otherwise; -1 on error.
int32_t cdb_proc_is_cached(CDB_DATA *cdb, const char *proc, const char *group);
// The next process name with colour-database support (iterator 0 starts), null at the end.
const char *cdb_next_process(CDB_DATA *cdb, int32_t *iterator, const char *prefix);
// Marks the group with the process (colour added); clears the mark with a null process.
int32_t cdb_set_col_added(CDB_DATA *cdb, const char *group, const char *proc);
int32_t cdb_clear_col_added(CDB_DATA *cdb, const char *group);
// Takes the group's file of a kind out of the open-file list, writes it unless the group is
// write protected, and frees it. 0, -1 when it is not open.
int32_t cdbi_close_file(CDB_DATA *cdb, const char *group, const char *kind);

// Reads a colour's entry from the group's general file; -1 with "Error colour %s badly
// introduced in group %s" when it is missing or damaged.
int32_t cdbi_read_entry(CDB_DATA *cdb, const char *group, const char *colour, CDB_ENTRY *entry);
// Entrance process of a colour of a group, without a report when the colour is unknown.
int32_t cdb_colour_entrance_process(CDB_DATA *cdb, const char *group, const char *colour, char *proc);
// The "cepm" text of an entry for the group's position flags (out: 512 bytes).
int32_t cdbi_format_entry(CDB_DATA *cdb, const char *group, const CDB_ENTRY *entry, char *out);
// Rewrites a colour's entry; -1 with "Unable to modify color entry parameters for color %s,
// in group %s".
int32_t cdbi_write_entry(CDB_DATA *cdb, const char *group, const char *colour, const CDB_ENTRY *entry);
// A colour's number, -1 when unknown; its page (0 without position flags), -1 on failure.
int32_t cdbi_colour_number(CDB_DATA *cdb, const char *group, const char *colour);
int32_t cdbi_colour_page(CDB_DATA *cdb, const char *group, const char *colour);
// The colour's values in the process at the tint percentage (100: as stored), read from the
// group's file of the process or derived from the entrance process, with its column and row.
// The reference process is accepted for the callers and not used: values are those of proc.
int32_t cdb_get_col(CDB_DATA *cdb, const char *group, const char *colour, const char *proc, double percentage,
                    const char *reference_proc, double *values, int32_t *column, int32_t *row);
// 1 when the book's position file "cb_<name>_pos" exists in either tree (folder "idb"), 2 for
// "sc_<name>_pos", -1 otherwise.
int32_t cdb_data_book_kind(TLibrary *library, const char *name);
