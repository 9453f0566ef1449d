// The kernel object walker: a tree of kernel objects turned into a planar-map input model
// (groups with group attributes, paths with element attributes, hard masks). Once the walk is
// done the walker is the input model, from which a graph is built. It decides which objects
// take part, in which order, with which paint, inside which transparency group and under which
// clip.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ADT/CurveApprox.h>

#include "ZADaduBase/LWQGeometry.h"
#include "input/Stack.h"

struct OBJ;
struct ATTR;
struct PAINTREF;

namespace GeoMapper {
class TAttributeBase;
class TElementAttribute;
class TGroupAttribute;
}  // namespace GeoMapper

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
  void* regionFilter = nullptr;  // region filters are not built: objects are never filtered out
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

class QUOR2GMA_TStack : public GeoMapper::Input::TStack {
 public:
  // Without a store the walker makes its own (not recording); with ownList it keeps an
  // attribute list of its own (attributes are then shared and deleted with it).
  QUOR2GMA_TStack(const QUOR2GMA_TStackOptions& options, bool ownList, const LWQ_TMatrix* matrix,
                  CurveApprox::TApproxStore* store);
  virtual ~QUOR2GMA_TStack();
  QUOR2GMA_TStack(const QUOR2GMA_TStack&) = delete;
  QUOR2GMA_TStack& operator=(const QUOR2GMA_TStack&) = delete;

  void WalkTop(OBJ* object, bool groups, bool generated);
  CurveApprox::TApproxStore& Store() { return *fStore; }
  // Element attributes made (shared ones counted once).
  std::int32_t AttributeCount() const { return static_cast<std::int32_t>(fAttributes.size()); }
  // The walk's group states are balanced (every push popped).
  std::size_t GroupDepth() const { return fStates.size(); }
  bool IsSelected(OBJ* object, int pass) const;

 protected:
  virtual const GeoMapper::TGroupAttribute* NewGroupAttribute(const PAINTREF* paint, OBJ* object, bool copy);
  virtual const GeoMapper::TElementAttribute* NewElementAttribute(ATTR* attribute, bool copy);
  virtual void EndGroup() {}
  virtual bool AcceptObject(OBJ* /*object*/) { return true; }
  // A box as the contour object of its four corners; a text as the group of its glyph
  // outlines, walked as a generated replacement.
  virtual void WalkBox(OBJ* box, ATTR* attribute, bool generated);
  virtual void WalkText(OBJ* text, ATTR* attribute, bool generated);
  // Geometry feeds not built yet (they add nothing): placed images (their outlines come with the
  // renderer's image masks), references, blends and bitmaps (their tracing).
  virtual void WalkImage(OBJ* /*object*/, ATTR* /*attribute*/, bool /*generated*/) {}
  virtual void WalkReference(OBJ* /*object*/, ATTR* /*attribute*/, bool /*generated*/) {}
  virtual void WalkBlend(OBJ* /*object*/, ATTR* /*attribute*/, bool /*generated*/) {}
  virtual void WalkBitmap(OBJ* /*object*/, ATTR* /*attribute*/, bool /*generated*/) {}

 private:
  struct TGroupState {
    GeoMapper::Input::TGroup* group;
    double clipBox[4];
    bool hasClipBox;
  };
  void WalkObject(OBJ* object, bool groups, bool generated);
  void WalkAttributes(OBJ* object, bool generated, bool makeGroup, const PAINTREF* paint);
  void WalkChildren(OBJ* container, bool generated);
  void Dispatch(OBJ* object, ATTR* attribute, bool generated);
  void WalkContourObject(OBJ* object, ATTR* attribute, bool generated);
  void WalkPaint(OBJ* object, ATTR* attribute, bool generated);
  // The object's closed contours into a new path of the current group with the attribute.
  void StartPath(const GeoMapper::TElementAttribute* attribute, OBJ* object);
  bool IsExcluded(OBJ* container) const;
  bool TransparencyApplies() const;
  bool SelectsChildren(OBJ* object, int pass) const;
  void PushGroupState();
  void PopGroupState();
  void PushMask(OBJ* object);
  void PushMasksOf(OBJ* object);
  void PopMasksOf(OBJ* object);
  const GeoMapper::TElementAttribute* ShareAttribute(const GeoMapper::TElementAttribute* attribute);
  void Keep(GeoMapper::TAttributeBase* attribute);

  QUOR2GMA_TStackOptions fOptions;
  LWQ_TMatrix fMatrix;
  CurveApprox::TApproxStore* fStore;
  std::unique_ptr<CurveApprox::TApproxStore> fOwnStore;
  bool fShare;
  std::vector<std::unique_ptr<GeoMapper::TAttributeBase>> fOwned;  // every attribute made
  std::vector<const GeoMapper::TElementAttribute*> fAttributes;    // the shared element attributes
  std::vector<TGroupState> fStates;
  GeoMapper::Input::TGroup* fGroup = nullptr;
  OBJ* fTop = nullptr;
  bool fInsideDefinition = false;
  bool fInsideText = false;
  double fClipBox[4] = {0, 0, 0, 0};
  bool fHasClipBox = false;
};
