// The move of vignette modifier geometry into attributes when an old document (version 210 or
// below) is converted up: trees built as old files hold them (modifiers among a group's
// children, the siblings painted after them with VIGNET fills and strokes), converted from
// version 200 to 500. A table of what each object's attributes hold afterwards; the reports
// (the recording proof-window module and the list hook in one log), batch drawing mode, the
// override stack and conversion mode after the walk, and the version ranges of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compositing/vigstack.h"
#include "containers/sgenlist.h"
#include "document/grsconvert.h"
#include "document_test_util.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "proofwin_test_util.h"
#include "tools/objtools.h"
#include "tools/selection.h"

namespace {

// The proof-window calls and the list hook in one log, in the order they came.
ProofWindowTrace* gTrace = nullptr;
std::string gLog;
void ListHook(SGL* list) {
  if (gTrace) gLog += gTrace->Take();
  gLog += "[list:" + std::to_string(SGL_count(list)) + "]\n";
}

std::string Point(LWQ_FPoint p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g,%g)", std::round(p.x * 1000) / 1000, std::round(p.y * 1000) / 1000);
  return text;
}

// A vignette's type and its first three points; "-" for none, "GLOBAL " first when it still
// takes its points from a modifier.
std::string Geometry(const VIG* v) {
  if (!v) return "-";
  std::string out = v->global ? "GLOBAL " : "";
  out += "T" + std::to_string(v->VigGeoType);
  for (int i = 0; i < 3; ++i) out += " " + Point(v->p[i]);
  return out;
}

class VignetteModifierConversion : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    VIGSTACK_reset();
    SEL_set_hooks(nullptr, &ListHook);
    gLog.clear();
    ramp = Ramp(1, {{0, 0}, {10, 0}, {0, 10}});
    other = Ramp(1, {{0, 0}, {0, 10}, {10, 0}});
  }
  void TearDown() override {
    SEL_set_hooks(nullptr, nullptr);
    gTrace = nullptr;
    OBJ_delete(&root);
    PAI_delete(&ramp);
    PAI_delete(&other);
    VIGSTACK_reset();
    KRN_set_batch_drawing(0);
    DocumentTest::TearDown();
  }

  // A VIGNET paint without stops on its own geometry (as an old file's palette paint).
  static PAINT* Ramp(int type, const std::vector<LWQ_FPoint>& points) {
    PAINT* v = VIGPAI_new_empty();
    VIG_delete(&VIGPAI_of(v)->geometry);
    VIGPAI_of(v)->geometry = VIG_new();
    VIG_set_type(VIGPAI_of(v)->geometry, type);
    VIG_set_geometry(VIGPAI_of(v)->geometry, points.data(), static_cast<int>(points.size()));
    return v;
  }
  // An object's own copy of a palette paint, as the reader gives each attribute.
  static ATTR* Fill(PAINT* paint) { return FILLPAINT_new_with(PAI_handle_new(PAI_copy(paint))); }
  static ATTR* Stroke(double width) {
    ATTR* a = STROKEPAINT_new();
    STROKEPAINT_get_stroke(a)->width = static_cast<float>(width);
    return a;
  }
  // A named rectangle with the attributes.
  OBJ* Shape(const std::string& name, std::vector<ATTR*> attributes) {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 20, 20);
    for (ATTR* a : attributes) OBJ_append_attribute(o, a);
    names[o] = name;
    return o;
  }
  // A modifier with the points, a fill (or none) and a parameter block (or none).
  OBJ* Modifier(const std::string& name, const std::vector<LWQ_FPoint>& points, ATTR* fill, int kind = 0,
                const double* parameters = nullptr) {
    OBJ* m = VIGOBJ_new();
    for (LWQ_FPoint p : points) OBJ_insert_last(m, QDO_new(p));
    if (fill) OBJ_append_attribute(m, fill);
    reinterpret_cast<VIGOBJ*>(m)->kind = kind;
    if (parameters) {
      auto* block = static_cast<double*>(KRN_alloc(2 * sizeof(double)));
      block[0] = parameters[0];
      block[1] = parameters[1];
      reinterpret_cast<VIGOBJ*>(m)->parameters = block;
    }
    names[m] = name;
    return m;
  }
  static OBJ* Group(const std::vector<OBJ*>& children) {
    OBJ* g = COMBI_new();
    for (OBJ* c : children) OBJ_insert_last(g, c);
    return g;
  }

  // The old tree. Children paint from the last to the first, so a modifier acts on the
  // children listed before it:
  //   root: E (fill, stroke), G [D (fill, stroke), M2 (stroke modifier)], A (fill), B (stroke),
  //         M1 (fill modifier), C (fill), F (fill of another paint before M1 in the list),
  //         K (a modifier with a SOLID fill)
  void BuildOldTree() {
    const double widths[2] = {0.25, 0.75};
    m1 = Modifier("M1", {{100, 100}, {200, 100}, {100, 200}}, Fill(ramp));
    m2 = Modifier("M2", {{0, 0}, {50, 0}}, nullptr, 0, widths);
    kept = Modifier("K", {{1, 1}, {2, 2}}, FILLPAINT_new_with(PAI_new_solid_handle()));
    root = Group({Shape("E", {Fill(ramp), Stroke(1)}), Group({Shape("D", {Fill(ramp), Stroke(2)}), m2}),
                  Shape("A", {Fill(ramp)}), Shape("B", {Stroke(1)}), Shape("F", {Fill(other)}), m1,
                  Shape("C", {Fill(ramp)}), kept});
  }

  // "name: fill geometry | stroke alpha B..E geometry" for every named object of the tree.
  std::string Table() {
    std::string out;
    OBJ_for_all(
        [](OBJ* o, void* data) {
          auto* self = static_cast<VignetteModifierConversion*>(data);
          auto it = self->names.find(o);
          if (it == self->names.end() || OBJ_is_vigobj(o)) return 1;
          std::string line = it->second + ":";
          for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
            if (ATTR_is_fillpaint(a)) line += " fill " + Geometry(static_cast<VIG*>(ATTR_get_paint_ref(a)->vignette));
            if (auto* s = static_cast<STROKE*>(ATTR_get_stroke(a))) {
              auto* alpha = static_cast<ALFVIG*>(s->width_vignette);
              char values[64] = "-";
              if (alpha)
                std::snprintf(values, sizeof values, "%g..%g %s", ALFVIG_start_opacity(alpha),
                              ALFVIG_end_opacity(alpha), Geometry(alpha->vignette).c_str());
              line += std::string(" stroke ") + values;
            }
          }
          self->out += line + "\n";
          return 1;
        },
        root, this);
    out.swap(this->out);
    return out;
  }
  // The names of the modifiers still in the tree.
  std::string Modifiers() {
    SGL* list = SGL_new_ptrlist();
    OBJ_collect([](OBJ* o) { return OBJ_is_vigobj(o); }, root, list);
    std::string out;
    SGL_each_ptr<OBJ>(list, [&](OBJ* m) { out += names[m] + " "; });
    SGL_free_ptrlist(&list);
    return out;
  }

  PAINT* ramp = nullptr;
  PAINT* other = nullptr;
  OBJ* root = nullptr;
  OBJ* m1 = nullptr;
  OBJ* m2 = nullptr;
  OBJ* kept = nullptr;
  std::map<OBJ*, std::string> names;
  std::string out;
};

