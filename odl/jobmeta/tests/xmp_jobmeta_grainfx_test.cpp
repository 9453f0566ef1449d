// Screened output: round trips of its version and structure, dimensions, inks, screens,
// dot-gain curves, used files and references, the metadata list, and the toolkit's errors that
// these readers let through.
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kSpecial = "A & <B> \"C\" äöü €";

// Goes through text and a fresh object, so what a test reads back comes from the packet and not
// from state the writer kept. The source object is not replaced and can take further writes. A
// failed parse is recorded, but the test goes on with what was read.
XMPJobMeta Reparsed(XMPJobMeta& meta) {
  XMPJobMeta back;
  EXPECT_TRUE(back.ParseFromBuffer(meta.SerializeToString()));
  EXPECT_EQ(back.GetErrorText(), "");
  return back;
}

// The requested and the actual values differ, such as 150 and 149.9, so a writer or reader that
// swapped them would be noticed. Without screening, the frequency, angle and dot-shape fields keep
// their defaults.
XMPScreen Screen(const std::string& curve, bool screened) {
  XMPScreen s;
  s.singlepressDGC = s.autoplateDGCreq = s.autoplateDGCLW = s.autoplateDGCCT = curve;
  s.autopressDGCreq = s.autopressDGCLW = s.autopressDGCCT = curve + "p";
  s.totalDGCCT = "ct";
  s.gamma = "1.0";
  s.usedrefs = "1,2";
  s.screened = screened;
  if (screened) {
    s.frequencyreq = 150;
    s.frequency = 149.9;
    s.anglereq = 45;
    s.angle = -0.05;
    s.dotshapereq = "round";
    s.dotshape = "euclid";
  }
  return s;
}

TEST(XMPJobMetaGrainfx, StructureDimensionsAndInks) {
  XMPJobMeta meta;
  // The values stand in the order version, structure, type.
  ASSERT_TRUE(meta.WriteGrainfxStructure({101, "Separated", kSpecial}));
  XMPGrainfxDimensions merged;
  merged.vsize = 297;
  merged.hsize = 210;
  merged.vresolution = merged.hresolution = 2400;
  ASSERT_TRUE(meta.WriteGrainfxDimensions(merged));
  XMPJobMeta back = Reparsed(meta);
  XMPGrainfxStructure structure;
  ASSERT_TRUE(back.ReadGrainfxStructure(structure));
  EXPECT_EQ(structure.version, 101);
  EXPECT_EQ(structure.type, kSpecial);
  XMPGrainfxDimensions read;
  ASSERT_TRUE(back.ReadGrainfxDimensions(read));
  EXPECT_TRUE(read.mergedfilm);
  EXPECT_EQ(read.vresolution, 2400);

  // Written over the merged dimensions in the same object, so the second read also shows that the
  // earlier merged state does not linger.
  XMPGrainfxDimensions film = merged;
  film.mergedfilm = false;
  film.vdist = 0.5;
  film.reverse = true;
  film.scanlinedirection = 3;
  film.hasMargins = true;
  // The margins test the text form of numbers at both ends: 1e-10 vanishes if few decimals are
  // written, and 9999999999 is beyond 32 bits. Both must come back exactly equal.
  film.margtop = 1e-10;
  film.margright = 9999999999;
  ASSERT_TRUE(meta.WriteGrainfxDimensions(film));
  // Starting from a fresh value keeps results of the first read from passing as results of this
  // one.
  read = XMPGrainfxDimensions();
  ASSERT_TRUE(Reparsed(meta).ReadGrainfxDimensions(read));
  EXPECT_FALSE(read.mergedfilm);
  EXPECT_TRUE(read.hasMargins);
  EXPECT_EQ(read.vdist, 0.5);
  EXPECT_TRUE(read.reverse);
  EXPECT_EQ(read.scanlinedirection, 3);
  EXPECT_EQ(read.margtop, 1e-10);
  EXPECT_EQ(read.margright, 9999999999);

  std::vector<XMPGrainfxInk> inks(3);
  // The inks differ by index: red is 0, 0.125 and 0.25, all exact in binary, the middle name
  // carries the special characters, and the last one has no original ink numbers, which must read
  // back as empty.
  for (std::size_t i = 0; i < inks.size(); ++i) {
    inks[i].name = "Ink " + std::to_string(i) + (i == 1 ? kSpecial : "");
    inks[i].type = "spot";
    inks[i].book = "Book";
    inks[i].red = 0.125 * static_cast<double>(i);
    inks[i].attribute = "opaque";
    inks[i].opacity = 0.75;
    inks[i].inknrsoriginal = i == 2 ? "" : "1 2";
  }
  // The order matters: the inks are first written with their book, then without it into the same
  // object. The empty book expected in the second round shows that the first list's fields are
  // gone.
  for (bool books : {true, false}) {
    ASSERT_TRUE(meta.WriteGrainfxInks(inks, books));
    std::vector<XMPGrainfxInk> readInks;
    ASSERT_TRUE(Reparsed(meta).ReadGrainfxInks(readInks));
    ASSERT_EQ(readInks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(readInks[i].type, "spot");
      EXPECT_EQ(readInks[i].attribute, "opaque");
      EXPECT_EQ(readInks[i].name, inks[i].name);
      EXPECT_EQ(readInks[i].book, books ? "Book" : "");
      EXPECT_EQ(readInks[i].red, inks[i].red);
      EXPECT_EQ(readInks[i].opacity, 0.75);
      EXPECT_EQ(readInks[i].inknrsoriginal, inks[i].inknrsoriginal);
    }
  }
  ASSERT_TRUE(meta.WriteGrainfxVersion(5));
  std::int32_t version = 0;
  ASSERT_TRUE(meta.ReadGrainfxVersion(version));
  EXPECT_EQ(version, 5);
  // Read into the same variable as the version, so 7 differs from 5 on purpose: a reader that left
  // the variable alone would fail.
  ASSERT_TRUE(meta.WriteNrInksOriginal(7));
  ASSERT_TRUE(meta.ReadNrInksOriginal(version));
  EXPECT_EQ(version, 7);
}

