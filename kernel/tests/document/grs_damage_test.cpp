// Native documents written by the real writer and read back by the real reader: texts in Type 1
// and TrueType fonts keep their paints at every format version (written as outlines where the
// version has no font table), and damaged copies of real saves (cut at many offsets, header
// offsets moved past the end, single bytes of ink records and image sizes changed) are either
// refused with a message or loaded so that a save, load and save gives equal files; a cut file
// never loads without a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compositing/ict.h"
#include "document/grsapi.h"
#include "document/iooptions.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "document/settings.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/fontdb.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/tags.h"
#include "reuse/qx_messages.h"
#include "tcms_base.h"
#include "tools/ptb.h"
#include "tools/solid.h"
#include "kernel_test_util.h"
#include "grs_test_util.h"

namespace fs = std::filesystem;

namespace {

const char* const kNimbus = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const kNimbusAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSpotName = "Damage Test Spot";
const std::vector<int> kVersions = {100, 108, 150, 200, 210, 300, 310, 320, 400, 410, 500};

// GRS_SEED_FOLDER keeps a file (the seeds of the document fuzz target come from there).

class GrsDamage : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grsdamage-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    while (TCMS_IsInitialized()) TCMS_Exit();
    const std::string central = (folder / "central/").string();
    fs::create_directories(central);
    ::setenv("QX_DATA_FONTS", central.c_str(), 1);
    fontdb_setSystemFonts(0);
    fontdb_setreplacemode(0);
    ASSERT_EQ(IO_kernel_open(root.c_str(), nullptr), 1);
    CTXT_fonts_init();
    msg_set_callback(&Collect);
    QX_PushMessageHandler(&CollectMessage);
    gMessages.clear();
    GRS_reset_write_options();
    GRS_reset_read_options();
    FontDirDatabase* dir = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
    auto add = [&](const char* from, const char* metrics, int32_t* number) {
      const std::string to = central + fs::path(from).filename().string();
      fs::create_symlink(from, to);
      std::string m;
      if (metrics) {
        m = central + fs::path(metrics).filename().string();
        fs::create_symlink(metrics, m);
      }
      FontEntry* e = addFontFromPaths(dir, to, m, false, -1);
      ASSERT_NE(e, nullptr) << from;
      const std::string ps = e->postScriptName;
      const int32_t type = e->typeCode;
      e->Release();
      *number = fontdb_findFontOT(ps.c_str(), nullptr, nullptr, type) & ~3;
    };
    add(kNimbus, kNimbusAfm, &type1);
    add(kDejaVu, nullptr, &truetype);
    ASSERT_GT(type1, 0);
    ASSERT_GT(truetype, 0);
  }
  void TearDown() override {
    EXPECT_EQ(grs_context_depth(), 0);
    QX_ResetMessageHandlers();
    CTXT_fonts_exit();
    IO_kernel_close();
    while (TCMS_IsInitialized()) TCMS_Exit();
    while (fontdb_useCount() > 0) fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
    fs::remove_all(folder);
  }
  static OBJ* Layer() { return PAGE_current_layer(DOC_get_current_page(KRN_current_document())); }
  // The files carry no icon unless asked (kind 1, three planes), so that the bytes the tests
  // damage are the document's.
  std::string Write(const std::string& name, int version, int icon = 0) {
    GRS_reset_write_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    IO_set_save_option("QUOR_SAVE_ICON", 0, &icon);
    const std::string path = Path(name);
    EXPECT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
    return path;
  }
  // A read that tells warnings apart: 0 refused, 1 read, 2 read with warnings.
  static int Read(const std::string& path) {
    GRS_reset_read_options();
    int on = 1;
    GRS_get_read_options("GRS_CHECK_WARNINGS", 0, &on);
    return GRS_read_file(path.c_str(), 1);
  }
  // Texts in both fonts on the spot at 75 % and on process cyan, a box on the spot and a CT
  // object over an internal grey image of 9 columns.
  void BuildDocument(bool with_image) {
    spot = RegisteredInk(kSpotName);
    auto text = [&](int32_t font, const char* s, float x, float y, PAINT* paint) {
      const float at[2] = {x, y};
      OBJ* t = CTXT_from_string(at, 0, 8, font, s, static_cast<int>(std::strlen(s)));
      EXPECT_NE(t, nullptr) << s;
      if (!t) return;
      OBJ_append_attribute(t, FILLPAINT_new_with(OwnPaint(paint)));
      OBJ_insert_last(Layer(), t);
    };
    auto solid = [](INK* ink, double tint) {
      PAINT* p = SOLID_new();
      SOLID_add_ink(p, ink, tint);
      return p;
    };
    text(type1, "Ab", 20, 30, solid(spot, 0.75));
    text(truetype, "Cd", 20, 50, solid(INKDB_process_ink("C"), 1.0));
    OBJ* box = CNTOBJ_new_rectangle(60, 10, 8, 8);
    OBJ_append_attribute(box, FILLPAINT_new_with(OwnPaint(solid(spot, 0.4))));
    OBJ_insert_last(Layer(), box);
    if (!with_image) return;
    const int rows = 7, columns = 9;
    ICT_Image* grey = ICT_new(70000, 90000, 254000, rows, columns, 0, 8, nullptr, 1, 0);
    ASSERT_NE(grey, nullptr);
    for (int y = 0; y < rows; ++y) {
      std::vector<uint8_t> g(columns);
      for (int x = 0; x < columns; ++x) g[static_cast<size_t>(x)] = static_cast<uint8_t>(y * 30 + x * 11);
      ASSERT_TRUE(ICT_put_byte_line(grey, g.data(), y, 0, 0));
    }
    OBJ* def = CTDEF_new_from_image(grey);
    ASSERT_NE(def, nullptr);
    LWQ_TMatrix place;
    place.tx = 40;
    OBJ_insert_last(Layer(), CTOBJ_new(&place, def));
  }
  // Loads path (a damaged file); when it loads, a save, a load and a second save give the same
  // bytes. What was refused said why. The result of the load.
  int ExpectStable(const std::string& path, const std::string& what) {
    gMessages.clear();
    const int r = Read(path);
    EXPECT_TRUE(r >= 0 && r <= 2) << what;
    EXPECT_EQ(grs_context_depth(), 0) << what;
    if (r == 0) {
      EXPECT_FALSE(gMessages.empty()) << what << ": refused without a message";
      return r;
    }
    const std::string a = Write("stable_a.grs", 500);
    EXPECT_EQ(Read(a), 1) << what << "\n" << gMessages;
    const std::string b = Write("stable_b.grs", 500);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << what << ": the saves after the load differ\n" << gMessages;
    return r;
  }
  void Put(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  int32_t type1 = 0, truetype = 0;
  INK* spot = nullptr;
};

