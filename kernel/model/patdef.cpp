// Pattern definitions.
#include "model/patdef.h"

#include <cstring>
#include <initializer_list>

#include "ZADaduBase/LWQRaise.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "geometry/cnotools.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "tools/contour.h"
#include "model/grostack.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "libgro/grofio.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "reuse/pfs.h"
#include "reuse/reuse_msg.h"
#include "model/xlib.h"

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("patdef", line, kLWQ_ErrorAssertion); }

constexpr int kPatternContainer = kDOC_PatternContainer;

// Deletes the pattern's contents, if there are any. The field is cleared first, so the pattern no
// longer points at the object while it is being taken out of the tree and deleted. Callers that
// install new contents run this before they store the new pointer, otherwise the new object would
// be the one deleted.
void DropContents(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  if (!p->contents) return;
  OBJ* c = p->contents;
  p->contents = nullptr;
  OBJ_set_active(c, 0);
  OBJ_unlink(c);
  OBJ_delete(&c);
}

// Marks each object painted with this pattern as changed in content. It does nothing for an
// unregistered pattern or without a current document. The setters that alter how tiles look call
// it before they touch the fields, and call Changed once the new values are in place.
void RedrawUsers(OBJ* o) {
  if (!PATDEF_of(o)->registered) return;
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  SGL* users = PATDEF_collect_users(doc, o);
  SGL_iterator it;
  SGL_iter_first(&it, users);
  void* u = nullptr;
  while (SGL_next_ptr(&it, &u)) OBJ_changed(static_cast<OBJ*>(u), OBJ_LEVEL_CONTENT);
  SGL_free_ptrlist(&users);
}

void Changed(OBJ* o) { send_object_message(175, o); }

// Copy slot of the class. The result is a new, unregistered pattern with no references, whatever
// the source's state; the caller registers it if needed. Contents are duplicated, so the two
// patterns never share a contents object.
OBJ* Copy(OBJ* o) {
  OBJ* c = PATDEF_new();
  PATDEF* d = PATDEF_of(c);
  PATDEF* s = PATDEF_of(o);
  OBJ_set_name(c, o->name);
  std::memcpy(d->file_path, s->file_path, sizeof d->file_path);
  d->file_type = s->file_type;
  // The low two bits belong to the individual record (bit 0 is set by registration) and stay as
  // they are. Bits 2 to 7 describe the pattern and come from the source: external file (4),
  // relative to the object (8), horizontal anchor (bits 4-5) and vertical anchor (bits 6-7).
  d->pattern_flags = (d->pattern_flags & 0x3) | (s->pattern_flags & 0xFC);
  d->matrix = s->matrix;
  d->origin = s->origin;
  d->hstep = s->hstep;
  d->vstep = s->vstep;
  d->row_shift = s->row_shift;
  d->line_width = s->line_width;
  d->kind = s->kind;
  if (s->contents) {
    d->contents = OBJ_copy(s->contents);
    OBJ_insert_first(c, d->contents);
  }
  return c;
}

// Free slot of the class. It returns the record's own memory, and the size must agree with the
// instance_size set in PATDEF_init_class. The contents object is not touched here.
void Free(OBJ** o) {
  KRN_free(*o, sizeof(PATDEF));
  *o = nullptr;
}

int Size(OBJ* o) {
  if (!OBJ_is_patdef(o)) KRN_error_print("class error");
  return sizeof(PATDEF);
}

void Print(OBJ* o, int depth) {
  PATDEF* p = PATDEF_of(o);
  OBJ_print_header(o, "PATDEF", depth);
  if (o->name)
    KRN_print("NAME= %s REFCNT=%-4d\n", o->name, p->references);
  else
    KRN_print("REFCNT=%-4d\n", p->references);
  OBJ_dump_indent(depth + 1);
  const LWQ_TMatrix& m = p->matrix;
  KRN_print("T =  %8.6f %8.6f %8.6f %8.6f %8.6f %8.6f)\n", m.tx, m.ty, m.a, m.b, m.c, m.d);
  OBJ_dump_indent(depth + 1);
  KRN_print("STEP=%8.6f %8.6f", p->vstep, p->hstep);
}

