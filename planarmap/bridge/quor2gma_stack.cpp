// The kernel object walker (see quor2gma_stack.h).
#include "bridge/quor2gma_stack.h"

#include <ADT/BasicEngines.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "ZADaduBase/LWQContour.h"

#include "bridge/quor2gma_attr.h"
#include "bridge/quor2gma_factory.h"
#include "build/Fill.h"
#include "build/Graph.h"
#include "compositing/cttools.h"
#include "compositing/worktime.h"
#include "model/alfvig.h"
#include "query/CurveEngine.h"
#include "query/Selectors.h"
#include "containers/sgenlist.h"
#include "geometry/blotools.h"
#include "geometry/trace.h"
#include "model/attr.h"
#include "model/bxo.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/cntobj.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/refobj.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "model/xlib.h"
#include "model/paint.h"
#include "tools/solid.h"
#include "tools/attrtools.h"
#include "tools/contour.h"
#include "tools/objgroup.h"
#include "tools/objtools.h"
#include "tools/selection.h"

namespace {

// A paint that prints like overprint: not transparent, and blend mode 1 or 2, or the normal
// blend with the overprint flag.
bool OverprintLike(ATTR* attribute) {
  const PAINTREF* ref = attribute != nullptr ? ATTR_get_paint_ref(attribute) : nullptr;
  if (ref == nullptr || ATTR_is_transparent(attribute) != 0) return false;
  const std::uint32_t blend = ref->flags & PAINTREF_BLEND_MASK;
  return blend == 1 || blend == 2 || (blend == 0 && (ref->flags & PAINTREF_OVERPRINT) != 0);
}

// The attribute paints with a definition (a pattern, say) through its definition reference.
bool PaintsWithDefinition(ATTR* attribute) {
  void* const* slot = static_cast<void* const*>(ATTR_get_definition_ref(attribute));
  return slot != nullptr && *slot != nullptr;
}

// A plain solid process paint: a solid paint in the normal blend without overprint, not made
// of a single ink.
bool PlainSolidProcess(ATTR* attribute) {
  const PAINTREF* ref = ATTR_get_paint_ref(attribute);
  if (ref == nullptr || (ref->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) != 0) return false;
  PAINT* paint = PAI_handle_solid(ref->paint);
  return paint != nullptr && SOLID_ink_count(paint) != 1;
}

// An object the walker made for a walk of its own, deleted on every path.
struct TGenerated {
  OBJ* object;
  explicit TGenerated(OBJ* o) : object(o) {}
  ~TGenerated() {
    if (object != nullptr) OBJ_delete(&object);
  }
  TGenerated(const TGenerated&) = delete;
  TGenerated& operator=(const TGenerated&) = delete;
};

// The box of the points an engine saw (control points included), as xmin, xmax, ymin, ymax;
// false when no point passed.
bool MeasuredBox(const ADT::TDoublePointMeasureEngine& measure, double box[4]) {
  ADT::TDoubleBox b;
  if (!measure.GetBounds(&b)) return false;
  box[0] = b.xmin;
  box[1] = b.xmax;
  box[2] = b.ymin;
  box[3] = b.ymax;
  return true;
}

}  // namespace

QUOR2GMA_TAttributeList::~QUOR2GMA_TAttributeList() {
  for (std::int32_t i = 0; i < GetCount(); ++i) delete (*this)[i];
}

QUOR2GMA_TStack::QUOR2GMA_TStack(const QUOR2GMA_TStackOptions& options, QUOR2GMA_TAttributeList* list,
                                 const LWQ_TMatrix* matrix, CurveApprox::TApproxStore* store)
    : fOptions(options) {
  Init(list == nullptr, list, matrix, store);
}

QUOR2GMA_TStack::QUOR2GMA_TStack(const QUOR2GMA_TStackOptions& options, bool ownList, QUOR2GMA_TAttributeList* list,
                                 const LWQ_TMatrix* matrix, CurveApprox::TApproxStore* store)
    : fOptions(options) {
  Init(ownList, list, matrix, store);
}

QUOR2GMA_TStack::QUOR2GMA_TStack(OBJ* root, const QUOR2GMA_TStackOptions& options, QUOR2GMA_TAttributeList* list,
                                 const LWQ_TMatrix* matrix, CurveApprox::TApproxStore* store)
    : QUOR2GMA_TStack(options, list, matrix, store) {
  WalkTop(root, true, false);
}

void QUOR2GMA_TStack::Init(bool ownList, QUOR2GMA_TAttributeList* list, const LWQ_TMatrix* matrix,
                           CurveApprox::TApproxStore* store) {
  fInsideDefinition = fInsideText = false;
  fTop = nullptr;
  fFill = nullptr;
  fHasClipBox = false;
  fStore = store;
  if (ownList) {
    fOwnList = std::make_unique<QUOR2GMA_TAttributeList>();
    fList = fOwnList.get();
  } else {
    fList = list;
  }
  fShare = fList != nullptr;
  if (matrix != nullptr)
    fMatrix = *matrix;
  else
    LWQ_MatrixIdentity(&fMatrix);
  if (fStore == nullptr) {
    CurveApprox::CreateApproxStore(fOwnStore, fOptions.precision, fOptions.tolerance, true, false);
    fStore = fOwnStore.get();
  }
  fGroup = GetRoot()->NewGroup(true);
  fStates.clear();
  if (fOptions.clipEnabled != 0) {
    GeoMapper::Input::TPath* path = fGroup->NewHardMask();
    std::int32_t rule = -1;
    {
      CurveApprox::TInputEngine input(*fStore, *path);
      if (fOptions.clipObject != nullptr) {
        // The clip box is the box of the clip's points where they land (under the matrix).
        ADT::TDoublePointMeasureEngine measure(&input);
        FeedClipObject(fOptions.clipObject, measure);
        fHasClipBox = MeasuredBox(measure, fClipBox) && fClipBox[1] >= fClipBox[0] && fClipBox[3] >= fClipBox[2];
        if (OBJ_is_cntobj(fOptions.clipObject)) rule = QUOR2GMA_WindingRule(CNTOBJ_of(fOptions.clipObject)->fill_rule);
      } else {
        std::copy(fOptions.clipBox, fOptions.clipBox + 4, fClipBox);
        fHasClipBox = fClipBox[1] >= fClipBox[0] && fClipBox[3] >= fClipBox[2];
        CurveApprox::AddRectangleContour(input, fClipBox[0], fClipBox[1], fClipBox[2], fClipBox[3], true);
      }
    }
    path->Finish();
    path->SetInsideText(fInsideText);
    // A clipping object clips by its own fill rule.
    if (rule >= 0) path->SetWindingRule(rule);
  }
  PushGroupState();
}

QUOR2GMA_TStack::~QUOR2GMA_TStack() = default;

void QUOR2GMA_TStack::Keep(GeoMapper::TAttributeBase* attribute) { fOwned.emplace_back(attribute); }

std::int32_t QUOR2GMA_TStack::AttributeCount() const {
  if (fList == nullptr) return 0;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < fList->GetCount(); ++i)
    if (dynamic_cast<const GeoMapper::TElementAttribute*>((*fList)[i]) != nullptr) ++n;
  return n;
}

namespace {

// The object's 2-bit mark (containers: every child's) equals the value; never for pages and
// layers.
bool HasMark(OBJ* o, std::uint32_t value) {
  if (OBJ_is_page(o) || OBJ_is_layer(o)) return false;
  if (OBJ_is_leaf(o) || o->first_child == nullptr) return ((o->flags & OBJ_SELECTION_B) >> 13) == value;
  for (OBJ* c = o->first_child; c != nullptr; c = c->next)
    if (!HasMark(c, value)) return false;
  return true;
}

}  // namespace

bool QUOR2GMA_TStack::IsSelected(OBJ* object, int pass) const {
  const std::int32_t mode = pass == 1 ? fOptions.primarySelection : fOptions.secondarySelection;
  OBJ* subject = fInsideDefinition && fTop != nullptr ? fTop : object;
  switch (mode) {
    case 0:
      return pass == 1;
    case 1:
      return OBJ_selection_state(subject) == 1;
    case 2:
      return HasMark(subject, 1);
    case 3:
      return HasMark(subject, 2);
    case 4:
      return OBJ_selection_state(subject) == 1 || HasMark(subject, 1);
    case 8:
      return OBJ_selection_state(subject) == 1 || HasMark(subject, 1) || HasMark(subject, 2);
    case 32:
      return (subject->flags & OBJ_VISIBLE) != 0;  // flag bit 0
    default:
      return false;
  }
}

void QUOR2GMA_CopySelection(OBJ* generated, OBJ* source) {
  if (generated == nullptr || source == nullptr) return;
  // Selected: state 1 everywhere; else marked: that mark everywhere (each clears the other).
  struct TCopy {
    int state;
    int mark;
  } copy{0, 0};
  if (OBJ_selection_state(source) != 0)
    copy.state = 1;
  else if (HasMark(source, 1))
    copy.mark = 1;
  else if (HasMark(source, 2))
    copy.mark = 2;
  else
    return;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        const auto* c = static_cast<const TCopy*>(data);
        if (c->state != 0)
          OBJ_set_selection_state(o, c->state);
        else
          OBJ_set_mark(o, c->mark);
        return 1;
      },
      generated, &copy);
}

bool QUOR2GMA_TStack::SelectsChildren(OBJ* object, int pass) const {
  if (OBJ_is_leaf(object)) return false;
  const std::int32_t mode = pass == 1 ? fOptions.primarySelection : fOptions.secondarySelection;
  // Modes 1 to 3 and 32 test the child itself, modes 4 and 8 as IsSelected does (the top object
  // inside a definition); every other mode selects no child.
  if (!(mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 8 || mode == 32)) return false;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, object);
  OBJ* child = nullptr;
  while (OBJ_child_iter_next(&it, &child)) {
    const bool selected = mode == 4 || mode == 8 ? IsSelected(child, pass)
                          : mode == 1            ? OBJ_selection_state(child) == 1
                          : mode == 32           ? (child->flags & OBJ_VISIBLE) != 0
                                                 : HasMark(child, mode == 2 ? 1 : 2);
    if (selected) return true;
  }
  return false;
}