// The fills of the document's leaves (texts and contours; a group's children), in order: the
// inks and tints of each fill's paint.
struct Fill {
  std::string ink;
  int tint;  // per mille
  bool operator==(const Fill&) const = default;
};
[[maybe_unused]] void PrintTo(const Fill& f, std::ostream* os) { *os << f.ink << " " << f.tint; }

int CollectFill(OBJ* o, void* data) {
  if (OBJ_is_combi(o) || OBJ_is_layer(o) || OBJ_is_page(o) || OBJ_is_document(o)) return 1;
  auto* out = static_cast<std::vector<Fill>*>(data);
  for (ATTR* a = o->attributes; a; a = a->next) {
    if (!ATTR_is_fillpaint(a)) continue;
    PAINT_HANDLE* h = reinterpret_cast<FILLPAINT*>(a)->ref.paint;
    if (!h || !h->paint || !PAI_is_solid(h->paint)) continue;
    for (int i = 0; i < SOLID_ink_count(h->paint); ++i)
      if (SOLID_ENTRY* e = SOLID_entry(h->paint, i); e && e->ink)
        out->push_back({e->ink->name, static_cast<int>(e->tint * 1000 + 0.5)});
  }
  return 1;
}

std::vector<Fill> Fills() {
  std::vector<Fill> out;
  OBJ_for_all(CollectFill, KRN_current_document(), &out);
  return out;
}

}  // namespace

