// Simplex weights and nearest points.
#include "cms_simplex.h"

#include "mat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Compared with different quantities: the length of a cross product in plane_through_points,
// squared lengths in segment_nearest and project_to_plane, and the dot product of a normal and a
// direction elsewhere. Against a squared length it means an actual length of 1e-10, so changing it
// shifts several tests by different amounts.
constexpr double kTiny = 1e-20;
// Tested against a squared length, so segment_in_plane treats a segment as a point below a length
// of 1e-20.
constexpr double kTinySeg = 1e-40;
constexpr double kTinyDir = 1e-16;
// Serves three tests: the least height of a tetrahedron vertex over its opposite face, the slack
// allowed on weights around 0 and 1, and the largest gap at which ray_triangle_distance still
// counts a hit.
constexpr double kFlat = 0.001;
// Multiplies the squared height above the mapping plane, so an offset from the plane counts about
// 31.6 times (the root of 1000) as much as the same offset within it.
constexpr double kPlanePenalty = 1000.0;
// Starting value of the minimum searches, and, negated, the distance that ray_triangle_distance
// reports on failure.
constexpr double kFar = 1e20;

inline double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void sub(const double a[3], const double b[3], double out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}
inline void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
inline double dist2(const double a[3], const double b[3])
{
    double d[3];
    sub(a, b, d);
    return dot(d, d);
}
inline double dist(const double a[3], const double b[3]) { return std::sqrt(dist2(a, b)); }

// Zeroes position and all weights, so that vertices which take no part in a result keep weight 0.
// The functions below write only the weights they use and rely on this.
void clear(simplex_point *r)
{
    std::memset(r, 0, sizeof *r);
}

void set_pos(simplex_point *r, const double p[3])
{
    std::memcpy(r->pos, p, sizeof r->pos);
}

// Distance of p from the plane through t with normal n, and the foot of p on it.
double mapping_plane_distance(const double p[3], const double t[3], const double n[3], double foot[3])
{
    // The normal need not have unit length, since both results are divided by it. A zero normal
    // gives distance 0 and leaves p as its own foot.
    const double nn = dot(n, n);
    double d[3];
    sub(p, t, d);
    const double s = nn > 0 ? dot(n, d) / nn : 0.0;
    for (int i = 0; i < 3; ++i)
        foot[i] = p[i] - s * n[i];
    return nn > 0 ? std::fabs(dot(n, d)) / std::sqrt(nn) : 0.0;
}

// Ranks points that may lie off the mapping plane: the in-plane distance to t and the weighted
// height h are combined as a root of squares. With an in-plane distance of 3 and h = 0.1 the score
// is sqrt(9 + 10), about 4.36. For a point on the plane it equals the plain distance.
double penalised_score(const double p[3], const double t[3], const double n[3])
{
    double foot[3];
    const double h = mapping_plane_distance(p, t, n, foot);
    return std::sqrt(dist2(foot, t) + kPlanePenalty * h * h);
}

// Signed value of the plane equation at p. It is a true distance only when the normal has unit
// length, as plane_through_points delivers it; ratios of two values of one plane hold for any
// length.
double plane_value(const double pl[4], const double p[3])
{
    return pl[0] * p[0] + pl[1] * p[1] + pl[2] * p[2] + pl[3];
}

// Vertex indices of the longest edge of a degenerate triangle.
void longest_edge(const double tri[3][3], int *a, int *b)
{
    // Squared distances are enough for ranking. The indices come out with a < b, and on equal
    // lengths the edge 1-2 wins, so three coincident points also give a valid pair.
    const double d01 = dist2(tri[0], tri[1]), d02 = dist2(tri[0], tri[2]), d12 = dist2(tri[1], tri[2]);
    if (d01 <= d02) {
        if (d02 <= d12) {
            *a = 1;
            *b = 2;
        } else {
            *a = 0;
            *b = 2;
        }
    } else if (d12 < d01) {
        *a = 0;
        *b = 1;
    } else {
        *a = 1;
        *b = 2;
    }
}

