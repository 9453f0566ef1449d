// "QD Quor Suite" on the real kernel, started by the plug-in in this process: a job of 100 x 100
// mm with a rectangle of CMYK 0, 100, 100, 0 and one of the spot "Test Red 123", saved and
// opened again through the suite, then listed, switched, rendered in the preview modes and
// measured. The single-plate views and the coverage are compared with Ghostscript's tiffsep
// plates of the same page at 150 ppi.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "QuorPlugin.h"
#include "QuorPreview.h"
#include "QuorSuite.h"
#include "colour_process_util.h"
#include "kernel_plugin_test_folder.h"
#include "kernel_test_util.h"
#include "compositing/ict.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "placed_test_util.h"
#include "model/tags.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "tools/cocosfm.h"
#include "tools/preview.h"
#include "model/render_format.h"
#include "tools/dcache.h"
#include "tools/glyphcache.h"
#include "tools/render.h"
#include "tools/renderpool.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPixels = 591;                      // 100 mm at 150 ppi, rounded up
constexpr double kView = kPixels * 25.4 / 150.0;  // the millimetres of those pixels

class QuorSuitePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Make("quorpreview");
    folder = dir.folder;
    // The press and screen processes of the colour previews.
    if (Peers()) {
      InstallColourProcesses(dir.root);
      // The process inks' book of the press profile takes the place of the data's group.
      fs::remove_all(dir.root + "/r/idb/process");
    }
    // The PDF library's resource folders, as an installation provides them.
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
    dir.Set("QX_DAT", folder + "/dat");
    QuorPlugin_ResetProcessStateForTests();
    QuorSuite_FillProcedures(&q);
  }
  void TearDown() override {
    QuorPlugin_ResetProcessStateForTests();
    dir.Remove();
  }

  static void Rectangle(OBJ* layer, double x, double y, double w, double h,
                        const std::vector<std::pair<INK*, double>>& inks, bool overprint = false, bool top = false) {
    OBJ* o = CNTOBJ_new_rectangle(x, y, w, h);
    PAINT* p = SOLID_new();
    for (const auto& [ink, tint] : inks) SOLID_add_ink(p, ink, tint);
    ATTR* a = FILLPAINT_new_with(PAI_handle_new(p));
    if (overprint) ATTR_get_paint_ref(a)->flags |= PAINTREF_OVERPRINT;
    OBJ_append_attribute(o, a);
    // The first child of a layer is drawn last (on top).
    if (top)
      OBJ_insert_first(layer, o);
    else
      OBJ_insert_last(layer, o);
  }

  // Starts the kernel, builds the scene into the current document, saves it through the suite,
  // empties the job and opens the file again through the suite.
  // The page is width x height millimetres (the spot rectangle moves up on a low page).
  void OpenScene(double width = 100, double height = 100) {
    ASSERT_EQ(q.StartKernel(), 1);
    if (Peers()) {
      COCOSFM_reset_for_tests();
      ASSERT_NO_FATAL_FAILURE(MakeProcessBook());
      COCOSFM_set_print_process("crom_offs");
      COCOSFM_set_screen_process("calibrator");
    }
    OBJ* doc = KRN_current_document();
    ASSERT_NE(doc, nullptr);
    DOC_set_page_size(doc, width, height);
    // The spot from a book of the colour database, so that the colour previews can convert it.
    INK* red = nullptr;
    if (Peers()) {
      ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
      red = INK_create(INKDB_book_by_name("wqz1000c"), "Test Red 123");
    }
    if (!red) red = INK_create(nullptr, "Test Red 123");
    INK_set_rgb_percent(red, 90, 10, 15);
    INKDB_activate(red);
    INKDB_for_process_inks(nullptr);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
    Rectangle(layer, 10, 10, 30, 30, {{INKDB_process_ink("M"), 1.0}, {INKDB_process_ink("Y"), 1.0}});
    Rectangle(layer, 50, std::min(50.0, height - 40), 40, 30, {{red, 1.0}});
    SEP_rebuild();
    job = folder + "/scene.grs";
    ASSERT_EQ(q.SaveJobAsGRS(job.c_str()), 1);
    EXPECT_EQ(q.SaveJobAsGRS((folder + "/missing/scene.grs").c_str()), 0);
    EXPECT_EQ(q.SaveJobAsGRS(""), 0);
    ASSERT_EQ(q.ResetJob(), 1);
    ASSERT_GE(q.OpenJob(job.c_str()), 1);
  }

  // The book "process": the four inks of the press profile at full strength in CIELAB.
  static void MakeProcessBook() {
    ASSERT_EQ(TIDB_CreateBookEx("process", nullptr, 1, 4, 1, 2), 0);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmyk, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(cmyk, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; i < 4; ++i) {
      uint8_t px[4] = {};
      px[i] = 255;
      double values[3];
      cmsDoTransform(xf, px, values, 1);
      TInk* ink = TInk_NewFromProcData("lab", values, 100, names[i], nullptr);
      ASSERT_NE(ink, nullptr);
      ASSERT_EQ(TIDB_PutInkAtPosition("process", 0, i, 0, ink, names[i], false), 0);
      TCMS_ObjDelete(ink);
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    ASSERT_EQ(TIDB_FlushBook("process"), 0);
  }

  // Whether the colour settings turn full magenta into a colour (a press and a screen process
  // whose conversion can be built).
  static bool ColourConversion() {
    PTRA* all = SEP_list(SEP_get_mode());
    if (!all) return false;
    std::vector<uint8_t> planes(size_t(PTRA_count(all)), 0);
    const int at = PTRA_index_of(all, SEP_find(INKDB_process_ink("M")));
    if (at < 0) return false;
    planes[size_t(at)] = 255;
    COCOSFM_set_separations(all);
    uint32_t rgb = 0xFFFFFFFF;
    COCOSFM_mink_to_rgb(planes.data(), &rgb, 1, 1, all);
    return (rgb & 0xFFFFFF) != 0xFFFFFF;
  }

  std::vector<QuorInkRecord> Inks() {
    std::vector<QuorInkRecord> inks(16);
    inks.resize(size_t(q.GetInks(16, inks.data())));
    return inks;
  }
  // A book ink is listed by its book's display name ("VELMORA Test Red 123 C"): the ink whose
  // listed name holds the name.
  static bool Is(const QuorInkRecord& r, const std::string& name) {
    return std::string(r.name).find(name) != std::string::npos;
  }
  QuorInkRecord* Named(std::vector<QuorInkRecord>& inks, const std::string& name) {
    for (auto& r : inks)
      if (Is(r, name)) return &r;
    return nullptr;
  }
  // Only the named separation switched on.
  void Only(const std::string& name) {
    auto inks = Inks();
    for (auto& r : inks) r.visible = Is(r, name);
    q.SetInkVisibility(int(inks.size()), inks.data());
  }
  std::vector<uint32_t> Render(int mode) {
    std::vector<uint32_t> pixels(size_t(kPixels) * kPixels, 0);
    EXPECT_EQ(q.SetPreviewMode(mode), 1);
    const QuorDocRect view{0, kView, 0, kView};
    EXPECT_EQ(q.RenderArea(0, kPixels, 0, kPixels, &view, pixels.data()), 1);
    return pixels;
  }
  static uint32_t At(const std::vector<uint32_t>& p, double xmm, double ymm) {
    const int c = int(xmm * 150 / 25.4), r = int(ymm * 150 / 25.4);
    return p[size_t(r) * kPixels + size_t(c)];
  }

  // Ghostscript's tiffsep plates of the same page, 255 full ink; empty without Ghostscript.
  // The page as PostScript; empty without Ghostscript.
  std::string PagePs() {
    if (std::system("gs --version >/dev/null 2>&1") != 0) return {};
    const std::string ps = folder + "/page.ps";
    const double k = 72 / 25.4;
    auto rect = [&](double x, double y, double w, double h) {
      return std::to_string(x * k) + " " + std::to_string((kView - y - h) * k) + " " + std::to_string(w * k) + " " +
             std::to_string(h * k) + " rectfill\n";
    };
    std::ofstream(ps) << "%!PS\n<< /PageSize [" << kView * k << " " << kView * k
                      << "] /PageSpotColors 1 >> setpagedevice\n0 0 .setfilladjust2\n"
                      << "/Red [/Separation (Test Red 123) /DeviceCMYK {0 exch dup 0}] def\n"
                      << "0 1 1 0 setcmykcolor " << rect(10, 10, 30, 30) << "Red setcolorspace 1 setcolor "
                      << rect(50, 50, 40, 30) << "showpage\n";
    return ps;
  }
  // The same page written as PDF by Ghostscript's pdfwrite; empty without Ghostscript.
  std::string PagePdf() {
    const std::string ps = PagePs();
    if (ps.empty()) return {};
    const std::string pdf = folder + "/page.pdf";
    const std::string command =
        "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? pdf : std::string();
  }
  // Ghostscript's tiffsep plates of the page (PostScript, or the given file), 255 full ink;
  // empty without Ghostscript.
  std::map<std::string, std::vector<uint8_t>> PeerPlates(std::string input = {}) {
    if (input.empty()) input = PagePs();
    if (input.empty()) return {};
    const std::string command = "gs -q -dNOPAUSE -dBATCH -sDEVICE=tiffsep -r150 -g" + std::to_string(kPixels) + "x" +
                                std::to_string(kPixels) + " -sOutputFile='" + folder + "/plate.tif' '" + input +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::map<std::string, std::vector<uint8_t>> plates;
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"}) {
      TIFF* t = TIFFOpen((folder + "/plate(" + name + ").tif").c_str(), "r");
      if (!t) continue;
      std::vector<uint8_t> v(size_t(kPixels) * kPixels);
      for (int r = 0; r < kPixels; ++r) TIFFReadScanline(t, v.data() + size_t(r) * kPixels, uint32_t(r));
      TIFFClose(t);
      for (uint8_t& x : v) x = uint8_t(255 - x);
      plates[name] = std::move(v);
    }
    return plates;
  }

  QuorSuite q{};
  KernelPluginTestFolder dir;
  std::string folder, job;
};

