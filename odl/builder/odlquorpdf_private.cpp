// The reconstruction of the private form classes.
#include "odlquorpdf_private.h"

#include <reuse/reuse_text.h>

#include <vector>

#include "compositing/warppoint.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "tools/ctlist.h"
#include "geometry/objwarp.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "odl/odl_keys.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_color.h"
#include "odlquorpdf_paintattr.h"
#include "odlquorpdf_proc.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "tools/contour.h"
#include "tools/ptb.h"
#include "vuro/array_baseclass.h"

namespace {

// Class names match whatever their case, so "CNO" and "cno" reach the same rebuild step.
bool Is(const char* a, const char* b) { return reuse_strcmp_nocase(a, b) == 0; }

int Children(OBJ* o) { return o ? OBJ_child_count(o) : 0; }

// The search stops at a kept object and does not look below it, so a kept content nested in
// another stays inside the outer one and moves out together with it.
void CollectKept(OBJ* o, std::vector<OBJ*>& out) {
  for (OBJ* c = o->first_child; c; c = c->next) {
    if (c->flags & OBJ_KEPT)
      out.push_back(c);
    else
      CollectKept(c, out);
  }
}

// Deletes a group; with the form step, form contents inside it are taken out first (the form
// then places its content afresh), so no form is left pointing at a deleted object.
void DeleteGroup(ODL_TQUORPDF* builder, OBJ* group, bool formStep) {
  if (!group) return;
  // The kept objects are gathered before the first unlink, since unlinking changes the sibling
  // links the search follows.
  std::vector<OBJ*> kept;
  if (formStep) CollectKept(group, kept);
  for (OBJ* k : kept) {
    OBJ_unlink(k);
    // Clearing the placed state makes the next placement use the content itself again instead of a
    // copy.
    builder->Procedures().ForgetPlacement(k);
  }
  // The parent's child list must let go of the group before its memory is released.
  if (group->parent) OBJ_unlink(group);
  OBJ_delete(&group);
}

// A child has to be detached before its group is deleted, or it would be deleted with it. Null and
// parentless objects pass through unchanged.
OBJ* Detach(OBJ* o) {
  if (o && o->parent) OBJ_unlink(o);
  return o;
}

// Both stroke attribute kinds embed a STROKE; for the others the result is null, and callers pass
// that on or test it.
STROKE* StrokeOf(ATTR* a) {
  if (ATTR_is_strokepaint(a)) return &reinterpret_cast<STROKEPAINT*>(a)->stroke;
  if (ATTR_is_strokemask(a)) return &reinterpret_cast<STROKEMASK*>(a)->stroke;
  return nullptr;
}

std::vector<ATTR*> AttributesOf(OBJ* o) {
  std::vector<ATTR*> out;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) out.push_back(a);
  return out;
}

// A snapshot of the child pointers, so callers can unlink or delete children while they loop. A
// null object gives an empty list.
std::vector<OBJ*> ChildrenOf(OBJ* o) {
  std::vector<OBJ*> out;
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) out.push_back(c);
  return out;
}

// Copies of the contour children's attributes (the last child passed over), last first, each
// with the dictionary's paint attributes, inserted first among the target's attributes; false
// when an application fails.
bool MoveAttributes(OBJ* group, OBJ* target, VURO_Object* params, PAINT_HANDLE* paint, bool skipTarget) {
  // Walking backwards while inserting at the front keeps the original order. With children A (a1,
  // a2), B (b1) and a last child C, the insertions are b1, a2, a1, so the target's list begins a1,
  // a2, b1, followed by what it had before.
  std::vector<OBJ*> kids = ChildrenOf(group);
  bool ok = true;
  for (size_t n = kids.size(); n-- > 0;) {
    if (n + 1 == kids.size()) continue;  // the last child is passed over
    OBJ* c = kids[n];
    if (skipTarget && c == target) continue;
    if (!OBJ_is_cntobj(c)) continue;
    std::vector<ATTR*> attrs = AttributesOf(c);
    for (size_t i = attrs.size(); i-- > 0;) {
      ATTR* copy = ATTR_copy(attrs[i]);
      if (!copy) continue;
      PAINTREF* ref = ATTR_get_paint_ref(copy);
      if (!ODLQUORPDF_ApplyPaintAttributes(ref, StrokeOf(copy), params)) ok = false;
      if (paint && ATTR_is_fillpaint(copy) && ref) {
        // The copy's own paint handle is released before the given paint takes its place, so that
        // no handle is lost.
        if (ref->paint) PAI_handle_delete(&ref->paint);
        ref->paint = PAI_handle_copy(paint);
      }
      // The copy is inserted before the failure is reported, so the target owns it on either path.
      OBJ_insert_attribute_first(target, copy);
      if (!ok) return false;
    }
  }
  return ok;
}

