// Clipping paths and pixel masks of placed images on the whole road: a Photoshop document, a
// TIFF with Photoshop paths (written by libtiff) and a DCS master (plates made by ImageMagick and
// libtiff's tiff2ps) are placed through the acquisition bridge, written with their line-work
// masks through the CT consumer, and the CT file is read back by this module: its masks and
// clipping path are those of the source, also from a ticket an earlier build cached (with its
// lists as arrays). A Photoshop document with an alpha channel gives the
// display-image generator one producer per mask.
#include <lpct/lpct.h>

#include <acqv3/acqv3_proxy.h>
#include <ctconsumer/acq_ct_consumer.h>
#include <dcs/dcs.h>
#include <dig/dig_core.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_image_ticket.h>
#include <psd/psd_acq.h>
#include <tiff/tiff_acq.h>

#include <QXTypes/qx_tarray.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Be16(Bytes& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}
void Be32(Bytes& v, std::uint32_t x) {
  Be16(v, x >> 16);
  Be16(v, x & 0xFFFF);
}

// A closed rectangle path resource (fractions of the image: top, left, bottom, right), in the
// 26-byte records of Photoshop paths with 8.24 fixed-point knots.
Bytes RectanglePath(double t, double l, double b, double r) {
  Bytes p;
  auto record = [&](std::uint16_t selector, std::vector<std::uint32_t> words) {
    Be16(p, selector);
    for (std::uint32_t w : words) Be32(p, w);
    while (p.size() % 26) p.push_back(0);
  };
  auto fixed = [](double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 16777216.0)); };
  record(6, {});
  record(0, {4u << 16});
  const double corners[4][2] = {{t, l}, {t, r}, {b, r}, {b, l}};
  for (const auto& c : corners)
    record(1, {fixed(c[0]), fixed(c[1]), fixed(c[0]), fixed(c[1]), fixed(c[0]), fixed(c[1])});
  return p;
}

void Resource(Bytes& block, std::uint16_t id, const std::string& name, const Bytes& data) {
  block.insert(block.end(), {'8', 'B', 'I', 'M'});
  Be16(block, id);
  block.push_back(static_cast<std::uint8_t>(name.size()));
  block.insert(block.end(), name.begin(), name.end());
  if (name.size() % 2 == 0) block.push_back(0);
  Be32(block, static_cast<std::uint32_t>(data.size()));
  block.insert(block.end(), data.begin(), data.end());
  if (data.size() % 2) block.push_back(0);
}

// Photoshop resources with two paths, "Outline" and "Inner", the second named as the clipping
// path; with `alpha`, one alpha channel "Mask" (display kind 1, a protected area).
Bytes PhotoshopResources(bool alpha) {
  Bytes block;
  if (alpha) {
    Resource(block, 1006, "", Bytes{4, 'M', 'a', 's', 'k'});
    Resource(block, 1007, "", Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 50, 1, 0});
  }
  Resource(block, 2000, "Outline", RectanglePath(0.1, 0.1, 0.9, 0.9));
  Resource(block, 2001, "Inner", RectanglePath(0.25, 0.25, 0.75, 0.5));
  Resource(block, 2999, "", Bytes{5, 'I', 'n', 'n', 'e', 'r', 0, 1});
  return block;
}

std::string Dir() {
  const std::string d = std::string(QX_TEST_TMP_DIR) + "/lpct-masks-" + std::to_string(::getpid());
  std::filesystem::create_directories(d);
  return d;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// An 8-bit grey Photoshop document of w x h pixels with the resources above (and the alpha
// channel's plane when there is one).
std::string Psd(const std::string& name, bool alpha, std::uint32_t w = 40, std::uint32_t h = 30) {
  Bytes f = {'8', 'B', 'P', 'S'};
  Be16(f, 1);
  f.insert(f.end(), 6, 0);
  Be16(f, alpha ? 2 : 1);
  Be32(f, h);
  Be32(f, w);
  Be16(f, 8);
  Be16(f, 1);  // greyscale
  Be32(f, 0);  // no colour-mode data
  const Bytes resources = PhotoshopResources(alpha);
  Be32(f, static_cast<std::uint32_t>(resources.size()));
  f.insert(f.end(), resources.begin(), resources.end());
  Be32(f, 0);  // no layers
  Be16(f, 0);  // raw image data
  for (std::uint32_t c = 0; c < (alpha ? 2u : 1u); ++c)
    for (std::uint32_t i = 0; i < w * h; ++i) f.push_back(static_cast<std::uint8_t>(c ? (i % w) * 6 : 40 + i % 200));
  const std::string path = Dir() + "/" + name;
  WriteFile(path, f);
  return path;
}

// An 8-bit grey TIFF written by libtiff with the Photoshop resources in its tag 34377.
std::string TiffWithPaths(const std::string& name, std::uint32_t w = 40, std::uint32_t h = 30) {
  const std::string path = Dir() + "/" + name;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(t, nullptr);
  if (!t) return path;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0);
  const Bytes block = PhotoshopResources(false);
  TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(block.size()), block.data());
  Bytes row(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>(x * 5 + y);
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  return path;
}

