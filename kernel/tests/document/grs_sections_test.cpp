// Native document sections over the reader framework: extensions bound by a file, the string
// buffer, the names of codes, selection marks, an object's own paint reference, skipped
// non-printable layers, view-provider fix-ups of old files, the pre-rip tests, ink order and
// unprinted technical inks, ink-name matching, old paint modes and simple fills, paints without
// inks, and object patterns whose cell travels as a contour image. Files are written by the
// real writer or hand-made with the writer's record calls, and read by the real reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/logmark.h"
#include "model/alfvig.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "compositing/ict.h"
#include "compositing/warppoint.h"
#include "model/ctobj.h"
#include "model/ctdef.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "geometry/grstrace.h"
#include "geometry/objwarp.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "model/layer.h"
#include "libgro/gro_icoltable.h"
#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "model/logger.h"
#include "model/object.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "tools/attrtpl.h"
#include "tools/objtools.h"
#include "tools/paiobj.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "model/smallobj.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "tcms_base.h"
#include "kernel_test_util.h"
#include "grs_file_test.h"
#include "grs_test_util.h"
#include "grs_handmade_util.h"

namespace fs = std::filesystem;

namespace {

class GrsSections : public GrsFileTestOn<> {
 protected:
  GrsSections() : GrsFileTestOn("grss") {}
};

// A closed square contour object; inside, a fill of the paint code (0: none) and then body.
void Square(
    double at, int paint, const std::function<void()>& body = [] {}) {
  grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
  const int32_t head[2] = {4, 0};
  grs_cntr_field(30, 2, head);
  grs_cntr_moveto(at, 10);
  grs_cntr_lineto(at, 0);
  grs_cntr_lineto(at + 10, 0);
  grs_cntr_lineto(at + 10, 10);
  grs_cntr_closepath();
  if (paint) {
    grs_open(kGRS_FILL_ATTRIBUTE, 0);
    grs_field(250, 3, paint, 0, 200);
    grs_close(kGRS_FILL_ATTRIBUTE);
  }
  body();
  grs_close(kGRS_CONTOUR_OBJECT);
}

void Page(const std::function<void()>& layers) {
  grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
  grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
  layers();
  grs_close(kGRS_PAGE_OBJECT);
  grs_close(kGRS_DOCUMENT_OBJECT);
}

void Layer(int kind, int non_printable, const std::function<void()>& objects) {
  grs_open(kGRS_LAYER_OBJECT, 3, kind, non_printable, 1);
  objects();
  grs_close(kGRS_LAYER_OBJECT);
}

OBJ* FirstLayer() {
  OBJ* page = KRN_current_document()->first_child;
  return page ? page->first_child : nullptr;
}
OBJ* FirstObject() {
  OBJ* layer = FirstLayer();
  return layer ? layer->first_child : nullptr;
}
int Count(OBJ* o) {
  int n = 0;
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) ++n;
  return n;
}
int AttributeCount(OBJ* o) {
  int n = 0;
  for (ATTR* a = o ? o->attributes : nullptr; a; a = a->next) ++n;
  return n;
}

PAINT* SolidOf(INK* ink, double tint) {
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, ink, tint);
  return p;
}

// The paints of every paint reference in the document, object by object (the dumps leave the
// paints out): "nil", the inks with their tints, or the paint's type.
std::string PaintDumpOf(OBJ* root) {
  struct Out {
    std::string text;
  } out;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        std::string& t = static_cast<Out*>(data)->text;
        for (ATTR* a = OBJ_accepts_attributes(o) ? OBJ_get_attributes(o) : nullptr; a; a = a->next) {
          const PAINTREF* r = ATTR_get_paint_ref(a);
          if (!r) continue;
          PAINT* p = r->paint ? r->paint->paint : nullptr;
          if (!p || (r->paint->paint->mother && r->paint->paint->mother == PTB_get_nil_paint()) ||
              r->paint == PTB_get_nil_paint()) {
            t += "nil;";
            continue;
          }
          if (PAI_is_solid(p)) {
            for (int i = 0; i < SOLID_ink_count(p); ++i)
              if (SOLID_ENTRY* e = SOLID_entry(p, i))
                t += std::string(e->ink ? e->ink->name : "?") + ":" + std::to_string(e->tint) + ",";
            t += ";";
          } else {
            t += PAI_is_vignette(p) ? "vignette;" : "other;";
          }
        }
        t += "|";
        // The contents of a dynamic object are no children of it.
        if (OBJ_is_dynobj(o) && reinterpret_cast<DYNOBJ*>(o)->content) {
          t += "{";
          static_cast<Out*>(data)->text += PaintDumpOf(reinterpret_cast<DYNOBJ*>(o)->content);
          static_cast<Out*>(data)->text += "}";
        }
        return 1;
      },
      root, &out);
  return out.text;
}
std::string PaintDump() { return PaintDumpOf(KRN_current_document()); }

// Every version: write, read, write again gives the same bytes, and the reads dump alike. With
// expanded, the first write below 300 converts the tree (object patterns become their tiles):
// there the writes after it must agree.
void RoundTrips(GrsSections* t, const std::string& original, const std::function<void(int)>& check,
                bool expanded = false) {
  const std::string original_paints = PaintDump();
  bool converted = false;
  // Newest first: what an older version drops stays dropped in the versions after it.
  for (int version : {500, 410, 400, 320, 310, 300, 210, 200, 150, 108, 100}) {
    SCOPED_TRACE(version);
    std::string a = WriteAt(t->Path("a.grs"), version);
    if (expanded && version < 300 && !converted) {
      converted = true;
      EXPECT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      a = WriteAt(t->Path("a.grs"), version);
    }
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    const std::string first = Dump();
    const std::string first_paints = PaintDump();
    check(version);
    const std::string b = WriteAt(t->Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
    EXPECT_EQ(PaintDump(), first_paints);
    if (version >= 400) {
      EXPECT_EQ(first, original);
      EXPECT_EQ(first_paints, original_paints);
    }
  }
}

// ---------------------------------------------------------------- extensions
std::vector<std::string> gHeard;
void ExtOpen(GRS_SECTION*, int count, const int32_t* args) {
  gHeard.push_back("open " + std::to_string(count > 0 ? args[0] : -1));
}
void ExtClose(GRS_SECTION*) { gHeard.push_back("close"); }
int ExtField(int count, const int32_t* args) {
  gHeard.push_back("ext field " + std::to_string(count > 0 ? args[0] : -1));
  return 1;
}
void HostOpen(GRS_SECTION*, int, const int32_t*) { gHeard.push_back("host open"); }
void HostClose(GRS_SECTION*) { gHeard.push_back("host close"); }
int HostField(int count, const int32_t* args) {
  gHeard.push_back("host field " + std::to_string(count > 0 ? args[0] : -1));
  return 1;
}

}  // namespace

// A file binds extension indices to installed extensions by name; records of a bound index
// reach the extension's classes, those of an unbound index are transparent, and with the
// skip-extensions flag every extension record is dropped.
TEST_F(GrsSections, ExtensionsAreBoundByTheFileAndOtherwiseTransparent) {
  EXPECT_EQ(GRS_write_extensions(), 0);  // none installed: nothing written
  GRS_EXTENSION* ext = GRS_install_extension("Acme Marks");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(GRS_install_extension("Acme Marks"), nullptr);
  EXPECT_EQ(GRS_install_extension(""), nullptr);
  GRS_CLASS* mark = GRS_register_extension_class(ext, nullptr, 300, ExtOpen, ExtClose, "MARK");
  GRS_set_field_handler(mark, 40, ExtField);
  GRS_CLASS* host = GRS_register_class(nullptr, 910, HostOpen, HostClose, "HOST");
  GRS_set_field_handler(host, 40, HostField);

  const auto body = [] {
    EXPECT_EQ(GRS_write_extensions(), 1);  // index 1 for the one installed extension
    grs_open(kGRS_EXTENSIONS, 0);
    grs_put_string("Nobody's");  // not installed: index 4 stays unbound
    grs_field(kGRS_EXTENSION, 1, 4);
    grs_close(kGRS_EXTENSIONS);
    grs_open(910, 0);
    grs_field(3, 3, 1, 300, 7);  // open class 300 of extension 1
    grs_field(5, 3, 1, 40, 8);   // an extension field: goes to the innermost section
    grs_field(4, 2, 1, 300);     // close
    grs_field(3, 2, 4, 300);     // extension 4 is unbound: transparent
    grs_field(40, 1, 9);         // reaches the host
    grs_field(4, 2, 4, 300);
    grs_field(3, 2, 9, 300);  // index 9 never bound
    grs_field(5, 3, 9, 40, 10);
    grs_field(4, 2, 9, 300);
    grs_close(910);
  };
  HandMade(Path("ext.grs"), 500, body);

  ASSERT_EQ(grs_open_read(Path("ext.grs").c_str(), nullptr), 1);
  GRS_install_classes();
  gHeard.clear();
  EXPECT_EQ(GRS_read_document(0), 1);
  EXPECT_EQ(GRS_get_extension(1), ext);
  EXPECT_EQ(ext->index, 1);
  EXPECT_EQ(GRS_get_extension(4), nullptr);
  EXPECT_EQ(GRS_get_extension(0), nullptr);
  EXPECT_EQ(GRS_get_extension(16), nullptr);
  GRS_skip_extensions(1);
  EXPECT_EQ(GRS_get_extension(1), nullptr);
  GRS_skip_extensions(0);
  EXPECT_EQ(grs_end(), 1);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"host open", "open 7", "ext field 8", "close", "host field 9",
                                              "host field 10", "host close"}));

  // Skipping extensions drops all their records.
  ASSERT_EQ(grs_open_read(Path("ext.grs").c_str(), nullptr), 1);
  GRS_install_classes();
  EXPECT_EQ(GRS_get_extension(1), nullptr);  // a new file binds anew
  GRS_skip_extensions(1);
  gHeard.clear();
  EXPECT_EQ(GRS_read_document(0), 1);
  GRS_skip_extensions(0);
  EXPECT_EQ(grs_end(), 1);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"host open", "host field 9", "host close"}));
}

// The string buffer is the current string's storage; it grows to any size asked for.
TEST_F(GrsSections, TheStringBufferHoldsTheCurrentString) {
  char* b = GRS_string_buffer(5);
  std::strcpy(b, "mark");
  EXPECT_STREQ(GRS_current_string(), "mark");
  char* big = GRS_string_buffer(100000);
  std::memset(big, 'x', 99999);
  big[99999] = 0;
  EXPECT_EQ(std::strlen(GRS_current_string()), 99999u);
  EXPECT_STREQ(GRS_field_name(kGRS_XLIB_INFO), "XLIB_INFO");
  EXPECT_STREQ(GRS_field_name(kGRS_XLIB_INKTABLE), "XLIB_INKTABLE");
  EXPECT_STREQ(GRS_field_name(kGRS_SELECTION), "SELECTION");
  EXPECT_STREQ(GRS_field_name(999), "?");
  EXPECT_STREQ(GRS_class_name(kGRS_TEXT_SECTION), "TEXT_SECTION");
  EXPECT_STREQ(GRS_class_name(kGRS_INK), "INK");
  EXPECT_STREQ(GRS_class_name(-4), "?");
}

