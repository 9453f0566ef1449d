// Press settings in the press-settings folder: saves, loads, the default name, listing and
// proposed names, refused names.
#include "tools/press.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/os/os.h"
#include "reuse/qx_messages.h"

namespace {

// The integer the call raised, or 0 when it returned.
int Raised(const std::function<void()>& fn) {
  // Only an int is caught. An exception of another type leaves this helper and fails the test.
  try {
    fn();
  } catch (int e) {
    return e;
  }
  return 0;
}

class PressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string rather than a
    // literal.
    std::string tmpl = ::testing::TempDir() + "pressXXXXXX";
    dir_ = ::mkdtemp(tmpl.data());
    ASSERT_EQ(PRESS_set_folder(dir_.c_str()), 1);
  }
  void TearDown() override {
    // The message catalogue outlives the test, so the entry set in FailuresRaiseOne is reset here,
    // even when an assertion ended that test early.
    QX_SetMessageCatalogueEntry("Default", nullptr);
    qxos::RemoveTree(dir_);
  }
  // The content is no real settings record, so these files suit only the checks that go by file
  // name. The temporary stream closes the file before the function returns.
  void Touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }
  std::string dir_;
};

TEST_F(PressTest, SavedSettingsLoadBackEqual) {
  EXPECT_EQ(std::string(PRESS_folder()), dir_ + "/");
  EXPECT_EQ(std::string(PRESS_path("Flexo")), dir_ + "/Flexo.press");
  PRESS_SETTINGS r;
  PRESS_init(&r, "Flexo");
  r.is_flexo = 1;
  r.first_dot = 13;
  r.deviation_distance = 0.25;  // exact in single precision, as the file reads it
  PRESS_set_dot_gains(&r, 1, 2, 3, 4, 5);
  double g[5];
  PRESS_get_dot_gains(&r, &g[0], &g[1], &g[2], &g[3], &g[4]);
  EXPECT_EQ(g[4], 5.0);
  // Saving under a new name also renames the record in memory, which the comparison with the
  // loaded copy relies on.
  EXPECT_EQ(Raised([&] { PRESS_save_as(&r, "Flexo copy", 0); }), 0);
  EXPECT_STREQ(r.name, "Flexo copy");
  EXPECT_TRUE(PRESS_exists("Flexo copy"));
  PRESS_SETTINGS* back = PRESS_load("Flexo copy");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(PRESSFILE_equal(*back, r));
  PRESS_free(&back);
  EXPECT_EQ(back, nullptr);
  // Through an open file.
  std::FILE* f = std::fopen(PRESS_path("Flexo copy"), "r");
  ASSERT_NE(f, nullptr);
  // The name is passed separately from the stream, and the caller still closes the stream itself.
  back = PRESS_parse("Flexo copy", f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->first_dot, 13);
  PRESS_free(&back);
  // A settings file that doesn't exist gives null and raises nothing.
  EXPECT_EQ(PRESS_load("missing"), nullptr);
  EXPECT_EQ(PRESS_load_default(), nullptr);
}

