// The procedures of the document builder: forms defined through the stream, placed once as
// themselves and then as moved copies, clipped to their boxes, uncoloured forms, one-up and
// private dictionaries, flushes and the registry's identifiers, soft masks and the malformed
// streams that end a job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/grswrite.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/attr.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "tools/contour.h"
#include "tools/objgroup.h"
#include "tools/ptb.h"
#include "tools/solid.h"
#include "model/klist.h"
#include "../odl_mutool_support.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_proc.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "reuse/qx_messages.h"
#include "tests/kernel_test_util.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

using Op = std::function<void(ODL_TQUORPDF*)>;

Op Rect(double x, double y, double w, double h) {
  return [=](ODL_TQUORPDF* b) { RenderRect(b, x, y, w, h); };
}

// The default device matrix, moved by (dx, dy) points.
Op PlaceAt(double dx, double dy) {
  return [=](ODL_TQUORPDF* b) {
    double device[6], m[6];
    b->DefaultDeviceMatrix(device);
    const double move[6] = {1, 0, 0, 1, dx, dy};
    ODL_ConcatMatrix(m, move, device);
    b->SetMatrix(m);
  };
}

// A form of the class with a dictionary in text form, its content drawn by the ops; the
// identifier goes to *id.
Op Form(uint32_t* id, const char* className, const char* dict, std::vector<Op> content) {
  return [=](ODL_TQUORPDF* b) {
    VURO_Object* d = dict ? ParseDictText(dict) : nullptr;
    ODL_TBase* body = nullptr;
    *id = b->GblDefProc(className, d, &body);
    if (body) {
      EXPECT_EQ(body, b);
      for (const Op& op : content) op(static_cast<ODL_TQUORPDF*>(body));
      ODL_ConsumerRelease(body);
    }
    if (*id) b->EndGblDefProc(*id);
    if (d) VURO_Destruct(d);
  };
}
Op Exec(const uint32_t* id) {
  return [=](ODL_TQUORPDF* b) { b->ExecProc(*id, nullptr); };
}
Op Flush(const uint32_t* id) {
  return [=](ODL_TQUORPDF* b) { b->FlushProc(*id); };
}

LWQ_FBox Box(OBJ* o) {
  LWQ_FBox box;
  BOX_get_bbox(&box, o);
  return box;
}

class OdlQuorPdfProc : public BuilderKernelTest {
 protected:
  OdlQuorPdfProc() : BuilderKernelTest("odlquorpdf-proc") {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    IO_set_kernel_import(1);
  }
  void TearDown() override {
    if (job) EndJob();
    IO_set_kernel_import(0);
    BuilderKernelTest::TearDown();
  }
  ODL_TQUORPDF* Begin() {
    job = StartBuilderJob(1, true);
    ODL_TQUORPDF* b = job->builder;
    b->OverPrint(1);
    PlaceAt(0, 0)(b);
    return b;
  }
  // Runs the ops on a page; the objects of the page's first layer, in drawing order (the layer
  // holds the topmost first).
  std::vector<OBJ*> RunPage(const std::vector<Op>& ops) {
    ODL_TQUORPDF* b = Begin();
    for (const Op& op : ops) op(b);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    std::vector<OBJ*> objects;
    OBJ* page = DOC_get_current_page(KRN_current_document());
    if (page && page->first_child)
      for (OBJ* o = page->first_child->first_child; o; o = o->next) objects.insert(objects.begin(), o);
    return objects;
  }
  void EndJob() { EndBuilderJob(job); }
  ODLQUORPDF_Job* job = nullptr;
};

const double kMm = 25.4 / 72;

}  // namespace

TEST_F(OdlQuorPdfProc, FormPlacedItselfThenAsMovedCopies) {
  uint32_t id = 0;
  OBJ* content = nullptr;
  std::vector<OBJ*> o = RunPage({Form(&id, "odlduoform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, 20, 20)}),
                                 [&](ODL_TQUORPDF* b) { content = b->Procedures().EntryContent(id, nullptr); },
                                 Exec(&id), PlaceAt(100, 0), Exec(&id), PlaceAt(0, 0), Flush(&id)});
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0], content);  // the first placement is the content itself
  EXPECT_NE(o[1], content);
  const LWQ_FBox a = Box(o[0]), c = Box(o[1]);
  EXPECT_NEAR(c.xmin - a.xmin, 100 * kMm, 1e-3);
  EXPECT_NEAR(c.ymin, a.ymin, 1e-3);
  EXPECT_NEAR(a.xmax - a.xmin, 20 * kMm, 1e-3);
  // The flush deleted nothing of the page, and no placed object keeps the procedure mark.
  EXPECT_EQ(o[0]->flags & OBJ_KEPT, 0u);
  EXPECT_EQ(job->builder->Procedures().EntryAt(id), nullptr);
  EXPECT_TRUE(OBJ_is_combi(o[0]) && OBJ_is_combi(o[1]));
  EXPECT_EQ(OBJ_child_count(o[0]), 1);
}

// A degraded page (native version 1xx) replaces the placed content group of a form, a plain
// group of one child, by that child: the form's entry holds the child then, so that its end
// with the job finds a live object.
TEST_F(OdlQuorPdfProc, DegradingRepointsTheFormsContent) {
  IO_set_kernel_import(0);  // an import into the open document is never degraded
  ODL_TQUORPDF* b = Begin();
  b->SetNativeVersion(150);
  uint32_t id = 0;
  Form(&id, "odlduoform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, 20, 20)})(b);
  OBJ* group = b->Procedures().EntryContent(id, nullptr);
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(OBJ_is_combi(group));
  ASSERT_EQ(OBJ_child_count(group), 1);
  OBJ* shape = group->first_child;
  Exec (&id)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child);
  EXPECT_EQ(page->first_child->first_child, shape);
  EXPECT_EQ(b->Procedures().EntryContent(id, nullptr), shape);
}

