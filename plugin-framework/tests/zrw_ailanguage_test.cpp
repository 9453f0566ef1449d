// Language folders from locale names, locale codes, domain translation and translated alerts
// (through the host runtime's "AI User Suite").
#include "zrw_ailanguage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qx_locale.h"
#include "qxhost/host.h"
#include "zrw_aihandlers.h"
#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// The language part of the name picks the folder, but Chinese, Japanese and Korean entries come
// with their own code page or UTF-8: "Chinese_China.936" gives zh_CN.lproj with 936 and
// English.lproj with 1252. Portuguese counts only for Brazil, a language without a folder gives
// English, and both the long Windows names and the short POSIX ones are understood.
TEST(LanguageFolder, ChosenFromTheLocaleName) {
  struct {
    const char* locale;
    int codePage;
    const char* folder;
  } cases[] = {{"German_Switzerland.1252", 1252, "German.lproj"},
               {"Estonian_Estonia.1257", 1257, "English.lproj"},
               {"Spanish_Spain.1252", 1252, "Spanish.lproj"},
               {"Chinese_China.936", 936, "zh_CN.lproj"},
               {"Chinese_China.936", 1252, "English.lproj"},
               {"Chinese_Taiwan.950", 950, "zh_TW.lproj"},
               {"Japanese_Japan.932", 932, "Japanese.lproj"},
               {"Japanese_Japan.932", 1252, "English.lproj"},
               {"Portuguese_Portugal.1252", 1252, "English.lproj"},
               {"Portuguese_Brazil.1252", 1252, "pt_BR.lproj"},
               {"Korean_Korea.949", 949, "ko.lproj"},
               {"Russian_Russia.1251", 1251, "ru.lproj"},
               {"Swiss", 1252, "German.lproj"},
               {"French_Canada.1252", 1252, "French.lproj"},
               {"fr_FR.UTF-8", 65001, "French.lproj"},
               {"de_AT.UTF-8", 65001, "German.lproj"},
               {"ja_JP.UTF-8", 65001, "Japanese.lproj"},
               {"zh_TW.UTF-8", 65001, "zh_TW.lproj"},
               {"zh_CN.UTF-8", 65001, "zh_CN.lproj"},
               {"pt_BR.UTF-8", 65001, "pt_BR.lproj"},
               {"pt_PT.UTF-8", 65001, "English.lproj"},
               {"et_EE.UTF-8", 65001, "English.lproj"},
               {"es_ES.UTF-8", 65001, "Spanish.lproj"},
               {"", 65001, "English.lproj"}};
  for (auto& c : cases) EXPECT_STREQ(ZRW_ChooseLanguageFolder(c.locale, c.codePage), c.folder) << c.locale;
}

TEST(LanguageFolder, LocaleCodesFollowTheLanguageInForce) {
  ::unsetenv("LOCALE_PATH");
  ::setenv("LANG", "pt_BR.lproj", 1);
  // Terminating first discards what an earlier initialisation read, so that QX_LocaleInit takes
  // LANG from the environment just set.
  QX_LocaleTerminate();
  QX_LocaleInit();
  EXPECT_STREQ(ZRW_GetLocaleCode(), "pt-br");
  EXPECT_EQ(ZRW_GetCompactLocaleCode(), "ptBR");
  QX_LocaleSetLanguage("Japanese.lproj");
  // The compact code is not always language plus country: Japanese gives "jaJA", not "jaJP". Code
  // that compares or stores these codes depends on the exact spelling.
  EXPECT_EQ(ZRW_GetCompactLocaleCode(), "jaJA");
  // The dot at the end is deliberate: a folder name written this way still has to be recognised as
  // English.
  QX_LocaleSetLanguage("English.lproj.");
  EXPECT_STREQ(ZRW_GetLocaleCode(), "en-us");
  QX_LocaleTerminate();
}

TEST(LanguageFolder, NameIsTakenFromAPath) {
  std::string out;
  // The ending is matched without regard to case, while the name is returned as it is spelled in
  // the path.
  EXPECT_EQ(ZRW_GetLanguageFolderName("/p/Tintdesk.plugin/German.LPROJ/help/", out), 0);
  EXPECT_EQ(out, "German.LPROJ");
  // The folder must have a slash before it as well; at the very start of a relative path it is not
  // recognised, and the answer is -1.
  EXPECT_EQ(ZRW_GetLanguageFolderName("German.lproj/help", out), -1);
  EXPECT_EQ(ZRW_GetLanguageFolderName("/p/help/", out), -1);
}

