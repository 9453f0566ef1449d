// The render and alpha composers, and the bracket of every composer pass.
#include "compositing/ctcomposer.h"

#include <cmath>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/dbtrafo.h"
#include "compositing/micm.h"
#include "compositing/pdfcomp.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "containers/sgenlist.h"
#include "model/attr.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "tools/objrender.h"
#include "tools/seprec.h"

// ---------------------------------------------------------------- the bracket

LWQ_TComposerBracket::LWQ_TComposerBracket(bool flush) : fFlush(flush) {
  // The levels opened here are undone in reverse order: exception mode and hook first, then the
  // transform level, then the renderer. A call added here needs its counterpart at the matching
  // place in the destructor.
  RENDER_push();
  dbtrafo_push_identity();
  COMPO_clear_offset();
  fHook = WT_set_progress_hook(0);
  LWQ_PushExceptionMode(1);
}

// Both Finish and the destructor come through here. The flag makes the second call do nothing, so
// the exception mode is popped once per bracket and the caller's own level stays on the stack.
void LWQ_TComposerBracket::RestoreModeAndHook() {
  if (fRestored) return;
  fRestored = true;
  LWQ_PopExceptionMode();
  WT_set_progress_hook(fHook);
}

// The finished flag is set before the flush, so a flush that raises is not repeated by the
// destructor. Mode and hook go back first, which means the flush already runs under the caller's
// exception mode and progress hook.
void LWQ_TComposerBracket::Finish() {
  fFinished = true;
  RestoreModeAndHook();
  if (fFlush) RENDER_flush();
}

LWQ_TComposerBracket::~LWQ_TComposerBracket() {
  RestoreModeAndHook();
  // On the error path the pass is still flushed, so that the ink-set slot it opened is closed;
  // a second failure there changes nothing of the error that is passing.
  if (!fFinished && fFlush) {
    // A destructor must not let an exception out: during unwinding that would terminate the
    // process.
    try {
      RENDER_flush();
    } catch (...) {
    }
  }
  dbtrafo_pop();
  RENDER_pop();
}

// The bounds come in scan pixels and are shifted down to output pixels. With shift 2, rows 0 to
// 512 become the window 0 to 128 with F = 4. The shift rounds down, so bounds that are multiples
// of the factor come back exactly when the compositor scales the window up again.
void LWQ_TComposerBracket::SetCompositor(const LWQ_TMatrix* matrix, int y0, int y1, int x0, int x1, int shift) {
  COMPO_set_cache_level(-1);
  COMPO_set_matrix(matrix);
  COMPO_set_window(y0 >> shift, y1 >> shift, x0 >> shift, x1 >> shift);
  COMPO_set_aa_level(shift);
}

// ---------------------------------------------------------------- grey

std::uint8_t LWQ_GreyOf(int mode, int r, int g, int b, int k, int a) {
  // A pixel without alpha has no colour to unpremultiply; returning here also keeps the divisions
  // below away from zero.
  if (a <= 0) return 0;
  const double A = a;
  const double grey = 0.3 * (r / A) + 0.59 * (g / A) + 0.11 * (b / A);
  const double black = k / A;
  // With a = 128, r = g = b = 64 and k = 64, grey and black are both 0.5. Mode 1 adds them to 1.0
  // and gives 128; mode 2 screens them to 0.75 and gives 96.
  const double v = mode == 2 ? 1.0 - (1.0 - grey) * (1.0 - black) : grey + black;
  if (!(v > 0)) return 0;
  // The result is capped at the alpha, not at 255, because a premultiplied value may not exceed
  // its alpha.
  if (v >= 1) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(std::lround(v * A));
}

// ---------------------------------------------------------------- render composer

namespace {

// A pointer list of one element (null pointers make an empty list) freed with the scope.
struct OneList {
  SGL* list;
  explicit OneList(void* p) : list(SGL_new_ptrlist()) {
    if (p) SGL_add_ptr(list, p);
  }
  ~OneList() { SGL_free_ptrlist(&list); }
  // A copy would free the same list a second time.
  OneList(const OneList&) = delete;
  OneList& operator=(const OneList&) = delete;
};

}  // namespace

