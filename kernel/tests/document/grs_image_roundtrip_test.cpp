// Internal images of CT definitions saved in a native file and read back: one-bit, grey,
// CMYK and images with an alpha plane, named and unnamed, at the versions the writer writes.
// Each comes back with its pixels, bits, colour mode, inks (with their screens), name and
// placement, and the document dumps as it did before the save. Documents are built through
// the kernel and written and read by the real writer and reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compositing/ict.h"
#include "compositing/warppoint.h"
#include "geometry/objwarp.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "libgro/ctmgr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "kernel_test_util.h"
#include "grs_test_util.h"
#include "grs_handmade_util.h"
#include "ct_test_util.h"

namespace fs = std::filesystem;

namespace {

class GrsImageRoundTrip : public ::testing::Test, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grsimg-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    msg_set_callback(&Collect);
    QX_PushMessageHandler(&CollectMessage);
    gOut.clear();
    gMessages.clear();
    GRS_reset_write_options();
    GRS_reset_read_options();
    GRS_register_readers();
  }
  void TearDown() override {
    QX_PopMessageHandler(&CollectMessage);
    EXPECT_EQ(grs_context_depth(), 0);
    CloseKernelAndRemove(folder);
  }
};

OBJ* Layer() { return PAGE_current_layer(DOC_get_current_page(KRN_current_document())); }

std::vector<OBJ*> Objects() {
  std::vector<OBJ*> out;
  for (OBJ* o = Layer()->first_child; o; o = o->next) out.push_back(o);
  return out;
}

void ClearLayer() {
  while (OBJ* o = Layer()->first_child) {
    OBJ_unlink(o);
    OBJ_delete(&o);
  }
}

