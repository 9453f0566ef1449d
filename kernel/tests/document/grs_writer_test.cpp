// The native writer's layer and the document writer around it: counted clips and sections in
// the record stream, image placements, info records (markers, dictionaries, metadata, admin
// data), registration tables and caches, internal images, GRO ink-table entries, null inks,
// the layers and special-contour dictionaries, selection saves and the write options.
#include <gtest/gtest.h>
#include <strings.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "compositing/ict.h"
#include "model/cntobj.h"
#include "model/objbox.h"
#include "containers/egenlist.h"
#include "containers/sgenlist.h"
#include "model/control_quor.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "document/groout.h"
#include "document/grsapi.h"
#include "document/grshelpers.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "tools/oldformat.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/ionames.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/ioicon.h"
#include "libgro/ctmgr.h"
#include "model/paintattr.h"
#include "model/paint.h"
#include "tools/solid.h"
#include "tools/ptb.h"
#include "kernel_test_util.h"
#include "model/klist.h"
#include "model/layer.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_records.h"
#include "libgro/gro_spottable.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "libgro/gro_ctable.h"
#include "libgro/ctlp.h"
#include "model/tags.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "model/xlib.h"
#include "grs_test_util.h"

namespace fs = std::filesystem;

namespace {

// Where two files first differ ("same" when they do not).
std::string FirstDifference(const std::string& a, const std::string& b) {
  const std::vector<char> x = Bytes(a), y = Bytes(b);
  const auto m = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
  if (m.first == x.end() && m.second == y.end()) return "same";
  return "sizes " + std::to_string(x.size()) + "/" + std::to_string(y.size()) + ", first difference at " +
         std::to_string(m.first - x.begin());
}

struct Record {
  int command;
  std::vector<int32_t> args;
  bool operator==(const Record& o) const { return command == o.command && args == o.args; }
};
std::ostream& operator<<(std::ostream& os, const Record& r) {
  os << "c" << r.command << "(";
  for (int32_t a : r.args) os << a << " ";
  return os << ")";
}

// The drawing records of a file (commands and arguments), GRS section records left out.
std::vector<Record> DrawingRecords(const std::string& path) {
  std::vector<Record> out;
  EXPECT_EQ(gro_open_file(path.c_str(), 0), 1);
  for (;;) {
    int32_t n = 0;
    const int c = gro_next_record(&n);
    if (c == -1) break;
    if (c < 0) continue;
    Record r{c, std::vector<int32_t>(static_cast<size_t>(n))};
    if (n > 0) gro_read_ints(n, r.args.data());
    if (c != 32 && c != 33) out.push_back(r);
  }
  gro_close();
  return out;
}

class GrsWriter : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grsw-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    msg_set_callback(&Printed);
    QX_PushMessageHandler(&CollectMessage);
    gMessages.clear();
    gPrinted.clear();
    GRS_reset_write_options();
    GRS_reset_read_options();
  }
  void TearDown() override {
    QX_PopMessageHandler(&CollectMessage);
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(IO_load_depth(), 0);
    CloseKernelAndRemove(folder);
  }
};

INK* Registered(const char* text, const char* book) {
  char name[256];
  INKBOOK* b = INK_resolve_name(text, name, book);
  INK* ink = INK_create(b, name);
  return INKDB_register(&ink);
}

int CountObjects(OBJ* o) {
  int n = 0;
  OBJ_for_all(
      [](OBJ* x, void* data) {
        if (OBJ_is_cntobj(x)) ++*static_cast<int*>(data);
        return 1;
      },
      o, &n);
  return n;
}

}  // namespace

// Clips and sections begun through the layer are ended by the scope pops, clips first; the
// variant that keeps clips hands them to the outer scope.
TEST_F(GrsWriter, ScopesEndTheClipsAndSectionsBegunInThem) {
  const std::string path = Path("s.grs");
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  const double unit[6] = {1, 2, 1, 0, 0, 1};
  grs_push_scope();
  grs_begin_clip();
  grs_begin_clip2();
  grs_begin_section(unit);
  EXPECT_EQ(grs_pop_scope(1), 1);
  grs_push_scope();  // outer
  grs_push_scope();  // inner
  grs_begin_clip();
  grs_begin_clip();
  grs_begin_section(unit);
  EXPECT_EQ(grs_pop_scope_keep_clips(1), 1);
  EXPECT_EQ(grs_pop_scope(1), 1);  // the outer scope now ends the two clips
  // Images 1 to 5 of the file, placed by number below.
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(gro_add_image_name(("image" + std::to_string(i)).c_str()), i);
  grs_push_scope();
  grs_begin_clip_box(1, 3, 2, 2);
  grs_place_image_matrix(4, unit, 9);
  grs_place_image(5, 0);
  grs_set_colour_index_callback([](void*) { return 7; });
  grs_write_colour_of(nullptr);
  grs_set_colour_index_callback(nullptr);
  grs_attr(3);
  EXPECT_EQ(grs_pop_scope_closing(0, 0), 1);  // neither: the clip stays open in the stream
  ASSERT_EQ(grs_end(), 1);

  const int32_t u = 10000;  // units of a millimetre
  const std::vector<Record> expected = {
      {67, {1}},
      {67, {2}},
      {39, {}},
      {71, {2 * u, u, 254000, 0, 0, 254000}},
      {67, {0}},
      {67, {0}},
      {40, {}},
      {67, {1}},
      {67, {1}},
      {39, {}},
      {71, {2 * u, u, 254000, 0, 0, 254000}},
      {40, {}},
      {67, {0}},
      {67, {0}},
      // The box: first axis from 1 to 3 mm, second axis from 2 mm with no extent (dropped).
      {64, {-1}},
      {49, {u, 2 * u, 2 * u}},
      {67, {1}},
      {39, {}},
      {71, {2 * u, u, 254000, 0, 0, 254000}},
      {51, {0, 0, 0, 4, 9}},
      {40, {}},
      {51, {0, 0, 0, 5}},
      {5, {7}},
      {6, {200}},
      {79, {3}}};
  const std::vector<Record> got = DrawingRecords(path);
  // The header of the stream (c_attr and the like written by the file layer) comes first.
  ASSERT_GE(got.size(), expected.size());
  const std::vector<Record> tail(got.end() - static_cast<long>(expected.size()), got.end());
  EXPECT_EQ(tail, expected);
}

TEST(GrsWriterUnits, MiterLimitsAndModeMaps) {
  EXPECT_EQ(grs_miter_to_units(1), 23040);
  EXPECT_EQ(grs_miter_to_units(0.25), 23040);  // below 1 counts as 1
  EXPECT_EQ(grs_miter_to_units(2), 7680);      // 2 * 30 degrees
  EXPECT_NEAR(grs_miter_from_units(7680), 2.0, 1e-9);
  EXPECT_EQ(grs_miter_from_units(0), 100);
  for (double limit : {1.0, 1.5, 4.0, 10.0, 50.0})
    EXPECT_NEAR(grs_miter_from_units(grs_miter_to_units(limit)), limit, limit * limit * 2e-4) << limit;
  struct Row {
    int (*map)(int);
    int of0, of1, of2, of9;
  };
  for (const Row& r : {Row{grs_map_mode_a, 1, 2, 0, 2}, Row{grs_map_mode_b, 2, 0, 1, 1},
                       Row{grs_map_mode_c, 1, 0, 2, 2}, Row{grs_map_mode_d, 1, 0, 2, 2}}) {
    EXPECT_EQ(r.map(0), r.of0);
    EXPECT_EQ(r.map(1), r.of1);
    EXPECT_EQ(r.map(2), r.of2);
    EXPECT_EQ(r.map(9), r.of9);
  }
  EXPECT_DOUBLE_EQ(grs_flatness(), 0.001);
}

// Outside a GRS context the markers take the units of the GRO output settings.
TEST_F(GrsWriter, MarkersOutsideAContextUseTheGroOutputUnits) {
  const std::string path = Path("m.lp");
  const double saved = GRO_output_settings()->resolution;
  GRO_set_output_resolution(25400);  // 1000 units per mm
  ASSERT_EQ(grs_context_depth(), 0);
  ASSERT_EQ(gro_create(path.c_str(), 1, 0, 0, kGRO_LP), -1);
  const float points[2] = {2, 3.0004f};
  EXPECT_EQ(grs_put_markers(1, points, 5000), 1);
  uint8_t b[16] = {};
  uint16_t tag = 0, sub = 0;
  ASSERT_EQ(gro_get_tag(1, &tag, &sub, b, sizeof b, nullptr), 16);
  EXPECT_EQ(tag, 4);
  EXPECT_EQ(sub, 1);
  const auto big = [&](int at) {
    return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                                uint32_t{b[at + 3]});
  };
  EXPECT_EQ(big(0), 5000 - 3000);
  EXPECT_EQ(big(4), 2000);
  EXPECT_EQ(big(8), 0x10010);
  EXPECT_EQ(big(12), 0x10004);
  EXPECT_EQ(gro_close(), 0);
  GRO_set_output_resolution(saved);
}

