// Image-like objects drawn by the renderer through their display caches: a placed CMYK image, or
// a multichannel one of process and spot inks, rendered into a multi-ink buffer of the
// separations gives each channel on the plate of its ink and nothing on the others, plate by
// plate as Ghostscript's tiffsep plates of the same image written as PostScript; single-channel
// images and bitmap objects take their fill's inks.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compositing/dcaprocessor.h"
#include "containers/sgenlist.h"
#include "compositing/ict.h"
#include "document/settings.h"
#include "libgro/ctpreview.h"
#include "model/ctdef.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/ptra.h"
#include "model/smallobj.h"
#include "tools/imgdraw.h"
#include "tools/render_test_util.h"

namespace {

// The page: 72 x 36 units at 300 ppi (0.24 units a device pixel).
constexpr int kWidth = 300, kHeight = 150;
constexpr double kScale = 300.0 / 72.0;
// The image: 12 x 8 pixels of 4 x 4 device pixels, its top left corner at device (40, 20).
constexpr int kColumns = 12, kRows = 8, kBlock = 4, kLeft = 40, kTop = 20;
const char* const kPlates[] = {"Cyan", "Magenta", "Yellow", "Black", "Spot"};

// Plane p of pixel (row, column): distinct values, none of them 0 or 255.
std::uint8_t Value(int plane, int row, int column) {
  return static_cast<std::uint8_t>(20 + 50 * plane + 7 * row + 3 * column);
}

class ImageDrawing : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / ("image-drawing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    RenderTest::TearDown();
  }

  // The plate (index into kPlates) of each channel of an image.
  using Channels = std::vector<int>;
  INK* InkOf(int plate) const {
    static const char* const letters[4] = {"C", "M", "Y", "K"};
    return plate < 4 ? INKDB_process_ink(letters[plate]) : spot;
  }