// The given scope counts only if it really contains the object. Otherwise the object's page is
// taken, and the current document when there is no page or no object.
void LWQ_TRenderComposer::SetScope(OBJ* object, OBJ* scope) {
  if (scope && object && OBJ_contains(scope, object)) {
    fScope = scope;
    return;
  }
  OBJ* page = object ? OBJ_get_page(object) : nullptr;
  fScope = page ? page : KRN_current_document();
}

void LWQ_TRenderComposer::SetBackdrop(OBJ* object, ATTR* attribute, OBJ* scope) {
  SetTargetContent(kBackdrop, object, attribute, scope);
}

void LWQ_TRenderComposer::SetFamilyBackdrop(OBJ* object, ATTR* attribute, OBJ* scope) {
  SetTargetContent(kFamilyBackdrop, object, attribute, scope);
}

void LWQ_TRenderComposer::SetTargetContent(int kind, OBJ* object, ATTR* attribute, OBJ* scope) {
  fKind = kind;
  fObject = object;
  fAttribute = attribute;
  SetScope(object, scope);
}

void LWQ_TRenderComposer::SetDocument(std::uint8_t selector) {
  fKind = kDocument;
  fSelector = selector;
  fScope = KRN_current_document();
}

void LWQ_TRenderComposer::SetPairs(SGL* attributes, SGL* objects) {
  fKind = kPairs;
  fAttributes = attributes;
  fObjects = objects;
  fScope = KRN_current_document();
}

// The flag decides more than the drawing: the mask kind makes NeedsAlpha answer false for mask
// modes 1 to 4 and turns on the draw mode in DrawContent.
void LWQ_TRenderComposer::SetDisplayList(SGL* list, std::uint8_t flag) {
  fKind = flag ? kDisplayListMask : kDisplayList;
  fList = list;
  fScope = KRN_current_document();
}

void LWQ_TRenderComposer::SetAttribute(OBJ* object, ATTR* attribute) {
  fKind = kAttribute;
  fObject = object;
  fAttribute = attribute;
  fScope = KRN_current_document();
}

void LWQ_TRenderComposer::SetMask(int mode, OBJ* object, ATTR* attribute) {
  fMaskMode = mode;
  fMaskObject = object;
  fMaskAttribute = attribute;
}

// The answer depends on the content, mask and attributes already set, so the setters must run
// first. Mode 5 needs only a mask object, whatever the content. Modes 1 to 4 need alpha except for
// the contents listed below: mode 2 with a document answers true, with pairs that have an
// attribute list false.
bool LWQ_TRenderComposer::NeedsAlpha() {
  if (fMaskMode == 5) return fMaskObject != nullptr;
  if (fMaskMode < 1 || fMaskMode > 4) return false;
  if (fKind == kFamilyBackdrop && fObject && fAttribute && !OBJ_is_blend(fObject)) return false;
  if (fKind == kPairs && fAttributes) return false;
  if (fKind == kAttribute && fAttribute) return false;
  if (fKind == kDisplayListMask) return false;
  return true;
}

