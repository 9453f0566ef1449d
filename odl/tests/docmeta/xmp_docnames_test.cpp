// The kernel's other names that the job ticket and the placed-PDF tables call: each answers as
// the function it names, on a kernel document.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../builder/builder_kernel_test.h"
#include "compositing/xlibvisu.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "model/cmbobj.h"
#include "model/fontd.h"
#include "model/ink.h"
#include "model/quor_docobj.h"
#include "model/xlib.h"
#include "odlquorpdf_utils.h"
#include "tidb_base.h"
#include "tools/seprec.h"

namespace {

class XmpDocNames : public BuilderKernelTest {
 protected:
  XmpDocNames() : BuilderKernelTest("xmpdocnames") {}
};

// File kinds from the extension alone, without case: the table of the native kinds.
TEST_F(XmpDocNames, FileKindsByExtension) {
  struct Case {
    const char* name;
    int kind;
  } cases[] = {
      {"a.str", 1},  {"a.SLC", 1},  {"a.grs", 2}, {"a.GRQ", 2},     {"a.grv", 2},     {"a.sta", 2},
      {"a.pla", 2},  {"a.plt", 2},  {"a.grm", 2}, {"a.pdfpla", 17}, {"a.pdfsta", 17}, {"a.PDFSC", 17},
      {"a.gro", 3},  {"a.grr", 3},  {"a.grz", 3}, {"a.grc", 4},     {"a.lc", 6},      {"a.ard", 30},
      {"a.mfg", 33}, {"a.vud", 11}, {"a.txt", 0}, {"noext", 0},     {"a.grs2", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IO_get_file_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(IO_get_file_kind(c.name), IO_file_type_from_name(c.name)) << c.name;
  }
}

TEST_F(XmpDocNames, InksBooksAndSettings) {
  // An ink of a name without a book, its printing method replaced and emptied.
  INK* ink = INK_from_book_and_name(nullptr, "Spot Orange", 0, 1);
  ASSERT_NE(ink, nullptr);
  EXPECT_EQ(ink->book, nullptr);
  EXPECT_STREQ(ink->name, "Spot Orange");
  INK_set_printing_method(ink, "Gravure");
  ASSERT_NE(ink->method, nullptr);
  EXPECT_STREQ(ink->method, "Gravure");
  INK_set_printing_method(ink, "");
  EXPECT_EQ(ink->method, nullptr);
  INK_free(&ink);
  // Short names: cut to 15 characters with the flag, trailing blanks gone, a leading blank "X".
  struct Name {
    const char* name;
    int limit;
  } names[] = {{"A Rather Long Designer Ink", 1}, {"Short  ", 1}, {" Leading", 1}, {"A Rather Long Designer Ink", 0}};
  for (const Name& n : names) {
    char viaAlias[256], direct[256];
    INK_short_name(viaAlias, n.name, n.limit);
    INK_copy_name(direct, n.name, n.limit);
    EXPECT_STREQ(viaAlias, direct) << n.name;
    if (n.limit) {
      EXPECT_LE(std::strlen(viaAlias), 15u) << n.name;
    }
  }
  char cut[256];
  INK_short_name(cut, " Leading  ", 1);
  EXPECT_STREQ(cut, "XLeading");
  // Books by id without case.
  EXPECT_EQ(INKDB_book_by_id("PROCESS"), INKBOOK_find("process"));
  EXPECT_EQ(INKDB_book_by_id("no such book"), nullptr);
  // Settings read through their other names.
  const int four = 4, zero = 0;
  ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &four), 0);
  EXPECT_EQ(IO_object_mode_is_4(), 1);
  ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &zero), 0);
  EXPECT_EQ(IO_object_mode_is_4(), 0);
  EXPECT_EQ(IO_allow_different_page_sizes(), IO_get_allow_different_page_sizes());
  for (int on : {1, 0}) {
    const int before = SEP_set_technical(on);
    EXPECT_EQ(SEP_technical_separated(), on);
    SEP_set_technical(before);
  }
  // No font qualifies under number 0.
  for (int mode : {0, 1, 2}) EXPECT_FALSE(FONT_qualifies(0, mode)) << mode;
}

