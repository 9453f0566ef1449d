// The renderer against its peers on one small page (72 x 36 units at 300 ppi): two rectangles
// with strokes and dashes, a group at opacity 0.5 in Multiply, an overprinting spot fill and a
// knockout group, rendered into a multi-ink buffer of the separations and compared plate by
// plate with Ghostscript's tiffsep plates of the same page written as PostScript (pixel for
// pixel away from the peer's edges, coverage within 0.5 %); the rectangles' fills and strokes
// into an RGBA window buffer against Cairo with antialiasing off; a VIGNET fill and an alpha
// vignette against the values of their ramps, a transparent VIGNET fill under an alpha vignette
// taking both, and the two over a backdrop against Ghostscript's plates of the same page written
// as PDF (shadings and a soft mask); opaque fills and strokes in the plate colours of
// each separation on the RGBA output against the same plates.
#include <cairo.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compositing/vigmask.h"
#include "geometry/vigpro.h"
#include "model/alfvig.h"
#include "model/cmbobj.h"
#include "model/pagobj.h"
#include "model/ptra.h"
#include "model/vigpai.h"
#include "tools/render_test_util.h"

namespace {

constexpr int kWidth = 300, kHeight = 150;
constexpr double kScale = 300.0 / 72.0;
// Dashes of 8 on, 5 off from phase 4 along sides of 26: every corner lies in the middle of a
// dash, and no dash ends near a corner (where the joins of the two strokers differ).
constexpr double kDashPhase = 4.1;  // no dash end on a pixel centre

struct Rect {
  double x, y, w, h;
};
struct Ink {
  INK* ink;
  double tint;
};

// One painted item of the page, in painting order, with its PostScript and Cairo forms.
struct Scene {
  std::vector<std::function<void(std::ostream&)>> ps;  // painting order
  std::vector<OBJ*> objects;                           // painting order; the page takes them reversed
};

// The corners in the order of the kernel's rectangle contour (dashes start at the first).
std::vector<std::pair<double, double>> Corners(const Rect& r) {
  return {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
}

std::string PsPath(const Rect& r) {
  std::ostringstream s;
  const auto c = Corners(r);
  for (std::size_t i = 0; i < c.size(); ++i)
    s << c[i].first << " " << 36 - c[i].second << (i == 0 ? " moveto " : " lineto ");
  s << "closepath ";
  return s.str();
}

// The name of separation i of the current mode as the peer's plates are named.
std::string PlateName(int i, INK* red) {
  SEP_RECORD* s = SEP_get(i, SEP_get_mode());
  INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
  const char* letters[4] = {"C", "M", "Y", "K"};
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int k = 0; k < 4; ++k)
    if (ink == INKDB_process_ink(letters[k])) return names[k];
  return ink == red ? "Test Red 123" : "Spot";
}

class RenderPeers : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    red = INK_create(nullptr, "Test Red 123");
    INKDB_activate(red);
    SEP_rebuild();
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / ("render-peers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    RenderTest::TearDown();
  }

  // The PostScript colour of one ink at a tint.
  std::string PsColour(const Ink& k) {
    auto is = [&](const char* letter) { return k.ink == INKDB_process_ink(letter); };
    std::ostringstream s;
    if (is("C"))
      s << k.tint << " 0 0 0 setcmykcolor ";
    else if (is("M"))
      s << "0 " << k.tint << " 0 0 setcmykcolor ";
    else if (is("Y"))
      s << "0 0 " << k.tint << " 0 setcmykcolor ";
    else if (is("K"))
      s << "0 0 0 " << k.tint << " setcmykcolor ";
    else
      s << (k.ink == red ? "Red" : "Spot") << " setcolorspace " << k.tint << " setcolor ";
    return s.str();
  }
  static PAINT_HANDLE* Paint(const std::vector<Ink>& inks) {
    PAINT* p = SOLID_new();
    for (const Ink& k : inks) SOLID_add_ink(p, k.ink, k.tint);
    return PAI_handle_new(p);
  }
  // Gives a SOLID paint a display colour of its own (no colour data is open here).
  static void SetDisplay(ATTR* a, float r, float g, float b) {
    PAINT* p = ATTR_get_paint_ref(a)->paint->paint;
    SOLID_of(p)->rgb[0] = r;
    SOLID_of(p)->rgb[1] = g;
    SOLID_of(p)->rgb[2] = b;
    p->flags |= PAI_CLASSIFIED;
  }

