// EPS files from the peers and in every coded-data form, detected and read through the pipe,
// compared with the source samples, with libtiff / ImageMagick and with Ghostscript's rendering.
#include "eps_test_util.h"
#include <reuse/lwq_messages.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

using namespace epstest;

class Eps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__()); }
};

// The source samples of a TIFF as ImageMagick (over libtiff) decodes them.
std::vector<std::uint8_t> TiffSamples(const std::string& tif, const char* raw) {
  const std::string out = tif + ".raw";
  if (Shell(std::string("convert '") + tif + "' -depth 8 " + raw + ":" + out) != 0) return {};
  return Slurp(out);
}

struct PeerCase {
  const char* name;
  const char* make;  // ImageMagick options of the source TIFF
  const char* raw;
  int planes;
  QX_TInt32 encoding;
};

class TiffToPs : public Eps, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(TiffToPs, DecodesAsTheSourceTiff) {
  const PeerCase& c = GetParam();
  const std::string tif = Dir() + "/" + c.name + ".tif", eps = Dir() + "/" + c.name + ".eps";
  ASSERT_EQ(Shell(std::string("convert -size 23x9 gradient:red-blue -swirl 90 ") + c.make + " -depth 8 " + tif), 0);
  ASSERT_EQ(Shell("tiff2ps -e " + tif + " > " + eps), 0);
  const std::vector<std::uint8_t> peer = TiffSamples(tif, c.raw);
  ASSERT_EQ(peer.size(), std::size_t{23} * 9 * c.planes);
  const Read r = ThroughThePipe(eps);
  EXPECT_EQ(std::string(r.ticket.FileFormat.ToUTF8()), "EPS");
  EXPECT_EQ(r.ticket.ChannelEncoding, c.encoding);
  EXPECT_EQ(r.ticket.NrRows, 9u);
  EXPECT_EQ(r.ticket.NrColumns, 23u);
  ASSERT_EQ(r.rows, 9);
  EXPECT_EQ(Interleaved(r), peer);
  // Grey and RGB samples are light, CMYK samples ink.
  EXPECT_EQ(r.zero, c.encoding == 11 ? 0 : 255);
  // The pixel-interleaved request gives the same samples.
  EXPECT_EQ(Interleaved(ThroughThePipe(eps, true)), peer);
}

INSTANTIATE_TEST_SUITE_P(Peer, TiffToPs,
                         ::testing::Values(PeerCase{"gray", "-colorspace Gray -type Grayscale", "gray", 1, 6},
                                           PeerCase{"rgb", "-type TrueColor", "rgb", 3, 10},
                                           PeerCase{"cmyk", "-colorspace CMYK", "cmyk", 4, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Coded-data forms ------------------------------------------------------------------------

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::vector<std::uint8_t> out(n);
  EXPECT_EQ(compress(out.data(), &n, in.data(), static_cast<uLong>(in.size())), Z_OK);
  out.resize(n);
  return out;
}

// Run-length data: literal runs of up to 128 bytes and repeats of equal bytes, then the end mark.
std::vector<std::uint8_t> PackBits(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    const std::size_t n = std::min<std::size_t>(in.size() - i, 100);
    out.push_back(static_cast<std::uint8_t>(n - 1));
    out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + n));
    i += n;
  }
  out.push_back(128);
  return out;
}

// LZW with literal codes only, a clear code every 250 codes so that codes stay 9 bits wide.
std::vector<std::uint8_t> Lzw(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t code) {
    acc = acc << 9 | code;
    bits += 9;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  put(256);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i && i % 250 == 0) put(256);
    put(in[i]);
  }
  put(257);
  if (bits) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

// An EPS in the layout scanners and image editors write: "%ImageData:" names the coding and
// the line that starts the data; the PostScript itself reads the data the same way.
std::string Document(int w, int h, int mode, int coding, const std::string& filters, const std::string& body) {
  const int planes = mode == 1 ? 1 : mode == 4 ? 4 : 3;
  const char* space = planes == 1 ? "/DeviceGray" : planes == 4 ? "/DeviceCMYK" : "/DeviceRGB";
  std::string decode;
  for (int i = 0; i < planes; ++i) decode += "0 1 ";
  std::string s = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: qx test\n%%BoundingBox: 0 0 " + std::to_string(w) + " " +
                  std::to_string(h) + "\n%%EndComments\n%ImageData: " + std::to_string(w) + " " + std::to_string(h) +
                  " 8 " + std::to_string(mode) + " 0 1 " + std::to_string(coding) + " \"beginimage\"\n";
  s += "gsave " + std::to_string(w) + " " + std::to_string(h) + " scale " + space + " setcolorspace\n";
  s += "/beginimage { << /ImageType 1 /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
       " /ImageMatrix [" + std::to_string(w) + " 0 0 -" + std::to_string(h) + " 0 " + std::to_string(h) +
       "] /BitsPerComponent 8 /Decode [" + decode + "] /DataSource currentfile " + filters + " >> image } def\n";
  // The filter names stand on lines of their own too, where the comment scan finds them.
  for (const char* f : {"/FlateDecode", "/LZWDecode", "/RunLengthDecode"})
    if (filters.find(f) != std::string::npos) s += std::string(f) + " pop\n";
  s += "beginimage\n" + body + "\ngrestore showpage\n%%EOF\n";
  return s;
}

// Ghostscript's rendering of an EPS at 72 dpi: one device pixel per image pixel.
std::vector<std::uint8_t> Render(const std::string& eps, int planes) {
  const std::string out = eps + (planes == 1 ? ".pgm" : ".ppm");
  const std::string device = planes == 1 ? "pgmraw" : "ppmraw";
  if (Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 "
            "-dInterpolateControl=0 "
            "-sDEVICE=" +
            device + " -sOutputFile=" + out + " " + eps) != 0)
    return {};
  std::vector<std::uint8_t> v = Slurp(out);
  // Skip the three header lines of the netpbm file.
  // Skip the three header lines of the netpbm file and the comment lines among them.
  std::size_t pos = 0;
  for (int lines = 0; lines < 3 && pos < v.size();) {
    const bool comment = v[pos] == '#';
    while (pos < v.size() && v[pos] != '\n') ++pos;
    ++pos;
    if (!comment) ++lines;
  }
  return std::vector<std::uint8_t>(v.begin() + static_cast<long>(pos), v.end());
}

struct CodedCase {
  const char* name;
  int coding;  // of "%ImageData:"
  const char* filters;
  std::string (*body)(const std::vector<std::uint8_t>&);
};

class CodedForms : public Eps, public ::testing::WithParamInterface<CodedCase> {};

