// External image file names, the announcement throttle, OPI texts and copies, the OPI list and
// the re-use of files an earlier run wrote.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "builder_kernel_test.h"
#include "odlquorpdf_imagefeeder.h"
#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "odlquorpdf_imagefiles.h"
#include "reuse/pfs_path.h"

namespace {

// Fixture that adds a scratch folder of its own to the builder job it inherits. The tests put
// originals and copies there and set the file times by hand, so the age checks don't depend on the
// clock.
class OdlQuorPdfImageFiles : public BuilderJobTest {
 protected:
  OdlQuorPdfImageFiles() : BuilderJobTest("imagefiles") {}
  void SetUp() override {
    BuilderJobTest::SetUp();
    // A short folder, where the OPI text fits the 64-byte text field of the raster header too.
    char name[] = "/tmp/opiXXXXXX";
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a literal.
    ASSERT_NE(mkdtemp(name), nullptr);
    shortFolder = name;
  }
  void TearDown() override {
    // Removes the whole tree, including the nested folders that the long-path test creates.
    std::filesystem::remove_all(shortFolder);
    BuilderJobTest::TearDown();
  }
  // Sets access and modification time alike, in whole seconds since the epoch, the unit of the
  // OPITIME line.
  static void SetTime(const std::string& path, long seconds) {
    struct utimbuf t {
      seconds, seconds
    };
    utime(path.c_str(), &t);
  }
  // A one-pixel CT file written by the external feeder with the original's OPI text.
  void WriteCopy(const std::string& path, const std::string& original) {
    LWQ_ImageFeederExternal feeder(job->builder);
    feeder.SetPlanes(1);
    feeder.SetVerticalSize(1);
    feeder.SetHorizontalSize(1);
    feeder.SetFileName(path.c_str());
    // The text records the original's modification time as it is now, so a caller must set that
    // time before calling WriteCopy.
    feeder.SetOpiText(ODLQUORPDF_OpiText(original).c_str());
    LWQ_ImageMode mode;
    mode.rows = 1;
    mode.columns = 1;
    ASSERT_TRUE(feeder.Start(mode));
    const uint8_t sample = 7;
    // One plane, one row and one column make a single byte the whole image.
    feeder.Feed(&sample, 1);
    ASSERT_TRUE(feeder.Finish());
  }
  std::string shortFolder;
};

}  // namespace

TEST_F(OdlQuorPdfImageFiles, GeneratedNamesByStyle) {
  const struct {
    int style;
    std::string label;
    int page, counter;
    bool lp;
    int max;
    std::string name;
  } cases[] = {
      {0, "", 2, 3, false, 0, "job_pdf_002_003.ct"},
      {0, "", 0, 3, false, 0, "job_pdf_003.ct"},
      {0, "7", 2, 1, false, 0, "job_pdf_007_001.ct"},
      {0, "iv", 4, 12, true, 0, "job_pdf_iv_012.lp"},
      {1, "", 2, 12, true, 0, "job_12.lp"},
      {2, "", 2, 12, false, 0, "job12.ct"},
      {0, "", 2, 1234, false, 0, "job_pdf_002_1234.ct"},
      {7, "", 2, 3, false, 0, "job_pdf_002_003.ct"},  // styles 3 to 10 as style 0
      {1, "", 0, 5, false, 10, "job_5.ct"},           // the base cut for a 3-digit counter in 10 characters
      {0, "", 1, 1, false, 16, "j_pdf_001_001.ct"},
  };
  for (const auto& c : cases) {
    // A label takes the place of the page number (label "7" on page 2 gives 007), and page 0
    // without a label drops the page part. Padding to three digits is a minimum, so counter 1234
    // keeps all four.
    ODLQUORPDF_NameParts p;
    // Only the limited cases need a base long enough to be cut. With 16 characters,
    // "_pdf_001_001.ct" takes 15 and leaves "j"; with 10, "_5.ct" is reckoned as seven characters,
    // which leaves "job".
    p.base = c.max ? "jobname" : "job";
    p.docExtension = "pdf";
    p.pageLabel = c.label;
    p.pageNumber = c.page;
    p.counter = c.counter;
    p.style = c.style;
    p.lp = c.lp;
    p.maxLength = c.max;
    const std::string name = ODLQUORPDF_GeneratedName(p);
    EXPECT_EQ(name, c.name) << c.style << " " << c.counter;
    // A maximum of 0 means no limit; otherwise the limit covers the extension too.
    if (c.max) {
      EXPECT_LE(name.size(), static_cast<std::size_t>(c.max));
    }
  }
  // The folder is dropped, the dot of the extension becomes an underscore, and number 0 is left
  // out of the name.
  EXPECT_EQ(ODLQUORPDF_OpiCopyName("/images/photo.tif", 0, false, 0), "photo_tif.ct");
  EXPECT_EQ(ODLQUORPDF_OpiCopyName("/images/photo.tif", 2, true, 0), "photo_tif_2.lp");
  // Without an extension the underscore stays, and a number follows it directly.
  EXPECT_EQ(ODLQUORPDF_OpiCopyName("/images/photo", 0, false, 0), "photo_.ct");
  EXPECT_EQ(ODLQUORPDF_OpiCopyName("/images/photo", 1, false, 0), "photo_1.ct");
  // "_tif.ct" takes seven of the ten characters, so three remain for the base.
  EXPECT_EQ(ODLQUORPDF_OpiCopyName("/images/photograph.tif", 0, false, 10), "pho_tif.ct");
}

