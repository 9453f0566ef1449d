// Iterators over the four mapping tables of a code-to-CID CMap (single and
// range mappings, regular and notdef), handing out (code, CID) pairs with
// ranges expanded code by code. A range hands out at most
// GFLimits::kMaxRangeCodes codes, so a damaged 4-byte range cannot make a walk
// run for billions of steps.
#pragma once

#include "fontformats/GFCMap.h"

#include "foundation/GSmallByteString.h"

class GFCMapCIDIteratorInterface {
public:
    virtual ~GFCMapCIDIteratorInterface() = default;
    virtual bool Next() = 0;
    virtual const GSmallByteString& GetCode() const = 0;
    virtual int32_t GetCID() const = 0;
};

class GFCMapCIDSingleIteratorBase : public GFCMapCIDIteratorInterface {
public:
    bool Next() override;
    const GSmallByteString& GetCode() const override { return code_; }
    int32_t GetCID() const override;

protected:
    GFCMapCIDSingleIteratorBase(const GFCMapCID& cmap, bool notdef);
    GFCMapCID cmap_;
    const std::vector<GFCode>& codes_;
    const std::vector<int32_t>& cids_;
    int32_t index_ = -1;
    GSmallByteString code_;
};

class GFCMapCIDRangeIteratorBase : public GFCMapCIDIteratorInterface {
public:
    bool Next() override;
    const GSmallByteString& GetCode() const override { return code_; }
    int32_t GetCID() const override;

protected:
    GFCMapCIDRangeIteratorBase(const GFCMapCID& cmap, bool notdef);
    GFCMapCID cmap_;
    const GFSpanArray& ranges_;
    const std::vector<int32_t>& cids_;
    int32_t range_ = 0;
    int64_t offset_ = -1;
    GSmallByteString code_;
};

class GFCMapCIDSingleIterator : public GFCMapCIDSingleIteratorBase {
public:
    explicit GFCMapCIDSingleIterator(const GFCMapCID& c) : GFCMapCIDSingleIteratorBase(c, false) {}
};
class GFCMapCIDSingleNDIterator : public GFCMapCIDSingleIteratorBase {
public:
    explicit GFCMapCIDSingleNDIterator(const GFCMapCID& c) : GFCMapCIDSingleIteratorBase(c, true) {}
};
class GFCMapCIDRangeIterator : public GFCMapCIDRangeIteratorBase {
public:
    explicit GFCMapCIDRangeIterator(const GFCMapCID& c) : GFCMapCIDRangeIteratorBase(c, false) {}
};
class GFCMapCIDRangeNDIterator : public GFCMapCIDRangeIteratorBase {
public:
    explicit GFCMapCIDRangeNDIterator(const GFCMapCID& c) : GFCMapCIDRangeIteratorBase(c, true) {}
};
