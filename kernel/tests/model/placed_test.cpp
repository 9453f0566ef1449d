// Placed files: the header of a native document read as a placed file, loading its contents
// through the ink translation, multi-page files and page selection, links written and read in
// every format version, files that place themselves directly or through another file, the ink
// maps, the reference points, LC drawings placed with their contour image and LP and CT images
// placed as CT objects.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <random>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/rgblut.h"
#include "gs_fill_util.h"
#include "model/control_quor.h"
#include "reuse/pfs.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "tools/ctlist.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "compositing/ict.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grshelpers.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/ioicon.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "kernel_test_util.h"
#include "model/kpdf.h"
#include "model/pdfext_table.h"
#include "compositing/worktime.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tools/solid.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "model/xlib.h"
#include "fontdb/fontdb.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "model/fontd.h"
#include "geometry/dispimg.h"
#include "model/smallobj.h"
#include "model/klist.h"
#include "model/paint.h"
#include "containers/sgenlist.h"
#include "grs_test_util.h"
#include "placed_test_util.h"
#include "proofwin_test_util.h"

namespace fs = std::filesystem;

namespace {

INK* Spot(const char* name, int type = INK_TYPE_NORMAL) {
  INK* ink = INK_create(nullptr, name);
  INK_set_type(ink, type);
  ink->rgb[0] = 0.8f;
  ink->colour_flags |= INK_RGB_VALID;
  return INKDB_register(&ink);
}

// The kernel's default font for a test: URW's Nimbus Sans (a Type 1 font of the system's font
// package) installed in a central font folder of the test under the default font's name
// "Helvetica". Its glyphs are the package's; only the font's name is changed in the copy.
class DefaultFont {
 public:
  explicit DefaultFont(const fs::path& folder) {
    fs::create_directories(folder);
    ::setenv("QX_DATA_FONTS", (folder.string() + "/").c_str(), 1);
    fontdb_setSystemFonts(0);
    fontdb_setreplacemode(0);
    CTXT_fonts_init();
    const std::string from = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular";
    const std::string t1 = (folder / "Helvetica.t1").string(), afm = (folder / "Helvetica.afm").string();
    if (!Renamed(from + ".t1", t1) || !Renamed(from + ".afm", afm)) return;
    FontEntry* e = addFontFromPaths(fontdb_database()->GetDirectory(0, nullptr, nullptr, false), t1, afm, false, -1);
    if (e) e->Release();
    font_ = fontdb_getdefaultfont(0, nullptr);
  }
  ~DefaultFont() {
    CTXT_fonts_exit();
    while (fontdb_useCount() > 0) fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
  }
  DefaultFont(const DefaultFont&) = delete;
  DefaultFont& operator=(const DefaultFont&) = delete;
  // The default font's number, 0 when it could not be installed.
  int font() const { return font_ > 0 ? font_ : 0; }

 private:
  // Copies the file with the font's name replaced (a Type 1 font's clear text and its metrics
  // name the font in plain text).
  static bool Renamed(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = "NimbusSans-Regular";
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 9))
      text.replace(at, name.size(), "Helvetica");
    std::ofstream out(to, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
  }
  std::int32_t font_ = 0;
};

// Places the file's page in the current document at (tx, ty); the definition.
OBJ* Place(const std::string& path, int page, double tx = 0, double ty = 0) { return PlaceFile(path, page, tx, ty); }

std::vector<OBJ*> Placed() {
  std::vector<OBJ*> out;
  XLIB_for_each_in_document(
      KRN_current_document(), [](OBJ* x, void* data) { static_cast<std::vector<OBJ*>*>(data)->push_back(x); }, &out);
  return out;
}

int Leaves(OBJ* o) {
  if (!o->first_child) return 1;
  int n = 0;
  for (OBJ* c = o->first_child; c; c = c->next) n += Leaves(c);
  return n;
}

class PlacedFiles : public OpenKernelTest {
 protected:
  PlacedFiles() : OpenKernelTest("placed") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    GRS_reset_write_options();
    GRS_reset_read_options();
    KRN_clear_reference_points();
  }
  void TearDown() override {
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(LIBTOOLS_active(), 0);
    OpenKernelTest::TearDown();
  }

  // A one-page file of 100 x 120 mm with 5 mm margins: a cyan box, a box of the spot ink
  // "Gold Leaf" on a second layer, and (spill) a box reaching beyond the bleed.
  std::string MakeArtwork(const std::string& name, bool spill = false) {
    Fresh(100, 120, 5);
    INK* cyan = Process("Cyan");
    INK* gold = Spot("Gold Leaf");
    OBJ* a = CNTOBJ_new_rectangle(10, 10, 20, 20);
    OBJ_append_attribute(a, SolidFill(cyan, 0.5));
    OBJ_insert_last(Layer(), a);
    OBJ* page = DOC_get_current_page(KRN_current_document());
    OBJ* second = LAYER_new();
    OBJ_insert_last(page, second);
    LAYER_set_name(second, "Foil");
    OBJ* b = CNTOBJ_new_rectangle(40, 40, 20, 20);
    OBJ_append_attribute(b, SolidFill(gold, 1.0));
    OBJ_insert_last(second, b);
    if (spill) {
      OBJ* c = CNTOBJ_new_rectangle(90, 90, 40, 40);
      OBJ_append_attribute(c, SolidFill(cyan, 1.0));
      OBJ_insert_last(second, c);
    }
    PAGE_renumber_layers(page);
    EXPECT_EQ(Write(Path(name)), 1) << gMessages;
    return Path(name);
  }
};

TEST_F(PlacedFiles, TheHeaderGivesBoxesPagesAndInksMappedOntoTheDocument) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  INK* gold = Spot("Gold Leaf");
  OBJ* o = XLIB_new(art.c_str(), 0);
  XLIB* x = XLIB_of(o);
  EXPECT_EQ(x->file_kind, 2);
  EXPECT_EQ(x->page_count, 1);
  EXPECT_EQ(x->page, 1);
  EXPECT_EQ(XLIB_page_index(o), 0);
  EXPECT_EQ(x->header_complete, 1);
  const LWQ_FBox trim = XLIB_get_trim_box(o), bleed = XLIB_get_bleed_box(o);
  EXPECT_NEAR(trim.xmax - trim.xmin, 100, 1e-3);
  EXPECT_NEAR(trim.ymax - trim.ymin, 120, 1e-3);
  EXPECT_NEAR(bleed.xmin, -5, 1e-3);
  EXPECT_NEAR(bleed.ymax, 125, 1e-3);
  LWQ_FBox box;
  OBJ_class(o)->tight_bbox(&box, o);
  EXPECT_EQ(box, trim);
  OBJ_class(o)->bbox(&box, o);
  EXPECT_EQ(box, bleed);
  // The file's inks: its cyan and its spot ink, each standing for the document's own ink.
  int count = 0;
  INK** map = XLIB_file_inks(o, &count);
  ASSERT_GE(count, 2);
  bool cyan_found = false, gold_found = false;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(x->file_inks[i]->state & INK_IMAGE);
    ASSERT_NE(map[i], nullptr);
    if (std::strcmp(x->file_inks[i]->name, "Gold Leaf") == 0) {
      gold_found = true;
      EXPECT_EQ(map[i], gold);
    }
    if (INK_process_index(x->file_inks[i], 0) == 1) {
      cyan_found = true;
      EXPECT_EQ(INK_process_index(map[i], 0), 1);
    }
  }
  EXPECT_TRUE(cyan_found);
  EXPECT_TRUE(gold_found);
  EXPECT_EQ(XLIB_has_unmapped_inks(o), 0);
  // A second XLIB of the same path among the document's definitions takes the header over.
  OBJ* first = Place(art, 0);
  fs::rename(art, Path("moved.grs"));
  OBJ* second = XLIB_new(art.c_str(), 0);
  EXPECT_EQ(XLIB_of(second)->page_count, 1);
  EXPECT_EQ(XLIB_of(second)->ink_count, XLIB_of(first)->ink_count);
  EXPECT_EQ(XLIB_get_trim_box(second), trim);
  OBJ_delete(&second);
  OBJ_delete(&o);
}

// A kernel error that escapes the read of a placed file (a failed allocation) reaches the
// caller once the message counts, the exception mode and the path layer's modes are back; the
// path layer reads with modes 0 and -1 outside a host import.
TEST_F(PlacedFiles, AnErrorEscapingTheReadIsRaisedAgainAfterTheCleanUp) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  OBJ* o = XLIB_new(art.c_str(), 0);
  const int counts = KRN_message_count_depth(), depth = LWQ_ExceptionModeDepth();
  PFS_set_mode(5, 6);
  int code = 0;
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      KRN_set_alloc_budget(0);
      XLIB_read_file(o, art.c_str(), 0, nullptr);
    } catch (LWQ_EKernelError e) {
      code = e;
    }
    KRN_set_alloc_budget(-1);
  }
  EXPECT_EQ(code, 4197);
  EXPECT_EQ(KRN_message_count_depth(), counts);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  EXPECT_EQ(PFS_get_mode(0), 5);
  EXPECT_EQ(PFS_get_mode(1), -1);
  EXPECT_EQ(gMessages.find("INVALID FORMAT"), std::string::npos) << gMessages;
  // A read that ends well restores the modes in the same way.
  PFS_set_mode(5, 6);
  OBJ* group = XLIB_read_file(o, art.c_str(), 0, nullptr);
  EXPECT_NE(group, nullptr);
  OBJ_delete(&group);
  EXPECT_EQ(PFS_get_mode(0), 5);
  EXPECT_EQ(PFS_get_mode(1), -1);
  PFS_set_mode(0, 0);
  OBJ_delete(&o);
}

// The read of a placed file is told to the proof window around all of it (its own reads of the
// native file inside), also when the read fails; a file that failed before is not read and
// nothing is told.
TEST_F(PlacedFiles, TheProofWindowHearsOfEachReadOfAPlacedFile) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  OBJ* o = XLIB_new(art.c_str(), 0);
  ProofWindowBound proof;
  ASSERT_TRUE(proof.bound);
  OBJ* group = XLIB_read_file(o, art.c_str(), 0, nullptr);
  ASSERT_NE(group, nullptr);
  OBJ_delete(&group);
  EXPECT_EQ(proof.Calls(), "load_begin\nload_begin\nupdate_begin\nupdate_end\nload_end\nload_end\n");
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      KRN_set_alloc_budget(0);
      XLIB_read_file(o, art.c_str(), 0, nullptr);
    } catch (LWQ_EKernelError) {
    }
    KRN_set_alloc_budget(-1);
  }
  const std::string failed = proof.Calls();
  EXPECT_EQ(failed.substr(0, 11), "load_begin\n") << failed;
  EXPECT_EQ(failed.substr(failed.size() - 9), "load_end\n") << failed;
  XLIB_of(o)->load_status = 3;
  EXPECT_EQ(XLIB_read_file(o, art.c_str(), 0, nullptr), nullptr);
  EXPECT_EQ(proof.Calls(), "");
  OBJ_delete(&o);
}

TEST_F(PlacedFiles, LoadingReadsThePageIntoOneGroupPerLayerThroughTheInkMap) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  INK* gold = Spot("Gold Leaf");
  const int inks_before = INKDB_count();
  OBJ* o = Place(art, 0);
  XLIB* x = XLIB_of(o);
  XLIB_load(o, 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  EXPECT_EQ(x->load_status, 0) << gMessages;
  EXPECT_EQ(OBJ_child_count(x->contents), 2);
  EXPECT_EQ(Leaves(x->contents), 2);
  EXPECT_STREQ(OBJ_get_name(x->contents->first_child->next), "Foil");
  // The contents' inks are the local copies of the mapped document inks: nothing new entered
  // the document's ink table.
  EXPECT_EQ(INKDB_count(), inks_before);
  ASSERT_NE(x->local_map, nullptr);
  for (int i = 0; i < x->ink_count; ++i)
    if (x->db_map[i] == gold) {
      EXPECT_STREQ(x->local_map[i]->name, "Gold Leaf");
    }
  // The used-ink count through the placed file marks the document's gold ink.
  INKDB_clear_marks();
  const int was = XLIB_set_precise_usage(1);
  OBJ_paint_usage_default(o);
  XLIB_set_precise_usage(was);
  EXPECT_TRUE(INK_is_in_use(gold));
  XLIB_release_contents(o);
  EXPECT_EQ(x->contents, nullptr);
  EXPECT_EQ(x->local_map, nullptr);
  EXPECT_EQ(x->page_count, 1);  // back to the header stage
}

