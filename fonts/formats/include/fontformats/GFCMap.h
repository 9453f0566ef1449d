// CMap objects: the common header and code-space part (GFCMapImp), the
// code-to-CID map (GFCMapCIDImp) and the code-to-Unicode map (GFCMapUnicodeImp),
// with their handles. Codes are 1 to 4 bytes, ordered by length first, then by
// value; ranges hold codes of one length.
#pragma once

#include "fontformats/GFCodeArray.h"
#include "fontformats/GFParsedStream.h"

#include "foundation/GSmallByteString.h"
#include "foundation/GTokenizer.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using GFCodeRangeArray = GDynamicArray<GSmallByteRange>;
using GFCIDArray = GDynamicArray<int32_t>;

// A code of 1 to 4 bytes as its length and big-endian value.
struct GFCode {
    uint32_t value = 0;
    uint8_t length = 0;
    bool operator<(const GFCode& o) const { return length != o.length ? length < o.length : value < o.value; }
    bool operator<=(const GFCode& o) const { return !(o < *this); }
    bool operator==(const GFCode& o) const { return length == o.length && value == o.value; }
    bool operator!=(const GFCode& o) const { return !(*this == o); }
    // False for an empty code or one longer than 4 bytes.
    static bool From(const unsigned char* bytes, int n, GFCode& out);
    static bool From(const GSmallByteString& s, GFCode& out) { return From(s.GetData(), s.GetLength(), out); }
    GSmallByteString ToBytes() const { return GSmallByteString(value, length); }
};

struct GFCodeSpan {
    GFCode low, high;
    bool Holds(const GFCode& c) const { return low <= c && c <= high; }
    uint64_t Count() const { return uint64_t(high.value) - low.value + 1; }
};
using GFSpanArray = std::vector<GFCodeSpan>;

class GFCMapImp : public GFParsedStreamImp {
public:
    explicit GFCMapImp(const GInStream& source);
    GFCMapImp(const GFCMapImp& o);
    GFCMapImp(const std::string& name, int32_t cmapType);
    ~GFCMapImp() override;
    GFCMapImp& operator=(const GFCMapImp&) = delete;

    GFKindTag GetKind() const override { return &kGFKindCMap; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindCMap || GFParsedStreamImp::IsKind(tag); }
    virtual int32_t GetMapType() const { return 0; }
    int32_t GetMapKind() const { return GetMapType(); }
    // Attaches the usecmap parent. A parent that would close a cycle, or make the
    // chain longer than the library allows, is refused (700041).
    virtual void SetParent(GFCMapImp* parent);
    GFCMapImp* GetParent() const { return parent_; }

    // Header
    std::string GetName() const { return cmapName_.ToUTF8(); }
    const GString& GetNameText() const { return cmapName_; }
    void SetName(const GString& n) { cmapName_ = n; }
    std::string GetRegistry() const
    {
        return std::string(reinterpret_cast<const char*>(registry_.GetData()), size_t(registry_.GetLength()));
    }
    std::string GetOrdering() const
    {
        return std::string(reinterpret_cast<const char*>(ordering_.GetData()), size_t(ordering_.GetLength()));
    }
    void SetRegistry(const GBuffer& b) { registry_ = b; }
    void SetOrdering(const GBuffer& b) { ordering_ = b; }
    int32_t GetSupplement() const { return supplement_; }
    void SetSupplement(int32_t v) { supplement_ = v; }
    int32_t GetCMapVersion() const { return cmapVersion_; }
    void SetCMapVersion(int32_t v) { cmapVersion_ = v; }
    int32_t GetCMapType() const { return cmapType_; }
    void SetCMapType(int32_t v) { cmapType_ = v; }
    int32_t GetWritingMode() const { return writingMode_; }
    void SetWritingMode(int32_t v) { writingMode_ = v; }
    bool GetUseCMapName(std::string& out) const
    {
        out = useCMapName_;
        return !out.empty();
    }
    void SetUseCMapName(const std::string& n) { useCMapName_ = n; }
    // Replaces the caller's stream by a copy of the source (700040 without one).
    void OpenSource(GInStream*& out) const;
    bool HasSource() const { return source_ != nullptr; }

    // Code-space ranges
    void AddCodeSpaceRange(const GFCodeSpan& range);
    void AddCodespaceRange(const GFCodeSpan& range) { AddCodeSpaceRange(range); }
    const GFSpanArray& GetOwnCodeSpace() const { return codespace_; }
    int32_t GetMaxCodeLength() const;
    bool Decode(const GBuffer& text, GFCodeArray& codes) const;
    bool SplitCodes(const unsigned char* text, int32_t n, std::vector<GFCode>& codes) const;
    void GetCodeRanges(GFCodeRangeArray& out) const;
    // Every code of every range, the parent's first; false when the listing would
    // pass the library's bound (the codes up to it are listed).
    bool ListAllCodes(GFCodeArray& out) const;
    bool IsEqual(const GFCMapImp& other) const;

