// Update of a colour-management data tree: file steps over the read trees of two libraries.
#include "tcms_update.h"

#include "api_guard.h"
#include "db.h"
#include "idb_ink.h"
#include "tidb.h"
#include "tidb_base.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"

#include <platform/os/atomic_file.h>
#include <platform/os/os.h>
#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Brings a destination colour-management data tree up to date from a source tree, one kind of data
// per entry point. The steps that take a library pair resolve its handles to libraries, and many
// list names on both sides, then copy or import what the destination lacks or holds in an older
// state. Plain files go through path_of, time_of and copy_file, while profiles, links and
// strategies travel through a temporary transfer file in the destination's writable tree. Progress
// is printed line by line, so a zero result does not prove that every item was taken over.
constexpr int32_t kPathMax = 1024;

// A name taken from a folder listing that can stand as one file name in another folder.
bool plain_file_name(const std::string &name)
{
    // Rejects the empty name, both dot entries and anything holding a slash or backslash, so that
    // "page.res" passes while "../page.res" and "a\b" do not. path_of and list_folder_at rely on
    // this to keep a joined path inside its folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The path of a folder of a tree, without a trailing separator.
bool folder_path(const TLibrary &lib, const char *folder, const char *tree, std::string *out)
{
    // The path is built in a fixed buffer and handed out only after GetPath answered 0, so on
    // failure the caller's string keeps its old value.
    char buffer[kPathMax];
    if (!tree || lib.GetPath(buffer, sizeof buffer, folder, "", nullptr, tree, false, nullptr) != 0)
        return false;
    *out = buffer;
    // "/data/cmn//" becomes "/data/cmn", and the size test keeps the root "/" from shrinking to
    // nothing. Callers append "/" and a name themselves, so they count on this form.
    while (out->size() > 1 && out->back() == '/')
        out->pop_back();
    return true;
}

// Builds the path of one file in a folder of the given tree. It checks the name first, so a name
// taken from one library cannot lead out of the folder in the other, and it writes to out only on
// success. The file itself need not exist: callers use this for targets still to be created.
bool path_of(TLibrary &lib, const char *folder, const std::string &name, const char *tree, std::string *out)
{
    char buffer[kPathMax];
    if (!plain_file_name(name) ||
        lib.GetPath(buffer, sizeof buffer, folder, name.c_str(), nullptr, tree, false, nullptr) != 0)
        return false;
    *out = buffer;
    return true;
}

// The regular files of a folder, sorted.
std::vector<std::string> list_folder_at(const std::string &folder)
{
    std::vector<std::string> names;
    std::vector<qxos::DirEntry> entries;
    // A folder that is missing or unreadable gives the same empty list as a folder without files.
    // Callers treat both as nothing to do.
    if (!qxos::ListDirectory(folder, entries))
        return names;
    // Subfolders and other entries that are not regular files are left out, so the copy steps
    // built on this list do not descend into folders.
    for (const qxos::DirEntry &e : entries)
        if (e.isRegular && plain_file_name(e.name.c_str()))
            names.push_back(e.name);
    return names;
}

// The regular files of a folder of the read tree whose names pass the filter, sorted.
std::vector<std::string> list_folder(TLibrary &lib, const char *folder, const std::function<bool(const char *)> &keep)
{
    std::vector<std::string> names;
    std::string path;
    // An unresolvable folder path yields an empty list, so in update_files every source file then
    // counts as absent from such a destination.
    if (!folder_path(lib, folder, "r", &path))
        return names;
    for (const std::string &name : list_folder_at(path))
        if (keep(name.c_str()))
            names.push_back(name);
    return names;
}

// Compares only the tail of the name, ignoring case: for "D50.ILL" and ".ill" the lengths are 7
// and 4, so the comparison starts at offset 3. The length test must come first, because a name
// shorter than the suffix would put the start before the string.
bool ends_with_nocase(const char *name, const char *suffix)
{
    const size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && reuse_strcmp_nocase(name + n - s, suffix) == 0;
}

// Copies source over target through a temporary file beside the target and gives the target
// the source's modification time. False when anything failed; the target is then as it was.
bool copy_file(const std::string &source, const std::string &target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    // Only a regular file is accepted as a source; this check precedes out.open, so a folder or
    // device never leads to a temporary file being started.
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    qxos::AtomicFile out;
    ok = ok && out.open(target);
    char chunk[65536];
    // The loop ends at end of file with ok still true, or on the first read or write error with ok
    // false. An empty source leaves at once and is committed as an empty target.
    while (ok) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            ok = out.write(chunk, size_t(n));
    }
    ::close(in);
    // Nothing replaces the target until commit succeeds, so a copy that broke off half way is
    // dropped here.
    if (!ok || !out.commit(true))
        return false;
    // Taking over the source's modification time makes the two files compare as equally old. A
    // later run of update_files, which copies only when the target is older, then leaves the file
    // alone.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0); // without it the target is newer: no harm
    return true;
}

// Gives the modification time of a path, following symbolic links as stat does. On failure t is
// left untouched, so callers must test the result before they compare times.
bool time_of(const std::string &path, struct timespec *t)
{
    struct stat st {};
    if (TCMS_GetFileStatus(path.c_str(), &st) != 0)
        return false;
    *t = st.st_mtim;
    return true;
}

// Wording for the progress lines of update_files, so that one routine can serve several kinds of
// file. It only affects the output, not which files are copied.
struct StepTexts {
    const char *what; // "layout database file", "test image", "illuminant"
};

using Lister = std::vector<std::string> (*)(TCMSLibraryHandle);

// Shared body of the three plain-file updates. It lists both libraries with the same lister,
// matches names without regard to case, copies names that are absent in the destination and
// overwrites those whose target is older. Failures of single files are printed and skipped, and
// the result stays 0.
int32_t update_files(TCMSLibraryPair pair, Lister list, const char *folder, const StepTexts &texts)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TCMSLibraryHandle src_h = std::move(pair.source), dst_h = std::move(pair.destination);
        TLibraryRef src = src_h ? src_h->GetLibrary() : nullptr;
        TLibraryRef dst = dst_h ? dst_h->GetLibrary() : nullptr;
        if (!src || !dst)
            return 0;
        // Both lists are taken before the first copy, so the decisions rest on the state at the
        // start and files added on the way are not looked at again.
        const std::vector<std::string> from = list(src_h), to = list(dst_h);
        for (const std::string &name : from) {
            auto same = std::find_if(to.begin(), to.end(), [&](const std::string &n) {
                return reuse_strcmp_nocase(n.c_str(), name.c_str()) == 0;
            });
            std::string source_path, target_path;
            // An existing target keeps its own spelling: when the source has "Sky.tif" and the
            // destination "sky.TIF", the copy goes over "sky.TIF". Using the source's spelling
            // would leave two files side by side on a file system that distinguishes case.
            const std::string &target_name = same == to.end() ? name : *same;
            if (!path_of(*src, folder, name, "r", &source_path) ||
                !path_of(*dst, folder, target_name, "r", &target_path))
                continue;
            // The file is new to the destination, whose folder may be missing too. The result of
            // mkdir is not tested, because the folder often exists already; if it really cannot be
            // made, copy_file fails and that is reported. Only the last level of the path is
            // created.
            if (same == to.end()) {
                std::string dir;
                if (folder_path(*dst, folder, "r", &dir))
                    ::mkdir(dir.c_str(), 0777);
                if (copy_file(source_path, target_path))
                    std::printf("+ - copying %s: %s was not present in destination tree. Copied\n", texts.what,
                                name.c_str());
                else
                    std::printf("- - copying %s: %s could not be copied\n", texts.what, name.c_str());
                continue;
            }
            struct timespec s {
            }, d{};
            // Without both times there is no way to tell which side is newer, so an unreadable
            // status on either side leaves the target as it is.
            if (!time_of(source_path, &s)) {
                std::printf("- - copying %s: can not get status of %s in source directory\n", texts.what, name.c_str());
                continue;
            }
            // Also reached when the lister found the name but no such file exists at the read-tree
            // path computed above.
            if (!time_of(target_path, &d)) {
                std::printf("- - copying %s: can not get status of %s in destination directory\n", texts.what,
                            target_name.c_str());
                continue;
            }
            // Whole seconds, as the file-status call has always been read here.
            if (d.tv_sec < s.tv_sec) {
                if (copy_file(source_path, target_path))
                    std::printf("+ - copying %s: %s was more recent in source tree. Overwritten\n", texts.what,
                                name.c_str());
                else
                    std::printf("- - copying %s: %s could not be copied\n", texts.what, name.c_str());
            } else {
                std::printf("- - copying %s: %s was more recent in destination tree. Not copied\n", texts.what,
                            name.c_str());
            }
        }
        // Output is flushed once per step, so the lines of this step appear before those that
        // another stream or process writes afterwards.
        std::fflush(stdout);
        return 0;
    });
}

} // namespace

