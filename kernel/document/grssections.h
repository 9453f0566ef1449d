// The GRS section classes of the kernel's objects, inks, paints, attributes and annotations:
// their readers (registered with the reader framework once per kernel run) and writers.
#pragma once

#include <cstddef>

#include <cstdint>
#include <vector>

struct OBJ;
struct ATTR;
struct TAG;
struct INK;
struct PAINT_HANDLE;
struct PAINTREF;
struct GRS_CLASS;
struct INKBOOK;

// Section class codes.
enum GRS_ClassCode : int {
  kGRS_PAINT_LIST = 51,
  kGRS_LIBRARY_LIST = 52,
  kGRS_EXTENSIONS = 53,
  kGRS_INFO = 55,
  kGRS_STRING_TABLE = 56,
  kGRS_INK_LIST = 57,
  kGRS_PAGE_OBJECT = 101,
  kGRS_LAYER_OBJECT = 102,
  kGRS_COMBI_OBJECT = 103,
  kGRS_CONTOUR_OBJECT = 104,
  kGRS_GUIDE_OBJECT = 111,
  kGRS_DOCUMENT_OBJECT = 112,
  kGRS_SOLID_PAINT = 201,
  kGRS_VIGNETTE_PAINT = 202,
  kGRS_INK = 207,
  kGRS_FILL_ATTRIBUTE = 210,
  kGRS_STROKE_ATTRIBUTE = 211,
  kGRS_FILL_MASK_ATTRIBUTE = 212,
  kGRS_STROKE_MASK_ATTRIBUTE = 223,
  kGRS_NAME_ANNOTATION = 225,
  kGRS_ANNOTATION_ATTRIBUTE = 227,
  // Object, attribute and vignette sections beside the contours.
  kGRS_BMP_OBJECT = 106,
  kGRS_CT_OBJECT = 107,
  kGRS_BLEND_OBJECT = 114,
  kGRS_CT_DEF = 130,
  kGRS_CT_GRID = 134,
  kGRS_DYN_OBJECT = 150,
  kGRS_DYN_EXPANSION = 151,
  kGRS_RUNAROUND_ATTRIBUTE = 224,
  kGRS_GRO_EXPANSION = 226,
  kGRS_MODIFIER = 260,
  kGRS_DASH = 263,
  kGRS_VIGNETTE_GEOMETRY = 265,
  kGRS_ALPHA_VIGNET = 269,
};

// The base object class (code 0) the object sections inherit from.
GRS_CLASS* GRS_object_base();

