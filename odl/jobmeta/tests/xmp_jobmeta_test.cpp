// The job-metadata readers on packets serialised by exempi (the screened-output inks, version
// and dimensions, the basic properties) and on hand-written and damaged packets.
#include <jobmeta/xmp_jobmeta.h>

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A packet built and serialised by the toolkit: the list of inks as items of "inks" (each a
// structure of zrInk fields), written field by field as the caller gives them.
struct Writer {
  XmpPtr xmp;
  std::string gr = XMPJobMeta_NamespaceURI("zrGr");
  Writer() {
    XMPJobMeta start;  // registers the schemas
    start.ParseFromBuffer("");
    xmp = xmp_new_empty();
  }
  ~Writer() { xmp_free(xmp); }
  void Set(const std::string& path, const std::string& value) {
    ASSERT_TRUE(xmp_set_property(xmp, gr.c_str(), path.c_str(), value.c_str(), 0)) << path;
  }
  void Ink(int n, const std::vector<std::pair<std::string, std::string>>& fields) {
    if (n == 1) {
      ASSERT_TRUE(xmp_set_property(xmp, gr.c_str(), "inks", "", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED));
    }
    const std::string item = "inks[" + std::to_string(n) + "]";
    ASSERT_TRUE(xmp_set_property(xmp, gr.c_str(), item.c_str(), "", XMP_PROP_VALUE_IS_STRUCT));
    for (const auto& [field, value] : fields) Set(item + "/zrInk:" + field, value);
  }
  std::string Packet() {
    XmpStringPtr s = xmp_string_new();
    EXPECT_TRUE(xmp_serialize(xmp, s, XMP_SERIAL_OMITPACKETWRAPPER, 0));
    std::string text = xmp_string_cstr(s);
    xmp_string_free(s);
    return text;
  }
};

using Fields = std::vector<std::pair<std::string, std::string>>;
const Fields kFull = {{"name", "Spot Blue"},
                      {"type", "designer"},
                      {"book", "Books A"},
                      {"zrname", "Blue 072"},
                      {"r", "0.1"},
                      {"g", "0.2"},
                      {"b", "0.9"},
                      {"attribute", "Opaque"},
                      {"printingmethod", "flexo"},
                      {"opacity", "0.75"},
                      {"inknrsoriginal", "3 4"}};

}  // namespace

TEST(XMPJobMeta, ScreenedOutputInksReadAsWritten) {
  Writer w;
  w.Ink(1, kFull);
  w.Ink(2, {{"name", "Black"},
            {"type", "process"},
            {"r", "0"},
            {"g", "0"},
            {"b", "0"},
            {"attribute", ""},
            {"opacity", "1"}});
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(w.Packet()));
  std::vector<XMPGrainfxInk> inks;
  ASSERT_TRUE(meta.ReadGrainfxInks(inks));
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].name, "Spot Blue");
  EXPECT_EQ(inks[0].book, "Books A");
  EXPECT_EQ(inks[0].zrName, "Blue 072");
  EXPECT_DOUBLE_EQ(inks[0].blue, 0.9);
  EXPECT_EQ(inks[0].attribute, "Opaque");
  EXPECT_EQ(inks[0].printingMethod, "flexo");
  EXPECT_DOUBLE_EQ(inks[0].opacity, 0.75);
  EXPECT_EQ(inks[0].inknrsoriginal, "3 4");
  // Optional fields absent: the fresh record's values.
  EXPECT_EQ(inks[1].book, "");
  EXPECT_EQ(inks[1].printingMethod, "unknown");
  EXPECT_EQ(inks[1].inknrsoriginal, "");
}

TEST(XMPJobMeta, AnItemWithoutARequiredFieldEndsTheList) {
  struct Case {
    const char* missing;
    std::size_t read;
  } cases[] = {{"opacity", 1}, {"type", 1}, {"attribute", 1}, {"r", 1}, {"printingmethod", 3}, {"book", 3}};
  for (const Case& c : cases) {
    Writer w;
    Fields second;
    for (const auto& f : kFull)
      if (f.first != c.missing) second.push_back(f);
    w.Ink(1, kFull);
    w.Ink(2, second);
    w.Ink(3, kFull);
    XMPJobMeta meta;
    ASSERT_TRUE(meta.ParseFromBuffer(w.Packet()));
    std::vector<XMPGrainfxInk> inks;
    EXPECT_TRUE(meta.ReadGrainfxInks(inks));
    EXPECT_EQ(inks.size(), c.read) << c.missing;
  }
}

