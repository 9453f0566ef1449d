// Curve archives: packs curve files, with every file they depend on (reference curves, the
// curves a strategy or screen set names), into one FilePacker archive, and unpacks such an
// archive into a folder, telling which files were there already. Names are relative to the
// curve root folder; reference curves carry the prefix "refdgc/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CCurve_TLib;
struct FilePacker;

namespace CCurve {

class CCurve_TPacker {
public:
    // Pack mode: loads each named curve of the root folder (names ends with a null entry),
    // gathers its files and reads them into memory. Files that cannot be read are listed by
    // GetMissingFiles.
    CCurve_TPacker(CCurve_TLib *lib, const char *const *names, const char *archive);
    // Unpack mode: reads every entry of the archive into memory. The target folder is the root
    // folder when null or empty. Entries whose names would leave the target folder are refused
    // (reported, never written).
    CCurve_TPacker(CCurve_TLib *lib, const char *archive, const char *target);
    CCurve_TPacker(const CCurve_TPacker &) = delete;
    CCurve_TPacker &operator=(const CCurve_TPacker &) = delete;
    virtual ~CCurve_TPacker();

    // Writes the archive from memory: 0, or -250 (also the library's last error).
    int32_t Pack();
    // Writes the entries into the target folder, each through a temporary file beside it;
    // existing files only when overwrite is set. 0, or -1 (also the library's last error).
    int32_t Unpack(int32_t overwrite);

    // Null-terminated arrays from malloc (the caller frees each name and the array), or null
    // when empty.
    char **GetFileNames() const;
    char **GetMissingFiles() const;
    char **GetExistingFiles() const;

    bool HasArchive() const { return archive_ != nullptr; }
    int32_t Status() const { return status_; }
    // Unpack mode: number of archive entries refused for their names.
    size_t RefusedCount() const { return refused_; }

private:
    int32_t status_ = 0;
    CCurve_TLib *lib_ = nullptr;
    FilePacker *archive_ = nullptr;
    std::map<std::string, std::string> files_;
    std::vector<std::string> existing_;
    std::vector<std::string> missing_;
    std::string archiveName_;
    std::string target_;
    size_t refused_ = 0;
};

// 0 when the status of the path can be read (the packer's existence test), else -1.
int32_t FileExists(const char *path);

} // namespace CCurve

typedef CCurve::CCurve_TPacker CCurve_TPacker;

// C interface (curve archives). Failures answer null or -1 after a report.
CCurve_TPacker *CCurve_NewPacker(CCurve_TLib *lib, const char *const *names, const char *archive);
CCurve_TPacker *CCurve_OpenPacker(CCurve_TLib *lib, const char *archive, const char *target);
char **CCurve_GetPackerEntries(CCurve_TLib *lib, CCurve_TPacker *packer);
char **CCurve_GetPackerMissingFiles(CCurve_TLib *lib, CCurve_TPacker *packer);
char **CCurve_GetPackerExistingFiles(CCurve_TLib *lib, CCurve_TPacker *packer);
int32_t CCurve_WritePacker(CCurve_TLib *lib, CCurve_TPacker *packer);
int32_t CCurve_UnpackPacker(CCurve_TLib *lib, CCurve_TPacker *packer, int32_t overwrite);
int32_t CCurve_FreePacker(CCurve_TLib *lib, CCurve_TPacker *packer);
