// ".strings" tables, the package stack and the localisation lookups; content types; the
// preference registry and the registry store.
#include <algorithm>

#include "ContentTypes.h"
#include "Localization.h"
#include "Preferences.h"
#include "kelbar_fixture.h"

namespace {

using namespace Kelbar;
using kelbartest::TempFolder;
namespace fs = std::filesystem;

ustring Parse(const std::u16string& text, const std::string& key) {
  Localization::StringTable t;
  Localization::ParseStrings(text, "T", t);
  auto it = t.find({"T", key});
  return it == t.end() ? u"<none>" : it->second;
}

TEST(KelbarStrings, TheParserReadsQuotesEscapesAndLines) {
  EXPECT_EQ(Parse(u"\"A\\\"B\" = \"x\\ny\";", "A\"B"), u"x\ny");
  // The key looked up holds a tab, because C++ reads \t in "C:\temp" as one character, while the
  // parsed text has two backslashes before the t. The value on the next line is different: there a
  // doubled backslash comes out as a single one.
  EXPECT_EQ(Parse(u"\"C:\\\\temp\" = \"v\";", "C:\temp"), u"v");
  EXPECT_EQ(Parse(u"\"k\" = \"D:\\\\x\";", "k"), u"D:\\x");
  // Line breaks between the tokens are skipped, and a break inside a quoted value is dropped
  // instead of kept, so "two", a newline and "lines" join to "twolines". Only the escape \n puts a
  // newline into a value.
  EXPECT_EQ(Parse(u"\"k\"\n =\r\n \"two\nlines\";", "k"), u"twolines");
  // One stray quote in a comment shifts the strings after it.
  Localization::StringTable t;
  Localization::ParseStrings(u"/* it\"s */ \"a\" = \"1\"; \"b\" = \"2\";", "T", t);
  EXPECT_EQ(t.count({"T", "a"}), 0u);
  EXPECT_EQ(Parse(u"\"unfinished\" = \"x", "unfinished"), u"<none>");
}

class KelbarLocalization : public TempFolder {};

TEST_F(KelbarLocalization, TablesOfALanguageAndTheFallbacks) {
  // German.lproj and de.lproj both serve the language de and hold the same key with different
  // values. The lookup below accepts either text, as the test does not fix which folder wins.
  Write("res/German.lproj/HuemillQt.strings", "\"CMYK COLOR\" = \"CMYK-Farbe\";\n\"ONLY DE\" = \"nur\";");
  Write("res/de.lproj/HuemillQt.strings", "\"CMYK COLOR\" = \"CMYK-Farbe 2\";");
  // UTF-16 with its mark, in the English folder.
  std::string en("\xFF\xFE", 2);
  // A zero byte after each character gives little-endian UTF-16, which holds here because the text
  // is plain ASCII. The braces in std::string{c, '\0'} matter: with parentheses it would mean c
  // copies of the zero byte.
  for (char c : std::string("\"CMYK COLOR\" = \"CMYK Color\"; \"ONLY EN\" = \"english\";")) en += std::string{c, '\0'};
  Write("res/en.lproj/HuemillQt.strings", en);
  Write("res/All.strings", "\"SHARED\" = \"everyone\";");
  // Broken files contribute nothing: invalid UTF-8, and an odd UTF-16 length.
  Write("res/de.lproj/Broken.strings", "\"K\" = \"\xC3\x28\";");
  // Three bytes: the two of the mark and one more, which is half a UTF-16 unit. The length is
  // passed explicitly to make that odd size plain.
  Write("res/en.lproj/Odd.strings", std::string("\xFF\xFE\x22", 3));
  Write("res/Portuguese.lproj/HuemillQt.strings", "\"CMYK COLOR\" = \"Cor\";");

  // The stack owns the bundle once it is pushed, and PopAndDelete at the end of the test frees it,
  // so the pointer must not be deleted here.
  auto* bundle = new Packages::FolderPackage;
  bundle->SetFolder(FileSpec::FromUTF8(P("res") + "/"));
  Packages::PackageStack::Get().Push(bundle);
  // The languages the folder holds, by the English names of their folders only.
  std::vector<std::string> available = GetAvailableLanguages();
  std::sort(available.begin(), available.end());
  // en is missing although en.lproj exists and its table is found further down: a folder named by
  // a code can be looked up but is not listed. Only German.lproj and Portuguese.lproj count here.
  EXPECT_EQ(available, (std::vector<std::string>{"de", "pt"}));
  bool found = false;
  auto& service = Localization::GetService();
  const ustring de = service.LookupString("CMYK COLOR", "HuemillQt", "de", &found);
  EXPECT_TRUE(found);
  EXPECT_TRUE(de == u"CMYK-Farbe" || de == u"CMYK-Farbe 2");
  EXPECT_EQ(service.LookupString("ONLY DE", "HuemillQt", "German", &found), u"nur");
  EXPECT_EQ(service.LookupString("SHARED", "All", "de", &found), u"everyone");
  // A failed lookup returns the key itself and sets found to false, so a caller who must tell a
  // missing text from one equal to its key has to pass the flag.
  EXPECT_EQ(service.LookupString("K", "Broken", "de", &found), u"K");
  EXPECT_FALSE(found);
  EXPECT_EQ(service.LookupString("CMYK COLOR", "HuemillQt", "en", &found), u"CMYK Color");
  // A key missing from German is not looked up in English (German has strings).
  EXPECT_EQ(service.LookupString("ONLY EN", "HuemillQt", "de", &found), u"ONLY EN");
  // pt_BR has no folder: its table holds only the shared file, which lacks the key.
  EXPECT_EQ(service.LookupString("CMYK COLOR", "HuemillQt", "pt_BR", &found), u"CMYK COLOR");
  // With a list the languages are tried in turn: de lacks the key, so en answers. This differs
  // from the lookup for de alone above, which stops there and returns the key.
  EXPECT_EQ(Localization::GetStringInLanguages("ONLY EN", "HuemillQt", {"de", "en"}), u"english");
  EXPECT_EQ(Localization::GetStringInLanguages("NOWHERE", "HuemillQt", {"de", "en"}), u"NOWHERE");

  Write("res/English.lproj/Help.pdf", "%PDF");
  // Files written after the earlier lookups need a Reset before they are looked up, so keep the
  // order of write, Reset, lookup. The service reference was taken before and is used afterwards,
  // so Reset has to leave the service object in place.
  Localization::Reset();
  FileSpec help = service.LookupFile("Help.pdf", "fr");
  EXPECT_EQ(help.GetPathUTF8(), P("res/English.lproj/Help.pdf"));

  // Language names in the user's language, sorted by those names; languages without one are left out.
  Write("res/Kelbarsoft.strings",
        "\"LANGUAGE_de_IN_CURRENT_LOCALE\" = \"German\";\n\"LANGUAGE_fr_IN_CURRENT_LOCALE\" = \"French\";");
  Localization::Reset();
  // The key is built around the code, so de asks for LANGUAGE_de_IN_CURRENT_LOCALE. The table lies
  // outside the .lproj folders and so does not depend on the language the process prefers. For xx
  // there is no entry, and the key comes back.
  EXPECT_EQ(Localization::GetLanguageNameInCurrentLocale("de"), "German");
  EXPECT_EQ(Localization::GetLanguageNameInCurrentLocale("xx"), "LANGUAGE_xx_IN_CURRENT_LOCALE");
  const std::vector<std::string> sorted = Localization::GetSortedLanguages(true);
  ASSERT_GE(sorted.size(), 2u);
  const auto french = std::find(sorted.begin(), sorted.end(), "fr");
  const auto german = std::find(sorted.begin(), sorted.end(), "de");
  // Without this check a missing German would equal end() and the comparison below would still
  // pass.
  ASSERT_TRUE(french != sorted.end() && german != sorted.end());
  // By code de comes before fr, by name French comes before German, so this order shows that the
  // names are the sort key.
  EXPECT_LT(french, german) << "French before German";

  Packages::PackageStack::Get().PopAndDelete();
  // No Reset stands before this lookup: removing the package must by itself make its texts
  // disappear.
  EXPECT_EQ(service.LookupString("CMYK COLOR", "HuemillQt", "de", &found), u"CMYK COLOR");
}

TEST_F(KelbarLocalization, ThePackageStackSearchesFromTheTop) {
  auto& stack = Packages::PackageStack::Get();
  // The stack is shared by the whole process, so the test compares with the size it found and not
  // with zero.
  const std::size_t base = stack.Size();
  Write("p1/Contents/Resources/img.png", "1");
  Write("p2/Contents/Resources/img.png", "2");
  auto* p1 = new Packages::Package;
  p1->SetFolder(FileSpec::FromUTF8(P("p1") + "/"));
  auto* p2 = new Packages::Package;
  p2->SetFolder(FileSpec::FromUTF8(P("p2") + "/"));
  p2->SetPassThrough(true);
  stack.Push(p1);
  stack.Push(p2);
  FileSpecSet found;
  stack.FindResources(found, U("img.png"), 2);
  ASSERT_EQ(found.size(), 2u);
  // The first element is the file of the lower package, so the order of the set is not the order
  // of the search. The cast is there because a set hands out its elements as const.
  EXPECT_EQ(const_cast<FileSpec&>(*found.begin()).GetPathUTF8(), P("p1/Contents/Resources/img.png"));
  // The set still holds two files from the call before and ends with one, so FindResources
  // replaces its contents and does not add to them.
  stack.FindResources(found, U("img.png"), 0);
  EXPECT_EQ(found.size(), 1u);
  // A bundle without resources on top, not passing through, hides the ones below.
  auto* bare = new Packages::Package;
  bare->SetFolder(FileSpec::FromUTF8(P("bare") + "/"));
  stack.Push(bare);
  EXPECT_FALSE(stack.FindResourcesFolder(false).IsValid());
  // Three pops match the three pushes, in the order bare, p2, p1. Each deletes its package, so
  // none of these pointers may be used afterwards.
  stack.PopAndDelete();
  stack.PopAndDelete();
  stack.PopAndDelete();
  EXPECT_EQ(stack.Size(), base);
  // Contents/Resources are made when asked for.
  fs::create_directory(P("p3"));
  Packages::Package p3;
  p3.SetFolder(FileSpec::FromUTF8(P("p3") + "/"));
  EXPECT_FALSE(p3.GetResourcesFolder(false).IsValid());
  // A second object for the same folder, so that nothing p3 may have kept from its failed request
  // plays a part. Both are locals and must never be pushed, as the stack would delete them.
  Packages::Package p3b;
  p3b.SetFolder(FileSpec::FromUTF8(P("p3") + "/"));
  EXPECT_TRUE(p3b.GetResourcesFolder(true).IsFolder());
  EXPECT_TRUE(fs::is_directory(P("p3/Contents/Resources")));
}

// The registry's names for the stack: the newest package is searched first and handed back.
TEST_F(KelbarLocalization, PackagesAreAddedSearchedAndTakenUnderTheRegistrysNames) {
  const std::size_t base = Packages::GetRegistry().Size();
  Write("q1/Contents/Resources/pic.png", "1");
  auto* q1 = new Packages::Package;
  q1->SetFolder(FileSpec::FromUTF8(P("q1") + "/"));
  Packages::AddPackage(q1);
  EXPECT_EQ(Packages::GetRegistry().Size(), base + 1);
  FileSpec resources = Packages::GetResourcesFolder(false);
  EXPECT_TRUE(resources.IsFolder());
  EXPECT_TRUE(resources.Equals(FileSpec::FromUTF8(P("q1/Contents/Resources") + "/")));
  FileSpecSet found;
  Packages::FindInResources(found, U("pic.png"), 0);
  ASSERT_EQ(found.size(), 1u);
  // Taking a package hands ownership back, hence the delete below. The next package is added
  // without keeping a pointer, so freeing that one is left to RemoveNewestPackage.
  Packages::Package* taken = Packages::TakeNewestPackage();
  EXPECT_EQ(taken, q1);
  delete taken;
  Packages::AddPackage(new Packages::Package);
  Packages::RemoveNewestPackage();
  EXPECT_EQ(Packages::GetRegistry().Size(), base);
  EXPECT_FALSE(Packages::IsPackageLayout()) << "the test program does not lie in a package";
}

TEST(KelbarLanguages, TableAndLocaleNames) {
  EXPECT_EQ(LanguageNameForCode("de"), "German");
  EXPECT_EQ(LanguageCodeForName("Traditional Chinese"), "zh-Hant");
  EXPECT_EQ(LanguageNameForCode("pt_BR"), "");
  // Pins the number of rows, so adding or removing a language means changing this line too.
  EXPECT_EQ(LanguageTable().size(), 138u);
  EXPECT_EQ(LanguageCodeForLocaleName("de_DE.UTF-8"), "de");
  EXPECT_EQ(LanguageCodeForLocaleName("zh_TW"), "zh-Hant");
  EXPECT_EQ(LanguageCodeForLocaleName("C.UTF-8"), "en");
  // The number is kept in n because lists are registered for the whole process and another test
  // may have come first. Zero and numbers not yet given out yield an empty list, and the order of
  // the codes is part of a list's identity.
  const int n = RegisterLanguageList({"de", "fr"});
  EXPECT_EQ(GetRegisteredLanguageList(n), (std::vector<std::string>{"de", "fr"}));
  EXPECT_TRUE(GetRegisteredLanguageList(n + 5).empty());
  EXPECT_TRUE(GetRegisteredLanguageList(0).empty());
  EXPECT_EQ(RegisterLanguageList({"de", "fr"}), n) << "a list registered again keeps its number";
  EXPECT_EQ(RegisterLanguageList({"fr", "de"}), n + 1);
  // Windows locale identifiers: the primary language in the low 10 bits, the sub-language above.
  const std::pair<std::uint32_t, const char*> locales[] = {
      {0x0407, "de"},      {0x0409, "en"},      {0x0404, "zh-Hant"},
      {0x0804, "zh-Hans"}, {0x0C04, "zh-Hant"}, {0x1004, "zh-Hans"},
      {0x1404, "zh-Hant"}, {0x0416, "pt_BR"},   {0x0816, "en"},
      {0x0419, "ru"},      {0x0411, "ja"},      {0x0412, "ko"},
      {0x0413, "nl"},      {0x0410, "it"},      {0x040C, "fr"},
      {0x0C0A, "es"},      {0x040E, "en"},      {0, "en"}};
  // For example 0x0804 has primary language 0x04 and sub-language 2, giving zh-Hans, while 0x0404
  // has sub-language 1 and gives zh-Hant. Likewise 0x0416 is pt_BR, but 0x0816, with sub-language
  // 2, falls back to en.
  for (const auto& [lcid, code] : locales) EXPECT_EQ(LanguageCodeForLocale(lcid), code) << std::hex << lcid;
}

TEST(KelbarLanguages, TheThreadLanguageFollowsTheLocaleSettings) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  // Tells an unset variable from an empty one, so the end of the test can restore either state.
  // The values are copied because a later setenv may invalidate what getenv returned.
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  const struct {
    const char *all, *messages, *lang, *code;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR", "ja_JP", "de"},
      {nullptr, "fr_FR.UTF-8", "ja_JP", "fr"},
      {nullptr, nullptr, "zh_TW.UTF-8", "zh-Hant"},
      {nullptr, nullptr, "zh_HK", "zh-Hant"},
      {nullptr, nullptr, "zh_SG", "zh-Hans"},
      {nullptr, nullptr, "zh", "zh-Hans"},
      // Through the Windows locale mapping: a language it does not know is English, and
      // Portuguese has its own code only for Brazil.
      {nullptr, "", "nb_NO", "en"},
      {nullptr, nullptr, "sv_SE.UTF-8", "en"},
      {nullptr, nullptr, "pt_BR.UTF-8", "pt_BR"},
      {nullptr, nullptr, "pt_PT", "en"},
      {nullptr, nullptr, "de_CH@euro", "de"},
      {"C", nullptr, "de_DE", "en"},
      {"xx_YY", nullptr, nullptr, "en"},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.all, c.messages, c.lang};
    // Each case sets or clears all three variables, so nothing is left over from the case before.
    // The language must be worked out anew on every call for these cases to work within one
    // process.
    for (int i = 0; i < 3; ++i) values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
    EXPECT_EQ(GetThreadLanguage(), c.code) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) had[i] ? ::setenv(names[i], saved[i].c_str(), 1) : ::unsetenv(names[i]);
}

