// The job-metadata readers of document, page, ink, reference, font, layout, screen and barcode
// data, on packets serialised by exempi and on hand-written ones.
#include "xmp_test_writer.h"

#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// This schema is named by its full URI, while the tests pass the others by a short name such as
// zrGr. Set accepts both in its first parameter.
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";

// Serialises the writer as it stands at the call, so fields set on it later reach a reader only
// through another Parse. The checks are EXPECTs, so a packet that fails to load is reported with
// its error text and the test runs on against whatever the object holds.
XMPJobMeta& Parse(XMPJobMeta& meta, const XMPTestWriter& w) {
  EXPECT_TRUE(meta.ParseFromBuffer(w.Packet()));
  EXPECT_TRUE(meta.HasMetadata()) << meta.ErrorText();
  return meta;
}

}  // namespace

// In these readers the return value tells whether the property was there and could be converted,
// and the reference parameter carries the value. The test checks the two separately, because a
// False flag is still a successful read.
TEST(XMPJobMetaReaders, VersionsTypeFormatAndFlags) {
  XMPTestWriter w;
  w.Set("zrPDFNat", "version", "700").Set("zrPDFNat", "type", "PDFSTA").Set("vornVDP", "version", "3");
  w.Set("zrGr", "nrpages", "12").Set("zrGr", "trapped", "True").Set("zrGr", "screenreg", "False");
  w.Set("zrSmartID", "id", "abc-1").Set(kDc, "format", "application/vnd.adobe.illustrator");
  XMPJobMeta meta;
  Parse(meta, w);
  // Starts at a value that neither a good read (700) nor a failed one (0) produces, so a reader
  // that leaves it alone would be noticed.
  std::int32_t v = -1;
  EXPECT_TRUE(meta.GetVersion(v));
  EXPECT_EQ(v, 700);
  std::string text;
  EXPECT_TRUE(meta.ReadType(text));
  EXPECT_EQ(text, "PDFSTA");
  // The packet holds no such version. The reader answers false and still overwrites the text,
  // which held PDFSTA from the read before, with its fallback word.
  EXPECT_FALSE(meta.ReadDrumvexVersion(text));
  EXPECT_EQ(text, "undetermined");
  EXPECT_TRUE(meta.ReadVDPVersion(v));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(meta.ReadNrPages(v));
  EXPECT_EQ(v, 12);
  bool flag = false;
  EXPECT_TRUE(meta.ReadTrapped(flag));
  EXPECT_TRUE(flag);
  // The flag is true from the trapped read, so the stored False has to be written over it, while
  // the answer is true because the property exists.
  EXPECT_TRUE(meta.ReadScreenReg(flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(meta.ReadSmartID(text));
  EXPECT_EQ(text, "abc-1");
  EXPECT_TRUE(meta.ReadFormat());
  // An absent number sets the variable to 0: it held 12 from the page count. Callers must look at
  // the answer to tell a missing page from page 0.
  EXPECT_FALSE(meta.ReadStartLogPage(v));
  EXPECT_EQ(v, 0);

  // Only the exact Illustrator type is one; a version that is no number is an error.
  XMPTestWriter w2;
  // The format has one letter more than the accepted type, which rules out a prefix comparison in
  // ReadFormat.
  w2.Set(kDc, "format", "application/vnd.adobe.illustratorx").Set("zrPDFNat", "version", "seven");
  XMPJobMeta other;
  Parse(other, w2);
  EXPECT_FALSE(other.ReadFormat());
  EXPECT_FALSE(other.GetVersion(v));
  EXPECT_EQ(v, 0);
  // The error text is what separates a version that does not convert from one that is absent, as
  // both answer false with 0.
  EXPECT_FALSE(other.ErrorText().empty());

  // Nothing was ever parsed into this object. Reading from it is allowed and counts as an absent
  // value, so the error text stays empty.
  XMPJobMeta empty;
  EXPECT_FALSE(empty.GetVersion(v));
  EXPECT_EQ(empty.ErrorText(), "");
}

// The instance id is read before the rendition class is missed, so a false answer can still leave
// the record partly filled.
TEST(XMPJobMetaReaders, DerivedFromNeedsBothFields) {
  XMPTestWriter w;
  w.Set("zrPrF", "DerivedFrom/stRef:instanceID", "file:base.grs");
  XMPJobMeta meta;
  Parse(meta, w);
  XMPExtRef ref;
  EXPECT_FALSE(meta.ReadDerivedFrom(ref));
  EXPECT_EQ(ref.instanceID, "file:base.grs");
  // The writer keeps what was set earlier, so this second packet holds both fields. It goes into a
  // fresh object.
  w.Set("zrPrF", "DerivedFrom/stRef:renditionClass", "application/grs");
  XMPJobMeta full;
  Parse(full, w);
  XMPExtRef both;
  ASSERT_TRUE(full.ReadDerivedFrom(both));
  EXPECT_EQ(both.renditionClass, "application/grs");
  // A derivation carries no page, so the field still has the default of a new XMPExtRef.
  EXPECT_EQ(both.pageNr, -1);
}

TEST(XMPJobMetaReaders, InksWithCoverageMasksAndProperties) {
  XMPTestWriter w;
  // Coverage lives in a list of its own under another schema and is joined to the inks by
  // position: coverage item 1 belongs to ink 1, item 2 to ink 2.
  w.Array("zrGr", "inks").Array("zrInkCovL", "coverage");
  w.Item("zrGr", "inks", 1,
         {{"zrInk:name", "Cyan"},
          {"zrInk:type", "process"},
          {"zrInk:frequency", "150"},
          {"zrInk:angle", "15"},
          {"zrInk:dotshape", "HD150"},
          {"zrInk:r", "0"},
          {"zrInk:g", "1"},
          {"zrInk:b", "1"},
          {"zrInk:attribute", "normal"}});
  w.Item("zrInkCovL", "coverage", 1, {{"zrInkCov:pct", "12.5"}, {"zrInkCov:mm2", "3000"}});
  // The stored attribute is "normal" but omask is True. The flag wins, and the ink comes back with
  // the attribute "omask".
  w.Item("zrGr", "inks", 2,
         {{"zrInk:name", "Mask"},
          {"zrInk:type", "designer"},
          {"zrInk:frequency", "0"},
          {"zrInk:angle", "0"},
          {"zrInk:r", "0"},
          {"zrInk:g", "0"},
          {"zrInk:b", "0"},
          {"zrInk:attribute", "normal"},
          {"zrInk:omask", "True"},
          {"zrInk:printingmethod", "flexo"}});
  // An item without values keeps the two lists in step. Ink 2 therefore has a coverage entry to
  // look at but gets no coverage from it.
  w.Item("zrInkCovL", "coverage", 2, {});
  // The third lacks its frequency and ends the list.
  w.Item("zrGr", "inks", 3,
         {{"zrInk:name", "Late"},
          {"zrInk:type", "designer"},
          {"zrInk:angle", "0"},
          {"zrInk:r", "0"},
          {"zrInk:g", "0"},
          {"zrInk:b", "0"},
          {"zrInk:attribute", "normal"}});
  // The single entry has a name and nothing else, which is enough for it to be kept. The fields it
  // lacks take their defaults, "unknown" for the printing method and an empty book.
  w.Array("zrGr", "inkproperties").Item("zrGr", "inkproperties", 1, {{"zrInk:name", "Cyan"}});
  XMPJobMeta meta;
  Parse(meta, w);
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta.ReadInks(inks));
  // Three inks were written and two are read. The missing frequency of the third is not an error:
  // the list just ends, and the answer stays true.
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].dotShape, "HD150");
  EXPECT_DOUBLE_EQ(inks[0].frequency, 150);
  EXPECT_TRUE(inks[0].hasCoverage);
  EXPECT_DOUBLE_EQ(inks[0].coveragePct, 12.5);
  EXPECT_DOUBLE_EQ(inks[0].coverageMm2, 3000);
  // Cyan was written without a printing method, and the reader fills in this word instead of
  // leaving the text empty.
  EXPECT_EQ(inks[0].printingMethod, "unknown");
  EXPECT_EQ(inks[1].attribute, "omask");
  EXPECT_FALSE(inks[1].hasCoverage);
  EXPECT_EQ(inks[1].printingMethod, "flexo");
  // With the second argument true the mask ink is left out. The vector still holds two inks from
  // the call before, so a size of 1 also shows that the reader replaces its contents and does not
  // append.
  ASSERT_TRUE(meta.ReadInks(inks, true));
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].name, "Cyan");
  std::vector<XMPInkProperty> properties;
  ASSERT_TRUE(meta.ReadInkProperties(properties));
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0].printingMethod, "unknown");
  EXPECT_TRUE(properties[0].book.empty());

  // An empty list exists and gives no inks; a packet without one answers false.
  XMPTestWriter none;
  none.Array("zrGr", "inks");
  XMPJobMeta e;
  Parse(e, none);
  // The vector enters with one ink and must leave empty: an existing list without items clears it
  // and still answers true.
  EXPECT_TRUE(e.ReadInks(inks));
  EXPECT_TRUE(inks.empty());
  EXPECT_FALSE(e.ReadInkProperties(properties));
}

