// The job-metadata object itself: the process-wide slots its copies share, parsing and
// serialising, the number text of the packets, the namespaces it registers, the dump, and the
// records' defaults, equality and order.
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const std::string kGr = XMPJobMeta_NamespaceURI("zrGr");

std::string Wrapped(const std::string& body) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:zrGr='" +
         kGr + "'>" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

TEST(XMPJobMetaObject, SlotsAreSharedByCopiesAndReusedLowestFirst) {
  // No other object is alive here, so the first free slots are 0 and 1.
  auto first = std::make_unique<XMPJobMeta>();
  XMPJobMeta second;
  EXPECT_EQ(first->Slot(), 0);
  EXPECT_EQ(second.Slot(), 1);
  EXPECT_EQ(XMPJobMeta::SlotHolders(0), 1);
  first.reset();
  EXPECT_EQ(XMPJobMeta::SlotHolders(0), 0);
  XMPJobMeta third;
  EXPECT_EQ(third.Slot(), 0);

  // A copy sees what the source writes afterwards and keeps it when the source goes.
  auto source = std::make_unique<XMPJobMeta>();
  const std::int32_t slot = source->Slot();
  XMPJobMeta copy(*source);
  EXPECT_EQ(copy.Slot(), slot);
  EXPECT_EQ(XMPJobMeta::SlotHolders(slot), 2);
  ASSERT_TRUE(source->SetRealProperty(kGr, "vsize", 297.5));
  EXPECT_NE(copy.SerializeNoWrapper().find("297.5"), std::string::npos);
  source.reset();
  EXPECT_EQ(XMPJobMeta::SlotHolders(slot), 1);
  EXPECT_NE(copy.SerializeNoWrapper().find("<zrGr:vsize>297.5</zrGr:vsize>"), std::string::npos);

  // An assigned object shares too, and lets its own toolkit object go.
  XMPJobMeta assigned;
  const std::int32_t own = assigned.Slot();
  assigned = copy;
  EXPECT_EQ(assigned.Slot(), slot);
  EXPECT_EQ(XMPJobMeta::SlotHolders(own), 0);
  EXPECT_EQ(XMPJobMeta::SlotHolders(slot), 2);
  // A parse through one holder takes a new toolkit object and leaves the others theirs.
  ASSERT_TRUE(assigned.ParseFromBuffer(Wrapped("<zrGr:nrpages>3</zrGr:nrpages>")));
  EXPECT_NE(assigned.Slot(), slot);
  EXPECT_EQ(XMPJobMeta::SlotHolders(slot), 1);
  EXPECT_NE(copy.SerializeNoWrapper().find("297.5"), std::string::npos);
}

TEST(XMPJobMetaObject, ParseSerialiseAndErrors) {
  XMPJobMeta meta;
  // The empty packet with and without the wrapper.
  const std::string full = meta.SerializeToString(false, 0);
  EXPECT_EQ(meta.GetErrorText(), "");
  EXPECT_EQ(full.rfind("<?xpacket begin=", 0), 0u) << full;
  EXPECT_NE(full.find("<?xpacket end="), std::string::npos);
  EXPECT_NE(full.find("x:xmpmeta"), std::string::npos);
  const std::string bare = meta.SerializeNoWrapper();
  EXPECT_EQ(bare.find("<?xpacket"), std::string::npos) << bare;
  EXPECT_NE(bare.find("x:xmpmeta"), std::string::npos);
  // The exporter's name for the same serialisation.
  EXPECT_EQ(std::string(meta.SerializeWithoutWrapper()), bare);
  // Padding is added to the full packet.
  EXPECT_GE(meta.SerializeToString(true, 4096).size(), full.size() + 1000);

  // A second parse drops every property of the first.
  ASSERT_TRUE(meta.ParseFromBuffer(Wrapped("<zrGr:nrpages>3</zrGr:nrpages><zrGr:trapped>True</zrGr:trapped>")));
  EXPECT_TRUE(meta.HasMetadata());
  std::int32_t pages = 0;
  ASSERT_TRUE(meta.ReadNrPages(pages));
  EXPECT_EQ(pages, 3);
  ASSERT_TRUE(meta.ParseFromBuffer(Wrapped("<zrGr:startlogpage>7</zrGr:startlogpage>")));
  EXPECT_FALSE(meta.ReadNrPages(pages));
  bool trapped = true;
  EXPECT_FALSE(meta.ReadTrapped(trapped));
  EXPECT_EQ(meta.SerializeNoWrapper().find("nrpages"), std::string::npos);

  // Text that is not XMP: the parse answers true, the toolkit's message is the error text, and
  // the object is left empty.
  for (const std::string& bad : {std::string("not xml"), std::string("<x:xmpmeta"), Wrapped("<zrGr:a>")}) {
    EXPECT_TRUE(meta.ParseFromBuffer(bad)) << bad;
    EXPECT_FALSE(meta.GetErrorText().empty()) << bad;
    EXPECT_FALSE(meta.HasMetadata());
    EXPECT_FALSE(meta.ReadNrPages(pages));
    EXPECT_EQ(meta.SerializeNoWrapper().find("zrGr"), std::string::npos);
  }

  // A toolkit error of SetRealProperty reaches the caller as XMP_Error, which no handler of
  // standard exceptions catches.
  static_assert(!std::is_base_of_v<std::exception, XMP_Error>);
  bool caught = false;
  try {
    meta.SetRealProperty("http://ns.example.com/unregistered/", "a/b[", 1.0);
  } catch (const XMP_Error& e) {
    caught = true;
    EXPECT_NE(e.GetID(), 0);
    EXPECT_STRNE(e.GetErrMsg(), "");
  }
  EXPECT_TRUE(caught);
}

