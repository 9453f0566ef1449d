// GRO files of the version with a table directory: the job metadata of their XMP packet (parsed
// by the XMP toolkit) comes before the file's own tables, the images of their image directory
// become further tickets, and the files they refer to outside themselves become references.
#include <lpct/lpct.h>

#include <QXTypes/qx_tlist.h>
#include <ftd/ftd_core.h>
#include <gtest/gtest.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

#include "fontdb/fontdb.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tiff_test_util.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::size_t Append(Bytes& b, const Bytes& part) {
  const std::size_t at = b.size();
  b.insert(b.end(), part.begin(), part.end());
  return at;
}

std::string Text(const QX_TAny& a) {
  const auto* s = static_cast<const QX_TString*>(a.DynamicCast("QX_TString"));
  return s ? std::string(s->ToUTF8()) : std::string("<none>");
}
double Real(const QX_TAny& a) {
  const auto* d = static_cast<const QX_TDouble*>(a.DynamicCast("QX_TDouble"));
  return d ? *d : -1;
}
const QX_TArray* Array(const QX_TAny& a) { return static_cast<const QX_TArray*>(a.DynamicCast("QX_TArray")); }

// A packet in the system's schemas: page size and margins, two page ranges, a font, an
// external file, a layer and the producer.
const char kPacket[] = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
  xmlns:zrGr="http://ns.quor.org/xmp/grinfo/1.0/" xmlns:zrPagL="http://ns.quor.org/xmp/pagerangelist/1.0/"
  xmlns:zrPag="http://ns.quor.org/xmp/pagerange/1.1/" xmlns:zrFontL="http://ns.quor.org/xmp/fontlist/1.0/"
  xmlns:zrFont="http://ns.quor.org/xmp/fontinfo/1.0/" xmlns:zrExtFL2="http://ns.quor.org/xmp/extfileslist/2.0/"
  xmlns:zrExtF="http://ns.quor.org/xmp/extfile/1.0/" xmlns:zrLayL="http://ns.quor.org/xmp/laylist/1.0/"
  xmlns:zrLay="http://ns.quor.org/xmp/layer/1.0/">
 <xmp:CreatorTool>Quor 5.1</xmp:CreatorTool>
 <zrGr:units>mm</zrGr:units><zrGr:vsize>297</zrGr:vsize><zrGr:hsize>210</zrGr:hsize>
 <zrGr:margtop>5</zrGr:margtop><zrGr:margbot>6</zrGr:margbot><zrGr:margleft>7</zrGr:margleft>
 <zrGr:margright>8</zrGr:margright><zrGr:vshrink>1</zrGr:vshrink><zrGr:hshrink>0.5</zrGr:hshrink>
 <zrGr:readerspread>False</zrGr:readerspread><zrGr:nrpages>3</zrGr:nrpages><zrGr:trapped>True</zrGr:trapped>
 <zrPagL:pagelist><rdf:Seq>
  <rdf:li rdf:parseType="Resource"><zrPag:start>1</zrPag:start><zrPag:end>2</zrPag:end>
   <zrPag:inks><rdf:Seq><rdf:li>0</rdf:li><rdf:li>1</rdf:li></rdf:Seq></zrPag:inks></rdf:li>
  <rdf:li rdf:parseType="Resource"><zrPag:start>3</zrPag:start><zrPag:end>3</zrPag:end></rdf:li>
 </rdf:Seq></zrPagL:pagelist>
 <zrFontL:fonts><rdf:Bag><rdf:li rdf:parseType="Resource"><zrFont:name>Nimbus Sans</zrFont:name>
  <zrFont:type>qx</zrFont:type><zrFont:location>GLOBAL</zrFont:location><zrFont:fontfile>n.pfb</zrFont:fontfile>
  <zrFont:protection>False</zrFont:protection></rdf:li></rdf:Bag></zrFontL:fonts>
 <zrExtFL2:files><rdf:Bag><rdf:li rdf:parseType="Resource"><zrExtF:instanceID>file:images/a.tif</zrExtF:instanceID>
  <zrExtF:renditionClass>image/tiff</zrExtF:renditionClass><zrExtF:pagenr>1</zrExtF:pagenr>
  <zrExtF:type>image</zrExtF:type><zrExtF:count>1</zrExtF:count></rdf:li></rdf:Bag></zrExtFL2:files>
 <zrGr:inks><rdf:Seq xmlns:zrInk="http://ns.quor.org/xmp/inkinfo/1.0/">
  <rdf:li rdf:parseType="Resource"><zrInk:name>Cyan</zrInk:name><zrInk:type>process</zrInk:type>
   <zrInk:frequency>60</zrInk:frequency><zrInk:angle>15</zrInk:angle><zrInk:dotshape>HD150</zrInk:dotshape>
   <zrInk:r>0</zrInk:r><zrInk:g>1</zrInk:g><zrInk:b>1</zrInk:b><zrInk:attribute>normal</zrInk:attribute></rdf:li>
  <rdf:li rdf:parseType="Resource"><zrInk:name>185</zrInk:name><zrInk:type>velmora</zrInk:type>
   <zrInk:book>wqz1000c</zrInk:book><zrInk:zrname>185</zrInk:zrname>
   <zrInk:frequency>60</zrInk:frequency><zrInk:angle>45</zrInk:angle><zrInk:dotshape>c</zrInk:dotshape>
   <zrInk:r>1</zrInk:r><zrInk:g>0</zrInk:g><zrInk:b>0</zrInk:b><zrInk:attribute>opaque</zrInk:attribute></rdf:li>
  <rdf:li rdf:parseType="Resource"><zrInk:name>Gold</zrInk:name><zrInk:type>designer</zrInk:type>
   <zrInk:book>tqbsc</zrInk:book><zrInk:frequency>60</zrInk:frequency><zrInk:angle>0</zrInk:angle>
   <zrInk:r>1</zrInk:r><zrInk:g>1</zrInk:g><zrInk:b>0</zrInk:b><zrInk:attribute>varnish</zrInk:attribute></rdf:li>
 </rdf:Seq></zrGr:inks>
 <zrLayL:layers><rdf:Seq><rdf:li rdf:parseType="Resource"><zrLay:name>Art</zrLay:name>
  <zrLay:printable>True</zrLay:printable><zrLay:locked>False</zrLay:locked></rdf:li></rdf:Seq></zrLayL:layers>