TEST_P(CodedForms, DecodeAsGhostscriptRendersThem) {
  const CodedCase& c = GetParam();
  const int w = 37, h = 21;
  const std::vector<std::uint8_t> samples = Pattern(w, h, 3);
  const std::string eps = Dir() + "/coded_" + c.name + ".eps";
  Write(eps, Document(w, h, 3, c.coding, c.filters, c.body(samples)));
  const Read r = ThroughThePipe(eps);
  ASSERT_EQ(std::string(r.ticket.ImageProcessor.ToUTF8()), "EPS_TFactory") << c.name;
  ASSERT_EQ(r.rows, h);
  EXPECT_EQ(Interleaved(r), samples);
  EXPECT_EQ(Interleaved(r), Render(eps, 3));
}

// Pixel-interleaved data: three samples per pixel, as the pattern holds them.
INSTANTIATE_TEST_SUITE_P(
    Forms, CodedForms,
    ::testing::Values(
        CodedCase{"hex", 2, "/ASCIIHexDecode filter", [](const std::vector<std::uint8_t>& s) { return Hex(s) + ">"; }},
        CodedCase{"ascii85", 7, "/ASCII85Decode filter", [](const std::vector<std::uint8_t>& s) { return Ascii85(s); }},
        CodedCase{"flate", 7, "/ASCII85Decode filter /FlateDecode filter",
                  [](const std::vector<std::uint8_t>& s) { return Ascii85(Deflate(s)); }},
        CodedCase{"lzw", 7, "/ASCII85Decode filter /LZWDecode filter",
                  [](const std::vector<std::uint8_t>& s) { return Ascii85(Lzw(s)); }},
        CodedCase{"packbits", 7, "/ASCII85Decode filter /RunLengthDecode filter",
                  [](const std::vector<std::uint8_t>& s) { return Ascii85(PackBits(s)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Eps, BinaryDataThatBeginWithLineEndBytes) {
  const int w = 16, h = 4;
  std::vector<std::uint8_t> samples = Pattern(w, h, 1);
  samples[0] = '\n';
  samples[1] = '\r';
  const std::string eps = Dir() + "/binary.eps";
  Write(eps, Document(w, h, 1, 1, "", std::string(samples.begin(), samples.end())));
  const Read r = ThroughThePipe(eps);
  ASSERT_EQ(r.rows, h);
  EXPECT_EQ(Interleaved(r), samples);
  // Ghostscript's grey path rounds some levels one step down.
  const std::vector<std::uint8_t> gs = Render(eps, 1);
  ASSERT_EQ(gs.size(), samples.size());
  for (std::size_t i = 0; i < gs.size(); ++i) EXPECT_NEAR(gs[i], samples[i], 1) << i;
}

TEST_F(Eps, PhotoshopJpegDataDecodeAsLibjpeg) {
  const std::string ppm = Dir() + "/jpg.ppm", jpg = Dir() + "/jpg.jpg", eps = Dir() + "/jpg.eps";
  const int w = 40, h = 24;
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    const std::vector<std::uint8_t> s = Pattern(w, h, 3);
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
  ASSERT_EQ(Shell("cjpeg -quality 90 -outfile " + jpg + " " + ppm), 0);
  ASSERT_EQ(Shell("djpeg -pnm -outfile " + jpg + ".ppm " + jpg), 0);
  std::vector<std::uint8_t> peer = Slurp(jpg + ".ppm");
  peer.erase(peer.begin(), peer.end() - w * h * 3);
  Write(eps, Document(w, h, 3, 3, "/ASCII85Decode filter /DCTDecode filter", Ascii85(Slurp(jpg))));
  const Read r = ThroughThePipe(eps);
  ASSERT_EQ(r.rows, h);
  EXPECT_EQ(Interleaved(r), peer);
}

// ---- Damaged data end in an error ---------------------------------------------------------------

TEST_F(Eps, DamagedDataEndInAnError) {
  const int w = 37, h = 21;
  const std::vector<std::uint8_t> samples = Pattern(w, h, 3);
  struct Bad {
    const char* name;
    int coding;
    std::string body;
    const char* filters;
  } cases[] = {
      {"short_hex", 2, Hex(std::vector<std::uint8_t>(samples.begin(), samples.begin() + 100)), ""},
      {"bad_flate", 7, Ascii85(std::vector<std::uint8_t>(500, 0x55)), "/FlateDecode filter"},
      // JPEG data that never form an image: the decoder must stop, not loop.
      {"endless_dct", 3, Ascii85(std::vector<std::uint8_t>(4000, 0xFF)), "/DCTDecode filter"},
      {"garbage_dct", 3, Ascii85([] {
         std::vector<std::uint8_t> v = {0xFF, 0xD8};
         v.resize(3000, 0x11);
         return v;
       }()),
       "/DCTDecode filter"},
  };
  for (const Bad& b : cases) {
    const std::string eps = Dir() + "/" + b.name + ".eps";
    Write(eps, Document(w, h, 3, b.coding, b.filters, b.body));
    EXPECT_THROW(ThroughThePipe(eps), QX_EException) << b.name;
  }
}

// Tickets the producer cannot read are refused with their exceptions when the transfer is
// made or reads its first line: bits per plane other than 1 and 8, a CCITT compression of 8-bit samples, an unknown
// compression of pixel-interleaved data, an unknown coding, and pad planes in JPEG data.
TEST_F(Eps, TicketsTheProducerCannotReadAreRefused) {
  const int w = 8, h = 4;
  const std::string eps = Dir() + "/refusals.eps";
  Write(eps, Document(w, h, 1, 2, "", Hex(Pattern(w, h, 1))));
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(eps), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  const IOB_TImageTicket good = *proxy.GetTicket(0);
  ASSERT_EQ(std::string(good.ImageProcessor.ToUTF8()), "EPS_TFactory");
  auto made = [&](std::initializer_list<std::pair<const char*, QX_TAny>> changes) {
    IOB_TImageTicket t = good;
    t.ExtendedInfoDict = std::make_unique<QX_TDict>(*good.ExtendedInfoDict);
    for (const auto& c : changes) t.ExtendedInfoDict->Set(QX_TString(c.first), c.second);
    EPS_TFactory factory(t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    // The decoders are set up for the first line.
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    ACQ_TBufferList* list = nullptr;
    try {
      transfer->GetNext(list);
    } catch (...) {
      delete list;
      throw;
    }
    delete list;
  };
  EXPECT_NO_THROW(made({}));
  EXPECT_THROW(made({{"BitsPerPlane", QX_TAny(QX_TInt32{4})}}), EPS_EAcqInvalidNumberOfBitsPerPlane);
  EXPECT_THROW(made({{"Compression", QX_TAny(QX_TString("CCITT_Group4_T6"))}}), EPS_EAcqInvalidNumberOfBitsPerPlane);
  EXPECT_THROW(made({{"EPS.Interleave", QX_TAny(QX_TInt32{1})}, {"Compression", QX_TAny(QX_TString("Bogus"))}}),
               EPS_EAcqWrongImageCoding);
  EXPECT_THROW(made({{"EPS.TypeCoding", QX_TAny(QX_TInt32{9})}}), EPS_EAcqWrongImageCoding);
  EXPECT_THROW(made({{"EPS.TypeCoding", QX_TAny(QX_TInt32{4})}, {"EPS.NrPadPlanes", QX_TAny(QX_TInt32{1})}}),
               EPS_EAcqInJpegDataIsPadChannels);
  // The transfer is positioned as it is made: a coding it cannot read is refused by the factory.
  IOB_TImageTicket t = good;
  t.ExtendedInfoDict = std::make_unique<QX_TDict>(*good.ExtendedInfoDict);
  t.ExtendedInfoDict->Set(QX_TString("EPS.TypeCoding"), QX_TAny(QX_TInt32{9}));
  EPS_TFactory factory(t);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)), EPS_EAcqWrongImageCoding);
}

// ---- Detection -----------------------------------------------------------------------------------

TEST_F(Eps, DetectionOfEachForm) {
  const std::string tif = Dir() + "/det.tif", eps = Dir() + "/det.eps", dos = Dir() + "/det_dos.eps",
                    ps = Dir() + "/det.ps";
  ASSERT_EQ(Shell("convert -size 12x8 gradient: -colorspace Gray -depth 8 " + tif), 0);
  ASSERT_EQ(Shell("tiff2ps -e " + tif + " > " + eps), 0);
  ASSERT_EQ(Shell("epstool --quiet --add-tiff-preview --device tiffg3 " + eps + " " + dos), 0);
  Write(ps, "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n");
  const Read plain = ThroughThePipe(eps);
  Read binary;
  EXPECT_NO_THROW(binary = ThroughThePipe(dos));
  EXPECT_EQ(std::string(binary.ticket.FileFormat.ToUTF8()), "EPS");
  // The DOS header's PostScript section holds the same image.
  EXPECT_EQ(binary.rows, 8);
  EXPECT_EQ(Interleaved(binary), Interleaved(plain));
  EXPECT_EQ(Interleaved(plain), TiffSamples(tif, "gray"));

  FTD_TCore core;
  IOB_TImageProxy proxy;
  // Plain PostScript is typed, at file-type level only, and never opened.
  EXPECT_NO_THROW(core.FillImageProxyFromURL(proxy, Url(ps), IOB_TImageTicket::kFileType, 7));
  ASSERT_TRUE(proxy.GetTicket(0));
  EXPECT_EQ(std::string(proxy.GetTicket(0)->FileFormat.ToUTF8()), "PS");
  EXPECT_TRUE(proxy.GetTicket(0)->ImageProcessor.IsEmpty());
}

TEST_F(Eps, DosHeaderOffsetsOutsideTheFileAreRefused) {
  std::string bytes(30, '\0');
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n";
  auto le = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  le(0, 0xC6D3D0C5u);
  le(4, 30);
  le(8, static_cast<std::uint32_t>(ps.size()));
  le(20, 0xFFFFFFF0u);  // a preview far past the end
  le(24, 100);
  EPS_DosHeader h;
  EXPECT_TRUE(EPS_DosHeader::Read(reinterpret_cast<const std::uint8_t*>(bytes.data()), 30, 30 + ps.size(), h));
  EXPECT_EQ(h.tiffOffset, 0u);
  le(4, 0x7FFFFFFF);  // the PostScript section outside the file: no DOS header
  EXPECT_FALSE(EPS_DosHeader::Read(reinterpret_cast<const std::uint8_t*>(bytes.data()), 30, 30 + ps.size(), h));
}

// A DOS binary header held in memory whose PostScript section starts at or after the end of the
// bytes: the scan refuses the offset; inside the bytes the section is scanned.
TEST_F(Eps, MemoryBufferWithThePostScriptOffsetPastItsEndIsRefused) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EOF\n";
  auto dos = [&](std::uint32_t psOffset) {
    std::string bytes(30, '\0');
    auto le = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    le(0, 0xC6D3D0C5u);
    le(4, psOffset);
    le(8, static_cast<std::uint32_t>(ps.size()));
    return bytes + ps;
  };
  EPS_TFTD plugin{QX_TString()};
  QX_TList plugins;
  auto context = [&](const std::string& text) {
    IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(text.size()), text.data());
    return std::unique_ptr<FTD_IContextPlugin>(
        plugin.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
  };
  const std::string good = dos(30), past = dos(30 + static_cast<std::uint32_t>(ps.size()));
  std::unique_ptr<FTD_IContextPlugin> c;
  ASSERT_NO_THROW(c = context(good));
  EXPECT_EQ(dynamic_cast<EPS_TContextPlugin&>(*c).Params().GetEPSFVersion(), "3.0");
  EXPECT_THROW(context(past), EPS_EParamsOffsetIsOverTheBuffer);
  EXPECT_THROW(context(dos(0x7FFFFFFF)), EPS_EParamsOffsetIsOverTheBuffer);
}

TEST_F(Eps, HeaderDamageEndsTheScanSafely) {
  const std::string base = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 2\n";
  const std::string data = "%ImageData: 4 2 8 1 0 1 2 \"image\"\nimage\n0011223344556677\n%%EOF\n";
  struct Case {
    const char* name;
    std::string text;
    bool acquirable;
  } cases[] = {
      {"plain", base + data, true},
      // A line of 30 000 characters ends the scan before the data are found.
      {"long_line", base + "%" + std::string(30000, 'x') + "\n" + data, false},
      // An XMP packet of a size the file cannot hold is not read.
      {"huge_xmp", base + "%begin_xml_packet: 2000000000\n" + data, true},
      {"negative_xmp", base + "%begin_xml_packet: -5\n" + data, true},
  };
  for (const Case& c : cases) {
    const std::string eps = Dir() + "/hdr_" + c.name + ".eps";
    Write(eps, c.text);
    const Read r = ThroughThePipe(eps);
    EXPECT_EQ(std::string(r.ticket.FileFormat.ToUTF8()), "EPS") << c.name;
    EXPECT_EQ(!r.ticket.ImageProcessor.IsEmpty(), c.acquirable) << c.name;
    if (c.acquirable) {
      EXPECT_EQ(Interleaved(r), (std::vector<std::uint8_t>{0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77})) << c.name;
    }
  }
}

}  // namespace

