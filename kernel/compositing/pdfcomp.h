// The transparency compositor of the PDF model: 8-bit premultiplied colour planes on a stack of
// layers, painted span by span by the renderer's PDF-model front end.
//
// - Blend modes 0 to 19 (12 to 15 non-separable, 16 to 19 Normal) in three integer forms: two
//   opaque bytes, four premultiplied bytes and a colorant the source does not carry; each in an
//   additive and a subtractive (ink-value) form. A product of two bytes is (x·y + 127) / 255.
// - A compose environment supplies the memory, the conversions between colour families (Gray,
//   RGB, CMYK, none and derived kinds) and the non-separable blends.
// - Sources (constant colours, planar and indexed images, popped groups) and masks (one byte
//   plane, indexed or constant) are read per pixel in layer coordinates.
// - Layers: the root over the caller's buffers, independent isolated layers and groups; a layer
//   that has seen no painting stays one constant pixel.
// - The C-callable stack (`Compo_StackNew` ... `Compo_ComposeSpan`) over all of it.
//
// Every plane is taken through the environment's allocation hook (or the C heap); a failed
// allocation inside the compositor throws std::bad_alloc, which the stack calls turn into kernel
// error 4197 (module pdfcomp). The stack calls take an empty handle, a pop of the bottom node
// and a blend mode outside 0 to 19 (taken as Normal) without harm. One thread; the blend tables
// are filled once per process on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// ---------------------------------------------------------------- blend modes

enum : int {
  COMPO_MODE_NORMAL = 0,
  COMPO_MODE_MULTIPLY = 1,
  COMPO_MODE_SCREEN = 2,
  COMPO_MODE_OVERLAY = 3,
  COMPO_MODE_DARKEN = 4,
  COMPO_MODE_LIGHTEN = 5,
  COMPO_MODE_COLORDODGE = 6,
  COMPO_MODE_COLORBURN = 7,
  COMPO_MODE_HARDLIGHT = 8,
  COMPO_MODE_SOFTLIGHT = 9,
  COMPO_MODE_DIFFERENCE = 10,
  COMPO_MODE_EXCLUSION = 11,
  COMPO_MODE_HUE = 12,
  COMPO_MODE_SATURATION = 13,
  COMPO_MODE_COLOR = 14,
  COMPO_MODE_LUMINOSITY = 15,
  COMPO_MODE_COUNT = 20
};

// v / 255 for v below 65535, without a division.
inline std::uint32_t Compo_Div255(std::uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }
// mul: the rounded product (x·y + 127) / 255 of two bytes; exact for 0 and 255 (255 gives the
// other operand), so no branch is needed for them.
inline std::uint32_t Compo_Mul(std::uint32_t x, std::uint32_t y) { return Compo_Div255(x * y + 127); }
// scr: the union x + y − x·y of two bytes, (65152 − (255 − x)·(255 − y)) / 255; exact for 0
// (the other operand) and 255 (255).
inline std::uint32_t Compo_Scr(std::uint32_t x, std::uint32_t y) { return Compo_Div255(65152 - (255 - x) * (255 - y)); }
// a·b·c / d rounded, exact when a, b or c equals d.
std::uint32_t Compo_MulDiv(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);

// Table entries: byte form (backdrop, source), premultiplied form (backdrop alpha, source alpha,
// backdrop colour, source colour; the result in units of 1/255) and absent form (range maximum,
// backdrop value). Index: mode · 2 + additive.
using Compo_TBlendByte = std::uint32_t (*)(std::uint32_t b, std::uint32_t s);
using Compo_TBlendPremul = std::uint32_t (*)(std::uint32_t ab, std::uint32_t as, std::uint32_t cb, std::uint32_t cs);
using Compo_TBlendAbsent = std::uint32_t (*)(std::uint32_t m, std::uint32_t b);
extern Compo_TBlendByte compo_blend_byte[40];
extern Compo_TBlendPremul compo_blend_premul[40];
extern Compo_TBlendAbsent compo_blend_absent[40];
// Fills the three tables (once; later calls do nothing).
void Compo_FillBlendTables();
bool Compo_BlendTablesFilled();

// ---------------------------------------------------------------- compose environment

enum : std::int32_t {
  COMPO_KIND_NONE = 0,
  COMPO_KIND_GRAY = 1,
  COMPO_KIND_CMYK = 2,
  COMPO_KIND_RGB = 3,
  COMPO_KIND_BLEND = 4
};

class Compo_TComposeEnvironment;