// A contour object is already in the wanted form. A group of one child gives way to that child, a
// larger group stays and has its flags set, and an empty group is left as it is.
void Cnoa(ODL_TQUORPDF* builder, OBJ** object) {
  OBJ* o = *object;
  if (OBJ_is_cntobj(o)) return;
  if (!OBJ_is_combi(o)) {
    ODLQUORPDF_Warning(builder, "Wrong type for CNOA");
    return;
  }
  if (Children(o) == 1) {
    OBJ* child = Detach(o->first_child);
    DeleteGroup(builder, o, false);
    *object = child;
  } else if (Children(o) > 1) {
    COMBI_set_flags(o, -1, 1, -1);
  }
}

// Anything but a group of exactly one child stays as it is, without a warning.
void Obja(ODL_TQUORPDF* builder, OBJ** object) {
  OBJ* o = *object;
  if (!OBJ_is_combi(o) || Children(o) != 1) return;
  OBJ* child = Detach(o->first_child);
  DeleteGroup(builder, o, true);
  *object = child;
}

void Cmba(ODL_TQUORPDF* builder, OBJ** object, VURO_Object* params) {
  OBJ* o = *object;
  // A group whose sole child is another group is collapsed to the inner one, so the flags below
  // land on the group that survives.
  if (OBJ_is_combi(o) && Children(o) == 1 && OBJ_is_combi(o->first_child)) {
    OBJ* inner = Detach(o->first_child);
    DeleteGroup(builder, o, false);
    *object = o = inner;
  }
  // Zero or a missing key leaves the group flags alone. The value 1 sets (0, 1, 0) on the group, 2
  // and 3 set (1, 1, 0), and 4 and above set (1, 1, 1). Child groups get 1 as their first flag
  // even when the outer one gets 0.
  const int32_t n = ODLQUORPDF_ParamInt(params, "atomic", 0);
  if (n != 0 && OBJ_is_combi(o)) {
    COMBI_set_flags(o, n > 1 ? 1 : 0, 1, n > 3 ? 1 : 0);
    for (OBJ* c : ChildrenOf(o))
      if (OBJ_is_combi(c)) COMBI_set_flags(c, 1, 1, n > 3 ? 1 : 0);
  }
  // The five bits of "editable" are rearranged into bits 3 to 7 of the object flags: bit 4 goes to
  // bit 3, bits 2 and 3 to bits 4 and 5, bits 0 and 1 to bits 6 and 7. For 27 that gives 0x08,
  // 0x20 and 0xC0, together 0xE8. A missing key clears all five.
  const int32_t e = ODLQUORPDF_ParamInt(params, "editable", 0);
  uint32_t f = o->flags & ~0xF8u;
  f |= ((e >> 4) & 1u) << 3;
  f |= ((e >> 2) & 3u) << 4;
  f |= (e & 3u) << 6;
  o->flags = f;
}

void Dyna(ODL_TQUORPDF* builder, OBJ** object) {
  OBJ* o = *object;
  // A group of one child is dropped so that the dynamic object wraps the child directly; a larger
  // group is wrapped whole.
  if (OBJ_is_combi(o) && Children(o) == 1) {
    OBJ* child = Detach(o->first_child);
    DeleteGroup(builder, o, true);
    o = child;
  }
  *object = DYNOBJ_new(o);
}

void UnusedRefs(OBJ* object) {
  struct Walk {
    static void Visit(OBJ* o) {
      if (OBJ_is_refobj(o)) {
        REFOBJ* r = REFOBJ_of(o);
        // The reference's matrix is applied to the definition itself unless bit 0 of its flags is
        // set. The walk ends at a reference and does not enter it.
        if (r->definition && !(LIBDEF_of(r->definition)->def_flags & 1)) OBJ_transform(r->definition, &r->matrix);
        return;
      }
      for (OBJ* c = o->first_child; c; c = c->next) Visit(c);
    }
  };
  Walk::Visit(object);
  // This tag is what ODLQUORPDF_RemoveUnusedRefs looks for when it goes through the page's items.
  TAG_new_int(object, "ODLQUORPDF", "unusedrefs", 1);
}