bool QUOR2GMA_IsTrapLayer(OBJ* object) {
  if (object == nullptr || !OBJ_is_layer(object)) return false;
  bool marked = false;
  OBJ_ITER it;
  OBJ_tag_iter_first(&it, object);
  ATTR* a = nullptr;
  while (ATTR_iter_next(&it, &a)) {
    const TAG* tag = reinterpret_cast<const TAG*>(a);
    const char* name = TAG_get_subkey_name(tag);
    if (name == nullptr || tag->kind == TAG_EMPTY) continue;
    // Rich-ink and white-underprint layers are never trap layers.
    if (strcasecmp(name, "richink") == 0 || strcasecmp(name, "whiteunderprint") == 0) return false;
    if (strcasecmp(name, "traplayer") == 0) marked = true;
  }
  if (marked) {
    // The trapping built-in leaves its tag on the chain of first children.
    for (OBJ* o = object; o != nullptr; o = OBJ_is_leaf(o) ? nullptr : OBJ_first_child(o))
      if (TAG_find(o, "trapbltin", "name") != nullptr) return true;
    return false;
  }
  return (LAYER_of(object)->layer_flags & 1) != 0 && object->name != nullptr &&
         strncasecmp(object->name, "durav layer", 11) == 0;
}

bool QUOR2GMA_TStack::IsExcluded(OBJ* container) const {
  if (!OBJ_is_layer(container)) return false;
  return !LAYER_is_printable(container) || (fOptions.skipTrapLayers != 0 && QUOR2GMA_IsTrapLayer(container));
}

// Group states carry the group; whether transparency applies is read from the chain of
// attributed groups.
bool QUOR2GMA_TStack::TransparencyApplies() const {
  if (fOptions.ignoreTransparency != 0) return false;
  for (const GeoMapper::Input::TGroup* g = fGroup; g != nullptr;) {
    const GeoMapper::TGroupAttribute* a = g->Attribute();
    if (a != nullptr && !a->IsPlain()) return a->GetInheritedFlag() == 0;
    const GeoMapper::Input::TObject* owner = g->Owner();
    g = owner != nullptr && owner->Kind() == 2 ? static_cast<const GeoMapper::Input::TGroup*>(owner) : nullptr;
    if (owner != nullptr && owner->Kind() != 2) return true;  // the content of a soft mask
  }
  return GetTopInheritedFlag() == 0;
}

void QUOR2GMA_TStack::PushGroupState() {
  TGroupState s{nullptr, {fClipBox[0], fClipBox[1], fClipBox[2], fClipBox[3]}, fGroup, fHasClipBox};
  fStates.push_back(s);
}

void QUOR2GMA_TStack::PopGroupState() {
  if (fStates.size() <= 1) return;  // the state of the walk's own group stays
  fStates.pop_back();
  const TGroupState& s = fStates.back();
  fGroup = s.group;
  std::copy(s.clipBox, s.clipBox + 4, fClipBox);
  fHasClipBox = s.hasClipBox;
}

void QUOR2GMA_TStack::PushMask(OBJ* object) {
  // A reference to a definition holding a contour object masks with that object, placed by
  // the reference; any other object only pushes the state. (The kernel makes every definition of
  // one object other than a group a library definition, so a definition holding a contour object
  // is always one: taken whether library or plain, or no reference would ever mask.)
  OBJ* source = object;
  LWQ_TMatrix m = fMatrix;
  if (object != nullptr && OBJ_is_refobj(object)) {
    OBJ* definition = REFOBJ_of(object)->definition;
    OBJ* content = definition != nullptr && !LIBDEF_is_external(definition) ? LIBDEF_of(definition)->contents : nullptr;
    source = content != nullptr && OBJ_is_cntobj(content) ? content : nullptr;
    if (source != nullptr) LWQ_MatrixConcat(&m, &REFOBJ_of(object)->matrix, &fMatrix);
  }
  if (source != nullptr && OBJ_is_cntobj(source)) {
    fGroup = fGroup->NewGroup(fOptions.order != 1);
    // The mask's geometry under the reference's matrix; the matrix comes back on every path.
    struct TRestore {
      LWQ_TMatrix& matrix;
      LWQ_TMatrix saved;
      ~TRestore() { matrix = saved; }
    } restore{fMatrix, fMatrix};
    fMatrix = m;
    StartMaskPath(*fGroup->NewHardMask(), source, nullptr, kAllContours);
  }
  PushGroupState();
}

template <class F>
void QUOR2GMA_TStack::ForMasksOf(OBJ* object, bool lastFirst, F f) {
  auto each = [&](OBJ* o) {
    if (!OBJ_accepts_attributes(o) || !SelectedForSomePass(o)) return;
    OBJ_ITER it;
    if (lastFirst)
      OBJ_attr_iter_last(&it, o);
    else
      OBJ_attr_iter_first(&it, o);
    ATTR* a = nullptr;
    while (ATTR_iter_next(&it, &a)) {
      if (ATTR_is_mask(a)) f(o);
    }
  };
  if (OBJ_accepts_attributes(object)) return each(object);
  if (OBJ_is_leaf(object)) return;
  OBJ_ITER it;
  if (lastFirst)
    OBJ_child_iter_last(&it, object);
  else
    OBJ_child_iter_first(&it, object);
  OBJ* child = nullptr;
  while (OBJ_child_iter_next(&it, &child)) each(child);
}

void QUOR2GMA_TStack::PushMasksOf(OBJ* object) {
  ForMasksOf(object, true, [&](OBJ* o) { PushMask(o); });
}

void QUOR2GMA_TStack::PopMasksOf(OBJ* object) {
  ForMasksOf(object, false, [&](OBJ*) { PopGroupState(); });
}

void QUOR2GMA_TStack::SkipMasksOf(OBJ* object) {
  if (!OBJ_accepts_attributes(object)) return;
  if (fOptions.order == 1)
    PopMasksOf(object);
  else
    PushMasksOf(object);
}

const GeoMapper::TGroupAttribute* QUOR2GMA_TStack::NewGroupAttribute(const PAINTREF* paint, const LWQ_TMatrix* matrix,
                                                                     OBJ* object, bool copy) {
  static_assert(sizeof(LWQ_TMatrix) == 6 * sizeof(double), "a matrix is six doubles");
  auto a =
      std::make_unique<QUOR2GMA_TGroupAttribute>(paint, reinterpret_cast<const double*>(matrix), object, copy, fFill);
  Keep(a.get());
  return a.release();
}

const GeoMapper::TSoftMaskAttribute* QUOR2GMA_TStack::NewSoftMaskAttribute(const PAINTREF* paint) {
  auto a = std::make_unique<QUOR2GMA_TSoftMaskAttribute>(paint);
  Keep(a.get());
  return a.release();
}

const GeoMapper::TElementAttribute* QUOR2GMA_TStack::NewElementAttribute(ATTR* attribute, bool copy) {
  auto a = std::make_unique<QUOR2GMA_TElementAttribute>(attribute, copy, nullptr, fFill);
  Keep(a.get());
  return a.release();
}

// ---------------------------------------------------------------- wrapper walker

const GeoMapper::TGroupAttribute* QUOR2GMA_TWrapperStack::NewGroupAttribute(const PAINTREF* paint,
                                                                            const LWQ_TMatrix* matrix, OBJ* object,
                                                                            bool copy) {
  const auto* made =
      dynamic_cast<const QUOR2GMA_TGroupAttribute*>(fParent.NewGroupAttribute(paint, matrix, object, copy));
  if (made == nullptr) return nullptr;
  auto a = std::make_unique<QUOR2GMA_TWrapperGroupAttribute>(made);
  Keep(a.get());
  return a.release();
}

const GeoMapper::TSoftMaskAttribute* QUOR2GMA_TWrapperStack::NewSoftMaskAttribute(const PAINTREF* paint) {
  const auto* made = dynamic_cast<const QUOR2GMA_TSoftMaskAttribute*>(fParent.NewSoftMaskAttribute(paint));
  if (made == nullptr) return nullptr;
  auto a = std::make_unique<QUOR2GMA_TWrapperSoftMaskAttribute>(made);
  Keep(a.get());
  return a.release();
}

const GeoMapper::TElementAttribute* QUOR2GMA_TWrapperStack::NewElementAttribute(ATTR* attribute, bool copy) {
  const auto* made = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(fParent.NewElementAttribute(attribute, copy));
  if (made == nullptr) return nullptr;
  auto a = std::make_unique<QUOR2GMA_TWrapperElementAttribute>(made, fTransparencyOff, fCompareWrapped);
  Keep(a.get());
  return a.release();
}

// ---------------------------------------------------------------- sub-walkers and sub-maps

GeoMapper::TGraphOptions QUOR2GMA_TStack::GraphParameters() const {
  // The walker's own maps (sub-maps, vignette artwork) take the graph build's defaults, not the
  // operation settings the top-level merges follow.
  GeoMapper::TGraphOptions o;
  if (fStore->IsRecording()) {
    o.limit = fStore->Tolerance() + 1;
    o.limitEnabled = 1;
  }
  return o;
}

GeoMapper::TGraphOptions QUOR2GMA_TStack::GraphOptions() const { return GraphParameters(); }

std::unique_ptr<QUOR2GMA_TStack> QUOR2GMA_TStack::NewSubStack(OBJ* definition, const LWQ_TMatrix& matrix) {
  QUOR2GMA_TStackOptions o = fOptions;
  o.primarySelection = 0;
  auto sub = std::make_unique<QUOR2GMA_TStack>(o, false, &matrix, fOwnStore != nullptr ? nullptr : fStore);
  sub->WalkTop(definition, true, false);
  return sub;
}

std::unique_ptr<GeoMapper::TGraph> QUOR2GMA_TStack::BuildGraph(QUOR2GMA_TStack& walker) {
  const GeoMapper::TGraphOptions o = walker.GraphParameters();
  return GeoMapper::BuildCurveGraph(walker, walker.Store(), &o);
}

void QUOR2GMA_TStack::DeleteStack(std::unique_ptr<QUOR2GMA_TStack>& walker) { walker.reset(); }

void QUOR2GMA_TStack::DeleteGraph(std::unique_ptr<GeoMapper::TGraph>& graph) { graph.reset(); }