  // A filled rectangle (optionally stroked), recorded in the scene.
  OBJ* Rectangle(Scene& scene, const Rect& r, const std::vector<Ink>& fill, std::uint32_t flags,
                 const std::vector<Ink>* stroke = nullptr, double width = 0, std::vector<float> dash = {},
                 bool record = true) {
    OBJ* o = CNTOBJ_new_rectangle(r.x, r.y, r.w, r.h);
    Fill(o, Paint(fill), flags);
    std::ostringstream ps;
    const std::string cmyk = CmykOf(fill);
    ps << (flags & PAINTREF_OVERPRINT ? "true" : "false") << " setoverprint " << cmyk << PsPath(r) << "fill ";
    if (stroke) {
      // The first attribute is drawn last: the stroke goes on top of the fill.
      ATTR* a = STROKEPAINT_new();
      PAINTREF_set_paint(ATTR_get_paint_ref(a), Paint(*stroke));
      STROKEPAINT_get_stroke(a)->width = float(width);
      OBJ_insert_attribute_first(o, a);
      STROKE* s = STROKEPAINT_get_stroke(a);
      // The stroke engine's codes: cap 2 butt, join 1 miter.
      s->cap = 2;
      s->join = 1;
      s->miter_limit = 4;
      if (!dash.empty()) {
        s->dash = DASH_new(int(dash.size()));
        for (std::size_t i = 0; i < dash.size(); ++i) s->dash->lengths[i] = dash[i];
        s->dash->count = std::int16_t(dash.size());
        s->dash->begin_offset = float(kDashPhase);
      }
      ps << "false setoverprint " << CmykOf(*stroke) << width << " setlinewidth 0 setlinecap 0 setlinejoin 4 "
         << "setmiterlimit [";
      for (float d : dash) ps << d << " ";
      ps << "] " << (dash.empty() ? 0.0 : kDashPhase) << " setdash " << PsPath(r) << "stroke ";
    }
    if (record) {
      const std::string text = ps.str();
      scene.ps.push_back([text](std::ostream& out) { out << text << "\n"; });
    }
    return o;
  }
  // Process tints as one CMYK colour, a spot on its own.
  std::string CmykOf(const std::vector<Ink>& inks) {
    double v[4] = {0, 0, 0, 0};
    const char* letters[4] = {"C", "M", "Y", "K"};
    bool process = false;
    for (const Ink& k : inks)
      for (int i = 0; i < 4; ++i)
        if (k.ink == INKDB_process_ink(letters[i])) {
          v[i] = k.tint;
          process = true;
        }
    if (!process) return PsColour(inks.front());
    std::ostringstream s;
    s << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " setcmykcolor ";
    return s.str();
  }

  // The group of the items, with its group reference, recorded as a transparency group.
  OBJ* Group(Scene& scene, std::vector<OBJ*> members, std::vector<std::string> memberPs, double opacity, int blend,
             bool knockout, const char* blendName) {
    OBJ* g = COMBI_new();
    for (OBJ* m : members) OBJ_insert_first(g, m);
    g->group = PAINTREF_new();
    g->group->opacity = float(opacity);
    g->group->flags = std::uint32_t(blend) | (knockout ? std::uint32_t(PAINTREF_KNOCKOUT) : 0u);
    std::ostringstream ps;
    ps << opacity << " .setfillconstantalpha /" << blendName << " .setblendmode << /Isolated false /Knockout "
       << (knockout ? "true" : "false") << " >> 0 0 72 36 .begintransparencygroup 1 .setfillconstantalpha /Normal "
       << ".setblendmode ";
    for (const std::string& m : memberPs) ps << m;
    ps << ".endtransparencygroup ";
    const std::string text = ps.str();
    scene.ps.push_back([text](std::ostream& out) { out << text << "\n"; });
    return g;
  }

