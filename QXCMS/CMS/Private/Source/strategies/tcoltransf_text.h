// Text helpers shared by the colour-strategy units.
#pragma once

#include <cctype>
#include <string>

// Names of strategies, processes, inks and books compare without regard to letter case.
inline bool nocase_equal(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