TEST(XMPJobMetaReaders, PagesSizesLayersAndColourProfile) {
  XMPTestWriter w;
  w.Array("zrPagL", "pagelist");
  w.Item("zrPagL", "pagelist", 1, {{"zrPag:start", "1"}, {"zrPag:end", "2"}});
  // Nested lists are addressed by a path from the outer one, with positions counted from 1. Items
  // of the inks list are plain numbers, not structures, so they go in through Set.
  w.Array("zrPagL", "pagelist[1]/zrPag:inks").Set("zrPagL", "pagelist[1]/zrPag:inks[1]", "1");
  w.Set("zrPagL", "pagelist[1]/zrPag:inks[2]", "4");
  w.Item("zrPagL", "pagelist", 2, {{"zrPag:start", "3"}, {"zrPag:end", "3"}});
  // Seven of the size fields get the same value, and margtop is left out on purpose. As 297
  // differs from the defaults 0 and 1.0, each field shows whether it was reached.
  for (const char* p : {"vsize", "hsize", "margbot", "margleft", "margright", "vshrink", "hshrink"})
    w.Set("zrGr", p, "297");
  w.Set("zrGr", "units", "mm").Set("zrGr", "readerspread", "True");
  w.Array("zrLayL", "layers")
      .Item("zrLayL", "layers", 1, {{"zrLay:name", "Art"}, {"zrLay:printable", "False"}, {"zrLay:locked", "True"}});
  // This layer has no locked field, which ends the list before it, so one layer is read below.
  w.Item("zrLayL", "layers", 2, {{"zrLay:name", "Half"}, {"zrLay:printable", "True"}});
  w.Set("zrGr", "colorprofname", "Coated");
  XMPJobMeta meta;
  Parse(meta, w);
  std::vector<XMPPageRange> ranges;
  ASSERT_TRUE(meta.ReadPageList(ranges));
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].inks, (std::vector<std::int32_t>{1, 4}));
  // A range without an inks list is complete. It gets an empty vector, not the inks of the range
  // before it.
  EXPECT_TRUE(ranges[1].inks.empty());
  EXPECT_EQ(ranges[1].start, 3);
  // Sizes stop at the missing margtop: what came before is read, the rest keeps its defaults.
  XMPSizes sizes;
  EXPECT_FALSE(meta.ReadSizes(sizes));
  EXPECT_DOUBLE_EQ(sizes.margbot, 297);
  EXPECT_DOUBLE_EQ(sizes.margtop, 0);
  // The packet does hold a vshrink of 297, but the reader comes to it after margtop and so never
  // gets there. The order of the reads is thus part of what callers see.
  EXPECT_DOUBLE_EQ(sizes.vshrink, 1.0);
  std::vector<XMPLayer> layers;
  ASSERT_TRUE(meta.ReadLayers(layers));
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_FALSE(layers[0].printable);
  EXPECT_TRUE(layers[0].locked);
  XMPColorProfile profile;
  EXPECT_FALSE(meta.ReadColorProfile(profile));  // no description
  // The location was not stored either. The reader supplies this word even though it answers false
  // for the missing description, and the name is filled in as well.
  EXPECT_EQ(profile.location, "Untagged");
  EXPECT_EQ(profile.name, "Coated");

  // With the one missing field added to the same writer, the read goes through to its end and
  // reaches the reader spread too.
  w.Set("zrGr", "margtop", "5");
  XMPJobMeta all;
  Parse(all, w);
  XMPSizes full;
  ASSERT_TRUE(all.ReadSizes(full));
  EXPECT_DOUBLE_EQ(full.margtop, 5);
  EXPECT_TRUE(full.readerSpread);
}

TEST(XMPJobMetaReaders, ExternalFilesFontsRepeatsAndUsedFiles) {
  XMPTestWriter w;
  w.Array("zrExtFL2", "files", false);
  w.Item("zrExtFL2", "files", 1,
         {{"zrExtF:instanceID", "file:a.tif"},
          {"zrExtF:renditionClass", "image/tiff"},
          {"zrExtF:pagenr", "2"},
          {"zrExtF:count", "3"}});
  // Has neither page nor count. In this generation of the list that ends the reading, so one file
  // remains of the two.
  w.Item("zrExtFL2", "files", 2, {{"zrExtF:instanceID", "file:b.tif"}, {"zrExtF:renditionClass", "image/tiff"}});
  // The older list sits in the same packet with an entry of its own. It must not show up in the
  // result, neither in place of the newer list nor appended to it.
  w.Array("zrExtFL", "files", false)
      .Item("zrExtFL", "files", 1, {{"stRef:instanceID", "old"}, {"stRef:renditionClass", "x"}});
  w.Array("zrFontL", "fonts", false);
  // The two font files differ before the semicolon and agree after it (A.pfb). They still count as
  // the same file below, so the comparison rests on the part after the semicolon.
  w.Item("zrFontL", "fonts", 1,
         {{"zrFont:name", "A"},
          {"zrFont:type", "Type 1"},
          {"zrFont:location", "embedded"},
          {"zrFont:fontfile", "x;A.pfb"},
          {"zrFont:protection", "False"}});
  w.Item("zrFontL", "fonts", 2,
         {{"zrFont:name", "B"},
          {"zrFont:type", "Type 1"},
          {"zrFont:location", "local"},
          {"zrFont:fontfile", "y;A.pfb"},
          {"zrFont:protection", "True"}});
  w.Array("zrSrLayout", "repeats", false);
  // A vnr of 9 is stored although the repeat is a die, so that the 0 expected below can come only
  // from the reader skipping it.
  w.Item("zrSrLayout", "repeats", 1,
         {{"zrSRRep:type", "die"},
          {"zrSRRep:name", "file:job.grs"},
          {"zrSRRep:stationname", "S1"},
          {"zrSRRep:vnr", "9"},
          {"zrSRRep:front", "file:f.pdf"},
          {"zrSRRep:frontpage", "1"},
          {"zrSRRep:back", "file:b.pdf"},
          {"zrSRRep:backpage", "2"},
          {"zrSRRep:count", "4"}});
  w.Array("zrUsedFL", "files")
      .Item("zrUsedFL", "files", 1, {{"zrUsedF:instanceID", "file:in.pdf"}, {"zrUsedF:renditionClass", "pdf"}});
  XMPJobMeta meta;
  Parse(meta, w);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta.ReadExtFiles(files));  // the second generation; its item 2 lacks pagenr
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].pageNr, 2);
  EXPECT_EQ(files[0].count, 3);
  EXPECT_TRUE(files[0].type.empty());
  std::vector<XMPFont> fonts;
  // With true the embedded font stays in the list next to the local one. The call with false then
  // starts from a vector of two and must leave one.
  ASSERT_TRUE(meta.ReadFonts(fonts, true));
  EXPECT_EQ(fonts.size(), 2u);
  ASSERT_TRUE(meta.ReadFonts(fonts, false));  // the embedded copy of B's file goes
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].name, "B");
  std::vector<XMPRepeat> repeats;
  ASSERT_TRUE(meta.ReadRepeats(repeats));
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].stationName, "S1");
  EXPECT_EQ(repeats[0].vnr, 0);  // not read for a die
  EXPECT_EQ(repeats[0].count, 4);
  std::vector<XMPUsedFile> used;
  ASSERT_TRUE(meta.ReadUsedFiles(used));
  // The packet gives no page for the used file and the reader takes 1. The external files below
  // get -1 in the same situation.
  EXPECT_EQ(used[0].pageNr, 1);

  // Only the first generation: entries without pages, types and counts.
  XMPTestWriter old;
  old.Array("zrExtFL", "files", false)
      .Item("zrExtFL", "files", 1, {{"stRef:instanceID", "a"}, {"stRef:renditionClass", "b"}});
  XMPJobMeta first;
  Parse(first, old);
  ASSERT_TRUE(first.ReadExtFiles(files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].pageNr, -1);
  EXPECT_EQ(files[0].count, -1);
  // There is no CAD list in this packet, and the external files are not offered in its stead.
  EXPECT_FALSE(first.ReadCADFiles(files));
}