void Form(ODL_TQUORPDF* builder, OBJ** object, VURO_Object* params) {
  OBJ* o = *object;
  DictAccess d(params, false);
  const char* name = d.GetString("name", nullptr);
  OBJ* def = nullptr;
  // With "OneUp" the content becomes a definition as it stands, even a group of one child, and the
  // low bit of the value decides flag 0x40: 1 and 3 set it, 0 and 2 clear it. RewriteOneUp in the
  // procedure registry is one source of this key.
  if (d.Has("OneUp")) {
    def = LIBDEF_new(o);
    LIBDEF_of(def)->def_flags |= 0x20;
    if (ODLQUORPDF_ParamInt(params, "OneUp", 0) & 1)
      LIBDEF_of(def)->def_flags |= 0x40;
    else
      LIBDEF_of(def)->def_flags &= ~0x40;
  } else {
    if (OBJ_is_combi(o) && Children(o) == 1) {
      OBJ* child = Detach(o->first_child);
      DeleteGroup(builder, o, false);
      o = child;
    }
    // The result is a library definition, so the registry later places references to it rather
    // than copies.
    def = LIBDEF_new(o);
  }
  if (name && *name) OBJ_set_name_if_unset(def, name);
  *object = def;
}

void Cno(ODL_TQUORPDF* builder, OBJ** object, VURO_Object* params) {
  OBJ* o = *object;
  if (!OBJ_is_combi(o)) return;
  OBJ* last = OBJ_last_child(o);
  OBJ* target = nullptr;
  // A contour object at the end becomes the result by itself and takes no attributes from its
  // siblings, apart from a runaround read from the dictionary.
  if (last && OBJ_is_cntobj(last)) {
    target = Detach(last);
    if (ATTR* run = ODLQUORPDF_ReadRunaround(params)) OBJ_insert_attribute_first(target, run);
  } else {
    std::vector<OBJ*> kids = ChildrenOf(o);
    // The child before the last is the target; without a contour there the group keeps its place.
    if (kids.size() < 2 || !OBJ_is_cntobj(kids[kids.size() - 2])) return;
    target = kids[kids.size() - 2];
    // The target is skipped as a source, otherwise its own attributes would be doubled. If an
    // attribute cannot be applied, the group stays in place.
    if (!MoveAttributes(o, target, params, nullptr, true)) return;
    // Detaching comes before the paints are collected, so the target's paints are not counted
    // among those of the discarded parts.
    Detach(target);
  }
  // The paints of the parts that go are cleaned up with the discarded objects' paints.
  if (o->first_child) ODLQUORPDF_CollectUnusedPaints(builder, o->first_child);
  DeleteGroup(builder, o, true);
  *object = target;
}

void WarpGrid(ODL_TQUORPDF* builder, OBJ** object, VURO_Object* params) {
  OBJ* o = *object;
  OBJ* last = OBJ_last_child(o);
  OBJ* s = last ? last->first_child : nullptr;
  // The image is expected as the first child of the group's last child; in any other layout the
  // object stays unchanged.
  if (!s || !OBJ_is_ctobj(s)) return;
  void* v = nullptr;
  int32_t kind = 0;
  VURO_DiGetStringKey(params, &v, &kind, ODL_KEY_VGRID);
  VGRID* grid = ODLQUORPDF_ReadWarpGrid(builder, static_cast<VURO_Object*>(v));
  OBJ* def = CTOBJ_of(s)->definition;
  if (grid && def) {
    // A shared definition is copied, so its other users keep their image as it is; the copy
    // joins the document's CT list.
    if (def->class_data > 1) {
      OBJ* copy = CTDEF_copy(def);
      CTOBJ_set_definition(s, copy);
      def = copy;
      if (OBJ* doc = KRN_current_document(); doc && !CTDEF_is_listed(def)) CTLIST_add_to_document(def, doc);
    }
    // The grid is attached as the kernel's CT warp: numbered, the definition analysed again and
    // sized by the grid's destination.
    CTWARP_set_grid(def, grid);
    // The definition has taken the grid over, so the pointer is cleared to keep the cleanup below
    // from deleting it. A grid that found no definition is deleted there.
    grid = nullptr;
  }
  if (grid) VGRID_delete(&grid);
  Detach(s);
  DeleteGroup(builder, o, true);
  *object = s;
}

