// The XMP extractor on packets written by exempi: sizes, pages, layers, colour space, flags,
// versions, references, fonts, step-and-repeat layouts, inks, screens, barcodes and the
// dot-shape codes.
#include <iobase/iob_utils.h>
#include <iobase/iob_xmp_extractor.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tlist.h>
#include <jobmeta/xmp_jobmeta.h>
#include <reuse/lwq_messages.h>

#include "xmp_test_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks the XMP extractor by writing small packets, handing them to IOB_TXMPExtractor as text and
// letting its Add methods fill an image ticket and a dictionary. Sizes, units and the numbers of
// pages and inks go to ticket fields; other values go under dictionary keys, where a list becomes
// parallel arrays with one element per item. The array helpers report a missing key, a wrong type
// or a bad index as a test failure and return an empty value, so a test can go on. Further cases
// call the free functions for references, ink attributes and dot-shape codes directly, and one
// captures the trace listing.
const QX_TArray& Arr(const QX_TDict& d, const char* key) {
  const QX_TAny* v = d.Find(key);
  // Static because the function returns a reference: a failed lookup needs an array that outlives
  // the call.
  static const QX_TArray kNone;
  if (!v) {
    ADD_FAILURE() << "no key " << key;
    return kNone;
  }
  const auto* a = static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray"));
  if (!a) {
    ADD_FAILURE() << key << " is no array";
    return kNone;
  }
  return *a;
}

// Here i counts from 0 whatever the lower bound of the array, which is added on access. Past the
// end it records a failure and returns the null value.
const QX_TAny& At(const QX_TDict& d, const char* key, int i) {
  const QX_TArray& a = Arr(d, key);
  if (i >= a.GetCount()) {
    ADD_FAILURE() << key << " has no element " << i;
    return QX_TAny::GetNull();
  }
  return a[a.GetLowerBound() + i];
}

// A value of another class gives a marker text instead of a null pointer, so the comparison in the
// test fails with a readable message.
std::string Str(const QX_TAny& v) {
  const auto* s = static_cast<const QX_TString*>(v.DynamicCast("QX_TString"));
  return s ? s->ToUTF8() : "(not a text)";
}

std::string TextAt(const QX_TDict& d, const char* key, int i) { return Str(At(d, key, i)); }

// Gives null when the value holds something other than a reference.
const IOB_TReference* Ref(const QX_TAny& v) {
  return static_cast<const IOB_TReference*>(v.DynamicCast("IOB_TReference"));
}

std::string Url(const QX_TURL& u) { return u.GetText().ToUTF8(); }

// An element a method leaves alone: the null value (illegal before the type system starts).
bool Unset(const QX_TAny& v) { return v.GetKind() <= QX_TAny::kNull; }

// The file a reference names (without the query that carries the reference's own fields).
std::string FileOf(const IOB_TReference& r) {
  // Works on a copy because r is const. With the query left on, the URL would carry the
  // reference's own fields and could not equal a plain file URL.
  QX_TURL u(r.File());
  u.SetParameters(QX_TString());
  return Url(u);
}

QX_TURL Folder(const char* text) { return QX_TURL(QX_TString(text)); }

}  // namespace

TEST(XMPExtractorDocuments, WithoutMetadataEveryMethodAnswersFalse) {
  // A text that is no packet leaves the extractor without metadata. The methods then answer false
  // and write nothing, which the empty dictionary and the null reference list at the end confirm.
  IOB_TXMPExtractor x{QX_TString("not a packet")};
  IOB_TImageTicket t;
  QX_TDict d;
  const QX_TURL base;
  EXPECT_FALSE(x.AddDimensionData(t, d));
  EXPECT_FALSE(x.AddPageData(t, d));
  EXPECT_FALSE(x.AddInkData(t, d, false));
  EXPECT_FALSE(x.AddScreenData(t, d));
  EXPECT_FALSE(x.AddBarcodesData(t, d));
  EXPECT_FALSE(x.AddExtRefsData(t, d, base));
  EXPECT_FALSE(x.AddUsedRefData(t, d, base));
  // No font is reached, so the null callback is not called.
  EXPECT_FALSE(x.AddFontData(t, d, base, nullptr));
  EXPECT_EQ(d.GetCount(), 0u);
  EXPECT_EQ(t.ExternalRefs, nullptr);
}

