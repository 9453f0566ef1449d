// Kernel glue: the small entry points the geometry operations and object tools call instead of
// reaching into other subsystems: element lists of points (and of curve segments), the planar
// map's boolean operations through its operation table, the optional built-ins module (which
// resolves transparency, blend modes and opacity masks into plain objects), outside programs
// and the outline of a point grid.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "ZADaduBase/LWQBox.h"
#include "containers/egenlist.h"
#include "vuro/vuro_module.h"

struct OBJ;
struct SGL;
struct VGRID;
struct QUOR2GMA_TOperationTable;

// ---------------------------------------------------------------- element lists
// A point element.
struct EL_POINT {
  double x, y;
};

ELIST* EL_new_points();
// Lists of curve segments: made with the curve segment record (geometry/fsegment.h), which
// knows its size: EL_new_segments is defined there.
ELIST* EL_new_segments();
ELIST_cell* EL_append(ELIST* list, const void* data);
ELIST_cell* EL_prepend(ELIST* list, const void* data);
ELIST_cell* EL_insert_after(ELIST* list, ELIST_cell* element, const void* data);
ELIST_cell* EL_insert_before(ELIST* list, ELIST_cell* element, const void* data);
void EL_remove(ELIST* list, ELIST_cell* element);
void EL_remove_range(ELIST* list, ELIST_cell* first, ELIST_cell* last);
int EL_count_range(const ELIST* list, ELIST_cell* first, ELIST_cell* last);
int EL_is_empty(const ELIST* list);
inline int ELIST_is_empty(const ELIST* list) { return EL_is_empty(list); }
void genlist_iter_init(ELIST_iterator* it, ELIST* list);
void EL_iter_range(ELIST_iterator* it, ELIST* list, ELIST_cell* first, ELIST_cell* last);
// From last back to first.
void EL_iter_range_back(ELIST_iterator* it, ELIST* list, ELIST_cell* first, ELIST_cell* last);
int EL_next(ELIST_iterator* it, void** data);
int EL_next_element(ELIST_iterator* it, ELIST_cell** element);
// The box of all points (as floats); fewer than two points give the empty box.
LWQ_FBox* EL_points_bbox(LWQ_FBox* box, ELIST* points);

// ---------------------------------------------------------------- planar-map operations
// Each fetches the operation table on its first call and keeps it; without a table the call
// answers null and the next call tries again. The planar map's failures leave as kernel errors:
// memory 4197, a cancel 4300, anything else 4297 (kernel errors raised inside pass unchanged).
OBJ* gma_merge_contours(OBJ* object, void* passed);  // the merged regions with their paints
OBJ* gma_normalize(OBJ* object);
OBJ* gma_union(OBJ* a, OBJ* b);
OBJ* gma_unite_members(SGL* list);  // a pointer list of objects
OBJ* gma_intersection(OBJ* a, OBJ* b);
OBJ* gma_difference(OBJ* a, OBJ* b);
// Where the table comes from (QUOR2GMA_GetOperations unless set; null restores it); the kept
// table is forgotten.
void gma_set_table_source(const QUOR2GMA_TOperationTable* (*source)());
// Called inside a catch (...) block around a call into the planar map: raises the exception
// being handled again as a kernel error (ADT::TMemoryException and std::bad_alloc 4197,
// ADT::TCancelException 4300, a kernel error as it is, anything else 4297); never returns.
[[noreturn]] void gma_raise_current(const char* source, int line);

// ---------------------------------------------------------------- the built-ins module
// The table the module's entry "AcquireSuite" (no arguments) returns; slots 3, 7 and 8 are the
// module's own.
struct BLTINS_SUITE {
  void* (*new_context)();
  void (*release_context)(void** context);
  int (*add_object)(void* context, OBJ* object);
  void* slot3;
  int (*process)(void* context);
  int (*next)(void* context);
  int (*set_option)(void* context, const char* name, int type, const void* value);
  void* slot7;
  void* slot8;
  OBJ* (*resolve_object)(void* context, OBJ* object);
};
// The module "reso2_bltins" is loaded only by full path from the folder of the code that holds
// the kernel (or the folder set below), never searched for by name. Each call binds it while it
// is not bound and otherwise answers its "missing" result.
void* BLTINS_new_context();                         // null when missing
void BLTINS_release_context(void** context);        // nothing when missing
int BLTINS_add_object(void* context, OBJ* object);  // 1 when missing
int BLTINS_process(void* context);                  // 1 when missing
int BLTINS_next(void* context);                     // 1 when missing
// type 0 int32, 1 double, 2 text
int BLTINS_set_option(void* context, const char* name, int type, const void* value);  // 1 when missing
OBJ* BLTINS_resolve_object(void* context, OBJ* object);                               // null when missing
// The flattener's names of the same calls: a context per document, then per page the object,
// the run and the reset before the next page.
inline void* FLAT_new() { return BLTINS_new_context(); }
inline void FLAT_free(void* flattener) { BLTINS_release_context(&flattener); }
inline int FLAT_set_object(void* flattener, OBJ* page) { return BLTINS_add_object(flattener, page); }
inline int FLAT_run(void* flattener) { return BLTINS_process(flattener); }
inline int FLAT_reset(void* flattener) { return BLTINS_next(flattener); }
inline int FLAT_set_option(void* flattener, const char* name, int kind, const void* value) {
  return BLTINS_set_option(flattener, name, kind, value);
}
// The folder searched for the module (null: the kernel code's own folder); unbinds it.
void BLTINS_set_module_folder(const char* folder);
// The module's file name in its folder.
inline constexpr const char* kBLTINS_ModuleFile = "reso2_bltins.so";

// ---------------------------------------------------------------- tasks
// Starts a program with its arguments, split from the command line by the Windows rules
// (spaces and tabs separate; quotes group; backslashes before a quote escape it), directly
// (no shell). The standard output and error go to the files named (created anew, owner-only),
// else to the caller's; the standard input is the standard-error file when there is one.
// Answers 0 when started and not waited (the process id stored when asked), the exit code when
// waited (128 + signal for a signal), -1 when the process cannot be made, or the system error
// number when a redirection file cannot be opened.
int StartTask(const char* commandLine, const char* stdoutFile, const char* stderrFile, int wait, pid_t* process);
// The same with the argument vector given (argv[0] the program, null-terminated).
int StartTaskArgs(const char* const* argv, const char* stdoutFile, const char* stderrFile, int wait, pid_t* process);
// Runs the program with the arguments of the list from its second entry up to a null entry,
// waited and without redirection; 1 when it ran and exited with 0. A program that cannot be
// started is reported "ERROR-CANNOT EXECUTE PROGRAM %s %d %s" as a kernel warning.
int RunProgram(const char* program, const char* const* arguments);
// The Windows rules' split of a command line (exposed for its tests); a heap vector of heap
// texts ending in null, freed by StartTask_free_args.
char** StartTask_split_command_line(const char* commandLine);
void StartTask_free_args(char** argv);

// ---------------------------------------------------------------- grid outlines
// A point grid: rows x columns points, row r starting at points + r * stride.
struct GRID_POINTS {
  std::int32_t rows, columns, stride;
  const LWQ_FPoint* points;
};
// A new contour object with one closed contour along the grid's border.
OBJ* GRID_outline(const GRID_POINTS* grid);
// The source grid of a warp grid (its stride is its column count).
OBJ* GRID_outline(const VGRID* grid);
