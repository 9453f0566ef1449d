// The viewer's press settings stores: entries of a folder, loading, saving, removing and fresh
// names, over real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PressSettings.h"

namespace {

namespace fs = std::filesystem;

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(QX_TEST_TMP_DIR) /
          ("store_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(store.SetFolder(dir.c_str()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  void Put(const std::string& file, const std::string& text) { std::ofstream(dir / file, std::ios::binary) << text; }
  std::string Get(const std::string& file) {
    std::ifstream in(dir / file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    char name[512];
    for (int i = 0; i < store.Count(); ++i) {
      store.NameAt(i, name, sizeof name);
      names.emplace_back(name);
    }
    return names;
  }
  PressSettings Record(const char* name) {
    PressSettings r;
    PressSettings::Init(&r, name);
    return r;
  }
  fs::path dir;
  PressSettingsStore store;
};

// The ten lines of the first generation; later lines are appended by the tests.
std::string Head(const char* end = "\r\n") {
  const char* lines[] = {"Version: 3",
                         "IsFlexo: 7",
                         "FirstDot: 20",
                         "HasDarkening: 0",
                         "FirstDotDarkening: 10.000000",
                         "DarkeningRange: 50.000000",
                         "HasTAC: 1",
                         "TACLimit: 280.000000",
                         "HasDeviation: 0",
                         "DeviationDistance: 0.1"};
  std::string s;
  for (const char* l : lines) s += std::string(l) + end;
  return s;
}

TEST_F(Store, EntriesOfAFolderAreTheLowerCasePressFilesInCaseInsensitiveOrder) {
  for (const char* f : {"a.press", ".press", "b.PRESS", "c.press.bak", "Untitled.press", "Untitled 1.press", "Z.press"})
    Put(f, Head());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "Untitled 1", "Untitled", "Z"}));
  char name[512];
  EXPECT_THROW(store.NameAt(4, name, sizeof name), PressSettingsError);
  PressSettingsStore none;
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.Load("a"), nullptr);
  PressSettings r = Record("a");
  EXPECT_THROW(none.Save(r, "a", true), PressSettingsError);
}

// The folder is listed through the path layer: folders whose names look like entries, and
// hidden files, are not entries; a name with several points keeps all but the extension.
TEST_F(Store, AFolderNamedLikeAnEntryIsNoEntry) {
  fs::create_directories(dir / "folder.press");
  fs::create_directories(dir / "b.press" / "inner");
  for (const char* f : {"a.press", "x.y.press", ".hidden.press"}) Put(f, Head());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "x.y"}));
  EXPECT_EQ(store.Count(), 2);
  char name[512];
  EXPECT_THROW(store.NameAt(2, name, sizeof name), PressSettingsError);
  EXPECT_THROW(store.NameAt(-1, name, sizeof name), PressSettingsError);
  // A folder that does not exist lists nothing.
  PressSettingsStore missing;
  ASSERT_TRUE(missing.SetFolder((dir / "missing").c_str()));
  EXPECT_EQ(missing.Count(), 0);
  EXPECT_THROW(missing.NameAt(0, name, sizeof name), PressSettingsError);
}

TEST_F(Store, FoldersAreRefusedWhenEmptyOrTooLong) {
  const std::string kept = store.Folder();
  EXPECT_FALSE(store.SetFolder(""));
  EXPECT_FALSE(store.SetFolder(std::string(512, 'x').c_str()));
  EXPECT_EQ(store.Folder(), kept);
  EXPECT_TRUE(store.SetFolder("/nowhere/at/all"));  // not checked for existence
  EXPECT_EQ(store.Folder(), "/nowhere/at/all/");
}

TEST_F(Store, FilesReadAsTheirLinesAllow) {
  struct Case {
    const char* what;
    std::string text;
    bool loads;
    int version;
  };
  const Case cases[] = {
      {"first ten lines, CR LF", Head(), true, 1},
      {"first ten lines, LF, blanks and blank lines", "Version:   3 \n\nIsFlexo:  7\n" + Head("\n").substr(22), true,
       1},
      {"every line",
       Head() + "CheckAngleDifference30: 0\r\nCheckDifferentRulings: 0\r\nCheckSameAngles: 0\r\n"
                "CheckDifferentDotshape: 0\r\nExcludeMinLuminance: 0\r\nExcludeMaxLuminance: 0\r\n"
                "MinLuminanceValue: 4\r\nMaxLuminanceValue: 80\r\nExcludeMinDensity: 0\r\n"
                "ExcludeMaxDensity: 0\r\nMinDensityValue: 3.0\r\nMaxDensityValue: 97.0\r\n"
                "Minimum Dot Gain: 2\r\n25 Dot Gain: 30\r\n50 Dot Gain: 60\r\n75 Dot Gain: 85\r\n"
                "Maximum Dot Gain: 98\r\n",
       true, 3},
      {"a word in line 15",
       Head() + "CheckAngleDifference30: 0\nCheckDifferentRulings: 0\nCheckSameAngles: 0\n"
                "CheckDifferentDotshape: 0\nExcludeMinLuminance: yes\nMinDensityValue: 1\n",
       true, 1},
      {"version 0", "Version: 0\r\n" + Head().substr(12), false, 0},
      {"version -2", "Version: -2\r\n" + Head().substr(12), false, 0},
      {"another first key", "version: 3\r\n" + Head().substr(12), false, 0},
      {"cut in line 9", Head().substr(0, Head().find("HasDeviation")), false, 0},
      {"a key in other letter case", Head().substr(0, Head().find("TACLimit")) + "taclimit: 280\r\n", false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("e.press", c.text);
    auto r = store.Load("e");
    ASSERT_EQ(r != nullptr, c.loads);
    if (!r) continue;
    EXPECT_STREQ(r->name, "e");
    EXPECT_EQ(r->version, c.version);
    EXPECT_EQ(r->is_flexo, 1);
    EXPECT_EQ(r->first_dot, 20);
    EXPECT_DOUBLE_EQ(r->tac_limit, 280);
    EXPECT_DOUBLE_EQ(r->deviation_distance, static_cast<double>(0.1f));
  }
  // Lines 11 to 14 from the file, 15 on at their defaults.
  Put("w.press", cases[3].text);
  auto r = store.Load("w");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->check_different_dot_shape, 0);
  EXPECT_EQ(r->exclude_min_luminance, 1);
  EXPECT_DOUBLE_EQ(r->min_density_value, 5);
}

