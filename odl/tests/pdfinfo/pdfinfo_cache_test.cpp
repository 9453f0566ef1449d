// The three caches of document information, previews and thumbnails: capacity and order of
// dropping, refresh on a newer modification time, names without case, page selectors, traces.
#include <gtest/gtest.h>

#include "pdfinfo_support.h"

using namespace pdfinfotest;

namespace {

class PdfInfoCache : public PdfInfoTest {
 protected:
  void TearDown() override {
    unsetenv("PDFEXT_TRACE");
    PDFINFO_ReadSettings();
    PdfInfoTest::TearDown();
  }
  // Standard output of fn.
  template <class Fn>
  static std::string Captured(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  }
};

// A page with a thumbnail (2 x 1 RGB, Indexed over two entries) and a DeviceN preview (2 x 1,
// channels Cyan and "Spot A", with a DeviceGray soft mask); the page's number is given by the
// document's labels.
std::vector<std::string> ImagePages(int count, int firstExtra) {
  std::vector<std::string> pages;
  for (int i = 0; i < count; ++i)
    pages.push_back("/MediaBox [0 0 100 100] /Thumb " + std::to_string(firstExtra) + " 0 R /VornPNDNT " +
                    std::to_string(firstExtra + 1) + " 0 R");
  return pages;
}
std::vector<std::string> ImageObjects(int firstExtra) {
  const std::string lookup = std::string("\x10\x20\x30\x40\x50\x60", 6);
  return {
      Stream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 " +
                 std::to_string(firstExtra + 3) + " 0 R]",
             std::string("\x01\x05", 2)),
      Stream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [/Cyan /Spot#20A] /DeviceCMYK " +
                 std::to_string(firstExtra + 4) + " 0 R] /SMask " + std::to_string(firstExtra + 2) + " 0 R",
             std::string("\x11\x22\x33\x44", 4)),
      Stream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", std::string("\xFF\x80", 2)),
      Stream("", lookup),
      "{ pop pop 0 0 0 }",
  };
}

}  // namespace

