// Direction-set minimiser with linear constraints.
#include "condirmin.h"

#include "mat.h"

#include <reuse/reuse_error.h>

#include <cmath>
#include <numeric>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Passed with a line number to reuse_error as the place of the message. Those numbers are literals
// that do not follow edits of this code.
const char kFile[] = "QXCMS/CMSSupport/Private/Source/condirmin";
constexpr int kMaxIter = 200;
constexpr int kBrentMaxIter = 200;
constexpr double kGold = 1.618034;
constexpr double kGLimit = 100.0;
constexpr double kTiny = 1e-20;
constexpr double kCGold = 0.381966;
constexpr double kZeps = 1e-10;
// Relative precision of the step length in brent: at lambda = 2 the search stops at about 0.0004.
constexpr double kLineTol = 0.0002;
// Guard against a line function that keeps falling: no sound bracket needs this many steps.
constexpr int kBracketMaxSteps = 1000;

// Shared state of the line searches.
struct LineState {
    int dim = 0;
    std::vector<double> base, dir, trial, full;
    condirmin_fn f = nullptr;
    void *context = nullptr;
    void *object = nullptr;
    lincon *set = nullptr;
};
LineState g_line;

inline double sign_of(double a, double b)
{
    // |a| with the sign of b; zero counts as negative.
    return b > 0 ? std::fabs(a) : -std::fabs(a);
}

// Objective at base + lambda * dir, for searches without constraints.
double linmin_value(double lambda)
{
    for (int i = 0; i < g_line.dim; ++i)
        g_line.trial[i] = g_line.base[i] + lambda * g_line.dir[i];
    return g_line.f(g_line.context, g_line.object, g_line.trial.data());
}

// Here base and dir hold free coordinates, and the pivot coordinates follow from the equalities,
// so each trial point satisfies them. If the expansion fails, HUGE_VAL makes the point lose
// against every finite value.
double linmin_value_constrained(double lambda)
{
    for (int i = 0; i < g_line.dim; ++i)
        g_line.trial[i] = g_line.base[i] + lambda * g_line.dir[i];
    if (lincon_expand(g_line.set, g_line.trial.data(), g_line.full.data()) != 0)
        return HUGE_VAL;
    return g_line.f(g_line.context, g_line.object, g_line.full.data());
}

// Sizes the buffers and keeps them while the dimensions stay the same. A negative full_n means
// that no expanded vector is needed. The line argument is only passed on to the error message.
bool line_alloc(int n, int full_n, int line)
{
    if (n == g_line.dim && (full_n < 0 || static_cast<int>(g_line.full.size()) == full_n))
        return true;
    try {
        g_line.base.assign(n, 0.0);
        g_line.dir.assign(n, 0.0);
        g_line.trial.assign(n, 0.0);
        if (full_n >= 0)
            g_line.full.assign(full_n, 0.0);
    } catch (const std::bad_alloc &) {
        // Some buffers may already have the new size. Dimension 0 matches no request, since
        // callers ask for n > 0, so the next call allocates again.
        g_line.dim = 0;
        reuse_error("linmin: malloc failed", kFile, line);
        return false;
    }
    g_line.dim = n;
    return true;
}

// Brackets a minimum starting from lambda 0 and 1, refines it with brent and moves point there. On
// return direction holds the step actually taken, not the direction passed in; the minimisers
// store it as a new search direction.
void line_search(double *point, double *direction, int n, double *value, condirmin_line_fn g)
{
    std::memcpy(g_line.base.data(), point, sizeof(double) * n);
    std::memcpy(g_line.dir.data(), direction, sizeof(double) * n);
    double a = 0.0, b = 1.0, c, fa, fb, fc, lambda = 0.0;
    condirmin_bracket(&a, &b, &c, &fa, &fb, &fc, g);
    *value = brent(a, b, c, g, kLineTol, &lambda);
    for (int j = 0; j < n; ++j) {
        direction[j] *= lambda;
        point[j] += direction[j];
    }
}

} // namespace