TEST(XMPExtractorDocuments, SizesPagesLayersColourSpaceAndFlags) {
  XMPTestWriter w;
  const char* sizes[][2] = {{"vsize", "297"},  {"hsize", "210"},   {"margtop", "10"},   {"margbot", "12"},
                            {"margleft", "5"}, {"margright", "6"}, {"vshrink", "0.99"}, {"hshrink", "1"}};
  for (const auto& s : sizes) w.Set("zrGr", s[0], s[1]);
  w.Set("zrGr", "units", "mm").Set("zrGr", "readerspread", "True").Set("zrGr", "nrpages", "3");
  // Nested properties are addressed by path with indices counted from 1, and each list is made
  // with Array before its items go in. The first range gets the inks 0 and 1, the second has no
  // ink list.
  w.Array("zrPagL", "pagelist").Item("zrPagL", "pagelist", 1, {{"zrPag:start", "1"}, {"zrPag:end", "2"}});
  w.Array("zrPagL", "pagelist[1]/zrPag:inks").Set("zrPagL", "pagelist[1]/zrPag:inks[1]", "0");
  w.Set("zrPagL", "pagelist[1]/zrPag:inks[2]", "1");
  w.Item("zrPagL", "pagelist", 2, {{"zrPag:start", "3"}, {"zrPag:end", "3"}});
  w.Array("zrLayL", "layers")
      .Item("zrLayL", "layers", 1, {{"zrLay:name", "Art"}, {"zrLay:printable", "True"}, {"zrLay:locked", "False"}});
  w.Set("zrGr", "colorprofdesc", "Coated v2").Set("zrGr", "trapped", "True").Set("zrGr", "screenreg", "False");
  w.Set("zrSmartID", "id", "S-1").Set("zrPDFNat", "type", "PDFSC").Set("zrPDFNat", "version", "700");
  w.Set("zrPDFNat", "drumvexversion", "undetermined").Set("vornVDP", "version", "2");
  IOB_TXMPExtractor x{QX_TString(w.Packet().c_str())};
  IOB_TImageTicket t;
  QX_TDict d;
  ASSERT_TRUE(x.AddDimensionData(t, d));
  EXPECT_EQ(t.MeasurementUnits, IOB_UnitsFromName(QX_TString("mm")));
  EXPECT_DOUBLE_EQ(t.VRealSize, 297);
  EXPECT_DOUBLE_EQ(t.HRealSize, 210);
  EXPECT_DOUBLE_EQ(t.MarginTop, 10);
  EXPECT_DOUBLE_EQ(t.MarginBottom, 12);
  EXPECT_DOUBLE_EQ(t.MarginLeft, 5);
  EXPECT_DOUBLE_EQ(t.MarginRight, 6);
  EXPECT_DOUBLE_EQ(d.Find("XMP.Dim.VShrink")->GetDouble(), 0.99);
  EXPECT_TRUE(d.Find("XMP.Dim.ReaderSpread")->GetBool());

  ASSERT_TRUE(x.AddPageData(t, d));
  EXPECT_EQ(t.NrPages, 3);
  // Counts the ranges in the list, 1 to 2 and 3 to 3, while NrPages above is the 3 that the packet
  // states.
  EXPECT_EQ(d.Find("Page.Ranges")->GetUInt32(), 2u);
  EXPECT_EQ(At(d, "Page.Start", 1).GetUInt32(), 3u);
  EXPECT_EQ(At(d, "Page.End", 0).GetUInt32(), 2u);
  const auto* first = static_cast<const QX_TArray*>(At(d, "Page.Inks", 0).DynamicCast("QX_TArray"));
  const auto* second = static_cast<const QX_TArray*>(At(d, "Page.Inks", 1).DynamicCast("QX_TArray"));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->GetCount(), 2);
  EXPECT_EQ((*first)[first->GetLowerBound() + 1].GetUInt32(), 1u);
  // A range without an ink list gets an empty array and not a null element, so an index into
  // "Page.Inks" still belongs to the same range as in "Page.Start".
  EXPECT_EQ(second->GetCount(), 0);

  ASSERT_TRUE(x.AddLayersData(t, d));
  EXPECT_EQ(TextAt(d, "XMP.Layer.Name", 0), "Art");
  EXPECT_FALSE(At(d, "XMP.Layer.Locked", 0).GetBool());
  ASSERT_TRUE(x.AddColorSpaceData(t, d));
  // The packet has a profile description but no location, and the location then reads "Untagged".
  EXPECT_EQ(Str(*d.Find("XMP.ColorSpace.Location")), "Untagged");
  EXPECT_EQ(Str(*d.Find("XMP.ColorSpace.Description")), "Coated v2");
  ASSERT_TRUE(x.AddTrappingData(t, d));
  EXPECT_TRUE(d.Find("XMP.IsTrapped")->GetBool());
  ASSERT_TRUE(x.AddScreenRegData(t, d));
  EXPECT_FALSE(d.Find("XMP.ScreenReg")->GetBool());
  ASSERT_TRUE(x.AddSmartIDData(t, d));
  EXPECT_EQ(Str(*d.Find("XMP.SmartID")), "S-1");
  ASSERT_TRUE(x.AddPDFNativeTypeData(t, d));
  EXPECT_EQ(Str(*d.Find("XMP.PDF.Type")), "PDFSC");
  ASSERT_TRUE(x.AddPDFNativeVersionData(t, d));
  EXPECT_EQ(d.Find("XMP.PDF.Version")->GetUInt32(), 700u);
  // The text "undetermined" still counts as a value, so the method answers true.
  ASSERT_TRUE(x.AddPDFNativeDrumvexVersionData(t, d));
  ASSERT_TRUE(x.AddVDPData(t, d));
  EXPECT_EQ(d.Find("XMP.VDP.Version")->GetUInt32(), 2u);
}

