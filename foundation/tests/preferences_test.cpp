/*
 * Drives the static preferences registry, which keeps modules under numeric ids and answers a read
 * from the first layer that has the key. The fixture installs four memory modules and keeps plain
 * pointers to them, so a test can write through the registry and look into a single module, or the
 * reverse. The file tests install modules backed by files to check loading, saving at stop and
 * what happens when one of them fails. The registry is shared by the whole process, so each test
 * removes what it installed or starts the registry afresh.
 */
#include "foundation/GPreferences.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
std::string T(const GString& s) { return s.ToUTF8(); }

// Memory modules under -2 to -5, removed again at the end.
struct Registry : ::testing::Test {
    GPrefMemoryModule* shared = new GPrefMemoryModule();
    GPrefMemoryModule* user = new GPrefMemoryModule();
    GPrefMemoryModule* all = new GPrefMemoryModule();
    GPrefMemoryModule* defaults = new GPrefMemoryModule();
    void SetUp() override
    {
        // The defaults go in first, yet the tests read them last: the order of the layers comes
        // from the ids and not from the order of installation.
        GPreferences::InstallModule(kGPrefDefaults, defaults, true);
        GPreferences::InstallModule(kGPrefUser, user, true);
        GPreferences::InstallModule(kGPrefShared, shared, true);
        GPreferences::InstallModule(kGPrefAllUsers, all, true);
    }
    void TearDown() override
    {
        for (int32_t id : {kGPrefShared, kGPrefUser, kGPrefAllUsers, kGPrefDefaults})
            GPreferences::RemoveModule(id);
    }
};
}  // namespace

TEST_F(Registry, LayeredReadsAndTypedValues)
{
    // The same key in two layers: the all-users value hides the default until the user module has
    // one of its own.
    all->Set("S", "k", GString("from all"));
    defaults->Set("S", "k", GString("from defaults"));
    EXPECT_EQ(T(GPreferences::Get("S", "k")), "from all");
    GPreferences::Set(kGPrefUser, "S", "k", GString("from user"));
    EXPECT_EQ(T(GPreferences::Get("S", "k")), "from user");
    shared->Set("S", "only", GString("x"));
    EXPECT_TRUE(GPreferences::Get("S", "only").IsEmpty());  // the shared module is not layered
    EXPECT_TRUE(GPreferences::HasAny("S", "only"));

    // A bool is true only for the exact text "true". An integer is read after leading blanks up to
    // the first character that does not fit, so "  -42x" gives -42, and text without digits gives
    // 0.
    struct {
        const char* stored;
        bool asBool;
        int32_t asInt;
    } values[] = {{"true", true, 0}, {"TRUE", false, 0}, {"1", false, 1}, {"  -42x", false, -42}, {"abc", false, 0}};
    for (const auto& v : values) {
        GPreferences::SetText(kGPrefUser, "T", "v", v.stored);
        EXPECT_EQ(GPreferences::GetBool("T", "v"), v.asBool) << v.stored;
        EXPECT_EQ(GPreferences::GetInt("T", "v"), v.asInt) << v.stored;
    }
    GPreferences::SetBool(kGPrefUser, "T", "b", true);
    EXPECT_EQ(T(user->Get("T", "b")), "true");
    GPreferences::SetInt(kGPrefUser, "T", "i", -7);
    EXPECT_EQ(GPreferences::GetInt("T", "i"), -7);
    // A default is written only where no value exists, so -7 stays and 99 is dropped.
    GPreferences::SetDefault(kGPrefUser, "T", "i", GString("99"));
    EXPECT_EQ(GPreferences::GetInt("T", "i"), -7);

    // The day comes first, and the last three arguments are the offset: 1 for plus, then 2 hours
    // and 0 minutes, stored as "+02'00'".
    GDateTime when(23, 10, 2015, 12, 30, 0, 1, 2, 0);
    GPreferences::SetDate(kGPrefUser, "T", "d", when);
    EXPECT_EQ(T(user->Get("T", "d")), "D:20151023123000+02'00'");
    GDateTime back;
    EXPECT_TRUE(GPreferences::GetDate("T", "d", back));
    EXPECT_TRUE(back == when);
    // The text has a character outside ASCII to show that it survives the way to hex digits and
    // back.
    GPreferences::SetScrambled(kGPrefUser, "T", "s", GString::FromUTF8("p\xC3\xA4ss w0rd"));
    std::string stored = T(user->Get("T", "s"));
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << stored;
    EXPECT_EQ(T(GPreferences::GetScrambled("T", "s")), "p\xC3\xA4ss w0rd");
    GPreferences::SetScrambledInt(kGPrefUser, "T", "n", 4711);
    EXPECT_EQ(GPreferences::GetScrambledInt("T", "n"), 4711);
    // The filling overloads must agree with the returning ones above, which read the same keys.
    int32_t filledInt = 0, filledScrambled = 0;
    bool filledBool = false;
    GString filledText;
    GPathName filledPath;
    GPreferences::SetPath(kGPrefUser, "T", "p", GPathName("C:/x/y"));
    GPreferences::GetInt("T", "i", filledInt);
    GPreferences::GetBool("T", "b", filledBool);
    GPreferences::GetScrambled("T", "s", filledText);
    GPreferences::GetScrambledInt("T", "n", filledScrambled);
    GPreferences::GetPath("T", "p", filledPath);
    EXPECT_EQ(filledInt, -7);
    EXPECT_TRUE(filledBool);
    EXPECT_EQ(T(filledText), "p\xC3\xA4ss w0rd");
    EXPECT_EQ(filledScrambled, 4711);
    EXPECT_EQ(T(filledPath.GetPath()), "C:/x/y");
    GPreferences::SetText(kGPrefUser, "T", "bad", "zz not hex");
    EXPECT_TRUE(GPreferences::GetScrambled("T", "bad").IsEmpty());
    // "v" still holds "abc" from the loop above. This is no date, so the call returns false and
    // leaves its argument as constructed.
    GDateTime untouched;
    EXPECT_FALSE(GPreferences::GetDate("T", "v", untouched));
    EXPECT_TRUE(untouched == GDateTime());
}

