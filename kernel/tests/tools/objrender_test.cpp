// The object traversal, the class draw operations and the display caches: drawing order,
// the mask level of a child loop, the selective traversal stopping before its target, grid
// guides, cached groups at cache levels 0 and 2, display-list identifiers, kernel errors inside
// nested renders, and the display caches' level rule and messages.
#include <gtest/gtest.h>

#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/bmpcomp.h"
#include "compositing/ict.h"
#include "compositing/mask.h"
#include "compositing/pdfcomp.h"
#include "compositing/rgbacomp.h"
#include "containers/rgblut.h"
#include "containers/sgenlist.h"
#include "model/alfvig.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/pagobj.h"
#include "model/ptra.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/xlib.h"
#include "tools/render_test_util.h"

namespace {

// Image-like objects drawn through the hook are recorded (with the mask depth at the time).
struct Drawn {
  OBJ* object;
  int maskDepth;
};
std::vector<Drawn> gDrawn;
int gRaiseAt = -1;
int RecordingDraw(OBJ* o, ATTR*, const LWQ_TMatrix*, DCACHE*) {
  if (gRaiseAt >= 0 && int(gDrawn.size()) == gRaiseAt) LWQ_Raise("test", __LINE__, 4297);
  gDrawn.push_back({o, MASK_depth()});
  return 1;
}

class Traversal : public RenderTest {
 public:
  void SetUp() override {
    RenderTest::SetUp();
    gDrawn.clear();
    gRaiseAt = -1;
    const RENDER_IMAGE_HOOKS hooks{RecordingDraw, nullptr};
    kept = RENDER_set_image_hooks(&hooks);
    buffer = VISU_new(0, 40, 0, 40);
    VISU_fill_zero(buffer);
  }
  void TearDown() override {
    RENDER_set_image_hooks(&kept);
    VISU_release_buffer(&buffer);
    RenderTest::TearDown();
  }
  // A bitmap object with a fill (image-like objects draw once per attribute).
  static OBJ* Bitmap(int x) {
    const LWQ_TMatrix m{double(x), 0, 1, 0, 0, 1};
    OBJ* o = BMPOBJ_new(&m, LWQ_BitmapNewBytes(0, 3, 0, 3));
    OBJ_append_attribute(o, FILLPAINT_new_with(Solid(INKDB_process_ink("K"), 1)));
    return o;
  }
  std::vector<OBJ*> DrawnObjects() const {
    std::vector<OBJ*> v;
    for (const Drawn& d : gDrawn) v.push_back(d.object);
    return v;
  }
  // A render of the object at cache level `level` into the buffer, with the set-up given.
  template <typename F>
  void Render(OBJ* o, int level, F options) {
    RENDER_SCOPE scope;
    COMPO_set_cache_level(level);
    RENDER_set_window_buffer(buffer);
    options();
    RENDER_object(o);
    RENDER_flush();
  }
  void Render(OBJ* o, int level = -1) {
    Render(o, level, [] {});
  }
  VISU_BUFFER* buffer = nullptr;
  RENDER_IMAGE_HOOKS kept{};
};

std::vector<ATTR*> gFiltered;
OBJ* gFilteredOwner = nullptr;
int RecordingFilter(OBJ* o, ATTR* a, void*) {
  if (a && o == gFilteredOwner) gFiltered.push_back(a);
  return 1;
}

TEST_F(Traversal, ChildrenAndAttributesAreDrawnFromTheLastToTheFirst) {
  OBJ* group = COMBI_new();
  OBJ* b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = Bitmap(10 * i);
    OBJ_insert_last(group, b[i]);
  }
  OBJ* shape = CNTOBJ_new_rectangle(1, 1, 5, 5);
  ATTR* a[3];
  for (int i = 0; i < 3; ++i) a[i] = Fill(shape, Solid(spot, 0.2 * (i + 1)));
  OBJ_insert_last(group, shape);
  gFiltered.clear();
  gFilteredOwner = shape;
  Render(group, -1, [] { RENDER_set_object_filter(RecordingFilter, nullptr); });
  EXPECT_EQ(DrawnObjects(), (std::vector<OBJ*>{b[2], b[1], b[0]}));
  EXPECT_EQ(gFiltered, (std::vector<ATTR*>{a[2], a[1], a[0]}));
  OBJ_delete(&group);
}

TEST_F(Traversal, AChildWithAMaskPushesOneMaskLevelForTheRestOfTheLoop) {
  OBJ* layer = LAYER_new();
  OBJ* first = Bitmap(0);
  OBJ* masked = CNTOBJ_new_rectangle(0, 0, 30, 30);
  OBJ_append_attribute(masked, FILLMASK_new());
  OBJ* last = Bitmap(20);
  OBJ_insert_last(layer, first);
  OBJ_insert_last(layer, masked);
  OBJ_insert_last(layer, last);
  const int outside = MASK_depth();
  Render(layer);
  ASSERT_EQ(gDrawn.size(), 2u);
  EXPECT_EQ(gDrawn[0].object, last);
  EXPECT_EQ(gDrawn[1].object, first);
  // The render's own push adds one level; the masked child one more from itself on.
  EXPECT_EQ(gDrawn[0].maskDepth, outside + 1);
  EXPECT_EQ(gDrawn[1].maskDepth, outside + 2);
  EXPECT_EQ(MASK_depth(), outside);
  OBJ_delete(&layer);
}

