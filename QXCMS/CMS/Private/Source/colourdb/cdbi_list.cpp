// Colour groups of the classic colour database brought up to date for their processes:
// values derived from each colour's entrance process, added colours propagated, the whole
// database synchronised and closed; the conversion of colour values between processes; and
// the listing of a group colour by colour.
#include "cdbi.h"

#include "cdbi_internal.h"
#include "tcachefile.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/cdbi_list";

// Null when cdb or its library is null, so callers that test only the result have tested cdb as
// well and may dereference it afterwards.
TProcFac *procs_of(CDB_DATA *cdb) { return cdb && cdb->library ? cdb->library->GetProcFac() : nullptr; }

// A null on either side compares as different. A process kind that GetKindText could not give
// therefore matches no kind name, and no caller has to test for it first.
bool nocase_is(const char *a, const char *b) { return a && b && reuse_strcmp_nocase(a, b) == 0; }

// Collects the names before the callers start work, so their loops can open, change and close
// things without an iteration of the group resource being in progress. Empty when there is no
// database or no group resource.
std::vector<std::string> group_names(CDB_DATA *cdb)
{
    std::vector<std::string> out;
    if (!cdb || !cdb->groups.get())
        return out;
    int32_t it = 0;
    char name[CDB_MAX_NAME + 1];
    // The same buffer receives each name, so emplace_back has to copy it into a string before the
    // next round overwrites it.
    while (cdbi_gr_next_group(cdb->groups.get(), &it, name) == 0)
        out.emplace_back(name);
    return out;
}

// Process names as an own copy, like group_names. With only_supported 0 the list covers all
// processes NextProcName knows; with 1 it is narrowed to the supported ones.
std::vector<std::string> process_names(CDB_DATA *cdb, int32_t only_supported)
{
    std::vector<std::string> out;
    if (TProcFac *procs = procs_of(cdb)) {
        int32_t it = 0;
        while (const char *p = procs->NextProcName(&it, nullptr, only_supported))
            out.emplace_back(p);
    }
    return out;
}

// Whether any colour of the group was entered in the process.
bool entered_in(CDB_DATA *cdb, const char *group, const char *proc)
{
    int32_t it = 0;
    CDB_ENTRY e;
    char name[CDB_MAX_NAME + 1];
    while (cdbi_next_colour(cdb, &it, group, &e, name))
        if (nocase_is(e.proc, proc))
            return true;
    return false;
}

// XYZ of all coordinates 1 (paper) of a process.
int32_t paper_xyz(CDB_DATA *cdb, const char *proc, double *xyz)
{
    TProcLinkFac *links = cdb->library->GetProcLinkFac();
    if (!links)
        return -1;
    const double ones[36] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    TMap map(-1, 0, 4, 0, 0, 3, 5, 0);
    return links->ConvertColour(proc, ones, "xyz", xyz, &map, 0, nullptr);
}

// Flushes the open files of groups that are not write protected; false when a write failed.
bool flush_open_files(CDB_DATA *cdb)
{
    bool ok = true;
    for (auto &f : cdb->open_files) {
        // Skips protected groups (positive) and also groups whose protection is unknown (-1).
        // Neither counts as a failure.
        if (cdbi_write_protection(cdb, f->group) != 0)
            continue;
        // One failed file does not end the loop; the remaining files still get their chance to be
        // written, and the failure shows in the result.
        if (!rdb_flush(f->rdb)) {
            reuse_errorf(kFile, __LINE__, "Unable to flush %s", f->key.c_str());
            ok = false;
        }
    }
    return ok;
}

// Common end of cdbi_close and cdbi_close_proc. Value files are written first, then the group
// resource, and write access is given up last, also when a flush failed, so that an error does not
// leave the database locked open for writing.
int32_t finish_close(CDB_DATA *cdb)
{
    bool ok = flush_open_files(cdb);
    if (TProcFac *procs = procs_of(cdb))
        procs->LoadProcList();
    if (cdb->groups && cdbi_gr_flush(cdb->groups.get()) != 0) {
        reuse_errorf(kFile, __LINE__, "%s", "Unable to flush cdb_group.res");
        ok = false;
    }
    cdb_close_write(cdb);
    return ok ? 0 : -1;
}

} // namespace