struct Compo_TColorFamily {
  Compo_TColorFamily(Compo_TComposeEnvironment* environment, std::int32_t count, std::int32_t kind,
                     std::uint8_t builtIn, std::uint8_t additive)
      : environment(environment), count(count), kind(kind), builtIn(builtIn), additive(additive) {}
  Compo_TComposeEnvironment* environment;
  std::int32_t count;  // process colorants
  std::int32_t kind;
  std::uint8_t builtIn;
  std::uint8_t additive;
};
// The same record, or the same environment and kind.
bool Compo_SameFamily(const Compo_TColorFamily* a, const Compo_TColorFamily* b);

// The channel map of a buffer: per channel its colorant number in the family (0 to count − 1
// process, larger extra, negative none) and optionally the attribute written for the channel
// when a source has no attribute plane.
class Compo_TColorSpace {
 public:
  Compo_TColorSpace(const Compo_TColorFamily* family, std::int32_t n, const std::int32_t* map = nullptr,
                    const std::uint32_t* attributes = nullptr);
  // The default space of a family: its process colorants in order.
  explicit Compo_TColorSpace(const Compo_TColorFamily* family, const std::uint32_t* attributes = nullptr);
  // A copy, with replacement attributes when given.
  Compo_TColorSpace(const Compo_TColorSpace& other, const std::uint32_t* attributes = nullptr);
  Compo_TColorSpace& operator=(const Compo_TColorSpace&) = default;

  const Compo_TColorFamily* Family() const { return family_; }
  std::int32_t Count() const { return n_; }
  std::int32_t ColorantOf(std::int32_t i) const { return map_[std::size_t(i)]; }
  bool HasAttributes() const { return !attributes_.empty(); }
  std::uint32_t AttributeOf(std::int32_t i) const { return attributes_.empty() ? 0 : attributes_[std::size_t(i)]; }

  bool IsProcess(std::int32_t i) const;
  bool HasExtra() const;
  // The first channel of this space carrying the colorant of channel i of other; −1 when none.
  std::int32_t ChannelOf(const Compo_TColorSpace& other, std::int32_t i) const;
  std::int32_t IndexOf(std::int32_t colorant) const;

 private:
  const Compo_TColorFamily* family_;
  std::int32_t n_;
  std::vector<std::int32_t> map_;
  std::vector<std::uint32_t> attributes_;
};

// Planes: one pointer per process colorant of the family (null: the plane is missing), each
// holding count values premultiplied by the alpha plane (255 everywhere when it is absent).
using Compo_TConvert = bool (*)(const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                                std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                                const std::uint8_t* alpha, std::int32_t count);
using Compo_TNonSeparable = bool (*)(const Compo_TColorFamily* family, int mode, std::uint8_t* const* backdrop,
                                     const std::uint8_t* const* source, std::int32_t count);

class Compo_TComposeEnvironment {
 public:
  Compo_TComposeEnvironment();
  virtual ~Compo_TComposeEnvironment();
  Compo_TComposeEnvironment(const Compo_TComposeEnvironment&) = delete;
  Compo_TComposeEnvironment& operator=(const Compo_TComposeEnvironment&) = delete;

  // Modes 12 to 15 per pixel; the backdrop planes receive the result (unchanged when nobody
  // can compute it).
  virtual void BlendNonSeparable(const Compo_TColorFamily* family, int mode, std::uint8_t* const* backdrop,
                                 const std::uint8_t* const* source, std::int32_t count);
  // On failure every destination plane is set to 0.
  virtual bool Convert(const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                       std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                       const std::uint8_t* alpha, std::int32_t count);
  // Every channel of the source space into the family's process planes; the base sets them to 0.
  virtual void ConvertAllColorants(const Compo_TColorFamily* destination, const Compo_TColorSpace* source,
                                   std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                                   const std::uint8_t* alpha, std::int32_t count);

  // Kinds 0 to 4 (null for others), created on first call.
  const Compo_TColorFamily* GetFamily(std::int32_t kind);
  // The default spaces of kinds 0 to 3 (null for others).
  const Compo_TColorSpace* GetSpace(std::int32_t kind);
  // The table entry (kinds below 5), else the general conversion hook; false when neither converts.
  bool ConvertTable(const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                    std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                    const std::uint8_t* alpha, std::int32_t count);

  // A block of size bytes through the allocation hook or the C heap; std::bad_alloc when none.
  void* Allocate(std::size_t size);
  void* AllocateZeroed(std::size_t size);
  void Release(void* block, std::size_t size);

  void* (*allocationHook)(std::size_t size) = nullptr;
  void (*releaseHook)(void* block, std::size_t size) = nullptr;
  Compo_TConvert conversionHook = nullptr;
  Compo_TNonSeparable nonSeparableHook = nullptr;
  Compo_TConvert conversionTable[5][5] = {};  // [destination kind][source kind]
  Compo_TNonSeparable nonSeparableTable[5] = {};

