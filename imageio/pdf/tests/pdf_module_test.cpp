// The PDF module: documents made at test time by Ghostscript's pdfwrite (two Separation inks)
// and by hand, rewritten and checked by qpdf (thumbnails, preview streams, labels, layers, an
// identifier, encryption), scanned and described through the context and the detection core,
// and their thumbnails delivered line by line.
#include "../../glue/tests/iog_glue_walk.h"
#include "xmp_test_writer.h"

#include <eps/eps_ftd.h>
#include <pdf/pdf_acq.h>
#include <pdf/pdf_ftd_context.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_cache.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <pdflib/pdflib_calls.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/pdfmodule-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// A document of numbered objects written by hand and rewritten by qpdf (its cross reference
// rebuilt); qpdf's check must pass on the result.
std::string MakePdf(const std::string& name, const std::map<int, std::string>& objects, const std::string& trailer) {
  std::string body = "%PDF-1.4\n";
  for (const auto& [n, text] : objects) body += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
  body += "trailer\n" + trailer + "\n%%EOF\n";
  const std::string raw = Dir() + "/" + name + ".raw.pdf", out = Dir() + "/" + name + ".pdf";
  Write(raw, body);
  const int rc = Shell("qpdf '" + raw + "' '" + out + "'");
  EXPECT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << name;  // 3: rewritten with warnings (no xref)
  EXPECT_EQ(Shell("qpdf --check '" + out + "'"), 0) << name;
  return out;
}

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s = "<";
  for (std::uint8_t b : bytes) s += d[b >> 4], s += d[b & 15];
  return s + ">";
}

std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed * 31 + (i >> 5)) & 0xFF);
  return v;
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Three pages of 10 x 5 inches (the first trimmed by half an inch on every side, the second
// turned by 90 degrees) with thumbnails on the first two and preview streams on all three, page
// labels from 5, two layers (one off, one locked), an XMP packet and a file identifier.
struct Previews {
  std::string path;
  std::vector<std::uint8_t> rgb = Pattern(100 * 50 * 3, 1), indexed = Pattern(4 * 2, 2), table = Pattern(16 * 3, 3);
};

const Previews& Sample() {
  static const Previews p = [] {
    Previews s;
    for (auto& b : s.indexed) b &= 15;
    std::map<int, std::string> o;
    o[1] =
        "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /D /St 5 >>] >> /Metadata 12 0 R"
        " /OCProperties << /OCGs [10 0 R 11 0 R] /D << /OFF [10 0 R] /Locked [11 0 R] >> >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 15 0 R] /Count 3 >>";
    o[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 360] /TrimBox [36 36 684 324] /Contents 9 0 R"
        " /Resources << >> /Thumb 5 0 R /VornPNDNT 7 0 R >>";
    o[4] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 360] /Rotate 90 /Contents 9 0 R /Resources << >>"
        " /Thumb 6 0 R /VornPNDNT 8 0 R >>";
    o[15] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 360] /Contents 9 0 R /Resources << >> /VornPNDNT 16 0 R >>";
    o[5] = Stream("/Width 100 /Height 50 /BitsPerComponent 8 /ColorSpace /DeviceRGB", Bytes(s.rgb));
    o[6] = Stream("/Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 15 " + Hex(s.table) + "]",
                  Bytes(s.indexed));
    o[7] = Stream(
        "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/DeviceN [/Cyan /Magenta /Yellow /Black]"
        " /DeviceCMYK 13 0 R]",
        Bytes(Pattern(16, 4)));
    o[8] = Stream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /All /DeviceCMYK 14 0 R]",
                  Bytes(Pattern(2, 5)));
    o[16] = Stream(
        "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [/Cyan /Magenta /Black /Yellow]"
        " /DeviceCMYK 13 0 R]",
        Bytes(Pattern(4, 6)));
    o[9] = Stream("", "0 0 1 rg 10 10 100 100 re f");
    o[10] = "<< /Type /OCG /Name (Layer A) >>";
    o[11] = "<< /Type /OCG /Name (Layer B) >>";
    // The job the document belongs to, in the basic job schema.
    o[12] = Stream("/Type /Metadata /Subtype /XML",
                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF"
                   " xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
                   " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Quor Export 2'>"
                   "<xmpBJ:JobRef xmlns:xmpBJ='http://ns.adobe.com/xap/1.0/bj/'"
                   " xmlns:stLoc='http://ns.adobe.com/xap/1.0/sType/DataLocation#'><rdf:Bag>"
                   "<rdf:li rdf:parseType='Resource'><stLoc:name>Brochure</stLoc:name><stLoc:id>J-9</stLoc:id>"
                   "</rdf:li></rdf:Bag></xmpBJ:JobRef></rdf:Description></rdf:RDF></x:xmpmeta>");
    o[13] = Stream("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ }");
    o[14] = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>";
    s.path = MakePdf("previews", o, "<< /Root 1 0 R /Size 17 /ID [<0A0B> <0102030405>] >>");
    return s;
  }();
  return p;
}

// The hash of the second identifier element as qpdf shows the trailer.
std::uint32_t TrailerIdHash(const std::string& path) {
  std::string out;
  if (FILE* p = ::popen(("qpdf --show-object=trailer '" + path + "'").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  const std::size_t id = out.find("/ID");
  const std::size_t a = out.find('<', out.find('>', id) + 1), b = out.find('>', a);
  EXPECT_NE(id, std::string::npos) << out;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = a + 1; i + 1 < b; i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(out.substr(i, 2), nullptr, 16)));
  EXPECT_FALSE(bytes.empty());
  return PDF_HashBytes(bytes.data(), bytes.size());
}

// The ticket of one index, through a context made as the detector makes it.
struct Described {
  QX_TInt32 result = -1;
  IOB_TImageTicket ticket;
};

std::string Str(const QX_TAny& v) {
  const auto* s = static_cast<const QX_TString*>(v.DynamicCast("QX_TString"));
  return s ? std::string(s->ToUTF8()) : std::string("(not a text)");
}

// The data tree the PDF library starts from (its resource folders) and its scratch folder.
void LibraryFolders() {
  const std::string root = Dir() + "/data";
  for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
    std::filesystem::create_directories(std::filesystem::path(root) / sub);
  std::filesystem::create_directories(Dir() + "/tmp");
  setenv("QX_DAT", root.c_str(), 1);
  setenv("QX_TMP", (Dir() + "/tmp").c_str(), 1);
}

class PdfModule : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryFolders();
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PDF_IMODULE__());
  }

  static std::unique_ptr<PDF_TContextPlugin> Context(const QX_TURL& url,
                                                     QX_TInt32 level = IOB_TImageTicket::kFullInfo) {
    static PDF_TContextFTD plugin(QX_TString("PDF_TFTD"));
    static const std::uint8_t kHead[16] = {'%', 'P', 'D', 'F'};
    IOB_TMemoryBuffer head(kHead, 16, 0);
    return std::make_unique<PDF_TContextPlugin>(&plugin, url, head, level, 0x7F, QX_TList());
  }
  static std::string TextAt(const QX_TDict& d, const char* key, int i) {
    const QX_TArray* a = static_cast<const QX_TArray*>(d.Find(QX_TString(key))->DynamicCast("QX_TArray"));
    return Str((*a)[a->GetLowerBound() + i]);
  }
  static const QX_TArray& ArrayAt(const QX_TDict& d, const char* key) {
    return *static_cast<const QX_TArray*>(d.Find(QX_TString(key))->DynamicCast("QX_TArray"));
  }
};