// Holds k inequalities A x <= b and m equalities C x = d over n variables, row by row. The
// equalities are solved for the m pivot variables, leaving n - m free coordinates. basis holds the
// pivot columns of C and rest the others; rest is null when no variable is free. The destructor
// frees both raw pointers, so an object must not be copied.
struct lincon {
    int n = 0;
    int m = 0;
    int k = 0;
    std::vector<double> A, C, d, b;
    mat_t *basis = nullptr;
    mat_t *rest = nullptr;
    // Must be ascending: the loops that merge or split pivot and free variables walk this list
    // just once.
    std::vector<int> pivots;
    std::vector<double> last;  // last activation point, empty until the first activation
    bool has_last = false;
    ~lincon()
    {
        mat_free(basis);
        mat_free(rest);
    }
};

namespace {
// Only the address matters. It lets lincon_activate report a third outcome beside null and a new
// set, which is why the functions taking a set compare against it and lincon_free does not delete
// it.
lincon g_repeat_marker;

// Rows are met within a small tolerance: a point placed on a boundary by the elimination
// carries rounding errors of the LU solve.
bool violates(const lincon *set, const double *x)
{
    for (int row = 0; row < set->k; ++row) {
        // The tolerance grows with the size of the terms, so it suits large and small rows alike.
        // With b = 300 and terms adding up to 300 it is about 6e-7.
        double s = 0, scale = std::fabs(set->b[row]);
        for (int i = 0; i < set->n; ++i) {
            s += set->A[static_cast<size_t>(row) * set->n + i] * x[i];
            scale += std::fabs(set->A[static_cast<size_t>(row) * set->n + i] * x[i]);
        }
        if (s > set->b[row] + 1e-9 * (1.0 + scale))
            return true;
    }
    return false;
}
} // namespace

lincon *lincon_repeat()
{
    return &g_repeat_marker;
}

// Walks downhill from a and b until the middle point is no higher than both ends, which is what
// brent needs. For (lambda - 3)^2 from 0 and 1, c becomes 2.618, the parabola through the three
// points gives u = 3, a further step gives 3.618, and the result is 2.618, 3, 3.618.
void condirmin_bracket(double *a, double *b, double *c, double *fa, double *fb, double *fc, condirmin_line_fn g)
{
    *fa = g(*a);
    *fb = g(*b);
    // Puts the lower value at b, so the search always proceeds from a through b. The final points
    // may therefore run in descending order.
    if (*fb > *fa) {
        std::swap(*a, *b);
        std::swap(*fa, *fb);
    }
    *c = *b + kGold * (*b - *a);
    *fc = g(*c);
    for (int step = 0; *fb > *fc && step < kBracketMaxSteps; ++step) {
        const double r = (*b - *a) * (*fb - *fc);
        const double q = (*b - *c) * (*fb - *fa);
        // Keeps the denominator of the parabola step away from 0 when the three points lie on a
        // straight line.
        const double s = sign_of(std::fmax(std::fabs(q - r), kTiny), q - r);
        double u = *b - ((*b - *c) * q - (*b - *a) * r) / (2.0 * s);
        // Limits a parabola step to 100 times the last interval, since a nearly straight function
        // would otherwise throw u very far out.
        const double ulim = *b + kGLimit * (*c - *b);
        double fu;
        // u lies between b and c. A value below fc brackets the minimum as b, u, c; one above fb
        // brackets it as a, b, u. Otherwise the parabola did not help and a golden step beyond c
        // follows.
        if ((*b - u) * (u - *c) > 0.0) {
            fu = g(u);
            if (fu < *fc) {
                *a = *b;
                *b = u;
                *fa = *fb;
                *fb = fu;
                return;
            }
            if (fu > *fb) {
                *c = u;
                *fc = fu;
                return;
            }
            u = *c + kGold * (*c - *b);
            // u lies beyond c but within the limit. If the function is still falling there, the
            // points move on once more, so that the common shift at the end of the loop works with
            // fresh values.
            fu = g(u);
        } else if ((*c - u) * (u - ulim) > 0.0) {
            fu = g(u);
            if (fu < *fc) {
                *b = *c;
                *c = u;
                u = *c + kGold * (*c - *b);
                *fb = *fc;
                *fc = fu;
                fu = g(u);
            }
        } else if ((u - ulim) * (ulim - *c) >= 0.0) {
            u = ulim;
            fu = g(u);
        } else {
            u = *c + kGold * (*c - *b);
            fu = g(u);
        }
        *a = *b;
        *b = *c;
        *c = u;
        *fa = *fb;
        *fb = *fc;
        *fc = fu;
    }
}