// The layer groups of a placed file take the settings of the file's layers: a locked layer
// gives a locked group (through the file), and the flags and masks are copied group by group.
// With definitions, the box of a placement takes in the placed file's contents: a file not
// loaded yet is loaded for it. Without definitions nothing is loaded.
TEST_F(PlacedFiles, TheBoxWithDefinitionsLoadsThePlacedFile) {
  const std::string art = MakeArtwork("boxed.grs");
  Fresh(210, 297);
  OBJ* placement = nullptr;
  OBJ* o = PlaceFile(art, 0, 100, 50, &placement);
  XLIB* x = XLIB_of(o);
  OBJ_append_attribute(placement, FILLPAINT_new());
  LWQ_FBox plain, with;
  ASSERT_EQ(BOX_compute(placement, 1, &plain, 0, 0, 0, 0), 1);
  EXPECT_EQ(x->contents, nullptr);
  ASSERT_EQ(BOX_compute(placement, 1, &with, 0, 0, 1, 0), 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  // The contents lie inside the bleed box, which the placement's own box already covers.
  EXPECT_EQ(with, plain);
  LWQ_FBox contents;
  BOX_get_object_bbox(&contents, x->contents);
  EXPECT_FALSE(LWQ_BoxIsEmpty(&contents));
}

TEST_F(PlacedFiles, LayerGroupsTakeTheSettingsOfTheFilesLayers) {
  Fresh(100, 120, 5);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  OBJ* a = CNTOBJ_new_rectangle(10, 10, 20, 20);
  OBJ_append_attribute(a, SolidFill(Process("Cyan"), 0.5));
  OBJ_insert_last(Layer(), a);
  OBJ* second = LAYER_new();
  OBJ_insert_last(page, second);
  LAYER_set_name(second, "Locked");
  OBJ* b = CNTOBJ_new_rectangle(40, 40, 20, 20);
  OBJ_append_attribute(b, SolidFill(Process("Cyan"), 1.0));
  OBJ_insert_last(second, b);
  OBJ_set_selectable(second, 0);
  PAGE_renumber_layers(page);
  ASSERT_EQ(Write(Path("locked.grs")), 1) << gMessages;
  Fresh(210, 297);
  OBJ* o = Place(Path("locked.grs"), 0);
  XLIB_load(o, 1);
  OBJ* contents = XLIB_of(o)->contents;
  ASSERT_NE(contents, nullptr) << gMessages;
  ASSERT_EQ(OBJ_child_count(contents), 2);
  EXPECT_NE(contents->first_child->flags & OBJ_SELECTABLE, 0u);
  EXPECT_STREQ(OBJ_get_name(contents->first_child->next), "Locked");
  EXPECT_EQ(contents->first_child->next->flags & OBJ_SELECTABLE, 0u);
  // Straight: a page of three layers (a hidden one with masks between) over a group of two.
  OBJ* pg = PAGE_new(0);
  OBJ* layers[3] = {LAYER_new(), LAYER_new(), LAYER_new()};
  for (OBJ* l : layers) OBJ_insert_last(pg, l);
  OBJ_set_visible(layers[1], 0);
  OBJ_set_selectable_mask(layers[1], 0x0F);
  layers[1]->visible_mask = 0x33;
  OBJ* group = COMBI_new();
  OBJ* subs[2] = {COMBI_new(), COMBI_new()};
  for (OBJ* s : subs) OBJ_insert_last(group, s);
  LAYER_copy_settings(group, pg);
  EXPECT_NE(subs[0]->flags & OBJ_VISIBLE, 0u);
  EXPECT_EQ(subs[1]->flags & OBJ_VISIBLE, 0u);
  EXPECT_NE(subs[1]->flags & OBJ_SELECTABLE, 0u);
  EXPECT_EQ(subs[1]->selectable_mask, 0x0F);
  EXPECT_EQ(subs[1]->visible_mask, 0x33);
  EXPECT_EQ(subs[0]->selectable_mask, 0xFF);
  OBJ_delete(&group);
  OBJ_delete(&pg);
}

TEST_F(PlacedFiles, ContentsBeyondTheBleedAreMaskedByIt) {
  const std::string art = MakeArtwork("spill.grs", true);
  Fresh(210, 297);
  OBJ* o = Place(art, 0);
  XLIB_load(o, 0);
  OBJ* contents = XLIB_of(o)->contents;
  ASSERT_NE(contents, nullptr) << gMessages;
  OBJ* last = OBJ_last_child(contents);
  ASSERT_TRUE(OBJ_is_cntobj(last));
  EXPECT_TRUE(OBJ_has_mask_attribute(last));
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, last);
  EXPECT_NEAR(box.xmin, -5, 1e-3);
  EXPECT_NEAR(box.xmax, 105, 1e-3);
}

TEST_F(PlacedFiles, PagesOfMultiPageFilesAreSelectedOrRefused) {
  MakeArtwork("unused.grs");
  Fresh(100, 100);
  OBJ* doc = KRN_current_document();
  for (int n = 2; n <= 3; ++n) {
    OBJ* page = PAGE_new(1);
    DOC_add_page(doc, page, 0);
    PAGE_set_number(page, n);
  }
  PAGE_set_number(doc->first_child, 1);
  ASSERT_EQ(Write(Path("three.grs")), 1) << gMessages;
  struct Case {
    int page, placed, selected;
    const char* message;
  } cases[] = {{0, 0, 1, "WARNING-CANNOT PLACE MULTIPAGE"},
               {2, 1, 2, nullptr},
               {3, 1, 3, nullptr},
               {7, 0, 0, "INVALID PAGENUMBER 7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    gMessages.clear();
    OBJ* o = XLIB_new(nullptr, c.page);
    EXPECT_EQ(XLIB_set_file(o, Path("three.grs").c_str(), c.page), c.placed);
    EXPECT_EQ(XLIB_of(o)->page, c.selected);
    EXPECT_EQ(XLIB_of(o)->page_count, 3);
    if (c.message) {
      EXPECT_NE(gMessages.find(c.message), std::string::npos) << gMessages;
    }
    OBJ_delete(&o);
    // Opening the page by the other name gives the same.
    OBJ* opened = XLIB_new(nullptr, c.page);
    EXPECT_EQ(XLIB_open_page(opened, Path("three.grs").c_str(), c.page), c.placed);
    EXPECT_EQ(XLIB_of(opened)->page, c.selected);
    OBJ_delete(&opened);
  }
  // A missing file has no header: no pages, no inks.
  OBJ* missing = XLIB_new(Path("none.grs").c_str(), 0);
  EXPECT_EQ(XLIB_of(missing)->page_count, 0);
  EXPECT_EQ(XLIB_of(missing)->ink_count, 0);
  OBJ_delete(&missing);
}

TEST_F(PlacedFiles, LinksRoundTripInEveryVersion) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  Spot("Gold Leaf");
  OBJ* o = Place(art, 0, 30, 40);
  OBJ_set_name(OBJ_get_parent(o), "Artwork");
  Place(art, 0, 130, 40);
  // The same file, page and inks placed twice share one link when read.
  ASSERT_EQ(Write(Path("two.grs")), 1) << gMessages;
  ASSERT_EQ(GRS_read_file(Path("two.grs").c_str(), 1), 1) << gMessages;
  ASSERT_EQ(Placed().size(), 1u);
  for (int version : {500, 400, 310, 300, 200, 100}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Write(Path("a.grs"), version), 1) << gMessages;
    gMessages.clear();
    ASSERT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 1) << gMessages;
    const std::vector<OBJ*> placed = Placed();
    ASSERT_EQ(placed.size(), 1u);
    XLIB* x = XLIB_of(placed[0]);
    EXPECT_EQ(std::string(x->path), art);
    EXPECT_EQ(x->page, 1);
    EXPECT_EQ(x->file_kind, 2);
    EXPECT_NEAR(x->box_width, 100, 1e-3);
    // Below 400 the newer file is linked as its copy in the older format, named for it.
    EXPECT_STREQ(OBJ_get_name(OBJ_get_parent(placed[0])), version < 400 ? "art_320.grs/1" : "Artwork");
    EXPECT_EQ(XLIB_has_unmapped_inks(placed[0]), 0);
    int refs = 0;
    for (OBJ* c = Layer()->first_child; c; c = c->next)
      if (OBJ_is_refobj(c)) {
        ++refs;
        EXPECT_EQ(REFOBJ_of(c)->definition, OBJ_get_parent(placed[0]));
      }
    EXPECT_EQ(refs, 2);
    ASSERT_EQ(Write(Path("b.grs"), version), 1) << gMessages;
    EXPECT_EQ(Bytes(Path("a.grs")), Bytes(Path("b.grs")));
    // GRS_SEED_FOLDER keeps files with links as seeds of the fuzz target.
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"); seeds && (version == 500 || version == 300))
      fs::copy_file(Path("a.grs"), fs::path(seeds) / ("links_v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
  }
}

TEST_F(PlacedFiles, TheWriteCountsTheFilesItLinks) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  Place(art, 0);
  GRS_WRITE_STATISTICS statistics{7, 9, 11};
  GRS_reset_write_options();
  ASSERT_EQ(GRS_write_file(Path("a.grs").c_str(), &statistics), 1) << gMessages;
  EXPECT_EQ(statistics.first, 0);
  EXPECT_EQ(statistics.files, 1);
  EXPECT_EQ(statistics.bytes, fs::file_size(art));
}

TEST_F(PlacedFiles, AChangedInkTableIsReportedAndAMissingFileIsAnInvalidFormat) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  Spot("Gold Leaf");
  Place(art, 0);
  ASSERT_EQ(Write(Path("a.grs")), 1);
  // The placed file gets another spot ink.
  Fresh(100, 120, 5);
  OBJ* box = CNTOBJ_new_rectangle(1, 1, 2, 2);
  OBJ_append_attribute(box, SolidFill(Spot("Silver Leaf"), 1));
  OBJ_insert_last(Layer(), box);
  ASSERT_EQ(Write(art), 1);
  gMessages.clear();
  EXPECT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 1) << gMessages;
  EXPECT_NE(gMessages.find("WARNING-FILE INKTABLE CHANGED " + art), std::string::npos) << gMessages;
  EXPECT_EQ(Placed().size(), 1u);
  // Without the file the link is reported and dropped, and the reference with it.
  fs::remove(art);
  gMessages.clear();
  GRS_read_file(Path("a.grs").c_str(), 1);
  EXPECT_NE(gMessages.find("ERROR-FILE " + art + " INVALID FORMAT"), std::string::npos) << gMessages;
  EXPECT_EQ(Placed().size(), 0u);
}

namespace {
std::vector<double> gProgress;
std::vector<int> gModes;
// A message of the read: it reports a unit of work done, as a reader's progress would, and
// notes the progress and the path layer's two modes it sees.
void NoteProgress(int32_t, const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  gMessages += buffer;
  gMessages += "\n";
  WT_add(1);
  gProgress.push_back(WT_progress());
  gModes.push_back(PFS_get_mode(0));
  gModes.push_back(PFS_get_mode(1));
}
}  // namespace

// A load reads inside a work-time range of no width: what is reported during the read (here at
// the error of a placed file of the file that is missing) does not move the caller's progress.
// The path layer reads with modes 0 and -1 (no host import) and has its own first mode back
// afterwards.
TEST_F(PlacedFiles, ALoadReadsInAWorkTimeRangeOfNoWidth) {
  const std::string inner = MakeArtwork("inner.grs");
  Fresh(100, 120, 5);
  ASSERT_NE(Place(inner, 0), nullptr);
  const std::string outer = Path("outer.grs");
  ASSERT_EQ(Write(outer), 1) << gMessages;
  fs::remove(inner);
  Fresh(210, 297);
  OBJ* o = Place(outer, 0);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(WT_depth(), 0);
  WT_init(4);
  WT_add(1);
  gProgress.clear();
  gModes.clear();
  gMessages.clear();
  PFS_set_mode(5, 6);
  QX_PushMessageHandler(&NoteProgress);
  XLIB_load(o, 1);
  QX_PopMessageHandler(&NoteProgress);
  EXPECT_NE(XLIB_of(o)->contents, nullptr) << gMessages;
  EXPECT_NE(gMessages.find("ERROR-FILE " + inner + " INVALID FORMAT"), std::string::npos) << gMessages;
  ASSERT_FALSE(gProgress.empty());
  for (double progress : gProgress) EXPECT_DOUBLE_EQ(progress, 0.25) << gMessages;
  for (size_t i = 0; i < gModes.size(); i += 2) {
    EXPECT_EQ(gModes[i], 0);
    EXPECT_EQ(gModes[i + 1], -1);
  }
  EXPECT_EQ(PFS_get_mode(0), 5);
  EXPECT_EQ(PFS_get_mode(1), -1);
  PFS_set_mode(0, 0);
  EXPECT_EQ(WT_depth(), 1);
  EXPECT_DOUBLE_EQ(WT_progress(), 0.25);
  WT_end_time();
  EXPECT_EQ(WT_depth(), 0);
}

