// Adding, replacing, removing, changing and renaming the colours of a classic colour group.
// Every operation checks the group's write protection and the colour's name before it takes
// the database's write lock, so that a refused change touches nothing.
#include "cdbi.h"

#include "cdbi_internal.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the records of a colour in step: its topic and entry in the group's general file, its
// values in the files of the processes the group keeps, and the group's counts of colours and
// pages. Both add functions settle number, place and page first and then share store_colour, which
// writes topics, entry and values before it raises the count. Removal, change and rename treat the
// general file first and then walk kept_processes for the process files. cb_modify_colour is
// composed of an add followed by a removal.
const char kFile[] = "QXCMS/CMS/Private/Source/cdbi_mod";
// Automatic placement of colours given by handles: pages of 5 columns of 5 rows, consecutive
// colours going down the rows of a column before the next column starts.
constexpr int32_t kAutoColumns = 5;
// A colour's place follows from its number modulo 5 * 5 = 25, so colours 0 to 24 fill one page and
// colour 25 opens the next.
constexpr int32_t kAutoRows = 5;

// Null stands for a missing database, a missing library or a library without a process factory, so
// callers need one test for all three.
TProcFac *procs_of(CDB_DATA *cdb) { return cdb && cdb->library ? cdb->library->GetProcFac() : nullptr; }

// A name that can be stored as a topic of the group's files: valid text, and its escaped
// form within the resource database's name limit.
bool storable(const char *name)
{
    // The limit applies to the escaped topic, which can differ in length from the name, so
    // measuring the name itself would not be enough.
    return cdbi_valid_name(name) && cdbi_colour_topic(name).size() <= size_t(RDB_NAME_MAX);
}

// Yes only for a protection value of exactly 0. A positive value means write protected and is
// reported here; a negative one means the state could not be had, and the refusal adds no message
// of its own.
bool writable(CDB_DATA *cdb, const std::string &g)
{
    const int32_t wp = cdbi_write_protection(cdb, g.c_str());
    if (wp != 0) {
        if (wp > 0)
            cdbi_reportf("group %s is not writable !; colour not added !", g.c_str());
        return false;
    }
    return true;
}

// Looks the colour up by asking for its entrance process; the process written to the local buffer
// is thrown away and only the result 0 counts as found.
bool exists(CDB_DATA *cdb, const std::string &g, const char *name)
{
    char proc[CDB_ENTRY_PROC_SIZE];
    return cdb_colour_entrance_process(cdb, g.c_str(), name, proc) == 0;
}

// True when the group keeps colours of the process as entrance values; reports the process
// otherwise.
bool entrance_supported(CDB_DATA *cdb, const char *proc, const std::string &g)
{
    // Zero and negative results both count as unsupported, so a failed query refuses the process
    // as well.
    if (cdb_proc_is_cached(cdb, proc, g.c_str()) > 0)
        return true;
    cdbi_reportf("Entrance process %s should have cdb_support !", proc);
    return false;
}

// A colour of the group may take the new name: the name can be stored and the group written.
bool may_rename(CDB_DATA *cdb, const std::string &g, const char *old_name, const char *new_name)
{
    // The name is tested before the protection, so an unusable name is reported even for a group
    // that is write protected.
    if (!storable(new_name)) {
        cdbi_reportf("Could not change color name %s to new name %s", old_name, new_name);
        return false;
    }
    return writable(cdb, g);
}

// True, reported, when another colour of the group has the new name (a change of letter
// case only keeps the colour's own name).
bool name_taken(CDB_DATA *cdb, const std::string &g, const char *old_name, const char *new_name)
{
    // The case-insensitive comparison comes first because a lookup of the new name could find the
    // colour itself: going from "Red" to "RED" must not be refused as a duplicate.
    if (reuse_strcmp_nocase(old_name, new_name) == 0 || !exists(cdb, g, new_name))
        return false;
    cdbi_reportf("Colour %s already exists in group, not replaced", new_name);
    return true;
}

