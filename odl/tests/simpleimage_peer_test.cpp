// The simple-image pipe against libtiff and ImageMagick: TIFF files made at test time are read
// with libtiff and sent through the pipe by a producer; a scripted next component makes a
// request, and the pixels it receives are compared with the same conversion done by
// ImageMagick (or libtiff) on the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "simpleimage_test_support.h"

namespace {

// Returns what the command writes to standard output. Bytes are appended by count, so image data
// with zero bytes in it survives. The exit status is dropped: a command that fails shows up as
// short or empty output, and MaxDiff() answers 256 when that length differs from the pipe's.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}
// The shell's own lookup finds the tool through PATH without running it; system() returns 0 only
// when the lookup succeeds.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
// The directory is requested on each call. If it already exists, mkdir fails and the result is
// ignored, so no caller has to prepare it. mkdir makes one level only, so the parent has to exist.
std::string Tmp(const std::string& name) {
  ::mkdir(QX_TEST_TMP_DIR, 0755);
  return std::string(QX_TEST_TMP_DIR) + "/simpleimage-" + name;
}
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The test images, made once per run from ImageMagick's built-in rose (70 x 46).
std::string Make(const std::string& name) {
  // Only files that were made successfully enter the map, so a failed name is tried again at the
  // next call. For the others the path comes straight from the map, and tests can call Make()
  // again wherever they need the file name.
  static std::map<std::string, std::string> made;
  if (made.count(name)) return made[name];
  const std::string f = Tmp(name + ".tif");
  std::string cmd;
  if (name == "p1") cmd = "convert rose: -colors 2 -type Palette -depth 1 '" + f + "'";
  if (name == "p4") cmd = "convert rose: -colors 16 -type Palette -depth 4 '" + f + "'";
  if (name == "p8") cmd = "convert rose: -type Palette -depth 8 '" + f + "'";
  // tiffmedian turns an RGB file into a palette file, so an RGB copy is written first.
  if (name == "median") cmd = "convert rose: '" + f + ".rgb.tif' && tiffmedian '" + f + ".rgb.tif' '" + f + "'";
  if (name == "cmyk") cmd = "convert rose: -colorspace CMYK -depth 8 '" + f + "'";
  // Built from the contiguous file, so both CMYK files hold the same samples and one ImageMagick
  // reading serves as the expected result for either. If that file can't be made, the inner call
  // gives an empty path, tiffcp fails and this call returns an empty string too.
  if (name == "cmykp") cmd = "tiffcp -p separate '" + Make("cmyk") + "' '" + f + "'";
  if (name == "g1") cmd = "convert rose: -monochrome -depth 1 '" + f + "'";
  if (name == "g8") cmd = "convert rose: -colorspace Gray -depth 8 '" + f + "'";
  if (name == "g16") cmd = "convert rose: -colorspace Gray -depth 16 '" + f + "'";
  // Alpha rises from left to right, from 0.3 in column 0 to 0.3 + 0.7 * 69 / 70 = 0.99 in the
  // last. It never reaches 0, so premultiplied colour can be recovered by division in every
  // column.
  if (name == "ua" || name == "aa")
    cmd = "convert rose: -alpha set -channel A -fx '0.3+0.7*i/w' +channel -define tiff:alpha=" +
          std::string(name == "ua" ? "unassociated" : "associated") + " '" + f + "'";
  // An unknown name leaves cmd empty and ends here too, before a command is run.
  if (cmd.empty() || std::system((cmd + " 2>/dev/null").c_str()) != 0) return "";
  return made[name] = f;
}

// A TIFF as libtiff reads it.
struct Tiff {
  uint32_t w = 0, h = 0;
  // extra is the kind of the first extra sample. 0 stands both for no extra sample and for one of
  // unspecified kind, so Produce() announces alpha only for the associated and unassociated kinds.
  uint16_t bps = 0, spp = 0, photometric = 0, planar = 1, extra = 0;
  // Red, green and blue of the palette as 16-bit values; empty for an image without a palette.
  std::vector<uint16_t> map[3];
  // Per row, the scanline of each sample plane (one entry when contiguous).
  std::vector<std::vector<std::vector<uint8_t>>> rows;
};

// Returns false when the file can't be opened or a line can't be read. The colour map and the
// extra-sample list belong to libtiff and go away with the handle, so their contents are copied
// before TIFFClose().
bool Read(const std::string& file, Tiff* t) {
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return false;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t->w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t->h);
  // The Defaulted calls supply the TIFF default when a tag is absent; bits per sample, for
  // instance, then reads as 1.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t->bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t->spp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t->photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t->planar);
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count) t->extra = kinds[0];
  if (t->photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *r, *g, *b;
    TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b);
    // One entry per possible pixel value: 2 at 1 bit, 16 at 4 bits, 256 at 8 bits.
    const size_t n = size_t(1) << t->bps;
    t->map[0].assign(r, r + n);
    t->map[1].assign(g, g + n);
    t->map[2].assign(b, b + n);
  }
  // For separate planes libtiff gives the size of one plane's line, otherwise that of the whole
  // row. A CMYK row of 70 pixels at 8 bits is 4 lines of 70 bytes or one of 280.
  const tsize_t size = TIFFScanlineSize(tif);
  const uint16_t planes = t->planar == PLANARCONFIG_SEPARATE ? t->spp : 1;
  t->rows.assign(t->h, std::vector<std::vector<uint8_t>>(planes, std::vector<uint8_t>(size_t(size))));
  // Separate planes are stored plane after plane: read them in that order.
  for (uint16_t s = 0; s < planes; ++s)
    for (uint32_t y = 0; y < t->h; ++y)
      if (TIFFReadScanline(tif, t->rows[y][s].data(), y, s) < 0) {
        TIFFClose(tif);
        return false;
      }
  TIFFClose(tif);
  return true;
}

