// The display-image generator: its parameters, the pipes its creators build over a synthetic
// producer, and a JPEG icon compared with ImageMagick's sampling of the same image.
#include "acq_test_producer.h"

#include <dig/dig_core.h>

#include <ctconsumer/acq_ct_consumer.h>

#include <reuse/lwq_messages.h>

#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "libgro/ctlp.h"
#include "libgro/grofio.h"

using namespace acqtest;
namespace fs = std::filesystem;

namespace {

struct Dig : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__()); }
};

// A smooth RGB image: red rises along the columns, green down the rows, blue fixed.
QX_TUInt8 Smooth(QX_TUInt32 row, QX_TUInt32 col, QX_TUInt32 plane, QX_TUInt32 rows, QX_TUInt32 cols) {
  if (plane == 0) return static_cast<QX_TUInt8>(col * 255 / (cols - 1));
  if (plane == 1) return static_cast<QX_TUInt8>(row * 255 / (rows - 1));
  return 128;
}

class SmoothProducer : public TestProducer {
 public:
  SmoothProducer(ACQ_TFactory* f, const Shape& s) : TestProducer(f, s) {
    imageinfo->vrealsize = s.rows;
    imageinfo->hrealsize = s.columns;
    if (s.encoding == 3) {  // indexed RGB: three colours per index
      inkinfo->inks.resize(3);
      SetPalette(std::make_unique<ACQ_TPaletteInfo>(3, 256, false, false));
    }
    for (ACQ_TInk& ink : inkinfo->inks) ink.zero = 255, ink.hundred = 0;
    inkinfo->SetRange(255, 0);
  }
  // Process CMYK inks with their 0 % at 0, beside any alpha plane.
  void SetProcessInks(const Shape& s) {
    inkinfo->inks.resize(static_cast<std::size_t>(s.planes - (s.alpha ? 1 : 0)));
    for (ACQ_TInk& ink : inkinfo->inks) ink.nrbits = 8, ink.zero = 0, ink.hundred = 255;
    inkinfo->SetRange(0, 255);
    inkinfo->SetProcessCMYK();
  }
  void SetRotation(QX_TInt32 r) { imageinfo->rotation = r; }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (failAt >= 0 && static_cast<QX_TInt32>(nextregion->t) == failAt)
      IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
    if (nextregion->t >= shape.rows) return 0;
    if (!list) list = NewBufferList(0);
    const ACQ_TPlaneInfo& info = *planeinfo;
    for (QX_TUInt32 p = 0; p < info.Count(); ++p)
      for (QX_TUInt32 c = 0; c < shape.columns; ++c)
        (*list)[info[p].index][c * (info[p].inc / 8)] = Smooth(nextregion->t, c, p, shape.rows, shape.columns);
    ++nextregion->t;
    return 1;
  }
};

class SmoothFactory : public TestFactory {
 public:
  explicit SmoothFactory(const Shape& s, QX_TInt32 fail = -1) : TestFactory(s, {s.interleave}), fail(fail) {}
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override {
    auto* p = new SmoothProducer(this, shape);
    p->failAt = fail;
    p->SetRotation(rotation);
    if (processInks) p->SetProcessInks(shape);
    return p;
  }
  QX_TInt32 fail;
  QX_TInt32 rotation = 0;
  bool processInks = false;
};

Shape Source(QX_TUInt32 rows, QX_TUInt32 cols, QX_TUInt16 planes, QX_TInt32 encoding, QX_TInt32 interleave) {
  Shape s;
  s.rows = rows;
  s.columns = cols;
  s.planes = planes;
  s.encoding = encoding;
  s.interleave = interleave;
  return s;
}

std::unique_ptr<ACQ_TPipeFactory> Pipes(const Shape& s, QX_TInt32 rotation = 0, bool processInks = false) {
  auto factory = std::make_unique<SmoothFactory>(s);
  factory->rotation = rotation;
  factory->processInks = processInks;
  auto pipes = std::make_unique<ACQ_TPipeFactory>(std::move(factory), 1);
  ACQ_ProducerRequest r;
  r.compression = ACQ_cNoCompress;
  r.transfertype = ACQ_cLineByLine;
  r.interleaving = s.interleave;
  pipes->CreatePixelData(r, 0, 3);
  return pipes;
}

