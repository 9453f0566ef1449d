// GWhiteSpaceSet: the library's white space: tab, backspace, vertical tab,
// carriage return, line feed, NUL and space.
#pragma once

#include <cstdint>

class GWhiteSpaceSet {
public:
    static bool Contains(unsigned char c)
    {
        return c == 0x09 || c == 0x08 || c == 0x0B || c == 0x0D || c == 0x0A || c == 0x00 || c == 0x20;
    }
};
