// The document suites as a plug-in calls them, over documents made with the builder API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "qxhost/host.h"

namespace {

using qxhost::Host;

// The check is EXPECT and not ASSERT because ASSERT returns without a value, which does not
// compile in a function that returns a pointer. A missing suite is therefore reported with its
// name and then handed on as null.
template <class S>
const S* suite(const char* name, ASInt32 version) {
  auto* s = static_cast<const S*>(Host::instance().findSuite(name, version));
  EXPECT_NE(s, nullptr) << name;
  return s;
}
// Builds the lookup from the type name alone: SUITE(AIArtSuite) becomes
// suite<AIArtSuite>(kAIArtSuite, kAIArtSuiteVersion). A suite needs both constants under names of
// this pattern to be used with it.
#define SUITE(T) suite<T>(k##T, k##T##Version)

// Gives each test a new 200 x 100 CMYK document with a small tree: the layer's group holds a and
// then g, and g holds b. Children are listed from the top of the paint order down, and a, added
// first, lies above g. Rectangles go left, top, right, bottom with y growing upwards, so a spans
// 0..50 both ways and b spans 100..150 by 60..100.
class DocumentSuites : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &Host::instance().newDocument(200, 100, kDocCMYKColor);
    Host::instance().openDocument(*doc);
    layer = doc->layers[0];
    a = &doc->addRect(*layer->group, 0, 50, 50, 0);
    g = &doc->addGroup(*layer->group);
    b = &doc->addRect(*g, 100, 100, 150, 60);
  }
  // A handle is the address of the Art itself, so comparing two handles compares identities, and a
  // test can switch between the suite's view and the model's fields by casting.
  AIArtHandle h(qxhost::Art* x) { return reinterpret_cast<AIArtHandle>(x); }
  qxhost::Document* doc = nullptr;
  qxhost::Layer* layer = nullptr;
  qxhost::Art *a = nullptr, *g = nullptr, *b = nullptr;
};

TEST_F(DocumentSuites, ArtTreeOperationsKeepHandlesSafe) {
  auto* art = SUITE(AIArtSuite);
  AIArtHandle first = nullptr;
  ASSERT_EQ(art->GetArtFirstChild(h(layer->group), &first), kNoErr);
  EXPECT_EQ(first, h(a));
  ASInt16 order = 0;
  EXPECT_EQ(art->GetArtOrder(h(a), h(b), &order), kNoErr);
  EXPECT_EQ(order, 1);  // a paints above the group holding b
  // b is neither before nor after its own group, so being inside it has an answer of its own, 3.
  EXPECT_EQ(art->GetArtOrder(h(b), h(g), &order), kNoErr);
  EXPECT_EQ(order, 3);
  // A group cannot go inside itself; the tree is unchanged.
  EXPECT_EQ(art->ReorderArt(h(g), kPlaceInsideOnTop, h(b)), kBadParameterErr);
  EXPECT_EQ(g->parent, layer->group);
  ASSERT_EQ(art->ReorderArt(h(a), kPlaceInsideOnBottom, h(g)), kNoErr);
  EXPECT_EQ(g->children.back(), a);
  // The bounds are the union of the children: a (0..50 by 0..50) joined with b (100..150 by
  // 60..100) gives left 0, right 150 and top 100.
  AIRealRect r{};
  ASSERT_EQ(art->GetArtBounds(h(g), &r), kNoErr);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 150);
  EXPECT_EQ(r.top, 100);
  // The copy is made before g is disposed of, so the last check can show that its life does not
  // hang on the original. Its two children show that the subtree came along.
  AIArtHandle copy = nullptr;
  ASSERT_EQ(art->DuplicateArt(h(g), kPlaceAbove, h(g), &copy), kNoErr);
  EXPECT_EQ(reinterpret_cast<qxhost::Art*>(copy)->children.size(), 2u);
  // Disposed art answers an error, never a crash.
  ASSERT_EQ(art->DisposeArt(h(g)), kNoErr);
  // b was not disposed of by name; it went with its group. Its old handle is still passed in below
  // and has to be recognised as dead.
  EXPECT_FALSE(art->ValidArt(h(b), true));
  ASInt16 type = 0;
  EXPECT_EQ(art->GetArtType(h(b), &type), kAIBadArtErr);
  EXPECT_EQ(art->DisposeArt(h(g)), kAIBadArtErr);
  EXPECT_TRUE(art->ValidArt(copy, true));
}

TEST_F(DocumentSuites, ALockedLayerRefusesChanges) {
  auto* art = SUITE(AIArtSuite);
  auto* layers = SUITE(AILayerSuite);
  ASSERT_EQ(layers->SetLayerEditable(reinterpret_cast<AILayerHandle>(layer), false), kNoErr);
  EXPECT_EQ(art->ReorderArt(h(a), kPlaceInsideOnTop, h(g)), kAIReorderRefusedErr);
  AIArtHandle n = nullptr;
  EXPECT_EQ(art->NewArt(kPathArt, kPlaceInsideOnTop, h(g), &n), kAIReorderRefusedErr);
  // The parent is checked besides the codes, since a refusal must come before anything is
  // unlinked: a is still a child of the layer's group.
  EXPECT_EQ(a->parent, layer->group);
}

TEST_F(DocumentSuites, SubLayersNestAndWalkInPreOrder) {
  auto* layers = SUITE(AILayerSuite);
  auto* art = SUITE(AIArtSuite);
  auto L = [](qxhost::Layer* l) { return reinterpret_cast<AILayerHandle>(l); };
  AILayerHandle second = nullptr, sub = nullptr, subTop = nullptr;
  // sub goes in before subTop, yet subTop must come first in the lists: the place asked for
  // decides the order, not the time of insertion. second is a sibling of the first layer and so
  // the only one of the three that adds to the top-level count.
  ASSERT_EQ(layers->InsertLayer(L(layer), kPlaceBelow, &second), kNoErr);
  ASSERT_EQ(layers->InsertLayer(L(layer), kPlaceInsideOnBottom, &sub), kNoErr);
  ASSERT_EQ(layers->InsertLayer(L(layer), kPlaceInsideOnTop, &subTop), kNoErr);
  ASInt32 n = 0;
  ASSERT_EQ(layers->CountLayers(&n), kNoErr);
  EXPECT_EQ(n, 2) << "sub-layers are not top-level layers";
  AILayerHandle x = nullptr;
  ASSERT_EQ(layers->GetLayerFirstChild(L(layer), &x), kNoErr);
  EXPECT_EQ(x, subTop);
  ASSERT_EQ(layers->GetLayerParent(sub, &x), kNoErr);
  EXPECT_EQ(x, L(layer));
  std::vector<AILayerHandle> order;
  // The step reads the current layer from it and writes the next one back into it; null ends the
  // loop. Pre-order visits sub-layers before the next sibling, so after sub the walk climbs out of
  // the first layer and goes on to second.
  for (AILayerHandle it = L(layer); it; layers->GetNextPreorderLayer(it, &it)) order.push_back(it);
  EXPECT_EQ(order, (std::vector<AILayerHandle>{L(layer), subTop, sub, second}));
  // GetNextLayer stays among siblings: after sub comes null, although the pre-order walk above
  // goes on to second from there.
  ASSERT_EQ(layers->GetNextLayer(subTop, &x), kNoErr);
  EXPECT_EQ(x, sub);
  ASSERT_EQ(layers->GetNextLayer(sub, &x), kNoErr);
  EXPECT_EQ(x, nullptr);
  // The sub-layers' groups sit among the layer's art: the top one first, the other last.
  EXPECT_EQ(layer->group->children.front(), reinterpret_cast<qxhost::Layer*>(subTop)->group);
  EXPECT_EQ(layer->group->children.back(), reinterpret_cast<qxhost::Layer*>(sub)->group);
  // Art in a sub-layer of a locked layer cannot change.
  AIArtHandle inSub = nullptr, subGroup = nullptr;
  // The first art of a layer is its group, and new art is placed inside that. GetLayerOfArt then
  // answers with the nearest layer, sub, and not with the outer one.
  ASSERT_EQ(art->GetFirstArtOfLayer(sub, &subGroup), kNoErr);
  ASSERT_EQ(art->NewArt(kPathArt, kPlaceInsideOnTop, subGroup, &inSub), kNoErr);
  AILayerHandle of = nullptr;
  ASSERT_EQ(art->GetLayerOfArt(inSub, &of), kNoErr);
  EXPECT_EQ(of, sub);
  // Only the outer layer is locked and sub itself stays editable, so the refusal has to come from
  // looking at the layers above the art's own.
  ASSERT_EQ(layers->SetLayerEditable(L(layer), false), kNoErr);
  EXPECT_EQ(art->DisposeArt(inSub), kAIReorderRefusedErr);
  ASSERT_EQ(layers->SetLayerEditable(L(layer), true), kNoErr);
  // Deleting a layer takes its sub-layers and their art.
  ASSERT_EQ(layers->DeleteLayer(L(layer)), kNoErr);
  EXPECT_FALSE(art->ValidArt(inSub, true));
  AIBoolean v = 0;
  // sub was not deleted by name but went with its parent, so its handle is refused as well.
  EXPECT_EQ(layers->GetLayerVisible(sub, &v), kBadParameterErr);
  ASSERT_EQ(layers->CountLayers(&n), kNoErr);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(layers->DeleteLayer(second), kBadParameterErr) << "a document keeps one layer";
}

// The suites can still be looked up after the document is closed; it is the calls which need a
// document that answer with the error.
TEST_F(DocumentSuites, NoCurrentDocumentIsAnError) {
  Host::instance().closeDocument(*doc);
  AIDocumentHandle d = nullptr;
  EXPECT_EQ(SUITE(AIDocumentSuite)->GetDocument(&d), kNoDocumentErr);
  ASInt32 n = 0;
  EXPECT_EQ(SUITE(AILayerSuite)->CountLayers(&n), kNoDocumentErr);
}

