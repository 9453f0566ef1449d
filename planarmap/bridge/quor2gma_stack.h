// The kernel object walker: a tree of kernel objects turned into a planar-map input model
// (groups with group attributes, paths with element attributes, hard masks). Once the walk is
// done the walker is the input model, from which a graph is built. It decides which objects
// take part, in which order, with which paint, inside which transparency group and under which
// clip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <ADT/Array.h>
#include <ADT/BoxTree.h>
#include <ADT/CurveApprox.h>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "input/Stack.h"
#include "model/superclass.h"

struct OBJ;
struct ATTR;
struct PAINTREF;
struct SGL;

namespace GeoMapper {
class TAttributeBase;
class TElementAttribute;
class TGroupAttribute;
class TSoftMaskAttribute;
class TFill;
class TGraph;
struct TGraphOptions;
namespace Input {
class TGraphicsObject;
}
}  // namespace GeoMapper

class QUOR2GMA_TWrapperStack;

// Objects whose box (the object box, else the tight box), scaled and rounded half away from
// zero, meets none of the tree's boxes are left out of a walk.
struct QUOR2GMA_TRegionFilter {
  double scale = 1000.0;
  ADT::TBoxTree tree;
  bool Passes(OBJ* object);
};

struct QUOR2GMA_TStackOptions {
  double precision = 1000.0;
  double tolerance = 2.0;
  std::uint8_t clipEnabled = 0;
  double clipBox[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
  OBJ* clipObject = nullptr;
  std::int32_t primarySelection = 0;
  std::int32_t secondarySelection = 0;
  const GeoMapper::TElementAttribute* primaryAttribute = nullptr;
  const GeoMapper::TElementAttribute* secondaryAttribute = nullptr;
  QUOR2GMA_TRegionFilter* regionFilter = nullptr;
  std::int32_t order = 1;
  std::uint8_t solidUsesSecondary = 0;
  std::uint8_t skipImages = 0;
  std::uint8_t skipTrapLayers = 0;
  std::uint8_t skipOverprint = 0;
  std::uint8_t skipBlends = 0;
  std::uint8_t expandDefinitionPaints = 0;
  std::uint8_t resolveAttributes = 1;
  std::uint8_t definitionPaintsOnly = 0;
  std::int32_t placedFileMode = 0;
  std::uint8_t blendGroups = 0;
  std::int32_t attributeSharing = 2;
  std::int32_t vignetteMode = 0;
  std::uint8_t ignoreTransparency = 0;
};

// Flattens a cubic (p[0] to p[3]) into the line callback (the start point is not emitted)
// within the tolerance; a curve and its reverse go through the same points.
void QUOR2GMA_FlattenCurve(const LWQ_FPoint p[4], void (*lineTo)(float x, float y, void* user), void* user,
                           float tolerance);

// A layer that holds trapping: tagged "traplayer" (with a value) with the trapping built-in's
// "trapbltin" tag on its chain of first children, or untagged with an explicit name starting
// with "durav layer" (any letter case); a layer tagged "richink" or "whiteunderprint" (with a
// value) never is. Tag names are compared without letter case.
bool QUOR2GMA_IsTrapLayer(OBJ* object);
inline bool IsTrapLayer(OBJ* object) { return QUOR2GMA_IsTrapLayer(object); }

// The attributes walkers keep, in the order they were appended (capacity 64, doubling); the
// list deletes every attribute in it. A walker that owns its list deletes it at its end; a
// borrowed list and its attributes stay with the one who lent it.
class QUOR2GMA_TAttributeList : public ADT::TDynArray<GeoMapper::TAttributeBase*> {
 public:
  QUOR2GMA_TAttributeList() : ADT::TDynArray<GeoMapper::TAttributeBase*>(64) {}
  ~QUOR2GMA_TAttributeList() override;
  QUOR2GMA_TAttributeList(const QUOR2GMA_TAttributeList&) = delete;
  QUOR2GMA_TAttributeList& operator=(const QUOR2GMA_TAttributeList&) = delete;
};

// A generated object and all its descendants take the source's selection state and mark.
void QUOR2GMA_CopySelection(OBJ* generated, OBJ* source);

class QUOR2GMA_TStack : public GeoMapper::Input::TStack {
 public:
  // Without a store the walker makes its own (not recording); without a matrix it starts from
  // the identity. Element attributes are shared through the attribute list: the walker's own
  // (ownList; deleted with the walker), a borrowed one, or none (no sharing; the walker then
  // deletes its attributes at its end).
  // A walker that owns a list when none is given, else borrows the given one.
  QUOR2GMA_TStack(const QUOR2GMA_TStackOptions& options, QUOR2GMA_TAttributeList* list, const LWQ_TMatrix* matrix,
                  CurveApprox::TApproxStore* store);
  QUOR2GMA_TStack(const QUOR2GMA_TStackOptions& options, bool ownList, QUOR2GMA_TAttributeList* list,
                  const LWQ_TMatrix* matrix, CurveApprox::TApproxStore* store);
  // As the first form, then the root is walked (WalkTop with groups, not generated).
  QUOR2GMA_TStack(OBJ* root, const QUOR2GMA_TStackOptions& options, QUOR2GMA_TAttributeList* list,
                  const LWQ_TMatrix* matrix, CurveApprox::TApproxStore* store);
  // The second form without a list to borrow.
  QUOR2GMA_TStack(const QUOR2GMA_TStackOptions& options, bool ownList, const LWQ_TMatrix* matrix,
                  CurveApprox::TApproxStore* store)
      : QUOR2GMA_TStack(options, ownList, nullptr, matrix, store) {}
  virtual ~QUOR2GMA_TStack();
  QUOR2GMA_TStack(const QUOR2GMA_TStack&) = delete;
  QUOR2GMA_TStack& operator=(const QUOR2GMA_TStack&) = delete;

