// Pages of the document builder: numbering, the default device matrix, boxes, labels, page
// files and the file manager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paintattr.h"
#include "model/cntobj.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_page.h"
#include "odlquorpdf_colormgt.h"
#include "pdfdict.h"
#include "tools/solid.h"
#include "vuro/pagedevice_baseclass.h"
#include "vuro/typed_baseclass.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "tests/kernel_test_util.h"
#include "document/settings.h"
#include "reuse/rdb.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_utils.h"
#include "platform/os/os.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

ODL_TQUORPDF* NewBuilder() { return static_cast<ODL_TQUORPDF*>(ODL_ConsumerAddRef(new ODL_TQUORPDF(nullptr))); }

void SetInt(ODL_TQUORPDF* b, const char* name, int32_t v) { b->Option(name, &v, kVURO_Integer); }
void SetReal(ODL_TQUORPDF* b, const char* name, double v) { b->Option(name, &v, kVURO_Double); }

void Begin(ODL_TQUORPDF* b, int32_t nr = 0) {
  if (nr)
    b->JobStructure(ODL_BEGINPAGE, &nr, kVURO_Integer);
  else
    b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
}
void End(ODL_TQUORPDF* b, int32_t consolidate = 1) { b->JobStructure(ODL_ENDPAGE, &consolidate, kVURO_Integer); }

// Job information "BOX": a Dict holding arrays of four numbers under box names.
void Boxes(ODL_TQUORPDF* b, std::initializer_list<std::pair<const char*, std::vector<double>>> boxes) {
  VURO_Object* dict = VURO_New(VURO_DictClass());
  for (const auto& [name, v] : boxes) {
    VURO_Object* array = VURO_New(VURO_ArrayClass());
    for (double x : v) VURO_ArPutDoubleAt(array, x, -2);
    VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, name);
  }
  b->JobInfo(ODL_JOBINFO_BOX, dict, kVURO_Object);
  VURO_Destruct(dict);
}

void Label(ODL_TQUORPDF* b, const char* text) {
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  VURO_ArPutAt(array, text, kVURO_StringCopy, -2);
  b->JobInfo("PAGE", array, kVURO_Object);
  VURO_Destruct(array);
}

// The base names of the files the builder flushed.
std::vector<std::string> Flushed(const ODL_TQUORPDF* b) {
  std::vector<std::string> names;
  for (const std::string& f : b->FlushedFiles()) names.push_back(f.substr(f.find_last_of('/') + 1));
  return names;
}

}  // namespace

TEST(OdlQuorPdfPage, Numbering) {
  struct Case {
    int32_t offset;
    std::vector<int32_t> given;
    std::vector<int32_t> numbers;
  };
  const Case cases[] = {
      {1, {0, 0, 0}, {1, 2, 3}},
      {10, {0, 0, 0, 5}, {10, 11, 12, 14}},
      {0, {0, 4, 0}, {1, 4, 5}},
  };
  for (const Case& c : cases) {
    ODL_TQUORPDF* b = NewBuilder();
    SetInt(b, "OFFSET_PAGENUMBER", c.offset);
    SetInt(b, "SILENT", 1);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    for (size_t i = 0; i < c.given.size(); ++i) {
      Begin(b, c.given[i]);
      EXPECT_EQ(b->PageState()->pageNumber, c.numbers[i]) << c.offset << " page " << i;
      End(b);
    }
    ODL_ConsumerRelease(b);
  }
  // A page ended without consolidation is not counted.
  ODL_TQUORPDF* b = NewBuilder();
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(b);
  End(b, 0);
  Begin(b);
  EXPECT_EQ(b->PageState()->pageNumber, 1);
  End(b);
  EXPECT_EQ(b->PageState()->pagesInJob, 1);
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdfPage, ProcessingMessagesAndPageNotFound) {
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  KernelMessages messages;
  job->builder->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(job->builder);
  End(job->builder);
  job->builder->JobStructure(ODL_ENDJOB, nullptr, 0);
  EXPECT_EQ(messages.Count("Processing Page 1 ... "), 1);
  EXPECT_EQ(messages.Count("Page Not Found"), 0);
  ODLQUORPDF_FreeJob(job);

  job = ODLQUORPDF_NewJob();
  job->builder->JobStructure(ODL_BEGINJOB, nullptr, 0);
  job->builder->JobStructure(ODL_ENDJOB, nullptr, 0);
  EXPECT_EQ(messages.Count("Page Not Found"), 1);
  EXPECT_EQ(KRN_message_count(2), 1);
  ODLQUORPDF_FreeJob(job);
}

