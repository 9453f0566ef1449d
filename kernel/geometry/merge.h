// The scan-line merge engine (MRG): a client opens a context, feeds closed polygonal contours
// point by point (each with an attribute set, a level and a knockout flag) and receives, for
// every attribute, the outline of the area where that attribute stays visible: through six
// callbacks (merge) or as input of another, saved context (mergeinto).
//
// Coordinates are 32-bit integers; the first of a point is the sweep coordinate, the second the
// position along the scan line; +-1073741823 stand for plus and minus infinity. One context is
// current at a time; its whole state moves into and out of a context record for nesting. Not
// re-entrant: a callback of merge must not start another merge.
//
// Failures: a failed allocation (or too many chains) releases every store of the context and
// raises kernel error 4197 through LWQ_Raise, after handing "MRG: fatal error (out of memory)"
// to the message callback when one is installed; an internal inconsistency that cannot be
// gone past ends the merge with 4297. A merge never ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/attrset.h"

struct MRG_CONTEXT;

constexpr std::int32_t kMRG_Infinity = 1073741823;

typedef void (*MRG_BeginProc)(ATTRSET empty, int grouping, int uniform, ATTRSET union_set);
typedef void (*MRG_AttrProc)(ATTRSET set, int unused);
typedef void (*MRG_ContourBeginProc)();
typedef void (*MRG_PointProc)(std::int32_t a, std::int32_t b);
typedef void (*MRG_EndProc)(int, int);

typedef void* (*MRG_AllocProc)(size_t size);
typedef void (*MRG_ReleaseProc)(void* block, size_t size);
typedef void* (*MRG_ResizeProc)(void* block, size_t old_size, size_t new_size);
typedef void (*MRG_MessageProc)(const char* text);

void mergeinit();
void mergecnt(ATTRSET set, unsigned level, int knockout);
void mergepnt(std::int32_t a, std::int32_t b);
void mergeend();
void mergeplane(ATTRSET set, unsigned level, int knockout);
void merge(MRG_BeginProc begin, MRG_AttrProc attribute, MRG_ContourBeginProc contour_begin, MRG_PointProc point,
           MRG_EndProc contour_end, MRG_EndProc end);
// Flag modes: 0 not knockout, 1 knockout, 2 knockout when the set holds attribute, 3 the same
// with attribute taken out of the set.
void mergeinto(MRG_CONTEXT* record, unsigned level, int flag_mode, int attribute);
inline void merge_into(MRG_CONTEXT* record, unsigned level, int flag_mode, int attribute) {
  mergeinto(record, level, flag_mode, attribute);
}
void mergefree(int status);
// Kinds: 0 jump buffer (kept, never jumped to), 1 fill rule (0 even-odd, 1 non-zero, 2
// positive), 2 output grouping (0, 1, 2), 3 context record (value: make current; result: the
// current record), 4 coincident-point rule, 99 message callback. Other kinds change nothing.
void mrg__env(unsigned kind, std::intptr_t value, void* result);
void mrg__mem(MRG_AllocProc allocate, MRG_ReleaseProc release, MRG_ResizeProc resize);
inline void mrg_set_allocator(MRG_AllocProc allocate, MRG_ReleaseProc release, MRG_ResizeProc resize) {
  mrg__mem(allocate, release, resize);
}
int mrg__idle();

// Diagnostics and tests: the settings now in force.
// The engine's buffer, allocated at the kernel's start: blocks of the stores kept between runs
// (size bytes, rounded up to whole blocks; 0 or less frees it). Used while no allocation hooks
// are set (mrg__mem). Answers the blocks it holds.
int MRG_alloc_buffer(int size);
// The free blocks the buffer holds now.
int MRG_buffer_blocks();
int MRG_fill_rule();
int MRG_grouping();
