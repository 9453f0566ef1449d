// Scene files: building documents from them, dumping documents back, and bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scene.h"

namespace {

using qxhost::Host;

// Reads in binary so that a comparison is byte for byte, with no line endings changed. A file that
// cannot be opened gives an empty string and no error, so the comparison that uses it fails
// instead.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory of the scene files and also the base directory given to the loader and the writer:
// a scene's "cmyk-2x1.raw" is held in the document as this path plus the name.
const std::string kData = ::qx_test::Join(QX_TESTDATA_DIR, "/host");

// Compares the written text with the file itself, so the file must be kept exactly as the writer
// lays it out: a changed space or order of keys fails the test although the scene means the same.
TEST(Scene, RoundTripGivesTheSameScene) {
  std::string error;
  qxhost::Document* d = qxhost::scene::loadScene(Host::instance(), kData + "/scene-roundtrip.json", error);
  ASSERT_NE(d, nullptr) << error;
  EXPECT_EQ(qxhost::json::write(qxhost::scene::dumpScene(*d, kData)), readFile(kData + "/scene-roundtrip.json"));
}

// Walks the document made from scene-input.json by position, so each index below is tied to the
// order of art in that file. Inserting an object there shifts the ones after it. The sizes
// asserted with ASSERT come before plain indexing, and at() throws instead of reading outside a
// list.
TEST(Scene, BuildsLayersGroupsCompoundsColoursAndImages) {
  std::string error;
  qxhost::Document* d = qxhost::scene::loadScene(Host::instance(), kData + "/scene-input.json", error);
  ASSERT_NE(d, nullptr) << error;
  ASSERT_EQ(d->layers.size(), 2u);
  EXPECT_FALSE(d->layers[1]->printed);
  const qxhost::Art* group = d->layers[0]->group->children.at(0);
  EXPECT_EQ(group->type, kGroupArt);
  EXPECT_TRUE(group->clipped);
  const qxhost::Art* spotted = group->children.at(1);
  // The kind decides which member of the colour may be read, so it is asserted before the cast. A
  // custom colour's handle is the address of the host's own CustomColor object, and the cast turns
  // it back.
  ASSERT_EQ(spotted->style.fill.color.kind, kCustomColor);
  auto* cc = reinterpret_cast<const qxhost::CustomColor*>(spotted->style.fill.color.c.c.color);
  EXPECT_EQ(cc->name, "Velmora 185 C");
  EXPECT_TRUE(cc->rec.flags & kCustomSpotColor);
  EXPECT_EQ(cc->rec.kind, kCustomLabColor);
  EXPECT_TRUE(spotted->style.fill.overprint);
  EXPECT_EQ(spotted->style.stroke.dash.length, 2);
  const qxhost::Art* compound = d->layers[0]->group->children.at(1);
  EXPECT_EQ(compound->type, kCompoundPathArt);
  // The named swatch group holds the swatch of the whole list, and is dumped back by name.
  ASSERT_EQ(d->swatchGroups.size(), 2u);
  EXPECT_EQ(d->swatchGroups[1]->name, "Fruit");
  ASSERT_EQ(d->swatchGroups[1]->swatches.size(), 1u);
  // Compares the entries themselves, not their names: the group refers to the swatch of the
  // document's list and does not hold one of its own.
  EXPECT_EQ(d->swatchGroups[1]->swatches[0], d->swatches().at(0));
  const std::string dumped = qxhost::json::write(qxhost::scene::dumpScene(*d, kData));
  EXPECT_NE(dumped.find("\"swatchGroups\""), std::string::npos);
  EXPECT_NE(dumped.find("\"Fruit\""), std::string::npos);
  EXPECT_EQ(compound->opacity, 0.5);
  EXPECT_FALSE(compound->children.at(1)->segments.at(0).corner);
  // Kept for the gradient checks further down too, which look at the second outline of this frame.
  const qxhost::Art* text = d->layers[0]->group->children.at(2);
  EXPECT_EQ(text->type, kTextFrameArt);
  EXPECT_EQ(text->children.at(0)->children.size(), 2u);  // outlines in the frame's own art
  const qxhost::Art* raster = d->layers[1]->group->children.at(0);
  // 32 bits are 4 bytes a pixel, so a row of 8 bytes holds 2 pixels, and the 8 bytes of data below
  // are one row.
  EXPECT_EQ(raster->raster.bitsPerPixel, 32);
  EXPECT_EQ(raster->raster.byteWidth, 8);
  EXPECT_EQ(raster->pixels, (std::vector<uint8_t>{0x00, 0x80, 0xff, 0x10, 0x20, 0x30, 0x40, 0x50}));
  // The box comes from the raster's placement and not from its pixel count: 2 pixels are spread
  // over 472 - 400 = 72 units.
  AIRealRect b = d->bounds(*raster);
  EXPECT_EQ(b.left, 400);
  EXPECT_EQ(b.right, 472);
  // A sub-layer is reachable in two ways: from the list of sublayers, and through its group, which
  // stands as child 2 of the parent's art. Both must lead to the same object.
  ASSERT_EQ(d->layers[1]->sublayers.size(), 1u);
  const qxhost::Layer* trap = d->layers[1]->sublayers[0];
  EXPECT_EQ(trap->title, "Trap Layer");
  EXPECT_FALSE(trap->visible);
  EXPECT_EQ(d->layers[1]->group->children.at(2), trap->group) << "the sub-layer keeps its place among the art";
  // The search has to stop at the nearest layer; the parent layer contains this art as well.
  EXPECT_EQ(d->layerOf(*trap->group->children.at(0)), trap);
  const qxhost::Art* placed = d->layers[1]->group->children.at(3);
  EXPECT_EQ(placed->file, kData + "/cmyk-2x1.raw");
  EXPECT_EQ(placed->tags.at("VUD_CG_LayerType"), "image");
  EXPECT_EQ(qxhost::dictFind(d->dictionary(), "AI12_SpotColorMode")->i, 1);
  EXPECT_EQ(qxhost::dictFind(d->dictionary(), "gamma")->type, RealType);
  const qxhost::Art* shaded = text->children.at(0)->children.at(1);
  // As with the custom colour above, the kind has to be known before the gradient member is read.
  ASSERT_EQ(shaded->style.fill.color.kind, kGradient);
  auto* g = reinterpret_cast<const qxhost::Gradient*>(shaded->style.fill.color.c.b.gradient);
  EXPECT_EQ(g->type, kRadialGradient);
  ASSERT_EQ(g->stops.size(), 2u);
  EXPECT_EQ(g->stops[0].color.kind, kCustomColor);
  // A stop's opacity is a fraction, with 1 as full, like the opacity of 0.5 on the compound path.
  EXPECT_EQ(g->stops[1].opacity, 0.75);
  EXPECT_EQ(shaded->style.fill.color.c.b.gradientAngle, 45);
}

// "of" names the "id" of other art. The layer ends up with two children, and the second has one
// child of its own, which shows that the contents of the group were taken along and not just the
// group.
TEST(Scene, InstancesCopyTheArtTheyName) {
  std::string error;
  auto* d = qxhost::scene::loadSceneText(Host::instance(), R"({"layers": [{"art": [
      {"kind": "group", "id": "g", "children": [{"kind": "path", "points": [[0, 0], [1, 1]]}]},
      {"kind": "instance", "of": "g"}]}]})",
                                         "inline.json", kData, error);
  ASSERT_NE(d, nullptr) << error;
  ASSERT_EQ(d->layers[0]->group->children.size(), 2u);
  EXPECT_EQ(d->layers[0]->group->children[1]->children.size(), 1u);
}

