// The colour processors: the classes and their answers, the ink-set registry, the options and
// their messages, the direct paths (gray to CMYK, equal ink sets, the colour-standards book
// recipe) and conversions of 8-bit planes through ICC processes of the test colour database
// against lcms2 on the same profiles and intent.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lcms2_tetrahedral.h"
#include "colour_test_support.h"
#include "odl/colorprocessor.h"
#include "tcms_base.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"

namespace fs = std::filesystem;

namespace {

const char* const kGhostscript = "/usr/share/color/icc/ghostscript/";

// The messages a recording controller received, one line each, with their levels counted.
std::string gMessages;
int32_t gErrors = 0;

int32_t Record(VURO_Object*, const char* module, const char* file, int32_t, int32_t level, const char* code,
               const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  gMessages += std::string(module) + " " + file + " " + code + " " + text + "\n";
  if (level >= 3) ++gErrors;
  return 0;
}

int32_t RecordSection(VURO_Object*, const char* text) {
  gMessages += std::string("section ") + text + "\n";
  return 1;
}
void EndSection(VURO_Object*, int32_t) {}

// A "Control" that records its messages and sections instead of printing them.
VURO_Class* RecordingControl() {
  static VURO_Class* cls = [] {
    VURO_Class* c = VURO_NewClass(VURO_ControlClass(), sizeof(VURO_Control), kVURO_ControlSlots * sizeof(VURO_Op));
    if (c) VURO_SetSlot(c, kVURO_CtlvErrorHand, Record);
    if (c) VURO_SetSlot(c, kVURO_CtlSectionBegin, RecordSection);
    if (c) VURO_SetSlot(c, kVURO_CtlSectionEnd, EndSection);
    return c;
  }();
  return cls;
}

// A processor with a recording controller.
class Processor {
 public:
  Processor() {
    gMessages.clear();
    gErrors = 0;
    VURO_Class* cls = ColorProcessorCDB_Class();
    p = cls ? VURO_New(cls) : nullptr;
    control = VURO_New(RecordingControl());
    if (p && control) CP_SetOption(p, "CONTROLLER", control, kVURO_Object);
  }
  ~Processor() {
    if (p) VURO_Destruct(p);
    if (control) VURO_Destruct(control);
  }
  std::string Text() { return gMessages; }
  bool Has(const std::string& part) { return gMessages.find(part) != std::string::npos; }
  int32_t Errors() { return gErrors; }

  VURO_Object* p = nullptr;
  VURO_Object* control = nullptr;
};

int32_t Register(VURO_Object* p, std::vector<const char*> books, std::vector<const char*> inks) {
  books.push_back(nullptr);
  inks.push_back(nullptr);
  return CP_RegisterInkSet(p, books.data(), inks.data());
}

void SetProc(VURO_Object* p, const char* option, int32_t id, const char* name) {
  ColorProcessorProcName record{id, name};
  CP_SetOption(p, option, &record, kVURO_Ptr);
}

class ColorProcessorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ColourDatabase::Open(); }
  static void TearDownTestSuite() { ColourDatabase::Close(); }
  void SetUp() override {
    if (!ColourDatabase::opened()) GTEST_SKIP() << "the test colour database does not open";
  }
};

}  // namespace

TEST(ColorProcessorClass, AnswersForItsNamesAndVersions) {
  VURO_Class* base = ColorProcessor_Class();
  VURO_Class* cdb = ColorProcessorCDB_Class();
  ASSERT_NE(base, nullptr);
  ASSERT_NE(cdb, nullptr);
  EXPECT_EQ(VURO_CompileVersion(base, "ColorProcessor"), 0x02030303u);
  EXPECT_EQ(VURO_CompileVersion(base, nullptr), 0x02030303u);
  EXPECT_EQ(VURO_CompileVersion(cdb, "ColorProcessor"), 0x02030303u);
  EXPECT_EQ(VURO_CompileVersion(base, "DOVUDI"), kVURO_RootVersion);
  char buffer[kVURO_TypeBuffer] = {};
  EXPECT_EQ(VURO_IsOfType(cdb, buffer), 1);
  EXPECT_STREQ(buffer, "ColorProcessor");
  EXPECT_EQ(VURO_IsA(cdb, "ColorProcessor"), 1);

  VURO_Object* plain = VURO_New(base);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(CP_GetName(plain), "Base");
  EXPECT_STREQ(CP_GetVersion(plain), "3.3");
  // The base keeps ink sets but converts nothing.
  const int32_t id = Register(plain, {"process"}, {"Black"});
  EXPECT_EQ(id, 1);
  const double in[1] = {50};
  double out[1] = {};
  EXPECT_EQ(CP_ConvertColor(plain, id, in, id, out), 1);
  uint8_t a = 1, b = 0;
  EXPECT_EQ(CP_ConvertInterleaved(plain, id, &a, id, &b, 1), 1);
  VURO_Destruct(plain);
}

// The shared processor: one instance for every holder, destroyed by the last release.
TEST(ColorProcessorClass, SharedProcessorIsCounted) {
  // The class records (and what a first instance makes once) stay for the process.
  ASSERT_NE(ColorProcessorCDB_Class(), nullptr);
  VURO_Destruct(VURO_New(ColorProcessorCDB_Class()));
  const int64_t live = VURO_LiveBlocks();
  VURO_Object* first = ColorProcessor_Get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(VURO_IsA(first, "ColorProcessor"), 1);
  EXPECT_STREQ(CP_GetVersion(first), "4.2");
  EXPECT_EQ(ColorProcessor_Get(), first);
  ColorProcessor_Release();
  EXPECT_STREQ(CP_GetVersion(first), "4.2");  // still held once
  ColorProcessor_Release();
  EXPECT_EQ(VURO_LiveBlocks(), live);
  ColorProcessor_Release();  // one too many changes nothing
  EXPECT_EQ(VURO_LiveBlocks(), live);
}