// How the producer names the colours of a separated image's planes: the colorant numbers and
// values (percent) of each plane's colour.
struct PlaneColour {
  // values[i] is the percentage of colorants[i]. Callers leave out the ending 0, which Produce()
  // appends.
  std::vector<int32_t> colorants;
  std::vector<double> values;
};

struct Produced {
  // The pipe's last answer: -1 is a refusal, and a value below -1 is a request that was still open
  // when the rounds ran out.
  int32_t result = 0;
  int rounds = 0;
};

// Sends the image the way a producer of the stream does; region requests are done here by
// cropping, every other request is left to the pipe by re-sending the same image.
Produced Produce(SimpleImageChainFixture& f, const Tiff& t, std::vector<PlaneColour> colours = {}) {
  // colours is a copy, so the defaults and ending zeros added below don't reach the caller's list.
  // Colorants and colours are defined before the first offer, whose mode refers to them by number.
  ColorantAttributes a{1, ODL_COLORANT_NORMAL};
  uint32_t planes = t.spp;
  int32_t type = ODL_SINGLE_TONE, alpha = ODL_ALPHA_NONE, dataType = ODL_BASIC;
  if (t.photometric == PHOTOMETRIC_PALETTE) {
    f.pipe->DefColorant(1, "$display", "Red", &a);
    f.pipe->DefColorant(2, "$display", "Green", &a);
    f.pipe->DefColorant(3, "$display", "Blue", &a);
    const int32_t rgb[4] = {1, 2, 3, 0};
    for (size_t i = 0; i < t.map[0].size(); ++i) {
      // 65535 / 655.35 = 100, so a 16-bit map entry becomes a percentage.
      const double v[3] = {t.map[0][i] / 655.35, t.map[1][i] / 655.35, t.map[2][i] / 655.35};
      // Colour numbers start at 1: pixel value 0 is colour 1, and value 255 of an 8-bit palette is
      // colour 256.
      f.pipe->DefColor(static_cast<int32_t>(i + 1), rgb, v);
    }
    type = ODL_INDEXED;
  } else if (t.photometric == PHOTOMETRIC_SEPARATED) {
    const char* inks[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int32_t i = 0; i < 4; ++i) f.pipe->DefColorant(i + 1, "process", inks[i], &a);
    // Colorants 5 and 6 are there for callers whose planes carry a spot instead of, or next to, a
    // process ink. When no colours are passed in, planes 1 to 4 get the four process inks at 100
    // percent.
    f.pipe->DefColorant(5, "designer", "Spot", &a);
    f.pipe->DefColorant(6, "designer", "Spot2", &a);
    if (colours.empty())
      for (int32_t i = 0; i < 4; ++i) colours.push_back({{i + 1}, {100}});
  } else if (t.photometric == PHOTOMETRIC_RGB) {
    const char* inks[3] = {"Red", "Green", "Blue"};
    for (int32_t i = 0; i < 3; ++i) {
      f.pipe->DefColorant(i + 1, "$display", inks[i], &a);
      colours.push_back({{i + 1}, {100}});
    }
    if (t.extra) alpha = t.extra == EXTRASAMPLE_ASSOCALPHA ? ODL_ALPHA_PREMULTIPLIED : ODL_ALPHA_NORMAL;
  } else {
    f.pipe->DefColorant(1, "process", "Black", &a);
    colours.push_back({{1}, {100}});
    // Light values: the ink is their inversion.
    if (t.photometric == PHOTOMETRIC_MINISBLACK) dataType = ODL_BASIC_INVERTED;
  }
  std::vector<uint32_t> index;
  for (size_t i = 0; i < colours.size(); ++i) {
    // A 0 ends the colorant list, as in the fixed rgb list above; the values get one as well, so
    // both lists keep the same length.
    colours[i].colorants.push_back(0);
    colours[i].values.push_back(0);
    f.pipe->SetColor(static_cast<int32_t>(i + 1), colours[i].colorants.data(), colours[i].values.data());
    index.push_back(static_cast<uint32_t>(i + 1));
  }
  // A palette image has a single plane, and its entry is the number of the first palette colour.
  if (type == ODL_INDEXED) index = {1};
  // Samples of one pixel lie side by side only in a contiguous file with several of them. A
  // single-sample image has the same bytes either way and is offered as line-interleaved.
  const int32_t organisation =
      t.spp > 1 && t.planar == PLANARCONFIG_CONTIG ? ODL_PIXEL_INTERLEAVED : ODL_LINE_INTERLEAVED;
  uint32_t top = 0, bottom = t.h, left = 0, right = t.w;
  Produced out;
  // Each round offers the image again under the next request number until it is accepted or
  // refused. The limit ends a script that keeps asking: the result then still holds the open
  // request, so a test that expects 0 fails instead of hanging.
  for (uint32_t request = 0; request < 20; ++request) {
    ++out.rounds;
    OfferedDataMode mode = Mode(bottom - top, right - left, t.bps, alpha, organisation, dataType, index.data());
    // Set to the defaults again in each round, so a wish from an earlier round isn't taken for a
    // new one.
    RequestedDataMode requested = ODL_DefaultRequestedMode(mode);
    // Starts as 1, 2, 3 and so on, which keeps each plane in its place. The vector owns the
    // numbers and has to outlive the ObjectImage() call.
    std::vector<uint32_t> poi(planes);
    for (uint32_t i = 0; i < planes; ++i) poi[i] = i + 1;
    requested.planesOfInterest = poi.data();
    const double m[6] = {1, 0, 0, 1, 0, 0};
    out.result = f.pipe->ObjectImage(9, "rose", type, m, planes, request, 0, &mode, &requested, nullptr);
    // bottom and right are exclusive. The region changes the size in the next offer's mode and
    // later decides which rows and bytes are sent.
    if (out.result == ODL_RequestRegionOfInterest) {
      top = static_cast<uint32_t>(requested.top);
      bottom = static_cast<uint32_t>(requested.bottom);
      left = static_cast<uint32_t>(requested.left);
      right = static_cast<uint32_t>(requested.right);
      continue;
    }
    if (out.result < -1) continue;  // nothing else is done here: offer the same again
    // After a refusal neither data nor EndObjectImage() may follow.
    if (out.result == -1) return out;
    // The data, cropped to the region (whole bytes: regions start on byte boundaries here).
    const uint32_t bitsPerPixel = t.bps * (organisation == ODL_PIXEL_INTERLEAVED ? t.spp : 1);
    // Columns 10 to 50 at 8 bits give from = 10 and length = 40; a full 1-bit row of 70 pixels
    // gives 0 and (70 + 7) / 8 = 9.
    const size_t from = size_t(left) * bitsPerPixel / 8, length = (size_t(right - left) * bitsPerPixel + 7) / 8;
    for (uint32_t y = top; y < bottom; ++y) {
      std::vector<uint8_t> row;
      // With separate planes this puts the line of plane 1 first, then that of plane 2 and so on,
      // which is line-interleaved order.
      for (auto& plane : t.rows[y]) row.insert(row.end(), plane.begin() + from, plane.begin() + from + length);
      if (organisation == ODL_PIXEL_INTERLEAVED) {
        // Pixel-interleaved rows go out whole, because a receiver of such data throws on a chunk
        // that ends inside a pixel.
        f.pipe->Binary(static_cast<int64_t>(row.size()), row.data());
      } else {
        // 37 divides neither 70 nor 280, so chunks end inside lines and the receiver has to join
        // them: a 70-byte row goes as 37 and 33.
        for (size_t i = 0; i < row.size(); i += 37)
          f.pipe->Binary(static_cast<int64_t>(std::min<size_t>(37, row.size() - i)), row.data() + i);
      }
    }
    f.pipe->EndObjectImage();
    return out;
  }
  return out;
}

