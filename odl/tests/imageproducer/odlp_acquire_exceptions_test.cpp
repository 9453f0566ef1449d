// The producer's exception classes (raised where the Parts of the producer raise them, caught
// by family), the module start and the display-image records it relies on.
#include <dig/dig_core.h>
#include <gtest/gtest.h>
#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_classinfo.h>

#include "odl/odlp_acquireclass.h"

namespace {

// Sets just the encoding and the ink count. Tests that need an alpha plane or dictionary keys add
// them to the returned ticket.
IOB_TImageTicket TicketOf(QX_TInt32 encoding, QX_TUInt16 inks) {
  IOB_TImageTicket t;
  t.ChannelEncoding = encoding;
  t.NrInks = inks;
  return t;
}

TEST(AcquireExceptions, MultitoneIsAnInvalidValueWithItsCode) {
  QX_TInt32 type = 0, planes = 0;
  try {
    A2O_ImageTypeAndPlanes(TicketOf(9, 1), type, planes);
    FAIL() << "no exception";
  } catch (const A2O_EInvalidValue& e) {
    // The handler names the family base, so this name shows that the derived class was thrown and
    // reached the handler by reference, unsliced.
    EXPECT_STREQ(e.GetClassName(), "A2O_EInvalidChannelEnc");
    EXPECT_EQ(e.GetData().GetInt32(), 9);
    EXPECT_STREQ(e.GetMessage().ToUTF8(), "Internal error: illegal channel encoding #9");
    EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "odlp_acquireclass");
    // Any nonzero line will do, so the throw may move within its source.
    EXPECT_GT(e.GetRaisedAtLine(), 0u);
  }
  EXPECT_THROW(A2O_ImageTypeAndPlanes(TicketOf(18, 1), type, planes), A2O_EInvalidChannelEnc);
}

TEST(AcquireExceptions, CopydotWithNonImageMaskIsNotAValueError) {
  IOB_TImageTicket t = TicketOf(2, 1);
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  t.ExtendedInfoDict->Set(QX_TString("Copydot"), QX_TAny(QX_TInt32{1}));
  t.ExtendedInfoDict->Set(QX_TString("NonImageMask"), QX_TAny(QX_TInt32{1}));
  QX_TInt32 type = 0, planes = 0;
  // Two flags tell three outcomes apart. The value family is caught first, so if the copydot class
  // were ever derived from it, valueError would be set; if nothing were thrown, copydot would stay
  // false.
  bool valueError = false, copydot = false;
  try {
    A2O_ImageTypeAndPlanes(t, type, planes);
  } catch (const A2O_EInvalidValue&) {
    valueError = true;
  } catch (const A2O_EImageAndCopydot& e) {
    copydot = true;
    EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "odlp_acquireclass");
  }
  EXPECT_FALSE(valueError);
  EXPECT_TRUE(copydot);
  // Each key alone gives its type.
  t.ExtendedInfoDict->Remove(QX_TString("NonImageMask"));
  A2O_ImageTypeAndPlanes(t, type, planes);
  EXPECT_EQ(type, ODL_COPYDOT);
  t.ExtendedInfoDict->Remove(QX_TString("Copydot"));
  // Both keys are gone by now, so this type comes from encoding 2 with an empty dictionary.
  A2O_ImageTypeAndPlanes(t, type, planes);
  EXPECT_EQ(type, ODL_IMAGE_MASK);
}

TEST(AcquireExceptions, TypesAndPlaneCountsOfTheEncodings) {
  struct Case {
    QX_TInt32 encoding;
    QX_TUInt16 inks;
    QX_TInt32 alpha;
    QX_TInt32 type, planes;
  };
  // Planes are the inks plus one for AlphaPlane 1 or 2, while 0 and 3 add none: encoding 10 with 3
  // inks gives 4 planes for alpha 1 but 3 for alpha 3. The indexed case has 3 inks and still one
  // plane.
  const Case cases[] = {{7, 1, 0, ODL_SINGLE_TONE, 1},  {10, 3, 0, ODL_SINGLE_TONE, 3}, {10, 3, 1, ODL_SINGLE_TONE, 4},
                        {10, 3, 3, ODL_SINGLE_TONE, 3}, {11, 4, 2, ODL_SINGLE_TONE, 5}, {3, 3, 0, ODL_INDEXED, 1},
                        {16, 6, 1, ODL_SINGLE_TONE, 7}, {15, 2, 0, ODL_SINGLE_TONE, 2}, {1, 1, 0, ODL_IMAGE_MASK, 1}};
  for (const Case& c : cases) {
    IOB_TImageTicket t = TicketOf(c.encoding, c.inks);
    t.AlphaPlane = c.alpha;
    // Cleared for each case, so a result left by the previous one cannot pass.
    QX_TInt32 type = 0, planes = 0;
    A2O_ImageTypeAndPlanes(t, type, planes);
    EXPECT_EQ(type, c.type) << c.encoding;
    EXPECT_EQ(planes, c.planes) << c.encoding;
  }
  QX_TInt32 type = 0, planes = 0;
  // Encoding 11 passes with 4 inks in the table above; 3 inks contradict it.
  EXPECT_THROW(A2O_ImageTypeAndPlanes(TicketOf(11, 3), type, planes), A2O_EInconsistentNrPlanes);
}

