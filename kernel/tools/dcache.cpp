// Display caches of objects. The caches of bitmap objects, CT images, references and placed
// files live in a table keyed by the object (made by the image drawing on first use); a cached
// group keeps its window buffers in its own record. Every clear follows the level rule.
#include "tools/dcache.h"

#include <unordered_map>
#include <vector>

#include "compositing/visu.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "reuse/reuse_msg.h"
#include "tools/imgdraw.h"
#include "tools/objrender.h"

namespace {

// Owns the raw DCACHE pointers by object address. An entry leaves only through ApplyLevel at level
// -2 or below, so every path by which a keyed object dies has to get there; otherwise a later
// object at the same address would find the old cache.
std::unordered_map<const OBJ*, DCACHE*>& Caches() {
  static std::unordered_map<const OBJ*, DCACHE*> caches;
  return caches;
}

bool gInstalled = false;
// The wrapped size operations, by class id.
int (*gSizes[kCLS_MaxClasses + 1])(OBJ*) = {};

// The level rule on one cache; freeing clears the table's entry.
void ApplyLevel(const OBJ* o, int level) {
  // Level 2 clears one level and -1 all of them, both keeping the entry for reuse; -2 deletes the
  // cache and removes the entry. An object without an entry is left alone, so clearing never makes
  // a cache.
  auto& caches = Caches();
  auto it = caches.find(o);
  if (it == caches.end()) return;
  if (level <= -2) {
    // DCACHE_delete takes the address of the pointer held inside the entry, so the entry may be
    // erased only afterwards.
    DCACHE_delete(&it->second);
    caches.erase(it);
  } else {
    DCACHE_clear_level(it->second, level);
  }
}

// A class's size operation is a plain function pointer with no room for context, so each wrapped
// class gets its own instance, which finds the saved operation through its Member.
template <OBJ_GCLASS* KERNEL_CLASSES::*Member>
int WrappedSize(OBJ* o) {
  OBJ_GCLASS* expected = KRN_classes.*Member;
  // A null or wrong-class object is only reported; the sum below still runs, with the saved
  // operation of the expected class.
  if (!o || OBJ_class(o) != expected) KRN_error_print("class_error\n");
  int (*original)(OBJ*) = expected ? gSizes[expected->hdr.id] : nullptr;
  const long own = original && o ? original(o) : 0;
  // DCACHE_of rather than DCACHE_for: asking for a size must not create a cache.
  return static_cast<int>(own + DCACHE_size(DCACHE_of(o)));
}

// Must run once per class. A second run would save the wrapper itself as the original, and
// WrappedSize would then call itself without end; the gInstalled guard in DCACHE_install prevents
// that.
template <OBJ_GCLASS* KERNEL_CLASSES::*Member>
void Wrap() {
  OBJ_GCLASS* cls = KRN_classes.*Member;
  if (!cls) return;
  gSizes[cls->hdr.id] = cls->size;
  cls->size = &WrappedSize<Member>;
}

// Any negative level releases all four window buffers; 0 to 3 releases the buffer of that index
// alone. The group's record stays, so -1 and -2 do the same here.
void ClearCombictLevel(OBJ* o, int level) {
  COMBICT* g = reinterpret_cast<COMBICT*>(o);
  for (int i = 0; i < 4; ++i)
    if (level < 0 || level == i) VISU_release_buffer(reinterpret_cast<VISU_BUFFER**>(&g->buffers[i]));
}

}  // namespace

DCACHE* DCACHE_of(OBJ* o) {
  auto& caches = Caches();
  auto it = caches.find(o);
  return it == caches.end() ? nullptr : it->second;
}

DCACHE* DCACHE_for(OBJ* o) {
  if (!o) return nullptr;
  // operator[] inserts a null pointer for a new object and the reference fills that same slot, so
  // one look-up serves both cases.
  DCACHE*& c = Caches()[o];
  if (!c) c = DCACHE_new();
  return c;
}

int DCACHE_count() { return static_cast<int>(Caches().size()); }

void DCACHE_clear_own(OBJ* o, int level) { ApplyLevel(o, level); }