// The class names of the pipe's transfers, last first.
std::vector<std::string> Chain(ACQ_TPipeFactory& pipes) {
  std::vector<std::string> names;
  for (ACQ_TDataTransfer* t = pipes.GetPipe(0); t;) {
    names.push_back(t->GetClassName());
    auto* f = dynamic_cast<ACQ_TFilter*>(t);
    t = f ? f->Previous() : nullptr;
  }
  return names;
}

QX_TDict Dict(std::initializer_list<std::pair<const char*, QX_TAny>> entries) {
  QX_TDict d;
  for (const auto& e : entries) d.Set(QX_TString(e.first), e.second);
  return d;
}

ACQ_TPipeTarget Target(QX_TInt32 encoding, QX_TDouble res = 1.0) {
  ACQ_TPipeTarget t;
  t.encoding = encoding;
  t.alpha = 0;
  t.vresolution = t.hresolution = res;
  return t;
}

}  // namespace

TEST_F(Dig, ParametersPackPrintAndCompare) {
  const DIG_TParameters p(10, 0, 72.0, 36.5, 3, 128);
  QX_TMemoryStream m;
  QX_TDataStream d(&m);
  d.PackObject(p);
  d.Flush();
  QX_TMemoryStream in(m.GetData(), m.GetSize());
  QX_TDataStream r(&in);
  DIG_TParameters back;
  r.UnpackObject(back);
  EXPECT_TRUE(back.IsEqual(p));
  EXPECT_FALSE(DIG_TParameters().IsEqual(p));
  EXPECT_FALSE(p.IsEqual(QX_TString("x")));
  const DIG_TParameters def;
  EXPECT_EQ(def.AlphaPlane, 4);
  EXPECT_EQ(def.ResolUnits, 3);
  std::ostringstream text;
  p.Print(text);
  // The encoding is named as a channel encoding (10 is Rgb), not as an image type.
  EXPECT_NE(text.str().find("DIG_TParameters {\n  Encoding: Rgb\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("  Resolution: 72:36.5[pix/"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("  IconSize: 128\n }"), std::string::npos) << text.str();
  const DIG_TCore core(p, QX_TDict(), QX_TDict());
  EXPECT_EQ(core.PipeParameters().Find("Dig.Icon.Size")->GetInt32(), 128);
  const ACQ_TPipeTarget t = core.MakeDescription(1);  // per millimetre
  EXPECT_NEAR(t.vresolution, 72.0 / 25.4, 1e-12);
  EXPECT_EQ(core.MakeDescription(0).vresolution, 1.0);
}

TEST_F(Dig, DisplayImagePipeAddsOnlyWhatDiffers) {
  {
    auto pipes = Pipes(Source(20, 30, 1, 7, ACQ_cLineInterleaved));
    DIG_TCore::CreateDisplayImagePipe(*pipes, 0, Target(7), QX_TDict());
    EXPECT_EQ(Chain(*pipes).size(), 1u);  // at the wanted size and encoding: nothing
  }
  {
    auto pipes = Pipes(Source(20, 30, 1, 7, ACQ_cLineInterleaved));
    DIG_TCore::CreateDisplayImagePipe(*pipes, 0, Target(7, 0.5), QX_TDict());
    EXPECT_EQ(Chain(*pipes).front(), "ACQF_TPixelPick");
    EXPECT_EQ(pipes->GetPipe(0)->ImageInfo()->rows, 10u);
    EXPECT_EQ(pipes->GetPipe(0)->ImageInfo()->columns, 15u);
  }
  {
    // Inverted dot values invert through gradation; other changes are logged and left.
    auto pipes = Pipes(Source(4, 4, 1, 7, ACQ_cLineInterleaved));
    DIG_TCore::CreateDisplayImagePipe(
        *pipes, 0, Target(7), Dict({{"Dig.Dot0", QX_TAny(QX_TInt32{0})}, {"Dig.Dot100", QX_TAny(QX_TInt32{255})}}));
    EXPECT_EQ(Chain(*pipes).front(), "ACQF_TGradation");
    auto other = Pipes(Source(4, 4, 1, 7, ACQ_cLineInterleaved));
    DIG_TCore::CreateDisplayImagePipe(
        *other, 0, Target(7), Dict({{"Dig.Dot0", QX_TAny(QX_TInt32{10})}, {"Dig.Dot100", QX_TAny(QX_TInt32{200})}}));
    EXPECT_EQ(Chain(*other).size(), 1u);
  }
}

std::vector<std::string> g_logged;

// The steps of the generator's pipes, one case each: the pipe built over a synthetic producer,
// its filters (last first) and what the last transfer delivers.
TEST_F(Dig, PipeStepsForEachKindOfSource) {
  struct Case {
    const char* name;
    Shape source;
    QX_TInt32 rotation;
    bool icon;
    ACQ_TPipeTarget target;
    QX_TDict params;
    std::vector<std::string> has, hasNot;
    QX_TInt32 alpha;  // of the last transfer; -1 not checked
  };
  Shape bitmap = Source(16, 16, 1, 1, ACQ_cLineInterleaved);
  bitmap.bits = 1;
  Shape indexed = Source(8, 8, 1, 3, ACQ_cLineInterleaved);
  Shape rgba = Source(8, 8, 4, 10, ACQ_cLineInterleaved);
  rgba.alpha = 1;
  const QX_TDict none;
  const std::vector<Case> cases = {
      {"1-bit source to 8-bit gray", bitmap, 0, false, Target(7), none, {"ACQF_TAverage8x8"}, {}, -1},
      {"indexed RGB to RGB", indexed, 0, false, Target(10), none, {"ACQF_TIndex2TrueColor"}, {"ACQF_TQxcms"}, -1},
      {"alpha dropped over a background",
       rgba,
       0,
       false,
       Target(10),
       Dict({{"Dig.Icon.Background", QX_TAny(QX_TInt32{200})}}),
       {"ACQF_TAlphaPlane"},
       {},
       0},
      {"icon with its alpha stripped",
       rgba,
       0,
       true,
       Target(10),
       Dict({{"Dig.Icon.Size", QX_TAny(QX_TInt32{8})}, {"Dig.Icon.StripAlpha", QX_TAny(true)}}),
       {"ACQF_TAddBorder"},
       {},
       -1},
      {"icon with its alpha applied",
       rgba,
       0,
       true,
       Target(10),
       Dict({{"Dig.Icon.Size", QX_TAny(QX_TInt32{8})}, {"Dig.Icon.ApplyAlpha", QX_TAny(true)}}),
       {"ACQF_TAddBorder", "ACQF_TAlphaPlane"},
       {},
       -1},
      {"rotated icon turned upright",
       Source(8, 8, 3, 10, ACQ_cLineInterleaved),
       1,
       true,
       Target(10),
       Dict({{"Dig.Icon.Size", QX_TAny(QX_TInt32{8})}, {"Dig.Icon.NotRotated", QX_TAny(true)}}),
       {"ACQF_TLineBuffer"},
       {},
       -1},
      {"rotated icon left rotated",
       Source(8, 8, 3, 10, ACQ_cLineInterleaved),
       1,
       true,
       Target(10),
       Dict({{"Dig.Icon.Size", QX_TAny(QX_TInt32{8})}}),
       {},
       {"ACQF_TLineBuffer"},
       -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto pipes = Pipes(k.source, k.rotation);
    if (k.icon)
      DIG_TCore::CreateIconPipe(*pipes, 0, k.target, k.params);
    else
      DIG_TCore::CreateDisplayImagePipe(*pipes, 0, k.target, k.params);
    const auto chain = Chain(*pipes);
    std::string all;
    for (const auto& n : chain) all += n + " ";
    for (const auto& n : k.has) EXPECT_NE(std::find(chain.begin(), chain.end(), n), chain.end()) << n << " in " << all;
    for (const auto& n : k.hasNot)
      EXPECT_EQ(std::find(chain.begin(), chain.end(), n), chain.end()) << n << " in " << all;
    if (k.alpha >= 0) {
      EXPECT_EQ(pipes->GetPipe(0)->PlaneInfo()->alpha, k.alpha) << all;
    }
    if (k.rotation && k.has.size() == 1 && k.has[0] == "ACQF_TLineBuffer") {
      EXPECT_EQ(pipes->GetPipe(0)->ImageInfo()->rotation, 0);
    }
  }

  // Dot values that are no inversion are logged and left.
  g_logged.clear();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({nullptr, [](const char* line) { g_logged.push_back(line); }, nullptr});
  auto pipes = Pipes(Source(4, 4, 1, 7, ACQ_cLineInterleaved));
  DIG_TCore::CreateDisplayImagePipe(
      *pipes, 0, Target(7), Dict({{"Dig.Dot0", QX_TAny(QX_TInt32{10})}, {"Dig.Dot100", QX_TAny(QX_TInt32{200})}}));
  LWQ_SetMessageSinks(old);
  EXPECT_NE(std::find(g_logged.begin(), g_logged.end(),
                      std::string("LOG: DIG: Dot values transformation is not supported\n")),
            g_logged.end());
}

namespace {

const char kSrgb[] = "/usr/share/color/icc/colord/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A copy of the committed colour-database tree with two ICC device processes, "calibrator"
// (colord's sRGB profile) and "crom_offs" (Ghostscript's default CMYK profile), removed
// afterwards.
struct ColourTree {
  std::string root;
  ColourTree() {
    fs::create_directories(QX_TEST_TMP_DIR);
    root = std::string(QX_TEST_TMP_DIR) + "/dig_cms_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::copy_file(kSrgb, root + "/w/icc/sRGB.icc", fs::copy_options::overwrite_existing);
    std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app) << R"(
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
)";
  }
  ~ColourTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

// A CMYK source with an alpha plane shown in RGB: the colour conversion is added, and when it
// drops the alpha plane the basic alpha-plane filter gives the pipe its alpha kind back before
// the alpha is laid over the background of the target, which has none.
// The writers and the pipe creators trace their entry; a writer that cannot read its source
// still answers false.
TEST_F(Dig, WritersAndCreatorsTraceTheirEntry) {
  static std::vector<std::string> traced;
  traced.clear();
  setenv("QX_DEBUG_FLAGS", "16384", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  LWQ_ReloadTraceFilter();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({[](const char* line) { traced.emplace_back(line); }, [](const char*) {}, nullptr});
  DIG_TCore core;
  const IOB_TImageTicket nothing;
  const QX_TURL out = QX_TURL::FromLocalName(QX_TString("/nonexistent-folder/icon"));
  EXPECT_FALSE(core.CreateIcon_CT(out, nothing));
  EXPECT_FALSE(core.CreateIcon_JPEG(out, nothing));
  EXPECT_FALSE(core.CreateDisplayImage_CT(out, nothing, true));
  auto pipes = Pipes(Source(4, 4, 1, 7, ACQ_cLineInterleaved));
  DIG_TCore::CreateIconPipe(*pipes, 0, Target(7), Dict({}));
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  for (const char* entry :
       {"DIG_TCore::CreateIcon_CT(url=", "DIG_TCore::CreateIcon_JPEG(url=", "DIG_TCore::CreateDisplayImage_CT(url=",
        "DIG_TCore::CreateIconPipe(index=0", "DIG_TCore::CreateDisplayImagePipe(index=0"}) {
    bool seen = false;
    for (const std::string& line : traced) seen = seen || line.find(entry) != std::string::npos;
    EXPECT_TRUE(seen) << entry;
  }
}

TEST_F(Dig, ColourConversionKeepsTheAlphaKindOfThePipe) {
  if (!fs::exists(kSrgb) || !fs::exists(kCmyk)) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  const ColourTree tree;
  // The product and the processes are the defaults the conversion chooses for CMYK to RGB.
  const QX_TDict base = Dict({{"Qxcms.RootDir", QX_TAny(QX_TString(tree.root.c_str()))}});
  Shape cmyka = Source(4, 4, 5, 11, ACQ_cLineInterleaved);
  cmyka.alpha = 1;
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "alpha dropped by the conversion" : "alpha kept by the conversion");
    QX_TDict params = base;
    if (dropped) params.Set(QX_TString("Qxcms.NoAlpha"), QX_TAny(true));
    auto pipes = Pipes(cmyka, 0, true);
    try {
      DIG_TCore::CreateDisplayImagePipe(*pipes, 0, Target(10), params);
    } catch (const QX_EException& e) {
      std::string at;
      for (const auto& n : Chain(*pipes)) at += n + " ";
      FAIL() << e.GetClassName() << " after " << at;
    }
    const auto chain = Chain(*pipes);
    std::string all;
    for (const auto& n : chain) all += n + " ";
    ASSERT_NE(std::find(chain.begin(), chain.end(), "ACQF_TQxcms"), chain.end()) << all;
    // The restoring filter when the conversion dropped the alpha plane, then the one that lays
    // the alpha over the background for a target without alpha: it receives the source's kind.
    EXPECT_EQ(std::count(chain.begin(), chain.end(), "ACQF_TAlphaPlane"), dropped ? 2 : 1) << all;
    auto* last = dynamic_cast<ACQ_TFilter*>(pipes->GetPipe(0));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::string(last->GetClassName()), "ACQF_TAlphaPlane");
    EXPECT_EQ(last->Previous()->PlaneInfo()->alpha, 1) << all;
    EXPECT_EQ(last->Previous()->PlaneInfo()->Count(), 4u) << all;
    EXPECT_EQ(pipes->GetPipe(0)->PlaneInfo()->alpha, 0) << all;
    EXPECT_EQ(static_cast<QX_TInt32>(pipes->GetPipe(0)->ChannelEncoding()), 10) << all;
  }
}

// The producer request asks for the resolution in pixels per inch only when the producer can
// set it and the two resolutions agree.
TEST_F(Dig, ProducerRequestAsksForPixelsPerInch) {
  ACQ_TProducerFlags offers;
  offers.compressions.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cNoCompress)));
  offers.transfertypes.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cLineByLine)));
  offers.interleavings.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cPixelInterleaved)));
  offers.canflags = 8;
  const DIG_TCore mm(DIG_TParameters(10, 0, 2.0, 2.0, 1, 64), QX_TDict(), QX_TDict());  // 2 pixels per mm
  const ACQ_ProducerRequest r = mm.MakeProducerRequest(offers, 2, true);
  EXPECT_EQ(r.index, 2u);
  EXPECT_EQ(r.interleaving, ACQ_cPixelInterleaved);
  ASSERT_NE(r.parameters.Find("PPI"), nullptr);
  EXPECT_NEAR(r.parameters.Find("PPI")->GetDouble(), 50.8, 1e-9);
  EXPECT_EQ(mm.MakeProducerRequest(offers, 0, false).parameters.Find("PPI"), nullptr);
  const DIG_TCore uneven(DIG_TParameters(10, 0, 2.0, 3.0, 1, 64), QX_TDict(), QX_TDict());
  EXPECT_EQ(uneven.MakeProducerRequest(offers, 0, true).parameters.Find("PPI"), nullptr);
  offers.canflags = 0;
  EXPECT_EQ(mm.MakeProducerRequest(offers, 0, true).parameters.Find("PPI"), nullptr);
}

