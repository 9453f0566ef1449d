// Library handle of the curve library.
#include "ccurve_lib.h"

#include "ccurve_curve.h"
#include "ccurve_messages.h"
#include "ccurve_xml.h"

#include <reuse/fdb.h>
#include <reuse/reuse_env.h>

#include <platform/os/os.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <new>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Creates and ends the library handle, reads and writes resources below its root folder, and lists
// the resources of a kind in natural order. MakeLib starts the XML platform and has SetRootDir
// check the root and its "refdgc" subfolder; a missing reference folder still gives a handle, with
// -12 as its last error. File names pass through MakeResourcePath before a file is touched.
// Buffers and lists handed out are allocated with the C allocator and belong to the caller.
std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// CCurve_IsDgcDirectory answers 0 for a readable folder and -1 otherwise, so the comparison turns
// that into a truth value.
bool IsReadableDir(const std::string &path) { return CCurve_IsDgcDirectory(path.c_str()) == 0; }

// A resource name must stay inside its folder.
bool IsSafeName(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // Looks at the parts between separators, with the backslash counted as one. "a/../b" is
    // refused at its second part, while "a..b" passes because no whole part equals "..". The <=
    // lets the empty part after a trailing separator be compared too, after which start passes the
    // size and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

int32_t CCurve_IsDgcDirectory(const char *path)
{
    if (!path || !*path)
        return -1;
    std::string p(path);
    if (p.back() != '/')
        p += '/'; // a trailing separator makes the test fail for anything but a folder
    return qxos::IsDirectory(p) && ::access(p.c_str(), R_OK | X_OK) == 0 ? 0 : -1;
}

int32_t CCurve_TLib::SetRootDir(const char *folder)
{
    // The limit of 255 characters counts the quotes, because it is applied before one leading and
    // one trailing quote are taken off.
    std::string f = folder ? std::string(folder).substr(0, 255) : std::string();
    if (!f.empty() && f.front() == '"')
        f.erase(0, 1);
    if (!f.empty() && f.back() == '"')
        f.pop_back();
    // An empty folder fails here as well, so f.back() below has a character to look at. Returning
    // -11 leaves root_ and reference_ as they were.
    if (!IsReadableDir(f)) {
        CCurve::ReportMessage(0, 2, "The directory " + Quoted(f) + " is not a valid DGC directory");
        return -11;
    }
    if (f.back() != '/')
        f += '/';
    // Set before the reference folder is checked: with -12 the root stays usable for root names,
    // while the cleared reference_ makes MakeResourcePath return an empty path for reference
    // names.
    root_ = f;
    const std::string ref = root_ + "refdgc";
    if (!IsReadableDir(ref)) {
        CCurve::ReportMessage(0, 1, "The directory " + Quoted(ref) + " is not a valid Reference DGC directory");
        reference_.clear();
        last_error_ = -12;
        return -12;
    }
    reference_ = ref + "/";
    return 0;
}

// An empty result is the failure sign that the read and write methods test. Kinds other than
// reference and root get the name back without a folder, so it is then resolved against the
// process's current folder.
std::string CCurve_TLib::MakeResourcePath(const char *name, int32_t kind) const
{
    if (!name)
        return "";
    const std::string n(name);
    if (!IsSafeName(n))
        return "";
    if (kind == CCurve::kKindReference)
        return reference_.empty() ? "" : reference_ + n;
    if (kind == CCurve::kKindRoot)
        return root_.empty() ? "" : root_ + n;
    return n;
}

// Returns a malloc buffer closed by a zero byte that *length does not count, or null with
// last_error_ set: -1 for a bad name or a file that cannot be opened, -2 for a failed read, -3 for
// no memory, -100 when Curvallo is off. A Curvallo name is not a file: the text from its '<' on is
// parsed, and the canonical text of the definition is returned as the content.
char *CCurve_TLib::ReadResourceBytes(const char *name, int32_t kind, size_t *length)
{
    last_error_ = 0;
    if (length)
        *length = 0;
    if (kind == CCurve::kKindCurvallo) {
        const char *lt = name ? std::strchr(name, '<') : nullptr;
        CCurvalloDefinition d(5.0, 85.0);
        // The syntax is tested before the enabled flag, so a malformed name gives -1 even while
        // Curvallo is off.
        if (!lt || d.Parse(lt) == CCurvalloDefinition::kSyntax) {
            CCurve::ReportMessage(0, 2, "Invalid Curvallo curve name " + Quoted(name ? name : ""));
            last_error_ = -1;
            return nullptr;
        }
        if (!curvallo_) {
            CCurve::ReportMessage(0, 2, "Curvallo workflow is currently not supported, or not enabled");
            last_error_ = -100;
            return nullptr;
        }
        const std::string &t = d.GetCanonicalText();
        char *buf = static_cast<char *>(std::malloc(t.size() + 1));
        if (!buf) {
            last_error_ = -3;
            return nullptr;
        }
        std::memcpy(buf, t.c_str(), t.size() + 1);
        if (length)
            *length = t.size();
        return buf;
    }
    const std::string path = MakeResourcePath(name, kind);
    std::string bytes;
    // An empty path skips the read and is then treated as ENOENT, so a refused name ends with -1
    // like a file that does not exist.
    if (path.empty() || !qxos::ReadWholeFile(path, bytes, kCCurveMaxFileBytes)) {
        // A file that opens but cannot be read whole (too large, a folder, a read error).
        const int e = path.empty() ? ENOENT : qxos::LastError();
        if (e == EFBIG || e == EISDIR || e == EINVAL || e == EIO) {
            CCurve::ReportMessage(0, 2, "Could not properly read " + Quoted(path));
            last_error_ = -2;
        } else {
            CCurve::ReportMessage(
                0, 2, "Could not open " + Quoted(path.empty() ? (name ? name : "") : path) + " for reading");
            last_error_ = -1;
        }
        return nullptr;
    }
    char *buf = static_cast<char *>(std::malloc(bytes.size() + 1));
    if (!buf) {
        CCurve::ReportMessage(0, 2, "Memory allocation failed");
        last_error_ = -3;
        return nullptr;
    }
    std::memcpy(buf, bytes.data(), bytes.size());
    buf[bytes.size()] = '\0';
    if (length)
        *length = bytes.size();
    return buf;
}

// Failure shows only in the return value; last_error_ is cleared and stays 0. Empty data is
// refused, so a resource cannot be replaced by an empty file through this method.
int32_t CCurve_TLib::WriteResourceBytes(const char *name, int32_t kind, const char *data, size_t length)
{
    last_error_ = 0;
    const std::string path = MakeResourcePath(name, kind);
    if (path.empty() || !data || length == 0)
        return -1;
    // Written beside the target and renamed over it, so a failed write keeps the old file.
    return fdb_write_file_atomic(path.c_str(), data, length) == 0 ? 0 : -1;
}

// ---- C interface ------------------------------------------------------------------------

namespace {

CCurve_TLib *MakeLib(const char *folder, int32_t preset_error)
{
    // Started once per creation attempt and ended once per CCurve_Exit.
    CCurve::InitXmlPlatform();
    auto *lib = new (std::nothrow) CCurve_TLib;
    if (!lib) {
        CCurve::ReportMessage(0, 2, "Initialization of ccurve library failed");
        return nullptr;
    }
    // A preset error skips the folder check. The -10 from CCurve_Init therefore goes straight to
    // the failure branch, since only results from 0 up and -12 keep the handle.
    const int32_t rc = preset_error ? preset_error : lib->SetRootDir(folder);
    lib->SetLastError(rc);
    if (!preset_error)
        lib->SetCurvalloEnabled(1);
    if (rc >= 0 || rc == -12)
        return lib;
    delete lib;
    CCurve::ReportMessage(0, 2, "Error while initializing ccurve library");
    return nullptr;
}

} // namespace

CCurve_TLib *CCurve_InitWithRootDir(const char *folder) { return MakeLib(folder, 0); }

CCurve_TLib *CCurve_Init()
{
    char buf[REUSE_ENV_BUFFER];
    if (!getenv_utf8("QX_DATA_DGC")) {
        CCurve::ReportMessage(0, 2, "Could not initialize DGC directory, no QX_DATA_DGC env var found");
        return MakeLib(nullptr, -10);
    }
    env_get("QX_DATA_DGC", buf, sizeof buf);
    CCurve::ReportMessage(1, 0, std::string("DGC directory retrieved via QX_DATA_DGC: ") + buf);
    return MakeLib(buf, 0);
}

void CCurve_Exit(CCurve_TLib *lib)
{
    delete lib;
    CCurve::TerminateXmlPlatform();
}

// Returns 0 once the path is copied, or the size needed, closing zero included, when the buffer is
// null or too short. A root of "/d/" needs 4, so a caller can ask with a null buffer first and
// allocate from the answer. A null handle also gives 0, with the buffer left untouched.
int32_t CCurve_GetRootDir(CCurve_TLib *lib, char *buffer, int32_t length)
{
    if (!lib) {
        CCurve::ReportMessage(0, 2, "Could not retrieve the dgc root dir");
        CCurve::ReportMessage(0, 2, "Curve library was not properly initialized");
        return 0;
    }
    lib->ClearLastError();
    const int32_t need = static_cast<int32_t>(lib->RootDir().size()) + 1;
    if (!buffer || length < need)
        return need;
    std::memcpy(buffer, lib->RootDir().c_str(), static_cast<size_t>(need));
    return 0;
}

int32_t CCurve_GetLastError(CCurve_TLib *lib)
{
    if (!lib) {
        CCurve::ReportMessage(0, 2, "Could not get last error");
        CCurve::ReportMessage(0, 2, "Curve library was not properly initialized");
        return -1;
    }
    return lib->GetLastError();
}

// True when a sorts before b. Letter case is ignored and digit runs compare by value, so "A7"
// comes before "A10".
bool CCurve_CompareNatural(const char *a, const char *b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    size_t i = 0, j = 0;
    int za = 0, zb = 0;
    for (;;) {
        // Leading zeros are skipped and counted, since CompareDigitRuns judges by length first and
        // would take "007" for larger than "10".
        while (a[i] == '0') {
            ++i;
            ++za;
        }
        while (b[j] == '0') {
            ++j;
            ++zb;
        }
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            const int c = CCurve::CompareDigitRuns(a + i, b + j);
            if (c != 0)
                return c < 0;
        }
        // The names are equal apart from zeros and case, and the one with more skipped zeros goes
        // first: "A07" before "A7". Equal names give false both ways, as std::sort requires.
        if (a[i] == 0 && b[j] == 0)
            return za > zb;
        const char ca = a[i], cb = b[j];
        if (ca == cb || std::toupper(static_cast<unsigned char>(ca)) == std::toupper(static_cast<unsigned char>(cb))) {
            ++i;
            ++j;
            continue;
        }
        // Bytes from 128 up turn negative in the signed cast and so sort before ASCII characters.
        return static_cast<signed char>(std::tolower(static_cast<unsigned char>(ca))) <
               static_cast<signed char>(std::tolower(static_cast<unsigned char>(cb)));
    }
}