// Reduces stat to 0 or -1 and accepts null arguments, which also give -1. Symbolic links are
// followed, so the status is that of the file they point to.
int32_t TCMS_GetFileStatus(const char *path, struct stat *status)
{
    if (!path || !status)
        return -1;
    return ::stat(path, status) == 0 ? 0 : -1;
}

// Takes every regular file of the read tree's "tim" folder, whatever its extension.
// TCMS_UpdateTestImages passes this to update_files, so any stray file in that folder is carried
// over as well.
std::vector<std::string> TCMSLibrary::ListTestImages(TCMSLibraryHandle h)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [](TLibrary &lib) {
        return list_folder(lib, "tim", [](const char *) { return true; });
    });
}

// Filters the shared "cmn" folder by the ".ill" ending in any case, since that folder also holds
// files which other steps handle, such as "qxcms_proc.res".
std::vector<std::string> TCMSLibrary::ListIlluminants(TCMSLibraryHandle h)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [](TLibrary &lib) {
        return list_folder(lib, "cmn", [](const char *name) { return ends_with_nocase(name, ".ill"); });
    });
}

// Probes a fixed set of names instead of listing "cmn", so a new layout database file is taken
// along only after its name has been added to this set.
std::vector<std::string> ListLayoutDbFiles(TCMSLibraryHandle h)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [](TLibrary &lib) {
        std::vector<std::string> names;
        for (const char *name :
             {"calib.res", "gradation.res", "location.res", "page.res", "pattern.res", "spectros.res", "table.res"}) {
            char buffer[kPathMax];
            // Only the answer -2 counts as absent here; every other result keeps the name in the
            // list. TCMS_UpdateProductOfProfiles is stricter and goes on only when SearchFile
            // answers 0.
            if (lib.SearchFile(buffer, sizeof buffer, "cmn", name, nullptr, false, nullptr, false) != -2)
                names.emplace_back(name);
        }
        return names;
    });
}

// The lister and the folder handed to update_files must belong together: the names come from the
// lister, while the paths are built from the folder.
int32_t TCMS_UpdateLayoutDbFiles(TCMSLibraryPair pair)
{
    return update_files(std::move(pair), ListLayoutDbFiles, "cmn", {"layout database file"});
}

int32_t TCMS_UpdateTestImages(TCMSLibraryPair pair)
{
    return update_files(std::move(pair), TCMSLibrary::ListTestImages, "tim", {"test image"});
}

int32_t TCMS_UpdateIlluminants(TCMSLibraryPair pair)
{
    return update_files(std::move(pair), TCMSLibrary::ListIlluminants, "cmn", {"illuminant"});
}

// ---------------------------------------------------------------- ink books

namespace {

// Book and strategy names that differ only in case count as the same name, so they are not added a
// second time.
bool contains_nocase(const std::vector<std::string> &names, const std::string &name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string &n) { return reuse_strcmp_nocase(n.c_str(), name.c_str()) == 0; });
}

std::string safe_book_name(const char *book)
{
    // The escaping of the library's paths, applied to the book name alone.
    std::vector<char> tmp(std::strlen(book) * 3 + 1);
    // The buffer allows three output bytes for each input byte, the size of a percent sign with
    // two hex digits, plus the terminator. The name "a b" has 3 characters and gets 10 bytes,
    // enough even if each character were escaped.
    percent_escape_name(book, tmp.data(), kEscapeStandard);
    return tmp.data();
}

// Copies every regular file of one folder into another (made when missing). 0 or -1.
int32_t copy_folder_files(const std::string &from, const std::string &to)
{
    struct stat st {};
    // mkdir is tried only when the path cannot be examined. It makes one level, so a missing
    // parent folder ends in -1.
    if (::stat(to.c_str(), &st) != 0 && ::mkdir(to.c_str(), 0777) != 0)
        return -1;
    // Examined again because the first call may have failed before the folder was made, and
    // because an existing path may turn out to be a plain file.
    if (::stat(to.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    // One failed file does not stop the others: the rest are still copied and the result becomes
    // -1.
    int32_t rc = 0;
    // A book without colour files has no folder to copy from.
    for (const std::string &name : list_folder_at(from))
        if (!copy_file(from + "/" + name, to + "/" + name))
            rc = -1;
    return rc;
}

} // namespace

// Derives the book names from the position files in the "idb" folder of the given tree; ink groups
// without such a file do not make a book. The names come back unescaped, so they fit the calls
// that take a book name but must be escaped again to form file names, as CopyInkBookFiles does.
std::vector<std::string> TCMSLibrary::ListInkBooks(TCMSLibraryHandle h, const char *tree)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [&](TLibrary &lib) {
        std::vector<std::string> books;
        std::string folder;
        if (!folder_path(lib, "idb", tree, &folder))
            return books;
        for (const std::string &name : list_folder_at(folder)) {
            // Eleven is the length of "cb_" plus "_pos.res", 3 and 8. Demanding more than that
            // guarantees at least one character for the book id and keeps the prefix and the
            // suffix from overlapping.
            if (name.size() > 11 && reuse_strncmp_nocase(name.c_str(), "cb_", 3) == 0 &&
                ends_with_nocase(name.c_str(), "_pos.res")) {
                // File names hold the escaped form of the book id.
                std::string id = name.substr(3, name.size() - 11);
                // Unescaping works in place, which is possible because the result is no longer
                // than the input. The string object keeps its old length, so c_str() is used below
                // to cut it at the new terminator: for "cb_a%20b_pos.res" the id "a%20b" becomes
                // "a b".
                percent_unescape_name(id.data(), id.data());
                books.emplace_back(id.c_str());
            }
        }
        return books;
    });
}

// Deletes the ".lock" files in a folder of the writable tree. A lock that cannot be removed is
// only printed and the result stays 0. Locks are removed without asking whether another process
// holds them, so the trees must not be in use during the update.
int32_t TCMSLibrary::RemoveLocks(TCMSLibraryHandle h, const char *folder)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        std::string dir;
        if (!folder || !folder_path(lib, folder, "w", &dir))
            return 0;
        for (const std::string &name : list_folder_at(dir)) {
            if (!ends_with_nocase(name.c_str(), ".lock"))
                continue;
            const std::string path = dir + "/" + name;
            if (::unlink(path.c_str()) == 0)
                std::printf("+ - lock %s: removed\n", path.c_str());
            else
                std::printf("- - lock %s: could not be removed\n", path.c_str());
        }
        return 0;
    });
}

