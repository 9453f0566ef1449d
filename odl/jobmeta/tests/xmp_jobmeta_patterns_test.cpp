// External-file patterns (compression and expansion), the first-generation external-file list,
// and the standard properties of the document: format, PDF/X identification and identity.
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The defaults describe a file that compression may join into a pattern: type "image" and page 0.
// The table changes one of them at a time to show which files are left alone.
XMPExtRef Ref(const std::string& id, const std::string& type = "image", int page = 0) {
  XMPExtRef r;
  r.instanceID = id;
  r.renditionClass = "default";
  r.type = type;
  r.pageNr = page;
  r.count = 1;
  return r;
}

// Keeps order and duplicates, so comparing the result checks the sequence of the list as well as
// its names.
std::vector<std::string> Ids(const std::vector<XMPExtRef>& refs) {
  std::vector<std::string> ids;
  for (const XMPExtRef& r : refs) ids.push_back(r.instanceID);
  return ids;
}

TEST(XMPExtRefPatterns, CompressionTable) {
  const struct {
    std::vector<XMPExtRef> in;
    std::vector<std::string> out;
  } cases[] = {
      // A run of three and a single after a gap; the files left alone come first.
      {{Ref("file:/a/img_003.tif"), Ref("file:/a/img_001.tif"), Ref("file:/a/doc.pdf", "pdf"),
        Ref("file:/a/img_002.tif"), Ref("file:/a/img_005.tif")},
       {"file:/a/doc.pdf", "files:/a/img_*.tif#001-003", "file:/a/img_005.tif"}},
      // Two and ten digits, a second point, no underscore, another type, a page: left alone.
      {{Ref("img_01.tif"), Ref("img_0000000001.tif"), Ref("img_001.a.tif"), Ref("img001.tif"),
        Ref("img_001.tif", "pdf"), Ref("img_002.tif", "image", 1)},
       {"img_01.tif", "img_0000000001.tif", "img_001.a.tif", "img001.tif", "img_001.tif", "img_002.tif"}},
      // Groups by prefix, width and extension; a repeated number starts a new run.
      {{Ref("a_0007.tif"), Ref("a_0008.tif"), Ref("a_008.tif"), Ref("a_0008.tif"), Ref("b_0009.tif"), Ref("a_0009.tif"),
        Ref("a_0007.jpg")},
       {"files:a_*.tif#0007-0008", "files:a_*.tif#0008-0009", "a_008.tif", "b_0009.tif", "a_0007.jpg"}},
      // A prefix beyond the group's capacity passes unchanged.
      {{Ref(std::string(600, 'p') + "_001.tif"), Ref(std::string(600, 'p') + "_002.tif")},
       {std::string(600, 'p') + "_001.tif", std::string(600, 'p') + "_002.tif"}},
      {{Ref("x_001.abcdefghijklmnopq"), Ref("x_002.abcdefghijklmnopq")},
       {"x_001.abcdefghijklmnopq", "x_002.abcdefghijklmnopq"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // In the first case the numbers 3, 1, 2 and 5 are sorted; 1 to 3 become one pattern, with the
    // digits replaced by a star and the range put after "#", while 5 has no neighbour and keeps
    // its own name. In the third case 7, 8, 8, 9 split into 7-8 and 8-9, since the second 8 cannot
    // continue a run. Names without a scheme get "files:" in front as well.
    const std::vector<XMPExtRef> out = XMPCompressExtRefs(c.in);
    EXPECT_EQ(Ids(out), c.out);
  }
  const std::vector<XMPExtRef> run = XMPCompressExtRefs({Ref("file:/a/img_001.tif"), Ref("file:/a/img_002.tif")});
  ASSERT_EQ(run.size(), 1u);
  // The pattern stands for two files and its count says so; page, type and rendition class are
  // those of the files.
  EXPECT_EQ(run[0].count, 2);
  EXPECT_EQ(run[0].pageNr, 0);
  EXPECT_EQ(run[0].type, "image");
  EXPECT_EQ(run[0].renditionClass, "default");
}

TEST(XMPExtRefPatterns, ExpansionTable) {
  XMPExtRef pattern = Ref("files:/a/img_*.tif#0007-0009");
  pattern.type = "image";
  // The range gives both the numbers and their width: 0007-0009 yields three names with four
  // digits each, and "files:" turns into "file:". The plain reference passes through in its place
  // with its page.
  std::vector<XMPExtRef> out = XMPExpandExtRefs({pattern, Ref("file:/b.pdf", "pdf", 3)});
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"file:/a/img_0007.tif", "file:/a/img_0008.tif", "file:/a/img_0009.tif",
                                                "file:/b.pdf"}));
  EXPECT_EQ(out[0].count, 1);
  EXPECT_EQ(out[0].pageNr, 0);
  EXPECT_EQ(out[3].pageNr, 3);
  // The scheme is matched without regard to case. With the range written as 1-2 the numbers are
  // not padded, so the names are x_1 and x_2.
  EXPECT_EQ(Ids(XMPExpandExtRefs({Ref("FILES:x_*.tif#1-2")})),
            (std::vector<std::string>{"file:x_1.tif", "file:x_2.tif"}));
  // A range that runs backwards is well formed and stands for no files; it does not throw.
  EXPECT_TRUE(XMPExpandExtRefs({Ref("files:x_*.tif#9-7")}).empty());

  // Malformed patterns, too long a name and too many files are refused with "bad extref".
  const std::string bad[] = {"files:x_*.tif",
                             "files:x_.tif#1-2",
                             "files:x_*.tif#12",
                             "files:x_*.tif#a-2",
                             "files:x_*.tif#1-",
                             "files:x_*.tif#-1",
                             "files:" + std::string(1024, 'x') + "*.tif#1-2",
                             "files:x_*.tif#1-5000"};
  // In order: no range, no star, no dash, a letter as start, no end, no start, a name that is too
  // long, and 5000 files where 4096 are the limit.
  for (const std::string& id : bad) {
    try {
      XMPExpandExtRefs({Ref(id)});
      // Reached only when nothing was thrown. It records the failure without ending the test, so
      // the other patterns are still tried.
      ADD_FAILURE() << id;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "bad extref") << id;
    }
  }
  // The limit itself is allowed: 1-4096 expands in full.
  EXPECT_EQ(XMPExpandExtRefs({Ref("files:x_*.tif#1-4096")}).size(), XMPJobMeta::kMaxItems);

  // Compressed and expanded again, a list gives its files back (with the "file:" scheme).
  std::vector<XMPExtRef> files;
  for (int n = 1; n <= 40; ++n)
    files.push_back(Ref("file:/seq/frame_" + std::string(n < 10 ? "00" : "0") + std::to_string(n) + ".tif"));
  // Index 20 is frame_021, so the files fall into the runs 001-020 and 022-040. Expansion must not
  // fill the gap.
  files.erase(files.begin() + 20);
  EXPECT_EQ(Ids(XMPExpandExtRefs(XMPCompressExtRefs(files))), Ids(files));
}