namespace {

using namespace epstest;

// A Photoshop EPS: the resource block (here the resolution, 150 pixels per inch) as hex comment
// lines, the end of the setup part, then the image as in the plain layout.
std::string Photoshop(const std::string& plain, bool codeInSetup) {
  const std::string resource = "3842494D03ED00000000001000960000000100010096000000010001";
  std::string block = "%BeginPhotoshop: " + std::to_string(resource.size() / 2) + "\n% " + resource.substr(0, 30) +
                      "\n% " + resource.substr(30) + "\n%EndPhotoshop\n";
  if (codeInSetup) block += "/setup { } def\n";
  block += "%%EndSetup\n";
  std::string s = plain;
  s.replace(s.find("qx test"), 7, "Adobe Photoshop Version 7.0");
  s.insert(s.find("%%EndComments\n") + 14, block);
  return s;
}

TEST_F(Eps, PhotoshopFlavourTakesItsResolutionFromTheResources) {
  const int w = 30, h = 15;
  const std::vector<std::uint8_t> samples = Pattern(w, h, 3);
  const std::string eps = Dir() + "/photoshop.eps", code = Dir() + "/photoshop_code.eps";
  const std::string plain = Document(w, h, 3, 7, "/ASCII85Decode filter", Ascii85(samples));
  Write(eps, Photoshop(plain, false));
  Write(code, Photoshop(plain, true));
  const Read r = ThroughThePipe(eps);
  EXPECT_NEAR(r.ticket.HResolution, 150.0, 1e-9);
  EXPECT_NEAR(r.ticket.HRealSize, w / 150.0, 1e-9);
  ASSERT_TRUE(r.ticket.ExtendedInfoDict);
  EXPECT_NE(r.ticket.ExtendedInfoDict->Find(QX_TString("PSD.Resource")), nullptr);
  EXPECT_EQ(Interleaved(r), samples);
  // PostScript code before the end of the setup part: not a plain image.
  EXPECT_TRUE(ThroughThePipe(code).ticket.ImageProcessor.IsEmpty());
  // The same code in a file of another creator is harmless (the resource block still selects
  // the flavour).
  std::string other = Photoshop(plain, true);
  other.replace(other.find("Adobe Photoshop Version 7.0"), 27, "qx test");
  Write(code, other);
  EXPECT_FALSE(ThroughThePipe(code).ticket.ImageProcessor.IsEmpty());
}

}  // namespace