// Whether the pixel lies within two pixels of an edge of the plate.
bool NearEdge(const std::vector<uint8_t>& v, int r, int c) {
  const uint8_t x = v[size_t(r) * kPixels + size_t(c)];
  for (int dr = -2; dr <= 2; ++dr)
    for (int dc = -2; dc <= 2; ++dc) {
      const int rr = r + dr, cc = c + dc;
      if (rr < 0 || cc < 0 || rr >= kPixels || cc >= kPixels) continue;
      if (v[size_t(rr) * kPixels + size_t(cc)] != x) return true;
    }
  return false;
}

TEST_F(QuorSuitePreview, BeforeTheKernelIsOpenNothingIsDrawnListedOrMeasured) {
  std::vector<uint32_t> pixels(16, 7);
  const QuorDocRect view{0, 10, 0, 10};
  EXPECT_EQ(q.RenderArea(0, 4, 0, 4, &view, pixels.data()), 0);
  EXPECT_EQ(pixels[0], 7u);
  double h = -1, w = -1, values[4] = {};
  EXPECT_EQ(q.GetJobSize(&h, &w), 0);
  QuorInkRecord inks[4];
  EXPECT_EQ(q.GetInks(4, inks), 0);
  EXPECT_EQ(q.HasTrapLayer(), 0);
  EXPECT_EQ(q.ShowTrapLayers(1), 0);
  EXPECT_EQ(q.MeasureRect(&view, 1, 4, values), 0);
  EXPECT_EQ(q.MeasureArea(&view, 0, 4, values, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(q.CreateDotGain(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(q.SetScreeningCheckOptions(1, 1, 1, 1, 0, 5, 0, 95, 0, 85, 1), 0);
}

TEST_F(QuorSuitePreview, TheJobIsListedSizedAndItsInksSwitched) {
  OpenScene();
  double h = 0, w = 0;
  ASSERT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_DOUBLE_EQ(h, 100);
  EXPECT_DOUBLE_EQ(w, 100);
  QuorDocRect bounds;
  ASSERT_EQ(q.GetJobBounds(&bounds), 1);
  EXPECT_NEAR(bounds.x0, 10, 0.01);
  EXPECT_NEAR(bounds.x1, 90, 0.01);
  EXPECT_NEAR(bounds.y0, 10, 0.01);
  EXPECT_NEAR(bounds.y1, 80, 0.01);
  auto inks = Inks();
  ASSERT_GE(inks.size(), 5u);
  QuorInkRecord* red = Named(inks, "Test Red 123");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->visible, 1);
  EXPECT_GT(red->rgb[0], 0.6);  // a red
  EXPECT_LT(red->rgb[1], 0.4);
  for (const char* process : {"Cyan", "Magenta", "Yellow", "Black"})
    EXPECT_NE(Named(inks, process), nullptr) << process;
  // A count of 2 fills two records; 0 fills none.
  QuorInkRecord two[2];
  EXPECT_EQ(q.GetInks(2, two), 2);
  EXPECT_EQ(q.GetInks(0, two), 0);
  // An empty array switches every separation off.
  EXPECT_EQ(q.SetInkVisibility(0, nullptr), 0);
  for (const auto& r : Inks()) EXPECT_EQ(r.visible, 0) << r.name;
  Only("Test Red 123");
  for (const auto& r : Inks()) EXPECT_EQ(r.visible, Is(r, "Test Red 123")) << r.name;
  // No trap layer yet; the render switch reports the previous separation mode.
  EXPECT_EQ(q.HasTrapLayer(), 0);
  EXPECT_EQ(q.ShowTrapLayers(0), 0);
  const int mode = SEP_get_requested_mode();
  EXPECT_EQ(q.SetKernelRenderSwitch(0), mode == 0 ? 1 : 0);
  EXPECT_EQ(SEP_get_requested_mode(), 1);
  EXPECT_EQ(q.SetKernelRenderSwitch(1), 0);
  EXPECT_EQ(SEP_get_requested_mode(), 0);
  EXPECT_EQ(q.SetKernelRenderSwitch(-3), 1);
  EXPECT_EQ(SEP_get_requested_mode(), 1);
}

// Layers of the two trap kinds count as trap layers whatever their names.
TEST_F(QuorSuitePreview, LayersOfATrapKindAreTrapLayers) {
  OpenScene();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  ASSERT_NE(layer, nullptr);
  OBJ_set_name(layer, "Outlines");
  EXPECT_EQ(q.HasTrapLayer(), 0);
  for (const char* kind : {"traplayer", "trapbltin"}) {
    TAG_new_int(layer, kind, "x", 1);
    EXPECT_EQ(q.HasTrapLayer(), 1) << kind;
    EXPECT_EQ(q.ShowTrapLayers(0), 1) << kind;
    EXPECT_FALSE(layer->flags & OBJ_VISIBLE) << kind;
    EXPECT_EQ(q.ShowTrapLayers(1), 1) << kind;
    EXPECT_TRUE(layer->flags & OBJ_VISIBLE) << kind;
    OBJ_remove_tags(layer, kind, nullptr);
    EXPECT_EQ(q.HasTrapLayer(), 0) << kind;
  }
}

// The ink list brings the kernel's ink data up to date first: an ink painted since the load is
// marked used, and pending ink-table changes are announced.
TEST_F(QuorSuitePreview, TheInkListBringsTheInkDataUpToDate) {
  OpenScene();
  INK* late = INK_create(nullptr, "Late Spot");
  INK_set_rgb_percent(late, 10, 80, 20);
  INKDB_activate(late);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  Rectangle(layer, 60, 10, 20, 20, {{late, 1.0}});
  ASSERT_FALSE(late->colour_flags & INK_USED) << "marked before the list";
  ASSERT_TRUE(INKDB_table()->changed);
  auto inks = Inks();
  ASSERT_NE(Named(inks, "Late Spot"), nullptr);
  EXPECT_TRUE(late->colour_flags & INK_USED);
  EXPECT_FALSE(INKDB_table()->changed);
  // An ink no object paints with is listed but not used.
  INK* idle = INK_create(nullptr, "Idle Spot");
  INK_set_rgb_percent(idle, 50, 50, 50);
  INKDB_activate(idle);
  inks = Inks();
  ASSERT_NE(Named(inks, "Idle Spot"), nullptr);
  EXPECT_FALSE(idle->colour_flags & INK_USED);
  EXPECT_TRUE(late->colour_flags & INK_USED);
}

TEST_F(QuorSuitePreview, TrapLayersAreFoundByNameOrTagAndSwitched) {
  OpenScene();
  OBJ* page = DOC_get_current_page(KRN_current_document());
  OBJ* named = LAYER_new();
  PAGE_insert_layer_first(page, named);
  LAYER_set_name(named, "TRAPS of the job");
  EXPECT_EQ(q.HasTrapLayer(), 1);
  EXPECT_EQ(q.ShowTrapLayers(0), 1);
  EXPECT_FALSE(named->flags & OBJ_VISIBLE);
  EXPECT_EQ(q.ShowTrapLayers(1), 1);
  EXPECT_TRUE(named->flags & OBJ_VISIBLE);
}

TEST_F(QuorSuitePreview, SinglePlatesMatchGhostscriptsTiffsepPlates) {
  OpenScene();
  auto peer = PeerPlates();
  if (peer.empty()) GTEST_SKIP() << "no Ghostscript";
  for (const char* name : {"Magenta", "Yellow", "Cyan", "Test Red 123"}) {
    SCOPED_TRACE(name);
    Only(name);
    const auto pixels = Render(1);
    const auto& plate = peer.at(name);
    int differing = 0;
    for (int r = 0; r < kPixels; ++r)
      for (int c = 0; c < kPixels; ++c) {
        const uint32_t px = pixels[size_t(r) * kPixels + size_t(c)];
        ASSERT_EQ(px >> 24, 255u);
        const int mine = 255 - int(px & 0xFF);
        const int theirs = plate[size_t(r) * kPixels + size_t(c)];
        if (std::abs(mine - theirs) > 8) {
          ++differing;
          EXPECT_TRUE(NearEdge(plate, r, c)) << r << " " << c << ": " << mine << " against " << theirs;
        }
      }
    EXPECT_LE(differing, kPixels * kPixels / 100);
  }
  // Mode 2: ink light.
  Only("Magenta");
  const auto light = Render(2);
  EXPECT_EQ(At(light, 25, 25) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(At(light, 70, 70) & 0xFFFFFF, 0u);
}

// A preview draws with the renderer's colour-conversion record of kind 8 at screen quality, also
// when a caller left an output-quality record set: a magenta hairline of 0.02 mm, thinner than a
// sample of the antialiased tile, stays as faint as the part of the sample it covers (output
// quality draws it at full strength), and the preview is the one drawn without that record.
TEST_F(QuorSuitePreview, APreviewDrawsWithTheScreenConversionRecordWhateverWasLeftSet) {
  OpenScene();
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* frame = CNTOBJ_new_rectangle(5, 90, 90, 5);
  PAINT* paint = SOLID_new();
  SOLID_add_ink(paint, INKDB_process_ink("M"), 1.0);
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), PAI_handle_new(paint));
  static_cast<STROKE*>(ATTR_get_stroke(stroke))->width = 0.02f;
  OBJ_append_attribute(frame, stroke);
  OBJ_insert_first(layer, frame);
  Only("Magenta");
  ASSERT_EQ(q.SetAntialiasingMode(2), 1);
  // The strongest magenta of the column at 50 mm across the frame's rows (ink light: the value).
  auto strongest = [](const std::vector<uint32_t>& p) {
    int most = 0;
    for (int r = int(85 * 150 / 25.4); r < int(100 * 150 / 25.4); ++r)
      most = std::max(most, int(p[size_t(r) * kPixels + size_t(50 * 150 / 25.4)] & 0xFF));
    return most;
  };
  OBJ_clear_display_cache(doc, 1);
  const auto fresh = Render(2);
  EXPECT_GT(strongest(fresh), 0);
  RENDER_SETTINGS output{};
  SETTINGS_init(&output, 8, 1, 0, 4);
  RENDER_set_settings(&output);
  OBJ_clear_display_cache(doc, 1);
  const auto after = Render(2);
  EXPECT_EQ(RENDER_get_settings(), RENDER_conversion());
  EXPECT_EQ(RENDER_output_quality(), 0);
  EXPECT_EQ(strongest(after), strongest(fresh));
  EXPECT_TRUE(after == fresh);
  RENDER_set_settings(nullptr);
  EXPECT_EQ(q.SetAntialiasingMode(0), 1);
}

// A PDF page goes through the PDF import into the job: its page size arrives (what the import
// draws of the page's contents is the import's own affair).
TEST_F(QuorSuitePreview, APdfPageOpensThroughThePdfImport) {
  OpenScene();
  const std::string pdf = PagePdf();
  if (pdf.empty()) GTEST_SKIP() << "no Ghostscript";
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  double h = 0, w = 0;
  ASSERT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_NEAR(h, kView, 0.05);
  EXPECT_NEAR(w, kView, 0.05);
  // A file that is neither a native document nor a PDF is not opened.
  const std::string text = folder + "/note.txt";
  std::ofstream(text) << "not a job";
  EXPECT_EQ(q.OpenJob(text.c_str()), 0);
}

// A PDF of three pages written by Ghostscript's pdfwrite, each with a rectangle of its own ink
// (cyan, magenta, yellow): the job reads the chosen page alone, knows the file's page count, and
// lists the four process plates first, used or not, and in the order C, M, Y, K.
TEST_F(QuorSuitePreview, APdfJobReadsItsChosenPageAloneAndListsTheProcessPlatesFirst) {
  OpenScene();
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const double k = 72 / 25.4;
  const std::string ps = folder + "/pages.ps", pdf = folder + "/pages.pdf";
  {
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [" << kView * k << " " << kView * k << "] >> setpagedevice\n";
    const char* const colours[] = {"1 0 0 0", "0 1 0 0", "0 0 1 0"};
    for (int page = 0; page < 3; ++page)
      out << colours[page] << " setcmykcolor " << 10 * k << " " << 10 * k << " " << 20 * k * (page + 1) << " " << 20 * k
          << " rectfill showpage\n";
  }
  ASSERT_EQ(
      std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1")
                      .c_str()),
      0);
  ASSERT_EQ(QuorSuite_SetJobPage(0), 0);
  ASSERT_EQ(QuorSuite_SetJobPage(2), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  EXPECT_EQ(QuorSuite_GetJobPageCount(), 3);
  // One page read: the job's document holds one page.
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(OBJ_child_count(doc), 1);
  const auto inks = Inks();
  ASSERT_GE(inks.size(), 4u);
  const char* const order[] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Is(inks[i], order[i])) << i << ": " << inks[i].name;
  // Page 2: the magenta rectangle, 40 x 20 mm.
  const QuorDocRect area{0, kView, 0, kView};
  std::vector<double> values(16, -1);
  ASSERT_EQ(q.MeasureRect(&area, 150 / 25.4, 16, values.data()), int(inks.size()));
  EXPECT_NEAR(values[1], 100.0 * 40 * 20 / (kView * kView), 0.5);
  EXPECT_NEAR(values[0], 0, 1e-9);
  // A page past the end opens no job.
  ASSERT_EQ(QuorSuite_SetJobPage(4), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  EXPECT_EQ(q.OpenJob(pdf.c_str()), 0);
  EXPECT_EQ(QuorSuite_GetJobPageCount(), 3);
  ASSERT_EQ(QuorSuite_SetJobPage(1), 1);
}

// A long PDF (2,000 pages by Ghostscript's pdfwrite, more objects than the PDF library reads at
// opening) opened at page 1,500: the job holds that page alone, with its own rectangle, and
// knows the file's 2,000 pages.
TEST_F(QuorSuitePreview, ALongPdfJobReadsItsChosenPageAloneAndKnowsItsPageCount) {
  OpenScene();
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const double k = 72 / 25.4;
  const std::string ps = folder + "/long.ps", pdf = folder + "/long.pdf";
  // Page n: a magenta rectangle (n mod 40) + 10 mm wide and 20 mm high.
  std::ofstream(ps) << "%!PS\n<< /PageSize [" << kView * k << " " << kView * k << "] >> setpagedevice\n"
                    << "1 1 2000 { 40 mod 10 add " << k << " mul /w exch def 0 1 0 0 setcmykcolor " << 10 * k << " "
                    << 10 * k << " w " << 20 * k << " rectfill showpage } for\n";
  ASSERT_EQ(
      std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1")
                      .c_str()),
      0);
  ASSERT_EQ(QuorSuite_SetJobPage(1500), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  EXPECT_EQ(QuorSuite_GetJobPageCount(), 2000);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(OBJ_child_count(doc), 1);
  const QuorDocRect area{0, kView, 0, kView};
  std::vector<double> values(16, -1);
  ASSERT_GE(q.MeasureRect(&area, 150 / 25.4, 16, values.data()), 4);
  EXPECT_NEAR(values[1], 100.0 * (1500 % 40 + 10) * 20 / (kView * kView), 0.5);
  ASSERT_EQ(QuorSuite_SetJobPage(1), 1);
}

// The width and height of the first internal CT image below the object, 0 x 0 for none.
std::pair<int, int> FirstImageSize(OBJ* o) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (OBJ_class(c) == CTOBJ_init_class() && CTOBJ_of(c)->definition && CTDEF_of(CTOBJ_of(c)->definition)->image) {
      const ICT_Image* image = CTDEF_of(CTOBJ_of(c)->definition)->image;
      return {ICT_get_width(image), ICT_get_height(image)};
    }
    if (const auto size = FirstImageSize(c); size.first > 0) return size;
  }
  return {0, 0};
}

