// CT image definitions over CT files written by the CT writer: the header analysed on the first
// query, the process inks of a CMYK image registered in the ink table, counts and the print.
#include "model/ctdef.h"

#include "model/ctobj.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "containers/sgenlist.h"
#include "compositing/ict.h"
#include "compositing/warppoint.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/libobj.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/ctpreview.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "geometry/objwarp.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "model/tags.h"
#include "reuse/reuse_msg.h"
#include "tools/cocosfm.h"
#include "tools/dcache.h"
#include "tools/seprec.h"
#include "tools/solid.h"
#include "grs_test_util.h"

namespace {

class CtDefinitions : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    INKDB_init();
    path = std::string(QX_TEST_TMP_DIR) + "/ctdef_" + std::to_string(::getpid()) + ".ct";
    std::filesystem::create_directories(QX_TEST_TMP_DIR);
    CTM_FILE* f = CTM_create(path.c_str(), 30, 20, 2000, 1000, 1000, 4, 4);
    std::vector<uint8_t> row(80, 100);
    for (int y = 0; y < 30; ++y) CTM_write_row(f, row.data());
    ASSERT_EQ(CTM_finish(&f), 1);
  }
  void TearDown() override {
    INKDB_exit();
    SEP_exit();
    KRN_reset_print_hooks();
    std::filesystem::remove(path);
  }
  std::string path;
};

}  // namespace

TEST_F(CtDefinitions, TheHeaderIsAnalysedOnTheFirstQuery) {
  OBJ* def = CTDEF_new();
  EXPECT_EQ(CTDEF_set_filename(def, ""), 0);
  EXPECT_EQ(CTDEF_set_filename(def, std::string(2000, 'x').c_str()), 0);  // longer than the field
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_of(def)->analysed, 0);
  EXPECT_EQ(CTDEF_get_rows(def), 30);
  EXPECT_EQ(CTDEF_of(def)->analysed, 1);
  EXPECT_EQ(CTDEF_get_columns(def), 20);
  EXPECT_EQ(CTDEF_get_storage_kind(def), 4);
  EXPECT_EQ(CTDEF_get_colour_mode(def), 4);
  EXPECT_EQ(CTDEF_get_resolution(def), 1000);
  LWQ_FBox box;
  BOX_get_bbox(&box, def);
  EXPECT_NEAR(box.xmax, 25.4, 1e-3);
  EXPECT_NEAR(box.ymax, 50.8, 1e-3);
  float x = 1, y = 0;
  CTDEF_get_reference(def, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_NEAR(y, 50.8, 1e-3);
  // The image's process inks stand for the document's.
  ASSERT_EQ(CTDEF_ink_count(def), 4);
  EXPECT_EQ(CTDEF_get_document_ink(def, 1), INKDB_process_ink("M"));
  EXPECT_TRUE(CTDEF_of(def)->image_inks[0]->state & INK_IMAGE);
  EXPECT_EQ(INKDB_count(), 4);
  msg_set_callback(&Collect);
  gOut.clear();
  OBJ_dump(def, 0);
  EXPECT_NE(gOut.find("CTDEF"), std::string::npos);
  EXPECT_NE(gOut.find("30 x 20 x 4 x 8\n"), std::string::npos) << gOut;  // a CT file sets no "IM"
  // Then one line per document ink, registered and active ("D").
  int inkLines = 0;
  for (std::size_t at = gOut.find("[D"); at != std::string::npos; at = gOut.find("[D", at + 1)) ++inkLines;
  EXPECT_EQ(inkLines, 4) << gOut;
  // Shared by references: the last release deletes an unowned definition.
  CTDEF_ref(def);
  CTDEF_ref(def);
  OBJ* holder = def;
  CTDEF_release(&holder);
  EXPECT_EQ(holder, def);
  EXPECT_EQ(CTDEF_refcount(def), 1);
  CTDEF_release(&holder);
  EXPECT_EQ(holder, nullptr);
  OBJ* unreferenced = CTDEF_new();
  EXPECT_EQ(RaisedCode([&] { CTDEF_release(&unreferenced); }), kLWQ_ErrorAssertion);
  OBJ_delete(&unreferenced);
}

// Setting the file by its other name reads the header at once; the flag setters set bits 1, 2
// and 4 and clear them with 0.
TEST_F(CtDefinitions, SettingTheFileReadsItsHeaderAndTheFlagSettersSetTheirBits) {
  OBJ* def = CTDEF_new();
  EXPECT_EQ(CTDEF_of(def)->flags, 0u);
  EXPECT_EQ(CTDEF_set_file(def, ""), 0);
  EXPECT_EQ(CTDEF_set_file(def, (path + ".missing").c_str()), 0);
  ASSERT_NE(CTDEF_set_file(def, path.c_str()), 0);
  EXPECT_EQ(CTDEF_of(def)->analysed, 1);  // before any query
  EXPECT_EQ(CTDEF_get_rows(def), 30);
  const struct {
    void (*set)(OBJ*, int);
    std::uint32_t bit;
  } flags[] = {{&CTDEF_set_fa1, 0x1u}, {&CTDEF_set_fcp, 0x2u}, {&CTDEF_set_fim, 0x4u}};
  for (const auto& f : flags) {
    f.set(def, 1);
    EXPECT_TRUE(CTDEF_of(def)->flags & f.bit) << f.bit;
    f.set(def, 0);
    EXPECT_FALSE(CTDEF_of(def)->flags & f.bit) << f.bit;
  }
  CTDEF_set_fa1(def);
  CTDEF_set_fim(def);
  EXPECT_EQ(CTDEF_of(def)->flags & 0x7u, 0x5u);
  OBJ_delete(&def);
}

// The file's extension chooses the reader: a name whose extension begins with ".ct" or ".lp",
// in any case, is read as a CT or LP file; another goes to the image proxy (none here), even
// when the file holds a CT header. The analysis gives a nameless definition its default name.
TEST_F(CtDefinitions, TheExtensionChoosesTheReaderAndTheAnalysisNamesTheDefinition) {
  const std::string base = path.substr(0, path.size() - 3);
  struct Case {
    const char* suffix;
    int analysed;
  } cases[] = {{".CT", 1}, {".ct1", 1}, {".Lp.ct", 1}, {".img", 0}, {"", 0}, {".c", 0}};
  for (const Case& c : cases) {
    const std::string copy = base + "_x" + c.suffix;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    OBJ* def = CTDEF_new();
    ASSERT_EQ(CTDEF_set_filename(def, copy.c_str()), 1) << c.suffix;
    EXPECT_EQ(def->name, nullptr);
    EXPECT_EQ(CTDEF_analyse(def), c.analysed) << c.suffix;
    EXPECT_EQ(CTDEF_of(def)->analysed, c.analysed) << c.suffix;
    EXPECT_EQ(CTDEF_get_storage_kind(def), c.analysed ? 4 : -1) << c.suffix;
    // Named by the analysis, before anyone asks for the name.
    ASSERT_NE(def->name, nullptr) << c.suffix;
    EXPECT_EQ(std::string(def->name), std::filesystem::path(copy).filename().string());
    OBJ_delete(&def);
    std::filesystem::remove(copy);
  }
  // A definition without file or image stays nameless.
  OBJ* empty = CTDEF_new();
  EXPECT_EQ(CTDEF_analyse(empty), 0);
  EXPECT_EQ(empty->name, nullptr);
  OBJ_delete(&empty);
  // An internal image is analysed, and so named, when the definition is made.
  ICT_Image* image = ICT_new(2000, 1000, 1000, 30, 20, 4, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  OBJ* internal = CTDEF_new_from_image(image);
  ASSERT_NE(internal, nullptr);
  ASSERT_NE(internal->name, nullptr);
  EXPECT_EQ(std::string(internal->name), "Internal Image " + std::to_string(internal->hdr.serial));
  OBJ_delete(&internal);
}

TEST_F(CtDefinitions, AFileThatIsNoImageIsNotAnalysed) {
  OBJ* def = CTDEF_new();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "not an image";
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_analyse(def), 0);
  EXPECT_EQ(CTDEF_get_rows(def), 0);
  EXPECT_EQ(CTDEF_ink_count(def), 0);
  OBJ_delete(&def);
}

namespace {
int g209 = 0;
void Count209(void*) { ++g209; }
}  // namespace

TEST_F(CtDefinitions, DeletingAShownDefinitionAnnouncesIt) {
  add_message_handler(209, &Count209);
  g209 = 0;
  OBJ* quiet = CTDEF_new();
  OBJ_delete(&quiet);
  EXPECT_EQ(g209, 0);  // never shown: nothing to tell
  OBJ* shown = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(shown, path.c_str()), 1);
  CTDEF_attach(shown);
  g209 = 0;
  OBJ_delete(&shown);
  EXPECT_EQ(shown, nullptr);
  EXPECT_EQ(g209, 1);
  remove_message_handler(209, &Count209);
}

// The live count of CT definitions follows their making and freeing (copies by the class too),
// so that a walk looking for definitions can tell beforehand that it would find none.
TEST_F(CtDefinitions, TheLiveCountFollowsTheDefinitions) {
  const int before = CTDEF_live_count();
  OBJ* a = CTDEF_new();
  OBJ* b = CTDEF_new();
  EXPECT_EQ(CTDEF_live_count(), before + 2);
  OBJ* copy = OBJ_copy(a);
  EXPECT_EQ(CTDEF_live_count(), before + 3);
  OBJ_delete(&copy);
  OBJ_delete(&a);
  EXPECT_EQ(CTDEF_live_count(), before + 1);
  OBJ_delete(&b);
  EXPECT_EQ(CTDEF_live_count(), before);
}

