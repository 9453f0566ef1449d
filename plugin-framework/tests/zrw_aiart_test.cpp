// Art, layer and raster wrappers over a host document.
#include "zrw_aiart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host_fixture.h"

namespace {

// These are plain TESTs without the host fixture, so the wrappers must reach their no-art answers
// without a document having been set up first. The answers differ by method: -1 for a type, null
// for a handle, 1 or kZRW_NoArt for a result code.
TEST(ArtWrapper, WithoutArtAnswersDefaults) {
  ZRW_AIArt a;
  EXPECT_EQ(a.GetType(), -1);
  // The 1 was stored by GetType on the line before; a fresh wrapper starts at kNoErr, as the next
  // test shows.
  EXPECT_EQ(a.GetLastError(), 1);
  // Disposing of nothing counts as success, so callers need no check for an empty wrapper first.
  EXPECT_EQ(a.Dispose(), kNoErr);
  EXPECT_EQ(a.GetFirstChild(), nullptr);
  AIRealRect r;
  EXPECT_EQ(a.GetVisibleBounds(&r), 1);
  EXPECT_EQ(a.CopyFillStyleIfEqualPaths(nullptr), kZRW_NoArt);
  AIArtHandle child = nullptr;
  EXPECT_EQ(a.GetLastChild(&child), 1);
  EXPECT_EQ(a.GetRotatedBounds(0, 0, &r), 1);
  ZRW_AIRaster raster;
  uint32_t mask = 0;
  // The four channel pointers are null and the last argument is left out; the result must still be
  // an error because the wrapper holds no raster.
  EXPECT_NE(raster.GetProcessInkUsage(nullptr, nullptr, nullptr, nullptr, &mask), kNoErr);
}

TEST(ArtWrapper, ForwardersWithoutArtAnswerTheirDefaults) {
  ZRW_AIArt a;
  // 7 and true are marker values. If a forwarder wrote to its output without art, the later check
  // of n against 7 would fail.
  ASInt32 n = 7;
  AIBoolean flag = true;
  EXPECT_EQ(a.CountChildren(&n), kZRW_NoArt);
  EXPECT_EQ(a.IsVisibleInDocument(&flag), kZRW_NoArt);
  EXPECT_EQ(a.IsLockedInDocument(&flag), kZRW_NoArt);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(a.GetLastError(), kNoErr);  // not changed
  // The placed and raster forwarders give the last result, unchanged.
  ZRW_AIPlaced p;
  // This call has to come first: it stores the 1 that FileExists and ConcatMatrix then hand back
  // without doing any work.
  EXPECT_EQ(p.GetPlacedType(), 1);  // sets the last result to 1
  EXPECT_EQ(p.FileExists(&flag), 1);
  EXPECT_EQ(p.ConcatMatrix(nullptr), 1);
  ZRW_AIRaster r;
  // A new raster wrapper has kNoErr as its last result, so its forwarders report success although
  // nothing happened. The untouched n below is the sign that no count was made.
  EXPECT_EQ(r.Invert(), kNoErr);
  EXPECT_EQ(r.CountChannels(&n), kNoErr);
  EXPECT_EQ(n, 7);
}

// Fixture for the tests that need a live document. It adds the suites that the wrappers call and a
// shortcut to the art group of the first layer.
class Art : public HostDocument {
 protected:
  void SetUp() override {
    // The base class goes first, so that the host is set up before any suite is requested from it.
    HostDocument::SetUp();
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    for (const char* n : {kAIGroupSuite, kAIPathSuite, kAIRealMathSuite, kAIColorSpaceSuite}) m.Require(n);
  }
  // Test art is added below this group. It counts as a level of its own, which matters for
  // GetArtDepth and for Contains.
  qxhost::Art& Root() { return *doc->layers[0]->group; }
};

TEST_F(Art, TreeQuestions) {
  qxhost::Art& g = doc->addGroup(Root());
  qxhost::Art& a = doc->addRect(g, 0, 10, 10, 0);
  qxhost::Art& b = doc->addRect(g, 20, 10, 30, 0);
  // Depth is counted downwards from the object: a leaf is 1, and a group is one more than its
  // deepest child, so g is 2.
  EXPECT_EQ(ZRW_AIArt(Handle(&a)).GetDepth(), 1);
  EXPECT_EQ(ZRW_AIArt(Handle(&g)).GetDepth(), 2);
  // The count includes the object itself: g has two children, and b answers 2.
  EXPECT_EQ(ZRW_AIArt(Handle(&b)).CountSiblings(), 2);
  AIArtHandle last = nullptr;
  EXPECT_EQ(ZRW_AIArt(Handle(&g)).GetLastChild(&last), kNoErr);
  // Either child is accepted, because the test does not depend on which end of the stacking order
  // addRect uses.
  EXPECT_TRUE(last == Handle(&a) || last == Handle(&b));
  // 1 is the wrapper's own answer when it has no art; another value shows that the question was
  // passed on.
  EXPECT_NE(ZRW_AIArt(Handle(&a)).GetLastChild(&last), 1);  // the host answers for a leaf too
  int ia = ZRW_AIArt(Handle(&a)).GetIndex(), ib = ZRW_AIArt(Handle(&b)).GetIndex();
  // Indexes count from 0, so two siblings have 0 and 1 in some order, and the sum is 1 either way.
  EXPECT_EQ(ia + ib, 1);
  EXPECT_EQ(ZRW_AIArt(Handle(&g)).GetType(), kGroupArt);
  ZRW_AIArt group(Handle(&g));
  EXPECT_EQ(group.Select(true, true), kNoErr);
  EXPECT_TRUE(group.IsFullySelected());
  // One deselected child is enough to end the full selection of the group, even though a stays
  // selected.
  ZRW_AIArt(Handle(&b)).Select(false);
  EXPECT_FALSE(group.IsFullySelected());
  EXPECT_TRUE(ZRW_AIArt(Handle(&a)).IsValid());
  ZRW_AIArt ra(Handle(&a));
  ra.SetVisible(false);
  EXPECT_FALSE(ra.IsVisible());
  ASSERT_EQ(ra.SetName("Ink art"), kNoErr);
  char name[64];
  ASSERT_EQ(ra.GetName(name, sizeof name), kNoErr);
  EXPECT_STREQ(name, "Ink art");
  // This constructor looks the layer up by its title, so the handle has to be checked before use.
  ZRW_AILayer layer(doc->layers[0]->title.c_str());
  ASSERT_NE(layer.Get(), nullptr);
  // Three levels: the layer's own group, then g, then the rectangles.
  EXPECT_EQ(layer.GetArtDepth(), 3);
}

// a and b share the same outline but differ in paint: a has a fill and no stroke, b has a stroke.
// The equal outline is what HasEqualPaths needs, and the different paint keeps the fill and stroke
// answers apart.
TEST_F(Art, BoundsCentrePointOrderLinkAndPaintQuestions) {
  qxhost::Art& a = doc->addRect(Root(), 0, 10, 10, 0);
  qxhost::Art& b = doc->addRect(Root(), 0, 10, 10, 0);
  a.style.fillPaint = true;
  a.style.fill.color.kind = kGrayColor;
  a.style.fill.overprint = true;
  a.style.strokePaint = false;
  // The width is set although the stroke is switched off. GetStrokeStyle must report both facts
  // separately: paint false, width 3.
  a.style.stroke.width = 3;
  b.style.strokePaint = true;
  b.style.stroke.color.kind = kGrayColor;
  ZRW_AIArt art(Handle(&a));
  EXPECT_EQ(art.SetBounds(), kNoErr);
  // Doubling about the origin turns left 0, top 10, right 10, bottom 0 into right 20 and top 20.
  AIRealMatrix twice{2, 0, 0, 2, 0, 0};
  AIRealRect r{};
  ASSERT_EQ(art.GetTransformBounds(&twice, 0, &r), kNoErr);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(art.GetCenterPointVisible(), 0);
  EXPECT_EQ(art.SetCenterPointVisible(true), kNoErr);
  EXPECT_NE(art.GetCenterPointVisible(), 0);
  EXPECT_TRUE(a.centerPointVisible);
  EXPECT_FALSE(art.UpdateLink(true));
  // The false from UpdateLink is an answer and not a failure, so the last result has to stay
  // kNoErr.
  EXPECT_EQ(art.GetLastError(), kNoErr);
  const ASInt16 order = art.GetOrder(Handle(&b));
  EXPECT_TRUE(order == 1 || order == 2) << order;
  // Asking from the other side must give the opposite order. With the values 1 and 2, 3 - order
  // turns each into the other.
  EXPECT_EQ(ZRW_AIArt(Handle(&b)).GetOrder(Handle(&a)), 3 - order);
  EXPECT_TRUE(art.HasFill());
  EXPECT_FALSE(art.HasStroke());
  EXPECT_TRUE(ZRW_AIArt(Handle(&b)).HasStroke());
  EXPECT_TRUE(art.HasEqualPaths(Handle(&b)));
  EXPECT_FALSE(art.IsStyledArt());
  EXPECT_EQ(art.GetLastError(), kNoErr);
  AIFillStyle fill{};
  ASSERT_EQ(art.GetFillStyle(&fill), kNoErr);
  EXPECT_EQ(fill.color.kind, kGrayColor);
  EXPECT_TRUE(fill.overprint);
  AIBoolean strokePaint = true;
  AIStrokeStyle stroke{};
  ASSERT_EQ(art.GetStrokeStyle(&strokePaint, &stroke), kNoErr);
  EXPECT_FALSE(strokePaint);
  EXPECT_EQ(stroke.width, 3);
  // The layer selects its art by name.
  a.name = "Target";
  ZRW_AILayer layer(doc->layers[0]->title.c_str());
  ASSERT_EQ(layer.SelectNamedArt("Target", true), kNoErr);
  EXPECT_TRUE(art.IsSelected());
  EXPECT_FALSE(ZRW_AIArt(Handle(&b)).IsSelected());
  // No art has this name, yet the call succeeds and Target loses its selection: with true as
  // second argument the call replaces the selection instead of adding to it.
  ASSERT_EQ(layer.SelectNamedArt(ai::UnicodeString("Other"), true), kNoErr);
  EXPECT_FALSE(art.IsSelected());
  EXPECT_EQ(ZRW_AILayer().SelectNamedArt("Target", true), 1);

  // Art no longer in the document answers the defaults, the last result 1.
  ZRW_AIArt gone(Handle(&b));
  // A second, temporary wrapper disposes of b, so gone still holds the handle of art that has left
  // the document. That differs from an empty wrapper, which is tested further down.
  ZRW_AIArt(Handle(&b)).Dispose();
  EXPECT_FALSE(gone.HasStroke());
  EXPECT_EQ(gone.GetLastError(), 1);
  EXPECT_FALSE(gone.HasEqualPaths(Handle(&a)));
  EXPECT_FALSE(gone.IsClipping());
  // -1 lies outside the valid orders 1 and 2, so a caller can tell a failure from an answer.
  EXPECT_EQ(gone.GetOrder(Handle(&a)), -1);
  EXPECT_NE(gone.GetLastError(), kNoErr);
  // Without art: the table's defaults.
  ZRW_AIArt none;
  EXPECT_EQ(none.GetCenterPointVisible(), 0);
  EXPECT_EQ(none.SetCenterPointVisible(true), 0);
  EXPECT_EQ(none.GetOrder(Handle(&a)), -1);
  EXPECT_EQ(none.GetLastError(), 1);
  EXPECT_FALSE(none.UpdateLink(false));
  EXPECT_FALSE(none.HasFill());
  EXPECT_EQ(none.GetFillStyle(&fill), 1);
  EXPECT_EQ(none.SetBounds(), 1);
}

// The clip path spans 0 to 10 and its content 100 to 110, so nothing of the content shows. The
// clip group must then add nothing to the bounds of outer, not even its clip path; otherwise left
// would be 0 and not 50.
TEST_F(Art, ClippedAwayContentHasNoVisibleBounds) {
  qxhost::Art& outer = doc->addGroup(Root());
  qxhost::Art& clipGroup = doc->addGroup(outer);
  clipGroup.clipped = true;
  qxhost::Art& clip = doc->addRect(clipGroup, 0, 10, 10, 0);
  clip.style.clip = true;
  doc->addRect(clipGroup, 100, 110, 110, 100);  // outside its clipping path
  doc->addRect(outer, 50, 60, 60, 50);
  AIRealRect r{};
  ASSERT_EQ(ZRW_AIArt(Handle(&outer)).GetVisibleBounds(&r), kNoErr);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 60);
  // Asked on its own, the same group has nothing visible to measure and gives 1 instead of an
  // empty rectangle.
  EXPECT_EQ(ZRW_AIArt(Handle(&clipGroup)).GetVisibleBounds(&r), 1);
}

