// The dirty link: a source of many inks converted group by group through ink processes of at
// most the group size, the groups' outputs merged by link blenders.
#include "tproclinkdirty.h"

#include "idb_ink.h"
#include "pitdb.h"
#include "tcorrectionpit.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tproclinkblender.h"
#include "tproclinkfac.h"
#include "tprocink.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkdirty";

// Name stem of the source for the groups' ink processes.
const char *name_stem(const TProc *p)
{
    // The first name that is neither null nor empty wins: the proposed name, then the base name,
    // then the process's own name.
    if (p->GetProposedName() && *p->GetProposedName())
        return p->GetProposedName();
    if (p->GetBaseName() && *p->GetBaseName())
        return p->GetBaseName();
    return p->GetName();
}

} // namespace

// ---------------------------------------------------------------- list elements

TCMSTProcEl::TCMSTProcEl(TProc *p, TProcFac *f, bool black) : TObjEl(p), process(p), factory(f), holds_black(black)
{
    // The process goes back through its factory in the destructor, so the base element must not
    // own it as well.
    owns = 0;
}

TCMSTProcEl::~TCMSTProcEl()
{
    // Without a factory nothing is released; the element then only forgets the pointer.
    if (process && factory)
        factory->ReleaseProc(process);
}

// Same ownership as the process element: the link came from the factory with a reference, and the
// destructor returns that reference.
TCMSTProcLinkEl::TCMSTProcLinkEl(TProcLink *l, TProcLinkFac *f) : TObjEl(l), link(l), factory(f) { owns = 0; }

TCMSTProcLinkEl::~TCMSTProcLinkEl()
{
    if (link && factory)
        factory->Release(link);
}

// ---------------------------------------------------------------- construction

TProcLinkDirty::TProcLinkDirty(TLibrary *library, int32_t group_size, const char *product, const char *name,
                               TProc *source, TProc *destination, const TCMS_ProcLinkParams *block)
    : TProcLink(library, product, name, source, destination, block)
{
    // A base that failed keeps its own status. The ranges are read from params_ further down, so
    // nothing is built without them.
    if (status_ != 0 || !params_)
        return;
    TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!s || !d) {
        status_ = 1;
        return;
    }
    // A colorimetric destination: the base converts colour by colour.
    if (d->IsColorimetric()) {
        // No groups are made on this path, so links_ stays null and the group loops of the other
        // methods run zero times. ConvertPlanes must test this flag before it rejects a link
        // without groups.
        colorimetric_ = true;
        return;
    }
    const int32_t ns = s->GetNrOfInks();
    // The size is the step of the group loop and a divisor in ConvertPlanes, so it is kept at 1 or
    // more.
    group_size_ = group_size < 1 ? 1 : group_size;
    try {
        procs_ = std::make_unique<TObjList>();
        links_ = std::make_unique<TObjList>();
        // The ink count bounds the number of groups (reached at group size 1), so the group index
        // fits both vectors whatever the size. Entries past the last group stay null.
        coverage_.resize(size_t(std::max(ns, 0)));
        blenders_.assign(size_t(std::max(ns, 0)), nullptr);
    } catch (const std::bad_alloc &) {
        status_ = 2;
        return;
    }
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    const uint8_t *const *table = TProcLinkBlender::DefaultMultiplication();
    const int32_t nd = d->GetNrOfInks();
    max_blender_.reset(new (std::nothrow) TProcLinkMaxBlender(nd, out_from, out_to, in_from, in_to, table));
    mul_blender_.reset(new (std::nothrow) TProcLinkMulBlender(nd, out_from, out_to, in_from, in_to, table));
    if (!max_blender_ || !mul_blender_ || max_blender_->status() != 0 || mul_blender_->status() != 0) {
        status_ = 5;
        return;
    }
    // The links are made from the group processes, so this order is fixed. Status afterwards tells
    // the failure: 1 for a missing process or ink, 2 for memory, 3 for a group process, 4 for a
    // group link, 5 for a blender.
    MakeGroups();
    if (status_ == 0)
        MakeGroupLinks();
}

TProcLinkDirty::~TProcLinkDirty()
{
    coverage_.clear();
    maps_.clear();
    // The elements give their links and processes back: links first, they hold the processes.
    links_.reset();
    procs_.reset();
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    // The match link is held outside the lists, so its reference is returned separately.
    if (match_link_ && links)
        links->Release(match_link_);
}

