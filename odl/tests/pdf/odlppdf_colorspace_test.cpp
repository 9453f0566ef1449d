// The colour spaces of the PDF import: device colours with overprint and overprint mode, the
// repeated-colour cache, Separation and DeviceN inks with their simulations, Indexed tables, and
// the converted spaces (DeviceRGB, Lab, ICC-based) against `mutool trace` of the same pages, the
// converted colours through the colour convertor; the refused spaces; the shading-pattern
// converter; and the PDF function, colour-space and shading builders on objects of a file, with
// functions and a function-based shading evaluated against Ghostscript's rendering.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/twm_colorconvertor.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "odlppdf_colorspace.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"
#include "pdf_content_support.h"

using namespace pdftest;

namespace {

const std::string kSpot1 =
    "[/Separation /Spot1 /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.2 0] /N 1 >>]";

std::vector<std::string> Colours(const PathRecorder* r) {
  std::vector<std::string> out;
  for (const auto& e : r->events) out.push_back(e.colour);
  return out;
}

}  // namespace

TEST_F(PdfContent, DeviceColoursFollowOverprintAndOverprintMode) {
  struct Case {
    const char* content;
    std::vector<std::string> colours;
  } cases[] = {
      // CMYK 0 0 0 0: a knockout (Registration 0) with overprint off, nothing (None) with
      // overprint on and mode 1, all four plates at 0 with mode 0.
      {"0 0 0 0 k 0 0 5 5 re f", {"5:0"}},
      {"/OP1 gs 0 0 0 0 k 0 0 5 5 re f", {"6:0"}},
      {"/OP0 gs 0 0 0 0 k 0 0 5 5 re f", {"1:0 2:0 3:0 4:0"}},
      // An empty plate is left out unless overprinting in mode 0.
      {"0.25 0 0 0 k 0 0 5 5 re f /OP0 gs 0 0 5 5 re f /OP1 gs 0 0 5 5 re f", {"1:25", "1:25 2:0 3:0 4:0", "1:25"}},
      // Grey: black alone, or with the other plates knocked out when overprinting.
      {"1 g 0 0 5 5 re f /OP0 gs 0 0 5 5 re f", {"4:0", "1:0 2:0 3:0 4:0"}},
  };
  for (const Case& c : cases) {
    const std::string pdf = ContentPdf("op.pdf", c.content,
                                       "/ExtGState << /OP1 << /OP true /op true /OPM 1 >> "
                                       "/OP0 << /OP true /op true /OPM 0 >> >>");
    paths->events.clear();
    Run(pdf);
    EXPECT_EQ(Colours(paths), c.colours) << c.content;
  }
}

TEST_F(PdfContent, AnUnchangedColourIsSentOnce) {
  // 0.25 0 0 0.00005 is within 0.01 percent of 0.25 0 0 0; the Separation tint unchanged too.
  const std::string pdf =
      ContentPdf("same.pdf",
                 "0.25 0 0 0 k 0 0 5 5 re f 0.25 0 0 0 k 5 5 5 5 re f 0.25 0 0 0.00005 k 0 0 5 5 re f "
                 "/S cs 0.375 scn 0 0 5 5 re f 0.375 scn 5 5 5 5 re f 0.5 scn 5 5 5 5 re f",
                 "/ColorSpace << /S " + kSpot1 + " >>");
  Run(pdf);
  EXPECT_EQ(paths->Only({"SetColor"}),
            (std::vector<std::string>{"SetColor 1 1:25", "SetColor 1 1:37.5", "SetColor 1 1:50"}));
}

// A space selected again, after others, sends what its first selection sent: its colorants, their
// screens and its colour, whatever the converters of the spaces in between left behind. Device,
// converted (DeviceRGB, Lab, ICC-based) and Separation spaces in turn, one pass alone and two
// passes on one page, also under overprint and across a restored graphics state.
TEST_F(PdfContent, ASpaceSelectedAgainDefinesItsColorantsScreensAndColourAgain) {
  if (!ColourDatabase::opened()) GTEST_SKIP() << "the test colour database does not open";
  std::ifstream icc("/usr/share/color/icc/colord/sRGB.icc", std::ios::binary);
  const std::string profile((std::istreambuf_iterator<char>(icc)), {});
  if (profile.empty()) GTEST_SKIP() << "sRGB.icc is not installed";
  const int32_t bits = 0x00F4;  // the recorder keeps the screens
  paths->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
  VURO_Object* table = VURO_New(VURO_DictClass());
  VURO_Object* standard = VURO_New(VURO_ArrayClass());
  VURO_ArPutDoubleAt(standard, 0, -2);
  VURO_ArPutDoubleAt(standard, 150, -2);
  VURO_DiPutStringKey(table, standard, kVURO_ObjectCopy, "Default");
  ASSERT_EQ(producer->SetOption("DEFAULTHALFTONE", table, ODL_TYPE_OBJECT_GIVEN), 0);
  const std::string resources =
      "/ExtGState << /OP << /OP true /op true /OPM 0 >> >> /ColorSpace << /S " + kSpot1 +
      " /L [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>] /P [/ICCBased 5 0 R] >>";
  const std::string pass =
      "0.25 0 0 0 k 0 0 5 5 re f 0.5 g 0 0 5 5 re f 1 0 0 rg 0 0 5 5 re f /P cs 0.1 0.5 0.9 scn 0 0 5 5 re f "
      "/L cs 50 20 -30 scn 0 0 5 5 re f /S cs 0.375 scn 0 0 5 5 re f q /OP gs 0.25 0 0 0 k 0 0 5 5 re f "
      "0.5 g 0 0 5 5 re f Q 1 0 0 rg 0 0 5 5 re f ";
  const std::vector<std::string> what = {"DefColorant", "SetColor", "SetGroupColor", "GblDefScreen", "DefHalftone"};
  Run(ContentPdf("once.pdf", pass, resources, {Stream("/N 3", profile)}));
  const std::vector<std::string> once = paths->Only(what);
  const std::vector<std::string> onceColours = Colours(paths);
  ASSERT_EQ(onceColours.size(), 9u);
  paths->events.clear();
  Run(ContentPdf("twice.pdf", pass + pass, resources, {Stream("/N 3", profile)}));
  std::vector<std::string> want = once;
  want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(paths->Only(what), want);
  std::vector<std::string> wantColours = onceColours;
  wantColours.insert(wantColours.end(), onceColours.begin(), onceColours.end());
  EXPECT_EQ(Colours(paths), wantColours);
  // Every selection of a pass but the Separation's defines the process colorants again.
  EXPECT_EQ(std::count(once.begin(), once.end(), "DefColorant 1 process Cyan"), 8);
}

TEST_F(PdfContent, SeparationAndDeviceNNameTheirInksAsMuPDFDoes) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::string calc = Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                                  "{ exch pop 0.5 mul 0 exch 0 0 } % cyan from the second tint");
  const std::string pdf = ContentPdf(
      "spots.pdf",
      "/S cs 0.5 scn 10 10 50 50 re f /N cs 0.3 0.8 scn 70 10 50 50 re f /N CS 0.3 0.8 SCN 4 w 0 0 m 50 50 l S "
      "/A cs 1 scn 0 100 10 10 re f /NN cs 0.25 0.5 scn 20 100 10 10 re f",
      "/ColorSpace << /S " + kSpot1 +
          " /N [/DeviceN [/Cyan /Spot2] /DeviceCMYK 5 0 R] /A [/Separation /All "
          "/DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] /NN [/DeviceN [/None /Spot3] "
          "/DeviceCMYK 5 0 R << /Colorants << /Spot3 " +
          kSpot1 + " >> >>] >>",
      {calc});
  Log log(env);
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 5u);
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
  EXPECT_EQ(paths->events[0].inks, (std::map<std::string, double>{{"Spot1", 50}}));
  // The simulations: the tint transform at full tint, through the alternate space.
  EXPECT_TRUE(paths->Has("Simulation Spot1 process Cyan:10 Magenta:90 Yellow:20 Black:0"));
  EXPECT_TRUE(paths->Has("Simulation Spot2 process Cyan:0 Magenta:50 Yellow:0 Black:0"));
  EXPECT_TRUE(paths->Has("Simulation Cyan process Cyan:0 Magenta:0 Yellow:0 Black:0"));
  // /All is Registration, without a simulation; a /None colorant gets none either; a colorant
  // the attributes name is simulated through its own Separation space.
  EXPECT_TRUE(paths->Has("DefColorant 1 $special Registration"));
  EXPECT_EQ(paths->Count("Simulation Registration"), 0u);
  EXPECT_TRUE(paths->Has("DefColorant 1 $technical None"));
  EXPECT_EQ(paths->Count("Simulation None"), 0u);
  EXPECT_TRUE(paths->Has("Simulation Spot3 process Cyan:10 Magenta:90 Yellow:20 Black:0"));
  EXPECT_FALSE(log.Has("INKNOTFOUND"));  // no ticket: no ticket look-ups
}

