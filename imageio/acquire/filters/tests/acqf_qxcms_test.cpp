// The colour-conversion filter made by class name through a real pipe over a copy of the
// committed colour-database tree, with two ICC device processes registered in it: "calibrator"
// over colord's sRGB profile and "crom_offs" over Ghostscript's default CMYK profile. The pixels
// the filter delivers are compared with lcms2 converting the same pixels between the same
// profiles (relative colorimetric, the filter's default intent).
#include "acq_test_producer.h"

#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <acquire/acq_pipe.h>
#include <iobase/iob_buffer.h>

#include <tcms_base.h>
#include <tcms_procinfo.h>

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace acqtest;
namespace fs = std::filesystem;

namespace {

// Both the filter side and the lcms2 side start from this file: Tree copies it into the colour
// database, while Lcms and Tificc open it by this path. A different sRGB profile on one side would
// show up as code differences in the comparisons.
const char kSrgb[] = "/usr/share/color/icc/colord/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Text for the process table, one section a process. kink counts the inks from zero, so 3 in
// crom_offs points at inkn4, the black, and -1 says there is none. The section "odd" exists for
// the Refusals test alone: its type cannot be mapped to a colour process, and it has no profile.
const char kProcesses[] = R"(
[calibrator]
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

[crom_offs]
type=print
subtype=iccdevproc
profile=default_cmyk.icc
nrinks=4
inkn1=cyan
inkn2=magenta
inkn3=yellow
inkn4=black
grpn1=process
grpn2=process
grpn3=process
grpn4=process
kink=3
illum=CIE Illuminant D50
wenc=0
benc=100
cdb_supp=1

[odd]
type=spec
nrinks=3
kink=-1
)";

// A copy of the committed colour-database tree with the two processes, removed afterwards.
struct Tree {
  std::string root;
  // The process id in the folder name keeps concurrent test runs apart, and a folder left behind
  // under the same id is removed before the copy. The process file is opened for appending because
  // the committed entries must stay. The stream is a temporary, so it is flushed and closed at the
  // end of that statement, before a filter can read the file.
  Tree() {
    fs::create_directories(QX_TEST_TMP_DIR);
    root = std::string(QX_TEST_TMP_DIR) + "/qxcms_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::copy_file(kSrgb, root + "/w/icc/sRGB.icc", fs::copy_options::overwrite_existing);
    std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app) << kProcesses;
  }
  ~Tree() {
    // With an error code remove_all reports a failure instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The tree is built once for the suite and shared by its tests, because copying it for each one
// would be repeated work on files they only add to. Root and Tificc reach it through the static
// pointer, so they may be called only between SetUpTestSuite and TearDownTestSuite.
struct Qxcms : ::testing::Test {
  static void SetUpTestSuite() { tree = new Tree; }
  static void TearDownTestSuite() {
    delete tree;
    tree = nullptr;
  }
  void SetUp() override {
    // This runs before each test of the suite, so the registration functions must also return true
    // when called again. A failing ASSERT here keeps the test body from running with the class
    // name unregistered.
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  }
  static Tree* tree;
};
Tree* Qxcms::tree = nullptr;

// An image whose pixels the test gives (one byte per plane and pixel, pixel after pixel).
class PixelProducer : public TestProducer {
 public:
  // The bytes are used as they are, with no size check: GetNext needs rows * columns * planes of
  // them, alpha counted as a plane.
  PixelProducer(ACQ_TFactory* f, const Shape& s, std::vector<QX_TUInt8> px)
      : TestProducer(f, s), pixels(std::move(px)) {}
  // Delivers one row a call and returns 0 once the row cursor nextregion->t reaches the last row.
  // A null list is allocated on the first call and then reused by the caller, who has to delete
  // it.
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= shape.rows) return 0;
    if (!list) list = NewBufferList(0);
    const ACQ_TPlaneInfo& info = *planeinfo;
    const QX_TUInt32 row = nextregion->t;
    // The source is packed pixel after pixel, while the target layout comes from the plane info:
    // index picks the buffer and inc is a distance in bits, hence the division by 8. With four
    // planes, plane 2 of column 1 in row 0 is read from pixels[6]; an inc of 32 writes it 4 bytes
    // after the same plane of column 0.
    for (QX_TUInt32 p = 0; p < info.Count(); ++p)
      for (QX_TUInt32 c = 0; c < shape.columns; ++c)
        (*list)[info[p].index][c * (info[p].inc / 8)] = pixels[(row * shape.columns + c) * info.Count() + p];
    ++nextregion->t;
    return 1;
  }
  // Null unless a test has put a buffer in profile. The producer keeps ownership, so the pointer
  // is good only while the producer lives.
  IOB_IBuffer* CMSProfile() override { return profile.get(); }
  std::vector<QX_TUInt8> pixels;
  std::unique_ptr<IOB_IBuffer> profile;
};

// Builds a PixelProducer on request and describes its inks, so that a test chooses the encoding,
// the pixels and the code range in one place. zero and hundred are the codes for no ink and full
// ink: 0 and 255 for the CMYK tests, 255 and 0 for RGB, where the highest code is the lightest.
class PixelFactory : public TestFactory {
 public:
  PixelFactory(const Shape& s, std::vector<QX_TUInt8> px, QX_TInt32 zero, QX_TInt32 hundred)
      : TestFactory(s, {s.interleave}), pixels(std::move(px)), zero(zero), hundred(hundred) {}
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override {
    // The pixels are copied, not moved, so the factory could serve a second request with the same
    // image.
    auto* p = new PixelProducer(this, shape, pixels);
    ACQ_TInkInfo& inks = *p->InkInfo();
    // Alpha is a plane but not an ink: a CMYK image with alpha has 5 planes and 4 inks. The cast
    // is needed because the subtraction gives a signed int.
    inks.inks.resize(static_cast<std::size_t>(shape.planes - (shape.alpha ? 1 : 0)));
    inks.SetRange(zero, hundred);
    for (ACQ_TInk& ink : inks.inks) {
      ink.nrbits = 8;
      ink.zero = zero;
      ink.hundred = hundred;
    }
    // Encoding 11 is CMYK and 10 is RGB. Other encodings get no naming here; the indexed test,
    // with encoding 3, sets up its ink list itself after the pipe is made.
    if (shape.encoding == 11) inks.SetProcessCMYK();
    if (shape.encoding == 10) inks.SetDisplayRGB();
    // A borrowed pointer to the latest producer, through which a test can still change its inks,
    // palette or profile.
    made = p;
    return p;
  }
  std::vector<QX_TUInt8> pixels;
  QX_TInt32 zero, hundred;
  PixelProducer* made = nullptr;
};

