// The colours of the simple-image pipe and the colour simplification request.
#include <gtest/gtest.h>

#include <stdexcept>

#include "simpleimage_test_support.h"

namespace {

// Intensity is a fraction, so 1 stands for 100 %. The default type gives an ordinary colorant, and
// rows that need the special None colorant pass "$technical" explicitly.
SimpleImageColorant Entry(int32_t id, const char* name, double intensity, const char* type = "designer") {
  SimpleImageColorant e;
  e.colorant = id;
  e.name = name;
  e.type = type;
  e.intensity = intensity;
  return e;
}

// The plane count is passed separately from the colours because the two can differ. The alpha case
// has one colour but two planes, and an indexed image has one plane but one colour list per
// palette entry.
SimpleImageDescription Describe(SimpleImageColors colors, uint32_t planes, uint32_t bits, int32_t dataType,
                                int32_t type = ODL_SINGLE_TONE, int32_t alpha = ODL_ALPHA_NONE) {
  SimpleImageDescription d;
  d.colors = std::move(colors);
  d.type = type;
  d.planes = planes;
  d.mode = SimpleImageMode(Mode(1, 2, bits, alpha, ODL_LINE_INTERLEAVED, dataType, nullptr), 0);
  return d;
}

// Turns literal bytes into the input processes of a request, one per plane. The vector is sized
// once in the initializer because each process receives the address of its element, and growing
// the vector later would move the elements. Members are destroyed in reverse order, so the list
// goes before the buffers it was built on.
struct Planes {
  Planes(std::vector<std::vector<uint8_t>> lines, uint8_t bits) : buffers(lines.size()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      buffers[i].bytes = lines[i];
      buffers[i].size = lines[i].size();
      list.emplace_back(new SimpleImageProcess_TRaw(bits, 2, &buffers[i], i));
    }
  }
  std::vector<SimpleImageLineBuffer> buffers;
  SimpleImageProcessList list;
};

std::string Names(const SimpleImageColors& c) {
  std::string s;
  for (auto& plane : c) {
    s += "[";
    for (auto& e : plane) s += e.name + "@" + std::to_string(static_cast<int>(e.intensity * 100 + 0.5)) + " ";
    s += "]";
  }
  return s;
}