  // An internal image of the known pixels: its planes p hold Value(first + p, row, column).
  static ICT_Image* Pixels(int mode, PTRA* inks, int planes, int first) {
    ICT_Image* image = ICT_new(kRows * 10, kColumns * 10, 254, kRows, kColumns, mode, 8, inks, 1, 0);
    std::vector<std::uint8_t> line(kColumns);
    for (int p = 0; p < planes; ++p)
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) line[std::size_t(c)] = Value(first + p, r, c);
        EXPECT_TRUE(ICT_put_byte_line(image, line.data(), r, p + 1, 0));
      }
    return image;
  }
  // A CT object of the image placed so that every pixel covers a block of device pixels (unit:
  // the user units of a device pixel).
  static OBJ* Placed(ICT_Image* image, double unit) {
    OBJ* definition = CTDEF_new_from_image(image);
    EXPECT_NE(definition, nullptr);
    LWQ_FBox box{};
    CTDEF_bbox(definition, &box);
    const double sx = kColumns * kBlock * unit / (box.xmax - box.xmin);
    const double sy = kRows * kBlock * unit / (box.ymax - box.ymin);
    const LWQ_TMatrix m{kLeft * unit - sx * box.xmin, kTop * unit - sy * box.ymin, sx, 0, 0, sy};
    return CTOBJ_new(&m, definition);
  }
  // A CT object over an image of the known pixels (CMYK, or a multichannel image of the
  // channels' inks) on the plates' blocks, with a fill of 100 % black.
  OBJ* PlacedImage(const Channels& channels) {
    const bool cmyk = channels == Channels{0, 1, 2, 3};
    PTRA* inks = PTRA_new(4);
    for (int plate : channels) PTRA_push(inks, InkOf(plate));
    ICT_Image* image = Pixels(cmyk ? 4 : 1, cmyk ? nullptr : inks, int(channels.size()), 0);
    PTRA_delete(&inks);
    OBJ* o = Placed(image, 1.0 / kScale);
    Fill(o, Solid(INKDB_process_ink("K"), 1.0));
    return o;
  }
  // Value(plane, ...) of the image pixel at a device pixel, 0 outside the image.
  static int At(int plane, int y, int x) {
    const int r = (y - kTop) / kBlock, c = (x - kLeft) / kBlock;
    return y >= kTop && x >= kLeft && r < kRows && c < kColumns ? Value(plane, r, c) : 0;
  }
  // The colour bytes (k 0 red, 1 green, 2 blue) of a window that differ from the wanted ones by
  // more than 1 (the first few reported).
  static int RgbaMismatches(const VISU_BUFFER* w, const std::function<int(int y, int x, int k)>& want) {
    int wrong = 0;
    for (int y = w->y0; y < w->y1; ++y)
      for (int x = w->x0; x < w->x1; ++x)
        for (int k = 0; k < 3; ++k) {
          const int got = int((Pixel(w, y, x) >> (16 - 8 * k)) & 255), v = want(y, x, k);
          if (std::abs(got - v) > 1 && wrong++ < 5)
            ADD_FAILURE() << "device (" << x << ", " << y << ") channel " << k << ": " << got << " for " << v;
        }
    return wrong;
  }
  // The pixels of a plate that differ from the wanted values by more than the tolerance (the
  // first few reported).
  static int Mismatches(const std::vector<std::uint8_t>& v, const std::function<int(int y, int x)>& want,
                        int tolerance) {
    EXPECT_EQ(v.size(), std::size_t(kWidth) * kHeight);
    if (v.size() != std::size_t(kWidth) * kHeight) return 1;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int got = v[std::size_t(y) * kWidth + x], w = want(y, x);
        if (std::abs(got - w) > tolerance && wrong++ < 5)
          ADD_FAILURE() << "device (" << x << ", " << y << "): " << got << " for " << w;
      }
    return wrong;
  }
  // What the plate shows of the image's channels at a device pixel.
  static int Expected(const Channels& channels, int plate, int y, int x) {
    const int r = (y - kTop) / kBlock, c = (x - kLeft) / kBlock;
    if (y < kTop || x < kLeft || r >= kRows || c >= kColumns) return 0;
    for (int p = 0; p < int(channels.size()); ++p)
      if (channels[std::size_t(p)] == plate) return Value(p, r, c);
    return 0;
  }

  // The kernel's plates of the object, by separation name.
  std::map<std::string, std::vector<std::uint8_t>> KernelPlates(OBJ* o) {
    const int mode = SEP_get_mode();
    const int n = SEP_count_mode(mode);
    PBUF* b = PBUF_new_alpha(0, kHeight, 0, kWidth, n);
    PBUF_clear(b);
    RenderPlates(o, b, kScale);
    std::map<std::string, std::vector<std::uint8_t>> plates;
    const char* letters[4] = {"C", "M", "Y", "K"};
    for (int i = 0; i < n; ++i) {
      SEP_RECORD* s = SEP_get(i, mode);
      INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
      std::string name = "Spot";
      for (int k = 0; k < 4; ++k)
        if (ink == INKDB_process_ink(letters[k])) name = kPlates[k];
      const std::uint8_t* p = PBUF_plane(b, i);
      plates[name].assign(p, p + kWidth * kHeight);
    }
    PBUF_free(&b);
    return plates;
  }

  // Ghostscript's tiffsep plates of the image as PostScript (255 full ink); empty on failure.
  std::map<std::string, std::vector<std::uint8_t>> PeerPlates(const Channels& channels) {
    const std::string ps = (folder / "image.ps").string();
    {
      std::ofstream out(ps);
      const double unit = 72.0 / 300.0;
      char head[256];
      std::snprintf(head, sizeof head, "%.4f %.4f translate %.4f %.4f scale\n", kLeft * unit,
                    36.0 - (kTop + kRows * kBlock) * unit, kColumns * kBlock * unit, kRows * kBlock * unit);
      out << "%!PS\n<< /PageSize [72 36] /PageSpotColors 1 >> setpagedevice\n"
          << "/Spot [/Separation (Spot) /DeviceCMYK {0 0 0 3 -1 roll}] def\n"
          << "gsave Spot setcolorspace 0 setcolor 0 0 0.01 0.01 rectfill grestore\n"
          << head;
      // A CMYK image, or one of the channels' colorants (their alternate is never used: every
      // colorant has a plate).
      const int n = int(channels.size());
      if (channels == Channels{0, 1, 2, 3}) {
        out << "/DeviceCMYK setcolorspace\n";
      } else {
        out << "[/DeviceN [";
        for (int plate : channels) out << "(" << kPlates[plate] << ") ";
        out << "] /DeviceCMYK {" << n << " {pop} repeat 0 0 0 0}] setcolorspace\n";
      }
      out << "<< /ImageType 1 /Width " << kColumns << " /Height " << kRows << " /BitsPerComponent 8 /Decode [";
      for (int p = 0; p < n; ++p) out << "0 1 ";
      out << "] /ImageMatrix [" << kColumns << " 0 0 " << -kRows << " 0 " << kRows << "] /DataSource <";
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
          for (int p = 0; p < n; ++p) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", Value(p, r, c));
            out << hex;
          }
      out << "> >> image\nshowpage\n";
    }
    const std::string stem = (folder / "plate.tif").string();
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r300 -sOutputFile='" + stem + "' '" +
                                ps + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::map<std::string, std::vector<std::uint8_t>> plates;
    for (const char* name : kPlates) {
      const std::string file = (folder / ("plate(" + std::string(name) + ").tif")).string();
      TIFF* t = TIFFOpen(file.c_str(), "r");
      if (!t) continue;
      std::uint32_t w = 0, h = 0;
      TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
      if (int(w) == kWidth && int(h) == kHeight) {
        std::vector<std::uint8_t> v(std::size_t(w) * h);
        for (std::uint32_t r = 0; r < h; ++r) TIFFReadScanline(t, v.data() + std::size_t(r) * w, r);
        for (std::uint8_t& x : v) x = std::uint8_t(255 - x);  // tiffsep's plates are grey: 0 full ink
        plates[name] = std::move(v);
      }
      TIFFClose(t);
    }
    return plates;
  }

  std::filesystem::path folder;
};