// One pipe with a PixelProducer at its start. pipes owns the factory, and producer is a plain
// pointer that must not be used after the Pipe is gone.
struct Pipe {
  std::unique_ptr<ACQ_TPipeFactory> pipes;
  PixelProducer* producer = nullptr;
  Pipe(const Shape& s, std::vector<QX_TUInt8> px, QX_TInt32 zero, QX_TInt32 hundred) {
    // The raw pointer is kept because made is needed after the factory has been handed over. It is
    // filled in by CreatePixelData, so it has to be read after that call; before it, made is null.
    auto* f = new PixelFactory(s, std::move(px), zero, hundred);
    pipes = std::make_unique<ACQ_TPipeFactory>(std::unique_ptr<ACQ_TFactory>(f), 1);
    ACQ_ProducerRequest r;
    r.compression = ACQ_cNoCompress;
    r.transfertype = ACQ_cLineByLine;
    r.interleaving = s.interleave;
    pipes->CreatePixelData(r, 0, 0);
    producer = f->made;
  }
  // Makes the filter by its class name, as an application would, and returns the end of pipe 0,
  // which is then the new filter. If the filter refuses its parameters the exception passes
  // straight through to the caller, which is what RaisedWith and EXPECT_THROW catch.
  ACQ_TDataTransfer& Add(const QX_TDict& params) {
    pipes->CreateFilter(0, QX_TString("ACQF_TQxcms"), params, 0);
    return *pipes->GetPipe(0);
  }
};

QX_TDict Dict(std::initializer_list<std::pair<const char*, QX_TAny>> entries) {
  QX_TDict d;
  for (const auto& e : entries) d.Set(QX_TString(e.first), e.second);
  return d;
}

// A missing key gives a visible marker, so a failed comparison prints "(absent)" instead of the
// test reading through a null pointer.
std::string Text(const QX_TDict& d, const char* key) {
  const QX_TAny* v = d.Find(key);
  return v ? reinterpret_cast<const char*>(v->GetUTF8Text()) : "(absent)";
}

// The output pixel after pixel, plane after plane within a pixel.
std::vector<QX_TUInt8> Pixels(ACQ_TDataTransfer& t) {
  std::vector<QX_TUInt8> out;
  ACQ_TBufferList* list = nullptr;
  for (;;) {
    // The width has to be taken before GetNext, because that call moves the region on; after the
    // last row there may be no valid region left to ask.
    const QX_TUInt32 w = t.NextRegion()->w;
    if (t.GetNext(list) == 0) break;
    const ACQ_TPlaneInfo& info = *t.PlaneInfo();
    // Stepping by inc and index makes the result independent of the layout: line-interleaved,
    // pixel-interleaved and padded output all come out as the same packed bytes, with padding left
    // out.
    for (QX_TUInt32 e = 0; e < w; ++e)
      for (QX_TUInt32 p = 0; p < info.Count(); ++p) out.push_back((*list)[info[p].index][e * (info[p].inc / 8)]);
  }
  // The list was allocated by the first GetNext and belongs to this function. Deleting it is
  // harmless when no row came and it is still null.
  delete list;
  return out;
}

// Pixels of an n-channel cube with `levels` steps a channel, then some pseudo-random ones.
std::vector<QX_TUInt8> Grid(int channels, int levels, int extra) {
  std::vector<QX_TUInt8> px;
  int total = 1;
  for (int k = 0; k < channels; ++k) total *= levels;
  // Reads i as a number in base levels, the first channel being the lowest digit, and spreads each
  // digit over 0 to 255. With 6 levels the steps are 0, 51, 102, 153, 204 and 255, so i = 8 has
  // the digits 2, 1, 0, 0 and gives the pixel 102, 51, 0, 0. levels must be at least 2, or the
  // division is by zero.
  for (int i = 0; i < total; ++i) {
    int r = i;
    for (int k = 0; k < channels; ++k, r /= levels)
      px.push_back(static_cast<QX_TUInt8>(std::lround(255.0 * (r % levels) / (levels - 1))));
  }
  // A linear congruential generator with a fixed start, so every run tests the same pixels. The
  // unsigned 32-bit arithmetic wraps by definition, and the top byte is taken because the low bits
  // of such a generator repeat after short periods.
  std::uint32_t x = 12345;
  for (int i = 0; i < extra * channels; ++i) {
    x = x * 1103515245u + 12345u;
    px.push_back(static_cast<QX_TUInt8>(x >> 24));
  }
  return px;
}

