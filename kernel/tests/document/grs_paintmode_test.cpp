// Old paint modes of native files: what the fills, strokes and CT objects of each format
// version read back as (blend byte, overprint, opacity, paint), the opaque painting of the
// modes other than 0 and 4 before version 410, the knock-out modes 1, 2 and 3, the writer's
// "QUOROLDSTUFFWRITER" override; internal images of CT definitions carried as CT images of the
// file; and the inks of CT files. Documents are written by the real writer, hand-made files by
// the writer's record calls, and both read by the real reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "model/cntobj.h"
#include "containers/kheap.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "document/ctogrs.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/iotools.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "compositing/ict.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "document/settings.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_icoltable.h"
#include "libgro/grodispatch.h"
#include "gro_record_reader.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "tools/solid.h"
#include "model/vigpai.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "tcms_base.h"
#include "kernel_test_util.h"
#include "grs_test_util.h"
#include "grs_handmade_util.h"

namespace fs = std::filesystem;

namespace {

class GrsPaintModes : public ::testing::Test, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grspm-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    msg_set_callback(&Collect);
    QX_PushMessageHandler(&CollectMessage);
    gOut.clear();
    gMessages.clear();
    GRS_reset_write_options();
    GRS_reset_read_options();
    GRS_register_readers();
  }
  void TearDown() override {
    QX_PopMessageHandler(&CollectMessage);
    EXPECT_EQ(grs_context_depth(), 0);
    CloseKernelAndRemove(folder);
  }
};

// GRS_SEED_FOLDER keeps a written file (the seeds of the fuzz target come from there).

PAINT* SolidOf(INK* ink, double tint) {
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, ink, tint);
  return p;
}

// A paint attribute of the paint with the blend byte, overprint and opacity.
ATTR* Painted(bool stroke, PAINT* paint, uint32_t blend, bool overprint, float opacity = 1.0f) {
  ATTR* a = stroke ? STROKEPAINT_new() : FILLPAINT_new_with(OwnPaint(paint));
  PAINTREF* ref = ATTR_get_paint_ref(a);
  if (stroke) ref->paint = OwnPaint(paint);
  ref->flags = (ref->flags & ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) | blend |
               (overprint ? static_cast<uint32_t>(PAINTREF_OVERPRINT) : 0u);
  ref->opacity = opacity;
  return a;
}

OBJ* Layer() { return PAGE_current_layer(DOC_get_current_page(KRN_current_document())); }

OBJ* Box(double x, ATTR* attribute) {
  OBJ* box = CNTOBJ_new_rectangle(x, 10, 8, 8);
  OBJ_append_attribute(box, attribute);
  OBJ_insert_last(Layer(), box);
  return box;
}

// A CT definition of a file that is not there (the values its CT_INFO would give).
OBJ* MissingCt(const char* name, bool extra_channel) {
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, name);
  CTDEF* d = CTDEF_of(def);
  d->resolution = 254000;
  d->vsize = 100000;
  d->hsize = 80000;
  d->rows = 100;
  d->columns = 80;
  d->colour_mode = 4;
  d->storage_kind = 4;
  d->ref_y = 10;
  if (extra_channel) d->flags |= 0x8;
  return def;
}

OBJ* PlaceCt(OBJ* def, ATTR* attribute) {
  LWQ_TMatrix place;
  place.tx = 40;
  OBJ* ct = CTOBJ_new(&place, def);
  if (attribute) OBJ_append_attribute(ct, attribute);
  OBJ_insert_last(Layer(), ct);
  return ct;
}

std::vector<OBJ*> Objects() {
  std::vector<OBJ*> out;
  for (OBJ* o = Layer()->first_child; o; o = o->next) out.push_back(o);
  return out;
}
// The objects of a hand-made file in the order of its sections (the layer's last object is
// its first section: the writer writes a layer's objects from the top down).
std::vector<OBJ*> SectionOrder() {
  std::vector<OBJ*> out = Objects();
  std::reverse(out.begin(), out.end());
  return out;
}