 private:
  std::unique_ptr<Compo_TColorFamily> families_[5];
  std::unique_ptr<Compo_TColorSpace> spaces_[4];
};

// The non-separable solve on three planes (weights 0.30, 0.59, 0.11): luminosity, hue and
// saturation each from the source when asked, else from the backdrop; the backdrop receives
// the result.
void Compo_SolveNonSeparable(std::uint8_t* const* backdrop, const std::uint8_t* const* source, std::int32_t count,
                             int luminosityFromSource, int hueFromSource, int saturationFromSource);

// ---------------------------------------------------------------- sources and masks

struct Compo_TSource {
  Compo_TSource() = default;
  ~Compo_TSource();
  Compo_TSource(const Compo_TSource&) = delete;
  Compo_TSource& operator=(const Compo_TSource&) = delete;

  // Re-initialisers (each first releases what the source owns).
  void InitConstant(const std::uint8_t* colour, std::int32_t stride, const Compo_TColorSpace& space,
                    const std::uint8_t* alpha, const std::uint8_t* shape);
  void InitPlanar(const std::uint8_t* const* planes, const Compo_TColorSpace& space, std::int32_t firstRow,
                  std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn, std::int32_t shift,
                  const std::uint8_t* alpha, const std::uint8_t* shape);
  void InitIndexed(const std::uint8_t* map8, const std::uint16_t* map16, std::int32_t firstRow, std::int32_t endRow,
                   std::int32_t firstColumn, std::int32_t endColumn, std::int32_t shift, const std::uint8_t* table,
                   const Compo_TColorSpace& space, std::int32_t tableSize, const std::uint8_t* alphaTable,
                   const std::uint8_t* shapeTable);
  void Release();

  bool IsConstant() const { return constant; }
  bool IsPlain() const { return !constant && !map8 && !map16 && shift == 0; }
  bool HasAlphaPlane() const { return alpha != nullptr; }
  bool AlphaIsShape() const { return alpha == shape; }
  bool HasShapePlane() const { return shape != nullptr; }

  // Per-pixel reads in layer coordinates.
  std::uint8_t Colour(std::int32_t c, std::int32_t row, std::int32_t column);
  std::uint8_t Alpha(std::int32_t row, std::int32_t column);
  std::uint8_t Shape(std::int32_t row, std::int32_t column);
  // The same reads for the width pixels of a row from column x0 on, into out (one pass
  // along the row instead of a call per pixel).
  void ColourRow(std::int32_t c, std::int32_t row, std::int32_t x0, std::int32_t width, std::uint8_t* out);
  void AlphaRow(std::int32_t row, std::int32_t x0, std::int32_t width, std::uint8_t* out);
  void ShapeRow(std::int32_t row, std::int32_t x0, std::int32_t width, std::uint8_t* out);
  std::uint8_t DividedColour(std::int32_t c, std::int32_t row, std::int32_t column);
  std::uint8_t ChannelAttribute(std::int32_t c, std::int32_t row, std::int32_t column);
  std::uint8_t ObjectAttribute(std::int32_t row, std::int32_t column);
  // Row pointers of a plain source for columns x0.. of row (inside its bounds); null otherwise.
  const std::uint8_t* ColourRun(std::int32_t c, std::int32_t row, std::int32_t x0) const;
  const std::uint8_t* AlphaRun(std::int32_t row, std::int32_t x0) const;
  const std::uint8_t* ShapeRun(std::int32_t row, std::int32_t x0) const;

  Compo_TColorSpace* space = nullptr;  // owned
  Compo_TComposeEnvironment* environment = nullptr;
  std::int32_t firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  std::int32_t count = 0;  // pixels, or table entries
  std::int32_t shift = 0;
  const std::uint8_t* map8 = nullptr;
  const std::uint16_t* map16 = nullptr;
  const std::uint8_t* colour = nullptr;     // channel c at c · stride (when the planes are one block)
  std::vector<const std::uint8_t*> planes;  // channel c's samples (null: reads 0)
  const std::uint8_t* alpha = nullptr;
  const std::uint8_t* shape = nullptr;
  const std::uint8_t* channelAttributes = nullptr;  // channel c at c · stride
  const std::uint8_t* objectAttributes = nullptr;
  std::int32_t stride = 0;
  bool constant = false;
  // A source converted into another family from colorants that are all extra (spots): its
  // process channels are the conversion's "no colour", not painted colour, so an overprinting
  // paint leaves the layer's process channels as they are.
  bool processConverted = false;
  bool ownsMap = false, ownsColour = false, ownsAlpha = false, ownsShape = false, ownsChannelAttributes = false,
       ownsObjectAttributes = false;
  std::size_t mapBytes = 0, colourBytes = 0;
  // Cursor: the last position read and its offset into the data.
  std::int32_t cursorRow = -1, cursorColumn = 0;
  std::int64_t cursorIndex = -1;
  // Inline stores of a constant source made from a constant group.
  std::uint8_t inlineColour = 0, inlineAlpha = 0, inlineShape = 0, inlineChannelAttribute = 0,
               inlineObjectAttribute = 0;