// Registration of every section reader, once per kernel run, in the fixed order.
void GRS_register_readers();
void GRS_register_object_readers();
void GRS_register_ink_paint_readers();
void GRS_register_attribute_readers();
void GRS_register_contour_readers();
void GRS_register_library_readers();
void GRS_register_ct_readers();
void GRS_register_pattern_readers();
// Text sections (LINE, BOX, CURVE and COMPOSED text objects, COMPOSED_CHARS) and BOX_OBJECT.
void GRS_register_text_readers();
// Forgets the text reader's per-read state.
void GRS_end_text_read();
// A text's characters with their GRS numbers: a glyph the font table number of its font and its
// code; a rule 0 and 0; a character drawn from an image 0 and the string-table number of the
// image's file name (registered by GRS_register_text_image_names before the table is written;
// a character whose name the table lacks is left out with a warning).
void GRS_write_text_object(OBJ* object);
// True when the text is written as its outlines (a font of its glyphs the file cannot name).
bool GRS_text_written_as_outlines(OBJ* object);
// Registers for the write's string table the file names of the images that the characters of
// the texts at and below the root are drawn from (the definitions of a document included).
void GRS_register_text_image_names(OBJ* root);
void GRS_write_box_object(OBJ* object);
// The drawing records of a text for one fill paint: c_pathmode 0, then the text's characters
// as GRO text records after the zero-ink knock-out and again after the paint-mode output, each
// time one of them writes. Inside the text's own writer the first ones form the COMPOSED_CHARS
// section of the stream form when that form applies. Other attributes write nothing.
void CTXT_write_gro_painting(OBJ* text, ATTR* attribute);
// The drawing records of a box for one attribute: a fill (c_pathmode -1, paint mode, the box's
// rectangle, c_fill), a stroke (also c_width and c_join as for contours, c_stroke under the
// pen transform) or a fill mask (the rectangle as a clip).
void BXO_write_gro(OBJ* box, ATTR* attribute);
// Replaces the document's texts (all of them, or only the selected ones) by their outline
// conversion; selected ones send kernel messages 205 (old) and 204 (new), the end message 111
// with 254. The number converted.
int GRS_texts_to_outlines(int all_documents, int outline);
// Ends the reader's hold on the CT definitions it read.
void GRS_release_read_definitions();
// A new CT definition held by the reader until the read ends (a link section naming an image).
OBJ* GRS_new_read_ct_definition();
void GRS_write_ct_definitions(OBJ* document);
// One CT definition: registered (a new number) and written as a CT_DEF section (or, below
// version 400, as the link section older readers take for an LP image).
void GRS_write_ct_definition(OBJ* definition);
// CT image number index of the file being read as a new internal image (null when it cannot be
// read); and the number of the CT image of the file being written that holds an internal image
// (written once a write; kernel error 4398 when it cannot be).
struct ICT_Image;
ICT_Image* GRS_read_internal_ct(int index);
// The same image as a kernel image with its marks chosen by flag as the kernel's image loader
// chooses them (ICTIO_load): 1 neither, 2 copydot only, 3 image mask only, any other the file's.
ICT_Image* IMG_open_internal(int index, int flag);
int GRS_internal_ct_index(ICT_Image* image);
// Vignette sections: VIGNETTE_GEOMETRY and ALPHA_VIGNET of the given kind (nothing for null).
struct VIG;
struct ALFVIG;
void GRS_register_vignette_readers();
void GRS_write_vignette_geometry(const VIG* vignette, int kind);
void GRS_write_alpha_vignette(const ALFVIG* vignette, int kind);
// Bitmap, arrow, dynamic and blend object sections: the four readers (registered together by
// GRS_register_extra_object_readers) and their writers.
void GRS_register_extra_object_readers();
void GRS_register_blend_reader();
void GRS_register_bitmap_reader();
void GRS_register_arrow_reader();
void GRS_register_dynamic_reader();
void GRS_write_bitmap_object(OBJ* object);
// A bitmap object filled by the attribute in the GRO stream: from stream version 6 the colour
// and the line-work image (its number) placed under the object's transform; below, the
// bitmap's outline (cached, else traced) filled. Attributes other than fill paints write nothing.
void BMP_write_gro(OBJ* object, int image, ATTR* attribute);
// The GRO painting records of the object's paint attributes while GRO output is on: plain ones
// (or those of a form reference) through their class's painting, the others flattened
// (GRO_output_object) when GRO drawing is allowed, else painted plainly with the file marked
// not rippable; a prerip-tagged object flattened whole. image: the object's own image number.
void GRS_write_painting(OBJ* object, int image);
// A CT object filled by the attribute in the GRO stream (fill paints only): the file it refers to
// (its output name, listed as referred to) or the internal image's number (unregistered: 4398);
// for an old CT with "v2transp" its mask outline as the clip (no outline: nothing); with pixel
// data the paint mode and one placement by image mode and storage kind under the placement
// transform; without (a placeholder) one CT placement from stream version 5, below it a
// structure bracket with one separation per painted channel.
void CTOBJ_write_gro(OBJ* object, ATTR* attribute);
// The GRO placement of a linked file under the transform (in a section of its own), each path
// written listed in the output's file list: native files (types 2 to 5) as a drawing placement,
// converted first when the stream cannot carry their level (a conversion job unless a current
// converted file is there), ripped beforehand into a ".gro" of a unique name when their level
// is negative or above the stream (else the file marked not rippable); type 6 an image
// placement (1: the caller adds the fill), 7 a pixel placement (copydot 2, else 0), 17 the
// converted document. 0 otherwise.
struct LWQ_TMatrix;
int GRS_write_link_placement(OBJ* xlib, const LWQ_TMatrix* transform);
// A reference object painted by the attribute in the GRO stream: a linked file by its fill (the
// placement); a contour definition by its contour image (the image given, else the one the
// definition has in the file) under the reference's transform, filled, stroked or as a clip,
// else its contours transformed and filled; other contents trace and write nothing.
void REFOBJ_write_gro(OBJ* object, ATTR* attribute, int image);
void GRS_write_arrow_object(OBJ* object);
// The reader's compatibility options for files below version 400: bit 0 keeps a blend's
// composite preference as stored (otherwise attributes that need compositing set it), bit 1
// sets the in-between count of blends to 255. 0 by default.
void GRS_set_compatibility_options(int options);
int GRS_get_compatibility_options();
// The expansions of dynamic objects a read takes: an index other than 0 that the filter refuses
// is skipped unless an expansion 0 came first (none: every index is taken).
void GRS_set_expansion_filter(int (*accepts)(int index));
void GRS_write_dynamic_object(OBJ* object);
void GRS_write_blend_object(OBJ* object);
void GRS_write_ct_object(OBJ* object);