TEST_F(PdfModule, GlueTableNamesEveryClassWithItsParent) {
  ASSERT_TRUE(IOG_RegisterTable(PDF_GlueTable()));
  std::set<std::string> walked;
  for (const IOG_TGlueEntry& e : PDF_GlueTable()) {
    iogtest::CheckDescriptor(e);
    walked.insert(e.name);
  }
  for (const char* name : {"PDF_EFTD", "PDF_EFTDInternal", "PDF_EFTDUnknownImageLevel", "PDF_EImage",
                           "PDF_EImageCompressedDataCorrupted", "PDF_EAcq", "PDF_EAcqWronImageType", "PDF_TContextFTD",
                           "PDF_TContextPlugin", "PDF_TImage", "PDF_TFactory", "PDF_TPixelDataTransfer"})
    EXPECT_EQ(walked.count(name), 1u) << name;
  // The registry makes an empty image, plug-in and factory, and refuses a context or transfer
  // without its file.
  EXPECT_NE(std::unique_ptr<QX_TObject>(QX_TClassInfo::Find("PDF_TImage")->CreateInstance()), nullptr);
  EXPECT_ANY_THROW(std::unique_ptr<QX_TObject>(QX_TClassInfo::Find("PDF_TContextPlugin")->CreateInstance()));
  EXPECT_ANY_THROW(std::unique_ptr<QX_TObject>(QX_TClassInfo::Find("PDF_TPixelDataTransfer")->CreateInstance()));
  // The factory is made empty: it offers no pixel data (its empty ticket has no file), so a
  // request is refused.
  std::unique_ptr<QX_TObject> made(QX_TClassInfo::Find("PDF_TFactory")->CreateInstance());
  ASSERT_NE(made, nullptr);
  auto* factory = dynamic_cast<PDF_TFactory*>(made.get());
  ASSERT_NE(factory, nullptr);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
  EXPECT_THROW(delete factory->PixelData(request), ACQ_EProducerCannotSetRequestedParameters);
  EXPECT_STREQ(FTD_PluginExtMap(QX_TString("PDF_TFTD")),
               "PDF:pdf,PDF;PDFSC:pdf,PDF;PDFSTA:pdfsta,PDFSTA;PDFPLA:pdfpla,PDFPLA;AICS:ai,AI");
}

TEST_F(PdfModule, TwoSeparationInksFromGhostscriptAreReported) {
  const std::string ps = Dir() + "/sep.ps", pdf = Dir() + "/sep.pdf";
  Write(ps,
        "%!PS\n<< /PageSize [200 100] >> setpagedevice\n"
        "/one [/Separation /SpotOne /DeviceCMYK {0 exch 0 0}] def\n"
        "/two [/Separation (Spot Two) cvn /DeviceCMYK {0 0 3 -1 roll 0}] def\n"
        "one setcolorspace 1 setcolor 10 10 50 50 rectfill 0.5 0 0 0 setcmykcolor 100 10 50 50 rectfill showpage\n"
        "one setcolorspace 0.5 setcolor 10 10 50 50 rectfill 0.5 0 0 0 setcmykcolor 100 10 50 50 rectfill showpage\n"
        "two setcolorspace 1 setcolor 10 10 50 50 rectfill showpage\n");
  ASSERT_EQ(Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "'"), 0);

  auto context = Context(Url(pdf));
  IOB_TImageTicket t;
  ASSERT_EQ(context->ImageInfo(t, 0), 0);
  const QX_TUInt16 nrInks = t.NrInks;
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "PDF");
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "PDF_TFactory");
  EXPECT_EQ(t.ImageSubtype, 3);
  EXPECT_EQ(t.NrPages, 3);
  const QX_TDict& info = *t.ExtendedInfoDict;
  std::vector<std::string> originals, books;
  for (int i = 0; i < t.NrInks; ++i) {
    originals.push_back(TextAt(info, "Ink.OriginalNames", i));
    books.push_back(TextAt(info, "Ink.Types", i));
  }
  // Both spot inks, by the names the file gives them, besides process inks of the grey page.
  int one = -1, two = -1;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    if (originals[i] == "SpotOne") one = static_cast<int>(i);
    if (originals[i] == "Spot Two") two = static_cast<int>(i);
    if (books[i] == "process") {
      EXPECT_TRUE(originals[i] == "Cyan" || originals[i] == "Magenta" || originals[i] == "Yellow" ||
                  originals[i] == "Black")
          << originals[i];
    }
  }
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  EXPECT_LT(one, two);  // numbered in the order of first use
  // Spot One's colour at full tint is its tint transform's magenta.
  const QX_TArray& g = ArrayAt(info, "Ink.G");
  EXPECT_LT(g[g.GetLowerBound() + one].GetDouble(), 0.5);
  // Pages 1 and 2 use the same inks, page 3 only Spot Two.
  EXPECT_EQ(ACQ_IntegerOf(*info.Find(QX_TString("Page.Ranges"))), 2);
  const QX_TArray& starts = ArrayAt(info, "Page.Start");
  const QX_TArray& ends = ArrayAt(info, "Page.End");
  EXPECT_EQ(ACQ_IntegerOf(starts[starts.GetLowerBound()]), 0);
  EXPECT_EQ(ACQ_IntegerOf(ends[ends.GetLowerBound()]), 1);
  EXPECT_EQ(ACQ_IntegerOf(starts[starts.GetLowerBound() + 1]), 2);
  const QX_TArray& inks = ArrayAt(info, "Page.Inks");
  const QX_TArray& last = *static_cast<const QX_TArray*>(inks[inks.GetLowerBound() + 1].DynamicCast("QX_TArray"));
  ASSERT_EQ(last.GetCount(), 1);
  EXPECT_EQ(ACQ_IntegerOf(last[last.GetLowerBound()]), two + 1);
  IOB_TImageTicket none;
  EXPECT_EQ(context->ImageInfo(none, 1), 4);  // no thumbnails

  // The same through the detection core, by the magic table.
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(pdf), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  EXPECT_EQ(std::string(proxy.GetTicket(0)->ImageProcessor.ToUTF8()), "PDF_TFactory");
  EXPECT_EQ(std::string(proxy.GetTicket(0)->FileFormatVersion.ToUTF8()), "1.7");
  EXPECT_EQ(proxy.GetTicket(0)->NrInks, nrInks);
}

