// Incremental convex hull: vertices, edges and faces kept in circular doubly-linked rings.
// A point is added by marking the faces it sees, building a cone of new faces from the
// horizon edges to it, and removing the faces, edges and vertices that fell inside.
#include "cms_hull.h"

#include <cmath>
#include <cstdio>
#include <utility>

// Builds a convex hull from a ring of points and answers whether a point lies inside it.
// hull_add_vertex collects the points; hull_build starts from a triangle with two opposite faces
// and feeds the other points one at a time through hull_add_point and then hull_clean_up. The
// signed volume of a face and a point decides both which faces a new point sees and what counts as
// inside, so the vertex order of the faces must stay consistent. The hull owns all nodes through
// its three rings; pointers between nodes own nothing.
struct hull_vertex {
    double v[3];
    int index;
    // The side edge from this vertex to the point being added, shared by the two cone faces that
    // meet there. hull_clean_up resets it after each point.
    hull_edge *duplicate;
    // Valid only inside hull_clean_up, which sets it from the surviving edges and clears it again.
    bool onhull;
    bool processed;
    hull_vertex *next, *prev;
};

// An edge between two faces. While a point is being added, newface holds the cone face that will
// take the place of the visible one, and del marks an edge with both faces visible.
struct hull_edge {
    hull_face *adjface[2];
    hull_vertex *endpts[2];
    hull_face *newface;
    bool del;
    hull_edge *next, *prev;
};

// A triangle whose vertices run counter-clockwise when seen from outside. The edges need not match
// the vertex order until hull_order_edges has run.
struct hull_face {
    hull_edge *edge[3];
    hull_vertex *vertex[3];
    bool visible;
    hull_face *next, *prev;
};