// The folder must already end with a separator, because none is inserted here.
std::string CCurve_MakeFileName(const std::string &folder, int32_t kind, const char *name)
{
    const char *ext = nullptr;
    switch (kind) {
    case CCurve::kKindAnyDGC:
    case CCurve::kKindReference:
        ext = ".dgc";
        break;
    case CCurve::kKindScrDGC:
        ext = ".scrdgc";
        break;
    case CCurve::kKindTWPro:
        ext = ".twpro";
        break;
    case CCurve::kKindCurvalloStrategy:
        // Curvallo curve sets are stored as ".cvset" files (the class's own file format);
        // ".curvlo" names are still recognised when a curve is opened.
        ext = ".cvset";
        break;
    default:
        // CCurve_ListResources takes the empty string as a kind without files and lists nothing.
        return std::string();
    }
    // Only the part after a drive (or other) prefix counts; a ".dgc" extension is replaced by
    // the one of the kind, any other extension is kept.
    std::string base = name ? name : "";
    const size_t colon = base.find(':');
    if (colon != std::string::npos)
        base.erase(0, colon + 1);
    const size_t dot = base.rfind('.');
    // For the kKindScrDGC kind, "C:press.dgc" ends as "press.scrdgc" and "press.v2" as
    // "press.v2.scrdgc". The comparison is case-sensitive, so ".DGC" is kept.
    if (dot != std::string::npos && base.compare(dot + 1, std::string::npos, "dgc") == 0)
        base.erase(dot);
    std::string out = folder;
    if (kind == CCurve::kKindReference)
        out += "refdgc/";
    return out + base + ext;
}