void TProcLinkDirty::MakeGroups()
{
    TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
    if (!procs) {
        // Status is not set here. MakeGroupLinks then finds no groups and sets 4, so the
        // constructor still ends in failure.
        reuse_error("Unable to get procfac pointer", kSource, __LINE__);
        return;
    }
    TIdb *idb = dynamic_cast<TIdb *>(library_->GetIdb());
    TProc *s = GetSrcProc();
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    const int32_t ns = s->GetNrOfInks(), ks = s->GetBlackIndex();
    int32_t g = 0;
    for (int32_t first = 0; first < ns; first += group_size_, ++g) {
        // The last group takes what is left: 7 inks in groups of 3 start at 0, 3 and 6 and hold 3,
        // 3 and 1 inks.
        const int32_t count = std::min(group_size_, ns - first);
        // Black is counted from the start of its group, -1 when it lies elsewhere. With 7 inks in
        // groups of 3, black at source index 4 gives -1, 1 and -1.
        const int32_t black = ks >= first && ks < first + count ? ks - first : -1;
        std::vector<std::unique_ptr<TInk>> owned;
        std::vector<TInk *> inks;
        int32_t missing = -1;
        for (int32_t i = first; i < first + count && missing < 0; ++i) {
            // Without an ink database every ink counts as missing, which leads to the branch that
            // takes the colours from the source process itself.
            TInk *ink = idb ? idb->GetInk(s->GetInkBook(i), s->GetInkName(i)) : nullptr;
            if (!ink) {
                missing = i;
                break;
            }
            // The ink objects belong to this loop pass; the plain pointers in inks only borrow
            // them for the call that makes the process.
            owned.emplace_back(ink);
            inks.push_back(ink);
        }
        TProc *p = nullptr;
        if (missing < 0) {
            char out_name[128] = {};
            // Every group works under the source's own correction group, which outlives the
            // groups' processes as long as the source does.
            p = procs->GetInkProc(inks.data(), count, black, name_stem(s), out_name, 127, GetIlluminant(),
                                  s->GetCorrectionGroup(), 1, s, s->GetOverprintModel(), 0);
        } else if (auto *own = dynamic_cast<TProcInk *>(s); own && own->Load() == 0) {
            // An ink process of inks the database does not hold (the inks of a job, made into a
            // process for its spot-colour link) gives each group the colours it holds itself.
            char unique[256] = {};
            std::snprintf(unique, sizeof unique, "%s", name_stem(s));
            if (procs->MakeUniqueProcName("proc_", unique, sizeof unique, nullptr) == 0)
                if (std::unique_ptr<TProcInk> range =
                        own->MakeInkRange(first, count, black, unique, s->GetCorrectionGroup()))
                    p = procs->AdoptProc(std::move(range));
        }
        // The borrowed pointers in inks dangle from here on. The message below therefore takes the
        // ink's name and book from the source.
        owned.clear();
        // A missing ink is an error only when the source could not supply the range itself either.
        if (!p && missing >= 0) {
            reuse_errorf(kSource, __LINE__, "Ink %s of book %s not found", s->GetInkName(missing),
                         s->GetInkBook(missing));
            status_ = 1;
            return;
        }
        if (!p) {
            status_ = 3;
            return;
        }
        auto *el = new (std::nothrow) TCMSTProcEl(p, procs, black != -1);
        if (!el) {
            // No element exists yet to give the process back, so its reference is returned by
            // hand. After the insertion the list is responsible for it.
            procs->ReleaseProc(p);
            status_ = 2;
            return;
        }
        procs_->Insert(el);
        // The table may be null; ConvertPlanes then blends this group without a mask.
        coverage_[size_t(g)].reset(p->MakeCoverageTable(in_from, in_to, out_from, out_to));
    }
}

