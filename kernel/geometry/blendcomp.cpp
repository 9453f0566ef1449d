// The blend composer driver: the parameter set and the driver's settings, render items, and
// the stroke width profiles.
#include "compositing/ctcomposer.h"
#include "compositing/ict.h"
#include "geometry/blendcomp.h"

#include <algorithm>
#include <cmath>

#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/superclass.h"
#include "tools/krnexit.h"
#include "tools/objrender.h"

namespace {

// The driver keeps two pieces of process-wide state, this parameter set and the settings below it.
// The setters fill them, and the render operations then build a composer on the stack, load it
// from both and run it as a job. A caller therefore sets everything up before a render, and what
// it set stays in force for the next one until it is changed or reset; the source set for one
// render is the exception, as that render uses it up. The render items further down feed the list
// mode. The stroke width profiles keep separate state of their own.
COMPOSE_PARAMS* gParams = nullptr;
BLENDCOMP_SETTINGS gSettings{0, nullptr, nullptr, 1, 0, 0, nullptr};

}  // namespace

// ---------------------------------------------------------------- the parameter set

void blendcomp_exit_handler(std::intptr_t) {
  // The set is made again only when gParams is null, so the pointer must be null once this has
  // run. The settings go back to their defaults as well, which drops the object, attribute and
  // list pointers they held.
  LWQ_ParamsFree(&gParams);
  gSettings = BLENDCOMP_SETTINGS{0, nullptr, nullptr, 1, 0, 0, nullptr};
}

void blendcomp_create() {
  // Repeated calls cost nothing and register no second exit handler: the handler is added once for
  // each set that is made.
  if (gParams) return;
  gParams = LWQ_ParamsNew();
  KRN_add_exit_handler(&blendcomp_exit_handler, 0, 10);
}

COMPOSE_PARAMS* blendcomp_params() {
  blendcomp_create();
  return gParams;
}

void blendcomp_reset() {
  blendcomp_params()->Reset();
  gSettings = BLENDCOMP_SETTINGS{0, nullptr, nullptr, 1, 0, 0, nullptr};
}

void blendcomp_set_resolution(double resolution) { blendcomp_params()->SetResolution(resolution); }
// A null area still makes the parameter set but leaves its box as it was.
void blendcomp_set_origin(const LWQ_FBox* area) {
  COMPOSE_PARAMS* p = blendcomp_params();
  if (area) p->SetBox(*area);
}
void blendcomp_set_oversampling(int level) { blendcomp_params()->SetAntiAliasing(level); }
void blendcomp_set_mode(int mode) { blendcomp_params()->SetImageMode(mode); }
void blendcomp_set_depth(int bits) { blendcomp_params()->SetBitsPerSample(bits); }
void blendcomp_set_objects(PTRA* objects) { blendcomp_params()->SetSeparations(objects); }
void blendcomp_set_coverage(int mode, OBJ* object, ATTR* attribute) {
  // The settings are not part of the parameter set, yet the set is made first here and in the
  // setters below: that registers the exit handler, which also clears the settings.
  blendcomp_create();
  // The object and attribute are kept as plain pointers and read at render time, so they must live
  // until the last render that uses this coverage or until a reset.
  gSettings.coverageMode = mode;
  gSettings.coverageObject = object;
  gSettings.coverageAttribute = attribute;
}
void blendcomp_set_render_flag(int on) {
  blendcomp_create();
  // Any non-zero value is stored as 1; the mask flag below is stored unchanged, because it is
  // handed on as an integer option.
  gSettings.renderFlag = on != 0 ? 1 : 0;
}
void blendcomp_set_mask_flag(int flag) {
  blendcomp_create();
  gSettings.maskFlag = flag;
}
void blendcomp_set_source(int kind, SGL* objects) {
  blendcomp_create();
  // The list is borrowed until the next render without a source takes it. Setting another source
  // before then replaces this one, and kind 0 withdraws it.
  gSettings.sourceKind = kind;
  gSettings.sourceObjects = objects;
}
void blendcomp_snap_box(LWQ_FBox* box, int margin) {
  if (!box) return;
  blendcomp_params()->SnapBox(box, margin);
}
// The pointer leads to the live settings, not to a snapshot, so later setters and renders show
// through it.
const BLENDCOMP_SETTINGS* blendcomp_settings() { return &gSettings; }

