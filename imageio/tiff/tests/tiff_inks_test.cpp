// Inks of TIFF files beyond their ink names: the screened-output inks of an XMP packet, ink
// names that the colour database's books know (their colours compared with lcms2's sRGB of the
// book's CIELAB), a grey image named by its ImageDescription with CMYK equivalents, and the
// merged description of a TIFF/IT final page's components. The files are written by libtiff.
#include "tiff_test_util.h"
#include "xmp_test_writer.h"

#include <tiff/tiff_acq.h>

#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <QXTypes/qx_tlist.h>
#include <iobase/iob_typedefs.h>
#include <jobmeta/xmp_jobmeta.h>
#include <tcms_base.h>
#include <tidb_base.h>
#include <tlibrary.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tifftest;
namespace fs = std::filesystem;

namespace {

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

IOB_TImageTicket Detect(const std::string& path, QX_TInt32 level = IOB_TImageTicket::kFullInfo) {
  IOB_TFileBuffer head(QX_TString(path.c_str()), 0, 0, 0);
  TIFF_TFTD plugin;
  IOB_TImageTicket t;
  t.File = Url(path);
  EXPECT_EQ(plugin.ImageInfo(head, t, level, 0, 7), 0) << path;
  return t;
}

const QX_TArray* ArrayOf(const QX_TDict& d, const char* key) {
  const QX_TAny* v = d.Find(QX_TString(key));
  return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
}

std::vector<std::string> Texts(const QX_TDict& d, const char* key) {
  std::vector<std::string> out;
  const QX_TArray* a = ArrayOf(d, key);
  for (int i = 0; a && i < a->GetCount(); ++i) {
    const auto* s = static_cast<const QX_TString*>((*a)[a->GetLowerBound() + i].DynamicCast("QX_TString"));
    out.emplace_back(s ? s->ToUTF8() : "(not a text)");
  }
  return out;
}

double Element(const QX_TDict& d, const char* key, int i) {
  const QX_TArray* a = ArrayOf(d, key);
  if (!a || i >= a->GetCount()) return -100;
  return (*a)[a->GetLowerBound() + i].GetDouble();
}

struct Extra {
  std::string software, description, xmp;
  std::vector<std::uint16_t> cmykEquivalents;
};

// A small grey (or bilevel) image with the given tags.
std::string WriteGrey(const std::string& name, std::uint16_t bps, const Extra& extra, const char* inkNames = nullptr) {
  Image img = MakeImage(12, 9, 1, bps, 1, 5);
  const std::string path = TmpDir() + "/" + name;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, img.height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (!extra.software.empty()) TIFFSetField(t, TIFFTAG_SOFTWARE, extra.software.c_str());
  if (!extra.description.empty()) TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, extra.description.c_str());
  if (!extra.xmp.empty())
    TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(extra.xmp.size()), extra.xmp.data());
  if (inkNames) {
    TIFFSetField(t, TIFFTAG_INKNAMES, static_cast<int>(std::strlen(inkNames) + 1), inkNames);
  }
  for (std::uint32_t y = 0; y < img.height; ++y) TIFFWriteScanline(t, img.rows.data() + y * img.RowBytes(), y, 0);
  TIFFClose(t);
  // libtiff knows no CMYK-equivalent tag: it is appended as a directory entry of its own.
  if (!extra.cmykEquivalents.empty()) {
    TIFF* in = TIFFOpen(path.c_str(), "r+");
    if (!in) return {};
    static const TIFFFieldInfo kField[] = {
        {34032, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("CMYKEquivalent")}};
    TIFFMergeFieldInfo(in, kField, 1);
    TIFFSetField(in, 34032, static_cast<std::uint32_t>(extra.cmykEquivalents.size()), extra.cmykEquivalents.data());
    TIFFRewriteDirectory(in);
    TIFFClose(in);
  }
  return path;
}