// The resolution reaches the page device also when its resolution array is locked and
// read-only; both states are back afterwards.
TEST(OdlQuorPdfPage, TheDeviceResolutionIsSetOnALockedReadOnlyArray) {
  ODL_TQUORPDF* b = NewBuilder();
  VURO_Object* device = b->GetPageDevice();
  ODLQUORPDF_SetDeviceResolution(b, 300, 300);
  void* value = nullptr;
  int32_t kind = 0;
  ASSERT_EQ(VURO_DiGetStringKey(VURO_PdGetDict(device), &value, &kind, ODL_PD_HWRESOLUTION), 0);
  auto* array = static_cast<VURO_Object*>(value);
  ASSERT_TRUE(VURO_IsA(array, "ArrayTyped"));
  VURO_TypedSetAccess(array, 1);
  VURO_TypedSetLock(array, 1);
  ODLQUORPDF_SetDeviceResolution(b, 4800, 4800);
  // The page device's own resolution matrix (h/72, v/72).
  double m[6];
  b->ODL_TBase::GetHWResolution(m);
  EXPECT_DOUBLE_EQ(m[0], 4800.0 / 72);
  EXPECT_DOUBLE_EQ(m[3], 4800.0 / 72);
  EXPECT_EQ(VURO_TypedGetAccess(array), 1);
  EXPECT_EQ(reinterpret_cast<VURO_ArrayTyped*>(array)->typed.lock, 1);
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdfPage, DefaultDeviceMatrix) {
  ODL_TQUORPDF* b = NewBuilder();
  // A4 in points on the page device.
  VURO_Object* device = b->GetPageDevice();
  VURO_Object* change = VURO_New(VURO_DictClass());
  VURO_Object* size = VURO_New(VURO_ArrayClass());
  VURO_ArPutDoubleAt(size, 595.2755905511812, -2);
  VURO_ArPutDoubleAt(size, 841.8897637795276, -2);
  VURO_DiPutStringKey(change, size, kVURO_ObjectCopy, ODL_PD_PAGESIZE);
  ASSERT_EQ(VURO_PdSetDict(device, change), 0);
  VURO_Destruct(change);
  ODLQUORPDF_SetDeviceResolution(b, 300, 600);

  double m[6];
  b->GetHWResolution(m);
  const double k = 25.4 / 72;
  EXPECT_DOUBLE_EQ(m[0], k);
  EXPECT_DOUBLE_EQ(m[3], -k);
  EXPECT_NEAR(m[5], 297.0, 1e-9);
  // A point at the top left is (0, 0) mm, the bottom right is (210, 297) mm.
  EXPECT_NEAR(595.2755905511812 * m[0] + m[4], 210.0, 1e-9);
  EXPECT_NEAR(0 * m[3] + m[5], 297.0, 1e-9);
  EXPECT_NEAR(841.8897637795276 * m[3] + m[5], 0.0, 1e-9);
  double y = 0, x = 0;
  b->DeviceResolution(&y, &x);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 600);

  SetReal(b, "HOFFSET", 5);
  SetReal(b, "VOFFSET", 7);
  b->GetHWResolution(m);
  EXPECT_DOUBLE_EQ(m[4], 5);
  EXPECT_NEAR(m[5], 290.0, 1e-9);

  // On a forced sheet of 300 by 400 mm the page is centred.
  SetInt(b, "FORCEDPAGESIZE", 2);
  SetReal(b, "FORCED_HSIZE", 300);
  SetReal(b, "FORCED_VSIZE", 400);
  b->GetHWResolution(m);
  EXPECT_NEAR(m[4], 45.0, 1e-9);
  EXPECT_NEAR(m[5], 297.0 + 51.5, 1e-9);
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdfPage, BoxesAndGeometry) {
  ODL_TQUORPDF* b = NewBuilder();
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(b);
  Boxes(b, {{"CropBox", {10, 20, 110, 220}}});
  Boxes(b, {{"MediaBox", {0, 0, 200, 300}}});
  const ODLQUORPDF_PageState* p = b->PageState();
  EXPECT_EQ(p->refRank, 2);  // the crop box stays the reference
  EXPECT_EQ(p->refBox[2], 110);
  EXPECT_TRUE(p->mediaBox.present);
  EXPECT_TRUE(p->cropBox.present);
  EXPECT_FALSE(p->artBox.present);
  const ODLQUORPDF_PageGeometry g = b->PageGeometry(false);
  const double k = 25.4 / 72;
  EXPECT_NEAR(g.width, 100 * k, 1e-9);
  EXPECT_NEAR(g.height, 200 * k, 1e-9);
  EXPECT_NEAR(g.left, 10 * k, 1e-9);
  EXPECT_NEAR(g.right, 90 * k, 1e-9);
  EXPECT_NEAR(g.top, 80 * k, 1e-9);
  EXPECT_NEAR(g.bottom, 20 * k, 1e-9);
  // A trim box outranks the crop box; an array of another length is no box.
  Boxes(b, {{"TrimBox", {20, 30, 100, 200}}, {"ArtBox", {1, 2, 3}}});
  EXPECT_EQ(b->PageState()->refRank, 4);
  EXPECT_FALSE(b->PageState()->artBox.present);
  End(b);
  // A new page starts without boxes.
  Begin(b);
  EXPECT_EQ(b->PageState()->refRank, 0);
  EXPECT_FALSE(b->PageState()->mediaBox.present);
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdfPage, PageFiles) {
  struct Case {
    int32_t split;
    int32_t offset;
    std::vector<const char*> labels;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {2, 1, {nullptr, nullptr, nullptr, nullptr, nullptr}, {"name_001_002.grs", "name_003_004.grs", "name_005.grs"}},
      {1, 1, {nullptr, nullptr}, {"name_001.grs", "name_002.grs"}},
      {999, 1, {nullptr, nullptr, nullptr}, {"name.grs"}},
      {0, 1, {nullptr, nullptr}, {}},
      {1, 0, {"7", "A/1", "8"}, {"name_007.grs", "name_A_1.grs", "name_8.grs"}},
  };
  for (const Case& c : cases) {
    ODL_TQUORPDF* b = NewBuilder();
    b->SetInputPath("/in/name.pdf");
    SetInt(b, "SPLITPAGES", c.split);
    SetInt(b, "OFFSET_PAGENUMBER", c.offset);
    SetInt(b, "SILENT", 1);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    for (const char* label : c.labels) {
      Begin(b);
      if (label) Label(b, label);
      End(b);
    }
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    EXPECT_EQ(Flushed(b), c.files) << c.split;
    for (const std::string& f : b->FlushedFiles()) EXPECT_EQ(f.rfind("/in/", 0), 0u) << f;
    ODL_ConsumerRelease(b);
  }
  EXPECT_EQ(ODLQUORPDF_PageFileName("n", 1, "a\"b*c:d<e>f?g\\h", 0, 1, 1), "n_a_b_c_d_e_f_g_h");
  EXPECT_EQ(ODLQUORPDF_PageFileName("n", 3, "x", 0, 4, 6), "n_004_006");
}