TEST_F(DocumentSuites, DictionariesCountTheirReferences) {
  auto* docs = SUITE(AIDocumentSuite);
  auto* dict = SUITE(AIDictionarySuite);
  auto* entry = SUITE(AIEntrySuite);
  auto* iter = SUITE(AIDictionaryIteratorSuite);
  auto* array = SUITE(AIArraySuite);
  // GetDictionary hands out a counted reference, which the last line of the test gives back. The
  // Create calls follow the same rule: the caller releases what it was given.
  AIDictionaryRef d = nullptr;
  ASSERT_EQ(docs->GetDictionary(&d), kNoErr);
  AIDictionaryRef inner = nullptr;
  ASSERT_EQ(dict->CreateDictionary(&inner), kNoErr);
  ASSERT_EQ(dict->SetStringEntry(inner, dict->Key("name"), "Velmora"), kNoErr);
  ASSERT_EQ(dict->SetDictEntry(d, dict->Key("inner"), inner), kNoErr);
  dict->Release(inner);  // the document's dictionary keeps it
  AIArrayRef arr = nullptr;
  ASSERT_EQ(array->CreateArray(&arr), kNoErr);
  // AppendEntry does not take over the caller's reference, so the one from FromReal still has to
  // be released here. The same goes for the array once it is in the dictionary.
  AIEntryRef e = entry->FromReal(0.5);
  ASSERT_EQ(array->AppendEntry(arr, e), kNoErr);
  entry->Release(e);
  ASSERT_EQ(dict->SetArrayEntry(d, dict->Key("list"), arr), kNoErr);
  array->Release(arr);
  ASSERT_EQ(dict->SetIntegerEntry(d, dict->Key("n"), 3), kNoErr);

  AIDictionaryRef back = nullptr;
  ASSERT_EQ(dict->GetDictEntry(d, dict->Key("inner"), &back), kNoErr);
  // The text is compared while back is still held. s is a bare pointer with no count of its own,
  // so read it before releasing the dictionary it came from.
  const char* s = nullptr;
  ASSERT_EQ(dict->GetStringEntry(back, dict->Key("name"), &s), kNoErr);
  EXPECT_STREQ(s, "Velmora");
  dict->Release(back);
  ASInt32 v = 0;
  // A key that exists with another type and a key that does not exist give different errors, so a
  // caller can tell the two apart.
  EXPECT_EQ(dict->GetIntegerEntry(d, dict->Key("inner"), &v), kAIWrongTypeErr);
  EXPECT_EQ(dict->GetIntegerEntry(d, dict->Key("absent"), &v), kAINotFoundErr);
  // The second text lies at another address, so equal keys show that a key depends on the
  // characters and not on the pointer.
  EXPECT_EQ(dict->Key("n"), dict->Key(std::string("n").c_str()));

  // The iterator walks a snapshot and skips entries deleted meanwhile.
  AIDictionaryIterator it = nullptr;
  ASSERT_EQ(dict->Begin(d, &it), kNoErr);
  // At Begin the keys are inner, list and n. list goes while the iterator is open, so the walk
  // must pass over it and deliver inner and n.
  ASSERT_EQ(dict->DeleteEntry(d, dict->Key("list")), kNoErr);
  std::vector<std::string> keys;
  for (; !iter->AtEnd(it); iter->Next(it)) {
    keys.push_back(iter->GetKey(it));
    // GetEntry returns a counted reference at each step, so it is released inside the loop.
    AIEntryRef x = iter->GetEntry(it);
    EXPECT_NE(x, nullptr);
    entry->Release(x);
  }
  iter->Release(it);
  EXPECT_EQ(keys, (std::vector<std::string>{"inner", "n"}));
  // Art moved into an entry leaves the artwork and stays valid there.
  auto* art = SUITE(AIArtSuite);
  ASSERT_EQ(dict->MoveArtToEntry(d, dict->Key("A"), h(a)), kNoErr);
  // The art is moved, not copied: it loses its parent, g becomes the first child in its place, and
  // the entry gives back the very same handle.
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(layer->group->children.front(), g);
  AIArtHandle held = nullptr;
  ASSERT_EQ(dict->GetArtEntry(d, dict->Key("A"), &held), kNoErr);
  EXPECT_EQ(held, h(a));
  EXPECT_TRUE(art->ValidArt(held, true));
  dict->Release(d);
}

TEST_F(DocumentSuites, TheStyleParserReadsAndRewritesTheAppearance) {
  auto* styles = SUITE(AIArtStyleSuite);
  auto* parser = SUITE(AIArtStyleParserSuite);
  a->style.fillPaint = true;
  a->style.fill.color.kind = kFourColor;
  a->style.fill.color.c.f = {0, 1, 0, 0};
  a->style.strokePaint = true;
  a->style.stroke.color.kind = kGrayColor;
  a->style.stroke.width = 3;
  AIArtStyleHandle st = nullptr;
  ASSERT_EQ(styles->GetArtStyle(h(a), &st), kNoErr);
  AIArtHandle styled = nullptr;
  ASSERT_EQ(styles->GetStyledArt(h(a), &styled), kNoErr);
  EXPECT_EQ(styled, h(a));
  // The parser gives the style as a list of paint fields to edit. Here the edits reach the art in
  // two further steps: CreateNewStyle builds a style from the fields and SetArtStyle applies it.
  AIArtStyleParser p = nullptr;
  ASSERT_EQ(parser->NewParser(&p), kNoErr);
  ASSERT_EQ(parser->ParseStyle(p, st), kNoErr);
  ASSERT_EQ(parser->CountPaintFields(p), 2);
  EXPECT_NE(parser->IsStyleVisible(p), 0);
  void* fill = nullptr;
  void* stroke = nullptr;
  // Field 0 is the fill and field 1 the stroke. Both come as untyped pointers, so IsFill and
  // IsStroke tell them apart, and asking the fill for a stroke gives kAIWrongTypeErr and not an
  // empty stroke.
  ASSERT_EQ(parser->GetNthPaintField(p, 0, &fill), kNoErr);
  ASSERT_EQ(parser->GetNthPaintField(p, 1, &stroke), kNoErr);
  EXPECT_TRUE(parser->IsFill(fill));
  EXPECT_TRUE(parser->IsStroke(stroke));
  AIStrokeStyle ss{};
  ASSERT_EQ(parser->GetStroke(stroke, &ss, nullptr), kNoErr);
  EXPECT_EQ(ss.width, 3);
  AIFillStyle fs{};
  EXPECT_EQ(parser->GetStroke(fill, &ss, nullptr), kAIWrongTypeErr);
  // Replace the fill by a spot fill in a new paint field, as ink conversion does.
  qxhost::CustomColor& spot =
      doc->addCustomColor("Velmora 185 C", AICustomColor{kCustomLabColor, {}, kCustomSpotColor});
  // NewPaintField makes the field and InsertNthPaintField gives it its place. The old fill is
  // removed first and the new one goes in at position 0, so it takes over the same place and the
  // stroke stays after it.
  void* added = nullptr;
  ASSERT_EQ(parser->NewPaintField(p, true, &added), kNoErr);
  fs.color.kind = kCustomColor;
  fs.color.c.c = {reinterpret_cast<AICustomColorHandle>(&spot), 0};
  fs.overprint = true;
  ASSERT_EQ(parser->SetFill(added, &fs, nullptr), kNoErr);
  ASSERT_EQ(parser->RemovePaintField(p, fill), kNoErr);
  ASSERT_EQ(parser->InsertNthPaintField(p, 0, added), kNoErr);
  EXPECT_EQ(parser->GetPaintFieldPosition(added), 0);
  AIArtStyleHandle rebuilt = nullptr;
  ASSERT_EQ(parser->CreateNewStyle(p, &rebuilt), kNoErr);
  ASSERT_EQ(styles->SetArtStyle(h(a), rebuilt), kNoErr);
  ASSERT_EQ(parser->DisposeParser(p), kNoErr);
  EXPECT_EQ(a->style.fill.color.kind, kCustomColor);
  EXPECT_TRUE(a->style.fill.overprint);
  // The stroke was not touched in the parser; its width of 3 shows that the rebuilt style carries
  // over the fields that were not replaced.
  EXPECT_EQ(a->style.stroke.width, 3);
}

TEST_F(DocumentSuites, RasterTilesCopyTheRequestedChannels) {
  auto* raster = SUITE(AIRasterSuite);
  // Three CMYK pixels of 4 bytes make 12 bytes a row, and two rows make 24. Each byte is then set
  // to its own index, so a copied value tells where it came from.
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 3, 2};
  rec.colorSpace = kCMYKColorSpace;
  rec.bitsPerPixel = 32;
  rec.byteWidth = 12;
  std::vector<uint8_t> px(24);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
  qxhost::Art& r = doc->addRaster(*layer->group, rec, px, AIRealMatrix{1, 0, 0, 1, 0, 0});
  // Channels 1 and 3 (magenta, black) of the lower-right 2 x 1 pixels into a 2-byte tile.
  uint8_t out[4] = {};
  AITile tile{};
  tile.data = out;
  tile.bounds = AIRect{0, 0, 2, 1};
  // The tile packs two channels a pixel: colBytes 2 leads to the next pixel, rowBytes 4 to the
  // next row, and channelInterleave gives each channel's offset within the pixel.
  tile.rowBytes = 4;
  tile.colBytes = 2;
  tile.channelInterleave[0].front = 0;
  tile.channelInterleave[1].front = 1;
  // End values are exclusive, so this takes row 1, columns 1 and 2, and channels 1 and 2. The
  // first pixel starts at 1 * 12 + 1 * 4 = 16 and gives bytes 17 and 18; the next starts at 20 and
  // gives 21 and 22.
  AISlice art{1, 1, 2, 3, 1, 3};  // top, left, bottom, right, front, back
  AISlice work{0, 0, 1, 2, 0, 2};
  ASSERT_EQ(raster->GetRasterTile(h(&r), &art, &tile, &work), kNoErr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{17, 18, 21, 22}));
  out[0] = 200;
  // Writing uses the same mapping the other way, so tile byte 0 lands on raster byte 17.
  ASSERT_EQ(raster->SetRasterTile(h(&r), &art, &tile, &work), kNoErr);
  EXPECT_EQ(r.pixels[17], 200);
  // Bottom 3 is beyond the raster's two rows. The slice is refused and not cut down to the part
  // that exists.
  AISlice outside{1, 1, 3, 3, 0, 1};
  EXPECT_EQ(raster->GetRasterTile(h(&r), &outside, &tile, &work), kAIOutOfRangeErr);
}

