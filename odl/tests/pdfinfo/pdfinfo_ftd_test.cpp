// Document information from the image ticket of file-type detection: the ticket's keys turned
// into a record, and the record detection makes for a PDF against the one read from the PDF.
#include <gtest/gtest.h>

#include "../builder/builder_kernel_test.h"
#include "QXTypes/qx_eexception.h"
#include "QXTypes/qx_tany.h"
#include "QXTypes/qx_tarray.h"
#include "QXTypes/qx_tdict.h"
#include "ftd/ftd_core.h"
#include "iobase/iob_image_ticket.h"
#include "ioglue/iog_classes.h"
#include "pdf/pdf_acq.h"
#include "pdf/pdf_ftd_context.h"
#include "model/ink.h"
#include "tidb_base.h"
#include "pdfinfo_support.h"

using namespace pdfinfotest;

namespace {

class PdfInfoFtd : public PdfInfoTest {
 protected:
  void TearDown() override {
    unsetenv("PDFINFO_USE_FTD");
    PDFINFO_ReadSettings();
    PdfInfoTest::TearDown();
  }
};

QX_TArray Texts(std::initializer_list<const char*> texts) {
  QX_TArray a;
  for (const char* t : texts) a.Append(QX_TAny(QX_TString(t)));
  return a;
}
QX_TArray Doubles(std::initializer_list<double> values) {
  QX_TArray a;
  for (double v : values) a.Append(QX_TAny(QX_TDouble{v}));
  return a;
}
QX_TArray Unsigned(std::initializer_list<QX_TUInt32> values) {
  QX_TArray a;
  for (QX_TUInt32 v : values) a.Append(QX_TAny(v));
  return a;
}

IOB_TImageTicket PdfTicket(int pages) {
  IOB_TImageTicket t;
  t.FileFormat = QX_TString("PDF");
  t.FileFormatVersion = QX_TString("1.6");
  t.MeasurementUnits = 1;  // millimetres
  t.VRealSize = 297;
  t.HRealSize = 210;
  t.MarginTop = 1;
  t.MarginBottom = 2;
  t.MarginLeft = 3;
  t.MarginRight = 4;
  t.NrPages = pages;
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  return t;
}

}  // namespace

TEST_F(PdfInfoFtd, TicketKeysBecomeTheRecord) {
  IOB_TImageTicket t = PdfTicket(2);
  t.NrInks = 3;
  QX_TDict& x = *t.ExtendedInfoDict;
  x.Set("Ink.Names", QX_TAny(Texts({"Cyan", "Gold", "Nowhere Ink"})));
  x.Set("Ink.Types", QX_TAny(Texts({"process", "wqz1000c", "spot"})));
  x.Set("Ink.R", QX_TAny(Doubles({0, 0.5, 0.25})));
  x.Set("Ink.G", QX_TAny(Doubles({1, 0.5, 0.5})));
  x.Set("Ink.B", QX_TAny(Doubles({1, 0.5, 0.75})));
  x.Set("Ink.LineaturesD", QX_TAny(Doubles({150, 133, 120})));
  x.Set("Ink.AnglesD", QX_TAny(Doubles({15, 45, 75})));
  QX_TArray numbers(1, 2);
  numbers[1] = QX_TAny(QX_TUInt32{5});
  numbers[2] = QX_TAny(QX_TUInt32{6});
  x.Set("GRX.Pages", QX_TAny(numbers));
  x.Set("Page.Ranges", QX_TAny(QX_TUInt32{2}));
  x.Set("Page.Start", QX_TAny(Unsigned({0, 1})));
  x.Set("Page.End", QX_TAny(Unsigned({0, 1})));
  QX_TArray inks;
  inks.Append(QX_TAny(Unsigned({1, 2})));
  inks.Append(QX_TAny(Unsigned({3})));
  x.Set("Page.Inks", QX_TAny(inks));
  QX_TDict size;
  size.Set("Start", QX_TAny(QX_TUInt32{1}));
  size.Set("End", QX_TAny(QX_TUInt32{1}));
  size.Set("VRealSize", QX_TAny(QX_TDouble{100}));
  size.Set("HRealSize", QX_TAny(QX_TDouble{50}));
  QX_TArray sizes;
  sizes.Append(QX_TAny(size));
  x.Set("PageSizes", QX_TAny(sizes));

  PDFINFO_DocInfo info{};
  ASSERT_TRUE(PDFINFO_HeaderFromTicket(t, &info));
  EXPECT_EQ(info.valid, 1);
  EXPECT_EQ(info.kind, PDFINFO_KIND_PDF);
  EXPECT_EQ(info.pdfVersion, 106);
  EXPECT_DOUBLE_EQ(info.geometry.height, 297);
  EXPECT_DOUBLE_EQ(info.geometry.rightMargin, 4);
  ASSERT_EQ(info.inkCount, 3);
  EXPECT_STREQ(info.inks[0].book, "process");
  EXPECT_STREQ(info.inks[1].book, "wqz1000c");
  EXPECT_STREQ(info.inks[1].name, "Gold");
  EXPECT_EQ(info.inks[2].noBook, 1);
  EXPECT_STREQ(info.inks[2].book, "");
  EXPECT_DOUBLE_EQ(info.inks[2].rgb[2], 0.75);
  EXPECT_DOUBLE_EQ(info.inks[0].rgb[1], 0);  // inks with a book keep no RGB
  EXPECT_DOUBLE_EQ(info.inks[1].frequency, 133);
  EXPECT_DOUBLE_EQ(info.inks[2].angle, 75);
  ASSERT_EQ(info.pageCount, 2);
  EXPECT_EQ(info.pageNumbers[0], 5);
  EXPECT_EQ(info.pageNumbers[1], 6);
  ASSERT_NE(info.pageInks, nullptr);
  EXPECT_EQ(DA_count(PAGELIST_find(info.pageInks, 0)->inks), 2);
  EXPECT_EQ(DA_count(PAGELIST_find(info.pageInks, 1)->inks), 1);
  ASSERT_NE(info.pageGeometries, nullptr);
  EXPECT_DOUBLE_EQ(PDFINFO_EntryGeometry(PRT_find(info.pageGeometries, 1)).width, 50);
  EXPECT_EQ(PRT_find(info.pageGeometries, 0), nullptr);
  PDFINFO_ClearDocInfo(&info);

  // One range only: no page-ink table; one page: no page sizes; another format: refused.
  IOB_TImageTicket one = PdfTicket(1);
  one.ExtendedInfoDict->Set("Page.Ranges", QX_TAny(QX_TUInt32{1}));
  one.ExtendedInfoDict->Set("PageSizes", QX_TAny(sizes));
  ASSERT_TRUE(PDFINFO_HeaderFromTicket(one, &info));
  EXPECT_EQ(info.pageInks, nullptr);
  EXPECT_EQ(info.pageGeometries, nullptr);
  EXPECT_EQ(info.pageNumbers[0], 1);
  PDFINFO_ClearDocInfo(&info);
  IOB_TImageTicket tiff = PdfTicket(1);
  tiff.FileFormat = QX_TString("TIFF");
  EXPECT_FALSE(PDFINFO_HeaderFromTicket(tiff, &info));
  EXPECT_EQ(info.valid, 0);
}

