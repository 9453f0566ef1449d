// Arrow objects (ARROW_OBJECT): the plainest arrow record, a container of point objects (QDO)
// that give the arrow's tail, tip and an optional third point, with two real parameters and an
// integer setting (held only when set). The class is made on first use, after the kernel's
// fixed classes.
#pragma once

#include <cstdint>

#include "model/object.h"

struct ARROWOBJ {
  OBJ obj;  // children: the arrow's points in order
  double parameters[2];
  std::int32_t setting;
  std::int32_t has_parameters;
};

OBJ_GCLASS* ARROW_init_class();
OBJ* ARROW_new();
int OBJ_is_arrow(const void* record);
// The two parameters and the integer setting; the arrow then has its parameters.
void ARROW_set_parameters(OBJ* arrow, double first, double second, int setting);
// 1 with the parameters when the arrow has them, else 0 (the outputs unchanged).
int ARROW_get_parameters(OBJ* arrow, double* first, double* second, int* setting);
// Appends a point object at the end of the arrow's points.
void ARROW_add_point(OBJ* arrow, double x, double y);
// The first count points (at most 3) into xy (x, y pairs); the number given.
int ARROW_points(OBJ* arrow, double xy[6]);