TEST(XMPJobMeta, VersionAndDimensions) {
  Writer w;
  XMPJobMeta start;
  const std::string gv = XMPJobMeta_NamespaceURI("zrGrainfx");
  ASSERT_TRUE(xmp_set_property(w.xmp, gv.c_str(), "version", "210", 0));
  for (const auto& [k, v] : Fields{{"units", "mm"},
                                   {"vsize", "297"},
                                   {"hsize", "210"},
                                   {"vresolution", "100"},
                                   {"hresolution", "25.4"},
                                   {"margtop", "1"},
                                   {"margbot", "2"},
                                   {"margleft", "3"},
                                   {"margright", "4"}})
    w.Set(k, v);
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(w.Packet()));
  std::int32_t version = -1;
  EXPECT_TRUE(meta.ReadGrainfxVersion(version));
  EXPECT_EQ(version, 210);
  // Without the separation group the film counts as merged and the margins are dropped.
  XMPGrainfxDimensions d;
  EXPECT_TRUE(meta.ReadGrainfxDimensions(d));
  EXPECT_TRUE(d.mergedfilm);
  EXPECT_FALSE(d.hasMargins);
  EXPECT_EQ(d.margtop, 0);
  EXPECT_DOUBLE_EQ(d.hresolution, 25.4);
  for (const auto& [k, v] : Fields{{"vdist", "5"},
                                   {"hdist", "6"},
                                   {"vscale", "1"},
                                   {"hscale", "1"},
                                   {"reverse", "True"},
                                   {"scanlinedirection", "3"}})
    w.Set(k, v);
  ASSERT_TRUE(meta.ParseFromBuffer(w.Packet()));
  XMPGrainfxDimensions s;
  EXPECT_TRUE(meta.ReadGrainfxDimensions(s));
  EXPECT_FALSE(s.mergedfilm);
  EXPECT_TRUE(s.reverse);
  EXPECT_EQ(s.scanlinedirection, 3);
  EXPECT_TRUE(s.hasMargins);
  EXPECT_EQ(s.margright, 4);
}

// A packet from another tool: fields under other prefixes of the same URIs are still read;
// the basic properties come from the standard schemas.
TEST(XMPJobMeta, HandWrittenPacketWithOtherPrefixes) {
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
      " xmlns:g='" +
      XMPJobMeta_NamespaceURI("zrGr") + "' xmlns:i='" + XMPJobMeta_NamespaceURI("zrInk") +
      "' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Quor 5.1'>"
      "<g:inks><rdf:Seq><rdf:li rdf:parseType='Resource'><i:name>Gold</i:name><i:type>designer</i:type>"
      "<i:r>0.8</i:r><i:g>0.7</i:g><i:b>0.2</i:b><i:attribute>normal</i:attribute><i:opacity>0.5</i:opacity>"
      "</rdf:li></rdf:Seq></g:inks></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(packet));
  std::vector<XMPGrainfxInk> inks;
  ASSERT_TRUE(meta.ReadGrainfxInks(inks));
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].name, "Gold");
  XMPBasic basic;
  ASSERT_TRUE(meta.ReadBasic(basic));
  EXPECT_EQ(basic.creatorTool, "Quor 5.1");
}

TEST(XMPJobMeta, DamagedPacketsGiveErrorsNotInks) {
  XMPJobMeta meta;
  std::vector<XMPGrainfxInk> inks;
  // A new object holds an empty toolkit object: nothing to read, and no failure to report.
  EXPECT_FALSE(meta.ReadGrainfxInks(inks));
  EXPECT_EQ(meta.ErrorText(), "");
  // Not XML, truncated: parsed as nothing, the error text says why.
  for (const std::string& bad :
       {std::string("<x:xmpmeta"), std::string("not xml at all"), std::string(XMPJobMeta::kMaxPacket + 1, ' ')}) {
    EXPECT_TRUE(meta.ParseFromBuffer(bad));
    EXPECT_FALSE(meta.HasMetadata());
    EXPECT_FALSE(meta.ErrorText().empty());
    EXPECT_FALSE(meta.ReadGrainfxInks(inks));
  }
  // A number field that is not a number is the toolkit's error, raised to the caller.
  Writer w;
  Fields bad = kFull;
  bad[4].second = "lots";
  w.Ink(1, bad);
  ASSERT_TRUE(meta.ParseFromBuffer(w.Packet()));
  EXPECT_THROW(meta.ReadGrainfxInks(inks), XMPJobMeta_Error);
  // A deeply nested packet is refused by the toolkit, not followed down.
  std::string deep =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  EXPECT_TRUE(meta.ParseFromBuffer(deep));
  EXPECT_FALSE(meta.ReadGrainfxInks(inks));
}