// ---- conversion --------------------------------------------------------------------------------

int32_t cdbi_convert_values(CDB_DATA *cdb, const char *source, const double *values, const char *destination,
                            double *out)
{
    TProcFac *procs = procs_of(cdb);
    TProcLinkFac *links = cdb && cdb->library ? cdb->library->GetProcLinkFac() : nullptr;
    if (!procs || !links || !source || !destination || !values || !out)
        return -1;
    const int32_t ns = procs->GetNrOfInks(source), nd = procs->GetNrOfInks(destination);
    if (ns <= 0 || nd <= 0 || ns > 36 || nd > 36)
        return -1;
    // For four or more inks the fourth coordinate starts at 1, the paper value, meaning no ink. It
    // is set in out itself, so this element changes even if the conversion fails later.
    if (nd >= 4)
        out[3] = 1;
    TMap map(nd >= 4 ? 3 : 0, 0, 4, nd >= 4 ? 2 : 0, 0, nd, 5, 0);
    map.SetBlack(1);
    double in[36] = {};
    std::memcpy(in, values, size_t(ns) * sizeof(double));
    const bool plain_source = nocase_is(source, "xyz") || nocase_is(source, "lab");
    if (!plain_source) {
        double z = 0, f = 0;
        if (procs->GetRange(source, &z, &f) != 0)
            return -1;
        // Maps the range start z to 1 and its end f to 0. With z = 0 and f = 100 a value of 25
        // becomes 1 - 25 / 100 = 0.75.
        for (int32_t i = 0; i < ns; ++i)
            in[i] = 1 - (in[i] - z) / (f - z);
    }
    // The conversion starts from what out holds, including the fourth value set above, and works
    // on a copy, so that a failure leaves the other elements of out as they were.
    double result[36] = {};
    std::memcpy(result, out, size_t(nd) * sizeof(double));
    if (links->ConvertColour(source, in, destination, result, &map, 0, nullptr) != 0)
        return -1;
    if (!nocase_is(destination, "xyz") && !nocase_is(destination, "lab")) {
        double z = 0, f = 0;
        if (procs->GetRange(destination, &z, &f) != 0)
            return -1;
        // The inverse of the scaling of the source: with z = 0 and f = 100 a coordinate of 0.75
        // gives 0 - (0.75 - 1) * 100 = 25.
        for (int32_t i = 0; i < nd; ++i)
            result[i] = z - (result[i] - 1) * (f - z);
    }
    std::memcpy(out, result, size_t(nd) * sizeof(double));
    return 0;
}

// Wraps cdbi_convert_values and adds the exchange of white points between XYZ and monitor
// processes. All other pairs, also those with an unknown source kind, go straight through.
int32_t cdbi_convert_colour(CDB_DATA *cdb, const char *source, const double *values, const char *destination,
                            double *out)
{
    TProcFac *procs = procs_of(cdb);
    if (!procs || !source || !destination)
        return -1;
    const char *source_kind = procs->GetKindText(source);
    const char *destination_kind = procs->GetKindText(destination);
    // Colours move between paper-relative and monitor-relative XYZ with the whites exchanged.
    if (nocase_is(source, "xyz") && (!destination_kind || nocase_is(destination_kind, "mon"))) {
        if (!destination_kind)
            return 0;
        // The XYZ values are expressed as Lab against the print white and turned back into XYZ
        // against the monitor white. A colour equal to the print white has Lab 100, 0, 0 and so
        // ends up as the monitor white instead of a tinted one.
        double print_white[3], monitor_white[3], lab[3], xyz[3];
        if (paper_xyz(cdb, "crom_offs", print_white) != 0 || paper_xyz(cdb, destination, monitor_white) != 0 ||
            sfm_xyz_to_lab(print_white, values, lab) != 0 || sfm_lab_to_xyz(monitor_white, lab, xyz) != 0)
            return -1;
        return cdbi_convert_values(cdb, "xyz", xyz, destination, out);
    }
    // The same exchange backwards: first to the monitor's own XYZ, then to Lab against the monitor
    // white, then to XYZ against the print white.
    if (nocase_is(source_kind, "mon") && nocase_is(destination, "xyz")) {
        double print_white[3], monitor_white[3], lab[3], xyz[3];
        if (cdbi_convert_values(cdb, source, values, "xyz", xyz) != 0 || paper_xyz(cdb, source, monitor_white) != 0 ||
            paper_xyz(cdb, "crom_offs", print_white) != 0 || sfm_xyz_to_lab(monitor_white, xyz, lab) != 0 ||
            sfm_lab_to_xyz(print_white, lab, out) != 0)
            return -1;
        return 0;
    }
    return cdbi_convert_values(cdb, source, values, destination, out);
}