TEST_F(PdfModule, ScanReadsThePagesTheirPreviewsAndTheDocument) {
  const Previews& s = Sample();
  auto context = Context(Url(s.path));
  IOB_TImageTicket t;
  ASSERT_EQ(context->ImageInfo(t, 0), 0);
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "1.4");
  EXPECT_EQ(t.ImageType, 3);
  EXPECT_EQ(t.RelatedIndex, -1);
  EXPECT_EQ(Str(*t.InternalInfo.Find(QX_TString("ODL"))), "full");
  EXPECT_EQ(Str(*t.InternalInfo.Find(QX_TString("Acquire"))), "none");
  // Size from the trim box, margins to the media box, in inches.
  EXPECT_DOUBLE_EQ(t.HRealSize, 9.0);
  EXPECT_DOUBLE_EQ(t.VRealSize, 4.0);
  EXPECT_DOUBLE_EQ(t.MarginTop, 0.5);
  EXPECT_DOUBLE_EQ(t.MarginRight, 0.5);
  EXPECT_EQ(t.MeasurementUnits, 3);
  const QX_TDict& info = *t.ExtendedInfoDict;
  // Labels from 5; the identifier's second element (qpdf writes a new one) as qpdf reads it,
  // folded into 32 bits.
  const QX_TArray& pages = ArrayAt(info, "GRX.Pages");
  ASSERT_EQ(pages.GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ACQ_IntegerOf(pages[pages.GetLowerBound() + i]), 5 + i);
  EXPECT_EQ(static_cast<std::uint32_t>(ACQ_IntegerOf(*info.Find(QX_TString("SmartID")))), TrailerIdHash(s.path));
  // Layer A is off (not printable), Layer B locked.
  EXPECT_EQ(TextAt(info, "XMP.Layer.Name", 0), "Layer A");
  EXPECT_EQ(TextAt(info, "XMP.Layer.Name", 1), "Layer B");
  const QX_TArray& printable = ArrayAt(info, "XMP.Layer.Printable");
  const QX_TArray& locked = ArrayAt(info, "XMP.Layer.Locked");
  EXPECT_FALSE(printable[printable.GetLowerBound()].GetBool());
  EXPECT_TRUE(printable[printable.GetLowerBound() + 1].GetBool());
  EXPECT_FALSE(locked[locked.GetLowerBound()].GetBool());
  EXPECT_TRUE(locked[locked.GetLowerBound() + 1].GetBool());
  EXPECT_NE(context->XMPPacket().find("xmpmeta"), std::string::npos);
  // The packet's job metadata.
  ASSERT_NE(info.Find(QX_TString("XMP.Job.Name")), nullptr);
  EXPECT_EQ(Str(*info.Find(QX_TString("XMP.Job.Name"))), "Brochure");
  EXPECT_EQ(Str(*info.Find(QX_TString("XMP.Job.ID"))), "J-9");

  // Five previews: thumbnail and stream of page 0, of page 1, the stream of page 2.
  struct Want {
    QX_TInt32 type, encoding, page;
    QX_TUInt32 rows, columns;
    QX_TUInt16 inks;
  };
  const Want want[] = {
      {2, 10, 0, 50, 100, 3}, {1, 11, 0, 2, 2, 4}, {2, 3, 1, 2, 4, 3}, {1, 16, 1, 1, 2, 0}, {1, 16, 2, 1, 1, 4}};
  for (int i = 0; i < 5; ++i) {
    IOB_TImageTicket p;
    ASSERT_EQ(context->ImageInfo(p, i + 1), 0) << i;
    EXPECT_EQ(p.ImageType, want[i].type) << i;
    EXPECT_EQ(p.ChannelEncoding, want[i].encoding) << i;
    EXPECT_EQ(ACQ_IntegerOf(*p.ExtendedInfoDict->Find(QX_TString("PDF.PreviewNdx"))), want[i].page) << i;
    EXPECT_EQ(p.NrRows, want[i].rows) << i;
    EXPECT_EQ(p.NrColumns, want[i].columns) << i;
    EXPECT_EQ(p.NrInks, want[i].inks) << i;
    EXPECT_EQ(p.NrPages, 1);
    EXPECT_EQ(p.RelatedIndex, 0);
  }
  IOB_TImageTicket p;
  ASSERT_EQ(context->ImageInfo(p, 1), 0);
  EXPECT_DOUBLE_EQ(p.HResolution, 100 / 9.0);  // columns over the trimmed width
  ASSERT_EQ(context->ImageInfo(p, 5), 0);
  EXPECT_EQ(TextAt(*p.ExtendedInfoDict, "Ink.Names", 2), "black");  // Black resolves to the process ink
  EXPECT_EQ(TextAt(*p.ExtendedInfoDict, "Ink.Names", 3), "yellow");
  EXPECT_EQ(context->ImageInfo(p, 6), 4);
  EXPECT_EQ(context->ImageInfo(p, 7), 4);
  // At fill level FileType only the document's format and version.
  auto light = Context(Url(s.path), IOB_TImageTicket::kFileType);
  ASSERT_EQ(light->ImageInfo(p, 0), 0);
  EXPECT_EQ(p.FillLevel, IOB_TImageTicket::kFileType);
  EXPECT_TRUE(light->Previews().empty());
}

TEST_F(PdfModule, ColourantNamesThatAreNotUTF8AreReadAsLatin1) {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << >> /VornPNDNT 4 0 R >>";
  o[4] = Stream("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /Caf#E9 /DeviceCMYK 5 0 R]", "x");
  o[5] = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";
  const std::string pdf = MakePdf("latin1", o, "<< /Root 1 0 R /Size 6 >>");
  auto context = Context(Url(pdf));
  IOB_TImageTicket t;
  ASSERT_EQ(context->ImageInfo(t, 1), 0);
  EXPECT_EQ(t.ChannelEncoding, 8);
  EXPECT_EQ(TextAt(*t.ExtendedInfoDict, "Ink.Names", 0), "Caf\xC3\xA9");
}

// FTD_CACHE_STRATEGY set for one scope and the value before it (or its absence) put back, the
// strategy read again both times: the tests after it see the strategy they would alone.
class CacheStrategy {
 public:
  explicit CacheStrategy(const char* value) {
    if (const char* v = std::getenv("FTD_CACHE_STRATEGY")) saved_ = v;
    setenv("FTD_CACHE_STRATEGY", value, 1);
    FTD_ResetCacheStrategyForTesting();
  }
  ~CacheStrategy() {
    if (saved_)
      setenv("FTD_CACHE_STRATEGY", saved_->c_str(), 1);
    else
      unsetenv("FTD_CACHE_STRATEGY");
    FTD_ResetCacheStrategyForTesting();
  }
  CacheStrategy(const CacheStrategy&) = delete;
  CacheStrategy& operator=(const CacheStrategy&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Every trace, log and report line while the sinks are held.
std::string g_heard;
void Hear(const char* line) { g_heard += line; }

// With every trace on, detection of an encrypted document through the core (the cache asked
// first, then the module) and the module's own scan print the URL, never its password.
TEST_F(PdfModule, NoPasswordReachesATrace) {
  const std::string enc = Dir() + "/enc_traced.pdf";
  ASSERT_EQ(Shell("qpdf --encrypt secret owner 256 -- '" + Sample().path + "' '" + enc + "'"), 0);
  QX_TURL url = Url(enc);
  url.SetParameter(QX_TString("password"), QX_TString("secret"));
  const CacheStrategy strategy("3");
  setenv("QX_DEBUG_FLAGS", "0xffffffff", 1);
  setenv("QX_DEBUG_LEVEL", "255", 1);
  LWQ_ReloadTraceFilter();
  g_heard.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&Hear, &Hear, &Hear});
  std::string processor;
  for (int pass = 0; pass < 2; ++pass) {
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
    if (proxy.GetTicket(0)) processor = proxy.GetTicket(0)->ImageProcessor.ToUTF8();
  }
  IOB_TImageTicket t;
  Context(url)->ImageInfo(t, 1);
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  EXPECT_EQ(processor, "PDF_TFactory");
  EXPECT_NE(g_heard.find("enc_traced.pdf"), std::string::npos) << g_heard.substr(0, 3000);  // the traces were heard
  EXPECT_EQ(g_heard.find("secret"), std::string::npos);
}

