// Ink-group gamut hull.
#include "inkgroup_hull.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Builds a closed surface of triangles around a set of colours and fills it with tetrahedra that
// all share the first input point. The first four points give the starting tetrahedron; later
// points found outside are added one by one, replacing the triangles they see with new ones.
// Inside and outside are decided by the parity of ray crossings, visibility by counting hits along
// a segment. The tetrahedra are made once the surface is final, and the query functions only read
// the result. The order of the input matters, since it fixes both the shared point and the
// sequence of growth.
constexpr double kSame = 0.01;
constexpr double kAngleSum = 6.083185307179586;  // 2 pi - 0.2
constexpr double kFarL = 10000.0;

using Vec = double[3];

inline void pt(const ighull_point &p, double out[3])
{
    out[0] = p.L;
    out[1] = p.a;
    out[2] = p.b;
}

// Closeness is judged per coordinate and does not chain: L values 50.000 and 50.006 match, as do
// 50.006 and 50.012, but 50.000 and 50.012 do not. Which of several near points is kept therefore
// depends on their order.
bool same(const double *x, const double *y)
{
    return std::fabs(x[0] - y[0]) < kSame && std::fabs(x[1] - y[1]) < kSame && std::fabs(x[2] - y[2]) < kSame;
}

bool same(const ighull_point &p, const ighull_point &q)
{
    double a[3], b[3];
    pt(p, a);
    pt(q, b);
    return same(a, b);
}

// The normal is a cross product of two edges, left unnormalised: its length is twice the area, and
// it is zero for three points on a line. The offset makes normal . x + offset zero on the plane.
ighull_triangle make_triangle(const ighull_point &A, const ighull_point &B, const ighull_point &C)
{
    ighull_triangle t{};
    double a[3], b[3], c[3];
    pt(A, a);
    pt(B, b);
    pt(C, c);
    const double u[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]}, v[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    t.normal[0] = u[1] * v[2] - u[2] * v[1];
    t.normal[1] = u[2] * v[0] - u[0] * v[2];
    t.normal[2] = u[0] * v[1] - u[1] * v[0];
    t.offset = -(t.normal[0] * a[0] + t.normal[1] * a[1] + t.normal[2] * a[2]);
    t.v[0] = A;
    t.v[1] = B;
    t.v[2] = C;
    for (int i = 0; i < 3; ++i)
        t.centroid[i] = (a[i] + b[i] + c[i]) / 3;
    return t;
}

// True when in some coordinate both points lie below all three vertices or above all three.
bool beyond(const ighull_triangle &t, const double *p, const double *q)
{
    for (int i = 0; i < 3; ++i) {
        double lo = 1e300, hi = -1e300;
        for (const auto &v : t.v) {
            const double c = i == 0 ? v.L : (i == 1 ? v.a : v.b);
            lo = std::fmin(lo, c);
            hi = std::fmax(hi, c);
        }
        if ((p[i] < lo && q[i] < lo) || (p[i] > hi && q[i] > hi))
            return true;
    }
    return false;
}

// Seen from a point inside the triangle, the three edges span a full turn of 2 pi; the sum drops
// as the point moves outside or off the plane. Points very near the surface pass as well, so
// hull_build treats them as lying on it.
bool in_triangle_angles(const ighull_triangle &t, const double *x)
{
    if (beyond(t, x, x))
        return false;
    double u[3][3];
    for (int k = 0; k < 3; ++k) {
        double v[3];
        pt(t.v[k], v);
        double len = 0;
        for (int i = 0; i < 3; ++i) {
            u[k][i] = v[i] - x[i];
            len += u[k][i] * u[k][i];
        }
        len = std::sqrt(len);
        if (len == 0)
            return true;  // on a vertex
        for (int i = 0; i < 3; ++i)
            u[k][i] /= len;
    }
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double *a = u[k], *b = u[(k + 1) % 3];
        double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        // Rounding can push a cosine just past 1, where acos gives NaN and the final comparison
        // would fail.
        c = c < -1 ? -1 : (c > 1 ? 1 : c);
        sum += std::acos(c);
    }
    return sum > kAngleSum;
}

