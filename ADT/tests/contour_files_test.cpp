/*
 * Writes contours to text files in a fresh folder, reads them back and compares the steps that
 * reach a recording engine. A file is a header line naming the kind of number, then one step per
 * line: a letter and its coordinates. IsValid reports on the header and can be asked before any
 * step is read, while ReadContours and ReadVectorContours report on the steps themselves. Steps
 * sent before a bad line stay sent. A writer has to be destroyed before its file is read, so
 * writers live in inner scopes.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ADT/ContourBuffer.h"
#include "ADT/ContourFiles.h"
#include "ADT/ContourTools.h"
#include "engine_recorder.h"

namespace {

using adt_test::TRecorder;

std::string TempDir() {
  std::string templ = std::string(QX_TEST_TMP_DIR) + "/contourXXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so templ itself holds the
  // folder's path afterwards.
  char* dir = mkdtemp(templ.data());
  EXPECT_NE(dir, nullptr);
  return templ;
}

// The stream is a temporary, flushed and closed at the end of the statement, so the file is
// complete when the function returns.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ContourFiles, WriteReadRoundTrip) {
  std::string dir = TempDir();
  std::string ipath = dir + "/tri.txt", dpath = dir + "/real.txt";
  {
    ADT::TIntContourOutputFile w(ipath, false);
    w.Start(false);
    w.MoveTo(std::int32_t{0}, std::int32_t{0});
    w.LineTo(std::int32_t{100}, std::int32_t{0});
    w.LineTo(std::int32_t{0}, std::int32_t{100});
    w.EndClose();
  }
  std::stringstream text;
  text << std::ifstream(ipath).rdbuf();
  EXPECT_EQ(text.str(), "ADT_TIntContourFile\nB\nM 0 0\nL 100 0\nL 0 100\nX\n");
  {
    ADT::TDoubleContourOutputFile w(dpath, false);
    w.Start(true);
    w.MoveTo(1.5, -2.0);
    w.CurveTo(0.1, 0.2, 0.3, 0.4, 0.5, 0.6);
    w.TangentTo(1.0, 0.0);
    w.EndOpen();
  }
  {
    ADT::TDoubleContourOutputFile w(dpath, true);  // appended: a second header
    w.Start(false);
    w.MoveTo(std::int32_t{2}, std::int32_t{3});
    w.EndClose();
  }
  TContourFileReader reader(dpath);
  ASSERT_TRUE(reader.IsValid());
  EXPECT_FALSE(reader.IsIntegerFile());
  TRecorder r;
  EXPECT_TRUE(reader.ReadContours(r));
  std::ostringstream expected;
  expected << "S1 M(1.5,-2) C(" << double(0.1f) << "," << double(0.2f) << ")(" << double(0.3f) << "," << double(0.4f)
           << ")(0.5," << double(0.6f) << ") T(1,0) EO S1 S0 M(2,3) EC";
  // The S1 between EO and S0 comes from the second header: its line begins with A, the letter of
  // an open start, and is read as one.
  EXPECT_EQ(r.Text(), expected.str());
}

// A created file replaces the old one only when the writer is done: until then the old file is
// intact, and no temporary is left beside it afterwards.
TEST(ContourFiles, CreatedFilesReplaceTheTargetWhenComplete) {
  std::string dir = TempDir();
  std::string path = dir + "/kept.txt";
  WriteFile(path, "ADT_TIntContourFile\nB\nM 1 1\nX\n");
  // Opens the path anew on each call, so it sees whichever file holds that name at that moment.
  auto read = [&] {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  };
  {
    ADT::TIntContourOutputFile w(path, false);
    ASSERT_TRUE(w.IsValid());
    w.Start(true);
    w.MoveTo(std::int32_t{5}, std::int32_t{6});
    EXPECT_EQ(read(), "ADT_TIntContourFile\nB\nM 1 1\nX\n");
    w.EndOpen();
  }
  // A and E mark an open start and end, where B and X mark closed ones. The new text took over the
  // name when the writer was destroyed.
  EXPECT_EQ(read(), "ADT_TIntContourFile\nA\nM 5 6\nE\n");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // A writer whose folder does not exist has no file and does nothing.
  ADT::TDoubleContourOutputFile none(dir + "/no/such/folder/f.txt", false);
  EXPECT_FALSE(none.IsValid());
  none.MoveTo(1.0, 2.0);
}

TEST(ContourFiles, ReaderErrors) {
  std::string dir = TempDir();
  struct Case {
    std::string text;
    // Whether the header was accepted, which ignores case. It is separate from ok: a file with a
    // bad header sends no steps and still reads as true.
    bool valid;
    // False when a step is cut short (M 5 has no y) or its letter is unknown (q). In a longer word
    // such as Line only the first letter counts.
    bool ok;
    std::string events;
  };
  const Case cases[] = {
      {"adt_TDOUBLEcontourFILE\n", true, true, ""},
      {"ADT_TIntContourFile\nLine 5 7\n", true, true, "L(5,7)"},
      {"ADT_TIntContourFile\nM 5\n", true, false, ""},
      {"ADT_TIntContourFile\nA\nq\n", true, false, "S1"},
      {"something else\n", false, true, ""},
      {"", false, true, ""},
      {"ADT_TIntContourFile\n" + std::string(200, 'L') + " 1 2\n", true, true, "L(1,2)"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string path = dir + "/f" + std::to_string(i++);
    WriteFile(path, c.text);
    // GoogleTest allows one stderr capture at a time, so each pass ends its own before the next
    // begins.
    testing::internal::CaptureStderr();
    TContourFileReader reader(path);
    TRecorder r;
    EXPECT_EQ(reader.ReadContours(r), c.ok) << c.text;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader.IsValid(), c.valid) << c.text;
    EXPECT_EQ(r.Text(), c.events) << c.text;
  }
  testing::internal::CaptureStderr();
  TContourFileReader missing(dir + "/missing");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open contour file\n");
}

// A vector-level engine takes no curves: the reader drops C lines (a short one still ends the
// read with false).
class TVectorRecorder : public ADT::TVectorContourEngine {
 public:
  std::string text;
  void Start(bool open) override { text += open ? "S1 " : "S0 "; }
  void EndOpen() override { text += "EO "; }
  void EndClose() override { text += "EC "; }
  // Upper case marks real coordinates and lower case integer ones, so the text also shows which
  // overload the reader called: M(0,0) for the real file, m(1,2) for an integer one.
  void MoveTo(double x, double y) override { Add("M", x, y); }
  void MoveTo(std::int32_t x, std::int32_t y) override { Add("m", x, y); }
  void MoveTo(const ADT::TDoublePoint& p) override { Add("M", p.x, p.y); }
  void MoveTo(const ADT::TIntPoint& p) override { Add("m", p.x, p.y); }
  void LineTo(double x, double y) override { Add("L", x, y); }
  void LineTo(std::int32_t x, std::int32_t y) override { Add("l", x, y); }
  void LineTo(const ADT::TDoublePoint& p) override { Add("L", p.x, p.y); }
  void LineTo(const ADT::TIntPoint& p) override { Add("l", p.x, p.y); }

 private:
  void Add(const char* code, double x, double y) {
    std::ostringstream os;
    os << code << "(" << x << "," << y << ") ";
    text += os.str();
  }
};

TEST(ContourFiles, VectorReadDropsCurves) {
  std::string dir = TempDir();
  struct Case {
    std::string text;
    bool ok;
    std::string events;
  };
  const Case cases[] = {
      {"ADT_TDoubleContourFile\nB\nM 0 0\nC 1 1 2 2 3 0\nL 4 0\nX\n", true, "S0 M(0,0) L(4,0) EC "},
      {"ADT_TIntContourFile\nA\nM 1 2\nC 1 1 2 2 3 0\nE\n", true, "S1 m(1,2) EO "},
      {"ADT_TIntContourFile\nB\nM 1 2\nC 1 1 2\nL 5 5\n", false, "S0 m(1,2) "},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string path = dir + "/v" + std::to_string(i++);
    WriteFile(path, c.text);
    TContourFileReader reader(path);
    ASSERT_TRUE(reader.IsValid()) << c.text;
    TVectorRecorder r;
    // In the last case C has three numbers instead of six, so the read ends there and L 5 5 is not
    // sent.
    EXPECT_EQ(reader.ReadVectorContours(r), c.ok) << c.text;
    EXPECT_EQ(r.text, c.events) << c.text;
  }
}

// Integer coordinates outside the 32-bit range make the file bad (false; the steps before stay
// sent) instead of wrapping into other coordinates; the limits themselves are read exactly.
TEST(ContourFiles, IntegerCoordinatesOutsideTheRangeAreRefused) {
  std::string dir = TempDir();
  struct Case {
    std::string body;
    bool ok;
    std::string events;
  };
  const Case cases[] = {
      {"L 2147483647 -2147483648\n", true, "L(2147483647,-2147483648)"},
      {"L +2147483647 -0\n", true, "L(2147483647,0)"},
      {"L 000000000000000000002147483647 -000000000000000000002147483648\n", true, "L(2147483647,-2147483648)"},
      {"L 12 3x\n", true, "L(12,3) EC"},  // the character after the digits stays unread
      {"L 2147483648 0\n", false, ""},
      {"L 0 -2147483649\n", false, ""},
      {"L 4294967295 0\n", false, ""},   // would wrap to -1
      {"L 4294967296 7\n", false, ""},   // would wrap to 0
      {"L 0 -4294967297\n", false, ""},  // would wrap to -1
      {"T 99999999999999999999999999999 1\n", false, ""},
      {"M 1 2\nC 1 2 3 4 5 9223372036854775808\n", false, "M(1,2)"},
      {"M 1 2\nL 5 -\n", false, "M(1,2)"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string path = dir + "/r" + std::to_string(i++);
    WriteFile(path, "ADT_TIntContourFile\n" + c.body);
    TContourFileReader reader(path);
    ASSERT_TRUE(reader.IsValid());
    adt_test::TIntRecorder r;
    // For 3x the digits give 3, and the x is then read as the next step, a closed end, hence EC. A
    // curve with one coordinate out of range is dropped whole, so only M(1,2) remains of that
    // case.
    EXPECT_EQ(reader.ReadContours(r), c.ok) << c.body;
    EXPECT_EQ(r.Text(), c.events) << c.body;
  }
}

}  // namespace
