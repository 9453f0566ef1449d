// The document builder services and the load and save brackets around them: layers of a file
// placed into a document by the layer modes, process paints shared through the load's cache,
// the ink clean-up and the registration-ink removal at the end of a load, progress, the
// file-type cache, object filters, the GRS_INFO version check, definitions, and the small
// builder helpers. Files are written and read with the kernel's own GRS writer and reader.
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "model/attr.h"
#include "model/cmbobj.h"
#include "tools/selection.h"
#include "model/cntobj.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "reuse/pfs.h"
#include "reuse/pfs_path.h"
#include "kernel_test_util.h"
#include "open_kernel_test.h"
#include "document/kmessage.h"
#include "model/ctdef.h"
#include "tools/ctlist.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "containers/sgenlist.h"
#include "tools/filecache.h"
#include "libgro/placement.h"
#include "model/objbox.h"
#include "model/quor_docobj.h"
#include "model/fontd.h"
#include "fontdb/fontdb.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "model/refobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "tools/solid.h"
#include "document/settings.h"
#include "model/tags.h"
#include "tcms_base.h"
#include "compositing/worktime.h"
#include "grs_test_util.h"
#include "model/logger.h"
#include "document/snapshot.h"
#include "containers/kheap.h"
#include "model/kpdf.h"
#include "model/pdfext_table.h"
#include "compositing/docservices.h"
#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace {

INK* Spot(const char* name, int type = INK_TYPE_NORMAL) {
  INK* ink = INK_create(nullptr, name);
  INK_set_type(ink, type);
  ink->rgb[0] = 0.8f;
  ink->colour_flags |= INK_RGB_VALID;
  return INKDB_register(&ink);
}

INK* Process(const char* letter) {
  INK* ink = INK_create_process(letter);
  return INKDB_register(&ink);
}

OBJ* Doc() { return KRN_current_document(); }
OBJ* Page() { return DOC_get_current_page(Doc()); }

void Fresh() {
  OBJ* doc = Doc();
  DOC_clear(doc);
  OBJ_delete(&DOC_of(doc)->containers[1]);
  DOC_set_page_size(doc, 100, 100);
  for (OBJ* p = doc->first_child; p; p = p->next) PAGE_set_size(p, 100, 100);
}

std::vector<OBJ*> Layers(OBJ* page) {
  std::vector<OBJ*> out;
  for (OBJ* c = page->first_child; c; c = c->next)
    if (OBJ_is_layer(c)) out.push_back(c);
  return out;
}

std::vector<OBJ*> Children(OBJ* o) {
  std::vector<OBJ*> out;
  for (OBJ* c = o->first_child; c; c = c->next) out.push_back(c);
  return out;
}

std::string Name(OBJ* o) { return OBJ_get_name(o) ? OBJ_get_name(o) : ""; }

void SetLoad(const char* key, int value) { ASSERT_EQ(IO_set_load_option(key, kIO_Integer, &value), 0) << key; }

class DocumentBuilder : public OpenKernelTest {
 protected:
  DocumentBuilder() : OpenKernelTest("iobuild") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    // Blocks other tests of the program left behind go first.
    while (IO_load_options_depth() > 0) IO_pop_load_options();
    while (IO_save_options_depth() > 0) IO_pop_save_options();
    GRS_reset_write_options();
    GRS_reset_read_options();
    FTCACHE_clear();
  }
  void TearDown() override {
    EXPECT_EQ(grs_context_depth(), 0);
    // Only the block of the set-up is left; it goes with the test.
    EXPECT_EQ(IO_load_options_depth(), 1);
    EXPECT_EQ(IO_save_options_depth(), 0);
    while (IO_load_options_depth() > 0) IO_pop_load_options();
    IO_add_object_filter(nullptr);
    WT_reset_for_tests();
    OpenKernelTest::TearDown();
  }

  int Write(const std::string& path) {
    GRS_reset_write_options();
    return GRS_write_file(path.c_str(), nullptr);
  }

  // A one-page file with the layers "Blue" (two boxes), an unnamed layer (one box) and "Red"
  // (one box), in that order.
  std::string ThreeLayers(const std::string& name) {
    Fresh();
    INK* cyan = Process("C");
    OBJ* page = Page();
    OBJ* first = Layers(page).front();
    LAYER_set_name(first, "Blue");
    LAYER_of(first)->layer_flags |= 1;
    for (int i = 0; i < 2; ++i) {
      OBJ* box = CNTOBJ_new_rectangle(10 + 20 * i, 10, 10, 10);
      OBJ_set_name(box, ("blue" + std::to_string(i)).c_str());
      OBJ_append_attribute(box, SolidFill(cyan, 1.0));
      OBJ_insert_last(first, box);
    }
    OBJ* second = LAYER_new();
    OBJ_insert_last(page, second);
    OBJ* plain = CNTOBJ_new_rectangle(10, 40, 10, 10);
    OBJ_set_name(plain, "plain");
    OBJ_append_attribute(plain, SolidFill(cyan, 0.5));
    OBJ_insert_last(second, plain);
    OBJ* third = LAYER_new();
    OBJ_insert_last(page, third);
    LAYER_set_name(third, "Red");
    LAYER_of(third)->layer_flags |= 1;
    OBJ* red = CNTOBJ_new_rectangle(10, 70, 10, 10);
    OBJ_set_name(red, "red");
    OBJ_append_attribute(red, SolidFill(cyan, 0.2));
    OBJ_insert_last(third, red);
    PAGE_renumber_layers(page);
    const std::string path = Path(name);
    EXPECT_EQ(Write(path), 1) << gMessages;
    return path;
  }

  // Loads the file into the current document by placing its objects (object mode 1).
  int Import(const std::string& path, int layer_mode, int merge = 0) {
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", 1);
    SetLoad("QUOR_LAYER_MODE", layer_mode);
    gMerge = merge;
    return GRS_read_file(path.c_str(), 1);
  }

 public:
  static int gMerge;
};
int DocumentBuilder::gMerge = 0;

// The merge flag belongs to the running load: it is set from the page open of the reader.
GRS_OpenFn gPageOpen = nullptr;
void PageOpenWithMerge(GRS_SECTION* s, int count, const int32_t* args) {
  gPageOpen(s, count, args);
  IO_set_layer_merge(DocumentBuilder::gMerge);
}

struct MergeHook {
  MergeHook() {
    GRS_register_readers();
    GRS_install_classes();
    GRS_CLASS* page = GRS_class_of(kGRS_PAGE_OBJECT);
    if (page && page->open != &PageOpenWithMerge) {
      gPageOpen = page->open;
      page->open = &PageOpenWithMerge;
    }
  }
};

// A target document whose page holds one empty layer.
void EmptyTarget() {
  Fresh();
  OBJ* page = Page();
  std::vector<OBJ*> layers = Layers(page);
  ASSERT_EQ(layers.size(), 1u);
  ASSERT_EQ(layers[0]->first_child, nullptr);
}

// Layer mode 1 keeps the file's layers: the first replaces the empty current layer, the file's
// order is kept, the unnamed layer is named after its number.
TEST_F(DocumentBuilder, LayerMode1KeepsTheLayersInOrderReplacingTheEmptyOne) {
  const std::string file = ThreeLayers("three.grs");
  MergeHook hook;
  EmptyTarget();
  ASSERT_EQ(Import(file, 1), 1) << gMessages;
  std::vector<OBJ*> layers = Layers(Page());
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(Name(layers[0]), "Blue");
  EXPECT_EQ(Name(layers[1]), "Layer 2");
  EXPECT_EQ(Name(layers[2]), "Red");
  ASSERT_EQ(Children(layers[0]).size(), 2u);
  EXPECT_EQ(Name(Children(layers[0])[0]), "blue0");
  EXPECT_EQ(Name(Children(layers[0])[1]), "blue1");
  EXPECT_EQ(Name(Children(layers[1])[0]), "plain");
  EXPECT_EQ(Name(Children(layers[2])[0]), "red");
}

// Layer mode 0 merges every layer into the current layer, one group per incoming layer; the
// groups of named layers remember the layer's name.
TEST_F(DocumentBuilder, LayerMode0MergesEachLayerAsAGroupIntoTheCurrentLayer) {
  const std::string file = ThreeLayers("three.grs");
  MergeHook hook;
  EmptyTarget();
  OBJ* target = Layers(Page())[0];
  ASSERT_EQ(Import(file, 0), 1) << gMessages;
  std::vector<OBJ*> layers = Layers(Page());
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0], target);
  std::vector<OBJ*> groups = Children(target);
  ASSERT_EQ(groups.size(), 3u);
  for (OBJ* g : groups) EXPECT_TRUE(OBJ_is_combi(g));
  ASSERT_EQ(Children(groups[0]).size(), 2u);
  EXPECT_EQ(Name(Children(groups[0])[0]), "blue0");
  EXPECT_EQ(Name(Children(groups[0])[1]), "blue1");
  EXPECT_EQ(Name(Children(groups[1])[0]), "plain");
  EXPECT_EQ(Name(Children(groups[2])[0]), "red");
  TAG* blue = TAG_find(groups[0], "ExtRef", "LayerCombi");
  ASSERT_NE(blue, nullptr);
  EXPECT_STREQ(TAG_get_text(blue), "Blue");
  EXPECT_EQ(TAG_find(groups[1], "ExtRef", "LayerCombi"), nullptr);
  ASSERT_NE(TAG_find(groups[2], "ExtRef", "LayerCombi"), nullptr);
  EXPECT_STREQ(TAG_get_text(TAG_find(groups[2], "ExtRef", "LayerCombi")), "Red");
}

// Layer mode 2 merges a layer into the page's layer of the same name: into a group (merge flag
// 0) or directly when the flag is 1 and the incoming layer has one child; the others become
// layers of their own.
TEST_F(DocumentBuilder, LayerMode2MergesLayersByName) {
  const std::string file = ThreeLayers("three.grs");
  MergeHook hook;
  for (int merge : {0, 1}) {
    SCOPED_TRACE(merge);
    Fresh();
    OBJ* page = Page();
    OBJ* own = Layers(page)[0];
    OBJ* mine = CNTOBJ_new_rectangle(0, 0, 5, 5);
    OBJ_set_name(mine, "mine");
    OBJ_insert_last(own, mine);
    OBJ* red = LAYER_new();
    OBJ_insert_last(page, red);
    LAYER_set_name(red, "Red");
    LAYER_of(red)->layer_flags |= 1;
    OBJ* kept = CNTOBJ_new_rectangle(0, 0, 5, 5);
    OBJ_set_name(kept, "kept");
    OBJ_insert_last(red, kept);
    LAYER_make_current(own);
    ASSERT_EQ(Import(file, 2, merge), 1) << gMessages;
    std::vector<OBJ*> layers = Layers(page);
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0], own);
    EXPECT_EQ(Name(layers[1]), "Blue");
    EXPECT_EQ(layers[3], red);
    std::vector<OBJ*> in_red = Children(red);
    ASSERT_EQ(in_red.size(), 2u);
    EXPECT_EQ(in_red[1], kept);
    if (merge == 0) {
      ASSERT_TRUE(OBJ_is_combi(in_red[0]));
      EXPECT_EQ(Name(Children(in_red[0])[0]), "red");
    } else {
      EXPECT_EQ(Name(in_red[0]), "red");
    }
  }
}

// A document load (object mode 0) keeps the file's layers and objects as they are: the round
// trip of the builder is exact.
TEST_F(DocumentBuilder, ADocumentLoadKeepsTheFilesLayers) {
  const std::string file = ThreeLayers("three.grs");
  Fresh();
  IO_init_load_options();
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> layers = Layers(Page());
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(Name(layers[0]), "Blue");
  EXPECT_EQ(Name(layers[2]), "Red");
  EXPECT_EQ(Children(layers[0]).size(), 2u);
}

// A load searches its own folder and the folder its QUOR_IMGDIR option names for the files the
// document names, until it ends; the environment of the process does not name that folder.
TEST_F(DocumentBuilder, ALoadSearchesTheImageFolderOfItsOptions) {
  Fresh();
  ::unsetenv("QUOR_IMGDIR");
  const int before = PFS_search_folder_count();
  IO_init_load_options();
  ASSERT_EQ(IO_set_load_option("QUOR_IMGDIR", kIO_Text, "/images/of/the/load"), 0);
  ASSERT_EQ(IO_begin_load_document(Path("folders.grs").c_str()), 1);
  EXPECT_EQ(PFS_search_folder_count(), before + 2);
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_EQ(PFS_search_folder_count(), before);
  // Without the option only the load's own folder is added, whatever the environment says.
  ::setenv("QUOR_IMGDIR", "/images/of/the/process", 1);
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document(Path("folders.grs").c_str()), 1);
  EXPECT_EQ(PFS_search_folder_count(), before + 1);
  EXPECT_EQ(IO_load_document(1), 1);
  ::unsetenv("QUOR_IMGDIR");
}