// Before a page goes to a file the kernel prepares the contents of the open definitions as it
// prepares the page: their paints become document paints marked as referenced.
TEST_F(OdlQuorPdfProc, PreparingForAFlushPreparesTheDefinitionsPaints) {
  struct Case {
    const char* name;
    bool prepare;
  } cases[] = {{"prepared", true}, {"untouched", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ODL_TQUORPDF* b = Begin();
    b->DefColorant(2, "process", "Cyan", nullptr);
    const int32_t cyan[2] = {2, 0};
    const double half[1] = {50};
    uint32_t id = 0;
    Form(&id, "odlduoform", "<< /BBox [0 0 20 20] >>",
         {[&](ODL_TQUORPDF* x) { x->SetColor(1, cyan, half); }, Rect(0, 0, 20, 20)})(b);
    OBJ* content = b->Procedures().EntryContent(id, nullptr);
    ASSERT_NE(content, nullptr);
    std::vector<PAINT*> paints;
    OBJ_for_all(
        [](OBJ* o, void* data) {
          if (OBJ_accepts_attributes(o))
            for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
              if (PAINTREF* r = ATTR_get_paint_ref(a); r && r->paint && r->paint->paint)
                static_cast<std::vector<PAINT*>*>(data)->push_back(r->paint->paint);
          return 1;
        },
        content, &paints);
    ASSERT_FALSE(paints.empty());
    for (PAINT* p : paints) p->flags &= ~(PAI_PREPARED | PAI_REFERENCED);
    if (c.prepare) b->Procedures().PrepareForFlush();
    for (PAINT* p : paints) {
      EXPECT_EQ((p->flags & PAI_PREPARED) != 0, c.prepare);
      EXPECT_EQ((p->flags & PAI_REFERENCED) != 0, c.prepare);
    }
    Flush (&id)(b);
    EndJob();
    job = nullptr;
  }
}

TEST_F(OdlQuorPdfProc, ContentBeyondItsBoxIsClipped) {
  struct Case {
    const char* what;
    double w;
    bool clipped, exact;
  };
  for (const Case& c : {Case{"inside", 20, false, true}, Case{"beyond", 30, true, false}}) {
    uint32_t id = 0;
    uint8_t exact = 9;
    OBJ* content = nullptr;
    RunPage({Form(&id, "odlduoform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, c.w, 20)}),
             [&](ODL_TQUORPDF* b) { content = b->Procedures().EntryContent(id, &exact); }});
    ASSERT_NE(content, nullptr) << c.what;
    EXPECT_EQ(OBJ_child_count(content), c.clipped ? 2 : 1) << c.what;
    if (c.clipped) {
      OBJ* last = content->first_child;
      while (last->next) last = last->next;
      EXPECT_NE(OBJ_find_attribute(last, &ATTR_is_fillmask), nullptr) << c.what;
    }
    EXPECT_EQ(exact, c.exact ? 1 : 0) << c.what;
    EndJob();
  }
}

TEST_F(OdlQuorPdfProc, UncolouredFormsAreAlwaysCopied) {
  uint32_t id = 0;
  OBJ* content = nullptr;
  std::vector<OBJ*> o =
      RunPage({Form(&id, "odlduouncoloredform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, 20, 20)}),
               [&](ODL_TQUORPDF* b) { content = b->Procedures().EntryContent(id, nullptr); }, Exec(&id), Exec(&id)});
  ASSERT_EQ(o.size(), 2u);
  EXPECT_NE(o[0], content);
  EXPECT_NE(o[1], content);
  // The content stays with its entry, still marked, and is freed with it at the flush.
  EXPECT_TRUE(content->flags & OBJ_KEPT);
  EXPECT_EQ(content->parent, nullptr);
}

namespace {

// The paint reference of the first filled object of a tree (depth first), null without one.
const PAINTREF* FirstFillRef(OBJ* o) {
  if (!o) return nullptr;
  if (ATTR* a = OBJ_find_attribute(o, &ATTR_is_fillpaint)) return ATTR_get_paint_ref(a);
  for (OBJ* c = o->first_child; c; c = c->next)
    if (const PAINTREF* r = FirstFillRef(c)) return r;
  return nullptr;
}

}  // namespace

TEST_F(OdlQuorPdfProc, UncolouredFormContentKeepsEmptyPaintsUntilPlaced) {
  uint32_t id = 0;
  OBJ* content = nullptr;
  std::vector<OBJ*> o =
      RunPage({Form(&id, "odlduouncoloredform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, 20, 20)}),
               [&](ODL_TQUORPDF* b) { content = b->Procedures().EntryContent(id, nullptr); }, Exec(&id)});
  ASSERT_EQ(o.size(), 1u);
  // The stored shape carries no paint of its own: not even an empty solid one.
  const PAINTREF* stored = FirstFillRef(content);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->paint, nullptr);
  // The placed copy takes the current colour.
  const PAINTREF* placed = FirstFillRef(o[0]);
  ASSERT_NE(placed, nullptr);
  ASSERT_NE(placed->paint, nullptr);
  EXPECT_NE(PAI_handle_solid(placed->paint), nullptr);
}

TEST_F(OdlQuorPdfProc, PrivateDictionariesAndOneUp) {
  uint32_t oneUp = 0, text = 0, plain = 0;
  ODL_TQUORPDF* b = Begin();
  Form(&oneUp, "odlduoform", "<< /BBox [0 0 1 1] /OneUp 4 >>", {})(b);
  Form(&text, "odlduoform", "<< /BBox [0 0 1 1] /Private << /VornPNQuor (<< /class (form) >>) >> >>", {})(b);
  Form(&plain, "odlduoform", "<< /BBox [0 0 1 1] >>", {})(b);
  ODLQUORPDF_Procedures& p = b->Procedures();
  DictAccess d(p.EntryPrivateDict(oneUp), false);
  EXPECT_STREQ(d.GetString("class", ""), "form");
  EXPECT_EQ(d.SubDict("param").GetInt("OneUp", 0), 4);
  EXPECT_TRUE(ODLQUORPDF_IsOneUp(*p.EntryAt(oneUp)->Form()));
  EXPECT_STREQ(DictAccess(p.EntryPrivateDict(text), false).GetString("class", ""), "form");
  EXPECT_EQ(p.EntryPrivateDict(plain), nullptr);
  // A private dictionary of another producer's stream is not read (no native mode).
  int32_t two = 2;
  b->Option("NONATIVE", &two, kVURO_Integer);
  uint32_t foreign = 0;
  Form(&foreign, "odlduoform", "<< /Private << /VornPNQuor (<< /class (form) >>) >> >>", {})(b);
  EXPECT_EQ(p.EntryPrivateDict(foreign), nullptr);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A page ended without consolidation takes with it the definitions only its objects placed: a
// flushed form's library definition goes, the one of a form still registered stays in the
// document and is placed again on the next page. A form whose content the page placed itself
// gets its content back.
TEST_F(OdlQuorPdfProc, DroppedPageDestroysOnlyDefinitionsNoStoreKeeps) {
  const char* dict = "<< /BBox [0 0 20 20] /Private << /VornPNQuor (<< /class (form) >>) >> >>";
  uint32_t kept = 0, flushed = 0, plain = 0;
  ODL_TQUORPDF* b = Begin();
  Form(&plain, "odlduoform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, 20, 20)})(b);
  OBJ* plainContent = b->Procedures().EntryContent(plain, nullptr);
  Exec (&plain)(b);
  Form(&kept, "odlduoform", dict, {Rect(0, 0, 20, 20)})(b);
  Form(&flushed, "odlduoform", dict, {Rect(0, 0, 10, 10)})(b);
  OBJ* keptDef = b->Procedures().EntryContent(kept, nullptr);
  OBJ* flushedDef = b->Procedures().EntryContent(flushed, nullptr);
  ASSERT_TRUE(keptDef && OBJ_is_libdef(keptDef));
  ASSERT_TRUE(flushedDef && OBJ_is_libdef(flushedDef));
  Exec (&kept)(b);
  Exec (&flushed)(b);
  Flush (&flushed)(b);
  // An unreferenced definition of the document that no store knows.
  OBJ* loose = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 5, 5));
  LIBDEF_insert(loose);
  const auto inDocument = [](const OBJ* def) {
    const OBJ* group = LIBDEF_document_container(KRN_current_document());
    for (const OBJ* c = group ? group->first_child : nullptr; c; c = c->next)
      if (c == def) return true;
    return false;
  };
  ASSERT_TRUE(inDocument(keptDef) && inDocument(flushedDef) && inDocument(loose));
  int32_t drop = 0;
  b->JobStructure(ODL_ENDPAGE, &drop, kVURO_Integer);
  EXPECT_TRUE(inDocument(keptDef));
  EXPECT_FALSE(inDocument(flushedDef));
  EXPECT_FALSE(inDocument(loose));
  EXPECT_EQ(LIBDEF_of(keptDef)->references, 0);
  EXPECT_EQ(b->Procedures().EntryContent(plain, nullptr), plainContent);
  EXPECT_EQ(plainContent->parent, nullptr);
  // The next page places the kept definition and the plain form's content again.
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  Exec (&plain)(b);
  Exec (&kept)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EXPECT_EQ(LIBDEF_of(keptDef)->references, 1);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child && page->first_child->first_child);
  std::vector<OBJ*> placed;  // in drawing order
  for (OBJ* o = page->first_child->first_child; o; o = o->next) placed.insert(placed.begin(), o);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0], plainContent);
  ASSERT_TRUE(OBJ_is_refobj(placed[1]));
  EXPECT_EQ(REFOBJ_of(placed[1])->definition, keptDef);
}

// A page written to a file of its own leaves the document with the file; the library definition
// of a form still registered stays for the following file and is placed there again, and so is
// the content of a plain form that the first page placed itself.
TEST_F(OdlQuorPdfProc, StoredDefinitionsOutliveAPageFile) {
  ODL_TQUORPDF* b = Begin();
  b->SetInputPath(Path("forms.pdf").c_str());
  const int32_t one = 1;
  b->Option("SPLITPAGES", &one, kVURO_Integer);
  uint32_t plain = 0;
  Form(&plain, "odlduoform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, 20, 20)})(b);
  OBJ* plainContent = b->Procedures().EntryContent(plain, nullptr);
  Exec (&plain)(b);
  uint32_t kept = 0;
  Form(&kept, "odlduoform", "<< /BBox [0 0 20 20] /Private << /VornPNQuor (<< /class (form) >>) >> >>",
       {Rect(0, 0, 20, 20)})(b);
  OBJ* keptDef = b->Procedures().EntryContent(kept, nullptr);
  ASSERT_TRUE(keptDef && OBJ_is_libdef(keptDef));
  Exec (&kept)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  ASSERT_EQ(b->FlushedFiles().size(), 1u);
  const OBJ* group = LIBDEF_document_container(KRN_current_document());
  bool inDocument = false;
  for (const OBJ* c = group ? group->first_child : nullptr; c; c = c->next) inDocument = inDocument || c == keptDef;
  EXPECT_TRUE(inDocument);
  EXPECT_EQ(b->Procedures().EntryContent(plain, nullptr), plainContent);
  EXPECT_EQ(plainContent->parent, nullptr);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  Exec (&plain)(b);
  Exec (&kept)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::vector<std::string> files = b->FlushedFiles();
  ASSERT_EQ(files.size(), 2u);
  EndJob();
  for (const std::string& file : files) {
    ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1) << file;
    OBJ* page = DOC_get_current_page(KRN_current_document());
    ASSERT_TRUE(page && page->first_child) << file;
    // The layer holds the topmost first: the reference, then the plain form's group.
    OBJ* placed = page->first_child->first_child;
    ASSERT_TRUE(placed && OBJ_is_refobj(placed)) << file;
    ASSERT_NE(REFOBJ_of(placed)->definition, nullptr) << file;
    EXPECT_EQ(LIBDEF_of(REFOBJ_of(placed)->definition)->references, 1) << file;
    ASSERT_TRUE(placed->next && OBJ_is_combi(placed->next)) << file;
    EXPECT_EQ(OBJ_child_count(placed->next), 1) << file;
  }
}

