// The CID CMap code walk.
#include "fontdb/GFCMapCIDCodeIterator.h"

#include "fontformats/GFLimits.h"

#include <cstring>

// Codes sort by length first and by bytes only within one length, so the one-byte 80 comes before
// the two-byte 00 41.
int GFCompareCodes(const GSmallByteString& a, const GSmallByteString& b)
{
    if (a.GetLength() != b.GetLength())
        return a.GetLength() < b.GetLength() ? -1 : 1;
    return std::memcmp(a.GetData(), b.GetData(), size_t(a.GetLength()));
}

GFCMapCIDCodeIterator::GFCMapCIDCodeIterator(const GFCMapCID& cmap, bool notdef, int32_t depth)
{
    if (notdef) {
        heads_.push_back(std::make_unique<GFCMapCIDSingleNDIterator>(cmap));
        heads_.push_back(std::make_unique<GFCMapCIDRangeNDIterator>(cmap));
    } else {
        heads_.push_back(std::make_unique<GFCMapCIDSingleIterator>(cmap));
        heads_.push_back(std::make_unique<GFCMapCIDRangeIterator>(cmap));
    }
    GFCMap parent;
    // The depth limit ends a chain of parent CMaps, even one that loops back on itself.
    if (depth + 1 < GFLimits::kMaxUseCMapDepth && cmap.GetUseCMap(parent) && !parent.IsEmpty() &&
        parent.GetKind() == &kGFKindCMapCID) {
        parent_ = std::make_unique<GFCMapCIDCodeIterator>(GFCMapCID(parent), notdef, depth + 1);
        // Each source kept after construction already stands on a code; one that has run out is
        // dropped, so GetCode() is read without a further test.
        if (!parent_->Next())
            parent_.reset();
    }
    // Walking backwards keeps the lower indices valid while erasing.
    for (size_t i = heads_.size(); i-- > 0;)
        if (!heads_[i]->Next())
            heads_.erase(heads_.begin() + std::ptrdiff_t(i));
}

bool GFCMapCIDCodeIterator::Next()
{
    code_ = GSmallByteString();
    cid_ = -1;
    size_t h = heads_.size();
    for (size_t i = heads_.size(); i-- > 0;)
        if (h == heads_.size() || GFCompareCodes(heads_[h]->GetCode(), heads_[i]->GetCode()) > 0)
            h = i;
    if (h < heads_.size()) {
        code_ = heads_[h]->GetCode();
        cid_ = heads_[h]->GetCID();
    }
    if (parent_) {
        // With no code left in the heads, c = 1 hands the turn to the parent. On equal codes this
        // CMap's entry wins and the parent's is skipped.
        int c = code_.GetLength() == 0 ? 1 : GFCompareCodes(code_, parent_->GetCode());
        if (code_.GetLength() != 0 && c == 0) {
            if (!parent_->Next())
                parent_.reset();
        } else if (c > 0) {
            code_ = parent_->GetCode();
            cid_ = parent_->GetCID();
            if (!parent_->Next())
                parent_.reset();
            // The chosen head is not advanced here, so its larger code competes again on the next
            // call.
            return true;
        }
    }
    if (h < heads_.size() && !heads_[h]->Next())
        heads_.erase(heads_.begin() + std::ptrdiff_t(h));
    return code_.GetLength() != 0;
}
