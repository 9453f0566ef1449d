// A set of 32-bit integers kept as sorted, disjoint, non-touching inclusive
// ranges, with the text form "1-3,5,9-". It can also stand for every integer.
#pragma once

#include "foundation/GString.h"

#include <vector>

class GRangeSet {
public:
    static constexpr int32_t kOpenLow = int32_t(0x80000001);
    static constexpr int32_t kOpenHigh = 0x7FFFFFFE;

    GRangeSet() = default;
    explicit GRangeSet(const char* text) { Parse(GBuffer(text)); }
    explicit GRangeSet(const GString& text) { Parse(text.ConvertTo(GASCIIEncoding::GetInstance())); }

    // Change codes: 0 nothing changed, 1 a range was inserted, 3 ranges were
    // extended or merged.
    int32_t AddRange(int32_t a, int32_t b);
    int32_t AddValue(int32_t v) { return AddRange(v, v); }
    int32_t AddValues(const std::vector<int32_t>& values);
    int32_t AddValues(const GIndexArray& values);
    int32_t AddRun(int32_t start, int32_t length);
    int32_t AddSet(const GRangeSet& other);

    bool Contains(int32_t v) const;
    // 1 a range equals [a, b], 0 a range holds it, 2 none does.
    int32_t ContainsRange(int32_t a, int32_t b) const;
    int32_t GetCount() const;
    int32_t GetRangeCount() const { return int32_t(starts_.size()); }
    void GetRange(int32_t i, int32_t& start, int32_t& length) const;
    bool FindRange(int32_t v, int32_t& index) const;
    void GetBounds(int32_t& lo, int32_t& hi) const;
    int32_t Next(int32_t v) const;
    int32_t Previous(int32_t v) const;
    // 2 some range is not inside other, 1 the sets are equal, 0 this set lies inside other.
    int32_t CompareWith(const GRangeSet& other) const;
    bool operator==(const GRangeSet& o) const { return all_ == o.all_ && starts_ == o.starts_ && ends_ == o.ends_; }
    bool IsValid() const;
    GRangeSet Intersect(const GRangeSet& other) const;
    bool IsAll() const { return all_; }

    void Clear();
    void SetAll();

    // 0 parsed, 1 a character outside digits, ",", "-", blanks, 2 a syntax error or nothing.
    int32_t Parse(const GBuffer& text);
    void ToText(GString& out, int32_t offset, const GString& separator, const GString& rangeMark) const;
    void ToTextLimited(GString& out, int32_t maxRanges, const GString& spanMark, int32_t offset,
                       const GString& separator, const GString& rangeMark) const;

private:
    void RemoveRanges(int32_t from, int32_t to);  // [from, to)
    void Merge(int32_t i);                        // range i+1 into range i
    bool all_ = false;
    std::vector<int32_t> starts_;
    std::vector<int32_t> ends_;
};