// A builder released in the middle of a job (its job freed without the stream's ends) frees
// what it holds without touching freed memory or leaking (the sanitizers watch): open layers,
// groups and clips, an open form definition, colorants with their screens, a pending path and
// an image still waiting for data. The document stays whole and can be written.
TEST_F(OdlQuorPdfProc, ABuilderReleasedInTheMiddleOfAJob) {
  const auto colour = [](ODL_TQUORPDF* b) {
    b->DefColorant(1, "process", "Cyan", nullptr);
    b->DefColorant(2, "normal", "Gold", nullptr);
    b->DefHalftone(2, b->GblDefScreen("Round", 150, 45, nullptr));
    const int32_t colorants[3] = {1, 2, 0};
    const double values[2] = {40, 100};
    b->SetColor(1, colorants, values);
  };
  const auto openImage = [](ODL_TQUORPDF* b) {
    const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
    OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    const uint8_t data[3] = {10, 20, 30};
    b->ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr);
    b->Binary(3, data);  // half its data
  };
  struct Case {
    const char* what;
    std::vector<Op> ops;
  };
  uint32_t open = 0;
  const Case cases[] = {
      {"open layer, group and clip",
       {colour,
        [](ODL_TQUORPDF* b) {
          VURO_Object* layer = ParseDictText("<< /NAME (Art) >>");
          b->JobStructure("BEGINLAYER", layer, kVURO_ObjectCopy);
          b->JobStructure("BEGINGROUP", nullptr, 0);
          b->Moveto(0, 0);
          b->Lineto(50, 0);
          b->Lineto(50, 50);
          b->ClosePath();
          b->NZWClip();
        },
        Rect(10, 10, 20, 20)}},
      {"open form definition",
       {colour,
        [&open](ODL_TQUORPDF* b) {
          VURO_Object* d = ParseDictText("<< /BBox [0 0 20 20] >>");
          ODL_TBase* body = nullptr;
          open = b->GblDefProc("odlduoform", d, &body);
          if (body) {
            RenderRect(body, 0, 0, 20, 20);
            ODL_ConsumerRelease(body);
          }
          VURO_Destruct(d);
        }}},
      {"pending path",
       {colour,
        [](ODL_TQUORPDF* b) {
          b->Moveto(0, 0);
          b->Lineto(30, 30);
          b->Lineto(30, 0);
        }}},
      {"image waiting for data", {colour, Rect(0, 0, 5, 5), openImage}},
      {"everything at once",
       {colour, Rect(0, 0, 5, 5), [](ODL_TQUORPDF* b) { b->JobStructure("BEGINGROUP", nullptr, 0); },
        [](ODL_TQUORPDF* b) {
          ODL_TBase* body = nullptr;
          b->GblDefProc("odlduoform", nullptr, &body);
          if (body) ODL_ConsumerRelease(body);
        },
        openImage}},
  };
  for (const Case& c : cases) {
    ODL_TQUORPDF* b = Begin();
    for (const Op& op : c.ops) op(b);
    ODLQUORPDF_FreeJob(job);
    job = nullptr;
    OBJ* doc = KRN_current_document();
    ASSERT_NE(doc, nullptr) << c.what;
    int objects = 0;
    OBJ_for_all(
        [](OBJ*, void* n) {
          ++*static_cast<int*>(n);
          return 1;
        },
        doc, &objects);
    EXPECT_GT(objects, 0) << c.what;
    EXPECT_EQ(GRS_write_file(Path("released.grs").c_str(), nullptr), 1) << c.what;
    IO_reset_job();
  }
}

// A page written to a file of its own: the ink paints that the definitions kept for the
// following files use carry the use mark over the reset, the page's own paints do not; each
// file places the kept form and holds its own page's paint only.
TEST_F(OdlQuorPdfProc, KeptDefinitionsCarryTheirPaintsOverAPageFile) {
  ODL_TQUORPDF* b = Begin();
  b->SetInputPath(Path("paints.pdf").c_str());
  const int32_t one = 1;
  b->Option("SPLITPAGES", &one, kVURO_Integer);
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "process", "Magenta", nullptr);
  const auto colour = [](int32_t colorant, double value) {
    return Op([=](ODL_TQUORPDF* s) {
      const int32_t colorants[2] = {colorant, 0};
      const double values[1] = {value};
      s->SetColor(1, colorants, values);
    });
  };
  // The table paint of one ink at a tint, or null.
  const auto slotOf = [](const char* ink, double tint) -> PAINT_HANDLE* {
    KLIST_ITER it;
    PTB_iter_ink_paints(&it);
    for (void* h = nullptr; KLIST_iter_next(&it, &h);) {
      PAINT* p = PAI_handle_solid(static_cast<PAINT_HANDLE*>(h));
      if (p && SOLID_ink_count(p) == 1 && std::strcmp(SOLID_entry(p, 0)->ink->name, ink) == 0 &&
          std::fabs(SOLID_entry(p, 0)->tint - tint) < 1e-6)
        return static_cast<PAINT_HANDLE*>(h);
    }
    return nullptr;
  };
  uint32_t kept = 0;
  Form(&kept, "odlduoform", "<< /BBox [0 0 20 20] /Private << /VornPNQuor (<< /class (form) >>) >> >>",
       {[](ODL_TQUORPDF* s) { s->DefColorant(1, "process", "Cyan", nullptr); }, colour(1, 40), Rect(0, 0, 20, 20)})(b);
  ASSERT_TRUE(OBJ_is_libdef(b->Procedures().EntryContent(kept, nullptr)));
  Exec (&kept)(b);
  colour(2, 70)(b);
  Rect(30, 30, 10, 10)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  ASSERT_EQ(b->FlushedFiles().size(), 1u);
  PAINT_HANDLE* formSlot = slotOf("C", 0.4);
  PAINT_HANDLE* pageSlot = slotOf("M", 0.7);
  ASSERT_NE(formSlot, nullptr);
  EXPECT_NE(formSlot->paint->flags & PAI_REFERENCED, 0);
  if (pageSlot) {
    EXPECT_EQ(pageSlot->paint->flags & PAI_REFERENCED, 0);
  }
  // The next file places the kept form again beside a paint of its own.
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  b->DefColorant(2, "process", "Magenta", nullptr);
  Exec (&kept)(b);
  colour(2, 20)(b);
  Rect(30, 30, 10, 10)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::vector<std::string> files = b->FlushedFiles();
  ASSERT_EQ(files.size(), 2u);
  EndJob();
  const double pageTint[2] = {0.7, 0.2};
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(GRS_read_file(files[i].c_str(), 1), 1) << files[i];
    OBJ* page = DOC_get_current_page(KRN_current_document());
    ASSERT_TRUE(page && page->first_child) << files[i];
    std::vector<std::pair<std::string, double>> fills;
    bool placed = false;
    OBJ* formContents = nullptr;
    const std::function<void(OBJ*)> walk = [&](OBJ* o) {
      for (OBJ* c = o; c; c = c->next) {
        placed = placed || (OBJ_is_refobj(c) && REFOBJ_of(c)->definition);
        if (OBJ_is_refobj(c) && REFOBJ_of(c)->definition && OBJ_is_libdef(REFOBJ_of(c)->definition))
          formContents = LIBDEF_of(REFOBJ_of(c)->definition)->contents;
        if (ATTR* a = OBJ_find_attribute(c, &ATTR_is_fillpaint))
          if (PAINT* p = PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint); p && SOLID_ink_count(p) == 1)
            fills.emplace_back(SOLID_entry(p, 0)->ink->name, SOLID_entry(p, 0)->tint);
        if (!OBJ_is_leaf(c)) walk(OBJ_first_child(c));
      }
    };
    walk(page->first_child);
    const auto has = [&](const char* ink, double tint) {
      for (const auto& f : fills)
        if (f.first == ink && std::fabs(f.second - tint) < 1e-3) return true;
      return false;
    };
    EXPECT_TRUE(placed) << files[i];
    EXPECT_TRUE(has("M", pageTint[i])) << files[i];
    EXPECT_FALSE(has("M", pageTint[1 - i])) << files[i];
    // The kept form's one contour comes back with its own fill: the file holds it with its paint.
    ASSERT_TRUE(formContents && OBJ_is_cntobj(formContents)) << files[i];
    ATTR* formFill = OBJ_find_attribute(formContents, &ATTR_is_fillpaint);
    ASSERT_NE(formFill, nullptr) << files[i];
    PAINT* formPaint = PAI_handle_solid(reinterpret_cast<FILLPAINT*>(formFill)->ref.paint);
    ASSERT_TRUE(formPaint && SOLID_ink_count(formPaint) == 1) << files[i];
    EXPECT_STREQ(SOLID_entry(formPaint, 0)->ink->name, "C") << files[i];
    EXPECT_NEAR(SOLID_entry(formPaint, 0)->tint, 0.4, 1e-3) << files[i];
  }
}

// An image still open when a one-up form begins is completed and placed in the drawing around
// the form; one still open when the form ends is completed into the form's content. Other forms
// leave an open image alone.
TEST_F(OdlQuorPdfProc, OneUpFormsCompleteThePendingImage) {
  ODL_TQUORPDF* b = Begin();
  b->DefColorant(1, "process", "Black", nullptr);
  const int32_t colorants[2] = {1, 0};
  const double values[1] = {100};
  b->SetColor(1, colorants, values);
  const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested{};
  const uint8_t data[6] = {10, 20, 30, 40, 50, 60};
  const auto openImage = [&](ODL_TQUORPDF* s) {
    ASSERT_EQ(s->ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr),
              ODL_AcceptImageAsIs);
    s->Binary(6, data);  // all its data, but not its end: the image stays open
    ASSERT_TRUE(s->Images()->IsOpen());
  };
  const auto below = [](const OBJ* o, const OBJ* root) {
    for (; o; o = o->parent)
      if (o == root) return true;
    return false;
  };
  uint32_t plain = 0, oneUp = 0;
  openImage(b);
  Form(&plain, "odlduoform", "<< /BBox [0 0 20 20] >>", {})(b);
  EXPECT_TRUE(b->Images()->IsOpen());
  EXPECT_EQ(b->Images()->LastPlaced(), nullptr);
  OBJ* before = nullptr;
  OBJ* inside = nullptr;
  Form(&oneUp, "odlduoform", "<< /BBox [0 0 20 20] /OneUp 4 >>", {[&](ODL_TQUORPDF* s) {
    EXPECT_FALSE(s->Images()->IsOpen());
    before = s->Images()->LastPlaced();
    openImage(s);
  }})(b);
  EXPECT_FALSE(b->Images()->IsOpen());
  inside = b->Images()->LastPlaced();
  ASSERT_TRUE(before && OBJ_is_ctobj(before));
  ASSERT_TRUE(inside && OBJ_is_ctobj(inside));
  OBJ* content = b->Procedures().EntryContent(oneUp, nullptr);
  ASSERT_NE(content, nullptr);
  EXPECT_FALSE(below(before, content));
  EXPECT_TRUE(below(inside, content));
  Exec (&oneUp)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  EXPECT_TRUE(below(before, page));
}

