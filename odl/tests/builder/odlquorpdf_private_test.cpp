// The private form classes: groups dissolved or made atomic, edit flags, one-up form
// definitions, dynamic objects, blends with their links, contour objects of several paints,
// pass-through classes and the messages of unknown classes and wrong objects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/grswrite.h"
#include "document/iotools.h"
#include "model/inkdb.h"
#include "tools/solid.h"
#include "odlquorpdf_color.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "compositing/ict.h"
#include "compositing/warppoint.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "tools/ctlist.h"
#include "model/libobj.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "odlquorpdf_private.h"
#include "pdfdict.h"

namespace {

class OdlQuorPdfPrivate : public BuilderPageTest {
 protected:
  OdlQuorPdfPrivate() : BuilderPageTest("odlquorpdf-private", false) {}
  void TearDown() override {
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    BuilderPageTest::TearDown();
  }
  static OBJ* Filled(double x) {
    OBJ* o = CNTOBJ_new_rectangle(x, 0, 1, 1);
    OBJ_set_attributes(o, FILLPAINT_new());
    return o;
  }
  static OBJ* Group(int n) {
    OBJ* g = COMBI_new();
    for (int i = 0; i < n; ++i) OBJ_insert_last(g, Filled(i));
    return g;
  }
  // The class applied with a parameter dictionary in text form (or none); the result.
  OBJ* Apply(const char* cls, OBJ* object, const char* params = nullptr) {
    VURO_Object* d = params ? ParseDictText(params) : nullptr;
    if (params) {
      EXPECT_NE(d, nullptr) << params;
    }
    ODLQUORPDF_ApplyFormClass(b, cls, &object, d);
    if (d) VURO_Destruct(d);
    return object;
  }
  static void Free(OBJ* o) {
    if (o && o->parent) OBJ_unlink(o);
    OBJ_delete(&o);
  }
};

}  // namespace

TEST_F(OdlQuorPdfPrivate, GroupsDissolvedOrAtomic) {
  KernelMessages messages;
  OBJ* one = Apply("CNOA", Group(1));  // classes compare ignoring case
  EXPECT_TRUE(OBJ_is_cntobj(one));
  Free(one);
  OBJ* three = Group(3);
  EXPECT_EQ(Apply("cnoa", three), three);
  EXPECT_TRUE(COMBI_of(three)->group_flags & COMBI_ATOMIC);
  Free(three);
  OBJ* obja = Apply("obja", Group(1));
  EXPECT_TRUE(OBJ_is_cntobj(obja));
  Free(obja);
  OBJ* dyn = Apply("dyna", Group(1));
  EXPECT_TRUE(OBJ_is_dynobj(dyn));
  Free(dyn);
  // Pass-through classes and an unknown one.
  OBJ* g = Group(2);
  EXPECT_EQ(Apply("bxo", g), g);
  EXPECT_EQ(Apply("livetext", g), g);
  EXPECT_EQ(Apply("strange", g), g);
  EXPECT_TRUE(messages.Has("unknown formclass strange"));
  EXPECT_EQ(Apply("cto", g), g);
  EXPECT_TRUE(messages.Has("Cannot reconstruct CTO"));
  Free(g);
}

TEST_F(OdlQuorPdfPrivate, AtomicLevelsAndEditFlags) {
  struct Case {
    int atomic;
    uint32_t outer, inner;
  };
  const Case cases[] = {
      {2, COMBI_ATOMIC | COMBI_IS_ATOMIC, COMBI_ATOMIC | COMBI_IS_ATOMIC},
      {4, COMBI_ATOMIC | COMBI_IS_ATOMIC | COMBI_DEEP, COMBI_ATOMIC | COMBI_IS_ATOMIC | COMBI_DEEP},
      {1, COMBI_ATOMIC, COMBI_ATOMIC | COMBI_IS_ATOMIC},
  };
  for (const Case& c : cases) {
    OBJ* g = Group(1);
    OBJ_insert_last(g, Group(2));
    const std::string params = "<< /atomic " + std::to_string(c.atomic) + " /editable 19 >>";
    OBJ* r = Apply("cmba", g, params.c_str());
    ASSERT_EQ(r, g);
    EXPECT_EQ(COMBI_of(g)->group_flags & 7u, c.outer) << c.atomic;
    EXPECT_EQ(COMBI_of(OBJ_last_child(g))->group_flags & 7u, c.inner) << c.atomic;
    // 19 = binary 10011: bit 3 from bit 4, bits 4 and 5 from bits 2 and 3, bits 6 and 7 from 0 and 1.
    EXPECT_EQ(g->flags & 0xF8u, 0x8u | 0x40u | 0x80u) << c.atomic;
    Free(g);
  }
  // A group whose only child is a group gives way to it.
  OBJ* outer = COMBI_new();
  OBJ* inner = Group(2);
  OBJ_insert_last(outer, inner);
  EXPECT_EQ(Apply("cmba", outer, "<< >>"), inner);
  Free(inner);
}

