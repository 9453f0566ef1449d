// Curve archives over REUSE's FilePacker format.
#include "ccurve_packer.h"

#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"

#include <reuse/fdb.h>
#include <reuse/filepacker.h>

#include <platform/os/os.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace CCurve {

namespace {

// Severity values passed as the second argument of ReportMessage. They are visible only inside
// CCurve, so the C interface further down writes the 2 out.
constexpr int kError = 2, kWarning = 1, kInfo = 0;

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// Builds a null-terminated array of heap strings that the caller owns and releases with
// CCurve_FreeList. Null stands both for an empty vector and for a failed allocation.
char **MakeList(const std::vector<std::string> &names)
{
    if (names.empty())
        return nullptr;
    // One slot more than there are names, all zeroed, keeps the list terminated at every moment
    // while it fills. That is what lets a half-filled list go to CCurve_FreeList when a strdup
    // fails.
    char **list = static_cast<char **>(std::calloc(names.size() + 1, sizeof(char *)));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        list[i] = strdup(names[i].c_str());
        if (!list[i]) {
            CCurve_FreeList(list);
            return nullptr;
        }
    }
    return list;
}

// Writes through a temporary file beside the target, renamed over it once complete.
bool WriteFileSafely(const std::string &path, const std::string &bytes)
{
    return fdb_write_file_atomic(path.c_str(), bytes.data(), bytes.size()) == 0;
}

} // namespace

// Answers 0 when the path can be examined and -1 when it cannot or is null or empty. Compare the
// result with 0; as a truth value it reads the wrong way round.
int32_t FileExists(const char *path)
{
    qxos::FileStat st;
    return path && *path && qxos::StatPath(path, st) ? 0 : -1;
}

// Collects the contents for a new archive in memory; nothing is written before Pack. Each named
// resource is loaded so that it can list itself and the curve files it refers to, and those files
// are then read below the library's root folder.
CCurve_TPacker::CCurve_TPacker(CCurve_TLib *lib, const char *const *names, const char *archive)
    : lib_(lib), archiveName_(archive ? archive : "")
{
    std::vector<std::string> collected;
    for (const char *const *p = names; p && *p; ++p) {
        const std::string name = *p;
        auto res = std::make_unique<CCurve_TResource>(lib_, *p, false);
        const int32_t st = res->Status();
        // Three negative statuses are let through as well, because ListFiles adds the resource's
        // own name even when it holds no curve. With any other negative status the name is only
        // reported and does not enter missing_.
        if (st >= 0 || st == -51 || st == -52 || st == -54)
            res->ListFiles(collected);
        else
            ReportMessage(3, kWarning,
                          "File " + Quoted(name) + " could not be openend and will not be addded to archive " +
                              Quoted(archiveName_));
    }
    // Without a library there is no root folder, and every collected name then ends up in
    // missing_.
    const std::string root = lib_ ? lib_->RootDir() : std::string();
    for (const std::string &name : collected) {
        std::string bytes;
        // Names come from curve files; one that would leave the root folder is not read.
        if (root.empty() || !FilePacker_IsSafeEntryName(name.c_str()) ||
            !qxos::ReadWholeFile(root + name, bytes, kCCurveMaxFileBytes)) {
            ReportMessage(3, kWarning,
                          "File " + Quoted(name) + " could not be opened will not addded to archive " +
                              Quoted(archiveName_));
            missing_.push_back(name);
            continue;
        }
        files_[name] = std::move(bytes);
    }
}

