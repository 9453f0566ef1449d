// The builder's procedures: the registry, form definitions and their placement, soft masks.
#include "odlquorpdf_proc.h"

#include <reuse/reuse_text.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "odl/odl_limits.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "tools/objgroup.h"
#include "odl_quorpdfclass.h"
#include "tools/cntools.h"
#include "tools/contour.h"
#include "tools/ptb.h"
#include "odlquorpdf_halftone.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_meta.h"
#include "odlquorpdf_pattern.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"

namespace {

bool IsContainerKind(int32_t kind) { return kind == kVURO_Object || kind == kVURO_ObjectCopy; }
bool IsTextKind(int32_t kind) { return kind == kVURO_String || kind == kVURO_StringCopy; }

// The raw value of a key of a dictionary (false when absent).
bool ValueOf(VURO_Object* dict, const char* key, void** value, int32_t* kind) {
  *value = nullptr;
  *kind = kVURO_Null;
  // A null or non-dictionary object counts as a missing key, and the outputs are then null. Nested
  // lookups can therefore be chained without a test between them.
  return dict && IsDictObject(dict) && VURO_DiGetStringKey(dict, value, kind, key) == 0;
}

// The dictionary under a key, or null.
VURO_Object* DictOf(VURO_Object* dict, const char* key) {
  void* value = nullptr;
  int32_t kind = 0;
  if (!ValueOf(dict, key, &value, &kind) || !IsContainerKind(kind)) return nullptr;
  VURO_Object* o = static_cast<VURO_Object*>(value);
  // Arrays share the container kinds with dictionaries, so the object itself is checked too.
  return IsDictObject(o) ? o : nullptr;
}

// Puts an entry into a dictionary (a container value of kind ObjectCopy is handed over); false
// when the dictionary refuses it.
bool PutValue(VURO_Object* dict, const char* key, const void* value, int32_t kind) {
  return VURO_DiPutStringKey(dict, value, kind, key) == 0;
}

void DeleteObject(OBJ* object) {
  if (!object) return;
  if (object->parent) OBJ_unlink(object);
  OBJ_delete(&object);
}

LWQ_TMatrix KernelMatrix(const double m[6]) { return ODLQUORPDF_KernelMatrix(m); }

// The comparison is exact: a matrix that is off by rounding is still applied as a transform.
bool IsIdentity(const double m[6]) {
  return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

}  // namespace

// ------------------------------------------------------------------------- form tests

bool ODLQUORPDF_IsClosedBox(OBJ* object) {
  // A group of one child is looked through, so a wrapped rectangle counts like a bare one.
  if (object && OBJ_is_combi(object) && OBJ_child_count(object) == 1) object = object->first_child;
  if (!object || !OBJ_is_cntobj(object)) return false;
  OBJ_ITER it;
  OBJ* contour = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  // The first contour decides; an object without contours is no box.
  if (!CNTOBJ_contour_iter_next(&it, &contour) || !contour) return false;
  return CNT_is_closed(contour) && CNT_is_rectangle_kind(CNT_shape_kind(contour));
}

bool ODLQUORPDF_ReadTransparencyGroup(ODL_TQUORPDF*, VURO_Object* group, ODLQUORPDF_GroupAttributes attributes) {
  // Every "Group" makes the form a transparency group, whatever its subtype; isolated "I",
  // knockout "K" and a DeviceGray "CS" are read from a dictionary.
  attributes[0] = attributes[1] = attributes[2] = 0;
  // A group value that is no dictionary still makes a transparency group, with all three
  // attributes 0.
  if (!IsDictObject(group)) return true;
  DictAccess g(group, false);
  void* value = nullptr;
  int32_t kind = 0;
  // "I" and "K" count only as booleans.
  attributes[0] =
      ValueOf(group, "I", &value, &kind) && kind == kVURO_Boolean && value && *static_cast<const int32_t*>(value) ? 1
                                                                                                                  : 0;
  attributes[1] =
      ValueOf(group, "K", &value, &kind) && kind == kVURO_Boolean && value && *static_cast<const int32_t*>(value) ? 1
                                                                                                                  : 0;
  const char* space = g.GetString("CS", nullptr);
  // Other colour spaces, and a "CS" that yields no string, leave the grey mark at 0.
  attributes[2] = space && std::strcmp(space, "DeviceGray") == 0 ? 1 : 0;
  return true;
}

namespace {
// Whether an attribute of the object paints with a blend mode other than normal or overprints.
bool Blends(OBJ* object) {
  for (ATTR* a = OBJ_get_attributes(object); a; a = a->next) {
    const PAINTREF* ref = ATTR_get_paint_ref(a);
    if (ref && ((ref->flags & PAINTREF_BLEND_MASK) != 0 || (ref->flags & PAINTREF_OVERPRINT))) return true;
  }
  return false;
}
}  // namespace

void ODLQUORPDF_ApplyGroupAttributes(ODL_TQUORPDF* builder, OBJ* object, const ODLQUORPDF_GroupAttributes attributes) {
  if (!object || !builder) return;
  const bool isolated = attributes[0] != 0, knockout = attributes[1] != 0;
  // An image of an early native file takes the group's paint flags on its own paint.
  if (builder->NativeVersion() < 200 && OBJ_is_ctobj(object) && !knockout && (!isolated || !Blends(object))) {
    // The first attribute alone is considered, and no group reference is made on this path.
    if (PAINTREF* ref = OBJ_get_attributes(object) ? ATTR_get_paint_ref(OBJ_get_attributes(object)) : nullptr)
      builder->SetPaintFlags(*ref);
    return;
  }
  // Whether a reference existed is noted before one is created, because SetPaintFlags below may
  // change the opacity that an existing one has to keep.
  const bool had = object->group != nullptr;
  if (!had) object->group = PAINTREF_new();
  if (!object->group) return;
  // A group reference the object has already keeps its own opacity.
  const float opacity = object->group->opacity;
  builder->SetPaintFlags(*object->group);
  if (had) object->group->opacity = opacity;
  // All three flags are cleared first, so nothing from an earlier placement remains. Afterwards
  // exactly one of knockout and implicit is set: isolated without knockout gives isolated plus
  // implicit.
  object->group->flags &= ~static_cast<uint32_t>(PAINTREF_ISOLATED | PAINTREF_KNOCKOUT | PAINTREF_GROUP_IMPLICIT);
  if (isolated) object->group->flags |= PAINTREF_ISOLATED;
  if (knockout)
    object->group->flags |= PAINTREF_KNOCKOUT;
  else
    object->group->flags |= PAINTREF_GROUP_IMPLICIT;
}

// The "annot" entry may be one string or a container of strings; either way the match is exact,
// including case. Entries of other kinds are skipped.
bool ODLQUORPDF_HasAnnot(VURO_Object* dict, const char* text) {
  if (!dict || !text) return false;
  void* value = nullptr;
  int32_t kind = 0;
  if (!ValueOf(dict, "annot", &value, &kind)) return false;
  if (IsTextKind(kind)) return value && std::strcmp(static_cast<const char*>(value), text) == 0;
  if (!IsContainerKind(kind) || !value) return false;
  VURO_Object* o = static_cast<VURO_Object*>(value);
  const int32_t n = DictAccess::Entries(o);
  for (int32_t i = 0; i < n; ++i) {
    void* v = nullptr;
    int32_t k = 0;
    if (VURO_ArGetAt(o, &v, &k, i) == 0 && IsTextKind(k) && v && std::strcmp(static_cast<const char*>(v), text) == 0)
      return true;
  }
  return false;
}

bool ODLQUORPDF_IsPrivateForm(ODL_TQUORPDF* builder, VURO_Object* form) {
  // The noNative option is tested first, so it wins over the input producer option and over any
  // marker in the form.
  if (!form || !builder || builder->Options().noNative != 0) return false;
  // With this option set every form counts as private, even one without a private dictionary, so
  // readers must still cope with a missing one.
  if (builder->Options().inputProducer != 0) return true;
  VURO_Object* priv = DictOf(DictOf(form, "Private"), "VornPNQuor");
  if (!priv) return false;
  for (const char* annot : {"InternalForm", "CadXObject", "bar code"})
    if (ODLQUORPDF_HasAnnot(priv, annot)) return true;
  return DictAccess(priv, false).Has("OneUp");
}

bool ODLQUORPDF_IsDuoClass(ODL_TQUORPDF* builder, VURO_Object* form, const char* className) {
  if (!builder || !className) return false;
  // Each bit admits a group of classes: 1 coloured patterns, 2 the uncoloured and predefined ones,
  // 4 forms without a "Group", 8 uncoloured forms. A value of 5 thus admits coloured patterns and
  // group-free forms.
  const int32_t bits = builder->Options().useDuoRegistry;
  if (std::strcmp(className, "odlduopattern") == 0) return (bits & 1) != 0;
  if (std::strcmp(className, "odlduouncoloredpattern") == 0 || std::strcmp(className, "odlduopredefpattern") == 0)
    return (bits & 2) != 0;
  if (std::strcmp(className, "odlduoform") == 0) return (bits & 4) != 0 && !DictAccess(form, false).Has("Group");
  if (std::strcmp(className, "odlduouncoloredform") == 0) return (bits & 8) != 0;
  return false;
}

// The answer comes from the "param" dictionary that RewriteOneUp fills, so the rewriting has to
// run first.
bool ODLQUORPDF_IsOneUp(const ODLQUORPDF_FormDefinition& form) {
  if (form.privateType != kODLQUORPDF_PrivateDict) return false;
  VURO_Object* param = DictOf(form.privateDict, "param");
  return param && DictAccess(param, false).Has("OneUp");
}

// Factors within 0.000001 of 1 or -1 become exact, for example 0.9999995 becomes 1. This is
// limited to matrices that are upright or turned by a quarter; skewed and freely rotated ones, and
// the translation, stay as they are.
void ODLQUORPDF_SnapMatrix(double m[6]) {
  auto snap = [](double& v) {
    if (std::fabs(v - 1) <= 0.000001) v = 1;
    if (std::fabs(v + 1) <= 0.000001) v = -1;
  };
  if (m[1] == 0 && m[2] == 0) {
    snap(m[0]);
    snap(m[3]);
  } else if (m[0] == 0 && m[3] == 0) {
    snap(m[1]);
    snap(m[2]);
  }
}

// The current colour goes to the paint of the first attribute. The result is 1 for any object with
// attributes, even when the first one has no paint reference.
int32_t ODLQUORPDF_PaintProcObject(ODL_TQUORPDF* builder, OBJ* object) {
  if (!builder || !object || !object->attributes) return 0;
  if (PAINTREF* ref = ATTR_get_paint_ref(object->attributes)) builder->MakePaint(*ref, 1, object);
  return 1;
}

namespace {

const PAINTREF* PaintRefOf(OBJ* object, int (*test)(const void*)) {
  ATTR* a = OBJ_find_attribute(object, test);
  return a ? ATTR_get_paint_ref(a) : nullptr;
}

// A missing paint reference is not neutral. A shape that lacks either fill or stroke therefore
// keeps its group in ODLQUORPDF_DropNeutralGroup.
bool Neutral(const PAINTREF* ref) {
  return ref && !PAINTREF_is_transparent(ref, 0) && (ref->flags & PAINTREF_BLEND_MASK) == 0;
}

// A group (COMBI) of exactly one child, or null.
OBJ* OnlyChild(OBJ* group) {
  return group && OBJ_is_combi(group) && OBJ_child_count(group) == 1 ? group->first_child : nullptr;
}

}  // namespace

bool ODLQUORPDF_MarkSingleShape(ODLQUORPDF_FormDefinition& form) {
  OBJ* child = OnlyChild(form.content);
  if (!child || !form.content->group || !OBJ_is_cntobj(child)) return false;
  // The mark needs a group reference that matters on the group and one that does not on the shape
  // inside.
  if (!OBJ_group_ref_is_redundant(child) || OBJ_group_ref_is_redundant(form.content)) return false;
  form.singleShape = 1;
  return true;
}

bool ODLQUORPDF_DropNeutralGroup(ODLQUORPDF_FormDefinition& form) {
  OBJ* child = OnlyChild(form.content);
  const PAINTREF* group = form.content ? form.content->group : nullptr;
  if (!child || !OBJ_is_cntobj(child) || !Neutral(group) || (group->flags & PAINTREF_ISOLATED)) return false;
  const PAINTREF* fill = PaintRefOf(child, &ATTR_is_fillpaint);
  const PAINTREF* stroke = PaintRefOf(child, &ATTR_is_strokepaint);
  // Both paints are required and neither may be transparent or blend, because such a paint would
  // look different once the group is gone.
  if (!Neutral(fill) || !Neutral(stroke)) return false;
  // The stroke overprints exactly when the group does not knock out.
  if (((stroke->flags & PAINTREF_OVERPRINT) != 0) == ((group->flags & PAINTREF_KNOCKOUT) != 0)) return false;
  OBJ_delete_group_ref(form.content);
  return true;
}

bool ODLQUORPDF_PromoteSingleChild(ODL_TQUORPDF* builder, ODLQUORPDF_FormDefinition& form) {
  if (!builder || builder->NativeVersion() < 200 || builder->Options().noNative != 0) return false;
  if (!form.transparencyGroup || form.softMask) return false;
  OBJ* group = form.content;
  OBJ* child = OnlyChild(group);
  // A child that is the content of a definition still being collected must stay where it is, as
  // that definition still points at it.
  if (!child || !OBJ_group_ref_is_redundant(child) || builder->Procedures().IsOpenContent(child)) return false;
  // The group's reference goes to the child, which takes the group's place.
  OBJ_copy_group_ref(child, group);
  // The child leaves the group before the group is deleted, otherwise it would go with it.
  OBJ_unlink(child);
  group->flags &= ~OBJ_KEPT;
  OBJ_delete(&group);
  // Just this form is updated here; ExecProc repoints the other entries that share the deleted
  // group.
  form.content = child;
  child->flags |= OBJ_KEPT;
  return true;
}

uint32_t ODLQUORPDF_AddProcedure(ODL_TQUORPDF* builder, ODLQUORPDF_ProcEntry entry) {
  return builder ? builder->Procedures().AddProcedure(entry) : 0;
}

namespace {

// The pattern reference of an attribute, or null.
OBJ* PatternOf(ATTR* attribute) {
  void** ref = static_cast<void**>(ATTR_get_definition_ref(attribute));
  OBJ* definition = ref ? static_cast<OBJ*>(*ref) : nullptr;
  // An attribute's definition reference may lead to something other than a pattern, so the type is
  // checked before use.
  return definition && OBJ_is_patdef(definition) ? definition : nullptr;
}

int32_t ReplaceIn(OBJ* object, const LWQ_TMatrix& m, const LWQ_TMatrix& linear, const LWQ_TMatrix& inverse) {
  int32_t replaced = 0;
  if (OBJ_accepts_attributes(object))
    for (ATTR* a = object->attributes; a; a = a->next) {
      OBJ* pattern = PatternOf(a);
      if (!pattern) continue;
      // A tile point p sat at origin + P(p); it must go to M(origin + P(p)) = origin' + P'(p).
      // Tiles anchored to the page keep their origin, so P' is P, the move of the old origin
      // taken back through the linear part, then the linear part. Tiles anchored to the object
      // have their origin moved with it: P' is P followed by the linear part.
      float dx = 0, dy = 0;
      // With flag 8 clear the tiles are anchored to the page. Take a scale of 2 with a shift of 10
      // and an origin at x = 5: the origin maps to 20, a move of 15, and the inverse linear part
      // turns that into 7.5. The linear part later doubles it back to 15, so a tile point at 5 + t
      // lands on 20 + 2t, as the full matrix demands.
      if ((PATDEF_of(pattern)->pattern_flags & 8u) == 0) {
        const LWQ_FPoint origin = PATDEF_origin(object, pattern);
        float x = origin.x, y = origin.y;
        LWQ_MatrixTransformXY(&m, &x, &y);
        dx = x - origin.x;
        dy = y - origin.y;
        // The inverse has no translation, so it can be applied to a difference of two points.
        LWQ_MatrixTransformXY(&inverse, &dx, &dy);
      }
      LWQ_TMatrix shift, moved;
      LWQ_MatrixTranslate(&shift, dx, dy);
      LWQ_MatrixConcat(&moved, &PATDEF_of(pattern)->matrix, &shift);
      LWQ_MatrixConcat(&moved, &moved, &linear);
      // The definition may be used by other attributes too, so a copy is changed and the original
      // stays untouched.
      OBJ* copy = PATDEF_new();
      PATDEF_assign(copy, pattern);
      PATDEF_of(copy)->matrix = moved;
      // The library may answer with a definition it already holds, so the returned pointer is the
      // one to attach.
      copy = DEFLIB_find_or_add(copy);
      ATTR_set_definition(a, copy);
      ++replaced;
    }
  if (OBJ_is_cntobj(object)) return replaced;  // the children of a contour object are its contours
  for (OBJ* c = object->first_child; c; c = c->next) replaced += ReplaceIn(c, m, linear, inverse);
  return replaced;
}

}  // namespace

int32_t ODLQUORPDF_ReplaceDefinitions(OBJ* object, const LWQ_TMatrix& matrix) {
  if (!object) return 0;
  // The linear part is the matrix without its translation. It and its inverse are computed once
  // and handed through the whole recursion.
  LWQ_TMatrix linear = matrix;
  linear.tx = linear.ty = 0;
  LWQ_TMatrix inverse;
  if (!LWQ_MatrixInvert(&inverse, &linear)) return 0;  // a flattening transform leaves no tile to move
  return ReplaceIn(object, matrix, linear, inverse);
}

namespace {

// Every object of the tree (the root first) that carries attributes takes the current colour.
void PaintTree(ODL_TQUORPDF* builder, OBJ* object) {
  if (!object) return;
  // An object takes the colour before its children do. Objects without attributes are passed over,
  // but their children are still visited.
  ODLQUORPDF_PaintProcObject(builder, object);
  if (OBJ_is_cntobj(object)) return;  // the children of a contour object are its contours
  for (OBJ* c = object->first_child; c; c = c->next) PaintTree(builder, c);
}

}  // namespace

// ------------------------------------------------------------------------- the registry

ODLQUORPDF_Procedures::ODLQUORPDF_Procedures(ODL_TQUORPDF& builder) : builder_(builder) {
  entries_.reserve(kODLQUORPDF_ProcGrowth);
  entries_.push_back(nullptr);  // identifiers start at 1
}

ODLQUORPDF_Procedures::~ODLQUORPDF_Procedures() {
  // FreeEntry copes with contents that lie inside one another, so the order of the identifiers
  // does not matter here.
  for (uint32_t id = 1; id < entries_.size(); ++id)
    if (entries_[id]) FreeEntry(id);
}

// Zero, a number beyond the table and a flushed identifier all give null, which callers treat as
// an unknown procedure.
ODLQUORPDF_ProcEntry* ODLQUORPDF_Procedures::Slot(uint32_t id) const {
  return id == 0 || id >= entries_.size() ? nullptr : entries_[id];
}

const ODLQUORPDF_ProcEntry* ODLQUORPDF_Procedures::EntryAt(uint32_t id) const { return Slot(id); }

uint32_t ODLQUORPDF_Procedures::AddProcedure(ODLQUORPDF_ProcEntry entry) {
  // firstFree_ is the lowest empty slot, or the table's size when there is no gap. With 1 to 3 in
  // use it is 4; flushing 2 sets it to 2, the next procedure gets identifier 2, and the search
  // then moves on to 4.
  if (firstFree_ >= entries_.size()) {
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + kODLQUORPDF_ProcGrowth);
    entries_.resize(firstFree_ + 1, nullptr);
  }
  const uint32_t id = firstFree_;
  // Entries live on the heap, so pointers to them stay valid when the table grows.
  entries_[id] = new ODLQUORPDF_ProcEntry(entry);
  while (firstFree_ < entries_.size() && entries_[firstFree_]) ++firstFree_;
  return id;
}

