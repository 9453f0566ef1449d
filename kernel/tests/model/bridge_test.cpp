// The PDF extension bridge (the extension absent, then a suite installed) and the cache-file
// entry points the kernel reaches in the colour management.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/kpdf.h"
#include "reuse/reuse_msg.h"
#include "tcms_cachefile.h"
#include "kernel_test_util.h"
#include "grs_test_util.h"

namespace {

int gCalls = 0;
int CopyInfo(const char*, void*) { return ++gCalls; }

}  // namespace

TEST(PdfBridge, AnAbsentExtensionAnswersZeroAndReportsOnce) {
  msg_set_callback(&Collect);
  EXPECT_EQ(KPDF_get_info_value(nullptr), 0);
  EXPECT_EQ(KPDF_convert_to_outdir(nullptr, nullptr), 0);
  KPDF_release(nullptr);
  EXPECT_EQ(gOut, "CANT INITIALIZE PDFEXT\n");
  const KPDF_SUITE suite{nullptr, nullptr, nullptr, &CopyInfo, nullptr, nullptr};
  KPDF_set_suite(&suite);
  EXPECT_EQ(KPDF_copy_doc_info("a.pdf", nullptr), 1);
  EXPECT_EQ(KPDF_copy_doc_info("", nullptr), 0);  // nothing is called for an empty path
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(KPDF_preview_rgb(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  KPDF_set_suite(nullptr);
  KRN_reset_print_hooks();
}

TEST(CacheFiles, NullFilesAndUnwritableFolders) {
  EXPECT_EQ(TCMS_CacheFileFlush(nullptr), -1);
  EXPECT_EQ(TCMS_CacheFileDelete(nullptr), 0);
  const std::filesystem::path folder =
      std::filesystem::path(QX_TEST_TMP_DIR) / ("kernel-cache-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "cache.res").string();
  TCacheFile* file = TCMS_CacheFileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(TCMS_CacheFileAddTopic(file, "books"), 0);
  ASSERT_EQ(TCMS_CacheFileSetItem(file, "books", "count", "3", false, false), 0);
  EXPECT_EQ(TCMS_CacheFileFlush(file), 0);
  if (::geteuid() != 0) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ASSERT_EQ(TCMS_CacheFileSetItem(file, "books", "count", "4", false, false), 0);
    EXPECT_EQ(TCMS_CacheFileFlush(file), -1);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(TCMS_CacheFileDelete(file), 0);
  std::filesystem::remove_all(folder);
}