TEST(XMPJobMetaObject, RealsAsThePacketsWriteThem) {
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {1.5, 10, "1.5"},
      {2, 10, "2."},
      {100, 10, "100."},
      {0.5, 10, ".5"},
      {0.05, 10, ".05"},
      {-0.5, 10, "-.5"},
      {0, 10, "0."},
      {-0.0, 10, "0."},
      {1e-12, 10, "0."},
      {-2.25, 10, "-2.25"},
      {0.1, 10, ".1"},
      {3, 10, "3."},
      {9999999999, 10, "9999999999."},
      {1e10, 10, "9999999999"},
      {10000000000, 10, "9999999999"},
      {1e300, 10, "9999999999"},
      {-1e10, 10, "-9999999999"},
      {1.0 / 3, 10, ".3333333333"},
      {2.0 / 3, 4, ".6667"},
      {123.456, 4, "123.5"},
      {0.00012345, 10, ".00012345"},
      {1e-10, 10, ".0000000001"},
      {1e-11, 10, ".00000000001"},
      {99999.99999, 4, "9999"},
      {297, 10, "297."},
      {-0.001, 10, "-.001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XMPFormatReal(c.value, c.digits), c.text) << c.value << " at " << c.digits;
    // The buffer form writes within 2 * digits + 3 characters.
    std::vector<char> out(static_cast<std::size_t>(2 * c.digits + 3), '\x7f');
    XMPFormatReal(c.value, c.digits, out.data());
    EXPECT_STREQ(out.data(), c.text);
  }
  // The longest text fits the buffer exactly: sign, point, zeros and digits.
  std::vector<char> out(2 * 10 + 3, '\x7f');
  XMPFormatReal(-1.234567891e-11, 10, out.data());
  EXPECT_STREQ(out.data(), "-.00000000001234567891");
  EXPECT_EQ(std::string(out.data()).size() + 1, out.size());
}

TEST(XMPJobMetaObject, NamespacesRegisteredWithTheirPrefixes) {
  const auto& all = XMPJobMeta_Namespaces();
  ASSERT_EQ(all.size(), 58u);
  EXPECT_STREQ(all.front().prefix, "xmpMM");
  EXPECT_STREQ(all.back().prefix, "dc");
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const XMPJobMeta_Namespace& n) { return n.uri.rfind(XMPJobMeta_NamespaceBase, 0) == 0; }),
            48);
  EXPECT_EQ(XMPJobMeta_NamespaceURI("zrExtFL") == XMPJobMeta_NamespaceURI("zrExtFL2"), false);
  EXPECT_EQ(XMPJobMeta_NamespaceURI("dc"), "");  // only the system's own schemas by prefix

  // A packet written under other prefixes is serialised with the registered ones.
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:g='" +
      kGr + "' xmlns:i='" + XMPJobMeta_NamespaceURI("zrInk") + "' xmlns:pp='http://ns.adobe.com/pdf/1.3/'>" +
      "<pp:Trapped>True</pp:Trapped><g:inks><rdf:Seq><rdf:li rdf:parseType='Resource'><i:name>Gold</i:name>"
      "</rdf:li></rdf:Seq></g:inks></rdf:Description></rdf:RDF></x:xmpmeta>"));
  EXPECT_EQ(meta.GetErrorText(), "");
  const std::string text = meta.SerializeNoWrapper();
  EXPECT_NE(text.find("<zrGr:inks>"), std::string::npos) << text;
  EXPECT_NE(text.find("<zrInk:name>Gold</zrInk:name>"), std::string::npos) << text;
  EXPECT_NE(text.find("<pdf:Trapped>True</pdf:Trapped>"), std::string::npos) << text;

  // The dump: one line per node with its namespace, path, value and option bits.
  static std::vector<std::string> lines;
  lines.clear();
  meta.Dump([](const char* line) { lines.emplace_back(line); });
  const auto has = [](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("http://ns.adobe.com/pdf/1.3/ pdf:Trapped = \"True\", 0x0\n"));
  EXPECT_TRUE(has(kGr + " zrGr:inks[1]/zrInk:name = \"Gold\", 0x0\n"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(" zrGr:inks = \"\", 0x") != std::string::npos; }));
}

