// The structure stack of the document builder: streams of groups, layers, clips, AI groups,
// combis and page ends as tables, each giving the kernel page tree it describes, which the
// native save and load keep.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "document/iotools.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "builder_kernel_test.h"
#include "tests/kernel_test_util.h"
#include "model/objbox.h"
#include "tools/objgroup.h"
#include "tools/selection.h"
#include "tools/solid.h"
#include "vuro/array_baseclass.h"

namespace {

using Step = std::function<void(ODL_TQUORPDF*)>;

ODL_TQUORPDF* NewBuilder() { return static_cast<ODL_TQUORPDF*>(ODL_ConsumerAddRef(new ODL_TQUORPDF(nullptr))); }

// A builder of a stream from the host's exporter with its job and a page begun.
ODL_TQUORPDF* NewPage() {
  ODL_TQUORPDF* b = NewBuilder();
  int32_t one = 1;
  b->Option("SILENT", &one, kVURO_Integer);
  b->Option("ODLPAIMODE", &one, kVURO_Integer);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  return b;
}

OBJ* Rect(const char* name) {
  OBJ* o = CNTOBJ_new_rectangle(10, 10, 20, 20);
  OBJ_set_name(o, name);
  return o;
}

// A structure marker with a dictionary in text form (handed over), a text or nothing.
Step Marker(const char* name, const char* dict = nullptr) {
  return [=](ODL_TQUORPDF* b) {
    if (dict)
      b->JobStructure(name, ParseDictText(dict), kVURO_ObjectCopy);
    else
      b->JobStructure(name, nullptr, 0);
  };
}
Step Text(const char* name, const char* text) {
  return [=](ODL_TQUORPDF* b) { b->JobStructure(name, const_cast<char*>(text), kVURO_String); };
}
Step BG(const char* dict = nullptr) { return Marker("BEGINGROUP", dict); }
Step EG() { return Marker("ENDGROUP"); }
Step BL(const char* dict) { return Marker("BEGINLAYER", dict); }
Step EL() { return Marker("ENDLAYER"); }
Step Obj(const char* name) {
  return [=](ODL_TQUORPDF* b) { b->InsertObject(Rect(name)); };
}
// The clip path: a rectangle with a fill mask.
Step Clip(const char* name) {
  return [=](ODL_TQUORPDF* b) {
    OBJ* o = Rect(name);
    OBJ_append_attribute(o, FILLMASK_new());
    b->Structure().PushClip(o, 0);
  };
}
Step Pop() {
  return [](ODL_TQUORPDF* b) { b->Structure().PopClip(1); };
}
// A layer dictionary with its booleans (-1 leaves one out).
Step Layer(const char* name, int32_t printable = -1, int32_t locked = -1, int32_t visible = -1) {
  return [=](ODL_TQUORPDF* b) {
    VURO_Object* d = VURO_New(VURO_DictClass());
    VURO_DiPutStringKey(d, name, kVURO_StringCopy, "NAME");
    const std::pair<const char*, int32_t> flags[] = {
        {"PRINTABLE", printable}, {"LOCKED", locked}, {"VISIBLE", visible}};
    for (const auto& [key, v] : flags)
      if (v >= 0) VURO_DiPutStringKey(d, &v, kVURO_Boolean, key);
    b->JobStructure("BEGINLAYER", d, kVURO_ObjectCopy);
  };
}

// The tree of a kernel object: L layer, G group (with its flags), C contour; names in quotes;
// tags in braces; children, the topmost first, in parentheses.
std::string Tree(OBJ* o) {
  std::string s = OBJ_is_page(o) ? "" : OBJ_is_layer(o) ? "L" : OBJ_is_combi(o) ? "G" : OBJ_is_cntobj(o) ? "C" : "?";
  const char* name = OBJ_get_name(o);
  if (name && *name && (!OBJ_is_layer(o) || (LAYER_of(o)->layer_flags & 1))) s += std::string("'") + name + "'";
  if (OBJ_is_combi(o) && COMBI_of(o)->group_flags) s += "/" + std::to_string(COMBI_of(o)->group_flags);
  if (OBJ_is_layer(o)) {
    if (!LAYER_is_printable(o)) s += "!p";
    if (!(o->flags & OBJ_VISIBLE)) s += "!v";
  }
  for (ATTR* a = OBJ_tags(o); a; a = a->next) {
    const TAG* t = reinterpret_cast<const TAG*>(a);
    s += std::string("{") + TAG_name_of(t->key) + "." + TAG_name_of(t->subkey) + "=";
    if (t->kind == TAG_TEXT) s += t->value.text;
    if (t->kind == TAG_INT) s += std::to_string(t->value.integer);
    if (t->kind == TAG_NAME) s += std::string("#") + TAG_name_of(t->value.id);
    if (t->kind == TAG_DOUBLES) {
      for (int i = 0; i < DA_count(t->value.doubles); ++i) {
        char v[32];
        std::snprintf(v, sizeof v, "%s%g", i ? "," : "", static_cast<const double*>(DA_at(t->value.doubles, i))[0]);
        s += v;
      }
    }
    s += "}";
  }
  if (OBJ_is_layer(o) || OBJ_is_combi(o) || OBJ_is_page(o)) {
    s += "(";
    for (OBJ* c = o->first_child; c; c = c->next) s += Tree(c);
    s += ")";
  }
  return s;
}

std::string PageTree() {
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  return page ? Tree(page) : "none";
}

class OdlQuorPdfStructure : public BuilderKernelTest {
 protected:
  OdlQuorPdfStructure() : BuilderKernelTest("odlquorpdf-structure") {}