// Every page after the first that a load starts, into the document or placed, is marked as
// read (the page flag of value 2); the first page makes no page.
TEST_F(DocumentBuilder, PagesALoadStartsAreMarkedAsRead) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Fresh();
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", mode);
    ASSERT_EQ(IO_begin_load_document(Path("read.grs").c_str()), 1);
    OBJ* first = IO_new_page(1);
    OBJ* second = IO_new_page(2);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(PAGE_of(second)->page_flags & 2u, 2u);
    EXPECT_EQ(PAGE_of(second)->page_flags & 1u, 0u);
    EXPECT_EQ(IO_load_document(1), 1);
  }
}

// A placing load puts its objects on the page the caller set, else on the document's first page,
// whatever page is current.
TEST_F(DocumentBuilder, APlacingLoadTakesTheCallersPageElseTheFirst) {
  Fresh();
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document(Path("pages.grs").c_str()), 1);
  OBJ* first = IO_new_page(1);
  OBJ* second = IO_new_page(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(IO_load_document(1), 1);
  ASSERT_EQ(Doc()->first_child, first);
  for (OBJ* set : {static_cast<OBJ*>(nullptr), second}) {
    SCOPED_TRACE(set ? "set" : "none");
    // The current page is neither of the pages the load is to take.
    DOC_set_current_page(Doc(), set ? first : second);
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", 1);
    IO_set_current_page(set);
    ASSERT_EQ(IO_begin_load_document(Path("placed.grs").c_str()), 1);
    EXPECT_EQ(IO_loader_page(), set ? second : first);
    IO_load_document(1);
  }
}

// With an alternative job name the load searches the folder of that name, not the folder the
// file is read from.
TEST_F(DocumentBuilder, ALoadUnderAnAlternativeJobNameSearchesItsFolder) {
  Fresh();
  const std::string job = Path("job/"), copy = Path("copy/");
  fs::create_directories(job);
  fs::create_directories(copy);
  std::ofstream(job + "pic.ct") << "x";
  char found[kPFS_FoundPathMax] = {};
  IO_init_load_options();
  ASSERT_EQ(IO_set_load_option("QUOR_USEALTJOBNAME", kIO_Text, (job + "plate.grs").c_str()), 0);
  ASSERT_EQ(IO_begin_load_document((copy + "plate.grs").c_str()), 1);
  EXPECT_GT(PFS_search_file(found, "pic.ct", nullptr), 100);
  EXPECT_EQ(fs::path(found), fs::path(job + "pic.ct"));
  EXPECT_EQ(IO_load_document(1), 1);
  // Without it, the file's own folder.
  std::ofstream(copy + "own.ct") << "x";
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document((copy + "plate.grs").c_str()), 1);
  EXPECT_GT(PFS_search_file(found, "own.ct", nullptr), 100);
  EXPECT_EQ(PFS_search_file(found, "pic.ct", nullptr), 0);
  EXPECT_EQ(IO_load_document(1), 1);
}

// Process paints are rounded to 3 decimals and shared by their key: 50 % and 50.0004 % cyan are
// one paint; the paint without inks is made once per load.
TEST_F(DocumentBuilder, ProcessPaintsAreSharedByTheirRoundedKey) {
  Fresh();
  INK* cyan = Process("C");
  INK* magenta = Process("M");
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document(Path("paints.grs").c_str()), 1);
  INK* inks[2] = {cyan, magenta};
  double a[2] = {0.5, 0.0};
  double b[2] = {0.500400, 0.0};
  PAINT_HANDLE* first = IO_get_process_paint(2, inks, a);
  PAINT_HANDLE* second = IO_get_process_paint(2, inks, b);
  EXPECT_EQ(first, second);
  EXPECT_DOUBLE_EQ(b[0], 0.5);
  double c[2] = {0.5, 0.25};
  PAINT_HANDLE* third = IO_get_process_paint(2, inks, c);
  EXPECT_NE(third, first);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(third->paint, magenta), 0.25);
  INK* none[1] = {nullptr};
  double z[1] = {0.7};
  PAINT_HANDLE* empty = IO_get_process_paint(1, none, z);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(IO_get_process_paint(0, none, z), empty);
  // The reference box follows the page size of the file and the page box.
  double bw = 0, bh = 0;
  IO_set_page_size(120, 80, -1, 0, 0, 0);
  ASSERT_EQ(IO_get_page_box(&bw, &bh), 1);
  EXPECT_EQ(bw, 120);
  EXPECT_EQ(bh, 80);
  IO_set_page_box(50, 60, 0, 0);
  IO_get_page_box(&bw, &bh);
  EXPECT_EQ(bw, 50);
  // The inks of a registered paint are this load's.
  EXPECT_NE(cyan->state & INK_FROM_READER, 0u);
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_EQ(IO_process_ink_slot(nullptr), 0);
  EXPECT_EQ(IO_process_ink_slot(cyan), INKDB_index_of(cyan) + 1);
  INK* loose = INK_create(nullptr, "Loose");
  EXPECT_EQ(IO_process_ink_slot(loose), 0);
  INK_free(&loose);
}

// With "QUOR_CLEANUP_INKS" the inks a load brought that nothing uses are removed with their
// paints; without it the file's inks stay as they were written.
TEST_F(DocumentBuilder, TheInkCleanUpRemovesTheLoadsUnusedInks) {
  Fresh();
  INK* gold = Spot("Gold Leaf");
  Spot("Unused Silver");
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 10, 10);
  OBJ_append_attribute(box, SolidFill(gold, 1.0));
  OBJ_insert_last(Layers(Page())[0], box);
  ASSERT_NE(PTB_find_palette_paint(INKDB_find_active(gold)), nullptr);
  const std::string file = Path("inks.grs");
  ASSERT_EQ(Write(file), 1) << gMessages;
  auto Has = [](const char* name) {
    for (int i = 0; i < INKDB_count(); ++i)
      if (std::strcmp(INKDB_get(i)->name, name) == 0) return true;
    return false;
  };
  for (int cleanup : {0, 1, 2}) {
    SCOPED_TRACE(cleanup);
    Fresh();
    INKDB_deactivate_all();
    IO_init_load_options();
    SetLoad("QUOR_CLEANUP_INKS", cleanup);
    ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
    EXPECT_TRUE(Has("Gold Leaf"));
    EXPECT_EQ(Has("Unused Silver"), cleanup == 0);
  }
}

// A registration ink the load brought goes at the end of the load unless
// "QUOR_KEEP_REGISTRATION_INKS" is set; inks the document had before stay.
TEST_F(DocumentBuilder, RegistrationInksOfALoadAreRemovedUnlessKept) {
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    Fresh();
    INK* older = INK_create(nullptr, "Registration Old");
    older->state |= INK_KEPT;
    older = INKDB_register(&older);
    IO_init_load_options();
    SetLoad("QUOR_KEEP_REGISTRATION_INKS", keep);
    ASSERT_EQ(IO_begin_load_document(Path("reg.grs").c_str()), 1);
    EXPECT_EQ(older->state & INK_FROM_READER, 0u);
    INK* reg = INK_create(nullptr, "Registration");
    reg->state |= INK_KEPT;
    reg = IO_register_ink(reg);
    ASSERT_NE(reg, nullptr);
    EXPECT_NE(reg->state & INK_FROM_READER, 0u);
    EXPECT_EQ(IO_load_document(1), 1);
    EXPECT_EQ(INKDB_index_of(reg) >= 0, keep == 1);
    EXPECT_GE(INKDB_index_of(older), 0);
  }
}

// Loads and saves show progress of their own only as the outermost work, with their titles.
std::vector<std::string> gStatus;
TEST_F(DocumentBuilder, LoadsAndSavesOpenProgressOfTheirOwn) {
  WT_HOOKS hooks{};
  hooks.status = [](const char* text) { gStatus.push_back(text ? text : ""); };
  WT_set_hooks(&hooks);
  gStatus.clear();
  const std::string file = ThreeLayers("p.grs");
  ASSERT_FALSE(gStatus.empty());
  EXPECT_EQ(gStatus.back(), "Exporting document");
  EXPECT_EQ(WT_depth(), 0);
  gStatus.clear();
  IO_init_load_options();
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
  ASSERT_EQ(gStatus.size(), 1u);
  EXPECT_EQ(gStatus[0], "Loading file");
  EXPECT_EQ(WT_depth(), 0);
  // Inside other work, or with "QUOR_SHOW_PROGRESS" 0, nothing of its own.
  gStatus.clear();
  WT_init(1.0);
  IO_init_load_options();
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  EXPECT_EQ(WT_depth(), 1);
  WT_end_time();
  IO_init_load_options();
  SetLoad("QUOR_SHOW_PROGRESS", 0);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  EXPECT_TRUE(gStatus.empty());
  int one = 1;
  IO_init_save_options();
  IO_set_save_option("QUOR_SETJOBNAME", kIO_Integer, &one);
  ASSERT_EQ(GRS_write_file(Path("q.grs").c_str(), nullptr), 1) << gMessages;
  ASSERT_FALSE(gStatus.empty());
  EXPECT_EQ(gStatus.back(), "Saving document");
  WT_set_hooks(nullptr);
}

// A whole document's write counts its progress object by object up to its end; a file below
// version 300 is written while the path layer names files in its old way, and the naming way
// before comes back after it. The status hook sees the title when the save's progress opens and
// the clearing when it closes.
struct WriteStatus {
  std::string text;
  double progress;
  int names;
};
std::vector<WriteStatus> gWriteStatus;
TEST_F(DocumentBuilder, AWholeWriteCountsItsProgressAndNamesOldFilesTheOldWay) {
  ThreeLayers("whole.grs");
  WT_HOOKS hooks{};
  hooks.status = [](const char* text) { gWriteStatus.push_back({text ? text : "", WT_progress(), PFS_get_mode(0)}); };
  WT_set_hooks(&hooks);
  const int style = PFS_set_name_style(0);
  for (int version : {500, 200}) {
    SCOPED_TRACE(version);
    gWriteStatus.clear();
    GRS_reset_write_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    ASSERT_EQ(GRS_write_file(Path("w.grs").c_str(), nullptr), 1) << gMessages;
    // The title came while the save's progress opened, at 0, in the naming way of the version;
    // every object counted brings it to the whole.
    ASSERT_EQ(gWriteStatus.size(), 1u);
    EXPECT_EQ(gWriteStatus[0].text, "Exporting document");
    EXPECT_EQ(gWriteStatus[0].progress, 0.0);
    EXPECT_EQ(gWriteStatus[0].names, version < 300 ? 1 : 0);
    EXPECT_NEAR(WT_progress(), 1.0, 1e-9);
    EXPECT_EQ(PFS_get_mode(0), 0);
  }
  PFS_set_name_style(style);
  WT_set_hooks(nullptr);
}