namespace {

using namespace epstest;

// Group 4 fax data from ImageMagick, behind the line that starts the data, read as packed rows
// (1 white, as the PostScript image samples are) and compared with the bitmap and with
// Ghostscript's rendering.
TEST_F(Eps, CcittGroup4DataDecodeAsTheBitmap) {
  const int w = 40, h = 20;
  const std::string pbm = Dir() + "/fax.pbm", g4 = Dir() + "/fax.g4", eps = Dir() + "/fax.eps";
  ASSERT_EQ(Shell("convert -size 40x20 xc:white -fill black -draw 'circle 20,10 28,14' -monochrome " + pbm), 0);
  ASSERT_EQ(Shell("convert " + pbm + " group4:" + g4), 0);
  std::vector<std::uint8_t> bitmap = Slurp(pbm);
  bitmap.erase(bitmap.begin(), bitmap.end() - (w / 8) * h);
  for (std::uint8_t& b : bitmap) b = static_cast<std::uint8_t>(~b);  // PBM writes black as 1
  const std::vector<std::uint8_t> fax = Slurp(g4);
  std::string s =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: qx test\n%%BoundingBox: 0 0 40 20\n%%EndComments\n"
      "%ImageData: 40 20 1 1 0 1 1 \"beginimage\"\n/K -1 pop pop\n"
      "gsave 40 20 scale /DeviceGray setcolorspace\n"
      "/beginimage { << /ImageType 1 /Width 40 /Height 20 /ImageMatrix [40 0 0 -20 0 20] "
      "/BitsPerComponent 1 /Decode [0 1] /DataSource currentfile << /K -1 /Columns 40 /Rows 20 >> "
      "/CCITTFaxDecode filter >> image } def\nbeginimage\n";
  s.append(fax.begin(), fax.end());
  s += "\ngrestore showpage\n%%EOF\n";
  Write(eps, s);
  const Read r = ThroughThePipe(eps);
  ASSERT_EQ(r.rows, h);
  EXPECT_EQ(r.ticket.ChannelEncoding, 1);
  EXPECT_EQ(Interleaved(r), bitmap);
  const std::vector<std::uint8_t> gs = Render(eps, 1);
  ASSERT_EQ(gs.size(), std::size_t{w} * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(gs[static_cast<std::size_t>(y * w + x)] != 0,
                ((bitmap[static_cast<std::size_t>(y * 5 + x / 8)] >> (7 - x % 8)) & 1) != 0)
          << x << "," << y;
}

// A decode the comments name as inverting ("/Decode [0 1]" on a line of its own) complements
// the fax rows once, exactly as it complements the same bitmap stored uncompressed.
TEST_F(Eps, CcittDataAreInvertedOnceAsUncompressedData) {
  const int w = 40, h = 20;
  const std::string pbm = Dir() + "/inv.pbm", g4 = Dir() + "/inv.g4";
  ASSERT_EQ(Shell("convert -size 40x20 xc:white -fill black -draw 'circle 20,10 28,14' -monochrome " + pbm), 0);
  ASSERT_EQ(Shell("convert " + pbm + " group4:" + g4), 0);
  std::vector<std::uint8_t> black1 = Slurp(pbm);  // PBM writes black as 1
  black1.erase(black1.begin(), black1.end() - (w / 8) * h);
  std::vector<std::uint8_t> white1 = black1;  // the PostScript samples: white as 1
  for (std::uint8_t& b : white1) b = static_cast<std::uint8_t>(~b);
  const std::vector<std::uint8_t> fax = Slurp(g4);
  const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: qx test\n%%BoundingBox: 0 0 40 20\n%%EndComments\n";
  const std::string dict =
      "gsave 40 20 scale /DeviceGray setcolorspace\n"
      "/beginimage { << /ImageType 1 /Width 40 /Height 20 /ImageMatrix [40 0 0 -20 0 20] "
      "/BitsPerComponent 1 /Decode [0 1] /DataSource currentfile ";
  std::string ccitt = head + "%ImageData: 40 20 1 1 0 1 1 \"beginimage\"\n/Decode [0 1]\n/K -1 pop pop\n" + dict +
                      "<< /K -1 /Columns 40 /Rows 20 >> /CCITTFaxDecode filter >> image } def\nbeginimage\n";
  ccitt.append(fax.begin(), fax.end());
  ccitt += "\ngrestore showpage\n%%EOF\n";
  const std::string plain = head + "%ImageData: 40 20 1 1 0 1 2 \"beginimage\"\n/Decode [0 1]\n" + dict +
                            "/ASCIIHexDecode filter >> image } def\nbeginimage\n" + Hex(white1) +
                            ">\ngrestore showpage\n%%EOF\n";
  const std::string a = Dir() + "/inv_ccitt.eps", b = Dir() + "/inv_plain.eps";
  Write(a, ccitt);
  Write(b, plain);
  const Read fromFax = ThroughThePipe(a), fromHex = ThroughThePipe(b);
  ASSERT_EQ(fromFax.rows, h);
  ASSERT_EQ(fromHex.rows, h);
  ASSERT_NE(fromFax.ticket.ExtendedInfoDict->Find(QX_TString("EPS.Inverted")), nullptr);
  EXPECT_EQ(Interleaved(fromHex), black1);
  EXPECT_EQ(Interleaved(fromFax), black1);
  EXPECT_EQ(fromFax.zero, fromHex.zero);
  EXPECT_EQ(fromFax.hundred, fromHex.hundred);
}

// The fax set-up traces the coding its compression names: mixed coding with a negative K (read
// by the decoder as two-dimensional rows) is still traced as mixed coding, with its K.
std::vector<std::string> g_ccittTraces;
TEST_F(Eps, TheFaxSetUpTracesTheCodingOfItsCompression) {
  const std::string pbm = Dir() + "/k2.pbm", g4 = Dir() + "/k2.g4", eps = Dir() + "/k2.eps";
  ASSERT_EQ(Shell("convert -size 40x20 xc:white -fill black -draw 'circle 20,10 28,14' -monochrome " + pbm), 0);
  ASSERT_EQ(Shell("convert " + pbm + " group4:" + g4), 0);
  const std::vector<std::uint8_t> fax = Slurp(g4);
  std::string s =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: qx test\n%%BoundingBox: 0 0 40 20\n%%EndComments\n"
      "%ImageData: 40 20 1 1 0 1 1 \"beginimage\"\n/K -2 pop pop\n"
      "gsave 40 20 scale /DeviceGray setcolorspace\n"
      "/beginimage { << /ImageType 1 /Width 40 /Height 20 /ImageMatrix [40 0 0 -20 0 20] "
      "/BitsPerComponent 1 /Decode [0 1] /DataSource currentfile << /K -2 /Columns 40 /Rows 20 >> "
      "/CCITTFaxDecode filter >> image } def\nbeginimage\n";
  s.append(fax.begin(), fax.end());
  s += "\ngrestore showpage\n%%EOF\n";
  Write(eps, s);
  setenv("QX_DEBUG_FLAGS", "1024", 1);
  setenv("QX_DEBUG_LEVEL", "16", 1);
  LWQ_ReloadTraceFilter();
  g_ccittTraces.clear();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({[](const char* line) { g_ccittTraces.emplace_back(line); }, nullptr, nullptr});
  const Read r = ThroughThePipe(eps);
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  EXPECT_EQ(r.rows, 20);
  // Each trace line as the sink gets it ends with the text traced.
  const auto seen = [](const std::string& text) {
    return std::count_if(g_ccittTraces.begin(), g_ccittTraces.end(), [&](const std::string& l) {
      return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
    });
  };
  EXPECT_GE(seen("  **** Compress: CCITT_G3T4\n"), 1);
  EXPECT_EQ(seen("  **** Compress: CCITT_G4T6\n"), 0);
  EXPECT_GE(seen("  ******* K        : -2\n"), 1);
}

// ---- Data longer than the source window ------------------------------------------------------

// Samples that no coder shrinks much: the coded data then span several 1 MiB windows, and the
// decoders go on across each slide of the window.
std::vector<std::uint8_t> Noise(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 2463534242u;
  for (std::uint8_t& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

TEST_P(CodedForms, DataLongerThanTheWindowDecodeWhole) {
  const CodedCase& c = GetParam();
  const int w = 800, h = 600;
  const std::vector<std::uint8_t> samples = Noise(std::size_t{w} * h * 3);
  const std::string eps = Dir() + "/long_" + c.name + ".eps";
  const std::string body = c.body(samples);
  ASSERT_GT(body.size(), std::size_t{1048576}) << c.name;
  Write(eps, Document(w, h, 3, c.coding, c.filters, body));
  const Read r = ThroughThePipe(eps);
  ASSERT_EQ(r.rows, h) << c.name;
  EXPECT_TRUE(Interleaved(r) == samples) << c.name;
}

TEST_F(Eps, BinaryAndJpegDataLongerThanTheWindowDecodeWhole) {
  const int w = 800, h = 600;
  const std::vector<std::uint8_t> samples = Noise(std::size_t{w} * h * 3);
  const std::string bin = Dir() + "/long_binary.eps";
  Write(bin, Document(w, h, 3, 1, "", std::string(samples.begin(), samples.end())));
  const Read r = ThroughThePipe(bin);
  ASSERT_EQ(r.rows, h);
  EXPECT_TRUE(Interleaved(r) == samples);
  // Noise keeps a JPEG large; its samples are those libjpeg decodes.
  const int jw = 1000, jh = 800;
  const std::vector<std::uint8_t> noise = Noise(std::size_t{jw} * jh * 3);
  const std::string ppm = Dir() + "/long.ppm", jpg = Dir() + "/long.jpg", eps = Dir() + "/long_jpeg.eps";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << jw << " " << jh << "\n255\n";
    out.write(reinterpret_cast<const char*>(noise.data()), static_cast<std::streamsize>(noise.size()));
  }
  ASSERT_EQ(Shell("cjpeg -quality 95 -outfile " + jpg + " " + ppm), 0);
  ASSERT_EQ(Shell("djpeg -pnm -outfile " + jpg + ".ppm " + jpg), 0);
  std::vector<std::uint8_t> peer = Slurp(jpg + ".ppm");
  peer.erase(peer.begin(), peer.end() - jw * jh * 3);
  const std::string coded = Ascii85(Slurp(jpg));
  ASSERT_GT(coded.size(), std::size_t{1048576});
  Write(eps, Document(jw, jh, 3, 3, "/ASCII85Decode filter /DCTDecode filter", coded));
  const Read j = ThroughThePipe(eps);
  ASSERT_EQ(j.rows, jh);
  EXPECT_TRUE(Interleaved(j) == peer);
}

// A grey image with five pad planes: each source line is six plane lines of 200,000 bytes, more
// than the first window of 1 MiB holds. The window is made to hold five source lines, so every
// line is read whole and only the grey plane is delivered.
TEST_F(Eps, SourceLinesWiderThanAWindowOfOneMiBAreReadWhole) {
  const int w = 200000, h = 3, pad = 5;
  const std::vector<std::uint8_t> grey = Noise(std::size_t{w} * h);
  std::string body;
  for (int y = 0; y < h; ++y) {
    body.append(reinterpret_cast<const char*>(grey.data()) + std::size_t{w} * y, static_cast<std::size_t>(w));
    body.append(std::size_t{w} * pad, '\x5a');
  }
  const std::string eps = Dir() + "/wide_pad.eps";
  Write(eps,
        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: qx test\n%%BoundingBox: 0 0 2000 3\n%%EndComments\n"
        "%ImageData: " +
            std::to_string(w) + " " + std::to_string(h) + " 8 1 " + std::to_string(pad) +
            " 1 1 \"beginimage\"\nbeginimage\n" + body + "\n%%EOF\n");
  const Read r = ThroughThePipe(eps);
  ASSERT_EQ(std::string(r.ticket.ImageProcessor.ToUTF8()), "EPS_TFactory");
  ASSERT_EQ(r.rows, h);
  ASSERT_EQ(r.planes.size(), 1u);
  EXPECT_TRUE(r.planes[0] == grey);
}

// Flate-coded run-length data (the filters "/FlateDecode filter /RunLengthDecode filter"), grey
// through the run-length transfer and RGB through the pixel-interleaved one: Flate first, then
// the runs, as zlib wrote them and as Ghostscript reads them.
TEST_F(Eps, FlateCodedRunLengthDataDecodeAsGhostscriptRendersThem) {
  const int w = 37, h = 21;
  for (const int planes : {1, 3}) {
    const std::vector<std::uint8_t> samples = Pattern(w, h, planes);
    const std::vector<std::uint8_t> coded = Deflate(PackBits(samples));
    const std::string eps = Dir() + "/flate_rle_" + std::to_string(planes) + ".eps";
    Write(eps, Document(w, h, planes, 1, "/FlateDecode filter /RunLengthDecode filter",
                        std::string(coded.begin(), coded.end())));
    const Read r = ThroughThePipe(eps);
    ASSERT_TRUE(r.ticket.ExtendedInfoDict) << planes;
    const QX_TAny* coding = r.ticket.ExtendedInfoDict->Find(QX_TString("EPS.TypeCoding"));
    ASSERT_TRUE(coding) << planes;
    EXPECT_EQ(ACQ_IntegerOf(*coding), 6) << planes;
    ASSERT_EQ(r.rows, h) << planes;
    EXPECT_EQ(Interleaved(r), samples) << planes;
    // Ghostscript's grey device maps grey levels through its own curve: RGB is compared exactly.
    if (planes == 3) {
      EXPECT_EQ(Interleaved(r), Render(eps, planes));
    }
  }
}

// Skipping lines: the next line delivered is the one skipped to, also when the skip needs
// further conversions and slides the window; a skip to the last line skips nothing and leaves
// the transfer at its end until Restart.
TEST_F(Eps, SkipNextDeliversTheLineSkippedTo) {
  const int w = 700, h = 3000;  // 2.1 MB of samples: more than one window
  const std::vector<std::uint8_t> samples = Noise(std::size_t{w} * h);
  struct Form {
    const char* name;
    int coding;
    const char* filters;
    std::string body;
  } forms[] = {
      {"binary", 1, "", std::string(samples.begin(), samples.end())},
      {"ascii85", 7, "/ASCII85Decode filter", Ascii85(samples)},
  };
  for (const Form& f : forms) {
    const std::string eps = Dir() + "/skip_" + f.name + ".eps";
    Write(eps, Document(w, h, 1, f.coding, f.filters, f.body));
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(eps), IOB_TImageTicket::kFullInfo, 7);
    ASSERT_TRUE(proxy.GetTicket(0)) << f.name;
    EPS_TFactory factory(*proxy.GetTicket(0));
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> t(factory.PixelData(request));
    ACQ_TBufferList* list = nullptr;
    auto line = [&](int y) {
      return std::vector<std::uint8_t>(samples.begin() + static_cast<long>(y) * w,
                                       samples.begin() + static_cast<long>(y + 1) * w);
    };
    auto delivered = [&] { return std::vector<std::uint8_t>((*list)[0], (*list)[0] + w); };
    ASSERT_EQ(t->GetNext(list), 1) << f.name;
    EXPECT_EQ(delivered(), line(0)) << f.name;
    // Within the converted lines, then across further conversions.
    EXPECT_EQ(t->SkipNext(list, 4), 1) << f.name;
    ASSERT_EQ(t->GetNext(list), 1) << f.name;
    EXPECT_EQ(delivered(), line(5)) << f.name;
    EXPECT_EQ(t->SkipNext(list, 2500), 1) << f.name;
    EXPECT_EQ(t->NextRegion()->t, 2506u) << f.name;
    ASSERT_EQ(t->GetNext(list), 1) << f.name;
    EXPECT_EQ(delivered(), line(2506)) << f.name;
    // To the last line: nothing skipped, and no line until Restart.
    EXPECT_EQ(t->SkipNext(list, static_cast<QX_TUInt32>(h - 2507)), 0) << f.name;
    EXPECT_EQ(t->NextRegion()->t, 2507u) << f.name;
    EXPECT_EQ(t->GetNext(list), 0) << f.name;
    EXPECT_TRUE(t->Restart()) << f.name;
    ASSERT_EQ(t->GetNext(list), 1) << f.name;
    EXPECT_EQ(delivered(), line(0)) << f.name;
    delete list;
  }
}

// The open descriptors of this process that name the file.
int OpenDescriptorsOf(const std::string& path) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  int n = 0;
  std::error_code e;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", e)) {
    std::error_code le;
    const std::filesystem::path to = std::filesystem::read_symlink(fd.path(), le);
    if (!le && to == target) ++n;
  }
  return n;
}

