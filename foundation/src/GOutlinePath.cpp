/*
 * Stores an outline as a packed byte stream in the GBuffer that GOutlinePath builds on: a kind
 * byte, then the record's doubles. The Add and To methods append records through Record and
 * AppendSpace, queries decode the stream with Records, and edits such as Transform and
 * RemovePoints build a new path and assign it back. GOutlinePathReader walks the same bytes one
 * record at a time without copying them. The GBox methods at the end compute bounds.
 */
#include "foundation/GOutlinePath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {
// Fixes the record size for both writers and readers: 17 bytes for a move or line, 33 for a
// rectangle or two-point curve, 49 for a full curve, 1 for a close.
int DoublesOf(int kind)
{
    switch (kind) {
    case kGMoveTo:
    case kGLineTo:
        return 2;
    case kGRect:
    case kGCurve5:
    case kGCurve6:
        return 4;
    case kGCurveTo:
        return 6;
    default:
        return 0;
    }
}

// A decoded record; values beyond those of its kind stay 0.
struct Rec {
    int kind;
    double v[6];
};

// Every complete record of the path; a record cut short at the end is dropped.
std::vector<Rec> Records(const GBuffer& b)
{
    std::vector<Rec> r;
    const unsigned char* p = b.GetData();
    int32_t n = b.GetLength(), i = 0;
    while (i < n) {
        int kind = p[i];
        // A byte that is no known kind is skipped alone, and decoding resumes at the next byte.
        if (kind < 1 || kind > 7) {
            ++i;
            continue;
        }
        int d = DoublesOf(kind);
        if (i + 1 + 8 * d > n)
            break;
        Rec rec{kind, {0, 0, 0, 0, 0, 0}};
        // The doubles follow a single byte and so are unaligned; they must be copied out, not read
        // through a double pointer.
        std::memcpy(rec.v, p + i + 1, size_t(8 * d));
        r.push_back(rec);
        i += 1 + 8 * d;
    }
    return r;
}

// A rectangle record holds a corner and a size. The corners start at the stored one and go along x
// first; GetPoint and RemovePoints number them in this order.
void Corners(const Rec& r, GPoint c[4])
{
    double x0 = r.v[0], y0 = r.v[1], x1 = r.v[0] + r.v[2], y1 = r.v[1] + r.v[3];
    c[0] = {x0, y0};
    c[1] = {x1, y0};
    c[2] = {x1, y1};
    c[3] = {x0, y1};
}

// A curve ends at its last pair. For a rectangle this is the stored corner, and for a close (0,0),
// so callers handle those kinds themselves.
GPoint EndPoint(const Rec& r)
{
    switch (r.kind) {
    case kGCurveTo:
        return {r.v[4], r.v[5]};
    case kGCurve5:
    case kGCurve6:
        return {r.v[2], r.v[3]};
    default:
        return {r.v[0], r.v[1]};
    }
}

GPoint Map(const GMatrix& m, GPoint p) { return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty}; }
}  // namespace

void GOutlinePath::Record(int kind, const double* v, int n)
{
    int32_t size = 1 + 8 * n;
    unsigned char* p = AppendSpace(size);
    p[0] = uint8_t(kind);
    if (n > 0)
        std::memcpy(p + 1, v, size_t(8 * n));
}

// Grows the buffer and returns the start of the new bytes, which the caller must fill. The pointer
// holds only until the buffer grows again. Capacity starts at 126 and at least doubles, so
// appending many records does not reallocate each time.
unsigned char* GOutlinePath::AppendSpace(int n)
{
    int32_t len = GetLength();
    if (len == 0 && GetCapacity() < 126)
        Reserve(126);
    if (GetCapacity() < len + n)
        Reserve(std::max(2 * GetCapacity(), len + n));
    SetLength(len + n);
    return GetData() + len;
}

void GOutlinePath::MoveTo(GPoint p)
{
    double v[2] = {p.x, p.y};
    Record(kGMoveTo, v, 2);
}
void GOutlinePath::LineTo(GPoint p)
{
    double v[2] = {p.x, p.y};
    Record(kGLineTo, v, 2);
}
void GOutlinePath::CurveTo(GPoint a, GPoint b, GPoint c)
{
    double v[6] = {a.x, a.y, b.x, b.y, c.x, c.y};
    Record(kGCurveTo, v, 6);
}
void GOutlinePath::AddTwoPointCurve5(GPoint a, GPoint b)
{
    double v[4] = {a.x, a.y, b.x, b.y};
    Record(kGCurve5, v, 4);
}
void GOutlinePath::AddTwoPointCurve6(GPoint a, GPoint b)
{
    double v[4] = {a.x, a.y, b.x, b.y};
    Record(kGCurve6, v, 4);
}
void GOutlinePath::ClosePath() { Record(kGClosePath, nullptr, 0); }
void GOutlinePath::AddRect(GPoint corner, GPoint size)
{
    double v[4] = {corner.x, corner.y, size.x, size.y};
    Record(kGRect, v, 4);
}