// The largest difference of two byte strings of equal length (256 when the lengths differ).
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Two bytes differ by 255 at most, so 256 fails at each tolerance used here.
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

// Pixel-interleaved n-channel bytes split into line-interleaved rows.
std::vector<uint8_t> ToLines(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, uint32_t n) {
  // For w = 2 and n = 3 the row r0 g0 b0 r1 g1 b1 becomes r0 r1 g0 g1 b0 b1.
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t c = 0; c < n; ++c)
      for (uint32_t x = 0; x < w; ++x) out.push_back(pixels[(size_t(y) * w + x) * n + c]);
  return out;
}

class SimpleImagePeer : public ::testing::Test {
 protected:
  // A skip in SetUp() keeps the test body from running, so a machine without the tools reports
  // skipped tests and not failed ones.
  void SetUp() override {
    if (!Have("convert") || !Have("tiffcp") || !Have("tiffmedian"))
      GTEST_SKIP() << "ImageMagick or libtiff tools missing";
  }
  // Uses EXPECT because a fatal assertion can't stand in a function that returns a value. After a
  // failure the test goes on with a Tiff that may still hold its defaults.
  Tiff Load(const std::string& name) {
    Tiff t;
    const std::string f = Make(name);
    EXPECT_FALSE(f.empty()) << name;
    EXPECT_TRUE(!f.empty() && Read(f, &t)) << name;
    return t;
  }
  // Scripts change the plane list in place. Entry i belongs to input plane i + 1 and holds its
  // position in the output, counted from 1; 0 drops the plane.
  static uint32_t* Poi(RequestedDataMode* r) { return const_cast<uint32_t*>(r->planesOfInterest); }
};

