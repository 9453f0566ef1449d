// Colour-name converter of a colour group.
#include "cdb_nconv.h"

#include "tcachefile.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/cdb_nconv";
// Names are kept in 257-byte keys and 256-byte values: longer fields are invalid data.
constexpr size_t kMaxName = 255;
// A line longer than this is invalid data (an entry is two names and a number).
constexpr size_t kMaxLine = 1024;

// All name tables are sorted and searched with this one order. std::lower_bound relies on that: a
// table sorted by another rule would make it miss entries that are there.
bool less_nocase(const std::string &a, const std::string &b) { return reuse_strcmp_nocase(a.c_str(), b.c_str()) < 0; }

// One row of a short-name table. Each pair of names is stored twice with the roles swapped, once
// for each direction of search.
struct Pair {
    std::string key;
    std::string value;
};

} // namespace

// Filled once by cdb_nconv_create and only read afterwards. The lookups return pointers into these
// strings, so such a pointer must not be used after the converter is destroyed.
struct CDB_NCONV {
    // Set only once the code table is complete. It separates a converter made without codes, for
    // which cdb_nconv_name_to_code answers 0, from one whose table lacks the name, which answers
    // -1.
    bool has_codes = false;
    std::vector<std::pair<std::string, int16_t>> codes_by_name; // sorted by name without case
    std::vector<std::pair<int16_t, std::string>> names_by_code; // sorted by code
    bool has_short = false;
    std::vector<Pair> long_by_short; // sorted by short name without case
    std::vector<Pair> short_by_long; // sorted by long name without case
};

namespace {

// Reads the lines of an entry file up to the first empty line, without comment lines. Each
// line is handed to parse, which returns false for invalid data (reported here). False when
// the file cannot be read or a line is invalid.
template <class Parse>
bool read_entries(const char *path, Parse parse)
{
    // Binary mode leaves line ends as they are on every platform, so a '\r' before the '\n' is
    // dropped by hand below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reuse_errorf(kFile, __LINE__, "Unable to open file : %s", path);
        return false;
    }
    std::string line;
    for (;;) {
        line.clear();
        char c;
        bool any = false, too_long = false;
        while (in.get(c)) {
            any = true;
            if (c == '\n')
                break;
            // Up to 1025 characters are kept, one more than the limit, so a line of 1024
            // characters followed by '\r' still passes once the '\r' is gone. From the 1026th on,
            // the characters are read but dropped, which bounds the memory used.
            if (line.size() < kMaxLine + 1)
                line.push_back(c);
            else
                too_long = true;
        }
        // Nothing read at all means the end of the file. A last line without '\n' has set the flag
        // and is still parsed.
        if (!any)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        // Tested before the length check, so a comment line may be of any length.
        if (line[0] == '#')
            continue;
        if (too_long || line.size() > kMaxLine || !parse(line)) {
            const std::string shown = line.substr(0, 80);
            reuse_errorf(kFile, __LINE__, "Data \"%s\" in file %s invalid", shown.c_str(), path);
            return false;
        }
    }
    // A read error ends the loop just as the end of the file does; only this test keeps a partly
    // read table from being accepted.
    if (in.bad()) {
        reuse_errorf(kFile, __LINE__, "Unable to read in file : %s", path);
        return false;
    }
    return true;
}

// The field up to the first comma or apostrophe; false when it is empty or too long.
bool leading_field(const std::string &text, std::string *out)
{
    // Without a separator the end is npos, and substr then takes the whole text.
    const size_t end = text.find_first_of(",'");
    *out = text.substr(0, end);
    return !out->empty() && out->size() <= kMaxName;
}

bool parse_code_line(const std::string &line, std::string *name, int16_t *code)
{
    if (!leading_field(line, name))
        return false;
    // An apostrophe ends the name but not the field, so the number is looked for after the first
    // comma: "red'x,5" gives the name "red" and the code 5.
    const size_t comma = line.find(',');
    if (comma == std::string::npos)
        return false;
    const char *p = line.c_str() + comma + 1;
    char *end = nullptr;
    errno = 0;
    // Blanks before the number are skipped and text after it is ignored; no digits at all leaves
    // end at p. The value is then folded into 16 bits, so 65535 is stored as -1 and 40000 as
    // -25536.
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    // Codes are 16-bit: 65535 and -1 are the same code.
    if (v < SHRT_MIN || v > USHRT_MAX)
        return false;
    *code = int16_t(uint16_t(v));
    return true;
}

bool parse_short_line(const std::string &line, std::string *short_name, std::string *long_name)
{
    if (!leading_field(line, short_name))
        return false;
    const size_t comma = line.find(',');
    if (comma == std::string::npos)
        return false;
    // Blanks after the comma are not part of the long name: "rd,  red" gives "rd" and "red".
    // Without this step a search for "red" would not match.
    size_t start = comma + 1;
    while (start < line.size() && line[start] == ' ')
        ++start;
    return leading_field(line.substr(start), long_name);
}

bool find_file(TLibrary *library, const char *folder, const char *name, char *path, int32_t size)
{
    // SearchFile returns 0 when the file was found, and path then holds its location.
    return library->SearchFile(path, size, folder, name, "dat", true, kEscapeStandard, true) == 0;
}

} // namespace