// Converts packed 8-bit pixels with lcms2 alone, as the reference for the filter. When no
// transform can be made the result is empty, so the callers' size check fails instead of a
// comparison with zeros.
std::vector<QX_TUInt8> Lcms(const char* from, cmsUInt32Number fromtype, const char* to, cmsUInt32Number totype,
                            const std::vector<QX_TUInt8>& in, int inchannels, int outchannels) {
  cmsHPROFILE a = cmsOpenProfileFromFile(from, "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(to, "r");
  cmsHTRANSFORM xf = cmsCreateTransform(a, fromtype, b, totype, INTENT_RELATIVE_COLORIMETRIC, 0);
  // lcms2 counts pixels, not bytes: 12 bytes of CMYK are 3 pixels and need 9 bytes of RGB.
  const std::size_t n = in.size() / static_cast<std::size_t>(inchannels);
  std::vector<QX_TUInt8> out(n * static_cast<std::size_t>(outchannels));
  if (xf) cmsDoTransform(xf, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
  if (xf) cmsDeleteTransform(xf);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  return xf ? out : std::vector<QX_TUInt8>();
}

// CIE 1976 differences of two CMYK pixel lists in CIELAB of the CMYK profile.
void CmykDifference(const std::vector<QX_TUInt8>& a, const std::vector<QX_TUInt8>& b, double* mean, double* worst) {
  // Both lists must be packed CMYK of the same length and hold at least one pixel, because the
  // second is read up to the first one's count and the mean divides by it.
  cmsHPROFILE p = cmsOpenProfileFromFile(kCmyk, "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // Going through the CMYK profile itself turns ink amounts into the colour they print. Two
  // separations that build the same grey from black ink or from cyan, magenta and yellow then come
  // out close together, though their bytes differ widely.
  cmsHTRANSFORM xf = cmsCreateTransform(p, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::size_t n = a.size() / 4;
  std::vector<double> la(n * 3), lb(n * 3);
  cmsDoTransform(xf, a.data(), la.data(), static_cast<cmsUInt32Number>(n));
  cmsDoTransform(xf, b.data(), lb.data(), static_cast<cmsUInt32Number>(n));
  double sum = 0;
  *worst = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The distance is the straight line between two Lab points: differences of 3, 4 and 0 in L, a
    // and b give 5.
    const double e = std::hypot(la[i * 3] - lb[i * 3], la[i * 3 + 1] - lb[i * 3 + 1], la[i * 3 + 2] - lb[i * 3 + 2]);
    sum += e;
    *worst = std::max(*worst, e);
  }
  *mean = sum / static_cast<double>(n);
  cmsDeleteTransform(xf);
  cmsCloseProfile(p);
  cmsCloseProfile(lab);
}

// The folder tells the filter which colour database to use, so nearly all parameter sets start
// from this one. It reads the suite's tree and therefore cannot be used to initialise a global.
QX_TDict Root() { return Dict({{"Qxcms.RootDir", QX_TAny(QX_TString(Qxcms::tree->root.c_str()))}}); }

// The dictionary is taken by value, which lets a test extend one const base, such as road in
// Refusals, in several ways.
QX_TDict With(QX_TDict d, std::initializer_list<std::pair<const char*, QX_TAny>> more) {
  for (const auto& e : more) d.Set(QX_TString(e.first), e.second);
  return d;
}

// planes includes the alpha plane. One row is the default, and the sample depth is left as Shape
// sets it; tests that need more rows or another depth change the result afterwards.
Shape ShapeOf(QX_TInt32 encoding, QX_TUInt16 planes, QX_TUInt32 columns, QX_TInt32 interleave, QX_TInt32 alpha = 0) {
  Shape s;
  s.rows = 1;
  s.columns = columns;
  s.planes = planes;
  s.encoding = encoding;
  s.interleave = interleave;
  s.alpha = alpha;
  return s;
}

// Returns the message of an expected exception. E has to be named by the caller, F is deduced. An
// exception outside the family E is not caught and fails the test, and a call that raises nothing
// gives a text that matches no expected message.
template <class E, class F>
std::string RaisedWith(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.GetMessage().ToUTF8();
  }
  return "(nothing raised)";
}

bool Peers() { return fs::exists(kSrgb) && fs::exists(kCmyk); }

}  // namespace

TEST_F(Qxcms, RegisteredWithItsThreeEntriesAndItsExceptionFamily) {
  // A filter is found by its class name in three registries: the creator, the flags and the
  // function that proposes parameters. The later tests use the first and the last.
  for (const char* provider : {"ACQ_TFilter", "ACQ_TFilter_Flags", "ACQ_TFilter_Params"})
    EXPECT_NE(ACQ_FindCreator(QX_TString(provider), QX_TString("ACQF_TQxcms")), nullptr) << provider;
  QX_TClassInfo* info = QX_TClassInfo::Find("ACQF_TQxcms");
  ASSERT_NE(info, nullptr);
  // An instance made through the class table has no previous transfer to read from, so the
  // constructor must throw; the delete would only run if it did not.
  EXPECT_THROW(delete info->CreateInstance(), ACQ_EFilterNoPrevious);
  // The pipe's class table names the family ACQF_EVuriz: the same classes.
  EXPECT_TRUE((std::is_same_v<ACQF_EVurizNoPalette, ACQF_EQxcmsNoPalette>));
  ACQF_EQxcmsNoPalette e;
  EXPECT_NE(e.CastByName("ACQF_EQxcms"), nullptr);
}

// CMYK in, RGB wanted, nothing given: the provider picks the product, both processes and the
// inverted monitor range; the pixels agree with lcms2 through the same two profiles.
TEST_F(Qxcms, CmykToRgbAgreesWithLcms2) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  // 6 levels on 4 channels make 1296 pixels, and with 400 pseudo-random ones n is 1696, all in one
  // row.
  const std::vector<QX_TUInt8> in = Grid(4, 6, 400);
  const QX_TUInt32 n = static_cast<QX_TUInt32>(in.size() / 4);
  // The same pixels go through both layouts and are held against the same reference, so an error
  // in plane offsets or steps shows in one of them even if the colours are right.
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}) {
    SCOPED_TRACE(interleave);
    Pipe pipe(ShapeOf(11, 4, n, interleave), in, 0, 255);
    QX_TDict params = Root();
    ACQ_TPipeTarget wanted;
    wanted.encoding = 10;
    // The provider adds its choices to a dictionary that already holds the root folder, and that
    // same dictionary then makes the filter. A true result means that a conversion is needed to
    // reach the wanted encoding.
    ASSERT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TQxcms"))(pipe.pipes->GetPipe(0), wanted, params));
    EXPECT_EQ(Text(params, "Qxcms.CmsProd"), "qx2400");
    EXPECT_EQ(Text(params, "Qxcms.SrcProc"), "crom_offs");
    EXPECT_EQ(Text(params, "Qxcms.DstProc"), "calibrator");
    EXPECT_EQ(params.Find("Qxcms.Dot0")->GetInt32(), 255);
    EXPECT_EQ(params.Find("Qxcms.Dot100")->GetInt32(), 0);
    ACQ_TDataTransfer& t = pipe.Add(params);
    EXPECT_EQ(t.ChannelEncoding(), 10u);
    const ACQ_TInkInfo& inks = *t.InkInfo();
    ASSERT_EQ(inks.Count(), 3u);
    EXPECT_EQ(inks[0].zero, 255);
    EXPECT_EQ(inks[0].hundred, 0);
    // The committed colour database now registers "calibrator" itself (inks "Red", "Green",
    // "Blue" of "$display"), ahead of the fixture's own lines.
    EXPECT_EQ(std::string(inks[0].name.ToUTF8()), "Red");
    EXPECT_EQ(std::string(inks[2].type.ToUTF8()), "$display");
    // Comparing the masked value with the flag itself passes only if all bits of the flag are set,
    // whatever other flags the image carries.
    EXPECT_EQ(t.ImageFlags() & ACQ_cImageColorConversion, ACQ_cImageColorConversion);
    EXPECT_EQ(t.PlaneInfo()->interleave, interleave);
    const std::vector<QX_TUInt8> ours = Pixels(t);
    const std::vector<QX_TUInt8> peer = Lcms(kCmyk, TYPE_CMYK_8, kSrgb, TYPE_RGB_8, in, 4, 3);
    ASSERT_EQ(ours.size(), peer.size());
    int worst = 0, over = 0;
    double sum = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int d = std::abs(int(ours[i]) - int(peer[i]));
      worst = std::max(worst, d);
      sum += d;
      over += d > 1;
    }
    std::printf("[ peer   ] CMYK to RGB: mean %.3f, worst %d codes over %u pixels, %d over 1 code\n", sum / ours.size(),
                worst, n, over);
    EXPECT_LT(sum / ours.size(), 0.15);
    // Where a colour lies at the edge of the sRGB gamut the two systems clip a node a few
    // tenths of a code apart, which the grid can make 2 codes: at most 1 in 500 values.
    EXPECT_LE(worst, 2);
    // Multiplying instead of dividing keeps the limit in whole numbers: 1696 pixels give 5088
    // values, so 10 of them may be more than 1 code off and an 11th fails.
    EXPECT_LE(over * 500, static_cast<int>(ours.size()));
  }
}