void TProcLinkDirty::MakeGroupLinks()
{
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    TProc *s = GetSrcProc(), *d = GetDstProc();
    const int32_t groups = procs_ ? procs_->Count() : 0;
    if (!links || groups == 0) {
        status_ = 4;
        return;
    }
    try {
        maps_.assign(size_t(groups), {});
    } catch (const std::bad_alloc &) {
        status_ = 2;
        return;
    }
    // At least one entry, so that data() points to real storage even for a source without inks.
    std::vector<int32_t> used(size_t(std::max(s->GetNrOfInks(), 1)), 0);
    for (int32_t g = 0; g < groups; ++g) {
        TProc *p = GetGroupProc(g);
        // maps_[g][i] is the source index of the group's ink i. It starts at -1, and ConvertPlanes
        // feeds an ink left at -1 from the no-ink plane.
        maps_[size_t(g)].assign(size_t(p->GetNrOfInks()), -1);
        // The marks are cleared for each group so that matches of one group do not carry over into
        // the next.
        std::fill(used.begin(), used.end(), 0);
        p->MatchInks(s, maps_[size_t(g)].data(), used.data(), 0);
    }
    // The first group is laid down by the maximum blender (it goes straight into the output);
    // later groups multiply over it unless they repeat an ink of an earlier group.
    for (int32_t g = 0; g < groups; ++g) {
        bool repeats = false;
        // Unmatched inks (-1) never count as repeats. With maps {0, 1, 2} and {3, 1}, source ink 1
        // occurs in both, so the second group gets the maximum blender; with {3, 4} it would get
        // the multiplying one.
        for (int32_t index : maps_[size_t(g)])
            for (int32_t h = 0; h < g && index >= 0 && !repeats; ++h)
                repeats = std::find(maps_[size_t(h)].begin(), maps_[size_t(h)].end(), index) != maps_[size_t(h)].end();
        blenders_[size_t(g)] = g == 0 || repeats ? static_cast<TProcLinkBlender *>(max_blender_.get())
                                                 : static_cast<TProcLinkBlender *>(mul_blender_.get());
    }
    // The links are gathered in a local list that replaces links_ only when complete. After a
    // failure links_ is still null, so the link has no sub-links and ConvertPlanes returns -1.
    auto list = std::make_unique<TObjList>();
    for (int32_t g = 0; g < groups; ++g) {
        auto *pe = static_cast<TCMSTProcEl *>(procs_->At(g));
        TCMS_ProcLinkParams block;
        GetParams(&block);
        // Each group link gets this value in place of the caller's. The dirty link's own intent is
        // looked at in ConvertPlanes, once the groups are merged.
        block.cmatch = 3;
        // Black handling makes sense only for the group that contains the black ink; the others
        // have it switched off.
        if (!pe->holds_black) {
            block.kmap = 0;
            block.blackPointCompensation = 0;
        }
        // With reuse off the factory skips its search for an equal or larger loaded link and
        // builds a new one.
        block.reuse = 0;
        block.matchLink = nullptr;
        // The factory passes its own ink limit as the group size, and NeedsDirtyLink asks for more
        // inks than that limit, so a group process does not itself call for another dirty link.
        TProcLink *l = links->MakeProcLink(GetProduct(), pe->process, d, &block);
        // Freed before the result is tested, so the early return below does not leak what the
        // block holds.
        TCMS_ProcLinkParamsFree(&block);
        if (!l) {
            status_ = 4;
            return;
        }
        auto *le = new (std::nothrow) TCMSTProcLinkEl(l, links);
        if (!le) {
            links->Release(l);
            status_ = 2;
            return;
        }
        list->Insert(le);
    }
    links_ = std::move(list);
}

// ---------------------------------------------------------------- queries

TProc *TProcLinkDirty::GetGroupProc(int32_t g) const
{
    auto *e = procs_ && g >= 0 ? static_cast<TCMSTProcEl *>(procs_->At(g)) : nullptr;
    return e ? e->process : nullptr;
}

TProcLink *TProcLinkDirty::GetGroupLink(int32_t g) const
{
    auto *e = links_ && g >= 0 ? static_cast<TCMSTProcLinkEl *>(links_->At(g)) : nullptr;
    return e ? e->link : nullptr;
}

int32_t TProcLinkDirty::UsesMultiplyingBlender(int32_t g) const
{
    // An index out of range, or an entry without a blender, gives 0.
    return g >= 0 && size_t(g) < blenders_.size() && blenders_[size_t(g)] == mul_blender_.get() ? 1 : 0;
}