// Markers, the property dictionary, metadata, the copy-dot item and the admin block are info
// records of the file that the reader gives back.
TEST_F(GrsWriter, InfoRecordsAreReadBack) {
  const std::string path = Path("i.grs");
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  grs_set_size(200, 100);
  const float points[4] = {10, 20, 55.5f, 0};
  EXPECT_EQ(grs_put_markers(2, points, -1), 2);
  EXPECT_EQ(grs_put_markers(0, points, -1), 0);
  EXPECT_EQ(grs_put_markers(2, nullptr, -1), 0);
  DICT* dict = DICT_new();
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>("Layer 1");
  DICT_set_in_sub(dict, "LAYERS.ZADADU", "1.1", &v);
  v = DICT_value{};
  v.type = DICT_INT;
  v.v.i = 42;
  DICT_set(dict, "count", &v);
  EXPECT_EQ(grs_put_dictionary(dict), 1);
  DICT* meta = DICT_new();
  DICT_set(meta, "Pages", &v);
  EXPECT_EQ(grs_put_metadata(meta), 1);
  const char copydot[] = "X=1;TASK=ZAVAZOZ1.0;COPYDOT=1";
  gro_add_tag(125, 0, static_cast<int32_t>(std::strlen(copydot)), copydot, 1);
  grs_set_admin_data(5, "admin");
  grs_set_admin_data(0, "ignored");
  ASSERT_EQ(grs_end(), 1);

  ASSERT_EQ(grs_open_read(path.c_str(), nullptr), 1);
  float back[8] = {};
  ASSERT_EQ(GRO_read_reference_points(4, back), 2);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], points[i], 1e-4) << i;
  DICT* read = grs_get_dictionary();
  ASSERT_NE(read, nullptr);
  char *a = nullptr, *b = nullptr;
  int la = 0, lb = 0;
  DICT_to_text(dict, &a, &la);
  DICT_to_text(read, &b, &lb);
  EXPECT_STREQ(a, b);
  KRN_free(a);
  KRN_free(b);
  DICT* meta_read = grs_get_metadata();
  ASSERT_NE(meta_read, nullptr);
  int pages = 0;
  EXPECT_TRUE(DICT_value_to_int(DICT_get(meta_read, "Pages"), &pages));
  EXPECT_EQ(pages, 42);
  EXPECT_EQ(grs_is_copydot_wrapper(), 1);
  int32_t size = 0;
  char block[8] = {};
  EXPECT_EQ(grs_get_admin_data(&size, block, sizeof block), 1);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::string(block, 5), "admin");
  grs_end();
  DICT_delete(&dict);
  DICT_delete(&meta);
  DICT_delete(&read);
  DICT_delete(&meta_read);

  // A file without these records gives none; a 125 record with one of the two items is no
  // copy-dot wrapper.
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  const char task_only[] = "TASK=ZAVAZOZ1.0;COPYDOT=0";
  gro_add_tag(125, 0, static_cast<int32_t>(std::strlen(task_only)), task_only, 1);
  ASSERT_EQ(grs_end(), 1);
  ASSERT_EQ(grs_open_read(path.c_str(), nullptr), 1);
  EXPECT_EQ(grs_get_dictionary(), nullptr);
  EXPECT_EQ(grs_get_metadata(), nullptr);
  EXPECT_EQ(grs_is_copydot_wrapper(), 0);
  EXPECT_EQ(grs_get_admin_data(&size, nullptr, 0), 0);
  EXPECT_EQ(size, 0);
  grs_end();
}