// With the job's XMP ticket, Separation and DeviceN colorants take the ticket's opacity and type
// (opaque 100 and Normal, varnish, other kinds technical), a colorant the ticket lacks gets zeros
// with INKNOTFOUND, one the ticket lists twice with different kinds the first entry with
// MORETHANONE at each definition, and inks without a book that the ticket holds once the ticket's
// display colour.
TEST_F(PdfContent, TicketInksGiveOpacityTypeAndDisplayColours) {
  auto ink = [](const std::string& name, const std::string& attribute, double r, double g, double b) {
    XMPInk i;
    i.name = name;
    i.type = "spot";
    i.attribute = attribute;
    i.red = r;
    i.green = g;
    i.blue = b;
    return i;
  };
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.WriteVersion(202));
  ASSERT_TRUE(ticket.WriteInks(
      {ink("Gold", "opaque", 1, 0.8, 0), ink("Gold", "normal", 0, 0, 1), ink("Silver", "varnish", 0.75, 0.75, 0.75),
       ink("Stamp", "technical", 0.1, 0.2, 0.3), ink("Rose", "normal", 1, 0.4, 0.6)},
      true));
  const std::string content =
      "/G cs 1 scn 0 0 10 10 re f /N cs 0.2 0.4 0.6 scn 20 0 10 10 re f /G cs 0.5 scn 40 0 10 10 re f "
      "/R cs 0.25 scn 60 0 10 10 re f";
  const std::string pdf = WritePdf(
      "ticketinks.pdf",
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /ColorSpace << "
       "/G [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>] "
       "/N [/DeviceN [/Silver /Stamp /Copper] /DeviceCMYK 5 0 R] "
       "/R [/Separation /Rose /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.6 0.2 0] /N 1 >>] "
       ">> >> >>",
       Stream("", content),
       Stream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop pop 0 0 0 }"),
       Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString())});
  Log log(env);
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 4u) << log.Text();
  if (!Shell("command -v mutool").empty()) ExpectSameEvents(paths->events, MutoolEvents(pdf));
  EXPECT_EQ(paths->attributes,
            (std::vector<std::string>{"Gold 100 0", "Silver 0 1", "Stamp 0 2", "Copper 0 0", "Gold 100 0", "Rose 0 0"}))
      << log.Text();
  EXPECT_EQ(log.Count("-MORETHANONE- Ink <Gold> is found in XMP InkList more than one time. First one is used."), 2u)
      << log.Text();
  EXPECT_EQ(log.Count("-INKNOTFOUND- Ink <Copper> is not found in the XMP"), 1u) << log.Text();
  EXPECT_EQ(log.Count("-INKNOTFOUND-"), 1u) << log.Text();
  EXPECT_EQ(log.Count("-MORETHANONE-"), 2u) << log.Text();
  // The process simulation through the tint transform, then the ticket's display colour in percent
  // for every colorant the ticket holds once (of a space with an ink without a book); Gold, listed
  // twice with different kinds, gets none.
  EXPECT_EQ(paths->Count("Simulation Gold process Cyan:0 Magenta:50 Yellow:100 Black:0"), 2u);
  EXPECT_EQ(paths->Count("Simulation Gold $display"), 0u) << testing::PrintToString(paths->ops);
  EXPECT_TRUE(paths->Has("Simulation Rose process Cyan:0 Magenta:60 Yellow:20 Black:0"));
  EXPECT_TRUE(paths->Has("Simulation Rose $display Red:100 Green:40 Blue:60"));
  EXPECT_TRUE(paths->Has("Simulation Silver process Cyan:100 Magenta:0 Yellow:0 Black:0"));
  EXPECT_TRUE(paths->Has("Simulation Silver $display Red:75 Green:75 Blue:75"));
  EXPECT_TRUE(paths->Has("Simulation Stamp $display Red:10 Green:20 Blue:30"));
  EXPECT_TRUE(paths->Has("Simulation Copper process Cyan:0 Magenta:0 Yellow:0 Black:0"));
  EXPECT_EQ(paths->Count("Simulation Copper $display"), 0u);
  EXPECT_EQ(paths->events[1].inks.size(), 3u);
  EXPECT_NEAR(paths->events[1].inks["Silver"], 20, 0.01);
  EXPECT_NEAR(paths->events[1].inks["Stamp"], 40, 0.01);
  EXPECT_NEAR(paths->events[1].inks["Copper"], 60, 0.01);
  EXPECT_NEAR(paths->events[3].inks["Rose"], 25, 0.01);
}

TEST_F(PdfContent, SpotColoursOfAGhostscriptFileComeAsMuPDFReadsThem) {
  if (Shell("command -v mutool").empty() || Shell("command -v gs").empty()) GTEST_SKIP() << "mutool or gs missing";
  const std::string pdf =
      GhostscriptPdf("gsspots",
                     "<< /PageSize [200 200] >> setpagedevice\n"
                     "[/Separation (PANTONE 185 C) /DeviceCMYK {dup 0 exch dup 0.8 mul exch 0.1 mul}] setcolorspace\n"
                     "0.7 setcolor 10 10 80 80 rectfill\n"
                     "[/DeviceN [/Orange /Green] /DeviceCMYK {exch dup 0.6 mul exch 0}] setcolorspace\n"
                     "0.4 0.9 setcolor 100 10 80 80 rectfill\n"
                     "0.1 0.2 0.3 0.4 setcmykcolor 10 100 50 50 rectfill showpage\n");
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_EQ(theirs.size(), 3u);
  ASSERT_EQ(paths->events.size(), 3u);
  ExpectSameEvents(paths->events, theirs);
  EXPECT_NEAR(paths->events[0].inks["PANTONE 185 C"], 70, 0.5);
  EXPECT_NEAR(paths->events[1].inks["Green"], 90, 0.5);
}

TEST_F(PdfContent, IndexedTablesAlwaysHave256Entries) {
  const std::string pdf = ContentPdf("indexed.pdf", "/I cs 2 scn 0 0 5 5 re f /J cs 1 scn 0 0 5 5 re f",
                                     "/ColorSpace << /I [/Indexed /DeviceGray 3 <00407FFF>] "
                                     "/J [/Indexed /DeviceCMYK 1 <00000000FF800000>] >>");
  Run(pdf);
  const std::vector<std::string> defs = paths->Only({"DefColor "});
  ASSERT_EQ(defs.size(), 512u);
  EXPECT_EQ(defs[1], "DefColor 2 4:74.902");  // 0x40: K = 100 - 100 * 64 / 255
  EXPECT_EQ(defs[4], "DefColor 5 4:100");     // past hival: components 0, black
  EXPECT_EQ(defs[255], "DefColor 256 4:100");
  EXPECT_EQ(defs[257], "DefColor 2 1:100 2:50.1961 3:0 4:0");  // the base's CMYK form, all four
  EXPECT_EQ(paths->Only({"SetIdxColor"}), (std::vector<std::string>{"SetIdxColor 1 3", "SetIdxColor 1 2"}));
}