namespace {

// Compared with hull_volume, which is six times the volume of a tetrahedron. Points this close to
// a face's plane count as lying on it, which keeps rounding from producing sliver faces.
constexpr double kDeadBand = 0.5;
constexpr double kEpsilon = 2.220446049250313e-16;

// Appends p at the end of the ring, just before the head, and leaves the head where it is. Walks
// that start at the head thus meet nodes in the order they were added.
template <typename T>
void ring_add(T *&head, T *p)
{
    if (head) {
        p->next = head;
        p->prev = head->prev;
        head->prev = p;
        p->prev->next = p;
    } else {
        head = p;
        head->next = head->prev = p;
    }
}

// Unlinks and frees p. The head moves on if it was p and becomes null if p was the last node. As p
// is passed by value, the head itself may be given as p.
template <typename T>
void ring_delete(T *&head, T *p)
{
    if (head) {
        if (head == head->next)
            head = nullptr;
        else if (p == head)
            head = head->next;
        p->next->prev = p->prev;
        p->prev->next = p->next;
    }
    delete p;
}

template <typename T>
void ring_free(T *&head)
{
    while (head)
        ring_delete(head, head);
}

template <typename T>
int ring_count(const T *head)
{
    if (!head)
        return 0;
    int n = 0;
    const T *p = head;
    do {
        ++n;
        p = p->next;
    } while (p != head);
    return n;
}

// Six times the signed volume of the tetrahedron of face and point, negative on the side from
// which the vertices run counter-clockwise. For the face (0,0,0), (1,0,0), (0,1,0), the point
// (0,0,1) gives -1 and (0,0,-1) gives 1.
double hull_volume(const hull_face *f, const double p[3])
{
    const double ax = f->vertex[0]->v[0] - p[0], ay = f->vertex[0]->v[1] - p[1], az = f->vertex[0]->v[2] - p[2];
    const double bx = f->vertex[1]->v[0] - p[0], by = f->vertex[1]->v[1] - p[1], bz = f->vertex[1]->v[2] - p[2];
    const double cx = f->vertex[2]->v[0] - p[0], cy = f->vertex[2]->v[1] - p[1], cz = f->vertex[2]->v[2] - p[2];
    return ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
}

// -1 means that p sees the face from outside. With the unit right triangle a point 1 above gives
// -1, but a point 0.4 above falls in the dead band and gives 0.
int hull_volume_sign(const hull_face *f, const hull_vertex *p)
{
    const double vol = hull_volume(f, p->v);
    if (vol > kDeadBand)
        return 1;
    if (vol < -kDeadBand)
        return -1;
    return 0;
}

// The cross product must vanish in all three components. The limit is so small that this catches
// coinciding or exactly aligned points, not nearly aligned ones.
bool hull_collinear(const hull_vertex *a, const hull_vertex *b, const hull_vertex *c)
{
    const double ux = b->v[0] - a->v[0], uy = b->v[1] - a->v[1], uz = b->v[2] - a->v[2];
    const double wx = c->v[0] - a->v[0], wy = c->v[1] - a->v[1], wz = c->v[2] - a->v[2];
    return std::fabs(uy * wz - uz * wy) < kEpsilon && std::fabs(uz * wx - ux * wz) < kEpsilon &&
           std::fabs(ux * wy - uy * wx) < kEpsilon;
}

hull_edge *hull_new_edge(hull *h)
{
    auto *e = new hull_edge{{nullptr, nullptr}, {nullptr, nullptr}, nullptr, false, nullptr, nullptr};
    ring_add(h->edges, e);
    return e;
}

hull_face *hull_new_face(hull *h)
{
    auto *f = new hull_face{{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, false, nullptr, nullptr};
    ring_add(h->faces, f);
    return f;
}

hull_vertex *hull_new_vertex(hull *h)
{
    auto *v = new hull_vertex{{0, 0, 0}, h->vertex_count++, nullptr, false, false, nullptr, nullptr};
    ring_add(h->vertices, v);
    return v;
}

// Makes a triangle with new edges, or on the edges of fold when the second side of the first
// triangle is built.
hull_face *hull_make_face(hull *h, hull_vertex *v0, hull_vertex *v1, hull_vertex *v2, hull_face *fold)
{
    hull_edge *e0, *e1, *e2;
    if (!fold) {
        e0 = hull_new_edge(h);
        e1 = hull_new_edge(h);
        e2 = hull_new_edge(h);
    } else {
        e0 = fold->edge[2];
        e1 = fold->edge[1];
        e2 = fold->edge[0];
    }
    // Reused edges get new endpoints as well. Together they still join the same three pairs, but
    // the edge slots of fold no longer match its vertices; hull_order_edges settles that at the
    // end.
    e0->endpts[0] = v0;
    e0->endpts[1] = v1;
    e1->endpts[0] = v1;
    e1->endpts[1] = v2;
    e2->endpts[0] = v2;
    e2->endpts[1] = v0;
    hull_face *f = hull_new_face(h);
    f->edge[0] = e0;
    f->edge[1] = e1;
    f->edge[2] = e2;
    f->vertex[0] = v0;
    f->vertex[1] = v1;
    f->vertex[2] = v2;
    e0->adjface[0] = e1->adjface[0] = e2->adjface[0] = f;
    return f;
}

// Makes the starting triangle and finds a point off its plane. It fails if all points lie on a
// line or within the dead band of one plane.
int hull_first_tetra(hull *h)
{
    hull_vertex *v0 = h->vertices;
    if (!v0)
        return -1;
    // Looks for three neighbours in the ring that are not in line. A full round without success
    // means no triangle can be started.
    while (hull_collinear(v0, v0->next, v0->next->next)) {
        v0 = v0->next;
        if (v0 == h->vertices)
            return -1;
    }
    hull_vertex *v1 = v0->next, *v2 = v1->next;
    if (v1 == v0 || v2 == v0)
        return -1;
    v0->processed = v1->processed = v2->processed = true;
    // The two faces share their edges and have opposite vertex order, so a point off the plane
    // sees just one of them. That one is removed with the first added point, and the other stays
    // with its outside facing away from it.
    hull_face *f0 = hull_make_face(h, v0, v1, v2, nullptr);
    hull_face *f1 = hull_make_face(h, v2, v1, v0, f0);
    // f1 was made last and is each edge's first face; f0 second.
    for (int i = 0; i < 3; ++i) {
        f0->edge[i]->adjface[0] = f1;
        f0->edge[i]->adjface[1] = f0;
    }
    hull_vertex *v3 = v2->next;
    while (v3 != v0 && hull_volume_sign(f0, v3) == 0)
        v3 = v3->next;
    if (v3 == v0)
        return -1;
    // hull_construct starts at the head, so the first point added is the one off the plane. A
    // coplanar point would see neither face and be dropped as if it were inside.
    h->vertices = v3;
    return 0;
}

// Gives the new face the direction in which the visible face ran along the shared edge. As the new
// face takes that one's place, it keeps the outside on the same side.
void hull_orient_face(hull_face *f, hull_edge *e, hull_vertex *p)
{
    hull_face *fv = e->adjface[0]->visible ? e->adjface[0] : e->adjface[1];
    int i = 0;
    while (i < 2 && fv->vertex[i] != e->endpts[0])
        ++i;
    if (fv->vertex[(i + 1) % 3] != e->endpts[1]) {
        f->vertex[0] = e->endpts[1];
        f->vertex[1] = e->endpts[0];
    } else {
        f->vertex[0] = e->endpts[0];
        f->vertex[1] = e->endpts[1];
        // Keeps edge i between vertex i and the next one: the vertices are now endpoint 0,
        // endpoint 1 and p, so the edge from endpoint 1 to p has to come second.
        std::swap(f->edge[1], f->edge[2]);
    }
    f->vertex[2] = p;
}

// Joins a horizon edge to p. Each side edge is made by whichever of the two neighbouring horizon
// edges comes first and found through duplicate by the other, so the cone has no doubled edges.
hull_face *hull_cone_face(hull *h, hull_edge *e, hull_vertex *p)
{
    hull_edge *ne[2];
    for (int i = 0; i < 2; ++i) {
        ne[i] = e->endpts[i]->duplicate;
        if (!ne[i]) {
            ne[i] = hull_new_edge(h);
            ne[i]->endpts[0] = e->endpts[i];
            ne[i]->endpts[1] = p;
            e->endpts[i]->duplicate = ne[i];
        }
    }
    hull_face *f = hull_new_face(h);
    f->edge[0] = e;
    f->edge[1] = ne[0];
    f->edge[2] = ne[1];
    hull_orient_face(f, e, p);
    // Puts the face into the first free slot of each side edge. The neighbouring cone face fills
    // the other slot, so both are set once the whole horizon has been walked.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (!ne[i]->adjface[j]) {
                ne[i]->adjface[j] = f;
                break;
            }
    return f;
}

// Marks the faces that p sees and builds the cone over their border. Nothing is removed here, so
// hull_clean_up must follow before the next point. A point that sees no face lies inside or within
// the dead band and changes no faces.
bool hull_add_point(hull *h, hull_vertex *p)
{
    bool vis = false;
    hull_face *f = h->faces;
    do {
        if (hull_volume_sign(f, p) < 0) {
            f->visible = true;
            vis = true;
        }
        f = f->next;
    } while (f != h->faces);
    if (!vis) {
        p->onhull = false;
        return false;
    }
    // New edges are added in front of the head, so the walk stops at the old ring's end.
    hull_edge *e = h->edges;
    hull_edge *last = h->edges->prev;
    for (;;) {
        hull_edge *nxt = e->next;
        // An edge between two visible faces ends up inside and goes. An edge with one visible face
        // is on the horizon and carries a cone face; with none it stays as it is.
        const bool a = e->adjface[0]->visible, b = e->adjface[1]->visible;
        if (a && b)
            e->del = true;
        else if (a || b)
            e->newface = hull_cone_face(h, e, p);
        if (e == last)
            break;
        e = nxt;
    }
    return true;
}

// Removes what the last point made obsolete. The order matters: edges still read the visible marks
// of the faces, so they come before the faces, and vertices come last because they are kept
// according to the remaining edges.
void hull_clean_up(hull *h, hull_vertex **pvnext)
{
    // Edges.
    hull_edge *e = h->edges;
    do {
        if (e->newface) {
            if (e->adjface[0]->visible)
                e->adjface[0] = e->newface;
            else
                e->adjface[1] = e->newface;
            e->newface = nullptr;
        }
        e = e->next;
    } while (e != h->edges);
    // The head is handled on its own until it is a node that stays, because the walk below uses it
    // as its end mark.
    while (h->edges && h->edges->del)
        ring_delete(h->edges, h->edges);
    if (h->edges) {
        e = h->edges->next;
        while (e != h->edges) {
            hull_edge *t = e;
            e = e->next;
            if (t->del)
                ring_delete(h->edges, t);
        }
    }
    // Faces.
    while (h->faces && h->faces->visible)
        ring_delete(h->faces, h->faces);
    if (h->faces) {
        hull_face *f = h->faces->next;
        while (f != h->faces) {
            hull_face *t = f;
            f = f->next;
            if (t->visible)
                ring_delete(h->faces, t);
        }
    }
    // Vertices.
    if (h->edges) {
        e = h->edges;
        do {
            e->endpts[0]->onhull = e->endpts[1]->onhull = true;
            e = e->next;
        } while (e != h->edges);
    }
    // Unprocessed vertices have no edges yet but must stay, as they are still to be tried.
    while (h->vertices && h->vertices->processed && !h->vertices->onhull) {
        hull_vertex *v = h->vertices;
        // The caller's next vertex may be the one being freed, so it is moved on, or set to null
        // if the ring becomes empty.
        if (v == *pvnext)
            *pvnext = v->next == v ? nullptr : v->next;
        ring_delete(h->vertices, v);
    }
    if (h->vertices) {
        hull_vertex *v = h->vertices->next;
        while (v != h->vertices) {
            hull_vertex *t = v;
            v = v->next;
            if (t->processed && !t->onhull) {
                if (t == *pvnext)
                    *pvnext = t->next;
                ring_delete(h->vertices, t);
            }
        }
        v = h->vertices;
        do {
            v->duplicate = nullptr;
            v->onhull = false;
            v = v->next;
        } while (v != h->vertices);
    }
}

// Adds the points not yet used, going once round the ring. The three vertices of the starting
// triangle are already marked as processed and are skipped.
void hull_construct(hull *h)
{
    hull_vertex *v = h->vertices;
    do {
        // Fetched before the clean-up, which may free v itself when it turns out to lie inside.
        hull_vertex *vnext = v->next;
        if (!v->processed) {
            v->processed = true;
            hull_add_point(h, v);
            hull_clean_up(h, &vnext);
        }
        v = vnext;
    } while (v && v != h->vertices);
}

// Sorts the edges of each face so that edge i joins vertex i and the next one, in whichever
// direction the edge is stored.
void hull_order_edges(hull *h)
{
    if (!h->faces)
        return;
    hull_face *f = h->faces;
    do {
        hull_edge *ordered[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i) {
            hull_vertex *a = f->vertex[i], *b = f->vertex[(i + 1) % 3];
            for (hull_edge *e : f->edge)
                if ((e->endpts[0] == a && e->endpts[1] == b) || (e->endpts[0] == b && e->endpts[1] == a))
                    ordered[i] = e;
        }
        // A face is reordered only when all three edges were found, so no slot is ever set to
        // null.
        if (ordered[0] && ordered[1] && ordered[2])
            for (int i = 0; i < 3; ++i)
                f->edge[i] = ordered[i];
        f = f->next;
    } while (f != h->faces);
}

} // namespace