CDB_NCONV *cdb_nconv_create(TLibrary *library, const char *group, int32_t want_codes, int32_t want_short_names,
                            const char *folder)
{
    auto *nc = new (std::nothrow) CDB_NCONV;
    if (!nc) {
        reuse_error("Unable to allocate resources", kFile, __LINE__);
        return nullptr;
    }
    // Frees the half-filled converter on each early return below. The release at the end hands it
    // to the caller, who gives it back through cdb_nconv_destroy.
    std::unique_ptr<CDB_NCONV> owned(nc);
    TLibrary *lib = library;
    const std::string g = group ? group : "";
    char path[1024];
    if (want_codes) {
        if (!lib || !find_file(lib, folder, g.c_str(), path, sizeof path))
            return nullptr;
        bool ok = read_entries(path, [&](const std::string &line) {
            std::string name;
            int16_t code = 0;
            if (!parse_code_line(line, &name, &code))
                return false;
            nc->codes_by_name.emplace_back(name, code);
            return true;
        });
        if (!ok)
            return nullptr;
        // Being stable, the sort keeps names that differ only in case in file order. The searches
        // stop at the first match, so the earlier line of the file wins.
        std::stable_sort(nc->codes_by_name.begin(), nc->codes_by_name.end(),
                         [](const auto &a, const auto &b) { return less_nocase(a.first, b.first); });
        // Built from the table already sorted by name, so among names sharing a code the
        // alphabetically first one is found: with "red,4" and "crimson,4", code 4 gives "crimson".
        for (const auto &e : nc->codes_by_name)
            nc->names_by_code.emplace_back(e.second, e.first);
        std::stable_sort(nc->names_by_code.begin(), nc->names_by_code.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        nc->has_codes = true;
    }
    if (want_short_names) {
        // The short names have a file of their own: for the group "abc" it is "abcshrt", while the
        // codes come from "abc".
        const std::string name = g + "shrt";
        if (!lib || !find_file(lib, folder, name.c_str(), path, sizeof path))
            return nullptr;
        bool ok = read_entries(path, [&](const std::string &line) {
            Pair p;
            if (!parse_short_line(line, &p.key, &p.value))
                return false;
            nc->long_by_short.push_back(p);
            nc->short_by_long.push_back({p.value, p.key});
            return true;
        });
        if (!ok)
            return nullptr;
        auto by_key = [](const Pair &a, const Pair &b) { return less_nocase(a.key, b.key); };
        std::stable_sort(nc->long_by_short.begin(), nc->long_by_short.end(), by_key);
        std::stable_sort(nc->short_by_long.begin(), nc->short_by_long.end(), by_key);
        nc->has_short = true;
    }
    return owned.release();
}

CDB_NCONV *cdb_nconv_destroy(CDB_NCONV *converter)
{
    // Deleting null does nothing, and the null result lets a caller clear its pointer in the same
    // statement.
    delete converter;
    return nullptr;
}

namespace {
const char *lookup(const std::vector<Pair> &table, const char *name)
{
    const std::string key = name;
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Pair &p, const std::string &k) { return less_nocase(p.key, k); });
    // lower_bound gives the first key not less than the name, which may be a different one, hence
    // the comparison. An unknown name is handed back as the caller's own pointer, so its lifetime
    // is then the caller's and not the converter's.
    if (it != table.end() && reuse_strcmp_nocase(it->key.c_str(), name) == 0)
        return it->value.c_str();
    return name;
}
} // namespace

const char *cdb_nconv_short_to_long(CDB_NCONV *converter, const char *name)
{
    if (!converter || !converter->has_short || !name)
        return nullptr;
    return lookup(converter->long_by_short, name);
}

const char *cdb_nconv_long_to_short(CDB_NCONV *converter, const char *name)
{
    if (!converter || !converter->has_short || !name)
        return nullptr;
    return lookup(converter->short_by_long, name);
}

int32_t cdb_nconv_name_to_code(CDB_NCONV *converter, const char *name)
{
    if (!converter || !converter->has_codes)
        return 0;
    // With short names loaded, the name first goes through the short table. Names not in it come
    // back unchanged, so long names are accepted here too.
    if (!name)
        return -1;
    // A converter without short names looks the name up as it is given.
    const char *full = converter->has_short ? cdb_nconv_short_to_long(converter, name) : name;
    if (!full)
        return -1;
    const std::string key = full;
    auto &t = converter->codes_by_name;
    auto it = std::lower_bound(t.begin(), t.end(), key,
                               [](const auto &e, const std::string &k) { return less_nocase(e.first, k); });
    if (it == t.end() || reuse_strcmp_nocase(it->first.c_str(), full) != 0) {
        reuse_errorf(kFile, __LINE__, "No gro-code found for colour %s", name);
        return -1;
    }
    // Widened without sign, so a found code is in 0..65535 and cannot be mistaken for the -1 of a
    // failure: a stored -1 comes back as 65535.
    return int32_t(uint16_t(it->second));
}

const char *cdb_nconv_code_to_name(CDB_NCONV *converter, int16_t code)
{
    if (!converter || !converter->has_codes)
        return nullptr;
    auto &t = converter->names_by_code;
    // The table is sorted by the signed value, and the search compares signed values as well. The
    // code 65535 therefore sits before 0, and a caller passes it as -1.
    auto it = std::lower_bound(t.begin(), t.end(), code, [](const auto &e, int16_t c) { return e.first < c; });
    if (it == t.end() || it->first != code) {
        reuse_errorf(kFile, __LINE__, "No name found for gro-code %hd", code);
        return nullptr;
    }
    return it->second.c_str();
}