TEST_F(PdfContent, ConvertedSpacesGoThroughTheColourConvertor) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  if (!ColourDatabase::opened()) GTEST_SKIP() << "the test colour database does not open";
  std::ifstream icc("/usr/share/color/icc/colord/sRGB.icc", std::ios::binary);
  const std::string profile((std::istreambuf_iterator<char>(icc)), {});
  if (profile.empty()) GTEST_SKIP() << "sRGB.icc is not installed";
  const std::string pdf = ContentPdf(
      "converted.pdf",
      "1 0 0 rg 0 0 5 5 re f 0.2 0.6 0.4 rg 5 5 5 5 re f /L cs 50 20 -30 scn 0 0 5 5 re f "
      "/P cs 0.1 0.5 0.9 scn 0 0 5 5 re f /C cs 0.3 0.3 0.3 scn 0 0 5 5 re f",
      "/ColorSpace << /L [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>] /P [/ICCBased 5 0 R] "
      "/C [/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>] >>",
      {Stream("/N 3", profile)});
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_EQ(paths->events.size(), 5u);
  ASSERT_EQ(theirs.size(), 5u);
  // The same colours of mutool's spaces through a convertor of the producer's settings.
  TWMColorConvertor convertor;
  convertor.SetRenderingIntent(3);  // relative colorimetric, the intent of a page that sets none
  const double d50[3] = {0.9642, 1, 0.8249}, d65[3] = {0.9505, 1, 1.089}, black[3] = {0, 0, 0};
  const double lab[4] = {-128, 127, -128, 127}, gamma[3] = {2.2, 2.2, 2.2};
  auto* source = new ZRMStringDataSource(reinterpret_cast<const uint8_t*>(profile.data()), profile.size(), 8);
  const int32_t ids[5] = {convertor.RegisterSourceColorSpace(new ZRMDeviceRGB()), 0,
                          convertor.RegisterSourceColorSpace(new ZRMLab(d50, black, lab)),
                          convertor.RegisterSourceColorSpace(new ZRMICCBased(source, 3, nullptr, nullptr, nullptr)),
                          convertor.RegisterSourceColorSpace(new ZRMCalRGB(d65, black, gamma, nullptr))};
  ASSERT_EQ(DestinationColorants(&convertor).size(), 4u);
  static const char* const names[4] = {"Cyan", "Magenta", "Yellow", "Black"};  // the destination's, in order
  for (size_t i = 0; i < 5; ++i) {
    convertor.SetSourceColorSpace(ids[i == 1 ? 0 : i]);
    double out[4] = {};
    convertor.Convert(theirs[i].values.data(), out, 1);
    std::map<std::string, double> want;
    for (size_t k = 0; k < 4; ++k) want[names[k]] = out[k] * 100;
    ExpectSameInks(paths->events[i].inks, want, i);
  }
  EXPECT_NEAR(paths->events[0].inks["Magenta"], 100, 25);  // red prints mostly magenta and yellow
  EXPECT_NEAR(paths->events[0].inks["Yellow"], 100, 25);
}

// A destination profile that cannot be read gives no colorant names: the destination's
// components print on the process inks, so that every converted colour keeps a colorant.
TEST_F(PdfContent, ADestinationProfileWithoutNamesPrintsOnTheProcessInks) {
  TWMColorConvertor readable;
  const auto named = DestinationColorants(&readable);
  ASSERT_EQ(named.size(), 4u);
  TWMColorConvertor unreadable;
  unreadable.SetDestinationProfile("no such profile");
  ASSERT_THROW(TWMGetColorantsOfTCMSProfile("no such profile"), std::runtime_error);
  const std::vector<std::pair<std::string, std::string>> process = {
      {"process", "Cyan"}, {"process", "Magenta"}, {"process", "Yellow"}, {"process", "Black"}};
  EXPECT_EQ(DestinationColorants(&unreadable), process);
  // The readable default names its own inks, one per component.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ExpandProcessColorantName(std::string(1, "CMYK"[i])), process[i].second);
}

TEST_F(PdfContent, AConvertedSpaceWithoutAColourValuePaintsBlack) {
  if (!ColourDatabase::opened()) GTEST_SKIP() << "the test colour database does not open";
  // A DeviceRGB space set by cs with no scn: the initial colour is black.
  const std::string pdf = ContentPdf("rgbblack.pdf", "/DeviceRGB cs 0 0 5 5 re f", "");
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 1u);
  EXPECT_GT(paths->events[0].inks["Black"], 50);
}

TEST_F(PdfContent, UnsupportedSpacesCancelTheJob) {
  struct Case {
    const char* space;
    const char* message;
  } cases[] = {
      {"[/Indexed [/Indexed /DeviceGray 1 <00FF>] 1 <0001>]", "DARAROZE:COLALT"},
      {"[/Pattern /Pattern]", "DARAROZE:COLALT"},
      {"[/Separation /X [/Indexed /DeviceGray 1 <00FF>] << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]",
       "DARAROZE:COLALT"},
      {"[/Separation /X /DeviceGray << /FunctionType 7 >>]", "TINTTRF"},
  };
  for (const Case& c : cases) {
    const std::string pdf =
        ContentPdf("refused.pdf", "/X cs 0 scn 0 0 5 5 re f", std::string("/ColorSpace << /X ") + c.space + " >>");
    Log log(env);
    paths->events.clear();
    Run(pdf);
    EXPECT_TRUE(log.Has(c.message)) << c.space;
    EXPECT_TRUE(log.Has("PDFRENDERCANCEL")) << c.space;
    EXPECT_TRUE(paths->events.empty()) << c.space;
  }
}

// ------------------------------------------------------------------- the builders

class PdfBuilders : public PdfProducerTest {
 protected:
  // Opens a file of the objects; object i + 2 is objects[i] (object 1 is the catalog).
  void Open(const std::vector<std::string>& objects) {
    std::vector<std::string> all = {"<< /Type /Catalog /Pages 999 0 R >>"};
    all.insert(all.end(), objects.begin(), objects.end());
    const std::string pdf = WritePdf("objects.pdf", all);
    SetText("INFILE", pdf);
    doc = ODLPPDF_OpenDocument(producer, pdf.c_str(), false);
  }
  void TearDown() override {
    if (doc) wpdf::PDDocClose(doc);
    PdfProducerTest::TearDown();
  }
  CosObj Object(int i) { return wpdf::CosDocGetObjByID(wpdf::PDDocGetCosDoc(doc), i + 2, 0); }
  PDDoc doc = nullptr;
};

TEST_F(PdfBuilders, FunctionsAreBuiltOrRefused) {
  const std::string exp = "/FunctionType 2 /Domain [0 1] /N 1";
  Open({
      "<< " + exp + " /C0 [0 0 0] /C1 [1 1 1] >>",                   // 0 accepted
      Stream(exp + " /C0 [0] /C1 [1]", ""),                          // 1 a stream: refused
      "<< " + exp + " /C0 [0 0 0] /C1 [1 1] >>",                     // 2 lengths differ
      "<< " + exp + " /C0 [0 0 0] /C1 [1 1 1] /Range [0 1 0 1] >>",  // 3 range too short
      "<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 2 0 R 2 0 R] /Bounds [0.3 0.6] "
      "/Encode [0 1 0 1 0 1] >>",  // 4 accepted
      "<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 2 0 R 2 0 R] /Bounds [0.3 0.6] /Encode [0 1 0 1] >>",
      Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8", "\x00\x40\x80"),  // 6 short
      Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8",
             std::string("\x00\x40\x80\xFF", 4)),
      Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ % a comment\n 1 exch sub }"),            // 8
      Stream("/FunctionType 4 /Domain [0 1] /Range [0 1] /ZRInfo [(Composite) 3 0 R]", "{ 2 mul }"),   // 9
      Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2147483647] /BitsPerSample 32", "x"),  // 10
      "<< /FunctionType 5 >>",
  });
  const bool built[] = {true, false, false, false, true, false, false, true, true, true, false, false};
  for (int i = 0; i < 12; ++i) {
    std::unique_ptr<ZRMFunction> f(ZRMFunction_FromCos(Object(i)));
    EXPECT_EQ(f != nullptr, built[i]) << "object " << i + 2;
  }
  double in = 0.25, out[3] = {};
  std::unique_ptr<ZRMFunction> sampled(ZRMFunction_FromCos(Object(7)));
  ASSERT_TRUE(sampled);
  in = 1.0 / 3;
  sampled->Evaluate(&in, out);
  EXPECT_NEAR(out[0], 64.0 / 255, 1e-3);
  std::unique_ptr<ZRMFunction> calc(ZRMFunction_FromCos(Object(8)));
  ASSERT_TRUE(calc);
  in = 0.25;
  calc->Evaluate(&in, out);
  EXPECT_NEAR(out[0], 0.75, 1e-6);
  // A calculator program read from the file takes its first results when it leaves more.
  EXPECT_TRUE(static_cast<ZRMPSCalcFunction*>(calc.get())->TakesFirstResults());
  std::unique_ptr<ZRMFunction> composite(ZRMFunction_FromCos(Object(9)));
  ASSERT_TRUE(composite);
  EXPECT_EQ(static_cast<ZRMPSCalcFunction*>(composite.get())->GetComponents(), nullptr);  // malformed: no pair
  Log log(env);
  EXPECT_EQ(ZRMFunction_FromCosChecked(producer, Object(11)), nullptr);
  EXPECT_TRUE(log.Has("INVFUNCOBJ"));
}