TEST(XMPExtractorDocuments, PagesWithoutAListKeepTheirCount) {
  XMPTestWriter w;
  w.Set("zrGr", "nrpages", "7");
  IOB_TXMPExtractor x{QX_TString(w.Packet().c_str())};
  IOB_TImageTicket t;
  QX_TDict d;
  // The answer is false because there is no page list, yet the page count has already gone to the
  // ticket. A false result therefore does not mean that the ticket is unchanged.
  EXPECT_FALSE(x.AddPageData(t, d));
  EXPECT_EQ(t.NrPages, 7);
  EXPECT_EQ(d.Find("Page.Ranges"), nullptr);
  EXPECT_FALSE(x.AddDimensionData(t, d));  // sizes missing: nothing written
  EXPECT_DOUBLE_EQ(t.VRealSize, 0);
}

TEST(XMPExtractorDocuments, ReferencesResolveAgainstTheBase) {
  const QX_TURL base = Folder("file:///jobs/a/");
  // Relative "file:" references lie below the base, escapes decoded; absolute ones stay.
  EXPECT_EQ(std::string(IOB_XMP_ReferenceURL(QX_TString("file:images/b%20c.tif"), base).GetPath().ToUTF8()),
            std::string(base.GetPath().ToUTF8()) + "/images/b c.tif");
  // The ".." leaves the last folder of the base, a, and the "." drops out, which gives
  // /jobs/x/y.pdf. An absolute reference, as in the next case, ignores the base.
  EXPECT_EQ(Url(IOB_XMP_ReferenceURL(QX_TString("file:../x/./y.pdf"), base)), Url(Folder("file:///jobs/x/y.pdf")));
  EXPECT_EQ(Url(IOB_XMP_ReferenceURL(QX_TString("file:///abs/z.pdf"), base)), Url(Folder("file:///abs/z.pdf")));
  XMPExtRef ext;
  ext.instanceID = "file:images/a.tif";
  ext.renditionClass = "image/tiff";
  ext.type = "image";
  ext.pageNr = 2;
  ext.count = 5;
  const IOB_TReference r = IOB_XMP_ExternalReference(ext, base);
  EXPECT_EQ(FileOf(r), Url(Folder("file:///jobs/a/images/a.tif")));
  // The reference is made in unit 3, inches.
  EXPECT_EQ(r.Units(), 3);
  // The original reference keeps the text as the packet writes it, while File() holds the resolved
  // URL. The rendition class becomes the MIME type.
  EXPECT_EQ(std::string(r.OriginalRef().ToUTF8()), "file:images/a.tif");
  EXPECT_EQ(std::string(r.MIMEType().ToUTF8()), "image/tiff");
  EXPECT_EQ(r.PageNr(), 2);
  EXPECT_EQ(r.Count(), 5);
  XMPUsedFile used;
  used.instanceID = "file:in/p.pdf";
  used.renditionClass = "application/pdf";
  EXPECT_EQ(FileOf(IOB_XMP_UsedReference(used, base)), Url(Folder("file:///jobs/a/in/p.pdf")));

  XMPTestWriter w;
  w.Array("zrExtFL2", "files", false);
  for (int n = 1; n <= 2; ++n)
    w.Item("zrExtFL2", "files", n,
           {{"zrExtF:instanceID", "file:img" + std::to_string(n) + ".tif"},
            {"zrExtF:renditionClass", "image/tiff"},
            {"zrExtF:pagenr", "1"},
            {"zrExtF:count", "1"}});
  w.Array("zrUsedFL", "files")
      .Item("zrUsedFL", "files", 1, {{"zrUsedF:instanceID", "file:in.pdf"}, {"zrUsedF:renditionClass", "pdf"}});
  // The base document is a single structure and no list, so it comes out as one reference under
  // "XMP.BaseDoc" and not as a QX_TList.
  w.Set("zrPrF", "DerivedFrom/stRef:instanceID", "file:base.grs");
  w.Set("zrPrF", "DerivedFrom/stRef:renditionClass", "application/grs");
  w.Array("zrCadL", "files", false)
      .Item("zrCadL", "files", 1, {{"stRef:instanceID", "file:die.cad"}, {"stRef:renditionClass", "cad"}});
  IOB_TXMPExtractor x{QX_TString(w.Packet().c_str())};
  IOB_TImageTicket t;
  t.ExternalRefs = std::make_unique<QX_TList>();
  t.ExternalRefs->Append(QX_TAny(QX_TString("old")));
  QX_TDict d;
  ASSERT_TRUE(x.AddExtRefsData(t, d, base));
  ASSERT_EQ(t.ExternalRefs->GetCount(), 2u);  // the old one replaced
  ASSERT_NE(Ref(t.ExternalRefs->GetAt(1)), nullptr);
  // GetAt counts from 0, so index 1 is the second item written, img2.tif.
  EXPECT_EQ(FileOf(*Ref(t.ExternalRefs->GetAt(1))), Url(Folder("file:///jobs/a/img2.tif")));
  {
    // A pattern that expands to no file leaves the ticket's references as they were.
    XMPTestWriter empty;
    empty.Array("zrExtFL2", "files", false)
        .Item("zrExtFL2", "files", 1,
              {{"zrExtF:instanceID", "files:img_*.tif#005-003"},
               {"zrExtF:renditionClass", "image/tiff"},
               {"zrExtF:pagenr", "0"},
               {"zrExtF:type", "image"},
               {"zrExtF:count", "0"}});
    IOB_TXMPExtractor none{QX_TString(empty.Packet().c_str())};
    // The range 005-003 runs backwards and names no number. The method still answers true, because
    // the packet does have a list, so the answer does not tell whether the ticket's references
    // were replaced.
    EXPECT_TRUE(none.AddExtRefsData(t, d, base));
    EXPECT_EQ(t.ExternalRefs->GetCount(), 2u);
  }
  ASSERT_TRUE(x.AddUsedRefData(t, d, base));
  const auto* usedList = static_cast<const QX_TList*>(d.Find("XMP.UsedRefs")->DynamicCast("QX_TList"));
  ASSERT_NE(usedList, nullptr);
  ASSERT_EQ(usedList->GetCount(), 1u);
  // The rendition class is passed on as it stands, even when it is not a full MIME type.
  EXPECT_EQ(std::string(Ref(usedList->GetAt(0))->MIMEType().ToUTF8()), "pdf");
  ASSERT_TRUE(x.AddBaseDocData(t, d, base));
  ASSERT_NE(Ref(*d.Find("XMP.BaseDoc")), nullptr);
  EXPECT_EQ(FileOf(*Ref(*d.Find("XMP.BaseDoc"))), Url(Folder("file:///jobs/a/base.grs")));
  ASSERT_TRUE(x.AddCADFilesData(t, d, base));
  const auto* cad = static_cast<const QX_TList*>(d.Find("XMP.CADFiles")->DynamicCast("QX_TList"));
  ASSERT_TRUE(cad && cad->GetCount() == 1u);
}