    // Sorted-array helpers.
    static bool FindRange(const GFSpanArray& spans, const GFCode& code, int32_t& index);
    static bool FindCode(const std::vector<GFCode>& codes, const GFCode& code, int32_t& index);
    // Inserts or merges a range (see the reading of CMaps): insertedIndex is -1
    // when the range merged into an existing one; the removed entries run from
    // removedIndex for removedCount.
    static void InsertRange(GFSpanArray& spans, const GFCodeSpan& range, int32_t& insertedIndex, int32_t& removedIndex,
                            int32_t& removedCount);
    // Inserts a code at its sorted place unless an equal code is present: index is
    // where it went, or -1 when the code was already there (the first one stays).
    static void InsertCode(std::vector<GFCode>& codes, const GFCode& code, int32_t& index);

protected:
    bool InCodeSpace(const GFCode& c) const;
    std::string useCMapName_;
    GFCMapImp* parent_ = nullptr;
    GFSpanArray codespace_;
    int32_t maxCodeLength_ = 0;
    GString cmapName_;
    int32_t cmapVersion_ = -1;
    int32_t cmapType_ = -1;
    int32_t writingMode_ = 0;
    GBuffer registry_, ordering_;
    int32_t supplement_ = -1;
    std::shared_ptr<GInStream> source_;
};

class GFCMapCIDImp : public GFCMapImp {
public:
    explicit GFCMapCIDImp(const std::string& name);
    explicit GFCMapCIDImp(const GFCMapImp& base);
    GFKindTag GetKind() const override { return &kGFKindCMapCID; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindCMapCID || GFCMapImp::IsKind(tag); }
    bool IsSameSource(const GFParsedStreamImp& other) const override;
    int32_t GetMapType() const override { return 1; }
    void SetParent(GFCMapImp* parent) override;

    void AddCIDRange(const GFCodeSpan& range, int32_t cid);
    void AddCIDChar(const GFCode& code, int32_t cid);
    void AddNotdefRange(const GFCodeSpan& range, int32_t cid);
    void AddNotdefChar(const GFCode& code, int32_t cid);

    bool CodeToCID(const GFCode& code, int32_t& cid) const;
    bool CodeToCID(const GSmallByteString& code, int32_t& cid) const;
    bool CIDToCode(int32_t cid, GSmallByteString& code) const;
    void CIDToCodes(int32_t cid, GFCodeArray& codes) const;
    bool BytesToCIDs(const GBuffer& text, GFCIDArray& cids) const;
    bool CIDsToBytes(const GFCIDArray& cids, GBuffer& text) const;
    bool CodesToCIDs(const GFCodeArray& codes, GFCIDArray& cids) const;
    bool CIDsToCodes(const GFCIDArray& cids, GFCodeArray& codes) const;
    bool IsNotdefCode(const GSmallByteString& code) const;
    bool IsUnicodeKeyed() const { return unicodeKeyed_; }
    int32_t GetMinCID() const { return minCIDAll_; }
    int32_t GetMaxCID() const { return maxCIDAll_; }
    int32_t GetOwnMinCID() const { return minCID_; }
    int32_t GetOwnMaxCID() const { return maxCID_; }
    size_t GetEntryCount() const { return cidRanges_.size() + cidChars_.size(); }

    const GFSpanArray& GetCIDRanges() const { return cidRanges_; }
    const std::vector<int32_t>& GetCIDRangeFirstCIDs() const { return cidRangeFirstCIDs_; }
    const std::vector<GFCode>& GetCIDChars() const { return cidChars_; }
    const std::vector<int32_t>& GetCIDCharCIDs() const { return cidCharCIDs_; }
    const GFSpanArray& GetNotdefRanges() const { return notdefRanges_; }
    const std::vector<int32_t>& GetNotdefRangeCIDs() const { return notdefRangeCIDs_; }
    const std::vector<GFCode>& GetNotdefChars() const { return notdefChars_; }
    const std::vector<int32_t>& GetNotdefCharCIDs() const { return notdefCharCIDs_; }

private:
    bool OwnCodeToCID(const GFCode& code, int32_t& cid) const;
    void OwnCodesForCID(int32_t cid, std::vector<GFCode>& out) const;
    bool NotdefHolds(const GFCode& c) const;
    void SetUnicodeKeyed();
    GFSpanArray cidRanges_;
    std::vector<int32_t> cidRangeFirstCIDs_;
    std::vector<GFCode> cidChars_;
    std::vector<int32_t> cidCharCIDs_;
    int32_t minCID_ = 2147483647, maxCID_ = -1, minCIDAll_ = 2147483647, maxCIDAll_ = -1;
    GFSpanArray notdefRanges_;
    std::vector<int32_t> notdefRangeCIDs_;
    std::vector<GFCode> notdefChars_;
    std::vector<int32_t> notdefCharCIDs_;
    mutable bool tableBuilt_ = false;
    mutable std::unordered_map<int32_t, std::vector<GFCode>> charsByCID_;
    mutable std::unordered_map<int32_t, std::vector<GFCode>> notdefCharsByCID_;
    bool unicodeKeyed_ = false;
};