namespace {

// Writes screen n of a list, with a gamma and a requested angle that can each be left out. The
// namespace is that of the outermost property in the path, so for a screen inside a container it
// is the container's schema, not the screen list's. A null angleReq writes no requested angle, and
// usedrefs becomes "u" plus n, which lets a test tell which screen it got.
void Screen(XMPTestWriter& w, const char* ns, const std::string& array, int n, bool withGamma,
            const char* angleReq = "45") {
  w.Item(ns, array, n,
         {{"zrScreen:singlepressDGC", "sp"},
          {"zrScreen:autoplateDGCreq", "apr"},
          {"zrScreen:autoplateDGCLW", "apl"},
          {"zrScreen:autoplateDGCCT", "apc"},
          {"zrScreen:autopressDGCreq", "ppr"},
          {"zrScreen:autopressDGCLW", "ppl"},
          {"zrScreen:autopressDGCCT", "ppc"},
          {"zrScreen:usedrefs", "u" + std::to_string(n)},
          {"zrScreen:frequencyreq", "150"},
          {"zrScreen:frequency", "151.5"},
          {"zrScreen:angle", "45"},
          {"zrScreen:dotshapereq", "R"},
          {"zrScreen:dotshape", "E"}});
  // Both optional fields are added to the item afterwards by path, which needs the item written
  // first.
  const std::string item = array + "[" + std::to_string(n) + "]/";
  if (withGamma) w.Set(ns, item + "zrScreen:gamma", "1.0");
  if (angleReq) w.Set(ns, item + "zrScreen:anglereq", angleReq);
}

}  // namespace

TEST(XMPJobMetaReaders, ScreensOfContainersThenTheTopLevelList) {
  XMPTestWriter w;
  w.Array("zrScreenC", "screenContainer");
  // The container is created as an empty item first, then gets its screens list through a path
  // that names it.
  w.Item("zrScreenC", "screenContainer", 1, {});
  w.Array("zrScreenC", "screenContainer[1]/zrScreenL:screens", false);
  Screen(w, "zrScreenC", "screenContainer[1]/zrScreenL:screens", 1, true);
  // The null leaves out the requested angle. Unlike a missing gamma this does not end the list:
  // the screen is kept and marked as not screened.
  Screen(w, "zrScreenC", "screenContainer[1]/zrScreenL:screens", 2, true, nullptr);
  // The second container's first screen lacks its gamma: the scan ends there.
  w.Item("zrScreenC", "screenContainer", 2, {});
  w.Array("zrScreenC", "screenContainer[2]/zrScreenL:screens", false);
  Screen(w, "zrScreenC", "screenContainer[2]/zrScreenL:screens", 1, false);
  // A complete screen in the top-level list as well. It does not appear in the result, since the
  // count below stays at two.
  w.Array("zrScreenL", "screens");
  Screen(w, "zrScreenL", "screens", 1, true);
  XMPJobMeta meta;
  Parse(meta, w);
  std::vector<XMPScreen> screens;
  ASSERT_TRUE(meta.ReadScreenList(screens));
  // Four screens were written: two in the first container, one in the second and one at the top
  // level. The first container's two are what comes back.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(screens[0].screened);
  EXPECT_EQ(screens[0].dotname, "E");  // a copy of the dot shape
  EXPECT_DOUBLE_EQ(screens[0].frequency, 151.5);
  EXPECT_FALSE(screens[1].screened);  // no anglereq
  // The remaining fields of an unscreened entry are read as usual, so only the flag tells it from
  // the first.
  EXPECT_DOUBLE_EQ(screens[1].frequencyreq, 150);
  EXPECT_EQ(screens[1].usedrefs, "u2");

  // Only the top-level list.
  XMPTestWriter top;
  top.Array("zrScreenL", "screens");
  Screen(top, "zrScreenL", "screens", 1, true);
  XMPJobMeta t;
  Parse(t, top);
  // The vector still holds the two screens of the first packet and is replaced, not extended.
  ASSERT_TRUE(t.ReadScreenList(screens));
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].usedrefs, "u1");

  // A frequency that is no number reaches the caller.
  XMPTestWriter bad;
  bad.Array("zrScreenL", "screens");
  Screen(bad, "zrScreenL", "screens", 1, true);
  // Overwrites the 151.5 that the helper wrote, leaving an otherwise complete screen with one
  // value that cannot be converted.
  bad.Set("zrScreenL", "screens[1]/zrScreen:frequency", "fast");
  XMPJobMeta b;
  Parse(b, bad);
  // A conversion error leaves this reader as an exception, while GetVersion turns one into a false
  // answer with an error text. Code that calls ReadScreenList has to be ready to catch it.
  EXPECT_THROW(b.ReadScreenList(screens), XMPJobMeta_Error);
}

