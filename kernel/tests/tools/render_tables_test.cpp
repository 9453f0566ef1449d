// The renderer's scan modes and display colour tables: the mode the fills are scanned in and the
// composite or plate colours of window outputs, kept across nested renders.
#include "compositing/cvscan.h"
#include "compositing/vigmask.h"
#include "model/alfvig.h"
#include "model/vigpai.h"
#include "render_test_util.h"

#include <algorithm>

namespace {

class RenderTablesTest : public RenderTest {
 public:
  // The index of the ink's separation in the current mode.
  static int PlateOf(INK* ink) {
    const int mode = SEP_get_mode();
    for (int i = 0; i < SEP_count_mode(mode); ++i)
      if (SEP_get(i, mode) == SEP_find(ink)) return i;
    return -1;
  }
  // Inside a render bracket: the window buffer as the output at unit scale.
  static void StartWindow(VISU_BUFFER* b) {
    const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_window_buffer(b);
  }
};

TEST_F(RenderTablesTest, ScanModesAreKeptPerRenderAndReachTheScanConverter) {
  EXPECT_EQ(COMPO_get_scan_mode(), 2);
  struct Case {
    int set, kept, scanned;
  };
  const Case cases[] = {{3, 3, 3}, {1, 1, 2}, {2, 2, 2}, {0, 2, 2}, {7, 2, 2}};
  for (const Case& c : cases) {
    COMPO_set_scan_mode(c.set);
    EXPECT_EQ(COMPO_get_scan_mode(), c.kept) << c.set;
    EXPECT_EQ(CVSCAN_get_mode(), c.scanned) << c.set;
  }
  // A nested render that changes the mode gives the caller's back.
  COMPO_set_scan_mode(3);
  RENDER_push();
  COMPO_set_scan_mode(2);
  EXPECT_EQ(CVSCAN_get_mode(), 2);
  RENDER_pop();
  EXPECT_EQ(COMPO_get_scan_mode(), 3);
  EXPECT_EQ(CVSCAN_get_mode(), 3);
  // The renderer's start selects centre sampling.
  RENDER_init();
  EXPECT_EQ(COMPO_get_scan_mode(), 2);
  EXPECT_EQ(CVSCAN_get_mode(), 2);
}

TEST_F(RenderTablesTest, TouchingPixelsFillASliverThatMissesEveryRowCentre) {
  // A sliver 0.2 pixels high between the centres of rows 3 and 4.
  OBJ* o = CNTOBJ_new_rectangle(1, 3.6, 5, 0.2);
  Fill(o, Solid(spot, 1));
  for (int mode : {2, 3}) {
    VISU_BUFFER* b = VISU_new(0, 8, 0, 8);
    VISU_fill_zero(b);
    COMPO_set_scan_mode(mode);
    RenderRgba(o, b);
    int painted = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) painted += Pixel(b, r, c) != 0;
    if (mode == 2) {
      EXPECT_EQ(painted, 0);
    } else {
      // Row 3, columns 1 to 5 (the right edge at 6 touches column 6 too).
      EXPECT_GE(painted, 5);
      EXPECT_LE(painted, 6);
      EXPECT_NE(Pixel(b, 3, 3), 0u);
    }
    VISU_release_buffer(&b);
  }
  COMPO_set_scan_mode(2);
  OBJ_delete(&o);
}

