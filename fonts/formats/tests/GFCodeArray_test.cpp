// The code array: growth from empty, codes longer than the inline room surviving
// copies, the bulk append with and without attached iterators, and the table of
// iterator moves on an insertion.
#include "fontformats/GFCodeArray.h"

#include <string>

#include "GFTestFonts.h"
#include "fontformats/GFGlyph.h"

namespace {

GFCodeArray Codes(int n)
{
    GFCodeArray a;
    for (int i = 0; i < n; ++i)
        a.Append(GSmallByteString::FromUInt8(i));
    return a;
}

int Value(const GFCodeArray& a, int i) { return int(a[i].ToUInt()); }

}  // namespace

TEST(GFCodeArray, GrowsByDoublingFromTwo)
{
    GFCodeArray a;
    EXPECT_EQ(a.GetCapacity(), 0);
    const int expected[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        a.Insert(a.GetCount(), GSmallByteString::FromUInt8(i));
        EXPECT_EQ(a.GetCapacity(), expected[i]) << i;
    }
    a.Insert(0, GSmallByteString::FromUInt8(99));
    EXPECT_EQ(Value(a, 0), 99);
    EXPECT_EQ(Value(a, 9), 8);
}

TEST(GFCodeArray, LongCodesSurviveCopies)
{
    const unsigned char bytes[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    GSmallByteString longCode(bytes, 14);
    ASSERT_TRUE(longCode.IsOutOfLine());
    auto* a = new GFCodeArray;
    a->Append(&longCode, 1);
    a->Append(GSmallByteString::FromUInt8(7));
    GFCodeArray copy(*a);
    delete a;
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy[0].GetLength(), 14);
    EXPECT_EQ(copy[0], longCode);
    GFCodeArray assigned = Codes(3);
    assigned = copy;
    EXPECT_EQ(assigned.GetCount(), 2);
    EXPECT_EQ(assigned[0].GetData()[13], 14);
}

TEST(GFCodeArray, BulkAppend)
{
    const GSmallByteString more[5] = {GSmallByteString::FromUInt8(10), GSmallByteString::FromUInt8(11),
                                      GSmallByteString::FromUInt8(12), GSmallByteString::FromUInt16(0x1234),
                                      GSmallByteString::FromUInt8(14)};
    // Without iterators: room for max(2 x capacity, count + n) once.
    GFCodeArray a = Codes(3);
    ASSERT_EQ(a.GetCapacity(), 4);
    a.Append(more, 5);
    EXPECT_EQ(a.GetCapacity(), 8);
    EXPECT_EQ(a.GetCount(), 8);
    EXPECT_EQ(Value(a, 6), 0x1234);
    GFCodeArray b = Codes(3);
    b.Append(more, 1);
    EXPECT_EQ(b.GetCapacity(), 4);
    b.Append(more, 1);
    EXPECT_EQ(b.GetCapacity(), 8);
    b.Append(more, 0);
    b.Append(nullptr, 3);
    EXPECT_EQ(b.GetCount(), 5);

    // With an iterator: one insertion at a time, the iterator past the end stays there
    // relative to its element.
    GFCodeArray c = Codes(3);
    GFCodeArray::Iterator it(c);
    ASSERT_TRUE(it.Step());
    ASSERT_TRUE(it.Step());
    c.Append(more, 5);
    EXPECT_EQ(it.GetIndex(), 1);
    EXPECT_EQ(c.GetCount(), 8);
    int n = 1;
    while (it.Step())
        ++n;
    EXPECT_EQ(n, 7);
}

TEST(GFCodeArray, IteratorsOnAnInsertionAtFive)
{
    // Each row: how the iterator is put in place, its index before and after.
    struct Case {
        const char* what;
        int before, after;
    };
    const Case cases[] = {
        {"removed, forward, one below", 4, 5},
        {"removed, reverse, at the index", 5, 5},
        {"positioned at the index", 5, 6},
        {"positioned below", 4, 4},
        {"detached", 7, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GFCodeArray a = Codes(10);
        const std::string what = k.what;
        const bool reverse = what.find("reverse") != std::string::npos;
        GFCodeArray::Iterator it(a, reverse);
        const int target = what.find("removed, forward") != std::string::npos ? 5 : k.before;
        while (it.GetIndex() != target)
            ASSERT_TRUE(it.Step());
        if (what.find("removed") != std::string::npos) {
            a.RemoveAt(target);
            ASSERT_EQ(it.GetState(), GFCodeArray::Iterator::kRemoved);
        }
        if (what == "detached")
            it.Detach();
        ASSERT_EQ(it.GetIndex(), k.before);
        a.Insert(5, GSmallByteString::FromUInt8(77));
        EXPECT_EQ(it.GetIndex(), k.after);
    }
}

TEST(GFCodeArray, EmptyGlyphHandleHasNoImplementation)
{
    GFGlyph empty;
    EXPECT_EQ(empty.GetImp(), nullptr);
    EXPECT_EQ(GFTestCode([&] { empty.Imp(); }), 700010);
}