// Once the last line is delivered, or a skip reaches the end, the transfer lets go of its
// window and its file; Restart maps them again and the image is read from its first line.
TEST_F(Eps, TheEndOfTheImageReleasesTheFile) {
  const int w = 64, h = 40;
  const std::vector<std::uint8_t> samples = Noise(std::size_t{w} * h);
  for (const int coding : {1, 7}) {
    const std::string eps = Dir() + "/release_" + std::to_string(coding) + ".eps";
    Write(eps, Document(w, h, 1, coding, coding == 7 ? "/ASCII85Decode filter" : "",
                        coding == 7 ? Ascii85(samples) : std::string(samples.begin(), samples.end())));
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(eps), IOB_TImageTicket::kFullInfo, 7);
    ASSERT_TRUE(proxy.GetTicket(0)) << coding;
    EPS_TFactory factory(*proxy.GetTicket(0));
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> t(factory.PixelData(request));
    ACQ_TBufferList* list = nullptr;
    for (int y = 0; y < h; ++y) ASSERT_EQ(t->GetNext(list), 1) << coding << " " << y;
    EXPECT_EQ(OpenDescriptorsOf(eps), 1) << coding;  // read to its last line, not yet at its end
    EXPECT_EQ(t->GetNext(list), 0) << coding;
    EXPECT_EQ(OpenDescriptorsOf(eps), 0) << coding;
    EXPECT_TRUE(t->Restart()) << coding;
    EXPECT_EQ(OpenDescriptorsOf(eps), 1) << coding;
    ASSERT_EQ(t->GetNext(list), 1) << coding;
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + w, (*list)[0])) << coding;
    EXPECT_EQ(t->SkipNext(list, static_cast<QX_TUInt32>(h - 1)), 0) << coding;
    EXPECT_EQ(OpenDescriptorsOf(eps), 0) << coding;
    delete list;
  }
}

