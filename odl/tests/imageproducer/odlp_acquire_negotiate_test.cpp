// Image negotiation of the image-file producer on real files: each request of the consumer
// (planes of interest, region, organisation, alpha, data type, sampling, de-indexing) against
// the rows cut and converted directly from libtiff's decoding.
#include <dig/dig_core.h>
#include <dim/dim_core.h>
#include <dim/dim_twrap.h>
#include <ftd/ftd_core.h>
#include <gtest/gtest.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_image_ticket.h>
#include <unistd.h>

#include <filesystem>

#include "acquire_test_support.h"

using namespace acqtest;

namespace {

// libtiff's samples of a chunky 8-bit file: sample (x, y, c).
struct Samples {
  uint32_t w = 0, h = 0;
  uint16_t spp = 0;
  std::vector<uint8_t> v;
  uint8_t At(uint32_t x, uint32_t y, uint32_t c) const { return v[(size_t{y} * w + x) * spp + c]; }
};

Samples Decode(const std::string& path) {
  tifftest::Image img;
  EXPECT_TRUE(tifftest::ReadWithLibtiff(path, img));
  return Samples{img.width, img.height, img.spp, img.rows};
}

std::string Cmyk() {
  static const std::string path = [] {
    const std::string p = TempPath("neg_cmyk.tif");
    TiffSpec s;
    s.spp = 4;
    s.photometric = PHOTOMETRIC_SEPARATED;
    EXPECT_TRUE(WriteSpecTiff(p, s));
    return p;
  }();
  return path;
}

std::string Rgba() {
  static const std::string path = [] {
    const std::string p = TempPath("neg_rgba.tif");
    TiffSpec s;
    s.spp = 4;
    s.photometric = PHOTOMETRIC_RGB;
    s.extraAlpha = 1;
    EXPECT_TRUE(WriteSpecTiff(p, s));
    return p;
  }();
  return path;
}

// The chosen samples of a region laid out in an organisation.
std::vector<uint8_t> Cut(const Samples& s, std::vector<uint32_t> channels, uint32_t r0, uint32_t r1, uint32_t c0,
                         uint32_t c1, int32_t organisation) {
  std::vector<uint8_t> out;
  if (organisation == ODL_PLANE_INTERLEAVED) {
    for (uint32_t c : channels)
      for (uint32_t y = r0; y < r1; ++y)
        for (uint32_t x = c0; x < c1; ++x) out.push_back(s.At(x, y, c));
  } else if (organisation == ODL_LINE_INTERLEAVED) {
    for (uint32_t y = r0; y < r1; ++y)
      for (uint32_t c : channels)
        for (uint32_t x = c0; x < c1; ++x) out.push_back(s.At(x, y, c));
  } else {
    for (uint32_t y = r0; y < r1; ++y)
      for (uint32_t x = c0; x < c1; ++x)
        for (uint32_t c : channels) out.push_back(s.At(x, y, c));
  }
  return out;
}

uint32_t g_list[8];

struct Case {
  const char* name;
  std::string (*file)();
  Script script;
  uint32_t planes;
  int32_t alpha;
  std::vector<uint32_t> channels;  // of libtiff's samples, in offered order
  uint32_t r0, r1, c0, c1;
  const char* idEnd;  // the forward identifier's end
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Script Once(std::function<int32_t(RequestedDataMode&)> first) {
  return [first](uint32_t request, uint32_t, const OfferedDataMode&, RequestedDataMode& q) {
    return request == 0 ? first(q) : ODL_AcceptImageAsIs;
  };
}

class Requests : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { StartModules(); }
};

TEST_P(Requests, RowsEqualTheRequestedCutOfLibtiffsRows) {
  const Case& c = GetParam();
  const std::string path = c.file();
  const Samples s = Decode(path);
  Rig rig;
  rig.SetText("FILE", path);
  rig.consumer->script = c.script;
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  const SeenImage& img = rig.consumer->images[0];
  EXPECT_EQ(img.planes, c.planes);
  EXPECT_EQ(img.offered.alpha, c.alpha);
  EXPECT_EQ(img.offered.rows, c.r1 - c.r0);
  EXPECT_EQ(img.offered.columns, c.c1 - c.c0);
  EXPECT_TRUE(img.data == Cut(s, c.channels, c.r0, c.r1, c.c0, c.c1, img.offered.organisation))
      << img.data.size() << " bytes, organisation " << img.offered.organisation;
  const std::string end = c.idEnd;
  ASSERT_GE(img.name.size(), end.size());
  EXPECT_EQ(img.name.substr(img.name.size() - end.size()), end) << img.name;
  EXPECT_EQ(img.name.rfind("file:", 0), 0u) << img.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(Case{"whole", &Cmyk, nullptr, 4, 0, {0, 1, 2, 3}, 0, 19, 0, 37, "-planemap(1,2,3,4)"},
                      Case{"black_only",
                           &Cmyk,
                           Once([](RequestedDataMode& q) {
                             g_list[0] = 0, g_list[1] = 0, g_list[2] = 0, g_list[3] = 1;
                             q.planesOfInterest = g_list;
                             return ODL_RequestPlanesOfInterest;
                           }),
                           1,
                           0,
                           {3},
                           0,
                           19,
                           0,
                           37,
                           "-planemap(0,0,0,1)"},
                      Case{"region",
                           &Cmyk,
                           Once([](RequestedDataMode& q) {
                             q.top = 2, q.bottom = 7, q.left = 3, q.right = 10;
                             return ODL_RequestRegionOfInterest;
                           }),
                           4,
                           0,
                           {0, 1, 2, 3},
                           2,
                           7,
                           3,
                           10,
                           "-roi(3,2,10,7)-planemap(1,2,3,4)-preview(7,5)"},
                      Case{"whole_region",
                           &Cmyk,
                           Once([](RequestedDataMode& q) {
                             q.top = 0, q.bottom = 19, q.left = 0, q.right = 37;
                             return ODL_RequestRegionOfInterest;
                           }),
                           4,
                           0,
                           {0, 1, 2, 3},
                           0,
                           19,
                           0,
                           37,
                           "-planemap(1,2,3,4)"},
                      Case{"green_with_alpha",
                           &Rgba,
                           Once([](RequestedDataMode& q) {
                             g_list[0] = 0, g_list[1] = 1, g_list[2] = 0, g_list[3] = 2;
                             q.planesOfInterest = g_list;
                             return ODL_RequestPlanesOfInterest;
                           }),
                           2,
                           ODL_ALPHA_NORMAL,
                           {1, 3},
                           0,
                           19,
                           0,
                           37,
                           "-planemap(0,1,0,2)"},
                      Case{"alpha_dropped",
                           &Rgba,
                           Once([](RequestedDataMode& q) {
                             q.alpha = ODL_ALPHA_NONE;
                             return ODL_RequestAlphaPlaneChange;
                           }),
                           3,
                           ODL_ALPHA_NONE,
                           {0, 1, 2},
                           0,
                           19,
                           0,
                           37,
                           "-alpha(0)-planemap(1,2,3,4)"},
                      Case{"no_sampled_image",
                           &Cmyk,
                           Once([](RequestedDataMode& q) {
                             q.rows = 5, q.columns = 9, q.resamplingDelta = 0.5;
                             return ODL_RequestSubOrSuperSampling;
                           }),
                           4,
                           0,
                           {0, 1, 2, 3},
                           0,
                           19,
                           0,
                           37,
                           "-planemap(1,2,3,4)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Negotiation : ::testing::Test {
  void SetUp() override { StartModules(); }
};

TEST_F(Negotiation, AnIllegalListIsIgnoredAndTheImageOfferedAgainUnchanged) {
  Rig rig;
  rig.SetText("FILE", Rgba());
  std::vector<std::string> names;
  std::vector<uint32_t> planes;
  rig.consumer->script = [&](uint32_t request, uint32_t, const OfferedDataMode&, RequestedDataMode& q) {
    planes.push_back(q.planesOfInterest[0]);
    if (request > 0) return ODL_AcceptImageAsIs;
    g_list[0] = 0, g_list[1] = 2, g_list[2] = 0, g_list[3] = 1;
    q.planesOfInterest = g_list;
    return ODL_RequestPlanesOfInterest;
  };
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u);
  EXPECT_EQ(rig.consumer->images[0].planes, 4u);
  EXPECT_EQ(planes, (std::vector<uint32_t>{1, 1}));
  EXPECT_TRUE(rig.Traced("ObjectImage 1/0 planes 4 alpha 1"));
}

TEST_F(Negotiation, OrganisationsLayTheSameSamplesOut) {
  const Samples s = Decode(Cmyk());
  for (int32_t organisation : {ODL_PIXEL_INTERLEAVED, ODL_LINE_INTERLEAVED}) {
    Rig rig;
    rig.SetText("FILE", Cmyk());
    rig.consumer->script = Once([organisation](RequestedDataMode& q) {
      q.organisation = organisation;
      return ODL_RequestDataOrganisationChange;
    });
    rig.Run();
    ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
    const SeenImage& img = rig.consumer->images[0];
    EXPECT_EQ(img.offered.organisation, organisation);
    const std::vector<uint8_t> want = Cut(s, {0, 1, 2, 3}, 0, s.h, 0, s.w, organisation);
    EXPECT_TRUE(img.data == want) << organisation << ": " << img.data.size() << " bytes of " << want.size() << rig.text;
  }
}

TEST_F(Negotiation, AnOrganisationThePipeCannotGiveIsReportedNotSentWrong) {
  // The TIFF module reads chunky files line by line and the interleaving filter does not make
  // whole planes of them: the offer cannot be realised and the job ends with the pipe's error.
  Rig rig;
  rig.SetText("FILE", Cmyk());
  rig.consumer->script = [](uint32_t request, uint32_t, const OfferedDataMode&, RequestedDataMode& q) {
    if (request > 0) return int32_t{5};  // accepted as object 5
    q.organisation = ODL_PLANE_INTERLEAVED;
    return int32_t{ODL_RequestDataOrganisationChange};
  };
  int32_t id = 9;
  rig.Option("IMAGEID", &id, 7);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u);
  EXPECT_TRUE(rig.consumer->images[0].data.empty());
  EXPECT_TRUE(rig.Has("QXTFLD"));
  EXPECT_TRUE(rig.Traced("EndObject"));
  // The object is closed and flushed, and the caller's id says that no image was made.
  EXPECT_TRUE(rig.Traced("FlushObject 2 5"));
  EXPECT_EQ(id, 0);
  EXPECT_EQ(rig.trace->back(), "JobStructure ENDJOB");
}

TEST_F(Negotiation, DataTypeOptionsAndRequests) {
  Rig rig;
  rig.SetText("FILE", Cmyk());
  int32_t offeredType = 0;
  rig.consumer->script = [&](uint32_t request, uint32_t, const OfferedDataMode& o, RequestedDataMode& q) {
    offeredType = o.dataType;
    if (request > 0) return ODL_AcceptImageAsIs;
    q.dataType = ODL_REDUCED;
    return ODL_RequestDataTypeChange;  // not an RLE offer: nothing changes
  };
  rig.Run();
  EXPECT_EQ(offeredType, ODL_BASIC);
  rig.SetBool("INVERTDATATYPE", true);
  rig.Run();
  EXPECT_EQ(offeredType, ODL_BASIC_INVERTED);
}

TEST_F(Negotiation, IgnoreAlphaDropsTheAlphaOfAnEightBitImage) {
  Rig rig;
  rig.SetText("FILE", Rgba());
  rig.SetBool("IGNOREALPHA", true);
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  EXPECT_EQ(rig.consumer->images[0].planes, 3u);
  EXPECT_EQ(rig.consumer->images[0].offered.alpha, ODL_ALPHA_NONE);
  const Samples s = Decode(Rgba());
  EXPECT_TRUE(rig.consumer->images[0].data ==
              Cut(s, {0, 1, 2}, 0, 19, 0, 37, rig.consumer->images[0].offered.organisation));
}

TEST_F(Negotiation, AnInvalidRegionEndsTheJobWithTheFrameClosed) {
  Rig rig;
  rig.SetText("FILE", Cmyk());
  rig.consumer->script = Once([](RequestedDataMode& q) {
    q.top = 0, q.bottom = 5, q.left = 10, q.right = 5;
    return ODL_RequestRegionOfInterest;
  });
  rig.Run();
  EXPECT_TRUE(rig.consumer->images.empty());
  EXPECT_TRUE(rig.Has("Invalid RegionOfInterest")) << rig.text;
  EXPECT_TRUE(rig.Has("QXTFLD"));
  EXPECT_EQ(rig.trace->back(), "JobStructure ENDJOB");
}

TEST_F(Negotiation, AConsumerThatNeverAcceptsIsRefusedAfterTheLimit) {
  Rig rig;
  rig.SetText("FILE", Cmyk());
  uint32_t offers = 0;
  rig.consumer->script = [&](uint32_t, uint32_t, const OfferedDataMode&, RequestedDataMode&) {
    ++offers;
    return ODL_RequestOneColorantPerColor;
  };
  rig.Run();
  EXPECT_EQ(offers, Application_kRequestLimit);
  EXPECT_TRUE(rig.consumer->images.empty());
  EXPECT_TRUE(rig.Has("Too many image requests"));
}

TEST_F(Negotiation, AnotherInstanceReusesTheCachedPipe) {
  Rig rig;
  rig.SetText("FILE", Cmyk());
  rig.consumer->script = [](uint32_t, uint32_t instance, const OfferedDataMode&, RequestedDataMode& q) {
    if (instance == 0) q.anotherInstance = 1;
    return ODL_AcceptImageAsIs;
  };
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 2u) << rig.text;
  EXPECT_EQ(rig.consumer->images[1].instance, 1u);
  EXPECT_TRUE(rig.consumer->images[0].data == rig.consumer->images[1].data);
  EXPECT_FALSE(rig.consumer->images[1].data.empty());
  ASSERT_NE(rig.producer->Job(), nullptr);
  EXPECT_EQ(rig.producer->Job()->SlotPipe(1), nullptr);  // both from slot 0, rebuilt when it cannot restart
}

