// Downhill simplex (Nelder-Mead) minimiser with a replaceable convergence test. The
// default test adds a +-0.5 % probe around the best vertex. The tolerance of the running
// minimisation is process-wide: only one minimisation may run at a time.
#pragma once

#include "mat.h"

#include <vector>

struct dhsm;

typedef double (*dhsm_fn)(void *a, void *b, void *c, const double *point);
typedef double (*dhsm_converge_fn)(dhsm *m, void *a, void *b, void *c, int hi, int lo);

struct dhsm {
    std::vector<double> simplex;   // (n + 1) x n, vertex i in row i
    std::vector<double> values;    // n + 1
    std::vector<double> trial;     // n + 1
    std::vector<double> trial2;    // n + 1
    std::vector<double> centroid;  // n + 1
    int n = 0;
    int simplex_set = 0;
    dhsm_fn objective = nullptr;
    dhsm_converge_fn converged = nullptr;
};

// Error record of the module (same layout as the matrix error record).
extern mat_error_t dhsm_error;

dhsm *dhsm_new(dhsm_fn objective, dhsm_converge_fn converged, int n);
dhsm *dhsm_free(dhsm *m);
int dhsm_set_simplex(dhsm *m, const int *has_lower, const int *has_upper, const double *lower, const double *upper,
                     const double *steps, const double *start);
// 0 converged; -1 iteration limit exceeded (point and value hold the best vertex).
int dhsm_minimise(dhsm *m, void *a, void *b, void *c, double tolerance, double *point, int max_iter, double *value);
double dhsm_converged(dhsm *m, void *a, void *b, void *c, int hi, int lo);
double array_min(const double *v, int n);
double array_max(const double *v, int n);
// Formats an error record as the reporter line (no caller in the system).
void dhsm_error_print(const mat_error_t *err, const char *file, int line);
