// GRO output of objects flattened to a raster: the visible area through the polygon merge (read
// back through the contour-image reader), the records of the object output at each stream
// version (read back through the GRO record dispatch), and the CT placements of streams 3 and 4.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ct_test_util.h"
#include "grs_test_util.h"
#include "containers/kheap.h"
#include "gro_record_reader.h"
#include "document/groout.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/smallobj.h"
#include "document/iooptions.h"
#include "document/ionames.h"
#include "geometry/mrgobj.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_records.h"
#include "reuse/qx_messages.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/vigpai.h"
#include "model/alfvig.h"
#include "model/patdef.h"
#include "tools/contour.h"
#include "compositing/worktime.h"
#include "libgro/ctlp.h"
#include "containers/darray.h"
#include "model/tags.h"
#include "tools/render_test_util.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "geometry/ct_out.h"
#include "model/ptra.h"

namespace fs = std::filesystem;

namespace {

// A process ink registered in the document's ink table.
INK* ProcessInk(const char* text) {
  char name[256];
  INK* made = INK_create(INK_resolve_name(text, name, "process"), name);
  return INKDB_register(&made);
}

// Each segment of every contour as its two end points.
template <typename Fn>
void ForEachSegment(OBJ* contours, Fn fn) {
  OBJ_ITER it{};
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, contours);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    CNT_SEG_ITER si;
    CNT_SEGMENT s;
    CNT_seg_iter_init(&si, c);
    fn(c, LWQ_FPoint{}, LWQ_FPoint{}, true);
    while (CNT_seg_iter_next(&si, &s)) fn(c, s.p[0], s.kind == 3 ? s.p[3] : s.p[1], false);
  }
}

// The area inside the contours by the even-odd rule (the merge writes holes turning either
// way), sampled at the centres of a grid of 1/8 mm over the box (exact for edges on that grid).
double EvenOddArea(OBJ* contours, double x0, double y0, double x1, double y1) {
  if (!contours) return 0;
  std::vector<std::pair<LWQ_FPoint, LWQ_FPoint>> edges;
  ForEachSegment(contours, [&](OBJ*, LWQ_FPoint a, LWQ_FPoint b, bool start) {
    if (!start) edges.emplace_back(a, b);
  });
  constexpr double kStep = 0.125;
  long inside = 0;
  for (double y = y0 + kStep / 2; y < y1; y += kStep)
    for (double x = x0 + kStep / 2; x < x1; x += kStep) {
      bool in = false;
      for (const auto& [a, b] : edges)
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
      inside += in ? 1 : 0;
    }
  return inside * kStep * kStep;
}

// The sum of the areas of every closed contour, each counted positive (the shoelace over the
// segment end points).
double Area(OBJ* contours) {
  if (!contours) return 0;
  double twice = 0, sum = 0;
  ForEachSegment(contours, [&](OBJ*, LWQ_FPoint a, LWQ_FPoint b, bool start) {
    if (start) {
      twice += std::fabs(sum);
      sum = 0;
      return;
    }
    sum += double(a.x) * b.y - double(b.x) * a.y;
  });
  twice += std::fabs(sum);
  return twice / 2;
}

class GroOutputObject : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    MRGOBJ_install();  // the merge feeds of the classes (a start step of the kernel)
    folder = fs::temp_directory_path() / ("groout_object_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    GRO_init_output_settings();
    IO_push_save_options();
    IO_set_save_path((folder / "job.grs").c_str());
    IO_begin_save_names(folder.c_str(), "job");
  }
  void TearDown() override {
    while (grs_context_depth() > 0) grs_context_free();
    IO_pop_save_options();
    GRO_init_output_settings();
    IO_begin_save_names(nullptr, nullptr);  // the folder goes with the test
    fs::remove_all(folder);
    RenderTest::TearDown();
  }
  // The output in the file's own units, so that the contour reader gives millimetres back.
  static void Settings(int stream_version, int resolution = kGRS_Resolution) {
    GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
    s.stream_version = stream_version;
    s.resolution = resolution;
    grs_set_output_settings(&s);
  }
  // The visible area of the target written as a contour image and read back; its area (mm^2).
  // With even_odd the area inside by that rule (holes taken off), over the box -2..12 mm.
  double VisibleArea(OBJ* target, ATTR* attribute, bool net = false) {
    const std::string path = (folder / "area.grs").string();
    EXPECT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    const int image = grs_begin_image(1);
    grs_attr(1);
    GRO_begin_contour();
    written = GRO_output_visible_area(target, attribute, nullptr, 0, 0);
    GRO_end_contour();
    grs_end_image();
    EXPECT_EQ(grs_end(), 1);
    EXPECT_EQ(grs_open_read(path.c_str(), nullptr), 1);
    OBJ* read = written ? GRS_read_contour_image(image, 0) : nullptr;
    const double area = net ? EvenOddArea(read, -2, -2, 12, 12) : Area(read);
    if (read) OBJ_delete(&read);
    grs_end();
    return area;
  }
  // The object's geometry written as a contour image and read back: the area inside by the
  // even-odd rule over x0..x1 by -2..22 mm (written tells whether anything was written).
  double GeometryArea(OBJ* o, int all_paths, double x0 = -2, double x1 = 22) {
    const std::string path = (folder / "geometry.grs").string();
    EXPECT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    const int image = grs_begin_image(1);
    grs_attr(1);
    GRO_begin_contour();
    written = GRO_output_geometry(o, all_paths);
    GRO_end_contour();
    grs_end_image();
    EXPECT_EQ(grs_end(), 1);
    EXPECT_EQ(grs_open_read(path.c_str(), nullptr), 1);
    OBJ* read = written ? GRS_read_contour_image(image, 0) : nullptr;
    const double area = EvenOddArea(read, x0, -2, x1, 22);
    if (read) OBJ_delete(&read);
    grs_end();
    return area;
  }
  fs::path folder;
  int written = 0;
};

// A closed polygon of the points (mm).
OBJ* Polygon(std::initializer_list<LWQ_FPoint> points) {
  OBJ* c = CNT_new_vector(int(points.size()));
  bool first = true;
  for (const LWQ_FPoint& p : points) {
    if (first)
      CNT_moveto(c, p);
    else
      CNT_lineto(c, p);
    first = false;
  }
  CNT_close(c);
  return c;
}

// A bi-level LP file of the rows ('#' ink), 1 mm per pixel.
void WriteLpRaster(const std::string& path, const std::vector<std::string>& rows) {
  const int columns = int(rows[0].size());
  ASSERT_EQ(ct_lp_openw(path.c_str(), columns, 1, 1, 0), 1);
  const std::pair<const char*, std::int32_t> keys[] = {{"GUPI", 254},
                                                       {"VSIZE", 10 * std::int32_t(rows.size())},
                                                       {"HSIZE", 10 * columns},
                                                       {"NROWS", std::int32_t(rows.size())},
                                                       {"NCOLS", columns}};
  for (const auto& [key, value] : keys) gro_set_header_key(key, value);
  for (const std::string& r : rows) {
    std::vector<std::uint8_t> line(std::size_t((columns + 7) / 8), 0);
    for (int c = 0; c < columns; ++c)
      if (r[std::size_t(c)] == '#') line[std::size_t(c / 8)] |= std::uint8_t(0x80 >> (c % 8));
    ASSERT_EQ(ct_lp_write_line(line.data(), std::int32_t(line.size())), 0);
  }
  ASSERT_EQ(ct_lp_close(), 0);
}

TEST_F(GroOutputObject, VisibleAreaThroughTheMerge) {
  struct Case {
    const char* name;
    bool above, overprint, below, mask;
    double area;
  };
  const Case cases[] = {
      {"alone", false, false, false, false, 100},
      {"an opaque object above hides its half", true, false, false, false, 50},
      {"an overprinting object above hides nothing", true, true, false, false, 100},
      {"an object below hides nothing", false, false, true, false, 100},
      {"a mask below clips it to its left part", false, false, false, true, 40},
  };
  for (const Case& c : cases) {
    OBJ* group = COMBI_new();
    OBJ* target = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* fill = Fill(target, Solid(spot, 0.5));
    // The first child is painted last (on top).
    if (c.above) {
      OBJ* top = CNTOBJ_new_rectangle(5, -2, 10, 14);
      Fill(top, Solid(INKDB_process_ink("M"), 1.0), c.overprint ? std::uint32_t{PAINTREF_OVERPRINT} : 0u);
      OBJ_insert_last(group, top);
    }
    OBJ_insert_last(group, target);
    if (c.below) {
      OBJ* low = CNTOBJ_new_rectangle(5, -2, 10, 14);
      Fill(low, Solid(INKDB_process_ink("M"), 1.0));
      OBJ_insert_last(group, low);
    }
    if (c.mask) {
      OBJ* mask = CNTOBJ_new_rectangle(-1, -1, 5, 12);
      OBJ_append_attribute(mask, FILLMASK_new());
      OBJ_insert_last(group, mask);
    }
    EXPECT_NEAR(VisibleArea(target, fill), c.area, 1e-3) << c.name;
    EXPECT_EQ(written, 1) << c.name;
    OBJ_delete(&group);
  }
}

// A plain group above the target is written child by child: it hides the target only where
// its children knock out, an overprinting child hiding nothing. A group marked "prerip" is
// drawn as one raster, which hides the target wherever it paints. A placed
// image definition of file kind 6 or 7 (LC, LP line art) above the target hides it by its
// frame; a placed file of another kind enters nothing, as in the placed file's own merge feed.
// A group that is itself the target is flattened as a whole and shows what its children
// paint.
TEST_F(GroOutputObject, RasterGroupsAndPlacedImagesHideAsAWhole) {
  struct Case {
    const char* name;
    bool prerip, image;
    double area;
    bool overprint = true;
    int kind = 7;  // an LP file (unreadable here, so not drawn from contours)
  };
  const Case cases[] = {
      {"an overprinting child of a plain group hides nothing", false, false, 100},
      {"an overprinting child of a raster group hides its half", true, false, 50},
      {"a knocking-out child of a raster group hides its half", true, false, 50, false},
      {"a knocking-out child of a plain group hides its half", false, false, 50, false},
      {"a placed line-art image hides its frame", false, true, 50},
      {"a placed file of another kind hides nothing", false, true, 100, true, 8},
  };
  for (const Case& c : cases) {
    OBJ* page = COMBI_new();
    OBJ* target = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* fill = Fill(target, Solid(spot, 0.5));
    if (c.image) {
      OBJ* def = XLIBDEF_new(XLIB_new(nullptr, 0));
      XLIB* x = XLIB_of(XLIBDEF_xlib(def));
      x->file_kind = c.kind;
      x->page_count = 1;
      x->header_complete = 1;
      x->bleed = LWQ_FBox{0, 10, 0, 14};
      LWQ_TMatrix at;
      at.tx = 5;
      at.ty = -2;
      OBJ* placed = REFOBJ_new(&at, def);
      LWQ_FBox frame;
      BOX_get_bbox(&frame, placed);
      ASSERT_NEAR(frame.xmin, 5, 1e-4);
      ASSERT_NEAR(frame.xmax, 15, 1e-4);
      Fill(placed, Solid(INKDB_process_ink("M"), 1.0));
      EXPECT_EQ(GRO_is_form_ref_raster(placed), 0);
      OBJ_insert_last(page, placed);
    } else {
      OBJ* group = COMBI_new();
      if (c.prerip) TAG_new_int(group, "job", "prerip", 1);
      OBJ* top = CNTOBJ_new_rectangle(5, -2, 10, 14);
      Fill(top, Solid(INKDB_process_ink("M"), 1.0), c.overprint ? static_cast<std::uint32_t>(PAINTREF_OVERPRINT) : 0u);
      OBJ_insert_last(group, top);
      OBJ_insert_last(page, group);
      EXPECT_EQ(GRO_is_raster_target(group), c.prerip ? 1 : 0);
    }
    OBJ_insert_last(page, target);
    EXPECT_NEAR(VisibleArea(target, fill), c.area, 1e-3) << c.name;
    EXPECT_EQ(written, 1) << c.name;
    OBJ_delete(&page);
  }
  // A raster group as the target: the union of what its children paint, less what lies above.
  OBJ* page = COMBI_new();
  OBJ* cover = CNTOBJ_new_rectangle(-1, 8, 14, 5);
  Fill(cover, Solid(INKDB_process_ink("K"), 1.0));
  OBJ_insert_last(page, cover);
  OBJ* group = COMBI_new();
  TAG_new_int(group, "job", "prerip", 1);
  OBJ* left = CNTOBJ_new_rectangle(0, 0, 6, 10);
  Fill(left, Solid(spot, 0.5));
  OBJ* right = CNTOBJ_new_rectangle(4, 0, 6, 10);
  Fill(right, Solid(spot, 0.5), PAINTREF_OVERPRINT);
  OBJ_insert_last(group, left);
  OBJ_insert_last(group, right);
  OBJ_insert_last(page, group);
  EXPECT_NEAR(VisibleArea(group, nullptr, true), 80, 1e-3);
  EXPECT_EQ(written, 1);
  OBJ_delete(&page);
}