TEST_F(PdfInfoFtd, DetectionGivesWhatThePdfGives) {
  // The detection's default list and the PDF module, as the application's start makes them.
  FTD_TCore::InitialiseClass();  // false when already made
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PDF_IMODULE__());
  const std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice 0 0 1 0 setcmykcolor 10 10 50 50 rectfill\n"
      "[/Separation (Spot Orange) /DeviceCMYK {dup 0.5 mul exch 0 exch 0}] setcolorspace 1 setcolor 60 60 40 40 "
      "rectfill showpage\n"
      "<< /PageSize [300 400] >> setpagedevice showpage\n";
  const std::string pdf = GhostscriptPdf("detected", ps);
  Info direct(pdf);
  ASSERT_EQ(direct->valid, 1);
  setenv("PDFINFO_USE_FTD", "1", 1);
  PDFINFO_ReadSettings();
  ASSERT_NE(PDFINFO_FtdCore(), nullptr);
  PDFINFO_DocInfo fromTicket{};
  ASSERT_EQ(PDFINFO_HeaderFromFTD(pdf.c_str(), 0, &fromTicket), 1);
  EXPECT_EQ(fromTicket.kind, direct->kind);
  EXPECT_EQ(fromTicket.pdfVersion, direct->pdfVersion);
  ASSERT_EQ(fromTicket.pageCount, direct->pageCount);
  for (int i = 0; i < direct->pageCount; ++i) EXPECT_EQ(fromTicket.pageNumbers[i], direct->pageNumbers[i]);
  EXPECT_NEAR(fromTicket.geometry.height, direct->geometry.height, 0.01);
  EXPECT_NEAR(fromTicket.geometry.width, direct->geometry.width, 0.01);
  std::set<std::string> a, b;
  for (int i = 0; i < fromTicket.inkCount; ++i) a.insert(fromTicket.inks[i].sourceName);
  for (int i = 0; i < direct->inkCount; ++i) b.insert(direct->inks[i].sourceName);
  EXPECT_EQ(a, b);
  PDFINFO_ClearDocInfo(&fromTicket);
  // Through the reader: the ticket's record completed by the quick read.
  Info both(pdf);
  EXPECT_EQ(both->valid, 1);
  ASSERT_NE(both->pageGeometries, nullptr);
  EXPECT_NEAR(both.Page(1).width, 300 * 25.4 / 72, 0.01);
}

namespace {

// The kernel open on the test colour data, so that ink names resolve to colours of its books.
// The default colour-standards book holds one colour, written through the colour library.
class PdfInfoFtdBooks : public BuilderKernelTest {
 protected:
  PdfInfoFtdBooks() : BuilderKernelTest("pdfinfo-ftd-books") {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(TIDB_CreateBookEx("wqz1000c", nullptr, 1, 4, 4, 2), 0);
    const double lab[3] = {45, 68, 48};
    TInk* ink = TInk_NewFromProcData("lab", lab, 100, "Test Red 123", nullptr);
    ASSERT_NE(ink, nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("wqz1000c", 0, 0, 0, ink, "Test Red 123", false), 0);
    TCMS_ObjDelete(ink);
    ASSERT_EQ(TIDB_FlushBook("wqz1000c"), 0);
  }
};

}  // namespace

