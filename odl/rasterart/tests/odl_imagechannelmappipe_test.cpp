// The image channel-map pipe in front of a consumer that writes what reaches it as lines:
// process, spot, build and text targets, shared process colorants, the alpha plan and the image
// colorant of one-component images; spot targets come from the swatches of a host document.
#include "rasterart/odl_imagechannelmappipe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "zrw_suites.h"

namespace {

// Six significant digits hide float noise: double(0.1f) * 100 is slightly above 10 but prints as
// "10", so numbers can be compared as text.
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The overrides append one line per call to a single vector, so a test checks the calls and their
// order together. DefColorant and SetColor also go on to the ODL_TNull base; the simulation, image
// and data calls end here.
class Lines : public ODL_TNull {
 public:
  explicit Lines(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    lines.push_back("DefColorant " + std::to_string(index) + " " + (kind ? kind : "") + "/" + (name ? name : ""));
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  // Reads exactly four names and four values, with no count or terminator to stop it, so a caller
  // must supply all four components.
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override {
    std::string line = "Simulation " + std::to_string(index) + " " + simulation;
    for (int i = 0; i < 4; ++i) line += std::string(" ") + names[i] + "=" + Num(values[i]);
    lines.push_back(line);
  }
  // The first 0 in the colorant list ends it, whatever the values hold: {1, 2, 0} with {10, 20, 0}
  // is written as "1@10 2@20".
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    std::string line = "SetColor " + std::to_string(number);
    for (int i = 0; colorants[i]; ++i) line += " " + std::to_string(colorants[i]) + "@" + Num(values[i]);
    lines.push_back(line);
    ODL_TNull::SetColor(number, colorants, values);
  }
  // Answers 0 and copies the offered alpha into the request. If the pipe has taken the alpha plane
  // away, the value copied is "no alpha", which lets a test see whether the producer's own request
  // still names the plane.
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints*) override {
    std::string line = "Image planes " + std::to_string(planes) + " alpha " + std::to_string(offered->alpha);
    // An image may come without a colour list; its line then ends after the alpha value.
    if (offered->colorIndex)
      for (uint32_t k = 0; k < planes; ++k) line += " " + std::to_string(offered->colorIndex[k]);
    lines.push_back(line);
    if (requested) requested->alpha = offered->alpha;
    return 0;
  }
  // Just the length is recorded, so the tests prove how much of the data gets through, not which
  // bytes.
  void Binary(int64_t length, const void*) override { lines.push_back("Binary " + std::to_string(length)); }
  std::vector<std::string> lines;
};

// The fixture keeps one reference each to the environment, the sink and the pipe, and adds another
// before handing the environment or the sink on. That keeps `sink->lines` readable for the whole
// test.
class MapPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<Lines*>(ODL_ConsumerAddRef(new Lines(ODL_ContextAddRef(env))));
  }
  void TearDown() override {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // `names` is read in groups of four: source book, source name, target book, target name. `tints`
  // holds one factor per group, as a fraction; with none given, values pass at full strength. The
  // previous pointer is simply overwritten, so a test that calls this twice must release the first
  // pipe itself.
  ODL_TImageChannelMapPipe* Make(std::vector<std::string> names, std::vector<double> tints = {}) {
    pipe = NewImageChannelMapPipe(ODL_ContextAddRef(env), std::move(names), std::move(tints));
    pipe->Link(ODL_ConsumerAddRef(sink));
    return pipe;
  }
  // Sets a colour made of one colorant, with the closing 0 that SetColor needs to find the end of
  // the list.
  void One(int32_t number, int32_t colorant, double tint) {
    const int32_t c[2] = {colorant, 0};
    const double v[2] = {tint, 0};
    pipe->SetColor(number, c, v);
  }
  // Offers one row of 8-bit data. `planes` includes the alpha plane, so 2 planes with alpha mean
  // one colour plane, and a row holds planes * columns bytes. Without a `requested` argument a
  // local request with the same alpha is used and its result is lost.
  int32_t Image(uint32_t planes, int32_t alpha, uint32_t columns, const uint32_t* colours,
                RequestedDataMode* requested = nullptr) {
    const double m[6] = {1, 0, 0, 1, 0, 0};
    OfferedDataMode offered{1, columns, 8, alpha, ODL_LINE_INTERLEAVED, ODL_BASIC, colours};
    RequestedDataMode own{};
    own.alpha = alpha;
    return pipe->ObjectImage(1, "image", ODL_SINGLE_TONE, m, planes, 1, 1, &offered, requested ? requested : &own,
                             nullptr);
  }
  ODL_TEnvironment* env = nullptr;
  Lines* sink = nullptr;
  ODL_TImageChannelMapPipe* pipe = nullptr;
};

}  // namespace