TEST_F(OdlQuorPdfProc, FlushesAndIdentifiers) {
  ODL_TQUORPDF* b = Begin();
  int32_t form = kODLQUORPDF_FORM;
  b->Option("DEBUG", &form, kVURO_Integer);
  uint32_t a = 0, c = 0, d = 0;
  testing::internal::CaptureStdout();
  Form(&a, "odlduoform", "<< /BBox [0 0 1 1] >>", {})(b);
  Form(&c, "odlduoform", "<< /BBox [0 0 1 1] >>", {})(b);
  Flush (&a)(b);
  Flush (&a)(b);
  Form(&d, "odlduoform", "<< /BBox [0 0 1 1] >>", {})(b);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(c, 2u);
  EXPECT_EQ(d, 1u);  // the lowest free identifier again
  EXPECT_NE(out.find("gbldefproc 00000001 [FORM]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("endgbldefproc : 00000001\n"), std::string::npos) << out;
  EXPECT_NE(out.find("form flushproc : 00000001 = 00000001\n"), std::string::npos) << out;
  EXPECT_NE(out.find("base flushproc : 00000001\n"), std::string::npos) << out;
  // Unknown classes are not accepted; patterns are the pattern store's, registered here too.
  uint32_t other = 9, pattern = 9;
  Form(&other, "odlduosomething", nullptr, {})(b);
  Form(&pattern, "odlduopattern", nullptr, {})(b);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(pattern, 3u);
  ASSERT_NE(b->Procedures().EntryAt(pattern), nullptr);
  EXPECT_TRUE(b->Procedures().EntryAt(pattern)->isPattern);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfProc, NestedFormsAndTheDefinitionMatrix) {
  ODL_TQUORPDF* b = Begin();
  double device[6];
  b->DefaultDeviceMatrix(device);
  uint32_t outer = 0, inner = 0;
  bool inDefinition = false;
  double inside[6] = {0};
  Form(&outer, "odlduoform", "<< /BBox [0 0 50 50] /Matrix [2 0 0 2 10 0] >>",
       {[&](ODL_TQUORPDF* x) {
          inDefinition = x->Procedures().InDefinition();
          x->GetHWResolution(inside);
        },
        Form(&inner, "odlduosoftmask", "<< /BBox [0 0 5 5] /Group << /S (Transparency) /CS (DeviceGray) >> >>",
             {Rect(0, 0, 5, 5)}),
        Rect(0, 0, 5, 5)})(b);
  EXPECT_TRUE(inDefinition);
  double expected[6];
  const double formMatrix[6] = {2, 0, 0, 2, 10, 0};
  ODL_ConcatMatrix(expected, formMatrix, device);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(inside[i], expected[i], 1e-9) << i;
  EXPECT_FALSE(b->Procedures().InDefinition());
  // The current matrix came back with the end of the definition.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(b->State().gs->ctm[i], device[i], 1e-9) << i;
  EXPECT_TRUE(b->Procedures().EntryIsGreyGroup(inner));
  uint8_t grey = 0;
  OBJ* mask = b->Procedures().SoftMaskObject(inner, &grey);
  EXPECT_EQ(grey, 1);
  EXPECT_EQ(mask, b->Procedures().EntryContent(inner, nullptr));
  // The soft mask now belongs to its user.
  OBJ_delete(&mask);
  b->Procedures().ForgetPlacement(nullptr);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfProc, DefinitionsNestAtMost256Deep) {
  ODL_TQUORPDF* b = Begin();
  KernelMessages messages;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 300; ++i) {
    ODL_TBase* body = nullptr;
    ids.push_back(b->GblDefProc("odlduoform", nullptr, &body));
    ODL_ConsumerRelease(body);
  }
  EXPECT_EQ(b->Procedures().Depth(), kODLQUORPDF_OpenDefinitionsMax);
  EXPECT_EQ(ids[255], 256u);
  EXPECT_EQ(ids[256], 0u);
  EXPECT_EQ(ids[299], 0u);
  for (int i = 255; i >= 0; --i) b->EndGblDefProc(ids[static_cast<size_t>(i)]);
  EXPECT_EQ(b->Procedures().Depth(), 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// Malformed streams end the job with status 0 and its message; the process goes on. The steps
// reach the builder itself (pipes in front of it check proc brackets of their own).
TEST_F(OdlQuorPdfProc, MalformedStreamsEndTheJob) {
  using Step = std::function<void(ODL_TQUORPDF*)>;
  struct Case {
    const char* what;
    Step step;
  };
  const Case cases[] = {
      {"end of an unknown identifier", [](ODL_TQUORPDF* c) { c->EndGblDefProc(77); }},
      {"a real text beside an object of another class",
       [](ODL_TQUORPDF* c) {
         // BEGINGROUP << /annot << /Cat << /r [(f#1.5) <object>] >> >> >>
         VURO_Object* values = VURO_New(VURO_ArrayClass());
         VURO_ArPutAt(values, "f#1.5", kVURO_StringCopy, -2);
         VURO_ArPutAt(values, VURO_New(VURO_RootClass()), kVURO_ObjectCopy, -2);
         VURO_Object* items = VURO_New(VURO_DictClass());
         VURO_DiPutStringKey(items, values, kVURO_ObjectCopy, "r");
         VURO_Object* annotations = VURO_New(VURO_DictClass());
         VURO_DiPutStringKey(annotations, items, kVURO_ObjectCopy, "Cat");
         VURO_Object* group = VURO_New(VURO_DictClass());
         VURO_DiPutStringKey(group, annotations, kVURO_ObjectCopy, "annot");
         const int32_t host = 1;  // the host exporter's groups keep their annotations
         c->Option("ODLPAIMODE", &host, kVURO_Integer);
         c->JobStructure("BEGINGROUP", group, kVURO_ObjectCopy);
         RenderRect(c, 0, 0, 10, 10);
         c->JobStructure("ENDGROUP", nullptr, 0);
       }},
      {"soft mask of a plain form",
       [](ODL_TQUORPDF* c) {
         ODL_TBase* body = nullptr;
         const uint32_t id = c->GblDefProc("odlduoform", nullptr, &body);
         ODL_ConsumerRelease(body);
         c->EndGblDefProc(id);
         c->Procedures().SoftMaskObject(id, nullptr);
       }},
      {"end of a form that is not the innermost",
       [](ODL_TQUORPDF* c) {
         ODL_TBase* body = nullptr;
         const uint32_t a = c->GblDefProc("odlduoform", nullptr, &body);
         ODL_ConsumerRelease(body);
         body = nullptr;
         c->GblDefProc("odlduoform", nullptr, &body);
         ODL_ConsumerRelease(body);
         c->EndGblDefProc(a);
       }},
  };
  for (const Case& c : cases) {
    IO_reset_job();
    KernelMessages messages;
    ODLQUORPDF_Job* j = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = j->builder;
    std::vector<ScriptProducer::Step> steps = {[b](ODL_TBase*) { b->JobStructure(ODL_BEGINJOB, nullptr, 0); },
                                               [b](ODL_TBase*) { b->JobStructure(ODL_BEGINPAGE, nullptr, 0); },
                                               [b, &c](ODL_TBase*) { c.step(b); }};
    auto* producer = new ScriptProducer(ODL_ContextAddRef(j->environment), steps);
    ODL_ObjectAddRef(producer);
    EXPECT_EQ(ODLQUORPDF_RunJob("malformed", j, producer), 0) << c.what;
    EXPECT_TRUE(messages.Has("Unhandled Exception Line")) << c.what;
    ODL_ObjectRelease(producer);
    ODLQUORPDF_FreeJob(j);
  }
}

// Streams that go too deep through a job: definitions nested beyond 256 are refused with an
// error (status 0) and the ones open close in order; a private dictionary text nested 10 000
// deep is no dictionary, and the job goes on.
TEST_F(OdlQuorPdfProc, StreamsTooDeepThroughAJob) {
  std::string deep = "<< ";
  for (int i = 0; i < 10000; ++i) deep += "/a << ";
  for (int i = 0; i < 10001; ++i) deep += ">> ";
  const std::string shallow = "<< /a 1 >>";
  uint32_t privateForm = 0;
  struct Case {
    const char* what;
    std::function<void(ODL_TQUORPDF*)> step;
    int32_t status;
    const char* message;
  };
  const Case cases[] = {
      {"300 nested definitions",
       [](ODL_TQUORPDF* c) {
         std::vector<uint32_t> ids;
         for (int i = 0; i < 300; ++i) {
           ODL_TBase* body = nullptr;
           ids.push_back(c->GblDefProc("odlduoform", nullptr, &body));
           if (body) ODL_ConsumerRelease(body);
         }
         for (size_t i = ids.size(); i-- > 0;)
           if (ids[i]) c->EndGblDefProc(ids[i]);
         EXPECT_EQ(c->Procedures().Depth(), 0);
       },
       0, "Too many nested procedure definitions (256)"},
      {"a private dictionary text 10 000 deep",
       [&](ODL_TQUORPDF* c) {
         // A form whose private dictionary is given as text: a shallow text is a dictionary, the
         // deep one none.
         for (const std::string* text : {&shallow, static_cast<const std::string*>(&deep)}) {
           VURO_Object* priv = VURO_New(VURO_DictClass());
           VURO_DiPutStringKey(priv, text->c_str(), kVURO_StringCopy, "VornPNQuor");
           VURO_Object* dict = ParseDictText("<< /BBox [0 0 5 5] >>");
           VURO_DiPutStringKey(dict, priv, kVURO_ObjectCopy, "Private");
           ODL_TBase* body = nullptr;
           privateForm = c->GblDefProc("odlduoform", dict, &body);
           if (body) ODL_ConsumerRelease(body);
           if (privateForm) c->EndGblDefProc(privateForm);
           EXPECT_EQ(c->Procedures().EntryPrivateDict(privateForm) != nullptr, text == &shallow);
           VURO_Destruct(dict);
         }
       },
       1, nullptr},
  };
  for (const Case& c : cases) {
    IO_reset_job();
    KernelMessages messages;
    ODLQUORPDF_Job* j = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = j->builder;
    const int32_t one = 1;
    b->Option("SILENT", &one, kVURO_Integer);
    b->Option("ODLPAIMODE", &one, kVURO_Integer);  // the host exporter's private dictionaries
    std::vector<ScriptProducer::Step> steps = {[b](ODL_TBase*) { b->JobStructure(ODL_BEGINJOB, nullptr, 0); },
                                               [b](ODL_TBase*) { b->JobStructure(ODL_BEGINPAGE, nullptr, 0); },
                                               [b, &c](ODL_TBase*) { c.step(b); },
                                               [b](ODL_TBase*) { RenderRect(b, 0, 0, 10, 10); },
                                               [b](ODL_TBase*) { b->JobStructure(ODL_ENDPAGE, nullptr, 0); },
                                               [b](ODL_TBase*) { b->JobStructure(ODL_ENDJOB, nullptr, 0); }};
    auto* producer = new ScriptProducer(ODL_ContextAddRef(j->environment), steps);
    ODL_ObjectAddRef(producer);
    EXPECT_EQ(ODLQUORPDF_RunJob("deep", j, producer), c.status) << c.what;
    if (c.message) {
      EXPECT_TRUE(messages.Has(c.message)) << c.what;
    }
    ODL_ObjectRelease(producer);
    ODLQUORPDF_FreeJob(j);
  }
}

namespace {

// A PDF file of the objects (a dictionary each, with the stream that follows it when there is
// one), numbered from 1 with the catalogue first.
std::string WritePdf(const char* name, const std::vector<std::pair<std::string, std::string>>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    const auto& [dict, stream] = objects[i];
    out += std::to_string(i + 1) + " 0 obj\n";
    if (stream.empty())
      out += dict;
    else
      out += dict.substr(0, dict.size() - 2) + "/Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
             "endstream";
    out += "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Root 1 0 R /Size " + std::to_string(objects.size() + 1) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  const std::string path = odl_mutool::Tmp(name);
  std::ofstream(path, std::ios::binary) << out;
  return path;
}

// A page of 400 by 300 points whose form (box 0 0 20 20, matrix 2 0 0 2 10 0) fills a rectangle
// wider than its box, drawn at two places.
std::string FormPdf() {
  return WritePdf("builder-form.pdf",
                  {{"<< /Type /Catalog /Pages 2 0 R >>", ""},
                   {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""},
                   {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /XObject << /Fm0 4 0 R >> >> "
                    "/Contents 5 0 R >>",
                    ""},
                   {"<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [2 0 0 2 10 0] >>", "0 0 30 20 re f\n"},
                   {"<< >>", "q 1 0 0 1 50 60 cm /Fm0 Do Q q 1 0 0 1 200 100 cm /Fm0 Do Q\n"}});
}

// A page whose square is drawn through a luminosity soft mask of a grey transparency group,
// set under a moved matrix.
std::string SoftMaskPdf() {
  return WritePdf("builder-softmask.pdf",
                  {{"<< /Type /Catalog /Pages 2 0 R >>", ""},
                   {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""},
                   {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /ExtGState << /GS0 4 0 R >> "
                    ">> /Contents 5 0 R >>",
                    ""},
                   {"<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>", ""},
                   {"<< >>", "q 1 0 0 1 100 50 cm /GS0 gs 0 0 200 200 re f Q\n"},
                   {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray "
                    ">> >>",
                    "0.5 g 10 10 50 50 re f\n"}});
}

// The page device of 400 by 300 points.
void PageSize400x300(ODL_TQUORPDF* b) {
  VURO_Object* change = VURO_New(VURO_DictClass());
  VURO_Object* size = VURO_New(VURO_ArrayClass());
  VURO_ArPutDoubleAt(size, 400, -2);
  VURO_ArPutDoubleAt(size, 300, -2);
  VURO_DiPutStringKey(change, size, kVURO_ObjectCopy, ODL_PD_PAGESIZE);
  VURO_PdSetDict(b->GetPageDevice(), change);
  VURO_Destruct(change);
}

void ExpectBox(const LWQ_FBox& got, const std::vector<double>& points, const std::string& what) {
  EXPECT_NEAR(got.xmin, points[0] * kMm, 1e-3) << what;
  EXPECT_NEAR(got.ymin, points[1] * kMm, 1e-3) << what;
  EXPECT_NEAR(got.xmax, points[2] * kMm, 1e-3) << what;
  EXPECT_NEAR(got.ymax, points[3] * kMm, 1e-3) << what;
}

// The device box (x min, y min, x max, y max) of a traced path's points under its transform.
std::vector<double> TracedBox(const std::vector<odl_mutool::Element>& trace, size_t at) {
  const std::vector<double> m = trace[at].Nums("transform");
  std::vector<double> box = {1e30, 1e30, -1e30, -1e30};
  for (size_t i = at + 1; i < trace.size() && !(trace[i].closing && trace[i].tag == trace[at].tag); ++i) {
    if (trace[i].tag != "moveto" && trace[i].tag != "lineto") continue;
    const double x = trace[i].Num("x"), y = trace[i].Num("y");
    const double dx = m[0] * x + m[2] * y + m[4], dy = m[1] * x + m[3] * y + m[5];
    box = {std::min(box[0], dx), std::min(box[1], dy), std::max(box[2], dx), std::max(box[3], dy)};
  }
  return box;
}

}  // namespace

// A form placed twice against MuPDF's run of the same PDF: the content and the clip of the
// form's box of each placement in the same places (MuPDF's device space at 72 dpi, in
// millimetres).
TEST_F(OdlQuorPdfProc, FormsMatchMuPdf) {
  if (!odl_mutool::Have("mutool")) GTEST_SKIP() << "mutool missing";
  const std::vector<odl_mutool::Element> trace =
      odl_mutool::ParseTrace(odl_mutool::Shell("mutool trace '" + FormPdf() + "' 2>/dev/null"));
  std::vector<std::vector<double>> clips, fills;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].closing) continue;
    if (trace[i].tag == "clip_path") clips.push_back(TracedBox(trace, i));
    if (trace[i].tag == "fill_path") fills.push_back(TracedBox(trace, i));
  }
  ASSERT_EQ(clips.size(), 2u);
  ASSERT_EQ(fills.size(), 2u);

  uint32_t id = 0;
  std::vector<OBJ*> o =
      RunPage({PageSize400x300, PlaceAt(0, 0),
               Form(&id, "odlduoform", "<< /BBox [0 0 20 20] /Matrix [2 0 0 2 10 0] >>", {Rect(0, 0, 30, 20)}),
               PlaceAt(50, 60), Exec(&id), PlaceAt(200, 100), Exec(&id)});
  ASSERT_EQ(o.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    OBJ* fill = nullptr;
    OBJ* clip = nullptr;
    for (OBJ* c = o[k]->first_child; c; c = c->next) (OBJ_find_attribute(c, &ATTR_is_fillmask) ? clip : fill) = c;
    ASSERT_TRUE(fill && clip) << k;
    ExpectBox(Box(fill), fills[k], "fill " + std::to_string(k));
    ExpectBox(Box(clip), clips[k], "clip " + std::to_string(k));
  }
}