// Takes the database's write lock and opens the group's general file; null when either fails.
CDB_OPEN_FILE *open_general(CDB_DATA *cdb, const std::string &g)
{
    // Only a result of 1 means that the lock is held; any other value ends here before a file is
    // opened.
    if (cdb_open_write(cdb) != 1)
        return nullptr;
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, g.c_str());
    // CDBI_FILE_MISSING is a marker and not a file. Turning it into null here lets callers
    // dereference the result after a plain null test.
    return gen && gen != CDBI_FILE_MISSING ? gen : nullptr;
}

// Opens the group for a new colour of the name: a colour of that name already there is
// removed when replace is set, else the addition is refused.
bool open_for_new_colour(CDB_DATA *cdb, const std::string &g, const char *name, int32_t replace)
{
    if (!open_general(cdb, g))
        return false;
    // The lookup runs after the lock is taken, so the answer still holds when the colour is
    // removed or added.
    if (exists(cdb, g, name)) {
        if (!replace) {
            cdbi_reportf("Colour %s already exists in group, not replaced", name);
            return false;
        }
        cdbi_remove_colour(cdb, g.c_str(), name);
    }
    return true;
}

// Names of the processes whose colours the group stores, gathered from the process factory. The
// names are copied into a list first, so callers can open and close process files while they go
// through it. Without a factory the list is empty.
std::vector<std::string> kept_processes(CDB_DATA *cdb, const std::string &g)
{
    std::vector<std::string> out;
    if (TProcFac *procs = procs_of(cdb)) {
        int32_t it = 0;
        while (const char *p = procs->NextProcName(&it, nullptr, 0))
            if (cdb_proc_is_cached(cdb, p, g.c_str()) > 0)
                out.emplace_back(p);
    }
    return out;
}

// Stores a new colour at the end of the group: topics, entry and values. The caller has made
// every check and holds the write lock.
int32_t store_colour(CDB_DATA *cdb, const std::string &g, const char *name, const char *proc, const double *values,
                     CDB_ENTRY *entry, bool protect)
{
    TProcFac *procs = procs_of(cdb);
    // The number of values written equals the ink count of the process. The callers have already
    // held it to 1 to 36, the size of their value arrays.
    const int32_t n = procs->GetNrOfInks(proc);
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, g.c_str());
    CDB_OPEN_FILE *pf = cdbi_open_file(cdb, g.c_str(), proc, 1);
    // Both files must be there before the first topic is added, so a missing one ends the call
    // with nothing written.
    if (!gen || gen == CDBI_FILE_MISSING || !pf || pf == CDBI_FILE_MISSING)
        return -1;
    const std::string topic = cdbi_colour_topic(name);
    // The colour needs a topic in both files, but when the process file is the general file itself
    // a second add of the same topic would clash, hence the comparison of the pointers.
    if (!rdb_add_topic(gen->rdb, gen->fileno, topic.c_str(), "") ||
        (pf != gen && !rdb_add_topic(pf->rdb, pf->fileno, topic.c_str(), ""))) {
        cdbi_reportf("Unable to add colour %s to database", name);
        return -1;
    }
    char text[512];
    // The entry (process, number, place and page) goes as one text into item "cepm" of the general
    // file; the process file gets the values alone.
    if (cdbi_format_entry(cdb, g.c_str(), entry, text) != 0 ||
        !rdb_add_item(gen->rdb, topic.c_str(), "cepm", text, "")) {
        cdbi_reportf("Unable to add item %s to database ", "cepm");
        return -1;
    }
    // Handed to cdbi_write_values as a buffer so that the message below can name an item; it
    // starts as "v", the plain value item.
    char item[8] = "v";
    if (cdbi_write_values(pf->rdb, topic.c_str(), n, values, protect, item) != 0) {
        cdbi_reportf("Unable to add item %s to database", item);
        return -1;
    }
    // The process is marked and the count raised last, when topics, entry and values are all
    // stored. The callers took the count as the new colour's number, so raising it earlier would
    // count a colour that failed to be written.
    cdb_set_col_added(cdb, g.c_str(), proc);
    return cdbi_gr_inc_nroc(cdb->groups.get(), g.c_str());
}