// A spot ink the books know takes its book and its name within the book and keeps no RGB; the
// name as the ticket gives it stays the source name; a name no book knows keeps the ticket's RGB.
TEST_F(PdfInfoFtdBooks, SpotInksResolveToTheirBooks) {
  IOB_TImageTicket t = PdfTicket(1);
  t.NrInks = 3;
  QX_TDict& x = *t.ExtendedInfoDict;
  x.Set("Ink.Names", QX_TAny(Texts({"  VELMORA Test Red 123 CVC", "Process Magenta", "Nowhere Ink"})));
  x.Set("Ink.Types", QX_TAny(Texts({"spot", "spot", "spot"})));
  x.Set("Ink.R", QX_TAny(Doubles({0.9, 0.8, 0.25})));
  x.Set("Ink.G", QX_TAny(Doubles({0.1, 0.2, 0.5})));
  x.Set("Ink.B", QX_TAny(Doubles({0.1, 0.2, 0.75})));
  char expected[256] = {};
  const INKBOOK* book = INK_resolve_default("  VELMORA Test Red 123 CVC", expected);
  ASSERT_NE(book, nullptr);
  EXPECT_STREQ(expected, "Test Red 123");
  char magenta[256] = {};
  const INKBOOK* process = INK_resolve_default("Process Magenta", magenta);
  ASSERT_NE(process, nullptr);

  PDFINFO_DocInfo info{};
  ASSERT_TRUE(PDFINFO_HeaderFromTicket(t, &info));
  ASSERT_EQ(info.inkCount, 3);
  EXPECT_EQ(info.inks[0].noBook, 0);
  EXPECT_STREQ(info.inks[0].book, book->name);
  EXPECT_STREQ(info.inks[0].name, expected);
  EXPECT_STREQ(info.inks[0].sourceName, "  VELMORA Test Red 123 CVC");
  EXPECT_DOUBLE_EQ(info.inks[0].rgb[0], 0);
  EXPECT_EQ(info.inks[1].noBook, 0);
  EXPECT_STREQ(info.inks[1].book, process->name);
  EXPECT_STREQ(info.inks[1].name, magenta);
  EXPECT_EQ(info.inks[2].noBook, 1);
  EXPECT_STREQ(info.inks[2].book, "");
  EXPECT_STREQ(info.inks[2].name, "Nowhere Ink");
  EXPECT_DOUBLE_EQ(info.inks[2].rgb[0], 0.25);
  PDFINFO_ClearDocInfo(&info);
}

// A key holding a value of another class than the reader takes raises a cast exception of the
// base types to the caller (the cast of a container, or the value getter's own), which the
// reader through detection catches (result 0).
TEST_F(PdfInfoFtd, AValueOfAnotherClassRaisesTheCastException) {
  struct Case {
    const char* key;
    QX_TAny value;
  };
  const Case cases[] = {
      {"Ink.Names", QX_TAny(QX_TDouble{1})},     {"Ink.Types", QX_TAny(Doubles({1, 2}))},
      {"Ink.R", QX_TAny(Texts({"red", "red"}))}, {"Ink.LineaturesD", QX_TAny(QX_TString("150"))},
      {"GRX.Pages", QX_TAny(Texts({"1", "2"}))}, {"Page.Inks", QX_TAny(Unsigned({1, 2}))},
      {"PageSizes", QX_TAny(Unsigned({1}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    IOB_TImageTicket t = PdfTicket(2);
    t.NrInks = 2;
    QX_TDict& x = *t.ExtendedInfoDict;
    x.Set("Ink.Names", QX_TAny(Texts({"Cyan", "Nowhere Ink"})));
    x.Set("Ink.Types", QX_TAny(Texts({"process", "spot"})));
    x.Set("Ink.R", QX_TAny(Doubles({0, 1})));
    x.Set("Ink.G", QX_TAny(Doubles({0, 1})));
    x.Set("Ink.B", QX_TAny(Doubles({0, 1})));
    x.Set("Ink.LineaturesD", QX_TAny(Doubles({150, 150})));
    x.Set("Ink.AnglesD", QX_TAny(Doubles({15, 75})));
    x.Set("Page.Ranges", QX_TAny(QX_TUInt32{2}));
    x.Set("Page.Start", QX_TAny(Unsigned({0, 1})));
    x.Set("Page.End", QX_TAny(Unsigned({0, 1})));
    x.Set(c.key, c.value);
    PDFINFO_DocInfo info{};
    EXPECT_THROW(PDFINFO_HeaderFromTicket(t, &info), QX_EException);
    EXPECT_EQ(info.valid, 0);
    PDFINFO_ClearDocInfo(&info);
  }
}
