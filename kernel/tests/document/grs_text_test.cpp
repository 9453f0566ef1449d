// Text and box objects in native files, on real fonts: a document with text set in NimbusSans
// round-trips byte for byte and item for item (both character forms: the COMPOSED_CHAR
// records and the older GRO text records), texts of several baselines are split, transforms
// near the text unit are snapped, tiny scales are normalised, texts of blanks are dropped, and
// a file without a font table keeps its text as outlines. The GRO text encoder and decoder
// round-trip CTXT_write_gro's records, and the font table of a version-6 file comes back.
#include "reuse/lwq_messages.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "model/bxo.h"
#include "compositing/ict.h"
#include "libgro/ctmgr.h"
#include "model/ctdef.h"
#include "model/refobj.h"
#include "model/libobj.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "containers/darray.h"
#include "model/fontd.h"
#include "document/grshelpers.h"
#include "tools/attrtools.h"
#include "tools/ptb.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/fontdb.h"
#include "document/grotxt.h"
#include "geometry/rlbuffer.h"
#include "containers/sgenlist.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "model/inkdb.h"
#include "document/iotools.h"
#include "kernel_test_util.h"
#include "model/layer.h"
#include "libgro/gro_fonttable.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/pagobj.h"
#include "grs_handmade_util.h"
#include "model/embed.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "document/settings.h"
#include "tools/solid.h"
#include "tcms_base.h"
#include "fontdb/FontMapping.h"
#include "fontdb/QxGlyphContext.h"
#include "grs_test_util.h"
#include "gro_record_reader.h"
#include "model/vigpai.h"
#include "compositing/vigstack.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include <cstdarg>
#include "tools/ctlist.h"
#include "tools/selection.h"
#include "reuse/pfs.h"
#include "model/control_quor.h"
#include "document/iooptions.h"

namespace fs = std::filesystem;

namespace {

const char* const kNimbus = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const kNimbusAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
constexpr double kUnit = 25.4 / 7200.0;

// The kernel's file-finding settings of the inline images, set by name as a host sets them.
void SetSearchMode(int mode) { ASSERT_EQ(IO_set_load_option("QUOR_SEARCH_MODE", kIO_Integer, &mode), 0); }
void SetFolders(const std::string& current, const std::string& second) {
  ASSERT_EQ(IO_set_load_option("QUOR_CURRENT_FOLDER", kIO_Text, current.c_str()), 0);
  ASSERT_EQ(IO_set_load_option("QUOR_SECOND_FOLDER", kIO_Text, second.c_str()), 0);
}
// Puts the settings, the path layer's search folders and the file-error reporter back at the
// end of a test.
struct SearchSettings {
  ~SearchSettings() {
    SetSearchMode(0);
    SetFolders("", "");
    PFS_clear_search_lists();
    KRN_set_file_error_reporter(nullptr);
    KRN_set_load_mode(0);
  }
};

class GrsText : public KernelTest {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grstext-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    root = CopyTestColourData(folder);
    central = (folder / "central/").string();
    fs::create_directories(central);
    ::setenv("QX_DATA_FONTS", central.c_str(), 1);
    fontdb_setSystemFonts(0);
    fontdb_setreplacemode(0);
    ASSERT_EQ(IO_kernel_open(root.c_str(), nullptr), 1);
    CTXT_fonts_init();
    QX_PushMessageHandler(&CollectMessage);
    gMessages.clear();
    GRS_reset_write_options();
    GRS_reset_read_options();
    const std::string t1 = central + "NimbusSans-Regular.t1", afm = central + "NimbusSans-Regular.afm";
    fs::create_symlink(kNimbus, t1);
    fs::create_symlink(kNimbusAfm, afm);
    FontEntry* e = addFontFromPaths(fontdb_database()->GetDirectory(0, nullptr, nullptr, false), t1, afm, false, -1);
    ASSERT_NE(e, nullptr);
    e->Release();
    font = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3;
    ASSERT_GT(font, 0);
  }
  void TearDown() override {
    EXPECT_EQ(grs_context_depth(), 0);
    QX_PopMessageHandler(&CollectMessage);
    CTXT_fonts_exit();
    IO_kernel_close();
    while (fontdb_useCount() > 0) fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
    fs::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  // A small native CT file (2 rows of 3 pixels, 254 units per inch) of the colour level and
  // channel count given: 4, 4 CMYK; 0, 1 grey; 3, 3 RGB (which the kernel refuses).
  std::string Ct(const std::string& path, int level = 4, int colours = 4) {
    fs::create_directories(fs::path(path).parent_path());
    CTM_FILE* f = CTM_create(path.c_str(), 2, 3, 20, 30, 254, level, colours);
    EXPECT_NE(f, nullptr) << path;
    if (!f) return path;
    const std::vector<uint8_t> row(static_cast<size_t>(3 * colours), 100);
    for (int r = 0; r < 2; ++r) EXPECT_NE(CTM_write_line(f, row.data()), nullptr);
    EXPECT_EQ(CTM_close_writer(f), 1);
    return path;
  }
  OBJ* Layer() { return PAGE_current_layer(KRN_current_document()->first_child); }
  std::string Write(const std::string& name, int version) {
    GRS_reset_write_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    const std::string path = Path(name);
    EXPECT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
    return path;
  }
  // The objects of the first layer of the document read last, in file order.
  std::vector<OBJ*> Objects() {
    std::vector<OBJ*> out;
    for (OBJ* o = Layer()->first_child; o; o = o->next) out.push_back(o);
    return out;
  }
  fs::path folder;
  std::string root, central;
  int32_t font = 0;
};

OBJ* Text(const char* s, float x, float y, double size_mm) {
  const float at[2] = {x, y};
  return CTXT_from_string(at, 0, size_mm, fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3, s,
                          static_cast<int>(std::strlen(s)));
}

ATTR* SolidFill(double tint) {
  PAINT* paint = SOLID_new();
  SOLID_add_ink(paint, INKDB_process_ink("K"), tint);
  PAINT_HANDLE* h = PAI_handle_new(paint);
  PAINT_HANDLE* slot = PTB_add_paint(&h);
  PAINT_HANDLE* own = PAI_handle_copy(slot);
  own->paint->mother = slot;
  PAI_handle_activate(own);
  return FILLPAINT_new_with(own);
}

struct Item {
  int32_t font, code, index, v, h, vs, hs;
  float sl, a;
  int32_t blend;
  bool operator==(const Item&) const = default;
};

std::vector<Item> ItemsOf(OBJ* text) {
  std::vector<Item> out;
  for (int i = 0; i < CTXT_item_count(text); ++i) {
    const TXT_ITEM& t = *CTXT_item(text, i);
    out.push_back({t.font, t.code, t.index, t.v, t.h, t.vs, t.hs, t.sl, t.a, t.blend});
  }
  return out;
}

void ExpectMatrixNear(const LWQ_TMatrix& a, const LWQ_TMatrix& b, double tolerance) {
  EXPECT_NEAR(a.a, b.a, tolerance);
  EXPECT_NEAR(a.b, b.b, tolerance);
  EXPECT_NEAR(a.c, b.c, tolerance);
  EXPECT_NEAR(a.d, b.d, tolerance);
  EXPECT_NEAR(a.tx, b.tx, 0.0002);
  EXPECT_NEAR(a.ty, b.ty, 0.0002);
}

// A text of one run (the stream form), a text of mixed sizes, slants, blend codes and a rule
// (the COMPOSED_CHAR form) and a box object.
void BuildTexts(OBJ* layer, std::vector<std::vector<Item>>* expected) {
  OBJ* run = Text("AVgQ& Text", 20, 30, 6);
  OBJ_append_attribute(run, SolidFill(0.5));
  OBJ* mixed = Text("Mixed", 40, 60, 9);
  CTXT_item(mixed, 1)->vs = 3000;
  CTXT_item(mixed, 2)->sl = 12.5f;
  CTXT_item(mixed, 3)->blend = 56;
  CTXT_item(mixed, 3)->code = 300;  // no glyph: a code beyond the byte range travels as its number
  // A rule on the baseline (a rule below it would be a line of its own).
  TXT_ITEM rule{0, 0, 40, 0, 0, 0, 3000, 0, 0, 1.0f, nullptr, -1};
  CTXT_add_item(mixed, &rule);
  OBJ* rotated = Text("Tilt", 10, 80, 5);
  CTXT_item(rotated, 2)->a = 30;
  const LWQ_FPoint o{5, 5}, xv{30, 0}, yv{0, 12};
  OBJ* box = BXO_new(o, xv, yv);
  for (OBJ* t : {run, mixed, rotated}) expected->push_back(ItemsOf(t));
  // Written backwards, read forwards: insert so that the layer's first child is the first text.
  OBJ_insert_first(layer, box);
  OBJ_insert_first(layer, rotated);
  OBJ_insert_first(layer, mixed);
  OBJ_insert_first(layer, run);
}

}  // namespace

// A document with text round-trips its characters item for item (positions of the text
// records within one unit), byte for byte once read back, and its transforms within the
// file's units, at the format versions that carry a font table.
TEST_F(GrsText, TextRoundTripsByteForByteAndItemForItem) {
  std::vector<std::vector<Item>> expected;
  BuildTexts(Layer(), &expected);
  std::vector<LWQ_TMatrix> matrices;
  for (OBJ* o : Objects())
    if (OBJ_is_textobj(o)) matrices.push_back(CTXT_of(o)->matrix);
  const LWQ_TMatrix box_matrix = reinterpret_cast<BXO*>(Objects()[3])->matrix;
  for (int version : {300, 310, 500}) {
    SCOPED_TRACE(version);
    const std::string a = Write("a.grs", version);
    // GRS_SEED_FOLDER keeps the written files (seeds of the fuzz target).
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"))
      fs::copy_file(a, fs::path(seeds) / ("text_v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    const std::vector<OBJ*> read = Objects();
    ASSERT_EQ(read.size(), 4u);
    std::vector<std::vector<Item>> first;
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(OBJ_is_textobj(read[i])) << i;
      // The text records place a character where the reader predicts it when that lies within
      // one unit of its own position: H within 1, all else exact.
      std::vector<Item> got = ItemsOf(read[i]);
      ASSERT_EQ(got.size(), expected[i].size()) << i;
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_LE(std::abs(got[k].h - expected[i][k].h), 1) << i << "," << k;
        Item same = got[k];
        same.h = expected[i][k].h;
        EXPECT_EQ(same, expected[i][k]) << i << "," << k;
      }
      first.push_back(got);
      ExpectMatrixNear(CTXT_of(read[i])->matrix, matrices[i], 1e-5);
      EXPECT_EQ(CTXT_of(read[i])->matrix.a, kUnit);  // snapped to the text unit
    }
    EXPECT_NE(read[0]->attributes, nullptr);
    ASSERT_TRUE(OBJ_is_box(read[3]));
    const BXO* b = reinterpret_cast<BXO*>(read[3]);
    EXPECT_FLOAT_EQ(b->width, 30);
    EXPECT_FLOAT_EQ(b->height, 12);
    ExpectMatrixNear(b->matrix, box_matrix, 1e-4);
    // Read back and saved again, a document saves to the same bytes and reads to the same items
    // (the positions read back are the predicted ones).
    const std::string b2 = Write("b.grs", version);
    ASSERT_EQ(GRS_read_file(b2.c_str(), 1), 1) << gMessages;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ItemsOf(Objects()[i]), first[i]) << i;
    const std::string b3 = Write("c.grs", version);
    EXPECT_EQ(Bytes(b2), Bytes(b3));
  }
  // Only the code without a glyph is reported, once per read (two reads a version).
  size_t warnings = 0;
  for (size_t at = gMessages.find("NOT IN FONT"); at != std::string::npos; at = gMessages.find("NOT IN FONT", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 6u) << gMessages;
  EXPECT_NE(gMessages.find("WARNING-CHAR 300 NOT IN FONT"), std::string::npos) << gMessages;
}

// A character of a composite font is read as its pieces: the base letter and the accent, each
// with its glyph under the font's glyph number, the scales applied to the sizes and the offsets
// to the position.
TEST_F(GrsText, CompositeCharactersAreReadAsTheirPieces) {
  const int32_t access = font | 1;
  QxGlyphContext* context = fontdb_glyphContext();
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->SelectFont(access), nullptr);
  const int32_t aacute = composeGlyphName(context, "Aacute");
  ASSERT_NE(aacute, -1);
  std::vector<FONTDB_GLYPH_PIECE> pieces;
  ASSERT_EQ(fontdb_glyph_pieces(access, static_cast<uint32_t>(aacute), &pieces, nullptr), 2);
  OBJ* text = Text("AB", 20, 30, 6);
  TXT_ITEM* first = CTXT_item(text, 0);
  first->code = aacute;  // items hold the base number
  const TXT_ITEM given = *first;
  OBJ_insert_first(Layer(), text);
  const std::string a = Write("composite.grs", 500);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  // The accent lies on another line than its letter: the text is split into lines, and the
  // pieces are found among the texts of the group.
  std::vector<TXT_ITEM> items;
  std::vector<OBJ*> texts = Objects();
  for (size_t i = 0; i < texts.size(); ++i)
    if (OBJ_is_combi(texts[i]))
      for (OBJ* c = texts[i]->first_child; c; c = c->next) texts.push_back(c);
  for (OBJ* o : texts)
    if (OBJ_is_textobj(o))
      for (int i = 0; i < CTXT_item_count(o); ++i) items.push_back(*CTXT_item(o, i));
  ASSERT_GE(items.size(), 3u);
  int found = 0;
  for (const FONTDB_GLYPH_PIECE& p : pieces) {
    for (const TXT_ITEM& t : items) {
      if (t.font != p.font || t.code != p.code) continue;
      EXPECT_EQ(t.vs, std::lround(given.vs * p.vscale));
      EXPECT_EQ(t.hs, std::lround(given.hs * p.hscale));
      ++found;
    }
  }
  EXPECT_EQ(found, 2) << gMessages;
  for (const TXT_ITEM& t : items) EXPECT_NE(t.code, aacute);
}

// Files before 300 carry no font table and Type 1 fonts have no own-format number: the text is
// kept as its outlines (one contour per visible glyph) with a warning.
TEST_F(GrsText, WithoutAFontTableTextIsKeptAsOutlines) {
  OBJ_insert_first(Layer(), Text("Hi", 10, 10, 8));
  const std::string a = Write("old.grs", 200);
  EXPECT_NE(gMessages.find("TEXT WRITTEN AS OUTLINES"), std::string::npos) << gMessages;
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(OBJ_is_combi(read[0]));
  EXPECT_EQ(OBJ_child_count(read[0]), 2);
  EXPECT_TRUE(OBJ_is_cntobj(read[0]->first_child));
}

namespace {

void HandMade(const std::string& path, const std::function<void()>& body) {
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  grs_set_size(200, 100);
  grs_open(kGRS_INFO, 3, 500, 500, 0);
  grs_close(kGRS_INFO);
  grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
  grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
  grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
  body();
  grs_close(kGRS_LAYER_OBJECT);
  grs_close(kGRS_PAGE_OBJECT);
  grs_close(kGRS_DOCUMENT_OBJECT);
  ASSERT_EQ(grs_end(), 1);
}

// A COMPOSED_TEXT_OBJECT with a TRAFO of the given first diagonal value and characters.
void HandText(double diagonal, const std::vector<std::vector<int32_t>>& chars, int32_t font_number) {
  grs_open(143, 5, 7200, 0, 0, 0, 0);
  const double m[6] = {10, 20, diagonal, 0, 0, diagonal};
  grs_field_trafo(m);
  grs_open(144, 1, static_cast<int32_t>(chars.size()));
  for (const auto& c : chars) {
    std::vector<int32_t> v = c;
    if (v[0] == -1) v[0] = font_number;
    grs_field_array(145, static_cast<int>(v.size()), v.data());
  }
  grs_close(144);
  grs_close(143);
}

}  // namespace