// Reference points of a file without a record table: an LC drawing of version 3 or less
// whose top flag bit is set gives its header point in its own units; other headers give
// none. The output is cleared first.
TEST_F(GrsWriter, AnOldLcHeaderGivesItsReferencePoint) {
  struct Case {
    uint16_t ident, version, flags;
    int points;
  };
  for (const Case& c : {Case{kGRO_IdentG1, 2, 0x8000, 1}, Case{kGRO_IdentG1, 4, 0x8000, 0}, Case{kGRO_IdentG1, 2, 0, 0},
                        Case{kGRO_IdentH1, 2, 0x8000, 0}}) {
    SCOPED_TRACE(c.version * 100000 + c.flags + c.ident);
    std::vector<char> header(512, 0);
    const auto Put16 = [&](int at, uint16_t v) {
      header[static_cast<size_t>(at)] = static_cast<char>(v & 0xff);
      header[static_cast<size_t>(at) + 1] = static_cast<char>(v >> 8);
    };
    const auto Put32 = [&](int at, int32_t v) {
      for (int i = 0; i < 4; ++i) header[static_cast<size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    Put16(kGRO_hIDENT, c.ident);
    Put16(kGRO_hVERSION, c.version);
    Put16(kGRO_hFLAGS, c.flags);
    Put32(kGRO_hGUPI, 254);  // 10 units a millimetre
    Put32(kGRO_hVREF, 100);
    Put32(kGRO_hHREF, 50);
    // A record stream of one zero byte right after the header.
    Put32(kGRO_hDataOffset, 512);
    Put32(kGRO_hDataLength, 1);
    header.push_back(0);
    const std::string lc = Path("old.lc");
    {
      std::ofstream out(lc, std::ios::binary);
      out.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    const int context = gro_new_context();
    ASSERT_GT(context, 0);
    ASSERT_EQ(gro_open(lc.c_str(), 1, 0, -1), 1) << gMessages;
    float back[4] = {7, 7, 7, 7};
    EXPECT_EQ(GRO_read_reference_points(2, back), c.points);
    EXPECT_FLOAT_EQ(back[0], c.points ? 5.0f : 0.0f);
    EXPECT_FLOAT_EQ(back[1], c.points ? 10.0f : 0.0f);
    EXPECT_EQ(back[2], 0.0f);
    gro_close();
    gro_free_context(context);
  }
}

TEST_F(GrsWriter, RegistrationTablesAndCaches) {
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  ASSERT_EQ(grs_begin_nofile(), 1);
  grs_set_tables_mode(1);  // the writer's hashed tables
  EXPECT_EQ(grs_register_paint(&a, 0), 1);
  EXPECT_EQ(grs_register_paint(&b, 0), 2);
  EXPECT_EQ(grs_register_paint(&c, 0), 3);
  EXPECT_EQ(grs_register_paint(&d, 10), 10);
  EXPECT_EQ(grs_register_paint(&e, 0), 11);
  grs_register_image(&a, 4);
  EXPECT_EQ(grs_image_index(&a), 4);
  EXPECT_EQ(grs_image_registered(&a), 1);
  grs_unregister_image(&a);
  EXPECT_EQ(grs_image_registered(&a), 0);
  gMessages.clear();
  EXPECT_EQ(grs_image_index(&a), 0);
  EXPECT_NE(gMessages.find("GRS_WARNING : UNREGISTERED GRS IMAGE"), std::string::npos);
  EXPECT_EQ(grs_register_object(&b, 0), 1);
  grs_unregister_object(&b);
  EXPECT_EQ(grs_object_registered(&b), 0);
  EXPECT_EQ(grs_register_colour(&c, 0), 1);
  grs_unregister_colour(&c);
  EXPECT_EQ(grs_colour_index(&c), 0);

  // A reference the write did not number is written as 0 (a paint as 1) with its warning.
  {
    int stranger = 0;
    struct Case {
      const char* warning;
      int (*index)(void*);
      int written;
    };
    const Case cases[] = {
        {"UNREGISTERED GRS PAINT", grs_paint_index, 1}, {"UNREGISTERED GRS OBJECT", grs_object_index, 0},
        {"UNREGISTERED GRS IMAGE", grs_image_index, 0}, {"UNREGISTERED GRS COLOR", grs_colour_index, 0},
        {"UNREGISTERED GRS INK", grs_ink_index, 0},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.warning);
      gMessages.clear();
      EXPECT_EQ(k.index(&stranger), k.written);
      EXPECT_NE(gMessages.find(std::string("GRS_WARNING : ") + k.warning), std::string::npos) << gMessages;
    }
  }

  // The reader's indexed tables: images are never overwritten by another and are filled in
  // ascending order; paints may leave gaps.
  grs_set_tables_mode(0);
  grs_register_image(&a, 1);
  EXPECT_EQ(RaisedCode([&] { grs_register_image(&b, 1); }), 4297);
  EXPECT_EQ(RaisedCode([&] { grs_register_image(&a, 1); }), 0);
  grs_register_image(&b, 3);
  EXPECT_EQ(RaisedCode([&] { grs_register_image(&c, 2); }), 4297);
  grs_register_paint(&a, 5);
  EXPECT_EQ(grs_paint_at(3), nullptr);
  EXPECT_EQ(grs_paint_at(5), &a);

  // Caches: nothing before the first store; cache B owns and replaces its lists.
  EXPECT_EQ(grs_cache_a_lookup(&a), nullptr);
  EXPECT_EQ(grs_cache_a_contains(&a), 0);
  EXPECT_EQ(grs_cache_b_lookup(&a), nullptr);
  EXPECT_EQ(grs_cache_d_contains(&a), 0);
  EXPECT_EQ(grs_cache_e_lookup(&a), nullptr);
  grs_cache_a_add(&a, &b);
  grs_cache_d_add(&a, &c);
  grs_cache_e_add(&b, &d);
  EXPECT_EQ(grs_cache_a_lookup(&a), &b);
  EXPECT_EQ(grs_cache_d_lookup(&a), &c);
  EXPECT_EQ(grs_cache_e_lookup(&b), &d);
  EXPECT_EQ(grs_cache_a_contains(&b), 0);
  grs_cache_a_remove(&a);
  grs_cache_e_remove(&b);
  EXPECT_EQ(grs_cache_a_contains(&a), 0);
  EXPECT_EQ(grs_cache_e_contains(&b), 0);
  EXPECT_EQ(grs_cache_d_contains(&a), 1);
  KLIST* first = KLIST_new();
  KLIST* second = KLIST_new();
  grs_cache_b_add(&a, first);
  grs_cache_b_add(&a, second);  // the first list is freed (the leak check sees it)
  EXPECT_EQ(grs_cache_b_lookup(&a), second);
  EXPECT_EQ(grs_end(), 1);  // frees the second list with the context
}

// A GRO colour index of the file being read names its document paint through the colour entry's
// paint code: the registered handle itself; index 0 and an index that names no registered
// paint give the nil paint, the second with the warning.
TEST_F(GrsWriter, ColourIndexesNameTheirDocumentPaints) {
  ASSERT_EQ(grs_create(Path("paints.grs").c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  grs_begin_colour_tables();
  grs_set_tables_mode(0);  // the reader's indexed tables
  PAINT_HANDLE* red = PAI_handle_new(SOLID_new());
  PAINT_HANDLE* blue = PAI_handle_new(SOLID_new());
  grs_register_paint(red, 4);
  grs_register_paint(blue, 7);
  // Colour entries hold the paint codes (as the paint sections' colour references register them).
  grs_register_colour(reinterpret_cast<void*>(std::intptr_t{4}), 2);
  grs_register_colour(reinterpret_cast<void*>(std::intptr_t{7}), 3);
  grs_register_colour(reinterpret_cast<void*>(std::intptr_t{9}), 5);  // a code without a paint
  PAINT_HANDLE* nil = PTB_get_nil_paint();
  struct Case {
    int colour;
    PAINT_HANDLE* paint;
    bool warned;
  };
  for (const Case& c : std::vector<Case>{
           {2, red, false}, {3, blue, false}, {0, nil, false}, {5, nil, true}, {6, nil, true}, {-1, nil, true}}) {
    gMessages.clear();
    EXPECT_EQ(grs_paint_by_index(c.colour), c.paint) << c.colour;
    EXPECT_EQ(gMessages.find("UNREGISTERED GRO COLORINDEX") != std::string::npos, c.warned) << c.colour;
  }
  // The reader's own handle on it is a copy whose paint knows the document's.
  PAINT_HANDLE* own = GRS_own_paint_handle(grs_paint_by_index(3));
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, blue);
  EXPECT_EQ(own->paint->mother, blue);
  PAI_handle_delete(&own);
  EXPECT_EQ(grs_end(), 1);
  PAI_handle_delete(&red);
  PAI_handle_delete(&blue);
}

// Colours of a nested colour scope hide the outer ones only while it is open; the output
// switches are the writer's and read 0 elsewhere.
TEST_F(GrsWriter, ColourScopesAndOutputSwitches) {
  int outer = 0, inner = 0;
  const std::string path = Path("c.grs");
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  grs_begin_colour_tables();
  EXPECT_EQ(grs_register_colour(&outer, 0), 1);
  grs_push_scope();
  grs_begin_colour_tables();
  EXPECT_EQ(grs_register_colour(&inner, 0), 1);
  EXPECT_EQ(grs_colour_at(1), &inner);
  EXPECT_EQ(grs_pop_scope(1), 1);
  EXPECT_EQ(grs_colour_at(1), &outer);
  gMessages.clear();
  EXPECT_EQ(grs_colour_index(&inner), 0);
  EXPECT_NE(gMessages.find("UNREGISTERED GRS COLOR"), std::string::npos);
  // Resetting the scope's tables forgets the numbers without a new GRO colour table.
  EXPECT_EQ(grs_register_ink(&inner, 3), 3);
  grs_reset_scope_tables();
  EXPECT_EQ(grs_colour_at(1), nullptr);
  EXPECT_FALSE(grs_ink_registered(&inner));
  EXPECT_EQ(grs_register_colour(&outer, 0), 1);
  EXPECT_EQ(grs_get_file_version(), 6);

  EXPECT_EQ(grs_gro_output_on(), 1);
  EXPECT_EQ(grs_set_gro_output(0), 1);
  EXPECT_EQ(grs_gro_output_on(), 0);
  EXPECT_EQ(grs_gro_allowed(), 1);
  grs_set_gro_allowed(0);
  EXPECT_EQ(grs_gro_allowed(), 0);
  EXPECT_EQ(grs_get_rippable(), 1);
  grs_clear_rippable();
  EXPECT_EQ(grs_get_rippable(), 0);

  // An internal short-header image: written here, selected when the file is read.
  grs_set_size(50, 40);
  const int image = grs_begin_image(1);
  EXPECT_GT(image, 0);
  EXPECT_EQ(grs_end_image(), 1);
  EXPECT_EQ(grs_begin_image(2), -1);
  grs_end_image();
  ASSERT_EQ(grs_end(), 1);

  // A context freed while its file is open discards the file and goes.
  const int depth = grs_context_depth();
  ASSERT_EQ(grs_create(Path("freed.grs").c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  EXPECT_EQ(grs_context_depth(), depth + 1);
  grs_context_free();
  EXPECT_EQ(grs_context_depth(), depth);
  EXPECT_FALSE(fs::exists(Path("freed.grs")));

  const int strict = 1;
  ASSERT_EQ(grs_open_read(path.c_str(), &strict), 1);
  EXPECT_EQ(grs_font_strict(), 1);
  EXPECT_EQ(grs_gro_output_on(), 0);
  EXPECT_EQ(grs_gro_allowed(), 0);
  gPrinted.clear();
  EXPECT_EQ(RaisedCode([] { grs_begin_image(1); }), 4297);
  EXPECT_NE(gPrinted.find("GRS_DEBUG_ERROR : INOUT grsapi 640"), std::string::npos) << gPrinted;
  ASSERT_EQ(grs_select_image(image), 1);
  EXPECT_EQ(gro_header_word(kGRO_hIDENT), 0x314B);
  EXPECT_EQ(grs_end_image(), 1);
  gMessages.clear();
  EXPECT_EQ(grs_select_image(image + 50), 0);
  EXPECT_NE(gMessages.find("UNKNOWN INTERNAL IMAGE"), std::string::npos);
  grs_end();
}

// The GRO ink-table entry of a kernel ink, read back as an ink; null inks for CT definitions
// with empty slots.
TEST_F(GrsWriter, InkTableEntriesAndNullInks) {
  INK* cyan = Registered("Cyan", "process");
  INK* red = Registered("Test Red 123", nullptr);
  ASSERT_NE(red->book, nullptr);
  INK* own = INK_create(nullptr, "Own Green");
  own->type = 7;  // not a type: written as normal
  own->rgb[0] = 0.2f;
  own->rgb[1] = 1.0f;
  own->rgb[2] = 0.0f;
  struct Angle {
    double given;
    int32_t written;
  };
  const Angle angles[] = {{-30, 150}, {300, 120}, {200, 200}};
  const std::string path = Path("k.grs");
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  grs_begin_colour_tables();
  EXPECT_EQ(GRS_write_gro_ink_entry(1, cyan, 1), 1);
  EXPECT_EQ(GRS_write_gro_ink_entry(2, red, 1), 1);
  EXPECT_EQ(GRS_write_gro_ink_entry(3, own, 0), 1);
  for (int i = 0; i < 3; ++i) {
    own->angle = angles[i].given;
    own->lineature = 150.4;
    EXPECT_EQ(GRS_write_gro_ink_entry(4 + i, own, 1), 1);
  }
  EXPECT_EQ(GRS_write_gro_ink_entry(7, nullptr, 0), 1);
  // A name with blanks at its ends goes into the table normalised.
  INK* blanks = INK_create(nullptr, " Lead Spot  ");
  EXPECT_EQ(GRS_write_gro_ink_entry(8, blanks, 0), 1);
  INK_free(&blanks);

  int kind = 0;
  int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
  char name[16] = {};
  ASSERT_EQ(gro_get_ink_def(1, &kind, &code, name, &category, &d1, &d2, &d3), 1);
  EXPECT_EQ(kind, kGRO_InkProcess);
  EXPECT_EQ(code, 3);
  ASSERT_EQ(gro_get_ink_def(2, &kind, &code, name, &category, &d1, &d2, &d3), 1);
  EXPECT_EQ(kind, kGRO_InkSpot);
  EXPECT_EQ(code, gro_basic_colour_code(red->name));
  EXPECT_STREQ(name, std::string(red->name).substr(0, 15).c_str());
  ASSERT_EQ(gro_get_ink_def(3, &kind, &code, name, &category, &d1, &d2, &d3), 1);
  EXPECT_EQ(kind, kGRO_InkNamed);
  EXPECT_STREQ(name, "Own Green");
  EXPECT_EQ(category, 1);
  EXPECT_EQ(d1, 51);  // 0.2 on the scale 255 of stream version 6
  EXPECT_EQ(d2, 255);
  ASSERT_EQ(gro_get_ink_def(8, &kind, &code, name, &category, &d1, &d2, &d3), 1);
  EXPECT_EQ(kind, kGRO_InkNamed);
  EXPECT_STREQ(name, "XLead Spot");
  for (int i = 0; i < 3; ++i) {
    int32_t ruling = 0, angle = 0, dot = 0;
    ASSERT_EQ(gro_get_ink_screen(4 + i, &ruling, &angle, &dot), 1);
    EXPECT_EQ(angle, angles[i].written) << angles[i].given;
    EXPECT_EQ(ruling, 150);
  }
  // Read back through the kernel's reading of the file's own table.
  INK* back = GRS_read_ink_quiet(3, 1);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->name, "Own Green");
  EXPECT_NEAR(back->rgb[0], 0.2, 0.01);
  INK_free(&back);
  EXPECT_EQ(GRS_read_ink_quiet(7, 1), nullptr);

  // A CT definition in use with six slots, one empty: six empty entries under new numbers,
  // announced once.
  OBJ* doc = KRN_current_document();
  OBJ* def = CTDEF_new();
  CTDEF* cd = CTDEF_of(def);
  cd->ink_count = 6;
  cd->document_inks = static_cast<INK**>(KRN_calloc(6 * sizeof(INK*)));
  for (int i = 0; i < 5; ++i) cd->document_inks[i] = cyan;
  LWQ_TMatrix place;
  OBJ* ct = CTOBJ_new(&place, def);
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), ct);
  CTDEF_use(def);
  ASSERT_GT(cd->use_count, 0);
  const int before = grs_register_ink(nullptr, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(GRS_add_null_inks(doc), 6);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "adding NULL-inks to main inktable\n");
  EXPECT_EQ(grs_register_ink(nullptr, 0), before + 7);
  // With every slot filled nothing is added.
  cd->document_inks[5] = cyan;
  EXPECT_EQ(GRS_add_null_inks(doc), 0);
  cd->document_inks[5] = nullptr;
  CTDEF_unuse(def);
  EXPECT_EQ(GRS_add_null_inks(doc), 0);  // a definition not in use needs none
  ASSERT_EQ(grs_end(), 1);
  INK_free(&own);
  KRN_free(cd->document_inks);
  cd->document_inks = nullptr;
  cd->ink_count = 0;
}

// Every written STRING_TABLE holds the names readers look for; the document's property
// dictionary goes into the file with the layer names and the special contours, which do not
// stay in the document.
TEST_F(GrsWriter, LayersSpecialContoursAndTheDictionaryRoundTrip) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 100, 120);
  DOC_set_property(doc, "Job", "id", "42");
  OBJ* page2 = PAGE_new(1);
  DOC_add_page(doc, page2, 0);
  PAGE_set_number(page2, 2);
  OBJ* first = PAGE_current_layer(page2);
  OBJ* fourth = LAYER_new();
  OBJ_insert_last(page2, fourth);
  LAYER_of(first)->number = 1;
  LAYER_of(fourth)->number = 4;
  OBJ* named = LAYER_new();
  OBJ_insert_last(page2, named);
  LAYER_set_name(named, "Die");
  LAYER_of(named)->number = 5;
  const char* types[] = {"A", nullptr, "A"};
  for (int i = 0; i < 3; ++i) {
    OBJ* box = CNTOBJ_new_rectangle(10.0 * i, 10, 5, 5);
    if (types[i])
      TAG_new(box, "SPECIALCONTOUR", "TYPE", TAG_TEXT, KRN_strdup(types[i]));
    else {
      // A die-cut line is of type "CUT" also beside a special-contour tag of another subkey.
      TAG_new_int(box, "user_diecut", "on", 1);
      TAG_new(box, "SPECIALCONTOUR", "NOTE", TAG_TEXT, KRN_strdup("die"));
    }
    OBJ_insert_last(named, box);
  }
  // A key line whose contour goes into an image of its own.
  OBJ* key = CNTOBJ_new_rectangle(0, 0, 100, 120);
  TAG_new(key, "Name", "what", TAG_TEXT, KRN_strdup("key line"));
  OBJ_insert_last(first, key);

  auto text = [](DICT* d, const char* k) {
    const DICT_value* v = d ? DICT_get(d, k) : nullptr;
    return v && v->type == DICT_STRING ? std::string(v->v.s) : std::string("<none>");
  };
  // Layers without names are listed under "Layer %d" with their number.
  OBJ_set_name(first, nullptr);
  OBJ_set_name(fourth, nullptr);
  // The document's level goes into the header of a whole save.
  DOC_set_level(doc, 3);
  const std::string plain = WriteAt(Path("l0.grs"), 500);
  DOC_set_level(doc, 0);
  ASSERT_EQ(grs_open_read(plain.c_str(), nullptr), 1);
  EXPECT_EQ(grs_get_header_level(), 3);
  DICT* dict = grs_get_dictionary();
  ASSERT_NE(dict, nullptr);
  DICT* layers = DICT_get_sub(dict, "LAYERS.ZADADU");
  EXPECT_EQ(text(layers, "2.1"), "Layer 1");
  EXPECT_EQ(text(layers, "2.4"), "Layer 4");
  EXPECT_EQ(text(layers, "2.5"), "Die");
  // Layers of the other kinds get their kind's name; a name the document gave by default (no
  // name of the user's) does not stand in for it.
  for (const auto& [kind, number, want] : {std::tuple{1, 6, "Grid 6"}, std::tuple{2, 7, "Markup 7"},
                                           std::tuple{3, 8, "Technical 8"}, std::tuple{0, 9, "Layer 9"}}) {
    SCOPED_TRACE(want);
    ASSERT_EQ(grs_end(), 1);
    DICT_delete(&dict);
    OBJ* special = LAYER_new();
    OBJ_insert_last(page2, special);
    LAYER_of(special)->kind = kind;
    LAYER_of(special)->number = number;
    OBJ_set_name(special, "Default name");
    const std::string path = WriteAt(Path(("k" + std::to_string(kind) + ".grs").c_str()), 500);
    ASSERT_EQ(grs_open_read(path.c_str(), nullptr), 1);
    dict = grs_get_dictionary();
    ASSERT_NE(dict, nullptr);
    layers = DICT_get_sub(dict, "LAYERS.ZADADU");
    EXPECT_EQ(text(layers, ("2." + std::to_string(number)).c_str()), want);
    EXPECT_EQ(text(layers, "2.5"), "Die");
    OBJ_unlink(special);
    OBJ_delete(&special);
  }
  EXPECT_EQ(text(DICT_get_sub(dict, "Job"), "id"), "42");
  DICT_delete(&dict);
  grs_end();

  // The page as the kernel numbers and names its layers (one of them by default: the reader
  // names default layers in its own order).
  LAYER_set_name(fourth, "Cut");
  PAGE_renumber_layers(page2);
  const std::string a = WriteAt(Path("l.grs"), 500);
  EXPECT_GT(TAG_name_id("InternalForm"), 0);
  EXPECT_GT(TAG_name_id("fontoutlinefilename"), 0);
  const std::vector<char> bytes = Bytes(a);
  const std::string internal = "InternalForm";
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), internal.begin(), internal.end()), bytes.end());
  // Nothing of the writer's stays in the document.
  EXPECT_NE(DICT_get_sub(DOC_of(doc)->properties, "Job"), nullptr);
  EXPECT_EQ(DICT_get_sub(DOC_of(doc)->properties, "LAYERS.ZADADU"), nullptr);
  EXPECT_EQ(DICT_get_sub(DOC_of(doc)->properties, "SPECIALCONTOUR.ZADADU"), nullptr);

  ASSERT_EQ(grs_open_read(a.c_str(), nullptr), 1);
  dict = grs_get_dictionary();
  ASSERT_NE(dict, nullptr);
  layers = DICT_get_sub(dict, "LAYERS.ZADADU");
  EXPECT_EQ(text(layers, ("2." + std::to_string(LAYER_of(named)->number)).c_str()), "Die");
  // The layer the kernel named by default is listed under its number's name, not its shown one.
  EXPECT_EQ(text(layers, ("2." + std::to_string(LAYER_of(first)->number)).c_str()),
            "Layer " + std::to_string(LAYER_of(first)->number));
  DICT* special = DICT_get_sub(dict, "SPECIALCONTOUR.ZADADU");
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(special->count, 2u);
  const int image_a = std::atoi(text(special, "A").c_str());
  const int image_cut = std::atoi(text(special, "CUT").c_str());
  EXPECT_GT(image_a, 0);
  EXPECT_GT(image_cut, 0);
  EXPECT_NE(image_a, image_cut);
  OBJ* contours_a = CNTOBJ_new();
  ASSERT_EQ(GRS_read_contour_image_into(image_a, 0, contours_a), 1);
  EXPECT_EQ(CNTOBJ_contour_count(contours_a), 2);  // both "A" boxes
  OBJ* contours_cut = CNTOBJ_new();
  ASSERT_EQ(GRS_read_contour_image_into(image_cut, 0, contours_cut), 1);
  EXPECT_EQ(CNTOBJ_contour_count(contours_cut), 1);
  OBJ_delete(&contours_a);
  OBJ_delete(&contours_cut);
  // The key line's image is of type 3.
  EXPECT_GT(gro_image_find_type(3, -1, 1), 0);
  DICT_delete(&dict);
  grs_end();

  // The load takes the dictionary without the writer's entries; writing again gives the same
  // bytes.
  DOC_set_property(doc, "Job", "id", "changed");
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  ASSERT_STREQ(DOC_get_property(doc, "Job", "id"), "42");
  EXPECT_EQ(DICT_get_sub(DOC_of(doc)->properties, "LAYERS.ZADADU"), nullptr);
  const std::string b = WriteAt(Path("m.grs"), 500);
  EXPECT_EQ(FirstDifference(a, b), "same");
  // The header's level comes back into the document, and the next whole save keeps it.
  ASSERT_EQ(GRS_read_file(plain.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(DOC_get_level(doc), 3);
  WriteAt(Path("l1.grs"), 500);
  ASSERT_EQ(grs_open_read(Path("l1.grs").c_str(), nullptr), 1);
  EXPECT_EQ(grs_get_header_level(), 3);
  grs_end();
  // The write options' reset gives linked native files the rename mode.
  int image = -1, file = -1;
  GRS_get_output_modes(&image, &file);
  EXPECT_EQ(image, 0);
  EXPECT_EQ(file, 2);
}

// Marker points of the kernel go into every whole-document save and come back with the load.
TEST_F(GrsWriter, MarkerPointsRoundTripInEveryVersion) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 100, 120);
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CNTOBJ_new_rectangle(1, 1, 2, 2));
  const float points[6] = {10, 20, 30.25f, 40, 0, 119};
  for (int version : {200, 310, 500}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(KRN_set_reference_points(3, points), 3);
    const std::string a = WriteAt(Path("p.grs"), version);
    KRN_clear_reference_points();
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    float back[8] = {};
    ASSERT_EQ(KRN_get_reference_points(4, back), 3);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], points[i], 1e-3) << i;
    const std::string b = WriteAt(Path("q.grs"), version);
    EXPECT_EQ(FirstDifference(a, b), "same");
  }
  KRN_clear_reference_points();
}

