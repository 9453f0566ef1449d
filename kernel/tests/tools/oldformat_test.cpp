// The old-format compatibility check, the packaging-customer mode and the spot-mask fix-up.
#include "tools/oldformat.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "document/iooptions.h"
#include "document/iotools.h"
#include "reuse/qx_messages.h"
#include "document_test_util.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/cmbobj.h"
#include "model/quor_docobj.h"
#include "tools/cocosfm.h"
#include "tools/ctlist.h"
#include "tools/solid.h"

namespace {

std::vector<int> gFlattened;
int Flatten(OBJ*, int mode) {
  gFlattened.push_back(mode);
  return 1;
}

class OldFormat : public DocumentTest {
 protected:
  void TearDown() override {
    DOC_set_file_header(doc, nullptr);
    DOC_set_creator(doc, nullptr);
    DOC_set_spot_mask_flattener(nullptr);
    DocumentTest::TearDown();
  }
  INK* Ink(const char* name) {
    INK* ink = INK_create(nullptr, name);
    return INKDB_register(&ink);
  }
  // A rectangle with a SOLID fill of the ink at the tint, its paint reference's flags and
  // opacity as given.
  ATTR* Filled(INK* ink, double tint, std::uint32_t flags, float opacity) {
    OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
    PAINT* solid = SOLID_new();
    SOLID_add_ink(solid, ink, tint);
    PAINT_HANDLE* h = PAI_handle_new(solid);
    ATTR* fill = FILLPAINT_new_with(h);
    PAINTREF* r = ATTR_get_paint_ref(fill);
    r->flags |= flags;
    r->opacity = opacity;
    OBJ_append_attribute(box, fill);
    OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), box);
    return fill;
  }
  void Clear() { OBJ_delete_children(PAGE_current_layer(DOC_get_current_page(doc))); }
};

}  // namespace

TEST_F(OldFormat, CtDefinitionsByKindAndExtension) {
  struct Case {
    int kind;
    const char* file;
    int compatible;
  };
  for (const Case& c : {Case{7, "/x/line.LP", 1}, Case{7, "/x/line.lp", 1}, Case{7, "/x/line.tif", 0}, Case{6, "", 0},
                        Case{4, "/x/image.ct", 1}}) {
    OBJ* def = CTDEF_new();
    CTDEF_of(def)->storage_kind = c.kind;
    std::strcpy(CTDEF_of(def)->file_name, c.file);
    CTLIST_add_to_document(def, doc);
    EXPECT_EQ(GRS_old_format_compatible(), c.compatible) << c.kind << " " << c.file;
    OBJ_unlink(def);
    OBJ_delete(&def);
  }
}

// An opaque attribute with paint-mode code 6 (overprint) is compatible, a transparent one is
// not; an overprinting fill with an ink at tint 0 is not.
TEST_F(OldFormat, PaintModesTransparencyAndZeroTints) {
  INK* spot = Ink("Spot A");
  struct Case {
    double tint;
    std::uint32_t flags;
    float opacity;
    int compatible;
  };
  for (const Case& c : {Case{0.5, PAINTREF_OVERPRINT, 1.0f, 1}, Case{0.5, PAINTREF_OVERPRINT, 0.5f, 0},
                        Case{0.0, PAINTREF_OVERPRINT, 1.0f, 0}, Case{0.0, 0, 1.0f, 1}, Case{0.5, 0, 0.5f, 1}}) {
    Filled(spot, c.tint, c.flags, c.opacity);
    EXPECT_EQ(GRS_old_format_compatible(), c.compatible) << c.tint << " " << c.flags << " " << c.opacity;
    Clear();
  }
}

// An ink named "p0053" in lower case switches the packaging-customer mode on.
TEST_F(OldFormat, CustomerModeFromTheInkNames) {
  EXPECT_EQ(DOC_is_customer_mode(), 0);
  Ink("P0054");
  EXPECT_EQ(DOC_is_customer_mode(), 0);
  Ink("p0053");
  EXPECT_EQ(DOC_is_customer_mode(), 1);
}

