/*
 * Pins down the exact behavior of the byte buffer, the index and pointer arrays with their
 * iterators, the hash table and the short byte string. Many cases fix capacities, table sizes and
 * slot numbers, so a change to a growth or probing rule fails here even when the stored content
 * stays right. The test cases share no objects, but inside a case the order of calls matters,
 * since later expectations build on the state left by earlier ones.
 */
#include "foundation/GBuffer.h"
#include "foundation/GException.h"
#include "foundation/GHashTable.h"
#include "foundation/GSmallByteString.h"

#include <gtest/gtest.h>

#include <vector>

#include <climits>
#include <cmath>
#include <string>

namespace {
// Passes the length explicitly, so a zero byte inside the buffer does not cut the text short and
// no terminator is needed.
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
}  // namespace

TEST(Buffer, GrowthRules)
{
    GBuffer b;
    b.Set("abcde", 5);
    EXPECT_EQ(b.GetLength(), 5);
    EXPECT_EQ(b.GetCapacityWord(), 7);
    // The sixth byte no longer fits the 5 bytes of room. The new room is 6 + 6/3 = 8, and the
    // capacity word counts two bytes more, which gives 10.
    b.AppendByte('f');
    EXPECT_EQ(b.GetCapacityWord(), 10);
    GBuffer c;
    c.Append("0123456789", 10);
    EXPECT_EQ(c.GetCapacityWord(), 16);
    EXPECT_EQ(c.GetCapacity(), 14);
    // Sizes beyond the 31-bit capacity fail as out of memory (no 32-bit overflow,
    // nothing read from the source, the buffer unchanged).
    static const char kByte[1] = {'x'};
    // The length is 10 here, so the sum 10 + INT32_MAX - 4 would wrap to a negative number in 32
    // bits. The source holds a single byte, so a copy begun before the size check would read far
    // outside it.
    EXPECT_THROW(c.Append(kByte, INT32_MAX - 4), GMemoryException);
    EXPECT_THROW(c.Replace(2, 1, kByte, INT32_MAX), GMemoryException);
    // INT32_MAX alone still fits an int32_t, but the capacity word has to hold the room plus two.
    EXPECT_THROW(c.Reserve(INT32_MAX), GMemoryException);
    EXPECT_EQ(c.GetLength(), 10);
    EXPECT_EQ(c.GetCapacityWord(), 16);
    // A count reaching past the end removes up to the end.
    c.Replace(8, INT32_MAX, "AB", 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.GetData()), size_t(c.GetLength())), "01234567AB");
}

TEST(Buffer, ByteAndUnitAppendsGrowByAThird)
{
    // One byte into an empty buffer reserves 8 bytes of room (capacity word 10);
    // then a third more each time the room runs out.
    GBuffer b;
    std::vector<int32_t> words;
    // Each new room is the needed length plus a third of it. At 8 bytes the ninth gives 9 + 3 =
    // 12, word 14; then 13 + 4 = 17, word 19. The last growth comes with byte 34, to 34 + 11 = 45,
    // which holds the rest of the 40.
    for (int i = 0; i < 40; ++i) {
        int32_t before = b.GetCapacityWord();
        b.AppendByte(uint8_t('a' + i % 26));
        if (b.GetCapacityWord() != before)
            words.push_back(b.GetCapacityWord());
    }
    EXPECT_EQ(words, (std::vector<int32_t>{10, 14, 19, 26, 35, 47}));
    GBuffer u;
    words.clear();
    // A unit takes two bytes, so the same rule gives other steps: the fifth unit needs 10 bytes
    // and gets 10 + 3 = 13, word 15. Of those 13 bytes only 12 can be used, so the seventh unit
    // already grows the buffer again.
    for (int i = 0; i < 20; ++i) {
        int32_t before = u.GetCapacityWord();
        u.AppendUnit(uint16_t(0x4E00 + i));
        if (u.GetCapacityWord() != before)
            words.push_back(u.GetCapacityWord());
    }
    EXPECT_EQ(words, (std::vector<int32_t>{10, 15, 20, 28, 39, 52}));
    EXPECT_EQ(u.GetUnitCount(), 20);
    EXPECT_EQ(u.GetUnit(19), 0x4E13);
}