  // The data offset of a layer position: −1 outside the bounds of a plain source.
  std::int64_t IndexAt(std::int32_t row, std::int32_t column);
  // The channel planes from colour and stride.
  void PlanesFromBlock();
};

struct Compo_TMask {
  Compo_TMask() = default;
  ~Compo_TMask();
  Compo_TMask(const Compo_TMask&) = delete;
  Compo_TMask& operator=(const Compo_TMask&) = delete;
  void InitPlane(const std::uint8_t* plane, std::int32_t firstRow, std::int32_t endRow, std::int32_t firstColumn,
                 std::int32_t endColumn, std::int32_t shift);
  void InitIndexed(const std::uint8_t* map, std::int32_t firstRow, std::int32_t endRow, std::int32_t firstColumn,
                   std::int32_t endColumn, std::int32_t shift, const std::uint8_t* table, std::int32_t tableSize);
  void Release();
  std::uint8_t Value(std::int32_t row, std::int32_t column);
  bool IsConstant() const { return constant; }
  // A plain plane's run for columns x0.. of row inside its bounds; null otherwise.
  const std::uint8_t* Run(std::int32_t row, std::int32_t x0) const;

  Compo_TComposeEnvironment* environment = nullptr;
  std::int32_t firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  std::int32_t count = 0;
  std::int32_t shift = 0;
  const std::uint8_t* map8 = nullptr;
  const std::uint16_t* map16 = nullptr;
  const std::uint8_t* values = nullptr;
  bool eightBit = true;
  bool constant = true;
  std::uint8_t constantValue = 0;
  bool ownsMap = false, ownsValues = false;
  std::int32_t cursorRow = -1, cursorColumn = 0;
  std::uint8_t cursorValue = 0;
};

// ---------------------------------------------------------------- layers

struct Compo_TLayer {
  Compo_TLayer(const Compo_TColorSpace& space) : space(space) {}
  ~Compo_TLayer();
  Compo_TLayer(const Compo_TLayer&) = delete;
  Compo_TLayer& operator=(const Compo_TLayer&) = delete;
  Compo_TComposeEnvironment* Environment() const { return space.Family()->environment; }
  std::int64_t Area() const { return std::int64_t(endRow - firstRow) * (endColumn - firstColumn); }
  // Offset of a pixel in the planes (0 for a constant layer).
  std::int64_t Offset(std::int32_t row, std::int32_t column) const {
    return constant ? 0 : std::int64_t(row - firstRow) * (endColumn - firstColumn) + (column - firstColumn);
  }
  std::int64_t PlaneSize() const { return constant ? 1 : Area(); }

  Compo_TColorSpace space;
  Compo_TLayer* parent = nullptr;
  Compo_TLayer* backdrop = nullptr;
  Compo_TSource* source = nullptr;
  bool ownsSource = false;
  Compo_TMask* shapeMask = nullptr;
  Compo_TMask* opacityMask = nullptr;
  std::int32_t shapeConstant = 255, opacityConstant = 255, combinedConstant = 255;
  bool shapeTrivial = true, opacityTrivial = true, allTrivial = true;
  bool knockout = false, isolated = true;
  std::int32_t blendMode = 0;
  std::int32_t overprint = 0;
  std::int32_t firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  std::uint8_t* colour = nullptr;         // channel c at c · PlaneSize()
  std::uint8_t* backdropAlpha = nullptr;  // backdrop-inclusive alpha; null: 255
  std::uint8_t* alpha = nullptr;          // group alpha; null: 255
  std::uint8_t* shape = nullptr;          // group shape; null: none kept
  std::uint8_t* channelAttributes = nullptr;
  std::uint8_t* objectAttributes = nullptr;
  bool ownsColour = false, ownsBackdropAlpha = false, ownsAlpha = false, ownsShape = false,
       ownsChannelAttributes = false, ownsObjectAttributes = false;
  bool includesBackdrop = true;
  bool convertAll = false;
  bool constant = false;
  // Inline stores of a constant layer: alpha, backdrop-inclusive alpha, shape, object attribute
  // (colour and channel attributes are one byte per channel, allocated).
  std::uint8_t inlineAlpha = 0, inlineBackdropAlpha = 0, inlineShape = 0, inlineObjectAttribute = 0;
};