// Old paint modes of characters (files of version 500 and below): the knock-out modes paint the
// knock-out paint (2 with overprint, 3 without), modes that keep their paint are left as they
// are, characters without paint and mode are left alone.
TEST_F(GrsText, CharactersConvertTheirOldPaintModes) {
  const std::string path = Path("modes.grs");
  HandMade(path, [&] {
    const int32_t n = gro_font_number(font, 1);
    ASSERT_GT(n, 0);
    HandText(kUnit,
             {{-1, 'A', 0, 0, 0, 2000, 2000, 0, 0, -1, 2},
              {-1, 'B', 1, 0, 500, 2000, 2000, 0, 0, -1, 3},
              {-1, 'C', 2, 0, 1000, 2000, 2000, 0, 0, -1, 56},
              {-1, 'D', 3, 0, 1500, 2000, 2000}},
             n);
  });
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(OBJ_is_textobj(read[0]));
  ASSERT_EQ(CTXT_item_count(read[0]), 4);
  const TXT_ITEM* a = CTXT_item(read[0], 0);
  const TXT_ITEM* b = CTXT_item(read[0], 1);
  const TXT_ITEM* c = CTXT_item(read[0], 2);
  const TXT_ITEM* d = CTXT_item(read[0], 3);
  EXPECT_EQ(a->paint, PTB_get_nil_paint());
  EXPECT_EQ(a->blend, PMODE_from_blend(0, 1));
  EXPECT_EQ(b->paint, PTB_get_nil_paint());
  EXPECT_EQ(b->blend, PMODE_from_blend(0, 0));
  EXPECT_EQ(c->paint, nullptr);
  EXPECT_EQ(c->blend, 56);
  EXPECT_EQ(d->paint, nullptr);
  EXPECT_EQ(d->blend, -1);
}

// Hand-made text sections: two baselines become a group of two texts, each starting at the
// origin; a TRAFO off the text unit by 0.000005 is snapped, by 0.0001 kept; a character of
// seven values has no angles, paint or paint mode; a list of blanks leaves no object.
TEST_F(GrsText, HandMadeTextSectionsAreNormalisedAsTheyAreRead) {
  const std::string path = Path("hand.grs");
  HandMade(path, [&] {
    const int32_t n = gro_font_number(font, 1);
    ASSERT_GT(n, 0);
    HandText(kUnit + 0.000005,
             {{-1, 'A', 0, 1000, 500, 2000, 2000},
              {-1, 'B', 1, 1000, 1900, 2000, 2000},
              {-1, 'C', 2, 4000, 500, 2000, 2000, 256}},
             n);
    HandText(kUnit + 0.0001, {{-1, 'D', 0, 0, 0, 2000, 2000, 0, 640, 3, 56}}, n);
    HandText(kUnit, {{-1, ' ', 0, 0, 0, 2000, 2000}, {-1, ' ', 1, 0, 500, 2000, 2000}}, n);
  });
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  // A layer's objects are read into it first to last at its front (files list them backwards).
  ASSERT_EQ(read.size(), 2u);
  ASSERT_TRUE(OBJ_is_combi(read[1]));
  ASSERT_EQ(OBJ_child_count(read[1]), 2);
  OBJ* first = read[1]->first_child;
  OBJ* second = first->next;
  ASSERT_TRUE(OBJ_is_textobj(first));
  ASSERT_TRUE(OBJ_is_textobj(second));
  ASSERT_EQ(CTXT_item_count(first), 2);
  ASSERT_EQ(CTXT_item_count(second), 1);
  EXPECT_EQ(CTXT_item(first, 0)->v, 0);
  EXPECT_EQ(CTXT_item(first, 0)->h, 0);
  EXPECT_EQ(CTXT_item(first, 1)->h, 1400);
  EXPECT_EQ(CTXT_item(second, 0)->v, 0);
  EXPECT_EQ(CTXT_item(second, 0)->h, 0);
  EXPECT_FLOAT_EQ(CTXT_item(second, 0)->a, 2.0f);  // 256/128
  EXPECT_EQ(CTXT_of(first)->matrix.a, kUnit);
  EXPECT_EQ(CTXT_of(first)->matrix.d, kUnit);
  // Each line's translation is its first character's old position in document space.
  EXPECT_NEAR(CTXT_of(first)->matrix.tx, 10 + 500 * kUnit, 1e-4);
  EXPECT_NEAR(CTXT_of(first)->matrix.ty, 20 + 1000 * kUnit, 1e-4);
  EXPECT_NEAR(CTXT_of(second)->matrix.ty, 20 + 4000 * kUnit, 1e-4);
  // Seven values: no angles, paint or paint mode.
  EXPECT_EQ(CTXT_item(first, 0)->a, 0);
  EXPECT_EQ(CTXT_item(first, 0)->sl, 0);
  EXPECT_EQ(CTXT_item(first, 0)->paint, nullptr);
  EXPECT_EQ(CTXT_item(first, 0)->blend, -1);
  ASSERT_TRUE(OBJ_is_textobj(read[0]));
  EXPECT_NEAR(CTXT_of(read[0])->matrix.a, kUnit + 0.0001, 5e-6);  // the file holds 1/254000
  EXPECT_NE(CTXT_of(read[0])->matrix.a, kUnit);
  EXPECT_FLOAT_EQ(CTXT_item(read[0], 0)->sl, 5.0f);  // 640/128
  EXPECT_EQ(CTXT_item(read[0], 0)->blend, 56);
}

// Scales below 0.001 take the smallest power of ten into the matrix and out of the characters
// (truncated); 0.001 is left alone; a text of blanks is not written at all.
TEST_F(GrsText, TinyScalesAreNormalisedAndBlankTextsDropped) {
  struct Case {
    double scale, factor;
  };
  for (const Case c : {Case{0.0002, 10}, Case{0.0000002, 10000}, Case{0.001, 1}}) {
    SCOPED_TRACE(c.scale);
    OBJ* layer = Layer();
    while (layer->first_child) {
      OBJ* o = layer->first_child;
      OBJ_detach(o);
      OBJ_delete(&o);
    }
    OBJ* t = Text("Ab", 10, 10, 5);
    LWQ_TMatrix& m = CTXT_of(t)->matrix;
    m.a = m.d = c.scale;
    // Sizes that stay visible after a division by 10000.
    for (int i = 0; i < 2; ++i) CTXT_item(t, i)->vs = CTXT_item(t, i)->hs = 300000;
    CTXT_item(t, 1)->h = 123456;
    CTXT_item(t, 1)->hs = 300001;
    OBJ_insert_first(layer, t);
    OBJ_insert_last(layer, Text("   ", 0, 0, 5));
    const std::string path = Write("s.grs", 500);
    ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    const std::vector<OBJ*> read = Objects();
    ASSERT_EQ(read.size(), 1u);  // the blanks are gone
    ASSERT_TRUE(OBJ_is_textobj(read[0]));
    const TXT_ITEM& second = *CTXT_item(read[0], 1);
    EXPECT_EQ(second.h, static_cast<int32_t>(123456 / c.factor));
    EXPECT_EQ(second.hs, static_cast<int32_t>(300001 / c.factor));
    EXPECT_NEAR(CTXT_of(read[0])->matrix.a, c.scale * c.factor, c.scale * c.factor * 1e-3);
  }
}

// A text of spaces is dropped only when every character is a space: one rule beside them makes
// it be written.
TEST_F(GrsText, ATextOfSpacesWithARuleIsWritten) {
  OBJ* layer = Layer();
  OBJ* spaces = Text("  ", 0, 0, 5);
  TXT_ITEM rule = *CTXT_item(spaces, 0);
  rule.font = rule.code = 0;
  rule.index = 40;  // the thickness
  rule.vs = rule.v;
  rule.hs = rule.h + 3000;
  CTXT_add_item(spaces, &rule);
  OBJ_insert_last(layer, spaces);
  OBJ_insert_last(layer, Text("  ", 0, 20, 5));
  ASSERT_EQ(GRS_read_file(Write("rule.grs", 500).c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 1u);  // the text of spaces alone is gone
  ASSERT_TRUE(OBJ_is_textobj(read[0]));
  ASSERT_EQ(CTXT_item_count(read[0]), 3);
  EXPECT_TRUE(TXT_is_rule(*CTXT_item(read[0], 2)));
}

// Texts to outlines of the selection only: the selected text becomes its outlines, which take
// its place in the selection list; the other text stays a text.
TEST_F(GrsText, SelectedTextsBecomeSelectedOutlines) {
  OBJ* layer = Layer();
  OBJ* chosen = Text("Ab", 10, 10, 6);
  OBJ* other = Text("Cd", 10, 30, 6);
  OBJ_insert_last(layer, chosen);
  OBJ_insert_last(layer, other);
  SEL_select_tree(chosen);
  ASSERT_TRUE(OBJ_is_selected(chosen));
  EXPECT_EQ(GRS_texts_to_outlines(0, 1), 1);
  OBJ* outlines = layer->first_child;
  ASSERT_NE(outlines, nullptr);
  EXPECT_FALSE(OBJ_is_textobj(outlines));
  EXPECT_TRUE(OBJ_is_selected(outlines));
  EXPECT_EQ(outlines->next, other);
  EXPECT_TRUE(OBJ_is_textobj(other));
  SGL* list = SEL_list();
  ASSERT_EQ(SGL_count(list), 1);
  int listed = 0;
  SGL_each_ptr<OBJ>(list, [&](OBJ* o) { listed += o == outlines; });
  EXPECT_EQ(listed, 1);
  SEL_deselect_all();
}

// CTXT_write_gro's records decode to the text's items: one run at level 4, item by item with a
// rotated item, and at level 3 a text of twice the text unit from a rescaled copy; a mirrored
// text at level 3 writes nothing.
namespace {
std::vector<TXT_ITEM> gDecoded;
void Decoded(const TXT_ITEM* item, void*) { gDecoded.push_back(*item); }
// The characters of every text record of the GRO file, into gDecoded.
bool DecodeTexts(const std::string& path) {
  if (gro_open_file(path.c_str(), 0) != 1) return false;
  GRO_Handler* table = gro_new_dispatch(gro_default_handler);
  gDecoded.clear();
  GROTXT_decoder_begin(table, Decoded, nullptr);
  gro_run_dispatch(table);
  GROTXT_decoder_end();
  gro_free_dispatch(table);
  return gro_close() == 0;
}
}  // namespace

TEST_F(GrsText, GroTextRecordsDecodeToTheItems) {
  OBJ* run = Text("Run of text", 10, 10, 4);
  OBJ* mixed = Text("Mix", 10, 20, 4);
  CTXT_item(mixed, 1)->a = 15;
  CTXT_item(mixed, 2)->vs = 999;
  OBJ* doubled = Text("Big", 10, 30, 4);
  CTXT_of(doubled)->matrix.a *= 2;
  CTXT_of(doubled)->matrix.d *= 2;
  OBJ* mirrored = Text("M", 0, 0, 4);
  CTXT_of(mirrored)->matrix.d = -CTXT_of(mirrored)->matrix.d;
  const std::string path = Path("t.gro");
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  EXPECT_EQ(CTXT_write_gro(run, 600, 4, 1), 1);
  EXPECT_EQ(CTXT_write_gro(mixed, 600, 4, 1), 1);
  EXPECT_EQ(CTXT_write_gro(doubled, 600, 3, 0), 1);
  const int32_t before = static_cast<int32_t>(gro_current_file()->outPosition);
  EXPECT_EQ(CTXT_write_gro(mirrored, 600, 3, 0), 0);
  EXPECT_EQ(static_cast<int32_t>(gro_current_file()->outPosition), before);
  ASSERT_EQ(grs_end(), 1);

  ASSERT_TRUE(DecodeTexts(path));

  std::vector<TXT_ITEM> expected;
  for (int i = 0; i < CTXT_item_count(run); ++i) expected.push_back(*CTXT_item(run, i));
  for (int i = 0; i < CTXT_item_count(mixed); ++i) {
    TXT_ITEM it = *CTXT_item(mixed, i);
    if (it.a != 0) it.v = it.h = 0, it.a = 0;  // the rotated item stands at its own origin
    expected.push_back(it);
  }
  OBJ* big = OBJ_copy(doubled);
  CTXT_rescale_items(big, 2, 2);
  for (int i = 0; i < CTXT_item_count(big); ++i) expected.push_back(*CTXT_item(big, i));
  ASSERT_EQ(gDecoded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gDecoded[i].font, expected[i].font);
    EXPECT_EQ(gDecoded[i].code, expected[i].code);
    EXPECT_EQ(gDecoded[i].v, expected[i].v);
    EXPECT_LE(std::abs(gDecoded[i].h - expected[i].h), 1);  // within a unit of the prediction
    EXPECT_EQ(gDecoded[i].vs, expected[i].vs);
    EXPECT_EQ(gDecoded[i].hs, expected[i].hs);
  }
  EXPECT_EQ(CTXT_item(big, 1)->h, 2 * CTXT_item(doubled, 1)->h);
  for (OBJ* o : {run, mixed, doubled, mirrored, big}) OBJ_delete(&o);
}

// A version-6 drawing keeps its font table through the directory; a directory that claims more
// entries than it holds, or a table outside the file, fails the open.
TEST_F(GrsText, VersionSixFilesKeepTheirFontTable) {
  const std::string path = Path("f.gro");
  ASSERT_NE(gro_create(path.c_str(), 1, 0, 0, kGRO_Drawing), 0);
  ASSERT_EQ(gro_set_header_key("VERSION", 6), 1);
  const int32_t n = gro_font_number(font, 1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(gro_set_header_key("VERSION", 5), 0);  // the table's numbers are indices now
  ASSERT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  EXPECT_EQ(gro_font_of(1) & ~3, font);
  EXPECT_EQ(gro_close(), 0);

  std::vector<char> bytes = Bytes(path);
  auto le32 = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
  };
  const size_t dir = static_cast<size_t>(le32(116));
  ASSERT_EQ(le32(dir), 1);
  ASSERT_EQ(le32(dir + 4), 16);
  auto put32 = [&](std::vector<char>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  };
  struct Damage {
    size_t at;
    int32_t value;
  };
  for (const Damage d : {Damage{dir + 4, 1000}, Damage{dir + 4, -1}, Damage{dir + 16 + 8 * 7 + 4, 1 << 30},
                         Damage{dir + 16 + 8 * 7, 1 << 30}, Damage{dir, 2}}) {
    SCOPED_TRACE(d.at);
    std::vector<char> b = bytes;
    put32(b, d.at, d.value);
    const std::string bad = Path("bad.gro");
    std::ofstream(bad, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    EXPECT_EQ(gro_open_file(bad.c_str(), 0), 0);
  }
}

// A box text's offsets move its translation through its transform; a curve text that follows a
// path becomes a group holding the text, whose transform keeps translation and scale but not
// its rotation.
TEST_F(GrsText, BoxAndCurveTextsAreReadAsTheirKernelObjects) {
  const std::string path = Path("kinds.grs");
  HandMade(path, [&] {
    const int32_t n = gro_font_number(font, 1);
    ASSERT_GT(n, 0);
    grs_open(140, 7, 0, 0, 0, 1000, 0, 2000, 0);
    const double m[6] = {10, 20, kUnit, 0, 0, kUnit};
    grs_field_trafo(m);
    grs_open(144, 1, 1);
    grs_field(145, 7, n, 'B', 0, 0, 0, 2000, 2000);
    grs_close(144);
    grs_close(140);
    grs_open(142, 0);
    grs_field(10, 1, 0);
    const double c = std::cos(0.5), s = std::sin(0.5);
    const double r[6] = {30, 40, 2 * kUnit * c, 2 * kUnit * s, -2 * kUnit * s, 2 * kUnit * c};
    grs_field_trafo(r);
    grs_open(144, 1, 1);
    grs_field(145, 7, n, 'C', 0, 0, 0, 2000, 2000);
    grs_close(144);
    grs_close(142);
  });
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 2u);
  // Read backwards: the curve text first.
  ASSERT_TRUE(OBJ_is_combi(read[0]));
  ASSERT_TRUE(OBJ_is_textobj(read[0]->first_child));
  const LWQ_TMatrix& cm = CTXT_of(read[0]->first_child)->matrix;
  EXPECT_NEAR(cm.a, 2 * kUnit, 1e-5);
  EXPECT_NEAR(cm.b, 0, 1e-9);
  EXPECT_NEAR(cm.c, 0, 1e-9);
  EXPECT_NEAR(cm.d, 2 * kUnit, 1e-5);
  EXPECT_NEAR(cm.tx, 30, 1e-4);
  ASSERT_TRUE(OBJ_is_textobj(read[1]));
  EXPECT_NEAR(CTXT_of(read[1])->matrix.tx, 10 + 2000 * kUnit, 1e-4);
  EXPECT_NEAR(CTXT_of(read[1])->matrix.ty, 20 + 1000 * kUnit, 1e-4);
}