  // The page of the scene's objects (the first child is the top one).
  static OBJ* Page(const std::vector<OBJ*>& objects) {
    OBJ* g = COMBI_new();
    for (OBJ* o : objects) OBJ_insert_first(g, o);
    return g;
  }

  // The kernel's plates of the object at 300 ppi, by separation name.
  std::map<std::string, std::vector<std::uint8_t>> KernelPlates(OBJ* o) {
    const int mode = SEP_get_mode();
    const int n = SEP_count_mode(mode);
    PBUF* b = PBUF_new_alpha(0, kHeight, 0, kWidth, n);
    PBUF_clear(b);
    RenderPlates(o, b, kScale);
    std::map<std::string, std::vector<std::uint8_t>> plates;
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* p = PBUF_plane(b, i);
      plates[PlateName(i, red)].assign(p, p + kWidth * kHeight);
    }
    PBUF_free(&b);
    return plates;
  }

  // Ghostscript's tiffsep plates of the scene (coverage: 255 full ink); empty without a peer.
  std::map<std::string, std::vector<std::uint8_t>> PeerPlates(const Scene& scene) {
    const std::string ps = (folder / "page.ps").string();
    {
      std::ofstream out(ps);
      out << "%!PS\n<< /PageSize [72 36] /PageSpotColors 2 >> setpagedevice\n0 .pushpdf14devicefilter\n"
          << "0 0 .setfilladjust2 false setstrokeadjust\n"
          << "/Red [/Separation (Test Red 123) /DeviceCMYK {0 exch dup 0}] def\n"
          << "/Spot [/Separation (Spot) /DeviceCMYK {0 0 0 3 -1 roll}] def\n"
          // Both spots appear on the page so that their plates exist.
          << "Red setcolorspace 0 setcolor 0 0 0.01 0.01 rectfill Spot setcolorspace 0 setcolor 0 0 0.01 0.01 "
             "rectfill\n";
      for (const auto& item : scene.ps) item(out);
      out << ".poppdf14devicefilter\nshowpage\n";
    }
    return PeerPlatesOf(ps);
  }

  // Ghostscript's tiffsep plates of a PostScript or PDF file of the page, a pixel painted when
  // its centre is inside (no fill adjustment, as the kernel's scan converter).
  std::map<std::string, std::vector<std::uint8_t>> PeerPlatesOf(const std::string& page) {
    const std::string stem = (folder / "plate.tif").string();
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dALLOWPSTRANSPARENCY -sDEVICE=tiffsep -r300 -sOutputFile='" +
                                stem + "' -c '0 0 .setfilladjust2' -f '" + page + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::ifstream in(page);
      std::stringstream text;
      text << in.rdbuf();
      ADD_FAILURE() << "Ghostscript failed on\n" << text.str();
      return {};
    }
    std::map<std::string, std::vector<std::uint8_t>> plates;
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123", "Spot"}) {
      const std::string file = (folder / ("plate(" + std::string(name) + ").tif")).string();
      TIFF* t = TIFFOpen(file.c_str(), "r");
      if (!t) continue;
      std::uint32_t w = 0, h = 0;
      TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
      if (int(w) == kWidth && int(h) == kHeight) {
        std::vector<std::uint8_t> v(std::size_t(w) * h);
        for (std::uint32_t r = 0; r < h; ++r) TIFFReadScanline(t, v.data() + std::size_t(r) * w, r);
        // tiffsep writes the plates as grey levels: 0 is full ink.
        for (std::uint8_t& x : v) x = std::uint8_t(255 - x);
        plates[name] = std::move(v);
      }
      TIFFClose(t);
    }
    return plates;
  }

  INK* red = nullptr;
  std::filesystem::path folder;
};