TEST(AcquireExceptions, ClassesArePackableAndCreatedByName) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__());
  for (const char* name :
       {"A2O_EInvalidValue", "A2O_EInvalidChannelEnc", "A2O_EInvalidRotationValue", "A2O_EInvalidBps",
        "A2O_EInvalidAlpha", "A2O_EInvalidInterleave", "A2O_EInvalidTransfer", "A2O_EInvalidModeGroup",
        "A2O_ENoWayToProduce", "A2O_ECannotAddAcqFilter", "A2O_EInconsistentNrPlanes", "A2O_EInvalidROI",
        "A2O_EOutOfMemory", "A2O_EImageAndCopydot"}) {
    QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    // Twelve of the fourteen names belong to the value family, its base included, since IsA also
    // holds for the class itself. A new class outside the family must be excluded here.
    const bool value = std::string(name) != "A2O_EOutOfMemory" && std::string(name) != "A2O_EImageAndCopydot";
    EXPECT_EQ(info->IsA("A2O_EInvalidValue"), value) << name;
    EXPECT_TRUE(info->IsA("QX_EException")) << name;
    std::unique_ptr<QX_TObject> made(info->CreateInstance());
    ASSERT_NE(made, nullptr) << name;
    // Catches a class record that creates an object of another class, such as its base.
    EXPECT_STREQ(made->GetClassName(), name);
  }
  A2O_EInvalidROI roi(QX_TString("Invalid RegionOfInterest"));
  std::unique_ptr<QX_IPackable> copy(roi.Clone());
  EXPECT_TRUE(copy->IsEqual(roi));
}

// Counts steps across the whole start test, failing ones included; it is reset once, so the
// expected numbers there add up.
int g_calls = 0;
bool Counting() {
  ++g_calls;
  return true;
}
bool Failing() {
  ++g_calls;
  return false;
}

TEST(AcquireModule, StartsOnceAndRepeatsAFailedStart) {
  const std::vector<A2O_TInitStep> failing = {&Counting, &Failing, &Counting};
  const std::vector<A2O_TInitStep> counting = {&Counting, &Counting};
  // An earlier test may have started the module already, and a completed start runs no steps.
  A2O_ForgetInitialisationForTesting();
  A2O_SetInitStepsForTesting(&failing);
  g_calls = 0;
  EXPECT_FALSE(__QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__());
  EXPECT_EQ(g_calls, 2);  // stops at the failing step
  EXPECT_FALSE(__QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__());
  EXPECT_EQ(g_calls, 4);  // the whole sequence again
  A2O_SetInitStepsForTesting(&counting);
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__());
  EXPECT_EQ(g_calls, 6);
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__());
  EXPECT_EQ(g_calls, 6);  // a second call starts nothing
  A2O_SetInitStepsForTesting(nullptr);
  // Without this the start made with the counting steps would still stand, and the last call would
  // return true without running the module's own steps.
  A2O_ForgetInitialisationForTesting();
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__());
}

TEST(AcquireModule, DisplayImageRecordsDefaults) {
  const DIG_TCore core;
  EXPECT_EQ(core.Parameters().Encoding, 0);
  EXPECT_EQ(core.Parameters().AlphaPlane, 4);
  EXPECT_EQ(core.Parameters().VResolution, 0.0);
  EXPECT_EQ(core.Parameters().HResolution, 0.0);
  EXPECT_EQ(core.Parameters().ResolUnits, 3);
  EXPECT_EQ(core.Parameters().IconSize, 0u);
  // The generator's own default of the pipe parameters: the icon size of the parameters.
  const QX_TAny* icon = core.PipeParameters().Find("Dig.Icon.Size");
  // Passes for an empty dictionary or an icon size of 0; a filled dictionary lacking the key
  // fails, and the pointer is tested before use.
  EXPECT_TRUE(core.PipeParameters().IsEmpty() || (icon && icon->GetInt32() == 0));
  // The two resolutions differ, vertical first, so swapped arguments or a swapped copy would show.
  const DIG_TParameters p(11, 1, 150.0, 300.0, 1, 64);
  const DIG_TParameters q(p);
  EXPECT_EQ(q.Encoding, 11);
  EXPECT_EQ(q.AlphaPlane, 1);
  EXPECT_EQ(q.VResolution, 150.0);
  EXPECT_EQ(q.HResolution, 300.0);
  EXPECT_EQ(q.ResolUnits, 1);
  EXPECT_EQ(q.IconSize, 64u);
  EXPECT_TRUE(q.IsEqual(p));
}

}  // namespace