// Writers.
void GRS_write_object(OBJ* object);
void GRS_write_common_items(OBJ* object);
// Opens a layer's LAYER_OBJECT section: kind, non-printable flag, visible flag and, only for a
// locked layer in files of version 500, a fourth argument 1 (so every other layer is written
// as before).
void GRS_open_layer(OBJ* layer);
void GRS_write_attributes(OBJ* object);
// With paged set, every page is a page of the GRO file's page table.
void GRS_write_document(OBJ* document, int paged);
int GRS_count_writable(OBJ* object);
void GRS_write_contour_object(OBJ* object);
// The drawing records of a contour object for one attribute, from its contour image (under the
// transform when one is given): a fill of the closed contours (c_fill 1 for fill rules other
// than 0), a stroke with its width, joins and plain dash (longer dashes and strokes only an
// outline draws written as contours of their own), a mask as a clip; pattern fills framed by
// the pattern's records.
void CNTOBJ_write_gro(OBJ* object, int image, ATTR* attribute, const LWQ_TMatrix* transform = nullptr);
// The paint mode the plain painting of an attribute is written in, as the attribute's section
// says: from version 200 its old mode (the writer tag, else blend byte and overprint flag),
// before it 1 for any blending, else 6 overprinting or 0. Contours and CT objects alike.
int GRS_gro_paint_mode(const PAINTREF* ref, OBJ* owner);
// The paint-mode output of a painted attribute to the plain drawing (owner null: the
// attribute's own): a c_pmode of the attribute's mode, or, for modes 0 and 4 of a transparent
// painting, c_pmode 5 and the transparency record (83) of a constant opacity, an alpha ramp,
// an image-based alpha vignette or a mask image rendered for the object; then, with_paint set,
// the colour of the paint. 0 without a paint reference (nothing written), else 1.
int GRS_write_gro_paint_mode(ATTR* attribute, OBJ* owner, int with_paint = 1);
// Before an overprinting (mode 6) SOLID: c_pmode 1 and the colour of a SOLID holding at 1 each
// ink the paint holds at 0 (built once per paint for the file), 1 when written; the caller then
// paints the geometry in it. 0 when there is no such ink or paint.
int GRS_write_gro_knockout(ATTR* attribute, OBJ* owner);
// c_stroke, inside a section of the stroke's pen transform when it has one (an anisotropic
// stroke).
struct STROKE;
void GRS_write_pen_stroke(const STROKE* stroke);
// The style codes of a stroke as the stroke field (ATTR_STROKE) writes them: the first (the
// kernel's cap) 0 as 1, 1 as 2, 2 as 0; the second (the kernel's join) 0 as 1, 1 as 0, 2 as 2.
int GRS_stroke_first_code(int cap);
int GRS_stroke_second_code(int join);
// c_width with the stroke's width and c_join with its second and first style codes as the
// stroke field writes them (a kernel code of 3 or above as 1) and its miter angle.
void GRS_write_gro_stroke_style(const STROKE* stroke);
// Contour images: the contours of a contour object as an internal image of the file being
// written (its number, 0 when the object has no contours or the image cannot be made), and a
// new contour object read from image number image of the file being read (null, with the
// warning "UNKNOWN INTERNAL IMAGE" for a missing image or one of another kind, or when empty).
int GRS_write_contour_image(OBJ* object);
// The same with flags: kGRS_ContourImageClearFlags sets the image header's CLEARFLAGS key to
// 0x8000; kGRS_ContourImageOnlyClosed writes only the closed contours (0 when there are none).
enum { kGRS_ContourImageClearFlags = 1, kGRS_ContourImageOnlyClosed = 2 };
int GRS_write_contour_image_ex(OBJ* object, int flags);
// 1 when some vector contour of the contour object carries per-point values (written with it
// and read back as its value records).
int CNTOBJ_has_point_values(OBJ* object);
// 1 when some contour of the contour object encloses an area: it is closed, or it has at least
// 3 points and is a point vector or holds a curve with both control points off its ends.
int CNTOBJ_any_area_contour(OBJ* object);
// 1 when some segment-list contour holds a curve segment other than its first.
int CNTOBJ_any_later_curve(OBJ* object);
// 1 when every contour that is not empty is closed (also for an object without contours).
int CNTOBJ_all_closed(OBJ* object);
// The contour records of the object in the current stream, without a new image (optionally only
// the closed contours); 1 when anything was written.
int GRS_write_contours_here(OBJ* object, int only_closed);
// Reads contour image number image of the file being read into the contour object target,
// appending its contours; page 0 reads every page list, a page above 0 only the records of the
// lists that name it. 0 (with "UNKNOWN INTERNAL IMAGE") when the image is missing or of another
// kind.
int GRS_read_contour_image_into(int image, int page, OBJ* target);
// The per-point value of vector contours is carried from one contour image to the next of a
// read; the reader starts each file at 0.
void GRS_reset_point_value();
// Image definitions of a document read for placing keep their contour image unread until a
// reference names them; the end of the read forgets those still unread.
void GRS_forget_deferred_images();
// The state of the search for linked files found elsewhere: a cancel given by the confirmation
// (the following files are refused too) and whether such files are taken.
void GRS_reset_file_search(int cancelled, int accepts);
int GRS_file_search_cancelled();
int GRS_file_search_accepts();
OBJ* GRS_read_contour_image(int image, int fill_rule);
// The GRO command handlers a contour section lays over the reader's while it is open (sections
// of plain GRO records inside it add theirs on top).
typedef void (*GRO_Handler)(int command, int32_t count);
GRO_Handler* GRS_contour_overlay();
// Contour image files (GRO or LC drawings): the contours of the file itself (kind -1) or of the
// internal LC or SLC image of that kind and page (GRS_find_image: the lower number, -1 when
// none) as a new contour object; null when the file, the image or its contours are missing.
// With place, an image whose header flag 0x8000 is set moves its reference point to the file's
// top left corner.
int GRS_find_image(int kind, int page);
// With set_page, the file's page size and margins go to the load (IO_set_page_size).
OBJ* GRS_read_image_file(const char* path, int kind, int page, int place, int set_page = 0);
// The header of a file (path), of internal image index of the current file, or (no path, index
// below 0) of the current file, in the layout of the long header: a short (K1) header is given
// as an LC header with its flags, resolution, sizes, reference point, data length and offset;
// 1, or 0 when there is none.
int GRS_image_header(const char* path, int index, uint8_t* out);
OBJ* GRS_read_lc_file(const char* path, int page);
void GRS_write_paint_ref(const PAINTREF* ref, OBJ* owner);
// The outline offset an old file gave a fill or stroke attribute: 1 when it has one, with its
// distance (mm), paint mode and mode (0, 0 and 1 when absent).
int GRS_get_sac(const ATTR* attribute, double* distance, int* paint_mode, int* mode);
// 1 when any attribute of the object carries an outline offset.
int GRS_has_sac_outline(OBJ* object);
// The same test by the tag: "SacDistance" of category "QUOROLDSTUFFREADER" on an attribute.
inline int GRS_has_legacy_tag(OBJ* object) { return GRS_has_sac_outline(object); }
// The outline geometry of an old outline offset. For one attribute: without the offset tags a
// copy of the object without attributes holding a copy of the attribute (first); with them the
// painted area (fill region or filled stroke outline) and its offset by the distance: with mode
// 1 the offset alone, otherwise the inner of the two (reversed) as the first result painted as
// the attribute, the ring between them as the second painted in the offset's old paint mode.
// 0 when nothing results (no paint reference, an empty area). GRS_sac_convert: a group of every
// attribute's results (the last attribute's first... each inserted at the front), or null when
// the object has no offset or nothing results. GRS_sac_convert_text: a text's outlines
// converted, a group of all second results, then all first results. The caller owns them.
int GRS_sac_convert_attribute(OBJ* object, ATTR* attribute, OBJ** first, OBJ** second);
OBJ* GRS_sac_convert(OBJ* object);
OBJ* GRS_sac_convert_text(OBJ* text);
// The names the document builder converts the objects it inserts by.
inline OBJ* GRS_convert_legacy_contour(OBJ* object) { return GRS_sac_convert(object); }
inline OBJ* GRS_convert_legacy_text(OBJ* text) { return GRS_sac_convert_text(text); }
void GRS_write_annotation(ATTR* tag);
// The STRING_TABLE of a write: the kernel's tag names (their numbers are their tag ids), then
// the file names registered for the write (GRS_register_file_name), whole and compared exactly
// (a tag name is cut and compared without regard to case), numbered after the tag names.
void GRS_write_string_table();
// Empties the file names of the write (before they are registered for its string table).
void GRS_clear_file_names();
// Registers a file name for the string table the write is about to write.
void GRS_register_file_name(const char* name);
// The string-table number the last written table gave the file name, 0 when it holds none.
int GRS_file_name_index(const char* name);
void GRS_write_colour_tables_and_inks(OBJ* document);
void GRS_write_paint_list(OBJ* document);
// The paints the object writers name for the current document (or the part of it a save
// writes), each once in the order they are met: the paint list writes each of them a section.
// With GRO output on the objects' drawing records name the same paints (a knockout colour they
// derive is registered when it is drawn), so both names give this list. Valid until the next
// call.
struct PTRA_ITER;
void PTB_iter_grs_paints(PTRA_ITER* it);
inline void PTB_iter_gro_paints(PTRA_ITER* it) { PTB_iter_grs_paints(it); }
int GRS_write_ink_section(INK* ink);
// One entry of the GRO ink table as a new kernel ink (null when the entry makes none): source 1
// the table of the file read, 0 the current colour table; with attributes, its screen.
INK* GRS_read_ink(int index, int with_attributes, int source);
// Whether the file being read is opened as a job: the job-file opens of the plug-in suite read
// the ink sections of files below version 400 as version 400 does (their inks match the ink
// table's by their name's start). Off unless set; the setter answers the previous value.
int GRS_set_reading_job_file(int on);
int GRS_reading_job_file();
// The name a linked file gets in a write of the format and stream versions: 1 with a converted
// name (a PDF's native copy; "<name>[_<type>][_<page>]_94.grs" in the output folder for a file
// that needs a stream above 5; below 400 a newer native document's copy, "_320" before its type
// when that would be the link itself), else 0 with the file's own path.
int GRS_link_output_name(char* out, std::size_t size, OBJ* xlib, int format_version, int stream_version);
void GRS_write_library_list(OBJ* document);
// The library and form definitions of the document that the library list writes: those the
// document places (all of them with QUOR_SAVE_ALL_DEFS or below version 108), in container order.
std::vector<OBJ*> GRS_written_library_definitions(OBJ* document);
// The pattern definitions of the document, one top-level section each.
void GRS_write_pattern_definitions(OBJ* document);
// The start record of a pattern fill in a plain drawing stream (c_pattrn for the standard
// patterns, c_ipattrn with the cell's image or the file's name for the others; a placement of
// unequal scales, or a turned or skewed one where the record cannot say so, in a transformed
// section of its own), and the matching end record. No pattern (or kind 0) writes the plain
// end record.
void PAT_gro_begin(OBJ* definition, OBJ* painted);
void PAT_gro_end(OBJ* definition);
// The pattern definition an attribute refers to, or null.
OBJ* GRS_attribute_pattern(ATTR* attribute);
void GRS_write_reference(OBJ* reference);
OBJ* GRS_form_container(OBJ* document);