// Beyond five objects above it the target's area is merged in batches, each over what the
// batches before left: the area one merge would give (holes, masks and overprints included).
TEST_F(GroOutputObject, VisibleAreaInBatches) {
  struct Case {
    const char* name;
    bool mask, overprint, cover;
    int hiding;  // objects above the target
    double area;
  };
  const Case cases[] = {
      {"eight knockouts", false, false, false, 8, 98},
      {"five knockouts: one merge", false, false, false, 5, 98.75},
      {"eight knockouts under a mask", true, false, false, 8, 39},
      {"and an overprinting one that hides nothing", false, true, false, 9, 98},
      {"the topmost hides all", false, false, true, 9, 0},
  };
  for (const Case& c : cases) {
    OBJ* group = COMBI_new();
    OBJ* target = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* fill = Fill(target, Solid(spot, 0.5));
    // The first child is painted last (on top): the cover or the overprinting square first.
    if (c.cover) {
      OBJ* top = CNTOBJ_new_rectangle(-1, -1, 12, 12);
      Fill(top, Solid(INKDB_process_ink("K"), 1.0));
      OBJ_insert_last(group, top);
    }
    if (c.overprint) {
      OBJ* top = CNTOBJ_new_rectangle(2, 5, 3, 3);
      Fill(top, Solid(INKDB_process_ink("K"), 1.0), PAINTREF_OVERPRINT);
      OBJ_insert_last(group, top);
    }
    for (int i = 0; i < (c.hiding == 5 ? 5 : 8); ++i) {
      OBJ* square = CNTOBJ_new_rectangle(i + 0.25, 1, 0.5, 0.5);
      Fill(square, Solid(INKDB_process_ink("M"), 1.0));
      OBJ_insert_last(group, square);
    }
    OBJ_insert_last(group, target);
    if (c.mask) {
      OBJ* mask = CNTOBJ_new_rectangle(-1, -1, 5, 12);
      OBJ_append_attribute(mask, FILLMASK_new());
      OBJ_insert_last(group, mask);
    }
    int batched = 0;
    EXPECT_EQ(GRO_count_hiding_objects(target, nullptr, 0, 0, &batched), c.hiding) << c.name;
    EXPECT_EQ(batched, c.hiding > 5 ? 1 : 0) << c.name;
    EXPECT_NEAR(VisibleArea(target, fill, true), c.area, 1e-3) << c.name;
    EXPECT_EQ(written, c.area > 0 ? 1 : 0) << c.name;
    OBJ_delete(&group);
  }
  // Five or fewer: one merge.
  OBJ* target = CNTOBJ_new_rectangle(0, 0, 10, 10);
  int batched = 1;
  OBJ* related[5] = {target, target, target, target, target};
  EXPECT_EQ(GRO_count_hiding_objects(target, related, 5, 0, &batched), 5);
  EXPECT_EQ(batched, 0);
  OBJ_delete(&target);
}

TEST_F(GroOutputObject, HiddenObjectWritesNothing) {
  OBJ* group = COMBI_new();
  OBJ* target = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* fill = Fill(target, Solid(spot, 0.5));
  OBJ* top = CNTOBJ_new_rectangle(-1, -1, 12, 12);
  Fill(top, Solid(INKDB_process_ink("M"), 1.0));
  OBJ_insert_last(group, top);
  OBJ_insert_last(group, target);
  EXPECT_EQ(VisibleArea(target, fill), 0);
  EXPECT_EQ(written, 0);
  // The object output then paints nothing: no clip, no CT.
  const std::string path = (folder / "hidden.grs").string();
  ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
  Settings(5);
  EXPECT_EQ(GRO_output_object(target, fill), 0);
  ASSERT_EQ(grs_end(), 1);
  ReadRecords(path);
  EXPECT_TRUE(gCommands.empty());
  OBJ_delete(&group);
}

// The object output at each stream version: the visible area as the clip, the paint mode, the
// CT, the clip ended.
TEST_F(GroOutputObject, RecordsOfTheObjectOutput) {
  struct Case {
    const char* name;
    int stream;
    bool overprint;
    std::vector<int> commands;  // in order, sections left out
    std::vector<int> pmodes;    // the values of the paint-mode records
  };
  const int P = kGRO_c_pathmode, I = kGRO_c_img, C = kGRO_c_clip, M = kGRO_c_pmode, F = kGRO_c_fill, T = kGRO_c_ct,
            S = kGRO_c_structure, K = kGRO_c_color;
  const Case cases[] = {
      {"stream 5, opaque", 5, false, {P, I, C, M, T, C}, {4}},
      {"stream 5, overprint", 5, true, {P, I, C, M, T, C}, {0}},
      {"stream 4, opaque: knocked out first", 4, false, {P, I, C, M, P, I, F, M, S, K, T, S, C}, {3, 0}},
      {"stream 4, overprint", 4, true, {P, I, C, M, S, K, T, S, C}, {0}},
  };
  for (const Case& c : cases) {
    OBJ* o = CNTOBJ_new_rectangle(1, 1, 3, 2);
    ATTR* fill = Fill(o, Solid(spot, 0.5), c.overprint ? std::uint32_t{PAINTREF_OVERPRINT} : 0u);
    const std::string path = (folder / "object.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), c.stream, 0, 0, kGRS_GenIdent), 1);
    Settings(c.stream);
    EXPECT_EQ(GRO_output_object(o, fill), 1) << c.name;
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path);
    std::vector<int> commands, pmodes;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] == kGRO_c_sect) continue;
      commands.push_back(gCommands[i]);
      if (gCommands[i] == kGRO_c_pmode) pmodes.push_back(ArgOf(i, 0));
    }
    EXPECT_EQ(commands, c.commands) << c.name;
    EXPECT_EQ(pmodes, c.pmodes) << c.name;
    // The clip is begun with 1 and ended with 0.
    std::vector<int> clips;
    for (std::size_t i = 0; i < gCommands.size(); ++i)
      if (gCommands[i] == kGRO_c_clip) clips.push_back(ArgOf(i, 0));
    EXPECT_EQ(clips, (std::vector<int>{1, 0})) << c.name;
    OBJ_delete(&o);
  }
}

// Six inks at stream version 3 give two CT files of four channels; the fifth and sixth inks are
// separations 1 and 2 of the second.
TEST_F(GroOutputObject, SixInksSplitIntoTwoFiles) {
  std::vector<INK*> inks;
  PAINT* p = SOLID_new();
  for (int i = 0; i < 6; ++i) {
    INK* ink = INK_create(nullptr, ("Split" + std::to_string(i)).c_str());
    INKDB_activate(ink);
    inks.push_back(ink);
  }
  SEP_rebuild();
  for (INK* ink : inks) SOLID_add_ink(p, ink, 0.5);
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 3, 2);
  ATTR* fill = Fill(o, PAI_handle_new(p));
  const std::string path = (folder / "split.grs").string();
  ASSERT_EQ(grs_create(path.c_str(), 4, 0, 0, kGRS_GenIdent), 1);
  Settings(3);
  const LWQ_FBox box{1, 4, 1, 3};
  EXPECT_EQ(GRO_output_ct_split(o, fill, &box, nullptr, 0), 1);
  ASSERT_EQ(grs_end(), 1);
  int cts = 0;
  for (const auto& e : fs::directory_iterator(folder)) cts += e.path().extension() == ".ct" ? 1 : 0;
  EXPECT_EQ(cts, 2);
  ReadRecords(path);
  std::vector<std::string> numbers;  // the file each placement names
  std::vector<std::int32_t> separations;
  for (std::size_t i = 0; i < gCommands.size(); ++i) {
    if (gCommands[i] != kGRO_c_ct) continue;
    numbers.push_back(gNames[i]);
    separations.push_back(ArgOf(i, 4));
  }
  ASSERT_EQ(numbers.size(), 6u);
  EXPECT_EQ(separations, (std::vector<std::int32_t>{1, 2, 3, 4, 1, 2}));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(numbers[std::size_t(i)], numbers[0]);
  EXPECT_EQ(numbers[5], numbers[4]);
  EXPECT_NE(numbers[4], numbers[0]);
  EXPECT_EQ(fs::path(numbers[0]).extension(), ".ct");
  OBJ_delete(&o);
}

// Process inks alone at stream version 3 take the channel of their process index: a cyan,
// magenta and black fill gives one four-channel CT file, the kernel's own CT output of the object
// in C, M, Y, K order (the yellow channel empty), placed as separations 1, 2 and 4.
TEST_F(GroOutputObject, ProcessInksTakeTheChannelOfTheirIndex) {
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, INKDB_process_ink("K"), 1.0);
  SOLID_add_ink(p, INKDB_process_ink("C"), 0.5);
  SOLID_add_ink(p, INKDB_process_ink("M"), 0.25);
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 3, 2);
  ATTR* fill = Fill(o, PAI_handle_new(p));
  const std::string path = (folder / "process.grs").string();
  ASSERT_EQ(grs_create(path.c_str(), 4, 0, 0, kGRS_GenIdent), 1);
  Settings(3);
  const LWQ_FBox box{1, 4, 1, 3};
  EXPECT_EQ(GRO_output_ct_split(o, fill, &box, nullptr, 0), 1);
  ASSERT_EQ(grs_end(), 1);
  ReadRecords(path);
  std::vector<std::string> files;
  std::vector<std::int32_t> separations;
  for (std::size_t i = 0; i < gCommands.size(); ++i)
    if (gCommands[i] == kGRO_c_ct) {
      files.push_back(gNames[i]);
      separations.push_back(ArgOf(i, 4));
    }
  EXPECT_EQ(separations, (std::vector<std::int32_t>{1, 2, 4}));
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[2], files[0]);
  fs::path written = files[0];
  if (!written.is_absolute()) written = folder / written;
  PTRA* cmyk = PTRA_new(4);
  for (const char* letter : {"C", "M", "Y", "K"}) PTRA_push(cmyk, SEP_find(INKDB_process_ink(letter)));
  const auto expected =
      KernelCtRows((folder / "direct.ct").string(), o, fill, cmyk, box, GRO_output_settings()->ct_resolution);
  PTRA_delete(&cmyk);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(CtRows(written.string()), expected);
  OBJ_delete(&o);
}

// A bitmap object filled in the GRO stream: from stream version 6 the line-work image placed
// under the object's transform with the bitmap's size, below it the traced outline filled;
// another attribute writes nothing.
TEST_F(GroOutputObject, BitmapObjectsInTheStream) {
  // Two blobs of pixels: two boundaries.
  LWQ_TBitmap* bm = LWQ_BitmapNew(0, 7, 0, 11);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      LWQ_BitmapSetPixel(bm, r, c);
      LWQ_BitmapSetPixel(bm, r + 5, c + 8);
    }
  LWQ_TMatrix pixels;
  pixels.a = 0.5;
  pixels.d = 0.5;
  pixels.tx = 10;
  pixels.ty = 6;
  OBJ* bitmap = BMPOBJ_new(&pixels, bm);
  ATTR* fill = Fill(bitmap, Solid(spot, 1.0));
  ATTR* stroke = Stroke(bitmap, Solid(spot, 1.0), 0.2);
  struct Case {
    int stream;
    ATTR* attribute;
    std::vector<int> commands;
  };
  const int P = kGRO_c_pathmode, I = kGRO_c_img, F = kGRO_c_fill, S = kGRO_c_sect;
  const Case cases[] = {
      {6, fill, {S, I}},
      {5, fill, {P, kGRO_c_move, kGRO_c_move, F}},
      {6, stroke, {}},
      {5, stroke, {}},
  };
  for (const Case& c : cases) {
    const std::string path = (folder / "bitmap.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), c.stream, 0, 0, kGRS_GenIdent), 1);
    Settings(c.stream);
    // An image of the file stands for the bitmap's line-work image.
    const int image = grs_begin_image(1);
    grs_end_image();
    BMP_write_gro(bitmap, image, c.attribute);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {kGRO_c_move, kXfrm});
    std::vector<int> commands;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      const int k = gCommands[i];
      // The object's transform: the bitmap's pixels scaled by 0.5, moved to (10, 6).
      if (k == kXfrm) {
        EXPECT_EQ(ArgOf(i, 1), grs_to_units(10));
        EXPECT_EQ(ArgOf(i, 0), grs_to_units(6));
        EXPECT_EQ(ArgOf(i, 2), kGRS_Resolution / 2);
        continue;
      }
      if (k != kGRO_c_color) commands.push_back(k);
    }
    EXPECT_EQ(commands, c.commands) << c.stream;
    if (c.stream == 6 && c.attribute == fill) {
      // The image with the bitmap's 8 rows and 12 columns in units, at scale 1.
      for (std::size_t i = 0; i < gCommands.size(); ++i) {
        if (gCommands[i] != kGRO_c_img) continue;
        EXPECT_EQ(ArgOf(i, 0), grs_to_units(8));
        EXPECT_EQ(ArgOf(i, 1), grs_to_units(12));
        EXPECT_EQ(ArgOf(i, 3), image);
      }
    }
  }
  OBJ_delete(&bitmap);
}

