// Image negotiation of the image-file producer on real files: each request of the consumer
// (planes of interest, region, organisation, alpha, data type, sampling, de-indexing) against
// the rows cut and converted directly from libtiff's decoding.
#include <gtest/gtest.h>
#include <iobase/iob_image_ticket.h>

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