TEST_F(PlacedFiles, AFileThatPlacesItselfEndsWithAnError) {
  // a.grs places itself.
  Fresh(100, 100);
  Place(Path("a.grs"), 0);  // not there yet: the link is written all the same
  ASSERT_EQ(Write(Path("a.grs")), 1);
  gMessages.clear();
  EXPECT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 0);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [2] " + Path("a.grs")), std::string::npos) << gMessages;
  EXPECT_EQ(Placed().size(), 0u);
}

// A placed file made the readers' current one outside a read of its contents: a document that
// links it is refused while it is current, and reads again once it is forgotten.
TEST_F(PlacedFiles, APlacedFileSetCurrentRefusesALinkToItsOwnFile) {
  const std::string b = MakeArtwork("b.grs");
  Fresh(210, 297);
  Place(b, 0);
  ASSERT_EQ(Write(Path("a.grs")), 1);
  OBJ* x = XLIB_new(b.c_str(), 0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(XLIB_current_placed_file(), nullptr);
  IO_set_read_placed_file(x);
  EXPECT_EQ(XLIB_current_placed_file(), x);
  EXPECT_EQ(XLIB_path_is_being_read(b.c_str()), 1);
  EXPECT_EQ(XLIB_path_is_being_read(Path("a.grs").c_str()), 0);
  gMessages.clear();
  EXPECT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 0);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [2] " + b), std::string::npos) << gMessages;
  EXPECT_EQ(Placed().size(), 0u);
  // Still current after the refused read; a second call replaces it, null forgets it.
  EXPECT_EQ(XLIB_current_placed_file(), x);
  IO_set_read_placed_file(x);
  IO_set_read_placed_file(nullptr);
  EXPECT_EQ(XLIB_current_placed_file(), nullptr);
  EXPECT_EQ(XLIB_path_is_being_read(b.c_str()), 0);
  gMessages.clear();
  ASSERT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(Placed().size(), 1u);
  OBJ_delete(&x);
}

// A read of another placed file's contents while one is set current nests inside it: the read
// succeeds, and afterwards the one set before is current again and the file read is no longer
// counted as being read.
TEST_F(PlacedFiles, AReadOfContentsNestsInsideAPlacedFileSetCurrent) {
  const std::string b = MakeArtwork("b.grs");
  const std::string c = MakeArtwork("c.grs");
  OBJ* x = XLIB_new(b.c_str(), 0);
  OBJ* y = XLIB_new(c.c_str(), 0);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  IO_set_read_placed_file(x);
  OBJ* group = XLIB_read_file(y, c.c_str(), 0, nullptr);
  EXPECT_NE(group, nullptr) << gMessages;
  if (group) OBJ_delete(&group);
  EXPECT_EQ(XLIB_current_placed_file(), x);
  EXPECT_EQ(XLIB_path_is_being_read(b.c_str()), 1);
  EXPECT_EQ(XLIB_path_is_being_read(c.c_str()), 0);
  IO_set_read_placed_file(nullptr);
  EXPECT_EQ(XLIB_current_placed_file(), nullptr);
  EXPECT_EQ(XLIB_path_is_being_read(b.c_str()), 0);
  OBJ_delete(&y);
  OBJ_delete(&x);
}

TEST_F(PlacedFiles, ADocumentThatPlacesAFileThatPlacesItEndsWithAnError) {
  // b.grs (first without links) is placed in a.grs, then b.grs is made to place a.grs.
  const std::string b = MakeArtwork("b.grs");
  Fresh(210, 297);
  Place(b, 0);
  ASSERT_EQ(Write(Path("a.grs")), 1);
  Fresh(100, 120);
  Place(Path("a.grs"), 0);
  ASSERT_EQ(Write(b), 1);
  // Reading a.grs reads b's header only; loading b's contents meets the link back to a.grs.
  gMessages.clear();
  ASSERT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> placed = Placed();
  ASSERT_EQ(placed.size(), 1u);
  XLIB_load(placed[0], 1);
  EXPECT_EQ(XLIB_of(placed[0])->load_status, 3);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [2] " + Path("a.grs")), std::string::npos) << gMessages;
  // A failed file is not read again.
  gMessages.clear();
  EXPECT_EQ(XLIB_read_file(placed[0], b.c_str(), 1, nullptr), nullptr);
  EXPECT_TRUE(gMessages.empty()) << gMessages;
  // b.grs opened on its own reads a.grs's header, and a.grs's contents then refuse b.grs.
  ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
  placed = Placed();
  ASSERT_EQ(placed.size(), 1u);
  XLIB_load(placed[0], 0);
  EXPECT_EQ(XLIB_of(placed[0])->load_status, 3);
}

TEST_F(PlacedFiles, InkMapsAreSavedRestoredAndFollowReplacedInks) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  INK* gold = Spot("Gold Leaf");
  OBJ* o = Place(art, 0);
  XLIB* x = XLIB_of(o);
  int gold_at = -1;
  for (int i = 0; i < x->ink_count; ++i)
    if (x->db_map[i] == gold) gold_at = i;
  ASSERT_GE(gold_at, 0);
  // Replacing an ink the map does not hold changes nothing.
  INK* other = Spot("Other");
  XLIB_replace_ink(o, other, gold);
  EXPECT_EQ(x->db_map[gold_at], gold);
  // A registered new ink takes the entry.
  XLIB_replace_ink(o, gold, other);
  EXPECT_EQ(x->db_map[gold_at], other);
  EXPECT_EQ(XLIB_ink_map_differs(o), 1);
  // Saved and restored: a changed entry stays, an entry equal to its file ink is looked up anew.
  XLIB_SAVED_MAP* saved = XLIB_save_ink_map(o);
  ASSERT_NE(saved, nullptr);
  XLIB_restore_ink_map(o, saved);
  EXPECT_EQ(x->db_map[gold_at], other);
  XLIB_replace_ink_all(other, gold);
  EXPECT_EQ(x->db_map[gold_at], gold);
  // With used-ink lists, a page's inks are only those listed.
  const int listed[] = {gold_at + 1};
  XLIB_set_page_inks(o, 1, 1, listed);
  int count = 0;
  INK** page_inks = XLIB_page_inks(o, &count);
  for (int i = 0; i < count; ++i) EXPECT_EQ(page_inks[i] != nullptr, i == gold_at) << i;
  KRN_free(page_inks);
}

// A refresh of a loaded file's inks tells every image of its contents and each of its own image
// definitions (message 215), beside the placed file itself.
std::vector<void*> gInkRefreshed;
TEST_F(PlacedFiles, ARefreshOfTheInksReachesTheImagesOfTheContentsAndTheLocalDefinitions) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  OBJ* o = Place(art, 0);
  XLIB* x = XLIB_of(o);
  XLIB_load(o, 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  OBJ* def = CTDEF_ref(CTDEF_new());
  const LWQ_TMatrix identity;
  OBJ* image = CTOBJ_new(&identity, def);
  OBJ_insert_last(x->contents->first_child ? x->contents->first_child : x->contents, image);
  OBJ* local = CTDEF_ref(CTDEF_new());
  if (!x->local_cts) x->local_cts = COMBI_new();
  OBJ_insert_last(x->local_cts, local);
  gInkRefreshed.clear();
  const MSG_handler record = [](void* r) { gInkRefreshed.push_back(r); };
  add_message_handler(215, record);
  XLIB_refresh_inks(o);
  auto told = [](void* r) { return std::count(gInkRefreshed.begin(), gInkRefreshed.end(), r); };
  EXPECT_EQ(told(o), 1);
  EXPECT_EQ(told(image), 1);
  EXPECT_EQ(told(local), 1);
  // The object model's refresh of the placed file is the same step.
  gInkRefreshed.clear();
  XLIB_refresh(o);
  remove_message_handler(215, record);
  EXPECT_EQ(told(o), 1);
  EXPECT_EQ(told(image), 1);
  EXPECT_EQ(told(local), 1);
  CTDEF_release(&def);
}

// A restored map of a file that is shown is resolved at once: a kept entry whose ink went
// inactive is active again; a file not shown keeps it as it is.
TEST_F(PlacedFiles, ARestoredMapOfAShownFileIsResolved) {
  const std::string art = MakeArtwork("art.grs");
  for (const int displays : {0, 1}) {
    SCOPED_TRACE(displays);
    Fresh(210, 297);
    INK* gold = Spot("Gold Leaf");
    OBJ* o = Place(art, 0);
    XLIB* x = XLIB_of(o);
    ASSERT_TRUE(o->parent && OBJ_is_libdef(o->parent));
    int gold_at = -1;
    for (int i = 0; i < x->ink_count; ++i)
      if (x->db_map[i] == gold) gold_at = i;
    ASSERT_GE(gold_at, 0);
    // The user's choice of another ink is kept by reference; that ink then goes inactive.
    INK* other = Spot("Other");
    XLIB_replace_ink(o, gold, other);
    ASSERT_EQ(x->db_map[gold_at], other);
    XLIB_SAVED_MAP* saved = XLIB_save_ink_map(o);
    ASSERT_NE(saved, nullptr);
    INKDB_deactivate(other);
    ASSERT_FALSE(other->state & INK_ACTIVE);
    const int before = LIBDEF_of(o->parent)->displays;
    LIBDEF_of(o->parent)->displays = displays;
    XLIB_restore_ink_map(o, saved);
    LIBDEF_of(o->parent)->displays = before;
    ASSERT_EQ(x->db_map[gold_at], other);
    EXPECT_EQ((other->state & INK_ACTIVE) != 0, displays > 0);
  }
}

// The translation table's reader hooks, there only while the table is: the ink look-up gives a
// CT definition analysed in object mode 4 the document ink its image ink is mapped to (another
// object mode registers the image's own ink), the translation maps an ink a load registers.
TEST_F(PlacedFiles, TheTranslationTablesReaderHooksMapImageInksAndRegisteredInks) {
  Fresh(50, 50);
  OBJ* a = CNTOBJ_new_rectangle(1, 1, 5, 5);
  OBJ_append_attribute(a, SolidFill(Process("Cyan"), 1));
  OBJ_insert_last(Layer(), a);
  ASSERT_EQ(Write(Path("c.grs")), 1);
  const std::string ct = Path("cmyk.ct");
  CTM_FILE* f = CTM_create(ct.c_str(), 2, 3, 20, 30, 254, 4, 4);
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> row(12, 100);
  for (int r = 0; r < 2; ++r) ASSERT_NE(CTM_write_line(f, row.data()), nullptr);
  ASSERT_EQ(CTM_close_writer(f), 1);
  Fresh(210, 297);
  INK* gold = Spot("Gold Leaf");
  OBJ* o = XLIB_new(Path("c.grs").c_str(), 0);
  ASSERT_EQ(XLIB_of(o)->ink_count, 1);
  INK* file_cyan = XLIB_of(o)->file_inks[0];
  EXPECT_EQ(IO_ink_lookup_hook(1, &file_cyan), nullptr);
  EXPECT_EQ(IO_ink_translation_hook(1, &file_cyan), nullptr);
  INK* mapped[1] = {gold};
  LIBTOOLS_set_ink_map(o, mapped);
  INK** looked = IO_ink_lookup_hook(1, &file_cyan);
  ASSERT_NE(looked, nullptr);
  EXPECT_EQ(looked[0], gold);
  KRN_free(looked);
  EXPECT_EQ(IO_map_ink(file_cyan), gold);
  auto document_cyan = [&](int mode) {
    EXPECT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &mode), 0);
    OBJ* def = CTDEF_ref(CTDEF_new());
    CTDEF_set_filename(def, ct.c_str());
    INK* cyan = CTDEF_analyse(def) && CTDEF_ink_count(def) == 4 ? CTDEF_get_document_ink(def, 0) : nullptr;
    CTDEF_release(&def);
    return cyan;
  };
  EXPECT_EQ(document_cyan(4), gold);
  INK* own = document_cyan(0);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, gold);
  EXPECT_EQ(INK_process_index(own, 0), 1);
  LIBTOOLS_clear_ink_map();
  EXPECT_EQ(IO_ink_lookup_hook(1, &file_cyan), nullptr);
  EXPECT_EQ(IO_ink_translation_hook(1, &file_cyan), nullptr);
  EXPECT_EQ(IO_map_ink(file_cyan), file_cyan);
  EXPECT_NE(document_cyan(4), gold);
  OBJ_delete(&o);
}