// Exact side test against the three edges in the triangle's plane. The crossing count uses
// it: the angle-sum test accepts a band of about 2.5 % of an edge's length outside every
// edge, so a ray passing next to a shared edge would hit both faces at two distinct points
// and an inside colour would count as outside.
bool in_triangle_exact(const ighull_triangle &t, const double *x)
{
    const double nn = t.normal[0] * t.normal[0] + t.normal[1] * t.normal[1] + t.normal[2] * t.normal[2];
    if (nn == 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        double a[3], b[3];
        pt(t.v[k], a);
        pt(t.v[(k + 1) % 3], b);
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
        const double c[3] = {e[1] * w[2] - e[2] * w[1], e[2] * w[0] - e[0] * w[2], e[0] * w[1] - e[1] * w[0]};
        // Divided by nn, this product is the barycentric weight of the vertex opposite the edge,
        // 1/3 for each edge at the centroid, so the slack of 1e-9 does not depend on the
        // triangle's size.
        if (c[0] * t.normal[0] + c[1] * t.normal[1] + c[2] * t.normal[2] < -1e-9 * nn)
            return false;
    }
    return true;
}

bool segment_hits(const ighull_triangle &t, const double *p, const double *q, double x[3])
{
    const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const double h = t.normal[0] * d[0] + t.normal[1] * d[1] + t.normal[2] * d[2];
    // The segment runs parallel to the plane, or the triangle has no area and so a zero normal.
    if (h == 0)
        return false;
    const double s = -(t.normal[0] * p[0] + t.normal[1] * p[1] + t.normal[2] * p[2] + t.offset) / h;
    for (int i = 0; i < 3; ++i)
        x[i] = p[i] + s * d[i];
    // The product is negative when x lies between the ends. With ends 0 and 10, x = 12 gives 24
    // and is rejected, while x = 10.0005 gives about 0.005 and passes, so an end lying on the
    // surface still counts despite rounding.
    for (int i = 0; i < 3; ++i)
        if ((p[i] - x[i]) * (q[i] - x[i]) > kSame)
            return false;
    for (const auto &v : t.v) {
        if (std::fabs(v.L - x[0]) + std::fabs(v.a - x[1]) + std::fabs(v.b - x[2]) < kSame)
            return true;
    }
    return in_triangle_exact(t, x);
}

// Distinct hit points of the segment with the triangles (last to first); stops at `limit`.
int crossings(const std::vector<ighull_triangle> &tris, const double *p, const double *q, bool skip_beyond, int limit)
{
    std::vector<std::array<double, 3>> hits;
    for (size_t i = tris.size(); i-- > 0;) {
        if (skip_beyond && beyond(tris[i], p, q))
            continue;
        double x[3];
        if (!segment_hits(tris[i], p, q, x))
            continue;
        bool known = false;
        // A ray through a shared edge or vertex meets several triangles at one point; counting
        // that point more than once would upset the parity.
        for (const auto &h : hits)
            known = known || same(h.data(), x);
        if (!known) {
            hits.push_back({x[0], x[1], x[2]});
            if (limit > 0 && static_cast<int>(hits.size()) >= limit)
                break;
        }
    }
    return static_cast<int>(hits.size());
}

int ray_crossings(const std::vector<ighull_triangle> &tris, const double *p)
{
    // The ray runs up the L axis, and an odd count means inside. This relies on L values staying
    // below kFarL.
    const double q[3] = {kFarL, p[1], p[2]};
    return crossings(tris, p, q, false, 0);
}

// The target q is itself a point of the surface and accounts for one hit, so a second distinct hit
// means that another part of the surface is in the way. Two hits settle the question, hence the
// limit.
bool blocked(const std::vector<ighull_triangle> &tris, const double *p, const double *q)
{
    return crossings(tris, p, q, true, 2) >= 2;
}

