// The document, its pages and layers, contours and contour objects, and the kernel settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "reuse/qx_messages.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "model/inkdb.h"
#include "kernel_test_util.h"
#include "document/groout.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "reuse/rdb.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "grs_test_util.h"

namespace fs = std::filesystem;

namespace {

class Pages : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
  void TearDown() override { DOC_delete(&doc); }
  OBJ* doc = nullptr;
};

std::vector<int> Numbers(OBJ* doc) {
  std::vector<int> n;
  for (OBJ* p = doc->first_child; p; p = p->next) n.push_back(PAGE_get_number(p));
  return n;
}

}  // namespace

TEST_F(Pages, ANewDocumentHasNumberedPagesWithOneLayerEach) {
  doc = DOC_new(3);
  EXPECT_EQ(Numbers(doc), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(DOC_get_current_page(doc), doc->first_child);
  for (OBJ* p = doc->first_child; p; p = p->next) {
    double h = 0, v = 0;
    PAGE_get_size(p, &h, &v);
    EXPECT_EQ(h, 210);
    EXPECT_EQ(v, 297);
    ASSERT_EQ(OBJ_child_count(p), 1);
    EXPECT_STREQ(p->first_child->name, "Layer 1");
    EXPECT_EQ(PAGE_current_layer(p), p->first_child);
  }
  // A page numbered 2 goes before the old page 2, which is renumbered with the one behind it.
  OBJ* page = PAGE_new(1);
  PAGE_set_number(page, 2);
  EXPECT_EQ(DOC_add_page(doc, page, 0), 1);
  EXPECT_EQ(Numbers(doc), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(doc->first_child->next, page);
  // A page without a number is appended.
  EXPECT_EQ(DOC_add_page(doc, PAGE_new(1), 0), 1);
  EXPECT_EQ(Numbers(doc).back(), 5);
  char text[64];
  OBJ_class(doc)->describe(doc, 0, text);
  EXPECT_STREQ(text, "Document with 5 pages");
}

// Pages out of order: the running number starts at the inserted page's number and moves only with
// the pages it renumbers; a page numbered above it keeps its number and does not raise it.
TEST_F(Pages, RenumberingAfterAnInsertedPageKeepsTheRunningNumber) {
  doc = DOC_new(4);
  PAGE_set_number(doc->first_child->next, 7);  // 1, 7, 3, 4
  OBJ* page = PAGE_new(1);
  PAGE_set_number(page, 2);
  EXPECT_EQ(DOC_add_page(doc, page, 0), 1);
  EXPECT_EQ(doc->first_child->next, page);
  EXPECT_EQ(Numbers(doc), (std::vector<int>{1, 2, 7, 3, 4}));
  OBJ* again = PAGE_new(1);
  PAGE_set_number(again, 3);
  EXPECT_EQ(DOC_add_page(doc, again, 0), 1);  // before 7: 7 stays, the old 3 and 4 move up
  EXPECT_EQ(Numbers(doc), (std::vector<int>{1, 2, 3, 7, 4, 5}));
  EXPECT_EQ(PAGE_of(doc->first_child->next->next->next->next)->printed_number, 4);
}

// The margins fitted to the contents follow the object boxes: an outline that paints nothing does
// not widen them, a painted one beyond the page does.
TEST_F(Pages, FittedMarginsFollowThePaintedObjects) {
  doc = DOC_new(1);
  OBJ* layer = doc->first_child->first_child;
  ASSERT_NE(layer, nullptr);
  OBJ* bare = CNTOBJ_new_rectangle(-40, 10, 60, 20);  // no attribute: paints nothing
  OBJ_insert_last(layer, bare);
  OBJ* painted = CNTOBJ_new_rectangle(-5, 100, 20, 20);
  OBJ_append_attribute(painted, FILLPAINT_new());
  OBJ_insert_last(layer, painted);
  DOC_fit_margins_to_contents(doc);
  double t = -1, b = -1, l = -1, r = -1;
  DOC_get_margins(doc, &t, &b, &l, &r);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(r, 0);
}

// The user name comes from USERNAME on the first request and is kept; a long name is cut to the
// field at a whole UTF-8 character.
TEST_F(Pages, TheUserNameIsReadOnceAndCutAtAWholeCharacter) {
  const char* saved = std::getenv("USERNAME");
  const std::string before = saved ? saved : "";
  std::string longName;
  for (int i = 0; i < 40; ++i) longName += "\xc3\xa9";  // 80 bytes of U+00E9
  setenv("USERNAME", longName.c_str(), 1);
  doc = DOC_new(1);
  const std::string name = DOC_get_user_name(doc);
  EXPECT_EQ(name, longName.substr(0, 62));
  setenv("USERNAME", "other", 1);
  EXPECT_EQ(std::string(DOC_get_user_name(doc)), name);
  if (saved)
    setenv("USERNAME", before.c_str(), 1);
  else
    unsetenv("USERNAME");
}

TEST_F(Pages, APageReplacesTheOnlyEmptyPage) {
  doc = DOC_new(1);
  OBJ* page = PAGE_new(1);
  EXPECT_EQ(DOC_add_page(doc, page, 1), 0);
  EXPECT_EQ(DOC_page_count(doc), 1);
  EXPECT_EQ(doc->first_child, page);
  EXPECT_EQ(PAGE_get_number(page), 1);
  EXPECT_EQ(DOC_get_current_page(doc), page);
}

TEST_F(Pages, DefaultGeometryComesFromThePages) {
  doc = DOC_new(2);
  OBJ* second = doc->first_child->next;
  PAGE_set_size(second, 297, 420);
  EXPECT_EQ(DOC_of(doc)->pages_differ, 1);
  PAGE_set_margins(doc->first_child, 5, 0, 0, 0);
  PAGE_set_margins(second, 10, 0, 0, 0);
  DOC_geometry_from_pages(doc);
  double h = 0, v = 0, t = 0, b = 0, l = 0, r = 0;
  DOC_get_page_size(doc, &h, &v);
  DOC_get_margins(doc, &t, &b, &l, &r);
  EXPECT_EQ(h, 297);
  EXPECT_EQ(v, 420);
  EXPECT_EQ(t, 10);
  EXPECT_EQ(b, 0);
}

TEST_F(Pages, BoxesAreFittedBetweenTrimAndMedia) {
  OBJ* page = PAGE_new(1);
  PAGE_set_margins(page, 5, 5, 5, 5);
  const PAGE_BOX small{10, 100, 10, 100};
  PAGE_set_bleed_box(page, &small);
  PAGE_fit_boxes(page);
  EXPECT_EQ(PAGE_of(page)->bleed.xmin, 0);
  EXPECT_EQ(PAGE_of(page)->bleed.xmax, 210);
  EXPECT_EQ(PAGE_of(page)->bleed.ymax, 297);
  const PAGE_BOX wide{-20, 230, -20, 320};
  PAGE_set_bleed_box(page, &wide);
  PAGE_set_crop_box(page, &small);
  const PAGE_BOX art{-3, 212, 0, 297};
  PAGE_set_art_box(page, &art);
  PAGE_fit_boxes(page);
  EXPECT_EQ(PAGE_of(page)->bleed.xmin, -5);
  EXPECT_EQ(PAGE_of(page)->bleed.ymax, 302);
  EXPECT_EQ(PAGE_of(page)->crop.xmin, -5);  // the union with the bleed box, then cut to the media
  EXPECT_EQ(PAGE_of(page)->art.xmin, -3);
  // Copies have the default geometry; one empty layer is an empty page, two are not.
  OBJ* copy = OBJ_copy(page);
  EXPECT_EQ(PAGE_of(copy)->margin_top, 0);
  EXPECT_EQ(PAGE_of(copy)->has_bleed, 0);
  EXPECT_EQ(OBJ_is_empty(page), 1);
  OBJ_insert_first(page, LAYER_new());
  EXPECT_EQ(OBJ_is_empty(page), 0);
  EXPECT_EQ(RaisedCode([&] { OBJ_class(page)->is_empty(LAYER_new()); }), kLWQ_ErrorAssertion);
  OBJ_delete(&copy);
  OBJ_delete(&page);
}

namespace {
// The localisation library's catalogue, as far as this test needs it.
const char* German(const char* key) {
  if (std::strcmp(key, "Layer") == 0) return "Ebene";
  if (std::strcmp(key, "Grid Layer") == 0) return "Rasterebene";
  return nullptr;
}
}  // namespace

// Default layer names take the localised base text (the key itself where the catalogue has
// none) and number past the names the page's layers already use.
TEST_F(Pages, DefaultLayerNamesAreLocalised) {
  QX_SetTextLocalizer(&German);
  OBJ* page = PAGE_new(0);
  OBJ* first = LAYER_new();
  OBJ_set_name(first, "Ebene 1");
  OBJ_insert_first(page, first);
  struct Case {
    int kind;
    const char* name;
  } cases[] = {{0, "Ebene 2"}, {1, "Rasterebene 1"}, {2, "Mark-up 1"}, {3, "Technical 1"}};
  for (const Case& c : cases) {
    OBJ* layer = LAYER_new();
    LAYER_of(layer)->kind = c.kind;
    OBJ_insert_first(page, layer);
    LAYER_set_default_name(layer);
    EXPECT_STREQ(layer->name, c.name);
  }
  QX_SetTextLocalizer(nullptr);
  EXPECT_STREQ(QX_LocalizedText("Layer"), "Layer");
  OBJ_delete(&page);
}

TEST_F(Pages, LayersAreNamedAndMadeCurrent) {
  OBJ* page = PAGE_new(0);
  EXPECT_EQ(PAGE_current_layer(page), nullptr);
  OBJ* l1 = LAYER_new();
  PAGE_insert_layer_first(page, l1);
  OBJ* l3 = LAYER_new();
  OBJ_set_name(l3, "Layer 3");
  OBJ_insert_first(page, l3);
  OBJ* fresh = LAYER_new();
  OBJ_insert_first(page, fresh);
  LAYER_set_default_name(fresh);
  EXPECT_STREQ(fresh->name, "Layer 2");
  OBJ* grid = LAYER_new();
  LAYER_of(grid)->kind = 1;
  OBJ_insert_first(page, grid);
  LAYER_set_default_name(grid);
  EXPECT_STREQ(grid->name, "Grid Layer 1");
  LAYER_make_current(l3);
  EXPECT_EQ(PAGE_current_layer(page), l3);
  LAYER_make_current(grid);
  EXPECT_EQ(PAGE_current_layer(page), grid);
  // Touching an object makes its layer current.
  OBJ* item = CNTOBJ_new();
  OBJ_insert_first(l1, item);
  send_object_message(121, item);
  EXPECT_EQ(PAGE_current_layer(page), l1);
  // Removing the current ordinary layer makes its nearest ordinary neighbour current.
  LAYER_on_removed(l1);
  EXPECT_EQ(PAGE_of(page)->current_layer, l3);
  OBJ_delete(&page);
}

// Renumbering gives the default names afresh from the bottom layer up: they follow the layer
// order and stay put when renumbered again (each takes the first free number), and a user's name
// is kept.
TEST_F(Pages, RenumberedDefaultNamesFollowTheLayerOrder) {
  OBJ* page = PAGE_new(2);
  OBJ* named = LAYER_new();
  PAGE_insert_layer_first(page, named);
  LAYER_set_name(named, "Die");
  OBJ* top = LAYER_new();
  PAGE_insert_layer_first(page, top);
  std::vector<std::string> names;
  for (int round = 0; round < 2; ++round) {
    names.clear();
    for (OBJ* c = page->first_child; c; c = c->next) names.push_back(c->name ? c->name : "");
    EXPECT_EQ(names, (std::vector<std::string>{"Layer 3", "Die", "Layer 2", "Layer 1"})) << round;
    PAGE_renumber_layers(page);
  }
  EXPECT_EQ(LAYER_of(top)->number, 4);
  OBJ_delete(&page);
}

TEST_F(Pages, DocumentTextsAndSettings) {
  doc = DOC_new(1);
  const char latin[] = {'C', 'a', 'f', static_cast<char>(0xE9)};
  DOC_set_info(doc, 4, latin);
  int length = 0;
  const char* data = nullptr;
  ASSERT_EQ(DOC_get_info(doc, &length, &data), 1);
  EXPECT_EQ(std::string(data, static_cast<std::size_t>(length)), "Caf\xC3\xA9");
  DOC_set_info(doc, 5, "Caf\xC3\xA9");
  EXPECT_EQ(std::string(DOC_of(doc)->info), "Caf\xC3\xA9");
  // The ANSI code page's own letters above 0x7F (euro sign, quotation marks, a byte with a NUL
  // after it): three bytes each at most.
  const char ansi[] = {static_cast<char>(0x80), ' ', static_cast<char>(0x93), 'x', static_cast<char>(0x94), 0, 'z'};
  DOC_set_info(doc, 7, ansi);
  ASSERT_EQ(DOC_get_info(doc, &length, &data), 1);
  EXPECT_EQ(std::string(data, static_cast<std::size_t>(length)),
            std::string("\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D\0z", 13));
  DOC_set_info(doc, 0, nullptr);
  EXPECT_EQ(DOC_get_info(doc, nullptr, nullptr), 0);
  DOC_set_property(doc, "job", "owner", "press 4");
  EXPECT_STREQ(DOC_get_property(doc, "job", "owner"), "press 4");
  const std::string huge(70000, 'x');
  DOC_set_property(doc, "job", "big", huge.c_str());
  EXPECT_EQ(DOC_get_property(doc, "job", "big"), nullptr);
  DOC_DATA_BLOCK* block = DOC_set_data_block(doc, 1, 2, 3, "abc");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(DOC_set_data_block(doc, 1, 2, 0, nullptr), block);
  EXPECT_EQ(block->data, nullptr);
  DOC_set_short_id(doc, std::string(60, 's').c_str());
  EXPECT_EQ(std::strlen(DOC_of(doc)->short_id), 40u);
}

TEST_F(Pages, ShrinkUndoRestoresTheExactValues) {
  doc = DOC_new(1);
  doc->flags |= OBJ_ATTACHED;
  LOGGER_set_enabled(1);
  DOC_set_shrink(doc, 0.75, 0.75);
  double v = 0, h = 0;
  EXPECT_EQ(DOC_get_shrink(doc, &v, &h), 1);
  LOG_TRANSACTION* record = LOGGER_current();
  ASSERT_NE(record, nullptr);
  LOGGER_undo();
  DOC_get_shrink(doc, &v, &h);
  EXPECT_EQ(v, 0);
  record->cls->invert(record);  // redo
  DOC_get_shrink(doc, &v, &h);
  EXPECT_EQ(v, 0.75);
  EXPECT_EQ(h, 0.75);
  LOGGER_set_enabled(0);
  LOGGER_clear();
  doc->flags &= ~OBJ_ATTACHED;
}

// ---------------------------------------------------------------- contours

TEST_F(Pages, VectorContoursStartAtTheirLastPointWhenClosed) {
  OBJ* c = CNT_new_vector(0);
  const LWQ_FPoint A{0, 0}, B{10, 0}, C{10, 10};
  CNT_moveto(c, A);
  CNT_lineto(c, B);
  CNT_lineto(c, C);
  EXPECT_EQ(CNT_start_point(c), A);
  CNT_close(c);
  EXPECT_EQ(CNT_is_closed(c), 1);
  EXPECT_EQ(CNT_count(c), 3);
  // The walk of the closed contour still begins at the former first point.
  EXPECT_EQ(CNT_start_point(c), A);
  EXPECT_EQ(CNT_last_point(c), A);
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s;
  std::vector<LWQ_FPoint> ends;
  while (CNT_seg_iter_next(&it, &s)) ends.push_back(s.p[1]);
  EXPECT_EQ(ends, (std::vector<LWQ_FPoint>{B, C, A}));
  // Closing onto the start point merges the duplicate.
  OBJ* d = CNT_new_vector(0);
  for (LWQ_FPoint p : {A, B, C, A}) CNT_lineto(d, p);
  CNT_close(d);
  EXPECT_EQ(CNT_count(d), 3);
  EXPECT_EQ(CNT_equal(c, d), 1);
  // Open again: starts and ends at the former start point.
  CNT_open(d);
  EXPECT_EQ(CNT_count(d), 4);
  EXPECT_EQ(CNT_start_point(d), A);
  EXPECT_EQ(CNT_last_point(d), A);
  char text[64];
  CNT_describe(c, 0, text);
  EXPECT_STREQ(text, "Vector Contour with 3 points");
  CNT_free(&c);
  CNT_free(&d);
}

// Made circular, a contour is closed as it stands (no closing point or segment added); made
// linear, it is open again with the same points, in vector and in segment form.
TEST_F(Pages, ContoursMadeCircularAndLinearKeepTheirPoints) {
  const LWQ_FPoint A{0, 0}, B{10, 0}, C{10, 10};
  for (bool segments : {false, true}) {
    SCOPED_TRACE(segments);
    OBJ* c = CNT_new_vector(3);
    CNT_moveto(c, A);
    for (LWQ_FPoint p : {B, C}) CNT_lineto(c, p);
    if (segments) CNT_make_segments(c);
    ASSERT_EQ(CNT_count(c), 3);
    CNT_make_circular(c);
    EXPECT_EQ(CNT_is_closed(c), 1);
    EXPECT_EQ(CNT_count(c), 3);
    CNT_make_linear(c);
    EXPECT_EQ(CNT_is_closed(c), 0);
    EXPECT_EQ(CNT_count(c), 3);
    EXPECT_EQ(CNT_start_point(c), A);
    EXPECT_EQ(CNT_last_point(c), C);
    CNT_make_linear(c);  // open already: nothing
    EXPECT_EQ(CNT_count(c), 3);
    CNT_free(&c);
  }
}

TEST_F(Pages, SegmentFormHoldsCurvesAndConvertsBack) {
  OBJ* c = CNT_new_vector(0);
  CNT_moveto(c, LWQ_FPoint{0, 0});
  CNT_lineto(c, LWQ_FPoint{10, 0});
  CNT_curveto(c, LWQ_FPoint{20, 0}, LWQ_FPoint{20, 10}, LWQ_FPoint{10, 10});
  EXPECT_EQ(CNT_is_curve_form(c), 1);
  EXPECT_EQ(CNT_has_curves(c), 1);
  EXPECT_EQ(CNT_is_polyline(c), 0);
  CNT_close(c);
  // The tight box follows the curve: its right extreme at t = 0.5 is x = 17.5.
  LWQ_FBox tight, loose;
  CNT_tight_bbox(&tight, c);
  CNT_bbox(&loose, c);
  EXPECT_NEAR(tight.xmax, 17.5, 1e-4);
  EXPECT_EQ(loose.xmax, 20);
  // The segment walk matches a sampled Bezier and closes at the start.
  std::vector<int> kinds;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, (std::vector<int>{1, 3, 1}));
  // Flattened to lines and back to vector form, the points survive.
  OBJ* lines = CNT_new_curve();
  for (LWQ_FPoint p : {LWQ_FPoint{0, 0}, LWQ_FPoint{5, 0}, LWQ_FPoint{5, 5}}) CNT_lineto(lines, p);
  CNT_close(lines);
  EXPECT_EQ(CNT_is_polyline(lines), 1);
  CNT_make_vector_if_lines(lines);
  EXPECT_EQ(CNT_is_vector(lines), 1);
  EXPECT_EQ(CNT_is_closed(lines), 1);
  EXPECT_EQ(CNT_count(lines), 3);
  EXPECT_EQ(CNT_start_point(lines), (LWQ_FPoint{0, 0}));
  CNT_make_segments(lines);
  EXPECT_EQ(CNT_is_curve_form(lines), 1);
  EXPECT_EQ(CNT_start_point(lines), (LWQ_FPoint{0, 0}));
  OBJ* copy = CNT_copy(c);
  EXPECT_EQ(CNT_equal(c, copy), 1);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 1, 2);
  CNT_transform(copy, &m);
  CNT_tight_bbox(&loose, copy);
  EXPECT_NEAR(loose.xmax, 18.5, 1e-4);
  EXPECT_EQ(CNT_equal(c, copy), 0);
  for (OBJ* x : {c, lines, copy}) CNT_free(&x);
}