// A save's progress has one unit for each object written; GRS_VIEWPROVIDER_PROGRESS g keeps the
// share g of a whole document's progress for the view providers; the object writer adds its unit.
TEST_F(DocumentBuilder, SavesReportProgressObjectByObject) {
  struct Case {
    int mode, pages, objects;
    double share, units;
  };
  for (const Case& c : {Case{0, 1, 8, 0.0, 8}, Case{0, 2, 8, 0.5, 16}, Case{0, 4, 6, 0.25, 8}, Case{1, 2, 8, 0.5, 8},
                        Case{5, 1, 3, 0.5, 3}, Case{6, 1, 3, 0.5, 0}})
    EXPECT_DOUBLE_EQ(GRS_write_progress_units(c.mode, c.pages, c.objects, c.share), c.units)
        << c.mode << " " << c.share;
  ThreeLayers("p.grs");
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ASSERT_EQ(grs_create(Path("one.grs").c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  WT_init(1.0);
  {
    WT_TRange range(1, 4);
    GRS_write_object(box);
    EXPECT_DOUBLE_EQ(WT_progress(), 0.25);
    GRS_write_object(box);
    EXPECT_DOUBLE_EQ(WT_progress(), 0.5);
  }
  WT_end_time();
  EXPECT_EQ(grs_end(), 1);
  OBJ_delete(&box);
}

// File types by name: the extension decides, in any case, compared whole; .ct and .lp files
// by their first bytes.
TEST_F(DocumentBuilder, FileTypesFollowTheExtensionTable) {
  const struct {
    const char* name;
    int type;
  } kCases[] = {
      {"a.str", 1},     {"a.SLC", 1},    {"a.grs", 2},     {"a.GRS", 2},       {"a.Grs", 2},  {"a.quor", 2},
      {"a.grm", 2},     {"a.pdfsc", 17}, {"a.pdfpla", 17}, {"a.gro", 3},       {"a.grz", 3},  {"a.grc", 4},
      {"a.gra", 5},     {"a.lc", 6},     {"a.vud", 11},    {"a.ard", 30},      {"a.mfg", 33}, {"a.MFG", 33},
      {"a.grs.bak", 0}, {"a.grs2", 0},   {"a", 0},         {"ab.cd/plate", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(IO_file_type_from_name(c.name), c.type) << c.name;
  const auto Headed = [&](const char* name, const char* head) {
    std::ofstream(Path(name), std::ios::binary) << head;
    return IO_file_type_from_name(Path(name).c_str());
  };
  EXPECT_EQ(Headed("i.ct", "I1......"), 8);
  EXPECT_EQ(Headed("h.lp", "H1......"), 7);
  EXPECT_EQ(Headed("t.ct", "ctdeno.."), 32);
  EXPECT_EQ(Headed("x.lp", "XY......"), 0);
  EXPECT_EQ(IO_file_type_from_name(Path("absent.ct").c_str()), 0);
}

// Only regular files are opened for their kind: a FIFO (whose open for reading waits for a
// writer) has kind 0 at once, whatever its name says. A reader that waits fails the test after
// a generous bound instead of hanging it: the FIFO then gets writers until the reader returns.
TEST_F(DocumentBuilder, AFifoHasNoKindAndIsNeverWaitedOn) {
  for (const char* name : {"x.ct", "x.lp", "x.gri", "x.grt", "x.pdf", "x.ps"}) {
    const std::string fifo = Path(name);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << name;
    int fromName = -1, detected = -1, cached = -1;
    std::promise<void> done;
    std::future<void> answered = done.get_future();
    std::thread reader([&] {
      fromName = IO_file_type_from_name(fifo.c_str());
      detected = IO_detect_file_type(fifo.c_str());
      cached = IO_get_file_type(fifo.c_str());
      done.set_value();
    });
    const bool inTime = answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    reader.join();
    EXPECT_TRUE(inTime) << name << " blocked the kernel";
    EXPECT_EQ(fromName, 0) << name;
    EXPECT_EQ(detected, 0) << name;
    EXPECT_EQ(cached, 0) << name;
    fs::remove(fifo);
  }
}

// The file-type cache: a path is known by its given and its absolute form and ignoring case,
// holds 64 paths, and examines a file again when it changed.
TEST_F(DocumentBuilder, TheFileTypeCacheFollowsChangedFiles) {
  EXPECT_EQ(IO_get_file_type(Path("missing.grs").c_str()), -1);
  EXPECT_EQ(FTCACHE_count(), 0);
  auto WriteHeader = [&](const std::string& path, int genident) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    unsigned char h[16] = {'F', '1', 4, 0, 0, 0, static_cast<unsigned char>(genident), 0};
    out.write(reinterpret_cast<const char*>(h), sizeof h);
  };
  const std::string gri = Path("a.gri");
  WriteHeader(gri, 10);
  EXPECT_EQ(IO_get_file_type(gri.c_str()), 2);
  EXPECT_EQ(FTCACHE_count(), 1);
  std::string upper = gri;
  upper.replace(upper.size() - 3, 3, "GRI");
  EXPECT_EQ(FTCACHE_get_type(upper.c_str()), 2);
  EXPECT_EQ(FTCACHE_count(), 1);
  // Rewritten as a GRO file (one byte longer, so the change shows whatever the clock).
  {
    std::ofstream out(gri, std::ios::binary | std::ios::trunc);
    unsigned char h[17] = {'F', '1', 4, 0, 0, 0, 7, 0};
    out.write(reinterpret_cast<const char*>(h), sizeof h);
  }
  EXPECT_EQ(IO_get_file_type(gri.c_str()), 3);
  EXPECT_EQ(FTCACHE_count(), 1);
  for (int i = 0; i < 70; ++i) {
    const std::string p = Path("f" + std::to_string(i) + ".lc");
    std::ofstream(p) << "x";
    EXPECT_EQ(IO_get_file_type(p.c_str()), 6);
  }
  EXPECT_EQ(FTCACHE_count(), kIO_FileTypeCache);
  // A file that went is not found any more.
  fs::remove(gri);
  EXPECT_EQ(IO_get_file_type(gri.c_str()), -1);
}

// Object filters run on every object added, in order; 15 fit; none clears them.
int gFiltered = 0;
OBJ* CountFilter(OBJ* o) {
  ++gFiltered;
  return o;
}
OBJ* DropPlain(OBJ* o) {
  if (o && OBJ_get_name(o) && std::strcmp(OBJ_get_name(o), "plain") == 0) {
    OBJ_delete(&o);
    return nullptr;
  }
  return o;
}
TEST_F(DocumentBuilder, ObjectFiltersRunOnEveryObjectAdded) {
  const std::string file = ThreeLayers("f.grs");
  for (int i = 0; i < kIO_MaxObjectFilters; ++i) EXPECT_EQ(IO_add_object_filter(&CountFilter), 1);
  EXPECT_EQ(IO_add_object_filter(&CountFilter), 0);
  IO_add_object_filter(nullptr);
  gFiltered = 0;
  ASSERT_EQ(IO_add_object_filter(&CountFilter), 1);
  MergeHook hook;
  EmptyTarget();
  ASSERT_EQ(Import(file, 1), 1) << gMessages;
  EXPECT_EQ(gFiltered, 3);  // the three layers: their objects come inside them
  IO_add_object_filter(nullptr);
  // A filter that drops an object.
  IO_add_object_filter(&DropPlain);
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document(Path("list.grs").c_str()), 1);
  IO_new_page(1);
  std::vector<OBJ*> list;
  for (const char* n : {"a", "plain", "b"}) {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
    OBJ_set_name(o, n);
    list.push_back(o);
  }
  list.insert(list.begin() + 1, nullptr);
  IO_add_object_list(&list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Name(list[0]), "a");
  EXPECT_EQ(Name(list[1]), "b");
  EXPECT_EQ(list[0]->parent, list[1]->parent);
  EXPECT_EQ(IO_load_document(1), 1);
}

// GRS_INFO: the three versions with their defaults, a sub-version given with a version below
// the base version taken as 0, and the refused version.
TEST_F(DocumentBuilder, TheVersionCheckStoresAndRefusesVersions) {
  grs_begin_nofile();
  const int32_t a[3] = {500, 320, 4};
  GRS_check_version(nullptr, 3, a);
  EXPECT_EQ(grs_get_base_version(), 500);
  EXPECT_EQ(grs_get_version(), 320);
  EXPECT_EQ(grs_get_sub_version(), 0);
  const int32_t b[1] = {210};
  GRS_check_version(nullptr, 1, b);
  EXPECT_EQ(grs_get_version(), 210);
  GRS_check_version(nullptr, 0, nullptr);
  EXPECT_EQ(grs_get_base_version(), 0);
  const int four = 400;
  GRS_get_read_options("GRS_REFUSE_VERSION", 0, &four);
  const int32_t c[2] = {400, 400};
  EXPECT_EQ(RaisedCode([&] { GRS_check_version(nullptr, 2, c); }), 4300);
  EXPECT_NE(gMessages.find("ERROR-GRS HIGHER VERSION"), std::string::npos);
  const int32_t d[2] = {320, 320};
  EXPECT_EQ(RaisedCode([&] { GRS_check_version(nullptr, 2, d); }), 0);
  grs_end();
  const int none = 0;
  GRS_get_read_options("GRS_REFUSE_VERSION", 0, &none);
}

// Definitions: the routing finds definitions by name in the first group, adds them by kind, and
// the purge removes only temporary definitions that nothing places.
TEST_F(DocumentBuilder, DefinitionsAreRoutedAndTemporaryOnesPurged) {
  Fresh();
  IO_init_load_options();
  OBJ* placed = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ_set_name(placed, "placed");
  OBJ* loose = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ_set_name(loose, "loose");
  IO_add_definition(placed);
  IO_add_definition(loose);
  EXPECT_EQ(IO_get_definition_document(), Doc());
  EXPECT_EQ(IO_find_definition("placed"), placed);
  EXPECT_EQ(IO_find_definition("loose"), loose);
  EXPECT_EQ(IO_find_definition("none"), nullptr);
  EXPECT_EQ(placed->parent, IO_get_definition_group());
  LWQ_TMatrix m;
  OBJ_insert_last(Layers(Page())[0], REFOBJ_new(&m, placed));
  LIBDEF_of(placed)->def_flags |= 2;
  LIBDEF_of(loose)->def_flags |= 2;
  EXPECT_EQ(IO_purge_definitions(), 1);
  EXPECT_EQ(IO_find_definition("loose"), nullptr);
  EXPECT_EQ(IO_find_definition("placed"), placed);
  IO_pop_load_options();
}

// Registering a library definition: an equal one already in the group (same keys) is the
// answer and the new one goes; a new key or a form joins the group, with message 176 each time.
static int gRegistered = 0;
static void CountRegistered(void*) { ++gRegistered; }

TEST_F(DocumentBuilder, LibraryDefinitionsAreRegisteredOnceByTheirKeys) {
  Fresh();
  IO_init_load_options();
  gRegistered = 0;
  add_message_handler(176, CountRegistered);
  OBJ* first = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 3, 4);
  EXPECT_EQ(IO_register_library_definition(first), first);
  EXPECT_EQ(first->parent, IO_get_definition_group());
  EXPECT_EQ(gRegistered, 1);
  // Equal keys: the one in the group answers; the new one, in no group and unplaced, is freed
  // (AddressSanitizer would report it otherwise).
  EXPECT_EQ(IO_register_library_definition(LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 2, 2), 3, 4)), first);
  EXPECT_EQ(gRegistered, 1);
  // Registering the member itself changes nothing.
  EXPECT_EQ(IO_register_library_definition(first), first);
  OBJ* other = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 3, 5);
  EXPECT_EQ(IO_register_library_definition(other), other);
  EXPECT_EQ(other->parent, IO_get_definition_group());
  // Forms have no equal.
  OBJ* form_a = FORMDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ* form_b = FORMDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  EXPECT_EQ(IO_register_library_definition(form_a), form_a);
  EXPECT_EQ(IO_register_library_definition(form_b), form_b);
  EXPECT_EQ(gRegistered, 4);
  EXPECT_EQ(IO_register_library_definition(nullptr), nullptr);
  remove_message_handler(176, CountRegistered);
  IO_pop_load_options();
}

// CT definitions: an equal one of the document's CT list (same file name) answers and the new
// one, held by nothing, goes; another file joins the list with message 145.
static int gCtAdded = 0;
static void CountCtAdded(void*) { ++gCtAdded; }

TEST_F(DocumentBuilder, CtDefinitionsAreRegisteredOnceByTheirFiles) {
  Fresh();
  IO_init_load_options();
  gCtAdded = 0;
  add_message_handler(145, CountCtAdded);
  OBJ* first = CTDEF_new();
  EXPECT_EQ(CTDEF_set_filename(first, "/srv/images/a.ct"), 0);  // not found: the name is kept
  ASSERT_STREQ(CTDEF_get_path(first), "/srv/images/a.ct");
  EXPECT_EQ(IO_register_ct_definition(first), first);
  EXPECT_TRUE(CTDEF_is_listed(first));
  EXPECT_EQ(gCtAdded, 1);
  OBJ* twin = CTDEF_new();
  EXPECT_EQ(CTDEF_set_filename(twin, "/srv/images/a.ct"), 0);  // not found: the name is kept
  ASSERT_STREQ(CTDEF_get_path(twin), "/srv/images/a.ct");
  EXPECT_EQ(IO_register_ct_definition(twin), first);  // the twin is freed (AddressSanitizer)
  EXPECT_EQ(IO_register_ct_definition(first), first);
  OBJ* other = CTDEF_new();
  EXPECT_EQ(CTDEF_set_filename(other, "/srv/images/b.ct"), 0);  // not found: the name is kept
  ASSERT_STREQ(CTDEF_get_path(other), "/srv/images/b.ct");
  EXPECT_EQ(IO_register_ct_definition(other), other);
  EXPECT_EQ(gCtAdded, 2);
  EXPECT_EQ(IO_register_ct_definition(nullptr), nullptr);
  remove_message_handler(145, CountCtAdded);
  IO_pop_load_options();
}

// Temporary forms placed only by other unplaced temporary forms go in the same purge, however
// deep the chain; a form placed from the page keeps what it places.
TEST_F(DocumentBuilder, ThePurgeFollowsFormsPlacedOnlyByUnplacedForms) {
  Fresh();
  IO_init_load_options();
  LWQ_TMatrix m;
  const auto Form = [&](const char* name, OBJ* placed) {
    OBJ* group = COMBI_new();
    OBJ_insert_last(group, placed ? REFOBJ_new(&m, placed) : CNTOBJ_new_rectangle(0, 0, 1, 1));
    OBJ* form = FORMDEF_new(group);
    OBJ_set_name(form, name);
    IO_add_definition(form);
    LIBDEF_of(form)->def_flags |= 2;
    return form;
  };
  // Added innermost first, so one pass in group order would leave all but the outermost.
  OBJ* a = Form("a", nullptr);
  OBJ* b = Form("b", a);
  Form("c", b);
  OBJ* kept_inner = Form("kept inner", nullptr);
  OBJ* kept = Form("kept", kept_inner);
  OBJ_insert_last(Layers(Page())[0], REFOBJ_new(&m, kept));
  EXPECT_EQ(IO_purge_definitions(), 3);
  for (const char* gone : {"a", "b", "c"}) EXPECT_EQ(IO_find_definition(gone), nullptr) << gone;
  EXPECT_EQ(IO_find_definition("kept"), kept);
  EXPECT_EQ(IO_find_definition("kept inner"), kept_inner);
  EXPECT_EQ(IO_purge_definitions(), 0);
  IO_pop_load_options();
}