  void WalkTop(OBJ* object, bool groups, bool generated);
  CurveApprox::TApproxStore& Store() { return *fStore; }
  // The element attributes of the attribute list (shared ones counted once).
  std::int32_t AttributeCount() const;
  // Attributes of every kind this walker holds: those it made and keeps outside a list, and
  // those of the list it owns.
  std::size_t OwnedAttributeCount() const {
    return fOwned.size() + (fOwnList != nullptr ? static_cast<std::size_t>(fOwnList->GetCount()) : 0);
  }
  // The walker whose geometry feed is running (the feed callbacks reach it through this), and
  // that feed's engine (null outside a feed) and matrix.
  static QUOR2GMA_TStack* CurrentWalker();
  ADT::TContourEngine* CurrentEngine() const { return fEngine; }
  const LWQ_TMatrix& CurrentMatrix() const { return fMatrix; }
  // The attribute list in use (owned or borrowed), or null.
  QUOR2GMA_TAttributeList* AttributeList() const { return fList; }
  // The walk's group states are balanced (every push popped).
  std::size_t GroupDepth() const { return fStates.size(); }
  bool IsSelected(OBJ* object, int pass) const;
  // The current clip box (xmin, xmax, ymin, ymax, kernel units), false when there is none.
  bool CurrentClipBox(double box[4]) const {
    std::copy(fClipBox, fClipBox + 4, box);
    return fHasClipBox;
  }
  // The graph-build options of this walker's maps: the graph build's defaults, with the limit
  // at the store's tolerance + 1 (and in force) when the store records; GraphOptions is the same.
  GeoMapper::TGraphOptions GraphParameters() const;
  GeoMapper::TGraphOptions GraphOptions() const;
  // An object selected for neither pass that carries a mask attribute was met.
  bool SawUnselectedMask() const { return fUnselectedMask; }

  // The walker's overridable operations, in the order of its table of virtual functions.
  // A walker of a definition object (artwork) with this walker's options but pass 1 selecting
  // everything, the given matrix, and this walker's store unless it owns its store.
  virtual std::unique_ptr<QUOR2GMA_TStack> NewSubStack(OBJ* definition, const LWQ_TMatrix& matrix);
  // The map of a walker's model, revised by the intersection engine when the store records.
  virtual std::unique_ptr<GeoMapper::TGraph> BuildGraph(QUOR2GMA_TStack& walker);
  // Destroy a walker or a graph this walker made and clear the pointer.
  virtual void DeleteStack(std::unique_ptr<QUOR2GMA_TStack>& walker);
  virtual void DeleteGraph(std::unique_ptr<GeoMapper::TGraph>& graph);