bool Ghostscript() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// The layouts of the images: CMYK, and cyan, the spot and black.
const std::vector<std::vector<int>> kLayouts{{0, 1, 2, 3}, {0, 4, 3}};

TEST_F(ImageDrawing, APlacedImageGivesEachChannelOnTheSeparationOfItsInk) {
  for (const Channels& channels : kLayouts) {
    SCOPED_TRACE(channels.size());
    OBJ* o = PlacedImage(channels);
    auto plates = KernelPlates(o);
    for (int p = 0; p < 5; ++p) {
      SCOPED_TRACE(kPlates[p]);
      ASSERT_TRUE(plates.count(kPlates[p]));
      EXPECT_EQ(Mismatches(
                    plates[kPlates[p]], [&](int y, int x) { return Expected(channels, p, y, x); }, 0),
                0);
    }
    OBJ_delete(&o);
  }
}

TEST_F(ImageDrawing, ARotatedImageWithoutAlphaLeavesWhatLiesBelowItsCornersAlone) {
  // A CMYK image without an alpha channel turned by 30 degrees about its centre, over a page of
  // 40 % black: the pixels of its device box whose centres the image does not cover keep the
  // black below, the corners and the fringe along its edges alike, and the pixels it covers
  // well inside show the image's own black; uncached and through the display cache.
  OBJ* image = PlacedImage(Channels{0, 1, 2, 3});
  LWQ_TMatrix& m = CTOBJ_of(image)->matrix;
  const double cx = (kLeft + kColumns * kBlock / 2.0) / kScale, cy = (kTop + kRows * kBlock / 2.0) / kScale;
  const double angle = 30 * M_PI / 180, cs = std::cos(angle), sn = std::sin(angle);
  // m' = m then the rotation about (cx, cy).
  const LWQ_TMatrix r{cx - cs * cx + sn * cy, cy - sn * cx - cs * cy, cs, sn, -sn, cs};
  const LWQ_TMatrix t{m.tx * r.a + m.ty * r.c + r.tx, m.tx * r.b + m.ty * r.d + r.ty, m.a * r.a + m.b * r.c,
                      m.a * r.b + m.b * r.d,          m.c * r.a + m.d * r.c,          m.c * r.b + m.d * r.d};
  m = t;
  // A group's first child lies on top.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, image);
  OBJ* ground = CNTOBJ_new_rectangle(0, 0, 72, 36);
  Fill(ground, Solid(INKDB_process_ink("K"), 0.4));
  OBJ_insert_last(group, ground);
  const int mode = SEP_get_mode();
  const int n = SEP_count_mode(mode);
  int black = -1;
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    if (ink == INKDB_process_ink("K")) black = i;
  }
  ASSERT_GE(black, 0);
  for (int level : {-1, 0}) {
    SCOPED_TRACE(level);
    PBUF* b = PBUF_new_alpha(0, kHeight, 0, kWidth, n);
    PBUF_clear(b);
    RenderPlates(group, b, kScale, level);
    const std::uint8_t* k = PBUF_plane(b, black);
    auto at = [&](double x, double y) { return int(k[std::size_t(y) * kWidth + std::size_t(x)]); };
    // Device points (x, y) of the image's own frame (u, v in image pixels) through the rotation.
    const double ox = kLeft + kColumns * kBlock / 2.0, oy = kTop + kRows * kBlock / 2.0;
    auto device = [&](double u, double v, double* x, double* y) {
      const double dx = kLeft + u * kBlock - ox, dy = kTop + v * kBlock - oy;
      *x = ox + cs * dx - sn * dy;
      *y = oy + sn * dx + cs * dy;
    };
    // The corners of the device box outside the turned image: the ground's 102.
    double xs[4], ys[4];
    device(0, 0, &xs[0], &ys[0]);
    device(kColumns, 0, &xs[1], &ys[1]);
    device(0, kRows, &xs[2], &ys[2]);
    device(kColumns, kRows, &xs[3], &ys[3]);
    const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    EXPECT_EQ(at(x0 + 1, y0 + 1), 102);
    EXPECT_EQ(at(x1 - 2, y0 + 1), 102);
    EXPECT_EQ(at(x0 + 1, y1 - 2), 102);
    EXPECT_EQ(at(x1 - 2, y1 - 2), 102);
    // Along the edges: every pixel whose centre lies outside the turned image keeps the ground.
    int fringe = 0, wrong = 0;
    for (int y = int(y0); y <= int(y1); ++y)
      for (int x = int(x0); x <= int(x1); ++x) {
        const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
        const double u = (cs * dx + sn * dy + ox - kLeft) / kBlock, v = (-sn * dx + cs * dy + oy - kTop) / kBlock;
        if (u >= 0 && u < kColumns && v >= 0 && v < kRows) continue;
        ++fringe;
        if (at(x, y) != 102 && wrong++ < 5) ADD_FAILURE() << "device (" << x << ", " << y << "): " << at(x, y);
      }
    EXPECT_GT(fringe, 100);
    EXPECT_EQ(wrong, 0);
    // Inside: the image's black of the pixel there, over the whole plate.
    for (int row = 2; row < kRows - 2; ++row)
      for (int column = 2; column < kColumns - 2; ++column) {
        double x, y;
        device(column + 0.5, row + 0.5, &x, &y);
        EXPECT_NEAR(at(x, y), Value(3, row, column), 1) << row << " " << column;
      }
    PBUF_free(&b);
  }
  OBJ_delete(&group);
}

