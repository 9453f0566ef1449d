// The placed-PDF tables: the kernel plug-in file exports both by name, with slots 7 and 8 of the
// PDFEXT table null and the paint lookup answering null outside an import; the kernel's
// accessor takes the table once, runs its slot 0 and remembers a failure after reporting it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pdflib/pdflib_start.h>
#include <unistd.h>

#include "model/kpdf.h"
#include "pdfext_table.h"
#include "pdfinfo.h"
#include "reuse/reuse_msg.h"

namespace {

std::string gPrinted;
int Print(const char* text) {
  gPrinted += text;
  return 0;
}

int gInits = 0;
int FailingInit(PDFEXT_TABLE*) {
  ++gInits;
  return 0;
}
PDFEXT_TABLE gFailing{};
PDFEXT_TABLE* AcquireFailing() {
  gFailing.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(&FailingInit);
  return &gFailing;
}

// A one-page PDF without reference points.
std::string WritePdf(const std::string& name) {
  const std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << pdf;
  return path;
}

// The filled slots of a PDFEXT table.
void ExpectTableLayout(const PDFEXT_TABLE* table) {
  ASSERT_NE(table, nullptr);
  for (int slot : {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14}) EXPECT_NE(table->slots[slot], nullptr) << slot;
  EXPECT_EQ(table->slots[7], nullptr);
  EXPECT_EQ(table->slots[8], nullptr);
}

#if defined(QX_KERNEL_MODULE)
TEST(PlacedPdfTables, TheModuleExportsBothTables) {
  // Kept loaded after the close: what its start allocated stays reachable.
  void* module = ::dlopen(QX_KERNEL_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto* pdfext = reinterpret_cast<PDFEXT_AcquireSuiteFn>(::dlsym(module, "_PDFEXT_AcquireSuite"));
  auto* pdfin = reinterpret_cast<PDFIN_AcquireSuiteFn>(::dlsym(module, "_PDFIN_AcquireSuite"));
  ASSERT_NE(pdfext, nullptr);
  ASSERT_NE(pdfin, nullptr);
  PDFEXT_TABLE* table = pdfext();
  ExpectTableLayout(table);
  EXPECT_EQ(pdfext(), table);  // one process-wide block, filled again
  // The thumbnail cache's capacity answers the previous one.
  const auto capacity = PDFEXT_slot<PDFEXT_SetThumbnailCacheSizeFn>(table, PDFEXT_SLOT_SET_THUMBNAIL_CACHE_SIZE);
  const std::int32_t before = capacity(8);
  EXPECT_EQ(capacity(before), 8);
  // No import is running: no paint, and no message.
  PDFIN_TABLE* paints = pdfin();
  ASSERT_NE(paints, nullptr);
  ASSERT_NE(paints->findRegisteredPaint, nullptr);
  EXPECT_EQ(paints->findRegisteredPaint(1, nullptr, nullptr, nullptr), nullptr);
  ::dlclose(module);
}
#endif

TEST(PlacedPdfTables, TheKernelTakesTheTableOnceAndRemembersAFailure) {
  // The PDF library's resource folders, in a data tree of the test's own.
  const std::filesystem::path data =
      std::filesystem::path(QX_TEST_TMP_DIR) / ("placed-tables-data-" + std::to_string(::getpid()));
  for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
    std::filesystem::create_directories(data / sub);
  const char* had = std::getenv("QX_DAT");
  const std::string previous = had ? had : "";
  ::setenv("QX_DAT", data.c_str(), 1);
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  msg_set_callback(&Print);
  gPrinted.clear();
  KPDF_set_tables(&_PDFEXT_AcquireSuite, &_PDFIN_AcquireSuite);
  const PDFEXT_TABLE* table = KPDF_table();
  ExpectTableLayout(table);
  EXPECT_EQ(KPDF_table(), table);
  ASSERT_NE(KPDF_pdfin_table(), nullptr);
  EXPECT_EQ(KPDF_pdfin_table()->findRegisteredPaint(3, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(gPrinted, "");

  // The kernel's block is of the slot's size: the whole document information is copied into it
  // (an overflow would stop the sanitised run); the page has no reference points.
  PDFEXT_DOC_INFO_BLOCK block{};
  const std::string pdf = WritePdf("placed-table.pdf");
  ASSERT_EQ(KPDF_copy_doc_info(pdf.c_str(), &block), 1);
  std::int32_t valid = 0;
  std::memcpy(&valid, block.bytes, sizeof valid);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(PDFEXT_doc_info_points(block, nullptr), 0);
  EXPECT_EQ(KPDF_copy_doc_info((pdf + ".missing").c_str(), &block), 0);
  std::filesystem::remove(pdf);

  KPDF_set_tables(&AcquireFailing, nullptr);
  EXPECT_EQ(KPDF_table(), nullptr);
  EXPECT_EQ(KPDF_table(), nullptr);
  EXPECT_EQ(gInits, 1);
  EXPECT_EQ(gPrinted, "CANT INITIALIZE PDFEXT\n");
  EXPECT_EQ(KPDF_pdfin_table(), nullptr);

  KPDF_set_tables(nullptr, nullptr);
  EXPECT_EQ(KPDF_table(), nullptr);
  EXPECT_EQ(gPrinted, "CANT INITIALIZE PDFEXT\nCANT INITIALIZE PDFEXT\n");
  KPDF_set_tables(&_PDFEXT_AcquireSuite, &_PDFIN_AcquireSuite);
  KRN_reset_print_hooks();
  PDFINFO_FlushAll();  // the header cache's entries
  PDFLIB_Stop();
  if (had)
    ::setenv("QX_DAT", previous.c_str(), 1);
  else
    ::unsetenv("QX_DAT");
  std::filesystem::remove_all(data);
}

}  // namespace