// Edge k / face k: the vertices other than k, in their order.
void others3(int k, int out[2])
{
    int j = 0;
    for (int i = 0; i < 3; ++i)
        if (i != k)
            out[j++] = i;
}
// Example: k = 1 gives {0, 2, 3}. Callers use the result both to pick the face opposite vertex k
// and to write the face's weights back to the right vertices.
void others4(int k, int out[3])
{
    int j = 0;
    for (int i = 0; i < 4; ++i)
        if (i != k)
            out[j++] = i;
}

// Weights of t against the three edge planes perpendicular to the triangle; outside_code
// gets the edge code of the first edge the target lies beyond (-1 when inside).
int edge_plane_weights(const double tri[3][3], const double normal[3], const double t[3], double w[3],
                       int *outside_code)
{
    // An edge is coded by its opposite vertex, the same numbering that others3 and the edge
    // argument of triangle_edge_nearest use.
    static const int edges[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};  // first, second, opposite
    *outside_code = -1;
    for (const auto &e : edges) {
        // Shifting one edge vertex along the normal gives a third point, so the plane through the
        // three contains the edge and stands upright on the triangle.
        double up[3];
        for (int i = 0; i < 3; ++i)
            up[i] = tri[e[0]][i] + normal[i];
        double pl[4];
        if (plane_through_points(tri[e[0]], tri[e[1]], up, pl) != 0)
            return -1;
        // The value at t relative to the value at the opposite vertex is the barycentric weight of
        // that vertex. For the triangle (0,0), (1,0), (0,1) and t = (0.2, 0.3), edge 0-1 gives
        // w[2] = 0.3, edge 0-2 gives w[1] = 0.2 and edge 1-2 gives w[0] = 0.5.
        const double st = plane_value(pl, t), sv = plane_value(pl, tri[e[2]]);
        if (sv == 0.0)
            return -1;
        w[e[2]] = std::fabs(st / sv);
        // Opposite signs mean that t and the opposite vertex lie on different sides of the edge.
        // The stored weight has lost its sign by then, so the weights may be used only while
        // outside_code stays -1.
        if (st * sv < 0 && *outside_code < 0)
            *outside_code = e[2];
    }
    return 0;
}

// Owns the matrix that plane_line_point keeps between calls and frees it when the static object is
// destroyed at program end.
struct MatrixHolder {
    mat_t *m = nullptr;
    ~MatrixHolder() { mat_free(m); }
};
// Shared by every call of plane_line_point and not guarded by a lock, so that function and those
// built on it must not run concurrently.
MatrixHolder g_line_matrix;

} // namespace

// Gives the plane as unit normal plus offset, so that normal times x plus plane[3] is 0 on it. The
// points (0,0,5), (1,0,5), (0,1,5) give (0, 0, 1, -5). Returns -1 without touching plane when the
// points are collinear or coincide.
int plane_through_points(const double p0[3], const double p1[3], const double p2[3], double plane[4])
{
    double a[3], b[3], n[3];
    sub(p1, p0, a);
    sub(p2, p0, b);
    cross(a, b, n);
    const double len = std::sqrt(dot(n, n));
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(len >= kTiny))
        return -1;
    for (int i = 0; i < 3; ++i)
        plane[i] = n[i] / len;
    plane[3] = -dot(plane, p0);
    return 0;
}

// Accepts normals of any length, dividing by the squared length for the foot and by the length for
// the distance. A normal that is practically zero returns -1 and leaves both outputs unset.
int project_to_plane(const double plane[4], const double p[3], double foot[3], double *distance)
{
    const double nn = dot(plane, plane);
    if (!(nn >= kTiny))
        return -1;
    const double v = plane_value(plane, p);
    const double s = v / nn;
    for (int i = 0; i < 3; ++i)
        foot[i] = p[i] - s * plane[i];
    if (distance)
        *distance = std::fabs(v) / std::sqrt(nn);
    return 0;
}

