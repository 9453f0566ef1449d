// Box objects (BXO): a rectangle of a width and a height placed by a matrix whose axes have unit
// length, the kernel's frame objects; and the corner-and-edge pick that CT and bitmap objects
// reuse.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct SGL;

struct BXO {
  OBJ obj;
  float height;
  float width;
  LWQ_TMatrix matrix;
  std::uint32_t box_flags;
};

// The pick record of a corner (parameter 0) or an edge point: the edge index and parameter.
struct BXO_PICK {
  PICK base;
  std::int32_t edge;
  double t;
};
// The pick slots of classes whose picks are BXO_PICK records (boxes, CT objects).
int BXO_pick_size(PICK* p);
PICK* BXO_pick_copy(PICK* p);
void BXO_pick_free(PICK** p);

OBJ_GCLASS* BXO_init_class();
OBJ* BXO_new_empty();
OBJ* BXO_new(LWQ_FPoint origin, LWQ_FPoint x_vector, LWQ_FPoint y_vector);
// Out: C0 ... C3 as eight floats.
void BXO_get_corners(OBJ* box, float out[8]);
int BXO_contains(OBJ* box, LWQ_FPoint p);
double BXO_distance(OBJ* box, LWQ_FPoint p);
// Appends the corner and edge picks of the four page-coordinate corners; 1 when any.
int BXO_corner_edge_pick(OBJ* owner, const LWQ_FPoint corners[4], LWQ_FPoint p, double tolerance, SGL* list);
