// CIE-based colours to XYZ and XYZ to the output process: the matrix type, the three families
// with their ranges and 8-bit tables, the refused spaces, the adaptation to D50, the intents of
// the links and conversions into the press process of the test colour database.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour_test_support.h"
#include "odl/cie_convertor.h"
#include "tcms_proc.h"

namespace {

const double kD50[3] = {0.9642, 1.0, 0.8249};
const double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Matrix3, InverseMultiplyAndClamping) {
  const Matrix3 m(kBradford);
  const Matrix3 id = m.Inverse().Multiply(m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(id.At(i, j), i == j ? 1 : 0, 1e-12);
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  EXPECT_EQ(ErrorOf([&] { Matrix3(singular).Inverse(); }), "Matrix3::Inverse(): matrix is singular");
  const double in[6] = {2, -1, 0.5, NAN, 0.25, 1};
  double out[6];
  Matrix3().ApplyClamped(in, out, 2);
  // A NaN component spreads through the product (0 · NaN): the whole triple is held at 0.
  const double want[6] = {1, 0, 0.5, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST(CIEConvertor, FamiliesToXYZ) {
  CIEConvertor c;
  EXPECT_EQ(c.GetColorSpace().GetFamily(), ZRM_CS_CALGRAY);
  // The default CalGray: white point times A.
  const double half = 0.5;
  double xyz[3];
  c.ConvertToXYZ(&half, xyz, 1);
  EXPECT_NEAR(xyz[0], 0.9505 * 0.5, 1e-12);
  EXPECT_NEAR(xyz[2], 1.089 * 0.5, 1e-12);

  const double black[3] = {0, 0, 0};
  struct Case {
    const char* what;
    std::unique_ptr<ZRMColorSpace> space;
    std::vector<double> in, xyz;
  };
  const double gamma3[3] = {2, 1, 1};
  const double matrix[9] = {0.4, 0.2, 0.0, 0.3, 0.7, 0.1, 0.2, 0.1, 0.7};
  std::vector<Case> cases;
  cases.push_back({"Lab white", std::make_unique<ZRMLab>(kD50, black, nullptr), {100, 0, 0}, {0.9642, 1, 0.8249}});
  cases.push_back({"Lab black", std::make_unique<ZRMLab>(kD50, black, nullptr), {0, 0, 0}, {0, 0, 0}});
  // a* beyond the range is held at 100; L* 50: M = 66/116.
  const double m = 66.0 / 116, fx = m + 100.0 / 500, fy = m;
  auto g = [](double t) { return t >= 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 108.0 / 841; };
  cases.push_back({"Lab clamped",
                   std::make_unique<ZRMLab>(kD50, black, nullptr),
                   {50, 300, 0},
                   {0.9642 * g(fx), g(fy), 0.8249 * g(fy)}});
  const double gray[3] = {0.9505, 1.0, 1.089};
  cases.push_back({"CalGray gamma 2.2",
                   std::make_unique<ZRMCalGray>(gray, black, 2.2),
                   {0.5},
                   {0.9505 * std::pow(0.5, 2.2), std::pow(0.5, 2.2), 1.089 * std::pow(0.5, 2.2)}});
  cases.push_back({"CalGray above its range", std::make_unique<ZRMCalGray>(gray, black, 1), {7}, {0.9505, 1, 1.089}});
  cases.push_back({"CalRGB",
                   std::make_unique<ZRMCalRGB>(kD50, black, gamma3, matrix),
                   {0.5, 1, 0},
                   {0.4 * 0.25 + 0.3, 0.2 * 0.25 + 0.7, 0.1}});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.SetColorSpace(*k.space);
    double out[3];
    c.ConvertToXYZ(k.in.data(), out, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], k.xyz[i], 1e-12) << i;
  }
}

TEST(CIEConvertor, EightBitTablesFollowTheDecodeRanges) {
  CIEConvertor c;
  const double black[3] = {0, 0, 0};
  ZRMLab lab(kD50, black, nullptr);
  c.SetColorSpace(lab);
  // Range 0..100, -100..100, -100..100: code 255 of L* is 100, code 0 of a* is -100.
  const uint8_t in[6] = {255, 127, 127, 0, 0, 255};
  double xyz[6];
  c.Convert8ToXYZ(in, xyz, 2);
  double want[3];
  const double v[3] = {100, -100 + 127 * 200.0 / 255, -100 + 127 * 200.0 / 255};
  c.ConvertToXYZ(v, want, 1);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(xyz[i], want[i]);
  // New decode ranges rebuild the tables: L* 0..50.
  const double ranges[6] = {0, 50, -100, 100, -100, 100};
  c.SetDecodeRanges(ranges);
  c.Convert8ToXYZ(in, xyz, 1);
  const double v2[3] = {50, v[1], v[2]};
  c.ConvertToXYZ(v2, want, 1);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(xyz[i], want[i]);
}

TEST(CIEConvertor, RefusedSpaces) {
  CIEConvertor c;
  const double black[3] = {0, 0, 0};
  const double zeroWhite[3] = {0.95, 0, 1.09};
  const double gamma[3] = {1, 0, 1};
  ZRMDeviceRGB rgb;
  c.SetColorSpace(rgb);
  const double in[3] = {0, 0, 0};
  double xyz[3];
  EXPECT_EQ(ErrorOf([&] { c.ConvertToXYZ(in, xyz, 1); }),
            "CIEConvertor::ConvertToXYZ(): the CIEConvertor is not supposed to handle the current source colorspace.");
  const uint8_t bytes[3] = {};
  EXPECT_EQ(ErrorOf([&] { c.Convert8ToXYZ(bytes, xyz, 1); }),
            "CIEConvertor::Convert8ToXYZ(): the CIEConvertor is not supposed to handle the current source colorspace.");

  const std::string refused =
      "CIEConvertor::SetColorSpace(): the white point and the gamma of a CIE-based colorspace must be positive.";
  ZRMCalGray zeroGamma(kD50, black, 0);
  ZRMCalGray badWhite(zeroWhite, black, 1);
  ZRMCalRGB badGamma(kD50, black, gamma, nullptr);
  for (const ZRMColorSpace* s :
       {static_cast<const ZRMColorSpace*>(&zeroGamma), static_cast<const ZRMColorSpace*>(&badWhite),
        static_cast<const ZRMColorSpace*>(&badGamma)}) {
    EXPECT_EQ(ErrorOf([&] { c.SetColorSpace(*s); }), refused);
    EXPECT_EQ(c.GetColorSpace().GetFamily(), ZRM_CS_DEVICERGB);  // kept
  }
}

class XYZConvertorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ColourDatabase::Open(); }
  static void TearDownTestSuite() { ColourDatabase::Close(); }
  void SetUp() override {
    if (!ColourDatabase::opened()) GTEST_SKIP() << "the test colour database does not open";
  }
};