// The fix-up by header, producer and version: below 10 everything is flattened (mode 2); 12
// with the extension flag and above 12 nothing; 10 to 12 only documents with library spot
// contents; other producers' documents never.
TEST_F(OldFormat, SpotMasksAreFixedByVersionAndProducer) {
  DOC_set_spot_mask_flattener(&Flatten);
  struct Case {
    bool header;
    int valid, version, extension;
    const char* creator;
    int result;
    std::vector<int> flattened;
  };
  const Case cases[] = {
      {false, 1, 5, 0, nullptr, 0, {}},         {true, 0, 5, 0, nullptr, 0, {}},
      {true, 1, 5, 0, nullptr, 1, {2}},         {true, 1, 9, 0, "Vorn Suite 9", 1, {2}},
      {true, 1, 11, 0, "Another Maker", 0, {}}, {true, 1, 12, 1, nullptr, 0, {}},
      {true, 1, 13, 0, nullptr, 0, {}},         {true, 1, 11, 0, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    gFlattened.clear();
    const DOC_FILE_HEADER h{c.valid, c.version, c.extension};
    DOC_set_file_header(doc, c.header ? &h : nullptr);
    DOC_set_creator(doc, c.creator);
    EXPECT_EQ(DOC_fix_spot_masks_on_load(doc), c.result) << c.version << " " << (c.creator ? c.creator : "-");
    EXPECT_EQ(gFlattened, c.flattened) << c.version;
  }
}

// The text rule: runs that are all the attribute's own pass (even over a zero-tint overprint);
// a run's own paint mode must be one the old format holds, overprint (6) only on an opaque
// attribute and never with a zero-tint ink; a run equal to the one before is looked at once.
TEST_F(OldFormat, TextsAreJudgedByTheirRuns) {
  INK* spot = Ink("Spot T");
  PAINT* zero = SOLID_new();
  SOLID_add_ink(zero, spot, 0.0);
  PAINT_HANDLE* zero_tint = PAI_handle_new(zero);
  struct Run {
    bool zero_paint;
    int code;
  };
  struct Case {
    double tint;     // the attribute's ink tint
    float opacity;   // the attribute's opacity
    bool overprint;  // the attribute overprints
    std::vector<Run> runs;
    int compatible;
  };
  const Case cases[] = {
      {0.0, 1.0f, true, {{false, -1}, {false, -1}}, 1},  // the attribute's own runs only
      {0.5, 1.0f, false, {{false, 6}}, 1},               // overprint run on an opaque attribute
      {0.5, 0.5f, false, {{false, 6}}, 0},               // ... on a transparent one
      {0.5, 1.0f, false, {{false, 12}}, 0},              // a blend mode the old format lacks
      {0.5, 1.0f, false, {{true, 6}}, 0},                // overprint of a zero-tint ink
      {0.5, 1.0f, false, {{true, 4}, {true, 4}}, 1},     // normal paint of it
      {0.0, 1.0f, true, {{false, -1}, {false, 4}}, 0},   // the attribute's zero-tint overprint
  };
  int i = 0;
  for (const Case& c : cases) {
    OBJ* text = CTXT_new();
    for (const Run& r : c.runs) {
      TXT_ITEM item{};
      item.font = 1;
      item.code = 'A';
      item.reserved = 1.0f;
      item.paint = r.zero_paint ? zero_tint : nullptr;
      item.blend = r.code;
      CTXT_add_item(text, &item);
    }
    PAINT* solid = SOLID_new();
    SOLID_add_ink(solid, spot, c.tint);
    ATTR* fill = FILLPAINT_new_with(PAI_handle_new(solid));
    PAINTREF* ref = ATTR_get_paint_ref(fill);
    ref->opacity = c.opacity;
    if (c.overprint) ref->flags |= PAINTREF_OVERPRINT;
    OBJ_append_attribute(text, fill);
    OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), text);
    EXPECT_EQ(GRS_old_format_compatible(), c.compatible) << "case " << i;
    Clear();
    ++i;
  }
  PAI_handle_delete(&zero_tint);
}

namespace {
int gDisallowDuringFlatten = -1;
int FlattenAndNote(OBJ*, int mode) {
  gFlattened.push_back(mode);
  const int during = COCOSFM_set_disallow_cmyk_simulation(1);
  COCOSFM_set_disallow_cmyk_simulation(during);
  gDisallowDuringFlatten = during;
  return 1;
}
}  // namespace