TEST_F(PlacedFiles, TheTranslationTableAddsMissingProcessInksAndRegistration) {
  // A file with cyan and black only: magenta, yellow and the registration ink are added.
  Fresh(50, 50);
  OBJ* a = CNTOBJ_new_rectangle(1, 1, 5, 5);
  OBJ_append_attribute(a, SolidFill(Process("Cyan"), 1));
  OBJ_insert_last(Layer(), a);
  OBJ* b = CNTOBJ_new_rectangle(10, 1, 5, 5);
  OBJ_append_attribute(b, SolidFill(Process("Black"), 1));
  OBJ_insert_last(Layer(), b);
  ASSERT_EQ(Write(Path("ck.grs")), 1);
  Fresh(210, 297);
  OBJ* o = XLIB_new(Path("ck.grs").c_str(), 0);
  ASSERT_EQ(XLIB_of(o)->ink_count, 2);
  LIBTOOLS_set_ink_map(o, XLIB_of(o)->db_map);
  int extra = 0;
  EXPECT_EQ(LIBTOOLS_entry_count(&extra), 5);
  EXPECT_EQ(extra, 3);
  EXPECT_EQ(LIBTOOLS_map_ink(XLIB_of(o)->file_inks[0]), XLIB_of(o)->db_map[0]);
  // An ink the table does not know becomes a local ink of the placed file, once.
  INK* stranger = INK_create(nullptr, "Stranger");
  INK** mapped = LIBTOOLS_map_inks(1, &stranger);
  ASSERT_NE(mapped[0], nullptr);
  EXPECT_NE(mapped[0], stranger);
  EXPECT_EQ(XLIB_of(o)->local_ink_count, 1);
  EXPECT_FALSE(mapped[0]->state & INK_ACTIVE);
  INK** again = LIBTOOLS_map_inks(1, &stranger);
  EXPECT_EQ(again[0], mapped[0]);
  KRN_free(mapped);
  KRN_free(again);
  INK_free(&stranger);
  LIBTOOLS_clear_ink_map();
  EXPECT_EQ(RaisedCode([] { KRN_free(LIBTOOLS_map_inks(0, nullptr)); }), 4297);
  OBJ_delete(&o);
}

TEST_F(PlacedFiles, RepresentationsAndFrames) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  OBJ* o = Place(art, 0);
  OBJ* object = nullptr;
  XLIB_set_mode(o, 0);
  EXPECT_EQ(XLIB_representation(o, &object), 0);
  ASSERT_NE(object, nullptr);
  // The frame: the rectangle and both diagonals, stroked at 0.1 mm for a 100 mm page.
  OBJ* frame = object->first_child;
  ASSERT_TRUE(OBJ_is_cntobj(frame));
  XLIB_set_mode(o, 3);
  EXPECT_EQ(XLIB_representation(o, &object), 3);
  EXPECT_EQ(object, XLIB_of(o)->contents);
  XLIB_of(o)->display_mode = 6;
  EXPECT_EQ(RaisedCode([&] { XLIB_representation(o, &object); }), 4297);
  XLIB_of(o)->display_mode = 2;
  // Contents still attached elsewhere are refused.
  OBJ* group = COMBI_new();
  OBJ_insert_last(Layer(), group);
  EXPECT_EQ(RaisedCode([&] { XLIB_set_contents(o, group); }), 4297);
}

// A placed file's entry in the kernel colour table is given back when the placed file goes.
TEST_F(PlacedFiles, APlacedFileGivesBackItsColourTableEntry) {
  if (CLUT_count() == 0) CLUT_init(0, nullptr);
  const int index = CLUT_new_releasable_index();
  ASSERT_GE(index, 0);
  ASSERT_EQ(CLUT_state(index), 2);
  OBJ* o = XLIB_new(nullptr, 0);
  XLIB_of(o)->colour_index = index;
  OBJ_delete(&o);
  EXPECT_EQ(CLUT_state(index), 0);
}

// Contents given to a placed file drop the boxes they had cached: they are measured afresh.
TEST_F(PlacedFiles, ContentsGivenToAPlacedFileAreMeasuredAfresh) {
  OBJ* o = XLIB_new(nullptr, 0);
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(10, 10, 40, 30));
  LWQ_FBox real, box;
  BOX_get_bbox(&real, group);
  ASSERT_GT(real.xmax, 5);
  ASSERT_NE(group->bbox, nullptr);
  *group->bbox = LWQ_FBox{0, 1, 0, 1};  // stale: built without a change notice
  XLIB_set_contents(o, group);
  BOX_get_bbox(&box, group);
  EXPECT_FLOAT_EQ(box.xmin, real.xmin);
  EXPECT_FLOAT_EQ(box.xmax, real.xmax);
  EXPECT_FLOAT_EQ(box.ymax, real.ymax);
  OBJ_delete(&o);
}

// A placed document saved with its icon shows the icon before its contents are loaded: the
// preview (code 1) is a group of a CT object of the icon (its size and planes) laid on the
// file's trim box, its outline stroked as frames are and the file's label centred on it. It is built
// once (the display-image step shows the cached display image instead), made again after
// the contents are released, and leaves the contents unloaded. A file saved without an icon has
// no preview: the frame is shown and the preview state is 0.
TEST_F(PlacedFiles, APlacedDocumentSavedWithItsIconShowsItAsItsPreview) {
  const DefaultFont fonts(fs::path(Path("fonts")) / "central");
  ASSERT_GT(fonts.font(), 0);
  Fresh(100, 120, 5);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 40, 30);
  OBJ_append_attribute(box, SolidFill(Process("Black"), 1.0));
  OBJ_insert_last(Layer(), box);
  ASSERT_EQ(Write(Path("icon.grs"), 500, 1), 1) << gMessages;
  ASSERT_EQ(Write(Path("bare.grs"), 500, 0), 1) << gMessages;
  // The icon the save wrote: 200 pixels on the longer side, three planes.
  int rows = 0, columns = 0, gupi = 0;
  ASSERT_EQ(IO_icon_size(100 / 25.4, 120 / 25.4, -200, &rows, &columns, &gupi), 1);
  Fresh(210, 297);
  OBJ* o = Place(Path("icon.grs"), 0);
  XLIB* x = XLIB_of(o);
  EXPECT_EQ(x->preview_state, -1);
  XLIB_set_mode(o, 1);
  OBJ* shown = nullptr;
  ASSERT_EQ(XLIB_representation(o, &shown), 1);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, x->preview);
  EXPECT_EQ(x->preview_state, 1);
  EXPECT_EQ(x->contents, nullptr) << "the preview does not load the file";
  ASSERT_TRUE(OBJ_is_combi(shown));
  OBJ* image = shown->first_child;
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(image));
  const ICT_Image* icon = CTDEF_get_image(CTOBJ_of(image)->definition);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ICT_get_planes(icon), 3);
  EXPECT_EQ(ICT_get_width(icon), columns);
  EXPECT_EQ(ICT_get_height(icon), rows);
  // On the trim box, with the frame's stroke (0.1 mm for a 100 mm page).
  const LWQ_FBox trim = XLIB_get_trim_box(o);
  LWQ_FBox b;
  BOX_get_bbox(&b, image);
  EXPECT_NEAR(b.xmin, trim.xmin, 0.3);
  EXPECT_NEAR(b.xmax, trim.xmax, 0.3);
  EXPECT_NEAR(b.ymin, trim.ymin, 0.3);
  EXPECT_NEAR(b.ymax, trim.ymax, 0.3);
  OBJ* outline = image->next;
  ASSERT_NE(outline, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(outline));
  EXPECT_EQ(CNTOBJ_contour_count(outline), 1);
  ATTR* stroke = outline->attributes;
  ASSERT_NE(stroke, nullptr);
  ASSERT_TRUE(ATTR_is_strokepaint(stroke));
  EXPECT_FLOAT_EQ(STROKEPAINT_get_stroke(stroke)->width, 0.1f);
  BOX_get_bbox(&b, outline);
  EXPECT_NEAR(b.xmin, trim.xmin, 0.1);
  EXPECT_NEAR(b.xmax, trim.xmax, 0.1);
  // The label "icon.grs", centred on the trim box, in the kernel's default font.
  OBJ* label = outline->next;
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(OBJ_is_textobj(label));
  EXPECT_EQ(CTXT_item_count(label), 8);
  BOX_get_bbox(&b, label);
  EXPECT_NEAR((b.xmin + b.xmax) / 2, (trim.xmin + trim.xmax) / 2, 0.5);
  EXPECT_NEAR((b.ymin + b.ymax) / 2, (trim.ymin + trim.ymax) / 2, 0.5);
  EXPECT_LE(b.xmax - b.xmin, trim.xmax - trim.xmin);
  // Its size is min(height / 10, width / length): 12 mm for the 100 x 120 mm page.
  EXPECT_GT(b.xmax - b.xmin, 0.3 * (trim.xmax - trim.xmin));
  EXPECT_LE(b.ymax - b.ymin, 12.5);
  // Built once; the other ways of asking give the same preview.
  EXPECT_EQ(XLIB_preview(o), shown);
  EXPECT_EQ(XLIB_object_for_mode(o, 1, 0), shown);
  // The display image the cache makes of the file's icon is shown by its caller: code 2 and
  // no object, the contents left unloaded, also when the contents are asked for failing that.
  ASSERT_NE(DIM_rgb_image(o), nullptr);
  for (int mode : {2, 4}) {
    XLIB_set_mode(o, mode);
    EXPECT_EQ(XLIB_representation(o, &shown), 2) << mode;
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(x->contents, nullptr);
  }
  // Released with the contents, made again when asked for.
  XLIB_release_contents(o);
  EXPECT_EQ(x->preview, nullptr);
  EXPECT_EQ(x->preview_state, -1);
  XLIB_set_mode(o, 1);
  EXPECT_EQ(XLIB_representation(o, &shown), 1);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(OBJ_is_ctobj(shown->first_child));

  OBJ* bare = Place(Path("bare.grs"), 0);
  XLIB_set_mode(bare, 1);
  EXPECT_EQ(XLIB_representation(bare, &shown), 0);
  EXPECT_EQ(shown, XLIB_placeholder(bare, 0));
  // Without a display image, the frame in mode 2, and the contents in mode 4.
  EXPECT_EQ(DIM_rgb_image(bare), nullptr);
  XLIB_set_mode(bare, 2);
  EXPECT_EQ(XLIB_representation(bare, &shown), 0);
  EXPECT_EQ(shown, XLIB_placeholder(bare, 0));
  XLIB_set_mode(bare, 4);
  EXPECT_EQ(XLIB_representation(bare, &shown), 3);
  EXPECT_EQ(shown, XLIB_of(bare)->contents);
  ASSERT_NE(shown, nullptr);
  XLIB_set_mode(bare, 1);
  EXPECT_EQ(XLIB_of(bare)->preview_state, 0);
  EXPECT_EQ(XLIB_preview(bare), nullptr);
  EXPECT_EQ(XLIB_object_for_mode(bare, 1, 0), XLIB_placeholder(bare, 0));
}

