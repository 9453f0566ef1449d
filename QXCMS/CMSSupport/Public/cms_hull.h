// Convex hull of a handful of 3-D points (incremental construction) with an inside test.
// The gamut test of the nearest-neighbour colour lookup builds one per query from the
// octant neighbours of a Lab colour.
#pragma once

struct hull_vertex;
struct hull_edge;
struct hull_face;

struct hull {
    hull_vertex *vertices = nullptr;  // ring heads; new records go in front of the head
    hull_edge *edges = nullptr;
    hull_face *faces = nullptr;
    int vertex_count = 0;
    hull() = default;
    hull(const hull &) = delete;
    hull &operator=(const hull &) = delete;
    ~hull();
};

int hull_add_vertex(hull *h, double x, double y, double z);
// 0 when a hull was built; -1 when the vertices are collinear or coplanar (or too few).
int hull_build(hull *h);
// 1 inside (points within the dead band of a face count as inside), 0 outside or no hull.
int hull_contains(const hull *h, double x, double y, double z);
// PostScript dump for debugging, to standard output.
void hull_print(const hull *h);
void hull_destroy(hull *h);

// Counts of the rings, for inspection.
int hull_face_count(const hull *h);
int hull_edge_count(const hull *h);
int hull_vertex_ring_count(const hull *h);