// Versions 10 to 12 of the maker's software: a library-content vignette that uses a spot ink
// of a book has its masks flattened (mode 1) without CMYK simulation, the previous setting
// restored; a book-less spot ink or the packaging-customer mode leaves the document alone.
TEST_F(OldFormat, LibrarySpotContentsOfVersionsTenToTwelveAreFlattened) {
  DOC_set_spot_mask_flattener(&FlattenAndNote);
  static INKBOOK book{nullptr, "Test Book"};
  INK* spot = Ink("Spot L");
  ATTR* fill = Filled(Ink("Cyan L"), 0.5, 0, 1.0f);
  ALFVIG* av = ALFVIG_new_empty();
  if (!av->vignette) av->vignette = VIG_new();
  av->vignette->VigGeoType = 22;
  OBJ* contents = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_append_attribute(contents, FILLPAINT_new_with(SOLID_new_handle(spot, 1.0)));
  av->vignette->definition = contents;
  ATTR_get_paint_ref(fill)->alpha_vignette = av;
  const DOC_FILE_HEADER h{1, 11, 0};
  DOC_set_file_header(doc, &h);
  struct Case {
    bool book;
    const char* customer_ink;
    int result;
    std::vector<int> flattened;
  };
  for (const Case& c : {Case{false, nullptr, 0, {}}, Case{true, nullptr, 1, {1}}, Case{true, "P0014", 0, {}}}) {
    spot->book = c.book ? &book : nullptr;
    if (c.customer_ink) Ink(c.customer_ink);
    EXPECT_EQ(DOC_uses_library_spot_content(doc), c.book ? 1 : 0);
    gFlattened.clear();
    gDisallowDuringFlatten = -1;
    const int before = COCOSFM_set_disallow_cmyk_simulation(0);
    EXPECT_EQ(DOC_fix_spot_masks_on_load(doc), c.result) << c.book;
    EXPECT_EQ(gFlattened, c.flattened);
    if (c.result) {
      EXPECT_EQ(gDisallowDuringFlatten, 1);
    }
    EXPECT_EQ(COCOSFM_set_disallow_cmyk_simulation(before), 0);
  }
  spot->book = nullptr;
  av->vignette->definition = nullptr;
  OBJ_delete(&contents);
}

// Object rules: a group whose group reference is transparent, a pen that scales, a pattern
// of kind 8 over contour contents; a pen that only turns is held by the old format.
TEST_F(OldFormat, GroupsPensAndPatternsOfTheObjects) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  struct Case {
    const char* name;
    int kind;  // 0 group, 1 pen, 2 pattern
    double pen[6];
    int compatible;
  };
  const Case cases[] = {
      {"transparent group", 0, {}, 0},
      {"anisotropic pen", 1, {0, 0, 2, 0, 0, 1}, 0},
      {"quarter-turn pen", 1, {5, 5, 0, 1, -1, 0}, 1},
      {"pattern of kind 8", 2, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* pattern = nullptr;
    if (c.kind == 0) {
      OBJ* group = COMBI_new();
      OBJ_insert_last(group, CNTOBJ_new_rectangle(0, 0, 1, 1));
      group->group = PAINTREF_new();
      group->group->opacity = 0.5f;
      OBJ_insert_last(layer, group);
    } else if (c.kind == 1) {
      OBJ* box = CNTOBJ_new_rectangle(0, 0, 1, 1);
      ATTR* stroke = STROKEPAINT_new();
      STROKE* s = static_cast<STROKE*>(ATTR_get_stroke(stroke));
      s->matrix = MAT_copy(c.pen);
      OBJ_append_attribute(box, stroke);
      OBJ_insert_last(layer, box);
    } else {
      pattern = PATDEF_new();
      PATDEF_set_contents(pattern, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
      PATDEF_of(pattern)->kind = 8;
      OBJ* box = CNTOBJ_new_rectangle(0, 0, 1, 1);
      ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(Ink("Spot P"), 0.5));
      ATTR_set_definition(fill, pattern);
      OBJ_append_attribute(box, fill);
      OBJ_insert_last(layer, box);
    }
    EXPECT_EQ(GRS_old_format_compatible(), c.compatible);
    Clear();
    if (pattern) OBJ_delete(&pattern);
  }
}

// The end of a successful load runs the fix-up over the header the loader recorded; a failed
// load does not.
std::string gInfo;
void CollectInfo(int32_t, const char* format, va_list) {
  gInfo += format;
  gInfo += "\n";
}
int FlattenNothing(OBJ*, int mode) {
  gFlattened.push_back(mode);
  return 0;
}

