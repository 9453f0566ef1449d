#include "foundation/GRangeSet.h"

#include <algorithm>
#include <climits>
#include <string>

void GRangeSet::RemoveRanges(int32_t from, int32_t to)
{
    if (to <= from)
        return;
    starts_.erase(starts_.begin() + from, starts_.begin() + to);
    ends_.erase(ends_.begin() + from, ends_.begin() + to);
}

void GRangeSet::Merge(int32_t i)
{
    ends_[size_t(i)] = ends_[size_t(i) + 1];
    RemoveRanges(i + 1, i + 2);
}

namespace {
// The first range that holds v (inside = true) or starts after it.
int32_t Place(const std::vector<int32_t>& starts, const std::vector<int32_t>& ends, int32_t v, bool& inside)
{
    auto it =
        std::upper_bound(ends.begin(), ends.end(), v - int64_t(1), [](int64_t x, int32_t e) { return x < int64_t(e); });
    // first range whose end >= v
    int32_t i = int32_t(it - ends.begin());
    inside = i < int32_t(starts.size()) && starts[size_t(i)] <= v;
    return i;
}
}  // namespace

int32_t GRangeSet::AddRange(int32_t a, int32_t b)
{
    if (all_)
        return 0;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    bool loIn = false, hiIn = false;
    const int32_t c = Place(starts_, ends_, lo, loIn);
    const int32_t d = Place(starts_, ends_, hi, hiIn);
    const int32_t n = GetRangeCount();
    if (loIn && hiIn) {
        if (c == d)
            return 0;
        ends_[size_t(c)] = ends_[size_t(d)];
        RemoveRanges(c + 1, d + 1);
        return 3;
    }
    if (loIn) {
        RemoveRanges(c + 1, d);
        ends_[size_t(c)] = hi;
        if (c + 1 < GetRangeCount() && int64_t(starts_[size_t(c) + 1]) == int64_t(hi) + 1)
            Merge(c);
        return 3;
    }
    if (hiIn) {
        RemoveRanges(c, d);
        starts_[size_t(c)] = lo;
        if (c > 0 && int64_t(ends_[size_t(c) - 1]) + 1 == lo)
            Merge(c - 1);
        return 3;
    }
    (void)n;
    const bool removed = d > c;
    RemoveRanges(c, d);
    starts_.insert(starts_.begin() + c, lo);
    ends_.insert(ends_.begin() + c, hi);
    if (c + 1 < GetRangeCount() && int64_t(starts_[size_t(c) + 1]) == int64_t(hi) + 1)
        Merge(c);
    if (c > 0 && int64_t(ends_[size_t(c) - 1]) + 1 == lo)
        Merge(c - 1);
    return removed ? 3 : 1;
}

int32_t GRangeSet::AddValues(const std::vector<int32_t>& values)
{
    int32_t r = 0;
    for (int32_t v : values)
        r |= AddValue(v);
    return r;
}

int32_t GRangeSet::AddValues(const GIndexArray& values)
{
    int32_t r = 0;
    for (int32_t v : values)
        r |= AddValue(v);
    return r;
}

int32_t GRangeSet::AddRun(int32_t start, int32_t length)
{
    if (length > 0)
        return AddRange(start, int32_t(int64_t(start) + length - 1));
    if (length < 0)
        return AddRange(int32_t(int64_t(start) + length + 1), start);
    return 0;
}

int32_t GRangeSet::AddSet(const GRangeSet& other)
{
    int32_t r = 0;
    for (int32_t i = 0; i < other.GetRangeCount(); ++i)
        r |= AddRange(other.starts_[size_t(i)], other.ends_[size_t(i)]);
    return r;
}

bool GRangeSet::Contains(int32_t v) const
{
    if (all_)
        return true;
    int32_t i;
    return FindRange(v, i);
}

int32_t GRangeSet::ContainsRange(int32_t a, int32_t b) const
{
    if (all_)
        return 0;
    for (int32_t i = 0; i < GetRangeCount(); ++i) {
        if (starts_[size_t(i)] == a && ends_[size_t(i)] == b)
            return 1;
        if (starts_[size_t(i)] <= std::min(a, b) && ends_[size_t(i)] >= std::max(a, b))
            return 0;
    }
    return 2;
}

int32_t GRangeSet::GetCount() const
{
    if (all_)
        return INT32_MAX;
    uint32_t n = 0;
    for (int32_t i = 0; i < GetRangeCount(); ++i)
        n += uint32_t(ends_[size_t(i)]) - uint32_t(starts_[size_t(i)]) + 1u;
    return int32_t(n);
}

void GRangeSet::GetRange(int32_t i, int32_t& start, int32_t& length) const
{
    if (i < 0 || i >= GetRangeCount())
        return;
    start = starts_[size_t(i)];
    length = int32_t(int64_t(ends_[size_t(i)]) - start + 1);
}

bool GRangeSet::FindRange(int32_t v, int32_t& index) const
{
    bool inside = false;
    index = Place(starts_, ends_, v, inside);
    return inside;
}

void GRangeSet::GetBounds(int32_t& lo, int32_t& hi) const
{
    if (starts_.empty()) {
        lo = hi = -1;
        return;
    }
    lo = starts_.front();
    hi = ends_.back();
}

int32_t GRangeSet::Next(int32_t v) const
{
    if (all_)
        return v == INT32_MAX ? v : v + 1;
    if (v == INT32_MAX)
        return v;
    int32_t i;
    if (FindRange(v + 1, i))
        return v + 1;
    return i < GetRangeCount() ? starts_[size_t(i)] : v;
}