// The small helpers: the repeated missing-character warning comes once, the name form every
// time; a technical-ink-only object is the one that must print; the nil fill goes first; save
// targets follow "QUOR_SAVE_SELECTION".
TEST_F(DocumentBuilder, SmallBuilderHelpers) {
  gMessages.clear();
  IO_warn_char_not_in_font(65, 3);
  IO_warn_char_not_in_font(65, 3);
  IO_warn_char_not_in_font(66, 3);
  EXPECT_EQ(Count(gMessages, "WARNING-CHAR 65 NOT IN FONT 3"), 1) << gMessages;
  EXPECT_EQ(Count(gMessages, "WARNING-CHAR 66 NOT IN FONT 3"), 1);
  IO_warn_char_name_not_in_font("alpha", 2);
  IO_warn_char_name_not_in_font("alpha", 2);
  EXPECT_EQ(Count(gMessages, "WARNING-CHAR alpha NOT IN FONT 2"), 2);

  Fresh();
  INK* tech = Spot("Cutter", INK_TYPE_TECHNICAL);
  INK* gold = Spot("Gold");
  OBJ* cut = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(cut, SolidFill(tech, 1.0));
  OBJ* both = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(both, SolidFill(tech, 1.0));
  OBJ_append_attribute(both, SolidFill(gold, 1.0));
  OBJ* none = CNTOBJ_new_rectangle(0, 0, 5, 5);
  IO_init_save_options();
  EXPECT_EQ(IO_is_printable_object(cut), 0);
  EXPECT_EQ(IO_is_printable_object(both), 1);
  EXPECT_EQ(IO_is_printable_object(none), 1);
  int one = 1;
  IO_set_save_option("QUOR_PRINT_TECHNICAL", kIO_Integer, &one);
  EXPECT_EQ(IO_is_printable_object(cut), 1);

  std::vector<OBJ*> seen;
  auto Collect = [](OBJ* o, void* data) { static_cast<std::vector<OBJ*>*>(data)->push_back(o); };
  for (int selection : {0, 1, 2, 5}) {
    seen.clear();
    IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &selection);
    IO_for_save_targets(Collect, &seen);
    if (selection == 0) {
      EXPECT_EQ(seen, std::vector<OBJ*>{Doc()});
    }
    if (selection == 1) {
      EXPECT_TRUE(seen.empty());
    }
    if (selection == 2) {
      EXPECT_EQ(seen, std::vector<OBJ*>{Layers(Doc()->first_child)[0]});
    }
    if (selection == 5) {
      EXPECT_EQ(seen, std::vector<OBJ*>{Doc()->first_child});
    }
  }
  IO_pop_save_options();

  // The default attributes: a stroke and a fill, the fill of the current paint when there is
  // one, without overprint.
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 5, 5);
  IO_apply_default_attributes(plain);
  int fills = 0, strokes = 0;
  OBJ_ITER it{};
  OBJ_attr_iter_first(&it, plain);
  ATTR* a = nullptr;
  while (ATTR_iter_next(&it, &a)) {
    if (ATTR_get_stroke(a)) {
      ++strokes;
    } else if (PAINTREF* ref = ATTR_get_paint_ref(a)) {
      ++fills;
      EXPECT_EQ(ref->flags & PAINTREF_OVERPRINT, 0u);
    }
  }
  EXPECT_EQ(strokes, 1);
  EXPECT_EQ(fills, 1);
  OBJ_delete(&plain);

  IO_add_nil_fill(none);
  ASSERT_NE(OBJ_get_attributes(none), nullptr);
  PAINT_HANDLE* fill = ATTR_get_paint_ref(OBJ_get_attributes(none))->paint;
  ASSERT_TRUE(fill && fill->paint);
  EXPECT_EQ(fill->paint->mother, PTB_get_nil_paint());
  OBJ_delete(&cut);
  OBJ_delete(&both);
  OBJ_delete(&none);
}

// The database reset of a new document: contents, definitions and inks go; the document
// reset keeps its print process.
TEST_F(DocumentBuilder, TheDatabaseResetStartsANewDocument) {
  Fresh();
  Spot("Gold");
  OBJ_insert_last(Layers(Page())[0], CNTOBJ_new_rectangle(0, 0, 1, 1));
  IO_init_load_options();
  IO_add_definition(LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1)));
  IO_pop_load_options();
  DOC_set_file_type(Doc(), 2);
  IO_reset_database(1, 1, 0);
  EXPECT_EQ(DOC_page_count(Doc()), 1);
  ASSERT_NE(Page(), nullptr);
  for (OBJ* l : Layers(Page())) EXPECT_EQ(l->first_child, nullptr);
  EXPECT_EQ(DOC_of(Doc())->containers[1], nullptr);
  EXPECT_EQ(INKDB_count(), 0);
  EXPECT_EQ(DOC_get_file_type(Doc()), 0);
  DOC_set_print_process(Doc(), "Offset");
  OBJ_insert_last(Layers(Page())[0], CNTOBJ_new_rectangle(0, 0, 1, 1));
  IO_reset_document(0);
  EXPECT_STREQ(DOC_of(Doc())->print_process, "Offset");
  for (OBJ* l : Layers(Page())) EXPECT_EQ(l->first_child, nullptr);
}

// A load that names the document takes the file's folder, name and type; a page selection
// adds its pages to the name; a file of the same folder changes the name but not the folder.
int gNameMessages = 0, gFolderMessages = 0;
void CountName(void*) { ++gNameMessages; }
void CountFolder(void*) { ++gFolderMessages; }
TEST_F(DocumentBuilder, ALoadThatNamesTheDocumentTakesTheFilesIdentity) {
  const std::string file = ThreeLayers("job.grs");
  add_message_handler(150, &CountName);
  add_message_handler(151, &CountFolder);
  struct Case {
    const char* pages;
    const char* name;
  } cases[] = {{nullptr, "job"}, {"3", "job_003"}, {"2-5", "job_002_005"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gNameMessages = gFolderMessages = 0;
    IO_init_load_options();
    SetLoad("QUOR_SETJOBNAME", 1);
    if (c.pages) {
      ASSERT_EQ(IO_set_load_option("QUOR_SELECT_PAGE", kIO_Text, c.pages), 0);
    }
    ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
    EXPECT_EQ(IO_load_document(1), 1);
    EXPECT_EQ(std::string(IO_get_document_name()), c.name);
    EXPECT_STREQ(IO_get_document_type(), ".grs");
    EXPECT_EQ(fs::path(IO_get_document_folder()), fs::path(file).parent_path());
    EXPECT_EQ(gNameMessages, 1);
    // The first load moved the document into the file's folder; the others stay there.
    if (c.pages) {
      EXPECT_EQ(gFolderMessages, 0);
    }
    EXPECT_EQ(DOC_get_file_type(Doc()), 2);
    EXPECT_STREQ(DOC_of(Doc())->file_path, file.c_str());
  }
  remove_message_handler(150, &CountName);
  remove_message_handler(151, &CountFolder);
}

// The caller's ink-map hook decides the ink of every ink a load registers; without it the ink
// table registers the ink itself.
INK* gMappedTo = nullptr;
INK* MapOld(INK* ink) { return std::strcmp(ink->name, "Old") == 0 ? gMappedTo : ink; }
TEST_F(DocumentBuilder, TheInkMapHookDecidesTheRegisteredInk) {
  Fresh();
  gMappedTo = Spot("New");
  IO_init_load_options();
  IO_set_ink_map_hook(reinterpret_cast<void*>(&MapOld));
  ASSERT_EQ(IO_begin_load_document(Path("map.grs").c_str()), 1);
  INK* old_ink = INK_create(nullptr, "Old");
  EXPECT_EQ(IO_map_ink(old_ink), gMappedTo);
  EXPECT_EQ(IO_register_ink(old_ink), gMappedTo);  // the source is freed
  EXPECT_NE(gMappedTo->state & INK_FROM_READER, 0u);
  INK* other = IO_register_ink(INK_create(nullptr, "Other"));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(INK_is_registered(other));
  INK* copy = IO_register_ink_copy(other);
  EXPECT_EQ(copy, other);  // an equal ink of the table
  PAINT_HANDLE* paint = IO_get_ink_paint(other);
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(IO_get_ink_paint(other), paint);
  EXPECT_EQ(IO_load_document(1), 1);
}

// The document builder's names of the load start, the ink substitution, the library container
// and the CT list reach the load and the current document's own.
TEST_F(DocumentBuilder, TheBuilderNamesReachTheLoadAndTheDocumentsContainers) {
  Fresh();
  gMappedTo = Spot("New");
  IO_init_load_options();
  IO_set_ink_map_hook(reinterpret_cast<void*>(&MapOld));
  EXPECT_EQ(IO_load_depth(), 0);
  ASSERT_EQ(IO_prepare_load(Path("names.grs").c_str()), 1);
  EXPECT_EQ(IO_load_depth(), 1);
  INK* old_ink = INK_create(nullptr, "Old");
  EXPECT_EQ(IO_ink_substitute(old_ink), gMappedTo);
  INK* other = INK_create(nullptr, "Other");
  EXPECT_EQ(IO_ink_substitute(other), other);
  INK_free(&old_ink);
  INK_free(&other);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  OBJ* container = IO_library_container();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container, LIBDEF_document_container(doc));
  OBJ* def = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  LIB_register_definition(def);
  EXPECT_EQ(def->parent, container);
  EXPECT_EQ(IO_library_container(), container);
  EXPECT_EQ(IO_ct_list(), CTLIST_of(doc));
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_EQ(IO_load_depth(), 0);
}

}  // namespace

namespace {

OBJ* Named(OBJ* root, const std::string& name) {
  for (OBJ* c = root->first_child; c; c = c->next) {
    if (Name(c) == name) return c;
    if (!OBJ_is_leaf(c))
      if (OBJ* found = Named(c, name)) return found;
  }
  return nullptr;
}

}  // namespace

// A load in object mode 3 removes the marked alignment objects of the document once it is
// loaded (with the groups they leave empty); mode 2 aligns the same way and keeps them.
TEST_F(DocumentBuilder, ObjectMode3RemovesTheMarkedAlignmentObjectsAfterTheLoad) {
  const std::string file = ThreeLayers("marks.grs");
  MergeHook hook;
  for (const int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    EmptyTarget();
    OBJ* layer = Layers(Page())[0];
    OBJ* group = COMBI_new();
    OBJ* mark = CNTOBJ_new_rectangle(0, 0, 5, 5);
    OBJ_set_name(mark, "mark");
    mark->flags |= 0x2000u;
    OBJ_insert_last(group, mark);
    OBJ_insert_last(layer, group);
    OBJ* kept = CNTOBJ_new_rectangle(0, 0, 5, 5);
    OBJ_set_name(kept, "kept");
    kept->flags |= 0x2000u | 0x4000u;  // marked and excluded
    OBJ_insert_last(layer, kept);
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", mode);
    SetLoad("QUOR_LAYER_MODE", 1);
    ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Named(Page(), "mark") != nullptr, mode == 2);
    EXPECT_NE(Named(Page(), "kept"), nullptr);
    EXPECT_NE(Named(Page(), "red"), nullptr);
  }
}

// Object modes 2 and 3 move every object of a load by the alignment matrix that the placement
// geometry computes on the load's first object: the file's page box is centred in the common
// box of the objects the object tools collected in the alignment list during the load (here an
// object filter collects a 300 x 200 rectangle at (1000, 2000) as the first object arrives).
// Mode 1 places the objects where the file has them.
OBJ* gCollected = nullptr;
OBJ* CollectAlignmentObject(OBJ* object) {
  if (SGL* list = ALIGN_object_list(); list && SGL_count(list) == 0) {
    if (!gCollected) gCollected = CNTOBJ_new_rectangle(1000, 2000, 300, 200);
    SGL_add_ptr(list, gCollected);
  }
  return object;
}

TEST_F(DocumentBuilder, ObjectMode2MovesTheObjectsByTheAlignmentMatrix) {
  const std::string file = ThreeLayers("aligned.grs");
  MergeHook hook;
  struct Collector {
    Collector() { IO_add_object_filter(CollectAlignmentObject); }
    ~Collector() {
      IO_add_object_filter(nullptr);
      SEL_reset_list();
      OBJ_delete(&gCollected);
    }
  } collector;
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    EmptyTarget();
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", mode);
    SetLoad("QUOR_LAYER_MODE", 1);
    ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
    EXPECT_STREQ(ALIGN_get_filename(), "");  // set for the computation only
    for (const char* name : {"blue0", "blue1", "plain", "red"}) {
      OBJ* o = Named(Page(), name);
      ASSERT_NE(o, nullptr) << name;
      LWQ_FBox box;
      BOX_get_bbox(&box, o);
      // The 100 x 100 page centred in the list box moves everything by (1100, 2050).
      const double dx = mode == 2 ? 1100 : 0, dy = mode == 2 ? 2050 : 0;
      const double x = std::string(name) == "blue1" ? 30 : 10;
      const double y = std::string(name) == "blue0" || std::string(name) == "blue1" ? 10
                       : std::string(name) == "plain"                               ? 40
                                                                                    : 70;
      EXPECT_NEAR(box.xmin, x + dx, 1e-3) << name;
      EXPECT_NEAR(box.ymin, y + dy, 1e-3) << name;
    }
  }
}