namespace {

// Sets a property of one of the system's schemas, by prefix, through the toolkit.
void Put(XmpPtr xmp, const char* prefix, const std::string& path, const std::string& value, uint32_t bits = 0) {
  ASSERT_TRUE(xmp_set_property(xmp, XMPJobMeta_NamespaceURI(prefix).c_str(), path.c_str(), value.c_str(), bits))
      << path;
}

}  // namespace

// The document lists: sizes in their reading order, page ranges with their inks, fonts with
// embedded duplicates, the current external-file list before the first-generation one, the
// step-and-repeat list whose type selects its fields.
TEST(XMPJobMeta, DocumentListsReadAsWritten) {
  Writer w;
  const uint32_t bag = XMP_PROP_VALUE_IS_ARRAY, seq = XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED;
  for (const auto& [k, v] : Fields{{"vsize", "297"},
                                   {"hsize", "210"},
                                   {"margbot", "6"},
                                   {"margtop", "5"},
                                   {"margleft", "7"},
                                   {"margright", "8"},
                                   {"vshrink", "1"},
                                   {"hshrink", "0.5"},
                                   {"units", "inch"}})
    w.Set(k, v);
  Put(w.xmp, "zrPagL", "pagelist", "", seq);
  Put(w.xmp, "zrPagL", "pagelist[1]", "", XMP_PROP_VALUE_IS_STRUCT);
  Put(w.xmp, "zrPagL", "pagelist[1]/zrPag:start", "1");
  Put(w.xmp, "zrPagL", "pagelist[1]/zrPag:end", "2");
  Put(w.xmp, "zrPagL", "pagelist[1]/zrPag:inks", "", seq);
  Put(w.xmp, "zrPagL", "pagelist[1]/zrPag:inks[1]", "4");
  Put(w.xmp, "zrPagL", "pagelist[2]", "", XMP_PROP_VALUE_IS_STRUCT);
  Put(w.xmp, "zrPagL", "pagelist[2]/zrPag:start", "3");  // no end: the list ends here
  Put(w.xmp, "zrFontL", "fonts", "", bag);
  const Fields fonts[] = {{{"name", "A"}, {"type", "Type 1"}, {"location", "embedded"}, {"fontfile", "x;a.pfb"}},
                          {{"name", "A"}, {"type", "Type 1"}, {"location", "global"}, {"fontfile", "y;a.pfb"}},
                          {{"name", "B"}, {"type", "CID"}, {"location", "embedded"}, {"fontfile", "b.otf"}}};
  for (int n = 1; n <= 3; ++n) {
    const std::string item = "fonts[" + std::to_string(n) + "]";
    Put(w.xmp, "zrFontL", item, "", XMP_PROP_VALUE_IS_STRUCT);
    for (const auto& [k, v] : fonts[n - 1]) Put(w.xmp, "zrFontL", item + "/zrFont:" + k, v);
    Put(w.xmp, "zrFontL", item + "/zrFont:protection", "False");
  }
  Put(w.xmp, "zrExtFL", "files", "", bag);
  Put(w.xmp, "zrExtFL", "files[1]", "", XMP_PROP_VALUE_IS_STRUCT);
  Put(w.xmp, "zrExtFL", "files[1]/stRef:instanceID", "file:old.tif");
  Put(w.xmp, "zrExtFL", "files[1]/stRef:renditionClass", "image/tiff");
  Put(w.xmp, "zrSrLayout", "repeats", "", bag);
  Put(w.xmp, "zrSrLayout", "repeats[1]", "", XMP_PROP_VALUE_IS_STRUCT);
  for (const auto& [k, v] : Fields{{"type", "grid"},
                                   {"name", "n"},
                                   {"vnr", "2"},
                                   {"hnr", "3"},
                                   {"front", "file:f.pdf"},
                                   {"frontpage", "1"},
                                   {"back", ""},
                                   {"backpage", "0"},
                                   {"count", "6"}})
    Put(w.xmp, "zrSrLayout", "repeats[1]/zrSRRep:" + k, v);

  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(w.Packet()));
  // Sizes stop at the first missing property: readerspread is absent.
  XMPSizes sizes;
  EXPECT_FALSE(meta.ReadSizes(sizes));
  EXPECT_EQ(sizes.units, "inch");
  EXPECT_DOUBLE_EQ(sizes.margbot, 6);
  EXPECT_DOUBLE_EQ(sizes.hshrink, 0.5);
  std::vector<XMPPageRange> ranges;
  ASSERT_TRUE(meta.ReadPageList(ranges));
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].end, 2);
  EXPECT_EQ(ranges[0].inks, std::vector<std::int32_t>{4});
  std::vector<XMPFont> read;
  ASSERT_TRUE(meta.ReadFonts(read));
  EXPECT_EQ(read.size(), 3u);
  ASSERT_TRUE(meta.ReadFonts(read, false));
  ASSERT_EQ(read.size(), 2u);  // the embedded copy of a.pfb is dropped, b.otf has no ';'
  EXPECT_EQ(read[0].location, "global");
  EXPECT_EQ(read[1].name, "B");
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta.ReadExtFiles(files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].instanceID, "file:old.tif");
  EXPECT_EQ(files[0].pageNr, -1);
  std::vector<XMPRepeat> repeats;
  ASSERT_TRUE(meta.ReadRepeats(repeats));
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].hnr, 3);
  EXPECT_EQ(repeats[0].count, 6);
  std::vector<XMPLayer> layers;
  EXPECT_FALSE(meta.ReadLayers(layers));
  XMPColorProfile profile;
  EXPECT_FALSE(meta.ReadColorProfile(profile));
  EXPECT_EQ(profile.location, "Untagged");

  // An object without properties answers false, without an error.
  XMPJobMeta empty;
  EXPECT_FALSE(empty.ReadPageList(ranges));
  EXPECT_EQ(empty.ErrorText(), "");
}