// Besides its own table entry, the three held objects are cleared with full walks of their own; a
// null one is skipped by OBJ_clear_display_cache.
void XLIB_clear_cache(OBJ* o, int level) {
  ApplyLevel(o, level);
  XLIB* x = XLIB_of(o);
  OBJ_clear_display_cache(x->contents, level);
  OBJ_clear_display_cache(x->preview, level);
  OBJ_clear_display_cache(x->raster, level);
}

void COMBICT_clear_cache(OBJ* o, int level) { ClearCombictLevel(o, level); }

// A cached group directly above the image loses the same level: level 2 here also releases the
// parent's buffers[2]. Groups further up are not touched.
void CTOBJ_clear_cache(OBJ* o, int level) {
  ApplyLevel(o, level);
  OBJ* parent = OBJ_get_parent(o);
  if (parent && OBJ_is_combict(parent)) ClearCombictLevel(parent, level);
}

void DOC_clear_cache(OBJ* o, int level) {
  // The document's held definitions: its library definitions and its patterns.
  DOC* d = DOC_of(o);
  OBJ_clear_display_cache(d->containers[kDOC_DefinitionContainer], level);
  OBJ_clear_display_cache(d->containers[kDOC_PatternContainer], level);
}

// One operation serves two classes, so it tests which record layout applies before reading the
// held content.
void CONTENT_clear_cache(OBJ* o, int level) {
  if (OBJ_is_dynobj(o))
    OBJ_clear_display_cache(reinterpret_cast<DYNOBJ*>(o)->content, level);
  else if (OBJ_is_libdef(o))
    OBJ_clear_display_cache(LIBDEF_of(o)->contents, level);
}

void OBJ_clear_own_cache(OBJ* o, int level) {
  if (!o) return;
  if (RENDER_CLASS_OPS* ops = RENDER_class_ops(o); ops->clear_cache) ops->clear_cache(o, level);
}

// A vignette's cache hangs on its own record and not in the table. When it is freed, both the
// cache pointer and its source are nulled, so the next call returns early and nothing is deleted
// twice.
void VIG_clear_cache(VIG* v, int level) {
  if (!v || !v->render_cache) return;
  DCACHE* c = static_cast<DCACHE*>(v->render_cache);
  if (level <= -2) {
    DCACHE_delete(&c);
    v->render_cache = nullptr;
    v->render_cache_source = nullptr;
  } else {
    DCACHE_clear_level(c, level);
  }
}

void ATTR_clear_caches(ATTR* a, int level) {
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  if (!r) return;
  ATTR_VIG_ITER it = ATTR_vignette_iter(a);
  VIG* v = nullptr;
  while (ATTR_vignette_iter_next(&it, &v)) VIG_clear_cache(v, level);
  OBJ_clear_display_cache(r->derived[0], level);
  OBJ_clear_display_cache(r->derived[1], level);
}

// Covers the paint record attached to the object itself and then each attribute in its list:
// vignette ramps, the ramp inside an alpha vignette, and the two derived objects.
void OBJ_clear_attribute_caches(OBJ* o, int level) {
  if (!o) return;
  if (PAINTREF* g = o->group) {
    VIG_clear_cache(static_cast<VIG*>(g->vignette), level);
    if (g->alpha_vignette) VIG_clear_cache(static_cast<ALFVIG*>(g->alpha_vignette)->vignette, level);
    OBJ_clear_display_cache(g->derived[0], level);
    OBJ_clear_display_cache(g->derived[1], level);
  }
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) ATTR_clear_caches(a, level);
}