TEST_F(DocumentSuites, GradientsAndRasterColourSpaces) {
  auto* grad = SUITE(AIGradientSuite);
  AIGradientHandle g = nullptr;
  ASSERT_EQ(grad->NewGradient(&g), kNoErr);
  ASInt16 n = 0;
  ASSERT_EQ(grad->GetGradientStopCount(g, &n), kNoErr);
  EXPECT_EQ(n, 2);
  // A new gradient starts with two stops, the second at ramp point 100. The one read here becomes
  // the template for the stop inserted between them.
  AIGradientStop stop{};
  ASSERT_EQ(grad->GetNthGradientStop(g, 1, &stop), kNoErr);
  EXPECT_EQ(stop.rampPoint, 100);
  EXPECT_FALSE(grad->HasStopOpacity(g));
  stop.rampPoint = 50;
  stop.opacity = 0.5;
  // Inserted at index 1, the stop stands between the first two. Its opacity of 0.5 is what turns
  // HasStopOpacity from false to true.
  ASSERT_EQ(grad->InsertGradientStop(g, 1, &stop), kNoErr);
  EXPECT_TRUE(grad->HasStopOpacity(g));
  stop.midPoint = 5;  // outside 13..87
  EXPECT_EQ(grad->SetNthGradientStop(g, 1, &stop), kBadParameterErr);
  // Removing the middle stop brings the count back to two, the least a gradient may have, so the
  // same call fails when repeated.
  ASSERT_EQ(grad->DeleteGradientStop(g, 1), kNoErr);
  EXPECT_EQ(grad->DeleteGradientStop(g, 1), kBadParameterErr) << "a gradient keeps two stops";
  ASSERT_EQ(grad->SetGradientType(g, kRadialGradient), kNoErr);
  EXPECT_EQ(grad->SetGradientType(g, 7), kBadParameterErr);

  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 1, 1};
  rec.colorSpace = kNChannelColorSpace;
  // 16 bits a pixel are two channels of 8 bits, one for each colorant name set below. Index 2 is
  // therefore one past the last name and out of range.
  rec.bitsPerPixel = 16;
  rec.byteWidth = 2;
  qxhost::Art& r = doc->addRaster(*layer->group, rec, {0, 0}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  r.colorants = {"Velmora 185 C", "Black"};
  AIColorSpaceHandle space = nullptr;
  ASSERT_EQ(SUITE(AIRasterSuite)->GetColorSpaceInfo(h(&r), &space), kNoErr);
  auto* spaces = SUITE(AIColorSpaceSuite);
  ASInt32 count = 0;
  ASSERT_EQ(spaces->CountColorants(space, &count), kNoErr);
  EXPECT_EQ(count, 2);
  ai::UnicodeString name;
  ASSERT_EQ(spaces->GetNthColorantName(space, 0, name), kNoErr);
  EXPECT_EQ(name.as_UTF8(), "Velmora 185 C");
  EXPECT_EQ(spaces->GetNthColorantName(space, 2, name), kAIOutOfRangeErr);
}

// A raster made from nothing: new art, its record, a made N-channel space and rows written as
// tiles in a channel order of the caller's.
TEST_F(DocumentSuites, RasterArtIsMadeAndFilledByTiles) {
  auto* art = SUITE(AIArtSuite);
  auto* raster = SUITE(AIRasterSuite);
  auto* spaces = SUITE(AIColorSpaceSuite);
  AIArtHandle r = nullptr;
  ASSERT_EQ(art->NewArt(kRasterArt, kPlaceInsideOnTop, h(layer->group), &r), kNoErr);
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 2, 2};
  // Two colorants plus alpha make three 8-bit channels, hence 24 bits a pixel and 2 * 3 = 6 bytes
  // a row.
  rec.colorSpace = kNChannelColorSpace | kColorSpaceHasAlpha;
  rec.bitsPerPixel = 24;
  rec.byteWidth = 6;
  ASSERT_EQ(raster->SetRasterInfo(r, &rec), kNoErr);

  const char* two[] = {"Black", "Velmora 185 C"};
  AIColorSpaceHandle space = nullptr, wrong = nullptr, cmyk = nullptr;
  ASSERT_EQ(spaces->NewColorSpace(kNChannelColorSpace, 2, two, &space), kNoErr);
  // This space differs from the fitting one by a single missing name. Names are matched against
  // the colour channels and alpha is not among them, so two names fit the raster of three channels
  // and one does not.
  ASSERT_EQ(spaces->NewColorSpace(kNChannelColorSpace, 1, two, &wrong), kNoErr);
  ASSERT_EQ(spaces->NewColorSpace(kCMYKColorSpace, 0, nullptr, &cmyk), kNoErr);
  EXPECT_EQ(raster->SetColorSpaceInfo(r, wrong), kBadParameterErr) << "one name for two colour channels";
  EXPECT_EQ(raster->SetColorSpaceInfo(r, cmyk), kBadParameterErr) << "another family";
  ASSERT_EQ(raster->SetColorSpaceInfo(r, space), kNoErr);
  EXPECT_EQ(spaces->NewColorSpace(kSeparationColorSpace, 2, two, &wrong), kBadParameterErr);
  EXPECT_EQ(spaces->NewColorSpace(kIndexedColorSpace, 0, nullptr, &wrong), kBadParameterErr);
  // The raster does not depend on the space handle after SetColorSpaceInfo: the last lines of the
  // test read the second colorant name back although the space is gone by then.
  ASSERT_EQ(spaces->DisposeColorSpace(space), kNoErr);
  EXPECT_EQ(spaces->DisposeColorSpace(space), kBadParameterErr);

  // Rows of three planes (spot, black, alpha) written into channels 2, 1, 0.
  const uint8_t rows[2][6] = {{10, 11, 20, 21, 30, 31}, {12, 13, 22, 23, 32, 33}};
  for (ASInt32 y = 0; y < 2; ++y) {
    AITile tile{};
    tile.data = const_cast<uint8_t*>(rows[y]);
    tile.bounds = AIRect{0, 0, 2, 1};
    tile.rowBytes = 6;
    tile.colBytes = 1;
    tile.planeBytes = 2;
    // The offset within a pixel is 0 for each channel, because the loop below moves tile.data to
    // the start of a plane instead.
    for (int c = 0; c < 3; ++c) tile.channelInterleave[c].front = 0;
    // One plane at a time: a slice of one channel whose work bytes start at the plane.
    for (int c = 0; c < 3; ++c) {
      tile.data = const_cast<uint8_t*>(rows[y] + 2 * c);
      // The planes go in backwards: plane 0 (10, 11) to channel 2, plane 1 (20, 21) to channel 1
      // and plane 2 (30, 31) to channel 0. The first pixel thus becomes 30, 20, 10 and the second
      // 31, 21, 11.
      const ASInt32 channel = 2 - c;
      AISlice as{y, 0, y + 1, 2, channel, channel + 1};
      AISlice ws{0, 0, 1, 2, 0, 1};
      ASSERT_EQ(raster->SetRasterTile(r, &as, &tile, &ws), kNoErr);
    }
  }
  // This a hides the fixture's rectangle of the same name for the rest of the test.
  auto* a = reinterpret_cast<qxhost::Art*>(r);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->pixels, (std::vector<uint8_t>{30, 20, 10, 31, 21, 11, 32, 22, 12, 33, 23, 13}));
  AIColorSpaceHandle got = nullptr;
  ASSERT_EQ(raster->GetColorSpaceInfo(r, &got), kNoErr);
  ai::UnicodeString name;
  ASSERT_EQ(spaces->GetNthColorantName(got, 1, name), kNoErr);
  EXPECT_EQ(name.as_UTF8(), "Velmora 185 C");
}

// One conversion to check. The number of values in out decides how many components are compared,
// so a grey result has one and a CMYK result four; inGamut is the flag expected from the call.
struct Conversion {
  ASInt32 src;
  std::vector<AIFloat> in;
  ASInt32 dst;
  std::vector<AIFloat> out;
  bool inGamut;
};

TEST_F(DocumentSuites, ColourConversionFollowsTheDocumentedFormulas) {
  auto* conv = SUITE(AIColorConversionSuite);
  // The RGB to CMYK cases fit black as 1 minus the largest component: 0.5, 0.5, 0.5 gives black
  // 0.5 and no other ink, while pure red gives black 0 with full magenta and yellow. The last case
  // is a colour that CMYK cannot reach, so components come back limited and the flag must be
  // false.
  const Conversion cases[] = {
      {kAIRGBColorSpace, {1, 0, 0}, kAICMYKColorSpace, {0, 1, 1, 0}, true},
      {kAIRGBColorSpace, {0.5, 0.5, 0.5}, kAICMYKColorSpace, {0, 0, 0, 0.5}, true},
      {kAICMYKColorSpace, {0, 0, 0, 1}, kAIRGBColorSpace, {0, 0, 0}, true},
      {kAICMYKColorSpace, {1, 0, 0, 0}, kAIRGBColorSpace, {0, 1, 1}, true},
      {kAILabColorSpace, {100, 0, 0}, kAIRGBColorSpace, {1, 1, 1}, true},
      {kAIRGBColorSpace, {1, 1, 1}, kAILabColorSpace, {100, 0, 0}, true},
      {kAILabColorSpace, {50, 0, 0}, kAIGrayColorSpace, {0.4663}, true},
      {kAILabColorSpace, {50, 120, 0}, kAICMYKColorSpace, {0, 1, 0.45, 0}, false},
  };
  for (auto& c : cases) {
    // Prefilled with -1, well away from the results expected, so a component that the call does
    // not write fails the comparison.
    AIFloat out[4] = {-1, -1, -1, -1};
    AIBoolean gamut = 2;
    ASSERT_EQ(conv->ConvertSampleColor(c.src, c.in.data(), c.dst, out, &gamut), kNoErr);
    EXPECT_EQ(gamut != 0, c.inGamut) << c.src << "->" << c.dst;
    for (std::size_t i = 0; i < c.out.size(); ++i)
      EXPECT_NEAR(out[i], c.out[i], 0.06) << c.src << "->" << c.dst << " component " << i;
  }
  AIFloat in[3] = {0, 0, 0}, out[4];
  EXPECT_EQ(conv->ConvertSampleColor(99, in, kAIRGBColorSpace, out, nullptr), kBadParameterErr);
}

TEST_F(DocumentSuites, CustomColoursAndSwatches) {
  auto* cc = SUITE(AICustomColorSuite);
  auto* sw = SUITE(AISwatchListSuite);
  auto* groups = SUITE(AISwatchGroupSuite);
  AICustomColor spot{};
  spot.kind = kCustomLabColor;
  spot.c.lab = {50, 60, 20};
  spot.flags = kCustomSpotColor;
  AICustomColorHandle c = nullptr;
  ASSERT_EQ(cc->NewCustomColor(&spot, ai::UnicodeString("Velmora 185 C"), &c), kNoErr);
  // A name can be used once in a document, and one of 32 characters is already too long; both are
  // refused with the same code.
  EXPECT_EQ(cc->NewCustomColor(&spot, ai::UnicodeString("Velmora 185 C"), &c), kBadParameterErr);
  EXPECT_EQ(cc->NewCustomColor(&spot, ai::UnicodeString(std::string(32, 'x')), &c), kBadParameterErr);
  AICustomColorHandle found = nullptr;
  ASSERT_EQ(cc->GetCustomColorByName(ai::UnicodeString("Velmora 185 C"), &found), kNoErr);
  AISwatchListRef list = nullptr;
  ASSERT_EQ(sw->GetSwatchList(nullptr, &list), kNoErr);
  // An index of -1 appends. The same value is used for InsertSwatch below, where the swatch ends
  // up at index 0 of the empty group.
  AISwatchRef s = sw->InsertNthSwatch(list, -1);
  ASSERT_NE(s, nullptr);
  AIColor colour{};
  colour.kind = kCustomColor;
  colour.c.c = {found, 0};
  ASSERT_EQ(sw->SetAIColor(s, &colour), kNoErr);
  ASSERT_EQ(sw->SetSwatchName(s, ai::UnicodeString("Velmora 185 C")), kNoErr);
  // The swatch is found by its name and, separately, by its colour; the colour matches because it
  // refers to the same custom colour.
  EXPECT_EQ(sw->GetSwatchByName(list, ai::UnicodeString("Velmora 185 C")), s);
  EXPECT_EQ(sw->GetSwatchByColor(list, &colour), s);
  AISwatchGroupRef book = nullptr;
  ASSERT_EQ(groups->NewSwatchGroup(list, 1, -1, &book), kNoErr);
  ASSERT_EQ(groups->SetSwatchGroupName(book, ai::UnicodeString("Color Book")), kNoErr);
  ASSERT_EQ(groups->InsertSwatch(book, s, -1), kNoErr);
  AISwatchGroupRef where = nullptr;
  ASInt32 index = -1;
  ASSERT_EQ(groups->LocateSwatch(list, s, &where, &index), kNoErr);
  EXPECT_EQ(where, book);
  EXPECT_EQ(index, 0);
  // With true, removing the swatch also deletes the custom colour behind it, so the handle found
  // by name earlier is no longer valid.
  ASSERT_EQ(sw->RemoveSwatch(list, s, true), kNoErr);
  EXPECT_FALSE(cc->IsValidHandle(found));
  EXPECT_EQ(sw->CountSwatches(list), 0);
}

