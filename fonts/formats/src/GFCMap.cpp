// CMap objects and their handles.
#include "fontformats/GFCMap.h"

#include "fontformats/GFLimits.h"
#include "fontformats/GFOpener.h"

#include <algorithm>

// Reads the code big-endian: bytes 81 40 give value 0x8140 and length 2. The length is stored
// beside the value because <41> and <0041> share the value 0x41 but are different codes. When n is
// outside 1 to kMaxCodeLength, out is left as it was.
bool GFCode::From(const unsigned char* bytes, int n, GFCode& out)
{
    if (n < 1 || n > GFLimits::kMaxCodeLength)
        return false;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | bytes[i];
    out.value = v;
    out.length = uint8_t(n);
    return true;
}

namespace {
GFCode Plus(const GFCode& c, uint32_t k)
{
    GFCode r = c;
    r.value = c.value + k;
    return r;
}

GSmallByteRange ToRange(const GFCodeSpan& s) { return GSmallByteRange(s.low.value, s.high.value, s.low.length); }

// Walks up from the proposed parent, counting child as depth 1 and the parent as depth 2. Meeting
// child on the way means the link would close a loop, which covers a map proposed as its own
// parent. A null parent gives false.
bool ChainTooLong(const GFCMapImp* child, const GFCMapImp* parent)
{
    int32_t depth = 1;
    for (const GFCMapImp* p = parent; p; p = p->GetParent()) {
        if (p == child || ++depth > GFLimits::kMaxUseCMapDepth)
            return true;
    }
    return false;
}
}  // namespace

GFCMapImp::GFCMapImp(const GInStream& source) : source_(source.Clone()) {}

// The parser uses this to turn the plain map it starts with into a CID or Unicode map, so the
// header fields and code space ranges read so far carry over. The base part starts fresh, which is
// why the path names are copied in the body.
GFCMapImp::GFCMapImp(const GFCMapImp& o)
    : GFParsedStreamImp(), useCMapName_(o.useCMapName_), parent_(o.parent_), codespace_(o.codespace_),
      maxCodeLength_(o.maxCodeLength_), cmapName_(o.cmapName_), cmapVersion_(o.cmapVersion_), cmapType_(o.cmapType_),
      writingMode_(o.writingMode_), registry_(o.registry_), ordering_(o.ordering_), supplement_(o.supplement_),
      source_(o.source_)
{
    // The copied pointer makes this map a second holder of the parent, and the destructor gives
    // back one reference per map.
    if (parent_)
        parent_->AddRef();
    SetPathNames(o.GetPathNames());
}

GFCMapImp::GFCMapImp(const std::string& name, int32_t cmapType)
    : cmapName_(name.c_str(), GASCIIEncoding::GetInstance()), cmapVersion_(0), cmapType_(cmapType), supplement_(0)
{
    // The name's ending picks the mode: "Identity-V" gives 1 and "Identity-H" gives 0. The size
    // test comes first because size() - 2 would wrap round for a shorter name and make compare
    // throw.
    writingMode_ = name.size() >= 2 && name.compare(name.size() - 2, 2, "-V") == 0 ? 1 : 0;
}

GFCMapImp::~GFCMapImp() { GRefCount::Release(parent_); }

void GFCMapImp::SetParent(GFCMapImp* parent)
{
    // Tested before anything changes, so a refused parent leaves the old link in place. The walks
    // up the chain rely on this test to come to an end.
    if (parent && ChainTooLong(this, parent))
        GFException::Throw(kGFErrNotCMap);
    // The new reference is taken before the old one is given back, since both may be the same
    // object: the CID copy constructor passes parent_ itself. In the other order its count could
    // reach zero while it is still needed.
    if (parent)
        parent->AddRef();
    GRefCount::Release(parent_);
    parent_ = parent;
}

// out is both input and result: the stream it held is deleted, and the caller then owns the new
// clone, rewound to its start. A map built from just a name sets no source_ and ends in the
// exception.
void GFCMapImp::OpenSource(GInStream*& out) const
{
    if (!source_)
        GFException::Throw(kGFErrCMapNotFound);
    GInStream* s = source_->Clone();
    s->Reset();
    delete out;
    out = s;
}

// Needs spans sorted and free of overlaps, which InsertRange maintains. With 20-7E and A0-FF, code
// 41 gives true and index 0, while 90 gives false and index 1, the place where a new range would
// go.
bool GFCMapImp::FindRange(const GFSpanArray& spans, const GFCode& code, int32_t& index)
{
    // The first range whose high end is not below the code.
    auto it = std::lower_bound(spans.begin(), spans.end(), code,
                               [](const GFCodeSpan& s, const GFCode& c) { return s.high < c; });
    index = int32_t(it - spans.begin());
    if (it != spans.end() && it->low <= code)
        return true;
    // The insertion index: the first range whose low is not below the code.
    return false;
}