// A CT object filled in the GRO stream: one placement under its transform, the record chosen by
// the image mode and the storage kind, the content kind by the definition's flags; a placeholder
// or a definition whose file is not there (no pixel data) a CT placement; a stroke nothing.
TEST_F(GroOutputObject, CtObjectPlacements) {
  struct Case {
    const char* name;
    int kind;
    unsigned mode, flags;
    int command;
    std::size_t type_at;  // where the record keeps its type (or content kind)
    std::int32_t type;
    bool present = true;  // the image file is there
  };
  const Case cases[] = {
      {"CT of colours", 4, 1, 0, kGRO_c_ct, 5, 0},
      {"foreign image of colours: its format", 5, 1, 0, kGRO_c_ct, 5, 9},
      {"line work, copydot", 7, 0, 0x2, kGRO_c_pix, 6, 2},
      {"line work, image", 7, 0, 0x4, kGRO_c_pix, 6, 0},
      {"line work", 7, 0, 0, kGRO_c_pix, 6, 1},
      {"foreign one-bit image: its format", 5, 0, 0x80, kGRO_c_pix, 5, 9},
      {"foreign grey image", 5, 0, 0, kGRO_c_ctm, 4, 9},
      {"CT of one plane", 4, 0, 0, kGRO_c_ctm, 4, 0},
      {"placeholder", 4, 1, 0x100, kGRO_c_ct, 5, 0},
      {"a file not there", 4, 0, 0, kGRO_c_ct, 5, 0, false},
  };
  for (const Case& c : cases) {
    OBJ* def = CTDEF_new();
    LWQ_TMatrix place;
    place.tx = 20;
    OBJ* o = CTOBJ_new(&place, def);
    // The header values as an analysis would have left them.
    CTDEF* d = CTDEF_of(def);
    const std::string image = (folder / "picture.ct").string();
    if (c.present)
      std::ofstream(image).put('\0');
    else
      std::filesystem::remove(image);
    std::snprintf(d->file_name, sizeof d->file_name, "%s", image.c_str());
    d->analysed = 1;
    d->storage_kind = c.kind;
    d->colour_mode = c.mode;
    d->flags = c.flags;
    d->file_type = 9;
    d->ref_x = 2;
    d->ref_y = 3;
    ATTR* fill = Fill(o, Solid(spot, 1.0));
    ATTR* stroke = Stroke(o, Solid(spot, 1.0), 0.1);
    const std::string path = (folder / "ct.grs").string();
    const std::string lis = (folder / "ct.lis").string();
    IO_set_save_option("QUOR_LIS_FILE", kIO_Text, lis.c_str());
    GRO_list_open();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    CTOBJ_write_gro(o, stroke);
    const std::size_t none = gro_current_file()->outPosition;
    CTOBJ_write_gro(o, fill);
    EXPECT_GT(gro_current_file()->outPosition, none) << c.name;
    ASSERT_EQ(grs_end(), 1);
    GRO_list_close();
    ReadRecords(path, {kGRO_c_esect, kGRO_c_pix, kGRO_c_ctm, kXfrm});
    std::vector<int> commands;
    std::size_t placement = 0;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] == kXfrm) {
        // The placement transform: the translation's horizontal part second, in units.
        EXPECT_EQ(ArgOf(i, 1), grs_to_units(20)) << c.name;
        EXPECT_EQ(ArgOf(i, 0), 0) << c.name;
        continue;
      }
      if (gCommands[i] == kGRO_c_color) continue;
      commands.push_back(gCommands[i]);
      if (gCommands[i] == c.command) placement = i;
    }
    EXPECT_EQ(commands, (std::vector<int>{kGRO_c_pmode, kGRO_c_sect, c.command, kGRO_c_esect})) << c.name;
    EXPECT_EQ(gNames[placement], image) << c.name;
    EXPECT_EQ(ArgOf(placement, 0), grs_to_units(3)) << c.name;  // the reference point, v first
    EXPECT_EQ(ArgOf(placement, 1), grs_to_units(2)) << c.name;
    EXPECT_EQ(ArgOf(placement, c.type_at), c.type) << c.name;
    // The file is listed once as referred to.
    std::ifstream in(lis);
    std::string line, lines;
    while (std::getline(in, line)) lines += line + "\n";
    EXPECT_EQ(lines, "X " + image + "\n") << c.name;
    OBJ_delete(&o);
  }
}

// An overprinting SOLID that holds an ink at 0 knocks that ink out under a CT object with pixel
// data first: the placement in mode 1 in a knock-out colour of its own, then the placement in
// mode 6. A placeholder without pixel data gets the single placement in mode 6 only.
TEST_F(GroOutputObject, CtObjectsKnockOutTheZeroInksOfAnOverprintingFill) {
  INK* cyan = ProcessInk("Cyan");
  const int M = kGRO_c_pmode, S = kGRO_c_sect, T = kGRO_c_ct, E = kGRO_c_esect;
  for (const unsigned flags : {0u, 0x100u}) {
    SCOPED_TRACE(flags);
    OBJ* def = CTDEF_new();
    LWQ_TMatrix place;
    place.tx = 20;
    OBJ* o = CTOBJ_new(&place, def);
    CTDEF* d = CTDEF_of(def);
    const std::string image = (folder / "picture.ct").string();
    std::ofstream(image).put('\0');  // an image with pixel data has its file
    std::snprintf(d->file_name, sizeof d->file_name, "%s", image.c_str());
    d->analysed = 1;
    d->storage_kind = 4;
    d->colour_mode = 1;
    d->flags = flags;
    PAINT_HANDLE* h = Solid(spot, 1.0);
    SOLID_add_ink(h->paint, cyan, 0.0);
    ATTR* fill = Fill(o, h, PAINTREF_OVERPRINT);
    const std::string path = (folder / "knockout.grs").string();
    const std::string lis = (folder / "knockout.lis").string();
    IO_set_save_option("QUOR_LIS_FILE", kIO_Text, lis.c_str());
    GRO_list_open();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    GRS_register_ink_entry(spot);
    GRS_register_ink_entry(cyan);
    const int own = grs_register_colour(GRS_paint_slot(h), 0);
    CTOBJ_write_gro(o, fill);
    ASSERT_EQ(grs_end(), 1);
    GRO_list_close();
    ReadRecords(path, {E});
    std::vector<int> commands;
    std::vector<std::int32_t> modes, colours;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] == kGRO_c_color) {
        colours.push_back(ArgOf(i, 0));
        continue;
      }
      if (gCommands[i] == M) modes.push_back(ArgOf(i, 0));
      commands.push_back(gCommands[i]);
    }
    if (flags == 0) {
      EXPECT_EQ(commands, (std::vector<int>{M, S, T, E, M, S, T, E}));
      EXPECT_EQ(modes, (std::vector<std::int32_t>{1, 6}));
      // The image keeps its own colours: only the knock-out gives one, of its own.
      ASSERT_EQ(colours.size(), 1u);
      EXPECT_NE(colours.front(), own);
    } else {
      // A placeholder is placed once, in the attribute's paint mode, in its own ink table.
      EXPECT_EQ(commands, (std::vector<int>{M, S, T, E}));
      EXPECT_EQ(modes, (std::vector<std::int32_t>{6}));
      EXPECT_TRUE(colours.empty());
    }
    OBJ_delete(&o);
  }
}

