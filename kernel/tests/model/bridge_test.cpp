// The PDF extension bridge (the extension absent, then a table installed, then every slot) and the cache-file
// entry points the kernel reaches in the colour management.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "model/kpdf.h"
#include "pdflib/pdfl.h"
#include "pdflib/pdflib_start.h"
#include "reuse/reuse_msg.h"
#include "tcms_cachefile.h"
#include "kernel_test_util.h"
#include "grs_test_util.h"

namespace {

// Counts the calls that reach CopyInfo. The first test also passes its address as an OBJ* that is
// not null, so nothing may read an object through it.
int gCalls = 0;
int Init(PDFEXT_TABLE*) { return 1; }
int CopyInfo(const char*, PDFEXT_DOC_INFO_BLOCK*) { return ++gCalls; }
// The table is static because the bridge is handed a pointer that must outlive this call. Two
// slots are filled and the others stay null from static initialisation, which the checks on empty
// slots in the first test rely on.
PDFEXT_TABLE* AcquireTable() {
  static PDFEXT_TABLE table{};
  table.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(&Init);
  table.slots[PDFEXT_SLOT_COPY_DOC_INFO] = reinterpret_cast<PDFEXT_Slot>(&CopyInfo);
  return &table;
}

// A table whose every slot notes its number and what it was given, and answers a value of its
// own: the bridge passes the arguments through and the results back unchanged.
std::vector<int> gSlots;
// One flat list for all slots, in call order, compared by address and not by content. A string
// argument therefore matches only if the bridge hands on the very pointer it was given.
std::vector<const void*> gArgs;
void Note(int slot, std::initializer_list<const void*> args) {
  gSlots.push_back(slot);
  gArgs.insert(gArgs.end(), args);
}
int gInits = 0;
int NoteInit(PDFEXT_TABLE* t) {
  ++gInits;
  Note(0, {t});
  return 1;
}
int NoteRelease(OBJ* o) {
  Note(1, {o});
  return 1;
}
int NoteRead(OBJ* o) {
  Note(2, {o});
  return 21;
}
int NoteImport(OBJ* o) {
  Note(3, {o});
  return 2;
}
int NoteRgb(OBJ* o, void* r, ICT_Image** i, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
            std::int32_t* e) {
  Note(4, {o, r, i, a, b, c, d, e});
  return 41;
}
int NoteSeparations(OBJ* o, void* r, ICT_Image** i, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                    std::int32_t* e, std::int32_t* f) {
  Note(5, {o, r, i, a, b, c, d, e, f});
  return 51;
}
int NoteCopy(const char* p, PDFEXT_DOC_INFO_BLOCK* b) {
  Note(6, {p, b});
  return 61;
}
int NoteKind(const char* p) {
  Note(9, {p});
  return 17;
}
// Gives two results an address to return: the thumbnail's pixels and, through gPaint, the
// registered paint. The tests compare the pointers and do not read the value.
std::uint32_t gPixel = 0xFF102030u;
std::uint32_t* NoteThumbnail(const char* p, std::int32_t s, std::int32_t* r, std::int32_t* c, std::int32_t e) {
  // Pointers and integers are noted in two calls, so one thumbnail request adds slot 10 twice to
  // gSlots. The order also differs from the parameters: p, r, c, then s and e, so a size of 3 with
  // a last argument of 1 ends as n(3), n(1).
  Note(10, {p, r, c});
  Note(10, {reinterpret_cast<const void*>(static_cast<std::intptr_t>(s)),
            reinterpret_cast<const void*>(static_cast<std::intptr_t>(e))});
  return &gPixel;
}
std::int32_t NoteCapacity(std::int32_t capacity) {
  // The integer is widened to pointer size and stored as an address so that it fits in gArgs. A
  // capacity of 8 is found there as n(8).
  Note(11, {reinterpret_cast<const void*>(static_cast<std::intptr_t>(capacity))});
  return 4;
}
void NoteFree() { Note(12, {}); }
int NoteConvert(const char* p, VURO_Object* o) {
  Note(13, {p, o});
  return 131;
}
int NoteAnnotations(const char* p, std::int32_t* c) {
  Note(14, {p, c});
  *c = 7;
  return 141;
}
PAINT_HANDLE* gPaint = reinterpret_cast<PAINT_HANDLE*>(&gPixel);
// This function sits in the separate PDFIN_TABLE, so it notes 99, a number that no slot filled
// here uses. The caller of KPDF_find_registered_paint gives three arguments; the second one here
// is added by the bridge and expected to be null.
PAINT_HANDLE* NotePaint(std::int32_t index, void* ignored, void* a, void* b) {
  Note(99, {reinterpret_cast<const void*>(static_cast<std::intptr_t>(index)), ignored, a, b});
  return gPaint;
}
template <class Fn>
PDFEXT_Slot S(Fn fn) {
  // The cast drops the signature, so the compiler cannot check a function against its slot.
  // Parameters and result must match the type the bridge casts back to, or the call is undefined.
  return reinterpret_cast<PDFEXT_Slot>(fn);
}
PDFEXT_TABLE* AcquireNoting() {
  static PDFEXT_TABLE table{};
  // Cleared on every acquisition, so nothing remains from an earlier use of the static table.
  // Slots 7 and 8 are left null.
  table = PDFEXT_TABLE{};
  table.slots[0] = S(&NoteInit);
  table.slots[1] = S(&NoteRelease);
  table.slots[2] = S(&NoteRead);
  table.slots[3] = S(&NoteImport);
  table.slots[4] = S(&NoteRgb);
  table.slots[5] = S(&NoteSeparations);
  table.slots[6] = S(&NoteCopy);
  table.slots[9] = S(&NoteKind);
  table.slots[10] = S(&NoteThumbnail);
  table.slots[11] = S(&NoteCapacity);
  table.slots[12] = S(&NoteFree);
  table.slots[13] = S(&NoteConvert);
  table.slots[14] = S(&NoteAnnotations);
  return &table;
}
PDFIN_TABLE* AcquireNotingPaints() {
  static PDFIN_TABLE table{&NotePaint};
  return &table;
}

}  // namespace

