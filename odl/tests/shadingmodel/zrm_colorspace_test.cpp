/*
 * Checks the colour space classes: components and ranges, the defaults used for null arguments,
 * cloning, comparison and refused construction. Spaces built on other objects take raw pointers
 * and own them once the constructor succeeds, which is why the helpers return fresh objects from
 * new. When a constructor throws, ownership stays with the caller, and the last test relies on
 * this by lending pointers held by unique_ptrs.
 */
#include "odl/zrm_colorspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Returns the text of a logic_error, or an empty string when the call succeeds, so that a
// constructor that wrongly accepts its arguments shows up as a message mismatch.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

// The arrays carry no length: there are two doubles, low and high, for each component, so the
// count comes from the space itself.
std::vector<double> Range(const ZRMColorSpace& s, bool defaults = false) {
  const double* r = defaults ? s.GetDefaultRange() : s.GetRange();
  return std::vector<double>(r, r + 2 * s.GetNumberOfComponents());
}

// The length leaves out the closing zero, so GetProfileData can be compared with the plain
// literal. The caller must hand the object to an owner.
ZRMStringDataSource* Blob(const char* text) {
  return new ZRMStringDataSource(reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text), 8);
}

const double kUnit[] = {0, 1};
// One input and four outputs, to fit the CMYK alternate space. With exponent 1 each output is c1
// times the tint, so two values of c1 give functions that differ in C1 alone.
ZRMFunction* Tint(double c1) {
  const double a[] = {0, 0, 0, 0}, b[] = {c1, c1, c1, c1};
  return new ZRMExponentialFunction(1, 4, kUnit, a, b);
}