// ---------------------------------------------------------------- render operations

namespace {

// One composition of a parameter set with the composer, as a render job: the job is made from
// the set, run, and freed on every path (a kernel error of the composition passes on).
ICT_Image* RunJob(const COMPOSE_PARAMS& params, LWQ_TBufferComposer& composer) {
  struct Job {
    LWQ_TRenderJob* job;
    // The destructor runs after the result of the run has been taken, and also when the run
    // throws.
    ~Job() { LWQ_RenderJobFree(&job); }
  } job{LWQ_RenderJobNew(&params)};
  return LWQ_RenderJobRun(job.job, &composer);
}

// The render composer set up from the process-wide parameters and the driver's settings: the
// coverage mode, when one is set, with its object and attribute (the composer's mask object and
// attribute, in mode 5 the shape drawn as the coverage) and the target switch on; the render
// switch as its mask switch; the set's object list as the separations it draws.
ICT_Image* ComposeRender(LWQ_TRenderComposer& composer) {
  COMPOSE_PARAMS* p = blendcomp_params();
  // With mode 0 neither the mask nor the target switch is touched, so a coverage object left in
  // the settings has no effect.
  if (gSettings.coverageMode) {
    composer.SetMask(gSettings.coverageMode, gSettings.coverageObject, gSettings.coverageAttribute);
    composer.SetTargetFlag(1);
  }
  composer.SetMaskFlag(gSettings.renderFlag ? 1 : 0);
  composer.SetSeparations(p->separations);
  return RunJob(*p, composer);
}

// The source set for the next render, drawn by the render composer (and used up): null when
// none is set, for a kind the render composer has not, or for a kind that needs items without
// them.
ICT_Image* ComposeSetSource() {
  // Kind and items are taken into locals and cleared before anything else, so the source is used
  // up even when this returns null or throws. It also keeps the list kinds, which call
  // blendcomp_render_objects below, from finding the same source again.
  const int kind = gSettings.sourceKind;
  SGL* items = gSettings.sourceObjects;
  gSettings.sourceKind = 0;
  gSettings.sourceObjects = nullptr;
  // The items are a pointer list of render items.
  const BLENDCOMP_ITEM* first = nullptr;
  // Keeps the first non-null entry; the single-object kinds draw that one and ignore the rest.
  SGL_each_ptr<const BLENDCOMP_ITEM>(items, [&](const BLENDCOMP_ITEM* item) {
    if (!first) first = item;
  });
  LWQ_TRenderComposer composer;
  switch (kind) {
    case LWQ_TRenderComposer::kBackdrop:
    case LWQ_TRenderComposer::kFamilyBackdrop:
    case LWQ_TRenderComposer::kAttribute:
      // These three kinds need an object, but a null attribute is passed on as it is.
      if (!first || !first->object) return nullptr;
      if (kind == LWQ_TRenderComposer::kBackdrop) composer.SetBackdrop(first->object, first->attribute, nullptr);
      if (kind == LWQ_TRenderComposer::kFamilyBackdrop)
        composer.SetFamilyBackdrop(first->object, first->attribute, nullptr);
      if (kind == LWQ_TRenderComposer::kAttribute) composer.SetAttribute(first->object, first->attribute);
      return ComposeRender(composer);
    case LWQ_TRenderComposer::kDocument:
      composer.SetDocument(0);
      return ComposeRender(composer);
    case LWQ_TRenderComposer::kPairs: {
      // The lists are filled in step, one attribute and one object for each item, so equal
      // positions belong together. They are declared outside the composer call and live until the
      // render has returned.
      if (!first) return nullptr;
      // The items' attributes and objects as the two lists of the pairs, freed on every path.
      struct Lists {
        SGL* attributes = SGL_new_ptrlist();
        SGL* objects = SGL_new_ptrlist();
        ~Lists() {
          SGL_free_ptrlist(&attributes);
          SGL_free_ptrlist(&objects);
        }
      } lists;
      SGL_each_ptr<const BLENDCOMP_ITEM>(items, [&](const BLENDCOMP_ITEM* item) {
        SGL_add_ptr(lists.attributes, item->attribute);
        SGL_add_ptr(lists.objects, item->object);
      });
      composer.SetPairs(lists.attributes, lists.objects);
      return ComposeRender(composer);
    }
    case LWQ_TRenderComposer::kDisplayListMask:
    case LWQ_TRenderComposer::kDisplayList:
      if (!first) return nullptr;
      // The items are non-null here, so the call draws this list and does not look for a set
      // source.
      return blendcomp_render_objects(items, kind == LWQ_TRenderComposer::kDisplayListMask ? 1 : 0);
    default:
      return nullptr;
  }
}

bool HasSetSource() { return gSettings.sourceKind != 0; }

}  // namespace

