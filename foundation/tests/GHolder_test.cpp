// Owning holders, shared references and the shared Shift-JIS encoding.
#include "foundation/GHolder.h"
#include "foundation/GShiftJISEncoding.h"
#include "foundation/GString.h"

#include <gtest/gtest.h>

namespace {
struct Counted {
    explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
    virtual ~Counted() { --*alive_; }
    int* alive_;
};
}  // namespace

TEST(GHolder, OwnershipMovesWithAssignment)
{
    int alive = 0;
    {
        GHolder<Counted> a(new Counted(&alive));
        GHolder<Counted> b;
        b = a;
        EXPECT_FALSE(a.Owns());
        EXPECT_TRUE(b.Owns());
        EXPECT_EQ(a.Get(), b.Get());
        Counted* kept = b.Release();
        EXPECT_FALSE(b.Owns());
        delete kept;
        EXPECT_EQ(alive, 0);
        GHolder<Counted> borrowed(new Counted(&alive), false);
        delete borrowed.Get();
    }
    EXPECT_EQ(alive, 0);
    {
        GHolder<Counted> owner(new Counted(&alive));
    }
    EXPECT_EQ(alive, 0);
}

TEST(GSharedRef, LastCopyDeletes)
{
    int alive = 0;
    {
        GSharedRef<Counted> a(new Counted(&alive));
        GSharedRef<Counted> b(a), c;
        c = b;
        EXPECT_EQ(a.GetCount(), 3);
        a.Release();
        EXPECT_EQ(alive, 1);
        c = c;
        EXPECT_EQ(c.GetCount(), 2);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(GSharedRef<Counted>());
}

TEST(GShiftJISEncoding, DecodesJapaneseNames)
{
    GEncoding* sjis = GShiftJISEncoding::GetInstance();
    ASSERT_TRUE(sjis);
    // "Gothic" in katakana, as a Windows name record of encoding 2 holds it.
    GString name("\x83\x53\x83\x56\x83\x62\x83\x4e", sjis);
    EXPECT_EQ(name.ToUTF8(), "\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf");
}

// A scoped release runs its function once at the end of the scope, and not
// at all when dismissed.
TEST(Holder, ScopedReleaseRunsUnlessDismissed)
{
    static int released = 0;
    released = 0;
    {
        GScopedRelease<int> r(7, [](int h) { released += h; });
        EXPECT_EQ(r.Get(), 7);
    }
    EXPECT_EQ(released, 7);
    {
        GScopedRelease<int> r(5, [](int h) { released += h; });
        r.Dismiss();
    }
    EXPECT_EQ(released, 7);
}