// Freeing the classes leaves a registry that knows no code (in a child process: nothing
// registers again afterwards).
TEST_F(GrsSections, FreedClassesLeaveAnEmptyRegistry) {
  EXPECT_EXIT(
      {
        GRS_install_extension("Gone");
        GRS_free_classes();
        GRS_install_classes();
        int ok = GRS_class_of(kGRS_INK) == nullptr && GRS_class_of(kGRS_PAGE_OBJECT) == nullptr;
        // EXTENSIONS registers itself again at the next install.
        ok = ok && GRS_class_of(kGRS_EXTENSIONS) != nullptr;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// SELECTION is written for leaf objects whose every part is marked, and kept at reading only
// with GRS_KEEPSELECTION.
TEST_F(GrsSections, SelectionMarksAreKeptOnlyWhenAsked) {
  // The second selection mark on an object and all its parts: value 1 and value 2.
  const auto mark = [](OBJ* o, uint32_t value) {
    OBJ_for_all(
        [](OBJ* x, void* v) {
          x->flags |= *static_cast<uint32_t*>(v) << 13;
          return 1;
        },
        o, &value);
  };
  OBJ* marked = CNTOBJ_new_rectangle(0, 0, 5, 5);
  mark(marked, 1);
  OBJ* part = CNTOBJ_new_rectangle(0, 0, 5, 5);
  mark(part, 2);
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 5, 5);
  HandMade(Path("sel.grs"), 500, [&] {
    Page([&] {
      Layer(0, 0, [&] {
        Square(0, 0, [&] { GRS_write_selection(marked); });
        Square(20, 0, [&] { GRS_write_selection(part); });
        Square(40, 0, [&] { GRS_write_selection(plain); });
        Square(60, 0, [] { grs_field(kGRS_SELECTION, 1, 1); });  // an older file's mark
      });
    });
  });
  OBJ_delete(&marked);
  OBJ_delete(&part);
  OBJ_delete(&plain);

  ASSERT_EQ(GRS_read_file(Path("sel.grs").c_str(), 1), 1) << gMessages;
  for (OBJ* o = FirstObject(); o; o = o->next) {
    EXPECT_EQ(o->flags & (OBJ_SELECTION_A | OBJ_SELECTION_B), 0u);
  }
  const int one = 1;
  GRS_get_read_options("GRS_KEEPSELECTION", 0, &one);
  ASSERT_EQ(GRS_read_file(Path("sel.grs").c_str(), 1), 1) << gMessages;
  std::vector<uint32_t> marks;
  for (OBJ* o = FirstObject(); o; o = o->next) marks.push_back(o->flags & (OBJ_SELECTION_A | OBJ_SELECTION_B));
  // Modes 2 and 3 both read as the second mark 1; mode 1 is the first mark (the last object
  // read comes first).
  EXPECT_EQ(marks, (std::vector<uint32_t>{1u << 11, 0u, 1u << 13, 1u << 13}));
  GRS_reset_read_options();
}

// An object's own paint reference (its transparency group) travels from version 500: every
// version round-trips, and 500 keeps blend, opacity and flags.
TEST_F(GrsSections, TransparencyGroupsRoundTripInEveryVersion) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* spot = RegisteredInk("Group Spot", nullptr);
  OBJ* group = COMBI_new();
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 20, 20);
  OBJ_append_attribute(box, FillWith(SolidOf(spot, 1.0)));
  OBJ_insert_last(group, box);
  OBJ_insert_last(layer, group);
  group->group = PAINTREF_new();
  group->group->opacity = 0.5f;
  group->group->flags = 3 | PAINTREF_KNOCKOUT;
  const std::string original = Dump();
  ASSERT_NE(original.find("TRANSPARENCY GROUP"), std::string::npos) << original;
  RoundTrips(this, original, [](int version) {
    OBJ* g = FirstObject();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(OBJ_is_combi(g));
    if (version < 400) {  // 400 and 410 are written as 500
      EXPECT_EQ(g->group, nullptr);
      return;
    }
    ASSERT_NE(g->group, nullptr);
    EXPECT_FLOAT_EQ(g->group->opacity, 0.5f);
    EXPECT_EQ(g->group->flags & PAINTREF_BLEND_MASK, 3u);
    EXPECT_TRUE(g->group->flags & PAINTREF_KNOCKOUT);
  });
}

// Leaf objects (a contour, a reference to a form) carry their selection and, from version 500,
// their own paint reference like the groups: a save keeps both.
TEST_F(GrsSections, LeafObjectsKeepTheirSelectionAndTransparencyGroup) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* spot = RegisteredInk("Leaf Spot", nullptr);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 20, 20);
  OBJ_append_attribute(box, FillWith(SolidOf(spot, 1.0)));
  OBJ* form_group = COMBI_new();
  OBJ* form_box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(form_box, FillWith(SolidOf(spot, 0.5)));
  OBJ_insert_last(form_group, form_box);
  OBJ* form = FORMDEF_new(form_group);
  OBJ*& forms = DOC_of(doc)->containers[1];
  if (!forms) forms = COMBI_new();
  OBJ_insert_last(forms, form);
  LWQ_TMatrix move;
  move.tx = 30;
  move.ty = 40;
  OBJ* ref = REFOBJ_new(&move, form);
  for (OBJ* o : {box, ref}) {
    o->group = PAINTREF_new();
    o->group->opacity = 0.25f;
    o->group->flags = 2 | PAINTREF_KNOCKOUT;
    OBJ_for_all(
        [](OBJ* x, void*) {
          x->flags |= 1u << 13;
          return 1;
        },
        o, nullptr);
    OBJ_insert_last(layer, o);
  }
  const int one = 1;
  for (int version : {500, 320}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    GRS_reset_read_options();
    GRS_get_read_options("GRS_KEEPSELECTION", 0, &one);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    int leaves = 0;
    for (OBJ* o = FirstObject(); o; o = o->next) {
      SCOPED_TRACE(OBJ_is_refobj(o) ? "reference" : "contour");
      ++leaves;
      EXPECT_TRUE(o->flags & OBJ_SELECTION_B);
      if (version < 500) {
        EXPECT_EQ(o->group, nullptr);
        continue;
      }
      ASSERT_NE(o->group, nullptr);
      EXPECT_FLOAT_EQ(o->group->opacity, 0.25f);
      EXPECT_EQ(o->group->flags & PAINTREF_BLEND_MASK, 2u);
      EXPECT_TRUE(o->group->flags & PAINTREF_KNOCKOUT);
    }
    EXPECT_EQ(leaves, 2);
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
  GRS_reset_read_options();
}

// The contents of a dynamic object keep their paints in every version: a paint used only there
// is written with the paint list, not as the number of another paint.
TEST_F(GrsSections, DynamicObjectContentsKeepTheirPaints) {
  INK* spot = RegisteredInk("Dynamic Spot", nullptr);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(plain, FillWith(SolidOf(spot, 1.0)));
  OBJ_insert_last(layer, plain);
  OBJ* content = CNTOBJ_new_rectangle(10, 10, 15, 15);
  OBJ_append_attribute(content, FillWith(SolidOf(spot, 0.8)));
  OBJ_insert_last(layer, DYNOBJ_new(content));
  const std::string paints = PaintDump();
  ASSERT_NE(paints.find("Dynamic Spot:0.8"), std::string::npos) << paints;
  gMessages.clear();
  RoundTrips(this, Dump(), [&](int) {
    EXPECT_EQ(PaintDump(), paints);
    EXPECT_EQ(gMessages.find("UNREGISTERED GRS PAINT"), std::string::npos) << gMessages;
  });
}

// Paints without inks: a SOLID with no ink entries (as a fill and as a stroke), a vignette
// without stops and one whose stops have no inks. A save of such a document loads again as it
// was, in every version, also when the save writes only the inks in use and the document then
// has none to write.
TEST_F(GrsSections, PaintsWithoutInksRoundTrip) {
  const auto stroke = [](PAINT* paint) {
    ATTR* a = STROKEPAINT_new();
    PAINTREF_set_paint(&reinterpret_cast<STROKEPAINT*>(a)->ref, OwnPaint(paint));
    return a;
  };
  const auto vignette = [](int stops) {
    PAINT* v = VIGPAI_new_empty();
    for (int i = 0; i < stops; ++i) {
      PAINT_HANDLE* stop = PAI_handle_new(SOLID_new());
      VIGPAI_append_stop(v, stop);
      PAI_handle_delete(&stop);
    }
    if (stops > 0) {
      VIGPRO_delete(&VIGPAI_of(v)->profile);
      VIGPAI_of(v)->profile = VIGPRO_new_even(stops);
    }
    return v;
  };
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  OBJ* fill = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(fill, FillWith(SOLID_new()));
  OBJ* stroked = CNTOBJ_new_rectangle(10, 0, 15, 5);
  OBJ_append_attribute(stroked, stroke(SOLID_new()));
  OBJ* no_stops = CNTOBJ_new_rectangle(20, 0, 25, 5);
  OBJ_append_attribute(no_stops, FillWith(vignette(0)));
  OBJ* empty_stops = CNTOBJ_new_rectangle(30, 0, 35, 5);
  OBJ_append_attribute(empty_stops, FillWith(vignette(2)));
  for (OBJ* o : {fill, stroked, no_stops, empty_stops}) OBJ_insert_last(layer, o);
  const std::string paints = PaintDump();
  ASSERT_EQ(paints, "|||;||;||vignette;||vignette;||") << paints;
  const auto stop_counts = [] {
    std::vector<int> counts;
    for (OBJ* o = FirstObject(); o; o = o->next)
      for (ATTR* a = o->attributes; a; a = a->next)
        if (const PAINTREF* r = ATTR_get_paint_ref(a);
            r && r->paint && r->paint->paint && PAI_is_vignette(r->paint->paint))
          counts.push_back(VIGPAI_stop_count(r->paint->paint));
    return counts;
  };
  gMessages.clear();
  RoundTrips(this, Dump(), [&](int version) {
    EXPECT_EQ(PaintDump(), paints);
    EXPECT_EQ(gMessages.find("UNCLOSED"), std::string::npos) << gMessages;
    if (version == 500) {
      EXPECT_EQ(stop_counts(), (std::vector<int>{0, 2}));
      KeepSeed(Path("a.grs"), "paints_without_inks_v500.grs");
    }
  });
  // The file has colour tables, with the empty entries the paints name.
  ASSERT_EQ(gro_open_file(Path("a.grs").c_str(), 0), 1);
  EXPECT_GT(gro_header_word(kGRO_hColourTables), 0);
  gro_close();
  // Only the inks in use: none.
  const int off = 0;
  for (int version : {500, 320, 100}) {
    SCOPED_TRACE(version);
    GRS_reset_write_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    IO_init_save_options();
    IO_set_save_option("QUOR_SAVE_ALL_INKS", kIO_Integer, &off);
    const std::string a = Path("used.grs");
    ASSERT_EQ(GRS_write_file(a.c_str(), nullptr), 1) << gMessages;
    IO_init_save_options();
    gMessages.clear();
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(gMessages.find("UNCLOSED"), std::string::npos) << gMessages;
    EXPECT_EQ(PaintDump(), paints);
  }
}