TEST(SimpleImageColors, SimplificationAsCases) {
  const int32_t merge = ODL_RequestSimplifyColorantsInColors, percent = ODL_RequestSimplifyColorantPercentages,
                split = ODL_RequestOneColorantPerColor;
  struct Case {
    const char* what;
    // Must hold at least one code: the first goes to the constructor and the others are added
    // through AddCode.
    std::vector<int32_t> codes;
    SimpleImageDescription input;
    // Two samples per line, packed at the input depth. At 8 bits that is two bytes, while at 12
    // bits the bytes FF F8 00 hold the samples FFF and 800.
    std::vector<std::vector<uint8_t>> lines;
    std::string colours;
    // Expected bytes of each output plane. Merging 50 % of {200, 200} with 100 % of {50, 150}
    // compares 100 with 50 and 100 with 150, giving {100, 150}. Inverted data count down from 255,
    // so 0 at 50 % becomes 127 and 255 stays. In the 12-bit case FFF and 800 at half intensity
    // become 128 and 64.
    std::vector<std::vector<uint8_t>> want;
    // The name stays "i" when nothing changes, even if codes were requested. Otherwise the last
    // two numbers show whether percentages and splitting were requested, so 60 % and 40 % give
    // "(1,0)" without the split code and "(1,1)" with it, although the planes are the same.
    std::string name;
  } cases[] = {
      {"merge at 100 %, basic: maximum",
       {merge},
       Describe({{Entry(4, "Spot", 1)}, {Entry(4, "Spot", 1)}}, 2, 8, ODL_BASIC),
       {{10, 200}, {50, 20}},
       "[Spot@100 ]",
       {{50, 200}},
       "i-col(1+0,0,0)"},
      {"merge, inverted: minimum",
       {merge},
       Describe({{Entry(4, "Spot", 1)}, {Entry(4, "Spot", 1)}}, 2, 8, ODL_BASIC_INVERTED),
       {{10, 200}, {50, 20}},
       "[Spot@100 ]",
       {{10, 20}},
       "i-col(1+0,0,0)"},
      {"merge 50 % with 100 %",
       {merge},
       Describe({{Entry(4, "Spot", 0.5)}, {Entry(4, "Spot", 1)}}, 2, 8, ODL_BASIC),
       {{200, 200}, {50, 150}},
       "[Spot@100 ]",
       {{100, 150}},
       "i-col(1+0,0,0)"},
      {"merge with intensity 0: no new process",
       {merge},
       Describe({{Entry(4, "Spot", 0)}, {Entry(4, "Spot", 1)}}, 2, 8, ODL_BASIC),
       {{200, 200}, {50, 150}},
       "[Spot@100 ]",
       {{50, 150}},
       "i-col(1+0,0,0)"},
      {"same name, other definition: no merge",
       {merge},
       Describe({{Entry(4, "Spot", 1)}, {Entry(5, "Spot", 1)}}, 2, 8, ODL_BASIC),
       {{1, 2}, {3, 4}},
       "[Spot@100 ][Spot@100 ]",
       {{1, 2}, {3, 4}},
       "i"},
      {"None is never merged",
       {merge},
       Describe({{Entry(4, "None", 1, "$technical")}, {Entry(4, "None", 1, "$technical")}}, 2, 8, ODL_BASIC),
       {{1, 2}, {3, 4}},
       "[None@100 ][None@100 ]",
       {{1, 2}, {3, 4}},
       "i"},
      {"two colorants at 60 %, percentages",
       {percent},
       Describe({{Entry(4, "A", 0.6), Entry(5, "B", 0.6)}}, 1, 8, ODL_BASIC),
       {{100, 255}},
       "[A@100 B@100 ]",
       {{60, 153}},
       "i-col(1,0)"},
      {"60 % and 40 %, percentages and split",
       {percent, split},
       Describe({{Entry(4, "A", 0.6), Entry(5, "B", 0.4)}}, 1, 8, ODL_BASIC),
       {{100, 255}},
       "[A@100 ][B@100 ]",
       {{60, 153}, {40, 102}},
       "i-col(1,1)"},
      {"60 % and 40 %, percentages only: planes of their own",
       {percent},
       Describe({{Entry(4, "A", 0.6), Entry(5, "B", 0.4)}}, 1, 8, ODL_BASIC),
       {{100, 255}},
       "[A@100 ][B@100 ]",
       {{60, 153}, {40, 102}},
       "i-col(1,0)"},
      {"split at 100 %: planes over the same data",
       {split},
       Describe({{Entry(4, "A", 1), Entry(5, "B", 1)}}, 1, 8, ODL_BASIC),
       {{7, 9}},
       "[A@100 ][B@100 ]",
       {{7, 9}, {7, 9}},
       "i-col(0,1)"},
      {"percentages on inverted data scale from the maximum",
       {percent},
       Describe({{Entry(4, "A", 0.5)}}, 1, 8, ODL_BASIC_INVERTED),
       {{0, 255}},
       "[A@100 ]",
       {{127, 255}},
       "i-col(1,0)"},
      {"nothing to change",
       {percent, split, merge},
       Describe({{Entry(4, "A", 1)}, {Entry(5, "B", 1)}}, 2, 8, ODL_BASIC),
       {{1, 2}, {3, 4}},
       "[A@100 ][B@100 ]",
       {{1, 2}, {3, 4}},
       "i"},
      {"alpha plane kept last",
       {percent},
       Describe({{Entry(4, "A", 0.5)}}, 2, 8, ODL_BASIC, ODL_SINGLE_TONE, ODL_ALPHA_NORMAL),
       {{200, 100}, {9, 8}},
       "[A@100 ]",
       {{100, 50}, {9, 8}},
       "i-col(1,0)"},
      // 12 bits: the scaled plane is 8-bit, the other is brought to 8 bits too.
      {"12-bit planes of which one is scaled",
       {percent},
       Describe({{Entry(4, "A", 0.5)}, {Entry(5, "B", 1)}}, 2, 12, ODL_BASIC),
       {{0xFF, 0xF8, 0x00}, {0xFF, 0xF0, 0x00}},
       "[A@100 ][B@100 ]",
       {{128, 64}, {255, 0}},
       "i-col(1,0)"},
  };
  for (auto& c : cases) {
    SimpleImageRequest_TColors r(c.input, c.codes[0], {});
    // Starts at 1 because the constructor has already taken the first code.
    for (size_t k = 1; k < c.codes.size(); ++k) r.AddCode(c.codes[k]);
    EXPECT_EQ(Names(r.Output().colors), c.colours) << c.what;
    EXPECT_EQ(r.ExtendName("i"), c.name) << c.what;
    // Uses the input depth, since these are the unconverted lines. It is declared inside the loop
    // ahead of the output list, so the buffers outlive the processes reading them.
    Planes planes(c.lines, static_cast<uint8_t>(c.input.mode.bits));
    SimpleImageProcessList out = r.CreateProcesses(planes.list);
    // The plane count includes alpha, so the alpha case expects two processes for a single colour.
    EXPECT_EQ(out.size(), r.Output().planes) << c.what;
    std::vector<std::vector<uint8_t>> got;
    for (auto& p : out) {
      // Matters for the 12-bit case, where every process has to deliver the one depth the output
      // description announces, including the plane that is not scaled.
      EXPECT_EQ(p->GetBPS(), r.Output().mode.bits) << c.what;
      const uint8_t* l = p->ProcessLine();
      // Copies the line at once, so the comparison does not depend on how long the returned
      // pointer stays valid.
      got.emplace_back(l, l + p->LineBytes());
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(SimpleImageColors, SimplificationRefusalsAndInheritance) {
  // Returns the message of an out_of_range exception, or an empty string if nothing was thrown.
  // Any other exception type passes through and fails the test.
  auto what = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const std::out_of_range& e) {
      return e.what();
    }
    return "";
  };
  // An indexed image whose palette has something to change.
  EXPECT_EQ(what([] {
              // Two palette entries against one plane: once an intensity has to change, the counts
              // must agree, and the constructor itself throws.
              SimpleImageRequest_TColors r(
                  Describe({{Entry(4, "A", 0.5)}, {Entry(4, "A", 1)}}, 1, 1, ODL_BASIC, ODL_INDEXED),
                  ODL_RequestSimplifyColorantPercentages, {});
            }),
            "Color vector size doesn't match the given number of planes");
  EXPECT_EQ(what([] {
              SimpleImageRequest_TColors r(Describe({{Entry(4, "A", 0.5)}}, 1, 8, ODL_RLE),
                                           ODL_RequestSimplifyColorantPercentages, {});
            }),
            "Unsupported data type for SimpleImageRequest_TColors::CreateConsumerProposal()");
  // The single colorant is already at 100 %, so the unknown code is refused even though there
  // would be nothing to change.
  EXPECT_EQ(what([] { SimpleImageRequest_TColors r(Describe({{Entry(4, "A", 1)}}, 1, 8, ODL_BASIC), -4, {}); }),
            "Wrong request for SimpleImageRequest_TColors()");
  SimpleImageRequest_TColors r(Describe({{Entry(4, "A", 1)}}, 1, 8, ODL_BASIC), ODL_RequestOneColorantPerColor, {});
  EXPECT_EQ(what([&] { r.AddCode(ODL_RequestSimplifyColorantPercentages); }), "");
  // A later colour request inherits the flags of an earlier one in the chain.
  SimpleImageChain chain;
  chain.emplace_back(new SimpleImageRequest_TColors(
      Describe({{Entry(4, "A", 0.6), Entry(5, "B", 0.4)}}, 1, 8, ODL_BASIC), ODL_RequestOneColorantPerColor, {}));
  // Asks only for percentages but is given the chain. The same input without a chain yields
  // "i-col(1,0)" in the table above, so the second 1 expected below can come only from the earlier
  // request.
  SimpleImageRequest_TColors later(Describe({{Entry(4, "A", 0.6), Entry(5, "B", 0.4)}}, 1, 8, ODL_BASIC),
                                   ODL_RequestSimplifyColorantPercentages, chain);
  EXPECT_TRUE(later.Requested(ODL_RequestOneColorantPerColor));
  EXPECT_EQ(later.ExtendName("i"), "i-col(1,1)");
}

// Colours read from the graphics state the pipe sees.
struct ColourTest : SimpleImageChainFixture {
  const double m[6] = {1, 0, 0, 1, 0, 0};
};

TEST(SimpleImageColors, PlaneColoursFromTheGraphicsState) {
  ColourTest t;
  MessageLog log(t.env);
  t.Colorant(1, "process", "Cyan");
  t.Colorant(2, "designer", "Gold");
  const char* const cmy[] = {"Cyan", "Magenta", "Yellow", nullptr};
  const double cmyv[] = {0.1, 0.2, 0.3};
  t.pipe->DefColorantSimulation(2, "process", cmy, cmyv);  // no Black: improper
  const char* const rgb[] = {"Red", "Green", "Blue", nullptr};
  const double rgbv[] = {0.9, 0.8, 0.1};
  // This second simulation of the same colorant is the one that gets used: the CMY set is ignored
  // with a message, and the RGB values appear in the result.
  t.pipe->DefColorantSimulation(2, "$display", rgb, rgbv);
  t.Colorant(3, "$technical", "Tech");
  t.pipe->DefColorantSimulation(3, "$display", rgb, rgbv);
  // Colorant lists end with 0, so this one names colorant 2 alone.
  const int32_t gold[2] = {2, 0};
  const double eighty[1] = {80};
  t.pipe->DefColor(7, gold, eighty);
  t.pipe->SetIdxColor(1, 7);
  // Scales the colour set just before: 80 % at intensity 50 gives the 40 % expected for Gold.
  t.pipe->SetInten(1, 50);
  t.Colour(2, {1, 3}, {100, 25});
  const uint32_t index[2] = {1, 2};
  SimpleImageColors colours;
  // An assertion rather than an expectation, because the lines below index into the result.
  ASSERT_TRUE(GetPlaneColors(*t.pipe, index, 2, "img", &colours));
  EXPECT_EQ(Names(colours), "[Gold@40 ][Cyan@100 Tech@25 ]");
  EXPECT_TRUE(log.Has("<designer> colorant <Gold> ignored - improper CMYK simulation"));
  EXPECT_EQ(colours[0][0].hasSimulation, 1);
  EXPECT_EQ(colours[0][0].simulation[0], 0.9);
  // An RGB simulation fills three values, and -1 marks the fourth as absent.
  EXPECT_EQ(colours[0][0].simulation[3], -1);
  EXPECT_EQ(colours[1][1].hasSimulation, 0);  // $technical never carries one
  // Colour numbers outside 1 ... 64 and empty colours refuse.
  for (uint32_t bad : {0u, 65u, 9u}) {
    const uint32_t wrong[2] = {1, bad};
    EXPECT_FALSE(GetPlaneColors(*t.pipe, wrong, 2, "img", &colours)) << bad;
    EXPECT_TRUE(log.Has("Image <img> has no colorant in its color for plane 2")) << bad;
  }
  // The pipe refuses such an image without forwarding it.
  const uint32_t wrong[1] = {65};
  const OfferedDataMode mode = Mode(1, 1, 8, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, wrong);
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 1, mode), -1);
  EXPECT_TRUE(t.sink->offers.empty());
}