// ---- Each transfer's conversion of a window ------------------------------------------------------

// A transfer of an 8 x 4 grey image made for a ticket with the given keys changed; its
// conversion is then handed coded bytes directly.
class Conversion : public Eps {
 protected:
  static constexpr int kW = 8, kH = 4;
  void SetUp() override {
    Eps::SetUp();
    // One file per test: the tests run side by side.
    const std::string eps =
        Dir() + "/convert_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".eps";
    Write(eps, Document(kW, kH, 1, 2, "", Hex(Pattern(kW, kH, 1))));
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(eps), IOB_TImageTicket::kFullInfo, 7);
    ASSERT_NE(proxy.GetTicket(0), nullptr);
    good = *proxy.GetTicket(0);
    good.ExtendedInfoDict = std::make_unique<QX_TDict>(*proxy.GetTicket(0)->ExtendedInfoDict);
  }
  std::unique_ptr<EPS_TPixelDataTransfer> Make(std::vector<std::pair<const char*, QX_TAny>> changes,
                                               const char* expected) {
    IOB_TImageTicket t = good;
    t.ExtendedInfoDict = std::make_unique<QX_TDict>(*good.ExtendedInfoDict);
    for (const auto& c : changes) t.ExtendedInfoDict->Set(QX_TString(c.first), c.second);
    factory = std::make_unique<EPS_TFactory>(t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
    std::unique_ptr<EPS_TPixelDataTransfer> transfer(static_cast<EPS_TPixelDataTransfer*>(factory->PixelData(request)));
    EXPECT_NE(transfer->DynamicCast(expected), nullptr) << expected;
    return transfer;
  }
  IOB_TImageTicket good;
  std::unique_ptr<EPS_TFactory> factory;
};