// The page of a new colour: a page starts at its first colour, and a group's first colour
// always starts page 0.
int32_t place_page(CDB_DATA *cdb, const std::string &g, bool starts_page, int32_t number)
{
    // Pages are numbered from 0, so the count minus 1 is the last page. With 2 pages, a colour
    // that starts a page raises the count to 3, is mapped as the first of page 2 and gets 2 back;
    // a colour that does not gets 1.
    int32_t nrop = cdbi_gr_get_nrop(cdb->groups.get(), g.c_str());
    if (nrop < 0)
        return -1;
    if (starts_page || nrop == 0) {
        cdbi_gr_inc_nrop(cdb->groups.get(), g.c_str());
        ++nrop;
        cdbi_page_map_add(cdb, g.c_str(), nrop - 1, number);
    }
    return nrop - 1;
}

} // namespace

// Adds a colour from plain values at a place chosen by the caller. The checks run from cheap to
// costly: arguments, name, protection, process, ink count, then lock and files. Column and row
// count only as far as the group's position flags use them.
int32_t cdbi_add_colour_values(CDB_DATA *cdb, const char *group, const char *name, const char *proc, int32_t replace,
                               const double *values, int32_t column, int32_t row)
{
    TProcFac *procs = procs_of(cdb);
    if (!procs || !cdb->groups || !proc || !values)
        return -1;
    const std::string g = cdbi_group_name(group);
    if (!storable(name)) {
        cdbi_reportf("Unable to add colour %s to database", name ? name : "");
        return -1;
    }
    if (!writable(cdb, g))
        return -1;
    if (!entrance_supported(cdb, proc, g))
        return -1;
    // 36 is the largest number of values a colour may have here; the arrays for colour values in
    // this code are of that size.
    if (procs->GetNrOfInks(proc) <= 0 || procs->GetNrOfInks(proc) > 36) {
        cdbi_reportf("Entrance process %s does not exist ", proc);
        return -1;
    }
    // The entrance file opens before a colour being replaced is removed: a file that cannot be
    // opened leaves the old colour in place.
    if (!open_general(cdb, g))
        return -1;
    CDB_OPEN_FILE *pf = cdbi_open_file(cdb, g.c_str(), proc, 1);
    if (!pf || pf == CDBI_FILE_MISSING)
        return -1;
    if (!open_for_new_colour(cdb, g, name, replace))
        return -1;
    // Removing the old colour may have rewritten the open files: take the entrance file afresh.
    pf = cdbi_open_file(cdb, g.c_str(), proc, 1);
    if (!pf || pf == CDBI_FILE_MISSING)
        return -1;
    // A mark of 2 for the process has the group brought up to date before the new colour goes in,
    // and a failure of that update ends the addition.
    if (cdbi_added_mark(cdb, g.c_str(), proc) == 2 && cdbi_update_group(cdb, g.c_str()) != 0)
        return -1;
    int32_t psx = 0, psy = 0;
    // Read after a colour of the same name was removed, so a replacement goes to the end. In a
    // group of 10, replacing colour 3 leaves 9 colours and the new one becomes number 9.
    const int32_t nroc = cdbi_gr_get_nroc(cdb->groups.get(), g.c_str());
    if (nroc < 0 || cdbi_gr_get_ps(cdb->groups.get(), g.c_str(), &psx, &psy) != 0)
        return -1;
    CDB_ENTRY e;
    reuse_strncpy0(e.proc, proc, sizeof e.proc - 1);
    e.derived = 1;
    e.number = nroc;
    // A coordinate whose position flag is off is stored as 0 whatever the caller passed, and a
    // negative one is raised to 0.
    e.column = psx ? std::max(0, column) : 0;
    e.row = psy ? std::max(0, row) : 0;
    // With both flags a page starts at column 0, row 0; with rows alone, row 0 is enough. With
    // columns alone no colour starts a page this way, and place_page opens one just for the
    // group's first colour.
    const bool starts_page = psy && e.row == 0 && (!psx || e.column == 0);
    const int32_t page = place_page(cdb, g, starts_page, nroc);
    if (page < 0)
        return -1;
    // Without position flags the entry stays on page 0, though place_page has still counted a page
    // for the group's first colour.
    e.page = psx || psy ? page : 0;
    if (store_colour(cdb, g, name, proc, values, &e, false) != 0)
        return -1;
    if ((psx || psy) && column == 0 && row == 0)
        cdbi_page_map_add(cdb, g.c_str(), e.page, nroc);
    return 0;
}