  // Runs one page of steps; the page's tree.
  std::string RunPage(const std::vector<Step>& steps, int32_t odlpai = 1, int32_t version = 0) {
    IO_reset_job();
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = job->builder;
    int32_t one = 1;
    b->Option("SILENT", &one, kVURO_Integer);
    b->Option("ODLPAIMODE", &odlpai, kVURO_Integer);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    b->SetNativeVersion(version);
    b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
    for (const Step& s : steps) s(b);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    const std::string tree = PageTree();
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(job);
    return tree;
  }
  // The tree after a native save and load of the document.
  std::string SavedAndLoaded() {
    const std::string file = Path("structure.grs");
    EXPECT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
    EXPECT_EQ(GRS_read_file(file.c_str(), 1), 1);
    return PageTree();
  }
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  const char* tree;
  int32_t odlpai = 1;
  int32_t version = 0;
  const char* warning = nullptr;
};

}  // namespace

TEST_F(OdlQuorPdfStructure, StreamsGiveTheirTrees) {
  const Case cases[] = {
      {"loose objects", {Obj("a"), Obj("b")}, "(L(C'b'C'a'))"},
      {"group", {BG(), Obj("a"), Obj("b"), EG(), Obj("c")}, "(L(C'c'G(C'b'C'a')))"},
      {"empty group", {BG(), EG(), Obj("a")}, "(L(C'a'))"},
      {"named group of one", {BG("<< /VornPNQuorONAM (logo) /x 1 >>"), Obj("a"), EG()}, "(L(C'logo'))"},
      {"named group of two", {BG("<< /VornPNQuorONAM (logo) >>"), Obj("a"), Obj("b"), EG()}, "(L(G'logo'(C'b'C'a')))"},
      {"AT 3", {BG("<< /AT 3 /x 1 >>"), Obj("a"), EG()}, "(L(G/3(C'a')))"},
      {"annotations",
       {BG("<< /annot << /Cat << /i 5 /s (txt) /r [(f#1.5) 2.0] /d << >> >> >> >>"), Obj("a"), EG()},
       "(L(G{Cat.i=5}{Cat.s=txt}{Cat.r=1.5,2}{Cat.d=}(C'a')))"},
      {"layer", {Layer("L1", 0), Obj("a"), EL(), Layer("L2", -1, 1), Obj("b"), EL()}, "(L'L2'(C'b')L'L1'!p!v(C'a'))"},
      {"layer visible false", {Layer("L1", -1, -1, 0), Obj("a"), EL()}, "(L'L1'!p!v(C'a'))"},
      {"processing steps",
       {BL("<< /NAME (L1) /GTS_PROCSTEPSGROUP (Structural) /GTS_PROCSTEPSTYPE (Cutting) >>"), Obj("a"), EL()},
       "(L'L1'{PROCESSINGSTEPS.GROUP=Structural}{PROCESSINGSTEPS.TYPE=Cutting}(C'a'))"},
      {"nested layers",
       {BL("<< /NAME (L1) >>"), BL("<< /NAME (L2) >>"), Obj("a"), EL(), Layer("L3", 0), Obj("x"), EL(), Obj("b"), EL()},
       "(L'L1'(C'b'G'L2'{ExtRef.LayerCombi=L2}(C'a')))"},
      {"objects around a layer",
       {Obj("a"), BL("<< /NAME (L1) >>"), Obj("b"), EL(), Obj("c")},
       "(L(C'c')L'L1'(C'b')L(C'a'))"},
      {"clip encloses the empty group", {BG(), Clip("k"), Obj("a"), Pop(), EG()}, "(L(G(C'a'C'k')))"},
      {"clip inside a group", {BG(), Obj("a"), Clip("k"), Obj("b"), Pop(), EG()}, "(L(G(G(C'b'C'k')C'a')))"},
      {"group ended inside its clip",
       {BG(), Obj("a"), Clip("k"), Obj("b"), EG(), Obj("c"), Pop(), Obj("d")},
       "(L(C'd'G(G(C'c'C'b'C'k')C'a')))"},
      {"empty clip discarded", {Clip("k"), Pop(), Obj("a")}, "(L(C'a'))"},
      {"clip opened before an AI group and popped inside it",
       {Clip("k"), Obj("x"), Text("BEGINAIGROUP", "g"), Obj("a"), Pop(), Obj("b"), Marker("ENDAIGROUP")},
       "(L(G(C'b'C'a'C'x'C'k')))"},
      {"AI group tagged",
       {Text("BEGINAIGROUP", "g"), Obj("a"), Marker("ENDAIGROUP"), Text("TAGAIGROUP", "Cutting:Die"),
        Text("TAGAIGROUP", "Varnish")},
       "(L(G{ODL_TAG.Cutting=Die}{ODL_TAG.Varnish=1}(C'a')))"},
      {"combi", {Text("BEGINCOMBI", "c1"), Obj("a"), Marker("ENDCOMBI")}, "(L(G{ODL_COMBI.NAME=c1}(C'a')))"},
      {"layer inside a combi is a group",
       {Text("BEGINCOMBI", "c1"), BL("<< /NAME (L1) >>"), Obj("a"), EL(), Marker("ENDCOMBI")},
       "(L(G{ODL_COMBI.NAME=c1}(G'L1'{ExtRef.LayerCombi=L1}(C'a'))))"},
      {"filter mode ignores plain groups",
       {BG(), Obj("a"), BG("<< /x 1 >>"), Obj("b"), EG(), EG()},
       "(L(C'b'C'a'))",
       0},
      {"filter mode keeps the name only",
       {BG("<< /VornPNQuorONAM (logo) /annot << /Cat << /i 5 >> >> >>"), Obj("a"), Obj("b"), EG()},
       "(L(G'logo'(C'b'C'a')))",
       0},
      {"annotated layer of version 150",
       {BL("<< /NAME (L1) >>"), BG("<< /AnnotatedLayer << /Cat << /i 2 >> >> >>"), Obj("a"), EG(), EL()},
       "(L'L1'{Cat.i=2}(C'a'))",
       1,
       150},
      {"annotated layer key is ordinary in version 201",
       {BL("<< /NAME (L1) >>"), BG("<< /AnnotatedLayer << /Cat << /i 2 >> >> >>"), Obj("a"), EG(), EL()},
       "(L'L1'(G(C'a')))",
       1,
       201},
      {"unbalanced ends",
       {EG(), EL(), Marker("ENDCOMBI"), Marker("ENDAIGROUP"), Obj("a"), Pop()},
       "(L(C'a'))",
       1,
       0,
       "Unbalanced ENDLAYER ignored"},
      {"page ended with open nodes",
       {BL("<< /NAME (L1) >>"), BG(), Obj("a"), Clip("k"), Obj("b")},
       "(L'L1'(G(G(C'b'C'k')C'a')))",
       1,
       0,
       "Page ended with open layers, groups or clips: closed"},
      {"erase", {Obj("a"), Marker(ODL_ERASEPAGE), Obj("b")}, "(L(C'b'))"},
  };
  for (const Case& c : cases) {
    KernelMessages messages;
    EXPECT_EQ(RunPage(c.steps, c.odlpai, c.version), c.tree) << c.what;
    if (c.warning) {
      EXPECT_TRUE(messages.Has(c.warning)) << c.what;
    }
    EXPECT_EQ(SavedAndLoaded(), c.tree) << c.what << " (saved and loaded)";
  }
}