const TFNgb *TProcLinkDirty::GetCoverageTable(int32_t g) const
{
    return g >= 0 && size_t(g) < coverage_.size() ? coverage_[size_t(g)].get() : nullptr;
}

int32_t TProcLinkDirty::GetNrOfSubLinks() { return links_ ? links_->Count() : 0; }

// The caller provides room for GetNrOfSubLinks() pointers. They are borrowed: no reference is
// added, and they are valid only while this link lives.
int32_t TProcLinkDirty::GetSubLinks(TProcLink **out)
{
    if (!out)
        return -1;
    for (int32_t g = 0; g < GetNrOfSubLinks(); ++g)
        out[g] = GetGroupLink(g);
    return 0;
}

int32_t TProcLinkDirty::GetSubLinkExtras(void *out)
{
    if (!out)
        return -1;
    // The untyped argument is an array of table pointers, one per sub-link. The tables stay owned
    // by coverage_, and an entry may be null.
    auto **tables = static_cast<TFNgb **>(out);
    for (int32_t g = 0; g < GetNrOfSubLinks(); ++g)
        tables[g] = coverage_[size_t(g)].get();
    return 0;
}

// The factory's FindMasterLink accepts a link only when this gives 0, so a dirty link over an
// ink-model source does not serve as a master.
int32_t TProcLinkDirty::ForwardToSource(void *, void *, void *)
{
    TProc *s = GetSrcProc();
    return s ? s->IsInkModel() : 0;
}

// ---------------------------------------------------------------- tables and progress

int32_t TProcLinkDirty::Prepare(void *a, void *b)
{
    progress_index_ = 0;
    // progress_index_ moves with the group so that GroupProgress can add the finished groups. The
    // first failure ends the loop and leaves later groups unprepared.
    for (int32_t g = 0; g < GetNrOfSubLinks(); ++g, ++progress_index_)
        if (const int32_t r = GetGroupLink(g)->Prepare(a, b); r != 0)
            return r;
    return 0;
}

// The qualified call runs this class's Prepare even if a derived class overrides it.
int32_t TProcLinkDirty::Build(int32_t, void *a, void *b) { return TProcLinkDirty::Prepare(a, b); }

int32_t TProcLinkDirty::LoadTablesFrom(int32_t flag, void *a, void *b)
{
    // Only the first group's link is asked; without groups the answer is -1.
    TProcLink *first = GetGroupLink(0);
    return first ? first->LoadTablesFrom(flag, a, b) : -1;
}

int32_t TProcLinkDirty::NeedsBuild(int32_t count, void *a, void *b)
{
    for (int32_t g = 0; g < GetNrOfSubLinks(); ++g)
        if (GetGroupLink(g)->NeedsBuild(count, a, b))
            return 1;
    return 0;
}

// Callback given to each group link; it maps one group's progress to the whole, 1000 units per
// group. With 3 groups, progress_index_ 1 and 50 of 200 done, it reports 250 + 1000 = 1250 of
// 3000.
int32_t TProcLinkDirty::GroupProgress(void *user, int32_t total, int32_t done, int32_t extra)
{
    auto *self = static_cast<TProcLinkDirty *>(user);
    if (!self || !self->progress_)
        return 0;
    const double part = total > 0 ? double(done) / double(total) : 0.0;
    return self->progress_(self->progress_user_, self->GetNrOfSubLinks() * 1000,
                           int32_t(part * 1000.0 + double(self->progress_index_) * 1000.0), extra);
}

int32_t TProcLinkDirty::SetProgress(void *user, ProgressFn callback)
{
    TProcLink::SetProgress(user, callback);
    progress_index_ = 0;
    // The group links report to GroupProgress with this link as user data, and the caller's own
    // callback stays in the base. A null callback detaches them all.
    for (int32_t g = 0; g < GetNrOfSubLinks(); ++g)
        GetGroupLink(g)->SetProgress(callback ? this : nullptr, callback ? &GroupProgress : nullptr);
    return 0;
}

// ---------------------------------------------------------------- conversion