TEST(XMPJobMetaGrainfx, ScreensCurvesFilesAndReferences) {
  XMPJobMeta meta;
  // Containers of two, one and one screens. The uneven sizes show whether the grouping survives.
  const std::vector<std::vector<XMPScreen>> containers = {
      {Screen("a", true), Screen(kSpecial, false)}, {Screen("c", true)}, {Screen("d", false)}};
  ASSERT_TRUE(meta.WriteScreenList(containers));
  XMPJobMeta back = Reparsed(meta);
  std::vector<std::vector<XMPScreen>> read;
  ASSERT_TRUE(back.ReadScreens(read));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].size(), 2u);
  EXPECT_EQ(read[0][0], containers[0][0]);
  EXPECT_EQ(read[0][0].dotname, "euclid");  // written as the dot shape
  EXPECT_EQ(read[0][1], containers[0][1]);
  EXPECT_FALSE(read[0][1].screened);
  EXPECT_EQ(read[2][0], containers[2][0]);
  std::vector<XMPScreen> flat;
  // The flat reader puts the containers one after another: 2 + 1 + 1 gives 4 screens.
  ASSERT_TRUE(back.ReadScreenList(flat));
  EXPECT_EQ(flat.size(), 4u);
  // Containers count from 1, so 2 is the one with the single screen "c". The list still held four
  // screens from the read before, so a size of 1 shows that it is replaced.
  ASSERT_TRUE(back.ReadScreensAt(2, flat));
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].singlepressDGC, "c");
  // An index past the last container is no toolkit error: the reader just answers false.
  EXPECT_FALSE(back.ReadScreensAt(9, flat));
  // An index below 1: the toolkit refuses the item path when there are containers; without any
  // there is nothing to find and no error.
  for (const std::int32_t bad : {0, -1}) {
    EXPECT_THROW(back.ReadScreensAt(bad, flat), XMP_Error) << bad;
    XMPJobMeta none;
    EXPECT_FALSE(none.ReadScreensAt(bad, flat)) << bad;
    EXPECT_EQ(none.GetErrorText(), "") << bad;
  }
  // Takes a flat list and replaces the three containers with a single one holding both screens.
  ASSERT_TRUE(meta.WriteScreens({Screen("x", true), Screen("y", true)}));
  ASSERT_TRUE(meta.ReadScreens(read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].size(), 2u);

  // The values are a flat list taken in pairs, and a curve without values is valid and reads back
  // empty.
  const std::vector<XMPDGC> curves = {{"linear", {0, 0, 100, 100}}, {kSpecial, {12.5, 13.25}}, {"none", {}}};
  ASSERT_TRUE(meta.WriteDGCs(curves));
  // Numbers are written with six decimals, each followed by a space, the last one too. 12.5 and
  // 13.25 fit that form without loss, so the curves can be compared exactly.
  EXPECT_NE(meta.SerializeNoWrapper().find("0.000000 0.000000 100.000000 100.000000 "), std::string::npos);
  std::vector<XMPDGC> readCurves;
  ASSERT_TRUE(Reparsed(meta).ReadDGCs(readCurves));
  EXPECT_EQ(readCurves, curves);
  // Leading and doubled spaces are no numbers; a lone last number pairs with 0.
  XMPJobMeta typed;
  // The prefixes l and d are not the system's own, so the reader has to go by namespace. The text
  // holds the numbers 1, 2 and 3, which gives the pairs (1, 2) and (3, 0).
  ASSERT_TRUE(typed.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:l='" +
      XMPJobMeta_NamespaceURI("zrDGCL") + "' xmlns:d='" + XMPJobMeta_NamespaceURI("zrDGC") +
      "'><l:dgcs><rdf:Bag><rdf:li rdf:parseType='Resource'><d:name>c</d:name><d:values> 1  2 3</d:values>"
      "</rdf:li></rdf:Bag></l:dgcs></rdf:Description></rdf:RDF></x:xmpmeta>"));
  ASSERT_TRUE(typed.ReadDGCs(readCurves));
  ASSERT_EQ(readCurves.size(), 1u);
  EXPECT_EQ(readCurves[0].values, (std::vector<double>{1, 2, 3, 0}));

  const std::vector<XMPUsedFile> files = {{"file:/" + kSpecial, "default", 3}, {"b", "proof", 1}};
  ASSERT_TRUE(meta.WriteUsedFiles(files));
  std::vector<XMPUsedFile> readFiles;
  ASSERT_TRUE(Reparsed(meta).ReadUsedFiles(readFiles));
  EXPECT_EQ(readFiles, files);

  // References are written under their own field names and read under the used files' ones.
  ASSERT_TRUE(meta.WriteGrainfxRefs({{"r1", "default"}}));
  std::vector<XMPGrainfxRef> refs;
  EXPECT_FALSE(meta.ReadGrainfxRefs(refs));
  EXPECT_NE(meta.SerializeNoWrapper().find("<zrGrainfxRef:instanceID>r1</zrGrainfxRef:instanceID>"), std::string::npos);
}