 protected:
  friend class QUOR2GMA_TWrapperStack;
  // The attributes of the model's elements, groups and soft masks; element and group attributes
  // get the current fill (of a vignette's sub-map whose regions are being walked) as their
  // opacity list. A group attribute carries the matrix its content is drawn under (a
  // reference's matrix for a definition's content; none for an ordinary group).
  virtual const GeoMapper::TGroupAttribute* NewGroupAttribute(const PAINTREF* paint, const LWQ_TMatrix* matrix,
                                                              OBJ* object, bool copy);
  virtual const GeoMapper::TSoftMaskAttribute* NewSoftMaskAttribute(const PAINTREF* paint);
  virtual const GeoMapper::TElementAttribute* NewElementAttribute(ATTR* attribute, bool copy);
  virtual void EndGroup() {}
  virtual bool AcceptObject(OBJ* /*object*/) { return true; }
  // Hooks that let a subclass keep the objects the walker generates for a source object and
  // reuse them: keep, look up, store (the walker hands the replacement over).
  virtual bool KeepReplacement(OBJ* /*source*/, ATTR* /*attribute*/) { return false; }
  virtual OBJ* FindReplacement(OBJ* /*source*/, ATTR* /*attribute*/) { return nullptr; }
  // By default nothing is kept: the replacement is deleted.
  virtual void StoreReplacement(OBJ* source, ATTR* attribute, OBJ* replacement);
  // A placed image as its outline: with continuous-tone data the outline of its first channel
  // carrying a copy of the attribute, walked as a generated replacement; otherwise (copydot and
  // other data) its hard mask when transparency matters for the paint, else its frame, painted
  // with the image's attribute.
  virtual void WalkImage(OBJ* image, ATTR* attribute, bool generated);
  // A text as the group of its glyph outlines, walked as a generated replacement; a box as the
  // contour object of its four corners.
  virtual void WalkText(OBJ* text, ATTR* attribute, bool generated);
  virtual void WalkBox(OBJ* box, ATTR* attribute, bool generated);
  // A reference: a placed file by the placed-file mode; a library definition's contour or
  // bitmap content painted with the reference's attribute; a plain definition's content (and a
  // library one's, for a reference without attributes) walked in a group of its own, both under
  // the reference's matrix.
  virtual void WalkReference(OBJ* reference, ATTR* attribute, bool generated);
  // Modes 2 and 3 load the placed file's contents; mode 2 walks vector contents as a plain
  // definition's, otherwise a contour or bitmap content is painted with the reference's
  // attribute; mode 3 with vector contents and every other mode make the reference's element
  // attribute (it enters the attribute list) and add no geometry.
  virtual void WalkPlacedFile(OBJ* reference, ATTR* attribute, bool generated);
  // A blend as its steps (the blend tools' step lists): the painted steps for the blend's first
  // attribute that is not a stroke paint, the stroked copies for its first stroke paint (the
  // painted steps when it has nothing else), each step with its attributes at its ratio, walked
  // as a generated group of the steps in reverse order.
  virtual void WalkBlend(OBJ* blend, ATTR* attribute, bool generated);
  // A bitmap object as the traced outline of its set pixels, painted with its fill.
  virtual void WalkBitmap(OBJ* bitmap, ATTR* attribute, bool generated) {
    WalkContourObject(bitmap, attribute, generated, nullptr);
  }
  // Library artwork as the soft-mask content of a target (the object's group or its element),
  // under the vignette's frame matrix.
  virtual void WalkMaskVignette(GeoMapper::Input::TGraphicsObject* target, const PAINTREF* paint, OBJ* artwork,
                                bool generated);
  // An object offered before it is walked: kind 1 a top object (WalkTop with groups), kind 2 a
  // container selected for pass 1 before its children, kind 3 a contour object's paint before
  // its path is made (with the matrix its geometry is placed by). True when it was taken
  // (walked here, or left out), false when the walk goes on as usual. Here only kind 2 is
  // taken: the tagged blend groups of more than 32 steps (flattened up to 260 steps or when the
  // steps nest, left out beyond), and with skipBlends, or skipOverprint and overprint-like steps
  // only, every tagged blend group.
  virtual bool OfferGroup(int kind, OBJ* object, ATTR* attribute, const LWQ_TMatrix& matrix, bool generated);
  // Whether an attribute of the object that resolves to an object of its own is walked as that
  // object (with resolveAttributes): contour objects and references are (a stroke the outline
  // path cannot draw walked as its filled outline, an adjusted dash as its pieces), and blends
  // as their expansion, whose steps lie as the renderer draws them, each over the earlier ones.
  // A subclass may decide otherwise; a blend it refuses keeps its own walk (WalkBlend).
  virtual bool AcceptResolvedAttribute(OBJ* /*object*/, ATTR* /*attribute*/) { return true; }