// Narrows the bracket with parabola steps where they behave and golden sections where they do not.
// x is the best point so far, w the second best and v the previous w; a and b enclose the minimum.
// If the iteration limit is reached, the best point is still returned after the error message.
double brent(double ax, double bx, double cx, condirmin_line_fn g, double tol, double *xmin)
{
    // Sorted here because condirmin_bracket may deliver the outer points in either order.
    double a = ax < cx ? ax : cx;
    double b = ax > cx ? ax : cx;
    double x = bx, w = bx, v = bx;
    double fx = g(x), fw = fx, fv = fx;
    double d = 0.0, e = 0.0;
    for (int iter = 0; iter < kBrentMaxIter; ++iter) {
        const double xm = 0.5 * (a + b);
        // The small constant keeps the tolerance above 0 when the minimum lies at lambda = 0,
        // where the relative part vanishes.
        const double tol1 = tol * std::fabs(x) + kZeps;
        const double tol2 = 2.0 * tol1;
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            *xmin = x;
            return fx;
        }
        bool golden = true;
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            const double eold = e;
            e = d;
            // The parabola step is taken only if it falls inside the bracket and is shorter than
            // half the step before last. The second condition forces the steps to shrink, so the
            // search cannot bounce about without converging.
            if (!(std::fabs(p) >= std::fabs(0.5 * q * eold) || p <= q * (a - x) || p >= q * (b - x))) {
                golden = false;
                d = p / q;
                const double u = x + d;
                // Too close to an end of the bracket, the step is replaced by the smallest one
                // towards the middle.
                if (u - a < tol2 || b - u < tol2)
                    d = sign_of(tol1, xm - x);
            }
        }
        if (golden) {
            // The golden step goes into the larger of the two parts, 0.381966 of its length.
            e = x >= xm ? a - x : b - x;
            d = kCGold * e;
        }
        // Never evaluates closer than tol1 to x, where differences between function values would
        // mostly be rounding noise.
        const double u = std::fabs(d) >= tol1 ? x + d : x + sign_of(tol1, d);
        const double fu = g(u);
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            // The new point is worse than x but may still replace the second or third best, which
            // shape the next parabola.
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    reuse_error("brent: too many iter", kFile, 239);
    *xmin = x;
    return fx;
}

// Takes no context: the line function uses the context and object left in g_line, which condirmin
// stores before its first call.
void linmin(double *point, double *direction, int n, double *value, condirmin_fn f)
{
    if (n <= 0 || !line_alloc(n, -1, 261))
        return;
    g_line.f = f;
    line_search(point, direction, n, value, linmin_value);
}

// The point and direction are in free coordinates of set. Only the equalities are kept here; the
// step may cross an inequality, and after_line deals with that afterwards.
void linmin_constrained(double *reduced, double *direction, int n_free, double *value, lincon *set, condirmin_fn f,
                        void *context, void *object)
{
    if (n_free <= 0 || !set || !line_alloc(n_free, set->n, 436))
        return;
    g_line.f = f;
    g_line.context = context;
    g_line.object = object;
    g_line.set = set;
    line_search(reduced, direction, n_free, value, linmin_value_constrained);
}