TEST(Buffer, BorrowedCopiesShareUntilWritten)
{
    static const char kLiteral[] = "literal";
    GBuffer a;
    a.SetBorrowed(kLiteral);
    GBuffer b(a);
    // Compares addresses, not text: the copy must point at the very same bytes as the literal.
    EXPECT_EQ(b.GetData(), reinterpret_cast<const unsigned char*>(kLiteral));
    EXPECT_FALSE(b.IsOwned());
    // The first write has to move b to storage of its own, because the literal is shared with a
    // and must not be modified.
    b.Append("!", 1);
    EXPECT_TRUE(b.IsOwned());
    EXPECT_EQ(S(b), "literal!");
    EXPECT_STREQ(kLiteral, "literal");
    EXPECT_EQ(a.GetCString(), kLiteral);  // terminated in place: no copy
}

// The character-buffer names: Assign borrows without copying, Concat and
// Equals, and FreeStorage empties an owned buffer but leaves a borrowed one.
TEST(Buffer, CharacterBufferNames)
{
    static const char text[] = "borrowed";
    GBuffer view;
    view.Assign(text, 8, -1);
    EXPECT_EQ(view.GetData(), reinterpret_cast<const unsigned char*>(text));
    EXPECT_FALSE(view.IsOwned());
    EXPECT_TRUE(GBuffer::Concat(GBuffer("ab"), GBuffer("cd")).Equals(GBuffer("abcd")));
    EXPECT_FALSE(GBuffer("ab").Equals(GBuffer("abc")));
    GBuffer owned("some owned bytes");
    ASSERT_TRUE(owned.IsOwned());
    GBuffer::FreeStorage(owned);
    EXPECT_EQ(owned.GetLength(), 0);
    EXPECT_EQ(owned.GetData(), nullptr);
    owned.Append(GBuffer("again"));  // usable after the storage went back
    EXPECT_TRUE(owned.Equals(GBuffer("again")));
    // The view does not own its bytes, so there is nothing to give back, and both length and
    // pointer stay as they were.
    GBuffer::FreeStorage(view);
    EXPECT_EQ(view.GetLength(), 8);
    EXPECT_EQ(view.GetData(), reinterpret_cast<const unsigned char*>(text));
}

TEST(Buffer, CStringTerminators)
{
    GBuffer empty;
    EXPECT_STREQ(empty.GetCString(), "");
    GBuffer b("xy");
    const char* c = b.GetCString();
    // Two zero bytes follow the text, so it also ends properly for a reader that takes 16-bit
    // units.
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 0);
    // A borrowed buffer without a terminator inside its declared capacity is copied.
    char raw[3] = {'a', 'b', 'c'};
    GBuffer r;
    // Length and capacity are both 2, so the third byte is out of bounds for the buffer. It is a
    // 'c' and not a zero, hence a string read in place would run on past "ab".
    r.Borrow(raw, 2, 2);
    EXPECT_STREQ(r.GetCString(), "ab");
    EXPECT_TRUE(r.IsOwned());
}