  // Walks an object generated for the source: kept (walked as not generated, then stored) when
  // KeepReplacement agrees, else walked as generated and deleted. The pointer is cleared.
  void WalkReplacement(OBJ* source, ATTR* attribute, OBJ*& replacement);
  // Kind 1 walks the object, kind 2 its children, in a map of their own (a wrapper sub-walker
  // whose attributes stand for this walker's); the regions of that map come back as paths, each
  // with the attribute stack of its fill recreated here.
  void Flatten(OBJ* object, bool generated, int kind);
  // Every bounded region of a sub-map whose fill covers something, as one path (outer contour
  // and holes, even-odd) carrying the recreated attribute tree.
  void AddRegions(const GeoMapper::TGraph& graph, const CurveApprox::TApproxStore& subStore);
  void AddAttributeTree(const void* component, GeoMapper::Input::TPath* path, bool front);
  // A plain sub-group whose hard mask is the area of the sub-map's regions of one fill; its state
  // is pushed, the caller pops it.
  void PushRegionGroup(const GeoMapper::TGraph& graph, const GeoMapper::TFill* fill,
                       const CurveApprox::TApproxStore& subStore);
  // A plain definition's content (or a placed file's vector contents) in a group with the
  // reference's group attribute (none without primaryAttribute's absence).
  // Callers save and restore the current matrix and the inside-definition flag.
  void WalkDefinitionContent(OBJ* reference, OBJ* content, bool generated);
  // A library definition's (or a placed file's) contour or bitmap content painted with the
  // reference's attribute under the reference's matrix; other contents add nothing.
  void PaintContent(OBJ* reference, OBJ* content, ATTR* attribute, bool generated);
  void WalkSteps(OBJ* blend, ATTR* attribute, SGL* steps);