// Names are equal in full, with case counting, or when they agree over the first 31 characters and
// both reach that length. Forty letters therefore match their 31-letter cut in either order, while
// 30 letters are too few to count as a cut.
TEST(InkNames, MatchInFullOrByTheirHostLength) {
  const std::string forty(40, 'k'), cut(31, 'k'), thirty(30, 'k');
  struct Case {
    std::string a, b;
    bool match;
  } cases[] = {
      {"Reflex Blue", "Reflex Blue", true},
      {"Reflex Blue", "Reflex blue", false},
      {forty, cut, true},
      {cut, forty, true},
      {forty, thirty, false},
      {forty, forty + "x", true},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(InkNamesMatch(c.a.c_str(), c.b.c_str()), c.match) << c.a << " | " << c.b;
}

// Magenta and Yellow both lead to Cyan, so the sink sees one definition, number 1, and colour 4
// made from source 2 arrives as colorant 1. Black has no group of its own and passes under its own
// name as number 3; number 2 never reaches the sink.
TEST_F(MapPipe, ProcessTargetsShareOneColorantDefinedOnce) {
  Make({"process", "Magenta", "process", "Cyan", "process", "Yellow", "process", "Cyan"});
  EXPECT_STREQ(pipe->ClassName(), "ODL_TImageChannelMapPipe");
  pipe->DefColorant(1, "process", "Magenta", nullptr);
  pipe->DefColorant(2, "", "Yellow", nullptr);  // an empty book matches any source book
  pipe->DefColorant(3, "process", "Black", nullptr);
  // A source defined twice keeps its first outputs.
  pipe->DefColorant(1, "process", "Magenta", nullptr);
  One(4, 2, 60);
  EXPECT_EQ(sink->lines,
            (std::vector<std::string>{"DefColorant 1 process/Cyan", "DefColorant 3 process/Black", "SetColor 4 1@60"}));
  ASSERT_NE(pipe->Outputs(2), nullptr);
  EXPECT_EQ(pipe->Outputs(1)->front().colorant, pipe->Outputs(2)->front().colorant);
  // A repeated definition must not add a second output, or each colour of that source would print
  // the ink twice.
  EXPECT_EQ(pipe->Outputs(1)->size(), 1u);
}

// The four numbers in the target text are percentages, multiplied by the group's tint and by the
// colour's value: Magenta gives 1.0 * 0.5 * 50% = 0.25 and Yellow 1.0 * 0.5 * 100% = 0.5. Inks at
// zero are still defined and still listed.
TEST_F(MapPipe, CMYKTextTargetsBecomeFourTintedOutputs) {
  Make({"process", "Magenta", "", "CMYK 0,50,100,0"}, {0.5});
  pipe->DefColorant(2, "process", "Magenta", nullptr);
  One(7, 2, 1.0);
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 process/Cyan", "DefColorant 2 process/Magenta",
                                                   "DefColorant 3 process/Yellow", "DefColorant 4 process/Black",
                                                   "SetColor 7 1@0 2@0.25 3@0.5 4@0"}));
  // A colour of several colorants and an unmapped one pass unchanged.
  sink->lines.clear();
  // Colorant 2 has four outputs by now, yet within a list of two it keeps its number: the mapping
  // applies to colours of a single colorant.
  const int32_t two[3] = {1, 2, 0};
  const double v[3] = {10, 20, 0};
  pipe->SetColor(8, two, v);
  One(9, 33, 50);
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"SetColor 8 1@10 2@20", "SetColor 9 33@50"}));
}