void GOutlinePath::AddBox(const GBox& b)
{
    const double inf = std::numeric_limits<double>::infinity();
    GPoint size{b.x1 - b.x0, b.y1 - b.y0};
    // A box unbounded on one of its sides gets an infinite size in both directions.
    if (b.x0 == -inf || b.y0 == -inf || b.x1 == inf || b.y1 == inf)
        size = {inf, inf};
    AddRect({b.x0, b.y0}, size);
}

void GOutlinePath::SetMoveTo(GPoint p)
{
    SetLength(0);
    MoveTo(p);
}
void GOutlinePath::SetRect(GPoint c, GPoint s)
{
    SetLength(0);
    AddRect(c, s);
}
void GOutlinePath::SetBox(const GBox& b)
{
    SetLength(0);
    AddBox(b);
}

void GOutlinePath::Compact()
{
    if (GetCapacity() > GetLength()) {
        GBuffer exact(GetData(), GetLength());
        GBuffer::operator=(exact);
    }
}

int32_t GOutlinePath::CountPoints() const
{
    // Counts end points alone: a curve is 1 whatever its control points, a rectangle 4 and a close
    // 0. GetPoint and RemovePoints number points the same way, so the three must change together.
    int32_t n = 0;
    for (const Rec& r : Records(*this))
        n += r.kind == kGRect ? 4 : (r.kind == kGClosePath ? 0 : 1);
    return n;
}

GPoint GOutlinePath::GetFirstPoint() const
{
    GPoint p;
    // Takes the pair right after the first kind byte, whatever that kind is; for a leading full
    // curve this is its first control point. A path under 17 bytes returns a default GPoint.
    if (GetLength() >= 17)
        std::memcpy(&p, GetData() + 1, 16);
    return p;
}

void GOutlinePath::GetCurrentPoint(GPoint& out) const
{
    std::vector<Rec> rs = Records(*this);
    // An empty path leaves out unchanged.
    if (rs.empty())
        return;
    GPoint start{rs[0].v[0], rs[0].v[1]}, cur = start;
    for (const Rec& r : rs) {
        // A rectangle ends where it began, so it sets the current point and the point a close
        // returns to alike.
        if (r.kind == kGMoveTo || r.kind == kGRect)
            cur = start = {r.v[0], r.v[1]};
        else if (r.kind == kGClosePath)
            cur = start;
        else
            cur = EndPoint(r);
    }
    out = cur;
}

// Returns the kind of the record that ends in the point, or 0 when the index is past the last
// point. Rectangle corners are reported as a move followed by lines.
int GOutlinePath::GetPoint(int32_t index, GPoint& out) const
{
    int32_t j = 0;
    for (const Rec& r : Records(*this)) {
        if (r.kind == kGClosePath)
            continue;
        if (r.kind == kGRect) {
            if (index < j + 4) {
                GPoint c[4];
                Corners(r, c);
                out = c[index - j];
                return index == j ? kGMoveTo : kGLineTo;
            }
            j += 4;
            continue;
        }
        if (index == j) {
            out = EndPoint(r);
            return r.kind;
        }
        ++j;
    }
    return 0;
}

bool GOutlinePath::IsClosed() const
{
    std::vector<Rec> rs = Records(*this);
    // Judges by the last record alone; open subpaths before it do not matter.
    return !rs.empty() && (rs.back().kind == kGClosePath || rs.back().kind == kGRect);
}

void GOutlinePath::Open()
{
    if (GetLength() <= 16)
        return;
    // Repeated because several closes may stand at the end, with a rectangle before them. A
    // rectangle closes itself, so it is rewritten as a move and three lines without a close.
    for (;;) {
        std::vector<Rec> rs = Records(*this);
        if (rs.empty())
            return;
        // Refers to the decoded copy, so it stays valid while the buffer is shortened and extended
        // below.
        const Rec& last = rs.back();
        if (last.kind == kGClosePath) {
            SetLength(GetLength() - 1);
        } else if (last.kind == kGRect) {
            GPoint c[4];
            Corners(last, c);
            SetLength(GetLength() - 33);
            MoveTo(c[0]);
            LineTo(c[1]);
            LineTo(c[2]);
            LineTo(c[3]);
            return;
        } else {
            return;
        }
    }
}