// Copies one book file by file within the same tree of two libraries: the ink groups, the position
// file, then the folder of colour files. Existing files of the destination are overwritten without
// comparing times, so the caller decides beforehand whether the source should win.
int32_t CopyInkBookFiles(TCMSLibraryHandle source, TCMSLibraryHandle destination, const char *book, const char *tree)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TLibraryRef src = source ? source->GetLibrary() : nullptr;
        TLibraryRef dst = destination ? destination->GetLibrary() : nullptr;
        if (!src || !dst || !book || !*book || !tree)
            return -1;
        const std::string safe = safe_book_name(book);
        // The position file last: a book is listed only once its ink groups are in place.
        for (const char *pattern :
             {"idb_%s_gen", "idb_%s_org", "idb_%s_col", "idb_%s_ksras", "idb_%s_rec", "idb_%s_mod", "cb_%s_pos"}) {
            char name[512];
            // The escaped book name goes into the file name, so a book "a b" escaped as "a%20b"
            // has its position file under "cb_a%20b_pos.res". ListInkBooks reverses exactly this
            // step.
            std::snprintf(name, sizeof name, pattern, safe.c_str());
            const std::string file = std::string(name) + ".res";
            std::string from, to;
            if (!path_of(*src, "idb", file, tree, &from) || !path_of(*dst, "idb", file, tree, &to))
                return -1;
            struct stat st {};
            if (::stat(from.c_str(), &st) != 0)
                continue; // a group the book does not have
            // The first failed copy ends the call. Since the position file is the last in the
            // list, a new book whose groups are incomplete does not get one and so is not listed.
            if (!copy_file(from, to))
                return -1;
        }
        std::string from, to;
        if (!path_of(*src, "idb", safe + "_cdb", tree, &from) || !path_of(*dst, "idb", safe + "_cdb", tree, &to))
            return -1;
        return copy_folder_files(from, to);
    });
}

// Merges ink by ink into a book that exists on both sides. It first enlarges the destination to at
// least the source's dimensions, then puts each ink at its source position or, if another ink sits
// there, at a free one. With replace at 0, inks already present by name stay unchanged. Troubles
// with single inks are printed and do not affect the result.
int32_t TCMSLibrary::MergeInkBook(TCMSLibraryHandle source, TCMSLibraryHandle destination, const char *book,
                                  int32_t replace)
{
    return cms_api::guard(0, [&]() -> int32_t {
        if (!source || !destination || !book || !TCMSLibrary::TIDB_BookExists(source, book) ||
            !TCMSLibrary::TIDB_BookExists(destination, book))
            return 0;
        struct Size {
            const char *what;
            int32_t (*get)(TCMSLibraryHandle, const char *);
            int32_t (*set)(TCMSLibraryHandle, const char *, int32_t);
        };
        // The order does not matter for the slot count, which is the plain product of the three
        // sizes, but all three must be handled before the first ink is placed, or a source
        // position could lie outside the destination book.
        const Size sizes[] = {
            {"columns", TCMSLibrary::TIDB_GetNrOfColumnsInBook, TCMSLibrary::TIDB_SetNrOfColumnsInBook},
            {"rows", TCMSLibrary::TIDB_GetNrOfRowsInBook, TCMSLibrary::TIDB_SetNrOfRowsInBook},
            {"pages", TCMSLibrary::TIDB_GetNrOfPagesInBook, TCMSLibrary::TIDB_SetNrOfPagesInBook},
        };
        int64_t slots = 1;
        for (const Size &s : sizes) {
            const int32_t want = s.get(source, book), have = s.get(destination, book);
            // Multiplies up the number of places in the source book: 10 columns, 5 rows and 2
            // pages give 100. A negative size counts as 0, which makes the whole product 0 and
            // skips the walk.
            slots *= std::max(want, 0);
            // The book only grows. Where the destination is already larger it keeps its size, so
            // none of its inks lose their place.
            if (want > have && s.set(destination, book, want) == 0)
                std::printf("+ - inkbook: %s ------ Number of %s changed from %d to %d\n", book, s.what, have, want);
        }
        int32_t state = kDbIterFirst;
        // The number of places bounds the walk in case the iteration does not end by itself;
        // normally a null object ends it earlier. The state variable carries the position from
        // call to call.
        for (int64_t i = 0; i < slots; ++i) {
            std::unique_ptr<TObj> object(TCMSLibrary::TIDB_ListObjectsOfBook(source, book, &state));
            if (!object)
                break;
            const TInk *ink = dynamic_cast<const TInk *>(object.get());
            // Objects of the book that are not inks are passed over, though they use up one turn
            // of the loop.
            if (!ink)
                continue;
            const std::string name = ink->GetName();
            int32_t p = 0, c = 0, r = 0;
            // The position in the source is needed as the wanted place in the destination, so an
            // ink without one cannot be merged.
            if (TCMSLibrary::TIDB_GetInkPosition(source, book, &p, &c, &r, name.c_str()) != 0) {
                std::printf("- - ink: %s %s ------ add failed, could not get position info:not added\n", name.c_str(),
                            book);
                continue;
            }
            // A fresh ink is loaded by name instead of storing the listed object. It may be null,
            // which is tested only just before the ink is put in place.
            std::unique_ptr<TInk> copy(TCMSLibrary::TInk_New(source, book, name.c_str()));
            int32_t dp = 0, dc = 0, dr = 0;
            const bool present = TCMSLibrary::TIDB_GetInkPosition(destination, book, &dp, &dc, &dr, name.c_str()) == 0;
            // Presence is decided by name anywhere in the destination book, not by position, so an
            // ink that has moved to another page there still counts as present.
            if (present && !replace) {
                std::printf("- - adding ink: %s %s ------ already exists: not added\n", name.c_str(), book);
                continue;
            }
            // Three cases follow. An empty place is used as it is; a place holding the same ink
            // name, ignoring case, is used again; and a place held by another ink makes
            // GetFreePosition overwrite p, c and r with a new place. No page is added here, so a
            // full book ends in the message.
            std::unique_ptr<TInk> there(TCMSLibrary::TInk_NewAtBookPosition(destination, book, p, c, r));
            if (there && reuse_strcmp_nocase(there->GetName(), name.c_str()) != 0 &&
                TCMSLibrary::TIDB_GetFreePosition(destination, book, &p, &c, &r) != 0) {
                std::printf("- - adding ink: %s %s ------ Could not get free position in book\n", name.c_str(), book);
                continue;
            }
            if (copy && TCMSLibrary::TIDB_PutInkAtPosition(destination, book, p, c, r, copy.get(), name.c_str(),
                                                           replace != 0) == 0)
                std::printf("+ - adding ink: %s %s\n", name.c_str(), book);
            else
                std::printf("- - adding ink: %s %s ------ add failed: not added\n", name.c_str(), book);
        }
        return 0;
    });
}

