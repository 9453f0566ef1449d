// The conversion of spot opacity masks through the optional built-ins module: the options and
// their order, what the module is given and what becomes of its answer, the walk over a
// document, the fix-up on load over the real conversion, and a missing module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "document_test_util.h"
#include "geometry/kglue.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "proofwin_test_util.h"
#include "tools/bltins_flatten_probe.h"
#include "tools/cocosfm.h"
#include "tools/objgroup.h"
#include "tools/objtools.h"
#include "tools/oldformat.h"
#include "tools/solid.h"

namespace {

namespace fs = std::filesystem;

fs::path ModuleFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "bltins_flatten"; }

// The forced CMYK simulation as it is now (set and set back).
int ForcedSimulation() {
  const int now = COCOSFM_set_force_cmyk_simulation(1);
  COCOSFM_set_force_cmyk_simulation(now);
  return now;
}

// What the module was given, seen from inside the conversion.
struct Given {
  OBJ* object = nullptr;
  int marked = -1;
  int forced = -1;
};
Given gGiven;
OBJ* gOriginal = nullptr;  // the contents the conversion must leave alone
int gOriginalMarked = -1;
INK* gProcess = nullptr;

void Note(OBJ* given) {
  gGiven.object = given;
  gGiven.marked = OBJ_is_marked_for_conversion(given);
  gGiven.forced = ForcedSimulation();
  if (gOriginal) gOriginalMarked = OBJ_is_marked_for_conversion(gOriginal);
}
// The equivalent contents the outside module would make: one process-ink rectangle.
OBJ* Convert(OBJ* given) {
  Note(given);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 3, 3);
  OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(gProcess, 1.0)));
  return o;
}
OBJ* ConvertInPlace(OBJ* given) {
  Note(given);
  return given;
}
OBJ* Refuse(OBJ* given) {
  Note(given);
  return nullptr;
}
OBJ* Fail(OBJ* given) {
  Note(given);
  LWQ_Raise("spotmask_test", __LINE__, kLWQ_ErrorAssertion);
}

class SpotMasks : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    const fs::path folder = ModuleFolder();
    module = dlopen((folder / kBLTINS_ModuleFile).c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<BLTINS_FLATTEN_PROBE_FN>(dlsym(module, "BltinsFlattenProbe"));
    ASSERT_NE(entry, nullptr);
    probe = entry();
    *probe = BLTINS_FLATTEN_PROBE{};
    probe->resolve = &Convert;
    BLTINS_set_module_folder(folder.c_str());
    gGiven = Given{};
    gOriginal = nullptr;
    gOriginalMarked = -1;
    gProcess = INKDB_process_ink("K");
    spot = INK_create(nullptr, "Spot Mask");
    spot = INKDB_register(&spot);
  }
  void TearDown() override {
    if (probe) probe->resolve = nullptr;
    BLTINS_set_module_folder(nullptr);
    if (module) dlclose(module);
    DocumentTest::TearDown();
  }
  OBJ* Layer() { return PAGE_current_layer(DOC_get_current_page(doc)); }
  // An alpha vignette whose library contents are a rectangle filled with the ink.
  static ALFVIG* LibraryMask(INK* ink) {
    ALFVIG* av = ALFVIG_new_empty();
    OBJ* contents = CNTOBJ_new_rectangle(0, 0, 5, 5);
    OBJ_append_attribute(contents, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
    EXPECT_EQ(VIG_set_library_definition(av->vignette, contents), 1);
    return av;
  }
  // A w x h rectangle on the current layer with a process fill.
  OBJ* Rectangle(double w, double h) {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, w, h);
    OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(gProcess, 1.0)));
    OBJ_insert_last(Layer(), o);
    return o;
  }
  static ALFVIG* MaskOf(const PAINTREF* r) { return r ? static_cast<ALFVIG*>(r->alpha_vignette) : nullptr; }
  static OBJ* ContentsOf(const PAINTREF* r) {
    ALFVIG* av = MaskOf(r);
    return av && av->vignette ? VIG_get_library_contents(av->vignette) : nullptr;
  }
  void* module = nullptr;
  BLTINS_FLATTEN_PROBE* probe = nullptr;
  INK* spot = nullptr;
};