// An ENDLAYER without an open layer closes nothing: the page's open clip keeps clipping what
// follows (closing it there would carry a copy of it to the next layer, on a later page too).
TEST_F(OdlQuorPdfStructure, AnEndLayerWithoutALayerLeavesTheOpenClip) {
  for (int32_t version : {0, 201}) {
    KernelMessages messages;
    EXPECT_EQ(RunPage({Obj("x"), Clip("k"), Obj("a"), EL(), Obj("b"), Pop(), Obj("c")}, 1, version),
              "(L(C'c'G(C'b'C'a'C'k')C'x'))")
        << version;
    EXPECT_TRUE(messages.Has("Unbalanced ENDLAYER ignored")) << version;
  }
}

// A group still open when its AI group ends closes with it: it is no clip, so nothing drawn
// after the AI group is clipped by a copy of its last object.
TEST_F(OdlQuorPdfStructure, AGroupLeftOpenInAnAIGroupClosesWithIt) {
  EXPECT_EQ(RunPage({Text("BEGINAIGROUP", "g"), BG(), Obj("a"), Marker("ENDAIGROUP"), Obj("b"), EG()}),
            "(L(C'b'G(G(C'a'))))");
  EXPECT_EQ(SavedAndLoaded(), "(L(C'b'G(G(C'a'))))");
}

// An annotated layer or page hands its objects to the layer or page list below after the
// objects collected there before it: none of them is lost.
TEST_F(OdlQuorPdfStructure, AnAnnotatedLayerOrPageKeepsTheObjectsBeforeIt) {
  const Case cases[] = {
      {"annotated layer",
       {BL("<< /NAME (L1) >>"), Obj("x"), BG("<< /AnnotatedLayer << /Cat << /i 2 >> >> >>"), Obj("a"), EG(), EL()},
       "(L'L1'{Cat.i=2}(C'a'C'x'))",
       1,
       150},
      {"annotated page",
       {Obj("x"), BG("<< /AnnotatedPage << /Cat << /i 2 >> >> >>"), Obj("a"), EG()},
       "{Cat.i=2}(L(C'a'C'x'))",
       1,
       150},
  };
  for (const Case& c : cases) EXPECT_EQ(RunPage(c.steps, c.odlpai, c.version), c.tree) << c.what;
}

// Groups that the filter leaves out end without a message, at the top of the page as inside a
// kept group: an ordinary file's groups leave the job's status as it is.
TEST_F(OdlQuorPdfStructure, GroupsLeftOutEndWithoutAMessage) {
  const struct {
    std::vector<Step> steps;
    const char* tree;
  } cases[] = {
      {{BG(), Obj("a"), EG(), BG("<< /x 1 >>"), Obj("b"), EG()}, "(L(C'b'C'a'))"},
      {{BG("<< /VornPNQuorONAM (logo) >>"), BG(), Obj("a"), Obj("b"), EG(), EG()}, "(L(G'logo'(C'b'C'a')))"},
  };
  for (const auto& c : cases) {
    KernelMessages messages;
    EXPECT_EQ(RunPage(c.steps, 0), c.tree);
    EXPECT_FALSE(messages.Has("ENDGROUP")) << c.tree;
    for (const auto& m : messages.All()) EXPECT_LT(m.first, 2) << m.second;
  }
}