// ---- bringing groups up to date ------------------------------------------------------------------

int32_t cdbi_update_group_proc(CDB_DATA *cdb, const char *group, const char *proc)
{
    TProcFac *procs = procs_of(cdb);
    if (!procs || !proc)
        return -1;
    for (const char *book : {"wqz", "wqzhexa", "Saphiro"})
        if (nocase_is(proc, book))
            return 0;
    const std::string g = cdbi_group_name(group);
    const int32_t wp = cdbi_write_protection(cdb, g.c_str());
    if (wp < 0)
        return -1;
    const int32_t cached = cdb_proc_is_cached(cdb, proc, g.c_str());
    if (cached < 0)
        return -1;
    // Tested before the write protection, so a protected group that does not cache the process
    // still succeeds; only real work on a protected group is refused.
    if (cached == 0)
        return 0;
    if (wp) {
        cdbi_reportf("%s", "Group write protected, not updated");
        return -1;
    }
    const char *kind = procs->GetKindText(proc);
    if (!kind)
        return -1;
    if (nocase_is(kind, "spec"))
        return 0;
    CDB_OPEN_FILE *target = cdbi_open_file(cdb, g.c_str(), proc, 1);
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, g.c_str());
    const int32_t n = procs->GetNrOfInks(proc);
    if (!target || target == CDBI_FILE_MISSING || !gen || gen == CDBI_FILE_MISSING || n <= 0 || n > 36)
        return -1;
    // The first value item stands for the whole set when looking whether a colour is already
    // there: "v" for a process with 4 inks, "v0" for one with 12.
    const std::string first_item = cdbi_value_item(n, 0);
    int32_t it = 0;
    CDB_ENTRY e;
    char name[CDB_MAX_NAME + 1];
    while (cdbi_next_colour(cdb, &it, g.c_str(), &e, name)) {
        const std::string topic = cdbi_colour_topic(name);
        const int32_t m = procs->GetNrOfInks(e.proc);
        CDB_OPEN_FILE *entrance = cdbi_open_file(cdb, g.c_str(), e.proc, 1);
        double in[36] = {};
        if (m <= 0 || m > 36 || !entrance || entrance == CDBI_FILE_MISSING ||
            cdbi_read_values(entrance->rdb, topic.c_str(), m, in, true) != 0) {
            cdbi_reportf("Unable to get colour values for colour %s in group %s", name, g.c_str());
            return -1;
        }
        const char *present = nullptr;
        // Clears an earlier error, so that the codes looked at below come from this lookup.
        rdb_clear_error();
        // Values already present are kept and not calculated again. After a failure a new run
        // therefore goes on with the colours still lacking, but a colour whose entered values
        // changed is not refreshed here.
        if (rdb_get_value(target->rdb, topic.c_str(), first_item.c_str(), &present))
            continue;
        const int32_t codes[] = {15, 0, 17, -1};
        if (cdbi_error_in(codes) != 0) {
            cdbi_reportf("Fatal error searching for colour %s", name);
            return -1;
        }
        // Error 15 is the case in which the colour has no topic yet in the target file; it must
        // exist before cdbi_write_values can put items under it.
        if (rdb_last_error() == 15 && !rdb_add_topic(target->rdb, target->fileno, topic.c_str(), "")) {
            cdbi_reportf("Unable to add topic %s to database", topic.c_str());
            return -1;
        }
        double out[36] = {};
        if (cdbi_convert_colour(cdb, e.proc, in, proc, out) != 0 ||
            cdbi_write_values(target->rdb, topic.c_str(), n, out, false, nullptr) != 0) {
            cdbi_reportf("Error updating colour %s for process %s", name, proc);
            return -1;
        }
    }
    return 0;
}