// Blend byte, overprint and opacity of the first paint attribute of an object.
struct Paint {
  int blend;
  bool overprint;
  float opacity;
};
Paint PaintOf(OBJ* o) {
  for (ATTR* a = o ? o->attributes : nullptr; a; a = a->next)
    if (const PAINTREF* r = ATTR_get_paint_ref(a))
      return Paint{static_cast<int>(r->flags & PAINTREF_BLEND_MASK), (r->flags & PAINTREF_OVERPRINT) != 0, r->opacity};
  return Paint{-1, false, -1};
}
const PAINTREF* RefOf(OBJ* o) {
  for (ATTR* a = o ? o->attributes : nullptr; a; a = a->next)
    if (const PAINTREF* r = ATTR_get_paint_ref(a)) return r;
  return nullptr;
}
PAINT_HANDLE* SlotOf(const PAINTREF* r) {
  PAINT_HANDLE* h = r ? r->paint : nullptr;
  return h && h->paint && h->paint->mother ? h->paint->mother : h;
}
bool IsNil(const PAINTREF* r) { return SlotOf(r) == PTB_get_nil_paint(); }

// One page with one layer holding what objects writes.
void Page(const std::function<void()>& objects) {
  grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
  grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
  grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
  objects();
  grs_close(kGRS_LAYER_OBJECT);
  grs_close(kGRS_PAGE_OBJECT);
  grs_close(kGRS_DOCUMENT_OBJECT);
}

// A closed square contour object with a fill whose ATTR_PAINT has the arguments given.
void Square(double at, std::vector<int32_t> paint, int section = kGRS_FILL_ATTRIBUTE) {
  grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
  const int32_t head[2] = {4, 0};
  grs_cntr_field(30, 2, head);
  grs_cntr_moveto(at, 10);
  grs_cntr_lineto(at, 0);
  grs_cntr_lineto(at + 10, 0);
  grs_cntr_lineto(at + 10, 10);
  grs_cntr_closepath();
  grs_open(section, 0);
  grs_field_array(250, static_cast<int>(paint.size()), paint.data());
  grs_close(section);
  grs_close(kGRS_CONTOUR_OBJECT);
}

}  // namespace