bool Ghostscript() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// Pixels whose 3 x 3 neighbourhood in the reference is flat.
template <typename T>
bool Flat(const std::vector<T>& v, int w, int h, int r, int c) {
  if (r == 0 || c == 0 || r == h - 1 || c == w - 1) return false;
  const T x = v[std::size_t(r) * w + c];
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc)
      if (v[std::size_t(r + dr) * w + (c + dc)] != x) return false;
  return true;
}

TEST_F(RenderPeers, TheSeparationsOfThePageMatchGhostscriptsPlates) {
  if (!Ghostscript()) GTEST_SKIP() << "no Ghostscript";
  INK* C = INKDB_process_ink("C");
  INK* M = INKDB_process_ink("M");
  INK* Y = INKDB_process_ink("Y");
  INK* K = INKDB_process_ink("K");
  Scene scene;
  const std::vector<Ink> black{{K, 1.0}}, cyanHalf{{C, 0.6}};
  scene.objects.push_back(Rectangle(scene, {4, 4, 26, 26}, {{M, 1.0}, {Y, 1.0}}, 0, &black, 2, {8, 5}));
  scene.objects.push_back(Rectangle(scene, {36, 4, 30, 26}, {{red, 1.0}}, 0, &cyanHalf, 1.5));
  // A group at 0.5 in Multiply (kernel blend code 2) over both rectangles.
  {
    Scene members;
    OBJ* a = Rectangle(members, {20, 12, 26, 14}, {{Y, 1.0}}, 0);
    OBJ* b = Rectangle(members, {24, 16, 10, 6}, {{K, 0.4}}, 0);
    std::vector<std::string> ps;
    for (auto& f : members.ps) {
      std::ostringstream s;
      f(s);
      ps.push_back(s.str());
    }
    scene.objects.push_back(Group(scene, {a, b}, ps, 0.5, 2, false, "Multiply"));
  }
  // An overprinting spot over the left rectangle: its magenta and yellow stay.
  scene.objects.push_back(Rectangle(scene, {10, 2, 15, 14}, {{spot, 0.8}}, PAINTREF_OVERPRINT));
  // A knockout group: where its members overlap, only the upper one shows.
  {
    Scene members;
    OBJ* a = Rectangle(members, {44, 18, 12, 12}, {{M, 0.6}}, 0);
    OBJ* b = Rectangle(members, {50, 22, 12, 10}, {{C, 0.6}}, 0);
    std::vector<std::string> ps;
    for (auto& f : members.ps) {
      std::ostringstream s;
      f(s);
      ps.push_back(s.str());
    }
    scene.objects.push_back(Group(scene, {a, b}, ps, 1.0, 0, true, "Normal"));
  }
  OBJ* page = Page(scene.objects);
  auto mine = KernelPlates(page);
  auto peer = PeerPlates(scene);
  ASSERT_FALSE(peer.empty()) << "Ghostscript gave no plates";
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123", "Spot"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(mine.count(name));
    ASSERT_TRUE(peer.count(name));
    const auto& a = mine[name];
    const auto& b = peer[name];
    long sumA = 0, sumB = 0;
    int compared = 0, differ = 0;
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c) {
        sumA += a[std::size_t(r) * kWidth + c];
        sumB += b[std::size_t(r) * kWidth + c];
        if (!Flat(b, kWidth, kHeight, r, c)) continue;
        ++compared;
        if (std::abs(int(a[std::size_t(r) * kWidth + c]) - int(b[std::size_t(r) * kWidth + c])) > 1) {
          if (differ++ < 5)
            ADD_FAILURE() << "pixel (" << r << ", " << c << "): " << int(a[std::size_t(r) * kWidth + c]) << " vs "
                          << int(b[std::size_t(r) * kWidth + c]);
        }
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(compared, kWidth * kHeight / 2);
    EXPECT_LE(std::abs(double(sumA - sumB)), 0.005 * double(std::max(sumB, 255L * 50)));
  }
  OBJ_delete(&page);
}