TEST_F(Negotiation, DeIndexingAPaletteImage) {
  const std::string path = TempPath("neg_palette.tif");
  const tifftest::Image pal = tifftest::MakeImage(23, 11, 1, 8, PHOTOMETRIC_PALETTE, 5);
  ASSERT_TRUE(tifftest::WriteTiff(path, pal));
  Rig rig;
  rig.SetText("FILE", path);
  int32_t firstType = 0;
  rig.consumer->script = [&](uint32_t request, uint32_t, const OfferedDataMode&, RequestedDataMode&) {
    return request == 0 ? ODL_RequestImageTypeChange : ODL_AcceptImageAsIs;
  };
  rig.Run();
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  const SeenImage& img = rig.consumer->images[0];
  (void)firstType;
  EXPECT_EQ(img.type, ODL_SINGLE_TONE);
  EXPECT_EQ(img.planes, 3u);
  EXPECT_EQ(img.offered.bitsPerSample, 8u);
  ASSERT_EQ(img.data.size(), size_t{23} * 11 * 3) << rig.text;
  // The palette's 16-bit entries at 8 bits.
  int worst = 0;
  for (uint32_t y = 0; y < 11; ++y)
    for (uint32_t x = 0; x < 23; ++x) {
      const uint8_t index = pal.rows[y * pal.RowBytes() + x];
      for (uint32_t c = 0; c < 3; ++c) {
        const int want = pal.colormap[c * 256 + index] >> 8;
        const size_t at = img.offered.organisation == ODL_LINE_INTERLEAVED ? (size_t{y} * 3 + c) * 23 + x
                                                                           : (size_t{y} * 23 + x) * 3 + c;
        worst = std::max(worst, std::abs(int(img.data[at]) - want));
      }
    }
  EXPECT_LE(worst, 1);
  // Offered as found it is an indexed image with one colour per palette entry.
  Rig first;
  first.SetText("FILE", path);
  first.Run();
  ASSERT_EQ(first.consumer->images.size(), 1u);
  EXPECT_EQ(first.consumer->images[0].type, ODL_INDEXED);
  EXPECT_TRUE(first.Traced("DefColor 256"));
}

}  // namespace