TEST_F(CtDefinitions, CtObjectsPlaceAndCountTheirDefinition) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 10, 20);
  OBJ* ct = CTOBJ_new(&m, def);
  EXPECT_EQ(CTDEF_refcount(def), 1);
  EXPECT_EQ(CTOBJ_of(ct)->channel_count, 4);
  LWQ_FBox box;
  BOX_get_bbox(&box, ct);
  EXPECT_NEAR(box.xmin, 10, 1e-4);
  EXPECT_NEAR(box.xmax, 35.4, 1e-3);
  OBJ* copy = OBJ_copy(ct);
  EXPECT_EQ(CTDEF_refcount(def), 2);
  // A channel map: entries, NULL for channels without one.
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 0), nullptr);
  PAINT_HANDLE* spot = SOLID_new_handle(INKDB_process_ink("K"), 1.0);
  CTOBJ_set_channel_paint(ct, 2, spot);
  EXPECT_EQ(CTOBJ_has_channel_paints(ct), 1);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 2), spot);
  EXPECT_EQ(CTOBJ_uses_paint(ct, spot), 1);
  msg_set_callback(&Collect);
  gOut.clear();
  OBJ_dump(ct, 0);
  EXPECT_NE(gOut.find("T =  10.000000 20.000000 1.000000"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("PLANEMAP :  NULL NULL"), std::string::npos) << gOut;
  // The definition's dump starts on the object's header line.
  {
    const std::string first = gOut.substr(0, gOut.find('\n'));
    EXPECT_EQ(first.rfind("CTOBJ", 0), 0u) << gOut;
    EXPECT_NE(first.find("CTDEF"), std::string::npos) << gOut;
  }
  // An empty solid prints as EMPTY, and the map's line ends.
  PAINT_HANDLE* none = SOLID_new_handle(nullptr, 0.0);
  ASSERT_EQ(PAI_handle_is_empty_solid(none), 1);
  CTOBJ_set_channel_paint(ct, 1, none);
  gOut.clear();
  OBJ_dump(ct, 0);
  EXPECT_NE(gOut.find("PLANEMAP :  NULL EMPTY "), std::string::npos) << gOut;
  EXPECT_EQ(gOut.back(), '\n') << gOut;
  CTOBJ_clear_channel_paints(ct);
  PAI_handle_delete(&none);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 2), nullptr);
  OBJ_delete(&copy);
  EXPECT_EQ(CTDEF_refcount(def), 1);
  OBJ_delete(&ct);  // the last reference: the unowned definition goes too
  PAI_handle_delete(&spot);
}

// Another definition for a mapped image keeps the channel paints of the channels both have.
TEST_F(CtDefinitions, ReplacingTheDefinitionKeepsTheChannelPaints) {
  OBJ* first = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(first, path.c_str()), 1);
  OBJ* second = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(second, path.c_str()), 1);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 0, 0);
  OBJ* ct = CTOBJ_new(&m, first);
  PAINT_HANDLE* k = SOLID_new_handle(INKDB_process_ink("K"), 1.0);
  PAINT_HANDLE* c = SOLID_new_handle(INKDB_process_ink("C"), 1.0);
  CTOBJ_set_channel_paint(ct, 0, c);
  CTOBJ_set_channel_paint(ct, 2, k);
  CTOBJ_set_definition(ct, second);
  EXPECT_EQ(CTOBJ_has_channel_paints(ct), 1);
  EXPECT_EQ(CTOBJ_of(ct)->channel_count, 4);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 0), c);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 1), nullptr);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 2), k);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 3), nullptr);
  EXPECT_EQ(CTDEF_refcount(second), 1);
  // Without a map the image stays on its own inks.
  CTOBJ_clear_channel_paints(ct);
  OBJ* third = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(third, path.c_str()), 1);
  CTOBJ_set_definition(ct, third);
  EXPECT_EQ(CTOBJ_has_channel_paints(ct), 0);
  EXPECT_EQ(CTOBJ_of(ct)->channel_count, 4);
  OBJ_delete(&ct);
  PAI_handle_delete(&k);
  PAI_handle_delete(&c);
}

// A fill whose vignette is drawn from an object that blends makes the image's paint usage
// answer that it blends, as a blending fill of its own does.
TEST_F(CtDefinitions, AFillVignetteDrawnFromABlendingObjectCountsAsBlending) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 0, 0);
  OBJ* ct = CTOBJ_new(&m, def);
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 20);
  ATTR* blended = FILLPAINT_new();
  ATTR_get_paint_ref(blended)->flags = 16;
  OBJ_set_attributes_deep(rect, blended);
  ATTR_delete(&blended);
  VIG* v = VIG_new();
  ASSERT_EQ(VIG_set_library_definition(v, rect), 1);
  ATTR* fill = FILLPAINT_new();
  ATTR_get_paint_ref(fill)->vignette = v;
  OBJ_set_attributes_deep(ct, fill);
  ATTR_delete(&fill);
  ASSERT_NE(ct->attributes, nullptr);
  ASSERT_NE(ATTR_get_paint_ref(ct->attributes)->vignette, nullptr);
  EXPECT_EQ(OBJ_paint_usage_default(ct), 1);
  // Without blending in the vignette's object nothing blends.
  VIG* held = static_cast<VIG*>(ATTR_get_paint_ref(ct->attributes)->vignette);
  OBJ* contents = VIG_get_library_contents(held);
  ASSERT_NE(contents, nullptr);
  ASSERT_NE(contents->attributes, nullptr);
  ATTR_get_paint_ref(contents->attributes)->flags = 1;
  EXPECT_EQ(OBJ_paint_usage_default(ct), 0);
  OBJ_delete(&ct);
}

// The CT class's own paint passes follow what the image prints with: an image holding its pixels
// prints with its attribute's paint, one read from a file with its channel paints once mapped.
TEST_F(CtDefinitions, TheClassPaintPassesFollowWhatTheImagePrintsWith) {
  INK* attributeInk = INK_create(nullptr, "Attribute Spot");
  INK* channelInk = INK_create(nullptr, "Channel Spot");
  INKDB_activate(attributeInk);
  INKDB_activate(channelInk);
  for (const bool pixels : {true, false}) {
    SCOPED_TRACE(pixels ? "pixels" : "file");
    OBJ* def = nullptr;
    if (pixels) {
      def = CTDEF_new_from_image(ICT_new(2000, 1000, 1000, 30, 20, 0, 8, nullptr, 1, 0));
    } else {
      def = CTDEF_new();
      ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
    }
    ASSERT_EQ(CTDEF_has_data(def), pixels ? 1 : 0);
    LWQ_TMatrix m;
    LWQ_MatrixIdentity(&m);
    OBJ* ct = CTOBJ_new(&m, def);
    ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(attributeInk, 1.0));
    OBJ_append_attribute(ct, fill);
    PAINT_HANDLE* channel = SOLID_new_handle(channelInk, 1.0);
    CTOBJ_set_channel_paint(ct, 0, channel);

    INKDB_clear_marks();
    EXPECT_EQ(OBJ_paint_usage(ct, 2), 0);  // the class's step alone
    EXPECT_EQ(INK_is_in_use(attributeInk) != 0, pixels);
    EXPECT_EQ(INK_is_in_use(channelInk) != 0, !pixels);

    // The class's steps answer 1 for a reference whose whole flag word is 15 or more: an
    // overprinted fill without a blend mode as well.
    ATTR_get_paint_ref(fill)->flags |= PAINTREF_OVERPRINT;
    EXPECT_EQ(OBJ_paint_usage(ct, 2), 1);
    EXPECT_EQ(OBJ_paint_update(ct, 2), 1);
    ATTR_get_paint_ref(fill)->flags &= ~PAINTREF_OVERPRINT;

    PAINT* fillPaint = ATTR_get_paint_ref(fill)->paint->paint;
    fillPaint->flags &= ~PAI_CHANGED;
    channel->paint->flags &= ~PAI_CHANGED;
    OBJ_invalidate_paints(ct, 2);
    EXPECT_EQ((fillPaint->flags & PAI_CHANGED) != 0, pixels);
    EXPECT_EQ((channel->paint->flags & PAI_CHANGED) != 0, !pixels);

    CTOBJ_clear_channel_paints(ct);
    PAI_handle_delete(&channel);
    OBJ_delete(&ct);
  }
}

TEST_F(CtDefinitions, AnAlphaChannelMakesTheFillOfItsCtObjectsTransparent) {
  OBJ* def = CTDEF_new();
  CTDEF_of(def)->analysed = 1;  // a header already read: an extra channel
  CTDEF_of(def)->flags = 0x8;
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* ct = CTOBJ_new(&m, def);
  ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0));
  OBJ_append_attribute(ct, fill);
  EXPECT_EQ(ATTR_is_transparent(fill), 1);
  EXPECT_EQ(ATTR_varies(fill, 0), 1);
  CTDEF_of(def)->flags = 0x8 | 0x1;  // FA1: the extra channel is no alpha
  EXPECT_EQ(ATTR_is_transparent(fill), 0);
  OBJ_delete(&ct);
}

// The attribute of a CT object uses the handles of its plane map as well as its own paint, so a
// change of a plane's paint reaches the attribute's users.
TEST_F(CtDefinitions, TheAttributeOfACtObjectUsesThePaintsOfItsPlanes) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* ct = CTOBJ_new(&m, def);
  PAINT_HANDLE* own = SOLID_new_handle(INKDB_process_ink("K"), 1.0);
  ATTR* fill = FILLPAINT_new_with(own);
  OBJ_append_attribute(ct, fill);
  PAINT_HANDLE* spot = SOLID_new_handle(INKDB_process_ink("C"), 1.0);
  PAINT_HANDLE* other = SOLID_new_handle(INKDB_process_ink("M"), 1.0);
  EXPECT_EQ(ATTR_uses_paint_handle(fill, own), 1);
  EXPECT_EQ(ATTR_uses_paint_handle(fill, spot), 0);
  CTOBJ_set_channel_paint(ct, 1, spot);
  EXPECT_EQ(ATTR_uses_paint_handle(fill, spot), 1);
  EXPECT_EQ(ATTR_uses_paint_handle(fill, other), 0);
  CTOBJ_clear_channel_paints(ct);
  EXPECT_EQ(ATTR_uses_paint_handle(fill, spot), 0);
  // A loose attribute has no CT owner: only its own paint counts.
  ATTR* loose = FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("Y"), 1.0));
  EXPECT_EQ(ATTR_uses_paint_handle(loose, spot), 0);
  ATTR_delete(&loose);
  OBJ_delete(&ct);
  PAI_handle_delete(&spot);
  PAI_handle_delete(&other);
}