ighull_tetra make_tetra(const ighull_point &A, const ighull_point &B, const ighull_point &C, const ighull_point &D)
{
    ighull_tetra t{};
    t.v[0] = A;
    t.v[1] = B;
    t.v[2] = C;
    t.v[3] = D;
    double p[4][3];
    for (int k = 0; k < 4; ++k)
        pt(t.v[k], p[k]);
    for (int i = 0; i < 3; ++i)
        t.centroid[i] = (p[0][i] + p[1][i] + p[2][i] + p[3][i]) / 4;
    // Edge matrix with the edges as columns.
    double m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = p[c + 1][r] - p[0][r];
    double D0 = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // D0 is six times the signed volume. A flat tetrahedron is moved to 1e-6 with its sign kept,
    // -1e-9 becoming -1e-6, so that the division below does not hit zero.
    if (D0 == 0 || (D0 > 0 && D0 < 1e-6))
        D0 = 1e-6;
    else if (D0 < 0 && D0 > -1e-6)
        D0 = -1e-6;
    double adj[3][3];
    adj[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    adj[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    adj[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    adj[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    adj[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    adj[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    adj[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    adj[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    adj[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.inverse[r * 3 + c] = adj[r][c] / D0;
    return t;
}

// Nonzero means visible from the candidate point. The entries of mid follow the edge order 0-1,
// 1-2, 0-2, so the two edge tables in hull_build must stay identical.
struct Flags {
    int v[3], centroid, mid[3];
};

} // namespace

// The inverse turns the offset from v[0] into the weights of v[1], v[2] and v[3]; v[0] has the
// remainder. The centroid gives 0.25 three times, sum 0.75, so it is inside. Points on a face
// count as inside, and NaN is rejected.
bool ighull_tetra_contains(const ighull_tetra &t, const double lab[3])
{
    const double d[3] = {lab[0] - t.v[0].L, lab[1] - t.v[0].a, lab[2] - t.v[0].b};
    double l[3];
    for (int r = 0; r < 3; ++r)
        l[r] = t.inverse[r * 3] * d[0] + t.inverse[r * 3 + 1] * d[1] + t.inverse[r * 3 + 2] * d[2];
    for (double x : l)
        if (!(x >= 0 && x <= 1))
            return false;
    return l[0] + l[1] + l[2] <= 1;
}

// The caller owns the result and releases it with hull_free. Fewer than four points or a lack of
// memory gives nullptr.
ighull *hull_build(const ighull_point *points, int count)
{
    if (!points || count < 4)
        return nullptr;
    ighull *h = new (std::nothrow) ighull;
    if (!h)
        return nullptr;
    try {
        const ighull_point &P0 = points[0], &P1 = points[1], &P2 = points[2], &P3 = points[3];
        std::vector<ighull_triangle> tris;
        tris.reserve(10);
        tris.push_back(make_triangle(P1, P2, P0));
        tris.push_back(make_triangle(P1, P3, P0));
        tris.push_back(make_triangle(P2, P3, P0));
        tris.push_back(make_triangle(P2, P3, P1));
        std::vector<int> candidates;
        // Points already enclosed by the starting tetrahedron cannot extend the surface, but they
        // are considered again as inner points further down.
        for (int i = 4; i < count; ++i) {
            double e[3];
            pt(points[i], e);
            if (ray_crossings(tris, e) % 2 == 0)
                candidates.push_back(i);
        }
        std::vector<Flags> flags;
        flags.reserve(100);
        for (int ci : candidates) {
            double e[3];
            pt(points[ci], e);
            // The hull has changed since the candidates were picked, so one may by now lie on it
            // or inside it.
            bool onSurface = false;
            for (const auto &t : tris)
                onSurface = onSurface || in_triangle_angles(t, e);
            if (onSurface || ray_crossings(tris, e) % 2 == 1)
                continue;
            if (flags.capacity() < tris.size())
                flags.reserve(2 * tris.size());
            flags.assign(tris.size(), Flags{});
            for (size_t i = 0; i < tris.size(); ++i) {
                const auto &t = tris[i];
                Flags &f = flags[i];
                for (int k = 0; k < 3; ++k) {
                    double v[3];
                    pt(t.v[k], v);
                    f.v[k] = !blocked(tris, e, v);
                }
                f.centroid = !blocked(tris, e, t.centroid);
                // A triangle seen whole is dropped before its mid flags are read, so the three
                // extra segment tests are spared and the flags stay 0.
                if (!(f.v[0] && f.v[1] && f.v[2] && f.centroid)) {
                    static const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
                    for (int k = 0; k < 3; ++k) {
                        double a[3], b[3], m[3];
                        pt(t.v[edges[k][0]], a);
                        pt(t.v[edges[k][1]], b);
                        for (int i2 = 0; i2 < 3; ++i2)
                            m[i2] = (a[i2] + b[i2]) / 2;
                        f.mid[k] = !blocked(tris, e, m);
                    }
                }
            }
            std::vector<ighull_triangle> next;
            next.reserve(tris.size() + 4);
            for (size_t i = 0; i < tris.size(); ++i) {
                const auto &t = tris[i];
                const Flags &f = flags[i];
                const int nv = f.v[0] + f.v[1] + f.v[2];
                // A triangle seen whole goes; any other stays and adds a new triangle on each
                // visible edge, which closes the hole along its rim. A point in front of one face
                // of the starting tetrahedron removes that face, and the other three each add one
                // on the edge they share with it: 4 - 1 + 3 = 6.
                if (nv == 3 && f.centroid)
                    continue;
                next.push_back(t);
                static const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
                for (int k = 0; k < 3; ++k) {
                    const int a = edges[k][0], b = edges[k][1];
                    const bool edgeVisible = nv == 3 || (nv == 2 && f.v[a] && f.v[b]);
                    if (edgeVisible && f.mid[k])
                        next.push_back(make_triangle(t.v[a], t.v[b], points[ci]));
                }
            }
            tris.swap(next);
        }
        // Tetrahedra.
        std::vector<ighull_point> hullVertices;
        for (const auto &t : tris)
            for (const auto &v : t.v) {
                bool known = false;
                for (const auto &q : hullVertices)
                    known = known || same(q, v);
                if (!known)
                    hullVertices.push_back(v);
            }
        std::vector<ighull_point> inner;
        for (int i = 0; i < count; ++i) {
            bool skip = false;
            for (const auto &q : hullVertices)
                skip = skip || same(q, points[i]);
            for (const auto &q : inner)
                skip = skip || same(q, points[i]);
            if (!skip)
                inner.push_back(points[i]);
        }
        auto touchesCentre = [&](const ighull_triangle &t) {
            return same(t.v[0], P0) || same(t.v[1], P0) || same(t.v[2], P0);
        };
        for (const auto &p : inner) {
            double x[3];
            pt(p, x);
            for (const auto &t : tris) {
                // A triangle that already contains P0 would give a flat tetrahedron.
                if (touchesCentre(t))
                    continue;
                if (ighull_tetra_contains(make_tetra(t.v[0], t.v[1], t.v[2], P0), x)) {
                    // These three leave out the part between p and the outer face, which the
                    // undivided tetrahedron pushed further down still covers. The smaller ones
                    // come first in the list, so a scan from index 0 meets them before it.
                    h->tetras.push_back(make_tetra(P0, t.v[0], t.v[1], p));
                    h->tetras.push_back(make_tetra(P0, t.v[1], t.v[2], p));
                    h->tetras.push_back(make_tetra(P0, t.v[0], t.v[2], p));
                    break;
                }
            }
        }
        for (const auto &t : tris)
            if (!touchesCentre(t))
                h->tetras.push_back(make_tetra(P0, t.v[0], t.v[1], t.v[2]));
        h->triangles.swap(tris);
    } catch (const std::bad_alloc &) {
        delete h;
        return nullptr;
    }
    h->triangle_count = static_cast<int32_t>(h->triangles.size());
    h->tetra_count = static_cast<int32_t>(h->tetras.size());
    return h;
}

int hull_free(ighull *h)
{
    delete h;
    return 0;
}

int hull_contains(const ighull *h, const double lab[3])
{
    if (!h || !lab)
        return 0;
    return ray_crossings(h->triangles, lab) % 2 == 1;
}

int hull_tetra_count(const ighull *h)
{
    return h ? h->tetra_count : 0;
}

int hull_tetra(const ighull *h, int index, ighull_tetra *out)
{
    if (!h || !out || index < 0 || index >= h->tetra_count)
        return -1;
    *out = h->tetras[index];
    return 0;
}

// Every stored tetrahedron has P0 as its first vertex, so vertex 0 gives the tag of the first
// input point. A null pointer or an index outside 0 to 3 gives -1.
int32_t hull_vertex_tag(const ighull_tetra *t, int vertex)
{
    if (!t || vertex < 0 || vertex > 3)
        return -1;
    return static_cast<int32_t>(t->v[vertex].tag);
}
