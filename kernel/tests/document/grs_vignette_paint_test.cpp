// VIGNETTE_PAINT sections: documents whose fills are VIGNET paints written by the real writer
// in each profile layout and read back by the real reader, and hand-made profiles (the
// reader's layouts, positions held to their range, damaged fields).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "grs_handmade_util.h"
#include "grs_file_test.h"
#include "grs_test_util.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/vigpai.h"
#include "tools/ptb.h"
#include "tools/solid.h"

namespace fs = std::filesystem;

namespace {

class GrsVignettePaints : public GrsFileTestOn<> {
 protected:
  GrsVignettePaints() : GrsFileTestOn("grsvp") {}
};

PAINT_HANDLE* Stop(INK* ink, double tint, double opacity = 1.0) {
  PAINT_HANDLE* h = SOLID_new_handle(ink, tint);
  SOLID_of(h->paint)->opacity = opacity;
  return h;
}

// A vignette of the stops at the positions, profile kind 2 (mid shapes) or 3, on a linear
// geometry.
PAINT* Vignette(const std::vector<PAINT_HANDLE*>& stops, const std::vector<double>& positions, int kind) {
  PAINT* v = VIGPAI_new_empty();
  VIGPRO_delete(&VIGPAI_of(v)->profile);
  VIGPRO* p = VIGPRO_new_default();
  p->kind = kind;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    VIGPAI_append_stop(v, stops[i]);
    ELIST_add_double(p->stops, positions[i]);
    if (i > 0) SGL_append(p->shapes, i == 1 ? VIGSHAPE_new_curve(0.1, 0.2, 0.3, 0.4) : VIGSHAPE_new_mid(0.25));
  }
  VIGPAI_of(v)->profile = p;
  VIG_delete(&VIGPAI_of(v)->geometry);
  VIGPAI_of(v)->geometry = VIG_new();
  VIG_set_type(VIGPAI_of(v)->geometry, 1);
  const LWQ_FPoint axis[3] = {{0, 0}, {10, 0}, {0, 10}};
  VIG_set_geometry(VIGPAI_of(v)->geometry, axis, 3);
  for (PAINT_HANDLE* h : stops) PAI_handle_delete(&h);
  return v;
}

// The paints of the fills, in order: the vignettes' stops (ink:tint@opacity), positions and
// profile kind.
std::string VignetteDump() {
  std::string out;
  OBJ* page = KRN_current_document()->first_child;
  OBJ* layer = page ? page->first_child : nullptr;
  for (OBJ* o = layer ? layer->first_child : nullptr; o; o = o->next) {
    ATTR* a = OBJ_get_attributes(o);
    PAINT* p = a && ATTR_get_paint_ref(a)->paint ? ATTR_get_paint_ref(a)->paint->paint : nullptr;
    if (!p || !PAI_is_vignette(p)) {
      out += "not a vignette|";
      continue;
    }
    const VIGPRO* profile = VIGPAI_of(p)->profile;
    out += "kind " + std::to_string(profile->kind) + ":";
    for (int i = 0; i < VIGPAI_stop_count(p); ++i) {
      PAINT* s = VIGPAI_stop_solid(p, i);
      char text[400];
      SOLID_ENTRY* e = SOLID_entry(s, 0);
      std::snprintf(text, sizeof text, " %s:%.3f@%.3f/%.4f", e && e->ink ? e->ink->name : "-", e ? e->tint : 0.0,
                    VIGPRO_stop(profile, i), SOLID_of(s)->opacity);
      out += text;
    }
    char geometry[64];
    const VIG* g = VIGPAI_of(p)->geometry;
    std::snprintf(geometry, sizeof geometry, " type %d (%.2f,%.2f)", g ? g->VigGeoType : -1, g ? g->p[1].x : 0.0,
                  g ? g->p[1].y : 0.0);
    out += geometry;
    out += "|";
  }
  return out;
}

void AddFill(OBJ* layer, PAINT* paint, double at) {
  OBJ* box = CNTOBJ_new_rectangle(at, 0, at + 10, 10);
  OBJ_append_attribute(box, FillWith(paint));
  OBJ_insert_last(layer, box);
}

}  // namespace

