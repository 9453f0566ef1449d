// The Tarno, Glintmar and illustration-program flavours: chosen by their magic words, their
// comments read into the ticket, and their images read through the pipe, compared with the
// source samples and with Ghostscript's rendering.
#include "eps_peer_util.h"

#include <eps/eps_ai.h>
#include <eps/eps_creo.h>
#include <eps/eps_glintmar.h>
#include <eps/eps_tarno.h>

#include <QXTypes/qx_tarray.h>

#include <zlib.h>

namespace {

using namespace epstest;

class Flavours : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__()); }
};

// A grey image of w x h 8-bit samples in hex after the data-start line "beginimage", with the
// given header comments and title (where the magic words stand).
std::string GreyDocument(const std::string& first, const std::string& title, const std::string& comments, int w, int h,
                         const std::vector<std::uint8_t>& samples) {
  std::string s = first + "\n%%Creator: qx test\n%%Title: " + title + "\n%%BoundingBox: 0 0 " + std::to_string(w) +
                  " " + std::to_string(h) + "\n" + comments + "%%EndComments\n%ImageData: " + std::to_string(w) + " " +
                  std::to_string(h) + " 8 1 0 1 2 \"beginimage\"\n";
  s += "gsave " + std::to_string(w) + " " + std::to_string(h) + " scale /beginimage { " + std::to_string(w) + " " +
       std::to_string(h) + " 8 [" + std::to_string(w) + " 0 0 -" + std::to_string(h) + " 0 " + std::to_string(h) +
       "] currentfile /ASCIIHexDecode filter image } def\n";
  return s + "beginimage\n" + Hex(samples) + ">\ngrestore showpage\n%%EOF\n";
}

// ---- Detection: each flavour by its magic word --------------------------------------------------

struct MagicCase {
  const char* word;
  const char* flavour;  // what the ticket shows
};

class Magic : public Flavours, public ::testing::WithParamInterface<MagicCase> {};

// Comments that each flavour reads differently: Tarno refuses an unknown compression, the
// Glintmar flavour offers the preview as a second image, the Photoshop flavour reads
// "/negproc", the Creo flavour names itself in the version.
TEST_P(Magic, EachFlavourIsToldByItsWord) {
  const MagicCase& c = GetParam();
  const int w = 6, h = 4;
  const std::string probes =
      "%QXImageCompression: Bogus\n%%StartPreview 2 1 24\n%ffffff000000\n%%EndPreview\n/negproc true def\n";
  const std::string eps = Dir() + "/magic_" + c.word + ".eps";
  Write(eps, GreyDocument("%!PS-Adobe-3.0 EPSF-3.0", c.word, probes, w, h, Pattern(w, h, 1)));
  const std::vector<IOB_TImageTicket> tickets = Detect(eps);
  ASSERT_FALSE(tickets.empty());
  const IOB_TImageTicket& t = tickets[0];
  EXPECT_EQ(Text(t.FileFormat), "EPS");
  std::string seen;
  if (Text(t.FileFormatVersion) == "3.0 Creo")
    seen = "creo";
  else if (tickets.size() > 1)
    seen = "glintmar";
  else if (t.ImageProcessor.IsEmpty())
    seen = "tarno";
  else if (Key(t, "EPS.Inverted"))
    seen = "photoshop";
  else
    seen = "plain";
  EXPECT_EQ(seen, c.flavour) << c.word;
}