namespace {

// Callback for AddFontData: fills the caller's text with a relative "file:" reference made from
// the font file name and returns that same text. The extractor resolves the result against the
// base, so "a" ends up as /jobs/fonts/a.
QX_TString& FontFile(QX_TString& out, const char* fontFile, const char*) {
  out = QX_TString((std::string("file:fonts/") + fontFile).c_str());
  return out;
}

}  // namespace

TEST(XMPExtractorDocuments, FontsAndStepAndRepeatLayouts) {
  XMPTestWriter w;
  w.Array("zrFontL", "fonts", false);
  // Each row holds type, location and a letter used for both name and file. Type and location
  // words are translated: "qx" becomes "Tarno", "GLOBAL" becomes "Central" and "embedded" becomes
  // "Embedded". The words "Bitmap" and "moon" are not known and become "Unknown".
  const char* fonts[][3] = {{"qx", "GLOBAL", "a"}, {"OpenType", "embedded", "b"}, {"Bitmap", "moon", "c"}};
  for (int i = 0; i < 3; ++i)
    w.Item("zrFontL", "fonts", i + 1,
           {{"zrFont:name", std::string("F") + fonts[i][2]},
            {"zrFont:type", fonts[i][0]},
            {"zrFont:location", fonts[i][1]},
            {"zrFont:fontfile", fonts[i][2]},
            {"zrFont:protection", i == 1 ? "True" : "False"}});
  w.Array("zrSrLayout", "repeats", false);
  w.Item("zrSrLayout", "repeats", 1,
         {{"zrSRRep:type", "grid"},
          {"zrSRRep:name", "file:jobs/j.grs"},
          {"zrSRRep:vnr", "2"},
          {"zrSRRep:hnr", "3"},
          {"zrSRRep:front", "file:f.pdf"},
          {"zrSRRep:frontpage", "1"},
          {"zrSRRep:back", "file:b.pdf"},
          {"zrSRRep:backpage", "2"},
          {"zrSRRep:count", "6"}});
  IOB_TXMPExtractor x{QX_TString(w.Packet().c_str())};
  IOB_TImageTicket t;
  QX_TDict d;
  const QX_TURL base = Folder("file:///jobs/");
  ASSERT_TRUE(x.AddFontData(t, d, base, FontFile));
  EXPECT_EQ(TextAt(d, "Font.Types", 0), "Tarno");
  EXPECT_EQ(TextAt(d, "Font.Locations", 0), "Central");
  EXPECT_EQ(TextAt(d, "Font.Types", 1), "OpenType");
  EXPECT_EQ(TextAt(d, "Font.Locations", 1), "Embedded");
  EXPECT_TRUE(At(d, "Font.Protections", 1).GetBool());
  EXPECT_EQ(TextAt(d, "Font.Types", 2), "Unknown");
  EXPECT_EQ(TextAt(d, "Font.Locations", 2), "Unknown");
  EXPECT_EQ(TextAt(d, "Font.Files", 0), Url(Folder("file:///jobs/fonts/a")));
  ASSERT_TRUE(x.AddSRData(t, d, base));
  EXPECT_EQ(TextAt(d, "XMP.SAR.Type", 0), "grid");
  // The layout name is itself a "file:" reference and is resolved like the others. The base folder
  // is /jobs/ and the name starts with jobs/, hence the doubled folder.
  EXPECT_EQ(TextAt(d, "XMP.SAR.Name", 0), Url(Folder("file:///jobs/jobs/j.grs")));
  EXPECT_EQ(At(d, "XMP.SAR.HNr", 0).GetInt32(), 3);
  EXPECT_EQ(At(d, "XMP.SAR.Count", 0).GetInt32(), 6);
  // The front side is stored as a URL object, whereas the name above is stored as text, so it
  // needs another cast.
  const auto* front = static_cast<const QX_TURL*>(At(d, "XMP.SAR.Front", 0).DynamicCast("QX_TURL"));
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(Url(*front), Url(Folder("file:///jobs/f.pdf")));
}