// A closed contour drawn into the object with its drawing calls: moved to the first point,
// lines through the others and back to the first, then closed. Each new contour goes first.
void Closed(OBJ* object, std::initializer_list<LWQ_FPoint> points) {
  // The list must hold at least one point, since the first is read unconditionally.
  CNTOBJ_moveto(object, *points.begin());
  for (auto p = points.begin() + 1; p != points.end(); ++p) CNTOBJ_lineto(object, *p);
  CNTOBJ_lineto(object, *points.begin());
  CNTOBJ_close(object);
}

// Narrows explicitly, because brace initialisation of a float point from double values would not
// compile without the casts.
LWQ_FPoint F(double x, double y) { return LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)}; }

// Visitor for PATDEF_collect_users: args[0] is the list to fill and args[1] the definition looked
// for. An object is added once even if both its fill and its stroke use the definition, because
// the first match returns. A nonzero result stops the walk from descending into that object.
int Collect(OBJ* o, void* data) {
  void** args = static_cast<void**>(data);
  for (ATTR* a = o->attributes; a; a = a->next) {
    void** def = static_cast<void**>(ATTR_get_definition_ref(a));
    if (def && *def == args[1]) {
      SGL_add_ptr(static_cast<SGL*>(args[0]), o);
      return 1;  // not below a match
    }
  }
  return 0;
}

}  // namespace

// The class record is created once and kept in KRN_classes, while the slots are written again on
// each call, so calling it repeatedly gives the same class.
OBJ_GCLASS* PATDEF_init_class() {
  if (!KRN_classes.patdef) KRN_classes.patdef = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.patdef;
  c->caches_boxes = 0;
  c->is_leaf = 0;
  c->copy = &Copy;
  c->free = &Free;
  c->size = &Size;
  c->print = &Print;
  c->instance_size = sizeof(PATDEF);
  return c;
}

OBJ* PATDEF_new() {
  OBJ* o = OBJ_new(KRN_classes.patdef ? KRN_classes.patdef : PATDEF_init_class());
  PATDEF_reset(o);
  return o;
}

// Brings the pattern back to kind 0 with no name, contents, file or steps. Bit 0 of the flags is
// the one piece of state that survives. The reference count and the registered mark are cleared
// without telling anyone, so this is not for a pattern that attributes still point at.
void PATDEF_reset(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  OBJ_set_name(o, nullptr);
  DropContents(o);
  const std::uint32_t bit0 = p->pattern_flags & 1;
  p->references = 0;
  p->registered = 0;
  p->file_path[0] = 0;
  p->file_type = 0;
  p->matrix = LWQ_TMatrix{};
  p->hstep = p->vstep = p->line_width = 0;
  p->origin = LWQ_FPoint{0, 0};
  p->row_shift = 0;
  p->kind = 0;
  p->pattern_flags = bit0;
}

void PATDEF_acquire(OBJ* o) { ++PATDEF_of(o)->references; }

// Gives back one reference; a count that is already zero raises an assertion. Reaching zero does
// not delete the pattern: it stays in its document until PATDEF_cleanup_document runs.
void PATDEF_release(OBJ* o) {
  if (PATDEF_of(o)->references <= 0) Fatal(__LINE__);
  --PATDEF_of(o)->references;
}

// Puts the pattern last in the document's pattern container, which is created on demand and then
// holds it as a child. This must happen before the first attribute acquires the pattern, because
// one with references is left where it is. Bit 0 is set even when nothing is inserted.
void PATDEF_register_in(OBJ* o, OBJ* doc) {
  PATDEF* p = PATDEF_of(o);
  p->pattern_flags |= 1;
  if (p->references != 0 || !doc || p->registered) return;
  p->registered = 1;
  OBJ*& container = DOC_of(doc)->containers[kPatternContainer];
  if (!container) container = COMBI_new();
  OBJ_insert_last(container, o);
  send_message(176);
}