// Brings the ink books of one tree over. Books the destination lacks are copied whole. For
// existing books the tree decides: in "w" the inks are merged, and in any other tree only
// "wqz1000c" is upgraded while the remaining books are left alone.
int32_t TCMS_UpdateInkBooks(TCMSLibraryPair pair, const char *tree, int32_t replace)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TCMSLibraryHandle src_h = std::move(pair.source), dst_h = std::move(pair.destination);
        TLibraryRef src = src_h ? src_h->GetLibrary() : nullptr;
        TLibraryRef dst = dst_h ? dst_h->GetLibrary() : nullptr;
        if (!src || !dst || !tree)
            return 0;
        const std::vector<std::string> from = TCMSLibrary::ListInkBooks(src_h, tree);
        // Locks are cleared on both sides before any book is read or written, so stale lock files
        // do not get in the way of the calls that follow.
        if (TCMSLibrary::RemoveLocks(src_h, "idb") != 0)
            std::printf("- - remove lock in source tree: ------ error: not removed\n");
        if (TCMSLibrary::RemoveLocks(dst_h, "idb") != 0)
            std::printf("- - remove lock in destination tree: ------ error: not removed\n");
        const std::vector<std::string> to = TCMSLibrary::ListInkBooks(dst_h, tree);
        for (const std::string &book : from) {
            const char *b = book.c_str();
            // The comparison ignores case, while the later test for "wqz1000c" is exact, so
            // another spelling of that name does not enter the upgrade branch.
            if (!contains_nocase(to, book)) {
                if (CopyInkBookFiles(src_h, dst_h, b, tree) == 0)
                    std::printf("+ - adding inkbook: %s\n", b);
                else
                    std::printf("- - adding inkbook: %s ------ error: not added\n", b);
            } else if (std::strcmp(tree, "w") == 0) {
                std::printf("+ - merging inkbook: %s\n", b);
                if (TCMSLibrary::MergeInkBook(src_h, dst_h, b, replace) != 0)
                    std::printf("- - merging inkbook: %s ------ error: not merged\n", b);
            } else if (book == "wqz1000c") {
                std::string sp, dp;
                struct timespec st {
                }, dt{};
                // The position file stands for the age of the whole book, compared in whole
                // seconds. If a path or a time cannot be obtained the book counts as not older and
                // is not copied, and equal times do not trigger an upgrade either.
                const bool older = path_of(*src, "idb", "cb_wqz1000c_pos.res", "r", &sp) &&
                                   path_of(*dst, "idb", "cb_wqz1000c_pos.res", "r", &dp) && time_of(sp, &st) &&
                                   time_of(dp, &dt) && dt.tv_sec < st.tv_sec;
                if (!older)
                    std::printf("- - upgrading inkbook: %s was more recent in destination tree. Not upgraded\n", b);
                else if (CopyInkBookFiles(src_h, dst_h, b, "r") == 0)
                    std::printf("+ - upgrading inkbook: %s\n", b);
                else
                    std::printf("- - upgrading inkbook: %s ------ error: not upgraded\n", b);
                // These colour files are checked one by one, whether or not the book itself was
                // upgraded, because each can be newer on its own.
                for (const char *file : {"cdb_group.res", "cdb_wqz1000c_wqzeuro.res", "cdb_wqz1000c_saphiro.res",
                                         "cdb_wqz1000c_wqztinta.res"}) {
                    std::string a, d;
                    if (!path_of(*src, "idb.wqz1000c_cdb", file, "r", &a) ||
                        !path_of(*dst, "idb.wqz1000c_cdb", file, "r", &d)) {
                        // This return leaves the function directly, so the output has to be
                        // flushed here as well.
                        std::fflush(stdout);
                        return -1;
                    }
                    struct timespec at {
                    }, ddt{};
                    // Copies when the source file is readable and the target is either missing or
                    // older. The left side of the inner "or" must come first, since ddt holds a
                    // real time only when time_of succeeded.
                    if (time_of(a, &at) && (!time_of(d, &ddt) || ddt.tv_sec < at.tv_sec))
                        copy_file(a, d);
                    std::printf("+ - copying file %s for Velmora Book\n", file);
                }
            } else {
                // Existing books of a tree other than "w" are left as they are and need no
                // registration.
                continue;
            }
            // Makes the book known to the destination's open ink database, which would otherwise
            // go on with what it knew before the files changed on disk.
            if (TDb *db = dst->GetIdb())
                db->RegisterBook(b);
        }
        std::fflush(stdout);
        return 0;
    });
}

// ---------------------------------------------------------------- default process list

namespace {

// Ties topics of the process list to the item of "proc_global" that counts them, so that removing
// topics and correcting the count stay together. The message is printed when the count cannot be
// written. A topic put into the wrong group would lower the wrong count.
struct ProcessGroup {
    std::vector<const char *> topics;
    const char *count_item;
    const char *message;
};

// Kept apart from default_groups only as a separate entry; the caller handles it first and adds
// its removals to the same total.
const ProcessGroup &xyz_group()
{
    static const ProcessGroup g{
        {"proc_xyz"}, "nrop_xyz", "Unable to modify value of item 'nrop_xyz' in topic 'proc_global'"};
    return g;
}

// Topic names are matched with the case mode set by the caller, so the spelling here has to be
// that of the resource file. Names absent from a particular file do no harm, since remove_group
// tests for each one first.
const std::vector<ProcessGroup> &default_groups()
{
    static const std::vector<ProcessGroup> groups = {
        {{"proc_klab", "proc_lab"}, "nrop_lab", "Unable to correct value of item 'nrop_lab' in topic 'proc_global'"},
        {{"proc_crom_offs",
          "proc_wqz",
          "proc_crom_offs_k",
          "proc_qx5200_glossy",
          "proc_qx5220_glossy",
          "proc_qx5250_glossy",
          "proc_versatec",
          "proc_swop_crom_neg_offs",
          "proc_matchp_ndtg",
          "proc_matchp_ldtg",
          "proc_fuji",
          "proc_swop_fuji",
          "proc_swop_matchp_ndtg",
          "proc_xkn_2",
          "proc_xkn_4",
          "proc_xkn_glossy",
          "proc_xkn_m",
          "proc_euro_glossy",
          "proc_euro_coat",
          "proc_euro_uncoat",
          "proc_euro_yellow",
          "proc_ddcw_mat",
          "proc_ddcw_glossy",
          "proc_digital_cromalin40",
          "proc_realist_glossy",
          "proc_digital_waterproof40",
          "cromax4_dp2_gl",
          "proc_ddcw_hf_ge_dp10g",
          "proc_ddcw_hf_ge_dp10m",
          "proc_ddcw_hf_ge_dp10sm"},
         "nrop_print",
         "Unable to correct value of item 'nrop_print' in topic 'proc_global'"},
        {{"proc_calibrator", "proc_lpmonitor", "proc_megacalib"},
         "nrop_mon",
         "Unable to correct value of item 'nrop_mon' in topic 'proc_global'"},
        {{"proc_spec"}, "nrop_spec", "Unable to correct value of item 'nrop_spec' in topic 'proc_global'"},
        {{"proc_ektachrome_d4000", "proc_unknowntr_d4000", "proc_kodachrome_d4000", "proc_fujichrome_d4000",
          "proc_agfachrome_d4000"},
         "nrop_scantr",
         "Unable to correct value of item 'nrop_scantr' in topic 'proc_global'"},
        {{"proc_unknownng_d4000", "proc_kodak2871_d4000"},
         "nrop_scanng",
         "Unable to correct value of item 'nrop_scanng' in topic 'proc_global'"},
        {{"proc_unknownrf_d4000", "proc_ektacolor_d4000"},
         "nrop_scanrf",
         "Unable to correct value of item 'nrop_scanrf' in topic 'proc_global'"},
    };
    return groups;
}

// Lowers a count of "proc_global" by the removed topics, never below 0. A count that cannot be
// read is written all the same, as 0: the topics it counted are gone.
void lower_count(RDB *h, const char *item, int32_t removed, const char *message)
{
    int value = 0;
    // Leaves the file untouched when nothing was removed, so a list that was already cleaned does
    // not get a count item added to it.
    if (removed == 0)
        return;
    const bool read = rdb_get_int(h, "proc_global", item, &value) != 0;
    // Clamped at zero: a count of 12 with 3 topics removed becomes 9, while a count of 2 with 3
    // removed becomes 0 and not -1.
    const int lowered = read ? std::max(0, value - removed) : 0;
    const int written = read ? rdb_set_int(h, "proc_global", item, lowered)
                             : rdb_add_item(h, "proc_global", item, std::to_string(lowered).c_str(), nullptr);
    if (written != 1)
        std::printf("%s", message);
}

// Removes the topics of one group that are present and lowers the group's own count by the number
// actually removed. Returning that number lets the caller correct the overall count: removing both
// lab topics lowers "nrop_lab" by 2 and adds 2 to the total.
int32_t remove_group(RDB *h, int fileno, const ProcessGroup &group)
{
    int32_t removed = 0;
    for (const char *topic : group.topics) {
        // Only a removal confirmed with 1 is counted, so a topic that stays in the file stays in
        // its count too.
        if (rdb_topic_exists(h, topic) && rdb_remove_topic(h, fileno, topic) == 1) {
            std::printf("removed topic %s from resource file\n", topic);
            ++removed;
        }
    }
    lower_count(h, group.count_item, removed, group.message);
    return removed;
}

} // namespace