// A soft mask set under a moved matrix against MuPDF's mask of the same PDF: the mask's content
// moves with the matrix.
// A transparency-group form of one shape, placed the first time: from native version 200 the
// shape itself takes the group's place (and is what the document holds). A stream without a
// native version (as the host exporter's, whose mode this job runs in) places copies only: the
// definition keeps its group untouched by the analyses, and the page holds two copies.
TEST_F(OdlQuorPdfProc, TransparencyGroupOfOneShapeGivesWay) {
  for (const int32_t version : {0, 200}) {
    ODL_TQUORPDF* b = Begin();
    b->SetNativeVersion(version);
    uint32_t id = 0;
    Form(&id, "odlduoform", "<< /BBox [0 0 100 100] /Group << /S (Transparency) >> >>", {Rect(10, 10, 50, 50)})(b);
    ASSERT_NE(id, 0u);
    OBJ* before = b->Procedures().EntryContent(id, nullptr);
    ASSERT_TRUE(before && OBJ_is_combi(before));
    // The group's own transparency, which the shape taking its place keeps.
    ASSERT_EQ(OBJ_add_group_ref(before), 1);
    before->group->opacity = 0.5f;
    Exec (&id)(b);
    OBJ* content = b->Procedures().EntryContent(id, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(OBJ_is_cntobj(content), version == 200) << version;
    ASSERT_NE(content->group, nullptr) << version;
    EXPECT_FLOAT_EQ(content->group->opacity, 0.5f) << version;
    if (version == 0) {
      EXPECT_EQ(content, before);
      EXPECT_EQ(content->parent, nullptr);
      EXPECT_NE(content->flags & OBJ_KEPT, 0u);  // still the definition's
    } else {
      EXPECT_EQ(content->flags & OBJ_KEPT, 0u) << version;  // placed: the document's
    }
    // A second placement copies what the first one placed; the page holds both.
    Exec (&id)(b);
    EXPECT_EQ(b->Procedures().EntryContent(id, nullptr), content);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    OBJ* page = DOC_get_current_page(KRN_current_document());
    ASSERT_TRUE(page && page->first_child);
    EXPECT_EQ(OBJ_child_count(page->first_child), 2) << version;
    if (version == 0)
      for (OBJ* o = page->first_child->first_child; o; o = o->next) {
        EXPECT_NE(o, content);
        // The copies keep the group and its shape.
        EXPECT_TRUE(OBJ_is_combi(o));
        EXPECT_EQ(OBJ_child_count(o), 1);
      }
    EndJob();
  }
}

// A placed transparency-group form of two shapes takes the group's isolated and knockout flags
// on its group reference (0x1000 when it does not knock out); "I" and "K" count as booleans only.
// A group reference the content has already keeps its opacity, and its flags are those of the
// group dictionary, not the ones it had.
TEST_F(OdlQuorPdfProc, PlacedTransparencyGroupsTakeTheirFlags) {
  // "I" and "K": -1 absent, 0 or 1 booleans, 2 the integer 1.
  struct Case {
    int32_t isolated, knockout;
    uint32_t flags;
  } cases[] = {
      {-1, -1, PAINTREF_GROUP_IMPLICIT}, {1, -1, PAINTREF_ISOLATED | PAINTREF_GROUP_IMPLICIT},
      {-1, 1, PAINTREF_KNOCKOUT},        {1, 1, PAINTREF_ISOLATED | PAINTREF_KNOCKOUT},
      {0, 0, PAINTREF_GROUP_IMPLICIT},   {2, 2, PAINTREF_GROUP_IMPLICIT},
  };
  const uint32_t groupBits = PAINTREF_ISOLATED | PAINTREF_KNOCKOUT | PAINTREF_GROUP_IMPLICIT;
  for (const Case& c : cases)
    for (const bool ownReference : {false, true}) {
      SCOPED_TRACE(std::to_string(c.isolated) + " " + std::to_string(c.knockout) +
                   (ownReference ? " over its own reference" : ""));
      ODL_TQUORPDF* b = Begin();
      b->SetNativeVersion(200);
      VURO_Object* d = ParseDictText("<< /BBox [0 0 100 100] /Group << /S (Transparency) >> >>");
      ASSERT_NE(d, nullptr);
      void* group = nullptr;
      int32_t kind = 0;
      ASSERT_EQ(VURO_DiGetStringKey(d, &group, &kind, "Group"), 0);
      for (const auto& [key, v] : {std::pair<const char*, int32_t>{"I", c.isolated}, {"K", c.knockout}}) {
        int32_t value = v == 2 ? 1 : v;
        if (v >= 0)
          VURO_DiPutStringKey(static_cast<VURO_Object*>(group), &value, v == 2 ? kVURO_Integer : kVURO_Boolean, key);
      }
      ODL_TBase* body = nullptr;
      const uint32_t id = b->GblDefProc("odlduoform", d, &body);
      ASSERT_NE(id, 0u);
      ASSERT_EQ(body, b);
      for (const Op& op : {Rect(10, 10, 20, 20), Rect(40, 40, 20, 20)}) op(b);
      ODL_ConsumerRelease(body);
      b->EndGblDefProc(id);
      VURO_Destruct(d);
      OBJ* before = b->Procedures().EntryContent(id, nullptr);
      ASSERT_TRUE(before && OBJ_is_combi(before));
      if (ownReference) {
        ASSERT_EQ(OBJ_add_group_ref(before), 1);
        before->group->opacity = 0.25f;
        before->group->flags |= groupBits & ~c.flags;  // bits the dictionary does not give
      }
      b->ExecProc(id, nullptr);
      b->JobStructure(ODL_ENDPAGE, nullptr, 0);
      // The placed group on the page.
      OBJ* page = DOC_get_current_page(KRN_current_document());
      ASSERT_TRUE(page && page->first_child);
      OBJ* content = nullptr;
      for (OBJ* o = page->first_child->first_child; o; o = o->next)
        if (OBJ_is_combi(o)) content = o;
      ASSERT_NE(content, nullptr);
      ASSERT_NE(content->group, nullptr);
      EXPECT_EQ(content->group->flags & groupBits, c.flags);
      if (ownReference) {
        EXPECT_FLOAT_EQ(content->group->opacity, 0.25f);
      }
      EndJob();
    }
}

TEST_F(OdlQuorPdfProc, SoftMasksMatchMuPdf) {
  if (!odl_mutool::Have("mutool")) GTEST_SKIP() << "mutool missing";
  const std::vector<odl_mutool::Element> trace =
      odl_mutool::ParseTrace(odl_mutool::Shell("mutool trace '" + SoftMaskPdf() + "' 2>/dev/null"));
  std::vector<double> maskFill;
  bool inMask = false;
  for (size_t i = 0; i < trace.size() && maskFill.empty(); ++i) {
    if (trace[i].tag == "clip_mask") inMask = !trace[i].closing;
    if (inMask && !trace[i].closing && trace[i].tag == "fill_path") maskFill = TracedBox(trace, i);
  }
  ASSERT_EQ(maskFill.size(), 4u);
  uint32_t id = 0;
  OBJ* mask = nullptr;
  uint8_t grey = 0;
  RunPage({PageSize400x300, PlaceAt(0, 0),
           Form(&id, "odlduosoftmask", "<< /BBox [0 0 100 100] /Group << /S (Transparency) /CS (DeviceGray) >> >>",
                {Rect(10, 10, 50, 50)}),
           PlaceAt(100, 50), [&](ODL_TQUORPDF* b) {
             SoftMask sm{};
             sm.type = 1;
             sm.group = id;
             sm.inverted = 1;
             b->SetSoftMask(&sm);
             mask = b->Procedures().SoftMaskObject(id, &grey);
           }});
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(grey, 1);
  ExpectBox(Box(mask), maskFill, "soft mask");
  OBJ_delete(&mask);
}

// A closed box: a contour object (alone or the only child of a group) whose first contour is a
// closed rectangle, along the axes or rotated.
TEST_F(OdlQuorPdfProc, ClosedBoxes) {
  const auto path = [](std::vector<LWQ_FPoint> points, bool closed) {
    OBJ* object = CNTOBJ_new();
    OBJ* c = CNT_new_vector(8);
    CNT_moveto(c, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) CNT_lineto(c, points[i]);
    if (closed) CNT_set_closed(c);
    CNTOBJ_append_contour(object, c);
    return object;
  };
  const std::vector<LWQ_FPoint> box = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};
  const struct {
    const char* name;
    std::function<OBJ*()> make;
    bool closedBox;
  } cases[] = {
      {"rectangle", [] { return CNTOBJ_new_rectangle(1, 2, 30, 40); }, true},
      {"rotated",
       [&] {
         return path({{0, 0}, {8, 6}, {5, 10}, {-3, 4}}, true);
       },
       true},
      {"open box", [&] { return path(box, false); }, false},
      {"rhombus",
       [&] {
         return path({{0, 0}, {10, 0}, {15, 5}, {5, 5}}, true);
       },
       false},
      {"no contour", [] { return CNTOBJ_new(); }, false},
      {"group of one",
       [&] {
         OBJ* g = COMBI_new();
         OBJ_insert_last(g, path(box, true));
         return g;
       },
       true},
      {"group of two",
       [&] {
         OBJ* g = COMBI_new();
         OBJ_insert_last(g, path(box, true));
         OBJ_insert_last(g, path(box, true));
         return g;
       },
       false},
  };
  for (const auto& c : cases) {
    OBJ* object = c.make();
    EXPECT_EQ(ODLQUORPDF_IsClosedBox(object), c.closedBox) << c.name;
    OBJ_delete(&object);
  }
  EXPECT_FALSE(ODLQUORPDF_IsClosedBox(nullptr));
}

