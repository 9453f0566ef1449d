// Typed dictionary access and the dictionary text parser.
#include <gtest/gtest.h>

#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"

namespace {

VURO_Object* NewDict() { return VURO_New(VURO_DictClass()); }
VURO_Object* NewArray() { return VURO_New(VURO_ArrayClass()); }

// The code a call raises in throw mode, 0 when it raises nothing.
template <typename F>
int32_t Raised(F f) {
  LWQ_TExceptionModeScope mode(1);
  try {
    f();
  } catch (LWQ_EKernelError code) {
    return code;
  }
  return 0;
}

}  // namespace

TEST(PdfDict, TypedReadsByKey) {
  DictAccess d(NewDict(), true);
  const int32_t one = 1, seven = 7;
  const double real = 2.9, negative = -2.9;
  VURO_DiPutStringKey(d.Object(), &one, kVURO_Boolean, "B");
  VURO_DiPutStringKey(d.Object(), &seven, kVURO_Integer, "I");
  VURO_DiPutStringKey(d.Object(), &real, kVURO_Double, "R");
  VURO_DiPutStringKey(d.Object(), &negative, kVURO_Double, "N");
  VURO_DiPutStringKey(d.Object(), "text", kVURO_StringCopy, "S");
  VURO_DiPutStringKey(d.Object(), NewArray(), kVURO_ObjectCopy, "A");

  struct Case {
    const char* key;
    int32_t integer;
    double real;
    const char* text;
  };
  const Case cases[] = {
      {"B", 1, -1, "none"},    {"I", 7, 7, "none"},   {"R", 2, 2.9, "none"},
      {"N", -2, -2.9, "none"}, {"S", -1, -1, "text"}, {"X", -1, -1, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.GetInt(c.key, -1), c.integer) << c.key;
    EXPECT_DOUBLE_EQ(d.GetReal(c.key, -1), c.real) << c.key;
    EXPECT_STREQ(d.GetString(c.key, "none"), c.text) << c.key;
  }
  EXPECT_TRUE(d.Has("A"));
  EXPECT_FALSE(d.Has("Z"));
  EXPECT_FALSE(d.SubDict("A").Missing());
  EXPECT_TRUE(d.SubDict("A").IsEmpty());
  EXPECT_TRUE(d.SubDict("I").Missing());
  EXPECT_EQ(d.Count(), 6);

  // With must, a missing or mistyped value is the kernel error 4397.
  EXPECT_EQ(Raised([&] { d.GetInt("S", 0, true); }), 4397);
  EXPECT_EQ(Raised([&] { d.GetReal("X", 0, true); }), 4397);
  EXPECT_EQ(Raised([&] { d.GetString("I", nullptr, true); }), 4397);
  EXPECT_EQ(Raised([&] { d.SubDict("S", true); }), 4397);
  EXPECT_EQ(Raised([&] { d.GetInt("I", 0, true); }), 0);
  EXPECT_STREQ(LWQ_LastRaise()->file, "pdfdict");
}

TEST(PdfDict, ArraysAndSingleValues) {
  DictAccess a(ParseArrayText("[1 2.5 (x) /y [3]]"), true);
  ASSERT_NE(a.Object(), nullptr);
  EXPECT_EQ(a.ElementInt(0, -1), 1);
  EXPECT_EQ(a.ElementInt(1, -1), 2);
  EXPECT_DOUBLE_EQ(a.ElementReal(0, -1), 1);
  EXPECT_STREQ(a.ElementString(2, "-"), "x");
  EXPECT_STREQ(a.ElementString(3, "-"), "y");
  EXPECT_STREQ(a.ElementString(0, "-"), "-");
  EXPECT_EQ(a.Element(4).Count(), 1);
  EXPECT_TRUE(a.Element(9).Missing());
  EXPECT_EQ(a.ElementInt(-1, 5), 5);
  EXPECT_FALSE(a.IsEmptyArray());
  EXPECT_TRUE(DictAccess().IsEmptyArray());

  const int32_t i = 3;
  const double d = -3.7;
  EXPECT_EQ(DictAccess::AsInt(&d, kVURO_Double), -3);
  EXPECT_DOUBLE_EQ(DictAccess::AsReal(&i, kVURO_Integer), 3);
  EXPECT_EQ(DictAccess::AsString(&i, kVURO_Integer), nullptr);
  EXPECT_EQ(DictAccess::AsArray(a.Object(), kVURO_Object), a.Object());
  EXPECT_EQ(DictAccess::AsDict(a.Object(), kVURO_Object), nullptr);
  EXPECT_EQ(Raised([&] { DictAccess::AsDict(a.Object(), kVURO_Object, true); }), 4397);
  DictAccess dict(NewDict(), true);
  EXPECT_EQ(DictAccess::AsDict(dict.Object(), kVURO_ObjectCopy), dict.Object());
  EXPECT_EQ(DictAccess::AsArray(dict.Object(), kVURO_ObjectCopy), nullptr);
  EXPECT_EQ(DictAccess::AsArray(dict.Object(), kVURO_Ptr), nullptr);
}

