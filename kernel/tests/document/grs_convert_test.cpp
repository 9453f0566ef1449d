// The move of vignette modifier geometry into attributes when an old document (version 210 or
// below) is converted up: trees built as old files hold them (modifiers among a group's
// children, the siblings painted after them with VIGNET fills and strokes), converted from
// version 200 to 500. A table of what each object's attributes hold afterwards; the reports
// (the recording proof-window module and the list hook in one log), batch drawing mode, the
// override stack and conversion mode after the walk, and the version ranges of the step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "compositing/ict.h"
#include "compositing/vigmask.h"
#include "document/ionames.h"
#include "geometry/blendcomp.h"
#include "geometry/ictio.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ptra.h"
#include "tools/seprec.h"
#include "model/objbox.h"
#include "model/patdef.h"
#include "tools/attrtools.h"
#include "tools/render_test_util.h"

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
  // Convert as the reader does after reading a version 200 file: the paints' own geometry, this
  // step and the "prerip" one.
  EXPECT_EQ(GRS_convert_document(root, 500, 200, 0), 3);
  // M2 (linear from two points: P0, P0 + perp(P1 - P0), P1) draws D's stroke only; M1 every
  // fill of its paint painted after it, in and after the group; C is painted before M1 and F's
  // paint is another one: no modifier drives them, so they take their paints' own geometry.
  const std::string m2 = "0.25..0.75 T0 (0,0) (0,50) (50,0)";
  EXPECT_EQ(Table(), std::string("E: fill ") + kM1 + " stroke -\n" +  // a sibling of G: no stroke override
                         "D: fill " + kM1 + " stroke " + m2 + "\n" +  //
                         "A: fill " + kM1 + "\n" +                    //
                         "B: stroke -\n" +                            // before M2's group: no stroke override
                         "F: fill T1 (0,0) (0,10) (10,0)\n" +         // its paint's own geometry
                         "C: fill T1 (0,0) (10,0) (0,10)\n");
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
    EXPECT_EQ(GRS_convert_document(root, 500, 200, 0), 3) << c.what;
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

// ---------------------------------------------------------------- writing below version 300
// In-memory documents converted from 500 to 210: patterns that version 300 cannot express are
// expanded, alpha vignettes it cannot express are re-made image-based, VIGNET paints it cannot
// express are rendered into CT objects; the CT files are written into the output folder and
// read back, and their pixels are those the renderer gives for the same content directly.
namespace below300 {

using Planes = std::vector<std::vector<std::uint8_t>>;

Planes Read(const ICT_Image* image) {
  Planes out;
  if (!image) return out;
  const int rows = ICT_get_height(image), columns = ICT_get_width(image);
  out.assign(std::size_t(ICT_get_planes(image)), std::vector<std::uint8_t>(std::size_t(rows) * std::size_t(columns)));
  for (std::size_t p = 0; p < out.size(); ++p)
    for (int r = 0; r < rows; ++r)
      EXPECT_TRUE(ICT_read_row(image, r, int(p) + 1, &out[p][std::size_t(r) * std::size_t(columns)]));
  return out;
}

// The pixels of a CT file as the CT reader loads it (none when it cannot be read).
Planes ReadFile(const std::string& path) {
  ICT_Image* image = ICTIO_load_file(path.c_str());
  Planes out = Read(image);
  ICT_delete(&image);
  return out;
}

std::size_t Marked(const Planes& planes) {
  std::size_t n = 0;
  for (const auto& p : planes)
    for (std::uint8_t v : p) n += v != 0;
  return n;
}

class BelowVersion300 : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / ("grsconvert-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    IO_begin_save_names((folder.string() + "/").c_str(), "job.grs");
    root = COMBI_new();
  }
  void TearDown() override {
    OBJ_delete(&root);
    for (OBJ* p : patterns) OBJ_delete(&p);
    for (PAINT_HANDLE* h : handles) PAI_handle_delete(&h);
    IO_begin_save_names(nullptr, nullptr);
    blendcomp_exit_handler(0);
    RenderTest::TearDown();
    std::filesystem::remove_all(folder);
  }

