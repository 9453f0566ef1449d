// The dirty link: conversion from a source of many inks (more than the factory's group size,
// "nrcorrectinks") to a destination. The source's inks are split into groups of at most the group
// size; each group becomes an ink process with its own link to the destination, and the groups'
// outputs are merged into one destination image by link blenders: the first group by the
// maximum blender, later groups by the multiplying blender (weighted by the group's coverage
// where its inks are opaque), or by the maximum blender when they repeat an earlier group's ink.
#pragma once

#include "tobj.h"
#include "tproclink.h"

#include <cstdint>
#include <memory>
#include <vector>

class TProc;
class TProcFac;
class TProcLinkFac;
class TProcLinkBlender;
class TProcLinkMaxBlender;
class TProcLinkMulBlender;
class TFNgb;

// A group's ink process, one reference of the process factory held (not owned as an object).
class TCMSTProcEl : public TObjEl {
public:
    TCMSTProcEl(TProc *process, TProcFac *factory, bool holds_black);
    ~TCMSTProcEl() override; // gives the process back to its factory
    TProc *process = nullptr;
    TProcFac *factory = nullptr;
    uint8_t holds_black = 0;
};

// A group's link, one reference of the link factory held.
class TCMSTProcLinkEl : public TObjEl {
public:
    TCMSTProcLinkEl(TProcLink *link, TProcLinkFac *factory);
    ~TCMSTProcLinkEl() override; // gives the link back to its factory
    TProcLink *link = nullptr;
    TProcLinkFac *factory = nullptr;
};

class TProcLinkDirty : public TProcLink {
public:
    // Status: 0 usable, 1 an ink of the source is not in the ink database, 2 no memory, 3 a
    // group's ink process cannot be made, 4 a group link cannot be made, 5 a blender cannot be
    // made. A colorimetric destination makes no groups: the link converts colour by colour.
    TProcLinkDirty(TLibrary *library, int32_t group_size, const char *product, const char *name, TProc *source,
                   TProc *destination, const TCMS_ProcLinkParams *block);
    ~TProcLinkDirty() override;

    int32_t Prepare(void *a, void *b) override;
    int32_t Build(int32_t force, void *a, void *b) override;
    int32_t LoadTablesFrom(int32_t flag, void *a, void *b) override;
    int32_t SetProgress(void *user, ProgressFn callback) override;
    int32_t NeedsBuild(int32_t count, void *a, void *b) override;
    // Group by group into the destination planes, blended; 0, 2 without scratch memory, or the
    // failing group's result.
    int32_t ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                          int32_t count) override;
    int32_t GetNrOfSubLinks() override;
    int32_t GetSubLinks(TProcLink **out) override;
    int32_t ForwardToSource(void *a, void *b, void *c) override;
    // Writes one TFNgb pointer (or null) per group into a TFNgb *[] array.
    int32_t GetSubLinkExtras(void *out) override;

    int32_t GetGroupSize() const { return group_size_; }
    int32_t GetNrOfGroups() const { return int32_t(maps_.size()); }
    // Source index of each ink of group g (-1 where the source lacks it).
    const std::vector<int32_t> &GetInkMap(int32_t g) const { return maps_[size_t(g)]; }
    TProc *GetGroupProc(int32_t g) const;
    TProcLink *GetGroupLink(int32_t g) const;
    // The blender that merges group g: 1 the multiplying blender, 0 the maximum blender.
    int32_t UsesMultiplyingBlender(int32_t g) const;
    const TFNgb *GetCoverageTable(int32_t g) const;
    TProcLink *GetColourMatchLink() const { return match_link_; }
    int32_t GetProgressIndex() const { return progress_index_; }

private:
    void MakeGroups();
    void MakeGroupLinks();
    static int32_t GroupProgress(void *user, int32_t total, int32_t done, int32_t extra);

    std::unique_ptr<TObjList> procs_;
    std::unique_ptr<TObjList> links_;
    std::vector<std::vector<int32_t>> maps_;
    int32_t group_size_ = 0;
    std::vector<std::unique_ptr<TFNgb>> coverage_;
    std::vector<TProcLinkBlender *> blenders_; // borrowed from the two below
    std::unique_ptr<TProcLinkMaxBlender> max_blender_;
    std::unique_ptr<TProcLinkMulBlender> mul_blender_;
    TProcLink *match_link_ = nullptr; // one reference in the link factory
    int32_t progress_index_ = 0;
    bool colorimetric_ = false;
};