uint32_t ODLQUORPDF_Procedures::RegisterPattern(void* definition) {
  ODLQUORPDF_ProcEntry e;
  // The definition pointer is untyped, and this mark tells the other methods to cast it to a
  // pattern record instead of a form.
  e.isPattern = 1;
  e.definition = definition;
  return AddProcedure(e);
}

// Every open level counts, not just the innermost: a form defined inside a soft mask is still part
// of the mask. The Inner methods below look at the last open definition alone.
bool ODLQUORPDF_Procedures::InSoftMaskDefinition() const {
  for (const ODLQUORPDF_FormDefinition* f : open_)
    if (f->softMask) return true;
  return false;
}

bool ODLQUORPDF_Procedures::InnerIsUncoloured() const { return !open_.empty() && open_.back()->uncoloured; }

bool ODLQUORPDF_Procedures::InnerHasClass() const {
  if (open_.empty() || open_.back()->privateType != kODLQUORPDF_PrivateDict) return false;
  return DictAccess(open_.back()->privateDict, false).Has("class");
}

bool ODLQUORPDF_Procedures::InnerIsGreyGroup() const {
  // Element 2 of the group attributes is the DeviceGray mark set by
  // ODLQUORPDF_ReadTransparencyGroup.
  return !open_.empty() && open_.back()->transparencyGroup && open_.back()->groupAttributes[2];
}

