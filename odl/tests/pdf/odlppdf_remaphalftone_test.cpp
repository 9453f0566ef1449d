// The remap pipe's descriptions of the halftone dictionaries of an external reference's remap
// array: a screen with a named spot function, a sampled spot function, type 16 thresholds, a
// type 1 dictionary without its screen, and types the pipe cannot take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odlppdf_extref.h"
#include "pdf_test_support.h"
#include "pdflib/pdflib_start.h"
#include "vuro/array_baseclass.h"
#include "vuro/vuro.h"

using namespace pdftest;

namespace {

class RemapHalftones : public PdfProducerTest {
 protected:
  void SetUp() override {
    PdfProducerTest::SetUp();
    const char* failure = PDFLIB_Start();
    ASSERT_EQ(failure, nullptr) << failure;
  }
  void TearDown() override {
    if (doc) wpdf::PDDocClose(doc);
    PDFLIB_Stop();
    PdfProducerTest::TearDown();
  }
  PDDoc doc = nullptr;
};

std::int32_t IntegerOf(VURO_Object* d, const char* key) {
  void* v = nullptr;
  std::int32_t kind = 0;
  if (VURO_DiGetStringKey(d, &v, &kind, key) != 0 || !v || kind != kVURO_Integer) return -999;
  return *static_cast<const std::int32_t*>(v);
}
double RealOf(VURO_Object* d, const char* key) {
  void* v = nullptr;
  std::int32_t kind = 0;
  if (VURO_DiGetStringKey(d, &v, &kind, key) != 0 || !v || kind != kVURO_Double) return -999;
  return *static_cast<const double*>(v);
}
std::string TextOf(VURO_Object* d, const char* key) {
  void* v = nullptr;
  std::int32_t kind = 0;
  if (VURO_DiGetStringKey(d, &v, &kind, key) != 0 || !v) return "<none>";
  return static_cast<const char*>(v);
}

TEST_F(RemapHalftones, DescriptionsByHalftoneType) {
  const std::string pdf =
      WritePdf("halftones.pdf", {
                                    "<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [] /Count 0 >>",
                                    "<< /HalftoneType 1 /Frequency 150 /Angle 45 /SpotFunction /Round >>",
                                    "<< /HalftoneType 1 /Frequency 100 /Angle 30 /SpotFunction 8 0 R >>",
                                    Stream("/HalftoneType 16 /Width 2 /Height 1 /Width2 1 /Height2 1",
                                           std::string("\x01\x02\x03\x04\x05\x06", 6)),
                                    "<< /HalftoneType 1 >>",
                                    "<< /HalftoneType 5 >>",
                                    Stream("/FunctionType 0 /Domain [-1 1 -1 1] /Range [-1 1] /BitsPerSample 16 "
                                           "/Size [1 2]",
                                           std::string("\x00\x01\x12\x80", 4)),
                                    "<< /HalftoneType 1 /Frequency 120 /Angle 15 /VornPNDSN /Ellipse >>",
                                    "<< /HalftoneType 1 /Frequency 90 /Angle 0 /VornPNDSN /None >>",
                                });
  ASSERT_FALSE(pdf.empty());
  ASPathName name = utf8_make_path_name(pdf.c_str());
  ASSERT_NE(name, nullptr);
  doc = wpdf::PDDocOpenEx(name, PDFLIB_UnicodeFileSys(), nullptr, nullptr, true);
  ::ASFileSysReleasePath(PDFLIB_UnicodeFileSys(), name);
  ASSERT_NE(doc, nullptr);
  CosDoc cos = wpdf::PDDocGetCosDoc(doc);
  struct Case {
    int object;
    std::int32_t mode;  // -1: no description
    std::string dotShape;
    double frequency;
    std::int32_t width, height, width2;
  } cases[] = {
      {3, 1, "", 150, -999, -999, -999},         // a named spot function is no dot shape
      {4, 2, "<none>", 100, 1, 2, -999},         // sampled: the function's size
      {5, 3, "<none>", -999, 2, 1, 1},           // thresholds with a second rectangle
      {6, 0, "<none>", -999, -999, -999, -999},  // type 1 without its screen
      {7, -1, "", 0, 0, 0, 0},                   // a type the pipe cannot take
      {9, 1, "Ellipse", 120, -999, -999, -999},  // a dot shape by its name
      {10, 1, "None", 90, -999, -999, -999},     // the dot shape None is named as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    VURO_Object* d = ODLPPDF_HalftoneDescription(wpdf::CosDocGetObjByID(cos, c.object, 0));
    if (c.mode < 0) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(IntegerOf(d, "HTMODE"), c.mode);
    EXPECT_EQ(TextOf(d, "DOTSHAPE"), c.dotShape);
    EXPECT_DOUBLE_EQ(RealOf(d, "FREQUENCY"), c.frequency);
    EXPECT_EQ(IntegerOf(d, "WIDTH"), c.width);
    EXPECT_EQ(IntegerOf(d, "HEIGHT"), c.height);
    EXPECT_EQ(IntegerOf(d, "WIDTH2"), c.width2);
    VURO_Destruct(d);
  }
}

}  // namespace