TEST(XMPJobMetaGrainfx, MetadataListLeavesNoHoles) {
  XMPGrainfxMetaData entry;
  entry.dimdata.vsize = 10;
  entry.dimdata.mergedfilm = false;
  entry.dimdata.hasMargins = true;
  entry.ink.name = kSpecial;
  entry.ink.type = "process";
  entry.ink.inknrsoriginal = "3";
  // Blank entries stand before and between the real ones, so an index counted over the input
  // instead of over what is written would leave a gap.
  entry.screens = {XMPScreen(), Screen("a", true), XMPScreen(), Screen("b", false)};
  // The first reference has a rendition class but no instance ID and is still left out, so the
  // empty ID alone is enough to drop it.
  entry.uRefs = {{"", "x", 1}, {"file:/u.pdf", "default", 2}, {"", "", 1}, {"file:/v.pdf", "proof", 1}};
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteGrainfxMetadataList({entry, entry}));
  EXPECT_EQ(meta.GetErrorText(), "");
  const std::string packet = meta.SerializeNoWrapper();
  // The margin was never set. It is written as "0." because hasMargins is on.
  EXPECT_NE(packet.find("<zrGr:margtop>0.</zrGr:margtop>"), std::string::npos) << packet;
  // The ink's inknrsoriginal field is written under another property name, nrinksoriginal.
  EXPECT_NE(packet.find("<zrInk:nrinksoriginal>3</zrInk:nrinksoriginal>"), std::string::npos);
  EXPECT_EQ(packet.find("zrInk:book"), std::string::npos);
  // Two screens and two used files per entry, numbered without gaps.
  EXPECT_NE(packet.find("<zrUsedF:instanceID>file:/v.pdf</zrUsedF:instanceID>"), std::string::npos);
  std::size_t screens = 0, refs = 0;
  // The space after the name matches opening tags that carry attributes and passes over closing
  // tags. Two entries with two real screens each give 4, and the used files are counted the same
  // way.
  for (std::size_t at = packet.find("<zrGrainfxMetaData:screen "); at != std::string::npos;
       at = packet.find("<zrGrainfxMetaData:screen ", at + 1))
    ++screens;
  for (std::size_t at = packet.find("<zrGrainfxMetaData:uRef "); at != std::string::npos;
       at = packet.find("<zrGrainfxMetaData:uRef ", at + 1))
    ++refs;
  EXPECT_EQ(screens, 4u) << packet;
  EXPECT_EQ(refs, 4u) << packet;
}