// Adds the colour behind a handle, placed automatically. A non-empty name argument wins over the
// handle's own name. If the group does not keep the handle's process, the colour is converted and
// entered as "xyz" instead of being refused.
int32_t cdbi_add_colour(CDB_DATA *cdb, const char *group, CDB_COLOR colour, const char *name, int32_t replace,
                        int32_t protect)
{
    TProcFac *procs = procs_of(cdb);
    if (!procs || !cdb->groups.get())
        return -1;
    const std::string g = cdbi_group_name(group);
    char own[CDB_NAME_SIZE] = {};
    cdb_color_get_colorname(colour, own);
    const char *n = name && *name ? name : own;
    if (!*n) {
        cdbi_reportf("%s", "colour has no name !; colour not added !");
        return -1;
    }
    if (!storable(n)) {
        cdbi_reportf("Unable to add colour %s to database", n);
        return -1;
    }
    if (!writable(cdb, g))
        return -1;
    char proc[CDB_NAME_SIZE] = {};
    cdb_color_get_procname(colour, proc);
    double values[36] = {};
    std::string entrance = proc;
    // The handle's own process can be the entrance process when the group keeps it, and its
    // coordinates are then stored without conversion.
    if (proc[0] && cdb_proc_is_cached(cdb, proc, g.c_str()) > 0) {
        if (cdb_color_get_coord(colour, proc, values) != 0)
            return -1;
    } else {
        cdbi_reportf("Entrance process %s should have cdb_support, color added as xyz !", proc);
        double own_values[36] = {};
        // The order matters: without a process name there is nothing to read, and without
        // coordinates nothing to convert. The own coordinates go to a separate array, so values
        // holds nothing but the xyz result.
        if (!proc[0] || cdb_color_get_coord(colour, proc, own_values) != 0 ||
            cdbi_convert_colour(cdb, proc, own_values, "xyz", values) != 0)
            return -1;
        entrance = "xyz";
    }
    // Asked for the process that is really stored, which after the fallback is "xyz" and not the
    // handle's process.
    const int32_t count = procs->GetNrOfInks(entrance.c_str());
    if (count <= 0 || count > 36) {
        cdbi_reportf("Entrance process %s does not exist ", entrance.c_str());
        return -1;
    }
    // The update comes before open_for_new_colour, so if it fails a colour about to be replaced is
    // still in the group.
    if (cdbi_added_mark(cdb, g.c_str(), entrance.c_str()) == 2 && cdbi_update_group(cdb, g.c_str()) != 0)
        return -1;
    if (!open_for_new_colour(cdb, g, n, replace))
        return -1;
    const int32_t nroc = cdbi_gr_get_nroc(cdb->groups.get(), g.c_str());
    if (nroc < 0)
        return -1;
    // Colour number 33 gives slot 33 % 25 = 8, thus column 8 / 5 = 1 and row 8 % 5 = 3. Numbers 0,
    // 25 and 50 give slot 0 and open a page below.
    const int32_t slot = nroc % (kAutoColumns * kAutoRows);
    CDB_ENTRY e;
    reuse_strncpy0(e.proc, entrance.c_str(), sizeof e.proc - 1);
    e.derived = 1;
    e.number = nroc;
    e.column = slot / kAutoRows;
    e.row = slot % kAutoRows;
    const int32_t page = place_page(cdb, g, slot == 0, nroc);
    if (page < 0)
        return -1;
    e.page = page;
    return store_colour(cdb, g, n, entrance.c_str(), values, &e, protect != 0);
}