TEST(XMPExtractorDocuments, DotShapeCodes) {
  struct Case {
    const char* name;
    QX_TUInt32 code;
  };
  // Codes below 400 are slots in a table of names, such as 184 for HD05 and 325 for SCR99. A
  // numbered name without a slot is coded by an offset: 100000000 + 150 for HD150 and 500000000 +
  // 100 for SCR100. HD400000001 gets no code, since 100000000 + 400000001 = 500000001 would fall
  // among the SCR codes. Case does not matter.
  const Case cases[] = {{"HD150", 100000150},
                        {"hd150", 100000150},
                        {"Hd150", 100000150},
                        {"HD05", 184},
                        {"SCR99", 325},
                        {"SCR100", 500000100},
                        {"scr01", 150},
                        {"XYZ", IOB_kNoDotShape},
                        {"S", 1},
                        {"e", 4},
                        {"X0", 24},
                        {"CO", 60},
                        {"U0", 244},
                        {"V9", 209},
                        {"HD31", 331},
                        {"HD400000001", IOB_kNoDotShape},
                        {"", IOB_kNoDotShape}};
  for (const Case& c : cases) EXPECT_EQ(IOB_DotShapeCode(c.name), c.code) << c.name;
  // One buffer serves all the calls below, so each name has to be compared before the next call
  // overwrites it.
  char out[IOB_kDotShapeNameSize];
  EXPECT_STREQ(IOB_DotShapeName(100000150, out), "HD150");
  EXPECT_STREQ(DOTSHAPE_name(0, 100000150, out), "HD150");
  // Undoes the offset: 900000000 - 500000000 = 400000000.
  EXPECT_STREQ(IOB_DotShapeName(900000000, out), "SCR400000000");
  // 400 is the first number behind the table and lies below the offset codes, so it has no name. A
  // code without a name gives the empty text.
  EXPECT_STREQ(IOB_DotShapeName(400, out), "");
  EXPECT_STREQ(IOB_DotShapeName(500000050, out), "");
  EXPECT_STREQ(IOB_DotShapeName(0, out), "");
  // Every named slot reads back as its own code. 322 of the 400 slots have names, the system's
  // own screening families among them; the others are unused.
  const std::vector<std::pair<QX_TUInt32, QX_TUInt32>> unused = {
      {0, 0},   {15, 19}, {33, 39},   {43, 43},   {49, 49},   {52, 59},   {70, 70},
      {80, 80}, {99, 99}, {122, 130}, {139, 149}, {220, 234}, {245, 256}, {326, 330}};
  // Both ends of a range belong to it. The ranges hold 78 slots together, which leaves the 400 -
  // 78 = 322 names counted below; a new name means changing both the list and that count.
  auto isUnused = [&](QX_TUInt32 slot) {
    for (const auto& [from, to] : unused)
      if (slot >= from && slot <= to) return true;
    return false;
  };
  int named = 0;
  for (QX_TUInt32 slot = 0; slot < 400; ++slot) {
    IOB_DotShapeName(slot, out);
    // Compares in both directions: a listed slot that has a name fails just as an unlisted slot
    // without one does.
    EXPECT_EQ(out[0] == '\0', isUnused(slot)) << slot;
    if (out[0] == '\0') continue;
    ++named;
    // Because the name must lead back to the same slot, this also rules out two slots that share a
    // name.
    EXPECT_EQ(IOB_DotShapeCode(out), slot) << out;
  }
  EXPECT_EQ(named, 322);
  EXPECT_STREQ(IOB_DotShapeName(25, out), "STO");
  EXPECT_EQ(IOB_DotShapeCode("cf9"), 69u);
  EXPECT_EQ(IOB_DotShapeCode("FA10"), 81u);
  EXPECT_EQ(IOB_DotShapeCode("ch8"), 138u);
}

namespace {

// Writes ink n, counted from 1, into the "inks" list that the caller has made. Frequency, angle,
// colour and printing method are fixed, so the cases differ just in name, type, book, attribute
// and dot shape.
void Ink(XMPTestWriter& w, int n, const char* name, const char* type, const char* book, const char* zrname,
         const char* attribute, const char* dotshape) {
  w.Item("zrGr", "inks", n,
         {{"zrInk:name", name},
          {"zrInk:type", type},
          {"zrInk:book", book},
          {"zrInk:zrname", zrname},
          {"zrInk:frequency", "150"},
          {"zrInk:angle", "45"},
          {"zrInk:dotshape", dotshape},
          {"zrInk:r", "0.25"},
          {"zrInk:g", "0.5"},
          {"zrInk:b", "1"},
          {"zrInk:attribute", attribute},
          {"zrInk:printingmethod", "offset"}});
}

}  // namespace