std::vector<OBJ*> gReached;
void Reached(OBJ* o, ATTR*) { gReached.push_back(o); }

TEST_F(Traversal, StoppingAtTheTargetEndsRightBeforeIt) {
  OBJ* group = COMBI_new();
  OBJ* b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = Bitmap(10 * i);
    OBJ_insert_last(group, b[i]);
  }
  struct Case {
    int draw, stop;
    std::vector<int> drawn;
  };
  const Case cases[] = {{0, 1, {2}}, {1, 1, {2, 1}}, {0, 0, {2, 0}}, {1, 0, {2, 1, 0}}};
  for (const Case& c : cases) {
    gDrawn.clear();
    gReached.clear();
    Render(group, -1, [&] { RENDER_set_target_all(b[1], nullptr, Reached, c.stop, c.draw, 0); });
    std::vector<OBJ*> expected;
    for (int i : c.drawn) expected.push_back(b[i]);
    EXPECT_EQ(DrawnObjects(), expected) << c.draw << c.stop;
    EXPECT_EQ(gReached, (std::vector<OBJ*>{b[1]}));
  }
  OBJ_delete(&group);
}

// A change of an object drops its alternates, and those of the sibling before it when that
// one masks it; a sibling before it without a mask keeps its own.
TEST_F(Traversal, AChangeDropsTheAlternatesOfTheMaskingSiblingBeforeIt) {
  for (bool masking : {true, false}) {
    SCOPED_TRACE(masking);
    OBJ* group = COMBI_new();
    OBJ* before = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* before_fill = Fill(before, Solid(spot, 0.5));
    if (masking) OBJ_append_attribute(before, FILLMASK_new());
    OBJ* changed = CNTOBJ_new_rectangle(2, 2, 4, 4);
    ATTR* changed_fill = Fill(changed, Solid(spot, 0.7));
    OBJ_insert_last(group, before);
    OBJ_insert_last(group, changed);
    ASSERT_EQ(changed->previous, before);
    // Both alternates asked for (none made): the states say so until they are dropped.
    for (ATTR* a : {before_fill, changed_fill}) ATTR_get_alternate(a, 1, nullptr, 0);
    ASSERT_EQ(ATTR_get_paint_ref(before_fill)->position_state[1], 0);
    ASSERT_EQ(ATTR_get_paint_ref(changed_fill)->position_state[1], 0);
    OBJ_changed_drop_alternates(changed);
    EXPECT_EQ(ATTR_get_paint_ref(changed_fill)->position_state[1], -1);
    EXPECT_EQ(ATTR_get_paint_ref(before_fill)->position_state[1], masking ? -1 : 0);
    OBJ_delete(&group);
  }
}

// An object of a class that draws itself, rendered transformed with an attribute, carries a
// copy of that attribute as its chain while it draws, and its own chain again afterwards.
OBJ* gDynamic = nullptr;
ATTR* gGiven = nullptr;
std::vector<int> gChainSeen;
int RecordingChain(OBJ*, ATTR*, const LWQ_TMatrix*, DCACHE*) {
  ATTR* chain = OBJ_get_attributes(gDynamic);
  gChainSeen.push_back(chain && chain != gGiven && !chain->next && ATTR_is_fillpaint(chain) &&
                               ATTR_get_owner(chain) == gDynamic &&
                               ATTR_get_paint_ref(chain)->opacity == ATTR_get_paint_ref(gGiven)->opacity
                           ? 1
                           : 0);
  return 1;
}

TEST_F(Traversal, AClassThatDrawsItselfCarriesTheAttributeWhileTransformed) {
  const RENDER_IMAGE_HOOKS hooks{RecordingChain, nullptr};
  RENDER_set_image_hooks(&hooks);
  // A cached group (its class draws itself) of one image, rendered without a cache level: the
  // group draws its child directly.
  gDynamic = COMBICT_new();
  ASSERT_NE(gDynamic, nullptr);
  OBJ_insert_last(gDynamic, Bitmap(0));
  ASSERT_EQ(OBJ_get_attributes(gDynamic), nullptr);
  gGiven = FILLPAINT_new_with(Solid(INKDB_process_ink("K"), 0.4));
  ATTR_get_paint_ref(gGiven)->opacity = 0.75f;
  gChainSeen.clear();
  const LWQ_TMatrix shift{2, 3, 1, 0, 0, 1};
  {
    RENDER_SCOPE scope;
    RENDER_set_window_buffer(buffer);
    RENDER_object_transformed(gDynamic, gGiven, &shift);
    RENDER_flush();
  }
  EXPECT_EQ(gChainSeen, std::vector<int>{1});
  EXPECT_EQ(OBJ_get_attributes(gDynamic), nullptr);
  ATTR_delete(&gGiven);
  OBJ_delete(&gDynamic);
}

std::vector<ATTR*> gDrawnAttributes;
int RecordingAttributeDraw(OBJ*, ATTR* a, const LWQ_TMatrix*, DCACHE*) {
  gDrawnAttributes.push_back(a);
  return 1;
}

