// The inks a strategy refers to: a walk over its processes and lists, one ink at a time, and
// the ordered set of them that archives record.
#include "tcoltransf.h"

#include "tidb.h"
#include "tproc.h"

#include "reuse/reuse_text.h"

#include <algorithm>

namespace {

// The lists of the walk, in order.
enum Step : int32_t {
    kSourceInks,
    kDestinationInks,
    kSubstrate,
    kMappedFrom,
    kMappedTo,
    kModifications,
    kDotGainCurves,
    kAdvancedItems,
    kTuningCurves,
    kEnd
};

} // namespace

ColTransf::ReferencedInkIterator::ReferencedInkIterator(ColTransf *strategy, bool with_process_inks)
    : strategy_(strategy)
{
    // A strategy that carries an error (a warning does not count) refers to nothing.
    if (!strategy_ || (!strategy_->message.empty() && !strategy_->messageIsWarning)) {
        step_ = kEnd;
        return;
    }
    processInks_ = with_process_inks && strategy_->LoadProcs() == 0;
}

const InkId *ColTransf::ReferencedInkIterator::Next()
{
    if (!strategy_)
        return nullptr;
    ColTransf &t = *strategy_;
    for (; step_ < kEnd; ++step_, index_ = 0) {
        switch (step_) {
        case kSourceInks:
        case kDestinationInks: {
            const TProc *p = step_ == kSourceInks ? t.srcProc : t.dstProc;
            if (!processInks_ || !p || index_ >= size_t(std::max(p->GetNrOfInks(), 0)))
                break;
            const int32_t i = int32_t(index_++);
            const char *name = p->GetInkName(i), *book = p->GetInkBook(i);
            current_ = InkId(name ? name : "", book ? book : "");
            return &current_;
        }
        case kSubstrate:
            if (index_++ == 0 && t.overruleSubstrateInk)
                return &t.overruleSubstrateInk->ink;
            break;
        case kMappedFrom:
            if (index_ < t.inkMappings.size())
                return &t.inkMappings[index_++].src;
            break;
        case kMappedTo:
            if (index_ < t.inkMappings.size())
                return &t.inkMappings[index_++].dst;
            break;
        case kModifications:
            while (index_ < t.inkModifications.size()) {
                const TInkModification *m = t.inkModifications[index_++].get();
                if (!m)
                    continue;
                current_ = InkId(m->GetInkName() ? m->GetInkName() : "", m->GetBookName() ? m->GetBookName() : "");
                return &current_;
            }
            break;
        case kDotGainCurves:
            if (index_ < t.dgcs.size())
                return &t.dgcs[index_++].ink;
            break;
        case kAdvancedItems:
            while (index_ < t.advItems.size()) {
                const AdvOptItem *item = t.advItems[index_++].get();
                if (item)
                    return &item->GetInkId();
            }
            break;
        case kTuningCurves:
            if (index_ < t.tuningCurves.size())
                return &t.tuningCurves[index_++].ink;
            break;
        default:
            break;
        }
    }
    return nullptr;
}

std::vector<InkId> ColTransf::GetReferencedInks(bool with_process_inks)
{
    // An ordered set: by ink name, then by book, without case; the same ink once, named inks only.
    std::vector<InkId> out;
    ReferencedInkIterator walk(this, with_process_inks);
    for (const InkId *id = walk.Next(); id; id = walk.Next()) {
        if (id->ink.empty() || id->book.empty())
            continue;
        bool seen = false;
        for (const InkId &o : out)
            seen = seen || o.Same(*id);
        if (!seen)
            out.push_back(*id);
    }
    std::stable_sort(out.begin(), out.end());
    referencedInks = out;
    return out;
}
