// Creo scanner EPS files made at test time: tiles uncompressed or CCITT Group 4 coded (by
// ImageMagick over libtiff), one or four planes, read through the pipe and compared with the
// source samples and with Ghostscript's rendering of the same file.
#include "eps_peer_util.h"

#include <eps/eps_creo.h>
#include <iobase/iob_utils.h>

namespace {

using namespace epstest;

class Creo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__()); }
};

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// The one strip of a little-endian TIFF file.
std::vector<std::uint8_t> Strip(const std::vector<std::uint8_t>& tif) {
  const std::uint32_t ifd = Le(tif, 4, 4);
  const std::uint32_t n = Le(tif, ifd, 2);
  std::uint32_t offset = 0, count = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t e = ifd + 2 + i * 12;
    const std::uint32_t tag = Le(tif, e, 2), type = Le(tif, e + 2, 2);
    const std::uint32_t value = type == 3 ? Le(tif, e + 8, 2) : Le(tif, e + 8, 4);
    if (tag == 273) offset = value;
    if (tag == 279) count = value;
  }
  return std::vector<std::uint8_t>(tif.begin() + offset, tif.begin() + offset + count);
}

// Group 4 data of a bitmap of w x h pixels (packed rows, 1 is black), coded by libtiff.
std::vector<std::uint8_t> Group4(const std::vector<std::uint8_t>& bits, int w, int h, const std::string& name) {
  const std::string pbm = Dir() + "/" + name + ".pbm", tif = Dir() + "/" + name + ".tif";
  Write(pbm, "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::string(bits.begin(), bits.end()));
  EXPECT_EQ(Shell("convert " + pbm + " -compress Group4 -define tiff:rows-per-strip=" + std::to_string(h) + " " + tif),
            0);
  return Strip(Slurp(tif));
}

struct Layout {
  int w = 37, h = 23, tw = 16, th = 8, planes = 1, bits = 8;
  bool g4 = false, zeroLengths = false;
  const char* interleave = nullptr;  // the "%CreoScannerInterleave:" text
  std::string extra;                 // further header comments
  int tileRows() const { return (h + th - 1) / th; }
  int tileColumns() const { return (w + tw - 1) / tw; }
  int lineBytes() const { return (w * bits + 7) / 8; }
  int tileLine() const { return (tw * bits + 7) / 8; }
};

struct Made {
  std::string path;
  std::vector<std::vector<std::uint8_t>> planes;           // per plane, h lines of lineBytes
  std::vector<std::pair<std::size_t, std::size_t>> tiles;  // where each tile's data lie
};

// Writes a Creo file: the header comments, the tile table (in comment lines), then every tile,
// each after the PostScript that draws it at its place when the file has one plane.
Made MakeCreo(const Layout& L, const std::string& name) {
  Made m;
  m.path = Dir() + "/" + name + ".eps";
  for (int p = 0; p < L.planes; ++p) {
    std::vector<std::uint8_t> plane;
    for (int y = 0; y < L.h; ++y)
      for (int x = 0; x < L.lineBytes(); ++x)
        plane.push_back(static_cast<std::uint8_t>(L.bits == 1 ? (x * 29 + y * 71 + p) ^ (y * 5)
                                                              : (x * 7 + y * 13 + p * 50 + ((x * y) & 5)) & 0xFF));
    if (L.bits == 1 && L.w % 8) {
      // The bits past the image width are 0 (white), as the tiles hold them.
      for (int y = 0; y < L.h; ++y)
        plane[static_cast<std::size_t>(y * L.lineBytes() + L.lineBytes() - 1)] &=
            static_cast<std::uint8_t>(0xFF << (8 - L.w % 8));
    }
    m.planes.push_back(plane);
  }
  const int count = L.planes * L.tileRows() * L.tileColumns();
  auto header = [&](std::size_t table) {
    std::string s =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Creo Scanner\n%%BoundingBox: 0 0 " + std::to_string(L.w) + " " +
        std::to_string(L.h) + "\n%CreoScannerImageSize: " + std::to_string(L.w) + " " + std::to_string(L.h) +
        "\n%CreoScannerResolution: 72\n%CreoScannerBitsPerSample: " + std::to_string(L.bits) +
        "\n%CreoScannerCompression: " + (L.g4 ? "G4" : "None") + "\n%CreoScannerTileWidth: " + std::to_string(L.tw) +
        "\n%CreoScannerTileHeight: " + std::to_string(L.th) +
        "\n%CreoScannerTileRows: " + std::to_string(L.tileRows()) +
        "\n%CreoScannerTileColumns: " + std::to_string(L.tileColumns()) + "\n";
    char line[64];
    std::snprintf(line, sizeof line, "%%CreoScannerTileOffsets: %010zu\n", table);
    s += line;
    if (L.planes == 4) s += "%CreoScannerSamplesPerPixel: 4\n";
    if (L.interleave) s += std::string("%CreoScannerInterleave: ") + L.interleave + "\n";
    s += L.extra + "%%EndComments\n%%EndPageSetup\n/row " + std::to_string(L.tileLine()) + " string def\n";
    return s;
  };
  const std::size_t table = header(0).size();
  std::string s = header(table);
  const std::size_t tableBytes = static_cast<std::size_t>(count) * 24;
  std::string body;
  int index = 0;
  for (int p = 0; p < L.planes; ++p)
    for (int r = 0; r < L.tileRows(); ++r)
      for (int c = 0; c < L.tileColumns(); ++c, ++index) {
        std::vector<std::uint8_t> tile;
        for (int y = 0; y < L.th; ++y)
          for (int x = 0; x < L.tileLine(); ++x) {
            const int iy = r * L.th + y, ix = c * L.tileLine() + x;
            tile.push_back(
                iy < L.h && ix < L.lineBytes()
                    ? m.planes[static_cast<std::size_t>(p)][static_cast<std::size_t>(iy * L.lineBytes() + ix)]
                    : 0);
          }
        if (L.g4) tile = Group4(tile, L.tw, L.th, name + "_tile" + std::to_string(index));
        const std::string X = std::to_string(c * L.tw), Y = std::to_string(L.h - (r + 1) * L.th),
                          TW = std::to_string(L.tw), TH = std::to_string(L.th);
        if (L.planes == 1 && !L.zeroLengths) {
          const std::string matrix = " [" + TW + " 0 0 -" + TH + " 0 " + TH + "] ";
          body += "gsave " + X + " " + Y + " translate " + TW + " " + TH + " scale " + TW + " " + TH + " " +
                  std::to_string(L.bits) + matrix +
                  (L.g4 ? "currentfile << /K -1 /Columns " + TW + " /Rows " + TH + " >> /CCITTFaxDecode filter"
                        : std::string("{currentfile row readstring pop}")) +
                  " image\n";
        }
        m.tiles.push_back({table + tableBytes + body.size(), tile.size()});
        if (L.zeroLengths) body += "%T " + std::to_string(tile.size()) + "\n ";
        body.append(tile.begin(), tile.end());
        body += L.planes == 1 && !L.zeroLengths ? "\ngrestore\n" : "\n";
      }
  for (const auto& t : m.tiles) {
    char line[64];
    std::snprintf(line, sizeof line, "%% %010zu %010zu\n", t.first, L.zeroLengths ? std::size_t{0} : t.second);
    s += line;
  }
  s += body + "showpage\n%%EOF\n";
  Write(m.path, s);
  return m;
}

// The bits of a bitmap as Ghostscript renders them: black 0, white 255.
std::vector<std::uint8_t> Rendered(const std::vector<std::uint8_t>& packed, int w, int h) {
  std::vector<std::uint8_t> v;
  const int bytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v.push_back((packed[static_cast<std::size_t>(y * bytes + x / 8)] >> (7 - x % 8)) & 1 ? 0 : 255);
  return v;
}

TEST_F(Creo, GreyTilesDecodeAsGhostscriptRendersThem) {
  // 37 pixels in tiles of 16: the third tile gives 5 bytes of each line; 23 lines in tiles of 8:
  // the last tile row ends after 7 lines.
  Layout L;
  const Made m = MakeCreo(L, "creo_grey");
  const Read r = ThroughThePipe(m.path);
  EXPECT_EQ(Text(r.ticket.ImageProcessor), "EPS_CREO_TFactory");
  EXPECT_EQ(Text(r.ticket.FileFormatVersion), "3.0 Creo");
  EXPECT_EQ(r.ticket.Rotation, 0);
  EXPECT_EQ(r.ticket.NrColumns, 37u);
  EXPECT_TRUE(Key(r.ticket, "Tiled"));
  for (const auto& [key, value] : std::vector<std::pair<const char*, int>>{{"Tiles.NrRows", 8},
                                                                           {"Tiles.NrColumns", 16},
                                                                           {"Tiles.NrVTiles", 3},
                                                                           {"Tiles.NrHTiles", 3},
                                                                           {"EPS.Interleave", 2}}) {
    ASSERT_TRUE(Key(r.ticket, key)) << key;
    EXPECT_EQ(ACQ_IntegerOf(*Key(r.ticket, key)), value) << key;
  }
  ASSERT_EQ(r.rows, L.h);
  EXPECT_EQ(r.planes[0], m.planes[0]);
  EXPECT_EQ(r.planes[0], GsRender(m.path, 1));
}

TEST_F(Creo, Group4TilesDecodeAsGhostscriptRendersThem) {
  Layout L;
  L.w = 40, L.h = 20, L.bits = 1, L.g4 = true;
  const Made m = MakeCreo(L, "creo_g4");
  const Read r = ThroughThePipe(m.path);
  ASSERT_EQ(Text(r.ticket.ImageProcessor), "EPS_CREO_TFactory");
  EXPECT_EQ(TextKey(r.ticket, "Compression"), "CCITT_Group4_T6");
  ASSERT_EQ(r.rows, L.h);
  EXPECT_EQ(r.planes[0], m.planes[0]);
  EXPECT_EQ(Rendered(r.planes[0], L.w, L.h), GsRender(m.path, 1));
}

TEST_F(Creo, FourPlanesInTilesOfTheirOwn) {
  for (const char* interleave : {"Plane", "Line"}) {
    Layout L;
    L.planes = 4, L.interleave = interleave;
    const Made m = MakeCreo(L, std::string("creo_cmyk_") + interleave);
    for (bool pixel : {false, true}) {
      const Read r = ThroughThePipe(m.path, pixel);
      EXPECT_EQ(r.ticket.ChannelEncoding, 11) << interleave;
      EXPECT_EQ(Texts(r.ticket, "Ink.Names"), (std::vector<std::string>{"cyan", "magenta", "yellow", "black"}));
      ASSERT_EQ(r.rows, L.h) << interleave << pixel;
      for (int p = 0; p < 4; ++p)
        EXPECT_EQ(r.planes[static_cast<std::size_t>(p)], m.planes[static_cast<std::size_t>(p)]);
    }
  }
}

TEST_F(Creo, TilesWithoutLengthTakeItFromTheirHeaderLine) {
  Layout L;
  L.zeroLengths = true;
  const Made m = MakeCreo(L, "creo_zero");
  const Read r = ThroughThePipe(m.path);
  ASSERT_EQ(r.rows, L.h);
  EXPECT_EQ(r.planes[0], m.planes[0]);
}

// Reads the lines of a ticket's producer, restarting after `restartAfter` lines.
std::vector<std::uint8_t> Lines(const IOB_TImageTicket& ticket, int restartAfter) {
  EPS_CREO_TFactory factory(ticket);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  std::unique_ptr<ACQ_TPixelDataTransfer> t(factory.PixelData(request));
  std::vector<std::uint8_t> out;
  ACQ_TBufferList* list = nullptr;
  for (int i = 0; t->GetNext(list); ++i) {
    out.insert(out.end(), (*list)[0], (*list)[0] + ticket.NrColumns);
    if (i + 1 == restartAfter) {
      EXPECT_TRUE(t->Restart());
      out.clear();
    }
  }
  delete list;
  return out;
}

TEST_F(Creo, RestartReadsFromTheFirstLineAgain) {
  Layout L;
  const Made m = MakeCreo(L, "creo_restart");
  const std::vector<IOB_TImageTicket> t = Detect(m.path);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(Lines(t[0], 11), m.planes[0]);
}

TEST_F(Creo, DamagedFilesEndInAnError) {
  // A coded tile whose data end early.
  Layout g4;
  g4.w = 16, g4.h = 8, g4.bits = 1, g4.g4 = true;
  Made m = MakeCreo(g4, "creo_short");
  const std::vector<std::uint8_t> file = Slurp(m.path);
  std::string bytes(file.begin(), file.end());
  char entry[64];
  std::snprintf(entry, sizeof entry, "%% %010zu %010zu\n", m.tiles[0].first, m.tiles[0].second);
  char cut[64];
  std::snprintf(cut, sizeof cut, "%% %010zu %010zu\n", m.tiles[0].first, m.tiles[0].second / 3);
  bytes.replace(bytes.find(entry), 24, cut);
  Write(m.path, bytes);
  EXPECT_THROW(ThroughThePipe(m.path), EPS_EAcqInvalidData);

  // Tile counts whose table no file holds, a grid that does not cover the image, and a line of
  // 600 tiles one pixel wide (more tiles open at once than a producer keeps).
  for (const char* rows :
       {"%CreoScannerTileRows: 100000\n%CreoScannerTileColumns: 100000\n", "%CreoScannerTileRows: 1\n",
        "%CreoScannerImageSize: 600 23\n%CreoScannerTileWidth: 1\n%CreoScannerTileColumns: 600\n"}) {
    Layout L;
    L.extra = rows;
    const Made big = MakeCreo(L, "creo_big");
    EXPECT_THROW(ThroughThePipe(big.path), EPS_EAcqInvalidNumberOfTiles) << rows;
  }

  // Pixel-interleaved tiles of four planes.
  Layout pixel;
  pixel.planes = 4, pixel.interleave = "Pixel";
  const Made chunky = MakeCreo(pixel, "creo_pixel");
  for (bool pixelOut : {false, true}) EXPECT_THROW(ThroughThePipe(chunky.path, pixelOut), EPS_EAcqWrongImageType);

  // No tile width: the Creo factory is named, but without tile keys it makes no producer.
  Layout L;
  L.extra = "%CreoScannerTileWidth: 0\n";
  const Made flat = MakeCreo(L, "creo_flat");
  const std::vector<IOB_TImageTicket> t = Detect(flat.path);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(Text(t[0].ImageProcessor), "EPS_CREO_TFactory");
  EXPECT_FALSE(Key(t[0], "Tiled"));
  EXPECT_THROW(Lines(t[0], 0), EPS_EAcqWrongImageType);
}

// A ticket whose "Compression" names no CCITT group (or one this producer does not know) makes
// no tile decoder: the producer refuses, and nothing the tile had made stays behind.
TEST_F(Creo, ACompressionWithoutItsDecoderIsRefused) {
  Layout L;
  L.w = 16, L.h = 8, L.bits = 1, L.g4 = true;
  const Made m = MakeCreo(L, "creo_nodecoder");
  std::vector<IOB_TImageTicket> t = Detect(m.path);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_TRUE(t[0].ExtendedInfoDict);
  for (const char* compression : {"LZW", "CCITT_Group4"}) {
    SCOPED_TRACE(compression);
    t[0].ExtendedInfoDict->Set("Compression", QX_TAny(compression));
    EPS_CREO_TFactory factory(t[0]);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    ACQ_TBufferList* list = nullptr;
    bool refused = false;
    try {
      std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
      transfer->GetNext(list);
    } catch (const EPS_EAcqCannotInitializeCCITTObject&) {
      refused = true;
    }
    delete list;
    EXPECT_TRUE(refused);
  }
}

// Feeds header lines to the Creo handler, as the scan does (an exception ends it).
struct CreoScan {
  EPS_CREO_TFTD plugin;
  EPS_CREO_TParam params;
  std::string error, data, shown;  // the class and message, the text the exception carries, and both as shown
  void Run(const std::string& text) {
    EPS_TBuffer b(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
    try {
      while (b.Position() < b.Size()) {
        const std::string line = b.ReadLine();
        if (line.empty()) break;
        std::string k;
        EPS_CopyWord(line, 0, k);
        plugin.ParseComment(b, params, line, k);
      }
    } catch (const QX_EException& e) {
      error = e.GetClassName() + std::string(": ") + e.GetMessage().ToUTF8();
      shown = IOB_ExceptionToText(e, true, 0).ToUTF8();
      if (const auto* held = static_cast<const QX_TString*>(e.GetData().DynamicCast("QX_TString")))
        data = held->ToUTF8();
    }
  }
};

TEST(CreoComments, ValuesOfTheScannerComments) {
  CreoScan one;
  one.Run("%CreoScannerResolution: 300\n%CreoScannerInterleave: Line\n%CreoScannerOrientation: Up\n");
  EXPECT_DOUBLE_EQ(one.params.GetVResolution(), 300);
  EXPECT_DOUBLE_EQ(one.params.GetHResolution(), 300);
  EXPECT_EQ(one.params.GetInterleave(), 2);
  EXPECT_EQ(one.params.Rotation(), 0);
  CreoScan two;
  two.Run(
      "%CreoScannerResolution: 300 600\n%CreoScannerOrientation: Left\n%CreoScannerInverting: True\n"
      "%CreoScannerInterleave: Pixel\n");
  EXPECT_DOUBLE_EQ(two.params.GetVResolution(), 300);
  EXPECT_DOUBLE_EQ(two.params.GetHResolution(), 600);
  EXPECT_EQ(two.params.Rotation(), 7);
  EXPECT_EQ(two.params.GetInterleave(), 1);

  CreoScan bad;
  bad.Run("%CreoScannerImageSize: 100 50\n%CreoScannerCompression: LZW\n%CreoScannerTileWidth: 16\n");
  // The message is kept as stated, the value is its argument; the text shown joins them.
  EXPECT_EQ(bad.error, "EPS_EFTDCreoUnknownCompression: Unknown compression. %s");
  EXPECT_NE(bad.shown.find("Unknown compression. LZW"), std::string::npos) << bad.shown;
  EXPECT_EQ(bad.data, "LZW");
  EXPECT_EQ(bad.params.GetNrColumns(), 100u);
  CreoScan turned;
  turned.Run("%CreoScannerOrientation: Sideways\n");
  EXPECT_EQ(turned.error, "EPS_EFTDCreoUnknownOrientation: Unknown orientation. %s");
  EXPECT_NE(turned.shown.find("Unknown orientation. Sideways"), std::string::npos) << turned.shown;
  EXPECT_EQ(turned.data, "Sideways");

  // Two spot inks, then six samples per pixel: the process inks first, the spot inks after.
  const std::string spots = "%CreoScannerColorName: (Gold)\n%CreoSpotColor: (Silver Leaf)\n";
  CreoScan six;
  six.Run(spots + "%CreoScannerSamplesPerPixel: 6\n");
  EXPECT_EQ(six.params.GetInkNames(),
            (std::vector<std::string>{"cyan", "magenta", "yellow", "black", "Gold", "Silver Leaf"}));
  EXPECT_EQ(six.params.GetCustomColorName("%CreoSpotColor: (Silver Leaf)"), "(Silver Leaf)");
  CreoScan five;
  five.Run(spots + "%CreoScannerSamplesPerPixel: 5\n");
  EXPECT_EQ(five.params.GetInkNames(), (std::vector<std::string>{"Gold", "Silver Leaf"}));

  // A tile table's numbers: decimal, or hexadecimal after "<".
  EXPECT_EQ(EPS_ParseIntToken("% 0x10 5", 1), 0);
  EXPECT_EQ(EPS_ParseIntToken("% <10 5", 1), 16);
}

TEST_F(Creo, AnUnknownCompressionEndsTheScanWithWhatWasRead) {
  Layout L;
  L.extra = "%CreoScannerCompression: LZW\n%CreoScannerTileRows: 9\n";
  const Made m = MakeCreo(L, "creo_lzw");
  const std::vector<IOB_TImageTicket> t = Detect(m.path);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].NrColumns, 37u);
  // The tile rows are read before the bad comment (3), not after it (9).
  ASSERT_TRUE(Key(t[0], "Tiles.NrVTiles"));
  EXPECT_EQ(ACQ_IntegerOf(*Key(t[0], "Tiles.NrVTiles")), 3);
}

}  // namespace