TEST_F(SimpleImagePeer, PalettesAreDeIndexed) {
  for (const char* name : {"p1", "p4", "p8", "median"}) {
    SCOPED_TRACE(name);
    Tiff t = Load(name);
    ASSERT_EQ(t.photometric, PHOTOMETRIC_PALETTE);
    SimpleImageChainFixture f;
    // The wishes come one at a time: the type first, then the organisation once the offer is no
    // longer indexed. Pixel order is needed because ImageMagick's rgb: output is
    // pixel-interleaved.
    f.sink->script = [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
      if (o.type == ODL_INDEXED) return ODL_RequestImageTypeChange;
      if (o.mode.organisation != ODL_PIXEL_INTERLEAVED) {
        r->organisation = ODL_PIXEL_INTERLEAVED;
        return ODL_RequestDataOrganisationChange;
      }
      return 0;
    };
    ASSERT_EQ(Produce(f, t).result, 0);
    ASSERT_EQ(f.sink->images.size(), 1u);
    const SinkImage& got = f.sink->images[0];
    EXPECT_EQ(got.offer.planes, 3u);
    // With position 0, rfind() can match only at the start, which makes this a prefix test.
    EXPECT_EQ(got.offer.name.rfind("rose-deidx(", 0), 0u);
    EXPECT_EQ(got.ends, 1);
    const auto want = Bytes(Shell("convert '" + Make(name) + "' -depth 8 rgb:-"));
    EXPECT_LE(MaxDiff(got.data, want), 1);
  }
}