TEST(Buffer, ReplaceAndFind)
{
    GBuffer b("aaa");
    // An empty pattern would match at every position, so it replaces nothing and reports false.
    EXPECT_FALSE(b.ReplaceAll(0, GBuffer(), GBuffer("x")));
    // The replacement contains the pattern. The search has to go on behind the inserted text, or
    // it would find its own output again and never end.
    EXPECT_TRUE(b.ReplaceAll(0, GBuffer("a"), GBuffer("aa")));
    EXPECT_EQ(S(b), "aaaaaa");
    EXPECT_EQ(b.Find(GBuffer(), 0, false), 0);
    EXPECT_EQ(GBuffer().Find(GBuffer("a"), 0, false), -1);
    GBuffer t("hello world");
    EXPECT_EQ(t.Find(GBuffer("world"), 0, false), 6);
    EXPECT_EQ(t.Find(GBuffer("world"), 7, false), -1);
    // The start index is the last position looked at. Here 100 is cut down to the end and finds
    // the 'o' at 7, 5 finds the one at 4, and 3 lies before both.
    EXPECT_EQ(t.FindLastByte('o', 100), 7);
    EXPECT_EQ(t.FindLastByte('o', 5), 4);
    EXPECT_EQ(t.FindLastByte('o', 3), -1);
    // The three bytes are a set, not a sequence: the result is the first position whose byte is
    // none of h, e and l.
    EXPECT_EQ(t.FindOtherByte("hel", 3, 0), 4);
    t.Replace(0, 5, "bye", 3);
    EXPECT_EQ(S(t), "bye world");
    t.Remove(3, 6);
    EXPECT_EQ(S(t), "bye");
    // A count of -1 takes the rest of the buffer, and a start behind the end gives an empty result
    // instead of a failure.
    EXPECT_EQ(S(t.Mid(1, -1)), "ye");
    EXPECT_EQ(t.Mid(9, 2).GetLength(), 0);
    // Replacing with bytes from the buffer itself.
    GBuffer self("abcdef");
    // The source "def" lies in the part that moves when two bytes become three. It has to be
    // preserved before the move, or shifted bytes would be copied.
    self.Replace(0, 2, self.GetData() + 3, 3);
    EXPECT_EQ(S(self), "defcdef");
}

TEST(Buffer, UnitSearch)
{
    GBuffer u;
    for (uint16_t c : {0x41, 0x20AC, 0x42, 0x20AC})
        u.AppendUnit(c);
    EXPECT_EQ(u.FindUnit(0x20AC, 0), 1);
    EXPECT_EQ(u.FindLastUnit(0x20AC, 10), 3);
    GBuffer p;
    p.AppendUnit(0x42);
    // With the last argument true the result counts units: 2 here, which is byte offset 4.
    EXPECT_EQ(u.Find(p, 0, true), 2);
    // Only whole units are searched: a pattern unit never matches a lone odd byte
    // together with whatever lies behind the buffer's length.
    GBuffer odd("AB");
    odd.SetLength(1);
    GBuffer unitAB("AB");
    EXPECT_EQ(odd.Find(unitAB, 0, true), -1);
    GBuffer three("ABC");
    // Three bytes hold one whole unit, "AB", and half of another. Pairing the lone C with a zero
    // behind the length would wrongly match the pattern C, 0.
    three.SetLength(3);
    GBuffer unitCD("C");
    unitCD.AppendByte(0);
    EXPECT_EQ(three.Find(unitCD, 0, true), -1);
    EXPECT_EQ(three.Find(unitAB, 0, true), 0);
}

TEST(Buffer, OrderAndHash)
{
    EXPECT_EQ(GBuffer().Hash(), 0u);
    EXPECT_EQ(GBuffer("A").Hash(), 81u);
    EXPECT_TRUE(GBuffer("ab") < GBuffer("abc"));
    // Bytes compare as unsigned. As a signed char, 0xff would be -1 and sort before 'a'.
    EXPECT_TRUE(GBuffer("\xff") > GBuffer("a"));
    EXPECT_TRUE(GBuffer("abc") == GBuffer("abc"));
}

TEST(Buffer, IntegerTexts)
{
    // The digit count is a minimum that leaves out the sign: -5 with 3 gives "-005", while 42 with
    // 1 keeps both digits.
    struct {
        int32_t v, digits;
        const char* text;
    } rows[] = {{-5, 3, "-005"}, {42, 1, "42"}, {7, 4, "0007"}};
    for (auto& r : rows) {
        GBuffer b;
        b.SetInt(r.v, r.digits);
        EXPECT_EQ(S(b), r.text);
    }
    GBuffer b;
    // INT64_MIN has no positive counterpart in 64 bits, so simply negating it before printing
    // would overflow.
    b.SetInt64(INT64_MIN);
    EXPECT_EQ(S(b), "-9223372036854775808");
    b.SetUInt(4294967295u);
    EXPECT_EQ(S(b), "4294967295");
}