// Texts written as outlines (below 300, and a Type 1 font below the versions that name it)
// carry the text's paint, registered in the file's paint table: no glyph is written with a
// paint the file does not list, the outlines come back in the text's inks and tints, and a
// save of what was read is the file that was read.
TEST_F(GrsDamage, TextsKeepTheirPaintsAtEveryVersion) {
  BuildDocument(false);
  // Each glyph of a text that becomes outlines is filled as its text.
  const std::vector<Fill> texts = {{kSpotName, 750}, {"C", 1000}, {kSpotName, 400}};
  EXPECT_EQ(Fills(), texts);
  const std::string original = Write("original.grs", 500);
  for (int version : kVersions) {
    SCOPED_TRACE(version);
    ASSERT_EQ(GRS_read_file(original.c_str(), 1), 1) << gMessages;
    gMessages.clear();
    const std::string a = Write("a.grs", version);
    if (version == 100 || version == 200) KeepSeed(a, "text_outlines_v" + std::to_string(version) + ".grs");
    EXPECT_EQ(Count(gMessages, "UNREGISTERED GRS PAINT"), 0) << gMessages;
    ASSERT_EQ(Read(a), 1) << gMessages;
    std::vector<Fill> fills = Fills();
    fills.erase(std::unique(fills.begin(), fills.end()), fills.end());
    EXPECT_EQ(fills, texts);
    if (version < 300) {
      // The outlines keep their font's identity, its file format included.
      OBJ* outlines = Layer()->first_child;
      ASSERT_TRUE(outlines && OBJ_is_combi(outlines));
      EXPECT_NE(TAG_find(outlines, "quortext", "fontoutlineformat"), nullptr);
      EXPECT_NE(TAG_find(outlines, "quortext", "fontoutlinefilename"), nullptr);
    }
    const std::string b = Write("b.grs", version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the save of the loaded file differs";
    ASSERT_EQ(Read(b), 1) << gMessages;
    EXPECT_TRUE(Bytes(b) == Bytes(Write("c.grs", version)));
  }
}

// Real saves cut at many offsets: never read without a warning, and what reads saves stably.
TEST_F(GrsDamage, CutFilesAreRefusedOrReadWithAWarning) {
  BuildDocument(true);
  const std::string original = Write("original.grs", 500);
  for (int version : {100, 200, 300, 500}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Read(original), 1) << gMessages;
    const std::vector<char> whole = Bytes(Write("whole.grs", version));
    ASSERT_GT(whole.size(), 600u);
    const size_t step = std::max<size_t>(1, whole.size() / 48);
    for (size_t at = 0; at < whole.size(); at += step) {
      const std::string cut = Path("cut.grs");
      Put(cut, std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at)));
      const std::string what = "cut at " + std::to_string(at) + " of " + std::to_string(whole.size());
      if (at / step == 30) KeepSeed(cut, "damaged_cut_v" + std::to_string(version) + ".grs");
      EXPECT_NE(ExpectStable(cut, what), 1) << what << " loads without a warning";
    }
  }
}

// Header words and 32-bit values of real saves set past the end of the file or to absurd
// counts, and every byte before the ink's name in its ink record changed: refused with a
// message, or read so that the saves after the load are stable.
TEST_F(GrsDamage, DamagedValuesAreRefusedOrWrittenBackAsRead) {
  BuildDocument(true);
  const std::string original = Write("original.grs", 500);
  for (int version : {200, 500}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Read(original), 1) << gMessages;
    const std::vector<char> whole = Bytes(Write("whole.grs", version));
    const std::string damaged = Path("damaged.grs");
    auto run = [&](size_t at, const std::vector<uint8_t>& bytes, const std::string& what) {
      if (at + bytes.size() > whole.size()) return;
      std::vector<char> d = whole;
      std::memcpy(d.data() + at, bytes.data(), bytes.size());
      Put(damaged, d);
      // The data block's offset past the end of the file.
      if (at == 68 && bytes[3] != 0x7F) KeepSeed(damaged, "damaged_offset_v" + std::to_string(version) + ".grs");
      ExpectStable(damaged, what + " at " + std::to_string(at));
    };
    // The 512-byte header: each aligned 32-bit word past the end of the file and all ones.
    const uint32_t past = static_cast<uint32_t>(whole.size()) + 1000;
    for (size_t at = 0; at < 160; at += 4) {
      run(at, {uint8_t(past), uint8_t(past >> 8), uint8_t(past >> 16), uint8_t(past >> 24)}, "offset past the end");
      run(at, {0xFF, 0xFF, 0xFF, 0x7F}, "absurd value");
    }
    // The bytes before each ink's name in its ink record (the record's arguments and the
    // name's length), each set to other values.
    for (const char* ink : {kSpotName, "C", "M", "Y", "K"}) {
      std::string name = std::string("!") + ink;
      for (auto at = whole.begin(); (at = std::search(at, whole.end(), name.begin(), name.end())) != whole.end();
           ++at) {
        const size_t name_at = static_cast<size_t>(at - whole.begin());
        for (size_t back = 1; back <= 6 && back <= name_at; ++back)
          for (uint8_t value : {0x00, 0x02, 0x03, 0x05, 0x7F, 0xFF})
            run(name_at - back, {value}, std::string("byte before ink ") + ink + " set to " + std::to_string(value));
      }
    }
  }
}