TEST_F(Registry, SharedSections)
{
    all->Set("Colors", "k", GString("all value"));
    EXPECT_FALSE(GPreferences::IsShared("Colors"));
    // From here on the section lives in the shared module: a write addressed to the user module
    // goes there instead, and reads find it there.
    GPreferences::SetSharing(kGPrefUser, "Colors", true);
    EXPECT_TRUE(GPreferences::IsShared("Colors"));
    EXPECT_EQ(T(shared->Get("Colors", "k")), "all value");  // copied to the shared module
    GPreferences::Set(kGPrefUser, "Colors", "k", GString("new"));
    EXPECT_EQ(T(shared->Get("Colors", "k")), "new");
    EXPECT_FALSE(user->Has("Colors", "k"));
    EXPECT_EQ(T(GPreferences::Get("Colors", "k")), "new");
    // The default has to look in the shared module as well; if it checked only the user module,
    // where the key is missing, it would overwrite "new".
    GPreferences::SetDefault(kGPrefUser, "Colors", "k", GString("default"));
    EXPECT_EQ(T(GPreferences::Get("Colors", "k")), "new");

    // Writing "yes" under PrefSharing by hand does not share a section, and PrefSharing itself
    // does not count as shared.
    GPreferences::SetText(kGPrefUser, "PrefSharing", "Other", "yes");
    EXPECT_FALSE(GPreferences::IsShared("Other"));
    EXPECT_FALSE(GPreferences::IsShared("PrefSharing"));
}