// Creation (planes through the environment; std::bad_alloc when it has none to give).
Compo_TLayer* Compo_NewRootLayer(std::uint8_t* colour, const Compo_TColorSpace& space, std::int32_t firstRow,
                                 std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn, bool knockout,
                                 std::uint8_t* alpha, std::uint8_t* shape, bool convertAll,
                                 std::uint8_t* channelAttributes, std::uint8_t* objectAttributes);
Compo_TLayer* Compo_NewIndependentLayer(const Compo_TColorSpace& space, std::int32_t firstRow, std::int32_t endRow,
                                        std::int32_t firstColumn, std::int32_t endColumn, bool knockout,
                                        bool convertAll, bool withChannelAttributes, bool withObjectAttribute);
Compo_TLayer* Compo_NewGroupLayer(Compo_TLayer* parent, std::int32_t firstRow, std::int32_t endRow,
                                  std::int32_t firstColumn, std::int32_t endColumn, bool knockout, bool isolated,
                                  bool withChannelAttributes, bool withObjectAttribute);
void Compo_DeleteLayer(Compo_TLayer* layer);

// Paint state of a layer.
void Compo_LayerResetPaint(Compo_TLayer* layer);
void Compo_LayerSetOpacity(Compo_TLayer* layer, std::int32_t value);
void Compo_LayerSetOpacityMask(Compo_TLayer* layer, Compo_TMask* mask);
void Compo_LayerSetShape(Compo_TLayer* layer, std::int32_t value);
void Compo_LayerSetShapeMask(Compo_TLayer* layer, Compo_TMask* mask);
void Compo_LayerSetSource(Compo_TLayer* layer, Compo_TSource* source);
// Expands a constant layer into full planes.
void Compo_LayerExpand(Compo_TLayer* layer);
// Subtracts the backdrop from a non-isolated group (once).
void Compo_LayerRemoveBackdrop(Compo_TLayer* layer);
// Re-initialises source from a finished group (backdrop removed, planes handed over or copied).
void Compo_SourceFromLayer(Compo_TSource* source, Compo_TLayer* layer);
// A new source in the layer's space with the colour of source converted (owned by the caller).
Compo_TSource* Compo_ConvertSource(Compo_TLayer* layer, Compo_TSource* source, bool allColorants);

// The compose operation over a rectangle of the layer (clipped to its bounds).
void Compo_ComposeRect(Compo_TLayer* layer, std::int32_t firstRow, std::int32_t endRow, std::int32_t firstColumn,
                       std::int32_t endColumn);
// The same for one row's span when it only sets bytes (a flat source in Normal mode onto a layer
// of trivial pixels without attribute planes); false, having done nothing, in every other case.
bool Compo_ComposeFlatSpan(Compo_TLayer* layer, std::int32_t row, std::int32_t firstColumn, std::int32_t endColumn);

// ---------------------------------------------------------------- the stack

struct Compo_TLayerNode {
  Compo_TSource* source = nullptr;
  Compo_TMask* opacityMask = nullptr;
  Compo_TMask* shapeMask = nullptr;
  Compo_TLayer* layer = nullptr;
  Compo_TLayerNode* next = nullptr;
};
using Compo_TStack = Compo_TLayerNode*;

void Compo_StackNew(Compo_TStack* handle, std::uint8_t* colour, const Compo_TColorSpace* space, std::int32_t firstRow,
                    std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn, int knockout,
                    std::uint8_t* alpha, std::uint8_t* shape, int convertAll, std::uint8_t* channelAttributes,
                    std::uint8_t* objectAttributes);
void Compo_StackFree(Compo_TStack* handle);
void Compo_PushGroup(Compo_TStack* handle, std::int32_t firstRow, std::int32_t endRow, std::int32_t firstColumn,
                     std::int32_t endColumn, int knockout, int isolated);
void Compo_PushLayer(Compo_TStack* handle, const Compo_TColorSpace* space, std::int32_t firstRow, std::int32_t endRow,
                     std::int32_t firstColumn, std::int32_t endColumn, int knockout, int convertAll);
