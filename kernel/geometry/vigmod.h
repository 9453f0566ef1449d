// The vignette modifier block (VIGMOD): four numbers that place a gradient relative to the box
// of whatever it fills (angle in degrees, centre offsets in percent of the box, an inset in
// percent), and the control points they give per vignette type for a box.
#pragma once

#include "ZADaduBase/LWQBox.h"

struct VIGMOD {
  double angle;
  double offset_x;  // types 7 and 9: a width in document units
  double offset_y;
  double inset;
};

VIGMOD* VIGMOD_new();
VIGMOD* VIGMOD_copy(const VIGMOD* block);
void VIGMOD_delete(VIGMOD** block);
int VIGMOD_size();
// The angles within 0.005 and the other three values within 0.001.
int VIGMOD_equal(const VIGMOD* a, const VIGMOD* b);
void VIGMOD_end_points(const VIGMOD* block, const LWQ_FBox* box, int type, LWQ_FPoint* start, LWQ_FPoint* end);
// The control points written (2, 3 or 4), 0 for a type without points.
int VIGMOD_control_points(const VIGMOD* block, const LWQ_FBox* box, int type, LWQ_FPoint points[4]);
// Another name used by the vignettes.
inline int VIGMOD_points_for_box(const VIGMOD* block, const LWQ_FBox* box, int type, LWQ_FPoint points[4]) {
  return VIGMOD_control_points(block, box, type, points);
}
