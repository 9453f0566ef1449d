// The registries of the consumer base: colorants, colours, halftones and tags by save level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/odl_pipeclass.h"
#include "odl/zrm_colorinfo.h"
#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_vignette.h"
#include "odl_test_support.h"

namespace {
struct Registering {
  explicit Registering(int32_t bits = 8191) : c(new ODL_TBase(nullptr)) {
    ODL_ConsumerAddRef(c);
    c->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
  }
  ~Registering() { ODL_ConsumerRelease(c); }
  ODL_TBase* operator->() { return c; }
  ODL_TBase* c;
};

// How many flush refusals a message log holds.
size_t FlushErrors(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("can not be flushed"); at != std::string::npos;
       at = text.find("can not be flushed", at + 1))
    ++n;
  return n;
}
}  // namespace

TEST(OdlRegistries, ColorantsAreVersionedBySaveLevel) {
  Registering c;
  ColorantAttributes attributes{0.5, ODL_COLORANT_VARNISH};
  c->DefColorant(3, "process", "Cyan", &attributes);
  EXPECT_STREQ(c->GetColorantName(3), "Cyan");
  EXPECT_STREQ(c->GetColorantFamily(3), "process");
  EXPECT_EQ(c->ColorantDefinition(3)->attributes.kind, ODL_COLORANT_VARNISH);
  const uint32_t ht = c->GblDefScreen("Round", 150, 45, "Round");
  c->DefHalftone(3, ht);
  const char* names[] = {"Red", "Blue", nullptr};
  const double values[] = {0.2, 0.7};
  c->DefColorantSimulation(3, "$display", names, values);
  c->GstateSave();
  c->DefColorant(3, "Spots", "Orange", nullptr);
  EXPECT_STREQ(c->GetColorantName(3), "Orange");
  EXPECT_EQ(c->GetColorantHalftoneType(3), 0);
  c->GstateRestore();
  EXPECT_STREQ(c->GetColorantName(3), "Cyan");
  EXPECT_EQ(c->GetColorantHalftoneType(3), ODL_HT_SCREEN);
  // A halftone assigned inside a level goes to a copy of the definition.
  const uint32_t other = c->GblDefScreen("Line", 100, 0, nullptr);
  c->GstateSave();
  c->DefHalftone(3, other);
  EXPECT_EQ(c->GetColorantScreenFrequency(3), 100);
  EXPECT_EQ(c->GetColorantSpotFunction(3), nullptr);
  ASSERT_NE(c->GetColorantSimulationNames(3, "$display"), nullptr);
  c->GstateRestore();
  EXPECT_EQ(c->GetColorantScreenFrequency(3), 150);
  EXPECT_EQ(c->GetColorantScreenAngle(3), 45);
  EXPECT_STREQ(c->GetColorantScreenName(3), "Round");
  EXPECT_STREQ(c->GetColorantSpotFunction(3), "Round");
  const char* const* simNames = c->GetColorantSimulationNames(3, "$display");
  ASSERT_NE(simNames, nullptr);
  EXPECT_STREQ(simNames[0], "Red");
  EXPECT_STREQ(simNames[1], "Blue");
  EXPECT_EQ(simNames[2], nullptr);
  const double* simValues = c->GetColorantSimulationValues(3, "$display");
  EXPECT_EQ(simValues[0], 0.2);
  EXPECT_EQ(simValues[1], 0.7);
  EXPECT_EQ(c->GetColorantSimulationNames(3, "other"), nullptr);
  EXPECT_EQ(c->GetColorantSimulationNames(9, "$display"), nullptr);
  EXPECT_EQ(c->GetColorantName(500), nullptr);
}

