// Small graphic-object classes: point objects (QDO), vignette modifiers (VIGOBJ, a group of
// point objects with a kind and optional parameters), dynamic objects (DYNOBJ, one replaceable
// content placed by a matrix), guides (GUIDE, seven kinds of guide lines and shapes) and cached
// groups (COMBICT, a group whose rendering is cached in up to four raster buffers).
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "object.h"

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

constexpr std::uint32_t kOBJ_OwnedByDynamic = 0x200;

OBJ_GCLASS* QDO_init_class();
OBJ_GCLASS* VIGOBJ_init_class();
OBJ_GCLASS* COMBICT_init_class();
OBJ_GCLASS* DYNOBJ_init_class();
OBJ_GCLASS* GUIDE_init_class();

OBJ* QDO_new(LWQ_FPoint point);
OBJ* VIGOBJ_new();
OBJ* COMBICT_new();
OBJ* DYNOBJ_new(OBJ* content);
// mode 0 moves the new content by the matrix, 1 resets the matrix, 2 changes neither.
void DYNOBJ_set_content(OBJ* dynamic, OBJ* content, int mode);
OBJ* GUIDE_new(int kind, LWQ_FPoint position, double first, double second);
void COMBICT_corners(OBJ* object, LWQ_FPoint corners[4]);