// A page holding one 1600 x 1600 CMYK image (Flate data of 10 MB decoded, written by
// Ghostscript's pdfwrite from PostScript) over the whole view: opened to be shown at 150 ppi the
// job stores the image at that resolution, and its plates match Ghostscript's tiffsep plates of
// the file; opened with no resolution the image keeps its own.
TEST_F(QuorSuitePreview, APdfJobShownAtAResolutionStoresItsImagesNoFinerAndMatchesTiffsep) {
  OpenScene();
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const double k = 72 / 25.4;
  const std::string ps = folder + "/image.ps", pdf = folder + "/image.pdf";
  // Cyan across, magenta down, a yellow step and black squares of 200 samples.
  std::ofstream(ps) << "%!PS\n<< /PageSize [" << kView * k << " " << kView * k << "] >> setpagedevice\n"
                    << "/row 6400 string def /y 0 def\n"
                    << kView * k << " " << kView * k << " scale\n"
                    << "1600 1600 8 [1600 0 0 -1600 0 1600]\n"
                    << "{ 0 1 1599 { /x exch def row x 4 mul x 255 mul 1599 idiv put\n"
                    << "  row x 4 mul 1 add y 255 mul 1599 idiv put\n"
                    << "  row x 4 mul 2 add x 800 lt { 0 } { 200 } ifelse put\n"
                    << "  row x 4 mul 3 add x 200 idiv y 200 idiv add 2 mod 0 eq { 0 } { 128 } ifelse put } for\n"
                    << "  /y y 1 add def row } false 4 colorimage showpage\n";
  ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dAutoFilterColorImages=false "
                         "-dColorImageFilter=/FlateEncode -dDownsampleColorImages=false -sOutputFile='" +
                         pdf + "' '" + ps + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const auto peer = PeerPlates(pdf);
  ASSERT_EQ(peer.size(), 4u);
  ASSERT_EQ(QuorSuite_SetJobResolution(-1), 0);
  ASSERT_EQ(QuorSuite_SetJobResolution(150 / 25.4), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  const auto shown = FirstImageSize(KRN_current_document());
  EXPECT_NEAR(shown.first, kPixels, 2);
  EXPECT_NEAR(shown.second, kPixels, 2);
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
    Only(name);
    const auto pixels = Render(1);
    const auto& plate = peer.at(name);
    int far = 0, counted = 0;
    for (int r = 0; r < kPixels; ++r)
      for (int c = 0; c < kPixels; ++c) {
        if (NearEdge(plate, r, c)) continue;
        // The single-plate view shows ink as grey: 255 minus the ink.
        const int ours = 255 - int(pixels[size_t(r) * kPixels + size_t(c)] & 0xFF);
        far += std::abs(ours - plate[size_t(r) * kPixels + size_t(c)]) > 8;
        ++counted;
      }
    EXPECT_LT(far, counted / 200) << name;
  }
  ASSERT_EQ(QuorSuite_SetJobResolution(0), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  const auto own = FirstImageSize(KRN_current_document());
  EXPECT_EQ(own.first, 1600);
  EXPECT_EQ(own.second, 1600);
}

// Two pages written by Ghostscript's pdfwrite from PostScript: one of paths alone (filled and
// stroked paths in CMYK, a group blending in multiply, a spot overprinting the process inks) and
// one of many kinds of objects (those paths, text, a CMYK image, an axial and a radial shading, a
// tiling pattern). Their plates, drawn as the viewer draws them (every plate of the area from one
// render kept for the others, and each plate by a render of its own), are the same bytes whether
// the tiles are drawn on one thread or through a pool of four, aliased and antialiased; the page
// of paths is drawn side by side on the four.
TEST_F(QuorSuitePreview, PagesHaveTheSamePlatesOnOneThreadAndOnFour) {
  OpenScene();
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const double k = 72 / 25.4, side = kView * k;
  auto write = [&](const std::string& name, bool kinds) {
    const std::string ps = folder + "/" + name + ".ps", pdf = folder + "/" + name + ".pdf";
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [" << side << " " << side << "] >> setpagedevice\n"
        << "/Spot [/Separation (Test Red 123) /DeviceCMYK {0 exch dup 0}] def\n";
    // 400 paths: a filled curve and a stroked zigzag each, their colours stepping through CMYK.
    for (int i = 0; i < 400; ++i) {
      const double x = 8 + (i % 20) * (side - 16) / 20, y = 8 + (i / 20) * (side - 16) / 20;
      out << (i % 5) / 4.0 << " " << (i % 7) / 6.0 << " " << (i % 3) / 2.0 << " " << (i % 11) / 10.0 << " setcmykcolor "
          << x << " " << y << " moveto 6 0 rlineto 2 5 -4 9 -6 6 rcurveto closepath fill\n"
          << "0.3 setlinewidth " << x << " " << y + 3 << " moveto 3 2 rlineto 3 -2 rlineto 3 2 rlineto stroke\n";
    }
    out << "gsave /Multiply .setblendmode 0.5 .setfillconstantalpha\n"
        << "0.7 0 0 0 setcmykcolor 60 150 80 80 rectfill 0 0.7 0 0 setcmykcolor 90 180 80 80 rectfill grestore\n"
        << "true setoverprint Spot setcolorspace 0.8 setcolor 100 60 90 70 rectfill false setoverprint\n";
    if (kinds) {
      out << "/Times-Roman findfont 11 scalefont setfont 0 0 0 1 setcmykcolor\n";
      for (int line = 0; line < 12; ++line)
        out << "20 " << side - 20 - line * 12 << " moveto (Line " << line << ": the quick brown fox jumps) show\n";
      // A 64 x 64 CMYK image made by the program.
      out << "gsave 30 40 translate 90 90 scale /DeviceCMYK setcolorspace /y 0 def\n"
          << "<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1 0 1 0 1 0 1]\n"
          << " /ImageMatrix [64 0 0 -64 0 64] /DataSource {\n"
          << " 256 string 0 1 63 { /x exch def dup x 4 mul x 4 mul put\n"
          << " dup x 4 mul 1 add y 4 mul put dup x 4 mul 2 add x y xor 1 and 200 mul put\n"
          << " dup x 4 mul 3 add 0 put } for /y y 1 add def } >> image grestore\n"
          << "gsave << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [140 40 260 40] /Extend [true true]\n"
          << " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0.8 0.6 0.1] /N 1 >> >>\n"
          << " 140 40 120 60 rectclip shfill grestore\n"
          << "gsave << /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [200 200 5 200 200 60] /Extend [false true]\n"
          << " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1 0] /C1 [0.2 0.9 0 0.3] /N 1 >> >>\n"
          << " 140 140 120 120 rectclip shfill grestore\n"
          << "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10\n"
          << " /PaintProc { pop 0 0.5 1 0 setcmykcolor 0 0 5 5 rectfill 1 0 0.3 0 setcmykcolor 5 5 5 5 rectfill }"
          << " >>\n matrix makepattern setpattern 30 140 100 40 rectfill\n";
    }
    out << "showpage\n";
    out.close();
    const int code = std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -dALLOWPSTRANSPARENCY -sDEVICE=pdfwrite "
                                  "-dEmbedAllFonts=true -sOutputFile='" +
                                  pdf + "' '" + ps + "' >/dev/null 2>&1")
                                     .c_str());
    return code == 0 ? pdf : std::string();
  };
  for (const bool kinds : {false, true}) {
    const std::string pdf = write(kinds ? "kinds" : "paths", kinds);
    ASSERT_FALSE(pdf.empty());
    ASSERT_EQ(q.ResetJob(), 1);
    ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
    const std::vector<QuorInkRecord> inks = Inks();
    ASSERT_GE(inks.size(), 5u);
    // Every plate of the page, one after the other as the viewer shows them.
    auto plates = [&](int threads) {
      RENDERPOOL_set_threads(threads);
      QuorPreview_ForgetPlanes();
      std::vector<std::vector<uint32_t>> out;
      for (const QuorInkRecord& ink : inks) {
        Only(ink.name);
        out.push_back(Render(1));
      }
      return out;
    };
    for (const int n : {0, 2}) {
      ASSERT_EQ(q.SetAntialiasingMode(n), 1);
      for (const bool keep : {true, false}) {
        SCOPED_TRACE(testing::Message() << (kinds ? "kinds" : "paths") << ", antialiasing " << n << ", keep " << keep);
        QuorPreview_KeepPlanes(keep);
        const auto one = plates(1);
        const long long before = RENDERPOOL_runs_side_by_side();
        const auto four = plates(4);
        if (!kinds) {
          EXPECT_GT(RENDERPOOL_runs_side_by_side(), before) << "the paths were not drawn side by side";
        }
        ASSERT_EQ(one.size(), four.size());
        for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(one[i] == four[i]) << inks[i].name;
        // The page has ink on its plates (a blank result would match itself).
        size_t inked = 0;
        for (const auto& plate : one)
          inked += size_t(std::count_if(plate.begin(), plate.end(), [](uint32_t px) { return (px & 0xFF) < 0xFF; }));
        EXPECT_GT(inked, size_t(kPixels) * kPixels / 10);
      }
    }
  }
  QuorPreview_KeepPlanes(true);
  RENDERPOOL_set_threads(0);
}