 private:
  struct TGroupState {
    const GeoMapper::TAttributeBase* attribute;  // always null: a group's attribute is its group's
    double clipBox[4];
    GeoMapper::Input::TGroup* group;
    bool hasClipBox;
  };
  void WalkObject(OBJ* object, bool groups, bool generated);
  void WalkAttributes(OBJ* object, bool generated, bool makeGroup, const PAINTREF* paint,
                      const GeoMapper::TFill* fill = nullptr, OBJ* vignetteContents = nullptr);
  // Library opacity vignettes: true when the paint's artwork was handled (mode 1: the object
  // walked once per fill of the artwork's map, inside that fill's region group).
  bool WalkVignetteFills(OBJ* object, ATTR* attribute, bool generated, bool makeGroup, const PAINTREF* paint);
  // The library artwork of a paint's opacity vignette, or null.
  OBJ* VignetteArtwork(const PAINTREF* paint) const;
  // The outline of an image opacity vignette of the paint placed in the object (selected as the
  // object), when transparency matters for the paint; null otherwise. The caller deletes it.
  OBJ* ImageVignetteOutline(OBJ* object, const PAINTREF* paint) const;
  void AddPaintPath(OBJ* object, ATTR* attribute, bool generated, const GeoMapper::TFill* fill, OBJ* maskArtwork);
  void WalkChildren(OBJ* container, bool generated);
  void Dispatch(OBJ* object, ATTR* attribute, bool generated);
  // With a matrix the object's geometry is placed by it (then by the current matrix).
  void WalkContourObject(OBJ* object, ATTR* attribute, bool generated, const LWQ_TMatrix* matrix);
  void WalkPaint(OBJ* object, ATTR* attribute, bool generated);
  // A new element attribute for the kernel attribute (a copy with copy), with the fill as its
  // opacity list, shared with an equal one made before when the walker shares.
  const GeoMapper::TElementAttribute* MakeElementAttribute(ATTR* attribute, bool copy, const GeoMapper::TFill* fill);
  // A new sub-group with the attribute becomes current; its state is pushed.
  void PushAttributedGroup(const GeoMapper::TGroupAttribute* attribute);
  // The object's geometry for the pass (1 primary, 0 secondary) into a new path of the current
  // group with the element attribute: its closed contours, or with stroke parameters the outline
  // of its contours stroked; of a contour object only the contours the pass selects.
  GeoMapper::Input::TElement* StartPath(const GeoMapper::TElementAttribute* attribute, OBJ* object,
                                        ATTR* kernelAttribute, int pass);
  // As StartPath into a given path (a hard mask: every contour, kAllContours); the box of the
  // points fed (under the current matrix) narrows the clip box, or becomes it when there is none.
  void StartMaskPath(GeoMapper::Input::TPath& path, OBJ* object, ATTR* kernelAttribute, int pass);
  // The pass that feeds every contour of a contour object whatever the selection.
  static constexpr int kAllContours = -1;
  // The object's geometry into an engine (bitmap outline, stroke outline or closed contours,
  // through the current matrix), of a contour object the contours the pass selects; returns the
  // path's winding rule.
  // Nothing without a current path and engine (set by StartPath and StartMaskPath for the feed).
  std::int32_t FeedGeometry(OBJ* object, ATTR* kernelAttribute, int pass);
  // The path and engine of one feed, and the current walker, restored on every path.
  struct TFeedScope {
    TFeedScope(QUOR2GMA_TStack& s, GeoMapper::Input::TPath* path, ADT::TContourEngine* engine);
    ~TFeedScope();
    TFeedScope(const TFeedScope&) = delete;
    TFeedScope& operator=(const TFeedScope&) = delete;
    QUOR2GMA_TStack& stack;
    QUOR2GMA_TStack* walker;
    GeoMapper::Input::TPath* path;
    ADT::TContourEngine* engine;
  };
  // Whether the pass takes the contour of the contour object: every contour of an object the
  // pass selects as a whole, else those it selects one by one.
  bool SelectsContour(OBJ* object, OBJ* contour, int pass) const;
  // The closed contours of a clipping contour object into an engine, through the current matrix.
  void FeedClipObject(OBJ* object, ADT::TContourEngine& engine);
  // An input engine over this walker's store into the path, bounded by the clip box when there
  // is one.
  std::unique_ptr<CurveApprox::TInputEngine> NewInput(GeoMapper::Input::TPath& path);
  // The outline of the contours the pass selects stroked by the attribute's stroke, through the
  // kernel's stroke set-up (alignment, dash adjustment, width profile, the store's flatness).
  void FeedStroke(OBJ* object, ATTR* attribute, const struct STROKE& stroke, int pass);
  // One contour into the running stroke pipeline (points mapped back through the pen's inverse),
  // its cubics flattened for dashes with butt caps, closed or ended open.
  void StrokeContour(const struct STROKE& stroke, OBJ* contour, const LWQ_TMatrix& inverse);
  void FeedBitmap(OBJ* bitmap, ATTR* attribute);
  bool IsExcluded(OBJ* container) const;
  bool Rejects(OBJ* object) const { return fOptions.regionFilter != nullptr && !fOptions.regionFilter->Passes(object); }
  bool TransparencyApplies() const;
  bool SelectsChildren(OBJ* object, int pass) const;
  void PushGroupState();
  void PopGroupState();
  void PushMask(OBJ* object);
  void PushMasksOf(OBJ* object);
  void PopMasksOf(OBJ* object);
  // An object left out of the walk (rejected by the region filter, or its group dropped as
  // invisible) still clips as its mask attributes do: its masks are closed (forward order) or
  // opened (reverse order) as its own walk would have left them, so that the group states stay
  // balanced and the siblings after it are not clipped by it.
  void SkipMasksOf(OBJ* object);
  // The object, or one of its children, is selected for pass 1 or pass 0: its attributes are
  // walked, and its mask attributes open and close mask groups.
  bool SelectedForSomePass(OBJ* object) const {
    return IsSelected(object, 1) || IsSelected(object, 0) || SelectsChildren(object, 1) || SelectsChildren(object, 0);
  }
  // Calls f with the owner of each mask attribute of the object (or of its children), last to
  // first or first to last.
  template <class F>
  void ForMasksOf(OBJ* object, bool lastFirst, F f);
  // An element attribute this walker made, exchanged for an equal one of the list (then deleted)
  // by the sharing mode, else appended to the list; a group or soft-mask attribute is appended.
  // Without a list nothing changes.
  const GeoMapper::TElementAttribute* ShareAttribute(const GeoMapper::TElementAttribute* attribute);
  void ShareAttribute(const GeoMapper::TAttributeBase* attribute);
  void Init(bool ownList, QUOR2GMA_TAttributeList* list, const LWQ_TMatrix* matrix, CurveApprox::TApproxStore* store);
  void Keep(GeoMapper::TAttributeBase* attribute);