int32_t TProcLinkDirty::ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst,
                                      int32_t dst_step, int32_t count)
{
    // Tested first because a colorimetric link has no groups and would be refused below.
    if (colorimetric_)
        return ConvertPlanesByColour(src, src_step, dst, dst_step, count);
    const int32_t groups = GetNrOfSubLinks();
    if (!src || !dst || count < 0 || src_step < 0 || dst_step < 0 || groups == 0 || !params_)
        return -1;
    if (count == 0)
        return 0;
    TProc *d = GetDstProc();
    const int32_t nd = d->GetNrOfInks();
    // Scratch output: the destination's channels rounded up to a multiple of the group size.
    const int32_t e = (nd + group_size_ - 1) / group_size_ * group_size_;
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    std::vector<uint8_t> scratch, coverage, no_ink;
    std::vector<uint8_t *> scratch_planes;
    std::vector<const uint8_t *> scratch_in, in, dst_in;
    try {
        scratch.assign(size_t(count) * size_t(e), 0);
        coverage.assign(size_t(count), 0);
        // Stands in for a source plane, so it is long enough to be read with the caller's step and
        // holds the lowest input value throughout. A step of 0 still needs one byte per pixel
        // here.
        no_ink.assign(size_t(count) * size_t(std::max(src_step, 1)), uint8_t(in_from));
        scratch_planes.resize(size_t(nd));
        scratch_in.resize(size_t(nd));
        // The output planes again, as read-only pointers for the final conversion in place.
        dst_in.assign(dst, dst + nd);
        in.resize(size_t(group_size_));
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        status_ = 2;
        // Running out of memory gives 2 and marks the link as failed; bad arguments give -1 and
        // leave the status alone.
        return 2;
    }
    for (int32_t k = 0; k < nd; ++k) {
        // Channel k of pixel x lies at k + x * e.
        scratch_planes[size_t(k)] = scratch.data() + k;
        scratch_in[size_t(k)] = scratch.data() + k;
    }
    auto inputs = [&](int32_t g) {
        // A short last group overwrites only the leading entries of in; the rest keep the previous
        // group's planes.
        const std::vector<int32_t> &map = maps_[size_t(g)];
        for (size_t i = 0; i < map.size() && i < in.size(); ++i)
            in[i] = map[i] >= 0 ? src[map[i]] : no_ink.data();
    };
    progress_index_ = 0;
    inputs(0);
    // Group 0 writes straight into the destination, which later groups are blended over, so it has
    // to run first. Blending starts with group 1.
    int32_t result = GetGroupLink(0)->ConvertPlanes(in.data(), src_step, dst, dst_step, count);
    for (int32_t g = 1; g < groups && result == 0; ++g) {
        progress_index_ = g;
        inputs(g);
        result = GetGroupLink(g)->ConvertPlanes(in.data(), src_step, scratch_planes.data(), e, count);
        if (result != 0)
            break;
        const uint8_t *mask = nullptr;
        if (const TFNgb *table = coverage_[size_t(g)].get()) {
            uint8_t *row[1] = {coverage.data()};
            // The mask comes from the same input planes as the group's conversion, one byte per
            // pixel, and is recomputed for each group.
            table->Convert(in.data(), src_step, row, 1, count);
            mask = coverage.data();
        }
        // The scratch output is interleaved (step e); the destination planes take its bytes.
        blenders_[size_t(g)]->BlendPlanar(nullptr, nullptr, mask, nullptr, scratch_in.data(), e, dst, dst_step, count);
    }
    // The groups were all converted with one fixed intent. For an intent that is not relative, a
    // further link from the destination to itself is run over the merged result.
    if (result == 0 && !IsRelativeIntent(GetIntent())) {
        // Made at the first conversion that needs it and kept until the destructor releases it.
        if (!match_link_) {
            TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
            TCMS_ProcLinkParams block;
            block.illuminant = GetIlluminant();
            // Its input is this link's own output, so both of its ranges are the output range.
            block.inFrom = block.outFrom = out_from;
            block.inTo = block.outTo = out_to;
            block.cmatch = 6;
            block.kmap = GetBlackMode();
            block.linkMode = GetLinkMode();
            block.matchLink = GetGroupLink(0);
            block.reuse = 1;
            match_link_ = links ? links->MakeProcLink("duzori1554", d, d, &block) : nullptr;
        }
        if (match_link_)
            result = match_link_->ConvertPlanes(dst_in.data(), dst_step, dst, dst_step, count);
    }
    return result;
}