void GOutlinePath::Transform(const GMatrix& m)
{
    GOutlinePath out;
    // A rectangle grows from 33 to 69 bytes when written as lines, a little over twice, so three
    // times the capacity holds the result without regrowth.
    out.Reserve(3 * std::max(GetCapacity(), 42));
    for (const Rec& r : Records(*this)) {
        switch (r.kind) {
        case kGMoveTo:
            out.MoveTo(Map(m, {r.v[0], r.v[1]}));
            break;
        case kGLineTo:
            out.LineTo(Map(m, {r.v[0], r.v[1]}));
            break;
        case kGCurveTo:
            out.CurveTo(Map(m, {r.v[0], r.v[1]}), Map(m, {r.v[2], r.v[3]}), Map(m, {r.v[4], r.v[5]}));
            break;
        case kGCurve5:
            out.AddTwoPointCurve5(Map(m, {r.v[0], r.v[1]}), Map(m, {r.v[2], r.v[3]}));
            break;
        case kGCurve6:
            out.AddTwoPointCurve6(Map(m, {r.v[0], r.v[1]}), Map(m, {r.v[2], r.v[3]}));
            break;
        case kGRect: {
            // A corner and a size cannot describe a rotated or skewed rectangle, so the four
            // corners are mapped and drawn as a closed polygon.
            GPoint c[4];
            Corners(r, c);
            out.MoveTo(Map(m, c[0]));
            out.LineTo(Map(m, c[1]));
            out.LineTo(Map(m, c[2]));
            out.LineTo(Map(m, c[3]));
            out.ClosePath();
            break;
        }
        default:
            out.ClosePath();
            break;
        }
    }
    GBuffer::operator=(static_cast<const GBuffer&>(out));
}

void GOutlinePath::RemovePoints(const GIndexArray& indices)
{
    int32_t N = CountPoints();
    // Numbers that name no point are left out: counted in, they would make the
    // list look complete and empty a path of which nothing was removed.
    std::vector<int32_t> list;
    for (int32_t k : indices)
        if (k >= 0 && k < N)
            list.push_back(k);
    // Sorted and free of duplicates, so that one forward cursor can match the list against the
    // points in path order.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (std::find(list.begin(), list.end(), N) == list.end())
        list.push_back(N);
    // The list also holds the end mark N, so equal sizes mean that N - 1 points go: with 4 points
    // and 3 to remove, 3 + 1 = 4. The one point left draws nothing, and the path is emptied.
    if (int32_t(list.size()) == N) {
        SetLength(0);
        return;
    }
    GOutlinePath out;
    size_t next = 0;
    int32_t j = 0;
    // Set while a subpath has lost its move and no later point has survived yet. The next survivor
    // then becomes the move.
    bool startPending = false;
    auto removeNow = [&](int32_t k) {
        if (next < list.size() && list[next] == k) {
            ++next;
            return true;
        }
        return false;
    };
    for (const Rec& r : Records(*this)) {
        if (r.kind == kGClosePath) {
            // No point of the subpath survived, so its close goes too; otherwise it would close
            // the subpath before it.
            if (startPending)
                startPending = false;
            else
                out.ClosePath();
            continue;
        }
        if (r.kind == kGRect) {
            GPoint c[4];
            bool drop[4];
            bool any = false;
            for (int k = 0; k < 4; ++k) {
                // Must run for all four corners in order, since removeNow advances the cursor as
                // it matches.
                drop[k] = removeNow(j + k);
                any = any || drop[k];
            }
            j += 4;
            if (!any) {
                out.AddRect({r.v[0], r.v[1]}, {r.v[2], r.v[3]});
                continue;
            }
            Corners(r, c);
            if (drop[0])
                startPending = true;
            bool first = true;
            for (int k = 0; k < 4; ++k) {
                if (drop[k])
                    continue;
                // The first surviving corner starts the polygon. Without corner 1 the output is a
                // move to corner 0, lines to corners 2 and 3, and a close.
                if (first && (k == 0 || startPending)) {
                    out.MoveTo(c[k]);
                    startPending = false;
                } else
                    out.LineTo(c[k]);
                first = false;
            }
            if (startPending)
                startPending = false;
            else
                out.ClosePath();
            continue;
        }
        bool drop = removeNow(j);
        ++j;
        if (drop) {
            if (r.kind == kGMoveTo)
                startPending = true;
            continue;
        }
        if (r.kind == kGMoveTo) {
            out.MoveTo({r.v[0], r.v[1]});
            startPending = false;
        } else if (startPending) {
            // A curve that becomes the start keeps only its end point; its control points go.
            out.MoveTo(EndPoint(r));
            startPending = false;
        } else {
            unsigned char* p = out.AppendSpace(1 + 8 * DoublesOf(r.kind));
            p[0] = uint8_t(r.kind);
            std::memcpy(p + 1, r.v, size_t(8 * DoublesOf(r.kind)));
        }
    }
    GBuffer::operator=(static_cast<const GBuffer&>(out));
}