TEST(ColorProcessorClass, ClassifiesInkSets) {
  struct Case {
    std::vector<const char*> books, inks;
    int32_t kind;
  } cases[] = {
      {{"process"}, {"Black"}, kCP_KindGray},
      {{"PROCESS"}, {"black"}, kCP_KindGray},
      {{"$display", "$display", "$display"}, {"Red", "Green", "Blue"}, kCP_KindRGB},
      {{"$display", "$display", "$display"}, {"Blue", "Green", "Red"}, kCP_KindOther},
      {{"process", "process", "process", "process"}, {"Cyan", "Magenta", "Yellow", "Black"}, kCP_KindCMYK},
      {{"process", "process", "process", "process"}, {"Cyan", "Magenta", "Black", "Yellow"}, kCP_KindOther},
      {{"process"}, {"Cyan"}, kCP_KindOther},
      {{"wqz1000c"}, {"485"}, kCP_KindOther},
      {{}, {}, kCP_KindInvalid},
      {{"process", "process"}, {"Black"}, kCP_KindInvalid},
  };
  for (const Case& c : cases) {
    std::vector<const char*> books = c.books, inks = c.inks;
    books.push_back(nullptr);
    inks.push_back(nullptr);
    EXPECT_EQ(CP_ClassifyInkSet(books.data(), inks.data()), c.kind) << (c.books.empty() ? "" : c.books[0]);
  }
}

TEST_F(ColorProcessorTest, KeepsInkSetsByTheirColorants) {
  Processor x;
  ASSERT_NE(x.p, nullptr);
  EXPECT_STREQ(CP_GetName(x.p), "CDB");
  EXPECT_STREQ(CP_GetVersion(x.p), "4.2");
  // The standard ink sets, with their code pairs.
  ASSERT_NE(CP_GetInkSet(x.p, 1), nullptr);
  EXPECT_EQ(CP_GetInkSet(x.p, 1)->kind, kCP_KindGray);
  EXPECT_EQ(CP_GetInkSet(x.p, 2)->kind, kCP_KindRGB);
  EXPECT_EQ(CP_GetInkSet(x.p, 2)->codes[0], 255);
  EXPECT_EQ(CP_GetInkSet(x.p, 2)->codes[1], 0);
  EXPECT_EQ(CP_GetInkSet(x.p, 3)->kind, kCP_KindCMYK);
  EXPECT_EQ(CP_GetInkSet(x.p, 3)->codes[0], 0);
  EXPECT_EQ(CP_GetInkSet(x.p, 3)->codes[1], 255);
  EXPECT_EQ(CP_GetInkSet(x.p, 0), nullptr);
  EXPECT_EQ(CP_GetInkSet(x.p, 9), nullptr);

  EXPECT_EQ(Register(x.p, {"process"}, {"Black"}), 1);
  EXPECT_EQ(Register(x.p, {"PROCESS"}, {"black"}), 1);
  EXPECT_EQ(CP_GetInkSet(x.p, 1)->useCount, 3);
  EXPECT_EQ(CP_ReleaseInkSet(x.p, 1), 0);
  EXPECT_EQ(CP_ReleaseInkSet(x.p, 1), 0);

  const int32_t spot = Register(x.p, {"wqz1000c", "Book"}, {"485", "Gold"});
  EXPECT_EQ(spot, 4);
  EXPECT_EQ(Register(x.p, {"wqz1000c", "book"}, {"485", "GOLD"}), spot);
  EXPECT_EQ(CP_GetInkSet(x.p, spot)->codes[0], 0);
  EXPECT_EQ(CP_ReleaseInkSet(x.p, spot), 0);
  ASSERT_NE(CP_GetInkSet(x.p, spot), nullptr);
  const int32_t other = Register(x.p, {"Book"}, {"Silver"});
  EXPECT_EQ(other, 5);
  EXPECT_EQ(CP_ReleaseInkSet(x.p, spot), 0);
  EXPECT_EQ(CP_GetInkSet(x.p, spot), nullptr);
  // Ids of ink sets still registered are never handed out again; emptied ones are not reused
  // either.
  EXPECT_EQ(Register(x.p, {"Book"}, {"Copper"}), 6);
  EXPECT_EQ(CP_GetInkSet(x.p, other)->inks[0], std::string("Silver"));
  EXPECT_EQ(Register(x.p, {}, {}), 0);

  EXPECT_EQ(CP_ReleaseInkSet(x.p, spot), 1);
  EXPECT_TRUE(x.Has("Unable to release inkset 4."));

  // Equal ink sets: same kind and, for other kinds, the same colorants.
  const int32_t again = Register(x.p, {"Book"}, {"Silver"});
  EXPECT_EQ(again, other);
  EXPECT_EQ(CP_EqualInkSets(x.p, CP_GetInkSet(x.p, 3), CP_GetInkSet(x.p, 3)), 1);
  EXPECT_EQ(CP_EqualInkSets(x.p, CP_GetInkSet(x.p, 2), CP_GetInkSet(x.p, 3)), 0);
  EXPECT_EQ(CP_EqualInkSets(x.p, CP_GetInkSet(x.p, other), CP_GetInkSet(x.p, 6)), 0);
}