TEST(Buffer, RealTexts)
{
    // Plain output has six decimals with trailing zeros cut, so 0.9999999 rounds up to "1" and a
    // tiny negative value loses its sign. The general form keeps one decimal before an exponent,
    // as in "-2.0e06". Asking for 40 digits must not expose the binary error of 0.1, which in full
    // starts 0.1000000000000000055.
    struct {
        double v;
        int mode;  // 0 SetReal, 1 SetRealGeneral, 2 SetReal(digits 40)
        const char* text;
    } rows[] = {
        {2.5, 0, "2.5"},           {100, 0, "100"},       {-0.0000001, 0, "0"},     {1.0 / 3, 0, "0.333333"},
        {0.9999999, 0, "1"},       {150000, 1, "1.5e05"}, {-2000000, 1, "-2.0e06"}, {0, 1, "0"},
        {0.000123, 1, "1.23e-04"}, {12.25, 1, "12.25"},   {0.1, 2, "0.1"},          {NAN, 0, "nan"},
    };
    for (auto& r : rows) {
        GBuffer b;
        if (r.mode == 0)
            b.SetReal(r.v);
        else if (r.mode == 1)
            b.SetRealGeneral(r.v);
        else
            b.SetReal(r.v, 40);
        EXPECT_EQ(S(b), r.text) << r.v;
    }
    GBuffer inf;
    inf.SetReal(INFINITY);
    // The largest finite double has 309 digits before the point, and infinity prints with that
    // length and no fraction.
    EXPECT_EQ(inf.GetLength(), 309);
    EXPECT_EQ(inf.FindByte('.', 0), -1);
    GBuffer fmt;
    // The format yields "1.500"; the trailing zeros are cut afterwards, as in plain output.
    fmt.SetReal(1.5, GBuffer("%.3f"));
    EXPECT_EQ(S(fmt), "1.5");
    GBuffer bad;
    bad.SetReal(1.5, GBuffer("%s%n"));  // not a real format: printed with %f
    EXPECT_EQ(S(bad), "1.5");
}

TEST(Buffer, Parsing)
{
    EXPECT_EQ(GBuffer(" -42x").ToInt64(), -42);
    // The literal is split because "\x0c5" would be read as one hex escape. A form feed is not
    // skipped like a space, so no digit is found and the result is 0.
    EXPECT_EQ(GBuffer("\x0c"
                      "5")
                  .ToInt64(),
              0);
    EXPECT_EQ(GBuffer("123").ToInt(), 123);
    // A value outside the 32-bit range gives the nearest end, as atol of a
    // 32-bit long does, not its low 32 bits.
    EXPECT_EQ(GBuffer("4294967296").ToInt(), INT32_MAX);
    EXPECT_EQ(GBuffer("  -99999999999 x").ToInt(), INT32_MIN);
    EXPECT_EQ(GBuffer("-2147483648").ToInt(), INT32_MIN);
    EXPECT_EQ(GBuffer(" +17abc").ToInt(), 17);
    EXPECT_DOUBLE_EQ(GBuffer("1.5e3xyz").ToReal(), 1500);
    EXPECT_DOUBLE_EQ(GBuffer(".5").ToReal(), 0.5);
    EXPECT_DOUBLE_EQ(GBuffer("-2.").ToReal(), -2);
    // An exponent mark without digits is ignored and the number before it counts.
    EXPECT_DOUBLE_EQ(GBuffer("1e").ToReal(), 1);
    // Unlike the integer parsers, ToReal does not skip a leading space.
    EXPECT_DOUBLE_EQ(GBuffer(" 1").ToReal(), 0);
    EXPECT_TRUE(std::isinf(GBuffer("-Infinity").ToReal()));
    EXPECT_TRUE(std::isnan(GBuffer("NaN").ToReal()));
    EXPECT_DOUBLE_EQ(GBuffer("abc").ToReal(), 0);
}