TEST_F(Pages, ContourObjectsAcceptTheirAttributes) {
  OBJ* o = CNTOBJ_new();
  OBJ* open = CNT_new_vector(2);
  CNT_lineto(open, LWQ_FPoint{0, 0});
  CNT_lineto(open, LWQ_FPoint{1, 1});
  CNTOBJ_add_contour(o, open);
  ATTR* mask = FILLMASK_new();
  EXPECT_EQ(CNTOBJ_accepts_attribute(o, mask), 0);  // no closed contour
  CNT_close(open);
  EXPECT_EQ(CNTOBJ_accepts_attribute(o, mask), 1);
  ATTR* stroke = STROKEPAINT_new();
  EXPECT_EQ(CNTOBJ_accepts_attribute(o, stroke), 1);
  EXPECT_EQ(STROKEPAINT_get_stroke(stroke)->miter_limit, 4.0);
  CNTOBJ_set_fill_rule(o, 2);
  LWQ_TMatrix mirror;
  LWQ_MatrixScale(&mirror, -1, 1);
  OBJ_transform(o, &mirror);
  EXPECT_EQ(CNTOBJ_of(o)->fill_rule, 3);
  char text[80];
  OBJ_class(o)->describe(o, 0, text);
  EXPECT_STREQ(text, "Object of 2 segments in 1 contours");
  // The same slots under their own names: mirrored back, rule 3 becomes 2 again.
  CNTOBJ_transform(o, &mirror);
  EXPECT_EQ(CNTOBJ_of(o)->fill_rule, 2);
  char again[80];
  CNTOBJ_describe(o, 0, again);
  EXPECT_STREQ(again, text);
  EXPECT_EQ(CNTOBJ_size(o), OBJ_class(o)->size(o));
  EXPECT_EQ(RaisedCode([&] {
              OBJ* x = o;
              OBJ_class(o)->free(&x);
            }),
            kLWQ_ErrorAssertion);
  ATTR_delete(&mask);
  ATTR_delete(&stroke);
  OBJ_delete(&o);
}

