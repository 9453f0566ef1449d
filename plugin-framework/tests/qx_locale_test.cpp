// The localisation library over string tables written into a temporary folder.
#include "qx_locale.h"

#include "reuse/qx_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::string(QX_TEST_TMP_DIR) + "/locale-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + root + "'").c_str());
    ::mkdir(root.c_str(), 0755);
    ::setenv("LOCALE_PATH", root.c_str(), 1);
    ::unsetenv("LANG");
    ::unsetenv("LOCALE_MISSING");
  }
  void TearDown() override { QX_LocaleTerminate(); }
  void Write(const std::string& name, const std::string& text) {
    std::string path = root + "/" + name;
    size_t slash = path.rfind('/');
    ::mkdir(path.substr(0, slash).c_str(), 0755);
    std::ofstream(path) << text;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string T(const char* key) {
    const char* t = QX_LocaleTranslate(key);
    return t ? t : "(null)";
  }
  std::string root;
};

TEST_F(Locale, MissingKeysAreReportedOncePerKey) {
  std::string missing = root + "/missing.asc";
  ::setenv("LOCALE_MISSING", missing.c_str(), 1);
  EXPECT_EQ(QX_LocaleTranslate("genAI.Hello"), nullptr);
  EXPECT_EQ(QX_LocaleTranslate("genAI.Hello"), nullptr);
  EXPECT_EQ(QX_LocaleTranslate("genAI.Bye"), nullptr);
  EXPECT_EQ(Read(missing), "\n\"genAI.Hello\" : \"Hello\"\n\"genAI.Bye\" : \"Bye\"");
  // Read back as a table of keys already reported: nothing is appended again.
  QX_LocaleTerminate();
  EXPECT_EQ(QX_LocaleTranslate("genAI.Hello"), nullptr);
  EXPECT_EQ(Read(missing), "\n\"genAI.Hello\" : \"Hello\"\n\"genAI.Bye\" : \"Bye\"");
}

TEST_F(Locale, LanguageFileOverridesTheBaseFile) {
  Write("genAI.asc", "\"genAI.Hello\" : \"Hello\"\n\"genAI.Bye\" : \"Bye\"\n\"genAI.End\\. of text\" : \"End!\"\n");
  Write("fr/genAI.asc", "\"genAI.Hello\" : \"Bonjour\"\n");
  Write("c/genAI.asc", "\"genAI.Bye\" : \"Bye from C\"\n");
  ::setenv("LANG", "FR", 1);
  QX_LocaleLoadDomain("genAI");
  EXPECT_EQ(T("genAI.Hello"), "Bonjour");
  EXPECT_EQ(T("genAI.Bye"), "Bye");
  EXPECT_EQ(T("genAI.End\\. of text"), "End!");
  // A language without a sub-folder of its own takes the files of "c".
  QX_LocaleSetLanguage("Klingon.lproj");
  EXPECT_EQ(T("genAI.Hello"), "Hello");
  EXPECT_EQ(T("genAI.Bye"), "Bye from C");
  // A domain that differs only in case is loaded once.
  QX_LocaleLoadDomain("GENAI");
  const char* const* d = QX_LocaleGetDomains();
  ASSERT_NE(d[0], nullptr);
  EXPECT_EQ(d[1], nullptr);
}

TEST_F(Locale, DefaultsKeyIsTheFallback) {
  Write("qx.asc", "\"Defaults.genAI.Hello\" : \"Hi\"\n");
  EXPECT_EQ(T("genAI.Hello"), "Hi");
  char* in = QX_LocaleTranslateIn("genAI", ".Hello");
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in, "Hi");
  std::free(in);
}

TEST_F(Locale, TablesAreSearchedOnlyInAbsoluteFolders) {
  // A table in the current folder is not read; nor is one under a relative LOCALE_PATH entry.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(root.c_str()), 0);
  Write("planted/qx.asc", "\"Hello\" : \"planted\"\n");
  Write("qx.asc.bak", "");
  ::setenv("LOCALE_PATH", "planted;.", 1);
  EXPECT_EQ(QX_LocaleTranslate("Hello"), nullptr);
  ASSERT_EQ(::chdir(cwd), 0);
}

struct BadLanguage {
  const char* name;
};
class LocaleLanguageNames : public Locale, public ::testing::WithParamInterface<BadLanguage> {};
TEST_P(LocaleLanguageNames, PathLikeNamesAreRefused) {
  Write("x.so", "not a module");
  EXPECT_EQ(QX_LocaleSetLanguage(GetParam().name), -1);
  EXPECT_NE(std::string(QX_LocaleLastError()).find("Language name refused"), std::string::npos);
  EXPECT_EQ(QX_LocaleGetLanguage(), nullptr) << "nothing was switched";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleLanguageNames,
    ::testing::Values(BadLanguage{"../x"}, BadLanguage{"a/b"}, BadLanguage{"/etc/x"}, BadLanguage{".."},
                      BadLanguage{"a\\b"}, BadLanguage{""},
                      BadLanguage{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}));

TEST_F(Locale, OverlongLinesRefuseTheTableWithItsReason) {
  Write("genAI.asc", "\"genAI.Hello\" : \"" + std::string(kQX_LocaleMaxLineBytes + 10, 'x') + "\"\n");
  QX_LocaleLoadDomain("genAI");
  EXPECT_EQ(QX_LocaleTranslate("genAI.Hello"), nullptr);
  std::string e = QX_LocaleLastError();
  EXPECT_NE(e.find("genAI.asc: line 1 is longer than"), std::string::npos) << e;
}

