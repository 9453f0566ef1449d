// The TIFF reader's colour conversion through the colour-management system, over a copy of the
// committed colour-database tree with three ICC device processes added: "scan" over colord's
// sRGB profile, "calib_crom" and "crom_offs" over Ghostscript's default CMYK profile, and a
// stored link of the product "scan" named "calib_crom" from the first to the second (the
// palette TIFFs name these; the tree gives them their meaning). The converted colours are
// compared with lcms2 converting the same RGB values between the same profiles, as colours in
// CIELAB of the CMYK profile (the two black generations may differ).
#include "tiff_test_util.h"

#include "tiff/tifcol.h"

#include <tcms_base.h>
#include <tcms_proc.h>
#include <tlibrary.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tifftest;
namespace fs = std::filesystem;

namespace {

const char kSrgb[] = "/usr/share/color/icc/colord/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

std::string CmykProcess(const char* name) {
  return std::string("\n[") + name +
         "]\ntype=print\nsubtype=iccdevproc\nprofile=default_cmyk.icc\nnrinks=4\ninkn1=cyan\ninkn2=magenta\n"
         "inkn3=yellow\ninkn4=black\ngrpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\nkink=3\n"
         "illum=CIE Illuminant D50\nwenc=0\nbenc=100\ncdb_supp=1\n";
}

const char kScan[] = R"(
[scan]
type=mon
subtype=iccdevproc
profile=sRGB.icc
nrinks=3
inkn1=red
inkn2=green
inkn3=blue
grpn1=rgb
grpn2=rgb
grpn3=rgb
kink=-1
illum=CIE Illuminant D50
wenc=255
benc=0
cdb_supp=1
)";

const char kStoredLink[] = R"([calib_crom]
src_process=scan
dst_process=calib_crom
kmap=0
nobm=0
singlecolorblack=0
usesmoothblack=0
useb2a=1
cmatch=3
illum=CIE Illuminant D50
gamut mapping technique=0
CMYK Policy=0
black point compensation=0
)";

bool Peers() { return fs::exists(kSrgb) && fs::exists(kCmyk); }

