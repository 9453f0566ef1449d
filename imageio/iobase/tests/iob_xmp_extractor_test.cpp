// The XMP extractor on hand-written packets of the screened-output schemas: inks with their
// types and attributes, dimensions in units, the version, and packets that give nothing.
#include <iobase/iob_xmp_extractor.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps the body in an rdf:Description and sets the attributes on that same element. Both go in
// unescaped, so callers pass well-formed XML and put single quotes around attribute values. Only
// the prefixes zrGr, zrInk and xmp are declared here, besides x and rdf; a test that uses another
// one has to declare it in its own text.
std::string Packet(const std::string& attributes, const std::string& body) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:zrGr='" +
         XMPJobMeta_NamespaceURI("zrGr") + "' xmlns:zrInk='" + XMPJobMeta_NamespaceURI("zrInk") +
         "' xmlns:xmp='http://ns.adobe.com/xap/1.0/' " + attributes + ">" + body +
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Builds one list entry for an rdf:Seq of inks. Colour and opacity are fixed because the tests
// vary only name, type, book and attribute. An empty argument still yields its element, so the
// reader meets an empty value, not an absent one.
std::string Ink(const char* name, const char* type, const char* book, const char* attribute) {
  return std::string("<rdf:li rdf:parseType='Resource'><zrInk:name>") + name + "</zrInk:name><zrInk:type>" + type +
         "</zrInk:type><zrInk:book>" + book +
         "</zrInk:book><zrInk:r>1</zrInk:r><zrInk:g>0</zrInk:g><zrInk:b>0</zrInk:b>"
         "<zrInk:attribute>" +
         attribute + "</zrInk:attribute><zrInk:opacity>1</zrInk:opacity></rdf:li>";
}

// Reads entry i, counted from 0, of a text array stored under the key. The markers in parentheses
// keep a missing key or entry, or one of another class, apart from an empty text, which is itself
// an expected result in these tests.
std::string Text(const QX_TDict& d, const char* key, int i) {
  const QX_TAny* v = d.Find(QX_TString(key));
  const auto* a = v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
  if (!a || i >= a->GetCount()) return "(none)";
  // The array's first index need not be 0, so i is added to its lower bound.
  const auto* s = static_cast<const QX_TString*>((*a)[a->GetLowerBound() + i].DynamicCast("QX_TString"));
  return s ? s->ToUTF8() : "(not a text)";
}

// Unlike Text, this has no fallback for a missing key: assert that AddGVInkData returned true
// before calling it.
QX_TUInt32 Attr(const QX_TDict& d, int i) {
  const QX_TAny* v = d.Find(QX_TString("Ink.Attrs"));
  const auto* a = static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray"));
  return (*a)[a->GetLowerBound() + i].GetUInt32();
}

}  // namespace

TEST(XMPExtractor, InkTypesFollowTheBookThenTheType) {
  // A named book wins over the type, so "wqz1000c" stands although the type is "process". The book
  // "none" gives an empty type even beside "designer". Only an empty book lets the type decide:
  // "Velmora" is mapped to "wqz1000c", while "designer" passes through as it is.
  struct Case {
    const char *book, *type, *expected;
  } cases[] = {{"wqz1000c", "process", "wqz1000c"},
               {"none", "designer", ""},
               {"", "Velmora", "wqz1000c"},
               {"", "designer", "designer"}};
  for (const Case& c : cases)
    EXPECT_EQ(std::string(IOB_XMP_InkType(QX_TString(c.book), QX_TString(c.type)).ToUTF8()), c.expected) << c.book;
}