// Updates a group even if it is write protected, by lifting the protection for the duration of the
// call. On success write access stays open for the caller to close; on failure it is closed here.
int32_t cdbi_force_update_group_proc(CDB_DATA *cdb, const char *group, const char *proc)
{
    if (!cdb || !cdb->groups || cdb_open_write(cdb) != 1)
        return -1;
    const std::string g = cdbi_group_name(group);
    int32_t wp = 0, uwp = 0;
    if (cdbi_gr_get_wp(cdb->groups.get(), g.c_str(), &wp) != 0 ||
        cdbi_gr_get_uwp(cdb->groups.get(), g.c_str(), &uwp) != 0) {
        cdb_close_write(cdb);
        return -1;
    }
    // Both flags are cleared because cdbi_write_protection looks at uwp as well as wp, and either
    // would make cdbi_update_group_proc refuse.
    cdbi_gr_set_wp(cdb->groups.get(), g.c_str(), 0);
    cdbi_gr_set_uwp(cdb->groups.get(), g.c_str(), 0);
    const int32_t r = cdbi_update_group_proc(cdb, g.c_str(), proc);
    // Put back before the result is looked at, so the group gets its protection again after a
    // failed update too.
    cdbi_gr_set_wp(cdb->groups.get(), g.c_str(), wp);
    cdbi_gr_set_uwp(cdb->groups.get(), g.c_str(), uwp);
    if (r != 0)
        cdb_close_write(cdb);
    return r;
}

// Brings a group up to date for all processes it caches. The first failure returns before the mark
// for added colours is cleared, so the group still counts as having colours to propagate.
int32_t cdbi_update_group(CDB_DATA *cdb, const char *group)
{
    if (!cdb)
        return -1;
    const std::string g = cdbi_group_name(group);
    for (const std::string &proc : process_names(cdb, 0)) {
        if (cdb_proc_is_cached(cdb, proc.c_str(), g.c_str()) <= 0)
            continue;
        if (cdbi_update_group_proc(cdb, g.c_str(), proc.c_str()) != 0)
            return -1;
        cdbi_pos_set_colour(cdb, g.c_str(), 0);
    }
    cdb_clear_col_added(cdb, g.c_str());
    cdb->synchronising = false;
    return 0;
}

int32_t cdbi_update_proc(CDB_DATA *cdb, const char *proc)
{
    if (!cdb || !proc || cdb_open_write(cdb) != 1)
        return -1;
    const std::vector<std::string> groups = group_names(cdb);
    for (const std::string &g : groups)
        if (cdbi_force_update_group_proc(cdb, g.c_str(), proc) != 0)
            cdb_close_write(cdb);
    int32_t result = 0;
    for (const std::string &g : groups) {
        if (cdb_proc_is_cached(cdb, proc, g.c_str()) <= 0)
            continue;
        CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), proc, 1);
        if (!f || f == CDBI_FILE_MISSING) {
            result = -1;
            continue;
        }
        if (cdbi_write_protection(cdb, g.c_str()) == 0 && !rdb_flush(f->rdb))
            result = -1;
    }
    TProcFac *procs = procs_of(cdb);
    if (!procs || procs->LoadProcList() != 0)
        result = -1;
    return result;
}

// Updates each unprotected group for each process the colour database supports, then closes the
// database. The counts of groups and processes found are compared with the recorded ones; a
// difference gives a warning and does not stop the work.
int32_t cdbi_sync_database(CDB_DATA *cdb)
{
    TProcFac *procs = procs_of(cdb);
    int32_t nr_procs = 0, nrog = 0;
    if (!procs || !cdb->groups || procs->GetNrOfProcs(&nr_procs) != 0 ||
        cdbi_gr_get_nrog(cdb->groups.get(), &nrog) != 0)
        return -1;
    const std::vector<std::string> groups = group_names(cdb);
    const std::vector<std::string> all = process_names(cdb, 0);
    for (const std::string &proc : all) {
        if (!procs->IsCdbSupported(proc.c_str()))
            continue;
        int32_t visited = 0;
        for (const std::string &g : groups) {
            // Counted before the protection test, since nrog is compared with all groups and not
            // just with those updated.
            ++visited;
            if (cdbi_write_protection(cdb, g.c_str()) != 0)
                continue;
            if (cdbi_update_group_proc(cdb, g.c_str(), proc.c_str()) != 0)
                return -1;
        }
        if (visited != nrog)
            reuse_warning(0, "Number of groups not consistent in data base ");
    }
    if (int32_t(all.size()) != nr_procs)
        reuse_warning(0, "Number of processes not consistent in data base ");
    // The loops above have done the work the marks ask for. Without marks and with synchronising
    // set, cdbi_close goes directly to flushing and closing.
    cdb->marks.clear();
    cdb->synchronising = true;
    const int32_t r = cdbi_close(cdb);
    cdb->synchronising = false;
    return r == 0 ? 0 : -1;
}