// Only the two backdrop kinds have a target. A document gets just its selection filter, and the
// other kinds leave the renderer's options as they are. The options are renderer state, so this
// must run inside the bracket and before DrawContent.
bool LWQ_TRenderComposer::SetTargetOptions(bool coveragePass) {
  bool target = false;
  if ((fKind == kBackdrop || fKind == kFamilyBackdrop) && fObject) {
    RENDER_set_target(fObject, fAttribute);
    RENDER_set_stop_at_target(1);
    if (fKind == kFamilyBackdrop && !coveragePass) RENDER_set_target_subtree_only(1);
    target = true;
  } else if (fKind == kDocument) {
    RENDER_set_selection_filter(fSelector ? 2 : 1);
  }
  if (!target) return false;
  if (!coveragePass) {
    if (fMaskMode >= 1 && fMaskMode <= 4) {
      RENDER_set_target_callback(fTargetFlag ? RENDER_target_hook_first : RENDER_target_hook_second);
      // With an attribute given the target itself is not drawn by this option; without one the
      // whole object is.
      RENDER_set_draw_target(fAttribute ? 0 : 1);
      if (fMaskMode == 2 || fMaskMode == 4) RENDER_set_discard_target_mask(1);
      if (fMaskMode == 3 || fMaskMode == 4) RENDER_set_target_without_pattern(1);
    } else {
      RENDER_set_draw_target(1);
    }
    return true;
  }
  // Coverage pass: include-target, family, first and second restriction by mask mode.
  static constexpr int kTable[5][4] = {{1, 0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0, 1}, {1, 1, 1, 0}, {1, 0, 0, 0}};
  // For modes 1 to 4 the last two columns are the opposite of what the colour pass sets. Mode 2
  // discards the target mask and keeps the pattern in the colour pass, and here keeps the mask and
  // drops the pattern. A change to one side needs the same change to the other.
  const int* row = kTable[fMaskMode >= 1 && fMaskMode <= 4 ? fMaskMode : 0];
  RENDER_set_draw_target(row[0]);
  RENDER_set_target_subtree_only(row[1]);
  RENDER_set_discard_target_mask(row[2]);
  RENDER_set_target_without_pattern(row[3]);
  return true;
}

void LWQ_TRenderComposer::DrawContent(bool coveragePass) {
  const bool masked = fMaskMode >= 1 && fMaskMode <= 4;
  const int pairsFlags[3] = {coveragePass ? 0 : (masked ? 1 : 0),
                             coveragePass ? 1 : (fMaskMode != 3 && fMaskMode != 4 ? 1 : 0),
                             coveragePass ? (fMaskMode && fTargetFlag ? 1 : 0) : !(fMaskMode && fTargetFlag)};
  // A family backdrop whose object lies outside its scope would not be met while the scope is
  // drawn, so it is drawn directly as a pair of one-element lists.
  const bool direct = fKind == kFamilyBackdrop && fObject && !(fScope && OBJ_contains(fScope, fObject));
  if (direct) {
    OneList attributes(fAttribute), objects(fObject);
    RENDER_pairs(attributes.list, objects.list, pairsFlags[0], pairsFlags[1], pairsFlags[2]);
    return;
  }
  switch (fKind) {
    case kPairs:
      RENDER_pairs(fAttributes, fObjects, pairsFlags[0], pairsFlags[1], pairsFlags[2]);
      return;
    case kDisplayListMask:
    case kDisplayList: {
      // The display-list options: the draw mode (the full-window vignettes switch of the
      // options), the paint flag (patterns), the mask-pass flag (images as images), the mask
      // flag (alpha vignettes) and the alpha source.
      RENDER_PARAMS options;
      RENDER_params_init(&options);
      const bool drawMode = !coveragePass && fKind == kDisplayListMask && masked;
      options.fullWindowVignettes = drawMode ? 1 : 0;
      if (drawMode) {
        // Kind 2 passes the pointer on as a display list; for other kinds the pointer is ignored
        // and only zero or non-zero matters.
        if (fListAlphaKind == 2)
          options.displayList = fListAlpha;
        else
          options.alphaMode = fListAlphaKind ? 1 : 0;
      }
      options.withPattern = coveragePass ? 1 : (fMaskMode != 3 && fMaskMode != 4 ? 1 : 0);
      options.imagesAsImages = coveragePass ? (fMaskMode && fTargetFlag ? 1 : 0) : (!fMaskMode || !fTargetFlag ? 1 : 0);
      options.alphaVignettes = fMaskFlag;
      RENDER_display_list(fList, &options);
      return;
    }
    case kAttribute:
      if (fAttribute)
        RENDER_attribute_of(fObject, fAttribute);
      else
        RENDER_object(fObject);
      return;
    // Backdrops and documents draw their whole scope; the target and filter options set beforehand
    // decide what of it appears.
    default:
      RENDER_object(fScope);
      return;
  }
}

