// Halftones and screens of the document builder: the table of 256 screens, flushes, the
// placeholder of the screens it does not support, dot-shape numbers and the default screens.
#include <gtest/gtest.h>

#include <string>

#include "builder_test_support.h"
#include "odlquorpdf_utils.h"
#include "vuro/array_baseclass.h"

TEST(OdlQuorPdfHalftone, ScreensAndFlushes) {
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* b = job->builder;
  KernelMessages messages;
  const uint32_t a = b->GblDefScreen("Round", 133.333333, 45, nullptr);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b->GblDefScreen("Round", 133.333333, 45, nullptr), a);
  EXPECT_EQ(b->Halftones().entries[a].refCount, 2);
  EXPECT_DOUBLE_EQ(b->Halftones().entries[a].frequency, 133.33333);
  // Cut to 5 decimals: 133.33334 is another screen; 133.3333333 is the first one.
  const uint32_t c = b->GblDefScreen("Round", 133.33334, 45, nullptr);
  EXPECT_NE(c, a);
  EXPECT_EQ(b->GblDefScreen("Round", 133.3333333, 45, nullptr), a);
  EXPECT_EQ(b->GblDefScreen("Round", 133.333333, 45.000001, nullptr), a);
  // A curve name makes another screen.
  const uint32_t e = b->GblDefScreen("Round", 133.333333, 45, "test-screen curve");
  EXPECT_NE(e, a);
  EXPECT_NE(b->Halftones().entries[e].curve, 0);

  // Flushes: the entry defined once can be flushed once; then the next new screen reuses it.
  b->FlushHalftone(c);
  EXPECT_EQ(messages.Count("FLUSHING INVALID HALFTONE"), 0);
  b->FlushHalftone(c);
  EXPECT_EQ(messages.Count("FLUSHING INVALID HALFTONE"), 1);
  b->FlushHalftone(0);
  b->FlushHalftone(999);
  EXPECT_EQ(messages.Count("FLUSHING INVALID HALFTONE"), 1);
  EXPECT_EQ(b->GblDefScreen("Line", 60, 0, nullptr), c);
  ODLQUORPDF_FreeJob(job);
}

TEST(OdlQuorPdfHalftone, OverflowAndPlaceholders) {
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* b = job->builder;
  KernelMessages messages;
  // The placeholder of a sampled screen, shared with a threshold screen.
  const uint32_t p = b->GblDefSampledScreen(100, 0, 0, 1, 1, nullptr);
  EXPECT_EQ(p, 1u);
  EXPECT_EQ(b->GblDefThresholds(1, 1, 0, 0, nullptr), p);
  EXPECT_EQ(b->Halftones().entries[p].refCount, 2);
  EXPECT_EQ(b->Halftones().entries[p].valid, 0);
  EXPECT_EQ(messages.Count("Not Yet Implemeted : SAMPLED-SCREENS"), 1);
  EXPECT_EQ(messages.Count("Not Yet Implemeted : THRESHOLD-SCREENS"), 1);
  // A screen never matches the placeholder; 255 more distinct screens fill the table.
  for (int i = 0; i < 255; ++i) EXPECT_EQ(b->GblDefScreen("Dot", 100 + i, 0, nullptr), static_cast<uint32_t>(i + 2));
  EXPECT_EQ(b->GblDefScreen("Dot", 1000, 0, nullptr), 0u);  // the 257th
  EXPECT_EQ(b->GblDefScreen("Dot", 100, 0, nullptr), 2u);   // a known one still answers
  ODLQUORPDF_FreeJob(job);
}

TEST(OdlQuorPdfHalftone, DefHalftoneChecks) {
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* b = job->builder;
  KernelMessages messages;
  const ColorantAttributes attributes{};
  b->DefColorant(1, "process", "Cyan", &attributes);
  const uint32_t h = b->GblDefScreen("Round", 150, 15, nullptr);
  b->DefHalftone(1, h);
  EXPECT_EQ(messages.Count("INVALID HALFTONE INDEX"), 0);
  b->DefHalftone(1, 0);
  EXPECT_EQ(messages.Count("INVALID HALFTONE INDEX"), 1);
  b->DefHalftone(300, h);
  EXPECT_EQ(messages.Count("Too many colorants"), 1);
  b->DefHalftone(7, h);
  EXPECT_EQ(messages.Count("Reading un-initialized colorant"), 1);
  ODLQUORPDF_FreeJob(job);
}

TEST(OdlQuorPdfHalftone, DotShapesAndDefaultScreens) {
  struct Case {
    const char* name;
    int32_t index;
  };
  const Case cases[] = {
      {"HD150", 100000150},
      {"HD400000000", 500000000},
      {"SCR100", 500000100},
      {"hd150", 100000150},
      {"HD", -1},
      {"HD15x", -1},
      {nullptr, 0},
      {"NoSuchShape", -1},
      // Names of the table, case ignored; "SCR" and "HD" with numbers below 100 are names too.
      {"R", 3},
      {"e", 4},
      {"CO", 60},
      {"SCR50", 276},
      {"HD99", 399},
  };
  for (const Case& c : cases) EXPECT_EQ(ODLQUORPDF_DotShapeIndex(c.name), c.index) << (c.name ? c.name : "none");

  ODL_TQUORPDF* b = static_cast<ODL_TQUORPDF*>(ODL_ConsumerAddRef(new ODL_TQUORPDF(nullptr)));
  VURO_Object* dict = VURO_New(VURO_DictClass());
  const auto pair = [&](const char* key, double angle, double frequency) {
    VURO_Object* array = VURO_New(VURO_ArrayClass());
    VURO_ArPutDoubleAt(array, angle, -2);
    VURO_ArPutDoubleAt(array, frequency, -2);
    VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, key);
  };
  pair("gray", 45, 150);
  pair("MAGENTA", 75, 133);
  pair("Unknown", 1, 2);
  VURO_DiPutStringKey(dict, "no array", kVURO_StringCopy, "Cyan");
  b->Option("DEFAULTSCREEN", dict, kVURO_ObjectCopy);  // handed over
  const ODLQUORPDF_DefaultScreen* s = b->Halftones().defaultScreens;
  EXPECT_TRUE(s[kODLQUORPDF_ScreenBlack].set);
  EXPECT_EQ(s[kODLQUORPDF_ScreenBlack].angle, 45);
  EXPECT_EQ(s[kODLQUORPDF_ScreenBlack].frequency, 150);
  EXPECT_TRUE(s[kODLQUORPDF_ScreenMagenta].set);
  EXPECT_EQ(s[kODLQUORPDF_ScreenMagenta].frequency, 133);
  EXPECT_FALSE(s[kODLQUORPDF_ScreenCyan].set);
  EXPECT_FALSE(s[kODLQUORPDF_ScreenDefault].set);
  ODL_ConsumerRelease(b);
}