TEST(Translation, DomainTextsAndTheirFallback) {
  std::string root = std::string(QX_TEST_TMP_DIR) + "/translation";
  ::mkdir(root.c_str(), 0755);
  ::mkdir((root + "/english.lproj").c_str(), 0755);
  // In the file the dot of "Ink. Manager" carries a backslash, because a plain dot separates the
  // domain genAI from the key. "Close" has no domain and is found by the plain lookups. The
  // unnamed stream is closed at the end of this statement, so the text is on disk before the
  // domain is loaded.
  std::ofstream(root + "/english.lproj/genAI.asc") << "\"genAI.Ink\\. Manager\" : \"Inks\"\n\"Close\" : \"Shut\"\n";
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::unsetenv("LOCALE_PATH");
  // LC_ALL is "C" while LANG asks for German, and LC_ALL takes precedence, so English is chosen.
  // The folder on disk is written in lower case although the setting reads "English.lproj".
  ZRW_SetLocale(root.c_str());
  // The choice is the localisation library's own: the process environment (the host's locale,
  // other threads, programs the host starts) keeps what it had.
  EXPECT_STREQ(QX_LocaleGetSetting("LANG"), "English.lproj");
  EXPECT_STREQ(QX_LocaleGetSetting("LOCALE_PATH"), root.c_str());
  EXPECT_STREQ(std::getenv("LANG"), "de_DE.UTF-8");
  EXPECT_EQ(std::getenv("LOCALE_PATH"), nullptr);
  // The texts have to be loaded before the lookups below; ZRW_SetLocale has only settled where
  // they are searched for.
  ZRW_LoadStringDomain("genAI");
  EXPECT_STREQ(QX_TranslateDomainText("genAI", "Ink. Manager", false), "Inks");
  EXPECT_STREQ(QX_TranslateText("Close"), "Shut");
  EXPECT_STREQ(QX_TranslateText("Untranslated"), "Untranslated");
  EXPECT_STREQ(QX_LocalizeText("Close"), "Shut");
  EXPECT_STREQ(QX_LocalizeText("Untranslated"), "Untranslated");
  EXPECT_TRUE(QX_HasTranslation("Close"));
  EXPECT_FALSE(QX_HasTranslation("Untranslated"));
  // The catalogue lookup gives no text where there is no translation: its callers fall back.
  EXPECT_STREQ(QX_CatalogLookup("Close"), "Shut");
  EXPECT_EQ(QX_CatalogLookup("Untranslated"), nullptr);
  EXPECT_EQ(QX_CatalogLookup(""), nullptr);
  EXPECT_EQ(QX_CatalogLookup(nullptr), nullptr);
  std::string found;
  EXPECT_EQ(ZRW_FindLocalizedFile("genAI.asc", nullptr, found), 0);
  EXPECT_EQ(found, root + "/english.lproj/genAI.asc");
  // The variable still holds the path found before, so the empty text checked next shows that a
  // failed search clears its output.
  EXPECT_EQ(ZRW_FindLocalizedFile("home.htm", "help", found), -1);
  EXPECT_EQ(found, "");
  QX_LocaleTerminate();
}

TEST(Translation, FormatMessageIsBounded) {
  char b[8];
  EXPECT_EQ(QX_FormatMessage(b, sizeof b, "%s", "abc"), 3);
  // Unlike snprintf, a text that does not fit is reported with -1, not with the length it would
  // need. The buffer still receives the 7 characters that fit and a terminator.
  EXPECT_EQ(QX_FormatMessage(b, sizeof b, "%s", "abcdefghij"), -1);
  EXPECT_STREQ(b, "abcdefg");
}