// The options go in their fixed order with their types; the colour model names the black of
// the maker's older software for model 2 only; the resolution is twice the document's (twice
// 12 without a document); the clip box is the object's box.
TEST_F(SpotMasks, TheOptionsOfTheConversionInTheirOrder) {
  struct Case {
    const char* name;
    int model;
    bool in_document;
    double ppmm;
    const char* resolution;
    const char* colour_model;
  };
  const Case cases[] = {
      {"model 2", 2, true, 10, "20", "SoftMaskBlackBrenvo7"},
      {"model 1", 1, true, 10, "20", "SoftMaskBlackPDF"},
      {"model 0", 0, true, 11.8, "23.6", "SoftMaskBlackPDF"},
      {"no document", 2, false, 0, "24", "SoftMaskBlackBrenvo7"},
      // A document without a usable resolution counts as 12, as no document does.
      {"resolution 0", 1, true, 0, "24", "SoftMaskBlackPDF"},
      {"negative resolution", 1, true, -4, "24", "SoftMaskBlackPDF"},
  };
  const double saved_ppmm = DOC_get_ct_ppmm(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe->options.clear();
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 20);
    if (c.in_document) {
      DOC_set_ct_ppmm(doc, c.ppmm);
      OBJ_insert_last(Layer(), o);
    } else {
      KRN_set_current_document(nullptr);
    }
    ALFVIG* av = LibraryMask(spot);
    EXPECT_EQ(ALFVIG_flatten_library(o, nullptr, av, c.model), 1);
    KRN_set_current_document(doc);
    const std::vector<std::string> expected = {
        std::string("ctresolution 1 ") + c.resolution,
        "expandexternalreferences 0 1",
        "useinternalimages 0 1",
        "removedummymasks 0 0",
        "blendmodelevel 2 All",
        "transparencygrouplevel 2 All",
        "opacitymasklevel 2 KChannel",
        "technicalinksasnormal 0 1",
        std::string("colortranslationmodel 2 ") + c.colour_model,
        "clipboxstring 2 0.00000000000000000000e+00 1.00000000000000000000e+01 0.00000000000000000000e+00 "
        "2.00000000000000000000e+01",
    };
    EXPECT_EQ(probe->options, expected);
    ALFVIG_delete(&av);
    if (o->parent) OBJ_unlink(o);
    OBJ_delete(&o);
  }
  DOC_set_ct_ppmm(doc, saved_ppmm);
}

// The module converts a marked copy under forced CMYK simulation; its answer becomes the
// vignette's library contents, while the definition the vignette shared stays as it was, and
// the copy, the option set and the forced simulation go.
TEST_F(SpotMasks, TheAnswerBecomesTheContentsAndTheCopyGoes) {
  ASSERT_EQ(ForcedSimulation(), 0);
  OBJ* o = Rectangle(10, 10);
  ALFVIG* av = LibraryMask(spot);
  OBJ* shared = VIG_get_library_definition(av->vignette);
  LIBDEF_acquire(shared);  // another user of the same form
  gOriginal = LIBDEF_of(shared)->contents;
  EXPECT_EQ(ALFVIG_library_has_spot_inks(av), 1);
  EXPECT_EQ(ALFVIG_flatten_library(o, OBJ_get_fillpaint(o), av, 1), 1);
  EXPECT_NE(gGiven.object, gOriginal);
  EXPECT_EQ(gGiven.marked, 1);
  EXPECT_EQ(gOriginalMarked, 0);
  EXPECT_EQ(gGiven.forced, 1);
  EXPECT_EQ(ForcedSimulation(), 0);
  EXPECT_EQ(probe->contexts, 1);
  EXPECT_EQ(probe->released, 1);
  OBJ* contents = VIG_get_library_contents(av->vignette);
  ASSERT_NE(contents, nullptr);
  EXPECT_NE(VIG_get_library_definition(av->vignette), shared);
  EXPECT_EQ(OBJ_is_marked_for_conversion(contents), 0);
  EXPECT_EQ(ALFVIG_library_has_spot_inks(av), 0);  // the answer paints the process ink
  EXPECT_EQ(LIBDEF_of(shared)->contents, gOriginal);
  LIBDEF_release(&shared);
  ALFVIG_delete(&av);
}