VURO_Object* ODLQUORPDF_Procedures::EntryPrivateDict(uint32_t id) const {
  const ODLQUORPDF_ProcEntry* e = Slot(id);
  const ODLQUORPDF_FormDefinition* f = e ? e->Form() : nullptr;
  return f && f->privateType == kODLQUORPDF_PrivateDict ? f->privateDict : nullptr;
}

OBJ* ODLQUORPDF_Procedures::EntryContent(uint32_t id, uint8_t* bboxExactOut) const {
  const ODLQUORPDF_ProcEntry* e = Slot(id);
  const ODLQUORPDF_FormDefinition* f = e ? e->Form() : nullptr;
  // The output is written even for an unknown identifier, as 0, so the caller need not preset it.
  if (bboxExactOut) *bboxExactOut = f ? f->bboxExact : 0;
  return f ? f->content : nullptr;
}

bool ODLQUORPDF_Procedures::EntryIsGreyGroup(uint32_t id) const {
  const ODLQUORPDF_ProcEntry* e = Slot(id);
  const ODLQUORPDF_FormDefinition* f = e ? e->Form() : nullptr;
  return f && f->transparencyGroup && f->groupAttributes[2];
}

void ODLQUORPDF_Procedures::DefinitionMatrix(double out[6]) {
  // The page device first: the default device matrix depends on it.
  double device[6];
  builder_.DefaultDeviceMatrix(device);
  if (open_.empty()) {
    std::memcpy(out, device, sizeof device);
    return;
  }
  const ODLQUORPDF_FormDefinition& f = *open_.back();
  // This is the same product under which DefineForm has the content collected and FinishContent
  // measures the box.
  ODL_ConcatMatrix(out, f.matrix, f.defineMatrix);
}