// The end of a load gives every ink of the table its display colour and the document the size
// and margins of the pages it now holds.
TEST_F(DocumentBuilder, ALoadEndGivesTheInksTheirDisplayColoursAndTheDocumentItsPagesExtent) {
  Fresh();
  const std::string file = ThreeLayers("extent.grs");
  Fresh();
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
  char name[256];
  INKBOOK* process = INK_resolve_name("Cyan", name, "process");
  INK* cyan = IO_register_ink(INK_create(process, name));
  ASSERT_NE(cyan, nullptr);
  cyan->colour_flags &= ~INK_RGB_VALID;
  cyan->rgb[0] = cyan->rgb[1] = cyan->rgb[2] = 0;
  OBJ* page = Doc()->first_child;
  ASSERT_NE(page, nullptr);
  PAGE_set_size(page, 300, 200);
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_NE(cyan->colour_flags & INK_RGB_VALID, 0u);
  double expected[3];
  ASSERT_EQ(INK_tint_rgb(cyan, 1.0, expected), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(cyan->rgb[i], expected[i], 1e-6) << i;
  double h = 0, v = 0;
  DOC_get_page_size(Doc(), &h, &v);
  EXPECT_DOUBLE_EQ(h, 300);
  EXPECT_DOUBLE_EQ(v, 200);
}

// A save's options name the document that was current when they were set up: its current page
// is the default save root and its pages are the ones counted, whatever becomes current later.
TEST_F(DocumentBuilder, TheSaveOptionsKeepTheDocumentOfTheSave) {
  Fresh();
  OBJ* saved = Doc();
  OBJ* saved_page = Page();
  const int saved_pages = DOC_page_count(saved);
  OBJ* other = DOC_new(saved_pages + 2);
  struct Restore {
    OBJ* saved;
    OBJ** other;
    ~Restore() {
      KRN_set_current_document(saved);
      DOC_delete(other);
    }
  } restore{saved, &other};
  IO_init_save_options();
  KRN_set_current_document(other);
  EXPECT_EQ(IO_get_save_page_count(), saved_pages);
  EXPECT_EQ(IO_get_save_root(), saved_page);
  std::vector<OBJ*> targets;
  IO_for_save_targets([](OBJ* target, void* out) { static_cast<std::vector<OBJ*>*>(out)->push_back(target); },
                      &targets);
  EXPECT_EQ(targets, std::vector<OBJ*>{saved});
  IO_pop_save_options();
  // Outside a save the current document answers.
  EXPECT_EQ(IO_get_save_page_count(), saved_pages + 2);
}

// A save of the selection has each selected object as a target, in the selection's order.
TEST_F(DocumentBuilder, ASaveOfTheSelectionTargetsEachSelectedObject) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(Doc()));
  ASSERT_NE(layer, nullptr);
  OBJ* first = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ* second = CNTOBJ_new_rectangle(10, 10, 5, 5);
  OBJ* unselected = CNTOBJ_new_rectangle(20, 20, 5, 5);
  for (OBJ* o : {first, second, unselected}) OBJ_insert_last(layer, o);
  SEL_select_tree(first);
  SEL_select_tree(second);
  IO_init_save_options();
  int one = 1;
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &one);
  std::vector<OBJ*> seen;
  IO_for_save_targets([](OBJ* o, void* data) { static_cast<std::vector<OBJ*>*>(data)->push_back(o); }, &seen);
  IO_pop_save_options();
  SEL_deselect_all();
  std::sort(seen.begin(), seen.end());
  std::vector<OBJ*> selected{first, second};
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(seen, selected);
}

// A load in object mode 3 has the first selected contour object as its target object; other
// modes have none, and the target goes with the load.
TEST_F(DocumentBuilder, ObjectMode3TargetsTheFirstSelectedContourObject) {
  const std::string file = ThreeLayers("target.grs");
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(Doc()));
  ASSERT_NE(layer, nullptr);
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(0, 0, 5, 5));
  OBJ_insert_last(layer, group);
  OBJ* contour = CNTOBJ_new_rectangle(10, 10, 5, 5);
  OBJ_insert_last(layer, contour);
  SEL_select_tree(group);
  SEL_select_tree(contour);
  for (int mode : {3, 1}) {
    SCOPED_TRACE(mode);
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", mode);
    ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
    EXPECT_EQ(IO_get_layer_target(), mode == 3 ? contour : nullptr);
    EXPECT_EQ(IO_load_document(1), 1);
    EXPECT_EQ(IO_get_layer_target(), nullptr);
  }
  SEL_deselect_all();
}

// A placement relative to the selection empties the selection list it started from before the
// views hear of the load (183); the current document's 139 then makes the selection gather its
// list afresh from the objects still selected.
namespace {
SGL* gPlacementList = nullptr;
long gListCountAt183 = -1;
void CountListAt183(void*) { gListCountAt183 = gPlacementList ? gPlacementList->count : -1; }
}  // namespace
TEST_F(DocumentBuilder, ObjectMode3EmptiesTheSelectionListItStartedFrom) {
  const std::string file = ThreeLayers("empties.grs");
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(Doc()));
  ASSERT_NE(layer, nullptr);
  OBJ* contour = CNTOBJ_new_rectangle(10, 10, 5, 5);
  OBJ_insert_last(layer, contour);
  SEL_select_tree(contour);
  add_message_handler(183, &CountListAt183);
  for (int mode : {3, 1}) {
    SCOPED_TRACE(mode);
    gPlacementList = SEL_get_selection_list();
    ASSERT_EQ(gPlacementList->count, 1);
    gListCountAt183 = -1;
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", mode);
    ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
    EXPECT_EQ(IO_load_document(1), 1);
    EXPECT_EQ(gListCountAt183, mode == 3 ? 0 : 1);
    SGL* after = SEL_get_selection_list();
    ASSERT_EQ(after->count, 1);
    EXPECT_EQ(static_cast<SGL_ptrcell*>(after->first)->pointer, contour);
  }
  remove_message_handler(183, &CountListAt183);
  SEL_deselect_all();
}

// Registration inks of a placed document's ink table go with the kernel's one table; another
// table has nothing removed.
TEST_F(DocumentBuilder, RegistrationInksOfAnotherInkTableAreLeftAlone) {
  Fresh();
  INKDB other{};
  EXPECT_EQ(INKDB_remove_registration_inks_of(&other), 0);
  EXPECT_EQ(INKDB_remove_registration_inks_of(nullptr), 0);
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document(Path("reg4.grs").c_str()), 1);
  INK* reg = INK_create(nullptr, "Registration Four");
  reg->state |= INK_KEPT;
  reg = IO_register_ink(reg);
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(INKDB_remove_registration_inks_of(INKDB_table()), 1);
  EXPECT_LT(INKDB_index_of(reg), 0);
  EXPECT_EQ(IO_load_document(1), 1);
}

// The nil fill of the builder replaces the object's painting: the paints of its own attributes
// are cleared first, so only the nil fill paints it.
TEST_F(DocumentBuilder, TheNilFillClearsTheObjectsOwnPaintsFirst) {
  Fresh();
  INK* cyan = Process("C");
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(box, SolidFill(cyan, 1.0));
  ATTR* own = OBJ_get_attributes(box);
  ASSERT_NE(ATTR_get_paint_ref(own)->paint, nullptr);
  IO_add_nil_fill(box);
  ATTR* first = OBJ_get_attributes(box);
  ASSERT_NE(first, own);
  ASSERT_TRUE(first->next == own);
  PAINT_HANDLE* nil = ATTR_get_paint_ref(first)->paint;
  ASSERT_TRUE(nil && nil->paint);
  EXPECT_EQ(nil->paint->mother, PTB_get_nil_paint());
  EXPECT_EQ(ATTR_get_paint_ref(own)->paint, nullptr);
  OBJ_delete(&box);
}

// A placed file's mark-up layer is registered with the page as its mark-up layer, and the layer
// that replaces the empty current layer becomes the page's current layer.
TEST_F(DocumentBuilder, PlacedLayersAreRegisteredWithThePageByKind) {
  Fresh();
  OBJ* page = Page();
  OBJ* markup = LAYER_new();
  LAYER_of(markup)->kind = 2;
  LAYER_set_name(markup, "Notes");
  LAYER_of(markup)->layer_flags |= 1;
  OBJ_insert_first(page, markup);
  OBJ* note = CNTOBJ_new_rectangle(5, 5, 5, 5);
  OBJ_append_attribute(note, SolidFill(Process("M"), 1.0));
  OBJ_insert_last(markup, note);
  PAGE_renumber_layers(page);
  const std::string file = Path("markup.grs");
  ASSERT_EQ(Write(file), 1) << gMessages;
  MergeHook hook;
  EmptyTarget();
  ASSERT_EQ(PAGE_of(Page())->current_markup_layer, nullptr);
  ASSERT_EQ(Import(file, 1), 1) << gMessages;
  OBJ* placed = nullptr;
  for (OBJ* l : Layers(Page()))
    if (LAYER_of(l)->kind == 2) placed = l;
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(Name(placed), "Notes");
  EXPECT_EQ(PAGE_of(Page())->current_markup_layer, placed);
  OBJ* current = PAGE_of(Page())->current_layer;
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->parent, Page());
  EXPECT_EQ(LAYER_of(current)->kind, 0);
}

// Object mode 3 places the file's objects into a group made of the target object: a new group
// in the target's place, the target its last (lowest) child and the file's objects in front of
// it. A target that masks the content of its own group places into that group.
TEST_F(DocumentBuilder, ObjectMode3PlacesIntoTheTargetsGroup) {
  const std::string file = ThreeLayers("into.grs");
  for (const bool masking : {false, true}) {
    SCOPED_TRACE(masking);
    EmptyTarget();
    OBJ* layer = Layers(Page())[0];
    OBJ* contour = CNTOBJ_new_rectangle(10, 10, 50, 50);
    OBJ_set_name(contour, "target");
    OBJ* own = nullptr;
    if (masking) {
      OBJ_append_attribute(contour, FILLMASK_new());
      own = COMBI_new();
      OBJ* inside = CNTOBJ_new_rectangle(0, 0, 5, 5);
      OBJ_set_name(inside, "inside");
      OBJ_insert_last(own, inside);
      OBJ_insert_last(own, contour);
      OBJ_insert_last(layer, own);
    } else {
      OBJ_append_attribute(contour, SolidFill(Process("Y"), 1.0));
      OBJ_insert_last(layer, contour);
    }
    SEL_select_tree(contour);
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", 3);
    SetLoad("QUOR_LAYER_MODE", 1);
    ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
    SEL_deselect_all();
    OBJ* group = contour->parent;
    ASSERT_TRUE(group && OBJ_is_combi(group));
    if (masking) {
      EXPECT_EQ(group, own);
    } else {
      EXPECT_EQ(group->parent, layer);
    }
    EXPECT_EQ(OBJ_last_child(group), contour);
    for (const char* name : {"blue0", "blue1", "plain", "red"}) {
      OBJ* o = Named(group, name);
      ASSERT_NE(o, nullptr) << name;
    }
    EXPECT_EQ(Layers(Page()).size(), 1u);
  }
}

