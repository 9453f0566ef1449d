// Outline paths: records of move-to, rectangle, line-to, curves and close-path
// packed into one byte buffer (a kind byte followed by doubles).
#pragma once

#include "foundation/GBuffer.h"

struct GPoint {
    double x = 0, y = 0;
};
struct GMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
// A rectangle; all four bounds zero means empty.
struct GBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool IsEmpty() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
    // Grows to hold the point. An empty box becomes the point; the point (0, 0) becomes a box
    // of plus and minus 1.6e-8 around it, which is not empty.
    void Extend(GPoint p);
    // The box of the four corners taken through the matrix.
    GBox Transformed(const GMatrix& m) const;
    // x1 - x0, or +infinity when a bound is infinite.
    double Width() const;
    double Height() const;
};

enum : int { kGMoveTo = 1, kGRect = 2, kGLineTo = 3, kGCurveTo = 4, kGCurve5 = 5, kGCurve6 = 6, kGClosePath = 7 };

class GOutlinePath : public GBuffer {
public:
    void MoveTo(GPoint p);
    void LineTo(GPoint p);
    void CurveTo(GPoint p1, GPoint p2, GPoint p3);
    void AddTwoPointCurve5(GPoint p1, GPoint p2);
    void AddTwoPointCurve6(GPoint p1, GPoint p2);
    void ClosePath();
    void AddRect(GPoint corner, GPoint size);
    void AddBox(const GBox& box);
    unsigned char* AppendSpace(int n);
    void SetMoveTo(GPoint p);
    void SetRect(GPoint corner, GPoint size);
    void SetBox(const GBox& box);
    void Clear() { SetLength(0); }
    void Compact();

    int32_t CountPoints() const;
    GPoint GetFirstPoint() const;
    void GetCurrentPoint(GPoint& out) const;
    int GetPoint(int32_t index, GPoint& out) const;
    bool IsClosed() const;
    void Open();
    void Transform(const GMatrix& m);
    void RemovePoints(const GIndexArray& indices);

private:
    void Record(int kind, const double* v, int n);
};

class GOutlinePathReader {
public:
    explicit GOutlinePathReader(const GOutlinePath& path);
    bool Next();
    int GetKind() const { return kind_; }
    GPoint GetPoint() const { return p1_; }
    void GetCurve(GPoint& p1, GPoint& p2, GPoint& p3) const
    {
        p1 = p1_;
        p2 = p2_;
        p3 = p3_;
    }
    void GetTwoPoints(GPoint& p1, GPoint& p2) const
    {
        p1 = p1_;
        p2 = p2_;
    }
    GPoint GetSize() const { return size_; }
    GBox GetBox() const { return box_; }

private:
    const unsigned char* pos_;
    const unsigned char* end_;
    int kind_ = 0;
    GPoint p1_, p2_, p3_, size_;
    GBox box_;
};

bool GMatrixIsAxisAligned(const GMatrix& m);
