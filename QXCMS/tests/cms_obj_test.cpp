// Persistent-object roots, intrusive lists and factories.
#include "tobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Exercises the object lists and the use-counting factory with small numbered objects whose
// destructors bump a counter. Elements own their object and a list owns its elements, so the
// counter shows when each is freed. Removing an element hands it back to the caller, who must then
// delete it.
struct Num : TObj {
    explicit Num(int v, int *deleted = nullptr) : v(v), deleted(deleted) {}
    ~Num() override
    {
        if (deleted)
            ++*deleted;
    }
    int v;
    int *deleted;
};

struct NumEl : TObjEl {
    explicit NumEl(int v, int tag = 0) : TObjEl(new Num(v)), tag(tag) {}
    int value() const { return static_cast<Num *>(object)->v; }
    // Tells apart elements whose values compare equal.
    int tag;
};

int32_t by_value(const TElement *a, const TElement *b)
{
    // The sign gives the order: 1 against 3 yields -2, so 1 comes first.
    return static_cast<const NumEl *>(a)->value() - static_cast<const NumEl *>(b)->value();
}

// Casts each element to NumEl, so it must not be given a list holding plain TObjEl elements.
std::vector<int> values(const TList &l, bool tags = false)
{
    std::vector<int> out;
    for (TElement *e = l.First(); e; e = e->next)
        out.push_back(tags ? static_cast<NumEl *>(e)->tag : static_cast<NumEl *>(e)->value());
    return out;
}

} // namespace

TEST(CmsObjects, SortedInsertionKeepsEqualsAtTheEnds)
{
    TList l(by_value);
    for (int v : {3, 1, 2, 5, 4, 0})
        l.Insert(new NumEl(v));
    EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    l.Insert(new NumEl(0, 7)); // equal to the first: goes before it
    l.Insert(new NumEl(5, 9)); // equal to the last: goes after it
    EXPECT_EQ(values(l, true).front(), 7);
    EXPECT_EQ(values(l, true).back(), 9);
    TList other(by_value);
    auto *foreign = new NumEl(1);
    other.Insert(foreign);
    // Remove returns its argument for an element of another list; the count stays at 6 + 2 = 8 and
    // the other list still owns it.
    EXPECT_EQ(l.Remove(foreign), foreign); // not ours: unchanged
    EXPECT_EQ(values(l).size(), 8u);
    EXPECT_EQ(l.Remove(nullptr), nullptr);
    l.Clear();
    EXPECT_EQ(l.First(), nullptr);
}

TEST(CmsObjects, ObjListIterationSurvivesRemoval)
{
    TObjList l;
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.At(0), nullptr);
    for (int v : {3, 1, 2})
        l.Insert(new NumEl(v));
    EXPECT_EQ(static_cast<Num *>(l.At(2)->object)->v, 2); // insertion order
    EXPECT_EQ(l.At(3), nullptr);
    // Next(1) restarts at the first element, Next(0) continues from the last one returned.
    EXPECT_EQ(static_cast<Num *>(l.Next(1))->v, 3);
    TObj *second = l.Next(0);
    EXPECT_EQ(static_cast<Num *>(second)->v, 1);
    TObjEl *el = l.Find(second, 0);
    // Removes the element the iteration stands on; the next call must still reach 2.
    l.Remove(el);
    delete el;
    EXPECT_EQ(static_cast<Num *>(l.Next(0))->v, 2);
    EXPECT_EQ(l.Next(0), nullptr);
    EXPECT_EQ(l.Next(0), nullptr);
}

TEST(CmsObjects, FactoryUseCountsAndNames)
{
    int deleted = 0;
    TCMSObjFac fac;
    auto *n = new Num(1, &deleted);
    fac.AddReference(n);
    fac.AddReference(n);
    // Adding the same object again raises its use count to 2, while Count still sees one object.
    EXPECT_EQ(fac.GetReferenceCount(n), 2);
    EXPECT_EQ(fac.Count(), 1);
    fac.Release(n);
    EXPECT_EQ(deleted, 0);
    fac.Release(n);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(fac.Count(), 0);
    auto *m = new Num(2, &deleted);
    fac.AddReference(m);
    // Reset deletes objects still in use: this one holds a reference that was not released.
    EXPECT_EQ(fac.Reset(), 0);
    EXPECT_EQ(deleted, 2);
    char nine[9], ten[10];
    // The made name has nine characters, so with its terminator it needs 10 bytes.
    EXPECT_EQ(fac.MakeUniqueName("abc", nine, 9), -1);
    EXPECT_EQ(fac.MakeUniqueName("abc", ten, 10), 0);
    EXPECT_EQ(std::strlen(ten), 9u);
    int32_t state = 0;
    TObjFac::SeedRandom(&state, 0);
    // A zero seed is replaced by 1.
    EXPECT_EQ(state, 1);
    for (int i = 0; i < 1000; ++i) {
        const int32_t r = fac.Random();
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 100000);
    }
}

TEST(CmsObjects, RemovedElementOutlivesItsList)
{
    int deleted = 0;
    auto *kept = new TObjEl(new Num(2, &deleted));
    {
        TObjList l;
        l.Insert(new TObjEl(new Num(1, &deleted)));
        l.Insert(kept);
        l.Insert(new TObjEl(new Num(3, &deleted)));
        // Remove returns the successor of the removed element, here the last one.
        EXPECT_EQ(l.Remove(kept), l.Last());
        EXPECT_EQ(kept->prev, nullptr);
        EXPECT_EQ(kept->next, nullptr);
        EXPECT_EQ(l.First()->next, l.Last());
        EXPECT_EQ(l.Last()->prev, l.First());
    }
    EXPECT_EQ(deleted, 2); // the list freed its own two, not the removed one
    EXPECT_EQ(static_cast<Num *>(kept->object)->v, 2);
    delete kept;
    EXPECT_EQ(deleted, 3);
}

TEST(CmsObjects, ElementsStayPutAndLongListsFreeFlat)
{
    TList l(by_value);
    std::vector<TElement *> placed;
    for (int v : {4, 2, 6, 1})
        placed.push_back(l.Insert(new NumEl(v)));
    l.Sort();
    EXPECT_EQ(values(l), (std::vector<int>{1, 2, 4, 6}));
    // Sorting relinks the elements without moving them, so placed[3], holding 1, is now first and
    // placed[2], holding 6, last.
    EXPECT_EQ(l.First(), placed[3]);
    EXPECT_EQ(l.Last(), placed[2]);
    TElement *removed = placed[0];
    EXPECT_EQ(l.Remove(removed), placed[2]);
    delete removed;
    EXPECT_EQ(values(l), (std::vector<int>{1, 2, 6}));
    EXPECT_EQ(l.Remove(l.First()), placed[1]);
    delete placed[3];
    EXPECT_EQ(l.First(), placed[1]);
    EXPECT_EQ(placed[1]->prev, nullptr);
    // Far longer than any stack would take recursively.
    TList flat;
    for (int i = 0; i < 300000; ++i)
        flat.Insert(new NumEl(i));
    flat.Clear();
    EXPECT_EQ(flat.First(), nullptr);
    EXPECT_EQ(flat.Last(), nullptr);
    // A cleared list can be filled again; this time the destructor has to free the long chain.
    for (int i = 0; i < 300000; ++i)
        flat.Insert(new NumEl(i));
}