// Delivers the common line of two planes as unit direction u and a point x on it. Returns -1 when
// the planes are parallel or the solve fails, and -100 when the cross product or the matrix cannot
// be obtained.
int plane_intersection(const double a[4], const double b[4], double u[3], double x[3])
{
    // The leading 3 is the dimension; the two normals follow it.
    const double block[7] = {3, a[0], a[1], a[2], b[0], b[1], b[2]};
    if (vec_cross_n(block, u) != 0)
        return -100;
    const double len = std::sqrt(dot(u, u));
    if (!(len >= kTinyDir))
        return -1;
    for (int i = 0; i < 3; ++i)
        u[i] /= len;
    // Two planes leave a whole line of solutions. The third row demands u·x = 0, which picks the
    // point of the line closest to the origin and makes the system square.
    const double rows[9] = {a[0], a[1], a[2], b[0], b[1], b[2], u[0], u[1], u[2]};
    mat_t *m = mat_new_square(rows, 3);
    if (!m)
        return -100;
    double rhs[3] = {-a[3], -b[3], 0.0};
    int status = 0;
    const int rc = mat_solve(m, rhs, &status);
    mat_free(m);
    // A single infinite or NaN component makes the sum non-finite, so one test covers all three.
    if (rc != 0 || status != 0 || !std::isfinite(rhs[0] + rhs[1] + rhs[2]))
        return -1;
    std::memcpy(x, rhs, sizeof rhs);
    return 0;
}

// Finds the point x where the triangle's plane, the mapping plane through t and a third plane
// meet. The third plane also passes through t and is perpendicular to the other two, so x is the
// point nearest to t on their common line. -1 means no usable point, -100 a failure of the matrix
// code; callers treat the two differently.
int plane_line_point(const double tri_plane[4], const double t[3], const double n[3], double x[3], double *distance)
{
    double c[3];
    // For parallel planes this is the zero vector and the system has no unique solution, which is
    // the case triangle_in_plane handles after a return of -1.
    cross(tri_plane, n, c);
    const double rows[9] = {tri_plane[0], tri_plane[1], tri_plane[2], n[0], n[1], n[2], c[0], c[1], c[2]};
    // The matrix is created on the first call only; later calls overwrite its contents.
    if (!g_line_matrix.m) {
        g_line_matrix.m = mat_new_square(rows, 3);
        if (!g_line_matrix.m)
            return -100;
    } else {
        mat_copy_from(g_line_matrix.m, rows);
    }
    double rhs[3] = {-tri_plane[3], dot(n, t), dot(c, t)};
    int status = 0;
    if (mat_solve(g_line_matrix.m, rhs, &status) != 0)
        return -100;
    if (status != 0 || !std::isfinite(rhs[0] + rhs[1] + rhs[2]))
        return -1;
    std::memcpy(x, rhs, sizeof rhs);
    if (distance)
        *distance = dist(x, t);
    return 0;
}

// Drops a perpendicular from t onto the line and clamps it to the segment. From p0 = 0 to p1 = 4
// with t above 3, lambda is 0.75 and the weights are 0.25 and 0.75. The weights sum to 1 in each
// branch.
int segment_nearest(const double p0[3], const double p1[3], const double t[3], simplex_point *r, double *distance)
{
    clear(r);
    double dir[3], d[3];
    sub(p1, p0, dir);
    const double m = dot(dir, dir);
    if (m < kTiny) {
        set_pos(r, p0);
        r->w[0] = 1;
    } else {
        sub(t, p0, d);
        const double lambda = dot(dir, d) / m;
        double f[3];
        for (int i = 0; i < 3; ++i)
            f[i] = p0[i] + lambda * dir[i];
        // With lambda not negative, a foot farther from p0 than the segment is long lies beyond
        // p1.
        if (lambda >= 0 && dist2(f, p0) > m) {
            set_pos(r, p1);
            r->w[1] = 1;
        } else if (lambda < 0) {
            set_pos(r, p0);
            r->w[0] = 1;
        } else {
            set_pos(r, f);
            r->w[0] = dist(f, p1) / std::sqrt(m);
            r->w[1] = 1 - r->w[0];
        }
    }
    if (distance)
        *distance = dist(r->pos, t);
    return 0;
}