int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// A DCS 2.0 master of four process plates (ImageMagick greys made EPS by tiff2ps) whose
// Photoshop resources hold the two paths.
std::string DcsMaster(const std::string& name) {
  const std::string dir = Dir();
  const char* const inks[] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) {
    const std::string plate = std::string("plate_") + inks[i];
    EXPECT_EQ(Shell("cd " + dir + " && convert -size 40x30 gradient:gray" + std::to_string(20 + 20 * i) +
                    "-gray90 -depth 8 -units PixelsPerInch -density 72 " + plate + ".tif && tiff2ps -e " + plate +
                    ".tif > " + plate + ".eps"),
              0);
  }
  const Bytes block = PhotoshopResources(false);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t b : block) hex += {kHex[b >> 4], kHex[b & 15]};
  std::string m =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n";
  for (const char* ink : inks) m += std::string("%%PlateFile: (") + ink + ") EPS Local plate_" + ink + ".eps\n";
  m += "%%EndComments\n%BeginPhotoshop: " + std::to_string(block.size()) + "\n% " + hex + "\n%EndPhotoshop\n%%EOF\n";
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << m;
  return path;
}

struct PlacedMasks : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__());
    ACQV3_init();
    ACQV3_clean_cache();
  }
};

struct Placed {
  QX_TUInt32 sourceMasks = 0;  // what the source's factory offers
  QX_TInt32 sourceClip = -1;
  IOB_TImageTicket written;  // the CT file as this module detects it
};

// Writes the pixel data of a ticket's image and every line-work mask its factory offers through
// the CT consumer into `to`, and detects the CT file.
Placed Write(const IOB_TImageTicket& ticket, const std::string& to) {
  Placed out;
  {
    ACQ_TPipeFactory pipes(ticket, 8);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.transfertype = ACQ_cLineByLine;
    request.interleaving = ACQ_cLineInterleaved;
    pipes.CreatePixelData(request, 1, 3);
    const ACQ_TLWProducerFlags& lw = pipes.GetFactory()->LWMaskFlags();
    out.sourceMasks = lw.number;
    out.sourceClip = lw.clipid;
    for (QX_TUInt32 i = 0; i < lw.number; ++i) {
      ACQ_LWMaskRequest mask;
      ACQ_InitLWMaskRequest(mask, lw);
      mask.index = i;
      pipes.CreateLWMask(mask, 5);
    }
    ACQ_TCTConsumer consumer(QX_TURL::FromLocalName(QX_TString(to.c_str())), true);
    consumer.AddPipe(pipes, 18, QX_TString(""));
    consumer.Close();
  }
  FTD_TCore core;
  IOB_TImageProxy written;
  core.FillImageProxyFromURL(written, QX_TURL::FromLocalName(QX_TString(to.c_str())), IOB_TImageTicket::kFullInfo,
                             0x1F);
  out.written = written.GetCurrentTicket();
  return out;
}

// Places a file through the bridge and writes it with its line-work masks.
Placed Place(const std::string& from) {
  ACQV3_PROXY* proxy = Quor::FillImageProxy(from.c_str());
  EXPECT_NE(proxy, nullptr) << from;
  if (!proxy) return Placed();
  Placed out = Write(proxy->proxy.GetCurrentTicket(), from + ".ct");
  ACQV3_proxy_free(proxy);
  return out;
}

// The ticket as a detection cache of an earlier build holds it: its lists as arrays.
IOB_TImageTicket WithArrays(const IOB_TImageTicket& ticket) {
  IOB_TImageTicket old(ticket);
  for (const char* key : {"LWMasks", "LWMasks.Names", "PixelMasks", "PixelMasks.Names"}) {
    if (!old.ExtendedInfoDict || !old.ExtendedInfoDict->Find(key)) continue;
    const QX_TList list = IOB_TicketList(old, key);
    QX_TArray array;
    for (QX_TUInt32 i = 0; i < list.GetCount(); ++i) array.Append(list.GetAt(i));
    old.ExtendedInfoDict->Set(key, QX_TAny(array));
  }
  return old;
}