// Earlier writers saved a document whose only paints had no inks without colour tables, its
// paints naming colour entries that are not there: such a file reads with those paints empty.
// Where the file has inks, a colour entry that is missing still ends the read.
TEST_F(GrsSections, PaintsOfFilesWithoutColourTablesHaveNoInks) {
  const auto file = [&](const std::string& name, bool with_ink, int paint) {
    const std::string path = Path(name);
    HandMade(path, 500, [&] {
      if (with_ink) {
        grs_open(kGRS_INK_LIST, 0);
        grs_open(kGRS_INK, 2, 1, 0);
        grs_put_string("Hand Ink");
        grs_field(208, 5, 3, 0, 10000, 5000, 0);
        grs_close(kGRS_INK);
        grs_close(kGRS_INK_LIST);
      }
      grs_open(kGRS_PAINT_LIST, 0);
      grs_open(kGRS_SOLID_PAINT, 5, 1, 0, -1, 1, 0);
      grs_field(10, 1, 1);
      grs_close(kGRS_SOLID_PAINT);
      const int32_t profile[] = {1, 1, 2, 3, 10000, 10000, 10000, 10000, 2, 10000, 5000};
      grs_open(kGRS_VIGNETTE_PAINT, 4, 2, 0, -1, 1);
      grs_field_array(kGRS_VIGNETTE_PROFILE, 11, profile);
      grs_close(kGRS_VIGNETTE_PAINT);
      grs_close(kGRS_PAINT_LIST);
      PageWithFill([&] { grs_field(250, 3, paint, 0, 200); });
    });
    return path;
  };
  const std::string solid = file("old-solid.grs", false, 1);
  KeepSeed(solid, "paint_without_colour_tables_v500.grs");
  ASSERT_EQ(GRS_read_file(solid.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(PaintDump(), "|||;||") << PaintDump();
  const std::string vignette = file("old-vignette.grs", false, 2);
  ASSERT_EQ(GRS_read_file(vignette.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(PaintDump(), "|||vignette;||") << PaintDump();
  const PAINTREF* r = ATTR_get_paint_ref(OBJ_get_attributes(FirstObject()));
  ASSERT_TRUE(r && r->paint && r->paint->paint && PAI_is_vignette(r->paint->paint));
  ASSERT_EQ(VIGPAI_stop_count(r->paint->paint), 2);
  EXPECT_EQ(SOLID_ink_count(VIGPAI_stop_solid(r->paint->paint, 0)), 0);
  EXPECT_EQ(gMessages.find("UNCLOSED"), std::string::npos) << gMessages;
  // With an ink the file lost its colour tables: refused.
  const std::string damaged = file("damaged.grs", true, 1);
  gMessages.clear();
  EXPECT_EQ(GRS_read_file(damaged.c_str(), 1), 0);
  EXPECT_NE(gMessages.find("UNCLOSED"), std::string::npos) << gMessages;
}

// A non-printable layer is skipped with everything in it under GRS_SKIPNONPRINTABLE.
TEST_F(GrsSections, NonPrintableLayersAreSkippedWhenAsked) {
  HandMade(Path("np.grs"), 500, [] {
    InksAndPaints();
    Page([] {
      Layer(0, 0, [] { Square(0, 2); });
      Layer(3, 1, [] {
        Square(20, 2);
        Square(40, 3);
      });
    });
  });
  ASSERT_EQ(GRS_read_file(Path("np.grs").c_str(), 1), 1) << gMessages;
  int objects = 0;
  for (OBJ* l = FirstLayer(); l; l = l->next) objects += Count(l);
  EXPECT_EQ(objects, 3);
  const int one = 1;
  GRS_get_read_options("GRS_SKIPNONPRINTABLE", 0, &one);
  ASSERT_EQ(GRS_read_file(Path("np.grs").c_str(), 1), 1) << gMessages;
  objects = 0;
  for (OBJ* l = FirstLayer(); l; l = l->next) {
    EXPECT_FALSE(LAYER_of(l)->non_printable);
    objects += Count(l);
  }
  EXPECT_EQ(objects, 1);
  GRS_reset_read_options();

  // Read whole, then saved with QUOR_GENCODES_NONPRINTABLE_LAYERS off: the layer is not written
  // (the option block pushed for the save ends with it).
  ASSERT_EQ(GRS_read_file(Path("np.grs").c_str(), 1), 1) << gMessages;
  // The write options' reset resets the save options too: the option follows it.
  GRS_reset_write_options();
  IO_init_save_options();
  const int zero = 0, version = 500;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  ASSERT_EQ(IO_set_save_option("QUOR_GENCODES_NONPRINTABLE_LAYERS", kIO_Integer, &zero), 0);
  ASSERT_EQ(GRS_write_file(Path("np2.grs").c_str(), nullptr), 1) << gMessages;
  EXPECT_EQ(IO_get_gencodes_nonprintable_layers(), 1);
  ASSERT_EQ(GRS_read_file(Path("np2.grs").c_str(), 1), 1) << gMessages;
  objects = 0;
  for (OBJ* l = FirstLayer(); l; l = l->next) {
    EXPECT_FALSE(LAYER_of(l)->non_printable);
    objects += Count(l);
  }
  EXPECT_EQ(objects, 1);
}

namespace {
// The string table of the view-provider tags: key 1, subkeys 2 to 5.
void ViewStrings() {
  grs_open(kGRS_STRING_TABLE, 1, 5);
  const char* names[] = {"GRS320VIEWPROVIDER", "SameBodyAsPreviousObject", "ExtraCopyOfSofmaskDefinition",
                         "FillReverseFromPSOverprint", "FillReverseFromPreviousObject"};
  for (int i = 0; i < 5; ++i) {
    grs_put_string(names[i]);
    grs_field(kGRS_STRINGID, 1, i + 1);
  }
  grs_close(kGRS_STRING_TABLE);
}
void ViewTag(int subkey, int kind, int value) {
  grs_open(kGRS_ANNOTATION_ATTRIBUTE, 0);
  if (kind == 3)
    grs_field(kGRS_ANNOTATION_VALUE, 4, 1, subkey, 3, value);
  else
    grs_field(kGRS_ANNOTATION_VALUE, 3, 1, subkey, 0);
  grs_close(kGRS_ANNOTATION_ATTRIBUTE);
}
PAINT_HANDLE* FillSlot(OBJ* o) {
  ATTR* a = o ? OBJ_find_attribute(o, ATTR_is_fillpaint) : nullptr;
  PAINT_HANDLE* h = a ? reinterpret_cast<FILLPAINT*>(a)->ref.paint : nullptr;
  return h && h->paint && h->paint->mother ? h->paint->mother : h;
}
}  // namespace

// A version-320 file from a writer of version 500 says with view-provider tags what 320 cannot:
// a second painting of the previous object merges into it, a soft-mask copy is dropped, a
// reversed overprint gets its paint back. A version-400 file only loses the tags.
TEST_F(GrsSections, ViewProviderTagsOfOldFilesMergeAndRepaintObjects) {
  const auto body = [] {
    InksAndPaints();
    ViewStrings();
    Page([] {
      Layer(0, 0, [] {
        Square(0, 2);
        Square(0, 3, [] { ViewTag(2, 0, 0); });   // same body: its fill joins the first
        Square(50, 2, [] { ViewTag(3, 0, 0); });  // soft-mask copy: dropped
        Square(80, 2, [] { ViewTag(4, 3, 3); });  // its fill becomes paint 3
        Square(120, 2);
        Square(120, 2, [] { ViewTag(5, 3, 3); });  // the previous one's fill becomes paint 3
      });
    });
  };
  HandMade(Path("v320.grs"), 320, body);
  ASSERT_EQ(GRS_read_file(Path("v320.grs").c_str(), 1), 1) << gMessages;
  // Read objects go to the front: the last one read comes first.
  OBJ* layer = FirstLayer();
  ASSERT_EQ(Count(layer), 3);
  std::vector<int> attributes;
  std::vector<double> tints;
  for (OBJ* o = FirstObject(); o; o = o->next) {
    attributes.push_back(AttributeCount(o));
    PAINT_HANDLE* h = FillSlot(o);
    ASSERT_TRUE(h && h->paint && PAI_is_solid(h->paint));
    tints.push_back(SOLID_entry(h->paint, 0)->tint);
    EXPECT_EQ(OBJ_tags(o), nullptr);
  }
  // Paint 3 is the full ink, paint 2 its 40 %.
  EXPECT_EQ(attributes, (std::vector<int>{1, 1, 2}));
  ASSERT_EQ(tints.size(), 3u);
  EXPECT_NEAR(tints[0], 1.0, 1e-6);
  EXPECT_NEAR(tints[1], 1.0, 1e-6);
  EXPECT_NEAR(tints[2], 0.4, 1e-6);

  HandMade(Path("v400.grs"), 400, body);
  ASSERT_EQ(GRS_read_file(Path("v400.grs").c_str(), 1), 1) << gMessages;
  ASSERT_EQ(Count(FirstLayer()), 6);
  for (OBJ* o = FirstObject(); o; o = o->next) {
    EXPECT_EQ(AttributeCount(o), 1);
    EXPECT_EQ(OBJ_tags(o), nullptr);
  }
}

// The pre-rip tests: a tag "prerip" of integer 1 marks an object; a paint reference that is
// not opaque, or on a blend object, is not plain; a reference to a form is a form reference
// whose definition's contents decide.
TEST_F(GrsSections, PreripTestsFindWhatTheGroOutputCannotDraw) {
  INK* spot = RegisteredInk("Prerip Spot", nullptr);
  OBJ* opaque = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(opaque, FillWith(SolidOf(spot, 1.0)));
  OBJ* seethrough = CNTOBJ_new_rectangle(0, 0, 5, 5);
  ATTR* fill = FillWith(SolidOf(spot, 1.0));
  reinterpret_cast<FILLPAINT*>(fill)->ref.opacity = 0.5f;
  OBJ_append_attribute(seethrough, fill);
  EXPECT_TRUE(GRS_object_is_plain(opaque));
  EXPECT_TRUE(GRS_attribute_is_plain(opaque->attributes));
  EXPECT_FALSE(GRS_attribute_is_plain(fill));
  EXPECT_FALSE(GRS_object_is_plain(seethrough));

  OBJ* group = COMBI_new();
  OBJ_insert_last(group, opaque);
  OBJ_insert_last(group, seethrough);
  EXPECT_FALSE(GRS_object_is_plain(group));
  EXPECT_EQ(GRS_needs_prerip_count(group), 1);
  TAG_new_int(opaque, "job", "prerip", 1);
  EXPECT_TRUE(GRS_is_prerip_tagged(opaque));
  EXPECT_EQ(GRS_needs_prerip_count(group), 2);
  OBJ* other = CNTOBJ_new_rectangle(0, 0, 5, 5);
  TAG_new_int(other, "job", "prerip", 2);
  EXPECT_FALSE(GRS_is_prerip_tagged(other));
  EXPECT_TRUE(GRS_object_is_plain(other));

  OBJ* form = FORMDEF_new(group);
  LWQ_TMatrix m;
  OBJ* ref = REFOBJ_new(&m, form);
  EXPECT_TRUE(GRS_is_form_reference(ref));
  EXPECT_FALSE(GRS_is_form_reference(other));
  // The reference's own fill is opaque, but what it shows is not.
  OBJ_append_attribute(ref, FillWith(SolidOf(spot, 1.0)));
  EXPECT_FALSE(GRS_attribute_is_plain(ref->attributes));
  OBJ_delete(&ref);
  OBJ_delete(&other);
}

// A placed image whose definition carries a warp grid is not plain, inside a write or not; the
// same image without the grid is.
TEST_F(GrsSections, AWarpedImageIsNotPlain) {
  INK* spot = RegisteredInk("Warp Spot", nullptr);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, "/nonexistent/warped.ct");
  CTDEF* cd = CTDEF_of(def);
  cd->resolution = 254000;
  cd->vsize = 200000;
  cd->hsize = 300000;
  cd->rows = 20;
  cd->columns = 30;
  cd->colour_mode = 0;
  cd->storage_kind = 4;
  LWQ_TMatrix place;
  OBJ* image = CTOBJ_new(&place, def);
  ATTR* fill = FillWith(SolidOf(spot, 1.0));
  OBJ_append_attribute(image, fill);
  EXPECT_TRUE(GRS_attribute_is_plain(fill));
  EXPECT_TRUE(GRS_object_is_plain(image));
  EXPECT_EQ(GRS_needs_prerip_count(image), 0);
  CTDEF_set_warp(def, VGRID_new());
  ASSERT_NE(CTDEF_of(def)->warp, nullptr);
  EXPECT_FALSE(GRS_attribute_is_plain(fill));
  EXPECT_FALSE(GRS_object_is_plain(image));
  EXPECT_EQ(GRS_needs_prerip_count(image), 1);
  OBJ_delete(&image);
}

// A reference to a linked file is not plain when the file is marked non-rippable (a negative
// level), or when a GRO stream above 4 would be placed into a file of stream version 4.
TEST_F(GrsSections, LinkedFilesThatTheFileCannotPlaceAreNotPlain) {
  INK* spot = RegisteredInk("Link Spot", nullptr);
  OBJ* xlib = XLIB_new("linked.grs", 0);
  LWQ_TMatrix m;
  OBJ* ref = REFOBJ_new(&m, XLIBDEF_new(xlib));
  OBJ_append_attribute(ref, FillWith(SolidOf(spot, 1.0)));
  ATTR* fill = ref->attributes;
  struct Case {
    int level, stream, plain;
  } cases[] = {{0, 4, 1}, {4, 4, 1}, {5, 5, 1}, {6, 5, 1}, {5, 4, 0}, {6, 4, 0}, {-4, 4, 0}, {-5, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " stream " << c.stream);
    XLIB_of(xlib)->level = c.level;
    // Outside a write the stream version does not count.
    EXPECT_EQ(GRS_attribute_is_plain(fill), c.level < 0 ? 0 : 1);
    ASSERT_EQ(grs_create(Path("link.grs").c_str(), c.stream, 0, 0, kGRS_GenIdent), 1);
    ASSERT_NE(grs_gro_output_on(), 0);
    EXPECT_EQ(GRS_attribute_is_plain(fill), c.plain);
    EXPECT_EQ(GRS_object_is_plain(ref), c.plain);
    ASSERT_EQ(grs_end(), 1);
  }
  OBJ_delete(&ref);
}

namespace {
GRS_FieldFn gFlagsHandler = nullptr;
std::vector<int> gNonPrintable;
int WatchFlags(int count, const int32_t* args) {
  gNonPrintable.push_back(count > 1 ? args[1] : -1);
  return gFlagsHandler ? gFlagsHandler(count, args) : 1;
}
}  // namespace

// The document section carries the document's own items before its pages, as every object
// section does: its FLAGS and, when it has one, its NAME; reading the file back keeps the
// document as it was.
TEST_F(GrsSections, TheDocumentSectionCarriesTheDocumentsOwnItems) {
  OBJ* doc = KRN_current_document();
  OBJ_set_name(doc, "Brochure");
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ_insert_last(layer, CNTOBJ_new_rectangle(0, 0, 5, 5));
  const std::string original = Dump();
  for (int version : {320, 500}) {
    SCOPED_TRACE(version);
    WriteAt(Path("d.grs"), version);
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    GRS_trace_set_output(f);
    GRS_set_trace(1);
    EXPECT_EQ(GRS_read_file(Path("d.grs").c_str(), 1), 1) << gMessages;
    GRS_set_trace(0);
    GRS_trace_set_output(nullptr);
    std::fclose(f);
    const std::string out(data, size);
    std::free(data);
    const size_t open = out.find("BEGIN DOCUMENT_OBJECT");
    ASSERT_NE(open, std::string::npos) << out;
    const size_t page = out.find("BEGIN PAGE_OBJECT", open);
    ASSERT_NE(page, std::string::npos) << out;
    const std::string head = out.substr(open, page - open);
    EXPECT_EQ(Count(head, "FLAGS"), 1) << head;
    EXPECT_EQ(Count(head, "NAME"), 1) << head;
    EXPECT_NE(head.find("Brochure"), std::string::npos) << head;
    EXPECT_EQ(Dump(), original);
  }
}

// A document being loaded takes the ink order of the file; a technical ink that is not printed
// has no entry in the GRO ink table and reads back from its section alone.
TEST_F(GrsSections, InkOrderAndUnprintedTechnicalInks) {
  INK* zeta = RegisteredInk("Zeta Spot", nullptr);
  INK* tech = RegisteredInk("Cut Line", nullptr);
  INK_set_type(tech, INK_TYPE_TECHNICAL);
  ASSERT_TRUE(INK_is_technical(tech));
  INK* alpha = RegisteredInk("Alpha Spot", nullptr);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  double x = 0;
  for (INK* ink : {zeta, tech, alpha}) {
    OBJ* box = CNTOBJ_new_rectangle(x, 0, 5, 5);
    x += 10;
    OBJ_append_attribute(box, FillWith(SolidOf(ink, 1.0)));
    OBJ_insert_last(layer, box);
  }
  std::vector<std::string> order;
  for (int i = 0; INK* ink = INKDB_get(i); ++i) order.push_back(ink->name);
  const std::string original = Dump();
  RoundTrips(this, original, [&](int) {
    std::vector<std::string> now;
    for (int i = 0; INK* ink = INKDB_get(i); ++i) now.push_back(ink->name);
    EXPECT_EQ(now, order);
  });

  // In the file the technical ink's table entry is empty and its section says it is not in
  // the table.
  WriteAt(Path("t.grs"), 500);
  ASSERT_EQ(grs_open_read(Path("t.grs").c_str(), nullptr), 1);
  int code_of_tech = 0;
  for (int i = 1; i <= 3; ++i) {
    int kind = 0;
    int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
    char name[16] = {};
    if (gro_get_ink_def(i, &kind, &code, name, &category, &d1, &d2, &d3) && kind == 0) code_of_tech = i;
  }
  EXPECT_GT(code_of_tech, 0);
  EXPECT_EQ(GRS_read_ink(code_of_tech, 1, 1), nullptr);
  EXPECT_EQ(grs_end(), 1);
  ASSERT_EQ(GRS_read_file(Path("t.grs").c_str(), 1), 1) << gMessages;
  bool found = false;
  for (int i = 0; INK* ink = INKDB_get(i); ++i)
    if (std::strcmp(ink->name, "Cut Line") == 0) found = ink->type == INK_TYPE_TECHNICAL;
  EXPECT_TRUE(found);

  // The object painted with the technical ink alone is written as not printable (FLAGS).
  GRS_CLASS* base = GRS_object_base();
  gFlagsHandler = base->fields[kGRS_FLAGS];
  base->fields[kGRS_FLAGS] = WatchFlags;
  gNonPrintable.clear();
  ASSERT_EQ(GRS_read_file(Path("t.grs").c_str(), 1), 1) << gMessages;
  base->fields[kGRS_FLAGS] = gFlagsHandler;
  int objects = 0, not_printable = 0;
  for (int v : gNonPrintable) {
    ++objects;
    not_printable += v;
  }
  EXPECT_GE(objects, 3);
  EXPECT_EQ(not_printable, 1);
}

// A fill painted with an ink's own palette paint keeps it when the file is read into a document
// that already has the ink: the file's ink table binds the ink first, its INK section then finds
// it, and the paint of its number is still the ink's.
TEST_F(GrsSections, InkPaintsSurviveAReadIntoADocumentThatHasTheInk) {
  RegisteredInk("Zeta Spot", nullptr);
  const auto ink_slot = [] {
    for (int i = 0; INK* ink = INKDB_get(i); ++i)
      if (std::strcmp(ink->name, "Zeta Spot") == 0) return PTB_find_palette_paint(ink);
    return static_cast<PAINT_HANDLE*>(nullptr);
  };
  const auto fill_slot = [] {
    OBJ* o = FirstObject();
    for (ATTR* a = o ? o->attributes : nullptr; a; a = a->next) {
      if (!ATTR_is_fillpaint(a)) continue;
      PAINT_HANDLE* h = reinterpret_cast<FILLPAINT*>(a)->ref.paint;
      return h && h->paint ? h->paint->mother : nullptr;
    }
    return static_cast<PAINT_HANDLE*>(nullptr);
  };
  PAINT_HANDLE* slot = ink_slot();
  ASSERT_NE(slot, nullptr);
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  PAINT_HANDLE* own = PAI_handle_copy(slot);
  own->paint->mother = slot;
  PAI_handle_activate(own);
  OBJ_append_attribute(box, FILLPAINT_new_with(own));
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(KRN_current_document())), box);
  for (int version : {500, 320, 100}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      ASSERT_NE(ink_slot(), nullptr);
      EXPECT_EQ(fill_slot(), ink_slot()) << "read " << pass + 1;
    }
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
}

// An ink matches a name it starts (or the 15-character table form of it), case ignored, and
// then takes the whole name.
TEST_F(GrsSections, InkNamesMatchByTheirStart) {
  INK* ink = INK_create(nullptr, "long spot colou");
  EXPECT_TRUE(GRS_ink_matches(ink, "Long Spot Colour Number 7", nullptr));
  EXPECT_STREQ(ink->name, "Long Spot Colour Number 7");
  EXPECT_FALSE(GRS_ink_matches(ink, "Other", nullptr));
  EXPECT_STREQ(ink->name, "Long Spot Colour Number 7");
  INK* blank = INK_create(nullptr, "Xmark");
  EXPECT_TRUE(GRS_ink_matches(blank, " mark of the cut", nullptr));  // leading blank as 'X'
  EXPECT_FALSE(GRS_ink_matches(nullptr, "x", nullptr));
  INK_free(&ink);
  INK_free(&blank);
}

// An INK section of kind 3 (no book) whose name the default book knows makes that book's ink,
// which shows the book's colour; another name stays an ink of no book with the section's values.
TEST_F(GrsSections, BooklessInksTheDefaultBookKnowsBecomeItsInks) {
  // The default book, holding "Test Red 123", in the colour data the kernel opens again on.
  IO_kernel_close();
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
  TCMS_Exit();
  ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
  GRS_register_readers();
  HandMade(Path("k3.grs"), 500, [] {
    grs_open(kGRS_INK_LIST, 0);
    grs_open(kGRS_INK, 2, 1, 0);
    grs_put_string("Test Red 123");
    grs_field(208, 5, 3, 0, 0, 10000, 0);
    grs_close(kGRS_INK);
    grs_open(kGRS_INK, 2, 2, 0);
    grs_put_string("Nowhere Spot");
    grs_field(208, 5, 3, 0, 10000, 5000, 0);
    grs_close(kGRS_INK);
    grs_close(kGRS_INK_LIST);
    Page([] { Layer(0, 0, [] {}); });
  });
  ASSERT_EQ(GRS_read_file(Path("k3.grs").c_str(), 1), 1) << gMessages;
  INK* known = nullptr;
  INK* own = nullptr;
  for (int i = 0; INK* ink = INKDB_get(i); ++i) {
    if (std::strcmp(ink->name, "Test Red 123") == 0) known = ink;
    if (std::strcmp(ink->name, "Nowhere Spot") == 0) own = ink;
  }
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->book, INKDB_default_book());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->book, nullptr);
  EXPECT_NEAR(own->rgb[0], 1.0, 1e-3);
  EXPECT_NEAR(own->rgb[1], 0.5, 1e-3);
  EXPECT_NEAR(own->rgb[2], 0.0, 1e-3);

  // The same for the entries of the file's ink table.
  HandMade(Path("k3t.grs"), 500, [] {
    grs_begin_colour_tables();
    grs_open(kGRS_INK_LIST, 0);
    gro_define_ink(1, 3, -1, "Test Red 123", 1, 0, 0, 255);
    gro_define_ink(2, 3, -1, "Nowhere Spot", 1, 255, 0, 0);
    grs_close(kGRS_INK_LIST);
    Page([] { Layer(0, 0, [] {}); });
  });
  ASSERT_EQ(grs_open_read(Path("k3t.grs").c_str(), nullptr), 1);
  INK* entry = GRS_read_ink(1, 1, 1);
  INK* plain = GRS_read_ink(2, 1, 1);
  EXPECT_EQ(grs_end(), 1);
  ASSERT_TRUE(entry && plain);
  EXPECT_EQ(entry->book, INKDB_default_book());
  EXPECT_EQ(plain->book, nullptr);
  EXPECT_GT(plain->rgb[0], 0.99f);
  INK_free(&entry);
  INK_free(&plain);
}