TEST(XMPJobMetaRecords, DefaultsEqualityAndOrder) {
  EXPECT_EQ(XMPColorProfile().location, "Untagged");
  EXPECT_EQ(XMPSizes().units, "mm");
  EXPECT_EQ(XMPGrainfxDimensions().units, "mm");
  EXPECT_EQ(XMPPageSizeRange().units, "mm");
  EXPECT_EQ(XMPInkProperty().printingMethod, "unknown");
  EXPECT_EQ(XMPInkBase().printingMethod, "unknown");
  EXPECT_EQ(XMPExtRef().pageNr, -1);
  EXPECT_EQ(XMPExtRef().count, -1);
  EXPECT_EQ(XMPUsedFile().pageNr, 1);
  EXPECT_EQ(XMPPageRange().start, -1);
  EXPECT_EQ(XMPPageRange().end, -1);
  EXPECT_EQ(XMPGrainfxStructure().version, 100);
  EXPECT_EQ(XMPCopyElement().dynDatNr, -1);
  EXPECT_TRUE(XMPTarnode().magnificationSpecified);

  // Inks: colour values and coverage do not count; the screening does.
  XMPInk a, b;
  a.name = b.name = "Gold";
  b.red = 1;
  b.hasCoverage = true;
  b.coveragePct = 12;
  EXPECT_EQ(a, b);
  b.angle = 45;
  EXPECT_NE(a, b);
  XMPExtRef r1, r2;
  r1.instanceID = r2.instanceID = "file:a.pdf";
  r2.renditionClass = "proof";
  EXPECT_EQ(r1, r2);
  r2.pageNr = 2;
  EXPECT_NE(r1, r2);

  // Tarnodes: a specified magnification hides narrow and ratio; absent values do not count.
  XMPTarnode t1, t2;
  t1.narrow = 2;
  t2.barWidthReduction = 5;
  EXPECT_EQ(t1, t2);
  t1.magnificationSpecified = t2.magnificationSpecified = false;
  EXPECT_NE(t1, t2);
  t2.narrow = 2;
  EXPECT_EQ(t1, t2);
  t1.hasBarWidthReduction = t2.hasBarWidthReduction = true;
  EXPECT_NE(t1, t2);

  // Screens: the dot name counts only when neither screen names its dot shape.
  XMPScreen s1, s2;
  s1.screened = s2.screened = true;
  s1.dotshape = s2.dotshape = "round";
  s1.dotname = "round";
  s2.dotname = "special";
  EXPECT_EQ(s1, s2);
  EXPECT_FALSE(s1 < s2 || s2 < s1);
  s1.dotname = "other";
  EXPECT_NE(s1, s2);
  EXPECT_TRUE(s1 < s2);
  XMPScreen plain;
  EXPECT_TRUE(s2 < plain);  // screened first
  plain.gamma = "a";
  XMPScreen plain2 = plain;
  plain2.gamma = "b";
  EXPECT_TRUE(plain < plain2);

  // Curves: name, then fewer values, then the first differing value.
  const XMPDGC c1{"a", {1, 2}}, c2{"a", {1, 2, 3}}, c3{"a", {1, 3}}, c4{"b", {}};
  EXPECT_TRUE(c1 < c2);
  EXPECT_TRUE(c1 < c3);
  EXPECT_TRUE(c3 < c4);
  EXPECT_FALSE(c1 < (XMPDGC{"a", {1, 2}}));
  EXPECT_EQ(c1, (XMPDGC{"a", {1, 2}}));

  // Fonts sort by name, kind, location, then the unprotected first.
  std::vector<XMPFont> fonts(3);
  fonts[0].name = "B";
  fonts[1].name = "A";
  fonts[1].protection = true;
  fonts[2].name = "A";
  std::sort(fonts.begin(), fonts.end());
  EXPECT_EQ(fonts[0].name, "A");
  EXPECT_FALSE(fonts[0].protection);
  EXPECT_TRUE(fonts[1].protection);
  EXPECT_EQ(fonts[2].name, "B");

  XMPUsedFile u1, u2;
  u1.instanceID = u2.instanceID = "x";
  u2.pageNr = 2;
  EXPECT_TRUE(u1 < u2);
  EXPECT_NE(u1, u2);
}