// Several entries can share one content, so all of them are reset. With used at 0 the next
// placement hands out the content itself; a value left at 1 would make it a copy.
void ODLQUORPDF_Procedures::ForgetPlacement(OBJ* object) {
  for (ODLQUORPDF_ProcEntry* e : entries_)
    if (ODLQUORPDF_FormDefinition* f = e ? e->Form() : nullptr; f && f->content == object) f->used = 0;
}

// Used after a content object was replaced. The old pointer is just compared, so it may belong to
// an object that is already deleted.
void ODLQUORPDF_Procedures::RepointContent(OBJ* oldContent, OBJ* newContent) {
  for (ODLQUORPDF_ProcEntry* e : entries_)
    if (ODLQUORPDF_FormDefinition* f = e ? e->Form() : nullptr; f && f->content == oldContent) f->content = newContent;
}

bool ODLQUORPDF_Procedures::IsOpenContent(const OBJ* object) const {
  for (const ODLQUORPDF_FormDefinition* f : open_)
    if (f->content == object) return true;
  return false;
}

void ODLQUORPDF_Procedures::PrepareForFlush() {
  for (ODLQUORPDF_ProcEntry* e : entries_) {
    // A free slot or an entry without a definition has nothing to prepare.
    if (!e || !e->definition) continue;
    if (e->isPattern)
      ODLQUORPDF_PreparePattern(static_cast<ODLQUORPDF_Pattern*>(e->definition));
    else if (ODLQUORPDF_FormDefinition* f = e->Form(); f->content)
      OBJ_prepare(f->content);
  }
}

void ODLQUORPDF_Procedures::KeptDefinitions(std::vector<OBJ*>& out) const {
  for (const ODLQUORPDF_ProcEntry* e : entries_) {
    if (!e || !e->definition) continue;
    OBJ* def = nullptr;
    if (e->isPattern)
      def = static_cast<const ODLQUORPDF_Pattern*>(e->definition)->form;
    else if (const ODLQUORPDF_FormDefinition* f = e->Form(); f->used && OBJ_is_libdef(f->content))
      def = f->content;
    // Only those in the document's groups: a definition not yet placed is the entry's own.
    if (def && def->parent) out.push_back(def);
  }
}

void ODLQUORPDF_Procedures::TakePlacedContents(std::vector<OBJ*>& roots) {
  // The set holds contents that sit in the drawing themselves. Library definitions are left out,
  // since the drawing holds references to them.
  std::unordered_set<OBJ*> placed;
  for (ODLQUORPDF_ProcEntry* e : entries_)
    if (ODLQUORPDF_FormDefinition* f = e ? e->Form() : nullptr;
        f && f->used && f->content && !OBJ_is_libdef(f->content))
      placed.insert(f->content);
  if (placed.empty()) return;
  std::vector<OBJ*> taken;
  // A content taken out keeps what is placed inside it (a form placed in another's content).
  const std::function<void(OBJ*)> walk = [&](OBJ* o) {
    for (OBJ* c = o->first_child; c;) {
      // The next sibling is read before the unlink, which would cut the chain the loop follows.
      OBJ* next = c->next;
      if (placed.count(c)) {
        OBJ_unlink(c);
        taken.push_back(c);
      } else {
        // The walk goes deeper just where nothing was taken out.
        walk(c);
      }
      c = next;
    }
  };
  std::vector<OBJ*> rest;
  for (OBJ* r : roots) {
    // Null roots are dropped from the list, but only when there was something placed to look for.
    if (!r) continue;
    if (placed.count(r)) {
      if (r->parent) OBJ_unlink(r);
      taken.push_back(r);
    } else {
      walk(r);
      rest.push_back(r);
    }
  }
  roots.swap(rest);
  // The contents now lie outside any drawing, so their entries are set back to unplaced and can
  // place them afresh.
  for (OBJ* t : taken) ForgetPlacement(t);
}

void ODLQUORPDF_Procedures::AssignDefaultScreen(INK* ink) {
  // A lineature of 0 or more counts as set and is kept. Inks met inside a soft mask definition get
  // no screen here.
  if (!ink || ink->lineature >= 0 || InSoftMaskDefinition()) return;
  KLIST_ITER it;
  void* e = nullptr;
  INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &e)) {
    const INK* known = static_cast<const INK*>(e);
    // The ink may be in the database itself, so it must not serve as its own example. The first
    // other equal ink ends the search; after that come the XMP data and last the default screens.
    if (known == ink || !INK_equal_ex(known, ink, 0)) continue;
    ink->lineature = known->lineature;
    ink->angle = known->angle;
    return;
  }
  if (builder_.Options().inksFromXmp && ODLQUORPDF_InkFromXmp(&builder_, ink)) return;
  static const int kScreenOf[] = {kODLQUORPDF_ScreenDefault, kODLQUORPDF_ScreenCyan, kODLQUORPDF_ScreenMagenta,
                                  kODLQUORPDF_ScreenYellow, kODLQUORPDF_ScreenBlack};
  // Process indexes 0 to 4 pick their own table place, so 4 takes the black screen; -1 or anything
  // above 4 falls back to the default one.
  const int process = INK_process_index(ink, 0);
  const ODLQUORPDF_DefaultScreen& d =
      builder_.Halftones().defaultScreens[kScreenOf[process >= 0 && process <= 4 ? process : 0]];
  // A default that was not set leaves the ink without a screen.
  if (!d.set) return;
  ink->lineature = d.frequency;
  ink->angle = d.angle;
}

std::string ODLQUORPDF_Procedures::Describe() const {
  std::string out;
  for (uint32_t id = 1; id < entries_.size(); ++id) {
    const ODLQUORPDF_ProcEntry* e = entries_[id];
    // Flushed identifiers leave gaps in the listing.
    if (!e) continue;
    char line[160];
    if (e->isPattern) {
      std::snprintf(line, sizeof line, "%u pattern\n", id);
    } else {
      const ODLQUORPDF_FormDefinition& f = *e->Form();
      std::snprintf(line, sizeof line, "%u form used=%d uncoloured=%d softmask=%d group=%d private=%d exact=%d\n", id,
                    f.used, f.uncoloured, f.softMask, f.transparencyGroup, f.privateType, f.bboxExact);
    }
    out += line;
  }
  return out;
}