// GRS_CONTOURIZETEXT turns the document's texts into their outlines before the write: the
// document and the file hold a group of one contour object per glyph, each with the text's fill.
TEST_F(GrsText, ContourizedTextIsWrittenAsOutlines) {
  OBJ* text = Text("Hi", 10, 10, 8);
  OBJ_append_attribute(text, SolidFill(1.0));
  OBJ_insert_first(Layer(), text);
  GRS_reset_write_options();
  int version = 500, on = 1;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  GRS_get_write_options("GRS_CONTOURIZETEXT", 0, &on);
  const std::string path = Path("c.grs");
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  ASSERT_EQ(Objects().size(), 1u);
  EXPECT_TRUE(OBJ_is_combi(Objects()[0]));  // the document's text was replaced
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(OBJ_is_combi(read[0]));
  ASSERT_EQ(OBJ_child_count(read[0]), 2);
  for (OBJ* c = read[0]->first_child; c; c = c->next) {
    EXPECT_TRUE(OBJ_is_cntobj(c));
    EXPECT_NE(c->attributes, nullptr);
  }
}

// A text writes its selection (kept with GRS_KEEPSELECTION) and, from version 500, its
// transparency group, as the other leaf objects do.
TEST_F(GrsText, TextsKeepTheirSelectionAndTransparencyGroup) {
  OBJ* text = Text("Sel", 10, 10, 6);
  OBJ_append_attribute(text, SolidFill(1.0));
  text->group = PAINTREF_new();
  text->group->opacity = 0.5f;
  text->group->flags = 4 | PAINTREF_KNOCKOUT;
  text->flags = (text->flags & ~OBJ_SELECTION_B) | (1u << 13);
  OBJ_insert_first(Layer(), text);
  const int one = 1;
  for (int version : {500, 320}) {
    SCOPED_TRACE(version);
    const std::string a = Write("s.grs", version);
    GRS_reset_read_options();
    GRS_get_read_options("GRS_KEEPSELECTION", 0, &one);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    GRS_reset_read_options();
    const std::vector<OBJ*> read = Objects();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(OBJ_is_textobj(read[0]));
    EXPECT_TRUE(read[0]->flags & OBJ_SELECTION_B);
    if (version >= 500) {
      ASSERT_NE(read[0]->group, nullptr);
      EXPECT_FLOAT_EQ(read[0]->group->opacity, 0.5f);
      EXPECT_EQ(read[0]->group->flags & PAINTREF_BLEND_MASK, 4u);
    } else {
      EXPECT_EQ(read[0]->group, nullptr);
    }
    // The positions read back are the text records' predictions: the document read back
    // writes the same bytes again after another read.
    const std::string s2 = Write("s2.grs", version);
    GRS_get_read_options("GRS_KEEPSELECTION", 0, &one);
    ASSERT_EQ(GRS_read_file(s2.c_str(), 1), 1) << gMessages;
    GRS_reset_read_options();
    EXPECT_TRUE(Bytes(s2) == Bytes(Write("s3.grs", version))) << "the third write differs";
  }
}

// A text turned into outlines or into glyph references keeps its transparency group (opacity,
// blend and knock-out) on the group of the result, also when the document's texts are turned
// into outlines for a save; an empty conversion has no group to carry it.
TEST_F(GrsText, OutlinesOfAHalfOpaqueTextKeepItsTransparencyGroup) {
  OBJ* text = Text("Hi", 10, 10, 8);
  OBJ_append_attribute(text, SolidFill(1.0));
  text->group = PAINTREF_new();
  text->group->opacity = 0.5f;
  text->group->flags = 4 | PAINTREF_KNOCKOUT;
  auto expectGroup = [](OBJ* o) {
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->group, nullptr);
    EXPECT_FLOAT_EQ(o->group->opacity, 0.5f);
    EXPECT_EQ(o->group->flags & PAINTREF_BLEND_MASK, 4u);
    EXPECT_TRUE(o->group->flags & PAINTREF_KNOCKOUT);
  };
  OBJ* outlines = CTXT_to_outlines(text);
  ASSERT_EQ(OBJ_child_count(outlines), 2);
  expectGroup(outlines);
  EXPECT_NE(outlines->group, text->group) << "a copy of its own";
  OBJ_delete(&outlines);
  OBJ* defs = COMBI_new();
  OBJ* refs = CTXT_to_references(text, defs);
  ASSERT_EQ(OBJ_child_count(refs), 2);
  expectGroup(refs);
  OBJ_delete(&refs);
  OBJ_delete(&defs);
  OBJ* blank = Text(" ", 10, 10, 8);
  blank->group = PAINTREF_new();
  OBJ* none = CTXT_to_outlines(blank);
  EXPECT_EQ(OBJ_child_count(none), 0);
  EXPECT_EQ(none->group, nullptr);
  OBJ_delete(&none);
  OBJ_delete(&blank);

  // The document-wide conversion before a save: the file holds the outlines in the group.
  OBJ_insert_first(Layer(), text);
  GRS_reset_write_options();
  int version = 500, on = 1;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  GRS_get_write_options("GRS_CONTOURIZETEXT", 0, &on);
  const std::string path = Path("half.grs");
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  GRS_reset_write_options();
  ASSERT_EQ(Objects().size(), 1u);
  expectGroup(Objects()[0]);
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(OBJ_is_combi(read[0]));
  EXPECT_EQ(OBJ_child_count(read[0]), 2);
  expectGroup(read[0]);
}

// Without a definition list of their own, glyph references share the current document's library
// definitions: the first conversion puts one definition per glyph there, a second finds them.
TEST_F(GrsText, GlyphReferencesWithoutAListShareTheDocumentsDefinitions) {
  OBJ* library = LIBDEF_document_container_made(KRN_current_document());
  ASSERT_NE(library, nullptr);
  const int before = OBJ_child_count(library);
  OBJ* text = Text("ABA", 10, 10, 8);
  OBJ* first = CTXT_to_references(text, nullptr);
  ASSERT_EQ(OBJ_child_count(first), 3);
  EXPECT_EQ(OBJ_child_count(library), before + 2);  // A and B
  OBJ* second = CTXT_to_references(text, nullptr);
  ASSERT_EQ(OBJ_child_count(second), 3);
  EXPECT_EQ(OBJ_child_count(library), before + 2);
  for (OBJ *a = first->first_child, *b = second->first_child; a && b; a = a->next, b = b->next) {
    EXPECT_EQ(REFOBJ_of(a)->definition, REFOBJ_of(b)->definition);
    EXPECT_EQ(REFOBJ_of(a)->definition->parent, library);
  }
  EXPECT_EQ(REFOBJ_of(first->first_child)->definition, REFOBJ_of(first->first_child->next->next)->definition);
  OBJ_delete(&first);
  OBJ_delete(&second);
  OBJ_delete(&text);
}

// Hostile text sections end cleanly: a character list that announces 2^31 - 1 characters, a
// character of one value, an unknown font index, a list outside any text, stream records
// without their values and codes beyond the byte range; and a file with text cut short or with
// flipped bytes.
TEST_F(GrsText, HostileTextSectionsEndCleanly) {
  const std::string path = Path("hostile.grs");
  HandMade(path, [&] {
    const int32_t n = gro_font_number(font, 1);
    grs_open(143, 5, 7200, 0, 0, 0, 0);
    grs_open(144, 2, 0x7FFFFFFF, 1);
    gro_univ(1, nullptr, 0);  // c_font without its number
    const int32_t font_number = n;
    gro_univ(1, &font_number, 1);
    const int32_t big = 0x7FFFFFFF;
    gro_univ(34, &big, 1);     // c_set with a code far beyond any font
    gro_univ(23, nullptr, 0);  // c_rule without values
    gro_literal("AB", 2);
    gro_univ(30, nullptr, 0);
    grs_close(144);
    grs_open(144, 1, 3);
    grs_field(145, 1, n);
    grs_field(145, 7, 99999, 'A', 0, 0, 0, 2000, 2000);
    grs_field(145, 11, n, -5, 0, -2147483647, 2147483647, 2000, 2000, 1 << 30, -(1 << 30), 1 << 20, 77);
    grs_close(144);
    grs_close(143);
    grs_open(144, 1, 1);  // outside a text
    grs_field(145, 7, n, 'A', 0, 0, 0, 2000, 2000);
    grs_close(144);
  });
  EXPECT_GE(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(GRS_section_depth(), 0);

  OBJ_insert_first(Layer(), Text("Cut me", 10, 10, 8));
  const std::string whole = Write("whole.grs", 500);
  const std::vector<char> bytes = Bytes(whole);
  const std::string cut = Path("cut.grs");
  for (size_t size = 0; size < bytes.size(); size += 7) {
    std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
    GRS_read_file(cut.c_str(), 1);
    EXPECT_EQ(grs_context_depth(), 0) << size;
  }
  // The header stays whole, so these reach the records: every third byte of the data flipped.
  for (size_t at = 512; at < bytes.size(); at += 3) {
    std::vector<char> flipped = bytes;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
    std::ofstream(cut, std::ios::binary | std::ios::trunc)
        .write(flipped.data(), static_cast<std::streamsize>(flipped.size()));
    GRS_read_file(cut.c_str(), 1);
    EXPECT_EQ(grs_context_depth(), 0) << at;
    EXPECT_EQ(GRS_section_depth(), 0) << at;
  }
}

// A save makes the fonts of its texts local to the output folder: a font of another job's
// folder is copied into the output folder's database once and every text uses the copy; a
// central font, and a font already local to the folder, keep their numbers.
TEST_F(GrsText, FontsOfTextsAreMadeLocalToTheOutputFolder) {
  const std::string job_a = Path("jobA/"), job_b = Path("jobB/");
  fs::create_directories(job_a);
  fs::create_directories(job_b);
  // A central font is not copied: the font of job A comes from a font of another folder.
  const std::string other = Path("other/");
  fs::create_directories(other);
  fs::create_symlink(kNimbus, other + "NimbusSans-Regular.t1");
  fs::create_symlink(kNimbusAfm, other + "NimbusSans-Regular.afm");
  FontDirDatabase* dir =
      fontdb_database()->GetDirectory(6, nullptr, (fs::canonical(other).string() + "/").c_str(), false);
  ASSERT_NE(dir, nullptr);
  FontEntry* e = addFontFromPaths(dir, other + "NimbusSans-Regular.t1", other + "NimbusSans-Regular.afm", false, -1);
  ASSERT_NE(e, nullptr);
  e->Release();
  const int32_t in_a = fontdb_copyFontToDir(1, job_a.c_str(), FontMappingTable::Get(e, 1, "")->baseNumber + 1);
  ASSERT_GT(in_a, 0);
  char where[256] = {};
  ASSERT_EQ(fontdb_getFontJobDir(in_a, where), 0);
  ASSERT_EQ(std::strncmp(where, "file:", 5), 0) << where;
  EXPECT_EQ(fs::weakly_canonical(where + 5), fs::canonical(job_a)) << where;
  EXPECT_EQ(fontdb_copyFontToDir(1, job_b.c_str(), font), font);  // central: not copied
  OBJ* first = Text("Ab", 10, 10, 5);
  OBJ* second = Text("Cd", 10, 20, 5);
  OBJ* central_text = Text("Ef", 10, 30, 5);
  for (OBJ* t : {first, second})
    for (int i = 0; i < DA_count(CTXT_of(t)->items); ++i) CTXT_item(t, i)->font = in_a;
  for (OBJ* t : {first, second, central_text}) OBJ_insert_last(Layer(), t);
  GRS_FONT_STATE* st = new GRS_FONT_STATE;
  GRS_font_state_init(st, fs::canonical(job_b).c_str());
  for (OBJ* t : {first, second, central_text}) GRS_localise_text_fonts(t, st);
  const int32_t in_b = CTXT_item(first, 0)->font;
  EXPECT_NE(in_b, in_a);
  EXPECT_GT(in_b, 0);
  EXPECT_EQ(CTXT_item(second, 1)->font, in_b);
  EXPECT_EQ(CTXT_item(central_text, 0)->font, font);
  EXPECT_EQ(st->copied, 1);
  ASSERT_EQ(fontdb_getFontJobDir(in_b, where), 0);
  EXPECT_EQ(fs::weakly_canonical(where + 5), fs::canonical(job_b)) << where;
  // Local to job B already: nothing more to copy.
  GRS_font_state_init(st, fs::canonical(job_b).c_str());
  GRS_localise_text_fonts(first, st);
  EXPECT_EQ(CTXT_item(first, 0)->font, in_b);
  EXPECT_EQ(st->copied, 0);
  delete st;
  // The save does it for the folder it writes into.
  fs::create_directories(Path("jobC"));
  for (OBJ* t : {first, second})
    for (int i = 0; i < DA_count(CTXT_of(t)->items); ++i) CTXT_item(t, i)->font = in_a;
  Write("jobC/t.grs", 500);
  ASSERT_EQ(fontdb_getFontJobDir(CTXT_item(second, 0)->font, where), 0);
  EXPECT_EQ(fs::weakly_canonical(where + 5), fs::canonical(Path("jobC"))) << where;
  EXPECT_EQ(CTXT_item(first, 0)->font, CTXT_item(second, 0)->font);
}

// ---------------------------------------------------------------- the text records
namespace {

// One item of a GRO stream: a record (command and values) or a run of text bytes (command -1).
struct Rec {
  int command;
  std::vector<int32_t> values;
  std::string text;
};
std::vector<Rec> gRecs;

void TakeText() {
  int32_t n = 0;
  const char* t = gro_take_text(&n);
  if (t && n > 0) gRecs.push_back({-1, {}, std::string(t, static_cast<size_t>(n))});
}
void Capture(int command, int32_t count) {
  TakeText();
  std::vector<int32_t> v(static_cast<size_t>(std::min(count, 64)));
  if (!v.empty()) gro_read_ints(static_cast<int32_t>(v.size()), v.data());
  if (count > 64) gro_skip_args(command, count - 64);
  gRecs.push_back({command, v, {}});
}

// Writes a GRO drawing through body and reads it back with a dispatch table made by table
// (the capture table when null).
template <typename Body>
void RoundGro(const std::string& path, Body body, void (*decoder)(GRO_Handler*) = nullptr) {
  ASSERT_NE(gro_create(path.c_str(), 1, 0, 0, kGRO_Drawing), 0);
  ASSERT_EQ(gro_set_header_key("VERSION", 6), 1);
  body();
  ASSERT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  GRO_Handler* table = gro_new_dispatch(decoder ? gro_default_handler : Capture);
  gRecs.clear();
  if (decoder) decoder(table);
  gro_run_dispatch(table);
  if (decoder)
    GROTXT_decoder_end();
  else
    TakeText();
  gro_free_dispatch(table);
  EXPECT_EQ(gro_close(), 0);
}

void DecodeInto(GRO_Handler* table) {
  gDecoded.clear();
  GROTXT_decoder_begin(table, Decoded, nullptr);
}

// The records between the marked c_text and c_etx, text runs joined to their neighbours.
std::string AllText() {
  std::string s;
  for (const Rec& r : gRecs)
    if (r.command == -1) s += r.text;
  return s;
}
int Count(int command) {
  int n = 0;
  for (const Rec& r : gRecs) n += r.command == command;
  return n;
}
const Rec* First(int command) {
  for (const Rec& r : gRecs)
    if (r.command == command) return &r;
  return nullptr;
}

// The reader's rounded advance of an item.
int32_t ReaderAdvance(const TXT_ITEM& it) {
  double dx = 0, dy = 0;
  CTXT_advance_vector(it.font, it.code, &dx, &dy);
  return static_cast<int32_t>(std::lround(it.hs * dx / 1000));
}

std::vector<TXT_ITEM> ItemsVector(OBJ* text) {
  std::vector<TXT_ITEM> v;
  for (int i = 0; i < CTXT_item_count(text); ++i) v.push_back(*CTXT_item(text, i));
  return v;
}

}  // namespace

// The escapes of the table: glyph names where the font names the code, hexadecimal in the
// three widths where it does not; literal bytes for the rest; and how the reader takes them.
TEST_F(GrsText, TextRecordCodesAndEscapes) {
  EXPECT_EQ(txt_code_bytes(font, 'A'), "A");
  EXPECT_EQ(txt_code_bytes(font, 34), "{quotedbl}");
  EXPECT_EQ(txt_code_bytes(font, 91), "{bracketleft}");
  EXPECT_EQ(txt_code_bytes(font, 123), "{braceleft}");
  // A font that names nothing (none): the hexadecimal forms.
  EXPECT_EQ(txt_code_bytes(0, 123), "{007b}");
  EXPECT_EQ(txt_code_bytes(0, 4096), "{1000}");
  EXPECT_EQ(txt_code_bytes(0, 300), "{012c}");
  EXPECT_EQ(txt_code_bytes(0, 10), "{00a}");
  for (int k : {32, 33, 35, 59, 61, 63, 90, 94, 122, 124, 126, 128, 189, 191, 207, 209, 239, 241, 253})
    EXPECT_EQ(txt_code_bytes(0, k), std::string(1, static_cast<char>(k))) << k;
  for (int k : {0, 31, 34, 60, 62, 91, 92, 93, 123, 125, 127, 190, 208, 240, 254, 255})
    EXPECT_EQ(txt_code_bytes(0, k).front(), '{') << k;

  // Reading: names, hexadecimal, the 0xFF form (low byte first), unknown names skipped with
  // the warning, and a text without its "}" ending the characters.
  gMessages.clear();
  const std::string bytes = std::string(
      "A{00a}{nosuchglyph}{quotedbl}\xFF\x2c\x40"
      "B{unclosed and the rest");
  RoundGro(
      Path("esc.gro"),
      [&] {
        const int32_t mark[2] = {1, 0};
        gro_univ(48, mark, 2);
        const int32_t f = gro_font_number(font, 1);
        gro_univ(1, &f, 1);
        gro_literal(bytes.data(), static_cast<int32_t>(bytes.size()));
        gro_univ(30, nullptr, 0);
      },
      DecodeInto);
  std::vector<int32_t> codes;
  for (const TXT_ITEM& it : gDecoded) codes.push_back(it.code);
  const std::vector<int32_t> want = {'A', 10, 34, 0x402c, 'B'};
  EXPECT_EQ(codes, want);
  EXPECT_NE(gMessages.find("WARNING-CHAR nosuchglyph NOT IN FONT"), std::string::npos) << gMessages;
  EXPECT_NE(gMessages.find("WARNING-CHAR unclosed and the rest NOT IN FONT"), std::string::npos) << gMessages;
  auto sink = [](const TXT_ITEM* it, void* data) { static_cast<std::vector<int32_t>*>(data)->push_back(it->code); };
  // An escape is at most 127 bytes: a "}" beyond them does not close it.
  codes.clear();
  const std::string longer = "{" + std::string(130, 'a') + "}C";
  txt_render_string(static_cast<int>(longer.size()), reinterpret_cast<const uint8_t*>(longer.data()), sink, &codes);
  EXPECT_TRUE(codes.empty());
}

// The decoder's own steps under their other names: state commands set the sizes, the position
// and the paint mode the next characters take; a run of bytes gives one character record per
// byte, each placed at the advance of the one before; a rule is a record of font 0 with its
// length and thickness at the current position.
TEST_F(GrsText, DecoderStepsGiveCharacterRecordsFromTheState) {
  std::vector<TXT_ITEM> got;
  auto sink = [](const TXT_ITEM* it, void* data) { static_cast<std::vector<TXT_ITEM>*>(data)->push_back(*it); };
  // The font command names an entry of the font table of the file being read.
  const std::string path = Path("steps.gro");
  int32_t entry = 0;
  ASSERT_NE(gro_create(path.c_str(), 1, 0, 0, kGRO_Drawing), 0);
  ASSERT_EQ(gro_set_header_key("VERSION", 6), 1);
  entry = gro_font_number(font, 1);
  ASSERT_GT(entry, 0);
  ASSERT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  GROTEXT_reset();
  const struct {
    int command;
    int32_t value;
  } kState[] = {{kGRO_c_font, entry}, {kGRO_c_size, 120}, {kGRO_c_hsize, 100},
                {kGRO_c_setx, 500},   {kGRO_c_sety, 700}, {kGRO_c_pmode, 2}};
  for (const auto& k : kState) GROTEXT_state(k.command, 1, &k.value);
  GROTEXT_emit_run(2, reinterpret_cast<const uint8_t*>("AB"), sink, &got);
  ASSERT_EQ(got.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].font, font);
    EXPECT_EQ(got[i].code, i == 0 ? 'A' : 'B');
    EXPECT_EQ(got[i].index, static_cast<int32_t>(i));
    EXPECT_EQ(got[i].v, 700);
    EXPECT_EQ(got[i].vs, 120);
    EXPECT_EQ(got[i].hs, 100);
    EXPECT_EQ(got[i].blend, 2);
  }
  EXPECT_EQ(got[0].h, 500);
  EXPECT_GT(got[1].h, 500);
  const int32_t x = txt_state().setx;
  EXPECT_GT(x, got[1].h);
  GROTEXT_emit_rule(300, 12, 0, sink, &got);
  ASSERT_EQ(got.size(), 3u);
  const TXT_ITEM& rule = got[2];
  EXPECT_EQ(rule.font, 0);
  EXPECT_EQ(rule.code, 0);
  EXPECT_EQ(rule.index, 12);
  EXPECT_EQ(rule.h, x);
  EXPECT_EQ(rule.hs, x + 300);
  EXPECT_EQ(rule.v, 700);
  EXPECT_EQ(rule.vs, 700);
  EXPECT_EQ(rule.blend, 2);
  EXPECT_EQ(gro_close(), 0);
  // After a reset the state starts again from nothing.
  GROTEXT_reset();
  EXPECT_EQ(txt_state().setx, 0);
  EXPECT_EQ(txt_state().vsize, 0);
  EXPECT_EQ(txt_state().pmode, -1);
}

