// Round trips of the schema writers: records written, serialised, parsed into a new object and
// read back equal, for empty lists, one and many items, XML specials and non-ASCII texts, and
// reals at the edges of their text form; and the readers' stops at incomplete items.
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The text mixes the characters XML has to escape with letters that take several bytes in UTF-8.
// It begins with "A ", which the expected font order further down depends on.
const std::string kSpecial = "A & <B> \"C\" 'D' äöü €";

// The packet of 'meta' parsed into a new object.
XMPJobMeta Reparsed(XMPJobMeta& meta) {
  // The checks here are EXPECT and not ASSERT because an ASSERT returns without a value, which a
  // function returning an object cannot do. After a failure the caller therefore goes on with
  // whatever was parsed.
  XMPJobMeta back;
  const std::string packet = meta.SerializeToString();
  EXPECT_EQ(meta.GetErrorText(), "");
  EXPECT_TRUE(back.ParseFromBuffer(packet));
  EXPECT_EQ(back.GetErrorText(), "") << packet;
  return back;
}

// Gives an ink with its text fields filled, so a dropped or swapped field has something to show.
// Callers vary the name, the red value, the coverage and the attribute.
XMPInk Ink(const std::string& name, double r, bool coverage, const std::string& attribute = "normal") {
  XMPInk ink;
  ink.name = name;
  ink.type = "designer";
  ink.book = "Book " + name;
  ink.zrName = "zr" + name;
  ink.red = r;
  ink.green = 0.5;
  // ExpectInksEqual names red and green for an exact comparison, but not this tiny value.
  ink.blue = 1e-12;
  ink.attribute = attribute;
  ink.printingMethod = "offset";
  ink.frequency = 150;
  ink.angle = -22.5;
  ink.dotShape = "round";
  ink.hasCoverage = coverage;
  // Without coverage both numbers keep the defaults of XMPInk. ExpectInksEqual compares them in
  // that case too, so an ink read without coverage has to end up with the same defaults.
  if (coverage) {
    ink.coveragePct = 12.34567891;  // ten significant digits, as written
    // Ten digits again, and too large for a 32-bit integer, so the value survives only if it is
    // carried as a real all the way.
    ink.coverageMm2 = 9999999999;
  }
  return ink;
}

// The size check has to come first and has to be an ASSERT, since the loop indexes both lists by
// the length of the first. A failed ASSERT leaves only this function; the calling test carries on.
void ExpectInksEqual(const std::vector<XMPInk>& a, const std::vector<XMPInk>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i], b[i]) << i;
    // Reals are compared exactly, without a tolerance. Inputs must therefore have a decimal form
    // that fits into the digits written, such as 0.25 or 12.34567891.
    EXPECT_EQ(a[i].red, b[i].red);
    EXPECT_EQ(a[i].green, b[i].green);
    EXPECT_EQ(a[i].hasCoverage, b[i].hasCoverage);
    EXPECT_EQ(a[i].coveragePct, b[i].coveragePct);
    EXPECT_EQ(a[i].coverageMm2, b[i].coverageMm2);
  }
}