INSTANTIATE_TEST_SUITE_P(Words, Magic,
                         ::testing::Values(MagicCase{"Creo", "creo"}, MagicCase{"Scitex", "glintmar"},
                                           MagicCase{"Vorn-Graphics", "tarno"}, MagicCase{"VornBrennick", "tarno"},
                                           MagicCase{"Vorn", "glintmar"}, MagicCase{"Tarno", "tarno"},
                                           MagicCase{"Photoshop", "photoshop"}, MagicCase{"plain", "plain"}),
                         [](const auto& info) {
                           std::string n = info.param.word;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// ---- Tarno ----------------------------------------------------------------------------------

// Feeds the lines of a header to a plug-in's comment handler, as the scan does.
template <class Plugin, class Param>
struct Scan {
  Plugin plugin;
  Param params;
  void Run(const std::string& text) {
    EPS_TBuffer b(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
    while (b.Position() < b.Size()) {
      const std::string line = b.ReadLine();
      if (line.empty()) break;
      std::string k;
      EPS_CopyWord(line, 0, k);
      if (plugin.ParseComment(b, params, line, k) || params.GetDataOffset()) break;
    }
  }
};
using TarnoScan = Scan<EPS_TARNO_TFTD, EPS_TARNO_TParam>;
using GlintmarScan = Scan<EPS_GLINTMAR_TFTD, EPS_GLINTMAR_TParam>;
using AIScan = Scan<EPS_AI_TFTD, EPS_AI_TParam>;

TEST(Tarno, CompressionAndCcittComments) {
  struct Row {
    const char* text;
    const char* compression;
    bool acquirable;
  } rows[] = {{"None", "NoCompress", true},
              {"LZW", "LZW", true},
              {"Flate", "Flate", true},
              {"CCITT", "CCITT_Group4_T6", true},
              {"Huffman", "", false}};
  for (const Row& r : rows) {
    TarnoScan s;
    s.Run(std::string("%QXImageCompression: ") + r.text + "\n");
    EXPECT_EQ(s.params.GetCompression(), r.compression) << r.text;
    EXPECT_EQ(s.params.IsAcquirable(), r.acquirable) << r.text;
  }
  // K -1, 2480 columns over one ink of 1 bit: the row size stays 2480.
  TarnoScan g4;
  g4.Run(
      "%ImageData: 2480 100 1 1 0 1 1 \"beginimage\"\n%%DocumentProcessColors: Cyan\n"
      "%QXCompressionCCITT: -1 false true 2480 true false\n");
  EXPECT_EQ(g4.params.GetCompression(), "CCITT_Group4_T6");
  EXPECT_EQ(g4.params.GetCCITTRowSize(), 2480u);
  EXPECT_TRUE(g4.params.GetCCITTEncodedByteAlign());
  EXPECT_FALSE(g4.params.GetCCITTEndOfLine());
  // The row size is divided by the inks and the bits per plane.
  TarnoScan g3;
  g3.Run("%ImageData: 100 10 8 4 0 1 1 \"beginimage\"\n%QXCompressionCCITT: 4 true false 4000 false true\n");
  EXPECT_EQ(g3.params.GetCompression(), "CCITT_Group3_T4");
  EXPECT_EQ(g3.params.GetCCITTK(), 4);
  EXPECT_EQ(g3.params.GetCCITTRowSize(), 4000u / 4 / 8);
  EXPECT_TRUE(g3.params.GetCCITTBlackIs1());
  // Without columns of its own the image takes the row size of one ink, not the row size
  // written for all inks together.
  TarnoScan unset;
  unset.Run(
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n/BitsPerComponent 1\n"
      "%QXCompressionCCITT: -1 false false 9920 true false\n");
  EXPECT_EQ(unset.params.GetCCITTRowSize(), 2480u);
  EXPECT_EQ(unset.params.GetNrColumns(), 2480u);
  // Mode 1 empties the ink list; the depth of "%ImageData:" replaces an earlier one.
  TarnoScan m;
  m.Run("%%DocumentProcessColors: Cyan Magenta\n/BitsPerComponent 1\n%ImageData: 10 10 8 1 0 1 1 \"beginimage\"\n");
  EXPECT_EQ(m.params.GetNrInks(), 0u);
  EXPECT_EQ(m.params.GetBitsPerPlane(), 8);
  // Trim in points: 36 and 72 points are half an inch and an inch.
  TarnoScan trim;
  trim.Run("%VornTrimBoundingBox: 36 72 144 144\n");
  EXPECT_DOUBLE_EQ(trim.params.GetMarginLeft(), 0.5);
  EXPECT_DOUBLE_EQ(trim.params.GetMarginTop(), 1.0);
}

TEST(Tarno, CcittInversionFollowsTheDecodeAndBlackIs1) {
  struct Row {
    const char* decode;
    bool blackIs1, inverted;
  } rows[] = {{"[0 1]", false, false}, {"[1 0]", false, true}, {"[1 0]", true, false}, {"[0 1]", true, true}};
  for (const Row& r : rows) {
    EPS_TARNO_TParam p;
    p.SetBitsPerPlane(1, true);
    p.SetCompression("CCITT_Group4_T6");
    p.SetDecode(r.decode);
    p.SetCCITTBlackIs1(r.blackIs1);
    EXPECT_EQ(p.IsInverted(), r.inverted) << r.decode << r.blackIs1;
  }
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::vector<std::uint8_t> out(n);
  EXPECT_EQ(compress(out.data(), &n, in.data(), static_cast<uLong>(in.size())), Z_OK);
  out.resize(n);
  return out;
}

// A Tarno file whose compression only its own comment names: grey mode, ASCII85 and Flate.
TEST_F(Flavours, TarnoFlateImageDecodesAsGhostscriptRendersIt) {
  const int w = 29, h = 17;
  const std::vector<std::uint8_t> samples = Pattern(w, h, 1);
  std::string s =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Tarno ScanStation\n%%BoundingBox: 0 0 29 17\n"
      "%QXImageCompression: Flate\n%%EndComments\n%ImageData: 29 17 8 1 0 1 7 \"beginimage\"\n"
      "gsave 29 17 scale /beginimage { 29 17 8 [29 0 0 -17 0 17] currentfile /ASCII85Decode filter "
      "/FlateDecode filter image } def\nbeginimage\n";
  s += Ascii85(Deflate(samples)) + "\ngrestore showpage\n%%EOF\n";
  const std::string eps = Dir() + "/tarno_flate.eps";
  Write(eps, s);
  const Read r = ThroughThePipe(eps);
  EXPECT_EQ(std::string(r.ticket.FileFormatVersion.ToUTF8()), "3.0 Tarno");
  ASSERT_EQ(Text(r.ticket.ImageProcessor), "EPS_TFactory");
  EXPECT_EQ(r.ticket.ChannelEncoding, 6);
  EXPECT_EQ(r.ticket.NrInks, 0);
  EXPECT_FALSE(Key(r.ticket, "Ink.Names"));
  ASSERT_EQ(r.rows, h);
  EXPECT_EQ(r.planes[0], samples);
  EXPECT_EQ(r.planes[0], GsRender(eps, 1));
}

// Group 4 data of a noise bitmap are longer than the 1 MiB source window: the fax decoder goes
// on across each slide of the window and every row equals the bitmap.
TEST_F(Flavours, TarnoCcittLongerThanTheWindowDecodesWhole) {
  const int w = 2400, h = 2000;
  const std::string pbm = Dir() + "/tarno_long.pbm", g4 = Dir() + "/tarno_long.g4", eps = Dir() + "/tarno_long.eps";
  ASSERT_EQ(
      Shell("convert -size 2400x2000 xc: -seed 7 +noise Random -colorspace Gray -threshold 50% -monochrome " + pbm), 0);
  ASSERT_EQ(Shell("convert " + pbm + " group4:" + g4), 0);
  std::vector<std::uint8_t> bitmap = Slurp(pbm);
  bitmap.erase(bitmap.begin(), bitmap.end() - (w / 8) * h);
  for (std::uint8_t& b : bitmap) b = static_cast<std::uint8_t>(~b);  // PBM writes black as 1
  const std::vector<std::uint8_t> fax = Slurp(g4);
  ASSERT_GT(fax.size(), std::size_t{1048576});
  std::string s =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Tarno ScanStation\n%%BoundingBox: 0 0 2400 2000\n"
      "%QXImageCompression: CCITT\n%%EndComments\n%ImageData: 2400 2000 1 1 0 1 1 \"beginimage\"\n"
      "gsave 2400 2000 scale /DeviceGray setcolorspace\n"
      "/beginimage { << /ImageType 1 /Width 2400 /Height 2000 /ImageMatrix [2400 0 0 -2000 0 2000] "
      "/BitsPerComponent 1 /Decode [0 1] /DataSource currentfile << /K -1 /Columns 2400 /Rows 2000 >> "
      "/CCITTFaxDecode filter >> image } def\nbeginimage\n";
  s.append(fax.begin(), fax.end());
  s += "\ngrestore showpage\n%%EOF\n";
  Write(eps, s);
  const Read r = ThroughThePipe(eps);
  EXPECT_EQ(TextKey(r.ticket, "Compression"), "CCITT_Group4_T6");
  ASSERT_EQ(r.rows, h);
  ASSERT_EQ(r.planes.size(), 1u);
  EXPECT_TRUE(r.planes[0] == bitmap);
}

// A Tarno file that names CCITT only in its own comment (no K comment): the data are Group 4
// and decode as the bitmap and as Ghostscript renders them; a coding name the fax decoder does
// not know is refused.
TEST_F(Flavours, TarnoCcittCommentAloneDecodesGroup4) {
  const int w = 40, h = 20;
  const std::string pbm = Dir() + "/tarno_fax.pbm", g4 = Dir() + "/tarno_fax.g4", eps = Dir() + "/tarno_fax.eps";
  ASSERT_EQ(Shell("convert -size 40x20 xc:white -fill black -draw 'circle 20,10 28,14' -monochrome " + pbm), 0);
  ASSERT_EQ(Shell("convert " + pbm + " group4:" + g4), 0);
  std::vector<std::uint8_t> bitmap = Slurp(pbm);
  bitmap.erase(bitmap.begin(), bitmap.end() - (w / 8) * h);
  for (std::uint8_t& b : bitmap) b = static_cast<std::uint8_t>(~b);  // PBM writes black as 1
  const std::vector<std::uint8_t> fax = Slurp(g4);
  std::string s =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Tarno ScanStation\n%%BoundingBox: 0 0 40 20\n"
      "%QXImageCompression: CCITT\n%%EndComments\n%ImageData: 40 20 1 1 0 1 1 \"beginimage\"\n"
      "gsave 40 20 scale /DeviceGray setcolorspace\n"
      "/beginimage { << /ImageType 1 /Width 40 /Height 20 /ImageMatrix [40 0 0 -20 0 20] "
      "/BitsPerComponent 1 /Decode [0 1] /DataSource currentfile << /K -1 /Columns 40 /Rows 20 >> "
      "/CCITTFaxDecode filter >> image } def\nbeginimage\n";
  s.append(fax.begin(), fax.end());
  s += "\ngrestore showpage\n%%EOF\n";
  Write(eps, s);
  const Read r = ThroughThePipe(eps);
  EXPECT_EQ(std::string(r.ticket.FileFormatVersion.ToUTF8()), "3.0 Tarno");
  EXPECT_EQ(TextKey(r.ticket, "Compression"), "CCITT_Group4_T6");
  ASSERT_EQ(r.rows, h);
  ASSERT_EQ(r.planes.size(), 1u);
  EXPECT_EQ(r.planes[0], bitmap);
  const std::vector<std::uint8_t> gs = GsRender(eps, 1);
  ASSERT_EQ(gs.size(), std::size_t{w} * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(gs[static_cast<std::size_t>(y * w + x)] != 0,
                ((bitmap[static_cast<std::size_t>(y * 5 + x / 8)] >> (7 - x % 8)) & 1) != 0)
          << x << "," << y;

  // The same ticket with a coding name the fax decoder has no K for.
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(eps), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_TRUE(proxy.GetTicket(0));
  IOB_TImageTicket t = *proxy.GetTicket(0);
  t.ExtendedInfoDict->Set("Compression", QX_TAny(QX_TString("CCITT_Group9")));
  EPS_TFactory factory(t);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  request.interleaving = ACQ_cLineInterleaved;
  // The transfer sets up its decoders as it is made.
  EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)),
               EPS_EAcqCannotInitializeCCITTObject);
}

// The same file with a DOS binary header (a TIFF preview before it): chosen by the word in its
// PostScript section, read the same.
TEST_F(Flavours, TarnoInADosBinaryFile) {
  const int w = 29, h = 17;
  const std::string eps = Dir() + "/tarno_plain.eps", dos = Dir() + "/tarno_dos.eps";
  // Tarno's grey mode empties the ink list the comments gave; the plain flavour keeps the ink.
  const std::string comments = "%%DocumentProcessColors: Cyan\n%QXImageCompression: None\n";
  const std::string plain = Dir() + "/tarno_not.eps";
  Write(plain, GreyDocument("%!PS-Adobe-3.0 EPSF-3.0", "other", comments, w, h, Pattern(w, h, 1)));
  EXPECT_EQ(Detect(plain).at(0).NrInks, 1);
  Write(eps, GreyDocument("%!PS-Adobe-3.0 EPSF-3.0", "Tarno", comments, w, h, Pattern(w, h, 1)));
  ASSERT_EQ(Shell("epstool --quiet --add-tiff-preview --device tiffg3 " + eps + " " + dos), 0);
  const std::vector<std::uint8_t> head = Slurp(dos);
  ASSERT_GE(head.size(), 4u);
  ASSERT_EQ(head[0], 197);
  const std::vector<IOB_TImageTicket> t = Detect(dos);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(Text(t[0].FileFormatVersion), "3.0 qx");
  EXPECT_EQ(t[0].NrInks, 0);
  EXPECT_EQ(t[0].ChannelEncoding, 6);
  EXPECT_FALSE(Key(t[0], "Compression"));
  ACQ_TPipeFactory pipes(t[0], 1);
  EXPECT_EQ(ThroughPipe(pipes).planes[0], Pattern(w, h, 1));
}

TEST_F(Flavours, TarnoTicketWithoutCompressionKeyAndWithMargins) {
  const int w = 8, h = 8;
  const std::string none = Dir() + "/tarno_none.eps";
  Write(none, GreyDocument("%!PS-Adobe-3.0 EPSF-3.0", "Tarno", "%QXImageCompression: None\n", w, h, Pattern(w, h, 1)));
  const std::vector<IOB_TImageTicket> t = Detect(none);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_FALSE(Key(t[0], "Compression"));
  EXPECT_EQ(Text(t[0].ImageProcessor), "EPS_TFactory");
  // A trim box gives margins: without EPS_ALLOW_MARGINS the image is not acquired.
  const std::string trimmed = Dir() + "/tarno_trim.eps";
  Write(trimmed, GreyDocument("%!PS-Adobe-3.0 EPSF-3.0", "Tarno", "%VornTrimBoundingBox: 36 72 144 144\n", 288, 288,
                              Pattern(288, 288, 1)));
  const std::vector<IOB_TImageTicket> m = Detect(trimmed);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NEAR(m[0].MarginLeft, 0.5, 1e-9);
  EXPECT_NEAR(m[0].MarginTop, 1.0, 1e-9);
  EXPECT_EQ(m[0].GetAcquireLevel(), 1);
  // The processor was named before the margins were looked at; the acquisition keys are not
  // written.
  EXPECT_EQ(Text(m[0].ImageProcessor), "EPS_TFactory");
  EXPECT_FALSE(Key(m[0], "NrPlanes"));
  EXPECT_FALSE(Key(m[0], "ImageData"));
}

// ---- Glintmar ---------------------------------------------------------------------------------

TEST(Glintmar, SeparationLinesMatchInksInTheirOrder) {
  const char* sep = "%SepInfo[1]:";
  GlintmarScan s;
  s.Run(std::string("%%DocumentProcessColors: Cyan Magenta Yellow\n") + sep + " (yellow) 1 2 3 4 5 6 7 300 30\n" +
        "%SepInfo (Cyan) 1 2 3 4 5 6 7 100 10\n" + sep + " (MAGENTA) 1 2 3 4 5 6 7 200 20\n" +
        "%SepInfo: (Cyan) 1 2 3 4 5 6 7 999 99\n" + sep + " (Black) 1 2 3 4 5 6 7 0 40\n");
  // "%SepInfo:" is no separation keyword; a line without an offset is not recorded.
  EXPECT_EQ(s.params.GetSeparationLines().size(), 3u);
  const std::vector<std::string>& inks = s.params.GetInkNames();
  EXPECT_EQ(s.params.GetSeparationOffsets(inks), (std::vector<std::int32_t>{100, 200, 300}));
  EXPECT_EQ(s.params.GetSeparationSizes(inks), (std::vector<std::int32_t>{10, 20, 30}));
  // Two lines for three inks: the lists are shorter than the inks (the fill writes no keys).
  GlintmarScan two;
  two.Run(
      "%%DocumentProcessColors: Cyan Magenta Yellow\n%SepInfo (Cyan) 1 2 3 4 5 6 7 100 10\n"
      "%SepInfo (Magenta) 1 2 3 4 5 6 7 200 20\n");
  EXPECT_EQ(two.params.GetSeparationOffsets(two.params.GetInkNames()).size(), 2u);
}

TEST(Glintmar, PreviewTrimAndCcittOperands) {
  GlintmarScan p;
  p.Run("%%StartPreview 100 80 24\n%ffff\n%%EndPreview\n%VornTrimBoundingBox: 36 36 540 720\n");
  EXPECT_EQ(p.params.GetPreviewColumns(), 100u);
  EXPECT_EQ(p.params.GetPreviewRows(), 80u);
  EXPECT_EQ(p.params.GetPreviewChannelEncoding(), 10);
  EXPECT_TRUE(p.params.HasAlternateImage());
  EXPECT_EQ(p.params.GetPreviewOffset(), 25u);
  // Up to the buffer position after the "%%EndPreview" line.
  EXPECT_EQ(p.params.GetPreviewLength(), 19u);
  EXPECT_DOUBLE_EQ(p.params.GetMarginLeft(), 0.5);
  EXPECT_DOUBLE_EQ(p.params.GetMarginTop(), 0.5);
  GlintmarScan grey;
  grey.Run("%%StartPreview 100 80 8\n");
  EXPECT_FALSE(grey.params.HasAlternateImage());

  struct Row {
    const char* operands;
    const char* compression;
    std::int32_t k;
  } rows[] = {
      {"x\ny\n-1 0 0\ntrue\nfalse\nfalse\n%%BeginBinary: 10\n", "CCITT_Group4_T6", -1},
      {"0 0 0\ntrue\nfalse\nfalse\n", "CCITT_Group3", 0},
      {"2 0 0\ntrue\nfalse\nfalse\n", "CCITT_Group3_T4", 2},
      // Fewer than four lines before the binary data, or a K line whose token 1 is not 0.
      {"-1 0 0\ntrue\n%%BeginBinary: 10\nfalse\nfalse\n", "", 7},
      {"-1 5 0\ntrue\nfalse\nfalse\n", "", 7},
  };
  for (const Row& r : rows) {
    GlintmarScan s;
    s.params.SetCCITTK(7);
    s.Run(std::string("/proc { } bind def\n} bind def\n") + r.operands);
    EXPECT_EQ(s.params.GetCompression(), r.compression) << r.operands;
    EXPECT_EQ(s.params.GetCCITTK(), r.k) << r.operands;
    if (*r.compression) {
      EXPECT_TRUE(s.params.GetCCITTEncodedByteAlign()) << r.operands;
    }
  }
  // The operand lines are read again by the main scan: the data start is still found.
  GlintmarScan again;
  again.Run("%ImageData: 4 4 1 1 0 1 1 \"beginimage\"\n} bind def\n-1 0 0\ntrue\nfalse\nfalse\nbeginimage\nDATA");
  EXPECT_EQ(again.params.GetCompression(), "CCITT_Group4_T6");
  EXPECT_NE(again.params.GetDataOffset(), 0u);
}

// How many of this process's open files are the file at `path`.
int OpenCount(const std::string& path) {
  int n = 0;
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code e;
    const std::filesystem::path to = std::filesystem::read_symlink(fd.path(), e);
    if (!e && to == target) ++n;
  }
  return n;
}