// An effect of kind "other" may leave out its values, which gives an empty list; the four values
// of the transform must keep their order.
TEST(Scene, PathEffectsAreReadAndWrittenBack) {
  std::string error;
  auto* d = qxhost::scene::loadSceneText(Host::instance(), R"({"layers": [{"art": [
      {"kind": "path", "points": [[0, 0], [1, 1]], "effects": [{"kind": "other"},
       {"kind": "transform", "values": [0.5, 2, 0, 50]}]}]}]})",
                                         "inline.json", kData, error);
  ASSERT_NE(d, nullptr) << error;
  const qxhost::Art& path = *d->layers[0]->group->children[0];
  ASSERT_EQ(path.effects.size(), 2u);
  EXPECT_EQ(path.effects[0].kind, kAIStyleEffectOther);
  EXPECT_TRUE(path.effects[0].values.empty());
  EXPECT_EQ(path.effects[1].kind, kAIStyleEffectTransform);
  EXPECT_EQ(path.effects[1].values, (std::vector<AIReal>{0.5, 2, 0, 50}));
  // The input is written by hand, so the first output may be laid out differently from it. The
  // test is therefore on the second round: write, load, write again, and both texts must be equal.
  // Other tests below do the same. This alone would not notice something lost on the first load,
  // which is why the fields are checked one by one before it.
  const std::string written = qxhost::json::write(qxhost::scene::dumpScene(*d, kData));
  auto* again = qxhost::scene::loadSceneText(Host::instance(), written, "again.json", kData, error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(qxhost::json::write(qxhost::scene::dumpScene(*again, kData)), written);
  EXPECT_NE(written.find("\"transform\""), std::string::npos);
}