TEST_F(RenderPeers, FillsAndStrokesOnTheRgbaOutputMatchCairo) {
  INK* K = INKDB_process_ink("K");
  Scene scene;
  const std::vector<Ink> black{{K, 1.0}}, red100{{red, 1.0}};
  OBJ* a = Rectangle(scene, {4, 4, 26, 26}, red100, 0, &black, 2, {8, 5}, false);
  OBJ* b = Rectangle(scene, {36, 4, 30, 26}, black, 0, &red100, 1.5, {}, false);
  // Fills and strokes of distinct display colours; the first attribute is the stroke.
  // (Levels of k / 255, so that both sides round them alike.)
  SetDisplay(OBJ_get_attributes(a), 26 / 255.0f, 51 / 255.0f, 77 / 255.0f);
  SetDisplay(OBJ_get_attributes(a)->next, 230 / 255.0f, 128 / 255.0f, 64 / 255.0f);
  SetDisplay(OBJ_get_attributes(b), 51 / 255.0f, 204 / 255.0f, 102 / 255.0f);
  SetDisplay(OBJ_get_attributes(b)->next, 153 / 255.0f, 26 / 255.0f, 179 / 255.0f);
  auto colour = [](OBJ* o, int which) {
    ATTR* at = OBJ_get_attributes(o);
    if (which == 0) at = at->next;
    PAINT* p = ATTR_get_paint_ref(at)->paint->paint;
    SOLID_update_flags(p);
    return std::vector<float>{SOLID_of(p)->rgb[0], SOLID_of(p)->rgb[1], SOLID_of(p)->rgb[2]};
  };
  OBJ* page = Page({a, b});
  VISU_BUFFER* buffer = VISU_new(0, kHeight, 0, kWidth);
  VISU_fill_value(buffer, 255, 255, 255, 255);
  RenderRgba(page, buffer, kScale);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, kScale, kScale);
  auto path = [&](const Rect& r) {
    const auto c = Corners(r);
    cairo_move_to(cr, c[0].first, c[0].second);
    for (std::size_t i = 1; i < c.size(); ++i) cairo_line_to(cr, c[i].first, c[i].second);
    cairo_close_path(cr);
  };
  auto source = [&](const std::vector<float>& v) {
    cairo_set_source_rgb(cr, std::lround(v[0] * 255) / 255.0, std::lround(v[1] * 255) / 255.0,
                         std::lround(v[2] * 255) / 255.0);
  };
  const Rect ra{4, 4, 26, 26}, rb{36, 4, 30, 26};
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 4);
  // Painting order: b below a (the page's first child is on top).
  for (int k = 0; k < 2; ++k) {
    OBJ* o = k == 0 ? b : a;
    const Rect& r = k == 0 ? rb : ra;
    source(colour(o, 0));
    path(r);
    cairo_fill(cr);
    source(colour(o, 1));
    cairo_set_line_width(cr, k == 0 ? 1.5 : 2);
    const double dash[2] = {8, 5};
    cairo_set_dash(cr, dash, k == 0 ? 0 : 2, kDashPhase);
    path(r);
    cairo_stroke(cr);
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint32_t> peer(std::size_t(kWidth) * kHeight);
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c)
      peer[std::size_t(r) * kWidth + c] = reinterpret_cast<const std::uint32_t*>(data + r * stride)[c];
  int compared = 0, differ = 0;
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c) {
      if (!Flat(peer, kWidth, kHeight, r, c)) continue;
      ++compared;
      if (Pixel(buffer, r, c) != peer[std::size_t(r) * kWidth + c] && differ++ < 5)
        ADD_FAILURE() << "pixel (" << r << ", " << c << "): " << std::hex << Pixel(buffer, r, c) << " vs "
                      << peer[std::size_t(r) * kWidth + c];
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, kWidth * kHeight / 2);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  VISU_release_buffer(&buffer);
  OBJ_delete(&page);
}

}  // namespace

