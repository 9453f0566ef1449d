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
// The stream version of the file being written (grs_create sets it).
void grs_set_stream_version(int n);
// The units per inch of the coordinates written: grs_create makes them the file's own (the
// units its header declares), so that the drawing records read back at their size.
void GRO_set_output_resolution(double units_per_inch);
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
// contour was written. Closed paths alone of an object filled by the nonzero, positive or
// negative rule are its plain outline (the area it paints, as contours that do not overlap).
// Progress advances one step per contour.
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

// The transparency mask of a painted attribute (the coverage of its paint, or of its alpha
// vignette) rendered over the box as one channel: an internal image of the file open now when no
// path is given or from stream version 5 (its index), else a ".ct" file named and listed as the
// object CTs are (0, its name in file_name). -1 without object, box or paint reference; 4398
// when the mask cannot be rendered or written.
int GRO_write_mask_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, const char* path, char* file_name,
                      unsigned long size);

// Colour entry index of the current colour table holding the ink (its number) at full value.
void GRO_colour_entry(int index, int ink_number);
// The paint a handle is drawn in: a vignette's first stop, else the handle (null for null).
struct PAINT_HANDLE;
PAINT_HANDLE* GRO_colour_paint_of(PAINT_HANDLE* handle);
// The GRO colour index of that paint through the settings' colour-index callback; -1 for null.
int GRO_colour_index_of(PAINT_HANDLE* handle);
inline int GROOUT_colour_index(PAINT_HANDLE* handle) { return GRO_colour_index_of(handle); }
// The CT of a painted object placed in the stream, in a section at the box's corner: the
// separations the painted object (or the object) uses, the CT written (internal from stream
// version 6 on). From stream version 5 a scope of new colour tables, colour i holding the i-th
// ink, and one CT placement naming the file (its path-layer name) or the internal image with
// that table; at stream version 4 a structure record naming the file and one placement per ink
// (separation i + 1) in that ink's colour; below 4 GRO_output_ct_split. 1 when written, 0 when
// the object uses no ink.
int GRO_output_ct(OBJ* object, ATTR* attribute, const LWQ_FBox* box, OBJ* painted, int object_based);
// Stream version 3: CT files of four channels, (n - 1) / 4 + 1 for n inks; one file of process
// inks holds them in C, M, Y, K order, else the inks in their order fill the files four by four.
// Ink l is placed as separation l % 4 + 1 of file l / 4 in its colour, and with the mode switch
// 0 the GRS field record 8 (l % 4, its colour index) follows.
int GRO_output_ct_split(OBJ* object, ATTR* attribute, const LWQ_FBox* box, OBJ* painted, int object_based);

// The GRO output of one painted object flattened to a raster: its visible area as an internal
// image of one contour, that image as the clip, the paint mode (from stream version 5: 4, or 0
// for an opaque overprinting paint; below 5 an overprinting paint paints with 0, any other
// knocks the clip out first with mode 3), the object's CT over its box, the clip ended. An
// object of which nothing is visible writes the empty image and nothing else (result 0).
int GRO_output_object(OBJ* object, ATTR* attribute);
// The visible area of the object (the attribute's painting, or every painting of the object) as
// subpaths of the open contour; 1 when any was written. A stroke of a contour object, box, CT or
// reference to a definition of objects (not an image) without related objects is written as its
// outline. Otherwise the polygon merge on the grid of one output unit: the object at the bottom,
// then what is painted above it (the related objects, else everything above it on its page), each
// painted attribute a knockout above the one below it unless it overprints; the masks clipping the
// object (mask objects below it in its group and the groups around it) on top as the plane outside
// them. The regions showing the object are written point by point (repeated points dropped) and
// closed. Mode 1 merges the object alone (the stroke's area).
int GRO_output_visible_area(OBJ* object, ATTR* attribute, OBJ* const* related, int related_count, int mode);
// 1 while the visible-area merge walks objects under a group vignette modifier (one without a
// fill paint of its own): their paintings then need their area.
int GRO_group_modifier_active();
// The number of objects painted above the object that its visible area is merged with (the
// related objects, else everything above it on its page; none in mode 1), and whether that merge
// runs in batches (more than five).
int GRO_count_hiding_objects(OBJ* object, OBJ* const* related, int related_count, int mode, int* batched);
// The attribute's outline: the geometry without stroke parameters; a stroke needing its area
// through the merge; else by the stroke class (2: the dash pieces first) and mode (1: contours
// flattened, otherwise every path).
int GRO_output_outline(ATTR* attribute, int mode);
int GRO_output_stroke_area(ATTR* attribute);
// The object as drawn (a dynamic object's content): contour objects (closed paths, or all),
// boxes, references by their definition's contents where they place them (an image definition
// by the contours standing for an LC drawing or a small LP file, other images nothing), CT
// objects by their mask outline; other objects write nothing. 1 when written.
int GRO_output_geometry(OBJ* object, int all_paths);

// Decisions.
int GRO_has_prerip_tag(OBJ* object);
int GRO_has_transparency(ATTR* attribute);
int GRO_is_group_like(OBJ* object);
// The number of painted items of the object that need flattening, by transparency, the
// prerip tag and blend objects (containers without attributes: the sum over their children).
int GRO_count_raster_objects(OBJ* object);
// Overprint of the attribute's paint reference (flag 0x200).
int GRO_overprints(ATTR* attribute);
// A vignette paint that is not uniform and has more stops than a GRO vignette holds.
int GRO_has_blend(ATTR* attribute);
// 1 when the attribute's painting is written as plain GRO records, 0 when it is flattened:
// transparency, the owner's prerip tag, the CT rules (storage kinds outside 4 to 7; below stream
// version 4 channel paints), blend objects, blends, and vignettes the settings flatten.
int GRO_attribute_is_plain(ATTR* attribute);
// Whether the attribute's outline goes through the merge: not plain, or a one-sided, varying or
// capped dashed stroke of a contour object.
int GRO_needs_area_output(ATTR* attribute);
// 0 no dash to apply, 1 a plain dash, 2 a dash of more than two lengths or with an offset.
int GRO_stroke_class(ATTR* attribute);
// 0 curves written as they are, 1 the contours flattened, 2 open paths only.
int GRO_stroke_mode(ATTR* attribute);
// An image definition (or a reference to one) that can be drawn from contours: an LC drawing
// or an LP file of fewer than 200000 pixels.
int GRO_is_form_ref_raster(OBJ* object);
// The current target of a flattening, a prerip-tagged object, or a group of which more than one
// item needs flattening (a group on a page's own first levels, flag 0x400, never).
void GRO_set_raster_target(OBJ* object);
int GRO_is_raster_target(OBJ* object);
