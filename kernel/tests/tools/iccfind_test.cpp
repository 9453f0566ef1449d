// ICC profiles found by their descriptions: real profiles of icc-profiles-free, colord-data
// and Ghostscript in a folder, described as lcms2 reads them; the "mluc" prefix rule against
// the whole-text rule of "desc"; texts of any tag of those types; the cache; damaged profiles
// skipped.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reuse/rdb.h"
#include "tools/iccfind.h"

namespace fs = std::filesystem;

namespace {

const char* const kReal[] = {
    "/usr/share/color/icc/sRGB.icc",         // v2 text description
    "/usr/share/color/icc/Gray.icc",         // v2
    "/usr/share/color/icc/ITULab.icc",       // v2, Lab space
    "/usr/share/color/icc/colord/sRGB.icc",  // v4 multi-localised text
    "/usr/share/color/icc/colord/AdobeRGB1998.icc",
    "/usr/share/color/icc/colord/ProPhotoRGB.icc",
    "/usr/share/color/icc/ghostscript/default_cmyk.icc",
};

std::string PeerDescription(const std::string& path) {
  cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
  if (!p) return "";
  char text[512] = {};
  cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
  cmsCloseProfile(p);
  return text;
}

void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// A text description element of the text.
std::vector<unsigned char> Desc(const std::string& text) {
  std::vector<unsigned char> e(12 + text.size() + 1 + 78, 0);
  std::memcpy(e.data(), "desc", 4);
  Put32(e, 8, uint32_t(text.size() + 1));
  std::memcpy(e.data() + 12, text.data(), text.size());
  return e;
}

// A multi-localised element of the texts (ASCII, as UTF-16BE), language "en" country "US".
std::vector<unsigned char> Mluc(const std::vector<std::string>& texts) {
  std::vector<unsigned char> e(16 + 12 * texts.size(), 0);
  std::memcpy(e.data(), "mluc", 4);
  Put32(e, 8, uint32_t(texts.size()));
  Put32(e, 12, 12);
  for (size_t i = 0; i < texts.size(); ++i) {
    const size_t r = 16 + 12 * i;
    e[r] = 'e', e[r + 1] = 'n', e[r + 2] = 'U', e[r + 3] = 'S';
    Put32(e, r + 4, uint32_t(2 * texts[i].size()));
    Put32(e, r + 8, uint32_t(e.size()));
    for (char c : texts[i]) e.push_back(0), e.push_back(static_cast<unsigned char>(c));
  }
  return e;
}

// A profile of the tagged elements (tag signature, element bytes).
std::vector<unsigned char> Profile(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& tags) {
  std::vector<unsigned char> p(132 + 12 * tags.size(), 0);
  std::memcpy(p.data() + 36, "acsp", 4);
  Put32(p, 128, uint32_t(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    while (p.size() % 4) p.push_back(0);
    const size_t at = 132 + 12 * i;
    std::memcpy(p.data() + at, tags[i].first.data(), 4);
    Put32(p, at + 4, uint32_t(p.size()));
    Put32(p, at + 8, uint32_t(tags[i].second.size()));
    p.insert(p.end(), tags[i].second.begin(), tags[i].second.end());
  }
  Put32(p, 0, uint32_t(p.size()));
  return p;
}

class IccFind : public ::testing::Test {
 protected:
  void SetUp() override {
    ICC_reset_for_tests();
    std::string t = fs::temp_directory_path().string() + "/iccfindXXXXXX";
    dir_ = ::mkdtemp(t.data());
  }
  void TearDown() override {
    ICC_reset_for_tests();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string Find(const std::string& description) {
    char path[kICC_PathSize] = {};
    return ICC_find_by_description(description.c_str(), path, dir_.c_str()) ? path : "";
  }
  fs::path dir_;
};

TEST_F(IccFind, RealProfilesByTheirDescriptions) {
  int copied = 0;
  for (const char* source : kReal) {
    ASSERT_TRUE(fs::exists(source)) << source << " is installed by scripts/setup-deps";
    const std::string name = std::to_string(copied++) + "_" + fs::path(source).filename().string();
    fs::copy_file(source, dir_ / name);
  }
  std::ofstream(dir_ / "broken.icc") << "not a profile";
  std::ofstream(dir_ / "notes.txt") << "sRGB";
  for (const char* source : kReal) {
    const std::string description = PeerDescription(source);
    ASSERT_FALSE(description.empty()) << source;
    const std::string found = Find(description);
    ASSERT_FALSE(found.empty()) << description;
    // The profile found carries the description (two profiles may share one).
    EXPECT_EQ(strncasecmp(PeerDescription(found).c_str(), description.c_str(), description.size()), 0) << found;
    // The description as the colour management reads it, against lcms2's.
    long size = 0;
    unsigned char* data = ICC_read_profile(source, &size);
    ASSERT_NE(data, nullptr);
    char text[kICC_PathSize];
    EXPECT_EQ(ICC_profile_description(data, size_t(size), text, sizeof text), 1) << source;
    EXPECT_EQ(std::string(text), description) << source;
    std::free(data);
  }
  EXPECT_EQ(Find("No Such Colour Space"), "");
  EXPECT_EQ(Find(""), "");
}

// "desc" texts match whole, "mluc" texts by their beginning; any letter case; any tag.
TEST_F(IccFind, TextRulesAndTags) {
  Write("a.icc", Profile({{"desc", Desc("Press Coated")}, {"cprt", Desc("Copyright Nobody")}}));
  Write("b.icm", Profile({{"dmdd", Mluc({"Wide Screen v2 (calibrated)", "Zweiter Bildschirm"})}}));
  Write("c.ICC", Profile({{"desc", Mluc({"Office Printer"})}}));
  const std::string a = (dir_ / "a.icc").string(), b = (dir_ / "b.icm").string(), c = (dir_ / "c.ICC").string();
  const struct {
    const char* description;
    std::string path;
  } cases[] = {
      {"Press Coated", a},
      {"press coated", a},
      {"Press", ""},            // "desc": the whole text
      {"Copyright Nobody", a},  // another tag of the type
      {"Wide Screen", b},
      {"wide screen v2 (calibrated)", b},  // "mluc": its beginning
      {"Zweiter", b},                      // any record
      {"Wide Screen v2 (calibrated) and more", ""},
      {"Office", c},
      {"Printer", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(Find(k.description), k.path) << k.description;
}

// A text longer than a description may be is compared as its first 259 characters: a long
// multi-localised text still begins with the description, a long "desc" text equals a
// description of its first 259 characters.
TEST_F(IccFind, LongTextsAreComparedByTheirFirst259Characters) {
  const std::string head(259, 'D');
  Write("long_mluc.icc", Profile({{"desc", Mluc({"Long Space " + std::string(300, 'x')})}}));
  Write("long_desc.icc", Profile({{"desc", Desc(head + "tail beyond the field")}}));
  EXPECT_EQ(Find("Long Space"), (dir_ / "long_mluc.icc").string());
  EXPECT_EQ(Find(head), (dir_ / "long_desc.icc").string());
  EXPECT_EQ(Find(head.substr(1)), "");  // "desc" still asks the whole (cut) text
}

TEST_F(IccFind, SecondSearchAnswersFromTheCache) {
  Write("a.icc", Profile({{"desc", Desc("Cached Space")}}));
  const std::string first = Find("Cached Space");
  ASSERT_EQ(first, (dir_ / "a.icc").string());
  const long opened = ICC_profiles_opened();
  EXPECT_EQ(ICC_cache_count(), 1);
  fs::remove(dir_ / "a.icc");
  EXPECT_EQ(Find("Cached Space"), first);  // no file opened
  EXPECT_EQ(ICC_profiles_opened(), opened);
  EXPECT_EQ(Find("Missing Space"), "");  // a miss is not kept
  EXPECT_EQ(ICC_cache_count(), 1);
}

// Counts, offsets and lengths outside their element: the profile is skipped, the search goes
// on with the next.
TEST_F(IccFind, DamagedProfilesAreSkipped) {
  const std::string wanted = "Wanted Space";
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  {
    auto p = Profile({{"desc", Mluc({wanted})}});
    const uint32_t at = uint32_t(p[136]) << 24 | uint32_t(p[137]) << 16 | uint32_t(p[138]) << 8 | p[139];
    Put32(p, at + 16 + 8, 0x7ffffff0u);  // record text offset past the element
    cases.push_back({"mluc offset", p});
  }
  {
    auto p = Profile({{"desc", Mluc({wanted})}});
    const uint32_t at = uint32_t(p[136]) << 24 | uint32_t(p[137]) << 16 | uint32_t(p[138]) << 8 | p[139];
    Put32(p, at + 8, 0x40000000u);  // record count
    cases.push_back({"mluc count", p});
  }
  {
    auto p = Profile({{"desc", Mluc({wanted})}});
    const uint32_t at = uint32_t(p[136]) << 24 | uint32_t(p[137]) << 16 | uint32_t(p[138]) << 8 | p[139];
    Put32(p, at + 16 + 4, 0x7fffffffu);  // record text length
    cases.push_back({"mluc length", p});
  }
  {
    auto p = Profile({{"desc", Desc(wanted)}});
    const uint32_t at = uint32_t(p[136]) << 24 | uint32_t(p[137]) << 16 | uint32_t(p[138]) << 8 | p[139];
    Put32(p, at + 8, 0x7fffffffu);  // ASCII count
    cases.push_back({"desc count", p});
  }
  {
    auto p = Profile({{"desc", Desc(wanted)}});
    Put32(p, 128, 0x7fffffffu);  // tag count
    cases.push_back({"tag count", p});
  }
  {
    auto p = Profile({{"desc", Desc(wanted)}});
    Put32(p, 132 + 8, 0x7fffffffu);  // element length
    cases.push_back({"element length", p});
  }
  {
    auto p = Profile({{"desc", Desc(wanted)}});
    p.resize(140);  // cut inside the tag directory
    cases.push_back({"cut", p});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(ICC_profile_matches(c.bytes.data(), c.bytes.size(), wanted.c_str()), 0) << c.what;
    char text[kICC_PathSize];
    ICC_profile_description(c.bytes.data(), c.bytes.size(), text, sizeof text);
  }
  for (size_t i = 0; i < cases.size(); ++i) Write("bad" + std::to_string(i) + ".icc", cases[i].bytes);
  Write("zz_good.icc", Profile({{"desc", Desc(wanted)}}));
  EXPECT_EQ(Find(wanted), (dir_ / "zz_good.icc").string());
  // A description that could not be a profile's text is refused.
  EXPECT_EQ(Find(std::string(300, 'W')), "");
}

TEST_F(IccFind, MonitorProfileOfAHeadlessHost) {
  char path[kICC_PathSize];
  EXPECT_EQ(ICC_monitor_profile_path(path, sizeof path), 0);
  long size = 1;
  EXPECT_EQ(ICC_load_monitor_profile(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ICC_read_profile((dir_ / "none.icc").c_str(), &size), nullptr);
}

}  // namespace

namespace {
TEST_F(IccFind, MonitorProfileFromTheHostSetting) {
  const std::string path = "/usr/share/color/icc/colord/sRGB.icc";
  ASSERT_EQ(cfg_open((dir_ / "qx.cfg").c_str()), 1);
  ASSERT_EQ(cfg_set("TASK SETUP", "monitorprofile", path.c_str()), 1);
  char out[kICC_PathSize];
  ASSERT_EQ(ICC_monitor_profile_path(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), path);
  EXPECT_EQ(ICC_monitor_profile_path(out, int(path.size())), 0);  // no room for it
  long size = 0;
  unsigned char* data = ICC_load_monitor_profile(&size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, long(fs::file_size(path)));
  std::free(data);
  ASSERT_EQ(cfg_set("TASK SETUP", "monitorprofile", ""), 1);
  EXPECT_EQ(ICC_monitor_profile_path(out, sizeof out), 0);
  cfg_close();
}
}  // namespace