namespace {

// The black plate of a rectangle over the page, painted by the attribute's reference, along
// the middle row.
std::vector<int> BlackRow(RenderPeers& t, PAINT_HANDLE* paint, ALFVIG* alpha) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 72, 36);
  ATTR* a = RenderTest::Fill(o, paint);
  if (alpha) ATTR_get_paint_ref(a)->alpha_vignette = alpha;
  auto plates = t.KernelPlates(o);
  std::vector<int> row;
  for (int c = 0; c < kWidth; ++c) row.push_back(plates["Black"][std::size_t(kHeight / 2) * kWidth + c]);
  OBJ_delete(&o);
  return row;
}

// A linear vignette geometry from x = 8 to x = 64 (t = (x - 8) / 56).
void Linear(VIG* v) {
  VIG_set_type(v, 0);
  const LWQ_FPoint points[2] = {{8, 18}, {64, 18}};
  VIG_set_geometry(v, points, 2);
  v->VigGeoNoise = 0;
}

double Ramp(int column) {
  const double x = (column + 0.5) / kScale;
  return std::clamp((x - 8) / 56, 0.0, 1.0);
}

TEST_F(RenderPeers, AVignetteFillAndAnAlphaVignetteFollowTheirRamps) {
  VIG_set_noise_switches(1, 0);
  INK* K = INKDB_process_ink("K");
  PAINT* vignette = VIGPAI_new_two_stops(Paint({{K, 0.0}}), Paint({{K, 1.0}}));
  Linear(VIGPAI_of(vignette)->geometry);
  const std::vector<int> fill = BlackRow(*this, PAI_handle_new(vignette), nullptr);
  ALFVIG* alpha = ALFVIG_new(0, 1);
  Linear(alpha->vignette);
  const std::vector<int> faded = BlackRow(*this, Paint({{K, 1.0}}), alpha);
  for (int c = 0; c < kWidth; c += 7) {
    const double expected = 255 * Ramp(c);
    EXPECT_NEAR(fill[std::size_t(c)], expected, 3) << "vignette at column " << c;
    EXPECT_NEAR(faded[std::size_t(c)], expected, 3) << "alpha vignette at column " << c;
  }
  VIG_set_noise_switches(0, 0);
}

// A VIGNET fill whose stops fade from opaque to clear, under an alpha vignette rising along the
// same line: the plate holds both ramps at once, the vignette's opacity times the alpha
// vignette's (neither one alone).
TEST_F(RenderPeers, ATransparentVignetteFillUnderAnAlphaVignetteTakesBothRamps) {
  VIG_set_noise_switches(1, 0);
  INK* K = INKDB_process_ink("K");
  auto fading = [K] {
    PAINT_HANDLE* clear = Paint({{K, 1.0}});
    SOLID_of(clear->paint)->opacity = 0.0f;
    PAINT* v = VIGPAI_new_two_stops(Paint({{K, 1.0}}), clear);
    Linear(VIGPAI_of(v)->geometry);
    return PAI_handle_new(v);
  };
  const std::vector<int> alone = BlackRow(*this, fading(), nullptr);
  ALFVIG* alpha = ALFVIG_new(0, 1);
  Linear(alpha->vignette);
  const std::vector<int> both = BlackRow(*this, fading(), alpha);
  for (int c = 0; c < kWidth; c += 7) {
    const double t = Ramp(c);
    EXPECT_NEAR(alone[std::size_t(c)], 255 * (1 - t), 3) << "vignette alone at column " << c;
    EXPECT_NEAR(both[std::size_t(c)], 255 * (1 - t) * t, 3) << "with the alpha vignette at column " << c;
  }
  VIG_set_noise_switches(0, 0);
}

}  // namespace