TEST_F(Art, PlacedFiles) {
  // The path is 8 + 80 + 4 = 92 characters long: too long for the 32-byte buffer, but well within
  // the 256-byte one.
  qxhost::Art& placed = doc->addPlaced(Root(), "/images/" + std::string(80, 'f') + ".tif", AIRealRect{0, 100, 100, 0});
  ZRW_AIPlaced p(Handle(&placed));
  char small[32], big[256];
  EXPECT_EQ(p.GetFileSpecification(small, sizeof small), QXFourCC("SMAL"));
  // A short buffer still receives the start of the path. The text takes the buffer size less two,
  // 32 - 2 = 30, so a caller must look at the result code and not at the text to notice the cut.
  EXPECT_EQ(std::string(small).size(), 30u);
  ASSERT_EQ(p.GetFileSpecification(big, sizeof big), kNoErr);
  EXPECT_EQ(std::string(big), placed.file);
  ASSERT_EQ(p.SetFileSpecification("/images/b.tif"), kNoErr);
  EXPECT_EQ(placed.file, "/images/b.tif");
  EXPECT_EQ(ZRW_AIPlaced().GetPlacedType(), 1);
}

// One row of the ink usage table: an image of one repeated pixel and the answers expected for it.
struct InkCase {
  const char* what;
  std::vector<uint8_t> pixel;  // one pixel's channels, repeated over the image
  // One byte per ink, cyan highest and black lowest. A byte is FF when the ink is used, so
  // 0xFFFF00FF means cyan, magenta and black without yellow.
  uint32_t mask;
  // Needed beside the mask: an image without any ink also reports all bits set, and this flag
  // tells it from an image that uses all four.
  bool noInk;
};