TEST(XMPJobMetaSchemas, InksCoverageInkPropertiesAndProfile) {
  std::vector<XMPInk> many;
  // Red runs from 0 to 39/8 = 4.875 in steps of an eighth, which are exact in binary and short in
  // decimal. Coverage is missing where i % 3 is 1, so for 1, 4, 7 up to 37, which puts inks with
  // and without it next to each other.
  for (int i = 0; i < 40; ++i) many.push_back(Ink("Ink " + std::to_string(i), i / 8.0, i % 3 != 1));
  const std::vector<std::vector<XMPInk>> lists = {
      {}, {Ink(kSpecial, 1, true)}, {Ink("A", 0.25, true), Ink("B", 0.75, false), Ink("C", 1, true)}, many};
  for (const auto& inks : lists) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.WriteInks(inks, true));
    XMPJobMeta back = Reparsed(meta);
    std::vector<XMPInk> read;
    EXPECT_TRUE(back.ReadInks(read, false));  // the list exists, also when empty
    ExpectInksEqual(read, inks);
  }
  // Without book names; omask inks come back marked and can be left out.
  XMPJobMeta meta;
  XMPInk plainPm = Ink("P", 0, false);
  plainPm.printingMethod = "";
  // Ink() filled in both "Book A" and "zrA", yet both read back empty below. The false thus drops
  // zrName together with the book.
  ASSERT_TRUE(meta.WriteInks({Ink("A", 0, false, "omask"), plainPm}, false));
  EXPECT_NE(meta.SerializeNoWrapper().find("<zrInk:attribute>normal</zrInk:attribute>"), std::string::npos);
  std::vector<XMPInk> read;
  // Called without its second argument the reader keeps the omask ink, as it does with false.
  ASSERT_TRUE(meta.ReadInks(read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].attribute, "omask");
  EXPECT_EQ(read[0].book, "");
  EXPECT_EQ(read[0].zrName, "");
  EXPECT_EQ(read[1].printingMethod, "");
  // The vector still holds the two inks of the read before. A size of 1 shows both that the omask
  // ink is left out and that the reader replaces the content instead of appending to it.
  ASSERT_TRUE(meta.ReadInks(read, true));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "P");

  const std::vector<XMPInkProperty> props = {{kSpecial, "Book", "spot", "flexo"}, {"Bare", "", "", ""}};
  ASSERT_TRUE(meta.WriteInkProperties(props));
  XMPJobMeta back = Reparsed(meta);
  std::vector<XMPInkProperty> readProps;
  ASSERT_TRUE(back.ReadInkProperties(readProps));
  ASSERT_EQ(readProps.size(), 2u);
  EXPECT_EQ(readProps[0], props[0]);
  EXPECT_EQ(readProps[1].name, "Bare");
  // An empty printing method comes back as "unknown" for an ink property, whereas the ink list
  // above gives it back empty. The two lists do not share this rule.
  EXPECT_EQ(readProps[1].printingMethod, "unknown");

  XMPColorProfile profile{"ZREmbedded", "sRGB ä", kSpecial};
  ASSERT_TRUE(meta.WriteColorProfile(profile));
  XMPColorProfile readProfile;
  // The reparsed object is a temporary that lives until the end of this statement. That is enough,
  // because the reader fills an object owned by the test.
  ASSERT_TRUE(Reparsed(meta).ReadColorProfile(readProfile));
  EXPECT_EQ(readProfile.location, profile.location);
  EXPECT_EQ(readProfile.name, profile.name);
  EXPECT_EQ(readProfile.description, profile.description);
  // The location is matched with its case: "untagged" is refused with an error text, while
  // "Untagged" is accepted two lines on. The refusal does not block later writes to the same
  // object.
  EXPECT_FALSE(meta.WriteColorProfile({"untagged", "", ""}));
  EXPECT_EQ(meta.GetErrorText(), "Illegal value for profile location");
  ASSERT_TRUE(meta.WriteColorProfile({"Untagged", "dropped", "d"}));
  ASSERT_TRUE(meta.ReadColorProfile(readProfile));
  // readProfile still held the name of the profile read before, so the empty text shows that the
  // name was dropped for an untagged profile and that the reader overwrote the old one.
  EXPECT_EQ(readProfile.name, "");
}

XMPExtRef File(const std::string& id, int page, const std::string& type, int count) {
  XMPExtRef r;
  r.instanceID = id;
  r.renditionClass = "default";
  r.pageNr = page;
  r.type = type;
  r.count = count;
  return r;
}

