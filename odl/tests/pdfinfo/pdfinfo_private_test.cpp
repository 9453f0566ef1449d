// The maker's private data in a PDF: job metadata, document settings with the ink database,
// inks of the output intent, preview and thumbnail images, markup annotations.
#include <gtest/gtest.h>

#include <functional>

#include "containers/kheap.h"
#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_limits.h"
#include "model/pdfext_table.h"
#include "pdfext_table.h"
#include "pdfinfo_internal.h"
#include "pdfinfo_support.h"

using namespace pdfinfotest;

namespace {

class PdfInfoPrivate : public PdfInfoTest {};

// Only the four arguments differ between the inks; the remaining fields are the same for each,
// which lets JobMetadataFillsTheRecord check them against constants in one loop.
XMPInk MetaInk(const std::string& name, const std::string& type, const std::string& book, const std::string& zrName) {
  XMPInk ink;
  ink.name = name;
  ink.type = type;
  ink.book = book;
  ink.zrName = zrName;
  ink.attribute = "opaque";
  ink.dotShape = "round";
  ink.red = 0.25;
  ink.green = 0.5;
  ink.blue = 1;
  ink.frequency = 150;
  ink.angle = 45;
  ink.printingMethod = "offset";
  return ink;
}

// A packet of the maker's schema: three pages from 0 (taken as 1) in reader spreads, five inks,
// two page ranges and an output profile.
std::string MakerPacket(std::int32_t version, bool withDrumvex) {
  // The EXPECT checks in here report into the calling test but do not stop it, so a failed write
  // still returns a packet.
  XMPJobMeta m;
  EXPECT_TRUE(m.WriteVersion(version));
  // Absence is a case of its own: without this entry the 150 packet reads as 700, while
  // "undetermined" in the 250 packet reads as 0.
  if (withDrumvex) m.WriteDrumvexVersion("undetermined");
  XMPSizes sizes;
  // The height, the width and all four margins differ, so a value read into the wrong field fails
  // the geometry checks.
  sizes.vsize = 297;
  sizes.hsize = 210;
  sizes.margtop = 3;
  sizes.margbot = 4;
  sizes.margleft = 5;
  sizes.margright = 6;
  sizes.readerSpread = true;
  EXPECT_TRUE(m.WriteSizes(sizes));
  m.WriteNrPages(3);
  m.WriteStartLogPage(0);
  EXPECT_TRUE(
      m.WriteInks({MetaInk("Cyan", "process", "", ""), MetaInk("Gold", "velmora", "", ""),
                   MetaInk("Foil", "normal", "none", "Foil Z"), MetaInk("Silver", "normal", "process", "Silver Z"),
                   MetaInk("185", "velmora", "wqz1000c", "185 C"), MetaInk("Plain", "normal", "", "")},
                  true));
  // Page ranges count from 0 and include their end: a covers the first two pages and b the third,
  // which together make up the three pages written above.
  XMPPageRange a, b;
  a.start = 0;
  a.end = 1;
  a.inks = {1, 2};
  b.start = 2;
  b.end = 2;
  b.inks = {3};
  m.WritePageList({a, b});
  XMPColorProfile profile;
  profile.location = "ZREmbedded";
  profile.name = "Coated Press";
  m.WriteColorProfile(profile);
  return m.SerializeToString();
}

std::string MetadataStream(const std::string& packet) { return Stream("/Type /Metadata /Subtype /XML", packet); }

}  // namespace