</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";

struct Gro : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
    folder = fs::path(tifftest::TmpDir()) / ("grometa-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // An LC image of its own (embedded in the GRO file), its width telling it apart.
  static Bytes Linework(std::uint32_t hsize) {
    Bytes b(512, 0);
    b[0] = 'G', b[1] = '1';
    Put16(b, 2, 1);
    Put32(b, 16, 1000);
    Put32(b, 24, 1000);
    Put32(b, 28, hsize);
    return b;
  }

  struct Options {
    bool xmp = false;
    std::uint32_t tables = 8;      // tables of the directory
    std::uint32_t firstTable = 5;  // the table of the first directory image
    std::string reference = "images/a.tif";
    std::uint32_t tagAt = 0;  // a tag table position of its own (0: where it is written)
    std::string packet = kPacket;
    std::vector<std::string> fonts{};  // font specifications of a font table (table 7)
  };

  // A version-6 drawing of two pages whose image directory (table 4) lists an LC image, an
  // external reference and a second LC image marked as clipping mask.
  std::string File(const Options& o, const std::string& name = "job.gro") {
    Bytes b(512, 0);
    b[0] = 'F', b[1] = '1';
    Put16(b, 2, 6);
    Put16(b, 6, 10);
    Put16(b, 14, 2);
    Put32(b, 16, 2540);
    Put32(b, 24, 2540 * 2);
    Put32(b, 28, 2540 * 3);
    Put16(b, 60, 7);
    // The page table: entry 0 numbered 0 (itself), entry 1 numbered 9.
    Bytes pages(16, 0);
    Put16(pages, 8 + 4, 9);
    const std::size_t pagesAt = Append(b, pages);
    Put32(b, 80, 16);
    Put32(b, 84, static_cast<std::uint32_t>(pagesAt));
    const std::size_t lc1 = Append(b, Linework(1000)), lc2 = Append(b, Linework(3000));
    Bytes images(16 + 3 * 12, 0);
    Put32(images, 4, 3);
    Put32(images, 8, 12);
    auto entry = [&](int i) { return 16 + 12 * i; };
    Put16(images, entry(0), 0), Put16(images, entry(0) + 2, 0x3147), Put32(images, entry(0) + 8, o.firstTable);
    Put16(images, entry(1) + 4, 1), Put16(images, entry(1) + 6, static_cast<std::uint32_t>(o.reference.size()));
    Put16(images, entry(2), 1), Put16(images, entry(2) + 2, 0x3147), Put32(images, entry(2) + 8, 6);
    images.insert(images.end(), o.reference.begin(), o.reference.end());
    const std::size_t imagesAt = Append(b, images);
    Bytes dir(16 + 8 * o.tables, 0);
    Put32(dir, 4, o.tables);
    auto table = [&](std::uint32_t n, std::size_t at, std::size_t length) {
      if (n >= o.tables) return;
      Put32(dir, 16 + 8 * n, static_cast<std::uint32_t>(length));
      Put32(dir, 16 + 8 * n + 4, static_cast<std::uint32_t>(at));
    };
    table(4, imagesAt, images.size());
    table(5, lc1, 512);
    table(6, lc2, 512);
    if (!o.fonts.empty()) {
      // The font table: count, entry size, the entries (length, offset into the text area),
      // then the text area.
      Bytes fonts(16 + 8 * o.fonts.size(), 0);
      Put32(fonts, 4, static_cast<std::uint32_t>(o.fonts.size()));
      Put32(fonts, 8, 8);
      std::string text;
      for (std::size_t i = 0; i < o.fonts.size(); ++i) {
        Put32(fonts, 16 + 8 * i, static_cast<std::uint32_t>(o.fonts[i].size()));
        Put32(fonts, 16 + 8 * i + 4, static_cast<std::uint32_t>(text.size()));
        text += o.fonts[i];
      }
      fonts.insert(fonts.end(), text.begin(), text.end());
      const std::size_t fontsAt = Append(b, fonts);
      table(7, fontsAt, fonts.size());
    }
    const std::size_t dirAt = Append(b, dir);
    Put32(b, 112, static_cast<std::uint32_t>(dir.size()));
    Put32(b, 116, static_cast<std::uint32_t>(dirAt));
    if (o.xmp) {
      // The tag table: the packet (tag 122) and the smart identifier (tag 126), each placed
      // relative to the table.
      const std::string& packet = o.packet;
      Bytes tags(32, 0);
      Put16(tags, 0, 122), Put32(tags, 8, static_cast<std::uint32_t>(packet.size())), Put32(tags, 12, 32);
      Put16(tags, 16, 126), Put32(tags, 24, 4), Put32(tags, 28, static_cast<std::uint32_t>(32 + packet.size()));
      tags.insert(tags.end(), packet.begin(), packet.end());
      Bytes smart(4, 0);
      Put32(smart, 0, 4711);
      tags.insert(tags.end(), smart.begin(), smart.end());
      const std::size_t tagsAt = Append(b, tags);
      Put32(b, 120, 32);
      Put32(b, 124, o.tagAt ? o.tagAt : static_cast<std::uint32_t>(tagsAt));
    }
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
  }

  IOB_TImageProxy Detect(const std::string& path, QX_TInt32 level = IOB_TImageTicket::kFullInfo,
                         QX_TInt32 types = 127) {
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(path.c_str())), level, types);
    return proxy;
  }
  fs::path folder;
};

}  // namespace