TEST_F(RenderTablesTest, PlateColoursShowOneSeparationInGreyLevels) {
  INK* cyan = INKDB_process_ink("C");
  ASSERT_NE(cyan, nullptr);
  const int plate = PlateOf(cyan), spotPlate = PlateOf(spot);
  ASSERT_GE(plate, 0);
  ASSERT_GE(spotPlate, 0);
  OBJ* left = CNTOBJ_new_rectangle(0, 0, 4, 4);
  Fill(left, Solid(cyan, 0.5));
  OBJ* right = CNTOBJ_new_rectangle(4, 0, 4, 4);
  PAINT_HANDLE* mixed = Solid(spot, 1);
  SOLID_add_ink(mixed->paint, cyan, 0.25);
  Fill(right, mixed);
  struct Case {
    int plate;
    std::uint32_t left, right;
  };
  // Cyan's plate: 50 % gives grey 128, the mixed paint's 25 % of cyan grey 191 (its spot is not
  // on the plate); the spot's plate: nothing of the cyan fill, the spot at 100 % black.
  const Case cases[] = {{plate, 0xFF808080u, 0xFFBFBFBFu}, {spotPlate, 0xFFFFFFFFu, 0xFF000000u}};
  for (const Case& c : cases) {
    VISU_BUFFER* b = VISU_new(0, 4, 0, 8);
    VISU_fill_zero(b);
    {
      RENDER_SCOPE scope;
      StartWindow(b);
      EXPECT_EQ(INK_use_plate_colours(c.plate), 1);
      EXPECT_EQ(COMPO_colour_plate(), c.plate);
      RENDER_object(left);
      // A nested render (a composer's, say) leaves the caller's tables selected.
      RENDER_push();
      VISU_BUFFER* inner = VISU_new(0, 2, 0, 2);
      RENDER_set_window_buffer(inner);
      EXPECT_EQ(COMPO_colour_plate(), -1);
      RENDER_flush();
      RENDER_pop();
      VISU_release_buffer(&inner);
      EXPECT_EQ(COMPO_colour_plate(), c.plate);
      RENDER_object(right);
      RENDER_flush();
    }
    // The outermost pop gives the composite colours back.
    EXPECT_EQ(COMPO_colour_plate(), -1);
    EXPECT_EQ(Pixel(b, 2, 2), c.left) << c.plate;
    EXPECT_EQ(Pixel(b, 2, 6), c.right) << c.plate;
    VISU_release_buffer(&b);
  }
  OBJ_delete(&left);
  OBJ_delete(&right);
}