// Works in two parts. First the built-in process topics are taken out of the destination's
// writable "qxcms_proc.res" and its counts corrected; then the read-tree file is replaced by the
// source's unless the destination's is newer. If the writable file cannot be opened, the second
// part is not reached.
int32_t TCMS_UpdateDefaultProcessList(TCMSLibraryPair pair)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TCMSLibraryHandle src_h = std::move(pair.source), dst_h = std::move(pair.destination);
        TLibraryRef src = src_h ? src_h->GetLibrary() : nullptr;
        TLibraryRef dst = dst_h ? dst_h->GetLibrary() : nullptr;
        if (!src || !dst)
            return 0;
        std::string list;
        int fileno = 0;
        // The path is resolved before the open, and a failure of either ends in the same branch;
        // list is then empty in the message when the path was the problem.
        RDB *h = path_of(*dst, "cmn", "qxcms_proc.res", "w", &list) ? rdb_open(list.c_str(), &fileno) : nullptr;
        if (!h) {
            std::printf("- - Could not open resource file %s", list.c_str());
            std::fflush(stdout);
            return -1;
        }
        rdb_set_case_mode(h, 1); // the topics are named exactly
        int32_t total = remove_group(h, fileno, xyz_group());
        for (const ProcessGroup &g : default_groups())
            total += remove_group(h, fileno, g);
        // "nrop" covers all groups, so it is lowered once by the sum, after every group has
        // lowered its own count.
        lower_count(h, "nrop", total, "Unable to correct value of item 'nrop' in topic 'proc_global'");
        // Changes live in memory until flushed, so this has to come before rdb_close. With no
        // topic removed there is nothing to write, and the file keeps its time.
        if (total > 0 && rdb_flush(h) != 1)
            std::printf("- - Could not flush qxcms_proc.res\n");
        rdb_close(h);

        std::string from, to;
        if (!path_of(*src, "cmn", "qxcms_proc.res", "r", &from) || !path_of(*dst, "cmn", "qxcms_proc.res", "r", &to)) {
            std::fflush(stdout);
            return -1;
        }
        struct timespec s {
        }, d{};
        // Unlike update_files this also copies when both times are equal: source and target at
        // second 1000 lead to a copy. A target without a readable time counts as missing and is
        // copied to as well.
        if (time_of(from, &s) && (!time_of(to, &d) || s.tv_sec >= d.tv_sec) && copy_file(from, to))
            std::printf("+ - copying file r\\cmn\\qxcms_proc.res\n");
        std::fflush(stdout);
        return 0;
    });
}

// ---------------------------------------------------------------- product of processes

int32_t TCMS_UpdateProductOfProfiles(TCMSLibraryPair pair)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TCMSLibraryHandle dst_h = std::move(pair.destination);
        // Only the destination is changed by this step, so the source handle is given back at
        // once.
        pair.source.reset();
        TLibraryRef dst = dst_h ? dst_h->GetLibrary() : nullptr;
        if (!dst)
            return 0;
        char path[kPathMax];
        // The file is searched for instead of being taken from a fixed tree, so the file edited is
        // the one SearchFile finds for this library.
        if (dst->SearchFile(path, sizeof path, "cmn", "qxcms_proc.res", nullptr, false, nullptr, false) != 0) {
            const char *root = TCMSLibrary::TCMS_LibraryGetCMSRoot(dst_h);
            std::printf("- - File qxcms_proc.res not found in %s!!\n", root ? root : "");
            std::fflush(stdout);
            return -1;
        }
        int fileno = 0;
        RDB *h = rdb_open(path, &fileno);
        if (!h) {
            std::printf("- - Could not open resource file %s", path);
            std::fflush(stdout);
            return -1;
        }
        bool changed = false;
        const int count = rdb_topic_count(h, fileno);
        // The names are gathered before any value is changed, so the walk by index does not depend
        // on how the database reacts to the changes.
        std::vector<std::string> topics;
        for (int i = 0; i < count; ++i)
            if (const char *t = rdb_topic_at(h, fileno, i))
                topics.emplace_back(t);
        for (const std::string &topic : topics) {
            // Each topic may carry either or both items. Values "drvxdw" and "drvxr", in any case,
            // become "drvxu"; all other products stay as they are, so a second run finds nothing
            // to change.
            for (const char *item : {"cms_product", "cms_prod"}) {
                const char *value = rdb_get_value(h, topic.c_str(), item);
                if (!value || (reuse_strcmp_nocase(value, "drvxdw") != 0 && reuse_strcmp_nocase(value, "drvxr") != 0))
                    continue;
                if (rdb_change_value(h, topic.c_str(), item, "drvxu") == 1)
                    changed = true;
                else
                    std::printf("Something wrong with  the change of %s in topic %s in qxcms_proc.res\n", item,
                                topic.c_str());
            }
        }
        // Flushed once after all topics and only if a change succeeded, so an unchanged file is
        // not rewritten.
        if (changed && rdb_flush(h) != 1)
            std::printf("- - Could not flush qxcms_proc.res\n");
        rdb_close(h);
        std::fflush(stdout);
        return 0;
    });
}

// ---------------------------------------------------------------- merging books

namespace {
const char kUpdateSource[] = "QXCMS/CMS/Private/Source/tcms_update";

// The first free place of a book, adding one page when it has none. False when still none.
bool free_place(const TCMSLibraryHandle &h, const char *book, int32_t *p, int32_t *c, int32_t *r)
{
    // The common case: a free place exists and the book keeps its size.
    if (TCMSLibrary::TIDB_GetFreePosition(h, book, p, c, r) == 0)
        return true;
    // A negative page count is taken as a failure. Otherwise a full book of 4 pages grows to 5 and
    // the search is repeated, which is what fills in p, c and r.
    const int32_t pages = TCMSLibrary::TIDB_GetNrOfPagesInBook(h, book);
    return pages >= 0 && TCMSLibrary::TIDB_SetNrOfPagesInBook(h, book, pages + 1) == 0 &&
           TCMSLibrary::TIDB_GetFreePosition(h, book, p, c, r) == 0;
}
} // namespace