TEST_F(PdfBuilders, CalculatorProgramsLoseTheirComments) {
  EXPECT_EQ(PSCalcProgramText("{ 1 % one\n add }"), "{ 1 \n add }");
  // A CR anywhere after the % is the comment's end, past the line feed.
  EXPECT_EQ(PSCalcProgramText("{ 1 % one\n add %two\r }"), "{ 1 \r }");
  EXPECT_EQ(PSCalcProgramText(std::string("\n\t{ 1\0 }  \r", 10)), "{ 1  }");
  EXPECT_EQ(PSCalcProgramText("% all\n"), "");
}

TEST_F(PdfBuilders, ColourSpacesAreBuiltOrRefused) {
  const std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  Open({
      "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]",
      "[/Separation /S [/DeviceN [/A] /DeviceGray " + fn + "] " + fn + "]",
      Stream("/N 2", "profile"),
      "[/ICCBased 4 0 R]",
      "[/Indexed [/Indexed /DeviceGray 1 <00FF>] 1 <0001>]",
      "[/CalGray << /Gamma 2.2 >>]",
      "[/DeviceN [/A /B] /DeviceRGB " + fn + "]",
      "/Pattern",
  });
  std::unique_ptr<ZRMColorSpace> lab(ZRMColorSpace_FromCos(Object(0)));
  ASSERT_TRUE(lab);
  EXPECT_EQ(lab->GetFamily(), ZRM_CS_LAB);
  EXPECT_EQ(std::vector<double>(lab->GetRange() + 2, lab->GetRange() + 6), (std::vector<double>{-100, 100, -100, 100}));
  for (int i : {1, 3, 4, 5, 7})
    EXPECT_EQ(std::unique_ptr<ZRMColorSpace>(ZRMColorSpace_FromCos(Object(i))), nullptr) << i;
  std::unique_ptr<ZRMColorSpace> n(ZRMColorSpace_FromCos(Object(6)));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->GetNumberOfComponents(), 2);
  EXPECT_EQ(ColorSpaceFamilyName(Object(6)), "DeviceN");
  EXPECT_EQ(ColorSpaceFamilyName(Object(7)), "Unknown");
}