// An internal image whose column count (9) or row count (7) is damaged to 16,711,689, 8,323,081
// or 65,545 is refused with a warning, before work in proportion to the damaged size.
TEST_F(GrsDamage, DamagedImageSizesAreCheckedAgainstTheData) {
  BuildDocument(true);
  const std::string original = Write("original.grs", 500);
  for (int version : {200, 500}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Read(original), 1) << gMessages;
    const std::vector<char> whole = Bytes(Write("whole.grs", version));
    const std::string damaged = Path("damaged.grs");
    // Every little-endian 32-bit 9 (the columns) and 7 (the rows) after the file header.
    int changed = 0;
    for (size_t at = 512; at + 4 <= whole.size(); ++at) {
      const auto u = [&](size_t i) { return static_cast<uint8_t>(whole[at + i]); };
      if (!((u(0) == 9 || u(0) == 7) && u(1) == 0 && u(2) == 0 && u(3) == 0)) continue;
      for (uint8_t high : {uint8_t(0xFF), uint8_t(0x7F), uint8_t(0x01)}) {
        std::vector<char> d = whole;
        d[at + 2] = static_cast<char>(high);
        Put(damaged, d);
        if (changed == 0 && high == 0xFF) KeepSeed(damaged, "damaged_image_size_v" + std::to_string(version) + ".grs");
        if (changed == 5 && high == 0x01)
          KeepSeed(damaged, "damaged_image_size_small_v" + std::to_string(version) + ".grs");
        // Also a size only a little larger (65,545 columns, 65,543 rows), which the data could
        // back: it disagrees with the definition's own sizes and is never read silently.
        EXPECT_NE(ExpectStable(damaged, "size at " + std::to_string(at)), 1)
            << "size at " << at << " with high byte " << int(high) << " read without a warning";
        ++changed;
      }
    }
    EXPECT_GT(changed, 0);
  }
}

// Two damages with a sound reading of their own: an ink record whose code names the table entry
// of a process ink leaves that ink its name (the section makes an ink of its own), and a header
// resolution beyond 2^24 units per inch is reported and read at the writer's resolution.
TEST_F(GrsDamage, DamagedInkCodesAndResolutionsLoseNothing) {
  BuildDocument(false);
  const std::vector<char> whole = Bytes(Write("whole.grs", 200));
  const std::string name = std::string("!") + kSpotName;
  const auto at = std::search(whole.begin(), whole.end(), name.begin(), name.end());
  ASSERT_NE(at, whole.end());
  const size_t name_at = static_cast<size_t>(at - whole.begin());
  // The INK section's arguments: its code, then whether the ink is in the table.
  ASSERT_EQ(whole[name_at - 4], 1);
  ASSERT_EQ(whole[name_at - 3], 1);
  std::vector<char> d = whole;
  d[name_at - 4] = 3;  // the code of process magenta's entry
  Put(Path("ink.grs"), d);
  KeepSeed(Path("ink.grs"), "damaged_ink_code_v200.grs");
  ASSERT_NE(ExpectStable(Path("ink.grs"), "ink code"), 0) << gMessages;
  ASSERT_NE(Read(Path("ink.grs")), 0);
  std::vector<std::string> names;
  for (int i = 0; INK* ink = INKDB_get(i); ++i) names.push_back(ink->name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "M"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), kSpotName), 1);

  d = whole;
  for (int i = 0; i < 4; ++i) d[16 + i] = static_cast<char>(i == 3 ? 0x7F : 0xFF);
  Put(Path("resolution.grs"), d);
  KeepSeed(Path("resolution.grs"), "damaged_resolution_v200.grs");
  gMessages.clear();
  EXPECT_EQ(Read(Path("resolution.grs")), 2);
  EXPECT_NE(gMessages.find("GRS RESOLUTION OUT OF RANGE"), std::string::npos) << gMessages;
  double v = 0, h = 0;
  DOC_get_page_size(KRN_current_document(), &h, &v);
  EXPECT_DOUBLE_EQ(h, 210.0);
  EXPECT_DOUBLE_EQ(v, 297.0);
  EXPECT_EQ(ExpectStable(Path("resolution.grs"), "resolution"), 2);
}