// A load into another document than the current one registers its paints, its palette paints
// and the solid paints of its inks in that document's paint table: equal paints are shared
// there, and the current table is left alone.
TEST_F(DocumentBuilder, PaintsOfALoadIntoAnotherDocumentGoToItsTable) {
  Fresh();
  INK* cyan = Process("C");
  OBJ* other = DOC_new(1);
  DOC_of(other)->paint_table = PTB_new();
  struct Restore {
    OBJ** doc;
    ~Restore() {
      IO_set_target_document(nullptr);
      DOC_delete(doc);
    }
  } restore{&other};
  IO_init_load_options();
  IO_set_target_document(other);
  PAINT_HANDLE* first = SolidHandle(cyan, 0.3);
  PAINT_HANDLE* r1 = IO_register_paint(&first);
  ASSERT_NE(r1, nullptr);
  PAINT_HANDLE* second = SolidHandle(cyan, 0.3);
  PAINT_HANDLE* r2 = IO_register_paint(&second);
  EXPECT_EQ(r2, r1);
  EXPECT_GE(KLIST_index_of(DOC_of(other)->paint_table->ink_paints, r1), 0);
  EXPECT_LT(KLIST_index_of(PTB_current()->ink_paints, r1), 0);
  // Palette paints and the solid paint of an ink go there too; the current table is current
  // again after.
  PTB* current = PTB_current();
  PAINT_HANDLE* palette = IO_register_palette_paint(SolidHandle(cyan, 0.7));
  ASSERT_NE(palette, nullptr);
  EXPECT_GE(KLIST_index_of(DOC_of(other)->paint_table->ink_paints, palette), 0);
  EXPECT_LT(KLIST_index_of(current->ink_paints, palette), 0);
  INK* magenta = Process("M");
  PAINT_HANDLE* ink_paint = IO_get_ink_paint(magenta);
  ASSERT_NE(ink_paint, nullptr);
  EXPECT_EQ(PTB_current(), current);
  EXPECT_EQ(PTB_find_palette_paint(DOC_of(other)->paint_table, magenta), ink_paint);
  EXPECT_EQ(IO_get_ink_paint(magenta), ink_paint);
  // The target being the current document registers in the current table.
  IO_set_target_document(Doc());
  PAINT_HANDLE* third = SolidHandle(cyan, 0.3);
  PAINT_HANDLE* r3 = IO_register_paint(&third);
  EXPECT_GE(KLIST_index_of(PTB_current()->ink_paints, r3), 0);
  IO_pop_load_options();
}

// The knock-out paint modes of old files paint the nil paint of the document the load routes
// its definitions to; without that routing, the current paint table's.
TEST_F(DocumentBuilder, OldKnockOutModesPaintTheLoadingDocumentsNilPaint) {
  Fresh();
  OBJ* other = DOC_new(1);
  DOC_of(other)->paint_table = PTB_new();
  struct Restore {
    OBJ** doc;
    ~Restore() {
      IO_set_target_document(nullptr);
      DOC_delete(doc);
    }
  } restore{&other};
  PAINT_HANDLE* own = DOC_of(other)->paint_table->nil;
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own, PTB_get_nil_paint());
  for (int db_mode : {1, 0}) {
    SCOPED_TRACE(db_mode);
    IO_init_load_options();
    SetLoad("QUOR_DB_MODE", db_mode);
    IO_set_target_document(other);
    PAINT_HANDLE* expected = db_mode == 1 ? own : PTB_get_nil_paint();
    EXPECT_EQ(GRS_old_mode_slot(2, nullptr), expected);
    EXPECT_EQ(GRS_old_mode_slot(3, nullptr), expected);
    EXPECT_EQ(GRS_old_mode_slot(0, nullptr), nullptr);
    IO_set_target_document(nullptr);
    IO_pop_load_options();
  }
}

// The database reset drops the selection and tells the document's listeners
// (message 237) before anything goes.
int gResetMessages = 0;
void CountReset(void*) { ++gResetMessages; }
TEST_F(DocumentBuilder, TheDatabaseResetDropsTheSelectionAndTellsItsListeners) {
  Fresh();
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_insert_last(Layers(Page())[0], box);
  SEL_select_tree(box);
  add_message_handler(237, &CountReset);
  gResetMessages = 0;
  IO_reset_database(1, 0, 0);
  remove_message_handler(237, &CountReset);
  EXPECT_EQ(gResetMessages, 1);
  EXPECT_TRUE(SEL_list() == nullptr || SEL_list()->first == nullptr);
  for (OBJ* l : Layers(Page())) EXPECT_EQ(l->first_child, nullptr);
}

// The ink clean-up after a load into another document than the current one runs over that
// document with its own paint table current: the load's inks that it uses stay, and so do those
// the current document uses (the kernel has one ink table); the others go. The current paint
// table is the current one again after it.
TEST_F(DocumentBuilder, TheInkCleanUpOfALoadIntoAnotherDocumentKeepsWhatEitherUses) {
  Fresh();
  INK* mine = Spot("Current Blue");
  INK* theirs = Spot("Sub Green");
  INK* unused = Spot("Dropped Grey");
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(box, SolidFill(mine, 1.0));
  OBJ_insert_last(Layers(Page())[0], box);
  OBJ* other = DOC_new(1);
  DOC_of(other)->paint_table = PTB_new();
  struct Restore {
    OBJ** doc;
    ~Restore() {
      IO_set_target_document(nullptr);
      DOC_delete(doc);
    }
  } restore{&other};
  ASSERT_NE(other->first_child, nullptr);
  OBJ* layer = IO_page_root_layer(other->first_child);
  ASSERT_NE(layer, nullptr);
  OBJ* leaf = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(leaf, SolidFill(theirs, 1.0));
  OBJ_insert_last(layer, leaf);
  for (INK* ink : {mine, theirs, unused}) ink->state |= INK_FROM_READER;
  auto Has = [](const char* name) {
    for (int i = 0; i < INKDB_count(); ++i)
      if (std::strcmp(INKDB_get(i)->name, name) == 0) return true;
    return false;
  };
  IO_init_load_options();
  SetLoad("QUOR_CLEANUP_INKS", 1);
  IO_set_target_document(other);
  PTB* before = PTB_current();
  IO_cleanup_inks();
  EXPECT_EQ(PTB_current(), before);
  EXPECT_TRUE(Has("Current Blue"));
  EXPECT_TRUE(Has("Sub Green"));
  EXPECT_FALSE(Has("Dropped Grey"));
  IO_pop_load_options();
}

// A placed layer without a name of its own is named after its number with the localised word
// for "Layer" (the host's localisation library stands in as a localiser).
const char* GermanLayer(const char* key) { return std::strcmp(key, "Layer") == 0 ? "Ebene" : nullptr; }
TEST_F(DocumentBuilder, APlacedUnnamedLayerTakesTheLocalisedName) {
  const std::string file = ThreeLayers("three.grs");
  MergeHook hook;
  EmptyTarget();
  QX_SetTextLocalizer(&GermanLayer);
  struct Reset {
    ~Reset() { QX_SetTextLocalizer(nullptr); }
  } reset;
  ASSERT_EQ(Import(file, 1), 1) << gMessages;
  std::vector<OBJ*> layers = Layers(Page());
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(Name(layers[0]), "Blue");
  EXPECT_EQ(Name(layers[1]), "Ebene 2");
  EXPECT_EQ(Name(layers[2]), "Red");
}

// The load's end decides the result from the messages reported during the load: an error makes
// a reader's success a failure, a warning a success with warnings; a reader's failure stays one
// and what was reported before the load does not count.
TEST_F(DocumentBuilder, TheLoadEndTurnsTheReadersResultByTheMessagesOfTheLoad) {
  const std::string file = ThreeLayers("result.grs");
  KRN_error("ERROR-BEFORE THE LOAD");
  struct Case {
    const char* what;
    int reader;
    int level;  // 0 nothing, 2 a warning, 3 an error
    int expected;
  } cases[] = {{"clean", 1, 0, 1},  {"warning", 1, 2, 2},      {"error", 1, 3, 0},
               {"failed", 0, 2, 0}, {"failed clean", 0, 0, 0}, {"other value", 5, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    IO_init_load_options();
    ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
    if (c.level == 2) KRN_warning("WARNING-DURING THE LOAD");
    if (c.level == 3) KRN_error("ERROR-DURING THE LOAD");
    EXPECT_EQ(IO_load_document(c.reader), c.expected);
  }
  // A counter reset during the load (a reader's open) counts from there.
  Fresh();
  IO_init_load_options();
  ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
  KRN_reset_messages();
  KRN_warning("WARNING-AFTER THE OPEN");
  EXPECT_EQ(IO_load_document(1), 2);
}

// A document load runs with the undo log off and gives it back as it was; its end tells the
// views: drawing mode 1 sends 111 with 255, mode 2 with 254, then 183; a document read page by
// page shows its first page again (174), and 139 is sent after the options are gone. A load
// that names the document leaves it unmodified and gives it the file's folder as job folder.
std::vector<std::pair<int, intptr_t>> gLoadEndMessages;
template <int N>
void NoteLoadEnd(void* argument) {
  gLoadEndMessages.emplace_back(N, reinterpret_cast<intptr_t>(argument));
}
TEST_F(DocumentBuilder, TheLoadEndSwitchesTheUndoLogBackAndTellsTheViews) {
  const std::string file = ThreeLayers("views.grs");
  add_message_handler(111, &NoteLoadEnd<111>);
  add_message_handler(183, &NoteLoadEnd<183>);
  add_message_handler(174, &NoteLoadEnd<174>);
  add_message_handler(139, &NoteLoadEnd<139>);
  for (int draw : {0, 1, 2}) {
    SCOPED_TRACE(draw);
    Fresh();
    LOG_set_enabled(1);
    IO_init_load_options();
    SetLoad("QUOR_DRW_MODE", draw);
    SetLoad("QUOR_SETJOBNAME", 1);
    ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
    // The undo log is off during the load.
    EXPECT_EQ(LOG_set_enabled(0), 0);
    OBJ* first = IO_new_page(1);
    ASSERT_NE(first, nullptr);
    OBJ* second = IO_new_page(2);
    ASSERT_NE(second, nullptr);
    DOC_set_current_page(Doc(), second);
    DOC_set_modified(1);
    gLoadEndMessages.clear();
    EXPECT_EQ(IO_load_document(1), 1);
    EXPECT_EQ(LOG_set_enabled(1), 1);
    std::vector<std::pair<int, intptr_t>> expected;
    if (draw) expected.emplace_back(111, draw == 1 ? 255 : 254);
    expected.emplace_back(183, 0);
    expected.emplace_back(174, 0);
    expected.emplace_back(139, 0);
    expected.emplace_back(139, 0);
    EXPECT_EQ(gLoadEndMessages, expected);
    EXPECT_EQ(DOC_get_current_page(Doc()), Doc()->first_child);
    EXPECT_EQ(DOC_is_modified(Doc()), 0);
    EXPECT_EQ(std::string(DOC_of(Doc())->file_spec), qxos::FolderOf(file));
  }
  // A placing load leaves the undo log on (its objects are undone as one change).
  Fresh();
  IO_init_load_options();
  SetLoad("QUOR_OBJ_MODE", 1);
  ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
  EXPECT_EQ(LOG_set_enabled(1), 1);
  EXPECT_EQ(IO_load_document(1), 1);
  remove_message_handler(111, &NoteLoadEnd<111>);
  remove_message_handler(183, &NoteLoadEnd<183>);
  remove_message_handler(174, &NoteLoadEnd<174>);
  remove_message_handler(139, &NoteLoadEnd<139>);
}

// Registration inks go from the document a load goes into, whatever its object mode; the
// load's end makes the boxes the build cached again.
TEST_F(DocumentBuilder, APlacingLoadIntoTheDocumentDropsItsRegistrationInksAndRefreshesBoxes) {
  const std::string file = ThreeLayers("placing.grs");
  for (int mode : {1, 2, 3, 5}) {
    SCOPED_TRACE(mode);
    Fresh();
    IO_init_load_options();
    SetLoad("QUOR_OBJ_MODE", mode);
    ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
    INK* reg = INK_create(nullptr, "Registration Placed");
    reg->state |= INK_KEPT;
    reg = IO_register_ink(reg);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(IO_load_document(1), 1);
    EXPECT_LT(INKDB_index_of(reg), 0);
  }
  Fresh();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(Doc()));
  ASSERT_NE(layer, nullptr);
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_insert_last(layer, box);
  IO_init_load_options();
  SetLoad("QUOR_OBJ_MODE", 1);
  ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
  // A box cached while the load built the object, then moved without a change notice.
  KRN_free(box->bbox);
  box->bbox = static_cast<LWQ_FBox*>(KRN_calloc(sizeof(LWQ_FBox)));
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_EQ(box->bbox, nullptr);
  EXPECT_EQ(box->tight_bbox, nullptr);
}

// A read that failed ends like any other: its registration inks go, the boxes the build cached
// are made again and the views hear that the load is complete.
TEST_F(DocumentBuilder, AFailedReadStillCleansUpAndTellsTheViews) {
  const std::string file = ThreeLayers("failed.grs");
  add_message_handler(183, &NoteLoadEnd<183>);
  Fresh();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(Doc()));
  ASSERT_NE(layer, nullptr);
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_insert_last(layer, box);
  IO_init_load_options();
  SetLoad("QUOR_OBJ_MODE", 1);
  ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
  INK* reg = INK_create(nullptr, "Registration Failed");
  reg->state |= INK_KEPT;
  reg = IO_register_ink(reg);
  ASSERT_NE(reg, nullptr);
  KRN_free(box->bbox);
  box->bbox = static_cast<LWQ_FBox*>(KRN_calloc(sizeof(LWQ_FBox)));
  gLoadEndMessages.clear();
  EXPECT_EQ(IO_load_document(0), 0);
  EXPECT_LT(INKDB_index_of(reg), 0);
  EXPECT_EQ(box->bbox, nullptr);
  EXPECT_NE(std::find(gLoadEndMessages.begin(), gLoadEndMessages.end(), std::pair<int, intptr_t>(183, 0)),
            gLoadEndMessages.end());
  remove_message_handler(183, &NoteLoadEnd<183>);
}