TEST(XMPExtractorDocuments, InksTypesAttributesCoverageAndProperties) {
  // The same packet runs with producer version "0", which counts as none, and with "2".
  for (const char* version : {"0", "2"}) {
    XMPTestWriter w;
    w.Array("zrGr", "inks").Array("zrInkCovL", "coverage");
    Ink(w, 1, "Cyan", "process", "none", "", "", "HD150");
    w.Item("zrInkCovL", "coverage", 1, {{"zrInkCov:pct", "40"}, {"zrInkCov:mm2", "1000"}});
    Ink(w, 2, "Spot", "Velmora", "", "", "Opaque", "XYZ");
    Ink(w, 3, "Other", "designer", "wqz1000c", "185", "varnish", "R");
    w.Set("zrPDFNat", "version", version);
    w.Array("zrGr", "inkproperties")
        .Item("zrGr", "inkproperties", 1,
              {{"zrInk:name", "Spot"}, {"zrInk:type", "technical"}, {"zrInk:printingmethod", "screen"}});
    IOB_TXMPExtractor x{QX_TString(w.Packet().c_str())};
    IOB_TImageTicket t;
    QX_TDict d;
    ASSERT_TRUE(x.AddInkData(t, d, false));
    EXPECT_EQ(t.NrInks, 3);
    // A process ink has an empty type. The second ink names no book and gets wqz1000c through its
    // type "Velmora"; the third gets the book it states.
    EXPECT_EQ(TextAt(d, "Ink.Types", 0), "");
    EXPECT_EQ(TextAt(d, "Ink.Types", 1), "wqz1000c");
    EXPECT_EQ(TextAt(d, "Ink.Types", 2), "wqz1000c");
    EXPECT_EQ(TextAt(d, "Ink.Names", 0), "Cyan");
    // The third ink shows its zrname, 185, and not its plain name "Other".
    EXPECT_EQ(TextAt(d, "Ink.Names", 2), "185");
    EXPECT_EQ(At(d, "Ink.Attrs", 0).GetUInt32(), 1u);  // empty: normal
    EXPECT_EQ(At(d, "Ink.DotShape", 0).GetUInt32(), 100000150u);
    // "XYZ" is no known dot shape. The element stays null instead of holding IOB_kNoDotShape, so a
    // reader has to test for null before taking a number.
    EXPECT_TRUE(Unset(At(d, "Ink.DotShape", 1)));
    EXPECT_EQ(At(d, "Ink.DotShape", 2).GetUInt32(), 3u);
    EXPECT_DOUBLE_EQ(At(d, "Ink.AnglesD", 0).GetDouble(), 45);
    EXPECT_DOUBLE_EQ(At(d, "Ink.LineaturesD", 0).GetDouble(), 150);
    EXPECT_DOUBLE_EQ(At(d, "Ink.R", 0).GetDouble(), 0.25);
    EXPECT_TRUE(At(d, "Ink.Cov", 0).GetBool());
    EXPECT_DOUBLE_EQ(At(d, "Ink.Cov.pct", 0).GetDouble(), 40);
    // The coverage list has a single item, which goes to the first ink. The flag says whether an
    // ink has coverage values; where it is false they stay null.
    EXPECT_FALSE(At(d, "Ink.Cov", 1).GetBool());
    EXPECT_TRUE(Unset(At(d, "Ink.Cov.mm2", 1)));
    // An ink without a book ink name shows no display name, so no property matches it, and
    // the property list only counts for packets without a producer version.
    const std::string original = TextAt(d, "Ink.OriginalNames", 2);
    EXPECT_NE(original.find("185"), std::string::npos) << original;
    // 2 is the code of "Opaque", the ink's own attribute; "technical" from the property list would
    // have given 4.
    EXPECT_EQ(At(d, "Ink.Attrs", 1).GetUInt32(), 2u) << version;
    EXPECT_EQ(TextAt(d, "Ink.PrintingMethods", 1), "offset");
  }
  // A property that names an ink's display name replaces its attribute and printing method
  // when the packet has no producer version.
  XMPTestWriter w;
  w.Array("zrGr", "inks");
  Ink(w, 1, "Other", "designer", "wqz1000c", "185", "varnish", "R");
  XMPTestWriter probe;  // the display name, as the extractor forms it
  probe.Array("zrGr", "inks");
  Ink(probe, 1, "Other", "designer", "wqz1000c", "185", "varnish", "R");
  // The display name is taken from a first extraction, so the test does not depend on how the
  // extractor puts it together from book and ink name.
  std::string display;
  {
    IOB_TXMPExtractor p{QX_TString(probe.Packet().c_str())};
    IOB_TImageTicket t;
    QX_TDict d;
    ASSERT_TRUE(p.AddInkData(t, d, false));
    display = TextAt(d, "Ink.OriginalNames", 0);
  }
  for (const char* version : {"0", "2"}) {
    XMPTestWriter v;
    v.Array("zrGr", "inks");
    Ink(v, 1, "Other", "designer", "wqz1000c", "185", "varnish", "R");
    v.Set("zrPDFNat", "version", version);
    v.Array("zrGr", "inkproperties")
        .Item("zrGr", "inkproperties", 1,
              {{"zrInk:name", display}, {"zrInk:type", "technical"}, {"zrInk:printingmethod", "screen"}});
    IOB_TXMPExtractor x{QX_TString(v.Packet().c_str())};
    IOB_TImageTicket t;
    QX_TDict d;
    ASSERT_TRUE(x.AddInkData(t, d, false));
    const bool old = std::string(version) == "0";
    // The ink itself says varnish, code 3, and offset; the property says technical, code 4, and
    // screen. Version "0" lets the property win, and version "2" keeps the ink's own values.
    EXPECT_EQ(At(d, "Ink.Attrs", 0).GetUInt32(), old ? 4u : 3u) << version;
    EXPECT_EQ(TextAt(d, "Ink.PrintingMethods", 0), old ? "screen" : "offset") << version;
  }
  // An empty list still writes NrInks 0 and empty arrays.
  XMPTestWriter none;
  none.Array("zrGr", "inks");
  IOB_TXMPExtractor x{QX_TString(none.Packet().c_str())};
  IOB_TImageTicket t;
  // Starts at 4 so that the 0 expected below proves that the method writes the field even for an
  // empty list.
  t.NrInks = 4;
  QX_TDict d;
  ASSERT_TRUE(x.AddInkData(t, d, false));
  EXPECT_EQ(t.NrInks, 0);
  EXPECT_EQ(Arr(d, "Ink.Names").GetCount(), 0);
  EXPECT_STREQ(IOB_XMP_InkAttribute(QX_TString("OPAQUE")).GetUInt32() == 2 ? "ok" : "bad", "ok");
  // "omask" gives the number 0, so 0 is an attribute code of its own; an empty attribute gave 1
  // above.
  EXPECT_EQ(IOB_XMP_InkAttribute(QX_TString("omask")).GetUInt32(), 0u);
}