TEST_F(ImageDrawing, ThePlatesOfAPlacedImageMatchGhostscriptsPlates) {
  if (!Ghostscript()) GTEST_SKIP() << "no Ghostscript";
  for (const Channels& channels : kLayouts) {
    SCOPED_TRACE(channels.size());
    OBJ* o = PlacedImage(channels);
    auto mine = KernelPlates(o);
    auto peer = PeerPlates(channels);
    ASSERT_FALSE(peer.empty()) << "Ghostscript gave no plates";
    for (const char* name : kPlates) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(mine.count(name));
      ASSERT_TRUE(peer.count(name));
      const auto& a = mine[name];
      const auto& b = peer[name];
      long sumA = 0, sumB = 0;
      int differ = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const std::size_t i = std::size_t(y) * kWidth + x;
          sumA += a[i];
          sumB += b[i];
          // Pixels on the image's edge may fall either way in the peer's scan conversion.
          const bool edge =
              (y == kTop - 1 || y == kTop || y == kTop + kRows * kBlock - 1 || y == kTop + kRows * kBlock ||
               x == kLeft - 1 || x == kLeft || x == kLeft + kColumns * kBlock - 1 || x == kLeft + kColumns * kBlock);
          if (edge) continue;
          if (std::abs(int(a[i]) - int(b[i])) > 1 && differ++ < 5)
            ADD_FAILURE() << "device (" << x << ", " << y << "): " << int(a[i]) << " vs " << int(b[i]);
        }
      EXPECT_EQ(differ, 0);
      EXPECT_LE(std::abs(double(sumA - sumB)), 0.005 * double(std::max(sumB, 255L * 50)));
    }
    OBJ_delete(&o);
  }
}

// A CMYK image whose CT object gives its channels paints of their own: each channel goes to the
// plates of its paint's inks at the paint's tint (here the spot at 50 %, magenta, yellow and
// black at 100 %), none to cyan.
TEST_F(ImageDrawing, ChannelPaintsOfACtObjectTakeTheChannelsToTheirInks) {
  OBJ* o = PlacedImage({0, 1, 2, 3});
  const Channels painted{4, 1, 2, 3};
  for (int k = 0; k < 4; ++k) CTOBJ_set_channel_paint(o, k, Solid(InkOf(painted[std::size_t(k)]), k == 0 ? 0.5 : 1.0));
  ASSERT_EQ(CTOBJ_has_channel_paints(o), 1);
  auto plates = KernelPlates(o);
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(kPlates[p]);
    auto want = [&](int y, int x) {
      const int full = Expected(painted, p, y, x);
      return p == 4 ? (full * 128 + 127) / 255 : full;
    };
    EXPECT_EQ(Mismatches(plates[kPlates[p]], want, 1), 0);
  }
  OBJ_delete(&o);
}

