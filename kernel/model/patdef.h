// Pattern definitions (PATDEF): the tile that pattern fills repeat, contents drawn at a matrix
// and repeated at two steps; predefined hatches are built on first use. Counted by the
// attributes that point to them and kept in the document's pattern container.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct SGL;

struct PATDEF {
  OBJ obj;
  OBJ* contents;
  std::int32_t references;
  std::int32_t registered;
  char file_path[1536];
  std::int32_t file_type;
  LWQ_TMatrix matrix;
  double hstep, vstep;
  double line_width;
  LWQ_FPoint origin;
  std::int32_t kind;  // 0 none, 1-5 predefined hatches, 6 and 7 file patterns, 8 given contents
  std::uint32_t pattern_flags;
  float row_shift;  // horizontal offset of each row of the lattice over the previous one
};

inline PATDEF* PATDEF_of(OBJ* o) { return reinterpret_cast<PATDEF*>(o); }

OBJ_GCLASS* PATDEF_init_class();
OBJ* PATDEF_new();
void PATDEF_reset(OBJ* pattern);
void PATDEF_acquire(OBJ* pattern);
inline void PATDEF_add_ref(OBJ* pattern) { PATDEF_acquire(pattern); }
void PATDEF_release(OBJ* pattern);
void PATDEF_register_in(OBJ* pattern, OBJ* document);
void PATDEF_register(OBJ* pattern);
void PATDEF_cleanup_document(OBJ* document);
OBJ* PATDEF_find_equal(OBJ* pattern, OBJ* container);
// The current document's pattern or library definition equal to the new one (the new one
// deleted), or the new one registered with the document: a pattern in its pattern container, a
// library definition in its definition container (an equal one: a keyed definition of both
// keys, an external one of the same file, page and ink mapping). Anything else, and any
// definition without a current document, is returned as it is.
OBJ* DEFLIB_find_or_add(OBJ* definition);
int PATDEF_equal(OBJ* a, OBJ* b);
OBJ* PATDEF_get_contents(OBJ* pattern);
void PATDEF_generate(OBJ* pattern);
void PATDEF_set_matrix(OBJ* pattern, const LWQ_TMatrix* matrix);
inline void PATDEF_set_placement(OBJ* pattern, const LWQ_TMatrix* matrix) { PATDEF_set_matrix(pattern, matrix); }
void PATDEF_set_contents(OBJ* pattern, OBJ* contents, double hstep, double vstep);
// The cell (kind 8) with its vertical and horizontal periods.
inline void PATDEF_set_cell(OBJ* pattern, OBJ* cell, double vstep, double hstep) {
  PATDEF_set_contents(pattern, cell, hstep, vstep);
}
void PATDEF_set_predefined(OBJ* pattern, int kind, double step, double line_width);
void PATDEF_set_name(OBJ* pattern, const char* name);
void PATDEF_set_options(OBJ* pattern, int object_relative, int hanchor, int vanchor);
// The flag word's bits 3 to 7 (bit 3 object-relative, bits 4-5 and 6-7 the horizontal and
// vertical anchors) through PATDEF_set_options.
inline void PATDEF_set_flags(OBJ* pattern, unsigned flags) {
  PATDEF_set_options(pattern, static_cast<int>((flags >> 3) & 1), static_cast<int>((flags >> 4) & 3),
                     static_cast<int>((flags >> 6) & 3));
}
// A standard (predefined) pattern of a kind with its two sizes: PATDEF_set_predefined.
inline void PATDEF_set_standard(OBJ* pattern, int kind, double step, double line_width) {
  PATDEF_set_predefined(pattern, kind, step, line_width);
}
void PATDEF_assign(OBJ* destination, OBJ* source);
void PATDEF_get_matrix(OBJ* pattern, LWQ_TMatrix* out);
void PATDEF_get_steps(OBJ* pattern, double* h, double* v);
int PATDEF_is_external(OBJ* pattern);
int PATDEF_is_given(OBJ* pattern);
int PATDEF_is_predefined(OBJ* pattern);
// The tiling kind: 0 none, 1-5 the predefined hatches (whose contour tiles may be merged into
// one), 6 and 7 file patterns, 8 given contents.
inline int PATDEF_tiling_kind(OBJ* pattern) { return pattern ? PATDEF_of(pattern)->kind : 0; }
// The objects of the subtree with an attribute whose definition reference is the pattern (a
// pointer list; the search does not descend below a match).
SGL* PATDEF_collect_users(OBJ* subtree, OBJ* pattern);
OBJ* PATDEF_find_in_document(OBJ* pattern, OBJ* document);

// ---------------------------------------------------------------- file patterns
// Resolves the name through the path layer (0, pattern unchanged, when it does not); an
// external pattern of the resolved path whose type is detected and whose contents are read
// from the file. 1 when contents were loaded.
int PATDEF_set_file(OBJ* pattern, const char* name);
inline int PATDEF_load(OBJ* pattern, const char* name) { return name && *name ? PATDEF_set_file(pattern, name) : 0; }
// The file type of an external pattern's path; raster files (types 6 and 7) give the kind and
// the steps.
void PATDEF_detect_file_type(OBJ* pattern);
// The steps (millimetres) of the raster file at the path from its size and resolution; 0 when
// it cannot be opened as a native raster.
int PATDEF_read_file_steps(OBJ* pattern);
// Reads the file's only object (through the placed-file reader) as the contents; nothing when
// the file holds other than one object.
void PATDEF_load_file(OBJ* pattern);

// ---------------------------------------------------------------- following transforms
// The tile origin of the pattern for an object: the anchor point of the object's tight box
// (object-relative) or of the enclosing page's trim box or library definition's box, outside
// both of the document's current page (else its default page size; the current document's
// for an object in none); (0, 0) for an empty box.
LWQ_FPoint PATDEF_origin(OBJ* object, OBJ* pattern);
inline LWQ_FPoint PATDEF_origin_for(OBJ* pattern, OBJ* object) { return PATDEF_origin(object, pattern); }
// The anchor point of the pattern's anchors on the box; (0, 0) for an empty box.
LWQ_FPoint PATDEF_anchor(OBJ* pattern, const LWQ_FBox* box);
// Keeps the patterns of the object's attributes in place under the transform about the point
// (nothing when follow is 0); with split, a pattern shared with other objects is cloned for
// this one (message 177) before it moves.
void PATDEF_follow_transform(OBJ* object, const LWQ_TMatrix* matrix, int follow, LWQ_FPoint point, int split);