TEST_F(DocumentSuites, SelectionUndoTagsAndArtSets) {
  auto* art = SUITE(AIArtSuite);
  auto* matching = SUITE(AIMatchingArtSuite);
  auto* memory = SUITE(AIMdMemorySuite);
  auto* undo = SUITE(AIUndoSuite);
  auto* sets = SUITE(AIArtSetSuite);
  ASSERT_EQ(art->SetArtUserAttr(h(b), kArtSelected, kArtSelected), kNoErr);
  // The result is a pointer to a pointer to the array, which is why the element is read as
  // (*found)[0]. The caller gives it back through the memory suite. The count is 1: selecting b
  // does not put its group in the list.
  AIArtHandle** found = nullptr;
  ASInt32 count = 0;
  ASSERT_EQ(matching->GetSelectedArt(&found, &count), kNoErr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ((*found)[0], h(b));
  EXPECT_EQ(memory->MdMemoryDisposeHandle(reinterpret_cast<AIMdMemoryHandle>(found)), kNoErr);
  AIArtSet set = nullptr;
  ASSERT_EQ(sets->NewArtSet(&set), kNoErr);
  ASSERT_EQ(sets->SelectedArtSet(set), kNoErr);
  size_t n = 0;
  ASSERT_EQ(sets->CountArtSet(set, &n), kNoErr);
  EXPECT_EQ(n, 1u);
  ASSERT_EQ(sets->DisposeArtSet(&set), kNoErr);

  ASInt32 past = 0, future = 0;
  ASSERT_EQ(undo->CountTransactions(&past, &future), kNoErr);
  ASSERT_EQ(undo->SetTagOfCurrentTransaction("ZRQuorTagUndoSilent", 1), kNoErr);
  Host::instance().documentChanged();
  ASInt32 past2 = 0;
  ASSERT_EQ(undo->CountTransactions(&past2, &future), kNoErr);
  EXPECT_EQ(past2, past + 1);
  const char* tag = nullptr;
  ASInt32 tagInt = 0;
  // The tag is read back at past - 1, with past taken before documentChanged, so the further
  // transaction has not displaced it. Indexes end below the count, so past2 itself is refused.
  ASSERT_EQ(undo->GetTagOfTransaction(past - 1, &tag, &tagInt), kNoErr);
  EXPECT_STREQ(tag, "ZRQuorTagUndoSilent");
  EXPECT_EQ(undo->GetTagOfTransaction(past2, &tag, &tagInt), kAIOutOfRangeErr);
  // The user's undo and redo move the counts.
  ASSERT_TRUE(Host::instance().undo());
  ASSERT_EQ(undo->CountTransactions(&past, &future), kNoErr);
  EXPECT_EQ(past, past2 - 1);
  EXPECT_EQ(future, 1);
  ASSERT_TRUE(Host::instance().redo());
  // Undo took one step from past to future and the first redo gave it back, so a second redo has
  // nothing left and returns false.
  EXPECT_FALSE(Host::instance().redo());
  ASSERT_EQ(undo->CountTransactions(&past, &future), kNoErr);
  EXPECT_EQ(past, past2);
  EXPECT_EQ(future, 0);
}

TEST_F(DocumentSuites, ArtHasOneUniqueIdWithCountedReferences) {
  auto* utils = SUITE(AIUIDUtilsSuite);
  auto* refs = SUITE(AIUIDREFSuite);
  auto* uids = SUITE(AIUIDSuite);
  AIUIDREFRef ra = nullptr, ra2 = nullptr, rb = nullptr;
  ASSERT_EQ(utils->GetArtUIDREF(h(a), &ra), kNoErr);
  ASSERT_EQ(utils->GetArtUIDREF(h(a), &ra2), kNoErr);
  ASSERT_EQ(utils->GetArtUIDREF(h(b), &rb), kNoErr);
  AIUIDRef ua = nullptr, ua2 = nullptr, ub = nullptr;
  ASSERT_EQ(refs->GetUID(ra, &ua), kNoErr);
  ASSERT_EQ(refs->GetUID(ra2, &ua2), kNoErr);
  ASSERT_EQ(refs->GetUID(rb, &ub), kNoErr);
  EXPECT_TRUE(uids->IsEqual(ua, ua2));
  EXPECT_FALSE(uids->IsEqual(ua, ub));
  // The ids can be used for sorting: swapping the arguments flips the sign, and the two different
  // ids do not compare as 0.
  EXPECT_EQ(uids->Compare(ua, ub), -uids->Compare(ub, ua));
  EXPECT_NE(uids->Compare(ua, ub), 0);
  ai::UnicodeString name;
  ASSERT_EQ(uids->GetName(ua, name), kNoErr);
  EXPECT_FALSE(name.as_UTF8().empty());
  // The answer 3 shows that both requests for a handed out a reference to one object: two from the
  // requests and one added here. Release then answers with the count that remains.
  EXPECT_EQ(refs->AddRef(ra), 3);
  EXPECT_EQ(refs->Release(ra), 2);
  AIArtHandle art = nullptr;
  ASSERT_EQ(utils->GetReferencedArt(rb, &art), kNoErr);
  EXPECT_EQ(art, h(b));
  // b goes with its group while rb is still held, so a reference to the id does not keep the art
  // alive. The failed lookup must also clear art, which still holds b from the call before.
  ASSERT_EQ(SUITE(AIArtSuite)->DisposeArt(h(g)), kNoErr);
  EXPECT_NE(utils->GetReferencedArt(rb, &art), kNoErr);  // gone with its group
  EXPECT_EQ(art, nullptr);
  EXPECT_EQ(utils->GetArtUIDREF(nullptr, &ra), kAIBadArtErr);
  EXPECT_EQ(refs->GetUID(nullptr, &ua), kBadParameterErr);
}

TEST_F(DocumentSuites, ActionParameterBlocksHoldTextsByKey) {
  auto* actions = SUITE(AIActionManagerSuite);
  AIActionParamValueRef block = nullptr;
  ASSERT_EQ(actions->AINewActionParamValue(&block), kNoErr);
  ai::UnicodeString text;
  // A missing key is an error and not an empty text, so a caller can tell a text that was not set
  // from one set to nothing.
  EXPECT_EQ(actions->AIActionGetStringUS(block, QXFourCC("name"), text), kAINotFoundErr);
  // The accented letter takes two bytes in UTF-8 and one unit in UTF-16, so getting the same bytes
  // back exercises the conversion both ways.
  ASSERT_EQ(actions->AIActionSetStringUS(block, QXFourCC("name"), ai::UnicodeString("Farbe \xc3\xa9")), kNoErr);
  ASSERT_EQ(actions->AIActionGetStringUS(block, QXFourCC("name"), text), kNoErr);
  EXPECT_EQ(text.as_UTF8(), "Farbe \xc3\xa9");
  EXPECT_EQ(actions->AIDeleteActionParamValue(block), kNoErr);
  // A deleted block is refused, never used.
  EXPECT_EQ(actions->AIActionSetStringUS(block, QXFourCC("name"), text), kBadParameterErr);
  EXPECT_EQ(actions->AIDeleteActionParamValue(block), kBadParameterErr);
  EXPECT_EQ(actions->AINewActionParamValue(nullptr), kBadParameterErr);
}

// Actions run by name as one undo step with the document-changed notification; a host that
// does not run actions now refuses them, and the permission question says so.
TEST_F(DocumentSuites, ActionsRunByNameAsOneUndoStep) {
  auto* actions = SUITE(AIActionManagerSuite);
  Host& host = Host::instance();
  int runs = 0;
  // The action refers to this test's locals, while the host outlives the test. That is why the end
  // of the test registers the same name again with an action that captures nothing.
  host.registerAction("hide a", [&](qxhost::Document& d, AIActionParamValueRef) -> AIErr {
    ++runs;
    // touch comes before the change, so that the state to which the undo below returns is the
    // visible one.
    d.touch(*a);
    a->attrs |= kArtHidden;
    return kNoErr;
  });
  const size_t before = doc->undo.size();
  EXPECT_TRUE(actions->ActionsAllowed());
  ASSERT_EQ(actions->RunAction("hide a", 0, nullptr), kNoErr);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(doc->undo.size(), before + 1);
  EXPECT_TRUE(a->attrs & kArtHidden);
  ASSERT_TRUE(host.undo());
  EXPECT_FALSE(a->attrs & kArtHidden);
  EXPECT_EQ(actions->RunAction("no such action", 0, nullptr), kAINotFoundErr);
  EXPECT_EQ(actions->RunAction(nullptr, 0, nullptr), kBadParameterErr);
  // kept is a copy and not a reference, because configure replaces the host's settings; it is
  // needed to put them back afterwards.
  const qxhost::HostSettings kept = host.settings();
  qxhost::HostSettings no = kept;
  no.actionsAllowed = false;
  host.configure(no);
  EXPECT_FALSE(actions->ActionsAllowed());
  // The refusal applies to the host's own runAction too, and runs stays at 1, so the action was
  // not even started.
  EXPECT_EQ(host.runAction("hide a"), kCanceledErr);
  EXPECT_EQ(runs, 1);
  host.configure(kept);
  EXPECT_EQ(host.runAction("hide a"), kNoErr);
  EXPECT_EQ(runs, 2);
  host.registerAction("hide a", [](qxhost::Document&, AIActionParamValueRef) { return kNoErr; });
}

}  // namespace