// The geometry of M1's three points: a linear (type 1) vignette on them.
const char* const kM1 = "T1 (100,100) (200,100) (100,200)";

TEST_F(VignetteModifierConversion, AttributesTakeTheModifiersGeometryUntilTheirGroupEnds) {
  BuildOldTree();
  ATTR* a_fill = OBJ_get_attributes(OBJ_first_child(root)->next->next);
  ASSERT_EQ(names[ATTR_get_owner(a_fill)], "A");
  // The vignette completion sees the same driver in an equal copy of the paint: A is driven by
  // M1, F (another paint) and C (painted before M1) are not.
  OBJ* f = OBJ_first_child(root)->next->next->next->next;
  ASSERT_EQ(names[f], "F");
  EXPECT_EQ(ATTR_find_vigobj(a_fill), m1);
  EXPECT_EQ(ATTR_find_vigobj(OBJ_get_attributes(f)), nullptr);
  EXPECT_EQ(ATTR_find_vigobj(OBJ_get_attributes(m1->next)), nullptr);
  VIGSTACK_ENTRY* mark = VIGSTACK_top();
  // Convert as the reader does after reading a version 200 file: this step and the "prerip" one.
  EXPECT_EQ(GRS_convert_document(root, 500, 200, 0), 2);
  // M2 (linear from two points: P0, P0 + perp(P1 - P0), P1) draws D's stroke only; M1 every
  // fill of its paint painted after it, in and after the group; C is painted before M1 and F's
  // paint is another one.
  const std::string m2 = "0.25..0.75 T0 (0,0) (0,50) (50,0)";
  EXPECT_EQ(Table(), std::string("E: fill ") + kM1 + " stroke -\n" +  // a sibling of G: no stroke override
                         "D: fill " + kM1 + " stroke " + m2 + "\n" +  //
                         "A: fill " + kM1 + "\n" +                    //
                         "B: stroke -\n" +                            // before M2's group: no stroke override
                         "F: fill -\n" +                              //
                         "C: fill -\n");
  // Replaced by copies, the old attribute freed with its unattached owner.
  EXPECT_NE(OBJ_get_attributes(OBJ_first_child(root)->next->next), a_fill);
  // The modifiers with a VIGNET fill or no fill left the tree; the one with a SOLID fill stays.
  EXPECT_EQ(Modifiers(), "K ");
  EXPECT_EQ(OBJ_child_count(OBJ_first_child(root)->next), 1);
  // The overrides went with the walk and the conversion mode is off again.
  EXPECT_EQ(VIGSTACK_top(), mark);
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
  EXPECT_EQ(KRN_conversion_mode(), 0);
  // The list hook had both moved modifiers, twice.
  EXPECT_EQ(gLog, "[list:2]\n[list:2]\n");
}