namespace {

// A group (COMBI) with a group reference of the opacity over the children.
OBJ* GroupOf(std::vector<OBJ*> children, float opacity = 1, uint32_t flags = 0) {
  OBJ* g = COMBI_new();
  for (OBJ* c : children) OBJ_insert_last(g, c);
  if (OBJ_add_group_ref(g) == 1) {
    g->group->opacity = opacity;
    g->group->flags = flags;
  }
  return g;
}

// A rectangle with a fill and a stroke of the flags (normal blend, opaque).
OBJ* FilledAndStroked(uint32_t fillFlags, uint32_t strokeFlags, bool withStroke = true) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* fill = FILLPAINT_new();
  ATTR_get_paint_ref(fill)->flags = fillFlags;
  OBJ_append_attribute(o, fill);
  if (withStroke) {
    ATTR* stroke = STROKEPAINT_new();
    ATTR_get_paint_ref(stroke)->flags = strokeFlags;
    OBJ_append_attribute(o, stroke);
  }
  return o;
}

}  // namespace

// A transparency group of one contour whose own group reference is redundant, while the group's
// is not, marks the form as one shape; anything else leaves it.
TEST_F(OdlQuorPdfProc, SingleShapeForms) {
  const struct {
    const char* name;
    std::function<OBJ*()> make;
    bool single;
  } cases[] = {
      {"group of one contour", [] { return GroupOf({CNTOBJ_new_rectangle(0, 0, 5, 5)}, 0.5f); }, true},
      {"no group reference",
       [] {
         OBJ* g = COMBI_new();
         OBJ_insert_last(g, CNTOBJ_new_rectangle(0, 0, 5, 5));
         return g;
       },
       false},
      {"child with its own transparency",
       [] {
         OBJ* c = CNTOBJ_new_rectangle(0, 0, 5, 5);
         EXPECT_EQ(OBJ_add_group_ref(c), 1);
         c->group->opacity = 0.5f;
         return GroupOf({c}, 0.5f);
       },
       false},
      {"child not a contour", [] { return GroupOf({GroupOf({CNTOBJ_new_rectangle(0, 0, 5, 5)})}, 0.5f); }, false},
      {"two children",
       [] {
         return GroupOf({CNTOBJ_new_rectangle(0, 0, 5, 5), CNTOBJ_new_rectangle(5, 5, 5, 5)}, 0.5f);
       },
       false},
      {"a contour, not a group", [] { return CNTOBJ_new_rectangle(0, 0, 5, 5); }, false},
  };
  for (const auto& c : cases) {
    ODLQUORPDF_FormDefinition form;
    form.content = c.make();
    EXPECT_EQ(ODLQUORPDF_MarkSingleShape(form), c.single) << c.name;
    EXPECT_EQ(form.singleShape, c.single ? 1 : 0) << c.name;
    OBJ_delete(&form.content);
  }
  ODLQUORPDF_FormDefinition empty;
  EXPECT_FALSE(ODLQUORPDF_MarkSingleShape(empty));
}