TEST(XMPJobMetaSchemas, ExternalFilesFontsAndCad) {
  std::vector<XMPExtRef> many;
  // Page numbers start at 0 and counts at -1, so the edge values go through the list as well as
  // ordinary ones: the first file has page 0 and count -1, the second page 1 and count 0.
  for (int i = 0; i < 30; ++i) many.push_back(File("file:/d/f" + std::to_string(i) + ".pdf", i, "graphic", i - 1));
  const std::vector<std::vector<XMPExtRef>> lists = {
      {File("file:/" + kSpecial, 2, "graphic", 3)}, {File("a", 1, "", -1), File("b", 0, "image", 1)}, many};
  for (const auto& files : lists) {
    XMPJobMeta meta;
    // With true on both the write and the read, references are kept as given. Left out on the
    // write, numbered names are folded into a pattern; left out on the read, patterns are expanded
    // again, as the sequence further down shows.
    ASSERT_TRUE(meta.WriteExtFiles(files, true));
    XMPJobMeta back = Reparsed(meta);
    std::vector<XMPExtRef> read;
    ASSERT_TRUE(back.ReadExtFiles(read, true));
    ASSERT_EQ(read.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(read[i], files[i]);
      // These fields are checked one by one after operator==, so a loss in them shows whatever the
      // operator compares.
      EXPECT_EQ(read[i].type, files[i].type);
      EXPECT_EQ(read[i].count, files[i].count);
      EXPECT_EQ(read[i].renditionClass, files[i].renditionClass);
    }
    std::vector<XMPExtRef> v1;
    ASSERT_TRUE(back.ReadExtFilesV1(v1));
    ASSERT_EQ(v1.size(), files.size());
    // The V1 reader gives no page number: the first files were written with pages 2, 1 and 0, and
    // each comes back as -1.
    EXPECT_EQ(v1[0].pageNr, -1);
  }
  // Numbered images go through the patterns and come back as the files they were.
  XMPJobMeta meta;
  std::vector<XMPExtRef> seq;
  // The padding gives every number four digits, from frame_0001.tif to frame_0012.tif. The twelve
  // names become one entry whose scheme is "files:", with a star for the number and the first and
  // last number after the hash.
  for (int i = 1; i <= 12; ++i)
    seq.push_back(
        File("file:/s/frame_" + std::string(i < 10 ? "000" : "00") + std::to_string(i) + ".tif", 0, "image", 1));
  ASSERT_TRUE(meta.WriteExtFiles(seq));
  EXPECT_NE(meta.SerializeNoWrapper().find("files:/s/frame_*.tif#0001-0012"), std::string::npos);
  std::vector<XMPExtRef> read;
  ASSERT_TRUE(meta.ReadExtFiles(read));
  ASSERT_EQ(read.size(), seq.size());
  // The last file is the telling one: expanding the range has to restore "0012" with its leading
  // zeros.
  EXPECT_EQ(read[11].instanceID, seq[11].instanceID);
  ASSERT_TRUE(meta.WriteExtFiles({}));
  // An absent list reads as false with no error text. Callers need GetErrorText to tell this from
  // a list that could not be read, as in the next case.
  EXPECT_FALSE(meta.ReadExtFiles(read));
  EXPECT_EQ(meta.GetErrorText(), "");

  // A malformed pattern read back answers false with "bad extref".
  ASSERT_TRUE(meta.WriteExtFiles({File("files:x_*.tif", 0, "image", 1)}, true));
  EXPECT_FALSE(meta.ReadExtFiles(read));
  EXPECT_EQ(meta.GetErrorText(), "bad extref");

  // Fonts are stored sorted; embedded copies of another location's font go with raw false.
  const std::vector<XMPFont> fonts = {{"B", "Type 1", false, "local", "x;B.pfb"},
                                      {"A", "Type 1", true, "embedded", "y;B.pfb"},
                                      {"A", "Type 1", false, "embedded", "nosemicolon"},
                                      {kSpecial, "OpenType", false, "global", ""}};
  ASSERT_TRUE(meta.WriteFonts(fonts));
  XMPJobMeta back = Reparsed(meta);
  std::vector<XMPFont> readFonts;
  ASSERT_TRUE(back.ReadFonts(readFonts, true));
  ASSERT_EQ(readFonts.size(), 4u);
  EXPECT_EQ(readFonts[0], fonts[2]);  // A unprotected before A protected
  EXPECT_EQ(readFonts[1], fonts[1]);
  EXPECT_EQ(readFonts[2], fonts[3]);  // "A & ..." after "A"
  EXPECT_EQ(readFonts[3], fonts[0]);
  ASSERT_TRUE(back.ReadFonts(readFonts, false));
  // The protected "A" has the same "B.pfb" after its semicolon as the local font "B", and it is
  // embedded. The other embedded font has no semicolon. One of the four goes; only the count is
  // checked here.
  EXPECT_EQ(readFonts.size(), 3u);

  ASSERT_TRUE(meta.WriteCADFiles({File("file:/cad/" + kSpecial + ".cf2", 4, "cad", 2), File("b", 1, "", 1)}));
  std::vector<XMPExtRef> cad;
  ASSERT_TRUE(Reparsed(meta).ReadCADFiles(cad));
  ASSERT_EQ(cad.size(), 2u);
  EXPECT_EQ(cad[0].instanceID, "file:/cad/" + kSpecial + ".cf2");
  // The file was written with page 4 and count 2. The CAD list stores neither, so both read back
  // as -1.
  EXPECT_EQ(cad[0].pageNr, -1);
  EXPECT_EQ(cad[0].count, -1);

  const XMPCADRegistration reg{"uuid:1", "default", "Station <1>", 90, 12.5, -0.001};
  ASSERT_TRUE(meta.WriteCADRegistration(reg));
  XMPCADRegistration readReg;
  ASSERT_TRUE(Reparsed(meta).ReadCADRegistration(readReg));
  EXPECT_EQ(readReg, reg);
}

