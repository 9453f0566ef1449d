// Photoshop EPS files with duotone inks and clipping paths, made here byte by byte as Photoshop
// lays them out: the grey data spread over the inks through their curves (compared with
// Ghostscript's rendering of the grey image), the inks' names and display colours from the
// resource, and the paths offered as line-work masks at their image positions.
#include "eps_test_util.h"

#include <eps/eps_inkpreview.h>
#include <eps/eps_psd.h>

#include <psd/psd_acq.h>
#include <psd/psd_paths.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "../../tests/photoshop_resource_writer.h"

extern "C" bool __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__();

namespace {

using namespace epstest;

using psdtest::Be16;
using psdtest::Be32;
using psdtest::Resource;

std::vector<std::uint8_t> Resolution(std::uint32_t dpi) {
  std::vector<std::uint8_t> r;
  for (int i = 0; i < 2; ++i) {
    Be32(r, dpi << 16);
    Be16(r, 1);
    Be16(r, 1);
  }
  return r;
}

struct DuoInk {
  std::string name;
  std::uint16_t space;
  std::uint16_t components[4];
  bool reversed;  // the curve from full ink at no grey to none at full grey
};

// The duotone resource: the count, four colour specifications, four names of 64 bytes, then
// one transfer curve of 13 points (and an override word) per ink.
std::vector<std::uint8_t> Duotone(const std::vector<DuoInk>& inks) {
  std::vector<std::uint8_t> d(298 + 28 * inks.size(), 0);
  d[1] = static_cast<std::uint8_t>(inks.size());
  for (std::size_t i = 0; i < inks.size(); ++i) {
    std::uint8_t* spec = d.data() + 2 + 10 * i;
    spec[0] = static_cast<std::uint8_t>(inks[i].space >> 8);
    spec[1] = static_cast<std::uint8_t>(inks[i].space);
    for (int c = 0; c < 4; ++c) {
      spec[2 + 2 * c] = static_cast<std::uint8_t>(inks[i].components[c] >> 8);
      spec[3 + 2 * c] = static_cast<std::uint8_t>(inks[i].components[c]);
    }
    d[42 + 64 * i] = static_cast<std::uint8_t>(inks[i].name.size());
    std::copy(inks[i].name.begin(), inks[i].name.end(), d.begin() + 43 + 64 * static_cast<long>(i));
    std::uint8_t* curve = d.data() + 298 + 28 * i;
    for (int k = 0; k < 13; ++k) curve[2 * k] = curve[2 * k + 1] = 0xFF;
    const std::uint16_t first = inks[i].reversed ? 1000 : 0, last = inks[i].reversed ? 0 : 1000;
    curve[0] = static_cast<std::uint8_t>(first >> 8);
    curve[1] = static_cast<std::uint8_t>(first);
    curve[24] = static_cast<std::uint8_t>(last >> 8);
    curve[25] = static_cast<std::uint8_t>(last);
  }
  return d;
}

// Records of a path: a closed rectangle of four corners (fractions of the image, vertical first).
std::vector<std::uint8_t> RectanglePath(double top, double left, double bottom, double right) {
  std::vector<std::uint8_t> p;
  auto pad = [&] {
    while (p.size() % 26) p.push_back(0);
  };
  auto fixed = [&](double f) {
    Be32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(f * 16777216.0))));
  };
  Be16(p, 6);  // the fill-rule record
  pad();
  Be16(p, 0);
  Be16(p, 4);
  Be16(p, 0xFFFF);
  Be16(p, 0);
  pad();
  for (const auto& [v, h] : {std::pair{top, left}, {top, right}, {bottom, right}, {bottom, left}}) {
    Be16(p, 2);
    for (int k = 0; k < 3; ++k) {
      fixed(v);
      fixed(h);
    }
    pad();
  }
  return p;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  static const char* digits = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 32 == 0) out += i ? "\n% " : "% ";
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// A Photoshop EPS of a w x h grey image in ASCII hex, with the given resource block; `setup`
// goes before the end of the setup part, `after` behind the image data comment.
std::string PhotoshopEps(int w, int h, const std::vector<std::uint8_t>& grey,
                         const std::vector<std::uint8_t>& resources, const std::string& setup = "",
                         const std::string& after = "", int coding = 2) {
  const std::string W = std::to_string(w), H = std::to_string(h);
  std::string s = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Photoshop Version 7.0\n%%BoundingBox: 0 0 " + W + " " + H +
                  "\n%%EndComments\n";
  s += "%BeginPhotoshop: " + std::to_string(resources.size()) + "\n" + HexText(resources) + "\n%EndPhotoshop\n";
  s += setup + "%%EndSetup\n%ImageData: " + W + " " + H + " 8 1 0 1 " + std::to_string(coding) + " \"beginimage\"\n" +
       after;
  s += "gsave " + W + " " + H + " scale /DeviceGray setcolorspace\n";
  s += "/beginimage { << /ImageType 1 /Width " + W + " /Height " + H + " /ImageMatrix [" + W + " 0 0 -" + H + " 0 " +
       H + "] /BitsPerComponent 8 /Decode [0 1] /DataSource currentfile /ASCIIHexDecode filter >> image } def\n";
  s += "beginimage\n" + Hex(grey) + ">\ngrestore showpage\n%%EOF\n";
  return s;
}