// The vignette's box is emptied with the new contents: whatever frame it had, it now sits where
// the converted contents are (the module's answer is the rectangle 0..3 x 0..3).
TEST_F(SpotMasks, TheConvertedContentsBringTheirOwnFrame) {
  OBJ* o = Rectangle(10, 10);
  ALFVIG* av = LibraryMask(spot);
  const LWQ_FPoint odd[3] = {{50, 60}, {70, 61}, {49, 20}};
  VIG_set_geometry(av->vignette, odd, 3);
  ASSERT_EQ(ALFVIG_flatten_library(o, OBJ_get_fillpaint(o), av, 1), 1);
  const VIG* v = av->vignette;
  EXPECT_EQ(v->VigGeoType, 22);
  const std::vector<float> frame = {v->p[0].x, v->p[0].y, v->p[1].x, v->p[1].y, v->p[2].x, v->p[2].y};
  EXPECT_EQ(frame, (std::vector<float>{0, 3, 3, 3, 0, 0}));
  ALFVIG_delete(&av);
}

// Whatever the module answers, everything of the conversion is released: an answer that is the
// object it was given is kept (unmarked) as the contents; no answer and a kernel error raised
// inside the module leave the vignette as it was.
TEST_F(SpotMasks, TheModulesOtherAnswers) {
  struct Case {
    const char* name;
    OBJ* (*resolve)(OBJ*);
    int converted;
    bool raises;
  };
  const Case cases[] = {
      {"the object given", &ConvertInPlace, 1, false},
      {"no answer", &Refuse, 0, false},
      {"a kernel error", &Fail, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe->resolve = c.resolve;
    probe->contexts = probe->released = 0;
    OBJ* o = Rectangle(4, 4);
    ALFVIG* av = LibraryMask(spot);
    OBJ* before = VIG_get_library_definition(av->vignette);
    if (c.raises) {
      EXPECT_ANY_THROW(ALFVIG_flatten_library(o, nullptr, av, 2));
    } else {
      EXPECT_EQ(ALFVIG_flatten_library(o, nullptr, av, 2), c.converted);
    }
    EXPECT_EQ(ForcedSimulation(), 0);
    EXPECT_EQ(probe->released, probe->contexts);
    EXPECT_EQ(probe->contexts, 1);
    if (c.converted) {
      EXPECT_EQ(VIG_get_library_contents(av->vignette), gGiven.object);
      EXPECT_EQ(OBJ_is_marked_for_conversion(gGiven.object), 0);
    } else {
      EXPECT_EQ(VIG_get_library_definition(av->vignette), before);
    }
    ALFVIG_delete(&av);
  }
}

// Without the module, or without library contents, nothing is asked and nothing changes.
TEST_F(SpotMasks, AMissingModuleOrNoContentsConvertsNothing) {
  OBJ* o = Rectangle(4, 4);
  ATTR* fill = OBJ_get_fillpaint(o);
  ALFVIG* av = LibraryMask(spot);
  ATTR_get_paint_ref(fill)->alpha_vignette = av;
  ALFVIG* plain = ALFVIG_new_empty();
  EXPECT_EQ(ALFVIG_flatten_library(o, nullptr, plain, 2), 0);
  ALFVIG_delete(&plain);
  EXPECT_EQ(probe->contexts, 0);
  const fs::path empty = fs::path(QX_TEST_TMP_DIR) / "spotmask_empty";
  fs::create_directories(empty);
  BLTINS_set_module_folder(empty.c_str());
  OBJ* before = VIG_get_library_definition(av->vignette);
  EXPECT_EQ(ALFVIG_flatten_library(o, fill, av, 2), 0);
  EXPECT_EQ(DOC_flatten_spot_alpha_masks(doc, 2), 0);
  EXPECT_EQ(MaskOf(ATTR_get_paint_ref(OBJ_get_fillpaint(o))), av);
  EXPECT_EQ(VIG_get_library_definition(av->vignette), before);
  EXPECT_EQ(probe->contexts, 0);
}

// The walk over a document converts every mask of spot library contents, of fills, strokes and
// group references, on the pages and in the definitions, each on the attribute that holds it;
// masks of process inks are left alone. A second walk finds nothing left.
TEST_F(SpotMasks, TheDocumentWalkConvertsEachSpotMaskWhereItIs) {
  // Two fills, the second masked: the second takes the converted mask.
  OBJ* two = Rectangle(10, 10);
  ATTR* second_fill = FILLPAINT_new_with(SOLID_new_handle(gProcess, 0.5));
  OBJ_append_attribute(two, second_fill);
  ATTR_get_paint_ref(second_fill)->alpha_vignette = LibraryMask(spot);
  // A stroke with a masked paint.
  OBJ* stroked = Rectangle(6, 6);
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), SOLID_new_handle(gProcess, 1.0));
  ATTR_get_paint_ref(stroke)->alpha_vignette = LibraryMask(spot);
  OBJ_append_attribute(stroked, stroke);
  // A group whose group reference is masked.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(0, 0, 2, 2));
  OBJ_insert_last(group, CNTOBJ_new_rectangle(3, 0, 2, 2));
  OBJ_insert_last(Layer(), group);
  ASSERT_EQ(OBJ_add_group_ref(group), 1);
  group->group->alpha_vignette = LibraryMask(spot);
  // A mask of a process ink.
  OBJ* process = Rectangle(3, 3);
  ALFVIG* process_mask = LibraryMask(gProcess);
  ATTR_get_paint_ref(OBJ_get_fillpaint(process))->alpha_vignette = process_mask;
  // A form definition of the document whose contents carry a masked fill.
  OBJ* inner = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* inner_fill = FILLPAINT_new_with(SOLID_new_handle(gProcess, 1.0));
  ATTR_get_paint_ref(inner_fill)->alpha_vignette = LibraryMask(spot);
  OBJ_append_attribute(inner, inner_fill);
  OBJ* holder = COMBI_new();
  OBJ_insert_last(holder, inner);
  OBJ* form = FORMDEF_new(holder);
  LIBDEF_insert_for(form, doc);

  EXPECT_EQ(DOC_flatten_spot_alpha_masks(doc, 1), 1);
  EXPECT_EQ(probe->resolved, 4);
  ATTR* first = OBJ_get_fillpaint(two);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(MaskOf(ATTR_get_paint_ref(first)), nullptr);
  EXPECT_DOUBLE_EQ(SOLID_entry(ATTR_get_paint_ref(first->next)->paint->paint, 0)->tint, 0.5);
  auto converted = [&](const PAINTREF* r) {
    OBJ* contents = ContentsOf(r);
    return contents != nullptr && ALFVIG_library_has_spot_inks(MaskOf(r)) == 0;
  };
  EXPECT_TRUE(converted(ATTR_get_paint_ref(first->next)));
  EXPECT_TRUE(converted(ATTR_get_paint_ref(OBJ_get_strokepaint(stroked))));
  EXPECT_TRUE(ATTR_is_strokepaint(OBJ_get_strokepaint(stroked)));
  EXPECT_TRUE(converted(group->group));
  EXPECT_TRUE(converted(ATTR_get_paint_ref(OBJ_get_fillpaint(inner))));
  EXPECT_EQ(MaskOf(ATTR_get_paint_ref(OBJ_get_fillpaint(process))), process_mask);
  probe->resolved = 0;
  EXPECT_EQ(DOC_flatten_spot_alpha_masks(doc, 1), 0);
  EXPECT_EQ(probe->resolved, 0);
}