TEST(OdlRegistries, ArgumentErrors) {
  Registering c;
  MessageLog log(c->Environment());
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { c->DefColorant(0, "process", "Cyan", nullptr); }, "Colorant index 0 is not allowed"},
      {[&] {
         const char* n[] = {"Red", nullptr};
         const double v[] = {1};
         c->DefColorantSimulation(7, "$display", n, v);
       },
       "Undefined colorant : cannot define simulation"},
      {[&] { c->DefHalftone(7, 1); }, "Undefined colorant : cannot define halftone"},
      {[&] { c->GblDefScreen("x", 0, 0, nullptr); }, "frequency is zero or negative"},
      {[&] { c->GblDefSampledScreen(100, 0, 0, 0, 4, nullptr); }, "no screen sample data"},
      {[&] {
         const uint16_t d[96] = {};
         c->GblDefThresholds(8, 8, 0, 4, d);
       },
       "Illegal screen definition : zero width or height"},
      {[&] {
         c->GblDefScreen("Round", 120, 45, nullptr);
         c->FlushHalftone(0x99);
       },
       "Halftone ID 0x99 can not be flushed"},
      {[&] { c->DefColor(-1, nullptr, nullptr); }, "Color index -1 is not allowed"},
      {[&] { c->SetColor(65, nullptr, nullptr); }, "Current color number out of range."},
      {[&] {
         const int32_t k[] = {1, 0};
         const double v[] = {50};
         c->SetColor(1, k, v);
         c->SetInten(1, 20);
       },
       "Intensity message only supported for indexed colors."},
      {[&] { c->SetTag(4, "x"); }, "Unknown tag type"},
  };
  for (const Case& k : cases) {
    k.call();
    EXPECT_TRUE(log.Has(k.message)) << k.message;
  }
  EXPECT_EQ(c->State().gs->colorMode, 1);
  const uint16_t d[64] = {};
  EXPECT_NE(c->GblDefThresholds(8, 8, 0, 0, d), 0u);
  // Huge sizes are refused, not multiplied in 32 bits.
  EXPECT_EQ(c->GblDefSampledScreen(100, 0, 0, 0x10000, 0x10001, d), 0u);
  EXPECT_TRUE(log.Has("too large"));
}

TEST(OdlRegistries, HalftonesAreSharedAndCountedAndResetForgetsThem) {
  Registering c;
  MessageLog log(c->Environment());
  const uint32_t a = c->GblDefScreen("Dot", 133, 15, "Ellipse");
  const uint32_t b = c->GblDefScreen("Dot", 133, 15 + 1e-8, "Ellipse");
  EXPECT_EQ(a, b);
  EXPECT_EQ(c->HalftoneUses(a), 2);
  EXPECT_NE(c->GblDefScreen("Dot", 133, 16, "Ellipse"), a);
  const uint16_t samples[4] = {1, 2, 3, 4};
  const uint32_t s1 = c->GblDefSampledScreen(100, 0, ODL_SCREEN_RATIONAL, 2, 2, samples);
  EXPECT_EQ(c->GblDefSampledScreen(100, 0, ODL_SCREEN_RATIONAL, 2, 2, samples), s1);
  const uint16_t others[4] = {1, 2, 3, 5};
  EXPECT_NE(c->GblDefSampledScreen(100, 0, ODL_SCREEN_RATIONAL, 2, 2, others), s1);
  c->FlushHalftone(a);
  c->FlushHalftone(a);
  EXPECT_EQ(c->HalftoneUses(a), 0);
  EXPECT_FALSE(log.Has("can not be flushed"));
  c->FlushHalftone(a);
  EXPECT_TRUE(log.Has("can not be flushed"));
  // More halftones than the first table: it doubles, ids stay positions plus 1.
  std::vector<uint32_t> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(c->GblDefScreen(("S" + std::to_string(i)).c_str(), 100 + i, 0, nullptr));
  for (uint32_t id : ids) EXPECT_GE(id, 1u);
  EXPECT_GE(c->State().halftones.size(), 32u);
  c->DefColorant(1, "process", "Black", nullptr);
  c->DefHalftone(1, s1);
  EXPECT_EQ(c->GetColorantHalftoneWidth(1), 2u);
  EXPECT_EQ(c->GetColorantScreenKind(1), ODL_SCREEN_RATIONAL);
  EXPECT_EQ(c->GetColorantHalftoneData(1)[3], 4);
  EXPECT_EQ(c->GetColorantHalftoneWidth2(1), 0u);
  // Reset empties the table with its pools: until a halftone is registered again there is no
  // table, and a flush has nothing to give back; after that an id from before is unknown.
  c->Reset();
  const size_t before = FlushErrors(log.Text());
  c->FlushHalftone(s1);
  EXPECT_EQ(FlushErrors(log.Text()), before);
  EXPECT_EQ(c->GetColorantHalftoneType(1), 0);
  const uint32_t fresh = c->GblDefScreen("Dot", 133, 15, "Ellipse");
  // An id from before that the new table did not give again (a and s1 are two records).
  const uint32_t stale = s1 != fresh ? s1 : a;
  ASSERT_NE(stale, fresh);
  char staleMessage[64];
  std::snprintf(staleMessage, sizeof staleMessage, "Halftone ID 0x%x can not be flushed", stale);
  c->FlushHalftone(stale);
  EXPECT_EQ(FlushErrors(log.Text()), before + 1);
  EXPECT_TRUE(log.Has(staleMessage));
}