hull::~hull()
{
    hull_destroy(this);
}

int hull_add_vertex(hull *h, double x, double y, double z)
{
    hull_vertex *v = hull_new_vertex(h);
    v->v[0] = x;
    v->v[1] = y;
    v->v[2] = z;
    return 0;
}

// Builds the hull once from at least four points. Afterwards the vertex ring holds only the
// corners that were kept. While faces exist another build is refused, so points added later have
// no effect on the hull.
int hull_build(hull *h)
{
    if (!h || h->faces || ring_count(h->vertices) < 4)
        return -1;
    if (hull_first_tetra(h) != 0) {
        // A failed start leaves no faces behind, so hull_contains answers 0; the points stay in
        // the ring.
        ring_free(h->faces);
        ring_free(h->edges);
        return -1;
    }
    hull_construct(h);
    hull_order_edges(h);
    return 0;
}

// A point is inside if no face sees it from outside by more than the dead band. Points slightly
// outside therefore pass: up to 0.5 beyond a right triangle with legs of 1, but 0.005 beyond one
// with legs of 10, as the volume grows with the area. Without a built hull the answer is 0.
int hull_contains(const hull *h, double x, double y, double z)
{
    if (!h || !h->faces)
        return 0;
    const double p[3] = {x, y, z};
    const hull_face *f = h->faces;
    do {
        if (hull_volume(f, p) < -kDeadBand)
            return 0;
        f = f->next;
    } while (f != h->faces);
    return 1;
}