TEST(SimpleImageColors, IndexedColoursAndTheirLimit) {
  SimpleImageColors colours;
  {
    ColourTest t;
    MessageLog log(t.env);
    ColorantAttributes a{1, 0};
    std::vector<int32_t> many;
    std::vector<double> values;
    // Colour 1 takes colorants 1 to 128 and colour 2 takes only 129. Each colour alone stays
    // within the limit, so the refusal shows that colorants are counted over the whole palette.
    for (int32_t d = 1; d <= 129; ++d) {
      t.pipe->DefColorant(d, "designer", ("Ink" + std::to_string(d)).c_str(), &a);
      if (d <= 128) many.push_back(d);
      values.push_back(50);
    }
    many.push_back(0);
    t.pipe->DefColor(1, many.data(), values.data());
    const int32_t last[2] = {129, 0};
    const double full[1] = {100};
    t.pipe->DefColor(2, last, full);
    EXPECT_FALSE(GetIndexedColors(*t.pipe, 2, "pal", false, &colours));
    EXPECT_TRUE(log.Has("Too many colorants (> 128) used in indexed image <pal>"));
    // Within the limit; inverted data list the palette from the top.
    const int32_t one[2] = {1, 0};
    // Redefines colour 2 with a colorant that colour 1 already uses. The palette then has exactly
    // 128 distinct colorants, which is still accepted.
    t.pipe->DefColor(2, one, full);
    ASSERT_TRUE(GetIndexedColors(*t.pipe, 2, "pal", true, &colours));
    // With inverted data the last palette colour comes first, so entry 0 is colour 2 with its
    // single colorant.
    EXPECT_EQ(colours[0].size(), 1u);
    EXPECT_EQ(colours[1].size(), 128u);
  }
  // A palette without colorants.
  ColourTest u;
  MessageLog log2(u.env);
  EXPECT_FALSE(GetIndexedColors(*u.pipe, 2, "pal", false, &colours));
  EXPECT_TRUE(log2.Has("Indexed image <pal> does not have any colorants ?"));
}