TEST_F(ColorProcessorTest, SimulationRows) {
  Processor x;
  const int32_t id = Register(x.p, {"Book", "Book"}, {"Silver", "Gold"});
  const char* names[] = {"Cyan", "Magenta", "", "Black", nullptr};
  const double values[] = {10, 20, 30, 40};
  CP_SetColorantSimulationData(x.p, id, 1, "process", names, values, 77);
  const ColorantSimulation& row = CP_GetInkSet(x.p, id)->simulations[1];
  EXPECT_STREQ(row.space, "process");
  ASSERT_NE(row.names, nullptr);
  EXPECT_STREQ(row.names[1], "Magenta");
  EXPECT_EQ(row.names[2], nullptr);  // counted up to the first empty name
  EXPECT_EQ(row.values[1], 20);
  EXPECT_EQ(row.datum, 77);
  CP_SetColorantSimulation(x.p, id, 1, "$display", names, values);
  EXPECT_STREQ(CP_GetInkSet(x.p, id)->simulations[1].space, "$display");
  EXPECT_EQ(CP_GetInkSet(x.p, id)->simulations[1].datum, 0);
  // Out of range: nothing happens.
  CP_SetColorantSimulation(x.p, id, 2, "process", names, values);
  CP_SetColorantSimulation(x.p, 0, 0, "process", names, values);
  CP_SetColorantSimulation(x.p, 99, 0, "process", names, values);
  EXPECT_EQ(CP_GetInkSet(x.p, id)->simulations[0].space, nullptr);
}

TEST_F(ColorProcessorTest, OptionsAndTheirMessages) {
  Processor x;
  auto* self = reinterpret_cast<ColorProcessorCDB*>(x.p);
  EXPECT_EQ(self->intent, 0);
  EXPECT_EQ(self->bookMode, 1);

  int32_t intent = -1;
  CP_SetOption(x.p, "RENDERINGINTENT", &intent, kVURO_Integer);
  EXPECT_EQ(intent, 1);
  EXPECT_EQ(self->intent, 1);

  struct Case {
    const char* name;
    void* value;
    int32_t kind;
    const char* message;
  } cases[] = {
      {"RENDERINGINTENT", nullptr, kVURO_Null, "Option <RENDERINGINTENT> has unsupported value type 0"},
      {"RENDERINGINTENT", nullptr, kVURO_Double, "Wrong value type (2) for option <RENDERINGINTENT>"},
      {"BLACKONBLACK", nullptr, kVURO_Integer, "Wrong value (0) for option <BLACKONBLACK>"},
      {"SOURCEPROC", nullptr, kVURO_String, "Wrong value type (3) for option <SOURCEPROC>"},
      {"DESTINATIONPROC", nullptr, kVURO_Ptr, "Wrong value (0) for option <DESTINATIONPROC>"},
      {"PROCLINK", nullptr, kVURO_Integer, "Wrong value type (1) for option <PROCLINK>"},
      {"USESTRATEGIES", nullptr, kVURO_Integer, "Wrong value type (1) for option <USESTRATEGIES>"},
      {"VELMORAINKS", nullptr, kVURO_Ptr, "Wrong value type (7) for option <VELMORAINKS>"},
      {"CONTROLLER", nullptr, kVURO_Object, "Wrong value (0) for option <CONTROLLER>"},
      {"CONTROLLER", nullptr, kVURO_Integer, "Wrong value type (1) for option <CONTROLLER>"},
  };
  for (const Case& c : cases) {
    CP_SetOption(x.p, c.name, c.value, c.kind);
    EXPECT_TRUE(x.Has(c.message)) << c.message;
  }
  EXPECT_EQ(self->intent, 1);  // unchanged by the refused values

  ColorProcessorProcName none{0, "crom_offs"};
  CP_SetOption(x.p, "SOURCEPROC", &none, kVURO_Ptr);
  EXPECT_TRUE(x.Has("Destination inkset id needs to be set"));
  ColorProcessorProcLink half{2, 0, "a", "b"};
  CP_SetOption(x.p, "PROCLINK", &half, kVURO_Ptr);
  EXPECT_TRUE(x.Has("Both source and destination inkset id needs to be set"));
  CP_SetOption(x.p, "PROCLINK", nullptr, kVURO_Ptr);
  EXPECT_TRUE(x.Has("Wrong value ((nil)) for option <PROCLINK>"));

  // "VELMORAINKS": the dictionary's "USEVELMORABOOK".
  VURO_Object* dict = VURO_New(VURO_DictClass());
  int32_t on = 1;
  VURO_DiPutStringKey(dict, &on, kVURO_Boolean, "USEVELMORABOOK");
  CP_SetOption(x.p, "VELMORAINKS", dict, kVURO_Object);
  EXPECT_EQ(self->bookMode, 3);
  VURO_DiPutIntStringKey(dict, 2, "USEVELMORABOOK");
  CP_SetOption(x.p, "VELMORAINKS", dict, kVURO_Object);
  EXPECT_EQ(self->bookMode, 2);
  VURO_DiPutDoubleStringKey(dict, 2.5, "USEVELMORABOOK");
  CP_SetOption(x.p, "VELMORAINKS", dict, kVURO_Object);
  EXPECT_EQ(self->bookMode, 2);
  EXPECT_TRUE(x.Has("Wrong value type (2) for option <VELMORAINKS>/<USEVELMORABOOK>"));
  // Handed over: the processor deletes the dictionary after use.
  CP_SetOption(x.p, "VELMORAINKS", dict, kVURO_ObjectCopy);

  // A handed-over pointer record is freed after use.
  auto* record = static_cast<ColorProcessorProcName*>(std::malloc(sizeof(ColorProcessorProcName)));
  *record = {3, "crom_offs"};
  CP_SetOption(x.p, "SOURCEPROC", record, kVURO_PtrCopy);
  // Names the processor does not know change nothing.
  EXPECT_EQ(CP_SetOption(x.p, "CONVERTMETHOD", &on, kVURO_Integer), 0);
}

TEST_F(ColorProcessorTest, AHandedOverControllerStaysWithTheProcessor) {
  VURO_Object* p = VURO_New(ColorProcessorCDB_Class());
  ASSERT_NE(p, nullptr);
  VURO_Object* control = VURO_New(RecordingControl());
  CP_SetOption(p, "CONTROLLER", control, kVURO_ObjectCopy);
  EXPECT_EQ(reinterpret_cast<ColorProcessor*>(p)->controller, control);
  gMessages.clear();
  EXPECT_EQ(CP_ReleaseInkSet(p, 42), 1);  // reported through the controller still alive
  EXPECT_NE(gMessages.find("CDB colorprocessor_cdbclass NOMNM Unable to release inkset 42."), std::string::npos);
  VURO_Destruct(p);  // deletes the controller with it
}