// Ghostscript's 72 dpi grey rendering of an EPS, one device pixel per image pixel.
std::vector<std::uint8_t> RenderGrey(const std::string& eps, std::size_t pixels) {
  const std::string out = eps + ".pgm";
  if (Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -dInterpolateControl=0 -sDEVICE=pgmraw -sOutputFile=" +
            out + " " + eps) != 0)
    return {};
  std::vector<std::uint8_t> v = Slurp(out);
  if (v.size() < pixels) return {};
  v.erase(v.begin(), v.end() - static_cast<long>(pixels));
  return v;
}

std::vector<std::string> g_reports;

class EpsPhotoshop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
    g_reports.clear();
    old = LWQ_SetMessageSinks(
        {nullptr, [](const char* l) { g_reports.emplace_back(l); }, [](const char* l) { g_reports.emplace_back(l); }});
  }
  void TearDown() override { LWQ_SetMessageSinks(old); }
  static bool Reported(const std::string& text) {
    for (const std::string& r : g_reports)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  LWQ_TMessageSinks old{};
};

TEST_F(EpsPhotoshop, DuotoneGreySpreadsOverItsInksThroughTheirCurves) {
  const int w = 23, h = 9;
  std::vector<std::uint8_t> grey;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey.push_back(static_cast<std::uint8_t>((x * 11 + y * 29) % 256));
  std::vector<std::uint8_t> res;
  Resource(res, 1005, "", Resolution(72));
  // "Warm" in RGB with the straight curve, "Cool" in CMYK (Photoshop stores 65535 for no ink)
  // with the reversed one.
  Resource(res, 1018, "", Duotone({{"Warm", 0, {65535, 32768, 0, 0}, false}, {"Cool", 2, {65535, 0, 0, 65535}, true}}));
  const std::string eps = Dir() + "/duotone.eps";
  Write(eps, PhotoshopEps(w, h, grey, res));
  for (const bool pixel : {false, true}) {
    const Read r = ThroughThePipe(eps, pixel);
    ASSERT_EQ(r.rows, h) << pixel;
    EXPECT_EQ(r.ticket.ChannelEncoding, 16);  // named multichannel
    EXPECT_EQ(r.ticket.NrInks, 2);
    ASSERT_EQ(r.planes.size(), 2u);
    EXPECT_EQ(r.zero, 0);
    EXPECT_EQ(r.hundred, 255);
    for (std::size_t i = 0; i < grey.size(); ++i) {
      ASSERT_EQ(r.planes[0][i], 255 - grey[i]) << "pixel " << i;  // ink where the grey is dark
      ASSERT_EQ(r.planes[1][i], grey[i]) << "pixel " << i;
    }
  }
  // Ghostscript renders the same grey the inks were spread from.
  const std::vector<std::uint8_t> gs = RenderGrey(eps, grey.size());
  ASSERT_EQ(gs.size(), grey.size());
  for (std::size_t i = 0; i < gs.size(); ++i) EXPECT_NEAR(gs[i], grey[i], 1) << i;  // gs's grey conversion rounds

  // The inks carry their names and the resource's display colours.
  ACQ_TPipeFactory pipes(Url(eps), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  const ACQ_TInkInfo* inks = transfer->InkInfo();
  ASSERT_TRUE(inks);
  ASSERT_EQ(inks->Count(), 2);
  EXPECT_EQ(std::string(inks->inks[0].name.ToUTF8()), "Warm");
  EXPECT_EQ(std::string(inks->inks[1].name.ToUTF8()), "Cool");
  ASSERT_TRUE(inks->inks[0].preview && inks->inks[1].preview);
  EXPECT_EQ(inks->inks[0].preview->type, 10);
  ASSERT_EQ(inks->inks[0].preview->values.size(), 3u);
  EXPECT_DOUBLE_EQ(inks->inks[0].preview->values[0], 1.0);
  EXPECT_NEAR(inks->inks[0].preview->values[1], 0.5, 1e-4);
  EXPECT_EQ(inks->inks[1].preview->type, 11);
  EXPECT_EQ(inks->inks[1].preview->values, (std::vector<double>{0, 1, 1, 0}));
}

TEST_F(EpsPhotoshop, DuotoneToneCountsAndColourSpaces) {
  const int w = 4, h = 2;
  const std::vector<std::uint8_t> grey = {0, 64, 128, 255, 255, 128, 64, 0};
  std::vector<std::uint8_t> res;
  // An HSB ink named as a process colour: an info report, no comparison; a Lab ink (space 7)
  // gets no preview.
  Resource(res, 1018, "", Duotone({{"Cyan", 1, {0, 65535, 65535, 0}, false}, {"Odd", 7, {1, 2, 3, 4}, false}}));
  const std::string eps = Dir() + "/duotone_hsb.eps";
  Write(eps, PhotoshopEps(w, h, grey, res));
  {
    ACQ_TPipeFactory pipes(Url(eps), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    const ACQ_TInkInfo* inks = transfer->InkInfo();
    ASSERT_TRUE(inks && inks->Count() == 2);
    EXPECT_EQ(std::string(inks->inks[0].name.ToUTF8()), "cyan");
    EXPECT_EQ(std::string(inks->inks[0].type.ToUTF8()), "process");
    ASSERT_TRUE(inks->inks[0].preview);
    EXPECT_EQ(inks->inks[0].preview->type, 14);
    EXPECT_EQ(inks->inks[0].preview->values, (std::vector<double>{0, 1, 1}));
    EXPECT_FALSE(inks->inks[1].preview);
    EXPECT_TRUE(Reported("EPS: Hsv preview values detected for process ink \"cyan\"."));
    EXPECT_FALSE(Reported("Different preview values"));
  }
  // The tone count comes from the file: more than four tones is refused, and a count that is
  // not the number of planes delivered cannot be spread.
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(eps), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_TRUE(proxy.GetTicket(0));
  struct Case {
    int tones;
    bool tooMany;
  };
  for (const Case c : {Case{5, true}, Case{255, true}, Case{3, false}}) {
    IOB_TImageTicket t(*proxy.GetTicket(0));
    t.ExtendedInfoDict->Set("EPS.Duotone", QX_TAny(static_cast<QX_TUInt8>(c.tones)));
    EPS_TFactory factory(t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    if (c.tooMany) {
      EXPECT_THROW(delete factory.PixelData(request), EPS_EAcqTooMuchTones) << c.tones;
    } else {
      EXPECT_THROW(delete factory.PixelData(request), EPS_EAcqWrongImageType) << c.tones;
    }
  }
}

// A duotone ink's CMYK values are checked against the colour books only: a process ink that no
// book lists keeps its values from the file unchecked.
TEST_F(EpsPhotoshop, DuotoneCmykInksAreCheckedAgainstTheBooks) {
  const int w = 4, h = 2;
  const std::vector<std::uint8_t> grey = {0, 64, 128, 255, 255, 128, 64, 0};
  std::vector<std::uint8_t> res;
  Resource(res, 1018, "",
           Duotone({{"Cyan", 2, {26214, 65535, 65535, 65535}, false}, {"Sepia", 2, {65535, 32768, 0, 65535}, true}}));
  const std::string eps = Dir() + "/duotone_cmyk.eps";
  Write(eps, PhotoshopEps(w, h, grey, res));
  ACQ_TPipeFactory pipes(Url(eps), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  const ACQ_TInkInfo* inks = transfer->InkInfo();
  ASSERT_TRUE(inks && inks->Count() == 2);
  EXPECT_EQ(std::string(inks->inks[0].type.ToUTF8()), "process");
  ASSERT_TRUE(inks->inks[0].preview);
  EXPECT_EQ(inks->inks[0].preview->type, 11);
  EXPECT_NEAR(inks->inks[0].preview->values[0], 0.6, 1e-4);
  EXPECT_FALSE(Reported("Different preview values detected for ink \"cyan\"."));
}

// Even-odd inside test of a point against the knots of a mask.
bool Inside(const std::vector<ACQ_TKnotRecord>& knots, double v, double h) {
  bool in = false;
  std::vector<std::pair<double, double>> ring;
  auto flush = [&] {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const auto [vi, hi] = ring[i];
      const auto [vj, hj] = ring[j];
      if ((vi > v) != (vj > v) && h < (hj - hi) * (v - vi) / (vj - vi) + hi) in = !in;
    }
    ring.clear();
  };
  for (const ACQ_TKnotRecord& k : knots) {
    if (k.kind == PSD_kKnotMoveTo && !ring.empty()) flush();
    if (k.kind == PSD_kKnotMoveTo || k.kind == PSD_kKnotLinkLineTo) ring.emplace_back(k.v1, k.h1);
    if (k.kind == PSD_kKnotClose && !ring.empty()) flush();
  }
  if (!ring.empty()) flush();
  return in;
}

TEST_F(EpsPhotoshop, PathsAreLineWorkMasksAtTheirPositions) {
  const int w = 40, h = 20;
  const std::vector<std::uint8_t> grey(static_cast<std::size_t>(w * h), 0x80);
  std::vector<std::uint8_t> res;
  Resource(res, 1005, "", Resolution(72));
  Resource(res, 2000, "Outer", RectanglePath(0.1, 0.1, 0.9, 0.9));
  Resource(res, 2001, "Inner", RectanglePath(0.25, 0.5, 0.75, 0.75));
  Resource(res, 2999, "", {5, 'I', 'n', 'n', 'e', 'r', 0, 1});
  const std::string plain = PhotoshopEps(w, h, grey, res);
  const std::string eps = Dir() + "/paths.eps";
  Write(eps, plain);
  // The same file behind a DOS binary header (no preview): the positions move on by one.
  std::string dos(30, '\0');
  const auto le = [&](std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) dos[at + static_cast<std::size_t>(b)] = static_cast<char>(v >> (8 * b));
  };
  le(0, 0xC6D3D0C5);
  le(4, 30);
  le(8, static_cast<std::uint32_t>(plain.size()));
  dos[28] = dos[29] = static_cast<char>(0xFF);
  const std::string dosEps = Dir() + "/paths_dos.eps";
  Write(dosEps, dos + plain);

  struct Case {
    std::string file;
    QX_TInt32 first;
  };
  for (const Case& c : {Case{eps, 1}, Case{dosEps, 2}}) {
    const Read r = ThroughThePipe(c.file);
    ASSERT_EQ(r.rows, h) << c.file;
    ASSERT_TRUE(r.ticket.ExtendedInfoDict);
    const QX_TAny* masks = r.ticket.ExtendedInfoDict->Find(QX_TString("LWMasks"));
    ASSERT_TRUE(masks) << c.file;
    const QX_TList* list = static_cast<const QX_TList*>(masks->DynamicCast("QX_TList"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(ACQ_IntegerOf(list->GetAt(0)), c.first);
    EXPECT_EQ(ACQ_IntegerOf(list->GetAt(1)), c.first + 1);
    const QX_TAny* clip = r.ticket.ExtendedInfoDict->Find(QX_TString("LWMasks.ClipID"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(ACQ_IntegerOf(*clip), 1);

    // The second path's own ticket: an internal line-work image naming its resource.
    IOB_TImageTicket mask(r.ticket);
    mask.Refill(c.first + 1, IOB_TImageTicket::kFullInfo);
    EXPECT_EQ(mask.ImageType, 4);
    EXPECT_EQ(mask.ImageSubtype, 3);
    EXPECT_EQ(std::string(mask.ImageProcessor.ToUTF8()), "EPS_TFactory");
    ASSERT_TRUE(mask.ExtendedInfoDict);
    const QX_TAny* show = mask.ExtendedInfoDict->Find(QX_TString("PSD.MaskToShow"));
    ASSERT_TRUE(show);
    EXPECT_EQ(ACQ_IntegerOf(*show), 2001);
    EXPECT_NEAR(mask.VRealSize, h / 72.0, 1e-9);

    // The factory gives both masks; the inner rectangle's knots enclose exactly its area.
    EPS_TFactory factory(r.ticket);
    ASSERT_EQ(factory.LWMaskFlags().number, 2u);
    EXPECT_EQ(factory.LWMaskFlags().clipid, 1);
    ACQ_LWMaskRequest request;
    ACQ_InitLWMaskRequest(request, factory.LWMaskFlags());
    request.index = 1;
    std::unique_ptr<ACQ_TLWMaskTransfer> transfer(factory.LWMask(request));
    std::vector<ACQ_TKnotRecord> knots;
    ACQ_TKnotRecord k;
    while (transfer->GetNext(k)) knots.push_back(k);
    ASSERT_FALSE(knots.empty());
    const double rows = h / 72.0, cols = w / 72.0;
    int checked = 0;
    for (double fv = 0.02; fv < 1; fv += 0.05)
      for (double fh = 0.02; fh < 1; fh += 0.05) {
        const bool inV = fv > 0.27 && fv<0.73, inH = fh> 0.52 && fh < 0.73;
        const bool outV = fv < 0.23 || fv > 0.77, outH = fh < 0.48 || fh > 0.77;
        if (!(inV && inH) && !(outV || outH)) continue;  // near an edge
        EXPECT_EQ(Inside(knots, fv * rows, fh * cols), inV && inH) << fv << " " << fh;
        ++checked;
      }
    EXPECT_GT(checked, 300);
    // A mask past the paths is refused.
    request.index = 2;
    EXPECT_THROW(factory.LWMask(request), ACQ_EProducerCannotSetRequestedParameters);
  }
}

// The same Photoshop EPS as a section of another file, read through its "embed" URL: the
// resource block, the duotone tables and the paths are found inside the section.
TEST_F(EpsPhotoshop, AnEmbeddedSectionReadsAsTheFileItself) {
  const int w = 12, h = 6;
  std::vector<std::uint8_t> grey;
  for (int i = 0; i < w * h; ++i) grey.push_back(static_cast<std::uint8_t>(i * 7));
  std::vector<std::uint8_t> res;
  Resource(res, 1005, "", Resolution(72));
  Resource(res, 1018, "", Duotone({{"Warm", 0, {65535, 0, 0, 0}, false}, {"Cool", 0, {0, 0, 65535, 0}, true}}));
  Resource(res, 2000, "Box", RectanglePath(0.2, 0.2, 0.8, 0.8));
  const std::string eps = PhotoshopEps(w, h, grey, res);
  const std::string alone = Dir() + "/section_alone.eps", holder = Dir() + "/section_holder.bin";
  Write(alone, eps);
  const std::string before(1001, 'x'), after(333, 'y');
  Write(holder, before + eps + after);
  const QX_TURL url = IOB_MakeEmbedURL(Url(holder), static_cast<QX_TUInt32>(eps.size()), 1001, 0);

  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 0x7F);
  ASSERT_TRUE(proxy.GetTicket(0));
  const IOB_TImageTicket ticket = *proxy.GetTicket(0);
  ASSERT_EQ(std::string(ticket.ImageProcessor.ToUTF8()), "EPS_TFactory");
  EXPECT_EQ(ticket.ChannelEncoding, 16);
  ACQ_TPipeFactory pipes(ticket, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.interleaving = ACQ_cLineInterleaved;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  std::vector<std::vector<std::uint8_t>> planes(2);
  ACQ_TBufferList* list = nullptr;
  while (transfer->GetNext(list))
    for (int p = 0; p < 2; ++p)
      planes[static_cast<std::size_t>(p)].insert(planes[static_cast<std::size_t>(p)].end(),
                                                 (*list)[static_cast<QX_TUInt32>(p)],
                                                 (*list)[static_cast<QX_TUInt32>(p)] + w);
  delete list;
  const Read direct = ThroughThePipe(alone);
  EXPECT_EQ(planes, direct.planes);
  ASSERT_TRUE(transfer->InkInfo() && transfer->InkInfo()->Count() == 2);
  EXPECT_EQ(std::string(transfer->InkInfo()->inks[1].name.ToUTF8()), "Cool");

  // The path from the section's resource block.
  EPS_TFactory factory(ticket);
  ASSERT_EQ(factory.LWMaskFlags().number, 1u);
  ACQ_LWMaskRequest lw;
  ACQ_InitLWMaskRequest(lw, factory.LWMaskFlags());
  std::unique_ptr<ACQ_TLWMaskTransfer> mask(factory.LWMask(lw));
  std::vector<ACQ_TKnotRecord> knots;
  ACQ_TKnotRecord k;
  while (mask->GetNext(k)) knots.push_back(k);
  const double rows = h / 72.0, cols = w / 72.0;
  EXPECT_TRUE(Inside(knots, 0.5 * rows, 0.5 * cols));
  EXPECT_FALSE(Inside(knots, 0.05 * rows, 0.5 * cols));
  EXPECT_FALSE(Inside(knots, 0.5 * rows, 0.95 * cols));
}

// A Photoshop EPS handed over in memory (no file behind it) gives the same resolution, duotone
// inks and clipping paths from its resource block as the same bytes read from a file.
TEST_F(EpsPhotoshop, AMemoryBufferGivesTheResourcesOfTheFile) {
  const int w = 12, h = 6;
  std::vector<std::uint8_t> grey(w * h, 128);
  std::vector<std::uint8_t> res;
  Resource(res, 1005, "", Resolution(300));
  Resource(res, 1018, "", Duotone({{"Warm", 0, {65535, 0, 0, 0}, false}, {"Cool", 0, {0, 0, 65535, 0}, true}}));
  Resource(res, 2000, "Box", RectanglePath(0.2, 0.2, 0.8, 0.8));
  std::vector<std::uint8_t> clip;
  clip.push_back(3);
  for (char c : std::string("Box")) clip.push_back(static_cast<std::uint8_t>(c));
  Resource(res, 2999, "", clip);
  const std::string eps = PhotoshopEps(w, h, grey, res);
  const std::string file = Dir() + "/memory_twin.eps";
  Write(file, eps);

  EPS_PSD_TFTD plugin;
  QX_TList plugins;
  IOB_TMemoryRef onDisk(static_cast<QX_TUInt32>(eps.size()), eps.data());
  std::unique_ptr<FTD_IContextPlugin> fromFile(
      plugin.CreateContextPlugin(Url(file), onDisk, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
  IOB_TMemoryRef memory(static_cast<QX_TUInt32>(eps.size()), eps.data());
  std::unique_ptr<FTD_IContextPlugin> fromMemory(
      plugin.CreateContextPlugin(QX_TURL(), memory, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
  auto& a = static_cast<EPS_PSD_TParam&>(dynamic_cast<EPS_PSD_TContextPlugin&>(*fromFile).Params());
  auto& b = static_cast<EPS_PSD_TParam&>(dynamic_cast<EPS_PSD_TContextPlugin&>(*fromMemory).Params());
  EXPECT_DOUBLE_EQ(a.GetHResolution(), 300);
  EXPECT_EQ(a.GetDuotoneInkCount(), 2);
  EXPECT_EQ(a.GetInkNames(), (std::vector<std::string>{"Warm", "Cool"}));
  ASSERT_EQ(a.GetPathNames(), (std::vector<std::string>{"Box"}));
  EXPECT_EQ(a.GetClippingPathIndex(), 0);
  EXPECT_DOUBLE_EQ(b.GetHResolution(), a.GetHResolution());
  EXPECT_DOUBLE_EQ(b.GetVResolution(), a.GetVResolution());
  EXPECT_EQ(b.GetDuotoneInkCount(), a.GetDuotoneInkCount());
  EXPECT_EQ(b.GetInkNames(), a.GetInkNames());
  EXPECT_EQ(b.GetPathNames(), a.GetPathNames());
  EXPECT_EQ(b.GetPathPositions(), a.GetPathPositions());
  EXPECT_EQ(b.GetClippingPathIndex(), a.GetClippingPathIndex());
}

// Records of a closed path through the given corners (fractions of the image, vertical first).
std::vector<std::uint8_t> PolygonPath(const std::vector<std::pair<double, double>>& corners) {
  std::vector<std::uint8_t> p;
  auto pad = [&] {
    while (p.size() % 26) p.push_back(0);
  };
  Be16(p, 6);  // the fill-rule record
  pad();
  Be16(p, 0);  // a closed subpath of so many knots
  Be16(p, static_cast<std::uint32_t>(corners.size()));
  pad();
  for (const auto& [v, h] : corners) {
    Be16(p, 2);
    for (int k = 0; k < 3; ++k) {
      Be32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 16777216.0))));
      Be32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(h * 16777216.0))));
    }
    pad();
  }
  return p;
}

// The image-resource section of a PSD file (after the header and the colour-mode data).
std::vector<std::uint8_t> PsdResourceSection(const std::vector<std::uint8_t>& psd) {
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(psd[at]) << 24 | static_cast<std::uint32_t>(psd[at + 1]) << 16 |
           static_cast<std::uint32_t>(psd[at + 2]) << 8 | psd[at + 3];
  };
  if (psd.size() < 34 || std::memcmp(psd.data(), "8BPS", 4) != 0) return {};
  const std::size_t modeData = be32(26);
  if (30 + modeData + 4 > psd.size()) return {};
  const std::size_t at = 30 + modeData + 4, length = be32(30 + modeData);
  if (at + length > psd.size()) return {};
  return std::vector<std::uint8_t>(psd.begin() + static_cast<long>(at), psd.begin() + static_cast<long>(at + length));
}

// An EPS written by ImageMagick, with the resource block of a PSD that ImageMagick wrote at 150
// dpi (and duotone inks and clipping paths added) placed after its header comments as Photoshop
// places it: read through a file buffer as detection opens the file, through a buffer mapping
// only the start of the file, through the section of another file that holds it, and from a
// copy in memory, it gives the same resources, and the resolution ImageMagick reports.
TEST_F(EpsPhotoshop, FileAndMemoryBuffersGiveTheSameResources) {
  const std::string psd = Dir() + "/im_resources.psd", written = Dir() + "/im_written.eps";
  const std::string options = " -size 16x8 gradient: -colorspace Gray -density 150 -units PixelsPerInch ";
  ASSERT_EQ(Shell("convert" + options + psd), 0);
  ASSERT_EQ(Shell("convert" + options + "eps2:" + written), 0);
  ASSERT_EQ(Shell("identify -format '%x\\n' " + psd + " > " + psd + ".x"), 0);
  const std::vector<std::uint8_t> reported = Slurp(psd + ".x");
  const double peerResolution = std::strtod(std::string(reported.begin(), reported.end()).c_str(), nullptr);
  ASSERT_GT(peerResolution, 149.9);

  std::vector<std::uint8_t> res = PsdResourceSection(Slurp(psd));
  ASSERT_FALSE(res.empty());
  Resource(res, 1018, "", Duotone({{"Warm", 0, {65535, 0, 0, 0}, false}, {"Cool", 0, {0, 0, 65535, 0}, true}}));
  // A detailed outline: its records run the block past what a narrow mapping of the file holds.
  std::vector<std::pair<double, double>> outline;
  for (int i = 0; i < 400; ++i) {
    const double a = i * 6.283185307179586 / 400;
    outline.emplace_back(0.5 + 0.4 * std::sin(a), 0.5 + 0.4 * std::cos(a));
  }
  Resource(res, 2000, "Outline", PolygonPath(outline));
  Resource(res, 2001, "Box", RectanglePath(0.2, 0.2, 0.8, 0.8));
  std::vector<std::uint8_t> clip = {3, 'B', 'o', 'x', 0, 1};
  Resource(res, 2999, "", clip);

  const std::vector<std::uint8_t> peer = Slurp(written);
  std::string eps(peer.begin(), peer.end());
  const std::size_t header = eps.find("%%EndComments\n");
  ASSERT_NE(header, std::string::npos);
  eps.insert(header + 14, "%BeginPhotoshop: " + std::to_string(res.size()) + "\n" + HexText(res) + "\n%EndPhotoshop\n");
  ASSERT_LT(eps.find("%BeginPhotoshop:"), 4096u);
  ASSERT_GT(eps.find("%EndPhotoshop"), 4096u);
  const std::string file = Dir() + "/im_photoshop.eps", holder = Dir() + "/im_photoshop_holder.bin";
  Write(file, eps);
  Write(holder, std::string(1001, 'x') + eps + std::string(333, 'y'));
  const QX_TURL section = IOB_MakeEmbedURL(Url(holder), static_cast<QX_TUInt32>(eps.size()), 1001, 0);

  struct Source {
    const char* what;
    QX_TURL url;
    std::unique_ptr<IOB_IBuffer> buffer;
  };
  std::vector<Source> sources;
  // Opened first, so no whole mapping of the file is in the cache yet.
  IOB_SetWholeFileMappingFailsForTesting(true);
  sources.push_back({"start of the file mapped", Url(file),
                     std::unique_ptr<IOB_IBuffer>(IOB_OpenURLBuffer(Url(file), 0, 0, 0, 4096))});
  IOB_SetWholeFileMappingFailsForTesting(false);
  sources.push_back({"file buffer", Url(file), std::unique_ptr<IOB_IBuffer>(IOB_OpenURLBuffer(Url(file), 0, 0, 0))});
  sources.push_back(
      {"section of another file", section, std::unique_ptr<IOB_IBuffer>(IOB_OpenURLBuffer(section, 0, 0, 0))});
  sources.push_back(
      {"memory", QX_TURL(),
       std::unique_ptr<IOB_IBuffer>(IOB_TMemoryBuffer::Create(static_cast<QX_TUInt32>(eps.size()), eps.data(), true))});
  ASSERT_FALSE(sources[1].buffer->IsMemory());
  ASSERT_EQ(static_cast<const IOB_TFileBuffer*>(sources[0].buffer->DynamicCast("IOB_TFileBuffer"))->WindowLength(),
            4096u);
  ASSERT_FALSE(sources[2].buffer->IsMemory());
  ASSERT_TRUE(sources[3].buffer->IsMemory());

  EPS_PSD_TFTD plugin;
  QX_TList plugins;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.what);
    std::unique_ptr<FTD_IContextPlugin> context(
        plugin.CreateContextPlugin(s.url, *s.buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
    auto& c = dynamic_cast<EPS_PSD_TContextPlugin&>(*context);
    auto& p = static_cast<EPS_PSD_TParam&>(c.Params());
    EXPECT_EQ(c.Resources(), res);
    EXPECT_EQ(p.GetHResolution(), peerResolution);
    EXPECT_EQ(p.GetVResolution(), peerResolution);
    EXPECT_EQ(p.GetDuotoneInkCount(), 2);
    EXPECT_EQ(p.GetInkNames(), (std::vector<std::string>{"Warm", "Cool"}));
    EXPECT_EQ(p.GetPathNames(), (std::vector<std::string>{"Outline", "Box"}));
    EXPECT_EQ(p.GetPathPositions(), (std::vector<QX_TInt32>{1, 2}));
    EXPECT_EQ(p.GetClippingPathIndex(), 1);

    // The image's ticket names the block; the second path's ticket is its line-work mask, and a
    // position past the paths is no image.
    const auto Key = [](const IOB_TImageTicket& t, const char* key) {
      return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString(key)) : nullptr;
    };
    IOB_TImageTicket image;
    image.FillLevel = IOB_TImageTicket::kFullInfo;
    ASSERT_EQ(context->ImageInfo(image, 0), 0);
    const QX_TAny* block = Key(image, "PSD.Resource");
    ASSERT_TRUE(block);
    const auto* tag = static_cast<const IOB_TTag*>(block->DynamicCast("IOB_TTag"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->PositionLow(), eps.find("%BeginPhotoshop:") + 18 + std::to_string(res.size()).size());
    EXPECT_EQ(tag->LengthLow(), res.size());
    ASSERT_TRUE(Key(image, "LWMasks.ClipID"));
    EXPECT_EQ(ACQ_IntegerOf(*Key(image, "LWMasks.ClipID")), 1);
    IOB_TImageTicket mask;
    mask.FillLevel = IOB_TImageTicket::kFullInfo;
    ASSERT_EQ(context->ImageInfo(mask, 2), 0);
    EXPECT_EQ(mask.ImageType, 4);
    EXPECT_EQ(mask.ImageSubtype, 3);
    EXPECT_EQ(mask.VResolution, peerResolution);
    ASSERT_TRUE(Key(mask, "PSD.MaskToShow"));
    EXPECT_EQ(ACQ_IntegerOf(*Key(mask, "PSD.MaskToShow")), 2001);
    IOB_TImageTicket beyond;
    beyond.FillLevel = IOB_TImageTicket::kFullInfo;
    EXPECT_EQ(context->ImageInfo(beyond, 3), 4);
  }
}

// The flavour's rules of the comments: a monotone's ink, code in the setup part, the negative
// procedure and the DCT hint of the level-2 RIP comments.
TEST_F(EpsPhotoshop, MonotonesSetupCodeAndCodingHints) {
  const int w = 5, h = 2;
  const std::vector<std::uint8_t> grey = {0, 50, 100, 150, 250, 1, 2, 3, 4, 5};
  auto mono = [](const char* ink) {
    std::vector<std::uint8_t> res;
    Resource(res, 1018, "", Duotone({{ink, 0, {0, 0, 0, 0}, false}}));
    return res;
  };
  auto ticket = [&](const std::string& name, const std::string& text) {
    const std::string path = Dir() + "/" + name + ".eps";
    Write(path, text);
    return ThroughThePipe(path);
  };
  // A monotone of a named ink is one named ink through its curve; of black, a grey image.
  const Read sepia = ticket("mono_sepia", PhotoshopEps(w, h, grey, mono("Sepia")));
  EXPECT_EQ(sepia.ticket.ChannelEncoding, 8);
  ASSERT_EQ(sepia.planes.size(), 1u);
  for (std::size_t i = 0; i < grey.size(); ++i) EXPECT_EQ(sepia.planes[0][i], 255 - grey[i]) << i;
  const Read black = ticket("mono_black", PhotoshopEps(w, h, grey, mono("Black")));
  const Read plainGrey = ticket("mono_none", PhotoshopEps(w, h, grey, {}));
  EXPECT_EQ(black.ticket.ChannelEncoding, plainGrey.ticket.ChannelEncoding);
  EXPECT_NE(black.ticket.ChannelEncoding, 8);
  ASSERT_EQ(black.planes.size(), 1u);
  EXPECT_EQ(black.planes[0], sepia.planes[0]);

  std::vector<std::uint8_t> res;
  Resource(res, 1005, "", Resolution(72));
  struct Case {
    const char* name;
    std::string setup, after;
    int coding;
    bool acquirable, inverted;
    QX_TInt64 typeCoding;
  } cases[] = {
      {"plain", "", "", 2, true, false, 2},
      {"code_in_setup", "/x 1 def\n", "", 2, false, false, 2},
      {"negproc_in_setup", "/negproc\n", "", 2, false, false, 2},
      {"negproc_after", "", "/negproc\n", 2, true, true, 2},
      {"l2rip_binary", "", "L2RIP /DCTDecode filter\n", 1, true, false, 4},
      {"l2rip_jpeg", "", "L2RIP /DCTDecode filter\n", 5, true, false, 5},
  };
  for (const Case& c : cases) {
    const std::string path = Dir() + "/rule_" + c.name + ".eps";
    Write(path, PhotoshopEps(w, h, grey, res, c.setup, c.after, c.coding));
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
    ASSERT_TRUE(proxy.GetTicket(0)) << c.name;
    const IOB_TImageTicket& t = *proxy.GetTicket(0);
    EXPECT_EQ(!t.ImageProcessor.IsEmpty(), c.acquirable) << c.name;
    if (!c.acquirable) continue;
    ASSERT_TRUE(t.ExtendedInfoDict) << c.name;
    EXPECT_EQ(t.ExtendedInfoDict->Find(QX_TString("EPS.Inverted")) != nullptr, c.inverted) << c.name;
    const QX_TAny* coding = t.ExtendedInfoDict->Find(QX_TString("EPS.TypeCoding"));
    ASSERT_TRUE(coding) << c.name;
    EXPECT_EQ(ACQ_IntegerOf(*coding), c.typeCoding) << c.name;
  }
}

// The ICC profile a Photoshop EPS embeds as hex text ("%%BeginICCProfile:") is handed out by the
// producer byte for byte as colord's file holds it, and lcms2 reads it as the same profile; a
// file without one has none.
TEST_F(EpsPhotoshop, EmbeddedProfileIsHandedOutByTheProducer) {
  const std::string icc = "/usr/share/color/icc/colord/sRGB.icc";
  const std::vector<std::uint8_t> profile = Slurp(icc);
  ASSERT_GT(profile.size(), 128u);
  const int w = 5, h = 2;
  const std::vector<std::uint8_t> grey = {0, 50, 100, 150, 250, 1, 2, 3, 4, 5};
  std::vector<std::uint8_t> res;
  Resource(res, 1005, "", Resolution(72));
  std::string with = PhotoshopEps(w, h, grey, res);
  const std::string block =
      "%%BeginICCProfile: 1 " + std::to_string(profile.size()) + " Hex\n" + HexText(profile) + "\n%%EndICCProfile\n";
  with.insert(with.find("%%EndComments\n") + 14, block);
  const std::string path = Dir() + "/with_profile.eps", plain = Dir() + "/without_profile.eps";
  Write(path, with);
  Write(plain, PhotoshopEps(w, h, grey, res));
  auto profileOf = [](const std::string& file) {
    ACQ_TPipeFactory pipes(Url(file), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    IOB_IBuffer* b = transfer->CMSProfile();
    return b ? std::vector<std::uint8_t>(b->Data(), b->Data() + b->Size()) : std::vector<std::uint8_t>();
  };
  const std::vector<std::uint8_t> got = profileOf(path);
  ASSERT_EQ(got.size(), profile.size());
  EXPECT_TRUE(got == profile);
  cmsHPROFILE peer = cmsOpenProfileFromMem(got.data(), static_cast<cmsUInt32Number>(got.size()));
  cmsHPROFILE file = cmsOpenProfileFromFile(icc.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(cmsGetColorSpace(peer), cmsGetColorSpace(file));
  char a[256] = {}, b[256] = {};
  cmsGetProfileInfoASCII(peer, cmsInfoDescription, "en", "US", a, sizeof a);
  cmsGetProfileInfoASCII(file, cmsInfoDescription, "en", "US", b, sizeof b);
  EXPECT_STREQ(a, b);
  cmsCloseProfile(peer);
  cmsCloseProfile(file);
  EXPECT_TRUE(profileOf(plain).empty());
}

}  // namespace

// The resource block and the ICC profile are handed out as tags of (offset, length), the same
// tags the ticket carries; a 64-bit tag holds the 32-bit offsets and lengths in its low words.
TEST(EpsPhotoshopParam, ResourceAndProfileTagsAreOffsetAndLength) {
  EPS_PSD_TParam p;
  EXPECT_FALSE(p.HasPhotoshopResources());
  EXPECT_FALSE(p.HasICCProfile());
  EXPECT_EQ(p.GetPhotoshopResources().PositionLow(), 0u);
  EXPECT_EQ(p.GetICCProfile().LengthLow(), 0u);
  p.SetPhotoshopResourceOffset(0x1234);
  p.SetPhotoshopResourceLength(0x567);
  p.SetICCProfileOffset(0xFFFFFFF0u);
  p.SetICCProfileLength(3144);
  const IOB_TTag r = p.GetPhotoshopResources();
  EXPECT_EQ(r.PositionLow(), 0x1234u);
  EXPECT_EQ(r.PositionHigh(), 0u);
  EXPECT_EQ(r.LengthLow(), 0x567u);
  EXPECT_EQ(r.LengthHigh(), 0u);
  const IOB_TTag icc = p.GetICCProfile();
  EXPECT_EQ(icc.PositionLow(), 0xFFFFFFF0u);
  EXPECT_EQ(icc.PositionHigh(), 0u);
  EXPECT_EQ(icc.LengthLow(), 3144u);
  EXPECT_EQ(icc.LengthHigh(), 0u);
  EXPECT_TRUE(p.HasPhotoshopResources());
  EXPECT_TRUE(p.HasICCProfile());
}
