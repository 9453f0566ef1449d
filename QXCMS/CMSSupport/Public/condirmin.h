// Direction-set (Powell) minimiser without derivatives, with a constrained form that
// eliminates linear equalities and turns violated linear inequalities into equalities
// one at a time (active set). Results: 1 converged (or stopped by an activation), 0 on
// the iteration limit or when memory runs out.
//
// The line search keeps process-wide state: only one minimisation may run at a time.
#pragma once

// Objective: (context, object, point of n doubles) -> value.
typedef double (*condirmin_fn)(void *context, void *object, const double *point);
// The objective restricted to the current line.
typedef double (*condirmin_line_fn)(double lambda);

struct lincon;

int condirmin(double *point, int n, double ftol, unsigned *iterations, double *value, condirmin_fn f,
              void *context, void *object);
int condirmin_constrained(double *reduced, int n_free, double ftol, unsigned *iterations, double *value,
                          lincon *set, condirmin_fn f, void *context, void *object);
void linmin(double *point, double *direction, int n, double *value, condirmin_fn f);
void linmin_constrained(double *reduced, double *direction, int n_free, double *value, lincon *set, condirmin_fn f,
                        void *context, void *object);
void condirmin_bracket(double *a, double *b, double *c, double *fa, double *fb, double *fc, condirmin_line_fn g);
double brent(double a, double b, double c, condirmin_line_fn g, double tol, double *xmin);

// Constraint set: A (k x n, rows A_r.x <= b_r) and C (m x n, rows C_r.x = d_r), copied.
lincon *lincon_new(const double *A, const double *b, int k, const double *C, const double *d, int m, int n);
int lincon_free(lincon *set);
int lincon_expand(const lincon *set, const double *reduced, double *full);
int lincon_free_indices(const lincon *set, int *indices);
int lincon_pivots(const lincon *set, int *indices);
// A new set with one violated inequality made an equality, null, or lincon_repeat().
lincon *lincon_activate(lincon *set, const double *previous, const double *current, double *start);
lincon *lincon_repeat();
int lincon_dimension(const lincon *set);
int lincon_equalities(const lincon *set);
int lincon_reduce(const lincon *R, const lincon *W, double *reduced_R, const double *reduced_W);
int binomial_coefficient(int n, int k);