TEST_F(Art, ProcessInkUsageOfCmykImages) {
  for (const InkCase& c :
       {InkCase{"no yellow", {10, 20, 0, 40}, 0xFFFF00FFu, false}, InkCase{"empty", {0, 0, 0, 0}, 0xFFFFFFFFu, true},
        InkCase{"black only", {0, 0, 0, 9}, 0x000000FFu, false}}) {
    AIRasterRecord rec{};
    rec.bounds = {0, 0, 3, 2};
    // Three pixels of four one-byte channels make a row of 12 bytes; with two rows the loop below
    // must supply six pixels.
    rec.byteWidth = 12;
    rec.colorSpace = kCMYKColorSpace;
    rec.bitsPerPixel = 32;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 6; ++i) pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
    qxhost::Art& img = doc->addRaster(Root(), rec, pixels, AIRealMatrix{1, 0, 0, 1, 0, 0});
    int cy = 0, m = 0, y = 0, k = 0;
    uint32_t mask = 0;
    bool noInk = false;
    ASSERT_EQ(ZRW_AIRaster(Handle(&img)).GetProcessInkUsage(&cy, &m, &y, &k, &mask, &noInk), kNoErr) << c.what;
    EXPECT_EQ(mask, c.mask) << c.what;
    EXPECT_EQ(noInk, c.noInk) << c.what;
    // Without alpha the channels are in the order cyan, magenta, yellow, black from 0, so black is
    // 3 whatever the pixels hold.
    EXPECT_EQ(k, 3);
  }
}