TEST_F(Dig, IconPipeScalesTheLongerSideAndBordersToASquare) {
  {
    auto pipes = Pipes(Source(300, 600, 3, 10, ACQ_cLineInterleaved));
    DIG_TCore::CreateIconPipe(*pipes, 0, Target(10), Dict({{"Dig.Icon.Size", QX_TAny(QX_TInt32{64})}}));
    const auto chain = Chain(*pipes);
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "ACQF_TAddBorder");
    EXPECT_EQ(chain[1], "ACQF_TPixelPick");
    EXPECT_EQ(pipes->GetPipe(0)->ImageInfo()->rows, 64u);
    EXPECT_EQ(pipes->GetPipe(0)->ImageInfo()->columns, 64u);
    auto* pick = dynamic_cast<ACQF_TPixelPick*>(dynamic_cast<ACQ_TFilter*>(pipes->GetPipe(0))->Previous());
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->ImageInfo()->rows, 32u);
    EXPECT_EQ(pick->ImageInfo()->columns, 64u);
  }
  {
    auto pipes = Pipes(Source(300, 600, 3, 10, ACQ_cLineInterleaved));
    DIG_TCore::CreateIconPipe(*pipes, 0, Target(10), Dict({{"Dig.Icon.HSize", QX_TAny(QX_TInt32{100})}}));
    EXPECT_EQ(Chain(*pipes).front(), "ACQF_TPixelPick");
    EXPECT_EQ(pipes->GetPipe(0)->ImageInfo()->rows, 50u);
    EXPECT_EQ(pipes->GetPipe(0)->ImageInfo()->columns, 100u);
  }
  {
    auto pipes = Pipes(Source(64, 64, 3, 10, ACQ_cLineInterleaved));
    DIG_TCore::CreateIconPipe(*pipes, 0, Target(10, 7.0), Dict({{"Dig.Icon.Size", QX_TAny(QX_TInt32{64})}}));
    EXPECT_EQ(Chain(*pipes).size(), 1u);  // already the icon's size
  }
}

