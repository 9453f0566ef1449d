// Data holder of a classic colour database (CDB_DATA) and the files of its colour groups:
// naming, finding, creating and opening them, the open-file list, the write lock, the
// colours' entries and the value reader.
#include "cdb_data.h"

#include "cdb_nconv.h"
#include "cdbi.h"
#include "cdbi_internal.h"
#include "qxcms_rdb_err.h"
#include "tcachefile.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <cms_base64_lock.h>
#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/cdb_data";
constexpr int32_t kPath = 1024;

// Key, multiplier and addend of the scrambler of protected colour values: constants of the
// stored format, not a secret.
constexpr uint16_t kScrambleKey = 0x5a3c;
constexpr uint16_t kScrambleMultiplier = 0x6d2b;
constexpr uint16_t kScrambleAddend = 0x1f47;
// A protected value item decodes to less than this many bytes.
constexpr size_t kMaxProtected = 256;

CDB_OPEN_FILE g_missing;

CDB_OPEN_FILE *find_open(CDB_DATA *cdb, const char *key)
{
    for (auto &f : cdb->open_files)
        if (reuse_strcmp_nocase(f->key.c_str(), key) == 0)
            return f.get();
    return nullptr;
}

void free_entry(CDB_OPEN_FILE *f)
{
    if (!f)
        return;
    if (f->rdb)
        rdb_close(f->rdb);
    cdb_nconv_destroy(f->nconv);
    f->rdb = nullptr;
    f->nconv = nullptr;
}

void drop_entry(CDB_DATA *cdb, CDB_OPEN_FILE *f)
{
    for (auto it = cdb->open_files.begin(); it != cdb->open_files.end(); ++it)
        if (it->get() == f) {
            free_entry(f);
            cdb->open_files.erase(it);
            return;
        }
}

bool is_wqz_book_proc(const char *group, const char *kind)
{
    if (reuse_strcmp_nocase(cdbi_group_name(group).c_str(), "wqz1000c") != 0)
        return false;
    for (const char *k : {"wqz", "wqzhexa", "versatec", "Saphiro"})
        if (reuse_strcmp_nocase(kind, k) == 0)
            return true;
    return false;
}

// Strict integer of an entry field.
bool parse_int(const char *text, int32_t *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = int32_t(v);
    return true;
}

// Parses a "cepm" text for the group's position flags. False for damaged entries: no
// process, a process name too long, a field that is not a number, a negative colour number
// or position.
bool parse_entry(const char *text, int32_t psx, int32_t psy, CDB_ENTRY *entry)
{
    std::string fields[6];
    int count = 0;
    const char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        if (count == 6)
            return false;
        fields[count++].assign(start, size_t(p - start));
    }
    if (count == 0 || fields[0].size() >= size_t(CDB_ENTRY_PROC_SIZE))
        return false;
    CDB_ENTRY e;
    std::memcpy(e.proc, fields[0].c_str(), fields[0].size() + 1);
    int32_t *targets[5] = {&e.derived, &e.number, nullptr, nullptr, nullptr};
    int slot = 2;
    if (psx)
        targets[slot++] = &e.column;
    if (psy)
        targets[slot++] = &e.row;
    if (psx || psy)
        targets[slot++] = &e.page;
    if (count - 1 > slot)
        return false;
    for (int i = 1; i < count; ++i)
        if (!parse_int(fields[i].c_str(), targets[i - 1]))
            return false;
    if (e.number < 0 || e.column < 0 || e.row < 0 || e.page < 0)
        return false;
    *entry = e;
    return true;
}

bool group_flags(CDB_DATA *cdb, const char *group, int32_t *psx, int32_t *psy)
{
    return cdb && cdb->groups && cdbi_gr_get_ps(cdb->groups.get(), group, psx, psy) == 0;
}