// The document's ink list: coverage from the coverage list beside it, omask inks marked and left
// out on request, the first ink without a required field ending the list.
TEST(XMPJobMeta, InkListWithCoverageAndOmask) {
  Writer w;
  const Fields base = {{"type", "designer"}, {"frequency", "60"}, {"angle", "45"},        {"r", "1"},
                       {"g", "0"},           {"b", "0"},          {"attribute", "normal"}};
  Fields first = base, second = base, third = base;
  first.insert(first.begin(), {"name", "Red"});
  second.insert(second.begin(), {"name", "Mask"});
  second.push_back({"omask", "True"});
  third.insert(third.begin(), {"name", "Broken"});
  third.erase(third.begin() + 2);  // no frequency
  w.Ink(1, first);
  w.Ink(2, second);
  w.Ink(3, third);
  Put(w.xmp, "zrInkCovL", "coverage", "", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
  Put(w.xmp, "zrInkCovL", "coverage[1]", "", XMP_PROP_VALUE_IS_STRUCT);
  Put(w.xmp, "zrInkCovL", "coverage[1]/zrInkCov:pct", "12.5");
  Put(w.xmp, "zrInkCovL", "coverage[1]/zrInkCov:mm2", "300");
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(w.Packet()));
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta.ReadInks(inks));
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_TRUE(inks[0].hasCoverage);
  EXPECT_DOUBLE_EQ(inks[0].coveragePct, 12.5);
  EXPECT_EQ(inks[0].printingMethod, "unknown");
  EXPECT_FALSE(inks[1].hasCoverage);
  EXPECT_EQ(inks[1].attribute, "omask");
  ASSERT_TRUE(meta.ReadInks(inks, true));
  EXPECT_EQ(inks.size(), 1u);
  std::vector<XMPInkProperty> properties;
  EXPECT_FALSE(meta.ReadInkProperties(properties));
}