// The tree, started as the process-wide colour database for the suite and removed afterwards.
struct Tree {
  std::string root;
  bool started = false;
  Tree() {
    fs::create_directories(QX_TEST_TMP_DIR);
    root = std::string(QX_TEST_TMP_DIR) + "/tifcol_cms_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::copy_file(kSrgb, root + "/w/icc/sRGB.icc", fs::copy_options::overwrite_existing);
    std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app)
        << kScan << CmykProcess("calib_crom") << CmykProcess("crom_offs");
    fs::create_directories(root + "/w/scan");
    std::ofstream(root + "/w/scan/qxcms_proc_link.res") << kStoredLink;
    std::ofstream(root + "/w/scan/cms_device_link.res");
    started = TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }
  ~Tree() {
    if (started) TCMS_Exit();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

struct TifcolCms : ::testing::Test {
  static void SetUpTestSuite() {
    if (Peers()) tree = new Tree;
  }
  static void TearDownTestSuite() {
    delete tree;
    tree = nullptr;
  }
  void SetUp() override {
    if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
    ASSERT_TRUE(tree && tree->started) << "the colour database did not start";
  }
  static Tree* tree;
};
Tree* TifcolCms::tree = nullptr;

std::vector<std::uint8_t> Lcms(const std::vector<std::uint8_t>& rgb) {
  cmsHPROFILE a = cmsOpenProfileFromFile(kSrgb, "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(kCmyk, "r");
  cmsHTRANSFORM xf = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::size_t n = rgb.size() / 3;
  std::vector<std::uint8_t> out(n * 4);
  cmsDoTransform(xf, rgb.data(), out.data(), static_cast<cmsUInt32Number>(n));
  cmsDeleteTransform(xf);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  return out;
}

// Mean and worst CIE 1976 difference of two CMYK pixel lists, in CIELAB of the CMYK profile.
void Difference(const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y, double& mean, double& worst) {
  cmsHPROFILE p = cmsOpenProfileFromFile(kCmyk, "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM xf = cmsCreateTransform(p, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::size_t n = x.size() / 4;
  std::vector<double> lx(n * 3), ly(n * 3);
  cmsDoTransform(xf, x.data(), lx.data(), static_cast<cmsUInt32Number>(n));
  cmsDoTransform(xf, y.data(), ly.data(), static_cast<cmsUInt32Number>(n));
  double sum = 0;
  worst = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = std::hypot(lx[i * 3] - ly[i * 3], lx[i * 3 + 1] - ly[i * 3 + 1], lx[i * 3 + 2] - ly[i * 3 + 2]);
    sum += e;
    worst = std::max(worst, e);
  }
  mean = n ? sum / static_cast<double>(n) : 0;
  cmsDeleteTransform(xf);
  cmsCloseProfile(p);
  cmsCloseProfile(lab);
}

// RGB pixels of a 6-step cube and some pseudo-random ones, pixel after pixel.
std::vector<std::uint8_t> Colours() {
  std::vector<std::uint8_t> px;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        for (int v : {r, g, b}) px.push_back(static_cast<std::uint8_t>(v * 51));
  std::uint32_t x = 7;
  for (int i = 0; i < 3 * 100; ++i) {
    x = x * 1103515245u + 12345u;
    px.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  return px;
}

// Converts RGB pixels (255 white) with a conversion made for `n` pixels: the inputs count ink
// (0 none), as the reader hands them over after its value table.
std::vector<std::uint8_t> Convert(TIFCOL* c, const std::vector<std::uint8_t>& rgb) {
  const std::size_t n = rgb.size() / 3;
  std::vector<std::uint8_t> planes(n * 3), out(n * 4, 0x5A);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < 3; ++k) planes[k * n + i] = static_cast<std::uint8_t>(255 - rgb[i * 3 + k]);
  std::uint8_t* in[3] = {planes.data(), planes.data() + n, planes.data() + 2 * n};
  std::uint8_t* o[4] = {out.data(), out.data() + 1, out.data() + 2, out.data() + 3};
  EXPECT_EQ(TIFCOL_convert(c, in, 1, o, 4), 0);
  return out;
}

struct Reports {
  std::vector<std::string> texts;
  static void Add(void* self, const char* text, int) { static_cast<Reports*>(self)->texts.emplace_back(text); }
};

}  // namespace

// The stored link of the product "scan" to "calib_crom", and a new link from the second name's
// process to the third name's when no link of that name is stored: both agree with lcms2.
TEST_F(TifcolCms, StoredAndNewLinksAgreeWithLcms2) {
  const std::vector<std::uint8_t> rgb = Colours();
  const auto n = static_cast<std::int32_t>(rgb.size() / 3);
  const std::vector<std::uint8_t> peer = Lcms(rgb);
  struct Case {
    const char *process, *second, *third;
  } cases[] = {{"calib_crom", "", ""}, {"crom_offs", "scan", "crom_offs"}, {"", "scan", "crom_offs"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.process) + "/" + k.third);
    Reports reports;
    std::int32_t outputs = 0;
    TIFCOL* c = TIFCOL_new(k.process, "scan", k.second, k.third, nullptr, 0, 0, 1, 1, n, 3, &outputs, 0, 255, &reports,
                           &Reports::Add);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(outputs, 4);
    EXPECT_TRUE(reports.texts.empty()) << reports.texts.front();
    EXPECT_EQ(TIFCOL_converts(c), 1);
    const std::vector<std::uint8_t> ours = Convert(c, rgb);
    double mean = 0, worst = 0;
    Difference(ours, peer, mean, worst);
    std::printf("[ peer   ] RGB to CMYK through the link: mean dE76 %.3f, worst %.3f\n", mean, worst);
    EXPECT_LT(mean, 2.0) << "worst " << worst;
    // RGB black (the first colour) uses the black ink; white (the last of the cube) no ink.
    EXPECT_GT(ours[3], 128);
    const std::size_t last = 6 * 6 * 6 - 1;
    EXPECT_LE(std::max({ours[last * 4], ours[last * 4 + 1], ours[last * 4 + 2], ours[last * 4 + 3]}), 1);
    EXPECT_EQ(TIFCOL_free(c), 0);
  }
}