TEST_F(Conversion, EachTransferTurnsItsCodedBytesIntoSamples) {
  const std::vector<std::uint8_t> samples = Pattern(kW, kH, 1);
  const auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const QX_TAny binary(QX_TInt32{1});
  struct Row {
    const char* cls;
    std::vector<std::pair<const char*, QX_TAny>> keys;
    std::vector<std::uint8_t> coded;
    bool decoder;  // a decoder that refuses to go on after the end of its data
  };
  const std::vector<Row> rows = {
      {"EPS_TPixelDataTransfer", {}, bytes(Hex(samples) + "\n"), false},
      {"EPS_TPixelDataTransfer_Ascii85", {{"EPS.TypeCoding", QX_TAny(QX_TInt32{3})}}, bytes(Ascii85(samples)), true},
      {"EPS_TPixelDataTransfer_Flate",
       {{"EPS.TypeCoding", binary}, {"Compression", QX_TAny(QX_TString("Flate"))}},
       Deflate(samples),
       true},
      {"EPS_TPixelDataTransfer_LZW",
       {{"EPS.TypeCoding", binary}, {"Compression", QX_TAny(QX_TString("LZW"))}},
       Lzw(samples),
       true},
      {"EPS_TPixelDataTransfer_PackBits",
       {{"EPS.TypeCoding", binary}, {"Compression", QX_TAny(QX_TString("PackBits"))}},
       PackBits(samples),
       true},
  };
  for (const Row& r : rows) {
    std::unique_ptr<EPS_TPixelDataTransfer> transfer = Make(r.keys, r.cls);
    std::vector<std::uint8_t> dest(4096, 0xEE);
    const long n = static_cast<long>(r.coded.size());
    EXPECT_EQ(transfer->ConvertToBin(r.coded.data(), n, dest.data(), static_cast<long>(dest.size())), n) << r.cls;
    ASSERT_EQ(transfer->ConvertedByteCount(), kW * kH) << r.cls;
    EXPECT_EQ(std::vector<std::uint8_t>(dest.begin(), dest.begin() + kW * kH), samples) << r.cls;
    // The data have ended: a further conversion is refused.
    if (r.decoder) {
      EXPECT_THROW(transfer->ConvertToBin(r.coded.data(), n, dest.data(), static_cast<long>(dest.size())),
                   EPS_EAcqInvalidData)
          << r.cls;
    }
  }
  // Binary data are not copied: the lines are read where they lie, whole lines only.
  std::unique_ptr<EPS_TPixelDataTransfer> plain = Make({{"EPS.TypeCoding", binary}}, "EPS_TPixelDataTransfer");
  std::vector<std::uint8_t> window = samples;
  window.push_back(0x42);
  EXPECT_EQ(plain->ConvertToBin(window.data(), static_cast<long>(window.size()), nullptr, 0), kW * kH);
  EXPECT_EQ(plain->ConvertedByteCount(), kW * kH);
  EXPECT_EQ(plain->ReadPosition(), window.data());
}