TEST_F(PdfModule, PasswordOfTheUrlOpensAnEncryptedDocument) {
  const std::string enc = Dir() + "/enc.pdf";
  ASSERT_EQ(Shell("qpdf --encrypt secret owner 256 -- '" + Sample().path + "' '" + enc + "'"), 0);
  QX_TURL url = Url(enc);
  url.SetParameter(QX_TString("password"), QX_TString("secret"));
  auto context = Context(url);
  IOB_TImageTicket t;
  EXPECT_EQ(context->ImageInfo(t, 0), 7);
  EXPECT_TRUE(context->NeedsPassword());
  EXPECT_EQ(context->ImageInfo(t, 1), 7);
  EXPECT_EQ(t.NrColumns, 100u);
  // The trace form of the URL keeps the password out.
  EXPECT_EQ(PDF_TraceURL(url).find("secret"), std::string::npos);
  EXPECT_NE(PDF_TraceURL(url).find("password"), std::string::npos);
  // Through the detection core: a URL with a password leaves no cache record (which would keep
  // the URL), a plain one does.
  {
    const CacheStrategy strategy("3");
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
    ASSERT_NE(proxy.GetTicket(0), nullptr);
    EXPECT_EQ(std::string(proxy.GetTicket(0)->ImageProcessor.ToUTF8()), "PDF_TFactory");
    IOB_TImageProxy cached;
    EXPECT_FALSE(FTD_CacheRead(url, cached, 7));
    EXPECT_FALSE(FTD_CacheRead(Url(enc), cached, 7));
    const std::string plain = Dir() + "/plain-copy.pdf";
    std::filesystem::copy_file(Sample().path, plain, std::filesystem::copy_options::overwrite_existing);
    IOB_TImageProxy p2;
    core.FillImageProxyFromURL(p2, Url(plain), IOB_TImageTicket::kFullInfo, 7);
    IOB_TImageProxy cached2;
    EXPECT_TRUE(FTD_CacheRead(Url(plain), cached2, 7));
    // The same record under a URL with a password is not written.
    QX_TURL secret = Url(plain);
    secret.SetParameter(QX_TString("password"), QX_TString("secret"));
    IOB_TImageProxy p3(p2);
    p3.SetURL(secret);
    FTD_CacheWrite(p3, 7, 3);
    IOB_TImageProxy cached3;
    EXPECT_FALSE(FTD_CacheRead(secret, cached3, 7));
  }
  // A wrong or no password scans nothing.
  QX_TURL wrong = Url(enc);
  wrong.SetParameter(QX_TString("password"), QX_TString("guess"));
  EXPECT_EQ(Context(wrong)->ImageInfo(t, 0), 1);
  EXPECT_EQ(Context(Url(enc))->ImageInfo(t, 0), 1);
  // Not a PDF at all.
  const std::string junk = Dir() + "/junk.pdf";
  Write(junk, "%PDF-1.4\nnothing here\n");
  EXPECT_EQ(Context(Url(junk))->ImageInfo(t, 0), 1);
}

TEST_F(PdfModule, ColourantNamesGoThroughTheCacheOfSixtyFour) {
  char book[256], ink[256];
  PDF_ResolveInkName("MAGENTA", book, ink);
  EXPECT_STREQ(book, "process");
  EXPECT_STREQ(ink, "magenta");
  const std::uint64_t before = PDF_InkLookups();
  PDF_ResolveInkName("Cache Spot 0", book, ink);
  EXPECT_STREQ(ink, "Cache Spot 0");  // unknown to the colour database: its own name
  EXPECT_STREQ(book, "");
  PDF_ResolveInkName("Cache Spot 0", book, ink);
  EXPECT_EQ(PDF_InkLookups(), before + 1);  // the second time from the cache
  for (int i = 1; i <= 64; ++i) PDF_ResolveInkName(("Cache Spot " + std::to_string(i)).c_str(), book, ink);
  EXPECT_EQ(PDF_InkLookups(), before + 65);
  PDF_ResolveInkName("Cache Spot 0", book, ink);  // overwritten by the 65th: looked up again
  EXPECT_EQ(PDF_InkLookups(), before + 66);
  PDF_ResolveInkName("Cache Spot 64", book, ink);
  EXPECT_EQ(PDF_InkLookups(), before + 66);
  EXPECT_EQ(PDF_HashBytes(reinterpret_cast<const std::uint8_t*>("\x01\x02\x03\x04\x05"), 5), 0x04030204u);
}

// ---- Acquisition ----------------------------------------------------------------------------

std::unique_ptr<ACQ_TPixelDataTransfer> Transfer(PDF_TFactory& factory, const QX_TDict& parameters = QX_TDict()) {
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  request.parameters = parameters;
  return std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request));
}

// The ticket of one image as the context describes it, made valid against its file.
IOB_TImageTicket TicketOf(const std::string& path, QX_TInt32 index) {
  static PDF_TContextFTD plugin(QX_TString("PDF_TFTD"));
  static const std::uint8_t kHead[16] = {'%', 'P', 'D', 'F'};
  IOB_TMemoryBuffer head(kHead, 16, 0);
  PDF_TContextPlugin context(&plugin, Url(path), head, IOB_TImageTicket::kFullInfo, 0x7F, QX_TList());
  IOB_TImageTicket t;
  t.File = Url(path);
  EXPECT_EQ(context.ImageInfo(t, index), 0) << index;
  t.File = Url(path);
  t.ImagePosition = static_cast<QX_TUInt8>(index);
  t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
  return t;
}

// A document of `pages` pages: the first paints with the spot ink "SpotOne", every later one
// with "Spot Two"; the later pages share their content and resources.
std::string ManyPages(const std::string& name, int pages) {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
  o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  o[3] = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";
  o[4] = "<< /ColorSpace << /CS0 [/Separation /SpotOne /DeviceCMYK 3 0 R] >> >>";
  o[5] = "<< /ColorSpace << /CS0 [/Separation /Spot#20Two /DeviceCMYK 3 0 R] >> >>";
  o[6] = Stream("", "/CS0 cs 1 scn 10 10 50 50 re f");
  for (int i = 0; i < pages; ++i)
    o[10 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 72] /Resources " + std::string(i == 0 ? "4" : "5") +
                " 0 R /Contents 6 0 R >>";
  return MakePdf(name, o, "<< /Root 1 0 R /Size " + std::to_string(10 + pages) + " >>");
}