// A normal ink of high opacity becomes opaque: the INK section's attributes and an entry of the
// file's ink table with its screen give type 1 and read as type 2, with the ink-type warning.
TEST_F(GrsSections, NormalInksOfHighOpacityReadAsOpaqueWithAWarning) {
  IO_kernel_close();
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
  const double lab[3] = {90, 0, 5};
  TInk* opaque = TInk_NewFromProcData("lab", lab, 100, "Test Opaque 99", nullptr);
  ASSERT_NE(opaque, nullptr);
  ASSERT_NE(opaque->GetInkRep(), nullptr);
  opaque->GetInkRep()->SetOpacity(0.99);
  ASSERT_EQ(TIDB_PutInkAtPosition("wqz1000c", 0, 0, 1, opaque, "Test Opaque 99", false), 0);
  TCMS_ObjDelete(opaque);
  ASSERT_EQ(TIDB_FlushBook("wqz1000c"), 0);
  TCMS_Exit();
  ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
  GRS_register_readers();
  const char* const kWarning = "Changed Ink Type for ink Test Opaque 99 from Normal to Opaque";

  HandMade(Path("opaque.grs"), 500, [] {
    grs_open(kGRS_INK_LIST, 0);
    grs_open(kGRS_INK, 2, 1, 0);
    grs_put_string("Test Opaque 99");
    grs_field(208, 5, 3, 0, 0, 0, 0);
    grs_field(209, 4, 150, 45, 1, 1);
    grs_close(kGRS_INK);
    grs_close(kGRS_INK_LIST);
    Page([] { Layer(0, 0, [] {}); });
  });
  gMessages.clear();
  ASSERT_EQ(GRS_read_file(Path("opaque.grs").c_str(), 1), 1) << gMessages;
  INK* read = nullptr;
  for (int i = 0; INK* ink = INKDB_get(i); ++i)
    if (std::strcmp(ink->name, "Test Opaque 99") == 0) read = ink;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->book, INKDB_default_book());
  EXPECT_EQ(read->type, INK_TYPE_OPAQUE);
  EXPECT_EQ(Count(gMessages, kWarning), 1) << gMessages;

  HandMade(Path("opaquet.grs"), 500, [] {
    grs_begin_colour_tables();
    grs_open(kGRS_INK_LIST, 0);
    gro_define_ink(1, 3, -1, "Test Opaque 99", 1, 0, 0, 0);
    gro_set_ink_screen(1, 150, 45, 1);
    gro_define_ink(2, 3, -1, "Test Red 123", 1, 0, 0, 0);
    gro_set_ink_screen(2, 150, 45, 1);
    grs_close(kGRS_INK_LIST);
    Page([] { Layer(0, 0, [] {}); });
  });
  gMessages.clear();
  ASSERT_EQ(grs_open_read(Path("opaquet.grs").c_str(), nullptr), 1);
  INK* entry = GRS_read_ink(1, 1, 1);
  INK* plain = GRS_read_ink(2, 1, 1);
  EXPECT_EQ(grs_end(), 1);
  ASSERT_TRUE(entry && plain);
  EXPECT_EQ(entry->type, INK_TYPE_OPAQUE);
  EXPECT_EQ(entry->lineature, 150);
  EXPECT_EQ(plain->type, INK_TYPE_NORMAL);
  EXPECT_EQ(Count(gMessages, kWarning), 1) << gMessages;
  EXPECT_EQ(Count(gMessages, "Changed Ink Type"), 1) << gMessages;
  INK_free(&entry);
  INK_free(&plain);
}