TEST(XMPJobMetaReaders, TarnodesMagnificationOrNarrowAndRatio) {
  XMPTestWriter w;
  w.Array("zrBarcL", "tarnodes", false);
  // Holds a magnification together with narrow and ratio. The magnification takes precedence, and
  // the stored narrow of 0.3 is not read: the field keeps its default of 1.0.
  w.Item("zrBarcL", "tarnodes", 1,
         {{"zrBarc:Type", "EAN13"},
          {"zrBarc:Code", "123"},
          {"zrBarc:Magnification", "0.8"},
          {"zrBarc:Narrow", "0.3"},
          {"zrBarc:Ratio", "2.5"}});
  // The type is present but empty, and that is enough. What ends the list is a type that does not
  // exist, as in the next item.
  w.Item("zrBarcL", "tarnodes", 2,
         {{"zrBarc:Type", ""},
          {"zrBarc:Narrow", "0.33"},
          {"zrBarc:Ratio", "2.5"},
          {"zrBarc:Resolution", "1200"},
          {"zrBarc:BarWidthReduction", "0.05"}});
  w.Item("zrBarcL", "tarnodes", 3, {{"zrBarc:Code", "no type"}});
  // Complete in itself but behind the item without a type, so it is not reached and two codes are
  // read out of four.
  w.Item("zrBarcL", "tarnodes", 4, {{"zrBarc:Type", "late"}});
  XMPJobMeta meta;
  Parse(meta, w);
  std::vector<XMPTarnode> codes;
  ASSERT_TRUE(meta.ReadTarnodes(codes));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_TRUE(codes[0].magnificationSpecified);
  EXPECT_DOUBLE_EQ(codes[0].magnification, 0.8);
  EXPECT_DOUBLE_EQ(codes[0].narrow, 1.0);
  EXPECT_FALSE(codes[1].magnificationSpecified);
  EXPECT_DOUBLE_EQ(codes[1].narrow, 0.33);
  EXPECT_DOUBLE_EQ(codes[1].resolution, 1200);
  // Optional measures come with a flag of their own, so that an absent one can be told from one
  // stored as 0.
  EXPECT_TRUE(codes[1].hasBarWidthReduction);
  EXPECT_FALSE(codes[1].hasDeviceCompensation);
}

// The tarnode list in its two spellings: the job ticket's "tarnodes" and the host document
// exporter's "barcodes", in hand-written packets under prefixes of their own. Both are read as
// one list, the tarnode list first; an item of the barcode list that the tarnode list holds
// already is read once.
TEST(XMPJobMetaReaders, TarnodesInBothSpellings) {
  // The schema URIs are put together from the library's own base, because the readers match on the
  // URI. The prefixes tl, t, bl and b exist in these packets alone.
  const std::string base = XMPJobMeta_NamespaceBase;
  // Builds a packet from the raw items of the two lists. An empty string leaves the whole property
  // out and does not write an empty list, which is how the cases get a packet with one spelling or
  // none.
  const auto packet = [&](const std::string& tarnodes, const std::string& barcodes) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:tl='" +
           base + "tarnodelist/1.0/' xmlns:t='" + base + "tarnode/1.0/' xmlns:bl='" + base +
           "barcodelist/1.0/' xmlns:b='" + base + "barcode/1.0/'>" +
           (tarnodes.empty() ? "" : "<tl:tarnodes><rdf:Bag>" + tarnodes + "</rdf:Bag></tl:tarnodes>") +
           (barcodes.empty() ? "" : "<bl:barcodes><rdf:Bag>" + barcodes + "</rdf:Bag></bl:barcodes>") +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  // The prefix has to fit the list the item goes into: t for the tarnode list, b for the barcode
  // list. Further fields are passed as finished XML in the same prefix.
  const auto item = [](const char* p, const char* type, const char* code, const char* more = "") {
    return std::string("<rdf:li rdf:parseType='Resource'><") + p + ":Type>" + type + "</" + p + ":Type><" + p +
           ":Code>" + code + "</" + p + ":Code>" + more + "</rdf:li>";
  };
  // The same type, code and resolution in both spellings. With this item in each list and a QR
  // code behind the second, three items are written and two are read.
  const std::string ean = item("t", "EAN 13", "400638133393", "<t:Resolution>2540</t:Resolution>");
  const std::string eanB = item("b", "EAN 13", "400638133393", "<b:Resolution>2540</b:Resolution>");
  const std::string qr = item("b", "QR", "hello",
                              "<b:Narrow>0.33</b:Narrow><b:Ratio>2.5</b:Ratio><b:SymbolType>M</b:SymbolType>"
                              "<b:BarWidthReduction>0.02</b:BarWidthReduction>");
  // An item with a code but no type, once per spelling, to end a list at a chosen place.
  const std::string untypedT = "<rdf:li rdf:parseType='Resource'><t:Code>2</t:Code></rdf:li>";
  const std::string untypedB = "<rdf:li rdf:parseType='Resource'><b:Code>2</b:Code></rdf:li>";
  // The expected types are compared in order, so a case checks which items are read, that the
  // tarnode list comes first, and which repeats are dropped.
  const struct {
    const char* name;
    std::string tarnodes, barcodes;
    std::vector<std::string> types;  // the types read, in order
  } cases[] = {
      {"tarnode spelling only", ean, "", {"EAN 13"}},
      {"barcode spelling only", "", eanB + qr, {"EAN 13", "QR"}},
      {"both, the same item in each", ean, eanB + qr, {"EAN 13", "QR"}},
      {"both, different items", item("t", "ITF-14", "1"), qr, {"ITF-14", "QR"}},
      {"an item without a type ends its own list only",
       item("t", "ITF-14", "1") + untypedT + item("t", "late", "3"),
       qr,
       {"ITF-14", "QR"}},
      {"in both lists", item("t", "ITF-14", "1") + untypedT + item("t", "late", "3"), untypedB + qr, {"ITF-14"}},
      {"the barcode list's own repeats are kept", "", qr + qr, {"QR", "QR"}},
      {"neither", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XMPJobMeta meta;
    ASSERT_TRUE(meta.ParseFromBuffer(packet(c.tarnodes, c.barcodes)));
    ASSERT_EQ(meta.GetErrorText(), "");
    std::vector<XMPTarnode> codes;
    // The answer is true exactly when at least one code is read. A packet with neither list gives
    // false, and the check below shows that this is no error.
    EXPECT_EQ(meta.ReadTarnodes(codes), !c.types.empty());
    EXPECT_EQ(meta.GetErrorText(), "");
    std::vector<std::string> types;
    for (const XMPTarnode& t : codes) types.push_back(t.type);
    EXPECT_EQ(types, c.types);
  }
  // The fields of the barcode spelling as those of the tarnode spelling.
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(packet("", qr)));
  std::vector<XMPTarnode> codes;
  ASSERT_TRUE(meta.ReadTarnodes(codes));
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].code, "hello");
  EXPECT_EQ(codes[0].symbolType, "M");
  EXPECT_FALSE(codes[0].magnificationSpecified);
  EXPECT_DOUBLE_EQ(codes[0].narrow, 0.33);
  EXPECT_DOUBLE_EQ(codes[0].ratio, 2.5);
  EXPECT_TRUE(codes[0].hasBarWidthReduction);
  EXPECT_DOUBLE_EQ(codes[0].barWidthReduction, 0.02);
  EXPECT_FALSE(codes[0].hasDeviceCompensation);

  // A merge writes the tarnode list and leaves the barcode list: nothing is read twice.
  XMPTarnode itf;
  itf.type = "ITF-14";
  // The object holds one QR code, in the barcode list. Merging makes the tarnode list QR, ITF-14,
  // and on the next read the QR code of the barcode list is recognised as already there. So two
  // codes come back and not three, with the QR code first.
  ASSERT_TRUE(meta.MergeTarnodes({itf}));
  XMPJobMeta again;
  ASSERT_TRUE(again.ParseFromBuffer(meta.SerializeToString()));
  ASSERT_TRUE(again.ReadTarnodes(codes));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].type, "QR");
  EXPECT_EQ(codes[1].type, "ITF-14");

  // A field of the barcode spelling that is not a number is the toolkit's error.
  XMPJobMeta bad;
  // The good tarnode item is read before the damaged barcode item, so the answer is false but the
  // vector holds that one code.
  ASSERT_TRUE(bad.ParseFromBuffer(packet(ean, item("b", "QR", "x", "<b:Resolution>fast</b:Resolution>"))));
  EXPECT_FALSE(bad.ReadTarnodes(codes));
  EXPECT_NE(bad.GetErrorText(), "");
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].type, "EAN 13");
}