TEST(XMPExtRefPatterns, FirstGenerationListRoundTrip) {
  // No files, then characters that XML has to escape, then several files with names beyond ASCII.
  const std::vector<std::vector<XMPExtRef>> lists = {
      {}, {Ref("file:/a & <b>.tif")}, {Ref("file:/ä/ö€.pdf"), Ref("file:/c.eps"), Ref("file:/d.tif")}};
  for (const auto& list : lists) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.WriteExtFilesV1(list));
    XMPJobMeta back;
    ASSERT_TRUE(back.ParseFromBuffer(meta.SerializeToString()));
    EXPECT_EQ(back.GetErrorText(), "");
    std::vector<XMPExtRef> read;
    // Writing an empty list succeeds, but reading it back answers false, as for a list that was
    // never written.
    EXPECT_EQ(back.ReadExtFilesV1(read), !list.empty());
    ASSERT_EQ(read.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(read[i].instanceID, list[i].instanceID);
      EXPECT_EQ(read[i].renditionClass, list[i].renditionClass);
      // The files were written with page 0. This list does not carry the page, so the reader
      // leaves the record's default of -1.
      EXPECT_EQ(read[i].pageNr, -1);
    }
    // The second generation is another namespace.
    EXPECT_EQ(back.SerializeNoWrapper().find("zrExtFL2"), std::string::npos);
  }
  // Writing again replaces the list.
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteExtFilesV1({Ref("a"), Ref("b")}));
  ASSERT_TRUE(meta.WriteExtFilesV1({Ref("c")}));
  std::vector<XMPExtRef> read;
  ASSERT_TRUE(meta.ReadExtFilesV1(read));
  EXPECT_EQ(Ids(read), std::vector<std::string>{"c"});
}