// At the target attribute the callback runs; the attribute is drawn only with draw target on,
// and only stop at target ends the render there: without it the attributes after the target
// are drawn as any others.
TEST_F(Traversal, TheTargetAttributeIsDrawnAndStopsAsAsked) {
  const RENDER_IMAGE_HOOKS hooks{RecordingAttributeDraw, nullptr};
  RENDER_set_image_hooks(&hooks);
  OBJ* image = Bitmap(0);
  ATTR* a[3] = {OBJ_get_attributes(image), nullptr, nullptr};
  for (int i = 1; i < 3; ++i) {
    a[i] = FILLPAINT_new_with(Solid(INKDB_process_ink("K"), 0.3 * i));
    OBJ_append_attribute(image, a[i]);
  }
  struct Case {
    int draw, stop;
    std::vector<int> drawn;
  };
  // Attributes go from the last to the first: 2, then the target 1, then 0.
  const Case cases[] = {{0, 1, {2}}, {1, 1, {2, 1}}, {0, 0, {2, 0}}, {1, 0, {2, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "draw " << c.draw << " stop " << c.stop);
    gDrawnAttributes.clear();
    gReached.clear();
    Render(image, -1, [&] { RENDER_set_target_all(nullptr, a[1], Reached, c.stop, c.draw, 0); });
    std::vector<ATTR*> expected;
    for (int i : c.drawn) expected.push_back(a[i]);
    EXPECT_EQ(gDrawnAttributes, expected);
    EXPECT_EQ(gReached, (std::vector<OBJ*>{image}));
  }
  OBJ_delete(&image);
}

// A vignette modifier carrying the target attribute ends a render that stops at the target:
// the objects below it are not drawn.
TEST_F(Traversal, AVignetteModifierWithTheTargetAttributeStopsTheRender) {
  OBJ* group = COMBI_new();
  OBJ* below = Bitmap(0);
  OBJ* modifier = VIGOBJ_new();
  ATTR* target = FILLPAINT_new_with(Solid(INKDB_process_ink("K"), 1));
  OBJ_append_attribute(modifier, target);
  ASSERT_EQ(OBJ_get_attributes(modifier), target);
  OBJ* above = Bitmap(20);
  OBJ_insert_last(group, below);
  OBJ_insert_last(group, modifier);
  OBJ_insert_last(group, above);
  for (int stop : {1, 0}) {
    SCOPED_TRACE(stop);
    gDrawn.clear();
    Render(group, -1, [&] { RENDER_set_target_all(modifier, target, Reached, stop, 0, 0); });
    EXPECT_EQ(DrawnObjects(), stop ? std::vector<OBJ*>{above} : (std::vector<OBJ*>{above, below}));
  }
  OBJ_delete(&group);
}

// The rows and columns of the buffer that hold any guide colour.
int ColouredInRow(const VISU_BUFFER* b, int r) {
  int n = 0;
  for (int c = b->x0; c < b->x1; ++c) n += RenderTest::Pixel(b, r, c) != 0;
  return n;
}
int ColouredInColumn(const VISU_BUFFER* b, int c) {
  int n = 0;
  for (int r = b->y0; r < b->y1; ++r) n += RenderTest::Pixel(b, r, c) != 0;
  return n;
}

TEST_F(Traversal, AGridGuideDrawsOnlyTheDirectionsOfSixDevicePixelsOrMore) {
  struct Case {
    double sx, sy;
    bool vertical, horizontal;
  };
  // At scale 2: spacings of 2.5 and 5 user units are 5 and 10 device pixels.
  const Case cases[] = {{2.5, 5, false, true}, {5, 2.5, true, false}, {3, 3, true, true}, {2.5, 2.5, false, false}};
  for (const Case& c : cases) {
    OBJ* g = GUIDE_new(4, LWQ_FPoint{0.25f, 0.25f}, c.sx, c.sy);
    VISU_fill_zero(buffer);
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, 2, 0, 0, 2};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(0);
      RENDER_set_window_buffer(buffer);
      RENDER_object(g);
      RENDER_flush();
    }
    int fullColumns = 0, fullRows = 0;
    for (int i = 0; i < 40; ++i) {
      fullColumns += ColouredInColumn(buffer, i) == 40;
      fullRows += ColouredInRow(buffer, i) == 40;
    }
    EXPECT_EQ(fullColumns > 0, c.vertical) << c.sx << " " << c.sy;
    EXPECT_EQ(fullRows > 0, c.horizontal) << c.sx << " " << c.sy;
    OBJ_delete(&g);
  }
  // Without a cache level guides are not drawn.
  OBJ* g = GUIDE_new(4, LWQ_FPoint{0, 0}, 10, 10);
  VISU_fill_zero(buffer);
  Render(g, -1);
  EXPECT_EQ(ColouredInRow(buffer, 0) + ColouredInRow(buffer, 20), 0);
  OBJ_delete(&g);
}