// Patterns, symbol definitions, symbol instances, legacy text and foreign objects are read and
// written back whole.
TEST(Scene, PatternsSymbolsLegacyTextAndForeignObjects) {
  std::string error;
  // The PDF the host writes for a foreign object.
  const std::string pdf = std::string(QX_TEST_TMP_DIR) + "/scene-foreign.pdf";
  {
    // The inner block closes the stream, so the bytes are on disk before the loader opens the
    // file.
    std::ofstream out(pdf, std::ios::binary);
    out << "%PDF-1.4\n%%EOF\n";
  }
  auto* d = qxhost::scene::loadSceneText(Host::instance(), R"({
      "customColors": [{"name": "Gold", "cmyk": [0, 0.2, 0.8, 0], "spot": true}],
      "patterns": [{"name": "Dots", "tile": [0, 10, 10, 0],
                    "art": [{"kind": "path", "points": [[0, 0], [1, 1]], "fill": {"spot": "Gold"}}]},
                   {"name": "Star", "symbol": true, "art": [{"kind": "path", "points": [[0, 0]],
                     "fill": {"pattern": "Dots"}}]}],
      "layers": [{"art": [
        {"kind": "path", "points": [[0, 0], [2, 2]], "fill": {"pattern": "Dots"}},
        {"kind": "symbol", "symbol": "Star", "matrix": [2, 0, 0, 2, 5, 6]},
        {"kind": "legacyText", "runs": [{"text": "old", "fill": {"spot": "Gold", "tint": 0.5}}]},
        {"kind": "foreign", "contents": [{"inks": ["cyan", "black"]}, {"spot": "Gold"}, {"image": "rgb"},
                                         {"value": 3}]},
        {"kind": "foreign", "fails": true},
        {"kind": "symbol", "symbol": "Star", "dynamic": [{"kind": "path", "points": [[0, 0]],
          "fill": {"spot": "Gold"}}]},
        {"kind": "foreign", "pdf": ")" + pdf + R"(", "bounds": [100, 240, 150, 200]}]}]})",
                                         "inline.json", kData, error);
  ASSERT_NE(d, nullptr) << error;
  // Patterns and symbol definitions share one list in the order of the scene, and the symbol flag
  // tells them apart: "Dots" is entry 0, "Star" entry 1.
  ASSERT_EQ(d->patterns.size(), 2u);
  qxhost::Pattern& dots = *d->patterns[0];
  EXPECT_FALSE(dots.symbol);
  ASSERT_EQ(dots.art->children.size(), 1u);
  // The indices below follow the order of the layer's art in the text above: path, symbol, legacy
  // text, foreign object, failing foreign object, dynamic symbol, PDF.
  const auto& art = d->layers[0]->group->children;
  ASSERT_EQ(art.size(), 7u);
  // Boxes are written as left, top, right, bottom, so [0, 10, 10, 0] has top 10 and right 10. In
  // the same way [100, 240, 150, 200] has left 100 and bottom 200.
  EXPECT_EQ(dots.tile.top, 10);
  EXPECT_EQ(dots.tile.right, 10);
  // The six numbers of a matrix run from a to ty, so [2, 0, 0, 2, 5, 6] doubles the size and moves
  // by 5 and 6.
  EXPECT_EQ(art[1]->symbolMatrix.a, 2);
  EXPECT_EQ(art[1]->symbolMatrix.ty, 6);
  // The document holds the bytes of the PDF, not its path.
  EXPECT_EQ(art[6]->foreignPdf, "%PDF-1.4\n%%EOF\n");
  EXPECT_EQ(art[6]->placedBox.left, 100);
  EXPECT_EQ(art[6]->placedBox.bottom, 200);
  EXPECT_EQ(art[0]->style.fill.color.kind, kPattern);
  // The handle in the fill is the address of the document's own Pattern, and a symbol instance
  // points to its definition in the same way, so the entries of d->patterns must stay in place
  // while art refers to them.
  EXPECT_EQ(art[0]->style.fill.color.c.p.pattern, reinterpret_cast<AIPatternHandle>(&dots));
  EXPECT_EQ(art[1]->type, kSymbolArt);
  EXPECT_EQ(art[1]->symbol, d->patterns[1].get());
  EXPECT_EQ(art[2]->type, kLegacyTextArt);
  ASSERT_EQ(art[2]->textRuns.size(), 1u);
  EXPECT_NEAR(art[2]->textRuns[0].fill.color.c.c.tint, 0.5, 1e-12);
  ASSERT_EQ(art[3]->foreign.size(), 4u);
  // Inks are a set of bits: cyan and black together give 3.
  EXPECT_EQ(art[3]->foreign[0].processInks, 2 | 1);
  EXPECT_EQ(art[3]->foreign[1].customColor, "Gold");
  EXPECT_EQ(art[3]->foreign[2].image.colorSpace, kRGBColorSpace);
  EXPECT_EQ(art[3]->foreign[3].value, 3);
  // An object marked as failing still loads; the mark is only kept in the document.
  EXPECT_TRUE(art[4]->foreignFails);
  // A plain instance has no art of its own and is drawn from its definition, in contrast to the
  // dynamic one checked next.
  EXPECT_EQ(art[1]->dynamicArt, nullptr);
  ASSERT_NE(art[5]->dynamicArt, nullptr) << "a dynamic instance holds its own art";
  ASSERT_EQ(art[5]->dynamicArt->children.size(), 1u);
  // Code that walks the children does not meet the dynamic art; it has to look at dynamicArt as
  // well.
  EXPECT_TRUE(art[5]->children.empty()) << "outside its children";
  const std::string written = qxhost::json::write(qxhost::scene::dumpScene(*d, kData));
  auto* again = qxhost::scene::loadSceneText(Host::instance(), written, "again.json", kData, error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(qxhost::json::write(qxhost::scene::dumpScene(*again, kData)), written);
}

// Repeats open and close n times around inner: nested("[", "1", "]", 3) gives "[[[1]]]". The cases
// below use it to go past two limits: 200 arrays against 128 levels of JSON, and 40 groups against
// 32 levels of art.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

// One refused scene: the text of the file and a part of the message it must produce.
struct Bad {
  // Used for the file name and, with '-' turned into '_', for the test's name. It must be unique
  // after that change too, so "a-b" and "a_b" cannot both be used.
  const char* name;
  std::string text;
  // Searched for within the error and not compared with all of it. Where it begins with ":3:" it
  // fixes the reported line as well; where it has no number, only the wording is tested.
  std::string expect;
};

// Has no members of its own; it gives TEST_P a fixture that carries one Bad.
class BadScene : public ::testing::TestWithParam<Bad> {};

// Writes the text to a file and loads it from there, so that the message can be checked for the
// real path, followed by a colon and the rest. The refusal has three parts: no document is
// returned, the error names the place, and no half-built document is left as the current one.
TEST_P(BadScene, IsRefusedWithFileAndLine) {
  std::string path = std::string(QX_TEST_TMP_DIR) + "/bad-" + GetParam().name + ".json";
  {
    std::ofstream out(path, std::ios::binary);
    out << GetParam().text;
  }
  std::string error;
  auto* d = qxhost::scene::loadScene(Host::instance(), path, error);
  EXPECT_EQ(d, nullptr);
  EXPECT_NE(error.find(path + ":"), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().expect), std::string::npos) << error;
  EXPECT_EQ(Host::instance().currentDocument(), nullptr) << "a failed scene leaves no document";
}