char **CCurve_ListResources(CCurve_TLib *lib, int32_t kind)
{
    if (!lib)
        return nullptr;
    lib->ClearLastError();
    std::vector<std::string> names;
    // These names are generated and not read from a folder: eight letters with 51 numbers each
    // give 408 names, from <A20> to <H70>.
    if (kind == CCurve::kKindCurvallo) {
        char buf[16];
        for (char s = 'A'; s <= 'H'; ++s)
            for (int m = 20; m <= 70; ++m) {
                std::snprintf(buf, sizeof buf, "<%c%02d>", s, m);
                names.emplace_back(buf);
            }
    } else if (!lib->RootDir().empty()) {
        // The pattern "<folder>/<wildcard>": list the folder and keep the regular files whose
        // names match the wildcard, as the platform's listing does (letter case ignored).
        const std::string pattern = CCurve_MakeFileName(lib->RootDir(), kind, "*");
        const size_t slash = pattern.rfind('/');
        if (!pattern.empty() && slash != std::string::npos) {
            const std::string folder = pattern.substr(0, slash + 1);
            const std::string wildcard = pattern.substr(slash + 1);
            std::vector<qxos::DirEntry> entries;
            if (qxos::ListDirectory(folder, entries))
                for (const qxos::DirEntry &e : entries)
                    if (e.isRegular && ::fnmatch(wildcard.c_str(), e.name.c_str(), FNM_CASEFOLD) == 0)
                        names.push_back(e.name);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string &x, const std::string &y) { return CCurve_CompareNatural(x.c_str(), y.c_str()); });
    // An empty result returns null with the last error still 0, which tells it apart from the
    // allocation failure below.
    if (names.empty())
        return nullptr;
    // The extra zeroed slot ends the list. If a strdup fails, the list is returned shortened at
    // that point with -6 as the last error, and CCurve_FreeList can still walk it.
    char **list = static_cast<char **>(std::calloc(names.size() + 1, sizeof(char *)));
    if (!list) {
        lib->SetLastError(-7);
        return nullptr;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        list[i] = strdup(names[i].c_str());
        if (!list[i]) {
            lib->SetLastError(-6);
            break;
        }
    }
    return list;
}

// Differs from CCurve_ListResources only in reporting a null handle.
char **CCurve_GetResourceList(CCurve_TLib *lib, int32_t kind)
{
    if (!lib) {
        CCurve::ReportMessage(0, 2, "Could not retrieve list of ccurve resources");
        CCurve::ReportMessage(0, 2, "Curve library was not properly initialized");
        return nullptr;
    }
    return CCurve_ListResources(lib, kind);
}

void CCurve_FreeList(char **list)
{
    if (!list)
        return;
    for (char **p = list; *p; ++p)
        std::free(*p);
    std::free(list);
}