  // A rectangle in the root with the attributes.
  OBJ* Shape(std::vector<ATTR*> attributes, double x = 1, double y = 1, double w = 6, double h = 4) {
    OBJ* o = CNTOBJ_new_rectangle(x, y, x + w, y + h);
    for (ATTR* a : attributes) OBJ_append_attribute(o, a);
    OBJ_insert_last(root, o);
    return o;
  }
  ATTR* SolidFill(double tint) { return FILLPAINT_new_with(Solid(spot, tint)); }
  // A VIGNET paint from the spot at 1 to the spot at 0 on a linear geometry across the shape.
  PAINT_HANDLE* Ramp() {
    PAINT_HANDLE* a = Solid(spot, 1.0);
    PAINT_HANDLE* b = Solid(spot, 0.0);
    handles.push_back(a);
    handles.push_back(b);
    PAINT* v = VIGPAI_new_two_stops(a, b);
    VIG_set_type(VIGPAI_of(v)->geometry, 1);
    const LWQ_FPoint points[3] = {{1, 1}, {7, 1}, {1, 5}};
    VIG_set_geometry(VIGPAI_of(v)->geometry, points, 3);
    return PAI_handle_new(v);
  }
  // A fill of the ramp whose reference has its own copy of the geometry, of the type given.
  ATTR* RampFill(int type) {
    ATTR* a = FILLPAINT_new_with(Ramp());
    PAINTREF* ref = ATTR_get_paint_ref(a);
    ref->vignette = VIG_copy(VIGPAI_of(PAI_handle_vignette(ref->paint))->geometry);
    VIG_set_type(static_cast<VIG*>(ref->vignette), type);
    return a;
  }
  // A fill of the spot at 0.8 with an alpha vignette of the type (1 to 0 across the shape).
  ATTR* AlphaFill(int type) {
    ATTR* a = SolidFill(0.8);
    ALFVIG* alpha = ALFVIG_new(1, 0);
    VIG_set_type(alpha->vignette, type);
    const LWQ_FPoint points[3] = {{1, 1}, {7, 1}, {1, 5}};
    VIG_set_geometry(alpha->vignette, points, 3);
    ATTR_get_paint_ref(a)->alpha_vignette = alpha;
    return a;
  }
  OBJ* Pattern(const LWQ_TMatrix& m, int kind, std::uint32_t flags) {
    OBJ* p = PATDEF_new();
    PATDEF_set_contents(p, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
    PATDEF_set_matrix(p, &m);
    PATDEF_of(p)->kind = kind;
    PATDEF_of(p)->pattern_flags = flags;
    patterns.push_back(p);
    return p;
  }
  ATTR* PatternFill(OBJ* pattern) {
    ATTR* a = SolidFill(1.0);
    ATTR_set_definition(a, pattern);
    return a;
  }
  // The CT files written into the folder.
  std::vector<std::string> CtFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string File(const char* name) const { return (folder / name).string(); }
  // The renderer's image as the CT writer stores it and the CT reader loads it (outside the
  // output folder): the coding the converted images pass through too.
  Planes ThroughFile(const ICT_Image* image) const {
    const std::string path = folder.string() + "-direct.ct";
    EXPECT_EQ(ICTIO_save(image, path.c_str()), 1);
    Planes out = ReadFile(path);
    std::filesystem::remove(path);
    return out;
  }

  std::filesystem::path folder;
  OBJ* root = nullptr;
  std::vector<OBJ*> patterns;
  std::vector<PAINT_HANDLE*> handles;
};

// rotate(degrees) x shear(x by y) x scale(sx, sy), no translation.
LWQ_TMatrix Matrix(double sx, double sy, double degrees, double shear) {
  const double t = degrees * M_PI / 180, cs = std::cos(t), sn = std::sin(t);
  // shear x scale = [[sx, shear sy], [0, sy]]; the rotation on the left.
  const double a = cs * sx, b = sn * sx;
  const double c = cs * shear * sy - sn * sy, d = sn * shear * sy + cs * sy;
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  m.a = a;
  m.b = b;
  m.c = c;
  m.d = d;
  return m;
}

// A pattern is expressible when its transform has no skew and equal scales, and, beyond the
// hatches, flag 4 and no rotation.
TEST_F(BelowVersion300, PatternExpressibility) {
  struct Case {
    const char* what;
    LWQ_TMatrix matrix;
    int kind;
    std::uint32_t flags;
    int expressible;
  } cases[] = {
      {"plain given contents with flag 4", Matrix(1, 1, 0, 0), 8, 4, 1},
      {"given contents without flag 4", Matrix(1, 1, 0, 0), 8, 0, 0},
      {"scaled evenly", Matrix(2, 2, 0, 0), 8, 4, 1},
      {"rotated given contents", Matrix(1, 1, 30, 0), 8, 4, 0},
      {"rotated a full turn", Matrix(1, 1, 360, 0), 8, 4, 1},
      {"rotated hatch", Matrix(1, 1, 30, 0), 2, 0, 1},
      {"skewed hatch", Matrix(1, 1, 0, 0.3), 2, 0, 0},
      {"unevenly scaled hatch", Matrix(1, 2, 0, 0), 3, 0, 0},
      {"scales within the tolerance", Matrix(1, 1.0005, 0, 0), 3, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GRS_pattern_expressible(Pattern(c.matrix, c.kind, c.flags)), c.expressible) << c.what;
  EXPECT_EQ(GRS_pattern_expressible(nullptr), 1);
}

// An object painted by a pattern version 300 cannot express is expanded; with several attributes
// into a group of one object per attribute, the others a copy with that attribute alone.
TEST_F(BelowVersion300, InexpressiblePatternsAreExpanded) {
  OBJ* kept = Shape({PatternFill(Pattern(Matrix(1, 1, 0, 0), 8, 4))});
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), Solid(spot, 0.5));
  STROKEPAINT_get_stroke(stroke)->width = 0.5f;
  OBJ* two = Shape({PatternFill(Pattern(Matrix(1, 1, 30, 0), 8, 4)), stroke});
  OBJ* one = Shape({PatternFill(Pattern(Matrix(1, 1, 0, 0.5), 2, 0))});
  GRS_convert_document(root, 210, 500, 4);
  ASSERT_EQ(OBJ_child_count(root), 3);
  EXPECT_EQ(OBJ_first_child(root), kept);
  OBJ* group = kept->next;
  ASSERT_NE(group, two);
  ASSERT_TRUE(OBJ_is_combi(group));
  ASSERT_EQ(OBJ_child_count(group), 2);
  // The first attribute paints first: it is the last child.
  OBJ* stroked = OBJ_first_child(group);
  ASSERT_TRUE(OBJ_is_cntobj(stroked));
  ASSERT_NE(OBJ_get_strokepaint(stroked), nullptr);
  EXPECT_EQ(OBJ_get_attributes(stroked)->next, nullptr);
  OBJ* expanded = OBJ_last_child(group);
  ASSERT_TRUE(OBJ_is_combi(expanded));
  EXPECT_GT(OBJ_child_count(expanded), 1);
  EXPECT_NE(OBJ_get_fillmask(OBJ_last_child(expanded)), nullptr);
  // A hatch: the tiles joined into one contour object and the masked copy.
  OBJ* hatch = OBJ_last_child(root);
  ASSERT_NE(hatch, one);
  ASSERT_TRUE(OBJ_is_combi(hatch));
  EXPECT_EQ(OBJ_child_count(hatch), 2);
  EXPECT_NE(OBJ_get_fillmask(OBJ_last_child(hatch)), nullptr);
  EXPECT_EQ(CtFiles(), std::vector<std::string>{});
}