void LWQ_TRenderComposer::ColourPass(PBUF* buffer, const LWQ_TMatrix* matrix) {
  const int shift = fSettings ? fSettings->level : 0;
  PBUF* grey = nullptr;
  // Declared outside the bracket's block, so the grey planes outlive the flush and are freed on
  // every way out, also when an error passes through.
  struct FreeGrey {
    PBUF** b;
    ~FreeGrey() { PBUF_free(b); }
  } freeGrey{&grey};
  {
    LWQ_TComposerBracket bracket(true);
    if (fGreyMode) {
      grey = PBUF_new_alpha(buffer->y0, buffer->y1, buffer->x0, buffer->x1, 4);
      if (!grey) LWQ_RAISE(kLWQ_ErrorAllocation);
      PBUF_prepare(grey);
      // The grey is made from the cyan, magenta, yellow and black planes, wherever the process
      // inks stand among the separations.
      const int mode = SEP_get_mode();
      Compo_TInkSet* process = MICM_process_ink_set(mode);
      struct Delete {
        Compo_TInkSet* inks;
        ~Delete() { Compo_DeleteInkSet(inks); }
      } deleteProcess{process};
      RENDER_set_composite_buffer_ex(grey, process, mode, 1, 0);
      // The composite output call above takes no anti-aliasing level, so it is set separately; the
      // separation output receives the shift as an argument.
      PDFCOMP_set_aa_level(shift);
    } else {
      RENDER_set_separation_buffer(buffer, fSeparations, shift, buffer->alpha ? 1 : 0);
    }
    LWQ_TComposerBracket::SetCompositor(matrix, buffer->y0, buffer->y1, buffer->x0, buffer->x1, shift);
    RENDER_set_settings(fSettings);
    RENDER_set_paint_filter(RENDER_get_paint_filter());
    if (fGreyMode == 2) RENDER_set_option(1);
    SetTargetOptions(false);
    // The hook runs after the composer's own options and can therefore replace them, while an
    // object filter of the composer is set after it and wins.
    if (fPrepare) fPrepare(fPrepareData);
    if (fFilter) RENDER_set_object_filter(fFilter, fFilterData);
    DrawContent(false);
    // The flush has to be done before the loop below reads the grey planes.
    bracket.Finish();
  }
  if (!grey) return;
  const std::size_t n = PBUF_plane_bytes(buffer);
  const std::size_t g = PBUF_plane_bytes(grey);
  // The four planes lie one after the other, g bytes apart: with g = 1000, pixel 10 is read at 10,
  // 1010, 2010 and 3010. Only the first plane of the buffer receives the grey.
  for (std::size_t i = 0; i < n && i < g; ++i) {
    const int a = grey->alpha ? grey->alpha[i] : 255;
    if (buffer->alpha) buffer->alpha[i] = static_cast<std::uint8_t>(a);
    if (buffer->n > 0)
      buffer->planes[i] = LWQ_GreyOf(fGreyMode, grey->planes[i], grey->planes[g + i], grey->planes[2 * g + i],
                                     grey->planes[3 * g + i], a);
  }
}