TEST_F(PressTest, FailuresRaiseOne) {
  PRESS_SETTINGS r;
  PRESS_init(&r, "Default");
  EXPECT_EQ(Raised([&] { PRESS_write(&r, "Default", 0); }), 0);
  PRESS_SETTINGS* d = PRESS_load_default();
  ASSERT_NE(d, nullptr);
  PRESS_free(&d);
  // With a last argument of 0 an existing file is refused; with 1 it is replaced.
  EXPECT_EQ(Raised([&] { PRESS_write(&r, "Default", 0); }), 1);
  EXPECT_EQ(Raised([&] { PRESS_write(&r, "Default", 1); }), 0);
  EXPECT_EQ(Raised([&] { PRESS_delete("Default"); }), 1);
  EXPECT_TRUE(PRESS_exists("Default"));
  // The localised default name.
  QX_SetMessageCatalogueEntry("Default", "Standard");
  EXPECT_STREQ(PRESS_default_name(), "Standard");
  // Protection follows the current default name, not the file: "Standard" is refused although no
  // such file was written, and "Default" becomes an ordinary name that can be deleted.
  EXPECT_EQ(Raised([&] { PRESS_delete("Standard"); }), 1);
  EXPECT_EQ(Raised([&] { EXPECT_EQ(PRESS_delete("Default"), 1); }), 0);
  EXPECT_FALSE(PRESS_exists("Default"));
  EXPECT_EQ(PRESS_delete("gone"), 0);
  // Names: 256 bytes raise before anything, a name the file system refuses (a file name
  // beyond 255 bytes) raises when written; path separators name no file (the record keeps its
  // name). Dots are ordinary characters: ".." is the file "...press" in the folder.
  PRESS_init(&r, "kept");
  EXPECT_EQ(Raised([&] { PRESS_init(&r, std::string(256, 'n').c_str()); }), 1);
  EXPECT_STREQ(r.name, "kept");
  // 255 bytes pass the length check, but with ".press" the file name has 261, so the failure comes
  // from the file system. The record is renamed only after a successful write.
  EXPECT_EQ(Raised([&] { PRESS_save_as(&r, std::string(255, 'n').c_str(), 0); }), 1);
  EXPECT_STREQ(r.name, "kept");
  EXPECT_EQ(Raised([&] { PRESS_save_as(&r, std::string(200, 'n').c_str(), 0); }), 0);
  EXPECT_EQ(Raised([&] { PRESS_save_as(&r, std::string(256, 'n').c_str(), 0); }), 1);
  // Replacing is allowed in this call, so the error can't come from a file that already exists.
  for (const char* bad : {"../escape", "a/b", "sub\\x"}) {
    EXPECT_EQ(Raised([&] { PRESS_save_as(&r, bad, 1); }), 1) << bad;
    EXPECT_EQ(PRESS_path(bad), nullptr) << bad;
    EXPECT_EQ(PRESS_load(bad), nullptr) << bad;
    EXPECT_EQ(PRESS_delete(bad), 0) << bad;
  }
  EXPECT_EQ(std::string(r.name), std::string(200, 'n'));
  EXPECT_NE(::access((dir_ + "/../escape.press").c_str(), F_OK), 0);
  EXPECT_EQ(Raised([&] { PRESS_save_as(&r, "..", 1); }), 0);
  EXPECT_EQ(::access((dir_ + "/...press").c_str(), F_OK), 0);
  // The longest name that fits: 249 + 6 bytes of ".press" = 255.
  EXPECT_EQ(Raised([&] { PRESS_save_as(&r, std::string(249, 'n').c_str(), 0); }), 0);
}

TEST_F(PressTest, ListingAndNewNames) {
  // Only "a" and "q" count. The others have an empty name, a suffix in the wrong case, or ".press"
  // not at the end.
  for (const char* f : {"a.press", ".press", "b.PRESS", "c.press.bak", "q.press"}) Touch(f);
  EXPECT_EQ(PRESS_count(), 2);
  char name[kPRESS_NameField];
  // Indexes start at 0 in sorted order and names come without the suffix; an index equal to the
  // count raises.
  PRESS_name_at(1, name);
  EXPECT_STREQ(name, "q");
  EXPECT_EQ(Raised([&] { PRESS_name_at(2, name); }), 1);
  EXPECT_TRUE(PRESS_is_press_file("a.press"));
  EXPECT_FALSE(PRESS_is_press_file(".press"));
  EXPECT_FALSE(PRESS_is_press_file("c.press.bak"));

  EXPECT_STREQ(PRESS_new_name(), "Untitled");
  Touch("Untitled.press");
  Touch("Untitled 1.press");
  EXPECT_STREQ(PRESS_new_name(), "Untitled 2");
  for (int n = 2; n <= 8; ++n) Touch("Untitled " + std::to_string(n) + ".press");
  EXPECT_STREQ(PRESS_new_name(), "Untitled 9");
  Touch("Untitled 9.press");
  // Numbers stop at 9. Once all are taken the last is proposed again, so a proposed name may
  // already be in use.
  EXPECT_STREQ(PRESS_new_name(), "Untitled 9");
  // "a", "q", "Untitled" and its nine numbered names make 12.
  EXPECT_EQ(PRESS_count(), 12);
  // Sorting ignores case, as "a" and "q" take indexes 0 and 1 ahead of the capital U.
  PRESS_name_at(2, name);
  EXPECT_STREQ(name, "Untitled 1");  // a blank sorts before the point
}

TEST_F(PressTest, Folders) {
  const std::string before = PRESS_folder();
  EXPECT_EQ(PRESS_set_folder(""), 0);
  // The path is 512 characters with its slash. A refused folder leaves the previous one in force.
  EXPECT_EQ(PRESS_set_folder(("/" + std::string(511, 'f')).c_str()), 0);
  EXPECT_EQ(std::string(PRESS_folder()), before);
  // A folder needn't exist to be set, and a slash already at the end isn't doubled. Listing it
  // then finds nothing, while writing raises.
  EXPECT_EQ(PRESS_set_folder((dir_ + "/sub/").c_str()), 1);
  EXPECT_EQ(std::string(PRESS_folder()), dir_ + "/sub/");
  EXPECT_EQ(PRESS_count(), 0);
  PRESS_SETTINGS r;
  PRESS_init(&r, "x");
  EXPECT_EQ(Raised([&] { PRESS_write(&r, "x", 1); }), 1);  // the folder is missing
}

}  // namespace