// The source process taken from a profile's process block (as the colour system embeds it)
// instead of a name; an ordinary ICC profile has none, and the second name gives the source.
TEST_F(TifcolCms, SourceFromTheEmbeddedProfile) {
  TProc* scan = TCMS_ProcOpen("scan");
  ASSERT_NE(scan, nullptr);
  TCMSLibraryHandle library;
  TCMS_GetLibrary(library);
  TTagList* list = TCMSLibrary::TCMS_TagListNewEmpty(library);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(TCMS_TagListSetFromProc(list, scan), 0);
  std::int32_t size = 0;
  const std::uint8_t* data = TCMS_TagListGetData(list, &size);
  ASSERT_NE(data, nullptr);
  const std::vector<std::uint8_t> block(data, data + size);
  TCMS_TagListDelete(list);
  TCMS_ProcRelease(scan);

  std::ifstream f(kSrgb, std::ios::binary);
  const std::vector<std::uint8_t> icc((std::istreambuf_iterator<char>(f)), {});
  const std::vector<std::uint8_t> rgb = Colours();
  const auto n = static_cast<std::int32_t>(rgb.size() / 3);
  struct Case {
    const std::vector<std::uint8_t>* profile;
    const char* second;
  } cases[] = {{&block, ""}, {&icc, "scan"}};
  for (const Case& k : cases) {
    Reports reports;
    std::int32_t outputs = 0;
    TIFCOL* c =
        TIFCOL_new("", "scan", k.second, "crom_offs", k.profile->data(), static_cast<std::uint32_t>(k.profile->size()),
                   0, 1, 1, n, 3, &outputs, 0, 255, &reports, &Reports::Add);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(TIFCOL_converts(c), 1) << (reports.texts.empty() ? "" : reports.texts.front());
    double mean = 0, worst = 0;
    Difference(Convert(c, rgb), Lcms(rgb), mean, worst);
    EXPECT_LT(mean, 2.0) << "worst " << worst;
    TIFCOL_free(c);
  }
}

// A four-channel input through a link of the product "scan" passes through; a link that cannot
// be made is reported and converts nothing.
TEST_F(TifcolCms, PassThroughAndMissingProcesses) {
  Reports reports;
  std::int32_t outputs = 0;
  TIFCOL* c =
      TIFCOL_new("calib_crom", "scan", "", "", nullptr, 0, 0, 1, 1, 2, 4, &outputs, 0, 255, &reports, &Reports::Add);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(reports.texts.empty());
  EXPECT_EQ(TIFCOL_converts(c), 0);
  std::uint8_t plane[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  std::uint8_t* p[4] = {plane[0], plane[1], plane[2], plane[3]};
  EXPECT_EQ(TIFCOL_convert(c, p, 1, p, 1), 0);
  EXPECT_EQ(plane[3][1], 8);
  TIFCOL_free(c);

  c = TIFCOL_new("no such link", "scan", "scan", "no such process", nullptr, 0, 0, 1, 1, 2, 3, &outputs, 0, 255,
                 &reports, &Reports::Add);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0], "QXCMS not active: cannot create the process link");
  EXPECT_EQ(TIFCOL_converts(c), 0);
  EXPECT_EQ(TIFCOL_convert(c, p, 1, p, 1), 0);
  EXPECT_EQ(plane[0][0], 1);
  TIFCOL_free(c);
  EXPECT_EQ(TIFCOL_free(nullptr), -1);
}

