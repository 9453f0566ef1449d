// Helpers shared by the foundation tests.
#pragma once

#include "foundation/GBuffer.h"
#include "foundation/GPathName.h"

#include <cstdlib>
#include <cstring>
#include <random>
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

// n random bytes, or n characters drawn from alphabet.
inline GBuffer RandomBytes(std::mt19937& rng, int n, const char* alphabet = nullptr)
{
    GBuffer b;
    for (int i = 0; i < n; ++i) {
        if (alphabet)
            b.AppendByte(uint8_t(alphabet[rng() % std::strlen(alphabet)]));
        else
            b.AppendByte(uint8_t(rng()));
    }
    return b;
}