int32_t GRangeSet::Previous(int32_t v) const
{
    if (all_)
        return v == INT32_MIN ? v : v - 1;
    if (v == INT32_MIN)
        return v;
    int32_t i;
    if (FindRange(v - 1, i))
        return v - 1;
    return i > 0 ? ends_[size_t(i) - 1] : v;
}

int32_t GRangeSet::CompareWith(const GRangeSet& other) const
{
    if (other.all_)
        return all_ ? 1 : 0;
    bool allEqual = true;
    for (int32_t i = 0; i < GetRangeCount(); ++i) {
        int32_t r = other.ContainsRange(starts_[size_t(i)], ends_[size_t(i)]);
        if (r == 2)
            return 2;
        if (r != 1)
            allEqual = false;
    }
    return allEqual && GetRangeCount() >= other.GetRangeCount() ? 1 : 0;
}

bool GRangeSet::IsValid() const
{
    if (all_)
        return true;
    if (starts_.size() != ends_.size())
        return false;
    for (size_t i = 0; i < starts_.size(); ++i) {
        if (starts_[i] > ends_[i])
            return false;
        if (i > 0 && starts_[i] <= ends_[i - 1])
            return false;
    }
    return true;
}

GRangeSet GRangeSet::Intersect(const GRangeSet& other) const
{
    GRangeSet out;
    size_t j = 0;
    for (size_t i = 0; i < starts_.size(); ++i) {
        while (j < other.starts_.size() && other.starts_[j] <= ends_[i]) {
            int32_t lo = std::max(starts_[i], other.starts_[j]);
            int32_t hi = std::min(ends_[i], other.ends_[j]);
            if (lo <= hi)
                out.AddRange(lo, hi);
            ++j;
        }
        if (j > 0)
            --j;  // the last range of other may reach into the next range of this set
    }
    return out;
}

void GRangeSet::Clear()
{
    starts_.clear();
    ends_.clear();
    all_ = false;
}

void GRangeSet::SetAll()
{
    starts_.clear();
    ends_.clear();
    all_ = true;
}

int32_t GRangeSet::Parse(const GBuffer& text)
{
    all_ = false;
    std::string s;
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        char c = char(text.GetData()[i]);
        if (c == ' ' || c == '\t')
            continue;
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-'))
            return 1;
        s += c;
    }
    starts_.clear();
    ends_.clear();
    if (s.empty())
        return 2;
    int state = 0;
    int64_t value = 0;
    size_t i = 0;
    // A run of digits as one number, clamped to the integer range.
    auto number = [&](int64_t& out) {
        int64_t v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT32_MAX);
            ++i;
        }
        out = v;
    };
    auto add = [&](int64_t a, int64_t b) { AddRange(int32_t(a), int32_t(b)); };
    while (i < s.size()) {
        char c = s[i];
        bool digit = c >= '0' && c <= '9';
        int64_t m = 0;
        switch (state) {
        case 0:
            if (digit) {
                number(value);
                state = 2;
            } else if (c == '-') {
                ++i;
                state = 1;
            } else {
                return 2;
            }
            break;
        case 1:
            if (digit) {
                number(m);
                value = -m;
                state = 2;
            } else if (c == '-') {
                ++i;
                value = kOpenLow;
                state = 4;
            } else {
                ++i;
                add(kOpenLow, kOpenHigh);
                state = 0;
            }
            break;
        case 2:
            ++i;
            if (c == ',') {
                add(value, value);
                state = 0;
            } else {
                state = 3;
            }
            break;
        case 3:
            if (digit) {
                number(m);
                add(value, m);
                state = 5;
            } else if (c == ',') {
                ++i;
                add(value, kOpenHigh);
                state = 0;
            } else {
                ++i;
                state = 4;
            }
            break;
        case 4:
            if (!digit)
                return 2;
            number(m);
            add(value, -m);
            state = 5;
            break;
        case 5:
            if (c != ',')
                return 2;
            ++i;
            state = 0;
            break;
        }
    }
    switch (state) {
    case 3:
        add(value, kOpenHigh);
        return 0;
    case 2:
        add(value, value);
        return 0;
    case 1:
        add(kOpenLow, kOpenHigh);
        return 0;
    case 5:
        return 0;
    default:
        return 2;
    }
}

void GRangeSet::ToText(GString& out, int32_t offset, const GString& separator, const GString& rangeMark) const
{
    GString text;
    for (int32_t i = 0; i < GetRangeCount(); ++i) {
        if (i > 0)
            text.Append(separator);
        if (starts_[size_t(i)] != kOpenLow)
            text.Append(GString(int64_t(starts_[size_t(i)]) + offset));
        if (starts_[size_t(i)] != ends_[size_t(i)]) {
            text.Append(rangeMark);
            if (ends_[size_t(i)] != kOpenHigh)
                text.Append(GString(int64_t(ends_[size_t(i)]) + offset));
        }
    }
    out = text;
}

void GRangeSet::ToTextLimited(GString& out, int32_t maxRanges, const GString& spanMark, int32_t offset,
                              const GString& separator, const GString& rangeMark) const
{
    if (GetRangeCount() <= maxRanges) {
        ToText(out, offset, separator, rangeMark);
        return;
    }
    GString text;
    int32_t lo = starts_.front(), hi = ends_.back();
    if (lo != kOpenLow)
        text.Append(GString(int64_t(lo) + offset));
    if (lo != hi) {
        text.Append(spanMark);
        if (hi != kOpenHigh)
            text.Append(GString(int64_t(hi) + offset));
    }
    out = text;
}