// A load records the file's header and producer for the spot-mask fix-up at its end: a file of
// stream version 5 written by the maker's software ("Vorn" in its creator text) is fixed with
// the old colour model; the same file from another producer (this kernel) is left alone.
std::vector<int> gFlattenedModes;
int CountFlattening(OBJ*, int mode) {
  gFlattenedModes.push_back(mode);
  return 0;
}

TEST_F(GrsWriter, LoadsRecordTheHeaderAndCreatorForTheSpotMaskFixUp) {
  OBJ* doc = KRN_current_document();
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CNTOBJ_new_rectangle(1, 1, 2, 2));
  const std::string ours = Path("ours.grs");
  WriteAt(ours, 500);
  std::ifstream in(ours, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find("QUOR KERNEL");
  ASSERT_NE(at, std::string::npos);
  // Every place the producer's name is written (the header's text and the metadata).
  std::string patched = bytes;
  for (std::size_t p = at; p != std::string::npos; p = patched.find("QUOR KERNEL", p)) patched.replace(p, 4, "Vorn");
  const std::string theirs = Path("theirs.grs");
  {
    std::ofstream out(theirs, std::ios::binary);
    out.write(patched.data(), std::streamsize(patched.size()));
  }
  DOC_set_spot_mask_flattener(&CountFlattening);
  struct Case {
    const std::string* path;
    std::vector<int> modes;
  };
  const Case cases[] = {{&ours, {}}, {&theirs, {2}}};
  for (const Case& c : cases) {
    gFlattenedModes.clear();
    ASSERT_EQ(GRS_read_file(c.path->c_str(), 1), 1) << gMessages;
    EXPECT_EQ(gFlattenedModes, c.modes) << *c.path;
  }
  DOC_set_spot_mask_flattener(nullptr);
}