// Reading helpers shared by the sections.
void GRS_read_paint_ref(PAINTREF* ref, int count, const int32_t* args);
// The old paint mode of an ATTR_PAINT record of a file before version 500; -1 from 500.
int GRS_read_old_mode(int count, const int32_t* args);
// The paint handle a read paint code stands for (the nil paint for 0 or an unknown code).
// A handle of the caller's own on a registered paint (the nil paint for none), its paint's
// mother the registered handle, activated.
PAINT_HANDLE* GRS_own_paint_handle(PAINT_HANDLE* registered);
PAINT_HANDLE* GRS_read_paint_handle(int code);
// The document paint read for a GRO colour index of the file being read: the paint registered
// under the code the index's colour entry names (the document's own handle, not a copy); the nil
// paint for index 0, and for an index that names no registered paint with the warning
// "UNREGISTERED GRO COLORINDEX". A scope without colour table raises 4297.
PAINT_HANDLE* grs_paint_by_index(int colour);
// Blend byte and file code (version 500).
int GRS_blend_to_code(int blend);
int GRS_code_to_blend(int code);

// Named class codes without a class of their own: their sections are read transparently.
enum GRS_TransparentCode : int {
  kGRS_TEXT_SECTION = 54,
  kGRS_XPAGE_OBJECT = 113,
  kGRS_ATTR_FILL_PATTERN = 252,
  kGRS_ATTR_STROKE_PATTERN = 253,
};