// The print of an internal image: each flag text followed by its blank, "PRE " once the image
// carries a preview, and the warp grid's sizes on a line of their own.
TEST_F(CtDefinitions, ThePrintOfAnInternalImageNamesItsFlagsPreviewAndGrid) {
  ICT_Image* image = ICT_new(2000, 1000, 1000, 30, 20, 4 | ICT_MODE_ALPHA, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  msg_set_callback(&Collect);
  struct Case {
    std::uint32_t flags;
    int preview;
    const char* text;
  };
  const Case cases[] = {
      {0x8, 0, "30 x 20 x 4+1 x 8"},
      {0x8 | 0x1 | 0x4, 0, "30 x 20 x 4+1 x 8FA1 FIM "},
      {0x2 | 0x10 | 0x20 | 0x40, 1, "30 x 20 x 4 x 8FCP HA1 IM CP PRE "},
      {0, 1, "30 x 20 x 4 x 8PRE "},
  };
  const std::string name = std::string(CTDEF_get_name(def)) + " ";
  for (const Case& c : cases) {
    CTDEF_of(def)->flags = c.flags;
    ICT_set_preview(image, c.preview);
    gOut.clear();
    OBJ_dump(def, 0);
    // The text ends the line: nothing of another flag follows it.
    const std::size_t at = gOut.find(name + c.text);
    ASSERT_NE(at, std::string::npos) << gOut;
    const std::string rest = gOut.substr(at + name.size() + std::strlen(c.text));
    EXPECT_TRUE(rest.empty() || rest[0] == '\n') << gOut;
  }
  EXPECT_EQ(gOut.find("VGRID"), std::string::npos);
  CTDEF_of(def)->warp = VGRID_new();
  ASSERT_NE(CTDEF_of(def)->warp, nullptr);
  CTDEF_of(def)->warp->source_columns = 3;
  CTDEF_of(def)->warp->source_rows = 2;
  CTDEF_of(def)->warp->destination_columns = 5;
  CTDEF_of(def)->warp->destination_rows = 4;
  gOut.clear();
  OBJ_dump(def, 0);
  EXPECT_NE(gOut.find("8PRE \n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("VGRID : 3 x 2 -> 5 x 4\n"), std::string::npos) << gOut;
  CTDEF_free_warp(def);
  EXPECT_EQ(ICT_has_preview(nullptr), 0);
  OBJ_delete(&def);
}

TEST_F(CtDefinitions, InternalImagesAreDefinitionsOfTheirOwn) {
  // The same geometry as the file of the fixture: 30 rows, 20 columns, CMYK.
  ICT_Image* image = ICT_new(2000, 1000, 1000, 30, 20, 4 | ICT_MODE_ALPHA, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(CTDEF_get_storage_kind(def), 6);
  EXPECT_EQ(CTDEF_is_internal(def), 1);
  EXPECT_EQ(CTDEF_get_image(def), image);
  EXPECT_EQ(CTDEF_get_filename(def), nullptr);
  const std::string name = "Internal Image " + std::to_string(def->hdr.serial);
  EXPECT_EQ(CTDEF_get_name(def), name);
  EXPECT_EQ(CTDEF_has_default_name(def), 1);
  // It answers as the definition of the CT file with that geometry does.
  OBJ* file = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(file, path.c_str()), 1);
  EXPECT_EQ(CTDEF_get_rows(def), CTDEF_get_rows(file));
  EXPECT_EQ(CTDEF_get_columns(def), CTDEF_get_columns(file));
  EXPECT_EQ(CTDEF_get_resolution(def), CTDEF_get_resolution(file));
  EXPECT_EQ(CTDEF_get_colour_mode(def), CTDEF_get_colour_mode(file));
  EXPECT_EQ(CTDEF_ink_count(def), CTDEF_ink_count(file));
  EXPECT_EQ(CTDEF_channel_count(def), CTDEF_channel_count(file));
  LWQ_FBox a, b;
  BOX_get_bbox(&a, def);
  BOX_get_bbox(&b, file);
  EXPECT_EQ(a.xmax, b.xmax);
  EXPECT_EQ(a.ymax, b.ymax);
  float x = -1, y = -1, fx = -1, fy = -1;
  CTDEF_get_reference(def, &x, &y);
  CTDEF_get_reference(file, &fx, &fy);
  EXPECT_FLOAT_EQ(x, fx);
  EXPECT_FLOAT_EQ(y, fy);
  EXPECT_TRUE(CTDEF_of(def)->flags & 0x8);   // the alpha plane
  EXPECT_TRUE(CTDEF_of(def)->flags & 0x20);  // continuous tone
  for (int i = 0; i < CTDEF_ink_count(def); ++i) EXPECT_TRUE(CTDEF_of(def)->image_inks[i]->state & INK_IMAGE);
  // A copy holds a copy of the image.
  OBJ* copy = OBJ_copy(def);
  ASSERT_NE(CTDEF_get_image(copy), nullptr);
  EXPECT_NE(CTDEF_get_image(copy), image);
  EXPECT_EQ(CTDEF_get_rows(copy), 30);
  // A CT object shows it like a file.
  LWQ_TMatrix identity;
  OBJ* ct = CTOBJ_new(&identity, copy);  // the object holds the copy
  msg_set_callback(&Collect);
  OBJ_dump(ct, 0);
  EXPECT_NE(gOut.find("CTOBJ"), std::string::npos);
  OBJ_delete(&ct);
  OBJ_delete(&file);
  OBJ_delete(&def);

  // Modes the definitions do not take stay the caller's.
  ICT_Image* odd = ICT_new(10, 10, 254, 2, 2, 0x8, 8, nullptr, 1, 0);
  EXPECT_EQ(CTDEF_new_from_image(odd), nullptr);
  ICT_delete(&odd);
  EXPECT_EQ(CTDEF_new_from_image(nullptr), nullptr);
}

TEST_F(CtDefinitions, SourcesOfDefinitionsReadAlike) {
  // The fixture's file and an internal image of the same rows read back the same.
  ICT_Image* image = ICT_new(2000, 1000, 1000, 30, 20, 4, 8, nullptr, 1, 0);
  std::vector<uint8_t> planes(80, 100);
  for (int y = 0; y < 30; ++y) ASSERT_TRUE(ICT_put_byte_line(image, planes.data(), y, 0, 0));
  OBJ* internal = CTDEF_new_from_image(image);
  OBJ* file = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(file, path.c_str()), 1);
  for (const int plane : {0, 3}) {
    CTM_FILE* a = CTDEF_open_ct(internal, plane);
    CTM_FILE* b = CTDEF_open_ct(file, plane);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->kind, CTM_INTERNAL);
    for (int y = 0; y < 30; ++y) {
      const uint8_t* ra = CTM_read_row(a);
      const uint8_t* rb = CTM_read_row(b);
      ASSERT_NE(ra, nullptr);
      ASSERT_NE(rb, nullptr);
      ASSERT_EQ(a->out_row.size(), b->out_row.size());
      EXPECT_EQ(std::memcmp(ra, rb, a->out_row.size()), 0) << y;
    }
    EXPECT_EQ(CTM_read_row(a), nullptr);
    CTM_close(&a);
    CTM_close(&b);
  }
  EXPECT_EQ(CTDEF_open_ct(internal, 5), nullptr);  // no fifth plane
  CTM_FILE* m = CTDEF_open_ct_mapped(internal, 4, 3, 2, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->out_planes, 4);
  CTM_close(&m);
  EXPECT_EQ(RaisedCode([&] { CTDEF_open_ct_mapped(internal, 6, 0, 0, 0); }), 4298);  // the record closed
  uint8_t ha[512], hb[512];
  ASSERT_TRUE(CTDEF_get_ct_header(internal, ha));
  ASSERT_TRUE(CTDEF_get_ct_header(file, hb));
  for (const int at : {16, 24, 28, 32, 36, 40}) EXPECT_EQ(std::memcmp(ha + at, hb + at, 4), 0) << at;
  CTDEF_of(file)->flags |= 0x100;  // a placeholder has no source
  EXPECT_FALSE(CTDEF_get_ct_header(file, hb));
  EXPECT_EQ(CTDEF_open_ct_data(file), nullptr);
  OBJ_delete(&file);
  OBJ_delete(&internal);
}

// The copy of its data a definition already holds is the source of a plane request (read as an
// internal image, the same rows as the file); the data request and a request for another
// separation read the file; without a held copy every request reads the file (a local file is
// never loaded for it).
TEST_F(CtDefinitions, AHeldCopyOfTheDataIsTheSourceOfAPlaneRequest) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTM_FILE* before = CTDEF_open_ct(def, 0);
  ASSERT_NE(before, nullptr);
  EXPECT_NE(before->kind, CTM_INTERNAL);
  CTM_close(&before);
  EXPECT_EQ(CTDEF_peek_display_image(def), nullptr);  // not loaded for the request
  ASSERT_NE(CTDEF_get_display_image(def), nullptr);
  for (const int plane : {0, 2}) {
    CTM_FILE* held = CTDEF_open_ct(def, plane);
    CTM_FILE* data = CTM_open_file(path.c_str(), plane);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(held->kind, CTM_INTERNAL);
    EXPECT_EQ(held->copydot, CTDEF_is_copydot(def));
    for (int y = 0; y < data->rows; ++y) {
      std::vector<uint8_t> a(held->out_row.size()), b(data->out_row.size());
      ASSERT_NE(CTM_read_line_new(held, a.data()), nullptr) << y;
      ASSERT_NE(CTM_read_line_new(data, b.data()), nullptr) << y;
      EXPECT_EQ(a, b) << plane << " " << y;
    }
    CTM_close(&held);
    CTM_close(&data);
  }
  CTM_FILE* mapped = CTDEF_open_ct_mapped(def, 1, 2, 3, 4);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->kind, CTM_INTERNAL);
  CTM_close(&mapped);
  CTM_FILE* data = CTDEF_open_ct_data(def);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->kind, CTM_INTERNAL);
  CTM_close(&data);
  // A definition of one separation: its copy holds that plane alone, so a request for another
  // plane reads the file.
  CTDEF_of(def)->image_index = 2;
  CTM_FILE* other = CTDEF_open_ct(def, 3);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->kind, CTM_INTERNAL);
  CTM_close(&other);
  CTDEF_of(def)->image_index = 0;
  OBJ_delete(&def);
}