// Minimises along each direction of a set in turn, starting with the coordinate axes, and may then
// replace one of them by the overall movement of the round. Returns 1 on convergence and 0 on bad
// arguments, failed allocation or after 200 rounds; in the last case p and value still hold the
// point reached.
int condirmin(double *p, int n, double ftol, unsigned *iterations, double *value, condirmin_fn f, void *context,
              void *object)
{
    if (n <= 0 || !p || !f)
        return 0;
    std::vector<double> pt, ptt, xit, xi;
    try {
        pt.assign(n, 0.0);
        ptt.assign(n, 0.0);
        xit.assign(n, 0.0);
        xi.assign(static_cast<size_t>(n) * n, 0.0);
    } catch (const std::bad_alloc &) {
        reuse_error("condirmin: malloc failed", kFile, 302);
        return 0;
    }
    g_line.context = context;
    g_line.object = object;
    // The directions are the columns of xi, hence the index j * n + i where they are read and
    // replaced.
    for (int i = 0; i < n; ++i)
        xi[static_cast<size_t>(i) * n + i] = 1.0;
    *value = f(context, object, p);
    std::memcpy(pt.data(), p, sizeof(double) * n);
    *iterations = 1;
    for (;;) {
        reuse_warningf(1, "condirmin: iter= %d\n", static_cast<int>(*iterations));
        const double fp = *value;
        double del = 0.0;
        int ibig = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                xit[j] = xi[static_cast<size_t>(j) * n + i];
            const double fptt = *value;
            linmin(p, xit.data(), n, value, f);
            reuse_warningf(1, "  dir %d -> meddE = %lf\n", i, *value);
            // Remembers the direction with the largest change in this round; it is the one that
            // gets replaced.
            if (std::fabs(fptt - *value) > del) {
                del = std::fabs(fptt - *value);
                ibig = i;
            }
        }
        // Relative test on the round's gain: with ftol = 0.01, going from 10 to 9.95 gives 0.1
        // against 0.1995 and stops. The next test is absolute, because near 0 the relative bound
        // would become too small to reach.
        if (2.0 * std::fabs(fp - *value) <= ftol * (std::fabs(fp) + std::fabs(*value)))
            return 1;
        if (std::fabs(fp) <= 1.0 && std::fabs(fp - *value) <= ftol)
            return 1;
        if (*iterations >= static_cast<unsigned>(kMaxIter)) {
            reuse_error("condirmin: maxiter", kFile, 368);
            return 0;
        }
        // ptt lies as far beyond the current point as the round has moved, and xit is that
        // movement. pt must be read for both before it is overwritten with the new start.
        for (int j = 0; j < n; ++j) {
            ptt[j] = 2.0 * p[j] - pt[j];
            xit[j] = p[j] - pt[j];
            pt[j] = p[j];
        }
        const double fe = f(context, object, ptt.data());
        if (fe < fp) {
            const double sq = (fp - fe) * (fp - fe);
            const double t = 2.0 * (fp - 2.0 * *value + fe) * sq - del * sq;
            if (t < 0.0) {
                linmin(p, xit.data(), n, value, f);
                // linmin has scaled xit to the step it took, so the stored column is that step and
                // not the original movement.
                for (int j = 0; j < n; ++j)
                    xi[static_cast<size_t>(j) * n + ibig] = xit[j];
            }
        }
        ++*iterations;
    }
}