TEST_F(GrsVignettePaints, DocumentsWithVignettePaintsRoundTrip) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* spot = RegisteredInk("Ramp Spot", nullptr);
  INK* c = INKDB_process_ink("C");
  // Two stops, the second half transparent; three stops starting late and ending early (the
  // repeated end colours); a kind-3 profile.
  AddFill(layer, Vignette({Stop(c, 1.0), Stop(spot, 0.5, 0.5)}, {0, 1}, 2), 0);
  AddFill(layer, Vignette({Stop(c, 0.2), Stop(c, 0.6), Stop(spot, 1.0)}, {0.1, 0.4, 0.8}, 2), 20);
  AddFill(layer, Vignette({Stop(spot, 0.3), Stop(c, 0.9)}, {0, 1}, 3), 40);
  const std::string original = VignetteDump();
  ASSERT_EQ(Count(original, "kind"), 3) << original;
  for (int version : {500, 320}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    KeepSeed(a, "vignette_paints_v" + std::to_string(version) + ".grs");
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(VignetteDump(), original);
    // The shapes come back as written.
    OBJ* first = KRN_current_document()->first_child->first_child->first_child->next;
    PAINT* v = ATTR_get_paint_ref(OBJ_get_attributes(first))->paint->paint;
    ASSERT_TRUE(PAI_is_vignette(v));
    const VIGSHAPE* shape = static_cast<const VIGSHAPE*>(VIGPAI_of(v)->profile->shapes->first);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, 1);
    EXPECT_NEAR(shape->value_c, 0.3, 1e-4);
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
  EXPECT_EQ(Count(gMessages, "UNREGISTERED"), 0) << gMessages;
}

// The stop values have no field in the native file: a document whose vignette stops carry
// values writes the same bytes as without them, and reads back without values.
TEST_F(GrsVignettePaints, StopValuesLeaveTheFileAsItWas) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* c = INKDB_process_ink("C");
  PAINT* v = Vignette({Stop(c, 0.2), Stop(c, 0.6), Stop(c, 1.0)}, {0, 0.5, 1}, 2);
  AddFill(layer, v, 0);
  const std::string plain = WriteAt(Path("plain.grs"), 500);
  PAINT* kept = ATTR_get_paint_ref(OBJ_get_attributes(layer->first_child))->paint->paint;
  ASSERT_TRUE(PAI_is_vignette(kept));
  VIGPAI_set_stop_value(kept, 0, 0.25);
  VIGPAI_set_stop_value(kept, 2, 3);
  const std::string valued = WriteAt(Path("valued.grs"), 500);
  EXPECT_TRUE(Bytes(plain) == Bytes(valued)) << "the stop values changed the file";
  ASSERT_EQ(GRS_read_file(valued.c_str(), 1), 1) << gMessages;
  OBJ* read = KRN_current_document()->first_child->first_child->first_child;
  PAINT* back = ATTR_get_paint_ref(OBJ_get_attributes(read))->paint->paint;
  ASSERT_TRUE(PAI_is_vignette(back));
  ASSERT_EQ(VIGPAI_stop_count(back), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VIGPAI_stop_value(back, i, nullptr), 0) << i;
}

TEST_F(GrsVignettePaints, OldFilesKeepTheStopsAsMidpointShapes) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* c = INKDB_process_ink("C");
  INK* m = INKDB_process_ink("M");
  PAINT* ramp = Vignette({Stop(c, 1.0), Stop(m, 0.5), Stop(c, 0.25)}, {0, 0.5, 1}, 2);
  // A curve would have the conversion render the paint into an image (version 300 has no
  // curves): a plain gap stands for the shapes the writer turns into midpoints.
  static_cast<VIGSHAPE*>(VIGPAI_of(ramp)->profile->shapes->first)->kind = 0;
  AddFill(layer, ramp, 0);
  const std::string a = WriteAt(Path("old.grs"), 210);
  KeepSeed(a, "vignette_paints_v210.grs");
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  const std::string dump = VignetteDump();
  EXPECT_EQ(Count(dump, "kind 2:"), 1) << dump;
  OBJ* box = KRN_current_document()->first_child->first_child->first_child;
  PAINT* v = ATTR_get_paint_ref(OBJ_get_attributes(box))->paint->paint;
  ASSERT_TRUE(PAI_is_vignette(v));
  EXPECT_EQ(VIGPAI_stop_count(v), 3);
  // Before 300 only midpoint shapes are written: the plain gap becomes the plain midpoint, the
  // midpoint keeps its value.
  std::vector<double> mids;
  for (const VIGSHAPE* s = static_cast<const VIGSHAPE*>(VIGPAI_of(v)->profile->shapes->first); s; s = s->next) {
    EXPECT_EQ(s->kind, 2);
    mids.push_back(s->value_a);
  }
  EXPECT_EQ(mids, (std::vector<double>{0.5, 0.25}));
}