TEST_F(QuorSuitePreview, CoverageMatchesGhostscriptsPlates) {
  OpenScene();
  auto peer = PeerPlates();
  if (peer.empty()) GTEST_SKIP() << "no Ghostscript";
  const QuorDocRect area{0, kView, 0, kView};
  const auto inks = Inks();
  std::vector<double> values(16, -1);
  const int n = q.MeasureRect(&area, 150 / 25.4, 16, values.data());
  ASSERT_EQ(n, int(inks.size()));
  for (int i = 0; i < n; ++i) {
    std::string name;
    for (const auto& [plate, values] : peer)
      if (Is(inks[size_t(i)], plate)) name = plate;
    if (name.empty()) continue;
    double sum = 0;
    for (uint8_t v : peer.at(name)) sum += v;
    const double theirs = sum / (255.0 * kPixels * kPixels) * 100;
    EXPECT_NEAR(values[size_t(i)], theirs, 0.5) << name;
  }
  // The grid measure inside the CMYK rectangle: full magenta and yellow, nothing else.
  const QuorDocRect inside{15, 35, 15, 35};
  std::vector<double> grid(16, -1);
  int32_t r = -1, g = -1, b = -1;
  ASSERT_EQ(q.MeasureArea(&inside, 0, 16, grid.data(), &r, &g, &b), int(inks.size()));
  for (size_t i = 0; i < inks.size(); ++i) {
    const std::string name = inks[i].name;
    EXPECT_NEAR(grid[i], (name == "Magenta" || name == "Yellow") ? 100 : 0, 1e-9) << name;
  }
  if (ColourConversion()) {
    // Magenta and yellow print red.
    EXPECT_GT(r, 150);
    EXPECT_LT(g, 100);
  }
  // A solid plate is exactly 100 % covered.
  std::vector<double> solid(16, -1);
  ASSERT_EQ(q.MeasureRect(&inside, 150 / 25.4, 16, solid.data()), int(inks.size()));
  for (size_t i = 0; i < inks.size(); ++i)
    if (std::string(inks[i].name) == "Magenta") {
      EXPECT_EQ(solid[i], 100);
    }
}

