// Small graphic-object classes: bitmaps placed by a matrix (BMPOBJ), point objects (QDO), vignette modifiers (VIGOBJ, a
// group of point objects with a kind and optional parameters), dynamic objects (DYNOBJ, one replaceable content placed
// by a matrix), guides (GUIDE, seven kinds of guide lines and shapes) and cached groups (COMBICT, a group whose
// rendering is cached in up to four raster buffers).
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct BMPOBJ {
  OBJ obj;
  LWQ_TBitmap* bitmap;  // owned, null in an empty object
  LWQ_TMatrix matrix;   // bitmap pixel space to document space
  double reserved;
  OBJ* substitute;  // the bitmap's outline, owned, built on first request
};

struct QDO {
  OBJ obj;
  LWQ_FPoint point;
};
struct VIGOBJ {
  OBJ obj;
  std::int32_t kind;
  double* parameters;  // two doubles, owned, or null
};
struct DYNOBJ {
  OBJ obj;
  OBJ* content;
  LWQ_TMatrix matrix;
};
struct GUIDE {
  OBJ obj;
  std::int32_t kind;  // 0 H, 1 V, 2 A, 3 D, 4 G, 5 R, 6 L
  LWQ_FPoint position;
  double first, second;
  std::int64_t reserved;
  std::int32_t colour;  // the guide's palette colour (CLUT index), 0 or less: the default guide colour
};
struct COMBICT {
  OBJ obj;
  void* buffers[4];  // the renderer's raster buffers, null until rendered
};

// The pick of a vignette modifier's segment: the base record and the parameter.
struct VIGOBJ_PICK {
  PICK base;
  double t;
};
// The pick of a dynamic object: the position as fractions of the content's box.
struct DYNOBJ_PICK {
  PICK base;
  double tx, ty;
};
// Bitmap and guide picks: the edge index and the parameter along it (the box objects' record).
struct BMPOBJ_PICK {
  PICK base;
  std::int32_t edge;
  double t;
};

// The object flag of a dynamic object's content (one bit with one effect: see
// OBJ_NOTIFY_DEACTIVATED).
constexpr std::uint32_t kOBJ_OwnedByDynamic = OBJ_NOTIFY_DEACTIVATED;

OBJ_GCLASS* BMPOBJ_init_class();
OBJ_GCLASS* QDO_init_class();
OBJ_GCLASS* VIGOBJ_init_class();
OBJ_GCLASS* COMBICT_init_class();
OBJ_GCLASS* DYNOBJ_init_class();
OBJ_GCLASS* GUIDE_init_class();

// An empty bitmap object (no bitmap, identity matrix, active); BMPOBJ_new takes the bitmap over.
OBJ* BMPOBJ_new_empty();
OBJ* BMPOBJ_new(const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap);
inline OBJ* BITMAPOBJ_new(const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap) { return BMPOBJ_new(matrix, bitmap); }
// The corners of the pixel rectangle mapped by the matrix: (xmin, ymin), (xmax, ymin),
// (xmax, ymax), (xmin, ymax) of the rectangle; all at the origin for an empty object.
void BMPOBJ_corners(OBJ* object, LWQ_FPoint corners[4]);
// The outline builder of bitmaps (the geometry walks register it; none by default: no outline).
void BMPOBJ_set_outline_builder(OBJ* (*builder)(OBJ* bitmap_object));
// Class extensions other subsystems register (scan-line merge buffer, render operations,
// geometry walks, warps, display caches), run in their order by KRN_install_class_extensions
// once at each kernel start (KRN_open), after the class set-up. The merge buffer size goes to each step.
using KRN_CLASS_EXTENSION = void (*)(int merge_buffer_size);
void KRN_register_class_extension(int order, KRN_CLASS_EXTENSION step);
// 1 when it ran the steps, 0 when they had already run since the last kernel close.
int KRN_install_class_extensions(int merge_buffer_size);
// The kernel close: the next kernel start runs the steps again.
void KRN_reset_class_extensions();
OBJ* QDO_new(LWQ_FPoint point);
OBJ* VIGOBJ_new();
OBJ* COMBICT_new();
OBJ* DYNOBJ_new(OBJ* content);
// Visits root and everything below it without recursion: the children at any depth and the
// contents of dynamic objects (a dynamic object, then its content, then its children, in order),
// each object once, so that no nesting can exhaust the stack and no content met inside itself
// is walked again. visit answers non-zero to stop the walk; the answer is 1 when it stopped.
int DYNOBJ_walk_deep(OBJ* root, int (*visit)(OBJ* o, void* context), void* context);
// mode 0 moves the new content by the matrix, 1 resets the matrix, 2 changes neither.
void DYNOBJ_set_content(OBJ* dynamic, OBJ* content, int mode);
OBJ* GUIDE_new(int kind, LWQ_FPoint position, double first, double second);
void COMBICT_corners(OBJ* object, LWQ_FPoint corners[4]);