void Compo_PopGroup(Compo_TStack* handle);
void Compo_ResetPaint(Compo_TStack* handle);
void Compo_SetBlendMode(Compo_TStack* handle, int mode);
void Compo_SetOverprint(Compo_TStack* handle, int flag);
void Compo_SetOpacity(Compo_TStack* handle, int value);
void Compo_SetShape(Compo_TStack* handle, int value);
void Compo_ClearOpacity(Compo_TStack* handle);
void Compo_ClearShape(Compo_TStack* handle);
void Compo_SetOpacityMask(Compo_TStack* handle, const std::uint8_t* plane, std::int32_t firstRow, std::int32_t endRow,
                          std::int32_t firstColumn, std::int32_t endColumn, std::int32_t shift);
void Compo_SetOpacityMaskIndexed(Compo_TStack* handle, const std::uint8_t* map, std::int32_t firstRow,
                                 std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                 std::int32_t shift, const std::uint8_t* table, std::int32_t tableSize);
void Compo_SetShapeMask(Compo_TStack* handle, const std::uint8_t* plane, std::int32_t firstRow, std::int32_t endRow,
                        std::int32_t firstColumn, std::int32_t endColumn, std::int32_t shift);
void Compo_SetShapeMaskIndexed(Compo_TStack* handle, const std::uint8_t* map, std::int32_t firstRow,
                               std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                               std::int32_t shift, const std::uint8_t* table, std::int32_t tableSize);
void Compo_SetSourceColor(Compo_TStack* handle, const std::uint8_t* colour, const Compo_TColorSpace* space,
                          std::int32_t stride, const std::uint8_t* alpha, const std::uint8_t* shape);
void Compo_SetSourceImage(Compo_TStack* handle, const std::uint8_t* const* planes, const Compo_TColorSpace* space,
                          std::int32_t firstRow, std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                          std::int32_t shift, const std::uint8_t* alpha, const std::uint8_t* shape);
void Compo_SetSourceIndexed(Compo_TStack* handle, const std::uint8_t* map, std::int32_t firstRow, std::int32_t endRow,
                            std::int32_t firstColumn, std::int32_t endColumn, std::int32_t shift,
                            const std::uint8_t* table, const Compo_TColorSpace* space, std::int32_t tableSize,
                            const std::uint8_t* alphaTable, const std::uint8_t* shapeTable);
void Compo_SetSourceIndexed16(Compo_TStack* handle, const std::uint16_t* map, std::int32_t firstRow,
                              std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn, std::int32_t shift,
                              const std::uint8_t* table, const Compo_TColorSpace* space, std::int32_t tableSize,
                              const std::uint8_t* alphaTable, const std::uint8_t* shapeTable);
void Compo_ComposeAll(Compo_TStack* handle);
void Compo_ComposeSpan(Compo_TStack* handle, std::int32_t row, std::int32_t firstColumn, std::int32_t endColumn);
int Compo_IsKnockout(Compo_TStack* handle);

// ---------------------------------------------------------------- other names

// The multi-ink compositor's names for the stack: an ink set is a colour space whose colorant
// map holds separation numbers and whose channel attributes hold the separation flags; the
// second planes and second alpha plane of a stack are its channel- and object-attribute
// buffers; a stack of these names is a handle made by COMPOENV_new and freed by COMPOENV_delete.
using Compo_TInkSet = Compo_TColorSpace;
inline Compo_TInkSet* Compo_NewInkSet(const Compo_TColorFamily* space, std::int32_t count, const std::int32_t* numbers,
                                      const std::int32_t* flags) {
  std::vector<std::uint32_t> attributes;
  if (flags) attributes.assign(flags, flags + (count > 0 ? count : 0));
  return new Compo_TInkSet(space, count, numbers, flags ? attributes.data() : nullptr);
}
inline Compo_TInkSet* Compo_CopyInkSet(const Compo_TInkSet* inks) { return inks ? new Compo_TInkSet(*inks) : nullptr; }
inline void Compo_DeleteInkSet(Compo_TInkSet* inks) { delete inks; }