TEST_F(Registry, InstallReplacesAndOrders)
{
    GPrefMemoryModule* replacement = new GPrefMemoryModule();
    GPreferences::InstallModule(kGPrefAllUsers, replacement, true);  // the old owned module is deleted
    EXPECT_EQ(GPreferences::GetModule(kGPrefAllUsers), replacement);
    // The old module is gone, so the fixture's pointer has to follow the replacement.
    all = replacement;
    GPrefMemoryModule mine;
    mine.Set("S", "k", GString("top"));
    // Installed with false, so the registry does not delete this local object. It has to be
    // removed before the test ends, or the registry would keep a pointer to a dead one. Its id is
    // above the negative ones, and it is asked first.
    GPreferences::InstallModule(5, &mine, false);
    EXPECT_EQ(T(GPreferences::Get("S", "k")), "top");
    GPreferences::RemoveModule(5);
    EXPECT_EQ(GPreferences::GetModule(5), nullptr);
    // Writing to an id with no module throws and does not pick another layer.
    EXPECT_THROW(GPreferences::Set(17, "S", "k", GString("x")), GSimpleException);

    GPreferences::BeginTransaction();
    GPreferences::Set(kGPrefUser, "S", "t", GString("x"));
    EXPECT_TRUE(GPreferences::IsModified());
    GPreferences::EndTransaction(false);
    EXPECT_FALSE(GPreferences::IsModified());
}

TEST(PreferencesFiles, InitializeSaveAndStop)
{
    std::string dir = MakeScratchFolder();
    GPrefFileModule* user = new GPrefFileModule(PathOf(dir + "/Product.uprefs"), GUnicodeEncoding::GetInstance());
    GPreferences::InstallModule(kGPrefUser, user, true);
    GPreferences::Set(kGPrefUser, "General", "OutputFolder", GString("C:/out"));
    // A module whose file cannot be written: its save fails at stop.
    GPrefFileModule* bad = new GPrefFileModule(PathOf(dir + "/Product.uprefs/x"), GUnicodeEncoding::GetInstance());
    bad->Set("S", "k", GString("v"));
    GPreferences::InstallModule(kGPrefAllUsers, bad, true);
    // The stop reports the failed save only after the rest is done: the user's file is written and
    // the list is emptied before the exception arrives.
    EXPECT_THROW(GPreferences::ModuleStop(), GException);
    EXPECT_EQ(GPreferences::GetModule(kGPrefUser), nullptr);  // emptied all the same
    // The stop has ended the registry, so it is started again for the tests that follow.
    GPreferences::ModuleStart();
    GPrefFileModule back(PathOf(dir + "/Product.uprefs"), GUnicodeEncoding::GetInstance());
    EXPECT_EQ(T(back.Get("General", "OutputFolder")), "C:/out");
}

// A damaged preferences file loads as far as it can be read and stops nothing: the
// modules after it in the list are loaded too.
TEST(PreferencesFiles, LoadAllGoesPastADamagedFile)
{
    std::string dir = MakeScratchFolder();
    // The lambda returns nothing because a gtest ASSERT leaves its function with a plain return.
    auto write = [&](const std::string& name, const std::string& text) {
        FILE* f = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    };
    const std::string good = "#BEGINPREFS\n\"General\"\n#BEGINDICT\n\"Unit\" \"mm\"\n#ENDDICT\n#ENDPREFS\n";
    // The empty line inside the block is the damage; the end markers are missing too.
    const std::string damaged = "#BEGINPREFS\n\"General\"\n#BEGINDICT\n\"Unit\" \"cm\"\n\n\"Other\" \"x\"\n";
    // The files are empty while the modules are built and get their content afterwards, so
    // whatever the modules hold at the end must have come from LoadAll.
    write("user.uprefs", "");
    write("all.uprefs", "");
    auto* user = new GPrefFileModule(PathOf(dir + "/user.uprefs"), GUTF8Encoding::GetInstance());
    auto* all = new GPrefFileModule(PathOf(dir + "/all.uprefs"), GUTF8Encoding::GetInstance());
    GPreferences::InstallModule(kGPrefUser, user, true);
    GPreferences::InstallModule(kGPrefAllUsers, all, true);
    write("user.uprefs", damaged);
    write("all.uprefs", good);
    EXPECT_NO_THROW(GPreferences::LoadAll());
    EXPECT_TRUE(user->WasDamaged());
    EXPECT_EQ(T(all->Get("General", "Unit")), "mm");  // loaded after the damaged one
    EXPECT_FALSE(user->Has("General", "Unit"));       // the damaged block drops its section
    GPreferences::RemoveModule(kGPrefUser);
    GPreferences::RemoveModule(kGPrefAllUsers);
}