TEST_F(PdfInfoCache, HeaderCacheHoldsSixtyFourFilesAndDropsTheOldest) {
  std::vector<std::string> files;
  for (int i = 0; i < 65; ++i) files.push_back(OnePagePdf("f" + std::to_string(i) + ".pdf", ""));
  setenv("PDFEXT_TRACE", "1", 1);
  PDFINFO_ReadSettings();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(PDFINFO_GetHeader(files[i].c_str())->valid, 1);
  EXPECT_EQ(PDFINFO_HeaderCount(), 64);
  // File 0 was asked for first: the 65th drops it, and asking for it again reads it again.
  std::string out = Captured([&] { PDFINFO_GetHeader(files[64].c_str()); });
  EXPECT_NE(out.find("Flush HeaderInfo " + files[0] + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Read HeaderInfo " + files[64] + "\n"), std::string::npos) << out;
  EXPECT_EQ(PDFINFO_HeaderCount(), 64);
  out = Captured([&] { PDFINFO_GetHeader(files[0].c_str()); });
  EXPECT_NE(out.find("Read HeaderInfo " + files[0]), std::string::npos) << out;
  // A hit (another letter case) writes nothing and keeps the record.
  PDFINFO_DocInfo* before = PDFINFO_GetHeader(files[10].c_str());
  std::string upper = files[10];
  for (std::size_t at = upper.rfind('/') + 1; at < upper.size(); ++at)
    upper[at] = static_cast<char>(std::toupper(upper[at]));
  PDFINFO_DocInfo* again = nullptr;
  out = Captured([&] { again = PDFINFO_GetHeader(upper.c_str()); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(again, before);
  PDFINFO_FlushAll();
  EXPECT_EQ(PDFINFO_HeaderCount(), 0);
}

TEST_F(PdfInfoCache, ANewerFileIsReadAgainAndTracingIsOffByDefault) {
  const std::string pdf = OnePagePdf("touched.pdf", "");
  SetTime(pdf, 1000000);
  std::string out = Captured([&] { EXPECT_EQ(PDFINFO_GetHeader(pdf.c_str())->pageCount, 1); });
  EXPECT_EQ(out, "");  // PDFEXT_TRACE unset
  EXPECT_EQ(PDFINFO_FileStamp(pdf.c_str()), 1000000);
  // Rewritten with two pages but the same time: served from the cache.
  PagesPdf("touched.pdf", {"/MediaBox [0 0 100 100]", "/MediaBox [0 0 100 100]"});
  SetTime(pdf, 1000000);
  EXPECT_EQ(PDFINFO_GetHeader(pdf.c_str())->pageCount, 1);
  // A newer time: read again.
  SetTime(pdf, 1000010);
  EXPECT_EQ(PDFINFO_GetHeader(pdf.c_str())->pageCount, 2);
  EXPECT_EQ(PDFINFO_HeaderCount(), 1);
  EXPECT_EQ(PDFINFO_FileStamp(Scratch("none.pdf").c_str()), 0);
}

TEST_F(PdfInfoCache, PreviewsAndThumbnailsByPage) {
  const int first = FirstExtra(3);
  const std::string pdf = PagesPdf("images.pdf", ImagePages(3, first), "/PageLabels << /Nums [0 << /S /D /St 5 >>] >>",
                                   ImageObjects(first));
  setenv("PDFEXT_TRACE", "1", 1);
  PDFINFO_ReadSettings();
  PDFINFO_Preview* p2 = nullptr;
  std::string out = Captured([&] { p2 = PDFINFO_GetPreview(pdf.c_str(), 2); });
  EXPECT_NE(out.find("Read PreviewImage " + pdf + " #2\n"), std::string::npos) << out;
  PDFINFO_Preview* p3 = PDFINFO_GetPreview(pdf.c_str(), 3);
  EXPECT_NE(p2, p3);
  EXPECT_EQ(PDFINFO_PreviewCount(), 2);
  ASSERT_EQ(PDFINFO_GetPreviewChecked(pdf.c_str(), 2, &p2), 1);
  EXPECT_EQ(p2->channels, 2);
  EXPECT_STREQ(p2->channelNames[0], "Cyan");
  EXPECT_STREQ(p2->channelNames[1], "Spot A");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p2->pixels), 4), std::string("\x11\x22\x33\x44", 4));
  ASSERT_NE(p2->alpha, nullptr);
  EXPECT_EQ(p2->alpha[0], 0xFF);
  EXPECT_EQ(p2->alpha[1], 0x80);
  for (int page = 1; page <= 3; ++page) PDFINFO_GetPreview(pdf.c_str(), page);
  PDFINFO_GetPreview(pdf.c_str(), 0);
  // Most recent first: 0, 3, 2, 1. A fifth entry (a page the file lacks: an invalid preview)
  // drops the least recently used, page 1.
  out = Captured([&] { EXPECT_EQ(PDFINFO_GetPreview(pdf.c_str(), 4)->valid, 0); });
  EXPECT_NE(out.find("Flush PreviewImage " + pdf + " #1\n"), std::string::npos) << out;
  EXPECT_EQ(PDFINFO_PreviewCount(), 4);

  // Pages numbered 5, 6, 7: selector -7 is the third page, -8 no page.
  EXPECT_EQ(PDFINFO_PageIndex(pdf.c_str(), -7), 3);
  EXPECT_EQ(PDFINFO_PageIndex(pdf.c_str(), 0), 1);
  EXPECT_EQ(PDFINFO_PageIndex(pdf.c_str(), 4), 0);
  EXPECT_EQ(PDFINFO_GetThumbnail(pdf.c_str(), -8), nullptr);
  PDFINFO_Thumbnail* t = PDFINFO_GetThumbnail(pdf.c_str(), -7);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->valid, 1);
  EXPECT_EQ(t->format, 3);
  // Index 1 and index 5, above hival 1, which addresses the last entry.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->pixels), 6), std::string("\x40\x50\x60\x40\x50\x60", 6));
  ASSERT_EQ(PDFINFO_GetThumbnailChecked(pdf.c_str(), 3, &t), 1);
  EXPECT_EQ(t->format, 4);
  EXPECT_EQ(reinterpret_cast<std::uint32_t*>(t->pixels)[0], 0xFF405060u);

  // Capacity 2: a third page drops the least recently used; 0 is taken as 1.
  PDFINFO_FlushThumbnails();
  PDFINFO_SetThumbnailCapacity(2);
  PDFINFO_GetThumbnail(pdf.c_str(), 1);
  PDFINFO_GetThumbnail(pdf.c_str(), 2);
  PDFINFO_GetThumbnail(pdf.c_str(), 1);
  out = Captured([&] { PDFINFO_GetThumbnail(pdf.c_str(), 3); });
  EXPECT_NE(out.find("Flush Thumbnail " + pdf + " #2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Read Thumbnail " + pdf + " #3\n"), std::string::npos) << out;
  EXPECT_EQ(PDFINFO_ThumbnailCount(), 2);
  PDFINFO_SetThumbnailCapacity(0);
  EXPECT_EQ(PDFINFO_ThumbnailCapacity(), 1);
  PDFINFO_GetThumbnail(pdf.c_str(), 2);
  EXPECT_EQ(PDFINFO_ThumbnailCount(), 1);
}

// The kernel's shut-down empties the caches and stops the library; the next initialisation
// starts it again, so reads after a new kernel open still work.
TEST_F(PdfInfoCache, ExitHandlerEmptiesTheCachesAndInitStartsAgain) {
  const std::string pdf = OnePagePdf("exit.pdf", "");
  ASSERT_EQ(PDFINFO_GetHeader(pdf.c_str())->valid, 1);
  PDFLIB_Stop();  // the fixture's own start
  EXPECT_EQ(PDFINFO_ExitHandler(), nullptr);
  EXPECT_EQ(PDFINFO_HeaderCount(), 0);
  PDFINFO_Init();
  EXPECT_EQ(PDFINFO_GetHeader(pdf.c_str())->valid, 1);
  ASSERT_EQ(PDFLIB_Start(), nullptr);  // the fixture's start again, for its tear-down
}