// The channel map of a placed file is its distinct-ink list: set and read back through either
// name; none gives the default order again.
TEST_F(XmpDocNames, ChannelMapOfAPlacedFile) {
  OBJ* xlib = XLIB_new("/nonexistent/placed.grs", 1);
  ASSERT_NE(xlib, nullptr);
  XLIB_INK_LIST* map = XLIB_new_ink_list(3);
  map->items[0] = 2;
  map->items[1] = 0;
  map->items[2] = 1;
  XLIB_set_channel_map(xlib, map);
  EXPECT_EQ(XLIB_get_channel_map(xlib), map);
  EXPECT_EQ(XLIB_get_ink_list(xlib), map);
  EXPECT_EQ(map->is_default, 0);
  XLIB_set_channel_map(xlib, nullptr);
  // The list built again is the default one, as its mark says (the freed map's address may be
  // the new list's).
  const XLIB_INK_LIST* again = XLIB_get_channel_map(xlib);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->is_default, 1);
  for (int i = 1; i < again->count; ++i) EXPECT_LT(again->items[i - 1], again->items[i]);
  OBJ_delete(&xlib);
}

// A placed file is found by its path compared byte for byte among the document's external
// definitions; another letter case or another path finds none.
TEST_F(XmpDocNames, PlacedFileByPath) {
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  const std::string path = (folder / "Placed.grs").string();
  OBJ* xlib = XLIB_new(path.c_str(), 1);
  ASSERT_NE(xlib, nullptr);
  OBJ*& defs = DOC_of(doc)->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, XLIBDEF_new(xlib));
  EXPECT_EQ(XLIB_find_by_path(doc, XLIB_of(xlib)->path), xlib);
  std::string other = XLIB_of(xlib)->path;
  other.replace(other.rfind("Placed"), 6, "placed");
  EXPECT_EQ(XLIB_find_by_path(doc, other.c_str()), nullptr);
  EXPECT_EQ(XLIB_find_by_path(doc, "/nonexistent/other.grs"), nullptr);
  EXPECT_EQ(XLIB_find_by_path(nullptr, path.c_str()), nullptr);
}

}  // namespace

namespace {

// The page rectangles of the coverage: without margins from 0 to the size, with them widened
// by left and right horizontally and by top and bottom vertically.
TEST_F(XmpDocNames, PageAndBleedBoxes) {
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  DOC_set_page_size(doc, 210, 297);
  DOC_set_margins(doc, 1, 2, 3, 4);
  struct Case {
    LWQ_FBox box;
    float xmin, xmax, ymin, ymax;
  } cases[] = {{DOC_page_box(doc), 0, 210, 0, 297}, {DOC_bleed_box(doc), -3, 214, -1, 299}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.box.xmin, c.xmin);
    EXPECT_FLOAT_EQ(c.box.xmax, c.xmax);
    EXPECT_FLOAT_EQ(c.box.ymin, c.ymin);
    EXPECT_FLOAT_EQ(c.box.ymax, c.ymax);
  }
}

// A book's name of an ink: the process book's letters, the book's own spelling of one of its
// inks, a name it does not spell otherwise as it is; no output or no book is refused.
TEST_F(XmpDocNames, StandardInkNames) {
  ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
  struct Case {
    const char* book;
    const char* ink;
    const char* name;
  } cases[] = {
      {"process", "C", "cyan"},
      {"Process", "m", "magenta"},
      {"process", "Y", "yellow"},
      {"process", "K", "black"},
      {"process", "Orange", "Orange"},
      {"wqz1000c", "Test Red 123", "Test Red 123"},
      {"wqz1000c", "No Such Ink", "No Such Ink"},
  };
  for (const Case& c : cases) {
    char out[256] = "x";
    EXPECT_EQ(TIDB_StandardInkName(c.book, c.ink, out), 0) << c.book << " " << c.ink;
    EXPECT_STREQ(out, c.name) << c.book << " " << c.ink;
  }
  char out[256] = "x";
  EXPECT_NE(TIDB_StandardInkName(nullptr, "C", out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_NE(TIDB_StandardInkName("process", "C", nullptr), 0);
}

// The halftone decision for a message key without a running import: 3 whatever the key.
TEST_F(XmpDocNames, HalftoneDecisionWithoutAnImport) {
  ASSERT_EQ(ODLQUORPDF_RunningBuilder(), nullptr);
  for (const char* key : {"NOHT", "noht", "OTHER", ""}) EXPECT_EQ(ODLQUORPDF_DecideNoHalftone(key), 3) << key;
  EXPECT_EQ(ODLQUORPDF_DecideNoHalftone(nullptr), 3);
}

}  // namespace