// Keeps bare pointers into the path's bytes, so the path must outlive the reader and not be
// changed while it is in use.
GOutlinePathReader::GOutlinePathReader(const GOutlinePath& path)
    : pos_(path.GetData()), end_(path.GetData() + path.GetLength())
{
}

// Returns false at the end. An unknown byte returns true with kind 0, so a caller has to test the
// kind as well. Only the members that belong to the record's kind are refreshed: p2_, p3_, size_
// and box_ may still hold values from an earlier record.
bool GOutlinePathReader::Next()
{
    if (!pos_ || pos_ >= end_) {
        kind_ = 0;
        return false;
    }
    int kind = *pos_;
    if (kind < 1 || kind > 7) {
        kind_ = 0;
        ++pos_;
        return true;
    }
    int d = DoublesOf(kind);
    if (end_ - pos_ < 1 + 8 * d) {
        // A record cut short at the end of the data: nothing is read beyond it.
        kind_ = 0;
        pos_ = end_;
        return false;
    }
    double v[6] = {0, 0, 0, 0, 0, 0};
    std::memcpy(v, pos_ + 1, size_t(8 * d));
    pos_ += 1 + 8 * d;
    kind_ = kind;
    p1_ = {v[0], v[1]};
    if (kind == kGCurveTo) {
        p2_ = {v[2], v[3]};
        p3_ = {v[4], v[5]};
    } else if (kind == kGCurve5 || kind == kGCurve6) {
        p2_ = {v[2], v[3]};
    } else if (kind == kGRect) {
        size_ = {v[2], v[3]};
        box_ = {v[0], v[1], v[0] + v[2], v[1] + v[3]};
    }
    return true;
}

// Holds for scaling and translation; a quarter turn gives false, as its b and c are not 0.
bool GMatrixIsAxisAligned(const GMatrix& m) { return m.b == 0 && m.c == 0; }

void GBox::Extend(GPoint p)
{
    if (IsEmpty()) {
        // A first point at the origin opens a square 3.2e-8 wide around it, so that the four
        // coordinates are not all 0. Other first points give a box of zero size.
        if (p.x == 0 && p.y == 0) {
            constexpr double kHalf = 1.6e-8;
            x0 = y0 = -kHalf;
            x1 = y1 = kHalf;
        } else {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
        }
        return;
    }
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
}

// Bounds of the four mapped corners, so rotation enlarges the box: a unit square turned by 45
// degrees gives one about 1.414 wide.
GBox GBox::Transformed(const GMatrix& m) const
{
    const GPoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    GBox out;
    bool first = true;
    for (const GPoint& c : corners) {
        const GPoint t = Map(m, c);
        if (first) {
            out.x0 = out.x1 = t.x;
            out.y0 = out.y1 = t.y;
            first = false;
        } else {
            out.x0 = std::min(out.x0, t.x);
            out.y0 = std::min(out.y0, t.y);
            out.x1 = std::max(out.x1, t.x);
            out.y1 = std::max(out.y1, t.y);
        }
    }
    return out;
}

double GBox::Width() const
{
    // Tested first because subtracting two infinities of the same sign gives NaN, not a width.
    if (std::isinf(x0) || std::isinf(x1))
        return std::numeric_limits<double>::infinity();
    return x1 - x0;
}

double GBox::Height() const
{
    if (std::isinf(y0) || std::isinf(y1))
        return std::numeric_limits<double>::infinity();
    return y1 - y0;
}
