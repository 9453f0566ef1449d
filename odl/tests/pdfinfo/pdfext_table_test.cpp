// The placed-PDF tables: their slots, the caches' capacity, copies of the document
// information, file kinds, rendered thumbnails, the conversion without options and the paint
// lookup outside an import.
#include <cstdlib>
#include <cstring>

#include "model/pdfext_table.h"
#include "pdfext_table.h"
#include "pdfinfo_support.h"

using namespace pdfinfotest;

namespace {

class PdfextTable : public PdfInfoTest {
 protected:
  void SetUp() override {
    PdfInfoTest::SetUp();
    table = _PDFEXT_AcquireSuite();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(PDFEXT_slot<PDFEXT_InitFn>(table, PDFEXT_SLOT_INIT)(table), 1);
    PDFINFO_FlushAll();
  }
  PDFEXT_TABLE* table = nullptr;
};

TEST_F(PdfextTable, SlotsAndCacheSize) {
  for (int i = 0; i < PDFEXT_SLOT_COUNT; ++i) {
    const bool empty = i == 7 || i == 8;
    EXPECT_EQ(table->slots[i] == nullptr, empty) << "slot " << i;
  }
  EXPECT_EQ(_PDFEXT_AcquireSuite(), table);  // one static block
  auto setSize = PDFEXT_slot<PDFEXT_SetThumbnailCacheSizeFn>(table, PDFEXT_SLOT_SET_THUMBNAIL_CACHE_SIZE);
  EXPECT_EQ(setSize(8), 4);
  EXPECT_EQ(setSize(8), 8);
  EXPECT_EQ(PDFEXT_slot<PDFEXT_ReleaseFn>(table, PDFEXT_SLOT_RELEASE)(nullptr), 1);
}

TEST_F(PdfextTable, InformationKindsAndThumbnails) {
  const std::string pdf = PagesPdf("placed.pdf", {"/MediaBox [0 0 300 420]", "/MediaBox [0 0 420 300]"});
  PDFEXT_DOC_INFO_BLOCK block{};
  auto copyInfo = PDFEXT_slot<PDFEXT_CopyDocInfoFn>(table, PDFEXT_SLOT_COPY_DOC_INFO);
  ASSERT_EQ(copyInfo(pdf.c_str(), &block), 1);
  PDFINFO_DocInfo copy{};
  std::memcpy(&copy, block.bytes, sizeof copy);
  EXPECT_EQ(copy.valid, 1);
  EXPECT_EQ(copy.pageCount, 2);
  EXPECT_EQ(copyInfo("", &block), 0);
  const int headers = PDFINFO_HeaderCount();
  PDFEXT_slot<PDFEXT_FreeCacheFn>(table, PDFEXT_SLOT_FREE_CACHE)();
  EXPECT_EQ(PDFINFO_HeaderCount(), headers);  // the information stays cached

  auto kind = PDFEXT_slot<PDFEXT_GetInfoValueFn>(table, PDFEXT_SLOT_GET_INFO_VALUE);
  EXPECT_EQ(kind(pdf.c_str()), PDFINFO_KIND_PDF);
  const std::string ps = Scratch("placed.ps");
  WriteFile(ps, "%!PS-Adobe-3.0\nshowpage\n");
  EXPECT_EQ(kind(ps.c_str()), PDFINFO_TYPE_PS);

  // No embedded thumbnail: page 2 rendered with its longer side 200 pixels (truncated), white.
  auto thumb = PDFEXT_slot<PDFEXT_ThumbnailFn>(table, PDFEXT_SLOT_THUMBNAIL);
  std::int32_t rows = 0, columns = 0;
  EXPECT_EQ(thumb(pdf.c_str(), 2, &rows, &columns, 1), nullptr);
  std::uint32_t* pixels = thumb(pdf.c_str(), 2, &rows, &columns, 0);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(columns, 199);  // 200 pixels less a rounding error, truncated
  EXPECT_EQ(rows, 142);
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  std::free(pixels);
}

TEST_F(PdfextTable, ConversionWithoutOptionsAndPaintsOutsideAnImport) {
  const std::string pdf = PagesPdf("convert.pdf", {"/MediaBox [0 0 100 100]"});
  EXPECT_EQ(PDFEXT_slot<PDFEXT_ConvertToOutDirFn>(table, PDFEXT_SLOT_CONVERT_TO_OUTDIR)(pdf.c_str(), nullptr), 0);
  PDFIN_TABLE* in = _PDFIN_AcquireSuite();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->findRegisteredPaint(3, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(PDFIN_FindRegisteredPaint(3, nullptr, nullptr, nullptr), nullptr);
}

// The slots are the functions of the same names.
TEST_F(PdfextTable, SlotsAreTheNamedFunctions) {
  EXPECT_EQ(table->slots[PDFEXT_SLOT_INIT], reinterpret_cast<PDFEXT_Slot>(&PDFEXT_Init));
  EXPECT_EQ(table->slots[PDFEXT_SLOT_RELEASE], reinterpret_cast<PDFEXT_Slot>(&PDFEXT_Release));
  const std::string pdf = PagesPdf("named.pdf", {"/MediaBox [0 0 100 100]"});
  PDFEXT_DOC_INFO_BLOCK a{}, b{};
  ASSERT_EQ(PDFEXT_CopyDocInfo(pdf.c_str(), &a), 1);
  ASSERT_EQ(PDFEXT_slot<PDFEXT_CopyDocInfoFn>(table, PDFEXT_SLOT_COPY_DOC_INFO)(pdf.c_str(), &b), 1);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(PDFEXT_GetInfoValue(pdf.c_str()), PDFINFO_KIND_PDF);
  const std::int32_t previous = PDFEXT_SetThumbnailCacheSize(5);
  EXPECT_EQ(PDFEXT_SetThumbnailCacheSize(previous), 5);
  std::int32_t count = -1;
  EXPECT_EQ(PDFEXT_CountAnnotations(pdf.c_str(), &count),
            PDFEXT_slot<PDFEXT_CountAnnotationsFn>(table, PDFEXT_SLOT_COUNT_ANNOTATIONS)(pdf.c_str(), &count));
  EXPECT_EQ(count, 0);
  PDFEXT_FreeCache();
}

TEST(PdfextPhysicalPage, SelectedNumberToPosition) {
  const std::int32_t numbers[] = {3, 4, 5};
  EXPECT_EQ(PDFEXT_PhysicalPage(numbers, 3, 4), 2);
  EXPECT_EQ(PDFEXT_PhysicalPage(numbers, 3, 9), 0);
  EXPECT_EQ(PDFEXT_PhysicalPage(numbers, 3, 0), 0);
  EXPECT_EQ(PDFEXT_PhysicalPage(nullptr, 0, 1), 0);
}

}  // namespace