void PATDEF_register(OBJ* o) { PATDEF_register_in(o, KRN_current_document()); }

void PATDEF_cleanup_document(OBJ* doc) {
  OBJ*& container = DOC_of(doc)->containers[kPatternContainer];
  if (container) {
    for (OBJ* c = container->first_child; c;) {
      // The successor is read before the child may be destroyed, as the child's own link is gone
      // afterwards.
      OBJ* next = c->next;
      if (OBJ_is_patdef(c) && PATDEF_of(c)->references == 0) OBJ_destroy(c);
      c = next;
    }
  } else {
    container = COMBI_new();
  }
  send_message(176);
}

// Tells whether two patterns would paint alike and may be merged. Kind, anchor options, matrix,
// row shift and name must agree for all kinds; what else counts depends on the kind. The origin
// field, reference count and registration take no part.
int PATDEF_equal(OBJ* a, OBJ* b) {
  PATDEF* x = PATDEF_of(a);
  PATDEF* y = PATDEF_of(b);
  if (x->kind != y->kind || (x->pattern_flags & 0xF8) != (y->pattern_flags & 0xF8)) return 0;
  if (!LWQ_MatrixEqual(&x->matrix, &y->matrix) || x->row_shift != y->row_shift) return 0;
  if ((a->name == nullptr) != (b->name == nullptr) || (a->name && std::strcmp(a->name, b->name) != 0)) return 0;
  // Predefined kinds are fully described by steps and line width, so their contents, which may not
  // have been generated yet, are not compared.
  if (x->kind >= 1 && x->kind <= 5)
    return x->hstep == y->hstep && x->vstep == y->vstep && x->line_width == y->line_width ? 1 : 0;
  // File patterns are equal when their stored paths are the same text; neither steps nor loaded
  // contents are looked at.
  if (x->pattern_flags & 4) return std::strcmp(x->file_path, y->file_path) == 0 ? 1 : 0;
  if (x->kind == 8) {
    // Given contents compare by their geometry: two contour objects of the same contours.
    const bool same =
        x->contents == y->contents || (x->contents && y->contents && OBJ_is_cntobj(x->contents) &&
                                       OBJ_is_cntobj(y->contents) && CNTOBJ_equal(x->contents, y->contents));
    return x->hstep == y->hstep && x->vstep == y->vstep && same ? 1 : 0;
  }
  return 1;
}

OBJ* PATDEF_find_equal(OBJ* o, OBJ* container) {
  if (!container) return nullptr;
  // A pattern already in the container is its own match, even if an equal one stands before it.
  // DEFLIB_find_or_add relies on this and checks for the same pointer before deleting.
  if (o->parent == container) return o;
  for (OBJ* c = container->first_child; c; c = c->next)
    if (OBJ_is_patdef(c) && PATDEF_equal(c, o)) return c;
  return nullptr;
}