namespace {

// A bridge that describes every file as the record it is told to: a file-type code, a format
// name, a bits-per-plane value, a placement box and the mask flags; asked for the kind alone
// (level 0) it answers as told.
struct FakeTicket {
  int file_type = 1, bits = 0, flags = 0, kind_answer = 1;
  std::string format;
  std::int32_t placement[4] = {};
} gTicket;

int FakeHeader(const char*, CTM_FOREIGN_HEADER* out, int level) {
  if (level == 0) return gTicket.kind_answer;
  std::memset(out->header, 0, sizeof out->header);
  out->header[0] = 0x49;
  out->header[1] = 0x31;
  out->header[2] = 6;
  out->header[4] = 0;      // one plane
  out->header[17] = 0x03;  // GUPI 768
  out->header[24] = 100;   // VSIZE
  out->header[28] = 100;   // HSIZE
  out->header[32] = 4;     // NROWS
  out->header[36] = 5;     // NCOLS
  out->header[48] = 100;   // VREF
  out->flags = gTicket.flags;
  out->file_type = gTicket.file_type;
  out->format = gTicket.format;
  out->bits_per_plane = gTicket.bits;
  std::copy(std::begin(gTicket.placement), std::end(gTicket.placement), std::begin(out->placement));
  return 1;
}

}  // namespace

// A definition of a file the bridge reads takes, from its ticket: storage kind 5 for a foreign
// file-type code (4096 or less), marked EPS/DCS by its format name, else the kind the file-type
// detection gives its name (5 when it gives none); the placement box; the bits per plane (0
// when the ticket names none); one bit for a bitmap whatever the bits.
TEST_F(CtDefinitions, ADefinitionOfAForeignFileTakesItsKindBoxAndBitsFromTheTicket) {
  const CTM_FOREIGN_SOURCE source{FakeHeader, nullptr, nullptr, nullptr, nullptr, nullptr};
  const CTM_FOREIGN_SOURCE* saved = CTM_foreign_source();
  CTM_set_foreign_source(&source);
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/ctdef_foreign_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    bool ct_inside;  // the file holds a CT (a native kind for the detection)
    int file_type, bits, flags, kind_answer;
    const char* format;
    int kind, eps_dcs, one_bit;
    std::int32_t box0;
  };
  const Case cases[] = {
      {"a.eps", false, 2, 8, 0, 1, "eps", CTM_FOREIGN, 1, 0, 7680},
      {"b.dcs", false, 7, 8, 0, 1, "DCS", CTM_FOREIGN, 1, 0, 7680},
      {"c.tif", false, 1, 0, 4, 1, "TIFF", CTM_FOREIGN, 0, 1, 7680},
      {"d.tif", false, 1, 1, 0, 1, "TIFF", CTM_FOREIGN, 0, 1, 7680},
      {"e.img", true, 5000, 8, 0, 1, "CT", CTM_CT, 0, 0, 7680},
      {"f.img", false, 5000, 8, 0, 0, "Other", CTM_FOREIGN, 0, 0, 7680},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name;
    if (c.ct_inside)
      std::filesystem::copy_file(path, file, std::filesystem::copy_options::overwrite_existing);
    else
      std::ofstream(file, std::ios::binary) << "not a native raster file";
    gTicket.file_type = c.file_type;
    gTicket.bits = c.bits;
    gTicket.flags = c.flags;
    gTicket.kind_answer = c.kind_answer;
    gTicket.format = c.format;
    gTicket.placement[0] = c.box0;
    OBJ* def = CTDEF_new();
    ASSERT_EQ(CTDEF_set_filename(def, file.c_str()), 1);
    EXPECT_EQ(CTDEF_analyse_foreign(def), 1);
    EXPECT_EQ(CTDEF_of(def)->storage_kind, c.kind);
    EXPECT_EQ(CTDEF_of(def)->eps_dcs, c.eps_dcs);
    EXPECT_EQ(CTDEF_of(def)->placement[0], c.box0);
    EXPECT_EQ(CTDEF_of(def)->bits, c.bits);
    EXPECT_EQ(CTDEF_of(def)->file_type, c.file_type);
    EXPECT_EQ(CTDEF_is_one_bit(def), c.one_bit);
    OBJ_delete(&def);
  }
  CTM_set_foreign_source(saved);
  std::filesystem::remove_all(dir);
}

TEST(CtHeaders, AnLpHeaderStandsForAOneColourCt) {
  uint8_t lp[512] = {}, ct[512];
  lp[0] = 0x48;
  lp[1] = 0x31;
  lp[32] = 7;  // NROWS
  lp[36] = 9;  // NCOLS
  lp[8] = 0x00;
  lp[9] = 0x90;  // FLAGS 0x9000: an orientation bit and the reference point
  lp[48] = 5;    // VREF
  lp[52] = 6;    // HREF
  lp[40] = 3;    // not copied
  CTM_header_from_lp(ct, lp);
  EXPECT_EQ(ct[0] | (ct[1] << 8), 0x3149);
  EXPECT_EQ(ct[2], 6);
  EXPECT_EQ(ct[6], 5);
  EXPECT_EQ(ct[32], 7);
  EXPECT_EQ(ct[36], 9);
  EXPECT_EQ(ct[8] | (ct[9] << 8), 0x9000);
  EXPECT_EQ(ct[48], 5);
  EXPECT_EQ(ct[52], 6);
  EXPECT_EQ(ct[40], 0);
  CTM_header_from_lp(nullptr, lp);
}

TEST_F(CtDefinitions, InternalDefinitionsPrintDescribeAndTakeNewImages) {
  OBJ* def = CTDEF_new_from_image(ICT_new(254, 254, 254, 4, 6, 0, 1, nullptr, 0, 1));
  ASSERT_NE(def, nullptr);
  LWQ_TMatrix identity;
  OBJ* ct = CTOBJ_new(&identity, def);
  char text[256];
  OBJ_class(ct)->describe(ct, 0, text);
  EXPECT_EQ(std::string(text), "Internal CT object : Internal Image " + std::to_string(def->hdr.serial));
  gOut.clear();
  msg_set_callback(&Collect);
  OBJ_dump(def, 0);
  EXPECT_NE(gOut.find("Internal Image " + std::to_string(def->hdr.serial) + " 4 x 6 x 0 x 1"), std::string::npos)
      << gOut;
  EXPECT_NE(gOut.find("CP "), std::string::npos);  // copydot data
  EXPECT_EQ(gOut.find("@ Internal"), std::string::npos) << gOut;
  // A new image: analysed again, the old one deleted.
  EXPECT_EQ(CTDEF_set_image(def, ICT_new(254, 508, 254, 8, 12, 4, 8, nullptr, 1, 0)), 1);
  EXPECT_EQ(CTDEF_get_rows(def), 8);
  EXPECT_EQ(CTDEF_ink_count(def), 4);
  EXPECT_EQ(CTDEF_get_colour_mode(def), 4);
  OBJ_delete(&ct);  // releases the definition with it
}

TEST_F(CtDefinitions, ChannelsFlagsInksAndBoxesOfADefinition) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_get_image_index(def), 0);
  EXPECT_EQ(CTDEF_of(def)->analysed, 0);  // the index and the path need no header
  EXPECT_STREQ(CTDEF_get_path(def), path.c_str());
  EXPECT_EQ(CTDEF_get_height_units(def), 2000);
  EXPECT_EQ(CTDEF_get_width_units(def), 1000);
  const LWQ_FPoint ref = CTDEF_get_reference_pair(def);
  EXPECT_NEAR(ref.y, 50.8, 1e-3);
  LWQ_FBox box, unwarped;
  CTDEF_bbox(def, &box);
  CTDEF_unwarped_bbox(def, &unwarped);
  EXPECT_NEAR(box.xmax, 25.4, 1e-3);
  EXPECT_NEAR(box.ymax, 50.8, 1e-3);
  EXPECT_EQ(unwarped.xmax, box.xmax);
  LWQ_FBox frame;
  EXPECT_EQ(CTDEF_get_frame_box(&frame, def), &frame);
  EXPECT_EQ(frame, box);
  // Inks: four image inks standing for the document's process inks.
  INK** inks = nullptr;
  INK** docInks = nullptr;
  EXPECT_EQ(CTDEF_get_inks(def, &inks), 4);
  ASSERT_EQ(CTDEF_get_document_inks(def, &docInks), 4);
  EXPECT_EQ(docInks[0], INKDB_process_ink("C"));
  ASSERT_NE(CTDEF_get_ink(def, 3), nullptr);
  EXPECT_EQ(*CTDEF_get_ink(def, 3), inks[3]);
  EXPECT_EQ(CTDEF_get_ink(def, 4), nullptr);
  EXPECT_EQ(CTDEF_get_ink(def, -1), nullptr);
  EXPECT_EQ(CTDEF_inks_changed(def), 0);
  INK* kept = docInks[0];
  docInks[0] = INKDB_process_ink("K");  // a slot taken by another ink
  EXPECT_EQ(CTDEF_inks_changed(def), 1);
  EXPECT_EQ(CTDEF_inks_resolved(def), 0);
  docInks[0] = kept;
  // Channels: the extra channel counts unless it is ignored.
  EXPECT_EQ(CTDEF_total_channels(def), 4);
  CTDEF_of(def)->flags |= 0x8;
  EXPECT_EQ(CTDEF_total_channels(def), 5);
  EXPECT_EQ(CTDEF_has_alpha(def), 1);
  CTDEF_set_FA1(def, 1);
  EXPECT_EQ(CTDEF_total_channels(def), 4);
  EXPECT_EQ(CTDEF_has_alpha(def), 0);
  // Image or copydot, by the file's and the forced flags: a CT file sets no "IM", so it is an
  // image only by "FIM", and continuous tone either way.
  EXPECT_EQ(CTDEF_is_image(def), 0);
  EXPECT_EQ(CTDEF_holds_contone(def), 1);
  CTDEF_set_FIM(def, 1);
  EXPECT_EQ(CTDEF_is_image(def), 1);
  CTDEF_set_FIM(def, 0);
  EXPECT_EQ(CTDEF_is_copydot(def), 0);
  CTDEF_set_FCP(def, 1);
  EXPECT_EQ(CTDEF_is_copydot(def), 1);
  EXPECT_EQ(CTDEF_is_image(def), 0);
  EXPECT_EQ(CTDEF_holds_contone(def), 0);
  EXPECT_EQ(CTDEF_flag_0x100(def), 0);
  EXPECT_EQ(CTDEF_is_plain_grey(def), 0);
  // A colour image as a whole has no single-plane data; one separation of it has.
  EXPECT_EQ(CTDEF_has_data(def), 0);
  CTDEF_set_image_index(def, 2);
  EXPECT_EQ(CTDEF_has_data(def), 1);
  EXPECT_EQ(CTDEF_get_document_inks(def, &docInks), 0);
  EXPECT_EQ(docInks, nullptr);
  // Use counts.
  CTDEF_count_total_use(def);
  CTDEF_count_total_use(def);
  EXPECT_EQ(CTDEF_total_uses(def), 2);
  CTDEF_reset_total_uses(def);
  EXPECT_EQ(CTDEF_total_uses(def), 0);
  OBJ_delete(&def);
}

