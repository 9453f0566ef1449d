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

namespace {

// The copy the kernel and the builder take (validity, producer, page numbers, settings, whether
// the output intent gives the inks) reads no page beyond the first, so that opening a long
// document does not cost its pages: no page tables and no colorants of the pages. The caller
// that asks for the inks afterwards (a placed file's information) gets every page's, as a read
// of the whole file gives them, from the same cache entry, completed in place.
TEST_F(PdfextTable, TheCopyReadsNoPagesAndTheInksAreGivenWhenAsked) {
  const std::string ps =
      "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
      "0.2 0.4 0 0 setcmykcolor 10 10 50 50 rectfill showpage\n"
      "[/Separation (Spot Orange) /DeviceCMYK {dup 0.5 mul exch 0 exch 0}] setcolorspace 1 setcolor 60 60 40 40 "
      "rectfill showpage\n"
      "[/Separation (Varnish Plate) /DeviceCMYK {0 0 0 4 -1 roll 0.1 mul}] setcolorspace 0.5 setcolor 10 10 80 80 "
      "rectfill showpage\n";
  const std::string pdf = GhostscriptPdf("lazy-inks", ps);
  Info whole(pdf);
  ASSERT_EQ(whole->valid, 1);
  ASSERT_EQ(whole->pageCount, 3);
  ASSERT_GE(whole->inkCount, 6);  // the process inks and both spots

  PDFEXT_DOC_INFO_BLOCK block{};
  ASSERT_EQ(PDFEXT_CopyDocInfo(pdf.c_str(), &block), 1);
  PDFINFO_DocInfo copy;
  std::memcpy(&copy, block.bytes, sizeof copy);
  EXPECT_EQ(copy.valid, 1);
  EXPECT_EQ(copy.kind, PDFINFO_KIND_PDF);
  EXPECT_EQ(copy.pageCount, 3);
  ASSERT_NE(copy.pageNumbers, nullptr);
  EXPECT_EQ(std::vector<int>(copy.pageNumbers, copy.pageNumbers + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(copy.producerClass, whole->producerClass);
  EXPECT_EQ(copy.inksFromOutputIntent, 0);
  EXPECT_EQ(copy.pdfVersion, whole->pdfVersion);
  EXPECT_EQ(std::memcmp(&copy.geometry, &whole->geometry, sizeof copy.geometry), 0);
  EXPECT_EQ(copy.pageInks, nullptr);
  EXPECT_EQ(copy.pageGeometries, nullptr);
  EXPECT_EQ(copy.inkCount, 0);
  EXPECT_EQ(PDFEXT_GetInfoValue(pdf.c_str()), PDFINFO_KIND_PDF);

  // Asked for, the inks are every page's, in the order and with the page table of the whole read.
  const PDFINFO_DocInfo* asked = PDFINFO_GetHeader(pdf.c_str());
  EXPECT_EQ(PDFINFO_HeaderCount(), 1);
  ASSERT_EQ(asked->valid, 1);
  ASSERT_EQ(asked->inkCount, whole->inkCount);
  for (int i = 0; i < asked->inkCount; ++i) {
    EXPECT_STREQ(asked->inks[i].sourceName, whole->inks[i].sourceName) << i;
    EXPECT_STREQ(asked->inks[i].name, whole->inks[i].name) << i;
  }
  ASSERT_NE(asked->pageInks, nullptr);
  ASSERT_NE(asked->pageGeometries, nullptr);
  for (int j = 0; j < 3; ++j) {
    std::vector<std::int32_t> inks;
    PAGERANGE_ENTRY* e = PAGELIST_find(asked->pageInks, j);
    if (e && e->inks)
      for (int k = 0; k < DA_count(e->inks); ++k) inks.push_back(*static_cast<std::int32_t*>(DA_at(e->inks, k)));
    EXPECT_EQ(inks, whole.PageInks(j)) << "page " << j + 1;
    EXPECT_EQ(std::memcmp(&PRT_find(asked->pageGeometries, j)->geometry, &PRT_find(whole->pageGeometries, j)->geometry,
                          sizeof(PAGE_GEOMETRY)),
              0)
        << "page " << j + 1;
  }

  // Once read whole, the copy is the whole record.
  ASSERT_EQ(PDFEXT_CopyDocInfo(pdf.c_str(), &block), 1);
  std::memcpy(&copy, block.bytes, sizeof copy);
  EXPECT_EQ(copy.inkCount, whole->inkCount);
  EXPECT_NE(copy.pageInks, nullptr);
  EXPECT_EQ(PDFINFO_HeaderCount(), 1);
}

}  // namespace