const std::string kHead =
    "{\"customColors\": [{\"name\": \"S\", \"cmyk\": [0, 1, 0, 0], \"spot\": true}],\n \"layers\": [{\"art\": [\n";
// Begins with a line break, so the closing brackets are on a line after the art, and an error
// reported too late would show a higher number.
const std::string kTail = "\n]}]}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScene,
    ::testing::Values(
        Bad{"unknown-kind", kHead + R"({"kind": "circle"})" + kTail, ":3: unknown art kind \"circle\""},
        Bad{"thread-unknown", kHead + R"({"kind": "text", "threadNext": "z"})" + kTail, ":3: no art with id \"z\""},
        Bad{"thread-not-text", kHead + R"({"kind": "text", "threadNext": "p"},
{"kind": "group", "id": "p"})" + kTail,
            ":3: \"threadNext\" names art that is not a text frame"},
        Bad{"thread-loop",
            kHead + R"({"kind": "text", "id": "x", "threadNext": "y"},
{"kind": "text", "id": "y", "threadNext": "x"})" +
                kTail,
            ":4: \"threadNext\" \"x\" cannot follow this frame"},
        Bad{"thread-two-before",
            kHead + R"({"kind": "text", "id": "x", "threadNext": "z"},
{"kind": "text", "id": "y", "threadNext": "z"}, {"kind": "text", "id": "z"})" +
                kTail,
            ":4: \"threadNext\" \"z\" cannot follow this frame"},
        Bad{"cycle",
            kHead + "{\"kind\": \"group\", \"id\": \"a\", \"children\": [\n{\"kind\": \"instance\", \"of\": \"a\"}]}" +
                kTail,
            ":4: instance of \"a\" makes a cycle"},
        Bad{"mesh-patch-count",
            kHead + R"({"kind": "mesh", "vertices": [{"gray": 0}, {"gray": 0}, {"gray": 0}, {"gray": 0}],
 "columns": 1, "rows": 1, "patches": []})" +
                kTail,
            "a mesh needs \"columns\" x \"rows\" patches"},
        Bad{"mesh-vertex-count",
            kHead + R"({"kind": "mesh", "vertices": [{"gray": 0}], "columns": 1, "rows": 1,
 "patches": [[[0,0],[0,1],[0,2],[0,3],[1,3],[2,3],[3,3],[3,2],[3,1],[3,0],[2,0],[1,0],[1,1],[1,2],[2,2],[2,1]]]})" +
                kTail,
            "a mesh needs (\"columns\" + 1) x (\"rows\" + 1) vertices"},
        Bad{"mesh-short-patch",
            kHead + R"({"kind": "mesh", "vertices": [{"gray": 0}, {"gray": 0}, {"gray": 0}, {"gray": 0}],
 "columns": 1, "rows": 1, "patches": [[[0,0]]]})" +
                kTail,
            "a patch needs 16 points"},
        Bad{"mesh-vertex-grid-twice",
            kHead + R"({"kind": "mesh", "vertices": [{"gray": 0}, {"gray": 0}, {"gray": 0}, {"gray": 0}],
 "columns": 1, "rows": 1, "vertexGrid": [0, 1, 1, 3],
 "patches": [[[0,0],[0,1],[0,2],[0,3],[1,3],[2,3],[3,3],[3,2],[3,1],[3,0],[2,0],[1,0],[1,1],[1,2],[2,2],[2,1]]]})" +
                kTail,
            "two vertices at one grid position"},
        Bad{"mesh-vertex-grid-short",
            kHead + R"({"kind": "mesh", "vertices": [{"gray": 0}, {"gray": 0}, {"gray": 0}, {"gray": 0}],
 "columns": 1, "rows": 1, "vertexGrid": [0, 1, 4],
 "patches": [[[0,0],[0,1],[0,2],[0,3],[1,3],[2,3],[3,3],[3,2],[3,1],[3,0],[2,0],[1,0],[1,1],[1,2],[2,2],[2,1]]]})" +
                kTail,
            "a mesh needs one grid position per vertex"},
        Bad{"unknown-id", kHead + R"({"kind": "instance", "of": "zz"})" + kTail, ":3: no art with id \"zz\""},
        Bad{"huge-raster-side", kHead + R"({"kind": "raster", "width": 1000000000, "height": 1, "pixels": ""})" + kTail,
            ":3: \"width\" is 1000000000, outside 1 to 65535"},
        Bad{"huge-raster", kHead + R"({"kind": "raster", "width": 65535, "height": 65535, "pixels": ""})" + kTail,
            "is larger than 268435456"},
        Bad{"long-number", kHead + "{\"kind\": \"path\", \"points\": [[1" + std::string(1000, '0') + ", 0]]}" + kTail,
            ":3: a number longer than 40 characters"},
        Bad{"huge-coordinate", kHead + R"({"kind": "path", "points": [[1e300, 0]]})" + kTail,
            ":3: a point is 1.0000000000000001e+300"},
        Bad{"missing-placed", kHead + R"({"kind": "placed", "file": "nope.tif", "bounds": [0, 10, 10, 0]})" + kTail,
            "nope.tif does not exist"},
        Bad{"process-ink-bits",
            kHead + R"({"kind": "placed", "file": "x.tif", "missing": true, "bounds": [0, 10, 10, 0],
                        "processInks": 16})" +
                kTail,
            "\"processInks\""},
        Bad{"unknown-spot", kHead + R"({"kind": "path", "points": [], "fill": {"spot": "Q"}})" + kTail,
            ":3: no custom colour named \"Q\""},
        Bad{"syntax", "{\"layers\": [\n{\"title\": \"a\"\n\"art\": []}]}", ":3: expected ',' or '}'"},
        Bad{"group-of-unknown-swatch", "{\"swatchGroups\": [\n{\"name\": \"G\", \"swatches\": [\"Nope\"]}]}",
            ":2: the group's swatch \"Nope\" is not in \"swatches\""},
        Bad{"deep-json", "{\"x\":\n" + nested("[", "1", "]", 200) + "}", "nested deeper than 128 levels"},
        Bad{"deep-art", kHead + nested("{\"kind\": \"group\", \"children\": [", "", "]}", 40) + kTail,
            "art nested deeper than 32 levels"},
        Bad{"pixel-count",
            kHead + R"({"kind": "raster", "width": 2, "height": 2, "space": "gray", "pixels": "00"})" + kTail,
            ":3: \"pixels\" holds 1 bytes; the raster needs 4"},
        Bad{"mask-of-8-bits",
            kHead + R"({"kind": "raster", "width": 1, "height": 1, "space": "gray", "flags": 2, "pixels": "00"})" +
                kTail,
            "a mask image has 1 bit per sample"},
        Bad{"duplicate-key", "{\"document\": {\"width\": 10,\n \"width\": 20}}", ":2: key \"width\" given twice"},
        Bad{"typo", kHead + R"({"kind": "path", "points": [], "fil": "none"})" + kTail,
            ":3: unknown key \"fil\" in a path"},
        Bad{"zero-page", "{\"document\": {\"width\": 0}}", ":1: \"width\" is 0, outside 1 to"},
        Bad{"compound-group", kHead + R"({"kind": "compound", "children": [{"kind": "group"}]})" + kTail,
            "a compound path holds paths only"},
        Bad{"not-closed", "{\"layers\": [\"abc", ":1: a string is not closed"},
        Bad{"gradient-in-stop",
            "{\"gradients\": [{\"name\": \"a\", \"stops\": [{\"at\": 0, \"color\": {\"gray\": 0}},\n"
            "{\"at\": 100, \"color\": {\"gradient\": \"a\"}}]}]}",
            ":2: a stop colour needs"},
        Bad{"one-stop", "{\"gradients\": [{\"name\": \"a\", \"stops\": [{\"at\": 0, \"color\": {\"gray\": 0}}]}]}",
            ":1: a gradient has 2 to 1000 stops"},
        Bad{"unknown-gradient", kHead + R"({"kind": "path", "points": [], "fill": {"gradient": "nope"}})" + kTail,
            ":3: no gradient named \"nope\""},
        Bad{"sublayer-in-group", kHead + R"({"kind": "group", "children": [{"kind": "layer"}]})" + kTail,
            ":3: a sub-layer goes directly into a layer's art"},
        Bad{"effect-values",
            kHead +
                R"({"kind": "path", "points": [], "effects": [{"kind": "transform", "values": [1, 2, 3, 4, 5, 6, 7, 8, 9]}]})" +
                kTail,
            ":3: an effect has at most 8 values"},
        Bad{"effect-kind", kHead + R"({"kind": "path", "points": [], "effects": [{"kind": "warp"}]})" + kTail,
            ":3: an effect needs \"kind\""},
        Bad{"effect-value",
            kHead + R"({"kind": "path", "points": [], "effects": [{"kind": "other", "values": [1e300]}]})" + kTail,
            ":3: an effect value is 1.0000000000000001e+300"},
        Bad{"unknown-pattern", kHead + R"({"kind": "path", "points": [], "fill": {"pattern": "nope"}})" + kTail,
            ":3: no pattern named \"nope\""},
        Bad{"instance-of-pattern",
            "{\"patterns\": [{\"name\": \"P\"}],\n \"layers\": [{\"art\": [\n{\"kind\": \"symbol\", \"symbol\": "
            "\"P\"}]}]}",
            ":3: no symbol named \"P\""},
        Bad{"dynamic-not-a-list",
            "{\"patterns\": [{\"name\": \"S\", \"symbol\": true}],\n \"layers\": [{\"art\": [\n{\"kind\": "
            "\"symbol\", \"symbol\": \"S\", \"dynamic\": 3}]}]}",
            ":3: \"dynamic\" must be an array"},
        Bad{"pattern-twice", "{\"patterns\": [{\"name\": \"P\"},\n{\"name\": \"P\"}]}",
            ":2: pattern \"P\" given twice"},
        Bad{"symbol-tile", "{\"patterns\": [\n{\"name\": \"S\", \"symbol\": true, \"tile\": [0, 1, 1, 0]}]}",
            ":2: a symbol has no \"tile\""},
        Bad{"foreign-pdf-missing", kHead + R"({"kind": "foreign", "pdf": "none.pdf"})" + kTail,
            "the foreign object's PDF"},
        Bad{"foreign-ink", kHead + R"({"kind": "foreign", "contents": [{"inks": ["gold"]}]})" + kTail,
            ":3: an ink is \"cyan\""},
        Bad{"raster-file-missing", kHead + R"({"kind": "raster", "width": 1, "height": 1, "file": "none.raw"})" + kTail,
            "cannot open the raster file"},
        Bad{"text-unknown-font", kHead + R"({"kind": "text", "lines": [[{"font": "Nope", "text": "a"}]]})" + kTail,
            ":3: no font \"Nope\" in \"fonts\""},
        Bad{"font-file-missing", R"({"fonts": [{"name": "F", "file": "no-such-font.ttf"}]})", "no font file"},
        Bad{"font-substitute-later",
            R"({"fonts": [{"name": "F", "file": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "missing": true,
 "substitute": "G"}]})",
            ":2: no earlier font \"G\""},
        Bad{"text-kern-outside",
            R"({"fonts": [{"name": "F", "file": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}],
 "layers": [{"art": [{"kind": "text", "lines": [[{"font": "F", "text": "ab", "kerns": [[5, 10]]}]]}]}]})",
            "a kern after a character the run does not have"},
        Bad{"text-not-utf8",
            "{\"fonts\": [{\"name\": \"F\", \"file\": "
            "\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"}],\n \"layers\": [{\"art\": "
            "[{\"kind\": \"text\", \"lines\": [[{\"font\": \"F\", \"text\": \"\xC3\"}]]}]}]}",
            "not UTF-8"}),
    [](const ::testing::TestParamInfo<Bad>& i) {
      // Googletest allows only letters, digits and underscores in the name of a parameterised
      // test, so "deep-json" becomes "deep_json".
      std::string n = i.param.name;
      for (char& c : n)
        if (c == '-') c = '_';
      return n;
    });