TEST_F(QuorSuitePreview, TheCoverageLimitMarksTheRectangleOverIt) {
  OpenScene();
  EXPECT_EQ(q.SetTacMax(150), 1);
  const auto tac = Render(3);
  // 200 % over the limit: the limit's colour, black; the spot's 100 % is under it.
  EXPECT_EQ(At(tac, 25, 25) & 0xFFFFFF, 0u);
  EXPECT_NE(At(tac, 70, 70) & 0xFFFFFF, 0u);
  EXPECT_NE(At(tac, 5, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(q.SetTacMax(250), 1);
  const auto under = Render(3);
  EXPECT_NE(At(under, 25, 25) & 0xFFFFFF, 0u);
}

// The coverage limit weighs the inks as the job holds them. The dot-gain curve goes onto the
// spot plates only (the process plates' gain is the print process's own): one that prints 50 %
// as 65 % darkens a spot at 50 % in the separations preview, but a patch of cyan, magenta,
// yellow and the spot at 50 % each stays at 200 % for the limit, as Ghostscript's ink coverage
// counts it.
TEST_F(QuorSuitePreview, TheCoverageLimitTakesTheInksWithoutTheDotGain) {
  OpenScene();
  INK* red = nullptr;
  for (int i = 0; i < INKDB_count() && !red; ++i)
    if (INK* ink = INKDB_get(i); ink && std::string(ink->name).find("Test Red 123") != std::string::npos) red = ink;
  ASSERT_NE(red, nullptr);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  Rectangle(layer, 42, 42, 6, 16,
            {{INKDB_process_ink("C"), 0.5}, {INKDB_process_ink("M"), 0.5}, {INKDB_process_ink("Y"), 0.5}, {red, 0.5}},
            false, true);
  SEP_rebuild();
  const auto marked = [&](double limit) {
    EXPECT_EQ(q.SetTacMax(limit), 1);
    return (At(Render(3), 45, 50) & 0xFFFFFF) == 0;
  };
  const uint32_t before = At(Render(0), 45, 50);
  EXPECT_FALSE(marked(205));
  EXPECT_TRUE(marked(195));
  ASSERT_EQ(q.CreateDotGain(0, 0.35, 0.65, 0.85, 1), 1);
  const uint8_t gained = QuorPreview_State().dotGain[128];
  EXPECT_NEAR(gained, 0.65 * 255, 10);
  EXPECT_FALSE(marked(205));
  EXPECT_TRUE(marked(195));
  const uint32_t after = At(Render(0), 45, 50);
  EXPECT_NE(before & 0xFFFFFF, after & 0xFFFFFF);
  for (int c = 0; c < 3; ++c) EXPECT_LE(int(after >> (8 * c) & 0xFF), int(before >> (8 * c) & 0xFF)) << c;
}

TEST_F(QuorSuitePreview, TheSeparationsPreviewShowsTheInksColoursAndAntialiasingKeepsIt) {
  OpenScene();
  if (!ColourConversion()) GTEST_SKIP() << "the colour settings build no multi-ink conversion here";
  const auto plain = Render(0);
  const uint32_t paper = At(plain, 5, 5) & 0xFFFFFF, red = At(plain, 25, 25) & 0xFFFFFF;
  EXPECT_GT(paper & 0xFF, 240u);
  EXPECT_GT(red >> 16 & 0xFF, 150u);  // magenta and yellow print red
  EXPECT_LT(red >> 8 & 0xFF, 120u);
  EXPECT_EQ(q.SetAntialiasingMode(2), 1);
  const auto smooth = Render(0);
  for (auto [x, y] : {std::pair{5.0, 5.0}, {25.0, 25.0}, {70.0, 70.0}}) {
    const uint32_t a = At(plain, x, y), b = At(smooth, x, y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(a >> (8 * c) & 0xFF), int(b >> (8 * c) & 0xFF), 2) << x;
  }
  // Dimming with a highlight on moves the unmarked pixels half-way to white.
  EXPECT_EQ(q.SetAntialiasingMode(0), 1);
  EXPECT_EQ(q.SetHighlightDimming(0.5), 1);
  EXPECT_EQ(q.SetHighlightOverprint(1), 1);
  const auto dimmed = Render(0);
  const uint32_t d = At(dimmed, 25, 25);
  for (int c = 0; c < 3; ++c) {
    const int v = int(red >> (8 * c) & 0xFF);
    EXPECT_NEAR(int(d >> (8 * c) & 0xFF), 255 - (255 - v) / 2, 2);
  }
}

TEST_F(QuorSuitePreview, OverprintingInkOverInkIsHighlighted) {
  OpenScene();
  // Cyan overprinting the left half of the red rectangle and some paper beside it.
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  Rectangle(layer, 5, 15, 20, 10, {{INKDB_process_ink("C"), 1.0}}, true, true);
  EXPECT_EQ(q.SetHighlightOverprint(1), 1);
  EXPECT_EQ(q.SetHighlightColor(0, 0, 1), 1);
  EXPECT_EQ(q.SetHighlightDimming(0.5), 1);
  const auto marked = Render(0);
  EXPECT_EQ(At(marked, 20, 20) & 0xFFFFFF, 0x0000FFu);  // cyan over magenta and yellow
  EXPECT_NE(At(marked, 7, 20) & 0xFFFFFF, 0x0000FFu);   // cyan over paper
  EXPECT_NE(At(marked, 30, 30) & 0xFFFFFF, 0x0000FFu);  // no overprint
  EXPECT_EQ(q.SetHighlightOverprint(0), 1);
  const auto plain = Render(0);
  EXPECT_NE(At(plain, 20, 20) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(QuorSuitePreview, TheBreakOutMarksInkBelowTheFirstDot) {
  OpenScene();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  Rectangle(layer, 60, 10, 20, 20, {{INKDB_process_ink("C"), 0.3}}, false, true);
  EXPECT_EQ(q.SetFlexoFirstDot(128), 1);  // 50 %
  EXPECT_EQ(q.SetHighlightColor(0, 1, 0), 1);
  // The ink selection does not apply to the break-out.
  auto inks = Inks();
  EXPECT_EQ(q.SetInkSelection(int(inks.size()), inks.data()), 1);
  const auto breakout = Render(8);
  EXPECT_EQ(At(breakout, 70, 20) & 0xFFFFFF, 0x00FF00u);  // 30 % cyan
  EXPECT_NE(At(breakout, 25, 25) & 0xFFFFFF, 0x00FF00u);  // full magenta and yellow
  EXPECT_NE(At(breakout, 5, 5) & 0xFFFFFF, 0x00FF00u);    // paper
  // Screening options are kept once the kernel is open and the check renders.
  EXPECT_EQ(q.SetScreeningCheckOptions(1, 1, 1, 1, 0, 5, 0, 95, 0, 85, 0.5f), 1);
  EXPECT_EQ(QuorPreview_State().screening.dimming, 0.5);
  const auto moire = Render(7);
  EXPECT_EQ(moire.size(), breakout.size());
}

TEST_F(QuorSuitePreview, RegistrationErrorsShiftTheSeparationsByTheirOffsets) {
  OpenScene();
  EXPECT_EQ(q.SetSampleRadius(0), 1);
  const auto plain = Render(0);
  EXPECT_EQ(Render(5), plain);
  // Offsets of up to 2 mm: the shifted plates leave the rectangles' edges.
  EXPECT_EQ(q.SetSampleRadius(4), 1);
  double x[40], y[40];
  ASSERT_EQ(q.GetSampleOffsets(40, x, y), 40);
  EXPECT_EQ(x[0], 0);
  EXPECT_EQ(y[0], 0);
  EXPECT_NEAR(x[1], 2 * std::cos(M_PI / 4), 1e-9);
  EXPECT_EQ(x[33], x[1]);
  const auto shifted = Render(5);
  EXPECT_NE(shifted, plain);
  // The inside of the rectangles stays.
  EXPECT_EQ(At(shifted, 25, 25), At(plain, 25, 25));
  EXPECT_EQ(At(shifted, 70, 65), At(plain, 70, 65));
}

TEST_F(QuorSuitePreview, TechnicalInksAreLeftOutUntilTheFilterFlagKeepsThem) {
  OpenScene();
  INK* varnish = INK_create(nullptr, "Varnish");
  INK_set_rgb_percent(varnish, 80, 80, 40);
  INK_set_type(varnish, INK_TYPE_TECHNICAL);
  INKDB_activate(varnish);
  SEP_rebuild();
  // The varnish's visible field, -1 when it is not listed.
  auto varnishVisible = [&] {
    auto all = Inks();
    const QuorInkRecord* r = Named(all, "Varnish");
    return r ? r->visible : -1;
  };
  const size_t without = Inks().size();
  EXPECT_EQ(varnishVisible(), -1);
  EXPECT_EQ(q.ExchangeInkFilterFlag(1), 0);
  auto inks = Inks();
  EXPECT_EQ(inks.size(), without + 1);
  ASSERT_NE(Named(inks, "Varnish"), nullptr);
  EXPECT_EQ(q.ExchangeInkFilterFlag(0), 1);
  // Switched on, then switched off again by the next render while the flag is 0.
  EXPECT_EQ(q.ExchangeInkFilterFlag(1), 0);
  inks = Inks();
  for (auto& r : inks) r.visible = 1;
  q.SetInkVisibility(int(inks.size()), inks.data());
  EXPECT_EQ(varnishVisible(), 1);
  EXPECT_EQ(q.ExchangeInkFilterFlag(0), 1);
  Render(1);
  EXPECT_EQ(q.ExchangeInkFilterFlag(1), 0);
  EXPECT_EQ(varnishVisible(), 0);
  // The varnish's offset is 0, 0 while the other separations keep theirs, and past the
  // separations the offsets repeat.
  EXPECT_EQ(q.SetSampleRadius(4), 1);
  PTRA* seps = SEP_list(SEP_get_mode());
  const int at = PTRA_index_of(seps, SEP_find(varnish));
  ASSERT_GE(at, 0);
  ASSERT_LT(at, 32);
  const int count = PTRA_count(seps);
  double x[64], y[64];
  ASSERT_EQ(q.GetSampleOffsets(64, x, y), 64);
  const QuorPreviewState& p = QuorPreview_State();
  for (int i = 0; i < 64; ++i) {
    const bool technical = i == at;
    EXPECT_EQ(x[i], technical ? 0 : p.offsets[i % 32][0]) << i;
    EXPECT_EQ(y[i], technical ? 0 : p.offsets[i % 32][1]) << i;
  }
  EXPECT_NE(p.offsets[at][0] * p.offsets[at][0] + p.offsets[at][1] * p.offsets[at][1], 0) << "a fixed zero direction";
  EXPECT_LT(count, 32);
}

TEST_F(QuorSuitePreview, TheFlexoPlateShowsTheFirstPlateInThePlateColours) {
  OpenScene();
  Only("Magenta");
  EXPECT_EQ(q.SetFlexoPlateColor(1), 1);
  const auto plate = Render(4);
  EXPECT_NE(At(plate, 25, 25) & 0xFFFFFF, At(plate, 70, 70) & 0xFFFFFF);
  EXPECT_EQ(At(plate, 70, 70), At(plate, 5, 5));
  char name[64];
  EXPECT_EQ(q.GetFlexoPlateColorName(1, name), 1);
  EXPECT_STREQ(name, "Cyrel Blue");
}

TEST_F(QuorSuitePreview, ADeviceRectangleWithoutRowsOrColumnsDrawsNothing) {
  OpenScene();
  std::vector<uint32_t> pixels(4, 7);
  const QuorDocRect view{0, 10, 0, 10};
  EXPECT_EQ(q.RenderArea(2, 2, 0, 2, &view, pixels.data()), 0);
  EXPECT_EQ(q.RenderArea(0, 2, 3, 1, &view, pixels.data()), 0);
  EXPECT_EQ(pixels[0], 7u);
}

TEST(QuorPreviewTiles, TileSizesCoverTheAreaWithinTheBudget) {
  struct Case {
    int32_t W, H;
    int64_t budget;
    int32_t w, h;
  };
  const Case cases[] = {
      {100, 100, 100000, 100, 100},  // one tile
      {100, 100, 2500, 100, 25},     // four bands of full width
      {100, 100, 50, 1, 50},         // a budget below one row: narrower tiles
      {1000, 10, 10, 1, 10},         // one tile row at most
      {7, 3, 1, 1, 1},               // a pixel at a time
      // The fewest bands times j: j = 2 (tiles one pixel wide, 2 bands: 4) before j = 1 (the
      // full width, 6 bands: 6).
      {3, 11, 8, 1, 8},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    ASSERT_TRUE(QuorSuite_TileSize(c.W, c.H, c.budget, &w, &h)) << c.W;
    EXPECT_GE(w, 1);
    EXPECT_GE(h, 1);
    EXPECT_LE(int64_t(w) * std::min(h, c.H), std::max<int64_t>(c.budget, 1)) << c.W << " " << c.budget;
    EXPECT_EQ(w, c.w) << c.W << " " << c.budget;
  }
  int32_t w = 0, h = 0;
  EXPECT_FALSE(QuorSuite_TileSize(0, 10, 100, &w, &h));
  EXPECT_FALSE(QuorSuite_TileSize(10, 0, 100, &w, &h));
}

TEST_F(QuorSuitePreview, DotGainCurvesAreBuiltOrRefusedKeepingTheOldTable) {
  ASSERT_EQ(q.StartKernel(), 1);
  EXPECT_EQ(q.CreateDotGain(0, 0, 0, 0, 0), 1);
  uint8_t neutral[256];
  std::copy(std::begin(QuorPreview_State().dotGain), std::end(QuorPreview_State().dotGain), neutral);
  // Five zeros are no curve: every tone passes unchanged.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(neutral[i], i) << i;
  // The fitted curve passes near its three points.
  EXPECT_EQ(q.CreateDotGain(0, 0.30, 0.58, 0.82, 1), 1);
  const auto& table = QuorPreview_State().dotGain;
  EXPECT_NEAR(table[64], 0.30 * 255, 10);
  EXPECT_NEAR(table[128], 0.58 * 255, 10);
  EXPECT_NEAR(table[191], 0.82 * 255, 10);
  const uint8_t gained = table[128];
  // A start curve outside its limits is refused and the table stays.
  EXPECT_EQ(q.CreateDotGain(5, 0.35, 0.65, 0.88, -3), 0);
  EXPECT_EQ(QuorPreview_State().dotGain[128], gained);
  // Back to no curve after a fitted one; values below 0.001 count as zero.
  EXPECT_EQ(q.CreateDotGain(0.0005, 0, -0.0009, 0, 0), 1);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(QuorPreview_State().dotGain[i], i) << i;
}

}  // namespace

// The kernel's empty document is no job: before a load and after a reset the job questions
// answer 0; a failed load keeps "loaded" until the reset.
TEST_F(QuorSuitePreview, WithoutAJobTheJobQuestionsAnswerNothing) {
  ASSERT_EQ(q.StartKernel(), 1);
  auto none = [&](const char* when) {
    double h = -1, w = -1;
    EXPECT_EQ(q.GetJobSize(&h, &w), 0) << when;
    EXPECT_EQ(h, -1) << when;
    QuorDocRect bounds{};
    EXPECT_EQ(q.GetJobBounds(&bounds), 0) << when;
    QuorInkRecord inks[4];
    EXPECT_EQ(q.GetInks(4, inks), 0) << when;
    EXPECT_EQ(q.HasTrapLayer(), 0) << when;
  };
  none("after the start");
  EXPECT_EQ(q.IsJobLoaded(), 0);
  OpenScene();
  double h = 0, w = 0;
  EXPECT_EQ(q.GetJobSize(&h, &w), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  none("after the reset");
  EXPECT_EQ(q.IsJobLoaded(), 0);
  EXPECT_EQ(q.OpenJob((folder + "/none.grs").c_str()), 0);
  EXPECT_EQ(q.IsJobLoaded(), 1);
  none("after a failed load");
  ASSERT_EQ(q.ResetJob(), 1);
  EXPECT_EQ(q.IsJobLoaded(), 0);
}

// A page 100 mm wide and 60 mm high: the size comes height first, the bounds and the render
// in millimetres from the top edge.
TEST_F(QuorSuitePreview, ALowPageIsSizedHeightFirstAndDrawnFromItsTopEdge) {
  OpenScene(100, 60);
  double h = 0, w = 0;
  ASSERT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_DOUBLE_EQ(h, 60);
  EXPECT_DOUBLE_EQ(w, 100);
  QuorDocRect bounds{};
  ASSERT_EQ(q.GetJobBounds(&bounds), 1);
  EXPECT_NEAR(bounds.x0, 10, 0.01);
  EXPECT_NEAR(bounds.x1, 90, 0.01);
  EXPECT_NEAR(bounds.y0, 10, 0.01);
  EXPECT_NEAR(bounds.y1, 50, 0.01);
  Only("Test Red 123");
  const auto plate = Render(1);
  EXPECT_EQ(At(plate, 70, 35) & 0xFF, 0u);  // the spot rectangle, 20 to 50 mm from the top
  EXPECT_EQ(At(plate, 70, 55) & 0xFF, 255u);
  EXPECT_EQ(At(plate, 25, 25) & 0xFF, 255u);
}

// The setters' bounds, and what they leave alone before the kernel is open.
TEST_F(QuorSuitePreview, SettersKeepTheirValuesWithinBounds) {
  double r = 7, g = 8, b = 9;
  EXPECT_EQ(q.GetHighlightColor(&r, &g, &b), 0);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(g, 8);
  EXPECT_EQ(b, 9);
  // The ink filter flag set before the first start survives it.
  EXPECT_EQ(q.ExchangeInkFilterFlag(1), 0);
  ASSERT_EQ(q.StartKernel(), 1);
  EXPECT_EQ(q.ExchangeInkFilterFlag(0), 1);
  QuorPreviewState& p = QuorPreview_State();
  struct Quality {
    int32_t asked, level;
  };
  for (const Quality c : {Quality{0, 2}, Quality{1, 4}, Quality{2, 5}, Quality{7, 4}, Quality{-1, 4}}) {
    EXPECT_EQ(q.SetImageQuality(c.asked), 1);
    EXPECT_EQ(p.imageQuality, c.level) << c.asked;
  }
  struct Dimming {
    double asked, kept;
  };
  for (const Dimming c : {Dimming{-0.5, 0}, Dimming{3, 1}, Dimming{0.25, 0.25}}) {
    EXPECT_EQ(q.SetHighlightDimming(c.asked), 1);
    EXPECT_DOUBLE_EQ(q.GetHighlightDimming(), c.kept) << c.asked;
  }
  // The jump range is never below the tonal jump.
  EXPECT_EQ(q.SetFlexoTonalJump(20), 1);
  EXPECT_EQ(q.SetFlexoJumpRange(5), 1);
  EXPECT_DOUBLE_EQ(p.press.darkening_range, 20);
  EXPECT_EQ(q.SetFlexoJumpRange(60), 1);
  EXPECT_DOUBLE_EQ(p.press.darkening_range, 60);
  // At most 64 selected inks.
  std::vector<QuorInkRecord> many(100);
  for (size_t i = 0; i < many.size(); ++i) many[i].handle = reinterpret_cast<void*>(i + 1);
  EXPECT_EQ(q.SetInkSelection(int(many.size()), many.data()), 1);
  EXPECT_EQ(p.selectionCount, 64);
  EXPECT_EQ(p.selection[63], reinterpret_cast<void*>(64));
  // Plate colour names 0 to 4 only; the buffer is emptied otherwise.
  for (int32_t index : {5, -1}) {
    char name[64] = "old";
    EXPECT_EQ(q.GetFlexoPlateColorName(index, name), 0);
    EXPECT_STREQ(name, "");
  }
  // The rounded density table: a trace of ink is 1 %, less than full ink at most 99 %.
  EXPECT_EQ(q.SetRoundedDensities(1), 1);
  EXPECT_DOUBLE_EQ(p.density[0], 0);
  EXPECT_DOUBLE_EQ(p.density[1], 1);
  EXPECT_DOUBLE_EQ(p.density[254], 99);
  EXPECT_DOUBLE_EQ(p.density[255], 100);
  // A new jitter moves every one of the 32 offsets, the four fixed start directions too.
  double before[32][2];
  std::copy(&p.offsets[0][0], &p.offsets[0][0] + 64, &before[0][0]);
  EXPECT_EQ(q.NewSampleJitter(), 1);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(p.offsets[i][0] != before[i][0] || p.offsets[i][1] != before[i][1]) << i;
}

// An antialiasing exponent above 4 draws as 4.
TEST_F(QuorSuitePreview, TheAntialiasingExponentIsClamped) {
  OpenScene();
  Only("Magenta");
  EXPECT_EQ(q.SetAntialiasingMode(4), 1);
  const auto four = Render(1);
  EXPECT_EQ(q.SetAntialiasingMode(9), 1);
  const auto nine = Render(1);
  EXPECT_EQ(four, nine);
}

// The kernel open makes the press settings record with its own defaults and the open's
// values; the press setters write into it. Without a record the previews use built-in values.
TEST_F(QuorSuitePreview, TheKernelOpenMakesThePressSettingsRecord) {
  const QuorPreviewState none;
  EXPECT_DOUBLE_EQ(QuorPreview_PressTacMax(none), 270);
  EXPECT_DOUBLE_EQ(QuorPreview_PressFirstDot(none), 5);
  EXPECT_DOUBLE_EQ(QuorPreview_PressTonalJump(none), 5);
  EXPECT_DOUBLE_EQ(QuorPreview_PressJumpRange(none), 5);
  EXPECT_DOUBLE_EQ(QuorPreview_PressOffsetRadius(none), 1);
  ASSERT_EQ(q.StartKernel(), 1);
  const QuorPreviewState& p = QuorPreview_State();
  ASSERT_TRUE(p.hasPress);
  EXPECT_STREQ(p.press.name, "__vistrel_press_settings");
  EXPECT_EQ(p.press.first_dot, 1);
  EXPECT_DOUBLE_EQ(p.press.tac_limit, 270);
  EXPECT_DOUBLE_EQ(p.press.first_dot_darkening, 10);
  EXPECT_DOUBLE_EQ(p.press.darkening_range, 50);
  EXPECT_DOUBLE_EQ(p.press.deviation_distance, 0.2);
  EXPECT_DOUBLE_EQ(QuorPreview_PressFirstDot(p), 1 / 2.55);
  EXPECT_EQ(q.SetTacMax(150), 1);
  EXPECT_EQ(q.SetFlexoFirstDot(51), 1);
  EXPECT_EQ(q.SetSampleRadius(0.4), 1);
  EXPECT_DOUBLE_EQ(QuorPreview_PressTacMax(p), 150);
  EXPECT_DOUBLE_EQ(QuorPreview_PressFirstDot(p), 20);
  EXPECT_DOUBLE_EQ(QuorPreview_PressOffsetRadius(p), 0.4);
}

// The dimming of a selection in mode 0: only the selected separations' amounts are scaled, a
// factor above 0.9999 leaves them alone, and the highlight dimming of the whole picture stays
// at 100 % while inks are selected.
TEST_F(QuorSuitePreview, DimmingScalesOnlyTheSelectedSeparations) {
  OpenScene();
  if (!ColourConversion()) GTEST_SKIP() << "the colour settings build no multi-ink conversion here";
  const auto plain = Render(0);
  auto inks = Inks();
  QuorInkRecord* magenta = Named(inks, "Magenta");
  ASSERT_NE(magenta, nullptr);
  EXPECT_EQ(q.SetInkSelection(1, magenta), 1);
  struct Case {
    double dimming;
    bool changes;
  };
  for (const Case c : {Case{0.99995, false}, Case{0.5, true}}) {
    EXPECT_EQ(q.SetHighlightDimming(c.dimming), 1);
    const auto dimmed = Render(0);
    EXPECT_DOUBLE_EQ(PREVIEW_settings().dimming, 1) << c.dimming;
    // The spot's rectangle has no magenta: never changed.
    EXPECT_EQ(At(dimmed, 70, 70), At(plain, 70, 70)) << c.dimming;
    EXPECT_EQ(At(dimmed, 5, 5), At(plain, 5, 5)) << c.dimming;
    EXPECT_EQ(At(dimmed, 25, 25) != At(plain, 25, 25), c.changes) << c.dimming;
  }
  // Half the magenta over full yellow: lighter in green than full magenta.
  const auto half = Render(0);
  EXPECT_GT(At(half, 25, 25) >> 8 & 0xFF, At(plain, 25, 25) >> 8 & 0xFF);
}

// The display cache is cleared only when the view moves by more than 1e-6: the same view again
// or one moved by 1e-7 keeps the matrix the cache was made for.
TEST_F(QuorSuitePreview, TheDisplayCacheStaysForTheSameView) {
  OpenScene();
  Only("Magenta");
  const auto first = Render(1);
  const QuorPreviewState& p = QuorPreview_State();
  double kept[6];
  std::copy(std::begin(p.lastMatrix), std::end(p.lastMatrix), kept);
  std::vector<uint32_t> pixels(size_t(kPixels) * kPixels, 0);
  const QuorDocRect nudged{1e-7, kView + 1e-7, 0, kView};
  ASSERT_EQ(q.RenderArea(0, kPixels, 0, kPixels, &nudged, pixels.data()), 1);
  EXPECT_TRUE(std::equal(std::begin(kept), std::end(kept), std::begin(p.lastMatrix)));
  EXPECT_EQ(pixels, first);
  const QuorDocRect moved{1, kView + 1, 0, kView};
  ASSERT_EQ(q.RenderArea(0, kPixels, 0, kPixels, &moved, pixels.data()), 1);
  EXPECT_FALSE(std::equal(std::begin(kept), std::end(kept), std::begin(p.lastMatrix)));
}

// A job of a placed raster alone has no visual box of paint attributes: its bounds are the
// raster's own extent, not "no bounds".
TEST_F(QuorSuitePreview, AJobOfAPlacedRasterAloneHasTheRastersBounds) {
  ASSERT_EQ(q.StartKernel(), 1);
  Fresh(100, 60);
  const std::string lp = WriteLp(folder + "/dots.lp", {"####", "#..#", "####"});
  ASSERT_NE(PlaceFile(lp, 0, 20, 10), nullptr);
  job = folder + "/raster.grs";
  ASSERT_EQ(q.SaveJobAsGRS(job.c_str()), 1);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(job.c_str()), 1);
  QuorDocRect bounds{};
  ASSERT_EQ(q.GetJobBounds(&bounds), 1);
  EXPECT_LT(bounds.x0, bounds.x1);
  EXPECT_LT(bounds.y0, bounds.y1);
  EXPECT_NEAR(bounds.x1 - bounds.x0, 4, 0.01);
  EXPECT_NEAR(bounds.y1 - bounds.y0, 3, 0.01);
}

namespace {

// The highlight switches of the separations preview and the kept value: not stored before the
// kernel is open, stored after; the reserved slot and the interface level are constants.
TEST_F(QuorSuitePreview, HighlightSwitchesAreStoredOnceTheKernelIsOpen) {
  QuorPreviewState& p = QuorPreview_State();
  EXPECT_EQ(q.SetHighlightTransparency(1), 0);
  EXPECT_EQ(q.SetHighlightOverprint(1), 0);
  EXPECT_EQ(q.SetHighlightScreeningConflicts(1), 0);
  EXPECT_EQ(q.SetHighlightTraps(1), 0);
  EXPECT_EQ(q.SetStoredValueD(0.5), 0);
  EXPECT_EQ(p.highlightTransparency, 0);
  EXPECT_EQ(p.highlightTraps, 0);
  EXPECT_EQ(q.GetInterfaceLevel(), 5);
  EXPECT_EQ(q.Reserved33(), 0);
  ASSERT_EQ(q.StartKernel(), 1);
  EXPECT_EQ(p.highlightTransparency, 0) << "the defaults of the kernel's open";
  EXPECT_EQ(p.highlightOverprint, 0);
  EXPECT_EQ(p.highlightScreening, 0);
  EXPECT_EQ(p.highlightTraps, 0);
  EXPECT_EQ(p.storedValue, 1);
  EXPECT_EQ(q.SetHighlightTransparency(1), 1);
  EXPECT_EQ(q.SetHighlightOverprint(1), 1);
  EXPECT_EQ(q.SetHighlightScreeningConflicts(1), 1);
  EXPECT_EQ(q.SetHighlightTraps(1), 1);
  EXPECT_EQ(q.SetStoredValueD(0.5), 1);
  EXPECT_EQ(p.highlightTransparency, 1);
  EXPECT_EQ(p.highlightOverprint, 1);
  EXPECT_EQ(p.highlightScreening, 1);
  EXPECT_EQ(p.highlightTraps, 1);
  EXPECT_EQ(p.storedValue, 0.5);
}

// The last warning or error of the kernel since the last open (its format, not the filled-in
// text); an open through either slot starts the record again. The second open slot loads the
// job as the first does, without the sessions' bookkeeping.
TEST_F(QuorSuitePreview, TheLastKernelMessageIsTheOneSinceTheLastOpen) {
  OpenScene();
  char text[1024] = "old";
  EXPECT_EQ(q.GetLastMessage(text), 1);
  const std::string afterOpen = text;
  QuorPlugin_KernelMessage(2, "Ink %s was renamed", "Red");
  QuorPlugin_KernelMessage(1, "Information %d", 1);
  EXPECT_EQ(q.GetLastMessage(text), 1);
  EXPECT_STREQ(text, "Ink %s was renamed");
  EXPECT_EQ(q.OpenJobWithModes(""), 0);
  EXPECT_EQ(q.OpenJobWithModes(nullptr), 0);
  ASSERT_GE(q.OpenJobWithModes(job.c_str()), 1);
  EXPECT_EQ(q.IsJobLoaded(), 1);
  EXPECT_EQ(q.GetLastMessage(text), 1);
  EXPECT_EQ(std::string(text), afterOpen) << "the open started the record again";
  double h = 0, w = 0;
  EXPECT_EQ(q.GetJobSize(&h, &w), 1);
  EXPECT_DOUBLE_EQ(w, 100);
}

}  // namespace

namespace {

// The extended area measure gives the amounts of the grid measure and writes the three
// components of the kernel's colour of the measured mixture.
TEST_F(QuorSuitePreview, TheExtendedAreaMeasureGivesTheMixturesColour) {
  const QuorDocRect inside{15, 35, 15, 35};
  double c1 = -1, c2 = -1, c3 = -1;
  std::vector<double> none(16, -1);
  EXPECT_EQ(q.MeasureAreaEx(&inside, 0, 16, none.data(), &c1, &c2, &c3), 0) << "no kernel yet";
  OpenScene();
  const auto inks = Inks();
  std::vector<double> grid(16, -1), extended(16, -1);
  ASSERT_EQ(q.MeasureArea(&inside, 0, 16, grid.data(), nullptr, nullptr, nullptr), int(inks.size()));
  ASSERT_EQ(q.MeasureAreaEx(&inside, 0, 16, extended.data(), &c1, &c2, &c3), int(inks.size()));
  EXPECT_EQ(extended, grid);
  for (const double c : {c1, c2, c3}) {
    EXPECT_NE(c, -1) << "written";
    EXPECT_TRUE(std::isfinite(c));
  }
  ASSERT_EQ(q.MeasureAreaEx(&inside, 1, 16, extended.data(), nullptr, nullptr, nullptr), int(inks.size()))
      << "one sample, the colour not asked for";
}

}  // namespace

namespace {

// Text of every kind a page holds (Ghostscript's pdfwrite from PostScript written here, fonts
// embedded): lines of repeated words at several sizes (so that glyphs recur), letters pulled into
// each other (negative spacing: overlapping and touching pairs), a bold italic line whose letters
// lean over their neighbours, rotated lines, glyphs of 2 and of 120 points, a clip that cuts
// through a word, text in a process colour and in a spot, glyphs standing on the page's edge and
// text that clips a fill. Every plate of the page, at 150 ppi and magnified, is the same byte
// for byte with the glyph coverage cache and without it, and the cache served glyphs.
TEST_F(QuorSuitePreview, TextPlatesAreTheSameWithTheGlyphCacheAndWithout) {
  OpenScene();
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const double k = 72 / 25.4, side = kView * k;
  const std::string ps = folder + "/text.ps", pdf = folder + "/text.pdf";
  std::ofstream out(ps);
  out << "%!PS\n<< /PageSize [" << side << " " << side << "] /PageSpotColors 1 >> setpagedevice\n"
      << "/Red [/Separation (Test Red 123) /DeviceCMYK {0 exch dup 0}] def\n"
      << "/line (The quick brown fox jumps over the lazy dog, 0123456789 again) def\n";
  double y = side - 12;
  for (const double size : {5.0, 6.5, 8.0, 9.0, 11.0}) {
    out << "/Times-Roman findfont " << size << " scalefont setfont 0 0 0 1 setcmykcolor\n";
    for (int i = 0; i < 3; ++i, y -= size * 1.2) out << "6 " << y << " moveto line show\n";
  }
  out << "/Helvetica findfont 10 scalefont setfont 0 1 1 0 setcmykcolor\n"
      << "6 " << y << " moveto -1.2 0 (AVAWAY overlapping letters WAVY) ashow\n"
      << "6 " << y - 11 << " moveto -0.6 0 (touching touching letters) ashow\n"
      << "/Times-BoldItalic findfont 13 scalefont setfont Red setcolorspace 1 setcolor\n"
      << "6 " << y - 25 << " moveto (ffi fjord Italic lean Wolf) show\n"
      << "0 0 0 1 setcmykcolor /Times-Roman findfont 8 scalefont setfont\n"
      << "gsave 150 60 translate 30 rotate 0 0 moveto (rotated text, rotated text) show grestore\n"
      << "gsave 200 120 translate -90 rotate 0 0 moveto (down the page, down) show grestore\n"
      << "/Helvetica findfont 2 scalefont setfont 6 40 moveto (tiny tiny tiny tiny tiny tiny tiny) show\n"
      << "/Times-Roman findfont 120 scalefont setfont 0.6 0 0.2 0 setcmykcolor 150 150 moveto (Hg) show\n"
      << "0 0 0 1 setcmykcolor gsave newpath 40 70 moveto 37 0 rlineto 0 4 rlineto -37 0 rlineto closepath clip\n"
      << "/Times-Roman findfont 12 scalefont setfont 30 68 moveto (clipped clipped clipped) show grestore\n"
      << "/Times-Roman findfont 10 scalefont setfont " << side - 20 << " 20 moveto (edge edge) show\n"
      << "-4 90 moveto (edge) show\n"
      << "gsave /Helvetica-Bold findfont 30 scalefont setfont 20 100 moveto (Clip) true charpath clip\n"
      << "0 0 1 0 setcmykcolor 10 90 120 40 rectfill grestore\n"
      << "showpage\n";
  out.close();
  ASSERT_EQ(
      std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' >/dev/null 2>&1")
                      .c_str()),
      0);
  ASSERT_EQ(q.ResetJob(), 1);
  ASSERT_GE(q.OpenJob(pdf.c_str()), 1);
  // Every render draws the page again (no planes kept from the render before).
  QuorPreview_KeepPlanes(false);
  struct Restore {
    ~Restore() {
      QuorPreview_KeepPlanes(true);
      RENDER_set_glyph_cache(1);
    }
  } restore;
  auto plates = [&](const QuorDocRect& view) {
    std::vector<std::vector<uint32_t>> all;
    for (const QuorInkRecord& ink : Inks()) {
      Only(ink.name);
      std::vector<uint32_t> pixels(size_t(kPixels) * kPixels, 0);
      EXPECT_EQ(q.SetPreviewMode(1), 1);
      EXPECT_EQ(q.RenderArea(0, kPixels, 0, kPixels, &view, pixels.data()), 1);
      all.push_back(std::move(pixels));
    }
    return all;
  };
  const QuorDocRect whole{0, kView, 0, kView}, magnified{20, 20 + kView / 2.5, 10, 10 + kView / 2.5};
  for (const QuorDocRect& view : {whole, magnified}) {
    RENDER_set_glyph_cache(1);
    const long long before = RENDER_glyphs_from_cache();
    const auto cached = plates(view);
    EXPECT_GT(RENDER_glyphs_from_cache(), before + 100) << "the cache served the recurring glyphs";
    RENDER_set_glyph_cache(0);
    const long long served = RENDER_glyphs_from_cache();
    const auto scanned = plates(view);
    EXPECT_EQ(RENDER_glyphs_from_cache(), served) << "switched off, the cache serves nothing";
    ASSERT_EQ(cached.size(), scanned.size());
    ASSERT_GE(cached.size(), 5u);
    size_t inked = 0;
    for (size_t i = 0; i < cached.size(); ++i) {
      EXPECT_TRUE(cached[i] == scanned[i]) << "plate " << i << " of the view from " << view.x0;
      for (const uint32_t p : scanned[i]) inked += (p & 0xFF) < 255;
    }
    EXPECT_GT(inked, size_t(10000)) << "the text is drawn";
  }
}

}  // namespace