class GFCMapUnicodeImp : public GFCMapImp {
public:
    explicit GFCMapUnicodeImp(const GFCMapImp& base) : GFCMapImp(base) {}
    GFKindTag GetKind() const override { return &kGFKindCMapUnicode; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindCMapUnicode || GFCMapImp::IsKind(tag); }
    bool IsSameSource(const GFParsedStreamImp& other) const override;
    int32_t GetMapType() const override { return 2; }

    // Targets are UTF-16 bytes, most significant first.
    void AddRange(const GFCodeSpan& source, const std::string& target);
    void AddChar(const GFCode& code, const std::string& target);
    void AddBFRange(const GFCodeSpan& source, const std::string& target) { AddRange(source, target); }
    void AddBFChar(const GFCode& code, const std::string& target) { AddChar(code, target); }
    bool CodeToUnicode(const GFCode& code, std::string& unicode) const;
    bool CodeToUnicodeText(const GSmallByteString& code, GBuffer& text) const;
    bool UnicodeToCodes(const std::string& unicode, std::vector<GFCode>& codes) const;
    bool UnicodeToCodeBytes(int32_t unit, GBuffer& bytes) const;
    bool TextToUnicodeText(const GBuffer& text, GBuffer& unicode) const;
    bool UnicodeTextToBytes(const GBuffer& unicode, GBuffer& bytes) const;
    bool CodesToUnicodes(const GFCodeArray& codes, std::vector<std::string>& out) const;

private:
    void OwnCodesFor(const std::string& u, std::vector<GFCode>& out) const;
    GFSpanArray rangeSources_;
    std::vector<std::string> rangeTargets_;
    std::vector<GFCode> charCodes_;
    std::vector<std::string> charTargets_;
    mutable std::unordered_map<std::string, std::vector<GFCode>> reverseCache_;
    mutable std::unordered_map<uint16_t, GBuffer> unitBytesCache_;
};

// ---------------------------------------------------------------------------
// Handles

class GFCMapCID;

class GFCMap : public GFParsedStream {
public:
    GFCMap() = default;
    explicit GFCMap(const GPathName& path);
    explicit GFCMap(const GInStream& stream);
    explicit GFCMap(GBuffer*& owned);
    GFCMap(const GFParsedStream& o);
    GFCMap(const GFCMap& o) : GFParsedStream(o) {}
    explicit GFCMap(GFParsedStreamImp* imp) : GFParsedStream(imp) {}
    GFCMap& operator=(const GFParsedStream& o)
    {
        Assign(o);
        return *this;
    }
    GFCMap& operator=(const GFCMap& o)
    {
        Assign(o);
        return *this;
    }
    void Assign(const GFParsedStream& o) override;
    bool IsCMap() const { return IsEmpty() || imp_->IsKind(&kGFKindCMap); }
    GFCMapImp* GetCMapImp() const { return static_cast<GFCMapImp*>(GetImpOfKind(&kGFKindCMap, kGFErrNotCMap)); }

    void GetName(std::string& out) const { out = GetCMapImp()->GetName(); }
    void GetRegistry(std::string& out) const { out = GetCMapImp()->GetRegistry(); }
    void GetOrdering(std::string& out) const { out = GetCMapImp()->GetOrdering(); }
    int32_t GetSupplement() const { return GetCMapImp()->GetSupplement(); }
    int32_t GetWritingMode() const { return GetCMapImp()->GetWritingMode(); }
    void GetCodeRanges(GFCodeRangeArray& out) const { GetCMapImp()->GetCodeRanges(out); }
    bool GetUseCMapName(std::string& out) const { return GetCMapImp()->GetUseCMapName(out); }
    void OpenSource(GInStream*& out) const { GetCMapImp()->OpenSource(out); }
    // 700044 when the two CMaps are of different map types.
    void SetUseCMap(const GFCMap& parent);
    // The usecmap parent, handed out without a kind check; false without one.
    bool GetUseCMap(GFCMap& out) const;
    bool GetUseCMap(GFCMapCID& out) const;

protected:
    void Check(GFKindTag tag, int32_t code);
};