// A hand-written packet whose list items name the same schemas under other prefixes.
TEST(XMPJobMetaReaders, HandWrittenPacketWithOtherPrefixes) {
  // The prefixes g, k and p are bound to the URIs the library gives for its own short names.
  // Reading must therefore go by URI, for the properties as well as for the fields inside the list
  // items.
  const std::string packet =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:g='" +
      XMPJobMeta_NamespaceURI("zrGr") + "' xmlns:k='" + XMPJobMeta_NamespaceURI("zrInk") + "' xmlns:p='" +
      XMPJobMeta_NamespaceURI("zrPDFNat") +
      "'><p:version>0</p:version><g:inks><rdf:Seq><rdf:li rdf:parseType='Resource'><k:name>Gold</k:name>"
      "<k:type>designer</k:type><k:frequency>120</k:frequency><k:angle>30</k:angle><k:r>0.9</k:r><k:g>0.7</k:g>"
      "<k:b>0.1</k:b><k:attribute>Opaque</k:attribute></rdf:li></rdf:Seq></g:inks></rdf:Description></rdf:RDF>"
      "</x:xmpmeta>";
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(packet));
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta.ReadInks(inks));
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].attribute, "Opaque");
  EXPECT_DOUBLE_EQ(inks[0].angle, 30);
  std::int32_t v = -1;
  // The stored version is 0 and the answer is true. A real 0 differs from the 0 of a failed read
  // by the answer alone.
  EXPECT_TRUE(meta.GetVersion(v));
  EXPECT_EQ(v, 0);
}

// A pattern is a "files:" reference with a star and a range behind the #. It stands for one
// "file:" reference per number in the range, both ends included. The scheme is written in capitals
// here, so its case must not matter.
TEST(XMPJobMetaReaders, ReferencePatternsExpandIntoTheirFiles) {
  XMPExtRef pattern;
  pattern.instanceID = "FILES:sep/img_*.tif#0007-0009";
  pattern.renditionClass = "image/tiff";
  pattern.type = "image";
  pattern.count = 3;
  XMPExtRef plain;
  plain.instanceID = "file:other.pdf";
  const std::vector<XMPExtRef> out = XMPExpandExtRefs({plain, pattern}, 100);
  // The range 7 to 9 gives three files, plus the plain reference that passes through in its place
  // at the front. The numbers are padded to the four digits of the pattern, as in img_0007.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].instanceID, "file:other.pdf");
  EXPECT_EQ(out[1].instanceID, "file:sep/img_0007.tif");
  EXPECT_EQ(out[3].instanceID, "file:sep/img_0009.tif");
  EXPECT_EQ(out[3].type, "image");
  // The expanded entries take type and rendition class from the pattern, but each stands for a
  // single file: page 0 and count 1, not the pattern's count of 3.
  EXPECT_EQ(out[3].pageNr, 0);
  EXPECT_EQ(out[3].count, 1);
  XMPExtRef backwards = pattern;
  // A well-formed range that runs backwards contains no numbers. It expands to nothing and does
  // not throw, unlike the malformed patterns that follow.
  backwards.instanceID = "files:a_*.tif#9-7";
  EXPECT_TRUE(XMPExpandExtRefs({backwards}, 100).empty());
  // In turn: no range, no star to replace, a range without its dash, and an end that is no number.
  for (const char* bad : {"files:a_*.tif", "files:a_.tif#1-2", "files:a_*.tif#12", "files:a_*.tif#1-x"}) {
    XMPExtRef r;
    r.instanceID = bad;
    EXPECT_THROW(XMPExpandExtRefs({r}, 100), std::logic_error) << bad;
  }
  // A pattern cannot make the list grow without bound.
  XMPExtRef huge;
  // The range would give 999,999,999 entries. Going over the limit in the second argument throws;
  // the list is not cut short.
  huge.instanceID = "files:a_*.tif#000000001-999999999";
  EXPECT_THROW(XMPExpandExtRefs({huge}, XMPJobMeta::kMaxItems), std::logic_error);

  // Read from a packet: expanded unless raw; a bad pattern answers false with the error text.
  for (const char* id : {"files:img_*.tif#001-003", "files:img_*.tif#1-999999999"}) {
    XMPTestWriter w;
    w.Array("zrExtFL2", "files", false);
    w.Item("zrExtFL2", "files", 1,
           {{"zrExtF:instanceID", id},
            {"zrExtF:renditionClass", "image/tiff"},
            {"zrExtF:type", "image"},
            {"zrExtF:pagenr", "0"},
            {"zrExtF:count", "3"}});
    XMPJobMeta meta;
    Parse(meta, w);
    std::vector<XMPExtRef> files;
    // With the second argument true the pattern comes back as the single entry that was stored.
    // Its range is not examined, so this succeeds for the oversized one too.
    ASSERT_TRUE(meta.ReadExtFiles(files, true));
    EXPECT_EQ(files.size(), 1u);
    // The good id is recognised by not containing "999", so another id added to the loop must
    // follow that convention.
    const bool good = std::string(id).find("999") == std::string::npos;
    EXPECT_EQ(meta.ReadExtFiles(files), good) << id << ": " << meta.ErrorText();
    if (good) {
      ASSERT_EQ(files.size(), 3u);
      EXPECT_EQ(files[1].instanceID, "file:img_002.tif");
    } else {
      // The exception of the expansion does not leave the reader. It becomes a false answer with
      // this fixed text.
      EXPECT_EQ(meta.ErrorText(), "bad extref");
    }
  }
}