int32_t cdbi_close(CDB_DATA *cdb)
{
    if (!cdb)
        return 0;
    bool ok = true;
    if (!cdb->synchronising) {
        // A copy, because cdbi_update_group clears the group's mark while this loop is still
        // running over the list.
        const std::vector<CDB_MARK> marks = cdb->marks;
        // Goes from the last mark to the first. A group that fails is remembered in ok, but the
        // other groups are still updated and the files are still flushed and closed.
        for (auto it = marks.rbegin(); it != marks.rend(); ++it)
            if (cdbi_update_group(cdb, it->group.c_str()) != 0)
                ok = false;
    }
    const int32_t r = finish_close(cdb);
    return ok && r == 0 ? 0 : -1;
}

// Like cdbi_close, but propagates added colours to the one given process. Here a failed update
// returns at once, without flushing or closing.
int32_t cdbi_close_proc(CDB_DATA *cdb, const char *proc)
{
    if (!cdb)
        return 0;
    if (!cdb->synchronising) {
        const std::vector<CDB_MARK> marks = cdb->marks;
        for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
            if (cdbi_update_group_proc(cdb, it->group.c_str(), proc) != 0)
                return -1;
            cdbi_pos_set_colour(cdb, it->group.c_str(), 0);
            cdb_clear_col_added(cdb, it->group.c_str());
            cdb->synchronising = false;
        }
    }
    return finish_close(cdb);
}

// Switches caching on for a group and leaves it with the processes its colours were entered in
// plus the given one. Files of other supported processes are removed, as their values can be
// derived again.
int32_t cdbi_cache_group_proc(CDB_DATA *cdb, const char *group, const char *proc)
{
    if (!cdb || !cdb->groups || !proc)
        return -1;
    const std::string g = cdbi_group_name(group);
    if (cdbi_gr_enable_caching(cdb->groups.get(), g.c_str()) != 0)
        return -1;
    // The process switched to is treated like the others: without colours entered in it its
    // old file goes, and the group is brought up to date for it afresh below.
    for (const std::string &p : process_names(cdb, 1)) {
        if (entered_in(cdb, g.c_str(), p.c_str())) {
            if (!cdbi_gr_supports_process(cdb->groups.get(), g.c_str(), p.c_str()))
                cdbi_gr_change_supproc(cdb->groups.get(), g.c_str(), p.c_str(), 1);
        } else {
            cdbi_remove_proc_file(cdb, g.c_str(), p.c_str(), "w");
        }
    }
    return cdbi_set_supported_proc(cdb, g.c_str(), proc, 1) == 0 ? 0 : -1;
}

// Adds a process to a group's supported ones and calculates its values, or takes it away together
// with its file. Returns 2, with nothing removed, when colours of the group were entered in the
// process.
int32_t cdbi_set_supported_proc(CDB_DATA *cdb, const char *group, const char *proc, int32_t adding)
{
    if (!cdb || !cdb->groups || !proc || cdb_open_write(cdb) != 1)
        return -1;
    const std::string g = cdbi_group_name(group);
    if (adding) {
        // The process is listed before the update, because cdbi_update_group_proc returns without
        // writing for a process the group does not cache.
        if (!cdbi_gr_supports_process(cdb->groups.get(), g.c_str(), proc) &&
            cdbi_gr_change_supproc(cdb->groups.get(), g.c_str(), proc, 1) != 0) {
            cdb_close_write(cdb);
            return -1;
        }
        if (cdbi_force_update_group_proc(cdb, g.c_str(), proc) != 0) {
            cdb_close_write(cdb);
            return -1;
        }
        return 0;
    }
    if (entered_in(cdb, g.c_str(), proc))
        return 2;
    if (cdbi_gr_change_supproc(cdb->groups.get(), g.c_str(), proc, 0) != 0) {
        cdb_close_write(cdb);
        return -1;
    }
    cdbi_remove_proc_file(cdb, g.c_str(), proc, "w");
    if (TProcFac *procs = procs_of(cdb))
        procs->LoadProcList();
    return 0;
}