// A character with a paint of its own (a palette paint of the document, as the reader gives
// it) is written as outlines filled with that paint, and the outline holds a copy of its own:
// the outlines made at the save and deleted after it leave the text's paint to the paint table,
// so a text whose outlines were made and dropped is deleted, saved and loaded without a handle
// freed twice (the program runs under ASan).
TEST_F(GrsDamage, CharacterPaintsAreCopiedIntoTheirOutlines) {
  BuildDocument(false);
  OBJ* text = Layer()->first_child;
  ASSERT_TRUE(text && OBJ_is_textobj(text));
  ASSERT_EQ(CTXT_item_count(text), 2);
  INK* magenta = INKDB_process_ink("M");
  PAINT_HANDLE* palette = PTB_find_palette_paint(magenta);
  if (!palette) palette = PTB_add_palette_paint(magenta);
  ASSERT_NE(palette, nullptr);
  CTXT_item(text, 1)->paint = palette;
  const std::string original = Write("original.grs", 500);
  KeepSeed(original, "text_character_paints_v500.grs");
  // The glyphs of the first text: its own paint, then the second character's.
  const std::vector<Fill> outlines = {{kSpotName, 750}, {"M", 1000}, {"C", 1000}, {kSpotName, 400}};
  for (int version : {100, 200, 210, 500}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Read(original), 1) << gMessages;
    gMessages.clear();
    const std::string a = Write("a.grs", version);
    EXPECT_EQ(Count(gMessages, "UNREGISTERED GRS PAINT"), 0) << gMessages;
    ASSERT_EQ(Read(a), 1) << gMessages;
    if (version < 300) {
      std::vector<Fill> fills = Fills();
      fills.erase(std::unique(fills.begin(), fills.end()), fills.end());
      EXPECT_EQ(fills, outlines);
    } else {
      OBJ* t = Layer()->first_child;
      ASSERT_TRUE(t && OBJ_is_textobj(t));
      ASSERT_NE(CTXT_item(t, 1)->paint, nullptr);
      EXPECT_EQ(PAI_handle_main_ink(CTXT_item(t, 1)->paint), magenta);
    }
    const std::string b = Write("b.grs", version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the save of the loaded file differs";
  }
  // Outlines made and dropped by hand, then the text deleted: the character's paint is the
  // table's until the end.
  ASSERT_EQ(Read(original), 1) << gMessages;
  text = Layer()->first_child;
  ASSERT_TRUE(text && OBJ_is_textobj(text));
  PAINT_HANDLE* own = CTXT_item(text, 1)->paint;
  ASSERT_NE(own, nullptr);
  OBJ* group = CTXT_to_outlines(text);
  ASSERT_NE(group, nullptr);
  ASSERT_GE(OBJ_child_count(group), 2);
  OBJ_delete(&group);
  Write("dropped.grs", 200);
  ASSERT_EQ(CTXT_item(text, 1)->paint, own);
  EXPECT_EQ(PAI_handle_main_ink(own), magenta);
  OBJ_detach(text);
  OBJ_delete(&text);
  const std::string after = Write("after.grs", 500);
  ASSERT_EQ(Read(after), 1) << gMessages;
  EXPECT_EQ(Fills(), (std::vector<Fill>{{"C", 1000}, {kSpotName, 400}}));
  EXPECT_TRUE(Bytes(after) == Bytes(Write("again.grs", 500)));
}

// A text whose second character has a paint of its own, saved with its icon where texts are
// written as outlines: the icon of the text is the icon of its outlines (the text draws each
// character in its own paint, as the outlines do), so a save of what was read is the file that
// was read, icon included.
TEST_F(GrsDamage, IconOfATextIsTheIconOfItsOutlines) {
  BuildDocument(false);
  OBJ* text = Layer()->first_child;
  ASSERT_TRUE(text && OBJ_is_textobj(text));
  INK* magenta = INKDB_process_ink("M");
  PAINT_HANDLE* palette = PTB_find_palette_paint(magenta);
  if (!palette) palette = PTB_add_palette_paint(magenta);
  ASSERT_NE(palette, nullptr);
  CTXT_item(text, 1)->paint = palette;
  const std::string original = Write("original.grs", 500, 1);
  for (int version : {100, 200, 210, 500}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Read(original), 1) << gMessages;
    const std::string a = Write("a.grs", version, 1);
    ASSERT_EQ(Read(a), 1) << gMessages;
    const std::string b = Write("b.grs", version, 1);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the save of the loaded file differs";
    // The same without icons: the difference, if any, is the icon's.
    ASSERT_EQ(Read(original), 1) << gMessages;
    const std::string plain = Write("plain.grs", version);
    EXPECT_GT(Bytes(a).size(), Bytes(plain).size()) << "no icon written";
  }
}