// A placeholder without pixel data placed in a stream of version 5 carries a colour table of
// its own: colour i for channel i, from the channel paints (their inks at their values, each ink
// entered once) or else from the mapped inks at full value.
TEST_F(GroOutputObject, PlaceholderCarriesAColourTableOfItsChannels) {
  INK* cyan = ProcessInk("Cyan");
  struct Case {
    const char* name;
    bool paints;
    // Per colour the (ink name, intensity out of 10000) pairs; process inks go by their letter.
    std::vector<std::vector<std::pair<std::string, int>>> colours;
  };
  const Case cases[] = {
      {"mapped inks", false, {{{"C", 10000}}, {{"Spot", 10000}}}},
      {"channel paints", true, {{{"Spot", 5000}}, {{"C", 2500}, {"Spot", 10000}}}},
  };
  for (const Case& c : cases) {
    OBJ* def = CTDEF_new();
    CTDEF* d = CTDEF_of(def);
    const std::string image = (folder / "offline.ct").string();
    std::snprintf(d->file_name, sizeof d->file_name, "%s", image.c_str());
    d->analysed = 1;
    d->storage_kind = 4;
    d->colour_mode = 1;
    d->flags = 0x100;
    d->ink_count = 2;
    d->document_inks = static_cast<INK**>(KRN_alloc(2 * sizeof(INK*)));
    d->document_inks[0] = cyan;
    d->document_inks[1] = spot;
    LWQ_TMatrix place;
    OBJ* o = CTOBJ_new(&place, def);
    // The channel map refers to the handles; they go after the object.
    PAINT_HANDLE* paints[2] = {nullptr, nullptr};
    if (c.paints) {
      paints[0] = Solid(spot, 0.5);
      paints[1] = Solid(cyan, 0.25);
      SOLID_add_ink(paints[1]->paint, spot, 1.0);
      CTOBJ_set_channel_paints(o, 2, paints);
    }
    ATTR* fill = Fill(o, Solid(spot, 1.0));
    const std::string path = (folder / "offline.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    CTOBJ_write_gro(o, fill);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path);
    std::size_t placement = gCommands.size();
    for (std::size_t i = 0; i < gCommands.size(); ++i)
      if (gCommands[i] == kGRO_c_ct) placement = i;
    ASSERT_LT(placement, gCommands.size()) << c.name;
    const int table = ArgOf(placement, 7);
    ASSERT_GT(table, 0) << c.name;
    // The table read back from the file, its colours by ink name.
    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    ASSERT_EQ(gro_select_colour_table(table), 1) << c.name;
    const int full = gro_max_intensity();
    ASSERT_GT(full, 0) << c.name;
    for (std::size_t i = 0; i < c.colours.size(); ++i) {
      GRO_ColourPair pairs[64] = {};
      const int n = gro_get_colour_def(static_cast<std::int32_t>(i), pairs);
      std::vector<std::pair<std::string, int>> got;
      for (int k = 0; k < n; ++k) {
        int kind = 0;
        std::int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
        char ink[17] = {};
        ASSERT_EQ(gro_get_ink_def(pairs[k].ink, &kind, &code, ink, &category, &d1, &d2, &d3), 1) << c.name;
        got.emplace_back(std::string(ink, strnlen(ink, 16)), pairs[k].intensity * 10000 / full);
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, c.colours[i]) << c.name << " colour " << i;
    }
    gro_close();
    OBJ_delete(&o);
    for (PAINT_HANDLE*& h : paints)
      if (h) PAI_handle_delete(&h);
  }
}

// At stream version 4 a CT object without pixel data writes the attribute's paint mode, then
// under its transform the file's structure bracket with one separation per painted channel:
// the channel's colour, paint mode 4 for the first channel of a plain paint (0 after it), and a
// CT placement of channel i + 1.
TEST_F(GroOutputObject, APlaceholderAtStreamVersion4PlacesEachPaintedChannel) {
  INK* cyan = ProcessInk("Cyan");
  OBJ* def = CTDEF_new();
  CTDEF* d = CTDEF_of(def);
  const std::string image = (folder / "offline4.ct").string();
  std::snprintf(d->file_name, sizeof d->file_name, "%s", image.c_str());
  d->analysed = 1;
  d->storage_kind = 4;
  d->colour_mode = 1;
  d->flags = 0x100;
  d->ink_count = 3;
  d->document_inks = static_cast<INK**>(KRN_alloc(3 * sizeof(INK*)));
  d->document_inks[0] = spot;
  d->document_inks[1] = cyan;
  d->document_inks[2] = cyan;
  LWQ_TMatrix place;
  OBJ* o = CTOBJ_new(&place, def);
  PAINT_HANDLE* paints[3] = {Solid(spot, 0.5), nullptr, Solid(cyan, 0.25)};
  CTOBJ_set_channel_paints(o, 3, paints);
  ATTR* fill = Fill(o, Solid(spot, 1.0));
  const std::string path = (folder / "offline4.grs").string();
  ASSERT_EQ(grs_create(path.c_str(), 4, 0, 0, kGRS_GenIdent), 1);
  Settings(4);
  CTOBJ_write_gro(o, fill);
  ASSERT_EQ(grs_end(), 1);
  ReadRecords(path, {kGRO_c_esect});
  std::vector<int> commands, pmodes, channels;
  for (std::size_t i = 0; i < gCommands.size(); ++i) {
    if (gCommands[i] == kGRO_c_color || gCommands[i] == kXfrm) continue;
    commands.push_back(gCommands[i]);
    if (gCommands[i] == kGRO_c_pmode) pmodes.push_back(ArgOf(i, 0));
    if (gCommands[i] == kGRO_c_ct) channels.push_back(ArgOf(i, 4));
  }
  const int M = kGRO_c_pmode, S = kGRO_c_sect, B = kGRO_c_structure, T = kGRO_c_ct, E = kGRO_c_esect;
  EXPECT_EQ(commands, (std::vector<int>{M, S, B, M, T, M, T, B, E}));
  EXPECT_EQ(pmodes, (std::vector<int>{4, 4, 0}));
  EXPECT_EQ(channels, (std::vector<int>{1, 3}));
  OBJ_delete(&o);
  for (PAINT_HANDLE*& h : paints)
    if (h) PAI_handle_delete(&h);
}

// An internal image that the file being written does not hold cannot be placed.
TEST_F(GroOutputObject, UnregisteredInternalImageRaises) {
  OBJ* def = CTDEF_new();
  CTDEF_of(def)->storage_kind = 6;
  LWQ_TMatrix place;
  OBJ* o = CTOBJ_new(&place, def);
  ATTR* fill = Fill(o, Solid(spot, 1.0));
  const std::string path = (folder / "internal.grs").string();
  ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
  int code = 0;
  try {
    LWQ_TExceptionModeScope mode(0);
    CTOBJ_write_gro(o, fill);
  } catch (const LWQ_TSystemException& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 4398);
  grs_abandon();
  OBJ_delete(&o);
}

// Linked files placed in the GRO stream: native files as drawing placements (converted or
// ripped beforehand when the stream cannot carry their level), images and pixel files by their
// records, every path in the output's file list.
TEST_F(GroOutputObject, LinkedFilePlacements) {
  const std::string art = (folder / "art.grs").string(), picture = (folder / "picture.tif").string();
  struct Case {
    const char* name;
    const std::string* path;
    int kind, level, version;
    bool allowed;
    int command;         // the placement record, 0 for none
    std::string placed;  // the file it names (in the output folder)
    std::string list;    // the list file's lines
    int result, rippable;
  };
  const std::string F = folder.string() + "/";
  const Case cases[] = {
      {"native file", &art, 2, 3, 500, true, kGRO_c_gro, art, "X " + art + "\n", 0, 1},
      {"level above the stream: converted", &art, 2, 6, 320, true, kGRO_c_gro, F + "art_94.grs",
       "D " + F + "art_94.grs|" + art + "\n", 0, 1},
      {"negative level: ripped beforehand", &art, 3, -2, 500, true, kGRO_c_gro, F + "art.grs.gro",
       "D " + F + "art.grs.gro|" + art + "\n", 0, 1},
      {"negative level, no GRO drawing: not rippable", &art, 3, -2, 500, false, kGRO_c_gro, art, "X " + art + "\n", 0,
       0},
      {"image: the caller fills", &picture, 6, 0, 500, true, kGRO_c_img, picture, "X " + picture + "\n", 1, 1},
      {"pixel file", &picture, 7, 0, 500, true, kGRO_c_pix, picture, "X " + picture + "\n", 0, 1},
      {"CT as a library: nothing", &picture, 8, 0, 500, true, 0, "", "", 0, 1},
  };
  for (const Case& c : cases) {
    OBJ* xo = XLIB_new(nullptr, 0);
    XLIB* x = XLIB_of(xo);
    std::snprintf(x->path, sizeof x->path, "%s", c.path->c_str());
    x->file_kind = c.kind;
    x->level = c.level;
    x->z1 = 30;
    x->z2 = 40;
    x->copydot = 1;
    const std::string path = (folder / "link.grs").string();
    const std::string lis = (folder / "link.lis").string();
    IO_set_save_path(path.c_str());
    IO_set_save_option("QUOR_LIS_FILE", kIO_Text, lis.c_str());
    GRO_list_open();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    grs_set_version(c.version);
    grs_set_gro_allowed(c.allowed ? 1 : 0);
    LWQ_TMatrix place;
    place.tx = 5;
    EXPECT_EQ(GRS_write_link_placement(xo, &place), c.result) << c.name;
    EXPECT_EQ(grs_get_rippable(), c.rippable) << c.name;
    ASSERT_EQ(grs_end(), 1);
    GRO_list_close();
    ReadRecords(path, {kGRO_c_gro, kGRO_c_pix, kGRO_c_esect});
    std::vector<int> placements;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] != kGRO_c_gro && gCommands[i] != kGRO_c_img && gCommands[i] != kGRO_c_pix) continue;
      placements.push_back(gCommands[i]);
      EXPECT_EQ(gNames[i], c.placed) << c.name;
      EXPECT_EQ(ArgOf(i, 0), grs_to_units(30)) << c.name;
      EXPECT_EQ(ArgOf(i, 1), grs_to_units(40)) << c.name;
      if (c.kind == 7) {
        EXPECT_EQ(ArgOf(i, 6), 2) << c.name;  // copydot
      }
    }
    EXPECT_EQ(placements, c.command ? std::vector<int>{c.command} : std::vector<int>{}) << c.name;
    std::ifstream in(lis);
    std::string line, lines;
    while (std::getline(in, line)) lines += line + "\n";
    EXPECT_EQ(lines, c.list) << c.name;
    fs::remove(lis);
    OBJ_delete(&xo);
  }
}

// References in the GRO stream: a contour definition by its contour image under the reference's
// transform (filled, stroked with its width and joins, or as a clip), or its contours in place
// when the file holds no image of it; a linked image by its placement and the fill.
TEST_F(GroOutputObject, ReferencePaintings) {
  OBJ* contents = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ* def = LIBDEF_new(contents);
  LWQ_TMatrix at;
  at.tx = 20;
  OBJ* ref = REFOBJ_new(&at, def);
  ATTR* fill = Fill(ref, Solid(spot, 0.5));
  ATTR* stroke = Stroke(ref, Solid(spot, 1.0), 0.25);
  ATTR* mask = FILLMASK_new();
  OBJ_append_attribute(ref, mask);
  OBJ* link = XLIBDEF_new(XLIB_new(nullptr, 0));
  XLIB* x = XLIB_of(XLIBDEF_xlib(link));
  const std::string picture = (folder / "picture.tif").string();
  std::snprintf(x->path, sizeof x->path, "%s", picture.c_str());
  x->file_kind = 6;
  OBJ* placed = REFOBJ_new(&at, link);
  ATTR* placed_fill = Fill(placed, Solid(spot, 1.0));
  const int P = kGRO_c_pathmode, Sc = kGRO_c_sect, E = kGRO_c_esect, I = kGRO_c_img;
  struct Case {
    const char* name;
    OBJ* object;
    ATTR* attribute;
    bool with_image;
    std::vector<int> commands;
  };
  const Case cases[] = {
      {"fill through the image", ref, fill, true, {P, Sc, I, E, kGRO_c_fill}},
      {"stroke through the image", ref, stroke, true, {P, kGRO_c_width, kGRO_c_join, Sc, I, E, kGRO_c_stroke}},
      {"mask through the image", ref, mask, true, {P, Sc, I, E, kGRO_c_clip}},
      {"fill without an image: the contours", ref, fill, false, {P, kGRO_c_move, kGRO_c_fill}},
      {"linked image", placed, placed_fill, false, {P, Sc, I, E, kGRO_c_fill}},
  };
  for (const Case& c : cases) {
    const std::string path = (folder / "ref.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    int image = 0;
    if (c.with_image) {
      image = grs_begin_image(1);
      grs_end_image();
    }
    REFOBJ_write_gro(c.object, c.attribute, image);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {kGRO_c_esect, kGRO_c_width, kGRO_c_join, kGRO_c_stroke, kGRO_c_move, kXfrm});
    std::vector<int> commands;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] == kXfrm) {
        EXPECT_EQ(ArgOf(i, 1), grs_to_units(20)) << c.name;
        continue;
      }
      if (gCommands[i] == kGRO_c_color) continue;
      commands.push_back(gCommands[i]);
      if (gCommands[i] == kGRO_c_img) {
        EXPECT_EQ(gNames[i], c.object == placed ? picture : std::string()) << c.name;
        EXPECT_EQ(ArgOf(i, 3), c.with_image ? image : 0) << c.name;
      }
    }
    EXPECT_EQ(commands, c.commands) << c.name;
  }
  OBJ_delete(&ref);  // the definitions go with their last references
  OBJ_delete(&placed);
}

namespace {

// A native drawing whose colour table holds, at each position, the inks given (by their
// record numbers, at full value, a negative number at half; none for an empty colour, two for
// a mixed one). Ink records: 1 "Spot", 2 process cyan.
void WriteLinkedDrawing(const std::string& path, const std::vector<std::vector<int>>& colours) {
  ASSERT_EQ(gro_create(path.c_str(), 1, 0, kGRO_DefaultBuffer, kGRO_Drawing), -1);
  gro_set_header_key("IDENT", kGRO_IdentG1);
  gro_set_header_key("GUPI", 2540);
  ASSERT_GT(gro_new_colour_table(10000), 0);
  gro_define_ink(0, 0, 0, nullptr, 0, 0, 0, 0);
  gro_define_ink(1, 3, 0, "Spot", 1, 0, 0, 0);
  gro_define_ink(2, 2, 3, "C", 1, 0, 0, 0);
  for (std::size_t c = 0; c < colours.size(); ++c) {
    std::vector<GRO_ColourPair> pairs;
    for (int ink : colours[c])
      pairs.push_back(
          {static_cast<std::uint16_t>(ink < 0 ? -ink : ink), static_cast<std::uint16_t>(ink < 0 ? 5000 : 10000)});
    ASSERT_EQ(gro_define_colour(static_cast<std::int32_t>(c), pairs.data(), static_cast<std::int32_t>(pairs.size())),
              1);
  }
  ASSERT_EQ(gro_close(), 0);
}
}  // namespace