// The paths that need no colour-management object.
TEST_F(ColorProcessorTest, DirectPaths) {
  Processor x;
  // Gray to CMYK without process names: C = M = Y = 0 and K the gray byte.
  SetProc(x.p, "SOURCEPROC", 1, nullptr);
  struct Gray {
    uint8_t k;
  } grays[] = {{0}, {1}, {128}, {255}};
  for (const Gray& g : grays) {
    uint8_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(CP_ConvertInterleaved(x.p, 1, &g.k, 3, out, 1), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], g.k);
  }
  // Planes with strides.
  const uint8_t k[6] = {10, 0, 20, 0, 30, 0};
  uint8_t c[3], m[3], y[3], b[6] = {};
  const uint8_t* in[1] = {k};
  uint8_t* out[4] = {c, m, y, b};
  ASSERT_EQ(CP_ConvertPlanes(x.p, 1, in, 2, 3, out, 1, 3), 0);
  EXPECT_EQ(b[2], 30);

  // Equal spot ink sets (no process names): the planes are copied; 50 % becomes byte 128.
  const int32_t spot = Register(x.p, {"Book", "Book"}, {"Silver", "Gold"});
  const double percent[2] = {50, 100};
  double back[2] = {};
  ASSERT_EQ(CP_ConvertColor(x.p, spot, percent, spot, back), 0);
  EXPECT_NEAR(back[0], 128 * 100.0 / 255, 1e-12);
  EXPECT_NEAR(back[1], 100, 1e-12);
  const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  uint8_t copy[6] = {};
  ASSERT_EQ(CP_ConvertInterleaved(x.p, spot, pixels, spot, copy, 3), 0);
  EXPECT_EQ(0, std::memcmp(pixels, copy, 6));
  EXPECT_EQ(x.Errors(), 0);

  // Unknown ink sets fail.
  EXPECT_EQ(CP_ConvertInterleaved(x.p, 77, pixels, spot, copy, 3), 1);
  EXPECT_EQ(CP_ConvertColor(x.p, spot, percent, 0, back), 1);
}

// A spot ink set of colorants that are neither in the ink database nor simulated gets no
// process, so it cannot be converted: "Could not create CMS process from inks." and the CMS
// error, with result 1.
TEST_F(ColorProcessorTest, InksThatCannotBeMade) {
  Processor x;
  const int32_t spot = Register(x.p, {"No Such Book"}, {"Nothing"});
  const uint8_t in[1] = {200};
  uint8_t out[4] = {};
  EXPECT_EQ(CP_ConvertInterleaved(x.p, spot, in, 3, out, 1), 1);
  EXPECT_TRUE(x.Has("Could not create CMS process from inks."));
  EXPECT_TRUE(x.Has("CMS error : "));
  // A simulation row of another colour space is refused.
  const char* names[] = {"L", "a", "b", nullptr};
  const double values[] = {50, 0, 0};
  CP_SetColorantSimulation(x.p, spot, 0, "Lab", names, values);
  EXPECT_EQ(CP_ConvertInterleaved(x.p, spot, in, 3, out, 1), 1);
  EXPECT_TRUE(x.Has("Simulation colorspace must be Display or Process."));
}

// Spot colorants simulated in "process" and "$display", and a technical "None", build a
// process from their inks; a 0 % source gives paper white (no ink).
TEST_F(ColorProcessorTest, SimulatedInksBuildAProcess) {
  Processor x;
  const int32_t spot = Register(x.p, {"Book", "Book", "$technical"}, {"Silver", "Gold", "None"});
  const char* cmyk[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
  const char* rgb[] = {"Red", "Green", "Blue", nullptr};
  const double red[] = {0, 100, 100, 0};
  const double blue[] = {0, 0, 100};
  CP_SetColorantSimulation(x.p, spot, 0, "process", cmyk, red);
  CP_SetColorantSimulation(x.p, spot, 1, "$display", rgb, blue);
  const uint8_t in[9] = {0, 0, 0, 255, 0, 0, 0, 0, 255};
  uint8_t out[12] = {};
  ASSERT_EQ(CP_ConvertInterleaved(x.p, spot, in, 3, out, 3), 0) << x.Text();
  for (int k = 0; k < 4; ++k) EXPECT_LE(out[k], 2) << "paper, channel " << k;
  // The red simulation prints mostly magenta and yellow.
  EXPECT_GT(out[4 + 1], 128);
  EXPECT_GT(out[4 + 2], 128);
  EXPECT_LT(out[4 + 0], out[4 + 1]);
  // "None" adds no colour.
  for (int k = 0; k < 4; ++k) EXPECT_LE(out[8 + k], 2) << "None, channel " << k;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Links are made once per ink-set pair and kept; options that change how a pair converts drop
// them, equal values do not.
TEST_F(ColorProcessorTest, LinksAreCachedUntilAnOptionChangesThem) {
  Processor x;
  const uint8_t cmyk[4] = {10, 20, 30, 40};
  uint8_t rgb[3] = {};
  auto links = [&] { return Occurrences(x.Text(), "section Creating Proc Link"); };
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 2, rgb, 1), 0) << x.Text();
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 2, rgb, 1), 0);
  EXPECT_EQ(links(), 1u);
  int32_t black = 1;
  CP_SetOption(x.p, "BLACKONBLACK", &black, kVURO_Integer);
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 2, rgb, 1), 0);
  EXPECT_EQ(links(), 2u);
  CP_SetOption(x.p, "BLACKONBLACK", &black, kVURO_Integer);
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 2, rgb, 1), 0);
  EXPECT_EQ(links(), 2u);
  // Another destination process for RGB drops the links into RGB only.
  SetProc(x.p, "DESTINATIONPROC", 2, "calibrator");
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 2, rgb, 1), 0);
  EXPECT_EQ(links(), 3u);
  // RGB to CMYK takes the stored link of the default "PROCLINK" names ("scan" / "calib_crom"
  // of the test colour database) and makes no link of its own.
  const uint8_t white[3] = {255, 255, 255};
  uint8_t out[4] = {9, 9, 9, 9};
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 2, white, 3, out, 1), 0);
  EXPECT_TRUE(x.Has("section Retrieving Proc Link"));
  EXPECT_EQ(links(), 3u);
  for (uint8_t v : out) EXPECT_LE(v, 1);  // white paper
  // Without a destination process, gray converts by the copy again.
  SetProc(x.p, "DESTINATIONPROC", 3, nullptr);
  const uint8_t k = 77;
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 1, &k, 3, out, 1), 0);
  EXPECT_EQ(out[3], 77);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(links(), 3u);
}