// A value the toolkit cannot convert (a word where a number, integer or Boolean belongs, a
// simple text where an array belongs) stops the read: false, the toolkit's message as the error
// text, the entries read before it kept. One case per reader, each a good first entry and a
// damaged second one.
TEST(XMPJobMetaReaders, ValuesOfTheWrongKindStopTheReadWithTheToolkitsMessage) {
  // Item n of the ink list, complete, with the given angle.
  const auto ink = [](XMPTestWriter& w, int n, const std::string& angle) {
    w.Item("zrGr", "inks", n,
           {{"zrInk:name", "Gold"},
            {"zrInk:type", "designer"},
            {"zrInk:frequency", "150"},
            {"zrInk:angle", angle},
            {"zrInk:r", "1"},
            {"zrInk:g", ".5"},
            {"zrInk:b", "0"},
            {"zrInk:attribute", "normal"}});
  };
  // One row of the table: fill writes the packet and read runs one reader on it. The readers
  // differ in their result types, so each row reduces its own to the answer and a count. The
  // single-value readers have nothing to count, report 0 and check their values inside read.
  struct Case {
    const char* name;
    std::function<void(XMPTestWriter&)> fill;
    // Runs the reader: its answer and how many entries it kept.
    std::function<std::pair<bool, std::size_t>(XMPJobMeta&)> read;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"inks: an angle that is a word",
       [&](XMPTestWriter& w) {
         w.Array("zrGr", "inks");
         ink(w, 1, "45");
         ink(w, 2, "steep");
       },
       [](XMPJobMeta& m) {
         std::vector<XMPInk> v;
         const bool read = m.ReadInks(v);
         return std::pair(read, v.size());
       },
       1},
      {"version: a word", [](XMPTestWriter& w) { w.Set("zrPDFNat", "version", "seven"); },
       [](XMPJobMeta& m) {
         // Starts at 9 so that the 0 checked below must come from the failed read. The
         // single-number readers reset their value, while the record reader for the CAD
         // registration further down keeps the caller's.
         std::int32_t v = 9;
         const bool read = m.GetVersion(v);
         EXPECT_EQ(v, 0);
         return std::pair(read, std::size_t{0});
       },
       0},
      {"external files: a page that is a word",
       [](XMPTestWriter& w) {
         w.Array("zrExtFL2", "files", false)
             .Item("zrExtFL2", "files", 1,
                   {{"zrExtF:instanceID", "file:a_001.tif"},
                    {"zrExtF:renditionClass", "image/tiff"},
                    {"zrExtF:pagenr", "0"},
                    {"zrExtF:count", "1"}})
             .Item("zrExtFL2", "files", 2,
                   {{"zrExtF:instanceID", "file:b.pdf"},
                    {"zrExtF:renditionClass", "application/pdf"},
                    {"zrExtF:pagenr", "two"},
                    {"zrExtF:count", "1"}});
       },
       [](XMPJobMeta& m) {
         std::vector<XMPExtRef> v;
         const bool read = m.ReadExtFiles(v);
         return std::pair(read, v.size());
       },
       1},
      {"fonts: a protection that is no Boolean",
       [](XMPTestWriter& w) {
         w.Array("zrFontL", "fonts", false);
         for (int n = 1; n <= 2; ++n)
           w.Item("zrFontL", "fonts", n,
                  {{"zrFont:name", "F" + std::to_string(n)},
                   {"zrFont:type", "Type 1"},
                   {"zrFont:location", "local"},
                   {"zrFont:fontfile", "f;F"},
                   {"zrFont:protection", n == 1 ? "False" : "maybe"}});
       },
       [](XMPJobMeta& m) {
         std::vector<XMPFont> v;
         const bool read = m.ReadFonts(v);
         return std::pair(read, v.size());
       },
       1},
      {"CAD registration: an origin that is a word",
       [](XMPTestWriter& w) {
         w.Set("zrCadReg", "instanceID", "file:die.cf2")
             .Set("zrCadReg", "renditionClass", "cad")
             .Set("zrCadReg", "stationname", "S1")
             .Set("zrCadReg", "orientation", "90")
             .Set("zrCadReg", "orgX", "left")
             .Set("zrCadReg", "orgY", "0");
       },
       [](XMPJobMeta& m) {
         XMPCADRegistration r;
         // A marker that the packet does not contain. Station name and orientation are read before
         // orgX fails and are taken over, while orgX keeps this 7.
         r.orgX = 7;
         const bool read = m.ReadCADRegistration(r);
         EXPECT_EQ(r.stationName, "S1");  // read before
         EXPECT_EQ(r.orientation, 90);
         EXPECT_EQ(r.orgX, 7);  // the caller's
         return std::pair(read, std::size_t{0});
       },
       0},
      {"layers: printable that is no Boolean",
       [](XMPTestWriter& w) {
         w.Array("zrLayL", "layers")
             .Item("zrLayL", "layers", 1, {{"zrLay:name", "A"}, {"zrLay:printable", "True"}, {"zrLay:locked", "False"}})
             .Item("zrLayL", "layers", 2,
                   {{"zrLay:name", "B"}, {"zrLay:printable", "perhaps"}, {"zrLay:locked", "False"}});
       },
       [](XMPJobMeta& m) {
         std::vector<XMPLayer> v;
         const bool read = m.ReadLayers(v);
         return std::pair(read, v.size());
       },
       1},
      {"page list: an end that is a word",
       [](XMPTestWriter& w) {
         w.Array("zrPagL", "pagelist")
             .Item("zrPagL", "pagelist", 1, {{"zrPag:start", "0"}, {"zrPag:end", "1"}})
             .Item("zrPagL", "pagelist", 2, {{"zrPag:start", "2"}, {"zrPag:end", "last"}});
       },
       [](XMPJobMeta& m) {
         std::vector<XMPPageRange> v;
         const bool read = m.ReadPageList(v);
         return std::pair(read, v.size());
       },
       1},
      {"page list: an item without an end whose ink is a word",
       [](XMPTestWriter& w) {
         // Item 2 has no end, which by itself would close the list without an error. Its inks are
         // looked at all the same, and the word among them turns the result into an error.
         w.Array("zrPagL", "pagelist")
             .Item("zrPagL", "pagelist", 1, {{"zrPag:start", "0"}, {"zrPag:end", "1"}})
             .Item("zrPagL", "pagelist", 2, {{"zrPag:start", "2"}});
         w.Array("zrPagL", "pagelist[2]/zrPag:inks").Set("zrPagL", "pagelist[2]/zrPag:inks[1]", "cyan");
       },
       [](XMPJobMeta& m) {
         std::vector<XMPPageRange> v;
         const bool read = m.ReadPageList(v);
         return std::pair(read, v.size());
       },
       1},
      {"digital-job version: a word", [](XMPTestWriter& w) { w.Set("zrDigJob", "version", "new"); },
       [](XMPJobMeta& m) {
         std::int32_t v = 9;
         const bool read = m.ReadDigJobVersion(v);
         EXPECT_EQ(v, 0);
         return std::pair(read, std::size_t{0});
       },
       0},
      {"step and repeat: a count that is a word",
       [](XMPTestWriter& w) {
         w.Array("zrSrLayout", "repeats", false);
         // The type "other" gets by without a station name, which a die must have. The count of
         // the second entry is thus the one thing that can stop the read.
         for (int n = 1; n <= 2; ++n)
           w.Item("zrSrLayout", "repeats", n,
                  {{"zrSRRep:type", "other"},
                   {"zrSRRep:name", "file:j.grs"},
                   {"zrSRRep:front", "file:f.pdf"},
                   {"zrSRRep:frontpage", "1"},
                   {"zrSRRep:back", "file:b.pdf"},
                   {"zrSRRep:backpage", "1"},
                   {"zrSRRep:count", n == 1 ? "4" : "some"}});
       },
       [](XMPJobMeta& m) {
         std::vector<XMPRepeat> v;
         const bool read = m.ReadRepeats(v);
         return std::pair(read, v.size());
       },
       1},
      {"copy elements: a simple text without a POA",
       [](XMPTestWriter& w) { w.Set("zrDynCont", "copyelements", "flat"); },
       [](XMPJobMeta& m) {
         XMPDynamicContent c;
         const bool read = m.ReadDataSources(c);
         return std::pair(read, c.copyElements.size());
       },
       0},
  };
  // Every row follows the same path: write, parse, read, then compare.
  for (const Case& c : cases) {
    XMPTestWriter w;
    c.fill(w);
    XMPJobMeta meta;
    Parse(meta, w);
    // The parse itself must leave no error text. Otherwise the text checked after the read could
    // have come from the parse and would prove nothing about the reader.
    ASSERT_EQ(meta.GetErrorText(), "") << c.name;
    const auto [read, kept] = c.read(meta);
    EXPECT_FALSE(read) << c.name;
    EXPECT_NE(meta.GetErrorText(), "") << c.name;
    EXPECT_EQ(kept, c.kept) << c.name;
  }

  // A coverage that does not convert only leaves its ink without coverage.
  XMPTestWriter w;
  w.Array("zrGr", "inks");
  ink(w, 1, "45");
  // The area beside it is a good number, but the pair counts as a whole: the ink ends up without
  // coverage, and its percentage stays 0.
  w.Array("zrInkCovL", "coverage").Item("zrInkCovL", "coverage", 1, {{"zrInkCov:pct", "much"}, {"zrInkCov:mm2", "1"}});
  XMPJobMeta meta;
  Parse(meta, w);
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta.ReadInks(inks));
  EXPECT_EQ(meta.GetErrorText(), "");
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_FALSE(inks[0].hasCoverage);
  EXPECT_EQ(inks[0].coveragePct, 0);
}