TEST_F(OdlQuorPdfPrivate, OneUpFormDefinitions) {
  struct Case {
    const char* params;
    int32_t flags;
  };
  const Case cases[] = {{"<< /OneUp 0 /name (Sheet) >>", 0x20}, {"<< /OneUp 1 >>", 0x60}, {"<< /name (Plain) >>", 0}};
  for (const Case& c : cases) {
    OBJ* def = Apply("form", Group(2), c.params);
    ASSERT_TRUE(OBJ_is_libdef(def)) << c.params;
    EXPECT_EQ(LIBDEF_of(def)->def_flags & 0x60, c.flags) << c.params;
    Free(def);
  }
  OBJ* named = Apply("form", Group(1), "<< /name (Plain) >>");
  ASSERT_TRUE(OBJ_is_libdef(named));
  EXPECT_STREQ(OBJ_get_name(named), "Plain");
  EXPECT_TRUE(OBJ_is_cntobj(named->first_child));  // the single child is the content
  Free(named);
}

TEST_F(OdlQuorPdfPrivate, BlendsAndTheirLinks) {
  struct Case {
    const char* params;
    int links;
    bool spread;
  };
  const Case cases[] = {
      {"<< /BlendType 0 /NumInbetweens 5 /Links [[2 0 0 3]] /WidthVigValue0 1 /WidthVigValue1 1 >>", 1, false},
      {"<< /Links [[-1 0 0 5]] >>", 0, false},
      {"<< /BlendType 1 /SpreadDistance 2.5 >>", 0, true},
  };
  for (const Case& c : cases) {
    OBJ* g = COMBI_new();
    OBJ* shapes = COMBI_new();
    // The shapes (contour objects without attributes) and the paints of the two ends.
    OBJ_insert_last(shapes, CNTOBJ_new_rectangle(0, 0, 4, 4));
    OBJ_insert_last(shapes, CNTOBJ_new_rectangle(10, 0, 4, 4));
    OBJ_insert_last(shapes, Filled(0));
    OBJ_insert_last(shapes, Filled(5));
    OBJ_insert_last(g, shapes);
    OBJ* blend = nullptr;
    try {
      blend = Apply("blend", g, c.params);
    } catch (...) {
      FAIL() << c.params << " " << LWQ_LastRaise()->file << ":" << LWQ_LastRaise()->line;
    }
    ASSERT_NE(blend, g) << c.params;
    EXPECT_EQ(BLO_is_spread(blend) != 0, c.spread) << c.params;
    EXPECT_EQ(BLO_link_count(blend), c.links) << c.params;
    // The two fills' attributes became the blend's; no width vignette was asked for.
    int fills = 0;
    for (ATTR* a = OBJ_get_attributes(blend); a; a = a->next) fills += ATTR_is_fillpaint(a);
    EXPECT_EQ(fills, 2) << c.params;
    Free(blend);
  }
}