ICT_Image* blendcomp_render_blend(OBJ* blend, ATTR* attribute) {
  COMPOSE_PARAMS* p = blendcomp_params();
  LWQ_TBlendComposer composer;
  composer.SetSource(blend, attribute);
  composer.SetSeparations(p->separations);
  // Coverage of the blend's own shapes when the driver asks for coverage.
  composer.SetAttributePass(gSettings.coverageMode ? 1 : 0);
  return RunJob(*p, composer);
}

ICT_Image* blendcomp_render_source(OBJ* source, ATTR* data, const COMPOSE_PARAMS* params) {
  // A null source with a parameter set of its own gives null and leaves a waiting source unused,
  // since that source belongs to renders over the process-wide set.
  if (!source) return !params && HasSetSource() ? ComposeSetSource() : nullptr;
  LWQ_TRenderComposer composer;
  composer.SetAttribute(source, data);
  // The two paths differ in more than the set: ComposeRender applies coverage and the render
  // switch, while the private path takes only the separations from params.
  if (!params) return ComposeRender(composer);
  composer.SetSeparations(params->separations);
  return RunJob(*params, composer);
}

ICT_Image* blendcomp_render_in_context(OBJ* context, OBJ* object, ATTR* attribute) {
  // The set source takes the place of the whole request, so the context and attribute given here
  // are ignored in that case.
  if (!object && HasSetSource()) return ComposeSetSource();
  LWQ_TRenderComposer composer;
  composer.SetBackdrop(object, attribute, context);
  return ComposeRender(composer);
}

ICT_Image* blendcomp_render_object(OBJ* object, ATTR* attribute) {
  return blendcomp_render_in_context(nullptr, object, attribute);
}

ICT_Image* blendcomp_render_selected(OBJ* context, OBJ* object, ATTR* attribute) {
  if (!object && HasSetSource()) return ComposeSetSource();
  LWQ_TRenderComposer composer;
  composer.SetFamilyBackdrop(object, attribute, context);
  return ComposeRender(composer);
}

ICT_Image* blendcomp_render_selected_object(OBJ* object, ATTR* attribute) {
  return blendcomp_render_selected(nullptr, object, attribute);
}

ICT_Image* blendcomp_render_page() {
  LWQ_TRenderComposer composer;
  composer.SetDocument(0);
  return ComposeRender(composer);
}

ICT_Image* blendcomp_render_objects(SGL* items, int flag) {
  blendcomp_create();
  // Only a null list asks for the set source; an empty list is drawn as an empty list.
  if (!items && HasSetSource()) return ComposeSetSource();
  // The items as the renderer's display list for the composition's duration (freed on every
  // path), drawn in the list mode of the flag.
  struct Entries {
    SGL* list;
    ~Entries() { BLENDCOMP_display_list_free(&list); }
  } entries{BLENDCOMP_display_list_new(items)};
  // Declared after the entries so that it is destroyed before the display list it points to.
  LWQ_TRenderComposer composer;
  composer.SetDisplayList(entries.list, flag ? 1 : 0);
  return ComposeRender(composer);
}