// In the native mode too an ENDGROUP without an open group changes nothing, at the top of the
// page and below an open clip: no message, the objects stay where they were drawn.
TEST_F(OdlQuorPdfStructure, AnEndWithoutAnOpenGroupChangesNothing) {
  const struct {
    std::vector<Step> steps;
    const char* tree;
  } cases[] = {
      {{EG(), Obj("a")}, "(L(C'a'))"},
      {{Obj("a"), Clip("k"), Obj("b"), EG(), Obj("c"), Pop()}, "(L(G(C'c'C'b'C'k')C'a'))"},
  };
  for (const auto& c : cases) {
    KernelMessages messages;
    EXPECT_EQ(RunPage(c.steps, 1), c.tree);
    EXPECT_FALSE(messages.Has("ENDGROUP")) << c.tree;
    for (const auto& m : messages.All()) EXPECT_LT(m.first, 2) << m.second;
  }
}

// A private class that dissolves its group runs before the annotations and the name are set, so
// they reach the object that stays; the class also sets the private-class marker.
TEST_F(OdlQuorPdfStructure, APrivateClassRunsBeforeTheAnnotationsAndTheName) {
  ASSERT_NE(KRN_current_document(), nullptr);
  DOC_of(KRN_current_document())->private_class_marker = 0;
  EXPECT_EQ(RunPage({BG("<< /class (obja) /param << >> /annot << /Cat << /i 5 >> >> >>"), Obj("a"), EG()}),
            "(L(C'a'{Cat.i=5}))");
  // The marker is the kernel document's.
  EXPECT_EQ(DOC_of(KRN_current_document())->private_class_marker, 1);
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* b = job->builder;
  EXPECT_EQ(b->PrivateClassMarker(), 0);
  VURO_Object* dict = ParseDictText("<< /class (obja) /param << >> >>");
  OBJ* group = COMBI_new();
  OBJ* result = b->Structure().ApplyPrivateDict(group, dict);
  EXPECT_EQ(b->PrivateClassMarker(), 1);
  OBJ_delete(&result);
  VURO_Destruct(dict);
  ODLQUORPDF_FreeJob(job);
}

TEST_F(OdlQuorPdfStructure, NestedSingleChildGroupsOfANativeStream) {
  for (int depth : {8, 9}) {
    std::vector<Step> steps;
    for (int i = 0; i < depth; ++i) steps.push_back(BG());
    steps.push_back(Obj("a"));
    for (int i = 0; i < depth; ++i) steps.push_back(EG());
    std::string want = "(L(";
    const int kept = depth == 9 ? 2 : depth;  // eight steps down a chain shorten it to one level
    for (int i = 0; i < kept; ++i) want += "G(";
    want += "C'a'";
    want += std::string(static_cast<size_t>(kept), ')') + "))";
    EXPECT_EQ(RunPage(steps, 1, 201), want) << depth;
  }
}

// A group with its own selection record (its own paint reference) ends a chain of single-child
// groups: nine nested groups with one such in the middle are kept as they are.
TEST_F(OdlQuorPdfStructure, SelectionRecordEndsAChainOfSingleChildGroups) {
  for (const bool record : {false, true}) {
    const std::string tree = RunPage({[record](ODL_TQUORPDF* b) {
                                       OBJ* top = COMBI_new();
                                       OBJ* current = top;
                                       for (int i = 1; i < 9; ++i) {
                                         OBJ* g = COMBI_new();
                                         OBJ_insert_first(current, g);
                                         if (record && i == 3) {
                                           ASSERT_EQ(OBJ_add_group_ref(g), 1);
                                         }
                                         current = g;
                                       }
                                       OBJ_insert_first(current, Rect("a"));
                                       b->InsertObject(top);
                                     }},
                                     1, 201);
    EXPECT_EQ(tree, record ? "(L(G(G(G(G(G(G(G(G(G(C'a')))))))))))" : "(L(G(G(C'a'))))") << record;
  }
}

// A page of a stream of native version 1xx is degraded at its end: its plain groups of one
// child give way to the child; groups that mean something stay. Version 201 keeps them.
TEST_F(OdlQuorPdfStructure, DegradedPagesLosePlainGroupsOfOneChild) {
  const std::vector<Step> nested = {BG(), BG(), Obj("a"), EG(), EG(), BG(), Obj("b"), Obj("c"), EG()};
  const Case cases[] = {
      {"plain groups of version 150", nested, "(L(G(C'c'C'b')C'a'))", 1, 150},
      {"plain groups of version 201", nested, "(L(G(C'c'C'b')G(G(C'a'))))", 1, 201},
      {"atomic group", {BG("<< /AT 3 /x 1 >>"), Obj("a"), EG()}, "(L(G/3(C'a')))", 1, 150},
      {"combi", {Text("BEGINCOMBI", "c1"), Obj("a"), Marker("ENDCOMBI")}, "(L(G{ODL_COMBI.NAME=c1}(C'a')))", 1, 150},
      {"clip group", {Obj("x"), BG(), Clip("k"), Obj("a"), Pop(), EG()}, "(L(G(C'a'C'k')C'x'))", 1, 150},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunPage(c.steps, c.odlpai, c.version), c.tree) << c.what;
    EXPECT_EQ(SavedAndLoaded(), c.tree) << c.what << " (saved and loaded)";
  }
}