// In a version-320 file the GRO ink table held names cut to 15 characters: an in-table INK
// section with a longer name finds the document's ink of the cut name and close values, gives
// it the whole name and makes no ink of its own; paints of its code use that ink.
TEST_F(GrsSections, OldInTableInksFindTheDocumentInkOfTheirCutName) {
  INK* cut = INK_create(nullptr, "Very Long Spot ");
  INK_set_rgb_percent(cut, 100, 50, 0);
  cut = INKDB_register(&cut);
  ASSERT_NE(cut, nullptr);
  const int before = INKDB_count();
  HandMade(Path("old.grs"), 320, [] {
    HandInkList("Very Long Spot ", "Very Long Spot Name 1", 255, 128, 0);
    grs_open(kGRS_PAINT_LIST, 0);
    grs_open(kGRS_SOLID_PAINT, 5, 2, 0, -1, 1, 0);
    grs_field(10, 1, 1);
    grs_close(kGRS_SOLID_PAINT);
    grs_close(kGRS_PAINT_LIST);
    Page([] { Layer(0, 0, [] { Square(0, 2); }); });
  });
  ASSERT_EQ(GRS_read_file(Path("old.grs").c_str(), 1), 1) << gMessages;
  int named = 0;
  for (int i = 0; INK* ink = INKDB_get(i); ++i) named += std::strcmp(ink->name, "Very Long Spot Name 1") == 0;
  EXPECT_EQ(named, 1);
  EXPECT_EQ(INKDB_count(), before);
  ATTR* fill = FirstObject() ? OBJ_find_attribute(FirstObject(), ATTR_is_fillpaint) : nullptr;
  ASSERT_NE(fill, nullptr);
  PAINT* p = reinterpret_cast<FILLPAINT*>(fill)->ref.paint->paint;
  ASSERT_TRUE(PAI_is_solid(p));
  ASSERT_GT(SOLID_ink_count(p), 0);
  EXPECT_STREQ(SOLID_entry(p, 0)->ink->name, "Very Long Spot Name 1");
}

// The document ink an old in-table section finds takes the whole name and is no duplicate any
// more: the second of two inks of one cut name, renamed as the file's first ink, has number 0.
TEST_F(GrsSections, AnOldInTableInkRenamedIsNoDuplicateOfTheInksBeforeIt) {
  INK* other = INK_create(nullptr, "Very Long Spot ");
  INK_set_rgb_percent(other, 0, 0, 100);
  other = INKDB_register(&other);
  // A second ink of the name, as the table holds the inks of documents merged into this one.
  INK* cut = INK_create(nullptr, "Very Long Spot ");
  INK_set_rgb_percent(cut, 100, 50, 0);
  INKDB_activate(cut);
  ASSERT_TRUE(other && other != cut);
  ASSERT_EQ(cut->dup_index, 1);
  HandMade(Path("dup.grs"), 320, [] {
    HandInkList("Very Long Spot ", "Very Long Spot Name 1", 200, 100, 0);
    Page([] { Layer(0, 0, [] { Square(0, 2); }); });
  });
  ASSERT_EQ(GRS_read_file(Path("dup.grs").c_str(), 1), 1) << gMessages;
  INK* renamed = nullptr;
  for (int i = 0; INK* ink = INKDB_get(i); ++i)
    if (std::strcmp(ink->name, "Very Long Spot Name 1") == 0) renamed = ink;
  ASSERT_NE(renamed, nullptr);
  EXPECT_NEAR(renamed->rgb[0], 1.0, 1e-3);
  EXPECT_EQ(renamed->dup_index, 0);
}

// A version-320 file opened as a job reads its ink sections as version 400 does: the in-table
// section finds the document ink its table entry was bound to by the start of its name, even a
// name of fewer than 16 characters, and that ink takes the whole name; read otherwise, the
// section makes an ink of its own beside it.
TEST_F(GrsSections, JobFilesBelow400MatchTheirTableInksAsVersion400Does) {
  HandMade(Path("job.grs"), 320, [] {
    HandInkList("SHORT SPOT", "Short Spot Name", 0, 200, 0);
    Page([] { Layer(0, 0, [] { Square(0, 1); }); });
  });
  for (int job : {0, 1}) {
    SCOPED_TRACE(job);
    DOC_clear(KRN_current_document());
    INKDB_remove_unused();
    INK* held = INK_create(nullptr, "SHORT SPOT");
    INK_set_rgb_percent(held, 0, 100, 0);  // the table's 0, 200, 0 of values up to 200
    held = INKDB_register(&held);
    ASSERT_NE(held, nullptr);
    // The screen of the file's table entry (none), so that the entry is this ink.
    held->lineature = 0;
    held->angle = 0;
    held->dot_shape = 0;
    const int was = GRS_set_reading_job_file(job);
    const int read = GRS_read_file(Path("job.grs").c_str(), 1);
    EXPECT_EQ(GRS_set_reading_job_file(was), job);
    ASSERT_EQ(read, 1) << gMessages;
    std::vector<std::string> names;
    for (int i = 0; INK* ink = INKDB_get(i); ++i)
      if (strncasecmp(ink->name, "short spot", 10) == 0) names.push_back(ink->name);
    std::sort(names.begin(), names.end());
    if (job)
      EXPECT_EQ(names, (std::vector<std::string>{"Short Spot Name"}));
    else
      EXPECT_EQ(names, (std::vector<std::string>{"SHORT SPOT", "Short Spot Name"}));
  }
  EXPECT_EQ(GRS_reading_job_file(), 0);
}

namespace {
// The old paint mode kept on an attribute as the reader does.
void AddOldMode(ATTR* a, int mode) {
  TAG* t =
      TAG_new(nullptr, "QUOROLDSTUFFREADER", "PMode", TAG_INT, reinterpret_cast<void*>(static_cast<intptr_t>(mode)));
  t->attr.owner = a;
  t->attr.next = ATTR_sub_attributes(a);
  if (t->attr.next) t->attr.next->previous = &t->attr;
  a->hdr.own = &t->attr;
}
}  // namespace

// Old paint modes: 6 overprints; before version 410 a mode other than 0 and 4 paints opaquely;
// the tag goes once applied. A simple fill is an opaque solid fill without extras.
TEST_F(GrsSections, OldPaintModesAndSimpleFills) {
  INK* spot = RegisteredInk("Mode Spot", nullptr);
  ASSERT_EQ(grs_begin_nofile(), 1);
  grs_set_version(320);
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  ATTR* fill = FillWith(SolidOf(spot, 1.0));
  OBJ_append_attribute(box, fill);
  EXPECT_TRUE(GRS_is_simple_fill(fill));
  auto* f = reinterpret_cast<FILLPAINT*>(fill);
  f->ref.opacity = 0.5f;
  EXPECT_FALSE(GRS_is_simple_fill(fill));
  GRS_set_old_paint_mode(fill, 5);  // none of the modes: 0
  EXPECT_EQ(GRS_old_paint_mode(fill), 0);
  GRS_set_old_paint_mode(fill, 6);  // replaces the tag
  EXPECT_EQ(GRS_old_paint_mode(fill), 6);
  EXPECT_EQ(GRS_apply_old_mode(box, fill), 1);
  EXPECT_FLOAT_EQ(f->ref.opacity, 1.0f);
  EXPECT_TRUE(f->ref.flags & PAINTREF_OVERPRINT);
  EXPECT_EQ(GRS_old_paint_mode(fill), -1);
  EXPECT_EQ(ATTR_sub_attributes(fill), nullptr);
  EXPECT_EQ(GRS_apply_old_mode(box, fill), 0);  // nothing left to apply

  f->ref.opacity = 0.5f;
  AddOldMode(fill, 4);
  EXPECT_EQ(GRS_apply_old_mode(box, fill), 1);  // the overprint goes
  EXPECT_FLOAT_EQ(f->ref.opacity, 0.5f);        // mode 4 keeps the opacity
  EXPECT_FALSE(f->ref.flags & PAINTREF_OVERPRINT);

  f->ref.opacity = 1.0f;
  grs_set_version(150);
  AddOldMode(fill, 3);
  EXPECT_FALSE(GRS_is_simple_fill(fill));
  // Mode 3 knocks out: the knock-out paint (the nil paint) without overprint.
  EXPECT_EQ(GRS_apply_old_mode(box, fill), 1);
  EXPECT_EQ(f->ref.paint && f->ref.paint->paint ? f->ref.paint->paint->mother : nullptr, PTB_get_nil_paint());
  EXPECT_FALSE(f->ref.flags & PAINTREF_OVERPRINT);
  EXPECT_EQ(GRS_apply_old_mode(box, fill), 0);
  AddOldMode(fill, 6);
  EXPECT_TRUE(GRS_is_simple_fill(fill));
  ATTR* stroke = STROKEPAINT_new();
  EXPECT_FALSE(GRS_is_simple_fill(stroke));
  ATTR_delete(&stroke);
  EXPECT_EQ(grs_end(), 1);
  OBJ_delete(&box);
}

// An object pattern whose cell is a contour object keeps it as a contour image with its cell
// size; every version round-trips it (below 300 as the expanded tiles). A missing pattern file ends the read once the
// user has cancelled a search for a missing file in this load.
TEST_F(GrsSections, ObjectPatternsKeepTheirCellAsAContourImage) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* spot = RegisteredInk("Pattern Spot", nullptr);
  OBJ* pattern = PATDEF_new();
  PATDEF_set_name(pattern, "Bricks");
  OBJ* cell = CNTOBJ_new_rectangle(0, 0, 4, 2);
  PATDEF_set_contents(pattern, cell, 6.0, 3.0);
  PATDEF_register_in(pattern, doc);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 30, 30);
  ATTR* fill = FillWith(SolidOf(spot, 1.0));
  OBJ_append_attribute(box, fill);
  ATTR_set_definition(fill, pattern);
  OBJ_insert_last(layer, box);
  const std::string original = Dump();
  RoundTrips(
      this, original,
      [](int version) {
        OBJ* o = FirstObject();
        ASSERT_NE(o, nullptr);
        if (version < 300) {
          // Version 300 has no object patterns: written below it, the box is its tiles masked by
          // the box.
          ASSERT_TRUE(OBJ_is_combi(o));
          EXPECT_GT(OBJ_child_count(o), 1);
          EXPECT_NE(OBJ_get_fillmask(OBJ_last_child(o)), nullptr);
          return;
        }
        ATTR* a = OBJ_find_attribute(o, ATTR_is_fillpaint);
        ASSERT_NE(a, nullptr);
        auto* p = static_cast<OBJ*>(reinterpret_cast<FILLPAINT*>(a)->definition);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(OBJ_is_patdef(p));
        EXPECT_EQ(PATDEF_of(p)->kind, 8);
        EXPECT_DOUBLE_EQ(PATDEF_of(p)->hstep, 6.0);
        EXPECT_DOUBLE_EQ(PATDEF_of(p)->vstep, 3.0);
        OBJ* contents = PATDEF_get_contents(p);
        ASSERT_NE(contents, nullptr);
        ASSERT_TRUE(OBJ_is_cntobj(contents));
        EXPECT_EQ(CNTOBJ_contour_count(contents), 1);
        EXPECT_STREQ(p->name, "Bricks");
      },
      true);

  HandMade(Path("missing.grs"), 500, [] {
    grs_open(160, 1, 3);
    grs_put_string("gone.pat");
    grs_field(16, 0);
    grs_close(160);
  });
  GRS_reset_file_search(1, 0);
  gMessages.clear();
  EXPECT_EQ(GRS_read_file(Path("missing.grs").c_str(), 1), 0);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [2] gone.pat"), std::string::npos) << gMessages;
  GRS_reset_file_search(0, 0);
  EXPECT_EQ(GRS_read_file(Path("missing.grs").c_str(), 1), 1) << gMessages;
}