TEST(OdlRegistries, FlushBeforeAnyHalftoneDoesNothing) {
  // Ids of every kind, flushed before the first halftone is registered: no table, no report.
  Registering c;
  MessageLog log(c->Environment());
  for (uint32_t id : {0u, 1u, 16u, 0x99u, 0xFFFFFFFFu}) c->FlushHalftone(id);
  EXPECT_EQ(FlushErrors(log.Text()), 0u);
  EXPECT_TRUE(c->State().halftones.empty());
  // Once a table exists the same ids are reported, one message each, and the table is unchanged.
  const uint32_t a = c->GblDefScreen("Line", 85, 0, nullptr);
  const size_t records = c->State().halftones.size();
  const uint32_t unused = a % 16 + 1;  // another record of the table, never used
  for (uint32_t id : {0u, unused, 0x99u, 0xFFFFFFFFu}) c->FlushHalftone(id);
  EXPECT_EQ(FlushErrors(log.Text()), 4u);
  EXPECT_TRUE(log.Has("Halftone ID 0xffffffff can not be flushed"));
  EXPECT_EQ(c->State().halftones.size(), records);
  EXPECT_EQ(c->HalftoneUses(a), 1);
  c->FlushHalftone(a);
  EXPECT_EQ(c->HalftoneUses(a), 0);
  EXPECT_EQ(FlushErrors(log.Text()), 4u);
  // Without the halftone bits of REGISTER_CC nothing is recorded or reported.
  Registering off(0x000F);
  EXPECT_EQ(off->GblDefScreen("Line", 85, 0, nullptr), 0u);
  off->FlushHalftone(1);
  off->FlushHalftone(0x99);
  EXPECT_EQ(FlushErrors(log.Text()), 4u);
}