// A special clip group of the exporter whose mask has its own paint: the fill drawn before the
// clip and the stroke drawn first inside it, each with the mask's box, go back onto the mask as
// its attributes (the fill after the mask attribute, the stroke before it) and leave the page;
// a paint object of another box stays, and the steps after it are not taken.
TEST_F(OdlQuorPdfStructure, SpecialClipMasksTakeBackTheirPaint) {
  const auto painted = [](const char* name, ATTR* (*make)(), double size) -> Step {
    return [=](ODL_TQUORPDF* b) {
      OBJ* o = CNTOBJ_new_rectangle(10, 10, size, size);
      OBJ_set_name(o, name);
      OBJ_append_attribute(o, make());
      b->InsertObject(o);
    };
  };
  const Step fill = painted("f", &FILLPAINT_new, 20), stroke = painted("s", &STROKEPAINT_new, 20);
  const Step otherFill = painted("f", &FILLPAINT_new, 30);
  struct MaskCase {
    const char* what;
    std::vector<Step> steps;
    const char* tree;
    const char* maskAttributes;  // of the clip path k: m mask, f fill, s stroke
  };
  const MaskCase cases[] = {
      {"fill", {BG("<< /GT 2 >>"), fill, Clip("k"), Obj("a"), Pop(), EG()}, "(L(G(C'a'C'k')))", "mf"},
      {"stroke", {BG("<< /GT 4 >>"), Clip("k"), stroke, Obj("a"), Pop(), EG()}, "(L(G(C'a'C'k')))", "sm"},
      {"fill and stroke",
       {BG("<< /GT 6 >>"), fill, Clip("k"), stroke, Obj("a"), Pop(), EG()},
       "(L(G(C'a'C'k')))",
       "smf"},
      {"fill of another box",
       {BG("<< /GT 6 >>"), otherFill, Clip("k"), stroke, Obj("a"), Pop(), EG()},
       "(L(G(G(C'a'C's'C'k')C'f')))",
       "m"},
      {"no paint asked for",
       {BG("<< /GT 32 >>"), fill, Clip("k"), Obj("a"), Pop(), EG()},
       "(L(G(G(C'a'C'k')C'f')))",
       "m"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(RunPage(c.steps), c.tree) << c.what;
    OBJ* page = DOC_get_current_page(KRN_current_document());
    OBJ* mask = nullptr;
    for (OBJ* o = page && page->first_child ? page->first_child->first_child : nullptr; o && !mask;) {
      OBJ* last = OBJ_last_child(o);
      if (last && OBJ_is_cntobj(last) && std::string(OBJ_get_name(last)) == "k")
        mask = last;
      else
        o = o->first_child;
    }
    ASSERT_NE(mask, nullptr) << c.what;
    std::string kinds;
    for (ATTR* a = OBJ_get_attributes(mask); a; a = a->next)
      kinds += ATTR_is_mask(a) ? "m" : ATTR_is_fillpaint(a) ? "f" : ATTR_is_strokepaint(a) ? "s" : "?";
    EXPECT_EQ(kinds, c.maskAttributes) << c.what;
    EXPECT_EQ(SavedAndLoaded(), c.tree) << c.what << " (saved and loaded)";
  }
}

// A split-paint group (group type 64): the exporter drew one paint as overprinting objects of
// one ink each. The oldest fill and the oldest stroke own their passes and take solids of all
// the pieces' inks; the fill owner takes the stroke too and stands for the group. A piece that
// does not overprint keeps the group as it is; a group without paints gives its oldest child.
TEST_F(OdlQuorPdfStructure, SplitPaintsAreRecombined) {
  const auto piece = [](const char* name, bool fill, const char* ink, double tint, bool overprint) -> Step {
    return [=](ODL_TQUORPDF* b) {
      OBJ* o = Rect(name);
      // A paint of the document's table, as the builder's paints are.
      PAINT_HANDLE* made = SOLID_new_handle(INKDB_process_ink(ink), tint);
      PAINT_HANDLE* paint = PAI_handle_copy(IO_register_paint(&made));
      ATTR* a = fill ? FILLPAINT_new_with(paint) : STROKEPAINT_new();
      if (!fill) PAINTREF_set_paint(ATTR_get_paint_ref(a), paint);
      if (overprint) ATTR_get_paint_ref(a)->flags |= PAINTREF_OVERPRINT;
      OBJ_append_attribute(o, a);
      b->InsertObject(o);
    };
  };
  // The inks of an object's fill or stroke paint, as process letters and tints.
  const auto inks = [](OBJ* o, bool fill) {
    ATTR* a = o ? OBJ_find_attribute(o, fill ? &ATTR_is_fillpaint : &ATTR_is_strokepaint) : nullptr;
    PAINT* solid = a ? PAI_handle_solid(ATTR_get_paint_ref(a)->paint) : nullptr;
    std::string out;
    for (int i = 0; solid && i < SOLID_ink_count(solid); ++i) {
      const int process = INK_process_index(SOLID_entry(solid, i)->ink, 0);
      char entry[32];
      std::snprintf(entry, sizeof entry, "%s%c%g", i ? "," : "",
                    process >= 1 && process <= 4 ? "CMYK"[process - 1] : '?', SOLID_entry(solid, i)->tint);
      out += entry;
    }
    return out;
  };
  struct SplitCase {
    const char* what;
    std::vector<Step> steps;
    const char* tree;
    const char* fill;  // of the page's first object
    const char* stroke;
  };
  const SplitCase cases[] = {
      {"fills",
       {BG("<< /GT 64 >>"), piece("a", true, "C", 1, false), piece("b", true, "M", 0.5, true), EG()},
       "(L(C'a'))",
       "C1,M0.5",
       ""},
      {"fills and strokes",
       {BG("<< /GT 64 >>"), piece("a", true, "C", 1, false), piece("b", true, "M", 0.5, true),
        piece("c", false, "Y", 1, false), piece("d", false, "K", 0.25, true), EG()},
       "(L(C'a'))",
       "C1,M0.5",
       "Y1,K0.25"},
      {"strokes only",
       {BG("<< /GT 64 >>"), piece("c", false, "Y", 1, false), piece("d", false, "K", 0.25, true), EG()},
       "(L(C'c'))",
       "",
       "Y1,K0.25"},
      {"a piece that does not overprint",
       {BG("<< /GT 64 >>"), piece("a", true, "C", 1, false), piece("b", true, "M", 0.5, false), EG()},
       "(L(G(C'b'C'a')))",
       "",
       ""},
      {"no paints", {BG("<< /GT 64 >>"), Obj("a"), Obj("b"), EG()}, "(L(C'a'))", "", ""},
  };
  for (const SplitCase& c : cases) {
    KernelMessages messages;
    EXPECT_EQ(RunPage(c.steps), c.tree) << c.what;
    OBJ* page = DOC_get_current_page(KRN_current_document());
    OBJ* first = page && page->first_child ? page->first_child->first_child : nullptr;
    ASSERT_NE(first, nullptr) << c.what;
    if (OBJ_is_cntobj(first)) {
      EXPECT_EQ(inks(first, true), c.fill) << c.what;
      EXPECT_EQ(inks(first, false), c.stroke) << c.what;
    } else {
      EXPECT_TRUE(messages.Has("Could not recombine multiple attributes")) << c.what;
    }
    EXPECT_EQ(SavedAndLoaded(), c.tree) << c.what << " (saved and loaded)";
  }
}

// A composed-text group: texts of one linear matrix become one text in the first one's item
// space, each glyph moved by its text's offset and given its text's paint where it differs
// from the first's; the result is cut by baseline. Contours stay beside the text in a group;
// texts of different linear parts keep the group as it is.
TEST_F(OdlQuorPdfStructure, ComposedTextsBecomeOneTextPerBaseline) {
  const auto paint = [](const char* ink) {
    PAINT_HANDLE* made = SOLID_new_handle(INKDB_process_ink(ink), 1.0);
    PAINT_HANDLE* registered = IO_register_paint(&made);
    PAINT_HANDLE* own = PAI_handle_copy(registered);
    own->paint->mother = registered;
    return FILLPAINT_new_with(own);
  };
  // A text of two glyphs (at h 0 and 100) at (tx, ty) mm with 0.01 mm per item unit along x.
  const auto text = [=](const char* name, double tx, double ty, double scaleY, const char* ink) -> Step {
    return [=](ODL_TQUORPDF* b) {
      LWQ_TMatrix m;
      m.tx = tx;
      m.ty = ty;
      m.a = 0.01;
      m.d = scaleY;
      OBJ* t = CTXT_new_with_items(&m, nullptr);
      for (int32_t h : {0, 100}) {
        TXT_ITEM item{};
        item.font = 1;
        item.code = 'A';
        item.h = h;
        item.vs = item.hs = 1000;
        item.reserved = 1;
        item.blend = -1;
        CTXT_add_item(t, &item);
      }
      OBJ_set_name(t, name);
      OBJ_append_attribute(t, paint(ink));
      b->InsertObject(t);
    };
  };
  const auto contour = [=](const char* name) -> Step {
    return [=](ODL_TQUORPDF* b) {
      OBJ* o = Rect(name);
      OBJ_append_attribute(o, paint("C"));
      b->InsertObject(o);
    };
  };
  // The page's first object: texts as T<items: h/v, paint letter or - for the text's own>.
  const std::function<std::string(OBJ*)> describe = [&](OBJ* o) -> std::string {
    if (OBJ_is_textobj(o)) {
      std::string s = "T<";
      for (int i = 0; i < CTXT_item_count(o); ++i) {
        const TXT_ITEM* it = CTXT_item(o, i);
        char entry[48];
        PAINT* solid = it->paint ? PAI_handle_solid(it->paint) : nullptr;
        const int process = solid && SOLID_ink_count(solid) ? INK_process_index(SOLID_entry(solid, 0)->ink, 0) : 0;
        std::snprintf(entry, sizeof entry, "%s%d/%d%c", i ? " " : "", it->h, it->v,
                      process >= 1 && process <= 4 ? "CMYK"[process - 1] : '-');
        s += entry;
      }
      return s + ">";
    }
    if (OBJ_is_cntobj(o)) return "C";
    std::string s = "G(";
    for (OBJ* c = o->first_child; c; c = c->next) s += describe(c);
    return s + ")";
  };
  struct TextCase {
    const char* what;
    std::vector<Step> steps;
    const char* result;
  };
  const TextCase cases[] = {
      {"one baseline",
       {BG("<< /ComposedText 1 >>"), text("a", 10, 20, 0.01, "C"), text("b", 12, 20, 0.01, "M"), EG()},
       "T<0/0- 100/0- 200/0M 300/0M>"},
      {"two baselines",
       {BG("<< /ComposedText 1 >>"), text("a", 10, 20, 0.01, "C"), text("b", 10, 25, 0.01, "C"), EG()},
       "G(T<0/500- 100/500->T<0/0- 100/0->)"},
      {"a contour beside",
       {BG("<< /ComposedText 1 >>"), text("a", 10, 20, 0.01, "C"), contour("k"), EG()},
       "G(T<0/0- 100/0->C)"},
      {"different linear parts",
       {BG("<< /ComposedText 1 >>"), text("a", 10, 20, 0.01, "C"), text("b", 12, 20, 0.02, "C"), EG()},
       "G(T<0/0- 100/0->T<0/0- 100/0->)"},
  };
  for (const TextCase& c : cases) {
    RunPage(c.steps);
    OBJ* page = DOC_get_current_page(KRN_current_document());
    OBJ* first = page && page->first_child ? page->first_child->first_child : nullptr;
    ASSERT_NE(first, nullptr) << c.what;
    EXPECT_EQ(describe(first), c.result) << c.what;
    EXPECT_EQ(first->next, nullptr) << c.what;
  }
}

TEST_F(OdlQuorPdfStructure, BlockedGroupsAndTheDump) {
  ODL_TQUORPDF* b = NewPage();
  ODLQUORPDF_Structure& s = b->Structure();
  BG()(b);
  Obj("a")(b);
  Clip("k")(b);
  EG()(b);
  const std::string dump = s.Describe();
  EXPECT_NE(dump.find("\tClip CMB[1]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\tGroup # CMB[1]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\tPageList LST[0]"), std::string::npos) << dump;
  EXPECT_EQ(s.ClipCount(), 1);
  Pop()(b);
  EXPECT_EQ(s.Depth(), 1);  // the blocked group closed with its clip
  EXPECT_EQ(s.ClipCount(), 0);
  // A SpecialClip takes the next clip above itself and shows it.
  BG("<< /GT 32 >>")(b);
  BG()(b);
  Obj("m")(b);
  Clip("k2")(b);
  EXPECT_NE(s.Describe().find("\tSpecialClip Atomic * CMB[0]"), std::string::npos) << s.Describe();
  EXPECT_EQ(s.NodeAt(1)->kind, kNodeClip);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EXPECT_EQ(s.Depth(), 0);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODL_ConsumerRelease(b);
}

// A pop that takes back a clip copy waiting after a layer end still closes the blocked group
// the layer end left on top.
TEST_F(OdlQuorPdfStructure, PopOfAWaitingClipCopyClosesBlockedNodes) {
  ODL_TQUORPDF* b = NewPage();
  ODLQUORPDF_Structure& s = b->Structure();
  for (const Step& step : {Layer("L"), BG(), Obj("a"), Clip("k"), Obj("b"), EL()}) step(b);
  // The clip closed at the layer end and waits as a copy; the group is blocked on top.
  ASSERT_EQ(s.Depth(), 3);
  ASSERT_EQ(s.NodeAt(0)->kind, kNodeGroup);
  EXPECT_TRUE(s.NodeAt(0)->blocked);
  Pop()(b);
  EXPECT_EQ(s.Depth(), 2);
  EXPECT_EQ(s.NodeAt(0)->kind, kNodeLayer);
  EG()(b);
  EXPECT_EQ(s.Depth(), 1);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EXPECT_EQ(PageTree(), "(L'L'(G(G(C'b'C'k')C'a')))");
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODL_ConsumerRelease(b);
}

// An ENDGROUP that finds a layer on top closes it as a layer: its objects stay.
TEST_F(OdlQuorPdfStructure, EndGroupOnALayerKeepsItsObjects) {
  KernelMessages messages;
  EXPECT_EQ(RunPage({Layer("L"), Obj("a"), EG(), EL()}), "(L'L'(C'a'))");
  EXPECT_FALSE(messages.Has("item->objects not empty"));
}

TEST_F(OdlQuorPdfStructure, PageClipsOfNativeStreams) {
  // Version 150: the first clip of an empty page is the page's own and is dropped.
  EXPECT_EQ(RunPage({Clip("k"), Obj("a"), Pop()}, 1, 150), "(L(C'a'))");
  // Version 201 with a page-clip group open: the first clip waits as the page clip and its pop
  // finds nothing, without an error.
  KernelMessages messages;
  EXPECT_EQ(RunPage({BG("<< /VornPNQuorPC 1 >>"), Clip("k"), Obj("a"), Pop(), EG()}, 1, 201), "(L(C'a'))");
  EXPECT_FALSE(messages.Has("Missing Clip"));
  // A pop without a clip in a stream that is not native.
  EXPECT_EQ(RunPage({Obj("a"), Pop()}), "(L(C'a'))");
  EXPECT_TRUE(messages.Has("Missing Clip"));
}

TEST_F(OdlQuorPdfStructure, AIGroupEndsWithOpenClips) {
  ODL_TQUORPDF* b = NewPage();
  ODLQUORPDF_Structure& s = b->Structure();
  for (const Step& step :
       {Text("BEGINAIGROUP", "g"), Obj("a"), Clip("k1"), Obj("b"), Clip("k2"), Obj("c"), Marker("ENDAIGROUP")})
    step(b);
  // Both clips closed at the group end and were reopened as copies of their paths after it.
  EXPECT_EQ(s.ClipCount(), 2);
  EXPECT_EQ(s.NodeAt(0)->kind, kNodeClip);
  EXPECT_EQ(s.NodeAt(1)->kind, kNodeClip);
  Obj("d")(b);
  Pop()(b);
  Pop()(b);
  EXPECT_EQ(s.ClipCount(), 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EXPECT_EQ(PageTree(), "(L(G(G(C'd'C'k2')C'k1')G(G(G(C'c'C'k2')C'b'C'k1')C'a')))");
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODL_ConsumerRelease(b);
}

// An object an old file gave an outline offset (the legacy tags on its fill) is inserted as its
// outline geometry, as the native reader converts it; the kernel's selection reports are off
// during the insert and on again after it.
TEST_F(OdlQuorPdfStructure, OldOutlineOffsetsAreConvertedOnInsert) {
  ODL_TQUORPDF* b = NewPage();
  OBJ* o = Rect("a");
  PAINT_HANDLE* made = SOLID_new_handle(INKDB_process_ink("C"), 0.5);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(IO_register_paint(&made)));
  auto* pair = static_cast<float*>(KRN_alloc(2 * sizeof(float)));
  pair[0] = 1;
  pair[1] = 0;
  GRS_append_sub_tag(fill, TAG_new(nullptr, "QUOROLDSTUFFREADER", "SacDistance", TAG_POINT, pair));
  GRS_append_sub_tag(fill, TAG_new(nullptr, "QUOROLDSTUFFREADER", "SacPMode", TAG_INT, nullptr));
  GRS_append_sub_tag(fill,
                     TAG_new(nullptr, "QUOROLDSTUFFREADER", "SacGMode", TAG_INT, reinterpret_cast<void*>(intptr_t{1})));
  OBJ_append_attribute(o, fill);
  ASSERT_EQ(GRS_has_sac_outline(o), 1);
  const int reports = SEL_set_reports(1);
  b->InsertObject(o);
  EXPECT_EQ(SEL_set_reports(reports), 1);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* layer = DOC_get_current_page(KRN_current_document())->first_child;
  ASSERT_NE(layer, nullptr);
  OBJ* converted = layer->first_child;
  ASSERT_NE(converted, nullptr);
  ASSERT_TRUE(OBJ_is_combi(converted));
  ASSERT_EQ(OBJ_child_count(converted), 1);
  OBJ* outline = converted->first_child;
  ASSERT_TRUE(OBJ_is_cntobj(outline));
  EXPECT_EQ(GRS_has_sac_outline(outline), 0);
  // The square from 10 to 30 offset by 1 mm.
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, outline);
  EXPECT_NEAR(std::fabs(box.xmin - 10), 1, 1e-2);
  EXPECT_NEAR(std::fabs(box.xmax - 30), 1, 1e-2);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODL_ConsumerRelease(b);
}