namespace {

enum class Activation { None, Stop, Continue };

// Takes back a line step that left the feasible region without an activation: the point
// returns to where the line minimisation started, with its value.
void step_back(const lincon *set, int n_free, double *u, const double *prev, std::vector<double> &full,
               double *value, condirmin_fn f, void *context, void *object)
{
    std::memcpy(u, prev, sizeof(double) * n_free);
    // value belonged to the abandoned point, so it has to be evaluated again to match u.
    if (lincon_expand(set, u, full.data()) == 0)
        *value = f(context, object, full.data());
}

// Checks the inequalities after a line minimisation and runs the nested minimisation
// on the set with the violated row made an equality.
Activation after_line(lincon *set, int n_free, double *u, const double *prev, std::vector<double> &start,
                      std::vector<double> &full, double ftol, unsigned *iterations, double *value, condirmin_fn f,
                      void *context, void *object)
{
    lincon *w = lincon_activate(set, prev, u, start.data());
    if (!w) {
        // No activation: either the step is feasible, or its crossing could not be made an
        // equality (row parallel to the step, dependent rows). Such a step is not taken:
        // ink amounts must never end below 0 or above their limit.
        if (lincon_expand(set, u, full.data()) == 0 && violates(set, full.data()))
            step_back(set, n_free, u, prev, full, value, f, context, object);
        return Activation::None;
    }
    if (w == lincon_repeat()) {
        // The same violating point again: stop, at the last feasible point rather than at
        // the violating one.
        step_back(set, n_free, u, prev, full, value, f, context, object);
        return Activation::Stop;
    }
    if (n_free == 1) {
        // The point is fixed at the crossing with the constraint.
        if (lincon_expand(w, nullptr, full.data()) == 0) {
            std::vector<int> idx(1);
            lincon_free_indices(set, idx.data());
            u[0] = full[idx[0]];
            *value = f(context, object, full.data());
        }
        lincon_free(w);
        return Activation::Stop;
    }
    // The nested problem has one free coordinate fewer, so the recursion ends after n_free levels
    // at most. It starts at the crossing point that lincon_activate left in start.
    std::vector<double> sub(start.begin(), start.begin() + (n_free - 1));
    condirmin_constrained(sub.data(), n_free - 1, ftol, iterations, value, w, f, context, object);
    // The two sets may have different pivots, so the nested result cannot be copied directly; it
    // is expanded to all variables and read back in the coordinates of set.
    lincon_reduce(set, w, u, sub.data());
    lincon_free(w);
    return Activation::Continue;
}

} // namespace