// A blend's width factors go to its stroke copies, also over a width vignette they brought.
TEST_F(OdlQuorPdfPrivate, BlendWidthFactorsOverAnExistingWidthVignette) {
  for (const bool own : {false, true}) {
    OBJ* g = COMBI_new();
    OBJ* shapes = COMBI_new();
    OBJ* stroked = CNTOBJ_new_rectangle(0, 0, 4, 4);
    ATTR* stroke = STROKEPAINT_new();
    if (own) reinterpret_cast<STROKEPAINT*>(stroke)->stroke.width_vignette = ALFVIG_new(3, 4);
    OBJ_set_attributes(stroked, stroke);
    OBJ_insert_last(shapes, stroked);
    OBJ_insert_last(g, shapes);
    OBJ* blend = Apply("blend", g, "<< /WidthVigValue0 0.5 /WidthVigValue1 2.0 >>");
    ASSERT_NE(blend, g) << own;
    ATTR* a = OBJ_get_attributes(blend);
    ASSERT_TRUE(a && ATTR_is_strokepaint(a)) << own;
    auto* v = static_cast<ALFVIG*>(reinterpret_cast<STROKEPAINT*>(a)->stroke.width_vignette);
    ASSERT_NE(v, nullptr) << own;
    EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(v), 0.5) << own;
    EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(v), 2.0) << own;
    Free(blend);
  }
}

TEST_F(OdlQuorPdfPrivate, ContourWithSeveralPaints) {
  // The last child is the target: it takes the runaround of the dictionary.
  OBJ* g = Group(2);
  OBJ* last = OBJ_last_child(g);
  OBJ* r = Apply("cno", g, "<< /Runaround << /Type 1 /Distance 2 >> >>");
  ASSERT_EQ(r, last);
  EXPECT_TRUE(ATTR_is_runaround(OBJ_get_attributes(r)));
  Free(r);
  // A stroke child's attributes move, with the dictionary's opacity, in front of the target's
  // own; the last child (not a contour) is passed over.
  OBJ* h = COMBI_new();
  OBJ* stroked = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_set_attributes(stroked, STROKEPAINT_new());
  OBJ_insert_last(h, stroked);
  OBJ* target = Filled(0);
  OBJ_insert_last(h, target);
  OBJ_insert_last(h, COMBI_new());
  OBJ* t = Apply("cno", h, "<< /StrokePaintAttrAlphaSolid 0.25 >>");
  ASSERT_EQ(t, target);
  ATTR* first = OBJ_get_attributes(t);
  ASSERT_TRUE(first && ATTR_is_strokepaint(first));
  EXPECT_FLOAT_EQ(ATTR_get_paint_ref(first)->opacity, 0.25f);
  ASSERT_TRUE(first->next && ATTR_is_fillpaint(first->next));
  Free(t);
  // The child before the last is no contour: the group stays.
  OBJ* k = COMBI_new();
  OBJ_insert_last(k, COMBI_new());
  OBJ_insert_last(k, COMBI_new());
  EXPECT_EQ(Apply("cno", k, "<< >>"), k);
  Free(k);
}

// The parts a cno or cto form drops go through the clean-up of discarded paints: the paints of
// the document's table are collected for the end of the job.
TEST_F(OdlQuorPdfPrivate, DroppedPartsCollectTheirPaints) {
  PAINT_HANDLE* made = SOLID_new_handle(INKDB_process_ink("C"), 0.5);
  PAINT_HANDLE* registered = IO_register_paint(&made);
  ASSERT_NE(registered, nullptr);
  const size_t before = b->ColorState().CollectedPaints().size();
  Free(Apply("cno", Group(2)));
  const size_t afterCno = b->ColorState().CollectedPaints().size();
  EXPECT_GT(afterCno, before);
  // A cto form without its image still cleans up its first child.
  OBJ* g = Group(2);
  EXPECT_EQ(Apply("cto", g), g);
  EXPECT_GT(b->ColorState().CollectedPaints().size(), afterCno);
  Free(g);
}

namespace {

// The first object of the tree (depth first) that passes the test.
template <typename Test>
OBJ* Find(OBJ* o, Test test) {
  for (; o; o = o->next) {
    if (test(o)) return o;
    if (OBJ* inner = Find(o->first_child, test)) return inner;
  }
  return nullptr;
}

}  // namespace