// The same pixels in a TIFF file made here, converted by lcms2's tificc (relative colorimetric,
// its default precalculated transform) and read back.
std::vector<QX_TUInt8> Tificc(const std::vector<QX_TUInt8>& cmyk, QX_TUInt32 columns, QX_TUInt32 rows) {
  // Both files lie inside the test tree and vanish with it. Any failure below returns an empty
  // vector, which the caller's size check reports.
  const std::string base = Qxcms::tree->root + "/tificc_";
  const std::string in = base + "in.tif", out = base + "out.tif";
  TIFF* t = TIFFOpen(in.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, columns);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  // In a separated TIFF image 0 is no ink and 255 is full ink, the same range the filter's input
  // is given, so the bytes need no inversion.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // The cast is there because TIFFWriteScanline takes a non-const pointer, and std::size_t{r}
  // makes the row offset be computed in the wide type.
  for (QX_TUInt32 r = 0; r < rows; ++r)
    TIFFWriteScanline(t, const_cast<QX_TUInt8*>(cmyk.data()) + std::size_t{r} * columns * 4, r, 0);
  // The file must be closed before tificc runs: closing writes the directory, without which the
  // image cannot be read.
  TIFFClose(t);
  // The two file names are quoted because the test folder may have a path with spaces.
  const std::string command =
      std::string("tificc -t1 -i") + kCmyk + " -o" + kSrgb + " '" + in + "' '" + out + "' 2> /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<QX_TUInt8> rgb;
  TIFF* r = TIFFOpen(out.c_str(), "r");
  if (!r) return {};
  // TIFFGetField writes through untyped variable arguments, so the widths must fit the tags: 32
  // bits for the image size, 16 bits for samples and depth. A wrong type here would not be caught
  // by the compiler.
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 0, bits = 0;
  TIFFGetField(r, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(r, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(r, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(r, TIFFTAG_BITSPERSAMPLE, &bits);
  // The rows are read only if the image is exactly what the buffer is sized for. The scanline size
  // also rules out separate planes, where a line would hold columns bytes instead of columns * 3.
  if (w == columns && h == rows && spp == 3 && bits == 8 && TIFFScanlineSize(r) == tmsize_t(columns) * 3) {
    rgb.resize(std::size_t{columns} * rows * 3);
    for (QX_TUInt32 y = 0; y < rows; ++y) TIFFReadScanline(r, rgb.data() + std::size_t{y} * columns * 3, y, 0);
  }
  TIFFClose(r);
  return rgb;
}

TEST_F(Qxcms, CmykToRgbAgreesWithTificc) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  if (std::system("tificc -h > /dev/null 2>&1") == 127) GTEST_SKIP() << "tificc is not installed";
  const QX_TUInt32 columns = 64;
  std::vector<QX_TUInt8> in = Grid(4, 6, 400);
  // Rounds the pixel count up to full rows and fills with 0, which is bare paper: 1696 pixels at
  // 64 a row make 27 rows, or 1728 pixels.
  in.resize((in.size() / 4 + columns - 1) / columns * columns * 4, 0);  // whole rows
  const QX_TUInt32 rows = static_cast<QX_TUInt32>(in.size() / 4 / columns);
  const std::vector<QX_TUInt8> peer = Tificc(in, columns, rows);
  ASSERT_EQ(peer.size(), in.size() / 4 * 3) << "tificc gave no 8-bit RGB image";
  Shape shape = ShapeOf(11, 4, columns, ACQ_cPixelInterleaved);
  shape.rows = rows;
  Pipe pipe(shape, in, 0, 255);
  // The parameters are written out here with the values the provider is expected to choose in
  // CmykToRgbAgreesWithLcms2, so this test does not depend on the provider.
  ACQ_TDataTransfer& t = pipe.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("qx2400")},
                                                {"Qxcms.SrcProc", QX_TAny("crom_offs")},
                                                {"Qxcms.DstProc", QX_TAny("calibrator")},
                                                {"Qxcms.Dot0", QX_TAny(QX_TInt32{255})},
                                                {"Qxcms.Dot100", QX_TAny(QX_TInt32{0})}}));
  const std::vector<QX_TUInt8> ours = Pixels(t);
  ASSERT_EQ(ours.size(), peer.size());
  int worst = 0, over = 0;
  double sum = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int(ours[i]) - int(peer[i]));
    worst = std::max(worst, d);
    sum += d;
    over += d > 1;
  }
  std::printf("[ peer   ] tificc CMYK to RGB: mean %.3f, worst %d codes, %d of %zu values over 1 code\n",
              sum / ours.size(), worst, over, ours.size());
  // The values 2 codes off lie at the edge of the sRGB gamut, where the link's own colours at
  // the grid's nodes differ from lcms2's by up to a few codes; the interpolation over lcms2's
  // nodes is lcms2's own (InterpolationOnLcmsNodesIsLcmsOwn).
  EXPECT_LT(sum / ours.size(), 0.15);
  EXPECT_LE(worst, 2);
  EXPECT_LE(over * 500, static_cast<int>(ours.size()));
}