TEST_F(XYZConvertorTest, OutputProcessesAndIntents) {
  XYZConvertor x;
  EXPECT_EQ(x.GetOutputProcessName(), "crom_offs");
  EXPECT_EQ(x.GetNumOutputComponents(), 4);
  EXPECT_EQ(ErrorOf([&] { x.SetOutputProcess(nullptr); }), "Got an invalid output process name.");
  EXPECT_EQ(ErrorOf([&] { x.SetOutputProcess("no such process"); }),
            "Could not create output process <no such process>");
  EXPECT_EQ(x.GetOutputProcessName(), "crom_offs");
  // The Lab link's intent on an ICC output process and on another one.
  const int32_t icc[6] = {3, 5, 2, 3, 4, 5}, other[6] = {0, 1, 0, 0, 0, 1};
  for (int intent = 0; intent < 6; ++intent) {
    x.SetRenderingIntent(intent);
    EXPECT_EQ(x.GetLabLinkIntent(), icc[intent]) << intent;
  }
  x.SetOutputProcess("TCS Inks");
  for (int intent = 0; intent < 6; ++intent) {
    x.SetRenderingIntent(intent);
    EXPECT_EQ(x.GetLabLinkIntent(), other[intent]) << intent;
  }
  x.SetRenderingIntent(-1);
  EXPECT_EQ(x.GetRenderingIntent(), 3);
  x.SetOutputProcess("crom_offs_k");
  EXPECT_EQ(x.GetNumOutputComponents(), 1);
  EXPECT_EQ(ErrorOf([&] { x.SetSourceWhitePoint(0.95, -1, 1.09); }),
            "XYZConvertor::SetSourceWhitePoint(): the white point must be positive.");
}

// White converts to paper, black to a dark ink mix, on the relative path (Lab link, runs of 100
// samples into an ICC process) and on the absolute path (XYZ link); values beyond [0, 1] on the
// absolute path are held at the ends.
TEST_F(XYZConvertorTest, ConvertsIntoThePress) {
  XYZConvertor x;
  const int n = 250;
  std::vector<double> xyz(size_t(n) * 3);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) xyz[size_t(i) * 3 + size_t(k)] = kD50[k] * (i % 2 ? 1.0 : 0.0);
  std::vector<uint8_t> out(size_t(n) * 4, 77);
  ASSERT_EQ(x.ConvertXYZ8(xyz.data(), out.data(), n), 0);
  for (int i = 0; i < n; ++i) {
    const uint8_t* c = &out[size_t(i) * 4];
    if (i % 2) {
      for (int k = 0; k < 4; ++k) EXPECT_LE(c[k], 1) << "white " << i;
    } else {
      EXPECT_GT(c[0] + c[1] + c[2] + c[3], 500) << "black " << i;
    }
  }
  x.SetRenderingIntent(1);
  const double beyond[6] = {2, 2, 2, 1, 1, 1};
  uint8_t a[8] = {};
  ASSERT_EQ(x.ConvertXYZ8(beyond, a, 2), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], a[4 + k]);
  double values[4];
  ASSERT_EQ(x.ConvertXYZ(beyond + 3, values), 0);
  EXPECT_DOUBLE_EQ(values[3], a[7] / 255.0);
  // A source white point away from D50 is adapted: the source's white becomes paper.
  x.SetRenderingIntent(0);
  x.SetSourceWhitePoint(0.9505, 1.0, 1.089);
  const double white[3] = {0.9505, 1.0, 1.089};
  uint8_t w[4] = {9, 9, 9, 9};
  ASSERT_EQ(x.ConvertXYZ8(white, w, 1), 0);
  for (uint8_t v : w) EXPECT_LE(v, 1);
}