// "USESTRATEGIES": conversions through colour strategies made from the process names. The
// strategy is prepared with the inks of the source ink set, which the test colour database does
// not hold for "process" Cyan to Black: the conversion reports the CMS error and fails, and
// nothing is cached, so that switching strategies off converts through the link again.
TEST_F(ColorProcessorTest, StrategiesPath) {
  Processor x;
  int32_t on = 1;
  CP_SetOption(x.p, "USESTRATEGIES", &on, kVURO_Boolean);
  SetProc(x.p, "SOURCEPROC", 3, "Offset CMYK");
  const uint8_t cmyk[8] = {0, 0, 0, 0, 0, 255, 255, 0};
  uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 3, out, 2), 1);
  EXPECT_TRUE(x.Has("section Creating Strategy (with source & destination processes)"));
  EXPECT_TRUE(x.Has("CMS error : "));
  EXPECT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 3, out, 2), 1);
  EXPECT_EQ(Occurrences(x.Text(), "section Creating Strategy"), 2u);  // tried again, not cached
  int32_t off = 0;
  CP_SetOption(x.p, "USESTRATEGIES", &off, kVURO_Boolean);
  ASSERT_EQ(CP_ConvertInterleaved(x.p, 3, cmyk, 3, out, 2), 0);
  for (int k = 0; k < 4; ++k) EXPECT_LE(out[k], 13) << "paper " << k;
  EXPECT_GT(out[5] + out[6], 300);
}

// ---------------------------------------------------------------- against lcms2