// Attributes that already hold a geometry, a stroke that already has an alpha vignette, and a
// second conversion of the converted tree keep what they have.
TEST_F(VignetteModifierConversion, WhatIsAlreadyThereStays) {
  ATTR* own = Fill(ramp);
  ATTR_get_paint_ref(own)->vignette = VIG_copy(VIGPAI_of(ramp)->geometry);
  ATTR* stroked = Stroke(1);
  STROKEPAINT_get_stroke(stroked)->width_vignette = ALFVIG_new(1, 0);
  const double widths[2] = {0.5, 0.5};
  root = Group({Shape("H", {own, stroked}), Modifier("S", {{0, 0}, {5, 0}}, nullptr, 0, widths),
                Modifier("M", {{1, 1}, {2, 1}, {1, 2}}, Fill(ramp))});
  EXPECT_EQ(GRS_move_vignette_geometry(root), 2);
  EXPECT_EQ(OBJ_get_attributes(OBJ_first_child(root)), own);
  EXPECT_EQ(Table(), "H: fill T1 (0,0) (10,0) (0,10) stroke 1..0 T0 (0,0) (0,0) (0,0)\n");
  gLog.clear();
  EXPECT_EQ(GRS_move_vignette_geometry(root), 0);
  EXPECT_EQ(gLog, "");
}

// A modifier nested in another (a damaged tree) leaves with its outer one, listed once.
TEST_F(VignetteModifierConversion, ANestedModifierLeavesWithItsOuterOne) {
  OBJ* outer = Modifier("O", {{0, 0}, {1, 0}}, Fill(ramp));
  OBJ_insert_last(outer, Modifier("N", {{0, 0}, {1, 1}}, nullptr));
  root = Group({Shape("A", {Fill(ramp)}), outer});
  EXPECT_EQ(GRS_move_vignette_geometry(root), 1);
  EXPECT_EQ(gLog, "[list:1]\n[list:1]\n");
  EXPECT_EQ(Modifiers(), "");
  EXPECT_EQ(OBJ_child_count(root), 1);
}

// The reports: each of the two is the proof window's edited-list report around the list hook,
// in that order; nothing at all in batch drawing mode, where the modifiers leave all the same.
TEST_F(VignetteModifierConversion, ReportsTwiceOutsideBatchDrawing) {
  struct Case {
    const char* what;
    int batch;
    const char* log;
  } cases[] = {
      {"drawing one by one", 0,
       "edited_list\n[list:2]\npoints_changed\n"
       "edited_list\n[list:2]\npoints_changed\n"},
      {"batch drawing", 1, ""},
  };
  for (const Case& c : cases) {
    ProofWindowBound proof;
    ASSERT_TRUE(proof.bound) << c.what;
    gTrace = proof.module;
    gLog.clear();
    names.clear();
    BuildOldTree();
    KRN_set_batch_drawing(c.batch);
    EXPECT_EQ(GRS_convert_document(root, 500, 200, 0), 2) << c.what;
    gLog += proof.Calls();
    EXPECT_EQ(gLog, c.log) << c.what;
    EXPECT_EQ(Modifiers(), "K ") << c.what;
    KRN_set_batch_drawing(0);
    gTrace = nullptr;
    OBJ_delete(&root);
  }
}