// Looks for the point where the segment crosses the mapping plane through t. A crossing inside the
// segment scores its plain distance to t; otherwise the closer end, or the nearest point of a
// parallel segment, takes the penalised score. Both scales agree on the plane, so results of
// different segments can be compared.
int segment_in_plane(const double p0[3], const double p1[3], const double t[3], const double n[3], simplex_point *r,
                     double *score)
{
    clear(r);
    double dir[3];
    sub(p1, p0, dir);
    const double nd = dot(n, dir);
    if (dot(dir, dir) < kTinySeg) {
        set_pos(r, p0);
        // A segment parallel to the plane has no single crossing, and dividing by nd would blow
        // up.
        r->w[0] = 1;
    } else if (std::fabs(nd) < kTiny) {
        segment_nearest(p0, p1, t, r, nullptr);
    } else {
        const double lambda = (dot(n, t) - dot(n, p0)) / nd;
        if (lambda < 0) {
            set_pos(r, p0);
            r->w[0] = 1;
        } else if (lambda > 1) {
            set_pos(r, p1);
            r->w[1] = 1;
        } else {
            for (int i = 0; i < 3; ++i)
                r->pos[i] = p0[i] + lambda * dir[i];
            r->w[0] = 1 - lambda;
            r->w[1] = lambda;
            *score = dist(r->pos, t);
            return 0;
        }
    }
    *score = penalised_score(r->pos, t, n);
    return 0;
}

// Searches the one edge given by its opposite vertex, or all three when edge is negative. The
// weight of the vertex off the winning edge stays 0.
void triangle_edge_nearest(const double tri[3][3], const double t[3], simplex_point *r, double *distance, int edge)
{
    clear(r);
    double best = kFar;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        if (edge >= 0 && k != edge)
            continue;
        int v[2];
        others3(k, v);
        simplex_point s;
        double d;
        segment_nearest(tri[v[0]], tri[v[1]], t, &s, &d);
        if (!any || d < best) {
            any = true;
            best = d;
            clear(r);
            set_pos(r, s.pos);
            r->w[v[0]] = s.w[0];
            r->w[v[1]] = s.w[1];
        }
    }
    if (distance)
        *distance = best;
}

// Inside the three edge planes the answer is the foot of the perpendicular with its barycentric
// weights; outside, it is the nearest point on the edge that edge_plane_weights reported. A
// collinear triangle is reduced to its longest edge, which covers the other two.
int triangle_nearest(const double tri[3][3], const double t[3], simplex_point *r, double *distance)
{
    clear(r);
    double pl[4];
    if (plane_through_points(tri[0], tri[1], tri[2], pl) != 0) {
        int a, b;
        longest_edge(tri, &a, &b);
        simplex_point s;
        double d;
        segment_nearest(tri[a], tri[b], t, &s, &d);
        set_pos(r, s.pos);
        r->w[a] = s.w[0];
        r->w[b] = s.w[1];
        if (distance)
            *distance = d;
        return 0;
    }
    double w[3] = {0, 0, 0};
    int outside = -1;
    if (edge_plane_weights(tri, pl, t, w, &outside) != 0)
        return -1;
    if (outside >= 0) {
        triangle_edge_nearest(tri, t, r, distance, outside);
        return 0;
    }
    double foot[3], d = 0;
    project_to_plane(pl, t, foot, &d);
    set_pos(r, foot);
    for (int i = 0; i < 3; ++i)
        r->w[i] = w[i];
    if (distance)
        *distance = dist(t, foot);
    return 0;
}

// Keeps the edge with the lowest in-plane score. The first edge is taken unconditionally, so best
// needs no large starting value, and on a tie the earlier edge stays.
int triangle_edges_in_plane(const double tri[3][3], const double t[3], const double n[3], simplex_point *r,
                            double *score)
{
    clear(r);
    double best = 0;
    for (int k = 0; k < 3; ++k) {
        int v[2];
        others3(k, v);
        simplex_point s;
        double sc = 0;
        segment_in_plane(tri[v[0]], tri[v[1]], t, n, &s, &sc);
        if (k == 0 || sc < best) {
            best = sc;
            clear(r);
            set_pos(r, s.pos);
            r->w[v[0]] = s.w[0];
            r->w[v[1]] = s.w[1];
        }
    }
    *score = best;
    return 0;
}