// The load's output path names the files of a job; they go into its folder.
TEST(OdlQuorPdfPage, PageFilesNamedAfterOutputPath) {
  struct Case {
    int32_t split;
    int pages;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {999, 2, {"job.grs"}},
      {1, 2, {"job_001.grs", "job_002.grs"}},
  };
  for (const Case& c : cases) {
    IO_push_load_options();
    const char* spec = "/out/job.grs";
    ASSERT_EQ(IO_set_load_option("QUOR_OUTSPEC", kIO_Text, spec), 0);
    ODL_TQUORPDF* b = NewBuilder();
    b->SetInputPath("/in/name.pdf");
    SetInt(b, "SPLITPAGES", c.split);
    SetInt(b, "SILENT", 1);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    for (int i = 0; i < c.pages; ++i) {
      Begin(b);
      End(b);
    }
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    EXPECT_EQ(Flushed(b), c.files) << c.split;
    for (const std::string& f : b->FlushedFiles()) EXPECT_EQ(f.rfind("/out/", 0), 0u) << f;
    ODL_ConsumerRelease(b);
    IO_pop_load_options();
  }
}

TEST(OdlQuorPdfPage, DifferentPageSizesSplit) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", "0"}});
  // The user setting that forbids different page sizes in one output.
  const std::string config = TestFolder() + "/odlquorpdf_cfg_" + std::to_string(getpid()) + ".rdb";
  ASSERT_NE(cfg_open(config.c_str()), 0);
  cfg_set("USER SETUP", "allow_different_page_sizes", "0");
  IO_reset_settings_for_tests();
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* b = job->builder;
  b->SetInputPath("/in/name.pdf");
  SetInt(b, "SILENT", 1);
  KernelMessages messages;
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(b);
  Boxes(b, {{"TrimBox", {0, 0, 200, 300}}, {"MediaBox", {0, 0, 200, 300}}});
  End(b);
  Begin(b);
  Boxes(b, {{"TrimBox", {0, 0, 400, 300}}, {"MediaBox", {0, 0, 400, 300}}});
  End(b);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  EXPECT_EQ(messages.Count("Detected different page sizes : output file has been split"), 1);
  EXPECT_EQ(Flushed(b), (std::vector<std::string>{"name_001.grs", "name_002.grs"}));
  ODLQUORPDF_FreeJob(job);
  cfg_close();
  std::remove(config.c_str());
  IO_reset_settings_for_tests();

  // Allowed different sizes mark the document instead.
  job = ODLQUORPDF_NewJob();
  b = job->builder;
  b->SetInputPath("/in/name.pdf");
  SetInt(b, "SILENT", 1);
  SetInt(b, "ALLOWDIFFERENTPAGESIZES", 1);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(b);
  Boxes(b, {{"TrimBox", {0, 0, 200, 300}}});
  End(b);
  Begin(b);
  Boxes(b, {{"TrimBox", {0, 0, 400, 300}}});
  End(b);
  EXPECT_TRUE(b->PageState()->differentSizes);
  EXPECT_TRUE(b->FlushedFiles().empty());
  ODLQUORPDF_FreeJob(job);
}