TEST(XMPJobMetaSchemas, TarnodesSmartIdSidesLayersAndPages) {
  XMPTarnode a;
  a.type = "EAN13";
  a.code = kSpecial;
  a.resolution = 2400;
  XMPTarnode b;
  b.type = "Code128";
  b.symbolType = "C";
  b.code2 = "2";
  // Each optional number has its own flag beside it. The values are negative or fractional, so a
  // flag that is lost or a number cut to an integer would break the equality.
  b.hasBarWidthReduction = true;
  b.barWidthReduction = 0.05;
  b.hasDeviceCompensation = true;
  b.deviceCompensation = -0.5;
  b.magnificationSpecified = false;
  b.narrow = 0.33;
  b.ratio = 2.5;
  // The second "a" after "b" would reveal values carried over from one item to the next while
  // reading. The first, empty list spells out its type because the compiler takes the element type
  // of the whole braced list from it.
  for (const std::vector<XMPTarnode>& list : {std::vector<XMPTarnode>{}, {a}, {a, b, a}}) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.WriteTarnodes(list));
    std::vector<XMPTarnode> read;
    // An empty list reads as false, unlike the ink list, which exists even when empty. The output
    // has to be empty as well, as the next line checks.
    EXPECT_EQ(Reparsed(meta).ReadTarnodes(read), !list.empty());
    EXPECT_EQ(read, list);
  }

  XMPJobMeta meta;
  EXPECT_FALSE(meta.ReadSmartID());
  ASSERT_TRUE(meta.WriteSmartID(kSpecial));
  // The properties from here on go into one object, so a writer that disturbed what another had
  // stored would show after the single reparse.
  ASSERT_TRUE(meta.WriteSides("duplex"));
  const std::vector<XMPLayer> layers = {{kSpecial, true, false}, {"Hidden", false, true}};
  ASSERT_TRUE(meta.WriteLayers(layers));
  const std::vector<XMPPageRange> pages = {{1, 4, {1, 2, 3}}, {5, 5, {}}, {6, 100, {4}}};
  ASSERT_TRUE(meta.WritePageList(pages));
  // Sizes are written with six digits after the point: 1e-7 becomes 0.000000 and reads back as 0,
  // while 123456.789 needs only three and returns unchanged.
  const std::vector<XMPPageSizeRange> sizes = {{1, 2, 297, 210, 1.5, 2, 0, 0.25, "mm"},
                                               {3, 3, 1e-7, 123456.789, 0, 0, 0, 0, "pt"}};
  ASSERT_TRUE(meta.WritePageSizeList(sizes));
  XMPJobMeta back = Reparsed(meta);
  // The text is set beforehand to something other than the expected value, so a reader that
  // returned true without storing anything would be caught.
  std::string id, sides = "kept";
  ASSERT_TRUE(back.ReadSmartID(id));
  EXPECT_EQ(id, kSpecial);
  ASSERT_TRUE(back.ReadSides(sides));
  EXPECT_EQ(sides, "duplex");
  std::vector<XMPLayer> readLayers;
  ASSERT_TRUE(back.ReadLayers(readLayers));
  ASSERT_EQ(readLayers.size(), 2u);
  EXPECT_EQ(readLayers[0].name, kSpecial);
  EXPECT_FALSE(readLayers[1].printable);
  EXPECT_TRUE(readLayers[1].locked);
  std::vector<XMPPageRange> readPages;
  ASSERT_TRUE(back.ReadPageList(readPages));
  ASSERT_EQ(readPages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(readPages[i].start, pages[i].start);
    EXPECT_EQ(readPages[i].end, pages[i].end);
    EXPECT_EQ(readPages[i].inks, pages[i].inks);
  }
  std::vector<XMPPageSizeRange> readSizes;
  ASSERT_TRUE(back.ReadPageSizeList(readSizes));
  ASSERT_EQ(readSizes.size(), 2u);
  EXPECT_EQ(readSizes[0].vsize, 297);
  EXPECT_EQ(readSizes[0].margtop, 1.5);
  EXPECT_EQ(readSizes[1].hsize, 123456.789);
  EXPECT_EQ(readSizes[1].vsize, 0);     // six fraction digits
  EXPECT_EQ(readSizes[1].units, "mm");  // the unit is not read back

  // Empty lists: no layers, an empty page list reads false.
  ASSERT_TRUE(meta.WriteLayers({}));
  ASSERT_TRUE(meta.WritePageList({}));
  EXPECT_FALSE(meta.ReadLayers(readLayers));
  EXPECT_FALSE(meta.ReadPageList(readPages));
  EXPECT_EQ(meta.GetErrorText(), "");
}