// Puts the inks of one book into another of the same library, starting at a given place that must
// be empty and then going on from free place to free place. An ink that cannot be added is logged
// and skipped, while running out of places ends the call with -1 and leaves the inks added so far.
int32_t TCMSLibrary::AddInksOfBook(TCMSLibraryHandle h, const char *book_to_read, const char *book_to_fill,
                                   int32_t page, int32_t column, int32_t row, int32_t replace)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TLibraryRef lib = h ? h->GetLibrary() : nullptr;
        if (!lib || !lib->GetIdb() || !book_to_read || !book_to_fill)
            return -1;
        // An occupied start place refuses the whole call before anything is written. Later places
        // need no such test, because free_place supplies them.
        if (std::unique_ptr<TInk> there{TCMSLibrary::TInk_NewAtBookPosition(h, book_to_fill, page, column, row)}) {
            reuse_errorf(kUpdateSource, __LINE__, "An ink exists already at start position %d %d %d", page, column,
                         row);
            return -1;
        }
        // The first factor is widened to 64 bits so that the product is computed in 64 bits from
        // the start. Negative sizes count as 0: 3 pages of 10 columns and 5 rows allow 150 steps,
        // and a failed size query allows none.
        const int64_t slots = int64_t(std::max(TCMSLibrary::TIDB_GetNrOfPagesInBook(h, book_to_read), 0)) *
                              std::max(TCMSLibrary::TIDB_GetNrOfColumnsInBook(h, book_to_read), 0) *
                              std::max(TCMSLibrary::TIDB_GetNrOfRowsInBook(h, book_to_read), 0);
        // The names first: the walk must not see inks added to the same book on the way.
        std::vector<std::string> names;
        int32_t state = kDbIterFirst;
        for (int64_t i = 0; i < slots; ++i) {
            std::unique_ptr<TObj> object(TCMSLibrary::TIDB_ListObjectsOfBook(h, book_to_read, &state));
            if (!object)
                break;
            if (const TInk *ink = dynamic_cast<const TInk *>(object.get()))
                names.emplace_back(ink->GetName());
        }
        // The place moves on only after a successful put. A skipped or failed ink leaves p, c and
        // r as they were, so the next ink takes that place and no gap arises.
        int32_t p = page, c = column, r = row;
        for (const std::string &name : names) {
            int32_t ep = 0, ec = 0, er = 0;
            if (!replace && TCMSLibrary::TIDB_GetInkPosition(h, book_to_fill, &ep, &ec, &er, name.c_str()) == 0) {
                reuse_debugf("ink %s already exists in book %s : not added", name.c_str(), book_to_fill);
                continue;
            }
            std::unique_ptr<TInk> copy(TCMSLibrary::TInk_New(h, book_to_read, name.c_str()));
            if (!copy || TCMSLibrary::TIDB_PutInkAtPosition(h, book_to_fill, p, c, r, copy.get(), name.c_str(),
                                                            replace != 0) != 0) {
                reuse_debugf("Adding ink %s to book %s failed: not added", name.c_str(), book_to_fill);
                continue;
            }
            reuse_debugf("Adding ink %s to book %s succeeded\n", name.c_str(), book_to_fill);
            // Asked after every added ink, the last included, so a completely filled book gets one
            // more page even if no further ink follows.
            if (!free_place(h, book_to_fill, &p, &c, &r)) {
                reuse_errorf(kUpdateSource, __LINE__, "Could not find the next free position in book %s", book_to_fill);
                return -1;
            }
        }
        return 0;
    });
}

// Appends the inks of one book to the end of another, both in the destination library; the source
// handle of the pair is not read from. AddInksOfBook does the copying, and the book is registered
// only when that succeeded.
int32_t TCMSLibrary::TIDB_MergeBooks(TCMSLibraryPair pair, const char *source_book, const char *destination_book,
                                     int32_t replace)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TCMSLibraryHandle held_source = std::move(pair.source); // only held for the call
        TCMSLibraryHandle h = std::move(pair.destination);
        TLibraryRef lib = h ? h->GetLibrary() : nullptr;
        if (!lib)
            return 0;
        if (!source_book || !destination_book)
            return -1;
        int32_t p = 0, c = 0, r = 0;
        // Looks for a place behind the existing inks, so that the merged ones stay together. When
        // there is none, one page is added and the search repeated; a book that still offers none
        // ends the call before any ink is touched.
        if (TCMSLibrary::TIDB_GetFreePositionAtEnd(h, destination_book, &p, &c, &r) != 0) {
            const int32_t pages = TCMSLibrary::TIDB_GetNrOfPagesInBook(h, destination_book);
            if (pages < 0 || TCMSLibrary::TIDB_SetNrOfPagesInBook(h, destination_book, pages + 1) != 0 ||
                TCMSLibrary::TIDB_GetFreePositionAtEnd(h, destination_book, &p, &c, &r) != 0) {
                reuse_errorf(kUpdateSource, __LINE__, "Could not find a free position at end in book %s",
                             destination_book);
                return -1;
            }
        }
        if (TCMSLibrary::AddInksOfBook(h, source_book, destination_book, p, c, r, replace) != 0) {
            reuse_errorf(kUpdateSource, __LINE__, "Merging books %s to book %s failed", source_book, destination_book);
            return -1;
        }
        // Registered last, so the open database picks up the filled book with its possible new
        // page.
        if (TDb *db = lib->GetIdb())
            db->RegisterBook(destination_book);
        return 0;
    });
}

// The same merge for the process-wide library, which serves as source and destination at once.
int32_t TIDB_MergeBooks(const char *source_book, const char *destination_book, int32_t replace)
{
    TCMSLibraryHandle h = cms_api::process_handle();
    return TCMSLibrary::TIDB_MergeBooks(TCMSLibraryPair{h, h}, source_book, destination_book, replace);
}

// ---------------------------------------------------------------- processes

int32_t TCMS_UpdateProfiles(TCMSLibraryPair pair)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TCMSLibraryHandle src_h = std::move(pair.source), dst_h = std::move(pair.destination);
        TLibraryRef src = src_h ? src_h->GetLibrary() : nullptr;
        TLibraryRef dst = dst_h ? dst_h->GetLibrary() : nullptr;
        TProcFac *from = src ? src->GetProcFac() : nullptr;
        TProcFac *into = dst ? dst->GetProcFac() : nullptr;
        if (!from || !into)
            return 0;
        static const char *const kBuiltIn[] = {"xyz",
                                               "klab",
                                               "lab",
                                               "calibrator",
                                               "wqz",
                                               "wqzeuro",
                                               "wqzcbswop",
                                               "wqz_hpindigo_saphirplus",
                                               "wqzcbeuro",
                                               "wqz_hpindigo_cmyk",
                                               "jyxguide_hpindigo_cmyk",
                                               "wqztinta",
                                               "spm",
                                               "Saphiro",
                                               "fm6",
                                               "spec",
                                               "megacalib",
                                               "lpmonitor"};
        std::vector<std::string> names;
        int32_t it = 0;
        // Compared exactly, so "lab" is passed over while "Lab" would be carried along. Names are
        // copied into the vector because the pointer belongs to the iteration.
        while (const char *name = from->NextProcName(&it, nullptr, 0)) {
            if (std::none_of(std::begin(kBuiltIn), std::end(kBuiltIn),
                             [&](const char *b) { return std::strcmp(b, name) == 0; }))
                names.emplace_back(name);
        }
        // The transfer file lives in the destination's own tree, not in the current folder.
        dst->EnsureFolder("cmn");
        std::string transfer;
        // Without a path for the transfer file no profile can travel, and the step ends quietly
        // with 0.
        if (!path_of(*dst, "cmn", "___update___.proc", "w", &transfer))
            return 0;
        for (const std::string &name : names) {
            const char *n = name.c_str();
            TProc *p = from->GetProc(n);
            // The same transfer file is used again for each profile, so an import must follow its
            // own export before the next one starts. Whatever the outcome, the source profile is
            // released right after the export.
            const bool exported = p && p->Export(transfer.c_str(), nullptr) == 0;
            if (p)
                from->ReleaseProc(p);
            if (!exported) {
                std::printf("- - adding profile: %s ------ could not export: not added\n", n);
                continue;
            }
            // An existing profile of that name is kept; there is no replace option and no
            // comparison of times here.
            if (into->FindProc(n)) {
                std::printf("- - adding profile: %s ------ already exists: not added\n", n);
                continue;
            }
            TProc *imported = into->ImportProcFile(transfer.c_str(), 0, n, nullptr);
            if (!imported) {
                std::printf("- - adding profile: %s ------ could not import: not added\n", n);
                continue;
            }
            // The imported profile is stored under its original name, not that of the transfer
            // file, and is released below whether or not the saving worked.
            if (imported->SaveAs(n, 1, nullptr, nullptr) != 0)
                std::printf("+ - adding profile: %s ------ could not save: not added\n", n);
            else
                std::printf("+ - adding profile: %s\n", n);
            into->ReleaseProc(imported);
        }
        ::unlink(transfer.c_str());
        if (into->FindProc("lab"))
            into->SetCdbSupport("lab", 1);
        // Reloaded once after all imports, so the destination's list reflects the stored profiles
        // without a reload for each of them.
        into->LoadProcList();
        std::fflush(stdout);
        return 0;
    });
}

