// Group resource of a classic colour database: "cdb_group.res" with the database-wide topic
// "gr_global" (creation date, number of groups "nrog", highest type number "mtnr") and one
// topic "gr_<escaped group>" per colour group with its protection, counters, layout, name
// conversion switches, type number and the processes it keeps ("supproc").
#include "cdbi.h"

#include "cdbi_internal.h"
#include "qxcms_rdb_err.h"
#include "tcachefile.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <cms_base64_lock.h>
#include <platform/os/os.h>
#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/cdbi_gr";
const char kGlobal[] = "gr_global";
// Longest list of kept processes.
constexpr size_t kMaxSupproc = 1023;

// The single place where a group name becomes a topic name, so readers and writers agree on the
// escaping. cdbi_gr_next_group does the reverse.
std::string topic_of(const char *group) { return "gr_" + percent_escape(cdbi_group_name(group), kEscapeStandard); }

bool get_int(CDBI_GR *gr, const std::string &topic, const char *item, int32_t *out)
{
    // Reads into a local first, so *out keeps its old value on failure. A null group resource or
    // one without a database counts as a failed read, which is why many callers below do not test
    // for it.
    int v = 0;
    if (!gr || !gr->rdb || !rdb_get_int(gr->rdb, topic.c_str(), item, &v))
        return false;
    *out = v;
    return true;
}

bool set_int(CDBI_GR *gr, const std::string &topic, const char *item, int32_t value)
{
    return gr && gr->rdb && rdb_set_int(gr->rdb, topic.c_str(), item, value);
}

// Reads two items of a group topic; "Error finding group topic %s" with the text given.
int32_t get_pair(CDBI_GR *gr, const char *group, const char *a, const char *b, int32_t *x, int32_t *y,
                 const char *shown)
{
    const std::string topic = topic_of(group);
    int32_t vx = 0, vy = 0;
    // Both items are read before either output is written, so a failure leaves x and y untouched.
    // Either pointer may be null when the caller needs only one value.
    if (!get_int(gr, topic, a, &vx) || !get_int(gr, topic, b, &vy)) {
        cdbi_reportf("Error finding group topic %s", shown ? shown : topic.c_str());
        return -1;
    }
    if (x)
        *x = vx;
    if (y)
        *y = vy;
    return 0;
}

int32_t get_one(CDBI_GR *gr, const char *group, const char *item, int32_t *out)
{
    const std::string topic = topic_of(group);
    int32_t v = 0;
    if (!get_int(gr, topic, item, &v)) {
        cdbi_reportf("Error finding group topic %s", topic.c_str());
        return -1;
    }
    if (out)
        *out = v;
    return 0;
}

// Returns the number itself, with -1 for an item that cannot be read. The functions built on it
// therefore treat a negative result as failure.
int32_t counter(CDBI_GR *gr, const char *group, const char *item)
{
    const std::string topic = topic_of(group);
    int32_t v = 0;
    if (!get_int(gr, topic, item, &v)) {
        cdbi_reportf("Unable to find item %s for topic %s", item, topic.c_str());
        return -1;
    }
    return v;
}

int32_t set_counter(CDBI_GR *gr, const char *group, const char *item, int32_t n)
{
    const std::string topic = topic_of(group);
    if (!set_int(gr, topic, item, n)) {
        cdbi_reportf("Unable to modify item %s for topic %s", item, topic.c_str());
        return -1;
    }
    return 0;
}

int32_t global_change(CDBI_GR *gr, const char *item, int32_t delta)
{
    int32_t v = 0;
    if (!get_int(gr, kGlobal, item, &v)) {
        cdbi_reportf("%s", "Unable to get number of colour groups");
        return -1;
    }
    // The sum is clamped at zero: a decrement of a counter that is already 0 stores 0 again and
    // still succeeds.
    v += delta;
    if (v < 0)
        v = 0;
    if (!set_int(gr, kGlobal, item, v)) {
        cdbi_reportf("%s", "Unable to set number of colour groups");
        return -1;
    }
    return 0;
}

