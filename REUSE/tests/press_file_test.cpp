// Press settings files: the 27 lines written and read back, the older generations, damaged
// files, names and folder listings.
#include "reuse/press_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "test_util.h"

namespace {

using reuse_test::read_file;
using reuse_test::TempDir;
using reuse_test::write_file;

// Deleter that lets unique_ptr own what PRESSFILE_parse and PRESSFILE_load return. PRESSFILE_free
// takes the address of the pointer; here that is the by-value parameter r, so nothing it does to
// that pointer reaches the unique_ptr. unique_ptr does not call its deleter on null, so a refused
// file needs no special care.
struct Freed {
  void operator()(PRESS_SETTINGS* r) const { PRESSFILE_free(&r); }
};
using Record = std::unique_ptr<PRESS_SETTINGS, Freed>;

// Passes the length along with the text, and gives an empty Record when the text is refused.
// Callers therefore test the result before they look into it.
Record Parse(const std::string& text, const char* name = "n") {
  return Record(PRESSFILE_parse(text.data(), text.size(), name));
}

// The first n lines of a file in the format, with the line end given.
std::string Lines(int n, const char* end = "\n") {
  static const char* const kText[kPRESS_LineCount] = {"Version: 3",
                                                      "IsFlexo: 1",
                                                      "FirstDot: 13",
                                                      "HasDarkening: 1",
                                                      "FirstDotDarkening: 12.500000",
                                                      "DarkeningRange: 40.000000",
                                                      "HasTAC: 1",
                                                      "TACLimit: 300.000000",
                                                      "HasDeviation: 1",
                                                      "DeviationDistance: 0.250000",
                                                      "CheckAngleDifference30: 0",
                                                      "CheckDifferentRulings: 0",
                                                      "CheckSameAngles: 0",
                                                      "CheckDifferentDotshape: 0",
                                                      "ExcludeMinLuminance: 0",
                                                      "ExcludeMaxLuminance: 0",
                                                      "MinLuminanceValue: 10",
                                                      "MaxLuminanceValue: 90",
                                                      "ExcludeMinDensity: 0",
                                                      "ExcludeMaxDensity: 0",
                                                      "MinDensityValue: 2.000000",
                                                      "MaxDensityValue: 98.000000",
                                                      "Minimum Dot Gain: 1.000000",
                                                      "25 Dot Gain: 30.000000",
                                                      "50 Dot Gain: 60.000000",
                                                      "75 Dot Gain: 85.000000",
                                                      "Maximum Dot Gain: 99.000000"};
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(kText[i]) + end;
  return out;
}

PRESS_SETTINGS Sample() {
  PRESS_SETTINGS r;
  PRESSFILE_init(&r, "Flexo 1");
  r.is_flexo = 1;
  r.first_dot = 13;
  r.first_dot_darkening = 12.5;
  r.darkening_range = 40;
  r.has_tac = 1;
  r.tac_limit = 300;
  r.deviation_distance = 0.25;
  r.check_same_angles = 0;
  r.min_luminance_value = -3;
  r.max_density_value = 98;
  const double gains[5] = {1, 30, 60, 85, 99};
  // The bytes are copied as they are, so dot_gain has to stay an array of at least five doubles.
  std::memcpy(r.dot_gain, gains, sizeof gains);
  return r;
}

TEST(PressFile, DefaultsAndNames) {
  PRESS_SETTINGS r;
  ASSERT_EQ(PRESSFILE_init(&r, "Default"), 1);
  EXPECT_STREQ(r.name, "Default");
  EXPECT_EQ(r.version, 3);
  EXPECT_EQ(r.first_dot, 1);
  EXPECT_EQ(r.tac_limit, 270.0);
  EXPECT_EQ(r.max_luminance_value, 85);
  EXPECT_EQ(r.min_density_value, 5.0);
  EXPECT_EQ(r.check_different_dot_shape, 1);
  // 255 characters is the longest name accepted; the 256 below are one too many.
  EXPECT_EQ(PRESSFILE_init(&r, std::string(255, 'a').c_str()), 1);
  // Puts a known name back, so that the check after the refused call shows that a refusal leaves
  // the old name in the record.
  PRESSFILE_init(&r, "kept");
  EXPECT_EQ(PRESSFILE_init(&r, std::string(256, 'a').c_str()), 0);
  EXPECT_STREQ(r.name, "kept");

  char path_of_dots[kPRESS_PathMax];
  for (const char* bad : {"", "a/b", "..\\x", "x\\y", "../etc/passwd"}) {
    EXPECT_FALSE(PRESSFILE_valid_name(bad)) << bad;
  }
  // Dots are ordinary characters: the file is the name with ".press", inside the folder.
  for (const char* good : {"Untitled 1", "v1..2", "..", "a..b"}) EXPECT_TRUE(PRESSFILE_valid_name(good)) << good;
  // Folder, slash, name and ending are simply joined: "/tmp/p" + "/" + ".." + ".press". The two
  // dots become part of a file name and do not lead to the parent folder.
  EXPECT_EQ(PRESSFILE_path(path_of_dots, "/tmp/p", ".."), 1);
  EXPECT_STREQ(path_of_dots, "/tmp/p/...press");
  char path[kPRESS_PathMax];
  // With or without a slash at the end of the folder, the path gets exactly one.
  EXPECT_EQ(PRESSFILE_path(path, "/tmp/p/", "a"), 1);
  EXPECT_STREQ(path, "/tmp/p/a.press");
  EXPECT_EQ(PRESSFILE_path(path, "/tmp/p", "a"), 1);
  EXPECT_STREQ(path, "/tmp/p/a.press");
  // The buffer still holds the path from the call before. A refusal must empty it, or a caller
  // that ignores the 0 would go on with the old path.
  EXPECT_EQ(PRESSFILE_path(path, "/tmp/p/", "../a"), 0);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(PRESSFILE_path(path, "", "a"), 0);
  // Folder and name are both acceptable here, so it is the length that is refused: 502 characters
  // of folder, 6 of name and 6 of ending make 514 before the terminator.
  EXPECT_EQ(PRESSFILE_path(path, ("/" + std::string(500, 'f') + "/").c_str(), "abcdef"), 0);
}

TEST(PressFile, WrittenLinesReadBackEqual) {
  const PRESS_SETTINGS r = Sample();
  const std::string text = PRESSFILE_format(r);
  // Each of the first two lines is 10 characters plus CR and LF, hence 24.
  EXPECT_EQ(text.substr(0, 24), "Version: 3\r\nIsFlexo: 1\r\n");
  // The line ends on both sides of the searched text make it match a whole line, not the tail of a
  // longer key or the start of a longer number.
  EXPECT_NE(text.find("\r\nTACLimit: 300.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nDeviationDistance: 0.250000\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nMinLuminanceValue: -3\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nMaximum Dot Gain: 99.000000\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 27);

  TempDir dir;
  const std::string path = dir.file("Flexo 1.press");
  ASSERT_EQ(PRESSFILE_write(path.c_str(), r, 0), 1);
  EXPECT_EQ(read_file(path), text);
  Record back(PRESSFILE_load(path.c_str(), "Flexo 1"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(PRESSFILE_equal(*back, r));

  // 0.1 is read in single precision and written back as 0.100000.
  PRESS_SETTINGS d;
  PRESSFILE_init(&d, "d");
  Record dr = Parse(PRESSFILE_format(d), "d");
  ASSERT_TRUE(dr);
  // 0.1f widened to double is about 0.1000000015, not 0.1, so a comparison with plain 0.1 would
  // fail. Six decimals hide the difference, which is why the two texts below agree although the
  // two records do not.
  EXPECT_EQ(dr->deviation_distance, static_cast<double>(0.1f));
  EXPECT_EQ(PRESSFILE_format(*dr), PRESSFILE_format(d));
}

// The last argument of PRESSFILE_write decides about an existing file: 0 refuses to replace it, 1
// replaces it. Each refused write is followed by a look at the bytes on disk, since the return
// value alone would not show a file that was truncated first.
TEST(PressFile, OverwriteAndFailedWritesKeepTheFile) {
  TempDir dir;
  const std::string path = dir.file("a.press");
  PRESS_SETTINGS first = Sample();
  ASSERT_EQ(PRESSFILE_write(path.c_str(), first, 0), 1);
  const std::string before = read_file(path);
  PRESS_SETTINGS other;
  PRESSFILE_init(&other, "a");
  EXPECT_EQ(PRESSFILE_write(path.c_str(), other, 0), 0);
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(PRESSFILE_write(path.c_str(), other, 1), 1);
  EXPECT_EQ(read_file(path), PRESSFILE_format(other));
  // The writer does not create a missing folder, even when it may overwrite.
  EXPECT_EQ(PRESSFILE_write(dir.file("missing/a.press").c_str(), other, 1), 0);
  // A folder that cannot be written: the old file stays whole and no temporary is left.
  if (::geteuid() != 0) {
    // Only the folder loses its write permission; a.press itself stays writable. A writer that
    // opened the old file directly would succeed, so the 0 expected below holds only as long as
    // the new content goes through a new entry in the folder. Root is left out because permission
    // bits do not stop it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    EXPECT_EQ(PRESSFILE_write(path.c_str(), first, 1), 0);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(read_file(path), PRESSFILE_format(other));
    EXPECT_EQ(PRESSFILE_list(dir.path().c_str()), std::vector<std::string>{"a"});
  }
}

TEST(PressFile, OlderGenerations) {
  // The first generation alone: version 1, every later field at its default.
  for (const char* end : {"\n", "\r\n"}) {
    Record r = Parse(Lines(10, end));
    ASSERT_TRUE(r) << end;
    // The text says "Version: 3", yet the record gets 1: the version comes from how many lines
    // could be read, not from the number in the first line.
    EXPECT_EQ(r->version, 1);
    EXPECT_EQ(r->first_dot, 13);
    EXPECT_EQ(r->tac_limit, 300.0);
    EXPECT_EQ(r->check_angle_difference_30, 1);
    EXPECT_EQ(r->min_luminance_value, 0);
    EXPECT_EQ(r->max_luminance_value, 85);
    EXPECT_EQ(r->min_density_value, 5.0);
    EXPECT_EQ(r->max_density_value, 95.0);
    EXPECT_EQ(r->dot_gain[2], 0.0);
    // Written back with the version 1 and all 27 lines; that reads as version 3.
    const std::string again = PRESSFILE_format(*r);
    EXPECT_EQ(again.substr(0, 12), "Version: 1\r\n");
    // The reverse case: the first line now says 1, but all 27 lines are there, so the result is 3.
    Record r3 = Parse(again);
    ASSERT_TRUE(r3);
    EXPECT_EQ(r3->version, 3);
  }
  Record full = Parse(Lines(27, "\r\n"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->version, 3);
  EXPECT_EQ(full->max_luminance_value, 90);
  EXPECT_EQ(full->dot_gain[4], 99.0);
  // Blank lines, blanks after the colon and trailing blanks read alike; text after line 27 is
  // not read.
  std::string loose = Lines(27);
  // Two characters become four, and p += 4 steps over them. Without that step the next search
  // would find the same ": " again and the loop would not end.
  for (size_t p = 0; (p = loose.find(": ", p)) != std::string::npos; p += 4) loose.replace(p, 2, ":   ");
  // One character becomes three; the fourth step skips the first character of the next line, which
  // is not a line end because no line is empty. After the last line p lies past the end, where
  // find returns npos.
  for (size_t p = 0; (p = loose.find('\n', p)) != std::string::npos; p += 4) loose.replace(p, 1, " \n\n");
  Record l = Parse(loose + "garbage line\n" + std::string(2000000, 'x'));
  ASSERT_TRUE(l);
  EXPECT_TRUE(PRESSFILE_equal(*l, *full));
  // Flags are 0 or 1.
  std::string seven = Lines(27);
  seven.replace(seven.find("IsFlexo: 1"), 10, "IsFlexo: 7");
  Record s = Parse(seven);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->is_flexo, 1);
}

TEST(PressFile, DamagedFiles) {
  struct Case {
    const char* what;
    std::string text;
    int version;  // 0: no record
    int kept;     // optional lines taken from the file
  };
  // Works on a copy and changes the first match only. The searched text must occur: with npos as
  // the position, std::string::replace throws.
  auto replaced = [](std::string text, const char* from, const char* to) {
    text.replace(text.find(from), std::strlen(from), to);
    return text;
  };
  const std::string full = Lines(27);
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"cut in the first generation", Lines(9), 0, 0},
      {"cut in a line", Lines(9) + "DeviationDist", 0, 0},
      {"version 0", replaced(Lines(10), "Version: 3", "Version: 0"), 0, 0},
      {"version -2", replaced(Lines(10), "Version: 3", "Version: -2"), 0, 0},
      {"another first key", replaced(Lines(10), "Version", "Versio"), 0, 0},
      {"key case", replaced(Lines(10), "IsFlexo", "isflexo"), 0, 0},
      {"lines swapped", replaced(Lines(10), "IsFlexo: 1\nFirstDot: 13", "FirstDot: 13\nIsFlexo: 1"), 0, 0},
      {"bad integer", replaced(Lines(10), "FirstDot: 13", "FirstDot: x13"), 0, 0},
      {"integer beyond 32 bits", replaced(Lines(10), "FirstDot: 13", "FirstDot: 99999999999"), 0, 0},
      {"real beyond single precision", replaced(Lines(10), "TACLimit: 300.000000", "TACLimit: 1e40"), 0, 0},
      {"not a number", replaced(Lines(10), "TACLimit: 300.000000", "TACLimit: nan"), 0, 0},
      {"two signs", replaced(Lines(10), "FirstDot: 13", "FirstDot: +-13"), 0, 0},
      {"no value", replaced(Lines(10), "FirstDot: 13", "FirstDot:"), 0, 0},
      {"long line", replaced(Lines(10), "FirstDot: 13", ("FirstDot: 13" + std::string(1000000, ' ')).c_str()), 0, 0},
      {"long line without end", Lines(4) + std::string(1000000, '7'), 0, 0},
      {"a letter in line 17", replaced(full, "MinLuminanceValue: 10", "MinLuminanceValue: x"), 1, 6},
      {"the word yes in line 15", replaced(full, "ExcludeMinLuminance: 0", "ExcludeMinLuminance: yes"), 1, 4},
      {"cut in line 25", full.substr(0, full.find("50 Dot Gain") + 6), 1, 14},
      {"long line 20",
       replaced(full, "ExcludeMaxDensity: 0", ("ExcludeMaxDensity: 0" + std::string(1000000, ' ')).c_str()), 1, 9},
      {"trailing text after a value", replaced(full, "CheckSameAngles: 0", "CheckSameAngles: 0 x"), 1, 2},
  };
  for (const Case& c : cases) {
    Record r = Parse(c.text);
    if (c.version == 0) {
      EXPECT_FALSE(r) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->version, c.version) << c.what;
    // The optional lines before the damaged one come from the file (0 there), the rest are
    // the defaults (1 for the switches, 0 / 85 for the luminance window).
    const uint8_t* switches = &r->check_angle_difference_30;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(switches[i], i < c.kept ? 0 : 1) << c.what << " line " << 11 + i;
    // MinLuminanceValue is the 7th optional line, so it comes from the file only when more than 6
    // were kept. The limits below follow the same count: 7 for the 8th line, 13 for "25 Dot Gain",
    // the 14th.
    EXPECT_EQ(r->min_luminance_value, c.kept > 6 ? 10 : 0) << c.what;
    EXPECT_EQ(r->max_luminance_value, c.kept > 7 ? 90 : 85) << c.what;
    EXPECT_EQ(r->dot_gain[1], c.kept > 13 ? 30.0 : 0.0) << c.what;
    // "50 Dot Gain" is the 15th optional line and no case keeps more than 14, so this stays 0
    // throughout.
    EXPECT_EQ(r->dot_gain[2], 0.0) << c.what;
  }
  // The same damaged files through the file reader.
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.file("x.press"), c.text);
    Record r(PRESSFILE_load(dir.file("x.press").c_str(), "x"));
    EXPECT_EQ(static_cast<bool>(r), c.version != 0) << c.what;
    if (r) {
      EXPECT_EQ(r->version, c.version) << c.what;
    }
  }
  EXPECT_FALSE(Record(PRESSFILE_load(dir.file("none.press").c_str(), "none")));
  EXPECT_FALSE(Record(PRESSFILE_load(dir.path().c_str(), "folder")));
  // The text is whole here; the name of 256 characters alone makes the parse fail.
  EXPECT_FALSE(Parse(Lines(27), std::string(256, 'n').c_str()));
}

TEST(PressFile, FolderListing) {
  TempDir dir;
  // The content "x" is no valid settings file, so the listing has to go by the names alone.
  for (const char* f : {"a.press", ".press", "b.PRESS", "c.press.bak", "x.press", "Untitled.press", "Untitled 1.press",
                        "B.press", ".hidden.press", "short"}) {
    write_file(dir.file(f), "x");
  }
  EXPECT_TRUE(PRESSFILE_is_press_file("a.press"));
  EXPECT_FALSE(PRESSFILE_is_press_file(".press"));
  EXPECT_FALSE(PRESSFILE_is_press_file("b.PRESS"));
  EXPECT_FALSE(PRESSFILE_is_press_file("c.press.bak"));
  EXPECT_FALSE(PRESSFILE_is_press_file(""));
  // The order is that of the whole file names, compared without case. "Untitled 1" precedes
  // "Untitled" because its blank (0x20) is compared with the dot of "Untitled.press" (0x2E). Names
  // that start with a dot are left out.
  EXPECT_EQ(PRESSFILE_list(dir.path().c_str()), (std::vector<std::string>{"a", "B", "Untitled 1", "Untitled", "x"}));
  EXPECT_TRUE(PRESSFILE_list(dir.file("missing").c_str()).empty());
  EXPECT_TRUE(PRESSFILE_list("").empty());
}

}  // namespace