// Alpha vignettes of types 4 and above 9, and those whose opacity ramp is not plain, become
// image-based alpha vignettes on a CT file of the output folder whose pixels are the renderer's
// mask of the same attribute; others stay as they are.
TEST_F(BelowVersion300, AlphaVignettesVersion300CannotExpressBecomeImages) {
  struct Case {
    const char* what;
    int type;
    bool ramp_profile;  // a profile of three stops
    bool remade;
  } cases[] = {
      {"linear", 1, false, false},
      {"type 4", 4, false, true},
      {"type 12", 12, false, true},
      {"type 9", 9, false, false},
      {"linear, three stops", 1, true, true},
  };
  int written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OBJ_delete_children(root);
    ATTR* fill = AlphaFill(c.type);
    if (c.ramp_profile) {
      auto* alpha = static_cast<ALFVIG*>(ATTR_get_paint_ref(fill)->alpha_vignette);
      VIGPRO_delete(&alpha->profile);
      alpha->profile = VIGPRO_new_even(3);
    }
    OBJ* o = Shape({fill});
    // The renderer's own mask of the same attribute over the same box, from a copy.
    OBJ* twin = OBJ_copy(o);
    LWQ_FBox box{};
    BOX_get_visual_bbox(&box, twin);
    ALFVIG* direct = ALFVIG_copy(static_cast<ALFVIG*>(ATTR_get_paint_ref(OBJ_get_attributes(twin))->alpha_vignette));
    // The vignette drawing's noise starts from its seed for both renderings.
    VIG_noise_reseed();
    ASSERT_EQ(ALFVIG_render_mask(twin, OBJ_get_attributes(twin), &box, 4, direct, 0), 1);
    const Planes expected = ThroughFile(CTDEF_get_image(VIG_get_ct_definition(direct->vignette)));
    ALFVIG_delete(&direct);
    OBJ_delete(&twin);

    auto* before = static_cast<ALFVIG*>(ATTR_get_paint_ref(fill)->alpha_vignette);
    VIG_noise_reseed();
    GRS_convert_document(root, 210, 500, 4);
    ASSERT_EQ(OBJ_first_child(root), o);
    ATTR* now = OBJ_get_attributes(o);
    auto* alpha = static_cast<ALFVIG*>(ATTR_get_paint_ref(now)->alpha_vignette);
    ASSERT_NE(alpha, nullptr);
    if (!c.remade) {
      EXPECT_EQ(now, fill);
      EXPECT_EQ(alpha, before);
      continue;
    }
    ++written;
    EXPECT_NE(now, fill);
    EXPECT_EQ(ALFVIG_start_opacity(alpha), 0);
    EXPECT_EQ(ALFVIG_end_opacity(alpha), 1);
    EXPECT_EQ(alpha->vignette->VigGeoType, 8);
    OBJ* definition = VIG_get_ct_definition(alpha->vignette);
    ASSERT_NE(definition, nullptr);
    EXPECT_FALSE(CTDEF_is_internal(definition));
    char name[32];
    std::snprintf(name, sizeof name, "job_%03d.ct", written);
    EXPECT_EQ(std::string(CTDEF_get_filename(definition)), File(name));
    // The frame: P00 the top left of the (snapped) box, P10 the top right, P01 the bottom left.
    EXPECT_FLOAT_EQ(alpha->vignette->p[0].x, box.xmin);
    EXPECT_FLOAT_EQ(alpha->vignette->p[0].y, box.ymax);
    EXPECT_FLOAT_EQ(alpha->vignette->p[1].x, box.xmax);
    EXPECT_FLOAT_EQ(alpha->vignette->p[2].y, box.ymin);
    const Planes got = ReadFile(File(name));
    EXPECT_EQ(got, expected);
    EXPECT_GT(Marked(got), 20u);
  }
  std::vector<std::string> files;
  for (int i = 1; i <= written; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "job_%03d.ct", i);
    files.push_back(name);
  }
  EXPECT_EQ(CtFiles(), files);  // no temporary left beside them
}