namespace {

// Planes-of-interest lists that cannot be carried out end the job with their error and a closed
// frame; lists that ask for nothing the producer can give are ignored.
struct PlanesCase {
  const char* name;
  std::vector<uint32_t> list;  // over the four offered planes of an RGBA file
  const char* error;           // null: ignored, the image offered again unchanged
};

class IllegalPlanes : public ::testing::TestWithParam<PlanesCase> {
 protected:
  void SetUp() override { StartModules(); }
};

TEST_P(IllegalPlanes, EndTheJobOrAreIgnored) {
  const PlanesCase& c = GetParam();
  Rig rig;
  rig.SetText("FILE", Rgba());
  rig.consumer->script = [&](uint32_t request, uint32_t, const OfferedDataMode&, RequestedDataMode& q) {
    if (request > 0) return ODL_AcceptImageAsIs;
    std::copy(c.list.begin(), c.list.end(), g_list);
    q.planesOfInterest = g_list;
    return ODL_RequestPlanesOfInterest;
  };
  rig.Run();
  std::vector<std::string> structure;
  for (const std::string& t : *rig.trace)
    if (t.rfind("JobStructure ", 0) == 0) structure.push_back(t.substr(13));
  EXPECT_EQ(structure, (std::vector<std::string>{"BEGINJOB", "BEGINPAGE", "ENDPAGE", "ENDJOB"}));
  if (c.error) {
    EXPECT_TRUE(rig.Has(c.error)) << rig.text;
    EXPECT_TRUE(rig.consumer->images.empty());
  } else {
    ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
    EXPECT_EQ(rig.consumer->images[0].planes, 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, IllegalPlanes,
    ::testing::Values(PlanesCase{"two_alpha_positions",
                                 {0, 2, 0, 2},
                                 "Illegal planes-of-interest request (multiple request for the same plate)"},
                      PlanesCase{"two_colour_planes", {1, 2, 0, 0}, nullptr},
                      PlanesCase{"third_position", {0, 0, 3, 0}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- Warnings, data types and stored previews as one table ----------------------------------
//
// Each case makes its file, sets the producer's options, answers the offers from a script and
// names the report it expects and what the accepted offer holds; the rows are compared with the
// peer's decoding of the file the offer stands for.
//
// Not in the table, because no module can offer them:
// - `RequestDataTypeChange` from `RLE`: the producer asks every pipe for uncompressed rows, so an
//   LP file (whose module could give transitions) is offered as `Basic` bits and no offer is ever
//   `RLE`; the change from `RLE` is tested on a description below.
// - planes-of-interest lists "out-of-range" and "not continous": a list is carried out only when
//   its largest entry is 1, or 2 with the alpha plane's entry 2, so neither can be reached.

// The display-image configuration "Default" in a fresh configuration store, with the
// producer's built-in parameters: previews are kept in "dip" beside the image and found there.
QX_TDict PreviewConfiguration() { return A2O_PrivateDisplayImageParameters(); }

void StoreDefaultConfiguration() {
  ::unsetenv("IOB_USE_CFS");
  ::unsetenv("QX_SERVER");
  ::unsetenv("DIM_CFS");
  IOB_ResetCfsForTesting();
  IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/DIM/Default"),
                       QX_TAny(static_cast<const QX_IPackable&>(PreviewConfiguration())));
}

// A planar grid of samples: planes[p][y * w + x].
struct Planes {
  uint32_t w = 0, h = 0;
  std::vector<std::vector<uint8_t>> planes;
};

Planes FromLibtiff(const std::string& path, bool complement) {
  const Samples s = Decode(path);
  Planes out{s.w, s.h, std::vector<std::vector<uint8_t>>(s.spp)};
  for (uint16_t c = 0; c < s.spp; ++c)
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x)
        out.planes[c].push_back(static_cast<uint8_t>(complement ? 255 - s.At(x, y, c) : s.At(x, y, c)));
  return out;
}

// The offered rows back into planes, whatever the organisation.
Planes FromOffer(const SeenImage& img) {
  const uint32_t w = img.offered.columns, h = img.offered.rows, n = img.planes;
  Planes out{w, h, std::vector<std::vector<uint8_t>>(n, std::vector<uint8_t>(size_t{w} * h))};
  if (img.data.size() != size_t{w} * h * n) return Planes{};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t c = 0; c < n; ++c)
      for (uint32_t x = 0; x < w; ++x) {
        out.planes[c][size_t{y} * w + x] = img.data[OfferedAt(img, x, y, c)];
      }
  return out;
}

#ifdef QX_TEST_NATIVE_RASTER
// The planes of a CT file as the kernel's CT/LP library reads them.
Planes FromCtLp(const std::string& path) {
  int32_t columns = 0, colours = 0;
  Planes out;
  if (ct_lp_open(path.c_str(), &columns, &colours, 0) != 2) return out;
  const int32_t rows = gro_header_int(kGRO_hNROWS);
  out.w = static_cast<uint32_t>(columns);
  out.h = static_cast<uint32_t>(rows);
  out.planes.assign(static_cast<size_t>(colours), {});
  std::vector<uint8_t> line(static_cast<size_t>(columns));
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t p = 0; p < colours; ++p) {
      if (ct_lp_read_line(line.data(), columns) != 0) break;
      out.planes[static_cast<size_t>(p)].insert(out.planes[static_cast<size_t>(p)].end(), line.begin(), line.end());
    }
  ct_lp_close();
  return out;
}
#endif

#ifdef QX_TEST_NATIVE_RASTER
// A 300-ppi CMYK TIFF of 120 x 80 pixels with two stored previews made by the display-image
// manager at 150 and 75 ppi (60 x 40 and 30 x 20), in that order.
struct Previewed {
  std::string image;
  std::vector<std::string> previews;
};

const Previewed& CmykWithPreviews() {
  static const Previewed made = [] {
    Previewed p;
    const std::string dir = TempPath("previews_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    p.image = dir + "/photo.tif";
    TiffSpec s;
    s.width = 120;
    s.height = 80;
    s.spp = 4;
    s.photometric = PHOTOMETRIC_SEPARATED;
    EXPECT_TRUE(WriteSpecTiff(p.image, s));
    EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
    EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
    DIM_TCore core;
    for (const double ppi : {150.0, 75.0}) {
      QX_TDict options;
      options.Set(QX_TString("Dim.HResolution"), QX_TAny(ppi));
      options.Set(QX_TString("Dim.VResolution"), QX_TAny(ppi));
      QX_TURL out;
      EXPECT_TRUE(core.CreateDisplayImageP(PreviewConfiguration(), out,
                                           QX_TURL::FromLocalName(QX_TString(p.image.c_str())), 0, options, true, false,
                                           1, QX_TURL(), QX_TString(), QX_TURL()));
      p.previews.push_back(out.GetLocalName().ToUTF8());
    }
    return p;
  }();
  return made;
}
#endif

Script Sampling(uint32_t rows, uint32_t columns, double delta) {
  return Once([=](RequestedDataMode& q) {
    q.rows = rows, q.columns = columns, q.resamplingDelta = delta;
    return ODL_RequestSubOrSuperSampling;
  });
}

struct TableCase {
  const char* name;
  std::function<std::string()> file;  // makes the file; empty: the case cannot run here
  std::function<void(Rig&)> options;  // before the run
  Script script;
  const char* report;                              // a text the messages hold, or null for no warning
  uint32_t planes, columns, rows;                  // of the accepted offer
  int32_t type, dataType;                          // -1: not checked
  const char* idEnd;                               // the forward identifier's end
  std::function<Planes(const std::string&)> peer;  // the rows the offer must hold
  double placedWidth;                              // the image's width in points through the matrix, 0: not checked
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class Table : public ::testing::TestWithParam<TableCase> {
 protected:
  void SetUp() override {
    StartModules();
#ifdef QX_TEST_NATIVE_RASTER
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
#endif
    StoreDefaultConfiguration();
  }
  void TearDown() override {
    ::unsetenv("DIM_CFS");
    IOB_ResetCfsForTesting();
  }
};

TEST_P(Table, OffersReportsAndRows) {
  const TableCase& c = GetParam();
  const std::string path = c.file ? c.file() : std::string();
  if (path.empty()) GTEST_SKIP() << "the native raster module is not built";
  Rig rig;
  rig.SetText("FILE", path);
  if (c.options) c.options(rig);
  rig.consumer->script = c.script;
  rig.Run();
  if (c.report) {
    EXPECT_TRUE(rig.Has(c.report)) << rig.text;
  } else {
    for (const char* code : {"DIFFTYPE", "DIMFAIL", "ALPHAPLANECNCHANGE"}) EXPECT_FALSE(rig.Has(code)) << rig.text;
  }
  EXPECT_FALSE(rig.Has("QXTFLD")) << rig.text;
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  const SeenImage& img = rig.consumer->images[0];
  EXPECT_EQ(img.planes, c.planes);
  EXPECT_EQ(img.offered.columns, c.columns);
  EXPECT_EQ(img.offered.rows, c.rows);
  if (c.type >= 0) {
    EXPECT_EQ(img.type, c.type);
  }
  if (c.dataType >= 0) {
    EXPECT_EQ(img.offered.dataType, c.dataType);
  }
  const std::string end = c.idEnd;
  ASSERT_GE(img.name.size(), end.size()) << img.name;
  EXPECT_EQ(img.name.substr(img.name.size() - end.size()), end) << img.name;
  if (c.placedWidth > 0) {
    EXPECT_NEAR(img.matrix[0] * img.offered.columns, c.placedWidth, 1e-9);
  }
  const Planes want = c.peer(path), got = FromOffer(img);
  ASSERT_EQ(got.planes.size(), want.planes.size()) << img.data.size() << " bytes";
  for (size_t p = 0; p < want.planes.size(); ++p) EXPECT_TRUE(got.planes[p] == want.planes[p]) << "plane " << p;
}

std::string GreyTiff() {
  static const std::string path = [] {
    const std::string p = TempPath("table_grey.tif");
    EXPECT_TRUE(WriteSpecTiff(p, TiffSpec{}));
    return p;
  }();
  return path;
}

#ifdef QX_TEST_NATIVE_RASTER
uint8_t CtValue(int32_t x, int32_t y, int32_t p) { return static_cast<uint8_t>((x * 11 + y * 5 + p * 60) % 256); }

std::string NativeCt() {
  static const std::string path = [] {
    const std::string p = TempPath("table_cmyk.ct");
    EXPECT_EQ(WriteNativeRaster(p, 29, 13, 4, 8, CtValue), 2);
    return p;
  }();
  return path;
}

std::string PreviewedImage() { return CmykWithPreviews().image; }
#else
std::string NativeCt() { return std::string(); }
std::string PreviewedImage() { return std::string(); }
#endif

Planes PreviewPlanes(size_t which) {
#ifdef QX_TEST_NATIVE_RASTER
  return FromCtLp(CmykWithPreviews().previews[which]);
#else
  (void)which;
  return Planes{};
#endif
}

// A TIFF whose second directory is a reduced-resolution copy (NewSubfileType 1), joined by
// tiffcp and marked by tiffset.
std::string TiffWithReducedSubfile() {
  static const std::string path = [] {
    const std::string full = TempPath("subfile_full.tif"), small = TempPath("subfile_small.tif"),
                      both = TempPath("subfile.tif");
    TiffSpec s;
    s.width = 120;
    s.height = 80;
    s.spp = 4;
    s.photometric = PHOTOMETRIC_SEPARATED;
    EXPECT_TRUE(WriteSpecTiff(full, s));
    s.width = 30;
    s.height = 20;
    EXPECT_TRUE(WriteSpecTiff(small, s));
    std::filesystem::remove(both);
    EXPECT_EQ(tifftest::RunTool("tiffcp " + full + " " + small + " " + both), 0);
    EXPECT_EQ(tifftest::RunTool("tiffset -d 1 -s 254 1 " + both), 0);
    return both;
  }();
  return path;
}

Planes LibtiffInk(const std::string& path) { return FromLibtiff(path, true); }
Planes Libtiff(const std::string& path) { return FromLibtiff(path, false); }

const double kPreviewedWidth = 72.0 * 120 / 300;  // 0.4 inch in points

INSTANTIATE_TEST_SUITE_P(
    Cases, Table,
    ::testing::Values(
        TableCase{"difftype_grey_as_indexed", &GreyTiff, [](Rig& r) { r.Set("TYPE", ODL_INDEXED); }, nullptr,
                  "DIFFTYPE", 1, 37, 19, ODL_SINGLE_TONE, -1, "-planemap(1)", &LibtiffInk, 0},
        TableCase{"difftype_grey_as_image_mask", &GreyTiff, [](Rig& r) { r.Set("TYPE", ODL_IMAGE_MASK); }, nullptr,
                  "[detected=Single_Tone, requested=Image_Mask] - request ignored", 1, 37, 19, ODL_SINGLE_TONE, -1,
                  "-planemap(1)", &LibtiffInk, 0},
        // A native CMYK CT is offered as Reduced_Inverted data (254 no ink, as the format
        // stores it); a request for Basic_Inverted leaves it (only RLE becomes Basic).
        TableCase{"reduced_stays_on_basic_request", &NativeCt, nullptr, Once([](RequestedDataMode& q) {
                    q.dataType = ODL_BASIC_INVERTED;
                    return ODL_RequestDataTypeChange;
                  }),
                  nullptr, 4, 29, 13, ODL_SINGLE_TONE, ODL_REDUCED_INVERTED, "-planemap(1,2,3,4)",
                  [](const std::string& p) {
#ifdef QX_TEST_NATIVE_RASTER
                    return FromCtLp(p);
#else
                    (void)p;
                    return Planes{};
#endif
                  },
                  0},
        // A configuration the store does not hold: the display images cannot be looked for,
        // and the image is offered as found.
        TableCase{"dimfail", &GreyTiff, [](Rig& r) { r.SetText("DIM_CFS", "NoSuchConfiguration"); },
                  Sampling(5, 9, 0.5), "DIMFAIL", 1, 37, 19, ODL_SINGLE_TONE, -1, "-planemap(1)", &LibtiffInk, 0},
        TableCase{"dimfail_text", &GreyTiff, [](Rig& r) { r.SetText("DIM_CFS", "NoSuchConfiguration"); },
                  Sampling(5, 9, 0.5), "DIM failed: ", 1, 37, 19, ODL_SINGLE_TONE, -1, "-planemap(1)", &LibtiffInk, 0},
        // The stored previews: the one of the asked size; between the two the larger one; none
        // close enough leaves the image as found.
        TableCase{"sampled_to_the_small_preview", &PreviewedImage, nullptr, Sampling(20, 30, 0.1), nullptr, 4, 30, 20,
                  ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)-preview(30,20)",
                  [](const std::string&) { return PreviewPlanes(1); }, kPreviewedWidth},
        TableCase{"sampled_to_the_large_preview", &PreviewedImage, nullptr, Sampling(40, 60, 0.1), nullptr, 4, 60, 40,
                  ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)-preview(60,40)",
                  [](const std::string&) { return PreviewPlanes(0); }, kPreviewedWidth},
        TableCase{"between_previews_the_larger", &PreviewedImage, nullptr, Sampling(30, 45, 0.5), nullptr, 4, 60, 40,
                  ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)-preview(60,40)",
                  [](const std::string&) { return PreviewPlanes(0); }, kPreviewedWidth},
        // The exporter's configuration "NoCfs": the producer's own display-image manager finds
        // the same previews without a configuration store; the environment's DIM_CFS names the
        // configuration in place of the option.
        TableCase{"nocfs_private_manager", &PreviewedImage, [](Rig& r) { r.SetText("DIM_CFS", "nocfs"); },
                  Sampling(20, 30, 0.1), nullptr, 4, 30, 20, ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)-preview(30,20)",
                  [](const std::string&) { return PreviewPlanes(1); }, kPreviewedWidth},
        TableCase{"dim_cfs_environment_names_nocfs", &PreviewedImage,
                  [](Rig& r) {
                    ::setenv("DIM_CFS", "NoCfs", 1);
                    r.SetText("DIM_CFS", "NoSuchConfiguration");
                  },
                  Sampling(40, 60, 0.1), nullptr, 4, 60, 40, ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)-preview(60,40)",
                  [](const std::string&) { return PreviewPlanes(0); }, kPreviewedWidth},
        TableCase{"no_preview_close_enough", &PreviewedImage, nullptr, Sampling(10, 15, 0.1), nullptr, 4, 120, 80,
                  ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)", &Libtiff, kPreviewedWidth},
        // Previews are smaller than the image: a request for more pixels than it has is not met
        // by one, and the image is offered as found.
        TableCase{"super_sampling_offers_the_image", &PreviewedImage, nullptr, Sampling(160, 240, 0.5), nullptr, 4, 120,
                  80, ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)", &Libtiff, kPreviewedWidth},
        // The TIFF module offers only a file's first directory (later ones are the line-work
        // masks of its Photoshop paths), so a reduced-resolution subfile is no stored preview:
        // the image is offered as found.
        TableCase{"tiff_reduced_subfile_is_no_preview", &TiffWithReducedSubfile, nullptr, Sampling(20, 30, 0.5),
                  nullptr, 4, 120, 80, ODL_SINGLE_TONE, -1, "-planemap(1,2,3,4)", &Libtiff, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The producer asks for uncompressed rows, so no real file is offered as RLE (see the table
// above): the rule is checked on the description of a real file.
TEST_F(Negotiation, RleBecomesBasicOnlyWhenBasicIsAsked) {
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(Cmyk().c_str()));
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  A2O_TPipeSet pipes(*proxy.GetTicket(0), nullptr);
  const A2O_TImageDescription found(*proxy.GetTicket(0), *pipes.Transfer(), url);
  EXPECT_EQ(found.dataType, ODL_BASIC);
  struct Change {
    int32_t offered, requested, after;
  };
  const Change changes[] = {
      {ODL_RLE, ODL_BASIC, ODL_BASIC},
      {ODL_RLE, ODL_REDUCED, ODL_RLE},
      {ODL_RLE, ODL_BASIC_INVERTED, ODL_RLE},
      {ODL_RLE_INVERTED, ODL_BASIC_INVERTED, ODL_BASIC_INVERTED},
      {ODL_RLE_INVERTED, ODL_BASIC, ODL_RLE_INVERTED},
      {ODL_REDUCED, ODL_BASIC, ODL_REDUCED},
      {ODL_BASIC, ODL_RLE, ODL_BASIC},
  };
  for (const Change& c : changes) {
    A2O_TImageDescription d(found);
    d.dataType = c.offered;
    EXPECT_EQ(d.DoRequestDataTypeChange(c.requested), c.offered != c.after) << c.offered << " to " << c.requested;
    EXPECT_EQ(d.dataType, c.after) << c.offered << " to " << c.requested;
  }
}

// The forward identifier holds at most 2047 characters: each part that would pass the limit ends
// the job with its own case. The image is a JPEG or a Photoshop file (whose modules read files
// of any name length; the TIFF module refuses names over 1023 characters) in a folder deep
// enough that its URL has the length the case needs, named relative to that folder.
struct OverflowCase {
  const char* name;
  const char* make;   // ImageMagick's arguments
  size_t urlLength;   // of the image's URL text
  bool region;        // the consumer first asks for a region of 8 x 4 pixels
  const char* which;  // the case of the error, or null: accepted
  const char* file = "g.jpg";
  bool ignoreAlpha = false;
};

void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }

class ForwardIdOverflow : public ::testing::TestWithParam<OverflowCase> {
 protected:
  void SetUp() override {
    StartModules();
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    cwd_ = here;
  }
  void TearDown() override { EXPECT_EQ(::chdir(cwd_.c_str()), 0); }
  std::string cwd_;
};

std::string UrlText(const std::string& local) {
  return QX_TURL::FromLocalName(QX_TString(local.c_str())).GetText().ToUTF8();
}

TEST_P(ForwardIdOverflow, EachPartHasItsCase) {
  const OverflowCase& c = GetParam();
  namespace fs = std::filesystem;
  // Folders of at most 200 characters until the URL of "<folder>/<file>" has the wanted length.
  std::string folder = TempPath(std::string("deep_") + c.name);
  fs::remove_all(folder);
  while (UrlText(folder + "/" + c.file).size() + 201 < c.urlLength) folder += "/" + std::string(200, 'd');
  const size_t missing = c.urlLength - UrlText(folder + "/" + c.file).size();
  ASSERT_GE(missing, 2u);
  folder += "/" + std::string(missing - 1, 'e');
  ASSERT_EQ(UrlText(folder + "/" + c.file).size(), c.urlLength);
  fs::create_directories(folder);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  ASSERT_EQ(tifftest::RunTool(std::string("convert ") + c.make + " " + c.file), 0);
  Rig rig;
  rig.SetText("FILE", c.file);
  if (c.ignoreAlpha) rig.SetBool("IGNOREALPHA", true);
  if (c.region)
    rig.consumer->script = Once([](RequestedDataMode& q) {
      q.top = 0, q.bottom = 4, q.left = 0, q.right = 8;
      return ODL_RequestRegionOfInterest;
    });
  rig.Run();
  std::vector<std::string> structure;
  for (const std::string& t : *rig.trace)
    if (t.rfind("JobStructure ", 0) == 0) structure.push_back(t.substr(13));
  EXPECT_EQ(structure, (std::vector<std::string>{"BEGINJOB", "BEGINPAGE", "ENDPAGE", "ENDJOB"}));
  if (!c.which) {
    ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
    EXPECT_LE(rig.consumer->images[0].name.size(), 2047u);
    EXPECT_EQ(rig.consumer->images[0].name.rfind(UrlText(folder + "/" + c.file), 0), 0u);
    return;
  }
  EXPECT_TRUE(rig.consumer->images.empty());
  EXPECT_TRUE(rig.Has(std::string("Internal error : GetForwardID() - buffer overflow - ") + c.which)) << rig.text;
  EXPECT_TRUE(rig.Has("STDEXC"));
}

const char kGrey[] = "-size 16x8 gradient: -colorspace Gray";
// An 8-bit RGB Photoshop file with transparency: IGNOREALPHA drops the alpha, "-alpha(0)" (9).
const char kRgba[] = "-size 16x8 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -depth 8";

// A grey image's plane map is "-planemap(1)" (12 characters), the 8 x 4 region "-roi(0,0,8,4)"
// (13) and its size "-preview(8,4)" (13).
INSTANTIATE_TEST_SUITE_P(Cases, ForwardIdOverflow,
                         ::testing::Values(OverflowCase{"url_fits", kGrey, 2035, false, nullptr},
                                           OverflowCase{"url", kGrey, 2048, false, "case 1"},
                                           OverflowCase{"plane_map", kGrey, 2036, false, "case 4"},
                                           OverflowCase{"region", kGrey, 2035, true, "case 3"},
                                           OverflowCase{"preview", kGrey, 2015, true, "case 6"},
                                           OverflowCase{"region_fits", kGrey, 2009, true, nullptr},
                                           OverflowCase{"alpha", kRgba, 2040, false, "case 2", "g.psd", true},
                                           OverflowCase{"alpha_fits", kRgba, 2020, false, nullptr, "g.psd", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// IGNOREALPHA on a 16-bit RGB Photoshop file with transparency (written by ImageMagick): the
// alpha plane cannot be stripped, which is reported, and the image is offered with it; the
// 8-bit file of the same picture loses it.
TEST_F(Negotiation, IgnoreAlphaKeepsTheAlphaOfASixteenBitImage) {
  for (const int depth : {16, 8}) {
    SCOPED_TRACE(depth);
    const std::string psd = TempPath("rgba" + std::to_string(depth) + ".psd");
    ASSERT_EQ(tifftest::RunTool("convert -size 20x10 gradient:red-blue -alpha set -channel A -evaluate set 50% "
                                "+channel -depth " +
                                std::to_string(depth) + " " + psd),
              0);
    Rig rig;
    rig.SetText("FILE", psd);
    rig.SetBool("IGNOREALPHA", true);
    rig.Run();
    ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
    const SeenImage& img = rig.consumer->images[0];
    EXPECT_EQ(img.offered.bitsPerSample, static_cast<uint32_t>(depth));
    if (depth == 16) {
      EXPECT_TRUE(rig.Has("ALPHAPLANECNCHANGE")) << rig.text;
      EXPECT_TRUE(rig.Has("Can not strip alpha plane of image <" + psd + "> - request ignored"));
      EXPECT_EQ(img.planes, 4u);
      EXPECT_NE(img.offered.alpha, ODL_ALPHA_NONE);
      EXPECT_EQ(img.data.size(), size_t{20} * 10 * 4 * 2);
      EXPECT_EQ(img.name.find("-alpha("), std::string::npos) << img.name;
    } else {
      EXPECT_FALSE(rig.Has("ALPHAPLANECNCHANGE"));
      EXPECT_EQ(img.planes, 3u);
      EXPECT_EQ(img.offered.alpha, ODL_ALPHA_NONE);
      EXPECT_EQ(img.data.size(), size_t{20} * 10 * 3);
      EXPECT_NE(img.name.find("-alpha(0)"), std::string::npos) << img.name;
    }
  }
}

}  // namespace