// On an RGBA window the channels of a CT object with paints of their own are painted from
// white in their paints' display colours, each never lighter than the others left it;
// channels without a paint are left out.
TEST_F(ImageDrawing, ChannelPaintsOnTheWindowTakeTheirPaintsColours) {
  OBJ* o = PlacedImage({0, 1, 2, 3});
  PAINT_HANDLE* h = Solid(spot, 1.0);
  const int rgb[3] = {51, 102, 204};
  for (int i = 0; i < 3; ++i) SOLID_of(h->paint)->rgb[i] = float(rgb[i] / 255.0);
  h->paint->flags |= PAI_CLASSIFIED;
  CTOBJ_set_channel_paint(o, 1, h);
  PAINT_HANDLE* second = Solid(INKDB_process_ink("K"), 1.0);
  const int rgb2[3] = {200, 40, 90};
  for (int i = 0; i < 3; ++i) SOLID_of(second->paint)->rgb[i] = float(rgb2[i] / 255.0);
  second->paint->flags |= PAI_CLASSIFIED;
  CTOBJ_set_channel_paint(o, 3, second);
  VISU_BUFFER* window = VISU_new(0, kHeight, 0, kWidth);
  VISU_fill_value(window, 0, 0, 0, 255);
  RenderRgba(o, window, kScale);
  auto want = [&](int y, int x, int k) {
    if (!At(0, y, x)) return 0;  // outside: the black below
    const int v = At(1, y, x), v2 = At(3, y, x);
    return std::min(255 - ((255 - rgb[k]) * v + 127) / 255, 255 - ((255 - rgb2[k]) * v2 + 127) / 255);
  };
  EXPECT_EQ(RgbaMismatches(window, want), 0);
  VISU_release_buffer(&window);
  OBJ_delete(&o);
}

// An image drawn from a buffer the display cache does not keep: once the draw is over the
// window compositor paints from none of it, also after a nested render saved and restored the
// renderer (as the display of a placed document does in the middle of a page).
TEST_F(ImageDrawing, AfterAnUncachedImageTheCompositorHoldsNoneOfItsBuffer) {
  OBJ* o = PlacedImage({0, 1, 2, 3});
  VISU_BUFFER* window = VISU_new(0, kHeight, 0, kWidth);
  VISU_fill_zero(window);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, kScale, 0, 0, kScale};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(window);
    RENDER_object(o);
    RENDER_push();
    RENDER_pop();
    // A fill with what the compositor holds now leaves the window as it was.
    COMPO_fill_rect(0, 3, 0, 3);
    RENDER_flush();
  }
  EXPECT_EQ(Pixel(window, 1, 1), 0u);
  EXPECT_NE(Pixel(window, kTop + 1, kLeft + 1), 0u);
  VISU_release_buffer(&window);
  OBJ_delete(&o);
}

// A CT object with a paint of its own on one channel, its definition finer than the preview
// resolution (80 x 40 pixels at 200 ppi, placed at its size), drawn on the window at 300 ppi: through a preview
// subsampled from the definition's pixels (kept in the definition's cache) when previews are
// on, through the channel painter when they are off; both paint the channel in its paint's
// display colour and leave the others out.
TEST_F(ImageDrawing, ChannelPaintsDrawThroughPreviewsWhenPreviewsAreOn) {
  const double kPerMm = 300 / 25.4;
  const int quality = IO_get_ct_quality();
  IO_set_ct_quality(3);  // real data only when the definition is coarse
  const std::uint8_t values[4] = {60, 130, 90, 200};
  const int rgb[3] = {51, 102, 204};
  for (bool previews : {true, false}) {
    SCOPED_TRACE(previews ? "previews on" : "previews off");
    if (!previews) ::setenv("QUORDIM_ENABLED", "0", 1);
    CTDEF_preview_reset_env();
    ASSERT_EQ(CTDEF_preview_enabled(), previews ? 1 : 0);
    ICT_Image* image = ICT_new(51, 102, 254, 40, 80, 4, 8, nullptr, 1, 0);
    std::vector<std::uint8_t> line(80);
    for (int p = 0; p < 4; ++p)
      for (int r = 0; r < 40; ++r) {
        std::fill(line.begin(), line.end(), values[p]);
        ASSERT_TRUE(ICT_put_byte_line(image, line.data(), r, p + 1, 0));
      }
    OBJ* definition = CTDEF_new_from_image(image);
    ASSERT_NE(definition, nullptr);
    LWQ_FBox box{};
    CTDEF_bbox(definition, &box);
    // In millimetres, the image's corner at (10, 5): device (118.1, 59.1) at 300 ppi.
    const LWQ_TMatrix m{10 - box.xmin, 5 - box.ymin, 1, 0, 0, 1};
    OBJ* o = CTOBJ_new(&m, definition);
    Fill(o, Solid(INKDB_process_ink("K"), 1.0));
    PAINT_HANDLE* h = Solid(spot, 1.0);
    for (int i = 0; i < 3; ++i) SOLID_of(h->paint)->rgb[i] = float(rgb[i] / 255.0);
    h->paint->flags |= PAI_CLASSIFIED;
    CTOBJ_set_channel_paint(o, 1, h);
    if (previews) {
      EXPECT_EQ(DCA_classify(definition, nullptr, 0), CTDEF_preview_mode(definition));
    }
    VISU_BUFFER* window = VISU_new(0, kHeight, 0, kWidth);
    VISU_fill_value(window, 0, 0, 0, 255);
    RenderRgba(o, window, kPerMm);
    EXPECT_EQ(CTDEF_preview_entries(definition) != nullptr, previews);
    // Inside the image (its edges left aside): the channel's ramp at its value; outside black.
    const double x0 = 10 * kPerMm, y0 = 5 * kPerMm;
    const double x1 = x0 + (box.xmax - box.xmin) * kPerMm, y1 = y0 + (box.ymax - box.ymin) * kPerMm;
    auto want = [&](int y, int x, int k) {
      if (x < x0 - 1 || x > x1 || y < y0 - 1 || y > y1) return 0;
      if (x < x0 + 1 || x > x1 - 2 || y < y0 + 1 || y > y1 - 2) return -1000;  // an edge: not checked
      return 255 - ((255 - rgb[k]) * values[1] + 127) / 255;
    };
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k) {
          const int v = want(y, x, k);
          if (v < 0) continue;
          const int got = int((Pixel(window, y, x) >> (16 - 8 * k)) & 255);
          if (std::abs(got - v) > 1 && wrong++ < 5)
            ADD_FAILURE() << "device (" << x << ", " << y << ") channel " << k << ": " << got << " for " << v;
        }
    EXPECT_EQ(wrong, 0);
    VISU_release_buffer(&window);
    OBJ_delete(&o);
  }
  ::unsetenv("QUORDIM_ENABLED");
  CTDEF_preview_reset_env();
  IO_set_ct_quality(quality);
}