// A guide draws in its own palette colour, else the palette's guide colour of its kind (lines,
// grids and rectangles the second one): the colour comes from the kernel's colour table.
TEST_F(Traversal, AGuideDrawsInItsOwnPaletteColourElseThePalettesGuideColour) {
  // The kernel's open makes the table; this fixture renders without it.
  const bool made = CLUT_count() == 0;
  if (made) CLUT_init(0, nullptr);
  const int red = CLUT_new_releasable_index(), green = CLUT_new_releasable_index();
  ASSERT_GE(red, 0);
  ASSERT_GE(green, 0);
  CLUT_set_index(red, 255, 0, 0);
  CLUT_set_index(green, 0, 255, 0);
  // The pixel a vertical guide at x = 10 leaves in the middle row.
  auto drawn = [&](int kind, int colour) {
    OBJ* g = GUIDE_new(kind, LWQ_FPoint{10.25f, 10.25f}, 0, kind == 6 ? 30 : 0);
    reinterpret_cast<GUIDE*>(g)->colour = colour;
    VISU_fill_zero(buffer);
    Render(g, 0);
    OBJ_delete(&g);
    return RenderTest::Pixel(buffer, 20, 10);
  };
  const std::uint32_t own = drawn(0, red);
  EXPECT_NE(own, 0u);
  EXPECT_EQ(drawn(6, red), own);  // a segment of another kind in the same colour
  EXPECT_NE(drawn(0, green), own);
  EXPECT_EQ(drawn(0, 0), drawn(0, CLUT_GUIDE));
  EXPECT_EQ(drawn(6, 0), drawn(6, CLUT_GUIDE));
  CLUT_release_index(red);
  CLUT_release_index(green);
  if (made) CLUT_reset_for_tests();
}

TEST_F(Traversal, ACachedGroupRendersItsChildrenOnceAtLevelTwoAndEveryTimeAtLevelZero) {
  struct Case {
    int level;
    std::size_t draws;
  };
  for (const Case& c : {Case{2, 1}, Case{0, 2}, Case{3, 1}}) {
    OBJ* cached = COMBICT_new();
    OBJ_insert_last(cached, Bitmap(2));
    gDrawn.clear();
    Render(cached, c.level);
    Render(cached, c.level);
    EXPECT_EQ(gDrawn.size(), c.draws) << c.level;
    // Clearing the level drops the image: the next render draws the children again.
    OBJ_clear_display_cache(cached, c.level);
    Render(cached, c.level);
    EXPECT_EQ(gDrawn.size(), c.draws + 1) << c.level;
    OBJ_clear_display_cache(cached, -2);
    OBJ_delete(&cached);
  }
}

// On a palette output the cached group keeps its image per level as on the RGBA output: a
// second render at level 2 draws its children no more; level 0 draws them every time.
TEST_F(Traversal, ACachedGroupOnAPaletteOutputRendersItsChildrenOnceAtLevelTwo) {
  static std::uint32_t palette[256];
  std::fill(std::begin(palette), std::end(palette), 0xFFFFFFu);
  palette[2] = 0x000000;
  RENDER_mark_palette_buffer(buffer, palette);
  OBJ* cached = COMBICT_new();
  OBJ_insert_last(cached, Bitmap(2));
  for (const auto& [level, draws] : {std::pair{2, std::size_t{1}}, std::pair{0, std::size_t{2}}}) {
    gDrawn.clear();
    Render(cached, level);
    Render(cached, level);
    EXPECT_EQ(gDrawn.size(), draws) << level;
  }
  EXPECT_NE(reinterpret_cast<COMBICT*>(cached)->buffers[2], nullptr);
  RENDER_mark_palette_buffer(buffer, nullptr);
  OBJ_clear_display_cache(cached, -2);
  OBJ_delete(&cached);
}

TEST_F(Traversal, ACachedGroupHoldingAPaletteBufferRaises) {
  OBJ* cached = COMBICT_new();
  OBJ_insert_last(cached, Bitmap(2));
  Render(cached, 2);
  VISU_BUFFER* held = static_cast<VISU_BUFFER*>(reinterpret_cast<COMBICT*>(cached)->buffers[2]);
  ASSERT_NE(held, nullptr);
  static const std::uint32_t palette[256] = {};
  RENDER_mark_palette_buffer(held, palette);
  const int depth = RENDER_depth();
  EXPECT_EQ(RaisedBy([&] { Render(cached, 2); }), 4297);
  EXPECT_EQ(RENDER_depth(), depth);
  RENDER_mark_palette_buffer(held, nullptr);
  OBJ_clear_display_cache(cached, -2);
  OBJ_delete(&cached);
}

TEST_F(Traversal, AKernelErrorInsideANestedRenderLeavesEveryStackBalanced) {
  OBJ* cached = COMBICT_new();
  OBJ_insert_last(cached, Bitmap(2));
  OBJ_insert_last(cached, Bitmap(6));
  const std::vector<int> before{RENDER_depth(),  RGBACOMP_depth(), PDFCOMP_depth(),
                                BMPCOMP_depth(), MASK_depth(),     COMPO_depth()};
  gRaiseAt = 1;  // the second child raises, inside the group's own nested render
  EXPECT_EQ(RaisedBy([&] { Render(cached, 2); }), 4297);
  EXPECT_EQ((std::vector<int>{RENDER_depth(), RGBACOMP_depth(), PDFCOMP_depth(), BMPCOMP_depth(), MASK_depth(),
                              COMPO_depth()}),
            before);
  // The guarded form catches the error itself.
  gDrawn.clear();
  {
    RENDER_SCOPE scope;
    COMPO_set_cache_level(1);
    RENDER_set_window_buffer(buffer);
    EXPECT_EQ(RENDER_object_guarded(cached), 0);
    RENDER_flush();
  }
  EXPECT_EQ(RENDER_depth(), before[0]);
  OBJ_clear_display_cache(cached, -2);
  OBJ_delete(&cached);
}

