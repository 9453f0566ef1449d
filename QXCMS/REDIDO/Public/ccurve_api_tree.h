// C interface of the curve library for editing the tree of a Tonewright strategy (kind 8)
// through path IDs. The insertion types and the node-info rows also answer for a Curvallo
// curve set (kind 64). Out buffers take their size; a path ID that does not fit gives -1.
#pragma once

#include "ccurve_api.h"
#include "ccurve_twpro.h"

#include <cstdint>
#include <vector>

typedef CCurve::DGC_TTWProStrategy::NodeInfo CCurve_TNodeInfo;

// A new strategy with one ink node per (book, ink) naming its DGC, and the default DGC for
// "Other Inks" when the name is not empty; null on failure (reported).
CCurve_TResource *CCurve_NewStrategyWithInks(CCurve_TLib *lib, const char *name, int32_t n, const char *const *books,
                                             const char *const *inks, const char *const *dgcs,
                                             const char *defaultDgc);
int32_t CCurve_InsertNode(CCurve_TLib *lib, CCurve_TResource *res, const char *parentPath, char letter,
                          const char *value1, const char *value2, char *path, int32_t length);
int32_t CCurve_RemoveNode(CCurve_TLib *lib, CCurve_TResource *res, const char *path);
int32_t CCurve_ChangeNodeDgc(CCurve_TLib *lib, CCurve_TResource *res, const char *path, const char *value1,
                             const char *value2, const char *dgc, char *newPath, int32_t length);
int32_t CCurve_ChangeNodeCurvalloSet(CCurve_TLib *lib, CCurve_TResource *res, const char *path, const char *value1,
                                     const char *value2, const char *set, char *newPath, int32_t length);
int32_t CCurve_ChangeNodeCurvalloCurve(CCurve_TLib *lib, CCurve_TResource *res, const char *path,
                                       const char *value1, const char *value2, char letter, int32_t number,
                                       double minimum, double maximum, char *newPath, int32_t length);
int32_t CCurve_GetNodeLeafKind(CCurve_TResource *res, const char *path);
int32_t CCurve_GetRootNodeInfo(CCurve_TLib *lib, CCurve_TResource *res, CCurve_TNodeInfo *info);
int32_t CCurve_GetChildNodeInfo(CCurve_TLib *lib, CCurve_TResource *res, const char *path, int32_t index,
                                CCurve_TNodeInfo *info);
int32_t CCurve_SetNodeExpanded(CCurve_TLib *lib, CCurve_TResource *res, const char *path, int32_t flag);
int32_t CCurve_GetInsertionTypes(CCurve_TLib *lib, CCurve_TResource *res, const char *path, char *buffer,
                                 int32_t length);
// Appends every dgc leaf element of a strategy to the list; the list's size, or -1.
int32_t CCurve_CollectStrategyDgcLeaves(CCurve_TResource *res, std::vector<CCurve::DOMElement *> &list);