TEST(XMPJobMetaSchemas, IdentityJobProductBasicAndComments) {
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteVersion(7));
  // An empty type is stored as a property with an empty text, so the read below returns true and
  // replaces the "x" put there first.
  ASSERT_TRUE(meta.WriteType(""));
  ASSERT_TRUE(meta.WriteDrumvexVersion("12.1"));
  XMPExtRef derived;
  derived.instanceID = "uuid:" + kSpecial;
  ASSERT_TRUE(meta.WriteDerivedFrom(derived));
  const XMPJobRef job{"Brochure ä", "J-9", "http://example.com/?a=1&b=<2>", kSpecial, "O-1", "S-2"};
  ASSERT_TRUE(meta.WriteJobRef(job));
  const XMPProduct product{"p1", "Name", "pid", kSpecial, "part", "Part name", "ppid"};
  ASSERT_TRUE(meta.WriteProduct(product));
  // The members are set by position: the second, third and fourth are the creation, modification
  // and metadata dates. "now" is replaced on writing, while a given date is kept as it is.
  const XMPBasic basic{"file:/base/", "now", "2026-01-02T03:04:05+01:00", "now", "Quor 5.1", kSpecial};
  ASSERT_TRUE(meta.WriteBasic(basic));
  const XMPComments comments{"Comment <1>", "now", "Me", "3"};
  ASSERT_TRUE(meta.WriteComments(comments));

  XMPJobMeta back = Reparsed(meta);
  std::int32_t version = 0;
  ASSERT_TRUE(back.GetVersion(version));
  EXPECT_EQ(version, 7);
  std::string text = "x";
  ASSERT_TRUE(back.ReadType(text));  // present, empty
  EXPECT_EQ(text, "");
  ASSERT_TRUE(back.ReadDrumvexVersion(text));
  EXPECT_EQ(text, "12.1");
  XMPExtRef readDerived;
  ASSERT_TRUE(back.ReadDerivedFrom(readDerived));
  EXPECT_EQ(readDerived.instanceID, derived.instanceID);
  EXPECT_EQ(readDerived.renditionClass, "");
  XMPJobRef readJob;
  ASSERT_TRUE(back.ReadJobRef(readJob));
  EXPECT_EQ(readJob.name, job.name);
  EXPECT_EQ(readJob.url, job.url);
  EXPECT_EQ(readJob.description, job.description);
  EXPECT_EQ(readJob.subOrderId, job.subOrderId);
  XMPProduct readProduct;
  ASSERT_TRUE(back.ReadProduct(readProduct));
  EXPECT_EQ(readProduct.prodDescription, kSpecial);
  EXPECT_EQ(readProduct.prodPartId, "ppid");
  XMPBasic readBasic;
  ASSERT_TRUE(back.ReadBasic(readBasic));
  EXPECT_EQ(readBasic.description, kSpecial);
  EXPECT_EQ(readBasic.modifyDate, "2026-01-02T03:04:05+01:00");
  // "now" is one instant of the call, in local time with its zone.
  EXPECT_EQ(readBasic.createDate, readBasic.metadataDate);
  // The form is "2026-01-02T03:04:05+01:00": ten characters of date, the T at index 10, eight of
  // time, the sign at index 19 and five more, 25 in all. This is an ASSERT because the next lines
  // index into the text.
  ASSERT_EQ(readBasic.createDate.size(), 25u) << readBasic.createDate;
  EXPECT_EQ(readBasic.createDate[10], 'T');
  EXPECT_TRUE(readBasic.createDate[19] == '+' || readBasic.createDate[19] == '-');
  XMPComments readComments;
  ASSERT_TRUE(back.ReadComments(readComments));
  EXPECT_EQ(readComments.comments, comments.comments);
  EXPECT_EQ(readComments.modifyDate.size(), 25u);

  // Empty texts keep, one blank deletes; the description's other languages stay.
  ASSERT_TRUE(back.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:CreatorTool>T</xmp:CreatorTool>"
      "<xmp:Description><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li><rdf:li xml:lang='de'>Alt</rdf:li>"
      "<rdf:li xml:lang='fr'>Vieux</rdf:li></rdf:Alt></xmp:Description></rdf:Description></rdf:RDF></x:xmpmeta>"));
  // Only the description is set. The other members are empty, which means leave alone, so the
  // creator tool "T" must still be there afterwards.
  XMPBasic edit;
  edit.description = "New";
  ASSERT_TRUE(back.WriteBasic(edit));
  std::string packet = back.SerializeNoWrapper();
  EXPECT_NE(packet.find("<rdf:li xml:lang=\"x-default\">New</rdf:li>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<rdf:li xml:lang=\"de\">Alt</rdf:li>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<xmp:CreatorTool>T</xmp:CreatorTool>"), std::string::npos);
  // A single blank is the request to delete. For the description it removes the x-default text and
  // not the whole property, as the French entry still being there shows; the creator tool goes
  // entirely.
  edit.description = " ";
  edit.creatorTool = " ";
  ASSERT_TRUE(back.WriteBasic(edit));
  packet = back.SerializeNoWrapper();
  EXPECT_EQ(packet.find("x-default"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<rdf:li xml:lang=\"fr\">Vieux</rdf:li>"), std::string::npos) << packet;
  EXPECT_EQ(packet.find("CreatorTool"), std::string::npos);
  // For this version 0 means delete, so the read finds nothing. The page count and the digital job
  // version in the next test are stored as 0 instead.
  ASSERT_TRUE(back.WriteVersion(0));
  EXPECT_FALSE(back.GetVersion(version));
  EXPECT_EQ(back.GetErrorText(), "");
}