TEST_F(RenderTablesTest, VignettesOnAPlateAreRampsOfGrey) {
  VIG_set_noise_switches(1, 0);
  INK* cyan = INKDB_process_ink("C");
  ASSERT_NE(cyan, nullptr);
  const int plate = PlateOf(cyan);
  ASSERT_GE(plate, 0);
  // Cyan from 20 % at x = 8 to 100 % at x = 56, mixed with the spot (not on the plate).
  PAINT_HANDLE* from = Solid(cyan, 0.2);
  SOLID_add_ink(from->paint, spot, 1.0);
  PAINT_HANDLE* to = Solid(cyan, 1.0);
  PAINT* vignette = VIGPAI_new_two_stops(from, to);
  PAI_handle_delete(&from);
  PAI_handle_delete(&to);
  VIG* geometry = VIGPAI_of(vignette)->geometry;
  VIG_set_type(geometry, 0);
  const LWQ_FPoint points[2] = {{8, 4}, {56, 4}};
  VIG_set_geometry(geometry, points, 2);
  geometry->VigGeoNoise = 0;
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 64, 8);
  Fill(o, PAI_handle_new(vignette));
  auto row = [&](int selectPlate) {
    VISU_BUFFER* b = VISU_new(0, 8, 0, 64);
    VISU_fill_zero(b);
    {
      RENDER_SCOPE scope;
      StartWindow(b);
      INK_use_plate_colours(selectPlate);
      RENDER_object(o);
      RENDER_flush();
    }
    std::vector<std::uint32_t> v;
    for (int c = 0; c < 64; ++c) v.push_back(Pixel(b, 4, c));
    VISU_release_buffer(&b);
    return v;
  };
  for (int pass = 0; pass < 2; ++pass) {
    // Twice: the ramp made for the plate is not the one kept from another selection.
    const std::vector<std::uint32_t> grey = row(plate);
    for (int c : {0, 4, 20, 32, 44, 52, 63}) {
      const std::uint32_t px = grey[std::size_t(c)];
      const int r = int(px >> 16 & 255);
      EXPECT_EQ(r, int(px >> 8 & 255)) << c;
      EXPECT_EQ(r, int(px & 255)) << c;
      const double t = std::clamp((c + 0.5 - 8) / 48, 0.0, 1.0), tint = 0.2 + 0.8 * t;
      EXPECT_NEAR(r, 255 * (1 - tint), 4) << c;
    }
    // The spot's plate: the spot at 100 % where the vignette starts, nothing where it ends.
    const std::vector<std::uint32_t> spotPlate = row(PlateOf(spot));
    EXPECT_EQ(spotPlate[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(spotPlate[63] & 0xFFFFFF, 0xFFFFFFu);
  }
  OBJ_delete(&o);
  VIG_set_noise_switches(0, 0);
}

TEST_F(RenderTablesTest, VignettePaintFlagUpdatesComputeTheirRampsOncePerChange) {
  // The renderer's start installs the ramp calculation: a vignette paint's flag update fills its
  // colour and byte ramps (here one plate's grey levels, 255 · (1 - tint)). The kernel's start
  // installs the paints' flag updates after the renderer: so does the test.
  PAI_install_update_flags();
  INK* cyan = INKDB_process_ink("C");
  ASSERT_NE(cyan, nullptr);
  const int plate = PlateOf(cyan);
  ASSERT_GE(plate, 0);
  PAINT_HANDLE* from = Solid(cyan, 0.2);
  PAINT_HANDLE* to = Solid(cyan, 1.0);
  PAINT* vignette = VIGPAI_new_two_stops(from, to);
  PAI_handle_delete(&from);
  PAI_handle_delete(&to);
  INK_use_plate_colours(plate);
  auto expectRamp = [&](double first, double last, const char* what) {
    const VIGPAI* v = VIGPAI_of(vignette);
    ASSERT_NE(v->ramp, nullptr) << what;
    ASSERT_NE(v->byte_ramp, nullptr) << what;
    for (int i : {0, 1, 64, 128, 200, 254, 255}) {
      const std::uint32_t px = v->ramp[i];
      const double tint = first + (last - first) * i / 255.0;
      EXPECT_NEAR(int(px >> 16 & 255), 255 * (1 - tint), 2) << what << " entry " << i;
      EXPECT_EQ(px >> 16 & 255, px & 255) << what << " entry " << i;
      EXPECT_EQ(px >> 24, 255u) << what << " entry " << i;
      EXPECT_EQ(v->byte_ramp[i], 255) << what << " entry " << i;
    }
  };
  ASSERT_FALSE(vignette->flags & PAI_RAMPS_COMPUTED);
  PAI_update_flags(vignette);
  EXPECT_TRUE(vignette->flags & PAI_RAMPS_COMPUTED);
  EXPECT_TRUE(vignette->flags & PAI_CLASSIFIED);
  expectRamp(0.2, 1.0, "first");
  // A change of a stop clears the flags; the next update computes the ramps again.
  PAINT* last = VIGPAI_stop_solid(vignette, 1);
  ASSERT_NE(last, nullptr);
  ASSERT_NE(SOLID_entry(last, 0), nullptr);
  SOLID_entry(last, 0)->tint = 0.6;
  PAI_changed(vignette);
  EXPECT_FALSE(vignette->flags & PAI_RAMPS_COMPUTED);
  PAI_update_flags(vignette);
  expectRamp(0.2, 0.6, "after the change");
  INK_use_plate_colours(-1);
  PAI_delete(&vignette);
}

TEST_F(RenderTablesTest, ColourTableSelectionsReportOnlyChanges) {
  const unsigned state = COMPO_colour_state();
  EXPECT_EQ(INK_use_composite_colours(), 0);
  EXPECT_EQ(INK_use_plate_colours(-5), 0);  // a negative plate is composite
  EXPECT_EQ(COMPO_colour_state(), state);
  EXPECT_EQ(INK_use_plate_colours(1), 1);
  EXPECT_EQ(INK_use_plate_colours(1), 0);
  EXPECT_EQ(INK_use_plate_colours(0), 1);
  EXPECT_EQ(INK_use_composite_colours(), 1);
  EXPECT_EQ(COMPO_colour_state(), state + 3);
  EXPECT_EQ(COMPO_colour_plate(), -1);
}

}  // namespace