// The text records' reader gives a composite character as its pieces, each scaled and moved by
// the font database's composition, and advances by the character's own advance; a plain
// character is one item of itself.
TEST_F(GrsText, TextRecordsReadCompositeCharactersAsTheirPieces) {
  const int32_t access = font | 1;
  QxGlyphContext* context = fontdb_glyphContext();
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->SelectFont(access), nullptr);
  const int32_t aacute = composeGlyphName(context, "Aacute");
  ASSERT_GT(aacute, 0);
  std::vector<FONTDB_GLYPH_PIECE> pieces;
  FONTDB_GLYPH_METRICS composed;
  ASSERT_EQ(fontdb_glyph_pieces(access, static_cast<uint32_t>(aacute), &pieces, &composed), 2);
  const int32_t size = 3000, x = 500, y = 700;
  char escape[16];
  std::snprintf(escape, sizeof escape, "{%x}", static_cast<unsigned>(aacute));
  const std::string bytes = std::string(escape) + "B";
  RoundGro(
      Path("pieces.gro"),
      [&] {
        const int32_t mark[2] = {1, 0};
        gro_univ(48, mark, 2);
        const int32_t f = gro_font_number(font, 1);
        gro_univ(1, &f, 1);
        gro_univ(2, &size, 1);
        gro_univ(21, &x, 1);
        gro_univ(22, &y, 1);
        gro_literal(bytes.data(), static_cast<int32_t>(bytes.size()));
        gro_univ(30, nullptr, 0);
      },
      DecodeInto);
  ASSERT_EQ(gDecoded.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const FONTDB_GLYPH_PIECE& p = pieces[i];
    const TXT_ITEM& it = gDecoded[i];
    EXPECT_EQ(it.font, p.font);
    EXPECT_EQ(it.code, p.code);
    EXPECT_EQ(it.hs, std::lround(size * p.hscale));
    EXPECT_EQ(it.vs, std::lround(size * p.vscale));
    EXPECT_EQ(it.h, x + std::lround(it.hs * p.x / 1000.0));
    EXPECT_EQ(it.v, y + std::lround(it.vs * p.y / 1000.0));
  }
  EXPECT_EQ(gDecoded[2].font, font);
  EXPECT_EQ(gDecoded[2].code, 'B');
  EXPECT_EQ(gDecoded[2].hs, size);
  EXPECT_EQ(gDecoded[2].h, x + std::lround(size * composed.advance / 1000.0));
  EXPECT_EQ(gDecoded[2].v, y);
}

// Text items hold a font's base number, whose codes are the characters of its encoding; the
// font's outline number takes codes as glyph numbers, so an item under it would draw another
// glyph. The text records' reader therefore gives its characters the base number, also for the
// default font it takes when no FONT came.
TEST_F(GrsText, TextItemsHoldTheBaseNumberOfTheirFont) {
  auto box = [](int32_t f, int32_t code) {
    TXT_ITEM probe{};
    probe.font = f;
    probe.code = code;
    probe.vs = probe.hs = 1000;
    FONTD_BOX b{};
    return FONTD_item_box(&probe, &b) ? std::vector<double>{b.xmin, b.xmax, b.ymin, b.ymax} : std::vector<double>{};
  };
  const std::vector<double> letter = box(font, 'A');
  ASSERT_EQ(letter.size(), 4u);
  EXPECT_GT(letter[1], letter[0]);
  const int32_t outline = fontdb_outline_font(font);
  ASSERT_GT(outline, 0);
  EXPECT_NE(outline, font);
  EXPECT_NE(box(outline, 'A'), letter);
  // Read after a FONT of the file's table: the base number.
  RoundGro(
      Path("base.gro"),
      [&] {
        const int32_t mark[2] = {1, 0};
        gro_univ(48, mark, 2);
        const int32_t f = gro_font_number(outline, 1);
        gro_univ(1, &f, 1);
        gro_literal("A", 1);
        gro_univ(30, nullptr, 0);
      },
      DecodeInto);
  ASSERT_EQ(gDecoded.size(), 1u);
  EXPECT_EQ(gDecoded[0].font, font);
  EXPECT_EQ(box(gDecoded[0].font, gDecoded[0].code), letter);
}

// A line of NimbusSans writes the marked c_text, the state commands of its table once, the
// kerning and space width of the line analysis, the escapes and SETX only where the reader's
// prediction is 2 or more units off; it reads back item for item.
TEST_F(GrsText, TextRecordsOfALine) {
  OBJ* text = Text("Say \"[hi]\" now", 10, 10, 6);
  CTXT_item(text, 6)->code = 300;  // no glyph: hexadecimal
  std::vector<TXT_ITEM> items = ItemsVector(text);
  for (size_t i = 1; i < items.size(); ++i) items[i].h += 7 * static_cast<int32_t>(i);  // tracking of 7
  items[3].h += 1;                                                                      // one unit off
  items[9].h += 2;                                                                      // two units off
  for (size_t i = 10; i < items.size(); ++i) items[i].h += 2;
  const int n = static_cast<int>(items.size());
  RoundGro(Path("line.gro"), [&] { GROTXT_write_characters(n, items.data()); });
  ASSERT_FALSE(gRecs.empty());
  const Rec* open = First(48);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->values.size(), 2u);  // the mark
  EXPECT_EQ(Count(1), 1);
  EXPECT_EQ(Count(2), 1);
  EXPECT_EQ(Count(3), 0);  // HS is VS
  EXPECT_EQ(Count(11), 0);
  ASSERT_EQ(Count(4), 1);
  EXPECT_EQ(First(4)->values[0], 7);
  EXPECT_EQ(Count(7), 1);   // the spaces' width
  EXPECT_EQ(Count(13), 0);  // the item indices follow one another
  const int32_t kern = First(4)->values[0];
  const int32_t spwid = First(7)->values[0];
  // The space width: the spaces' mean advance less the kerning, in font units of the size.
  {
    int spaces = 0;
    int64_t spacesum = 0;
    for (size_t i = 0; i + 1 < items.size(); ++i)
      if (items[i].code == 32 && txt_is_blank_glyph(items[i].font, 32))
        ++spaces, spacesum += items[i + 1].h - items[i].h;
    ASSERT_EQ(spaces, 2);
    EXPECT_EQ(spwid, std::lround(1000.0 * (double(spacesum - spaces * kern) / spaces) / items[0].hs));
  }
  const int setx_count = Count(21);
  EXPECT_EQ(AllText(), "Say {quotedbl}{bracketleft}{012c}i{bracketright}{quotedbl} now");
  EXPECT_NE(First(30), nullptr);

  RoundGro(
      Path("line2.gro"), [&] { GROTXT_write_characters(n, items.data()); }, DecodeInto);
  ASSERT_EQ(gDecoded.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gDecoded[i].font, items[i].font);
    EXPECT_EQ(gDecoded[i].code, items[i].code);
    EXPECT_EQ(gDecoded[i].index, items[i].index);
    EXPECT_EQ(gDecoded[i].v, items[i].v);
    EXPECT_LE(std::abs(gDecoded[i].h - items[i].h), 1);
    EXPECT_EQ(gDecoded[i].vs, items[i].vs);
    EXPECT_EQ(gDecoded[i].hs, items[i].hs);
    EXPECT_FLOAT_EQ(gDecoded[i].reserved, 200.0f);
  }
  // Each position is the reader's prediction (its rounded advance, or the space width, plus the
  // kerning) unless the item lies 2 or more units from it, and then its own (SETX).
  int near = 0, far = 0;
  for (size_t i = 1; i < items.size(); ++i) {
    const TXT_ITEM& p = gDecoded[i - 1];
    const int32_t advance = p.code == 32 && txt_is_blank_glyph(p.font, 32) ? p.hs * spwid / 1000 : ReaderAdvance(p);
    const int32_t predicted = p.h + advance + kern;
    const int32_t off = std::abs(items[i].h - predicted);
    EXPECT_EQ(gDecoded[i].h, off >= 2 ? items[i].h : predicted) << i;
    far += off >= 2;
    near += off == 1;
  }
  EXPECT_GT(far, 0);
  EXPECT_GT(near, 0);
  EXPECT_EQ(setx_count, far);
  OBJ_delete(&text);
}

// The line analysis: one gap gives exactly that gap, gaps that all differ by more than 2 their
// plain average; no spaces, no SPWID; a font change resets the slant; indices out of sequence
// travel as command 13.
TEST_F(GrsText, TextRecordsLineAnalysis) {
  OBJ* text = Text("AVAW", 10, 10, 6);
  std::vector<TXT_ITEM> items = ItemsVector(text);
  items.resize(2);
  items[1].h += 9;
  // The line's font becomes the font layer's current font.
  EXPECT_FALSE(CTXT_select_font(0));
  ASSERT_EQ(CTXT_current_font(), -1);
  RoundGro(Path("one.gro"), [&] { GROTXT_write_characters(2, items.data()); });
  EXPECT_EQ(CTXT_current_font(), items[0].font);
  ASSERT_EQ(Count(4), 1);
  EXPECT_EQ(First(4)->values[0], items[1].h - items[0].h - ReaderAdvance(items[0]));
  EXPECT_EQ(Count(7), 0);

  items = ItemsVector(text);
  const int32_t extra[4] = {0, 10, 30, 60};  // gaps of 10, 20, 30 (differing by more than 2)
  for (int i = 0; i < 4; ++i) items[size_t(i)].h += extra[i];
  std::vector<int32_t> gaps;
  for (int i = 1; i < 4; ++i)
    gaps.push_back(items[size_t(i)].h - items[size_t(i - 1)].h - ReaderAdvance(items[size_t(i - 1)]));
  items[2].index = 40;
  items[3].index = 41;
  items[1].sl = 10;
  RoundGro(Path("avg.gro"), [&] { GROTXT_write_characters(4, items.data()); });
  ASSERT_EQ(Count(4), 1);
  EXPECT_EQ(First(4)->values[0], static_cast<int32_t>(std::lround((gaps[0] + gaps[1] + gaps[2]) / 3.0)));
  ASSERT_EQ(Count(13), 1);
  EXPECT_EQ(First(13)->values[0], 40);
  ASSERT_EQ(Count(11), 2);  // slanted, then upright again
  EXPECT_EQ(First(11)->values[0], 1280);
  OBJ_delete(&text);
}