TEST(XMPJobMetaGrainfx, ToolkitErrorsReachTheCaller) {
  const auto packet = [](const std::string& body) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:zrGr='" +
           XMPJobMeta_NamespaceURI("zrGr") + "' xmlns:zrInk='" + XMPJobMeta_NamespaceURI("zrInk") +
           "' xmlns:zrUsedFL='" + XMPJobMeta_NamespaceURI("zrUsedFL") + "' xmlns:zrUsedF='" +
           XMPJobMeta_NamespaceURI("zrUsedF") + "'>" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  XMPJobMeta meta;
  // XMP holds values as text, so words such as "tall" and "one" parse without error. They fail
  // later, when a reader asks for a number.
  ASSERT_TRUE(meta.ParseFromBuffer(packet(
      "<zrGr:inks><rdf:Seq><rdf:li rdf:parseType='Resource'><zrInk:name>A</zrInk:name><zrInk:type>t</zrInk:type>"
      "<zrInk:r>red</zrInk:r></rdf:li></rdf:Seq></zrGr:inks><zrGr:units>mm</zrGr:units><zrGr:vsize>tall</zrGr:vsize>"
      "<zrUsedFL:files><rdf:Seq><rdf:li rdf:parseType='Resource'><zrUsedF:instanceID>a</zrUsedF:instanceID>"
      "<zrUsedF:renditionClass>r</zrUsedF:renditionClass><zrUsedF:pagenr>one</zrUsedF:pagenr></rdf:li>"
      "</rdf:Seq></zrUsedFL:files><zrGr:nrinksoriginal>many</zrGr:nrinksoriginal>")));
  ASSERT_EQ(meta.GetErrorText(), "");
  std::vector<XMPGrainfxInk> inks;
  EXPECT_THROW(meta.ReadGrainfxInks(inks), XMP_Error);
  XMPGrainfxDimensions d;
  EXPECT_THROW(meta.ReadGrainfxDimensions(d), XMP_Error);
  std::vector<XMPUsedFile> files;
  EXPECT_THROW(meta.ReadUsedFiles(files), XMP_Error);
  std::int32_t original = -1;
  EXPECT_THROW(meta.ReadNrInksOriginal(original), XMP_Error);
  // The variable started at -1, so the reader had set it to 0 before the conversion threw. A
  // caller that catches the error finds 0, not its old value.
  EXPECT_EQ(original, 0);
  // The readers of the other schemas catch the same kind of error.
  XMPSizes sizes;
  EXPECT_FALSE(meta.ReadSizes(sizes));
  EXPECT_FALSE(meta.GetErrorText().empty());

  // Writers: the version, structure and original-ink-count writers catch the toolkit's error
  // into the error text; the dimensions writer lets it through. Each meets a structure where it
  // writes a simple value.
  XMPJobMeta structured;
  // Version, original ink count and vertical size are given as structures, so a writer that sets a
  // simple value there is refused by the toolkit.
  ASSERT_TRUE(structured.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:zrGr='" +
      XMPJobMeta_NamespaceURI("zrGr") + "' xmlns:zrGrainfx='" + XMPJobMeta_NamespaceURI("zrGrainfx") +
      "'><zrGrainfx:version rdf:parseType='Resource'><zrGr:a>1</zrGr:a></zrGrainfx:version>"
      "<zrGr:nrinksoriginal rdf:parseType='Resource'><zrGr:a>1</zrGr:a></zrGr:nrinksoriginal>"
      "<zrGr:vsize rdf:parseType='Resource'><zrGr:a>1</zrGr:a></zrGr:vsize></rdf:Description></rdf:RDF></x:xmpmeta>"));
  ASSERT_EQ(structured.GetErrorText(), "");
  EXPECT_FALSE(structured.WriteGrainfxVersion(100));
  EXPECT_NE(structured.GetErrorText(), "");
  // This fails on the version as well, since the packet has no other structure in that schema.
  EXPECT_FALSE(structured.WriteGrainfxStructure({100, "Film", "t"}));
  EXPECT_NE(structured.GetErrorText(), "");
  EXPECT_FALSE(structured.WriteNrInksOriginal(4));
  EXPECT_NE(structured.GetErrorText(), "");
  XMPGrainfxDimensions dims;
  EXPECT_THROW(structured.WriteGrainfxDimensions(dims), XMP_Error);
  // The units, written before the failing size, stay written.
  EXPECT_NE(structured.SerializeNoWrapper().find("<zrGr:units>mm</zrGr:units>"), std::string::npos);
}