// A stroke's alpha vignette of an inexpressible type is re-made as well.
TEST_F(BelowVersion300, AStrokesAlphaVignetteIsRemade) {
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), Solid(spot, 1.0));
  STROKEPAINT_get_stroke(stroke)->width = 1;
  ALFVIG* widths = ALFVIG_new(1, 0);
  VIG_set_type(widths->vignette, 12);
  STROKEPAINT_get_stroke(stroke)->width_vignette = widths;
  OBJ* o = Shape({stroke});
  GRS_convert_document(root, 210, 500, 4);
  auto* made = static_cast<ALFVIG*>(STROKEPAINT_get_stroke(OBJ_get_attributes(o))->width_vignette);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->vignette->VigGeoType, 8);
  EXPECT_EQ(CtFiles(), std::vector<std::string>{"job_001.ct"});
}

// VIGNET attributes version 300 cannot express (geometry types 4 and above 9, a sampled profile,
// gap shapes other than midpoints) are rendered into CT objects: a group of the CT object and the
// object masked by the attribute; expressible attributes give plain copies.
TEST_F(BelowVersion300, InexpressibleVignettePaintsAreRenderedIntoCtObjects) {
  struct Case {
    const char* what;
    int type;
    int profile_kind;
    int shape;  // the gap shape kind of a kind 2 profile
    bool flattened;
  } cases[] = {
      {"linear, midpoints", 1, 2, 2, false},
      {"linear, plain gaps", 1, 2, 0, false},
      {"type 12", 12, 2, 2, true},
      {"type 4", 4, 2, 2, true},
      {"stop kind 1 (sampled)", 1, 1, 2, true},
      {"stop kind 2 with a curve", 1, 2, 1, true},
      {"stop kind 2 with one value", 1, 2, 3, true},
  };
  int written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OBJ_delete_children(root);
    ATTR* ramp = RampFill(c.type);
    VIGPRO* profile = VIGPAI_of(PAI_handle_vignette(ATTR_get_paint_ref(ramp)->paint))->profile;
    profile->kind = c.profile_kind;
    VIGSHAPE* shape = static_cast<VIGSHAPE*>(profile->shapes->first);
    shape->kind = c.shape;
    ATTR_get_paint_ref(ramp)->flags |= 3;  // a blend byte
    OBJ* o = Shape({SolidFill(0.3), ramp});
    // The renderer's rasterising of the same attribute, from a copy.
    OBJ* twin = OBJ_copy(o);
    VIG_noise_reseed();
    // Into the document's separations: one plane per ink, used or not.
    PTRA* all = PTRA_new(8);
    const int mode = SEP_set_mode(1);
    PTRA_ITER it;
    SEP_iter_mode(&it, 1);
    for (void* s = nullptr; PTRA_iter_next(&it, &s);)
      if (s) PTRA_push(all, s);
    SEP_set_mode(mode);
    OBJ* used = OBJ_render_to_ct_at(twin, OBJ_get_attributes(twin)->next, 0, 4);
    ASSERT_NE(used, nullptr);
    ASSERT_LT(CTOBJ_of(used)->channel_count, PTRA_count(all));  // the ramp uses fewer inks
    OBJ_delete(&used);
    OBJ* direct = OBJ_render_to_ct_into(twin, OBJ_get_attributes(twin)->next, 0, 4, all);
    PTRA_delete(&all);
    ASSERT_NE(direct, nullptr);
    const int channels = CTOBJ_of(direct)->channel_count;
    const Planes expected = ThroughFile(CTDEF_get_image(CTOBJ_of(direct)->definition));
    const LWQ_TMatrix at = CTOBJ_of(direct)->matrix;
    OBJ_delete(&direct);
    OBJ_delete(&twin);

    VIG_noise_reseed();
    GRS_convert_document(root, 210, 500, 4);
    ASSERT_EQ(OBJ_child_count(root), 1);
    if (!c.flattened) {
      EXPECT_EQ(OBJ_first_child(root), o);
      continue;
    }
    ++written;
    OBJ* group = OBJ_first_child(root);
    ASSERT_TRUE(OBJ_is_combi(group));
    ASSERT_EQ(OBJ_child_count(group), 2);
    // The solid fill painted first: a plain copy, last.
    OBJ* plain = OBJ_last_child(group);
    ASSERT_TRUE(OBJ_is_cntobj(plain));
    ASSERT_NE(OBJ_get_fillpaint(plain), nullptr);
    EXPECT_EQ(OBJ_get_attributes(plain)->next, nullptr);
    OBJ* pair = OBJ_first_child(group);
    ASSERT_TRUE(OBJ_is_combi(pair));
    ASSERT_EQ(OBJ_child_count(pair), 2);
    OBJ* placed = OBJ_first_child(pair);
    ASSERT_TRUE(OBJ_is_ctobj(placed));
    PAINTREF* nil = ATTR_get_paint_ref(OBJ_get_fillpaint(placed));
    EXPECT_EQ(nil->flags & PAINTREF_BLEND_MASK, 3u);
    EXPECT_EQ(nil->flags & PAINTREF_OVERPRINT, 0u);
    EXPECT_EQ(CTOBJ_of(placed)->channel_count, channels);
    EXPECT_DOUBLE_EQ(CTOBJ_of(placed)->matrix.tx, at.tx);
    EXPECT_DOUBLE_EQ(CTOBJ_of(placed)->matrix.ty, at.ty);
    OBJ* definition = CTOBJ_of(placed)->definition;
    EXPECT_FALSE(CTDEF_is_internal(definition));
    char name[32];
    std::snprintf(name, sizeof name, "job_%03d.ct", written);
    EXPECT_EQ(std::string(CTDEF_get_filename(definition)), File(name));
    OBJ* masked = OBJ_last_child(pair);
    ASSERT_TRUE(OBJ_is_cntobj(masked));
    EXPECT_TRUE(ATTR_is_fillmask(OBJ_get_attributes(masked)));
    const Planes got = ReadFile(File(name));
    EXPECT_EQ(got, expected);
    EXPECT_GT(Marked(got), 20u);
  }
  EXPECT_EQ(CtFiles().size(), std::size_t(written));
}