void Cto(ODL_TQUORPDF* builder, OBJ** object, VURO_Object* params) {
  OBJ* o = *object;
  if (!OBJ_is_combi(o)) return;
  if (DictAccess(params, false).Has(ODL_KEY_VGRID)) {
    WarpGrid(builder, object, params);
    return;
  }
  OBJ* f = o->first_child;
  // The image is the first child itself, or the first child of a leading group that has at most
  // two children.
  OBJ* c = f && OBJ_is_ctobj(f) ? f : f && OBJ_is_combi(f) && Children(f) <= 2 ? f->first_child : nullptr;
  if (f) ODLQUORPDF_CollectUnusedPaints(builder, f);
  if (!c || !OBJ_is_ctobj(c)) {
    ODLQUORPDF_Warning(builder, "Cannot reconstruct CTO");
    return;
  }
  Detach(c);
  // The handle is copied here because the attribute that holds the paint is deleted a few steps
  // later. MoveAttributes then gives this paint to the fill attributes it copies, making a handle
  // of its own for each.
  PAINT_HANDLE* paint = nullptr;
  if (CTOBJ_has_data(c))
    if (ATTR* fill = OBJ_find_attribute(c, &ATTR_is_fillpaint))
      if (PAINTREF* ref = ATTR_get_paint_ref(fill); ref && ref->paint) paint = PAI_handle_copy(ref->paint);
  if (c->group) {
    PAINTREF_delete(&c->group);
  }
  OBJ_delete_attributes(c);
  // The new attributes come from the contour objects inside the group's last remaining child; the
  // image itself is already detached.
  if (OBJ* l = OBJ_last_child(o)) MoveAttributes(l, c, params, paint, false);
  if (paint) PAI_handle_delete(&paint);
  DeleteGroup(builder, o, true);
  *object = c;
}

void Blend(ODL_TQUORPDF* builder, OBJ** object, VURO_Object* params) {
  OBJ* o = *object;
  if (!OBJ_is_combi(o)) return;
  const int32_t type = ODLQUORPDF_ParamInt(params, "BlendType", 0);
  OBJ* blend = type == 1 ? BLO_new_spread(ODLQUORPDF_ParamReal(params, "SpreadDistance", 0),
                                          ODLQUORPDF_ParamInt(params, "SpreadJoin", 0),
                                          ODLQUORPDF_ParamInt(params, "SpreadCap", 0),
                                          ODLQUORPDF_ParamReal(params, "SpreadMiter", 0))
                         : BLO_new();
  if (!blend) return;
  // The blend offers a toggle and no setter, so both sides are reduced to true or false and the
  // toggle runs just when they differ.
  if ((ODLQUORPDF_ParamInt(params, "IsReverse", 0) != 0) != (BLO_get_reverse(blend) != 0)) BLO_toggle_reverse(blend);
  BLO_set_count(blend, ODLQUORPDF_ParamInt(params, "NumInbetweens", 0));
  BLO_set_prefer_composite(blend, ODLQUORPDF_ParamInt(params, "ForceCt", 0));
  BLO_set_connect(blend, ODLQUORPDF_ParamInt(params, "AutoClose", 0));
  const double w0 = ODLQUORPDF_ParamReal(params, "WidthVigValue0", 1),
               w1 = ODLQUORPDF_ParamReal(params, "WidthVigValue1", 1);
  OBJ* last = OBJ_last_child(o);
  std::vector<OBJ*> kids = ChildrenOf(last);
  // Going backwards with insertion at the front keeps contours and attributes in their original
  // order.
  for (size_t n = kids.size(); n-- > 0;) {
    OBJ* c = kids[n];
    if (!OBJ_is_cntobj(c)) continue;
    ATTR* first = OBJ_get_attributes(c);
    // A contour object without attributes supplies its first contour as a blend shape; one whose
    // first attribute has a paint supplies a copy of that attribute instead.
    if (!first) {
      if (OBJ* contour = c->first_child) {
        OBJ* detached = Detach(contour);
        CNT_prepare(detached);
        OBJ_insert_first(blend, detached);
      }
    } else if (ATTR_get_paint_ref(first)) {
      ATTR* copy = ATTR_copy(first);
      PAINTREF* ref = ATTR_get_paint_ref(copy);
      if (ref && ref->paint && ref->paint->paint) ref->paint->paint->ink_set = static_cast<uint8_t>(PTB_current_set());
      // Factors of 1 at both ends change nothing, so no width vignette is made for them.
      if (STROKE* s = StrokeOf(copy); s && (w0 != 1 || w1 != 1)) {
        // The blend's width factors, also over a width vignette the copy brought.
        if (!s->width_vignette)
          s->width_vignette = ALFVIG_new(w0, w1);
        else
          ALFVIG_set_opacities(static_cast<ALFVIG*>(s->width_vignette), w0, w1);
      }
      OBJ_insert_attribute_first(blend, copy);
    }
  }
  if (type == 0) {
    BLO_set_min_nodes(blend, ODLQUORPDF_ParamInt(params, "NumControlPoints", 0));
    const int32_t size = ODLQUORPDF_ParamInt(params, "SizeType", -1);
    // A missing "SizeType" reads as -1 and leaves the blend's own rule in force.
    if (size == 0 || size == 1) BLO_set_rule(blend, size);
    void* v = nullptr;
    int32_t kind = 0;
    if (VURO_DiGetStringKey(params, &v, &kind, "Links") == 0 && v &&
        (kind == kVURO_Object || kind == kVURO_ObjectCopy)) {
      DictAccess links(static_cast<VURO_Object*>(v), false);
      for (int32_t i = 0; i < DictAccess::Entries(links.Object()); ++i) {
        DictAccess link = links.Element(i);
        // Elements 0 and 3 hold the two indices: an entry [2, p, q, 5] links 2 with 5. A missing
        // element reads as -1 and the entry is skipped.
        const int32_t a = link.ElementInt(0, -1), b = link.ElementInt(3, -1);
        if (a >= 0 && b >= 0) BLO_add_link_by_index(blend, a, b, 0);
      }
    }
  }
  DeleteGroup(builder, o, true);
  *object = blend;
}