TEST(XMPJobMetaSchemas, GraphicsInfoDigitalJobAndSmartNames) {
  // The sizes have at most ten significant digits, 841.8897638 using all ten, so they can be
  // compared exactly after the round trip.
  const XMPSizes sizes{"pt", 841.8897638, 595.2755906, 0, 1e-12, -2.25, 9999999999, 0.5, 1.5, true};
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteSizes(sizes));
  ASSERT_TRUE(meta.WriteNrPages(0));
  ASSERT_TRUE(meta.WriteStartLogPage(-3));
  ASSERT_TRUE(meta.WriteTrapped(false));
  ASSERT_TRUE(meta.WriteScreenReg(true));
  ASSERT_TRUE(meta.WriteDigJobVersion(0));
  const std::vector<XMPSmartName> names = {{kSpecial, ""}, {"b", "value ä"}};
  ASSERT_TRUE(meta.WriteSmartNames(names));
  const std::string packet = meta.SerializeNoWrapper();
  // Whole numbers keep their decimal point: 0 is written as "0." and 9999999999 as "9999999999.".
  // The tiny 1e-12 also becomes "0.", without an exponent.
  EXPECT_NE(packet.find("<zrGr:margbot>0.</zrGr:margbot>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<zrGr:margright>9999999999.</zrGr:margright>"), std::string::npos);
  EXPECT_NE(packet.find("<zrGr:margtop>0.</zrGr:margtop>"), std::string::npos);

  XMPJobMeta back = Reparsed(meta);
  XMPSizes read;
  ASSERT_TRUE(back.ReadSizes(read));
  EXPECT_EQ(read.units, "pt");
  EXPECT_EQ(read.vsize, 841.8897638);
  EXPECT_EQ(read.margbot, 0);  // below the ten digits
  EXPECT_EQ(read.margleft, -2.25);
  EXPECT_EQ(read.margright, 9999999999);
  EXPECT_EQ(read.vshrink, 0.5);
  EXPECT_TRUE(read.readerSpread);
  std::int32_t n = 9;
  ASSERT_TRUE(back.ReadNrPages(n));
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(back.ReadStartLogPage(n));
  EXPECT_EQ(n, -3);
  // The flag starts as the opposite of what is expected, and the false read here is in turn the
  // opposite of the next expected value. Each read must therefore really store its result.
  bool flag = true;
  ASSERT_TRUE(back.ReadTrapped(flag));
  EXPECT_FALSE(flag);
  ASSERT_TRUE(back.ReadScreenReg(flag));
  EXPECT_TRUE(flag);
  n = 5;
  ASSERT_TRUE(back.ReadDigJobVersion(n));
  EXPECT_EQ(n, 0);
  std::vector<XMPSmartName> readNames;
  ASSERT_TRUE(back.ReadSmartNames(readNames));
  ASSERT_EQ(readNames.size(), 2u);
  EXPECT_EQ(readNames[0].name, kSpecial);
  EXPECT_EQ(readNames[1].value, "value ä");
  ASSERT_TRUE(meta.WriteSmartNames({}));
  EXPECT_FALSE(meta.ReadSmartNames(readNames));
  // The vector held two names from the read before, so the reader empties its output even when it
  // returns false.
  EXPECT_TRUE(readNames.empty());
}