TEST_F(OdlQuorPdfImageFiles, AnnouncementsThrottleAtTenHundredAndThousand) {
  ODLQUORPDF_WriteAnnouncer a;
  std::vector<int> announced;
  int thousand = 0, reports = 0;
  // Runs past 1000 to show that 1100 to 1500 bring neither an announcement nor a second report.
  for (int c = 1; c <= 1500; ++c) {
    const auto r = a.Next(c);
    if (r == ODLQUORPDF_WriteAnnouncer::kAnnounce) announced.push_back(c);
    if (r == ODLQUORPDF_WriteAnnouncer::kReportThousand) {
      thousand = c;
      ++reports;
    }
  }
  // 1000 is missing because it comes back as kReportThousand instead of kAnnounce.
  const std::vector<int> want = {1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  20,  30,  40, 50,
                                 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900};
  EXPECT_EQ(announced, want);
  EXPECT_EQ(thousand, 1000);
  EXPECT_EQ(reports, 1);
}

TEST_F(OdlQuorPdfImageFiles, OpiCopiesAndReuse) {
  const std::string original = shortFolder + "/p.tif";
  std::ofstream(original) << "original";
  SetTime(original, 1000000);
  // The original is named in the path layer's portable form.
  char portable[PFS_NAME_MAX];
  ASSERT_NE(PFS_make_pfs(portable, original.c_str(), nullptr), 0);
  EXPECT_EQ(ODLQUORPDF_PortableName(original), portable);
  EXPECT_EQ(ODLQUORPDF_OpiText(original), std::string("OPINAME:") + portable + "\nOPITIME:1000000\n");
  std::string name;
  int32_t time = 0;
  ASSERT_TRUE(ODLQUORPDF_ParseOpiText(ODLQUORPDF_OpiText(original), &name, &time));
  EXPECT_EQ(name, portable);
  EXPECT_EQ(time, 1000000);
  // Text without the OPINAME form is refused, here with null outputs.
  EXPECT_FALSE(ODLQUORPDF_ParseOpiText("orig.tif", nullptr, nullptr));

  // A copy an earlier run wrote in the image folder is used again while the original is older
  // and unchanged; touching the original makes it unusable.
  const std::string copy = shortFolder + "/p_tif.ct";
  WriteCopy(copy, original);
  // Writing the copy stamped it with the current time, so its time is set afterwards, 100 seconds
  // later than the original's.
  SetTime(copy, 1000100);
  EXPECT_TRUE(ODLQUORPDF_IsOpiCopy(copy, original, true));
  // Another original's name is refused even with the time check switched off by the last argument.
  EXPECT_FALSE(ODLQUORPDF_IsOpiCopy(copy, shortFolder + "/q.tif", false));
  EXPECT_EQ(ODLQUORPDF_FindReusable(shortFolder, original, 0), copy);
  // 1000050 is still older than the copy's 1000100, so age alone would not refuse it; it differs
  // from the 1000000 recorded in the copy's text.
  SetTime(original, 1000050);
  EXPECT_FALSE(ODLQUORPDF_IsOpiCopy(copy, original, true));
  EXPECT_TRUE(ODLQUORPDF_IsOpiCopy(copy, original, false));
  EXPECT_EQ(ODLQUORPDF_FindReusable(shortFolder, original, 0), "");

  // The OPI list: newest first, found without case, temporary files deleted at the clear.
  ODLQUORPDF_OpiList list;
  const std::string temporary = shortFolder + "/t.ct";
  std::ofstream(temporary) << "x";
  list.Register(original, copy, false);
  list.Register(shortFolder + "/m.tif", temporary, true);
  EXPECT_EQ(list.Entries().front().written, temporary);
  std::string upper = original;
  // toupper is undefined for negative values, hence the cast through unsigned char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(list.Find(upper), nullptr);
  EXPECT_EQ(std::string(list.Find(original)), copy);
  // The registration counts as one use and the two successful finds add two, so another Find above
  // this line would change the number.
  EXPECT_EQ(list.Entries().back().uses, 3);
  EXPECT_EQ(list.Find("/nowhere.tif"), nullptr);
  list.Clear();
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_TRUE(list.Entries().empty());
}