TEST_F(CtDefinitions, CopiesKeepAGivenNameAndTakeTheirOwnDefaultName) {
  ICT_Image* image = ICT_new(2000, 1000, 1000, 30, 20, 4, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  CTDEF_get_name(def);
  OBJ* copy = OBJ_copy(def);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(CTDEF_get_name(copy)), "Internal Image " + std::to_string(copy->hdr.serial));
  EXPECT_EQ(CTDEF_has_default_name(copy), 1);
  CTDEF_set_name(def, "Portrait");
  EXPECT_EQ(CTDEF_has_default_name(def), 0);
  OBJ* named = OBJ_copy(def);
  EXPECT_STREQ(CTDEF_get_name(named), "Portrait");
  CTDEF_set_default_name(named);
  EXPECT_EQ(CTDEF_has_default_name(named), 1);
  OBJ_delete(&named);
  OBJ_delete(&copy);
  OBJ_delete(&def);
}

TEST_F(CtDefinitions, UsersAreCtObjectsAndImageVignettesOnTheDefinition) {
  OBJ* def = CTDEF_new();
  OBJ* other = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  ASSERT_EQ(CTDEF_set_filename(other, path.c_str()), 1);
  CTDEF_ref(def);  // kept by the test across its users' deletion
  CTDEF_ref(other);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* group = COMBI_new();
  OBJ* a = CTOBJ_new(&m, def);
  OBJ* b = CTOBJ_new(&m, def);
  OBJ* c = CTOBJ_new(&m, other);
  OBJ* inner = COMBI_new();
  OBJ_insert_last(group, a);
  OBJ_insert_last(group, inner);
  OBJ_insert_last(inner, b);
  OBJ_insert_last(group, c);
  SGL* found = CTDEF_collect_ct_objects(group, def);
  EXPECT_EQ(SGL_count(found), 2);
  SGL_free_ptrlist(&found);
  EXPECT_EQ(CTDEF_uses(a, def), 1);
  EXPECT_EQ(CTDEF_uses(c, def), 0);
  // A fill whose geometric vignette takes its image from the definition makes its owner a user.
  OBJ* shape = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0));
  VIG* v = VIG_new();
  VIG_set_ct_definition(v, def);
  ATTR_get_paint_ref(fill)->vignette = v;
  OBJ_append_attribute(shape, fill);
  EXPECT_EQ(CTDEF_uses(shape, def), 1);
  EXPECT_EQ(CTDEF_uses(shape, other), 0);
  CTDEF_set_used_by(other);
  EXPECT_EQ(CTDEF_is_used_by(c), 1);
  CTDEF_set_used_by(nullptr);
  OBJ_delete(&shape);
  OBJ_delete(&group);
  EXPECT_EQ(CTDEF_refcount(def), 1);
  CTDEF_release(&def);
  CTDEF_release(&other);
  EXPECT_EQ(def, nullptr);
}

// A library definition that fills its own shapes with itself (library vignettes, twice) and
// holds an image object 100 groups down: its users' images are found, each library definition
// walked once, and a search for an image it does not hold ends (it was followed 64 levels deep
// at both placements, 2^64 walks, and missed the image below its 64th level).
TEST_F(CtDefinitions, ImagesOfALibraryDefinitionPlacedInsideItselfAreFoundAndTheSearchEnds) {
  OBJ* def = CTDEF_new();
  OBJ* other = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  ASSERT_EQ(CTDEF_set_filename(other, path.c_str()), 1);
  CTDEF_ref(def);
  CTDEF_ref(other);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* contents = COMBI_new();
  OBJ* lib = LIBDEF_new(contents);
  std::vector<VIG*> placements;
  auto placing = [&](OBJ* library) {
    OBJ* shape = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0));
    VIG* v = VIG_new();
    v->VigGeoType = 22;
    v->definition = library;
    ATTR_get_paint_ref(fill)->vignette = v;
    OBJ_append_attribute(shape, fill);
    placements.push_back(v);
    return shape;
  };
  OBJ_insert_last(contents, placing(lib));
  OBJ_insert_last(contents, placing(lib));
  OBJ* inner = contents;
  for (int i = 0; i < 100; ++i) {
    OBJ* g = COMBI_new();
    OBJ_insert_last(inner, g);
    inner = g;
  }
  OBJ_insert_last(inner, CTOBJ_new(&m, def));
  OBJ* user = placing(lib);
  EXPECT_EQ(CTDEF_uses(user, def), 1);
  EXPECT_EQ(CTDEF_uses(user, other), 0);
  std::vector<OBJ*> visited;
  CTDEF_visit_uses(
      user, [](OBJ* d, void* list) { static_cast<std::vector<OBJ*>*>(list)->push_back(d); }, &visited);
  EXPECT_EQ(visited, std::vector<OBJ*>{def});
  for (VIG* v : placements) v->definition = nullptr;  // the test's placements own nothing
  OBJ_delete(&user);
  OBJ_delete(&lib);
  CTDEF_release(&def);
  CTDEF_release(&other);
}

TEST_F(CtDefinitions, ChannelInksOtherThanTheDefinitionsSetTheChannelMap) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* ct = CTOBJ_new(&m, def);
  EXPECT_EQ(CTOBJ_has_data(ct), 0);  // a CMYK image as a whole
  PTRA* inks = PTRA_new(4);
  for (int i = 0; i < 3; ++i) PTRA_set(inks, i, INKDB_process_ink("K"));  // and one missing
  CTOBJ_set_channel_inks(ct, inks);
  EXPECT_EQ(CTOBJ_has_channel_paints(ct), 1);
  EXPECT_EQ(CTOBJ_of(ct)->channel_count, 4);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 3), nullptr);
  // Without inks the map is cleared.
  CTOBJ_set_channel_inks(ct, nullptr);
  EXPECT_EQ(CTOBJ_has_channel_paints(ct), 0);
  // Handles set the first channels of the map, at most the channel count.
  PAINT_HANDLE* k = SOLID_new_handle(INKDB_process_ink("K"), 1.0);
  PAINT_HANDLE* five[5] = {k, k, nullptr, k, k};
  CTOBJ_set_channel_paints(ct, 5, five);
  EXPECT_EQ(CTOBJ_has_channel_paints(ct), 1);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 0), k);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 2), nullptr);
  EXPECT_EQ(CTOBJ_of(ct)->channel_count, 4);
  PTRA_delete(&inks);
  OBJ_delete(&ct);
  PAI_handle_delete(&k);
}

// A file-based definition taken into memory and written out again: the pixels stay, the
// definition changes its storage.
TEST_F(CtDefinitions, DefinitionsMoveBetweenFilesAndInternalImages) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_save_internal(def, (path + ".out").c_str()), 0);  // no internal image
  ASSERT_EQ(CTDEF_load_into_internal(def, "Taken in"), 1);
  EXPECT_EQ(CTDEF_is_internal(def), 1);
  EXPECT_EQ(CTDEF_get_path(def), nullptr);
  ASSERT_NE(CTDEF_get_image(def), nullptr);
  EXPECT_STREQ(CTDEF_get_name(def), "Taken in");
  EXPECT_EQ(CTDEF_get_rows(def), 30);
  EXPECT_EQ(CTDEF_get_columns(def), 20);
  EXPECT_EQ(CTDEF_get_colour_mode(def), 4);
  EXPECT_EQ(CTDEF_make_internal(def), 0);  // already internal
  std::vector<uint8_t> row(80);
  ASSERT_TRUE(ICT_get_byte_line(CTDEF_get_image(def), 7, 0, 1, row.data()));
  EXPECT_EQ(row, std::vector<uint8_t>(80, 100));

  const std::string out = path + ".saved.ct";
  EXPECT_EQ(CTDEF_save_internal(def, ""), 0);
  ASSERT_EQ(CTDEF_save_internal(def, out.c_str()), 1);
  EXPECT_EQ(CTDEF_get_image(def), nullptr);
  EXPECT_STREQ(CTDEF_get_path(def), out.c_str());
  EXPECT_EQ(CTDEF_get_storage_kind(def), 4);
  EXPECT_EQ(CTDEF_get_rows(def), 30);
  CTM_FILE* f = CTDEF_open_ct(def, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(CTM_is_image_mask(f), CTDEF_is_image(def));
  EXPECT_EQ(CTM_is_copydot(f), 0);
  const uint8_t* r = CTM_read_row(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(r, r + 80), std::vector<uint8_t>(80, 100));
  CTM_close(&f);
  EXPECT_EQ(CTDEF_make_internal(def), 1);
  EXPECT_EQ(CTDEF_is_internal(def), 1);
  OBJ_delete(&def);
  std::filesystem::remove(out);

  // A file that is not there stays a file: its name is kept, though not found.
  OBJ* missing = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(missing, (path + ".none").c_str()), 0);
  EXPECT_EQ(CTDEF_get_path(missing), path + ".none");
  EXPECT_EQ(CTDEF_make_internal(missing), 0);
  EXPECT_EQ(CTDEF_is_internal(missing), 0);
  OBJ_delete(&missing);
}