TEST(OdlQuorPdfPage, FilesOfAFailedJob) {
  const std::string dir = TestFolder() + "/odlquorpdf_files_" + std::to_string(getpid());
  qxos::MakeDirectories(dir);
  struct Case {
    int32_t keep;
    int32_t status;
    bool kept;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 1, true}}) {
    ODL_TQUORPDF* b = NewBuilder();
    SetInt(b, "KEEP_IMAGES_ON_FAIL", c.keep);
    SetInt(b, "SILENT", 1);
    const std::string image = dir + "/image.ct", dropped = dir + "/dropped.ct";
    std::ofstream(image) << "x";
    std::ofstream(dropped) << "x";
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    Begin(b);
    EXPECT_EQ(b->RegisterOutput(dropped.c_str()), 1);
    End(b, 0);  // the page's files go with it
    EXPECT_FALSE(qxos::PathExists(dropped));
    Begin(b);
    EXPECT_EQ(b->RegisterOutput(image.c_str()), 2);
    End(b);
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    EXPECT_TRUE(qxos::PathExists(image));  // the validity is not known yet
    b->RegisterValid(c.status);
    EXPECT_EQ(qxos::PathExists(image), c.kept) << c.keep << " " << c.status;
    std::remove(image.c_str());
    ODL_ConsumerRelease(b);
  }
  qxos::RemoveTree(dir);
}

// Page files written into the kernel's document and loaded again by its native loader.
namespace {

namespace fs = std::filesystem;

class OdlQuorPdfPageFiles : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("odlquorpdf-pages-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
  }
  void TearDown() override { CloseKernelAndRemove(folder); }
};

}  // namespace

namespace {

// What a page file keeps of an object: its box, the inks of its fill and their tints.
struct Drawn {
  float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  std::vector<std::pair<std::string, double>> inks;
  bool operator==(const Drawn& o) const {
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1e-3; };
    if (!near(xmin, o.xmin) || !near(ymin, o.ymin) || !near(xmax, o.xmax) || !near(ymax, o.ymax)) return false;
    if (inks.size() != o.inks.size()) return false;
    for (size_t i = 0; i < inks.size(); ++i)
      if (inks[i].first != o.inks[i].first || !near(inks[i].second, o.inks[i].second)) return false;
    return true;
  }
};
std::ostream& operator<<(std::ostream& out, const Drawn& d) {
  out << "[" << d.xmin << " " << d.ymin << " " << d.xmax << " " << d.ymax;
  for (const auto& [ink, tint] : d.inks) out << " " << ink << "=" << tint;
  return out << "]";
}

Drawn DrawnOf(OBJ* o) {
  Drawn d;
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, o);
  d.xmin = box.xmin, d.ymin = box.ymin, d.xmax = box.xmax, d.ymax = box.ymax;
  ATTR* a = OBJ_find_attribute(o, &ATTR_is_fillpaint);
  PAINT* solid = a ? PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint) : nullptr;
  for (int i = 0; solid && i < SOLID_ink_count(solid); ++i)
    d.inks.emplace_back(SOLID_entry(solid, i)->ink->name, SOLID_entry(solid, i)->tint);
  return d;
}

// The objects of every layer of the page, the topmost first.
std::vector<Drawn> DrawnOfPage(OBJ* page) {
  std::vector<Drawn> out;
  for (OBJ* layer = page->first_child; layer; layer = layer->next)
    for (OBJ* o = layer->first_child; o; o = o->next) out.push_back(DrawnOf(o));
  return out;
}

}  // namespace

