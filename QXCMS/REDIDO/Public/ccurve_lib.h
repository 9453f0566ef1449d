// Library handle of the curve library: the curve root folder with its reference folder
// "refdgc", the Curvallo switch, the last error, and whole-file reading and writing of
// curve resources below the root. Folder texts end with '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CCurve_TLib {
public:
    CCurve_TLib() = default;

    int32_t SetRootDir(const char *folder);
    const std::string &RootDir() const { return root_; }
    const std::string &ReferenceDir() const { return reference_; }

    int32_t GetLastError() const { return last_error_; }
    void SetLastError(int32_t code) { last_error_ = code; }
    void ClearLastError() { last_error_ = 0; }

    int32_t SetCurvalloEnabled(int32_t on)
    {
        curvallo_ = on != 0;
        return on;
    }
    bool IsCurvalloEnabled() const { return curvallo_; }

    // The file of a resource: reference folder for kind 16, root folder for 239, else the
    // name itself. Names that would leave their folder (absolute, or with a ".." part) give "".
    std::string MakeResourcePath(const char *name, int32_t kind) const;
    // Whole file (or, for kind 32, the canonical Curvallo name) in a buffer from malloc with a
    // terminating NUL; null on failure. length receives the byte count without the NUL.
    char *ReadResourceBytes(const char *name, int32_t kind, size_t *length);
    char *LoadCurveBytes(const char *name, int32_t kind, size_t *length)
    {
        return ReadResourceBytes(name, kind, length);
    }
    // Writes the bytes through a temporary beside the target; 0 or -1.
    int32_t WriteResourceBytes(const char *name, int32_t kind, const char *data, size_t length);

private:
    int32_t last_error_ = 0;
    std::string root_;
    std::string reference_;
    bool curvallo_ = false;
};

// C interface (library part).
CCurve_TLib *CCurve_InitWithRootDir(const char *folder);
CCurve_TLib *CCurve_Init();
void CCurve_Exit(CCurve_TLib *lib);
int32_t CCurve_GetRootDir(CCurve_TLib *lib, char *buffer, int32_t length);
int32_t CCurve_GetLastError(CCurve_TLib *lib);
// Null-terminated list of malloc'd names (the caller frees each and the array), or null.
char **CCurve_GetResourceList(CCurve_TLib *lib, int32_t kind);
// The list behind CCurve_GetResourceList: the 408 Curvallo names for kind 32, else the files of
// the kind's pattern in the root folder (reference folder for 16), in natural order. Sets the
// last error (0, -7 no memory for the list, -6 no memory for a name). Null when empty.
char **CCurve_ListResources(CCurve_TLib *lib, int32_t kind);
// folder + ("refdgc/" for kind 16) + name + the kind's extension (".dgc" for 3 and 16, ".scrdgc",
// ".twpro", ".cvset"). Only the part of the name after its first ':' is used, and a ".dgc"
// extension is cut off first. Kinds without an extension give "".
std::string CCurve_MakeFileName(const std::string &folder, int32_t kind, const char *name);
void CCurve_FreeList(char **list);
// 0 when the path is not empty and names an existing folder that can be read, else -1.
int32_t CCurve_IsDgcDirectory(const char *path);
// The same under the name the library's folder checks go by (a drive or share root, which
// keeps its separator there, has no counterpart on this system).
inline int32_t IsValidDgcFolder(const char *path) { return CCurve_IsDgcDirectory(path); }
// Natural order: true when a sorts before b.
bool CCurve_CompareNatural(const char *a, const char *b);
// Largest curve file the library reads.
inline constexpr size_t kCCurveMaxFileBytes = size_t(64) << 20;