TEST(XMPJobMetaReaders, RecordReadersKeepTheCallersValuesWhereTheReadStops) {
  XMPTestWriter w;
  // The packet stores units as "in", yet they are read behind the margins. So a read of the sizes
  // that stops at margbot does not get to them.
  w.Set("zrGr", "vsize", "210").Set("zrGr", "hsize", "297").Set("zrGr", "units", "in");
  w.Set("zrGr", "vresolution", "2400").Set("zrGr", "hresolution", "2400");
  w.Set("zrPrF", "DerivedFrom/stRef:instanceID", "file:base.grs");
  XMPJobMeta meta;
  Parse(meta, w);

  // Sizes stop at the missing margbot: the fields read before it are the packet's, the others
  // the caller's.
  XMPSizes sizes;
  sizes.units = "pt";
  // Values the packet does not contain and that differ from the defaults. A reader that reset the
  // record before starting would lose them.
  sizes.margbot = sizes.margtop = 9;
  sizes.vshrink = sizes.hshrink = 3;
  sizes.readerSpread = true;
  EXPECT_FALSE(meta.ReadSizes(sizes));
  EXPECT_DOUBLE_EQ(sizes.vsize, 210);
  EXPECT_DOUBLE_EQ(sizes.hsize, 297);
  EXPECT_DOUBLE_EQ(sizes.margbot, 9);
  EXPECT_DOUBLE_EQ(sizes.margtop, 9);
  EXPECT_DOUBLE_EQ(sizes.vshrink, 3);
  EXPECT_DOUBLE_EQ(sizes.hshrink, 3);
  EXPECT_EQ(sizes.units, "pt");
  EXPECT_TRUE(sizes.readerSpread);

  // Without a rendition class: the instance id is read, the rendition class and the fields the
  // derivation does not use keep the caller's values.
  XMPExtRef ref{"file:old.grs", "application/old", 7, "old", 3};
  EXPECT_FALSE(meta.ReadDerivedFrom(ref));
  EXPECT_EQ(ref.instanceID, "file:base.grs");
  EXPECT_EQ(ref.renditionClass, "application/old");
  EXPECT_EQ(ref.pageNr, 7);
  EXPECT_EQ(ref.type, "old");
  EXPECT_EQ(ref.count, 3);

  std::string id = "old-id";
  EXPECT_FALSE(meta.ReadSmartID(id));
  EXPECT_EQ(id, "old-id");  // an absent smart id keeps the caller's text

  // Screened-output dimensions without distances: a merged film without margins; the distances,
  // scales, direction and the original ink count keep the caller's values.
  XMPGrainfxDimensions dims;
  // Each field gets a value other than the expected one, or one that must survive. mergedfilm
  // starts false and hasMargins true, so both have to be changed actively.
  dims.vdist = dims.hscale = 7;
  dims.reverse = true;
  dims.scanlinedirection = 2;
  dims.nrinksoriginal = 5;
  dims.margtop = 4;
  dims.hasMargins = true;
  dims.mergedfilm = false;
  // Units, the two sizes and the two resolutions are enough for a true answer. Distances are
  // optional.
  EXPECT_TRUE(meta.ReadGrainfxDimensions(dims));
  EXPECT_TRUE(dims.mergedfilm);
  EXPECT_EQ(dims.units, "in");
  EXPECT_DOUBLE_EQ(dims.vresolution, 2400);
  EXPECT_DOUBLE_EQ(dims.vdist, 7);
  EXPECT_DOUBLE_EQ(dims.hscale, 7);
  EXPECT_TRUE(dims.reverse);
  EXPECT_EQ(dims.scanlinedirection, 2);
  EXPECT_EQ(dims.nrinksoriginal, 5);
  // Margins are the exception to keeping the caller's values: without them in the packet both the
  // flag and the old margtop of 4 are cleared.
  EXPECT_FALSE(dims.hasMargins);
  EXPECT_DOUBLE_EQ(dims.margtop, 0);

  // A packet with "units" and "vsize" but no "hsize": false, a merged film, the two values read
  // and the caller's hsize and resolutions kept.
  XMPTestWriter part;
  part.Set("zrGr", "units", "in").Set("zrGr", "vsize", "100");
  XMPJobMeta partial;
  Parse(partial, part);
  XMPGrainfxDimensions caller;
  caller.hsize = 44;
  caller.vresolution = caller.hresolution = 1200;
  caller.mergedfilm = false;
  EXPECT_FALSE(partial.ReadGrainfxDimensions(caller));
  EXPECT_EQ(caller.units, "in");
  EXPECT_DOUBLE_EQ(caller.vsize, 100);
  EXPECT_DOUBLE_EQ(caller.hsize, 44);
  EXPECT_DOUBLE_EQ(caller.vresolution, 1200);
  EXPECT_DOUBLE_EQ(caller.hresolution, 1200);
  EXPECT_TRUE(caller.mergedfilm);

  // An empty packet: nothing is read, so the records keep what the caller put in, apart from
  // the merged-film rule of the dimensions (the object without a toolkit object has a test
  // program of its own).
  XMPJobMeta none;
  XMPSizes untouched;
  untouched.vsize = 5;
  EXPECT_FALSE(none.ReadSizes(untouched));
  EXPECT_EQ(none.GetErrorText(), "");
  EXPECT_DOUBLE_EQ(untouched.vsize, 5);
  XMPGrainfxDimensions film;
  film.vsize = 6;
  film.margtop = 2;
  film.hasMargins = true;
  film.mergedfilm = false;
  // Even with nothing to read, the call sets the merged film and clears the margins. A false
  // answer therefore does not mean that the record is unchanged.
  EXPECT_FALSE(none.ReadGrainfxDimensions(film));
  EXPECT_DOUBLE_EQ(film.vsize, 6);
  EXPECT_TRUE(film.mergedfilm);
  EXPECT_FALSE(film.hasMargins);
  EXPECT_DOUBLE_EQ(film.margtop, 0);
  XMPExtRef from{"file:kept.grs", "application/grs", 2, "graphic", 1};
  EXPECT_FALSE(none.ReadDerivedFrom(from));
  EXPECT_EQ(from.instanceID, "file:kept.grs");
  EXPECT_EQ(from.renditionClass, "application/grs");

  // A toolkit error part-way (the description is a structure, the job reference no
  // array): the fields before it are read, the ones after it keep the caller's values.
  XMPJobMeta broken;
  // Both damaged properties are valid XML and load without an error. The mismatch of kind shows up
  // when a reader asks for them.
  ASSERT_TRUE(broken.ParseFromBuffer(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
      "xmlns:xmpBJ='http://ns.adobe.com/xap/1.0/bj/' xmlns:zrJob='http://ns.quor.org/xmp/jobinfo/1.0/' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/' xmp:BaseURL='file:/jobs/' xmp:CreatorTool='Quor 5' "
      "xmp:ModifyDate='2026-05-01' zrJob:orderid='O-7' xmpBJ:JobRef='flat'>"
      "<dc:description rdf:parseType='Resource'><dc:title>plain</dc:title></dc:description>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>"));
  ASSERT_EQ(broken.GetErrorText(), "");
  XMPBasic basic{"file:/old/", "2001", "2002", "2003", "Old Tool", "old"};
  EXPECT_FALSE(broken.ReadBasic(basic));
  EXPECT_NE(broken.GetErrorText(), "");
  EXPECT_EQ(basic.baseURL, "file:/jobs/");
  // The packet has no creation date. The reader passes that place before it fails, so the caller's
  // text is replaced by an empty one and not kept.
  EXPECT_EQ(basic.createDate, "");
  EXPECT_EQ(basic.creatorTool, "Quor 5");
  EXPECT_EQ(basic.description, "old");
  EXPECT_EQ(basic.metadataDate, "2003");
  // A modification date is in the packet but comes after the damaged description in reading order,
  // so the caller's stays.
  EXPECT_EQ(basic.modifyDate, "2002");
  XMPJobRef job{"old job", "J-0", "file:/old", "old", "O-1", "S-1"};
  EXPECT_FALSE(broken.ReadJobRef(job));
  EXPECT_NE(broken.GetErrorText(), "");
  EXPECT_EQ(job.description, "old");
  // The packet's order id is O-7. It would be read after the point of failure, so the caller's O-1
  // is left in place.
  EXPECT_EQ(job.orderId, "O-1");
  EXPECT_EQ(job.subOrderId, "S-1");
}