TEST_F(PdfModule, DocumentsOfFiveThousandPagesAreScannedByTheirFirstPage) {
  struct Case {
    int pages;
    bool everyPage;
  };
  for (const Case c : {Case{4999, true}, Case{5000, false}}) {
    const std::string pdf = ManyPages("pages" + std::to_string(c.pages), c.pages);
    auto context = Context(Url(pdf));
    IOB_TImageTicket t;
    ASSERT_EQ(context->ImageInfo(t, 0), 0) << c.pages;
    EXPECT_EQ(t.NrPages, c.pages);
    // The size and the first page's inks come from page 0 either way.
    EXPECT_DOUBLE_EQ(t.HRealSize, 2.0);
    EXPECT_DOUBLE_EQ(t.VRealSize, 1.0);
    const QX_TDict& info = *t.ExtendedInfoDict;
    if (c.everyPage) {
      ASSERT_EQ(t.NrInks, 2) << c.pages;
      EXPECT_EQ(TextAt(info, "Ink.OriginalNames", 0), "SpotOne");
      EXPECT_EQ(TextAt(info, "Ink.OriginalNames", 1), "Spot Two");
      ASSERT_NE(info.Find(QX_TString("Page.Ranges")), nullptr);
      EXPECT_EQ(ACQ_IntegerOf(*info.Find(QX_TString("Page.Ranges"))), 2);
      const QX_TArray& ends = ArrayAt(info, "Page.End");
      EXPECT_EQ(ACQ_IntegerOf(ends[ends.GetLowerBound() + 1]), c.pages - 1);
    } else {
      // No per-page inks nor page ranges of a document this long.
      EXPECT_EQ(t.NrInks, 0);
      EXPECT_EQ(info.Find(QX_TString("Ink.Names")), nullptr);
      EXPECT_EQ(info.Find(QX_TString("Page.Ranges")), nullptr);
    }
    // No previews were gathered for so many pages: index 1 is no image.
    IOB_TImageTicket none;
    EXPECT_EQ(context->ImageInfo(none, 1), 4);
  }
}

TEST_F(PdfModule, EmbedUrlsReadTheFileThatHoldsTheDocument) {
  const Previews& s = Sample();
  const std::vector<char> bytes = [&] {
    std::ifstream in(s.path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }();
  QX_TURL embed = IOB_MakeEmbedURL(Url(s.path), static_cast<QX_TUInt32>(bytes.size()), 0, 0);
  ASSERT_EQ(std::string(embed.GetScheme().ToUTF8()), "embed");
  embed.SetParameter(QX_TString("password"), QX_TString("hush"));
  // The trace form of an embed URL keeps its password out too.
  EXPECT_EQ(PDF_TraceURL(embed).find("hush"), std::string::npos);
  auto plain = Context(Url(s.path));
  auto held = Context(embed);
  IOB_TImageTicket a, b;
  ASSERT_EQ(plain->ImageInfo(a, 0), 0);
  ASSERT_EQ(held->ImageInfo(b, 0), 0);
  EXPECT_EQ(b.NrPages, a.NrPages);
  EXPECT_EQ(b.NrInks, a.NrInks);
  EXPECT_DOUBLE_EQ(b.HRealSize, a.HRealSize);
  IOB_TImageTicket a1, b1;
  ASSERT_EQ(plain->ImageInfo(a1, 1), 0);
  ASSERT_EQ(held->ImageInfo(b1, 1), 0);
  EXPECT_EQ(b1.NrRows, a1.NrRows);

  // A thumbnail through an embed URL delivers the lines of the file's; a region whose start
  // does not fit in 31 bits delivers nothing, and its transfer cannot restart.
  IOB_TImageTicket thumb = TicketOf(s.path, 1);
  PDF_TFactory direct(thumb);
  auto expected = Transfer(direct);
  thumb.File = IOB_MakeEmbedURL(Url(s.path), static_cast<QX_TUInt32>(bytes.size()), 0, 0);
  PDF_TFactory viaEmbed(thumb);
  auto got = Transfer(viaEmbed);
  ACQ_TBufferList *l1 = nullptr, *l2 = nullptr;
  QX_TUInt32 rows = 0;
  while (expected->GetNext(l1)) {
    ASSERT_EQ(got->GetNext(l2), 1) << rows;
    for (QX_TUInt32 x = 0; x < expected->ImageInfo()->columns; ++x) ASSERT_EQ((*l2)[0][x], (*l1)[0][x]) << rows;
    ++rows;
  }
  EXPECT_EQ(got->GetNext(l2), 0);
  EXPECT_EQ(rows, a1.NrRows);
  delete l1;
  delete l2;
  thumb.File = IOB_MakeEmbedURL(Url(s.path), static_cast<QX_TUInt32>(bytes.size()), 0x80000000u, 0);
  PDF_TFactory far(thumb);
  auto nothing = Transfer(far);
  ACQ_TBufferList* l3 = nullptr;
  EXPECT_EQ(nothing->GetNext(l3), 0);
  EXPECT_FALSE(nothing->Restart());
  delete l3;
}

// PostScript whose header names a PDF version is handed to this module by the EPS module's
// magic table; the document behind the header line scans as the PDF itself.
TEST_F(PdfModule, PostScriptHeaderNamingAPdfVersionIsThisModules) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const Previews& s = Sample();
  std::ifstream in(s.path, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), {});
  const std::string wrapped = Dir() + "/wrapped.ps";
  Write(wrapped, "%!PS-Adobe-3.0 PDF-1.4\n" + pdf);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(wrapped), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  EXPECT_EQ(std::string(proxy.GetTicket(0)->FileFormat.ToUTF8()), "PDF");
  EXPECT_EQ(proxy.GetTicket(0)->NrPages, 3);
}