bool Empty(OBJ* o) { return !o || OBJ_is_empty(o) || (OBJ_is_combi(o) && Children(o) == 0); }

}  // namespace

void ODLQUORPDF_ApplyFormClass(ODL_TQUORPDF* builder, const char* name, OBJ** object, VURO_Object* params) {
  if (!name || !object) return;
  if (Is(name, ODL_CLASS_CNOA)) return *object ? Cnoa(builder, object) : void();
  if (Is(name, ODL_CLASS_OBJA)) return *object ? Obja(builder, object) : void();
  if (Is(name, ODL_CLASS_CMBA)) return *object ? Cmba(builder, object, params) : void();
  if (Is(name, ODL_CLASS_DYNA)) return *object ? Dyna(builder, object) : void();
  // The object pointer is passed by value because this step tags the object and does not replace
  // it.
  if (Is(name, ODL_CLASS_UNUSEDREFS)) return *object ? UnusedRefs(*object) : void();
  // The classes below need content to work on, so an empty object is left alone, without even the
  // warning for an unknown class.
  if (Empty(*object)) return;
  if (Is(name, ODL_CLASS_BLEND)) return Blend(builder, object, params);
  if (Is(name, ODL_CLASS_CNO)) return Cno(builder, object, params);
  if (Is(name, ODL_CLASS_CTO)) return Cto(builder, object, params);
  if (Is(name, ODL_CLASS_FORM)) return Form(builder, object, params);
  // These classes are known but need no rebuilding; naming them here keeps them from the warning.
  if (Is(name, ODL_CLASS_BXO) || Is(name, ODL_CLASS_LIVETEXT) || Is(name, ODL_CLASS_AVIG)) return;
  ODLQUORPDF_Warning(builder, "unknown formclass %s", name);
}

void ODLQUORPDF_RemoveUnusedRefs() {
  OBJ* doc = KRN_current_document();
  OBJ* page = doc ? DOC_get_current_page(doc) : nullptr;
  if (!page) return;
  // The loop runs over a snapshot because items are unlinked from the page on the way.
  for (OBJ* p : ChildrenOf(page)) {
    OBJ* first = p->first_child;
    if (!first || !OBJ_is_combi(first) || !TAG_find(first, "ODLQUORPDF", "unusedrefs")) continue;
    // An item with anything besides the tagged group and its mask stays, as it may hold visible
    // content.
    if (Children(p) == 2 && OBJ_has_mask_attribute(first->next)) {
      OBJ_unlink(p);
      OBJ_destroy(p);
    }
  }
}