// The objects the private classes make survive a native save and load of the document: a path
// blend (with its link when built) and a spread blend, and a contour form's runaround.
TEST_F(OdlQuorPdfPrivate, PrivateClassesSurviveANativeSaveAndLoad) {
  auto blendGroup = [] {
    OBJ* g = COMBI_new();
    OBJ* shapes = COMBI_new();
    OBJ_insert_last(shapes, CNTOBJ_new_rectangle(0, 0, 4, 4));
    OBJ_insert_last(shapes, CNTOBJ_new_rectangle(10, 0, 4, 4));
    OBJ_insert_last(shapes, Filled(0));
    OBJ_insert_last(shapes, Filled(5));
    OBJ_insert_last(g, shapes);
    return g;
  };
  OBJ* path = Apply("blend", blendGroup(), "<< /BlendType 0 /NumInbetweens 5 /Links [[2 0 0 3]] >>");
  ASSERT_TRUE(OBJ_is_blend(path));
  OBJ* spread = Apply("blend", blendGroup(), "<< /BlendType 1 /SpreadDistance 2.5 >>");
  ASSERT_TRUE(OBJ_is_blend(spread));
  OBJ* runaround = Apply("cno", Group(2), "<< /Runaround << /Type 1 /Distance 2 >> >>");
  ASSERT_TRUE(ATTR_is_runaround(OBJ_get_attributes(runaround)));
  const int steps = BLO_get_count(path);
  for (OBJ* o : {path, spread, runaround}) {
    if (o->parent) OBJ_unlink(o);
    b->InsertObject(o);
  }
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  {
    OBJ* built = Find(DOC_get_current_page(KRN_current_document())->first_child,
                      [](OBJ* o) { return OBJ_is_blend(o) && !BLO_is_spread(o); });
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(BLO_link_count(built), 1) << "before the save";
  }
  const std::string file = Path("private.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page, nullptr);
  OBJ* loadedPath = Find(page->first_child, [](OBJ* o) { return OBJ_is_blend(o) && !BLO_is_spread(o); });
  OBJ* loadedSpread = Find(page->first_child, [](OBJ* o) { return OBJ_is_blend(o) && BLO_is_spread(o); });
  ASSERT_NE(loadedPath, nullptr);
  ASSERT_NE(loadedSpread, nullptr);
  EXPECT_EQ(BLO_get_count(loadedPath), steps);
  OBJ* loadedRunaround = Find(page->first_child, [](OBJ* o) {
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
      if (ATTR_is_runaround(a)) return true;
    return false;
  });
  EXPECT_NE(loadedRunaround, nullptr);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
}

// An image with a warp grid: the grid is attached to the image's definition as the kernel's CT
// warp (numbered, the definition sized by the grid's destination); a definition another object
// shares is copied into the document's CT list first, the other keeps its image unwarped.
TEST_F(OdlQuorPdfPrivate, ImagesWithWarpGridsTakeTheGridOnTheirDefinition) {
  ICT_Image* image = ICT_new(10, 10, 254, 10, 10, 0, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  CTLIST_add_to_document(def, KRN_current_document());
  const LWQ_TMatrix identity{0, 0, 1, 0, 0, 1};
  OBJ* other = CTOBJ_new(&identity, def);
  const char* params =
      "<< /VGrid << /Version 1 /ID 5 /StepSize 0.5 /SourceGrid [2 2 0 0 10 0 0 10 10 10] "
      "/DestinationGrid [2 2 0 0 20 0 0 10 20 10] >> >>";
  auto warped = [&]() {
    OBJ* g = COMBI_new();
    OBJ* inner = COMBI_new();
    OBJ_insert_last(inner, CTOBJ_new(&identity, def));
    OBJ_insert_last(g, inner);
    return Apply("cto", g, params);
  };
  OBJ* first = warped();
  ASSERT_TRUE(OBJ_is_ctobj(first));
  OBJ* copy = CTOBJ_of(first)->definition;
  ASSERT_NE(copy, def);  // shared with the other object
  EXPECT_TRUE(CTDEF_is_in_document(copy, KRN_current_document()));
  ASSERT_NE(CTDEF_of(copy)->warp, nullptr);
  EXPECT_EQ(CTDEF_of(def)->warp, nullptr);
  EXPECT_NE(CTDEF_of(copy)->warp->id, 5);  // numbered anew
  // Sized by the destination: 20 by 10 millimetres at the definition's resolution.
  const double resolution = CTDEF_of(copy)->resolution;
  ASSERT_GT(resolution, 0);
  EXPECT_EQ(CTDEF_of(copy)->hsize, std::lround(20 * resolution / 25.4));
  EXPECT_EQ(CTDEF_of(copy)->vsize, std::lround(10 * resolution / 25.4));
  Free(first);
  Free(other);
}