// The message is compared with the whole of gOut, so gOut must be empty on entry and the failed
// start must not have been reported before in this process.
TEST(PdfBridge, AnAbsentExtensionAnswersZeroAndReportsOnce) {
  msg_set_callback(&Collect);
  EXPECT_EQ(KPDF_get_info_value(nullptr), 0);
  EXPECT_EQ(KPDF_convert_to_outdir(nullptr, nullptr), 0);
  KPDF_release(nullptr);
  EXPECT_EQ(gOut, "CANT INITIALIZE PDFEXT\n");
  EXPECT_EQ(KPDF_read_doc_info(reinterpret_cast<OBJ*>(&gCalls)), 0);
  EXPECT_EQ(KPDF_import_page(reinterpret_cast<OBJ*>(&gCalls)), 0);
  EXPECT_EQ(KPDF_thumbnail("a.pdf", 1, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(KPDF_set_thumbnail_cache_size(8), 0);
  KPDF_free_cache();
  EXPECT_EQ(KPDF_count_annotations("a.pdf", nullptr), 0);
  EXPECT_EQ(KPDF_find_registered_paint(1, nullptr, nullptr), nullptr);
  EXPECT_EQ(gOut, "CANT INITIALIZE PDFEXT\n");  // reported once
  // Opened twice after the failed start: 0 both times, still reported once.
  EXPECT_EQ(PDFEXT_open_suite(), 0);
  EXPECT_EQ(PDFEXT_open_suite(), 0);
  EXPECT_EQ(PDFEXT_call_import_page(reinterpret_cast<OBJ*>(&gCalls)), 0);
  EXPECT_EQ(PDFEXT_call_read_doc_info(reinterpret_cast<OBJ*>(&gCalls)), 0);
  EXPECT_EQ(gOut, "CANT INITIALIZE PDFEXT\n");
  PDFEXT_DOC_INFO_BLOCK block{};
  EXPECT_EQ(KPDF_copy_doc_info("a.pdf", &block), 0);  // no table
  // Installing a table after the failed start takes effect at once: the same call that answered 0
  // now reaches CopyInfo and answers 1.
  KPDF_set_tables(&AcquireTable, nullptr);
  EXPECT_EQ(KPDF_copy_doc_info("a.pdf", &block), 1);
  EXPECT_EQ(KPDF_copy_doc_info("", &block), 0);  // nothing is called for an empty path
  EXPECT_EQ(KPDF_copy_doc_info("a.pdf", nullptr), 0);
  // Still 1 after three calls with the table installed, so the empty path and the null block were
  // turned away before the slot.
  EXPECT_EQ(gCalls, 1);
  // Slots the table leaves empty answer 0.
  EXPECT_EQ(KPDF_preview_rgb(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KPDF_get_info_value("a.pdf"), 0);
  EXPECT_EQ(KPDF_convert_to_outdir("a.pdf", nullptr), 0);
  // The tables are process-wide state, so they are taken out again for the tests that follow.
  KPDF_set_tables(nullptr, nullptr);
  KRN_reset_print_hooks();
}

TEST(PdfBridge, EverySlotIsReachedWithItsArgumentsAndItsResult) {
  msg_set_callback(&Collect);
  gOut.clear();
  gSlots.clear();
  gArgs.clear();
  gInits = 0;
  KPDF_set_tables(&AcquireNoting, &AcquireNotingPaints);
  // Supplies distinct addresses for the opaque handles. The noting functions store them without
  // reading them, and because they differ, two swapped arguments would show up in gArgs.
  int anchor[16] = {};
  OBJ* placed = reinterpret_cast<OBJ*>(&anchor[0]);
  void* resolution = &anchor[1];
  ICT_Image* image = nullptr;
  std::int32_t outs[6] = {};
  auto* options = reinterpret_cast<VURO_Object*>(&anchor[2]);
  PDFEXT_DOC_INFO_BLOCK block{};
  const char* path = "placed.pdf";

  // The first call also fetches the table and runs its init slot, which is why slot 0 precedes
  // slot 2 in the expected list.
  EXPECT_EQ(KPDF_read_doc_info(placed), 21);
  EXPECT_EQ(KPDF_import_page(placed), 2);
  EXPECT_EQ(KPDF_preview_rgb(placed, resolution, &image, &outs[0], &outs[1], &outs[2], &outs[3], &outs[4]), 41);
  EXPECT_EQ(
      KPDF_preview_separations(placed, resolution, &image, &outs[0], &outs[1], &outs[2], &outs[3], &outs[4], &outs[5]),
      51);
  EXPECT_EQ(KPDF_copy_doc_info(path, &block), 61);
  EXPECT_EQ(KPDF_get_info_value(path), 17);
  EXPECT_EQ(KPDF_thumbnail(path, 3, &outs[0], &outs[1], 1), &gPixel);
  EXPECT_EQ(KPDF_set_thumbnail_cache_size(8), 4);
  KPDF_free_cache();
  EXPECT_EQ(KPDF_convert_to_outdir(path, options), 131);
  std::int32_t count = 0;
  EXPECT_EQ(KPDF_count_annotations(path, &count), 141);
  EXPECT_EQ(count, 7);
  KPDF_release(placed);
  EXPECT_EQ(KPDF_find_registered_paint(5, &anchor[3], &anchor[4]), gPaint);

  const std::vector<int> slots = {0, 2, 3, 4, 5, 6, 9, 10, 10, 11, 12, 13, 14, 1, 99};
  EXPECT_EQ(gSlots, slots);
  EXPECT_EQ(gInits, 1);  // taken once
  const auto* t = static_cast<const void*>(KPDF_table());
  auto n = [](std::intptr_t v) { return reinterpret_cast<const void*>(v); };
  // The arguments of the calls above laid end to end, 38 in all: one for init, one each for read
  // and import, eight for the RGB preview, nine for the separations, and so on. A new argument in
  // a noting function shifts everything after it.
  const std::vector<const void*> args = {
      t,        placed, placed,     placed, resolution, &image,   &outs[0],   &outs[1],  &outs[2], &outs[3],
      &outs[4], placed, resolution, &image, &outs[0],   &outs[1], &outs[2],   &outs[3],  &outs[4], &outs[5],
      path,     &block, path,       path,   &outs[0],   &outs[1], n(3),       n(1),      n(8),     path,
      options,  path,   &count,     placed, n(5),       nullptr,  &anchor[3], &anchor[4]};
  EXPECT_EQ(gArgs, args);
  EXPECT_EQ(gOut, "");
  KPDF_set_tables(nullptr, nullptr);
  KRN_reset_print_hooks();
}

TEST(CacheFiles, NullFilesAndUnwritableFolders) {
  EXPECT_EQ(TCMS_CacheFileFlush(nullptr), -1);
  EXPECT_EQ(TCMS_CacheFileDelete(nullptr), 0);
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::path(QX_TEST_TMP_DIR) / ("kernel-cache-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "cache.res").string();
  TCacheFile* file = TCMS_CacheFileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(TCMS_CacheFileAddTopic(file, "books"), 0);
  ASSERT_EQ(TCMS_CacheFileSetItem(file, "books", "count", "3", false, false), 0);
  EXPECT_EQ(TCMS_CacheFileFlush(file), 0);
  // Root is not held back by permission bits, so the failing flush can be provoked only as another
  // user.
  if (::geteuid() != 0) {
    // Without write permission on the folder no entry in it can be created, renamed or removed,
    // though it can still be listed and entered.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ASSERT_EQ(TCMS_CacheFileSetItem(file, "books", "count", "4", false, false), 0);
    EXPECT_EQ(TCMS_CacheFileFlush(file), -1);
    // Write permission has to return before the clean-up, since remove_all must delete entries
    // inside the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(TCMS_CacheFileDelete(file), 0);
  std::filesystem::remove_all(folder);
}

// The kernel's exit step ends the PDF library the extension started, however often it was
// started: the start's use count is cleared with it, so the next start initialises it again.
TEST(PdfBridge, ExitStepEndsTheStartedLibrary) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("kpdf-exit-" + std::to_string(getpid()));
  for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
    fs::create_directories(root / "data" / sub);
  fs::create_directories(root / "tmp");
  setenv("QX_DAT", (root / "data").c_str(), 1);
  setenv("QX_TMP", (root / "tmp").c_str(), 1);
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  // The second start raises the use count to two, so a single ordinary stop would not be enough to
  // end the library.
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  KPDF_set_tables(&AcquireTable, nullptr);
  KPDF_exit_step();
  // Stop answers with an error text here, where a start that succeeds answers null. Had the exit
  // step left a use counted, this text would not come back.
  EXPECT_STREQ(PDFLIB_Stop(), "PDF library is not initialised and can not be terminated");
  EXPECT_FALSE(pdfl::Initialized());
  EXPECT_EQ(PDFLIB_ThreadCoreHFT(), nullptr);
  ASSERT_EQ(PDFLIB_Start(), nullptr);
  EXPECT_TRUE(pdfl::Initialized());
  KPDF_exit_step();
  EXPECT_FALSE(pdfl::Initialized());
  KPDF_exit_step();  // nothing left to end
  KPDF_set_tables(nullptr, nullptr);
  unsetenv("QX_DAT");
  unsetenv("QX_TMP");
  fs::remove_all(root);
}