// The ink table of a placed native file: written only when the map says otherwise than the
// file; its colours are the positions of the file's own colour table that are ink entries
// (identity, colour i + 1 for ink i, when the file has no table to read); a file whose ink
// entries are not as many as the link's inks gets no table and a warning.
TEST_F(GroOutputObject, LinkedFileInkTables) {
  INK* cyan = ProcessInk("Cyan");
  INK* magenta = ProcessInk("Magenta");
  struct Case {
    const char* name;
    INK* second;                         // the document ink the file's cyan maps to
    std::vector<std::vector<int>> file;  // the linked file's colour table (none: no file)
    std::vector<std::string> colours;    // the ink of each colour from 0 ("" empty; none: no table)
    bool warned;
  };
  const Case cases[] = {
      {"the file's own map", cyan, {}, {}, false},
      {"cyan mapped to magenta, no file", magenta, {}, {"", "Spot", "M"}, false},
      {"the file's own positions", magenta, {{}, {1, 2}, {1}, {2}}, {"", "", "Spot", "M"}, false},
      {"a tint is no ink entry", magenta, {{}, {-1}, {1}, {2}}, {"", "", "Spot", "M"}, false},
      {"fewer ink entries than inks", magenta, {{}, {1, 2}, {1}}, {}, true},
  };
  const std::string art = (folder / "art.grs").string();
  QX_PushMessageHandler(&CollectMessage<>);
  for (const Case& c : cases) {
    fs::remove(art);
    if (!c.file.empty()) WriteLinkedDrawing(art, c.file);
    gMessages.clear();
    OBJ* link = XLIBDEF_new(XLIB_new(nullptr, 0));
    XLIB* x = XLIB_of(XLIBDEF_xlib(link));
    std::snprintf(x->path, sizeof x->path, "%s", art.c_str());
    x->file_kind = 2;
    x->level = 3;
    x->ink_count = 2;
    x->file_inks = static_cast<INK**>(KRN_calloc(2 * sizeof(INK*)));
    x->file_inks[0] = INK_copy(spot);
    x->file_inks[1] = INK_copy(cyan);
    x->db_map = static_cast<INK**>(KRN_calloc(2 * sizeof(INK*)));
    x->db_map[0] = spot;
    x->db_map[1] = c.second;
    LWQ_TMatrix at;
    OBJ* placed = REFOBJ_new(&at, link);
    ATTR* fill = Fill(placed, Solid(spot, 1.0));
    const std::string path = (folder / "inks.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    REFOBJ_write_gro(placed, fill, 0);
    ASSERT_EQ(grs_end(), 1);
    EXPECT_EQ(gMessages.find("WARNING-INKMAP DOES NOT MATCH INKTABLE " + art) != std::string::npos, c.warned)
        << c.name << ": " << gMessages;
    ReadRecords(path, {kGRO_c_gro});
    std::size_t at_record = gCommands.size();
    for (std::size_t i = 0; i < gCommands.size(); ++i)
      if (gCommands[i] == kGRO_c_gro) at_record = i;
    ASSERT_LT(at_record, gCommands.size()) << c.name;
    const int table = ArgOf(at_record, 8);
    if (c.colours.empty()) {
      EXPECT_EQ(table, 0) << c.name;
    } else {
      ASSERT_GT(table, 0) << c.name;
      ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
      ASSERT_EQ(gro_select_colour_table(table), 1) << c.name;
      GRO_ColourPair pairs[64] = {};
      for (std::size_t i = 0; i < c.colours.size(); ++i) {
        const std::int32_t n = gro_get_colour_def(static_cast<std::int32_t>(i), pairs);
        if (c.colours[i].empty()) {
          EXPECT_LE(n, 0) << c.name << " colour " << i;
          continue;
        }
        ASSERT_EQ(n, 1) << c.name << " colour " << i;
        int kind = 0;
        std::int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
        char ink[17] = {};
        ASSERT_EQ(gro_get_ink_def(pairs[0].ink, &kind, &code, ink, &category, &d1, &d2, &d3), 1) << c.name;
        EXPECT_EQ(std::string(ink, strnlen(ink, 16)), c.colours[i]) << c.name << " colour " << i;
      }
      gro_close();
    }
    OBJ_delete(&placed);
  }
  QX_PopMessageHandler(&CollectMessage<>);
}

// Contour objects in the GRO stream, from their contour image: fills of the closed contours by
// their fill rule, strokes with width and joins, a plain dash around the stroke, the pen
// transform around it, masks as clips.
TEST_F(GroOutputObject, ContourPaintings) {
  const int P = kGRO_c_pathmode, I = kGRO_c_img, M = kGRO_c_pmode, F = kGRO_c_fill, S = kGRO_c_stroke, W = kGRO_c_width,
            J = kGRO_c_join, Sc = kGRO_c_sect, E = kGRO_c_esect, X = kXfrm, C = kGRO_c_clip;
  constexpr int D = 70;
  enum Kind { kFill, kStroke, kMask };
  struct Case {
    const char* name;
    Kind kind;
    int fill_rule;
    bool open_part, pen;
    std::vector<float> dash;
    std::vector<int> commands;
    bool own_image;  // the object's image is placed (not one made for the painting)
  };
  const Case cases[] = {
      {"fill", kFill, 0, false, false, {}, {M, P, I, F}, true},
      {"fill of another fill rule", kFill, 1, false, false, {}, {M, P, I, F}, true},
      {"fill of the closed contours only", kFill, 0, true, false, {}, {M, P, I, F}, false},
      {"stroke", kStroke, 0, false, false, {}, {M, W, J, P, I, S}, true},
      {"stroke under its pen", kStroke, 0, false, true, {}, {M, W, J, P, I, Sc, X, S, E}, true},
      {"plain dash", kStroke, 0, false, false, {1, 2}, {M, W, J, D, P, I, S, D}, true},
      {"dash of three lengths: its pieces", kStroke, 0, false, false, {1, 2, 1}, {M, W, J, P, I, S}, false},
      {"mask", kMask, 0, false, false, {}, {P, I, C}, true},
  };
  for (const Case& c : cases) {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    CNTOBJ_set_fill_rule(o, c.fill_rule);
    if (c.open_part) {
      // A second contour, open, moved over from another object.
      OBJ* open = CNTOBJ_new_rectangle(20, 0, 5, 5);
      OBJ* contour = open->first_child;
      ASSERT_NE(contour, nullptr);
      OBJ_unlink(contour);
      OBJ_delete(&open);
      CNT_open(contour);
      CNTOBJ_append_contour(o, contour);
    }
    ATTR* a = nullptr;
    if (c.kind == kFill) {
      a = Fill(o, Solid(spot, 1.0));
    } else if (c.kind == kStroke) {
      a = Stroke(o, Solid(spot, 1.0), 0.25);
      STROKE* st = STROKEPAINT_get_stroke(a);
      if (c.pen) {
        const double pen[6] = {0, 0, 2, 0, 0, 1};
        st->matrix = MAT_copy(pen);
      }
      if (!c.dash.empty()) {
        st->dash = DASH_new(int(c.dash.size()));
        for (std::size_t i = 0; i < c.dash.size(); ++i) DASH_set_length(st->dash, int(i), c.dash[i]);
      }
    } else {
      a = FILLMASK_new();
      OBJ_append_attribute(o, a);
    }
    const std::string path = (folder / "contour.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    const int image = GRS_write_contour_image(o);
    ASSERT_GT(image, 0) << c.name;
    CNTOBJ_write_gro(o, image, a);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {kGRO_c_esect, kGRO_c_width, kGRO_c_join, kGRO_c_stroke, kXfrm, D});
    std::vector<int> commands;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] == kGRO_c_color) continue;
      commands.push_back(gCommands[i]);
      if (gCommands[i] == I) {
        EXPECT_EQ(ArgOf(i, 3) == image, c.own_image) << c.name;
      }
      if (gCommands[i] == F) {
        EXPECT_EQ(ArgOf(i, 0), c.fill_rule == 0 ? 0 : 1) << c.name;
      }
      if (gCommands[i] == C) {
        EXPECT_EQ(ArgOf(i, 0), 1) << c.name;
      }
      if (gCommands[i] == D && !gArgs[i].empty()) {
        EXPECT_EQ(ArgOf(i, 0), grs_to_units(1)) << c.name;
        EXPECT_EQ(ArgOf(i, 1), grs_to_units(2)) << c.name;
      }
    }
    EXPECT_EQ(commands, c.commands) << c.name;
    OBJ_delete(&o);
  }
}

// The join record of a stroke carries the stroke's style codes as its section writes them in
// the stroke field: the second (the join), then the first (the cap), each mapped by the
// field's tables; a kernel code of 3 or above is 1. Contours and references write it alike.
TEST_F(GroOutputObject, StrokeJoinRecordsCarryTheStyleCodesOfTheStrokeField) {
  struct Case {
    int cap, join;
    int32_t second, first;
  };
  const Case cases[] = {{0, 0, 1, 1}, {1, 1, 0, 2}, {2, 2, 2, 0}, {0, 2, 2, 1}, {2, 1, 0, 0}, {3, 3, 1, 1}};
  for (const bool reference : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (reference ? "reference " : "contour ") << c.cap << " " << c.join);
      OBJ* contents = CNTOBJ_new_rectangle(0, 0, 10, 10);
      OBJ* o = contents;
      if (reference) {
        LWQ_TMatrix at;
        o = REFOBJ_new(&at, LIBDEF_new(contents));
      }
      ATTR* a = Stroke(o, Solid(spot, 1.0), 0.25);
      STROKE* st = STROKEPAINT_get_stroke(a);
      st->cap = static_cast<uint8_t>(c.cap);
      st->join = static_cast<uint8_t>(c.join);
      const std::string path = (folder / "join.grs").string();
      ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
      Settings(5);
      if (reference) {
        const int image = grs_begin_image(1);
        grs_end_image();
        REFOBJ_write_gro(o, a, image);
      } else {
        const int image = GRS_write_contour_image(o);
        ASSERT_GT(image, 0);
        CNTOBJ_write_gro(o, image, a);
      }
      ASSERT_EQ(grs_end(), 1);
      ReadRecords(path, {kGRO_c_join});
      int joins = 0;
      for (std::size_t i = 0; i < gCommands.size(); ++i) {
        if (gCommands[i] != kGRO_c_join) continue;
        ++joins;
        EXPECT_EQ(ArgOf(i, 0), c.second);
        EXPECT_EQ(ArgOf(i, 1), c.first);
      }
      EXPECT_EQ(joins, 1);
      OBJ_delete(&o);
    }
  }
}

// A reference's stroke under a pen transform strokes inside a section of that transform; a
// pattern fill is framed by the pattern's start and end records: a standard pattern placed at
// equal scales by its kind, sizes and angle at that scale, one of unequal scales inside a
// section of its placement at scale 1, an object pattern by its cell's image.
TEST_F(GroOutputObject, ReferencePensAndPatterns) {
  const int P = kGRO_c_pathmode, Sc = kGRO_c_sect, E = kGRO_c_esect, I = kGRO_c_img, X = kXfrm;
  constexpr int kPattern = 74, kImagePattern = 78;
  struct Case {
    const char* name;
    bool stroke;
    int pattern_kind;  // 0 none, 3 a standard hatch, 8 an object pattern
    double sy;         // the pattern's vertical scale (its horizontal one is 2)
    std::vector<int> commands;
    std::vector<std::int32_t> start;  // the first values of the start record
  };
  const std::int32_t res = kGRS_Resolution;
  const Case cases[] = {
      {"stroke under its pen", true, 0, 2, {P, kGRO_c_width, kGRO_c_join, Sc, X, I, E, Sc, X, kGRO_c_stroke, E}, {}},
      {"standard pattern at equal scales",
       false,
       3,
       2,
       {kPattern, P, Sc, X, I, E, kGRO_c_fill, kPattern},
       {3, grs_round(grs_to_units(0.5) * 2), grs_round(grs_to_units(2.0) * 2), 0}},
      {"standard pattern at unequal scales",
       false,
       3,
       1,
       {Sc, X, kPattern, E, P, Sc, X, I, E, kGRO_c_fill, kPattern},
       {3, grs_to_units(0.5), grs_to_units(2.0), 0, 0, 0}},
      {"object pattern", false, 8, 2, {kImagePattern, P, Sc, X, I, E, kGRO_c_fill, kImagePattern}, {1, 2 * res}},
  };
  for (const Case& c : cases) {
    OBJ* def = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 10, 10));
    LWQ_TMatrix at;
    OBJ* ref = REFOBJ_new(&at, def);
    ATTR* a = nullptr;
    if (c.stroke) {
      a = Stroke(ref, Solid(spot, 1.0), 0.25);
      const double pen[6] = {0, 0, 2, 0, 0, 1};
      STROKEPAINT_get_stroke(a)->matrix = MAT_copy(pen);
    } else {
      a = Fill(ref, Solid(spot, 1.0));
    }
    OBJ* pattern = nullptr;
    if (c.pattern_kind) {
      pattern = PATDEF_new();
      if (c.pattern_kind == 3)
        PATDEF_set_predefined(pattern, 3, 2.0, 0.5);
      else
        PATDEF_set_contents(pattern, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
      LWQ_TMatrix m;
      LWQ_MatrixScale(&m, 2, c.sy);
      PATDEF_set_matrix(pattern, &m);
      PATDEF_register_in(pattern, doc);
      ATTR_set_definition(a, pattern);
    }
    const std::string path = (folder / "pen.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    const int image = grs_begin_image(1);
    grs_end_image();
    int cell = 0;
    if (c.pattern_kind == 8) {
      cell = grs_begin_image(1);
      grs_end_image();
      grs_register_image(pattern, cell);
    }
    REFOBJ_write_gro(ref, a, image);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {kGRO_c_esect, kGRO_c_width, kGRO_c_join, kGRO_c_stroke, kXfrm, kPattern, kImagePattern});
    std::vector<int> commands;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] == kGRO_c_color) continue;
      commands.push_back(gCommands[i]);
      if ((gCommands[i] == kPattern || gCommands[i] == kImagePattern) && !gArgs[i].empty()) starts.push_back(i);
    }
    EXPECT_EQ(commands, c.commands) << c.name;
    if (!c.start.empty()) {
      // One start record; the end record has no values.
      ASSERT_EQ(starts.size(), 1u) << c.name;
      for (std::size_t k = 0; k < c.start.size(); ++k) {
        EXPECT_EQ(ArgOf(starts[0], k), c.start[k]) << c.name << " " << k;
      }
      if (c.pattern_kind == 8) {
        EXPECT_EQ(ArgOf(starts[0], 2), cell) << c.name;
      }
    }
    OBJ_delete(&ref);
  }
}