TEST(XMPStandardProperties, FormatPdfxAndIdentity) {
  // Only the dc prefix is declared besides rdf, so a body may use no other schema; an undeclared
  // prefix would make the packet unparsable.
  const auto packet = [](const std::string& body) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>" +
           body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  // The format must match as a whole: one letter more or one fewer already gives false.
  const struct {
    const char* body;
    bool illustrator;
  } formats[] = {{"<dc:format>application/vnd.adobe.illustrator</dc:format>", true},
                 {"<dc:format>application/vnd.adobe.illustratorx</dc:format>", false},
                 {"<dc:format>application/vnd.adobe.illustrato</dc:format>", false},
                 {"<dc:format>application/pdf</dc:format>", false},
                 {"", false}};
  for (const auto& f : formats) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.ParseFromBuffer(packet(f.body)));
    EXPECT_EQ(meta.ReadFormat(), f.illustrator) << f.body;
    // A missing or different format is an ordinary false and leaves no error text.
    EXPECT_EQ(meta.GetErrorText(), "");
  }

  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(
      packet("<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li>"
             "<rdf:li xml:lang='de'>Alt</rdf:li><rdf:li xml:lang='fr'>Vieux</rdf:li></rdf:Alt></dc:title>")));
  XMPPDFXInfo info;
  info.producer = "Quor <PDF> & co";
  info.title = "Titel ä";
  info.gtsPDFXVersion = "PDF/X-4";
  // With hasTrapped set, trapped = false is written out as "False", which is not the same as
  // having no Trapped property.
  info.hasTrapped = true;
  info.trapped = false;
  ASSERT_TRUE(meta.WritePDFX(info));
  std::string text = meta.SerializeNoWrapper();
  EXPECT_NE(text.find("<pdf:Producer>Quor &lt;PDF&gt; &amp; co</pdf:Producer>"), std::string::npos) << text;
  EXPECT_NE(text.find("<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"), std::string::npos);
  EXPECT_NE(text.find("<pdf:Trapped>False</pdf:Trapped>"), std::string::npos);
  EXPECT_NE(text.find("<rdf:li xml:lang=\"x-default\">Titel ä</rdf:li>"), std::string::npos) << text;
  // The other languages stay, with their own texts (the toolkit keeps a lone second language in
  // step with x-default, so the packet has two).
  EXPECT_NE(text.find("<rdf:li xml:lang=\"de\">Alt</rdf:li>"), std::string::npos) << text;
  EXPECT_NE(text.find("<rdf:li xml:lang=\"fr\">Vieux</rdf:li>"), std::string::npos) << text;
  // The new title takes the place of the x-default text and is not added next to it.
  EXPECT_EQ(text.find("Old"), std::string::npos);
  // Empty fields remove their properties and do not leave the earlier values standing. The title
  // goes with all its languages, de and fr included.
  ASSERT_TRUE(meta.WritePDFX(XMPPDFXInfo{}));
  text = meta.SerializeNoWrapper();
  for (const char* gone : {"Producer", "GTS_PDFXVersion", "Trapped", "dc:title"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;

  XMPDocumentIdentity id{"uuid:doc", "3", "uuid:parent", "proof"};
  ASSERT_TRUE(meta.WriteDocumentID(id));
  text = meta.SerializeNoWrapper();
  EXPECT_NE(text.find("<xmpMM:DocumentID>uuid:doc</xmpMM:DocumentID>"), std::string::npos) << text;
  EXPECT_NE(text.find("<xmpMM:RenditionClass>proof</xmpMM:RenditionClass>"), std::string::npos);
  EXPECT_EQ(text.find("zrPrF"), std::string::npos);
  ASSERT_TRUE(meta.WriteDocumentID(XMPDocumentIdentity{}));
  // The colon matters: it finds property names such as xmpMM:DocumentID but not a bare namespace
  // declaration, where the prefix is followed by an equals sign.
  EXPECT_EQ(meta.SerializeNoWrapper().find("xmpMM:"), std::string::npos);
}

}  // namespace
