// The composers of the CT factory (ctfac.h):
// - LWQ_TRenderComposer draws kernel content through the kernel renderer into the band: objects,
//   attribute pairs or display lists, in colour or as grey, optionally restricted by a mask
//   target, with a coverage pass into the subsample bitmap when a mask mode asks for one;
// - LWQ_TAlphaComposer draws the opacity of one attribute's paint into every plane;
// - LWQ_TBlendComposer rasterises a blend object at subsample resolution, and while it runs
//   turns vignette paints into the levels of the blend's steps (ctcomposer_blend.cpp);
// - LWQ_TWarpComposer draws a source image through a quadrilateral warp grid, each pixel the
//   nearest source pixel by inverse bilinear mapping (ctcomposer_warp.cpp).
//
// Every renderer pass is bracketed: RENDER_push, an identity level of the render transforms,
// the offset cleared, the progress check off and the raising exception mode; the bracket is
// undone on every path, also when a kernel error passes on to the factory, so that a failed
// composition leaves the renderer's fixed-depth stacks as they were. Composers own nothing of
// the document (objects, attributes, lists, inks); they live on the caller's stack for one
// composition.
#pragma once

#include <cstdint>
#include <vector>

#include "compositing/ctfac.h"
#include "tools/render.h"

struct OBJ;
struct ATTR;
struct SGL;
struct ALFVIG;
struct ICT_Image;
struct VGRID;
struct VIG;
struct VIG_MASK;

class LWQ_TRenderComposer : public LWQ_TBufferComposer {
 public:
  using PrepareHook = void (*)(void* data);
  enum : std::int32_t {
    kNone = 0,
    kBackdrop = 1,
    kFamilyBackdrop = 2,
    kDocument = 3,
    kPairs = 4,
    kDisplayListMask = 5,
    kDisplayList = 6,
    kAttribute = 7
  };

  bool NeedsAlpha() override;
  bool Compose(PBUF* buffer, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix, RENDER_SETTINGS* settings) override;

  void SetBackdrop(OBJ* object, ATTR* attribute, OBJ* scope);
  void SetFamilyBackdrop(OBJ* object, ATTR* attribute, OBJ* scope);
  void SetDocument(std::uint8_t selector);
  // Kind 4: the pairs of the two lists (the caller's).
  void SetPairs(SGL* attributes, SGL* objects);
  void SetDisplayList(SGL* list, std::uint8_t flag);
  void SetAttribute(OBJ* object, ATTR* attribute);
  void SetMask(int mode, OBJ* object, ATTR* attribute);
  void SetTargetFlag(std::uint8_t flag) { fTargetFlag = flag; }
  void SetMaskFlag(std::uint8_t flag) { fMaskFlag = flag; }
  void SetObjectFilter(RENDER_TObjectFilter filter, void* data) {
    fFilter = filter;
    fFilterData = data;
  }
  void SetPrepareHook(PrepareHook hook, void* data) {
    fPrepare = hook;
    fPrepareData = data;
  }
  void SetDisplayListAlpha(int kind, void* data) {
    fListAlphaKind = kind;
    fListAlpha = data;
  }
  void SetGreyMode(int mode) { fGreyMode = mode; }
  void SetSeparations(PTRA* separations) { fSeparations = separations; }

  int ContentKind() const { return fKind; }
  OBJ* Scope() const { return fScope; }

 private:
  void ColourPass(PBUF* buffer, const LWQ_TMatrix* matrix);
  void CoveragePass(LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix);
  void DrawContent(bool coveragePass);
  bool SetTargetOptions(bool coveragePass);
  void SetScope(OBJ* object, OBJ* scope);
  void SetTargetContent(int kind, OBJ* object, ATTR* attribute, OBJ* scope);

  PrepareHook fPrepare = nullptr;
  void* fPrepareData = nullptr;
  RENDER_TObjectFilter fFilter = nullptr;
  void* fFilterData = nullptr;
  std::int32_t fMaskMode = 0;
  std::uint8_t fTargetFlag = 1, fMaskFlag = 1;
  OBJ* fMaskObject = nullptr;
  ATTR* fMaskAttribute = nullptr;
  std::int32_t fKind = kNone;
  OBJ* fObject = nullptr;
  ATTR* fAttribute = nullptr;
  OBJ* fScope = nullptr;
  SGL* fObjects = nullptr;
  SGL* fAttributes = nullptr;
  SGL* fList = nullptr;
  std::uint8_t fSelector = 0;
  PTRA* fSeparations = nullptr;
  void* fListAlpha = nullptr;
  std::int32_t fListAlphaKind = 1;
  std::int32_t fGreyMode = 0;
  RENDER_SETTINGS* fSettings = nullptr;
};

class LWQ_TAlphaComposer : public LWQ_TBufferComposer {
 public:
  bool NeedsAlpha() override { return fMaskMode == 5 && fMaskObject; }
  bool Compose(PBUF* buffer, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix, RENDER_SETTINGS* settings) override;

  // Without an object the attribute's owner is taken.
  void SetSource(OBJ* object, ATTR* attribute, ALFVIG* vignette);
  void SetMask(int mode, OBJ* object, ATTR* attribute) {
    fMaskMode = mode;
    fMaskObject = object;
    fMaskAttribute = attribute;
  }
  void SetRendererOption(int value) { fOption = value; }