// A palette TIFF written by libtiff and read as LP: its colour table comes through the stored
// link "calib_crom" and matches lcms2's conversion of the palette's colours.
TEST_F(TifcolCms, PaletteReadAsLpThroughTheStoredLink) {
  Image img = MakeImage(64, 4, 1, 8, 3, 5);
  for (std::uint32_t x = 0; x < img.width * img.height; ++x) img.rows[x] = static_cast<std::uint8_t>(x % 64);
  const std::string path = TmpDir() + "/palette_cms.tif";
  ASSERT_TRUE(WriteTiff(path, img));
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  Messages m;
  TIFFRD_params params = Params(path, &m);
  TIFFRD* rd = TIFFRD_open(&params);
  ASSERT_NE(rd, nullptr);
  std::int32_t kind = 0;
  ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
  ASSERT_EQ(kind, TIFFRD_KIND_LP);
  std::vector<std::uint32_t> runs(rd->lp_capacity);
  for (std::uint32_t y = 0; y < img.height; ++y) ASSERT_GT(TIFFRD_get_lp_line(rd, runs.data()), 0);
  std::int32_t count = 0;
  const std::uint8_t *table = nullptr, *transparency = nullptr;
  ASSERT_EQ(TIFFRD_get_color_table(rd, &count, &table, &transparency), 0);
  ASSERT_EQ(count, 65);
  for (const std::string& e : m.errors) ADD_FAILURE() << e;
  for (const std::string& i : m.infos) EXPECT_EQ(i.find("QXCMS"), std::string::npos) << i;
  std::vector<std::uint8_t> rgb, ours(table + 4, table + 4 + 64 * 4);
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 3; ++k) rgb.push_back(static_cast<std::uint8_t>(ref.colormap[k * 256 + i] >> 8));
  double mean = 0, worst = 0;
  Difference(ours, Lcms(rgb), mean, worst);
  std::printf("[ peer   ] palette through calib_crom: mean dE76 %.3f, worst %.3f\n", mean, worst);
  EXPECT_LT(mean, 2.0) << "worst " << worst;
  EXPECT_EQ(TIFFRD_close(rd), 0);
}

// An RGB TIFF read with the colour conversion "calib_crom": its CMYK lines look as tificc's
// conversion of the same file between the same profiles does (compared in CIELAB).
TEST_F(TifcolCms, ConvertedLinesAgreeWithTificc) {
  const std::vector<std::uint8_t> rgb = Colours();
  const auto n = static_cast<std::uint32_t>(rgb.size() / 3);
  Image img = MakeImage(n, 2, 3, 8, 2, 1);
  for (std::uint32_t y = 0; y < 2; ++y) std::copy(rgb.begin(), rgb.end(), img.rows.begin() + y * img.RowBytes());
  const std::string src = TmpDir() + "/tificc_rgb.tif", out = TmpDir() + "/tificc_cmyk.tif";
  ASSERT_TRUE(WriteTiff(src, img));
  ASSERT_EQ(RunTool("tificc -t1 -e -i" + std::string(kSrgb) + " -o" + kCmyk + " " + src + " " + out), 0);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(out, ref));
  ASSERT_EQ(ref.rows.size(), std::size_t{n} * 4 * 2);
  const std::vector<std::uint8_t> peer(ref.rows.begin(), ref.rows.begin() + std::size_t{n} * 4);

  Messages m;
  TIFFRD_params params = Params(src, &m);
  std::snprintf(params.color_process, sizeof params.color_process, "%s", "calib_crom");
  TIFFRD* rd = TIFFRD_open(&params);
  ASSERT_NE(rd, nullptr);
  std::vector<std::uint8_t> ours(std::size_t{n} * 4);
  std::uint8_t* planes[4] = {ours.data(), ours.data() + 1, ours.data() + 2, ours.data() + 3};
  ASSERT_EQ(TIFFRD_get_ct_line(rd, planes, 4, 4, 0), 0);
  for (const std::string& e : m.errors) ADD_FAILURE() << e;
  double mean = 0, worst = 0;
  Difference(ours, peer, mean, worst);
  std::printf("[ peer   ] RGB TIFF through calib_crom against tificc: mean dE76 %.3f, worst %.3f\n", mean, worst);
  EXPECT_LT(mean, 2.0) << "worst " << worst;
  EXPECT_EQ(TIFFRD_close(rd), 0);

  // tificc embedded the CMYK profile as an UNDEFINED (type 7) tag: its values load as bytes.
  Messages cm;
  TIFFRD_params cp = Params(out, &cm);
  TIFFRD* cmyk = TIFFRD_open(&cp);
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(TIFFRD_has_icc_profile(cmyk), 1);
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  ASSERT_EQ(TIFFRD_get_tag_content(cmyk, 34675, &type, &count, &values), 0);
  std::ifstream f(kCmyk, std::ios::binary);
  const std::vector<std::uint8_t> profile((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(type, 1);
  ASSERT_EQ(count, profile.size());
  EXPECT_EQ(std::memcmp(values, profile.data(), count), 0);
  std::free(values);
  EXPECT_EQ(TIFFRD_close(cmyk), 0);
}