// Shadings as shading-model objects: the common entries (a colour space that builds, a
// Background of one number per component, a BBox of four), the defaults of Domain, Extend and
// Matrix, functions of the right dimensions, Decode arrays of mesh shadings sized by the
// functions, and the kinds of object each shading type must be.
TEST_F(PdfBuilders, ShadingsAreBuiltOrRefused) {
  const std::string cmykFn = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>";
  const std::string oneFn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  const std::string axial = "/ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 100 0] /Function " + cmykFn;
  const std::string coons =
      "/ShadingType 6 /ColorSpace /DeviceCMYK /BitsPerCoordinate 8 /BitsPerComponent 8 "
      "/BitsPerFlag 8 ";
  const std::string patch(41, '\x10');
  Open({
      "<< " + axial + " >>",                                                                               // 0
      "<< " + axial + " /Extend [true false] /Background [0 0 0 1] /BBox [0 0 10 20] /AntiAlias true >>",  // 1
      "<< " + axial + " /Background [0 0 0] >>",                                                           // 2 c = 4
      "<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 100 0] /Function " + cmykFn + " >>",            // 3
      Stream(axial, ""),                                                                                   // 4 a stream
      Stream(coons + "/Decode [0 100 0 100 0 1 0 1 0 1 0 1]", patch),               // 5 12 numbers
      Stream(coons + "/Decode [0 100 0 100 0 1]", patch),                           // 6 needs 12
      Stream(coons + "/Function " + cmykFn + " /Decode [0 100 0 100 0 1]", patch),  // 7 with a function
      "<< /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [0 0 0 100 0] /Function " + cmykFn + " >>",  // 8
      "<< /ShadingType 1 /ColorSpace /DeviceGray /Function 15 0 R >>",                                // 9
      "<< " + coons + "/Decode [0 100 0 100 0 1 0 1 0 1 0 1] >>",                                     // 10 a dictionary
      "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function [" + oneFn + " " + oneFn + " " + oneFn +
          " " + oneFn + "] >>",  // 11 four one-output functions
      "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function [" + oneFn + " " + oneFn + " " + oneFn +
          "] >>",  // 12 three of four
      Stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8", "\x10\x20\x30\x40"),  // 13
      "<< " + axial + " /Extend [true] >>",  // 14 Extend of one boolean
  });
  const bool built[] = {true, true, false, false, false, true, false, true, false, true, false, true, false};
  for (int i = 0; i < 13; ++i) {
    ZRMShading* shading = ZRMShading_FromCos(Object(i));
    EXPECT_EQ(shading != nullptr, built[i]) << "object " << i + 2;
    ZRM_ShadingRelease(shading);
  }
  ZRMShading* refused = ZRMShading_FromCos(Object(14));
  EXPECT_EQ(refused, nullptr);
  ZRM_ShadingRelease(refused);

  ZRMShading* plain = ZRMShading_FromCos(Object(0));
  ASSERT_NE(plain, nullptr);
  auto* a = static_cast<ZRMAxialShading*>(plain);
  EXPECT_EQ(a->GetShadingType(), 2);
  EXPECT_EQ(a->GetNumberOfColorComponents(), 4);
  EXPECT_FALSE(a->GetExtend(0));
  EXPECT_FALSE(a->GetExtend(1));
  EXPECT_EQ(a->GetDomain()[0], 0);
  EXPECT_EQ(a->GetDomain()[1], 1);
  EXPECT_EQ(a->GetBackground(), nullptr);
  EXPECT_EQ(a->GetBBox(), nullptr);
  EXPECT_FALSE(a->GetAntiAlias());
  ZRM_ShadingRelease(plain);

  ZRMShading* full = ZRMShading_FromCos(Object(1));
  ASSERT_NE(full, nullptr);
  auto* f = static_cast<ZRMAxialShading*>(full);
  EXPECT_TRUE(f->GetExtend(0));
  EXPECT_FALSE(f->GetExtend(1));
  ASSERT_NE(f->GetBackground(), nullptr);
  EXPECT_EQ(f->GetBackground()[3], 1);
  ASSERT_NE(f->GetBBox(), nullptr);
  EXPECT_EQ(f->GetBBox()[3], 20);
  EXPECT_TRUE(f->GetAntiAlias());
  ZRM_ShadingRelease(full);

  ZRMShading* mesh = ZRMShading_FromCos(Object(7));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetShadingType(), 6);
  EXPECT_EQ(mesh->GetNumberOfFunctions(), 1);
  EXPECT_EQ(static_cast<ZRMMeshShading*>(mesh)->GetValuesPerVertex(), 1);
  ZRM_ShadingRelease(mesh);

  ZRMShading* byFunction = ZRMShading_FromCos(Object(9));
  ASSERT_NE(byFunction, nullptr);
  auto* fb = static_cast<ZRMFuncBasedShading*>(byFunction);
  EXPECT_EQ(std::vector<double>(fb->GetDomain(), fb->GetDomain() + 4), (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(std::vector<double>(fb->GetMatrix(), fb->GetMatrix() + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  ZRM_ShadingRelease(byFunction);

  ZRMShading* four = ZRMShading_FromCos(Object(11));
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->GetNumberOfFunctions(), 4);
  ZRM_ShadingRelease(four);
}

// Optional entries of colour spaces and functions: absent, their defaults; present with another
// length or kind, the object is refused.
TEST_F(PdfBuilders, OptionalEntriesTakeTheirDefaultsOrAreChecked) {
  const std::string white = "/WhitePoint [0.9505 1 1.089]";
  Open({
      "[/CalGray << " + white + " >>]",                                                   // 0
      "[/CalRGB << " + white + " >>]",                                                    // 1
      "<< /FunctionType 2 /Domain [0 1] /N 1 >>",                                         // 2
      "[/CalGray << " + white + " /BlackPoint [0 0] >>]",                                 // 3
      "[/CalRGB << " + white + " /Matrix [1 0 0 0 1 0 0 0] >>]",                          // 4
      "[/CalRGB << " + white + " /Gamma 2.2 >>]",                                         // 5
      Stream("/N 3 /Alternate /DeviceRGB", "profile"),                                    // 6
      "[/ICCBased 8 0 R]",                                                                // 7
      Stream("/N 3 /Metadata << /Type /Metadata >>", "profile"),                          // 8
      "[/ICCBased 10 0 R]",                                                               // 9
      Stream("/N 3 /Alternate /Pattern", "profile"),                                      // 10
      "[/ICCBased 12 0 R]",                                                               // 11
      "[/Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] >>]",  // 12
      "[/Indexed /DeviceRGB 1 (abcdef)]",                                                 // 13
      "[/Indexed /DeviceRGB 1 12]",                                                       // 14
  });
  std::unique_ptr<ZRMColorSpace> gray(ZRMColorSpace_FromCos(Object(0)));
  ASSERT_TRUE(gray);
  auto* g = static_cast<ZRMCalGray*>(gray.get());
  EXPECT_EQ(g->GetGamma(), 1.0);
  EXPECT_EQ(std::vector<double>(g->GetBlackPoint(), g->GetBlackPoint() + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(g->GetWhitePoint()[0], static_cast<double>(0.9505f));
  std::unique_ptr<ZRMColorSpace> rgb(ZRMColorSpace_FromCos(Object(1)));
  ASSERT_TRUE(rgb);
  auto* r = static_cast<ZRMCalRGB*>(rgb.get());
  EXPECT_EQ(std::vector<double>(r->GetGamma(), r->GetGamma() + 3), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(std::vector<double>(r->GetMatrix(), r->GetMatrix() + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  std::unique_ptr<ZRMFunction> exp(ZRMFunction_FromCos(Object(2)));
  ASSERT_TRUE(exp);
  auto* e = static_cast<ZRMExponentialFunction*>(exp.get());
  EXPECT_EQ(e->GetC0(0), 0);
  EXPECT_EQ(e->GetC1(0), 1);
  EXPECT_EQ(exp->GetOutputDimension(), 1);
  std::unique_ptr<ZRMColorSpace> icc(ZRMColorSpace_FromCos(Object(7)));
  ASSERT_TRUE(icc);
  EXPECT_EQ(icc->GetNumberOfComponents(), 3);
  EXPECT_EQ(static_cast<ZRMICCBased*>(icc.get())->GetProfileData(), "profile");
  std::unique_ptr<ZRMColorSpace> indexed(ZRMColorSpace_FromCos(Object(13)));
  EXPECT_TRUE(indexed);
  // A BlackPoint of two, a Matrix of eight, a Gamma of one number where three are due, Metadata
  // that is no stream, an alternate that does not build, C0 and C1 of different lengths, a
  // lookup table that is neither string nor stream.
  for (int i : {3, 4, 5, 9, 11, 12, 14})
    EXPECT_EQ(std::unique_ptr<ZRMColorSpace>(ZRMColorSpace_FromCos(Object(i))), nullptr) << "object " << i + 2;
}

// The private composite pair of a calculator function: [(Composite) formula-stream function]. A
// pair of any other form, or one whose parts do not build (refused, or rejected by the shading
// model), leaves the calculator function built without a pair.
TEST_F(PdfBuilders, CalculatorCompositePairs) {
  const std::string calc = "/FunctionType 4 /Domain [0 1] /Range [0 1]";
  const std::string exp = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  struct Case {
    std::string info;
    bool pair;
  } cases[] = {
      {"[(Composite) 2 0 R " + exp + "]", true},
      {"[(Composite) 2 0 R 2 0 R]", true},
      {"[(Composite) " + exp + " " + exp + "]", false},  // the formula is no stream
      {"[/Composite 2 0 R " + exp + "]", false},         // a name, not the string
      {"[(Composite) 2 0 R]", false},
      {"[(Composite) 2 0 R << /FunctionType 7 >>]", false},
      // Reversed domain: the shading model's constructor refuses it with a logic error.
      {"[(Composite) 2 0 R << /FunctionType 2 /Domain [1 0] /C0 [0] /C1 [1] /N 1 >>]", false},
      {"(Composite)", false},
  };
  std::vector<std::string> objects = {Stream(calc, "{ 1 exch sub }")};
  for (const Case& c : cases) objects.push_back(Stream(calc + " /ZRInfo " + c.info, "{ 2 mul }"));
  Open(objects);
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::unique_ptr<ZRMFunction> f(ZRMFunction_FromCos(Object(static_cast<int>(i) + 1)));
    ASSERT_TRUE(f) << cases[i].info;
    auto* calculator = dynamic_cast<ZRMPSCalcFunction*>(f.get());
    ASSERT_TRUE(calculator) << cases[i].info;
    ZRMPSCalcComponents* pair = calculator->GetComponents();
    EXPECT_EQ(pair != nullptr, cases[i].pair) << cases[i].info;
    if (pair) {
      ASSERT_TRUE(pair->formula && pair->profile);
      double in = 0.25, out = 0;
      pair->formula->Evaluate(&in, &out);
      EXPECT_NEAR(out, 0.75, 1e-6);
    }
  }
}

// The entry readers: a holder that is neither a dictionary nor a stream fails even where a
// default is given; arrays of another length or with other elements fail; numbers are the
// library's single-precision reals widened.
TEST_F(PdfBuilders, EntryReadersCheckHolderAndElements) {
  Open({"<< /A [0.1 2 3] /B [true false] /N 0.1 /X [1 /two 3] /I [1 2 3] >>", Stream("/A [1 2 3] /N 7", "x"), "[/A 1]",
        "/A", "12"});
  static const double kDefaults[3] = {9, 9, 9};
  static const bool kNo[2] = {false, false};
  struct Case {
    int object;
    bool holder;  // a dictionary or a stream
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}};
  for (const Case& c : cases) {
    double one = 0, three[3] = {}, fallback = 5;
    bool two[2] = {};
    EXPECT_EQ(CosGetNumber(Object(c.object), "Absent", &fallback, &one), c.holder) << c.object;
    EXPECT_EQ(CosGetNumbers(Object(c.object), "Absent", 3, kDefaults, three), c.holder) << c.object;
    EXPECT_EQ(CosGetBooleans(Object(c.object), "Absent", 2, kNo, two), c.holder) << c.object;
    EXPECT_FALSE(CosGetNumber(Object(c.object), "Absent", nullptr, &one)) << c.object;
    EXPECT_EQ(CosGetNumbers(Object(c.object), "A", 3, nullptr, three), c.holder) << c.object;
  }
  double three[3] = {}, two[2] = {}, one = 0;
  bool flags[2] = {}, flags3[3] = {};
  ASSERT_TRUE(CosGetNumbers(Object(0), "A", 3, nullptr, three));
  EXPECT_EQ(three[0], static_cast<double>(0.1f));
  EXPECT_NE(three[0], 0.1);
  ASSERT_TRUE(CosGetNumber(Object(0), "N", nullptr, &one));
  EXPECT_EQ(one, static_cast<double>(0.1f));
  EXPECT_FALSE(CosGetNumbers(Object(0), "A", 2, nullptr, two));  // three numbers, two wanted
  EXPECT_FALSE(CosGetNumbers(Object(0), "X", 3, nullptr, three));
  EXPECT_FALSE(CosGetNumbers(Object(0), "B", 2, nullptr, two));
  ASSERT_TRUE(CosGetBooleans(Object(0), "B", 2, nullptr, flags));
  EXPECT_TRUE(flags[0]);
  EXPECT_FALSE(flags[1]);
  EXPECT_FALSE(CosGetBooleans(Object(0), "B", 3, nullptr, flags3));
  EXPECT_FALSE(CosGetBooleans(Object(0), "A", 3, nullptr, flags3));
  std::vector<double> numbers = {42};
  EXPECT_FALSE(CosNumberArray(wpdf::CosDictGet(Object(0), wpdf::ASAtomFromString("X")), &numbers));
  EXPECT_TRUE(numbers.empty());
  EXPECT_FALSE(CosNumberArray(Object(4), &numbers));
  std::vector<int32_t> integers;
  EXPECT_TRUE(CosIntegerArray(wpdf::CosDictGet(Object(0), wpdf::ASAtomFromString("I")), &integers));
  EXPECT_EQ(integers, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FALSE(CosIntegerArray(wpdf::CosDictGet(Object(0), wpdf::ASAtomFromString("X")), &integers));
  EXPECT_TRUE(integers.empty());
  std::vector<char> bytes;
  EXPECT_TRUE(CosStreamContents(Object(1), &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "x");
  EXPECT_FALSE(CosStreamContents(Object(0), &bytes));
  EXPECT_TRUE(bytes.empty());
}

// Function objects are shared by reference: a chain of stitching functions that each list the
// next one eight times would take 8^9 builds; the build is refused once it has made more
// function objects than any real function has, while a wide gradient of many stops builds.
TEST_F(PdfBuilders, SharedFunctionGraphsAreBounded) {
  const std::string leaf = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  auto stitching = [](const std::string& child, int k) {
    std::string functions, bounds, encode;
    for (int i = 0; i < k; ++i) {
      functions += child + " ";
      encode += "0 1 ";
      if (i > 0) bounds += std::to_string(static_cast<double>(i) / k) + " ";
    }
    return "<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" + bounds + "] /Encode [" +
           encode + "] >>";
  };
  std::vector<std::string> objects = {leaf};  // object 2
  for (int level = 0; level < 8; ++level)
    objects.push_back(stitching(std::to_string(level + 2) + " 0 R", 8));  // objects 3 .. 10
  objects.push_back(stitching("2 0 R", 400));                             // object 11: 400 stops
  Open(objects);
  EXPECT_EQ(std::unique_ptr<ZRMFunction>(ZRMFunction_FromCos(Object(8))), nullptr);
  std::unique_ptr<ZRMFunction> twoLevels(ZRMFunction_FromCos(Object(2)));  // 1 + 8 + 64 objects
  EXPECT_TRUE(twoLevels);
  std::unique_ptr<ZRMFunction> wide(ZRMFunction_FromCos(Object(9)));
  ASSERT_TRUE(wide);
  double in = 0.30125, out = 0;  // the middle of the stop from 0.3 to 0.3025
  wide->Evaluate(&in, &out);
  EXPECT_NEAR(out, 0.5, 1e-3);
  // Every build has the whole allowance again.
  std::unique_ptr<ZRMFunction> again(ZRMFunction_FromCos(Object(2)));
  EXPECT_TRUE(again);
}

// Functions as Ghostscript evaluates them: each function shades one row of an axial DeviceGray
// shading across 256 pixels, rendered to a grey map; the builder's function at each pixel's
// centre gives the same grey within the renderer's rounding.
TEST_F(PdfBuilders, FunctionsEvaluateAsGhostscriptShadesThem) {
  const std::vector<std::string> functions = {
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>",
      Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ dup mul 1 exch sub % one minus the square\n}"),
      Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [5] /BitsPerSample 8",
             std::string("\x00\xC8\x3C\xFF\x1E", 5)),
      Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 4 /Encode [2 0] /Decode [0.2 0.8]",
             std::string("\x0F\x80", 2)),
      "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.9] /N 3 >>] /Bounds [0.5] /Encode [0 1 1 0] >>",
      Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 0.5 lt { 0.25 } { 0.75 } ifelse }"),
  };
  const int rows = static_cast<int>(functions.size());
  std::string content = "/GS0 gs ", shadings;
  for (int i = 0; i < rows; ++i) {
    content += "q 0 " + std::to_string(rows - 1 - i) + " 256 1 re W n /S" + std::to_string(i) + " sh Q ";
    shadings += "/S" + std::to_string(i) + " << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 256 0] /Function " +
                std::to_string(i + 5) + " 0 R >> ";
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 " + std::to_string(rows) +
          "] /Contents 4 0 R /Resources << /ExtGState << /GS0 << /SM 0 >> >> /Shading << " + shadings + ">> >> >>",
      Stream("", content),
  };
  objects.insert(objects.end(), functions.begin(), functions.end());
  const std::string pdf = WritePdf("functions.pdf", objects);
  const std::string pgm = Scratch("functions.pgm");
  int rc = -1;
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r72 -sOutputFile=" + Quote(pgm) + " " + Quote(pdf) + " 2>&1",
        &rc);
  if (rc != 0) GTEST_SKIP() << "gs missing or failed";
  const std::string image = ReadFile(pgm);
  const size_t pixels = 256u * static_cast<size_t>(rows);
  ASSERT_GE(image.size(), pixels);
  ASSERT_EQ(image.compare(0, 2, "P5"), 0);
  const std::string samples = image.substr(image.size() - pixels);
  SetText("INFILE", pdf);
  doc = ODLPPDF_OpenDocument(producer, pdf.c_str(), false);
  ASSERT_TRUE(doc);
  for (int i = 0; i < rows; ++i) {
    std::unique_ptr<ZRMFunction> f(ZRMFunction_FromCos(wpdf::CosDocGetObjByID(wpdf::PDDocGetCosDoc(doc), i + 5, 0)));
    ASSERT_TRUE(f) << "function " << i;
    double worst = 0;
    int at = 0;
    for (int x = 0; x < 256; ++x) {
      // Steps of a discontinuous function fall between pixels; the pixel at a step may go either way.
      if (i == 5 && (x == 127 || x == 128)) continue;
      const double t = (x + 0.5) / 256;
      double out = 0;
      f->Evaluate(&t, &out);
      const double peer = static_cast<unsigned char>(samples[static_cast<size_t>(i) * 256 + static_cast<size_t>(x)]);
      if (std::fabs(out * 255 - peer) > worst) {
        worst = std::fabs(out * 255 - peer);
        at = x;
      }
    }
    EXPECT_LE(worst, 2.5) << "function " << i << " at x " << at;
  }
}

// A function-based shading as Ghostscript paints it: the built shading's Matrix maps each pixel
// centre back into its Domain, where its two-input sampled function gives the pixel's grey.
TEST_F(PdfBuilders, FunctionBasedShadingPaintsAsGhostscriptDoes) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 64 64] /Contents 4 0 R /Resources << /ExtGState << /GS0 << /SM 0 "
      ">> >> /Shading << /Sh 5 0 R >> >> >>",
      Stream("", "/GS0 gs /Sh sh"),
      "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 2 0 1] /Matrix [32 0 0 64 0 0] /Function 6 0 R >>",
      Stream("/FunctionType 0 /Domain [0 2 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8",
             std::string("\x00\xFF\x80\x40", 4)),
  };
  const std::string pdf = WritePdf("funcshading.pdf", objects);
  const std::string pgm = Scratch("funcshading.pgm");
  int rc = -1;
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r72 -sOutputFile=" + Quote(pgm) + " " + Quote(pdf) + " 2>&1",
        &rc);
  if (rc != 0) GTEST_SKIP() << "gs missing or failed";
  const std::string image = ReadFile(pgm);
  ASSERT_GE(image.size(), 64u * 64u);
  const std::string samples = image.substr(image.size() - 64u * 64u);
  SetText("INFILE", pdf);
  doc = ODLPPDF_OpenDocument(producer, pdf.c_str(), false);
  ASSERT_TRUE(doc);
  ZRMShading* shading = ZRMShading_FromCos(wpdf::CosDocGetObjByID(wpdf::PDDocGetCosDoc(doc), 5, 0));
  ASSERT_NE(shading, nullptr);
  auto* fb = static_cast<ZRMFuncBasedShading*>(shading);
  const double* m = fb->GetMatrix();
  ASSERT_NE(fb->GetFunction(0), nullptr);
  double worst = 0, total = 0;
  for (int row = 0; row < 64; ++row) {
    for (int x = 0; x < 64; ++x) {
      // The pixel centre in page space (rows run down the page), then through the inverse of
      // the axis-aligned Matrix into the domain.
      const double px = x + 0.5, py = 64 - row - 0.5;
      const double uv[2] = {(px - m[4]) / m[0], (py - m[5]) / m[3]};
      double grey = 0;
      fb->GetFunction(0)->Evaluate(uv, &grey);
      const double peer = static_cast<unsigned char>(samples[static_cast<size_t>(row) * 64 + static_cast<size_t>(x)]);
      worst = std::max(worst, std::fabs(grey * 255 - peer));
      total += std::fabs(grey * 255 - peer);
    }
  }
  // Ghostscript paints the bilinear surface in flat pieces: about one level off on average, a
  // few at most (along the page's lower edge).
  EXPECT_LE(worst, 4.0);
  EXPECT_LE(total / (64 * 64), 1.5);
  ZRM_ShadingRelease(shading);
}