// Texts converted to outlines in the document, their paints made without the paint table (no
// slot behind them) and with it: the outlines outlive the texts they were made of, and their
// paints stand for nothing of the deleted texts; the document saves and loads with the texts'
// inks and tints.
TEST_F(GrsDamage, OutlinesOutliveTheirTexts) {
  spot = RegisteredInk(kSpotName);
  const float at[2] = {20, 30};
  OBJ* loose = CTXT_from_string(at, 0, 8, type1, "Ab", 2);
  ASSERT_NE(loose, nullptr);
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, spot, 0.6);
  OBJ_append_attribute(loose, FILLPAINT_new_with(PAI_handle_new(p)));
  OBJ_insert_last(Layer(), loose);
  const float at2[2] = {20, 50};
  OBJ* tabled = CTXT_from_string(at2, 0, 8, truetype, "Cd", 2);
  ASSERT_NE(tabled, nullptr);
  PAINT* q = SOLID_new();
  SOLID_add_ink(q, INKDB_process_ink("Y"), 0.3);
  OBJ_append_attribute(tabled, FILLPAINT_new_with(OwnPaint(q)));
  OBJ_insert_last(Layer(), tabled);
  EXPECT_EQ(GRS_texts_to_outlines(1, 1), 2);
  const std::vector<Fill> fills = {{kSpotName, 600}, {"Y", 300}};
  std::vector<Fill> now = Fills();
  now.erase(std::unique(now.begin(), now.end()), now.end());
  EXPECT_EQ(now, fills);
  for (int version : {200, 500}) {
    SCOPED_TRACE(version);
    gMessages.clear();
    const std::string a = Write("converted.grs", version);
    EXPECT_EQ(Count(gMessages, "UNREGISTERED GRS PAINT"), 0) << gMessages;
    ASSERT_EQ(Read(a), 1) << gMessages;
    now = Fills();
    now.erase(std::unique(now.begin(), now.end()), now.end());
    EXPECT_EQ(now, fills);
    // Saves are stable from the first load on (the first save lists the loose paint once per
    // glyph, as for any objects holding copies of a paint outside the table).
    const std::string b = Write("b.grs", version);
    ASSERT_EQ(Read(b), 1) << gMessages;
    EXPECT_TRUE(Bytes(b) == Bytes(Write("c.grs", version)));
  }
}

// The last argument before each ink's name record, a 1 made 0xFF (a varint that swallows the
// name record's header), at formats 100, 300 and 500: refused or read with a warning, or read
// so that the saves after the load are stable and two saves to different names are equal.
TEST_F(GrsDamage, DamagedArgumentBeforeAnInkNameIsNotReadSilently) {
  BuildDocument(true);
  const std::string original = Write("original.grs", 500);
  int damaged_count = 0;
  for (int version : {100, 300, 500}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Read(original), 1) << gMessages;
    const std::vector<char> whole = Bytes(Write("whole.grs", version));
    for (const char* ink : {kSpotName, "C", "M", "Y", "K"}) {
      const std::string name = std::string("!") + ink;
      for (auto at = whole.begin(); (at = std::search(at, whole.end(), name.begin(), name.end())) != whole.end();
           ++at) {
        const size_t name_at = static_cast<size_t>(at - whole.begin());
        // The record header of the name (16 + length, or 23 and the length) comes before it.
        const size_t header = std::strlen(ink) < 7 ? 1 : 2;
        if (name_at < header + 1) continue;
        const size_t last = name_at - header - 1;
        if (whole[last] != 0x01) continue;
        // 0xFF swallows the header; 0x40 (-64) is a value of its own.
        for (uint8_t value : {uint8_t(0xFF), uint8_t(0x40)}) {
          std::vector<char> d = whole;
          d[last] = static_cast<char>(value);
          const std::string damaged = Path("damaged.grs");
          Put(damaged, d);
          const std::string what = std::string("argument before ink ") + ink + " at " + std::to_string(last) +
                                   " set to " + std::to_string(value);
          gMessages.clear();
          const int r = Read(damaged);
          if (value == 0xFF) {
            EXPECT_NE(r, 1) << what << " read without a warning";
          }
          if (r != 0) {
            const std::string a = Write("first.grs", version);
            const std::string b = Write("second.grs", version);
            EXPECT_TRUE(Bytes(a) == Bytes(b)) << what << ": two saves of the load differ";
          }
          ExpectStable(damaged, what);
          ++damaged_count;
        }
      }
    }
  }
  EXPECT_GT(damaged_count, 0);
}