// A slot's colour in the page group's RGB space: kept with the slot through a save and back at
// the restore, cleared by the slot's next colour, refused out of range and for another count.
TEST(OdlRegistries, GroupColoursGoWithTheirSlot) {
  Registering c;
  const int32_t cmyk[] = {1, 2, 3, 4, 0};
  const double inks[] = {80, 50, 0, 10};
  const double rgb[] = {0.2, 0.4, 1.2};
  double got[3] = {-1, -1, -1};
  c->SetColor(1, cmyk, inks);
  EXPECT_FALSE(c->GetGroupColor(1, got));
  c->SetGroupColor(1, rgb, 3);
  ASSERT_TRUE(c->GetGroupColor(1, got));
  EXPECT_DOUBLE_EQ(got[0], 0.2);
  EXPECT_DOUBLE_EQ(got[1], 0.4);
  EXPECT_DOUBLE_EQ(got[2], 1.0);  // held within 0 to 1
  EXPECT_FALSE(c->GetGroupColor(2, got));
  c->GstateSave();
  ASSERT_TRUE(c->GetGroupColor(1, got));
  EXPECT_DOUBLE_EQ(got[1], 0.4);
  c->SetColor(1, cmyk, inks);
  EXPECT_FALSE(c->GetGroupColor(1, got));
  c->GstateRestore();
  ASSERT_TRUE(c->GetGroupColor(1, got));
  EXPECT_DOUBLE_EQ(got[0], 0.2);
  c->SetIdxColor(1, 2);
  EXPECT_FALSE(c->GetGroupColor(1, got));
  c->SetColor(1, cmyk, inks);
  c->SetGroupColor(1, rgb, 4);
  EXPECT_FALSE(c->GetGroupColor(1, got));
  MessageLog log(c->Environment());
  c->SetGroupColor(0, rgb, 3);
  EXPECT_TRUE(log.Has("Current color number out of range."));
  EXPECT_FALSE(c->GetGroupColor(0, got));
}

TEST(OdlRegistries, ColoursAndComponents) {
  Registering c;
  const int32_t k2[] = {4, 0};
  const double v2[] = {0.8};
  c->DefColor(2, k2, v2);
  c->SetIdxColor(1, 2);
  c->SetInten(1, 50);
  int32_t count = 0;
  ASSERT_TRUE(c->GetColorComponentCount(1, &count));
  EXPECT_EQ(count, 1);
  int32_t colorants[ODL_COLOR_ENTRIES + 1];
  double values[ODL_COLOR_ENTRIES + 1];
  ASSERT_TRUE(c->GetColorComponents(1, colorants, values));
  EXPECT_EQ(colorants[0], 4);
  EXPECT_EQ(colorants[1], 0);
  EXPECT_DOUBLE_EQ(values[0], 0.4);
  EXPECT_EQ(values[1], 0);
  // An undefined colour cannot be read; a direct mix reads as set.
  c->SetIdxColor(2, 9);
  EXPECT_FALSE(c->GetColorComponentCount(2, &count));
  EXPECT_FALSE(c->GetColorComponentCount(0, &count));
  const int32_t mix[] = {1, 3, 0};
  const double mixValues[] = {10, 20};
  c->SetColor(3, mix, mixValues);
  ASSERT_TRUE(c->GetColorComponents(3, colorants, values));
  EXPECT_EQ(colorants[1], 3);
  EXPECT_EQ(values[1], 20);
  EXPECT_EQ(colorants[2], 0);
  // More than 128 direct components are cut with a report.
  std::vector<int32_t> many(200);
  std::vector<double> manyValues(200, 1);
  for (int i = 0; i < 199; ++i) many[static_cast<size_t>(i)] = i + 1;
  many[199] = 0;
  MessageLog log(c->Environment());
  c->SetColor(4, many.data(), manyValues.data());
  EXPECT_TRUE(log.Has("Maximum number of (direct) color components exceeded"));
  ASSERT_TRUE(c->GetColorComponentCount(4, &count));
  EXPECT_EQ(count, 128);
  // A defined colour restored away with its level.
  c->GstateSave();
  const int32_t k5[] = {7, 0};
  c->DefColor(5, k5, v2);
  c->SetIdxColor(6, 5);
  EXPECT_TRUE(c->GetColorComponentCount(6, &count));
  c->GstateRestore();
  EXPECT_EQ(c->State().colors[5].Current(), nullptr);
}