// An object pattern whose cell is a CT object over an internal image keeps the image as a CT
// image of the file (PATTERN_CT): the cell comes back as a CT object placing a definition of the
// same pixels with the identity, with its cell size, and a second write gives the same bytes. A
// PATTERN_CT naming an image the file does not hold ends the read.
TEST_F(GrsSections, ObjectPatternsKeepACtCellAsAnImageOfTheFile) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  const int rows = 3, columns = 4;
  ICT_Image* grey = ICT_new(30000, 40000, 254000, rows, columns, 0, 8, nullptr, 1, 0);
  ASSERT_NE(grey, nullptr);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < rows; ++y) {
    std::vector<uint8_t> g(columns);
    for (int x = 0; x < columns; ++x) g[static_cast<size_t>(x)] = static_cast<uint8_t>(20 + y * 60 + x * 9);
    ASSERT_TRUE(ICT_put_byte_line(grey, g.data(), y, 0, 0));
    pixels.insert(pixels.end(), g.begin(), g.end());
  }
  OBJ* def = CTDEF_new_from_image(grey);
  ASSERT_NE(def, nullptr);
  const LWQ_TMatrix identity;
  OBJ* cell = CTOBJ_new(&identity, def);
  OBJ_append_attribute(cell, FILLPAINT_new());
  OBJ* pattern = PATDEF_new();
  PATDEF_set_name(pattern, "Tiles");
  PATDEF_set_contents(pattern, cell, 5.0, 4.0);
  PATDEF_register_in(pattern, doc);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 30, 30);
  ATTR* fill = FillWith(SolidOf(RegisteredInk("Tile Spot", nullptr), 1.0));
  OBJ_append_attribute(box, fill);
  ATTR_set_definition(fill, pattern);
  OBJ_insert_last(layer, box);
  for (int version : {500, 400, 300}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    OBJ* o = FirstObject();
    ASSERT_NE(o, nullptr);
    ATTR* f = OBJ_find_attribute(o, ATTR_is_fillpaint);
    ASSERT_NE(f, nullptr);
    auto* p = static_cast<OBJ*>(reinterpret_cast<FILLPAINT*>(f)->definition);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(OBJ_is_patdef(p));
    EXPECT_EQ(PATDEF_of(p)->kind, 8);
    EXPECT_DOUBLE_EQ(PATDEF_of(p)->hstep, 5.0);
    EXPECT_DOUBLE_EQ(PATDEF_of(p)->vstep, 4.0);
    EXPECT_STREQ(p->name, "Tiles");
    OBJ* contents = PATDEF_get_contents(p);
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(OBJ_is_ctobj(contents));
    EXPECT_TRUE(LWQ_MatrixEqual(&CTOBJ_of(contents)->matrix, &identity));
    EXPECT_NE(OBJ_find_attribute(contents, ATTR_is_fillpaint), nullptr);
    OBJ* read = CTOBJ_of(contents)->definition;
    ASSERT_NE(read, nullptr);
    ICT_Image* image = CTDEF_get_image(read);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ICT_get_height(image), rows);
    ASSERT_EQ(ICT_get_width(image), columns);
    std::vector<uint8_t> back, row(columns);
    for (int y = 0; y < rows; ++y) {
      ASSERT_TRUE(ICT_get_byte_line(image, y, 0, 0, row.data()));
      back.insert(back.end(), row.begin(), row.end());
    }
    EXPECT_EQ(back, pixels);
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }

  HandMade(Path("nocell.grs"), 500, [] {
    grs_open(160, 1, 3);
    grs_field(165, 3, 7, 1000, 1000);
    grs_close(160);
  });
  EXPECT_EQ(GRS_read_file(Path("nocell.grs").c_str(), 1), 0);
}

// The hidden value of FLAGS hides the object for bits 0 and 1 only: bit 4 (written for an
// object printed on no separation) leaves it as it is, so an object of a group written with it
// keeps its visibility and its fill on reading; and FLAGS (0, 0, 1) hides it.
TEST_F(GrsSections, FlagsHideOnlyForTheLowBitsOfHidden) {
  for (int hidden : {4, 1, 2}) {
    SCOPED_TRACE(hidden);
    HandMade(Path("hidden.grs"), 500, [&] {
      InksAndPaints();
      Page([&] {
        Layer(0, 0, [&] {
          grs_open(kGRS_COMBI_OBJECT, 1, 0);
          Square(0, 2, [&] { grs_field(13, 3, 0, 0, hidden); });
          grs_close(kGRS_COMBI_OBJECT);
        });
      });
    });
    ASSERT_EQ(GRS_read_file(Path("hidden.grs").c_str(), 1), 1) << gMessages;
    OBJ* g = FirstObject();
    ASSERT_NE(g, nullptr);
    OBJ* box = g->first_child;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ((box->flags & OBJ_VISIBLE) != 0, hidden == 4);
    EXPECT_NE(OBJ_find_attribute(box, ATTR_is_fillpaint), nullptr);
  }
}

// A file pattern of a line-work raster beside the document is written under its linked name and
// found again on reading through the path layer: it keeps its kind 7 and the steps of the
// raster's size, and a second write gives the same bytes.
TEST_F(GrsSections, FilePatternsAreFoundWithTheirKindAndSteps) {
  const std::string lp = Path("tile.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 2540}, {"VSIZE", 3000}, {"HSIZE", 5000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t row[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(row, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* pattern = PATDEF_new();
  ASSERT_EQ(PATDEF_set_file(pattern, lp.c_str()), 1);
  ASSERT_EQ(PATDEF_of(pattern)->kind, 7);
  const double hstep = PATDEF_of(pattern)->hstep, vstep = PATDEF_of(pattern)->vstep;
  PATDEF_register_in(pattern, doc);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 30, 30);
  ATTR* fill = FillWith(SolidOf(RegisteredInk("Lp Spot", nullptr), 1.0));
  OBJ_append_attribute(box, fill);
  ATTR_set_definition(fill, pattern);
  OBJ_insert_last(layer, box);
  const std::string a = WriteAt(Path("a.grs"), 500);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  OBJ* o = FirstObject();
  ASSERT_NE(o, nullptr);
  ATTR* f = OBJ_find_attribute(o, ATTR_is_fillpaint);
  ASSERT_NE(f, nullptr);
  auto* p = static_cast<OBJ*>(reinterpret_cast<FILLPAINT*>(f)->definition);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(OBJ_is_patdef(p));
  EXPECT_TRUE(PATDEF_of(p)->pattern_flags & 4u);
  EXPECT_EQ(fs::path(PATDEF_of(p)->file_path).filename(), "tile.lp");
  EXPECT_EQ(PATDEF_of(p)->kind, 7);
  EXPECT_DOUBLE_EQ(PATDEF_of(p)->hstep, hstep);
  EXPECT_DOUBLE_EQ(PATDEF_of(p)->vstep, vstep);
  const std::string b = WriteAt(Path("b.grs"), 500);
  EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";

  // The raster gone (and no missing-file search cancelled): the pattern keeps the name of its
  // file, so that a save still links it.
  fs::remove(lp);
  GRS_reset_file_search(0, 0);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  o = FirstObject();
  ASSERT_NE(o, nullptr);
  f = OBJ_find_attribute(o, ATTR_is_fillpaint);
  ASSERT_NE(f, nullptr);
  p = static_cast<OBJ*>(reinterpret_cast<FILLPAINT*>(f)->definition);
  ASSERT_TRUE(p && OBJ_is_patdef(p));
  EXPECT_TRUE(PATDEF_of(p)->pattern_flags & 4u);
  EXPECT_EQ(fs::path(PATDEF_of(p)->file_path).filename(), "tile.lp");
  const std::string c = WriteAt(Path("c.grs"), 500);
  const auto written = Bytes(c);
  EXPECT_NE(std::search(written.begin(), written.end(), std::begin("tile.lp"), std::end("tile.lp") - 1), written.end());
}