TEST_F(OdlQuorPdfPageFiles, SplitPagesLoadAgain) {
  ASSERT_NE(KRN_current_document(), nullptr);
  ODL_TQUORPDF* b = NewBuilder();
  b->SetInputPath(Path("name.pdf").c_str());
  SetInt(b, "SPLITPAGES", 2);
  SetInt(b, "SILENT", 1);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  // Each page draws two rectangles: one in a spot ink of its own, one in process cyan.
  std::vector<std::vector<Drawn>> built;
  for (int i = 0; i < 3; ++i) {
    Begin(b);
    Boxes(b, {{"MediaBox", {0, 0, 220, 320}}, {"TrimBox", {10, 10, 210, 310}}, {"CropBox", {5, 5, 215, 315}}});
    const std::string spot = "Spot " + std::to_string(i + 1);
    INK* ink = INK_create(nullptr, spot.c_str());
    ink->cmyk[2] = 0.1f * static_cast<float>(i + 1);
    ink->colour_flags |= INK_CMYK_VALID;
    ink = INKDB_register(&ink);
    ASSERT_NE(ink, nullptr);
    // The page holds the objects the topmost (the last inserted) first.
    std::vector<Drawn> page;
    for (INK* paintInk : {ink, INKDB_process_ink("C")}) {
      OBJ* o = CNTOBJ_new_rectangle(10 + 20 * i, 20, 30, 40 + 10 * i);
      PAINT_HANDLE* made = SOLID_new_handle(paintInk, 0.25 * (i + 1));
      OBJ_append_attribute(o, FILLPAINT_new_with(PAI_handle_copy(IO_register_paint(&made))));
      page.insert(page.begin(), DrawnOf(o));
      ASSERT_EQ(page.front().inks.size(), 1u);
      b->InsertObject(o);
    }
    built.push_back(page);
    End(b);
  }
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ASSERT_EQ(Flushed(b), (std::vector<std::string>{"name_001_002.grs", "name_003.grs"}));
  ODL_ConsumerRelease(b);

  struct Want {
    const char* file;
    std::vector<int> numbers;
  };
  const double k = 25.4 / 72;
  size_t pageIndex = 0;
  for (const Want& w : {Want{"name_001_002.grs", {1, 2}}, Want{"name_003.grs", {3}}}) {
    ASSERT_TRUE(fs::exists(Path(w.file))) << w.file;
    ASSERT_EQ(GRS_read_file(Path(w.file).c_str(), 1), 1) << w.file;
    OBJ* doc = KRN_current_document();
    ASSERT_EQ(DOC_page_count(doc), static_cast<int>(w.numbers.size())) << w.file;
    size_t i = 0;
    for (OBJ* page = doc->first_child; page; page = page->next, ++i) {
      EXPECT_EQ(PAGE_get_number(page), w.numbers[i]) << w.file;
      double h = 0, v = 0;
      PAGE_get_size(page, &h, &v);
      EXPECT_NEAR(h, 200 * k, 1e-3) << w.file;
      EXPECT_NEAR(v, 300 * k, 1e-3) << w.file;
      // Margins from the trim box to the media box.
      EXPECT_NEAR(PAGE_of(page)->margin_left, 10 * k, 1e-3) << w.file;
      EXPECT_NEAR(PAGE_of(page)->margin_top, 10 * k, 1e-3) << w.file;
      EXPECT_NEAR(PAGE_of(page)->margin_bottom, 10 * k, 1e-3) << w.file;
      // The page's objects with their inks and tints, as they were built.
      ASSERT_LT(pageIndex, built.size());
      EXPECT_EQ(DrawnOfPage(page), built[pageIndex]) << w.file << " page " << i;
      ++pageIndex;
    }
  }
  EXPECT_EQ(pageIndex, built.size());
}

// A page file ends the document context of its images: an image of the same name on the next
// file's page is taken again, not repeated from a definition of the flushed document.
TEST_F(OdlQuorPdfPageFiles, APageFileFlushForgetsTheImagesByName) {
  ODL_TQUORPDF* b = NewBuilder();
  b->SetInputPath(Path("names.pdf").c_str());
  SetInt(b, "SPLITPAGES", 1);
  SetInt(b, "SILENT", 1);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  auto offer = [&] {
    RequestedDataMode requested{};
    OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    const int32_t answer = b->ObjectImage(0, "Logo", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr);
    if (answer == ODL_AcceptImageAsIs) {
      const std::vector<uint8_t> data(6, 0x80);
      b->Binary(int64_t(data.size()), data.data());
      b->EndObjectImage();
    }
    return answer;
  };
  Begin(b);
  ASSERT_EQ(offer(), ODL_AcceptImageAsIs);
  // On the same page the name repeats the image.
  EXPECT_EQ(offer(), ODL_RefuseImage);
  EXPECT_EQ(b->Images()->NameUses("logo"), 2);
  End(b);
  ASSERT_EQ(Flushed(b), (std::vector<std::string>{"names_001.grs"}));
  EXPECT_EQ(b->Images()->NameUses("logo"), 0);
  Begin(b);
  EXPECT_EQ(offer(), ODL_AcceptImageAsIs);
  EXPECT_EQ(b->Images()->NameUses("logo"), 1);
  End(b);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODL_ConsumerRelease(b);
}