// A save of the selection writes the page with only the selected objects of its layers.
TEST_F(GrsWriter, ASelectionSaveWritesOnlyTheSelectedObjects) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 100, 120);
  OBJ* page = DOC_get_current_page(doc);
  OBJ* layer = PAGE_current_layer(page);
  OBJ* chosen = CNTOBJ_new_rectangle(1, 1, 2, 2);
  OBJ_insert_last(layer, chosen);
  OBJ_insert_last(layer, CNTOBJ_new_rectangle(5, 5, 2, 2));
  OBJ* other = LAYER_new();
  OBJ_insert_last(page, other);
  OBJ_insert_last(other, CNTOBJ_new_rectangle(9, 9, 2, 2));
  // Selected: the object and its contours.
  chosen->flags |= 0x800;
  for (OBJ* c = chosen->first_child; c; c = c->next) c->flags |= 0x800;
  ASSERT_EQ(OBJ_is_selected(chosen), 1);
  EXPECT_EQ(GRS_count_objects(0), GRS_count_writable(doc));
  EXPECT_EQ(GRS_count_objects(1), 1);
  EXPECT_EQ(GRS_count_objects(9), 0);

  GRS_reset_write_options();
  int one = 1;
  GRS_get_write_options("QUOR_SAVE_SELECTION", 0, &one);
  ASSERT_EQ(GRS_write_file(Path("sel.grs").c_str(), nullptr), 1) << gMessages;
  int zero = 0;
  IO_set_save_option("QUOR_SAVE_SELECTION", 0, &zero);
  ASSERT_EQ(GRS_read_file(Path("sel.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(CountObjects(KRN_current_document()), 1);
}

// The preview of a saved document read back as a kernel object: a CT object of the page's
// icon at the page's size, its pixels the page (the black rectangle covers 2/15 of it). A page
// position the file has no icon for, a file saved without an icon and a missing file give none.
TEST_F(GrsWriter, ThePreviewOfASavedDocumentIsACtObjectOfItsIcon) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 50, 30);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* box = CNTOBJ_new_rectangle(5, 5, 20, 10);
  OBJ_append_attribute(box, FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0)));
  OBJ_insert_last(layer, box);
  GRS_reset_write_options();
  int one = 1, zero = 0;
  IO_set_save_option("QUOR_SAVE_ICON", 0, &one);
  const std::string path = Path("preview.grs");
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  IO_set_save_option("QUOR_SAVE_ICON", 0, &zero);
  const std::string bare = Path("bare.grs");
  ASSERT_EQ(GRS_write_file(bare.c_str(), nullptr), 1) << gMessages;
  IO_set_save_option("QUOR_SAVE_ICON", 0, &one);
  for (const int number : {0, 1}) {
    OBJ* o = IO_read_preview(path.c_str(), number);
    ASSERT_NE(o, nullptr) << number;
    ASSERT_TRUE(OBJ_is_ctobj(o));
    OBJ* def = CTOBJ_of(o)->definition;
    ASSERT_NE(def, nullptr);
    const ICT_Image* image = CTDEF_get_image(def);
    ASSERT_NE(image, nullptr);
    // Three planes, 200 pixels on the page's longer side.
    EXPECT_EQ(ICT_get_planes(image), 3);
    EXPECT_EQ(ICT_get_width(image), 200);
    EXPECT_EQ(ICT_get_height(image), 120);
    LWQ_FBox b;
    BOX_get_bbox(&b, o);
    EXPECT_NEAR(b.xmax - b.xmin, 50, 0.3);
    EXPECT_NEAR(b.ymax - b.ymin, 30, 0.3);
    // The image holds the icon's light values, as it draws (white high): the black rectangle is
    // the low values, the page around it white.
    std::size_t dark = 0, white = 0;
    std::vector<std::uint8_t> row(200);
    for (int y = 0; y < 120; ++y) {
      ASSERT_TRUE(ICT_read_row(image, y, 1, row.data())) << y;
      for (std::uint8_t v : row) {
        dark += v < 128 ? 1 : 0;
        white += v == 255 ? 1 : 0;
      }
    }
    EXPECT_NEAR(double(white) / (200.0 * 120.0), 13.0 / 15.0, 0.02);
    EXPECT_NEAR(double(dark) / (200.0 * 120.0), 2.0 / 15.0, 0.02);
    OBJ_delete(&o);
  }
  EXPECT_EQ(IO_read_preview(path.c_str(), 2), nullptr);
  EXPECT_EQ(IO_read_preview(bare.c_str(), 0), nullptr);
  EXPECT_EQ(IO_read_preview(Path("missing.grs").c_str(), 0), nullptr);
  EXPECT_EQ(IO_read_preview(nullptr, 0), nullptr);
  EXPECT_EQ(grs_context_depth(), 0);
}