// Builds the contour object for a predefined kind (1 to 5); any other kind raises an assertion.
// Only hstep and line_width are used, which is enough because PATDEF_set_predefined gives both
// steps the same value. The old contents are dropped after the new object is complete.
void PATDEF_generate(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  if (p->kind < 1 || p->kind > 5) Fatal(__LINE__);
  const double s = p->hstep, w = p->line_width;
  OBJ* c = CNTOBJ_new();
  CNTOBJ_set_fill_rule(c, 1);
  switch (p->kind) {
    case 1:
      // A horizontal bar of height w, longer than the step so that neighbouring tiles overlap:
      // with s = 10 it runs from 0 to 12.
      Closed(c, {F(0, 0), F(1.1 * s + 1, 0), F(1.1 * s + 1, w), F(0, w)});
      break;
    case 2:
      // An L of one horizontal and one vertical bar, both reaching past the tile. With s = 10 and
      // w = 1 the horizontal arm ends at 11 and the vertical one at 20.
      Closed(c, {F(0, 0), F(1.1 * s, 0), F(1.1 * s, w), F(w, w), F(w, 2 * s), F(0, 2 * s)});
      break;
    case 3:
      Closed(c, {F(0, 0), F(w, 0), F(w, w), F(0, w)});
      break;
    case 4:
      Closed(c, {F(0, 0), F(w, 0), F(w, w), F(0, w)});
      // The second square sits half a step along both axes: with s = 10 and w = 2 the squares
      // cover 0 to 2 and 5 to 7.
      Closed(c, {F(s / 2, s / 2), F(s / 2 + w, s / 2), F(s / 2 + w, s / 2 + w), F(s / 2, s / 2 + w)});
      break;
    case 5: {
      // A circle of diameter w about the tile's centre: two counter-clockwise half arcs from
      // its lowest point.
      const LWQ_FPoint centre = F(s / 2, s / 2), low = F(s / 2, (s - w) / 2), high = F(s / 2, (s + w) / 2);
      // With s = 10 and w = 4 the centre is (5, 5), and the arcs go from (5, 3) up to (5, 7) and
      // back.
      CNTOBJ_moveto(c, low);
      CNTOBJ_arcto(c, centre, high, 1);
      CNTOBJ_arcto(c, centre, low, 1);
      CNTOBJ_close(c);
      break;
    }
  }
  DropContents(o);
  p->contents = c;
  OBJ_insert_first(o, c);
}

// Contents are made on first demand: kinds 1 to 5 are drawn, kinds 6 and 7 are read from the file.
// The result is null if the pattern has nothing to show or the file gives no usable object; in
// that case a later call tries again. The pattern keeps ownership.
OBJ* PATDEF_get_contents(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  if (!p->contents && p->kind >= 1 && p->kind <= 5) PATDEF_generate(o);
  if (!p->contents && (p->kind == 6 || p->kind == 7)) PATDEF_load_file(o);
  return p->contents;
}

void PATDEF_set_matrix(OBJ* o, const LWQ_TMatrix* m) {
  RedrawUsers(o);
  PATDEF_of(o)->matrix = *m;
  Changed(o);
}

// Makes this a pattern of given contents (kind 8) and takes the object over as its child. Passing
// null, or the current contents, keeps the object and only changes the steps and kind; that is why
// the drop and the insertion are both skipped for the same pointer. With neither old nor new
// contents nothing changes.
void PATDEF_set_contents(OBJ* o, OBJ* contents, double h, double v) {
  PATDEF* p = PATDEF_of(o);
  RedrawUsers(o);
  // No contents given: the current ones stay (and the steps are set for them), if any.
  if (!contents) contents = p->contents;
  if (!contents) return;
  if (contents != p->contents) DropContents(o);
  // Given contents replace any file, so the pattern stops counting as external.
  p->pattern_flags &= ~4u;
  p->kind = 8;
  if (contents != p->contents) {
    p->contents = contents;
    OBJ_insert_first(o, contents);
  }
  p->hstep = h;
  p->vstep = v;
  p->line_width = 0;
  if (p->registered) Changed(o);
}

// Switches to a drawn kind with equal steps. The contents are only dropped here;
// PATDEF_get_contents generates the new ones from these values when they are next needed.
void PATDEF_set_predefined(OBJ* o, int kind, double step, double width) {
  PATDEF* p = PATDEF_of(o);
  RedrawUsers(o);
  p->hstep = p->vstep = step;
  p->line_width = width;
  p->kind = kind;
  p->origin = LWQ_FPoint{0, 0};
  p->pattern_flags &= ~4u;
  DropContents(o);
  Changed(o);
}