// ---- listing -------------------------------------------------------------------------------------

const char *cdbi_gr_list_group(CDB_DATA *cdb, int32_t *mode, const char *group, const char *proc, double percentage,
                               const char *reference_proc, double *values, int32_t *column, int32_t *row)
{
    TProcFac *procs = procs_of(cdb);
    if (!procs || !mode || !proc || !values)
        return nullptr;
    const std::string g = cdbi_group_name(group);
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, g.c_str());
    if (!gen || gen == CDBI_FILE_MISSING)
        return nullptr;
    // Colours added earlier are propagated before the cursor moves, so that the colour reached has
    // values for the process.
    if (cdbi_added_mark(cdb, g.c_str(), proc) == 2 && cdbi_update_group(cdb, g.c_str()) != 0)
        return nullptr;
    // With a reference process cdb_get_col does the calculation, and the group need not cache the
    // process. Without one the stored values are read directly, which needs the cached file
    // checked for below.
    if (reference_proc && *reference_proc) {
        const char *topic = cdbi_move_cursor(gen, mode);
        if (!topic)
            return nullptr;
        percent_unescape_name(topic, cdb->list_name);
        if (cdb_get_col(cdb, g.c_str(), cdb->list_name, proc, percentage, reference_proc, values, column, row) != 0)
            return nullptr;
        return cdb->list_name;
    }
    if (cdb_proc_is_cached(cdb, proc, g.c_str()) <= 0) {
        reuse_errorf(kFile, __LINE__,
                     "cdb_supp not active for process %s, cdbi_gr_list_group not functioning use cdb_get_col instead",
                     proc);
        return nullptr;
    }
    const char *topic = cdbi_move_cursor(gen, mode);
    if (!topic)
        return nullptr;
    char name[1024];
    // Unescaped in a larger local buffer first, since an escaped topic can be longer than the name
    // it stands for; the plain name is then cut to CDB_MAX_NAME.
    reuse_strncpy0(name, topic, sizeof name - 1);
    percent_unescape_name(name, name);
    reuse_strncpy0(cdb->list_name, name, CDB_MAX_NAME);
    CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), proc, 0);
    if (!f || f == CDBI_FILE_MISSING)
        return nullptr;
    const int32_t n = procs->GetNrOfInks(proc);
    double z = 0, full = 0;
    if (n <= 0 || n > 36 || procs->GetRange(proc, &z, &full) != 0)
        return nullptr;
    CDB_ENTRY e;
    int32_t psx = 0, psy = 0;
    if (cdbi_read_entry(cdb, g.c_str(), cdb->list_name, &e) != 0 ||
        cdbi_gr_get_ps(cdb->groups.get(), g.c_str(), &psx, &psy) != 0) {
        cdbi_reportf("Unable to get colour values for colour %s in group %s", cdb->list_name, g.c_str());
        return nullptr;
    }
    // Column and row are optional. A page size of 0 in a direction gives position 0 there,
    // whatever the entry holds.
    if (column)
        *column = psx ? e.column : 0;
    if (row)
        *row = psy ? e.row : 0;
    double v[36] = {};
    const int32_t r = cdbi_read_values(f->rdb, cdbi_colour_topic(cdb->list_name).c_str(), n, v, false);
    // Only -1 is reported as an error; other non-zero results end the call quietly with null. The
    // cursor has already moved in both cases.
    if (r == -1) {
        cdbi_reportf("Unable to get colour values for colour %s in group %s", cdb->list_name, g.c_str());
        return nullptr;
    }
    if (r != 0)
        return nullptr;
    // Scales the distance from the range start z, not the value itself. With z = 0, a value of 80
    // at 50 percent gives 40; with z = 100, a value of 20 gives 100 + (20 - 100) * 0.5 = 60.
    for (int32_t i = 0; i < n; ++i)
        values[i] = z + (v[i] - z) * percentage / 100.0;
    return cdb->list_name;
}