// A target that is neither process, text nor a known swatch goes out under its own book and name,
// without a simulation. The tint still applies: 50 * 0.8 = 40. Source 6 matches no group and keeps
// its name, but is renumbered to 2.
TEST_F(MapPipe, UnknownTargetsPassAsPlainColorantsAndResetStartsAgain) {
  Make({"velmora", "Rubine", "designer", "Nowhere"}, {0.8});
  pipe->DefColorant(5, "velmora", "Rubine", nullptr);
  pipe->DefColorant(6, "velmora", "Other", nullptr);
  One(1, 5, 50);
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 designer/Nowhere", "DefColorant 2 velmora/Other",
                                                   "SetColor 1 1@40"}));
  EXPECT_EQ(pipe->NextColorant(), 3);
  // After Reset numbering starts at 1 again and sources have no outputs until they are defined
  // anew; Outputs reports this as null.
  pipe->Reset();
  EXPECT_EQ(pipe->NextColorant(), 1);
  EXPECT_EQ(pipe->Outputs(5), nullptr);
  // Colorant 64 clears the process numbers and stands for itself.
  pipe->DefColorant(64, "process", "Cyan", nullptr);
  EXPECT_EQ(sink->lines.back(), "DefColorant 1 process/Cyan");
  EXPECT_EQ(pipe->Outputs(64)->front().colorant, 1);
}

// A "None" target removes the alpha plane. With 3 columns, a row is 3 colour bytes followed by 3
// alpha bytes, so 6 bytes become 3.
TEST_F(MapPipe, AlphaDroppedShortensEveryRow) {
  Make({"$technical", "Mask", "$technical", "None"});
  pipe->DefColorant(1, "process", "Black", nullptr);
  const uint32_t colours[2] = {1, 0};
  RequestedDataMode requested{};
  requested.alpha = ODL_ALPHA_NORMAL;
  EXPECT_EQ(Image(2, ODL_ALPHA_NORMAL, 3, colours, &requested), 0);
  // The producer is still asked for the plane it sends; the pipe cuts it off.
  EXPECT_EQ(requested.alpha, ODL_ALPHA_NORMAL);
  pipe->Binary(6, "abcdef");
  pipe->Binary(2, "ab");  // shorter than the plane's row: nothing is left
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 process/Black", "Image planes 1 alpha 0 1",
                                                   "Binary 3", "Binary 0"}));
  // The next image without alpha keeps its rows.
  sink->lines.clear();
  // The cut belongs to one image. If it were carried over, these 3 bytes would shrink to 0.
  Image(1, ODL_ALPHA_NONE, 3, colours);
  pipe->Binary(3, "abc");
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"Image planes 1 alpha 0 1", "Binary 3"}));
}

// The alpha plane turns into a colour plane, so the plane count and the 3 * 4 = 12 bytes stay as
// they are while the alpha flag is dropped. The pipe must define the new colorant and set colour 3
// at 100 before it passes the image on, since the extended colour list refers to them.
TEST_F(MapPipe, AlphaMadeAnInkIsTheLastColourOfTheImage) {
  Make({"$technical", "Mask", "$technical", "Mask", "$technical", "Mask", "", "White Ink"});
  pipe->DefColorant(1, "process", "Cyan", nullptr);
  pipe->DefColorant(2, "process", "Magenta", nullptr);
  const uint32_t colours[2] = {1, 2};
  Image(3, ODL_ALPHA_NORMAL, 4, colours);
  pipe->Binary(12, "abcdefghijkl");
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 process/Cyan", "DefColorant 2 process/Magenta",
                                                   "DefColorant 3 /White Ink", "SetColor 3 3@100",
                                                   "Image planes 3 alpha 0 1 2 3", "Binary 12"}));
  // With only the Mask to Mask quadruple the alpha plane stays.
  ODL_ConsumerRelease(pipe);
  // Make overwrites the pointer, so the first pipe's reference has to be given up here.
  sink->lines.clear();
  Make({"$technical", "Mask", "$technical", "Mask"});
  Image(2, ODL_ALPHA_NORMAL, 4, nullptr);
  EXPECT_EQ(sink->lines.back(), "Image planes 2 alpha 1");
}

// The made-up black goes through the same mapping as a defined one: full black, 100, becomes Cyan
// at 100 * 0.5 = 50. The missing colour list stays missing in the image passed on.
TEST_F(MapPipe, OneComponentImagesOfUndefinedColorantsPrintInBlack) {
  Make({"process", "Black", "process", "Cyan"}, {0.5});
  // No colour list: colour 1, which the pipe has not seen, is defined as black and mapped.
  Image(1, ODL_ALPHA_NONE, 2, nullptr);
  EXPECT_EQ(sink->lines,
            (std::vector<std::string>{"DefColorant 1 process/Cyan", "SetColor 1 1@50", "Image planes 1 alpha 0"}));
  // A defined colorant is left as it is.
  sink->lines.clear();
  const uint32_t colour[1] = {1};
  Image(1, ODL_ALPHA_NONE, 2, colour);
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"Image planes 1 alpha 0 1"}));
}