// Under the debug word INFO a group's dictionary is printed as the group closes.
TEST_F(OdlQuorPdfStructure, GroupDictionariesPrintedUnderInfo) {
  for (const int32_t mask : {0, int32_t{kODLQUORPDF_INFO}}) {
    ODL_TQUORPDF* b = NewPage();
    b->Option("DEBUG", &mask, kVURO_Integer);
    testing::internal::CaptureStdout();
    for (const Step& step : {BG("<< /x 7 >>"), Obj("a"), Obj("b"), EG()}) step(b);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("-Integer- <7>") != std::string::npos, mask != 0) << out;
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODL_ConsumerRelease(b);
  }
}

TEST_F(OdlQuorPdfStructure, LockedLayerIsNotEditable) {
  EXPECT_EQ(RunPage({Layer("L1", -1, 1), Obj("a"), EL(), Layer("L2", -1, 0), Obj("b"), EL()}),
            "(L'L2'(C'b')L'L1'(C'a'))");
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page->first_child, nullptr);
  ASSERT_NE(page->first_child->next, nullptr);
  EXPECT_TRUE(page->first_child->flags & OBJ_SELECTABLE);
  EXPECT_FALSE(page->first_child->next->flags & OBJ_SELECTABLE);
}

// With KEEPSELECTION the objects of a selection group keep the kernel's selection mark.
TEST_F(OdlQuorPdfStructure, SelectionsKeptWithKeepSelection) {
  for (int32_t keep : {0, 1}) {
    IO_reset_job();
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = job->builder;
    int32_t one = 1;
    b->Option("SILENT", &one, kVURO_Integer);
    b->Option("ODLPAIMODE", &one, kVURO_Integer);
    b->Option("KEEPSELECTION", &keep, kVURO_Integer);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
    for (const Step& s : {BG("<< /Selection 1 >>"), Obj("a"), BG(), Obj("b"), EG(), EG(), Obj("c")}) s(b);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    EXPECT_EQ(PageTree(), "(L(C'c'G(C'b')C'a'))") << keep;
    OBJ* layer = DOC_get_current_page(KRN_current_document())->first_child;
    ASSERT_NE(layer, nullptr);
    OBJ* c = layer->first_child;
    OBJ* group = c->next;
    OBJ* a = group->next;
    EXPECT_EQ(OBJ_selection_state(a) != 0, keep == 1) << keep;
    EXPECT_EQ(OBJ_selection_state(group->first_child) != 0, keep == 1) << keep;
    EXPECT_EQ(OBJ_selection_state(c), 0) << keep;
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(job);
  }
}