namespace {

// Both questions are answered for the art in its place: a flag on b itself, on its group or on its
// layer is enough. The count of children comes first: a path has none, which is an answer of 0 and
// not an error.
TEST_F(DocumentSuites, ArtVisibilityAndLockingFollowEverythingAbove) {
  auto* art = SUITE(AIArtSuite);
  ASInt32 n = -1;
  ASSERT_EQ(art->CountArtChildren(h(g), &n), kNoErr);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(art->CountArtChildren(h(a), &n), kNoErr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(art->CountArtChildren(nullptr, &n), kAIBadArtErr);
  EXPECT_EQ(art->CountArtChildren(h(a), nullptr), kBadParameterErr);

  struct Case {
    const char* what;
    // change alters one link of the chain from b up to the layer. Hidden and locked are separate
    // answers: hiding leaves locked false, and a layer that is not editable makes its art locked
    // but leaves it visible.
    std::function<void()> change;
    bool visible, locked;
  };
  const Case cases[] = {
      {"plain", [] {}, true, false},
      {"group hidden", [&] { g->attrs |= kArtHidden; }, false, false},
      {"group locked", [&] { g->attrs |= kArtLocked; }, true, true},
      {"layer hidden", [&] { layer->visible = false; }, false, false},
      {"layer not editable", [&] { layer->editable = false; }, true, true},
      {"the art itself", [&] { b->attrs |= kArtHidden | kArtLocked; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one document, so each starts from the plain state; otherwise the group
    // hidden in the second case would still be hidden in the third.
    g->attrs = 0;
    b->attrs = 0;
    layer->visible = true;
    layer->editable = true;
    c.change();
    // Preset to the opposite of what is expected, so a call that returns kNoErr without writing
    // its answer fails.
    AIBoolean visible = !c.visible, locked = !c.locked;
    ASSERT_EQ(art->IsArtVisibleInDocument(h(b), &visible), kNoErr);
    ASSERT_EQ(art->IsArtLockedInDocument(h(b), &locked), kNoErr);
    EXPECT_EQ(bool(visible), c.visible);
    EXPECT_EQ(bool(locked), c.locked);
  }
  layer->visible = true;
  layer->editable = true;
  g->attrs = 0;
  b->attrs = 0;
  // A parent layer that is hidden hides the art of its sub-layers too.
  qxhost::Layer& sub = doc->addSublayer(*layer, "Sub");
  qxhost::Art& deep = doc->addRect(*sub.group, 0, 1, 1, 0);
  // The outer layer alone is hidden. sub keeps its own flag, so the answer must come from the
  // layers above it.
  layer->visible = false;
  AIBoolean visible = true;
  ASSERT_EQ(art->IsArtVisibleInDocument(h(&deep), &visible), kNoErr);
  EXPECT_FALSE(visible);
}

TEST_F(DocumentSuites, DuplicateAboveCopiesTheSubtreeInPlace) {
  auto* art = SUITE(AIArtSuite);
  b->name = "inner";
  AIArtHandle copy = art->DuplicateArtAbove(h(g));
  ASSERT_NE(copy, nullptr);
  // kids refers to the live list, which now holds a, the copy and g. The check that g is not the
  // first element must come before at - 1 is read, which would otherwise step in front of the
  // list.
  auto& kids = layer->group->children;
  auto at = std::find(kids.begin(), kids.end(), g);
  ASSERT_NE(at, kids.begin());
  EXPECT_EQ(h(*(at - 1)), copy);  // directly above: earlier in paint order
  ASSERT_EQ((*(at - 1))->children.size(), 1u);
  EXPECT_EQ((*(at - 1))->children[0]->name, "inner");
  // The same name but another object: children are copied and not shared with the original.
  EXPECT_NE((*(at - 1))->children[0], b);
  // The function returns the handle itself and has no error code, so null stands for a refusal.
  EXPECT_EQ(art->DuplicateArtAbove(nullptr), nullptr);
  EXPECT_EQ(art->DuplicateArtAbove(h(layer->group)), nullptr);  // a layer's group stays one
}

TEST_F(DocumentSuites, PlacedOptionsDimensionsAndMatrix) {
  auto* placed = SUITE(AIPlacedSuite);
  qxhost::Art& p = doc->addPlaced(*layer->group, "/nonexistent/picture.tif", AIRealRect{0, 40, 30, 0});
  // The outputs start with values that differ from the defaults read next, method 0, alignment 4
  // and no clipping, so one left unwritten would show.
  ASInt32 method = -1, alignment = -1;
  AIBoolean clip = true;
  ASSERT_EQ(placed->GetPlaceOptions(h(&p), &method, &alignment, &clip), kNoErr);
  EXPECT_EQ(method, 0);
  EXPECT_EQ(alignment, 4);
  EXPECT_FALSE(clip);
  ASSERT_EQ(placed->SetPlaceOptions(h(&p), 2, 0, true), kNoErr);
  ASSERT_EQ(placed->GetPlaceOptions(h(&p), &method, &alignment, &clip), kNoErr);
  EXPECT_EQ(method, 2);
  EXPECT_EQ(alignment, 0);
  EXPECT_TRUE(clip);
  // A method of 5 and an alignment of 9 are out of range. The options belong to placed art, so
  // asking a plain path for them gives kAIWrongTypeErr.
  EXPECT_EQ(placed->SetPlaceOptions(h(&p), 5, 0, false), kBadParameterErr);
  EXPECT_EQ(placed->SetPlaceOptions(h(&p), 0, 9, false), kBadParameterErr);
  EXPECT_EQ(placed->GetPlaceOptions(h(a), &method, &alignment, &clip), kAIWrongTypeErr);

  AIRealPoint size{};
  ASSERT_EQ(placed->GetPlacedDimensions(h(&p), &size, nullptr, nullptr), kNoErr);
  EXPECT_EQ(size.h, 30);
  EXPECT_EQ(size.v, 40);
  // Width is right minus left and height is top minus bottom: the first box gave 30 by 40, this
  // one gives 60 by 80. The box further down with top 0 and bottom 10 would have a negative height
  // and is refused, as is one with a NaN edge.
  const AIRealRect bigger{0, 80, 60, 0};
  ASSERT_EQ(placed->SetPlacedBoundingBox(h(&p), &bigger), kNoErr);
  ASSERT_EQ(placed->GetPlacedDimensions(h(&p), &size, nullptr, nullptr), kNoErr);
  EXPECT_EQ(size.h, 60);
  const AIRealRect upsideDown{0, 0, 10, 10};
  EXPECT_EQ(placed->SetPlacedBoundingBox(h(&p), &upsideDown), kBadParameterErr);
  const AIRealRect notFinite{0, NAN, 10, 0};
  EXPECT_EQ(placed->SetPlacedBoundingBox(h(&p), &notFinite), kBadParameterErr);

  const AIRealMatrix scale{2, 0, 0, 2, 0, 0}, move{1, 0, 0, 1, 5, 7};
  // The order shows in the translation: scaling by 2 and then moving by (5, 7) leaves tx 5 and ty
  // 7, while the other way round the move would be scaled to 10 and 14.
  ASSERT_EQ(placed->ConcatPlacedMatrix(h(&p), &scale), kNoErr);
  ASSERT_EQ(placed->ConcatPlacedMatrix(h(&p), &move), kNoErr);  // scale, then move
  AIRealMatrix m{};
  ASSERT_EQ(placed->GetPlacedMatrix(h(&p), &m), kNoErr);
  EXPECT_EQ(m.a, 2);
  EXPECT_EQ(m.tx, 5);
  EXPECT_EQ(m.ty, 7);
  const AIRealMatrix huge{1e200, 0, 0, 1e200, 0, 0};
  // The first product is 2 * 1e200, still a finite double. The second would be 2e400, above the
  // largest double of about 1.8e308, so it is refused and the matrix from the first call stays.
  EXPECT_EQ(placed->ConcatPlacedMatrix(h(&p), &huge), kNoErr);
  EXPECT_EQ(placed->ConcatPlacedMatrix(h(&p), &huge), kBadParameterErr);  // would overflow: kept
  ASSERT_EQ(placed->GetPlacedMatrix(h(&p), &m), kNoErr);
  EXPECT_TRUE(std::isfinite(m.a));

  AIBoolean exists = true;
  // A missing file is an answer and not a failure: the call returns kNoErr and clears exists.
  ASSERT_EQ(placed->GetPlacedFileExists(h(&p), &exists), kNoErr);
  EXPECT_FALSE(exists);
  // The suite data file is no picture; the question is whether the file exists, not what it
  // contains.
  p.file = QX_HOST_SUITE_DATA;
  ASSERT_EQ(placed->GetPlacedFileExists(h(&p), &exists), kNoErr);
  EXPECT_TRUE(exists);

  AIBoolean isRaster = true;
  // The record may be null when just the yes or no is wanted. The answer depends on the content
  // group: it is no while the group is empty and yes once a raster has been added there, whose
  // record is then returned.
  ASSERT_EQ(placed->GetPlacedRasterInfo(h(&p), nullptr, &isRaster), kNoErr);
  EXPECT_FALSE(isRaster);
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 2, 2};
  rec.colorSpace = kGrayColorSpace;
  rec.bitsPerPixel = 8;
  rec.byteWidth = 2;
  ASSERT_EQ(p.children.size(), 1u);  // the placed content group
  qxhost::Art& content = *p.children.front();
  doc->addRaster(content, rec, std::vector<uint8_t>(4), AIRealMatrix{1, 0, 0, 1, 0, 0});
  AIRasterRecord got{};
  ASSERT_EQ(placed->GetPlacedRasterInfo(h(&p), &got, &isRaster), kNoErr);
  EXPECT_TRUE(isRaster);
  EXPECT_EQ(got.byteWidth, 2);
}

// Makes an 8-bit CMYK image whose height follows from the data: 8 bytes at width 2 give 8 / 4 / 2
// = 1 row. width must not be 0, and px should hold whole rows, since the division drops a
// remainder. The size is read before px is moved from. The matrix gives 0.24 and 0.48 points a
// pixel, which is 72 / 0.24 = 300 and 72 / 0.48 = 150 pixels an inch.
qxhost::Art& cmykImage(qxhost::Document& doc, qxhost::Art& parent, std::vector<uint8_t> px, ASInt32 width) {
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, width, ASInt32(px.size() / 4 / std::size_t(width))};
  rec.colorSpace = kCMYKColorSpace;
  rec.bitsPerPixel = 32;
  rec.byteWidth = 4 * width;
  return doc.addRaster(parent, rec, std::move(px), AIRealMatrix{0.24, 0, 0, 0.48, 10, 20});
}

TEST_F(DocumentSuites, RasterChannelsResolutionAndLinks) {
  auto* raster = SUITE(AIRasterSuite);
  // 2 x 1 pixels: cyan 10 and 30, magenta 0, yellow 255 and 0, black 0.
  qxhost::Art& r = cmykImage(*doc, *layer->group, {10, 0, 255, 0, 30, 0, 0, 0}, 2);
  AIReal hppi = 0, vppi = 0;
  ASSERT_EQ(raster->GetRasterResolution(h(&r), &hppi, &vppi), kNoErr);
  EXPECT_DOUBLE_EQ(hppi, 300);
  EXPECT_DOUBLE_EQ(vppi, 150);
  // The resolution lies in the matrix: 72 an inch is one point a pixel, so a and d become 1, while
  // the pixel counts read below stay the same.
  ASSERT_EQ(raster->SetRasterResolution(h(&r), 72, 72), kNoErr);
  EXPECT_DOUBLE_EQ(r.matrix.a, 1);
  EXPECT_DOUBLE_EQ(r.matrix.d, 1);
  EXPECT_EQ(r.matrix.tx, 10);  // placement stays
  EXPECT_EQ(raster->SetRasterResolution(h(&r), 0, 72), kBadParameterErr);
  EXPECT_EQ(raster->SetRasterResolution(h(&r), NAN, 72), kBadParameterErr);

  ASInt32 w = 0, ht = 0, channels = 0;
  ASSERT_EQ(raster->GetRasterDimensions(h(&r), &w, &ht), kNoErr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(ht, 1);
  ASSERT_EQ(raster->CountRasterChannels(h(&r), &channels), kNoErr);
  EXPECT_EQ(channels, 4);
  size_t bytes = 0;
  ASSERT_EQ(raster->GetRasterDataSize(h(&r), &bytes), kNoErr);
  EXPECT_EQ(bytes, 8u);

  // The lowest and highest sample expected in one channel. Empty means that its samples are all 0:
  // channel 1 is empty, while channel 2, with 255 and 0, has a low of 0 and is not.
  struct Range {
    ASInt32 channel;
    ASUInt8 low, high;
    bool empty;
  };
  for (const Range& c :
       {Range{0, 10, 30, false}, Range{1, 0, 0, true}, Range{2, 0, 255, false}, Range{3, 0, 0, true}}) {
    SCOPED_TRACE(c.channel);
    ASUInt8 lo = 1, hi = 1;
    AIBoolean empty = !c.empty;
    ASSERT_EQ(raster->GetRasterChannelRange(h(&r), c.channel, &lo, &hi), kNoErr);
    ASSERT_EQ(raster->IsRasterChannelEmpty(h(&r), c.channel, &empty), kNoErr);
    EXPECT_EQ(lo, c.low);
    EXPECT_EQ(hi, c.high);
    EXPECT_EQ(bool(empty), c.empty);
  }
  ASUInt8 lo = 0, hi = 0;
  AIBoolean empty = false;
  // The channels run from 0 to 3, so 4 and -1 each miss by one.
  EXPECT_EQ(raster->GetRasterChannelRange(h(&r), 4, &lo, &hi), kAIOutOfRangeErr);
  EXPECT_EQ(raster->IsRasterChannelEmpty(h(&r), -1, &empty), kAIOutOfRangeErr);
  EXPECT_EQ(raster->FillRasterChannel(h(&r), 4, 1), kAIOutOfRangeErr);

  // Filling writes one byte in each pixel, here bytes 3 and 7, and leaves the other inks alone.
  ASSERT_EQ(raster->FillRasterChannel(h(&r), 3, 128), kNoErr);
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{10, 0, 255, 128, 30, 0, 0, 128}));
  // Inverting gives 255 - value for each sample, black included: 10 becomes 245 and 128 becomes
  // 127.
  ASSERT_EQ(raster->InvertRaster(h(&r)), kNoErr);
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{245, 255, 0, 127, 225, 255, 255, 127}));

  AIBoolean linked = true;
  ASSERT_EQ(raster->IsRasterLinked(h(&r), &linked), kNoErr);
  EXPECT_FALSE(linked);
  // A raster counts as linked while it has a file name, and embedding it clears the name.
  r.file = "/images/photo.tif";
  ASSERT_EQ(raster->IsRasterLinked(h(&r), &linked), kNoErr);
  EXPECT_TRUE(linked);
  ASSERT_EQ(raster->EmbedRaster(h(&r)), kNoErr);
  EXPECT_TRUE(r.file.empty());
  EXPECT_EQ(raster->EmbedRaster(h(a)), kAIWrongTypeErr);
}