TEST_F(Art, ProcessInkUsageFindsSeparationChannelsByName) {
  AIRasterRecord rec{};
  rec.bounds = {0, 0, 2, 1};
  rec.byteWidth = 6;
  // Alpha is the first channel, so each three-byte pixel reads alpha 255, first colorant 0, second
  // colorant 7.
  rec.colorSpace = kSeparationColorSpace | kColorSpaceHasAlpha;
  rec.bitsPerPixel = 24;
  qxhost::Art& img = doc->addRaster(Root(), rec, {255, 0, 7, 255, 0, 7}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  // The names follow the colour channels and leave alpha out. Cyan is therefore channel 1 and
  // Black channel 2, while the inks without a name answer -1.
  img.colorants = {"Cyan", "Black"};
  int cy = 0, m = 0, y = 0, k = 0;
  uint32_t mask = 0;
  ASSERT_EQ(ZRW_AIRaster(Handle(&img)).GetProcessInkUsage(&cy, &m, &y, &k, &mask), kNoErr);
  EXPECT_EQ(cy, 1);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(m, -1);
  // Cyan has a channel, but it is 0 in both pixels, so only the black byte of the mask is set.
  EXPECT_EQ(mask, 0x000000FFu);
  rec.colorSpace = kRGBColorSpace;
  qxhost::Art& rgb = doc->addRaster(Root(), rec, {1, 2, 3, 4, 5, 6}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  EXPECT_EQ(ZRW_AIRaster(Handle(&rgb)).GetProcessInkUsage(&cy, &m, &y, &k, &mask), kZRW_NotProcessSpace);
  // Indexed images name no process channels; an N-channel image without colorants has none.
  rec.colorSpace = kIndexedColorSpace;
  rec.bitsPerPixel = 8;
  rec.byteWidth = 2;
  qxhost::Art& indexed = doc->addRaster(Root(), rec, {1, 2}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  EXPECT_EQ(ZRW_AIRaster(Handle(&indexed)).GetProcessInkUsage(&cy, &m, &y, &k, &mask), kZRW_Indexed);
  // The separation image left 0x000000FF in this variable, so all bits here show that the mask is
  // written even when the call ends in an error code.
  EXPECT_EQ(mask, 0xFFFFFFFFu) << "the mask stays at all bits";
  rec.colorSpace = kNChannelColorSpace;
  qxhost::Art& none = doc->addRaster(Root(), rec, {1, 2}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  // Without colorant names no channel can be matched to an ink, and this is a different result
  // from the one for an indexed image.
  none.colorants.clear();
  EXPECT_EQ(ZRW_AIRaster(Handle(&none)).GetProcessInkUsage(&cy, &m, &y, &k, &mask), kZRW_NoChannels);
}

// Without process channels a plain N-channel image keeps the empty mask; the same image with
// alpha, like every other kind, reports all bits and the no-process-ink flag.
TEST_F(Art, ProcessInkUsageWithoutProcessNames) {
  for (const bool alpha : {false, true}) {
    AIRasterRecord rec{};
    rec.bounds = {0, 0, 2, 1};
    rec.colorSpace = kNChannelColorSpace | (alpha ? kColorSpaceHasAlpha : 0);
    rec.bitsPerPixel = alpha ? 24 : 16;
    rec.byteWidth = alpha ? 6 : 4;
    // Each channel of both pixels holds 200, so the missing process ink comes from the colorant
    // names and not from empty pixels.
    std::vector<uint8_t> pixels(alpha ? 6 : 4, 200);
    qxhost::Art& img = doc->addRaster(Root(), rec, pixels, AIRealMatrix{1, 0, 0, 1, 0, 0});
    img.colorants = {"PANTONE 123 C", "Varnish"};
    int cy = 0, m = 0, y = 0, k = 0;
    uint32_t mask = 1;
    // Both outputs start at values that differ from the expected ones, mask at 1 and the flag at
    // the opposite, so an output left unwritten fails the test.
    bool noInk = !alpha;
    ASSERT_EQ(ZRW_AIRaster(Handle(&img)).GetProcessInkUsage(&cy, &m, &y, &k, &mask, &noInk), kNoErr) << alpha;
    EXPECT_EQ(k, -1);
    EXPECT_EQ(mask, alpha ? 0xFFFFFFFFu : 0u) << alpha;
    EXPECT_EQ(noInk, alpha) << alpha;
  }
}

TEST_F(Art, LayerPropertiesRoundTrip) {
  qxhost::Layer& top = doc->addLayer("Top");
  qxhost::Layer& below = doc->addLayer("Below");
  qxhost::Layer& child = doc->addSublayer(top, "Child");
  ZRW_AILayer layer(reinterpret_cast<AILayerHandle>(&top));
  // Pairs a setter with its getter through member pointers, so that one loop can put all the flags
  // through the same sequence.
  struct Flag {
    const char* name;
    ASErr (ZRW_AILayer::*set)(bool);
    bool (ZRW_AILayer::*get)();
  };
  for (const Flag& f : {Flag{"visible", &ZRW_AILayer::SetVisible, &ZRW_AILayer::IsVisible},
                        Flag{"preview", &ZRW_AILayer::SetPreview, &ZRW_AILayer::IsPreview},
                        Flag{"editable", &ZRW_AILayer::SetEditable, &ZRW_AILayer::IsEditable},
                        Flag{"printed", &ZRW_AILayer::SetPrinted, &ZRW_AILayer::IsPrinted},
                        Flag{"dim placed", &ZRW_AILayer::SetDimPlacedImages, &ZRW_AILayer::IsDimPlacedImages},
                        Flag{"selected", &ZRW_AILayer::SetSelected, &ZRW_AILayer::IsSelected},
                        Flag{"template", &ZRW_AILayer::SetTemplate, &ZRW_AILayer::IsTemplate}}) {
    // Three steps cover both changes, on to off and off to on, whatever state the flag had at the
    // start.
    for (bool on : {true, false, true}) {
      EXPECT_EQ((layer.*f.set)(on), kNoErr) << f.name;
      EXPECT_EQ((layer.*f.get)(), on) << f.name;
    }
  }
  const ASUInt16 rgb[3] = {1, 0x8000, 0xFFFF};
  ASSERT_EQ(layer.SetColor(rgb), kNoErr);
  ASUInt16 back[3] = {};
  ASSERT_EQ(layer.GetColor(back), kNoErr);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[2], 0xFFFF);
  EXPECT_EQ(layer.GetColor(nullptr), kSPBadParameterError);
  ASSERT_EQ(layer.SetDimmedPercent(30), kNoErr);
  EXPECT_EQ(layer.GetDimmedPercent(), 30);
  EXPECT_EQ(layer.GetFirstChild(), reinterpret_cast<AILayerHandle>(&child));
  EXPECT_EQ(ZRW_AILayer(reinterpret_cast<AILayerHandle>(&child)).GetParent(), layer.Get());
  // The tree is Top with Child inside it, followed by Below. The walk on the same level passes
  // over Child, while the preorder walk below visits it first.
  EXPECT_EQ(layer.GetNextAtSameLevel(), reinterpret_cast<AILayerHandle>(&below));
  EXPECT_EQ(ZRW_AILayer(reinterpret_cast<AILayerHandle>(&below)).GetPrevAtSameLevel(), layer.Get());
  EXPECT_EQ(layer.GetNextPreorder(), reinterpret_cast<AILayerHandle>(&child));
  EXPECT_FALSE(layer.HasSelectedArt());
  // No art was added to this layer; selecting and deselecting still succeed.
  EXPECT_EQ(layer.SelectArt(), kNoErr);
  EXPECT_EQ(layer.DeselectArt(), kNoErr);
}

// New layers: placed against another one, or at an art object; a failed creation leaves no
// layer and the host's error.
TEST_F(Art, LayersAreCreatedAgainstALayerOrAtArt) {
  const size_t before = doc->layers.size();
  // The cast gives the null pointer the layer handle type, because another constructor takes an
  // art handle with a placing order. A null reference layer is accepted together with
  // kPlaceAboveAll.
  ZRW_AILayer top(static_cast<AILayerHandle>(nullptr), kPlaceAboveAll);
  ASSERT_NE(top.Get(), nullptr);
  EXPECT_EQ(top.GetLastError(), kNoErr);
  ASSERT_EQ(doc->layers.size(), before + 1);
  // The front of the host's list is the topmost layer.
  EXPECT_EQ(reinterpret_cast<AILayerHandle>(doc->layers.front()), top.Get());
  ZRW_AILayer inside(top.Get(), kPlaceInsideOnTop);
  ASSERT_NE(inside.Get(), nullptr);
  EXPECT_EQ(inside.GetParent(), top.Get());
  // 99 is not an order the host accepts. The reference layer is valid, so the error comes from the
  // order alone.
  ZRW_AILayer bad(top.Get(), ASInt16(99));
  EXPECT_EQ(bad.Get(), nullptr);
  EXPECT_EQ(bad.GetLastError(), kBadParameterErr);
  qxhost::Art& a = doc->addRect(Root(), 0, 10, 10, 0);
  ZRW_AILayer atArt(Handle(&a), kPlaceAbove);
  // Whether the host can make a layer at this art is left open; the handle and the last result
  // just have to agree.
  EXPECT_EQ(atArt.Get() != nullptr, atArt.GetLastError() == kNoErr) << "a layer exactly when the host made one";
}

// A layer's art is fully selected only when every object below it is, the objects after a
// sub-layer included (the sibling walk reaches the next layer's art and everything between).
TEST_F(Art, FullSelectionLooksPastSubLayers) {
  qxhost::Layer& layer = doc->addLayer("Outer");
  qxhost::Layer& sub = doc->addSublayer(layer, "Inner");
  doc->addRect(*sub.group, 0, 10, 10, 0);
  // Added to the outer layer's own group after the sub-layer exists, so the check has to carry on
  // past the sub-layer to find it.
  qxhost::Art& after = doc->addRect(*layer.group, 20, 10, 30, 0);
  ZRW_AIArt group(Handle(layer.group));
  ASSERT_EQ(group.Select(true, true), kNoErr);
  EXPECT_TRUE(group.IsFullySelected());
  ZRW_AIArt(Handle(&after)).Select(false);
  EXPECT_FALSE(group.IsFullySelected());
}

TEST_F(Art, ALayerWithoutHandleAnswersTheDefaults) {
  ZRW_AILayer none;
  // Without a handle, visible and preview answer true while template and art answer false, so a
  // true from these getters does not prove that there is a layer. The setter's 1 does tell.
  EXPECT_TRUE(none.IsVisible());
  EXPECT_TRUE(none.IsPreview());
  EXPECT_FALSE(none.IsTemplate());
  EXPECT_FALSE(none.HasArt());
  EXPECT_EQ(none.GetDimmedPercent(), 0);
  EXPECT_EQ(none.GetPrev(), nullptr);
  EXPECT_EQ(none.SetVisible(true), 1);
  EXPECT_EQ(none.GetLastError(), 1);
}

TEST_F(Art, ContainsLooksBelowTheRootOnly) {
  qxhost::Art& outer = doc->addGroup(Root());
  qxhost::Art& inner = doc->addGroup(outer);
  qxhost::Art& deep = doc->addRect(inner, 0, 10, 10, 0);
  qxhost::Art& elsewhere = doc->addRect(Root(), 0, 10, 10, 0);
  // Read the call from the argument's side: it asks whether the wrapped art lies in the tree below
  // the given root. The root itself counts as inside, and the reverse question, outer below deep,
  // is false.
  EXPECT_TRUE(ZRW_AIArt(Handle(&deep)).Contains(Handle(&outer)));
  EXPECT_TRUE(ZRW_AIArt(Handle(&outer)).Contains(Handle(&outer)));
  EXPECT_TRUE(ZRW_AIArt(Handle(&deep)).Contains(Handle(&Root())));
  EXPECT_FALSE(ZRW_AIArt(Handle(&elsewhere)).Contains(Handle(&outer)));
  EXPECT_FALSE(ZRW_AIArt(Handle(&outer)).Contains(Handle(&deep)));
  EXPECT_FALSE(ZRW_AIArt().Contains(Handle(&outer)));
  EXPECT_FALSE(ZRW_AIArt(Handle(&deep)).Contains(nullptr));
}

// The rectangle is 10 by 10 with its bottom left corner at (10, 20). The matrix works from that
// corner and not from the origin: scale 2 gives {10, 40, 30, 20}, where scaling from the origin
// would give {20, 60, 40, 40}.
TEST_F(Art, TransformedBoundsKeepTheBottomLeftCorner) {
  qxhost::Art& r = doc->addRect(Root(), 10, 30, 20, 20);  // left, top, right, bottom
  struct Case {
    const char* name;
    AIRealMatrix m;
    AIRealRect want;
  };
  for (const Case& c :
       {Case{"identity", {1, 0, 0, 1, 0, 0}, {10, 30, 20, 20}}, Case{"scale 2", {2, 0, 0, 2, 0, 0}, {10, 40, 30, 20}},
        Case{"move", {1, 0, 0, 1, 5, -5}, {15, 25, 25, 15}}, Case{"mirror", {-1, 0, 0, 1, 0, 0}, {0, 30, 10, 20}}}) {
    AIRealRect got{};
    ASSERT_EQ(ZRW_AIArt(Handle(&r)).GetTransformedBounds(&c.m, 0, &got), kNoErr) << c.name;
    EXPECT_DOUBLE_EQ(got.left, c.want.left) << c.name;
    EXPECT_DOUBLE_EQ(got.top, c.want.top) << c.name;
    EXPECT_DOUBLE_EQ(got.right, c.want.right) << c.name;
    EXPECT_DOUBLE_EQ(got.bottom, c.want.bottom) << c.name;
  }
  AIRealRect plain{};
  // A null matrix means no change and is not an error.
  ASSERT_EQ(ZRW_AIArt(Handle(&r)).GetTransformedBounds(nullptr, 0, &plain), kNoErr);
  EXPECT_EQ(plain.left, 10);
  EXPECT_EQ(plain.top, 30);
  // Here the no-art answer is kZRW_Cant, unlike the 1 that GetTransformedVisibleBounds gives.
  EXPECT_EQ(ZRW_AIArt().GetTransformedBounds(nullptr, 0, &plain), kZRW_Cant);
}

TEST_F(Art, BlendingForwardsToTheHost) {
  qxhost::Art& r = doc->addRect(Root(), 0, 10, 10, 0);
  ZRW_AIArt art(Handle(&r));
  EXPECT_EQ(art.SetOpacity(0.5), kNoErr);
  // 0.5 has an exact binary form, so the plain comparison holds after the round trip.
  EXPECT_EQ(art.GetOpacity(), 0.5);
  EXPECT_EQ(art.SetIsolated(true), kNoErr);
  EXPECT_TRUE(art.GetIsolated());
  EXPECT_EQ(art.SetAlphaIsShape(true), kNoErr);
  EXPECT_EQ(art.GetBlendingMode(), 0);
  ZRW_AIArt none;
  // Without art the opacity is 1.0, fully opaque, and not 0.
  EXPECT_EQ(none.GetOpacity(), 1.0);
  EXPECT_FALSE(none.GetIsolated());
  EXPECT_EQ(none.SetOpacity(0.5), kNoErr);  // the last result, unchanged
}

TEST_F(Art, VisibleBoundsUnderAMatrix) {
  qxhost::Art& outer = doc->addGroup(Root());
  qxhost::Art& clipGroup = doc->addGroup(outer);
  clipGroup.clipped = true;
  qxhost::Art& clip = doc->addRect(clipGroup, 0, 10, 10, 0);
  clip.style.clip = true;
  // This rectangle runs from 5 to 20 and the clip path from 0 to 10, so they overlap from 5 to 10
  // both ways.
  doc->addRect(clipGroup, 5, 20, 20, 5);  // half inside its clipping path
  const AIRealMatrix twice{2, 0, 0, 2, 100, 0};
  AIRealRect plain{}, moved{};
  ASSERT_EQ(ZRW_AIArt(Handle(&outer)).GetVisibleBounds(&plain), kNoErr);
  ASSERT_EQ(ZRW_AIArt(Handle(&outer)).GetTransformedVisibleBounds(&twice, &moved), kNoErr);
  // The expected edges are the plain ones put through the matrix from the origin, x to 2x + 100
  // and y to 2y. GetTransformedBounds, in contrast, works from the bottom left corner.
  EXPECT_EQ(moved.left, 2 * plain.left + 100);
  EXPECT_EQ(moved.right, 2 * plain.right + 100);
  EXPECT_EQ(moved.top, 2 * plain.top);
  AIRealRect same{};
  ASSERT_EQ(ZRW_AIArt(Handle(&outer)).GetTransformedVisibleBounds(nullptr, &same), kNoErr);
  EXPECT_EQ(same.left, plain.left);
  EXPECT_EQ(same.right, plain.right);
  EXPECT_EQ(ZRW_AIArt().GetTransformedVisibleBounds(&twice, &same), 1);
}

TEST_F(Art, PositionalForwardersReachTheDocument) {
  qxhost::Art& g = doc->addGroup(Root());
  qxhost::Art& a = doc->addRect(g, 0, 10, 10, 0);
  ZRW_AIArt group(Handle(&g));
  ASInt32 n = 0;
  ASSERT_EQ(group.CountChildren(&n), kNoErr);
  EXPECT_EQ(n, 1);
  // Both flags start at the opposite of the expected answer, so the checks prove that they were
  // written.
  AIBoolean visible = false, locked = true;
  g.attrs |= kArtLocked;
  ASSERT_EQ(ZRW_AIArt(Handle(&a)).IsVisibleInDocument(&visible), kNoErr);
  ASSERT_EQ(ZRW_AIArt(Handle(&a)).IsLockedInDocument(&locked), kNoErr);
  EXPECT_TRUE(visible);
  EXPECT_TRUE(locked);  // locked through its group
  g.attrs = 0;
  AIArtHandle copy = group.DuplicateAbove();
  ASSERT_NE(copy, nullptr);
  // The copy sits directly above g, and GetSibling leads from it to the next object below.
  EXPECT_EQ(ZRW_AIArt(copy).GetSibling(), Handle(&g));
  EXPECT_EQ(ZRW_AIArt().DuplicateAbove(), nullptr);  // the host refuses a null handle
  // A stale handle is the host's error, remembered as the last result.
  ZRW_AIArt stale(copy);
  // gone, made on the next line, wraps the same handle after its art has been disposed of. Unlike
  // an empty wrapper it does reach the host, so the host's error comes back and is stored.
  ASSERT_EQ(stale.Dispose(), kNoErr);
  ZRW_AIArt gone(copy);
  EXPECT_EQ(gone.CountChildren(&n), kAIBadArtErr);
  EXPECT_EQ(gone.GetLastError(), kAIBadArtErr);
}

TEST_F(Art, PlacedForwarders) {
  qxhost::Art& placed = doc->addPlaced(Root(), "/nonexistent/a.eps", AIRealRect{0, 20, 10, 0});
  ZRW_AIPlaced p(Handle(&placed));
  ASSERT_EQ(p.SetPlaceOptions(3, 8, true), kNoErr);
  ASInt32 method = 0, alignment = 0;
  AIBoolean clip = false;
  ASSERT_EQ(p.GetPlaceOptions(&method, &alignment, &clip), kNoErr);
  EXPECT_EQ(method, 3);
  EXPECT_EQ(alignment, 8);
  EXPECT_TRUE(clip);
  // The host checks the values: a negative method is refused, and the refusal becomes the last
  // result.
  EXPECT_EQ(p.SetPlaceOptions(-1, 0, false), kBadParameterErr);
  EXPECT_EQ(p.GetLastError(), kBadParameterErr);
  const AIRealRect box{0, 40, 30, 0};
  ASSERT_EQ(p.SetBoundingBox(&box), kNoErr);
  AIRealPoint size{};
  AIRealMatrix m{};
  ASSERT_EQ(p.GetDimensions(&size, nullptr, &m), kNoErr);
  // The size follows from the new box: 30 - 0 wide and 40 - 0 high.
  EXPECT_EQ(size.h, 30);
  EXPECT_EQ(size.v, 40);
  const AIRealMatrix move{1, 0, 0, 1, 4, 5};
  ASSERT_EQ(p.ConcatMatrix(&move), kNoErr);
  ASSERT_EQ(p.GetMatrix(&m), kNoErr);
  EXPECT_EQ(m.tx, 4);
  AIBoolean exists = true, isRaster = true;
  ASSERT_EQ(p.FileExists(&exists), kNoErr);
  EXPECT_FALSE(exists);
  // The information record may be null when the caller wants just the flag.
  ASSERT_EQ(p.GetPlacedRasterInfo(nullptr, &isRaster), kNoErr);
  EXPECT_FALSE(isRaster);
  // Not placed art: the host's type error.
  qxhost::Art& rect = doc->addRect(Root(), 0, 1, 1, 0);
  EXPECT_EQ(ZRW_AIPlaced(Handle(&rect)).FileExists(&exists), kAIWrongTypeErr);
}

TEST_F(Art, PlacedContentColoursAndEmbedding) {
  qxhost::Art& placed = doc->addPlaced(Root(), "/nonexistent/a.eps", AIRealRect{0, 20, 10, 0});
  placed.placedColors = {"Alpha Coated 100", "Grün Spezial"};
  ZRW_AIPlaced p(Handle(&placed));
  EXPECT_EQ(p.CountCustomColors(), 2);
  char name[64], tiny[6];
  // Names are numbered from 0, so 1 is the second; with two names, 2 is already out of range.
  ASSERT_EQ(p.GetNthPlacedCustomColorName(1, name, sizeof name), kNoErr);
  EXPECT_STREQ(name, "Grün Spezial");
  EXPECT_EQ(p.GetNthPlacedCustomColorName(0, tiny, sizeof tiny), QXFourCC("SMAL"));
  // The same rule as for paths: 6 bytes hold 6 - 2 = 4 characters of text.
  EXPECT_STREQ(tiny, "Alph");
  EXPECT_EQ(p.GetNthPlacedCustomColorName(2, name, sizeof name), kBadParameterErr);
  // A failed call empties the buffer, so the name read earlier cannot be taken for the result.
  EXPECT_STREQ(name, "");

  // A new content group replaces the old content.
  AIArtHandle oldContent = p.GetPlacedChild();
  ASSERT_NE(oldContent, nullptr);
  AIArtHandle group = nullptr;
  // The new group is handed out through the argument and is already the placed art's content.
  // Handles to the old content are dead from here on.
  ASSERT_EQ(p.SetPlacedObject(&group), kNoErr);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(p.GetPlacedChild(), group);
  EXPECT_FALSE(ZRW_AIArt(oldContent).IsValid());
  // Gives the new group a child, which the last check needs in order to see that the content
  // survives the embedding.
  doc->addRect(*reinterpret_cast<qxhost::Art*>(group), 0, 5, 5, 0);

  // Embedding: the content takes the placed art's place; the placed art is gone.
  const std::size_t at = Root().children.size() - 1;
  AIArtHandle native = p.MakePlacedObjectNative();
  ASSERT_EQ(native, group);
  // The position was noted before the call, so this proves that the stacking order is kept.
  EXPECT_EQ(Handle(Root().children[at]), native);
  EXPECT_FALSE(p.IsValid());
  // p still holds the handle of the art that has gone. A second call has nothing to convert, so it
  // gives null and leaves its reason in the last result.
  EXPECT_EQ(p.MakePlacedObjectNative(), nullptr);
  EXPECT_EQ(p.GetLastError(), QXFourCC("!ART"));
  EXPECT_EQ(ZRW_AIArt(native).GetType(), kGroupArt);
  EXPECT_NE(ZRW_AIArt(native).GetFirstChild(), nullptr);
}

TEST_F(Art, PlaceRequests) {
  // A real file is needed, because a request for a path that does not exist ends in
  // kAINotFoundErr.
  const std::string file = ::testing::TempDir() + "/placed_request.eps";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("%!PS\n", f);
  std::fclose(f);
  ZRW_AIPlaced p;
  AIPlaceRequestData req;
  // p wraps no art: the request carries all that the call needs, and the new art comes back in
  // newArt.
  ASSERT_EQ(p.ExecPlaceRequest(req, file.c_str()), kNoErr);
  EXPECT_EQ(req.file, nullptr);  // the path was the call's only
  ASSERT_NE(req.newArt, nullptr);
  ZRW_AIPlaced made(req.newArt);
  char back[512];
  ASSERT_EQ(made.GetFileSpecification(back, sizeof back), kNoErr);
  EXPECT_EQ(std::string(back), file);

  // Replacing the file keeps the art; a missing file or a wrong mode changes nothing.
  const std::string other = ::testing::TempDir() + "/placed_request2.eps";
  // The rename supplies the second path and also makes the first one invalid, which the
  // missing-file check below relies on.
  std::rename(file.c_str(), other.c_str());
  AIPlaceRequestData replace;
  replace.mode = kPlaceRequestReplace;
  replace.oldArt = req.newArt;
  ASSERT_EQ(p.ExecPlaceRequest(replace, other.c_str()), kNoErr);
  // The same handle comes back, so made stays usable and shows the new path.
  EXPECT_EQ(replace.newArt, req.newArt);
  ASSERT_EQ(made.GetFileSpecification(back, sizeof back), kNoErr);
  EXPECT_EQ(std::string(back), other);
  EXPECT_EQ(p.ExecPlaceRequest(replace, file.c_str()), kAINotFoundErr);
  EXPECT_EQ(p.ExecPlaceRequest(replace), kBadParameterErr);  // no file at all
  AIPlaceRequestData bad;
  bad.mode = 7;
  // The file exists, so the refusal can come from the unknown mode alone.
  EXPECT_EQ(p.ExecPlaceRequest(bad, other.c_str()), kBadParameterErr);
  ASSERT_EQ(made.GetFileSpecification(back, sizeof back), kNoErr);
  EXPECT_EQ(std::string(back), other);
  std::remove(other.c_str());
}

TEST_F(Art, RasterFileMatrixBoundsAndTiles) {
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 2, 2};
  rec.colorSpace = kGrayColorSpace;
  rec.bitsPerPixel = 8;
  rec.byteWidth = 2;
  qxhost::Art& img = doc->addRaster(Root(), rec, {1, 2, 3, 4}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  ZRW_AIRaster r(Handle(&img));
  ASSERT_EQ(r.SetFileSpecification("/images/grey.tif"), kNoErr);
  char path[64];
  ASSERT_EQ(r.GetFileSpecification(path, sizeof path), kNoErr);
  EXPECT_STREQ(path, "/images/grey.tif");
  const AIRealMatrix m{2, 0, 0, 2, 10, 20};
  ASSERT_EQ(r.SetMatrix(&m), kNoErr);
  AIRealMatrix back{};
  ASSERT_EQ(r.GetMatrix(&back), kNoErr);
  EXPECT_EQ(back.tx, 10);
  const AIRealRect moved{5, 5, 7, 7}, resized{0, 0, 3, 3};
  ASSERT_EQ(r.SetBoundingBox(&moved), kNoErr);
  // The image is 2 by 2 pixels. A box of that size just moves it, while 3 by 3 would need new
  // pixels and is refused; the box read below is still the moved one.
  EXPECT_EQ(r.SetBoundingBox(&resized), kBadParameterErr);  // no resampling
  AIRealRect box{};
  ASSERT_EQ(r.GetBoundingBox(&box), kNoErr);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 7);

  // One row written through a tile comes back through a tile.
  uint8_t row[2] = {9, 8}, got[2] = {0, 0};
  // A slice lists top, left, bottom, right, front, back, so art takes row 1, columns 0 to 2, plane
  // 0. The tile's AIRect starts with left instead. work addresses the tile's own buffer, where
  // that row is row 0.
  AISlice art{1, 0, 2, 2, 0, 1}, work{0, 0, 1, 2, 0, 1};  // the second row
  AITile tile{};
  tile.data = row;
  tile.bounds = AIRect{0, 0, 2, 1};
  tile.rowBytes = 2;
  tile.colBytes = 1;
  tile.planeBytes = 0;
  ASSERT_EQ(r.SetRasterTile(&art, &tile, &work), kNoErr);
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{1, 2, 9, 8}));
  // The tile's layout stays the same and just the buffer changes, so what comes back must be what
  // the image holds and not what row still contains.
  tile.data = got;
  ASSERT_EQ(r.GetRasterTile(&art, &tile, &work), kNoErr);
  EXPECT_EQ(got[0], 9);
  EXPECT_EQ(got[1], 8);

  // New raster information takes a new, empty pixel buffer of its size.
  AIRasterRecord bigger = rec;
  bigger.bounds = AIRect{0, 0, 4, 4};
  bigger.byteWidth = 4;
  ASSERT_EQ(r.SetRasterInfo(&bigger), kNoErr);
  // Four rows of 4 bytes make 16; the four old pixels are replaced by the new buffer.
  EXPECT_EQ(img.pixels.size(), 16u);
  // A row of four 8-bit pixels needs at least 4 bytes.
  bigger.byteWidth = 1;  // shorter than a row
  EXPECT_EQ(r.SetRasterInfo(&bigger), kBadParameterErr);
}