// Users are not marked for redrawing, since a name does not alter the tiles.
void PATDEF_set_name(OBJ* o, const char* name) {
  OBJ_set_name(o, name);
  Changed(o);
}

void PATDEF_set_options(OBJ* o, int relative, int h, int v) {
  PATDEF* p = PATDEF_of(o);
  RedrawUsers(o);
  // Packs the three options into bits 3 to 7 and leaves the other bits alone. For example relative
  // 1, h 1, v 2 gives 0x08 + 0x10 + 0x80 = 0x98. PATDEF_anchor reads the values back.
  p->pattern_flags = (p->pattern_flags & ~0xF8u) | (static_cast<std::uint32_t>(relative & 1) << 3) |
                     (static_cast<std::uint32_t>(h & 3) << 4) | (static_cast<std::uint32_t>(v & 3) << 6);
  Changed(o);
}

// Overwrites d with the description of s in place, so attributes pointing at d keep pointing at it
// and show the new pattern. The reference count, the registered mark and the low two flag bits of
// d stay its own.
void PATDEF_assign(OBJ* d, OBJ* s) {
  RedrawUsers(d);
  PATDEF* x = PATDEF_of(d);
  PATDEF* y = PATDEF_of(s);
  OBJ_set_name(d, s->name);
  std::memcpy(x->file_path, y->file_path, sizeof x->file_path);
  x->file_type = y->file_type;
  x->pattern_flags = (x->pattern_flags & 0x3) | (y->pattern_flags & 0xFC);
  x->matrix = y->matrix;
  x->origin = y->origin;
  x->hstep = y->hstep;
  x->vstep = y->vstep;
  x->row_shift = y->row_shift;
  x->line_width = y->line_width;
  x->kind = y->kind;
  DropContents(d);
  if (y->contents) {
    x->contents = OBJ_copy(y->contents);
    OBJ_insert_first(d, x->contents);
  }
  Changed(d);
}

void PATDEF_get_matrix(OBJ* o, LWQ_TMatrix* out) { *out = PATDEF_of(o)->matrix; }
void PATDEF_get_steps(OBJ* o, double* h, double* v) {
  if (h) *h = PATDEF_of(o)->hstep;
  if (v) *v = PATDEF_of(o)->vstep;
}
int PATDEF_is_external(OBJ* o) { return (PATDEF_of(o)->pattern_flags & 4) ? 1 : 0; }
int PATDEF_is_given(OBJ* o) { return PATDEF_of(o)->kind == 8 ? 1 : 0; }
int PATDEF_is_predefined(OBJ* o) { return PATDEF_of(o)->kind >= 1 && PATDEF_of(o)->kind <= 5 ? 1 : 0; }

// Lists the objects in the subtree that have an attribute pointing at the pattern. Objects below a
// listed one are not visited, so the count is of topmost users. The caller frees the list with
// SGL_free_ptrlist.
SGL* PATDEF_collect_users(OBJ* subtree, OBJ* pattern) {
  SGL* list = SGL_new_ptrlist();
  void* args[2] = {list, pattern};
  OBJ_walk_pruned(&Collect, subtree, args);
  return list;
}

namespace {

// The current document's library definition equal to the new one: a keyed one with both keys,
// or an external one of the same file and page whose inks map as the new one's do. Unkeyed
// library and form definitions have no equal.
OBJ* EqualLibraryDefinition(OBJ* def) {
  const LIBDEF* d = LIBDEF_of(def);
  if (LIBDEF_is_external(def)) {
    OBJ* xo = XLIBDEF_xlib(def);
    if (!xo) return nullptr;
    const XLIB* x = XLIB_of(xo);
    // Without inks the count is passed as 0 and the map as null, so a negative count never reaches
    // the search.
    return XLIBDEF_find_in(x->path, x->page, x->ink_count > 0 ? x->ink_count : 0,
                           x->ink_count > 0 ? x->db_map : nullptr, LIBDEF_document_container(KRN_current_document()));
  }
  if (d->def_flags & 4) return LIBDEF_find_keyed(d->key1, d->key2);
  return nullptr;
}

}  // namespace