TEST(XMPExtractor, ScreenedOutputInks) {
  // One ink for each path of the type rule: an empty book with a type that is kept, an empty book
  // with a type that is mapped (here in lower case), and the book "none", which leaves the third
  // type empty in spite of "process".
  const std::string inks = Ink("Red", "designer", "", "Opaque") + Ink("Lack", "velmora", "", "") +
                           Ink("Blau", "process", "none", "technical");
  IOB_TXMPExtractor x{QX_TString(Packet("", "<zrGr:inks><rdf:Seq>" + inks + "</rdf:Seq></zrGr:inks>").c_str())};
  ASSERT_TRUE(x.HasMetadata());
  IOB_TImageTicket ticket;
  QX_TDict info;
  ASSERT_TRUE(x.AddGVInkData(ticket, info));
  EXPECT_EQ(ticket.NrInks, 3);
  EXPECT_EQ(Text(info, "Ink.Types", 0), "designer");
  EXPECT_EQ(Text(info, "Ink.Types", 1), "wqz1000c");
  EXPECT_EQ(Text(info, "Ink.Types", 2), "");
  EXPECT_EQ(Attr(info, 0), 2u);
  EXPECT_EQ(Attr(info, 1), 0u);  // the empty attribute is 0 for screened output
  EXPECT_EQ(Attr(info, 2), 4u);
  EXPECT_FALSE(x.IsVornXMP());
}

TEST(XMPExtractor, DimensionsVersionAndProducer) {
  // With units in mm the resolutions are divided by 25.4, the millimetres in an inch: 25.4 becomes
  // 1.0 and 50.8 becomes 2.0. The sizes are already in mm, so hsize stays 50.
  IOB_TXMPExtractor x{
      QX_TString(Packet("xmp:CreatorTool='Quor Separator 3' zrGr:units='mm' zrGr:vsize='100' zrGr:hsize='50'"
                        " zrGr:vresolution='50.8' zrGr:hresolution='25.4'",
                        "")
                     .c_str())};
  ASSERT_TRUE(x.HasMetadata());
  EXPECT_TRUE(x.IsVornXMP());
  IOB_TImageTicket ticket;
  QX_TDict info;
  ASSERT_TRUE(x.AddGVDimensionData(ticket, info, false));
  EXPECT_DOUBLE_EQ(ticket.HResolution, 1.0);
  EXPECT_DOUBLE_EQ(ticket.VResolution, 2.0);
  EXPECT_DOUBLE_EQ(ticket.HRealSize, 50);
  // The packet says nothing about merged film, yet the key is written, and as true. HDist, equally
  // absent from the packet, gets no key at all.
  ASSERT_NE(info.Find(QX_TString("XMP.Dim.MergedFilm")), nullptr);
  EXPECT_TRUE(info.Find(QX_TString("XMP.Dim.MergedFilm"))->GetBool());
  EXPECT_EQ(info.Find(QX_TString("XMP.Dim.HDist")), nullptr);
  // No version and no inks: nothing written.
  EXPECT_FALSE(x.AddGVVersionData(ticket, info));
  // Set beforehand so that the check after the call can tell an untouched ticket from one whose
  // count was reset to 0.
  ticket.NrInks = 4;
  EXPECT_FALSE(x.AddGVInkData(ticket, info));
  EXPECT_EQ(ticket.NrInks, 4);
  EXPECT_EQ(info.Find(QX_TString("Ink.Names")), nullptr);
}

TEST(XMPExtractor, NoMetadataGivesFalse) {
  // Text that is not XMP does not make the constructor throw. The object stays usable, and its
  // methods answer false without a prior HasMetadata check.
  IOB_TXMPExtractor x{QX_TString("this is not XMP")};
  EXPECT_FALSE(x.HasMetadata());
  IOB_TImageTicket ticket;
  QX_TDict info;
  EXPECT_FALSE(x.AddGVInkData(ticket, info));
  EXPECT_FALSE(x.AddGVDimensionData(ticket, info, false));
  EXPECT_FALSE(x.IsVornXMP());
}