ICT_Image* blendcomp_render_alpha(OBJ* object, ATTR* attribute, ALFVIG* vignette) {
  COMPOSE_PARAMS* p = blendcomp_params();
  LWQ_TAlphaComposer composer;
  composer.SetSource(object, attribute, vignette);
  // Only coverage mode 5 has a meaning for the alpha composer; under other modes the alpha is
  // composed without a mask.
  if (gSettings.coverageMode == 5) composer.SetMask(5, gSettings.coverageObject, gSettings.coverageAttribute);
  composer.SetRendererOption(gSettings.maskFlag);
  return RunJob(*p, composer);
}

ICT_Image* blendcomp_render_ctobject(OBJ* object) {
  COMPOSE_PARAMS* p = blendcomp_params();
  // A CT object is resolved to its definition to choose planes and inks, but the composer is still
  // given the object itself. When the result is not a CT definition, the mode, inks and
  // separations of the set are used unchanged.
  OBJ* definition = object && OBJ_is_ctobj(object) ? CTOBJ_of(object)->definition : object;
  // The definition's inks in channel order for the composition's duration; the parameter set
  // forgets them on every path, so that no later composition reads a freed list.
  struct Inks {
    COMPOSE_PARAMS* params;
    PTRA* list = nullptr;
    ~Inks() {
      if (!list) return;
      // The set is cleared only if it still refers to this list, so an ink list put in its place
      // meanwhile is kept. This must come before the deletion.
      if (params->inks == list) params->SetInkList(nullptr);
      PTRA_delete(&list);
    }
  } inks{p};
  if (definition && OBJ_is_ctdef(definition)) {
    // The separations and mode changed here are not put back, so a caller must set them again
    // before a render of another sort.
    p->SetSeparations(nullptr);
    if (CTDEF_has_data(definition)) {
      p->SetImageMode(0);
    } else {
      const int n = CTDEF_ink_count(definition);
      // The capacity is at least 1, so a definition without inks still gets a list, which stays
      // empty.
      inks.list = PTRA_new(n > 0 ? n : 1);
      for (int i = 0; i < n; ++i) PTRA_push(inks.list, CTDEF_get_document_ink(definition, i));
      p->SetInkList(inks.list);
      p->SetImageMode(1 | ICT_MODE_ALPHA);
    }
  }
  LWQ_TWarpComposer composer;
  composer.SetCoverage(gSettings.coverageMode ? 1 : 0);
  composer.SetPlacedImage(object);
  return RunJob(*p, composer);
}

ICT_Image* blendcomp_warp_image(ICT_Image* image, int planeSelector, const LWQ_TMatrix* matrix, VGRID* grid) {
  COMPOSE_PARAMS* p = blendcomp_params();
  LWQ_TWarpComposer composer;
  p->SetSeparations(nullptr);
  if (!image) return nullptr;
  // For example, selector 0 on an image of mode 1 composes in mode 1 with the alpha bit added and
  // with the image's inks, while selector 3 composes source plane 2 alone in mode 0 without inks.
  if (planeSelector <= 0) {
    p->SetImageMode(image->mode | ICT_MODE_ALPHA);
    p->SetInkList(image->inks);
  } else {
    p->SetImageMode(0);
    p->SetInkList(nullptr);
  }
  composer.SetCoverage(gSettings.coverageMode ? 1 : 0);
  composer.SetImage(image, planeSelector > 0 ? planeSelector : 0, matrix, grid);
  return RunJob(*p, composer);
}

// ---------------------------------------------------------------- render items