// Declared separately because GCC does not accept the attribute on a definition. It makes the
// compiler check the arguments from the fourth on against the format in the third.
int FormatWithList(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Reaches the form of QX_FormatMessage that takes a va_list, which a direct call with plain
// arguments would not select.
int FormatWithList(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is stored first because va_end has to run before the function returns.
  const int n = QX_FormatMessage(buffer, size, format, args);
  va_end(args);
  return n;
}

TEST(Translation, FormatMessageForms) {
  struct Case {
    // The size counts the terminator. The text of four letters and one two-byte character takes 6
    // bytes, so 7 is the smallest size that holds it. With 6 there is room for 5 bytes, which
    // would split the character, so the cut falls back to "abcd". With 1 only the terminator fits.
    size_t size;
    const char* text;
    int result;
    const char* out;
  };
  // "\xc3\xa9" is one two-byte character: a cut never splits it.
  for (const Case& c : {Case{16, "abc", 3, "abc"}, Case{6, "abcd\xc3\xa9", -1, "abcd"},
                        Case{7, "abcd\xc3\xa9", 6, "abcd\xc3\xa9"}, Case{1, "abc", -1, ""}}) {
    // Filled with other letters, so that an output left unwritten or without its terminator does
    // not pass for a right one.
    char b[16] = "zzzzzzzzzzzzzzz";
    EXPECT_EQ(FormatWithList(b, c.size, "%s", c.text), c.result) << c.text << " " << c.size;
    EXPECT_STREQ(b, c.out) << c.text << " " << c.size;
  }
  char b[4] = "zz";
  EXPECT_EQ(FormatWithList(b, 0, "%d", 1), -1);
  EXPECT_STREQ(b, "zz");  // no room: nothing written
  std::string out = "old";
  // The string form grows as needed: 3000 letters and "-7" make 3002, and the old content is
  // replaced, not extended.
  EXPECT_EQ(QX_FormatMessage(out, "%s-%d", std::string(3000, 'w').c_str(), 7), 3002);
  EXPECT_EQ(out, std::string(3000, 'w') + "-7");
  EXPECT_EQ(QX_FormatMessage(out, "plain"), 5);
  EXPECT_EQ(out, "plain");
  // A null format is answered with -1 and clears the string, so the "plain" from the call before
  // does not remain.
  EXPECT_EQ(QX_FormatMessage(out, nullptr), -1);
  EXPECT_EQ(out, "");
}

class Alerts : public ::testing::Test {
 protected:
  // Sets the host up anew and then the suites: reset, basic suite, requirements, AcquireAll, in
  // that order. Each test must call it before showing an alert, because SetUp is not used. The
  // answers are what the host replies to questions, taken in sequence.
  void Start(ASInt32 interaction, std::vector<int> answers = {}) {
    qxhost::HostSettings s;
    s.interactionLevel = interaction;
    s.alertAnswers = std::move(answers);
    qxhost::Host::instance().configure(s);
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(qxhost::Host::instance().basicSuite());
    m.Require(kAIUserSuite);
    m.Require(kASUserInteractionSuite);
    m.AcquireAll();
  }
  void TearDown() override { ZRW_AISuiteManager::Instance().ReleaseAll(); }
  // The host's own record of the alerts shown. An entry holds more than the message text, so the
  // tests search within it and do not compare it whole.
  const std::vector<std::string>& Shown() { return qxhost::Host::instance().alerts(); }
};

// With interaction off each function has its own answer for "not asked": the question alert gives
// 2, the others 0. For ZRW_AskYesNo that 0 differs from both yes (1) and no (2), so a caller can
// tell that nobody was asked.
TEST_F(Alerts, NothingIsShownWithoutInteraction) {
  Start(-1);
  EXPECT_EQ(ZRW_MessageAlert("Hello %d", 1), 0);
  EXPECT_EQ(ZRW_QuestionAlert("Sure?"), 2);
  EXPECT_EQ(ZRW_YesNoAlert("Sure?"), 0);
  EXPECT_EQ(ZRW_AskYesNo("Sure?"), 0);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(Alerts, AskYesNoAnswersOneForYesAndTwoForNo) {
  // The host answers 1 to the first question and 0 to the second; ZRW_AskYesNo turns these into 1
  // and 2.
  Start(1, {1, 0});
  EXPECT_EQ(ZRW_AskYesNo("Replace %s?", "Orange"), 1);
  EXPECT_EQ(ZRW_AskYesNo("Replace %s?", "Teal"), 2);
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_NE(Shown().back().find("Replace Teal?"), std::string::npos) << Shown().back();
}

TEST_F(Alerts, FormattedTextsAreShownAndOverlongOnesEmpty) {
  Start(1);
  EXPECT_EQ(ZRW_ErrorAlert("Ink %s is missing", "Orange"), 0);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_NE(Shown().back().find("Ink Orange is missing"), std::string::npos) << Shown().back();
  // 300 characters are more than a formatted alert takes. The alert still appears, so the count
  // rises to 2, but with no part of the text, as the search for 'x' shows.
  std::string long_(300, 'x');
  ZRW_MessageAlert("%s", long_.c_str());
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Shown().back().find('x'), std::string::npos) << Shown().back();
  EXPECT_EQ(ZRW_ShowErrorAlert("Ink %s is missing", "Teal"), 0);
  ASSERT_EQ(Shown().size(), 3u);
  EXPECT_NE(Shown().back().find("Ink Teal is missing"), std::string::npos) << Shown().back();
}

// Every alert is shown while the plug-ins' modal dialog is the host's modal parent, and the
// parent is given back after it; without a modal dialog the parent is left alone.
std::vector<std::string> gHostCalls;

TEST_F(Alerts, AlertsAreShownUnderTheModalDialogAsParent) {
  Start(1, {1, 1, 1});
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  // Start has already acquired the suites, and this one is required afterwards; the assertion
  // makes sure its pointer is filled before it is followed.
  m.Require(kAIModalParentSuite, -1);
  ASSERT_NE(sAIModalParentSuite, nullptr);
  ASSERT_NE(sAIUserSuite, nullptr);
  // The blocks are the host's shared, writable ones: the test listens on their slots.
  auto* parent = const_cast<AIModalParentSuite*>(sAIModalParentSuite);
  auto* user = const_cast<AIUserSuite*>(sAIUserSuite);
  // Both blocks are copied whole because other tests in the process use the same ones; they are
  // written back at the end.
  const AIModalParentSuite keptParent = *parent;
  const AIUserSuite keptUser = *user;
  // The slots are plain function pointers, so these lambdas cannot capture anything and report
  // through the global gHostCalls.
  parent->SetModalParent = [](AIWindowRef w) -> AIErr {
    gHostCalls.push_back(w == reinterpret_cast<AIWindowRef>(0x4321) ? "parent dialog" : "parent other");
    return kNoErr;
  };
  parent->RestoreModalParent = []() -> AIErr {
    gHostCalls.push_back("restore");
    return kNoErr;
  };
  user->MessageAlert = [](const ai::UnicodeString&) -> AIErr {
    gHostCalls.push_back("message");
    return kNoErr;
  };
  user->ErrorAlert = [](const ai::UnicodeString&) -> AIErr {
    gHostCalls.push_back("error");
    return kNoErr;
  };
  user->OKCancelAlert = [](const ai::UnicodeString&, AIBoolean) -> AIBoolean {
    gHostCalls.push_back("ok-cancel");
    return true;
  };
  user->YesNoAlert = [](const ai::UnicodeString&) -> AIBoolean {
    gHostCalls.push_back("yes-no");
    return true;
  };
  gHostCalls.clear();
  // The finder stands for an open modal dialog: 0x4321 is only compared, never followed. The
  // previous finder is returned and has to be set again at the end.
  ZRW_ModalWindowFinder kept = ZRW_SetModalWindowFinder([] { return reinterpret_cast<AIWindowRef>(0x4321); });
  EXPECT_EQ(ZRW_MessageAlert("Done"), 0);
  EXPECT_EQ(ZRW_ErrorAlert("Failed"), 0);
  EXPECT_EQ(ZRW_QuestionAlert("Sure?"), 1);
  EXPECT_EQ(ZRW_YesNoAlert("Sure?"), 1);
  EXPECT_EQ(ZRW_AskYesNo("Sure?"), 1);
  // Five alerts with three steps each make 15 entries. The question alert uses the host's
  // OK/Cancel form, while ZRW_YesNoAlert and ZRW_AskYesNo share the yes/no one.
  const std::vector<std::string> underTheDialog = {"parent dialog", "message",       "restore",       "parent dialog",
                                                   "error",         "restore",       "parent dialog", "ok-cancel",
                                                   "restore",       "parent dialog", "yes-no",        "restore",
                                                   "parent dialog", "yes-no",        "restore"};
  EXPECT_EQ(gHostCalls, underTheDialog);
  gHostCalls.clear();
  // A null window means that no modal dialog is open: neither set nor restore may then be called,
  // and the single entry "message" proves it.
  ZRW_SetModalWindowFinder([]() -> AIWindowRef { return nullptr; });
  EXPECT_EQ(ZRW_MessageAlert("Done"), 0);
  EXPECT_EQ(gHostCalls, std::vector<std::string>{"message"});
  ZRW_SetModalWindowFinder(kept);
  *parent = keptParent;
  *user = keptUser;
}

TEST(Conversions, CodePageTextsFitWholeOrNotAtAll) {
  char16_t wide[8];
  // The ANSI code page is the one QX_AnsiToUtf8 converts from (Windows-1252): ü is 0xFC.
  EXPECT_EQ(ZRW_AnsiToWide("Gr\xFCn", wide, 8), 0);
  EXPECT_EQ(std::u16string(wide), u"Grün");
  // Eight characters need nine places with the terminator. On failure the output becomes an empty
  // text, not a shortened one.
  EXPECT_EQ(ZRW_AnsiToWide("12345678", wide, 8), -1) << "no room for the terminator";
  EXPECT_EQ(wide[0], 0);
  char text[8];
  EXPECT_EQ(ZRW_WideToAnsi(u"Grün", text, 8), 0);
  EXPECT_STREQ(text, "Gr\xFCn");
  EXPECT_EQ(ZRW_WideToAnsi(u"Grün", text, 4), -1) << "no room for the terminator";
  EXPECT_STREQ(text, "");
  // The converted text is longer than its source: ü takes two bytes in UTF-8, so the four
  // characters need 5 bytes and a terminator, which fits in 8.
  EXPECT_EQ(ZRW_AnsiToUtf8("Gr\xFCn", text, 8), 0);
  EXPECT_STREQ(text, "Grün");
  EXPECT_EQ(ZRW_AnsiToUtf8("Blau", text, 8), 0);
  EXPECT_STREQ(text, "Blau");
  EXPECT_EQ(ZRW_Utf8ToAnsi("Blau", text, 8), 0);
  EXPECT_STREQ(text, "Blau");
  EXPECT_EQ(ZRW_Utf8ToAnsi("Rot und Blau", text, 8), -1);
  EXPECT_STREQ(text, "");
  // An empty text is a success, while the null source in the next check is an error.
  EXPECT_EQ(ZRW_Utf8ToAnsi("", text, 8), 0);
  EXPECT_EQ(ZRW_AnsiToUtf8(nullptr, text, 8), -1);
}

// The getting-started page of a plug-in whose help item names no target: the localised help
// folder below the plug-in's localisation folder, the English one when the language has none.
class HelpTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps tests that run side by side out of each other's folders. Anything
    // left by an earlier process with the same number is removed before use.
    folder = std::string(QX_TEST_TMP_DIR) + "/help-" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Creates the folders on the way to the file. The content is a stub, since the tests compare
  // paths only.
  void Write(const std::string& relative) {
    std::filesystem::path p = folder + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "<html></html>";
  }
  std::string folder;
};