TEST(XMPExtractor, DatesAreUniversalTime) {
  auto seconds = [](const char* text) { return IOB_XMP_ParseDate(QX_TString(text)).GetSeconds(); };
  // The reference moment for the spellings below. An offset is subtracted to reach universal time:
  // 04:34:05+01:30 and 01:04:05-02:00 both come to 03:04:05.
  const QX_TUInt32 base = QX_TTime(1, 2020, 1, 2, 3, 4, 5, 0).GetSeconds();
  EXPECT_EQ(seconds("2020-01-02T03:04:05Z"), base);
  EXPECT_EQ(seconds("2020-01-02T04:34:05+01:30"), base);
  EXPECT_EQ(seconds("2020-01-02T04:34:05+0130"), base);  // one number: hours and minutes
  EXPECT_EQ(seconds("2020-01-02T01:04:05-02:00"), base);
  // The fraction leaves the whole seconds alone and is kept apart as microseconds: .25 gives
  // 250000.
  EXPECT_EQ(seconds("2020-01-02T03:04:05.25Z"), base);
  EXPECT_EQ(IOB_XMP_ParseDate(QX_TString("2020-01-02T03:04:05.25Z")).GetMicroseconds(), 250000u);
  EXPECT_EQ(seconds("2020-01-02"), QX_TTime(1, 2020, 1, 2, 0, 0, 0, 0).GetSeconds());
  // The year 1960 comes out as 1971 with month and day kept, which differs from the 1970-01-01
  // given for unreadable text. The missing seconds count as 0.
  EXPECT_EQ(seconds("1960-05-06T00:00Z"), QX_TTime(1, 1971, 5, 6, 0, 0, 0, 0).GetSeconds());
  // Unreadable text raises no error; it yields midnight on 1970-01-01.
  EXPECT_EQ(seconds("garbage"), QX_TTime(1, 1970, 1, 1, 0, 0, 0, 0).GetSeconds());
  EXPECT_EQ(seconds("2015-10-23T09:07Z"), QX_TTime(1, 2015, 10, 23, 9, 7, 0, 0).GetSeconds());
  EXPECT_EQ(seconds("2015-10-23T09:07:33+02:00"), QX_TTime(1, 2015, 10, 23, 7, 7, 33, 0).GetSeconds());
  EXPECT_EQ(seconds("2015-10-23T09:07:33-03:30"), QX_TTime(1, 2015, 10, 23, 12, 37, 33, 0).GetSeconds());
  // A date without a time may still carry an offset; a year alone carries none.
  EXPECT_EQ(seconds("2020-01-02+01:00"), QX_TTime(1, 2020, 1, 1, 23, 0, 0, 0).GetSeconds());
  // A bare year is not completed to January 1st of 2020; it ends at the same 1970 value as
  // unreadable text.
  EXPECT_EQ(seconds("2020"), QX_TTime(1, 1970, 1, 1, 0, 0, 0, 0).GetSeconds());
}

