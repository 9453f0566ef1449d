// Every code a code-to-CID CMap maps, with the codes of its usecmap parents,
// as one sequence of (code, CID) pairs, smallest pending code first; a code the
// CMap and a parent both map comes out once, with the CMap's own CID. The
// chain of parents is bounded by the library's usecmap depth.
#pragma once

#include "fontformats/GFCMapCIDIterators.h"

#include <memory>
#include <vector>

class GFCMapCIDCodeIterator {
public:
    GFCMapCIDCodeIterator(const GFCMapCID& cmap, bool notdef, int32_t depth = 0);
    bool Next();
    const GSmallByteString& GetCode() const { return code_; }
    int32_t GetCID() const { return cid_; }

private:
    std::vector<std::unique_ptr<GFCMapCIDIteratorInterface>> heads_;
    std::unique_ptr<GFCMapCIDCodeIterator> parent_;
    GSmallByteString code_;
    int32_t cid_ = -1;
};

// Code order: shorter codes first, then bytewise.
int GFCompareCodes(const GSmallByteString& a, const GSmallByteString& b);