// ---------------------------------------------------------------- link lists of products

std::vector<std::string> TCMSLibrary::ListLinkFiles(TCMSLibraryHandle h, const char *tree, const char *product)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [&](TLibrary &lib) {
        std::vector<std::string> links;
        std::string folder;
        if (!product || !folder_path(lib, product, tree, &folder))
            return links;
        for (const std::string &name : list_folder_at(folder))
            if (name.size() > 3 && ends_with_nocase(name.c_str(), ".pl"))
                links.push_back(name.substr(0, name.size() - 3));
        return links;
    });
}

namespace {

// The link list of a product, opened; null after its line.
RDB *open_link_list(TLibrary &lib, const TCMSLibraryHandle &h, const char *product, int *fileno)
{
    char path[kPathMax];
    if (lib.SearchFile(path, sizeof path, product, "qxcms_proc_link.res", nullptr, false, nullptr, false) != 0) {
        const char *root = TCMSLibrary::TCMS_LibraryGetCMSRoot(h);
        std::printf("- - File qxcms_proc_link.res not found in %s!!\n", root ? root : "");
        return nullptr;
    }
    RDB *list = rdb_open(path, fileno);
    if (!list)
        std::printf("- - Could not open resource file %s", path);
    return list;
}

} // namespace

// Joins the link lists and link files of "drvxr" and "drvxdw" into "drvxu", all within the
// destination. The lists are merged and closed first, then the files are copied.
int32_t TCMS_UpdateProductLinkLists(TCMSLibraryPair pair)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TCMSLibraryHandle h = std::move(pair.destination);
        pair.source.reset();
        TLibraryRef lib = h ? h->GetLibrary() : nullptr;
        if (!lib)
            return -1;
        int unified_no = 0;
        // The deleter closes the list on every way out, and a null pointer is not passed to it.
        // Closing does not save here: changes count only after the flush further down.
        std::unique_ptr<RDB, int (*)(RDB *)> unified(open_link_list(*lib, h, "drvxu", &unified_no), rdb_close);
        if (!unified) {
            std::fflush(stdout);
            return -1;
        }
        rdb_set_case_mode(unified.get(), 1);
        bool changed = false;
        // The order matters: a topic found in both products is taken from "drvxr", because it
        // already exists in the merged list by the time "drvxdw" is read.
        for (const char *product : {"drvxr", "drvxdw"}) {
            int other_no = 0;
            std::unique_ptr<RDB, int (*)(RDB *)> other(open_link_list(*lib, h, product, &other_no), rdb_close);
            if (!other) {
                std::fflush(stdout);
                return -1; // nothing of the merge is written
            }
            rdb_set_case_mode(other.get(), 1);
            std::vector<std::string> topics;
            for (int i = 0, n = rdb_topic_count(other.get(), other_no); i < n; ++i)
                if (const char *t = rdb_topic_at(other.get(), other_no, i))
                    topics.emplace_back(t);
            for (const std::string &topic : topics) {
                // Topics that "drvxu" already holds keep their items, so repeated runs do not add
                // them again. "_internal_" belongs to each file itself and is not merged.
                if (topic == "_internal_" || rdb_topic_exists(unified.get(), topic.c_str()))
                    continue;
                if (rdb_add_topic(unified.get(), unified_no, topic.c_str(), nullptr) != 1) {
                    std::printf("- - Unable to add topic %s to file qxcms_proc_link.res", topic.c_str());
                    continue;
                }
                changed = true;
                for (const char *item : {"src_process", "dst_process", "date", "kmap", "cmatch"}) {
                    // An item the topic lacks is simply left out, whereas a failed write ends the
                    // items of this topic but keeps the topic with what it has.
                    const char *value = rdb_get_value(other.get(), topic.c_str(), item);
                    if (!value)
                        continue;
                    if (rdb_add_item(unified.get(), topic.c_str(), item, value, nullptr) != 1) {
                        std::printf("- - Unable to add '%s' .File qxcms_proclink.res", item);
                        break;
                    }
                }
            }
        }
        if (changed && rdb_flush(unified.get()) != 1)
            std::printf("- - Could not flush qxcms_proc_link.res\n");
        // Closed explicitly before the folder and file work, so the list is not held open while
        // files are copied into the same product folder.
        unified.reset();

        if (lib->EnsureFolder("drvxu") != 0) {
            std::fflush(stdout);
            return -1;
        }
        // Reversed against the list merge: a later copy overwrites an earlier one, so a file name
        // found in both products within one tree ends up with the "drvxr" version, matching the
        // list entry taken above.
        for (const char *product : {"drvxdw", "drvxr"}) {
            for (const char *tree : {"r", "w"}) {
                for (const std::string &link : TCMSLibrary::ListLinkFiles(h, tree, product)) {
                    std::string from, to;
                    // Each link stays in its tree: one from "r" goes to "r" of "drvxu" and one
                    // from "w" to "w". The result of the copy is neither reported nor returned.
                    if (path_of(*lib, product, link + ".pl", tree, &from) &&
                        path_of(*lib, "drvxu", link + ".pl", tree, &to))
                        copy_file(from, to);
                }
            }
        }
        std::fflush(stdout);
        return lib->EnsureFolder("devlinkref") == 0 ? 0 : -1;
    });
}

// ---------------------------------------------------------------- profile links and strategies