// Leaves the three rings empty, so the destructor may run after an explicit call.
void hull_destroy(hull *h)
{
    if (!h)
        return;
    ring_free(h->faces);
    ring_free(h->edges);
    ring_free(h->vertices);
}

int hull_face_count(const hull *h) { return ring_count(h->faces); }
int hull_edge_count(const hull *h) { return ring_count(h->edges); }
// Before hull_build this counts all points added, afterwards just the corners of the hull.
int hull_vertex_ring_count(const hull *h) { return ring_count(h->vertices); }

// Writes the hull to standard output as a PostScript page drawn in the x and y plane, with the
// vertex, face and edge lists as comments. Nothing is printed without vertices.
void hull_print(const hull *h)
{
    if (!h || !h->vertices)
        return;
    double xmin = h->vertices->v[0], xmax = xmin, ymin = h->vertices->v[1], ymax = ymin;
    int processed = 0;
    const hull_vertex *v = h->vertices;
    do {
        xmin = std::fmin(xmin, v->v[0]);
        xmax = std::fmax(xmax, v->v[0]);
        ymin = std::fmin(ymin, v->v[1]);
        ymax = std::fmax(ymax, v->v[1]);
        processed += v->processed;
        v = v->next;
    } while (v != h->vertices);
    std::printf("%%!PS\n");
    std::printf("%%%%BoundingBox: %d %d %d %d\n", int(std::floor(xmin)), int(std::floor(ymin)),
                int(std::ceil(xmax)), int(std::ceil(ymax)));
    std::printf("%%%%HiResBoundingBox: %d %d %d %d\n", int(std::floor(xmin)), int(std::floor(ymin)),
                int(std::ceil(xmax)), int(std::ceil(ymax)));
    std::printf("0 setlinewidth\n");
    // Shifts the drawing so that its lower left corner lies 72 points, one inch, from both page
    // edges.
    std::printf("%f %f translate\n", 72 - xmin, 72 - ymin);
    std::printf("\n%%%% Vertices:\tV = %d\n", processed);
    std::printf("%%%% index:\tx\ty\tz\n");
    v = h->vertices;
    do {
        std::printf("%%%% %5d:\t%4.3f\t%4.3f\t%4.3f\n", v->index, v->v[0], v->v[1], v->v[2]);
        v = v->next;
    } while (v != h->vertices);
    std::printf("\n%%%% Faces:\tF = %d\n", ring_count(h->faces));
    std::printf("%%%% Visible faces only: \n");
    const hull_face *f = h->faces;
    if (f) {
        do {
            const double *a = f->vertex[0]->v, *b = f->vertex[1]->v, *c = f->vertex[2]->v;
            // The z part of the face's normal. Faces that run counter-clockwise in the drawing
            // look towards the viewer and are drawn; this is unrelated to the visible mark used
            // while building.
            if ((b[0] - a[0]) * (c[1] - b[1]) - (c[0] - b[0]) * (b[1] - a[1]) >= 0) {
                std::printf("%%%% vnums:  %d  %d  %d\n", f->vertex[0]->index, f->vertex[1]->index,
                            f->vertex[2]->index);
                std::printf("newpath\n");
                std::printf("%4.3f\t%4.3f\tmoveto\n", a[0], a[1]);
                std::printf("%4.3f\t%4.3f\tlineto\n", b[0], b[1]);
                std::printf("%4.3f\t%4.3f\tlineto\n", c[0], c[1]);
                std::printf("closepath stroke\n\n");
            }
            f = f->next;
        } while (f != h->faces);
    }
    std::printf("%%%% List of all faces: \n");
    std::printf("%%%%\tv0\tv1\tv2\t(vertex indices)\n");
    f = h->faces;
    if (f) {
        do {
            std::printf("%%%%\t%d\t%d\t%d\n", f->vertex[0]->index, f->vertex[1]->index, f->vertex[2]->index);
            f = f->next;
        } while (f != h->faces);
    }
    std::printf("\n%%%% Edges:\tE = %d\n", ring_count(h->edges));
    std::printf("\nshowpage\n\n");
}