// A document saved with a four-plane icon (colour and coverage) gives that icon as its preview,
// every plane as it was written: the black rectangle dark and covered, the bare page uncovered.
TEST_F(GrsWriter, AFourPlaneIconIsThePreviewWithItsCoverage) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 50, 30);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* box = CNTOBJ_new_rectangle(5, 5, 20, 10);
  OBJ_append_attribute(box, FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0)));
  OBJ_insert_last(layer, box);
  GRS_reset_write_options();
  int two = 2, zero = 0;
  IO_set_save_option("QUOR_SAVE_ICON", 0, &two);
  const std::string path = Path("preview4.grs");
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  IO_set_save_option("QUOR_SAVE_ICON", 0, &zero);
  OBJ* o = IO_read_preview(path.c_str(), 0);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(o));
  const ICT_Image* image = CTDEF_get_image(CTOBJ_of(o)->definition);
  ASSERT_NE(image, nullptr);
  // Four planes at 72 pixels per inch: 50 mm by 30 mm are about 142 by 85 pixels.
  ASSERT_EQ(ICT_get_planes(image), 4);
  const int w = ICT_get_width(image), h = ICT_get_height(image);
  EXPECT_NEAR(w, 142, 1);
  EXPECT_NEAR(h, 85, 1);
  LWQ_FBox b;
  BOX_get_bbox(&b, o);
  EXPECT_NEAR(b.xmax - b.xmin, 50, 0.5);
  EXPECT_NEAR(b.ymax - b.ymin, 30, 0.5);
  // Over the rectangle (2/15 of the page): the colour dark, the coverage full; elsewhere none.
  std::vector<std::uint8_t> colour(static_cast<std::size_t>(w)), coverage(static_cast<std::size_t>(w));
  std::size_t darkAndCovered = 0, bare = 0;
  for (int y = 0; y < h; ++y) {
    ASSERT_TRUE(ICT_read_row(image, y, 1, colour.data())) << y;
    ASSERT_TRUE(ICT_read_row(image, y, 4, coverage.data())) << y;
    for (std::size_t x = 0; x < colour.size(); ++x) {
      darkAndCovered += colour[x] < 96 && coverage[x] == 255 ? 1 : 0;
      bare += coverage[x] == 0 ? 1 : 0;
    }
  }
  const double pixels = double(w) * double(h);
  EXPECT_NEAR(double(darkAndCovered) / pixels, 2.0 / 15.0, 0.03);
  EXPECT_NEAR(double(bare) / pixels, 13.0 / 15.0, 0.03);
  OBJ_delete(&o);
  EXPECT_EQ(grs_context_depth(), 0);
}

// The icon of a saved selection ("QUOR_SAVE_ICON" 2): four planes at 72 pixels per inch, the
// page at its size (no thumbnail: the icon is already below 200 pixels); read back from the
// saved file through the CT file manager, it equals the icon the kernel renders of the same
// selection.
TEST_F(GrsWriter, TheIconOfASavedSelectionIsThePageRendered) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 50, 30);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* chosen = CNTOBJ_new_rectangle(5, 5, 20, 10);
  OBJ_append_attribute(chosen, FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0)));
  OBJ_insert_last(layer, chosen);
  chosen->flags |= 0x800;
  for (OBJ* c = chosen->first_child; c; c = c->next) c->flags |= 0x800;
  GRS_reset_write_options();
  int one = 1, two = 2, zero = 0;
  GRS_get_write_options("QUOR_SAVE_SELECTION", 0, &one);
  IO_set_save_option("QUOR_SAVE_ICON", 0, &two);
  const std::string path = Path("icon.grs");
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  // The kernel's own icon of the selection, written as a CT file.
  const std::string direct = Path("direct.ct");
  ASSERT_GT(IO_save_icon(direct.c_str(), kIO_IconRgba, 72, 0), 0);
  IO_set_save_option("QUOR_SAVE_SELECTION", 0, &zero);
  IO_set_save_option("QUOR_SAVE_ICON", 0, &one);
  const auto Lines = [](CTM_FILE* f, int* rows, int* columns) {
    std::vector<std::vector<std::uint8_t>> lines;
    int vsize = 0, hsize = 0, units = 0;
    CTM_get_size(f, rows, columns, &vsize, &hsize, &units);
    for (int y = 0; y < *rows; ++y) {
      std::vector<std::uint8_t> line(4 * std::size_t(*columns));
      if (!CTM_read_line(f, line.data())) break;
      lines.push_back(line);
    }
    return lines;
  };
  CTM_FILE* f = CTM_open(direct.c_str());
  ASSERT_NE(f, nullptr);
  int rows = 0, columns = 0;
  const auto expected = Lines(f, &rows, &columns);
  CTM_close(&f);
  // 50 x 30 mm at 72 pixels per inch.
  EXPECT_EQ(columns, 142);
  EXPECT_EQ(rows, 85);
  // The black rectangle covers 2/15 of the page: opaque pixels in the alpha plane.
  std::size_t opaque = 0;
  for (const auto& line : expected)
    for (int x = 0; x < columns; ++x) opaque += line[std::size_t(3 * columns + x)] == 255 ? 1 : 0;
  EXPECT_NEAR(double(opaque) / (142.0 * 85.0), 2.0 / 15.0, 0.02);
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  std::vector<std::pair<int, int>> sizes;  // the CT images of the file: columns, rows
  std::vector<std::vector<std::uint8_t>> icon;
  for (int i = 1; i <= gro_image_count(); ++i) {
    CTM_FILE* e = CTM_open_embedded(i);
    if (!e) continue;  // a contour image
    int r = 0, c = 0;
    auto lines = Lines(e, &r, &c);
    CTM_close(&e);
    sizes.emplace_back(c, r);
    if (icon.empty()) icon = lines;
  }
  gro_close();
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{142, 85}}));
  EXPECT_EQ(icon, expected);
}

// A whole document's save makes its icon from the page it writes: by default
// ("QUOR_SAVE_ICON" 1) three planes of 200 pixels on the page's longer side; with 0 none.
TEST_F(GrsWriter, AWholeDocumentsSaveWritesTheIconOfItsPage) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 50, 30);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* box = CNTOBJ_new_rectangle(5, 5, 20, 10);
  OBJ_append_attribute(box, FILLPAINT_new_with(SOLID_new_handle(INKDB_process_ink("K"), 1.0)));
  OBJ_insert_last(layer, box);
  struct Case {
    int icon;
    std::vector<std::pair<int, int>> sizes;  // the CT images of the file: columns, rows
  } cases[] = {{1, {{200, 120}}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    GRS_reset_write_options();
    IO_set_save_option("QUOR_SAVE_ICON", 0, &c.icon);
    const std::string path = Path("whole.grs");
    ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i <= gro_image_count(); ++i) {
      CTM_FILE* e = CTM_open_embedded(i);
      if (!e) continue;  // a contour image
      int rows = 0, columns = 0, vsize = 0, hsize = 0, units = 0;
      CTM_get_size(e, &rows, &columns, &vsize, &hsize, &units);
      int planes = 0, orientation = 0;
      CTM_get_planes(e, &planes, &orientation);
      EXPECT_EQ(planes, 3);
      CTM_close(&e);
      sizes.emplace_back(columns, rows);
    }
    gro_close();
    EXPECT_EQ(sizes, c.sizes);
  }
  const int one = 1;
  IO_set_save_option("QUOR_SAVE_ICON", 0, &one);
}