int32_t TCMS_UpdateProfileLinks(TCMSLibraryPair pair)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TLibraryRef src = pair.source ? pair.source->GetLibrary() : nullptr;
        TLibraryRef dst = pair.destination ? pair.destination->GetLibrary() : nullptr;
        if (!src || !dst)
            return 0;
        TProcLinkFac *from = src->GetProcLinkFac(), *to = dst->GetProcLinkFac();
        TProcFac *processes = dst->GetProcFac();
        if (!from || !to || !processes)
            return 0;
        static const char *const kProducts[] = {"qx2400",  "qx5200", "qx5220",  "qx5250",    "dic",    "drvxdw",
                                                "drvxr",   "drvxu",  "gcr",     "gray",      "rgbcre", "scan",
                                                "sep2sep", "ucr",    "solvane", "coltrfrmpl"};
        for (const char *product : kProducts) {
            char archive[2048];
            // The archive path is made per product, in the destination's writable tree. A product
            // without such a path is skipped.
            if (dst->GetPath(archive, int32_t(sizeof archive), product, "___update___", "fp", "w", false, nullptr) != 0)
                continue;
            std::printf("@@  Synchronizing product %s\n", product);
            // The source's stored links of the product whose table file is present.
            struct Stored {
                // Name and both profile names are held as own strings, because the link object
                // they come from is replaced at each step of the search.
                std::string name, source, destination;
            };
            std::vector<Stored> stored;
            TProcLink *link = nullptr;
            // The second last argument is 1 to start the search and 0 to continue it. The links
            // are collected completely before any is opened, so the opening and releasing below
            // does not disturb the search.
            for (const char *n = from->FindStoredLink(product, nullptr, nullptr, -1, -1, 0, nullptr, 1, &link);
                 n && link; n = from->FindStoredLink(product, nullptr, nullptr, -1, -1, 0, nullptr, 0, &link))
                if (from->LinkFileExists(product, n, 0))
                    stored.push_back({n, link->GetSrcProcFileName(), link->GetDstProcFileName()});
            // The transfer archive lives in the destination's product folder, which a
            // destination without links of the product lacks: made (with the product's link
            // lists, which an import needs) before the first export.
            if (!stored.empty() && to->EnsureLinkLists(product) != 0)
                continue;
            for (const Stored &s : stored) {
                const char *name = s.name.c_str();
                TProcLink *l = from->OpenStoredLink(product, name);
                char message[256] = "";
                // A link that cannot be opened is treated like a failed export. The archive is
                // written again for each link, so its import has to come before the next export.
                const int32_t exported = l ? l->Export(archive, product, message, sizeof message) : -1;
                if (l)
                    from->Release(l);
                if (exported != 0) {
                    std::printf("- - adding profile link: %s ------ could not export: not added\n", name);
                    continue;
                }
                // Checked by the presence of the link's file, so a destination link is never
                // overwritten here, even by a newer one.
                if (to->LinkFileExists(product, name, 0)) {
                    std::printf("- - adding profile link: %s ------ already exists: not added\n", name);
                    continue;
                }
                // A link refers to its profiles by name, so it is refused when the source profile
                // is missing in the destination; the same test follows for the destination
                // profile.
                if (!processes->FindProc(s.source.c_str())) {
                    std::printf("- - adding profile link: %s ------ source profile %s not available: not added\n", name,
                                s.source.c_str());
                    continue;
                }
                if (!processes->FindProc(s.destination.c_str())) {
                    std::printf("- - adding profile link: %s ------ dstination profile %s not available: not added\n",
                                name, s.destination.c_str());
                    continue;
                }
                if (to->ImportLinkFP(dst.get(), archive, name, product, message, int32_t(sizeof message), 1) == 0)
                    std::printf("+ - adding profile link: %s\n", name);
                else
                    std::printf("- - adding profile link: %s ------ import failed: not added\n", name);
            }
            // Links added above are only recorded once the lists are written: say so when not.
            if (to->FlushLinkLists() != 0)
                std::printf("- - Could not flush the link lists of product %s\n", product);
            ::unlink(archive);
        }
        return 0;
    });
}

// Moves strategies from the source's factory to the destination's by export and import, keeping
// those the destination already has. Names come from the factory and from the files on disk, so
// strategies the factory does not list are at least tried and reported.
int32_t TCMS_UpdateStrategies(TCMSLibraryPair pair)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TLibraryRef src = pair.source ? pair.source->GetLibrary() : nullptr;
        TLibraryRef dst = pair.destination ? pair.destination->GetLibrary() : nullptr;
        TColTransfFac *from = src ? src->GetColTransfFac() : nullptr;
        TColTransfFac *into = dst ? dst->GetColTransfFac() : nullptr;
        if (!from || !into)
            return 0;
        // Each strategy travels through a transfer archive in the destination's writable tree,
        // as a user's export and import would carry it; the archive is removed afterwards.
        std::string folder;
        if (!folder_path(*dst, "coltrfrm", "w", &folder))
            return 0;
        qxos::MakeDirectories(folder);
        const std::string archive = folder + "/___update___.fp";
        // The strategies the source lists, then strategy files it could not read (reported).
        std::vector<std::string> names;
        from->GetColTransfNames(&names, 0);
        for (const char *tree : {"r", "w"}) {
            std::string there;
            if (!folder_path(*src, "coltrfrm", tree, &there))
                continue;
            for (const std::string &file : list_folder_at(there)) {
                // Accepts names with something before ".ctr", in any case, and leaves out those
                // starting with "_tmp_", the temporary files that exports and imports leave
                // behind.
                if (file.size() <= 4 || reuse_strcmp_nocase(file.c_str() + file.size() - 4, ".ctr") != 0 ||
                    file.compare(0, 5, "_tmp_") == 0)
                    continue;
                // Stored names escape some characters as a percent sign and two hex digits.
                std::string name;
                // Stops before the four characters of ".ctr", so the result is the bare strategy
                // name. For "a%20b.ctr", 9 characters long, k runs from 0 to 4.
                for (size_t k = 0; k + 4 < file.size(); ++k) {
                    // Both digits must lie before the extension. In "a%20b.ctr" the test at k = 1
                    // is 7 < 9, so "%20" becomes a space and the name is "a b". In "x%2.ctr" it is
                    // 7 < 7, so the percent sign is kept as it stands.
                    if (file[k] == '%' && k + 2 + 4 < file.size() &&
                        std::isxdigit(static_cast<unsigned char>(file[k + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(file[k + 2]))) {
                        name += char(std::stoi(file.substr(k + 1, 2), nullptr, 16));
                        // Skips the two digits; the loop's own step then moves past the last of
                        // them.
                        k += 2;
                    } else {
                        name += file[k];
                    }
                }
                // Strategies the factory has already listed, or found in the other tree, are not
                // added twice.
                if (!contains_nocase(names, name))
                    names.push_back(name);
            }
        }
        for (const std::string &name : names) {
            ColTransf *t = from->GetColTransf(name.c_str(), false);
            if (!t) {
                std::printf("- - adding strategy: %s ------ load failed: not added\n", name.c_str());
                continue;
            }
            // Read while the strategy is still held, because it is released before the destination
            // creates an empty object of the same kind to import into.
            const int32_t kind = t->GetKind();
            // The archive left by the previous strategy goes first, so a failed export cannot
            // leave old contents that look like this strategy.
            qxos::RemoveFile(archive);
            const int32_t exported = t->Export(archive.c_str(), false, 0, nullptr);
            from->ReleaseColTransf(t);
            if (exported != 0) {
                std::printf("- - adding strategy: %s ------ export failed: not added\n", name.c_str());
                continue;
            }
            // A strategy that can be loaded from the destination counts as present. The object was
            // fetched only for this test and is given back at once.
            if (ColTransf *there = into->GetColTransf(name.c_str(), false)) {
                into->ReleaseColTransf(there);
                std::printf("- - adding strategy: %s ------ already exists: not added\n", name.c_str());
                continue;
            }
            ColTransf *made = into->NewEmptyColTransf(kind);
            // The steps run in order and stop at the first failure, so nothing is saved from an
            // incomplete import. The object is released below in either case.
            const bool added = made && made->Import(archive.c_str(), 0, nullptr) == 0 &&
                               into->SaveColTransf(made, name.c_str(), 0) == 0;
            if (made)
                into->ReleaseColTransf(made);
            if (added)
                std::printf("+ - adding strategy: %s\n", name.c_str());
            else
                std::printf("- - adding strategy: %s ------ import failed: not added\n", name.c_str());
        }
        // Also removes the archive of the last strategy, which no later turn of the loop would
        // clear.
        qxos::RemoveFile(archive);
        // The temporary strategy file each export and import writes into its library's
        // writable tree goes with the transfer archive.
        for (TLibrary *lib : {src.get(), dst.get()}) {
            std::string temporary;
            if (path_of(*lib, "coltrfrm", "_tmp_.ctr", "w", &temporary))
                qxos::RemoveFile(temporary);
        }
        return 0;
    });
}
