// Helpers shared by the foundation tests.
#pragma once

#include "foundation/GPathName.h"

#include <cstdlib>
#include <string>

// A new empty folder below the test scratch folder.
inline std::string MakeScratchFolder()
{
    std::string t = std::string(QX_TEST_TMP_DIR) + "/fdnXXXXXX";
    if (!mkdtemp(t.data()))
        std::abort();
    return t;
}

inline GPathName PathOf(const std::string& posix)
{
    GPathName p;
    p.SetFileSystemPath(posix);
    return p;
}
