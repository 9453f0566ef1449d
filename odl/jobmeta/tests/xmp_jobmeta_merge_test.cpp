// Merging job metadata: the six list merges, a whole packet, and the copy of foreign schemas.
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Coverage is set on each ink made here, so a list that comes back without it shows that the merge
// took it away. Two calls with the same name differ in coveragePct alone.
XMPInk Ink(const std::string& name, double pct) {
  XMPInk ink;
  ink.name = name;
  ink.type = "designer";
  ink.attribute = "normal";
  ink.hasCoverage = true;
  ink.coveragePct = pct;
  ink.coverageMm2 = 1;
  return ink;
}

// The id, page and count are the only parts that vary. The tables below use them to tell entries
// apart (id and page) and to watch counts add up.
XMPExtRef File(const std::string& id, int page, int count) {
  XMPExtRef r;
  r.instanceID = id;
  r.renditionClass = "default";
  r.pageNr = page;
  r.type = "graphic";
  r.count = count;
  return r;
}

TEST(XMPJobMetaMerge, InkListsKeepOrderAndDropCoverage) {
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteInks({Ink("A", 10), Ink("B", 20)}, true));
  // Comparing the whole text is stricter than reading the inks back: rewriting the same two inks
  // without their coverage would already change it.
  const std::string before = meta.SerializeNoWrapper();
  // Equal inks (other colour values and coverage) add nothing and write nothing.
  XMPInk again = Ink("B", 99);
  again.red = 1;
  ASSERT_TRUE(meta.MergeInks({again, Ink("A", 0)}, true));
  EXPECT_EQ(meta.SerializeNoWrapper(), before);
  // One new ink: the whole list once, in order, without coverage.
  ASSERT_TRUE(meta.MergeInks({Ink("C", 5), Ink("A", 1), Ink("C", 7)}, true));
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta.ReadInks(inks));
  // A and B are present and C joins once. The A in the call matches the one in the list, and the
  // second C matches the first C of the same call, though its coverage is 7 and not 5.
  ASSERT_EQ(inks.size(), 3u);
  EXPECT_EQ(inks[0].name, "A");
  EXPECT_EQ(inks[2].name, "C");
  // A and B were stored with coverage and lose it too, because adding C rewrites the full list.
  for (const XMPInk& ink : inks) EXPECT_FALSE(ink.hasCoverage);
}

TEST(XMPJobMetaMerge, FileCountsFontsCadTarnodesAndLayers) {
  // Counts of the same file are summed, as in 3 + 2 = 5, unless either side is -1; then the result
  // is -1, never a sum such as 3 - 1 = 2. A zero adds nothing.
  const struct {
    int present, incoming, result;
  } counts[] = {{3, 2, 5}, {3, -1, -1}, {-1, 4, -1}, {-1, -1, -1}, {1, 0, 1}};
  for (const auto& c : counts) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.WriteExtFiles({File("file:/a.pdf", 1, c.present)}));
    // The second entry has the same id but page 2, so it stays a separate file and does not touch
    // the count of page 1.
    ASSERT_TRUE(meta.MergeExtFiles({File("file:/a.pdf", 1, c.incoming), File("file:/a.pdf", 2, 1)}));
    std::vector<XMPExtRef> files;
    ASSERT_TRUE(meta.ReadExtFiles(files));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].count, c.result) << c.present << " + " << c.incoming;
    EXPECT_EQ(files[1].pageNr, 2);
  }
  // A list that cannot be read is not written over.
  XMPJobMeta damaged;
  // The id has the "files:" scheme of a pattern but neither a star nor a number range. Writing
  // accepts it; the merge has to read the list first and stops there.
  ASSERT_TRUE(damaged.WriteExtFiles({File("files:broken", 0, 1)}, true));
  const std::string before = damaged.SerializeNoWrapper();
  EXPECT_FALSE(damaged.MergeExtFiles({File("file:/b.pdf", 1, 1)}));
  EXPECT_EQ(damaged.GetErrorText(), "bad extref");
  EXPECT_EQ(damaged.SerializeNoWrapper(), before);

  // One object serves the next four merges. Each list kind starts empty, so the duplicates dropped
  // below lie within the incoming list itself.
  XMPJobMeta meta;
  const XMPFont f1{"A", "Type 1", false, "local", "a"}, f2{"B", "CFF", true, "embedded", "b"};
  ASSERT_TRUE(meta.MergeFonts({f2, f1, f2}));
  std::vector<XMPFont> fonts;
  ASSERT_TRUE(meta.ReadFonts(fonts));
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0], f1);  // the writer sorts

  ASSERT_TRUE(meta.MergeCADFiles({File("c1", -1, -1), File("c1", -1, -1), File("c2", -1, -1)}));
  std::vector<XMPExtRef> cad;
  ASSERT_TRUE(meta.ReadCADFiles(cad));
  EXPECT_EQ(cad.size(), 2u);

  // A new tarnode has magnificationSpecified set, which is why differing narrow values still leave
  // one entry.
  XMPTarnode t1, t2;
  t1.type = t2.type = "EAN13";
  t2.narrow = 5;  // hidden by the magnification: equal
  ASSERT_TRUE(meta.MergeTarnodes({t1, t2}));
  std::vector<XMPTarnode> tarnodes;
  ASSERT_TRUE(meta.ReadTarnodes(tarnodes));
  EXPECT_EQ(tarnodes.size(), 1u);

  // Both flags are opposite, yet one layer remains: the flags do not tell layers of the same name
  // apart.
  ASSERT_TRUE(meta.MergeLayers({{"L", true, false}, {"L", false, true}}));
  std::vector<XMPLayer> layers;
  ASSERT_TRUE(meta.ReadLayers(layers));
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_TRUE(layers[0].printable);
}