// Exchanges a definition for an equal one in the current document, or adds it if there is none.
// When an equal one is found, the argument is deleted, so the caller must go on with the returned
// pointer and drop its own. Null, other object types and calls without a document return the
// argument unchanged.
OBJ* DEFLIB_find_or_add(OBJ* def) {
  if (def && OBJ_is_libdef(def)) {
    if (!KRN_current_document()) return def;
    if (OBJ* found = EqualLibraryDefinition(def); found && found != def) {
      OBJ_delete(&def);
      return found;
    }
    LIBDEF_insert(def);
    return def;
  }
  if (!def || !OBJ_is_patdef(def)) return def;
  OBJ* doc = KRN_current_document();
  if (OBJ* found = PATDEF_find_in_document(def, doc); found && found != def) {
    OBJ_delete(&def);
    return found;
  }
  if (doc) PATDEF_register(def);
  return def;
}

OBJ* PATDEF_find_in_document(OBJ* pattern, OBJ* document) {
  return document ? PATDEF_find_equal(pattern, DOC_of(document)->containers[kPatternContainer]) : nullptr;
}

// ---------------------------------------------------------------- file patterns

int PATDEF_read_file_steps(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  if (!p->file_path[0]) return 0;
  // The native raster formats: GRO rasters, LC drawings, LP and CT images.
  const int type = IO_get_file_type(p->file_path);
  if (type != 3 && (type < 6 || type > 8)) return 0;
  // The header is read between a push and a pop of the grostack, and the pop comes before the
  // result is tested so that a failed read also leaves the stack balanced.
  std::uint8_t h[kGRO_HeaderSize] = {};
  grostack_push();
  const int ok = gro_get_header_info(p->file_path, -1, h);
  grostack_pop();
  if (!ok) return 0;
  // Assembles a 32-bit little-endian value from the raw bytes, whatever the host's byte order. The
  // top byte is widened to unsigned first, because shifting a byte of 128 or more into the sign
  // bit of an int would overflow.
  const auto word = [&](int at) {
    return static_cast<std::int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 |
                                     static_cast<std::uint32_t>(h[at + 3]) << 24);
  };
  const std::int32_t r = word(kGRO_hGUPI);
  if (r <= 0) return 0;  // no resolution: the size says nothing
  // The resolution is in dots per inch, so the steps come out in millimetres: 254 dpi is 10 dots
  // per mm, and a width of 500 dots gives a step of 50.
  const double per_mm = r / 25.4;
  p->hstep = word(kGRO_hHSIZE) / per_mm;
  p->vstep = word(kGRO_hVSIZE) / per_mm;
  return 1;
}

// Records the type of an external pattern's file. Types 6 and 7 also become the kind, which is
// what lets PATDEF_get_contents load the file later. If the header cannot be read, the steps keep
// their previous values.
void PATDEF_detect_file_type(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  if (!PATDEF_is_external(o)) return;
  p->file_type = IO_get_file_type(p->file_path);
  if (p->file_type == 6 || p->file_type == 7) {
    PATDEF_read_file_steps(o);
    p->kind = p->file_type;
  }
}

namespace {

// The only object of a loaded raster's contents; null when there is more (or nothing).
OBJ* OnlyObject(OBJ* group) {
  if (!group || !group->first_child || group->first_child->next) return nullptr;
  return group->first_child;
}

// A member of a definition group that something still counts.
bool StillCounted(OBJ* group) {
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next) {
    if (OBJ_is_libdef(c) && LIBDEF_of(c)->references > 0) return true;
    if (OBJ_is_patdef(c) && PATDEF_of(c)->references > 0) return true;
  }
  return false;
}

