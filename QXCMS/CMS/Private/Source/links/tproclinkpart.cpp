// The part link: conversion between processes of the leading inks of a master link's processes
// through the master link.
#include "tproclinkpl.h"

#include "tlibrary.h"
#include "tproc.h"
#include "tproclinkfac.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <new>
#include <vector>

namespace {
// Converts samples for a link between the leading inks of a master link's processes by running
// them through the master itself. The constructor takes a reference on the master, derives its own
// parameters from the master's and sets up two maps from the master's inks to the part's planes.
// ConvertInterleaved splits pixels into planes for ConvertPlanes, which fills the gaps in the maps
// with scratch planes before it calls the master. Building and loading are handed on to the
// master, whose tables do the work.
const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkpart";
} // namespace

TProcLinkPart::TProcLinkPart(TLibrary *library, TProc *source, TProc *destination, TProcLink *master)
    : TProcLink(library)
{
    TProcLinkFac *links = library ? library->GetProcLinkFac() : nullptr;
    // Without a master, its parameters or the link factory the constructor stops with status 1
    // before a reference is taken.
    if (!master || !master->GetParameters() || !links) {
        status_ = 1;
        return;
    }
    master_ = links->ReferenceLink(master);
    TCMS_ProcLinkParams block;
    master->GetParams(&block);
    // Output channels, refinement name and match link are cleared so that they don't carry over
    // into the parameters made for the part's own two processes.
    block.outputChannels.clear();
    block.refinementName.clear();
    block.matchLink = nullptr;
    params_.reset(TProcLinkPar::FromParams(library, master->GetProduct(), "", source, destination, &block, 0));
    TCMS_ProcLinkParamsFree(&block);
    // master_ is already set here, so after a failure the reference is still given back by the
    // destructor.
    if (!params_ || params_->GetStatus() != 0) {
        status_ = 1;
        return;
    }
    SetGCRPreset(master->GetGCRPreset());
    const int32_t ms = master->GetParameters()->GetSrcInkCount(), md = master->GetParameters()->GetDstInkCount();
    const int32_t ns = params_->GetSrcInkCount(), nd = params_->GetDstInkCount();
    try {
        // The maps are indexed by the master's inks, hence their sizes come from the master and
        // not from the part.
        src_map_.resize(size_t(std::max(ms, 0)));
        dst_map_.resize(size_t(std::max(md, 0)));
    } catch (const std::bad_alloc &) {
        status_ = 2;
        return;
    }
    // An entry is the plane of the part, or -1 where the part has none: six master inks and a part
    // of four give 0, 1, 2, 3, -1, -1.
    for (int32_t i = 0; i < ms; ++i)
        src_map_[size_t(i)] = i < ns ? i : -1;
    for (int32_t i = 0; i < md; ++i)
        dst_map_[size_t(i)] = i < nd ? i : -1;
}

TProcLinkPart::~TProcLinkPart()
{
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (master_ && links)
        links->Release(master_);
}

int32_t TProcLinkPart::Prepare(void *a, void *b) { return master_ ? master_->Prepare(a, b) : -1; }
int32_t TProcLinkPart::Build(int32_t flag, void *a, void *b) { return master_ ? master_->Build(flag, a, b) : -1; }
int32_t TProcLinkPart::LoadTables(void *a, void *b) { return master_ ? master_->LoadTables(a, b) : -1; }
int32_t TProcLinkPart::LoadTablesFrom(int32_t flag, void *a, void *b)
{
    return master_ ? master_->LoadTablesFrom(flag, a, b) : -1;
}

int32_t TProcLinkPart::ConvertInterleaved32(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                            int32_t count)
{
    return master_ ? master_->ConvertInterleaved32(src, src_step, dst, dst_step, count) : -1;
}

TProcLink *TProcLinkPart::GetWorkingLink() { return master_ ? master_->GetWorkingLink() : this; }

int32_t TProcLinkPart::ConvertInterleaved(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                          int32_t count)
{
    if (!params_ || !src || !dst)
        return -1;
    // Inks of a pixel lie one byte apart, so ink i is a plane starting at src + i with the pixel
    // step, and no sample has to be copied.
    std::vector<const uint8_t *> sp;
    std::vector<uint8_t *> dp;
    try {
        for (int32_t i = 0; i < params_->GetSrcInkCount(); ++i)
            sp.push_back(src + i);
        for (int32_t i = 0; i < params_->GetDstInkCount(); ++i)
            dp.push_back(dst + i);
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    return ConvertPlanes(sp.data(), src_step, dp.data(), dst_step, count);
}

int32_t TProcLinkPart::ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                                     int32_t count)
{
    if (!master_ || !params_ || !src || !dst)
        return -1;
    // An empty run still reaches the master, with null planes, so the result is the master's own
    // answer to a zero count.
    if (count <= 0)
        return master_->ConvertPlanes(nullptr, src_step, nullptr, dst_step, 0);
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    std::vector<const uint8_t *> sp;
    std::vector<uint8_t *> dp;
    std::vector<uint8_t> src_scratch, dst_scratch;
    try {
        sp.resize(src_map_.size());
        dp.resize(dst_map_.size());
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    try {
        // The master walks a scratch plane with the caller's step, so it must be as long as a real
        // one: 100 samples at step 4 take 400 bytes. A step below 1 is counted as 1.
        const size_t src_bytes = size_t(count) * size_t(std::max(src_step, 1));
        const size_t dst_bytes = size_t(count) * size_t(std::max(dst_step, 1));
        // Missing source inks carry no ink; surplus destination inks are dropped.
        if (std::count(src_map_.begin(), src_map_.end(), -1))
            src_scratch.assign(src_bytes, uint8_t(in_from));
        if (std::count(dst_map_.begin(), dst_map_.end(), -1))
            dst_scratch.assign(dst_bytes, uint8_t(in_from));
    } catch (const std::bad_alloc &) {
        reuse_error("No Memory", kSource, __LINE__);
        return -1;
    }
    // Every dropped destination plane gets the same scratch plane: its content is thrown away.
    for (size_t i = 0; i < src_map_.size(); ++i)
        sp[i] = src_map_[i] >= 0 ? src[src_map_[i]] : src_scratch.data();
    for (size_t i = 0; i < dst_map_.size(); ++i)
        dp[i] = dst_map_[i] >= 0 ? dst[dst_map_[i]] : dst_scratch.data();
    return master_->ConvertPlanes(sp.data(), src_step, dp.data(), dst_step, count);
}