const GeoMapper::TElementAttribute* QUOR2GMA_TStack::MakeElementAttribute(ATTR* attribute, bool copy,
                                                                          const GeoMapper::TFill* fill) {
  // The fill is current only while the attribute is made, also when making it fails.
  struct TFillScope {
    const GeoMapper::TFill*& current;
    ~TFillScope() { current = nullptr; }
  } scope{fFill};
  fFill = fill;
  const GeoMapper::TElementAttribute* made = NewElementAttribute(attribute, copy);
  fFill = nullptr;
  return made != nullptr ? ShareAttribute(made) : nullptr;
}

void QUOR2GMA_TStack::PushAttributedGroup(const GeoMapper::TGroupAttribute* attribute) {
  fGroup = fGroup->NewGroup(attribute, fOptions.order != 1);
  PushGroupState();
}

void QUOR2GMA_TStack::StoreReplacement(OBJ* /*source*/, ATTR* /*attribute*/, OBJ* replacement) {
  if (replacement != nullptr) OBJ_delete(&replacement);
}

void QUOR2GMA_TStack::WalkReplacement(OBJ* source, ATTR* attribute, OBJ*& replacement) {
  TGenerated owned(replacement);
  replacement = nullptr;
  QUOR2GMA_CopySelection(owned.object, source);
  if (KeepReplacement(source, attribute)) {
    WalkTop(owned.object, false, false);
    OBJ* kept = owned.object;
    owned.object = nullptr;
    StoreReplacement(source, attribute, kept);
  } else {
    WalkTop(owned.object, false, true);
  }
}

void QUOR2GMA_TStack::Flatten(OBJ* object, bool generated, int kind) {
  QUOR2GMA_TStackOptions o = fOptions;
  o.order = 0;
  // The sub-walker borrows a list of this routine's, which outlives it (and deletes every
  // wrapper); it shares this walker's store unless this one owns its store.
  QUOR2GMA_TAttributeList lent;
  QUOR2GMA_TWrapperStack sub(*this, o, &lent, &fMatrix, fOwnStore != nullptr ? nullptr : fStore);
  sub.fInsideDefinition = fInsideDefinition;
  sub.fTop = fTop;
  if (kind == 1)
    sub.WalkTop(object, true, generated);
  else
    sub.WalkChildren(object, generated);
  const std::unique_ptr<GeoMapper::TGraph> graph = BuildGraph(sub);
  AddRegions(*graph, sub.Store());
  // The attributes made here for wrappers that no region brought back are referred to by
  // nothing: with a list of its own this walker deletes them now, not at its end.
  if (fShare) {
    std::unordered_set<const GeoMapper::TAttributeBase*> unused;
    const auto collect = [&](const GeoMapper::TAttributeBase* a) {
      const auto* w = dynamic_cast<const QUOR2GMA_TWrapperAttributeBase*>(a);
      if (w != nullptr && w->UseCount() == 0) unused.insert(w->Wrapped());
    };
    for (std::int32_t i = 0; i < lent.GetCount(); ++i) collect(lent[i]);
    for (const auto& a : sub.fOwned) collect(a.get());
    if (!unused.empty())
      std::erase_if(fOwned,
                    [&](const std::unique_ptr<GeoMapper::TAttributeBase>& a) { return unused.count(a.get()) != 0; });
  }
}

namespace {

// The contours of a region (outer, then holes) from a sub-map's store into an engine.
void WriteRegion(const GeoMapper::TIntContour& region, const CurveApprox::TApproxStore& store,
                 ADT::TVectorContourEngine& out, bool grid) {
  if (region.startChain != nullptr) GeoMapper::WriteCurveContour(region, store, out, grid);
  for (const GeoMapper::TIntContour* h = region.firstChild; h != nullptr; h = h->nextSibling)
    GeoMapper::WriteCurveContour(*h, store, out, grid);
}

}  // namespace

void QUOR2GMA_TStack::AddRegions(const GeoMapper::TGraph& graph, const CurveApprox::TApproxStore& subStore) {
  if (graph.Map() == nullptr) return;
  const bool grid = graph.IntGraph() != nullptr;
  GeoMapper::Query::TRegionIterator it(*graph.Map(), false, nullptr);
  GeoMapper::Query::TRegion region;
  while (it.Next(region)) {
    const GeoMapper::TFill* fill = region.Get()->RegionFill();
    if (fill == nullptr || fill->ElementCount() == 0) continue;
    GeoMapper::Input::TPath* path = NewPath();
    AddAttributeTree(&fill->Root(), path, fOptions.order == 1);
    if (subStore.IsRecording()) {
      // Curves recorded in the sub-map's store come back as curves and are recorded again here.
      CurveApprox::TInputEngine input(*fStore, *path);
      CurveApprox::TOutputEngine out(subStore, input);
      WriteRegion(*region.Get(), subStore, out, grid);
    } else {
      // Nothing recorded: the region's points go into the path as they are (a store that does
      // not record is this walker's own or one made with its precision, so the units agree).
      WriteRegion(*region.Get(), subStore, *path, grid);
    }
    path->Finish();
    path->SetWindingRule(10);
  }
}

namespace {

// The attribute of this walker a sub-walker's attribute stands for: a wrapper's wrapped one,
// shared on its first use (element attributes) and the same for every later use; any other
// attribute (a primary attribute handed down) stands for itself.
template <class T, class Share>
const T* StandIn(const T* attribute, Share share) {
  auto* w = dynamic_cast<QUOR2GMA_TWrapperAttributeBase*>(const_cast<T*>(attribute));
  if (w == nullptr) return attribute;
  if (w->StandsFor() == nullptr) w->SetStandsFor(share(dynamic_cast<const T*>(w->Wrapped())));
  w->Use();
  return dynamic_cast<const T*>(w->StandsFor());
}

}  // namespace

void QUOR2GMA_TStack::AddAttributeTree(const void* node, GeoMapper::Input::TPath* path, bool front) {
  using TComponent = GeoMapper::TFill::TComponent;
  GeoMapper::Input::TGroup* const saved = fGroup;
  const auto element = [&](const GeoMapper::TElementAttribute* a) { return ShareAttribute(a); };
  const auto same = [&](const auto* a) {
    ShareAttribute(static_cast<const GeoMapper::TAttributeBase*>(a));
    return a;
  };
  // A component's children are listed in painting order (the lowest first) and the front of a
  // group's list is its top: added at the front they are taken lowest first, added at the back
  // topmost first, so that their stacking stays.
  struct TFrame {
    const TComponent* component;
    GeoMapper::Input::TGroup* group;
  };
  std::vector<TFrame> pending;
  const auto pushChildren = [&](const TComponent& c, GeoMapper::Input::TGroup* into) {
    const std::size_t n = c.children.size();
    // The pending stack is last in, first out: push so that the children are handled in the
    // order that keeps their stacking.
    for (std::size_t k = 0; k < n; ++k) pending.push_back({c.children[front ? n - 1 - k : k].get(), into});
  };
  const auto pushMasks = [&](const TComponent& c, GeoMapper::Input::TGraphicsObject* target) {
    if (target == nullptr) return;
    for (auto m = c.masks.rbegin(); m != c.masks.rend(); ++m) {
      const auto* mask = static_cast<const GeoMapper::Input::TSoftMask*>((*m)->object);
      const GeoMapper::TSoftMaskAttribute* a = StandIn(mask->Attribute(), same);
      GeoMapper::Input::TGroup* content = target->AddSoftMask(a);
      pushChildren(**m, content);
    }
  };
  const auto* root = static_cast<const TComponent*>(node);
  pushChildren(*root, fGroup);
  while (!pending.empty()) {
    const TFrame f = pending.back();
    pending.pop_back();
    const TComponent& c = *f.component;
    if (c.Kind() == GeoMapper::Input::kElementKind) {
      const auto* e = static_cast<const GeoMapper::Input::TElement*>(c.object);
      GeoMapper::Input::TElement* made = f.group->AddElement(path, StandIn(e->Attribute(), element), !front);
      pushMasks(c, made);
    } else if (c.Kind() == GeoMapper::Input::kGroupKind) {
      const auto* g = static_cast<const GeoMapper::Input::TGroup*>(c.object);
      GeoMapper::Input::TGroup* into = f.group;
      if (g != nullptr && g->Attribute() != nullptr) {
        into = f.group->NewGroup(StandIn(g->Attribute(), same), !front);
        pushMasks(c, into);
      }
      pushChildren(c, into);
    }
  }
  fGroup = saved;
}

std::unique_ptr<CurveApprox::TInputEngine> QUOR2GMA_TStack::NewInput(GeoMapper::Input::TPath& path) {
  if (!fHasClipBox) return std::make_unique<CurveApprox::TInputEngine>(*fStore, path);
  const CurveApprox::TClipBox clip{fClipBox[0], fClipBox[1], fClipBox[2], fClipBox[3]};
  return std::make_unique<CurveApprox::TInputEngine>(*fStore, path, clip);
}

void QUOR2GMA_TStack::PushRegionGroup(const GeoMapper::TGraph& graph, const GeoMapper::TFill* fill,
                                      const CurveApprox::TApproxStore& subStore) {
  fGroup = fGroup->NewGroup(fOptions.order != 1);
  GeoMapper::Input::TPath* path = fGroup->NewHardMask();
  bool universe = false;
  if (graph.Map() != nullptr) {
    const bool grid = graph.IntGraph() != nullptr;
    const std::unique_ptr<CurveApprox::TInputEngine> input = NewInput(*path);
    CurveApprox::TOutputEngine out(subStore, *input);
    const GeoMapper::TEqualFillSelector selector(fill);
    GeoMapper::Query::TRegionIterator it(*graph.Map(), true, &selector);
    GeoMapper::Query::TRegion region;
    while (it.Next(region)) {
      if (region.Get() == graph.Map()->Root()) universe = true;
      WriteRegion(*region.Get(), subStore, out, grid);
    }
  }
  path->Finish();
  // The unbounded region among them: the mask is the outside of the other contours.
  path->SetWindingRule(universe ? 100 : 10);
  PushGroupState();
}