TEST_F(Locale, LongTranslationsAreCutToTheBuffer) {
  std::string text(9000, 'y');
  QX_LocaleSetText("genAI.Long", text.c_str());
  EXPECT_EQ(std::string(QX_LocaleTranslate("genAI.Long")).size(), kQX_LocaleBufferBytes - 1);
}

TEST_F(Locale, MessagesUseATranslationOnlyWithTheSameArguments) {
  QX_LocaleSetText("%d files", "%d fichiers");
  QX_LocaleSetText("%d inks", "%s encres");  // would read the number as a text
  EXPECT_STREQ(QX_LocalePrintf("%d files", 3), "3 fichiers");
  EXPECT_STREQ(QX_LocalePrintf("%d inks", 4), "4 inks");
}

// A kernel message that no handler takes is printed through this library: its severity word and
// its format in the user's language.
TEST_F(Locale, KernelMessagesWithoutHandlerArePrintedTranslated) {
  QX_ResetMessageHandlers();
  QX_LocaleSetText("Warning", "Avertissement");
  QX_LocaleSetText("%d inks replaced", "%d encres remplacées");
  testing::internal::CaptureStdout();
  QX_MessageWarning("%d inks replaced", 2);
  QX_MessageError("%d left", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Avertissement: 2 encres remplacées\nError: 1 left\n");
}

// A message by its text takes its severity from the string tables ("<escaped text>.Severity"):
// the word printed, and what a handler reads of it; a text without that entry has none, and the
// key it was looked up under is reported missing like any other.
TEST_F(Locale, MessagesByTextTakeTheirSeverityFromTheStringTables) {
  QX_ResetMessageHandlers();
  const std::string missing = root + "/missing.asc";
  ::setenv("LOCALE_MISSING", missing.c_str(), 1);
  Write("qx.asc", "\"Disk %s is full\\..Severity\" : \"2\"\n\"Late.Severity\" : \"3 (error)\"\n");
  EXPECT_EQ(QX_MessageSeverity("Disk %s is full."), 2);
  EXPECT_EQ(QX_MessageSeverity("Late"), 3);
  EXPECT_EQ(QX_MessageSeverity("Unknown text"), 0);
  EXPECT_NE(Read(missing).find("\"Unknown text.Severity\""), std::string::npos) << Read(missing);
  testing::internal::CaptureStdout();
  QX_Message("Disk %s is full.", "D");
  QX_Message("Unknown text");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Disk D is full.\nUnknown text\n");
}

TEST_F(Locale, UntranslateFindsTheKey) {
  QX_LocaleSetText("Hello", "Bonjour");
  const char* k = QX_LocaleUntranslate("Bonjour");
  ASSERT_NE(k, nullptr);
  EXPECT_STREQ(k, "Hello");
  EXPECT_EQ(QX_LocaleUntranslate("Nothing"), nullptr);
}

TEST_F(Locale, DatesAndTimes) {
  QX_LocaleSetText("Date.WeekDays.6", "Saturday");
  QX_LocaleSetText("Date.Months.Long.3", "March");
  EXPECT_STREQ(QX_LocaleFormatDateTime("%d %D %O %n %Y %y %c", 7, 3, 2015, 0, 0, 0), "6 Saturday March 7 2015 15 20");
  EXPECT_STREQ(QX_LocaleFormatDateTime("%02h:%02m %a %%", 0, 0, 0, 13, 5, 0), "01:05 PM %");
  EXPECT_STREQ(QX_LocaleFormatDateTime("%-c|%+c|%N|\\%x|%q", 1, 1, 1999, 0, 0, 0), "18|20|1|%x|%q");
  EXPECT_EQ(QX_LocaleFormatShortDate(1, 1, 2000), nullptr) << "no format";
  QX_LocaleSetText("Date.Formats.Short", "%02n.%02o.%Y");
  EXPECT_STREQ(QX_LocaleFormatShortDate(7, 3, 2015), "07.03.2015");
}

// A language's node module, found as "<language>.so" in a folder of LOCALE_PATH, replaces the
// built-in functions it offers; a node of another name leaves the built-in ones in force.
TEST_F(Locale, NodeModulesReplaceTheBuiltinFunctions) {
  ::setenv("LOCALE_PATH", (root + ";" + QX_PF_NODE_FOLDER).c_str(), 1);
  Write("qx.asc", "\"Date.Formats.Short\" : \"%n.%o.%Y\"\n");
  QX_LocaleSetLanguage("Badnode");
  const char* builtin = QX_LocaleFormatShortDate(7, 3, 2015);
  ASSERT_NE(builtin, nullptr);
  EXPECT_STREQ(builtin, "7.3.2015");
  QX_LocaleSetLanguage("Nodish");
  const char* node = QX_LocaleFormatShortDate(7, 3, 2015);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node, "node 7/3/2015");
  QX_LocaleSetLanguage("Klingon");
  EXPECT_STREQ(QX_LocaleFormatShortDate(7, 3, 2015), "7.3.2015") << "another language restores the built-in node";
}

}  // namespace