// A stroke's visible area without related objects is its outline: the path itself, or the
// pieces of a dash of more than two lengths (open paths, each begun by a move).
// The geometry of objects as the clip contours of the output, read back: closed paths of an
// object filled by the nonzero, positive or negative rule as its plain outline (two overlapping
// squares turning alike: 68 mm^2, where their even-odd contours hold 64), every path as it is;
// a dynamic object by its content; a reference by its definition's contents where it places
// them, an image definition by the contours of its small LP raster, other images and classes
// nothing.
TEST_F(GroOutputObject, GeometryOfObjects) {
  auto squares = [](int rule) {
    OBJ* o = CNTOBJ_new();
    CNTOBJ_append_contour(o, Polygon({{0, 0}, {6, 0}, {6, 6}, {0, 6}}));
    CNTOBJ_append_contour(o, Polygon({{4, 4}, {10, 4}, {10, 10}, {4, 10}}));
    CNTOBJ_set_fill_rule(o, rule);
    return o;
  };
  struct Case {
    const char* name;
    int rule, all_paths;
    double area;
  };
  const Case cases[] = {
      {"even-odd: the contours", 0, 0, 64},
      {"nonzero: the plain outline", 1, 0, 68},
      {"nonzero, every path: the contours as they are", 1, 1, 64},
  };
  for (const Case& c : cases) {
    OBJ* o = squares(c.rule);
    EXPECT_DOUBLE_EQ(GeometryArea(o, c.all_paths), c.area) << c.name;
    EXPECT_EQ(written, 1) << c.name;
    OBJ_delete(&o);
  }
  // The positive and negative rules: the one the contours turn by paints both squares, the
  // other nothing.
  double positive = 0, negative = 0;
  for (int rule : {2, 3}) {
    OBJ* o = squares(rule);
    (rule == 2 ? positive : negative) = GeometryArea(o, 0);
    OBJ_delete(&o);
  }
  EXPECT_DOUBLE_EQ(positive + negative, 68);
  EXPECT_DOUBLE_EQ(positive * negative, 0);
  // One progress step per contour written.
  {
    OBJ* o = squares(1);
    WT_init(10);
    const std::string path = (folder / "progress.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    EXPECT_EQ(GRO_output_contours(o, 1), 1);
    EXPECT_DOUBLE_EQ(WT_progress(), 0.2);
    ASSERT_EQ(grs_end(), 1);
    WT_end_time();
    OBJ_delete(&o);
  }

  // A dynamic object: its content.
  OBJ* dynamic = DYNOBJ_new(CNTOBJ_new_rectangle(2, 2, 5, 5));
  EXPECT_DOUBLE_EQ(GeometryArea(dynamic, 0), 25);
  OBJ_delete(&dynamic);
  // A reference: the definition's square where the reference puts it (10 mm to the right).
  LWQ_TMatrix right;
  right.tx = 10;
  OBJ* ref = REFOBJ_new(&right, LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 5, 5)));
  EXPECT_DOUBLE_EQ(GeometryArea(ref, 0, 8, 22), 25);
  EXPECT_DOUBLE_EQ(GeometryArea(ref, 0, -2, 8), 0);
  EXPECT_EQ(GRO_is_form_ref_raster(ref), 0);
  OBJ_delete(&ref);
  // An image definition of a small LP raster: its ink pixels (12 mm^2) as contours, 10 mm to
  // the right; the reference and the definition are drawn from contours.
  const std::string raster = (folder / "block.lp").string();
  ASSERT_NO_FATAL_FAILURE(WriteLpRaster(raster, {"........", "..####..", "..####..", "..####..", "........"}));
  OBJ* lp = XLIBDEF_new(XLIB_new(raster.c_str(), 0));
  ASSERT_EQ(XLIB_of(XLIBDEF_xlib(lp))->file_kind, 7);
  EXPECT_EQ(XDEF_is_contourizable(lp), 1);
  ASSERT_NE(XDEF_get_contour_substitute(lp), nullptr);  // traced once, before the file is written
  OBJ* placed = REFOBJ_new(&right, lp);
  EXPECT_DOUBLE_EQ(GeometryArea(placed, 0, 8, 22), 12);
  EXPECT_EQ(written, 1);
  EXPECT_DOUBLE_EQ(GeometryArea(placed, 0, -2, 8), 0);
  EXPECT_EQ(GRO_is_form_ref_raster(placed), 1);
  EXPECT_EQ(GRO_is_form_ref_raster(lp), 1);
  OBJ_delete(&placed);
  // Other images and other classes write nothing.
  OBJ* tiff = XLIBDEF_new(XLIB_new(nullptr, 0));
  XLIB_of(XLIBDEF_xlib(tiff))->file_kind = 8;
  OBJ* image = REFOBJ_new(&right, tiff);
  EXPECT_DOUBLE_EQ(GeometryArea(image, 0), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(GRO_is_form_ref_raster(image), 0);
  OBJ_delete(&image);
  LWQ_TBitmap* bm = LWQ_BitmapNew(0, 3, 0, 3);
  LWQ_BitmapSetPixel(bm, 1, 1);
  LWQ_TMatrix unit;
  OBJ* bitmap = BMPOBJ_new(&unit, bm);
  EXPECT_DOUBLE_EQ(GeometryArea(bitmap, 0), 0);
  EXPECT_EQ(written, 0);
  OBJ_delete(&bitmap);
  EXPECT_EQ(GRO_output_geometry(nullptr, 0), 0);
}

TEST_F(GroOutputObject, StrokeOutlines) {
  struct Case {
    const char* name;
    std::vector<float> dash;
    int moves;  // of a closed path; the pieces of a dash give more than one
    bool closed;
  };
  const Case cases[] = {
      {"solid stroke: the closed path", {}, 1, true},
      {"plain dash: the path, dashed by the stroke", {1, 1}, 1, true},
      {"dash of three lengths: its pieces", {2, 1, 1}, 0, false},
  };
  for (const Case& c : cases) {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* stroke = Stroke(o, Solid(spot, 1.0), 0.5);
    if (!c.dash.empty()) {
      DASH* dash = DASH_new(int(c.dash.size()));
      for (std::size_t i = 0; i < c.dash.size(); ++i) DASH_set_length(dash, int(i), c.dash[i]);
      STROKEPAINT_get_stroke(stroke)->dash = dash;
    }
    const std::string path = (folder / "stroke.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    GRO_begin_contour();
    EXPECT_EQ(GRO_output_visible_area(o, stroke, nullptr, 0, 0), 1) << c.name;
    GRO_end_contour();
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {kGRO_c_move, kGRO_c_close});
    int moves = 0, closes = 0;
    for (int k : gCommands) {
      moves += k == kGRO_c_move ? 1 : 0;
      closes += k == kGRO_c_close ? 1 : 0;
    }
    if (c.closed) {
      EXPECT_EQ(moves, c.moves) << c.name;
      EXPECT_GE(closes, 1) << c.name;
    } else {
      EXPECT_GT(moves, 1) << c.name;  // one move per piece
    }
    OBJ_delete(&o);
  }
}

// The colour index of a paint through the settings' callback: a vignette's is its first stop's,
// none for no paint.
TEST_F(GroOutputObject, ColourIndexOfAPaintAndOfAVignette) {
  static PAINT_HANDLE* asked = nullptr;
  GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
  s.colour_index = [](void* paint) {
    asked = static_cast<PAINT_HANDLE*>(paint);
    return 7;
  };
  grs_set_output_settings(&s);
  EXPECT_EQ(GRO_colour_index_of(nullptr), -1);
  PAINT_HANDLE* a = Solid(spot, 1.0);
  PAINT_HANDLE* b = Solid(spot, 0.0);
  EXPECT_EQ(GROOUT_colour_index(a), 7);
  EXPECT_EQ(asked, GRS_paint_slot(a));
  PAINT* ramp = VIGPAI_new_two_stops(a, b);
  PAINT_HANDLE* vignette = PAI_handle_new(ramp);
  EXPECT_EQ(GRO_colour_paint_of(vignette), VIGPAI_stop(ramp, 0));
  EXPECT_EQ(GRO_colour_index_of(vignette), 7);
  EXPECT_EQ(asked, GRS_paint_slot(VIGPAI_stop(ramp, 0)));
  PAI_handle_delete(&vignette);
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
}

// A vignette whose geometry strays from a smooth blend (noise above 0.005), or one the stream
// cannot draw as a gradient, is flattened; below stream version 4 a CT is placed plainly only
// when its channels are process inks of a CT that is no named-ink model and it has no channel
// paints of its own.
TEST_F(GroOutputObject, BlendMeasureAndOldStreamCtRules) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
  PAINT_HANDLE* a = Solid(spot, 1.0);
  PAINT_HANDLE* b = Solid(spot, 0.0);
  PAINT* ramp = VIGPAI_new_two_stops(a, b);
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
  VIG* geometry = VIGPAI_of(ramp)->geometry;
  ASSERT_NE(geometry, nullptr);
  geometry->VigGeoType = 0;
  geometry->p[0] = LWQ_FPoint{0, 0};
  geometry->p[1] = LWQ_FPoint{10, 0};
  ATTR* fill = Fill(o, PAI_handle_new(ramp));
  Settings(5);
  EXPECT_EQ(GRO_has_blend(fill), 0);
  EXPECT_EQ(GRO_attribute_is_plain(fill), 1);
  for (double noise : {0.0005, 0.006}) {
    VIG_set_noise(geometry, noise);
    EXPECT_DOUBLE_EQ(VIG_blend_measure(geometry), noise);
    EXPECT_EQ(GRO_has_blend(fill), noise > 0.005 ? 1 : 0) << noise;
    EXPECT_EQ(GRO_attribute_is_plain(fill), noise > 0.005 ? 0 : 1) << noise;
  }
  VIG_set_noise(geometry, 0);
  // A gradient of three stops is no blend either: the GRO vignette's profile carries every stop.
  PAINT_HANDLE* middle = Solid(spot, 0.5);
  VIGPAI_append_stop(ramp, middle);
  PAI_handle_delete(&middle);
  ASSERT_EQ(VIGPAI_stop_count(ramp), 3);
  EXPECT_EQ(GRO_has_blend(fill), 0);
  EXPECT_EQ(GRO_attribute_is_plain(fill), 1);
  // A gradient of a kind only later streams draw (type 5 from stream version 5 on).
  geometry->VigGeoType = 5;
  geometry->p[2] = LWQ_FPoint{0, 10};
  EXPECT_EQ(GRO_has_blend(fill), 0);
  Settings(4);
  EXPECT_EQ(GRO_has_blend(fill), 1);
  OBJ_delete(&o);

  INK* cyan = ProcessInk("Cyan");
  INK* magenta = ProcessInk("Magenta");
  struct Case {
    const char* name;
    unsigned mode;
    bool process, paints;
    int plain3, plain4;  // at stream versions 3 and 4
  };
  const Case cases[] = {
      {"process CT", 2, true, false, 1, 1},
      {"named-ink planes", 1, true, false, 0, 1},
      {"a spot channel", 2, false, false, 0, 1},
      {"channel paints of its own", 2, true, true, 0, 1},
  };
  for (const Case& c : cases) {
    OBJ* def = CTDEF_new();
    CTDEF* d = CTDEF_of(def);
    d->analysed = 1;
    d->storage_kind = 4;
    d->colour_mode = c.mode;
    d->ink_count = 2;
    d->document_inks = static_cast<INK**>(KRN_alloc(2 * sizeof(INK*)));
    d->document_inks[0] = cyan;
    d->document_inks[1] = c.process ? magenta : spot;
    LWQ_TMatrix place;
    OBJ* ct = CTOBJ_new(&place, def);
    PAINT_HANDLE* paints[2] = {Solid(cyan, 1.0), Solid(magenta, 1.0)};
    if (c.paints) CTOBJ_set_channel_paints(ct, 2, paints);
    ATTR* ct_fill = Fill(ct, Solid(spot, 1.0));
    Settings(3);
    EXPECT_EQ(GRO_attribute_is_plain(ct_fill), c.plain3) << c.name;
    EXPECT_EQ(GRO_count_raster_objects(ct), c.plain3 ? 0 : 1) << c.name;
    Settings(4);
    EXPECT_EQ(GRO_attribute_is_plain(ct_fill), c.plain4) << c.name;
    OBJ_delete(&ct);
    for (PAINT_HANDLE*& h : paints) PAI_handle_delete(&h);
  }
}