std::string gPrintedByKernel;
int PrintToString(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gPrintedByKernel += text;
  return 1;
}

// A rendering that fails (no separation at all) reports the debug break and goes on; the object
// keeps the attribute (a mask alone would clip the siblings painted before it and lose the paint).
TEST_F(BelowVersion300, AFailedRenderingKeepsTheAttribute) {
  OBJ* before = Shape({SolidFill(0.5)});
  Shape({SolidFill(0.2), RampFill(12)});
  INKDB_deactivate_all();
  SEP_rebuild();
  gPrintedByKernel.clear();
  KRN_print_fn saved = KRN_print;
  KRN_print = &PrintToString;
  GRS_convert_document(root, 210, 500, 4);
  KRN_print = saved;
  EXPECT_NE(gPrintedByKernel.find("debug break"), std::string::npos) << gPrintedByKernel;
  ASSERT_EQ(OBJ_first_child(root), before);
  OBJ* group = before->next;
  ASSERT_TRUE(OBJ_is_combi(group));
  ASSERT_EQ(OBJ_child_count(group), 2);
  for (OBJ* c = OBJ_first_child(group); c; c = c->next) {
    ASSERT_TRUE(OBJ_is_cntobj(c));
    ATTR* only = OBJ_get_attributes(c);
    ASSERT_NE(only, nullptr);
    EXPECT_TRUE(ATTR_is_fillpaint(only));
    EXPECT_EQ(only->next, nullptr);
  }
  // The VIGNET fill (the second attribute) is the first child, the solid one the last.
  EXPECT_NE(PAI_handle_vignette(ATTR_get_paint_ref(OBJ_get_attributes(OBJ_first_child(group)))->paint), nullptr);
  EXPECT_EQ(CtFiles(), std::vector<std::string>{});
}