// A single-channel image (no colour model: its values are the coverage of its paint) with a fill
// of the spot at a tint: only the spot plate takes it, each value scaled by the tint.
TEST_F(ImageDrawing, ASingleChannelImageTakesItsPaintsInkAtThePaintsTint) {
  for (const double tint : {1.0, 0.5}) {
    SCOPED_TRACE(tint);
    OBJ* o = Placed(Pixels(0, nullptr, 1, 0), 1.0 / kScale);
    ASSERT_EQ(CTDEF_has_data(CTOBJ_of(o)->definition), 1);
    Fill(o, Solid(spot, tint));
    auto plates = KernelPlates(o);
    const int t = int(std::lround(tint * 255));
    for (int p = 0; p < 5; ++p) {
      SCOPED_TRACE(kPlates[p]);
      auto want = [&](int y, int x) { return p == 4 ? (Expected({4}, 4, y, x) * t + 127) / 255 : 0; };
      EXPECT_EQ(Mismatches(plates[kPlates[p]], want, 1), 0);
    }
    OBJ_delete(&o);
  }
}

// On an RGBA window a single-channel image is its fill's display colour at the image's values
// (the value is the coverage of the premultiplied colour) over what lies below.
TEST_F(ImageDrawing, ASingleChannelImageOnTheWindowIsItsFillsColourAtItsValues) {
  OBJ* o = Placed(Pixels(0, nullptr, 1, 2), 1.0);
  ATTR* a = Fill(o, Solid(spot, 1.0));
  PAINT* p = ATTR_get_paint_ref(a)->paint->paint;
  const int rgb[3] = {51, 102, 204};
  for (int i = 0; i < 3; ++i) SOLID_of(p)->rgb[i] = float(rgb[i] / 255.0);
  p->flags |= PAI_CLASSIFIED;
  VISU_BUFFER* window = VISU_new(0, 80, 0, 120);
  VISU_fill_value(window, 255, 255, 255, 255);
  RenderRgba(o, window);
  auto want = [&](int y, int x, int k) {
    const int v = At(2, y, x);
    return (rgb[k] * v + 127) / 255 + 255 - v;
  };
  EXPECT_EQ(RgbaMismatches(window, want), 0);
  VISU_release_buffer(&window);
  OBJ_delete(&o);
}