// Checks every colour entry of a group's general file: each colour topic holds a "cepm"
// that parses, with a colour number below the file's colour count and used once.
bool entries_sound(CDB_DATA *cdb, const char *group, CDB_OPEN_FILE *gen)
{
    int32_t psx = 0, psy = 0;
    if (!group_flags(cdb, group, &psx, &psy))
        return false;
    const int count = rdb_topic_count(gen->rdb, gen->fileno);
    std::vector<bool> seen(size_t(std::max(0, count)), false);
    for (int i = 0; i < count; ++i) {
        const char *topic = rdb_topic_at(gen->rdb, gen->fileno, i);
        if (!topic || reuse_strcmp_nocase(topic, "_internal_") == 0 || reuse_strcmp_nocase(topic, "global") == 0)
            continue;
        const char *text = nullptr;
        CDB_ENTRY e;
        if (!rdb_get_value(gen->rdb, topic, "cepm", &text) || !text || !parse_entry(text, psx, psy, &e) ||
            e.number >= count || seen[size_t(e.number)]) {
            cdbi_reportf("Error colour %s badly introduced in group %s", topic, group);
            return false;
        }
        seen[size_t(e.number)] = true;
    }
    return true;
}

// Reads the "cepm" text of a colour, quietly; null when the colour or the file is missing.
const char *entry_text(CDB_DATA *cdb, const char *group, const char *colour)
{
    CDB_OPEN_FILE *gen = cdbi_open_file(cdb, group, "gen", 0);
    if (!gen || gen == CDBI_FILE_MISSING || !colour)
        return nullptr;
    const char *v = nullptr;
    if (!rdb_get_value(gen->rdb, cdbi_colour_topic(colour).c_str(), "cepm", &v))
        return nullptr;
    return v;
}

void encode_protected(const std::string &plain, std::string *out)
{
    std::vector<unsigned char> scrambled(plain.size());
    scramble_bytes(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(plain.size()), scrambled.data(),
                   kScrambleKey, kScrambleMultiplier, kScrambleAddend);
    out->clear();
    for (size_t i = 0; i < scrambled.size(); i += 3) {
        unsigned char block[3] = {0, 0, 0};
        const int n = int(std::min<size_t>(3, scrambled.size() - i));
        std::memcpy(block, scrambled.data() + i, size_t(n));
        char four[4];
        b64_encode_block(block, n, four);
        out->append(four, 4);
    }
}

// Base64 without its padding, three quarters of the text's length, then unscrambled. False
// when the text decodes to kMaxProtected bytes or more or holds characters outside Base64.
bool decode_protected(const char *text, std::string *out)
{
    std::string t = text;
    while (!t.empty() && t.back() == '=')
        t.pop_back();
    const size_t bytes = t.size() * 3 / 4;
    if (bytes >= kMaxProtected)
        return false;
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    while (t.size() % 4)
        t.push_back('A');
    std::vector<unsigned char> raw(t.size() / 4 * 3);
    for (size_t i = 0; i < t.size(); i += 4)
        b64_decode_block(t.data() + i, raw.data() + i / 4 * 3);
    std::vector<unsigned char> plain(bytes);
    unscramble_bytes(raw.data(), uint32_t(bytes), plain.data(), kScrambleKey, kScrambleMultiplier, kScrambleAddend);
    out->assign(reinterpret_cast<const char *>(plain.data()), bytes);
    return out->find('\0') == std::string::npos;
}

} // namespace

CDB_OPEN_FILE *const CDBI_FILE_MISSING = &g_missing;

// ---- shared helpers -----------------------------------------------------------------------------

std::string cdbi_group_name(const char *group) { return group && *group ? group : "designer"; }