std::string Packet(const std::string& inks) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
         " xmlns:zrGr='" +
         XMPJobMeta_NamespaceURI("zrGr") + "' xmlns:zrInk='" + XMPJobMeta_NamespaceURI("zrInk") +
         "' xmlns:zrGrainfx='" + XMPJobMeta_NamespaceURI("zrGrainfx") +
         "' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Quor 5' zrGrainfx:version='210'>"
         "<zrGr:inks><rdf:Seq>" +
         inks +
         "</rdf:Seq></zrGr:inks></rdf:Description></rdf:RDF></x:xmpmeta>"
         "<?xpacket end='w'?>";
}

std::string XmpInk(const char* name, const char* zrname, const char* book, const char* r, const char* attribute) {
  return std::string("<rdf:li rdf:parseType='Resource'><zrInk:name>") + name +
         "</zrInk:name><zrInk:type>designer</zrInk:type>" + "<zrInk:book>" + book + "</zrInk:book><zrInk:zrname>" +
         zrname + "</zrInk:zrname><zrInk:r>" + r +
         "</zrInk:r><zrInk:g>0.25</zrInk:g><zrInk:b>0.5</zrInk:b><zrInk:attribute>" + attribute +
         "</zrInk:attribute><zrInk:opacity>0.8</zrInk:opacity><zrInk:inknrsoriginal>2</zrInk:inknrsoriginal></rdf:li>";
}

struct TiffInks : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__()); }
};

}  // namespace