// A frame is labelled with the file's name and type in the kernel's default font, centred, the
// text marked as a placed file's label; the halves of a spread carry the pages of the pair.
TEST_F(PlacedFiles, AFrameIsLabelledWithTheFileNameAndTheHalvesOfASpreadWithTheirPages) {
  const DefaultFont fonts(fs::path(Path("fonts")) / "central");
  ASSERT_GT(fonts.font(), 0);
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  OBJ* o = Place(art, 0);
  XLIB_set_mode(o, 0);
  OBJ* frame = nullptr;
  ASSERT_EQ(XLIB_representation(o, &frame), 0);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(frame->first_child));
  OBJ* label = frame->first_child->next;
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(OBJ_is_textobj(label));
  EXPECT_EQ(CTXT_item_count(label), 7);  // "art.grs"
  EXPECT_EQ(CTXT_of(label)->flags & 1, 1u);
  const LWQ_FBox trim = XLIB_get_trim_box(o);
  LWQ_FBox b;
  BOX_get_bbox(&b, label);
  EXPECT_NEAR((b.xmin + b.xmax) / 2, (trim.xmin + trim.xmax) / 2, 0.5);
  EXPECT_NEAR((b.ymin + b.ymax) / 2, (trim.ymin + trim.ymax) / 2, 0.5);
  EXPECT_LE(b.xmax - b.xmin, trim.xmax - trim.xmin);
  EXPECT_LE(b.ymax - b.ymin, (trim.ymax - trim.ymin) / 10 * 1.5);
  // Made without a label, a frame is the rectangle and its diagonals alone.
  OBJ* bare = XLIB_make_frame(&trim);
  EXPECT_EQ(bare->first_child->next, nullptr);
  OBJ_delete(&bare);

  // Page 5 of a spread: the left half is page 4, the right half page 5.
  OBJ* s = Place(art, 0);
  XLIB* x = XLIB_of(s);
  x->spread = 1;
  x->page = 5;
  auto text = [](OBJ* half) {
    OBJ* t = half ? half->first_child->next : nullptr;
    return t && OBJ_is_textobj(t) ? CTXT_item_count(t) : -1;
  };
  OBJ* left = XLIB_placeholder(s, 1);
  OBJ* right = XLIB_placeholder(s, 2);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_NE(left, right);
  EXPECT_EQ(text(left), 9);   // "art.grs/4"
  EXPECT_EQ(text(right), 9);  // "art.grs/5"
  BOX_get_bbox(&b, left->first_child->next);
  EXPECT_LT(b.xmax, (trim.xmin + trim.xmax) / 2);
  BOX_get_bbox(&b, right->first_child->next);
  EXPECT_GT(b.xmin, (trim.xmin + trim.xmax) / 2);
  // The glyphs differ in their last character only: 4 and 5.
  EXPECT_NE(CTXT_item(left->first_child->next, 8)->code, CTXT_item(right->first_child->next, 8)->code);
}

TEST_F(PlacedFiles, LinkedFilesGetTheNamesOfTheirConvertedCopies) {
  const std::string art = MakeArtwork("art.grs");
  IO_set_save_path(Path("doc.grs").c_str());
  char out[kXLIB_PathSize];
  OBJ* native = XLIB_new(art.c_str(), 0);
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, native, 320, 5), 1);
  EXPECT_EQ(std::string(out), Path("art_320.grs"));
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, native, 400, 5), 0);
  EXPECT_EQ(std::string(out), art);
  // A drawing that needs stream version 6, page 2 of 3, in an output of stream version 5.
  OBJ* drawing = XLIB_new(nullptr, 2);
  XLIB* d = XLIB_of(drawing);
  std::snprintf(d->path, sizeof d->path, "/elsewhere/art.gro");
  d->file_kind = 3;
  d->level = -6;
  d->page_count = 3;
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, drawing, 310, 5), 1);
  EXPECT_EQ(std::string(out), Path("art_gro_002_94.grs"));
  d->page_count = 1;
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, drawing, 310, 5), 1);
  EXPECT_EQ(std::string(out), Path("art_gro_94.grs"));
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, drawing, 500, 5), 0);
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, drawing, 310, 6), 0);
  // A PDF link is named after its converted copy in the older formats; the current format names
  // it by its own name, as every linked file.
  std::ofstream(Path("link.pdfsc")) << "pdf";
  OBJ* pdf = XLIB_new(nullptr, 0);
  XLIB* p = XLIB_of(pdf);
  std::snprintf(p->path, sizeof p->path, "%s", Path("link.pdfsc").c_str());
  p->file_kind = 17;
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, pdf, 320, 5), 1);
  EXPECT_NE(std::string(out), p->path);
  EXPECT_EQ(GRS_link_output_name(out, sizeof out, pdf, 500, 5), 0);
  EXPECT_EQ(std::string(out), p->path);
  IO_set_save_path("");
  OBJ_delete(&native);
  OBJ_delete(&drawing);
  OBJ_delete(&pdf);
}

// Link sections made by hand: too few sizes end the read; a path longer than the field, ink
// numbers the file does not have and an ink map of the wrong length are dropped or ignored.
TEST_F(PlacedFiles, DamagedLinkSectionsEndTheReadOrAreDropped) {
  const std::string art = MakeArtwork("art.grs");
  auto hand_made = [&](const std::function<void()>& body) {
    const std::string path = Path("hand.grs");
    EXPECT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    grs_set_size(200, 100);
    grs_open(kGRS_INFO, 3, 500, 500, 0);
    grs_close(kGRS_INFO);
    grs_open(kGRS_LIBRARY_LIST, 0);
    body();
    grs_close(kGRS_LIBRARY_LIST);
    EXPECT_EQ(grs_end(), 1);
    gMessages.clear();
    return GRS_read_file(path.c_str(), 1);
  };
  // Three sizes where six are needed.
  EXPECT_EQ(hand_made([&] {
              grs_open(121, 3, 1, 0, 0);
              grs_field(122, 3, 1000, 1000, 2);
              grs_put_string(art.c_str());
              grs_field(16, 0);
              grs_close(121);
            }),
            0);
  EXPECT_EQ(Placed().size(), 0u);
  // A path of 3000 characters.
  EXPECT_EQ(hand_made([&] {
              grs_open(121, 3, 1, 0, 0);
              grs_put_string((Path("") + std::string(3000, 'p')).c_str());
              grs_field(16, 0);
              grs_close(121);
            }),
            1);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [36]"), std::string::npos) << gMessages;
  EXPECT_EQ(Placed().size(), 0u);
  // A pipe (which would stall a read) and a folder are refused without being opened.
  ASSERT_EQ(::mkfifo(Path("pipe.grs").c_str(), 0600), 0);
  fs::create_directories(Path("folder.grs"));
  for (const char* name : {"pipe.grs", "folder.grs"}) {
    EXPECT_EQ(hand_made([&] {
                grs_open(121, 3, 1, 0, 0);
                grs_put_string(Path(name).c_str());
                grs_field(16, 0);
                grs_close(121);
              }),
              1);
    EXPECT_NE(gMessages.find("ERROR-FILE " + Path(name) + " INVALID FORMAT"), std::string::npos) << gMessages;
    EXPECT_EQ(Placed().size(), 0u);
  }
  // Ink numbers far beyond the file's and a map of the wrong length: the link stays with the
  // inks its header mapped, and the changed table is reported.
  EXPECT_EQ(hand_made([&] {
              grs_open(121, 3, 1, 0, -5);
              const int32_t table[3] = {1 << 30, -7, 0};
              grs_field_array(123, 3, table);
              const int32_t map[5] = {1 << 30, 1 << 30, 3, 4, 5};
              grs_field_array(206, 5, map);
              grs_put_string(art.c_str());
              grs_field(16, 0);
              grs_close(121);
            }),
            1);
  EXPECT_NE(gMessages.find("WARNING-FILE INKTABLE CHANGED"), std::string::npos) << gMessages;
  ASSERT_EQ(Placed().size(), 1u);
  EXPECT_EQ(XLIB_has_unmapped_inks(Placed()[0]), 0);
  EXPECT_EQ(XLIB_of(Placed()[0])->page, 1);
}

TEST_F(PlacedFiles, InkEditsReachTheLoadedCopiesAndThePrintShowsTheMap) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  INK* gold = Spot("Gold Leaf");
  OBJ* o = Place(art, 0);
  XLIB* x = XLIB_of(o);
  XLIB_load(o, 1);
  ASSERT_NE(x->local_map, nullptr);
  int at = -1;
  for (int i = 0; i < x->ink_count; ++i)
    if (x->db_map[i] == gold) at = i;
  ASSERT_GE(at, 0);
  // An edit of the document ink (message 219) is copied into the loaded file's copy.
  gold->rgb[1] = 0.25f;
  send_message(219);
  EXPECT_FLOAT_EQ(x->local_map[at]->rgb[1], 0.25f);
  EXPECT_TRUE(x->local_map[at]->state & INK_IMAGE);
  gPrinted.clear();
  msg_set_callback(&Printed);
  OBJ_dump(o, 0);
  msg_set_callback(&Quiet);
  EXPECT_NE(gPrinted.find("XLIB"), std::string::npos) << gPrinted;
  EXPECT_NE(gPrinted.find("FSPEC= " + art), std::string::npos) << gPrinted;
  EXPECT_NE(gPrinted.find("TrimBox= 100.000 x  120.000"), std::string::npos) << gPrinted;
  EXPECT_NE(gPrinted.find("--- DBINKMAP"), std::string::npos) << gPrinted;
  EXPECT_NE(gPrinted.find("DEFINITION LOADED"), std::string::npos) << gPrinted;
}