TEST(SimpleImageColors, DeclaringRewrittenColours) {
  ColourTest t;
  SimpleImageColorant gold = Entry(2, "Gold", 0.5);
  gold.halftone = 3;
  gold.hasSimulation = 1;
  gold.simulation[0] = 0.1;
  // A fourth value that is not -1 makes this a four-component simulation, which is declared as
  // "process".
  gold.simulation[3] = 0.4;
  SimpleImageColors colours = {{gold}, {}};
  // The last two arguments are the highest colorant and colour numbers already taken. New ones
  // start one above, at 11 and 21, and the colorant's own number 2 is not kept. The empty plane
  // still needs a colour, so it gets None at 100 %.
  auto numbers = DefineImageColors(t.sink, colours, false, 10, 20);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{21, 22}));
  EXPECT_EQ(t.sink->log,
            (std::vector<std::string>{"DefColorant 11 designer Gold", "DefColorantSimulation 11 process",
                                      "SetColor 21 11@50", "DefColorant 12 $technical None", "SetColor 22 12@100"}));
  // The log is compared as a whole, so the calls of the first half must be removed.
  t.sink->log.clear();
  SimpleImageColors palette = {{Entry(1, "A", 1)}, {Entry(1, "A", 0.5), Entry(2, "B", 0.2)}};
  // For a palette, A is declared once although both entries use it, and each entry lists all
  // colorants, with 0 for those it lacks. Two colours are defined, but only the number of the
  // first is returned.
  EXPECT_EQ(DefineImageColors(t.sink, palette, true, 0, 0), (std::vector<uint32_t>{1}));
  EXPECT_EQ(t.sink->log, (std::vector<std::string>{"DefColorant 1 designer A", "DefColorant 2 designer B",
                                                   "DefColor 1 1@100 2@0", "DefColor 2 1@50 2@20"}));
}

}  // namespace