TEST_F(Art, RasterForwarders) {
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 2, 1};
  rec.colorSpace = kGrayColorSpace | kColorSpaceHasAlpha;
  rec.bitsPerPixel = 16;
  rec.byteWidth = 4;
  // Each pixel is alpha followed by grey: (255, 0) and (255, 9). A pixel measures 0.72 points, and
  // with 72 points to the inch that gives 72 / 0.72 = 100 pixels per inch.
  qxhost::Art& img = doc->addRaster(Root(), rec, {255, 0, 255, 9}, AIRealMatrix{0.72, 0, 0, 0.72, 0, 0});
  ZRW_AIRaster r(Handle(&img));
  AIReal hppi = 0, vppi = 0;
  ASSERT_EQ(r.GetResolution(&hppi, &vppi), kNoErr);
  EXPECT_DOUBLE_EQ(hppi, 100);
  ASSERT_EQ(r.SetResolution(300, 300), kNoErr);
  ASSERT_EQ(r.GetResolution(&hppi, &vppi), kNoErr);
  EXPECT_DOUBLE_EQ(vppi, 300);
  ASInt32 w = 0, h = 0, channels = 0;
  ASSERT_EQ(r.GetDimensions(&w, &h), kNoErr);
  // Checks width and height at once: 2 * 10 + 1 = 21.
  EXPECT_EQ(w * 10 + h, 21);
  ASSERT_EQ(r.CountChannels(&channels), kNoErr);
  EXPECT_EQ(channels, 2);  // alpha and grey
  AIBoolean empty = true;
  ASSERT_EQ(r.IsChannelEmpty(1, &empty), kNoErr);
  // A single pixel with grey 9 is enough for the channel not to be empty.
  EXPECT_FALSE(empty);
  ASSERT_EQ(r.FillChannel(1, 0), kNoErr);
  ASSERT_EQ(r.IsChannelEmpty(1, &empty), kNoErr);
  EXPECT_TRUE(empty);
  ASSERT_EQ(r.Invert(), kNoErr);
  ASUInt8 lo = 0, hi = 0;
  ASSERT_EQ(r.GetChannelRange(0, &lo, &hi), kNoErr);
  // Channel 0 is alpha. It was 255 in both pixels and is 0 after Invert, so inverting includes
  // alpha as well as grey.
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  AIBoolean linked = true;
  ASSERT_EQ(r.IsLinked(&linked), kNoErr);
  EXPECT_FALSE(linked);
  // The path is set directly in the host object, so that Embed has a link to remove.
  img.file = "/images/x.tif";
  ASSERT_EQ(r.Embed(), kNoErr);
  EXPECT_TRUE(img.file.empty());
  // The channels are 0 and 1, so 2 is the first number out of range.
  EXPECT_EQ(r.GetChannelRange(2, &lo, &hi), kAIOutOfRangeErr);
  EXPECT_EQ(r.GetLastError(), kAIOutOfRangeErr);
}

TEST_F(Art, FillCopyAndTurnedBoundsForwarders) {
  qxhost::Art& a = doc->addRect(Root(), 0, 10, 20, 0);
  qxhost::Art& b = doc->addRect(Root(), 0, 10, 20, 0);
  b.style.fillPaint = true;
  b.style.fill.color.kind = kGrayColor;
  ZRW_AIArt wa(Handle(&a));
  // The style goes from the argument to the wrapped art, from b to a, and this needs both paths to
  // be equal, as they are here.
  ASSERT_EQ(wa.CopyFillStyleIfEqualPaths(Handle(&b)), kNoErr);
  EXPECT_TRUE(a.style.fillPaint);
  AIRealRect r{};
  // acos(-1) is pi. Half a turn about the origin takes x from 0..20 to -20..0 and y from 0..10 to
  // -10..0. Rounding in the angle leaves tiny errors, hence the tolerance in the checks.
  ASSERT_EQ(wa.GetRotatedBounds(std::acos(-1.0), 0, &r), kNoErr);  // half a turn
  EXPECT_NEAR(r.left, -20, 1e-9);
  EXPECT_NEAR(r.bottom, -10, 1e-9);
}

}  // namespace
