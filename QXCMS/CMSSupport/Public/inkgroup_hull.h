// Gamut hull of an ink group: a triangulated hull of Lab points (built incrementally from
// segment-triangle visibility tests) and a fan of tetrahedra inside it, used to test
// whether a colour lies in the group's gamut and to list the three-ink tetrahedra of the
// recipe search. Two points are the same when they differ by less than 0.01 in L, a and b.
#pragma once

#include <cstdint>
#include <vector>

struct ighull_point {
    double L, a, b, tag;  // the tag names the ink (0 for the base colour)
};

struct ighull_triangle {
    double normal[3];
    double offset;
    ighull_point v[3];
    double centroid[3];
};

struct ighull_tetra {
    ighull_point v[4];
    double centroid[3];
    double inverse[9];  // inverse of the edge matrix (columns v1 - v0, v2 - v0, v3 - v0), by rows
};

struct ighull {
    int32_t triangle_count = 0;
    std::vector<ighull_triangle> triangles;
    int32_t tetra_count = 0;
    std::vector<ighull_tetra> tetras;
};

// At least four points, the first being the fan centre; null for fewer or when memory runs out.
ighull *hull_build(const ighull_point *points, int count);
int hull_free(ighull *h);
int hull_contains(const ighull *h, const double lab[3]);
int hull_tetra_count(const ighull *h);
int hull_tetra(const ighull *h, int index, ighull_tetra *out);
int32_t hull_vertex_tag(const ighull_tetra *t, int vertex);
// Barycentric test of one tetrahedron (edge coordinates within 0..1, sum at most 1).
bool ighull_tetra_contains(const ighull_tetra &t, const double lab[3]);