bool GFCMapImp::FindCode(const std::vector<GFCode>& codes, const GFCode& code, int32_t& index)
{
    auto it = std::lower_bound(codes.begin(), codes.end(), code);
    index = int32_t(it - codes.begin());
    return it != codes.end() && *it == code;
}

// index is a result only: the place of the new code, or -1 when the code was already there and
// nothing changed.
void GFCMapImp::InsertCode(std::vector<GFCode>& codes, const GFCode& code, int32_t& index)
{
    if (FindCode(codes, code, index)) {
        index = -1;
        return;
    }
    codes.insert(codes.begin() + index, code);
}

// Adds r and merges the ranges it overlaps, leaving the list sorted and disjoint. With 10-1F and
// 30-3F, adding 18-35 stretches the first range to 35, then to 3F, and erases the second:
// insertedIndex is -1, removedIndex 1 and removedCount 1. Callers with an array parallel to spans
// replay these numbers on it. Ranges that merely touch, such as 10-1F and 20-2F, stay apart.
void GFCMapImp::InsertRange(GFSpanArray& spans, const GFCodeSpan& r, int32_t& insertedIndex, int32_t& removedIndex,
                            int32_t& removedCount)
{
    insertedIndex = removedIndex = -1;
    removedCount = 0;
    int32_t b = 0;
    if (FindRange(spans, r.low, b)) {
        if (spans[size_t(b)].high < r.high)
            spans[size_t(b)].high = r.high;
    } else {
        spans.insert(spans.begin() + b, r);
        insertedIndex = b;
    }
    GFCode high = spans[size_t(b)].high;
    size_t next = size_t(b) + 1;
    // Ranges that end below the new high end are swallowed whole. Each erase moves the next
    // candidate into the same slot, so next never advances and removedIndex stays b + 1.
    while (next < spans.size() && spans[next].high < high) {
        spans.erase(spans.begin() + ptrdiff_t(next));
        removedIndex = b + 1;
        ++removedCount;
    }
    // At most one range can still overlap here, the one that reaches the new high end or goes
    // beyond it. Its high end becomes that of the merged range.
    if (next < spans.size() && spans[next].low <= high) {
        spans[size_t(b)].high = spans[next].high;
        spans.erase(spans.begin() + ptrdiff_t(next));
        removedIndex = b + 1;
        ++removedCount;
    }
}

void GFCMapImp::AddCodeSpaceRange(const GFCodeSpan& range)
{
    // SplitCodes tries no length beyond the chain's maximum, so a longer code that was not
    // recorded here would never be recognised.
    if (range.low.length > maxCodeLength_)
        maxCodeLength_ = range.low.length;
    int32_t a, b, c;
    InsertRange(codespace_, range, a, b, c);
}

int32_t GFCMapImp::GetMaxCodeLength() const
{
    int32_t m = 0;
    for (const GFCMapImp* p = this; p; p = p->parent_)
        m = std::max(m, p->maxCodeLength_);
    return m;
}

bool GFCMapImp::InCodeSpace(const GFCode& c) const
{
    for (const GFCMapImp* p = this; p; p = p->parent_) {
        int32_t i;
        if (FindRange(p->codespace_, c, i))
            return true;
    }
    return false;
}