// The decisions: vignettes and CT rules of the flattening tests, the dash classes of strokes.
TEST_F(GroOutputObject, PlainAttributesAndStrokeClasses) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* plain = Fill(o, Solid(spot, 0.5));
  Settings(5);
  EXPECT_EQ(GRO_attribute_is_plain(plain), 1);
  EXPECT_EQ(GRO_needs_area_output(plain), 0);
  {
    // A vector contour with values along its points (a varying width or tint) is written as its
    // area through the merge, its fill as plain as before.
    OBJ* valued = CNTOBJ_new();
    OBJ* c = CNT_new_vector(3);
    CNT_moveto(c, LWQ_FPoint{0, 0});
    CNT_lineto(c, LWQ_FPoint{5, 0});
    CNT_lineto(c, LWQ_FPoint{5, 5});
    CNT_close(c);
    CNTOBJ_add_contour(valued, c);
    ATTR* fill = Fill(valued, Solid(spot, 0.5));
    EXPECT_EQ(GRO_needs_area_output(fill), 0);
    DA* values = DA_new(sizeof(double), 3);
    for (double v : {0.1, 0.5, 0.9}) DA_append(values, &v, 1);
    TAG_new(c, "QUOR", "PointValues", TAG_DOUBLES, values);
    EXPECT_EQ(CNTOBJ_has_point_values(valued), 1);
    EXPECT_EQ(GRO_attribute_is_plain(fill), 1);
    EXPECT_EQ(GRO_needs_area_output(fill), 1);
    OBJ_delete(&valued);
  }
  // Stream version 5 without forced transparency: opacity alone flattens nothing.
  ATTR* half = Fill(o, Solid(spot, 0.5, 0.5));
  EXPECT_EQ(GRO_attribute_is_plain(half), 1);
  GRO_OUTPUT_SETTINGS s = *GRO_output_settings();
  s.forced_transparency = 1;
  grs_set_output_settings(&s);
  EXPECT_EQ(GRO_attribute_is_plain(half), 0);
  EXPECT_EQ(GRO_needs_area_output(half), 1);
  EXPECT_EQ(GRO_count_raster_objects(o), 1);
  ATTR* stroke = Stroke(o, Solid(spot, 1.0), 0.5);
  EXPECT_EQ(GRO_stroke_class(stroke), 0);
  STROKE* st = STROKEPAINT_get_stroke(stroke);
  struct Dash {
    std::vector<float> lengths;
    float offset;
    int cls;
  };
  const Dash dashes[] = {{{1, 1}, 0, 1}, {{1, 1, 2}, 0, 2}, {{1, 1}, 0.5f, 2}, {{0.0002f, 0.0003f}, 0, 0}};
  for (const Dash& d : dashes) {
    DASH* dash = DASH_new(int(d.lengths.size()));
    for (std::size_t i = 0; i < d.lengths.size(); ++i) DASH_set_length(dash, int(i), d.lengths[i]);
    DASH_set_begin_offset(dash, d.offset);
    if (st->dash) DASH_delete(&st->dash);
    st->dash = dash;
    EXPECT_EQ(GRO_stroke_class(stroke), d.cls) << d.lengths.size() << " " << d.offset;
  }
  OBJ_delete(&o);
}

// The stroke mode by the contours' forms: no area contour gives 2 (a two-point open line, an
// open curve whose control points sit on its ends), a curve after a contour's first segment
// with join 0 and no dash gives 1 (for open contours only with cap 0), a curve that is only
// the first segment, or a point vector, gives 0.
TEST_F(GroOutputObject, StrokeModesFollowTheContoursForms) {
  Settings(5);
  enum Shape { kOpenLine, kFlatCurve, kLaterCurveClosed, kLaterCurveOpen, kFirstCurveOnly, kVectorClosed };
  auto make = [](Shape shape) {
    OBJ* o = CNTOBJ_new();
    OBJ* c = shape == kVectorClosed ? CNT_new_vector(4) : CNT_new_curve();
    CNT_moveto(c, LWQ_FPoint{0, 0});
    switch (shape) {
      case kOpenLine:
        CNT_lineto(c, LWQ_FPoint{10, 0});
        break;
      case kFlatCurve:  // control points on the ends: no area
        CNT_lineto(c, LWQ_FPoint{5, 0});
        CNT_curveto(c, LWQ_FPoint{5, 0}, LWQ_FPoint{10, 0}, LWQ_FPoint{10, 0});
        break;
      case kLaterCurveClosed:
      case kLaterCurveOpen:
        CNT_lineto(c, LWQ_FPoint{10, 0});
        CNT_curveto(c, LWQ_FPoint{12, 4}, LWQ_FPoint{8, 8}, LWQ_FPoint{5, 10});
        if (shape == kLaterCurveClosed) CNT_close(c);
        break;
      case kFirstCurveOnly:
        CNT_curveto(c, LWQ_FPoint{2, 4}, LWQ_FPoint{6, 8}, LWQ_FPoint{10, 10});
        CNT_lineto(c, LWQ_FPoint{10, 0});
        break;
      case kVectorClosed:
        CNT_lineto(c, LWQ_FPoint{10, 0});
        CNT_lineto(c, LWQ_FPoint{10, 10});
        CNT_close(c);
        break;
    }
    CNTOBJ_add_contour(o, c);
    return o;
  };
  struct Case {
    const char* name;
    Shape shape;
    int join, cap;
    bool dashed;
    int area, later, closed, mode;
  };
  const Case cases[] = {
      {"open line", kOpenLine, 0, 0, false, 0, 0, 0, 2},
      {"flat curve", kFlatCurve, 0, 0, false, 0, 1, 0, 2},
      {"closed later curve", kLaterCurveClosed, 0, 2, false, 1, 1, 1, 1},
      {"closed later curve, join 1", kLaterCurveClosed, 1, 0, false, 1, 1, 1, 0},
      {"closed later curve, dashed", kLaterCurveClosed, 0, 0, true, 1, 1, 1, 0},
      {"open later curve, cap 0", kLaterCurveOpen, 0, 0, false, 1, 1, 0, 1},
      {"open later curve, cap 2", kLaterCurveOpen, 0, 2, false, 1, 1, 0, 0},
      {"first curve only", kFirstCurveOnly, 0, 0, false, 1, 0, 0, 0},
      {"closed point vector", kVectorClosed, 0, 0, false, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* o = make(c.shape);
    EXPECT_EQ(CNTOBJ_any_area_contour(o), c.area);
    EXPECT_EQ(CNTOBJ_any_later_curve(o), c.later);
    EXPECT_EQ(CNTOBJ_all_closed(o), c.closed);
    ATTR* stroke = Stroke(o, Solid(spot, 1.0), 0.5);
    STROKE* st = STROKEPAINT_get_stroke(stroke);
    st->join = c.join;
    st->cap = c.cap;
    if (c.dashed) {
      st->dash = DASH_new(2);
      DASH_set_length(st->dash, 0, 1);
      DASH_set_length(st->dash, 1, 1);
    }
    EXPECT_EQ(GRO_stroke_mode(stroke), c.mode);
    OBJ_delete(&o);
  }
}

}  // namespace