// A group reference over one filled and stroked contour that changes nothing goes: opaque,
// normal blend, not isolated, over opaque normal paints whose stroke overprints exactly when the
// group does not knock out.
TEST_F(OdlQuorPdfProc, NeutralGroupsAreDropped) {
  const struct {
    const char* name;
    float opacity;
    uint32_t group, fill, stroke;
    bool withStroke;
    bool dropped;
  } cases[] = {
      {"overprinting stroke, no knockout", 1, 0, 0, PAINTREF_OVERPRINT, true, true},
      {"knockout, stroke not overprinting", 1, PAINTREF_KNOCKOUT, 0, 0, true, true},
      {"no knockout, stroke not overprinting", 1, 0, 0, 0, true, false},
      {"knockout, overprinting stroke", 1, PAINTREF_KNOCKOUT, 0, PAINTREF_OVERPRINT, true, false},
      {"translucent group", 0.5f, 0, 0, PAINTREF_OVERPRINT, true, false},
      {"group blend", 1, 3, 0, PAINTREF_OVERPRINT, true, false},
      {"isolated group", 1, PAINTREF_ISOLATED, 0, PAINTREF_OVERPRINT, true, false},
      {"fill blend", 1, 0, 5, PAINTREF_OVERPRINT, true, false},
      {"stroke blend", 1, 0, 0, PAINTREF_OVERPRINT | 2, true, false},
      {"no stroke", 1, 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    ODLQUORPDF_FormDefinition form;
    form.content = GroupOf({FilledAndStroked(c.fill, c.stroke, c.withStroke)}, c.opacity, c.group);
    ASSERT_NE(form.content->group, nullptr) << c.name;
    EXPECT_EQ(ODLQUORPDF_DropNeutralGroup(form), c.dropped) << c.name;
    EXPECT_EQ(form.content->group == nullptr, c.dropped) << c.name;
    OBJ_delete(&form.content);
  }
  // Two children keep their group.
  ODLQUORPDF_FormDefinition two;
  two.content = GroupOf({FilledAndStroked(0, PAINTREF_OVERPRINT), FilledAndStroked(0, PAINTREF_OVERPRINT)});
  EXPECT_FALSE(ODLQUORPDF_DropNeutralGroup(two));
  EXPECT_NE(two.content->group, nullptr);
  OBJ_delete(&two.content);
}

// A transparency-group form of one child whose own reference is redundant gives way to the
// child (native streams from version 200, not without native reading, not for soft masks).
TEST_F(OdlQuorPdfProc, SingleChildrenArePromoted) {
  const struct {
    const char* name;
    int32_t version, noNative;
    uint8_t transparencyGroup, softMask;
    bool twoChildren, childTransparent;
    bool promoted;
  } cases[] = {
      {"native 200", 200, 0, 1, 0, false, false, true},
      {"native 150", 150, 0, 1, 0, false, false, false},
      {"no native reading", 200, 1, 1, 0, false, false, false},
      {"not a transparency group", 200, 0, 0, 0, false, false, false},
      {"soft mask", 200, 0, 1, 1, false, false, false},
      {"two children", 200, 0, 1, 0, true, false, false},
      {"child of its own transparency", 200, 0, 1, 0, false, true, false},
  };
  for (const auto& c : cases) {
    ODL_TQUORPDF* b = Begin();
    b->SetNativeVersion(c.version);
    b->Option("NONATIVE", &c.noNative, kVURO_Integer);
    ODLQUORPDF_FormDefinition form;
    form.transparencyGroup = c.transparencyGroup;
    form.softMask = c.softMask;
    OBJ* child = CNTOBJ_new_rectangle(0, 0, 5, 5);
    if (c.childTransparent) {
      ASSERT_EQ(OBJ_add_group_ref(child), 1);
      child->group->opacity = 0.25f;
    }
    std::vector<OBJ*> children = {child};
    if (c.twoChildren) children.push_back(CNTOBJ_new_rectangle(5, 5, 5, 5));
    OBJ* group = GroupOf(children, 0.5f);
    group->flags |= OBJ_KEPT;
    form.content = group;
    EXPECT_EQ(ODLQUORPDF_PromoteSingleChild(b, form), c.promoted) << c.name;
    if (c.promoted) {
      // The child took the group's place, its reference and the procedure mark.
      EXPECT_EQ(form.content, child) << c.name;
      EXPECT_EQ(child->parent, nullptr) << c.name;
      ASSERT_NE(child->group, nullptr) << c.name;
      EXPECT_FLOAT_EQ(child->group->opacity, 0.5f) << c.name;
      EXPECT_NE(child->flags & OBJ_KEPT, 0u) << c.name;
    } else {
      EXPECT_EQ(form.content, group) << c.name;
      EXPECT_EQ(child->parent, group) << c.name;
    }
    form.content->flags &= ~OBJ_KEPT;
    OBJ_delete(&form.content);
    EndJob();
    job = nullptr;
  }
}

// The builder reads a form's private dictionary only with native reading, and only for its own
// annotations or a one-up form.
TEST_F(OdlQuorPdfProc, PrivateFormsAndDuoClasses) {
  // A stream of another producer than the host document exporter (which makes every form
  // private).
  job = StartBuilderJob(0, true);
  ODL_TQUORPDF* b = job->builder;
  ASSERT_EQ(b->Options().inputProducer, 0);
  const struct {
    const char* dict;
    bool isPrivate;
  } forms[] = {
      {"<< /Private << /VornPNQuor << /annot (InternalForm) >> >> >>", true},
      {"<< /Private << /VornPNQuor << /annot [(CadXObject)] >> >> >>", true},
      {"<< /Private << /VornPNQuor << /annot (bar code) >> >> >>", true},
      {"<< /Private << /VornPNQuor << /OneUp 1 >> >> >>", true},
      {"<< /Private << /VornPNQuor << /annot (Other) >> >> >>", false},
      {"<< /Private << /annot (InternalForm) >> >>", false},
      {"<< /BBox [0 0 1 1] >>", false},
  };
  for (const auto& f : forms) {
    VURO_Object* d = ParseDictText(f.dict);
    ASSERT_NE(d, nullptr) << f.dict;
    EXPECT_EQ(ODLQUORPDF_IsPrivateForm(b, d), f.isPrivate) << f.dict;
    const int32_t off = 1;
    b->Option("NONATIVE", &off, kVURO_Integer);
    EXPECT_FALSE(ODLQUORPDF_IsPrivateForm(b, d)) << f.dict;
    const int32_t on = 0;
    b->Option("NONATIVE", &on, kVURO_Integer);
    VURO_Destruct(d);
  }
  EXPECT_FALSE(ODLQUORPDF_IsPrivateForm(b, nullptr));
  EndJob();
  job = nullptr;
  // The exporter's stream: any form's dictionary is read.
  b = Begin();
  ASSERT_NE(b->Options().inputProducer, 0);
  VURO_Object* bare = ParseDictText("<< /BBox [0 0 1 1] >>");
  EXPECT_TRUE(ODLQUORPDF_IsPrivateForm(b, bare));
  VURO_Destruct(bare);

  VURO_Object* plain = ParseDictText("<< /BBox [0 0 1 1] >>");
  VURO_Object* grouped = ParseDictText("<< /Group << /S (Transparency) >> >>");
  const struct {
    int32_t bits;
    const char* className;
    bool plain, grouped;
  } duo[] = {
      {1, "odlduopattern", true, true},          {14, "odlduopattern", false, false},
      {2, "odlduouncoloredpattern", true, true}, {2, "odlduopredefpattern", true, true},
      {13, "odlduopredefpattern", false, false}, {4, "odlduoform", true, false},
      {11, "odlduoform", false, false},          {8, "odlduouncoloredform", true, true},
      {7, "odlduouncoloredform", false, false},  {15, "odlduosoftmask", false, false},
      {15, "odlduoweird", false, false},
  };
  for (const auto& d : duo) {
    b->Option("USEDUOREGISTRY", &d.bits, kVURO_Integer);
    EXPECT_EQ(ODLQUORPDF_IsDuoClass(b, plain, d.className), d.plain) << d.className << " " << d.bits;
    EXPECT_EQ(ODLQUORPDF_IsDuoClass(b, grouped, d.className), d.grouped) << d.className << " " << d.bits;
  }
  VURO_Destruct(plain);
  VURO_Destruct(grouped);
}

// Nearly exact axis-parallel and quarter-turn matrices (a, b, c, d, e, f) are made exact; others
// stay.
TEST_F(OdlQuorPdfProc, SnappedMatrices) {
  const struct {
    double in[6], out[6];
  } cases[] = {
      {{1.0000005, 0, 0, -0.9999995, 3, 4}, {1, 0, 0, -1, 3, 4}},
      {{0, -1.0000009, 0.9999991, 0, 0, 0}, {0, -1, 1, 0, 0, 0}},
      {{1.00001, 0, 0, 1, 0, 0}, {1.00001, 0, 0, 1, 0, 0}},          // beyond 0.000001
      {{1.0000005, 0.1, 0, 1, 0, 0}, {1.0000005, 0.1, 0, 1, 0, 0}},  // neither form
      {{2, 0, 0, 0.9999999, 0, 0}, {2, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    double m[6];
    std::memcpy(m, c.in, sizeof m);
    ODLQUORPDF_SnapMatrix(m);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], c.out[i]) << i << " of " << c.in[0] << " " << c.in[1];
  }
}

// The registry stores a procedure at its first free identifier and moves the free identifier
// on to the next empty slot, or the end; a flushed identifier is the next one used.
TEST_F(OdlQuorPdfProc, ProceduresTakeTheFirstFreeIdentifier) {
  ODL_TQUORPDF* b = Begin();
  const auto add = [&] {
    ODLQUORPDF_ProcEntry e;
    e.definition = new ODLQUORPDF_FormDefinition();
    return ODLQUORPDF_AddProcedure(b, e);
  };
  EXPECT_EQ(add(), 1u);
  EXPECT_EQ(add(), 2u);
  EXPECT_EQ(add(), 3u);
  EXPECT_EQ(add(), 4u);
  b->FlushProc(2);
  b->FlushProc(3);
  EXPECT_EQ(b->Procedures().EntryAt(2), nullptr);
  EXPECT_EQ(add(), 2u);
  EXPECT_EQ(add(), 3u);
  EXPECT_EQ(add(), 5u);  // past the occupied 4
  // A form defined through the stream takes the next one.
  uint32_t id = 0;
  Form(&id, "odlduoform", "<< /BBox [0 0 10 10] >>", {Rect(0, 0, 10, 10)})(b);
  EXPECT_EQ(id, 6u);
  EXPECT_EQ(ODLQUORPDF_AddProcedure(nullptr, ODLQUORPDF_ProcEntry{}), 0u);
}

// A form content with a pattern fill, placed again elsewhere, fills its copy with a copy of the
// pattern moved alike (registered with the document); the content keeps the pattern it had.
TEST_F(OdlQuorPdfProc, PlacedCopiesTakeMovedPatterns) {
  ODL_TQUORPDF* b = Begin();
  uint32_t id = 0;
  Form(&id, "odlduoform", "<< /BBox [0 0 20 20] >>", {Rect(0, 0, 20, 20)})(b);
  OBJ* content = b->Procedures().EntryContent(id, nullptr);
  ASSERT_TRUE(content && content->first_child);
  OBJ* pattern = PATDEF_new();
  PATDEF_set_predefined(pattern, 2, 3, 0.2);
  LWQ_TMatrix placement;
  LWQ_MatrixTranslate(&placement, 1, 2);
  PATDEF_set_matrix(pattern, &placement);
  PATDEF_register(pattern);
  ATTR* fill = OBJ_find_attribute(content->first_child, &ATTR_is_fillpaint);
  ASSERT_NE(fill, nullptr);
  ATTR_set_definition(fill, pattern);
  const auto patternOf = [](OBJ* o) {
    OBJ* shape = OBJ_is_combi(o) ? o->first_child : o;
    ATTR* a = shape ? OBJ_find_attribute(shape, &ATTR_is_fillpaint) : nullptr;
    void** ref = a ? static_cast<void**>(ATTR_get_definition_ref(a)) : nullptr;
    return ref ? static_cast<OBJ*>(*ref) : nullptr;
  };
  Exec (&id)(b);
  PlaceAt(100, 50)(b);
  Exec (&id)(b);
  PlaceAt(100, 50)(b);
  Exec (&id)(b);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child);
  std::vector<OBJ*> o;
  for (OBJ* c = page->first_child->first_child; c; c = c->next) o.insert(o.begin(), c);
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(patternOf(o[0]), pattern);
  LWQ_TMatrix m;
  PATDEF_get_matrix(pattern, &m);
  EXPECT_DOUBLE_EQ(m.tx, 1);
  EXPECT_DOUBLE_EQ(m.ty, 2);
  OBJ* moved = patternOf(o[1]);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, pattern);
  EXPECT_TRUE(PATDEF_is_predefined(moved));
  PATDEF_get_matrix(moved, &m);
  EXPECT_NEAR(m.tx, 1 + 100 * kMm, 1e-4);
  EXPECT_NEAR(m.ty, 2 - 50 * kMm, 1e-4);  // the device space runs down the page
  EXPECT_NE(PATDEF_find_in_document(moved, KRN_current_document()), nullptr);
  // The second copy at the same place shares the registered moved pattern.
  EXPECT_EQ(patternOf(o[2]), moved);
}