// One patch with its four corner vertices. The points go round the edge first, twelve of them with
// the corners at 0, 3, 6 and 9, and the last four lie inside. The last point has 1.5 where the
// regular grid would have 1, so a lost or rounded coordinate shows.
TEST(Scene, MeshPatchesAreReadAndWrittenBack) {
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/mesh.json";
  {
    std::ofstream out(path, std::ios::binary);
    out << kHead << R"({"kind": "mesh", "vertices": [{"gray": 0}, {"gray": 0.5}, {"cmyk": [0, 1, 0, 0]}, {"gray": 1}],
 "columns": 1, "rows": 1,
 "patches": [[[0,0],[0,1],[0,2],[0,3],[1,3],[2,3],[3,3],[3,2],[3,1],[3,0],[2,0],[1,0],[1,1],[1,2],[2,2],[2,1.5]]]})"
        << kTail;
  }
  std::string error;
  qxhost::Document* d = qxhost::scene::loadScene(Host::instance(), path, error);
  ASSERT_NE(d, nullptr) << error;
  const qxhost::Art* mesh = d->layers.at(0)->group->children.at(0);
  ASSERT_EQ(mesh->type, kMeshArt);
  EXPECT_EQ(mesh->meshColumns, 1);
  EXPECT_EQ(mesh->meshRows, 1);
  // Asserted before the index 15 below is used.
  ASSERT_EQ(mesh->meshPoints.size(), 16u);
  EXPECT_EQ(mesh->meshPoints[15].v, 1.5);
  // The mesh's bounds are those of its corners.
  const AIRealRect b = d->bounds(*mesh);
  // The corners are at 0 and 3 horizontally, so the box is 3 wide.
  EXPECT_EQ(std::vector<double>({b.left, b.right}), std::vector<double>({0, 3}));
  const std::string dumped = qxhost::json::write(qxhost::scene::dumpScene(*d, kData));
  EXPECT_NE(dumped.find("\"patches\""), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("1.5"), std::string::npos) << dumped;
  EXPECT_EQ(dumped.find("\"vertexGrid\""), std::string::npos) << dumped;  // numbered row by row
}