namespace {

// The free and copy functions rely on the zero fill: a part or sub-list that was not set is null
// and is passed over.
BLENDCOMP_ITEM* NewItem() { return static_cast<BLENDCOMP_ITEM*>(KRN_calloc(sizeof(BLENDCOMP_ITEM))); }

// The owned parts: a copy of the attribute (taking over its owner link), of the paint reference
// and of the matrix.
void CopyParts(BLENDCOMP_ITEM* item, ATTR* attribute, const PAINTREF* paint, const LWQ_TMatrix* matrix) {
  if (attribute) {
    item->attribute = ATTR_copy(attribute);
    // The owner is carried over so that the copy leads back to the same object; the alpha composer
    // falls back on it when it is given no object.
    item->attribute->owner = attribute->owner;
  }
  if (paint) item->paint = PAINTREF_new_copy(paint);
  if (matrix) {
    item->matrix = static_cast<LWQ_TMatrix*>(KRN_calloc(sizeof(LWQ_TMatrix)));
    *item->matrix = *matrix;
  }
}

// Recurses through BLENDCOMP_item_copy, so the nested lists of each item are copied too. A null
// list stays null, which keeps it distinct from an empty one.
SGL* CopyList(SGL* list) {
  if (!list) return nullptr;
  SGL* copy = SGL_new_ptrlist();
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* p = nullptr;
  while (SGL_next_ptr(&it, &p)) SGL_add_ptr(copy, BLENDCOMP_item_copy(static_cast<const BLENDCOMP_ITEM*>(p)));
  return copy;
}

void FreeList(SGL** list) {
  if (!*list) return;
  // The list frees its own nodes and calls back for each held item; BLENDCOMP_item_free comes back
  // here for the item's sub-lists, so a whole tree is released depth first.
  SGL_delete_ptrlist_with(list, [](void** held) {
    BLENDCOMP_ITEM* item = static_cast<BLENDCOMP_ITEM*>(*held);
    BLENDCOMP_item_free(&item);
    *held = nullptr;
  });
}

}  // namespace

namespace {

// Frees the entry and its nested lists only. The attribute, group and object were borrowed from
// the render item and remain its property.
void FreeEntry(void** held) {
  auto* entry = static_cast<RENDER_DL_ENTRY*>(*held);
  if (entry->sublist) SGL_delete(&entry->sublist, &FreeEntry);
  if (entry->overrideList) {
    // The field is untyped, so the list goes through a local pointer that SGL_delete can take by
    // address.
    SGL* list = static_cast<SGL*>(entry->overrideList);
    SGL_delete(&list, &FreeEntry);
  }
  KRN_free(entry, sizeof(RENDER_DL_ENTRY));
  *held = nullptr;
}

// An empty sub-list counts as none, which matters because items can be made with empty lists ready
// for filling.
bool HasItems(SGL* list) { return list && list->count > 0; }

// The entries of the items appended to list (an allocation failure leaves what was made in the
// list, which the caller frees).
void AddEntries(SGL* list, SGL* items) {
  SGL_iterator it;
  SGL_iter_first(&it, items);
  void* p = nullptr;
  while (SGL_next_ptr(&it, &p)) {
    const auto* item = static_cast<const BLENDCOMP_ITEM*>(p);
    // Null items are skipped, so the display list can be shorter than the item list.
    if (!item) continue;
    auto* entry = static_cast<RENDER_DL_ENTRY*>(KRN_calloc(sizeof(RENDER_DL_ENTRY)));
    // The entry joins the list before it is filled. If a later allocation throws, the entry can be
    // reached from the list and is freed with it; its zeroed fields tell FreeEntry which parts
    // were never made.
    SGL_append(list, entry);
    entry->attribute = item->attribute;
    entry->group = item->paint;
    if (const LWQ_TMatrix* m = item->matrix) {
      // The translation comes first in the entry's transform: a matrix with a 1, b 0, c 0, d 1, tx
      // 10, ty 5 becomes 10, 5, 1, 0, 0, 1.
      const double v[6] = {m->tx, m->ty, m->a, m->b, m->c, m->d};
      std::copy(v, v + 6, entry->transform);
    }
    entry->object = item->object;
    entry->identifier = item->value;
    if (HasItems(item->items)) {
      // The new list is hung on the entry before the recursion fills it, again so that a failure
      // further down leaves nothing unattached.
      entry->sublist = SGL_new();
      AddEntries(entry->sublist, item->items);
    }
    if (HasItems(item->items2)) {
      SGL* masks = SGL_new();
      entry->overrideList = masks;
      // The item's level reaches the renderer only together with a non-empty second list.
      entry->overrideValue = item->level;
      AddEntries(masks, item->items2);
    }
  }
}

}  // namespace