namespace {

// A file with the hand ink (code 1), colours 2 (40 %) and 3 (100 %), a VIGNETTE_PAINT of code 4
// with the profile (and alpha values, when given) and a square filled with it.
void VignetteFile(const std::string& path, const std::vector<int32_t>& profile, const std::vector<int32_t>& alpha = {},
                  const std::function<void()>& inside = {}) {
  HandMade(path, 500, [&] {
    HandInkList();
    const GRO_ColourPair full{1, 10000};
    grs_open(kGRS_PAINT_LIST, 0);
    const GRO_ColourPair part{1, 4000};
    gro_define_colour(2, &part, 1);
    gro_define_colour(3, &full, 1);
    grs_open(kGRS_VIGNETTE_PAINT, 4, 4, 0, -1, 1);
    grs_field_array(kGRS_VIGNETTE_PROFILE, static_cast<int>(profile.size()), profile.data());
    if (!alpha.empty()) grs_field_array(kGRS_VIGNETTE_ALPHAVALUES, static_cast<int>(alpha.size()), alpha.data());
    if (inside) inside();
    grs_close(kGRS_VIGNETTE_PAINT);
    grs_close(kGRS_PAINT_LIST);
    PageWithFill([] { grs_field(250, 3, 4, 0, 200); });
  });
}

PAINT* FilledVignette() {
  OBJ* page = KRN_current_document()->first_child;
  OBJ* layer = page ? page->first_child : nullptr;
  OBJ* o = layer ? layer->first_child : nullptr;
  ATTR* a = o ? OBJ_get_attributes(o) : nullptr;
  PAINT* p = a && ATTR_get_paint_ref(a)->paint ? ATTR_get_paint_ref(a)->paint->paint : nullptr;
  return p && PAI_is_vignette(p) ? p : nullptr;
}

}  // namespace