// Field codes. The shared ones carry the same name in every class that has them.
enum GRS_FieldCode : int {
  kGRS_REF = 10,
  kGRS_NAME = 11,
  kGRS_ENUM = 12,
  kGRS_FLAGS = 13,
  kGRS_IMG = 14,
  kGRS_TRAFO = 15,
  kGRS_FILENAME = 16,
  kGRS_BOX = 17,
  kGRS_SELECTION = 18,
  kGRS_STRINGID = 19,
  kGRS_EXTENSION = 20,
  kGRS_ORIGIN = 21,
  kGRS_XLIB_INFO = 122,
  kGRS_XLIB_INKTABLE = 123,
  kGRS_CT_GRID_ATTRIBUTES = 135,
  kGRS_CT_VGRID = 136,
  kGRS_CT_INFO = 137,
  kGRS_COMPOSED_CHAR = 145,
  kGRS_PATTERN_STANDARD = 161,
  kGRS_PATTERN_POSITION = 162,
  kGRS_PATTERN_FLAGS = 163,
  kGRS_PATTERN_CONTOURS = 164,
  kGRS_PATTERN_CT = 165,
  kGRS_VIGNETTE_PROFILE = 203,
  kGRS_VIGNETTE_ALPHAVALUES = 204,
  kGRS_INKMAP = 206,
  kGRS_INK_DEF = 208,
  kGRS_INK_ATTR = 209,
  kGRS_INK_BOOK = 213,
  // A page's bleed, crop and art boxes (a field of PAGE_OBJECT; readers that do not know it skip
  // it): the bits of the boxes present (1 bleed, 2 crop, 4 art), then for each of the three
  // boxes xmin, xmax, ymin, ymax in millimetres, each an IEEE double as two words, high word
  // first (zeros for a box not present), so that a box reads back exactly.
  kGRS_PAGE_BOXES = 116,
  kGRS_ATTR_PAINT = 250,
  kGRS_ATTR_STROKE = 251,
  kGRS_ANNOTATION_VALUE = 255,
  kGRS_ANNOTATION_TEXT = 256,
  kGRS_ANNOTATION_NAME = 257,
  kGRS_ATTR_DEFINITION = 258,
  kGRS_ARROW_MODIFIER_1 = 261,
  kGRS_ARROW_MODIFIER = 262,
  kGRS_DASH_VALUES = 264,
  kGRS_VIGGEOPAR = 266,
  kGRS_VIGGEOPOINTS = 267,
  kGRS_ZERO_TINT_INKS = 272,
};