TEST_F(PlacedFiles, ReferencePointsComeFromTheRecordsOfTheFile) {
  const std::string path = Path("marks.grs");
  ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
  grs_set_size(200, 100);
  grs_open(kGRS_INFO, 3, 500, 500, 0);
  grs_close(kGRS_INFO);
  // Two points at (row, column) in file units, big-endian, and a record of another type.
  const auto put = [](int32_t row, int32_t column) {
    uint8_t b[8];
    for (int i = 0; i < 4; ++i) {
      b[i] = static_cast<uint8_t>(static_cast<uint32_t>(row) >> (24 - 8 * i));
      b[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(column) >> (24 - 8 * i));
    }
    gro_add_tag(4, 0, 8, b, 1);
  };
  put(grs_to_units(10), grs_to_units(20));
  gro_add_tag(5, 0, 3, "abc", 1);
  put(grs_to_units(150), grs_to_units(5.5));
  // A record in the file's own little-endian order, marked so by its descriptor words, and the
  // kernel's own marker record (big-endian, the same words big-endian).
  {
    uint8_t b[16];
    const uint32_t words[4] = {static_cast<uint32_t>(grs_to_units(40)), static_cast<uint32_t>(grs_to_units(7)), 0x10010,
                               0x10004};
    for (int w = 0; w < 4; ++w)
      for (int i = 0; i < 4; ++i) b[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
    gro_add_tag(4, 1, 16, b, 1);
  }
  const float marker[2] = {3, 60};
  ASSERT_EQ(grs_put_markers(1, marker, -1), 1);
  ASSERT_EQ(grs_end(), 1);
  float points[8] = {};
  ASSERT_EQ(KRN_read_reference_points(path.c_str(), 4, points), 4);
  EXPECT_NEAR(points[0], 20, 1e-3);
  EXPECT_NEAR(points[1], 190, 1e-3);
  EXPECT_NEAR(points[2], 5.5, 1e-3);
  EXPECT_NEAR(points[3], 50, 1e-3);
  EXPECT_NEAR(points[4], 7, 1e-3);
  EXPECT_NEAR(points[5], 160, 1e-3);
  EXPECT_NEAR(points[6], 3, 1e-3);
  EXPECT_NEAR(points[7], 60, 1e-3);
  EXPECT_EQ(KRN_read_reference_points(path.c_str(), 1, points), 1);
  EXPECT_EQ(KRN_read_reference_points(Path("none.grs").c_str(), 4, points), 0);
  // Loading the document makes its points the kernel's.
  KRN_clear_reference_points();
  ASSERT_GE(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(KRN_read_reference_points("", 4, points), 4);
  EXPECT_NEAR(points[3], 50, 1e-3);
  // The object model's name: the kernel's own points for an empty name, at most the maximum.
  float two[4] = {};
  EXPECT_EQ(KRN_get_marker_points("", 2, two), 2);
  EXPECT_NEAR(two[3], 50, 1e-3);
  EXPECT_EQ(KRN_get_marker_points(path.c_str(), 4, points), 4);
}

// An LC drawing placed as a file: its header gives the boxes (its size at its own resolution),
// its LC image of kind 3 the contents, moved so the image's reference point lies at the file's
// top left corner; a drawing without such an image fails its load.
TEST_F(PlacedFiles, LcDrawingsArePlacedWithTheirContourImage) {
  auto make = [&](const std::string& name, bool with_image) {
    const std::string path = Path(name);
    EXPECT_EQ(gro_create(path.c_str(), 1, 0, 20000, kGRO_Drawing), -1);
    gro_set_header_key("IDENT", kGRO_IdentG1);
    gro_set_header_key("GUPI", 2540);  // 100 units per mm
    gro_set_header_key("VSIZE", 6000);
    gro_set_header_key("HSIZE", 4000);
    if (with_image) {
      EXPECT_EQ(gro_create(nullptr, 0, 0, 20000, kGRO_Drawing), 1);
      gro_set_header_key("IDENT", kGRO_IdentG1);
      gro_set_header_key("GUPI", 2540);
      gro_set_header_key("FLAGS", 0x8000);
      gro_set_header_key("VREF", 1000);
      gro_set_header_key("HREF", 500);
      const int32_t at[2] = {2000, 1000};
      const int32_t lines[6] = {0, 1000, 1000, 0, 0, -1000};
      gro_univ(55, at, 2);
      gro_univ(57, lines, 6);
      gro_univ(56, nullptr, 0);
      EXPECT_EQ(gro_close(), 0);
      gro_image_set_type(1, 3);
      gro_image_set_ident(1, kGRO_IdentG1);
    }
    EXPECT_EQ(gro_close(), 0);
    return path;
  };
  const std::string lc = make("mark.lc", true);
  Fresh(210, 297);
  OBJ* o = Place(lc, 0);
  XLIB* x = XLIB_of(o);
  XLIB_read_header(o);
  EXPECT_EQ(x->file_kind, 6);
  EXPECT_EQ(x->page_count, 1);
  EXPECT_EQ(x->ink_count, 0);
  const LWQ_FBox trim = XLIB_get_trim_box(o);
  EXPECT_NEAR(trim.xmax, 40, 1e-3);
  EXPECT_NEAR(trim.ymax, 60, 1e-3);
  XLIB_load(o, 0);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  EXPECT_EQ(x->load_status, 0) << gMessages;
  ASSERT_EQ(Leaves(x->contents), 1);
  // The square (10, 20)-(20, 30) moved by (-5, 60 - 10).
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, x->contents);
  EXPECT_NEAR(box.xmin, 5, 1e-3);
  EXPECT_NEAR(box.ymin, 70, 1e-3);
  EXPECT_NEAR(box.xmax, 15, 1e-3);
  EXPECT_NEAR(box.ymax, 80, 1e-3);

  // Read as a document: the drawing's contours on the page, the page of the drawing's size.
  Fresh(210, 297);
  IO_init_load_options();
  ASSERT_EQ(GRS_read_lc_document(lc.c_str()), 1) << gMessages;
  double h = 0, v = 0;
  PAGE_get_size(DOC_get_current_page(KRN_current_document()), &h, &v);
  EXPECT_NEAR(h, 40, 1e-3);
  EXPECT_NEAR(v, 60, 1e-3);
  ASSERT_NE(Layer(), nullptr);
  ASSERT_NE(Layer()->first_child, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(Layer()->first_child));
  EXPECT_EQ(IO_load_depth(), 0);

  const std::string empty = make("empty.lc", false);
  IO_init_load_options();
  EXPECT_EQ(GRS_read_lc_document(empty.c_str()), 0);
  const int loads = IO_load_options_depth();
  IO_init_load_options();
  EXPECT_EQ(GRS_read_lc_document(Path("missing.lc").c_str()), 0);
  EXPECT_EQ(IO_load_options_depth(), loads);
  OBJ* e = Place(empty, 0);
  XLIB_load(e, 0);
  EXPECT_EQ(XLIB_of(e)->contents, nullptr);
  EXPECT_EQ(XLIB_of(e)->load_status, 3);
}

// LP and CT images placed as files: the header gives the boxes, the contents are a CT object of
// the file; a damaged image fails its load.
TEST_F(PlacedFiles, LpAndCtImagesArePlacedAsCtObjects) {
  const std::string lp = Path("scan.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 2540}, {"VSIZE", 3000}, {"HSIZE", 5000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t row[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(row, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  Fresh(210, 297);
  OBJ* o = Place(lp, 0);
  XLIB* x = XLIB_of(o);
  const LWQ_FBox trim = XLIB_get_trim_box(o);
  EXPECT_EQ(x->file_kind, 7);
  EXPECT_NEAR(trim.xmax, 50, 1e-3);
  EXPECT_NEAR(trim.ymax, 30, 1e-3);
  XLIB_load(o, 0);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  OBJ* ct = x->contents->first_child;
  ASSERT_TRUE(ct && OBJ_is_ctobj(ct));
  OBJ* def = CTOBJ_of(ct)->definition;
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(std::string(CTDEF_of(def)->file_name), lp);
  EXPECT_EQ(CTDEF_of(def)->storage_kind, 7);
  EXPECT_EQ(CTDEF_of(def)->columns, 16);

  // A CT-typed file that holds no image.
  const std::string bad = Path("bad.ct");
  {
    std::ofstream out(bad, std::ios::binary);
    const char bytes[16] = {0x49, 0x31};
    out.write(bytes, sizeof bytes);
  }
  OBJ* b = Place(bad, 0);
  XLIB_load(b, 0);
  EXPECT_EQ(XLIB_of(b)->contents, nullptr);
}

TEST(ReferencePoints, AreCappedAtThirtyTwo) {
  std::vector<float> points(80);
  for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i);
  EXPECT_EQ(KRN_set_reference_points(40, points.data()), 32);
  std::vector<float> out(80, -1);
  EXPECT_EQ(KRN_get_reference_points(40, out.data()), 32);
  EXPECT_EQ(out[63], 63);
  EXPECT_EQ(out[64], -1);
  EXPECT_EQ(KRN_get_reference_points(2, out.data()), 2);
  KRN_clear_reference_points();
  EXPECT_EQ(KRN_get_reference_points(40, out.data()), 0);
}

}  // namespace

namespace {
int gAnswer = 1;
std::string gAsked;
int Answer(const char* path, const char* found, const char*) {
  gAsked = std::string(path) + " -> " + found;
  return gAnswer;
}
}  // namespace

// A linked file found beside the document instead of at its name: without the confirmation
// option it is taken with a warning; with it the host's answer decides: take it, decline it
// (the link stays unloaded) or cancel (the read ends with the I/O error, and the cancel holds
// for the rest of the load only).
TEST_F(PlacedFiles, ALinkedFileFoundElsewhereIsConfirmed) {
  fs::create_directories(folder / "old");
  const std::string art = MakeArtwork("old/art.grs");
  Fresh(210, 297);
  Place(art, 0);
  ASSERT_EQ(Write(Path("a.grs")), 1);
  fs::rename(art, Path("art.grs"));
  fs::remove_all(folder / "old");
  const IO_ConfirmMissingImageFn old = IO_set_confirm_missing_image(&Answer);
  struct Case {
    int confirm, answer, result;
    size_t placed;
    const char* message;
  } cases[] = {{0, 0, 1, 1, "Linked file %s found at "},
               {1, 1, 1, 1, "Linked file %s found at "},
               {1, 2, 1, 0, "Linked file %s not loaded"},
               {1, 0, 0, 0, "ERROR-FILE IO ERROR [2] %s"},
               {0, 1, 1, 0, "Linked file %s not loaded"}};  // the last choice holds
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.confirm) + "/" + std::to_string(c.answer));
    gAnswer = c.answer;
    gAsked.clear();
    gMessages.clear();
    const int confirm = c.confirm;
    ASSERT_EQ(IO_set_load_option("QUOR_CONFIRM_IF_IMAGE_NOT_FOUND", kIO_Integer, &confirm), 0);
    EXPECT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), c.result) << gMessages;
    char expected[512];
    std::snprintf(expected, sizeof expected, c.message, art.c_str());
    EXPECT_NE(gMessages.find(expected), std::string::npos) << gMessages;
    EXPECT_EQ(gAsked.empty(), !c.confirm);
    if (c.confirm) {
      EXPECT_EQ(gAsked, art + " -> " + Path("art.grs"));
    }
    EXPECT_EQ(Placed().size(), c.placed);
    EXPECT_EQ(GRS_file_search_cancelled(), 0);
  }
  GRS_reset_file_search(0, 1);
  IO_set_confirm_missing_image(old);
}

namespace {
// A PDF of two pages made at test time: page 1 of 100 x 100 mm with a trim box 5 mm inside and
// a bleed box 2 mm inside, painting a spot colorant "Gold Leaf" and DeviceCMYK; page 2 a bare
// media box.
std::string MakePdf(const std::string& path) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 283.4646 283.4646] /TrimBox [14.1732 14.1732 269.2913 269.2913]"
      " /BleedBox [5.6693 5.6693 277.7953 277.7953] /Contents 4 0 R /Resources << /ColorSpace << /CS0 [/Separation"
      " /Gold#20Leaf /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>] /CS1"
      " [/ICCBased 6 0 R] >> >> >>",
      "",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      ""};
  const std::string content = "/CS0 cs 1 scn 10 10 50 50 re f /CS1 cs 0 0 1 0 sc 100 100 50 50 re f\n";
  objects[3] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
  // An ICC-based space of four components, its profile stream empty: the library counts the
  // components.
  objects[5] = "<< /N 4 /Alternate /DeviceCMYK /Length 0 >>\nstream\n\nendstream";
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << pdf;
  return path;
}
}  // namespace

// The page-ink table of the job metadata (geometry/pagelist.h, whose page box is another than the
// page object's of model/pagobj.h, which this unit needs).
struct PAGES;
struct PAGERANGE_ENTRY;
PAGES* PAGELIST_init();
PAGERANGE_ENTRY* PAGELIST_append(PAGES* list, std::int32_t first, std::int32_t last, const std::int32_t* inks,
                                 int count);

namespace {
// The PDF extension standing in for the kernel plug-in's module: slot 2 gives a placed file
// three pages numbered 3, 4 and 5, boxes, two inks and a page-ink table (page 2 uses ink 2
// only); slot 3 puts one rectangle on the current document's page and notes the placed file it
// was given and the document it drew into.
OBJ* gImportedFor = nullptr;
OBJ* gImportedInto = nullptr;
int gDocInfoReads = 0;
int StandInRead(OBJ* o) {
  ++gDocInfoReads;
  XLIB* x = XLIB_of(o);
  if (std::strstr(x->path, "bad")) return 0;
  x->file_kind = 19;
  x->trim = LWQ_FBox{0, 90, 0, 80};
  x->bleed = LWQ_FBox{-5, 95, -5, 85};
  x->page_count = 3;
  KRN_free(x->page_numbers);
  x->page_numbers = static_cast<std::int32_t*>(KRN_calloc(3 * sizeof(std::int32_t)));
  for (int i = 0; i < 3; ++i) x->page_numbers[i] = i + 3;
  for (int i = 0; i < x->ink_count && x->file_inks; ++i)
    if (x->file_inks[i]) INK_free(&x->file_inks[i]);
  KRN_free(x->file_inks);
  x->ink_count = 2;
  x->file_inks = static_cast<INK**>(KRN_calloc(2 * sizeof(INK*)));
  x->file_inks[0] = INK_create_process("Cyan");
  x->file_inks[1] = INK_create(nullptr, "Gold Leaf");
  for (int i = 0; i < 2; ++i) x->file_inks[i]->state |= INK_IMAGE;
  XLIB_clear_pdf_tables(o);
  x->page_ink_table = PAGELIST_init();
  const std::int32_t both[] = {1, 2}, gold[] = {2};
  PAGELIST_append(x->page_ink_table, 0, 0, both, 2);  // pages by 0-based index
  PAGELIST_append(x->page_ink_table, 1, 2, gold, 1);
  return 1;
}
int StandInImport(OBJ* o) {
  gImportedFor = o;
  gImportedInto = KRN_current_document();
  OBJ* layer = Layer();
  if (layer) OBJ_insert_last(layer, CNTOBJ_new_rectangle(10, 10, 20, 20));
  return 1;
}
int StandInInit(PDFEXT_TABLE*) { return 1; }
PDFEXT_TABLE* AcquireStandIn() {
  static PDFEXT_TABLE table{};
  table.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(&StandInInit);
  table.slots[PDFEXT_SLOT_READ_DOC_INFO] = reinterpret_cast<PDFEXT_Slot>(&StandInRead);
  table.slots[PDFEXT_SLOT_IMPORT_PAGE] = reinterpret_cast<PDFEXT_Slot>(&StandInImport);
  return &table;
}
}  // namespace