TEST(DynamicArray, IteratorsFollowChanges)
{
    GIndexArray a;
    for (int i = 0; i < 5; ++i)
        a.Append(i * 10);
    std::vector<int> seen;
    {
        // Removing index 1 steps the iterator back to 0, so the insertion goes to index 1 and the
        // array reads 0, 99, 20, 30, 40. The iterator then moves on with the insertion, and the
        // next Step reaches 20.
        GIndexArray::Iterator it(a);
        while (it.Step()) {
            seen.push_back(it.Get());
            if (it.Get() == 10) {
                a.RemoveAt(it.GetIndex());        // 20 moves into the gap and is visited next
                a.Insert(it.GetIndex() + 1, 99);  // inserted at the gap: not visited
            }
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(a.GetCount(), 5);
    EXPECT_EQ(a[1], 99);
}

TEST(DynamicArray, DestroyedArrayEndsLoop)
{
    auto* a = new GIndexArray();
    a->Append(1);
    a->Append(2);
    GIndexArray::Iterator it(*a);
    ASSERT_TRUE(it.Step());
    // The iterator outlives its array. It has to learn of the deletion, or the next Step would
    // read freed memory.
    delete a;
    EXPECT_EQ(it.GetState(), 1);
    EXPECT_FALSE(it.Step());
}

TEST(DynamicArray, Reserve)
{
    GIndexArray a;
    a.Insert(0, 5);
    EXPECT_EQ(a.GetCapacity(), 2);
    a.Append(6);
    a.Append(7);
    EXPECT_EQ(a.GetCapacity(), 4);
    GPointerArray p;
    p.Append(new GBuffer("x"));
    p.Append(new GBuffer("y"));
    // The array holds the only pointers to both buffers, so their release is left to DeleteAll.
    p.DeleteAll();
    EXPECT_EQ(p.GetCount(), 0);
}

TEST(HashTable, ProbingAndCounts)
{
    // With 7 slots the keys 3, 10, 17 and 24 share home slot 3. Find returns the home slot, or -1
    // when the key is absent, and sets pos to the slot where the key really lies.
    GHashTable<int32_t, int32_t> t(7);
    ASSERT_EQ(t.GetSize(), 7);
    t.Insert(3, 30);
    t.Insert(10, 100);
    t.Insert(17, 170);
    int32_t pos = -1;
    EXPECT_EQ(t.Find(3, pos), 3);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(t.Find(10, pos), 3);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(t.Find(17, pos), 3);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(t.GetHomeCount(3), 3u);
    EXPECT_EQ(t.Find(24, pos), -1);
    // Leaves a gap at slot 4, between key 3 in slot 3 and key 17 in slot 5.
    EXPECT_TRUE(t.Remove(10));
    t.Insert(24, 240);
    EXPECT_EQ(t.Find(24, pos), 3);
    EXPECT_EQ(pos, 4);  // the first free slot passed during the search
    // An existing key gets the new value in place, so the count stays at 3: keys 3, 17 and 24.
    t.Insert(24, 241);
    EXPECT_EQ(t.GetCount(), 3);
    EXPECT_EQ(*t.Lookup(24), 241);
}

TEST(HashTable, GrowsAtThreeQuarters)
{
    GHashTable<int32_t, int32_t> t(7);
    for (int i = 1; i <= 4; ++i)
        t.Insert(i * 7, i);
    EXPECT_EQ(t.GetSize(), 7);
    // Three quarters of 7 is 5 in whole numbers, which the fifth entry reaches. The multiples of 7
    // all had home slot 0, and since homes depend on the table size, entries must be placed anew
    // when it grows.
    t.Insert(5 * 7, 5);
    EXPECT_EQ(t.GetSize(), GNextTableSize(14));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(*t.Lookup(i * 7), i);
    // Keys 7 to 35 in steps of 7 are already present and take the new values.
    for (int i = 0; i < 10000; ++i)
        t.Insert(i, -i);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(*t.Lookup(i), -i);
}

TEST(HashTable, TableSizes)
{
    EXPECT_EQ(GNextTableSize(0), 7);
    EXPECT_EQ(GNextTableSize(7), 7);
    // The result is the next listed size not below the argument, so 7 stays 7 and 8 goes to 13.
    EXPECT_EQ(GNextTableSize(8), 13);
    EXPECT_EQ(GNextTableSize(43854), 87701);
    EXPECT_EQ(GNextBucketCount(43854), 87706);
    EXPECT_EQ(GNextTableSize(6000000), 11226434);
}

TEST(SmallByteString, ValuesAndOrder)
{
    GSmallByteString s;
    s.SetUIntMinimal(0);
    EXPECT_EQ(s.GetLength(), 1);
    s.SetUIntMinimal(0x1234);
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(s.ToUInt(), 0x1234u);
    s.SetUIntMinimal(0x10000);
    EXPECT_EQ(s.GetLength(), 3);
    // Five bytes do not fit a 32-bit value, and the result is 0 rather than a part of them.
    EXPECT_EQ(GSmallByteString("abcde", 5).ToUInt(), 0u);
    // Eleven bytes are the most that fit inside the object; the twelfth moves the value to
    // separate storage.
    GSmallByteString eleven("0123456789a", 11), twelve("0123456789ab", 12);
    EXPECT_FALSE(eleven.IsOutOfLine());
    EXPECT_TRUE(twelve.IsOutOfLine());
    twelve.Set("abc", 3);
    EXPECT_FALSE(twelve.IsOutOfLine());
    // Length decides before content: one byte 0xFF sorts before two zero bytes. Only equal lengths
    // compare byte by byte.
    EXPECT_TRUE(GSmallByteString(0xFFu, 1) < GSmallByteString(0u, 2));
    EXPECT_TRUE(GSmallByteString(0x0102u, 2) < GSmallByteString(0x0103u, 2));
    EXPECT_TRUE(GSmallByteString() < GSmallByteString(0u, 1));
    EXPECT_FALSE(GSmallByteString() < GSmallByteString());
    GSmallByteString ff(0xFF, 1);
    // The sum stays within the given length, so 0xFF + 1 wraps to 0x00 instead of growing to two
    // bytes.
    ff.AddValue(1);
    EXPECT_EQ(ff.GetLength(), 1);
    EXPECT_EQ(ff.ToUInt(), 0u);
    GBuffer u;
    u.AppendUnit(0x20AC);
    GSmallByteString e;
    e.SetFromUnicode(u);
    // A code is stored high byte first, which lets the byte order double as the numeric order.
    EXPECT_EQ(e.GetData()[0], 0x20);
    EXPECT_EQ(e.GetData()[1], 0xAC);
    GBuffer back;
    e.CopyToUnicode(back);
    EXPECT_EQ(back, u);
    GSmallByteString self("0123456789abcdef", 16);
    const GSmallByteString& alias = self;
    // Sixteen bytes lie out of line, so an assignment that released the old storage first would
    // copy from freed memory.
    self = alias;  // self-assignment
    EXPECT_EQ(self.GetLength(), 16);
}

TEST(DynamicArray, AppendManyGrowsOnceAndKeepsIteratorsFollowing)
{
    GIndexArray a;
    a.Append(1);
    a.Append(2);
    a.Append(3);  // capacity 4
    const int32_t more[] = {4, 5, 6, 7, 8, 9, 10};
    // Doubling 4 gives only 8, so the capacity becomes exactly the 10 needed. The next append
    // doubles as usual, to 20.
    a.Append(more, 7);  // needs 10, more than twice 4
    EXPECT_EQ(a.GetCount(), 10);
    EXPECT_EQ(a.GetCapacity(), 10);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(a[i], i + 1);
    a.Append(more, 1);  // twice 10
    EXPECT_EQ(a.GetCapacity(), 20);
    // The array has 11 entries and room for 20, so the source is not moved. Entries 11 to 13
    // become 1, 2 and 3.
    a.Append(&a[0], 3);  // its own values
    EXPECT_EQ(a.GetCount(), 14);
    EXPECT_EQ(a[13], 3);
    a.Append(nullptr, 3);
    a.Append(more, 0);
    EXPECT_EQ(a.GetCount(), 14);

    GIndexArray b;
    b.Append(0);
    std::vector<int> seen;
    GIndexArray::Iterator it(b);
    while (it.Step()) {
        seen.push_back(it.Get());
        // The value 0 occurs once, so the append happens once and the loop ends.
        if (it.Get() == 0)
            b.Append(more, 2);  // appended while iterating: visited too
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 4, 5}));
}