// ------------------------------------------------------------------------- definitions

LWQ_TMatrix ODLQUORPDF_KernelMatrix(const double m[6]) {
  // The fields are set by name because the kernel structure keeps them in another order than the
  // six-number array.
  LWQ_TMatrix k;
  k.a = m[0];
  k.b = m[1];
  k.c = m[2];
  k.d = m[3];
  k.tx = m[4];
  k.ty = m[5];
  return k;
}

// The translation comes first in this structure, then a, b, c and d, so the two ones stand in
// third and sixth place.
LWQ_TMatrix ODLQUORPDF_IdentityMatrix() { return LWQ_TMatrix{0, 0, 1, 0, 0, 1}; }

bool ODLQUORPDF_SameMatrix(const LWQ_TMatrix& p, const LWQ_TMatrix& q) {
  const double a[6] = {p.tx, p.ty, p.a, p.b, p.c, p.d}, b[6] = {q.tx, q.ty, q.a, q.b, q.c, q.d};
  // The negated comparison also makes a NaN count as a difference.
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(a[i] - b[i]) < 0.000001)) return false;
  return true;
}

// The corners may come in any order: x values 10 and 4 give a box from 4 to 10.
LWQ_FBox ODLQUORPDF_RectBox(double x0, double y0, double x1, double y1) {
  LWQ_FBox box;
  box.xmin = static_cast<float>(std::fmin(x0, x1));
  box.xmax = static_cast<float>(std::fmax(x0, x1));
  box.ymin = static_cast<float>(std::fmin(y0, y1));
  box.ymax = static_cast<float>(std::fmax(y0, y1));
  return box;
}

uint32_t ODLQUORPDF_Procedures::DefineProc(const char* className, VURO_Object* dict, ODL_TBase** consumerOut) {
  // A null class name becomes an empty one and ends in the branch for unknown classes.
  const char* name = className ? className : "";
  if (std::strcmp(name, "odlduopredefpattern") == 0 || std::strcmp(name, "odlduouncoloredpattern") == 0 ||
      std::strcmp(name, "odlduopattern") == 0) {
    // Patterns belong to the pattern store; until it takes them they are not accepted, and
    // their content is not sent to the builder.
    if (consumerOut) {
      // Releasing the consumer and passing back null is what discards the content of a refused
      // definition.
      ODL_ConsumerRelease(*consumerOut);
      *consumerOut = nullptr;
    }
    ODLQUORPDF_Trace(&builder_, kODLQUORPDF_PATTERN, "gbldefproc %s not accepted\n", name);
    return 0;
  }
  if (std::strcmp(name, "odlduoform") != 0 && std::strcmp(name, "odlduosoftmask") != 0 &&
      std::strcmp(name, "odlduouncoloredform") != 0) {
    if (consumerOut) {
      ODL_ConsumerRelease(*consumerOut);
      *consumerOut = nullptr;
    }
    return 0;
  }
  const uint32_t id = DefineForm(name, dict, consumerOut);
  // DefineForm has already raised the depth, so one level is taken off; the trace line then has
  // the same indent as the matching one in EndDefineProc.
  if (id) ODLQUORPDF_TraceIndented(&builder_, kODLQUORPDF_FORM, depth_ - 1, "gbldefproc %08X [FORM]\n", id);
  return id;
}

void ODLQUORPDF_Procedures::ReadPrivateDict(ODLQUORPDF_FormDefinition& form, VURO_Object* dict) {
  if (!ODLQUORPDF_IsPrivateForm(&builder_, dict)) return;
  VURO_Object* priv = DictOf(dict, "Private");
  void* value = nullptr;
  int32_t kind = 0;
  // The entry can be missing even for a form accepted as private, as the input producer option
  // accepts forms without looking inside.
  if (!ValueOf(priv, "VornPNQuor", &value, &kind) || !value) return;
  if (IsTextKind(kind)) {
    const char* text = static_cast<const char*>(value);
    // Text that opens like a dictionary is parsed into one. If parsing fails the form stays
    // without private data.
    if (std::strncmp(text, "<<", 2) == 0) {
      form.privateDict = ParseDictText(text);
      if (form.privateDict) form.privateType = kODLQUORPDF_PrivateDict;
    } else {
      form.privateText = text;
      form.privateType = kODLQUORPDF_PrivateText;
    }
  } else if (IsContainerKind(kind) && IsDictObject(static_cast<VURO_Object*>(value))) {
    // The form needs a dictionary of its own: RewriteOneUp changes it and FreeEntry destroys it.
    form.privateDict = CopyContainer(static_cast<VURO_Object*>(value));
    if (form.privateDict) form.privateType = kODLQUORPDF_PrivateDict;
  }
}

void ODLQUORPDF_Procedures::RewriteOneUp(ODLQUORPDF_FormDefinition& form, VURO_Object* dict) {
  void* value = nullptr;
  int32_t kind = 0;
  // A "OneUp" in the form's own dictionary wins over one in the private dictionary. A form with
  // the value 1 and no private data ends up with class "form" and a "param" holding "OneUp" 1,
  // which the private form classes turn into a library definition.
  const bool formHas = ValueOf(dict, "OneUp", &value, &kind);
  int32_t oneUp = formHas ? DictAccess::AsInt(value, kind) : 0;
  if (!formHas) {
    // A one-up request of the private dictionary itself; a text private value has no place
    // for the rewriting and stays as it is.
    if (form.privateType != kODLQUORPDF_PrivateDict) return;
    if (!ValueOf(form.privateDict, "OneUp", &value, &kind)) return;
    oneUp = DictAccess::AsInt(value, kind);
  }
  if (form.privateType == kODLQUORPDF_PrivateText) return;
  if (form.privateType != kODLQUORPDF_PrivateDict) {
    form.privateDict = VURO_New(VURO_DictClass());
    if (!form.privateDict) return;
    form.privateType = kODLQUORPDF_PrivateDict;
  }
  VURO_Object* priv = form.privateDict;
  // A request from the form replaces a class already named; one from the private dictionary just
  // fills in a missing class.
  if (formHas || !DictAccess(priv, false).Has("class")) PutValue(priv, "class", "form", kVURO_StringCopy);
  VURO_Object* param = DictOf(priv, "param");
  // A request from the form also starts a new "param", so entries of an old one are not carried
  // over.
  if (!param || formHas) {
    param = VURO_New(VURO_DictClass());
    if (!param) return;
    if (!PutValue(priv, "param", param, kVURO_ObjectCopy)) {
      // The handover failed, so the new dictionary still belongs to this method and has to be
      // destroyed here.
      VURO_Destruct(param);
      return;
    }
    // From here on the dictionary owns the entry, so it is read back instead of using the pointer
    // that was handed over.
    param = DictOf(priv, "param");
    if (!param) return;
  }
  PutValue(param, "OneUp", &oneUp, kVURO_Integer);
}