TEST_F(Traversal, DisplayListEntriesAreChosenByTheirIdentifier) {
  OBJ* b[3] = {Bitmap(0), Bitmap(10), Bitmap(20)};
  const int ids[3] = {3, 0, 7};
  RENDER_DL_ENTRY e[3] = {};
  SGL list{};
  for (int i = 0; i < 3; ++i) {
    e[i].object = b[i];
    e[i].identifier = ids[i];
    SGL_append(&list, &e[i]);
  }
  struct Case {
    int filter;
    std::vector<int> drawn;
  };
  for (const Case& c : {Case{-1, {0, 1, 2}}, Case{7, {1, 2}}, Case{3, {0, 1}}}) {
    gDrawn.clear();
    RENDER_PARAMS p;
    RENDER_params_init(&p);
    p.identifier = c.filter;
    {
      RENDER_SCOPE scope;
      RENDER_set_window_buffer(buffer);
      RENDER_display_list(&list, &p);
      RENDER_flush();
    }
    std::vector<OBJ*> expected;
    for (int i : c.drawn) expected.push_back(b[i]);
    EXPECT_EQ(DrawnObjects(), expected) << c.filter;
  }
  for (OBJ*& o : b) OBJ_delete(&o);
}

// ---------------------------------------------------------------- display caches

// Fills every level of the object's cache with a bitmap.
void FillLevels(OBJ* o) {
  DCACHE* c = DCACHE_for(o);
  for (int i = 0; i < 4; ++i)
    if (!c->bitmap[i]) c->bitmap[i] = LWQ_BitmapNewBytes(0, 1, 0, 1);
}
std::vector<int> Levels(OBJ* o) {
  std::vector<int> v;
  const DCACHE* c = DCACHE_of(o);
  for (int i = 0; i < 4; ++i) v.push_back(c && c->bitmap[i] ? 1 : 0);
  return v;
}