TEST_F(CtDefinitions, DocumentInkSlotsRelinkToTheInkTable) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  INK** docInks = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(def, &docInks), 4);
  INK* cyan = docInks[0];
  ASSERT_TRUE(cyan->state & INK_ACTIVE);
  // A slot holding an unregistered ink equal to a table ink takes the table's; one the table
  // lacks is registered and activated.
  INK* loose = INK_create_process("C");
  INK* unknown = INK_create(nullptr, "Relinked Spot");
  docInks[0] = loose;
  docInks[1] = unknown;
  CTDEF_relink_inks(def);
  EXPECT_EQ(docInks[0], cyan);
  ASSERT_NE(docInks[1], unknown);
  EXPECT_TRUE(docInks[1]->state & INK_REGISTERED);
  EXPECT_TRUE(docInks[1]->state & INK_ACTIVE);
  EXPECT_STREQ(docInks[1]->name, "Relinked Spot");
  EXPECT_EQ(docInks[2], INKDB_process_ink("Y"));
  INK_release(&loose);
  INK_release(&unknown);
  OBJ_delete(&def);
}

TEST_F(CtDefinitions, AMultiInkFileGivesItsNamedInks) {
  const std::string inks = path + ".inks.ct";
  INK* spot = INK_create(nullptr, "Definition Spot");
  CTM_FILE* f = CTM_create(inks.c_str(), 2, 2, 100, 100, 1000, 1, 2);
  CTM_set_ink(f, 0, spot);
  CTM_set_ink(f, 1, INKDB_process_ink("M"));
  const std::vector<uint8_t> row(4, 50);
  for (int y = 0; y < 2; ++y) CTM_write_line(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, inks.c_str()), 1);
  INK** image = nullptr;
  ASSERT_EQ(CTDEF_get_inks(def, &image), 2);
  EXPECT_STREQ(image[0]->name, "Definition Spot");
  EXPECT_TRUE(image[0]->state & INK_IMAGE);
  INK** doc = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(def, &doc), 2);
  EXPECT_EQ(doc[1], INKDB_process_ink("M"));
  EXPECT_TRUE(doc[0]->state & INK_REGISTERED);
  OBJ_delete(&def);
  INK_release(&spot);
  std::filesystem::remove(inks);
}

// A CT file's ink records keep 15 characters of a name: two inks whose names share them come
// back as the two document inks of that prefix, in turn, not as one.
TEST_F(CtDefinitions, InksSharingTheirFirstFifteenCharactersStayTwo) {
  const std::string inks = path + ".long.ct";
  const auto Registered = [](const char* name) {
    INK* loose = INK_create(nullptr, name);
    INK* ink = INKDB_register_copy(loose);
    INK_release(&loose);
    return ink;
  };
  INK* first = Registered("Corporate Blue Light");
  INK* second = Registered("Corporate Blue Dark");
  ASSERT_NE(first, second);
  CTM_FILE* f = CTM_create(inks.c_str(), 2, 2, 100, 100, 1000, 1, 2);
  CTM_set_ink(f, 0, first);
  CTM_set_ink(f, 1, second);
  const std::vector<uint8_t> row(4, 50);
  for (int y = 0; y < 2; ++y) CTM_write_line(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, inks.c_str()), 1);
  INK** doc = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(def, &doc), 2);
  EXPECT_EQ(doc[0], first);
  EXPECT_EQ(doc[1], second);
  OBJ_delete(&def);
  std::filesystem::remove(inks);
}

TEST_F(CtDefinitions, TheDataOfADefinitionIsItsSeparation) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTM_FILE* f = CTDEF_open_ct_data(def);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->out_planes, 4);
  CTM_close(&f);
  CTDEF_set_image_index(def, 2);
  EXPECT_EQ(CTDEF_get_separation(def), 2);
  f = CTDEF_open_ct_data(def);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->out_planes, 1);
  CTM_close(&f);
  CTDEF_set_image_index(def, 9);
  EXPECT_EQ(CTDEF_open_ct_data(def), nullptr);  // no ninth plane
  EXPECT_EQ(CTDEF_size(def), static_cast<int>(sizeof(CTDEF)));
  OBJ* copy = CTDEF_copy(def);
  EXPECT_EQ(CTDEF_get_image_index(copy), 9);
  OBJ_delete(&copy);
  // The size holds the warp grid the definition owns: its record and its points.
  VGRID* grid = VGRID_new();
  grid->source_rows = grid->source_columns = 2;
  grid->destination_rows = 3;
  grid->destination_columns = 4;
  grid->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(4 * sizeof(LWQ_FPoint)));
  grid->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(12 * sizeof(LWQ_FPoint)));
  CTDEF_of(def)->warp = grid;
  EXPECT_EQ(CTDEF_size(def), static_cast<int>(sizeof(CTDEF) + sizeof(VGRID) + 16 * sizeof(LWQ_FPoint)));
  CTDEF_free_warp(def);
  EXPECT_EQ(CTDEF_size(def), static_cast<int>(sizeof(CTDEF)));
  OBJ_delete(&def);
}

namespace {
std::vector<void*> g198;
void On198(void* record) { g198.push_back(record); }
int Released(void* record) { return static_cast<int>(std::count(g198.begin(), g198.end(), record)); }
}  // namespace

// A definition its placements still refer to refuses its delete and keeps everything (name,
// serial, tags, its image; no message 198 announces it gone); once its last placement goes,
// it goes, released once.
TEST_F(CtDefinitions, AReferencedDefinitionRefusesItsDeleteAndChangesNothing) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  OBJ_set_name(def, "Photo");
  TAG_new_int(def, "QUOR", "Kept", 7);
  LWQ_TMatrix m;
  OBJ* place = CTOBJ_new(&m, def);
  ASSERT_EQ(CTDEF_refcount(def), 1);
  const int id = OBJ_id(def);
  ASSERT_NE(id, 0);
  add_message_handler(198, &On198);
  g198.clear();
  msg_set_callback(&Collect);
  gOut.clear();
  OBJ* handle = def;
  OBJ_delete(&handle);
  EXPECT_EQ(handle, nullptr);  // the caller's handle goes
  EXPECT_NE(gOut.find("TRYING TO RELEASE CT WITH REFCOUNT : " + path), std::string::npos) << gOut;
  EXPECT_EQ(Released(def), 0);
  EXPECT_EQ(OBJ_id(def), id);
  EXPECT_STREQ(OBJ_get_name(def), "Photo");
  ASSERT_NE(TAG_find(def, "QUOR", "Kept"), nullptr);
  EXPECT_EQ(CTDEF_refcount(def), 1);
  EXPECT_EQ(CTDEF_get_rows(def), 30);
  // The placement's delete releases the last reference: the unowned definition goes with it.
  OBJ_delete(&place);
  EXPECT_EQ(Released(def), 1);
  remove_message_handler(198, &On198);
}

// A placeholder stands for a file that is missing: its copy takes the stored header (sizes,
// inks and the placeholder flag) instead of reading the file again into an empty image.
TEST_F(CtDefinitions, ACopyOfAPlaceholderKeepsItsHeaderAndInks) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  ASSERT_EQ(CTDEF_get_rows(def), 30);
  ASSERT_EQ(CTDEF_ink_count(def), 4);
  CTDEF_of(def)->flags |= 0x100;  // as the document reader marks a definition whose file is gone
  std::filesystem::remove(path);
  OBJ* copy = OBJ_copy(def);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CTDEF_flag_0x100(copy), 1);
  EXPECT_EQ(CTDEF_get_rows(copy), 30);
  EXPECT_EQ(CTDEF_get_columns(copy), 20);
  EXPECT_EQ(CTDEF_get_resolution(copy), CTDEF_get_resolution(def));
  EXPECT_EQ(CTDEF_get_width_units(copy), CTDEF_get_width_units(def));
  EXPECT_EQ(CTDEF_get_colour_mode(copy), CTDEF_get_colour_mode(def));
  ASSERT_EQ(CTDEF_ink_count(copy), 4);
  INK** inks = nullptr;
  INK** documentInks = nullptr;
  ASSERT_EQ(CTDEF_get_inks(def, &inks), 4);
  INK** copyInks = nullptr;
  ASSERT_EQ(CTDEF_get_inks(copy, &copyInks), 4);
  ASSERT_EQ(CTDEF_get_document_inks(copy, &documentInks), 4);
  INK** sourceDocumentInks = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(def, &sourceDocumentInks), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(copyInks[i], inks[i]);  // its own copies
    EXPECT_TRUE(INK_equal(copyInks[i], inks[i]));
    EXPECT_TRUE(copyInks[i]->state & INK_IMAGE);
    EXPECT_EQ(documentInks[i], sourceDocumentInks[i]);  // the same document inks
  }
  OBJ_delete(&copy);
  OBJ_delete(&def);
}

namespace {
std::vector<OBJ*> gChanged;
void RecordChange(void* arg) { gChanged.push_back(static_cast<OBJ*>(static_cast<OBJ_CHANGE*>(arg)->object)); }
std::string gDeletePrinted;
int PrintDelete(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gDeletePrinted += text;
  return 0;
}
}  // namespace

// A file name goes through the path layer (a logical folder name is resolved); a shown
// definition reports the change to the objects of the current page that show it, not just
// itself, and tells its displays (message 209). A file that is not found keeps the name as
// given and answers 0.
TEST_F(CtDefinitions, ANewFileNameIsResolvedAndReportedToTheObjectsShowingIt) {
  const std::filesystem::path file(path);
  ASSERT_EQ(setenv("QXCTDEFTESTDIR", file.parent_path().c_str(), 1), 0);
  OBJ* outer = KRN_current_document();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* page = DOC_get_current_page(doc);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->first_child, nullptr);
  OBJ* def = CTDEF_ref(CTDEF_new());
  const std::string logical = "QXCTDEFTESTDIR:" + file.filename().string();
  EXPECT_EQ(CTDEF_set_filename(def, logical.c_str()), 1);
  EXPECT_EQ(CTDEF_get_path(def), path);
  EXPECT_EQ(CTDEF_get_rows(def), 30);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* shown = CTOBJ_new(&m, def);
  OBJ_insert_last(page->first_child, shown);
  CTDEF_attach(def);
  ASSERT_TRUE(def->flags & OBJ_ATTACHED);
  gChanged.clear();
  g209 = 0;
  add_message_handler(202, &RecordChange);
  add_message_handler(209, &Count209);
  EXPECT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(g209, 1);
  EXPECT_EQ(std::count(gChanged.begin(), gChanged.end(), shown), 2);  // before and after
  EXPECT_EQ(std::count(gChanged.begin(), gChanged.end(), def), 0);
  gChanged.clear();
  EXPECT_EQ(CTDEF_set_filename(def, (path + ".none").c_str()), 0);
  EXPECT_EQ(CTDEF_get_path(def), path + ".none");
  EXPECT_EQ(std::count(gChanged.begin(), gChanged.end(), shown), 2);
  remove_message_handler(202, &RecordChange);
  remove_message_handler(209, &Count209);
  CTDEF_detach(def);
  KRN_set_current_document(outer);
  DOC_clear(doc);  // deletes the object that shows the definition
  DOC_delete(&doc);
  CTDEF_release(&def);
  EXPECT_EQ(def, nullptr);
  unsetenv("QXCTDEFTESTDIR");
}