TEST(OdlRegistries, ColorantCompareAndTags) {
  Registering c;
  c->DefColorant(1, "process", "Cyan", nullptr);
  c->DefColorant(5, "process", "Cyan", nullptr);
  c->DefColorant(6, "Book", "Cyan", nullptr);
  c->DefColorant(7, nullptr, "Zinc", nullptr);
  EXPECT_EQ(c->ColorantCompare(1, 5), 0);
  EXPECT_NE(c->ColorantCompare(1, 6), 0);
  EXPECT_LT(c->ColorantCompare(1, 7), 0);
  EXPECT_EQ(c->ColorantCompare(30, 31), 0);  // both undefined
  EXPECT_NE(c->SetTag(ODL_TAG_COLOR, "spot"), 0);
  c->GstateSave();
  c->SetTag(ODL_TAG_COLOR, nullptr);
  EXPECT_STREQ(c->GetTag(ODL_TAG_COLOR), "");
  c->GstateRestore();
  EXPECT_STREQ(c->GetTag(ODL_TAG_COLOR), "spot");
  EXPECT_EQ(c->GetTag(ODL_TAG_STROKEADJUST), nullptr);
}

TEST(OdlRegistries, NothingIsRecordedWithoutTheBits) {
  Registering c(0);
  MessageLog log(c->Environment());
  c->DefColorant(1, "process", "Cyan", nullptr);
  EXPECT_EQ(c->GetColorantName(1), nullptr);
  EXPECT_EQ(c->GblDefScreen("x", 0, 0, nullptr), 0u);
  c->FlushHalftone(3);
  EXPECT_EQ(log.Count(3), 0);
}

TEST(OdlRegistries, OwnStatePipesTranslateHalftoneIds) {
  auto* consumer = ODL_ConsumerAddRef(new ODL_TBase(nullptr));
  const int32_t all = 8191;
  consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
  consumer->GblDefScreen("Taken", 10, 0, nullptr);  // the consumer's ids differ from the pipe's
  auto* pipe = static_cast<ODL_TPipe*>(ODL_ConsumerAddRef(new ODL_TPipe(ODL_ContextAddRef(consumer->Environment()))));
  const int32_t on = 1;
  pipe->Option("OWNGSTATE", &on, ODL_TYPE_BOOLEAN);
  pipe->Link(ODL_ConsumerAddRef(consumer));
  const uint32_t a = pipe->GblDefScreen("Dot", 100, 45, nullptr);
  const uint32_t b = pipe->GblDefScreen("Dot", 100, 45, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, 0u);
  // The consumer saw one definition.
  int defined = 0;
  uint32_t theirs = 0;
  for (size_t i = 0; i < consumer->State().halftones.size(); ++i)
    if (consumer->State().halftones[i].type == ODL_HT_SCREEN && consumer->State().halftones[i].frequency == 100) {
      ++defined;
      theirs = static_cast<uint32_t>(i + 1);
    }
  EXPECT_EQ(defined, 1);
  EXPECT_EQ(consumer->HalftoneUses(theirs), 1);
  consumer->DefColorant(2, "process", "Black", nullptr);
  pipe->DefColorant(2, "process", "Black", nullptr);
  pipe->DefHalftone(2, a);
  EXPECT_EQ(consumer->GetColorantScreenFrequency(2), 100);
  pipe->FlushHalftone(a);
  EXPECT_EQ(consumer->HalftoneUses(theirs), 1);
  pipe->FlushHalftone(a);
  EXPECT_EQ(consumer->HalftoneUses(theirs), 0);
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(consumer);
}