// Cuts text into codes by trying the shortest length first at each position. With ranges 00-80 and
// 8140-9FFC, the bytes 41 81 40 give 41, then 81 fails alone and 8140 matches. Codes are appended,
// and those found before a bad position stay in codes when the result is false. Empty text gives
// true.
bool GFCMapImp::SplitCodes(const unsigned char* text, int32_t n, std::vector<GFCode>& codes) const
{
    int32_t maxLen = GetMaxCodeLength();
    int32_t pos = 0;
    while (pos < n) {
        bool found = false;
        for (int32_t len = 1; len <= maxLen && pos + len <= n; ++len) {
            GFCode c;
            GFCode::From(text + pos, len, c);
            if (InCodeSpace(c)) {
                codes.push_back(c);
                pos += len;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool GFCMapImp::Decode(const GBuffer& text, GFCodeArray& out) const
{
    out.DestroyAll();
    std::vector<GFCode> codes;
    bool ok = SplitCodes(text.GetData(), text.GetLength(), codes);
    for (const GFCode& c : codes)
        out.Append(c.ToBytes());
    return ok;
}

void GFCMapImp::GetCodeRanges(GFCodeRangeArray& out) const
{
    out.DestroyAll();
    const GFCMapImp* last = this;
    while (last->parent_)
        last = last->parent_;
    for (const GFCodeSpan& s : last->codespace_)
        out.Append(ToRange(s));
}

// Parents come first and share the same out, so the limit covers the whole chain plus whatever out
// held on entry. On false the list is cut short, not emptied.
bool GFCMapImp::ListAllCodes(GFCodeArray& out) const
{
    if (parent_ && !parent_->ListAllCodes(out))
        return false;
    for (const GFCodeSpan& s : codespace_)
        for (uint64_t k = 0; k < s.Count(); ++k) {
            if (uint32_t(out.GetCount()) >= GFLimits::kMaxRangeCodes)
                return false;
            out.Append(Plus(s.low, uint32_t(k)).ToBytes());
        }
    return true;
}

// Compares the header fields and the code space; the mappings are left to IsSameSource of the
// derived types, which call this first. Parents match when both are absent, are one object, or are
// themselves the same source, so the check climbs the chain.
bool GFCMapImp::IsEqual(const GFCMapImp& o) const
{
    auto same = [](const GFSpanArray& a, const GFSpanArray& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].low != b[i].low || a[i].high != b[i].high)
                return false;
        return true;
    };
    if (!same(codespace_, o.codespace_) || useCMapName_ != o.useCMapName_ || !(cmapName_ == o.cmapName_) ||
        cmapType_ != o.cmapType_ || writingMode_ != o.writingMode_ || registry_ != o.registry_ ||
        ordering_ != o.ordering_ || supplement_ != o.supplement_)
        return false;
    if (!parent_ || !o.parent_)
        return !parent_ && !o.parent_;
    return parent_ == o.parent_ || parent_->IsSameSource(*o.parent_);
}

// ---------------------------------------------------------------------------
// CID CMaps

GFCMapCIDImp::GFCMapCIDImp(const std::string& name) : GFCMapImp(name, 1)
{
    tableBuilt_ = true;
    SetUnicodeKeyed();
}

GFCMapCIDImp::GFCMapCIDImp(const GFCMapImp& base) : GFCMapImp(base)
{
    SetUnicodeKeyed();
    // The base copy has set parent_ already. Passing it through SetParent again works out
    // minCIDAll_ and maxCIDAll_, and leaves the parent's reference count as it was.
    if (parent_)
        SetParent(parent_);
}

void GFCMapCIDImp::SetUnicodeKeyed()
{
    std::string n = GetName();
    unicodeKeyed_ = n.find("-UCS2-") != std::string::npos || n.find("-UTF16-") != std::string::npos;
}

bool GFCMapCIDImp::IsSameSource(const GFParsedStreamImp& other) const
{
    if (other.GetKind() != &kGFKindCMapCID)
        return false;
    auto& o = static_cast<const GFCMapCIDImp&>(other);
    auto spans = [](const GFSpanArray& a, const GFSpanArray& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].low != b[i].low || a[i].high != b[i].high)
                return false;
        return true;
    };
    return IsEqual(o) && cidRangeFirstCIDs_ == o.cidRangeFirstCIDs_ && cidCharCIDs_ == o.cidCharCIDs_ &&
           notdefRangeCIDs_ == o.notdefRangeCIDs_ && notdefCharCIDs_ == o.notdefCharCIDs_ &&
           spans(cidRanges_, o.cidRanges_) && cidChars_ == o.cidChars_ && spans(notdefRanges_, o.notdefRanges_) &&
           notdefChars_ == o.notdefChars_;
}

// Works out the whole-chain CID limits from this map's own limits and the parent's. They are a
// snapshot: CIDs added to the parent afterwards do not reach this map's limits until SetParent
// runs again.
void GFCMapCIDImp::SetParent(GFCMapImp* parent)
{
    GFCMapImp::SetParent(parent);
    minCIDAll_ = minCID_;
    maxCIDAll_ = maxCID_;
    if (parent_ && parent_->GetMapType() == 1) {
        auto* p = static_cast<GFCMapCIDImp*>(parent_);
        maxCIDAll_ = std::max(p->maxCIDAll_, maxCID_);
        minCIDAll_ = std::min(minCID_, p->minCIDAll_);
    }
}