// A shown internal definition that takes a new image reports the change to the objects of the
// current page that show it (before and after), not to itself, and tells its displays.
TEST_F(CtDefinitions, ANewImageIsReportedToTheObjectsShowingIt) {
  OBJ* outer = KRN_current_document();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* page = DOC_get_current_page(doc);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->first_child, nullptr);
  OBJ* def = CTDEF_ref(CTDEF_new_from_image(ICT_new(254, 254, 254, 4, 6, 0, 1, nullptr, 0, 1)));
  ASSERT_NE(def, nullptr);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* shown = CTOBJ_new(&m, def);
  OBJ_insert_last(page->first_child, shown);
  CTDEF_attach(def);
  ASSERT_TRUE(def->flags & OBJ_ATTACHED);
  gChanged.clear();
  g209 = 0;
  add_message_handler(202, &RecordChange);
  add_message_handler(209, &Count209);
  EXPECT_EQ(CTDEF_set_image(def, ICT_new(254, 508, 254, 8, 12, 4, 8, nullptr, 1, 0)), 1);
  EXPECT_EQ(CTDEF_get_rows(def), 8);
  EXPECT_EQ(g209, 1);
  EXPECT_EQ(std::count(gChanged.begin(), gChanged.end(), shown), 2);  // before and after
  EXPECT_EQ(std::count(gChanged.begin(), gChanged.end(), def), 0);
  remove_message_handler(202, &RecordChange);
  remove_message_handler(209, &Count209);
  CTDEF_detach(def);
  KRN_set_current_document(outer);
  DOC_clear(doc);
  DOC_delete(&doc);
  CTDEF_release(&def);
  EXPECT_EQ(def, nullptr);
}

// Registering an image's inks in the ink table sends the ink message; in a session the colour
// manager answers it by building the separations, whose message makes the display caches ask
// every definition shown on the page whether it has data. The definition under analysis is
// asked too: it answers from what it has read so far, and the analysis that asked it finishes
// with its whole set of inks, each one registered once.
TEST_F(CtDefinitions, AnInkRegisteredWhileTheImageIsAnalysedLeavesTheAnalysisWhole) {
  // The standing handlers of a session: the colour manager's and the display caches'.
  DCACHE_install();
  COCOSFM_get_rendering_intent();
  OBJ* outer = KRN_current_document();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* page = DOC_get_current_page(doc);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->first_child, nullptr);
  OBJ* def = CTDEF_ref(CTDEF_new_from_image(ICT_new(254, 254, 254, 4, 6, 0, 1, nullptr, 0, 1)));
  ASSERT_NE(def, nullptr);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* shown = CTOBJ_new(&m, def);
  OBJ_insert_last(page->first_child, shown);
  CTDEF_attach(def);
  // The separations are built afresh at the next ink message, while the new image is analysed.
  SEP_exit();
  const int activeBefore = INKDB_count();
  EXPECT_EQ(CTDEF_set_image(def, ICT_new(254, 508, 254, 8, 12, 4, 8, nullptr, 1, 0)), 1);
  EXPECT_EQ(CTDEF_of(def)->analysed, 1);
  EXPECT_EQ(CTDEF_get_rows(def), 8);
  const int count = CTDEF_ink_count(def);
  ASSERT_EQ(count, 4);
  std::vector<INK*> inks;
  for (int i = 0; i < count; ++i) {
    INK* ink = CTDEF_get_document_ink(def, i);
    ASSERT_NE(ink, nullptr) << i;
    EXPECT_TRUE(ink->state & INK_ACTIVE) << i;
    EXPECT_EQ(std::count(inks.begin(), inks.end(), ink), 0) << i;
    inks.push_back(ink);
    EXPECT_TRUE((*CTDEF_get_ink(def, i))->state & INK_IMAGE) << i;
  }
  EXPECT_LE(INKDB_count(), activeBefore + count);
  CTDEF_detach(def);
  KRN_set_current_document(outer);
  DOC_clear(doc);
  DOC_delete(&doc);
  CTDEF_release(&def);
  EXPECT_EQ(def, nullptr);
}

namespace {
OBJ* gReplaced = nullptr;
ICT_Image* gReplacement = nullptr;
// An ink-table listener that gives the definition another image the first time it hears.
void ReplaceImageOnce(void*) {
  if (gReplaced && gReplacement) {
    ICT_Image* image = gReplacement;
    gReplacement = nullptr;
    CTDEF_set_image(gReplaced, image);
  }
}
}  // namespace

// A listener that changes the definition while its analysis registers inks wins: the analysis
// drops what it found of the old image, and the next query reads the new one.
TEST_F(CtDefinitions, AChangeMadeWhileTheImageIsAnalysedIsWhatTheDefinitionShows) {
  OBJ* def = CTDEF_ref(CTDEF_new_from_image(ICT_new(254, 254, 254, 4, 6, 0, 1, nullptr, 0, 1)));
  ASSERT_NE(def, nullptr);
  gReplaced = def;
  gReplacement = ICT_new(254, 254, 254, 3, 5, 0, 8, nullptr, 0, 1);
  add_message_handler(200, &ReplaceImageOnce);
  INKDB_clear();  // the CMYK image's inks are registered anew, with messages
  EXPECT_EQ(CTDEF_set_image(def, ICT_new(254, 508, 254, 8, 12, 4, 8, nullptr, 1, 0)), 1);
  remove_message_handler(200, &ReplaceImageOnce);
  EXPECT_EQ(gReplacement, nullptr);  // the listener was heard
  EXPECT_EQ(CTDEF_get_rows(def), 3);
  EXPECT_EQ(CTDEF_get_columns(def), 5);
  EXPECT_EQ(CTDEF_get_colour_mode(def), 0);
  EXPECT_EQ(CTDEF_of(def)->analysed, 1);
  EXPECT_EQ(CTDEF_ink_count(def), ICT_get_ink_count(CTDEF_get_image(def)));
  gReplaced = nullptr;
  CTDEF_release(&def);
  EXPECT_EQ(def, nullptr);
}

// Display uses move the total use count with them, except while the document switches its
// current page: the switch takes the uses off one page and puts them on the other.
TEST_F(CtDefinitions, TheTotalUseFollowsTheUsesButNotAPageSwitch) {
  OBJ* outer = KRN_current_document();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* first = DOC_get_current_page(doc);
  OBJ* second = PAGE_new(1);
  DOC_add_page(doc, second, 0);
  DOC_set_current_page(doc, second);
  DOC_set_current_page(doc, first);
  OBJ* def = CTDEF_ref(CTDEF_new());
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_use(def);
  CTDEF_use(def);
  CTDEF_unuse(def);
  EXPECT_EQ(CTDEF_of(def)->use_count, 1);
  EXPECT_EQ(CTDEF_total_uses(def), 1);
  CTDEF_unuse(def);
  EXPECT_EQ(CTDEF_total_uses(def), 0);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* shown = CTOBJ_new(&m, def);
  OBJ_insert_last(PAGE_current_layer(first), shown);
  const int uses = CTDEF_of(def)->use_count, total = CTDEF_total_uses(def);
  DOC_set_current_page(doc, second);
  DOC_set_current_page(doc, first);
  EXPECT_EQ(CTDEF_of(def)->use_count, uses);
  EXPECT_EQ(CTDEF_total_uses(def), total);
  KRN_set_current_document(outer);
  DOC_clear(doc);
  DOC_delete(&doc);
  CTDEF_release(&def);
  EXPECT_EQ(def, nullptr);
}

// The extra-channel flag and "HA1" are the file's own: each analysis finds them anew (a file
// with an extra plane, then one marked that the plane is no alpha, then one without it), and a
// warp grid's sizes survive a new analysis.
TEST_F(CtDefinitions, EachAnalysisFindsTheExtraChannelAndKeepsTheWarpSizes) {
  auto header = [&](int level_bits, int flag_bits) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char h[10];
    f.read(reinterpret_cast<char*>(h), sizeof h);
    h[4] = static_cast<unsigned char>((h[4] & 0x0F) | level_bits);
    h[8] = static_cast<unsigned char>(flag_bits & 0xFF);
    h[9] = static_cast<unsigned char>(flag_bits >> 8);
    f.seekp(0);
    f.write(reinterpret_cast<const char*>(h), sizeof h);
  };
  OBJ* def = CTDEF_new();
  header(0x10, 0);
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_has_alpha(def), 1);
  EXPECT_EQ(CTDEF_total_channels(def), 5);
  header(0x10, 0x400);
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_has_alpha(def), 0);
  EXPECT_TRUE(CTDEF_of(def)->flags & 0x10);
  header(0, 0);
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_has_alpha(def), 0);
  EXPECT_EQ(CTDEF_total_channels(def), 4);
  EXPECT_FALSE(CTDEF_of(def)->flags & 0x10);
  // A warp grid of 50.8 x 25.4 mm: two and one inches of resolution units, kept when the
  // definition is analysed again; the unwarped sizes stay those of the file.
  VGRID* grid = VGRID_new();
  grid->source_rows = grid->source_columns = 2;
  grid->destination_rows = grid->destination_columns = 2;
  grid->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(4 * sizeof(LWQ_FPoint)));
  grid->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(4 * sizeof(LWQ_FPoint)));
  const LWQ_FPoint corners[4] = {{0, 0}, {50.8f, 0}, {0, 25.4f}, {50.8f, 25.4f}};
  for (int i = 0; i < 4; ++i) grid->source[i] = grid->destination[i] = corners[i];
  CTDEF_attach_warp(def, grid);
  const int h = CTDEF_get_width_units(def), v = CTDEF_get_height_units(def);
  const int res = CTDEF_get_resolution(def);
  EXPECT_NEAR(h, 2 * res, 1);
  EXPECT_NEAR(v, res, 1);
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);  // unloaded: analysed again
  EXPECT_EQ(CTDEF_get_width_units(def), h);
  EXPECT_EQ(CTDEF_get_height_units(def), v);
  EXPECT_EQ(CTDEF_of(def)->unwarped_hsize, 1000);
  OBJ_delete(&def);
}