// A shading pattern as the current colour: its colours follow the shading's own space (a grey
// shading's planes are additive), it has no planes or components of its own, and every
// operation that would treat it as a plain colour cancels the job with its message.
class PdfShadingPatternSpace : public PdfBuilders {
 protected:
  void SetUp() override {
    PdfBuilders::SetUp();
    paths = new PathRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(paths);
  }
  void TearDown() override {
    state.reset();
    job.reset();
    if (paths) ODL_ConsumerRelease(paths);
    PdfBuilders::TearDown();
  }
  // The converter of a Pattern space whose colour value is the pattern object i.
  ColorSpace_t* Converter(int pattern) {
    job = std::make_unique<Job_t>(producer);
    state = std::make_unique<ColorState_t>(job.get(), paths);
    PDEColorSpace space = wpdf::PDEColorSpaceCreateFromCosObj(Object(0));
    PDEColorValue value;
    value.pattern = Object(pattern);
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    state->Select(space, kIdentity, &value, 0);
    wpdf::PDERelease(space);
    return state->Converter();
  }
  PathRecorder* paths = nullptr;
  std::unique_ptr<Job_t> job;
  std::unique_ptr<ColorState_t> state;
};

TEST_F(PdfShadingPatternSpace, FollowsItsShadingSpaceAndRefusesPlainColours) {
  const std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  Open({"/Pattern",
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function " + fn +
            " >> >>",
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function " + fn +
            " >> >>"});
  struct Space {
    int pattern;
    bool inverted;
    const char* colorant;
  } spaces[] = {{1, true, "DefColorant 4 process Black"}, {2, false, "DefColorant 4 process Black"}};
  for (const Space& sp : spaces) {
    ColorSpace_t* c = Converter(sp.pattern);
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->GetFamily(), "Pattern");
    EXPECT_EQ(c->GetNumPlanes(), 0);
    EXPECT_EQ(c->GetNumComponents(), 0);
    EXPECT_EQ(c->IsInverted(), sp.inverted) << sp.pattern;
    EXPECT_FALSE(c->IsConverted());
    EXPECT_GE(paths->Count(sp.colorant), 1u) << sp.pattern;  // the shading space's colorants
  }
  struct Refusal {
    const char* message;
    std::function<void(ColorSpace_t*)> call;
  } refusals[] = {
      {"-SHADFUNC- Trying to render function values of a shading pattern colorspace.",
       [](ColorSpace_t* c) {
         const double v = 0.5;
         c->SetFunctionColor(1, &v);
       }},
      {"-SHADDEF- Trying to setup a proccolor.",
       [](ColorSpace_t* c) {
         const uint8_t b = 7;
         c->DefineIndexedColor(1, &b);
       }},
      {"-SHADPLANES- Trying to render planes of a shading pattern colorspace.",
       [](ColorSpace_t* c) { c->SetupImagePlanes(); }},
      {"-SHADSHAD- Trying to render shading of a shading pattern colorspace.",
       [](ColorSpace_t* c) { c->SetupShadingColors(); }},
      {"-SHADSIM- An shading pattern can never be colorconverted.",
       [](ColorSpace_t* c) {
         double in = 0, out[4];
         c->ConvertToDestination(&in, out);
       }},
  };
  for (const Refusal& r : refusals) {
    ColorSpace_t* c = Converter(1);
    ASSERT_TRUE(c);
    Log log(env);
    EXPECT_THROW(r.call(c), WPDFLibException) << r.message;
    EXPECT_TRUE(log.Has(r.message)) << log.Text();
  }
}