void LWQ_TRenderComposer::CoveragePass(LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix) {
  const int shift = fSettings ? fSettings->level : 0;
  LWQ_TComposerBracket bracket(true);
  // The content's target: the object and attribute of a backdrop or of a single attribute.
  const bool targetContent = fMaskMode != 5 && (fKind == kBackdrop || fKind == kFamilyBackdrop || fKind == kAttribute);
  RENDER_set_bitmap_output(coverage, targetContent ? fObject : nullptr, targetContent ? fAttribute : nullptr, shift, 1);
  // Bitmap bounds are inclusive and window ends exclusive, hence the + 1.
  LWQ_TComposerBracket::SetCompositor(matrix, coverage->firstRow, coverage->lastRow + 1, coverage->firstColumn,
                                      coverage->lastColumn + 1, shift);
  RENDER_set_settings(fSettings);
  // In mode 5 the coverage is the mask object's own shape, so target options, prepare hook and
  // object filter are left out.
  if (fMaskMode == 5) {
    if (fMaskAttribute)
      RENDER_attribute_of(fMaskObject, fMaskAttribute);
    else
      RENDER_object(fMaskObject);
  } else {
    RENDER_set_paint_filter(0);
    SetTargetOptions(true);
    if (fPrepare) fPrepare(fPrepareData);
    if (fFilter) RENDER_set_object_filter(fFilter, fFilterData);
    DrawContent(true);
  }
  bracket.Finish();
}

// The settings are stored first because both passes read their level from the field. Each pass has
// a bracket of its own, so nothing set for the colour pass is relied on in the coverage pass.
// Failures leave as errors, not as a false result.
bool LWQ_TRenderComposer::Compose(PBUF* buffer, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix,
                                  RENDER_SETTINGS* settings) {
  fSettings = settings;
  ColourPass(buffer, matrix);
  if (coverage) CoveragePass(coverage, matrix);
  return true;
}

// ---------------------------------------------------------------- alpha composer

void LWQ_TAlphaComposer::SetSource(OBJ* object, ATTR* attribute, ALFVIG* vignette) {
  fObject = object ? object : (attribute ? ATTR_get_owner(attribute) : nullptr);
  fAttribute = attribute;
  fVignette = vignette;
}

bool LWQ_TAlphaComposer::Compose(PBUF* buffer, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix,
                                 RENDER_SETTINGS* settings) {
  const int shift = settings ? settings->level : 0;
  {
    LWQ_TComposerBracket bracket(false);
    RENDER_set_settings(settings);
    if (fOption) RENDER_set_option(fOption);
    const int planes = buffer->n + (buffer->alpha ? 1 : 0);
    // The opacity is drawn once per plane, with the alpha as the last round: four planes with
    // alpha give five rounds, and p = 4 is the alpha.
    for (int p = 0; p < planes; ++p) {
      std::uint8_t* data = p < buffer->n ? PBUF_plane(buffer, p) : buffer->alpha;
      LWQ_TBitmap* plane = LWQ_BitmapWrap(buffer->y0, buffer->y1 - 1, buffer->x0, buffer->x1 - 1, data);
      if (!plane) LWQ_RAISE(kLWQ_ErrorAllocation);
      // Only the bitmap record is released here; the pixels belong to the buffer, which is still
      // in use.
      struct FreeRecord {
        LWQ_TBitmap** b;
        ~FreeRecord() { LWQ_BitmapFreeRecord(b); }
      } freeRecord{&plane};
      LWQ_TComposerBracket::SetCompositor(matrix, buffer->y0, buffer->y1, buffer->x0, buffer->x1, shift);
      if (fVignette)
        RENDER_alpha_vignette_mask_bitmap(plane, fObject, fAttribute, fVignette);
      else
        RENDER_paint_mask_bitmap(plane, fObject, fAttribute, 1.0);
    }
    bracket.Finish();
  }
  // Modes other than 5 leave the coverage bitmap untouched. The first bracket is closed by now, so
  // the two passes do not nest on the renderer's stacks.
  if (coverage && fMaskMode == 5 && fMaskObject) {
    LWQ_TComposerBracket bracket(true);
    RENDER_set_bitmap_output(coverage, nullptr, nullptr, shift, 1);
    RENDER_set_settings(settings);
    LWQ_TComposerBracket::SetCompositor(matrix, coverage->firstRow, coverage->lastRow + 1, coverage->firstColumn,
                                        coverage->lastColumn + 1, shift);
    if (fMaskAttribute)
      RENDER_attribute_of(fMaskObject, fMaskAttribute);
    else
      RENDER_object(fMaskObject);
    bracket.Finish();
  }
  return true;
}