TEST_F(TiffInks, ScreenedOutputInksOfTheXmpPacketNameTheImage) {
  const std::string xmp = Packet(XmpInk("Gold", "", "", "0.9", "Opaque") + XmpInk("Var", "Varnish 1", "none", "0", ""));
  const std::string path = WriteGrey("xmp_inks.tif", 8, {"", "", xmp, {}});
  ASSERT_FALSE(path.empty());
  // Basic information: the inks make the grey image named.
  const IOB_TImageTicket basic = Detect(path, IOB_TImageTicket::kBasicInfo);
  EXPECT_EQ(basic.ChannelEncoding, 8);  // NamedIntensity
  EXPECT_EQ(basic.NrInks, 2);
  const IOB_TImageTicket t = Detect(path);
  EXPECT_EQ(t.ChannelEncoding, 8);
  EXPECT_EQ(t.NrInks, 2);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(Texts(info, "Ink.Names"), (std::vector<std::string>{"Gold", "Varnish 1"}));
  EXPECT_EQ(Texts(info, "Ink.Types"), (std::vector<std::string>{"designer", ""}));
  EXPECT_EQ(Texts(info, "Ink.InkNrsOriginal"), (std::vector<std::string>{"2", "2"}));
  EXPECT_DOUBLE_EQ(Element(info, "Ink.R", 0), 0.9);
  EXPECT_DOUBLE_EQ(Element(info, "Ink.Opacity", 1), 0.8);
  const QX_TArray* attrs = ArrayOf(info, "Ink.Attrs");
  ASSERT_TRUE(attrs);
  EXPECT_EQ((*attrs)[attrs->GetLowerBound()].GetUInt32(), 2u);      // opaque
  EXPECT_EQ((*attrs)[attrs->GetLowerBound() + 1].GetUInt32(), 0u);  // no attribute
  EXPECT_NE(info.Find(QX_TString("XMP.Doc.BaseURL")), nullptr);     // the document data join them
  const QX_TAny* version = info.Find(QX_TString("XMP.GV.Version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetUInt32(), 210u);
}

// One value the toolkit cannot convert (an ink's red given as a word) leaves only the inks out:
// the packet's other data (its document data, its version) still describe the file.
TEST_F(TiffInks, AnUnconvertibleInkValueLeavesOnlyTheInksOut) {
  const std::string xmp = Packet(XmpInk("Gold", "", "", "red", "Opaque"));
  const std::string path = WriteGrey("xmp_bad_ink.tif", 8, {"", "", xmp, {}});
  ASSERT_FALSE(path.empty());
  const IOB_TImageTicket t = Detect(path);
  EXPECT_NE(t.ChannelEncoding, 8);  // not named by the packet's inks
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(info.Find(QX_TString("Ink.R")), nullptr);
  EXPECT_NE(info.Find(QX_TString("XMP.Doc.BaseURL")), nullptr);
  const QX_TAny* version = info.Find(QX_TString("XMP.GV.Version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetUInt32(), 210u);
}

// Ink names in the ANSI code page (older writers) are read as such, not refused.
TEST_F(TiffInks, Latin1InkNamesAreConverted) {
  Image img = MakeImage(8, 4, 2, 8, 5, 3);
  img.inkNames = std::string("Gr\xfcn") + '\0' + "K" + '\0';
  const std::string path = TmpDir() + "/latin1_inks.tif";
  ASSERT_TRUE(WriteTiff(path, img));
  const IOB_TImageTicket t = Detect(path);
  ASSERT_TRUE(t.ExtendedInfoDict);
  EXPECT_EQ(Texts(*t.ExtendedInfoDict, "Ink.Names"), (std::vector<std::string>{"Gr\xc3\xbcn", "black"}));
}

TEST_F(TiffInks, PacketsThatGiveNoInksLeaveTheImageAsItIs) {
  struct Case {
    const char* name;
    Extra extra;
  } cases[] = {
      // Photoshop's packets are not searched.
      {"xmp_photoshop.tif", {"Adobe Photoshop 25.0", "", Packet(XmpInk("Gold", "", "", "0.9", "")), {}}},
      {"xmp_noinks.tif", {"", "", Packet(""), {}}},
      {"xmp_broken.tif", {"", "", "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF", {}}},
      // A colour component that is not a number: the toolkit's error, logged.
      {"xmp_nan.tif", {"", "", Packet(XmpInk("Gold", "", "", "bright", "")), {}}},
      // A packet that is not UTF-8 (a Latin-1 name).
      {"xmp_latin1.tif", {"", "", Packet(XmpInk("Gr\xfcn", "", "", "0.5", "")), {}}},
  };
  for (const Case& c : cases) {
    const std::string path = WriteGrey(c.name, 8, c.extra);
    ASSERT_FALSE(path.empty());
    const IOB_TImageTicket t = Detect(path);
    EXPECT_EQ(t.ChannelEncoding, 6) << c.name;  // Intensity
    EXPECT_EQ(t.NrInks, 0) << c.name;
    EXPECT_FALSE(t.ImageProcessor.IsEmpty()) << c.name;
  }
}

// A colour database with a write-protected book "Greens" of one ink given in CIELAB.
struct BookTree {
  std::string root;
  bool started = false;
  BookTree() {
    fs::create_directories(QX_TEST_TMP_DIR);
    root = std::string(QX_TEST_TMP_DIR) + "/tiff_books_" + std::to_string(::getpid());
    fs::remove_all(root);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    if (TCMS_InitCMSRootDirSpec(root.c_str()) != 0) return;
    started = true;
    TIDB_CreateBook("Tmp", nullptr, 1, 2, 2);
    const double lab[3] = {60, -40, 10};
    TInk* ink = TInk_NewFromProcData("lab", lab, 0, "Leaf Green", nullptr);
    TIDB_PutInkAtPosition("Tmp", 0, 0, 0, ink, nullptr, false);
    TCMS_ObjDelete(ink);
    TCMSLibraryHandle h;
    TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp", "Greens", "Greens", nullptr, nullptr);
    TCMSLibrary::TIDB_SetWriteProtected(TCMS_GetLibrary(h), "Greens", true);
  }
  ~BookTree() {
    while (TCMS_IsInitialized()) TCMS_Exit();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// lcms2's sRGB of a CIELAB (D50) colour, as fractions.
std::array<double, 3> LcmsRgb(const double lab[3]) {
  cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(labProfile, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCIELab in{lab[0], lab[1], lab[2]};
  double out[3] = {};
  cmsDoTransform(xf, &in, out, 1);
  cmsDeleteTransform(xf);
  cmsCloseProfile(labProfile);
  cmsCloseProfile(srgb);
  return {out[0], out[1], out[2]};
}

TEST_F(TiffInks, BookInksTakeTheBooksNameTypeAndColour) {
  BookTree tree;
  ASSERT_TRUE(tree.started);
  char book[256] = {}, name[256] = {};
  TIDB_FindInkByName("leaf green", nullptr, book, name);
  ASSERT_STREQ(book, "Greens") << "the scratch book is not searched";
  const double lab[3] = {60, -40, 10};
  const std::array<double, 3> peer = LcmsRgb(lab);

  // A separated image whose second ink is the book's, in another case, the first unknown.
  Image img = MakeImage(10, 6, 2, 8, 5, 3);
  img.inkNames = std::string("Mystery Orange") + '\0' + "LEAF GREEN" + '\0';
  const std::string path = TmpDir() + "/book_inks.tif";
  ASSERT_TRUE(WriteTiff(path, img));
  const IOB_TImageTicket t = Detect(path);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(Texts(info, "Ink.Names"), (std::vector<std::string>{"Mystery Orange", "Leaf Green"}));
  EXPECT_EQ(Texts(info, "Ink.Types"), (std::vector<std::string>{"designer", "Greens"}));
  const QX_TArray* r = ArrayOf(info, "Ink.R");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[r->GetLowerBound()].GetKind(), QX_TAny::kNull);  // the unknown ink has no colour
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(Element(info, k == 0 ? "Ink.R" : k == 1 ? "Ink.G" : "Ink.B", 1), peer[k], 0.02) << k;

  // A grey image with CMYK equivalents, named by its ImageDescription: the book's ink, or an
  // unknown name coloured by its first equivalent.
  struct Case {
    const char* description;
    const char* name;
    const char* type;
    std::array<double, 3> rgb;
  } cases[] = {
      {"Leaf Green", "Leaf Green", "Greens", peer},
      // C 0, M 0.2, Y 0.8, K 0.4: R = min(1 - C, 1 - K) and so on.
      {"Mystery Orange", "Mystery Orange", "designer", {0.6, 0.6, 0.2}},
  };
  for (const Case& c : cases) {
    const std::string grey =
        WriteGrey(std::string("equiv_") + c.type + ".tif", 8, {"", c.description, "", {0, 51, 204, 102}});
    ASSERT_FALSE(grey.empty());
    const IOB_TImageTicket basic = Detect(grey, IOB_TImageTicket::kBasicInfo);
    EXPECT_EQ(basic.ChannelEncoding, 8) << c.description;
    EXPECT_EQ(basic.NrInks, 1);
    const IOB_TImageTicket g = Detect(grey);
    EXPECT_EQ(g.ChannelEncoding, 8);
    EXPECT_EQ(g.NrInks, 1);
    ASSERT_TRUE(g.ExtendedInfoDict);
    EXPECT_EQ(Texts(*g.ExtendedInfoDict, "Ink.Names"), std::vector<std::string>{c.name});
    EXPECT_EQ(Texts(*g.ExtendedInfoDict, "Ink.Types"), std::vector<std::string>{c.type});
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(Element(*g.ExtendedInfoDict,
                          k == 0   ? "Ink.R"
                          : k == 1 ? "Ink.G"
                                   : "Ink.B",
                          0),
                  c.rgb[k], 0.02)
          << c.description << " " << k;
  }
}

namespace {

struct FpDir {
  std::uint32_t compression, photometric, width, resolution, xPosition;
  std::string inks;      // NUL-separated names, empty for none
  std::string xmp = {};  // the XMP packet of the directory, empty for none
};

// A TIFF/IT final page of hand-made directories (the first marked as the final page).
void WriteFinalPage(const std::string& path, const std::vector<FpDir>& dirs) {
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint16_t v) { file.insert(file.end(), {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)}); };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back((v >> (8 * i)) & 0xFF);
  };
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    const FpDir& dir = dirs[d];
    const std::uint32_t inkBytes = dir.inks.empty() ? 0 : static_cast<std::uint32_t>(dir.inks.size()) + 1;
    const std::uint16_t entries = 13 + (dir.inks.empty() ? 0 : 1) + (dir.xmp.empty() ? 0 : 1);
    const std::uint32_t base = static_cast<std::uint32_t>(file.size());
    const std::uint32_t data = base + 2 + entries * 12u + 4;  // rationals, then the ink names
    put16(entries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
      put16(tag);
      put16(type);
      put32(count);
      put32(value);
    };
    entry(254, 4, 1, d == 0 ? 8 : 0);
    entry(256, 4, 1, dir.width);
    entry(257, 4, 1, 50);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, dir.compression);
    entry(262, 3, 1, dir.photometric);
    entry(273, 4, 1, 8);
    entry(277, 3, 1, 4);
    entry(279, 4, 1, 1);
    entry(282, 5, 1, data);
    entry(283, 5, 1, data + 8);
    entry(286, 5, 1, data + 16);
    entry(296, 3, 1, 2);
    if (!dir.inks.empty()) entry(333, 2, inkBytes, data + 24);
    if (!dir.xmp.empty()) entry(700, 1, static_cast<std::uint32_t>(dir.xmp.size()), data + 24 + inkBytes);
    const std::size_t next = file.size();
    put32(0);
    put32(dir.resolution);
    put32(1);
    put32(dir.resolution);
    put32(1);
    put32(dir.xPosition);
    put32(1);
    if (!dir.inks.empty()) {
      file.insert(file.end(), dir.inks.begin(), dir.inks.end());
      file.push_back(0);
    }
    file.insert(file.end(), dir.xmp.begin(), dir.xmp.end());
    if (file.size() % 2) file.push_back(0);
    if (d + 1 < dirs.size()) {
      const std::uint32_t at = static_cast<std::uint32_t>(file.size());
      for (int i = 0; i < 4; ++i) file[next + i] = (at >> (8 * i)) & 0xFF;
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

// A TIFF/IT final page whose components differ in resolution, position and inks: the ticket
// describes them merged (the largest resolution and extent, the smallest position, every ink
// once), and components whose encodings cannot be merged raise the module's exception.
TEST_F(TiffInks, FinalPageDescribesItsComponentsMerged) {
  const std::string dir = TmpDir() + "/merged_page";
  fs::create_directories(dir);
  for (const char* part : {"page.ILW", "page.IHC", "page.ICT"}) std::ofstream(dir + "/" + part) << "x";
  const std::string path = dir + "/page.tif";
  const std::string cmyk("C\0M\0Y\0K", 7), withSpot("C\0M\0Y\0Spot Gold", 15);
  WriteFinalPage(path, {{1, 5, 100, 300, 0, ""}, {32896, 5, 400, 1200, 1, cmyk}, {1, 5, 100, 300, 2, withSpot}});
  TIFF_TFTD plugin;
  IOB_TFileBuffer head(QX_TString(path.c_str()), 0, 0, 0);
  IOB_TImageTicket t;
  t.File = Url(path);
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kExtendedInfo, 0, 7), 0);
  EXPECT_EQ(t.ImageSubtype, 5);
  EXPECT_EQ(t.ChannelEncoding, 16);  // Cmyk merged with a named multichannel component
  EXPECT_EQ(t.NrInks, 5);
  ASSERT_TRUE(t.ExtendedInfoDict);
  EXPECT_EQ(Texts(*t.ExtendedInfoDict, "Ink.Names"),
            (std::vector<std::string>{"cyan", "magenta", "yellow", "black", "Spot Gold"}));
  EXPECT_DOUBLE_EQ(t.HResolution, 1200);
  // From the smallest position (1 inch) to the largest right edge (2 + 100/300 inch).
  EXPECT_NEAR(t.HRealSize, 2 + 100 / 300.0 - 1, 1e-9);
  EXPECT_EQ(t.NrColumns, 0u);  // a final page has no pixel size of its own
  // Nor a pixel layout or compression: it is read through its components.
  for (const char* key : {"NrPlanes", "BitsPerPlane", "Compression", "NrColors"})
    EXPECT_EQ(t.ExtendedInfoDict->Find(QX_TString(key)), nullptr) << key;

  WriteFinalPage(path, {{1, 5, 100, 300, 0, ""}, {32896, 5, 400, 1200, 0, ""}, {1, 2, 100, 300, 0, ""}});
  IOB_TImageTicket bad;
  bad.File = Url(path);
  EXPECT_THROW(plugin.ImageInfo(head, bad, IOB_TImageTicket::kExtendedInfo, 0, 7), TIFF_EFTDUnknownChannelEncoding);
}

// The XMP packet of a final page's own directory describes the page as it does any TIFF: its
// document data and version join the ticket of the merged components.
TEST_F(TiffInks, XmpPacketOfAFinalPageJoinsItsTicket) {
  const std::string dir = TmpDir() + "/xmp_page";
  fs::create_directories(dir);
  for (const char* part : {"page.ILW", "page.ICT"}) std::ofstream(dir + "/" + part) << "x";
  const std::string path = dir + "/page.tif";
  const std::string cmyk("C\0M\0Y\0K", 7);
  WriteFinalPage(path, {{1, 5, 100, 300, 0, "", Packet("")}, {32896, 5, 400, 1200, 0, cmyk}, {1, 5, 100, 300, 0, ""}});
  TIFF_TFTD plugin;
  IOB_TFileBuffer head(QX_TString(path.c_str()), 0, 0, 0);
  IOB_TImageTicket t;
  t.File = Url(path);
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kExtendedInfo, 0, 7), 0);
  EXPECT_EQ(t.ImageSubtype, 5);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TAny* version = t.ExtendedInfoDict->Find(QX_TString("XMP.GV.Version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetUInt32(), 210u);
  EXPECT_NE(t.ExtendedInfoDict->Find(QX_TString("XMP.Doc.BaseURL")), nullptr);
  EXPECT_EQ(Texts(*t.ExtendedInfoDict, "Ink.Names"), (std::vector<std::string>{"cyan", "magenta", "yellow", "black"}));
  fs::remove_all(dir);
}

// The screens of the screened output and its input documents, relative to the folder of the
// file when the packet names no base.
TEST_F(TiffInks, ScreensAndUsedFilesOfTheXmpPacket) {
  const std::string xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
      " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Quor 5'"
      " xmlns:zrScreenL='" +
      XMPJobMeta_NamespaceURI("zrScreenL") + "' xmlns:zrScreen='" + XMPJobMeta_NamespaceURI("zrScreen") +
      "' xmlns:zrUsedFL='" + XMPJobMeta_NamespaceURI("zrUsedFL") + "' xmlns:zrUsedF='" +
      XMPJobMeta_NamespaceURI("zrUsedF") +
      "'><zrScreenL:screens><rdf:Seq><rdf:li rdf:parseType='Resource'>"
      "<zrScreen:singlepressDGC>sp</zrScreen:singlepressDGC><zrScreen:autoplateDGCreq>a</zrScreen:autoplateDGCreq>"
      "<zrScreen:autoplateDGCLW>b</zrScreen:autoplateDGCLW><zrScreen:autoplateDGCCT>c</zrScreen:autoplateDGCCT>"
      "<zrScreen:autopressDGCreq>d</zrScreen:autopressDGCreq><zrScreen:autopressDGCLW>e</zrScreen:autopressDGCLW>"
      "<zrScreen:autopressDGCCT>f</zrScreen:autopressDGCCT><zrScreen:gamma>1.8</zrScreen:gamma>"
      "<zrScreen:usedrefs>u</zrScreen:usedrefs><zrScreen:frequencyreq>175</zrScreen:frequencyreq>"
      "<zrScreen:frequency>173.2</zrScreen:frequency><zrScreen:anglereq>75</zrScreen:anglereq>"
      "<zrScreen:angle>75</zrScreen:angle><zrScreen:dotshapereq>R</zrScreen:dotshapereq>"
      "<zrScreen:dotshape>R</zrScreen:dotshape></rdf:li></rdf:Seq></zrScreenL:screens>"
      "<zrUsedFL:files><rdf:Seq><rdf:li rdf:parseType='Resource'><zrUsedF:instanceID>file:in/p%201.pdf"
      "</zrUsedF:instanceID><zrUsedF:renditionClass>application/pdf</zrUsedF:renditionClass>"
      "<zrUsedF:pagenr>3</zrUsedF:pagenr></rdf:li></rdf:Seq></zrUsedFL:files>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  const std::string path = WriteGrey("xmp_screens.tif", 8, {"", "", xmp, {}});
  ASSERT_FALSE(path.empty());
  const IOB_TImageTicket t = Detect(path);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(Texts(info, "XMP.Screen.Gamma"), (std::vector<std::string>{"1.8"}));
  EXPECT_EQ(Texts(info, "XMP.Screen.DotName"), (std::vector<std::string>{"R"}));
  EXPECT_DOUBLE_EQ(Element(info, "XMP.Screen.Frequency", 0), 173.2);
  const QX_TAny* used = info.Find(QX_TString("XMP.UsedRefs"));
  ASSERT_NE(used, nullptr);
  const auto* list = static_cast<const QX_TList*>(used->DynamicCast("QX_TList"));
  ASSERT_TRUE(list && list->GetCount() == 1u);
  const auto* ref = static_cast<const IOB_TReference*>(list->GetAt(0).DynamicCast("IOB_TReference"));
  ASSERT_NE(ref, nullptr);
  const std::string folder = path.substr(0, path.rfind('/'));
  EXPECT_EQ(std::string(ref->File().GetLocalName().ToUTF8()), folder + "/in/p 1.pdf");
  EXPECT_EQ(std::string(ref->MIMEType().ToUTF8()), "application/pdf");
}

// A packet written by exempi with a base URL: the used files lie below it, the screens of two
// containers are read in order, and the document's own inks are not the screened output's.
TEST_F(TiffInks, ExempiPacketWithABaseAndTwoScreenContainers) {
  XMPTestWriter w;
  w.Set("http://ns.adobe.com/xap/1.0/", "CreatorTool", "Quor 5")
      .Set("http://ns.adobe.com/xap/1.0/", "BaseURL", "file:///jobs/b/");
  w.Array("zrScreenC", "screenContainer");
  for (int c = 1; c <= 2; ++c) {
    w.Item("zrScreenC", "screenContainer", c, {});
    const std::string screens = "screenContainer[" + std::to_string(c) + "]/zrScreenL:screens";
    w.Array("zrScreenC", screens, false);
    w.Item("zrScreenC", screens, 1,
           {{"zrScreen:singlepressDGC", "sp"},
            {"zrScreen:autoplateDGCreq", "a"},
            {"zrScreen:autoplateDGCLW", "b"},
            {"zrScreen:autoplateDGCCT", "c"},
            {"zrScreen:autopressDGCreq", "d"},
            {"zrScreen:autopressDGCLW", "e"},
            {"zrScreen:autopressDGCCT", "f"},
            {"zrScreen:gamma", std::to_string(c)},
            {"zrScreen:usedrefs", "u"}});
  }
  w.Array("zrUsedFL", "files");
  w.Item("zrUsedFL", "files", 1, {{"zrUsedF:instanceID", "file:p/one.pdf"}, {"zrUsedF:renditionClass", "pdf"}});
  w.Item("zrUsedFL", "files", 2,
         {{"zrUsedF:instanceID", "file:///abs/two.pdf"}, {"zrUsedF:renditionClass", "pdf"}, {"zrUsedF:pagenr", "4"}});
  const std::string path = WriteGrey("xmp_exempi.tif", 8, {"", "", w.Packet(), {}});
  ASSERT_FALSE(path.empty());
  const IOB_TImageTicket t = Detect(path);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(Texts(info, "XMP.Screen.Gamma"), (std::vector<std::string>{"1", "2"}));
  const auto* list = static_cast<const QX_TList*>(info.Find(QX_TString("XMP.UsedRefs"))->DynamicCast("QX_TList"));
  ASSERT_TRUE(list && list->GetCount() == 2u);
  std::vector<std::string> files;
  for (QX_TUInt32 i = 0; i < 2; ++i) {
    const auto* ref = static_cast<const IOB_TReference*>(list->GetAt(i).DynamicCast("IOB_TReference"));
    ASSERT_NE(ref, nullptr);
    files.push_back(ref->File().GetLocalName().ToUTF8());
  }
  EXPECT_EQ(files, (std::vector<std::string>{"/jobs/b/p/one.pdf", "/abs/two.pdf"}));
  EXPECT_EQ(info.Find(QX_TString("Ink.Opacity")), nullptr);  // no screened-output inks
}