TEST_F(PdfModule, ThumbnailsComeLineByLine) {
  const Previews& s = Sample();
  IOB_TImageTicket t = TicketOf(s.path, 1);
  PDF_TFactory factory(t);
  QX_TDict parameters;
  parameters.Set("PreviewPage", QX_TAny(QX_TUInt32{2}));  // ignored: the ticket names its page
  auto transfer = Transfer(factory, parameters);
  ASSERT_EQ(transfer->PlaneInfo()->Count(), 3);
  ACQ_TBufferList* list = nullptr;
  QX_TUInt32 rows = 0;
  for (; transfer->GetNext(list); ++rows)
    for (QX_TUInt32 x = 0; x < 100; ++x)
      for (QX_TUInt32 k = 0; k < 3; ++k) ASSERT_EQ((*list)[k][x], s.rgb[(rows * 100 + x) * 3 + k]) << rows << " " << x;
  EXPECT_EQ(rows, 50u);
  ASSERT_TRUE(transfer->Restart());
  ASSERT_EQ(transfer->GetNext(list), 1);
  EXPECT_EQ((*list)[1][0], s.rgb[1]);
  delete list;

  // The indexed thumbnail of page 1: its palette of hival + 1 colours, the indices as lines.
  IOB_TImageTicket indexed = TicketOf(s.path, 3);
  ASSERT_EQ(indexed.ChannelEncoding, 3);
  PDF_TFactory f2(indexed);
  auto t2 = Transfer(f2);
  ASSERT_NE(t2->PaletteInfo(), nullptr);
  EXPECT_EQ(t2->PaletteInfo()->colors, 16u);
  EXPECT_EQ(t2->PaletteInfo()->GetColor(15)[2], s.table[47]);
  list = nullptr;
  ASSERT_EQ(t2->GetNext(list), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ((*list)[0][x], s.indexed[static_cast<std::size_t>(x)]);
  delete list;

  // The document ticket asked for without a page: the missing preview index.
  IOB_TImageTicket document = TicketOf(s.path, 0);
  PDF_TFactory f3(document);
  EXPECT_THROW(Transfer(f3), IOB_EImageTicketKeyNotFound);
}

// A caller's list too small for a line of the thumbnail is refused and the line stays to be read.
TEST_F(PdfModule, AListTooSmallForALineIsRefusedAndTheLineKept) {
  const Previews& s = Sample();
  IOB_TImageTicket t = TicketOf(s.path, 1);
  PDF_TFactory factory(t);
  auto transfer = Transfer(factory);
  std::unique_ptr<ACQ_TBufferList> small(transfer->NewBufferList(50));
  ACQ_TBufferList* given = small.get();
  EXPECT_THROW(transfer->GetNext(given), ACQ_EProducerBufferListToSmall);
  EXPECT_EQ(transfer->NextRegion()->t, 0u);
  ACQ_TBufferList* list = nullptr;
  ASSERT_EQ(transfer->GetNext(list), 1);
  std::unique_ptr<ACQ_TBufferList> owned(list);
  for (QX_TUInt32 x = 0; x < 100; ++x)
    for (QX_TUInt32 k = 0; k < 3; ++k) EXPECT_EQ((*list)[k][x], s.rgb[x * 3 + k]) << x;
}

// The library's drawing as a stand-in draws it: the page box mapped by the matrix, painted 200.
std::size_t PaintBox(PDPage page, ASCab, const double m[6], const ASFixedRect& dest, std::uint8_t* buffer,
                     std::size_t) {
  const int W = static_cast<int>(ASFixedToFloat(dest.right)), H = static_cast<int>(ASFixedToFloat(dest.top));
  const std::size_t stride = (static_cast<std::size_t>(W) * 24 + 31) / 32 * 4;
  if (!buffer) return stride * static_cast<std::size_t>(H);
  ASFixedRect box;
  PDPageGetMediaBox(page, &box);
  const double x0 = m[0] * ASFixedToFloat(box.left) + m[4], x1 = m[0] * ASFixedToFloat(box.right) + m[4];
  const double y0 = m[3] * ASFixedToFloat(box.top) + m[5], y1 = m[3] * ASFixedToFloat(box.bottom) + m[5];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (x >= std::min(x0, x1) && x < std::max(x0, x1) && y >= std::min(y0, y1) && y < std::max(y0, y1))
        for (int k = 0; k < 3; ++k)
          buffer[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3 + k] = 200;
  return stride * static_cast<std::size_t>(H);
}

TEST_F(PdfModule, PagePreviewsAreSizedCentredAndFramed) {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> >>";
  const std::string pdf = MakePdf("letter", o, "<< /Root 1 0 R /Size 5 >>");
  IOB_TImageTicket document = TicketOf(pdf, 0);
  ASSERT_DOUBLE_EQ(document.HRealSize, 8.5);
  auto request = [&](std::uint32_t page, std::uint32_t rows, std::uint32_t columns) {
    QX_TDict p;
    p.Set("PreviewPage", QX_TAny(QX_TUInt32{page}));
    p.Set("Rows", QX_TAny(QX_TUInt32{rows}));
    p.Set("Columns", QX_TAny(QX_TUInt32{columns}));
    return p;
  };
  PDF_TFactory factory(document);
  // Without a drawing in the library: no lines at all.
  PDF_SetPageDrawer(nullptr);
  {
    auto t = Transfer(factory, request(0, 0, 51));
    ACQ_TBufferList* list = nullptr;
    EXPECT_EQ(t->GetNext(list), 0);
    delete list;
  }
  PDF_SetPageDrawer(&PaintBox);
  {
    auto t = Transfer(factory, request(0, 0, 51));
    EXPECT_EQ(t->ImageInfo()->rows, 66u);
    EXPECT_EQ(t->ImageInfo()->columns, 51u);
    ACQ_TBufferList* list = nullptr;
    QX_TUInt32 rows = 0;
    for (; t->GetNext(list); ++rows)
      for (int x = 0; x < 51; ++x) ASSERT_EQ((*list)[0][x], 200) << rows << " " << x;
    EXPECT_EQ(rows, 66u);
    delete list;
  }
  {
    // A square page in 100 x 50: 50 drawn columns, 25 grey ones on each side.
    auto t = Transfer(factory, request(1, 50, 100));
    ACQ_TBufferList* list = nullptr;
    QX_TUInt32 rows = 0;
    for (; t->GetNext(list); ++rows)
      for (int x = 0; x < 100; ++x) ASSERT_EQ((*list)[1][x], x < 25 || x >= 75 ? 127 : 200) << rows << " " << x;
    EXPECT_EQ(rows, 50u);
    delete list;
  }
  {
    // Neither size but a resolution: the real size (inches) at that many pixels per unit.
    QX_TDict p;
    p.Set("PreviewPage", QX_TAny(QX_TUInt32{0}));
    p.Set("Resolution", QX_TAny(QX_TDouble{2}));
    p.Set("ResolutionUnits", QX_TAny(QX_TString("Inch")));
    auto t = Transfer(factory, p);
    EXPECT_EQ(t->ImageInfo()->columns, 17u);
    EXPECT_EQ(t->ImageInfo()->rows, 22u);
    p.Set("ResolutionUnits", QX_TAny(QX_TString("CM")));
    p.Set("Resolution", QX_TAny(QX_TDouble{1}));
    auto cm = Transfer(factory, p);
    EXPECT_EQ(cm->ImageInfo()->columns, 21u);  // 8.5 inches at 2.54 pixels per inch
  }
  {
    // Both sizes 0 render 64 lines of a portrait page (the default when nothing is asked).
    std::vector<std::uint8_t> raster;
    std::uint32_t size = 0;
    std::int32_t w = 0, h = 0;
    ASSERT_EQ(PDFLIB_Start(), nullptr);
    ASFileSys fs = PDFLIB_UnicodeFileSys();
    ASPathName name = utf8_make_path_name(pdf.c_str());
    PDDoc doc = PDDocOpenEx(name, fs ? fs : ASGetDefaultFileSys(), nullptr, nullptr, true);
    PDPage page = PDDocAcquirePage(doc, 0);
    EXPECT_EQ(PDF_RenderPagePreview(page, raster, size, w, h), 0);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(w, 49);
    EXPECT_EQ(size, 49u * 64u * 3u);
    w = 20000;
    h = 0;
    EXPECT_NE(PDF_RenderPagePreview(page, raster, size, w, h), 0);  // beyond the largest preview
    PDPageRelease(page);
    PDDocClose(doc);
    ASFileSysReleasePath(fs ? fs : ASGetDefaultFileSys(), name);
    PDFLIB_Stop();
  }
  PDF_SetPageDrawer(nullptr);
}

}  // namespace