// "vertexGrid" gives the grid position of each vertex: with [3, 2, 1, 0] vertex 0 belongs at
// position 3, the last of the four, and the numbering runs backwards. As this is not the row by
// row order, it has to be written out and read again, unlike in the mesh above.
TEST(Scene, AMeshNumberedItsOwnWayKeepsItsNumbering) {
  std::string error;
  qxhost::Document* d = qxhost::scene::loadSceneText(Host::instance(),
                                                     kHead + R"({"kind": "mesh",
 "vertices": [{"gray": 0}, {"gray": 0.5}, {"gray": 0.75}, {"gray": 1}], "columns": 1, "rows": 1,
 "vertexGrid": [3, 2, 1, 0],
 "patches": [[[0,0],[0,1],[0,2],[0,3],[1,3],[2,3],[3,3],[3,2],[3,1],[3,0],[2,0],[1,0],[1,1],[1,2],[2,2],[2,1]]]})" +
                                                         kTail,
                                                     "inline.json", kData, error);
  ASSERT_NE(d, nullptr) << error;
  const qxhost::Art* mesh = d->layers.at(0)->group->children.at(0);
  EXPECT_EQ(mesh->meshVertexGrid, (std::vector<std::size_t>{3, 2, 1, 0}));
  // Here this is the error text of the second load; the second document is e.
  std::string again;
  qxhost::Document* e = qxhost::scene::loadSceneText(
      Host::instance(), qxhost::json::write(qxhost::scene::dumpScene(*d, kData)), "again.json", kData, again);
  ASSERT_NE(e, nullptr) << again;
  // mesh belongs to the first document, which is still there after the second has been loaded.
  EXPECT_EQ(e->layers.at(0)->group->children.at(0)->meshVertexGrid, mesh->meshVertexGrid);
}