TEST_F(PdfInfoPrivate, JobMetadataFillsTheRecord) {
  PDFINFO_DocInfo info{};
  ASSERT_EQ(PDFINFO_HeaderFromXMP(MakerPacket(150, false).c_str(), &info), 1);
  EXPECT_EQ(info.valid, 1);
  EXPECT_EQ(info.kind, PDFINFO_KIND_JOBMETA);
  EXPECT_EQ(info.nativeVersion, 150);
  EXPECT_EQ(info.drumvexVersion, 700);  // absent, schema below 200
  EXPECT_DOUBLE_EQ(info.geometry.height, 297);
  EXPECT_DOUBLE_EQ(info.geometry.rightMargin, 6);
  EXPECT_DOUBLE_EQ(info.geometry.bottomMargin, 4);
  ASSERT_EQ(info.pageCount, 3);
  // The start of 0 counts as 1, and with reader spreads each page moves the number on by two: 1,
  // 3, 5.
  EXPECT_EQ(std::vector<int>(info.pageNumbers, info.pageNumbers + 3), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(info.readerSpreads, 1);
  ASSERT_EQ(info.inkCount, 6);
  // How type, book and zrName settle each ink: zrName, when given, becomes the name while the
  // packet's name stays the source. The type "velmora" without a book gives wqz1000c. The book
  // "none" sets noBook, whereas "Silver" with type "normal" and book "process" ends with an empty
  // book but noBook 0, as does "Plain", which names no book at all.
  const struct {
    const char *name, *source, *book;
    int noBook;
  } want[] = {{"Cyan", "Cyan", "process", 0}, {"Gold", "Gold", "wqz1000c", 0}, {"Foil Z", "Foil", "", 1},
              {"Silver Z", "Silver", "", 0},  {"185 C", "185", "wqz1000c", 0}, {"Plain", "Plain", "", 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(info.inks[i].name, want[i].name) << i;
    EXPECT_STREQ(info.inks[i].sourceName, want[i].source) << i;
    EXPECT_STREQ(info.inks[i].book, want[i].book) << i;
    EXPECT_EQ(info.inks[i].noBook, want[i].noBook) << i;
    // The record's type comes from the packet's attribute; the packet's own type only shows in the
    // book chosen.
    EXPECT_STREQ(info.inks[i].type, "opaque");
    EXPECT_STREQ(info.inks[i].dotShape, "round");
    EXPECT_STREQ(info.inks[i].printingMethod, "offset");
    EXPECT_DOUBLE_EQ(info.inks[i].frequency, 150);
    // RGB is kept for inks with a book too, unlike the record made from an image ticket, where
    // only inks without a book keep it.
    EXPECT_DOUBLE_EQ(info.inks[i].rgb[1], 0.5);
  }
  ASSERT_NE(info.pageInks, nullptr);
  // The lookup takes any page of a range and returns the range's entry, so page 1 finds the entry
  // that starts at 0.
  EXPECT_EQ(PAGELIST_find(info.pageInks, 1)->first, 0);
  EXPECT_EQ(PAGELIST_find(info.pageInks, 2)->first, 2);
  EXPECT_EQ(info.hasOutputProfile, 1);
  EXPECT_STREQ(info.outputProfile, "Coated Press");
  EXPECT_EQ(info.metadataFlagA, 1);
  // A bare packet names no producer. The class is then 2, the same as for a PDF without producer
  // and ID; in the next test the PDF's own Info dictionary brings it to 0.
  EXPECT_EQ(info.producerClass, 2);
  ASSERT_NE(info.xmpText, nullptr);
  PDFINFO_ClearDocInfo(&info);

  // "undetermined" gives 0; a packet without a positive version is not used, but kept.
  PDFINFO_DocInfo other{};
  ASSERT_EQ(PDFINFO_HeaderFromXMP(MakerPacket(250, true).c_str(), &other), 1);
  EXPECT_EQ(other.drumvexVersion, 0);
  PDFINFO_ClearDocInfo(&other);
  // No version is written here, so the packet is readable job metadata that still has to be
  // refused.
  XMPJobMeta plain;
  plain.WriteNrPages(3);
  PDFINFO_DocInfo none{};
  EXPECT_EQ(PDFINFO_HeaderFromXMP(plain.SerializeToString().c_str(), &none), 0);
  EXPECT_NE(none.xmpText, nullptr);
  EXPECT_EQ(none.valid, 0);
  // The refused packet left its text in the record, so the record is cleared even though the call
  // returned 0.
  PDFINFO_ClearDocInfo(&none);
}

TEST_F(PdfInfoPrivate, APdfWithJobMetadataTakesItsBoxesFromTheFirstPage) {
  // The argument must equal the number of pages passed to PagesPdf. Extra objects are numbered
  // from first in list order: first is the metadata stream, first + 1 the Info dictionary.
  const int first = FirstExtra(3);
  // The trim box is 820 points high, about 289.3 mm, and deliberately not the 297 mm of the
  // metadata, so the checks below can tell which height is used.
  const std::vector<std::string> pages(3, "/MediaBox [0 0 600 850] /TrimBox [10 20 590 840] /BleedBox [5 15 595 845]");
  const std::string pdf = PagesPdf(
      "meta.pdf", pages,
      "/Metadata " + std::to_string(first) + " 0 R /PageLabels << /Nums [0 << /S /D /St 7 >> 1 << /St 30 >>] >>",
      {MetadataStream(MakerPacket(150, false)), "<< /Producer (Ravelle 5) >>"},
      "/Info " + std::to_string(first + 1) + " 0 R");
  Info info(pdf);
  ASSERT_EQ(info->valid, 1);
  EXPECT_EQ(info->kind, PDFINFO_KIND_JOBMETA);
  // The placed-PDF table tells the same kind, by its name and through its slot.
  EXPECT_EQ(PDFEXT_GetInfoValue(pdf.c_str()), PDFINFO_KIND_JOBMETA);
  EXPECT_EQ(PDFEXT_slot<PDFEXT_GetInfoValueFn>(_PDFEXT_AcquireSuite(), PDFEXT_SLOT_GET_INFO_VALUE)(pdf.c_str()),
            PDFINFO_KIND_JOBMETA);
  EXPECT_EQ(info->producedByRavelle, 1);
  EXPECT_EQ(info->producerClass, 0);
  // The maker's exporter numbers the pages from the labels, each range from its start.
  EXPECT_EQ(std::vector<int>(info->pageNumbers, info->pageNumbers + 3), (std::vector<int>{7, 30, 31}));
  constexpr double kMm = 25.4 / 72;
  // The media box starts at 0 0, so these are the trim's lower-left corner in millimetres: about
  // 3.53 and 7.06.
  EXPECT_NEAR(info->geometry.trimX, 10 * kMm, 1e-9);
  EXPECT_NEAR(info->geometry.trimY, 20 * kMm, 1e-9);
  EXPECT_EQ(info->geometry.hasBleed, 1);
  // The box is held as left, right, top, bottom, relative to the trim: the left edge is 5 - 10 =
  // -5 points.
  EXPECT_NEAR(info->geometry.bleed[0], -5 * kMm, 1e-4);
  // The bleed's top in the frame: the metadata's height (297 mm) less the box's top above the trim's bottom.
  EXPECT_NEAR(info->geometry.bleed[2], 297 - 825 * kMm, 1e-4);
  // The version is the major number times 100 plus the minor one, so 1.7 reads as 107.
  EXPECT_EQ(info->pdfVersion, 107);

  // Job metadata announcing more pages than the document has: the document's pages take their
  // labels, the rest keep the metadata's numbers, and the rest of the reading goes on.
  const int shortFirst = FirstExtra(2);
  const std::string shorter = PagesPdf(
      "meta-short.pdf", {pages[0], pages[1]},
      "/Metadata " + std::to_string(shortFirst) + " 0 R /PageLabels << /Nums [0 << /S /D /St 7 >> 1 << /St 30 >>] >>",
      {MetadataStream(MakerPacket(150, false)), "<< /Producer (Ravelle 5) >>"},
      "/Info " + std::to_string(shortFirst + 1) + " 0 R");
  Info two(shorter);
  ASSERT_EQ(two->pageCount, 3);
  // The third number has no page behind it, so it keeps the 5 from the metadata's 1, 3, 5, and the
  // page count stays at the metadata's 3.
  EXPECT_EQ(std::vector<int>(two->pageNumbers, two->pageNumbers + 3), (std::vector<int>{7, 30, 5}));
  EXPECT_EQ(two->pdfVersion, 107);
  EXPECT_EQ(two->geometry.hasBleed, 1);
}

TEST_F(PdfInfoPrivate, DocumentSettingsAndInkDatabase) {
  const int first = FirstExtra(1);
  const std::string settings =
      "<< /RDB << /Count 3 /Scale 0.5 /Title (Job A) /Sub << /Depth 2 >> /List [1 2] /Flag true >> "
      "/SETTINGS << /ReferencePoints [[10 20] [30.5 40]] >> "
      "/IDB [<< /GROUP /designer /NAME (Gold) /CMYK [0 0.2 0.6 0.1] /SCREEN [150 45] >> "
      "<< /GROUP (other) /NAME (Gold) /CMYK [1 1 1 1] >> << /NAME /Blue /CMYK [1 0.5 0 0] >>] >>";
  const std::string pdf =
      PagesPdf("settings.pdf", {"/MediaBox [0 0 100 100]"}, "/VornPNDS " + std::to_string(first) + " 0 R", {settings});
  Info info(pdf);
  ASSERT_EQ(info->valid, 1);
  ASSERT_NE(info->settings, nullptr);
  // Numbers keep their PDF kind: the integer 3 and the real 0.5 become different value types, and
  // each must be read from its own union member.
  EXPECT_EQ(DICT_get(info->settings, "Count")->type, DICT_INT);
  EXPECT_EQ(DICT_get(info->settings, "Count")->v.i, 3);
  EXPECT_EQ(DICT_get(info->settings, "Scale")->type, DICT_DOUBLE);
  EXPECT_DOUBLE_EQ(DICT_get(info->settings, "Scale")->v.d, 0.5);
  EXPECT_STREQ(DICT_get(info->settings, "Title")->v.s, "Job A");
  ASSERT_EQ(DICT_get(info->settings, "Sub")->type, DICT_DICT);
  EXPECT_EQ(DICT_get(DICT_get(info->settings, "Sub")->v.dict, "Depth")->v.i, 2);
  // Arrays and booleans are left out of the list, so looking them up gives null instead of a
  // converted value.
  EXPECT_EQ(DICT_get(info->settings, "List"), nullptr);
  EXPECT_EQ(DICT_get(info->settings, "Flag"), nullptr);
  ASSERT_EQ(info->referencePointCount, 2);
  // The points lie flat as x, y pairs while the count is in points: two points fill four values,
  // and index 2 is the x of the second.
  EXPECT_DOUBLE_EQ(info->referencePoints[2], 30.5);
  EXPECT_DOUBLE_EQ(info->referencePoints[3], 40);

  // The ink database fills the CMYK of inks whose screen agrees.
  PDFINFO_DocInfo r{};
  // Zeroed memory matters here: hasCmyk starts at 0, so a 1 afterwards can only come from the
  // database.
  r.inks = static_cast<PDFINFO_Ink*>(std::calloc(3, sizeof(PDFINFO_Ink)));
  r.inkCount = 3;
  const struct {
    // "gold" and "blue" test that case is ignored in names. 150.0005 against 150 tests the
    // tolerance on the frequency, and the angle -1 against 45 shows that such an angle does not
    // prevent a match.
    const char* name;
    double frequency, angle;
  } inks[] = {{"gold", 150.0005, -1}, {"Gold", 133, 45}, {"blue", 0, 0}};
  for (int i = 0; i < 3; ++i) {
    pdfinfo::CopyField(r.inks[i].name, inks[i].name);
    r.inks[i].frequency = inks[i].frequency;
    r.inks[i].angle = inks[i].angle;
  }
  PDDoc doc = pdfinfo::OpenDocument(pdf.c_str(), nullptr);
  ASSERT_NE(doc, nullptr);
  pdfinfo::Frame([&] {
    const CosObj catalog = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(doc));
    PDFINFO_ReadInkDatabase(&r, wpdf::CosDictGetKeyString(wpdf::CosDictGetKeyString(catalog, "VornPNDS"), "IDB"));
  });
  pdfinfo::CloseDocument(doc);
  EXPECT_EQ(r.inks[0].hasCmyk, 1);
  EXPECT_DOUBLE_EQ(r.inks[0].cmyk[2], 0.6);
  // The second Gold element has no screen that could disagree, yet it changes neither Gold ink:
  // this one stays without CMYK, and the first keeps 0.6 rather than 1.
  EXPECT_EQ(r.inks[1].hasCmyk, 0);  // frequency 133 against 150
  EXPECT_EQ(r.inks[2].hasCmyk, 1);  // no screen in the element
  EXPECT_DOUBLE_EQ(r.inks[2].cmyk[1], 0.5);
  PDFINFO_ClearDocInfo(&r);
}

// Settings dictionaries that refer to themselves, nest deeper than the kernel's lists or share
// one dictionary without end: each reads (no stack overflow, no endless copy), what lies inside
// the bounds is kept, and the settings print as the kernel's text and parse back.
TEST_F(PdfInfoPrivate, DocumentSettingsThatReferToThemselves) {
  const int first = FirstExtra(1);
  // Names the extra object k places after the first, so ref(0) is the settings object and the rest
  // follow in list order.
  const auto ref = [&](int k) { return std::to_string(first + k) + " 0 R"; };
  // Writes the list as text and parses that again; a missing text or a failed parse gives false.
  // The result is stored before the parsed copy is deleted, and the text is freed only after the
  // parse that reads it.
  const auto parsesBack = [](NVL* list) {
    char* text = nullptr;
    int length = 0;
    DICT_to_text(list, &text, &length);
    DICT* back = text ? DICT_from_text(text) : nullptr;
    const bool ok = back != nullptr;
    DICT_delete(&back);
    KRN_free(text);
    return ok;
  };
  // 1 the settings; 2 a dictionary holding itself beside a value; 3 and 4 each other.
  {
    const std::string pdf =
        PagesPdf("settings_self.pdf", {"/MediaBox [0 0 100 100]"}, "/VornPNDS " + ref(0),
                 {"<< /RDB " + ref(1) + " /IDB [] >>", "<< /Self " + ref(1) + " /Next " + ref(2) + " /Count 7 >>",
                  "<< /Back " + ref(3) + " /Up " + ref(1) + " /Name (two) >>", "<< /Back " + ref(2) + " /Level 4 >>"});
    Info info(pdf);
    ASSERT_EQ(info->valid, 1);
    ASSERT_NE(info->settings, nullptr);
    // A reference to a dictionary that is still being read is dropped with its key, while values
    // beside it, such as Count, are kept.
    EXPECT_EQ(DICT_get(info->settings, "Self"), nullptr);
    EXPECT_EQ(DICT_get(info->settings, "Count")->v.i, 7);
    ASSERT_EQ(DICT_get(info->settings, "Next")->type, DICT_DICT);
    DICT* two = DICT_get(info->settings, "Next")->v.dict;
    EXPECT_STREQ(DICT_get(two, "Name")->v.s, "two");
    EXPECT_EQ(DICT_get(two, "Up"), nullptr);
    // The same key is kept here and dropped one level down: what decides is whether the target is
    // already open on the path, not the key. Object three is not open yet when two names it, but
    // two is open when three names it back.
    ASSERT_EQ(DICT_get(two, "Back")->type, DICT_DICT);
    DICT* three = DICT_get(two, "Back")->v.dict;
    EXPECT_EQ(DICT_get(three, "Level")->v.i, 4);
    EXPECT_EQ(DICT_get(three, "Back"), nullptr);
    EXPECT_TRUE(parsesBack(info->settings));
  }
  // 200 dictionaries inside each other, written out: the lists stop at the kernel's depth.
  {
    // These are nested directly, without references, so nothing repeats and only the depth bound
    // can end the reading. The innermost dictionary and 200 wrappers make 201 levels.
    std::string deep = "<< /V 1 >>";
    for (int i = 0; i < 200; ++i) deep = "<< /In " + deep + " >>";
    const std::string pdf =
        PagesPdf("settings_deep.pdf", {"/MediaBox [0 0 100 100]"}, "/VornPNDS " + ref(0), {"<< /RDB " + deep + " >>"});
    Info info(pdf);
    ASSERT_EQ(info->valid, 1);
    ASSERT_NE(info->settings, nullptr);
    // Starts at 1 to count the outermost dictionary, which no "In" key leads to.
    int levels = 1;
    for (DICT* d = info->settings; DICT_get(d, "In"); d = DICT_get(d, "In")->v.dict) ++levels;
    EXPECT_EQ(levels, kDICT_MaxDepth);
    EXPECT_TRUE(parsesBack(info->settings));
  }
  // 40 dictionaries, each naming the next twice: 2^40 paths, copied up to the walk's bound.
  {
    // Sharing is not a cycle: no dictionary lies inside itself, so dropping open dictionaries does
    // not help, and only a bound on the number of copied values ends the walk.
    std::vector<std::string> more = {"<< /RDB " + ref(1) + " >>"};
    for (int k = 1; k <= 40; ++k) more.push_back("<< /A " + ref(k + 1) + " /B " + ref(k + 1) + " /N 1 >>");
    more.push_back("<< /End 1 >>");
    const std::string pdf = PagesPdf("settings_shared.pdf", {"/MediaBox [0 0 100 100]"}, "/VornPNDS " + ref(0), more);
    Info info(pdf);
    ASSERT_EQ(info->valid, 1);
    ASSERT_NE(info->settings, nullptr);
    // Depth first: the first path is copied whole, then values until the bound.
    int levels = 1;
    // Following "A" passes the 40 chained dictionaries and reaches the one holding End, which
    // makes 41.
    for (DICT* d = info->settings; DICT_get(d, "A"); d = DICT_get(d, "A")->v.dict) ++levels;
    EXPECT_EQ(levels, 41);
    // Counts each value once per copy, a dictionary as one plus its contents. It is a
    // std::function because the lambda has to call itself.
    const std::function<std::size_t(DICT*)> count = [&](DICT* d) {
      std::size_t n = 0;
      for (const char* key : {"A", "B", "N", "End"})
        if (const DICT_value* v = DICT_get(d, key)) n += 1 + (v->type == DICT_DICT ? count(v->v.dict) : 0);
      return n;
    };
    EXPECT_EQ(count(info->settings), kODL_MaxSettingValues);
  }
}

TEST_F(PdfInfoPrivate, InksOfTheOutputIntent) {
  const int first = FirstExtra(1);
  // PrintingOrder sets the order of the inks and may mix names and strings. Solidities decide the
  // type, with 0.2 leaving it empty and 1 giving "opaque", and the colorant's CollectionID
  // supplies the book.
  const std::string intent =
      "[<< /Type /OutputIntent /S /GTS_PDFX /MixingHints << /PrintingOrder [/Cyan /Gold (Varnish)] "
      "/Solidities << /Cyan 0.2 /Gold 1 >> >> /Vorn:Colorants << /Gold << /DataSource /VornCE /CollectionID (metal) "
      ">> >> >>]";
  const std::string pdf =
      PagesPdf("intent.pdf", {"/MediaBox [0 0 100 100]"}, "/OutputIntents " + std::to_string(first) + " 0 R", {intent});
  Info info(pdf);
  ASSERT_EQ(info->valid, 1);
  EXPECT_EQ(info->inksFromOutputIntent, 1);
  // Only the first three places are fixed by the printing order, so further inks after them are
  // allowed.
  ASSERT_GE(info->inkCount, 3);
  EXPECT_STREQ(info->inks[0].sourceName, "Cyan");
  EXPECT_STREQ(info->inks[0].type, "");
  EXPECT_STREQ(info->inks[1].sourceName, "Gold");
  EXPECT_STREQ(info->inks[1].type, "opaque");
  EXPECT_STREQ(info->inks[1].book, "metal");
  EXPECT_STREQ(info->inks[2].sourceName, "Varnish");
  EXPECT_STREQ(info->inks[2].type, "opaque");  // not in the Solidities: opaque
  // The ink is known by its source name alone; name stays empty.
  EXPECT_STREQ(info->inks[2].name, "");
}

TEST_F(PdfInfoPrivate, PreviewDepthsAndSpaces) {
  const int first = FirstExtra(4);
  const std::vector<std::string> pages = {
      "/MediaBox [0 0 10 10] /VornPNDNT " + std::to_string(first) + " 0 R",
      "/MediaBox [0 0 10 10] /VornPNDNT " + std::to_string(first + 1) + " 0 R",
      "/MediaBox [0 0 10 10] /VornPNDNT " + std::to_string(first + 2) + " 0 R",
      "/MediaBox [0 0 10 10] /VornPNDNT " + std::to_string(first + 3) + " 0 R",
  };
  // The explicit lengths are needed where the data holds a zero byte, which would otherwise end
  // the string early.
  const std::vector<std::string> more = {
      // CMYK, 8 bits, one pixel.
      Stream("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK", std::string("\x01\x02\x03\x04", 4)),
      // Separation, 4 bits, three pixels in two rows: each row starts on a byte.
      Stream("/Width 3 /Height 2 /BitsPerComponent 4 /ColorSpace [/Separation /Gold /DeviceCMYK { pop 0 0 0 0 }]",
             std::string("\xF0\x50\x3C\x00", 4)),
      // 16 bits narrowed to their high byte.
      Stream("/Width 2 /Height 1 /BitsPerComponent 16 /ColorSpace [/Separation /Gold /DeviceCMYK { pop 0 0 0 0 }]",
             std::string("\x12\x34\xAB\xCD", 4)),
      // Data short of what the size needs: no preview.
      Stream("/Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceCMYK", "\x01"),
  };
  const std::string pdf = PagesPdf("previews.pdf", pages, "", more);
  // Four-bit samples are widened by repeating the digit: F0 50 gives FF 00 55 and drops the
  // padding digit, then 3C 00 gives 33 CC 00. The 16-bit samples 1234 and ABCD become 12 and AB.
  // Page 4 would need 4 x 4 x 4 = 64 bytes and has one.
  const struct {
    int page, valid, channels;
    std::string pixels;
  } cases[] = {
      {1, 1, 4, std::string("\x01\x02\x03\x04", 4)},
      {2, 1, 1, std::string("\xFF\x00\x55\x33\xCC\x00", 6)},
      {3, 1, 1, std::string("\x12\xAB", 2)},
      {4, 0, 0, ""},
  };
  for (const auto& c : cases) {
    PDFINFO_Preview p{};
    // The page argument counts from 1 here, unlike the page indexes in the record's tables, which
    // count from 0.
    PDFINFO_ReadFile(pdf.c_str(), c.page, nullptr, &p, nullptr);
    EXPECT_EQ(p.valid, c.valid) << c.page;
    if (c.valid) {
      EXPECT_EQ(p.channels, c.channels) << c.page;
      // The expected string sets how many bytes are compared, and the buffer is only touched when
      // the preview is valid.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(p.pixels), c.pixels.size()), c.pixels) << c.page;
      EXPECT_EQ(p.alpha, nullptr);
    }
    if (c.page == 2) {
      EXPECT_STREQ(p.channelNames[0], "Gold");
    }
    PDFINFO_ClearPreview(&p);
  }
}

TEST_F(PdfInfoPrivate, MarkupAnnotationsAreCounted) {
  const int first = FirstExtra(2);
  const std::string links = PagesPdf(
      "links.pdf", {"/MediaBox [0 0 100 100] /Annots [" + std::to_string(first) + " 0 R]", "/MediaBox [0 0 100 100]"},
      "", {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"});
  // Starts at a value the call cannot leave by chance, so the 0 below proves that the count was
  // written.
  std::int32_t count = 99;
  EXPECT_EQ(PDFINFO_CountAnnotations(links.c_str(), &count), 0);
  EXPECT_EQ(count, 0);
  const std::string ink = PagesPdf(
      "ink.pdf",
      {"/MediaBox [0 0 100 100] /Annots [" + std::to_string(first) + " 0 R " + std::to_string(first + 1) + " 0 R]",
       "/MediaBox [0 0 100 100] /Annots [" + std::to_string(first + 1) + " 0 R]"},
      "",
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
       "<< /Type /Annot /Subtype /Ink /Rect [0 0 10 10] /InkList [[0 0 5 5]] >>"});
  // The result only says whether there is markup; the number is in count. One Ink object listed on
  // both pages counts twice, once per page, and the Link is not counted.
  EXPECT_EQ(PDFINFO_CountAnnotations(ink.c_str(), &count), 1);
  EXPECT_EQ(count, 2);
  count = 5;
  WriteFile(Scratch("not.pdf"), "not a pdf at all, long enough");
  EXPECT_EQ(PDFINFO_CountAnnotations(Scratch("not.pdf").c_str(), &count), 0);
  // A file that cannot be read leaves the count as it was. The result is 0 as for a PDF without
  // markup, so only the count tells the two apart.
  EXPECT_EQ(count, 5);
}