// A JPEG icon of a pixel-interleaved source, decoded by ImageMagick, against ImageMagick's own
// point sampling of the same image to the same size: the sampling grids differ by less than a
// source pixel, so the smooth image agrees to a few levels beyond the JPEG's own error.
TEST_F(Dig, JpegIconAgreesWithImageMagickSampling) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/dig_" + std::to_string(::getpid());
  fs::create_directories(dir);
  const QX_TUInt32 rows = 300, cols = 600;
  {
    std::ofstream ppm(dir + "/source.ppm", std::ios::binary);
    ppm << "P6\n" << cols << " " << rows << "\n255\n";
    for (QX_TUInt32 y = 0; y < rows; ++y)
      for (QX_TUInt32 x = 0; x < cols; ++x)
        for (QX_TUInt32 p = 0; p < 3; ++p) ppm.put(static_cast<char>(Smooth(y, x, p, rows, cols)));
  }
  auto pipes = std::make_unique<ACQ_TPipeFactory>(
      std::make_unique<SmoothFactory>(Source(rows, cols, 3, 10, ACQ_cPixelInterleaved)), 1);
  DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 64), QX_TDict(), QX_TDict());
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString((dir + "/icon.jpg").c_str()));
  ASSERT_TRUE(core.CreateIcon_JPEG(url, *pipes));
  const std::string cmd = "convert '" + dir + "/icon.jpg' '" + dir + "/icon.ppm' && convert '" + dir +
                          "/source.ppm' -sample 64x32! '" + dir + "/sampled.ppm'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto read = [](const std::string& path, int* w, int* h) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> *w >> *h >> maxval;
    f.get();
    std::vector<unsigned char> px(static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h) * 3);
    f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    return px;
  };
  int iw = 0, ih = 0, sw = 0, sh = 0;
  const auto icon = read(dir + "/icon.ppm", &iw, &ih);
  const auto sampled = read(dir + "/sampled.ppm", &sw, &sh);
  ASSERT_EQ(iw, 64);
  ASSERT_EQ(ih, 64);
  ASSERT_EQ(sw, 64);
  ASSERT_EQ(sh, 32);
  // The image sits in rows 16 to 47 of the bordered icon; the rows next to the border carry the
  // JPEG's ringing, so the comparison keeps one row and column away from the edges.
  double sum = 0;
  int worst = 0, n = 0;
  for (int y = 1; y < 31; ++y)
    for (int x = 1; x < 63; ++x)
      for (int p = 0; p < 3; ++p) {
        const int a = icon[(static_cast<std::size_t>(y + 16) * 64 + x) * 3 + p];
        const int b = sampled[(static_cast<std::size_t>(y) * 64 + x) * 3 + p];
        sum += std::abs(a - b);
        worst = std::max(worst, std::abs(a - b));
        ++n;
      }
  std::printf("[ peer   ] icon against ImageMagick -sample: mean %.2f, worst %d levels\n", sum / n, worst);
  EXPECT_LT(sum / n, 4.0);
  EXPECT_LE(worst, 16);
  fs::remove_all(dir);
}