// Text frames of the text engine: fonts by file, glyph runs laid out from their characters, and
// the scene written back as it was read.
TEST(Scene, TextFramesOfTheTextEngine) {
  const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The expected widths are those of this one font, so without it the test is skipped and does not
  // fail.
  if (!std::ifstream(dejavu).good()) GTEST_SKIP() << "DejaVu Sans missing";
  std::string error;
  auto* d = qxhost::scene::loadSceneText(Host::instance(), R"({
      "fonts": [{"name": "DejaVuSans", "file": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                {"name": "Gone-Bold", "missing": true, "substitute": "DejaVuSans"}],
      "layers": [{"art": [{"kind": "text", "textKind": "area", "lines": [
        [{"font": "DejaVuSans", "text": "AVé", "size": 10, "origin": [5, 50], "tracking": 20,
          "kerns": [[0, -80]], "underline": true, "fill": {"cmyk": [0, 0, 0, 1]}}],
        [{"font": "Gone-Bold", "text": "x", "size": 8, "origin": [5, 30], "orientation": "vertical",
          "stroke": {"gray": 0.5, "width": 0.25}}]]}]}]})",
                                         "inline.json", kData, error);
  ASSERT_NE(d, nullptr) << error;
  const qxhost::Art& frame = *d->layers[0]->group->children[0];
  ASSERT_EQ(frame.text.lines.size(), 2u);
  EXPECT_EQ(frame.text.kind, 1);
  const qxhost::GlyphRun& run = frame.text.lines[0].runs[0];
  // Three characters in four bytes of UTF-8: the run has one glyph a character, and its contents
  // hold 0xE9 as one unit.
  ASSERT_EQ(run.glyphs.size(), 3u);
  EXPECT_EQ(run.contents, (std::vector<ASUnicode>{'A', 'V', 0xE9}));
  EXPECT_EQ(run.origins[0].h, 5);
  // "A" and "V" advance alike (1401/2048 em): both steps take the tracking, the first the kern
  // too, in 1/1000 em of 10 points.
  EXPECT_EQ(run.font->info.technology, 1);
  // 1401 / 2048 is about 0.6841. With the tracking of 20 / 1000 the step from "V" to the last
  // letter is 10 x 0.7041, about 7.041. The kern [0, -80] stands after character 0, so the step
  // from "A" to "V" is 0.8 less, about 6.241.
  EXPECT_NEAR(run.origins[2].h - run.origins[1].h, 10 * (1401.0 / 2048 + 0.020), 1e-4);
  EXPECT_NEAR(run.origins[1].h - run.origins[0].h, 10 * (1401.0 / 2048 + 0.020 - 0.080), 1e-4);
  EXPECT_TRUE(run.underline);
  EXPECT_EQ(run.paint.fill.color.kind, kFourColor);
  const qxhost::GlyphRun& vertical = frame.text.lines[1].runs[0];
  EXPECT_EQ(vertical.orientation, 1);
  EXPECT_TRUE(vertical.font->info.missing);
  // An index into the scene's "fonts", where the substitute is entry 0. A substitute has to come
  // before the font that names it, as the refused scene "font-substitute-later" shows.
  EXPECT_EQ(vertical.font->info.substituteIndex, 0);
  EXPECT_TRUE(vertical.paint.strokePaint);
  // The missing font has no file of its own, and the glyph expected below can only come from the
  // other one.
  EXPECT_TRUE(vertical.font->files.empty());
  EXPECT_EQ(vertical.glyphs.size(), 1u);  // laid out in the substitute
  // The missing font must also come back as missing with its substitute, or the two texts below
  // would differ.
  const std::string written = qxhost::json::write(qxhost::scene::dumpScene(*d, kData));
  auto* again = qxhost::scene::loadSceneText(Host::instance(), written, "again.json", kData, error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(qxhost::json::write(qxhost::scene::dumpScene(*again, kData)), written);
  EXPECT_NE(written.find("\"lines\""), std::string::npos);
  EXPECT_NE(written.find("\"fonts\""), std::string::npos);
}

// Text frames threaded by "threadNext" in the scene's order of the thread, not of the layer;
// the thread is written back with ids of its own.
TEST(Scene, ThreadedTextFrames) {
  std::string error;
  auto* d = qxhost::scene::loadSceneText(Host::instance(), R"({"layers": [{"art": [
      {"kind": "text", "id": "b", "threadNext": "c"},
      {"kind": "text", "id": "a", "threadNext": "b"},
      {"kind": "text", "id": "c"},
      {"kind": "text"}]}]})",
                                         "inline.json", kData, error);
  ASSERT_NE(d, nullptr) << error;
  const auto& kids = d->layers[0]->group->children;
  ASSERT_EQ(kids.size(), 4u);
  const qxhost::Art *b = kids[0], *a = kids[1], *c = kids[2];
  EXPECT_EQ(a->text.threadPrev, nullptr);
  EXPECT_EQ(a->text.threadNext, b);
  EXPECT_EQ(b->text.threadPrev, a);
  EXPECT_EQ(b->text.threadNext, c);
  EXPECT_EQ(c->text.threadPrev, b);
  EXPECT_EQ(c->text.threadNext, nullptr);
  // A frame that no other names and that names none has neither neighbour.
  EXPECT_EQ(kids[3]->text.threadPrev, nullptr);
  EXPECT_EQ(kids[3]->text.threadNext, nullptr);
  const std::string written = qxhost::json::write(qxhost::scene::dumpScene(*d, kData));
  auto* again = qxhost::scene::loadSceneText(Host::instance(), written, "again.json", kData, error);
  ASSERT_NE(again, nullptr) << error;
  const auto& k2 = again->layers[0]->group->children;
  ASSERT_EQ(k2.size(), 4u);
  // The frames keep their places in the layer after the second load: a is still child 1 and leads
  // to child 0, which leads to child 2.
  EXPECT_EQ(k2[1]->text.threadNext, k2[0]);
  EXPECT_EQ(k2[0]->text.threadNext, k2[2]);
  EXPECT_EQ(k2[3]->text.threadPrev, nullptr);
  EXPECT_EQ(qxhost::json::write(qxhost::scene::dumpScene(*again, kData)), written);
}