  QUOR2GMA_TStackOptions fOptions;
  LWQ_TMatrix fMatrix;
  CurveApprox::TApproxStore* fStore;
  std::unique_ptr<CurveApprox::TApproxStore> fOwnStore;
  bool fShare = false;                                             // an attribute list is in use
  std::unique_ptr<QUOR2GMA_TAttributeList> fOwnList;               // the list this walker owns
  QUOR2GMA_TAttributeList* fList = nullptr;                        // the list in use
  std::vector<std::unique_ptr<GeoMapper::TAttributeBase>> fOwned;  // made here, not in a list
  std::vector<TGroupState> fStates;
  GeoMapper::Input::TGroup* fGroup = nullptr;
  const GeoMapper::TFill* fFill = nullptr;  // the current fill of a vignette's sub-map
  OBJ* fTop = nullptr;
  bool fInsideDefinition = false;
  bool fInsideText = false;
  bool fUnselectedMask = false;
  GeoMapper::Input::TPath* fPath = nullptr;  // the path of the running feed
  ADT::TContourEngine* fEngine = nullptr;    // the engine of the running feed
  double fClipBox[4] = {0, 0, 0, 0};
  bool fHasClipBox = false;
};

// The sub-walker of a flattened sub-tree: its attributes wrap the ones its parent makes for the
// same paints (with the parent's current fill), so that the sub-map's regions can be brought
// back into the parent with the parent's attributes.
class QUOR2GMA_TWrapperStack : public QUOR2GMA_TStack {
 public:
  // Borrows the list when one is given, else owns one.
  QUOR2GMA_TWrapperStack(QUOR2GMA_TStack& parent, const QUOR2GMA_TStackOptions& options, QUOR2GMA_TAttributeList* list,
                         const LWQ_TMatrix* matrix, CurveApprox::TApproxStore* store, std::uint8_t transparencyOff = 0,
                         std::uint8_t compareWrapped = 1)
      : QUOR2GMA_TStack(options, list, matrix, store),
        fParent(parent),
        fTransparencyOff(transparencyOff),
        fCompareWrapped(compareWrapped) {}

 protected:
  const GeoMapper::TGroupAttribute* NewGroupAttribute(const PAINTREF* paint, const LWQ_TMatrix* matrix, OBJ* object,
                                                      bool copy) override;
  const GeoMapper::TSoftMaskAttribute* NewSoftMaskAttribute(const PAINTREF* paint) override;
  const GeoMapper::TElementAttribute* NewElementAttribute(ATTR* attribute, bool copy) override;
  void EndGroup() override { fParent.EndGroup(); }

 private:
  QUOR2GMA_TStack& fParent;
  std::uint8_t fTransparencyOff;
  std::uint8_t fCompareWrapped;
};