TEST_F(Pages, DashesGrowAndCompare) {
  DASH* d = DASH_new(0);
  DASH_set_length(d, 2, 3.0);
  EXPECT_EQ(d->count, 3);
  EXPECT_EQ(d->lengths[0], 0.0f);
  DASH* e = DASH_copy(d);
  EXPECT_EQ(DASH_equal_lengths(d, e), 1);
  DASH_set_length(e, 1, 0.002);
  EXPECT_EQ(DASH_equal_lengths(d, e), 0);
  e->auto_adapt = 1;
  EXPECT_EQ(DASH_equal_adaptation(d, e), 0);
  EXPECT_EQ(RaisedCode([&] { DASH_set_length(d, -1, 1.0); }), kLWQ_ErrorAssertion);
  DASH_delete(&d);
  DASH_delete(&e);
}

// ---------------------------------------------------------------- settings

namespace {

int g157 = 0;
void On157(void*) { ++g157; }

class Settings : public KernelTest {
 protected:
  void SetUp() override {
    IO_reset_settings_for_tests();
    folder = fs::path(QX_TEST_TMP_DIR) / ("kernel-settings-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    cfg_close();
    IO_reset_settings_for_tests();
    fs::remove_all(folder);
  }
  // A configuration file with the given "user setup" and "USER SETUP" items.
  void Configure(const std::string& text) {
    const std::string path = (folder / "qx.cfg").string();
    ASSERT_EQ(cfg_open(path.c_str()), 1);
    std::string topic, line;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      line = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line.empty()) continue;
      if (line[0] == '[') {
        topic = line.substr(1, line.size() - 2);
        continue;
      }
      const size_t eq = line.find('=');
      ASSERT_EQ(cfg_set(topic.c_str(), line.substr(0, eq).c_str(), line.substr(eq + 1).c_str()), 1);
    }
  }
  fs::path folder;
};

}  // namespace