namespace {

std::vector<uint8_t> Grid(int channels, int levels) {
  int n = 1;
  for (int i = 0; i < channels; ++i) n *= levels;
  std::vector<uint8_t> v(size_t(n) * size_t(channels));
  for (int i = 0; i < n; ++i)
    for (int k = 0, r = i; k < channels; ++k, r /= levels)
      v[size_t(i) * size_t(channels) + size_t(k)] = uint8_t(std::lround(255.0 * (r % levels) / (levels - 1)));
  return v;
}

cmsUInt32Number Format(int channels) { return channels == 4 ? TYPE_CMYK_8 : channels == 3 ? TYPE_RGB_8 : TYPE_GRAY_8; }

// lcms2's transform of the same pixels between the profiles, its three-input tables interpolated by
// tetrahedra as the colour management interpolates them (lcms2_tetrahedral.h).
std::vector<uint8_t> Lcms2(const std::string& from, int in, const std::string& to, int out,
                           const std::vector<uint8_t>& pixels, cmsUInt32Number intent, cmsUInt32Number flags) {
  const cmsContext tetrahedral = qx_test::Lcms2TetrahedralContext();
  cmsHPROFILE a = cmsOpenProfileFromFileTHR(tetrahedral, from.c_str(), "r");
  cmsHPROFILE b = cmsOpenProfileFromFileTHR(tetrahedral, to.c_str(), "r");
  std::vector<uint8_t> result;
  if (a && b) {
    cmsHTRANSFORM t =
        cmsCreateTransformTHR(tetrahedral, a, Format(in), b, Format(out), intent, flags | cmsFLAGS_HIGHRESPRECALC);
    if (t) {
      const size_t n = pixels.size() / size_t(in);
      result.resize(n * size_t(out));
      cmsDoTransform(t, pixels.data(), result.data(), cmsUInt32Number(n));
      cmsDeleteTransform(t);
    }
  }
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
  return result;
}

// lcms2's relative colorimetric answer with black point compensation from a CMYK profile into
// one whose relative colorimetric back table takes CIELAB, with both tables evaluated as lcms2
// evaluates the tags themselves (a table of three inputs by tetrahedra; lcms2's transforms switch
// a CIELAB back table to trilinear interpolation). Empty when the profiles have no such tables.
std::vector<uint8_t> Lcms2Tables(const std::string& from, int in, const std::string& to, int out,
                                 const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> result;
  cmsHPROFILE a = cmsOpenProfileFromFile(from.c_str(), "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(to.c_str(), "r");
  // A table's CIELAB encoding: lut16 tables in the version 2 one, the others in the 8-bit one.
  auto encoding = [](cmsHPROFILE p, cmsTagSignature tag, double* l, double* ab) {
    uint8_t kind[4] = {};
    if (cmsReadRawTag(p, tag, kind, 4) < 4) return false;
    const bool legacy = std::memcmp(kind, "mft2", 4) == 0;
    *l = legacy ? 100.390625 : 100.0;
    *ab = legacy ? 65535.0 / 256 : 255.0;
    return std::memcmp(kind, "mft2", 4) == 0 || std::memcmp(kind, "mft1", 4) == 0;
  };
  double la = 0, aba = 0, lb = 0, abb = 0;
  cmsCIEXYZ blackIn{}, blackOut{};
  if (a && b && cmsGetPCS(a) == cmsSigLabData && cmsGetPCS(b) == cmsSigLabData && cmsIsTag(a, cmsSigAToB1Tag) &&
      cmsIsTag(b, cmsSigBToA1Tag) && encoding(a, cmsSigAToB1Tag, &la, &aba) && encoding(b, cmsSigBToA1Tag, &lb, &abb) &&
      cmsDetectBlackPoint(&blackIn, a, INTENT_RELATIVE_COLORIMETRIC, 0)) {
    cmsDetectDestinationBlackPoint(&blackOut, b, INTENT_RELATIVE_COLORIMETRIC, 0);
    const auto* forward = static_cast<const cmsPipeline*>(cmsReadTag(a, cmsSigAToB1Tag));
    const auto* back = static_cast<const cmsPipeline*>(cmsReadTag(b, cmsSigBToA1Tag));
    if (forward && back && int(cmsPipelineInputChannels(forward)) == in &&
        int(cmsPipelineOutputChannels(back)) == out) {
      const cmsCIEXYZ* white = cmsD50_XYZ();
      const double bin[3] = {blackIn.X, blackIn.Y, blackIn.Z}, bout[3] = {blackOut.X, blackOut.Y, blackOut.Z};
      const double w[3] = {white->X, white->Y, white->Z};
      const size_t n = pixels.size() / size_t(in);
      result.resize(n * size_t(out));
      for (size_t i = 0; i < n; ++i) {
        float device[16], encoded[3];
        for (int k = 0; k < in; ++k) device[k] = float(pixels[i * size_t(in) + size_t(k)] / 255.0);
        cmsPipelineEvalFloat(device, encoded, forward);
        cmsCIELab lab{encoded[0] * la, encoded[1] * aba - 128, encoded[2] * aba - 128};
        cmsCIEXYZ xyz;
        cmsLab2XYZ(nullptr, &xyz, &lab);
        double v[3] = {xyz.X, xyz.Y, xyz.Z};
        for (int k = 0; k < 3; ++k) {
          const double t = bin[k] - w[k];
          v[k] = (bout[k] - w[k]) / t * v[k] - w[k] * (bout[k] - bin[k]) / t;
        }
        const cmsCIEXYZ moved{v[0], v[1], v[2]};
        cmsXYZ2Lab(nullptr, &lab, &moved);
        const float asked[3] = {float(std::clamp(lab.L / lb, 0.0, 1.0)),
                                float(std::clamp((lab.a + 128) / abb, 0.0, 1.0)),
                                float(std::clamp((lab.b + 128) / abb, 0.0, 1.0))};
        float values[16];
        cmsPipelineEvalFloat(asked, values, back);
        for (int k = 0; k < out; ++k)
          result[i * size_t(out) + size_t(k)] = uint8_t(std::lround(std::clamp(values[k] * 255.0, 0.0, 255.0)));
      }
    }
  }
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
  return result;
}

// Which pixels lie beyond what the destination reproduces, judged by lcms2 alone: the source's
// colour (relative colorimetric) is moved by black point compensation as lcms2 moves it (per
// component of XYZ, from the source's black point to the destination's); a colour that comes out
// with a negative component is darker than any colour the destination makes, and one whose
// separation by lcms2 prints back more than 2 dE76 from it lies outside the destination's gamut.
std::vector<bool> BeyondTheDestination(const std::string& from, int in, const std::string& to, int out,
                                       const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& separation) {
  const size_t n = pixels.size() / size_t(in);
  std::vector<bool> beyond(n, true);
  cmsHPROFILE a = cmsOpenProfileFromFile(from.c_str(), "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(to.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM forward = nullptr, back = nullptr;
  if (a && b && lab) {
    forward = cmsCreateTransform(a, Format(in), lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    back = cmsCreateTransform(b, Format(out), lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  }
  cmsCIEXYZ blackIn{}, blackOut{};
  if (forward && back && cmsDetectBlackPoint(&blackIn, a, INTENT_RELATIVE_COLORIMETRIC, 0)) {
    // A screen's black point is no light at all (the detection answers false then).
    cmsDetectDestinationBlackPoint(&blackOut, b, INTENT_RELATIVE_COLORIMETRIC, 0);
    const cmsCIEXYZ* white = cmsD50_XYZ();
    const double bin[3] = {blackIn.X, blackIn.Y, blackIn.Z}, bout[3] = {blackOut.X, blackOut.Y, blackOut.Z};
    const double w[3] = {white->X, white->Y, white->Z};
    std::vector<cmsCIELab> asked(n), printed(n);
    cmsDoTransform(forward, pixels.data(), asked.data(), cmsUInt32Number(n));
    cmsDoTransform(back, separation.data(), printed.data(), cmsUInt32Number(n));
    for (size_t i = 0; i < n; ++i) {
      cmsCIEXYZ xyz;
      cmsLab2XYZ(nullptr, &xyz, &asked[i]);
      double v[3] = {xyz.X, xyz.Y, xyz.Z};
      bool negative = false;
      for (int k = 0; k < 3; ++k) {
        const double t = bin[k] - w[k];
        v[k] = (bout[k] - w[k]) / t * v[k] - w[k] * (bout[k] - bin[k]) / t;
        negative = negative || v[k] < 0;
      }
      if (negative) continue;
      const cmsCIEXYZ moved{v[0], v[1], v[2]};
      cmsCIELab target;
      cmsXYZ2Lab(nullptr, &target, &moved);
      beyond[i] = cmsDeltaE(&target, &printed[i]) > 2.0;
    }
  }
  if (forward) cmsDeleteTransform(forward);
  if (back) cmsDeleteTransform(back);
  if (lab) cmsCloseProfile(lab);
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
  return beyond;
}

// Converts grids of every case through the processor at its rendering intent and through
// lcms2 at the same intent; the largest difference in levels, per case, must stay within the
// bound. The processor's gray is an amount of black ink, lcms2's a luminance: the gray input is
// inverted for lcms2.
struct Agreement {
  double within;  // least share of the output bytes within two levels of lcms2's
  double mean;    // largest mean difference in levels
};
// The pixels of a comparison compared apart from the others, with bounds of their own: those
// beyond the destination (BeyondTheDestination) and, with `byBlack`, those of a four-ink source
// whose black is neither none nor full (between the nodes of the source table's black axis).
struct Apart {
  Agreement beyond;
  Agreement between;
  bool byBlack;
};
// With processLinks, RGB to CMYK goes through a link the processor makes from the processes at
// its intent, like the other cases, instead of the stored default link of the test colour
// database ("scan" / "calib_crom", made without black point compensation).
// Only the cases whose bit (1 << case) is set in `which` are compared.
// With `apart`, the pixels it names are compared apart (per case), and `bounds` serve the others.
void CompareWithLcms2(int32_t intent, cmsUInt32Number peerIntent, cmsUInt32Number peerFlags,
                      const Agreement (&bounds)[4], bool processLinks = false, unsigned which = 0xF,
                      const Apart (*apart)[4] = nullptr) {
  const std::string gs = kGhostscript;
  const std::string srgb = "/usr/share/color/icc/colord/sRGB.icc";
  const std::string offset = std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/offset_cmyk.icc";
  if (!fs::exists(gs + "default_cmyk.icc") || !fs::exists(srgb)) GTEST_SKIP() << "profiles not installed";
  struct Case {
    const char* what;
    int32_t source, destination;
    const char* sourceProcess;  // null: the processor's default
    std::string from, to;
    int in, out, levels;
  } cases[] = {
      {"CMYK to CMYK", 3, 3, "Offset CMYK", offset, gs + "default_cmyk.icc", 4, 4, 9},
      {"CMYK to RGB", 3, 2, nullptr, gs + "default_cmyk.icc", srgb, 4, 3, 9},
      {"RGB to CMYK", 2, 3, nullptr, srgb, gs + "default_cmyk.icc", 3, 4, 17},
      {"gray to CMYK", 1, 3, nullptr, gs + "default_gray.icc", gs + "default_cmyk.icc", 1, 4, 256},
  };
  for (size_t at = 0; at < 4; ++at) {
    if (!(which & (1u << at))) continue;
    const Case& c = cases[at];
    const Agreement& bound = bounds[at];
    SCOPED_TRACE(c.what);
    Processor x;
    CP_SetOption(x.p, "RENDERINGINTENT", &intent, kVURO_Integer);
    if (c.sourceProcess) SetProc(x.p, "SOURCEPROC", c.source, c.sourceProcess);
    if (processLinks && c.source == 2) {
      ColorProcessorProcLink fromProcesses{2, c.destination, nullptr, nullptr};
      CP_SetOption(x.p, "PROCLINK", &fromProcesses, kVURO_Ptr);
    }
    const std::vector<uint8_t> in = Grid(c.in, c.levels);
    const int32_t n = int32_t(in.size() / size_t(c.in));
    std::vector<uint8_t> ours(size_t(n) * size_t(c.out));
    // As planes of a planar image, so that the plane path and its strides are the ones used.
    std::vector<std::vector<uint8_t>> planesIn(size_t(c.in), std::vector<uint8_t>(size_t(n)));
    std::vector<std::vector<uint8_t>> planesOut(size_t(c.out), std::vector<uint8_t>(size_t(n)));
    std::vector<const uint8_t*> from;
    std::vector<uint8_t*> to;
    for (int k = 0; k < c.in; ++k) {
      for (int32_t i = 0; i < n; ++i) planesIn[size_t(k)][size_t(i)] = in[size_t(i) * size_t(c.in) + size_t(k)];
      from.push_back(planesIn[size_t(k)].data());
    }
    for (int k = 0; k < c.out; ++k) to.push_back(planesOut[size_t(k)].data());
    ASSERT_EQ(CP_ConvertPlanes(x.p, c.source, from.data(), 1, c.destination, to.data(), 1, n), 0) << x.Text();
    for (int k = 0; k < c.out; ++k)
      for (int32_t i = 0; i < n; ++i) ours[size_t(i) * size_t(c.out) + size_t(k)] = planesOut[size_t(k)][size_t(i)];
    std::vector<uint8_t> peerIn = in;
    if (c.in == 1)
      for (uint8_t& v : peerIn) v = uint8_t(255 - v);
    std::vector<uint8_t> peer = apart ? Lcms2Tables(c.from, c.in, c.to, c.out, peerIn) : std::vector<uint8_t>();
    if (peer.empty()) peer = Lcms2(c.from, c.in, c.to, c.out, peerIn, peerIntent, peerFlags);
    ASSERT_EQ(peer.size(), ours.size());
    // Group of each pixel: 0 the others, 1 between the black nodes, 2 beyond the destination.
    std::vector<int> group(size_t(n), 0);
    if (apart) {
      const std::vector<bool> beyond = BeyondTheDestination(c.from, c.in, c.to, c.out, peerIn, peer);
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t black = in[size_t(i) * size_t(c.in) + size_t(c.in - 1)];
        group[size_t(i)] = beyond[size_t(i)] ? 2 : (*apart)[at].byBlack && c.in == 4 && black != 0 && black != 255;
      }
    }
    static const char* const kGroups[3] = {"", ", black between the source table's nodes", ", beyond the destination"};
    for (int g = 0; g < 3; ++g) {
      int worst = 0;
      size_t within = 0, bytes = 0;
      double sum = 0;
      for (size_t i = 0; i < ours.size(); ++i) {
        if (group[i / size_t(c.out)] != g) continue;
        const int d = std::abs(int(ours[i]) - int(peer[i]));
        worst = std::max(worst, d);
        within += d <= 2;
        sum += d;
        ++bytes;
      }
      if (g > 0 && bytes == 0) continue;
      ASSERT_GT(bytes, 0u);
      const double share = double(within) / double(bytes), mean = sum / double(bytes);
      std::printf(
          "[ peer   ] %s, intent %d%s: %.2f %% of the bytes within two levels of lcms2, mean %.2f, worst %d"
          " (%zu pixels)\n",
          c.what, intent, kGroups[g], 100 * share, mean, worst, bytes / size_t(c.out));
      const Agreement& b = g == 0 ? bound : g == 1 ? (*apart)[at].between : (*apart)[at].beyond;
      EXPECT_GE(share, b.within) << kGroups[g];
      EXPECT_LE(mean, b.mean) << kGroups[g];
    }
    // Interleaved pixels give the same bytes as the planes.
    std::vector<uint8_t> interleaved(ours.size());
    ASSERT_EQ(CP_ConvertInterleaved(x.p, c.source, in.data(), c.destination, interleaved.data(), n), 0);
    EXPECT_EQ(interleaved, ours);
  }
}

}  // namespace

// Intent 2: the links are made without black point compensation, and the colour management
// renders ICC processes from their colorimetric tables, so they are compared with lcms2's
// relative colorimetric transforms. Most bytes agree within two levels; the largest
// differences are colours out of the destination's gamut (clipped, or separated through the
// profile's B2A tables differently), the paper of the offset profile (12 levels of cyan where
// lcms2 gives no ink) and the black generation of the darkest neutrals. The bounds are the
// measured agreement with a little room.
TEST_F(ColorProcessorTest, IccConversionsAgreeWithLcms2) {
  const Agreement bounds[4] = {{0.80, 1.6}, {0.99, 0.5}, {0.70, 2.5}, {0.70, 2.0}};
  CompareWithLcms2(2, INTENT_RELATIVE_COLORIMETRIC, 0, bounds);
}

// Intent 0, relative colorimetric: the processor's links compensate the black point (the last
// switch of a new link is on for intents 0 and 3), and RGB to CMYK goes through a link made from
// the processes. The black points follow lcms2's detection (the press's black is L* 16.5, as
// lcms2 takes it). Into the press from RGB and gray, the link's table was what kept the two
// apart: the accurate printer links of three or fewer inputs into four inks take the "accupri4"
// grid of the colour database's configuration, 8 nodes per input by default, which gave 82.4 %
// (RGB) and 92.6 % (gray) of the bytes within two levels; the colour database's configuration
// now asks for 29 nodes (RGB 99.3 %, mean 0.43; gray 100 %; 25 nodes gave 98.99 %, the bytes
// apart lying where the press's back table saturates yellow between the link's nodes). Asked:
// 99 % within two levels and a mean of half a level.
//
// The press's back tables (lut16, CIELAB connection space) are interpolated by tetrahedra, as
// every three-input table of those tags is here; lcms2 switches the back tables of a CIELAB
// profile to trilinear interpolation, so the peer takes the tetrahedral plug-in of
// lcms2_tetrahedral.h and computes the same colour the same way.
TEST_F(ColorProcessorTest, RelativeIccConversionsIntoThePressAgreeWithLcms2) {
  const Agreement bounds[4] = {{0.99, 0.5}, {0.99, 0.5}, {0.99, 0.5}, {0.99, 0.5}};
  CompareWithLcms2(0, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION, bounds, true, 0xC);
}

// The same from CMYK, against lcms2's unoptimised answer; into the press, with both profiles'
// tables evaluated as lcms2 evaluates the tags themselves (Lcms2Tables), since the processor
// interpolates a CIELAB back table by tetrahedra too. Links between four-ink processes take the
// "accupri3" grid of the colour database's configuration, now 17 nodes (10 gave 98.4 % of the
// bytes within two levels below, and 88.9 % between the black nodes). Asked of every colour the
// destination reproduces: 99 % within two levels and a mean of half a level (measured: CMYK to
// CMYK 99.7 %, mean 0.36; CMYK to RGB 99.9 %, mean 0.38). Compared apart, with the measured
// agreement and a little room:
// - CMYK to CMYK, a black neither none nor full (94.8 %, mean 0.78, worst 13 levels): the offset
//   profile's forward table has 5 nodes per ink; the processor interpolates its cells of four
//   inputs by the 24 simplices of the cell's main diagonal, lcms2 by tetrahedra of the three
//   colour inks at the two black nodes around the colour and linearly between them. The two agree
//   where the black lies on a node (none or full), and those colours are held to the first bounds.
// - Colours beyond the destination (BeyondTheDestination; CMYK to CMYK 95.9 %, mean 0.50, worst 9;
//   CMYK to RGB 92.9 %, mean 0.84, worst 26): black point compensation moves the colours a press
//   prints darker than its black point (L* 16.5 for the default CMYK profile, whose four full inks
//   give 11.8) below the destination's black; the processor takes the compensated XYZ to CIELAB
//   with a negative component counting as none, so that they lose what those components carry
//   (full black and magenta: red 21 on the screen, lcms2 35), where lcms2 carries the negative
//   XYZ through the screen's matrix and clips each channel afterwards.
TEST_F(ColorProcessorTest, RelativeIccConversionsFromCmykAgreeWithLcms2) {
  const Agreement bounds[4] = {{0.99, 0.5}, {0.99, 0.5}, {0.99, 0.5}, {0.99, 0.5}};
  const Apart apart[4] = {{{0.94, 0.6}, {0.93, 0.9}, true}, {{0.91, 1.0}, {}, false}, {}, {}};
  CompareWithLcms2(0, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE, bounds, true,
                   0x3, &apart);
}
