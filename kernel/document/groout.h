// GRO output of documents: the output settings, the point emitters that write millimetres as
// the file's units, the outline output of contours and boxes, and the decisions on which
// painted objects can be written as plain GRO records and which must be flattened to a raster.
// Process-wide; one output at a time (the GRS writer's).
#pragma once

#include <cstdint>

struct ATTR;
struct OBJ;

// The settings (values at kernel start; the columns reset at every write are marked).
struct GRO_OUTPUT_SETTINGS {
  double resolution = 16000;    // units per inch of the written coordinates
  double ct_resolution = 12.0;  // handed to the CT renderer
  std::int32_t renderer_option = 0;
  std::int32_t curves_on = 0;                  // reset: 1
  std::int32_t stream_version = 3;             // reset: 5
  std::int32_t forced_transparency = 0;        // reset: 0
  std::int32_t vignette_flattening = 0;        // reset: 0
  std::int32_t mode_switch = 1;                // reset: 1
  std::int32_t group_depth = 2;                // reset: 2
  double origin_v = 0, origin_h = 0;           // reset: 0, 0 (units)
  int (*colour_index)(void* paint) = nullptr;  // reset: grs_colour_index
  double flatness = 0.01;                      // millimetres; the curve flattening tolerance (positive)
};

void GRO_init_output_settings();
void grs_reset_output_settings();
void grs_set_output_settings(const GRO_OUTPUT_SETTINGS* settings);
const GRO_OUTPUT_SETTINGS* GRO_output_settings();
double GRO_units_per_mm();

// Millimetres to units: value x units per mm rounded half away from zero, minus the origin.
std::int32_t GRO_units_h(double h);
std::int32_t GRO_units_v(double v);

// Point emitters over the GRO contour records (v first); a lineto to the last point written
// and a curve whose three points equal it write nothing. A contour begins with the record
// (0, 0, 0, 0, 1, 128).
void GRO_begin_contour();
void GRO_end_contour();
void GRO_emit_moveto(double h, double v);
void GRO_emit_lineto(double h, double v);
void GRO_emit_curveto(double h1, double v1, double h2, double v2, double h3, double v3);
void GRO_emit_closepath();
// Whether a contour is open, and the last point written in units (v, h).
int GRO_contour_open();
void GRO_last_point(std::int32_t* v, std::int32_t* h);

// Outlines: a box's four corners; a contour object's contours (closed ones, every one with
// all_paths), curves as curves when the settings' curves are on, else flattened; 1 when a
// contour was written.
int GRO_output_box(double h0, double v0, double h1, double v1);
int GRO_output_contours(OBJ* contours, int all_paths);
int GRO_output_contours_flat(OBJ* contours);

// The CT image of an object (object_based) or of its attribute over the box (millimetres) at
// the settings' CT resolution, one channel per separation of the ink list (four with
// four_inks) and an alpha channel with extra: internal, an image of the GRO file open now (the
// result its number); else a CT file of a new unique name (the type ".ct", from the path given)
// in the save's image folder, said with "INFO-WRITING FILE %s", listed as a file of the output
// ("T" in the list file) and its name in file_name (size bytes), result 0. A CT that cannot be
// set up or written raises 4398 (module "groout"); -1 without an object.
struct PTRA;
struct LWQ_FBox;
int GRO_write_object_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, const char* path, PTRA* inks, int extra,
                        int object_based, int internal, int four_inks, char* file_name, unsigned long size);

// Colour entry index of the current colour table holding the ink (its number) at full value.
void GRO_colour_entry(int index, int ink_number);
// The CT of a painted object placed in the stream (stream version 5 and above): the separations
// the painted object (or the object) uses, the CT written (internal from stream version 6 on),
// a section at the box's corner with a scope of new colour tables, colour i holding the i-th
// ink, and one CT placement naming the file (its path-layer name) or the internal image with
// that table. 1 when written, 0 when the object uses no ink or the stream is older (the older
// placements are not written yet).
int GRO_output_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, OBJ* painted, int object_based);

// Decisions.
int GRO_has_prerip_tag(OBJ* object);
int GRO_has_transparency(ATTR* attribute);
int GRO_is_group_like(OBJ* object);
// The number of painted items of the object that need flattening, by transparency, the
// prerip tag and blend objects (containers without attributes: the sum over their children).
int GRO_count_raster_objects(OBJ* object);