inline Compo_TStack* COMPOENV_new(std::uint8_t* planes, const Compo_TInkSet* inks, std::int32_t firstRow,
                                  std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn, int knockout,
                                  std::uint8_t* alpha, std::uint8_t* shape, int inkMapping, std::uint8_t* secondPlanes,
                                  std::uint8_t* secondAlpha) {
  auto* handle = new Compo_TStack(nullptr);
  Compo_StackNew(handle, planes, inks, firstRow, endRow, firstColumn, endColumn, knockout, alpha, shape, inkMapping,
                 secondPlanes, secondAlpha);
  return handle;
}
inline void COMPOENV_delete(Compo_TStack* stack) {
  Compo_StackFree(stack);
  delete stack;
}
inline void COMPOENV_begin_group(Compo_TStack* stack, std::int32_t firstRow, std::int32_t endRow,
                                 std::int32_t firstColumn, std::int32_t endColumn, int knockout, int isolated) {
  Compo_PushGroup(stack, firstRow, endRow, firstColumn, endColumn, knockout, isolated);
}
inline void COMPOENV_begin_ink_group(Compo_TStack* stack, const Compo_TInkSet* inks, std::int32_t firstRow,
                                     std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                     int knockout, int inkMapping) {
  Compo_PushLayer(stack, inks, firstRow, endRow, firstColumn, endColumn, knockout, inkMapping);
}
inline void COMPOENV_end_group(Compo_TStack* stack) { Compo_PopGroup(stack); }
inline void COMPOENV_reset(Compo_TStack* stack) { Compo_ResetPaint(stack); }
inline void COMPOENV_set_blend_mode(Compo_TStack* stack, int mode) { Compo_SetBlendMode(stack, mode); }
inline void COMPOENV_set_overprint(Compo_TStack* stack, int flag) { Compo_SetOverprint(stack, flag); }
inline void COMPOENV_set_opacity(Compo_TStack* stack, int value) { Compo_SetOpacity(stack, value); }
inline void COMPOENV_set_shape(Compo_TStack* stack, int value) { Compo_SetShape(stack, value); }
inline void COMPOENV_clear_opacity(Compo_TStack* stack) { Compo_ClearOpacity(stack); }
inline void COMPOENV_clear_shape(Compo_TStack* stack) { Compo_ClearShape(stack); }
inline void COMPOENV_compose(Compo_TStack* stack, std::int32_t row, std::int32_t firstColumn, std::int32_t endColumn) {
  Compo_ComposeSpan(stack, row, firstColumn, endColumn);
}
inline void COMPOENV_fill(Compo_TStack* stack) { Compo_ComposeAll(stack); }
inline int COMPOENV_is_knockout(Compo_TStack* stack) { return Compo_IsKnockout(stack); }
inline void COMPOENV_set_colour(Compo_TStack* stack, const std::uint8_t* first, const Compo_TInkSet* inks,
                                std::int32_t distance, const std::uint8_t* opacity, const std::uint8_t* shape) {
  Compo_SetSourceColor(stack, first, inks, distance, opacity, shape);
}
// Pixel data: the planes one after the other, each (end row − first row) × (end column − first
// column) values; the level is the resolution shift.
inline void COMPOENV_set_image(Compo_TStack* stack, const std::uint8_t* pixels, const Compo_TInkSet* inks,
                               std::int32_t firstRow, std::int32_t endRow, std::int32_t firstColumn,
                               std::int32_t endColumn, std::int32_t level, const std::uint8_t* opacity,
                               const std::uint8_t* shape) {
  if (!inks) return;
  const std::int64_t area = std::int64_t(endRow - firstRow) * (endColumn - firstColumn);
  std::vector<const std::uint8_t*> planes(std::size_t(inks->Count() > 0 ? inks->Count() : 1), nullptr);
  if (pixels && area > 0)
    for (std::int32_t c = 0; c < inks->Count(); ++c) planes[std::size_t(c)] = pixels + c * area;
  Compo_SetSourceImage(stack, planes.data(), inks, firstRow, endRow, firstColumn, endColumn, level, opacity, shape);
}
inline void COMPOENV_set_index8(Compo_TStack* stack, const std::uint8_t* indexes, std::int32_t firstRow,
                                std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                std::int32_t level, const std::uint8_t* table, const Compo_TInkSet* inks,
                                std::int32_t entries, const std::uint8_t* opacity, const std::uint8_t* shape) {
  Compo_SetSourceIndexed(stack, indexes, firstRow, endRow, firstColumn, endColumn, level, table, inks, entries, opacity,
                         shape);
}
inline void COMPOENV_set_index16(Compo_TStack* stack, const std::uint16_t* indexes, std::int32_t firstRow,
                                 std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                 std::int32_t level, const std::uint8_t* table, const Compo_TInkSet* inks,
                                 std::int32_t entries, const std::uint8_t* opacity, const std::uint8_t* shape) {
  Compo_SetSourceIndexed16(stack, indexes, firstRow, endRow, firstColumn, endColumn, level, table, inks, entries,
                           opacity, shape);
}
// With a transfer table: an indexed mask; without one: a plane mask.
inline void COMPOENV_set_opacity_mask(Compo_TStack* stack, const std::uint8_t* data, std::int32_t firstRow,
                                      std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                      std::int32_t level, const std::uint8_t* table, std::int32_t length) {
  Compo_SetOpacityMaskIndexed(stack, data, firstRow, endRow, firstColumn, endColumn, level, table, length);
}
inline void COMPOENV_set_opacity_mask(Compo_TStack* stack, const std::uint8_t* data, std::int32_t firstRow,
                                      std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                      std::int32_t level) {
  Compo_SetOpacityMask(stack, data, firstRow, endRow, firstColumn, endColumn, level);
}
inline void COMPOENV_set_shape_mask(Compo_TStack* stack, const std::uint8_t* data, std::int32_t firstRow,
                                    std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                    std::int32_t level, const std::uint8_t* table, std::int32_t length) {
  Compo_SetShapeMaskIndexed(stack, data, firstRow, endRow, firstColumn, endColumn, level, table, length);
}
inline void COMPOENV_set_shape_mask(Compo_TStack* stack, const std::uint8_t* data, std::int32_t firstRow,
                                    std::int32_t endRow, std::int32_t firstColumn, std::int32_t endColumn,
                                    std::int32_t level) {
  Compo_SetShapeMask(stack, data, firstRow, endRow, firstColumn, endColumn, level);
}