// The write and read options of this format; the output file list of a save, and the name
// hooks of linked files.
TEST_F(GrsWriter, OptionsOutputListAndNameMapping) {
  int lis = -1, rip = -1, xmp = -1;
  double g = -1;
  GRS_get_write_flags(&lis, &rip, &xmp, &g);
  EXPECT_EQ(lis, 0);
  EXPECT_EQ(rip, 0);
  EXPECT_EQ(xmp, 1);
  EXPECT_EQ(g, 0.0);
  int on = 1, off = 0;
  GRS_get_write_options("GRS_FORCE_LISFILE", 0, &on);
  GRS_get_write_options("GRS_FORCE_RIPPABLE", 0, &on);
  GRS_get_write_options("GRS_WRITE_XMP", 0, &off);
  double fraction = 0.25, too_much = 1.5;
  GRS_get_write_options("GRS_VIEWPROVIDER_PROGRESS", 1, &fraction);
  GRS_get_write_options("GRS_VIEWPROVIDER_PROGRESS", 1, &too_much);
  GRS_get_write_flags(&lis, &rip, &xmp, &g);
  EXPECT_EQ(lis, 1);
  EXPECT_EQ(rip, 1);
  EXPECT_EQ(xmp, 0);
  EXPECT_EQ(g, 0.25);
  EXPECT_EQ(GRS_get_force_blend(), 0);
  GRS_get_read_options("GRS_FORCE_BLEND", 0, &on);
  EXPECT_EQ(GRS_get_force_blend(), 1);
  GRS_reset_read_options();
  EXPECT_EQ(GRS_get_force_blend(), 0);

  // Metadata from version 300 on unless switched off, with the files the document refers to.
  OBJ* doc = KRN_current_document();
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CNTOBJ_new_rectangle(1, 1, 2, 2));
  OBJ* ct_def = CTDEF_new();
  CTDEF_set_filename(ct_def, "/nonexistent/photo.ct");
  LWQ_TMatrix place;
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CTOBJ_new(&place, ct_def));
  for (int version : {200, 310, 500}) {
    for (int with : {0, 1}) {
      GRS_reset_write_options();
      GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
      GRS_get_write_options("GRS_WRITE_XMP", 0, &with);
      ASSERT_EQ(GRS_write_file(Path("x.grs").c_str(), nullptr), 1) << gMessages;
      ASSERT_EQ(grs_open_read(Path("x.grs").c_str(), nullptr), 1);
      DICT* meta = grs_get_metadata();
      EXPECT_EQ(meta != nullptr, with && version >= 300) << version << " " << with;
      if (meta) {
        int pages = 0;
        EXPECT_TRUE(DICT_value_to_int(DICT_get(meta, "Pages"), &pages));
        EXPECT_EQ(pages, 1);
        const DICT_value* file = DICT_get(DICT_get_sub(meta, "Files"), "1");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->type, DICT_STRING);
        EXPECT_STREQ(file->v.s, "/nonexistent/photo.ct");
      }
      DICT_delete(&meta);
      grs_end();
    }
  }

  // While the output list is open, images mapped to the output are copy jobs and PDF files
  // conversion jobs.
  const std::string ct = Path("in/photo.ct");
  fs::create_directories(Path("in"));
  std::ofstream(ct, std::ios::binary) << "I1xxxxxxxx";
  const std::string pdf = Path("in/brochure.pdfsta");
  std::ofstream(pdf, std::ios::binary) << "%PDF";
  int two = 2;
  GRS_reset_write_options();
  IO_set_save_path(Path("out/doc.grs").c_str());
  GRS_get_write_options("GRS_XIMAGETOOUTPUT", 0, &two);
  GRS_get_write_options("GRS_XFILETOOUTPUT", 0, &two);
  GRO_list_open();
  char out[2048];
  ASSERT_EQ(GRS_map_output_path(out, sizeof out, ct.c_str()), 1);
  EXPECT_EQ(std::string(out), Path("out/photo.ct"));
  char target[2048] = {};
  EXPECT_EQ(GRO_list_lookup(target, sizeof target, ct.c_str(), 0), 1);
  EXPECT_EQ(std::string(target), Path("out/photo.ct"));
  ASSERT_EQ(GRS_map_output_path(out, sizeof out, pdf.c_str()), 1);
  EXPECT_EQ(GRO_list_lookup(target, sizeof target, pdf.c_str(), 0), 1);
  EXPECT_EQ(std::string(target), std::string(out));
  char hooked[kIO_NameRecord] = {};
  EXPECT_STREQ(GRS_output_name_hook(ct.c_str(), hooked, nullptr), Path("out/photo.ct").c_str());
  GRO_list_close();

  // The path-layer name of a link completed from the output path: the link table's folder.
  int table = 2;
  IO_set_save_option("QUOR_PFS_MODE", 0, &table);
  ASSERT_EQ(IO_add_link_entry("*", Path("images").c_str()), 1);
  char mapped[kIO_NameRecord] = {};
  ASSERT_EQ(GRS_map_pfs_path(mapped, sizeof mapped, ct.c_str()), 1);
  EXPECT_NE(std::string(mapped).find("photo"), std::string::npos) << mapped;
  char via_hook[kIO_NameRecord] = {};
  EXPECT_STREQ(GRS_pfs_name_hook(ct.c_str(), via_hook, nullptr), mapped);
  char tiny[4];
  EXPECT_EQ(GRS_map_pfs_path(tiny, sizeof tiny, ct.c_str()), 1);  // too long for the buffer
  IO_free_link_table();
  IO_clear_linked_copies();
  IO_set_save_path(nullptr);
  int none = 0;  // the mode was set on the current block, not a pushed one
  IO_set_save_option("QUOR_PFS_MODE", 0, &none);
}

// The same entries in the ink table of a CT file: a process ink by its code, another by its
// name (with its screen), an empty entry.
TEST_F(GrsWriter, CtInkTableEntries) {
  INK* cyan = Registered("Cyan", "process");
  INK* own = INK_create(nullptr, "Own Green");
  cyan->angle = -30;
  cyan->lineature = 120;
  const std::string ct = Path("inks.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 3, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 1);
  ASSERT_EQ(gro_ct_new_table(2, 0, 4), 1);
  EXPECT_EQ(GRS_write_ct_ink_entry(1, cyan, 1), 1);
  EXPECT_EQ(GRS_write_ct_ink_entry(2, own, 0), 1);
  EXPECT_EQ(GRS_write_ct_ink_entry(3, nullptr, 0), 1);
  const uint8_t px[] = {1, 2, 3};
  ASSERT_EQ(ct_lp_write_line(px, 3), 0);
  ASSERT_EQ(ct_lp_close(), 0);

  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 0), 2);
  int kind = 0;
  int32_t code = 0, category = 0, ruling = 0, angle = 0, dot = 0;
  double d1 = 0, d2 = 0, d3 = 0;
  char name[16] = {};
  ASSERT_EQ(gro_ct_get_ink(1, &kind, &code, &category, &d1, &d2, &d3, name), 1);
  EXPECT_EQ(kind, kGRO_InkProcess);
  EXPECT_EQ(code, 3);
  ASSERT_EQ(gro_ct_get_ink_screen(1, &ruling, &angle, &dot), 1);
  EXPECT_EQ(angle, 150);
  EXPECT_EQ(ruling, 120);
  kind = 0;
  ASSERT_EQ(gro_ct_get_ink(2, &kind, &code, &category, &d1, &d2, &d3, name), 1);
  EXPECT_EQ(kind, kGRO_InkNamed);
  // The file keeps the first bytes of a name that is no spot colour's.
  EXPECT_EQ(strncasecmp(name, "Own", 3), 0) << name;
  kind = 0;
  ASSERT_EQ(gro_ct_get_ink(3, &kind, &code, &category, &d1, &d2, &d3, name), 1);
  EXPECT_EQ(kind, kGRO_InkEmpty);
  ct_lp_close();
  INK_free(&own);
}