// A file marked as missing is accepted without being there, while the refused scene
// "missing-placed" shows that an unmarked one is an error. Colours and inks come from the scene
// text in that case, as there is no file to look into.
TEST(Scene, PlacedArtWithItsInksAndAMissingFile) {
  std::string error;
  auto* d = qxhost::scene::loadSceneText(Host::instance(), R"({
      "layers": [{"art": [
        {"kind": "placed", "file": "gone/picture.tif", "missing": true, "bounds": [0, 40, 30, 0],
         "customColors": ["Velmora 185 C", "Varnish"], "processInks": 11},
        {"kind": "placed", "file": "cmyk-2x1.raw", "bounds": [0, 10, 10, 0]}]}]})",
                                         "inline.json", kData, error);
  ASSERT_NE(d, nullptr) << error;
  const qxhost::Art& gone = *d->layers[0]->group->children.at(0);
  // A relative name is joined to the base directory even though the file does not exist.
  EXPECT_EQ(gone.file, kData + "/gone/picture.tif");
  EXPECT_EQ(gone.placedColors, (std::vector<std::string>{"Velmora 185 C", "Varnish"}));
  // 11 is 8 + 2 + 1, with 4 left out for magenta. Four inks can give 15 at most, which is why the
  // refused scene with 16 fails.
  EXPECT_EQ(gone.placedProcessInks, 11);  // black, cyan and yellow
  // The placed suite answers them.
  const void* block = nullptr;
  ASSERT_EQ(Host::instance().basicSuite()->AcquireSuite(kAIPlacedSuite, kAIPlacedSuiteVersion, &block), kNoErr);
  const auto* placed = static_cast<const AIPlacedSuite*>(block);
  // A handle is the address of the host's Art, but its type is not const, so the const of the
  // reference has to be cast away. The calls below only read.
  AIArtHandle handle = reinterpret_cast<AIArtHandle>(const_cast<qxhost::Art*>(&gone));
  // Neither -1 is a possible answer, so a call that succeeds without writing would be noticed.
  ASInt32 bits = -1, count = -1;
  ASSERT_EQ(placed->GetProcessInkSet(handle, &bits), kNoErr);
  EXPECT_EQ(bits, 11);
  ASSERT_EQ(placed->CountPlacedCustomColors(handle, &count), kNoErr);
  EXPECT_EQ(count, 2);
  ai::UnicodeString name;
  // Positions count from 0, so 1 is the second name, "Varnish".
  ASSERT_EQ(placed->GetNthPlacedCustomColorName(handle, 1, name), kNoErr);
  EXPECT_EQ(name.as_UTF8(), "Varnish");
  const qxhost::Art& present = *d->layers[0]->group->children.at(1);
  // The second object gives no "processInks", and the answer is an empty set and not an error;
  // bits still held 11 from the call above.
  ASSERT_EQ(placed->GetProcessInkSet(reinterpret_cast<AIArtHandle>(const_cast<qxhost::Art*>(&present)), &bits), kNoErr);
  EXPECT_EQ(bits, 0);
  // Matches the AcquireSuite above with the same name and version; placed is not used after it.
  Host::instance().basicSuite()->ReleaseSuite(kAIPlacedSuite, kAIPlacedSuiteVersion);
  // Written back as read: the missing file stays marked, a present one is not.
  const std::string written = qxhost::json::write(qxhost::scene::dumpScene(*d, kData));
  EXPECT_NE(written.find("\"missing\": true"), std::string::npos);
  // The first and the last place found are the same, so the word occurs exactly once, for the
  // first object.
  EXPECT_EQ(written.find("\"missing\""), written.rfind("\"missing\""));
  auto* again = qxhost::scene::loadSceneText(Host::instance(), written, "again.json", kData, error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(qxhost::json::write(qxhost::scene::dumpScene(*again, kData)), written);
}

// Nothing could be read, so the message has the path but no line number, and here it is compared
// as a whole.
TEST(Scene, AMissingSceneFileIsNamed) {
  std::string error;
  EXPECT_EQ(qxhost::scene::loadScene(Host::instance(), "/nonexistent/scene.json", error), nullptr);
  EXPECT_EQ(error, "/nonexistent/scene.json: cannot open the scene file");
}

// Loads the written file and compares the two documents through their dumps. Both dumps use the
// same base directory, so the place of the file in the temporary directory makes no difference to
// the paths in them.
TEST(Scene, WritingReplacesTheFileWhole) {
  std::string error;
  auto* d = qxhost::scene::loadScene(Host::instance(), kData + "/scene-roundtrip.json", error);
  ASSERT_NE(d, nullptr) << error;
  std::string out = std::string(QX_TEST_TMP_DIR) + "/written.json";
  ASSERT_TRUE(qxhost::scene::writeScene(*d, out, error)) << error;
  auto* again = qxhost::scene::loadScene(Host::instance(), out, error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(qxhost::json::write(qxhost::scene::dumpScene(*again, kData)),
            qxhost::json::write(qxhost::scene::dumpScene(*d, kData)));
  // A directory that does not exist makes the write return false, with the path in the error; the
  // document itself is not involved.
  EXPECT_FALSE(qxhost::scene::writeScene(*d, "/nonexistent/dir/out.json", error));
  EXPECT_NE(error.find("/nonexistent/dir/out.json"), std::string::npos);
}

}  // namespace