// Takes the colour out of the general file and the kept process files, lowers the count and closes
// the gap in the numbering. Also used by open_for_new_colour for a replacement, so it does its own
// protection check and locking.
int32_t cdbi_remove_colour(CDB_DATA *cdb, const char *group, const char *name)
{
    if (!cdb || !cdb->groups || !name)
        return -1;
    const std::string g = cdbi_group_name(group);
    const int32_t wp = cdbi_write_protection(cdb, g.c_str());
    if (wp != 0) {
        if (wp > 0)
            cdbi_reportf("Unable to remove colour %s, from group %s, is write protected", name, g.c_str());
        return -1;
    }
    if (cdb_open_write(cdb) != 1)
        return -1;
    // The number must be read while the topic still exists; it decides further down which colours
    // move up.
    const int32_t c = cdbi_colour_number(cdb, g.c_str(), name);
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, g.c_str());
    if (c < 0 || !gen || gen == CDBI_FILE_MISSING)
        return -1;
    const std::string topic = cdbi_colour_topic(name);
    if (!rdb_remove_topic(gen->rdb, gen->fileno, topic.c_str())) {
        cdbi_reportf("Unable to remove colour %s, from group %s", name, g.c_str());
        return -1;
    }
    for (const std::string &p : kept_processes(cdb, g)) {
        CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), p.c_str(), 0);
        // A kept process need not have a file in this group, and then there is nothing to remove
        // for it.
        if (!f || f == CDBI_FILE_MISSING)
            continue;
        // Clears what earlier calls left behind, so that cdbi_error_in judges the error of this
        // removal alone.
        rdb_clear_error();
        const bool removed = rdb_remove_topic(f->rdb, f->fileno, topic.c_str()) != 0;
        const int32_t codes[] = {0, 15, 17, -1};
        // A removal that did not succeed is not a failure by itself: the loop goes on unless
        // cdbi_error_in also returns non-zero for the list, which ends with -1.
        if (!removed && cdbi_error_in(codes) != 0) {
            cdbi_reportf("Unable to remove colour %s, from group %s", name, g.c_str());
            return -1;
        }
        // Files whose mark is not 1 are closed after the removal, and if a topic was really taken
        // out the database is flagged for resynchronisation.
        if (cdbi_added_mark(cdb, g.c_str(), p.c_str()) != 1) {
            cdbi_close_file(cdb, g.c_str(), p.c_str());
            if (removed)
                cdb->resync = true;
        }
    }
    if (cdbi_gr_dec_nroc(cdb->groups.get(), g.c_str()) != 0)
        return -1;
    // Renumber the colours behind the removed one.
    struct Later {
        // A copy is needed because the walk below writes each name into the same buffer.
        std::string name;
        CDB_ENTRY entry;
    };
    // The entries are collected before any is rewritten, so the writes cannot disturb the walk.
    // Removing colour 3 of 0 to 6 turns 4, 5 and 6 into 3, 4 and 5; their columns, rows and pages
    // stay as they were.
    std::vector<Later> later;
    int32_t it = 0;
    CDB_ENTRY e;
    char colour[CDB_MAX_NAME + 1];
    while (cdbi_next_colour(cdb, &it, g.c_str(), &e, colour))
        if (e.number > c)
            later.push_back({colour, e});
    for (Later &l : later) {
        --l.entry.number;
        if (cdbi_write_entry(cdb, g.c_str(), l.name.c_str(), &l.entry) != 0)
            return -1;
    }
    // Runs when the last colour has gone; the result is not looked at, so the removal of the
    // colour still counts as done.
    if (cdbi_gr_get_nroc(cdb->groups.get(), g.c_str()) == 0)
        cdbi_remove_proc_file(cdb, g.c_str(), "spec", "w");
    return 0;
}