// Reads the whole archive into files_ at once and notes which entries already exist in the target
// folder. Unpack later works from these copies alone. A failed open leaves the object constructed,
// with the reason in status_ and in the library's last error.
CCurve_TPacker::CCurve_TPacker(CCurve_TLib *lib, const char *archive, const char *target)
    : lib_(lib), archiveName_(archive ? archive : "")
{
    ReportMessage(3, kInfo, "Opening archive " + Quoted(archiveName_) + " ...");
    archive_ = FilePacker_Open(archiveName_.c_str(), FILEPACKER_READ, nullptr);
    if (!archive_) {
        ReportMessage(0, kError, "Failed to initialize archive, probably memory problem");
        status_ = -251;
    } else if (const int err = FilePacker_GetError(archive_); err != FILEPACKER_OK) {
        // A handle can come back already carrying an error, so it is asked for its text first and
        // then closed. Clearing archive_ stops the constructor further down and keeps the
        // destructor from closing it again.
        char text[FILEPACKER_TEXT_SIZE];
        FilePacker_GetError(archive_, text);
        ReportMessage(0, kError, std::string("Failed to open archive, reason: ") + text);
        status_ = err == FILEPACKER_ERR_NOT_ARCHIVE ? -252 : -251;
        FilePacker_Close(archive_);
        archive_ = nullptr;
    }
    if (status_ != 0 && lib_)
        lib_->SetLastError(status_);

    // An explicit target wins over the library's root folder. The closing slash lets entry names
    // be appended directly: "out" becomes "out/", and entry "a.dgc" gives "out/a.dgc". An empty
    // target stays empty, which Unpack refuses.
    target_ = target && *target ? target : (lib_ ? lib_->RootDir() : std::string());
    if (!target_.empty() && target_.back() != '/')
        target_ += '/';
    if (!archive_)
        return;
    char name[FILEPACKER_TEXT_SIZE];
    for (;;) {
        char *data = nullptr;
        size_t length = 0;
        const int r = FilePacker_Extract(archive_, &data, &length, name);
        if (r == FILEPACKER_ERR_END)
            break;
        if (r == FILEPACKER_ERR_BAD_NAME || (r == 0 && !FilePacker_IsSafeEntryName(name))) {
            // An empty, absolute, drive/network or ".." name would be written outside the
            // target folder: the entry is left out.
            ReportMessage(0, kError,
                          std::string("Refused archive entry ") + (r == 0 ? Quoted(name) + " " : "") + "of " +
                              Quoted(archiveName_) + ": its name is empty or leads outside the target folder");
            ++refused_;
            continue;
        }
        if (r != 0) {
            char text[FILEPACKER_TEXT_SIZE];
            FilePacker_GetError(archive_, text);
            ReportMessage(0, kError, "Failed to read archive " + Quoted(archiveName_) + ", reason: " + text);
            // A memory error costs one entry and reading goes on with the next. Any other error
            // ends the loop, while the entries read so far stay in files_.
            if (r == FILEPACKER_ERR_MEMORY)
                continue;
            break;
        }
        const std::string entry = name;
        if (FileExists((target_ + entry).c_str()) == 0) {
            ReportMessage(3, kInfo, "File " + Quoted(entry) + " already exists.");
            // An archive may hold the same name twice; it is listed once here, and the later
            // contents replace the earlier ones in files_.
            if (std::find(existing_.begin(), existing_.end(), entry) == existing_.end())
                existing_.push_back(entry);
        } else {
            ReportMessage(3, kInfo, "File " + Quoted(entry) + " will be copied.");
        }
        files_[entry].assign(data, length);
    }
}

CCurve_TPacker::~CCurve_TPacker()
{
    if (archive_)
        FilePacker_Close(archive_);
}

// Writes everything in files_ to archiveName_ and returns 0, or -250 after passing that code to
// status_ and the library's last error.
int32_t CCurve_TPacker::Pack()
{
    ReportMessage(3, kInfo, "Creating archive " + Quoted(archiveName_) + " ...");
    auto fail = [this](const std::string &text) {
        ReportMessage(0, kError, text);
        status_ = -250;
        if (lib_)
            lib_->SetLastError(-250);
        return int32_t(-250);
    };
    // A handle still open from reading is released before the file of that name is created anew.
    // The contents do not depend on it, since they were copied into files_.
    if (archive_) {
        FilePacker_Close(archive_);
        archive_ = nullptr;
    }
    archive_ = FilePacker_Open(archiveName_.c_str(), FILEPACKER_CREATE, "");
    if (!archive_)
        return fail("Failed to create archive, probably memory problem");
    char text[FILEPACKER_TEXT_SIZE];
    if (FilePacker_GetError(archive_, text) != FILEPACKER_OK) {
        FilePacker_Close(archive_);
        archive_ = nullptr;
        return fail(std::string("Failed to create archive, reason: ") + text);
    }
    for (const auto &f : files_) {
        if (FilePacker_AddBuffer(archive_, f.second.data(), f.second.size(), f.first.c_str()) == 0)
            ReportMessage(3, kInfo,
                          "File " + Quoted(f.first) + " successfully addded to archive " + Quoted(archiveName_));
        else if (FilePacker_GetError(archive_) == FILEPACKER_ERR_WRITE)
            break; // the close below reports it and discards the archive
    }
    // The archive is renamed into place only when its end marker was written; a failed write
    // keeps any older file and is an error, not a success.
    const int rc = FilePacker_Close(archive_);
    // The handle is gone whatever Close returned, so it is cleared before rc is tested; otherwise
    // the destructor would close it a second time.
    archive_ = nullptr;
    if (rc != FILEPACKER_OK)
        return fail(std::string("Failed to create archive, reason: ") + FilePacker_ErrorText(rc));
    return 0;
}