 private:
  OBJ* fObject = nullptr;
  ATTR* fAttribute = nullptr;
  ALFVIG* fVignette = nullptr;
  std::int32_t fOption = 0;
  std::int32_t fMaskMode = 0;
  OBJ* fMaskObject = nullptr;
  ATTR* fMaskAttribute = nullptr;
};

// The grey of a pixel of four premultiplied planes and alpha (the render composer's grey
// modes 1 and 2): 0.3 r + 0.59 g + 0.11 b of the unpremultiplied colour, with k added (mode 1)
// or screened in (mode 2), clamped to 0 .. 1 and premultiplied again.
std::uint8_t LWQ_GreyOf(int mode, int r, int g, int b, int k, int alpha);

// The bracket of one composer pass (exposed for the blend and warp composers).
class LWQ_TComposerBracket {
 public:
  explicit LWQ_TComposerBracket(bool flush);
  ~LWQ_TComposerBracket();
  LWQ_TComposerBracket(const LWQ_TComposerBracket&) = delete;
  LWQ_TComposerBracket& operator=(const LWQ_TComposerBracket&) = delete;
  // The normal end: the exception mode and the progress hook are put back, then the renderer is
  // flushed (when the pass flushes); the destructor then pops the transformation level and the
  // renderer.
  void Finish();
  // Cache level -1, the matrix, the window of the band divided by the factor, the shift.
  static void SetCompositor(const LWQ_TMatrix* matrix, int y0, int y1, int x0, int x1, int shift);

 private:
  void RestoreModeAndHook();
  bool fFlush, fFinished = false, fRestored = false;
  int fHook;
};

class LWQ_TWarpComposer : public LWQ_TBufferComposer {
 public:
  LWQ_TWarpComposer();
  ~LWQ_TWarpComposer() override;
  LWQ_TWarpComposer(const LWQ_TWarpComposer&) = delete;
  LWQ_TWarpComposer& operator=(const LWQ_TWarpComposer&) = delete;

  bool NeedsAlpha() override { return fCoverage != 0; }
  bool Compose(PBUF* buffer, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix, RENDER_SETTINGS* settings) override;

  void SetCoverage(std::uint8_t flag) { fCoverage = flag; }
  // A placed image object (its placement's matrix and its definition) or an image definition:
  // the definition's warp grid and internal image; anything else leaves no source.
  void SetPlacedImage(OBJ* object);
  // The source directly (the image and grid stay the caller's): plane selector 0 maps output
  // plane j to source plane j, n > 0 every output plane to source plane n - 1; the matrix maps
  // source millimetres to user space (null: identity).
  void SetImage(ICT_Image* image, int planeSelector, const LWQ_TMatrix* matrix, VGRID* grid);

 private:
  void DropSource();
  void BuildDeviceGrid(const LWQ_TMatrix& device);
  static void Row(int row);
  static void Span(int firstColumn, int lastColumn);
  int Sample(int plane, int row, int column);

  std::uint8_t fCoverage = 0;
  VGRID* fGrid = nullptr;
  LWQ_TMatrix fImageMatrix;
  ICT_Image* fImage = nullptr;
  bool fOwned = false;
  int fSelector = 0;
  VGRID* fDevice = nullptr;
  LWQ_TMatrix fDeviceMatrix;
  LWQ_FPoint fSource[4], fTarget[4];
  struct TileCache {
    void* tile = nullptr;
    const std::uint8_t* data = nullptr;
  };
  std::vector<TileCache> fTiles;
  // The band being drawn (the scan converter's callbacks have no context of their own).
  PBUF* fBuffer = nullptr;
  LWQ_TBitmap* fCoverageBitmap = nullptr;
  int fRow = 0;
};

class LWQ_TBlendComposer : public LWQ_TBufferComposer {
 public:
  LWQ_TBlendComposer();
  bool NeedsAlpha() override { return fAttributePass != 0; }
  bool Compose(PBUF* buffer, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix, RENDER_SETTINGS* settings) override;

  void SetSource(OBJ* blend, ATTR* attribute) {
    fBlend = blend;
    fAttribute = attribute;
  }
  void SetAttributePass(std::uint8_t flag) { fAttributePass = flag; }
  void SetSeparations(PTRA* separations) { fSeparations = separations; }

  // The blend drawn with one attribute into the current output: a stroke paint step by step at
  // the step's line width (the stroke's width, scaled along a width vignette from its start to
  // its end value; steps of width 0 skipped), any other paint as the union of the steps' closed
  // shapes painted once through the compositor.
  static void DrawBlend(OBJ* blend, ATTR* attribute);
  // The vignette drawing hook while the composer runs: a blend's steps as the levels of the
  // level mask, a stroked blend's outlines stroked at each step's width (at least one device
  // pixel), a filled blend's closed shapes filled (1 = handled; 0 leaves other objects to the
  // ordinary drawing).
  static int PaintHook(VIG* vignette, OBJ* object, ATTR* attribute, VIG_MASK* mask);

 private:
  static int StrokedLevels(OBJ* blend, ATTR* attribute, const std::vector<OBJ*>& steps, VIG_MASK* mask);

  OBJ* fBlend = nullptr;
  ATTR* fAttribute = nullptr;
  std::uint8_t fAttributePass = 0;
  PTRA* fSeparations = nullptr;
  RENDER_SETTINGS fSettings{};
};