TEST(XMPExtractor, ScreenedOutputValuesOfTheWrongKindRaiseTheToolkitError) {
  // The screened-output readers let the toolkit's error through, and so do the extractor's
  // screened-output methods (the image modules catch it per step); nothing is written.
  const std::string badInk =
      "<rdf:li rdf:parseType='Resource'><zrInk:name>Red</zrInk:name><zrInk:type>designer"
      "</zrInk:type><zrInk:r>red</zrInk:r><zrInk:g>0</zrInk:g><zrInk:b>0</zrInk:b>"
      "<zrInk:attribute>normal</zrInk:attribute><zrInk:opacity>1</zrInk:opacity></rdf:li>";
  // Holds one bad value for each of the three calls: the ink's r is "red", vsize is "tall" and the
  // version is "two". The other dimension values are readable, so the throw there comes from vsize
  // alone.
  IOB_TXMPExtractor x{
      QX_TString(Packet("xmlns:zrGrainfx='" + XMPJobMeta_NamespaceURI("zrGrainfx") +
                            "' zrGrainfx:version='two' zrGr:units='mm' zrGr:vsize='tall' zrGr:hsize='50'"
                            " zrGr:vresolution='50.8' zrGr:hresolution='25.4'",
                        "<zrGr:inks><rdf:Seq>" + badInk + "</rdf:Seq></zrGr:inks>")
                     .c_str())};
  // The packet is well formed, so it loads; a value of the wrong kind shows up only when a method
  // reads it.
  ASSERT_TRUE(x.HasMetadata());
  IOB_TImageTicket ticket;
  ticket.NrInks = 4;
  // The packet's hsize of 50 is readable, so a 7 at the end proves that no size is stored before
  // the bad vsize throws.
  ticket.HRealSize = 7;
  QX_TDict info;
  EXPECT_THROW(x.AddGVInkData(ticket, info), XMPJobMeta_Error);
  EXPECT_THROW(x.AddGVDimensionData(ticket, info, false), XMPJobMeta_Error);
  EXPECT_THROW(x.AddGVVersionData(ticket, info), XMPJobMeta_Error);
  EXPECT_EQ(ticket.NrInks, 4);
  EXPECT_DOUBLE_EQ(ticket.HRealSize, 7);
  // The three calls share one ticket and one dictionary, so these last checks cover them all.
  EXPECT_EQ(info.GetCount(), 0u);
}