TEST(XMPJobMetaMerge, WholePacketsAndForeignSchemas) {
  XMPJobMeta placed;
  ASSERT_TRUE(placed.WriteInks({Ink("Gold", 1)}, true));
  ASSERT_TRUE(placed.WriteExtFiles({File("file:/p.tif", 0, 2)}));
  ASSERT_TRUE(placed.WriteFonts({{"F", "Type 1", false, "local", "f"}}));
  ASSERT_TRUE(placed.WriteLayers({{"Art", true, false}}));
  XMPJobMeta doc;
  ASSERT_TRUE(doc.WriteInks({Ink("Black", 3)}, true));
  ASSERT_TRUE(doc.MergeFromPacket(placed.SerializeToString(), true));
  std::vector<XMPInk> inks;
  ASSERT_TRUE(doc.ReadInks(inks));
  // The ink already in the document keeps its place and the placed one follows it. Files and
  // layers had no list here before, so the merge has to create them.
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[1].name, "Gold");
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(doc.ReadExtFiles(files));
  EXPECT_EQ(files.size(), 1u);
  std::vector<XMPLayer> layers;
  EXPECT_TRUE(doc.ReadLayers(layers));
  // A packet that does not parse leaves the object as it was.
  const std::string before = doc.SerializeNoWrapper();
  // ParseFromBuffer answers true for this same text and leaves its object empty. The merge must
  // answer false and keep what is there.
  EXPECT_FALSE(doc.MergeFromPacket("<x:xmpmeta", true));
  EXPECT_FALSE(doc.GetErrorText().empty());
  EXPECT_EQ(doc.SerializeNoWrapper(), before);

  XMPJobMeta source;
  ASSERT_TRUE(source.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:c='http://ns.example.com/custom/1.0/' "
      "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' "
      "xmlns:zrGr='" +
      XMPJobMeta_NamespaceURI("zrGr") +
      "'><c:name>Custom ä</c:name><c:kept>new</c:kept><c:list><rdf:Seq><rdf:li>one</rdf:li><rdf:li>two</rdf:li>"
      "</rdf:Seq></c:list><c:box rdf:parseType='Resource'><c:w>3</c:w></c:box>"
      "<xmp:CreatorTool>T</xmp:CreatorTool><xmpMM:DocumentID>d</xmpMM:DocumentID>"
      "<dc:format>application/pdf</dc:format><dc:creator><rdf:Seq><rdf:li>Me</rdf:li></rdf:Seq></dc:creator>"
      "<pdf:Producer>P</pdf:Producer><pdf:Keywords>k</pdf:Keywords><zrGr:nrpages>2</zrGr:nrpages>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>"));
  // ParseFromBuffer returns true even for text it cannot parse, so the empty error text is what
  // proves that the packet was read.
  ASSERT_EQ(source.GetErrorText(), "");
  XMPJobMeta target;
  // c:kept exists on both sides with different values, which makes the copy choose: the target's
  // "old" has to win.
  ASSERT_TRUE(target.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:c='http://ns.example.com/custom/1.0/'><c:kept>old</c:kept>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>"));
  ASSERT_TRUE(target.CopyForeignProperties(source));
  const std::string text = target.SerializeNoWrapper();
  // dc:creator and pdf:Keywords are copied while dc:format and pdf:Producer, from the same two
  // schemas, are not. For these schemas the choice is made per property.
  for (const char* kept :
       {"<c:name>Custom ä</c:name>", "<c:kept>old</c:kept>", "<rdf:li>one</rdf:li>", "<rdf:li>two</rdf:li>",
        "<c:w>3</c:w>", "<rdf:li>Me</rdf:li>", "<pdf:Keywords>k</pdf:Keywords>"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  for (const char* skipped : {"CreatorTool", "DocumentID", "dc:format", "Producer", "nrpages", "new"})
    EXPECT_EQ(text.find(skipped), std::string::npos) << skipped << "\n" << text;
  XMPJobMeta empty;
  // A source without properties gives false.
  EXPECT_FALSE(target.CopyForeignProperties(empty));
}

}  // namespace