TEST_F(SimpleImagePeer, RegionsAreCutByTheProducerAndTheChainFollows) {
  Tiff t = Load("p8");
  SimpleImageChainFixture f;
  f.sink->script = [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
    // 46 rows mean the uncut image. The next offer has 20, so the region is asked for once and the
    // script moves on to the type change.
    if (o.mode.rows == 46) {
      r->top = 6;
      r->bottom = 26;
      r->left = 10;
      r->right = 50;
      return ODL_RequestRegionOfInterest;
    }
    if (o.type == ODL_INDEXED) return ODL_RequestImageTypeChange;
    return 0;
  };
  ASSERT_EQ(Produce(f, t).result, 0);
  ASSERT_EQ(f.sink->images.size(), 1u);
  const SinkImage& got = f.sink->images[0];
  EXPECT_EQ(got.offer.mode.rows, 20u);
  EXPECT_EQ(got.offer.mode.columns, 40u);
  // The geometry is width, height, left, top: 50 - 10 = 40 and 26 - 6 = 20. The script accepts
  // line-interleaved data, so ImageMagick's pixels are rearranged before the comparison.
  const auto want = Bytes(Shell("convert '" + Make("p8") + "' -crop 40x20+10+6 +repage -depth 8 rgb:-"));
  EXPECT_LE(MaxDiff(got.data, ToLines(want, 40, 20, 3)), 1);
}