// The operations that a tiling pattern, an Indexed space and the two DeviceCMYK forms have no
// meaning for cancel the job with their own message, each of them.
TEST_F(PdfShadingPatternSpace, PlainSpacesRefuseWhatTheyCannotDo) {
  Open({"/Pattern",
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >> >>",
        "[/Indexed /DeviceCMYK 1 <00000000FFFFFFFF>]", "/DeviceCMYK"});
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  struct Refusal {
    int space;  // the object of the colour space (the tiling pattern is the value of the first)
    bool forImageOrShading;
    const char* message;
    std::function<void(ColorSpace_t*)> call;
  };
  const auto function = [](ColorSpace_t* c) {
    const double v = 0.5;
    c->SetFunctionColor(1, &v);
  };
  const auto entry = [](ColorSpace_t* c) {
    const uint8_t b[4] = {7, 7, 7, 7};
    c->DefineIndexedColor(1, b);
  };
  const auto convert = [](ColorSpace_t* c) {
    double in[4] = {}, out[4];
    c->ConvertToDestination(in, out);
  };
  const Refusal refusals[] = {
      {0, false, "-PATFUNC- Trying to render function values of a pattern colorspace.", function},
      {0, false, "-PATDEF- Trying to setup a proccolor.", entry},
      {0, false, "-PATPLANES- Trying to render planes of a pattern colorspace.",
       [](ColorSpace_t* c) { c->SetupImagePlanes(); }},
      {0, false, "-PATSHAD- Trying to render shading of a pattern colorspace.",
       [](ColorSpace_t* c) { c->SetupShadingColors(); }},
      {0, false, "-PATSIM- An pattern colorspace can never be colorconverted.", convert},
      {0, false, "-PATTR- Cannot have image/shading with pattern colorspace.",
       [](ColorSpace_t* c) {
         std::vector<CosObj> functions;
         c->GetTransferFunctions(&functions);
       }},
      {2, false, "-IDXDEF- Trying to setup an indexed color.", entry},
      {2, false, "-PATSIM- An indexed colorspace is being colorconverted...", convert},
      {3, false, "-INDEXEDCMYK- Unexpected behavior of an Indexed DeviceCMYK colorspace.", entry},
      {3, true, "-SPECIALCMYKFUNC- Don't have function values for DeviceCMYK for image/shading.", function},
      {3, true, "-SPECIALCMYKCOLOR- Don't have tint values for DeviceCMYK for image/shading.",
       [](ColorSpace_t* c) {
         PDEColorValue value;
         c->SetTintColor(1, &value);
       }},
      {3, true, "-SPECIALCMYKDEF- Trying to setup a DeviceCMYK for image/shading color.", entry},
      {3, true, "-SPECIALCMYKSIM- Trying to colorconvert a DeviceCMYK for image/shading color.", convert},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    job = std::make_unique<Job_t>(producer);
    state = std::make_unique<ColorState_t>(job.get(), paths);
    PDEColorSpace space = wpdf::PDEColorSpaceCreateFromCosObj(Object(r.space));
    PDEColorValue value;
    if (r.space == 0) value.pattern = Object(1);
    std::unique_ptr<ColorSpace_t> c = ColorSpace_Create(state.get(), space, kIdentity, &value, r.forImageOrShading);
    ASSERT_TRUE(c);
    Log log(env);
    EXPECT_THROW(r.call(c.get()), WPDFLibException);
    EXPECT_TRUE(log.Has(r.message)) << log.Text();
    c.reset();
    wpdf::PDERelease(space);
  }
}