TEST(PdfDict, ParsesTheTextForm) {
  DictAccess d(ParseDictText("<< /Name (a (b) c) /N 3 /R .5 /A [1 (x) /y] >>"), true);
  ASSERT_NE(d.Object(), nullptr);
  EXPECT_STREQ(d.GetString("Name", nullptr), "a (b) c");
  EXPECT_EQ(d.GetInt("N", 0), 3);
  EXPECT_DOUBLE_EQ(d.GetReal("R", 0), 0.5);
  DictAccess a = d.SubDict("A");
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a.ElementInt(0, 0), 1);
  EXPECT_STREQ(a.ElementString(1, ""), "x");
  EXPECT_STREQ(a.ElementString(2, ""), "y");

  // A name after a key name is the new key; line feeds are blanks; %xx decodes.
  DictAccess k(ParseDictText("<< /Type /Page\n/N 1 /%41b (v) /nested << /d -2 >> >>"), true);
  ASSERT_NE(k.Object(), nullptr);
  EXPECT_FALSE(k.Has("Type"));
  EXPECT_FALSE(k.Has("Page"));
  EXPECT_EQ(k.GetInt("N", 0), 1);
  EXPECT_STREQ(k.GetString("Ab", ""), "v");
  EXPECT_EQ(k.SubDict("nested").GetInt("d", 0), -2);

  // A "%" without two characters after it stays as it is.
  DictAccess p(ParseDictText("<< /a% 1 /b%4 2 >>"), true);
  ASSERT_NE(p.Object(), nullptr);
  EXPECT_EQ(p.GetInt("a%", 0), 1);
  EXPECT_EQ(p.GetInt("b%4", 0), 2);

  // Strings are cut at 1023 characters.
  const std::string longText = "<< /s (" + std::string(2000, 'q') + ") >>";
  DictAccess s(ParseDictText(longText.c_str()), true);
  EXPECT_EQ(std::string(s.GetString("s", "")).size(), 1023u);
}

TEST(PdfDict, MalformedTextGivesNull) {
  const char* const bad[] = {
      "/N 1 >>",         // no leading <<
      "<< /N 1",         // no end
      "<< 1 >>",         // a value without key
      "<< /N 1 ] >>",    // an array end in a dictionary
      "<< /N # >>",      // a character of no token
      "<< /N (open >>",  // a string without its end
      "<< /A [1 2 >>",   // an array ended by >>
      "",                // nothing
      "<",               // half a bracket
  };
  for (const char* text : bad) EXPECT_EQ(ParseDictText(text), nullptr) << text;
  EXPECT_EQ(ParseArrayText("<< >>"), nullptr);
  EXPECT_EQ(ParseArrayText("[1 >>"), nullptr);
  EXPECT_EQ(ParseArrayText(nullptr), nullptr);

  // A key longer than the parser takes fails the parse; the longest one is taken.
  const std::string key(kPDFDICT_KeyMax, 'k');
  DictAccess ok(ParseDictText(("<< /" + key + " 1 >>").c_str()), true);
  EXPECT_EQ(ok.GetInt(key.c_str(), 0), 1);
  EXPECT_EQ(ParseDictText(("<< /" + key + "k 1 >>").c_str()), nullptr);

  // Nesting is bounded: 10 000 levels fail, the deepest accepted level parses.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<< /a ";
  for (int i = 0; i < 10000; ++i) deep += ">> ";
  EXPECT_EQ(ParseDictText(deep.c_str()), nullptr);
  std::string fits;
  fits = "<< ";
  for (int i = 1; i < kPDFDICT_DepthMax; ++i) fits += "/a << ";
  fits += "/end 1 ";
  for (int i = 0; i < kPDFDICT_DepthMax; ++i) fits += ">> ";
  DictAccess f(ParseDictText(fits.c_str()), true);
  EXPECT_NE(f.Object(), nullptr);
  EXPECT_EQ(ParseDictText(("<< /a " + fits + " >>").c_str()), nullptr);
}

TEST(PdfDict, ConvertsRealStrings) {
  DictAccess a(ParseArrayText("[(f#1.5) 2 (f#-0.25) (x) [(f#3)] << /k (f#4.5) /s (f) >>]"), true);
  ASSERT_NE(a.Object(), nullptr);
  ConvertRealStrings(a.Object());
  EXPECT_DOUBLE_EQ(a.ElementReal(0, 0), 1.5);
  void* value = nullptr;
  int32_t kind = 0;
  VURO_ArGetAt(a.Object(), &value, &kind, 1);
  EXPECT_EQ(kind, kVURO_Integer);
  EXPECT_DOUBLE_EQ(a.ElementReal(2, 0), -0.25);
  EXPECT_STREQ(a.ElementString(3, ""), "x");
  EXPECT_DOUBLE_EQ(a.Element(4).ElementReal(0, 0), 3);
  EXPECT_DOUBLE_EQ(a.Element(5).GetReal("k", 0), 4.5);
  EXPECT_STREQ(a.Element(5).GetString("s", ""), "f");

  // A nested object of another class is a damaged stream: the kernel error 4297.
  VURO_Object* withOther = NewArray();
  VURO_ArPutAt(withOther, VURO_New(VURO_RootClass()), kVURO_ObjectCopy, -2);
  DictAccess holder(withOther, true);
  EXPECT_EQ(Raised([&] { ConvertRealStrings(withOther); }), 4297);
}