// A run whose producer throws before the end of its job fails, and the files the job
// registered go with it (the image of a finished page, the image of the page it was drawing and
// a page file it wrote), unless KEEP_IMAGES_ON_FAIL. The page size the job metadata fixes is
// the load's page size too.
TEST_F(OdlQuorPdfPageFiles, AFailedRunLeavesNoFiles) {
  for (const int32_t keep : {0, 1}) {
    IO_reset_job();
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = job->builder;
    b->SetInputPath(Path("failed.pdf").c_str());
    SetInt(b, "SILENT", 1);
    SetInt(b, "SPLITPAGES", 1);
    SetInt(b, "KEEP_IMAGES_ON_FAIL", keep);
    const std::string first = Path("first.ct"), second = Path("second.ct");
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    double boxWidth = 0, boxHeight = 0;
    const std::vector<ScriptProducer::Step> steps = {
        [](ODL_TBase* c) { c->JobStructure(ODL_BEGINJOB, nullptr, 0); },
        [&](ODL_TBase*) {
          b->FixPageSize(297, 210, 1, 2, 3, 4);
          IO_get_page_box(&boxWidth, &boxHeight);
        },
        [](ODL_TBase* c) { c->JobStructure(ODL_BEGINPAGE, nullptr, 0); },
        [&](ODL_TBase*) { EXPECT_EQ(b->RegisterOutput(first.c_str()), 1); },
        [](ODL_TBase* c) { c->JobStructure(ODL_ENDPAGE, nullptr, 0); },
        [](ODL_TBase* c) { c->JobStructure(ODL_BEGINPAGE, nullptr, 0); },
        [&](ODL_TBase*) { EXPECT_EQ(b->RegisterOutput(second.c_str()), 2); },
        [](ODL_TBase*) { throw std::runtime_error("broken stream"); },
    };
    auto* producer = new ScriptProducer(ODL_ContextAddRef(job->environment), steps);
    ODL_ObjectAddRef(producer);
    KernelMessages messages;
    EXPECT_EQ(ODLQUORPDF_RunJob(Path("failed.pdf").c_str(), job, producer), 0) << keep;
    ODL_ObjectRelease(producer);
    EXPECT_TRUE(messages.Has("broken stream")) << keep;
    EXPECT_NEAR(boxWidth, 210, 1e-9);
    EXPECT_NEAR(boxHeight, 297, 1e-9);
    ASSERT_EQ(Flushed(b), std::vector<std::string>{"failed_001.grs"}) << keep;
    for (const std::string& f : {first, second, b->FlushedFiles()[0]})
      EXPECT_EQ(fs::exists(f), keep == 1) << f << " " << keep;
    ODLQUORPDF_FreeJob(job);
    std::remove(first.c_str());
    std::remove(second.c_str());
  }
}

// With pages split one per file and numbered by their labels, the image handler names the
// page's images after the label (its characters a file name cannot hold as "_").
TEST(OdlQuorPdfPage, PageLabelsGoToTheImageHandler) {
  ODL_TQUORPDF* b = NewBuilder();
  SetInt(b, "SILENT", 1);
  SetInt(b, "SPLITPAGES", 1);
  SetInt(b, "OFFSET_PAGENUMBER", 0);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  ASSERT_NE(b->Images(), nullptr);
  Label(b, "A/1");
  EXPECT_EQ(b->Images()->PageName(), "A/1");
  Label(b, "8");
  EXPECT_EQ(b->Images()->PageName(), "8");
  ODL_ConsumerRelease(b);
  // Numbered pages: the label is not the handler's.
  b = NewBuilder();
  SetInt(b, "SILENT", 1);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Label(b, "A/1");
  EXPECT_EQ(b->Images()->PageName(), "");
  ODL_ConsumerRelease(b);
  EXPECT_EQ(ODLQUORPDF_SafeNamePart("A/1:\"*"), "A_1___");
}