TEST_F(HelpTarget, GermanWithoutItsPageFallsBackToTheEnglishPage) {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  Write("german.lproj/help/home.htm");
  Write("english.lproj/help/home.htm");
  // Only English has both files that a target needs, the frame home.htm and the getting-started
  // page. German has just the frame, so it is passed over as a whole and the two languages are not
  // mixed.
  Write("english.lproj/help/en-us/task/ta_GettingStarted.html");
  ZRW_AIPlugin plugin(nullptr);
  plugin.SetLocalePathText(folder);
  std::string target;
  ASSERT_EQ(plugin.GetHelpTarget(target), 0);
  EXPECT_EQ(target, folder + "/english.lproj/help/home.htm?q=en-us/task/ta_GettingStarted.html");
  // With the missing page in place, the same plug-in object now answers with the German one, so
  // the files are looked up at each call and the first result is not kept.
  Write("german.lproj/help/de-de/task/ta_GettingStarted.html");
  ASSERT_EQ(plugin.GetHelpTarget(target), 0);
  EXPECT_EQ(target, folder + "/german.lproj/help/home.htm?q=de-de/task/ta_GettingStarted.html");
}

TEST_F(HelpTarget, TheChineseQueryKeepsItsCapitals) {
  ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
  Write("zh_cn.lproj/help/home.htm");
  // The page folder is "zh-CN" with capitals, unlike "de-de" and "en-us", while the language
  // folder is in lower case. Where file names are case-sensitive, lowering the query would miss
  // the page.
  Write("zh_cn.lproj/help/zh-CN/task/ta_GettingStarted.html");
  ZRW_AIPlugin plugin(nullptr);
  plugin.SetLocalePathText(folder);
  std::string target;
  ASSERT_EQ(plugin.GetHelpTarget(target), 0);
  EXPECT_EQ(target, folder + "/zh_cn.lproj/help/home.htm?q=zh-CN/task/ta_GettingStarted.html");
}

TEST_F(HelpTarget, NoHelpFilesGiveMinusOne) {
  ZRW_AIPlugin plugin(nullptr);
  plugin.SetLocalePathText(folder);
  // Filled beforehand so that the last check shows the output being cleared on failure.
  std::string target = "stale";
  EXPECT_EQ(plugin.GetHelpTarget(target), -1);
  EXPECT_TRUE(target.empty());
}

}  // namespace