// The name of a class code or of a field code for diagnostics ("?" when it has none).
const char* GRS_class_name(int code);
const char* GRS_field_name(int code);
// The name of the warp-grid component a field record of a CT_GRID section holds (null for other
// records): "VGRID SETTINGS" for the grid attributes, "VGRID SOURCE" and "VGRID DESTINATION"
// for the CT_VGRID records of grid 1 and grid 2. The grid images those records name are the
// grid's point data, named kGRS_VGRID_DATA.
const char* GRS_record_label(int code, int count, const int32_t* values);
inline constexpr const char* kGRS_VGRID_DATA = "VGRID DATA";

// The structure sections' helpers: view-provider fix-ups of a read object (0 when the object
// was merged into the previous one and is not to be attached; with keep clear the tags are
// only removed), the SELECTION field of leaf objects, and the tests of the pre-rip decision.
int GRS_apply_view_tags(OBJ* parent, OBJ* object, int keep);
void GRS_write_selection(OBJ* object);
// GRS_write_selection, GRS_write_common_items and, from version 500, the object's own paint
// reference: the items a leaf object section begins with.
void GRS_write_leading_items(OBJ* object);
// The object's own paint reference (its transparency group), from version 500.
void GRS_write_object_paint(OBJ* object);
int GRS_is_prerip_tagged(OBJ* object);
int GRS_is_form_reference(OBJ* object);
int GRS_attribute_is_plain(ATTR* attribute);
int GRS_object_is_plain(OBJ* object);
int GRS_needs_prerip_count(OBJ* object);
// 1 when the write in progress, drawing with GRO records, draws the object as one raster of the
// whole: a printable object tagged for pre-ripping, or a group of which more than one part
// needs flattening; its parts then draw nothing of their own. 0 outside such a write and when
// the write draws no rasters.
int GRS_written_as_one_raster(OBJ* object);