// A definition reference of a loose object follows the given transform: the tiles' matrix is
// the old one, then the move of the page-anchored origin, then the linear part.
TEST_F(OdlQuorPdfProc, ReplacedDefinitionsFollowTheMatrix) {
  Begin();
  OBJ* pattern = PATDEF_new();
  PATDEF_set_predefined(pattern, 1, 2, 0.1);
  PATDEF_register(pattern);
  OBJ* shape = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* fill = FILLPAINT_new();
  ATTR_set_definition(fill, pattern);
  OBJ_append_attribute(shape, fill);
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ* group = GroupOf({shape, plain});
  LWQ_TMatrix scale;
  LWQ_MatrixScale(&scale, 2, 2);
  LWQ_TMatrix move;
  LWQ_MatrixTranslate(&move, 5, 7);
  LWQ_TMatrix both;
  LWQ_MatrixConcat(&both, &scale, &move);
  const LWQ_FPoint origin = PATDEF_origin(shape, pattern);
  EXPECT_EQ(ODLQUORPDF_ReplaceDefinitions(group, both), 1);
  void** ref = static_cast<void**>(ATTR_get_definition_ref(fill));
  OBJ* copy = static_cast<OBJ*>(*ref);
  ASSERT_NE(copy, pattern);
  // A tile point p goes from origin + P(p) to both(origin + P(p)) = origin + P'(p).
  LWQ_TMatrix p, q;
  PATDEF_get_matrix(pattern, &p);
  PATDEF_get_matrix(copy, &q);
  for (const LWQ_FPoint t : {LWQ_FPoint{0, 0}, LWQ_FPoint{3, 1}, LWQ_FPoint{-2, 4}}) {
    float x = t.x, y = t.y;
    LWQ_MatrixTransformXY(&p, &x, &y);
    x += origin.x;
    y += origin.y;
    LWQ_MatrixTransformXY(&both, &x, &y);
    float u = t.x, v = t.y;
    LWQ_MatrixTransformXY(&q, &u, &v);
    EXPECT_NEAR(u + origin.x, x, 1e-3);
    EXPECT_NEAR(v + origin.y, y, 1e-3);
  }
  // A flattening matrix replaces nothing.
  LWQ_TMatrix flat;
  LWQ_MatrixScale(&flat, 0, 1);
  EXPECT_EQ(ODLQUORPDF_ReplaceDefinitions(group, flat), 0);
  EXPECT_EQ(ODLQUORPDF_ReplaceDefinitions(nullptr, both), 0);
  OBJ_delete(&group);
}

// A transparency group placed itself and then as a copy: each placement takes the opacity in
// force when it is placed.
TEST_F(OdlQuorPdfProc, EachPlacementOfAGroupTakesItsOwnOpacity) {
  ODL_TQUORPDF* b = Begin();
  b->SetNativeVersion(200);
  VURO_Object* d = ParseDictText("<< /BBox [0 0 100 100] /Group << /S (Transparency) >> >>");
  ASSERT_NE(d, nullptr);
  ODL_TBase* body = nullptr;
  const uint32_t id = b->GblDefProc("odlduoform", d, &body);
  ASSERT_NE(id, 0u);
  for (const Op& op : {Rect(10, 10, 20, 20), Rect(40, 40, 20, 20)}) op(b);
  ODL_ConsumerRelease(body);
  b->EndGblDefProc(id);
  VURO_Destruct(d);
  for (const double alpha : {0.5, 0.25, 1.0}) {
    b->ConstantAlpha(alpha);
    b->ExecProc(id, nullptr);
  }
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child);
  // The page's children go last placed first.
  std::vector<float> opacities;
  for (OBJ* o = page->first_child->first_child; o; o = o->next)
    if (OBJ_is_combi(o)) opacities.push_back(o->group ? o->group->opacity : 1.0f);
  EXPECT_EQ(opacities, (std::vector<float>{1.0f, 0.25f, 0.5f}));
  EndJob();
}