namespace {

// A one-page PDF file of the objects (numbered from 1, the catalogue first) with its cross
// reference table.
std::string PdfOf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "endstream";
}

// Pixels away from the reference's edges: the 3 x 3 neighbourhood varies by at most a ramp's
// few levels.
bool Smooth(const std::vector<std::uint8_t>& v, int w, int h, int r, int c) {
  if (r == 0 || c == 0 || r == h - 1 || c == w - 1) return false;
  int lo = 255, hi = 0;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      const int x = v[std::size_t(r + dr) * w + (c + dc)];
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  return hi - lo <= 4;
}

}  // namespace

// A VIGNET fill and an alpha vignette over a cyan backdrop against Ghostscript's plates of the
// same page written as PDF (an axial shading, and a fill under a luminosity soft mask of a
// grey shading): the vignette knocks the cyan out along its ramp of black, the alpha vignette
// lets the cyan through where it fades. Pixel for pixel away from the edges, within the ramps'
// rounding, and each plate's coverage within 0.5 %.
TEST_F(RenderPeers, AVignetteFillAndAnAlphaVignetteMatchGhostscriptsPlates) {
  if (!Ghostscript()) GTEST_SKIP() << "no Ghostscript";
  VIG_set_noise_switches(1, 0);
  INK* C = INKDB_process_ink("C");
  INK* K = INKDB_process_ink("K");
  // Kernel rectangles run downward from the top of the 36-unit page, PDF ones upward.
  OBJ* backdrop = CNTOBJ_new_rectangle(4, 4, 64, 28);
  RenderTest::Fill(backdrop, Paint({{C, 0.6}}));
  OBJ* shaded = CNTOBJ_new_rectangle(10, 20, 52, 10);
  PAINT* vignette = VIGPAI_new_two_stops(Paint({{K, 0.0}}), Paint({{K, 1.0}}));
  Linear(VIGPAI_of(vignette)->geometry);
  RenderTest::Fill(shaded, PAI_handle_new(vignette));
  OBJ* faded = CNTOBJ_new_rectangle(10, 6, 52, 10);
  ATTR* a = RenderTest::Fill(faded, Paint({{K, 1.0}}));
  ALFVIG* alpha = ALFVIG_new(0, 1);
  Linear(alpha->vignette);
  ATTR_get_paint_ref(a)->alpha_vignette = alpha;
  OBJ* page = Page({backdrop, shaded, faded});
  auto mine = KernelPlates(page);
  OBJ_delete(&page);
  VIG_set_noise_switches(0, 0);

  const std::string content =
      "0.6 0 0 0 k 4 4 64 28 re f\n"
      "q 10 6 52 10 re W n /Ramp sh Q\n"
      "q /Faded gs 0 0 0 1 k 10 20 52 10 re f Q\n";
  const std::string axis = "/Coords [8 0 64 0] /Extend [true true]";
  const std::string pdf = PdfOf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Contents 4 0 R /Resources << /Shading << /Ramp 5 0 R "
      ">> /ExtGState << /Faded 6 0 R >> >> /Group << /S /Transparency /CS /DeviceCMYK >> >>",
      Stream("", content),
      "<< /ShadingType 2 /ColorSpace /DeviceCMYK " + axis +
          " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >> >>",
      "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>",
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 72 36] /Group << /S /Transparency /CS /DeviceGray >> "
             "/Resources << /Shading << /Mask 8 0 R >> >>",
             "/Mask sh\n"),
      "<< /ShadingType 2 /ColorSpace /DeviceGray " + axis +
          " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
  });
  const std::string file = (folder / "vignettes.pdf").string();
  {
    std::ofstream out(file, std::ios::binary);
    out << pdf;
  }
  auto peer = PeerPlatesOf(file);
  ASSERT_FALSE(peer.empty()) << "Ghostscript gave no plates";
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(mine.count(name));
    ASSERT_TRUE(peer.count(name));
    const auto& m = mine[name];
    const auto& b = peer[name];
    long sumA = 0, sumB = 0;
    int compared = 0, differ = 0;
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c) {
        const std::size_t i = std::size_t(r) * kWidth + c;
        sumA += m[i];
        sumB += b[i];
        if (!Smooth(b, kWidth, kHeight, r, c)) continue;
        ++compared;
        if (std::abs(int(m[i]) - int(b[i])) > 3 && differ++ < 5)
          ADD_FAILURE() << "pixel (" << r << ", " << c << "): " << int(m[i]) << " vs " << int(b[i]);
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(compared, kWidth * kHeight / 2);
    EXPECT_LE(std::abs(double(sumA - sumB)), 0.005 * double(std::max(sumB, 255L * 50)));
  }
  // The page uses no spot ink.
  for (const char* name : {"Test Red 123", "Spot"})
    for (std::uint8_t v : mine[name]) ASSERT_EQ(v, 0) << name;
}