class GFCMapUnicode : public GFCMap {
public:
    GFCMapUnicode() = default;
    explicit GFCMapUnicode(const GPathName& path) : GFCMap(path) { Check(&kGFKindCMapUnicode, kGFErrNotUnicodeCMap); }
    explicit GFCMapUnicode(const GInStream& s) : GFCMap(s) { Check(&kGFKindCMapUnicode, kGFErrNotUnicodeCMap); }
    GFCMapUnicode(const GFParsedStream& o) : GFCMap(o) { Check(&kGFKindCMapUnicode, kGFErrNotUnicodeCMap); }
    GFCMapUnicode(const GFCMapUnicode& o) : GFCMap(o) {}
    GFCMapUnicode& operator=(const GFParsedStream& o)
    {
        Assign(o);
        return *this;
    }
    GFCMapUnicode& operator=(const GFCMapUnicode& o)
    {
        Assign(o);
        return *this;
    }
    void Assign(const GFParsedStream& o) override;
    bool IsUnicodeCMap() const { return IsEmpty() || imp_->IsKind(&kGFKindCMapUnicode); }
    GFCMapUnicodeImp* Get() const
    {
        GetCMapImp();
        return static_cast<GFCMapUnicodeImp*>(GetImpOfKind(&kGFKindCMapUnicode, kGFErrNotUnicodeCMap));
    }
    bool CodeToUnicodeText(const GSmallByteString& code, GBuffer& text) const
    {
        return Get()->CodeToUnicodeText(code, text);
    }
    bool UnicodeToCodeBytes(int32_t unit, GBuffer& bytes) const { return Get()->UnicodeToCodeBytes(unit, bytes); }
};

class GFCMapCID : public GFCMap {
public:
    GFCMapCID() = default;
    explicit GFCMapCID(const GPathName& path) : GFCMap(path) { Check(&kGFKindCMapCID, kGFErrNotCIDCMap); }
    explicit GFCMapCID(const GInStream& s) : GFCMap(s) { Check(&kGFKindCMapCID, kGFErrNotCIDCMap); }
    GFCMapCID(const GFParsedStream& o) : GFCMap(o) { Check(&kGFKindCMapCID, kGFErrNotCIDCMap); }
    GFCMapCID(const GFCMapCID& o) : GFCMap(o) {}
    // A predefined CID CMap known by name only.
    explicit GFCMapCID(const std::string& name);
    GFCMapCID& operator=(const GFParsedStream& o)
    {
        Assign(o);
        return *this;
    }
    GFCMapCID& operator=(const GFCMapCID& o)
    {
        Assign(o);
        return *this;
    }
    void Assign(const GFParsedStream& o) override;
    bool IsCIDCMap() const { return IsEmpty() || imp_->IsKind(&kGFKindCMapCID); }
    GFCMapCIDImp* Get() const
    {
        GetCMapImp();
        return static_cast<GFCMapCIDImp*>(GetImpOfKind(&kGFKindCMapCID, kGFErrNotCIDCMap));
    }
    bool Decode(const GBuffer& text, GFCodeArray& codes) const { return Get()->Decode(text, codes); }
    bool TextToCIDs(const GBuffer& text, GFCIDArray& cids) const;
    bool CodeToCID(const GSmallByteString& code, int32_t& cid) const { return Get()->CodeToCID(code, cid); }
    bool CIDToCode(int32_t cid, GSmallByteString& code) const { return Get()->CIDToCode(cid, code); }
    void CIDToCodes(int32_t cid, GFCodeArray& codes) const { Get()->CIDToCodes(cid, codes); }
    int32_t GetMinCID() const { return Get()->GetMinCID(); }
    int32_t GetMaxCID() const { return Get()->GetMaxCID(); }
    bool IsNotdefCode(const GSmallByteString& code) const { return Get()->IsNotdefCode(code); }
    bool IsUnicodeBased() const;
    // The same under the names the encoding set-up gives them.
    bool DecodeToCIDs(const GBuffer& text, GFCIDArray& cids) const { return TextToCIDs(text, cids); }
    bool FindCodeForCID(int32_t cid, GSmallByteString& code) const { return CIDToCode(cid, code); }
    bool IsUnicodeKeyed() const { return IsUnicodeBased(); }
};