namespace {

// A CT file read back through the kernel's CT/LP library: the header and every plane line.
struct CTImage {
  std::vector<QX_TUInt8> header = std::vector<QX_TUInt8>(512);
  std::vector<QX_TUInt8> samples;  // rows x planes x columns
  int32_t columns = 0, planes = 0;
  bool Read(const std::string& path) {
    if (!gro_get_header_info(path.c_str(), 0, header.data())) return false;
    if (ct_lp_open(path.c_str(), &columns, &planes, 0) != 2) return false;
    const int32_t rows = gro_header_int(kGRO_hNROWS);
    samples.assign(static_cast<std::size_t>(rows) * planes * columns, 0);
    bool ok = true;
    for (int32_t i = 0; ok && i < rows * planes; ++i)
      ok = ct_lp_read_line(samples.data() + static_cast<std::size_t>(i) * columns, columns) == 0;
    ct_lp_close();
    return ok;
  }
  int32_t Int(int at) const {
    return static_cast<int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                static_cast<QX_TUInt32>(header[at + 3]) << 24);
  }
  int Word(int at) const { return header[at] | header[at + 1] << 8; }
};

std::string Folder(const char* name) {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/" + name + "_" + std::to_string(::getpid());
  fs::create_directories(dir);
  return dir;
}

}  // namespace