// Ink and paint sections. GRS_ink_matches: the ink's name starts the given name (or its
// 15-character ink-table form, case ignored); the ink then takes the name and, when given, the
// book. PAI_write_section registers a SOLID paint under the next paint code and writes its
// section (the code, 0 for a handle without a SOLID); PAI_write_section_as writes it under a
// given code.
int GRS_ink_matches(INK* ink, const char* name, INKBOOK* book);
int PAI_write_section(PAINT_HANDLE* handle);
void PAI_write_section_as(PAINT_HANDLE* handle, int code);
// The section under a given code at a palette position (-1: none), through the paint class's
// native writer.
void PAI_write_section_at(PAINT_HANDLE* handle, int code, int position);
// The plain drawing records of a paint for the attribute it paints, through the paint class's
// drawing writer (nothing for no handle or a class without one): a SOLID as c_color and
// c_inten, a VIGNET as c_mgrint (its ramp and profile) or as its first stop.
void PAI_write_gro(PAINT_HANDLE* handle, ATTR* attribute);
// The drawing record of a gradient paint: its ramp geometry and colour profile.
constexpr int kGRO_c_mgrint = 80;
// Installs both writers in the SOLID and VIGNET paint classes (the native writer does it at
// its first write).
void GRS_install_paint_writers();

