// The call layer: wrappers turn library errors into WPDFLibException; the name atoms.
#include <thread>

#include "pdflib/pdflib_calls.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;

namespace {

// Starts the library before each test and terminates it afterwards, with data and temporary
// folders under Scratch. Documents opened by Parse stay open in docs_ until TearDown, since the
// CosObj handles a test works with are objects of those documents.
class CallsTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string root = Scratch("data");
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(std::filesystem::path(root) / sub);
    setenv("QX_DAT", root.c_str(), 1);
    setenv("QX_TMP", Scratch("tmp").c_str(), 1);
    // gtest skips the test body when a fatal check fails in SetUp, but still runs TearDown.
    ASSERT_EQ(PDFLIB_Start(), nullptr);
  }
  void TearDown() override {
    // Closing a document is a library call, so it comes before the terminate.
    for (PDDoc d : docs_) PDDocClose(d);
    PDFLIB_Terminate();
  }
  // The object written as text, read from a small document in memory (repaired: no xref).
  CosObj Parse(const std::string& text) {
    // The tested text becomes object 4. Nothing in the file refers to it, so Parse fetches it by
    // its number.
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n4 0 obj " + text +
                            " endobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
    PDDoc doc = PDDocOpenFromMemory(pdf.data(), pdf.size(), nullptr, nullptr, true);
    docs_.push_back(doc);
    return wpdf::CosDocGetObjByID(PDDocGetCosDoc(doc), 4, 0);
  }
  std::vector<PDDoc> docs_;
};

// Gives the code of the library error that fn raised, or 0 when it raised none, so that a call
// which wrongly succeeds shows up as a mismatch. Other exception types pass through to gtest.
ASInt32 CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const WPDFLibException& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace

TEST_F(CallsTest, ErrorsBecomeExceptionsAndTheNextCallWorks) {
  CosObj dict = Parse("<< /N 3 /Name /Cyan /R 2.5 /S (ab\\000c) /A [1 /x] >>");
  EXPECT_EQ(pdfl::ErrorNumberOf(CodeOf([&] { wpdf::CosIntegerValue(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("Name"))); })),
            pdfl::kErrBadObject);
  EXPECT_EQ(wpdf::CosIntegerValue(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("N"))), 3);
  // 2.5 in fixed point, built from integers only. The same real read as an integer gives 2 instead
  // of an error.
  EXPECT_EQ(wpdf::CosFixedValue(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("R"))), 5 * fixedOne / 2);
  EXPECT_EQ(wpdf::CosIntegerValue(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("R"))), 2);
  ASInt32 n = 0;
  const char* s = wpdf::CosStringValue(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("S")), &n);
  // The string holds a zero byte, so its length has to come from n: strlen would give 2 instead of
  // 4.
  EXPECT_EQ(std::string(s, static_cast<std::size_t>(n)), std::string("ab\0c", 4));
  EXPECT_EQ(wpdf::CosObjGetType(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("Missing"))), CosNull);
  EXPECT_EQ(wpdf::CosObjGetType(wpdf::CosArrayGet(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("A")), 5)), CosNull);
  EXPECT_EQ(pdfl::ErrorNumberOf(CodeOf([&] { wpdf::CosArrayLength(dict); })), pdfl::kErrBadObject);
  EXPECT_EQ(wpdf::CosArrayLength(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("A"))), 2);
}

namespace {
bool ReadsIntegers(CosObj, CosObj value, void*) {
  wpdf::CosIntegerValue(value);  // throws inside the enumeration for a name
  return true;
}
// Counts its calls through data: the first gives 1 < 2 and goes on, the second 2 < 2 and stops, so
// the third entry is not visited.
bool StopsAtTwo(CosObj, CosObj, void* data) { return ++*static_cast<int*>(data) < 2; }
}  // namespace

TEST_F(CallsTest, NestedErrorUnwindsOutOfTheOuterWrapper) {
  CosObj dict = Parse("<< /A 1 /B /Two /C 3 >>");
  // The name /Two makes CosIntegerValue raise while CosObjEnum is still running, so the exception
  // crosses both wrappers. The second enumeration shows that the same dictionary can be walked
  // again afterwards.
  EXPECT_EQ(pdfl::ErrorNumberOf(CodeOf([&] { wpdf::CosObjEnum(dict, ReadsIntegers, nullptr); })), pdfl::kErrBadObject);
  int seen = 0;
  EXPECT_FALSE(wpdf::CosObjEnum(dict, StopsAtTwo, &seen));
  EXPECT_EQ(seen, 2);
}

TEST_F(CallsTest, WrappersNeedAStartedThread) {
  std::thread t([] {
    EXPECT_EQ(pdfl::ErrorNumberOf(CodeOf([] { wpdf::ASAtomFromString("X"); })), pdfl::kErrNotStarted);
  });
  // Joined here, so the thread has ended before TearDown terminates the library.
  t.join();
}