TEST_F(DocumentSuites, RasterSamplesShorterThanTheRecordAreRefused) {
  auto* raster = SUITE(AIRasterSuite);
  // 2 x 2 pixels of 4 bytes need 16 bytes. With 12 left the record promises more than there is,
  // and even counting the channels is refused, so this length check comes before the work of each
  // call.
  qxhost::Art& r = cmykImage(*doc, *layer->group, std::vector<uint8_t>(16), 2);  // 2 x 2
  r.pixels.resize(12);                                                           // one row and a half
  ASInt32 channels = 0;
  EXPECT_EQ(raster->CountRasterChannels(h(&r), &channels), kAIOutOfRangeErr);
  EXPECT_EQ(raster->InvertRaster(h(&r)), kAIOutOfRangeErr);
  // The samples are still too short, yet the answer is now kAIWrongTypeErr, so the layout is
  // judged before the length. bitsPerPixel is put back before byteWidth changes, so that each
  // check meets one wrong layout field.
  r.raster.bitsPerPixel = 12;  // not whole bytes
  EXPECT_EQ(raster->FillRasterChannel(h(&r), 0, 1), kAIWrongTypeErr);
  r.raster.bitsPerPixel = 32;
  r.raster.byteWidth = 4;  // narrower than two pixels
  EXPECT_EQ(raster->FillRasterChannel(h(&r), 0, 1), kAIWrongTypeErr);
}

TEST_F(DocumentSuites, TheProgressTextIsTheLastOneSet) {
  auto* user = SUITE(AIUserSuite);
  ASSERT_EQ(user->SetProgressText(ai::UnicodeString("Exporting")), kNoErr);
  ai::UnicodeString t;
  ASSERT_EQ(user->GetProgressText(t), kNoErr);
  EXPECT_EQ(t.as_UTF8(), "Exporting");
  // Closing the progress empties its text; reading it afterwards still succeeds.
  ASSERT_EQ(user->CloseProgress(), kNoErr);
  ASSERT_EQ(user->GetProgressText(t), kNoErr);
  EXPECT_EQ(t.as_UTF8(), "");
}

TEST_F(DocumentSuites, TheStyleParserGivesEffectsAsEntriesAfterThePaintFields) {
  auto* styles = SUITE(AIArtStyleSuite);
  auto* parser = SUITE(AIArtStyleParserSuite);
  a->style.fillPaint = true;
  a->style.fill.color.kind = kGrayColor;
  // The two effects carry one and four values. As style entries they follow the fill in this
  // order: entry 0 is the fill, entry 1 the first effect and entry 2 the transform.
  a->effects = {qxhost::ArtEffect{kAIStyleEffectOther, {1}}, qxhost::ArtEffect{kAIStyleEffectTransform, {3, 4, 0, 50}}};
  AIArtStyleHandle st = nullptr;
  ASSERT_EQ(styles->GetArtStyle(h(a), &st), kNoErr);
  AIArtStyleParser p = nullptr;
  ASSERT_EQ(parser->NewParser(&p), kNoErr);
  ASSERT_EQ(parser->ParseStyle(p, st), kNoErr);
  ASSERT_EQ(parser->CountStyleEntries(p), 3);  // the fill, then two effects
  void* e[3] = {};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(parser->GetNthStyleEntry(p, i, &e[i]), kNoErr);
  EXPECT_EQ(parser->GetNthStyleEntry(p, 3, &e[0]), kAIOutOfRangeErr);
  EXPECT_EQ(parser->GetNthStyleEntry(p, -1, &e[0]), kAIOutOfRangeErr);
  EXPECT_TRUE(parser->IsFill(e[0]));
  EXPECT_FALSE(parser->IsEffectEntry(e[0]));
  EXPECT_TRUE(parser->IsEffectEntry(e[2]));
  ASInt32 kind = -1;
  AIReal v[8];
  // -7 is in neither effect, so it marks places that were not written: the transform fills v[0] to
  // v[3], and v[4] must still be -7.
  for (AIReal& x : v) x = -7;
  ASSERT_EQ(parser->GetEffectEntryValues(e[2], &kind, v, 8), kNoErr);
  EXPECT_EQ(kind, kAIStyleEffectTransform);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[3], 50);
  EXPECT_EQ(v[4], -7);  // values the effect does not have stay as preset
  // Room for nine values is refused although the transform has just four, while eight was
  // accepted. A null buffer is refused when the count is not 0.
  EXPECT_EQ(parser->GetEffectEntryValues(e[2], &kind, v, 9), kBadParameterErr);
  EXPECT_EQ(parser->GetEffectEntryValues(e[2], &kind, nullptr, 1), kBadParameterErr);
  EXPECT_EQ(parser->GetEffectEntryValues(e[0], &kind, v, 8), kBadParameterErr);  // a paint field
  // A style rebuilt from the parser keeps the effects, and so does the art it is given to.
  AIArtStyleHandle rebuilt = nullptr;
  ASSERT_EQ(parser->CreateNewStyle(p, &rebuilt), kNoErr);
  ASSERT_EQ(styles->SetArtStyle(h(b), rebuilt), kNoErr);
  ASSERT_EQ(parser->DisposeParser(p), kNoErr);
  ASSERT_EQ(b->effects.size(), 2u);
  EXPECT_EQ(b->effects[1].values[1], 4);
  // The entry belonged to the parser, so after DisposeParser the old pointer is answered with
  // false.
  EXPECT_FALSE(parser->IsEffectEntry(e[2]));  // gone with its parser
}

}  // namespace

namespace {

TEST_F(DocumentSuites, FillsCopyBetweenEqualPathsAndBoundsTurn) {
  auto* art = SUITE(AIArtSuite);
  qxhost::Art& same = doc->addRect(*layer->group, 0, 50, 50, 0);  // the same path as a
  qxhost::Art& other = doc->addRect(*layer->group, 0, 5, 5, 0);
  same.style.fillPaint = true;
  same.style.fill.color.kind = kGrayColor;
  same.style.fill.color.c.g.gray = 0.25;
  a->style.fillPaint = false;
  // The first art receives the fill and the second gives it. For unequal paths the call below
  // still returns kNoErr and changes nothing, so the code alone does not tell whether a fill was
  // copied; look at the receiving art for that.
  ASSERT_EQ(art->ArtCopyFillStyleIfEqualPaths(h(a), h(&same)), kNoErr);
  EXPECT_TRUE(a->style.fillPaint);
  EXPECT_DOUBLE_EQ(a->style.fill.color.c.g.gray, 0.25);
  other.style.fillPaint = false;
  ASSERT_EQ(art->ArtCopyFillStyleIfEqualPaths(h(&other), h(&same)), kNoErr);
  EXPECT_FALSE(other.style.fillPaint);  // another path keeps its own fill
  EXPECT_EQ(art->ArtCopyFillStyleIfEqualPaths(h(g), h(&same)), kAIWrongTypeErr);
  EXPECT_EQ(art->ArtCopyFillStyleIfEqualPaths(nullptr, h(&same)), kAIBadArtErr);

  AIRealRect r{};
  // acos(-1) is pi, so the angle is a quarter turn in radians. It sends (x, y) to (-y, x): x
  // 100..150 becomes the vertical range, and y 60..100 becomes the horizontal range -100..-60. The
  // cosine of the rounded angle is not quite 0, hence the small tolerance.
  ASSERT_EQ(art->GetArtRotatedBounds(h(b), std::acos(-1.0) / 2, 0, &r), kNoErr);  // (100..150, 60..100) turned
  EXPECT_NEAR(r.left, -100, 1e-9);
  EXPECT_NEAR(r.right, -60, 1e-9);
  EXPECT_NEAR(r.bottom, 100, 1e-9);
  EXPECT_NEAR(r.top, 150, 1e-9);
  EXPECT_EQ(art->GetArtRotatedBounds(h(b), NAN, 0, &r), kBadParameterErr);
}

}  // namespace