bool cdbi_valid_name(const char *name)
{
    if (!name || !*name || std::strlen(name) > size_t(CDB_MAX_NAME))
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

void cdbi_reportf(const char *format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    qxcms_rdb_error_report(line);
}

std::string cdbi_colour_topic(const char *colour) { return percent_escape(colour ? colour : "", kEscapeStandard); }

int32_t cdbi_write_protection(CDB_DATA *cdb, const char *group)
{
    int32_t wp = 0;
    if (!cdb || !cdb->groups || cdbi_gr_get_write_protection(cdb->groups.get(), group, &wp) != 0)
        return -1;
    return wp;
}

// Appended, not a literal in front: GCC 12 at -O3 falsely reports an overlapping copy for
// "v" + text (GCC bug 105651).
std::string cdbi_value_item(int32_t n, int32_t i)
{
    return n <= 10 ? std::string("v") : std::string(1, 'v').append(std::to_string(i));
}

int32_t cdbi_remove_values(RDB *rdb, const char *topic)
{
    for (int32_t i = 0;; ++i) {
        const std::string item = i == 0 ? std::string("v") : std::string(1, 'v').append(std::to_string(i - 1));
        const char *v = nullptr;
        if (rdb_get_value(rdb, topic, item.c_str(), &v)) {
            if (!rdb_remove_item(rdb, topic, item.c_str()))
                return -1;
        } else if (i > 0) {
            const int32_t codes[] = {15, 0, 17, -1};
            return cdbi_error_in(codes);
        }
    }
}

int32_t cdbi_read_values(RDB *rdb, const char *topic, int32_t n, double *values, bool decode)
{
    if (!rdb || !topic || n <= 0 || n > 36 || !values)
        return -1;
    const int32_t items = (n + 9) / 10;
    for (int32_t i = 0; i < items; ++i) {
        const std::string item = cdbi_value_item(n, i);
        const int32_t count = std::min(10, n - 10 * i);
        const char *text = nullptr;
        if (!rdb_get_value(rdb, topic, item.c_str(), &text) || !text)
            return -1;
        double parsed[10];
        if (rdb_parse_doubles(text, count, parsed) != 0) {
            std::string plain;
            if (!decode || !decode_protected(text, &plain) || rdb_parse_doubles(plain.c_str(), count, parsed) != 0)
                return -2;
        }
        std::memcpy(values + 10 * i, parsed, size_t(count) * sizeof(double));
    }
    return 0;
}

int32_t cdbi_write_values(RDB *rdb, const char *topic, int32_t n, const double *values, bool protect, char *failed_item)
{
    if (!rdb || !topic || n <= 0 || n > 36 || !values)
        return -1;
    const int32_t items = (n + 9) / 10;
    for (int32_t i = 0; i < items; ++i) {
        const std::string item = cdbi_value_item(n, i);
        const int32_t count = std::min(10, n - 10 * i);
        char text[10 * RDB_DOUBLE_FIELD + 1];
        if (rdb_format_doubles(values + 10 * i, count, text, sizeof text) != 0)
            return -1;
        std::string value = text;
        if (protect) {
            std::string encoded;
            encode_protected(value, &encoded);
            // An encoded text that would not stay below 256 characters is written plain.
            if (encoded.size() < kMaxProtected)
                value = encoded;
        }
        if (!rdb_add_item(rdb, topic, item.c_str(), value.c_str(), "")) {
            if (failed_item)
                reuse_strncpy0(failed_item, item.c_str(), 7);
            return -1;
        }
    }
    return 0;
}

// ---- the holder ---------------------------------------------------------------------------------

void CDB_DATA::LockClose::operator()(lock_file_t *lock) const { lock_file_close(lock); }
void CDB_DATA::GroupsClose::operator()(CDBI_GR *gr) const { cdbi_gr_close(gr); }

CDB_DATA::CDB_DATA(TLibrary *library_ref, const char *folder_name)
    : library(library_ref), folder(folder_name ? folder_name : "")
{
    open_files.reserve(5);
}

CDB_DATA::~CDB_DATA()
{
    for (auto &f : open_files)
        free_entry(f.get());
    open_files.clear();
    groups.reset();
    lock.reset();
}

CDB_DATA *cdb_data_new(TLibrary *library, const char *folder)
{
    if (!library || !folder)
        return nullptr;
    auto *cdb = new (std::nothrow) CDB_DATA(library, folder);
    if (!cdb)
        return nullptr;
    if (cdbi_file_exists(cdb, "cdb_group") == 1 && cdbi_gr_create_group(library, folder) != 0) {
        delete cdb;
        return nullptr;
    }
    cdb->groups.reset(cdbi_gr_open(cdb, folder));
    if (!cdb->groups.get()) {
        delete cdb;
        return nullptr;
    }
    return cdb;
}

CDB_DATA *cdb_data_use(CDB_DATA *cdb)
{
    if (cdb)
        ++cdb->use_count;
    return cdb;
}

void cdb_data_release(CDB_DATA *cdb)
{
    if (cdb && --cdb->use_count <= 0)
        delete cdb;
}

int32_t cdb_open_write(CDB_DATA *cdb)
{
    if (!cdb || !cdb->library)
        return 0;
    if (cdb->lock)
        return 1;
    char path[kPath];
    if (cdb->library->GetPath(path, kPath, cdb->folder.c_str(), "cdb_lock", "lock", "w", false, nullptr) != 0)
        return -1;
    cdb->library->EnsureFolder(cdb->folder.c_str());
    cdb->lock.reset(lock_file_open(path));
    if (!cdb->lock) {
        reuse_warning(0, "Could not open database for write, locked by another user");
        return 0;
    }
    if (cdbi_reopen_files(cdb) != 0) {
        cdb_close_write(cdb);
        return 0;
    }
    return 1;
}

int32_t cdb_close_write(CDB_DATA *cdb)
{
    if (cdb) {
        cdb->lock.reset();
    }
    return 0;
}

int32_t cdb_proc_is_cached(CDB_DATA *cdb, const char *proc, const char *group)
{
    if (!cdb || !proc || !cdb->library)
        return -1;
    const std::string g = cdbi_group_name(group);
    if (cdb->groups && cdbi_gr_has_caching(cdb->groups.get(), g.c_str()))
        return cdbi_gr_supports_process(cdb->groups.get(), g.c_str(), proc);
    TProcFac *procs = cdb->library->GetProcFac();
    if (!procs)
        return -1;
    return procs->IsCdbSupported(proc) ? 1 : 0;
}

const char *cdb_next_process(CDB_DATA *cdb, int32_t *iterator, const char *prefix)
{
    TProcFac *procs = cdb && cdb->library ? cdb->library->GetProcFac() : nullptr;
    return procs ? procs->NextProcName(iterator, prefix, 1) : nullptr;
}

int32_t cdb_set_col_added(CDB_DATA *cdb, const char *group, const char *proc)
{
    if (!cdb)
        return -1;
    if (!proc)
        return cdb_clear_col_added(cdb, group);
    const std::string g = cdbi_group_name(group);
    cdb_clear_col_added(cdb, g.c_str());
    CDB_MARK mark;
    mark.group = g;
    reuse_strncpy0(mark.proc, proc, sizeof mark.proc - 1);
    mark.flag = 1;
    cdb->marks.push_back(mark);
    return 0;
}

int32_t cdb_clear_col_added(CDB_DATA *cdb, const char *group)
{
    if (!cdb)
        return -1;
    const std::string g = cdbi_group_name(group);
    cdb->marks.erase(
        std::remove_if(cdb->marks.begin(), cdb->marks.end(),
                       [&](const CDB_MARK &m) { return reuse_strcmp_nocase(m.group.c_str(), g.c_str()) == 0; }),
        cdb->marks.end());
    return 0;
}

int32_t cdbi_added_mark(CDB_DATA *cdb, const char *group, const char *proc)
{
    if (!cdb)
        return 0;
    const std::string g = cdbi_group_name(group);
    for (const CDB_MARK &m : cdb->marks)
        if (reuse_strcmp_nocase(m.group.c_str(), g.c_str()) == 0) {
            if (!m.flag)
                return 0;
            return proc && reuse_strcmp_nocase(m.proc, proc) == 0 ? 1 : 2;
        }
    return 0;
}

int32_t cdbi_close_file(CDB_DATA *cdb, const char *group, const char *kind)
{
    char key[kPath];
    if (!cdb || cdbi_file_key(group, kind, key) != 0)
        return -1;
    CDB_OPEN_FILE *f = find_open(cdb, key);
    if (!f)
        return -1;
    if (cdbi_write_protection(cdb, f->group) == 0)
        rdb_flush(f->rdb);
    drop_entry(cdb, f);
    return 0;
}

// ---- files of a group ------------------------------------------------------------------------------

int32_t cdbi_file_key(const char *group, const char *kind, char *key)
{
    if (!kind || !*kind || !key)
        return -1;
    // The kind is a process name used as it is: it must not name another folder.
    for (const char *p = kind; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == '\n' || *p == '\r')
            return -1;
    const std::string k = "cdb_" + percent_escape(cdbi_group_name(group), kEscapeStandard) + "_" + kind;
    if (k.size() >= size_t(kPath) - 16)
        return -1;
    std::memcpy(key, k.c_str(), k.size() + 1);
    return 0;
}

int32_t cdbi_key_matches(const char *key, const char *group, const char *kind)
{
    if (!key || !kind)
        return 0;
    const std::string k = std::string("cdb_") + cdbi_group_name(group) + "_" + kind;
    return reuse_strcmp_nocase(key, k.c_str()) == 0 ? 1 : 0;
}

int32_t cdbi_push_file(CDB_DATA *cdb, RDB *rdb, const char *key)
{
    if (!cdb || !rdb || !key || !cdb->library)
        return 0;
    char path[kPath];
    if (cdb->library->SearchFile(path, kPath, cdb->folder.c_str(), key, "res", false, nullptr, true) != 0)
        return 0;
    const int fileno = rdb_add_resfile(rdb, path);
    if (fileno == 0)
        cdbi_reportf("Error pushing file %s", path);
    return fileno;
}

int32_t cdbi_file_exists(CDB_DATA *cdb, const char *key)
{
    if (!cdb || !key || !cdb->library)
        return -1;
    char path[kPath];
    const int32_t r = cdb->library->SearchFile(path, kPath, cdb->folder.c_str(), key, "res", false, nullptr, false);
    return r == 0 ? 0 : (r == -2 ? 1 : -1);
}

int32_t cdbi_create_proc_file(CDB_DATA *cdb, const char *group, const char *proc, const char *tree)
{
    char key[kPath];
    if (!cdb || !cdb->library || cdbi_file_key(group, proc, key) != 0)
        return -1;
    const char *t = tree && *tree ? tree : "w";
    const char *other = std::strcmp(t, "w") == 0 ? "r" : "w";
    char path[kPath], other_path[kPath];
    if (cdb->library->GetPath(path, kPath, cdb->folder.c_str(), key, "res", t, false, nullptr) != 0 ||
        cdb->library->GetPath(other_path, kPath, cdb->folder.c_str(), key, "res", other, false, nullptr) != 0)
        return -1;
    if (TLibrary::FileExists(path))
        return 0;
    if (TLibrary::FileExists(other_path)) {
        cdbi_reportf("Colour group %s already exists in other tree, not overwritten", cdbi_group_name(group).c_str());
        return -1;
    }
    cdb->library->EnsureFolder(cdb->folder.c_str());
    RDB *rdb = rdb_new(nullptr, nullptr);
    if (!rdb)
        return -1;
    int32_t result = 0;
    const int fileno = rdb_create(rdb, path);
    char date[256];
    reuse_date_string(date);
    if (fileno == 0 || !rdb_add_topic(rdb, fileno, "global", "")) {
        cdbi_reportf("Unable to add global topic to the data base %s%s_%s", "cdb_", cdbi_group_name(group).c_str(),
                     proc);
        result = -1;
    } else if (!rdb_add_item(rdb, "global", "date", date, "")) {
        cdbi_reportf("%s", "Unable to type item to process resource file");
        result = -1;
    } else if (!rdb_flush(rdb)) {
        result = -1;
    }
    rdb_close(rdb);
    return result;
}

int32_t cdbi_remove_proc_file(CDB_DATA *cdb, const char *group, const char *proc, const char *tree)
{
    char key[kPath];
    if (!cdb || !cdb->library || cdbi_file_key(group, proc, key) != 0)
        return -1;
    if (CDB_OPEN_FILE *f = find_open(cdb, key)) {
        rdb_clear_error();
        rdb_pop_resfile(f->rdb);
        if (rdb_last_error() != 0) {
            cdbi_reportf("Unable to pop file out of rdb, %s ", key);
            return -1;
        }
        drop_entry(cdb, f);
    }
    char path[kPath];
    if (cdb->library->GetPath(path, kPath, cdb->folder.c_str(), key, "res", tree && *tree ? tree : "w", false,
                              nullptr) == 0 &&
        TLibrary::FileExists(path))
        std::remove(path);
    return 0;
}

int32_t cdbi_reopen_files(CDB_DATA *cdb)
{
    if (!cdb)
        return -1;
    for (auto &f : cdb->open_files) {
        if (cdbi_file_exists(cdb, f->key.c_str()) != 0) {
            cdbi_reportf("Unable to push file %s", f->key.c_str());
            return -1;
        }
        rdb_clear_error();
        rdb_pop_resfile(f->rdb);
        if (rdb_last_error() != 0) {
            cdbi_reportf("Unable to pop file out of rdb, %s ", f->key.c_str());
            return -1;
        }
        f->fileno = cdbi_push_file(cdb, f->rdb, f->key.c_str());
        if (f->fileno == 0) {
            cdbi_reportf("Unable to push file %s", f->key.c_str());
            return -1;
        }
    }
    return cdb->groups ? cdbi_gr_reload(cdb->groups.get()) : 0;
}

const char *cdbi_last_error() { return reuse_pop_error(); }

int32_t cdbi_error_in(const int32_t *codes)
{
    const int current = rdb_last_error();
    for (const int32_t *c = codes; c && *c != -1; ++c)
        if (*c == current)
            return 0;
    return -1;
}

int32_t cdbi_attach_name_converter(CDB_DATA *cdb, const char *group, CDB_OPEN_FILE *file)
{
    if (!cdb || !file)
        return -1;
    if (file->nconv)
        return 0;
    int32_t n2groc = 0, abbr = 0;
    const std::string g = cdbi_group_name(group);
    if (!cdb->groups || cdbi_gr_get_n2groc(cdb->groups.get(), g.c_str(), &n2groc) != 0 ||
        cdbi_gr_get_abbr(cdb->groups.get(), g.c_str(), &abbr) != 0)
        return -1;
    file->nconv = cdb_nconv_create(cdb->library, g.c_str(), n2groc, abbr, cdb->folder.c_str());
    return file->nconv ? 0 : -1;
}

CDB_OPEN_FILE *cdbi_open_file(CDB_DATA *cdb, const char *group, const char *kind, int32_t create)
{
    if (!cdb || !kind)
        return nullptr;
    const std::string g = cdbi_group_name(group);
    const bool general = reuse_strcmp_nocase(kind, "gen") == 0;
    if (!general && cdb_proc_is_cached(cdb, kind, g.c_str()) <= 0 && !is_wqz_book_proc(g.c_str(), kind))
        return nullptr;
    char key[kPath];
    if (cdbi_file_key(g.c_str(), kind, key) != 0)
        return nullptr;
    if (CDB_OPEN_FILE *f = find_open(cdb, key))
        return f;
    const bool exists = cdbi_file_exists(cdb, key) == 0;
    if (!exists && !create)
        return CDBI_FILE_MISSING;
    auto entry = std::make_unique<CDB_OPEN_FILE>();
    entry->key = key;
    reuse_strncpy0(entry->kind, kind, sizeof entry->kind - 1);
    reuse_strncpy0(entry->group, g.c_str(), sizeof entry->group - 1);
    if (general && cdbi_attach_name_converter(cdb, g.c_str(), entry.get()) != 0) {
        free_entry(entry.get());
        return nullptr;
    }
    CDB_OPEN_FILE *f = entry.get();
    cdb->open_files.push_back(std::move(entry));
    rdb_clear_error();
    f->rdb = rdb_new(nullptr, nullptr);
    if (!f->rdb || rdb_last_error() != 0) {
        cdbi_reportf("Error opening colour database %s", key);
        drop_entry(cdb, f);
        return nullptr;
    }
    if (!exists && cdbi_create_proc_file(cdb, g.c_str(), kind, "w") != 0) {
        cdbi_close_file(cdb, g.c_str(), kind);
        return nullptr;
    }
    f->fileno = cdbi_push_file(cdb, f->rdb, key);
    if (f->fileno == 0) {
        drop_entry(cdb, f);
        return nullptr;
    }
    // A general file whose entries are damaged is not used: every change of the group would
    // be written on top of them.
    if (general && !entries_sound(cdb, g.c_str(), f)) {
        drop_entry(cdb, f);
        return nullptr;
    }
    return f;
}

CDB_OPEN_FILE *cdbi_open_gen_file(CDB_DATA *cdb, const char *group)
{
    if (!cdb)
        return nullptr;
    return cdbi_open_file(cdb, group, "gen", 1);
}

int32_t cdbi_next_colour(CDB_DATA *cdb, int32_t *iterator, const char *group, CDB_ENTRY *entry, char *name)
{
    if (name)
        name[0] = 0;
    if (!iterator || !name)
        return 0;
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, group);
    if (!gen || gen == CDBI_FILE_MISSING)
        return 0;
    for (;;) {
        int mode = *iterator;
        const char *topic = rdb_list_topics(gen->rdb, gen->fileno, &mode);
        *iterator = mode;
        if (!topic)
            return 0;
        // Only the file's own topics are passed over; a colour whose name holds "global" is a
        // colour like any other.
        if (reuse_strcmp_nocase(topic, "_internal_") == 0 || reuse_strcmp_nocase(topic, "global") == 0)
            continue;
        char decoded[1024];
        reuse_strncpy0(decoded, topic, sizeof decoded - 1);
        percent_unescape_name(decoded, decoded);
        CDB_ENTRY e;
        if (cdbi_read_entry(cdb, group, decoded, entry ? entry : &e) != 0)
            return 0;
        if (*iterator == 2)
            *iterator = 1;
        reuse_strncpy0(name, decoded, CDB_MAX_NAME);
        return 1;
    }
}