// A colour image mapped onto channel paints: invalidating the object's paints marks those
// paints changed, and refreshing its paints reaches them (their inks) and not the definition's.
TEST_F(CtDefinitions, AMappedColourImageInvalidatesItsChannelPaints) {
  OBJ* def = CTDEF_new_from_image(ICT_new(254, 508, 254, 8, 12, 4, 8, nullptr, 1, 0));
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(CTDEF_has_data(def), 0);
  LWQ_TMatrix m;
  OBJ* ct = CTOBJ_new(&m, def);
  INK* spot = INK_create(nullptr, "Channel Spot");
  PAINT* solid = SOLID_new();
  SOLID_add_ink(solid, spot, 1.0);
  PAINT_HANDLE* h = PAI_handle_new(solid);
  CTOBJ_set_channel_paint(ct, 0, h);
  ASSERT_EQ(CTOBJ_has_channel_paints(ct), 1);
  h->paint->flags &= ~static_cast<std::uint32_t>(PAI_CHANGED);
  OBJ_invalidate_all_paints(ct);
  EXPECT_TRUE(h->paint->flags & PAI_CHANGED);
  EXPECT_EQ(OBJ_refresh_paints(ct), 0);
  OBJ_delete(&ct);
  PAI_handle_delete(&h);
  INK_release(&spot);
}

// A colour image that comes to be shown prints on inks of the document: a document ink of the
// definition that left the table's active list is brought back (the inks are mapped again).
TEST_F(CtDefinitions, AShownColourImageBringsItsInksBack) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  ASSERT_EQ(CTDEF_has_data(def), 0);
  INK** inks = nullptr;
  ASSERT_GT(CTDEF_get_document_inks(def, &inks), 0);
  ASSERT_NE(inks[0], nullptr);
  INK* first = inks[0];
  INKDB_deactivate(first);
  ASSERT_FALSE(first->state & INK_ACTIVE);
  LWQ_TMatrix m;
  OBJ* ct = CTOBJ_new(&m, def);
  OBJ_set_active(ct, 1);
  CTDEF_get_document_inks(def, &inks);
  ASSERT_NE(inks[0], nullptr);
  EXPECT_TRUE(inks[0]->state & INK_ACTIVE);
  OBJ_set_active(ct, 0);
  OBJ_delete(&ct);
}

// A referenced definition is not deleted: the delete prints the message and keeps it; once
// the references are gone it is deleted and the pointer cleared.
TEST_F(CtDefinitions, AReferencedDefinitionRefusesItsDelete) {
  gDeletePrinted.clear();
  KRN_print = PrintDelete;
  OBJ* def = CTDEF_ref(CTDEF_new());
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  OBJ* held = def;
  CTDEF_delete(&def);
  EXPECT_EQ(def, held);
  EXPECT_EQ(gDeletePrinted, "TRYING TO RELEASE CT WITH REFCOUNT : " + path + "\n");
  EXPECT_EQ(CTDEF_refcount(def), 1);
  CTDEF_release(&def);
  EXPECT_EQ(def, nullptr);
  OBJ* plain = CTDEF_new();
  CTDEF_delete(&plain);
  EXPECT_EQ(plain, nullptr);
  CTDEF_delete(&plain);  // nothing for null
  KRN_reset_print_hooks();
}

// Choosing another image of a shown definition reports it (message 209): the displays of the
// old image go.
TEST_F(CtDefinitions, ChangingTheImageIndexOfAShownDefinitionDropsItsDisplays) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_attach(def);
  ASSERT_NE(CTDEF_get_display_image(def), nullptr);
  ASSERT_NE(CTDEF_peek_display_image(def), nullptr);
  add_message_handler(209, &Count209);
  g209 = 0;
  CTDEF_set_image_index(def, 2);
  EXPECT_EQ(g209, 1);
  EXPECT_EQ(CTDEF_peek_display_image(def), nullptr);
  remove_message_handler(209, &Count209);
  CTDEF_detach(def);
  OBJ_delete(&def);
}

// Unloading drops the display image and the previews also of a definition that is not shown:
// another image of the same file must not be drawn from the old one's.
TEST_F(CtDefinitions, UnloadingDropsTheDisplaysOfADefinitionNotShown) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  ASSERT_FALSE(def->flags & OBJ_ATTACHED);
  ASSERT_NE(CTDEF_get_display_image(def), nullptr);
  CTDEF_set_image_index(def, 2);
  EXPECT_EQ(CTDEF_peek_display_image(def), nullptr);
  CTDEF_set_image_index(def, 0);
  ASSERT_NE(CTDEF_get_display_image(def), nullptr);
  CTDEF_unload(def);
  EXPECT_EQ(CTDEF_peek_display_image(def), nullptr);
  EXPECT_EQ(CTDEF_of(def)->analysed, 0);
  OBJ_delete(&def);
}

// The display caches of a definition are released when its last display stops using it.
TEST_F(CtDefinitions, TheLastUnuseReleasesTheDisplayCaches) {
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_use(def);
  CTDEF_use(def);
  ASSERT_NE(CTDEF_get_display_image(def), nullptr);
  CTDEF_unuse(def);
  EXPECT_NE(CTDEF_peek_display_image(def), nullptr);  // one display still uses it
  CTDEF_unuse(def);
  EXPECT_EQ(CTDEF_peek_display_image(def), nullptr);
  OBJ_delete(&def);
}

namespace {

// A bi-level LP file of 16 x 4 pixels with the given comment records (125).
void WriteCommentedLp(const std::string& path, const std::vector<std::string>& comments) {
  ASSERT_EQ(ct_lp_openw(path.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254}, {"VSIZE", 40}, {"HSIZE", 160}, {"NROWS", 4}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  for (const std::string& comment : comments)
    gro_add_tag(125, 0, static_cast<int32_t>(comment.size()), comment.data(), 1);
  const std::uint8_t line[2] = {0xF0, 0x0F};
  for (int y = 0; y < 4; ++y) ASSERT_EQ(ct_lp_write_line(line, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
}

}  // namespace

// Where the data was found: a CT file sets neither "IM" nor "CP"; an LP file whose comment
// marks it as a copydot wrapper holds copydot data ("CP"), any other LP image-mask data ("IM"),
// which the CT file manager opens on its own as an image mask. Continuous-tone data is the CT
// file's alone. The definition opens its data as what it says: an image mask where it holds
// image-mask data, as the file manager does, and an LP file's image mask survives the load into
// an internal image.
TEST_F(CtDefinitions, CopydotLinesAreToldFromLineWorkByTheLpComment) {
  const std::string plain = path + ".plain.lp", copydot = path + ".copydot.lp", other = path + ".other.lp";
  WriteCommentedLp(plain, {});
  // The marking record need not be the first comment.
  WriteCommentedLp(copydot, {"SCANNER=3", "SCANNER=3;TASK=ZAVAZOZ1.0;COPYDOT=1"});
  WriteCommentedLp(other, {"TASK=ZAVAZOZ1.0;COPYDOT=0"});
  const struct {
    const std::string* file;
    std::uint32_t flags;
    int copydot, image, contone, mask;
  } cases[] = {
      {&path, 0, 0, 0, 1, 0}, {&plain, 0x20, 0, 1, 0, 1}, {&copydot, 0x40, 1, 0, 0, 0}, {&other, 0x20, 0, 1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.file);
    OBJ* def = CTDEF_new();
    ASSERT_EQ(CTDEF_set_filename(def, c.file->c_str()), 1);
    EXPECT_EQ(CTDEF_is_copydot(def), c.copydot);
    EXPECT_EQ(CTDEF_of(def)->flags & (0x20 | 0x40), c.flags);
    EXPECT_EQ(CTDEF_is_image(def), c.image);
    EXPECT_EQ(CTDEF_holds_contone(def), c.contone);
    CTM_FILE* source = CTDEF_open_ct(def, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CTM_is_copydot(source), c.copydot);
    // Through the definition the data is used as the definition says.
    EXPECT_EQ(CTM_is_image_mask(source), c.image);
    CTM_close(&source);
    if (c.file != &path) {
      CTM_FILE* direct = CTM_open(c.file->c_str());
      ASSERT_NE(direct, nullptr);
      EXPECT_EQ(CTM_is_copydot(direct), c.copydot);
      EXPECT_EQ(CTM_is_image_mask(direct), c.mask);
      EXPECT_EQ(CTM_is_image_mask(direct), c.image);
      CTM_close(&direct);
      ASSERT_EQ(CTDEF_make_internal(def), 1);
      EXPECT_EQ(CTDEF_is_image(def), c.image);
      EXPECT_EQ(CTDEF_is_copydot(def), c.copydot);
    }
    OBJ_delete(&def);
  }
  // A copydot definition is taken as copydot even where "FIM" asks for an image.
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, copydot.c_str()), 1);
  CTDEF_set_FIM(def, 1);
  EXPECT_EQ(CTDEF_is_image(def), 0);
  EXPECT_EQ(CTDEF_holds_contone(def), 0);
  OBJ_delete(&def);
  // "FIM" makes line work continuous tone.
  def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, plain.c_str()), 1);
  CTDEF_set_FIM(def, 1);
  EXPECT_EQ(CTDEF_holds_contone(def), 1);
  OBJ_delete(&def);
  for (const std::string* f : {&plain, &copydot, &other}) std::filesystem::remove(*f);
}