// Each version writes and reads back the painting an old file can hold: normal (mode 0),
// opaque (4) and overprinting (6) fills in every version, a stroke of blend byte 2 (mode 7)
// from 200, a blend byte with overprint (no old mode) as normal painting before 400, and an
// overprinting CT object. Writing, reading and writing again gives the same bytes and dumps.
TEST_F(GrsPaintModes, FillsStrokesAndCtObjectsReadBackTheirModeInEveryVersion) {
  INK* spot = RegisteredInk("Mode Spot", nullptr);
  Box(0, Painted(false, SolidOf(spot, 1.0), 1, false));
  Box(10, Painted(false, SolidOf(spot, 0.5), 0, false));
  Box(20, Painted(false, SolidOf(spot, 0.25), 0, true));
  Box(30, Painted(true, SolidOf(spot, 0.75), 2, false));
  Box(40, Painted(false, SolidOf(spot, 0.6), 5, true));
  PlaceCt(MissingCt("/nonexistent/modes.ct", false), Painted(false, SolidOf(spot, 1.0), 0, true));
  const std::string original = WriteAt(Path("original.grs"), 500);

  struct Expected {
    int blend;
    bool overprint;
  };
  for (int version : {500, 410, 400, 320, 310, 300, 210, 200, 150, 108, 100}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(GRS_read_file(original.c_str(), 1), 1) << gMessages;
    const std::string a = WriteAt(Path("a.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    const bool v500 = version >= 400;  // 400 and 410 write version 500 files
    const std::vector<Expected> expected = {
        {1, false}, {0, false}, {0, true}, {version >= 200 ? 2 : 1, false}, {v500 ? 5 : 1, v500}, {0, true},
    };
    const std::vector<OBJ*> objects = Objects();
    ASSERT_EQ(objects.size(), expected.size());
    for (size_t i = 0; i < objects.size(); ++i) {
      SCOPED_TRACE(i);
      const Paint p = PaintOf(objects[i]);
      EXPECT_EQ(p.blend, expected[i].blend);
      EXPECT_EQ(p.overprint, expected[i].overprint);
      EXPECT_FLOAT_EQ(p.opacity, 1.0f);
      // Nothing of the reader's bookkeeping stays on the attributes.
      for (ATTR* at = objects[i]->attributes; at; at = at->next) {
        EXPECT_EQ(ATTR_sub_attributes(at), nullptr);
        EXPECT_EQ(GRS_old_paint_mode(at), -1);
      }
    }
    EXPECT_TRUE(OBJ_is_ctobj(objects.back()));
    const std::string first = Dump();
    const std::string b = WriteAt(Path("b.grs"), version);
    // Below 200 the first write's drawing records show the blends the document had (a stroke
    // of blend byte 2 as mode 7), which the attribute fields of those versions cannot hold:
    // read back they are what the file holds, and from then on every write is the same.
    if (version < 200) {
      ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
      EXPECT_EQ(Dump(), first);
      const std::string c = WriteAt(Path("c.grs"), version);
      EXPECT_TRUE(Bytes(b) == Bytes(c)) << "the third write differs";
    } else {
      EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
    }
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
    EXPECT_EQ(gMessages.find("UNREGISTERED GRS PAINT"), std::string::npos) << gMessages;
  }
}

// The drawing records give each painting the old mode of its blend byte and overprint bit at
// every version, files below 200 too: normal 4, overprint 6, blend byte 1 mode 0; and an
// object's writer tag gives its own mode (7 on a normal fill).
TEST_F(GrsPaintModes, TheDrawingsPaintModesFollowOneRuleAtEveryVersion) {
  INK* spot = RegisteredInk("Rule Spot", nullptr);
  Box(0, Painted(false, SolidOf(spot, 1.0), 0, false));
  Box(10, Painted(false, SolidOf(spot, 1.0), 0, true));
  Box(20, Painted(false, SolidOf(spot, 1.0), 1, false));
  OBJ* tagged = Box(30, Painted(false, SolidOf(spot, 1.0), 0, false));
  TAG_new_int(tagged, "QUOROLDSTUFFWRITER", "PMode", 7);
  for (int version : {150, 108, 200, 320}) {
    SCOPED_TRACE(version);
    const std::string file = WriteAt(Path("rule.grs"), version);
    ReadRecords(file);
    std::vector<int> modes;
    for (std::size_t i = 0; i < gCommands.size(); ++i)
      if (gCommands[i] == kGRO_c_pmode) modes.push_back(ArgOf(i, 0));
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    EXPECT_EQ(modes, (std::vector<int>{0, 4, 6, 7}));
  }
}

// Before version 410 a mode other than 0 and 4 paints opaquely: an overprinting fill at half
// opacity reads as opaque, an opaque (4) or normal (0) one keeps its opacity, and a CT object
// overprinting an image with an extra channel gets a copy of its definition that masks with
// it (FA1). From 410 the opacity stays. Read once, such a document round-trips unchanged.
TEST_F(GrsPaintModes, BeforeVersion410OldModesPaintOpaquely) {
  INK* spot = RegisteredInk("Opaque Spot", nullptr);
  Box(0, Painted(false, SolidOf(spot, 1.0), 0, true, 0.5f));
  Box(10, Painted(false, SolidOf(spot, 1.0), 0, false, 0.5f));
  Box(20, Painted(false, SolidOf(spot, 1.0), 1, false, 0.5f));
  OBJ* def = MissingCt("/nonexistent/alpha.ct", true);
  PlaceCt(def, Painted(false, SolidOf(spot, 1.0), 0, true));
  PlaceCt(def, Painted(false, SolidOf(spot, 1.0), 0, true));
  const std::string original = WriteAt(Path("original.grs"), 500);
  for (int version : {500, 320, 200, 150, 100}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(GRS_read_file(original.c_str(), 1), 1) << gMessages;
    const std::string a = WriteAt(Path("a.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    std::vector<OBJ*> objects = Objects();
    ASSERT_EQ(objects.size(), 5u);
    const bool old = version < 410;
    EXPECT_FLOAT_EQ(PaintOf(objects[0]).opacity, old ? 1.0f : 0.5f);
    EXPECT_TRUE(PaintOf(objects[0]).overprint);
    EXPECT_FLOAT_EQ(PaintOf(objects[1]).opacity, 0.5f);
    EXPECT_FLOAT_EQ(PaintOf(objects[2]).opacity, 0.5f);
    OBJ* first_def = CTOBJ_of(objects[3])->definition;
    ASSERT_NE(first_def, nullptr);
    EXPECT_EQ((CTDEF_of(first_def)->flags & 0x1) != 0, old);
    EXPECT_TRUE(CTDEF_of(first_def)->flags & 0x8);
    EXPECT_STREQ(CTDEF_of(first_def)->file_name, "/nonexistent/alpha.ct");
    EXPECT_EQ(CTDEF_of(first_def)->rows, 100);
    // Both objects of the definition share the one copy.
    EXPECT_EQ(CTOBJ_of(objects[4])->definition, first_def);
    // Read once, the document is what the old file paints: it round-trips unchanged.
    const std::string first = Dump();
    const std::string b = WriteAt(Path("b.grs"), version);
    if (!old) {
      EXPECT_TRUE(Bytes(a) == Bytes(b));
    }
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    if (!old) {
      EXPECT_EQ(Dump(), first);
    }
    const std::string second = Dump();
    const std::string c = WriteAt(Path("c.grs"), version);
    EXPECT_TRUE(Bytes(b) == Bytes(c)) << "the third write differs";
    ASSERT_EQ(GRS_read_file(c.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), second);
  }

  // The limit is the file's version: 400 paints opaquely, 410 keeps the opacity.
  for (int version : {400, 409, 410}) {
    SCOPED_TRACE(version);
    HandMade(Path("h.grs"), version, [] {
      InksAndPaints();
      Page([] {
        Square(0, {3, 6, 100});
        Square(20, {3, 2, 100});
        Square(40, {3, 4, 100});
      });
    });
    ASSERT_EQ(GRS_read_file(Path("h.grs").c_str(), 1), 1) << gMessages;
    std::vector<OBJ*> objects = SectionOrder();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_FLOAT_EQ(PaintOf(objects[0]).opacity, version < 410 ? 1.0f : 0.5f);
    EXPECT_FLOAT_EQ(PaintOf(objects[1]).opacity, version < 410 ? 1.0f : 0.5f);
    EXPECT_FLOAT_EQ(PaintOf(objects[2]).opacity, 0.5f);
  }
}

// Hand-made files: mode 1 paints a SOLID of the paint's inks at 0 with overprint (one such
// paint for each paint of the file), modes 2 and 3 the knock-out paint (the nil paint) with and
// without overprint; 5 is none of the modes (0); below 200 the blend flag and the overprint.
TEST_F(GrsPaintModes, KnockOutModesTakeTheirPaintsAndOldRecordsReadAsTheFormatSays) {
  HandMade(Path("m320.grs"), 320, [] {
    InksAndPaints();
    Page([] {
      Square(0, {2, 1, 200});
      Square(20, {3, 1, 200});
      Square(40, {2, 1, 200}, kGRS_STROKE_ATTRIBUTE);
      Square(60, {2, 2, 100});
      Square(80, {2, 3, 200});
      Square(100, {3, 5, 100});
      Square(120, {2, 7, 200});
      Square(140, {2, 6, 200});
    });
  });
  KeepSeed(Path("m320.grs"), "paint_modes_v320.grs");
  ASSERT_EQ(GRS_read_file(Path("m320.grs").c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> o = SectionOrder();
  ASSERT_EQ(o.size(), 8u);
  for (int i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    const PAINTREF* r = RefOf(o[static_cast<size_t>(i)]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags & PAINTREF_BLEND_MASK, 0u);
    EXPECT_TRUE(r->flags & PAINTREF_OVERPRINT);
    PAINT* p = r->paint ? r->paint->paint : nullptr;
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(PAI_is_solid(p));
    ASSERT_EQ(SOLID_ink_count(p), 1);
    EXPECT_STREQ(SOLID_entry(p, 0)->ink->name, "Hand Ink");
    EXPECT_EQ(SOLID_entry(p, 0)->tint, 0.0);
  }
  // The same inks at 0 are one paint of the document's paint table.
  EXPECT_EQ(SlotOf(RefOf(o[0])), SlotOf(RefOf(o[1])));
  EXPECT_EQ(SlotOf(RefOf(o[0])), SlotOf(RefOf(o[2])));
  EXPECT_TRUE(IsNil(RefOf(o[3])));
  EXPECT_TRUE(PaintOf(o[3]).overprint);
  EXPECT_FLOAT_EQ(PaintOf(o[3]).opacity, 1.0f);  // mode 2 before 410: opaque
  EXPECT_TRUE(IsNil(RefOf(o[4])));
  EXPECT_FALSE(PaintOf(o[4]).overprint);
  EXPECT_EQ(PaintOf(o[4]).blend, 0);
  EXPECT_EQ(PaintOf(o[5]).blend, 1);  // 5 is mode 0
  EXPECT_FALSE(PaintOf(o[5]).overprint);
  EXPECT_FLOAT_EQ(PaintOf(o[5]).opacity, 0.5f);
  EXPECT_EQ(PaintOf(o[6]).blend, 2);
  EXPECT_FALSE(IsNil(RefOf(o[6])));
  EXPECT_EQ(PaintOf(o[7]).blend, 0);
  EXPECT_TRUE(PaintOf(o[7]).overprint);
  EXPECT_EQ(gMessages.find("UNREGISTERED"), std::string::npos) << gMessages;

  // Written again, the converted paints are the document's: the file round-trips.
  const std::string a = WriteAt(Path("a.grs"), 320);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  const std::string first = Dump();
  EXPECT_EQ(SOLID_entry(RefOf(SectionOrder()[0])->paint->paint, 0)->tint, 0.0);
  EXPECT_TRUE(IsNil(RefOf(SectionOrder()[3])));
  const std::string b = WriteAt(Path("b.grs"), 320);
  EXPECT_TRUE(Bytes(a) == Bytes(b));
  ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(Dump(), first);

  // The paint mode of plain GRO records that fill their object converts the same way: mode 2
  // of a version-320 file knocks out with overprint.
  HandMade(Path("x320.grs"), 320, [] {
    InksAndPaints();
    Page([] {
      grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
      const int32_t head[2] = {4, 0};
      grs_cntr_field(30, 2, head);
      grs_cntr_moveto(0, 10);
      grs_cntr_lineto(0, 0);
      grs_cntr_lineto(10, 0);
      grs_cntr_closepath();
      grs_open(kGRS_GRO_EXPANSION, 1, 2);
      const int32_t colour = 2, mode = 2;
      gro_univ(5, &colour, 1);
      gro_univ(10, &mode, 1);
      gro_univ(65, nullptr, 0);
      grs_close(kGRS_GRO_EXPANSION);
      grs_close(kGRS_CONTOUR_OBJECT);
    });
  });
  ASSERT_EQ(GRS_read_file(Path("x320.grs").c_str(), 1), 1) << gMessages;
  o = SectionOrder();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_TRUE(IsNil(RefOf(o[0])));
  EXPECT_TRUE(PaintOf(o[0]).overprint);
  for (ATTR* at = o[0]->attributes; at; at = at->next) {
    EXPECT_EQ(ATTR_sub_attributes(at), nullptr);
    EXPECT_EQ(GRS_old_paint_mode(at), -1);
  }

  // Below 200: blend flag 0 is opaque (4), with the overprint argument overprinting (6); a
  // blend flag is normal painting (0), or overprinting with a fourth argument.
  HandMade(Path("m150.grs"), 150, [] {
    InksAndPaints();
    Page([] {
      Square(0, {2, 0, 200});
      Square(20, {2, 0, 200, 1});
      Square(40, {2, 1, 200});
      Square(60, {2, 1, 200, 1});
    });
  });
  ASSERT_EQ(GRS_read_file(Path("m150.grs").c_str(), 1), 1) << gMessages;
  o = SectionOrder();
  ASSERT_EQ(o.size(), 4u);
  const int blends[4] = {0, 0, 1, 0};
  const bool overprints[4] = {false, true, false, true};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PaintOf(o[i]).blend, blends[i]);
    EXPECT_EQ(PaintOf(o[i]).overprint, overprints[i]);
    EXPECT_FALSE(IsNil(RefOf(o[i])));
  }
}

// A CT object of an old file: the first fill's mode 6 overprints, mode 1 overprints too (the
// image stays), an opaque fill keeps its opacity; a definition without an extra channel stays.
TEST_F(GrsPaintModes, CtObjectsOfOldFilesConvertTheirFillsAtTheirClose) {
  HandMade(Path("ct.grs"), 320, [] {
    InksAndPaints();
    grs_open(130, 5, 7, 0, 0, 0, 0);
    grs_field(137, 11, 254000, 100000, 80000, 100, 80, 4, 4, 4, 0, grs_to_units(10), 0);
    grs_put_string("/nonexistent/old.ct");
    grs_field(16, 0);
    grs_close(130);
    Page([] {
      for (int mode : {6, 1, 4}) {
        grs_open(107, 0);
        grs_field(10, 1, 7);
        grs_open(kGRS_FILL_ATTRIBUTE, 0);
        grs_field(250, 3, 3, mode, 100);
        grs_close(kGRS_FILL_ATTRIBUTE);
        grs_close(107);
      }
    });
  });
  ASSERT_EQ(GRS_read_file(Path("ct.grs").c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> o = SectionOrder();
  ASSERT_EQ(o.size(), 3u);
  for (OBJ* ct : o) ASSERT_TRUE(OBJ_is_ctobj(ct));
  EXPECT_TRUE(PaintOf(o[0]).overprint);
  EXPECT_FLOAT_EQ(PaintOf(o[0]).opacity, 1.0f);
  EXPECT_TRUE(PaintOf(o[1]).overprint);
  EXPECT_EQ(PaintOf(o[1]).blend, 0);
  EXPECT_FALSE(IsNil(RefOf(o[1])));
  EXPECT_FALSE(PaintOf(o[2]).overprint);
  EXPECT_FLOAT_EQ(PaintOf(o[2]).opacity, 0.5f);
  EXPECT_EQ(CTOBJ_of(o[0])->definition, CTOBJ_of(o[2])->definition);
  EXPECT_FALSE(CTDEF_of(CTOBJ_of(o[0])->definition)->flags & 0x1);
  for (OBJ* ct : o)
    for (ATTR* a = ct->attributes; a; a = a->next) EXPECT_EQ(GRS_old_paint_mode(a), -1);
}

// A "PMode" tag of key "QUOROLDSTUFFWRITER" on an object is the mode versions 200 to 499
// write for its paints (a value that is none of the modes writes 0); version 500 and the
// files below 200 write the painting itself. The tag travels with the object.
TEST_F(GrsPaintModes, TheWriterTagOverridesTheOldMode) {
  INK* spot = RegisteredInk("Tag Spot", nullptr);
  OBJ* seven = Box(0, Painted(false, SolidOf(spot, 1.0), 1, false));
  TAG_new_int(seven, "QUOROLDSTUFFWRITER", "PMode", 7);
  OBJ* four = Box(10, Painted(false, SolidOf(spot, 0.5), 0, true));
  TAG_new_int(four, "QUOROLDSTUFFWRITER", "PMode", 4);
  OBJ* five = Box(20, Painted(false, SolidOf(spot, 0.5), 0, true));
  TAG_new_int(five, "QUOROLDSTUFFWRITER", "PMode", 5);
  const std::string original = WriteAt(Path("original.grs"), 500);
  for (int version : {500, 320, 200, 150}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(GRS_read_file(original.c_str(), 1), 1) << gMessages;
    const std::string a = WriteAt(Path("a.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    std::vector<OBJ*> o = Objects();
    ASSERT_EQ(o.size(), 3u);
    const bool tagged = version >= 200 && version < 400;
    EXPECT_EQ(PaintOf(o[0]).blend, tagged ? 2 : 1);
    EXPECT_FALSE(PaintOf(o[0]).overprint);
    EXPECT_EQ(PaintOf(o[1]).blend, 0);
    EXPECT_EQ(PaintOf(o[1]).overprint, !tagged);
    EXPECT_EQ(PaintOf(o[2]).blend, tagged ? 1 : 0);
    EXPECT_EQ(PaintOf(o[2]).overprint, !tagged);
    const TAG* t = TAG_find(o[0], "QUOROLDSTUFFWRITER", "PMode");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value.integer, 7);
    const std::string first = Dump();
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b));
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
  }
}

// A CT definition over an internal image writes the image as a CT image of the file and names
// it by IMG; every version reads the same pixels, sizes and inks back, and round-trips.
TEST_F(GrsPaintModes, InternalImagesTravelAsCtImagesOfTheFile) {
  const int rows = 6, columns = 5;
  ICT_Image* grey = ICT_new(60000, 50000, 254000, rows, columns, 0, 8, nullptr, 1, 0);
  ICT_Image* cmyk = ICT_new(60000, 50000, 254000, rows, columns, 4, 8, nullptr, 1, 0);
  ASSERT_NE(grey, nullptr);
  ASSERT_NE(cmyk, nullptr);
  for (int y = 0; y < rows; ++y) {
    std::vector<uint8_t> g(columns), c(columns * 4);
    for (int x = 0; x < columns; ++x) g[static_cast<size_t>(x)] = static_cast<uint8_t>(y * 40 + x * 7);
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(y * 31 + static_cast<int>(i) * 9);
    ASSERT_TRUE(ICT_put_byte_line(grey, g.data(), y, 0, 0));
    ASSERT_TRUE(ICT_put_byte_line(cmyk, c.data(), y, 0, 0));
  }
  auto pixels = [](ICT_Image* image) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> row(static_cast<size_t>(ICT_get_width(image)) * static_cast<size_t>(ICT_get_planes(image)));
    for (int y = 0; y < ICT_get_height(image); ++y) {
      EXPECT_TRUE(ICT_get_byte_line(image, y, 0, 0, row.data()));
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  };
  const std::vector<uint8_t> grey_pixels = pixels(grey), cmyk_pixels = pixels(cmyk);
  OBJ* grey_def = CTDEF_new_from_image(grey);
  OBJ* cmyk_def = CTDEF_new_from_image(cmyk);
  ASSERT_NE(grey_def, nullptr);
  ASSERT_NE(cmyk_def, nullptr);
  PlaceCt(grey_def, nullptr);
  PlaceCt(grey_def, nullptr);
  PlaceCt(cmyk_def, nullptr);
  // The dumps name the definitions by default: names not written, given again on reading. A
  // load ends with every ink's display colour found, so the original's are found first.
  IO_update_ink_colours();
  const std::string original_dump = NamedDump();
  for (int version : {500, 410, 400, 320, 310, 300, 210, 200, 150, 108, 100}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    if (version == 500 || version == 200) KeepSeed(a, "internal_ct_v" + std::to_string(version) + ".grs");
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    std::vector<OBJ*> o = Objects();
    ASSERT_EQ(o.size(), 3u);
    OBJ* g = CTOBJ_of(o[0])->definition;
    OBJ* c = CTOBJ_of(o[2])->definition;
    ASSERT_NE(g, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CTOBJ_of(o[1])->definition, g);
    ASSERT_TRUE(CTDEF_is_internal(g));
    ASSERT_TRUE(CTDEF_is_internal(c));
    EXPECT_EQ(CTDEF_get_storage_kind(g), 6);
    EXPECT_EQ(CTDEF_get_rows(g), rows);
    EXPECT_EQ(CTDEF_get_columns(c), columns);
    EXPECT_EQ(CTDEF_get_colour_mode(c) & 0xF, 4);
    EXPECT_EQ(CTDEF_get_resolution(g), 254000);
    EXPECT_EQ(pixels(CTDEF_get_image(g)), grey_pixels);
    EXPECT_EQ(pixels(CTDEF_get_image(c)), cmyk_pixels);
    const std::string first = NamedDump();
    if (version >= 400) {
      EXPECT_EQ(first, original_dump);
    }
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b));
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(NamedDump(), first);
    for (const char* unregistered : {"UNREGISTERED GRS OBJECT", "UNREGISTERED GRS IMAGE"})
      EXPECT_EQ(gMessages.find(unregistered), std::string::npos) << gMessages;
  }
  // An IMG naming no CT image of the file drops the definition's pixels, not the read.
  HandMade(Path("noimage.grs"), 500, [] {
    grs_open(130, 5, 3, 0, 0, 0, 0);
    grs_field(137, 11, 254000, 60000, 50000, 6, 5, 0, 6, 1, 0, 0, 0);
    grs_field(14, 2, 9, 0);
    grs_close(130);
  });
  const int r = GRS_read_file(Path("noimage.grs").c_str(), 1);
  EXPECT_TRUE(r >= 0 && r <= 2);
}

// The inks of a CT file come from the colour model of its LEVEL: four process inks for CMYK,
// one for a grey image; a file that is no CT file has none.
TEST_F(GrsPaintModes, CtFileInksComeFromTheColourModel) {
  auto make = [this](const char* name, int level, int colours) {
    const std::string path = Path(name);
    CTM_FILE* f = CTM_create(path.c_str(), 2, 3, 20000, 30000, 254000, level, colours);
    EXPECT_NE(f, nullptr);
    std::vector<uint8_t> row(static_cast<size_t>(3 * colours), 128);
    for (int y = 0; y < 2; ++y) CTM_write_line(f, row.data());
    EXPECT_EQ(CTM_finish(&f), 1);
    return path;
  };
  const std::string cmyk = make("cmyk.ct", 4, 4);
  const std::string grey = make("grey.ct", 0, 1);
  INK** inks = nullptr;
  ASSERT_EQ(GROCT_load_inks(cmyk.c_str(), &inks), 4);
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(inks[i], nullptr);
    names.emplace_back(inks[i]->name);
    INK_release(&inks[i]);
  }
  KRN_free(inks);
  EXPECT_EQ(names, (std::vector<std::string>{"C", "M", "Y", "K"}));
  // The image-file layer lists the same inks for a native CT file.
  ASSERT_EQ(GRS_ct_file_inks(cmyk.c_str(), &inks), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(names[static_cast<size_t>(i)], inks[i]->name);
    INK_release(&inks[i]);
  }
  KRN_free(inks);
  ASSERT_EQ(GROCT_load_inks(grey.c_str(), &inks), 1);
  ASSERT_NE(inks[0], nullptr);
  EXPECT_STREQ(inks[0]->name, "K");
  INK_release(&inks[0]);
  KRN_free(inks);
  // The document builder counts a CT file's inks by the same reader.
  ASSERT_EQ(CTFILE_read_inks(grey.c_str(), &inks), 1);
  EXPECT_STREQ(inks[0]->name, "K");
  INK_release(&inks[0]);
  KRN_free(inks);
  inks = nullptr;
  EXPECT_EQ(CTFILE_read_inks(Path("missing.ct").c_str(), &inks), 0);
  EXPECT_EQ(inks, nullptr);
  std::ofstream(Path("text.ct")) << "not an image";
  EXPECT_EQ(GROCT_load_inks(Path("text.ct").c_str(), &inks), 0);
  EXPECT_EQ(inks, nullptr);
  EXPECT_EQ(GROCT_load_inks(Path("missing.ct").c_str(), &inks), 0);
}

// A character painted with a VIGNET paint in a file before version 410 paints in its first
// stop: a SOLID copy of it in the paint table, made once for the paint, in the blend byte and
// overprint of its old mode; from version 410 the character keeps its vignette.
TEST_F(GrsPaintModes, CharactersOfOldFilesPaintVignettesInTheirFirstStop) {
  INK* spot = RegisteredInk("Stop Spot", nullptr);
  PAINT_HANDLE* first = PAI_handle_new(SolidOf(spot, 0.3));
  PAINT_HANDLE* last = PAI_handle_new(SolidOf(spot, 0.9));
  PAINT_HANDLE* vignette = PAI_handle_new(VIGPAI_new_two_stops(first, last));
  const fs::path path = folder / "chars.grs";
  ASSERT_EQ(grs_create(path.c_str(), 5, 0, 0, kGRS_GenIdent), 1);
  for (const int version : {400, 410}) {
    grs_set_version(version);
    for (const int mode : {0, 6}) {
      PAINT_HANDLE* out = nullptr;
      int out_mode = -1;
      const int converted = GRS_convert_old_mode_char(mode, vignette, &out, &out_mode);
      if (version >= 410) {
        EXPECT_EQ(converted, 0) << mode;
        continue;
      }
      ASSERT_EQ(converted, 1) << mode;
      ASSERT_NE(out, nullptr);
      ASSERT_TRUE(PAI_is_solid(out->paint));
      EXPECT_TRUE(SOLID_equal(out->paint, first->paint));
      EXPECT_EQ(out_mode, mode);
      static PAINT_HANDLE* made = nullptr;
      if (mode == 0) made = out;
      EXPECT_EQ(out, made) << "one copy for the paint";
    }
  }
  // A SOLID paint keeps its paint in modes 0 and 6 whatever the version.
  grs_set_version(400);
  PAINT_HANDLE* out = nullptr;
  int out_mode = -1;
  EXPECT_EQ(GRS_convert_old_mode_char(0, first, &out, &out_mode), 0);
  EXPECT_EQ(grs_end(), 1);
  PAI_handle_delete(&vignette);
  PAI_handle_delete(&first);
  PAI_handle_delete(&last);
}