TEST_F(Settings, DefaultsWithoutASettingsFile) {
  IO_read_units();
  EXPECT_EQ(IO_get_units(), 1);
  EXPECT_EQ(IO_get_technical_separations(), 0);
  EXPECT_EQ(IO_get_allow_different_page_sizes(), 1);
  EXPECT_EQ(IO_get_v2transp(), 0);
  EXPECT_EQ(IO_get_ct_quality(), 3);
}

TEST_F(Settings, TheDocumentLayerStartsFromASettingsFile) {
  Configure(
      "[user setup]\nunits=Inch\nresolution=Metric\n[USER SETUP]\ntechnical_separations=0\n"
      "allow_different_page_sizes=0\n[input]\nv2transp=1\n");
  IO_read_units();
  // Whatever an earlier output left, the GRO output starts from its defaults.
  GRO_OUTPUT_SETTINGS left = *GRO_output_settings();
  left.resolution = 2540;
  left.stream_version = 5;
  left.curves_on = 1;
  grs_set_output_settings(&left);
  ASSERT_EQ(GRO_output_settings()->resolution, 2540);
  IO_init();
  EXPECT_EQ(GRO_output_settings()->resolution, 16000);
  EXPECT_EQ(GRO_output_settings()->stream_version, 3);
  EXPECT_EQ(GRO_output_settings()->curves_on, 0);
  EXPECT_DOUBLE_EQ(GRO_units_per_mm(), 16000 / 25.4);
  EXPECT_EQ(IO_get_units(), 0);
  EXPECT_EQ(IO_get_unit_factor(), 25.4);
  EXPECT_EQ(UNITS_get_resolution(), 1000000);
  EXPECT_EQ(IO_get_v2transp(), 1);
  EXPECT_EQ(IO_get_technical_separations(), 1);
  EXPECT_EQ(IO_get_allow_different_page_sizes(), 0);
  EXPECT_NE(std::getenv("STRTMP"), nullptr);
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  EXPECT_TRUE(DOC_of(doc)->doc_flags & 0x8);  // "resolution" begins with "M"
  DOC_delete(&doc);
}