// "AI Rasterize Suite": outlines filled through coverage (a triangle, not its box), CMYK with
// alpha, the bounds of a set and the clipping group of CreateMask; plug-in groups by name.
TEST_F(DocumentSuites, RasterizeFillsOutlinesAndMakesClippingGroups) {
  auto* rasterize = SUITE(AIRasterizeSuite);
  auto* sets = SUITE(AIArtSetSuite);
  // Each point is given three times because its two control points coincide with the anchor, which
  // makes the sides straight. The right angle lies at the origin, so the area is 40 * 40 / 2 =
  // 800.
  qxhost::Art& triangle = doc->addPath(
      *layer->group,
      {{{0, 0}, {0, 0}, {0, 0}, true}, {{40, 0}, {40, 0}, {40, 0}, true}, {{0, 40}, {0, 40}, {0, 40}, true}}, true);
  triangle.style.fillPaint = true;
  triangle.style.fill.color.kind = kFourColor;
  triangle.style.fill.color.c.f = {0, 0, 0, 1};
  AIArtSet set = nullptr;
  ASSERT_EQ(sets->NewArtSet(&set), kNoErr);
  ASSERT_EQ(sets->AddArtToArtSet(set, h(&triangle)), kNoErr);
  AIRealRect bounds{};
  ASSERT_EQ(rasterize->ComputeArtBounds(set, &bounds, false), kNoErr);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, 40);
  EXPECT_EQ(bounds.right, 40);
  EXPECT_EQ(bounds.bottom, 0);
  for (ASInt32 antialiasing : {1, 4}) {
    SCOPED_TRACE(antialiasing);
    AIRasterizeSettings settings{kRasterizeACMYK, 72, antialiasing, 0, 0, false};
    AIArtHandle raster = nullptr;
    ASSERT_EQ(rasterize->Rasterize(set, &settings, &bounds, kPlaceAbove, h(&triangle), &raster), kNoErr);
    const qxhost::Art& r = *reinterpret_cast<qxhost::Art*>(raster);
    // Five channels of 8 bits make 40 bits. The checks below find coverage at offset 0 and black
    // at offset 4, so alpha comes before the four inks. At 72 pixels an inch the box of 40 x 40
    // points gives 40 x 40 pixels.
    EXPECT_EQ(r.raster.colorSpace, kCMYKColorSpace | kColorSpaceHasAlpha);
    ASSERT_EQ(r.raster.bitsPerPixel, 40);
    ASSERT_EQ(r.pixels.size(), 40u * 40u * 5u);
    // The covered area is the triangle's (800 square points at one pixel a point); covered
    // pixels are full black.
    double covered = 0;
    // Alpha divided by 255 is the covered share of a pixel, and a pixel is one square point here,
    // so the sum is the area in square points.
    for (size_t p = 0; p < 40 * 40; ++p) {
      covered += r.pixels[p * 5] / 255.0;
      if (r.pixels[p * 5] > 0) {
        EXPECT_EQ(r.pixels[p * 5 + 4], 255);
      }
    }
    // At 1, a pixel on the sloping side counts whole or not at all, and the sum may be further
    // off; partial coverage at 4 brings it closer, hence the narrower limit.
    EXPECT_NEAR(covered, 800, antialiasing >= 4 ? 4 : 25);
    // Top-left pixel inside, bottom-right outside (row 0 is the top).
    EXPECT_EQ(r.pixels[(39 * 40 + 1) * 5], 255);
    // Row 0, column 39 is the upper right corner of the box, beyond the sloping side that runs
    // from (0, 40) to (40, 0).
    EXPECT_EQ(r.pixels[(0 * 40 + 39) * 5], 0);
  }
  AIRasterizeSettings settings{kRasterizeCMYK, 36, 1, 0, 0, false};
  AIArtHandle raster = nullptr, group = nullptr;
  ASSERT_EQ(rasterize->Rasterize(set, &settings, &bounds, kPlaceBelow, h(&triangle), &raster), kNoErr);
  // CreateMask makes a group of two: first a compound path with the outlines of the set, which
  // does the clipping, then the raster itself, moved in and not copied. The outline in the
  // compound path has its three points but no fill, since it cuts and does not paint.
  ASSERT_EQ(rasterize->CreateMask(set, kPlaceBelow, raster, &group), kNoErr);
  const qxhost::Art& clip = *reinterpret_cast<qxhost::Art*>(group);
  EXPECT_TRUE(clip.clipped);
  ASSERT_EQ(clip.children.size(), 2u);
  EXPECT_EQ(clip.children[0]->type, kCompoundPathArt);
  EXPECT_TRUE(SUITE(AIArtSuite)->IsArtClipping(h(clip.children[0])));
  ASSERT_EQ(clip.children[0]->children.size(), 1u);
  EXPECT_FALSE(clip.children[0]->children[0]->style.fillPaint);
  EXPECT_EQ(clip.children[0]->children[0]->segments.size(), 3u);
  EXPECT_EQ(clip.children[1], reinterpret_cast<qxhost::Art*>(raster));
  // The third argument has to be a raster; a path in its place is refused.
  EXPECT_EQ(rasterize->CreateMask(set, kPlaceBelow, h(&triangle), &group), kAIBadArtErr);
  sets->DisposeArtSet(&set);

  auto* plugins = SUITE(AIPluginGroupSuite);
  qxhost::Art& blend = doc->addPluginArt(*layer->group, "Adobe Path Blends");
  qxhost::Art& other = doc->addPluginArt(*layer->group, "Adobe Path Blends");
  AIPluginGroupHandle first = nullptr, second = nullptr;
  ASSERT_EQ(plugins->GetPluginArtPluginGroup(h(&blend), &first), kNoErr);
  ASSERT_EQ(plugins->GetPluginArtPluginGroup(h(&other), &second), kNoErr);
  // A plug-in group belongs to the name and not to the art, so two arts made with one name share
  // the handle.
  EXPECT_EQ(first, second);
  const char* name = nullptr;
  ASSERT_EQ(plugins->GetAIPluginGroupName(first, &name), kNoErr);
  EXPECT_STREQ(name, "Adobe Path Blends");
  // The address of an art is passed as a plug-in group handle. The suite has to know its own
  // handles and refuse this one instead of reading a name from it.
  EXPECT_EQ(plugins->GetAIPluginGroupName(reinterpret_cast<AIPluginGroupHandle>(&blend), &name), kBadParameterErr);
  EXPECT_EQ(plugins->GetPluginArtPluginGroup(h(&triangle), &first), kAIWrongTypeErr);
}

namespace {

// The length of a cubic Bezier by Gauss-Legendre quadrature of its speed over 64 pieces.
double QuadratureLength(const AIRealBezier& z) {
  // Nodes and weights of the five-point rule on -1..1. The weights add up to 2, the length of that
  // interval, and node i belongs to weight i.
  static const double kX[5] = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
  static const double kW[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                               0.2369268850561891};
  // The points are indexed as p[0] to p[3], so p0 to p3 must stay next to each other in
  // AIRealBezier.
  const AIRealPoint* p = &z.p0;
  auto speed = [&](double t) {
    const double u = 1 - t;
    // The derivative of a cubic: three times the quadratic blend of the differences between
    // neighbouring points. The length of the vector (dx, dy) is the speed.
    const double dx = 3 * (u * u * (p[1].h - p[0].h) + 2 * u * t * (p[2].h - p[1].h) + t * t * (p[3].h - p[2].h));
    const double dy = 3 * (u * u * (p[1].v - p[0].v) + 2 * u * t * (p[2].v - p[1].v) + t * t * (p[3].v - p[2].v));
    return std::hypot(dx, dy);
  };
  double length = 0;
  for (int piece = 0; piece < 64; ++piece) {
    // A piece covers a to a + 2 * half. Node x moves to a + half + half * x, and its weight is
    // scaled by half. For the straight line below the speed is 3 throughout, so the pieces add up
    // to 3.
    const double a = piece / 64.0, half = 0.5 / 64;
    for (int i = 0; i < 5; ++i) length += kW[i] * half * speed(a + half + half * kX[i]);
  }
  return length;
}

}  // namespace

