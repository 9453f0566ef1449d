/*
 * Exercises the text, environment, file, channel and error helpers declared in qxlocale/qx_text.h
 * through their return values and the buffers they fill. The fatal-report and channel tests swap
 * in their own functions and capture stdout or stderr to see what would reach the user. Exit
 * function, printer, program name, channel handlers, module folder and environment variables are
 * process-wide, so a change made in one test is seen by later ones unless it is undone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "qxlocale/qx_text.h"

namespace {

TEST(QxText, AliasesAndUtilities) {
  char16_t w[8];
  EXPECT_EQ(QX_Utf8ToWide("abc", w, 8), 3);
  char out[32];
  // No length is passed for w, so the conversion above must have terminated it; the 3 leaves the
  // terminator out.
  EXPECT_EQ(QX_WideToUtf8(w, out, sizeof out), 3);
  EXPECT_EQ(QX_IsUtf8("\xC3\xA9"), 1);
  EXPECT_EQ(QX_IsValidUtf8("\xE9"), 0);
  // The literal is split because a hex escape takes every hex digit after it: "\x01b" would be the
  // single character 0x1B. The tab is expected to survive the replacement.
  EXPECT_STREQ(QX_ReplaceControlChars("a\x01"
                                      "b\tc",
                                      out, 200),
               "a_b\tc");
  EXPECT_STREQ(QX_ReplaceControlChars("a\x01", out, '#'), "a#");
  EXPECT_STREQ(QX_ErrorText(-1), "End of file");
  EXPECT_STREQ(QX_ErrorText(0), "No error");
  EXPECT_STREQ(QX_ErrorText(-7), "UNDEFINED ERROR -7 ");
  EXPECT_EQ(QX_IndexOfChar('c', "abc"), 2);
  EXPECT_EQ(QX_IndexOfText("zz", "abc"), -1);
  // Covers five effects at once: the leading tab and the trailing blank and newline go, two blanks
  // become one, \b removes the c before it, and letters are raised, which leaves the 4 characters
  // "AB D".
  char line[] = "\tab  c\bd \n";
  EXPECT_EQ(QX_CleanLine(line), 4);
  EXPECT_STREQ(line, "AB D");
  char fields_text[] = "  a  ,b c";
  // One slot more than the three fields, to check that the unused slot gets an empty string and
  // not a stale pointer.
  char* f[4];
  EXPECT_EQ(QX_SplitFields(fields_text, ' ', f, 4), 3);
  EXPECT_STREQ(f[0], "a");
  EXPECT_STREQ(f[1], "b");
  EXPECT_STREQ(f[2], "c");
  EXPECT_STREQ(f[3], "");
  // "ab" plus the two-byte character needs 5 bytes with its terminator, so the whole character is
  // dropped and never half of it.
  char copy[4];
  EXPECT_STREQ(QX_CopyText(copy, "ab\xC3\xA9", sizeof copy), "ab");
}

TEST(QxText, EnvironmentCalls) {
  ASSERT_EQ(QX_SetEnv("QX_TEXT_TEST", ""), 0);
  EXPECT_STREQ(QX_GetEnv("QX_TEXT_TEST"), "");  // empty, not null
  ASSERT_EQ(QX_PutEnv("QX_TEXT_TEST=v1"), 0);
  char buf[REUSE_ENV_BUFFER];
  EXPECT_EQ(QX_GetEnvInto("QX_TEXT_TEST", buf), 2u);
  EXPECT_STREQ(buf, "v1");
  EXPECT_EQ(QX_PutEnv("novalue"), -1);
  ::unsetenv("QX_TEXT_TEST");
  EXPECT_EQ(QX_GetEnvUtf8("QX_TEXT_TEST"), nullptr);
  EXPECT_EQ(QX_GetEnvCopy("QX_TEXT_TEST", buf), 0u);
}

TEST(QxText, MergeFileNames) {
  char out[4096];
  // 7 characters of name plus 3 of type make 10; the default type is added because the name has
  // none, while "mod.dll" below keeps its own.
  EXPECT_EQ(QX_MergeFileName(out, "vitrane", ".so", "nam,typ"), 10);
  EXPECT_STREQ(out, "vitrane.so");
  QX_MergeFileName(out, "mod.dll", ".so", "NAM,TYP");
  EXPECT_STREQ(out, "mod.dll");
  EXPECT_EQ(QX_MergeFileName(out, "c:\\a|b.txt", nullptr, "can"), 0);
  EXPECT_EQ(QX_FileNameError(), 22);
  EXPECT_EQ(QX_FileNameParts("dir/name"), 4 | 8);
}

TEST(QxText, MoveCopyAttributesAndLongNames) {
  namespace fs = std::filesystem;
  fs::create_directories(QX_TEST_TMP_DIR);
  std::string tmpl = std::string(QX_TEST_TMP_DIR) + "/qxtextXXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs the writable buffer of tmpl and not
  // a constant string.
  const std::string dir = ::mkdtemp(tmpl.data());
  auto file = [&](const char* n) { return dir + "/" + n; };
  // ASSERT_NE expands to a plain return, so the lambda must return void, and a failure leaves the
  // lambda but not the test.
  auto write = [](const std::string& p, const char* text) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  write(file("a"), "abc");
  write(file("b"), "x");
  EXPECT_EQ(QX_MoveFileUtf8(file("a").c_str(), file("b").c_str()), 0);  // the destination exists
  EXPECT_TRUE(fs::exists(file("a")));
  EXPECT_EQ(
      QX_MoveFileExUtf8(file("a").c_str(), file("b").c_str(), QX_MOVEFILE_REPLACE_EXISTING | QX_MOVEFILE_WRITE_THROUGH),
      1);
  EXPECT_FALSE(fs::exists(file("a")));
  // Three bytes show that b now holds "abc" from a and no longer its own "x".
  EXPECT_EQ(fs::file_size(file("b")), 3u);
  EXPECT_EQ(QX_MoveFileUtf8(file("b").c_str(), file("c").c_str()), 1);

  struct Seen {
    std::uint64_t total = 0, copied = 0;
    // calls counts from 0, so a cancel_at of -1 never matches and the copy runs through.
    int calls = 0, cancel_at = -1;
  } seen;
  // It captures nothing, so that it converts to a plain function pointer; the Seen object travels
  // through the user argument instead.
  auto cb = [](std::uint64_t total, std::uint64_t copied, void* user) {
    auto* s = static_cast<Seen*>(user);
    s->total = total;
    s->copied = copied;
    return s->calls++ == s->cancel_at ? 1 : 0;
  };
  // The last argument 1 refuses an existing destination: d is new here, and the same call further
  // down returns 0 because d exists by then.
  EXPECT_EQ(QX_CopyFileProgressUtf8(file("c").c_str(), file("d").c_str(), cb, &seen, 1), 1);
  EXPECT_EQ(seen.calls, 2);  // at the start and after the one block
  EXPECT_EQ(seen.total, 3u);
  EXPECT_EQ(seen.copied, 3u);
  EXPECT_EQ(QX_CopyFileProgressUtf8(file("c").c_str(), file("d").c_str(), nullptr, nullptr, 1), 0);
  seen = Seen{};
  seen.cancel_at = 0;
  EXPECT_EQ(QX_CopyFileProgressUtf8(file("c").c_str(), file("e").c_str(), cb, &seen, 0), 0);
  EXPECT_FALSE(fs::exists(file("e")));  // a cancelled copy leaves nothing behind

  EXPECT_EQ(QX_SetFileAttributesUtf8(file("d").c_str(), UTF8_ATTR_READONLY), 1);
  EXPECT_EQ(fs::status(file("d")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(QX_SetFileAttributesUtf8(file("d").c_str(), UTF8_ATTR_NORMAL), 1);
  EXPECT_NE(fs::status(file("d")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(QX_SetFileAttributesUtf8(file("missing").c_str(), UTF8_ATTR_NORMAL), 0);

  char out[4096];
  // The returned length leaves out the terminator, so it equals the size of the path.
  EXPECT_EQ(QX_LongPathNameUtf8(file("d").c_str(), out, sizeof out), static_cast<int>(file("d").size()));
  EXPECT_EQ(file("d"), out);
  EXPECT_EQ(QX_LongPathNameUtf8(file("missing").c_str(), out, sizeof out), 0);
  fs::remove_all(dir);
}

// Both are at namespace scope because the lambdas handed over as plain function pointers cannot
// capture locals.
int g_exit_status = -1;
std::string g_printed;

TEST(QxText, ReportFatalRunsPrinterOnceAndExitsWith4) {
  QX_SetProgramName("prog");
  QX_ExitFunction prev_exit = QX_SetExitFunction([](int s) { g_exit_status = s; });
  QX_SetErrorPrinter([](const char* t) { g_printed += t; });
  testing::internal::CaptureStdout();
  QX_ReportFatal("boom");
  QX_ReportFatal("again");  // the printer was replaced by the do-nothing one
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_exit_status, 4);
  EXPECT_EQ(g_printed, "boom");
  EXPECT_EQ(out, "prog-boomprog-again");
  QX_SetExitFunction(prev_exit);
}

// A malformed canonical name sets the process-wide error number that the fatal report prints;
// a good merge clears it again.
TEST(QxText, AFatalReportNamesTheFileNameError) {
  char out[4096];
  QX_SetProgramName("prog");
  QX_ExitFunction prev_exit = QX_SetExitFunction([](int s) { g_exit_status = s; });
  ASSERT_EQ(QX_MergeFileName(out, "c:\\a|b.txt", nullptr, "can"), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  QX_ReportFatal("bad name");
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  // The 22 left by the refused merge is printed as its system error text with a newline.
  EXPECT_EQ(err, std::string(std::strerror(22)) + "\n");
  EXPECT_EQ(QX_MergeFileName(out, "vitrane", ".so", "nam,typ"), 10);
  EXPECT_EQ(QX_FileNameError(), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  QX_ReportFatal("fine");
  err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");
  QX_SetExitFunction(prev_exit);
}

TEST(QxText, KernelNamesOfTheFatalReport) {
  // Both names must behave alike, so each pass starts from cleared results.
  for (void (*fatal)(const char*) : {FW_FatalError, msg_fatal}) {
    g_printed.clear();
    g_exit_status = 0;
    QX_SetProgramName("kern");
    QX_ExitFunction prev_exit = QX_SetExitFunction([](int s) { g_exit_status = s; });
    // Set again in each pass, since a fatal report replaces the printer once it has run.
    QX_SetErrorPrinter([](const char* t) { g_printed += t; });
    testing::internal::CaptureStdout();
    fatal("out of memory");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_exit_status, 4);
    EXPECT_EQ(g_printed, "out of memory");
    EXPECT_EQ(out, "kern-out of memory");
    QX_SetExitFunction(prev_exit);
  }
}

TEST(QxText, ChannelsFormatAndReplace) {
  // Static, so that the captureless handler can append to it.
  static std::string got;
  QX_Channel prev = QX_SetChannel(1, [](const char* t, int nl) {
    got += t;
    if (nl) got += "|";
    return 1;
  });
  EXPECT_EQ(QX_ChannelPrintLine(1, "n=%d", 5), 3);
  // 2000 characters are cut to 1023, and the count returned is that of the cut text.
  EXPECT_EQ(QX_ChannelPrintf(1, "%s", std::string(2000, 'x').c_str()), 1023);
  EXPECT_EQ(got.substr(0, 4), "n=5|");
  EXPECT_EQ(got.size(), 4u + 1023u);
  // A handler that returns 0 makes the print call return -1.
  QX_SetChannel(1, [](const char*, int) { return 0; });
  EXPECT_EQ(QX_ChannelPrintf(1, "x"), -1);
  QX_SetChannel(1, prev);
  EXPECT_EQ(QX_SetChannel(3, nullptr), nullptr);
}

TEST(QxText, SharedObjectsLoadOnlyByFullPath) {
  std::string dir = QX_TEST_MODULE_DIR;
  QX_SetSharedObjectFolder(dir.c_str());
  ::setenv("QX_TEST_MODULE", "qxtestmod", 1);  // no type: ".so" is added
  // The first argument names an environment variable, whose value in turn names the module.
  auto fn = reinterpret_cast<int (*)()>(QX_LoadSharedObject("QX_TEST_MODULE", "qx_test_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(QX_LoadSharedObject("QX_TEST_MODULE", "no_such_symbol"), nullptr);
  // A library the system search path would find is not loaded from there.
  ::setenv("QX_TEST_MODULE", "libm.so.6", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QX_LoadSharedObject("QX_TEST_MODULE", "cos"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Could not load shared object " + dir + "/libm.so.6"), std::string::npos) << err;
  QX_SetSharedObjectFolder(nullptr);
  ::unsetenv("QX_TEST_MODULE");
  EXPECT_NE(QX_LoadSharedObject(nullptr, "malloc"), nullptr);  // the program and its libraries
  EXPECT_NE(std::string(QX_ModuleFolder()).back(), '\0');
}

// dl_symbol takes the module's name itself, never the value of a variable of that name.
TEST(QxText, ModulesByNameLoadFromTheFolderAndReleaseWithoutTheSymbol) {
  std::string dir = QX_TEST_MODULE_DIR;
  // Set to another library on purpose: if the variable were read, qx_test_answer would not be
  // found.
  QX_SetSharedObjectFolder(dir.c_str());
  ::setenv("qxtestmod", "libm.so.6", 1);
  auto fn = reinterpret_cast<int (*)()>(dl_symbol("qxtestmod", "qx_test_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  ::unsetenv("qxtestmod");
  EXPECT_EQ(dl_symbol("qxtestmod.so", "no_such_symbol"), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dl_symbol("no_such_module", "f"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(err.rfind("LoadLibrary did not succeed : ", 0), 0u) << err;
  EXPECT_NE(err.find("Could not load shared object " + dir + "/no_such_module.so\n"), std::string::npos) << err;
  QX_SetSharedObjectFolder(nullptr);
  EXPECT_NE(dl_symbol(nullptr, "malloc"), nullptr);
}

}  // namespace