TEST(OdlRegistries, ColourInfoKeepsColorantsApartWhereTheComponentKeepsNoDefinitions) {
  // A consumer that registers nothing cannot name its colorants: a two-stop vignette from
  // Magenta 100 + Yellow 100 to Black 20 must still shade three channels, not fold them into one.
  ODL_TBase* c = ODL_ConsumerAddRef(new ODL_TBase(nullptr));
  c->DefColorant(2, "process", "Magenta", nullptr);
  c->DefColorant(3, "process", "Yellow", nullptr);
  c->DefColorant(4, "process", "Black", nullptr);
  ASSERT_EQ(c->GetColorantName(2), nullptr);
  const int32_t my[] = {2, 3, 0}, k[] = {4, 0};
  const double full[] = {100, 100}, fifth[] = {20};
  c->SetColor(1, my, full);
  c->SetColor(2, k, fifth);
  ZRMColorInfo info;
  ASSERT_TRUE(c->FillColorInfo(2, info));
  EXPECT_EQ(info.GetColor(1).colorants, (std::vector<int32_t>{2, 3, 0}));
  EXPECT_EQ(info.GetColor(2).colorants, (std::vector<int32_t>{4, 0}));

  ZRMGROVignetteSegment segment{ZRM_VIGSEG_LINEAR, 1, {0.5, 0, 0, 0}};
  const ZRMGROVignetteParams params(ZRM_VIG_PROFILE | ZRM_VIG_LINEAR, 0, 0, 0, 100, 100, 0, 100, 0,
                                    ZRM_VIGPROFILE_SEGMENTS, 2, 1, &segment, info);
  ZRMColorInfo outputs;
  double m[6] = {1, 0, 0, 1, 0, 0};
  std::unique_ptr<ZRMShading> shading(ZRMShadingFromGROVignetteParams(params, nullptr, outputs, m));
  ASSERT_NE(shading, nullptr);
  ASSERT_EQ(shading->GetNumberOfColorComponents(), 3);
  // Output j is colour j + 1 at 100 % of one colorant; the ends give each colorant's stop values.
  for (double t : {0.0, 1.0}) {
    std::vector<double> out(3);
    shading->EvalFunction(&t, out.data());
    std::map<int32_t, double> byColorant;
    for (int j = 0; j < 3; ++j) byColorant[outputs.GetColor(j + 1).colorants.at(0)] = out[static_cast<size_t>(j)];
    SCOPED_TRACE(t);
    EXPECT_NEAR(byColorant[2], t == 0 ? 1 : 0, 1e-6);
    EXPECT_NEAR(byColorant[3], t == 0 ? 1 : 0, 1e-6);
    EXPECT_NEAR(byColorant[4], t == 0 ? 0 : 0.2, 1e-6);
  }
  ODL_ConsumerRelease(c);
}