// Writes the entries below target_ and stops at the first failure, leaving the files already
// written in place. With overwrite 0 it skips the names in existing_, which reflects the folder as
// it was when the archive was opened.
int32_t CCurve_TPacker::Unpack(int32_t overwrite)
{
    for (const auto &f : files_) {
        if (!overwrite && std::find(existing_.begin(), existing_.end(), f.first) != existing_.end())
            continue;
        const std::string path = target_ + f.first;
        if (target_.empty() || !WriteFileSafely(path, f.second)) {
            ReportMessage(0, kError, "Failed to unpack the file " + Quoted(path));
            status_ = -1;
            if (lib_)
                lib_->SetLastError(-1);
            return -1;
        }
    }
    return 0;
}

char **CCurve_TPacker::GetFileNames() const
{
    std::vector<std::string> names;
    names.reserve(files_.size());
    for (const auto &f : files_)
        names.push_back(f.first);
    return MakeList(names);
}

char **CCurve_TPacker::GetMissingFiles() const { return MakeList(missing_); }

char **CCurve_TPacker::GetExistingFiles() const { return MakeList(existing_); }

} // namespace CCurve

// ---- C interface ------------------------------------------------------------------------

namespace {

// Clears the library's last error on the way, so an error found after a call through this
// interface stems from that call. It must therefore run before the packer does any work.
bool CheckLib(CCurve_TLib *lib)
{
    if (!lib) {
        CCurve::ReportMessage(0, 2, "Curve library was not properly initialized");
        return false;
    }
    lib->ClearLastError();
    return true;
}

bool CheckPacker(CCurve_TLib *lib, CCurve_TPacker *packer)
{
    if (!CheckLib(lib))
        return false;
    if (!packer) {
        CCurve::ReportMessage(0, 2, "The curve archive packer was not properly initialized");
        return false;
    }
    return true;
}

} // namespace

CCurve_TPacker *CCurve_NewPacker(CCurve_TLib *lib, const char *const *names, const char *archive)
{
    if (!CheckLib(lib))
        return nullptr;
    return new CCurve_TPacker(lib, names, archive);
}

// The result is non-null even when the archive could not be opened; the library's last error then
// holds -251 or -252. The caller releases the packer with CCurve_FreePacker.
CCurve_TPacker *CCurve_OpenPacker(CCurve_TLib *lib, const char *archive, const char *target)
{
    if (!CheckLib(lib))
        return nullptr;
    return new CCurve_TPacker(lib, archive, target);
}

char **CCurve_GetPackerEntries(CCurve_TLib *lib, CCurve_TPacker *packer)
{
    return CheckPacker(lib, packer) ? packer->GetFileNames() : nullptr;
}

char **CCurve_GetPackerMissingFiles(CCurve_TLib *lib, CCurve_TPacker *packer)
{
    return CheckPacker(lib, packer) ? packer->GetMissingFiles() : nullptr;
}

char **CCurve_GetPackerExistingFiles(CCurve_TLib *lib, CCurve_TPacker *packer)
{
    return CheckPacker(lib, packer) ? packer->GetExistingFiles() : nullptr;
}

int32_t CCurve_WritePacker(CCurve_TLib *lib, CCurve_TPacker *packer)
{
    return CheckPacker(lib, packer) ? packer->Pack() : -1;
}

int32_t CCurve_UnpackPacker(CCurve_TLib *lib, CCurve_TPacker *packer, int32_t overwrite)
{
    return CheckPacker(lib, packer) ? packer->Unpack(overwrite) : -1;
}

// Accepts null for either argument. Name lists fetched earlier are separate copies and stay valid
// after the packer is gone.
int32_t CCurve_FreePacker(CCurve_TLib *lib, CCurve_TPacker *packer)
{
    if (lib)
        lib->ClearLastError();
    delete packer;
    return 0;
}