TEST_F(Gro, FlavourByGeneratorAndExtension) {
  struct Case {
    unsigned generator;
    const char* file;
    const char* flavour;
  } cases[] = {{2, "/a/b.grr", "GRR"},     {2, "/a/b.GrR", "GRR"},  {2, "/a/b.gro", "GRA"},  {5, "/a/b.grr", "GRC"},
               {10, "/a/b.pla", "QX_PLA"}, {12, "/a/b.GRV", "GRV"}, {13, "/a/b.txt", "GRS"}, {14, "/a/b", "GRS"},
               {16, "/a/b.grz", "TCP"},    {0, "/a/b.grz", "GRZ"},  {3, "/a.grz/b", "GRO"}};
  for (const Case& c : cases)
    EXPECT_EQ(GRO_TContextPlugin::FlavourName(c.generator, QX_TURL::FromLocalName(QX_TString(c.file))), c.flavour)
        << c.generator << " " << c.file;
}

TEST_F(Gro, DirectoryImagesBecomeTicketsInOrder) {
  const std::string path = File({});
  IOB_TImageProxy proxy = Detect(path);
  // The GRO ticket and the two LC images of class 0; the external reference is no image here.
  ASSERT_EQ(proxy.Tickets().GetCount(), 3u);
  EXPECT_EQ(proxy.GetTicket(0)->FileFormat.ToUTF8(), std::string("GRS"));
  for (QX_TUInt32 i = 1; i <= 2; ++i) EXPECT_EQ(proxy.GetTicket(i)->FileFormat.ToUTF8(), std::string("QX_LC")) << i;
  EXPECT_DOUBLE_EQ(proxy.GetTicket(1)->HRealSize, 1.0);
  EXPECT_DOUBLE_EQ(proxy.GetTicket(2)->HRealSize, 3.0);

  // Linework images need the selection bit of value 16.
  EXPECT_EQ(Detect(path, IOB_TImageTicket::kFullInfo, 7).Tickets().GetCount(), 1u);
  // A directory of exactly four tables holds no images; a table number beyond the directory
  // ends the list.
  EXPECT_EQ(Detect(File({.tables = 4}, "four.gro")).Tickets().GetCount(), 1u);
  EXPECT_EQ(Detect(File({.firstTable = 40}, "beyond.gro")).Tickets().GetCount(), 1u);
}