// Separations coded as ASCII85, each a block of its own: the planes are read section by
// section, each through a pipe that decodes it, and not as one coded stream of all the planes.
TEST_F(Flavours, CodedSeparationsAreReadSectionBySection) {
  const int h = 5, bytes = 3;  // 24 pixels per line
  std::vector<std::string> blocks(3);
  std::vector<std::vector<std::uint8_t>> seps(3);
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < bytes * h; ++i)
      seps[static_cast<std::size_t>(p)].push_back(static_cast<std::uint8_t>(i * 53 + p * 71));
    blocks[static_cast<std::size_t>(p)] = Ascii85(seps[static_cast<std::size_t>(p)]) + "\n";
  }
  auto header = [&](const std::vector<std::size_t>& at) {
    std::string s =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Scitex Separator\n%%BoundingBox: 0 0 24 5\n"
        "%%DocumentProcessColors: Cyan Magenta Yellow\n";
    const char* names[] = {"Cyan", "Magenta", "Yellow"};
    for (int p = 2; p >= 0; --p) {
      char line[128];
      std::snprintf(line, sizeof line, "%%SepInfo[%d]: (%s) 0 0 0 0 0 0 0 %08zu %08zu\n", p, names[p],
                    at[static_cast<std::size_t>(p)], blocks[static_cast<std::size_t>(p)].size());
      s += line;
    }
    return s +
           "%%EndComments\n%ImageData: 24 5 1 1 0 1 7 \"beginimage\"\n"
           "/beginimage { 24 5 1 [24 0 0 -5 0 5] currentfile /ASCII85Decode filter image } def\n"
           "beginimage\n";
  };
  std::vector<std::size_t> at(3, 0);
  std::string s = header(at);
  std::size_t next = s.size();
  for (int p = 0; p < 3; ++p) {
    at[static_cast<std::size_t>(p)] = next;
    next += blocks[static_cast<std::size_t>(p)].size();
  }
  s = header(at);
  for (const std::string& b : blocks) s += b;
  const std::string eps = Dir() + "/glintmar85.eps";
  Write(eps, s);
  const std::vector<IOB_TImageTicket> t = Detect(eps);
  ASSERT_FALSE(t.empty());
  ASSERT_TRUE(Key(t[0], "EPS.TypeCoding"));
  ASSERT_EQ(ACQ_IntegerOf(*Key(t[0], "EPS.TypeCoding")), 3);
  ASSERT_EQ(Integers(t[0], "EPS.Vorn.Sizes").size(), 3u);
  ACQ_TPipeFactory pipes(t[0], 1);
  const Read r = ThroughPipe(pipes);
  ASSERT_EQ(r.rows, h);
  ASSERT_EQ(r.planes.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    std::vector<std::uint8_t> expected = seps[p];
    for (std::uint8_t& b : expected) b = static_cast<std::uint8_t>(~b);
    EXPECT_EQ(r.planes[p], expected) << p;
  }
}