SGL* BLENDCOMP_display_list_new(SGL* items) {
  if (!items) return nullptr;
  SGL* list = SGL_new();
  try {
    AddEntries(list, items);
  } catch (...) {
    SGL_delete(&list, &FreeEntry);
    throw;
  }
  return list;
}

void BLENDCOMP_display_list_free(SGL** list) {
  if (list && *list) SGL_delete(list, &FreeEntry);
}

BLENDCOMP_ITEM* BLENDCOMP_item_new(ATTR* attribute, PAINTREF* paint, const LWQ_TMatrix* matrix, OBJ* object,
                                   int withList, int withSecondList, int value, void* user, void* user2, int owns) {
  BLENDCOMP_ITEM* item = NewItem();
  // A new item starts at level -1, not at the 0 of the zero fill; the caller assigns the field
  // directly when it wants another value.
  item->level = -1.0;
  item->owns = owns ? 1 : 0;
  if (owns) {
    CopyParts(item, attribute, paint, matrix);
  } else {
    item->attribute = attribute;
    item->paint = paint;
    // The const is cast away only to store the pointer. An item that does not own its parts never
    // frees them, so attribute, paint reference and matrix must outlive it.
    item->matrix = const_cast<LWQ_TMatrix*>(matrix);
  }
  item->object = object;
  item->value = value;
  item->user = user;
  item->user2 = user2;
  // The sub-lists start empty and belong to the item whether or not it owns its other parts.
  if (withList) item->items = SGL_new_ptrlist();
  if (withSecondList) item->items2 = SGL_new_ptrlist();
  return item;
}

BLENDCOMP_ITEM* BLENDCOMP_item_new_simple(ATTR* attribute, void* user, void* user2, OBJ* object, int withList,
                                          int withSecondList, int value) {
  return BLENDCOMP_item_new(attribute, nullptr, nullptr, object, withList, withSecondList, value, user, user2, 0);
}

BLENDCOMP_ITEM* BLENDCOMP_item_copy(const BLENDCOMP_ITEM* item) {
  if (!item) return nullptr;
  BLENDCOMP_ITEM* copy = NewItem();
  *copy = *item;
  // The plain assignment above also copied pointers that the source may own. They are cleared
  // first, so the copy holds such a part only once it has its own.
  copy->attribute = nullptr;
  copy->paint = nullptr;
  copy->matrix = nullptr;
  if (item->owns)
    CopyParts(copy, item->attribute, item->paint, item->matrix);
  else {
    copy->attribute = item->attribute;
    copy->paint = item->paint;
    copy->matrix = item->matrix;
  }
  // Copied even for an item that does not own its parts, because BLENDCOMP_item_free always frees
  // the sub-lists; sharing them would free them twice.
  copy->items = CopyList(item->items);
  copy->items2 = CopyList(item->items2);
  return copy;
}

void BLENDCOMP_item_free(BLENDCOMP_ITEM** item) {
  if (!item || !*item) return;
  BLENDCOMP_ITEM* i = *item;
  FreeList(&i->items);
  FreeList(&i->items2);
  // The flag decides for all three parts at once, so an item cannot own one of them and borrow
  // another.
  if (i->owns) {
    if (i->attribute) ATTR_delete(&i->attribute);
    if (i->paint) PAINTREF_delete(&i->paint);
    if (i->matrix) KRN_free(i->matrix, sizeof(LWQ_TMatrix));
  }
  KRN_free(i, sizeof(BLENDCOMP_ITEM));
  *item = nullptr;
}