// The filter's interpolation over lcms2's own nodes: lcms2's exact transform sampled on the
// filter's grid (17 nodes an axis, 16-bit, as lcms2's precalculated transforms sample it) and
// interpolated by the filter gives lcms2's default transform (what tificc applies) to the code
// for almost every pixel and never more than 1 code off. So where the filter and tificc differ
// by 2 codes, the link's own colours at the grid's nodes differ, not the filter's arithmetic.
TEST_F(Qxcms, InterpolationOnLcmsNodesIsLcmsOwn) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmyk, "r");
  cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb, "r");
  ASSERT_TRUE(cmyk && srgb);
  // Without optimisation lcms2 evaluates the whole profile chain for each colour, and 16-bit
  // samples keep the node values from being rounded to 8 bits before the interpolation.
  cmsHTRANSFORM exact =
      cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsHTRANSFORM fast = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_TRUE(exact && fast);
  constexpr int g = 17;
  // 17 nodes on 4 axes are 83521 grid points, each with 3 output values.
  std::vector<QX_TUInt16> nodes(static_cast<std::size_t>(g * g * g * g) * 3);
  for (int i = 0; i < g * g * g * g; ++i) {
    cmsUInt16Number in[4];
    // The last channel, black, varies fastest, which is the node order InterpolateGrid is handed
    // below. Node 18 has the digits 1 and 1 for yellow and black, each 65535 / 16 rounded to 4096;
    // digit 16 gives exactly 65535. Another order would mix up the inks without any error being
    // raised.
    for (int k = 3, r = i; k >= 0; --k, r /= g)
      in[k] = static_cast<cmsUInt16Number>(std::floor((r % g) * 65535.0 / (g - 1) + 0.5));
    cmsDoTransform(exact, in, nodes.data() + static_cast<std::size_t>(i) * 3, 1);
  }
  constexpr QX_TUInt32 n = 20000;
  std::vector<QX_TUInt8> in(n * 4), ours(n * 3), peer(n * 3);
  // The output sequence of mt19937 for a given seed is fixed by the C++ standard, while that of
  // the library's distributions is not; masking the raw numbers gives the same pixels everywhere.
  std::mt19937 random(37);
  for (QX_TUInt8& v : in) v = static_cast<QX_TUInt8>(random() & 255);
  cmsDoTransform(fast, in.data(), peer.data(), n);
  // One pointer a channel plus a common step describes the packed layout: channel k starts at byte
  // k, and the next pixel is 4 bytes on in the input and 3 bytes on in the output.
  const QX_TUInt8* src[4] = {in.data(), in.data() + 1, in.data() + 2, in.data() + 3};
  QX_TUInt8* dst[3] = {ours.data(), ours.data() + 1, ours.data() + 2};
  ACQF_TQxcms::InterpolateGrid(nodes.data(), g, 3, 4, src, 4, dst, 3, n);
  cmsDeleteTransform(exact);
  cmsDeleteTransform(fast);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  QX_TUInt32 same = 0;
  int worst = 0;
  // A pixel counts as the same only if all three channels agree, since d is the largest of their
  // differences.
  for (QX_TUInt32 p = 0; p < n; ++p) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(ours[p * 3 + c]) - int(peer[p * 3 + c])));
    same += d == 0;
    worst = std::max(worst, d);
  }
  std::printf("[ peer   ] interpolation on lcms2's nodes: %u of %u pixels as lcms2's transform, worst %d\n", same, n,
              worst);
  EXPECT_LE(worst, 1);
  // This asks for 99.5 percent in whole numbers: at least 19900 of the 20000 pixels must match
  // exactly.
  EXPECT_GE(same * 200, n * 199);
}

// RGB to CMYK by the process names; lcms2's CMYK differs where black generation may differ, so
// the two are compared as colours, in CIELAB of the CMYK profile.
TEST_F(Qxcms, RgbToCmykAgreesWithLcms2AsColours) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  // 9 levels on 3 channels make 729 pixels, and the pseudo-random ones bring n to 1029.
  const std::vector<QX_TUInt8> in = Grid(3, 9, 300);
  const QX_TUInt32 n = static_cast<QX_TUInt32>(in.size() / 3);
  Pipe pipe(ShapeOf(10, 3, n, ACQ_cPixelInterleaved), in, 255, 0);
  ACQ_TDataTransfer& t = pipe.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")},
                                                {"Qxcms.SrcProc", QX_TAny("calibrator")},
                                                {"Qxcms.DstProc", QX_TAny("crom_offs")}}));
  EXPECT_EQ(t.ChannelEncoding(), 11u);
  ASSERT_EQ(t.InkInfo()->Count(), 4u);
  EXPECT_EQ(std::string((*t.InkInfo())[3].name.ToUTF8()), "black");
  const std::vector<QX_TUInt8> ours = Pixels(t);
  const std::vector<QX_TUInt8> peer = Lcms(kSrgb, TYPE_RGB_8, kCmyk, TYPE_CMYK_8, in, 3, 4);
  ASSERT_EQ(ours.size(), peer.size());
  double mean = 0, worst = 0;
  CmykDifference(ours, peer, &mean, &worst);
  std::printf("[ peer   ] RGB to CMYK: mean dE76 %.3f, worst %.3f over %u pixels\n", mean, worst, n);
  // The limit is on the mean; the worst pixel is only printed, because single colours outside the
  // press gamut may be mapped quite differently by the two systems.
  EXPECT_LT(mean, 2.0) << "worst " << worst;
}