// Spot targets from the swatches of a host document: a CMYK spot gives its values as the
// simulation, a Lab spot the host's conversion, an RGB spot none (the colorant is passed once
// more); a four-colour swatch is a build.
TEST_F(MapPipe, SpotTargetsFromTheDocumentsSwatches) {
  qxhost::Document& doc =
      StartHostDocument({}, {kAISwatchListSuite, kAICustomColorSuite, kAIColorConversionSuite, kSPSuitesSuite});
  // Adds the colour twice under one name: as a custom colour and as a swatch that points to it.
  // `c` is a copy, so marking it as a spot leaves the caller's value alone.
  auto spot = [&](const char* name, AICustomColor c) {
    c.flags = kCustomSpotColor;
    AIColor s{};
    s.kind = kCustomColor;
    s.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc.addCustomColor(name, c));
    doc.addSwatch(name, s);
  };
  AICustomColor cmyk{};
  cmyk.kind = kCustomFourColor;
  cmyk.c.f = {0.1f, 0.2f, 0.3f, 0.4f};
  spot("Cmyk Spot", cmyk);
  AICustomColor lab{};
  lab.kind = kCustomLabColor;
  lab.c.lab = {50, 10, -20};
  spot("Lab Spot", lab);
  AICustomColor rgb{};
  rgb.kind = kCustomThreeColor;
  rgb.c.rgb = {1, 0, 0};
  spot("Rgb Spot", rgb);
  AIColor four{};
  // A plain four-colour swatch has no custom colour behind it, so it stands for a mix of process
  // inks and not for an ink of its own.
  four.kind = kFourColor;
  four.c.f = {0, 1, 0.5f, 0};
  doc.addSwatch("Build", four);

  Make({"process", "Cyan", "", "Cmyk Spot", "process", "Magenta", "", "Lab Spot", "process", "Yellow", "", "Rgb Spot",
        "process", "Black", "", "Build"},
       {1, 0.5, 1, 1});
  pipe->DefColorant(1, "process", "Cyan", nullptr);
  pipe->DefColorant(2, "process", "Magenta", nullptr);
  pipe->DefColorant(3, "process", "Yellow", nullptr);
  pipe->DefColorant(4, "process", "Black", nullptr);
  // Source 2 leads to the Lab spot at tint 0.5, giving 80 * 0.5 = 40 on colorant 2. Source 4 leads
  // to the build, whose fractions 0, 1, 0.5 and 0 turn 100 into 0, 100, 50 and 0.
  One(9, 2, 80);
  One(10, 4, 100);
  const AIFloat in[3] = {50, 10, -20};
  AIFloat out[4] = {0, 0, 0, 0};
  AIBoolean gamut = true;
  // The expected Lab simulation is computed with the host's own conversion, so the test does not
  // depend on particular CMYK results. The host works in fractions and the simulation in percent,
  // hence the factor 100.
  ASSERT_EQ(sAIColorConversionSuite->ConvertSampleColor(kAILabColorSpace, in, kAICMYKColorSpace, out, &gamut), kNoErr);
  const std::string labSimulation = "Simulation 2 process Cyan=" + Num(double(out[0]) * 100) +
                                    " Magenta=" + Num(double(out[1]) * 100) + " Yellow=" + Num(double(out[2]) * 100) +
                                    " Black=" + Num(double(out[3]) * 100);
  // The process inks get numbers 4 to 7 because the build is the first target that needs them; the
  // three spots before it took 1 to 3.
  EXPECT_EQ(sink->lines,
            (std::vector<std::string>{
                "DefColorant 1 /Cmyk Spot",
                "Simulation 1 process Cyan=" + Num(double(0.1f) * 100) + " Magenta=" + Num(double(0.2f) * 100) +
                    " Yellow=" + Num(double(0.3f) * 100) + " Black=" + Num(double(0.4f) * 100),
                "DefColorant 2 /Lab Spot", labSimulation, "DefColorant 3 /Rgb Spot", "DefColorant 3 /Rgb Spot",
                "DefColorant 4 process/Cyan", "DefColorant 5 process/Magenta", "DefColorant 6 process/Yellow",
                "DefColorant 7 process/Black", "SetColor 9 2@40", "SetColor 10 4@0 5@100 6@50 7@0"}));
}
