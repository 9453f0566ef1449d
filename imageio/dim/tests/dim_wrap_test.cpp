// The helpers of the display-image interface: configurations, parameters from request options
// and the choice of the best display image among a proxy's tickets.
#include <dim/dim_wrap.h>

#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

IOB_TImageTicket Ticket(QX_TInt32 type, QX_TUInt32 rows, QX_TUInt32 cols, QX_TInt32 encoding = 10, QX_TInt32 alpha = 0,
                        QX_TUInt32 seconds = 100, const char* file = "file:///job/a.tif") {
  IOB_TImageTicket t;
  t.FillLevel = IOB_TImageTicket::kBasicInfo;
  t.ImageType = type;
  t.RelatedIndex = type == 3 ? -1 : 0;
  t.NrRows = rows;
  t.NrColumns = cols;
  t.ChannelEncoding = encoding;
  t.AlphaPlane = alpha;
  t.FileTimeStamp = QX_TTime(seconds, 0u);
  t.File = QX_TURL(QX_TString(file));
  t.InternalInfo.Set(QX_TString("Acquire"), QX_TAny(QX_TString("full")));
  return t;
}

void Add(IOB_TImageProxy& proxy, const IOB_TImageTicket& t) {
  proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(t)));
}

const IOB_TImageTicket& Of(QX_TListNode* n) { return *IOB_TImageProxy::TicketOfNode(n); }

QX_TDict Configuration() {
  QX_TDict d;
  d.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(QX_TList())));
  d.Set(QX_TString("DIP"), QX_TAny(QX_TString("/tmp/dip")));
  d.Set(QX_TString("IconSize"), QX_TAny(QX_TInt16{200}));
  d.Set(QX_TString("PreviewLow"), QX_TAny(72.0));
  d.Set(QX_TString("PreviewMedium"), QX_TAny(150.0));
  d.Set(QX_TString("PreviewHigh"), QX_TAny(300.0));
  d.Set(QX_TString("IconFormat"), QX_TAny(QX_TString("JPEG")));
  d.Set(QX_TString("PreviewFormat"), QX_TAny(QX_TString("QX_CT")));
  return d;
}

}  // namespace

TEST(DimWrap, ConfigurationNeedsEveryKeyInItsKind) {
  EXPECT_TRUE(DIM_IWrap::ValidateConfiguration(Configuration()));
  QX_TDict missing = Configuration();
  missing.Remove(QX_TString("PreviewHigh"));
  EXPECT_FALSE(DIM_IWrap::ValidateConfiguration(missing));
  QX_TDict wrong = Configuration();
  wrong.Set(QX_TString("DIP"), QX_TAny(QX_TInt32{3}));
  EXPECT_FALSE(DIM_IWrap::ValidateConfiguration(wrong));
  QX_TDict untouched = Configuration();
  EXPECT_FALSE(DIM_IWrap::GetConfiguration(QX_TString("NoSuchConfiguration"), untouched));
  EXPECT_TRUE(DIM_IWrap::ValidateConfiguration(untouched));
  EXPECT_EQ(std::string(DIM_IWrap::TypeName(2).ToUTF8()), "Icon");
  EXPECT_EQ(std::string(DIM_IWrap::TypeName(7).ToUTF8()), "UnknownImage");
}

TEST(DimWrap, ParametersFromOptionsElseFromTheTicket) {
  IOB_TImageTicket source = Ticket(3, 100, 400, 1);
  source.VResolution = 300;
  source.HResolution = 300;
  source.VRealSize = 1.0;
  source.HRealSize = 4.0 / 3;
  source.MeasurementUnits = 3;
  DIG_TParameters p;
  DIM_IWrap::GetParameters(p, source, QX_TDict(), 200);
  EXPECT_EQ(p.Encoding, 1);
  EXPECT_EQ(p.IconSize, 200u);
  EXPECT_EQ(p.ResolUnits, 3);
  QX_TDict options;
  options.Set(QX_TString("Dim.Bmp2Int"), QX_TAny(true));
  options.Set(QX_TString("Dim.VResolution"), QX_TAny(72.0));
  options.Set(QX_TString("Dim.HResolution"), QX_TAny(72.0));
  DIM_IWrap::GetParameters(p, source, options, 200);
  EXPECT_EQ(p.Encoding, 6);
  EXPECT_EQ(p.IconSize, 96u);  // the larger of round(72 x 1) and round(72 x 4/3)
  options.Set(QX_TString("Dim.IconSize"), QX_TAny(QX_TInt32{32}));
  DIM_IWrap::GetParameters(p, source, options, 200);
  EXPECT_EQ(p.IconSize, 32u);
  QX_TDict strict;
  strict.Set(QX_TString("Dim.Bmp2Int"), QX_TAny(QX_TInt32{1}));
  EXPECT_THROW(DIM_IWrap::GetParameters(p, source, strict, 200), QX_EException);
}