// A CT icon and a CT preview of sources already at their wanted size: read back through the
// CT/LP library, every sample is the source's, in plane lines, with the header the writer set.
// Grey and CMYK samples are stored as ink amounts: a source whose 0 % is 255 is stored
// complemented; RGB is stored as it comes.
TEST_F(Dig, CtDisplayImagesReadBackAsTheSourcePixels) {
  const std::string dir = Folder("dig_ct");
  struct Case {
    const char* name;
    QX_TUInt32 rows, cols;
    QX_TUInt16 planes;
    QX_TInt32 encoding, interleave, level;
    bool icon;
  } cases[] = {
      {"icon-rgb-pixel", 64, 64, 3, 10, ACQ_cPixelInterleaved, 3, true},
      {"icon-gray-line", 32, 32, 1, 7, ACQ_cLineInterleaved, 0, true},
      {"preview-cmyk-line", 40, 70, 4, 11, ACQ_cLineInterleaved, 4, false},
      {"preview-rgb-pixel", 17, 9, 3, 10, ACQ_cPixelInterleaved, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pipes = std::make_unique<ACQ_TPipeFactory>(
        std::make_unique<SmoothFactory>(Source(c.rows, c.cols, c.planes, c.encoding, c.interleave)), 1);
    DIG_TCore core(DIG_TParameters(c.encoding, 0, 0, 0, 3, c.icon ? c.rows : 0), QX_TDict(), QX_TDict());
    const std::string path = dir + "/" + c.name + ".ct";
    const QX_TURL url = QX_TURL::FromLocalName(QX_TString(path.c_str()));
    ASSERT_TRUE(c.icon ? core.CreateIcon_CT(url, *pipes) : core.CreateDisplayImage_CT(url, *pipes, false));
    CTImage ct;
    ASSERT_TRUE(ct.Read(path));
    EXPECT_EQ(ct.Int(kGRO_hNROWS), static_cast<int32_t>(c.rows));
    EXPECT_EQ(ct.Int(kGRO_hNCOLS), static_cast<int32_t>(c.cols));
    EXPECT_EQ(ct.Word(kGRO_hLEVEL), c.level);
    EXPECT_EQ(ct.Word(kGRO_hGENIDENT), 18);
    EXPECT_EQ(ct.Int(kGRO_hGUPI), 25400);
    EXPECT_EQ(ct.planes, c.planes);
    ASSERT_EQ(ct.columns, static_cast<int32_t>(c.cols));
    const int flip = c.encoding == 10 ? 0 : 255;
    std::size_t differ = 0;
    for (QX_TUInt32 y = 0; y < c.rows; ++y)
      for (QX_TUInt32 p = 0; p < c.planes; ++p)
        for (QX_TUInt32 x = 0; x < c.cols; ++x)
          differ += ct.samples[(static_cast<std::size_t>(y) * c.planes + p) * c.cols + x] !=
                    (flip ^ Smooth(y, x, p, c.rows, c.cols));
    EXPECT_EQ(differ, 0u);
  }
  fs::remove_all(dir);
}

// A CT icon of a larger source is the pixel pick and border of the icon pipe: the image part
// holds source pixels, and the icon is square.
TEST_F(Dig, CtIconOfALargerSourceIsScaledAndBordered) {
  const std::string dir = Folder("dig_ct_icon");
  auto pipes = std::make_unique<ACQ_TPipeFactory>(
      std::make_unique<SmoothFactory>(Source(300, 600, 3, 10, ACQ_cLineInterleaved)), 1);
  DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 64), QX_TDict(), QX_TDict());
  const std::string path = dir + "/icon.ct";
  ASSERT_TRUE(core.CreateIcon_CT(QX_TURL::FromLocalName(QX_TString(path.c_str())), *pipes));
  CTImage ct;
  ASSERT_TRUE(ct.Read(path));
  EXPECT_EQ(ct.Int(kGRO_hNROWS), 64);
  EXPECT_EQ(ct.columns, 64);
  // Red rises along the columns of the image rows (16 to 47); green along the rows.
  const auto at = [&](int y, int p, int x) { return ct.samples[(static_cast<std::size_t>(y) * 3 + p) * 64 + x]; };
  EXPECT_LT(at(20, 0, 2), at(20, 0, 60));
  EXPECT_LT(at(17, 1, 30), at(46, 1, 30));
  EXPECT_EQ(at(30, 2, 30), 128);
  fs::remove_all(dir);
}