// A whole screened-output ticket of one film with one ink.
std::string Film(const std::string& ink, const std::string& curve) {
  // Each film numbers its own ink 0 and its own page 0, so the merge has to renumber both. The
  // expectations are checked here without stopping, because a function that returns a value cannot
  // use the ASSERT forms.
  XMPJobMeta meta;
  EXPECT_TRUE(meta.WriteGrainfxStructure({100, "Film", "t"}));
  EXPECT_TRUE(meta.WriteBasic({"", "", "", "", "Quor", "film " + ink}));
  XMPGrainfxDimensions d;
  d.vsize = 100;
  EXPECT_TRUE(meta.WriteGrainfxDimensions(d));
  XMPGrainfxInk i;
  i.name = ink;
  i.type = "spot";
  i.attribute = "normal";
  EXPECT_TRUE(meta.WriteGrainfxInks({i}, false));
  EXPECT_TRUE(meta.WriteColorProfile({"Untagged", "", "none"}));
  EXPECT_TRUE(meta.WriteScreenList({{Screen(ink, true)}}));
  // Two curves share one name on purpose: the merge test counts how many of them are taken over.
  EXPECT_TRUE(meta.WriteDGCs({{curve, {0, 0}}, {curve, {1, 1}}}));
  EXPECT_TRUE(meta.WriteUsedFiles({{"file:/" + ink, "default", 1}}));
  EXPECT_TRUE(meta.WritePageList({{0, 0, {0}}}));
  return meta.SerializeToString();
}