TEST(DimWrap, BestIconComesCloserToTheWantedSize) {
  const DIG_TParameters p(10, 0, 0, 0, 3, 64);
  QX_TList encodings;
  {
    IOB_TImageProxy one;
    Add(one, Ticket(3, 100, 400));
    one.SelectTicket(0);
    EXPECT_EQ(DIM_IWrap::FindBest(p, one, false, encodings, 2, false), one.Tickets().GetFirstNode());
  }
  // A 100 x 400 image: reference (64, 64), alternative (16, 64).
  IOB_TImageProxy proxy;
  Add(proxy, Ticket(3, 100, 400));
  Add(proxy, Ticket(2, 10, 40, 10, 0, 100, "file:///dip/a_di_i_001.jpg"));
  Add(proxy, Ticket(2, 16, 64, 10, 0, 100, "file:///dip/a_di_i_002.jpg"));
  Add(proxy, Ticket(1, 50, 200, 10, 0, 100, "file:///dip/a_di_p_001.ct"));
  proxy.SelectTicket(0);
  QX_TUInt32 rows = 0, cols = 0;
  QX_TListNode* best = DIM_IWrap::FindBest(p, proxy, false, encodings, 2, false, &rows, &cols);
  EXPECT_EQ(Of(best).NrRows, 16u);
  EXPECT_EQ(Of(best).NrColumns, 64u);
  EXPECT_EQ(rows, 50u);  // the largest display image seen
  EXPECT_EQ(cols, 200u);
  // A preview request considers no icon: the preview lies between its reference and the image.
  const DIG_TParameters preview(10, 0, 1, 1, 0, 64);
  IOB_TImageProxy previews;
  Add(previews, Ticket(3, 100, 400));
  Add(previews, Ticket(2, 16, 64, 10, 0, 100, "file:///dip/a_di_i_002.jpg"));
  previews.SelectTicket(0);
  EXPECT_EQ(DIM_IWrap::FindBest(preview, previews, false, encodings, 1, false), previews.Tickets().GetFirstNode());
}

// With skipin, the tickets of the proxy's own file are left out of the choice: the proxy's URL
// decides, also when its current image lives in a region of another file.
TEST(DimWrap, SkipinLeavesOutTheTicketsOfTheProxysFile) {
  const DIG_TParameters preview(10, 0, 1, 1, 0, 64);
  QX_TList encodings;
  IOB_TImageProxy proxy;
  proxy.SetURL(QX_TURL(QX_TString("file:///job/a.eps")));
  Add(proxy, Ticket(3, 100, 400, 10, 0, 100, "embed:///job/a.eps?embed.position=30&embed.length=900"));
  IOB_TImageTicket own = Ticket(1, 50, 200, 10, 0, 100, "file:///job/a.eps");
  own.RelatedIndex = 0;
  Add(proxy, own);
  proxy.SelectTicket(0);
  EXPECT_EQ(Of(DIM_IWrap::FindBest(preview, proxy, false, encodings, 1, false)).NrRows, 50u);
  EXPECT_EQ(DIM_IWrap::FindBest(preview, proxy, true, encodings, 1, false), proxy.Tickets().GetFirstNode());
}

TEST(DimWrap, TiesGoToTheNewerFileAndGatesCheckEncodingAndAlpha) {
  const DIG_TParameters p(10, 0, 0, 0, 3, 64);
  QX_TList encodings;
  const IOB_TImageTicket best = Ticket(2, 64, 64, 10, 0, 100);
  EXPECT_FALSE(DIM_IWrap::ValidateImageTicket(p, Ticket(2, 64, 64, 10, 0, 99), 64, 64, best, encodings, false, 0, 0));
  EXPECT_TRUE(DIM_IWrap::ValidateImageTicket(p, Ticket(2, 64, 64, 10, 0, 101), 64, 64, best, encodings, false, 0, 0));
  // An encoding neither wanted nor listed passes only against a best of unknown encoding.
  EXPECT_FALSE(DIM_IWrap::ValidateImageTicket(p, Ticket(2, 64, 64, 11), 64, 64, best, encodings, false, 0, 0));
  EXPECT_TRUE(
      DIM_IWrap::ValidateImageTicket(p, Ticket(2, 64, 64, 11), 64, 64, Ticket(3, 64, 64, 0), encodings, false, 0, 0));
  encodings.Append(QX_TAny(QX_TInt32{11}));
  EXPECT_FALSE(DIM_IWrap::ValidateImageTicket(p, Ticket(2, 64, 64, 11), 64, 64, best, encodings, false, 0, 0));
  // Alpha differs: refused unless ignored.
  EXPECT_FALSE(
      DIM_IWrap::ValidateImageTicket(p, Ticket(2, 40, 40, 10, 1), 64, 64, Ticket(3, 10, 10), encodings, false, 0, 0));
  EXPECT_TRUE(
      DIM_IWrap::ValidateImageTicket(p, Ticket(2, 40, 40, 10, 1), 64, 64, Ticket(3, 10, 10), encodings, true, 0, 0));
}