// The reset of the document database runs with the messages off: the views hear the
// selection dropped (237), then that the selection's lists are to be made again (139) once the
// messages are back on, then the reset itself (131, 154 for a new document, 101, 222); the
// messages stay on after it. A document reset during a host import tells the views to draw the
// new document as it comes (111 with 255).
TEST_F(DocumentBuilder, TheDatabaseResetIsSilentUntilTheSelectionListsAreRenewed) {
  const int numbers[] = {101, 111, 131, 132, 139, 154, 174, 181, 222, 237};
  static std::vector<int> heard;
  static intptr_t drawing = 0;
  static const MSG_handler note[] = {[](void*) { heard.push_back(101); },
                                     [](void* a) {
                                       heard.push_back(111);
                                       drawing = reinterpret_cast<intptr_t>(a);
                                     },
                                     [](void*) { heard.push_back(131); },
                                     [](void*) { heard.push_back(132); },
                                     [](void*) { heard.push_back(139); },
                                     [](void*) { heard.push_back(154); },
                                     [](void*) { heard.push_back(174); },
                                     [](void*) { heard.push_back(181); },
                                     [](void*) { heard.push_back(222); },
                                     [](void*) { heard.push_back(237); }};
  for (int i = 0; i < 10; ++i) add_message_handler(numbers[i], note[i]);
  Fresh();
  IO_new_page(1);
  IO_new_page(2);
  heard.clear();
  IO_reset_database(1, 1, 0);
  EXPECT_EQ(heard, (std::vector<int>{237, 139, 131, 154, 101, 222}));
  EXPECT_EQ(messages_enabled(), 1);
  heard.clear();
  const int host = IO_set_host_import(1);
  IO_reset_document(0);
  IO_set_host_import(host);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), 111);
  EXPECT_EQ(drawing, 255);
  heard.clear();
  IO_reset_document(0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 111), 0);
  for (int i = 0; i < 10; ++i) remove_message_handler(numbers[i], note[i]);
}

// The file kind of a name that says nothing comes from the PDF extension when it is there.
namespace {
int ExtensionInit(PDFEXT_TABLE*) { return 1; }
int ExtensionKind(const char* path) {
  const std::string p = path ? path : "";
  if (p.size() >= 4 && p.compare(p.size() - 4, 4, ".job") == 0) return 17;
  if (p.size() >= 4 && p.compare(p.size() - 4, 4, ".art") == 0) return 19;
  return 0;
}
PDFEXT_TABLE* ExtensionTable() {
  static PDFEXT_TABLE table{};
  table.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(&ExtensionInit);
  table.slots[PDFEXT_SLOT_GET_INFO_VALUE] = reinterpret_cast<PDFEXT_Slot>(&ExtensionKind);
  return &table;
}
}  // namespace
TEST_F(DocumentBuilder, AFileKindTheNameDoesNotTellComesFromThePdfExtension) {
  const std::string job = Path("kind.job"), art = Path("kind.art"), ps = Path("kind.ps");
  for (const std::string& p : {job, art, ps}) std::ofstream(p) << "%!PS-Adobe-3.0\n";
  KPDF_set_tables(&ExtensionTable, nullptr);
  EXPECT_EQ(IO_detect_file_type(job.c_str()), 17);
  EXPECT_EQ(IO_detect_file_type(art.c_str()), 19);
  EXPECT_EQ(IO_detect_file_type(ps.c_str()), 12);
  // A file the extension says nothing of is known by its content.
  std::ofstream(Path("kind.bin")) << "%PDF-1.4\n";
  EXPECT_EQ(IO_detect_file_type(Path("kind.bin").c_str()), 19);
  KPDF_set_tables(nullptr, nullptr);
  // Without the extension the content tells a PDF file.
  std::ofstream(art) << "%PDF-1.4\n";
  EXPECT_EQ(IO_detect_file_type(art.c_str()), 19);
  EXPECT_EQ(IO_detect_file_type(job.c_str()), 0);
}

// The save bracket hands the writer the name to write; under QUOR_SETJOBNAME the document takes
// the saved file's path, a revision that starts again for a new file and grows for a modified
// one, and (with QUOR_FIT_MARGINS) margins that fit its contents; the save's end makes the
// saved file's folder the job folder.
TEST_F(DocumentBuilder, ASaveNamesTheDocumentsPathRevisionMarginsAndJobFolder) {
  Fresh();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(Doc()));
  ASSERT_NE(layer, nullptr);
  // A filled rectangle reaching over the page's edges: the fitted margins cover what it paints.
  OBJ* art = CNTOBJ_new_rectangle(-5, -5, 120, 110);
  OBJ_append_attribute(art, FILLPAINT_new());
  OBJ_insert_last(layer, art);
  const std::string target = Path("saved.grs");
  char name[kIO_PathSize];
  std::memset(name, 'x', sizeof name);
  const int one = 1;
  IO_init_save_options();
  ASSERT_EQ(IO_set_save_option("QUOR_SETJOBNAME", kIO_Integer, &one), 0);
  ASSERT_EQ(IO_set_save_option("QUOR_FIT_MARGINS", kIO_Integer, &one), 0);
  DOC_set_revision(Doc(), 7);
  IO_begin_save_document(target.c_str(), 1, name);
  EXPECT_STREQ(name, target.c_str());
  EXPECT_STREQ(DOC_of(Doc())->file_path, target.c_str());
  EXPECT_EQ(DOC_get_revision(Doc()), 1);  // a new file
  double top = 0, bottom = 0, left = 0, right = 0;
  DOC_get_margins(Doc(), &top, &bottom, &left, &right);
  EXPECT_GT(top + bottom + left + right, 0);
  IO_save_document(1);
  EXPECT_EQ(std::string(DOC_of(Doc())->file_spec), qxos::FolderOf(target));
  // The same file again, modified since: the revision grows; unmodified it stays.
  for (int modified : {1, 0}) {
    SCOPED_TRACE(modified);
    const int before = DOC_get_revision(Doc());
    IO_init_save_options();
    ASSERT_EQ(IO_set_save_option("QUOR_SETJOBNAME", kIO_Integer, &one), 0);
    if (modified) LOGGER_active(1);
    IO_begin_save_document(target.c_str(), 1, nullptr);
    EXPECT_EQ(DOC_get_revision(Doc()), before + modified);
    IO_save_document(1);
  }
}

// A save fits the margins before it looks at the target: a target that cannot be written still
// leaves the document's margins fitted. A save without a target does nothing (no message 184).
namespace {
int gSaveBegun = 0;
void CountSaveBegun(void*) { ++gSaveBegun; }
}  // namespace
TEST_F(DocumentBuilder, ASaveFitsTheMarginsBeforeItLooksAtTheTarget) {
  Fresh();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(Doc()));
  ASSERT_NE(layer, nullptr);
  OBJ* art = CNTOBJ_new_rectangle(-5, -5, 120, 110);
  OBJ_append_attribute(art, FILLPAINT_new());
  OBJ_insert_last(layer, art);
  const std::string target = Path("a folder.grs");
  fs::create_directories(target);
  const int one = 1;
  IO_init_save_options();
  ASSERT_EQ(IO_set_save_option("QUOR_FIT_MARGINS", kIO_Integer, &one), 0);
  EXPECT_EQ(RaisedCode([&] { IO_begin_save_document(target.c_str(), 1, nullptr); }), 4398);
  double top = 0, bottom = 0, left = 0, right = 0;
  DOC_get_margins(Doc(), &top, &bottom, &left, &right);
  EXPECT_GT(top + bottom + left + right, 0);
  IO_save_document(0);
  EXPECT_TRUE(fs::is_directory(target));
  add_message_handler(184, CountSaveBegun);
  gSaveBegun = 0;
  IO_init_save_options();
  IO_begin_save_document(nullptr, 1, nullptr);
  EXPECT_EQ(gSaveBegun, 0);
  EXPECT_EQ(IO_save_document(0), 0);
  IO_init_save_options();
  IO_begin_save_document(Path("named.grs").c_str(), 1, nullptr);
  EXPECT_EQ(gSaveBegun, 1);
  IO_save_document(0);
  remove_message_handler(184, CountSaveBegun);
}

// The texts the user sees come from the localisation: the progress titles, and the name of a
// document without a file, which has no type.
const char* ToFrench(const char* text) {
  if (!std::strcmp(text, "untitled")) return "sans titre";
  if (!std::strcmp(text, "Loading file")) return "Chargement";
  return text;
}
TEST_F(DocumentBuilder, TheLoadTitleAndTheUntitledNameAreTranslated) {
  const std::string file = ThreeLayers("title.grs");
  QX_SetTranslateFunction(&ToFrench);
  IO_set_document_name("/tmp/job.grs");
  IO_set_document_type("/tmp/job.grs");
  EXPECT_STREQ(IO_get_document_type(), ".grs");
  IO_set_document_name("/tmp/sans titre.grs");
  EXPECT_STREQ(IO_get_document_type(), "");
  Fresh();
  IO_init_load_options();
  SetLoad("QUOR_SHOW_PROGRESS", 1);
  ASSERT_EQ(IO_begin_load_document(file.c_str()), 1);
  EXPECT_STREQ(WT_title(), "Chargement");
  EXPECT_EQ(IO_load_document(1), 1);
  QX_SetTranslateFunction(nullptr);
}

// The builder's reset for the following pages is traced in the snapshot log; the output
// extension follows the document's save version (a load that names the document: the loaded
// file's kind); the builder's page size comes height first.
std::string gSnapshotLines;
int CaptureSnapshot(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gSnapshotLines += text;
  return 1;
}
TEST_F(DocumentBuilder, TheBuildersResetIsTracedAndTheOutputExtensionFollowsTheSaveVersion) {
  Fresh();
  const KRN_print_fn saved = KRN_print;
  KRN_print = &CaptureSnapshot;
  setenv("QUOR_SNAPSHOT", "1", 1);
  SNAPSHOT_reset();
  gSnapshotLines.clear();
  DOC_save_and_reset(0);
  EXPECT_NE(gSnapshotLines.find("---- AFTER RESET_DATABASE\n"), std::string::npos) << gSnapshotLines;
  unsetenv("QUOR_SNAPSHOT");
  SNAPSHOT_reset();
  KRN_print = saved;

  DOC_set_file_type(Doc(), 2);
  EXPECT_STREQ(DOC_output_extension("a.pdf", "out"), ".grs");
  DOC_set_file_type(Doc(), 17);
  EXPECT_STREQ(DOC_output_extension("a.grs", "out"), ".pdf");
  const std::string job = ThreeLayers("version.grs");
  Fresh();
  IO_init_load_options();
  SetLoad("QUOR_SETJOBNAME", 1);
  ASSERT_EQ(IO_begin_load_document(job.c_str()), 1);
  EXPECT_STREQ(DOC_output_extension(nullptr, nullptr), ".grs");
  IO_note_grs_version(500);
  EXPECT_STREQ(DOC_output_extension(nullptr, nullptr), ".pdf");
  EXPECT_EQ(IO_load_document(1), 1);

  Fresh();
  DOC_set_page_size(150.0, 120.0, 1.0, 2.0, 3.0, 4.0);
  double h = 0, v = 0;
  PAGE_get_size(DOC_get_current_page(Doc()), &h, &v);
  EXPECT_DOUBLE_EQ(h, 120);
  EXPECT_DOUBLE_EQ(v, 150);
}