uint32_t ODLQUORPDF_Procedures::DefineForm(const char* className, VURO_Object* dict, ODL_TBase** consumerOut) {
  if (depth_ >= kODLQUORPDF_OpenDefinitionsMax) {
    // Deeper nesting is refused; the stack stays as it was and the content goes nowhere.
    ODLQUORPDF_Error(&builder_, "Too many nested procedure definitions (%d)", depth_);
    // Releasing the consumer sends the content nowhere. Nothing has been saved or pushed yet, so
    // there is nothing to undo.
    if (consumerOut) {
      ODL_ConsumerRelease(*consumerOut);
      *consumerOut = nullptr;
    }
    return 0;
  }
  auto* form = new ODLQUORPDF_FormDefinition();
  form->uncoloured = std::strcmp(className, "odlduouncoloredform") == 0;
  form->softMask = std::strcmp(className, "odlduosoftmask") == 0;
  // The order matters: the private data is read first, RewriteOneUp then completes it, and the
  // one-up mark is derived from the result.
  ReadPrivateDict(*form, dict);
  if (VURO_Object* group = DictOf(dict, "Group"))
    form->transparencyGroup = ODLQUORPDF_ReadTransparencyGroup(&builder_, group, form->groupAttributes) ? 1 : 0;
  DictAccess d(dict, false);
  if (d.Has("Matrix")) ODL_MatrixFromArray(form->matrix, d.SubDict("Matrix").Object());
  if (d.Has("BBox")) ODL_BBoxFromArray(form->bbox, d.SubDict("BBox").Object());
  RewriteOneUp(*form, dict);
  form->oneUp = ODLQUORPDF_IsOneUp(*form) ? 1 : 0;
  // A one-up form first completes the image handler's pending image: it belongs to the drawing
  // around the form.
  if (form->oneUp)
    if (ImageObjectHandler* images = builder_.Images()) images->CompletePending();

  // The builder receives the content.
  if (consumerOut) {
    ODL_ConsumerRelease(*consumerOut);
    *consumerOut = builder_.RefCopy(nullptr);
  }
  // Without a document there is no content object. The definition is still registered and opened
  // so that its end finds a matching state; ExecProc later places nothing for it.
  if (KRN_current_document()) {
    form->content = builder_.Structure().BeginProcStore();
    if (form->content) form->content->flags |= OBJ_KEPT;
  }
  // The graphics state and the clip stack are saved as a pair, and EndDefineProc restores both in
  // reverse order.
  builder_.GstateSave();
  savedStates_.push_back(builder_.SaveClipStack());
  if (form->privateType == kODLQUORPDF_PrivateDict) {
    const char* cls = DictAccess(form->privateDict, false).GetString("class", nullptr);
    if (cls && reuse_strcmp_nocase(cls, "blend") == 0) builder_.SetPrivateClassMarker(2);
  }
  ODLQUORPDF_ProcEntry entry;
  entry.definition = form;
  // From here the registry owns the form, and FreeEntry deletes it.
  const uint32_t id = ODLQUORPDF_AddProcedure(&builder_, entry);
  builder_.DefaultDeviceMatrix(form->defineMatrix);
  double m[6];
  ODL_ConcatMatrix(m, form->matrix, form->defineMatrix);
  // The content is collected under the form's matrix followed by the device matrix, so its
  // coordinates are already in device space. A placement then has to apply just the difference to
  // the current matrix.
  builder_.SetMatrix(m);
  form->id = id;
  // The open stack, the depth and the saved clip stacks grow together and shrink together in
  // EndDefineProc.
  open_.push_back(form);
  ++depth_;
  builder_.Structure().SetProcDefDepth(depth_);
  return id;
}

void ODLQUORPDF_Procedures::EndDefineProc(uint32_t id) {
  ODLQUORPDF_ProcEntry* e = Slot(id);
  // An unknown or flushed identifier is an error here, unlike in ExecProc and FlushProc, which
  // pass it to the base.
  if (!e) LWQ_Raise("odlquorpdf_proc", __LINE__, kLWQ_ErrorAssertion);
  if (e->isPattern) return;  // the pattern store ends its own definitions
  ODLQUORPDF_FormDefinition& form = *e->Form();
  // Only the innermost open definition can end: another one would pop a state it never saved.
  if (open_.empty() || open_.back() != &form) LWQ_Raise("odlquorpdf_proc", __LINE__, kLWQ_ErrorAssertion);
  ODLQUORPDF_TraceIndented(&builder_, kODLQUORPDF_FORM, depth_ - 1, "endgbldefproc : %08X\n", id);
  builder_.RestoreClipStack(std::move(savedStates_.back()));
  savedStates_.pop_back();
  builder_.GstateRestore();
  // A one-up form completes the image handler's pending image here: it belongs to the content.
  if (form.oneUp)
    if (ImageObjectHandler* images = builder_.Images()) images->CompletePending();
  if (form.content) {
    OBJ* group = builder_.Structure().EndProcStore();
    // Closing the store may yield another group than the one that was opened, and the form must
    // follow it.
    if (group && group != form.content) form.content = group;
    // The content is finished while the form is still on the open stack, so queries about the
    // innermost definition still answer for this form.
    FinishContent(form);
  }
  open_.pop_back();
  --depth_;
  builder_.Structure().SetProcDefDepth(depth_);
}

void ODLQUORPDF_Procedures::FinishContent(ODLQUORPDF_FormDefinition& form) {
  if (form.privateType != kODLQUORPDF_PrivateNone) {
    // The kept mark is off while the private class may replace the object, and is put on whatever
    // object comes out.
    form.content->flags &= ~OBJ_KEPT;
    if (form.privateType == kODLQUORPDF_PrivateDict) {
      OBJ* before = form.content;
      LWQ_TExceptionModeScope mode(1);
      // An error during the rebuild becomes a warning, and the job continues with the form's
      // content pointer not reassigned.
      try {
        form.content = builder_.Structure().ApplyPrivateDict(form.content, form.privateDict);
      } catch (LWQ_EKernelError) {
        ODLQUORPDF_Warning(&builder_, "Reconstruction-problem");
      } catch (const LWQ_TSystemException&) {
        ODLQUORPDF_Warning(&builder_, "Reconstruction-problem");
      }
      if (form.content != before) form.replaced = 1;
    }
    if (form.content) form.content->flags |= OBJ_KEPT;
    // Private forms skip the box handling below: they get no clip and no exact-box mark.
    return;
  }
  double m[6], box[4];
  ODL_ConcatMatrix(m, form.matrix, form.defineMatrix);
  ODL_TransformBBox(box, form.bbox, m);
  // The order changes from corner pairs to ranges: a box 0, 0, 100, 50 is stored as 0, 100, 0, 50.
  form.deviceBox[0] = static_cast<float>(box[0]);
  form.deviceBox[1] = static_cast<float>(box[2]);
  form.deviceBox[2] = static_cast<float>(box[1]);
  form.deviceBox[3] = static_cast<float>(box[3]);
  LWQ_FBox visual;
  BOX_get_visual_bbox(&visual, form.content);
  const float* b = form.deviceBox;
  // An inverted box means there is nothing visible. Such content counts as inside and needs no
  // clip.
  const bool empty = !(visual.xmin <= visual.xmax && visual.ymin <= visual.ymax);
  // An overhang of up to 0.01 is tolerated. At a right edge of 100, content reaching 100.005
  // passes, while 100.02 gets the clip.
  const bool inside = empty || (visual.xmin + 0.01f >= b[0] && visual.xmax - 0.01f <= b[1] &&
                                visual.ymin + 0.01f >= b[2] && visual.ymax - 0.01f <= b[3]);
  if (!inside) {
    // The content reaches beyond its box: a clip of the box as its last child.
    OBJ* clip = CNTOBJ_new_rectangle(b[0], b[2], b[1] - b[0], b[3] - b[2]);
    // The mask attribute makes the rectangle clip the group instead of painting.
    OBJ_append_attribute(clip, FILLMASK_new());
    OBJ_insert_last(form.content, clip);
    // The group's box was measured before the clip went in, so it must be worked out again.
    OBJ_invalidate_bbox(form.content);
    return;
  }
  // The exact mark is stricter than the test above: every edge must match within 0.001. A
  // rectangle ending at 99.995 in a box ending at 100 is inside but not exact.
  if (!empty && ODLQUORPDF_IsClosedBox(form.content) && std::fabs(visual.xmin - b[0]) <= 0.001f &&
      std::fabs(visual.xmax - b[1]) <= 0.001f && std::fabs(visual.ymin - b[2]) <= 0.001f &&
      std::fabs(visual.ymax - b[3]) <= 0.001f)
    form.bboxExact = 1;
}