// A paint of a technical ink prints in mode 0 while technical inks print (QUOR_PRINT_TECHNICAL),
// whatever its blend byte and overprint flag say, unless the object's writer tag gives the mode;
// while they do not print it keeps its own mode.
TEST_F(GroOutputObject, TechnicalPaintsPaintNormallyWhileTechnicalInksPrint) {
  INK_set_type(spot, INK_TYPE_TECHNICAL);
  ASSERT_TRUE(INK_is_technical(spot));
  const struct {
    const char* name;
    int print_technical;
    int tag;  // the writer tag's mode, -1 for none
    std::int32_t mode;
  } cases[] = {
      {"technical inks not printed: its own mode", 0, -1, 6},
      {"technical inks printed: mode 0", 1, -1, 0},
      {"technical inks printed, writer tag 7", 1, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(IO_set_save_option("QUOR_PRINT_TECHNICAL", kIO_Integer, &c.print_technical), 0);
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    if (c.tag >= 0) TAG_new_int(o, "QUOROLDSTUFFWRITER", "PMode", c.tag);
    PAINT_HANDLE* h = Solid(spot, 1.0);
    ATTR* a = Fill(o, h, PAINTREF_OVERPRINT);
    const std::string path = (folder / "technical.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    GRS_register_ink_entry(spot);
    grs_register_colour(GRS_paint_slot(h), 0);
    EXPECT_EQ(GRS_gro_paint_mode(ATTR_get_paint_ref(a), o), c.mode);
    const int image = GRS_write_contour_image(o);
    ASSERT_GT(image, 0);
    CNTOBJ_write_gro(o, image, a);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path);
    std::vector<std::int32_t> modes;
    for (std::size_t i = 0; i < gCommands.size(); ++i)
      if (gCommands[i] == kGRO_c_pmode) modes.push_back(ArgOf(i, 0));
    EXPECT_EQ(modes, std::vector<std::int32_t>{c.mode});
    OBJ_delete(&o);
  }
}

// Transparency records of kind 2: one image-based alpha vignette (opacities 0 to 1) places its
// CT file inside the vignette's frame section by the file's entry in the image name table; a
// vignette paint of transparent stops whose geometry the stream cannot give as a ramp (a noisy
// one) is rendered into a mask image of the object's box. A vignette paint of a linear geometry
// is a ramp (kind 1) of the paint's stops: their opacities times the reference's.
TEST_F(GroOutputObject, ImageRampAndMaskTransparencyRecords) {
  constexpr int T = 83;
  const int M = kGRO_c_pmode, S = kGRO_c_sect, E = kGRO_c_esect;
  const auto u = [](double mm) { return grs_to_units(mm); };
  enum Kind { kImage, kRamp, kMask };
  for (const Kind kind : {kImage, kRamp, kMask}) {
    SCOPED_TRACE(kind == kImage ? "image-based alpha vignette" : kind == kRamp ? "linear vignette paint" : "noisy");
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    PAINT_HANDLE* h = nullptr;
    if (kind == kImage) {
      h = Solid(spot, 1.0);
    } else {
      PAINT_HANDLE* a = Solid(spot, 1.0);
      PAINT_HANDLE* b = Solid(spot, 0.2);
      SOLID_of(a->paint)->opacity = 0.5;
      PAINT* ramp = VIGPAI_new_two_stops(a, b);
      VIG* geometry = VIGPAI_of(ramp)->geometry;
      ASSERT_NE(geometry, nullptr);
      VIG_set_modifier(geometry, nullptr);
      VIG_set_type(geometry, 1);
      const LWQ_FPoint frame[3] = {{1, 2}, {9, 2}, {1, 8}};
      VIG_set_geometry(geometry, frame, 3);
      if (kind == kMask) geometry->VigGeoNoise = 0.01;
      h = PAI_handle_new(ramp);
    }
    ATTR* fill = Fill(o, h, 1);
    if (kind == kRamp) ATTR_get_paint_ref(fill)->opacity = 0.8f;
    const std::string picture = (folder / "alpha.ct").string();
    if (kind == kImage) {
      OBJ* def = CTDEF_new();
      CTDEF* d = CTDEF_of(def);
      std::snprintf(d->file_name, sizeof d->file_name, "%s", picture.c_str());
      d->analysed = 1;
      d->storage_kind = 4;
      d->ref_x = 2;
      d->ref_y = 3;
      d->channel_selector = 1;
      d->file_type = 9;
      ALFVIG* v = ALFVIG_new(0.0, 1.0);
      VIG_set_ct_definition(v->vignette, def);  // the vignette holds the definition from here
      ATTR_get_paint_ref(fill)->alpha_vignette = v;
    }
    const std::string path = (folder / "kind2.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
    Settings(6);
    GRS_register_ink_entry(spot);
    if (kind == kImage) grs_register_colour(GRS_paint_slot(h), 0);
    EXPECT_EQ(GRS_write_gro_paint_mode(fill, o, 0), 1);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {T, E});
    const auto record = std::find(gCommands.begin(), gCommands.end(), T);
    ASSERT_NE(record, gCommands.end());
    const std::size_t at = std::size_t(record - gCommands.begin());
    ASSERT_GE(at, 1u);
    if (kind == kImage) {
      // c_sect, its transform, c_pmode 5, the record, the end of the section.
      EXPECT_EQ(gCommands, (std::vector<int>{S, M, T, E}));
      EXPECT_EQ(ArgOf(1, 0), 5);
      ASSERT_EQ(gArgs[at].size(), 9u);
      EXPECT_EQ(gArgs[at][0], 1);
      EXPECT_EQ(gArgs[at][1], 2);
      EXPECT_EQ(gArgs[at][2], u(3));
      EXPECT_EQ(gArgs[at][3], u(2));
      EXPECT_EQ(gArgs[at][4], 0);
      EXPECT_GT(gArgs[at][5], 0);
      EXPECT_EQ(gArgs[at][6], 1);
      EXPECT_EQ(gArgs[at][7], 0);
      EXPECT_EQ(gArgs[at][8], 9);
    } else if (kind == kRamp) {
      EXPECT_EQ(gCommands, (std::vector<int>{M, T}));
      EXPECT_EQ(ArgOf(0, 0), 5);
      // The first point, the second and third relative to it (y, then x), the linear code,
      // then the stops: one pair, opacities 0.5 x 0.8 and 1 x 0.8, and the record of the paint's
      // shape between them at 1 (kind 2, midpoint 0.5).
      const std::vector<std::int32_t> ramp{1, 1, u(2),  u(1),  0,    u(8), u(6), 0,     2,
                                           1, 1, 10000, 10000, 4000, 8000, 2,    10000, 5000};
      EXPECT_EQ(gArgs[at], ramp);
    } else {
      EXPECT_EQ(gCommands, (std::vector<int>{M, T}));
      EXPECT_EQ(ArgOf(0, 0), 5);
      // The box's top and left edges, then the mask: an image of the file, or 0 after the name
      // of the CT file written for it.
      ASSERT_GE(gArgs[at].size(), 4u);
      EXPECT_EQ(ArgOf(at, 0), 1);
      EXPECT_EQ(ArgOf(at, 1), 2);
      EXPECT_EQ(ArgOf(at, 2), u(10));
      EXPECT_EQ(ArgOf(at, 3), u(0));
      EXPECT_EQ(ArgOf(at, 4), 0);
      EXPECT_TRUE(ArgOf(at, 5) > 0 || !gNames[at].empty()) << ArgOf(at, 5);
      EXPECT_EQ(ArgOf(at, 6), 0);
    }
    OBJ_delete(&o);
  }
}

// The paint mode of a contour's painting in the plain drawing: a transparent painting in mode
// 0 or 4 is written in mode 5 with a transparency record (83) of its constant opacity or of its
// alpha ramp; other modes keep their opacity out of the record; an overprinting SOLID first
// knocks out, in mode 1, the inks it holds at 0.
TEST_F(GroOutputObject, TransparencyRecordsAndZeroInkKnockOut) {
  constexpr int T = 83;
  const int M = kGRO_c_pmode, P = kGRO_c_pathmode, I = kGRO_c_img, F = kGRO_c_fill, Co = kGRO_c_color;
  INK* cyan = ProcessInk("Cyan");
  enum Alpha { kNone, kFlat, kRamp };
  struct Case {
    const char* name;
    std::uint32_t flags;  // blend byte 1: mode 0; 0: mode 4; 0 and overprint: mode 6
    float opacity;
    Alpha alpha;
    bool zero_ink;
    std::vector<int> commands;
    std::vector<std::int32_t> record;  // the transparency record's values
  };
  const std::uint32_t op = PAINTREF_OVERPRINT;
  const Case cases[] = {
      {"opaque", 1, 1.0f, kNone, false, {M, Co, P, I, F}, {}},
      {"constant opacity, mode 0", 1, 0.5f, kNone, false, {M, T, Co, P, I, F}, {1, 0, 5000, 10000}},
      {"constant opacity, mode 4", 0, 0.25f, kNone, false, {M, T, Co, P, I, F}, {0, 0, 2500, 10000}},
      {"flat alpha vignette times the opacity", 1, 0.5f, kFlat, false, {M, T, Co, P, I, F}, {1, 0, 2000, 10000}},
      {"overprint keeps its mode", op, 0.5f, kNone, false, {M, Co, P, I, F}, {}},
      {"alpha ramp", 1, 1.0f, kRamp, false, {M, T, Co, P, I, F}, {}},
      {"zero-ink knock-out", op, 1.0f, kNone, true, {M, Co, P, I, F, M, Co, P, I, F}, {}},
  };
  for (const Case& c : cases) {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    PAINT_HANDLE* h = Solid(spot, 1.0);
    if (c.zero_ink) SOLID_add_ink(h->paint, cyan, 0.0);
    ATTR* a = Fill(o, h, c.flags);
    PAINTREF* r = ATTR_get_paint_ref(a);
    r->opacity = c.opacity;
    if (c.alpha == kFlat) r->alpha_vignette = ALFVIG_new(0.4, 0.4);
    if (c.alpha == kRamp) {
      ALFVIG* v = ALFVIG_new(0.2, 0.8);
      VIG_set_modifier(v->vignette, nullptr);
      VIG_set_type(v->vignette, 1);
      const LWQ_FPoint frame[3] = {{1, 2}, {9, 2}, {1, 8}};
      VIG_set_geometry(v->vignette, frame, 3);
      r->alpha_vignette = v;
    }
    const std::string path = (folder / "transparency.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    // The inks and the paint's colour as the file's tables register them.
    GRS_register_ink_entry(spot);
    GRS_register_ink_entry(cyan);
    grs_register_colour(GRS_paint_slot(h), 0);
    const int image = GRS_write_contour_image(o);
    ASSERT_GT(image, 0) << c.name;
    CNTOBJ_write_gro(o, image, a);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {T});
    EXPECT_EQ(gCommands, c.commands) << c.name;
    std::vector<std::int32_t> modes, colours;
    for (std::size_t i = 0; i < gCommands.size(); ++i) {
      if (gCommands[i] == M) modes.push_back(ArgOf(i, 0));
      if (gCommands[i] == Co) colours.push_back(ArgOf(i, 0));
      if (gCommands[i] != T) continue;
      EXPECT_EQ(modes.back(), 5) << c.name;
      if (!c.record.empty()) {
        EXPECT_EQ(gArgs[i], c.record) << c.name;
      } else if (c.alpha == kRamp) {
        // The first point, the second and third relative to it (y, then x), the geometry
        // code of a linear ramp, then the stops of the alpha vignette.
        const std::vector<std::int32_t> ramp{1,
                                             1,
                                             grs_to_units(2),
                                             grs_to_units(1),
                                             0,
                                             grs_to_units(8),
                                             grs_to_units(6),
                                             0,
                                             2,
                                             1,
                                             1,
                                             10000,
                                             10000,
                                             2000,
                                             8000,
                                             0,
                                             10000};
        EXPECT_EQ(gArgs[i], ramp) << c.name;
      }
    }
    if (c.zero_ink) {
      ASSERT_EQ(modes.size(), 2u);
      EXPECT_EQ(modes[0], 1);
      EXPECT_EQ(modes[1], 6);
      ASSERT_EQ(colours.size(), 2u);
      EXPECT_NE(colours[0], colours[1]) << "the knock-out paints in a colour of its own";
    } else if (c.record.empty() && c.alpha == kNone) {
      EXPECT_EQ(modes, std::vector<std::int32_t>{c.flags == 1 ? 0 : 6}) << c.name;
    }
    OBJ_delete(&o);
  }
}

// A painting with the nil paint gives colour 0 (the colour a read takes for the nil paint) at
// full strength; a paint the file registered no colour for gives no colour record.
TEST_F(GroOutputObject, TheNilPaintIsColourZero) {
  const int M = kGRO_c_pmode, Co = kGRO_c_color, In = kGRO_c_inten;
  for (const bool nil : {true, false}) {
    SCOPED_TRACE(nil ? "nil paint" : "unregistered paint");
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* fill = Fill(o, nil ? PTB_own_handle(PTB_get_nil_paint()) : Solid(spot, 0.5));
    const std::string path = (folder / "nil.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
    Settings(5);
    EXPECT_EQ(GRS_write_gro_paint_mode(fill, o), 1);
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {In});
    if (nil) {
      EXPECT_EQ(gCommands, (std::vector<int>{M, Co, In}));
      EXPECT_EQ(ArgOf(1, 0), 0);
      EXPECT_EQ(ArgOf(2, 0), 200);  // the record holds twice the percentage
    } else {
      EXPECT_EQ(gCommands, (std::vector<int>{M}));
    }
    OBJ_delete(&o);
  }
}

// The gradient record of a vignette paint carries its ramp and the profile as files of version
// 320 write it, whatever the stream: profile kind 1 as the mixed-ink layout (the vignette's inks
// as base colours, each stop's tint of each ink as its weights), kind 3 as the stops at their
// positions.
TEST_F(GroOutputObject, GradientRecordsOfTheProfileKinds) {
  const int M = kGRO_c_pmode, G = kGRO_c_mgrint;
  const auto u = [](double mm) { return grs_to_units(mm); };
  INK* cyan = ProcessInk("Cyan");
  for (const int kind : {1, 3}) {
    SCOPED_TRACE(kind);
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    PAINT* ramp = VIGPAI_new_two_stops(Solid(spot, 1.0), Solid(cyan, 0.5));
    VIGPAI_of(ramp)->profile->kind = kind;
    VIG* geometry = VIGPAI_of(ramp)->geometry;
    ASSERT_NE(geometry, nullptr);
    VIG_set_modifier(geometry, nullptr);
    VIG_set_type(geometry, 1);
    const LWQ_FPoint frame[3] = {{1, 2}, {9, 2}, {1, 8}};
    VIG_set_geometry(geometry, frame, 3);
    PAINT_HANDLE* h = PAI_handle_new(ramp);
    ATTR* fill = Fill(o, h);
    const std::string path = (folder / "gradient.grs").string();
    ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
    Settings(6);
    const int s = GRS_register_ink_entry(spot), c = GRS_register_ink_entry(cyan);
    EXPECT_EQ(GRS_write_gro_paint_mode(fill, o), 1);
    std::vector<std::int32_t> expected{u(2), u(1), 0, u(8), u(6), 0, 2};
    if (kind == 1) {
      // Two base inks, two steps, the scale and the spread, then each step's weights.
      for (std::int32_t x : {0, 2, s, c, 2, 10000, 0, 10000, 0, 0, 5000}) expected.push_back(x);
    } else {
      const int c0 = grs_colour_index(VIGPAI_stop(ramp, 0)), c1 = grs_colour_index(VIGPAI_stop(ramp, 1));
      ASSERT_GT(c0, 0);
      ASSERT_GT(c1, 0);
      for (std::int32_t x : {2, 1, c0, c1, 10000, 10000, 10000, 10000, 0, 10000}) expected.push_back(x);
    }
    ASSERT_EQ(grs_end(), 1);
    ReadRecords(path, {G});
    EXPECT_EQ(gCommands, (std::vector<int>{M, G}));
    ASSERT_EQ(gCommands.size(), 2u);
    std::vector<std::int32_t> got = gArgs[1];
    got.resize(expected.size());  // the record drops trailing zero arguments
    EXPECT_EQ(got, expected);
    OBJ_delete(&o);
  }
}