// A complete file that cannot take its target's place (a folder with contents appeared there
// while it was written) fails the write and names the target; nothing is left beside it.
TEST_F(DocumentBuilder, AWrittenFileThatCannotTakeItsPlaceNamesTheTarget) {
  namespace fs = std::filesystem;
  const std::string target = Path("taken.grs");
  fs::remove_all(target);
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ASSERT_EQ(grs_create(target.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  GRS_write_object(box);
  fs::create_directories(target + "/inside");
  gMessages.clear();
  QX_PushMessageHandler(&CollectMessage);
  EXPECT_NE(grs_end(), 1);
  QX_PopMessageHandler(&CollectMessage);
  EXPECT_NE(gMessages.find("Could not write " + target), std::string::npos) << gMessages;
  EXPECT_TRUE(fs::is_directory(target));
  int files = 0;
  for (const auto& e : fs::directory_iterator(fs::path(target).parent_path()))
    if (e.path().filename().string().rfind("taken.grs", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
  fs::remove_all(target);
  OBJ_delete(&box);
}

// A target on the workflow server is written in the temporary folder and copied into place; a
// copy that cannot be made keeps the written file there and fails the save, naming the target.
TEST_F(DocumentBuilder, ATargetOnTheWorkflowServerIsWrittenThroughTheTemporaryFolder) {
  namespace fs = std::filesystem;
  Fresh();
  OBJ_insert_last(Layers(Page())[0], CNTOBJ_new_rectangle(0, 0, 10, 10));
  const fs::path local = fs::absolute(Path("server"));
  const fs::path temporary = fs::absolute(Path("strtmp"));
  fs::create_directories(local);
  fs::create_directories(temporary);
  const char* strtmp = std::getenv("STRTMP");
  const std::string kept = strtmp ? strtmp : "";
  ::setenv("STRTMP", temporary.c_str(), 1);
  // The server part of "//<first folder>/..." is the first folder of the local path, so the
  // network name resolves to the same file here.
  const std::string server = (++local.begin())->string();
  ::setenv("QX_V9_SERVER", server.c_str(), 1);
  const std::string target = "/" + (local / "job.grs").string();
  ASSERT_EQ(PFS_is_on_server(target.c_str()), 1);
  gMessages.clear();
  QX_PushMessageHandler(&CollectMessage);
  EXPECT_EQ(Write(target), 1) << gMessages;
  EXPECT_TRUE(fs::is_regular_file(local / "job.grs"));
  EXPECT_FALSE(fs::exists(temporary / "job.grs"));
  // The target cannot take the file: the complete file stays in the temporary folder.
  fs::create_directories(local / "held.grs" / "inside");
  const std::string held = "/" + (local / "held.grs").string();
  gMessages.clear();
  EXPECT_EQ(Write(held), 0) << gMessages;
  EXPECT_NE(gMessages.find("Could not write " + held), std::string::npos) << gMessages;
  EXPECT_TRUE(fs::is_directory(local / "held.grs"));
  ASSERT_TRUE(fs::is_regular_file(temporary / "held.grs"));
  EXPECT_EQ(IO_get_file_type((temporary / "held.grs").c_str()), 2);
  // Off the server the target is written directly.
  ::unsetenv("QX_V9_SERVER");
  fs::remove(temporary / "held.grs");
  EXPECT_EQ(Write((local / "direct.grs").string()), 1) << gMessages;
  EXPECT_TRUE(fs::is_regular_file(local / "direct.grs"));
  EXPECT_TRUE(fs::is_empty(temporary));
  QX_PopMessageHandler(&CollectMessage);
  if (strtmp)
    ::setenv("STRTMP", kept.c_str(), 1);
  else
    ::unsetenv("STRTMP");
}

namespace {

// The ink and tint of a slot's one-ink solid paint.
std::pair<INK*, double> SlotInk(PAINT_HANDLE* slot) {
  if (!slot || !slot->paint || SOLID_ink_count(slot->paint) != 1) return {nullptr, -1};
  return {SOLID_entry(slot->paint, 0)->ink, SOLID_entry(slot->paint, 0)->tint};
}

// A new handle on a new solid paint of the ink at the tint, in no table yet (as a reader makes
// it).
PAINT_HANDLE* NewSolid(INK* ink, double tint) {
  PAINT* paint = SOLID_new();
  SOLID_add_ink(paint, ink, tint);
  return PAI_handle_new(paint);
}

}  // namespace

// A palette paint goes to its palette position among the slots of the current ink set; a
// position whose slot a paint of the document already holds keeps that paint, the new one going
// to an equal or a free slot instead.
TEST_F(DocumentBuilder, PalettePaintsTakeTheirPositionsWithoutOverwritingUsedSlots) {
  Fresh();
  DOC_reset_paint_table(Doc());
  IO_init_load_options();
  INK* cyan = Process("C");
  INK* magenta = Process("M");
  INK* yellow = Process("Y");
  KLIST* slots = PTB_current()->ink_paints;
  PAINT_HANDLE* at2 = IO_register_palette_paint(NewSolid(cyan, 0.3), 2);
  ASSERT_NE(at2, nullptr);
  EXPECT_EQ(KLIST_index_of(slots, at2), 2);
  PAINT_HANDLE* at0 = IO_register_palette_paint(NewSolid(magenta, 1.0), 0);
  EXPECT_EQ(KLIST_index_of(slots, at0), 0);
  // An equal paint at the used position is that slot.
  EXPECT_EQ(IO_register_palette_paint(NewSolid(cyan, 0.3), 2), at2);
  // Another paint at a used position: the slot keeps its paint; the free slot 1 takes it.
  PAINT* held = at2->paint;
  PAINT_HANDLE* other = IO_register_palette_paint(NewSolid(yellow, 0.5), 2);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, at2);
  EXPECT_EQ(at2->paint, held);
  EXPECT_EQ(SlotInk(at2), std::make_pair(cyan, 0.3));
  EXPECT_EQ(KLIST_index_of(slots, other), 1);
  EXPECT_EQ(SlotInk(other), std::make_pair(yellow, 0.5));
  IO_pop_load_options();
}

// Placing a file whose palette starts at position 0 into a document whose slot 0 is in use: the
// document's objects keep their paint, the placed objects paint with the file's colours.
TEST_F(DocumentBuilder, APlacedFilesPaletteKeepsTheCurrentDocumentsSlots) {
  Fresh();
  INK* magenta = Process("M");
  OBJ* placed_box = CNTOBJ_new_rectangle(10, 10, 10, 10);
  OBJ_set_name(placed_box, "placed");
  OBJ_append_attribute(placed_box, SolidFill(magenta, 1.0));
  OBJ_insert_last(Layers(Page()).front(), placed_box);
  const std::string file = Path("palette.grs");
  ASSERT_EQ(Write(file), 1) << gMessages;

  Fresh();
  DOC_reset_paint_table(Doc());
  INK* cyan = Process("C");
  OBJ* own = CNTOBJ_new_rectangle(50, 50, 10, 10);
  OBJ_set_name(own, "own");
  OBJ_append_attribute(own, SolidFill(cyan, 0.4));
  OBJ_insert_last(Layers(Page()).front(), own);
  PAINT_HANDLE* slot0 = PTB_first_ink_paint();
  ASSERT_NE(slot0, nullptr);
  ASSERT_TRUE(slot0->paint->flags & PAI_USED);
  ASSERT_EQ(SlotInk(slot0), std::make_pair(cyan, 0.4));
  PAINT* held = slot0->paint;

  ASSERT_EQ(Import(file, 0), 1) << gMessages;
  EXPECT_EQ(PTB_first_ink_paint(), slot0);
  EXPECT_EQ(slot0->paint, held);
  EXPECT_EQ(SlotInk(slot0), std::make_pair(cyan, 0.4));
  bool magenta_slot = false;
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r))
    if (SlotInk(static_cast<PAINT_HANDLE*>(r)) == std::make_pair(magenta, 1.0)) magenta_slot = true;
  EXPECT_TRUE(magenta_slot);
  // Both objects are there, each with its own colour.
  int found = 0;
  for (OBJ* l : Layers(Page()))
    for (OBJ* o = l->first_child; o; o = o->next)
      for (OBJ* c : std::vector<OBJ*>{o, o->first_child})
        if (c && (Name(c) == "own" || Name(c) == "placed")) ++found;
  EXPECT_EQ(found, 2);
}

// A table of ink set 9 keeps palette paints on its special list, apart from its slots; an equal
// paint there stands for a new one.
TEST_F(DocumentBuilder, PalettePaintsOfASet9TableGoToItsSpecialList) {
  Fresh();
  DOC_reset_paint_table(Doc());
  IO_init_load_options();
  INK* cyan = Process("C");
  const int slots = PTB_ink_paint_count();
  const int old_set = PTB_set_current_set(9);
  PAINT_HANDLE* special = IO_register_palette_paint(NewSolid(cyan, 0.6));
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(PTB_ink_paint_count(), slots);
  EXPECT_EQ(special->paint->ink_set, 9);
  EXPECT_TRUE(special->paint->flags & PAI_USED);
  EXPECT_EQ(IO_register_palette_paint(NewSolid(cyan, 0.6)), special);
  int listed = 0;
  KLIST_ITER it;
  PTB_iter_special_paints(&it);
  void* r = nullptr;
  while (KLIST_iter_next(&it, &r)) {
    EXPECT_EQ(r, special);
    ++listed;
  }
  EXPECT_EQ(listed, 1);
  PTB_set_current_set(old_set);
  // The reset of the table lets the special list go.
  DOC_reset_paint_table(Doc());
  PTB_iter_special_paints(&it);
  EXPECT_FALSE(KLIST_iter_next(&it, &r));
  IO_pop_load_options();
}

// The database reset of a new document empties the ink database when nothing else can name one
// of its inks: the document's paints go first. While another document's paint still names an
// ink, the inks only leave the table of active inks and stay readable.
TEST_F(DocumentBuilder, ANewDocumentsResetEmptiesTheInkDatabaseWhenNothingElseNamesItsInks) {
  Fresh();
  INK* gold = Spot("Gold");
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(box, SolidFill(gold, 0.5));
  OBJ_insert_last(Layers(Page())[0], box);
  IO_register_palette_paint(NewSolid(gold, 1.0));
  ASSERT_GT(INKDB_count(), 0);
  IO_reset_database(1, 1, 0);
  EXPECT_EQ(INKDB_count(), 0);
  EXPECT_EQ(INKDB_inactive_count(), 0);
  // The paint table holds one free slot that names no ink.
  ASSERT_EQ(PTB_ink_paint_count(), 1);
  EXPECT_EQ(SOLID_ink_count(PTB_first_ink_paint()->paint), 0);
  // The new document paints with new inks; a reset that is not of a new document keeps the
  // records.
  INK* silver = Spot("Silver");
  OBJ* second = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(second, SolidFill(silver, 1.0));
  OBJ_insert_last(Layers(Page())[0], second);
  IO_reset_database(0, 1, 0);
  EXPECT_EQ(INKDB_count(), 0);
  EXPECT_GT(INKDB_inactive_count(), 0);

  // Another document alive whose paint names an ink: the records stay for it.
  OBJ* other = DOC_new(1);
  struct Drop {
    OBJ** doc;
    ~Drop() { DOC_delete(doc); }
  } drop{&other};
  INK* bronze = Spot("Bronze");
  PAINT_HANDLE* held = NewSolid(bronze, 1.0);
  held = PTB_merge_into(DOC_of(other)->paint_table, &held);
  ASSERT_NE(held, nullptr);
  IO_reset_database(1, 1, 0);
  EXPECT_EQ(INKDB_count(), 0);
  EXPECT_GT(INKDB_inactive_count(), 0);
  ASSERT_EQ(SOLID_ink_count(held->paint), 1);
  EXPECT_STREQ(SOLID_entry(held->paint, 0)->ink->name, "Bronze");
}

// With the font switch, the reset of a new document drops the font numbers the old document
// used (message 278) when no other document can hold one; otherwise they stay.
int gFontResets = 0;
void CountFontReset(void*) { ++gFontResets; }
TEST_F(DocumentBuilder, ANewDocumentsResetWithFontsDropsTheFontNumbersNothingElseHolds) {
  const fs::path central = fs::path(Path("fonts")) / "central";
  fs::create_directories(central);
  ::setenv("QX_DATA_FONTS", (central.string() + "/").c_str(), 1);
  fontdb_setSystemFonts(0);
  fontdb_setreplacemode(0);
  CTXT_fonts_init();
  struct Fonts {
    ~Fonts() {
      CTXT_fonts_exit();
      while (fontdb_useCount() > 0) fontdb_exit();
      ::unsetenv("QX_DATA_FONTS");
    }
  } fonts;
  const char* const nimbus = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular";
  const std::string t1 = (central / "NimbusSans-Regular.t1").string(),
                    afm = (central / "NimbusSans-Regular.afm").string();
  fs::create_symlink(std::string(nimbus) + ".t1", t1);
  fs::create_symlink(std::string(nimbus) + ".afm", afm);
  FontEntry* e = addFontFromPaths(fontdb_database()->GetDirectory(0, nullptr, nullptr, false), t1, afm, false, -1);
  ASSERT_NE(e, nullptr);
  e->Release();
  auto find = [] { return fontdb_findFontPS("NimbusSans-Regular", nullptr, 0); };
  const int32_t font = find();
  ASSERT_GT(font, 0);
  FontInfo info{};
  ASSERT_EQ(fontdb_getFontInfo(font, &info), 0);
  add_message_handler(278, CountFontReset);
  gFontResets = 0;
  // Without the font switch, or for a reset that does not start a new document, nothing goes.
  IO_reset_database(1, 1, 0);
  IO_reset_database(0, 1, 1);
  EXPECT_EQ(gFontResets, 0);
  EXPECT_EQ(fontdb_getFontInfo(font, &info), 0);
  // Another document alive keeps the numbers.
  {
    OBJ* other = DOC_new(1);
    IO_reset_database(1, 1, 1);
    DOC_delete(&other);
  }
  EXPECT_EQ(gFontResets, 0);
  EXPECT_EQ(fontdb_getFontInfo(font, &info), 0);
  IO_reset_database(1, 1, 1);
  EXPECT_EQ(gFontResets, 1);
  EXPECT_LT(fontdb_getFontInfo(font, &info), 0);
  remove_message_handler(278, CountFontReset);
  // The font is found again under a new number.
  const int32_t again = find();
  EXPECT_GT(again, 0);
  EXPECT_NE(again, font);
}