// A bitmap object is drawn as the coverage of its fill: its set bits take the paint's inks, its
// clear bits leave the plates as they were.
TEST_F(ImageDrawing, ABitmapObjectPaintsItsSetBitsWithItsFill) {
  LWQ_TBitmap* bits = LWQ_BitmapNew(0, kRows - 1, 0, kColumns - 1);
  LWQ_BitmapClear(bits);
  auto set = [](int r, int c) { return (r + c) % 3 == 0; };
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (set(r, c)) LWQ_BitmapSetPixel(bits, r, c);
  const double unit = 1.0 / kScale;
  const LWQ_TMatrix m{kLeft * unit, kTop * unit, kBlock * unit, 0, 0, kBlock * unit};
  OBJ* o = BMPOBJ_new(&m, bits);
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, INKDB_process_ink("M"), 1.0);
  SOLID_add_ink(p, spot, 0.6);
  OBJ_append_attribute(o, FILLPAINT_new_with(PAI_handle_new(p)));
  auto plates = KernelPlates(o);
  const int want[5] = {0, 255, 0, 0, 153};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(kPlates[k]);
    auto expected = [&](int y, int x) {
      const int r = (y - kTop) / kBlock, c = (x - kLeft) / kBlock;
      const bool inside = y >= kTop && x >= kLeft && r < kRows && c < kColumns;
      return inside && set(r, c) ? want[k] : 0;
    };
    EXPECT_EQ(Mismatches(plates[kPlates[k]], expected, 1), 0);
  }
  OBJ_delete(&o);
}

// The ink mappings of fills: images scale the colour and the opacity by the value, line work
// takes the colour at the value with the paint's own opacity (values premultiplied by the
// alpha row); one ink at full tint asked for solid only needs no mapping; a missing paint has
// none.
TEST_F(ImageDrawing, InkMappingsOfFills) {
  const int mode = SEP_get_mode();
  PBUF* b = PBUF_new_alpha(0, 4, 0, 4, SEP_count_mode(mode));
  PBUF_clear(b);
  RENDER_SCOPE scope;
  RENDER_set_composite_buffer(b, nullptr, 1);
  struct Case {
    double tint, opacity;
    int image, solidOnly;
    bool mapping;
    int entry255, alpha0, alpha255;  // alpha -1: no alpha row
  };
  for (const Case c : {Case{0.5, 1.0, 1, 0, true, 128, 0, 255}, Case{0.5, 1.0, 0, 0, true, 128, -1, -1},
                       Case{0.5, 0.5, 0, 0, true, 64, 128, 128}, Case{0.5, 0.5, 1, 0, true, 64, 0, 128},
                       Case{1.0, 1.0, 0, 1, false, 0, 0, 0}, Case{0.5, 1.0, 0, 1, true, 128, -1, -1}}) {
    SCOPED_TRACE(testing::Message() << c.tint << " " << c.opacity << " " << c.image << " " << c.solidOnly);
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
    ATTR* a = Fill(o, Solid(spot, c.tint, c.opacity));
    LINEBUF* mapping = nullptr;
    const Compo_TInkSet* inks = nullptr;
    ASSERT_EQ(DCA_ink_mapping(c.image, a, &mapping, &inks, c.solidOnly), 1);
    ASSERT_NE(inks, nullptr);
    EXPECT_EQ(inks->Count(), 1);
    ASSERT_EQ(mapping != nullptr, c.mapping);
    if (mapping) {
      ASSERT_EQ(mapping->length, 256);
      EXPECT_EQ(mapping->data[0], 0);
      EXPECT_NEAR(mapping->data[255], c.entry255, 1);
      if (c.alpha0 < 0) {
        EXPECT_EQ(mapping->alpha, nullptr);
      } else {
        ASSERT_NE(mapping->alpha, nullptr);
        EXPECT_NEAR(mapping->alpha[0], c.alpha0, 1);
        EXPECT_NEAR(mapping->alpha[255], c.alpha255, 1);
      }
    }
    OBJ_delete(&o);
  }
  OBJ* bare = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* none = FILLPAINT_new();
  OBJ_append_attribute(bare, none);
  LINEBUF* mapping = nullptr;
  const Compo_TInkSet* inks = nullptr;
  EXPECT_EQ(DCA_ink_mapping(0, none, &mapping, &inks, 0), 0);
  EXPECT_EQ(mapping, nullptr);
  OBJ_delete(&bare);
  RENDER_flush();
  PBUF_free(&b);
}