// ------------------------------------------------------------------------- placement

bool ODLQUORPDF_Procedures::RelativeMatrix(const ODLQUORPDF_FormDefinition& form, double out[6]) const {
  const double* ctm = const_cast<ODL_TQUORPDF&>(builder_).State().gs->ctm;
  // The usual case, a placement under the matrix of the definition, is caught by a byte
  // comparison, which avoids the rounding of an inversion. The output is filled on this path too,
  // though the result is false.
  if (std::memcmp(ctm, form.defineMatrix, sizeof form.defineMatrix) == 0) {
    const double id[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(out, id, sizeof id);
    return false;
  }
  double inverse[6];
  ODL_InvertMatrix(inverse, form.defineMatrix);
  // The content's device position is undone first, then the current matrix is applied. With a
  // defining scale of 2 and a current scale of 2 plus a shift of 30, what remains is a plain shift
  // of 30.
  ODL_ConcatMatrix(out, inverse, ctm);
  return !IsIdentity(out);
}

void ODLQUORPDF_Procedures::Transform(OBJ* object, const double m[6]) {
  if (builder_.DebugMask() & kODLQUORPDF_FORM)
    ODLQUORPDF_TraceIndented(&builder_, kODLQUORPDF_FORM, depth_, "T= %g %g %g %g %g %g\n", m[0], m[1], m[2], m[3],
                             m[4], m[5]);
  const LWQ_TMatrix k = KernelMatrix(m);
  OBJ_transform(object, &k);
  // Patterns follow a transform only inside the current document; a placed content or copy is
  // not there yet.
  bool inDocument = false;
  // The parent chain tells whether the object hangs in the current document.
  for (const OBJ* up = object; up && !inDocument; up = up->parent) inDocument = up == KRN_current_document();
  if (!inDocument) ODLQUORPDF_ReplaceDefinitions(object, k);
}

OBJ* ODLQUORPDF_Procedures::Placement(ODLQUORPDF_FormDefinition& form, bool copyAlways) {
  if (OBJ_is_libdef(form.content)) {
    // The definition is inserted at its first use; each placement then adds a reference with its
    // own matrix. The definition itself does not move, so defineMatrix stays valid.
    if (!form.used) {
      LIBDEF_insert(form.content);
      form.used = 1;
    }
    double rel[6];
    RelativeMatrix(form, rel);
    const LWQ_TMatrix k = KernelMatrix(rel);
    return REFOBJ_new(&k, form.content);
  }
  OBJ* result = nullptr;
  if (copyAlways || form.used) {
    // A form placed again is copied with the copies of the forms it placed: forms that each
    // place the next several times would copy until the memory is gone. The copies of one job
    // stop at a bound, which fails the job as an exhausted memory does.
    std::size_t objects = 0;
    // The callback counts each object it is called for and returns 1 each time.
    OBJ_for_all([](OBJ*, void* n) { return ++*static_cast<std::size_t*>(n) > 0 ? 1 : 0; }, form.content, &objects);
    // The bound is tested by subtraction. The running total never passes the limit, so the
    // difference cannot wrap, as a sum of two large counts could.
    if (objects > kODL_MaxPlacedObjects - placedObjects_) {
      ODLQUORPDF_Warning(&builder_, "Forms placed inside forms make more than %zu objects", kODL_MaxPlacedObjects);
      LWQ_Raise("odlquorpdf_proc", __LINE__, kLWQ_ErrorAllocation);
    }
    placedObjects_ += objects;
    result = OBJ_copy(form.content);
    // A copy belongs to the drawing, so it must not carry the mark of a registry content.
    if (result) result->flags &= ~OBJ_KEPT;
  } else {
    // The first placement hands out the content itself and saves a copy. An entry that is always
    // copied does not get here, so it stays unplaced and keeps owning its content.
    result = form.content;
    form.used = 1;
  }
  double rel[6];
  if (result && RelativeMatrix(form, rel)) {
    Transform(result, rel);
    if (result == form.content) {
      // The content now lives in the current device space: the other entries that share it
      // follow.
      for (ODLQUORPDF_ProcEntry* e : entries_) {
        ODLQUORPDF_FormDefinition* other = e ? e->Form() : nullptr;
        if (other && other != &form && other->content == form.content)
          ODL_ConcatMatrix(other->defineMatrix, other->defineMatrix, rel);
      }
      // After the content itself has moved, the matrix must match its new position. If the first
      // placement shifts it by 10 and the second asks for 30, the copy is made from the moved
      // content and needs a shift of 20, which this update yields.
      std::memcpy(form.defineMatrix, builder_.State().gs->ctm, sizeof form.defineMatrix);
    }
  }
  return result;
}

void ODLQUORPDF_Procedures::ExecProc(uint32_t id, VURO_Object* arg) {
  ODLQUORPDF_ProcEntry* e = Slot(id);
  // An unknown identifier may belong to the base, which gets the call. A pattern cannot be placed;
  // it draws a warning and is passed on as well.
  if (!e || e->isPattern) {
    if (e) ODLQUORPDF_Warning(&builder_, "Cannot exec a pattern");
    ODLQUORPDF_Trace(&builder_, kODLQUORPDF_FORM, "base execproc : %08X\n", id);
    builder_.BaseExecProc(id, arg);
    return;
  }
  ODLQUORPDF_TraceIndented(&builder_, kODLQUORPDF_FORM, depth_, "execproc : %08X\n", id);
  ODLQUORPDF_FormDefinition& form = *e->Form();
  // A form still being defined, or one defined without the kernel's document, places nothing.
  if (!form.content) return;
  // A form executed inside its own definition would have to place a content that is still growing,
  // so the call is dropped.
  for (const ODLQUORPDF_FormDefinition* f : open_)
    if (f == &form) return;
  // An uncoloured form, and a transparency group of a stream without a native version (the
  // host document exporter's streams among them), are placed as copies: the content stays the
  // definition's for every later placement, and the group analyses below apply only to native
  // streams.
  const bool copyAlways = form.uncoloured || (form.transparencyGroup && builder_.NativeVersion() == 0);
  // Before the first placement adds group attributes, it is recorded whether the content brought a
  // reference of its own: 1 for none, 2 for one, with its opacity. Later copies need this to shed
  // what the first placement added.
  if (form.transparencyGroup && !copyAlways && !form.used && !OBJ_is_libdef(form.content) && !form.ownGroup) {
    form.ownGroup = form.content->group ? 2 : 1;
    if (form.content->group) form.ownGroupOpacity = form.content->group->opacity;
  }
  OBJ* result = Placement(form, copyAlways);
  if (!result) return;
  if (form.transparencyGroup) {
    // A copy of a content placed before carries that placement's group attributes: it takes
    // this placement's, over the group reference the content brought of its own.
    if (result != form.content && form.ownGroup == 1) OBJ_delete_group_ref(result);
    if (result != form.content && form.ownGroup == 2 && result->group) result->group->opacity = form.ownGroupOpacity;
    ODLQUORPDF_ApplyGroupAttributes(&builder_, result, form.groupAttributes);
    // The group analyses change the form and its content, so they run when the content itself is
    // placed and not for copies.
    if (result == form.content) {
      ODLQUORPDF_MarkSingleShape(form);
      ODLQUORPDF_DropNeutralGroup(form);
      if (ODLQUORPDF_PromoteSingleChild(&builder_, form)) {
        // At this point result still holds the address of the deleted group. It serves as the key
        // to find entries that share it and is then replaced.
        RepointContent(result, form.content);
        result = form.content;
      }
    }
  }
  // A placed content belongs to the drawing, so the registry's mark comes off.
  if (result == form.content) result->flags &= ~OBJ_KEPT;
  // An uncoloured form gets the colour current at this placement. It works on a copy or a
  // reference, so the definition can take another colour next time.
  if (form.uncoloured) PaintTree(&builder_, result);
  builder_.InsertObject(result);
}

OBJ* ODLQUORPDF_Procedures::SoftMaskObject(uint32_t id, uint8_t* greyOut) {
  ODLQUORPDF_ProcEntry* e = Slot(id);
  ODLQUORPDF_FormDefinition* form = e ? e->Form() : nullptr;
  // A soft mask must come from a form with a "Group" dictionary; anything else, an unknown
  // identifier included, is an error.
  if (!form || !form->transparencyGroup) LWQ_Raise("odlquorpdf_proc", __LINE__, kLWQ_ErrorAssertion);
  if (greyOut) *greyOut = form->groupAttributes[2];
  // A mask defined without a document has no object, but the grey mark has already been reported.
  if (!form->content) return nullptr;
  OBJ* result = nullptr;
  if (OBJ_is_libdef(form->content)) {
    if (!form->used) {
      LIBDEF_insert(form->content);
      form->used = 1;
    }
    LWQ_TMatrix identity;
    // No relative matrix is applied here, unlike in Placement; moving a mask's content to the
    // current matrix is the work of SetSoftMask.
    result = REFOBJ_new(&identity, form->content);
  } else if (form->used) {
    // The first request hands out the content itself, and later ones get copies, since one object
    // cannot stand in two places.
    result = OBJ_copy(form->content);
    if (result) result->flags &= ~OBJ_KEPT;
  } else {
    result = form->content;
    form->used = 1;
  }
  if (result && (builder_.DebugMask() & kODLQUORPDF_FORM)) {
    LWQ_FBox box;
    BOX_get_bbox(&box, result);
    ODLQUORPDF_TraceIndented(&builder_, kODLQUORPDF_FORM, depth_, "SoftMaskBBox %g %g %g %g\n", box.xmin, box.ymin,
                             box.xmax, box.ymax);
  }
  return result;
}

void ODLQUORPDF_Procedures::SetSoftMask(uint32_t id) {
  ODLQUORPDF_ProcEntry* e = Slot(id);
  ODLQUORPDF_FormDefinition* form = e ? e->Form() : nullptr;
  if (!form) return;
  ODLQUORPDF_TraceIndented(&builder_, kODLQUORPDF_FORM, depth_, "setsoftmask : %08X\n", id);
  double rel[6];
  // The mask is fixed in the space current when it is set. Storing that matrix afterwards makes a
  // second call under the same matrix do nothing, where it would otherwise move the content twice.
  if (form->content && RelativeMatrix(*form, rel)) {
    Transform(form->content, rel);
    std::memcpy(form->defineMatrix, builder_.State().gs->ctm, sizeof form->defineMatrix);
  }
}

// ------------------------------------------------------------------------- flushes

void ODLQUORPDF_Procedures::FlushProc(uint32_t id) {
  ODLQUORPDF_ProcEntry* e = Slot(id);
  // Identifiers the registry does not hold are passed to the base.
  if (!e) {
    ODLQUORPDF_Trace(&builder_, kODLQUORPDF_FORM, "base flushproc : %08X\n", id);
    builder_.BaseFlushProc(id);
    return;
  }
  // An open definition stays until it ends: its content is still being built.
  if (ODLQUORPDF_FormDefinition* f = e->Form())
    for (const ODLQUORPDF_FormDefinition* o : open_)
      if (o == f) {
        ODLQUORPDF_Warning(&builder_, "Flush of an open procedure ignored");
        return;
      }
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_FORM,
                   e->isPattern ? "pattern flushproc : %08X = %08X\n" : "form flushproc : %08X = %08X\n", id, id);
  FreeEntry(id);
  // This keeps firstFree_ at the lowest gap, which AddProcedure relies on to reuse identifiers.
  if (id < firstFree_) firstFree_ = id;
}