TEST(OdlRegistries, ColourInfoOfTheSlotsAndTheDeviceFormOfAShading) {
  Registering c;
  c->DefColorant(1, "process", "Cyan", nullptr);
  c->DefColorant(2, "Book", "Orange", nullptr);
  c->DefColorant(3, "Book", "Orange", nullptr);  // the same colorant under a second index
  const int32_t cyan[] = {1, 0}, orange[] = {3, 0}, mix[] = {1, 2, 0};
  const double full[] = {100}, half[] = {40, 60};
  c->SetColor(1, cyan, full);
  c->SetColor(2, orange, full);
  c->SetColor(3, mix, half);
  ZRMColorInfo info;
  ASSERT_TRUE(c->FillColorInfo(3, info));
  EXPECT_EQ(info.GetColor(1).colorants, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(info.GetColor(2).colorants, (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(info.GetColor(3).colorants, (std::vector<int32_t>{1, 3, 0}));  // Orange as the index met first
  EXPECT_EQ(info.GetColor(3).intensities, (std::vector<double>{40, 60, 0}));
  // Colour numbers beyond the slots cannot be read.
  ZRMColorInfo more;
  EXPECT_FALSE(c->FillColorInfo(ODL_COLOR_SLOTS + 1, more));

  // The device-space form of an axial shading of one component, under the pattern matrix.
  const double unit[] = {0, 1}, c0[] = {0}, c1[] = {1}, coords[] = {0, 0, 100, 0};
  ZRMFunction* f = new ZRMExponentialFunction(1, 1, unit, c0, c1);
  auto* axial = new ZRMAxialShading(1, coords, &f, 1);
  axial->SetExtend(true, true);
  const double m[6] = {2, 0, 0, 2, 10, 0};
  c->SetShadingColor(ZRM_ShadingAddRef(axial), m);
  ASSERT_NE(c->State().gs->deviceShading, nullptr);
  EXPECT_EQ(c->State().gs->deviceShading->GetVignetteType(), 0x10001);
  double p[6];
  c->State().gs->deviceShading->GetGeometry(p[0], p[1], p[2], p[3], p[4], p[5]);
  EXPECT_EQ(p[0], 10);   // the axis starts at the pattern matrix's origin ...
  EXPECT_EQ(p[4], 210);  // ... and ends 100 units along, times two
  // A saved state shares the form; a shading that cannot be expressed gives none.
  c->GstateSave();
  EXPECT_NE(c->State().gs->deviceShading, nullptr);
  axial->SetExtend(true, false);
  c->SetShadingColor(ZRM_ShadingAddRef(axial), m);
  EXPECT_EQ(c->State().gs->deviceShading, nullptr);
  c->GstateRestore();
  EXPECT_NE(c->State().gs->deviceShading, nullptr);  // the consumer holds the shading's references
}

TEST(OdlRegistries, SavedStatesKeepOnlyTheColourSlotsInUseAndTheRestReadFresh) {
  Registering c;
  c->DefColorant(1, "process", "Cyan", nullptr);
  const int32_t cyan[] = {1, 0};
  const double half[] = {50};
  c->SetColor(2, cyan, half);  // slots 1 and 2 in use
  c->GstateSave();
  int32_t n = -1;
  ASSERT_TRUE(c->GetColorComponentCount(2, &n));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(c->GetColorComponentCount(9, &n));  // never set: an empty colour
  EXPECT_EQ(n, 0);
  // A slot beyond those copied starts fresh when first written: an intensity of 100 % for a
  // defined colour.
  const int32_t colorants[] = {1, 0};
  const double full[] = {80};
  c->DefColor(4, colorants, full);
  c->SetIdxColor(9, 4);
  int32_t got[ODL_COLOR_ENTRIES + 1];
  double values[ODL_COLOR_ENTRIES + 1];
  ASSERT_TRUE(c->GetColorComponents(9, got, values));
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(values[0], 80);
  c->GstateRestore();
  ASSERT_TRUE(c->GetColorComponentCount(9, &n));
  EXPECT_EQ(n, 0);  // the restored state never had slot 9
  ASSERT_TRUE(c->GetColorComponents(2, got, values));
  EXPECT_EQ(values[0], 50);
}

// A new halftone takes the first free record after a pseudo-random start (rand() modulo the
// table size), wrapping round; the start record itself is not examined, so when it is the only
// free one the table doubles and the first new record is taken.
TEST(OdlRegistries, AFreeHalftoneRecordIsSearchedAfterAPseudoRandomStart) {
  Registering c;
  std::srand(11);
  const uint32_t start = static_cast<uint32_t>(std::rand() % 16);
  std::srand(11);
  const uint32_t first = c->GblDefScreen("Dot", 100, 0, nullptr);
  EXPECT_EQ(first, (start + 1) % 16 + 1);
  // Fill the other fifteen records; then release one and start the search on it.
  std::vector<uint32_t> ids = {first};
  for (int i = 1; i < 16; ++i) ids.push_back(c->GblDefScreen("Dot", 100 + i, 0, nullptr));
  std::sort(ids.begin(), ids.end());
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(ids[i], i + 1);
  const uint32_t released = 5;
  c->FlushHalftone(released);
  unsigned seed = 1;
  for (;; ++seed) {
    std::srand(seed);
    if (std::rand() % 16 == static_cast<int>(released - 1)) break;
  }
  std::srand(seed);
  EXPECT_EQ(c->GblDefScreen("Dot", 500, 0, nullptr), 17u);
  // Started on the record before it, the search passes the released record for the first
  // never-used one.
  for (;; ++seed) {
    std::srand(seed);
    if (std::rand() % 32 == static_cast<int>(released - 2)) break;
  }
  std::srand(seed);
  EXPECT_EQ(c->GblDefScreen("Dot", 600, 0, nullptr), 18u);
}
