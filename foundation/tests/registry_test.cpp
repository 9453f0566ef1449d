#include "foundation/PRegistryKey.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {
struct RegistryStore : ::testing::Test {
    void SetUp() override { setenv("QX_REGISTRY_FILE", (MakeScratchFolder() + "/registry").c_str(), 1); }
    void TearDown() override { unsetenv("QX_REGISTRY_FILE"); }
};
}  // namespace

TEST_F(RegistryStore, KeysValuesAndEnumeration)
{
    const GString root("HKEY_CURRENT_USER");
    PRegistryKey missing(root, GString("Software\\Nothing"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.GetStatus(), kRegStatusNotFound);
    int32_t v = 0;
    EXPECT_FALSE(missing.ReadInt32(GString("x"), v));
    EXPECT_FALSE(missing.WriteInt32(GString("x"), 1));

    PRegistryKey key(root, GString("Software\\Lentiva\\Test"));
    EXPECT_TRUE(key.Create());
    EXPECT_TRUE(key.Create());  // already open
    EXPECT_TRUE(key.WriteInt32(GString("Count"), 7));
    EXPECT_TRUE(key.WriteString(GString("Name"), GString::FromUTF8("caf\xC3\xA9")));
    EXPECT_TRUE(key.WriteString(GString("Path"), GString("%TEMP%"), kRegExpandSz));
    GBuffer multi;
    for (char16_t c : std::u16string(u"a.ttf\0b.pfm\0\0", 13))
        multi.AppendUnit(c);
    EXPECT_TRUE(key.WriteBytes(GString("Fonts"), multi, kRegMultiSz));

    EXPECT_TRUE(key.ReadInt32(GString("Count"), v));
    EXPECT_EQ(v, 7);
    auto name = key.ReadValue(GString("Name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(static_cast<PRegistryDataString*>(name.get())->text.ToUTF8(), "caf\xC3\xA9");
    auto fonts = key.ReadValue(GString("Fonts"));
    ASSERT_TRUE(fonts);
    GStringArray& t = static_cast<PRegistryDataStringTable*>(fonts.get())->texts;
    ASSERT_EQ(t.GetCount(), 3);
    EXPECT_EQ(t[0].ToUTF8(), "a.ttf");
    EXPECT_EQ(t[1].ToUTF8(), "b.pfm");
    EXPECT_TRUE(t[2].IsEmpty());

    ASSERT_TRUE(key.BeginValueEnumeration());
    int seen = 0, nulls = 0;
    GString n;
    while (key.HasMoreValues()) {
        auto d = key.NextValue(n);
        EXPECT_FALSE(n.IsEmpty());
        ++seen;
        if (!d) {
            ++nulls;  // the REG_EXPAND_SZ value
        } else if (n == GString("Count")) {
            EXPECT_EQ(static_cast<PRegistryDataInt32*>(d.get())->value, 7);
        }
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(nulls, 1);

    PRegistryKey parent(root, GString("Software\\Lentiva"));
    ASSERT_TRUE(parent.BeginKeyEnumeration(0x20019));
    PRegistryKey child;
    ASSERT_TRUE(parent.NextKey(child));
    EXPECT_TRUE(child.IsOpen());
    EXPECT_TRUE(child.ReadInt32(GString("Count"), v));
    EXPECT_FALSE(parent.NextKey(child));
}

// Raw values by query and set, the enumerators' state, and texts decoded with
// the registry's own encoding list.
TEST_F(RegistryStore, RawValuesEnumeratorsAndTextEncodings)
{
    PRegistryKey key(GString("HKEY_CURRENT_USER"), GString("Software\\Lentiva\\Raw"));
    ASSERT_TRUE(key.Create());
    const unsigned char bytes[3] = {1, 2, 3};
    EXPECT_TRUE(key.SetValue(GString("Blob"), kRegBinaryType, bytes, 3));
    EXPECT_FALSE(key.SetValue(GString("Bad"), kRegBinaryType, nullptr, 3));
    int32_t type = 0, size = 0;
    EXPECT_TRUE(key.QueryValue(GString("Blob"), type, nullptr, size));
    EXPECT_EQ(type, kRegBinaryType);
    EXPECT_EQ(size, 3);
    unsigned char room[8] = {};
    size = 2;
    EXPECT_FALSE(key.QueryValue(GString("Blob"), type, room, size));  // too small
    EXPECT_EQ(size, 3);
    size = int32_t(sizeof room);
    ASSERT_TRUE(key.QueryValue(GString("Blob"), type, room, size));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(room[2], 3);
    EXPECT_FALSE(key.QueryValue(GString("None"), type, room, size));

    // The sized raw read: the buffer takes the room given, then the value's size; a value
    // that does not fit, or is missing, leaves it empty.
    GBuffer raw("old");
    size = 8;
    ASSERT_TRUE(key.ReadRaw(GString("Blob"), raw, size, type));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(raw, GBuffer("\x01\x02\x03", 3));
    size = 2;
    EXPECT_FALSE(key.ReadRaw(GString("Blob"), raw, size, type));
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(raw.IsEmpty());
    raw = GBuffer("old");
    size = 8;
    EXPECT_FALSE(key.ReadRaw(GString("None"), raw, size, type));
    EXPECT_TRUE(raw.IsEmpty());

    EXPECT_TRUE(key.BeginValueEnumeration());
    GString name;
    std::unique_ptr<PRegistryData> d = key.NextValue(name);
    ASSERT_TRUE(d);
    EXPECT_EQ(name.ToUTF8(), "Blob");
    EXPECT_FALSE(key.NextValue(name));
    EXPECT_TRUE(name.IsEmpty());
    key.EndValueEnumeration();

    PEnumerate e;
    e.SetStatus(234);
    EXPECT_EQ(e.GetStatus(), 0);
    e.SetNameSize(-4);
    EXPECT_EQ(e.GetName().GetLength(), 0);
    e.Advance();
    EXPECT_EQ(e.GetIndex(), 1);

    // Latin-1 bytes: not UTF-8, so the default reads them in the platform's
    // code page; a list of the registry's own decides otherwise.
    const unsigned char latin[4] = {'c', 'a', 'f', 0xE9};
    ASSERT_TRUE(key.SetValue(GString("Text"), kRegSz, latin, 4));
    GString text;
    ASSERT_TRUE(key.ReadString(GString("Text"), text, 100, type));
    EXPECT_EQ(text.ToUTF8(), "caf\xC3\xA9");
    PRegistryKey::TextEncodings().Append(GMacRomanEncoding::GetInstance());
    ASSERT_TRUE(key.ReadString(GString("Text"), text, 100, type));
    EXPECT_EQ(text.ToUTF8(), "caf\xC3\x88");  // 0xE9 is a capital E with grave in Mac Roman
    PRegistryKey::TextEncodings().DestroyAll();
    GString guessed;
    EXPECT_TRUE(GString::DecodeGuessing(GBuffer("\xFE\xFF\x00\x41", 4), guessed, nullptr));
    EXPECT_EQ(guessed.ToUTF8(), "A");
}