TEST_F(RenderPeers, PlateColoursOnTheRgbaOutputMatchGhostscriptsPlates) {
  if (!Ghostscript()) GTEST_SKIP() << "no Ghostscript";
  INK* C = INKDB_process_ink("C");
  INK* M = INKDB_process_ink("M");
  INK* K = INKDB_process_ink("K");
  // Opaque paints only: a window shows one plate as grey levels, and each paint knocks out what
  // lies below it on every plate, as a printing plate does.
  Scene scene;
  const std::vector<Ink> black{{K, 1.0}}, cyanHalf{{C, 0.6}};
  // Tints of whole levels (t x 255), so that the grey and the coverage round alike.
  scene.objects.push_back(Rectangle(scene, {4, 4, 26, 26}, {{M, 0.6}, {C, 0.2}}, 0, &black, 2, {8, 5}));
  scene.objects.push_back(Rectangle(scene, {36, 4, 30, 26}, {{red, 1.0}}, 0, &cyanHalf, 1.5));
  scene.objects.push_back(Rectangle(scene, {10, 2, 40, 14}, {{spot, 0.8}}, 0));
  OBJ* page = Page(scene.objects);
  auto peer = PeerPlates(scene);
  ASSERT_FALSE(peer.empty()) << "Ghostscript gave no plates";
  for (int i = 0; i < SEP_count_mode(SEP_get_mode()); ++i) {
    const std::string name = PlateName(i, red);
    SCOPED_TRACE(name);
    ASSERT_TRUE(peer.count(name));
    VISU_BUFFER* buffer = VISU_new(0, kHeight, 0, kWidth);
    VISU_fill_value(buffer, 255, 255, 255, 255);
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, kScale, 0, 0, kScale};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_set_window_buffer(buffer);
      INK_use_plate_colours(i);
      RENDER_object(page);
      RENDER_flush();
    }
    const auto& b = peer[name];
    long sumA = 0, sumB = 0;
    int compared = 0, differ = 0;
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c) {
        const std::uint32_t px = Pixel(buffer, r, c);
        const int grey = int(px >> 16 & 255);
        ASSERT_EQ(grey, int(px >> 8 & 255));
        ASSERT_EQ(grey, int(px & 255));
        const int a = 255 - grey, want = b[std::size_t(r) * kWidth + c];
        sumA += a;
        sumB += want;
        if (!Flat(b, kWidth, kHeight, r, c)) continue;
        ++compared;
        if (std::abs(a - want) > 1 && differ++ < 5)
          ADD_FAILURE() << "pixel (" << r << ", " << c << "): " << a << " vs " << want;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(compared, kWidth * kHeight / 2);
    EXPECT_LE(std::abs(double(sumA - sumB)), 0.005 * double(std::max(sumB, 255L * 50)));
    VISU_release_buffer(&buffer);
  }
  EXPECT_EQ(COMPO_colour_plate(), -1);
  OBJ_delete(&page);
}
