// Simplex weights and nearest points in 3-D (Lab) for the nearest-neighbour colour lookup:
// for a target and a segment, triangle or tetrahedron of neighbour samples, the point of
// the simplex to use, its barycentric weights and a score. The in-plane forms restrict the
// answer to the mapping plane through the target with a given normal.
//
// Scores: tetrahedron routines return larger-is-better scores (the largest weight inside,
// minus a distance outside); the other routines return distances (smaller is better).
// Results: 0; -1 degenerate geometry; -100 a matrix could not be made or solved.
#pragma once

struct simplex_point {
    double pos[3];
    double w[4];  // weight of vertex i of the simplex as passed; unused vertices 0
};

int plane_through_points(const double p0[3], const double p1[3], const double p2[3], double plane[4]);
int project_to_plane(const double plane[4], const double p[3], double foot[3], double *distance);
int plane_intersection(const double a[4], const double b[4], double u[3], double x[3]);
// Uses one process-wide matrix: calls must not overlap.
int plane_line_point(const double tri_plane[4], const double t[3], const double n[3], double x[3],
                     double *distance);

int segment_nearest(const double p0[3], const double p1[3], const double t[3], simplex_point *r, double *distance);
int segment_in_plane(const double p0[3], const double p1[3], const double t[3], const double n[3], simplex_point *r,
                     double *score);
int triangle_nearest(const double tri[3][3], const double t[3], simplex_point *r, double *distance);
int triangle_in_plane(const double tri[3][3], const double t[3], const double n[3], simplex_point *r, double *score);
int triangle_edges_in_plane(const double tri[3][3], const double t[3], const double n[3], simplex_point *r,
                            double *score);
int tetra_weights(const double tet[4][3], const double t[3], simplex_point *r, double *score);
int tetra_nearest(const double tet[4][3], const double t[3], simplex_point *r, double *distance);
int tetra_in_plane(const double tet[4][3], const double t[3], const double n[3], simplex_point *r, double *score);
int tetra_faces_in_plane(const double tet[4][3], const double t[3], const double n[3], simplex_point *r,
                         double *score);
int ray_triangle_distance(const double tri[3][3], const double q[3], const double dir[3], simplex_point *r,
                          double *distance);
// Nearest point on the edge opposite vertex `edge` (all three edges when negative); the
// distance is 1e20 when no edge was run. Never fails.
void triangle_edge_nearest(const double tri[3][3], const double t[3], simplex_point *r, double *distance, int edge);