TEST_F(Traversal, ClearingALevelOfAPageLeavesTheOtherLevels) {
  OBJ* page = PAGE_new(1);
  OBJ* layer = OBJ_first_child(page);
  ASSERT_NE(layer, nullptr);
  OBJ* b1 = Bitmap(0);
  OBJ* b2 = Bitmap(5);
  OBJ_insert_last(layer, b1);
  OBJ_insert_last(layer, b2);
  FillLevels(b1);
  FillLevels(b2);
  OBJ_clear_display_cache(page, 2);
  EXPECT_EQ(Levels(b1), (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(Levels(b2), (std::vector<int>{1, 1, 0, 1}));
  OBJ_clear_display_cache(page, -1);
  EXPECT_EQ(Levels(b1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_NE(DCACHE_of(b1), nullptr);
  OBJ_clear_display_cache(page, -2);
  EXPECT_EQ(DCACHE_of(b1), nullptr);
  OBJ_delete(&page);
}

TEST_F(Traversal, ClearingACtImageInsideACachedGroupReleasesTheGroupsLevel) {
  OBJ* cached = COMBICT_new();
  OBJ* ct = CTOBJ_new_empty();
  OBJ_insert_last(cached, ct);
  COMBICT* g = reinterpret_cast<COMBICT*>(cached);
  for (int i = 0; i < 4; ++i) g->buffers[i] = VISU_new(0, 2, 0, 2);
  FillLevels(ct);
  OBJ_clear_own_cache(ct, 1);
  EXPECT_EQ(Levels(ct), (std::vector<int>{1, 0, 1, 1}));
  EXPECT_EQ((std::vector<bool>{g->buffers[0] != nullptr, g->buffers[1] != nullptr, g->buffers[2] != nullptr,
                               g->buffers[3] != nullptr}),
            (std::vector<bool>{true, false, true, true}));
  OBJ_clear_display_cache(cached, -2);
  for (void* b : g->buffers) EXPECT_EQ(b, nullptr);
  OBJ_delete(&cached);
}

// While a CT image draws with an attribute of another object (a composer's pair), the CT
// object owns the attribute: the image drawing finds its channel paints through the owner. The
// owner is given back afterwards, also when the drawing raises.
namespace {
std::vector<void*> gOwners;
bool gRaiseInDraw = false;
int OwnerDraw(OBJ*, ATTR* a, const LWQ_TMatrix*, DCACHE*) {
  gOwners.push_back(a ? a->owner : nullptr);
  if (gRaiseInDraw) LWQ_Raise("test", __LINE__, 4297);
  return 1;
}
}  // namespace

TEST_F(Traversal, ACtImageOwnsTheAttributeItDrawsWith) {
  const RENDER_IMAGE_HOOKS hooks{OwnerDraw, nullptr};
  RENDER_set_image_hooks(&hooks);
  OBJ* ct = CTOBJ_new_empty();
  OBJ* shape = CNTOBJ_new_rectangle(1, 1, 5, 5);
  ATTR* foreign = Fill(shape, Solid(spot, 0.5));
  ASSERT_EQ(foreign->owner, shape);
  for (bool raise : {false, true}) {
    SCOPED_TRACE(raise);
    gOwners.clear();
    gRaiseInDraw = raise;
    int raised = 0;
    try {
      RENDER_SCOPE scope;
      RENDER_set_window_buffer(buffer);
      RENDER_attribute_of(ct, foreign);
      RENDER_flush();
    } catch (...) {
      raised = 1;
    }
    EXPECT_EQ(raised, raise ? 1 : 0);
    EXPECT_EQ(gOwners, (std::vector<void*>{ct}));
    EXPECT_EQ(foreign->owner, shape);
  }
  gRaiseInDraw = false;
  OBJ_delete(&ct);
  OBJ_delete(&shape);
}

TEST_F(Traversal, AReleasedObjectFreesItsCacheOnce) {
  OBJ* b = Bitmap(0);
  FillLevels(b);
  const int live = DCACHE_count();
  DCACHE_on_record_released(b);
  EXPECT_EQ(DCACHE_count(), live - 1);
  DCACHE_on_record_released(b);
  EXPECT_EQ(DCACHE_count(), live - 1);
  // The size of an object counts its cache.
  const long bare = OBJ_class(b)->size(b);
  FillLevels(b);
  EXPECT_GT(OBJ_class(b)->size(b), bare);
  OBJ_delete(&b);
  EXPECT_EQ(DCACHE_count(), live - 1);
}

// Deleting a tree frees every cache in it: each record (child, attribute alternate, group
// alternate, cached group, vignette) frees its own caches as it goes, so nothing stays in the
// table and no vignette cache or window buffer is leaked (the leak checker of the sanitised
// build sees the rest), and no release touches a record already freed.
TEST_F(Traversal, DeletingATreeLeavesNoCacheBehind) {
  const int live = DCACHE_count();
  auto CachedVignette = [] {
    VIG* v = VIG_new();
    v->render_cache = DCACHE_new();
    return v;
  };
  OBJ* group = COMBI_new();
  group->group = PAINTREF_new();
  group->group->vignette = CachedVignette();
  ALFVIG* alpha = ALFVIG_new(1.0, 0.5);
  alpha->vignette->render_cache = DCACHE_new();
  group->group->alpha_vignette = alpha;
  group->group->derived[0] = Bitmap(1);
  FillLevels(group->group->derived[0]);

  OBJ* child = Bitmap(0);
  FillLevels(child);
  ATTR* fill = OBJ_get_attributes(child);
  ASSERT_NE(fill, nullptr);
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  ASSERT_NE(ref, nullptr);
  ref->vignette = CachedVignette();
  ref->derived[1] = Bitmap(2);
  FillLevels(ref->derived[1]);
  OBJ_insert_last(group, child);

  OBJ* cached = COMBICT_new();
  OBJ* ct = CTOBJ_new_empty();
  OBJ_insert_last(cached, ct);
  FillLevels(ct);
  COMBICT* g = reinterpret_cast<COMBICT*>(cached);
  for (int i = 0; i < 4; ++i) g->buffers[i] = VISU_new(0, 2, 0, 2);
  OBJ_insert_last(group, cached);

  EXPECT_EQ(DCACHE_count(), live + 4);
  OBJ_delete(&group);
  EXPECT_EQ(DCACHE_count(), live);
}

TEST_F(Traversal, ASeparationChangeClearsTheCachesOfCtImagesWithoutData) {
  OBJ* page = PAGE_new(1);
  OBJ* ct = CTOBJ_new_empty();
  OBJ* bitmap = Bitmap(0);
  OBJ_insert_last(OBJ_first_child(page), ct);
  OBJ_insert_last(OBJ_first_child(page), bitmap);
  DOC_add_page(doc, page, 0);
  FillLevels(ct);
  FillLevels(bitmap);
  DCACHE_on_separations_changed(nullptr);
  EXPECT_EQ(Levels(ct), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Levels(bitmap), (std::vector<int>{1, 1, 1, 1}));
}

}  // namespace

namespace {

TEST_F(Traversal, TheSeparationsADisplayListUses) {
  OBJ* spotted = CNTOBJ_new_rectangle(0, 0, 5, 5);
  ATTR* spotFill = Fill(spotted, Solid(spot, 1));
  OBJ* black = Bitmap(0);
  OBJ* blended = COMBI_new();
  blended->group = PAINTREF_new();
  blended->group->flags = 16;  // a non-separable blend: composed in process colour
  RENDER_DL_ENTRY e[4] = {};
  e[0].attribute = spotFill;
  e[1].object = black;
  SGL inner{};
  e[3].object = black;
  SGL_append(&inner, &e[3]);
  e[2].sublist = &inner;
  e[2].object = blended;
  SGL list{};
  SGL_append(&list, &e[0]);
  EXPECT_EQ(SEP_list_needs_process(&list), 0);
  EXPECT_EQ(SEP_count_used_by_list(&list), 1);
  SGL_append(&list, &e[1]);
  EXPECT_EQ(SEP_count_used_by_list(&list), 2);
  PTRA_ITER it{};
  SEP_iter_used_by_list(&it, &list);
  int n = 0;
  void* record = nullptr;
  while (PTRA_iter_next(&it, &record)) ++n;
  EXPECT_EQ(n, 2);
  SGL_append(&list, &e[2]);
  EXPECT_EQ(SEP_list_needs_process(&list), 1);
  // The process inks and the spot.
  EXPECT_EQ(SEP_count_used_by_list(&list), 5);
  OBJ_delete(&spotted);
  OBJ_delete(&black);
  OBJ_delete(&blended);
}

}  // namespace

// Device boxes: a contour object's marked pixels; a placed file's loaded content under the
// reference's transform and the given one; a bitmap object's rectangle once placed; a one-plane
// CT image's frame once placed; the union
// over a group; nothing for a placed file not loaded or for other leaves.
TEST_F(Traversal, DeviceBoxesOfContoursPlacedFilesBitmapsAndGroups) {
  LWQ_TBitmap* target = LWQ_BitmapNew(0, 63, 0, 63);
  ASSERT_NE(target, nullptr);
  const LWQ_TMatrix shift{5, 6, 1, 0, 0, 1};
  struct Box {
    int x0, x1, y0, y1;
    bool operator==(const Box&) const = default;
  };
  const auto box_of = [&](OBJ* o, const LWQ_TMatrix* m, Box* out) {
    return RENDER_device_bbox(o, target, m, &out->x0, &out->x1, &out->y0, &out->y1);
  };
  OBJ* rect = CNTOBJ_new_rectangle(2, 3, 8, 9);
  Box plain{}, shifted{};
  ASSERT_EQ(box_of(rect, nullptr, &plain), 1);
  EXPECT_GE(plain.x0, 2);
  EXPECT_LE(plain.x1, 10);
  EXPECT_GE(plain.y0, 3);
  EXPECT_LE(plain.y1, 12);
  EXPECT_GT(plain.x1, plain.x0);
  ASSERT_EQ(box_of(rect, &shift, &shifted), 1);
  EXPECT_EQ(shifted, (Box{plain.x0 + 5, plain.x1 + 5, plain.y0 + 6, plain.y1 + 6}));

  // A placed file: nothing before its content is loaded, then the content's box under the
  // reference's matrix followed by the given transform.
  OBJ* xlib = XLIB_new("placed.grs", 0);
  OBJ* definition = XLIBDEF_new(xlib);
  const LWQ_TMatrix place{10, 20, 1, 0, 0, 1};
  OBJ* reference = REFOBJ_new(&place, definition);
  Box got{};
  EXPECT_EQ(box_of(reference, &shift, &got), 0);
  OBJ* content = COMBI_new();
  OBJ_insert_last(content, OBJ_copy(rect));
  XLIB_of(xlib)->contents = content;
  ASSERT_EQ(box_of(reference, &shift, &got), 1);
  EXPECT_EQ(got, (Box{plain.x0 + 15, plain.x1 + 15, plain.y0 + 26, plain.y1 + 26}));

  // A bitmap of 4 x 4 pixels scaled by 2 to (7, 1): columns 7 to 14, rows 1 to 8.
  const LWQ_TMatrix scaled{7, 1, 2, 0, 0, 2};
  OBJ* bitmap = BMPOBJ_new(&scaled, LWQ_BitmapNewBytes(0, 3, 0, 3));
  ASSERT_EQ(box_of(bitmap, nullptr, &got), 1);
  EXPECT_EQ(got, (Box{7, 14, 1, 8}));
  ASSERT_EQ(box_of(bitmap, &shift, &got), 1);
  EXPECT_EQ(got, (Box{12, 19, 7, 14}));

  // CT images: a one-plane image (grey, monochrome with its alpha bit, or 1-bit) answers its
  // frame once placed; a colour image answers nothing. The frame is 10 x 5 mm (100 x 50 units
  // at 254 per inch), placed at (7, 1): columns 7 to 16, rows 1 to 5.
  const LWQ_TMatrix at{7, 1, 1, 0, 0, 1};
  struct CtCase {
    int mode, bits, answers;
  } ct_cases[] = {{0, 8, 1}, {ICT_MODE_ALPHA, 8, 1}, {0, 1, 1}, {4, 8, 0}, {4 | ICT_MODE_ALPHA, 8, 0}, {1, 8, 0}};
  for (const CtCase& c : ct_cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " bits " << c.bits);
    ICT_Image* image = ICT_new(50, 100, 254, 5, 10, c.mode, c.bits, nullptr, 1, 0);
    ASSERT_NE(image, nullptr);
    OBJ* ct = CTOBJ_new(&at, CTDEF_new_from_image(image));
    got = Box{};
    ASSERT_EQ(box_of(ct, nullptr, &got), c.answers);
    if (c.answers) {
      EXPECT_EQ(got, (Box{7, 16, 1, 5}));
      ASSERT_EQ(box_of(ct, &shift, &got), 1);
      EXPECT_EQ(got, (Box{12, 21, 7, 11}));
    }
    OBJ_delete(&ct);
  }

  // A group answers the union of its children.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, bitmap);
  OBJ_insert_last(group, rect);
  ASSERT_EQ(box_of(group, nullptr, &got), 1);
  EXPECT_EQ(got, (Box{std::min(plain.x0, 7), std::max(plain.x1, 14), std::min(plain.y0, 1), std::max(plain.y1, 8)}));
  OBJ* empty = COMBI_new();
  EXPECT_EQ(box_of(empty, nullptr, &got), 0);

  OBJ_delete(&group);
  OBJ_delete(&empty);
  // The reference releases its definition, and the definition its placed file.
  OBJ_delete(&reference);
  LWQ_BitmapFree(&target);
}

// What a render of the band rows [y0, y1) draws: the image-like objects in order (with the
// mask depth) and the band's pixels.
struct BandResult {
  std::vector<OBJ*> objects;
  std::vector<int> depths;
  std::vector<std::uint32_t> pixels;
  bool operator==(const BandResult&) const = default;
};

BandResult RenderBand(OBJ* o, int y0, int y1, RENDER_BAND_INDEX* index, RENDER_TObjectFilter filter = nullptr) {
  gDrawn.clear();
  VISU_BUFFER* band = VISU_new(y0, y1, 0, 40);
  VISU_fill_zero(band);
  {
    RENDER_SCOPE scope;
    RENDER_BAND_INDEX* saved = RENDER_set_band_index(index);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(band);
    if (filter) RENDER_set_object_filter(filter, nullptr);
    RENDER_object(o);
    RENDER_flush();
    RENDER_set_band_index(saved);
  }
  BandResult r;
  for (const Drawn& d : gDrawn) {
    r.objects.push_back(d.object);
    r.depths.push_back(d.maskDepth);
  }
  r.pixels.assign(band->pixels, band->pixels + size_t(y1 - y0) * 40);
  VISU_release_buffer(&band);
  return r;
}

int AcceptEverything(OBJ*, ATTR*, void*) { return 1; }

TEST_F(Traversal, ABandIndexDrawsInEveryBandWhatTheWalkOfEveryChildDraws) {
  // A layer of many children: bitmaps and filled squares over the rows, tall ones across several
  // bands, a child with a mask attribute (which acts also where it does not reach), a small group
  // and a vignette modifier.
  OBJ* layer = LAYER_new();
  std::vector<OBJ*> children;
  for (int i = 0; i < 150; ++i) {
    OBJ* o = nullptr;
    const int x = (i * 7) % 36, y = (i * 13) % 44 - 2;
    if (i % 3 == 0) {
      const LWQ_TMatrix m{double(x), double(y), 1, 0, 0, i % 9 == 0 ? 6.0 : 1.0};
      o = BMPOBJ_new(&m, LWQ_BitmapNewBytes(0, 3, 0, 3));
      OBJ_append_attribute(o, FILLPAINT_new_with(Solid(INKDB_process_ink("K"), 1)));
    } else {
      o = CNTOBJ_new_rectangle(float(x), float(y), float(x + 3), float(y + (i % 7 == 0 ? 17 : 2)));
      Fill(o, Solid(spot, 0.1 + 0.005 * i));
    }
    if (i == 70) {
      o = CNTOBJ_new_rectangle(0, 30, 40, 38);
      OBJ_append_attribute(o, FILLMASK_new());
    }
    if (i == 110) {
      o = VIGOBJ_new();
      OBJ_append_attribute(o, FILLPAINT_new_with(Solid(INKDB_process_ink("K"), 1)));
    }
    if (i == 90) {
      o = COMBI_new();
      OBJ_insert_last(o, Bitmap(4));
      OBJ_insert_last(o, CNTOBJ_new_rectangle(20, 12, 24, 15));
      Fill(OBJ_last_child(o), Solid(spot, 0.7));
    }
    OBJ_insert_last(layer, o);
    children.push_back(o);
  }
  RENDER_BAND_INDEX* index = RENDER_band_index_new(0, 40, 10);
  ASSERT_NE(index, nullptr);
  // Bands of the bins, a band over three bins, one past the index's rows, a selective render.
  const int bands[][2] = {{0, 10}, {10, 20}, {20, 30}, {30, 40}, {5, 28}, {35, 50}, {-4, 6}};
  for (const auto& b : bands) {
    SCOPED_TRACE(testing::Message() << "rows " << b[0] << " to " << b[1]);
    const BandResult walked = RenderBand(layer, b[0], b[1], nullptr);
    EXPECT_EQ(RenderBand(layer, b[0], b[1], index), walked);
    EXPECT_EQ(RenderBand(layer, b[0], b[1], index, AcceptEverything), walked);
  }
  const BandResult firstBand = RenderBand(layer, 0, 10, nullptr);
  EXPECT_FALSE(firstBand.objects.empty());
  // A child moved from the last band into the first: the index follows the document's change.
  OBJ* moved = children[3];
  const BandResult before = RenderBand(layer, 0, 10, index);
  const LWQ_TMatrix up{0, -35, 1, 0, 0, 1};
  OBJ_transform(moved, &up);
  const BandResult after = RenderBand(layer, 0, 10, index);
  EXPECT_EQ(after, RenderBand(layer, 0, 10, nullptr));
  EXPECT_NE(after, before);
  EXPECT_EQ(RENDER_set_band_index(nullptr), nullptr);
  RENDER_band_index_delete(&index);
  EXPECT_EQ(index, nullptr);
  EXPECT_EQ(RENDER_band_index_new(10, 10, 4), nullptr);
  EXPECT_EQ(RENDER_band_index_new(0, 10, 0), nullptr);
  OBJ_delete(&layer);
}