TEST_F(OdlQuorPdfImageFiles, OpiTextsOfLongPathsLiveInTheTagTableAndOldFilesMatchByTheField) {
  namespace fs = std::filesystem;
  // An original of more than 100 characters: its text does not fit the header's field.
  const fs::path deep = fs::path(shortFolder) / std::string(70, 'd') / std::string(40, 'e');
  fs::create_directories(deep);
  const std::string original = (deep / "scan.tif").string();
  ASSERT_GT(original.size(), 100u);
  std::ofstream(original) << "original";
  SetTime(original, 2000000);
  const std::string copy = shortFolder + "/scan_tif.ct";
  WriteCopy(copy, original);
  SetTime(copy, 2000100);
  EXPECT_EQ(ODLQUORPDF_ReadOpiText(copy), ODLQUORPDF_OpiText(original));
  uint8_t header[kGRO_HeaderSize] = {};
  ASSERT_TRUE(gro_get_header_info(copy.c_str(), -1, header));
  const char* field = reinterpret_cast<const char*>(header + kGRO_hEXTPATH);
  // The 64-byte field holds the first 63 characters and a terminator; strnlen keeps the read
  // inside it.
  EXPECT_EQ(std::string(field, strnlen(field, 64)), ODLQUORPDF_OpiText(original).substr(0, 63));
  EXPECT_TRUE(ODLQUORPDF_IsOpiCopy(copy, original, true));
  // The two paths share their first 131 characters, so the cut field could not tell them apart;
  // the full text must be compared.
  EXPECT_FALSE(ODLQUORPDF_IsOpiCopy(copy, (deep / "scan2.tif").string(), false));
  EXPECT_EQ(ODLQUORPDF_FindReusable(shortFolder, original, 0), copy);

  // A file of an earlier version: the text only in the header's field, the original as given.
  const std::string oldOriginal = shortFolder + "/o.tif";
  std::ofstream(oldOriginal) << "original";
  SetTime(oldOriginal, 3000000);
  const std::string oldCopy = shortFolder + "/o_tif.ct";
  {
    // The scope ends the context before the file is read back below.
    GRO_OwnContext context;
    ASSERT_NE(context.number(), 0);
    ASSERT_EQ(ct_lp_openw(oldCopy.c_str(), 1, 8, 1, 1), 2);
    const uint8_t sample = 9;
    ASSERT_EQ(ct_lp_write_line(&sample, 1), 0);
    // The header calls name no file and act on the open output, so they belong between the open
    // and the close.
    gro_set_header_key("LEVEL", 0);
    gro_set_header_key("NROWS", 1);
    gro_set_header_key("NCOLS", 1);
    // Built by hand because ODLQUORPDF_OpiText would write the portable name. At 45 characters it
    // fits the field uncut.
    gro_set_header_text("EXTPATH", ("OPINAME:" + oldOriginal + "\nOPITIME:3000000\n").c_str());
    ASSERT_EQ(ct_lp_close(), 0);
  }
  SetTime(oldCopy, 3000100);
  EXPECT_EQ(ODLQUORPDF_ReadOpiText(oldCopy), "OPINAME:" + oldOriginal + "\nOPITIME:3000000\n");
  EXPECT_TRUE(ODLQUORPDF_IsOpiCopy(oldCopy, oldOriginal, true));
  EXPECT_EQ(ODLQUORPDF_FindReusable(shortFolder, oldOriginal, 0), oldCopy);
  // A file that does not exist gives an empty text.
  EXPECT_EQ(ODLQUORPDF_ReadOpiText(shortFolder + "/missing.ct"), "");
}