// ---- entries ------------------------------------------------------------------------------------

int32_t cdbi_read_entry(CDB_DATA *cdb, const char *group, const char *colour, CDB_ENTRY *entry)
{
    const std::string g = cdbi_group_name(group);
    int32_t psx = 0, psy = 0;
    const char *text = entry_text(cdb, g.c_str(), colour);
    if (!text || !group_flags(cdb, g.c_str(), &psx, &psy) ||
        !parse_entry(text, psx, psy, entry ? entry : &cdb->entry)) {
        cdbi_reportf("Error colour %s badly introduced in group %s", colour ? colour : "", g.c_str());
        return -1;
    }
    return 0;
}

int32_t cdb_colour_entrance_process(CDB_DATA *cdb, const char *group, const char *colour, char *proc)
{
    if (proc)
        proc[0] = 0;
    const std::string g = cdbi_group_name(group);
    int32_t psx = 0, psy = 0;
    const char *text = entry_text(cdb, g.c_str(), colour);
    CDB_ENTRY e;
    if (!text || !group_flags(cdb, g.c_str(), &psx, &psy) || !parse_entry(text, psx, psy, &e))
        return -1;
    if (proc)
        std::memcpy(proc, e.proc, sizeof e.proc);
    return 0;
}

int32_t cdbi_format_entry(CDB_DATA *cdb, const char *group, const CDB_ENTRY *entry, char *out)
{
    int32_t psx = 0, psy = 0;
    if (!entry || !out || !group_flags(cdb, cdbi_group_name(group).c_str(), &psx, &psy))
        return -1;
    if (psx && psy)
        std::snprintf(out, 512, "%s %d %d %d %d %d", entry->proc, entry->derived, entry->number, entry->column,
                      entry->row, entry->page);
    else if (psx)
        std::snprintf(out, 512, "%s %d %d %d %d", entry->proc, entry->derived, entry->number, entry->column,
                      entry->page);
    else if (psy)
        std::snprintf(out, 512, "%s %d %d %d %d", entry->proc, entry->derived, entry->number, entry->row, entry->page);
    else
        std::snprintf(out, 512, "%s %d %d", entry->proc, entry->derived, entry->number);
    return 0;
}