TEST_F(GrsVignettePaints, HandMadeProfilesAsATable) {
  struct Case {
    const char* name;
    std::vector<int32_t> profile;
    std::vector<int32_t> alpha;
    int kind;
    std::vector<double> tints, positions, opacities;
  };
  const Case cases[] = {
      {"two colours, one midpoint",
       {1, 1, 2, 3, 10000, 10000, 10000, 10000, 2, 10000, 5000},
       {},
       2,
       {0.4, 1.0},
       {0, 1},
       {1, 1}},
      {"a position beyond the scale is 1",
       {1, 1, 2, 3, 10000, 10000, 10000, 10000, 2, 15000, 5000},
       {},
       2,
       {0.4, 1.0},
       {0, 1},
       {1, 1}},
      {"repeated end colours give the start and end positions",
       {1, 3, 2, 2, 3, 3, 10000, 10000, 10000, 10000, 10000, 10000, 2, 2000, 5000, 0, 6000, 2, 10000, 5000},
       {},
       2,
       {0.4, 1.0},
       {0.2, 0.6},
       {1, 1}},
      {"mixed inks", {0, 1, 1, 2, 10000, 0, 5000, 10000}, {}, 1, {0.5, 1.0}, {0, 1}, {1, 1}},
      {"positions", {2, 1, 2, 3, 10000, 10000, 10000, 10000, 0, 7000}, {}, 3, {0.4, 1.0}, {0, 0.7}, {1, 1}},
      {"alpha values",
       {1, 1, 2, 3, 10000, 10000, 10000, 10000, 2, 10000, 5000},
       {10000, 5000, 2500},
       2,
       {0.4, 1.0},
       {0, 1},
       {0.5, 0.25}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = Path("hand.grs");
    ASSERT_NO_FATAL_FAILURE(VignetteFile(path, k.profile, k.alpha));
    if (k.kind == 1) KeepSeed(path, "vignette_paint_mixed_inks_v500.grs");
    ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    PAINT* v = FilledVignette();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(VIGPAI_of(v)->profile->kind, k.kind);
    ASSERT_EQ(VIGPAI_stop_count(v), static_cast<int>(k.tints.size()));
    for (int i = 0; i < VIGPAI_stop_count(v); ++i) {
      PAINT* s = VIGPAI_stop_solid(v, i);
      ASSERT_NE(s, nullptr);
      EXPECT_NEAR(SOLID_entry(s, 0)->tint, k.tints[static_cast<size_t>(i)], 1e-4) << i;
      EXPECT_NEAR(VIGPRO_stop(VIGPAI_of(v)->profile, i), k.positions[static_cast<size_t>(i)], 1e-4) << i;
      EXPECT_NEAR(SOLID_of(s)->opacity, k.opacities[static_cast<size_t>(i)], 1e-4) << i;
    }
  }
}

TEST_F(GrsVignettePaints, DamagedProfilesFailTheRead) {
  const std::vector<std::vector<int32_t>> bad = {
      {7, 1},                                                     // no such layout
      {1, 3, 2, 3},                                               // cut before the scales
      {1, 1, 2, 3, 0, 10000, 10000, 10000, 0, 0},                 // a scale of 0
      {1, 1, 2, 3, 10000, 10000, 10000, 10000, 1, 5000, 1},       // a curve record cut short
      {0, 2, 2, 3, 5, 10000, 0, 1, 2},                            // fewer weights than steps times colours
      {1, 1, 2, 99, 10000, 10000, 10000, 10000, 2, 10000, 5000},  // a colour not in the table
      {0, 2, 2, 99, 1, 10000, 0, 5000, 5000},                     // a base colour after a good one not in the table
      {1, 2000, 2, 3},                                            // more stops than any profile has
  };
  for (const auto& profile : bad) {
    SCOPED_TRACE(profile.size());
    const std::string path = Path("bad.grs");
    ASSERT_NO_FATAL_FAILURE(VignetteFile(path, profile));
    gMessages.clear();
    EXPECT_EQ(GRS_read_file(path.c_str(), 1), 0);
    EXPECT_NE(gMessages.find("INVALID FORMAT"), std::string::npos) << gMessages;
  }
  const std::string path = Path("alpha.grs");
  ASSERT_NO_FATAL_FAILURE(VignetteFile(path, {1, 1, 2, 3, 10000, 10000, 10000, 10000, 2, 10000, 5000}, {0, 1}));
  EXPECT_EQ(GRS_read_file(path.c_str(), 1), 0);  // an alpha scale of 0
}

// The geometry sections inside a VIGNETTE_PAINT make the paint's geometry, whatever their kind:
// a VIGNETTE_GEOMETRY with neither profile nor points gets the default profile (angle 45 above
// the linear type, else 0), one with points keeps them without a profile, and an old file's
// MODIFIER gives its vignette with its profile.
TEST_F(GrsVignettePaints, GeometrySectionsInsideTheVignettePaint) {
  const std::vector<int32_t> profile{1, 1, 2, 3, 10000, 10000, 10000, 10000, 2, 10000, 5000};
  const auto geometry = [](int kind, int type, bool points) {
    return [kind, type, points] {
      grs_open(kGRS_VIGNETTE_GEOMETRY, 1, kind);
      const int32_t par[8] = {type, 0, 0, 0, grs_to_units(5), grs_to_units(5), 0, 0};
      grs_field_array(266, 8, par);
      const int32_t at[8] = {grs_to_units(1), grs_to_units(2), grs_to_units(7), grs_to_units(2),
                             grs_to_units(1), grs_to_units(9), grs_to_units(1), grs_to_units(2)};
      if (points) grs_field_array(267, 8, at);
      grs_close(kGRS_VIGNETTE_GEOMETRY);
    };
  };
  const auto modifier = [] {
    grs_open(kGRS_MODIFIER, 1, 1);
    // Radial (modifier type 3), start and end unused, F1 0.1, Q1 0.2, Q2 0.3, Q0 0.4, Q3 0.5.
    const int32_t values[8] = {3, 0, 10000, 1000, 2000, 3000, 4000, 5000};
    grs_field_array(262, 8, values);
    grs_close(kGRS_MODIFIER);
  };
  struct Case {
    const char* name;
    std::function<void()> inside;
    int type;
    bool profile;
    double angle, offset_x, inset;
    double x1;  // the second point's x (the file's own)
  };
  const Case cases[] = {
      {"radial geometry of kind 2 without points", geometry(2, 3, false), 2, true, 45.0, 0, 0, -1},
      {"linear geometry of kind 3 without points", geometry(3, 2, false), 1, true, 0.0, 0, 0, -1},
      {"radial geometry with points", geometry(2, 3, true), 2, false, 0, 0, 0, 7},
      {"modifier", modifier, 2, true, 0.4, 0.2, 0.5, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = Path("geometry.grs");
    ASSERT_NO_FATAL_FAILURE(VignetteFile(path, profile, {}, k.inside));
    ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
    PAINT* v = FilledVignette();
    ASSERT_NE(v, nullptr);
    const VIG* g = VIGPAI_of(v)->geometry;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->VigGeoType, k.type);
    if (!k.profile) {
      EXPECT_EQ(g->modifier, nullptr);
      EXPECT_NEAR(g->p[1].x, k.x1, 1e-3);
      continue;
    }
    ASSERT_NE(g->modifier, nullptr);
    EXPECT_NEAR(g->modifier->angle, k.angle, 1e-6);
    EXPECT_NEAR(g->modifier->offset_x, k.offset_x, 1e-6);
    EXPECT_NEAR(g->modifier->inset, k.inset, 1e-6);
  }
}