// A two-character line whose first advance rounds up keeps its positions exactly through
// repeated writes and reads: the line analysis measures the gap from the end the reader will
// place (its rounded advance), so the kerning it writes puts the second character back where it
// was; measured from a truncated end, each save would move it on by a unit.
TEST_F(GrsText, TextRecordsKeepTwoCharacterLinesThroughRepeatedSaves) {
  OBJ* text = Text("AV", 10, 10, 6);
  std::vector<TXT_ITEM> items = ItemsVector(text);
  double dx = 0, dy = 0;
  ASSERT_TRUE(CTXT_advance_vector(items[0].font, items[0].code, &dx, &dy));
  // A size at which the first advance has a fraction of a half or more.
  int32_t size = 3000;
  while (size < 4000 && std::fmod(size * dx / 1000.0, 1.0) < 0.5) ++size;
  ASSERT_LT(size, 4000);
  for (TXT_ITEM& it : items) it.vs = it.hs = size;
  items[1].h = items[0].h + ReaderAdvance(items[0]) + 9;
  std::vector<TXT_ITEM> current = items;
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    RoundGro(
        Path("again.gro"), [&] { GROTXT_write_characters(2, current.data()); }, DecodeInto);
    ASSERT_EQ(gDecoded.size(), 2u);
    EXPECT_EQ(gDecoded[0].h, items[0].h);
    EXPECT_EQ(gDecoded[1].h, items[1].h);
    current = gDecoded;
  }
  OBJ_delete(&text);
}

// The space width of a line is the spaces' mean width less the kerning in font units of the
// size, rounded: two spaces of 167 and 168 units at a size of 500 give 335.
TEST_F(GrsText, TheSpaceWidthIsTheSpacesMeanWidthRounded) {
  OBJ* text = Text("A B C", 10, 10, 6);
  std::vector<TXT_ITEM> items = ItemsVector(text);
  ASSERT_EQ(items.size(), 5u);
  ASSERT_TRUE(txt_is_blank_glyph(items[1].font, 32));
  for (TXT_ITEM& it : items) it.vs = it.hs = 500;
  items[1].h = items[0].h + ReaderAdvance(items[0]);  // no gap: a kerning of 0
  items[2].h = items[1].h + 167;
  items[3].h = items[2].h + ReaderAdvance(items[2]);
  items[4].h = items[3].h + 168;
  RoundGro(Path("spaces.gro"), [&] { GROTXT_write_characters(5, items.data()); });
  EXPECT_EQ(Count(4), 0);
  ASSERT_EQ(Count(7), 1);
  EXPECT_EQ(First(7)->values[0], 335);
  OBJ_delete(&text);
}

// The stream of the earlier encoder (c_text without values; c_kern the H correction, c_spwid
// the item index, c_rule with its offsets, c_set the codes outside 32-255) still reads.
TEST_F(GrsText, StreamsOfTheEarlierEncoderStillRead) {
  const int32_t index = gro_font_number(font, 1);
  auto put = [](int command, std::initializer_list<int32_t> v) {
    gro_univ(command, std::data(v), static_cast<int>(v.size()));
  };
  RoundGro(
      Path("old.gro"),
      [&] {
        gro_univ(48, nullptr, 0);
        put(1, {gro_font_number(font, 1)});
        put(2, {1700});
        put(3, {1600});
        put(22, {50});
        put(4, {100});
        gro_literal("Ab", 2);
        put(7, {20});
        put(34, {300});
        put(4, {900});
        put(23, {12, 0, 500});
        gro_univ(30, nullptr, 0);
      },
      DecodeInto);
  (void)index;
  ASSERT_EQ(gDecoded.size(), 4u);
  EXPECT_EQ(gDecoded[0].code, 'A');
  EXPECT_EQ(gDecoded[0].h, 100);
  EXPECT_EQ(gDecoded[0].v, 50);
  EXPECT_EQ(gDecoded[0].vs, 1700);
  EXPECT_EQ(gDecoded[0].hs, 1600);
  EXPECT_EQ(gDecoded[0].index, 0);
  EXPECT_EQ(gDecoded[1].code, 'b');
  EXPECT_EQ(gDecoded[1].h, 100);  // positions travel by c_kern, not by advances
  EXPECT_EQ(gDecoded[1].index, 1);
  EXPECT_EQ(gDecoded[2].code, 300);
  EXPECT_EQ(gDecoded[2].index, 20);
  EXPECT_EQ(gDecoded[3].font, 0);  // the rule
  EXPECT_EQ(gDecoded[3].code, 0);
  EXPECT_EQ(gDecoded[3].index, 12);
  EXPECT_EQ(gDecoded[3].h, 1000);
  EXPECT_EQ(gDecoded[3].hs, 1500);
  EXPECT_EQ(gDecoded[3].vs, 50);
}

// A document with a NimbusSans and a DejaVu line (with escapes and spaces) writes the marked
// text records with the escapes of their fonts and reads back item for item (positions within
// a unit), and a save of the document read back gives the same bytes again.
TEST_F(GrsText, NimbusAndDejaVuLinesRoundTrip) {
  const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu is not installed";
  const std::string to = central + "DejaVuSans.ttf";
  fs::create_symlink(kDejaVu, to);
  FontEntry* e = addFontFromPaths(fontdb_database()->GetDirectory(0, nullptr, nullptr, false), to, "", false, -1);
  ASSERT_NE(e, nullptr);
  const std::string ps = e->postScriptName;
  const int32_t type = e->typeCode;
  e->Release();
  const int32_t dejavu = fontdb_findFontOT(ps.c_str(), nullptr, nullptr, type) & ~3;
  ASSERT_GT(dejavu, 0);
  const char* const s = "A \"quoted\" [text] of {braces}";
  const float at[2] = {10, 40};
  OBJ* nimbus = Text(s, 10, 20, 5);
  OBJ* tt = CTXT_from_string(at, 0, 5, dejavu, s, static_cast<int>(std::strlen(s)));
  ASSERT_NE(tt, nullptr);
  std::vector<std::vector<Item>> expected = {ItemsOf(nimbus), ItemsOf(tt)};
  // Filled texts: their painting records carry the characters.
  OBJ_append_attribute(nimbus, SolidFill(1));
  OBJ_append_attribute(tt, SolidFill(1));
  OBJ_insert_first(Layer(), tt);
  OBJ_insert_first(Layer(), nimbus);
  // The text stream (of files with drawing records) holds the escapes of both fonts' glyph names.
  const std::string a = Write("two.grs", 310);
  const std::vector<char> bytes = Bytes(a);
  const std::string text(bytes.begin(), bytes.end());
  const struct {
    const char* escape;
    size_t count;  // in the two texts
  } kEscapes[] = {
      {"{quotedbl}", 4}, {"{bracketleft}", 2}, {"{bracketright}", 2}, {"{braceleft}", 2}, {"{braceright}", 2}};
  for (const auto& x : kEscapes) {
    size_t n = 0;
    for (size_t at2 = text.find(x.escape); at2 != std::string::npos; at2 = text.find(x.escape, at2 + 1)) ++n;
    EXPECT_EQ(n, x.count) << x.escape;
  }
  EXPECT_EQ(txt_code_bytes(dejavu, 34), "{quotedbl}");
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 2u);
  std::vector<std::vector<Item>> first;
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(OBJ_is_textobj(read[i]));
    std::vector<Item> got = ItemsOf(read[i]);
    ASSERT_EQ(got.size(), expected[i].size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_LE(std::abs(got[k].h - expected[i][k].h), 1) << k;
      Item same = got[k];
      same.h = expected[i][k].h;
      EXPECT_EQ(same, expected[i][k]) << k;
    }
    first.push_back(got);
  }
  const std::string b = Write("two-b.grs", 310);
  ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
  read = Objects();
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(ItemsOf(read[i]), first[i]) << i;
  EXPECT_EQ(Bytes(b), Bytes(Write("two-c.grs", 310)));
  EXPECT_EQ(gMessages.find("NOT IN FONT"), std::string::npos) << gMessages;
}

// An underline item writes UNDERLINE with its length, thickness and half thickness at its
// position; read back it lies at the same start with the length along the line.
TEST_F(GrsText, UnderlineRecords) {
  OBJ* text = Text("Ab", 10, 10, 6);
  std::vector<TXT_ITEM> items = ItemsVector(text);
  TXT_ITEM rule{0, 0, 41, items[0].v + 30, items[0].h + 5, items[0].v + 30, items[0].h + 2005, 0, 0, 1.0f, nullptr, -1};
  items.push_back(rule);
  RoundGro(Path("rule.gro"), [&] { GROTXT_write_characters(3, items.data()); });
  const Rec* u = First(23);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->values, (std::vector<int32_t>{2000, 41, 20}));
  RoundGro(
      Path("rule2.gro"), [&] { GROTXT_write_characters(3, items.data()); }, DecodeInto);
  ASSERT_EQ(gDecoded.size(), 3u);
  const TXT_ITEM& r = gDecoded[2];
  EXPECT_EQ(r.font, 0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.index, 41);
  EXPECT_EQ(r.v, rule.v);
  EXPECT_EQ(r.vs, rule.v);
  EXPECT_EQ(r.h, rule.h);
  EXPECT_EQ(r.hs, rule.hs);
  // A rule whose second end lies at another V writes the vertical length.
  items[2].vs = items[2].v + 700;
  RoundGro(Path("rule3.gro"), [&] { GROTXT_write_characters(3, items.data()); });
  u = First(23);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->values, (std::vector<int32_t>{700, 41, 20}));
  OBJ_delete(&text);
}

// A native file whose text stream the earlier encoder wrote (testdata/kernel, the document of
// BuildTexts saved at version 500 before the text records were marked) reads its characters
// exactly: positions, indices and sizes as they were.
TEST_F(GrsText, FilesOfTheEarlierEncoderStillRead) {
  const std::string file = std::string(QX_TESTDATA_DIR) + "/kernel/text_earlier_encoder_v500.grs";
  std::vector<std::vector<Item>> expected;
  OBJ* scratch = LAYER_new();
  BuildTexts(scratch, &expected);
  OBJ_delete(&scratch);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(OBJ_is_textobj(read[i])) << i;
    EXPECT_EQ(ItemsOf(read[i]), expected[i]) << i;
  }
}