TEST_F(OdlQuorPdfPageFiles, PagesStayInTheDocumentWithTheirBoxes) {
  ODL_TQUORPDF* b = NewBuilder();
  SetInt(b, "SILENT", 1);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(b, 4);
  Boxes(b, {{"MediaBox", {0, 0, 220, 320}}, {"TrimBox", {10, 10, 210, 310}}, {"CropBox", {5, 5, 215, 315}}});
  End(b);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  EXPECT_TRUE(b->FlushedFiles().empty());
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(PAGE_get_number(page), 4);
  EXPECT_EQ(DOC_page_count(KRN_current_document()), 1);
  // The crop box as offsets from the trim box's top left corner, vertical ones downwards.
  const double k = 25.4 / 72;
  const PAGE* p = PAGE_of(page);
  EXPECT_TRUE(p->has_crop);
  EXPECT_FALSE(p->has_bleed);
  EXPECT_NEAR(p->crop.xmin, -5 * k, 1e-9);
  EXPECT_NEAR(p->crop.xmax, 205 * k, 1e-9);
  EXPECT_NEAR(p->crop.ymin, -5 * k, 1e-9);
  EXPECT_NEAR(p->crop.ymax, 305 * k, 1e-9);
  EXPECT_EQ(PAGE_get_rsp(page), 0);
  ODL_ConsumerRelease(b);

  // With FORCE_RSP the pages are in the spread mode.
  b = NewBuilder();
  SetInt(b, "SILENT", 1);
  SetInt(b, "FORCE_RSP", 1);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(b, 5);
  End(b);
  EXPECT_EQ(PAGE_get_rsp(DOC_get_current_page(KRN_current_document())), 1);
  ODL_ConsumerRelease(b);
}

// Pages of different sizes in one output: each kernel page has its own size and margins, the
// document's default being the first page's, and the document is marked as holding different
// sizes. A preview load, which allows no different sizes, gives every page the first page's.
TEST_F(OdlQuorPdfPageFiles, DifferentPageSizesStayOnTheirPages) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", "0"}});
  const double k = kODLQUORPDF_MmPerPoint;
  struct Page {
    std::vector<double> trim, media;
  };
  const std::vector<Page> pages = {{{10, 20, 210, 320}, {0, 0, 220, 340}},
                                   {{0, 0, 400, 300}, {0, 0, 400, 300}},
                                   {{30, 30, 130, 180}, {0, 0, 160, 200}}};
  for (const int preview : {0, 1}) {
    IO_reset_settings_for_tests();
    const int old = KRN_set_preview_load_flag(preview);
    OBJ* doc = KRN_current_document();
    ASSERT_NE(doc, nullptr);
    DOC_clear(doc);
    DOC_of(doc)->pages_differ = 0;  // a cleared document keeps the mark
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = job->builder;
    b->SetInputPath("/in/name.pdf");
    SetInt(b, "SILENT", 1);
    KernelMessages messages;
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    for (const Page& page : pages) {
      Begin(b);
      Boxes(b, {{"TrimBox", page.trim}, {"MediaBox", page.media}});
      End(b);
    }
    ASSERT_EQ(DOC_page_count(doc), 3) << preview;
    size_t i = 0;
    for (OBJ* o = doc->first_child; o; o = o->next, ++i) {
      // In the preview every page has the first page's geometry.
      const Page& g = pages[preview ? 0 : i];
      const PAGE* p = PAGE_of(o);
      EXPECT_NEAR(p->hsize, (g.trim[2] - g.trim[0]) * k, 1e-9) << preview << " " << i;
      EXPECT_NEAR(p->vsize, (g.trim[3] - g.trim[1]) * k, 1e-9) << preview << " " << i;
      EXPECT_NEAR(p->margin_left, (g.trim[0] - g.media[0]) * k, 1e-9) << preview << " " << i;
      EXPECT_NEAR(p->margin_bottom, (g.trim[1] - g.media[1]) * k, 1e-9) << preview << " " << i;
      EXPECT_NEAR(p->margin_right, (g.media[2] - g.trim[2]) * k, 1e-9) << preview << " " << i;
      EXPECT_NEAR(p->margin_top, (g.media[3] - g.trim[3]) * k, 1e-9) << preview << " " << i;
    }
    double h = 0, v = 0;
    DOC_get_page_size(doc, &h, &v);
    EXPECT_NEAR(h, 200 * k, 1e-9) << preview;
    EXPECT_NEAR(v, 300 * k, 1e-9) << preview;
    EXPECT_EQ(DOC_of(doc)->pages_differ, preview ? 0 : 1);
    // The preview warns of the different sizes (the report of the repeat may be folded).
    EXPECT_EQ(messages.Count("Detected different page sizes") > 0, preview == 1);
    EXPECT_TRUE(b->FlushedFiles().empty());
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(job);
    KRN_set_preview_load_flag(old);
  }
  IO_reset_settings_for_tests();
}