namespace {

// A one-page document of 6 by 4 inches with an XMP packet (the given description attributes
// and elements) and, when 'preview' is set, a one-pixel preview stream in the named colourant.
std::string XmpPdf(const std::string& name, const std::string& attributes, const std::string& body,
                   const char* preview = nullptr, const char* extension = ".pdf") {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  o[3] = std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 432 288] /Contents 4 0 R /Resources << >>") +
         (preview ? " /VornPNDNT 6 0 R" : "") + " >>";
  o[4] = Stream("", "0 0 1 rg 10 10 100 100 re f");
  const std::string ns = "http://ns.quor.org/xmp/";
  o[5] = Stream("/Type /Metadata /Subtype /XML",
                "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
                " xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:zrPDFNat='" +
                    ns + "pdfnatversion/1.0/' xmlns:zrPrF='" + ns + "prodfile/1.0/' xmlns:zrGr='" + ns +
                    "grinfo/1.0/' xmlns:zrInk='" + ns +
                    "inkinfo/1.0/' xmlns:stRef='http://ns.adobe.com/xap/1.0/sType/ResourceRef#' " + attributes + ">" +
                    body + "</rdf:Description></rdf:RDF></x:xmpmeta>");
  if (preview) {
    o[6] = Stream(std::string("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /") + preview +
                      " /DeviceCMYK 7 0 R]",
                  std::string(1, '\x80'));
    o[7] = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 1 0] /N 1 >>";
  }
  const std::string pdf = MakePdf(name, o, "<< /Root 1 0 R /Size 8 >>");
  if (std::string(extension) == ".pdf") return pdf;
  const std::string renamed = pdf.substr(0, pdf.size() - 4) + extension;
  std::filesystem::rename(pdf, renamed);
  return renamed;
}

const char* const kGoldInk =
    "<zrGr:inks><rdf:Seq><rdf:li rdf:parseType='Resource'><zrInk:name>Gold</zrInk:name>"
    "<zrInk:type>designer</zrInk:type><zrInk:frequency>120</zrInk:frequency><zrInk:angle>30</zrInk:angle>"
    "<zrInk:dotshape>C</zrInk:dotshape><zrInk:r>0.9</zrInk:r><zrInk:g>0.7</zrInk:g><zrInk:b>0.1</zrInk:b>"
    "<zrInk:attribute>Opaque</zrInk:attribute></rdf:li></rdf:Seq></zrGr:inks>";

}  // namespace

// An Illustrator document is one image without an image processor.
TEST_F(PdfModule, IllustratorDocumentsByTheirXmpFormat) {
  const std::string pdf = XmpPdf("illustrator", "dc:format='application/vnd.adobe.illustrator'", "");
  auto context = Context(Url(pdf));
  IOB_TImageTicket t;
  ASSERT_EQ(context->ImageInfo(t, 0), 0);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "AICS");
  EXPECT_TRUE(t.ImageProcessor.IsEmpty());
  IOB_TImageTicket more;
  EXPECT_EQ(context->ImageInfo(more, 1), 4);
  // The same type with a character more is a plain PDF.
  auto plain = Context(Url(XmpPdf("not_illustrator", "dc:format='application/vnd.adobe.illustrator2'", "")));
  IOB_TImageTicket p;
  ASSERT_EQ(plain->ImageInfo(p, 0), 0);
  EXPECT_EQ(std::string(p.FileFormat.ToUTF8()), "PDF");
}

// A document of the system's producers: its format by the packet's type or the extension, and
// its pages, size and inks from the packet; the preview's named colourant takes the packet's
// colour.
TEST_F(PdfModule, ProducersPacketsGiveFormatSizeAndInks) {
  const std::string sizes =
      "zrPDFNat:version='700' zrGr:nrpages='9' zrGr:units='mm' zrGr:vsize='100' zrGr:hsize='50' zrGr:margtop='1'"
      " zrGr:margbot='2' zrGr:margleft='3' zrGr:margright='4' zrGr:vshrink='1' zrGr:hshrink='1'"
      " zrGr:readerspread='False'";
  const std::string pdf = XmpPdf("producer", sizes, kGoldInk, "Gold");
  auto context = Context(Url(pdf));
  IOB_TImageTicket t;
  ASSERT_EQ(context->ImageInfo(t, 0), 0);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "PDFSC");
  EXPECT_EQ(t.NrPages, 9);
  EXPECT_DOUBLE_EQ(t.VRealSize, 100);
  EXPECT_DOUBLE_EQ(t.MarginRight, 4);
  EXPECT_EQ(t.NrInks, 1);
  ASSERT_TRUE(t.ExtendedInfoDict);
  EXPECT_EQ(TextAt(*t.ExtendedInfoDict, "Ink.Names", 0), "Gold");
  EXPECT_EQ(ArrayAt(*t.ExtendedInfoDict, "Ink.DotShape")[0].GetUInt32(), 5u);
  EXPECT_EQ(t.ExtendedInfoDict->Find(QX_TString("XMP.PDF.Version"))->GetUInt32(), 700u);
  IOB_TImageTicket preview;
  ASSERT_EQ(context->ImageInfo(preview, 1), 0);
  ASSERT_TRUE(preview.ExtendedInfoDict);
  EXPECT_DOUBLE_EQ(ArrayAt(*preview.ExtendedInfoDict, "Ink.R")[0].GetDouble(), 0.9);
  EXPECT_DOUBLE_EQ(ArrayAt(*preview.ExtendedInfoDict, "Ink.B")[0].GetDouble(), 0.1);

  // The packet's type names the format; without one the extension does.
  auto typed = Context(Url(XmpPdf("typed", "zrPDFNat:version='700' zrPDFNat:type='PDFPLA'", "")));
  IOB_TImageTicket a;
  ASSERT_EQ(typed->ImageInfo(a, 0), 0);
  EXPECT_EQ(std::string(a.FileFormat.ToUTF8()), "PDFPLA");
  auto station = Context(Url(XmpPdf("station", "zrPDFNat:version='700'", "", nullptr, ".pdfsta")));
  IOB_TImageTicket b;
  ASSERT_EQ(station->ImageInfo(b, 0), 0);
  EXPECT_EQ(std::string(b.FileFormat.ToUTF8()), "PDFSTA");
}