int32_t cdbi_write_entry(CDB_DATA *cdb, const char *group, const char *colour, const CDB_ENTRY *entry)
{
    const std::string g = cdbi_group_name(group);
    char text[512];
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, g.c_str());
    if (!gen || gen == CDBI_FILE_MISSING || cdbi_format_entry(cdb, g.c_str(), entry, text) != 0 ||
        !rdb_add_item(gen->rdb, cdbi_colour_topic(colour).c_str(), "cepm", text, "")) {
        cdbi_reportf("Unable to modify color entry parameters for color %s, in group %s", colour ? colour : "",
                     g.c_str());
        return -1;
    }
    return 0;
}

int32_t cdbi_colour_number(CDB_DATA *cdb, const char *group, const char *colour)
{
    CDB_ENTRY e;
    return cdbi_read_entry(cdb, group, colour, &e) == 0 ? e.number : -1;
}

int32_t cdbi_colour_page(CDB_DATA *cdb, const char *group, const char *colour)
{
    int32_t psx = 0, psy = 0;
    if (!group_flags(cdb, cdbi_group_name(group).c_str(), &psx, &psy))
        return -1;
    if (!psx && !psy)
        return 0;
    CDB_ENTRY e;
    return cdbi_read_entry(cdb, group, colour, &e) == 0 ? e.page : -1;
}