// Runs the same direction scheme as condirmin in the free coordinates of set, checking the
// inequalities after each line search. u must hold exactly n - m values and should start at a
// feasible point, as a rejected step returns to where it began. Returns 1 on convergence or when
// after_line says Stop, otherwise 0.
int condirmin_constrained(double *u, int n_free, double ftol, unsigned *iterations, double *value, lincon *set,
                          condirmin_fn f, void *context, void *object)
{
    if (!set || !u || !f || n_free <= 0 || n_free != set->n - set->m)
        return 0;
    const int n = set->n;
    std::vector<double> full, work, start;
    std::vector<int> idx;
    try {
        full.assign(n, 0.0);
        work.assign(n, 0.0);
        idx.assign(n_free, 0);
        start.assign(n, 0.0);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    std::vector<double> pt, ptt, xit, xi, prev;
    try {
        pt.assign(n_free, 0.0);
        ptt.assign(n_free, 0.0);
        xit.assign(n_free, 0.0);
        prev.assign(n_free, 0.0);
        xi.assign(static_cast<size_t>(n_free) * n_free, 0.0);
    } catch (const std::bad_alloc &) {
        reuse_error("condirmin: malloc failed", kFile, 486);
        return 0;
    }
    // full belongs to this evaluation, while after_line gets work as its own buffer.
    auto eval = [&](const double *r) {
        if (lincon_expand(set, r, full.data()) != 0)
            return HUGE_VAL;
        return f(context, object, full.data());
    };
    for (int i = 0; i < n_free; ++i)
        xi[static_cast<size_t>(i) * n_free + i] = 1.0;
    *value = eval(u);
    std::memcpy(pt.data(), u, sizeof(double) * n_free);
    *iterations = 1;
    // Nested minimisations reset the shared counter; this bound keeps the whole nest finite.
    int own_rounds = 0;
    for (;;) {
        reuse_warningf(1, "condirmin: iter= %d\n", static_cast<int>(*iterations));
        const double fp = *value;
        double del = 0.0;
        int ibig = 0;
        for (int i = 0; i < n_free; ++i) {
            for (int j = 0; j < n_free; ++j)
                xit[j] = xi[static_cast<size_t>(j) * n_free + i];
            const double fptt = *value;
            // Saved before the search because after_line needs both ends of the step, to find the
            // crossing or to go back.
            std::memcpy(prev.data(), u, sizeof(double) * n_free);
            linmin_constrained(u, xit.data(), n_free, value, set, f, context, object);
            reuse_warningf(1, "  dir %d -> meddE = %lf\n", i, *value);
            if (std::fabs(fptt - *value) > del) {
                del = std::fabs(fptt - *value);
                ibig = i;
            }
            const Activation a =
                after_line(set, n_free, u, prev.data(), start, work, ftol, iterations, value, f, context, object);
            if (a == Activation::Stop)
                return 1;
        }
        for (int j = 0; j < n_free; ++j) {
            ptt[j] = 2.0 * u[j] - pt[j];
            xit[j] = u[j] - pt[j];
            pt[j] = u[j];
        }
        // This point is not checked against the inequalities. It only helps decide whether to
        // search along the overall movement, and the result of that search does go through
        // after_line.
        const double fe = eval(ptt.data());
        if (fe < fp) {
            const double sq = (fp - fe) * (fp - fe);
            const double t = 2.0 * (fp - 2.0 * *value + fe) * sq - del * sq;
            if (t < 0.0) {
                std::memcpy(prev.data(), u, sizeof(double) * n_free);
                linmin_constrained(u, xit.data(), n_free, value, set, f, context, object);
                for (int j = 0; j < n_free; ++j)
                    xi[static_cast<size_t>(j) * n_free + ibig] = xit[j];
                const Activation a = after_line(set, n_free, u, prev.data(), start, work, ftol, iterations, value,
                                                f, context, object);
                if (a == Activation::Stop)
                    return 1;
            }
        }
        if (2.0 * std::fabs(fp - *value) <= ftol * (std::fabs(fp) + std::fabs(*value)))
            return 1;
        if (std::fabs(fp) <= 1.0 && std::fabs(fp - *value) <= ftol)
            return 1;
        if (*iterations >= static_cast<unsigned>(kMaxIter) || ++own_rounds >= kMaxIter) {
            reuse_error("condirmin: maxiter", kFile, 723);
            return 0;
        }
        ++*iterations;
    }
}

// Returns -1 for k < 0 or k > n, and 1 for k = 0. For n = 5 and k = 2 the fraction goes from 5/1
// to 20/2 and is reduced to 10/1.
int binomial_coefficient(int n, int k)
{
    if (n < k || k < 0)
        return -1;
    long long num = 1, den = 1;
    for (int i = 0; i < k; ++i) {
        num *= n - i;
        den *= i + 1;
        // Keep the numbers small: divide out as we go (exact, as num/den stays a binomial).
        const long long g = std::gcd(num, den);
        num /= g;
        den /= g;
    }
    return static_cast<int>(num / den);
}

// Copies the rows and, if there are equalities, picks m variables that can be solved for. Returns
// null on bad arguments, failed allocation, or when no choice of m columns is independent enough,
// for example with dependent equality rows. The caller releases the result with lincon_free.
lincon *lincon_new(const double *A, const double *b, int k, const double *C, const double *d, int m, int n)
{
    if (n <= 0 || m < 0 || k < 0 || (k > 0 && (!A || !b)) || (m > 0 && (!C || !d)))
        return nullptr;
    // Rejects more equalities than variables, for which no choice of columns exists.
    if (binomial_coefficient(n, m) < 0)
        return nullptr;
    lincon *set = new (std::nothrow) lincon;
    if (!set)
        return nullptr;
    try {
        set->n = n;
        set->m = m;
        set->k = k;
        if (k > 0) {
            set->A.assign(A, A + static_cast<size_t>(k) * n);
            set->b.assign(b, b + k);
        }
        if (m > 0) {
            set->C.assign(C, C + static_cast<size_t>(m) * n);
            set->d.assign(d, d + m);
        }
    } catch (const std::bad_alloc &) {
        delete set;
        return nullptr;
    }
    // Without equalities all variables are free, and basis, rest and pivots stay empty.
    if (m == 0)
        return set;
    std::vector<int> indices(m), flags(n);
    std::vector<double> bm(static_cast<size_t>(m) * m);
    bool found = false;
    // Tries choices of m columns until one has a determinant of at least 1e-5 in size. For C = [0
    // 1 1], column 0 gives 0 and is rejected, while column 1 gives 1 and will do; rest is then [0
    // 1].
    for (int rc = comb_next(m, n, 1, indices.data(), flags.data()); rc == 0;
         rc = comb_next(m, n, 0, indices.data(), flags.data())) {
        for (int r = 0; r < m; ++r)
            for (int j = 0; j < m; ++j)
                bm[static_cast<size_t>(r) * m + j] = set->C[static_cast<size_t>(r) * n + indices[j]];
        mat_t *basis = mat_new_square(bm.data(), m);
        if (!basis)
            break;
        double det = 0.0;
        if (mat_det(basis, &det) == 0 && std::fabs(det) >= 1e-5) {
            // From here on the set owns the matrix, so the error exits below free it by deleting
            // the set.
            set->basis = basis;
            found = true;
            break;
        }
        mat_free(basis);
    }
    if (!found) {
        delete set;
        return nullptr;
    }
    set->pivots = indices;
    if (n > m) {
        std::vector<double> rest(static_cast<size_t>(m) * (n - m));
        for (int r = 0; r < m; ++r) {
            int c = 0, pj = 0;
            for (int i = 0; i < n; ++i) {
                if (pj < m && set->pivots[pj] == i) {
                    ++pj;
                    continue;
                }
                rest[static_cast<size_t>(r) * (n - m) + c++] = set->C[static_cast<size_t>(r) * n + i];
            }
        }
        set->rest = mat_new(rest.data(), m, n - m);
        if (!set->rest) {
            delete set;
            return nullptr;
        }
    }
    return set;
}

// Accepts null and the repeat marker, so callers can pass on whatever lincon_activate returned.
int lincon_free(lincon *set)
{
    if (set && set != lincon_repeat())
        delete set;
    return 0;
}

// Computes the pivot variables from the free ones by solving basis * y = d - rest * u, then merges
// both into x. For x0 + x1 + x2 = 3 with pivot 0 and u = (1, 0.5), y is 1.5 and x is (1.5, 1,
// 0.5). Returns 0 on success; on failure x is left untouched.
int lincon_expand(const lincon *set, const double *u, double *x)
{
    if (!set || set == lincon_repeat() || !x)
        return -1;
    const int n = set->n, m = set->m;
    if (m == 0) {
        std::memcpy(x, u, sizeof(double) * n);
        return 0;
    }
    std::vector<double> y(set->d);
    if (n > m) {
        std::vector<double> nu(m);
        mat_mul_vec(set->rest, u, nu.data());
        for (int r = 0; r < m; ++r)
            y[r] -= nu[r];
    }
    int status = 0;
    if (mat_solve(set->basis, y.data(), &status) != 0 || status != 0)
        return -1;
    int pj = 0, uj = 0;
    for (int i = 0; i < n; ++i) {
        if (pj < m && set->pivots[pj] == i)
            x[i] = y[pj++];
        else
            x[i] = u[uj++];
    }
    return 0;
}

// Lists the non-pivot variables in ascending order, which is also the order of the values in u.
// Success is 1 here, whereas lincon_expand reports it as 0.
int lincon_free_indices(const lincon *set, int *indices)
{
    if (!set || set == lincon_repeat())
        return -1;
    int pj = 0, j = 0;
    for (int i = 0; i < set->n; ++i) {
        if (pj < set->m && set->pivots[pj] == i)
            ++pj;
        else
            indices[j++] = i;
    }
    return 1;
}

int lincon_pivots(const lincon *set, int *indices)
{
    if (!set || set == lincon_repeat())
        return -1;
    for (int j = 0; j < set->m; ++j)
        indices[j] = set->pivots[j];
    return 1;
}

int lincon_dimension(const lincon *set)
{
    return set && set != lincon_repeat() ? set->n : -1;
}

int lincon_equalities(const lincon *set)
{
    return set && set != lincon_repeat() ? set->m : -1;
}

// Translates a point from the free coordinates of W to those of R by way of the full vector. Both
// sets must have the same number of variables, and the point must satisfy R's equalities, as it
// does when W came from lincon_activate on R.
int lincon_reduce(const lincon *R, const lincon *W, double *uR, const double *uW)
{
    if (!R || !W || R == lincon_repeat() || W == lincon_repeat())
        return -1;
    std::vector<double> x(W->n);
    std::vector<int> idx(R->n - R->m);
    if (lincon_expand(W, uW, x.data()) != 0)
        return -1;
    lincon_free_indices(R, idx.data());
    for (size_t j = 0; j < idx.size(); ++j)
        uR[j] = x[idx[j]];
    return 1;
}

// Turns an inequality violated at current into an equality and puts the point where the step
// crosses it in start, in the new set's free coordinates. Returns null when no row is violated or
// no set can be made, the marner for a repeated point, or a new set that the caller frees. The
// given set keeps its rows.
lincon *lincon_activate(lincon *set, const double *previous, const double *current, double *start)
{
    if (!set || set == lincon_repeat())
        return nullptr;
    const int n = set->n, nf = set->n - set->m;
    if (set->has_last) {
        bool same = true;
        // Exact comparison on purpose of detecting a standstill: only a search that ends at the
        // very same coordinates counts as a repeat.
        for (int i = 0; i < nf; ++i)
            same = same && set->last[i] == current[i];
        if (same)
            return lincon_repeat();
    }
    std::vector<double> xc(n), xp(n);
    if (lincon_expand(set, current, xc.data()) != 0 || lincon_expand(set, previous, xp.data()) != 0)
        return nullptr;
    int r = -1;
    for (int row = 0; row < set->k; ++row) {
        double s = 0;
        for (int i = 0; i < n; ++i)
            s += set->A[static_cast<size_t>(row) * n + i] * xc[i];
        // Compared without the tolerance of violates. If several rows are exceeded, the last one
        // is chosen and the others remain inequalities of the new set.
        if (s > set->b[row])
            r = row;
    }
    if (r < 0)
        return nullptr;
    // Stored before the exits below, so a point whose activation fails is also recognised when it
    // comes up again.
    set->last.assign(current, current + nf);
    set->has_last = true;
    const double *ar = set->A.data() + static_cast<size_t>(r) * n;
    double s = 0, ap = 0;
    for (int i = 0; i < n; ++i) {
        s += ar[i] * (xc[i] - xp[i]);
        ap += ar[i] * xp[i];
    }
    // The step runs parallel to the row's boundary and never crosses it, so lambda would be
    // undefined.
    if (s == 0.0)
        return nullptr;
    // Fraction of the step at which the row is met exactly: with 1 at the previous point, a rise
    // of 4 and a limit of 3, lambda is 0.5.
    const double lambda = (set->b[r] - ap) / s;
    std::vector<double> xs(n);
    for (int i = 0; i < n; ++i)
        xs[i] = xp[i] + lambda * (xc[i] - xp[i]);
    std::vector<double> A2, b2, C2(set->C), d2(set->d);
    for (int row = 0; row < set->k; ++row) {
        if (row == r)
            continue;
        A2.insert(A2.end(), set->A.begin() + static_cast<size_t>(row) * n,
                  set->A.begin() + static_cast<size_t>(row + 1) * n);
        b2.push_back(set->b[row]);
    }
    C2.insert(C2.end(), ar, ar + n);
    d2.push_back(set->b[r]);
    // One inequality fewer and one equality more. This fails when the row depends on the
    // equalities already present, as no invertible basis can then be found.
    lincon *w = lincon_new(A2.data(), b2.data(), set->k - 1, C2.data(), d2.data(), set->m + 1, n);
    if (!w)
        return nullptr;
    std::vector<int> idx(n - w->m);
    lincon_free_indices(w, idx.data());
    for (size_t j = 0; j < idx.size(); ++j)
        start[j] = xs[idx[j]];
    return w;
}