// The blank-separated names of a "supproc" value.
std::vector<std::string> split_names(const char *value)
{
    std::vector<std::string> out;
    std::string cur;
    // Empty pieces are dropped, so leading, trailing and doubled blanks do no harm: " a  b" gives
    // "a" and "b". cdbi_gr_change_supproc depends on this, as its first added name leaves a blank
    // in front.
    for (const char *p = value ? value : ""; *p; ++p) {
        if (*p == ' ') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(*p);
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

} // namespace

// ---- life of the file ---------------------------------------------------------------------------

int32_t cdbi_gr_create_group(TLibrary *library, const char *folder)
{
    if (!library)
        return -1;
    char path[1024];
    if (library->GetPath(path, sizeof path, folder, "cdb_group", "res", "w", false, nullptr) != 0)
        return -1;
    library->EnsureFolder(folder);
    // An empty file first, then pushed into a resource database of its own; the global topic is
    // written into it whole by the flush below.
    // Written beside the target and renamed over it: a link in its place is replaced, never
    // followed.
    if (!qxos::WriteFileAtomically(path, "", 0, false)) {
        reuse_errorf(kFile, __LINE__, "cannot create %s", path);
        return -1;
    }
    // From here on each failure has to close the database and remove the file already on disk.
    RDB *rdb = rdb_new(nullptr, nullptr);
    if (!rdb) {
        cdbi_reportf("%s", "cdbi_gr_create_group : cannot create resource database");
        std::remove(path);
        return -1;
    }
    const int fileno = rdb_add_resfile(rdb, path);
    // The file number 0 means failure, here as well as for cdbi_push_file further down.
    if (fileno == 0) {
        cdbi_reportf("Cannot push %s", path);
        rdb_close(rdb);
        std::remove(path);
        return -1;
    }
    // Failures of single items are collected and not returned at once, so every missing item is
    // reported and the close below is still reached.
    int32_t result = 0;
    char date[256];
    reuse_date_string(date);
    if (!rdb_add_topic(rdb, fileno, kGlobal, "")) {
        cdbi_reportf("%s", "Unable to add global group topic to the data base");
        result = -1;
    } else {
        if (!rdb_add_item(rdb, kGlobal, "date", date, "")) {
            cdbi_reportf("%s", "Unable to add 'date' item to global topic");
            result = -1;
        }
        if (!rdb_add_item(rdb, kGlobal, "nrog", "0", "")) {
            cdbi_reportf("%s", "Unable to add 'nrog' item to global topic");
            result = -1;
        }
        // A group added without a type number gets "mtnr" plus one, so the first such group in a
        // new file gets 101.
        if (!rdb_add_item(rdb, kGlobal, "mtnr", "100", "")) {
            cdbi_reportf("%s", "Unable to add 'mtnr' item to global topic");
            result = -1;
        }
    }
    // Written only when the whole topic was built.
    if (result == 0 && !rdb_flush(rdb)) {
        cdbi_reportf("%s", "Unable to flush cdb_group.res");
        result = -1;
    }
    // Closed before the file may be removed, so the database no longer works on it by then.
    rdb_close(rdb);
    // A file without its global topic is not left behind: the next open makes it again.
    if (result != 0)
        std::remove(path);
    return result;
}

// Opens the group file in a resource database of its own. The result belongs to the caller and
// ends with cdbi_gr_close; cdb is only referenced and has to outlive it.
CDBI_GR *cdbi_gr_open(CDB_DATA *cdb, const char *folder)
{
    auto *gr = new (std::nothrow) CDBI_GR;
    if (!gr)
        return nullptr;
    reuse_strncpy0(gr->folder, folder ? folder : "", sizeof gr->folder - 1);
    gr->cdb = cdb;
    // Clears errors left by earlier work, since rdb_last_error is tested just below and an old
    // error would make this open fail.
    rdb_clear_error();
    gr->rdb = rdb_new(nullptr, nullptr);
    if (!gr->rdb || rdb_last_error() != 0) {
        cdbi_reportf("%s", "Error opening colour database");
        cdbi_gr_close(gr);
        return nullptr;
    }
    // The number is kept because adding, removing and listing topics all need to say which file
    // they mean.
    gr->fileno = cdbi_push_file(cdb, gr->rdb, "cdb_group");
    if (gr->fileno == 0) {
        cdbi_gr_close(gr);
        return nullptr;
    }
    rdb_set_debug(gr->rdb, 0);
    rdb_set_case_mode(gr->rdb, 0);
    gr->open = 1;
    return gr;
}

void cdbi_gr_close(CDBI_GR *gr)
{
    if (!gr)
        return;
    // Called for half-opened objects from cdbi_gr_open too, so the database may still be null.
    // Changes are not flushed here; a caller that wants them kept calls cdbi_gr_flush first.
    if (gr->rdb)
        rdb_close(gr->rdb);
    delete gr;
}

int32_t cdbi_gr_flush(CDBI_GR *gr)
{
    if (!gr)
        return -1;
    if (!gr->rdb)
        return 0;
    // Three results are possible: -1 for a null object, 0 for written or nothing to write, and 1
    // for a failed write. A test for negative values alone would miss the last one.
    return rdb_flush(gr->rdb) ? 0 : 1;
}

int32_t cdbi_gr_reload(CDBI_GR *gr)
{
    if (!gr)
        return -1;
    if (!gr->rdb)
        return 0;
    // Checked before the pop, so a missing file leaves the topics already loaded in place. The
    // result 0 means that the file exists.
    if (cdbi_file_exists(gr->cdb, "cdb_group") != 0)
        return -1;
    rdb_clear_error();
    rdb_pop_resfile(gr->rdb);
    if (rdb_last_error() != 0) {
        cdbi_reportf("%s", "Unable to pop cdb_group out of rdb !");
        return -1;
    }
    // The pushed file may get another number than before, so the stored one is replaced; topics
    // would otherwise be listed or added under the wrong file.
    gr->fileno = cdbi_push_file(gr->cdb, gr->rdb, "cdb_group");
    if (gr->fileno == 0) {
        cdbi_reportf("%s", "Unable to push cdb_group !");
        return -1;
    }
    return 0;
}

// ---- groups -------------------------------------------------------------------------------------

int32_t cdbi_gr_add_group(CDBI_GR *gr, const char *group, int32_t psx, int32_t psy, int32_t mncx, int32_t mncy,
                          int32_t abbr, int32_t n2groc, int32_t type_nr, const char *tree, const char *comment,
                          int32_t create_proc_files)
{
    if (!gr || !gr->rdb || !gr->cdb)
        return -1;
    std::string name = cdbi_group_name(group);
    if (!cdbi_valid_name(name.c_str())) {
        cdbi_reportf("Unable to add colour group : %s to the data base", name.c_str());
        return -1;
    }
    // Only ASCII letters are folded, whatever the locale. The topic, the process files and the
    // test for "designer" below all use the folded name.
    for (char &c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    const std::string topic = topic_of(name.c_str());
    const char *old = nullptr;
    // Each group gets a "wp" item when it is added, so its presence stands for the group itself;
    // cdbi_gr_has_group asks the same way.
    if (rdb_get_value(gr->rdb, topic.c_str(), "wp", &old)) {
        reuse_warningf(1, "Colour group %s already exists, not overwritten", name.c_str());
        return -1;
    }
    if (cdb_open_write(gr->cdb) != 1)
        return -1;
    // A null or empty tree falls back to "w".
    const char *t = tree && *tree ? tree : "w";
    // The "gen" file is made for every group, even when create_proc_files is 0.
    if (cdbi_create_proc_file(gr->cdb, name.c_str(), "gen", t) != 0)
        return -1;
    TProcFac *procs = gr->cdb->library ? gr->cdb->library->GetProcFac() : nullptr;
    if (create_proc_files && procs) {
        int32_t it = 0;
        while (const char *proc = procs->NextProcName(&it, nullptr, 0)) {
            // Three-way answer: negative is an error and stops the whole addition, 0 skips the
            // process, and a positive value goes on to create its file.
            const int32_t cached = cdb_proc_is_cached(gr->cdb, proc, name.c_str());
            if (cached < 0)
                return -1;
            if (!cached)
                continue;
            const char *kind = procs->GetKindText(proc);
            if (!kind)
                return -1;
            // Processes of the kind "spec" get no file at this point, even when they are cached
            // for the group.
            if (reuse_strcmp_nocase(kind, "spec") == 0)
                continue;
            if (cdbi_create_proc_file(gr->cdb, name.c_str(), proc, t) != 0)
                return -1;
        }
    }
    // Read before the topic is added, since a group without a given type number takes the next one
    // after it.
    int32_t mtnr = 0;
    if (cdbi_gr_get_mtnr(gr, &mtnr) != 0)
        return -1;
    if (!rdb_add_topic(gr->rdb, gr->fileno, topic.c_str(), comment ? comment : "")) {
        cdbi_reportf("Unable to add colour group : %s to the data base", name.c_str());
        return -1;
    }
    // "designer" gets 3 whatever the caller passes. Otherwise a negative type_nr asks for a new
    // number: with "mtnr" at 100 the group gets 101, while a type_nr of 7 is stored as 7.
    const int32_t type = name == "designer" ? 3 : (type_nr < 0 ? mtnr + 1 : type_nr);
    struct Item {
        const char *item;
        int32_t value;
        const char *message;
    };
    // A psx or psy of 0 forces the matching mncx or mncy to 1, whatever was passed. Each message
    // must hold exactly one %s, as it is used as a format with the group name.
    const Item items[] = {
        {"uwp", 0, "Unable to add write protect item to col group %s"},
        {"wp", 0, "Unable to add write protect item to col group %s"},
        {"nroc", 0, "Unable to add number of col item to col group %s"},
        {"nrop", 0, "Unable to add number of col item to col group %s"},
        {"n2groc", n2groc, "Unable to add name to groc item to col group %s"},
        {"abbr", abbr, "Unable to add abbr item to col group %s"},
        {"psx", psx, "Unable to add psx item to col group %s"},
        {"psy", psy, "Unable to add psy item to col group %s"},
        {"mncx", psx ? mncx : 1, "Unable to add mncx item to col group %s"},
        {"mncy", psy ? mncy : 1, "Unable to add mncy item to col group %s"},
        {"type_nr", type, "Unable to add type_nr item to col group %s"},
    };
    for (const Item &i : items) {
        // rdb_add_item takes its values as text, hence the conversion; get_int reads them back as
        // numbers.
        const std::string v = std::to_string(i.value);
        if (!rdb_add_item(gr->rdb, topic.c_str(), i.item, v.c_str(), "")) {
            cdbi_reportf(i.message, name.c_str());
            return -1;
        }
    }
    // "mtnr" goes up by one for each added group, also when the type number was given. After the
    // example above it is 101, equal to the number just handed out.
    if (cdbi_gr_inc_nrog(gr) != 0 || cdbi_gr_inc_mtnr(gr) != 0)
        return -1;
    return 0;
}

int32_t cdbi_gr_new_group(CDBI_GR *gr, const char *group, int32_t psx, int32_t psy, int32_t mncx, int32_t mncy,
                          int32_t abbr, int32_t n2groc, int32_t type_nr, const char *tree, const char *comment)
{
    // The last argument asks for the files of the cached processes as well as "gen".
    return cdbi_gr_add_group(gr, group, psx, psy, mncx, mncy, abbr, n2groc, type_nr, tree, comment, 1);
}

int32_t cdbi_gr_remove_group(CDBI_GR *gr, const char *group)
{
    if (!gr || !gr->rdb || !gr->cdb)
        return -1;
    const std::string name = cdbi_group_name(group);
    int32_t wp = 0;
    // This getter fails for an unknown group, so removal stops here before anything is changed.
    if (cdbi_gr_get_write_protection(gr, name.c_str(), &wp) != 0)
        return -1;
    // Either flag blocks the removal, since the value read is "uwp" when that is set and "wp"
    // otherwise.
    if (wp) {
        cdbi_reportf("%s", "Group is write protected, not removed");
        return -1;
    }
    if (cdb_open_write(gr->cdb) != 1)
        return -1;
    // The type number is stored in the topic removed below, so it has to be read now; the
    // comparison at the end needs it.
    const int32_t type = cdbi_gr_type_nr(gr, name.c_str());
    int32_t mtnr = 0;
    if (type < 0 || cdbi_gr_get_mtnr(gr, &mtnr) != 0)
        return -1;
    // The processes the group keeps, asked before its topic goes.
    std::vector<std::string> kept;
    TProcFac *procs = gr->cdb->library ? gr->cdb->library->GetProcFac() : nullptr;
    if (procs) {
        int32_t it = 0;
        while (const char *proc = procs->NextProcName(&it, nullptr, 0))
            if (cdb_proc_is_cached(gr->cdb, proc, name.c_str()) > 0)
                kept.emplace_back(proc);
    }
    const std::string topic = topic_of(name.c_str());
    if (!rdb_remove_topic(gr->rdb, gr->fileno, topic.c_str())) {
        cdbi_reportf("Could not remove group %s", name.c_str());
        return -1;
    }
    if (cdbi_gr_dec_nrog(gr) != 0)
        return -1;
    // A failure for "gen" ends the call, while the files of the kept processes are each tried
    // without regard to the result.
    if (cdbi_remove_proc_file(gr->cdb, name.c_str(), "gen", "w") != 0)
        return -1;
    for (const std::string &proc : kept)
        cdbi_remove_proc_file(gr->cdb, name.c_str(), proc.c_str(), "w");
    // Only the highest number is given back. With "mtnr" at 101, removing type 101 lowers it to
    // 100 and the next new group gets 101 again; removing type 100 instead leaves a gap.
    if (type == mtnr)
        cdbi_gr_dec_mtnr(gr);
    cdbi_gr_flush(gr);
    return 0;
}

int32_t cdbi_gr_next_group(CDBI_GR *gr, int32_t *iterator, char *name)
{
    // Cleared before the other checks, so a caller finds an empty name after the last group and
    // after an error. Both cases return -1.
    if (name)
        name[0] = 0;
    if (!gr || !gr->rdb || !iterator || !name)
        return -1;
    for (;;) {
        // The position goes through an int of the library's own type and is stored back at once,
        // also for topics that are skipped; otherwise the loop would meet the same topic again.
        int mode = *iterator;
        const char *topic = rdb_list_topics(gr->rdb, gr->fileno, &mode);
        *iterator = mode;
        if (!topic)
            return -1;
        // Only the file's own topics are passed over: a group whose name holds "global" is a
        // group like any other.
        if (reuse_strcmp_nocase(topic, "_internal_") == 0 || reuse_strcmp_nocase(topic, kGlobal) == 0)
            continue;
        const char *p = std::strstr(topic, "gr_");
        if (!p) {
            cdbi_reportf("%s", "Error group topic name in group resource");
            return -1;
        }
        char decoded[1024];
        // The three characters of "gr_" are skipped, so "gr_abc" gives "abc". The name is then
        // unescaped in place.
        reuse_strncpy0(decoded, p + 3, sizeof decoded - 1);
        percent_unescape_name(decoded, decoded);
        // At most CDB_MAX_NAME characters are copied, so the caller's buffer needs room for that
        // many and a terminator.
        reuse_strncpy0(name, decoded, CDB_MAX_NAME);
        return 0;
    }
}

// ---- group items --------------------------------------------------------------------------------

int32_t cdbi_gr_get_mnc(CDBI_GR *gr, const char *group, int32_t *x, int32_t *y)
{
    return get_pair(gr, group, "mncx", "mncy", x, y, nullptr);
}

int32_t cdbi_gr_get_ps(CDBI_GR *gr, const char *group, int32_t *x, int32_t *y)
{
    const std::string name = cdbi_group_name(group);
    // Passes the plain group name for the message, where cdbi_gr_get_mnc passes null and the
    // escaped topic is shown instead.
    return get_pair(gr, group, "psx", "psy", x, y, name.c_str());
}

int32_t cdbi_gr_get_type_nr(CDBI_GR *gr, const char *group, int32_t *number)
{
    const std::string topic = topic_of(group);
    int32_t v = 0;
    if (!get_int(gr, topic, "type_nr", &v)) {
        cdbi_reportf("Error finding group topic %s and/or type_nr item", topic.c_str());
        return -1;
    }
    if (number)
        *number = v;
    return 0;
}

// Reads the "wp" item alone. The protection in force, which also takes "uwp" into account, comes
// from cdbi_gr_get_write_protection.
int32_t cdbi_gr_get_wp(CDBI_GR *gr, const char *group, int32_t *flag) { return get_one(gr, group, "wp", flag); }

int32_t cdbi_gr_has_group(CDBI_GR *gr, const char *group)
{
    // The value is not looked at: a group with "wp" at 0 exists just as well. Nothing is reported
    // when it is missing, so this suits a plain question.
    const char *v = nullptr;
    return gr && gr->rdb && rdb_get_value(gr->rdb, topic_of(group).c_str(), "wp", &v) ? 1 : 0;
}

int32_t cdbi_gr_get_write_protection(CDBI_GR *gr, const char *group, int32_t *flag)
{
    const std::string topic = topic_of(group);
    int32_t uwp = 0, wp = 0;
    if (!get_int(gr, topic, "uwp", &uwp)) {
        cdbi_reportf("Error finding group topic %s", topic.c_str());
        return -1;
    }
    // A nonzero "uwp" decides alone, and "wp" is then not even read. With "uwp" 0 and "wp" 1 the
    // result is 1; with "uwp" 2 it is 2, whatever "wp" holds.
    if (uwp == 0 && !get_int(gr, topic, "wp", &wp)) {
        cdbi_reportf("Error finding group topic %s", topic.c_str());
        return -1;
    }
    if (flag)
        *flag = uwp ? uwp : wp;
    return 0;
}

int32_t cdbi_gr_set_wp(CDBI_GR *gr, const char *group, int32_t flag)
{
    const std::string topic = topic_of(group);
    if (!set_int(gr, topic, "wp", flag)) {
        cdbi_reportf("Error modifying item 'wp' of topic %s", topic.c_str());
        return -1;
    }
    return 0;
}

int32_t cdbi_gr_set_uwp(CDBI_GR *gr, const char *group, int32_t flag)
{
    const std::string topic = topic_of(group);
    if (!set_int(gr, topic, "uwp", flag)) {
        cdbi_reportf("Error modifying item 'uwp' of topic %s", topic.c_str());
        return -1;
    }
    return 0;
}

int32_t cdbi_gr_get_uwp(CDBI_GR *gr, const char *group, int32_t *flag) { return get_one(gr, group, "uwp", flag); }

int32_t cdbi_gr_get_n2groc(CDBI_GR *gr, const char *group, int32_t *kind) { return get_one(gr, group, "n2groc", kind); }

int32_t cdbi_gr_get_abbr(CDBI_GR *gr, const char *group, int32_t *kind) { return get_one(gr, group, "abbr", kind); }

// Gives the number as the result, for callers such as cdbi_gr_remove_group that test for a
// negative value; cdbi_gr_get_type_nr gives it through a pointer and keeps it apart from the
// status.
int32_t cdbi_gr_type_nr(CDBI_GR *gr, const char *group) { return counter(gr, group, "type_nr"); }
int32_t cdbi_gr_get_nroc(CDBI_GR *gr, const char *group) { return counter(gr, group, "nroc"); }
int32_t cdbi_gr_get_nrop(CDBI_GR *gr, const char *group) { return counter(gr, group, "nrop"); }
int32_t cdbi_gr_set_nroc(CDBI_GR *gr, const char *group, int32_t n) { return set_counter(gr, group, "nroc", n); }
int32_t cdbi_gr_set_nrop(CDBI_GR *gr, const char *group, int32_t n) { return set_counter(gr, group, "nrop", n); }

int32_t cdbi_gr_inc_nroc(CDBI_GR *gr, const char *group)
{
    const int32_t n = cdbi_gr_get_nroc(gr, group);
    // A negative count means that the item could not be read. Going on would store 0 as if the
    // group had been empty.
    if (n < 0)
        return -1;
    cdbi_gr_set_nroc(gr, group, n + 1);
    return 0;
}

int32_t cdbi_gr_inc_nrop(CDBI_GR *gr, const char *group)
{
    const int32_t n = cdbi_gr_get_nrop(gr, group);
    if (n < 0)
        return -1;
    cdbi_gr_set_nrop(gr, group, n + 1);
    return 0;
}

int32_t cdbi_gr_dec_nroc(CDBI_GR *gr, const char *group)
{
    const std::string topic = topic_of(group);
    int32_t v = 0;
    if (!get_int(gr, topic, "nroc", &v)) {
        cdbi_reportf("Unable to find item %s for topic %s", "nroc", topic.c_str());
        return -1;
    }
    return set_counter(gr, group, "nroc", v - 1);
}

int32_t cdbi_gr_get_mtnr(CDBI_GR *gr, int32_t *value)
{
    // The pointer goes straight to get_int, which writes through it unchecked, so unlike the group
    // getters this one needs a non-null value. On failure the caller's variable is unchanged.
    if (!get_int(gr, kGlobal, "mtnr", value)) {
        cdbi_reportf("%s", "Unable to get number of colour groups");
        return -1;
    }
    return 0;
}

int32_t cdbi_gr_get_nrog(CDBI_GR *gr, int32_t *value)
{
    if (!get_int(gr, kGlobal, "nrog", value)) {
        cdbi_reportf("%s", "Unable to get number of colour groups");
        return -1;
    }
    return 0;
}

// These four share the read, clamp and write of global_change, so neither counter drops below 0.
int32_t cdbi_gr_inc_mtnr(CDBI_GR *gr) { return global_change(gr, "mtnr", 1); }
int32_t cdbi_gr_dec_mtnr(CDBI_GR *gr) { return global_change(gr, "mtnr", -1); }
int32_t cdbi_gr_inc_nrog(CDBI_GR *gr) { return global_change(gr, "nrog", 1); }
int32_t cdbi_gr_dec_nrog(CDBI_GR *gr) { return global_change(gr, "nrog", -1); }

// ---- caching of processes -----------------------------------------------------------------------

int32_t cdbi_gr_enable_caching(CDBI_GR *gr, const char *group)
{
    // On success the database stays open for writing; it is closed again here only when the item
    // cannot be added.
    if (!gr || !gr->rdb || cdb_open_write(gr->cdb) != 1)
        return -1;
    const std::string topic = topic_of(group);
    const char *v = nullptr;
    // An existing list is left alone, so calling this again does not lose the processes already in
    // it. The new item is empty: caching is on, but no process is kept yet.
    if (!rdb_get_value(gr->rdb, topic.c_str(), "supproc", &v)) {
        if (!rdb_add_item(gr->rdb, topic.c_str(), "supproc", "", "")) {
            cdbi_reportf("Unable to add item 'supproc' to group %s", cdbi_group_name(group).c_str());
            cdb_close_write(gr->cdb);
            return -1;
        }
    }
    return 0;
}

int32_t cdbi_gr_has_caching(CDBI_GR *gr, const char *group)
{
    const char *v = nullptr;
    // The presence of the item counts, not its content, so an empty list still means that caching
    // is enabled.
    return gr && gr->rdb && rdb_get_value(gr->rdb, topic_of(group).c_str(), "supproc", &v) ? 1 : 0;
}

int32_t cdbi_gr_supports_process(CDBI_GR *gr, const char *group, const char *proc)
{
    const char *v = nullptr;
    if (!gr || !gr->rdb || !proc || !rdb_get_value(gr->rdb, topic_of(group).c_str(), "supproc", &v))
        return 0;
    // Whole names are compared without case, so a process whose name is merely part of another one
    // is not taken for it. A group without the item supports none.
    for (const std::string &n : split_names(v))
        if (reuse_strcmp_nocase(n.c_str(), proc) == 0)
            return 1;
    return 0;
}

// Adds or removes one name in the list; cdbi_gr_enable_caching must have made the item before. As
// the blank separates the names, proc itself must not hold one.
int32_t cdbi_gr_change_supproc(CDBI_GR *gr, const char *group, const char *proc, int32_t add)
{
    if (!gr || !gr->rdb || !proc)
        return -1;
    const std::string topic = topic_of(group);
    const char *v = nullptr;
    if (!rdb_get_value(gr->rdb, topic.c_str(), "supproc", &v)) {
        cdbi_reportf("group caching is not enabled for group %s", cdbi_group_name(group).c_str());
        return -1;
    }
    std::string value;
    if (add) {
        // Appended without looking for the same name already in the list. On an empty list the
        // value starts with a blank, which split_names passes over.
        value = std::string(v ? v : "") + " " + proc;
    } else {
        // The list is rebuilt without any entry equal to proc, so repeated entries go together:
        // removing "a" from " a b A" leaves "b". A name that is not in the list is no error.
        for (const std::string &n : split_names(v)) {
            if (reuse_strcmp_nocase(n.c_str(), proc) == 0)
                continue;
            if (!value.empty())
                value += ' ';
            value += n;
        }
    }
    // The list is bounded: a process that does not fit is refused, the list stays.
    if (value.size() > kMaxSupproc || !rdb_change_value(gr->rdb, topic.c_str(), "supproc", value.c_str())) {
        cdbi_reportf("%s", "Unable to modify list of supported processes");
        return -1;
    }
    return 0;
}