TEST(ZRMColorSpace, FamiliesComponentsAndRanges) {
  const double w[] = {0.9505, 1, 1.089}, k[] = {0, 0, 0};
  ZRMDeviceGray gray;
  ZRMDeviceCMYK cmyk;
  ZRMCalGray cal(w, k, 2.2);
  EXPECT_EQ(gray.GetFamily(), ZRM_CS_DEVICEGRAY);
  EXPECT_EQ(cmyk.GetNumberOfComponents(), 4);
  EXPECT_EQ(Range(cmyk), (std::vector<double>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_FALSE(gray.IsEqual(cal));
  EXPECT_FALSE(cal.IsEqual(gray));
  // Numbers are compared with a tolerance: a gamma off by 1e-11 is equal, one off by 1e-9 is not.
  EXPECT_TRUE(cal.IsEqual(ZRMCalGray(w, k, 2.2 + 1e-11)));
  EXPECT_FALSE(cal.IsEqual(ZRMCalGray(w, k, 2.2 + 1e-9)));

  const ZRMCalGray& def = ZRM_DefaultCalGray();
  // The addresses are compared because each call must return the same shared object.
  EXPECT_EQ(&def, &ZRM_DefaultCalGray());
  EXPECT_EQ(def.GetGamma(), 1);
  EXPECT_EQ(def.GetWhitePoint()[0], 0.9505);
  EXPECT_EQ(def.GetWhitePoint()[2], 1.089);
  EXPECT_EQ(def.GetBlackPoint()[1], 0);

  // Null matrix and gamma stand for the identity matrix and a gamma of 1 per component.
  ZRMCalRGB rgb(w, k, nullptr, nullptr);
  EXPECT_EQ(std::vector<double>(rgb.GetMatrix(), rgb.GetMatrix() + 9),
            (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(rgb.GetGamma()[2], 1);

  ZRMLab lab(w, k, nullptr);
  EXPECT_EQ(Range(lab), (std::vector<double>{0, 100, -100, 100, -100, 100}));
  EXPECT_EQ(Range(lab, true), Range(lab));
  const double ab[] = {-128, 127, -128, 127};
  ZRMLab lab2(w, k, ab);
  EXPECT_EQ(Range(lab2), (std::vector<double>{0, 100, -128, 127, -128, 127}));
  // The default range ignores the a and b limits given to the constructor; the current range takes
  // them, and L stays at 0 to 100.
  EXPECT_EQ(Range(lab2, true), Range(lab));
  EXPECT_FALSE(lab.IsEqual(lab2));
}

TEST(ZRMColorSpace, OwningSpacesCloneAndCompare) {
  ZRMICCBased rgb(Blob("profile"), 3, nullptr, nullptr, nullptr);
  // No alternate space was given, so the profile's three components select DeviceRGB.
  ASSERT_NE(rgb.GetAlternate(), nullptr);
  EXPECT_EQ(rgb.GetAlternate()->GetFamily(), ZRM_CS_DEVICERGB);
  EXPECT_EQ(Range(rgb), (std::vector<double>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(rgb.GetProfileData(), "profile");
  const double r2[] = {0, 2};
  ZRMICCBased gray(Blob("g"), 1, nullptr, r2, Blob("meta"));
  EXPECT_EQ(Range(gray), (std::vector<double>{0, 2}));
  EXPECT_EQ(Range(gray, true), (std::vector<double>{0, 1}));
  std::unique_ptr<ZRMColorSpace> grayCopy(gray.Clone());
  EXPECT_TRUE(grayCopy->IsEqual(gray));
  EXPECT_FALSE(grayCopy->IsEqual(ZRMICCBased(Blob("h"), 1, nullptr, r2, nullptr)));

  ZRMIndexed indexed(new ZRMDeviceRGB, 255, Blob("lut"));
  EXPECT_EQ(indexed.GetNumberOfComponents(), 1);
  // The single component is an index, so its range ends at hival and not at 1.
  EXPECT_EQ(Range(indexed), (std::vector<double>{0, 255}));

  auto n = std::make_unique<ZRMDeviceN>(std::vector<std::string>{"Cyan", "Spot", "Black"}, new ZRMDeviceCMYK, Tint(1));
  EXPECT_EQ(n->GetNumberOfComponents(), 3);
  EXPECT_EQ(Range(*n), (std::vector<double>{0, 1, 0, 1, 0, 1}));
  std::unique_ptr<ZRMColorSpace> nCopy(n->Clone());
  const ZRMDeviceN probe({"Cyan", "Spot", "Black"}, new ZRMDeviceCMYK, Tint(1));
  // The original goes before its clone is compared, so a clone that shared the alternate space or
  // the tint function would read freed memory.
  n.reset();
  EXPECT_TRUE(nCopy->IsEqual(probe));
  EXPECT_FALSE(nCopy->IsEqual(ZRMDeviceN({"Cyan", "Spot"}, new ZRMDeviceCMYK, Tint(1))));
  EXPECT_FALSE(nCopy->IsEqual(ZRMDeviceN({"Cyan", "Spot", "Black"}, new ZRMDeviceCMYK, Tint(0.5))));

  ZRMSeparation sep("Gold", new ZRMDeviceCMYK, Tint(1));
  // Colorant names are compared with regard to case.
  EXPECT_FALSE(sep.IsEqual(ZRMSeparation("gold", new ZRMDeviceCMYK, Tint(1))));
  std::unique_ptr<ZRMColorSpace> sepCopy(sep.Clone());
  EXPECT_TRUE(sepCopy->IsEqual(sep));
}

TEST(ZRMColorSpace, RefusalsLeaveTheCallersObjects) {
  auto profile = std::unique_ptr<ZRMStringDataSource>(Blob("p"));
  auto alt = std::make_unique<ZRMDeviceCMYK>();
  auto tint = std::unique_ptr<ZRMFunction>(Tint(1));
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // The first row breaks two rules at once and fixes the order of the checks: the component count
  // is reported before the missing profile. The last row is one past the hival of 255 accepted
  // above.
  const Case table[] = {
      {[&] { ZRMICCBased s(nullptr, 2, nullptr, nullptr, nullptr); },
       "ZRMICCBased::ZRMICCBased: ICCBased colorspaces must have 1, 3 or 4 color components"},
      {[&] { ZRMICCBased s(profile.get(), 2, alt.get(), nullptr, nullptr); },
       "ZRMICCBased::ZRMICCBased: ICCBased colorspaces must have 1, 3 or 4 color components"},
      {[&] { ZRMICCBased s(nullptr, 4, alt.get(), nullptr, nullptr); },
       "ZRMICCBased::ZRMICCBased: ICC profile data blob must not be NULL"},
      {[&] { ZRMSeparation s("X", nullptr, tint.get()); },
       "ZRMSeparation::ZRMSeparation: alternative colorspace must not be NULL"},
      {[&] { ZRMSeparation s("X", alt.get(), nullptr); },
       "ZRMSeparation::ZRMSeparation: tint transform function must not be NULL"},
      {[&] { ZRMDeviceN s({"X"}, nullptr, nullptr); },
       "ZRMDeviceN::ZRMDeviceN: alternative colorspace must not be NULL"},
      {[&] { ZRMDeviceN s({"X"}, alt.get(), nullptr); },
       "ZRMDeviceN::ZRMDeviceN: tint transform function must not be NULL"},
      {[&] { ZRMIndexed s(nullptr, 1, profile.get()); }, "ZRMIndexed::ZRMIndexed: base colorspace must not be NULL"},
      {[&] { ZRMIndexed s(alt.get(), 1, nullptr); }, "ZRMIndexed::ZRMIndexed: lookup table must not be NULL"},
      {[&] { ZRMIndexed s(alt.get(), 256, profile.get()); }, "ZRMIndexed::ZRMIndexed: hival out of range"},
  };
  for (const Case& c : table) EXPECT_EQ(ErrorOf(c.call), c.message);
  // Still the caller's: usable here and freed by the unique_ptrs (the sanitizer checks).
  EXPECT_EQ(profile->GetString(), "p");
  EXPECT_EQ(alt->GetNumberOfComponents(), 4);
}

}  // namespace