int triangle_in_plane(const double tri[3][3], const double t[3], const double n[3], simplex_point *r, double *score)
{
    clear(r);
    double pl[4];
    if (plane_through_points(tri[0], tri[1], tri[2], pl) != 0) {
        int a, b;
        longest_edge(tri, &a, &b);
        simplex_point s;
        segment_in_plane(tri[a], tri[b], t, n, &s, score);
        set_pos(r, s.pos);
        r->w[a] = s.w[0];
        r->w[b] = s.w[1];
        return 0;
    }
    double x[3];
    const int rc = plane_line_point(pl, t, n, x, nullptr);
    // A failure of the matrix code is passed on as it is, since trying another face could not
    // repair it. Any other non-zero code leads to the parallel case.
    if (rc == -100)
        return -100;
    if (rc != 0) {
        // The triangle lies parallel to the mapping plane.
        double d;
        if (triangle_nearest(tri, t, r, &d) != 0)
            return -1;
        *score = penalised_score(r->pos, t, n);
        return 0;
    }
    double w[3] = {0, 0, 0};
    int outside = -1;
    if (edge_plane_weights(tri, pl, x, w, &outside) != 0)
        return -1;
    if (outside < 0) {
        set_pos(r, x);
        for (int i = 0; i < 3; ++i)
            r->w[i] = w[i];
        *score = dist(x, t);
        return 0;
    }
    // The point nearest to t on the common line misses the triangle, so the answer is sought on
    // its outline.
    return triangle_edges_in_plane(tri, t, n, r, score);
}

// Compares the nearest points of all four faces; the vertex opposite the winning face keeps weight
// 0. Faces without a result are skipped, and if none gives one, r stays zeroed and the distance is
// 1e20 while the return value is still 0.
int tetra_nearest(const double tet[4][3], const double t[3], simplex_point *r, double *distance)
{
    clear(r);
    double best = kFar;
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        int v[3];
        others4(k, v);
        const double face[3][3] = {{tet[v[0]][0], tet[v[0]][1], tet[v[0]][2]},
                                   {tet[v[1]][0], tet[v[1]][1], tet[v[1]][2]},
                                   {tet[v[2]][0], tet[v[2]][1], tet[v[2]][2]}};
        simplex_point s;
        double d;
        if (triangle_nearest(face, t, &s, &d) != 0)
            continue;
        if (!any || d < best) {
            any = true;
            best = d;
            clear(r);
            set_pos(r, s.pos);
            for (int i = 0; i < 3; ++i)
                r->w[v[i]] = s.w[i];
        }
    }
    if (distance)
        *distance = best;
    return 0;
}

// The sign of the score tells the outcome. For a contained target it is the largest weight, which
// is at least about 0.25 because four weights sum to 1; otherwise it is minus the distance to the
// surface. A containing tetrahedron therefore scores higher than one that misses the target.
int tetra_weights(const double tet[4][3], const double t[3], simplex_point *r, double *score)
{
    clear(r);
    double w[4];
    for (int k = 0; k < 4; ++k) {
        int v[3];
        others4(k, v);
        double pl[4];
        bool inside = plane_through_points(tet[v[0]], tet[v[1]], tet[v[2]], pl) == 0;
        if (inside) {
            // Height of vertex k over its opposite face. Below 0.001 the tetrahedron counts as
            // flat, because the division would magnify rounding errors.
            const double s = plane_value(pl, tet[k]);
            inside = std::fabs(s) >= kFlat;
            if (inside) {
                // Both values share the sign of the normal, so the ratio is 1 at vertex k, 0 on
                // the face and negative beyond it.
                w[k] = plane_value(pl, t) / s;
                inside = w[k] >= -kFlat && w[k] <= 1 + kFlat;
            }
        }
        // One failing weight settles the matter: the partly filled w is dropped and the surface
        // search takes over.
        if (!inside) {
            double d;
            tetra_nearest(tet, t, r, &d);
            *score = -d;
            return 0;
        }
    }
    // The target is kept as the position although the slack lets a weight be as low as -0.001.
    set_pos(r, t);
    std::memcpy(r->w, w, sizeof w);
    *score = *std::max_element(w, w + 4);
    return 0;
}

int tetra_faces_in_plane(const double tet[4][3], const double t[3], const double n[3], simplex_point *r,
                         double *score)
{
    clear(r);
    double best = kFar;
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        int v[3];
        others4(k, v);
        const double face[3][3] = {{tet[v[0]][0], tet[v[0]][1], tet[v[0]][2]},
                                   {tet[v[1]][0], tet[v[1]][1], tet[v[1]][2]},
                                   {tet[v[2]][0], tet[v[2]][1], tet[v[2]][2]}};
        simplex_point s;
        double sc = 0;
        const int rc = triangle_in_plane(face, t, n, &s, &sc);
        // Only a failure of the matrix code ends the search; a face that merely has no result
        // leaves the others in play.
        if (rc == -100)
            return -100;
        if (rc != 0)
            continue;
        if (!any || sc < best) {
            any = true;
            best = sc;
            clear(r);
            set_pos(r, s.pos);
            for (int i = 0; i < 3; ++i)
                r->w[v[i]] = s.w[i];
        }
    }
    *score = best;
    return 0;
}