class KelbarSystemLanguage : public TempFolder {};

// The system language is the machine's, whatever the process's own settings say: a German
// session on an English machine prefers German, then English.
TEST_F(KelbarSystemLanguage, IsTheMachinesLocaleNotTheSessions) {
  const char* lang = std::getenv("LANG");
  // Copied before LANG changes; from then on the pointer lang serves only as a test for null.
  const std::string saved = lang ? lang : "";
  Write("locale.conf", "# machine\nLANG=\"en_US.UTF-8\"\n");
  SetSystemLocaleFileForTesting(P("locale.conf"));
  ::setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(GetSystemLanguage(), "en");
  Write("locale.conf", "LANG=fr_FR.UTF-8\nLC_MESSAGES=zh_TW.UTF-8\n");
  // The file was rewritten without naming it again, so it is read at each call and not kept from
  // the first.
  EXPECT_EQ(GetSystemLanguage(), "zh-Hant") << "LC_MESSAGES before LANG";
  SetSystemLocaleFileForTesting(P("none"));
  EXPECT_EQ(GetSystemLanguage(), "en") << "no locale file";
  SetSystemLocaleFileForTesting("");
  lang ? ::setenv("LANG", saved.c_str(), 1) : ::unsetenv("LANG");
}

// The preferred languages are made once per process, so each case runs in a child process:
// a forced language heads them only when it is set before their first use.
TEST_F(KelbarSystemLanguage, AForcedLanguageCountsOnlyBeforeTheFirstUse) {
  Write("locale.conf", "LANG=fr_FR.UTF-8\n");
  const auto french = [this] {
    SetSystemLocaleFileForTesting(P("locale.conf"));
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "fr_FR.UTF-8", 1);
  };
  // The comparison has to happen in the child, since the parent sees only its exit code: 0 for a
  // match, 1 otherwise. The commas of the expected list stand inside the parentheses of _Exit,
  // which keeps the macro from splitting its argument there.
  EXPECT_EXIT(
      {
        french();
        SetForcedLanguage("de");
        std::_Exit(GetPreferredLanguages() == std::vector<std::string>{"de", "fr"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Session and machine are both French, and the list names fr once. That first call fixes the
  // list, so forcing de afterwards leaves it unchanged.
  EXPECT_EXIT(
      {
        french();
        const bool before = GetPreferredLanguages() == std::vector<std::string>{"fr"};
        SetForcedLanguage("de");
        std::_Exit(before && GetPreferredLanguages() == std::vector<std::string>{"fr"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A German session on an English machine prefers German, then English.
  Write("locale.conf", "LANG=en_US.UTF-8\n");
  EXPECT_EXIT(
      {
        french();
        ::setenv("LANG", "de_DE.UTF-8", 1);
        std::_Exit(GetPreferredLanguages() == std::vector<std::string>{"de", "en"} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class KelbarContent : public TempFolder {};

TEST_F(KelbarContent, ExtensionsMagicAndXml) {
  Write("photo.JPG", std::string("\xFF\xD8\xFF\xE1", 4));
  // Name and content disagree on purpose: with true the content decides and gives PostScript, with
  // false the extension gives text/plain.
  Write("a.txt", "%!PS-Adobe");
  Write("two", "  x");
  Write("x.jdf", "<?xml version=\"1.0\"?>\n<JDF xmlns=\"http://www.CIP4.org/JDFSchema_1_1\" Type=\"x\">\n</JDF>\n");
  // The declaration runs over two lines, XMLNS in capitals is a different attribute to be passed
  // over, and blanks surround the equals sign of the real one. The address still matches in
  // another case.
  Write("x.xml",
        "<?xml version=\"1.0\"\n encoding=\"UTF-8\"?>\n<JDF XMLNS=\"x\" xmlns = "
        "\"HTTP://WWW.CIP4.ORG/JDFSchema\">\n<a/>\n");
  Write("short.xml", "<?xml version=\"1.0\"?>\n<JDF xmlns=\"http://www.CIP4.org/JDFSchema\"/>");
  Write("cut.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE\n<a/>\n");
  auto S = [&](const char* n) { return FileSpec::FromUTF8(P(n)); };
  FileSpec f = S("photo.JPG");
  EXPECT_EQ(GetContentType(f, false), "image/jpeg");
  EXPECT_EQ(GetContentType(f, true), "image/jpeg");
  f = S("a.txt");
  EXPECT_EQ(GetContentType(f, true), "application/postscript");
  EXPECT_EQ(GetContentType(f, false), "text/plain");
  f = S("two");
  EXPECT_EQ(ContentTypeByContent(f), "application/postscript");
  f = S("x.jdf");
  EXPECT_EQ(GetContentType(f, true), "application/vnd.cip4-jdf+xml");
  f = S("x.xml");
  EXPECT_EQ(GetContentType(f, true), "application/vnd.cip4-jdf+xml");
  f = S("short.xml");
  EXPECT_EQ(GetContentType(f, true), "text/xml");  // the last line is not examined
  f = S("cut.xml");
  EXPECT_EQ(GetContentType(f, true), "text/xml");
  EXPECT_EQ(SniffXmlText("<a xmlns"), "text/xml");
  EXPECT_EQ(SniffXmlText("<!DOCTYPE>\n\n"), "text/xml");
  // Every row of the namespace table, matched by prefix and without regard to case.
  const std::pair<const char*, const char*> namespaces[] = {
      {"http://www.CIP4.org/JDFSchema_1_1", "application/vnd.cip4-jdf+xml"},
      {"http://www.cip4.org/jmfschema", "application/vnd.cip4-jmf+xml"},
      {"http://www.bnq.example/xmlns/ODRunListSchema/2", "application/vnd.bnq-odrunlist+xml"},
      {"HTTP://WWW.BNQ.EXAMPLE/XMLNS/ODDECOMARKS", "application/vnd.bnq-oddecomarks+xml"},
      {"http://www.bnq.example/xmlns/SCImportCollection", "application/vnd.bnq-scicollection+xml"},
      {"http://www.vorn.example/xmlns/ODComparison", "application/vnd.vorn-odcomparison+xml"},
      {"http://www.vorn.example/DynamicTables_1_0", "application/vnd.vorn-dynamictables+xml"},
      {"http://www.vorn.example/IPCSchema_1_0/x", "application/vnd.ipc-dynamiccontent+xml"},
      {"http://www.collada.org/2005/11/COLLADASchema", "application/vnd.collada+xml"},
      {"http://www.vorn.example/xmlns/Other", "text/xml"},
      {"http://www.bnq.example/ODDecoMarks", "text/xml"},
  };
  // The extra line after the root element is needed, because the last line of the text is not
  // examined.
  for (const auto& [ns, type] : namespaces)
    EXPECT_EQ(SniffXmlText(std::string("<?xml version=\"1.0\"?>\n<Root xmlns=\"") + ns + "\">\n<a/>\n"), type) << ns;
  EXPECT_EQ(PreferredExtension("image/plentor"), "pv");
  EXPECT_EQ(PreferredExtension("application/postscript"), "ps");
  EXPECT_EQ(PreferredExtension("x/none"), "");
}

// A store of this test: values in a map, to see the registry's ownership.
class MemoryStore : public Preferences {
 public:
  // The counter belongs to the test and is written by the destructor, so the store must be
  // unregistered before the test's local variable goes out of scope.
  explicit MemoryStore(int* deleted) : deleted_(deleted) {}
  ~MemoryStore() override { ++*deleted_; }
  bool Synchronize() override { return true; }
  bool Flush() override { return true; }
  PreferencesGroup* GetRootGroup() override { return nullptr; }

 private:
  int* deleted_;
};

class KelbarPreferences : public TempFolder {};

TEST_F(KelbarPreferences, TheRegistryOwnsItsStoresAndTheRegistryStoreKeepsTypes) {
  int deleted = 0;
  Preferences::Register("UserPreferences", new MemoryStore(&deleted));
  // Registering under a name already in use deletes the store held there, so the count is 1 here
  // and becomes 2 when the name is unregistered.
  Preferences::Register("UserPreferences", new MemoryStore(&deleted));
  EXPECT_EQ(deleted, 1);
  Preferences::Unregister("UserPreferences");
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(Preferences::GetRootGroupOf("Nothing"));
  EXPECT_EQ(Preferences::Find("Nothing"), nullptr);

  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  Preferences::UseRegistryStore();
  GroupRef root = Preferences::GetUserRootGroup();
  ASSERT_TRUE(root);
  // An integer key is stored under its decimal text, so 7 is read back as "7".
  EXPECT_TRUE(root->SetInteger(7, 42));
  EXPECT_EQ(root->GetInteger("7"), 42);
  EXPECT_TRUE(root->SetString("k", "text"));
  EXPECT_TRUE(root->SetInteger("k", 5));  // the type follows the last value
  EXPECT_EQ(root->GetString("k"), "");
  EXPECT_EQ(root->GetInteger("k"), 5);
  EXPECT_TRUE(root->SetProtectedString("p", u"hidden \u00e9"));
  EXPECT_EQ(root->GetProtectedString("p"), u"hidden \u00e9");
  EXPECT_TRUE(root->SetReal("r", 0.5));
  EXPECT_DOUBLE_EQ(root->GetReal("r"), 0.5);
  GroupRef sub = GroupRef::Adopt(root->CreateGroup("Window"));
  ASSERT_TRUE(sub);
  EXPECT_TRUE(root->IsGroupKey("Window"));
  EXPECT_TRUE(sub->SetBoolean("open", true));
  EXPECT_TRUE(sub->GetBoolean("open"));
  // A backslash separates keys in a registry path, so "a\b" would mean b below a; the call is
  // refused.
  EXPECT_FALSE(root->SetString("a\\b", "x"));  // a name may not reach another key

  Write("inks/a.txt", "");
  EXPECT_TRUE(root->SetFileSpec("file", FileSpec::FromUTF8(P("inks/a.txt"))));
  EXPECT_EQ(root->GetFileSpec("file").GetPathUTF8(), P("inks/a.txt"));
  // Released while QX_REGISTRY_FILE still names the file in the test's folder; keep this before
  // the unsetenv.
  Preferences::ReleaseAll();
  ::unsetenv("QX_REGISTRY_FILE");
}

}  // namespace