void ODLQUORPDF_Procedures::FreeEntry(uint32_t id) {
  ODLQUORPDF_ProcEntry* e = entries_[id];
  // The slot is emptied first, so the loops over the table below no longer meet this entry.
  entries_[id] = nullptr;
  if (ODLQUORPDF_FormDefinition* f = e->Form()) {
    if (f->content) {
      f->content->flags &= ~OBJ_KEPT;
      // A placed content belongs to the drawing and must survive its entry; one that was not
      // placed is deleted here.
      if (!f->used) {
        // A content that is still open in the structure (the builder is destroyed during a
        // definition) belongs to the structure stack.
        bool open = false;
        for (const ODLQUORPDF_FormDefinition* o : open_) open = open || o == f;
        if (!open) {
          // The contents of forms placed inside this one (a job that ended inside nested
          // definitions leaves the outer ones unplaced) go with it: their entries hold none.
          for (ODLQUORPDF_ProcEntry* other : entries_)
            if (ODLQUORPDF_FormDefinition* g = other ? other->Form() : nullptr; g && g != f && g->content)
              for (const OBJ* up = g->content->parent; up; up = up->parent)
                if (up == f->content) {
                  // That content is about to be deleted along with the outer one. Clearing the
                  // pointer keeps its own entry from deleting it again.
                  g->content = nullptr;
                  break;
                }
          DeleteObject(f->content);
        }
      }
    }
    // The private dictionary was copied, parsed or created for this form, so it goes with it.
    if (f->privateDict) VURO_Destruct(f->privateDict);
    delete f;
  }
  // Pattern definitions are freed by the pattern store.
  if (e->isPattern) {
    // The record is cast back to its own type because the pattern store's function has to release
    // what it holds.
    auto* record = static_cast<ODLQUORPDF_Pattern*>(e->definition);
    ODLQUORPDF_PatternStore::FreePattern(record);
  }
  delete e;
}