TEST_F(Qxcms, AlignedOutputAndAlphaKeptOrDropped) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  const QX_TDict base = With(Root(), {{"Qxcms.CmsProd", QX_TAny("qx2400")},
                                      {"Qxcms.SrcProc", QX_TAny("crom_offs")},
                                      {"Qxcms.DstProc", QX_TAny("calibrator")},
                                      {"Qxcms.Dot0", QX_TAny(QX_TInt32{255})},
                                      {"Qxcms.Dot100", QX_TAny(QX_TInt32{0})}});
  std::vector<QX_TUInt8> in = {0, 0, 0, 0, 11, 255, 0, 0, 0, 22};  // two CMYK pixels with alpha
  {
    // Five planes with the alpha last. The input is line-interleaved, so the pixel-interleaved
    // output checked below comes from the "Qxcms.Aligned" entry and not from the producer.
    Pipe pipe(ShapeOf(11, 5, 2, ACQ_cLineInterleaved, 1), in, 0, 255);
    ACQ_TDataTransfer& t = pipe.Add(With(base, {{"Qxcms.Aligned", QX_TAny(true)}}));
    const ACQ_TPlaneInfo& info = *t.PlaneInfo();
    ASSERT_EQ(info.Count(), 4u);  // RGB and the alpha plane
    EXPECT_EQ(info.interleave, ACQ_cPixelInterleaved);
    EXPECT_EQ(info[0].inc, 64);  // 4 planes make an 8-byte pixel
    EXPECT_EQ(info.alpha, 1);
    // Pixels leaves out the padding, so a pixel takes 4 bytes here: the alphas are at 3 and 7, and
    // out[4] is the red of the second pixel.
    const std::vector<QX_TUInt8> out = Pixels(t);
    EXPECT_EQ(out[3], 11);
    EXPECT_EQ(out[7], 22);
    EXPECT_GT(out[0], 240);  // white paper
    EXPECT_LT(out[4], 100);  // cyan: little red
  }
  {
    Pipe pipe(ShapeOf(11, 5, 2, ACQ_cLineInterleaved, 1), in, 0, 255);
    ACQ_TDataTransfer& t = pipe.Add(With(base, {{"Qxcms.NoAlpha", QX_TAny(true)}}));
    EXPECT_EQ(t.PlaneInfo()->Count(), 3u);
    EXPECT_EQ(t.PlaneInfo()->alpha, 0);
  }
  {
    Pipe pipe(ShapeOf(11, 4, 2, ACQ_cLineInterleaved), std::vector<QX_TUInt8>(8, 0), 0, 255);
    ACQ_TDataTransfer& t = pipe.Add(With(base, {{"Qxcms.Aligned", QX_TAny(true)}}));
    EXPECT_EQ((*t.PlaneInfo())[0].inc, 32);  // RGB in a 4-byte pixel
  }
}

// Indexed RGB to CMYK: the index plane passes, the palette is converted once, its
// transparency is dropped with a warning.
TEST_F(Qxcms, IndexedInputConvertsOnlyThePalette) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  const std::vector<QX_TUInt8> index = {0, 1, 2, 1};
  Pipe pipe(ShapeOf(3, 1, 4, ACQ_cLineInterleaved), index, 255, 0);
  // The factory made one ink for the single index plane, but the colours live in the palette and
  // have three. The inks and the palette are set before Add, so the filter finds them when it is
  // made.
  pipe.producer->InkInfo()->inks.resize(3);
  for (ACQ_TInk& ink : pipe.producer->InkInfo()->inks) ink.zero = 255, ink.hundred = 0;
  auto palette = std::make_unique<ACQ_TPaletteInfo>(3, 3, true, false);
  const QX_TUInt8 colours[3][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  for (QX_TUInt32 c = 0; c < 3; ++c)
    for (QX_TUInt32 k = 0; k < 3; ++k) palette->GetColor(c)[k] = colours[c][k];
  pipe.producer->SetPalette(std::move(palette));
  ACQ_TPipeTarget wanted;
  // The image already has the wanted encoding, so the provider must answer that no filter is
  // needed.
  wanted.encoding = 3;
  QX_TDict none = Root();
  EXPECT_FALSE(ACQ_GetFilterParams(QX_TString("ACQF_TQxcms"))(pipe.pipes->GetPipe(0), wanted, none));
  ACQ_TDataTransfer& t = pipe.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")},
                                                {"Qxcms.SrcProc", QX_TAny("calibrator")},
                                                {"Qxcms.DstProc", QX_TAny("crom_offs")}}));
  // Encoding 4 is indexed CMYK: the image stays indexed and only its palette changes from 3 to 4
  // inks.
  EXPECT_EQ(t.ChannelEncoding(), 4u);
  const ACQ_TPaletteInfo& out = *t.PaletteInfo();
  EXPECT_EQ(out.inks, 4u);
  EXPECT_EQ(out.colors, 3u);
  EXPECT_FALSE(out.HasTransparency());
  std::vector<QX_TUInt8> rgb(&colours[0][0], &colours[0][0] + 9);
  const std::vector<QX_TUInt8> peer = Lcms(kSrgb, TYPE_RGB_8, kCmyk, TYPE_CMYK_8, rgb, 3, 4);
  // The converted table is packed, 3 colours of 4 inks, so its first 12 bytes can be compared as
  // three CMYK pixels.
  std::vector<QX_TUInt8> ours(out.colortable.begin(), out.colortable.begin() + 12);
  double mean = 0, worst = 0;
  CmykDifference(ours, peer, &mean, &worst);
  EXPECT_LT(worst, 4.0);
  EXPECT_EQ(Pixels(t), index);
}