// A pipe that fails half-way, a refusal (an encoding a CT cannot hold) and a folder that does
// not exist: the writer answers false and the file that was at the name stays as it was.
TEST_F(Dig, FailedCtWritesKeepTheOldFile) {
  const std::string dir = Folder("dig_ct_fail");
  const std::string path = dir + "/kept.ct";
  { std::ofstream(path) << "old"; }
  const auto same = [&] {
    std::ifstream f(path);
    std::string text;
    f >> text;
    return text == "old";
  };
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(path.c_str()));
  DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 0), QX_TDict(), QX_TDict());
  {
    auto pipes = std::make_unique<ACQ_TPipeFactory>(
        std::make_unique<SmoothFactory>(Source(40, 30, 3, 10, ACQ_cLineInterleaved), 25), 1);
    g_logged.clear();
    const LWQ_TMessageSinks old =
        LWQ_SetMessageSinks({nullptr, [](const char* line) { g_logged.push_back(line); }, nullptr});
    EXPECT_FALSE(core.CreateDisplayImage_CT(url, *pipes, false));
    LWQ_SetMessageSinks(old);
    EXPECT_TRUE(same());
    // The failure is logged as the line and then the exception's printed form.
    const auto caught = std::find(g_logged.begin(), g_logged.end(), std::string("LOG: DIG: Exception caught: \n"));
    ASSERT_NE(caught, g_logged.end());
    ASSERT_NE(caught + 1, g_logged.end());
    EXPECT_EQ(caught[1].rfind("LOG: Exception of class ", 0), 0u) << caught[1];
    EXPECT_NE(caught[1].find("raised at line "), std::string::npos) << caught[1];
  }
  {
    Shape s = Source(8, 8, 3, 12, ACQ_cLineInterleaved);
    auto pipes = std::make_unique<ACQ_TPipeFactory>(std::make_unique<SmoothFactory>(s), 1);
    ACQ_ProducerRequest r;
    r.compression = ACQ_cNoCompress;
    r.transfertype = ACQ_cLineByLine;
    r.interleaving = ACQ_cLineInterleaved;
    pipes->CreatePixelData(r, 0, 3);
    ACQ_TCTConsumer consumer(url, true);
    EXPECT_THROW(consumer.AddPipe(*pipes, 18, QX_TString()), ACQ_ECTConsumerColorEncNotSupported);
    EXPECT_TRUE(same());
  }
  {
    auto pipes = std::make_unique<ACQ_TPipeFactory>(
        std::make_unique<SmoothFactory>(Source(4, 4, 3, 10, ACQ_cLineInterleaved)), 1);
    const QX_TURL nowhere = QX_TURL::FromLocalName(QX_TString((dir + "/missing/x.ct").c_str()));
    EXPECT_FALSE(core.CreateDisplayImage_CT(nowhere, *pipes, false));
    EXPECT_FALSE(fs::exists(dir + "/missing"));
  }
  EXPECT_EQ(gro_open_depth(), 0);
  // No temporary is left behind.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  fs::remove_all(dir);
}