// Each object is cleared before its children. For A with children B and C, C is pushed before B,
// so the order is A, B, B's descendants, C. Objects held outside the child list are reached
// through the class operation in OBJ_clear_own_cache, which starts a separate walk for them.
void OBJ_clear_display_cache(OBJ* o, int level) {
  if (!o) return;
  // Depth-first with an explicit stack: any depth of nesting is safe.
  std::vector<OBJ*> pending{o};
  while (!pending.empty()) {
    OBJ* x = pending.back();
    pending.pop_back();
    OBJ_clear_own_cache(x, level);
    OBJ_clear_attribute_caches(x, level);
    if (OBJ_is_leaf(x)) continue;
    std::vector<OBJ*> children;
    for (OBJ* c = OBJ_first_child(x); c; c = c->next) children.push_back(c);
    // First to last: the last pushed is taken first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
}

void DCACHE_on_clear_all(void* o) { OBJ_clear_display_cache(static_cast<OBJ*>(o), -1); }
void DCACHE_on_free(void* o) { OBJ_clear_display_cache(static_cast<OBJ*>(o), -2); }

void DCACHE_on_record_released(void* record) {
  if (!record) return;
  if (OBJ_is_graphic(record)) {
    // Only this object's own caches: its record is going, its children announce themselves.
    OBJ* o = static_cast<OBJ*>(record);
    // Level -2 and not -1: an entry that stayed would be keyed by the address of a record that is
    // gone.
    ApplyLevel(o, -2);
    if (OBJ_is_combict(o)) ClearCombictLevel(o, -1);
  } else if (VIG_is(record)) {
    VIG_clear_cache(static_cast<VIG*>(record), -2);
  }
}

// The batch form: the objects' own caches go (image groups and vignette geometries, which the
// handler reads, are announced one by one).
void DCACHE_on_records_released(const KREC_RELEASED* records, std::size_t count) {
  // With no caches in the table there is nothing to drop, so a large batch costs nothing.
  // Otherwise the record pointer serves only as a look-up key and the object is not read.
  if (Caches().empty()) return;
  for (std::size_t i = 0; i < count; ++i)
    if (records[i].cls && records[i].cls->kind == KIND_OBJECT)
      ApplyLevel(static_cast<const OBJ*>(records[i].record), -2);
}

// Only CT images without a definition, or whose definition has no data, are cleared. Level -1
// keeps their table entries, and CTOBJ_clear_cache also releases the buffers of a cached group
// directly above.
void DCACHE_on_separations_changed(void*) {
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  SGL list{};
  OBJ_collect([](OBJ* x) { return OBJ_is_ctobj(x); }, doc, &list);
  for (SGL_ptrcell* c = static_cast<SGL_ptrcell*>(list.first); c; c = c->next) {
    OBJ* o = static_cast<OBJ*>(c->pointer);
    OBJ* definition = CTOBJ_of(o)->definition;
    if (!definition || !CTDEF_has_data(definition)) OBJ_clear_own_cache(o, -1);
  }
  // The list header is on the stack but its cells are not, so they are released here; the objects
  // they point to stay.
  SGL_clear_ptrlist(&list);
}

void DCACHE_install() {
  if (gInstalled) return;
  gInstalled = true;
  // The class pointers used below are read from KRN_classes, so the classes must be set up before
  // any operation is assigned or wrapped.
  if (!KERNEL_classes_ready()) KERNEL_setup_classes();
  const KERNEL_CLASSES& k = KRN_classes;
  RENDER_class_ops_of(k.refobj)->clear_cache = DCACHE_clear_own;
  RENDER_class_ops_of(k.bmpobj)->clear_cache = DCACHE_clear_own;
  RENDER_class_ops_of(k.xlib)->clear_cache = XLIB_clear_cache;
  RENDER_class_ops_of(k.combict)->clear_cache = COMBICT_clear_cache;
  RENDER_class_ops_of(k.ctobj)->clear_cache = CTOBJ_clear_cache;
  RENDER_class_ops_of(k.document)->clear_cache = DOC_clear_cache;
  RENDER_class_ops_of(k.dynobj)->clear_cache = CONTENT_clear_cache;
  RENDER_class_ops_of(k.libdef)->clear_cache = CONTENT_clear_cache;
  // Only the classes whose caches live in the table are wrapped, since WrappedSize adds what
  // DCACHE_of finds there.
  Wrap<&KERNEL_CLASSES::bmpobj>();
  Wrap<&KERNEL_CLASSES::ctobj>();
  Wrap<&KERNEL_CLASSES::refobj>();
  Wrap<&KERNEL_CLASSES::xlib>();
  add_standing_message_handler(112, DCACHE_on_clear_all);
  add_standing_message_handler(119, DCACHE_on_free);
  KREC_add_release_listener(DCACHE_on_record_released, DCACHE_on_records_released);
  add_standing_message_handler(219, DCACHE_on_separations_changed);
  // The renderer draws image-like objects through their display caches.
  RENDER_install_image_drawing();
}