// A layer name in the ANSI code page of an older file is read as UTF-8; a UTF-8 name stays.
TEST_F(GrsSections, LayerNamesBecomeUtf8) {
  HandMade(Path("names.grs"), 300, [] {
    Page([] {
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_field_name(
          "Gr\xfc"
          "n");  // "Grün" in the ANSI code page
      Square(0, 0);
      grs_close(kGRS_LAYER_OBJECT);
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_field_name("Bl\xc3\xa4u");  // "Bläu" in UTF-8
      Square(20, 0);
      grs_close(kGRS_LAYER_OBJECT);
    });
  });
  ASSERT_EQ(GRS_read_file(Path("names.grs").c_str(), 1), 1) << gMessages;
  std::vector<std::string> names;
  for (OBJ* l = FirstLayer(); l; l = l->next)
    if (l->name) names.push_back(l->name);
  EXPECT_NE(std::find(names.begin(), names.end(), "Gr\xc3\xbcn"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Bl\xc3\xa4u"), names.end());
}

// A read outside any load hands its objects to a loader that keeps none: a file of a hidden
// layer and a layer of kind 1 is read to its end without touching a deleted layer, and the
// current document is left as it was.
TEST_F(GrsSections, AReadOutsideALoadKeepsNothingAndTouchesNothingDeleted) {
  HandMade(Path("loose.grs"), 300, [] {
    Page([] {
      Layer(1, 0, [] { Square(0, 0); });
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 0);
      Square(20, 0);
      grs_close(kGRS_LAYER_OBJECT);
    });
  });
  ASSERT_EQ(IO_load_depth(), 0);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  const std::function<int(OBJ*)> all = [&](OBJ* o) {
    int n = 1;
    for (OBJ* c = o->first_child; c; c = c->next) n += all(c);
    return n;
  };
  const int before = all(doc);
  GRS_read_file(Path("loose.grs").c_str(), 0);
  EXPECT_EQ(KRN_current_document(), doc);
  EXPECT_EQ(all(doc), before);
  EXPECT_EQ(IO_load_depth(), 0);
}

// Hostile extension records: indices outside 1 to 15 in EXTENSIONS bind nothing; a record of an
// unbound index within bounds is transparent; one of index 16 or more, or below 0, ends the
// read with its error and leaves nothing open.
TEST_F(GrsSections, HostileExtensionRecordsEndTheReadCleanly) {
  ASSERT_NE(GRS_install_extension("Hostile"), nullptr);
  for (int32_t bad : {16, -1, 2147483647, static_cast<int32_t>(-2147483647 - 1)}) {
    SCOPED_TRACE(bad);
    HandMade(Path("hx.grs"), 500, [bad] {
      grs_open(kGRS_EXTENSIONS, 0);
      for (int32_t index : {0, -3, 16, bad}) {
        grs_put_string("Hostile");
        grs_field(kGRS_EXTENSION, 1, index);
      }
      grs_close(kGRS_EXTENSIONS);
      InksAndPaints();
      Page([bad] {
        Layer(0, 0, [bad] {
          grs_field(3, 2, 15, 300);  // unbound: transparent
          Square(0, 2);
          grs_field(4, 2, 15, 300);
          grs_field(3, 2, bad, 300);  // out of bounds
          Square(20, 2);
          grs_field(4, 2, bad, 300);
        });
      });
    });
    gOut.clear();
    const int depth = LWQ_ExceptionModeDepth();
    const int r = GRS_read_file(Path("hx.grs").c_str(), 1);
    EXPECT_EQ(r, 0);
    EXPECT_NE(gOut.find("GRS_DEBUG_ERROR : MAX_EXT"), std::string::npos) << gOut;
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
    EXPECT_EQ(GRS_section_depth(), 0);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(GRS_get_extension(i), nullptr) << i;
  }
}

namespace {
// The words of a page-boxes field: the present bits, then each box's sides as doubles.
std::vector<int32_t> BoxWords(int present, const std::vector<PAGE_BOX>& boxes) {
  std::vector<int32_t> v(25, 0);
  v[0] = present;
  for (size_t k = 0; k < boxes.size() && k < 3; ++k) {
    const double sides[4] = {boxes[k].xmin, boxes[k].xmax, boxes[k].ymin, boxes[k].ymax};
    for (int s = 0; s < 4; ++s) {
      uint64_t bits = 0;
      std::memcpy(&bits, &sides[s], sizeof bits);
      v[1 + 8 * k + 2 * s] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
      v[2 + 8 * k + 2 * s] = static_cast<int32_t>(static_cast<uint32_t>(bits));
    }
  }
  return v;
}
void PageWithBoxes(const std::vector<int32_t>& words) {
  grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
  grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
  if (!words.empty()) grs_field_array(kGRS_PAGE_BOXES, static_cast<int>(words.size()), words.data());
  grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
  Square(0, 2);
  grs_close(kGRS_LAYER_OBJECT);
  grs_close(kGRS_PAGE_OBJECT);
  grs_close(kGRS_DOCUMENT_OBJECT);
}
bool SameBox(const PAGE_BOX& a, const PAGE_BOX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

// A page's bleed, crop and art boxes are read from their field exactly and written again; a file
// without the field (an older writer's) loads its page without boxes, and a damaged field is
// skipped.
TEST_F(GrsSections, PageBoxesAreReadAndWrittenExactly) {
  const PAGE_BOX bleed{-1.0 / 3, 200.125, -2.5, 101}, crop{-0.5, 200.5, -0.25, 100.75}, art{10, 190, 5.5, 95};
  HandMade(Path("boxes.grs"), 500, [&] {
    InksAndPaints();
    PageWithBoxes(BoxWords(7, {bleed, crop, art}));
  });
  ASSERT_EQ(GRS_read_file(Path("boxes.grs").c_str(), 1), 1) << gMessages;
  const PAGE* p = PAGE_of(KRN_current_document()->first_child);
  ASSERT_TRUE(p->has_bleed && p->has_crop && p->has_art);
  EXPECT_TRUE(SameBox(p->bleed, bleed));
  EXPECT_TRUE(SameBox(p->crop, crop));
  EXPECT_TRUE(SameBox(p->art, art));
  EXPECT_EQ(Count(FirstLayer()), 1);
  // Written and read again: the same boxes.
  ASSERT_EQ(GRS_write_file(Path("boxes2.grs").c_str(), nullptr), 1) << gMessages;
  ASSERT_EQ(GRS_read_file(Path("boxes2.grs").c_str(), 1), 1) << gMessages;
  p = PAGE_of(KRN_current_document()->first_child);
  ASSERT_TRUE(p->has_bleed && p->has_crop && p->has_art);
  EXPECT_TRUE(SameBox(p->crop, crop));
  EXPECT_TRUE(SameBox(p->art, art));

  struct Case {
    const char* what;
    std::vector<int32_t> words;
    bool crop;
  };
  std::vector<int32_t> shortField = BoxWords(2, {bleed, crop});
  shortField.resize(13);
  PAGE_BOX reversed = crop;
  std::swap(reversed.xmin, reversed.xmax);
  PAGE_BOX notFinite = crop;
  notFinite.ymax = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"no field (an older writer)", {}, false},
      {"crop only", BoxWords(2, {bleed, crop}), true},
      {"a field of another length", shortField, false},
      {"sides out of order", BoxWords(2, {bleed, reversed}), false},
      {"a side that is no finite number", BoxWords(2, {bleed, notFinite}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandMade(Path("case.grs"), 500, [&] {
      InksAndPaints();
      PageWithBoxes(c.words);
    });
    ASSERT_EQ(GRS_read_file(Path("case.grs").c_str(), 1), 1) << gMessages;
    p = PAGE_of(KRN_current_document()->first_child);
    EXPECT_EQ(p->has_crop != 0, c.crop);
    EXPECT_FALSE(p->has_bleed);
    EXPECT_FALSE(p->has_art);
    if (c.crop) {
      EXPECT_TRUE(SameBox(p->crop, crop));
    }
    EXPECT_EQ(Count(FirstLayer()), 1);  // the page reads on
  }
}

// A cached group has no section of its own: it is written as the objects it holds, in their
// place among its siblings, and reads back as them.
TEST_F(GrsSections, ACachedGroupIsWrittenAsTheObjectsItHolds) {
  INK* spot = RegisteredInk("Cached Spot", nullptr);
  const auto square = [&](double x) {
    OBJ* o = CNTOBJ_new_rectangle(x, 0, 5, 5);
    OBJ_append_attribute(o, FillWith(SolidOf(spot, 1.0)));
    return o;
  };
  for (int version : {500, 200}) {
    SCOPED_TRACE(version);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
    while (OBJ* c = layer->first_child) {
      OBJ_unlink(c);
      OBJ_delete(&c);
    }
    OBJ* cached = COMBICT_new();
    OBJ_insert_last(cached, square(10));
    OBJ_insert_last(cached, square(20));
    OBJ_insert_last(layer, square(0));
    OBJ_insert_last(layer, cached);
    OBJ_insert_last(layer, square(30));
    ASSERT_EQ(GRS_read_file(WriteAt(Path("cached.grs"), version).c_str(), 1), 1) << gMessages;
    std::vector<double> left;
    for (OBJ* o = FirstObject(); o; o = o->next) {
      ASSERT_TRUE(OBJ_is_cntobj(o));
      LWQ_FBox box;
      ASSERT_TRUE(BOX_get_bbox(&box, o));
      left.push_back(box.xmin);
    }
    EXPECT_EQ(left, (std::vector<double>{0, 10, 20, 30}));
  }
}

// A save of chosen objects writes their layers as the layer writer does, the layer's own paint
// reference (its transparency group) included.
TEST_F(GrsSections, ASaveOfChosenObjectsKeepsTheLayersTransparencyGroup) {
  INK* spot = RegisteredInk("Chosen Spot", nullptr);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(box, FillWith(SolidOf(spot, 1.0)));
  OBJ_insert_last(layer, box);
  box->flags |= 0x800;
  for (OBJ* c = box->first_child; c; c = c->next) c->flags |= 0x800;
  ASSERT_EQ(OBJ_is_selected(box), 1);
  layer->group = PAINTREF_new();
  layer->group->opacity = 0.25f;
  for (const int chosen : {0, 1}) {
    SCOPED_TRACE(chosen);
    GRS_reset_write_options();
    const int version = 500;
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    GRS_get_write_options("QUOR_SAVE_SELECTION", 0, &chosen);
    ASSERT_EQ(GRS_write_file(Path(chosen ? "chosen.grs" : "whole.grs").c_str(), nullptr), 1) << gMessages;
  }
  const int zero = 0;
  IO_set_save_option("QUOR_SAVE_SELECTION", 0, &zero);
  for (const char* name : {"whole.grs", "chosen.grs"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(GRS_read_file(Path(name).c_str(), 1), 1) << gMessages;
    OBJ* read = FirstLayer();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Count(read), 1);
    ASSERT_NE(read->group, nullptr);
    EXPECT_FLOAT_EQ(read->group->opacity, 0.25f);
  }
}

namespace {

// The opening lines of the paint sections a read traces.
std::vector<std::string> TracedPaintOpens(const std::string& path) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  GRS_trace_set_output(f);
  GRS_set_trace(1);
  EXPECT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  GRS_set_trace(0);
  GRS_trace_set_output(nullptr);
  std::fclose(f);
  std::string out(data, size);
  std::free(data);
  std::vector<std::string> opens;
  size_t at = 0;
  while ((at = out.find("BEGIN SOLID_PAINT", at)) != std::string::npos) {
    const size_t end = out.find('\n', at);
    opens.push_back(out.substr(at, end - at));
    at = end;
  }
  return opens;
}

std::string PaintOpen(int code, int outside, int position, int group) {
  char line[128];
  std::snprintf(line, sizeof line, "BEGIN SOLID_PAINT %6d %6d %6d %6d ", code, outside, position, group);
  return line;
}

PAINT_HANDLE* SlotOf(OBJ* o) {
  const PAINTREF* r = o ? ATTR_get_paint_ref(OBJ_get_attributes(o)) : nullptr;
  if (!r || !r->paint || !r->paint->paint) return nullptr;
  return r->paint->paint->mother ? r->paint->paint->mother : r->paint;
}

bool OnSpecialList(PAINT_HANDLE* h) {
  KLIST_ITER it;
  PTB_iter_special_paints(&it);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);)
    if (r == h) return true;
  return false;
}

}  // namespace

// A saved palette paint names its position among the palette paints of its group (-1 when only
// the paints in use are saved) and its group; a paint kept outside the palette (group 9) is
// flagged so. The read puts each back there: the palette paints at their positions, also where
// the document's earlier contents left another paint, the outside one on group 9's list.
TEST_F(GrsSections, PaintSectionsKeepTheirPalettePositionGroupAndOutsideFlag) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  ASSERT_NE(layer, nullptr);
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE* first = SolidHandle(c, 0.1);
  PAINT_HANDLE* between = SolidHandle(c, 0.2);  // a palette paint nothing paints with
  PAINT_HANDLE* third = SolidHandle(c, 0.3);
  const int previous = PTB_set_group(9);
  PAINT_HANDLE* outside = PTB_add_special(SOLID_new_handle(c, 0.4));
  PTB_set_group(previous);
  ASSERT_TRUE(OnSpecialList(outside));
  const int p1 = PTB_position_in_group(first->paint->mother);
  const int p3 = PTB_position_in_group(third->paint->mother);
  ASSERT_GE(p1, 0);
  ASSERT_GT(p3, p1 + 1);
  PAI_handle_delete(&between);
  double x = 0;
  for (PAINT_HANDLE* h : {first, third, PTB_own_handle(outside)}) {
    OBJ* box = CNTOBJ_new_rectangle(x, 0, x + 5, 5);
    OBJ_append_attribute(box, FILLPAINT_new_with(h));
    OBJ_insert_last(layer, box);
    x += 10;
  }
  const std::string a = WriteAt(Path("palette.grs"), 500);
  // The read traces the sections as written (the paint codes follow the ink codes).
  const std::vector<std::string> opens = TracedPaintOpens(a);
  ASSERT_EQ(opens.size(), 3u);
  const int code = std::atoi(opens[0].c_str() + std::strlen("BEGIN SOLID_PAINT"));
  EXPECT_EQ(opens[0], PaintOpen(code, 0, p1, 1));
  EXPECT_EQ(opens[1], PaintOpen(code + 1, 0, p3, 1));
  EXPECT_EQ(opens[2], PaintOpen(code + 2, 1, -1, 9));
  // The paints are back at their places, the current group is group 1 again.
  OBJ* o = FirstObject();
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->next, nullptr);
  ASSERT_NE(o->next->next, nullptr);
  EXPECT_EQ(PTB_position_in_group(SlotOf(o)), p1);
  EXPECT_EQ(PTB_position_in_group(SlotOf(o->next)), p3);
  PAINT_HANDLE* special = SlotOf(o->next->next);
  ASSERT_NE(special, nullptr);
  EXPECT_TRUE(OnSpecialList(special));
  EXPECT_EQ(special->paint->ink_set, 9);
  EXPECT_EQ(PTB_current_set(), 1);
  // The second save is the first one.
  const std::string b = WriteAt(Path("again.grs"), 500);
  EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  // Only the paints in use: no positions.
  const int off = 0;
  GRS_reset_write_options();
  IO_init_save_options();
  IO_set_save_option("QUOR_SAVE_ALL_PAINTS", kIO_Integer, &off);
  const std::string used = Path("used.grs");
  ASSERT_EQ(GRS_write_file(used.c_str(), nullptr), 1) << gMessages;
  IO_init_save_options();
  const std::vector<std::string> unplaced = TracedPaintOpens(used);
  ASSERT_EQ(unplaced.size(), 3u);
  EXPECT_EQ(unplaced[0], PaintOpen(code, 0, -1, 1));
  EXPECT_EQ(unplaced[1], PaintOpen(code + 1, 0, -1, 1));
  EXPECT_EQ(unplaced[2], PaintOpen(code + 2, 1, -1, 9));
}