// A Glintmar file of three 1-bit separations, each a block of its own, and an RGB preview.
TEST_F(Flavours, GlintmarSeparationsAndPreviewThroughThePipe) {
  const int h = 5, bytes = 3;  // 24 pixels per line
  std::vector<std::vector<std::uint8_t>> seps(3);
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < bytes * h; ++i)
      seps[static_cast<std::size_t>(p)].push_back(static_cast<std::uint8_t>(i * 37 + p * 91));
  const std::vector<std::uint8_t> preview = Pattern(2, 2, 3);
  // Fixed-width offsets, so the header can be written before the blocks are placed.
  auto header = [&](const std::vector<std::size_t>& at) {
    std::string s =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Scitex Separator\n%%BoundingBox: 0 0 24 5\n"
        "%%DocumentProcessColors: Cyan Magenta Yellow\n";
    const char* names[] = {"Cyan", "Magenta", "Yellow"};
    for (int p = 2; p >= 0; --p) {
      char line[128];
      std::snprintf(line, sizeof line, "%%SepInfo[%d]: (%s) 0 0 0 0 0 0 0 %08zu %08d\n", p, names[p],
                    at[static_cast<std::size_t>(p)], bytes * h);
      s += line;
    }
    s += "%%StartPreview 2 2 24\n%" + Hex(preview) +
         "\n%%EndPreview\n%%EndComments\n"
         "%ImageData: 24 5 1 1 0 1 1 \"beginimage\"\nbeginimage\n";
    return s;
  };
  std::vector<std::size_t> at(3, 0);
  std::string s = header(at);
  for (int p = 0; p < 3; ++p) at[static_cast<std::size_t>(p)] = s.size() + static_cast<std::size_t>(p * bytes * h);
  s = header(at);
  for (const auto& sep : seps) s.append(sep.begin(), sep.end());
  const std::string eps = Dir() + "/glintmar.eps";
  Write(eps, s);
  const std::vector<IOB_TImageTicket> t = Detect(eps);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(Text(t[0].ImageProcessor), "EPS_TFactory");
  EXPECT_EQ(Integers(t[0], "EPS.Vorn.Offsets"),
            (std::vector<QX_TInt64>{static_cast<QX_TInt64>(at[0]), static_cast<QX_TInt64>(at[1]),
                                    static_cast<QX_TInt64>(at[2])}));
  EXPECT_EQ(Integers(t[0], "EPS.Vorn.Sizes"), (std::vector<QX_TInt64>{15, 15, 15}));
  ASSERT_TRUE(Key(t[0], "EPS.Interleave"));
  EXPECT_EQ(ACQ_IntegerOf(*Key(t[0], "EPS.Interleave")), 3);
  // Each separation read as a one-plane bitmap over its own block; 1-bit separations are
  // inverted on delivery.
  for (QX_TInt32 p = 0; p < 3; ++p) {
    std::unique_ptr<IOB_TImageTicket> plane(EPS_GLINTMAR_PlaneTicket(t[0], p));
    EXPECT_EQ(plane->ChannelEncoding, 1);
    EXPECT_FALSE(Key(*plane, "Ink.Names"));
    ACQ_TPipeFactory pipes(std::unique_ptr<ACQ_TFactory>(new EPS_TFactory(*plane)), 1);
    const Read r = ThroughPipe(pipes);
    ASSERT_EQ(r.rows, h);
    std::vector<std::uint8_t> expected = seps[static_cast<std::size_t>(p)];
    for (std::uint8_t& b : expected) b = static_cast<std::uint8_t>(~b);
    EXPECT_EQ(r.planes[0], expected) << p;
  }
  // The main image: every separation through its own pipe, line by line, or plane after plane.
  {
    ACQ_TPipeFactory pipes(t[0], 1);
    const Read r = ThroughPipe(pipes);
    // At the end of the data the file is let go at once, by every plane's transfer too, not
    // when the pipe is destroyed.
    EXPECT_EQ(OpenCount(eps), 0);
    ASSERT_EQ(r.rows, h);
    ASSERT_EQ(r.planes.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
      std::vector<std::uint8_t> expected = seps[p];
      for (std::uint8_t& b : expected) b = static_cast<std::uint8_t>(~b);
      EXPECT_EQ(r.planes[p], expected) << p;
    }
  }
  // Plane after plane, and the selected plane only: each ends with the file let go, the
  // unselected planes' transfers included.
  for (const bool select : {false, true}) {
    ACQ_TPipeFactory pipes(t[0], 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.interleaving = ACQ_cPlaneInterleaved;
    if (select) request.parameters.Set("PlaneSelection", QX_TAny(static_cast<QX_TInt32>(1)));
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
    EXPECT_GT(OpenCount(eps), 0) << select;
    ACQ_TBufferList* list = nullptr;
    int lines = 0;
    while (transfer->GetNext(list)) ++lines;
    delete list;
    EXPECT_EQ(lines, select ? h : 3 * h);
    EXPECT_EQ(OpenCount(eps), 0) << select;
  }
  // Plane after plane, a skip past the end of plane 0 goes on at the start of plane 1 and skips
  // its lines there; a selected plane ends without passing on.
  for (const bool select : {false, true}) {
    ACQ_TPipeFactory pipes(t[0], 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.interleaving = ACQ_cPlaneInterleaved;
    if (select) request.parameters.Set("PlaneSelection", QX_TAny(static_cast<QX_TInt32>(0)));
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
    ACQ_TBufferList* list = nullptr;
    ASSERT_EQ(transfer->GetNext(list), 1) << select;
    if (select) {
      EXPECT_EQ(transfer->SkipNext(list, h - 1), 0);
      delete list;
      continue;
    }
    ASSERT_EQ(transfer->SkipNext(list, h - 1), 1);
    ASSERT_EQ(transfer->GetNext(list), 1);
    for (int x = 0; x < bytes; ++x)
      EXPECT_EQ((*list)[0][x], static_cast<std::uint8_t>(~seps[1][static_cast<std::size_t>((h - 1) * bytes + x)])) << x;
    int rest = 0;
    while (transfer->GetNext(list)) ++rest;
    delete list;
    EXPECT_EQ(rest, h);  // plane 2 whole
  }
  // A selection must name one of the planes.
  for (const QX_TInt32 selection : {3, 100}) {
    ACQ_TPipeFactory pipes(t[0], 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.interleaving = ACQ_cPlaneInterleaved;
    request.parameters.Set("PlaneSelection", QX_TAny(selection));
    std::string raised;
    try {
      pipes.CreatePixelData(request, 0, 0);
    } catch (const QX_EException& e) {
      raised = e.GetClassName();
    }
    EXPECT_EQ(raised, "EPS_EAcqPlaneSelectionIsWrong") << selection;
  }
  // Sections outside the file's reach are refused before any plane is read.
  {
    IOB_TImageTicket bad(t[0], IOB_TImageTicket::kFullInfo);
    QX_TArray offsets;
    for (QX_TInt32 v : {static_cast<QX_TInt32>(at[0]), -5, static_cast<QX_TInt32>(at[2])}) offsets.Append(QX_TAny(v));
    bad.ExtendedInfo().Set("EPS.Vorn.Offsets", QX_TAny(static_cast<const QX_IPackable&>(offsets)));
    ACQ_TPipeFactory pipes(bad, 1);
    std::string raised;
    try {
      ThroughPipe(pipes);
    } catch (const QX_EException& e) {
      raised = e.GetClassName();
    }
    EXPECT_EQ(raised, "EPS_EAcqWrongImageType");
  }
  // Outside the separations: an unchanged copy.
  for (QX_TInt32 p : {-1, 3}) {
    std::unique_ptr<IOB_TImageTicket> same(EPS_GLINTMAR_PlaneTicket(t[0], p));
    EXPECT_TRUE(same->IsEqual(t[0])) << p;
  }
  // The preview: 8-bit RGB hex text.
  const IOB_TImageTicket& pv = t[1];
  EXPECT_EQ(pv.ImageType, 1);
  EXPECT_EQ(pv.ChannelEncoding, 10);
  EXPECT_EQ(pv.NrRows, 2u);
  EXPECT_EQ(Texts(pv, "Ink.Names"), (std::vector<std::string>{"red", "green", "blue"}));
  ACQ_TPipeFactory pipes(pv, 1);
  EXPECT_EQ(Interleaved(ThroughPipe(pipes)), preview);
}

// ---- The illustration program ------------------------------------------------------------------

TEST(Illustration, ProgramVersions) {
  struct Row {
    const char* format;
    const char* creator;
    const char* version;
  } rows[] = {{"4.0", "Adobe Illustrator(R) 8.0", "8.0"},
              {"3.0", "x", "7.0"},
              {"2.1", "", "6.0.1"},
              {"2.0", "", "6.0"},
              {"2.5", "", "5.5"},
              {"1.2", "", "5.0.1"},
              {"1.1", "", "5.0"},
              {"9.0", "Adobe Illustrator(R) 9.0.2 beta", "9.0.2"},
              {"9.0", "Other 9.0", ""},
              {"", "Adobe Illustrator", ""}};
  for (const Row& r : rows) {
    EPS_AI_TParam p;
    p.SetFileFormatVersion(r.format);
    p.SetCreator(r.creator);
    EXPECT_EQ(p.GetApplicationVersion(), r.version) << r.format << " " << r.creator;
  }
  EPS_AI_TParam keep;
  keep.SetFileFormatVersion("3.0");
  keep.SetFileFormatVersion(nullptr);
  EXPECT_EQ(keep.GetFileFormatVersion(), "3.0");
}

TEST(Illustration, GluedCreatorAndBoundingBox) {
  AIScan glued;
  glued.Run("%%Creator:Adobe Illustrator(R) 7.0\n%%BoundingBox:0 0 144 72\n");
  EXPECT_EQ(glued.params.GetCreator(), "Adobe Illustrator(R) 7.0");
  EXPECT_DOUBLE_EQ(glued.params.GetHFullSize(), 2.0);
  EXPECT_DOUBLE_EQ(glued.params.GetVFullSize(), 1.0);
  AIScan spaced;
  spaced.Run("%%Creator: Adobe Illustrator(R) 7.0\n%%BoundingBox: 0 0 144 72\n");
  EXPECT_EQ(spaced.params.GetCreator(), "Adobe Illustrator(R) 7.0");
  EXPECT_DOUBLE_EQ(spaced.params.GetHFullSize(), 2.0);
}

TEST_F(Flavours, IllustrationDocumentsAndTheirImages) {
  struct Row {
    const char* first;
    const char* comments;
    const char* format;
    const char* version;
  } rows[] = {
      {"%!PS-Adobe-3.0", "%AI5_FileFormat 3.0\n", "AI", "7.0 Adobe"},
      {"%!PS-Adobe-3.0", "%AI5_FileFormat 4.0\n", "AI", "8.0 Adobe"},
      {"%!PS-Adobe-3.0", "%RoreVira 1\n", "AI", "7.0 Adobe"},
      // An EPSF version keeps the plain ticket.
      {"%!PS-Adobe-3.0 EPSF-3.0", "%AI5_FileFormat 3.0\n", "EPS", "3.0 Adobe"},
  };
  const int w = 13, h = 7;
  const std::vector<std::uint8_t> samples = Pattern(w, h, 1);
  int n = 0;
  for (const Row& r : rows) {
    std::string doc = GreyDocument(r.first, "drawing", r.comments, w, h, samples);
    doc.replace(doc.find("qx test"), 7, "Adobe Illustrator(R) 7.0");
    const std::string eps = Dir() + "/ai" + std::to_string(n++) + ".ai";
    Write(eps, doc);
    const std::vector<IOB_TImageTicket> t = Detect(eps);
    ASSERT_EQ(t.size(), 1u) << r.comments;
    EXPECT_EQ(Text(t[0].FileFormat), r.format) << r.comments;
    EXPECT_EQ(Text(t[0].FileFormatVersion), r.version) << r.comments;
    // The document's image is read by the plain producer, as Ghostscript renders it.
    ASSERT_EQ(Text(t[0].ImageProcessor), "EPS_TFactory") << r.comments;
    ACQ_TPipeFactory pipes(t[0], 1);
    const Read read = ThroughPipe(pipes);
    EXPECT_EQ(read.planes[0], samples);
    EXPECT_EQ(read.planes[0], GsRender(eps, 1, w, h)) << r.comments;
  }
}

}  // namespace

namespace {

// The registered parents: the Creo plug-in is an EPS_TFTD by name, the illustration and Glintmar
// plug-ins reach only FTD_TPlugin, the Creo detection exceptions are EPS_EFTD ones.
TEST_F(Flavours, RegisteredParentsGovernCastsByName) {
  EPS_CREO_TFTD creo;
  EPS_AI_TFTD ai;
  EPS_GLINTMAR_TFTD glintmar;
  EPS_TARNO_TFTD tarno;
  EXPECT_NE(creo.CastByName("EPS_TFTD"), nullptr);
  EXPECT_EQ(ai.CastByName("EPS_TFTD"), nullptr);
  EXPECT_EQ(glintmar.CastByName("EPS_TFTD"), nullptr);
  EXPECT_EQ(tarno.CastByName("EPS_PSD_TFTD"), nullptr);
  for (const QX_TObject* o : {static_cast<const QX_TObject*>(&ai), static_cast<const QX_TObject*>(&glintmar),
                              static_cast<const QX_TObject*>(&tarno)})
    EXPECT_NE(o->CastByName("FTD_TPlugin"), nullptr);
  const EPS_EFTDCreoUnknownCompression e;
  EXPECT_EQ(e.CastByName("EPS_EAcq"), nullptr);
  EXPECT_NE(e.CastByName("EPS_EFTD"), nullptr);
  EXPECT_NE(e.CastByName("FTD_EPlugin"), nullptr);
}

}  // namespace