TEST(XMPExtractorDocuments, ScreensAndBarcodes) {
  XMPTestWriter w;
  w.Array("zrScreenL", "screens");
  w.Item("zrScreenL", "screens", 1,
         {{"zrScreen:singlepressDGC", "sp"},
          {"zrScreen:autoplateDGCreq", "apr"},
          {"zrScreen:autoplateDGCLW", "apl"},
          {"zrScreen:autoplateDGCCT", "apc"},
          {"zrScreen:autopressDGCreq", "ppr"},
          {"zrScreen:autopressDGCLW", "ppl"},
          {"zrScreen:autopressDGCCT", "ppc"},
          {"zrScreen:totalDGCLW", "tl"},
          {"zrScreen:gamma", "2.2"},
          {"zrScreen:usedrefs", "r"},
          {"zrScreen:frequencyreq", "150"},
          {"zrScreen:frequency", "149.5"},
          {"zrScreen:anglereq", "15"},
          {"zrScreen:angle", "15.2"},
          {"zrScreen:dotshapereq", "E"},
          {"zrScreen:dotshape", "E"},
          {"zrScreen:dotname", "Elliptical"}});
  w.Array("zrBarcL", "tarnodes", false);
  w.Item("zrBarcL", "tarnodes", 1, {{"zrBarc:Type", "EAN"}, {"zrBarc:Code", "4006"}, {"zrBarc:Magnification", "0.9"}});
  w.Item("zrBarcL", "tarnodes", 2,
         {{"zrBarc:Type", "Code39"}, {"zrBarc:Narrow", "0.33"}, {"zrBarc:Ratio", "2.5"}, {"zrBarc:SymbolType", "39"}});
  IOB_TXMPExtractor x{QX_TString(w.Packet().c_str())};
  IOB_TImageTicket t;
  QX_TDict d;
  ASSERT_TRUE(x.AddScreenData(t, d));
  EXPECT_EQ(TextAt(d, "XMP.Screen.AutoPlateDGCLW", 0), "apl");
  EXPECT_EQ(TextAt(d, "XMP.Screen.Gamma", 0), "2.2");
  EXPECT_EQ(TextAt(d, "XMP.Screen.DotName", 0), "Elliptical");
  // The packet has no item of this name: the method adds the flag to the values it reads.
  EXPECT_TRUE(At(d, "XMP.Screen.Screened", 0).GetBool());
  // Requested and actual values have separate keys. The actual frequency is 149.5, while 150 was
  // requested, and the angle checked next is the requested 15, not the actual 15.2.
  EXPECT_DOUBLE_EQ(At(d, "XMP.Screen.Frequency", 0).GetDouble(), 149.5);
  EXPECT_DOUBLE_EQ(At(d, "XMP.Screen.AngleReq", 0).GetDouble(), 15);
  EXPECT_EQ(d.Find("XMP.Screen.TotalDGCLW"), nullptr);  // the totals are not carried
  ASSERT_TRUE(x.AddBarcodesData(t, d));
  // "XMP.Bar.Mag" says how a barcode is sized. The first one has a magnification, so narrow width
  // and ratio stay null; the second has those two, so the flag is false and the magnification
  // value stays null.
  EXPECT_TRUE(At(d, "XMP.Bar.Mag", 0).GetBool());
  EXPECT_DOUBLE_EQ(At(d, "XMP.Bar.Mag.Value", 0).GetDouble(), 0.9);
  EXPECT_TRUE(Unset(At(d, "XMP.Bar.Narrow", 0)));
  EXPECT_TRUE(Unset(At(d, "XMP.Bar.Ratio", 0)));
  EXPECT_FALSE(At(d, "XMP.Bar.Mag", 1).GetBool());
  EXPECT_DOUBLE_EQ(At(d, "XMP.Bar.Narrow", 1).GetDouble(), 0.33);
  EXPECT_TRUE(Unset(At(d, "XMP.Bar.Mag.Value", 1)));
  EXPECT_EQ(TextAt(d, "XMP.Bar.SymbolType", 1), "39");
  EXPECT_TRUE(x.AddTarnodesData(t, d));
}