TEST_F(Qxcms, Refusals) {
  const std::vector<QX_TUInt8> px(4, 0);
  {
    // One pipe serves all the refusals in this block. That works because a refused filter must not
    // be left in the pipe; otherwise the next Add would be built on it.
    Pipe pipe(ShapeOf(11, 4, 1, ACQ_cLineInterleaved), px, 0, 255);
    EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidParameters>([&] { pipe.Add(QX_TDict()); }),
              "A mandatory parameter is missing: \"ACQF_QXCMS_CMSPROD\"");
    EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidParameters>([&] {
                pipe.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")}}));
              }),
              "A mandatory parameter is missing");
    // The expected texts still contain %s: GetMessage returns the unfilled pattern, and the
    // argument is held apart in GetData, as the check of the missing database below shows.
    EXPECT_EQ(RaisedWith<ACQF_EQxcmsTCMSWrongProcessLink>([&] {
                pipe.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")}, {"Qxcms.ProcLink", QX_TAny("nowhere")}}));
              }),
              "Wrong process link: %s");
    // A complete parameter set except for the source, which the following cases supply in
    // different wrong ways.
    const QX_TDict road =
        With(Root(), {{"Qxcms.CmsProd", QX_TAny("qx2400")}, {"Qxcms.DstProc", QX_TAny("calibrator")}});
    EXPECT_EQ(RaisedWith<ACQF_EQxcmsTCMSWrongSrcProcess>([&] {
                pipe.Add(With(road, {{"Qxcms.SrcProc", QX_TAny("nobody")}}));
              }),
              "Wrong source process: %s");
    // calibrator is a known process, but an RGB one, and the pixels are CMYK.
    EXPECT_EQ(RaisedWith<ACQF_EQxcmsWrongSrcChannelEnc>([&] {
                pipe.Add(With(road, {{"Qxcms.SrcProc", QX_TAny("calibrator")}}));
              }),
              "Wrong source channel encoding: %s");
    EXPECT_EQ(RaisedWith<ACQF_EQxcmsTCMSUnknownProcType>([&] {
                pipe.Add(With(road, {{"Qxcms.SrcProc", QX_TAny("odd")}}));
              }),
              "Cannot map process type: %s");
    // Taking the source by index needs a profile from the previous transfer, and this producer has
    // none.
    EXPECT_THROW(pipe.Add(With(road, {{"Qxcms.SrcProfIndex", QX_TAny(QX_TUInt32{0})}})), ACQF_EQxcmsNoCMSProfile);
    EXPECT_EQ(RaisedWith<ACQF_EQxcmsTCMSWrongDstProcess>([&] {
                pipe.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("qx2400")},
                                       {"Qxcms.SrcProc", QX_TAny("crom_offs")},
                                       {"Qxcms.DstProc", QX_TAny("nobody")}}));
              }),
              "Wrong dst process: %s");
    // A number where a process name is expected. Only the common base class is demanded, as the
    // failure comes from the value's type and not from colour management.
    EXPECT_THROW(pipe.Add(With(road, {{"Qxcms.SrcProc", QX_TAny(QX_TInt32{1})}})), QX_EException);
    // A root folder holding no colour database: the library does not start, the folder is named.
    const std::string nowhere = Qxcms::tree->root + "/no-such-database";
    // Written out instead of using RaisedWith because the exception's data is checked as well as
    // its message.
    try {
      pipe.Add(Dict({{"Qxcms.RootDir", QX_TAny(QX_TString(nowhere.c_str()))},
                     {"Qxcms.CmsProd", QX_TAny("scan")},
                     {"Qxcms.ProcLink", QX_TAny("nowhere")}}));
      ADD_FAILURE() << "a filter over a missing database";
    } catch (const ACQF_EQxcmsTCMSInitializationFailed& e) {
      EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "TCMS initialization failed: %s");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.GetData().GetUTF8Text())), nowhere);
    }
    // Every refusal gave back its uses of the colour library.
    EXPECT_FALSE(TCMS_IsInitialized());
  }
  {
    // Sixteen-bit input is refused when the filter is made, so no row is ever read and the 4 bytes
    // of px are enough.
    Shape s = ShapeOf(11, 4, 1, ACQ_cLineInterleaved);
    s.bits = 16;
    Pipe pipe(s, px, 0, 255);
    EXPECT_EQ(RaisedWith<ACQ_EFilterInvalidPrevious>([&] {
                pipe.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("qx2400")},
                                       {"Qxcms.SrcProc", QX_TAny("crom_offs")},
                                       {"Qxcms.DstProc", QX_TAny("calibrator")}}));
              }),
              "Invalid previous: %s");
  }
  {
    Pipe pipe(ShapeOf(10, 3, 1, ACQ_cLineInterleaved), px, 255, 0);
    ACQ_TPipeTarget wanted;
    wanted.encoding = 10;
    QX_TDict params;
    EXPECT_FALSE(ACQ_GetFilterParams(QX_TString("ACQF_TQxcms"))(pipe.pipes->GetPipe(0), wanted, params));
  }
}

