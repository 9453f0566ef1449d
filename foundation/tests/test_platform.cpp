/*
 * Checks facts about the running system, the mapping from locales to language codes, the texts of
 * adapter addresses and the clipboard module. Two tests change state of the whole process: one
 * sets LC_ALL and removes it at its end, the other starts the clipboard module and stops it again.
 */
#include "foundation/GLibrary.h"
#include "foundation/GPlatform.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(Platform, FactsAndNames)
{
    EXPECT_TRUE(GPlatform::IsSupportedSystem());
    EXPECT_GE(GPlatform::GetProcessorCount(), 1);
    GString name;
    ASSERT_TRUE(GPlatform::GetUserName(name));
    std::string n = name.ToUTF8();
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n.find('\0'), std::string::npos);
    EXPECT_TRUE(GPlatform::GetComputerName(name));
    EXPECT_EQ(GPlatform::ClassifyPathChar(':'), 1);
    EXPECT_EQ(GPlatform::ClassifyPathChar('\\'), 2);
    EXPECT_EQ(GPlatform::ClassifyPathChar('/'), 0);
    // This is the name of the test program itself, so renaming the executable breaks the check.
    EXPECT_EQ(GPlatform::GetModuleBaseName(), "foundation_tests");
    EXPECT_TRUE(GPlatform::CanShowJapaneseScript());
}

TEST(Platform, LanguageCodes)
{
    // The code repeats the language and ignores the country: de_CH gives deDE, not deCH. A
    // language without a code, such as sw, and the locales "C" and "" give enUS.
    struct Case {
        const char* locale;
        const char* code;
    } cases[] = {{"da_DK.UTF-8", "daDA"}, {"ja_JP.eucJP", "jaJA"}, {"de_CH", "deDE"},
                 {"sw_KE", "enUS"},       {"C", "enUS"},          {"", "enUS"}};
    for (const Case& c : cases)
        EXPECT_EQ(GPlatform::LanguageCodeOfLocale(c.locale), GBuffer(c.code)) << c.locale;
    GBufferArray available;
    available.Append(GBuffer("enUS"));
    available.Append(GBuffer("daDA"));
    GBuffer out;
    setenv("LC_ALL", "da_DK.UTF-8", 1);
    GPlatform::GetDefaultLanguageCode(available, out);
    EXPECT_EQ(out, GBuffer("daDA"));
    // out still holds daDA from the call before, so enUS shows that the fallback is really
    // written.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    GPlatform::GetDefaultLanguageCode(available, out);  // not available
    EXPECT_EQ(out, GBuffer("enUS"));
    unsetenv("LC_ALL");
}

TEST(Platform, AdapterTexts)
{
    // Six bytes give 17 characters with their colons, and the closing letter makes 18, the length
    // required of the machine's own adapters below.
    const unsigned char wan[6] = {'D', 'E', 'S', 'T', 0, 1};
    const unsigned char eth[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(GPlatform::AddressText(GBuffer(wan, 6)).ToUTF8(), "44:45:53:54:00:01M");
    EXPECT_EQ(GPlatform::AddressText(GBuffer(eth, 6)).ToUTF8(), "00:1a:2b:3c:4d:5eN");
    GStringArray texts;
    EXPECT_TRUE(GPlatform::GetNetworkAdapterAddressTexts(texts));
    for (int32_t i = 0; i < texts.GetCount(); ++i)
        EXPECT_EQ(texts[i].GetLength(), 18);
}

TEST(Platform, ClipboardModule)
{
    ASSERT_TRUE(GClipboardModuleStart());
    GClipboard* c = GClipboard::GetInstance();
    ASSERT_NE(c, nullptr);
    // A lone LF, a lone CR and a CR LF pair each become one CR LF, so four letters and three pairs
    // make the length of 10.
    c->SetText(GString("a\nb\rc\r\nd"));
    GString out;
    EXPECT_NE(c->GetText(out), 0);
    EXPECT_EQ(out.ToUTF8(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(c->GetTextLength(), 10);
    c->SetBytes(GBuffer("raw"));
    c->GetText(out);
    EXPECT_EQ(out.ToUTF8(), "raw");
    // The started module holds one use of the library, which stopping it must give back.
    int32_t uses = GLibraryUseCount();
    GClipboardModuleStop();
    EXPECT_EQ(GClipboard::GetInstance(), nullptr);
    EXPECT_EQ(GLibraryUseCount(), uses - 1);
}