// With the image I/O base's trace at level 64, each method lists what it wrote on the standard
// error stream: a header per item and one padded line per value.
TEST(XMPExtractorDocuments, ListingsWhenTheTraceIsOn) {
  XMPTestWriter w;
  w.Array("zrGr", "inks");
  Ink(w, 1, "Cyan", "process", "", "", "normal", "HD150");
  w.Set("zrGr", "nrpages", "1").Array("zrPagL", "pagelist");
  w.Item("zrPagL", "pagelist", 1, {{"zrPag:start", "1"}, {"zrPag:end", "1"}});
  w.Set("http://ns.adobe.com/xap/1.0/", "CreatorTool", "Quor 5");
  IOB_TXMPExtractor x{QX_TString(w.Packet().c_str())};
  setenv("QX_DEBUG_FLAGS", "0x100", 1);
  setenv("QX_DEBUG_LEVEL", "64", 1);
  // The two variables take effect with this reload, so they have to be set before it.
  LWQ_ReloadTraceFilter();
  IOB_TImageTicket t;
  QX_TDict d;
  testing::internal::CaptureStderr();
  // The answers are stored instead of asserted here, because a failed assertion would leave the
  // test with the capture still running and the variables still set.
  const bool inks = x.AddInkData(t, d, false), pages = x.AddPageData(t, d);
  const std::string listing = testing::internal::GetCapturedStderr();
  // Clearing the variables is not enough: the second reload is needed to drop the filter. Both
  // come before the first assertion, so that later tests do not run with the trace on even when
  // this one fails.
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  ASSERT_TRUE(inks && pages);
  // The address of the object follows "this=", so the expected text has to stop there.
  EXPECT_NE(listing.find("IOB_TXMPExtractor::AddInkData(this="), std::string::npos) << listing;
  EXPECT_NE(listing.find("XMPlInks[0]:\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" - name       : Cyan\n"), std::string::npos) << listing;
  // The listing shows the dot shape by its name as in the packet, while the dictionary gets the
  // numeric code.
  EXPECT_NE(listing.find(" - dotshape   : HD150\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" - printing method: offset"), std::string::npos) << listing;
  // Found as one piece, so the header and both padded lines have to follow each other directly.
  EXPECT_NE(listing.find("XMPlPagRanges[0]:\n - start : 1\n - end   : 1\n"), std::string::npos) << listing;
}

// The basic schema's description comes first; Dublin Core's stands in for it.
TEST(XMPExtractorDocuments, DescriptionOfTheBasicSchemaOrDublinCore) {
  for (const char* ns : {"http://ns.adobe.com/xap/1.0/", "http://purl.org/dc/elements/1.1/"}) {
    // The property name differs by a capital letter between the two schemas, and XMP names are
    // case-sensitive, so each round needs the right spelling.
    const std::string name = std::string(ns).find("purl") != std::string::npos ? "description" : "Description";
    // The prefix d is bound to the schema of the current round, so the same packet serves both.
    // The German text stands first on purpose: a reader that took the first alternative would
    // return it.
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:d='" +
        std::string(ns) + "' xmp:CreatorTool='Quor 5'><d:" + name +
        "><rdf:Alt><rdf:li xml:lang='de'>Prospekt</rdf:li><rdf:li "
        "xml:lang='x-default'>Brochure</rdf:li></rdf:Alt></d:" +
        name + "></rdf:Description></rdf:RDF></x:xmpmeta>";
    IOB_TXMPExtractor x{QX_TString(packet.c_str())};
    IOB_TImageTicket t;
    QX_TDict d;
    QX_TURL base;
    ASSERT_TRUE(x.AddDocumentData(t, d, base)) << ns;
    // The "x-default" entry is chosen by its language mark and not by its position, in both
    // schemas.
    EXPECT_EQ(Str(*d.Find("XMP.Doc.Description")), "Brochure") << ns;
  }
}