namespace {
// Keeps cids parallel to spans by repeating on it what InsertRange did. The insertion must come
// before the erase because removedAt is counted with the new entry in place. When r only stretches
// an existing range, cid is not stored and that range's first CID stays.
void AddRangeEntry(GFSpanArray& spans, std::vector<int32_t>& cids, const GFCodeSpan& r, int32_t cid)
{
    int32_t inserted, removedAt, removed;
    GFCMapImp::InsertRange(spans, r, inserted, removedAt, removed);
    if (inserted >= 0)
        cids.insert(cids.begin() + inserted, cid);
    if (removed > 0)
        cids.erase(cids.begin() + removedAt, cids.begin() + removedAt + removed);
}

void AddCharEntry(std::vector<GFCode>& codes, std::vector<int32_t>& cids, const GFCode& c, int32_t cid)
{
    int32_t i;
    GFCMapImp::InsertCode(codes, c, i);
    if (i >= 0)  // else the first definition wins
        cids.insert(cids.begin() + i, cid);
}
}  // namespace

void GFCMapCIDImp::AddCIDRange(const GFCodeSpan& range, int32_t cid)
{
    AddRangeEntry(cidRanges_, cidRangeFirstCIDs_, range, cid);
    int64_t end = int64_t(cid) + int64_t(range.Count());
    if (cid < minCID_) {
        minCID_ = cid;
        minCIDAll_ = std::min(minCIDAll_, cid);
    }
    if (end > maxCID_) {
        // The end is worked out in 64 bits and held at 2147483647, since a four-byte range can
        // count past what int32_t stores.
        maxCID_ = int32_t(std::min<int64_t>(end, 2147483647));
        maxCIDAll_ = std::max(maxCIDAll_, maxCID_);
    }
    tableBuilt_ = false;
}

void GFCMapCIDImp::AddCIDChar(const GFCode& code, int32_t cid)
{
    AddCharEntry(cidChars_, cidCharCIDs_, code, cid);
    if (cid < minCID_) {
        minCID_ = cid;
        minCIDAll_ = std::min(minCIDAll_, cid);
    }
    if (cid > maxCID_) {
        maxCID_ = cid;
        maxCIDAll_ = std::max(maxCIDAll_, cid);
    }
    // The reverse tables lack this code so far; clearing the flag makes the next OwnCodesForCID
    // rebuild them.
    tableBuilt_ = false;
}

void GFCMapCIDImp::AddNotdefRange(const GFCodeSpan& range, int32_t cid)
{
    AddRangeEntry(notdefRanges_, notdefRangeCIDs_, range, cid);
}

void GFCMapCIDImp::AddNotdefChar(const GFCode& code, int32_t cid)
{
    AddCharEntry(notdefChars_, notdefCharCIDs_, code, cid);
}

namespace {
// CID of a code inside a range; false when the sum leaves the CID range.
bool RangeCID(const GFCodeSpan& s, int32_t first, const GFCode& c, int32_t& cid)
{
    // The caller has found c inside s, so the unsigned difference cannot wrap. For a range from
    // 0x20 with first CID 1, code 0x41 lies 33 further on and gives CID 34.
    int64_t v = int64_t(first) + int64_t(c.value - s.low.value);
    if (v > 2147483647)
        return false;
    cid = int32_t(v);
    return true;
}
}  // namespace

// The order of the four lookups is the precedence: single codes beat ranges, and CID entries beat
// notdef entries. cid is written only when the result is true.
bool GFCMapCIDImp::OwnCodeToCID(const GFCode& c, int32_t& cid) const
{
    int32_t i;
    if (FindCode(cidChars_, c, i)) {
        cid = cidCharCIDs_[size_t(i)];
        return true;
    }
    if (FindRange(cidRanges_, c, i))
        return RangeCID(cidRanges_[size_t(i)], cidRangeFirstCIDs_[size_t(i)], c, cid);
    if (FindCode(notdefChars_, c, i)) {
        cid = notdefCharCIDs_[size_t(i)];
        return true;
    }
    if (FindRange(notdefRanges_, c, i))
        return RangeCID(notdefRanges_[size_t(i)], notdefRangeCIDs_[size_t(i)], c, cid);
    return false;
}

// Each map answers with all its entries, notdef included, before its parent is asked, so the
// nearest map wins. The walk ends at the first map that is not of type 1, because the cast depends
// on that test.
bool GFCMapCIDImp::CodeToCID(const GFCode& c, int32_t& cid) const
{
    // The chain's length is bounded when a parent is attached.
    for (const GFCMapImp* p = this; p && p->GetMapType() == 1; p = p->GetParent())
        if (static_cast<const GFCMapCIDImp*>(p)->OwnCodeToCID(c, cid))
            return true;
    return false;
}

bool GFCMapCIDImp::CodeToCID(const GSmallByteString& code, int32_t& cid) const
{
    GFCode c;
    return GFCode::From(code, c) && CodeToCID(c, cid);
}