// A colour conversion over a whole document is one document-wide change for the proof window:
// bracketed once when it converts something, not at all when it converts nothing or walks a tree
// of its own; and nothing is called without the module.
TEST_F(SpotMasks, ADocumentConversionIsBracketedForTheProofWindow) {
  ProofWindowBound proof;
  ASSERT_TRUE(proof.bound);
  auto masked = [&] {
    OBJ* o = Rectangle(4, 4);
    ATTR_get_paint_ref(OBJ_get_fillpaint(o))->alpha_vignette = LibraryMask(spot);
    return o;
  };
  masked();
  masked();
  EXPECT_EQ(DOC_flatten_spot_alpha_masks(doc, 1), 1);
  EXPECT_EQ(proof.Calls(), "update_begin\nupdate_end\n") << "two masks, one bracket";
  EXPECT_EQ(DOC_flatten_spot_alpha_masks(doc, 1), 0);
  EXPECT_EQ(proof.Calls(), "") << "nothing left to convert";
  OBJ* tree = masked();
  EXPECT_EQ(DOC_flatten_spot_alpha_masks(tree, 1), 1);
  EXPECT_EQ(proof.Calls(), "") << "a tree is not the document";
  // A conversion the module refuses changes nothing.
  masked();
  probe->resolve = &Refuse;
  EXPECT_EQ(DOC_flatten_spot_alpha_masks(doc, 1), 0);
  EXPECT_EQ(proof.Calls(), "");
  // The replacement of an ink over the document, and over one object.
  OBJ_replace_ink(doc, gProcess, spot, 1);
  EXPECT_EQ(proof.Calls(), "update_begin\nupdate_end\n");
  OBJ_replace_ink(tree, spot, gProcess, 1);
  OBJ_replace_ink(doc, spot, spot, 1);
  EXPECT_EQ(proof.Calls(), "");
  // Without the module: the same conversion, no call.
  probe->resolve = &Convert;
  KRN_set_proof_mode(0);
  PROOFWIN_reset_for_tests(ProgramFolder().c_str());
  EXPECT_EQ(DOC_flatten_spot_alpha_masks(doc, 1), 1);
  OBJ_replace_ink(doc, gProcess, spot, 1);
  EXPECT_EQ(proof.Calls(), "");
}

