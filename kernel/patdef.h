// Pattern definitions (PATDEF): the tile that pattern fills repeat, contents drawn at a matrix
// and repeated at two steps; predefined hatches are built on first use. Counted by the
// attributes that point to them and kept in the document's pattern container.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "object.h"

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
};

inline PATDEF* PATDEF_of(OBJ* o) { return reinterpret_cast<PATDEF*>(o); }

OBJ_GCLASS* PATDEF_init_class();
OBJ* PATDEF_new();
void PATDEF_reset(OBJ* pattern);
void PATDEF_acquire(OBJ* pattern);
void PATDEF_release(OBJ* pattern);
void PATDEF_register_in(OBJ* pattern, OBJ* document);
void PATDEF_register(OBJ* pattern);
void PATDEF_cleanup_document(OBJ* document);
OBJ* PATDEF_find_equal(OBJ* pattern, OBJ* container);
int PATDEF_equal(OBJ* a, OBJ* b);
OBJ* PATDEF_get_contents(OBJ* pattern);
void PATDEF_generate(OBJ* pattern);
void PATDEF_set_matrix(OBJ* pattern, const LWQ_TMatrix* matrix);
void PATDEF_set_contents(OBJ* pattern, OBJ* contents, double hstep, double vstep);
void PATDEF_set_predefined(OBJ* pattern, int kind, double step, double line_width);
void PATDEF_set_name(OBJ* pattern, const char* name);
void PATDEF_set_options(OBJ* pattern, int object_relative, int hanchor, int vanchor);
void PATDEF_assign(OBJ* destination, OBJ* source);
void PATDEF_get_matrix(OBJ* pattern, LWQ_TMatrix* out);
void PATDEF_get_steps(OBJ* pattern, double* h, double* v);
int PATDEF_is_external(OBJ* pattern);
int PATDEF_is_given(OBJ* pattern);
int PATDEF_is_predefined(OBJ* pattern);
// The objects of the subtree with an attribute whose definition reference is the pattern (a
// pointer list; the search does not descend below a match).
SGL* PATDEF_collect_users(OBJ* subtree, OBJ* pattern);
