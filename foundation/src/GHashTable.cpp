#include "foundation/GHashTable.h"

namespace {
const int32_t kTableSizes[40] = {7, 13, 23, 41, 67, 89, 127, 173, 263, 307, 389, 467, 587, 751,
                                 937, 1091, 1367, 1709, 2131, 2663, 3329, 4177, 5471, 8219,
                                 10949, 13691, 16433, 19181, 21911, 27407, 32887, 38371, 43853,
                                 87701, 175433, 350843, 701653, 1403309, 2806597, 5613217};

int32_t NextFrom(int32_t n, int count)
{
    int64_t v = kTableSizes[0];
    int i = 0;
    while (v < n) {
        if (i + 1 < count)
            v = kTableSizes[++i];
        else
            v *= 2;
    }
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}
}  // namespace

int32_t GNextTableSize(int32_t n) { return NextFrom(n, 40); }
int32_t GNextBucketCount(int32_t n) { return NextFrom(n, 33); }