// A FILENAME field names an entry of the image table from stream version 6 and is a string
// record below; the header level is the header's third word.
TEST_F(GrsWriter, FileNameFieldsAndTheHeaderLevel) {
  for (int stream : {5, 6}) {
    SCOPED_TRACE(stream);
    const std::string path = Path("f.grs");
    ASSERT_EQ(grs_create(path.c_str(), stream, 0, 0, kGRS_GenIdent), 1);
    grs_set_level(3);
    grs_field_filename("/data/photo.ct");
    grs_field_filename("/data/photo.ct");  // the same entry again
    grs_set_records(0);
    grs_field_filename("/data/other.ct");  // records off: nothing
    grs_set_records(1);
    if (stream >= 6) {
      EXPECT_EQ(gro_image_count(), 1);
    }
    ASSERT_EQ(grs_end(), 1);
    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    EXPECT_EQ(grs_get_header_level(), 3);
    // The header grs_create sets: resolution, format version, generator, ident, banner and the
    // text units.
    EXPECT_EQ(gro_header_int(kGRO_hGUPI), 254000);
    EXPECT_EQ(gro_header_word(kGRO_hVERSION), stream);
    EXPECT_EQ(gro_header_word(kGRO_hGENIDENT), kGRS_GenIdent);
    EXPECT_EQ(gro_header_word(kGRO_hIDENT), 0x3146);
    EXPECT_EQ(gro_header_int(kGRO_hTUPI), 7200);
    EXPECT_STREQ(reinterpret_cast<const char*>(gro_header() + kGRO_hDESCR), "QUOR KERNEL");
    std::vector<std::vector<int32_t>> fields;
    std::vector<std::string> strings;
    for (;;) {
      int32_t count = 0;
      const int cmd = gro_next_record(&count);
      if (cmd == -1) break;
      if (cmd == 33) {
        std::vector<char> text(static_cast<size_t>(count) + 1, 0);
        gro_read_bytes(count, text.data());
        strings.emplace_back(text.data());
      } else if (cmd == 32) {
        std::vector<int32_t> v(static_cast<size_t>(count));
        gro_read_ints(count, v.data());
        fields.push_back(v);
      }
    }
    gro_close();
    ASSERT_EQ(fields.size(), 2u);
    if (stream >= 6) {
      EXPECT_EQ(fields[0], (std::vector<int32_t>{16, 1}));
      EXPECT_EQ(fields[1], (std::vector<int32_t>{16, 1}));
      EXPECT_TRUE(strings.empty());
    } else {
      EXPECT_EQ(fields[0], (std::vector<int32_t>{16}));
      EXPECT_EQ(strings.size(), 2u);
    }
  }
  ASSERT_EQ(grs_open_read(Path("f.grs").c_str(), nullptr), 1);
  const int32_t one = 1, none = 9;
  EXPECT_STREQ(grs_string_at(1, &one), "/data/photo.ct");
  EXPECT_STREQ(grs_string_at(1, &none), "");
  grs_end();
}

// A property dictionary that cannot be parsed (or nests without end) gives the loaded
// document none; the load goes on.
TEST_F(GrsWriter, DamagedDictionariesAreIgnored) {
  OBJ* doc = KRN_current_document();
  const std::string deep = [] {
    std::string t;
    for (int i = 0; i < 100000; ++i) t += "DICT{ [a] = ";
    return t;
  }();
  for (const std::string& text : {deep, std::string("DICT{ [x] = \"unterminated"), std::string("\x01\x02\xff")}) {
    const std::string path = Path("d.grs");
    ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
    grs_set_size(100, 100);
    grs_open(55, 3, 500, 500, 0);
    grs_close(55);
    gro_add_tag(123, 0, static_cast<int32_t>(text.size()), text.data(), 1);
    ASSERT_EQ(grs_end(), 1);
    const int result = GRS_read_file(path.c_str(), 1);
    EXPECT_TRUE(result == 1 || result == 2) << result << gMessages;
    DICT* props = DOC_of(doc)->properties;
    EXPECT_TRUE(!props || props->count == 0);
  }
}

// Any GRO drawing opens as a reading context through grs_open_gro; only native documents pass
// grs_open_read.
TEST_F(GrsWriter, PlainDrawingsOpenWithoutTheNativeHeaderCheck) {
  const std::string path = Path("plain.gro");
  ASSERT_NE(gro_create(path.c_str(), 1, 0, 0, kGRO_Drawing), 0);
  gro_set_header_key("GUPI", 72000);
  gro_set_header_key("GENIDENT", 3);
  ASSERT_EQ(gro_close(), 0);
  EXPECT_EQ(RaisedCode([&] { grs_open_read(path.c_str(), nullptr); }), 4397);
  EXPECT_EQ(grs_context_depth(), 0);
  ASSERT_EQ(grs_open_gro(path.c_str()), 1);
  EXPECT_EQ(grs_get_mode(), kGRS_Reading);
  EXPECT_EQ(grs_get_resolution(), 72000);
  EXPECT_EQ(grs_end(), 1);
  EXPECT_EQ(grs_open_gro(Path("none.gro").c_str()), 0);
  EXPECT_EQ(grs_context_depth(), 0);
}

// While a native file is open, a full device and a failed allocation reported by the record
// layer end the operation; a missing font is a warning unless the read asks for it.
TEST_F(GrsWriter, RecordLayerMessagesWhileAFileIsOpen) {
  const std::string path = Path("h.grs");
  ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  errno = 0;
  EXPECT_EQ(RaisedCode([] { gro_report("LIBGRO", "test", 1, 4, "DEVFULL", "disk full"); }), 4398);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(RaisedCode([] { gro_report("LIBGRO", "test", 1, 4, "NOMEMALL", "no memory"); }), 4197);
  EXPECT_EQ(errno, EFBIG);
  // During a host import they end nothing and count as fatal messages.
  IO_set_host_import(1);
  for (const char* code : {"DEVFULL", "NOMEMALL"}) {
    const int fatal = KRN_count_messages(5), errors = KRN_count_messages(4);
    EXPECT_EQ(RaisedCode([code] { gro_report("LIBGRO", "test", 1, 4, code, code); }), 0) << code;
    EXPECT_EQ(KRN_count_messages(5) - fatal, 1) << code;
    EXPECT_EQ(KRN_count_messages(4) - errors, 1) << code;
  }
  IO_set_host_import(0);
  ASSERT_EQ(grs_end(), 1);
  // Without a file the messages are only reported.
  EXPECT_EQ(RaisedCode([] { gro_report("LIBGRO", "test", 1, 4, "DEVFULL", "disk full"); }), 0);

  for (int strict : {0, 1}) {
    ASSERT_EQ(grs_open_read(path.c_str(), &strict), 1);
    const int errors = KRN_count_messages(3), warnings = KRN_count_messages(2) - errors;
    gro_report("LIBGRO", "test", 1, 3, "FONTNOTFOUND", "QX font not found: 7");
    EXPECT_EQ(KRN_count_messages(3) - errors, strict ? 1 : 0) << strict;
    EXPECT_EQ(KRN_count_messages(2) - KRN_count_messages(3) - warnings, strict ? 0 : 1) << strict;
    grs_end();
  }
}

// A document of one page numbered 1 needs no page table unless GRS_FORCE_PAGETABLE asks for
// one; the page renumbered 3 gets its table whatever the option says.
// A write makes every object's cached data again from its present state: a box cached before a
// change that sent no notice does not outlive the write.
TEST_F(GrsWriter, AWriteRefreshesTheObjectsCachedBoxes) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(doc->first_child);
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_insert_last(layer, rect);
  LWQ_FBox box{};
  ASSERT_NE(BOX_get_bbox(&box, rect), nullptr);
  ASSERT_NE(rect->bbox, nullptr);
  // The cache left stale, as by a change made without its notice.
  *rect->bbox = LWQ_FBox{90, 100, 90, 100};
  GRS_reset_write_options();
  ASSERT_EQ(GRS_write_file(Path("refreshed.grs").c_str(), nullptr), 1) << gMessages;
  ASSERT_NE(BOX_get_bbox(&box, rect), nullptr);
  EXPECT_LT(box.xmax, 50);
  EXPECT_LT(box.ymax, 50);
}

TEST_F(GrsWriter, OnePageNumberedOneIsWrittenWithoutAPageTable) {
  OBJ* doc = KRN_current_document();
  ASSERT_EQ(DOC_page_count(doc), 1);
  OBJ* page = doc->first_child;
  ASSERT_EQ(PAGE_get_number(page), 1);
  OBJ_insert_last(PAGE_current_layer(page), CNTOBJ_new_rectangle(0, 0, 5, 5));
  const auto pages_of = [](const std::string& path) {
    EXPECT_EQ(grs_open_read(path.c_str(), nullptr), 1) << path;
    const int n = gro_page_count();
    grs_end();
    return n;
  };
  const auto write = [&](const char* name, int force) {
    const std::string path = Path(name);
    GRS_reset_write_options();
    if (force >= 0) GRS_get_write_options("GRS_FORCE_PAGETABLE", 0, &force);
    EXPECT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
    return path;
  };
  EXPECT_EQ(pages_of(write("plain.grs", -1)), 0);
  EXPECT_EQ(pages_of(write("forced.grs", 1)), 1);
  PAGE_set_number(page, 3);
  EXPECT_EQ(pages_of(write("three.grs", 0)), 1);
  ASSERT_EQ(GRS_read_file(Path("three.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(PAGE_get_number(KRN_current_document()->first_child), 3);
}