// The source's two paths, the second the clipping path, come back from the CT file as two
// line-work masks with the second as clipping mask, offered by this module's factory.
void ExpectTwoPathsSecondClipping(const Placed& p, const char* what) {
  EXPECT_EQ(p.sourceMasks, 2u) << what;
  EXPECT_EQ(p.sourceClip, 1) << what;
  const QX_TList masks = IOB_TicketList(p.written, "LWMasks");
  EXPECT_EQ(masks.GetCount(), 2u) << what;
  const QX_TAny* clip = p.written.ExtendedInfoDict ? p.written.ExtendedInfoDict->Find("LWMasks.ClipID") : nullptr;
  ASSERT_NE(clip, nullptr) << what;
  EXPECT_EQ(ACQ_IntegerOf(*clip), 1) << what;
  LPCT_TFactory factory(p.written);
  EXPECT_EQ(factory.LWMaskFlags().number, 2u) << what;
  EXPECT_EQ(factory.LWMaskFlags().clipid, 1) << what;
  // The clipping mask's knots: the rectangle "Inner" from a quarter to three
  // quarters of the height and from a quarter to a half of the width.
  std::unique_ptr<ACQ_TLWMaskTransfer> inner(factory.ClippingMask(1));
  ACQ_TKnotRecord k;
  double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
  int knots = 0;
  while (inner->GetNext(k) == 1) {
    if (k.kind == 2 || k.kind == 0) continue;  // a subpath's end and other records carry no point
    top = std::min(top, k.v1), bottom = std::max(bottom, k.v1);
    left = std::min(left, k.h1), right = std::max(right, k.h1);
    ++knots;
  }
  EXPECT_GE(knots, 4) << what;
  // In the mask's own units (pixels without a resolution, inches with one): compared as ratios
  // of the 40 x 30 image.
  ASSERT_GT(right - left, 0) << what;
  EXPECT_NEAR((bottom - top) / (right - left), 15.0 / 10.0, 0.01) << what;
  EXPECT_NEAR(top / (bottom - top), 0.5, 0.01) << what;
  EXPECT_NEAR(left / (right - left), 1.0, 0.01) << what;
}

TEST_F(PlacedMasks, APhotoshopDocumentsPathsReachTheCtFile) {
  const std::string psd = Psd("two_paths.psd", false);
  const Placed p = Place(psd);
  ExpectTwoPathsSecondClipping(p, "psd");
  // The Photoshop module lists them as lists.
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(psd.c_str())), IOB_TImageTicket::kFullInfo, 7);
  const IOB_TImageTicket& t = proxy.GetCurrentTicket();
  ASSERT_TRUE(t.ExtendedInfoDict);
  EXPECT_NE(t.ExtendedInfoDict->Find("LWMasks")->DynamicCast("QX_TList"), nullptr);
  EXPECT_NE(t.ExtendedInfoDict->Find("LWMasks.Names")->DynamicCast("QX_TList"), nullptr);
  // A ticket cached by an earlier build, with arrays, gives the same masks.
  ExpectTwoPathsSecondClipping(Write(WithArrays(t), psd + ".cached.ct"), "psd, cached ticket");
}

TEST_F(PlacedMasks, ATiffsPhotoshopPathsReachTheCtFile) {
  const std::string tiff = TiffWithPaths("two_paths.tif");
  ExpectTwoPathsSecondClipping(Place(tiff), "tiff");
  ACQV3_PROXY* proxy = Quor::FillImageProxy(tiff.c_str());
  ASSERT_NE(proxy, nullptr);
  const IOB_TImageTicket cached = WithArrays(proxy->proxy.GetCurrentTicket());
  ACQV3_proxy_free(proxy);
  ExpectTwoPathsSecondClipping(Write(cached, tiff + ".cached.ct"), "tiff, cached ticket");
}

TEST_F(PlacedMasks, ADcsMastersClippingPathReachesTheCtFile) {
  const std::string master = DcsMaster("two_paths_dcs.eps");
  ExpectTwoPathsSecondClipping(Place(master), "dcs");
  ACQV3_PROXY* proxy = Quor::FillImageProxy(master.c_str());
  ASSERT_NE(proxy, nullptr);
  const IOB_TImageTicket cached = WithArrays(proxy->proxy.GetCurrentTicket());
  ACQV3_proxy_free(proxy);
  ExpectTwoPathsSecondClipping(Write(cached, master + ".cached.ct"), "dcs, cached ticket");
}

// The display-image generator allows one producer per pixel mask and one for the pixel data.
TEST_F(PlacedMasks, APhotoshopAlphaChannelCountsForTheDisplayImage) {
  const std::string psd = Psd("alpha.psd", true);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(psd.c_str())), IOB_TImageTicket::kFullInfo, 0x7F);
  const IOB_TImageTicket& t = proxy.GetTicket(0) ? *proxy.GetTicket(0) : proxy.GetCurrentTicket();
  EXPECT_EQ(IOB_TicketList(t, "PixelMasks").GetCount(), 1u);
  EXPECT_EQ(DIG_TCore::MaxProducers(t, true), 2u);
  // A ticket cached by an earlier build holds the list as an array: read the same.
  IOB_TImageTicket cached(t);
  QX_TArray array;
  array.Append(QX_TAny(QX_TInt32{1}));
  cached.ExtendedInfoDict->Set("PixelMasks", QX_TAny(array));
  EXPECT_EQ(DIG_TCore::MaxProducers(cached, true), 2u);
}

}  // namespace