TEST_F(DocumentSuites, BezierLengthsFollowTheFlatnessAsked) {
  auto* bezier = SUITE(AIRealBezierSuite);
  // The curves range from plain to awkward. In the cusp the speed falls to 0 at t = 0.5; this is
  // where pieces 31 and 32 of the quadrature meet, so the kink in the speed does not fall inside a
  // piece and the reference stays accurate.
  struct Case {
    const char* name;
    AIRealBezier z;
  } cases[] = {
      {"a line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"a quarter circle", {{100, 0}, {100, 55.228f}, {55.228f, 100}, {0, 100}}},
      {"an S", {{0, 0}, {200, 300}, {-100, 300}, {100, 0}}},
      {"a cusp", {{0, 0}, {100, 100}, {0, 100}, {100, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AIReal coarse = 0, fine = 0;
    ASSERT_EQ(bezier->Length(&c.z, 1.0, &coarse), kNoErr);
    ASSERT_EQ(bezier->Length(&c.z, 0.01, &fine), kNoErr);
    const double want = QuadratureLength(c.z);
    // The flattened polyline runs inside the curve: never longer, closer at a finer flatness.
    EXPECT_LE(fine, want + 1e-9);
    EXPECT_LE(coarse, fine + 1e-9);
    // The allowed error is a thousandth of the length, but 0.001 for curves shorter than 1.
    EXPECT_NEAR(fine, want, 1e-3 * std::max(1.0, want));
  }
  const AIRealBezier bad{{0, 0}, {NAN, 0}, {1, 1}, {2, 2}};
  AIReal length = 0;
  EXPECT_EQ(bezier->Length(&bad, 0.01, &length), kBadParameterErr);
  // No finite number of line pieces brings a curve to a flatness of 0, so the value is refused,
  // here even for a straight line.
  EXPECT_EQ(bezier->Length(&cases[0].z, 0, &length), kBadParameterErr);
}

// A mesh of 2 x 1 patches whose vertices go column by column from the top row: vertex colours,
// positions, grid positions and segments follow the numbering; the colour transformation sees
// each vertex with its number and changes the mesh only when every vertex got a plain colour.
TEST_F(DocumentSuites, MeshVerticesAreFoundByTheirNumbersWhateverTheNumbering) {
  auto* meshes = SUITE(AIMeshSuite);
  auto* vertices = SUITE(AIMeshVertexSuite);
  auto* segments = SUITE(AIMeshSegmentSuite);
  // 2 x 1 patches have 3 x 2 = 6 corners. Each colour carries its own index in tenths, so a grey
  // value seen later tells which vertex it belongs to.
  std::vector<AIColor> colours(6);
  for (size_t i = 0; i < 6; ++i) {
    colours[i].kind = kGrayColor;
    colours[i].c.g.gray = AIReal(i) / 10;
  }
  qxhost::Art& mesh = doc->addMesh(*layer->group, colours);
  mesh.meshColumns = 2;
  mesh.meshRows = 1;
  // The patches meet at x = 50, and the points of that edge are stored with both. Within a patch
  // the order starts at the lower left, runs up and round the border, and ends with the four inner
  // points.
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 16; ++k) {
      // The 16 points of a flat patch over [50c, 50c + 50] x [0, 30], in patch order.
      static const int kOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                        {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
      mesh.meshPoints.push_back(AIRealPoint{AIReal(50 * c + 50.0 * kOrder[k][0] / 3), AIReal(10.0 * kOrder[k][1])});
    }
  // Entry i is the grid place of vertex i, counted as row * 3 + column from the lower left. Vertex
  // 0 has 3, which is row 1, column 0; vertex 5 has 2, which is row 0, column 2.
  mesh.meshVertexGrid = {3, 0, 4, 1, 5, 2};
  const AIArtHandle m = h(&mesh);
  struct Seen {
    std::vector<ASInt32> numbers;
    std::vector<AIReal> greys;
  } seen;
  // The lambda captures nothing and gets at seen through the user pointer passed as the last
  // argument, which it casts back to Seen.
  ASSERT_EQ(meshes->IterateVertexColors(
                m,
                [](ASInt32 vertex, const AIColor* c, void* user) -> AIErr {
                  auto* s = static_cast<Seen*>(user);
                  s->numbers.push_back(vertex);
                  s->greys.push_back(c->c.g.gray);
                  return kNoErr;
                },
                &seen),
            kNoErr);
  EXPECT_EQ(seen.numbers, (std::vector<ASInt32>{0, 1, 2, 3, 4, 5}));
  EXPECT_NEAR(seen.greys[4], 0.4, 1e-6);
  // Vertex 0 sits at grid (row 1, column 0), vertex 5 at (0, 2).
  AIRealPoint p{};
  ASInt32 column = -1, row = -1;
  ASSERT_EQ(vertices->GetVertexPoint(m, 0, &p), kNoErr);
  EXPECT_EQ(p.h, 0);
  EXPECT_EQ(p.v, 30);
  ASSERT_EQ(vertices->GetVertexGridPosition(m, 5, &column, &row), kNoErr);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(row, 0);
  ASSERT_EQ(vertices->GetVertexPoint(m, 5, &p), kNoErr);
  EXPECT_EQ(p.h, 100);
  EXPECT_EQ(p.v, 0);
  // Vertex 1 (grid 0, 0): to the next column along the lower edge, to the next row up the left.
  AIRealBezier s{};
  // Direction 0 leads to the next column and 1 to the next row. The segment starts at the vertex
  // asked for and ends at its neighbour: from (0, 0) to (50, 0) here, and to (0, 30) below.
  ASSERT_EQ(segments->GetVertexSegment(m, 1, 0, &s), kNoErr);
  EXPECT_EQ(s.p0.h, 0);
  EXPECT_EQ(s.p3.h, 50);
  EXPECT_EQ(s.p3.v, 0);
  ASSERT_EQ(segments->GetVertexSegment(m, 1, 1, &s), kNoErr);
  EXPECT_EQ(s.p3.h, 0);
  EXPECT_EQ(s.p3.v, 30);
  EXPECT_EQ(segments->GetVertexSegment(m, 5, 0, &s), kAIOutOfRangeErr);  // the last column
  EXPECT_EQ(segments->GetVertexSegment(m, 0, 1, &s), kAIOutOfRangeErr);  // the last row
  // The colour transformation: every vertex its number in tenths of black; a callback that
  // gives a gradient leaves the mesh as it was.
  ASSERT_EQ(meshes->TransformVertexColors(
                m,
                [](ASInt32 vertex, AIColor* c, void*) -> AIErr {
                  c->kind = kFourColor;
                  c->c.f = {0, 0, 0, AIReal(vertex) / 10};
                  return kNoErr;
                },
                nullptr),
            kNoErr);
  EXPECT_EQ(mesh.meshColors[3].kind, kFourColor);
  EXPECT_NEAR(mesh.meshColors[3].c.f.black, 0.3, 1e-6);
  const std::vector<AIColor> before = mesh.meshColors;
  EXPECT_EQ(meshes->TransformVertexColors(
                m,
                [](ASInt32 vertex, AIColor* c, void*) -> AIErr {
                  // One gradient among six colours makes the whole call fail. The vertices before
                  // it have plain colours, so new colours must not reach the mesh until the last
                  // one has been judged.
                  if (vertex == 4) c->kind = kGradient;
                  return kNoErr;
                },
                nullptr),
            kBadParameterErr);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(mesh.meshColors[i].kind, before[i].kind);
  // A numbering that puts two vertices at one grid position is no mesh.
  mesh.meshVertexGrid = {0, 0, 1, 2, 3, 4};
  // Place 0 is given twice and place 5 not at all. Vertex 0 has an entry within range, yet its
  // point is refused, so the numbering is checked as a whole and not just for the vertex asked
  // for.
  EXPECT_EQ(vertices->GetVertexPoint(m, 0, &p), kBadParameterErr);
}

// The flattener copies the set's arts into the art given, their opacity multiplied into their
// colours (inks scaled, RGB towards white, a spot's tint), normal and opaque, and records the
// options it was asked for; the originals keep their transparency.
TEST_F(DocumentSuites, TheFlattenerCopiesArtWithItsOpacityInItsColours) {
  auto* flattener = SUITE(AIMaskFlattenerSuite);
  auto* sets = SUITE(AIArtSetSuite);
  qxhost::Art& outer = doc->addGroup(*layer->group);
  outer.opacity = 0.5f;
  qxhost::Art& cmyk = doc->addRect(outer, 0, 10, 10, 0);
  cmyk.style.fillPaint = true;
  cmyk.style.fill.color.kind = kFourColor;
  cmyk.style.fill.color.c.f = {1, 0.5f, 0, 0.2f};
  // Opacity multiplies down the tree: 0.5 from the group times 0.5 here is 0.25. The inks are
  // scaled by it, so cyan 1 becomes 0.25, magenta 0.5 becomes 0.125 and black 0.2 becomes 0.05.
  cmyk.opacity = 0.5f;
  cmyk.blendMode = 1;
  qxhost::Art& rgb = doc->addRect(outer, 20, 10, 30, 0);
  rgb.style.fillPaint = true;
  rgb.style.fill.color.kind = kThreeColor;
  // This rectangle has just the group's 0.5. Each component v becomes 1 - (1 - v) * 0.5: red 0
  // gives 0.5, green 1 stays 1 and blue 0.5 gives 0.75.
  rgb.style.fill.color.c.rgb = {0, 1, 0.5f};
  qxhost::Art& destination = doc->addGroup(*layer->group);
  AIArtSet set = nullptr;
  ASSERT_EQ(sets->NewArtSet(&set), kNoErr);
  ASSERT_EQ(sets->AddArtToArtSet(set, h(&outer)), kNoErr);
  const AIFlatteningOptions options{0x210, 100, 300, 300};
  ASSERT_EQ(flattener->FlattenArt(set, &options, kPlaceInsideOnTop, h(&destination)), kNoErr);
  // The set is disposed of before the results are read; neither the copies nor the record depend
  // on it.
  ASSERT_EQ(sets->DisposeArtSet(&set), kNoErr);
  ASSERT_EQ(doc->flattenings.size(), 1u);
  EXPECT_EQ(doc->flattenings[0].options.flags, 0x210u);
  EXPECT_EQ(doc->flattenings[0].paintOrder, kPlaceInsideOnTop);
  // The members of the set are counted and not the art below them: outer counts once, its two
  // rectangles not at all.
  EXPECT_EQ(doc->flattenings[0].arts, 1u);
  ASSERT_EQ(destination.children.size(), 1u);
  const qxhost::Art& copy = *destination.children[0];
  EXPECT_EQ(copy.opacity, 1);
  ASSERT_EQ(copy.children.size(), 2u);
  const qxhost::Art& flatCmyk = *copy.children[0];
  EXPECT_EQ(flatCmyk.opacity, 1);
  EXPECT_EQ(flatCmyk.blendMode, 0);
  EXPECT_NEAR(flatCmyk.style.fill.color.c.f.cyan, 0.25, 1e-6);
  EXPECT_NEAR(flatCmyk.style.fill.color.c.f.magenta, 0.125, 1e-6);
  EXPECT_NEAR(flatCmyk.style.fill.color.c.f.black, 0.05, 1e-6);
  const qxhost::Art& flatRgb = *copy.children[1];
  EXPECT_NEAR(flatRgb.style.fill.color.c.rgb.red, 0.5, 1e-6);
  EXPECT_NEAR(flatRgb.style.fill.color.c.rgb.green, 1, 1e-6);
  EXPECT_NEAR(flatRgb.style.fill.color.c.rgb.blue, 0.75, 1e-6);
  // The originals as they were.
  EXPECT_EQ(outer.opacity, 0.5f);
  EXPECT_EQ(cmyk.blendMode, 1);
  EXPECT_EQ(cmyk.style.fill.color.c.f.cyan, 1);
  // No options, or no art to put the result in: refused, nothing recorded.
  ASSERT_EQ(sets->NewArtSet(&set), kNoErr);
  // Each of the two calls has one bad argument, and the number of records is still 1 afterwards,
  // so the arguments are checked before anything is recorded.
  EXPECT_EQ(flattener->FlattenArt(set, nullptr, kPlaceInsideOnTop, h(&destination)), kBadParameterErr);
  EXPECT_EQ(flattener->FlattenArt(set, &options, kPlaceInsideOnTop, nullptr), kAIBadArtErr);
  ASSERT_EQ(sets->DisposeArtSet(&set), kNoErr);
  EXPECT_EQ(doc->flattenings.size(), 1u);
}