// Reads the file's single object through the placed-file reader, detached from it.
OBJ* ReadSingleObject(const char* path) {
  OBJ* xo = XLIB_new(path, 0);
  XLIB* x = XLIB_of(xo);
  OBJ* result = nullptr;
  if (x->page_count >= 1) {
    const int kind = x->file_kind;
    if ((kind >= 2 && kind <= 5) || kind == 17) {
      // The ink map is in force only while the object is read and is cleared straight afterwards,
      // so that later reads do not pick it up.
      LIBTOOLS_set_ink_map(xo, x->db_map);
      result = XLIB_read_single_object(xo, x->path, x->page, nullptr);
      LIBTOOLS_clear_ink_map();
    } else {
      XLIB_load(xo, 0);
      result = OnlyObject(x->contents);
      // Unlinking takes the object out of the file's group; otherwise deleting the placed file
      // below would take it along.
      if (result) OBJ_unlink(result);
    }
  }
  // An object that uses the file's own definitions cannot outlive them.
  if (result && (StillCounted(x->local_forms) || StillCounted(x->local_library) || StillCounted(x->local_images) ||
                 StillCounted(x->local_patterns)))
    OBJ_delete(&result);
  OBJ_delete(&xo);
  return result;
}

}  // namespace

// Replaces the contents by the file's single object. If there is no path or the read fails, the
// present contents stay.
void PATDEF_load_file(OBJ* o) {
  PATDEF* p = PATDEF_of(o);
  if (!p->file_path[0]) return;
  OBJ* c = ReadSingleObject(p->file_path);
  if (!c) return;
  DropContents(o);
  p->contents = c;
  OBJ_insert_first(o, c);
}

// Turns the pattern into an external one showing the named file. It returns 0 without changing
// anything if the name is empty, cannot be found, or resolves to a path too long for the field
// with its terminator. Past those checks the new path stays even if loading fails, and the result
// tells whether contents were obtained.
int PATDEF_set_file(OBJ* o, const char* name) {
  char resolved[kPFS_PathMax];
  if (!name || !*name || !PFS_find_file(resolved, name, nullptr)) return 0;
  PATDEF* p = PATDEF_of(o);
  if (std::strlen(resolved) >= sizeof p->file_path) return 0;
  RedrawUsers(o);
  p->pattern_flags |= 4u;
  std::strcpy(p->file_path, resolved);
  PATDEF_detect_file_type(o);
  DropContents(o);
  PATDEF_load_file(o);
  Changed(o);
  return p->contents ? 1 : 0;
}

// ---------------------------------------------------------------- following transforms

LWQ_FPoint PATDEF_origin(OBJ* object, OBJ* pattern) {
  const std::uint32_t f = PATDEF_of(pattern)->pattern_flags;
  LWQ_FBox box{};
  if (f & 8u) {
    BOX_get_tight_bbox(&box, object);
  } else {
    bool enclosed = false;
    for (OBJ* up = object ? object->parent : nullptr; up && !enclosed; up = up->parent) {
      if (OBJ_is_page(up)) {
        PAGE_get_trim_box(&box, up);
        enclosed = true;
      } else if (OBJ_is_libdef(up)) {
        BOX_get_bbox(&box, up);
        enclosed = true;
      }
    }
    // Outside any page or definition the tiles sit on the document's current page, else on
    // its default page geometry, so that a loose object is filled as it will be once placed.
    if (!enclosed) {
      OBJ* doc = object ? OBJ_get_document(object) : nullptr;
      if (!doc) doc = KRN_current_document();
      if (doc) {
        if (OBJ* page = DOC_get_current_page(doc))
          PAGE_get_trim_box(&box, page);
        else
          box = DOC_page_box(doc);
      }
    }
  }
  return PATDEF_anchor(pattern, &box);
}