// Gives an existing colour new values and, if wanted, a new name, entrance process and place. A
// negative page, column or row keeps the stored one. The colour keeps its number, unlike with a
// removal and a new addition.
int32_t cdbi_change_colour(CDB_DATA *cdb, const char *group, const char *old_name, const char *new_name,
                           const char *proc, const double *values, int32_t page, int32_t column, int32_t row)
{
    TProcFac *procs = procs_of(cdb);
    if (!procs || !cdb->groups || !old_name || !new_name || !proc || !values)
        return -1;
    const std::string g = cdbi_group_name(group);
    if (!may_rename(cdb, g, old_name, new_name))
        return -1;
    if (!entrance_supported(cdb, proc, g))
        return -1;
    const int32_t n = procs->GetNrOfInks(proc);
    if (n <= 0 || n > 36)
        return -1;
    CDB_OPEN_FILE *gen = open_general(cdb, g);
    if (!gen)
        return -1;
    // Compared with letter case, so "red" to "Red" is a rename and the topics are rewritten, while
    // name_taken lets it pass as the colour's own name.
    const bool renamed = std::strcmp(old_name, new_name) != 0;
    if (renamed && name_taken(cdb, g, old_name, new_name))
        return -1;
    CDB_ENTRY e;
    // The stored entry is the base for the new one: the number and whatever is not set below carry
    // over.
    if (!exists(cdb, g, old_name) || cdbi_read_entry(cdb, g.c_str(), old_name, &e) != 0) {
        cdbi_reportf("Colour %s does not exist in group, not replaced", old_name);
        return -1;
    }
    const std::string old_topic = cdbi_colour_topic(old_name), new_topic = cdbi_colour_topic(new_name);
    // The topic is renamed before the entry is written, because the item below is stored under the
    // new topic.
    if (renamed && !rdb_rename_topic(gen->rdb, old_topic.c_str(), new_topic.c_str())) {
        cdbi_reportf("Could not change color name %s to new name %s", old_name, new_name);
        return -1;
    }
    reuse_strncpy0(e.proc, proc, sizeof e.proc - 1);
    if (page >= 0) {
        e.page = page;
        // Pages count from 0, so page 3 in a group of 3 pages is a new one and makes the count 4.
        if (page >= cdbi_gr_get_nrop(cdb->groups.get(), g.c_str()))
            cdbi_gr_inc_nrop(cdb->groups.get(), g.c_str());
    }
    if (column >= 0)
        e.column = column;
    if (row >= 0)
        e.row = row;
    char text[512];
    if (cdbi_format_entry(cdb, g.c_str(), &e, text) != 0 ||
        !rdb_add_item(gen->rdb, new_topic.c_str(), "cepm", text, "")) {
        cdbi_reportf("Could not change color %s entry parameters", new_name);
        return -1;
    }
    // The given values hold for the entrance process alone. Values kept for other processes belong
    // to the former colour, so they are removed, and the resync flag is set after the loop.
    for (const std::string &p : kept_processes(cdb, g)) {
        const bool entrance = reuse_strcmp_nocase(p.c_str(), proc) == 0;
        CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), p.c_str(), entrance ? 1 : 0);
        if (!f || f == CDBI_FILE_MISSING)
            continue;
        const char *v = nullptr;
        // The colour counts as present if it has item "v" or "v0" or at least its topic; v itself
        // is not used afterwards.
        const bool present = rdb_get_value(f->rdb, old_topic.c_str(), "v", &v) ||
                             rdb_get_value(f->rdb, old_topic.c_str(), "v0", &v) ||
                             rdb_topic_exists(f->rdb, old_topic.c_str());
        if (renamed && present)
            rdb_rename_topic(f->rdb, old_topic.c_str(), new_topic.c_str());
        if (entrance) {
            // When the entrance process changes, its file may not know the colour yet, and the
            // values need a topic to be written under.
            if (!rdb_topic_exists(f->rdb, new_topic.c_str()))
                rdb_add_topic(f->rdb, f->fileno, new_topic.c_str(), "");
            // The old items go first so that none of them stays beside the new values.
            if (cdbi_remove_values(f->rdb, new_topic.c_str()) != 0 ||
                cdbi_write_values(f->rdb, new_topic.c_str(), n, values, false, nullptr) != 0) {
                cdbi_reportf("Error updating colour %s for process %s", new_name, proc);
                return -1;
            }
        } else {
            if (cdbi_remove_values(f->rdb, new_topic.c_str()) != 0) {
                cdbi_reportf("%s", "Unable to remove item from group");
                return -1;
            }
            cdbi_close_file(cdb, g.c_str(), p.c_str());
        }
    }
    cdb_set_col_added(cdb, g.c_str(), proc);
    cdb->resync = true;
    return 0;
}