// Two filters made and destroyed leave the library's use count where it was; the output's
// colour profile is the destination process's tag block.
TEST_F(Qxcms, UsesAreGivenBackAndTheProfileDescribesTheDestination) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  // The library must be unused at the start, or the last check of this test would say nothing
  // about the filters made here.
  ASSERT_FALSE(TCMS_IsInitialized());
  {
    const QX_TDict params = With(Root(), {{"Qxcms.CmsProd", QX_TAny("qx2400")},
                                          {"Qxcms.SrcProc", QX_TAny("crom_offs")},
                                          {"Qxcms.DstProc", QX_TAny("calibrator")}});
    Pipe a(ShapeOf(11, 4, 1, ACQ_cLineInterleaved), std::vector<QX_TUInt8>(4, 0), 0, 255);
    Pipe b(ShapeOf(11, 4, 1, ACQ_cLineInterleaved), std::vector<QX_TUInt8>(4, 0), 0, 255);
    // Two filters are alive at once, so the library has to count its uses; a plain on/off state
    // would be lost when the first one goes.
    ACQ_TDataTransfer& ta = a.Add(params);
    b.Add(params);
    EXPECT_TRUE(TCMS_IsInitialized());
    IOB_IBuffer* profile = ta.CMSProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_GT(profile->Size(), 0u);
    // A second call must return the same buffer: the filter keeps it, and callers do not delete
    // it.
    EXPECT_EQ(ta.CMSProfile(), profile);

    // The block names the destination: a later filter finds its source there by index.
    auto copy = std::unique_ptr<IOB_IBuffer>(IOB_TMemoryBuffer::Create(profile->Size(), profile->Data(), true));
    std::vector<QX_TUInt8> white = {255, 255, 255};
    Pipe c(ShapeOf(10, 3, 1, ACQ_cLineInterleaved), white, 255, 0);
    // The producer takes its own copy, so filter a and pipe c can be destroyed in either order
    // without sharing a buffer.
    c.producer->profile = std::move(copy);
    ACQ_TDataTransfer& tc = c.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")},
                                                {"Qxcms.SrcProfIndex", QX_TAny(QX_TUInt32{0})},
                                                {"Qxcms.DstProc", QX_TAny("crom_offs")}}));
    const std::vector<QX_TUInt8> out = Pixels(tc);
    ASSERT_EQ(out.size(), 4u);
    for (QX_TUInt8 v : out) EXPECT_LE(v, 3);  // white paper needs no ink
    EXPECT_THROW(c.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")},
                                     {"Qxcms.SrcProfIndex", QX_TAny(QX_TUInt32{5})},
                                     {"Qxcms.DstProc", QX_TAny("crom_offs")}})),
                 ACQF_EQxcmsTCMSWrongSrcCMSProfile);
    // The same block has no process at a destination index beyond its own.
    EXPECT_THROW(c.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")},
                                     {"Qxcms.SrcProfIndex", QX_TAny(QX_TUInt32{0})},
                                     {"Qxcms.DstProfIndex", QX_TAny(QX_TUInt32{5})}})),
                 ACQF_EQxcmsTCMSWrongDstCMSProfile);
    // Bytes that are no colour profile give no tag list.
    char junk[] = "this is no colour profile at all, only text";
    Pipe d(ShapeOf(10, 3, 1, ACQ_cLineInterleaved), white, 255, 0);
    d.producer->profile = std::unique_ptr<IOB_IBuffer>(IOB_TMemoryBuffer::Create(sizeof junk, junk, true));
    EXPECT_THROW(d.Add(With(Root(), {{"Qxcms.CmsProd", QX_TAny("scan")},
                                     {"Qxcms.SrcProfIndex", QX_TAny(QX_TUInt32{0})},
                                     {"Qxcms.DstProc", QX_TAny("crom_offs")}})),
                 ACQF_EQxcmsTCMSInvalidCMSProfile);
  }
  // Checked after the inner block, because the pipes and their filters are destroyed only at its
  // end.
  EXPECT_FALSE(TCMS_IsInitialized());
}

// Intensity input: the source is the one-ink process of "Qxcms.IntensityInk" and the encoding
// check is skipped; more ink gives less light.
TEST_F(Qxcms, IntensityInputThroughTheOneInkProcess) {
  if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  const std::vector<QX_TUInt8> in = {0, 64, 128, 192, 255};
  // A single intensity plane with 0 as no ink and 255 as full ink, one pixel for each of the five
  // amounts in rising order.
  Pipe pipe(ShapeOf(6, 1, 5, ACQ_cLineInterleaved), in, 0, 255);
  QX_TDict params = Root();
  ACQ_TPipeTarget wanted;
  wanted.encoding = 10;
  ASSERT_TRUE(ACQ_GetFilterParams(QX_TString("ACQF_TQxcms"))(pipe.pipes->GetPipe(0), wanted, params));
  EXPECT_EQ(Text(params, "Qxcms.CmsProd"), "qx2400");
  EXPECT_TRUE(params.Find("Qxcms.UseSrcEncoding")->GetBool());
  // The committed tree's ink book "TCS" holds the ink.
  params.Set(QX_TString("Qxcms.IntensityInk"), QX_TAny("TCS09"));
  params.Set(QX_TString("Qxcms.IntensityInkType"), QX_TAny("TCS"));
  ACQ_TDataTransfer& t = pipe.Add(params);
  EXPECT_EQ(t.ChannelEncoding(), 10u);
  const std::vector<QX_TUInt8> out = Pixels(t);
  ASSERT_EQ(out.size(), 15u);
  // Follows the green channel from pixel to pixel: for i = 2 it compares out[7] with out[4]. Equal
  // values pass, since neighbouring amounts may round to the same code.
  for (int i = 0; i < 5; ++i) {
    if (i > 0) {
      EXPECT_LE(out[i * 3 + 1], out[i * 3 - 2]) << i;  // more ink, less light
    }
  }
  // Full ink must be more than 40 codes darker than no ink. Without this a constant output would
  // pass the loop above.
  EXPECT_LT(out[13] + 40, out[1]);
}

// The colour-management entries the filter added, on what they refuse.
TEST(QxcmsEntries, NullAndUnknownArguments) {
  // The outputs start with values that a refusal never returns, so the checks show that they were
  // really reset and not just left alone. The casts below only supply non-null pointers; nothing
  // is read through them.
  const char* type = "x";
  const char* file = "x";
  int32_t count = 7, black = 7;
  const char* const* books = reinterpret_cast<const char* const*>(&type);
  const char* const* inks = books;
  EXPECT_EQ(TCMS_ProcGetInfo(nullptr, &type, &file, &count, &black, &books, &inks, nullptr), -1);
  EXPECT_EQ(type, nullptr);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(black, -1);
  EXPECT_EQ(books, nullptr);
  // The process name is one the fixture knows, but this test starts no library, so the lookup must
  // fail for that reason.
  EXPECT_NE(TCMS_ProcFacGetProcInfo("calibrator", &type, &black, &count, &books, &inks), 0);  // not started
  EXPECT_EQ(TCMS_TagListGetProc(nullptr, 0), nullptr);
  EXPECT_EQ(TCMS_ProcLinkDstProcName(nullptr), nullptr);
  double cmyk[4];
  EXPECT_EQ(TInk_GetCMYKValue(nullptr, cmyk), -1);
  EXPECT_EQ(TCMS_ProcLinkNewSimple("scan", nullptr, nullptr, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0), nullptr);
}