// The step runs from a source of 210 or below to a target of 210 or above only; a modifier as
// the root converts nothing; the conversion mode and the batch drawing switch answer their
// previous values.
TEST_F(VignetteModifierConversion, VersionsAndRoots) {
  struct Case {
    int target, source;
    bool moves;
  } cases[] = {
      {500, 200, true}, {500, 210, true}, {210, 100, true}, {500, 211, false}, {200, 500, false}, {209, 100, false},
  };
  for (const Case& c : cases) {
    names.clear();
    BuildOldTree();
    GRS_convert_document(root, c.target, c.source, 0);
    EXPECT_EQ(Modifiers(), c.moves ? "K " : "M2 M1 K ") << c.target << " from " << c.source;
    OBJ_delete(&root);
  }
  root = Modifier("R", {{0, 0}, {1, 1}}, Fill(ramp));
  EXPECT_EQ(GRS_move_vignette_geometry(root), 0);
  EXPECT_TRUE(OBJ_is_vigobj(root));
  EXPECT_EQ(GRS_move_vignette_geometry(nullptr), 0);

  EXPECT_EQ(KRN_set_conversion_mode(1), 0);
  EXPECT_EQ(KRN_set_conversion_mode(0), 1);
  EXPECT_EQ(KRN_set_batch_drawing(1), 0);
  EXPECT_EQ(KRN_set_batch_drawing(0), 1);
}

// A modifier leaving the tree resolves the vignettes that still take their points from it
// (paint reference, alpha vignette, stroke) and the renderer forgets it; what is not a VIGOBJ
// is refused.
TEST_F(VignetteModifierConversion, ApplyingAModifierResolvesItsGlobalGeometry) {
  OBJ* m = Modifier("M", {{5, 5}, {15, 5}, {5, 15}}, Fill(ramp));
  ATTR* fill = Fill(ramp);
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  ref->vignette = VIG_copy(VIGPAI_of(ramp)->geometry);
  static_cast<VIG*>(ref->vignette)->global = m;
  ALFVIG* alpha = ALFVIG_new(0, 1);
  VIG_set_type(alpha->vignette, 1);
  alpha->vignette->global = m;
  ref->alpha_vignette = alpha;
  ATTR* stroke = Stroke(1);
  ALFVIG* width = ALFVIG_new(1, 0);
  VIG_set_type(width->vignette, 1);
  width->vignette->global = m;
  STROKEPAINT_get_stroke(stroke)->width_vignette = width;
  root = Group({Shape("P", {fill, stroke}), m});
  // The renderer still has it as the paint's modifier and as the current one.
  VIGSTACK_ENTRY* mark = VIGSTACK_push(m);
  EXPECT_EQ(OBJ_apply_vigobj(root, root), -1);
  EXPECT_EQ(OBJ_apply_vigobj(m, root), 3);
  EXPECT_EQ(OBJ_child_count(root), 1);
  EXPECT_EQ(Geometry(static_cast<VIG*>(ref->vignette)), "T1 (5,5) (15,5) (5,15)");
  EXPECT_EQ(Geometry(alpha->vignette), "T1 (5,5) (15,5) (5,15)");
  EXPECT_EQ(Geometry(width->vignette), "T1 (5,5) (15,5) (5,15)");
  // The entry that overrode the modifier's own (freed) paint restores nothing.
  EXPECT_EQ(VIGSTACK_top()->kind, 0);
  VIGSTACK_pop_to(mark);
}

// The modifier reset clears every reference the renderer keeps to a modifier: the current one
// and saved values, so that no pop brings it back; other modifiers stay.
TEST_F(VignetteModifierConversion, TheModifierResetForgetsOneModifier) {
  const double widths[2] = {0, 1};
  OBJ* first = Modifier("S1", {}, nullptr, 0, widths);
  OBJ* second = Modifier("S2", {}, nullptr, 0, widths);
  root = Group({first, second});
  VIGSTACK_ENTRY* mark = VIGSTACK_top();
  VIGSTACK_push(first);
  VIGSTACK_push(second);
  EXPECT_EQ(VIGSTACK_current_modifier(), second);
  VIGSTACK_reset_modifier(first);
  EXPECT_EQ(VIGSTACK_current_modifier(), second);
  VIGSTACK_reset_modifier(second);
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
  VIGSTACK_pop_to(VIGSTACK_top()->next);
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);  // not first: it was forgotten
  VIGSTACK_pop_to(mark);
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
  VIGSTACK_reset_modifier(nullptr);
}

}  // namespace