// Changes just the name: topics are renamed in the general file and in the process files, while
// entry, number and values stay under them.
int32_t cdbi_rename_colour(CDB_DATA *cdb, const char *group, const char *old_name, const char *new_name)
{
    if (!cdb || !cdb->groups || !old_name || !new_name)
        return -1;
    const std::string g = cdbi_group_name(group);
    if (!may_rename(cdb, g, old_name, new_name))
        return -1;
    CDB_OPEN_FILE *gen = open_general(cdb, g);
    if (!gen)
        return -1;
    // Tested after the name, protection and lock checks, so renaming a colour to its present name
    // succeeds only where a real rename would be allowed.
    if (std::strcmp(old_name, new_name) == 0)
        return 0;
    if (name_taken(cdb, g, old_name, new_name))
        return -1;
    if (!exists(cdb, g, old_name)) {
        cdbi_reportf("Colour %s does not exist in group, not replaced", old_name);
        return -1;
    }
    const std::string old_topic = cdbi_colour_topic(old_name), new_topic = cdbi_colour_topic(new_name);
    if (!rdb_rename_topic(gen->rdb, old_topic.c_str(), new_topic.c_str())) {
        cdbi_reportf("Could not change color name %s to new name %s", old_name, new_name);
        return -1;
    }
    for (const std::string &p : kept_processes(cdb, g)) {
        CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), p.c_str(), 0);
        if (!f || f == CDBI_FILE_MISSING)
            continue;
        rdb_clear_error();
        // A process file without the colour is passed over. If a rename fails, cdbi_error_in
        // decides, as in the removal, whether the error counts.
        if (rdb_topic_exists(f->rdb, old_topic.c_str()) &&
            !rdb_rename_topic(f->rdb, old_topic.c_str(), new_topic.c_str())) {
            const int32_t codes[] = {0, 15, 17, -1};
            if (cdbi_error_in(codes) != 0) {
                cdbi_reportf("Unable to modify colourname %s to %s in group %s", old_name, new_name, g.c_str());
                return -1;
            }
        }
        cdbi_close_file(cdb, g.c_str(), p.c_str());
    }
    return 0;
}

// Replaces one colour handle by another under the new colour's own name. The new colour goes to
// the end and not to the old one's place: in a group of 10 it is added as number 10 and becomes 9
// when the old one is removed.
int32_t cb_modify_colour(CDB_DATA *cdb, const char *group, CDB_COLOR old_colour, CDB_COLOR new_colour)
{
    if (!cdb || !cdb->groups || !old_colour || !new_colour)
        return -1;
    const std::string g = cdbi_group_name(group);
    if (!writable(cdb, g))
        return -1;
    char proc[CDB_NAME_SIZE] = {};
    cdb_color_get_procname(new_colour, proc);
    // Checked here although cdbi_add_colour would fall back to xyz: a modification is refused if
    // the new colour's process is not kept by the group.
    if (!entrance_supported(cdb, proc, g) || !open_general(cdb, g))
        return -1;
    if (cdb_color_same(old_colour, new_colour)) {
        cdbi_reportf("%s", "Colour already exists in group, not replaced");
        return -1;
    }
    char old_name[CDB_NAME_SIZE] = {};
    cdb_color_get_colorname(old_colour, old_name);
    if (!old_name[0] || !exists(cdb, g, old_name)) {
        cdbi_reportf("Colour %s does not exist in group, not replaced", old_name);
        return -1;
    }
    // The addition comes before the removal, so the old colour is still there if the new one is
    // refused. With replace 0, a new colour whose name is already in the group is refused, the old
    // colour's name included.
    if (cdbi_add_colour(cdb, g.c_str(), new_colour, nullptr, 0, 0) != 0) {
        // Takes the last reported error off and reports it again with this function's position.
        if (const char *last = reuse_pop_error())
            reuse_error(last, kFile, __LINE__);
        return -1;
    }
    if (cdbi_remove_colour(cdb, g.c_str(), old_name) != 0) {
        reuse_errorf(kFile, __LINE__, "%s failed. Can not remove colour %s in group %s", "cb_modify_colour", old_name,
                     g.c_str());
        return -1;
    }
    return 0;
}