// The own codes of a CID, smallest first: the ranges are answered by arithmetic
// rather than by listing every code of every range, so a range of four-byte
// codes costs nothing until it is asked.
void GFCMapCIDImp::OwnCodesForCID(int32_t cid, std::vector<GFCode>& out) const
{
    out.clear();
    // Built on first use from a const method, so a mere lookup may write to the object. Walking
    // the sorted code arrays leaves each CID's list in code order.
    if (!tableBuilt_) {
        charsByCID_.clear();
        notdefCharsByCID_.clear();
        for (size_t i = 0; i < cidChars_.size(); ++i)
            charsByCID_[cidCharCIDs_[i]].push_back(cidChars_[i]);
        for (size_t i = 0; i < notdefChars_.size(); ++i)
            notdefCharsByCID_[notdefCharCIDs_[i]].push_back(notdefChars_[i]);
        tableBuilt_ = true;
    }
    auto rangeCodes = [&](const GFSpanArray& spans, const std::vector<int32_t>& firsts, std::vector<GFCode>& to) {
        for (size_t i = 0; i < spans.size(); ++i) {
            // For 0x20-0x7E with first CID 1, Count is 95 and last is 95, and CID 34 gives 0x20 +
            // 33 = 0x41. The sums have 64 bits as they can pass the int32_t limit.
            int64_t first = firsts[i], last = first + int64_t(spans[i].Count()) - 1;
            if (cid >= first && cid <= last)
                to.push_back(Plus(spans[i].low, uint32_t(cid - first)));
        }
    };
    // The codes of CID entries come first, sorted and each once; the codes of
    // notdef entries (ranges, then chars) follow in their order, so a CID that
    // has a real code is never answered with a notdef code.
    rangeCodes(cidRanges_, cidRangeFirstCIDs_, out);
    auto it = charsByCID_.find(cid);
    if (it != charsByCID_.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    // unique drops only equal neighbours, so the sort must come first; a code held by both a range
    // and a single entry would otherwise appear twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::vector<GFCode> notdefs;
    rangeCodes(notdefRanges_, notdefRangeCIDs_, notdefs);
    auto nd = notdefCharsByCID_.find(cid);
    if (nd != notdefCharsByCID_.end())
        notdefs.insert(notdefs.end(), nd->second.begin(), nd->second.end());
    for (const GFCode& c : notdefs)
        if (std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
}

void GFCMapCIDImp::CIDToCodes(int32_t cid, GFCodeArray& codes) const
{
    codes.DestroyAll();
    std::vector<GFCode> own;
    OwnCodesForCID(cid, own);
    if (own.empty()) {
        for (const GFCMapImp* p = parent_; p && p->GetMapType() == 1; p = p->GetParent()) {
            static_cast<const GFCMapCIDImp*>(p)->OwnCodesForCID(cid, own);
            if (own.empty())
                continue;
            for (const GFCode& c : own) {
                int32_t mine = -1;
                // A map nearer than the ancestor may have given this code another CID. Mapping it
                // back through the whole chain drops such codes.
                if (CodeToCID(c, mine) && mine == cid)
                    codes.Append(c.ToBytes());
            }
            return;
        }
        return;
    }
    for (const GFCode& c : own)
        codes.Append(c.ToBytes());
}

bool GFCMapCIDImp::CIDToCode(int32_t cid, GSmallByteString& code) const
{
    std::vector<GFCode> own;
    OwnCodesForCID(cid, own);
    if (!own.empty()) {
        code = own[0].ToBytes();
        return true;
    }
    for (const GFCMapImp* p = parent_; p && p->GetMapType() == 1; p = p->GetParent()) {
        static_cast<const GFCMapCIDImp*>(p)->OwnCodesForCID(cid, own);
        for (const GFCode& c : own) {
            int32_t mine = -1;
            if (CodeToCID(c, mine) && mine == cid) {
                code = c.ToBytes();
                return true;
            }
        }
    }
    return false;
}

// Unmapped codes are left out rather than marked, so on false the CIDs cannot be paired with the
// codes by position. A bad byte ends the split, but the codes before it are still mapped.
bool GFCMapCIDImp::BytesToCIDs(const GBuffer& text, GFCIDArray& cids) const
{
    cids.DestroyAll();
    std::vector<GFCode> codes;
    bool ok = SplitCodes(text.GetData(), text.GetLength(), codes);
    for (const GFCode& c : codes) {
        int32_t cid;
        if (CodeToCID(c, cid))
            cids.Append(cid);
        else
            ok = false;
    }
    return ok;
}

bool GFCMapCIDImp::CIDsToBytes(const GFCIDArray& cids, GBuffer& text) const
{
    bool ok = true;
    for (int32_t cid : cids) {
        GSmallByteString c;
        if (CIDToCode(cid, c))
            text.Append(c);
        else
            ok = false;
    }
    return ok;
}

bool GFCMapCIDImp::CodesToCIDs(const GFCodeArray& codes, GFCIDArray& cids) const
{
    bool ok = true;
    for (const GSmallByteString& c : codes) {
        int32_t cid;
        if (CodeToCID(c, cid))
            cids.Append(cid);
        else
            ok = false;
    }
    return ok;
}

bool GFCMapCIDImp::CIDsToCodes(const GFCIDArray& cids, GFCodeArray& codes) const
{
    bool ok = true;
    for (int32_t cid : cids) {
        GSmallByteString c;
        if (CIDToCode(cid, c))
            codes.Append(c);
        else
            ok = false;
    }
    return ok;
}

bool GFCMapCIDImp::NotdefHolds(const GFCode& c) const
{
    int32_t i;
    return FindRange(notdefRanges_, c, i);
}

bool GFCMapCIDImp::IsNotdefCode(const GSmallByteString& code) const
{
    GFCode c;
    if (!GFCode::From(code, c))
        return false;
    for (const GFCMapImp* p = this; p && p->GetMapType() == 1; p = p->GetParent()) {
        auto* m = static_cast<const GFCMapCIDImp*>(p);
        if (m->NotdefHolds(c))
            return true;
        int32_t i;
        if (!m->parent_ || FindCode(m->cidChars_, c, i) || FindRange(m->cidRanges_, c, i))
            return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Unicode CMaps

namespace {
// The target increased by k on its big-endian value, keeping its length; a
// target longer than 4 bytes stays as it is.
std::string AddToTarget(const std::string& t, uint32_t k)
{
    if (t.size() > 4 || t.empty())
        return t;
    // Bytes 00 FF with k = 1 give 255 + 1 = 256 and come back as 01 00. A carry out of the top
    // byte is dropped, as the length stays fixed.
    uint32_t v = 0;
    for (unsigned char c : t)
        v = (v << 8) | c;
    v += k;
    std::string r(t.size(), '\0');
    for (size_t i = 0; i < t.size(); ++i)
        r[t.size() - 1 - i] = char((v >> (8 * i)) & 0xFF);
    return r;
}

uint32_t Value(const std::string& t)
{
    uint32_t v = 0;
    for (unsigned char c : t)
        v = (v << 8) | c;
    return v;
}
}  // namespace

bool GFCMapUnicodeImp::IsSameSource(const GFParsedStreamImp& other) const
{
    if (other.GetKind() != &kGFKindCMapUnicode)
        return false;
    auto& o = static_cast<const GFCMapUnicodeImp&>(other);
    if (!IsEqual(o) || rangeTargets_ != o.rangeTargets_ || charCodes_ != o.charCodes_ ||
        charTargets_ != o.charTargets_ || rangeSources_.size() != o.rangeSources_.size())
        return false;
    for (size_t i = 0; i < rangeSources_.size(); ++i)
        if (rangeSources_[i].low != o.rangeSources_[i].low || rangeSources_[i].high != o.rangeSources_[i].high)
            return false;
    return true;
}

void GFCMapUnicodeImp::AddRange(const GFCodeSpan& source, const std::string& target)
{
    int32_t inserted, removedAt, removed;
    InsertRange(rangeSources_, source, inserted, removedAt, removed);
    if (inserted >= 0)
        rangeTargets_.insert(rangeTargets_.begin() + inserted, target);
    if (removed > 0)
        rangeTargets_.erase(rangeTargets_.begin() + removedAt, rangeTargets_.begin() + removedAt + removed);
    reverseCache_.clear();
}

void GFCMapUnicodeImp::AddChar(const GFCode& code, const std::string& target)
{
    int32_t i;
    InsertCode(charCodes_, code, i);
    if (i < 0)
        return;
    charTargets_.insert(charTargets_.begin() + i, target);
    reverseCache_.clear();
}

// Single codes are tried before ranges, and a map before its parent.
bool GFCMapUnicodeImp::CodeToUnicode(const GFCode& code, std::string& unicode) const
{
    for (const GFCMapImp* p = this; p && p->GetMapType() == 2; p = p->GetParent()) {
        auto* m = static_cast<const GFCMapUnicodeImp*>(p);
        int32_t i;
        if (FindCode(m->charCodes_, code, i)) {
            unicode = m->charTargets_[size_t(i)];
            return true;
        }
        if (FindRange(m->rangeSources_, code, i)) {
            unicode = AddToTarget(m->rangeTargets_[size_t(i)], code.value - m->rangeSources_[size_t(i)].low.value);
            return true;
        }
    }
    return false;
}

bool GFCMapUnicodeImp::CodeToUnicodeText(const GSmallByteString& code, GBuffer& text) const
{
    GFCode c;
    std::string u;
    if (!GFCode::From(code, c) || !CodeToUnicode(c, u))
        return false;
    text.SetLength(0);
    for (size_t i = 0; i + 1 < u.size(); i += 2)
        text.AppendUnit(uint16_t((uint8_t(u[i]) << 8) | uint8_t(u[i + 1])));
    return true;
}

void GFCMapUnicodeImp::OwnCodesFor(const std::string& u, std::vector<GFCode>& out) const
{
    // The cache holds this map's own answers only, so changes to a parent cannot make it stale.
    // Unlike OwnCodesForCID, this method appends, which lets UnicodeToCodes collect the whole
    // chain in one vector.
    auto it = reverseCache_.find(u);
    if (it != reverseCache_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
        return;
    }
    std::vector<GFCode> found;
    for (size_t i = charCodes_.size(); i-- > 0;)
        if (charTargets_[i] == u)
            found.push_back(charCodes_[i]);
    for (size_t i = rangeSources_.size(); i-- > 0;) {
        const std::string& t = rangeTargets_[i];
        // Value can hold 4 bytes at most, and the sizes must agree because <41> and <0041> are the
        // same number but different texts.
        if (t.size() != u.size() || t.size() > 4)
            continue;
        uint32_t tv = Value(t), uv = Value(u);
        // uv >= tv must be tested first, or the unsigned subtraction would wrap. For 0x20-0x25
        // with target 0041, text 0043 lies 2 further on and gives code 0x22.
        if (uv >= tv && uint64_t(uv - tv) < rangeSources_[i].Count())
            found.push_back(Plus(rangeSources_[i].low, uv - tv));
    }
    reverseCache_[u] = found;
    out.insert(out.end(), found.begin(), found.end());
}

bool GFCMapUnicodeImp::UnicodeToCodes(const std::string& u, std::vector<GFCode>& codes) const
{
    codes.clear();
    for (const GFCMapImp* p = this; p && p->GetMapType() == 2; p = p->GetParent())
        static_cast<const GFCMapUnicodeImp*>(p)->OwnCodesFor(u, codes);
    std::sort(codes.begin(), codes.end());
    return !codes.empty();
}

// Tries the unit itself, then its compatibility alternatives one after another until one has a
// code. Only the low 16 bits of unit count, and bytes is left alone on false.
bool GFCMapUnicodeImp::UnicodeToCodeBytes(int32_t unit, GBuffer& bytes) const
{
    auto codesOf = [this](uint32_t v, GBuffer& out) {
        std::string u{char((v >> 8) & 0xFF), char(v & 0xFF)};
        std::vector<GFCode> codes;
        if (!UnicodeToCodes(u, codes))
            return false;
        out.SetLength(0);
        out.Append(codes[0].ToBytes());
        return true;
    };
    uint32_t start = uint32_t(unit) & 0xFFFF;
    if (codesOf(start, bytes))
        return true;
    GUnicodeEncoding* ue = GUnicodeEncoding::GetInstance();
    if (!ue)
        return false;
    uint32_t v = start;
    // The alternatives form chains and cycles; the walk is bounded besides.
    for (int step = 0; step < 64; ++step) {
        GSmallByteString alt;
        if (!ue->GetCompatibilityCode(GSmallByteString(v, 2), alt) || alt.IsEmpty())
            return false;
        v = alt.ToUInt() & 0xFFFF;
        // Coming back to start means a full circle without a hit; a circle that leaves start out
        // is ended by the step limit.
        if (v == start)
            return false;
        if (codesOf(v, bytes))
            return true;
    }
    return false;
}

// All or nothing: the result is gathered in out and handed over at the end, so a code with no
// Unicode leaves unicode empty rather than half filled.
bool GFCMapUnicodeImp::TextToUnicodeText(const GBuffer& text, GBuffer& unicode) const
{
    unicode.SetLength(0);
    std::vector<GFCode> codes;
    if (!SplitCodes(text.GetData(), text.GetLength(), codes))
        return false;
    GBuffer out;
    for (const GFCode& c : codes) {
        std::string u;
        if (!CodeToUnicode(c, u))
            return false;
        for (size_t i = 0; i + 1 < u.size(); i += 2)
            out.AppendUnit(uint16_t((uint8_t(u[i]) << 8) | uint8_t(u[i + 1])));
    }
    unicode = out;
    return true;
}

bool GFCMapUnicodeImp::UnicodeTextToBytes(const GBuffer& unicode, GBuffer& bytes) const
{
    bytes.SetLength(0);
    bool ok = true;
    for (int32_t i = 0; i < unicode.GetUnitCount(); ++i) {
        uint16_t unit = unicode.GetUnit(i);
        auto it = unitBytesCache_.find(unit);
        if (it == unitBytesCache_.end()) {
            GBuffer b;
            if (!UnicodeToCodeBytes(unit, b)) {
                ok = false;
                continue;
            }
            it = unitBytesCache_.emplace(unit, b).first;
        }
        bytes.Append(it->second);
    }
    return ok;
}

bool GFCMapUnicodeImp::CodesToUnicodes(const GFCodeArray& codes, std::vector<std::string>& out) const
{
    bool ok = true;
    for (const GSmallByteString& s : codes) {
        GFCode c;
        std::string u;
        if (GFCode::From(s, c) && CodeToUnicode(c, u))
            out.push_back(u);
        else
            ok = false;
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Handles

void GFCMap::Check(GFKindTag tag, int32_t code)
{
    // The general test runs first so that a stream of some other kind reports kGFErrNotCMap even
    // when code stands for a narrower type. A handle with no imp passes.
    if (imp_ && !imp_->IsKind(&kGFKindCMap))
        GFException::Throw(kGFErrNotCMap);
    if (imp_ && !imp_->IsKind(tag))
        GFException::Throw(code);
}

GFCMap::GFCMap(const GPathName& path) : GFParsedStream(path) { Check(&kGFKindCMap, kGFErrNotCMap); }
GFCMap::GFCMap(const GInStream& stream) : GFParsedStream(stream) { Check(&kGFKindCMap, kGFErrNotCMap); }
GFCMap::GFCMap(GBuffer*& owned) : GFParsedStream(owned) { Check(&kGFKindCMap, kGFErrNotCMap); }
GFCMap::GFCMap(const GFParsedStream& o) : GFParsedStream(o) { Check(&kGFKindCMap, kGFErrNotCMap); }

namespace {
void CheckAssign(const GFParsedStream& o, GFKindTag tag, int32_t code)
{
    if (o.GetRawImp() && !o.GetRawImp()->IsKind(tag))
        GFException::Throw(code);
}
}  // namespace

void GFCMap::Assign(const GFParsedStream& o)
{
    CheckAssign(o, &kGFKindCMap, kGFErrNotCMap);
    GFParsedStream::Assign(o);
}

void GFCMapUnicode::Assign(const GFParsedStream& o)
{
    CheckAssign(o, &kGFKindCMapUnicode, kGFErrNotUnicodeCMap);
    GFParsedStream::Assign(o);
}

void GFCMapCID::Assign(const GFParsedStream& o)
{
    CheckAssign(o, &kGFKindCMapCID, kGFErrNotCIDCMap);
    GFParsedStream::Assign(o);
}

// Both handles must hold a map, as neither pointer is tested. Equal types keep a chain uniform,
// which matters to the walks that stop at a map of another type. SetParent then refuses loops and
// overlong chains.
void GFCMap::SetUseCMap(const GFCMap& parent)
{
    GFCMapImp* me = GetCMapImp();
    GFCMapImp* p = parent.GetCMapImp();
    if (me->GetMapType() != p->GetMapType())
        GFException::Throw(kGFErrCMapBaseType);
    me->SetParent(p);
}

bool GFCMap::GetUseCMap(GFCMap& out) const
{
    GFCMapImp* p = GetCMapImp()->GetParent();
    if (!p)
        return false;
    out.SetImp(p);
    return true;
}

// The cast picks the other overload; without it this one would call itself without end.
bool GFCMap::GetUseCMap(GFCMapCID& out) const { return GetUseCMap(static_cast<GFCMap&>(out)); }

GFCMapCID::GFCMapCID(const std::string& name) : GFCMap(static_cast<GFParsedStreamImp*>(new GFCMapCIDImp(name))) {}

bool GFCMapCID::TextToCIDs(const GBuffer& text, GFCIDArray& cids) const { return Get()->BytesToCIDs(text, cids); }

bool GFCMapCID::IsUnicodeBased() const
{
    std::string n = Get()->GetName();
    return n.find("-UCS2-", 1) != std::string::npos || n.find("-UTF16-", 1) != std::string::npos;
}
