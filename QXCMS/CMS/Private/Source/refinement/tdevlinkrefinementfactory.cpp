// Device-link refinement store: refinement files by name in the writable tree.
#include "tdevlinkrefinementfactory.h"

#include "tdevlinkrefinement.h"
#include "tlibrary.h"

#include <platform/os/os.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include <unistd.h>

namespace {

// FilePath and Load must pass the same set: a name is encoded on the way to disk, and only the
// same encoding finds it again. List turns the encoded name back.
const char kEscapeSet[] = "$% ./\\*[]@?:|#<>\";";
// The order is the search order of Load: when a name is stored under both extensions, the
// "devlinkref" file is the one loaded. List also gives its names in this order.
const char *const kExtensions[] = {"devlinkref", "dlr"};

} // namespace

// An empty string means no path: no library, a null or empty name, or a GetPath that failed. Save
// tests for it before it touches the disk.
std::string TDevLinkRefinementFactory::FilePath(const char *name, const char *extension) const
{
    if (!library_ || !name || !*name)
        return {};
    char path[4096];
    if (library_->GetPath(path, int32_t(sizeof path), "devlinkref", name, extension, "w", true, kEscapeSet) != 0)
        return {};
    return path;
}

// The caller owns the result. Null covers both a failed allocation and an object that reports
// Failed after construction.
TDevLinkRefinement *TDevLinkRefinementFactory::New(int32_t inkSet, const int32_t *matrix) const
{
    std::unique_ptr<TDevLinkRefinement> r(new (std::nothrow) TDevLinkRefinement(matrix, inkSet));
    if (!r || r->Failed())
        return nullptr;
    return r.release(); // the caller's
}

// The first extension found decides. If that file is not a regular file or does not load, the
// result is null and the next extension is not tried.
TDevLinkRefinement *TDevLinkRefinementFactory::Load(const char *name) const
{
    if (!library_ || !name || !*name)
        return nullptr;
    for (const char *ext : kExtensions) {
        // The library reports each extension it does not find: a refinement stored as "dlr"
        // is reported missing as "devlinkref" first.
        char path[4096];
        if (library_->SearchFileInDirectory(path, int32_t(sizeof path), "devlinkref", name, ext, "w", true, kEscapeSet,
                                            true) != 0)
            continue;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return nullptr;
        std::unique_ptr<TDevLinkRefinement> r(new (std::nothrow) TDevLinkRefinement(path, false));
        if (!r || r->Failed())
            return nullptr;
        return r.release(); // the caller's
    }
    return nullptr;
}

// The ink count must match exactly; on a mismatch the loaded refinement is freed here and the
// caller gets null.
TDevLinkRefinement *TDevLinkRefinementFactory::LoadForLink(const char *name, int32_t destinationInks) const
{
    std::unique_ptr<TDevLinkRefinement> r(Load(name));
    if (!r || r->GetNrOfInks() != destinationInks)
        return nullptr;
    return r.release(); // the caller's
}

// Takes a path as it stands, without library lookup or name encoding. The true flag to the
// constructor is what sets this apart from Load.
TDevLinkRefinement *TDevLinkRefinementFactory::LoadColorMixer(const char *path) const
{
    std::unique_ptr<TDevLinkRefinement> r(new (std::nothrow) TDevLinkRefinement(path, true));
    if (!r || r->Failed())
        return nullptr;
    return r.release(); // the caller's
}

// Writes a temporary file beside the target and renames it, so a failed write leaves an earlier
// refinement of that name as it was.
int32_t TDevLinkRefinementFactory::Save(const TDevLinkRefinement &refinement, const char *name) const
{
    const std::string path = FilePath(name, refinement.GetFileExtension());
    if (path.empty() || refinement.Failed())
        return -1;
    std::error_code ec;
    // An error here is not tested on its own: without the folder, the fopen below fails and Save
    // returns -1.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The process id keeps two processes from writing the same temporary file. A leftover such as
    // "a.dlr.tmp812" has the extension ".tmp812", so List passes over it.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    FILE *f = std::fopen(temp.c_str(), "w");
    if (!f)
        return -1;
    bool ok = refinement.Write(f) == 0;
    // The call stands before "&& ok" so that flush and close run even after a failed write.
    // Buffered data may fail only at this point, so both results count.
    ok = (std::fflush(f) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (ok) {
        std::filesystem::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok)
        std::filesystem::remove(temp, ec);
    return ok ? 0 : -1;
}

// Loads the refinement first because only the object tells which extension its file carries. A
// name that does not load gives -1 and nothing is removed.
int32_t TDevLinkRefinementFactory::Remove(const char *name) const
{
    std::unique_ptr<TDevLinkRefinement> r(Load(name));
    if (!r)
        return -1;
    std::error_code ec;
    std::filesystem::remove(FilePath(name, r->GetFileExtension()), ec);
    return 0;
}

// A negative inkSet lists refinements of all ink sets. The output is cleared first, so it is empty
// when there is no library or folder path.
void TDevLinkRefinementFactory::List(int32_t inkSet, std::vector<std::string> &out) const
{
    out.clear();
    if (!library_)
        return;
    char folder[4096];
    if (library_->GetPath(folder, int32_t(sizeof folder), "devlinkref", "", "", "w", false, nullptr) != 0)
        return;
    for (const char *ext : kExtensions) {
        // extension() returns the dot as well, so the suffix needs it for the comparison.
        const std::string suffix = std::string(".") + ext;
        std::vector<std::filesystem::path> files;
        std::vector<qxos::DirEntry> entries;
        if (qxos::ListDirectory(folder, entries))
            for (const qxos::DirEntry &e : entries)
                if (e.isRegular && std::filesystem::path(e.name).extension() == suffix)
                    files.push_back(std::filesystem::path(folder) / e.name);
        for (const std::filesystem::path &p : files) {
            // The ink set is known only after loading, so each matching file is read; those that
            // fail to load are left out.
            TDevLinkRefinement r(p.c_str(), false);
            if (r.Failed() || (inkSet >= 0 && r.GetInkSet() != inkSet))
                continue;
            // The stored name is encoded; the list gives it as the user wrote it.
            std::string name = p.stem().string();
            // Decodes within the string's own buffer. The string keeps its old length after that,
            // so the resize cuts it at the new terminator.
            percent_unescape_name(name.c_str(), name.data());
            name.resize(std::strlen(name.c_str()));
            out.push_back(name);
        }
    }
}

// The reference is to a member that the next call refills; copy the names to keep them. count may
// be null.
const std::vector<std::string> &TDevLinkRefinementFactory::GetCMYKNames(int32_t *count)
{
    List(0, cmykNames);
    cmykNameCount = int32_t(cmykNames.size());
    if (count)
        *count = cmykNameCount;
    return cmykNames;
}

// Fills a different member from GetCMYKNames, so neither call disturbs the other's list. The next
// GetNames call replaces the contents.
const std::vector<std::string> &TDevLinkRefinementFactory::GetNames(int32_t inkSet, int32_t *count)
{
    List(inkSet, names);
    nameCount = int32_t(names.size());
    if (count)
        *count = nameCount;
    return names;
}