// Items that lack a required field end their list there (the items after them are not read);
// a plate without its ink book ends the plates of its surface; a value that does not convert is
// an error even in an item that is already incomplete, keeping what was read before it.
TEST(XMPJobMetaReaders, IncompleteRepeatsAndSurfacesEndTheirLists) {
  // Writes repeat n with the fields that the types have in common, then its type and, on request,
  // a station name. A grid also gets a vnr of 3 and an hnr of 4; a die is written without them.
  auto repeat = [](XMPTestWriter& w, int n, const char* type, bool station) {
    std::initializer_list<std::pair<const char*, std::string>> common = {
        {"zrSRRep:name", "file:j.grs"}, {"zrSRRep:front", "file:f.pdf"}, {"zrSRRep:frontpage", "1"},
        {"zrSRRep:back", "file:b.pdf"}, {"zrSRRep:backpage", "2"},       {"zrSRRep:count", "3"}};
    w.Item("zrSrLayout", "repeats", n, common);
    const std::string item = "repeats[" + std::to_string(n) + "]/";
    w.Set("zrSrLayout", item + "zrSRRep:type", type);
    if (station) w.Set("zrSrLayout", item + "zrSRRep:stationname", "S");
    if (std::string(type) == "grid") {
      w.Set("zrSrLayout", item + "zrSRRep:vnr", "3");
      w.Set("zrSrLayout", item + "zrSRRep:hnr", "4");
    }
  };
  struct RepeatCase {
    const char* what;
    std::vector<std::pair<const char*, bool>> items;  // type, station name stored
    bool read;
    std::size_t count;
  };
  // In the first row the grid is read, the die without a station name ends the list, and the
  // complete die behind it is not reached, giving 1. In the second the list ends at its first
  // item, so nothing is read and the answer is false.
  const RepeatCase repeatCases[] = {
      {"a die without its station name after a grid", {{"grid", false}, {"die", false}, {"die", true}}, true, 1},
      {"the first die without its station name", {{"die", false}, {"grid", false}}, false, 0},
      {"a grid needs no station name", {{"grid", false}, {"die", true}}, true, 2},
  };
  for (const RepeatCase& c : repeatCases) {
    SCOPED_TRACE(c.what);
    XMPTestWriter w;
    w.Array("zrSrLayout", "repeats", false);
    int n = 0;
    for (const auto& [type, station] : c.items) repeat(w, ++n, type, station);
    XMPJobMeta meta;
    Parse(meta, w);
    std::vector<XMPRepeat> repeats;
    EXPECT_EQ(meta.ReadRepeats(repeats), c.read);
    ASSERT_EQ(repeats.size(), c.count);
    // An incomplete item is not an error, not even where the answer is false. The error text is
    // kept for values that do not convert.
    EXPECT_TRUE(meta.GetErrorText().empty()) << meta.GetErrorText();
    // These checks assume that a row with any result starts with a grid, which has no station
    // name; a new row must keep to that.
    if (c.count > 0) {
      EXPECT_EQ(repeats[0].vnr, 3);
      EXPECT_EQ(repeats[0].hnr, 4);
      EXPECT_EQ(repeats[0].stationName, "");
    }
  }

  // Surface n with its fields, less the one named; its plates as (ink name, ink book or none).
  auto surface = [](XMPTestWriter& w, int n, const char* without, const char* sheetOrgX,
                    std::vector<std::pair<const char*, const char*>> plates) {
    const std::string item = "surfaces[" + std::to_string(n) + "]";
    // The surface is created empty and its fields are added by path, which makes it possible to
    // leave out any one of them. An empty string as the field name matches none, so all are
    // written.
    w.Item("zrImp", "surfaces", n, {});
    const char* const fields[] = {"sheetOrgX",  "sheetOrgY",  "sheetSizeX", "sheetSizeY", "plateOrgX", "plateOrgY",
                                  "plateSizeX", "plateSizeY", "signature",  "sheet",      "side"};
    for (const char* f : fields)
      if (std::string(f) != without)
        w.Set("zrImp", item + "/zrSurf:" + f, std::string(f) == "sheetOrgX" ? sheetOrgX : "1");
    // The list of plates is written even when it has no entries, so a surface without plates
    // differs from a complete one in nothing else.
    w.Array("zrImp", item + "/zrSurf:plates");
    int m = 0;
    for (const auto& [ink, book] : plates) {
      w.Item("zrImp", item + "/zrSurf:plates", ++m, {{"zrPlate:inkname", ink}});
      // A null ink book leaves the field out altogether, which is what ends the plates of a
      // surface; it does not store an empty text.
      if (book) w.Set("zrImp", item + "/zrSurf:plates[" + std::to_string(m) + "]/zrPlate:inkbook", book);
    }
  };
  {
    XMPTestWriter w;
    w.Array("zrImp", "surfaces");
    // Of the three plates Cyan alone is read. Gold has no ink book and ends the list before Black,
    // but the surface itself stays valid.
    surface(w, 1, "", "1", {{"Cyan", "process"}, {"Gold", nullptr}, {"Black", "process"}});
    surface(w, 2, "side", "1", {{"Cyan", "process"}});
    // Complete, but behind the surface that lacks its side, so it is not read.
    surface(w, 3, "", "1", {});
    XMPJobMeta meta;
    Parse(meta, w);
    std::vector<XMPSurface> surfaces;
    ASSERT_TRUE(meta.ReadSurfaces(surfaces));
    ASSERT_EQ(surfaces.size(), 1u);
    ASSERT_EQ(surfaces[0].plates.size(), 1u);
    EXPECT_EQ(surfaces[0].plates[0].inkName, "Cyan");
    // The ids of a plate are optional. They were not written, and the plate is kept with empty
    // ones.
    EXPECT_EQ(surfaces[0].plates[0].plateId, "");
    EXPECT_EQ(surfaces[0].plates[0].ftPlateId, "");
    EXPECT_TRUE(meta.GetErrorText().empty()) << meta.GetErrorText();
  }
  {
    // The first surface without its side: no surfaces, and no error.
    XMPTestWriter w;
    w.Array("zrImp", "surfaces");
    surface(w, 1, "side", "1", {});
    XMPJobMeta meta;
    Parse(meta, w);
    std::vector<XMPSurface> surfaces;
    EXPECT_FALSE(meta.ReadSurfaces(surfaces));
    EXPECT_TRUE(surfaces.empty());
    EXPECT_TRUE(meta.GetErrorText().empty()) << meta.GetErrorText();
  }
  {
    // A sheet origin that is a word, in a surface that lacks its side as well.
    XMPTestWriter w;
    w.Array("zrImp", "surfaces");
    surface(w, 1, "", "1", {});
    // The missing side alone would end the list quietly with a true answer, since one surface was
    // read. The origin that does not convert makes it false with an error text, and the first
    // surface is kept.
    surface(w, 2, "side", "wide", {});
    XMPJobMeta meta;
    Parse(meta, w);
    std::vector<XMPSurface> surfaces;
    EXPECT_FALSE(meta.ReadSurfaces(surfaces));
    EXPECT_EQ(surfaces.size(), 1u);
    EXPECT_FALSE(meta.GetErrorText().empty());
  }
}