TEST_F(CallsTest, NameAtomsAreMadeOnce) {
  EXPECT_EQ(kPDFAtomCount, 263);
  PDFAtoms_Init();
  ASSERT_TRUE(PDFAtoms_Complete());
  const ASAtom rhomboid = PDFATOM("Rhomboid");
  // A PDF naming the spot function matches its atom.
  CosObj ht = Parse("<< /HalftoneType 1 /SpotFunction /Rhomboid >>");
  EXPECT_EQ(wpdf::CosNameValue(wpdf::CosDictGet(ht, PDFATOM("SpotFunction"))), rhomboid);
  EXPECT_NE(PDFATOM("gray"), PDFATOM("DeviceGray"));
  EXPECT_NE(PDFATOM("Cyan"), PDFATOM("cyan"));
  EXPECT_NE(PDFATOM("Vorn_ExtHT"), PDFATOM("Vorn:ExtHT"));
  EXPECT_STREQ(ASAtomGetString(PDFATOM("2.0")), "2.0");
  EXPECT_EQ(PDFATOM("ArtBox"), ASAtomFromString("ArtBox"));
  PDFAtoms_Init();  // complete: nothing is made again
  EXPECT_EQ(PDFATOM("Rhomboid"), rhomboid);
  // Names with escapes come back decoded and match the atom of the plain name.
  EXPECT_EQ(wpdf::CosNameValue(Parse("/Spot#201")), ASAtomFromString("Spot 1"));
}

TEST_F(CallsTest, FixedPointAtTheEdges) {
  EXPECT_EQ(wpdf::ASFixedMul(3 * fixedOne, fixedOne / 2), 3 * fixedOne / 2);
  EXPECT_EQ(wpdf::ASFixedDiv(fixedOne, 4 * fixedOne), fixedOne / 4);
  EXPECT_EQ(wpdf::ASFixedDiv(fixedOne, 0), INT32_MAX);
  // 30000 times 30000 is 9e8, far above the 32767 that a 16.16 number can hold.
  EXPECT_EQ(wpdf::ASFixedMul(30000 * fixedOne, 30000 * fixedOne), INT32_MAX);  // saturates
  EXPECT_EQ(wpdf::ASFloatToFixed(-1e12), INT32_MIN);
  ASFixedMatrix m{2 * fixedOne, 0, 0, 4 * fixedOne, 10 * fixedOne, 20 * fixedOne}, inv;
  // The matrix scales by 2 and 4 and then moves by (10, 20), so the inverse moves by -10/2 and
  // -20/4, both -5.
  ASSERT_TRUE(wpdf::ASFixedMatrixInvert(&inv, &m));
  EXPECT_EQ(inv.a, fixedOne / 2);
  EXPECT_EQ(inv.h, -5 * fixedOne);
  EXPECT_EQ(inv.v, -5 * fixedOne);
  ASFixedMatrix singular{fixedOne, fixedOne, fixedOne, fixedOne, 0, 0};
  EXPECT_FALSE(wpdf::ASFixedMatrixInvert(&inv, &singular));
  ASFixedMatrix rot{0, fixedOne, -fixedOne, 0, 0, 0};  // 90 degrees
  // The fields are left, top, right, bottom. The turn takes (x, y) to (-y, x), so x from 0 to 3
  // and y from 0 to 2 become x from -2 to 0 and y from 0 to 3.
  ASFixedRect r{0, 2 * fixedOne, 3 * fixedOne, 0}, out;
  wpdf::ASFixedMatrixTransformRect(&out, &rot, &r);
  EXPECT_EQ(out.left, -2 * fixedOne);
  EXPECT_EQ(out.right, 0);
  EXPECT_EQ(out.top, 3 * fixedOne);
}

TEST_F(CallsTest, TextFromPdfStrings) {
  auto utf8 = [](const std::string& raw) {
    ASText t = wpdf::ASTextFromPDText(raw.data(), static_cast<ASInt32>(raw.size()));
    char* c = wpdf::ASTextGetUTF8Copy(t);
    std::string s = c;
    wpdf::ASfree(c);
    wpdf::ASTextDestroy(t);
    return s;
  };
  EXPECT_EQ(utf8("Caf\xe9"), "Caf\xc3\xa9");                      // PDFDocEncoding
  EXPECT_EQ(utf8(std::string("\xfe\xff\x00\x41\x20\xac", 6)), "A\xe2\x82\xac");  // UTF-16BE
  EXPECT_EQ(utf8(""), "");
}

TEST_F(CallsTest, ContentWrappersThrowLikeTheOthers) {
  // An element call on an object of the wrong kind raises inside the library.
  CosObj dict = Parse("<< /A 1 >>");
  EXPECT_EQ(pdfl::ErrorNumberOf(CodeOf([&] { wpdf::PDEContentGetNumElems(nullptr); })), pdfl::kErrBadArgument);
  EXPECT_EQ(pdfl::ErrorNumberOf(CodeOf([&] { wpdf::CosStreamOpenStm(dict, cosOpenFiltered); })), pdfl::kErrBadObject);
  EXPECT_EQ(wpdf::CosIntegerValue(wpdf::CosDictGet(dict, wpdf::ASAtomFromString("A"))), 1);
}
