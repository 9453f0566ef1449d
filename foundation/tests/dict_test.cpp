#include "foundation/GBin2TextStream.h"
#include "foundation/GDict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Dict, CopiesGrowthAndTextBlocks)
{
    GDict<GBuffer, GString> d;
    for (int i = 0; i < 100; ++i)
        d.Set(GBuffer(std::to_string(i).c_str()), GString(int32_t(i)));
    EXPECT_EQ(d.GetCount(), 100);
    d.Set(GBuffer("5"), GString("five"));
    EXPECT_EQ(d.GetCount(), 100);
    GDict<GBuffer, GString> copy(d);
    d.Remove(GBuffer("5"));
    ASSERT_NE(copy.Lookup(GBuffer("5")), nullptr);
    EXPECT_EQ(copy.Lookup(GBuffer("5"))->ToUTF8(), "five");
    EXPECT_EQ(d.Lookup(GBuffer("5")), nullptr);
    EXPECT_EQ(d.Lookup(GBuffer("6"))->ToUTF8(), "6");

    GDict<GString, GString> s;
    s.Set(GString("key \"q\""), GString("a\\b"));
    std::u16string text;
    s.WriteText(text);
    GBuffer bytes(text.data(), int32_t(text.size() * 2));
    GMemoryInStream mem(bytes);
    GBufferedInStreamDecorator dec(mem, 1024);
    GBin2TextStream in(dec, GUnicodeEncoding::GetInstance());
    GDict<GString, GString> back;
    ASSERT_TRUE(back.ReadText(in));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.Lookup(GString("key \"q\""))->ToUTF8(), "a\\b");
}

namespace {

template <class K, class V>
std::vector<K> KeysInOrder(const GDict<K, V>& d)
{
    std::vector<K> keys;
    d.ForEach([&](const K& k, const V&) { keys.push_back(k); });
    return keys;
}

}  // namespace

// Keys 6 and 13 share the home slot 6 of a 7-slot table (13 wraps round to slot 0), and 7's
// home 0 is then taken, so it goes to slot 1. A copy keeps each entry in its slot: inserting
// them again in slot order would put them elsewhere and list them in another order.
TEST(Dict, ACopyKeepsEverySlotAndSoItsOrder)
{
    GDict<int32_t, GString> d;
    for (int32_t k : {6, 13, 7})
        d.Set(k, GString(k));
    ASSERT_EQ(d.GetSize(), 7);
    const std::vector<int32_t> order{13, 7, 6};
    EXPECT_EQ(KeysInOrder(d), order);
    GDict<int32_t, GString> copy(d);
    EXPECT_EQ(copy.GetSize(), 7);
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(KeysInOrder(copy), order);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(copy.GetHomeCount(i), d.GetHomeCount(i)) << i;
    GDict<int32_t, GString> assigned(41);
    assigned.Set(1, GString("gone"));
    assigned = d;
    EXPECT_EQ(assigned.GetSize(), 7);
    EXPECT_EQ(KeysInOrder(assigned), order);
    EXPECT_EQ(assigned.Lookup(1), nullptr);
    // Text blocks of a copy come out as the source's.
    GDict<GBuffer, GString> texts;
    for (int i = 0; i < 30; ++i)
        // Appended, not "k" + text: GCC 12 at -O3 falsely reports an overlapping copy (bug 105651).
        texts.Set(GBuffer(std::string(1, 'k').append(std::to_string(i * 7)).c_str()), GString(int32_t(i)));
    std::u16string a, b;
    texts.WriteText(a);
    GDict<GBuffer, GString>(texts).WriteText(b);
    EXPECT_EQ(a, b);
}

// RemoveAt takes the slot and home Find gives; the other key of that home is still found.
// The busy count covers an iteration, also one left by an exception.
TEST(Dict, RemoveAtBusyAndFreeStorage)
{
    GDict<int32_t, GString> d;
    for (int32_t k : {6, 13, 7})
        d.Set(k, GString(k));
    int32_t slot = -1;
    const int32_t home = d.Find(6, slot);
    ASSERT_EQ(home, 6);
    d.RemoveAt(slot, home);
    EXPECT_EQ(d.GetCount(), 2);
    EXPECT_EQ(d.Lookup(6), nullptr);
    ASSERT_NE(d.Lookup(13), nullptr);
    EXPECT_EQ(d.Lookup(13)->ToUTF8(), "13");
    d.RemoveAt(slot, home);  // no longer occupied: nothing happens
    EXPECT_EQ(d.GetCount(), 2);

    EXPECT_EQ(d.GetBusy(), 0);
    int32_t during = -1;
    d.ForEach([&](const int32_t&, GString&) { during = d.GetBusy(); });
    EXPECT_EQ(during, 1);
    EXPECT_THROW(d.ForEach([](const int32_t&, GString&) { throw 1; }), int);
    EXPECT_EQ(d.GetBusy(), 0);

    // The entries (plain numbers here) are taken away, then the storage is given back.
    GDict<int32_t, int32_t> numbers;
    for (int32_t k = 0; k < 20; ++k)
        numbers.Set(k, k * k);
    std::vector<int32_t> taken;
    numbers.ForEach([&](const int32_t&, int32_t& v) { taken.push_back(v); });
    numbers.FreeStorage();
    EXPECT_EQ(numbers.GetCount(), 0);
    EXPECT_EQ(numbers.GetSize(), 7);
    numbers.Set(3, 9);
    EXPECT_EQ(*numbers.Lookup(3), 9);
    EXPECT_EQ(taken.size(), 20u);
}