// Every VIGNET attribute no modifier drives gets the paint's geometry; one a modifier drives
// keeps none (the modifiers' step gives it its geometry).
TEST_F(BelowVersion300, VignetPaintsGiveTheirGeometryToTheAttributes) {
  // Children paint from the last: the modifier drives the shape listed before it.
  ATTR* driven = FILLPAINT_new_with(Ramp());
  Shape({driven});
  OBJ* modifier = VIGOBJ_new();
  OBJ_append_attribute(modifier, FILLPAINT_new_with(PAI_handle_copy(ATTR_get_paint_ref(driven)->paint)));
  OBJ_insert_last(root, modifier);
  ATTR* own = FILLPAINT_new_with(Ramp());
  OBJ* free_shape = Shape({own});
  EXPECT_EQ(GRS_give_vignette_geometry(root), 1);
  EXPECT_EQ(ATTR_get_paint_ref(OBJ_get_fillpaint(modifier))->vignette, nullptr);
  auto* given = static_cast<VIG*>(ATTR_get_paint_ref(OBJ_get_attributes(free_shape))->vignette);
  ASSERT_NE(given, nullptr);
  EXPECT_NE(given, VIGPAI_of(PAI_handle_vignette(ATTR_get_paint_ref(own)->paint))->geometry);
  EXPECT_EQ(given->VigGeoType, 1);
  EXPECT_EQ(ATTR_get_paint_ref(driven)->vignette, nullptr);
  EXPECT_EQ(GRS_give_vignette_geometry(root), 0);
}

}  // namespace below300