// Paint references of files before version 500. GRS_old_paint_mode: the old paint mode kept
// for an attribute being read (-1 when none). GRS_apply_old_mode: turns it into the attribute's
// painting (CT objects convert theirs at their close, GRS_apply_old_mode_to) and forgets it; 1
// when anything changed. Before version 410 a mode other than 0 and 4 paints opaquely.
// GRS_is_simple_fill: a FILLPAINT without sub-attributes, definition or vignettes, opaque, of a
// paint that is not a vignette (below version 200 also of old mode 0, 4 or 6).
int GRS_old_paint_mode(ATTR* attribute);
// Keeps an old paint mode for the attribute until its close (replacing one kept before); the
// open of an attribute section forgets what an earlier attribute at the same address left.
void GRS_set_old_paint_mode(ATTR* attribute, int mode);
void GRS_forget_old_paint_mode(ATTR* attribute);
// Forgets every mode kept (the end of a read: attributes of sections cut off go with it).
void GRS_forget_old_paint_modes();
int GRS_apply_old_mode_to(ATTR* attribute);
// The old paint mode of the kernel's blend byte and overprint flag (0 normal, 4 opaque, 6
// overprint, 7 blend byte 2, 10 + blend byte, 50 + blend byte with overprint), and back.
int GRS_old_mode_of(const PAINTREF* ref);
void GRS_old_mode_flags(int mode, PAINTREF* ref);
// Modes 1 (overprint with the paint's inks at 0), 2 and 3 (the knock-out paint, with and
// without overprint): sets blend byte, overprint flag and the paint of ref; 0 for other modes.
int GRS_convert_old_mode_paint(int mode, PAINT_HANDLE* paint, PAINTREF* ref);
// The paint-table slot modes 1, 2 and 3 paint with (null for other modes); the slot a paint
// handle read from a file stands for. GRS_convert_old_mode_char: the same conversion for a
// character, which holds a slot and a mode: 1 with the slot and the mode of the new blend byte
// and overprint bit, 0 for the modes that keep the paint; before version 410 a character's
// VIGNET paint becomes a copy of its first stop (in the paint table, one for each paint).
PAINT_HANDLE* GRS_old_mode_slot(int mode, PAINT_HANDLE* paint);
PAINT_HANDLE* GRS_paint_slot(PAINT_HANDLE* handle);
int GRS_convert_old_mode_char(int mode, PAINT_HANDLE* paint, PAINT_HANDLE** new_paint, int* new_mode);
// The text paint record of the text being read, from its fill's close: the fill's old paint
// mode (-1 none), the slot of its paint before the conversion and whether the conversion
// changed the fill. GRS_convert_text_modes converts the characters' old paint modes of a text
// read from a file of version 500 or below (through the record when it is the text's).
void GRS_note_text_paint(OBJ* text, int mode, PAINT_HANDLE* paint, int converted);
void GRS_convert_text_modes(OBJ* text);
// The mode a writer of versions 200 to 499 writes: the owner's "PMode" tag of key
// "QUOROLDSTUFFWRITER" when it has one, else the mode of ref; modes other than 1, 2, 3, 4, 6
// and 7 are 0.
int GRS_written_old_mode(const PAINTREF* ref, OBJ* owner);
// Appends the tag as the attribute's last sub-attribute (reader tags of old files).
void GRS_append_sub_tag(ATTR* attribute, TAG* tag);
int GRS_apply_old_mode(OBJ* object, ATTR* attribute);
int GRS_is_simple_fill(ATTR* attribute);