// ---------------------------------------------------------------- stroke width profiles

namespace {

// The gradient as last set for the whole process. STROKE_width_function works out a profile from
// it for its own thread, so changing the gradient later does not alter a width function already
// handed out.
struct TGradient {
  OBJ* object = nullptr;
  int kind = 0;
  double values[2] = {0, 0};
} gGradient;

STROKE_CUSTOM_PROFILE gCustom = nullptr;
// The table is kept by pointer, so it must remain valid for as long as it is installed.
const STROKE_VIGNETTE_EVALUATOR* gEvaluator = nullptr;

// The width-profile state of the calling thread, replaced by every STROKE_width_function
// (per thread, as the stroke set-up and the contour pipeline that read it).
struct TProfile {
  void* evaluator = nullptr;
  double start = 0, end = 1, scale = 0;
  LWQ_FPoint origin{0, 0};
  double axis[2] = {1, 0};
  double length = 0;
  int kind = 0;
  double w0 = 0, w1 = 0;
};
// The width functions take no state argument and read this record, so they must be called on the
// thread that called STROKE_width_function, and before its next call there.
constinit thread_local TProfile gProfile;

// The midpoint of the tight box: a box from 0 to 10 in x and 0 to 4 in y gives (5, 2).
LWQ_FPoint Centre(OBJ* o) {
  LWQ_FBox b;
  BOX_get_tight_bbox(&b, o);
  return LWQ_FPoint{(b.xmin + b.xmax) / 2, (b.ymin + b.ymax) / 2};
}

bool ControlPoints(LWQ_FPoint* p0, LWQ_FPoint* p1) {
  OBJ* first = gGradient.object ? OBJ_first_child(gGradient.object) : nullptr;
  // Fewer than two children means no control points; children after the second are ignored.
  if (!first || !first->next) return false;
  *p0 = Centre(first);
  *p1 = Centre(first->next);
  return true;
}

void FreeEvaluator() {
  // The evaluator must be released by the table that made it, so this has to run while that table
  // is still installed. The pointer is cleared afterwards, which makes a repeated call harmless.
  if (gProfile.evaluator && gEvaluator && gEvaluator->free) gEvaluator->free(gProfile.evaluator);
  gProfile.evaluator = nullptr;
}

bool SetUpGeometry(double h) {
  LWQ_FPoint p0, p1;
  if (!ControlPoints(&p0, &p1)) return false;
  gProfile.origin = p0;
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  gProfile.length = std::hypot(dx, dy);
  // Coincident control points have no direction. The x axis stands in, which avoids a division by
  // zero; the stored length stays near 0 and the width function puts a floor under it.
  if (gProfile.length < 1e-30) {
    gProfile.axis[0] = 1;
    gProfile.axis[1] = 0;
  } else {
    gProfile.axis[0] = dx / gProfile.length;
    gProfile.axis[1] = dy / gProfile.length;
  }
  // With h 10 and gradient values 0.2 and 1, the widths at the two points are 1 and 5.
  gProfile.w0 = h / 2 * gGradient.values[0];
  gProfile.w1 = h / 2 * gGradient.values[1];
  gProfile.kind = gGradient.kind;
  return true;
}

}  // namespace

void KRN_set_current_gradient(OBJ* object, int kind, double first, double second) {
  // The object is kept by pointer, and its children are read anew each time a profile or vignette
  // is made from it, so it must live as long as it is current.
  gGradient.object = object;
  gGradient.kind = kind;
  gGradient.values[0] = first;
  gGradient.values[1] = second;
}
OBJ* KRN_current_gradient() { return gGradient.object; }
void STROKE_set_custom_profile(STROKE_CUSTOM_PROFILE profile) { gCustom = profile; }
void STROKE_set_vignette_evaluator(const STROKE_VIGNETTE_EVALUATOR* evaluator) {
  // Comes before the change of table, as the old table's free function is the one that fits the
  // evaluator.
  FreeEvaluator();
  gEvaluator = evaluator;
}