namespace {

// The attribute's entry among a walker's own attributes, or end.
std::vector<std::unique_ptr<GeoMapper::TAttributeBase>>::iterator OwnedEntry(
    std::vector<std::unique_ptr<GeoMapper::TAttributeBase>>& owned, const GeoMapper::TAttributeBase* attribute) {
  const auto it = std::find_if(owned.rbegin(), owned.rend(), [&](const std::unique_ptr<GeoMapper::TAttributeBase>& a) {
    return a.get() == attribute;
  });
  return it == owned.rend() ? owned.end() : std::next(it).base();
}

}  // namespace

void QUOR2GMA_TStack::ShareAttribute(const GeoMapper::TAttributeBase* attribute) {
  if (!fShare || attribute == nullptr) return;
  // Only an attribute this walker made moves into the list (which then deletes it).
  const auto it = OwnedEntry(fOwned, attribute);
  if (it == fOwned.end()) return;
  fList->Append(it->release());
  fOwned.erase(it);
}

const GeoMapper::TElementAttribute* QUOR2GMA_TStack::ShareAttribute(const GeoMapper::TElementAttribute* attribute) {
  if (!fShare || attribute == nullptr) return attribute;
  const auto* k = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(attribute);
  const GeoMapper::TElementAttribute* equal = nullptr;
  const auto compare = [&](const GeoMapper::TAttributeBase* a) {
    const auto* ek = dynamic_cast<const QUOR2GMA_TElementAttributeBase*>(a);
    return ek != nullptr && ek != k && ek->IsEqual(*k) ? dynamic_cast<const GeoMapper::TElementAttribute*>(a) : nullptr;
  };
  const std::int32_t n = fList->GetCount();
  if (k != nullptr && fOptions.attributeSharing == 2) {
    for (std::int32_t i = 0; i < n && equal == nullptr; ++i) equal = compare((*fList)[i]);
  } else if (k != nullptr && fOptions.attributeSharing == 1 && n > 0) {
    equal = compare((*fList)[n - 1]);
  }
  if (equal == nullptr) {
    ShareAttribute(static_cast<const GeoMapper::TAttributeBase*>(attribute));
    return attribute;
  }
  // The new attribute is replaced by the equal one and deleted now. A wrapper stays until the
  // end of its sub-map's flattening, which deletes what an unused wrapper stands for.
  if (dynamic_cast<const QUOR2GMA_TWrapperAttributeBase*>(attribute) == nullptr) {
    const auto it = OwnedEntry(fOwned, attribute);
    if (it != fOwned.end()) fOwned.erase(it);
  }
  return equal;
}

bool QUOR2GMA_TRegionFilter::Passes(OBJ* object) {
  LWQ_FBox b;
  BOX_get_object_bbox(&b, object);
  if (b.xmin > b.xmax) BOX_get_tight_bbox(&b, object);
  if (b.xmin > b.xmax) return false;
  auto round = [&](float v) { return ADT::RealToInt(static_cast<double>(v), scale); };
  const ADT::TIntBox box{round(b.xmin), round(b.xmax), round(b.ymin), round(b.ymax)};
  return tree.Intersects(box);
}

void QUOR2GMA_TStack::WalkTop(OBJ* object, bool groups, bool generated) {
  if (object == nullptr) return;
  if (!OBJ_is_leaf(object) && (Rejects(object) || IsExcluded(object))) {
    SkipMasksOf(object);
    return;
  }
  if (!fInsideDefinition && !generated) fTop = object;
  if (groups && OfferGroup(1, object, nullptr, fMatrix, generated)) return;
  WalkObject(object, groups, generated);
}

