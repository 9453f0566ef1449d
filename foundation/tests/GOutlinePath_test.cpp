/*
 * Checks the outline path as a byte buffer of records, written by the drawing calls and read back
 * in order by the reader, along with the rectangle that boxes points. Point numbers count the end
 * points of moves, lines and curves, while a close record has no number. Editing a path, by
 * removing points, reopening or transforming it, has to leave a record sequence that the reader
 * can still walk.
 */
#include "foundation/GNumeric.h"
#include "foundation/GOutlinePath.h"
#include "foundation/GRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(OutlinePath, RecordsAndPoints)
{
    GOutlinePath p;
    p.MoveTo({1, 2});
    EXPECT_EQ(p.GetLength(), 17);
    EXPECT_GE(p.GetCapacity(), 126);
    p.LineTo({3, 4});
    p.CurveTo({5, 6}, {7, 8}, {9, 10});
    p.ClosePath();
    EXPECT_EQ(p.CountPoints(), 3);
    GPoint q;
    EXPECT_EQ(p.GetPoint(2, q), kGCurveTo);
    EXPECT_EQ(q.x, 9);
    // Closing returns the current point to the start of the subpath, (1, 2), not to the curve's
    // end (9, 10).
    p.GetCurrentPoint(q);
    EXPECT_EQ(q.x, 1);
    EXPECT_TRUE(p.IsClosed());
    GOutlinePathReader r(p);
    int kinds[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(r.Next());
        kinds[i] = r.GetKind();
    }
    EXPECT_FALSE(r.Next());
    EXPECT_EQ(kinds[2], kGCurveTo);
    GOutlinePath rect;
    rect.AddRect({0, 0}, {10, 5});
    EXPECT_EQ(rect.CountPoints(), 4);
    EXPECT_EQ(rect.GetPoint(2, q), kGLineTo);
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 5);
    EXPECT_EQ(rect.GetPoint(4, q), 0);
    EXPECT_TRUE(rect.IsClosed());
}

TEST(OutlinePath, OpenTransformRemove)
{
    GOutlinePath p;
    p.MoveTo({0, 0});
    p.LineTo({1, 0});
    p.ClosePath();
    p.ClosePath();
    p.Open();
    // A move and a line take 17 bytes each, so 34 means that no close record is left although
    // ClosePath ran twice.
    EXPECT_EQ(p.GetLength(), 34);
    GOutlinePath rect;
    rect.AddRect({0, 0}, {2, 1});
    GMatrix rot{0, 1, -1, 0, 0, 0};
    EXPECT_FALSE(GMatrixIsAxisAligned(rot));
    rect.Transform(rot);
    GOutlinePathReader r(rect);
    int n = 0, closes = 0;
    while (r.Next()) {
        ++n;
        closes += r.GetKind() == kGClosePath;
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(closes, 1);
    GOutlinePath three;
    three.MoveTo({0, 0});
    three.LineTo({1, 1});
    three.LineTo({2, 2});
    three.ClosePath();
    GIndexArray first;
    first.Append(0);
    three.RemovePoints(first);
    GOutlinePathReader t(three);
    ASSERT_TRUE(t.Next());
    // The line to (1, 1) has become the move, since a path that lost its first point still has to
    // begin with one.
    EXPECT_EQ(t.GetKind(), kGMoveTo);
    EXPECT_EQ(t.GetPoint().x, 1);
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.GetKind(), kGLineTo);
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.GetKind(), kGClosePath);
    GIndexArray two;
    two.Append(0);
    two.Append(1);
    three.RemovePoints(two);
    EXPECT_EQ(three.GetLength(), 0);
    GOutlinePath inf;
    inf.AddBox({0, 0, std::numeric_limits<double>::infinity(), 5});
    GOutlinePathReader ir(inf);
    ASSERT_TRUE(ir.Next());
    // Only x1 is infinite and the height is 5, yet both sizes read as infinite.
    EXPECT_TRUE(std::isinf(ir.GetSize().x) && std::isinf(ir.GetSize().y));
    // A truncated record is not read beyond the data.
    GOutlinePath cut;
    cut.MoveTo({1, 1});
    // 10 bytes end inside the 17 of the move record.
    cut.SetLength(10);
    GOutlinePathReader cr(cut);
    EXPECT_FALSE(cr.Next());
}

TEST(OutlinePath, RemovePointsIgnoresNumbersOfNoPoint)
{
    GOutlinePath three;
    three.MoveTo({0, 0});
    three.LineTo({1, 1});
    three.LineTo({2, 2});
    GIndexArray some;
    some.Append(0);
    some.Append(7);  // no such point
    three.RemovePoints(some);
    EXPECT_EQ(three.CountPoints(), 2);
    GPoint p;
    EXPECT_EQ(three.GetPoint(0, p), kGMoveTo);
    EXPECT_EQ(p.x, 1);
    GIndexArray outside;
    outside.Append(-1);
    outside.Append(5);
    three.RemovePoints(outside);
    EXPECT_EQ(three.CountPoints(), 2);
    // Removing every point but one still empties the path.
    GIndexArray last;
    last.Append(1);
    three.RemovePoints(last);
    EXPECT_EQ(three.GetLength(), 0);
}

// The rectangle the font library and the kernel use: extending, transforming, width.
TEST(OutlinePath, BoxExtendTransformAndWidth)
{
    GRect b;
    EXPECT_TRUE(b.IsEmpty());
    b.Extend(GPoint{3, -2});
    // The first point replaces the empty box; had the box grown from zeros, x0 would be 0 here.
    EXPECT_EQ(b.x0, 3);
    EXPECT_EQ(b.y0, -2);
    EXPECT_EQ(b.x1, 3);
    EXPECT_EQ(b.y1, -2);
    b.Extend(GPoint{-1, 5});
    EXPECT_EQ(b.x0, -1);
    EXPECT_EQ(b.y0, -2);
    EXPECT_EQ(b.x1, 3);
    EXPECT_EQ(b.y1, 5);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 7);

    GRect origin;
    origin.Extend(GPoint{0, 0});  // a point at the origin is not the empty box
    EXPECT_FALSE(origin.IsEmpty());
    // The point is widened by 1.6e-8 to each side, which keeps it apart from the empty box.
    EXPECT_DOUBLE_EQ(origin.x0, -1.6e-8);
    EXPECT_DOUBLE_EQ(origin.y1, 1.6e-8);

    // A quarter turn and a shift: the box of the four turned corners.
    const GMatrix turn{0, 1, -1, 0, 10, 20};
    const GRect t = GRect{0, 0, 2, 1}.Transformed(turn);
    // The turn maps (x, y) to (10 - y, 20 + x), so x from 0 to 2 becomes y from 20 to 22, and y
    // from 0 to 1 becomes x from 9 to 10.
    EXPECT_DOUBLE_EQ(t.x0, 9);
    EXPECT_DOUBLE_EQ(t.y0, 20);
    EXPECT_DOUBLE_EQ(t.x1, 10);
    EXPECT_DOUBLE_EQ(t.y1, 22);

    const double inf = std::numeric_limits<double>::infinity();
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((GRect{-inf, 0, 1, 1}.Width()), inf);
    EXPECT_EQ((GRect{0, 0, 1, inf}.Height()), inf);
}