// The icon choice on a square image tries only the reference size: its alternative is (0, 0).
// On an image of another shape the alternative lets a smaller icon of the image's shape in.
TEST(DimWrap, SquareImageTriesOnlyTheReference) {
  const DIG_TParameters p(10, 0, 0, 0, 3, 64);
  QX_TList encodings;
  struct Case {
    QX_TUInt32 rows, cols, iconRows, iconCols;
    bool iconChosen;
  };
  for (const Case c : {Case{100, 100, 10, 10, false}, Case{100, 400, 16, 64, true}, Case{400, 100, 64, 16, true},
                       Case{100, 400, 10, 40, false}}) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " icon " << c.iconRows << "x" << c.iconCols);
    IOB_TImageProxy proxy;
    Add(proxy, Ticket(3, c.rows, c.cols));
    Add(proxy, Ticket(2, c.iconRows, c.iconCols, 10, 0, 100, "file:///dip/a_di_i_001.jpg"));
    proxy.SelectTicket(0);
    const QX_TListNode* best = DIM_IWrap::FindBest(p, proxy, false, encodings, 2, false);
    EXPECT_EQ(best == proxy.Tickets().GetFirstNode(), !c.iconChosen);
  }
  // The square image's own comparison: 10 x 10 lies between the alternative (0, 0) and the image,
  // which is what a tried alternative would accept.
  EXPECT_FALSE(
      DIM_IWrap::ValidateImageTicket(p, Ticket(2, 10, 10), 64, 64, Ticket(3, 100, 100), encodings, false, 0, 0));
}

// The alpha gate is skipped when the current image has no alpha plane, whatever the wanted one;
// when the image has one, a candidate with another alpha kind is refused.
TEST(DimWrap, AlphaGateIsSkippedWhenTheImageHasNoAlpha) {
  const DIG_TParameters wantsAlpha(10, 1, 0, 0, 3, 64);
  QX_TList encodings;
  for (const QX_TInt32 imageAlpha : {0, 1}) {
    SCOPED_TRACE(imageAlpha);
    IOB_TImageProxy proxy;
    Add(proxy, Ticket(3, 100, 100, 10, imageAlpha));
    Add(proxy, Ticket(2, 64, 64, 10, 2, 100, "file:///dip/a_di_i_001.jpg"));  // premultiplied alpha
    proxy.SelectTicket(0);
    QX_TListNode* best = DIM_IWrap::FindBest(wantsAlpha, proxy, false, encodings, 2, false);
    EXPECT_EQ(Of(best).ImageType, imageAlpha == 0 ? 2 : 3);
  }
}

TEST(DimWrap, PixelSizeAndTicketsAlreadyPresent) {
  IOB_TImageTicket unknown = Ticket(3, 0, 0);
  QX_TUInt32 r = 0, c = 0;
  DIM_IWrap::GetPixelSize(unknown, r, c);
  EXPECT_EQ(r, 0xFFFFFFFFu);
  EXPECT_EQ(c, 0xFFFFFFFFu);
  unknown.VResolution = unknown.HResolution = 10;
  unknown.VRealSize = 2.04;
  unknown.HRealSize = 3;
  DIM_IWrap::GetPixelSize(unknown, r, c);
  EXPECT_EQ(r, 20u);
  EXPECT_EQ(c, 30u);

  IOB_TImageProxy proxy;
  Add(proxy, Ticket(3, 100, 400));
  IOB_TImageTicket icon = Ticket(2, 16, 64, 10, 0, 100, "file:///dip/a_di_i_002.jpg");
  icon.RelatedIndex = 0;
  Add(proxy, icon);
  proxy.SelectTicket(0);
  QX_TList urls;
  urls.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TURL(QX_TString("file:///dip/a_di_i_002.jpg")))));
  DIM_IWrap::AddImageTickets(proxy, urls, 2);
  EXPECT_EQ(proxy.Tickets().GetCount(), 2u);
  EXPECT_NE(DIM_IWrap::AddImageTicket(proxy, QX_TURL(QX_TString("file:///dip/a_di_i_002.jpg")), 2), nullptr);
  EXPECT_EQ(proxy.Tickets().GetCount(), 2u);
}

// The encoding gate traces the encodings by their channel-encoding names.
TEST(DimWrap, TheEncodingGateTracesChannelEncodingNames) {
  static std::vector<std::string> traced;
  traced.clear();
  setenv("QX_DEBUG_FLAGS", "131072", 1);
  setenv("QX_DEBUG_LEVEL", "64", 1);
  LWQ_ReloadTraceFilter();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({[](const char* line) { traced.emplace_back(line); }, [](const char*) {}, nullptr});
  const DIG_TParameters p(10, 0, 0, 0, 3, 64);
  QX_TList encodings;
  const bool passed =
      DIM_IWrap::ValidateImageTicket(p, Ticket(2, 64, 64, 11), 64, 64, Ticket(2, 64, 64, 10), encodings, false, 0, 0);
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  EXPECT_FALSE(passed);
  bool found = false;
  for (const std::string& line : traced)
    found = found || line.find("DIM_IWrap::ValidateImageTicket - no encoding=Cmyk, Rgb") != std::string::npos;
  EXPECT_TRUE(found) << (traced.empty() ? std::string("no trace") : traced.back());
}