// A load ends with the fix-up and says when it converted masks, a failed one too (what was read
// is kept); a load that places a document (object mode 4) leaves the masks alone.
TEST_F(OldFormat, TheLoadEndRunsTheFixUp) {
  struct Case {
    int result, obj_mode;
    DOC_FLATTEN_FN flatten;
    std::vector<int> flattened;
    bool reported;
  };
  const Case cases[] = {
      {1, 0, &Flatten, {2}, true},
      {1, 0, &FlattenNothing, {2}, false},
      {1, 4, &Flatten, {}, false},
      {0, 0, &Flatten, {2}, true},
  };
  QX_PushMessageHandler(&CollectInfo);
  for (const Case& c : cases) {
    DOC_set_spot_mask_flattener(c.flatten);
    gFlattened.clear();
    gInfo.clear();
    ASSERT_EQ(IO_begin_load_document("old.grs"), 1);
    IO_set_load_option("QUOR_OBJ_MODE", 0, &c.obj_mode);
    const DOC_FILE_HEADER h{1, 5, 0};
    DOC_set_file_header(doc, &h);
    EXPECT_EQ(IO_load_document(c.result), c.result);
    EXPECT_EQ(gFlattened, c.flattened) << c.result << " " << c.obj_mode;
    EXPECT_EQ(gInfo.find("Converted VNX5 Softmask with SpotColor") != std::string::npos, c.reported) << gInfo;
    DOC_set_file_header(doc, nullptr);
  }
  QX_PopMessageHandler(&CollectInfo);
}

// CT objects: the definition must be the document's; one flagged 1 and 8 may not be painted in
// overprint (mode 0 with overprint).
TEST_F(OldFormat, CtObjectsByTheirDefinitionAndPaintMode) {
  struct Case {
    const char* name;
    bool in_document;
    std::uint32_t def_flags;
    bool overprint;
    int compatible;
  };
  const Case cases[] = {
      {"the document's", true, 0, false, 1},
      {"a foreign definition", false, 0, false, 0},
      {"flags 1 and 8 in overprint", true, 0x9, true, 0},
      {"flags 1 and 8 plain", true, 0x9, false, 1},
      {"flag 1 in overprint", true, 0x1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* def = CTDEF_new();
    CTDEF_of(def)->storage_kind = 4;
    std::strcpy(CTDEF_of(def)->file_name, "/x/image.ct");
    CTDEF_of(def)->flags = c.def_flags;
    if (c.in_document) CTLIST_add_to_document(def, doc);
    const LWQ_TMatrix identity{};
    OBJ* ct = CTOBJ_new(&identity, def);
    ATTR* fill = FILLPAINT_new_with(SOLID_new_handle(Ink("Spot C"), 0.5));
    if (c.overprint) ATTR_get_paint_ref(fill)->flags |= PAINTREF_OVERPRINT;
    OBJ_append_attribute(ct, fill);
    OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), ct);
    EXPECT_EQ(GRS_old_format_compatible(), c.compatible);
    // The CT object's reference was the last one of a foreign definition, which goes with it;
    // the document's list keeps its own.
    Clear();
    if (c.in_document) {
      OBJ_unlink(def);
      OBJ_delete(&def);
    }
  }
}

namespace {

// The vignettes of an attribute include that of its alpha vignette: a soft mask of library
// contents on a transparent attribute, or a soft-mask geometry that is not a similarity, is more
// than the old format holds; a text without characters has nothing it writes.
TEST_F(OldFormat, AlphaVignettesAndEmptyTexts) {
  INK* spot = Ink("Spot A");
  struct Case {
    const char* name;
    int type;
    LWQ_FPoint p1, p2;  // the frame's edges from (0, 0)
    int compatible;
  };
  const Case cases[] = {
      {"library contents", 22, {1, 0}, {0, 1}, 0},
      {"type 9, turned and scaled evenly", 9, {2, 1}, {-1, 2}, 1},
      {"type 9, sheared", 9, {2, 0}, {1, 1}, 0},
      {"type 7, mirrored", 7, {1, 0}, {0, -1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ATTR* fill = Filled(spot, 0.5, 0, 0.5f);  // transparent
    ALFVIG* av = ALFVIG_new_empty();
    av->vignette->VigGeoType = c.type;
    av->vignette->p[0] = LWQ_FPoint{0, 0};
    av->vignette->p[1] = c.p1;
    av->vignette->p[2] = c.p2;
    ATTR_get_paint_ref(fill)->alpha_vignette = av;
    EXPECT_EQ(GRS_old_format_compatible(), c.compatible);
    Clear();
  }
  OBJ* text = CTXT_new();
  OBJ_append_attribute(text, FILLPAINT_new_with(SOLID_new_handle(spot, 1.0)));
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), text);
  EXPECT_EQ(GRS_old_format_compatible(), 0);
  TXT_ITEM item{};
  item.font = 1;
  item.code = 'A';
  item.reserved = 1.0f;
  item.blend = -1;
  CTXT_add_item(text, &item);
  EXPECT_EQ(GRS_old_format_compatible(), 1);
  Clear();
}

}  // namespace