TEST_F(Conversion, JpegAndFaxDataTurnIntoWholeRows) {
  // DCT data as libjpeg writes them, decoded as libjpeg does.
  const std::string pgm = Dir() + "/convert_rows.pgm", jpg = Dir() + "/convert_rows.jpg";
  {
    std::ofstream out(pgm, std::ios::binary);
    out << "P5\n" << kW << " " << kH << "\n255\n";
    const std::vector<std::uint8_t> s = Pattern(kW, kH, 1);
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
  ASSERT_EQ(Shell("cjpeg -quality 90 -grayscale -outfile " + jpg + " " + pgm), 0);
  ASSERT_EQ(Shell("djpeg -pnm -outfile " + jpg + ".pgm " + jpg), 0);
  std::vector<std::uint8_t> peer = Slurp(jpg + ".pgm");
  peer.erase(peer.begin(), peer.end() - kW * kH);
  const std::vector<std::uint8_t> coded = Slurp(jpg);
  std::unique_ptr<EPS_TPixelDataTransfer> jpeg =
      Make({{"EPS.TypeCoding", QX_TAny(QX_TInt32{4})}}, "EPS_TPixelDataTransfer_Jpeg");
  std::vector<std::uint8_t> dest(4096);
  const long n = static_cast<long>(coded.size());
  EXPECT_EQ(jpeg->ConvertToBin(coded.data(), n, dest.data(), static_cast<long>(dest.size())), n);
  ASSERT_EQ(jpeg->ConvertedByteCount(), kW * kH);
  EXPECT_EQ(std::vector<std::uint8_t>(dest.begin(), dest.begin() + kW * kH), peer);
  EXPECT_THROW(jpeg->ConvertToBin(coded.data(), n, dest.data(), static_cast<long>(dest.size())), EPS_EAcqInvalidData);

  // Group 3 one-dimensional rows of 8 white pixels: the code 10011 four times.
  const std::vector<std::uint8_t> fax = {0x9C, 0xE7, 0x30};
  std::unique_ptr<EPS_TPixelDataTransfer> ccitt = Make({{"EPS.TypeCoding", QX_TAny(QX_TInt32{1})},
                                                        {"BitsPerPlane", QX_TAny(QX_TInt32{1})},
                                                        {"Compression", QX_TAny(QX_TString("CCITT_Group3"))}},
                                                       "EPS_TPixelDataTransfer_CCITT");
  EXPECT_EQ(ccitt->ConvertToBin(fax.data(), 3, dest.data(), static_cast<long>(dest.size())), 3);
  ASSERT_EQ(ccitt->ConvertedByteCount(), kH);  // one byte a row
  for (int y = 0; y < kH; ++y) EXPECT_EQ(dest[static_cast<std::size_t>(y)], dest[0]) << y;
  EXPECT_TRUE(dest[0] == 0x00 || dest[0] == 0xFF);
}

// Every decoder transfer has a codec controller of its own, made when it is positioned and
// kept across restarts: the messages of one transfer's decoders reach its controller only.
TEST_F(Conversion, EachTransferHasItsOwnCodecController) {
  const std::vector<std::uint8_t> badFlate = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff};
  std::unique_ptr<EPS_TPixelDataTransfer> one =
      Make({{"EPS.TypeCoding", QX_TAny(QX_TInt32{1})}, {"Compression", QX_TAny(QX_TString("Flate"))}},
           "EPS_TPixelDataTransfer_Flate");
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
  std::unique_ptr<EPS_TPixelDataTransfer> two(static_cast<EPS_TPixelDataTransfer*>(factory->PixelData(request)));
  const EPS_TCodecControl* first = one->CodecController();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(two->CodecController(), nullptr);
  EXPECT_NE(first, two->CodecController());
  std::vector<std::uint8_t> dest(4096);
  EXPECT_THROW(one->ConvertToBin(badFlate.data(), static_cast<long>(badFlate.size()), dest.data(),
                                 static_cast<long>(dest.size())),
               EPS_EAcqErrorInCompressLibrary);
  EXPECT_GE(first->Messages(), 1u);
  EXPECT_EQ(two->CodecController()->Messages(), 0u);
  EXPECT_TRUE(one->Restart());
  EXPECT_EQ(one->CodecController(), first);
  // Plain binary data have no decoder and no controller (the factory is made anew).
  one.reset();
  two.reset();
  std::unique_ptr<EPS_TPixelDataTransfer> plain =
      Make({{"EPS.TypeCoding", QX_TAny(QX_TInt32{1})}}, "EPS_TPixelDataTransfer");
  EXPECT_EQ(plain->CodecController(), nullptr);
}

// Fax data of several 1-bit planes: each fax row holds the line of every plane, one after
// another, so a row is planes x columns pixels wide (ImageMagick's Group 4 coding of such rows).
TEST_F(Conversion, FaxRowsHoldTheLinesOfEveryPlane) {
  const std::string pbm = Dir() + "/planes.pbm", g4 = Dir() + "/planes.g4";
  ASSERT_EQ(Shell("convert -size 16x4 xc:white -fill black -draw 'rectangle 2,0 5,3' -draw 'rectangle 9,1 14,2' "
                  "-monochrome " +
                  pbm),
            0);
  ASSERT_EQ(Shell("convert " + pbm + " group4:" + g4), 0);
  std::vector<std::uint8_t> rows = Slurp(pbm);
  rows.erase(rows.begin(), rows.end() - 2 * kH);
  for (std::uint8_t& b : rows) b = static_cast<std::uint8_t>(~b);  // PBM writes black as 1
  const std::vector<std::uint8_t> fax = Slurp(g4);
  const QX_TAny binary(QX_TInt32{1});
  std::unique_ptr<EPS_TPixelDataTransfer> two = Make({{"EPS.TypeCoding", binary},
                                                      {"BitsPerPlane", QX_TAny(QX_TInt32{1})},
                                                      {"NrPlanes", QX_TAny(QX_TInt32{2})},
                                                      {"Compression", QX_TAny(QX_TString("CCITT_Group4_T6"))}},
                                                     "EPS_TPixelDataTransfer_CCITT");
  std::vector<std::uint8_t> dest(4096);
  const long n = static_cast<long>(fax.size());
  EXPECT_EQ(two->ConvertToBin(fax.data(), n, dest.data(), static_cast<long>(dest.size())), n);
  ASSERT_EQ(two->ConvertedByteCount(), 2 * kH);
  EXPECT_EQ(std::vector<std::uint8_t>(dest.begin(), dest.begin() + 2 * kH), rows);
  // Three planes and a pad plane: a source line is no whole number of fax rows.
  EXPECT_THROW(Make({{"EPS.TypeCoding", binary},
                     {"BitsPerPlane", QX_TAny(QX_TInt32{1})},
                     {"NrPlanes", QX_TAny(QX_TInt32{3})},
                     {"EPS.NrPadPlanes", QX_TAny(QX_TInt32{1})},
                     {"Compression", QX_TAny(QX_TString("CCITT_Group4_T6"))}},
                    "EPS_TPixelDataTransfer_CCITT"),
               EPS_EAcqWrongImageType);
}

TEST_F(Conversion, DamagedDataNameTheirDecoder) {
  const QX_TAny binary(QX_TInt32{1});
  const std::vector<std::uint8_t> badFlate = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff};
  const std::vector<std::uint8_t> badLzw = {0x80, 0x7f, 0xc0, 0x00};
  const std::vector<std::uint8_t> badAscii85 = {'a', '~', '>'};
  struct Row {
    const char* cls;
    std::vector<std::pair<const char*, QX_TAny>> keys;
    const std::vector<std::uint8_t>* coded;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"EPS_TPixelDataTransfer_Flate",
       {{"EPS.TypeCoding", binary}, {"Compression", QX_TAny(QX_TString("Flate"))}},
       &badFlate,
       "Error in Flate decode modul."},
      {"EPS_TPixelDataTransfer_LZW",
       {{"EPS.TypeCoding", binary}, {"Compression", QX_TAny(QX_TString("LZW"))}},
       &badLzw,
       "Error in LZW decode modul."},
      {"EPS_TPixelDataTransfer_Ascii85",
       {{"EPS.TypeCoding", QX_TAny(QX_TInt32{3})}},
       &badAscii85,
       "Error in Ascii85 decode modul."},
  };
  for (const Row& r : rows) {
    std::unique_ptr<EPS_TPixelDataTransfer> transfer = Make(r.keys, r.cls);
    std::vector<std::uint8_t> dest(4096);
    std::string message;
    try {
      transfer->ConvertToBin(r.coded->data(), static_cast<long>(r.coded->size()), dest.data(),
                             static_cast<long>(dest.size()));
    } catch (const EPS_EAcqErrorInCompressLibrary& e) {
      message = e.GetMessage().ToUTF8();
    }
    EXPECT_EQ(message, r.message) << r.cls;
  }
}

}  // namespace