TEST(XMPJobMetaSchemas, RepeatsSurfacesAndVariableData) {
  // The type decides which fields are kept. The die keeps its station name and loses its numbers,
  // 7 going in and 0 coming back, while the grid keeps 4 and 5. The match is exact, so "Die"
  // counts as neither.
  XMPRepeat die{"die", "file:/die.cf2", kSpecial, 7, 7, "file:/f.pdf", 1, "file:/b.pdf", 2, 3};
  XMPRepeat grid{"grid", "file:/g.pdf", "", 4, 5, "f", 0, "", 0, 20};
  XMPRepeat other{"Die", "x", "", 0, 0, "f", 1, "b", 1, 1};  // neither kind: no station, no grid
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteRepeats({die, grid, other}));
  XMPSurface surface;
  surface.sheetOrgX = -0.5;
  surface.sheetSizeX = 1020.5;
  surface.sheetSizeY = 720;
  surface.plateSizeY = 1e-12;
  surface.signature = kSpecial;
  surface.sheet = "1";
  surface.side = "front";
  // One plate has versions and the other none, so the list nested inside the plates is tested both
  // filled and empty.
  surface.plates = {{"Cyan", "process", "P1", "", {"v1", "v2 ä"}}, {"Gold", "Book", "", "FT2", {}}};
  XMPSurface bare;
  bare.side = "back";
  ASSERT_TRUE(meta.WriteSurfaces({surface, bare}));
  XMPDynamicContent content;
  content.poa = "poa ä";
  content.dataSources = {{"uuid:1", "3", kSpecial}, {"uuid:2", "", ""}};
  // 0 is a real data number and -1 stands for none, so a reader or writer that treated 0 as absent
  // would fail on the first element.
  content.copyElements = {{0, "c1", "text", "de", "1,2", "linked", kSpecial}, {-1, "c2", "t", "", "", "", ""}};
  content.dynTarnodes = {{1, "b1", "p", "EAN13", "s", "123", "456"}, {-1, "", "", "", "", "9", ""}};
  content.nutFacts = {{2, "n1", "en", "1", "FDA", "US", "linear", "<body/>"}};
  ASSERT_TRUE(meta.WriteDataSources(content));
  ASSERT_TRUE(meta.WriteVDPVersion(2));

  XMPJobMeta back = Reparsed(meta);
  std::vector<XMPRepeat> repeats;
  ASSERT_TRUE(back.ReadRepeats(repeats));
  ASSERT_EQ(repeats.size(), 3u);
  EXPECT_EQ(repeats[0].stationName, kSpecial);
  EXPECT_EQ(repeats[0].vnr, 0);
  EXPECT_EQ(repeats[1].vnr, 4);
  EXPECT_EQ(repeats[1].hnr, 5);
  EXPECT_EQ(repeats[1].stationName, "");
  EXPECT_EQ(repeats[2].type, "Die");
  EXPECT_EQ(repeats[2].stationName, "");
  EXPECT_EQ(repeats[0].backPage, 2);
  EXPECT_EQ(repeats[1].count, 20);

  std::vector<XMPSurface> surfaces;
  ASSERT_TRUE(back.ReadSurfaces(surfaces));
  ASSERT_EQ(surfaces.size(), 2u);
  EXPECT_EQ(surfaces[0].sheetOrgX, -0.5);
  EXPECT_EQ(surfaces[0].sheetSizeX, 1020.5);
  EXPECT_EQ(surfaces[0].plateSizeY, 0);
  EXPECT_EQ(surfaces[0].signature, kSpecial);
  ASSERT_EQ(surfaces[0].plates.size(), 2u);
  // The outer parentheses are needed: without them the preprocessor would split the macro
  // arguments at the comma inside the braces.
  EXPECT_EQ(surfaces[0].plates[0].versions, (std::vector<std::string>{"v1", "v2 ä"}));
  EXPECT_EQ(surfaces[0].plates[1].ftPlateId, "FT2");
  EXPECT_TRUE(surfaces[1].plates.empty());
  EXPECT_EQ(surfaces[1].side, "back");

  XMPDynamicContent read;
  ASSERT_TRUE(back.ReadDataSources(read));
  EXPECT_EQ(read.poa, content.poa);
  ASSERT_EQ(read.dataSources.size(), 2u);
  EXPECT_EQ(read.dataSources[0].name, kSpecial);
  ASSERT_EQ(read.copyElements.size(), 2u);
  EXPECT_EQ(read.copyElements[0].dynDatNr, 0);
  EXPECT_EQ(read.copyElements[0].body, kSpecial);
  EXPECT_EQ(read.copyElements[1].dynDatNr, -1);
  ASSERT_EQ(read.dynTarnodes.size(), 2u);
  EXPECT_EQ(read.dynTarnodes[0].code2, "456");
  EXPECT_EQ(read.dynTarnodes[1].dynDatNr, -1);  // no id: the number is not read
  ASSERT_EQ(read.nutFacts.size(), 1u);
  // The body looks like markup but is carried as text. It has to come back character for character
  // and not as an element of the packet.
  EXPECT_EQ(read.nutFacts[0].body, "<body/>");
  EXPECT_EQ(read.nutFacts[0].labelFormat, "linear");
  XMPVDPInfo vdp;
  ASSERT_TRUE(back.ReadVDPVersion(vdp));
  EXPECT_EQ(vdp.version, 2);

  // Empty lists are stored as no array; a version of 0 is deleted.
  ASSERT_TRUE(meta.WriteDataSources(XMPDynamicContent{}));
  ASSERT_TRUE(meta.WriteVDPVersion(0));
  const std::string packet = meta.SerializeNoWrapper();
  // The bare names are searched for without angle brackets, so even an empty element left behind
  // would be found.
  for (const char* gone : {"datasources", "copyelements", "dyntarnodes", "nutfacts", "vornVDP"})
    EXPECT_EQ(packet.find(gone), std::string::npos) << gone;
  ASSERT_TRUE(meta.ReadDataSources(read));  // the POA is there, empty
  EXPECT_TRUE(read.copyElements.empty());
  EXPECT_FALSE(meta.ReadVDPVersion(vdp));
  // vdp held version 2 from the earlier read. The reader sets it back to 0 although it returns
  // false.
  EXPECT_EQ(vdp.version, 0);
  ASSERT_TRUE(meta.WriteRepeats({}));
  ASSERT_TRUE(meta.WriteSurfaces({}));
  EXPECT_FALSE(meta.ReadRepeats(repeats));
  EXPECT_FALSE(meta.ReadSurfaces(surfaces));
  EXPECT_EQ(meta.GetErrorText(), "");
}

}  // namespace