TEST(XMPJobMetaGrainfx, FilmsMergeInBothModes) {
  // The first entry cannot be parsed and must be passed over, so the Cyan film becomes the base.
  // Red's curve has the same name as Cyan's.
  const std::vector<std::string> films = {"not a packet", Film("Cyan", "c"), Film("Gold", "g"), Film("Red", "c")};
  for (const int mode : {0, 1}) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.MergeGrainfxPackets(films, mode, false));
    EXPECT_EQ(meta.GetErrorText(), "");
    std::vector<XMPGrainfxInk> inks;
    ASSERT_TRUE(meta.ReadGrainfxInks(inks));
    ASSERT_EQ(inks.size(), 3u);
    EXPECT_EQ(inks[2].name, "Red");
    std::vector<std::vector<XMPScreen>> screens;
    ASSERT_TRUE(meta.ReadScreens(screens));
    EXPECT_EQ(screens.size(), 3u);
    std::vector<XMPDGC> curves;
    ASSERT_TRUE(meta.ReadDGCs(curves));
    // Cyan brings "c" twice, Gold adds "g" once and Red adds "c" once: 2 + 1 + 1 = 4. A name that
    // repeats within an added film is taken once, but a match with the base does not stop it.
    EXPECT_EQ(curves.size(), 4u);  // each packet's curve once: the base's two, then one per film
    XMPGrainfxStructure structure;
    ASSERT_TRUE(meta.ReadGrainfxStructure(structure));
    std::vector<XMPPageRange> pages;
    ASSERT_TRUE(meta.ReadPageList(pages));
    if (mode == 0) {
      EXPECT_EQ(structure.structure, "Composite");
      ASSERT_EQ(pages.size(), 1u);
      // Composite puts the films on one page, and each film's ink 0 becomes its place in the
      // merged list: 0, 1 and 2.
      EXPECT_EQ(pages[0].inks, (std::vector<std::int32_t>{0, 1, 2}));
    } else {
      EXPECT_EQ(structure.structure, "Separated");
      ASSERT_EQ(pages.size(), 3u);
      EXPECT_EQ(pages[1].start, 1);
      EXPECT_EQ(pages[2].start, 2);
      // Separated gives each film a page of its own. Red is third, so its page 0 becomes 2 and its
      // ink 0 becomes 2.
      EXPECT_EQ(pages[2].inks, std::vector<std::int32_t>{2});
    }
  }
  // The merged ticket is written into the object as it stands: its own properties stay, and
  // what the base film holds beside the ticket's parts is not taken over.
  XMPJobMeta held;
  ASSERT_TRUE(held.WriteSmartID("kept"));
  XMPJobMeta extra;
  // The Cyan film is given one property more, the original ink count, and is put first so that it
  // serves as the base.
  ASSERT_TRUE(extra.ParseFromBuffer(films[1]));
  ASSERT_TRUE(extra.WriteNrInksOriginal(7));
  const std::vector<std::string> withExtra = {extra.SerializeToString(), films[2]};
  ASSERT_TRUE(held.MergeGrainfxPackets(withExtra, 0, false));
  EXPECT_EQ(held.GetErrorText(), "");
  std::string id;
  EXPECT_TRUE(held.ReadSmartID(id));
  EXPECT_EQ(id, "kept");
  std::int32_t original = -1;
  // The count of 7 stayed behind with the base, while the smart ID that the object held before the
  // merge is still there.
  EXPECT_FALSE(held.ReadNrInksOriginal(original));
  std::vector<XMPGrainfxInk> heldInks;
  ASSERT_TRUE(held.ReadGrainfxInks(heldInks));
  EXPECT_EQ(heldInks.size(), 2u);
  // One packet is parsed as it is; none usable leaves the first one parsed.
  XMPJobMeta one;
  ASSERT_TRUE(one.MergeGrainfxPackets({films[1]}, 0, false));
  std::vector<XMPGrainfxInk> inks;
  ASSERT_TRUE(one.ReadGrainfxInks(inks));
  // The call answers true although neither text is a packet. The object held the Cyan film until
  // now, and having no metadata afterwards shows that the film did not survive.
  ASSERT_TRUE(one.MergeGrainfxPackets({"<x:xmpmeta", "junk"}, 0, false));
  EXPECT_FALSE(one.HasMetadata());
}

}  // namespace