// ---------------------------------------------------------------- the renderer's compositor

// The multi-ink transparency compositor (compositor type 5): the adapter between the
// renderer's paint calls and span protocol and one stack over a bound plane buffer. At most one
// composition is current; a 16-deep save stack holds whole compositions (4198, module pdfcomp).
// Rows arrive through the row function, spans compose the current source over one row; 8-bit
// coverage blocks are not painted. Spans while nothing is bound do nothing.
struct PBUF;
struct LWQ_TBitmap;

// A flat-colour table: entries × planes values stored plane after plane (the value of ink k
// for entry i at k · entries + i) and an optional alpha byte per entry.
struct PDFCOMP_TColourTable {
  std::int32_t entries;
  std::int32_t planes;
  const std::uint8_t* values;
  const std::uint8_t* alpha;
};
// An image over rows [firstRow, endRow) and columns [firstColumn, endColumn): one plane per ink
// of its ink set, one after the other, and an optional alpha plane.
struct PDFCOMP_TImage {
  std::int32_t firstRow, endRow, firstColumn, endColumn;
  const std::uint8_t* pixels;
  const std::uint8_t* alpha;
};

void PDFCOMP_bind_buffer(PBUF* buffer, const Compo_TInkSet* inks, int useAlphaPlane, int inkMapping);
void PDFCOMP_set_aa_level(int level);
void PDFCOMP_finish();
void PDFCOMP_push();
void PDFCOMP_pop();
int PDFCOMP_depth();
// Whether a composition is current, and its stack (tests and the renderer's checks).
int PDFCOMP_bound();
Compo_TStack* PDFCOMP_stack();
// Frees the current composition and every saved one (tests and the kernel's exit).
void PDFCOMP_reset();

void PDFCOMP_clear_paint();
void PDFCOMP_set_blend_mode(int mode);
void PDFCOMP_set_overprint(int flag);
// Blend modes above 9 (difference to luminosity) the renderer set since the last reset, counted
// by the renderer: such a mode mixes colorants, so a render that used one needs its process inks.
void PDFCOMP_count_extended_blend();
int PDFCOMP_extended_blend_count();
// which 0: constant opacity, 1: constant shape (its mask removed first).
void PDFCOMP_set_opacity(int value, int which);
// An 8-bit bitmap as the opacity (which 0) or shape (which 1) mask, through a 256-entry table
// when given; the constant of that kind goes back to 255.
void PDFCOMP_set_opacity_mask(const LWQ_TBitmap* bitmap, const std::uint8_t* table, int which);

void PDFCOMP_set_colour(const PDFCOMP_TColourTable* table, const Compo_TInkSet* inks, int entry, int alphaIsShape);
void PDFCOMP_set_bitmap_source(const LWQ_TBitmap* bitmap, const Compo_TInkSet* inks, int alphaIsShape);
void PDFCOMP_set_image_source(const PDFCOMP_TImage* image, const Compo_TInkSet* inks, int alphaIsShape);
// 8-bit indices for a byte bitmap, 16-bit indices for a 16-bit one (other kinds paint nothing).
void PDFCOMP_set_index_source(const LWQ_TBitmap* indexes, const PDFCOMP_TColourTable* table, const Compo_TInkSet* inks,
                              int alphaIsShape);

void PDFCOMP_begin_group(int firstRow, int endRow, int firstColumn, int endColumn, int knockout, int isolated);
void PDFCOMP_begin_ink_group(const Compo_TInkSet* inks, int firstRow, int endRow, int firstColumn, int endColumn,
                             int knockout, int inkMapping);
void PDFCOMP_end_group();
int PDFCOMP_is_knockout();
void PDFCOMP_fill_all();