// Does the same as tetra_weights for a contained target, but sends the others to the points of the
// faces in the mapping plane, scored as minus the in-plane score.
int tetra_in_plane(const double tet[4][3], const double t[3], const double n[3], simplex_point *r, double *score)
{
    clear(r);
    double w[4];
    for (int k = 0; k < 4; ++k) {
        int v[3];
        others4(k, v);
        double pl[4];
        if (plane_through_points(tet[v[0]], tet[v[1]], tet[v[2]], pl) != 0) {
            // A collinear face: replace its vertex off the longest edge by P_k.
            const double face[3][3] = {{tet[v[0]][0], tet[v[0]][1], tet[v[0]][2]},
                                       {tet[v[1]][0], tet[v[1]][1], tet[v[1]][2]},
                                       {tet[v[2]][0], tet[v[2]][1], tet[v[2]][2]}};
            int a, b;
            longest_edge(face, &a, &b);
            // The three positions sum to 3, so this is the one not on the longest edge: a = 0 and
            // b = 2 leave 1. With three vertices on a line the body is flat, and the longest edge
            // together with P_k spans all of it.
            const int off = 3 - a - b;
            int idx[3] = {v[0], v[1], v[2]};
            idx[off] = k;
            const double tri[3][3] = {{tet[idx[0]][0], tet[idx[0]][1], tet[idx[0]][2]},
                                      {tet[idx[1]][0], tet[idx[1]][1], tet[idx[1]][2]},
                                      {tet[idx[2]][0], tet[idx[2]][1], tet[idx[2]][2]}};
            simplex_point s;
            double sc = 0;
            const int rc = triangle_in_plane(tri, t, n, &s, &sc);
            if (rc == -100)
                return -100;
            // s is indexed by position in tri, so idx leads each weight back to its tetrahedron
            // vertex.
            clear(r);
            set_pos(r, s.pos);
            for (int i = 0; i < 3; ++i)
                r->w[idx[i]] = s.w[i];
            *score = -sc;
            return rc;
        }
        const double s = plane_value(pl, tet[k]);
        bool inside = std::fabs(s) >= kFlat;
        if (inside) {
            w[k] = plane_value(pl, t) / s;
            inside = w[k] >= -kFlat && w[k] <= 1 + kFlat;
        }
        if (!inside) {
            double sc = 0;
            const int rc = tetra_faces_in_plane(tet, t, n, r, &sc);
            if (rc != 0)
                return rc;
            *score = -sc;
            return 0;
        }
    }
    set_pos(r, t);
    std::memcpy(r->w, w, sizeof w);
    *score = *std::max_element(w, w + 4);
    return 0;
}

// Intersects the line through q along dir with the triangle's plane and puts the triangle point
// nearest to that intersection in r. The distance from q is positive for a hit and negative for a
// miss. Lambda may have either sign, so the line extends to both sides of q.
int ray_triangle_distance(const double tri[3][3], const double q[3], const double dir[3], simplex_point *r,
                          double *distance)
{
    clear(r);
    double pl[4];
    // A degenerate triangle is given nd = 0 and so shares the exit for a direction parallel to the
    // plane.
    const double nd = plane_through_points(tri[0], tri[1], tri[2], pl) == 0 ? dot(pl, dir) : 0.0;
    if (std::fabs(nd) < kTiny) {
        *distance = -kFar;
        return -1;
    }
    const double lambda = -plane_value(pl, q) / nd;
    double x[3];
    for (int i = 0; i < 3; ++i)
        x[i] = q[i] + lambda * dir[i];
    double d;
    if (triangle_nearest(tri, x, r, &d) != 0) {
        *distance = -kFar;
        return -1;
    }
    const double dq = dist(q, r->pos);
    *distance = dist(r->pos, x) < kFlat ? dq : -dq;
    return 0;
}