TEST_F(Store, SavedRecordsReadBackWithTheirValues) {
  Put("old.press", Head());
  auto old = store.Load("old");
  ASSERT_NE(old, nullptr);
  old->min_luminance_value = -3;
  old->SetDotGain(2, 30, 60, 85, 98);
  store.Save(*old, "copy", false);
  EXPECT_STREQ(old->name, "copy");
  store.Save(*old, old->name, true);  // under its own name, as an edit saves it
  EXPECT_STREQ(old->name, "copy");
  const std::string text = Get("copy.press");
  EXPECT_EQ(text.rfind("Version: 1\r\nIsFlexo: 1\r\n", 0), 0u);  // the record's version, as it is
  EXPECT_NE(text.find("DeviationDistance: 0.100000\r\n"), std::string::npos);
  EXPECT_NE(text.find("TACLimit: 280.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("MinLuminanceValue: -3\r\n"), std::string::npos);
  auto back = store.Load("copy");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->version, 3);
  double d[5];
  back->GetDotGain(&d[0], &d[1], &d[2], &d[3], &d[4]);
  EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{2, 30, 60, 85, 98}));
  EXPECT_EQ(back->min_luminance_value, -3);
}

TEST_F(Store, RefusedSavesThrowAndKeepTheFileAndTheName) {
  PressSettings r = Record("mine");
  store.Save(r, "taken", false);
  const std::string before = Get("taken.press");
  PressSettings other = Record("other");
  other.tac_limit = 123;
  EXPECT_THROW(store.Save(other, "taken", false), PressSettingsError);
  EXPECT_STREQ(other.name, "other");
  EXPECT_EQ(Get("taken.press"), before);
  for (const std::string& bad : {std::string(256, 'n'), std::string("a/b"), std::string("a\\b"), std::string("")})
    EXPECT_THROW(store.Save(other, bad.c_str(), true), PressSettingsError) << bad;
  EXPECT_FALSE(fs::exists(dir / "a"));
  // The writer's temporary has a short name of its own, so the longest entry is the one the file
  // system takes with ".press" (249 bytes on Linux); a longer one (up to the record's 255) is
  // refused by the file system like any name it refuses.
  const std::string longest(249, 'n');
  EXPECT_NO_THROW(store.Save(other, longest.c_str(), false));
  EXPECT_TRUE(fs::exists(dir / (longest + ".press")));
  EXPECT_NE(Get(longest + ".press").find("TACLimit: 123.000000\r\n"), std::string::npos);
  EXPECT_NO_THROW(store.Save(other, longest.c_str(), true));
  EXPECT_THROW(store.Save(other, std::string(250, 'n').c_str(), false), PressSettingsError);
  EXPECT_THROW(store.Save(other, std::string(255, 'n').c_str(), false), PressSettingsError);
  // Dots in a name are kept as they are.
  EXPECT_NO_THROW(store.Save(other, "v1..2", false));
  EXPECT_TRUE(fs::exists(dir / "v1..2.press"));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().rfind(".press-", 0), std::string::npos) << entry.path();
  EXPECT_THROW(PressSettings::Init(&other, std::string(256, 'n').c_str()), PressSettingsError);
}

// A write that fails below the file layer (the file-size limit of the process) throws and keeps
// the file as it was; no temporary is left in the folder.
TEST_F(Store, AFailingWriteThrowsAndKeepsTheOldFile) {
  PressSettings r = Record("kept");
  store.Save(r, "kept", false);
  const std::string before = Get("kept.press");
  PressSettings changed = r;
  changed.tac_limit = 999;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    store.Save(changed, "kept", true);
  } catch (const PressSettingsError&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(threw);
  EXPECT_EQ(Get("kept.press"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Store, RemovingAndFreshNames) {
  EXPECT_EQ(store.NewName(), "Untitled");
  PressSettings r = Record("x");
  store.Save(r, "Untitled", false);
  EXPECT_EQ(store.NewName(), "Untitled 1");
  for (int n = 1; n <= 8; ++n) store.Save(r, ("Untitled " + std::to_string(n)).c_str(), false);
  EXPECT_EQ(store.NewName(), "Untitled 9");
  store.Save(r, "Untitled 9", false);
  EXPECT_EQ(store.NewName(), "Untitled 9");  // not checked: its save fails as any taken name does
  store.Save(r, PressSettingsStore::DefaultName(), false);
  EXPECT_THROW(store.Remove("Default"), PressSettingsError);
  EXPECT_TRUE(fs::exists(dir / "Default.press"));
  store.Remove("Untitled 3");
  EXPECT_FALSE(fs::exists(dir / "Untitled 3.press"));
  EXPECT_NO_THROW(store.Remove("Untitled 3"));  // gone already: nothing happens
  EXPECT_EQ(store.NewName(), "Untitled 3");
}

}  // namespace
