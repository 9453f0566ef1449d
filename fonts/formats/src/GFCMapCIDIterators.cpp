// The CID CMap mapping iterators.
#include "fontformats/GFCMapCIDIterators.h"

#include "fontformats/GFLimits.h"

// The notdef flag picks both lists together, so entry i of codes_ and entry i of cids_ belong to
// each other.
GFCMapCIDSingleIteratorBase::GFCMapCIDSingleIteratorBase(const GFCMapCID& cmap, bool notdef)
    : cmap_(cmap),
      codes_(notdef ? cmap.Get()->GetNotdefChars() : cmap.Get()->GetCIDChars()),
      cids_(notdef ? cmap.Get()->GetNotdefCharCIDs() : cmap.Get()->GetCIDCharCIDs())
{
}

bool GFCMapCIDSingleIteratorBase::Next()
{
    // Keeps index_ from growing past the end when Next is called again after it returned false.
    if (index_ >= int32_t(codes_.size()))
        return false;
    ++index_;
    if (index_ >= int32_t(codes_.size()) || size_t(index_) >= cids_.size())
        return false;
    code_.SetUInt(codes_[size_t(index_)].value, codes_[size_t(index_)].length);
    return true;
}

int32_t GFCMapCIDSingleIteratorBase::GetCID() const
{
    return index_ >= 0 && size_t(index_) < cids_.size() ? cids_[size_t(index_)] : -1;
}

GFCMapCIDRangeIteratorBase::GFCMapCIDRangeIteratorBase(const GFCMapCID& cmap, bool notdef)
    : cmap_(cmap),
      ranges_(notdef ? cmap.Get()->GetNotdefRanges() : cmap.Get()->GetCIDRanges()),
      cids_(notdef ? cmap.Get()->GetNotdefRangeCIDs() : cmap.Get()->GetCIDRangeFirstCIDs())
{
}

// Steps offset_ through one range after another: 20-22 with first CID 5 gives codes 20, 21, 22 and
// CIDs 5, 6, 7. A range yields kMaxRangeCodes codes at most. The size has 64 bits because a full
// four-byte range has 4294967296 codes.
bool GFCMapCIDRangeIteratorBase::Next()
{
    while (range_ < int32_t(ranges_.size())) {
        const GFCodeSpan& r = ranges_[size_t(range_)];
        ++offset_;
        int64_t size = int64_t(r.high.value) - int64_t(r.low.value) + 1;
        if (offset_ < std::min<int64_t>(size, GFLimits::kMaxRangeCodes)) {
            code_.SetUInt(uint32_t(r.low.value + uint64_t(offset_)), r.low.length);
            return true;
        }
        ++range_;
        // The increment at the top of the loop turns this into 0, the first code of the next
        // range.
        offset_ = -1;
    }
    return false;
}

int32_t GFCMapCIDRangeIteratorBase::GetCID() const
{
    return range_ < int32_t(cids_.size()) ? int32_t(int64_t(cids_[size_t(range_)]) + offset_) : -1;
}