TEST_F(Gro, FileTablesWithoutPacket) {
  const std::string path = File({});
  IOB_TImageProxy proxy = Detect(path);
  const IOB_TImageTicket& t = *proxy.GetTicket(0);
  EXPECT_EQ(t.NrPages, 2);
  EXPECT_EQ(t.MeasurementUnits, 3);
  EXPECT_DOUBLE_EQ(t.VRealSize, 2.0);
  EXPECT_DOUBLE_EQ(t.HRealSize, 3.0);
  const QX_TDict& d = t.ExtendedInfo();
  ASSERT_TRUE(d.HasKey("GRX.VShrink"));
  const QX_TArray* pages = Array(d["GRX.Pages"]);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ((*pages)[1].GetUInt32(), 1u);
  EXPECT_EQ((*pages)[2].GetUInt32(), 9u);
  EXPECT_FALSE(d.HasKey("SmartID"));
  // The directory's reference, resolved against the file's folder, at fill level 6 only.
  ASSERT_TRUE(t.ExternalRefs);
  ASSERT_EQ(t.ExternalRefs->GetCount(), 1u);
  const auto* ref = static_cast<const IOB_TReference*>(t.ExternalRefs->GetAt(0).DynamicCast("IOB_TReference"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->File().GetLocalName().ToUTF8(), (folder / "images/a.tif").string());
  EXPECT_EQ(ref->OriginalRef().ToUTF8(), std::string("images/a.tif"));
  EXPECT_FALSE(Detect(path, IOB_TImageTicket::kExtendedInfo).GetTicket(0)->ExternalRefs);

  // A name too long for a file name still gives a reference, with an empty URL.
  IOB_TImageProxy longer = Detect(File({.reference = std::string(1600, 'x')}, "long.gro"));
  const IOB_TImageTicket& l = *longer.GetTicket(0);
  ASSERT_TRUE(l.ExternalRefs);
  ASSERT_EQ(l.ExternalRefs->GetCount(), 1u);
  const auto* bad = static_cast<const IOB_TReference*>(l.ExternalRefs->GetAt(0).DynamicCast("IOB_TReference"));
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(bad->File().GetPath().IsEmpty());
}

// The packet's tarnodes (barcodes) reach the drawing's ticket with the rest of its job data.
TEST_F(Gro, PacketTarnodesReachTheTicket) {
  std::string packet = kPacket;
  const std::string list =
      R"(<tl:tarnodes xmlns:tl="http://ns.quor.org/xmp/tarnodelist/1.0/" xmlns:tn="http://ns.quor.org/xmp/tarnode/1.0/">)"
      R"(<rdf:Bag><rdf:li rdf:parseType="Resource"><tn:Type>EAN 13</tn:Type><tn:Code>400638133393</tn:Code></rdf:li>)"
      R"(</rdf:Bag></tl:tarnodes>)";
  const std::size_t end = packet.find("</rdf:Description>");
  ASSERT_NE(end, std::string::npos);
  packet.insert(end, list);
  IOB_TImageProxy proxy = Detect(File({.xmp = true, .packet = packet}));
  const QX_TDict& d = proxy.GetTicket(0)->ExtendedInfo();
  ASSERT_TRUE(d.HasKey("XMP.Bar.Code"));
  const QX_TArray* codes = Array(d["XMP.Bar.Code"]);
  ASSERT_NE(codes, nullptr);
  ASSERT_EQ(codes->GetCount(), 1);
  EXPECT_EQ(Text((*codes)[0]), "400638133393");
}

TEST_F(Gro, PacketComesBeforeTheFileTables) {
  IOB_TImageProxy proxy = Detect(File({.xmp = true}));
  const IOB_TImageTicket& t = *proxy.GetTicket(0);
  const QX_TDict& d = t.ExtendedInfo();
  // Size, margins and units from the packet; the header's shrink codes are not written.
  EXPECT_EQ(t.MeasurementUnits, 1);
  EXPECT_DOUBLE_EQ(t.VRealSize, 297);
  EXPECT_DOUBLE_EQ(t.HRealSize, 210);
  EXPECT_DOUBLE_EQ(t.MarginTop, 5);
  EXPECT_DOUBLE_EQ(t.MarginBottom, 6);
  EXPECT_DOUBLE_EQ(t.MarginLeft, 7);
  EXPECT_DOUBLE_EQ(t.MarginRight, 8);
  EXPECT_FALSE(d.HasKey("GRX.VShrink"));
  EXPECT_DOUBLE_EQ(Real(d["XMP.Dim.HShrink"]), 0.5);
  EXPECT_EQ(Text(d["XMP.Doc.Creator"]), "Quor 5.1");
  EXPECT_TRUE(d["XMP.IsTrapped"].GetBool());
  // The packet's page count and ranges; the page numbers still from the page table.
  EXPECT_EQ(t.NrPages, 3);
  EXPECT_EQ(d["Page.Ranges"].GetUInt32(), 2u);
  const QX_TArray* inks = Array(d["Page.Inks"]);
  ASSERT_NE(inks, nullptr);
  ASSERT_EQ(inks->GetCount(), 2);
  const QX_TArray* first = Array((*inks)[inks->GetLowerBound()]);
  const QX_TArray* second = Array((*inks)[inks->GetLowerBound() + 1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetCount(), 2);
  EXPECT_EQ(second->GetCount(), 0);
  const QX_TArray* layers = Array(d["XMP.Layer.Name"]);
  ASSERT_NE(layers, nullptr);
  EXPECT_EQ(Text((*layers)[layers->GetLowerBound()]), "Art");
  // Fonts from the packet, mapped.
  const QX_TArray* types = Array(d["Font.Types"]);
  const QX_TArray* locations = Array(d["Font.Locations"]);
  ASSERT_TRUE(types && locations);
  EXPECT_EQ(Text((*types)[types->GetLowerBound()]), "Tarno");
  EXPECT_EQ(Text((*locations)[locations->GetLowerBound()]), "Central");
  EXPECT_EQ(d["SmartID"].GetInt32(), 4711);
  // The packet's inks instead of the file's ink table; book inks outside the standard spot
  // book count as designer inks, the standard book's inks show under their book names.
  EXPECT_EQ(t.NrInks, 3);
  const QX_TArray* inkTypes = Array(d["Ink.Types"]);
  const QX_TArray* original = Array(d["Ink.OriginalNames"]);
  const QX_TArray* shapes = Array(d["Ink.DotShape"]);
  ASSERT_TRUE(inkTypes && original && shapes);
  EXPECT_EQ(Text((*inkTypes)[0]), "process");
  EXPECT_EQ(Text((*inkTypes)[1]), "wqz1000c");
  EXPECT_EQ(Text((*inkTypes)[2]), "designer");
  EXPECT_EQ(Text((*original)[1]), "VELMORA 185 C");
  EXPECT_EQ((*shapes)[0].GetUInt32(), 100000150u);
  EXPECT_EQ((*shapes)[1].GetUInt32(), 5u);
  EXPECT_EQ(Array(d["Ink.Attrs"]) ? (*Array(d["Ink.Attrs"]))[1].GetUInt32() : 0u, 2u);
  // The packet's external file replaces the directory's reference.
  ASSERT_TRUE(t.ExternalRefs);
  ASSERT_EQ(t.ExternalRefs->GetCount(), 1u);
  const auto* ref = static_cast<const IOB_TReference*>(t.ExternalRefs->GetAt(0).DynamicCast("IOB_TReference"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->MIMEType().ToUTF8(), std::string("image/tiff"));
  EXPECT_EQ(ref->File().GetLocalName().ToUTF8(), (folder / "images/a.tif").string());
}

TEST_F(Gro, DamagedTagTableIsLoggedAndIgnored) {
  // A tag table beyond the end of the file: the file's own tables stand.
  IOB_TImageProxy proxy = Detect(File({.xmp = true, .tagAt = 0x7FFFFFF0u}));
  const IOB_TImageTicket& t = *proxy.GetTicket(0);
  EXPECT_EQ(t.FileFormat.ToUTF8(), std::string("GRS"));
  EXPECT_EQ(t.NrPages, 2);
  EXPECT_TRUE(t.ExtendedInfo().HasKey("GRX.VShrink"));
  EXPECT_FALSE(t.ExtendedInfo().HasKey("SmartID"));
}

TEST_F(Gro, UnreadableValueOfThePacketLeavesTheFileTables) {
  // A page size the toolkit cannot read as a number: the header's geometry stands, the rest of
  // the packet is still taken.
  std::string packet = kPacket;
  packet.replace(packet.find("<zrGr:vsize>297"), 15, "<zrGr:vsize>tall");
  IOB_TImageProxy proxy = Detect(File({.xmp = true, .packet = packet}));
  const IOB_TImageTicket& t = *proxy.GetTicket(0);
  EXPECT_EQ(t.FileFormat.ToUTF8(), std::string("GRS"));
  EXPECT_DOUBLE_EQ(t.VRealSize, 2.0);
  EXPECT_TRUE(t.ExtendedInfo().HasKey("GRX.VShrink"));
  EXPECT_EQ(Text(t.ExtendedInfo()["XMP.Doc.Creator"]), "Quor 5.1");
}

namespace {
std::string g_fontTraces;
void HearFontTrace(const char* line) { g_fontTraces += line; }
}  // namespace

// Without QX_DATA_FONTS the central fonts folder comes from the configuration store's
// "qx_data_fonts" and stays in QX_DATA_FONTS; fonts the database does not know are listed
// "Not Found" with their files resolved against the drawing's folder or the central folder; a
// malformed specification is passed over; every step is traced.
TEST_F(Gro, FontTableFontsUnknownToTheDatabase) {
  const fs::path central = folder / "central";
  fs::create_directories(central);
  ::unsetenv("QX_DATA_FONTS");
  IOB_ICfs* store = IOB_CfsWrap();
  store->SetAt(QX_TString("Resources/QX_PROG_VELMORALIVE_V010/Resources/qx_data_fonts"),
               QX_TAny(QX_TString("qx_data_fonts_test")));
  const QX_TURL root = QX_TURL::FromLocalName(QX_TString(central.string().c_str()));
  store->SetAt(QX_TString("Resources/qx_data_fonts_test/RootDirectory"),
               QX_TAny(static_cast<const QX_IPackable&>(root)));
  fontdb_setSystemFonts(0);
  Options o;
  o.fonts = {"x;any;Lfile:./fonts/;1;a.pfb;MyFont;", "xany;Lfile:./fonts/;1;bad.pfb;Bad;", "",
             "x;any;Cfonts/;2;b.otf;B;"};
  const std::string path = File(o, "fonts.gro");
  setenv("QX_DEBUG_FLAGS", "4", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  LWQ_ReloadTraceFilter();
  g_fontTraces.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&HearFontTrace, nullptr, nullptr});
  IOB_TImageProxy proxy = Detect(path);
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  const char* set = std::getenv("QX_DATA_FONTS");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(std::string(set), central.string());
  const QX_TDict& d = proxy.GetTicket(0)->ExtendedInfo();
  const QX_TArray* names = Array(d["Font.Names"]);
  const QX_TArray* files = Array(d["Font.Files"]);
  const QX_TArray* types = Array(d["Font.Types"]);
  const QX_TArray* locations = Array(d["Font.Locations"]);
  ASSERT_TRUE(names && files && types && locations);
  ASSERT_EQ(names->GetCount(), 2);
  const QX_TInt32 f = names->GetLowerBound();
  EXPECT_EQ(Text((*names)[f]), "MyFont");
  EXPECT_EQ(Text((*types)[f]), "Type 1");
  EXPECT_EQ(Text((*locations)[f]), "Not Found");
  EXPECT_EQ(Text((*files)[f]), folder.string() + "/fonts/a.pfb");
  EXPECT_EQ(Text((*names)[f + 1]), "B");
  EXPECT_EQ(Text((*types)[f + 1]), "CID");
  EXPECT_EQ(Text((*files)[f + 1]), "file://" + central.string() + "/fonts/b.otf");
  for (const std::string& heard : {
           std::string("GRO_TContextPlugin::FontInfo(this="),
           std::string(", fpt_pos="),
           "LPCT_TContextPlugin::FontInfo: env. variable QX_DATA_FONTS set to \"" + central.string() + "\" \n",
           std::string("LPCT_TContextPlugin::FontInfo - fontspec=<x;any;Lfile:./fonts/;1;a.pfb;MyFont;> PFID=<"),
           std::string("LPCT_TContextPlugin::FontInfo - name=<MyFont>, filename=<file:./fonts/a.pfb>\n"),
       })
    EXPECT_NE(g_fontTraces.find(heard), std::string::npos) << heard << "\n" << g_fontTraces;
  EXPECT_EQ(g_fontTraces.find("name=<Bad>"), std::string::npos);
  ::unsetenv("QX_DATA_FONTS");
  while (fontdb_useCount() > 0) fontdb_exit();
}