// A CMYK TIFF written and decoded by libtiff, placed at 4 x 4 device pixels a pixel, drawn in
// full-window mode 2 with a display list of a magenta rectangle that covers part of the image
// and sticks out above it: the image and the list are composed into one image of the object's
// device rectangle, so every plate shows libtiff's samples, the rectangle knocking them out on
// the image and nothing of it beyond the image. Without the mode the list is not drawn.
TEST_F(ImageDrawing, AComposedImageOfACtAndADisplayListKeepsLibtiffsPixels) {
  const std::string tif = (folder / "placed.tif").string();
  auto sample = [](int p, int r, int c) { return std::uint8_t(2 + (61 * p + 13 * r + 7 * c) % 251); };
  {
    TIFF* t = TIFFOpen(tif.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kColumns);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<std::uint8_t> line(std::size_t(kColumns) * 4);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c)
        for (int p = 0; p < 4; ++p) line[std::size_t(c) * 4 + std::size_t(p)] = sample(p, r, c);
      ASSERT_EQ(TIFFWriteScanline(t, line.data(), std::uint32_t(r), 0), 1);
    }
    TIFFClose(t);
  }
  // libtiff's pixels, plane by plane: what the plates must show.
  std::vector<std::vector<std::uint8_t>> peer(4, std::vector<std::uint8_t>(std::size_t(kRows) * kColumns));
  {
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(t)));
    for (int r = 0; r < kRows; ++r) {
      ASSERT_EQ(TIFFReadScanline(t, line.data(), std::uint32_t(r), 0), 1);
      for (int c = 0; c < kColumns; ++c)
        for (int p = 0; p < 4; ++p)
          peer[std::size_t(p)][std::size_t(r) * kColumns + std::size_t(c)] = line[std::size_t(c) * 4 + std::size_t(p)];
    }
    TIFFClose(t);
  }
  ICT_Image* image = ICT_new(kRows * 10, kColumns * 10, 254, kRows, kColumns, 4, 8, nullptr, 1, 0);
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < kRows; ++r)
      ASSERT_TRUE(ICT_put_byte_line(image, peer[std::size_t(p)].data() + std::size_t(r) * kColumns, r, p + 1, 0));
  OBJ* placed = Placed(image, 1.0 / kScale);
  Fill(placed, Solid(INKDB_process_ink("K"), 1.0));
  // Device x 48 to 64, y 12 to 32: the image starts at row 20.
  constexpr int kX0 = 48, kX1 = 64, kY0 = 12, kY1 = 32;
  const double unit = 1.0 / kScale;
  OBJ* over = CNTOBJ_new_rectangle(kX0 * unit, kY0 * unit, (kX1 - kX0) * unit, (kY1 - kY0) * unit);
  Fill(over, Solid(INKDB_process_ink("M"), 1.0));
  RENDER_DL_ENTRY entry{};
  entry.object = over;
  SGL list{};
  SGL_append(&list, &entry);

  auto render = [&](int fullWindowMode) {
    const int mode = SEP_get_mode();
    const int n = SEP_count_mode(mode);
    PBUF* b = PBUF_new_alpha(0, kHeight, 0, kWidth, n);
    PBUF_clear(b);
    const int depth = RENDER_depth();
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, kScale, 0, 0, kScale};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_composite_buffer(b, nullptr, 1);
      const int fullWindow = RENDER_set_full_window_vignettes(1);
      const int previous = RENDER_set_full_window_mode(fullWindowMode);
      void* previousList = RENDER_set_display_list(&list);
      RENDER_object(placed);
      RENDER_set_display_list(previousList);
      RENDER_set_full_window_mode(previous);
      RENDER_set_full_window_vignettes(fullWindow);
      RENDER_flush();
    }
    EXPECT_EQ(RENDER_depth(), depth);
    std::map<std::string, std::vector<std::uint8_t>> plates;
    const char* letters[4] = {"C", "M", "Y", "K"};
    for (int i = 0; i < n; ++i) {
      SEP_RECORD* s = SEP_get(i, mode);
      INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
      std::string name = "Spot";
      for (int k = 0; k < 4; ++k)
        if (ink == INKDB_process_ink(letters[k])) name = kPlates[k];
      const std::uint8_t* p = PBUF_plane(b, i);
      plates[name].assign(p, p + kWidth * kHeight);
    }
    PBUF_free(&b);
    return plates;
  };
  for (int fullWindowMode : {2, 1}) {
    SCOPED_TRACE(fullWindowMode);
    auto plates = render(fullWindowMode);
    for (int p = 0; p < 5; ++p) {
      SCOPED_TRACE(kPlates[p]);
      ASSERT_TRUE(plates.count(kPlates[p]));
      auto want = [&](int y, int x) {
        const int r = (y - kTop) / kBlock, c = (x - kLeft) / kBlock;
        if (y < kTop || x < kLeft || r >= kRows || c >= kColumns) return 0;
        if (fullWindowMode == 2 && y >= kY0 && y < kY1 && x >= kX0 && x < kX1) return p == 1 ? 255 : 0;
        return p < 4 ? int(peer[std::size_t(p)][std::size_t(r) * kColumns + std::size_t(c)]) : 0;
      };
      EXPECT_EQ(Mismatches(plates[kPlates[p]], want, 0), 0);
    }
  }
  OBJ_delete(&over);
  OBJ_delete(&placed);
}

}  // namespace