TEST_F(SimpleImagePeer, SeparationsAsCases) {
  const std::string cmyk = "'" + Make("cmyk") + "'";
  const std::string raw = Shell("convert " + cmyk + " -depth 8 cmyk:-");
  // One ink as a gray image whose bytes are the ink values. The options in more come after
  // -separate and act on that image.
  auto channel = [&](const char* c, const std::string& more = "") {
    return Bytes(Shell("convert " + cmyk + " -channel " + c + " -separate " + more + " -depth 8 gray:-"));
  };
  // Line y of each plane in turn, the line-interleaved order. The first plane's size ends the
  // loop, so the others must be at least as long.
  auto concat = [](std::vector<std::vector<uint8_t>> planes, uint32_t w) {
    std::vector<uint8_t> out;
    for (size_t y = 0; y * w < planes[0].size(); ++y)
      for (auto& p : planes) out.insert(out.end(), p.begin() + y * w, p.begin() + (y + 1) * w);
    return out;
  };
  const auto C = channel("C"), M = channel("M"), Y = channel("Y"), K = channel("K");
  // The larger of cyan and magenta at each pixel, which is what merging two planes of ink values
  // has to give.
  const auto CM = Bytes(Shell("convert \\( " + cmyk + " -channel C -separate \\) \\( " + cmyk +
                              " -channel M -separate \\) -evaluate-sequence max -depth 8 gray:-"));
  struct Case {
    const char* what;
    const char* file;
    std::vector<PlaneColour> colours;
    ImageSink::Script script;
    uint32_t planes;
    std::vector<uint8_t> want;
    // 0 where samples are only moved, inverted or compared; 1 where they are scaled and rounding
    // may differ.
    int tolerance;
  } cases[] = {
      {"contiguous to line-interleaved",
       "cmyk",
       {},
       [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
         if (o.mode.organisation == ODL_LINE_INTERLEAVED) return 0;
         r->organisation = ODL_LINE_INTERLEAVED;
         return ODL_RequestDataOrganisationChange;
       },
       4,
       ToLines(Bytes(raw), 70, 46, 4),
       0},
      {"planar to pixel-interleaved",
       "cmykp",
       {},
       [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
         if (o.mode.organisation == ODL_PIXEL_INTERLEAVED) return 0;
         r->organisation = ODL_PIXEL_INTERLEAVED;
         return ODL_RequestDataOrganisationChange;
       },
       4,
       Bytes(raw),
       0},
      {"black plane of interest",
       "cmyk",
       {},
       [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
         if (o.planes == 1) return 0;
         uint32_t* poi = Poi(r);
         // Drops cyan, magenta and yellow and moves black to the first place; a single remaining
         // plane then shows that it is done.
         poi[0] = poi[1] = poi[2] = 0;
         poi[3] = 1;
         return ODL_RequestPlanesOfInterest;
       },
       1,
       K,
       0},
      {"magenta and cyan swapped, planar",
       "cmykp",
       {},
       [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
         // The swapped image still has four planes and the same layout, so the request number has
         // to end the asking.
         if (o.request > 0) return 0;
         uint32_t* poi = Poi(r);
         poi[0] = 2;
         poi[1] = 1;
         return ODL_RequestPlanesOfInterest;
       },
       4,
       concat({M, C, Y, K}, 70),
       0},
      {"inversion",
       "cmyk",
       {},
       [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
         if (o.mode.dataType == ODL_BASIC_INVERTED) return 0;
         r->dataType = ODL_BASIC_INVERTED;
         return ODL_RequestDataTypeChange;
       },
       4,
       Bytes(Shell("convert " + cmyk + " -negate -depth 8 cmyk:-")),
       0},
      {"merged planes: cyan and magenta carry one spot",
       "cmykp",
       {{{5}, {100}}, {{5}, {100}}, {{3}, {100}}, {{4}, {100}}},
       [](const SinkOffer& o, RequestedDataMode*) -> int32_t {
         // Planes 1 and 2 both carry colorant 5, so one plane remains for it and three in all.
         return o.planes == 4 ? int32_t(ODL_RequestSimplifyColorantsInColors) : 0;
       },
       3,
       concat({CM, Y, K}, 70),
       0},
      {"one colorant per plane: black also carries a spot",
       "cmykp",
       {{{1}, {100}}, {{2}, {100}}, {{3}, {100}}, {{4, 6}, {100, 100}}},
       [](const SinkOffer& o, RequestedDataMode*) -> int32_t {
         // Black's plane holds colorants 4 and 6 at 100 percent each. Giving each its own plane
         // repeats the data, hence K twice.
         return o.planes == 4 ? int32_t(ODL_RequestOneColorantPerColor) : 0;
       },
       5,
       concat({C, M, Y, K, K}, 70),
       0},
      {"percentages: cyan at 50 %",
       "cmykp",
       {{{1}, {50}}, {{2}, {100}}, {{3}, {100}}, {{4}, {100}}},
       [](const SinkOffer& o, RequestedDataMode*) -> int32_t {
         return o.request == 0 ? int32_t(ODL_RequestSimplifyColorantPercentages) : 0;
       },
       4,
       concat({channel("C", "+channel -evaluate multiply 0.5"), M, Y, K}, 70),
       1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tiff t = Load(c.file);
    SimpleImageChainFixture f;
    f.sink->script = c.script;
    ASSERT_EQ(Produce(f, t, c.colours).result, 0);
    ASSERT_EQ(f.sink->images.size(), 1u);
    EXPECT_EQ(f.sink->images[0].offer.planes, c.planes);
    EXPECT_LE(MaxDiff(f.sink->images[0].data, c.want), c.tolerance);
  }
}

TEST_F(SimpleImagePeer, GrayImagesAsCases) {
  for (const char* name : {"g1", "g8", "g16"}) {
    SCOPED_TRACE(name);
    Tiff t = Load(name);
    SimpleImageChainFixture f;
    // Ink values wanted: the light values of min-is-black data inverted.
    f.sink->script = [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
      // 16-bit data is taken as offered, so no request is made for it.
      if (o.mode.dataType == ODL_BASIC || o.mode.bits == 16) return 0;
      r->dataType = ODL_BASIC;
      return ODL_RequestDataTypeChange;
    };
    ASSERT_EQ(Produce(f, t).result, 0);
    ASSERT_EQ(f.sink->images.size(), 1u);
    const std::vector<uint8_t>& got = f.sink->images[0].data;
    if (t.bps == 16) {
      // Nobody asks to change it: the data pass untouched, in the producer's chunks.
      std::vector<uint8_t> want;
      for (auto& row : t.rows) want.insert(want.end(), row[0].begin(), row[0].end());
      EXPECT_EQ(got, want);
      EXPECT_EQ(f.sink->images[0].offer.mode.dataType, ODL_BASIC_INVERTED);
      continue;
    }
    const auto negated = Bytes(Shell("convert '" + Make(name) + "' -negate -depth 8 gray:-"));
    if (t.bps == 8) {
      EXPECT_EQ(got, negated);
      continue;
    }
    ASSERT_EQ(got.size(), size_t(46) * 9);
    // Pixel x sits in byte x / 8, highest bit first: x = 10 is bit 5 of byte 1. ImageMagick's
    // 8-bit value counts as ink from 128 up. Counting gives one message instead of up to 3220.
    int wrong = 0;
    for (uint32_t y = 0; y < 46; ++y)
      for (uint32_t x = 0; x < 70; ++x)
        wrong += ((got[y * 9 + x / 8] >> (7 - x % 8)) & 1) != (negated[y * 70 + x] >= 128);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(SimpleImagePeer, AlphaAsCases) {
  // Premultiplying unassociated alpha, against libtiff's RGBA reader (which premultiplies).
  {
    Tiff t = Load("ua");
    SimpleImageChainFixture f;
    f.sink->script = [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
      if (o.mode.alpha == ODL_ALPHA_PREMULTIPLIED) return 0;
      r->alpha = ODL_ALPHA_PREMULTIPLIED;
      return ODL_RequestAlphaPlaneChange;
    };
    ASSERT_EQ(Produce(f, t).result, 0);
    ASSERT_EQ(f.sink->images.size(), 1u);
    TIFF* tif = TIFFOpen(Make("ua").c_str(), "r");
    ASSERT_TRUE(tif);
    std::vector<uint32_t> rgba(70 * 46);
    // libtiff's plain RGBA reader starts at the bottom row; the top-left orientation gives the
    // rows in the pipe's order.
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, 70, 46, rgba.data(), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    std::vector<uint8_t> want;
    for (uint32_t p : rgba)
      for (uint32_t v : {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p), TIFFGetA(p)}) want.push_back(static_cast<uint8_t>(v));
    // The premultiply process divides by 256 and libtiff by 255: 200 at alpha 250 gives 195 on one
    // side and 196 on the other.
    EXPECT_LE(MaxDiff(f.sink->images[0].data, want), 1);
  }
  // Dropping alpha, against ImageMagick: exact.
  {
    Tiff t = Load("ua");
    SimpleImageChainFixture f;
    f.sink->script = [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
      if (o.mode.alpha == ODL_ALPHA_NONE) return 0;
      r->alpha = ODL_ALPHA_NONE;
      return ODL_RequestAlphaPlaneChange;
    };
    ASSERT_EQ(Produce(f, t).result, 0);
    EXPECT_EQ(f.sink->images[0].offer.name, "rose-noalpha");
    EXPECT_EQ(f.sink->images[0].data, Bytes(Shell("convert '" + Make("ua") + "' -alpha off -depth 8 rgb:-")));
  }
  // De-premultiplying associated alpha, against ImageMagick's reading of the file.
  {
    Tiff t = Load("aa");
    SimpleImageChainFixture f;
    f.sink->script = [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
      if (o.mode.alpha == ODL_ALPHA_NORMAL) return 0;
      r->alpha = ODL_ALPHA_NORMAL;
      return ODL_RequestAlphaPlaneChange;
    };
    ASSERT_EQ(Produce(f, t).result, 0);
    // Both sides divide the same stored bytes, but a fraction can be dropped or rounded: 100 at
    // alpha 200 is 127.5.
    EXPECT_LE(MaxDiff(f.sink->images[0].data, Bytes(Shell("convert '" + Make("aa") + "' -depth 8 rgba:-"))), 1);
  }
}

}  // namespace