// The fix-up on load runs the real conversion: documents below version 10 with the colour model
// of the maker's older software, versions 10 to 12 with library spot contents of book inks with
// the other model (simulation disallowed, so not forced, while it runs).
TEST_F(SpotMasks, TheFixUpOnLoadConvertsThroughTheModule) {
  static INKBOOK book{nullptr, "Mask Book"};
  struct Case {
    int version;
    const char* model;
    int forced;
  };
  for (const Case& c : {Case{5, "colortranslationmodel 2 SoftMaskBlackBrenvo7", 1},
                        Case{11, "colortranslationmodel 2 SoftMaskBlackPDF", 0}}) {
    SCOPED_TRACE(c.version);
    probe->options.clear();
    spot->book = &book;
    OBJ* o = Rectangle(8, 8);
    ATTR_get_paint_ref(OBJ_get_fillpaint(o))->alpha_vignette = LibraryMask(spot);
    const DOC_FILE_HEADER h{1, c.version, 0};
    DOC_set_file_header(doc, &h);
    EXPECT_EQ(DOC_fix_spot_masks_on_load(doc), 1);
    EXPECT_EQ(probe->options.size(), 10u);
    EXPECT_NE(std::find(probe->options.begin(), probe->options.end(), c.model), probe->options.end());
    EXPECT_EQ(gGiven.forced, c.forced);
    EXPECT_EQ(ALFVIG_library_has_spot_inks(MaskOf(ATTR_get_paint_ref(OBJ_get_fillpaint(o)))), 0);
    DOC_set_file_header(doc, nullptr);
    OBJ_remove_and_delete(o);
    spot->book = nullptr;
  }
}

}  // namespace