// A job that writes no file (SPLITPAGES 0, pages kept in the document; or a preview load) has
// its document converted at its end as a written job's files are: 40 % of a spot ink with
// CMYK equivalents ends as process tints.
TEST_F(OdlQuorPdfPageFiles, JobWithoutFilesIsConvertedAtItsEnd) {
  struct Case {
    int32_t preview;
    bool convert;
  };
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{0, false}}) {
    IO_reset_job();
    const int32_t wasPreview = KRN_preview_load_flag();
    KRN_set_preview_load_flag(c.preview);
    ODL_TQUORPDF* b = NewBuilder();
    b->SetInputPath(Path("kept.pdf").c_str());
    SetInt(b, "SILENT", 1);
    if (c.convert)
      b->Option("COLORMGT", ParseDictText("<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 >>"), kVURO_ObjectCopy);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    Begin(b);
    INK* orange = INK_create(nullptr, "Orange");
    orange->cmyk[0] = 0.2f;
    orange->cmyk[1] = 1;
    orange->colour_flags |= INK_CMYK_VALID;
    orange = INKDB_register(&orange);
    ASSERT_NE(orange, nullptr);
    PAINT_HANDLE* paint = SOLID_new_handle(orange, 0.4);
    PAINT_HANDLE* kept = IO_register_paint(&paint);
    ASSERT_NE(kept, nullptr);
    End(b);
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    KRN_set_preview_load_flag(wasPreview);
    EXPECT_TRUE(b->FlushedFiles().empty()) << c.preview;
    PAINT* solid = PAI_handle_solid(kept);
    ASSERT_NE(solid, nullptr);
    double spot = 0, magenta = 0;
    for (int i = 0; i < SOLID_ink_count(solid); ++i) {
      if (SOLID_entry(solid, i)->ink == orange) spot = SOLID_entry(solid, i)->tint;
      if (SOLID_entry(solid, i)->ink == INKDB_process_ink("M")) magenta = SOLID_entry(solid, i)->tint;
    }
    EXPECT_NEAR(spot, c.convert ? 0 : 0.4, 1e-6) << c.preview << c.convert;
    EXPECT_NEAR(magenta, c.convert ? 0.4 : 0, 1e-6) << c.preview << c.convert;
    ODL_ConsumerRelease(b);
  }
}

TEST(OdlQuorPdfPage, PreviewScaleAndPageDeviceChanges) {
  ODL_TQUORPDF* b = NewBuilder();
  SetInt(b, "SILENT", 1);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  Begin(b);
  EXPECT_DOUBLE_EQ(b->PreviewScale(), 1);  // none recorded yet
  b->Scale(2, 2);
  b->JobInfo("PAGE", nullptr, 0);
  EXPECT_NEAR(b->PreviewScale(), 2, 1e-12);
  // A change of the page device while the page is open is read again.
  VURO_Object* change = VURO_New(VURO_DictClass());
  VURO_Object* size = VURO_New(VURO_ArrayClass());
  VURO_ArPutDoubleAt(size, 720, -2);
  VURO_ArPutDoubleAt(size, 360, -2);
  VURO_DiPutStringKey(change, size, kVURO_ObjectCopy, ODL_PD_PAGESIZE);
  ASSERT_EQ(VURO_PdSetDict(b->GetPageDevice(), change), 0);
  VURO_Destruct(change);
  EXPECT_NEAR(b->PageState()->widthMm, 254, 1e-9);
  EXPECT_NEAR(b->PageState()->heightMm, 127, 1e-9);
  EXPECT_EQ(b->PageState()->deviceWidthPt, 720);
  End(b);
  ODL_ConsumerRelease(b);
}

// A page device without two resolutions, or without two sizes, is refused with an error and
// leaves the page state as it was.
TEST(OdlQuorPdfPage, PageDevicesWithoutResolutionOrSize) {
  for (const char* message : {"No PageDevice.HWResolution", "No PageDevice.PageSize"}) {
    const bool sizeCase = std::strcmp(message, "No PageDevice.PageSize") == 0;
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = job->builder;
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    Begin(b);
    const double width = b->PageState()->deviceWidthPt;
    KernelMessages messages;
    // A device emptied of its defaults, then given a resolution but no size for the second case.
    VURO_Object* device = b->GetPageDevice();
    ASSERT_EQ(VURO_PdResetDict(device), 0);
    if (sizeCase) {
      VURO_Object* resolution = VURO_New(VURO_ArrayClass());
      VURO_ArPutDoubleAt(resolution, 300, -2);
      VURO_ArPutDoubleAt(resolution, 300, -2);
      ASSERT_EQ(VURO_DiPutStringKey(VURO_PdGetDict(device), resolution, kVURO_ObjectCopy, ODL_PD_HWRESOLUTION), 0);
    }
    b->PageDevice(0);
    EXPECT_GE(messages.Count(message), 1) << message;
    EXPECT_EQ(messages.Count(sizeCase ? "No PageDevice.HWResolution" : "No PageDevice.PageSize"), 0) << message;
    EXPECT_EQ(b->PageState()->deviceWidthPt, width) << message;
    End(b);
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(job);
  }
}