void QUOR2GMA_TStack::WalkObject(OBJ* object, bool groups, bool generated) {
  bool makeGroup = false;
  const PAINTREF* paint = nullptr;
  if (groups && fOptions.primaryAttribute == nullptr) {
    // The inherited knockout flag of the nearest attributed group around (plain groups looked
    // through; none above a soft mask's content or the walk's own group).
    const GeoMapper::TGroupAttribute* enclosing = nullptr;
    for (const GeoMapper::Input::TGroup* g = fGroup; g != nullptr;) {
      const GeoMapper::TGroupAttribute* a = g->Attribute();
      if (a != nullptr && !a->IsPlain()) {
        enclosing = a;
        break;
      }
      const GeoMapper::Input::TObject* owner = g->Owner();
      g = owner != nullptr && owner->Kind() == 2 ? static_cast<const GeoMapper::Input::TGroup*>(owner) : nullptr;
    }
    const bool inherited = enclosing != nullptr && enclosing->GetInheritedFlag() != 0;
    if (OBJ_group_is_neutral(object, inherited ? 1 : 0) == 0) {
      paint = OBJ_get_group_paint(object);
      if (paint != nullptr && paint->opacity == 0.0f && fOptions.ignoreTransparency == 0) {
        // Kept only inside a group that inherits, or with no such group when the model's top
        // inherits.
        if ((paint->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 ||
            (enclosing != nullptr ? !inherited : GetTopInheritedFlag() == 0)) {
          SkipMasksOf(object);
          return;
        }
      }
      makeGroup = true;
    }
  }
  if (makeGroup && fOptions.vignetteMode != 0) {
    // Library opacity vignettes of the group paint: mode 1 walks the object once per fill of
    // the artwork's own map, mode 2 gives the group the artwork as a soft mask.
    if (fOptions.vignetteMode == 1 && WalkVignetteFills(object, nullptr, generated, true, paint)) return;
    // Without library artwork (an image vignette, say) the walk goes on as in every mode.
    if (OBJ* artwork = fOptions.vignetteMode == 2 ? VignetteArtwork(paint) : nullptr) {
      WalkAttributes(object, generated, makeGroup, paint, nullptr, artwork);
      return;
    }
  }
  // An image opacity vignette of the group paint (in every vignette mode, as an element
  // paint's): the object is walked inside the image's outline.
  if (OBJ* outline = makeGroup ? ImageVignetteOutline(object, paint) : nullptr) {
    const TGenerated owned(outline);
    PushMask(outline);
    WalkAttributes(object, generated, makeGroup, paint);
    PopGroupState();
    return;
  }
  WalkAttributes(object, generated, makeGroup, paint);
}

void QUOR2GMA_TStack::WalkAttributes(OBJ* object, bool generated, bool makeGroup, const PAINTREF* paint,
                                     const GeoMapper::TFill* fill, OBJ* vignetteContents) {
  if (!fInsideDefinition && !generated) fTop = object;
  const bool attributes = OBJ_accepts_attributes(object) != 0;
  if (makeGroup) {
    // Without a group paint of its own (an object whose inherited flag differs from the group
    // it is walked in) the group gets a copy of an empty paint reference.
    struct TScope {
      const GeoMapper::TFill*& current;
      PAINTREF* temporary;
      ~TScope() {
        current = nullptr;
        if (temporary != nullptr) PAINTREF_delete(&temporary);
      }
    } scope{fFill, paint == nullptr ? PAINTREF_new() : nullptr};
    fFill = fill;
    const GeoMapper::TGroupAttribute* made = NewGroupAttribute(paint != nullptr ? paint : scope.temporary, nullptr,
                                                               object, paint != nullptr ? generated : true);
    fFill = nullptr;
    ShareAttribute(static_cast<const GeoMapper::TAttributeBase*>(made));
    const auto* g = static_cast<const QUOR2GMA_TGroupAttribute*>(made);
    if (g == nullptr || (TransparencyApplies() ? g->IsZeroOpacity() : g->IsShapeInvisible())) {
      SkipMasksOf(object);
      EndGroup();
      return;
    }
    if (fOptions.order == 1 && attributes) PopMasksOf(object);
    PushAttributedGroup(g);
    if (vignetteContents != nullptr) WalkMaskVignette(fGroup, paint, vignetteContents, generated);
    if (fOptions.order == 1 && attributes) PushMasksOf(object);
  }
  if (OBJ_is_dynobj(object)) {
    // A dynamic object is walked as the object that stands for it.
    OBJ* resolved = OBJ_resolve(object);
    if (resolved != nullptr && resolved != object && IsSelected(object, 1)) {
      QUOR2GMA_CopySelection(resolved, object);
      WalkTop(resolved, false, true);
    }
  } else if (OBJ_is_refobj(object) && object->attributes == nullptr) {
    // A reference without attributes still places its definition's content.
    if (IsSelected(object, 1)) Dispatch(object, nullptr, generated);
  } else if (attributes) {
    if (!SelectedForSomePass(object)) {
      // Nothing of it is walked; that it masks is remembered.
      if (OBJ_has_mask_attribute(object)) fUnselectedMask = true;
    } else {
      OBJ_ITER it;
      if (fOptions.order == 1)
        OBJ_attr_iter_first(&it, object);
      else
        OBJ_attr_iter_last(&it, object);
      ATTR* a = nullptr;
      while (ATTR_iter_next(&it, &a)) {
        if (OBJ_is_blend(object) && ATTR_get_paint_ref(a) != nullptr &&
            (fOptions.skipBlends != 0 || (fOptions.skipOverprint != 0 && OverprintLike(a))))
          continue;
        if (fOptions.resolveAttributes != 0 && AcceptResolvedAttribute(object, a)) {
          // An attribute that resolves to an object of its own (a blend expanded for its paint)
          // is walked as that object; the attribute's paint reference keeps it.
          if (OBJ* resolved = ATTR_resolve(a)) {
            if (IsSelected(object, 1)) {
              QUOR2GMA_CopySelection(resolved, object);
              WalkTop(resolved, false, true);
            }
            continue;
          }
        }
        if (fOptions.expandDefinitionPaints != 0 && fOptions.definitionPaintsOnly == 0 && !OBJ_is_ctobj(object) &&
            ATTR_has_expandable_definition(a)) {
          // A paint with a definition is walked as the objects it expands to.
          if (OBJ* kept = FindReplacement(object, a)) {
            WalkTop(kept, false, false);
          } else if (OBJ* expanded = OBJ_expand_definition_paint(object, a)) {
            WalkReplacement(object, a, expanded);
          }
          continue;
        }
        if (ATTR_is_mask(a)) {
          if (fOptions.order == 1)
            PopGroupState();
          else
            PushMask(object);
        } else if (fOptions.definitionPaintsOnly == 0 || !PaintsWithDefinition(a) || OBJ_is_ctobj(object)) {
          Dispatch(object, a, generated);
        }
      }
    }
  } else if (!OBJ_is_leaf(object) && !Rejects(object) && !IsExcluded(object)) {
    const TGroupState saved{nullptr, {fClipBox[0], fClipBox[1], fClipBox[2], fClipBox[3]}, fGroup, fHasClipBox};
    if (!IsSelected(object, 1) || !OfferGroup(2, object, nullptr, fMatrix, generated)) WalkChildren(object, generated);
    fGroup = saved.group;
    std::copy(saved.clipBox, saved.clipBox + 4, fClipBox);
    fHasClipBox = saved.hasClipBox;
  }
  if (makeGroup) {
    if (fOptions.order != 1 && attributes) PopMasksOf(object);
    PopGroupState();
    if (fOptions.order != 1 && attributes) PushMasksOf(object);
    EndGroup();
  }
}

void QUOR2GMA_TStack::WalkChildren(OBJ* container, bool generated) {
  OBJ_ITER it;
  OBJ* child = nullptr;
  if (fOptions.order == 1) {
    PushMasksOf(container);
    OBJ_child_iter_first(&it, container);
    while (OBJ_child_iter_next(&it, &child)) WalkTop(child, true, generated);
  } else {
    OBJ_child_iter_last(&it, container);
    while (OBJ_child_iter_next(&it, &child)) WalkTop(child, true, generated);
    PopMasksOf(container);
  }
}

void QUOR2GMA_TStack::Dispatch(OBJ* object, ATTR* attribute, bool generated) {
  if (!fInsideDefinition && !generated) fTop = object;
  if (!AcceptObject(object)) return;
  fPath = nullptr;
  fEngine = nullptr;
  if (OBJ_is_cntobj(object)) {
    WalkContourObject(object, attribute, generated, nullptr);
  } else if (OBJ_is_box(object)) {
    WalkBox(object, attribute, generated);
  } else if (OBJ_is_ctobj(object)) {
    OBJ* definition = CTOBJ_of(object)->definition;
    const bool data = definition != nullptr && OBJ_is_ctdef(definition) &&
                      (CTDEF_holds_contone(definition) != 0 || CTDEF_is_copydot(definition) != 0);
    if (fOptions.skipImages == 0 || !data) WalkImage(object, attribute, generated);
  } else if (OBJ_is_textobj(object)) {
    WalkText(object, attribute, generated);
  } else if (OBJ_is_blend(object)) {
    if (fOptions.skipBlends == 0 && !(fOptions.skipOverprint != 0 && OverprintLike(attribute)))
      WalkBlend(object, attribute, generated);
  } else if (OBJ_is_refobj(object)) {
    WalkReference(object, attribute, generated);
  } else if (OBJ_is_bmpobj(object)) {
    if (fOptions.skipImages == 0) WalkBitmap(object, attribute, generated);
  }
}

void QUOR2GMA_TStack::WalkContourObject(OBJ* object, ATTR* attribute, bool generated, const LWQ_TMatrix* matrix) {
  const bool s1 = IsSelected(object, 1) || SelectsChildren(object, 1);
  const bool s0 = IsSelected(object, 0) || SelectsChildren(object, 0);
  const PAINTREF* ref = ATTR_get_paint_ref(attribute);
  if (ref == nullptr || Rejects(object)) return;
  // A given matrix places the geometry for this walk; the current matrix comes back on every path.
  struct TRestore {
    LWQ_TMatrix& matrix;
    LWQ_TMatrix saved;
    ~TRestore() { matrix = saved; }
  } restore{fMatrix, fMatrix};
  if (matrix != nullptr) LWQ_MatrixConcat(&fMatrix, matrix, &restore.saved);
  if (fOptions.primaryAttribute != nullptr) {
    if (s1) {
      // Plain solid process paints may take the secondary attribute instead.
      const bool secondary =
          fOptions.solidUsesSecondary != 0 && fOptions.secondaryAttribute != nullptr && PlainSolidProcess(attribute);
      StartPath(secondary ? fOptions.secondaryAttribute : fOptions.primaryAttribute, object, attribute, 1);
    }
  } else if (s1) {
    // A paint of opacity 0 that transparency makes invisible adds nothing; a subclass may take
    // the paint before its path is made.
    const bool invisible = ref->opacity == 0.0f && fOptions.ignoreTransparency == 0 &&
                           ((ref->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 || TransparencyApplies());
    if (!invisible && !OfferGroup(3, object, attribute, fMatrix, generated)) WalkPaint(object, attribute, generated);
  }
  if (s0 && fOptions.secondaryAttribute != nullptr) StartPath(fOptions.secondaryAttribute, object, attribute, 0);
}

void QUOR2GMA_TStack::WalkPaint(OBJ* object, ATTR* attribute, bool generated) {
  const PAINTREF* ref = ATTR_get_paint_ref(attribute);
  if (ref == nullptr) return;
  if (ref->opacity == 0.0f && fOptions.ignoreTransparency == 0 &&
      ((ref->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 || TransparencyApplies()))
    return;
  OBJ* artwork = fOptions.vignetteMode != 0 && fOptions.primaryAttribute == nullptr ? VignetteArtwork(ref) : nullptr;
  if (artwork != nullptr && fOptions.vignetteMode == 1) {
    WalkVignetteFills(object, attribute, generated, false, ref);
    return;
  }
  // An image opacity vignette masks the path by the image's outline.
  if (OBJ* outline = ImageVignetteOutline(object, ref)) {
    const TGenerated owned(outline);
    PushMask(outline);
    AddPaintPath(object, attribute, generated, nullptr, nullptr);
    PopGroupState();
    return;
  }
  AddPaintPath(object, attribute, generated, nullptr, fOptions.vignetteMode == 2 ? artwork : nullptr);
}

OBJ* QUOR2GMA_TStack::ImageVignetteOutline(OBJ* object, const PAINTREF* paint) const {
  if (paint == nullptr || paint->alpha_vignette == nullptr || fOptions.ignoreTransparency != 0) return nullptr;
  if ((paint->flags & PAINTREF_ALPHA_IS_SHAPE) == 0 && !TransparencyApplies()) return nullptr;
  const auto* v = static_cast<const ALFVIG*>(paint->alpha_vignette);
  OBJ* image = v->vignette != nullptr ? VIG_get_ct_definition(v->vignette) : nullptr;
  if (image == nullptr) return nullptr;
  // The image's first channel, from its lowest level when the definition holds no data.
  OBJ* outline = CT_get_contour(image, 0, CTDEF_has_data(image) != 0 ? 0 : -1, 1, nullptr);
  if (outline == nullptr) return nullptr;
  TGenerated owned(outline);
  const LWQ_TMatrix placement = VIG_get_placement(v->vignette);
  OBJ_transform(outline, &placement);
  QUOR2GMA_CopySelection(outline, object);
  owned.object = nullptr;
  return outline;
}

void QUOR2GMA_TStack::AddPaintPath(OBJ* object, ATTR* attribute, bool generated, const GeoMapper::TFill* fill,
                                   OBJ* maskArtwork) {
  const auto* made =
      static_cast<const QUOR2GMA_TElementAttributeBase*>(MakeElementAttribute(attribute, generated, fill));
  if (made == nullptr || (TransparencyApplies() ? made->IsZeroOpacity() : made->IsShapeInvisible())) return;
  GeoMapper::Input::TGroup* group = fGroup;
  GeoMapper::Input::TElement* element = StartPath(made, object, attribute, 1);
  fGroup = group;
  if (maskArtwork != nullptr && element != nullptr)
    WalkMaskVignette(element, ATTR_get_paint_ref(attribute), maskArtwork, generated);
  EndGroup();
}

OBJ* QUOR2GMA_TStack::VignetteArtwork(const PAINTREF* paint) const {
  if (paint == nullptr || paint->alpha_vignette == nullptr) return nullptr;
  const auto* v = static_cast<const ALFVIG*>(paint->alpha_vignette);
  return v->vignette != nullptr ? VIG_get_library_contents(v->vignette) : nullptr;
}

void QUOR2GMA_TStack::WalkMaskVignette(GeoMapper::Input::TGraphicsObject* target, const PAINTREF* paint, OBJ* artwork,
                                       bool generated) {
  struct TRestore {
    QUOR2GMA_TStack& s;
    LWQ_TMatrix matrix;
    bool inside;
    GeoMapper::Input::TGroup* group;
    std::size_t depth;
    ~TRestore() {
      while (s.fStates.size() > depth) s.fStates.pop_back();
      s.fMatrix = matrix;
      s.fInsideDefinition = inside;
      s.fGroup = group;
    }
  } restore{*this, fMatrix, fInsideDefinition, fGroup, fStates.size()};
  const GeoMapper::TSoftMaskAttribute* attribute = NewSoftMaskAttribute(paint);
  if (attribute == nullptr) return;
  ShareAttribute(static_cast<const GeoMapper::TAttributeBase*>(attribute));
  fGroup = target->AddSoftMask(attribute);
  PushGroupState();
  fInsideDefinition = true;
  const auto* v = static_cast<const ALFVIG*>(paint->alpha_vignette);
  const LWQ_TMatrix frame = VIG_get_matrix(v->vignette);
  LWQ_MatrixConcat(&fMatrix, &frame, &restore.matrix);
  WalkTop(artwork, true, generated);
  PopGroupState();
  EndGroup();
}

bool QUOR2GMA_TStack::WalkVignetteFills(OBJ* object, ATTR* attribute, bool generated, bool makeGroup,
                                        const PAINTREF* paint) {
  OBJ* artwork = VignetteArtwork(paint);
  if (artwork == nullptr) return false;
  const auto* v = static_cast<const ALFVIG*>(paint->alpha_vignette);
  const LWQ_TMatrix frame = VIG_get_matrix(v->vignette);
  LWQ_TMatrix m;
  LWQ_MatrixConcat(&m, &frame, &fMatrix);
  const std::unique_ptr<QUOR2GMA_TStack> sub = NewSubStack(artwork, m);
  const std::unique_ptr<GeoMapper::TGraph> graph = BuildGraph(*sub);
  // With a clear end, the area the artwork does not cover shows nothing of the object.
  const bool zeroEnd = ALFVIG_has_zero_end(v) != 0;
  const bool dropUncovered = zeroEnd && fOptions.ignoreTransparency == 0 &&
                             ((paint->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 || TransparencyApplies());
  const bool attributes = OBJ_accepts_attributes(object) != 0;
  const bool forward = fOptions.order == 1;
  if (makeGroup && attributes && forward) PopMasksOf(object);
  GeoMapper::Query::TFillIterator fills(*graph);
  const GeoMapper::TFill* fill = nullptr;
  while (fills.Next(fill)) {
    if (dropUncovered && fill->ElementCount() == 0) continue;
    const std::size_t depth = fStates.size();
    PushRegionGroup(*graph, fill, sub->Store());
    if (makeGroup) {
      if (attributes && forward) PushMasksOf(object);
      WalkAttributes(object, generated, makeGroup, paint, fill, nullptr);
      if (attributes && !forward) PopMasksOf(object);
    } else {
      AddPaintPath(object, attribute, generated, fill, nullptr);
    }
    while (fStates.size() > depth) PopGroupState();
  }
  // As an object's own walk: in forward order its masks end closed, in reverse order open.
  if (makeGroup && attributes && !forward) PushMasksOf(object);
  return true;
}

GeoMapper::Input::TElement* QUOR2GMA_TStack::StartPath(const GeoMapper::TElementAttribute* attribute, OBJ* object,
                                                       ATTR* kernelAttribute, int pass) {
  GeoMapper::Input::TElement* element = nullptr;
  GeoMapper::Input::TPath* path = fGroup->NewPathElement(attribute, fOptions.order != 1, &element);
  std::int32_t rule = 10;
  {
    const std::unique_ptr<CurveApprox::TInputEngine> input = NewInput(*path);
    const TFeedScope feed(*this, path, input.get());
    rule = FeedGeometry(object, kernelAttribute, pass);
  }
  path->Finish();
  path->SetWindingRule(rule);
  path->SetInsideText(fInsideText);
  return element;
}

void QUOR2GMA_TStack::StartMaskPath(GeoMapper::Input::TPath& path, OBJ* object, ATTR* kernelAttribute, int pass) {
  std::int32_t rule = 10;
  double box[4];
  bool seen = false;
  {
    const std::unique_ptr<CurveApprox::TInputEngine> input = NewInput(path);
    ADT::TDoublePointMeasureEngine measure(input.get());
    const TFeedScope feed(*this, &path, &measure);
    rule = FeedGeometry(object, kernelAttribute, pass);
    seen = MeasuredBox(measure, box);
  }
  path.Finish();
  path.SetWindingRule(rule);
  path.SetInsideText(fInsideText);
  if (!seen) return;
  // The clip box narrows to where the mask's points landed; an empty intersection stays as
  // the empty box it is (it clips everything away).
  if (!fHasClipBox) {
    std::copy(box, box + 4, fClipBox);
    fHasClipBox = true;
  } else if (fClipBox[1] >= fClipBox[0] && fClipBox[3] >= fClipBox[2]) {
    fClipBox[0] = std::max(fClipBox[0], box[0]);
    fClipBox[1] = std::min(fClipBox[1], box[1]);
    fClipBox[2] = std::max(fClipBox[2], box[2]);
    fClipBox[3] = std::min(fClipBox[3], box[3]);
  }
}

bool QUOR2GMA_TStack::SelectsContour(OBJ* object, OBJ* contour, int pass) const {
  return pass == kAllContours || IsSelected(object, pass) || IsSelected(contour, pass);
}

namespace {
// The walker whose geometry feed is running.
QUOR2GMA_TStack* gCurrentWalker = nullptr;
}  // namespace

QUOR2GMA_TStack* QUOR2GMA_TStack::CurrentWalker() { return gCurrentWalker; }

QUOR2GMA_TStack::TFeedScope::TFeedScope(QUOR2GMA_TStack& s, GeoMapper::Input::TPath* path, ADT::TContourEngine* engine)
    : stack(s), walker(gCurrentWalker), path(s.fPath), engine(s.fEngine) {
  s.fPath = path;
  s.fEngine = engine;
}

QUOR2GMA_TStack::TFeedScope::~TFeedScope() {
  stack.fPath = path;
  stack.fEngine = engine;
  gCurrentWalker = walker;
}

std::int32_t QUOR2GMA_TStack::FeedGeometry(OBJ* object, ATTR* kernelAttribute, int pass) {
  if (fPath == nullptr || fEngine == nullptr) return 10;
  ADT::TContourEngine& engine = *fEngine;
  gCurrentWalker = this;
  if (OBJ_is_bmpobj(object)) {
    FeedBitmap(object, kernelAttribute);
    return 10;
  }
  const STROKE* stroke =
      kernelAttribute != nullptr ? static_cast<const STROKE*>(ATTR_get_stroke(kernelAttribute)) : nullptr;
  if (stroke != nullptr) {
    FeedStroke(object, kernelAttribute, *stroke, pass);
    return 11;
  }
  // A contour object with contours selected one by one feeds only those of the pass.
  struct TSelection {
    const QUOR2GMA_TStack* stack;
    OBJ* object;
    int pass;
  } selection{this, object, pass};
  const QUOR2GMA_TContourFilter filter{[](OBJ* contour, const void* data) {
                                         const auto* s = static_cast<const TSelection*>(data);
                                         return s->stack->SelectsContour(s->object, contour, s->pass);
                                       },
                                       &selection};
  QUOR2GMA_FeedClosedContours(object, engine, &fMatrix, &filter);
  return OBJ_is_cntobj(object) ? QUOR2GMA_WindingRule(CNTOBJ_of(object)->fill_rule) : 10;
}

void QUOR2GMA_TStack::FeedClipObject(OBJ* object, ADT::TContourEngine& engine) {
  if (object != nullptr && OBJ_is_cntobj(object)) QUOR2GMA_FeedClosedContours(object, engine, &fMatrix);
}

namespace {

// The traced outline of a bitmap into the current walker's engine, through its matrix.
struct TTraceSink {
  ADT::TContourEngine* engine = QUOR2GMA_TStack::CurrentWalker()->CurrentEngine();
  bool open = false;
  // As the kernel maps a point (single precision), then widened.
  static ADT::TDoublePoint Map(LWQ_FPoint p) {
    LWQ_MatrixTransformXY(&QUOR2GMA_TStack::CurrentWalker()->CurrentMatrix(), &p.x, &p.y);
    return {p.x, p.y};
  }
};
void TraceMove(void* user, LWQ_FPoint p) {
  auto* s = static_cast<TTraceSink*>(user);
  if (s->open) s->engine->EndClose();
  const ADT::TDoublePoint q = s->Map(p);
  s->engine->Start(false);
  s->engine->MoveTo(q.x, q.y);
  s->open = true;
}
void TraceLine(void* user, LWQ_FPoint p) {
  auto* s = static_cast<TTraceSink*>(user);
  const ADT::TDoublePoint q = s->Map(p);
  if (s->open) s->engine->LineTo(q.x, q.y);
}
void TraceClose(void* user) {
  auto* s = static_cast<TTraceSink*>(user);
  if (s->open) s->engine->EndClose();
  s->open = false;
}

// A work-time sub-range, closed on every path.
struct TWorkRange {
  TWorkRange() { WT_map(0, 1); }
  ~TWorkRange() { WT_endmap(); }
  TWorkRange(const TWorkRange&) = delete;
  TWorkRange& operator=(const TWorkRange&) = delete;
};

}  // namespace

void QUOR2GMA_TStack::FeedBitmap(OBJ* bitmap, ATTR* attribute) {
  ADT::TContourEngine& engine = *fEngine;
  // Only a fill covers the set pixels.
  if (attribute != nullptr && !ATTR_is_fillpaint(attribute)) return;
  TTraceSink sink;
  const TRACE_OUTPUT output{&TraceMove, &TraceLine, &TraceClose, &sink};
  const TWorkRange range;
  BMPOBJ_trace_outline(bitmap, &output, 1);
  if (sink.open) engine.EndClose();
}

namespace {

// The stroke pipeline's outline into the current walker's engine: every outline contour closed.
struct TStrokeSink {
  ADT::TContourEngine* engine = QUOR2GMA_TStack::CurrentWalker()->CurrentEngine();
  bool open = false;
};
void SinkMove(float x, float y, void* data) {
  auto* s = static_cast<TStrokeSink*>(data);
  if (s->open) s->engine->EndClose();
  s->engine->Start(false);
  s->engine->MoveTo(static_cast<double>(x), static_cast<double>(y));
  s->open = true;
}
void SinkLine(float x, float y, void* data) {
  auto* s = static_cast<TStrokeSink*>(data);
  if (s->open) s->engine->LineTo(static_cast<double>(x), static_cast<double>(y));
}
void SinkClose(void* data) {
  auto* s = static_cast<TStrokeSink*>(data);
  if (s->open) s->engine->EndClose();
  s->open = false;
}
LWQ_FPoint Mapped(const LWQ_TMatrix& m, LWQ_FPoint p) {
  LWQ_MatrixTransformPoint(&m, &p);
  return p;
}

// A contour segment by segment into the stroker, its cubics flattened.
void FeedFlattened(OBJ* contour, const LWQ_TMatrix& m, float tolerance) {
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, contour);
  LWQ_FPoint first{};
  if (!CNT_seg_iter_point(&it, &first)) return;
  first = Mapped(m, first);
  LWQ_ContourMoveTo(first.x, first.y);
  CNT_SEGMENT seg;
  while (CNT_seg_iter_next(&it, &seg)) {
    if (seg.kind == 3) {
      const LWQ_FPoint c[4] = {Mapped(m, seg.p[0]), Mapped(m, seg.p[1]), Mapped(m, seg.p[2]), Mapped(m, seg.p[3])};
      QUOR2GMA_FlattenCurve(
          c, [](float x, float y, void*) { LWQ_ContourLineTo(x, y); }, nullptr, tolerance);
    } else {
      const LWQ_FPoint q = Mapped(m, seg.p[1]);
      LWQ_ContourLineTo(q.x, q.y);
    }
  }
}

}  // namespace

namespace {

// The points of a reversed curve, kept between curves and released after a very long one.
ADT::TDynArray<LWQ_FPoint> gFlattenBuffer;

}  // namespace

void QUOR2GMA_FlattenCurve(const LWQ_FPoint p[4], void (*lineTo)(float x, float y, void* user), void* user,
                           float tolerance) {
  // The canonical direction: the smaller of (P0.y, P0.x, P1.y, P1.x) and (P3.y, P3.x, P2.y, P2.x).
  const float a[4] = {p[0].y, p[0].x, p[1].y, p[1].x};
  const float b[4] = {p[3].y, p[3].x, p[2].y, p[2].x};
  const bool keep = !std::lexicographical_compare(b, b + 4, a, a + 4);
  const LWQ_FPoint c[4] = {keep ? p[0] : p[3], keep ? p[1] : p[2], keep ? p[2] : p[1], keep ? p[3] : p[0]};
  const float d1x = c[2].x - 2 * c[1].x + c[0].x, d1y = c[2].y - 2 * c[1].y + c[0].y;
  const float d2x = c[3].x - 2 * c[2].x + c[1].x, d2y = c[3].y - 2 * c[2].y + c[1].y;
  const float d = std::max(d1x * d1x + d1y * d1y, d2x * d2x + d2y * d2y);
  if (1.77f * tolerance * tolerance > d) {
    lineTo(p[3].x, p[3].y, user);
    return;
  }
  // The count is bounded: a vanishing tolerance would ask for more pieces than an int holds.
  constexpr double kMaxPieces = 1 << 20;
  const double pieces =
      std::trunc(1.0 / std::sqrt(1.333 * tolerance / std::max(std::sqrt(static_cast<double>(d)), 1e-6)));
  const int n = pieces < kMaxPieces ? static_cast<int>(pieces) + 1 : static_cast<int>(kMaxPieces);
  // Forward differences of the canonical cubic at step 1/n, in single precision.
  const float h = 1.0f / static_cast<float>(n);
  const float h2 = h * h, h3 = h2 * h;
  auto coefficients = [&](float p0, float p1, float p2, float p3, float k[4]) {
    const float ca = -p0 + 3 * p1 - 3 * p2 + p3, cb = 3 * p0 - 6 * p1 + 3 * p2, cc = -3 * p0 + 3 * p1;
    k[0] = p0;
    k[1] = ca * h3 + cb * h2 + cc * h;
    k[2] = 6 * ca * h3 + 2 * cb * h2;
    k[3] = 6 * ca * h3;
  };
  float kx[4], ky[4];
  coefficients(c[0].x, c[1].x, c[2].x, c[3].x, kx);
  coefficients(c[0].y, c[1].y, c[2].y, c[3].y, ky);
  if (!keep) gFlattenBuffer.Empty();
  for (int i = 1; i < n; ++i) {
    kx[0] += kx[1];
    kx[1] += kx[2];
    kx[2] += kx[3];
    ky[0] += ky[1];
    ky[1] += ky[2];
    ky[2] += ky[3];
    if (keep)
      lineTo(kx[0], ky[0], user);
    else
      gFlattenBuffer.Append(LWQ_FPoint{kx[0], ky[0]});
  }
  if (!keep) {
    for (std::int32_t i = gFlattenBuffer.GetCount() - 1; i >= 0; --i)
      lineTo(gFlattenBuffer[i].x, gFlattenBuffer[i].y, user);
    if (n > 8192) gFlattenBuffer.Clear();
  }
  lineTo(p[3].x, p[3].y, user);
}

void QUOR2GMA_TStack::FeedStroke(OBJ* object, ATTR* attribute, const STROKE& stroke, int pass) {
  ADT::TContourEngine& engine = *fEngine;
  // A hairline covers no area: through the stroker a width of 0 comes out as the contour itself,
  // filled under the non-zero rule, and would paint the stroke over the whole inside. A negative
  // width would turn the outline inside out, and one that is not a number has none.
  if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return;
  // The kernel sets its stroke pipeline up for the stroke (width, caps, joins, dashes and their
  // adjustment, alignment, width profile) with the store's flatness, and ends it however the
  // feed ends; whatever is still inside then goes nowhere, the sink being gone.
  struct TStrokeScope {
    TStrokeScope(const STROKE* s, ATTR* a, OBJ* o, double flatness) {
      LWQ_ContourSetScale(1.0);
      STROKE_setup_engine(s, a, o, s->width, flatness);
    }
    ~TStrokeScope() {
      LWQ_ContourBegin([](float, float, void*) {}, [](float, float, void*) {}, [](void*) {}, nullptr);
      LWQ_ContourStroke(-1);
      LWQ_ContourSetMatrix(nullptr);
      STROKE_end();
    }
    TStrokeScope(const TStrokeScope&) = delete;
    TStrokeScope& operator=(const TStrokeScope&) = delete;
  } scope(&stroke, attribute, object, fStore->Tolerance() / fStore->Scale());
  // As the kernel's stroked boxes: the pipeline negates y on entry, so its transform flips y back;
  // a pen matrix is applied after the stroke to points first mapped back through its inverse;
  // then the walker's matrix.
  LWQ_TMatrix pen, inverse;
  BOX_stroke_pen(&stroke, &pen, &inverse);
  LWQ_TMatrix out;
  LWQ_MatrixConcat(&out, &pen, &fMatrix);
  TStrokeSink sink;
  LWQ_ContourBeginTransformed(&SinkMove, &SinkLine, &SinkClose, &out, &sink);
  for (OBJ* k = object->first_child; k != nullptr; k = k->next)
    if (OBJ_is_contour(k) && SelectsContour(object, k, pass)) StrokeContour(stroke, k, inverse);
  LWQ_ContourStroke(-1);
  if (sink.open) engine.EndClose();
}

void QUOR2GMA_TStack::StrokeContour(const STROKE& stroke, OBJ* contour, const LWQ_TMatrix& inverse) {
  // Dashed with butt caps, curves reach the stroker flattened; the first bit of the contour's
  // flag word (its form word: set for the point-vector form, which has no curves) leaves the
  // contour to the plain walk, per-point widths included.
  const DASH* d = stroke.dash;
  if (d != nullptr && d->count > 0 && (CNT_of(contour)->form & 1) == 0 && stroke.cap == 2) {
    FeedFlattened(contour, inverse, static_cast<float>(fStore->Tolerance() / fStore->Scale()));
    if (CNT_is_closed(contour))
      LWQ_ContourClose();
    else
      LWQ_ContourEndOpen();
    return;
  }
  // Otherwise as every stroked contour of the kernel: its per-point widths come along.
  BOX_stroke_contour(contour, &inverse);
}

void QUOR2GMA_TStack::WalkBox(OBJ* box, ATTR* attribute, bool generated) {
  float c[8];
  BXO_get_corners(box, c);
  const TGenerated outline(CNTOBJ_new());
  OBJ* contour = CNT_new_curve();
  CNT_moveto(contour, LWQ_FPoint{c[0], c[1]});
  for (int i = 1; i < 4; ++i) CNT_lineto(contour, LWQ_FPoint{c[2 * i], c[2 * i + 1]});
  CNT_close(contour);
  CNTOBJ_append_contour(outline.object, contour);
  QUOR2GMA_CopySelection(outline.object, box);
  WalkContourObject(outline.object, attribute, generated, nullptr);
}

void QUOR2GMA_TStack::WalkImage(OBJ* image, ATTR* attribute, bool generated) {
  OBJ* definition = CTOBJ_of(image)->definition;
  if (definition == nullptr) return;
  if (OBJ_is_ctdef(definition) && CTDEF_holds_contone(definition) != 0) {
    if (OBJ* kept = FindReplacement(image, attribute)) {
      WalkTop(kept, false, false);
      return;
    }
    OBJ* outline = nullptr;
    {
      const TWorkRange range;
      outline = CT_get_contour(image, 0, 0, 0, nullptr);
    }
    if (outline == nullptr) return;
    {
      // The outline is this walk's until the replacement walk takes it.
      TGenerated owned(outline);
      if (attribute != nullptr) OBJ_set_attributes(outline, ATTR_copy(attribute));
      owned.object = nullptr;
    }
    WalkReplacement(image, attribute, outline);
    return;
  }
  // Copydot and other data: the hard mask where transparency matters for the paint, else the
  // frame.
  const PAINTREF* ref = ATTR_get_paint_ref(attribute);
  const bool matters = fOptions.ignoreTransparency == 0 && ref != nullptr &&
                       ((ref->flags & PAINTREF_ALPHA_IS_SHAPE) != 0 || TransparencyApplies());
  const TGenerated outline(matters ? CT_get_mask_contour(image, 0) : CT_get_clip_contour(image));
  if (outline.object == nullptr) return;
  QUOR2GMA_CopySelection(outline.object, image);
  WalkContourObject(outline.object, attribute, generated, nullptr);
}

void QUOR2GMA_TStack::WalkText(OBJ* text, ATTR* attribute, bool /*generated*/) {
  // The inside-text flag holds for the walk and comes back on every path.
  struct TInside {
    bool& flag;
    bool was;
    ~TInside() { flag = was; }
  } inside{fInsideText, fInsideText};
  fInsideText = true;
  if (OBJ* kept = FindReplacement(text, attribute)) {
    WalkTop(kept, false, false);
    return;
  }
  OBJ* outlines = CTXT_to_outlines(text);
  if (outlines != nullptr) WalkReplacement(text, attribute, outlines);
}

namespace {
// The steps of both lists are deleted with them on every path (the walk copies what it keeps).
struct TStepLists {
  SGL* fills = SGL_new_ptrlist();
  SGL* strokes = SGL_new_ptrlist();
  ~TStepLists() {
    BLOTOOLS_free_steps(&fills);
    BLOTOOLS_free_steps(&strokes);
  }
};

// The blend's first attribute of the kind of the given one (stroke paint or not).
ATTR* FirstOfKind(OBJ* blend, ATTR* attribute) {
  const bool stroke = ATTR_is_strokepaint(attribute) != 0;
  for (ATTR* a = OBJ_get_attributes(blend); a != nullptr; a = a->next)
    if ((ATTR_is_strokepaint(a) != 0) == stroke) return a;
  return nullptr;
}
}  // namespace

void QUOR2GMA_TStack::WalkBlend(OBJ* blend, ATTR* attribute, bool /*generated*/) {
  // The steps carry all of the blend's attributes of their kind: walked once per kind.
  if (attribute == nullptr || FirstOfKind(blend, attribute) != attribute) return;
  TStepLists lists;
  BLEND_expand_steps(blend, 0, lists.fills, lists.strokes);
  const bool stroke = ATTR_is_strokepaint(attribute) != 0 && SGL_count(lists.strokes) > 0;
  WalkSteps(blend, attribute, stroke ? lists.strokes : lists.fills);
}

void QUOR2GMA_TStack::WalkSteps(OBJ* blend, ATTR* attribute, SGL* steps) {
  // Steps that are transparent or blend go through a map of their own, so that the main map
  // gets disjoint regions with one attribute stack each instead of every step over the other.
  const bool relevant =
      attribute != nullptr && (ATTR_is_transparent(attribute) != 0 || ATTR_has_blend_or_overprint(attribute) != 0);
  if (OBJ* kept = FindReplacement(blend, attribute)) {
    if (relevant)
      Flatten(kept, false, 1);
    else
      WalkTop(kept, false, false);
    return;
  }
  TGenerated group(COMBI_new());
  SGL_iterator it;
  SGL_iter_first(&it, steps);
  SGL_ptrcell* cell = nullptr;
  while (SGL_next_ptrcell(&it, &cell)) {
    OBJ_insert_first(group.object, static_cast<OBJ*>(cell->pointer));
    cell->pointer = nullptr;  // the group owns the step now
  }
  QUOR2GMA_CopySelection(group.object, blend);
  const bool keep = KeepReplacement(blend, attribute);
  if (relevant) {
    Flatten(group.object, !keep, 1);
  } else if (!Rejects(group.object) && !IsExcluded(group.object)) {
    if (keep)
      WalkTop(group.object, false, false);
    else
      WalkObject(group.object, false, true);
  }
  if (keep) {
    OBJ* stored = group.object;
    group.object = nullptr;
    StoreReplacement(blend, attribute, stored);
  }
}

namespace {

// The kernel reads these placed-file kinds as vector documents (a group of the page's layers);
// the others (LC and LP drawings, images) give a raster object.
bool HasVectorContents(const XLIB* x) {
  const int kind = x->file_kind;
  return (kind >= 2 && kind <= 5) || kind == 17 || kind == 19;
}

// The steps of a blend group: its children when every one is a contour object whose attributes
// all carry solid paints, else -1.
int BlendStepCount(OBJ* group) {
  int count = 0;
  for (OBJ* child = OBJ_first_child(group); child != nullptr; child = child->next) {
    if (!OBJ_is_cntobj(child)) return -1;
    for (ATTR* a = OBJ_get_attributes(child); a != nullptr; a = a->next) {
      const PAINTREF* ref = ATTR_get_paint_ref(a);
      if (ref == nullptr || ref->paint == nullptr || PAI_handle_solid(ref->paint) == nullptr) return -1;
    }
    ++count;
  }
  return count;
}

LWQ_FBox StepBox(OBJ* child) {
  LWQ_FBox b;
  BOX_get_object_bbox(&b, child);
  if (b.xmin > b.xmax) BOX_get_tight_bbox(&b, child);
  return b;
}
bool StrictlyInside(const LWQ_FBox& inner, const LWQ_FBox& outer) {
  return inner.xmin > outer.xmin && inner.xmax < outer.xmax && inner.ymin > outer.ymin && inner.ymax < outer.ymax;
}

// Steps nest when the first and the last child are the same, or when each child's box lies
// strictly inside the one before, counted from the end whose box holds the other's.
bool StepsNest(OBJ* group) {
  OBJ* first = OBJ_first_child(group);
  OBJ* last = OBJ_last_child(group);
  if (first == nullptr) return false;
  if (first == last) return true;
  const LWQ_FBox fb = StepBox(first), lb = StepBox(last);
  const bool forward = StrictlyInside(lb, fb);
  if (!forward && !StrictlyInside(fb, lb)) return false;
  OBJ* prev = forward ? first : last;
  for (OBJ* c = forward ? first->next : last->previous; c != nullptr; c = forward ? c->next : c->previous) {
    if (!StrictlyInside(StepBox(c), StepBox(prev))) return false;
    prev = c;
  }
  return true;
}

// A tag value of 1: an integer, or a text read as a decimal number.
bool TagIsOne(const TAG* tag) {
  if (tag == nullptr) return false;
  if (tag->kind == TAG_INT) return tag->value.integer == 1;
  if (tag->kind != TAG_TEXT || tag->value.text == nullptr) return false;
  char* end = nullptr;
  const double v = std::strtod(tag->value.text, &end);
  return end != tag->value.text && *end == '\0' && v == 1.0;
}

// Every painted attribute of every step is overprint-like: a normal blend with the overprint
// flag, or blend mode 1.
bool OverprintOnly(OBJ* group) {
  for (OBJ* child = OBJ_first_child(group); child != nullptr; child = child->next) {
    for (ATTR* a = OBJ_get_attributes(child); a != nullptr; a = a->next) {
      const PAINTREF* ref = ATTR_get_paint_ref(a);
      if (ref == nullptr) continue;
      const std::uint32_t blend = ref->flags & PAINTREF_BLEND_MASK;
      if (!(blend == 1 || (blend == 0 && (ref->flags & PAINTREF_OVERPRINT) != 0))) return false;
    }
  }
  return true;
}

}  // namespace

bool QUOR2GMA_TStack::OfferGroup(int kind, OBJ* object, ATTR* /*attribute*/, const LWQ_TMatrix& /*matrix*/,
                                 bool generated) {
  if (kind != 2 || object == nullptr || !OBJ_is_combi(object) || fOptions.primaryAttribute != nullptr ||
      fOptions.blendGroups == 0)
    return false;
  if (!TagIsOne(TAG_find(object, "odl_tag", "blend"))) return false;
  const int steps = BlendStepCount(object);
  if (fOptions.skipBlends != 0 || (fOptions.skipOverprint != 0 && OverprintOnly(object))) return true;
  if (steps <= 32) return false;
  // Beyond 260 steps that do not nest the group is left out of the map.
  if (steps <= 260 || StepsNest(object)) Flatten(object, generated, 2);
  return true;
}

void QUOR2GMA_TStack::WalkPlacedFile(OBJ* reference, ATTR* attribute, bool generated) {
  OBJ* definition = REFOBJ_of(reference)->definition;
  OBJ* placed = LIBDEF_of(definition)->contents;
  const int mode = fOptions.placedFileMode;
  if ((mode == 2 || mode == 3) && placed != nullptr && OBJ_is_xlib(placed)) {
    XLIB* x = XLIB_of(placed);
    if (x->contents == nullptr && x->raster == nullptr) {
      WT_map(0, 1);
      struct TEnd {
        ~TEnd() { WT_endmap(); }
      } end;
      XLIB_load(placed, 0);
    }
    OBJ* content = x->contents != nullptr ? x->contents : x->raster;
    if (content == nullptr) return;
    const bool vector = HasVectorContents(x) && x->contents != nullptr;
    if (mode == 2 && vector) {
      WalkDefinitionContent(reference, content, generated);
      return;
    }
    if (!(mode == 3 && vector)) {
      if (attribute != nullptr) PaintContent(reference, content, attribute, generated);
      return;
    }
  }
  // No geometry: the reference's attribute still enters the attribute list.
  if (attribute != nullptr) MakeElementAttribute(attribute, generated, nullptr);
  EndGroup();
}

void QUOR2GMA_TStack::WalkDefinitionContent(OBJ* reference, OBJ* content, bool generated) {
  // The content is walked under the reference's matrix; the caller restores the matrix.
  fInsideDefinition = true;
  const LWQ_TMatrix outer = fMatrix;
  LWQ_MatrixConcat(&fMatrix, &REFOBJ_of(reference)->matrix, &outer);
  if (fOptions.primaryAttribute != nullptr) {
    WalkTop(content, true, generated);
    return;
  }
  // The group carries the reference's matrix, so the render list draws the definition's
  // content placed as the reference places it.
  const GeoMapper::TGroupAttribute* g = NewGroupAttribute(nullptr, &REFOBJ_of(reference)->matrix, reference, generated);
  ShareAttribute(static_cast<const GeoMapper::TAttributeBase*>(g));
  if (g == nullptr) {
    WalkTop(content, true, generated);
    return;
  }
  PushAttributedGroup(g);
  WalkTop(content, true, generated);
  PopGroupState();
  EndGroup();
}

void QUOR2GMA_TStack::WalkReference(OBJ* reference, ATTR* attribute, bool generated) {
  OBJ* definition = REFOBJ_of(reference)->definition;
  if (definition == nullptr) return;
  // The matrix and the inside-definition flag come back on every path.
  struct TRestore {
    QUOR2GMA_TStack& s;
    LWQ_TMatrix matrix;
    bool inside;
    ~TRestore() {
      s.fMatrix = matrix;
      s.fInsideDefinition = inside;
    }
  } restore{*this, fMatrix, fInsideDefinition};
  OBJ* content = LIBDEF_of(definition)->contents;
  if (LIBDEF_is_external(definition) || (content != nullptr && OBJ_is_xlib(content))) {
    WalkPlacedFile(reference, attribute, generated);
    return;
  }
  if (content == nullptr) return;
  if (LIBDEF_is_library(definition) && attribute != nullptr) {
    PaintContent(reference, content, attribute, generated);
    return;
  }
  WalkDefinitionContent(reference, content, generated);
}

void QUOR2GMA_TStack::PaintContent(OBJ* reference, OBJ* content, ATTR* attribute, bool generated) {
  // Contour and bitmap contents only, placed by the reference's matrix.
  if (!(OBJ_is_cntobj(content) || OBJ_is_bmpobj(content))) return;
  fInsideDefinition = true;
  WalkContourObject(content, attribute, generated, &REFOBJ_of(reference)->matrix);
}