TEST(XMPJobMetaObject, DamagedPacketsAnswerFalseOrRaiseTheToolkitError) {
  // A list longer than the item limit is read up to the limit.
  XMPJobMeta big;
  std::vector<XMPLayer> layers(XMPJobMeta::kMaxItems + 10, XMPLayer{"L", true, false});
  ASSERT_TRUE(big.WriteLayers(layers));
  XMPJobMeta back;
  ASSERT_TRUE(back.ParseFromBuffer(big.SerializeToString()));
  std::vector<XMPLayer> read;
  ASSERT_TRUE(back.ReadLayers(read));
  EXPECT_EQ(read.size(), XMPJobMeta::kMaxItems);

  // Nesting deeper than any ticket is refused unread; cut and unbalanced packets too.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<zrGr:a rdf:parseType='Resource'>";
  for (int i = 0; i < 300; ++i) deep += "</zrGr:a>";
  const std::string good = Wrapped("<zrGr:nrpages>3</zrGr:nrpages>");
  for (const std::string& bad : {Wrapped(deep), good.substr(0, good.size() / 2), Wrapped("<zrGr:nrpages>3</zrGr:x>")}) {
    XMPJobMeta meta;
    EXPECT_TRUE(meta.ParseFromBuffer(bad));
    EXPECT_FALSE(meta.GetErrorText().empty());
    EXPECT_FALSE(meta.HasMetadata());
    std::int32_t n = 0;
    EXPECT_FALSE(meta.ReadNrPages(n));
  }

  // Values of the wrong kind: the readers of the document's schemas answer false with the
  // toolkit's message; those of screened output raise it.
  XMPJobMeta meta;
  ASSERT_TRUE(
      meta.ParseFromBuffer(Wrapped("<zrGr:nrpages>many</zrGr:nrpages><zrGr:inks>flat</zrGr:inks>"
                                   "<zrGr:trapped>perhaps</zrGr:trapped>")));
  ASSERT_EQ(meta.GetErrorText(), "");
  std::int32_t n = 5;
  EXPECT_FALSE(meta.ReadNrPages(n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(meta.GetErrorText().empty());
  bool flag = true;
  EXPECT_FALSE(meta.ReadTrapped(flag));
  EXPECT_FALSE(meta.GetErrorText().empty());
  std::vector<XMPInk> inks;
  EXPECT_FALSE(meta.ReadInks(inks) && !inks.empty());
  std::vector<XMPGrainfxInk> grainfx;
  bool raised = false;
  try {
    meta.ReadGrainfxInks(grainfx);
  } catch (const XMP_Error&) {
    raised = true;
  }
  EXPECT_TRUE(raised || grainfx.empty());
  // A block reader stopped by a toolkit error (the job reference is no array) leaves the fields
  // after it with the caller's values.
  XMPJobMeta block;
  ASSERT_TRUE(block.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
      "xmlns:xmpBJ='http://ns.adobe.com/xap/1.0/bj/' "
      "xmp:CreatorTool='Quor 5' xmpBJ:JobRef='flat'/></rdf:RDF></x:xmpmeta>"));
  ASSERT_EQ(block.GetErrorText(), "");
  XMPJobRef job;
  job.orderId = "kept";
  EXPECT_FALSE(block.ReadJobRef(job));
  EXPECT_FALSE(block.GetErrorText().empty());
  EXPECT_EQ(job.orderId, "kept");

  // Writing over a property of another kind is a toolkit error in the error text.
  EXPECT_FALSE(meta.WriteInks({XMPInk{}}, true) && meta.GetErrorText().empty() &&
               meta.SerializeNoWrapper().find("flat") != std::string::npos);
}

}  // namespace