namespace {
std::vector<std::pair<int, std::string>> gStartMessages;
void KeepStartMessage(int32_t severity, const char* format, va_list) { gStartMessages.emplace_back(severity, format); }
}  // namespace

// The document layer's start names the temporary folder as "STRTMP" and leaves the host's
// working directory alone (relative paths the host gives later keep their meaning); a temporary
// folder the path layer cannot name is a fatal message.
TEST_F(Settings, TheStartNamesTheTemporaryFolderAndANamelessOneIsFatal) {
  const fs::path before = fs::current_path();
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string kept = tmpdir ? tmpdir : "";
  const fs::path work = folder / "work";
  fs::create_directories(work);
  ::setenv("TMPDIR", work.c_str(), 1);
  IO_init();
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(fs::path(std::getenv("STRTMP")), fs::canonical(work));
  ::setenv("TMPDIR", ("/" + std::string(300, 'x')).c_str(), 1);
  gStartMessages.clear();
  ASSERT_TRUE(QX_PushMessageHandler(&KeepStartMessage));
  IO_init();
  QX_PopMessageHandler(&KeepStartMessage);
  EXPECT_EQ(gStartMessages, (std::vector<std::pair<int, std::string>>{{4, "ERROR-CANNOT FIND TEMP-PATH"}}));
  EXPECT_EQ(fs::current_path(), before);
  if (tmpdir)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST_F(Settings, UnitsAndQualityAndInternalImages) {
  Configure("[user setup]\nunits=mm\n");
  IO_read_units();
  EXPECT_EQ(IO_get_units(), 1);
  add_message_handler(157, &On157);
  g157 = 0;
  EXPECT_EQ(IO_set_ct_quality(3), 3);
  EXPECT_EQ(g157, 0);
  EXPECT_EQ(IO_set_ct_quality(1), 3);
  EXPECT_EQ(g157, 1);
  remove_message_handler(157, &On157);
  EXPECT_EQ(IO_want_internal_image(20000, 20000, 4, 8), 1);
  ::setenv("QUOR_MaxSizeInternalImage", "1000000", 1);
  IO_begin_load_document();
  EXPECT_EQ(IO_want_internal_image(20000, 20000, 4, 8), 0);
  ::unsetenv("QUOR_MaxSizeInternalImage");
  EXPECT_EQ(IO_want_internal_image(40000, 40000, 4, 8), 0);  // 6.4e9 bytes
  IO_set_host_import(1);
  EXPECT_EQ(IO_confirm_missing_image("a", "b", "c"), -1);
  IO_set_host_import(0);
}

namespace {}  // namespace

// The CT resolution and the colour space with its print process go back and forth exactly
// through their undo records.
TEST_F(Pages, CtResolutionAndColourSpaceUndo) {
  doc = DOC_new(1);
  doc->flags |= OBJ_ATTACHED;
  LOGGER_set_enabled(1);
  msg_set_callback(&Printed);

  DOC_set_ct_ppmm(doc, 11.811);
  LOG_TRANSACTION* ct = LOGGER_current();
  ASSERT_NE(ct, nullptr);
  gPrinted.clear();
  ct->cls->print(ct);
  EXPECT_EQ(gPrinted, "DOC_CTPPM : " + std::to_string(doc->hdr.serial) + " 12.000000\n");
  ct->cls->invert(ct);  // undo
  EXPECT_EQ(DOC_get_ct_ppmm(doc), 12.0);
  ct->cls->invert(ct);  // redo
  EXPECT_EQ(DOC_get_ct_ppmm(doc), 11.811);

  DOC_set_print_process(doc, "Offset coated");
  DOC_of(doc)->colour_space = 3;
  DOC_log_colour_space(doc);
  LOG_TRANSACTION* cs = LOGGER_current();
  ASSERT_NE(cs, ct);
  DOC_set_print_process(doc, "Newsprint");
  DOC_of(doc)->colour_space = 5;
  gPrinted.clear();
  cs->cls->print(cs);
  EXPECT_EQ(gPrinted, "DOC_COLORSPACE : " + std::to_string(doc->hdr.serial) + " 3 - Offset coated\n");
  cs->cls->invert(cs);
  EXPECT_STREQ(DOC_of(doc)->print_process, "Offset coated");
  EXPECT_EQ(DOC_of(doc)->colour_space, 3);
  cs->cls->invert(cs);
  EXPECT_STREQ(DOC_of(doc)->print_process, "Newsprint");
  EXPECT_EQ(DOC_of(doc)->colour_space, 5);

  KRN_reset_print_hooks();
  LOGGER_set_enabled(0);
  LOGGER_clear();
  doc->flags &= ~OBJ_ATTACHED;
}

// An inserted layer is framed by two numbering records: after the undo the layers that stay have
// the numbers they had before the insertion.
TEST_F(Pages, UndoingALayerInsertionNumbersTheLayersAgain) {
  doc = DOC_new(1);
  doc->flags |= OBJ_ATTACHED;
  OBJ* page = doc->first_child;
  OBJ* old = page->first_child;
  ASSERT_EQ(LAYER_of(old)->number, 1);
  LOGGER_set_enabled(1);
  const int before = LOGGER_count();
  OBJ* below = LAYER_new();
  PAGE_insert_layer_after(old, below);
  EXPECT_EQ(LAYER_of(old)->number, 2);
  EXPECT_EQ(LAYER_of(below)->number, 1);
  ASSERT_EQ(LOGGER_count() - before, 2);
  LOG_TRANSACTION* last = LOGGER_current();
  ASSERT_NE(last, nullptr);
  LOG_TRANSACTION* first = last->next;  // the list runs from the newest
  ASSERT_NE(first, nullptr);
  gPrinted.clear();
  msg_set_callback(&Printed);
  first->cls->print(first);
  EXPECT_EQ(gPrinted, "LAY_NUM\n");
  KRN_reset_print_hooks();
  // Undone in reverse order: the numbering after the insertion, the insertion itself (here by
  // hand), then the numbering before it.
  last->cls->invert(last);
  OBJ_unlink(below);
  first->cls->invert(first);
  EXPECT_EQ(LAYER_of(old)->number, 1);
  OBJ_delete(&below);
  LOGGER_set_enabled(0);
  LOGGER_clear();
  doc->flags &= ~OBJ_ATTACHED;
}

TEST_F(Pages, RenumberingLayersIsLoggedAndUndoneByRenumbering) {
  doc = DOC_new(1);
  doc->flags |= OBJ_ATTACHED;
  OBJ* page = doc->first_child;
  LOGGER_set_enabled(1);
  msg_set_callback(&Printed);
  OBJ* top = LAYER_new();
  PAGE_insert_layer_first(page, top);
  EXPECT_EQ(LAYER_of(top)->number, 2);  // numbered from the last layer up
  LOG_TRANSACTION* record = LOGGER_current();
  ASSERT_NE(record, nullptr);
  gPrinted.clear();
  record->cls->print(record);
  EXPECT_EQ(gPrinted, "LAY_NUM\n");
  LAYER_of(top)->number = 7;
  record->cls->invert(record);
  EXPECT_EQ(LAYER_of(top)->number, 2);
  // Without logging nothing is recorded.
  LOGGER_set_enabled(0);
  LOGGER_clear();
  PAGE_renumber_layers(page);
  EXPECT_EQ(LOGGER_current(), nullptr);
  EXPECT_EQ(DOC_count_special_paints(doc), 0);  // no technical paints on the fresh page
  EXPECT_EQ(DOC_count_special_paints(nullptr), 0);
  KRN_reset_print_hooks();
  doc->flags &= ~OBJ_ATTACHED;
}