// ---- value reader -----------------------------------------------------------------------------------

int32_t cdb_get_col(CDB_DATA *cdb, const char *group, const char *colour, const char *proc, double percentage,
                    const char *, double *values, int32_t *column, int32_t *row)
{
    if (!cdb || !proc || !values || !cdb->library)
        return -1;
    TProcFac *procs = cdb->library->GetProcFac();
    const std::string g = cdbi_group_name(group);
    CDB_ENTRY e;
    if (!procs || cdbi_read_entry(cdb, g.c_str(), colour, &e) != 0)
        return -1;
    const int32_t n = procs->GetNrOfInks(proc);
    if (n <= 0 || n > 36)
        return -1;
    const std::string topic = cdbi_colour_topic(colour);
    double v[36] = {};
    bool have = false;
    CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), proc, 0);
    if (f && f != CDBI_FILE_MISSING)
        have = cdbi_read_values(f->rdb, topic.c_str(), n, v, true) == 0;
    if (!have) {
        // Values missing in the process are derived from the entrance process where the entry
        // allows it.
        if (!e.derived || reuse_strcmp_nocase(e.proc, proc) == 0)
            return -1;
        const int32_t m = procs->GetNrOfInks(e.proc);
        CDB_OPEN_FILE *entrance = cdbi_open_file(cdb, g.c_str(), e.proc, 0);
        double in[36] = {};
        if (m <= 0 || m > 36 || !entrance || entrance == CDBI_FILE_MISSING ||
            cdbi_read_values(entrance->rdb, topic.c_str(), m, in, true) != 0 ||
            cdbi_convert_colour(cdb, e.proc, in, proc, v) != 0)
            return -1;
    }
    double z = 0, full = 0;
    if (procs->GetRange(proc, &z, &full) != 0)
        z = 0;
    for (int32_t i = 0; i < n; ++i)
        values[i] = z + (v[i] - z) * percentage / 100.0;
    if (column)
        *column = e.column;
    if (row)
        *row = e.row;
    return 0;
}

// The ink database's name of the same question.
int32_t cdb_data_book_kind(TLibrary *library, const char *name) { return TIdb::GetBookPositionKind(library, name); }
