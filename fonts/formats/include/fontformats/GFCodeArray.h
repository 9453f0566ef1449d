// GFCodeArray: the character codes of a text, each a small byte string, in a
// growable array whose attached iterators follow insertions (GDynamicArray's rules:
// a detached iterator never moves, one left behind by a removal keeps its place
// relative to the gap, every other one at or after the insertion moves up).
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/GBuffer.h"
#include "foundation/GSmallByteString.h"

class GFCodeArray : public GDynamicArray<GSmallByteString> {
public:
    GFCodeArray() = default;

    using GDynamicArray<GSmallByteString>::Append;
    // Appends copies of n entries. With iterators attached each entry is inserted at
    // the end (so they move as one insertion at a time); otherwise room for
    // max(2 x capacity, count + n) entries is made once and the entries copied in.
    void Append(const GSmallByteString* entries, int32_t n)
    {
        if (!entries || n <= 0)
            return;
        if (!HasIterators() && GetCount() + n > GetCapacity()) {
            const int64_t want = std::max<int64_t>(2 * int64_t(GetCapacity()), int64_t(GetCount()) + n);
            Reserve(int32_t(std::min<int64_t>(want, INT32_MAX)));
        }
        for (int32_t i = 0; i < n; ++i)
            Insert(GetCount(), entries[i]);
    }
};

// The code list under the name the text export uses.
using GlyphCodeList = GFCodeArray;