// A proxy stands for the document it derives from: a further production image in that document's
// format, offered when production images are asked for.
TEST_F(PdfModule, ProxiesOfferTheirProductionImage) {
  const std::string derived =
      "<zrPrF:DerivedFrom rdf:parseType='Resource'><stRef:instanceID>file:jobs/base.grs</stRef:instanceID>"
      "<stRef:renditionClass>application/GRS</stRef:renditionClass></zrPrF:DerivedFrom>";
  const std::string pdf = XmpPdf("proxy", "", derived);
  auto context = Context(Url(pdf));
  IOB_TImageTicket doc;
  ASSERT_EQ(context->ImageInfo(doc, 0), 0);
  EXPECT_EQ(std::string(doc.FileFormat.ToUTF8()), "PDF");
  ASSERT_TRUE(doc.ExtendedInfoDict);
  ASSERT_NE(doc.ExtendedInfoDict->Find(QX_TString("XMP.IsProxy")), nullptr);
  EXPECT_TRUE(doc.ExtendedInfoDict->Find(QX_TString("XMP.IsProxy"))->GetBool());
  const QX_TAny* base = doc.ExtendedInfoDict->Find(QX_TString("XMP.BaseDoc"));
  ASSERT_NE(base, nullptr);
  const auto* ref = static_cast<const IOB_TReference*>(base->DynamicCast("IOB_TReference"));
  ASSERT_NE(ref, nullptr);
  const std::string folder = pdf.substr(0, pdf.rfind('/'));
  EXPECT_EQ(std::string(ref->File().GetLocalName().ToUTF8()), folder + "/jobs/base.grs");
  IOB_TImageTicket production;
  ASSERT_EQ(context->ImageInfo(production, 1), 0);  // no previews: index 1 is g + 1
  EXPECT_EQ(std::string(production.FileFormat.ToUTF8()), "GRS");
  EXPECT_EQ(production.ImageType, 5);
  EXPECT_EQ(production.RelatedIndex, -1);
  // Without the production-image flag the index answers 5; a class outside the table answers 1.
  static PDF_TContextFTD plugin(QX_TString("PDF_TFTD"));
  static const std::uint8_t kHead[16] = {'%', 'P', 'D', 'F'};
  IOB_TMemoryBuffer head(kHead, 16, 0);
  PDF_TContextPlugin noFlag(&plugin, Url(pdf), head, IOB_TImageTicket::kFullInfo, 0x3F, QX_TList());
  IOB_TImageTicket none;
  EXPECT_EQ(noFlag.ImageInfo(none, 1), 5);
  const std::string unknown =
      "<zrPrF:DerivedFrom rdf:parseType='Resource'><stRef:instanceID>file:b.xyz</stRef:instanceID>"
      "<stRef:renditionClass>application/xyz</stRef:renditionClass></zrPrF:DerivedFrom>";
  auto other = Context(Url(XmpPdf("proxy_unknown", "", unknown)));
  IOB_TImageTicket u;
  EXPECT_EQ(other->ImageInfo(u, 1), 1);
  EXPECT_EQ(PDF_RenditionFormatIndex("IMAGE/qx_ct", nullptr), 8);
}

// An extractor step that raises (here the base document's reference "file:/jobs/base.grs", an
// absolute reference that is no URL) leaves out that step's data only: the document is still
// described, with the steps after it, and keeps its other images.
TEST_F(PdfModule, AnExtractorStepThatRaisesLeavesOutItsDataOnly) {
  const std::string derived =
      "<zrPrF:DerivedFrom rdf:parseType='Resource'><stRef:instanceID>file:/jobs/base.grs</stRef:instanceID>"
      "<stRef:renditionClass>application/GRS</stRef:renditionClass></zrPrF:DerivedFrom>";
  auto context = Context(Url(XmpPdf("proxy_bad_reference", "", derived)));
  IOB_TImageTicket doc;
  ASSERT_EQ(context->ImageInfo(doc, 0), 0);
  EXPECT_EQ(std::string(doc.FileFormat.ToUTF8()), "PDF");
  ASSERT_TRUE(doc.ExtendedInfoDict);
  ASSERT_NE(doc.ExtendedInfoDict->Find(QX_TString("XMP.IsProxy")), nullptr);
  EXPECT_TRUE(doc.ExtendedInfoDict->Find(QX_TString("XMP.IsProxy"))->GetBool());
  EXPECT_EQ(doc.ExtendedInfoDict->Find(QX_TString("XMP.BaseDoc")), nullptr);
  EXPECT_GT(doc.NrPages, 0);
  IOB_TImageTicket production;
  EXPECT_EQ(context->ImageInfo(production, 1), 0);
  EXPECT_EQ(std::string(production.FileFormat.ToUTF8()), "GRS");
}

// A packet of the system's producers written by exempi: at full information the document takes
// its layers, page ranges, fonts, barcodes and external files from the packet rather than the
// scan.
TEST_F(PdfModule, ExempiPacketOfAProducerAtFullInformation) {
  XMPTestWriter w;
  w.Set("zrPDFNat", "version", "700").Set("zrPDFNat", "drumvexversion", "700").Set("zrGr", "nrpages", "1");
  w.Array("zrLayL", "layers")
      .Item("zrLayL", "layers", 1,
            {{"zrLay:name", "Die line"}, {"zrLay:printable", "False"}, {"zrLay:locked", "True"}});
  w.Array("zrPagL", "pagelist").Item("zrPagL", "pagelist", 1, {{"zrPag:start", "0"}, {"zrPag:end", "0"}});
  w.Array("zrFontL", "fonts", false)
      .Item("zrFontL", "fonts", 1,
            {{"zrFont:name", "Serif"},
             {"zrFont:type", "TrueType"},
             {"zrFont:location", "embedded"},
             {"zrFont:fontfile", "serif.ttf"},
             {"zrFont:protection", "False"}});
  w.Array("zrBarcL", "tarnodes", false).Item("zrBarcL", "tarnodes", 1, {{"zrBarc:Type", "EAN13"}});
  w.Array("zrExtFL2", "files", false)
      .Item("zrExtFL2", "files", 1,
            {{"zrExtF:instanceID", "files:img_*.tif#01-02"},
             {"zrExtF:renditionClass", "image/tiff"},
             {"zrExtF:type", "image"},
             {"zrExtF:pagenr", "0"},
             {"zrExtF:count", "2"}});
  std::string packet = w.Packet();
  // The packet goes into the document as it is; its own header holds the namespaces.
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 432 288] /Contents 4 0 R /Resources << >> >>";
  o[4] = Stream("", "0 0 1 rg 10 10 100 100 re f");
  o[5] = Stream("/Type /Metadata /Subtype /XML", packet);
  const std::string pdf = MakePdf("exempi_producer", o, "<< /Root 1 0 R /Size 6 >>");
  auto context = Context(Url(pdf));
  IOB_TImageTicket t;
  ASSERT_EQ(context->ImageInfo(t, 0), 0);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(TextAt(info, "XMP.Layer.Name", 0), "Die line");
  EXPECT_TRUE(ArrayAt(info, "XMP.Layer.Locked")[0].GetBool());
  EXPECT_EQ(info.Find(QX_TString("Page.Ranges"))->GetUInt32(), 1u);
  EXPECT_EQ(TextAt(info, "Font.Types", 0), "TrueType");
  EXPECT_EQ(TextAt(info, "Font.Locations", 0), "Embedded");
  EXPECT_EQ(TextAt(info, "XMP.Bar.Type", 0), "EAN13");
  EXPECT_EQ(Str(*info.Find(QX_TString("XMP.PDF.DRVXVersion"))), "700");
  ASSERT_TRUE(t.ExternalRefs);
  ASSERT_EQ(t.ExternalRefs->GetCount(), 2u);  // the pattern's two files
  const auto* second = static_cast<const IOB_TReference*>(t.ExternalRefs->GetAt(1).DynamicCast("IOB_TReference"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second->OriginalRef().ToUTF8()), "file:img_02.tif");
}