// A writer that meets a property of another kind where it writes a field (a simple text where
// a structure, an array or a language alternative belongs) stops with false and the toolkit's
// message; what it wrote before stays written.
TEST(XMPJobMetaSchemas, WritersStopAtAPropertyOfAnotherKind) {
  // The body is placed in a minimal packet that declares every prefix the cases use, since an
  // undeclared prefix would stop the parse before a writer ran. The zrPrF address comes from the
  // library, so it matches the one the writers use.
  const auto packet = [](const std::string& body) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
           "xmlns:xmpBJ='http://ns.adobe.com/xap/1.0/bj/' xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/' "
           "xmlns:stRef='http://ns.adobe.com/xap/1.0/sType/ResourceRef#' "
           "xmlns:zrPrF='" +
           XMPJobMeta_NamespaceURI("zrPrF") + "'>" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  const struct {
    const char* name;
    const char* body;
    std::function<bool(XMPJobMeta&)> write;
    const char* before;  // a text that a step before the failing one wrote, or nothing
  } cases[] = {
      {"derived-from", "<zrPrF:DerivedFrom>flat</zrPrF:DerivedFrom>",
       [](XMPJobMeta& m) {
         return m.WriteDerivedFrom(XMPExtRef{"uuid:1", "default", -1, "", -1});
       },
       nullptr},
      {"job reference", "<xmpBJ:JobRef>flat</xmpBJ:JobRef>",
       [](XMPJobMeta& m) {
         return m.WriteJobRef(XMPJobRef{"Job", "", "", "", "", ""});
       },
       nullptr},
      {"basic description", "<xmp:Description>flat</xmp:Description>",
       [](XMPJobMeta& m) {
         // This relies on the order in WriteBasic: the creator tool is stored before the
         // description meets the flat text, so "Quor" is in the packet although the call returns
         // false.
         return m.WriteBasic(XMPBasic{"file:/base/", "", "", "", "Quor", "New"});
       },
       "<xmp:CreatorTool>Quor</xmp:CreatorTool>"},
      // The media-management derivation as other programs write it, a structure.
      {"identity over a structured derivation",
       "<xmpMM:DerivedFrom rdf:parseType='Resource'><stRef:instanceID>flat</stRef:instanceID></xmpMM:DerivedFrom>",
       [](XMPJobMeta& m) {
         // The kinds are the other way round here: the packet holds a structure where the writer
         // puts a simple value. The document ID is stored first and stays.
         return m.WriteDocumentID(XMPDocumentIdentity{"uuid:d", "", "uuid:p", ""});
       },
       "<xmpMM:DocumentID>uuid:d</xmpMM:DocumentID>"},
  };
  for (const auto& c : cases) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.ParseFromBuffer(packet(c.body))) << c.name;
    // The error text must be empty before the write, or the check after it could pass on a message
    // left over from parsing.
    ASSERT_EQ(meta.GetErrorText(), "") << c.name;
    EXPECT_FALSE(c.write(meta)) << c.name;
    EXPECT_NE(meta.GetErrorText(), "") << c.name;
    const std::string text = meta.SerializeNoWrapper();
    // Every case's body contains "flat", so finding it shows that the failed write left the
    // existing property in place.
    EXPECT_NE(text.find("flat"), std::string::npos) << c.name << text;
    if (c.before) {
      EXPECT_NE(text.find(c.before), std::string::npos) << c.name << text;
    }
  }
}