// A stop asked for while the display image is written: the writer answers false and the file
// that was there stays, for a CT preview and a JPEG icon alike.
TEST_F(Dig, AnInterruptedWriteIsGivenUp) {
  const std::string dir = Folder("dig_stop");
  DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 16), QX_TDict(), QX_TDict());
  const LWQ_TProgressHooks old = LWQ_SetProgressHooks({nullptr, [] { return 1; }});
  for (const char* name : {"kept.ct", "kept.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    { std::ofstream(path) << "old"; }
    const QX_TURL url = QX_TURL::FromLocalName(QX_TString(path.c_str()));
    auto pipes = std::make_unique<ACQ_TPipeFactory>(
        std::make_unique<SmoothFactory>(Source(40, 30, 3, 10, ACQ_cLineInterleaved)), 1);
    const bool made = std::string(name).find(".ct") != std::string::npos
                          ? core.CreateDisplayImage_CT(url, *pipes, false)
                          : core.CreateIcon_JPEG(url, *pipes);
    EXPECT_FALSE(made);
    std::ifstream f(path);
    std::string text;
    f >> text;
    EXPECT_EQ(text, "old");
  }
  LWQ_SetProgressHooks(old);
  EXPECT_EQ(gro_open_depth(), 0);
  fs::remove_all(dir);
}