TEST(XMPExtractor, DocumentDataAndItsBase) {
  IOB_TXMPExtractor x{QX_TString(
      Packet("xmp:CreatorTool='Quor 5' xmp:BaseURL='file:///jobs/a/' xmp:CreateDate='2021-03-04T05:06:07Z'", "")
          .c_str())};
  IOB_TImageTicket ticket;
  // Set before the calls because the image's folder is the fallback base. In the first packet the
  // base URL takes precedence over it; the second packet has none and falls back to /images.
  ticket.File = QX_TURL::FromLocalName(QX_TString("/images/page.tif"));
  QX_TDict info;
  QX_TURL base;
  ASSERT_TRUE(x.AddDocumentData(ticket, info, base));
  // Compared with the text of a URL built from the same string, so the check does not depend on
  // how QX_TURL spells it.
  EXPECT_EQ(std::string(base.GetText().ToUTF8()),
            std::string(QX_TURL(QX_TString("file:///jobs/a/")).GetText().ToUTF8()));
  ASSERT_NE(info.Find(QX_TString("XMP.Doc.Creator")), nullptr);
  const auto* created = static_cast<const QX_TTime*>(info.Find(QX_TString("XMP.Doc.DateCr"))->DynamicCast("QX_TTime"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetSeconds(), QX_TTime(1, 2021, 3, 4, 5, 6, 7, 0).GetSeconds());
  // Without a base URL: the image's folder.
  IOB_TXMPExtractor y{QX_TString(Packet("xmp:CreatorTool='Other'", "").c_str())};
  QX_TDict other;
  QX_TURL folder;
  ASSERT_TRUE(y.AddDocumentData(ticket, other, folder));
  // With position 0, rfind can match only at the very start, so this is a prefix test and a
  // trailing separator does not matter.
  EXPECT_EQ(std::string(folder.GetLocalName().ToUTF8()).rfind("/images", 0), 0u) << folder.GetLocalName().ToUTF8();
}

// The job reference: the last entry of the list, and the job's own fields.
TEST(XMPExtractor, JobDataFromTheLastReference) {
  // The two entries differ in their fields: only the first has an id, only the second a url.
  // Mixing fields from both would therefore show. The order id stands outside the list.
  const std::string body =
      "<xmpBJ:JobRef xmlns:xmpBJ='http://ns.adobe.com/xap/1.0/bj/'"
      " xmlns:stLoc='http://ns.adobe.com/xap/1.0/sType/DataLocation#'><rdf:Bag>"
      "<rdf:li rdf:parseType='Resource'><stLoc:name>First</stLoc:name><stLoc:id>1</stLoc:id></rdf:li>"
      "<rdf:li rdf:parseType='Resource'><stLoc:name>Second</stLoc:name><stLoc:url>file:///jobs/2</stLoc:url></rdf:li>"
      "</rdf:Bag></xmpBJ:JobRef>"
      "<zrJob:orderid xmlns:zrJob='" +
      XMPJobMeta_NamespaceURI("zrJob") + "'>A-17</zrJob:orderid>";
  IOB_TXMPExtractor x{QX_TString(Packet("", body).c_str())};
  ASSERT_TRUE(x.HasMetadata());
  IOB_TImageTicket ticket;
  QX_TDict info;
  ASSERT_TRUE(x.AddJobData(ticket, info));
  auto text = [&info](const char* key) {
    const QX_TAny* v = info.Find(QX_TString(key));
    const auto* s = v ? static_cast<const QX_TString*>(v->DynamicCast("QX_TString")) : nullptr;
    return s ? std::string(s->ToUTF8()) : std::string("(none)");
  };
  EXPECT_EQ(text("XMP.Job.Name"), "Second");
  // A missing key would read "(none)", so the key is written with an empty text; "1" would mean
  // the id was taken from the first entry.
  EXPECT_EQ(text("XMP.Job.ID"), "");  // the last entry has none
  EXPECT_EQ(text("XMP.Job.OrderID"), "A-17");
  ASSERT_NE(info.Find(QX_TString("XMP.Job.URL")), nullptr);
  // No job at all: nothing.
  IOB_TXMPExtractor y{QX_TString(Packet("xmp:CreatorTool='Other'", "").c_str())};
  QX_TDict none;
  EXPECT_FALSE(y.AddJobData(ticket, none));
  EXPECT_EQ(none.Find(QX_TString("XMP.Job.Name")), nullptr);
}

// References of the packet: relative "file:" texts below the document's base, absolute ones as
// they are; an unknown font type or location is "Unknown".
TEST(XMPExtractor, ReferencesAndFonts) {
  const QX_TURL base(QX_TString("file:///jobs/a/"));
  XMPExtRef relative;
  relative.instanceID = "file:images/a%20b.tif";
  relative.renditionClass = "image/tiff";
  // The part after "file:" is resolved against the base and decoded, so %20 becomes a space in the
  // file name, while OriginalRef keeps the text exactly as the packet had it.
  const IOB_TReference r = IOB_XMP_ExternalReference(relative, base);
  EXPECT_EQ(std::string(r.File().GetLocalName().ToUTF8()), "/jobs/a/images/a b.tif");
  EXPECT_EQ(std::string(r.OriginalRef().ToUTF8()), "file:images/a%20b.tif");
  EXPECT_EQ(std::string(r.MIMEType().ToUTF8()), "image/tiff");
  XMPExtRef absolute;
  // This also starts with "file:", but the slashes after it make it absolute, so the base plays no
  // part.
  absolute.instanceID = "file:///other/b.tif";
  EXPECT_EQ(std::string(IOB_XMP_ExternalReference(absolute, base).File().GetLocalName().ToUTF8()), "/other/b.tif");
  // Text that is no reference gives a URL with an empty path, not the base itself.
  EXPECT_TRUE(IOB_XMP_ReferenceURL(QX_TString("no reference"), base).GetPath().IsEmpty());

  const std::string fonts =
      "<zrFontL:fonts xmlns:zrFontL='" + XMPJobMeta_NamespaceURI("zrFontL") + "' xmlns:zrFont='" +
      XMPJobMeta_NamespaceURI("zrFont") +
      "'><rdf:Bag><rdf:li rdf:parseType='Resource'><zrFont:name>N</zrFont:name><zrFont:type>Qx</zrFont:type>"
      "<zrFont:location>global</zrFont:location><zrFont:fontfile>n.pfb</zrFont:fontfile>"
      "<zrFont:protection>True</zrFont:protection></rdf:li><rdf:li "
      "rdf:parseType='Resource'><zrFont:name>M</zrFont:name>"
      "<zrFont:type>bitmap</zrFont:type><zrFont:location>attic</zrFont:location><zrFont:fontfile>m</zrFont:fontfile>"
      "<zrFont:protection>False</zrFont:protection></rdf:li></rdf:Bag></zrFontL:fonts>";
  IOB_TXMPExtractor x{QX_TString(Packet("", fonts).c_str())};
  IOB_TImageTicket ticket;
  QX_TDict info;
  ASSERT_TRUE(x.AddFontData(ticket, info, base, nullptr));
  // The packet's words are translated: "Qx" becomes "Tarno" and "global" becomes "Central". The
  // second font's "bitmap" and "attic" have no counterpart.
  EXPECT_EQ(Text(info, "Font.Types", 0), "Tarno");
  EXPECT_EQ(Text(info, "Font.Locations", 0), "Central");
  EXPECT_EQ(Text(info, "Font.Types", 1), "Unknown");
  EXPECT_EQ(Text(info, "Font.Locations", 1), "Unknown");
  // The font lists run in parallel, so a font with an unknown type and location still takes its
  // place in each.
  EXPECT_EQ(Text(info, "Font.Names", 1), "M");
  // Without dimension or page data those methods answer false and write nothing.
  EXPECT_FALSE(x.AddDimensionData(ticket, info));
  EXPECT_FALSE(x.AddPageData(ticket, info));
  EXPECT_EQ(info.Find(QX_TString("Page.Ranges")), nullptr);
}

// Dot-shape codes: table slots by name in any case, HD and SCR numbers from 100 on as codes of
// their own, other names no code.
TEST(XMPExtractor, DotShapeCodes) {
  // From 100 on, the number is added to a base: hd150 is 100000000 + 150 and SCR120 is 500000000 +
  // 120. Smaller numbers are looked up, so HD05 is 184. HD400000001 would come to 500000001,
  // inside the SCR range, and is refused with 0xFFFFFFFF, the value for no code.
  struct Case {
    const char* name;
    QX_TUInt32 code;
  } cases[] = {{"S", 1},
               {"c", 5},
               {"CO", 60},
               {"HD05", 184},
               {"hd150", 100000150u},
               {"SCR120", 500000120u},
               {"scr01", 150},
               {"SCR31", 257},
               {"HD99", 399},
               {"U0", 244},
               {"V9", 209},
               {"HD400000001", 0xFFFFFFFFu},
               {"nothing", 0xFFFFFFFFu},
               {"", 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(IOB_DotShapeCode(c.name), c.code) << c.name;
  // Twelve characters and the terminator, exactly what "SCR100000000" below needs. The function is
  // given no size, so the caller has to provide the room.
  char name[13];
  IOB_DotShapeName(184, name);
  EXPECT_STREQ(name, "HD05");
  IOB_DotShapeName(100000150u, name);
  EXPECT_STREQ(name, "HD150");
  // 600000000 lies in the SCR range: less the base of 500000000 it leaves 100000000.
  IOB_DotShapeName(600000000u, name);
  EXPECT_STREQ(name, "SCR100000000");
  IOB_DotShapeName(15, name);  // an unused slot
  // The buffer still held the previous name, so an empty string shows that the call wrote to it.
  EXPECT_STREQ(name, "");
  // On its own this function gives 1 for an empty text, whereas AddGVInkData stores 0 for an empty
  // attribute. Both results are fixed by tests, so a change to one must not leak into the other.
  EXPECT_EQ(IOB_XMP_InkAttribute(QX_TString("")).GetUInt32(), 1u);
  EXPECT_EQ(IOB_XMP_InkAttribute(QX_TString("Technical")).GetUInt32(), 4u);
  EXPECT_EQ(IOB_XMP_InkAttribute(QX_TString("omask")).GetUInt32(), 0u);
}