// The family names of colour-space objects for messages: the device families by name, the
// others as the first element of their arrays, anything else "Unknown".
TEST_F(PdfBuilders, ColourSpaceFamilyNames) {
  Open({"/DeviceCMYK", "[/DeviceRGB]", "[/CalRGB << /WhitePoint [0.95 1 1.09] >>]", "[/Indexed /DeviceGray 1 <00FF>]",
        "/Pattern", "[/Pattern /DeviceGray]", "12"});
  const char* expected[] = {"DeviceCMYK", "Unknown", "CalRGB", "Indexed", "Unknown", "Unknown", "Unknown"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ColorSpaceFamilyName(Object(i)), expected[i]) << "object " << i + 2;
}

TEST_F(PdfContent, TransferFunctionsApplyWhenScreening) {
  // f(x) = x^2 on the additive value: 50 % of ink becomes (1 - 0.5^2) x 100 = 75 %.
  const std::string square = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>";
  const std::string four = "[" + square + " " + square + " " + square + " " + square + "]";
  struct Case {
    int32_t screen;
    std::string tr, content;
    std::vector<std::string> colours;
  } cases[] = {
      {1, four, "0.5 0 0 0.5 k 0 0 5 5 re f", {"1:75 4:75"}},
      {0, four, "0.5 0 0 0.5 k 0 0 5 5 re f", {"1:50 4:50"}},
      {1, "/Identity", "0.5 0 0 0.5 k 0 0 5 5 re f", {"1:50 4:50"}},
      {1, four, "0.5 g 0 0 5 5 re f", {"4:75"}},
      // A spot colorant takes a single function, not an array's.
      {1, four, "/S cs 0.5 scn 0 0 5 5 re f", {"1:50"}},
      {1, square, "/S cs 0.5 scn 0 0 5 5 re f", {"1:75"}},
  };
  for (const Case& c : cases) {
    SetInt("SCREEN", c.screen);
    const std::string pdf =
        ContentPdf("tr.pdf", "/T gs " + c.content,
                   "/ExtGState << /T << /TR " + c.tr + " >> >> /ColorSpace << /S " + kSpot1 + " >>");
    paths->events.clear();
    Run(pdf);
    EXPECT_EQ(Colours(paths), c.colours) << c.tr << " " << c.content << " SCREEN " << c.screen;
  }
}

// The page walker walks every page: each page's default spaces come from its own resources.
TEST_F(PdfContent, EachPageTakesTheDefaultSpacesOfItsOwnResources) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 6 0 R /Resources << >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 7 0 R /Resources << /ColorSpace << "
      "/DefaultGray " +
          kSpot1 + " >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 8 0 R /Resources << >> >>",
      Stream("", "0.5 g 0 0 5 5 re f"),
      Stream("", "0.5 g 0 0 5 5 re f"),
      Stream("", "0.5 g 0 0 5 5 re f"),
  };
  Run(WritePdf("pagedefaults.pdf", objects));
  ASSERT_EQ(paths->events.size(), 3u);
  EXPECT_EQ(paths->events[0].inks, (std::map<std::string, double>{{"Black", 50}}));
  EXPECT_EQ(paths->events[1].inks, (std::map<std::string, double>{{"Spot1", 50}}));
  EXPECT_EQ(paths->events[2].inks, (std::map<std::string, double>{{"Black", 50}}));
}

// The halftone's own /TransferFunction decides when it has one: a function applies, and a name
// (/Identity) applies none, whatever /TR the graphics state has; without one the /TR applies.
TEST_F(PdfContent, AHalftonesTransferFunctionComesBeforeTheGraphicStates) {
  const std::string square = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>";
  const std::string half = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.8] /N 1 >>";
  const std::string screen = "/HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round";
  struct Case {
    const char* name;
    std::string halftone;
    std::vector<std::string> colours;
  } cases[] = {
      {"none in the halftone", "<< " + screen + " >>", {"4:75"}},
      {"a function", "<< " + screen + " /TransferFunction " + half + " >>", {"4:60"}},
      {"identity", "<< " + screen + " /TransferFunction /Identity >>", {"4:50"}},
  };
  SetInt("SCREEN", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paths->events.clear();
    Run(ContentPdf("halftonetr.pdf", "/T gs 0.5 g 0 0 5 5 re f",
                   "/ExtGState << /T << /TR " + square + " /HT " + c.halftone + " >> >>"));
    EXPECT_EQ(Colours(paths), c.colours);
  }
}

// The transfer functions found for the paths of a page follow every change of the graphics
// state's /TR and /TR2 and of the halftone, also back to what was found before.
TEST_F(PdfContent, EachPathTakesTheTransferInForceWhenItIsPainted) {
  const std::string square = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>";
  const std::string cube = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 3 >>";
  const std::string half = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.8] /N 1 >>";
  const std::string screen = "/HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round";
  const std::string fill = " 0.5 0 0 0.5 k 0 0 5 5 re f ";
  SetInt("SCREEN", 1);
  paths->events.clear();
  Run(ContentPdf("transfers.pdf",
                 fill + "/T gs" + fill + "/I gs" + fill + "/T gs" + fill + "q /H gs" + fill + "Q" + fill + "/C gs" +
                     fill + "/D gs" + fill + "/T gs 0.5 g 0 0 5 5 re f",
                 "/ExtGState << /T << /TR " + square + " >> /I << /TR /Identity >> /C << /TR2 " + cube +
                     " >> /D << /TR /Default >> /H << /HT << " + screen + " /TransferFunction " + half + " >> >> >>"));
  EXPECT_EQ(Colours(paths), (std::vector<std::string>{"1:50 4:50", "1:75 4:75", "1:50 4:50", "1:75 4:75", "1:60 4:60",
                                                      "1:75 4:75", "1:87.5 4:87.5", "1:50 4:50", "4:75"}));
}

TEST_F(PdfContent, DefaultSpacesReplaceTheDeviceSpacesTheyName) {
  // DefaultGray on the page; the form names its own DefaultCMYK; the initial colour (no space
  // set) stays DeviceGray.
  const std::string form = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ColorSpace << /DefaultCMYK [/DeviceN "
      "[/Cyan /Magenta /Yellow /Black] /DeviceCMYK 6 0 R] >> >>",
      "0.1 0.2 0.3 0.4 k 0 0 5 5 re f");
  const std::string pdf =
      ContentPdf("defaults.pdf", "0 0 5 5 re f 0.5 g 5 5 5 5 re f /F Do 0.25 g 0 0 1 1 re f",
                 "/ColorSpace << /DefaultGray " + kSpot1 + " >> /XObject << /F 5 0 R >>",
                 {form, Stream("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ }")});
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 5u);  // two fills, the form's box clip and fill, one fill
  EXPECT_EQ(paths->events[0].inks, (std::map<std::string, double>{{"Black", 100}}));
  EXPECT_EQ(paths->events[1].inks, (std::map<std::string, double>{{"Spot1", 50}}));
  EXPECT_EQ(paths->Count("DefColorant 1 process Cyan"), 2u);  // the first fill's grey, the form's DeviceN
  EXPECT_EQ(paths->events[4].inks, (std::map<std::string, double>{{"Spot1", 25}}));
}