// A hand-made file: a paint of group 3 goes to group 3 at its position (the current group
// switched for it and back), a paint flagged outside the palette to group 9's list whatever
// group it names, a paint at a position no palette reaches to the next slot.
TEST_F(GrsSections, PaintsOfOtherGroupsAndOutsideThePaletteGoToTheirGroups) {
  HandMade(Path("groups.grs"), 500, [] {
    grs_open(kGRS_PAINT_LIST, 0);
    grs_open(kGRS_SOLID_PAINT, 5, 1, 0, 1, 3, 0);
    grs_put_string("Group three");
    grs_field(11, 0);
    grs_close(kGRS_SOLID_PAINT);
    grs_open(kGRS_SOLID_PAINT, 5, 3, 0, 0x7fffffff, 1, 0);
    grs_put_string("Far");
    grs_field(11, 0);
    grs_close(kGRS_SOLID_PAINT);
    grs_open(kGRS_SOLID_PAINT, 5, 2, 1, 4, 1, 0);
    grs_put_string("Outside");
    grs_field(11, 0);
    grs_close(kGRS_SOLID_PAINT);
    grs_close(kGRS_PAINT_LIST);
    PageWithFill([] { grs_field(250, 3, 2, 0, 200); });
  });
  ASSERT_EQ(GRS_read_file(Path("groups.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(PTB_current_set(), 1);
  PAINT_HANDLE* three = nullptr;
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);) {
    auto* h = static_cast<PAINT_HANDLE*>(r);
    if (h->paint && h->paint->name && std::strcmp(h->paint->name, "Group three") == 0) three = h;
    EXPECT_FALSE(h->paint && h->paint->name && std::strcmp(h->paint->name, "Outside") == 0);
  }
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->paint->ink_set, 3);
  // Its position in group 3, which had no slots: a free one is made before it.
  PTB_set_group(3);
  EXPECT_EQ(PTB_position_in_group(three), 1);
  ASSERT_NE(PTB_slot_at(0), nullptr);
  EXPECT_FALSE(PTB_slot_at(0)->paint->flags & PAI_USED);
  PTB_set_group(1);
  // A position beyond any palette makes no slots before it: the paint takes the next one.
  EXPECT_LT(PTB_ink_paint_count(), 16);
  PAINT_HANDLE* outside = SlotOf(FirstObject());
  ASSERT_TRUE(outside && outside->paint && outside->paint->name);
  EXPECT_STREQ(outside->paint->name, "Outside");
  EXPECT_TRUE(OnSpecialList(outside));
  EXPECT_EQ(outside->paint->ink_set, 9);
}

namespace {

// The document's palette paint of cyan at 55 % and its slot's position; the file read after it
// names another paint ("From the file") at that position and fills a square with it.
struct ClaimedSlot {
  PAINT_HANDLE* own = nullptr;
  PAINT_HANDLE* slot = nullptr;
  int position = -1;
  std::string file;
};

ClaimedSlot ClaimSlot(const std::string& path) {
  ClaimedSlot c;
  c.own = SolidHandle(INKDB_process_ink("C"), 0.55);
  c.slot = c.own->paint->mother;
  c.position = PTB_position_in_group(c.slot);
  c.file = path;
  const int position = c.position;
  HandMade(path, 500, [position] {
    grs_open(kGRS_PAINT_LIST, 0);
    grs_open(kGRS_SOLID_PAINT, 5, 1, 0, position, 1, 0);
    grs_put_string("From the file");
    grs_field(11, 0);
    grs_close(kGRS_SOLID_PAINT);
    grs_close(kGRS_PAINT_LIST);
    PageWithFill([] { grs_field(250, 3, 1, 0, 200); });
  });
  return c;
}

bool Named(PAINT_HANDLE* h, const char* name) {
  return h && h->paint && h->paint->name && std::strcmp(h->paint->name, name) == 0;
}

// After the read: the claimed slot kept its paint (the file's paint placed after the slots the
// document had) or gave its place to the file's paint.
void ExpectSlotKept(const ClaimedSlot& c, int slots_before) {
  PAINT_HANDLE* at = PTB_slot_at(c.position);
  ASSERT_EQ(at, c.slot);
  ASSERT_TRUE(at->paint && PAI_is_solid(at->paint));
  EXPECT_FALSE(Named(at, "From the file"));
  EXPECT_NEAR(SOLID_entry(at->paint, 0)->tint, 0.55, 1e-6);
  PAINT_HANDLE* read = SlotOf(FirstObject());
  ASSERT_TRUE(Named(read, "From the file"));
  EXPECT_GE(PTB_position_in_group(read), slots_before);
}

}  // namespace

// A plain load that finds a slot at the file's position still marked used by the emptied
// document but held by nothing gives the file's paint that slot.
TEST_F(GrsSections, ALoadTakesAPaletteSlotNothingHoldsAnyMore) {
  ClaimedSlot c = ClaimSlot(Path("claim.grs"));
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(box, FILLPAINT_new_with(c.own));
  OBJ_insert_last(layer, box);
  ASSERT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
  EXPECT_TRUE(Named(PTB_slot_at(c.position), "From the file"));
  EXPECT_EQ(PTB_position_in_group(SlotOf(FirstObject())), c.position);
}

// A slot painted by a form definition that survives the load's emptying (something still
// places it) is kept.
TEST_F(GrsSections, ALoadKeepsAPaletteSlotASurvivingDefinitionPaintsWith) {
  ClaimedSlot c = ClaimSlot(Path("claim.grs"));
  OBJ* contents = COMBI_new();
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(box, FILLPAINT_new_with(c.own));
  OBJ_insert_last(contents, box);
  OBJ* form = FORMDEF_new(contents);
  LIBDEF_insert(form);
  LIBDEF_of(form)->references = 1;
  const int slots = PTB_ink_paint_count();
  ASSERT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
  ExpectSlotKept(c, slots);
  EXPECT_NEAR(SOLID_entry(ATTR_get_paint_ref(OBJ_get_attributes(box))->paint->paint, 0)->tint, 0.55, 1e-6);
}

// The paint selection and the attribute templates hold slots outside the document's trees:
// a slot either holds is kept, and the selection still names the document's paint.
TEST_F(GrsSections, ALoadKeepsAPaletteSlotTheSelectionHolds) {
  ClaimedSlot c = ClaimSlot(Path("claim.grs"));
  PAI_handle_delete(&c.own);
  PAI_prepare(c.slot->paint);
  PAI_select(c.slot);
  ASSERT_EQ(PAI_current(), c.slot);
  const int slots = PTB_ink_paint_count();
  ASSERT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
  ExpectSlotKept(c, slots);
  EXPECT_EQ(PAI_current(), c.slot);
  EXPECT_FALSE(Named(PAI_current(), "From the file"));
}

// A selected paint whose slot a reset of the paint table deletes leaves the selection: a later
// load, which asks the selection which slots it holds, reads no freed handle.
TEST_F(GrsSections, AResetOfThePaintTableTakesItsDeletedSlotsOutOfTheSelection) {
  ClaimedSlot c = ClaimSlot(Path("claim.grs"));
  PAI_handle_delete(&c.own);
  PAI_prepare(c.slot->paint);
  PAI_select(c.slot);
  ASSERT_EQ(PAI_current(), c.slot);
  DOC_reset_paint_table(KRN_current_document());
  EXPECT_NE(PAI_current(), c.slot);
  EXPECT_EQ(PAI_selection_holds(PTB_first_ink_paint()), PAI_current() == PTB_first_ink_paint() ? 1 : 0);
  ASSERT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
}

// A selected paint that outlives the reset (a template holds it) but whose mother slot the reset
// deletes leaves the selection too: the selection's readers walk the mother chain.
TEST_F(GrsSections, AResetTakesASelectedPaintWhoseMotherSlotItDeletesOutOfTheSelection) {
  ClaimedSlot c = ClaimSlot(Path("claim.grs"));
  ATTRTPL_set_fill_handle(c.own, 0);  // the own copy outlives the paint table's reset
  PAI_select(c.own);
  ASSERT_EQ(PAI_current(), c.own);
  ASSERT_EQ(c.own->paint->mother, c.slot);
  const int history = PAI_history_count();
  DOC_reset_paint_table(KRN_current_document());
  EXPECT_NE(PAI_current(), c.own);
  EXPECT_EQ(PAI_selection_holds(PTB_first_ink_paint()), PAI_current() == PTB_first_ink_paint() ? 1 : 0);
  // The copy that lives on lost its marks with its place in the selection.
  EXPECT_LT(PAI_history_count(), history);
  EXPECT_EQ(c.own->paint->flags & 0xc, 0);
}

TEST_F(GrsSections, ALoadKeepsAPaletteSlotAnAttributeTemplateHolds) {
  ClaimedSlot c = ClaimSlot(Path("claim.grs"));
  ATTRTPL_set_fill_handle(c.own, 0);  // taken over by the template
  ASSERT_EQ(ATTRTPL_holds_paint(c.slot), 1);
  const int slots = PTB_ink_paint_count();
  ASSERT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
  ExpectSlotKept(c, slots);
}

// Loads that add to what the document holds (placing the file's objects) keep every slot, also
// one nothing paints with.
TEST_F(GrsSections, PlacingLoadsKeepEveryPaletteSlot) {
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    ClaimedSlot c = ClaimSlot(Path("claim" + std::to_string(mode) + ".grs"));
    PAI_handle_delete(&c.own);
    ASSERT_TRUE(c.slot->paint->flags & PAI_USED);
    const int slots = PTB_ink_paint_count();
    IO_init_load_options();
    ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &mode), 0);
    ASSERT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
    IO_init_load_options();
    EXPECT_EQ(PTB_slot_at(c.position), c.slot);
    EXPECT_FALSE(Named(c.slot, "From the file"));
    EXPECT_NEAR(SOLID_entry(c.slot->paint, 0)->tint, 0.55, 1e-6);
    EXPECT_GE(PTB_ink_paint_count(), slots);
  }
}

// The reader puts the file's form definitions into the document's definition group, made with
// the document as its parent (it is no child of the document).
TEST_F(GrsSections, TheReadDefinitionGroupNamesTheDocumentAsItsParent) {
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* contents = COMBI_new();
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(box, SolidFill(INKDB_process_ink("C"), 0.75));
  OBJ_insert_last(contents, box);
  OBJ* form = FORMDEF_new(contents);
  LIBDEF_insert(form);
  LWQ_TMatrix move;
  move.tx = 30;
  OBJ_insert_last(layer, REFOBJ_new(&move, form));
  const std::string a = WriteAt(Path("form.grs"), 500);
  // The document without the group: the read makes it.
  OBJ_destroy(layer->first_child);
  OBJ_delete(&DOC_of(doc)->containers[kDOC_DefinitionContainer]);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  OBJ* group = DOC_of(doc)->containers[kDOC_DefinitionContainer];
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->first_child, nullptr);
  EXPECT_EQ(OBJ_get_parent(group), doc);
  EXPECT_NE(OBJ_first_child(doc), group);
  EXPECT_EQ(OBJ_get_document(group->first_child), doc);
  ASSERT_NE(FirstObject(), nullptr);
}

// An undo history from before the load may bring back objects painted with a slot: while there
// is one, the load keeps the slot.
TEST_F(GrsSections, ALoadKeepsAPaletteSlotWhileAnUndoHistoryMayBringItsUsersBack) {
  ClaimedSlot c = ClaimSlot(Path("claim.grs"));
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(box, FILLPAINT_new_with(c.own));
  OBJ_insert_last(layer, box);
  const int was = LOGGER_set_enabled(1);
  LOGMARK_store(1);
  OBJ_destroy(box);  // logged: an undo brings it back
  ASSERT_NE(LOGGER_current(), nullptr);
  const int slots = PTB_ink_paint_count();
  ASSERT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
  ExpectSlotKept(c, slots);
  LOGGER_clear();
  LOGGER_set_enabled(was);
}

// A paint of group 9 goes to that group's special list, which has no positions: a slot of group
// 9 at the section's position is no place for it and keeps its use.
TEST_F(GrsSections, AGroupNinePaintLeavesTheSlotsOfGroupNineAsTheyWere) {
  const int previous = PTB_set_group(9);
  PAINT_HANDLE* own = SolidHandle(INKDB_process_ink("C"), 0.55);
  PAINT_HANDLE* slot = own->paint->mother;
  const int position = PTB_position_in_group(slot);
  PTB_set_group(previous);
  ASSERT_GE(position, 0);
  PAI_handle_delete(&own);
  ASSERT_TRUE(slot->paint->flags & PAI_USED);
  HandMade(Path("nine.grs"), 500, [position] {
    grs_open(kGRS_PAINT_LIST, 0);
    grs_open(kGRS_SOLID_PAINT, 5, 1, 0, position, 9, 0);
    grs_put_string("From the file");
    grs_field(11, 0);
    grs_close(kGRS_SOLID_PAINT);
    grs_close(kGRS_PAINT_LIST);
    PageWithFill([] { grs_field(250, 3, 1, 0, 200); });
  });
  ASSERT_EQ(GRS_read_file(Path("nine.grs").c_str(), 1), 1) << gMessages;
  EXPECT_TRUE(OnSpecialList(SlotOf(FirstObject())));
  PTB_set_group(9);
  EXPECT_EQ(PTB_slot_at(position), slot);
  PTB_set_group(1);
  EXPECT_TRUE(slot->paint->flags & PAI_USED);
  EXPECT_NEAR(SOLID_entry(slot->paint, 0)->tint, 0.55, 1e-6);
}