// A placed PDF page (a PDF file known by its content): its header comes from slot 2 of the
// placed-PDF table (the page selected by its printed number, the page-ink table giving the
// page's inks), its contents from slot 3, run on the placed file with a document of its own
// current; a file the table has no information for gives no header.
TEST_F(PlacedFiles, PdfPagesComeThroughThePlacedPdfTable) {
  const std::string pdf = MakePdf(Path("art.pdf"));
  Fresh(210, 297);
  KPDF_set_tables(&AcquireStandIn, nullptr);
  gDocInfoReads = 0;
  OBJ* o = XLIB_new(pdf.c_str(), 4);
  XLIB* x = XLIB_of(o);
  EXPECT_EQ(gDocInfoReads, 1);
  EXPECT_EQ(x->file_kind, 19);
  EXPECT_EQ(x->page_count, 3);
  EXPECT_EQ(x->page, 4);
  EXPECT_EQ(XLIB_page_index(o), 1);
  EXPECT_EQ(x->header_complete, 1);
  EXPECT_NEAR(XLIB_get_trim_box(o).xmax, 90, 1e-6);
  EXPECT_NEAR(XLIB_get_bleed_box(o).ymin, -5, 1e-6);
  int count = 0;
  INK** inks = XLIB_page_inks(o, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(inks[0], nullptr);  // page 4 is the second page: ink 2 only
  ASSERT_NE(inks[1], nullptr);
  EXPECT_STREQ(inks[1]->name, "Gold Leaf");
  KRN_free(inks);
  // Another placed file of the same path takes the header over, the tables with it (shared: the
  // first keeps its own when the second goes).
  OBJ* again = XLIB_new(nullptr, 3);
  XLIB_copy_header(again, o);
  EXPECT_EQ(gDocInfoReads, 1);
  EXPECT_EQ(XLIB_of(again)->page_count, 3);
  EXPECT_EQ(XLIB_of(again)->page_ink_table, x->page_ink_table);
  OBJ_delete(&again);
  ASSERT_NE(x->page_ink_table, nullptr);
  XLIB_take_page_ink_table(o);

  OBJ* outer = KRN_current_document();
  gImportedFor = gImportedInto = nullptr;
  XLIB_load(o, 1);
  EXPECT_EQ(gImportedFor, o);
  EXPECT_NE(gImportedInto, nullptr);
  EXPECT_NE(gImportedInto, outer);
  EXPECT_EQ(KRN_current_document(), outer);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  int objects = 0;
  OBJ_for_all(
      [](OBJ* c, void* n) {
        if (OBJ_class(c) == KRN_classes.cntobj) ++*static_cast<int*>(n);
        return 1;
      },
      x->contents, &objects);
  EXPECT_EQ(objects, 1);
  OBJ_delete(&o);

  // A file the table has no information for.
  std::ofstream(Path("bad.pdf")) << "%PDF-1.4\nnot a pdf";
  o = XLIB_new(Path("bad.pdf").c_str(), 0);
  EXPECT_LE(XLIB_of(o)->page_count, 0);
  EXPECT_EQ(XLIB_of(o)->ink_count <= 0, true);
  OBJ_delete(&o);
  KPDF_set_tables(nullptr, nullptr);
}

namespace {

// The header readers by name: the GRO header of a native document (its pages and ink table)
// and the PDF document information (through the placed-PDF table), each refusing the other
// kind of file.
TEST_F(PlacedFiles, TheHeaderReadersAnswerByKind) {
  const std::string art = MakeArtwork("art.grs");
  const std::string pdf = MakePdf(Path("art.pdf"));
  Fresh(210, 297);
  OBJ* o = XLIB_new(art.c_str(), 0);
  XLIB* x = XLIB_of(o);
  const int inks = x->ink_count;
  ASSERT_GE(inks, 2);
  EXPECT_EQ(XLIB_read_gro_header(o), 1);
  EXPECT_EQ(x->ink_count, inks);
  EXPECT_EQ(x->page_count, 1);
  EXPECT_EQ(KPDF_read_doc_info(o), 0);  // no table, no PDF information
  OBJ_delete(&o);
  KPDF_set_tables(&AcquireStandIn, nullptr);
  o = XLIB_new(pdf.c_str(), 3);
  EXPECT_EQ(XLIB_read_gro_header(o), 0);  // kind 19 has no GRO header
  EXPECT_EQ(KPDF_read_doc_info(o), 1);
  EXPECT_GE(XLIB_of(o)->page_count, 1);
  OBJ_delete(&o);
  KPDF_set_tables(nullptr, nullptr);
  KRN_reset_print_hooks();
}

namespace {
// The placed-PDF table's document information: three points, held by the table as the
// header cache holds them.
const double kInfoPoints[6] = {10, 20, 30, 40, 50, 60};
int PdfInfo(const char*, PDFEXT_DOC_INFO_BLOCK* out) {
  std::memset(out->bytes, 0xA5, sizeof out->bytes);  // the whole block is the slot's to write
  const std::int32_t count = 3;
  const double* points = kInfoPoints;
  std::memcpy(out->bytes + PDFEXT_DOC_INFO_POINT_COUNT_AT, &count, sizeof count);
  std::memcpy(out->bytes + PDFEXT_DOC_INFO_POINTS_AT, &points, sizeof points);
  return 1;
}
int PdfInit(PDFEXT_TABLE*) { return 1; }
PDFEXT_TABLE* AcquirePdfInfo() {
  static PDFEXT_TABLE table{};
  table.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(&PdfInit);
  table.slots[PDFEXT_SLOT_COPY_DOC_INFO] = reinterpret_cast<PDFEXT_Slot>(&PdfInfo);
  return &table;
}
}  // namespace

// The reference points of a PDF file named as the kernel's own PDF kind come from its document
// information (through the placed-PDF table); a PDF known only by its content has none.
TEST_F(PlacedFiles, PdfFilesGiveTheReferencePointsOfTheirDocumentInformation) {
  const std::string own = MakePdf(Path("points.pdfsta"));
  const std::string other = MakePdf(Path("points.pdf"));
  ASSERT_EQ(IO_get_file_type(own.c_str()), 17);
  ASSERT_EQ(IO_get_file_type(other.c_str()), 19);
  KPDF_set_tables(&AcquirePdfInfo, nullptr);
  float points[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(KRN_read_reference_points(own.c_str(), 4, points), 3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(points[i], 10.0f * static_cast<float>(i + 1)) << i;
  EXPECT_EQ(points[6], -1);
  EXPECT_EQ(KRN_read_reference_points(own.c_str(), 2, points), 2);
  EXPECT_EQ(KRN_read_reference_points(other.c_str(), 4, points), 0);
  KPDF_set_tables(nullptr, nullptr);
  EXPECT_EQ(KRN_read_reference_points(own.c_str(), 4, points), 0);  // no table, no points
  KRN_reset_print_hooks();
}

// The paints of a loaded placed file: a refresh marks them changed and reports a change to the
// objects that place the file; releasing them cuts their links to the document's paints.
TEST_F(PlacedFiles, ThePaintsOfALoadedFileAreRefreshedAndReleased) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  Spot("Gold Leaf");
  OBJ* o = Place(art, 0);
  XLIB* x = XLIB_of(o);
  XLIB_load(o, 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  // A paint table of the placed file whose paint stands for a paint of the document.
  if (!x->paint_table) x->paint_table = PTB_new();
  PAINT_HANDLE* document_paint = PTB_add_ink_palette(INKDB_get(0));
  ASSERT_NE(document_paint, nullptr);
  PAINT_HANDLE* own = PAI_handle_copy(document_paint);
  PAINT_HANDLE* table_paint = PTB_add_paint(x->paint_table, &own, 0);
  ASSERT_NE(table_paint, nullptr);
  table_paint->paint->mother = document_paint;
  std::vector<PAINT_HANDLE*> paints;
  for (KLIST* list : {x->paint_table->ink_paints, x->paint_table->palette})
    for (void* r = list ? list->first : nullptr; r;
         r = r == list->last ? nullptr : reinterpret_cast<KLIST_LINKED*>(r)->next)
      paints.push_back(static_cast<PAINT_HANDLE*>(r));
  ASSERT_FALSE(paints.empty());
  for (PAINT_HANDLE* h : paints)
    if (h->paint) {
      h->paint->flags &= ~PAI_CHANGED;
      if (PAI_is_solid(h->paint)) SOLID_of(h->paint)->signature = 0x5a5a;
    }
  document_paint->paint->flags &= ~PAI_CHANGED;
  XLIB_refresh_paints(o);
  for (PAINT_HANDLE* h : paints) {
    if (h->paint) {
      EXPECT_NE(h->paint->flags & PAI_CHANGED, 0);
      // A changed SOLID derives its colour from its inks again.
      if (PAI_is_solid(h->paint)) {
        EXPECT_EQ(SOLID_of(h->paint)->signature, 0u);
      }
    }
  }
  // The document paint that a paint of the file stands for changes with it.
  EXPECT_NE(document_paint->paint->flags & PAI_CHANGED, 0);
  XLIB_release_paints(o);
  for (PAINT_HANDLE* h : paints) {
    if (h->paint) {
      EXPECT_EQ(h->paint->mother, nullptr);
    }
  }
  // A list of objects reports its change to each of them.
  SGL* list = SGL_new_ptrlist();
  SGL_add_ptr(list, x->contents);
  OBJLIST_changed_here(list, OBJ_LEVEL_CONTENT);
  OBJLIST_changed_here(nullptr, OBJ_LEVEL_CONTENT);
  SGL_free_ptrlist(&list);
}

// The signed area of a contour (shoelace), in square units.
double Area(OBJ* contour) {
  double a = 0;
  const int n = CNT_count(contour);
  for (int i = 0; i < n; ++i) {
    const LWQ_FPoint p = CNT_point(contour, i), q = CNT_point(contour, (i + 1) % n);
    a += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
  }
  return a / 2;
}

// LP rasters become contours: a ring is an outline and a hole turning the other way, pixels
// that touch at a corner stay apart, every straight run is one edge, and the areas are the
// pixel counts. A raster of 200000 pixels or more is too large: an empty version, one warning.
TEST_F(PlacedFiles, LpRastersAreTurnedIntoContours) {
  Fresh(210, 297);
  const std::string ring = WriteLp(Path("ring.lp"), {
                                                        "..........",
                                                        ".#####....",
                                                        ".#...#..#.",
                                                        ".#####.#..",
                                                        "..........",
                                                    });
  OBJ* o = Place(ring, 0);
  ASSERT_EQ(XLIB_of(o)->file_kind, 7);
  EXPECT_NEAR(XLIB_get_trim_box(o).xmax, 10, 1e-3);
  EXPECT_EQ(XLIB_is_contourizable(o), 1);
  OBJ* def = o->parent;
  ASSERT_TRUE(def && OBJ_is_libdef(def));
  OBJ* contours = XLIBDEF_contours(def);
  ASSERT_NE(contours, nullptr) << gMessages;
  EXPECT_TRUE(OBJ_is_cntobj(contours));
  EXPECT_EQ(XLIBDEF_contours(def), contours);  // kept as the raster version
  std::vector<OBJ*> loops;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contours);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) loops.push_back(c);
  // The ring's outline and hole, and the two diagonal pixels apart.
  ASSERT_EQ(loops.size(), 4u);
  std::vector<double> areas;
  for (OBJ* l : loops) {
    EXPECT_TRUE(CNT_is_closed(l));
    areas.push_back(Area(l));
  }
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], -3, 1e-3);  // the hole
  EXPECT_NEAR(areas[1], 1, 1e-3);
  EXPECT_NEAR(areas[2], 1, 1e-3);
  EXPECT_NEAR(areas[3], 15, 1e-3);
  double total = 0;
  for (double a : areas) total += a;
  EXPECT_NEAR(total, 14, 1e-3);  // the ink pixels
  for (OBJ* l : loops) {
    const double a = Area(l);
    if (std::fabs(a) > 2) {
      EXPECT_EQ(CNT_count(l), 4);  // straightened: rectangles keep 4 corners
    }
  }
  // The same raster as one bitmap object replaces the contours as the raster version.
  OBJ* bitmap = XLIBDEF_lp_bitmap(def);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(OBJ_is_bmpobj(bitmap));
  EXPECT_EQ(XLIB_of(o)->raster, bitmap);
  const LWQ_TBitmap* b = reinterpret_cast<BMPOBJ*>(bitmap)->bitmap;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->lastColumn, 9);
  EXPECT_EQ(b->lastRow, 4);
  const std::vector<std::string> ring_rows = {"..........", ".#####....", ".#...#..#.", ".#####.#..", ".........."};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 10; ++c) {
      const bool ink = (b->data[r * b->rowBytes + c / 8] >> (c % 8)) & 1;
      EXPECT_EQ(ink, ring_rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#') << r << "," << c;
    }
  EXPECT_NEAR(reinterpret_cast<BMPOBJ*>(bitmap)->matrix.a, 1.0, 1e-9);
  EXPECT_EQ(XLIBDEF_lp_bitmap(def), bitmap);
  // Too many pixels.
  const std::string big = Path("big.lp");
  ASSERT_EQ(ct_lp_openw(big.c_str(), 500, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254}, {"VSIZE", 4000}, {"HSIZE", 5000}, {"NROWS", 400}, {"NCOLS", 500}})
    gro_set_header_key(key, value);
  std::vector<uint8_t> line(63, 0);
  for (int r = 0; r < 400; ++r) ASSERT_EQ(ct_lp_write_line(line.data(), 63), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* large = Place(big, 0);
  EXPECT_EQ(XLIB_is_contourizable(large), 0);
  gMessages.clear();
  EXPECT_EQ(XLIBDEF_contours(large->parent), nullptr);
  EXPECT_EQ(XLIBDEF_contours(large->parent), nullptr);
  EXPECT_EQ(Count(gMessages, "Image to complex to contourize"), 1) << gMessages;
  ASSERT_NE(XLIB_of(large)->raster, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(XLIB_of(large)->raster), 0);
  // A header that promises more rows than the file holds gives no contours and no bitmap.
  const std::string cut = Path("cut.lp");
  ASSERT_EQ(ct_lp_openw(cut.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254}, {"VSIZE", 500}, {"HSIZE", 160}, {"NROWS", 50}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t two[2] = {0xFF, 0x00};
  ASSERT_EQ(ct_lp_write_line(two, 2), 0);
  ASSERT_EQ(ct_lp_write_line(two, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* short_file = Place(cut, 0);
  EXPECT_EQ(XLIBDEF_contours(short_file->parent), nullptr);
  EXPECT_EQ(XLIBDEF_lp_bitmap(short_file->parent), nullptr);
  // Native documents are not rasters.
  const std::string art = MakeArtwork("art.grs");
  OBJ* doc = Place(art, 0);
  EXPECT_EQ(XLIB_is_contourizable(doc), 0);
  EXPECT_EQ(XLIBDEF_contours(doc->parent), nullptr);
}

// Ghostscript is the peer of the traced outlines: a random raster traced into contours and
// filled by Ghostscript (non-zero and even-odd rule) gives back exactly the raster's pixels.
TEST_F(PlacedFiles, TracedOutlinesFillBackToTheRasterInGhostscript) {
  if (!GhostscriptAvailable()) GTEST_SKIP() << "Ghostscript is not installed";
  Fresh(210, 297);
  const int w = 37, h = 23;
  std::mt19937 random(20261220);
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (auto& r : rows)
    for (char& c : r) c = random() % 100 < 45 ? '#' : '.';
  OBJ* o = Place(WriteLp(Path("random.lp"), rows), 0);
  OBJ* contours = XLIBDEF_contours(o->parent);
  ASSERT_NE(contours, nullptr) << gMessages;
  const std::vector<std::vector<LWQ_FPoint>> polygons = ContourPolygons(contours);
  for (const char* rule : {"fill", "eofill"}) {
    SCOPED_TRACE(rule);
    const std::vector<std::string> filled =
        GhostscriptFill(polygons, w, h, rule, Path(std::string("outlines_") + rule));
    ASSERT_EQ(filled.size(), static_cast<size_t>(h));
    int differing = 0;
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w; ++col)
        if (filled[static_cast<size_t>(r)][static_cast<size_t>(col)] !=
            rows[static_cast<size_t>(r)][static_cast<size_t>(col)])
          ++differing;
    EXPECT_EQ(differing, 0);
  }
}

OBJ* NamedPattern(OBJ* group, const char* name) {
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next)
    if (OBJ_is_patdef(c) && OBJ_get_name(c) && std::strcmp(OBJ_get_name(c), name) == 0) return c;
  return nullptr;
}

TEST_F(PlacedFiles, PagePatternsTakeTheirAnchorIntoTheMatrixAndObjectPatternsKeepIt) {
  Fresh(100, 120, 5);
  OBJ* doc = KRN_current_document();
  LWQ_FBox trim{};
  PAGE_get_trim_box(&trim, DOC_get_current_page(doc));
  // A pattern anchored at the top right of the page, and one anchored on its objects' centres.
  struct Case {
    const char* name;
    int relative, h, v;
    double tx, ty;
  };
  const Case cases[] = {{"Page", 0, 2, 2, 1, 2}, {"Object", 1, 1, 1, 3, 4}};
  for (const Case& c : cases) {
    OBJ* p = PATDEF_new();
    PATDEF_set_contents(p, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
    PATDEF_set_name(p, c.name);
    PATDEF_set_options(p, c.relative, c.h, c.v);
    LWQ_TMatrix m;
    LWQ_MatrixTranslate(&m, c.tx, c.ty);
    PATDEF_set_matrix(p, &m);
    PATDEF_register_in(p, doc);
    OBJ* box = CNTOBJ_new_rectangle(10, 10, 20, 20);
    ATTR* fill = FILLPAINT_new();
    ATTR_set_definition(fill, p);
    OBJ_append_attribute(box, fill);
    OBJ_insert_last(Layer(), box);
  }
  ASSERT_EQ(Write(Path("patterns.grs")), 1) << gMessages;
  Fresh(210, 297);
  OBJ* o = Place(Path("patterns.grs"), 0);
  XLIB* x = XLIB_of(o);
  XLIB_load(o, 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  OBJ* page = NamedPattern(x->local_patterns, "Page");
  OBJ* object = NamedPattern(x->local_patterns, "Object");
  ASSERT_TRUE(page && object);
  LWQ_TMatrix m;
  PATDEF_get_matrix(page, &m);
  EXPECT_NEAR(m.tx, 1 + trim.xmax, 1e-6);
  EXPECT_NEAR(m.ty, 2 + trim.ymax, 1e-6);
  EXPECT_EQ(m.a, 1);
  EXPECT_EQ(m.d, 1);
  EXPECT_EQ(PATDEF_of(page)->pattern_flags & 0xF8u, 0u);
  PATDEF_get_matrix(object, &m);
  EXPECT_EQ(m.tx, 3);
  EXPECT_EQ(m.ty, 4);
  EXPECT_EQ(PATDEF_of(object)->pattern_flags & 0xF8u, 8u | 16u | 64u);
  // The contents' fills point to the placed file's patterns.
  int filled = 0;
  for (OBJ* sub = x->contents->first_child; sub; sub = sub->next)
    for (OBJ* c = sub->first_child; c; c = c->next) {
      void** ref = c->attributes ? static_cast<void**>(ATTR_get_definition_ref(c->attributes)) : nullptr;
      if (ref && (*ref == page || *ref == object)) ++filled;
    }
  EXPECT_EQ(filled, 2);
  XLIB_release_contents(o);
}

TEST_F(PlacedFiles, ThePlacedFilesCtDefinitionsGoToItsXlib) {
  const std::string lp = WriteLp(Path("scan.lp"), {"#..#", ".##."});
  // A native document placing the image: its CT object keeps the definition it counts.
  Fresh(100, 100);
  OBJ* def = CTLIST_get(KRN_current_document(), lp.c_str(), 0, 0, nullptr, 0, 0, 0);
  ASSERT_NE(def, nullptr) << gMessages;
  const LWQ_TMatrix identity;
  OBJ_insert_last(Layer(), CTOBJ_new(&identity, def));
  ASSERT_EQ(Write(Path("image.grs")), 1) << gMessages;
  Fresh(210, 297);
  const int listed = OBJ_child_count(CTLIST_current());
  for (const std::string& file : {Path("image.grs"), lp}) {
    SCOPED_TRACE(file);
    OBJ* o = Place(file, 0);
    XLIB* x = XLIB_of(o);
    for (int load = 0; load < 2; ++load) {
      XLIB_load(o, 1);
      ASSERT_NE(x->contents, nullptr) << gMessages;
      OBJ* ct = x->contents;
      while (ct && !OBJ_is_ctobj(ct)) ct = ct->first_child;
      ASSERT_NE(ct, nullptr);
      OBJ* placed = CTOBJ_of(ct)->definition;
      ASSERT_NE(placed, nullptr);
      EXPECT_EQ(std::string(CTDEF_of(placed)->file_name), lp);
      EXPECT_GE(CTDEF_refcount(placed), 1);
      // The readers' definitions are counted by their objects and outlive the read document;
      // one the read listed is the XLIB's now (a second load keeps one).
      if (placed->parent) {
        EXPECT_EQ(placed->parent, x->local_cts);
        EXPECT_EQ(OBJ_child_count(x->local_cts), 1);
      }
      // The document's own CT list is left alone.
      EXPECT_EQ(OBJ_child_count(CTLIST_current()), listed);
    }
    XLIB_release_contents(o);
    EXPECT_EQ(x->local_cts, nullptr);
  }
}

PAINT* FillOf(OBJ* object) { return reinterpret_cast<FILLPAINT*>(object->attributes)->ref.paint->paint; }

// The PDF extension's document information of a placed PDF page goes with the placed file, not
// with its contents: reading the contents again keeps it.
int gPdfReleases = 0;
int CountPdfRelease(OBJ*) { return ++gPdfReleases; }
int StartPdf(PDFEXT_TABLE*) { return 1; }
PDFEXT_TABLE* AcquireCountingRelease() {
  static PDFEXT_TABLE table{};
  table.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(&StartPdf);
  table.slots[PDFEXT_SLOT_RELEASE] = reinterpret_cast<PDFEXT_Slot>(&CountPdfRelease);
  return &table;
}

TEST_F(PlacedFiles, APlacedPdfKeepsItsDocumentInformationUntilItGoes) {
  KPDF_set_tables(&AcquireCountingRelease, nullptr);
  gPdfReleases = 0;
  OBJ* o = XLIB_new(nullptr, 0);
  XLIB_of(o)->file_kind = 19;
  XLIB_release_contents(o);
  EXPECT_EQ(gPdfReleases, 0);
  OBJ_delete(&o);
  EXPECT_EQ(gPdfReleases, 1);
  KPDF_set_tables(nullptr, nullptr);
}

TEST_F(PlacedFiles, APlacedReadLeavesTheDocumentOneRegistrationInk) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  // The document's registration ink, and one a placed file brought in under its own name.
  INK* registration = Spot("Registration");
  registration->state |= INK_KEPT;
  INK* brought = Spot("Passer");
  brought->state |= INK_KEPT;
  INK* gold = Spot("Gold Leaf");
  const struct {
    INK* ink;
    double tint;
  } fills[] = {{registration, 0.5}, {brought, 0.25}, {gold, 1}};
  std::vector<OBJ*> boxes;
  for (const auto& f : fills) {
    boxes.push_back(CNTOBJ_new_rectangle(10, 10, 5, 5));
    OBJ_append_attribute(boxes.back(), SolidFill(f.ink, f.tint));
    OBJ_insert_last(Layer(), boxes.back());
  }
  const int inks_before = INKDB_count();
  OBJ* o = Place(art, 0);
  XLIB_load(o, 1);
  ASSERT_NE(XLIB_of(o)->contents, nullptr) << gMessages;
  EXPECT_EQ(INKDB_count(), inks_before - 1);
  EXPECT_TRUE(registration->state & INK_ACTIVE);
  EXPECT_FALSE(brought->state & INK_ACTIVE);
  EXPECT_GE(INKDB_index_of(gold), 0);
  // Each paint keeps its tint; the duplicate's paint uses the one registration ink.
  const INK* expected[] = {registration, registration, gold};
  for (size_t i = 0; i < boxes.size(); ++i) {
    PAINT* p = FillOf(boxes[i]);
    ASSERT_TRUE(p && SOLID_entry(p, 0)) << i;
    EXPECT_EQ(SOLID_entry(p, 0)->ink, expected[i]) << i;
    EXPECT_DOUBLE_EQ(SOLID_entry(p, 0)->tint, fills[i].tint) << i;
    EXPECT_EQ(SOLID_entry(p, 1), nullptr) << i;
  }
  XLIB_release_contents(o);
}

}  // namespace