LWQ_FPoint PATDEF_anchor(OBJ* pattern, const LWQ_FBox* box) {
  if (!box || LWQ_BoxIsEmpty(box)) return LWQ_FPoint{0, 0};
  const std::uint32_t f = PATDEF_of(pattern)->pattern_flags;
  // Each field selects low edge (0), middle (1) or high edge (2 or 3). Flags of 0x50 give h = 1
  // and v = 1, which for a box from 0 to 10 on both axes is the point (5, 5). A null or empty box
  // gives (0, 0).
  const unsigned h = (f >> 4) & 3u, v = (f >> 6) & 3u;
  const float x = h == 0 ? box->xmin : h == 1 ? (box->xmin + box->xmax) / 2 : box->xmax;
  const float y = v == 0 ? box->ymin : v == 1 ? (box->ymin + box->ymax) / 2 : box->ymax;
  return LWQ_FPoint{x, y};
}

// Adjusts the patterns of an object so that the tiles move with it. The object must already be
// transformed, since its present origin is compared with the point. With split set, a pattern that
// other objects use too is cloned first, so that those keep their tiles.
void PATDEF_follow_transform(OBJ* object, const LWQ_TMatrix* t, int follow, LWQ_FPoint point, int split) {
  if (!follow || !object || !t) return;
  for (ATTR* a = object->attributes; a; a = a->next) {
    void** ref = static_cast<void**>(ATTR_get_definition_ref(a));
    OBJ* pattern = ref ? static_cast<OBJ*>(*ref) : nullptr;
    if (!pattern || !OBJ_is_patdef(pattern)) continue;
    // The tile sits at the object's origin for the pattern; after the transform it must sit
    // where the transform took the old origin (the point). The difference, taken back through
    // the transform without its translation, goes before that transform in the new matrix, so
    // every tile point lands where the transform took it: origin + M'(p) = point + L(M(p)).
    LWQ_TMatrix linear = *t;
    linear.tx = linear.ty = 0;
    LWQ_TMatrix inverse;
    if (!LWQ_MatrixInvert(&inverse, &linear)) continue;  // a flattening transform leaves no tile to keep
    const LWQ_FPoint origin = PATDEF_origin(object, pattern);
    // For a scaling by 2, point (10, 10) and present origin (4, 10), the difference (6, 0) becomes
    // (3, 0) through the inverse. With an identity pattern matrix the tile's zero point then goes
    // to (3, 0), is scaled to (6, 0), and added to the origin lands on (10, 10).
    float ox = point.x - origin.x, oy = point.y - origin.y;
    LWQ_MatrixTransformXY(&inverse, &ox, &oy);
    LWQ_TMatrix shift;
    LWQ_MatrixTranslate(&shift, ox, oy);
    LWQ_TMatrix moved;
    LWQ_MatrixConcat(&moved, &PATDEF_of(pattern)->matrix, &shift);
    LWQ_MatrixConcat(&moved, &moved, &linear);
    // A clone is made only if the matrix really changes and more than one user is found in the
    // current document; a sole user's pattern is altered in place.
    if (split && !LWQ_MatrixEqual(&moved, &PATDEF_of(pattern)->matrix)) {
      OBJ* doc = KRN_current_document();
      SGL* users = doc ? PATDEF_collect_users(doc, pattern) : nullptr;
      const int count = users ? SGL_count(users) : 0;
      SGL_free_ptrlist(&users);
      if (count > 1) {
        OBJ* clone = PATDEF_new();
        // Registration comes before ATTR_set_definition, because that call acquires the clone and
        // PATDEF_register_in refuses a pattern with references. The assignment that follows keeps
        // the registration bit.
        PATDEF_register(clone);
        PATDEF_assign(clone, pattern);
        ATTR_set_definition(a, clone);
        send_object_message(177, clone);
        pattern = clone;
      }
    }
    RedrawUsers(pattern);
    PATDEF_of(pattern)->matrix = moved;
    Changed(pattern);
  }
}