// Every plane's samples, row by row (one-bit images as their packed bit rows).
std::vector<uint8_t> Pixels(const ICT_Image* image) {
  std::vector<uint8_t> all;
  const int w = ICT_get_width(image), planes = ICT_get_planes(image);
  const bool one_bit = ICT_get_bits(image) == 1;
  std::vector<uint8_t> row(static_cast<size_t>(one_bit ? (w + 7) / 8 : w * planes));
  for (int y = 0; y < ICT_get_height(image); ++y) {
    const bool ok = one_bit ? ICT_get_bit_line(image, y, 0, row.data()) : ICT_get_byte_line(image, y, 0, 0, row.data());
    EXPECT_TRUE(ok) << y;
    // The bits after the last pixel of a row are not the image's.
    if (one_bit && w % 8) row.back() &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

// The names of an image's inks with their screens (ruling, angle, dot shape).
std::vector<std::string> InkNames(const ICT_Image* image) {
  std::vector<std::string> out;
  for (int i = 0; i < ICT_get_ink_count(image); ++i) {
    const INK* ink = ICT_get_ink(image, i);
    out.emplace_back(ink ? std::string(ink->name) + " " + std::to_string(ink->lineature) + " " +
                               std::to_string(ink->angle) + " " + std::to_string(ink->dot_shape)
                         : "(none)");
  }
  return out;
}

struct ImageCase {
  const char* label;
  int mode;  // colour model, with ICT_MODE_ALPHA for an alpha plane
  int bits;
  const char* name;  // null: the definition keeps no name of its own
  int inks;          // an image of its own inks (colour model 1): how many (black, then a spot)
};

ICT_Image* MakeImage(const ImageCase& c, int rows, int columns) {
  PTRA* inks = nullptr;
  if (c.inks > 0) {
    inks = PTRA_new(4);
    PTRA_push(inks, INK_create_process("K"));
    if (c.inks > 1) PTRA_push(inks, INK_copy(RegisteredInk("Image Spot")));
  }
  // One-bit images are line work (not contone), as the PDF import makes them.
  ICT_Image* image = ICT_new(60000, 50000, 254000, rows, columns, c.mode, c.bits, inks, c.bits == 8 ? 1 : 0, 0);
  for (int i = 0; inks && i < PTRA_count(inks); ++i) {
    auto* ink = static_cast<INK*>(PTRA_get(inks, i));
    INK_free(&ink);
  }
  PTRA_delete(&inks);
  if (!image) return nullptr;
  const int planes = ICT_get_planes(image);
  for (int y = 0; y < rows; ++y) {
    if (c.bits == 1) {
      std::vector<uint8_t> bits(static_cast<size_t>((columns + 7) / 8));
      for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(0xA5 ^ (y * 0x33) ^ static_cast<int>(i));
      EXPECT_TRUE(ICT_put_bit_line(image, bits.data(), y, 0, 0));
    } else {
      std::vector<uint8_t> row(static_cast<size_t>(columns * planes));
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(y * 37 + static_cast<int>(i) * 11);
      EXPECT_TRUE(ICT_put_byte_line(image, row.data(), y, 0, 0));
    }
  }
  return image;
}

constexpr ImageCase kCases[] = {
    {"one-bit", 0, 1, nullptr, 0},
    {"one-bit named", 0, 1, "Line art", 0},
    {"grey", 0, 8, nullptr, 0},
    {"grey named", 0, 8, "Grey picture", 0},
    {"cmyk", 4, 8, nullptr, 0},
    {"cmyk named", 4, 8, "Colour picture", 0},
    {"grey with alpha", 0 | ICT_MODE_ALPHA, 8, nullptr, 0},
    {"grey with alpha named", 0 | ICT_MODE_ALPHA, 8, "Masked picture", 0},
    {"cmyk with alpha", 4 | ICT_MODE_ALPHA, 8, nullptr, 0},
    {"cmyk with alpha named", 4 | ICT_MODE_ALPHA, 8, "Masked colour", 0},
    // Images of their own inks: how a soft-masked grey image comes in from a PDF.
    {"one own ink", 1, 8, nullptr, 1},
    {"one own ink with alpha", 1 | ICT_MODE_ALPHA, 8, nullptr, 1},
    {"two own inks with alpha named", 1 | ICT_MODE_ALPHA, 8, "Duotone", 2},
};

}  // namespace

// Each image saved at each version reads back as it was: the same pixels, bits, colour mode
// (the alpha plane with it), name (or none), and placement, and the same dump; a second save of
// what was read gives the same bytes.
TEST_F(GrsImageRoundTrip, InternalImagesComeBackAsTheyWere) {
  const int rows = 5, columns = 11;
  for (const ImageCase& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLayer();
    ICT_Image* image = MakeImage(c, rows, columns);
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> pixels = Pixels(image);
    const int bits = ICT_get_bits(image), mode = ICT_get_mode(image), planes = ICT_get_planes(image);
    const std::vector<std::string> inks = InkNames(image);
    OBJ* def = CTDEF_new_from_image(image);
    ASSERT_NE(def, nullptr);
    if (c.name) OBJ_set_name(def, c.name);
    LWQ_TMatrix place;
    place.a = 0.5;
    place.d = 0.75;
    place.tx = 56.444444;
    place.ty = 12.345678;
    OBJ* ct = CTOBJ_new(&place, def);
    OBJ_insert_last(Layer(), ct);
    // Before anything asked for its name, an unnamed definition is written without one.
    {
      const std::string a = WriteAt(Path("first.grs"), 500);
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      ASSERT_EQ(Objects().size(), 1u);
      OBJ* read = CTOBJ_of(Objects()[0])->definition;
      ASSERT_NE(read, nullptr);
      if (!c.name) {
        // Its own default name, given by the analysis: nothing was written for it.
        ASSERT_NE(read->name, nullptr);
        EXPECT_EQ(CTDEF_has_default_name(read), 1) << read->name;
      }
    }
    // The dump names an unnamed definition by default; that name is not written either (the
    // definition read back is named by default again).
    const std::string before = NamedDump();
    for (int version : {500, 400, 320}) {
      SCOPED_TRACE(version);
      gMessages.clear();
      const std::string a = WriteAt(Path("a.grs"), version);
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      EXPECT_EQ(gMessages.find("UNCLOSED"), std::string::npos) << gMessages;
      std::vector<OBJ*> o = Objects();
      ASSERT_EQ(o.size(), 1u);
      ASSERT_TRUE(OBJ_is_ctobj(o[0]));
      OBJ* read = CTOBJ_of(o[0])->definition;
      ASSERT_NE(read, nullptr);
      ASSERT_TRUE(CTDEF_is_internal(read));
      const ICT_Image* back = CTDEF_get_image(read);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(ICT_get_bits(back), bits);
      EXPECT_EQ(ICT_get_mode(back), mode);
      EXPECT_EQ(ICT_get_planes(back), planes);
      EXPECT_EQ(ICT_get_height(back), rows);
      EXPECT_EQ(ICT_get_width(back), columns);
      EXPECT_EQ(Pixels(back), pixels);
      EXPECT_EQ(InkNames(back), inks);
      if (c.name) {
        ASSERT_NE(read->name, nullptr);
        EXPECT_STREQ(read->name, c.name);
      } else {
        // Analysed as it is read, the definition carries its own default name.
        ASSERT_NE(read->name, nullptr);
        EXPECT_EQ(CTDEF_has_default_name(read), 1) << read->name;
      }
      const LWQ_TMatrix& m = CTOBJ_of(o[0])->matrix;
      // The file keeps translations in 1/10000 mm and scales in 1/254000: within half a unit.
      EXPECT_NEAR(m.tx, place.tx, 0.5e-4);
      EXPECT_NEAR(m.ty, place.ty, 0.5e-4);
      EXPECT_NEAR(m.a, place.a, 0.5 / 254000);
      EXPECT_NEAR(m.d, place.d, 0.5 / 254000);
      EXPECT_EQ(NamedDump(), before);
      const std::string b = WriteAt(Path("b.grs"), version);
      EXPECT_TRUE(Bytes(a) == Bytes(b));
    }
  }
}

// A document of two pages, each with an image, reads back with both pages and their objects
// as they were: the same dump, the second page's activity included.
TEST_F(GrsImageRoundTrip, BothPagesOfATwoPageDocumentComeBackAlike) {
  OBJ* doc = KRN_current_document();
  OBJ* second = PAGE_new(1);
  DOC_add_page(doc, second, 0);
  PAGE_set_number(second, 2);
  OBJ* layers[2] = {Layer(), PAGE_current_layer(second)};
  for (OBJ* layer : layers) {
    ICT_Image* image = MakeImage(kCases[2], 4, 6);
    ASSERT_NE(image, nullptr);
    LWQ_TMatrix place;
    place.tx = 10;
    OBJ_insert_last(layer, CTOBJ_new(&place, CTDEF_new_from_image(image)));
  }
  const std::string before = NamedDump();
  for (int version : {500, 400, 320}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("two.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    ASSERT_EQ(DOC_page_count(KRN_current_document()), 2);
    EXPECT_EQ(NamedDump(), before);
  }
}

// A CT_INFO of fewer than 9 values fails its field: the read stops with 0. With 9 values the
// reference point is (0, N1 x 25.4 / R).
TEST_F(GrsImageRoundTrip, AShortCtInfoEndsTheRead) {
  const int rows = 3, columns = 4;
  std::vector<uint8_t> row(static_cast<size_t>(columns), 90);
  for (int values : {8, 9}) {
    SCOPED_TRACE(values);
    const std::string path = Path("short-info.grs");
    HandMade(path, 500, [&] {
      int status = 0;
      CTM_FILE* f = CTM_create_embedded(&status, rows, columns, 600, 800, 300, 0, 1);
      ASSERT_NE(f, nullptr);
      for (int y = 0; y < rows; ++y) ASSERT_NE(CTM_write_line(f, row.data()), nullptr);
      ASSERT_EQ(CTM_close_writer(f), 1);
      grs_open(130, 5, 1, 0, 0, 0, 0);
      const int32_t info[9] = {300, 600, 800, rows, columns, 0, 6, 1, 0};
      grs_field_array(137, values, info);
      grs_field(14, 2, 1, 0);
      grs_close(130);
      grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
      grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_open(kGRS_CT_OBJECT, 0);
      const double m[6] = {10, 20, 1, 0, 0, 1};
      grs_field_trafo(m);
      grs_field(10, 1, 1);
      grs_close(kGRS_CT_OBJECT);
      grs_close(kGRS_LAYER_OBJECT);
      grs_close(kGRS_PAGE_OBJECT);
      grs_close(kGRS_DOCUMENT_OBJECT);
    });
    if (values < 9) {
      EXPECT_EQ(GRS_read_file(path.c_str(), 1), 0);
      continue;
    }
    ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    std::vector<OBJ*> o = Objects();
    ASSERT_EQ(o.size(), 1u);
    const CTDEF* d = CTDEF_of(CTOBJ_of(o[0])->definition);
    EXPECT_FLOAT_EQ(d->ref_y, 600 * 25.4f / 300);
    EXPECT_FLOAT_EQ(d->ref_x, 0.0f);
  }
}

// A file written before images of their own inks named them in their ink tables (an image of
// one ink and an alpha plane, its table empty) still loads, with its pixels and an empty ink.
TEST_F(GrsImageRoundTrip, AnImageWithAnEmptyInkTableStillLoads) {
  const int rows = 3, columns = 4;
  std::vector<uint8_t> row(static_cast<size_t>(2 * columns));
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(40 + 20 * i);
  const std::string path = Path("empty-table.grs");
  HandMade(path, 500, [&] {
    int status = 0;
    CTM_FILE* f = CTM_create_embedded(&status, rows, columns, 30000, 40000, 254000, 1 | ICT_MODE_ALPHA, 1);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < rows; ++y) ASSERT_NE(CTM_write_line(f, row.data()), nullptr);
    ASSERT_EQ(CTM_close_writer(f), 1);
    grs_open(130, 5, 1, 0, 0, 0, 0);
    grs_field(137, 11, 254000, 30000, 40000, rows, columns, 1 | ICT_MODE_ALPHA, 6, 1, 1, 0, 0);
    grs_field(14, 2, 1, 0);
    grs_close(130);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CT_OBJECT, 0);
    const double m[6] = {10, 20, 1, 0, 0, 1};
    grs_field_trafo(m);
    grs_field(10, 1, 1);
    grs_close(kGRS_CT_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(gMessages.find("UNCLOSED"), std::string::npos) << gMessages;
  std::vector<OBJ*> o = Objects();
  ASSERT_EQ(o.size(), 1u);
  OBJ* def = CTOBJ_of(o[0])->definition;
  ASSERT_NE(def, nullptr);
  const ICT_Image* image = CTDEF_get_image(def);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_planes(image), 2);
  EXPECT_EQ(ICT_get_mode(image), 1 | ICT_MODE_ALPHA);
  EXPECT_EQ(ICT_get_ink_count(image), 1);
}

// A definition of a CT file keeps its own name through a save and load at every version; one
// without a name of its own reads back without one.
TEST_F(GrsImageRoundTrip, FileDefinitionsKeepTheirOwnNames) {
  const std::string image = Path("flat.ct");
  ASSERT_NO_FATAL_FAILURE(WriteFlatCt(image, 8, 4, 2540, 400, 800, 100));
  for (const char* name : {"Own picture", static_cast<const char*>(nullptr)}) {
    for (int version : {500, 400, 320}) {
      SCOPED_TRACE(std::to_string(version) + (name ? name : " unnamed"));
      ClearLayer();
      OBJ* def = CTDEF_new();
      ASSERT_EQ(CTDEF_set_filename(def, image.c_str()), 1);
      if (name) OBJ_set_name(def, name);
      LWQ_TMatrix place;
      OBJ_insert_last(Layer(), CTOBJ_new(&place, def));
      const std::string a = WriteAt(Path("named.grs"), version);
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      std::vector<OBJ*> o = Objects();
      ASSERT_EQ(o.size(), 1u);
      OBJ* read = CTOBJ_of(o[0])->definition;
      ASSERT_NE(read, nullptr);
      if (name) {
        ASSERT_NE(read->name, nullptr);
        EXPECT_STREQ(read->name, name);
      } else {
        EXPECT_TRUE(!read->name || CTDEF_has_default_name(read)) << read->name;
      }
    }
  }
}

// A one-bit internal image keeps its content kind through a save and load at every version:
// line art stays line art, a contone one (a dithered picture) stays contone, a copydot one
// copydot.
TEST_F(GrsImageRoundTrip, OneBitImagesKeepTheirContentKind) {
  struct Kind {
    const char* label;
    int contone, copydot;
  };
  for (const Kind& k : {Kind{"line art", 0, 0}, Kind{"contone", 1, 0}, Kind{"copydot", 0, 1}}) {
    for (int version : {500, 400, 320}) {
      SCOPED_TRACE(std::string(k.label) + " " + std::to_string(version));
      ClearLayer();
      ICT_Image* image = ICT_new(60000, 50000, 254000, 4, 9, 0, 1, nullptr, k.contone, k.copydot);
      ASSERT_NE(image, nullptr);
      for (int y = 0; y < 4; ++y) {
        const uint8_t bits[2] = {static_cast<uint8_t>(0xA5 ^ y), 0x80};
        ASSERT_TRUE(ICT_put_bit_line(image, bits, y, 0, 0));
      }
      LWQ_TMatrix place;
      OBJ_insert_last(Layer(), CTOBJ_new(&place, CTDEF_new_from_image(image)));
      const std::string a = WriteAt(Path("onebit.grs"), version);
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      std::vector<OBJ*> o = Objects();
      ASSERT_EQ(o.size(), 1u);
      const ICT_Image* back = CTDEF_get_image(CTOBJ_of(o[0])->definition);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(ICT_get_bits(back), 1);
      EXPECT_EQ(ICT_is_contone(back), k.contone);
      EXPECT_EQ(ICT_is_copydot(back), k.copydot);
    }
  }
}

// Both pages of a reloaded two-page document are as active as they were, and the page current
// before the save is current again.
TEST_F(GrsImageRoundTrip, ThePagesOfAReloadedDocumentKeepTheirActivity) {
  OBJ* doc = KRN_current_document();
  OBJ* second = PAGE_new(1);
  DOC_add_page(doc, second, 0);
  PAGE_set_number(second, 2);
  for (OBJ* p = doc->first_child; p; p = p->next) {
    LWQ_TMatrix place;
    OBJ_insert_last(PAGE_current_layer(p), CTOBJ_new(&place, CTDEF_new_from_image(MakeImage(kCases[2], 4, 6))));
  }
  std::vector<int> before;
  for (OBJ* p = doc->first_child; p; p = p->next) before.push_back((p->flags & OBJ_ACTIVE) ? 1 : 0);
  for (int version : {500, 320}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("active.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    std::vector<int> after;
    for (OBJ* p = KRN_current_document()->first_child; p; p = p->next) after.push_back((p->flags & OBJ_ACTIVE) ? 1 : 0);
    EXPECT_EQ(after, before);
  }
}

// A definition counts the shown CT objects that use it, after a read as after their making:
// a read document's pages are inactive, as the pages of a fresh document are, so its images
// count no use until a page is shown; then the shown page's image counts once.
TEST_F(GrsImageRoundTrip, AReloadedImageCountsItsUseOnceItsPageIsShown) {
  OBJ* doc = KRN_current_document();
  OBJ* second = PAGE_new(1);
  DOC_add_page(doc, second, 0);
  PAGE_set_number(second, 2);
  for (OBJ* p = doc->first_child; p; p = p->next) {
    LWQ_TMatrix place;
    OBJ_insert_last(PAGE_current_layer(p), CTOBJ_new(&place, CTDEF_new_from_image(MakeImage(kCases[2], 4, 6))));
  }
  auto uses = [](OBJ* d) {
    std::vector<int> out;
    for (OBJ* p = d->first_child; p; p = p->next) {
      OBJ* ct = PAGE_current_layer(p)->first_child;
      out.push_back(ct && OBJ_is_ctobj(ct) ? CTDEF_of(CTOBJ_of(ct)->definition)->use_count : -1);
    }
    return out;
  };
  auto show = [](OBJ* d, OBJ* page) {
    OBJ* other = page == d->first_child ? page->next : d->first_child;
    DOC_set_current_page(d, other);
    DOC_set_current_page(d, page);
  };
  EXPECT_EQ(uses(doc), (std::vector<int>{0, 0}));  // made on pages not shown yet
  show(doc, doc->first_child);
  EXPECT_EQ(uses(doc), (std::vector<int>{1, 0}));
  for (int version : {500, 320}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("uses.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    OBJ* read = KRN_current_document();
    ASSERT_EQ(DOC_get_current_page(read), read->first_child);
    EXPECT_EQ(uses(read), (std::vector<int>{0, 0}));
    show(read, read->first_child->next);
    EXPECT_EQ(uses(read), (std::vector<int>{0, 1}));
    show(read, read->first_child);
    EXPECT_EQ(uses(read), (std::vector<int>{1, 0}));
  }
}

// The first save of a document in a session writes the same bytes as the next saves of it.
TEST_F(GrsImageRoundTrip, TheFirstSaveOfASessionIsLikeTheNext) {
  for (const ImageCase& c : {kCases[1], kCases[3], kCases[12]}) {
    LWQ_TMatrix place;
    place.tx = 20.0 * static_cast<double>(Objects().size());
    OBJ* def = CTDEF_new_from_image(MakeImage(c, 4, 6));
    if (c.name) OBJ_set_name(def, c.name);
    OBJ_insert_last(Layer(), CTOBJ_new(&place, def));
  }
  for (int version : {500, 320}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("first.grs"), version);
    const std::string b = WriteAt(Path("second.grs"), version);
    const std::string c = WriteAt(Path("third.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the first save differs";
    EXPECT_TRUE(Bytes(b) == Bytes(c));
  }
}

// Below version 400 a warped internal image keeps the CT definition's form: its pixels go into
// the file as one of its images and its warp as a grid; a link section would carry only a file
// name, which an internal image has not. Read back, the image and its warp are there.
TEST_F(GrsImageRoundTrip, AWarpedInternalImageKeepsItsPixelsBelowVersion400) {
  const ImageCase grey{"grey", 0, 8, nullptr, 0};
  const int rows = 4, columns = 6;
  ICT_Image* image = MakeImage(grey, rows, columns);
  ASSERT_NE(image, nullptr);
  const std::vector<uint8_t> pixels = Pixels(image);
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  VGRID* warp = VGRID_new();
  warp->tolerance_a = 0.5;
  warp->tolerance_b = 0.25;
  warp->source_rows = warp->destination_rows = 2;
  warp->source_columns = warp->destination_columns = 2;
  const LWQ_FPoint source[4] = {{0, 0}, {6, 0}, {0, 5}, {6, 5}};
  const LWQ_FPoint destination[4] = {{0, 1}, {7, 0}, {1, 6}, {6, 5}};
  warp->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof source));
  warp->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof destination));
  std::memcpy(warp->source, source, sizeof source);
  std::memcpy(warp->destination, destination, sizeof destination);
  CTDEF_set_warp(def, warp);
  LWQ_TMatrix place;
  place.tx = 10;
  OBJ_insert_last(Layer(), CTOBJ_new(&place, def));
  const std::string a = WriteAt(Path("warped.grs"), 320);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> o = Objects();
  ASSERT_EQ(o.size(), 1u);
  ASSERT_TRUE(OBJ_is_ctobj(o[0]));
  OBJ* read = CTOBJ_of(o[0])->definition;
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(CTDEF_is_internal(read));
  const ICT_Image* back = CTDEF_get_image(read);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Pixels(back), pixels);
  const VGRID* w = CTDEF_of(read)->warp;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->destination_rows, 2);
  EXPECT_EQ(w->destination_columns, 2);
}