void STROKE_release_width_profile() { FreeEvaluator(); }

STROKE_WIDTH_FN STROKE_width_function(double h, const STROKE* stroke, PAINTREF* paint, OBJ* object) {
  // The last profile's evaluator goes first, on every path, so that the geometric profile or a
  // null result does not leave one behind.
  FreeEvaluator();
  ALFVIG* vignette = stroke ? static_cast<ALFVIG*>(stroke->width_vignette) : nullptr;
  // A blend takes the gradient even when its stroke has a vignette. There is no fallback the other
  // way: a stroke with a vignette but without an evaluator gets null, not the gradient.
  if (!vignette || (object && OBJ_is_blend(object))) {
    if (!gGradient.object || !SetUpGeometry(h)) return nullptr;
    return &STROKE_width_by_geometry;
  }
  if (!gEvaluator || !gEvaluator->make) return nullptr;
  gProfile.evaluator = gEvaluator->make(vignette, object, paint);
  if (!gProfile.evaluator) return nullptr;
  // The opacities serve as width factors at the two ends of the vignette, and they are read once
  // here instead of at each point.
  gProfile.start = ALFVIG_start_opacity(vignette);
  gProfile.end = ALFVIG_end_opacity(vignette);
  gProfile.scale = h;
  return &STROKE_width_by_vignette;
}

double STROKE_width_by_vignette(double x, double y, double, void*) {
  const double c =
      gProfile.evaluator && gEvaluator ? std::clamp(gEvaluator->value(gProfile.evaluator, x, y), 0.0, 1.0) : 0.0;
  return ((1 - c) * gProfile.start + c * gProfile.end) * gProfile.scale;
}

double STROKE_width_by_geometry(double x, double y, double w, void* data) {
  const double dx = x - gProfile.origin.x, dy = y - gProfile.origin.y;
  // The signed distance along the axis from the first control point; it is negative for points
  // behind it.
  const double p = dx * gProfile.axis[0] + dy * gProfile.axis[1];
  // The floor keeps the divisions below defined. With coincident points the linear kind becomes a
  // step: t is 0 up to the point and 1 beyond it.
  const double length = gProfile.length > 1e-30 ? gProfile.length : 1e-30;
  double t;
  switch (gProfile.kind) {
    case 0:
      t = p / length;
      break;
    case 1:
      // Distance in any direction counts: with length 100, a point offset by (30, 40) gives t 0.5.
      t = std::hypot(dx, dy) / length;
      break;
    case 2:
      // Rises from 0 at the first point to 1 halfway and falls back to 0 at the second: with
      // length 100, positions 25 and 75 both give 0.5.
      t = 1 - std::fabs(2 * p / length - 1);
      break;
    default:
      // The callback is called for its effects alone; its result is dropped and the position is
      // linear as for kind 0.
      if (gCustom) gCustom(x, y, w, data);
      t = p / length;
      break;
  }
  t = std::clamp(t, 0.0, 1.0);
  // Half the current width is a lower bound. With w0 1, w1 5 and t 0.25 the profile gives 2, so a
  // current width of 6 yields 3 instead.
  return std::max((1 - t) * gProfile.w0 + t * gProfile.w1, w / 2);
}

ALFVIG* ALFVIG_from_current() {
  LWQ_FPoint p[2];
  if (!gGradient.object || !ControlPoints(&p[0], &p[1])) return nullptr;
  ALFVIG* v = ALFVIG_new(gGradient.values[0], gGradient.values[1]);
  // Every kind other than 0 and 1 ends up as type 1, including the custom ones, whose callback has
  // no part in the vignette.
  const int type = gGradient.kind == 0 ? 0 : gGradient.kind == 1 ? 2 : 1;
  VIG_set_type(v->vignette, type);
  VIG_set_geometry(v->vignette, p, 2);
  return v;
}