// The inline images of texts: ids by name without regard to case, a definition in the
// document's library per file (found again for the same file), missing files, the limit of
// 254, and an entry that leaves when its definition is released.
TEST_F(GrsText, InlineImageTable) {
  txt_image_reset();
  auto file = [&](int i) { return Ct(Path("img" + std::to_string(i) + ".ct")); };
  const SearchSettings settings;
  EXPECT_EQ(txt_image_filename2id("", 0), 0);
  const std::string a = file(0);
  ASSERT_EQ(txt_image_filename2id(a.c_str(), 0), 1);
  std::string upper = a;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(txt_image_filename2id(upper.c_str(), 0), 1);
  OBJ* def = txt_image_object(1);
  ASSERT_NE(def, nullptr);
  ASSERT_TRUE(OBJ_is_libdef(def));
  OBJ* ct = LIBDEF_get_contents(def, 0);
  ASSERT_TRUE(ct && OBJ_is_ctdef(ct));
  EXPECT_NE(std::string(CTDEF_get_filename(ct)).find("img0.ct"), std::string::npos);
  EXPECT_EQ(txt_image_object(0), nullptr);
  EXPECT_EQ(txt_image_object(2), nullptr);
  // The same file under another name: the library's definition again.
  const std::string dotted = folder.string() + "/./img0.ct";
  const int again = txt_image_filename2id(dotted.c_str(), 0);
  EXPECT_EQ(again, 2);
  if (again == 2 && txt_image_object(2) != def) {
    // Another spelling of the path may resolve to another name: then a definition of its own.
    EXPECT_TRUE(OBJ_is_libdef(txt_image_object(2)));
  }
  // Missing: 0; with search and the kernel's search mode on, ENOENT and the warning.
  gMessages.clear();
  const std::string missing = Path("missing.ct");
  EXPECT_EQ(txt_image_filename2id(missing.c_str(), 0), 0);
  EXPECT_EQ(txt_image_filename2id(missing.c_str(), 1), 0);  // search mode off: silently
  EXPECT_EQ(gMessages.find("ERROR-FILE IO ERROR"), std::string::npos);
  SetSearchMode(1);
  errno = 0;
  EXPECT_EQ(txt_image_filename2id(missing.c_str(), 1), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [2] " + missing), std::string::npos) << gMessages;
  // With the kernel's messages suppressed: still ENOENT, but no warning.
  gMessages.clear();
  errno = 0;
  const int was = LWQ_SetMessagesSuppressed(1);
  EXPECT_EQ(txt_image_filename2id(missing.c_str(), 1), 0);
  LWQ_SetMessagesSuppressed(was);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(gMessages.find("ERROR-FILE IO ERROR"), std::string::npos) << gMessages;
  // Up to 254 entries.
  for (int i = 1; txt_image_count() < 254; ++i) ASSERT_GT(txt_image_filename2id(file(i).c_str(), 0), 0) << i;
  const msg_callback_fn callback = msg_set_callback(&Collect);
  gOut.clear();
  EXPECT_EQ(txt_image_filename2id(file(999).c_str(), 0), 0);
  msg_set_callback(callback);
  EXPECT_EQ(gOut, "txt_image_filename2id : Too much images in the text.\n");
  EXPECT_EQ(txt_image_count(), 254);
  EXPECT_EQ(txt_image_filename2id(a.c_str(), 0), 1);  // a known name still answers
  // A released definition takes its entry (and the later ones) out of the table.
  OBJ* third = txt_image_object(3);
  ASSERT_NE(third, nullptr);
  OBJ_unlink(third);
  OBJ_delete(&third);
  EXPECT_EQ(txt_image_count(), 2);
  txt_image_reset();
}

// Where the inline images are looked for: with search asked and the kernel's search mode on,
// the path layer's search folders; otherwise the current folder, then the second folder. A
// file found is the same file as expected; a file not found gives 0 and, only for a search, the
// warning with the name. The name's own folders are kept, so "../" leaves the current folder.
TEST_F(GrsText, InlineImageFilesFoundByTheKernelsSettings) {
  const SearchSettings settings;
  const std::string current = Path("current/"), second = Path("second/"), searched = Path("searched/");
  Ct(current + "a.ct");
  Ct(second + "b.ct");
  Ct(searched + "c.ct");
  Ct(current + "d.ct");
  Ct(second + "d.ct");
  const std::string absolute = Ct(Path("abs.ct"));
  SetFolders(current, second);
  ASSERT_GT(PFS_add_search_folder(searched.c_str()), 100);
  struct Case {
    const char* name;
    int search, mode;
    std::string expected;  // the file found, empty when none
    std::string warning;   // the whole message, empty when none
  };
  const std::string kNoFile = std::strerror(ENOENT);
  const Case cases[] = {
      {"a.ct", 0, 0, current + "a.ct", ""},
      {"A.CT", 0, 0, "", ""},  // the file system's names keep their case
      {"b.ct", 0, 0, second + "b.ct", ""},
      {"d.ct", 0, 0, current + "d.ct", ""},
      {"c.ct", 0, 0, "", ""},
      {"c.ct", 1, 0, "", ""},  // search mode off: the two folders, silently
      {"c.ct", 0, 1, "", ""},  // no search asked: the two folders
      {"b.ct", 0, 1, second + "b.ct", ""},
      {"c.ct", 1, 1, searched + "c.ct", ""},
      {"some/where/c.ct", 1, 1, searched + "c.ct", ""},  // the name and type in a search folder
      {"e.ct", 1, 1, "", "ERROR-FILE IO ERROR [2] e.ct " + kNoFile + "\n"},
      {"e.ct", 0, 0, "", ""},
      {"../second/b.ct", 0, 0, second + "b.ct", ""},
      {absolute.c_str(), 0, 0, absolute, ""},
      {absolute.c_str(), 1, 1, absolute, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " search " + std::to_string(c.search) + " mode " + std::to_string(c.mode));
    txt_image_reset();
    SetSearchMode(c.mode);
    gMessages.clear();
    errno = 0;
    const int id = txt_image_filename2id(c.name, c.search);
    EXPECT_EQ(gMessages, c.warning);
    if (c.expected.empty()) {
      EXPECT_EQ(id, 0);
      if (!c.warning.empty()) {
        EXPECT_EQ(errno, ENOENT);
      }
      continue;
    }
    ASSERT_EQ(id, 1);
    OBJ* ct = LIBDEF_get_contents(txt_image_object(id), 0);
    ASSERT_TRUE(ct && OBJ_is_ctdef(ct));
    EXPECT_TRUE(fs::equivalent(CTDEF_get_filename(ct), c.expected)) << CTDEF_get_filename(ct);
  }
  // A search mode counts as on when positive.
  SetSearchMode(-1);
  EXPECT_EQ(IO_search_mode(), 0);
  SetSearchMode(2);
  EXPECT_EQ(IO_search_mode(), 1);
  txt_image_reset();
}

namespace {
std::vector<int> gLoadModes;
void RecordLoadMode(int32_t severity, const char* format, va_list args) {
  gLoadModes.push_back(KRN_get_load_mode());
  CollectMessage(severity, format, args);
}
std::vector<std::string> gReported;
void ReportFileError(const char* name) { gReported.push_back(name); }
}  // namespace

// The definition of an inline image: loaded with the kernel's load mode off and the mode put
// back after a load that fails as after one that succeeds; access mode 3; a library definition
// named by the file's name and type, the same one for the same file under any spelling of its
// name; an image the kernel refuses gives 0 with the CT list's warning. A file-error reporter
// takes the report of a file the search did not find.
TEST_F(GrsText, InlineImageDefinitions) {
  const SearchSettings settings;
  txt_image_reset();
  const std::string cmyk = Ct(Path("Photo.One.ct")), rgb = Ct(Path("rgb.ct"), 3, 3), grey = Ct(Path("grey.ct"), 0, 1);
  const std::string text = Path("text.ct");
  std::ofstream(text) << std::string(700, 'x');
  SetFolders(folder.string(), "");
  EXPECT_EQ(std::string(IO_current_folder()), folder.string() + "/");  // a folder ends in '/'
  EXPECT_STREQ(IO_second_folder(), "");
  KRN_set_load_mode(7);
  gLoadModes.clear();
  QX_PushMessageHandler(&RecordLoadMode);
  gMessages.clear();
  EXPECT_EQ(txt_image_filename2id("rgb.ct", 0), 0);
  EXPECT_EQ(gMessages, "WARNING-DONT LOAD RGB CT " + rgb + "\n");
  EXPECT_EQ(txt_image_filename2id("text.ct", 0), 0);
  QX_PopMessageHandler(&RecordLoadMode);
  EXPECT_EQ(gMessages, "WARNING-DONT LOAD RGB CT " + rgb + "\nWARNING-UNSUPPORTED CT TYPE " + text + "\n");
  EXPECT_EQ(gLoadModes, (std::vector<int>{0, 0}));
  EXPECT_EQ(KRN_get_load_mode(), 7);
  EXPECT_EQ(txt_image_count(), 0);

  const int id = txt_image_filename2id("Photo.One.ct", 0);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(KRN_get_load_mode(), 7);
  OBJ* def = txt_image_object(id);
  ASSERT_TRUE(def && OBJ_is_libdef(def));
  ASSERT_NE(def->name, nullptr);
  EXPECT_STREQ(def->name, "Photo.One.ct");
  OBJ* ct = LIBDEF_get_contents(def, 0);
  ASSERT_TRUE(ct && OBJ_is_ctdef(ct));
  EXPECT_EQ(CTDEF_get_access(ct), 3);
  OBJ* copy = CTDEF_copy(ct);
  EXPECT_EQ(CTDEF_get_access(copy), 3) << "a copy keeps the access mode";
  OBJ_delete(&copy);
  EXPECT_EQ(CTDEF_get_rows(ct), 2);
  EXPECT_EQ(CTDEF_get_columns(ct), 3);
  EXPECT_EQ(ct->parent, def);  // the library definition holds it, not the CT list
  EXPECT_EQ(CTDEF_is_in_document(ct, KRN_current_document()), 0);
  OBJ* library = LIBDEF_document_container(KRN_current_document());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(def->parent, library);
  // The same name in other case: the same id; the same file by another name: the same
  // definition under a new id.
  EXPECT_EQ(txt_image_filename2id("PHOTO.ONE.CT", 0), id);
  EXPECT_EQ(txt_image_filename2id(cmyk.c_str(), 0), 2);
  EXPECT_EQ(txt_image_object(2), def);
  // Another file: its own definition, access mode 3, named by name and type.
  ASSERT_EQ(txt_image_filename2id("grey.ct", 0), 3);
  EXPECT_NE(txt_image_object(3), def);
  EXPECT_STREQ(txt_image_object(3)->name, "grey.ct");
  EXPECT_TRUE(fs::equivalent(CTDEF_get_filename(LIBDEF_get_contents(txt_image_object(3), 0)), grey));
  EXPECT_EQ(CTDEF_get_access(LIBDEF_get_contents(txt_image_object(3), 0)), 3);
  EXPECT_EQ(KRN_get_load_mode(), 7);

  // A reporter installed: it takes the name, errno is ENOENT and no warning is given.
  SetSearchMode(1);
  gReported.clear();
  gMessages.clear();
  KRN_set_file_error_reporter(&ReportFileError);
  errno = 0;
  EXPECT_EQ(txt_image_filename2id("none.ct", 1), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(gReported, (std::vector<std::string>{"none.ct"}));
  EXPECT_EQ(gMessages, "");
  EXPECT_EQ(KRN_set_file_error_reporter(nullptr), &ReportFileError);
  txt_image_reset();
}

// An inline image of a CT file: its box about its reference point scaled and moved into the
// text, and a reference placed at the three mapped text points with every separation shown.
TEST_F(GrsText, InlineImageBoxAndPlacement) {
  txt_image_reset();
  // 400 x 300 units at 1000 units per inch: 10.16 mm wide, 7.62 mm high.
  ICT_Image* image = ICT_new(300, 400, 1000, 3, 4, 4, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  const std::string ct = Path("inline.ct");
  ASSERT_EQ(ICT_save(image, ct.c_str()), 1);
  ICT_delete(&image);
  const int id = txt_image_filename2id(ct.c_str(), 1);
  ASSERT_EQ(id, 1);
  double box[4] = {};
  ASSERT_EQ(txt_image_box(id, 100, 50, 2 * 25.4, box), 1);
  EXPECT_NEAR(box[1] - box[0], 2 * 10.16, 1e-3);
  EXPECT_NEAR(box[3] - box[2], 2 * 7.62, 1e-3);
  EXPECT_EQ(txt_image_box(2, 0, 0, 1, box), 0);
  FONTD_push_state();
  LWQ_TMatrix shift;
  LWQ_MatrixTranslate(&shift, 5, 7);
  FONTD_set_matrix(&shift);
  OBJ* placed = nullptr;
  LWQ_TMatrix m;
  ASSERT_EQ(txt_image_place(id, 100, 50, 25.4, &placed, &m), 1);
  FONTD_pop_state();
  ASSERT_NE(placed, nullptr);
  // The image's reference point (its lower left corner, 7.62 mm below its top) goes to the
  // mapped text point, where its box puts it.
  const LWQ_FPoint o = {55, 107};
  const LWQ_FPoint ref = CTDEF_get_reference_pair(LIBDEF_get_contents(txt_image_object(id), 0));
  EXPECT_NEAR(ref.y, 7.62, 1e-3);
  EXPECT_NEAR(m.tx + m.a * ref.x + m.c * ref.y, o.x, 1e-3);
  EXPECT_NEAR(m.ty + m.b * ref.x + m.d * ref.y, o.y, 1e-3);
  EXPECT_NEAR(m.a, 1, 1e-4);
  EXPECT_NEAR(m.d, 1, 1e-4);
  EXPECT_EQ(REFOBJ_of(placed)->definition, txt_image_object(id));
  OBJ_delete(&placed);
  EXPECT_EQ(txt_image_place(9, 0, 0, 1, &placed, &m), 0);
  txt_image_reset();
}

// A text with characters drawn from images keeps them through a save: each is written with
// font 0 and the string-table number of its image's file name (a name of any length, taken
// whole), so the text read back holds the same images with the same boxes and placements, and
// saving it again gives the same bytes. A character whose id names no image is left out with
// a warning.
TEST_F(GrsText, ImageCharactersSurviveASaveAndSaveAgainToTheSameBytes) {
  txt_image_reset();
  const SearchSettings settings;
  // 400 x 300 units at 1000 units per inch: 10.16 mm wide, 7.62 mm high.
  ICT_Image* image = ICT_new(300, 400, 1000, 3, 4, 4, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(ICT_save(image, Path("inline.ct").c_str()), 1);
  ICT_delete(&image);
  const std::string deep = Ct(Path("a-folder-whose-name-makes-the-path-long/") + std::string(40, 'y') + ".ct");
  ASSERT_GT(deep.size(), 63u);
  SetFolders(folder.string(), "");
  const int nearId = txt_image_filename2id("inline.ct", 1);
  const int farId = txt_image_filename2id(deep.c_str(), 1);
  ASSERT_EQ(nearId, 1);
  ASSERT_EQ(farId, 2);
  OBJ* text = Text("AB", 20, 30, 6);
  OBJ_append_attribute(text, SolidFill(1.0));
  TXT_ITEM picture = *CTXT_item(text, 1);
  picture.font = 0;
  picture.code = nearId;
  picture.h += 3000;
  picture.vs = picture.hs = 7200;
  picture.paint = nullptr;
  picture.blend = -1;
  CTXT_add_item(text, &picture);
  TXT_ITEM other = picture;
  other.code = farId;
  other.h += 4000;
  other.vs = other.hs = 3600;
  CTXT_add_item(text, &other);
  TXT_ITEM none = other;
  none.code = 9;
  none.h += 4000;
  CTXT_add_item(text, &none);
  OBJ_insert_first(Layer(), text);
  // The boxes and the placed images, item by item, of the text's image characters.
  struct Placed {
    std::string file;
    FONTD_BOX box;
    LWQ_FBox placed;
  };
  const auto images = [](OBJ* t) {
    std::vector<Placed> out;
    FONTD_push_state();
    const LWQ_TMatrix identity;
    FONTD_set_matrix(&identity);
    for (int i = 0; i < CTXT_item_count(t); ++i) {
      const TXT_ITEM& it = *CTXT_item(t, i);
      if (!TXT_is_embedded(it)) continue;
      Placed p{};
      OBJ* def = txt_image_object(it.code);
      OBJ* ct = def ? LIBDEF_get_contents(def, 0) : nullptr;
      if (ct && OBJ_is_ctdef(ct)) p.file = CTDEF_get_filename(ct);
      // An id that names no image has no box and converts to no reference.
      if (!FONTD_item_box(&it, &p.box)) continue;
      OBJ* placed = FONTD_item_to_contours(&it);
      EXPECT_TRUE(placed && OBJ_is_refobj(placed)) << i;
      if (placed) BOX_get_bbox(&p.placed, placed);
      OBJ_delete(&placed);
      out.push_back(p);
    }
    FONTD_pop_state();
    return out;
  };
  const std::vector<Placed> before = images(text);
  const auto expect_same = [&](OBJ* t) {
    const std::vector<Placed> got = images(t);
    ASSERT_EQ(got.size(), before.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].file, before[i].file) << i;
      EXPECT_NEAR(got[i].box.xmin, before[i].box.xmin, 0.05) << i;
      EXPECT_NEAR(got[i].box.xmax, before[i].box.xmax, 0.05) << i;
      EXPECT_NEAR(got[i].box.ymin, before[i].box.ymin, 0.05) << i;
      EXPECT_NEAR(got[i].box.ymax, before[i].box.ymax, 0.05) << i;
      EXPECT_NEAR(got[i].placed.xmin, before[i].placed.xmin, 1e-3) << i;
      EXPECT_NEAR(got[i].placed.xmax, before[i].placed.xmax, 1e-3) << i;
      EXPECT_NEAR(got[i].placed.ymin, before[i].placed.ymin, 1e-3) << i;
      EXPECT_NEAR(got[i].placed.ymax, before[i].placed.ymax, 1e-3) << i;
    }
  };
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NE(before[0].file.find("inline.ct"), std::string::npos);
  EXPECT_EQ(before[1].file, deep);
  const LWQ_TMatrix matrix = CTXT_of(text)->matrix;
  for (int version : {310, 500}) {
    SCOPED_TRACE(version);
    gMessages.clear();
    const std::string a = Write("a.grs", version);
    EXPECT_EQ(gMessages.find("IMAGE OF TEXT CHARACTER 9 NOT WRITTEN") != std::string::npos, version == 310)
        << gMessages;
    // The host sets the folders for each read (a read leaves the load options reset).
    SetFolders(folder.string(), "");
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    std::vector<OBJ*> read = Objects();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(OBJ_is_textobj(read[0]));
    ASSERT_EQ(CTXT_item_count(read[0]), 4);
    EXPECT_TRUE(TXT_is_glyph(*CTXT_item(read[0], 0)));
    EXPECT_TRUE(TXT_is_glyph(*CTXT_item(read[0], 1)));
    ExpectMatrixNear(CTXT_of(read[0])->matrix, matrix, 1e-5);
    expect_same(read[0]);
    const std::string b = Write("b.grs", version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second save differs";
    SetFolders(folder.string(), "");
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    read = Objects();
    ASSERT_EQ(read.size(), 1u);
    expect_same(read[0]);
    // The document of the next version is the one read back, without the id of no image.
    text = read[0];
  }
  txt_image_reset();
}

// A character of a native file that names an image file through the string table (font 0, code
// the name's number): the reader enters the file in the text's inline images and the item's code
// is its id, so the item has the image's box and converts to a reference placed there. The
// file is made record by record with the writer's record calls (the native format is the
// system's own), so that the reader is tested apart from the writer.
TEST_F(GrsText, AnImageCharacterReadFromAFileHasTheImagesBoxAndPlacement) {
  txt_image_reset();
  const SearchSettings settings;
  // 400 x 300 units at 1000 units per inch: 10.16 mm wide, 7.62 mm high.
  ICT_Image* image = ICT_new(300, 400, 1000, 3, 4, 4, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(ICT_save(image, Path("inline.ct").c_str()), 1);
  ICT_delete(&image);
  // A second image named by an absolute path longer than a tag name may be (63 characters).
  const std::string deep = Ct(Path("a-folder-whose-name-makes-the-path-long/") + std::string(40, 'x') + ".ct");
  ASSERT_GT(deep.size(), 63u);
  constexpr int kText = 143, kChars = 144;
  const std::string file = Path("imagechar.grs");
  HandMade(file, 500, [&] {
    grs_open(kGRS_STRING_TABLE, 1, 3);
    grs_put_string("inline.ct");
    grs_field(kGRS_STRINGID, 1, 1);
    grs_put_string("missing.ct");
    grs_field(kGRS_STRINGID, 1, 2);
    grs_put_string(deep.c_str());
    grs_field(kGRS_STRINGID, 1, 3);
    grs_close(kGRS_STRING_TABLE);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kText, 5, 7200, 0, 0, 0, 0);
    const double m[6] = {10, 20, 25.4 / 7200, 0, 0, 25.4 / 7200};
    grs_field_trafo(m);
    grs_open(kChars, 1, 3);
    // The image at H 300, V 500 with size 7200 (one inch a millimetre of the image), a
    // character whose file is missing, and the image of the long path.
    const int32_t found[7] = {0, 1, 0, 500, 300, 7200, 7200};
    const int32_t missing[7] = {0, 2, 0, 500, 9000, 7200, 7200};
    const int32_t far[7] = {0, 3, 0, 500, 20000, 7200, 7200};
    grs_field_array(kGRS_COMPOSED_CHAR, 7, found);
    grs_field_array(kGRS_COMPOSED_CHAR, 7, missing);
    grs_field_array(kGRS_COMPOSED_CHAR, 7, far);
    grs_close(kChars);
    grs_close(kText);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  SetFolders(folder.string(), "");
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(OBJ_is_textobj(read[0]));
  ASSERT_EQ(CTXT_item_count(read[0]), 2) << "the character of the missing file is dropped";
  const TXT_ITEM item = *CTXT_item(read[0], 0);
  ASSERT_TRUE(TXT_is_embedded(item));
  ASSERT_EQ(txt_image_count(), 2);
  EXPECT_EQ(item.code, 1);
  EXPECT_EQ(CTXT_item(read[0], 1)->code, 2);
  OBJ* far_def = txt_image_object(2);
  ASSERT_NE(far_def, nullptr);
  EXPECT_EQ(std::string(CTDEF_get_filename(LIBDEF_get_contents(far_def, 0))), deep);
  OBJ* def = txt_image_object(item.code);
  ASSERT_NE(def, nullptr);
  OBJ* ct = LIBDEF_get_contents(def, 0);
  ASSERT_TRUE(ct && OBJ_is_ctdef(ct));
  EXPECT_NE(std::string(CTDEF_get_filename(ct)).find("inline.ct"), std::string::npos);
  // The item's box: the image about its reference point, one millimetre 7200 / 25.4 units.
  const double k = 7200 / 25.4;
  FONTD_BOX box;
  ASSERT_TRUE(FONTD_item_box(&item, &box));
  EXPECT_NEAR(box.xmax - box.xmin, 10.16 * k, 0.05);
  EXPECT_NEAR(box.ymax - box.ymin, 7.62 * k, 0.05);
  const LWQ_FPoint ref = CTDEF_get_reference_pair(ct);
  EXPECT_NEAR(box.xmin, item.h - ref.x * k, 0.05);
  EXPECT_NEAR(box.ymin, item.v - ref.y * k, 0.05);
  // Its conversion: a reference to the image placed where its box is, every separation shown.
  FONTD_push_state();
  const LWQ_TMatrix identity;
  FONTD_set_matrix(&identity);
  OBJ* placed = FONTD_item_to_contours(&item);
  LWQ_TMatrix m;
  OBJ* other = nullptr;
  ASSERT_TRUE(EMBED_object(item.code, static_cast<float>(item.v), static_cast<float>(item.h),
                           static_cast<float>(item.vs), &other, &m));
  FONTD_pop_state();
  ASSERT_NE(placed, nullptr);
  ASSERT_TRUE(OBJ_is_refobj(placed));
  EXPECT_EQ(REFOBJ_of(placed)->definition, def);
  LWQ_FBox b;
  BOX_get_bbox(&b, placed);
  EXPECT_NEAR(b.xmin, box.xmin, 0.05);
  EXPECT_NEAR(b.xmax, box.xmax, 0.05);
  EXPECT_NEAR(b.ymin, box.ymin, 0.05);
  EXPECT_NEAR(b.ymax, box.ymax, 0.05);
  EXPECT_NEAR(m.a, k, 1e-3);
  EXPECT_NEAR(m.d, k, 1e-3);
  OBJ_delete(&placed);
  OBJ_delete(&other);
  // An id that names no image: no box, no object, an empty contour object.
  TXT_ITEM bad = item;
  bad.code = 3;
  EXPECT_FALSE(FONTD_item_box(&bad, &box));
  EXPECT_FALSE(EMBED_object(3, 0, 0, 7200, &other, &m));
  EXPECT_EQ(other, nullptr);
  OBJ* empty = FONTD_item_to_contours(&bad);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(empty), 0);
  OBJ_delete(&empty);
  // The placed box: the image at the placed position and size; none for the id of no image.
  FONTD_push_state();
  FONTD_set_matrix(&identity);
  FONTD_PLACED p;
  FONTD_place_item(&item, &p, nullptr);
  FONTD_BOX pb;
  ASSERT_TRUE(FONTD_placed_box(&p, &pb));
  EXPECT_NEAR(pb.xmax - pb.xmin, 10.16 * p.vs / 25.4, 0.05);
  EXPECT_NEAR(pb.ymax - pb.ymin, 7.62 * p.vs / 25.4, 0.05);
  FONTD_place_item(&bad, &p, nullptr);
  EXPECT_FALSE(FONTD_placed_box(&p, &pb));
  FONTD_pop_state();
  // A text of a rule, the image and the id of no image: its item box covers the rule and the
  // image only, and its outlines are the rule and the placed image.
  OBJ* text = CTXT_new();
  CTXT_of(text)->matrix = LWQ_TMatrix{};
  const TXT_ITEM rule{0, 0, 100, 5000, 0, 5000, 300, 0, 0, 1.0f, nullptr, -1};
  bad.h = 90000;
  CTXT_add_item(text, &rule);
  CTXT_add_item(text, &item);
  CTXT_add_item(text, &bad);
  int32_t vmin, vmax, hmin, hmax;
  CTXT_get_item_box(text, &vmin, &vmax, &hmin, &hmax);
  EXPECT_EQ(hmin, 0);
  EXPECT_NEAR(hmax, box.xmax, 1);
  EXPECT_NEAR(vmin, box.ymin, 1);
  EXPECT_EQ(vmax, 5050);
  OBJ_append_attribute(text, SolidFill(1.0));
  OBJ* group = CTXT_to_outlines(text);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(OBJ_child_count(group), 2);
  // The rule takes the text's fill; the placed image keeps its own colours.
  EXPECT_TRUE(OBJ_is_cntobj(group->first_child));
  EXPECT_NE(group->first_child->attributes, nullptr);
  EXPECT_TRUE(OBJ_is_refobj(group->first_child->next));
  EXPECT_EQ(group->first_child->next->attributes, nullptr);
  OBJ_delete(&group);
  OBJ_delete(&text);
}

// Text-engine objects in GRO output and their content, over an engine of the test's (the text
// engine is outside the system): the kernel's open starts the text module's render modes;
// below level 4 a skewed or mirrored engine text is refused with nothing written; kind 2 and
// a drawing with marked runs go out as the converted text; otherwise the kernel opens the text
// placement and the engine writes its characters at scale / 7200. The content is a copy that
// outlives the temporary conversion.
namespace {
struct EngineText {
  OBJ* object = nullptr;  // the stand-in object the engine draws
  OBJ* converted = nullptr;
  int kind = 0;
  std::int32_t mark = -1;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  std::vector<double> scales;
};
EngineText gEngineText;
int EngineIs(OBJ* o) { return o && o == gEngineText.object; }
int EngineKind(OBJ*) { return gEngineText.kind; }
void EnginePlacement(OBJ*, float m[6], float origin[2]) {
  std::copy(gEngineText.matrix, gEngineText.matrix + 6, m);
  origin[0] = 10;
  origin[1] = 20;
}
void EngineDraw(OBJ*) {
  std::int32_t run[12];
  std::fill(run, run + 12, -1);
  run[11] = gEngineText.mark;
  RL_emit_run(run, sizeof run);
}
OBJ* EngineFromRuns(OBJ*, DA*, const float*) { return OBJ_copy(gEngineText.converted); }
void EngineScale(OBJ*, double scale) {
  gEngineText.scales.push_back(scale);
  for (int i = 0; i < CTXT_item_count(gEngineText.converted); ++i) {
    GROTXT_emit_state(CTXT_item(gEngineText.converted, i));
    GROTXT_emit_glyph(CTXT_item(gEngineText.converted, i));
  }
}
}  // namespace

TEST_F(GrsText, TextEngineObjectsInGroOutput) {
  ASSERT_NE(TXE_object_list(0), nullptr);  // started with the kernel's text module
  ASSERT_NE(TXE_object_list(1), nullptr);
  EXPECT_EQ(TXE_object_list(2), nullptr);
  OBJ* stand_in = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ* converted = Text("Eng", 0, 0, 4);
  gEngineText = EngineText{};
  gEngineText.object = stand_in;
  gEngineText.converted = converted;
  TXE_ENGINE engine{};
  engine.is_text_engine_object = &EngineIs;
  engine.kind = &EngineKind;
  engine.placement = &EnginePlacement;
  engine.draw = &EngineDraw;
  engine.text_from_runs = &EngineFromRuns;
  engine.write_scale = &EngineScale;
  TXE_set_engine(&engine);
  struct Restore {
    ~Restore() { TXE_set_engine(nullptr); }
  } restore;

  // The content: a copy of the items, for a kernel text and for the engine's object.
  for (OBJ* o : {converted, stand_in}) {
    DA* items = TXE_text_content(o);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(DA_count(items), 3);
    EXPECT_EQ(static_cast<const TXT_ITEM*>(DA_at(items, 2))->code, CTXT_item(converted, 2)->code);
    DA_free(items);
    TXT_ITEM item{};
    EXPECT_EQ(TXE_text_value(o, 1, &item), 1);
    EXPECT_EQ(item.code, CTXT_item(converted, 1)->code);
    EXPECT_EQ(TXE_text_value(o, 3, &item), 0);
  }
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 1, 1);
  EXPECT_EQ(TXE_text_content(plain), nullptr);
  EXPECT_EQ(TXE_write_gro(plain, 600, 4, 0), 0);

  const std::string path = Path("engine.gro");
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  struct Case {
    const char* name;
    float matrix[6];
    int kind, level, flags;
    std::int32_t mark;
    int result;
    bool written, throughEngine;
  };
  const Case cases[] = {
      {"skewed at level 3", {1, 0, 0.5f, 1, 0, 0}, 0, 3, 0, -1, 0, false, false},
      {"mirrored at level 3", {1, 0, 0, -1, 0, 0}, 0, 3, 0, -1, 0, false, false},
      {"kind 2: the converted text", {1, 0, 0, 1, 0, 0}, 2, 4, 0, -1, 1, true, false},
      {"marked runs: the converted text", {1, 0, 0, 1, 0, 0}, 0, 3, 0, 5, 1, true, false},
      {"marked runs with flags: the engine", {1, 0, 0, 1, 0, 0}, 0, 4, 1, 5, 1, true, true},
      {"level 4: a placement the engine fills", {2, 0, 0.5f, 2, 0, 0}, 0, 4, 0, -1, 1, true, true},
      {"level 3: a positioned text", {0, 1, -1, 0, 0, 0}, 1, 3, 0, -1, 1, true, true},
  };
  int engineWrites = 0, writtenTexts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(c.matrix, c.matrix + 6, gEngineText.matrix);
    gEngineText.kind = c.kind;
    gEngineText.mark = c.mark;
    gEngineText.scales.clear();
    const auto before = gro_current_file()->outPosition;
    EXPECT_EQ(TXE_write_gro(stand_in, 600, c.level, c.flags), c.result);
    EXPECT_EQ(gro_current_file()->outPosition != before, c.written);
    EXPECT_EQ(gEngineText.scales, c.throughEngine ? std::vector<double>{600.0 / 7200} : std::vector<double>{});
    engineWrites += c.throughEngine ? 1 : 0;
    writtenTexts += c.written ? 1 : 0;
  }
  EXPECT_EQ(RL_depth(), 0);
  ASSERT_EQ(grs_end(), 1);

  // Every text written reads back as the converted text's characters.
  ASSERT_TRUE(DecodeTexts(path));
  EXPECT_EQ(engineWrites, 3);
  ASSERT_EQ(gDecoded.size(), std::size_t(3 * writtenTexts));
  for (std::size_t i = 0; i < gDecoded.size(); ++i)
    EXPECT_EQ(gDecoded[i].code, CTXT_item(converted, int(i % 3))->code) << i;
  for (OBJ* o : {stand_in, converted, plain}) OBJ_delete(&o);
}

// The text module's memory report: 72 bytes for its two empty lists, 24 more per listed object
// and the object's own size.
TEST_F(GrsText, TextModuleListsMemoryReport) {
  ASSERT_NE(TXE_object_list(0), nullptr);
  EXPECT_EQ(TXE_memory_size(), 72);
  OBJ* text = Text("ab", 0, 0, 4);
  SGL_ptrcell* cell = SGL_add_ptr(TXE_object_list(1), text);
  EXPECT_EQ(TXE_memory_size(), 72 + 24 + OBJ_memory_size(text));
  SGL_remove_ptrcell(TXE_object_list(1), cell);
  EXPECT_EQ(TXE_memory_size(), 72);
  OBJ_delete(&text);
}

// From version 400 on the file has no GRO drawing records, so a text's characters go as
// COMPOSED_CHAR records: read back every character is where it was, to the unit, and a second
// save gives the same bytes. Below 400 a one-run text keeps the stream form.
TEST_F(GrsText, FilesWithoutDrawingRecordsKeepExactCharacterPositions) {
  // Kerned pairs and odd sizes: the reader's predicted positions differ from the set ones by
  // one unit here and there.
  OBJ* text = Text("AVAWAy To. Wa, Ty; 2645 AVgQ&", 12.3456f, 30, 6.789);
  ASSERT_NE(text, nullptr);
  for (int i = 0; i < CTXT_item_count(text); ++i) CTXT_item(text, i)->h += (i * 7) % 3;
  const std::vector<Item> expected = ItemsOf(text);
  OBJ_insert_first(Layer(), text);
  for (int version : {400, 500}) {
    SCOPED_TRACE(version);
    const std::string a = Write("exact.grs", version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    ASSERT_EQ(Objects().size(), 1u);
    ASSERT_TRUE(OBJ_is_textobj(Objects()[0]));
    EXPECT_EQ(ItemsOf(Objects()[0]), expected);
    const std::string b = Write("exact-b.grs", version);
    EXPECT_EQ(Bytes(a), Bytes(b));
  }
}

// While the reader traces, the text stream's c_text prints "C_TEXT %d %d" with its first two
// values and its c_etx prints "C_ETX"; untraced they print nothing.
TEST_F(GrsText, TheTextStreamTracesItsTextRecords) {
  const std::string path = Path("traced.grs");
  HandMade(path, [&] {
    const int32_t n = gro_font_number(font, 1);
    grs_open(143, 5, 7200, 0, 0, 0, 0);
    grs_open(144, 2, 2, 1);
    const int32_t text[3] = {7, 9, 11};
    gro_univ(48, text, 3);
    gro_univ(1, &n, 1);
    gro_literal("AB", 2);
    gro_univ(30, nullptr, 0);
    grs_close(144);
    grs_close(143);
  });
  const msg_callback_fn callback = msg_set_callback(&Collect);
  for (const int trace : {1, 0}) {
    gOut.clear();
    GRS_set_trace(trace);
    EXPECT_GE(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    GRS_set_trace(0);
    EXPECT_EQ(gOut.find("C_TEXT 7 9\n") != std::string::npos, trace == 1) << gOut;
    EXPECT_EQ(gOut.find("C_ETX\n") != std::string::npos, trace == 1) << gOut;
  }
  msg_set_callback(callback);
}

// The drawing records of boxes and texts in a file with drawing records: a filled and stroked
// box paints its rectangle path (c_pathmode -1, the paint mode and colour, the path, c_fill;
// then c_width, c_join, the path and c_stroke), a box with a fill mask clips to its rectangle,
// and a text filled by an overprinting SOLID paints its characters in c_pathmode 0 twice: in
// mode 1 in a knock-out colour of the ink it holds at 0, then in mode 6. Read back, the file
// gives the same objects, the text's characters once.
TEST_F(GrsText, BoxesAndTextsWriteTheirPaintingRecords) {
  const int P = kGRO_c_pathmode, M = kGRO_c_pmode, Co = kGRO_c_color, Mv = kGRO_c_move, L = kGRO_c_pline,
            Cl = kGRO_c_close, F = kGRO_c_fill, W = kGRO_c_width, J = kGRO_c_join, S = kGRO_c_stroke, C = kGRO_c_clip,
            T = kGRO_c_text, E = kGRO_c_etx, Sc = kGRO_c_sect;
  INK* black = INKDB_process_ink("K");
  INK* cyan = INKDB_process_ink("C");
  ASSERT_NE(black, nullptr);
  ASSERT_NE(cyan, nullptr);
  OBJ* box = BXO_new(LWQ_FPoint{5, 5}, LWQ_FPoint{30, 0}, LWQ_FPoint{0, 12});
  OBJ_append_attribute(box, SolidFill(black, 0.5));
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), SolidHandle(cyan, 1.0));
  STROKEPAINT_get_stroke(stroke)->width = 0.5f;
  OBJ_append_attribute(box, stroke);
  // A box turned by 90 degrees: its width runs down the page.
  OBJ* masked = BXO_new(LWQ_FPoint{60, 5}, LWQ_FPoint{0, 20}, LWQ_FPoint{-10, 0});
  OBJ_append_attribute(masked, FILLMASK_new());
  OBJ* text = Text("Knock", 20, 60, 6);
  const std::vector<Item> characters = ItemsOf(text);
  PAINT* paint = SOLID_new();
  SOLID_add_ink(paint, black, 1.0);
  SOLID_add_ink(paint, cyan, 0.0);
  ATTR* fill = FillWith(paint);
  // Blend byte 0 with overprint: mode 6.
  ATTR_get_paint_ref(fill)->flags =
      (ATTR_get_paint_ref(fill)->flags & ~uint32_t{PAINTREF_BLEND_MASK}) | uint32_t{PAINTREF_OVERPRINT};
  OBJ_append_attribute(text, fill);
  // Written from the last child to the first: the box, the masked box, the text.
  OBJ_insert_first(Layer(), box);
  OBJ_insert_first(Layer(), masked);
  OBJ_insert_first(Layer(), text);
  const std::string path = Write("painted.grs", 310);
  ReadRecords(path, {Mv, L, Cl, W, J, S, T, E});
  const auto first = std::find(gCommands.begin(), gCommands.end(), P);
  ASSERT_NE(first, gCommands.end());
  const std::size_t at = std::size_t(first - gCommands.begin());
  const std::vector<int> painted(first, gCommands.end());
  EXPECT_EQ(painted, (std::vector<int>{P, M,  Co, Mv, L, Cl, F,                // the box's fill
                                       P, M,  Co, W,  J, Mv, L, Cl, S,         // its stroke
                                       P, Mv, L,  Cl, C,                       // the masked box's clip
                                       P, M,  Co, Sc, T, E,  M, Co, Sc, T, E,  // the text, twice, placed
                                       C}));                                   // the page ends the clip
  const auto u = [](double mm) { return static_cast<std::int32_t>(std::lround(mm * kGRS_Resolution / 25.4)); };
  // The box's path: its origin (y, x), then the corners relative to each other.
  EXPECT_EQ(gArgs[at + 3], (std::vector<std::int32_t>{u(5), u(5)}));
  EXPECT_EQ(gArgs[at + 4], (std::vector<std::int32_t>{0, u(35) - u(5), u(17) - u(5), 0, 0, u(5) - u(35)}));
  EXPECT_EQ(ArgOf(at + 0, 0), -1);
  EXPECT_EQ(ArgOf(at + 1, 0), 4);  // a fill of blend byte 0 without overprint
  EXPECT_EQ(ArgOf(at + 32, 0), 0);
  EXPECT_EQ(ArgOf(at + 10, 0), u(0.5));
  // The turned box: from (60, 5) down 20 and left 10.
  EXPECT_EQ(gArgs[at + 17], (std::vector<std::int32_t>{u(5), u(60)}));
  EXPECT_EQ(gArgs[at + 18], (std::vector<std::int32_t>{u(25) - u(5), 0, 0, u(50) - u(60), u(5) - u(25), 0}));
  EXPECT_EQ(ArgOf(at + 20, 0), 1);
  // The text: path mode 0, knocked out in mode 1, then painted in mode 6 in another colour.
  EXPECT_EQ(ArgOf(at + 21, 0), 0);
  EXPECT_EQ(ArgOf(at + 22, 0), 1);
  EXPECT_EQ(ArgOf(at + 27, 0), 6);
  EXPECT_NE(ArgOf(at + 23, 0), ArgOf(at + 28, 0));
  EXPECT_NE(ArgOf(at + 2, 0), ArgOf(at + 6, 0)) << "the fill and the stroke in their own colours";

  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 3u);
  ASSERT_TRUE(OBJ_is_textobj(read[0]));
  const std::vector<Item> got = ItemsOf(read[0]);
  ASSERT_EQ(got.size(), characters.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_LE(std::abs(got[k].h - characters[k].h), 1) << k;
    EXPECT_EQ(got[k].code, characters[k].code) << k;
  }
  ASSERT_TRUE(OBJ_is_box(read[1]));
  ASSERT_NE(read[1]->attributes, nullptr);
  EXPECT_TRUE(ATTR_is_fillmask(read[1]->attributes));
  ASSERT_TRUE(OBJ_is_box(read[2]));
  const BXO* b = reinterpret_cast<const BXO*>(read[2]);
  EXPECT_NEAR(b->width, 30, 1e-4);
  EXPECT_NEAR(b->height, 12, 1e-4);
  ASSERT_NE(read[2]->attributes, nullptr);
  EXPECT_TRUE(ATTR_is_fillpaint(read[2]->attributes));
  ASSERT_NE(read[2]->attributes->next, nullptr);
  EXPECT_TRUE(ATTR_is_strokepaint(read[2]->attributes->next));
}

namespace {

// What a message sent while a page is written sees: the exception mode; it also leaves a
// temporary override of the renderer behind, as drawing during the page may.
int gModeDuringPage = -1;
void* gRootDuringPage = nullptr;
bool gFlaggedDuringPage = false;
void DuringPage(int32_t, const char* format, va_list args) {
  char text[512];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (!std::strstr(text, "TEXT WRITTEN AS OUTLINES")) return;
  gModeDuringPage = LWQ_GetExceptionMode();
  gRootDuringPage = IO_get_save_root_raw();
  OBJ* page = KRN_current_document()->first_child;
  gFlaggedDuringPage = (page->flags & 0x400) != 0;
  VIGSTACK_push(nullptr);
}

}  // namespace

// A page is written as the save's root with flag 0x400, with kernel errors as structured
// exceptions, and the renderer's overrides made while it is written are dropped at its end;
// with QUOR_CLIP_ON_MARGINS (on by default) and the file's page flag, its drawing is clipped to
// the page with its margins.
TEST_F(GrsText, PagesClipToTheirMarginsAndEndTheirOverrides) {
  OBJ* page = KRN_current_document()->first_child;
  PAGE_set_size(page, 200, 100);
  PAGE_set_margins(page, 3, 4, 5, 6);
  OBJ* text = Text("Hi", 10, 10, 8);
  OBJ_append_attribute(text, SolidFill(1));
  OBJ_insert_first(Layer(), text);

  // Version 200 has no font table: the text goes as outlines, with a warning during the page.
  const VIGSTACK_ENTRY* before = VIGSTACK_top();
  const int depth = LWQ_ExceptionModeDepth();
  ASSERT_EQ(LWQ_GetExceptionMode(), 1);
  ASSERT_TRUE(QX_PushMessageHandler(&DuringPage));
  Write("guarded.grs", 200);
  QX_PopMessageHandler(&DuringPage);
  EXPECT_EQ(gModeDuringPage, 0);
  // The page is the save's root and carries flag 0x400 while it is written, neither after.
  EXPECT_EQ(gRootDuringPage, page);
  EXPECT_TRUE(gFlaggedDuringPage);
  EXPECT_EQ(page->flags & 0x400, 0u);
  EXPECT_NE(IO_get_save_root_raw(), static_cast<void*>(page));
  EXPECT_EQ(VIGSTACK_top(), before);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);

  const auto u = [](double mm) { return static_cast<std::int32_t>(std::lround(mm * kGRS_Resolution / 25.4)); };
  const struct {
    const char* name;
    int page_flag, option;
    bool clipped;
  } cases[] = {
      {"page flag, option on", 1, 1, true}, {"page flag, option off", 1, 0, false}, {"no page flag", 0, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PAGE_set_rsp(page, c.page_flag);
    const std::string path = Path("clipped.grs");
    GRS_reset_write_options();
    int version = 310;
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    int option = c.option;
    ASSERT_EQ(IO_set_save_option("QUOR_CLIP_ON_MARGINS", kIO_Integer, &option), 0);
    ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
    option = 1;
    IO_set_save_option("QUOR_CLIP_ON_MARGINS", kIO_Integer, &option);
    ReadRecords(path, {kGRO_c_box});
    const auto box = std::find(gCommands.begin(), gCommands.end(), kGRO_c_box);
    ASSERT_EQ(box != gCommands.end(), c.clipped);
    if (!c.clipped) continue;
    const std::size_t at = std::size_t(box - gCommands.begin());
    ASSERT_GE(at, 1u);
    ASSERT_LT(at + 1, gCommands.size());
    // The page's first drawing records: the box from the top left corner of the margins, of
    // the page's size widened by them, as the clip; the page's end ends it.
    EXPECT_EQ(gCommands[at - 1], kGRO_c_pathmode);
    EXPECT_EQ(ArgOf(at - 1, 0), -1);
    EXPECT_EQ(gArgs[at], (std::vector<std::int32_t>{u(-3), u(-5), u(107), u(211)}));
    EXPECT_EQ(gCommands[at + 1], kGRO_c_clip);
    EXPECT_EQ(ArgOf(at + 1, 0), 1);
    EXPECT_EQ(std::find(gCommands.begin(), gCommands.begin() + std::ptrdiff_t(at), kGRO_c_fill),
              gCommands.begin() + std::ptrdiff_t(at));
    EXPECT_EQ(gCommands.back(), kGRO_c_clip);
    EXPECT_EQ(ArgOf(gCommands.size() - 1, 0), 0);
  }
}

// Characters painted in a vignette paint in a file before version 410 paint in a copy of the
// vignette's first stop, marked as a stop copy; from version 410 they keep the vignette.
TEST_F(GrsText, OlderFilesPaintVignetteCharactersInAStopCopy) {
  INK* cyan = INKDB_process_ink("C");
  ASSERT_NE(cyan, nullptr);
  for (const int version : {320, 410}) {
    SCOPED_TRACE(version);
    // A fresh text in the current document's layer, in a vignette paint of its table.
    OBJ_delete_children(Layer());
    PAINT* first = SOLID_new();
    SOLID_add_ink(first, cyan, 0.8);
    PAINT* last = SOLID_new();
    SOLID_add_ink(last, cyan, 0.1);
    PAINT_HANDLE* ramp = OwnPaint(VIGPAI_new_two_stops(PAI_handle_new(first), PAI_handle_new(last)));
    OBJ* text = Text("Vg", 10, 20, 6);
    for (int i = 0; i < CTXT_item_count(text); ++i) {
      CTXT_item(text, i)->paint = GRS_paint_slot(ramp);
      CTXT_item(text, i)->blend = 6;
    }
    OBJ_insert_first(Layer(), text);
    const std::string path = Write("stops.grs", version);
    ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    const std::vector<OBJ*> read = Objects();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(OBJ_is_textobj(read[0]));
    ASSERT_EQ(CTXT_item_count(read[0]), 2);
    for (int i = 0; i < 2; ++i) {
      const TXT_ITEM* it = CTXT_item(read[0], i);
      ASSERT_NE(it->paint, nullptr);
      ASSERT_NE(it->paint->paint, nullptr);
      EXPECT_EQ(it->blend, 6);
      if (version == 410) {
        EXPECT_TRUE(PAI_is_vignette(it->paint->paint));
        EXPECT_FALSE(it->paint->paint->flags & PAI_STOP_COPY);
        continue;
      }
      ASSERT_TRUE(PAI_is_solid(it->paint->paint));
      EXPECT_TRUE(it->paint->paint->flags & PAI_STOP_COPY);
      ASSERT_EQ(SOLID_ink_count(it->paint->paint), 1);
      EXPECT_NEAR(SOLID_entry(it->paint->paint, 0)->tint, 0.8, 1e-3);
    }
    // Both characters share the one copy made for the paint.
    EXPECT_EQ(CTXT_item(read[0], 0)->paint, CTXT_item(read[0], 1)->paint);
  }
}

// A turned text's painting records place its characters: a section whose transform, read in
// the file's units, is the text transform (its translation at the output's resolution, its
// linear part taking the characters' text units), and inside it the characters in text units.
// A text made from the section's transform and the characters read back has the outlines of
// the text's own outline conversion, glyph by glyph.
TEST_F(GrsText, PaintedCharactersStandWhereTheTextsOutlinesAre) {
  const float at[2] = {25, 40};
  const int32_t sans = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3;
  OBJ* text = CTXT_from_string(at, 30 * M_PI / 180, 8, sans, "Placed", 6);
  ASSERT_NE(text, nullptr);
  OBJ_append_attribute(text, SolidFill(1));
  OBJ* outlines = CTXT_to_outlines(text);
  ASSERT_NE(outlines, nullptr);
  const LWQ_TMatrix m = CTXT_of(text)->matrix;
  const int count = CTXT_item_count(text);
  OBJ_insert_first(Layer(), text);
  const std::string path = Write("placed.grs", 310);

  ReadRecords(path, {kXfrm, kGRO_c_text});
  const auto painting = std::find(gCommands.begin(), gCommands.end(), kGRO_c_pathmode);
  const auto section = std::find(painting, gCommands.end(), kGRO_c_sect);
  ASSERT_NE(section, gCommands.end());
  const std::size_t s = std::size_t(section - gCommands.begin());
  ASSERT_LT(s + 2, gCommands.size());
  EXPECT_EQ(gCommands[s + 1], kXfrm);
  EXPECT_EQ(gCommands[s + 2], kGRO_c_text);
  EXPECT_EQ(std::count(gCommands.begin(), gCommands.end(), kGRO_c_text), 1);  // painted once
  const double perMm = kGRS_Resolution / 25.4, linear = kGRS_Resolution * 7200 / 25.4;
  EXPECT_EQ(ArgOf(s + 1, 1), std::lround(25 * perMm));
  EXPECT_EQ(ArgOf(s + 1, 0), std::lround(40 * perMm));
  EXPECT_NEAR(ArgOf(s + 1, 2), m.a * linear, 1);
  EXPECT_NEAR(ArgOf(s + 1, 3), m.b * linear, 1);
  EXPECT_NEAR(ArgOf(s + 1, 4), m.c * linear, 1);
  EXPECT_NEAR(ArgOf(s + 1, 5), m.d * linear, 1);
  EXPECT_NEAR(ArgOf(s + 1, 2), std::cos(30 * M_PI / 180) * kGRS_Resolution, 2);

  // The text a raster processor draws from these records.
  LWQ_TMatrix drawn;
  drawn.tx = ArgOf(s + 1, 1) / perMm;
  drawn.ty = ArgOf(s + 1, 0) / perMm;
  drawn.a = ArgOf(s + 1, 2) / linear;
  drawn.b = ArgOf(s + 1, 3) / linear;
  drawn.c = ArgOf(s + 1, 4) / linear;
  drawn.d = ArgOf(s + 1, 5) / linear;
  ASSERT_TRUE(DecodeTexts(path));
  ASSERT_EQ(gDecoded.size(), std::size_t(count));
  OBJ* redrawn = CTXT_new_with_items(&drawn, nullptr);
  for (const TXT_ITEM& it : gDecoded) CTXT_add_item(redrawn, &it);
  OBJ_append_attribute(redrawn, SolidFill(1));
  OBJ* again = CTXT_to_outlines(redrawn);
  ASSERT_NE(again, nullptr);
  OBJ* a = outlines->first_child;
  OBJ* b = again->first_child;
  int glyphs = 0;
  for (; a && b; a = a->next, b = b->next, ++glyphs) {
    SCOPED_TRACE(glyphs);
    LWQ_FBox want, got;
    BOX_get_bbox(&want, a);
    BOX_get_bbox(&got, b);
    EXPECT_GT(want.xmax - want.xmin, 1);  // a glyph of its size, not at the page origin
    EXPECT_NEAR(got.xmin, want.xmin, 0.01);
    EXPECT_NEAR(got.xmax, want.xmax, 0.01);
    EXPECT_NEAR(got.ymin, want.ymin, 0.01);
    EXPECT_NEAR(got.ymax, want.ymax, 0.01);
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(glyphs, count);
  for (OBJ* o : {outlines, redrawn, again}) OBJ_delete(&o);
}

// A half-opaque text paints its characters once, in mode 5 after the transparency record of
// its constant opacity (the file is then no longer rippable, its drawing not flattened), and
// reads back whole.
TEST_F(GrsText, AHalfOpaqueTextPaintsWithItsTransparency) {
  constexpr int T = 83;
  OBJ* text = Text("Half", 10, 20, 6);
  const std::vector<Item> expected = ItemsOf(text);
  ATTR* fill = SolidFill(1);
  ATTR_get_paint_ref(fill)->opacity = 0.5f;
  OBJ_append_attribute(text, fill);
  OBJ_insert_first(Layer(), text);
  const std::string path = Write("transparent.grs", 310);
  ReadRecords(path, {T, kGRO_c_text, kGRO_c_etx});
  const std::vector<int> painted(std::find(gCommands.begin(), gCommands.end(), kGRO_c_pathmode), gCommands.end());
  EXPECT_EQ(painted,
            (std::vector<int>{kGRO_c_pathmode, kGRO_c_pmode, T, kGRO_c_color, kGRO_c_sect, kGRO_c_text, kGRO_c_etx}));
  const std::size_t at = std::size_t(std::find(gCommands.begin(), gCommands.end(), T) - gCommands.begin());
  ASSERT_LT(at, gCommands.size());
  // Mode 4 (blend byte 0): first value 0.
  EXPECT_EQ(gArgs[at], (std::vector<std::int32_t>{0, 0, 5000, 10000}));
  EXPECT_EQ(ArgOf(at - 1, 0), 5);
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  const std::vector<OBJ*> read = Objects();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(OBJ_is_textobj(read[0]));
  const std::vector<Item> got = ItemsOf(read[0]);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_LE(std::abs(got[k].h - expected[k].h), 1) << k;
}
